/*
 * Passes the main program's calls about the task editor to the editor window, or falls back to the
 * base class or to the stored settings while no window is set. SetForm and SetDirectStart give the
 * targets, which this class does not own. Before a task is opened or created, the current backup
 * folder is copied into the editor.
 */
#include "editor/ui/EditorServices.h"

#include "controls/WinUtilsUi.h"
#include "editor/DirectStart.h"
#include "editor/EditorLogs.h"
#include "editor/SourceEdit.h"
#include "editor/ui/BackupForm.h"
#include "editor/ui/SourceListBox.h"

namespace qv {

QString TEditorShellServices::EditBackupTask(const QString& taskName)
{
    return EditBackupTaskAt(taskName, 0);
}

QString TEditorShellServices::EditBackupTaskAt(const QString& taskName, int page)
{
    if (!FForm)
        return TShellServices::EditBackupTaskAt(taskName, page);
    // The folder is set before the task opens, so the editor already has it while loading.
    TakeBackupDir();
    return FForm->EditBackupTask(taskName, page);
}

void TEditorShellServices::TakeBackupDir()
{
    // Without a callback the folder is cleared, so none is left from an earlier call. The caller
    // must have checked FForm.
    FForm->Editor().Edit().BuDir = CurrentBackupDir ? CurrentBackupDir() : QString();
}

QString TEditorShellServices::GetDefaultTask()
{
    if (!FForm)
        return TShellServices::GetDefaultTask();
    // The string goes in as the suggested task and comes back as the chosen one; a false result
    // discards it and returns an empty name.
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
        // With no window to ask, a fresh task supplies the default period, while size and
        // resolution keep the struct's own defaults.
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
        // The window stores its state before the file is written; the other way round, the older
        // state would be saved.
        FForm->StoreSettings();
        ppi = FormPpi(FForm);
    }
    // A value that cannot be stored is logged by the writer; the program's own keys are written.
    (void)Settings.SaveToIni(ini, ppi);
}

void TEditorShellServices::ResetEditorPlacement(int flags)
{
    TEditorSettings& settings = FForm ? FForm->Settings() : Settings;
    // The flags are bits: 1 resets the position, 2 the size, and 3 does both.
    if (flags & 1)
        settings.SetDefaultPos();
    if (flags & 2)
        settings.SetDefaultSize();
    // A shown window would write its place back over the record when it closes.
    if (!FForm || !FForm->isVisible())
        return;
    if (flags & 2)
        FForm->RestoreLayout(false);
    if (flags & 1)
        FForm->move(settings.UForm.FormPos.xprim, settings.UForm.FormPos.yprim);
}

void TEditorShellServices::UpdateEditorLanguage()
{
    if (FForm)
        FForm->UpdateLanguage();
}

void TEditorShellServices::EditorDeactivated()
{
    if (FForm)
        FForm->SourceList->HideHint();
}

void TEditorShellServices::ShowEditorLog()
{
    if (FForm)
        FForm->Editor().Logs().ProtView(false, true);
}

} // namespace qv
