// The main program's calls into the task editor: opening a task or a new one in the editor
// window, the interactive start of a task file, the choice of the default task and the editor's
// list of recent tasks, served to the program control as its later parts (TShellServices).
#pragma once

#include "editor/EditorSettings.h"
#include "shell/MainProgram.h"

#include <functional>

namespace qv {

class TBackupForm;
class TDirectStart;

class TEditorShellServices : public TShellServices
{
public:
    // The editor window, once it exists (not owned); until then the least behaviour serves.
    void SetForm(TBackupForm* form) { FForm = form; }
    TBackupForm* Form() const { return FForm; }
    // The interactive start of the editor window (not owned); until it exists the least
    // behaviour serves.
    void SetDirectStart(TDirectStart* start) { FDirectStart = start; }
    // The program's default task, which the file dialog starts at.
    std::function<QString()> CurrentDefaultTask;
    // The backup folder the command line gave ("/backupdir:"), which the removal of a source
    // takes for its backup's place as the runs do.
    std::function<QString()> CurrentBackupDir;

    QString EditBackupTask(const QString& taskName) override;
    QString EditBackupTaskAt(const QString& taskName, int page) override;
    QString GetDefaultTask() override;
    QString NewBackupTask(const QString& dir, bool ftp, const TFtpParams& ftpPar) override;
    // The backup page's single start: the task file loaded into the editor and run there.
    void StartDirectBackup(QPoint pos, const QString& taskFile) override;
    TRecentTaskList& EditorTaskList() override;
    void LoadEditorSettings(const TUnicodeIniFile& ini) override;
    void SaveEditorSettings(TUnicodeIniFile& ini) override;
    // The window's record goes back to the first place or the design size; a shown window
    // takes it at once.
    void ResetEditorPlacement(int flags) override;
    void UpdateEditorLanguage() override;
    // The hint of the source list is taken down.
    void EditorDeactivated() override;
    void ShowEditorLog() override;

    // The editor's keys of the program settings file, read before the window exists.
    TEditorSettings Settings;

private:
    void TakeBackupDir();

    TBackupForm* FForm = nullptr;
    TDirectStart* FDirectStart = nullptr;
};

} // namespace qv
