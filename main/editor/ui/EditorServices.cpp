#include "editor/ui/EditorServices.h"

#include "controls/WinUtilsUi.h"
#include "editor/DirectStart.h"
#include "editor/SourceEdit.h"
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
    TakeBackupDir();
    return FForm->EditBackupTask(taskName, page);
}

void TEditorShellServices::TakeBackupDir()
{
    FForm->Editor().Edit().BuDir = CurrentBackupDir ? CurrentBackupDir() : QString();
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
    TakeBackupDir();
    return FForm->NewBackupTask(dir, ftp, ftpPar);
}

void TEditorShellServices::StartDirectBackup(QPoint pos, const QString& taskFile)
{
    if (!FDirectStart) {
        TShellServices::StartDirectBackup(pos, taskFile);
        return;
    }
    FDirectStart->StartDirectBackup(pos, taskFile);
}

TRecentTaskList& TEditorShellServices::EditorTaskList()
{
    if (!FForm)
        return TShellServices::EditorTaskList();
    return FForm->RecentTasks();
}

void TEditorShellServices::LoadEditorSettings(const TUnicodeIniFile& ini)
{
    TEditorIniDefaults defaults;
    if (FForm) {
        defaults.ClientSize = FForm->size();
        defaults.Ppi = FormPpi(FForm);
        defaults.NewPeriod = FForm->Task().DefaultPeriod();
    } else {
        TTaskData task;
        defaults.NewPeriod = task.DefaultPeriod();
    }
    Settings.LoadFromIni(ini, defaults);
    if (FForm)
        FForm->ApplySettings();
}

void TEditorShellServices::SaveEditorSettings(TUnicodeIniFile& ini)
{
    int ppi = DefaultPpi;
    if (FForm) {
        FForm->StoreSettings();
        ppi = FormPpi(FForm);
    }
    // A value that cannot be stored is logged by the writer; the program's own keys are written.
    (void)Settings.SaveToIni(ini, ppi);
}

} // namespace qv
