// The windows that adding and removing source directories opens: the placeholder folder
// dialog, the removal's confirmation, the tick list, the shared folder picker and the open
// dialog for several files; and the local paths of a drop onto the editor.
#pragma once

#include "editor/SourceEdit.h"

class QMimeData;
class QWidget;

namespace qv {

class TWindowSourceEditDialogs : public TSourceEditDialogs
{
public:
    // The open dialog opens over Parent (the active window when none).
    explicit TWindowSourceEditDialogs(QWidget* parent = nullptr);

    bool SelectPlaceholderDir(QPoint pos, const QString& caption, QString& dir) override;
    int ConfirmRemoveDir(QPoint pos, const QString& sDir, const QString& dDir) override;
    bool SelectListEntries(QPoint pos, const QString& title, const QString& desc,
                           const QString& name, const QStringList& items,
                           QList<bool>& ticked) override;
    bool BrowseDirectory(const QString& title, bool hidden, bool fileView, const QString& homeDir,
                         QString& dir) override;
    bool OpenFiles(const QString& title, const QString& initialDir, QStringList& files) override;

private:
    QWidget* FParent;
};

// The local files and folders of a drop, in their order, as paths without a trailing
// delimiter; links to other places (remote URLs) are left out.
QStringList DroppedLocalPaths(const QMimeData& data);

} // namespace qv
