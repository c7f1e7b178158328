/*
 * Lets the user pick one or more existing files and hands their paths back. SelectFiles makes the
 * dialog for one call, has Prepare set it up from the request and runs it modally. The caller's
 * list is written only after acceptance with a non-empty selection, so it keeps its contents on
 * cancel.
 */
#include "shell/ui/DeleteTaskDialogs.h"

#include "base/WinUtils.h"
#include "controls/ShowMessageDlg.h"
#include "platform/Gettext.h"

#include <QApplication>
#include <QFileDialog>

namespace qv {

TWindowDeleteTaskDialogs::TWindowDeleteTaskDialogs(QWidget* parent)
    : FParent(parent)
{
}

void TWindowDeleteTaskDialogs::Prepare(QFileDialog& dialog, const TFilesRequest& request)
{
    dialog.setWindowTitle(request.Title);
    dialog.setDirectory(request.InitialDir);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setFilter(dialog.filter() | QDir::Hidden);
    dialog.setLabelText(QFileDialog::Accept, _("Select"));
    QStringList filters;
    SetFileTypes(filters, request.Filter);
    dialog.setNameFilters(filters);
    // FilterIndex counts from 1: 2 picks filters[1], while 0 or a number past the list leaves the
    // dialog's own choice.
    if (request.FilterIndex >= 1 && request.FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.FilterIndex - 1]);
    dialog.selectFile(QString());
}

bool TWindowDeleteTaskDialogs::SelectFiles(const TFilesRequest& request, QStringList& files)
{
    if (PromptsUnattended())
        return false;
    QFileDialog dialog(FParent ? FParent : QApplication::activeWindow());
    Prepare(dialog, request);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    files = dialog.selectedFiles();
    return true;
}

} // namespace qv
