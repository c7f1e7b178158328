/*
 * Keeps scheduled tasks as systemd user units, with one JSON definition file and up to two unit
 * files per task in a single directory. That directory holds the record of tasks and folders: the
 * scheduler opens one folder path, the folder object scans the directory to build its lists, and
 * each registered task asks the service manager for its live state. Changes go to the files first
 * or to the manager first depending on the operation, because the manager needs the old unit files
 * to disable a task and a reload before it sees new ones. Folder objects are snapshots, so the
 * operations that change them end with a new scan. Failures in a folder are left in its error
 * fields, while a registered task throws EOleError.
 */
#include "services/WinTask.h"

#include "base/ExtSysUtils.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"
#include "services/TaskUnits.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimeZone>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// D-Bus properties are grouped by interface: ActiveState is read from Unit, the ExecMain values
// from Service and the next elapse time from Timer.
const QString UnitIface = u"org.freedesktop.systemd1.Unit"_s;
const QString ServiceIface = u"org.freedesktop.systemd1.Service"_s;
const QString TimerIface = u"org.freedesktop.systemd1.Timer"_s;
const QString TaskSuffix = u".qvtask"_s;
const QString FolderSuffix = u".qvfolder"_s;
const QString Root = u"\\"_s;

// Goes by the effective user id, and falls back to the USER variable when the user database has no
// entry for it.
QString CurrentUserName()
{
    if (const passwd* pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// The root already ends in the separator, so it gets no second one: "\" and "A" give "\A", while
// "\A" and "B" give "\A\B".
QString JoinPath(const QString& folder, const QString& name)
{
    return folder == Root ? Root + name : folder + Root + name;
}

// "\A\B" has its last separator at 2 and gives "\A"; "\A" has it at 0 and gives the root. The root
// is its own parent, which does no harm in the folder scans because StoredFolders leaves the root
// out.
QString ParentPath(const QString& path)
{
    const qsizetype pos = path.lastIndexOf(u'\\');
    return pos <= 0 ? Root : path.left(pos);
}

// Folder paths are compared without regard to case, so "\Backup" and "\backup" are one folder.
bool SamePath(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

QString Win32Text(quint32 code)
{
    return WinErrorMessage(code);
}

// One stored task: the file beside the units.
struct TStoredTask
{
    QString Folder;
    QString Name;
    // Worked out from Folder and Name on reading; the JSON does not hold it.
    QString Unit;
    TTaskDefinition Definition;
};

// Returns false for a file that cannot be opened, is not a JSON object, has no name, has a folder
// that does not start at the root, or has a definition that does not parse. The task may be partly
// filled by then, so callers must use it only after true.
bool ReadStoredTask(const QString& fileName, TStoredTask& task)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return false;
    const QJsonObject object = doc.object();
    task.Folder = object.value(u"Folder"_s).toString();
    task.Name = object.value(u"Name"_s).toString();
    task.Definition = std::make_shared<TTaskDefinitionData>();
    if (task.Name.isEmpty() || !task.Folder.startsWith(Root)
        || !task.Definition->FromJson(object.value(u"Definition"_s).toObject()))
        return false;
    task.Unit = TaskUnitName(task.Folder, task.Name);
    // A file renamed by hand would name units that are not its own.
    return QFileInfo(fileName).completeBaseName() == task.Unit;
}

// Gives full paths sorted by file name, which fixes the order of the tasks and folders in the
// lists. A directory that does not exist yet gives an empty list.
QStringList FilesWithSuffix(const QString& dir, const QString& suffix)
{
    QStringList names = QDir(dir).entryList({u"*"_s + suffix}, QDir::Files, QDir::Name);
    for (QString& name : names)
        name = QDir(dir).filePath(name);
    return names;
}

// The folder paths that exist besides the root, from their marker files.
QStringList StoredFolders(const QString& dir)
{
    QStringList paths;
    for (const QString& fileName : FilesWithSuffix(dir, FolderSuffix)) {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString path
            = QJsonDocument::fromJson(file.readAll()).object().value(u"Path"_s).toString();
        // A marker with damaged JSON yields an empty path and drops out here without an error. The
        // root needs no marker, so a marker that names only "\" is ignored as well.
        if (path.startsWith(Root) && path.size() > 1)
            paths << path;
    }
    return paths;
}

// The root exists even when the unit directory holds nothing; other folders exist only through
// their marker file.
bool FolderExists(const QString& dir, const QString& path)
{
    if (path == Root)
        return true;
    for (const QString& folder : StoredFolders(dir))
        if (SamePath(folder, path))
            return true;
    return false;
}

QString FolderMarker(const QString& dir, const QString& path)
{
    // The marker is named like the units of a task "" in the folder, minus the separator.
    QString prefix = TaskUnitName(path, u"x"_s);
    // Removes the placeholder "x" and the separator before it. This relies on TaskUnitName putting
    // the task name last and leaving "x" as a single character.
    prefix.chop(2);
    return QDir(dir).filePath(prefix + FolderSuffix);
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a failed write leaves
// the earlier file whole. The error is set only on failure; EIO stands in when errno holds
// nothing.
bool WriteFile(const QString& fileName, const QByteArray& data, quint32& error)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        error = WinErrorFromErrno(errno ? errno : EIO, fileName);
        return false;
    }
    return true;
}

// The units that the manager must enable for a task: its timer, and its service when the
// service starts at logon.
QStringList InstallNames(const QString& dir, const QString& unit)
{
    // The answer comes from the files on disk at the time of the call, so a caller that replaces a
    // task must ask before it overwrites them. The timer is put first because Enabled looks only
    // at the first name.
    QStringList names;
    if (QFile::exists(QDir(dir).filePath(unit + u".timer"_s)))
        names << unit + u".timer"_s;
    QFile service(QDir(dir).filePath(unit + u".service"_s));
    if (service.open(QIODevice::ReadOnly)
        && service.readAll().split('\n').contains("WantedBy=default.target"))
        names << unit + u".service"_s;
    return names;
}

// Lets the callers that stop or disable units carry on when the unit is already gone, since the
// state they want is then reached.
bool IsMissingUnit(const TUnitCall& call)
{
    return call.Code == HResultFromWin32(ERROR_FILE_NOT_FOUND);
}

// The manager gives microseconds since 1970, where 0 and the largest 64-bit value both mean that
// there is no such time; both become 0 here. Dividing by 1000 before the cast keeps the value
// within qint64: 1700000000000000 becomes 1700000000000 milliseconds.
TDateTime FromUSecs(const QVariant& value)
{
    const quint64 usecs = value.toULongLong();
    if (usecs == 0 || usecs == std::numeric_limits<quint64>::max())
        return 0;
    // The local time of that moment, with the offset in force on that date.
    return DateTimeFromQDateTime(QDateTime::fromMSecsSinceEpoch(qint64(usecs / 1000), Qt::UTC));
}

} // namespace

// ---- TWinRegisteredTask ----

TWinRegisteredTask::TWinRegisteredTask(const TTaskStore& store, const QString& folderPath,
                                       const QString& name, TTaskDefinition definition)
    : FStore(store)
    , FFolderPath(folderPath)
    , FTaskName(name)
    , FUnitName(TaskUnitName(folderPath, name))
    , FTask(std::move(definition))
{
    FTask.Refresh();
}

// Looks at the disk, not at the definition: a task has a timer exactly when its timer file exists.
// WriteTaskFiles keeps this true by removing a timer file that is no longer needed.
bool TWinRegisteredTask::HasTimer() const
{
    return QFile::exists(QDir(FStore.UnitDir).filePath(FUnitName + u".timer"_s));
}

void TWinRegisteredTask::Run()
{
    const TUnitCall call = FStore.Manager->StartUnit(FUnitName + u".service"_s);
    if (!call.Ok())
        throw EOleError(call.Code, call.Message);
}

// Stops only the service. A timer stays armed, so the next trigger can start the task again.
void TWinRegisteredTask::Stop()
{
    const TUnitCall call = FStore.Manager->StopUnit(FUnitName + u".service"_s);
    if (!call.Ok())
        throw EOleError(call.Code, call.Message);
}

// A task without a timer or a logon service has nothing to enable in the manager, so the flag in
// its definition decides, and a missing flag counts as true. For other tasks the manager's answer
// counts, and any state but "enabled" reads as false.
bool TWinRegisteredTask::Enabled() const
{
    const QStringList names = InstallNames(FStore.UnitDir, FUnitName);
    if (names.isEmpty())
        return FTask.Definition()->Settings.value(u"Enabled"_s, true).toBool();
    return FStore.Manager->UnitFileState(names.first()) == u"enabled"_s;
}

void TWinRegisteredTask::SetEnabled(bool value)
{
    // The flag is stored before the manager is asked, since for a task with no unit to enable it
    // is the only record and the method ends after writing it.
    FTask.Definition()->Settings.insert(u"Enabled"_s, value);
    const QJsonObject stored {{u"Folder"_s, FFolderPath},
                              {u"Name"_s, FTaskName},
                              {u"Definition"_s, FTask.Definition()->ToJson()}};
    quint32 error = 0;
    if (!WriteFile(QDir(FStore.UnitDir).filePath(FUnitName + TaskSuffix),
                   QJsonDocument(stored).toJson(), error))
        throw EOleError(HResultFromWin32(error), Win32Text(error));
    const QStringList names = InstallNames(FStore.UnitDir, FUnitName);
    if (names.isEmpty())
        return;
    TUnitCall call
        = value ? FStore.Manager->EnableUnitFiles(names) : FStore.Manager->DisableUnitFiles(names);
    // Enabling or disabling unit files only settles what happens when the manager next starts. The
    // timer is also started or stopped so that the change holds in the current session; a logon
    // service is not started or stopped here.
    if (call.Ok() && HasTimer())
        call = value ? FStore.Manager->StartUnit(FUnitName + u".timer"_s)
                     : FStore.Manager->StopUnit(FUnitName + u".timer"_s);
    if (!call.Ok())
        throw EOleError(call.Code, call.Message);
}

// A running task reports tsRunning even when it is disabled, because the service state is checked
// before the enabled state. No properties at all means that the manager could tell nothing about
// the service, hence tsUnknown.
TWinTaskStatus TWinRegisteredTask::Status() const
{
    const QVariantMap unit = FStore.Manager->UnitProperties(FUnitName + u".service"_s, UnitIface);
    if (unit.isEmpty())
        return tsUnknown;
    const QString state = unit.value(u"ActiveState"_s).toString();
    // A oneshot service stays "activating" for as long as its program runs, and "deactivating"
    // still has work to finish, so both count as running.
    if (state == u"activating"_s || state == u"active"_s || state == u"reloading"_s
        || state == u"deactivating"_s)
        return tsRunning;
    return Enabled() ? tsReady : tsDisabled;
}

TDateTime TWinRegisteredTask::LastRunTime() const
{
    return FromUSecs(FStore.Manager->UnitProperties(FUnitName + u".service"_s, ServiceIface)
                         .value(u"ExecMainStartTimestamp"_s));
}

TDateTime TWinRegisteredTask::NextRunTime() const
{
    // A task without a timer has no planned run, so the manager is not asked and the result is 0.
    if (!HasTimer())
        return 0;
    return FromUSecs(FStore.Manager->UnitProperties(FUnitName + u".timer"_s, TimerIface)
                         .value(u"NextElapseUSecRealtime"_s));
}

int TWinRegisteredTask::LastResult() const
{
    // A run in progress has no exit code yet, so this check comes before the ExecMain values are
    // read.
    if (Status() == tsRunning)
        return SCHED_S_TASK_RUNNING;
    const QVariantMap service
        = FStore.Manager->UnitProperties(FUnitName + u".service"_s, ServiceIface);
    if (service.value(u"ExecMainStartTimestamp"_s).toULongLong() == 0)
        return SCHED_S_TASK_HAS_NOT_RUN;
    // The meaning of the status depends on ExecMainCode: for a normal exit it is the exit code,
    // for a killed or dumped program the signal number. Exit code 3 gives 3, while signal 15 gives
    // 128 + 15 = 143.
    const int status = service.value(u"ExecMainStatus"_s).toInt();
    // A program ended by a signal never counts as a success.
    switch (service.value(u"ExecMainCode"_s).toInt()) {
    case 2: // killed
    case 3: // dumped core
        return 128 + status;
    default:
        return status;
    }
}

QString TWinRegisteredTask::Path() const
{
    return DequotedText(JoinPath(FFolderPath, FTaskName));
}

// ---- TWinTaskFolder ----

TWinTaskFolder::TWinTaskFolder(const TTaskStore& store, const QString& path)
    : FStore(store)
    , FPath(path)
{
}

void TWinTaskFolder::SetError(HRESULT code, const QString& message)
{
    FErrorCode = quint32(code);
    FErrMsg = message;
}

void TWinTaskFolder::ClearError()
{
    FErrorCode = 0;
    FErrMsg.clear();
}

// Takes the part after the last separator, so "\A\B" gives "B".
QString TWinTaskFolder::FolderName() const
{
    return FPath == Root ? QString() : FPath.section(u'\\', -1);
}

// Rebuilds both lists from the disk, which destroys the old objects: pointers from GetTask and
// GetFolder, and stored indexes, must not be used afterwards. Hidden tasks are left out. The lists
// and counts are filled even when a damaged file makes the result a failure.
HRESULT TWinTaskFolder::Refresh()
{
    FTasks.clear();
    FFolders.clear();
    HRESULT result = S_OK;
    for (const QString& fileName : FilesWithSuffix(FStore.UnitDir, TaskSuffix)) {
        TStoredTask stored;
        if (!ReadStoredTask(fileName, stored)) {
            // One damaged file must not hide the other tasks; it is reported all the same.
            if (Succeeded(result)) {
                // Only the first damaged file is named. Its folder cannot be known, so a damaged
                // file is reported by whichever folder is being read.
                result = SCHED_E_MALFORMEDXML;
                SetError(result, SafeFormat(_("The task file %s is damaged."), {fileName}));
            }
            continue;
        }
        if (!SamePath(stored.Folder, FPath)
            || stored.Definition->Settings.value(u"Hidden"_s).toBool())
            continue;
        auto task
            = std::make_unique<TWinRegisteredTask>(FStore, FPath, stored.Name, stored.Definition);
        // The size before the push is the position the task is about to take, so TaskIndex matches
        // GetTask and IndexOfTask.
        task->SetTaskIndex(int(FTasks.size()));
        FTasks.push_back(std::move(task));
    }
    // Only direct children are listed: for "\A" the path "\A\B" is taken and "\A\B\C" is not, as
    // its parent is "\A\B".
    for (const QString& path : StoredFolders(FStore.UnitDir))
        if (SamePath(ParentPath(path), FPath))
            FFolders.push_back(std::make_unique<TWinTaskSubFolder>(path.section(u'\\', -1), path));
    FNumTasks = int(FTasks.size());
    FNumFolders = int(FFolders.size());
    if (Failed(result))
        return result;
    FErrorCode = 0;
    return S_OK;
}

// Searches the last scan, not the disk, so a hidden task gives -1 here although FindStoredTask
// finds it.
int TWinTaskFolder::IndexOfTask(const QString& taskName) const
{
    for (size_t i = 0; i < FTasks.size(); ++i)
        if (QString::compare(FTasks[i]->TaskName(), taskName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int TWinTaskFolder::IndexOfFolder(const QString& folderName) const
{
    for (size_t i = 0; i < FFolders.size(); ++i)
        if (QString::compare(FFolders[i]->Name(), folderName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

namespace {

// The stored task of that name in the folder, hidden ones included.
bool FindStoredTask(const QString& dir, const QString& folder, const QString& name,
                    TStoredTask& found)
{
    for (const QString& fileName : FilesWithSuffix(dir, TaskSuffix)) {
        TStoredTask stored;
        if (ReadStoredTask(fileName, stored) && SamePath(stored.Folder, folder)
            && QString::compare(stored.Name, name, Qt::CaseInsensitive) == 0) {
            found = stored;
            return true;
        }
    }
    return false;
}

// A backslash would be taken for a folder separator when the path is split again. Names of nothing
// but white space are refused too.
bool ValidName(const QString& name)
{
    return !name.trimmed().isEmpty() && !name.contains(u'\\') && !name.contains(u'\0');
}

} // namespace

// The definition is written last, and each step runs only if the one before it succeeded. When a
// unit file of a new task cannot be written, no definition exists and the task is not listed; for
// a replaced task the old definition stays.
bool TWinTaskFolder::WriteTaskFiles(const QString& unitName, const QString& name,
                                    const TWinTask& task, const QString& service,
                                    const QString& timer)
{
    const QDir dir(FStore.UnitDir);
    quint32 error = 0;
    if (!QDir().mkpath(FStore.UnitDir)) {
        error = WinErrorFromErrno(errno ? errno : EACCES, FStore.UnitDir, true);
        SetError(HResultFromWin32(error), Win32Text(error));
        return false;
    }
    const QJsonObject stored {
        {u"Folder"_s, FPath}, {u"Name"_s, name}, {u"Definition"_s, task.Definition()->ToJson()}};
    bool ok = WriteFile(dir.filePath(unitName + u".service"_s), service.toUtf8(), error);
    if (ok && !timer.isEmpty())
        ok = WriteFile(dir.filePath(unitName + u".timer"_s), timer.toUtf8(), error);
    // An empty timer text means that the triggers need no timer. A timer file left from the
    // earlier version must go, because HasTimer and InstallNames judge by its presence.
    if (ok && timer.isEmpty())
        QFile::remove(dir.filePath(unitName + u".timer"_s));
    if (ok)
        ok = WriteFile(dir.filePath(unitName + TaskSuffix), QJsonDocument(stored).toJson(), error);
    if (!ok)
        SetError(HResultFromWin32(error), Win32Text(error));
    return ok;
}

// Names, lengths and unit texts are checked before anything is changed. After that the order
// matters: disable the old units while their files still exist, write the new files, reload the
// manager, then enable the units and start the timer.
int TWinTaskFolder::RegisterTask(const QString& taskName, TWinTask& task, const QString& userName,
                                 const QString& password)
{
    ClearError();
    QString user = userName;
    QString secret = password;
    // A token logon takes no user name, so none is filled into the principal further down.
    if (task.LogonType() == ltToken) {
        user.clear();
        secret.clear();
    } else if (task.LogonType() == ltService) {
        secret.clear();
    }
    // The password is never stored: a user unit runs in the user's own session.
    secret.clear();
    if (!ValidName(taskName)) {
        SetError(HResultFromWin32(ERROR_INVALID_NAME), Win32Text(ERROR_INVALID_NAME));
        return -1;
    }
    TStoredTask previous;
    const bool replacing = FindStoredTask(FStore.UnitDir, FPath, taskName, previous);
    // A replacement keeps the stored spelling. Registering "backup" over "Backup" stays "Backup",
    // so the same unit name and files are used again.
    const QString name = replacing ? previous.Name : taskName;
    // The length check below adds 8 bytes for ".service", the longest suffix put on this name. A
    // name of 247 bytes just fits (255), and one of 248 is refused.
    const QString unitName = TaskUnitName(FPath, name);
    // The manager does not load unit names longer than 255 bytes.
    if (unitName.toUtf8().size() + 8 > 255) {
        SetError(HResultFromWin32(ERROR_FILENAME_EXCED_RANGE),
                 Win32Text(ERROR_FILENAME_EXCED_RANGE));
        return -1;
    }

    // Works on a copy, so the user name filled in here reaches the generated units but neither the
    // caller's task nor the stored definition.
    TTaskDefinitionData checked = *task.Definition();
    if (!user.isEmpty() && checked.Principal.value(u"UserId"_s).toString().isEmpty())
        checked.Principal.insert(u"UserId"_s, user);
    TTaskUnits units;
    QString message;
    const HRESULT made = MakeTaskUnits(checked, unitName, FStore.UserName, units, message);
    if (Failed(made)) {
        SetError(made, message);
        return -1;
    }
    if (!replacing) {
        // Never take over a unit of another program that happens to have this name.
        const QDir dir(FStore.UnitDir);
        for (const QString& suffix : {u".service"_s, u".timer"_s})
            if (QFileInfo::exists(dir.filePath(unitName + suffix))) {
                SetError(HResultFromWin32(ERROR_ALREADY_EXISTS), Win32Text(ERROR_ALREADY_EXISTS));
                return -1;
            }
    }
    TStoredTask kept;
    kept.Definition = task.Definition();
    if (replacing) {
        // Must be read before WriteTaskFiles: the new files may have no timer or logon start, and
        // the old ones would then stay enabled unnoticed.
        const QStringList oldNames = InstallNames(FStore.UnitDir, unitName);
        if (!oldNames.isEmpty()) {
            TUnitCall call = FStore.Manager->DisableUnitFiles(oldNames);
            if (!call.Ok() && !IsMissingUnit(call)) {
                SetError(call.Code, call.Message);
                return -1;
            }
        }
        // Disabling does not stop a timer that is already active. Without this stop, a task
        // replaced by one without a timer could still fire on its old schedule.
        if (oldNames.contains(unitName + u".timer"_s))
            (void)FStore.Manager->StopUnit(unitName + u".timer"_s);
    }
    if (!WriteTaskFiles(unitName, name, task, units.Service, units.Timer))
        return -1;
    // The manager works from the unit files it has loaded, so it has to read the new ones before
    // they are enabled and started.
    TUnitCall call = FStore.Manager->Reload();
    const bool enabled = task.Definition()->Settings.value(u"Enabled"_s, true).toBool();
    const QStringList names = InstallNames(FStore.UnitDir, unitName);
    if (call.Ok() && enabled && !names.isEmpty())
        call = FStore.Manager->EnableUnitFiles(names);
    // Arms the timer in the current session, since enabling alone would wait for the next start of
    // the manager. A service that starts at logon is only enabled, not run now.
    if (call.Ok() && enabled && !units.Timer.isEmpty())
        call = FStore.Manager->StartUnit(unitName + u".timer"_s);
    if (!call.Ok()) {
        SetError(call.Code, call.Message);
        return -1;
    }
    (void)Refresh();
    // The lookup uses the stored spelling after the new scan. A damaged file met by that scan sets
    // the error fields but does not change this index.
    return IndexOfTask(name);
}

// The timer is stopped and the units are disabled while their files still exist, since the files
// tell which units there are. If the manager refuses, the method ends before removing anything, so
// the task stays listed and can be deleted again. A run in progress is not stopped.
bool TWinTaskFolder::DeleteTask(const QString& taskName)
{
    ClearError();
    TStoredTask stored;
    if (!FindStoredTask(FStore.UnitDir, FPath, taskName, stored)) {
        SetError(HResultFromWin32(ERROR_FILE_NOT_FOUND), Win32Text(ERROR_FILE_NOT_FOUND));
        return false;
    }
    const QStringList names = InstallNames(FStore.UnitDir, stored.Unit);
    if (names.contains(stored.Unit + u".timer"_s)) {
        const TUnitCall call = FStore.Manager->StopUnit(stored.Unit + u".timer"_s);
        if (!call.Ok() && !IsMissingUnit(call)) {
            SetError(call.Code, call.Message);
            return false;
        }
    }
    if (!names.isEmpty()) {
        const TUnitCall call = FStore.Manager->DisableUnitFiles(names);
        if (!call.Ok() && !IsMissingUnit(call)) {
            SetError(call.Code, call.Message);
            return false;
        }
    }
    const QDir dir(FStore.UnitDir);
    for (const QString& suffix : {u".timer"_s, u".service"_s, TaskSuffix})
        QFile::remove(dir.filePath(stored.Unit + suffix));
    // Makes the manager drop the units whose files have just been removed.
    const TUnitCall call = FStore.Manager->Reload();
    if (!call.Ok()) {
        SetError(call.Code, call.Message);
        return false;
    }
    return Succeeded(Refresh());
}

// A folder is nothing but a marker file that holds its path; no directory is made for it, as all
// units lie side by side in the unit directory.
int TWinTaskFolder::CreateFolder(const QString& name)
{
    ClearError();
    if (!ValidName(name)) {
        SetError(HResultFromWin32(ERROR_INVALID_NAME), Win32Text(ERROR_INVALID_NAME));
        return -1;
    }
    const QString path = JoinPath(FPath, name);
    if (FolderExists(FStore.UnitDir, path)) {
        SetError(HResultFromWin32(ERROR_ALREADY_EXISTS), Win32Text(ERROR_ALREADY_EXISTS));
        return -1;
    }
    quint32 error = 0;
    if (!QDir().mkpath(FStore.UnitDir)
        || !WriteFile(FolderMarker(FStore.UnitDir, path),
                      QJsonDocument(QJsonObject {{u"Path"_s, path}}).toJson(), error)) {
        // Only WriteFile sets the code, so a 0 here means that the unit directory could not be
        // made.
        if (error == 0)
            error = ERROR_ACCESS_DENIED;
        SetError(HResultFromWin32(error), Win32Text(error));
        return -1;
    }
    if (Failed(Refresh()))
        return -1;
    return IndexOfFolder(name);
}

// Deletes only a folder without sub-folders and tasks, and removes just its marker file.
bool TWinTaskFolder::DeleteFolder(const QString& name)
{
    ClearError();
    const QString path = JoinPath(FPath, name);
    // Holds the path as its marker spells it. The marker's file name is made from the path, so the
    // caller's spelling might lead to another name.
    QString stored;
    for (const QString& folder : StoredFolders(FStore.UnitDir))
        if (SamePath(folder, path))
            stored = folder;
    if (stored.isEmpty()) {
        SetError(HResultFromWin32(ERROR_FILE_NOT_FOUND), Win32Text(ERROR_FILE_NOT_FOUND));
        return false;
    }
    bool empty = true;
    for (const QString& folder : StoredFolders(FStore.UnitDir))
        if (SamePath(ParentPath(folder), stored))
            empty = false;
    // Reads the files instead of FTasks, which belongs to the parent folder and leaves out hidden
    // tasks; a hidden task also keeps its folder from being deleted.
    for (const QString& fileName : FilesWithSuffix(FStore.UnitDir, TaskSuffix)) {
        TStoredTask task;
        if (ReadStoredTask(fileName, task) && SamePath(task.Folder, stored))
            empty = false;
    }
    if (!empty) {
        SetError(HResultFromWin32(ERROR_DIR_NOT_EMPTY), Win32Text(ERROR_DIR_NOT_EMPTY));
        return false;
    }
    QFile::remove(FolderMarker(FStore.UnitDir, stored));
    return Succeeded(Refresh());
}

// ---- TWinTaskScheduler ----

TWinTaskScheduler::TWinTaskScheduler(TUserManager* manager, const QString& unitDir)
{
    // A manager passed in stays the caller's and must outlive this object, since the store holds a
    // plain pointer that is copied into folders and tasks. Without one, the scheduler makes its
    // own and FOwnManager keeps it alive.
    if (!manager) {
        FOwnManager = std::make_unique<TSystemdUserManager>(QDBusConnection::sessionBus());
        manager = FOwnManager.get();
    }
    FStore.Manager = manager;
    FStore.UnitDir = unitDir.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + u"/systemd/user"_s
        : unitDir;
    FStore.UserName = CurrentUserName();
}

bool TWinTaskScheduler::IsRunning() const
{
    return FStore.Manager->IsRunning();
}

HRESULT TWinTaskScheduler::Init()
{
    if (Failed(FResult))
        return FResult;
    return Refresh();
}

// The old folder is dropped first, so pointers from TaskFolder become invalid even when the new
// one cannot be opened. The path is then put in its normal form: "" gives "\", "A" gives "\A" and
// "\A\" gives "\A".
HRESULT TWinTaskScheduler::Refresh()
{
    FTaskFolder.reset();
    QString path = FFolder.isEmpty() ? Root : FFolder;
    if (!path.startsWith(Root))
        path.prepend(Root);
    if (path.size() > 1 && path.endsWith(Root))
        path.chop(1);
    if (!FolderExists(FStore.UnitDir, path))
        return HResultFromWin32(ERROR_FILE_NOT_FOUND);
    // Takes over the spelling in the marker, because unit names are made from the folder path and
    // new tasks should get the same prefix as those already there.
    for (const QString& folder : StoredFolders(FStore.UnitDir))
        if (SamePath(folder, path))
            path = folder;
    FTaskFolder = std::make_unique<TWinTaskFolder>(FStore, path);
    return FTaskFolder->Refresh();
}

std::unique_ptr<TWinTask> TWinTaskScheduler::NewTask() const
{
    auto task = std::make_unique<TWinTask>(NewTaskDefinition());
    task->Settings().SetCompatibility(GetSystemTaskCompatibility());
    return task;
}

// The result of the scan is dropped. A caller can tell that the folder does not exist by
// TaskFolder returning null; a damaged task file shows in that folder's error fields instead.
void TWinTaskScheduler::SetPath(const QString& value)
{
    FFolder = value;
    (void)Refresh();
}

// The caller's pointer is set only once the manager answers; before that it keeps what it held. It
// is set before Init runs, so the scheduler can still be used to see why reading the folder
// failed.
HRESULT InitWinTaskScheduler(std::unique_ptr<TWinTaskScheduler>& scheduler, TUserManager* manager,
                             const QString& unitDir)
{
    auto made = std::make_unique<TWinTaskScheduler>(manager, unitDir);
    if (!made->IsRunning())
        return SCHED_E_SERVICE_NOT_RUNNING;
    scheduler = std::move(made);
    return scheduler->Init();
}

} // namespace qv
