/*
 * Implements the dialogs that source editing asks for by handing each request to the window that
 * does the work, and builds the open dialog for several files itself. The results come back
 * through the reference parameters, with the return value telling whether or how the user
 * confirmed. A separate function turns the content of a drop into local paths.
 */
#include "editor/ui/SourceEditDialogs.h"

#include "base/PathUtils.h"
#include "controls/ShellDirDlg.h"
#include "task/ui/ConfirmDelDirDlg.h"
#include "task/ui/PhDirDlg.h"
#include "task/ui/TaskFileDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMimeData>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace qv {

TWindowSourceEditDialogs::TWindowSourceEditDialogs(QWidget* parent)
    : FParent(parent)
{
}

bool TWindowSourceEditDialogs::SelectPlaceholderDir(QPoint pos, const QString& caption,
                                                    QString& dir)
{
    // The qv:: is needed: without it the name would find this member itself and recurse endlessly.
    // The same holds for ConfirmRemoveDir and BrowseDirectory.
    return qv::SelectPlaceholderDir(pos, caption, dir);
}

int TWindowSourceEditDialogs::ConfirmRemoveDir(QPoint pos, const QString& sDir, const QString& dDir)
{
    return qv::ConfirmRemoveDir(pos, sDir, dDir);
}

bool TWindowSourceEditDialogs::SelectListEntries(QPoint pos, const QString& title,
                                                 const QString& desc, const QString& name,
                                                 const QStringList& items, QList<bool>& ticked)
{
    TWindowTaskFileDialogs dialogs(FParent);
    return dialogs.SelectListEntries(pos, title, desc, name, items, ticked);
}

bool TWindowSourceEditDialogs::BrowseDirectory(const QString& title, bool hidden, bool fileView,
                                               const QString& homeDir, QString& dir)
{
    return qv::BrowseDirectory(title, hidden, fileView, homeDir, dir);
}

bool TWindowSourceEditDialogs::OpenFiles(const QString& title, const QString& initialDir,
                                         QStringList& files)
{
    QFileDialog dialog(FParent ? FParent : QApplication::activeWindow(), title, initialDir);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // Every file, hidden ones too: the backup takes them as well.
    dialog.setNameFilter(u"*"_s);
    // Added to the dialog's own filter flags, so folders remain visible for navigation.
    dialog.setFilter(dialog.filter() | QDir::Hidden | QDir::System);
    // After a cancel the caller's list is left as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    files = dialog.selectedFiles();
    return true;
}

QStringList DroppedLocalPaths(const QMimeData& data)
{
    QStringList paths;
    if (!data.hasUrls())
        return paths;
    for (const QUrl& url : data.urls()) {
        // Skips a web link dragged along with files, without rejecting the rest of the drop.
        if (!url.isLocalFile())
            continue;
        // A folder may arrive as /data/docs/ and is returned as /data/docs.
        const QString path = WithoutTrailingDelimiter(url.toLocalFile());
        if (!path.isEmpty())
            paths << path;
    }
    return paths;
}

} // namespace qv
