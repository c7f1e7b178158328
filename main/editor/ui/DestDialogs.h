// The windows the destination panel opens: the FTP settings of a backup, the shared folder
// picker, the placeholder dialog, the text dialog and the list dialog.
#pragma once

#include "editor/DestinationEdit.h"

namespace qv {

class TWindowDestinationDialogs : public TDestinationDialogs
{
public:
    bool EditFtpSettings(TFtpParams& aFtpPar, int aPage) override;
    bool BrowseDirectory(const QString& title, bool hidden, bool fileView, const QString& homeDir,
                         QString& dir) override;
    QString SelectPlaceholder(QPoint pos, bool pathPlaceholders) override;
    bool EnterText(QPoint pos, const QString& title, const QString& desc, QString& text) override;
    bool PruneList(QPoint pos, const QString& title, const QString& desc,
                   QStringList& list) override;
};

} // namespace qv
