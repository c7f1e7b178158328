/*
 * Passes the settings logic's requests for a dialog on to free functions that open the windows, so
 * a caller needs to know just the TMethodDialogs interface. The methods keep no state: results
 * come back through the reference parameters and the returned bool or string.
 */
#include "editor/ui/MethodDialogs.h"

#include "controls/NewPwdDlg.h"
#include "controls/PlaceholderDlg.h"
#include "task/ui/AccountDlg.h"
#include "task/ui/ConfirmDeleteDlg.h"
#include "task/ui/SuffixDlg.h"
#include "task/ui/TimeCompareDlg.h"

namespace qv {

bool TWindowMethodDialogs::EditBakSecSettings(TBakOptions options, bool sepDrives,
                                              TSecSettings& bakSec)
{
    // The qv:: is needed: inside the class the bare name finds this method, which would then call
    // itself without end.
    return qv::EditBakSecSettings(options, sepDrives, bakSec);
}

bool TWindowMethodDialogs::EditSyncSecSettings(bool isFtp, bool sepDrives, TSecSettings& syncSec)
{
    return qv::EditSyncSecSettings(isFtp, sepDrives, syncSec);
}

bool TWindowMethodDialogs::ConfirmSourceDelete(const QString& title, qint32& delDirs)
{
    return qv::ConfirmSourceDelete(title, delDirs);
}

bool TWindowMethodDialogs::EditCompareSettings(QPoint pos, bool noSzComp, int& mode, int& diff,
                                               bool& dlSt)
{
    // The two literal flags are fixed here; of the flags, the caller decides just noSzComp.
    return qv::EditCompareSettings(pos, false, true, noSzComp, mode, diff, dlSt);
}

bool TWindowMethodDialogs::EditAccount(const QString& title, const QString& hint, QString& user,
                                       QString& pwd)
{
    // No confirmation field, the password hidden, no minimum length.
    return qv::EditAccount(title, hint, user, pwd, false, false, 0);
}

bool TWindowMethodDialogs::NewPassword(QPoint pos, const QString& title, QString& pwd, int minLen)
{
    return NewUnicodePasswordAt(pos, title, pwd, true, false, minLen);
}

QString TWindowMethodDialogs::SelectTimePlaceholder(QPoint pos)
{
    return SelectPlaceholder(pos, ptTime, QString());
}

} // namespace qv
