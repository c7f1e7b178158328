#include "editor/ui/EditorServices.h"

#include "editor/ui/BackupForm.h"

namespace qv {

QString TEditorShellServices::EditBackupTask(const QString& taskName)
{
    return EditBackupTaskAt(taskName, 0);
}

QString TEditorShellServices::EditBackupTaskAt(const QString& taskName, int page)
{
    if (!FForm)
        return TShellServices::EditBackupTaskAt(taskName, page);
    return FForm->EditBackupTask(taskName, page);
}

QString TEditorShellServices::GetDefaultTask()
{
    if (!FForm)
        return TShellServices::GetDefaultTask();
    QString task = CurrentDefaultTask ? CurrentDefaultTask() : QString();
    return FForm->GetDefaultTask(task) ? task : QString();
}

QString TEditorShellServices::NewBackupTask(const QString& dir, bool ftp, const TFtpParams& ftpPar)
{
    if (!FForm)
        return TShellServices::NewBackupTask(dir, ftp, ftpPar);
    return FForm->NewBackupTask(dir, ftp, ftpPar);
}

TRecentTaskList& TEditorShellServices::EditorTaskList()
{
    if (!FForm)
        return TShellServices::EditorTaskList();
    return FForm->RecentTasks();
}

} // namespace qv
