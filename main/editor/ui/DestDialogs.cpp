/*
 * Forwards each dialog request of the destination logic to a free function of namespace qv and
 * hands the result back; the class keeps no state of its own.
 */
#include "editor/ui/DestDialogs.h"

#include "controls/EditHistListDlg.h"
#include "controls/PlaceholderDlg.h"
#include "controls/ShellDirDlg.h"
#include "controls/TextEingabeDlg.h"
#include "task/ui/FtpDlg.h"

namespace qv {

bool TWindowDestinationDialogs::EditFtpSettings(TFtpParams& aFtpPar, int aPage)
{
    return qv::EditFtpSettings(aFtpPar, true, aPage);
}

bool TWindowDestinationDialogs::BrowseDirectory(const QString& title, bool hidden, bool fileView,
                                                const QString& homeDir, QString& dir)
{
    // The qv:: prefix is needed: inside the method the plain name finds the method itself, which
    // takes the same parameters, and the call would recurse without end.
    return qv::BrowseDirectory(title, hidden, fileView, homeDir, dir);
}

QString TWindowDestinationDialogs::SelectPlaceholder(QPoint pos, bool pathPlaceholders)
{
    return qv::SelectPlaceholder(pos, pathPlaceholders ? ptPath : ptTime, QString());
}

bool TWindowDestinationDialogs::EnterText(QPoint pos, const QString& title, const QString& desc,
                                          QString& text)
{
    return qv::EnterText(pos, title, desc, text);
}

bool TWindowDestinationDialogs::PruneList(QPoint pos, const QString& title, const QString& desc,
                                          QStringList& list)
{
    return PruneStringList(pos, title, desc, list);
}

} // namespace qv
