// The suite's scheduled tasks in the user's own systemd service manager: the connection, the
// folders (a unit-name prefix each) with their registered tasks, and the registered task that
// can be run, stopped, enabled and read back. Each task is a service and, where its triggers
// need one, a timer under $XDG_CONFIG_HOME/systemd/user, with the full definition kept beside
// them as "<unit>.qvtask" so that every property of the definition reads back as written.
#pragma once

#include "services/TaskDefinition.h"
#include "services/UserManager.h"

#include <QString>

#include <memory>
#include <vector>

namespace qv {

// What the folders and tasks of one connection share.
struct TTaskStore
{
    TUserManager* Manager = nullptr;
    QString UnitDir; // where the unit files and definitions are kept
    QString UserName; // the user whose manager runs the tasks
};

// A task as the scheduler holds it. Reads of its state go to the service manager each time.
class TWinRegisteredTask
{
public:
    TWinRegisteredTask(const TTaskStore& store, const QString& folderPath, const QString& name,
                       TTaskDefinition definition);

    void Refresh() { FTask.Refresh(); }
    // Starts the task's service now, whatever its triggers; EOleError when refused.
    void Run();
    // Stops the running instance; EOleError when the manager refuses.
    void Stop();
    int IndexOfApp(const QString& appFilter) { return FTask.IndexOfApp(appFilter); }

    const QString& TaskName() const { return FTaskName; }
    int TaskIndex() const { return FIndex; }
    void SetTaskIndex(int value) { FIndex = value; }
    TWinTask& Definition() { return FTask; }
    bool Enabled() const;
    // Enables or disables the task in the manager at once; EOleError when it refuses.
    void SetEnabled(bool value);
    TWinTaskStatus Status() const;
    QString StatusAsString() const { return StatusText(Status()); }
    TDateTime LastRunTime() const;
    TDateTime NextRunTime() const;
    QString LastRunTimeAsString() const { return DateTimeToDisplay(LastRunTime()); }
    QString NextRunTimeAsString() const { return DateTimeToDisplay(NextRunTime()); }
    // The exit code of the last run (128 + signal for a killed one), SCHED_S_TASK_HAS_NOT_RUN
    // before the first run and SCHED_S_TASK_RUNNING during one.
    int LastResult() const;
    // Missed runs are not counted by the manager: always 0.
    int NumberOfMissedRuns() const { return 0; }
    QString Path() const;
    QString Xml() const { return FTask.XmlText(); }
    const QString& UnitName() const { return FUnitName; }

private:
    bool HasTimer() const;

    TTaskStore FStore;
    QString FFolderPath;
    QString FTaskName;
    QString FUnitName;
    int FIndex = -1;
    TWinTask FTask;
};

// One sub-folder of a folder.
class TWinTaskSubFolder
{
public:
    TWinTaskSubFolder(QString name, QString path)
        : FName(std::move(name))
        , FPath(std::move(path))
    {
    }
    const QString& Name() const { return FName; }
    const QString& Path() const { return FPath; }

private:
    QString FName;
    QString FPath;
};

// The tasks and sub-folders of one folder. Operations that change the folder clear the error
// fields first and read the folder again afterwards.
class TWinTaskFolder
{
public:
    TWinTaskFolder(const TTaskStore& store, const QString& path);

    [[nodiscard]] HRESULT Refresh();
    TWinRegisteredTask* GetTask(int index) const { return FTasks.at(size_t(index)).get(); }
    const TWinTaskSubFolder* GetFolder(int index) const { return FFolders.at(size_t(index)).get(); }
    int IndexOfTask(const QString& taskName) const;
    int IndexOfFolder(const QString& folderName) const;
    // The task's position after registering it (or replacing the task of that name), -1 on a
    // failure (ErrorCode, ErrorMessage) or when the task is hidden. The password is not kept.
    int RegisterTask(const QString& taskName, TWinTask& task, const QString& userName,
                     const QString& password);
    bool DeleteTask(const QString& taskName);
    int CreateFolder(const QString& name);
    bool DeleteFolder(const QString& name);

    int TaskCount() const { return FNumTasks; }
    int NumberOfTasks() const { return FNumTasks; }
    int FolderCount() const { return FNumFolders; }
    // Empty for the root folder.
    QString FolderName() const;
    const QString& FolderPath() const { return FPath; }
    const QString& ErrorMessage() const { return FErrMsg; }
    quint32 ErrorCode() const { return FErrorCode; }

private:
    void SetError(HRESULT code, const QString& message);
    void ClearError();
    bool WriteTaskFiles(const QString& unitName, const QString& name, const TWinTask& task,
                        const QString& service, const QString& timer);

    TTaskStore FStore;
    QString FPath;
    std::vector<std::unique_ptr<TWinRegisteredTask>> FTasks;
    std::vector<std::unique_ptr<TWinTaskSubFolder>> FFolders;
    int FNumTasks = 0;
    int FNumFolders = 0;
    QString FErrMsg;
    quint32 FErrorCode = 0;
};

// The connection to the user's service manager with one open folder ("\" at first).
class TWinTaskScheduler
{
public:
    // Manager: the service manager to use (the caller keeps it); nullptr for the one on the
    // user bus. UnitDir: where the units are kept; empty for $XDG_CONFIG_HOME/systemd/user.
    explicit TWinTaskScheduler(TUserManager* manager = nullptr, const QString& unitDir = QString());

    [[nodiscard]] HRESULT Init();
    // Reopens the folder at Path and reads it; the scheduler has no folder after a failure.
    [[nodiscard]] HRESULT Refresh();
    // A new definition; the caller owns it.
    std::unique_ptr<TWinTask> NewTask() const;
    const QString& Path() const { return FFolder; }
    void SetPath(const QString& value);
    TWinTaskFolder* TaskFolder() const { return FTaskFolder.get(); }
    bool IsRunning() const;

private:
    std::unique_ptr<TUserManager> FOwnManager;
    TTaskStore FStore;
    QString FFolder = QStringLiteral("\\");
    std::unique_ptr<TWinTaskFolder> FTaskFolder;
    HRESULT FResult = S_OK;
};

// Connects to the user's service manager and reads the root folder. SCHED_E_SERVICE_NOT_RUNNING
// and no object when the manager does not answer; otherwise the object and the result of Init.
[[nodiscard]] HRESULT InitWinTaskScheduler(std::unique_ptr<TWinTaskScheduler>& scheduler,
                                           TUserManager* manager = nullptr,
                                           const QString& unitDir = QString());

inline constexpr HRESULT SCHED_S_TASK_RUNNING = HRESULT(0x00041301u);

} // namespace qv
