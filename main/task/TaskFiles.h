// The task-file operations of the backup-task window: the defaults of a new task, a task from
// the new-task wizard or for a mail profile, opening (dialog, task folder, recent list), saving
// with the task-file and encryption passwords, save as, import and export of sources, and the
// run counter. The window, the main window and the dialogs are reached through the interfaces
// below, so that every operation runs and is tested without a display.
#pragma once

#include "task/TaskChecks.h"
#include "task/TaskData.h"
#include "task/WizardTask.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace qv {

class TAutoTask;

// What the task-file operations ask of the editor besides the checks: the question whether to
// save changes, the adding of a source with its checks, and the refresh of its pages. Without
// an editor this class serves: changes are never asked about, sources are added after the
// existence and overlap checks, and the refreshes do nothing.
class TTaskFileEditor : public TTaskCheckServices
{
public:
    // 0 or 1 allow replacing the open task, 2 or more cancel.
    virtual int AskSaveChanges() { return 0; }
    // Adds ADir as a source of kind AMode after checking that it exists and overlaps no other
    // source; its index, or a negative value when it was not added (the editor has said why).
    virtual int AddSourceDir(TTaskData& task, const QString& aDir, TSubDirMode aMode);
    // The line of a source in the source list.
    virtual QString GetDirDisplayText(const TExtensionList& dir) const { return dir.VPath; }
    // The source selected in the list; -1 when none.
    virtual int SelectedSourceIndex(const TTaskData& task) const
    {
        return task.SourceDirs.empty() ? -1 : 0;
    }
    // The destination as the editor shows it, and whether its FTP destination is chosen.
    virtual QString DestinationText(const TTaskData& task) const { return task.Destination; }
    virtual bool FtpDestinationChosen(const TTaskData& task) const { return task.BuFtp; }
    // Where the choice of the fixed password appears (the bottom-right corner of the save-as
    // button) and the export's list (the bottom-left corner of the start button).
    virtual QPoint SaveAsButtonCorner() const { return CenterOnMainForm; }
    virtual QPoint StartButtonCorner() const { return CenterOnMainForm; }

    // Refreshes; none of them changes the task data.
    virtual void UpdateTaskCaption(TACaptionType /*kind*/) { }
    virtual void ShowToolsPage() { }
    virtual void ShowSelectionPage() { }
    // The directories page with the single-file layouts of a new task.
    virtual void ShowNewTaskLayout() { }
    virtual void ShowDestMode() { }
    virtual void ShowBackupMode() { }
    virtual void UpdateOptionControls() { }
    virtual void UpdateDestInfo() { }
    virtual void ShowFileTotals() { }
    virtual void UpdateTypeStatistics() { }
    // Rescans the sources marked for an update (every selected one when All).
    virtual void RescanSourceDirs(bool /*all*/, bool /*showStatus*/) { }
};

// The editor's list of recently used backup tasks (names relative to the task folder, most
// recent first, compared without regard to case).
class TRecentTaskList
{
public:
    virtual ~TRecentTaskList() = default;
    // Puts S at the top; an equal entry moves up.
    virtual void AddString(const QString& s) = 0;
    virtual void RemString(const QString& s) = 0;
};

// The file dialogs, the new-password prompt and the tick list of the task-file operations.
class TTaskFileDialogs
{
public:
    struct TFileRequest
    {
        QString Title;
        // The folder the dialog opens at, and the proposed file name (save only).
        QString InitialDir;
        QString FileName;
        // "Description|*.ext|Description|*.*".
        QString Filter;
        QString DefaultExt;
    };

    virtual ~TTaskFileDialogs() = default;
    // One existing file; true with FileName the chosen file.
    virtual bool OpenFile(const TFileRequest& request, QString& fileName) = 0;
    // Asks before overwriting; true with FileName the chosen file.
    virtual bool SaveFile(const TFileRequest& request, QString& fileName) = 0;
    // A new password entered twice, hidden, at least MinLen long; true with Pwd on OK.
    virtual bool NewPassword(QPoint pos, const QString& title, int minLen, QString& pwd) = 0;
    // Items with check boxes; true on OK with Ticked holding one flag per item.
    virtual bool SelectListEntries(QPoint pos, const QString& title, const QString& desc,
                                   const QString& name, const QStringList& items,
                                   QList<bool>& ticked)
        = 0;
};

// What the task-file operations ask of the main window: its automatic-backup slots and its list
// of recent backup tasks.
class TTaskFileHost
{
public:
    virtual ~TTaskFileHost() = default;
    // The first slot without a task name; -1 when all are used.
    virtual int GetFreeAutoTask() const = 0;
    // The automatic start of the record with its task file and name into slot AutoNr.
    virtual void SetAutoTask(const TBackupTask& aTask) = 0;
    // The first slot from FromIndex on with a task name whose task path is APath; -1 when none.
    virtual int AutoTaskIndexOf(const QString& aPath, int fromIndex) const = 0;
    // Slot Index runs the task file Path under the name Name from now on.
    virtual void ReplaceAutoTask(int index, const QString& path, const QString& name) = 0;
    // Puts a task file at the top of the main window's recent backup tasks.
    virtual void AddBackupTask(const QString& aName) = 0;
};

// A host without a main window: no slots, no list of recent backup tasks.
class TNoTaskFileHost : public TTaskFileHost
{
public:
    int GetFreeAutoTask() const override { return -1; }
    void SetAutoTask(const TBackupTask& /*aTask*/) override { }
    int AutoTaskIndexOf(const QString& /*aPath*/, int /*fromIndex*/) const override { return -1; }
    void ReplaceAutoTask(int /*index*/, const QString& /*path*/, const QString& /*name*/) override
    {
    }
    void AddBackupTask(const QString& /*aName*/) override { }
};

// The main window's part over the sixteen slots of the program (section "AutoTask<n>" of the
// program's settings file IniName): a changed slot is written to that file at once. The recent
// backup tasks and the display of a changed slot are the main window's, handed in as handlers.
class TAutoSlotTaskHost : public TTaskFileHost
{
public:
    using TSlotList = std::vector<std::unique_ptr<TAutoTask>>;

    TAutoSlotTaskHost(TSlotList& slotList, std::function<void(const QString&)> addBackupTask,
                      std::function<void(int)> showSlot);

    int GetFreeAutoTask() const override;
    void SetAutoTask(const TBackupTask& aTask) override;
    int AutoTaskIndexOf(const QString& aPath, int fromIndex) const override;
    void ReplaceAutoTask(int index, const QString& path, const QString& name) override;
    void AddBackupTask(const QString& aName) override;

private:
    // False (after the error box) when the settings file could not be written.
    bool SaveSlot(int index);

    TSlotList& FSlots;
    std::function<void(const QString&)> FAddBackupTask;
    std::function<void(int)> FShowSlot;
};

// The new-task wizard on its record: WizardFinished, WizardToEditor (the user builds the task in
// the editor), anything else cancelled.
using TRunWizard = std::function<int(TBackupTask& task)>;
inline constexpr int WizardFinished = 6;
inline constexpr int WizardToEditor = 7;

// The last component of a task name that comes from outside (after the last "/" or "\"), so that
// it names a file in the folder it is put in and nowhere else; empty for an empty name, "." and
// "..".
QString BareTaskFileName(const QString& name);

// A task file named from outside: a full path as it is, else its bare name with the extension
// "buj" in the task folder; empty when the bare name is refused.
QString TaskFileInFolder(const QString& name);

// Thunderbird's folder of the user ("~/.thunderbird"), and the folder of its default profile
// there: the one "installs.ini" names for the first installation of "profiles.ini", else the
// profile marked as default, else the first one; empty when there is none.
QString MailClientFolder();
QString DefaultMailProfileDir(const QString& tbDir);

// The operations on the task data of the backup-task window. Not owned: the task, the editor,
// the dialogs, the main window, the recent list.
class TTaskFiles
{
public:
    TTaskFiles(TTaskData& task, TTaskFileEditor& editor, TTaskFileDialogs& dialogs,
               TTaskFileHost& host, TRecentTaskList& recent);
    // The editor serves the task data too while the operations exist.
    ~TTaskFiles();
    TTaskFiles(const TTaskFiles&) = delete;
    TTaskFiles& operator=(const TTaskFiles&) = delete;

    // The wizard; without one the program setting to use it counts as off.
    TRunWizard RunWizard;

    void SetTaskDefaults();
    void ResetToNewTask();
    int ApplyWizardTask(const QString& aDir, bool aFtp, const TFtpParams& aFtpPar);
    void NewTaskItemClick();
    bool NewTbTask(QString& taskName);
    // False (after the error box) when the file could not be written.
    bool WriteMailProfileTask(const QString& fileName, const QString& profileDir,
                              const QString& dest);
    void TbTaskItemClick();
    bool OpenTaskFile(const QString& aName, bool aScan);
    void OpenTaskDialog(const QString& aInitialDir);
    void OpenDefaultItemClick();
    void OpenTaskItemClick();
    void LoadFromListClick(const QString& fileName);
    bool SelectSaveName(QString& aFilename);
    int AskFixedPasswordAction();
    bool CheckTaskPassword();
    void SaveCurrentTask();
    void ConfirmAndSaveTask(bool aAskPwd);
    // False when nothing was written (the target's password refused, or a write error).
    bool SaveAsNewTask(const QString& aName);
    void SaveTaskItemClick();
    void SaveTaskAsItemClick();
    void ImportItemClick();
    void ExportItemClick();
    void ResetCountItemClick();

    // The folder the file dialogs open at: that of the open task file when it exists, else the
    // task folder.
    QString DialogDir() const;

private:
    // A task file other than the open one may be written: it does not exist, holds no task
    // password, or its password was given (else the refusal is shown).
    bool MayOverwrite(const QString& fileName);
    bool AskTaskPassword(const QString& fileName, const QString& password);
    // The choice of AskFixedPasswordAction applied: 1 asks for a new password, 2 clears it.
    void ApplyFixedPasswordAction(int action);
    TTaskFileDialogs::TFileRequest FileRequest(const QString& title) const;
    void AddToHistory(const QString& fileName);

    TTaskData& FTask;
    TTaskFileEditor& FEditor;
    TTaskFileDialogs& FDialogs;
    TTaskFileHost& FHost;
    TRecentTaskList& FRecent;
};

} // namespace qv
