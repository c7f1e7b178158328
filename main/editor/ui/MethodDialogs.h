// The windows the settings page's logic opens: the security-copy settings, the confirmation of
// deleting the sources, the comparison settings, the network account, a new fixed password and
// the time placeholders.
#pragma once

#include "editor/MethodSettings.h"

namespace qv {

class TWindowMethodDialogs : public TMethodDialogs
{
public:
    bool EditBakSecSettings(TBakOptions options, bool sepDrives, TSecSettings& bakSec) override;
    bool EditSyncSecSettings(bool isFtp, bool sepDrives, TSecSettings& syncSec) override;
    bool ConfirmSourceDelete(const QString& title, qint32& delDirs) override;
    bool EditCompareSettings(QPoint pos, bool noSzComp, int& mode, int& diff, bool& dlSt) override;
    bool EditAccount(const QString& title, const QString& hint, QString& user,
                     QString& pwd) override;
    bool NewPassword(QPoint pos, const QString& title, QString& pwd, int minLen) override;
    QString SelectTimePlaceholder(QPoint pos) override;
};

} // namespace qv
