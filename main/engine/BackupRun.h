// The backup run of one task from its set-up to its result: the lock file, the encryption
// password, the run mode, the log and mail header, the start-up gates (time slot, program before
// the backup), the destination, the loop over the source directories, the completion (error
// summary, the run's archive, the time-stamp file), the end part with the final status, the
// program after the backup and the result display, and the mail report. It needs no window: the
// display is the run-progress display, hidden when it has none.
#pragma once

#include "base/AutoTask.h"
#include "base/BuConsts.h"
#include "base/Prompts.h"
#include "base/TimePeriod.h"
#include "engine/EngineServices.h"
#include "engine/FileSelection.h"
#include "engine/RunContext.h"
#include "engine/RunProgress.h"
#include "files/WorkerPool.h"
#include "services/ExtFtp.h"
#include "task/MailData.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace qv {

class TEncryption;
class TRunFtp;
class TTaskData;
class TTaskLog;
class TZipSaveFolder;

// ---- The statistics of the source directories

// Keeps the file, byte and synchronisation counts of every source directory, so that a failed
// run can put them back (RestoreDirCounters) and leave the task's statistics as they were.
void SaveDirCounters(TTaskData& task);
void RestoreDirCounters(TTaskData& task);

// ---- Services of later parts, each with its least behaviour

// The mail report of a run: the lines collected while the run goes and the mail sent at its
// end. This class collects the lines and sends nothing.
class TRunMailReport : public TRunMail
{
public:
    // A new report of Action ("Data backup") with the run's header.
    virtual void InitMail(TMailMode mode, TDateTime startTime, const QString& action,
                          const QString& header);
    void AddToMail(const QString& line) override { Lines << line; }
    // Sends the report when the task asks for it. Summary: the closing lines; Status: the
    // status line; Error: the run failed or had errors. May raise an exception: the run logs it
    // and goes on.
    virtual void SendMail(TMailMode mode, const TMailData& data, TDateTime startTime,
                          TDateTime endTime, const QString& taskFile, const QString& subjectPrefix,
                          const QString& summary, const QString& status, bool error,
                          TInteraction interAct);

    TMailMode Mode = mmNone;
    QStringList Lines;
};

// A snapshot of the volume of the first source directory, read instead of the live files while
// it exists. This class makes none: the run logs the failed creation and reads the live files.
class TRunSnapshots
{
public:
    virtual ~TRunSnapshots() = default;
    // Device: the path the snapshot is read through; DocFile: the description of the snapshot
    // to keep with the backup, empty when none. Folders: the source folders, which the snapshot
    // holds whole where they lie on the drive. Status shows texts while it is made. False when
    // no snapshot could be made.
    virtual bool CreateSnapshot(const QString& drive, const QStringList& folders,
                                const std::function<void(const QString&)>& status, QString& device,
                                QString& docFile);
    virtual void DeleteSnapshot() { }
};

// Makes the run's FTP client: the suite's client with the client-certificate set, the
// program's private temporary folder and the protocol log "QvFtp.log" in the log folder.
class TRunFtpFactory
{
public:
    virtual ~TRunFtpFactory() = default;
    virtual std::unique_ptr<TRunFtp> CreateFtp(const TTaskData& task);

    // How the client asks about a server certificate; the run sets it before CreateFtp (an
    // unattended run refuses at once).
    TConfirmPeerCert ConfirmCert;
};

// What the run asks of the window that runs the task. This class is used without one.
class TBackupRunWindow
{
public:
    virtual ~TBackupRunWindow() = default;
    // The window the progress display belongs to; null for none.
    virtual QObject* Owner() { return nullptr; }
    virtual bool TaskWindowVisible() const { return false; }
    // The time slot asked for at run time; False when cancelled (nobody can answer here).
    virtual bool SelectTimeSlot(TTimePeriod& /*timeSlot*/) { return false; }
    // Puts the application that was active when the run began back on top.
    virtual void LastAppToFront() { }
    // An end action of the computer is pending in the main window: the windows stay as they
    // are.
    virtual bool DownTask() const { return false; }
    // Restores the program's window when it was minimised.
    virtual void RestoreApplication() { }
    // Shows the task log.
    virtual void ShowLog() { }
    // The task window's "Last backed up:" label.
    virtual void ShowLastBackup(TDateTime /*time*/) { }
    // Where the user may keep the run's archive whose upload failed; null: it is deleted.
    virtual TZipSaveFolder* SaveFolder() { return nullptr; }
    // Asks whether to trust the certificate of an FTP server: the program's confirmation when
    // one is installed, else refused.
    virtual bool ConfirmCertificate(const TCerticateInfo& certInfo);
};

// ---- The run's inputs

// What the command line and the automatic-backup slot give the run.
struct TBackupRunInputs
{
    // The backup mode forced by the command line ("mode:"), 0 for none.
    int SpecMode = 0;
    // The time slot of the command line ("timeslot:"): tmOff for none, tmPrompt to ask for it,
    // tmError for an unreadable one.
    TTimePeriod CmdTmPeriod {tmOff};
    // The destination folder or subfolder of "backupdir:".
    QString BuDir;
    // The caller named on the command line, 0 to 5 (CallerIndex).
    int StartedBy = 0;
    // The action after the run chosen beforehand: 0 none, 1 shutdown, 2 logoff, 3 standby, 4
    // hibernate.
    int BuAction = 0;
    // The archive name of this run (layout 4), made by the caller.
    QString ZipName;
    // The slot of Nr (1 to 16); its last-run data are updated after a good run. Not owned.
    TAutoTask* Slot = nullptr;
    // The start modes of all slots, slot 1 first: the highest-numbered slot that starts at
    // logon offers the actions after the run.
    std::vector<TAutoStart> SlotStarts;
    // Where the run's password prompts appear.
    QPoint PromptPos = CenterOnMainForm;
    // The priority of the run's copy workers.
    QThread::Priority CopyPriority = QThread::NormalPriority;
};

// The parts a run works with; the optional ones are replaced by their least behaviour.
struct TBackupRunParts
{
    TTaskData& Task;
    TTaskLog& Log;
    TRunProgress& Progress;
    TMainWindowServices& MainWindow;
    const TQvSettings& Settings;
    TRunSourceLoop& Loop;
    TRunMailReport* Mail = nullptr;
    TRunSnapshots* Snapshots = nullptr;
    TRunFtpFactory* FtpFactory = nullptr;
    TBackupRunWindow* Window = nullptr;
    // The wall clock of the start and end times.
    TClock Clock = Now;
};

// ---- The run mode

// How the run mode was decided.
struct TRunModeChoice
{
    int RunMode = 0; // 0 update, 1 full, 2 differential, 3 incremental
    QString Suffix; // " (F)", " (D)", " (I)", " (S)" or empty
    QString ModeText; // "Update", "Full (new)", "Differential", "Incremental"
    bool Rotation = false;
    bool FullRun = false;
    bool DiffCycle = false;
};

// The backup mode a task's settings describe: 0 update (no clearing), else by the archive bit:
// 1 full, 2 differential, 3 incremental.
int TaskBackupMode(const TTaskData& task);
// The run mode of slot Nr (its rotation cycle Schedule) or of another start with the forced
// mode SpecMode, for a task of BackupMode; SyncOn: the run synchronises.
TRunModeChoice DecideRunMode(int nr, const TSchedule& schedule, int specMode, int backupMode,
                             bool syncOn);
// Suffix with "(Encrypted)" added.
QString EncryptedSuffix(const QString& suffix);

// ---- The run

class TBackupRun : public TBackupRunner
{
public:
    explicit TBackupRun(const TBackupRunParts& parts, TBackupRunInputs inputs = {});
    ~TBackupRun() override;
    TBackupRun(const TBackupRun&) = delete;
    TBackupRun& operator=(const TBackupRun&) = delete;

    void SetInputs(TBackupRunInputs inputs) { FInputs = std::move(inputs); }
    // The archive name and the copy priority the run entry made for the next run.
    void PrepareRun(const QString& zipName, QThread::Priority copyPriority) override
    {
        FInputs.ZipName = zipName;
        FInputs.CopyPriority = copyPriority;
    }

    // Never raises: an exception inside the run ends it with the unexpected-error line and exit
    // status 4.
    TBuResult RunBackupTask(int nr, const QString& taskPath, TInteraction interAct) override;

    // What the last run left.
    const TRunValues& Values() const { return FRun; }
    const TRunState& State() const { return FState; }
    // The exit status this run set (TExitStatus); 0 when it set none.
    int ExitStatus() const { return FExitStatus; }
    // The closing lines of the last run, as the mail report gets them.
    const QString& Summary() const { return FSummary; }
    TRunMailReport& Mail() { return *FMail; }

private:
    class TExitTracker;
    struct TOwnedParts;

    TBuResult Run();
    bool SetUp(TBuResult& result);
    bool AskEncryptionPassword();
    bool HeaderAndGates();
    void WriteStartLines();
    void WriteSettingLines();
    bool RunProgramBefore();
    void AbortRun();
    void CreateSnapshot();
    void ConnectAndLoop();
    void Completion(TOwnedParts& parts);
    void FinishRunArchive(TOwnedParts& parts);
    void FinishTimeStamp(TOwnedParts& parts);
    void EndPart();
    void RunProgramAfter(int endStatus);
    void ResultDisplay();
    void CloseNetwork();
    void ClosingLines();
    TBuResult AfterEndPart();
    void UnexpectedError(const QString& text);
    void SetExit(int code);
    void Both(int mode, const QString& line);
    void ProgramMailLine(int status, int code, const QString& command);
    int ShowRunStatus(TResultStatus mode, const QString& hint, const QString& status1,
                      const QString& status2, qint64 count, qint64 size, qint32 color, int wait);
    void WriteBackupEvent(const QString& text);

    TTaskData& FTask;
    TTaskLog& FLog;
    TRunProgress& FProgress;
    const TQvSettings& FSettings;
    TRunSourceLoop& FLoop;
    TClock FClock;
    std::unique_ptr<TExitTracker> FMainWindow;
    std::unique_ptr<TRunMailReport> FOwnMail;
    std::unique_ptr<TRunSnapshots> FOwnSnapshots;
    std::unique_ptr<TRunFtpFactory> FOwnFtpFactory;
    std::unique_ptr<TBackupRunWindow> FOwnWindow;
    TRunMailReport* FMail;
    TRunSnapshots* FSnapshots;
    TRunFtpFactory* FFtpFactory;
    TBackupRunWindow* FWindow;
    TBackupRunInputs FInputs;

    // ---- State of one run
    TRunValues FRun;
    TRunState FState;
    int FExitStatus = 0;
    TTimePeriod FTimeSlot;
    // The threads of the run's file workers, reused from file to file; it goes after every
    // part of the run that holds a worker.
    TWorkerPool FWorkerPool;
    std::unique_ptr<TEncryption> FEncryption;
    std::unique_ptr<TRunFtp> FFtp;
    std::unique_ptr<TOwnedParts> FParts; // while the destination and the loop run
    bool FLockFileExisted = false;
    // The settings folder was made for this run's lock file.
    bool FLockDirMade = false;
    bool FSnapshotMade = false;
    QString FSnapshotDrive;
    QString FSnapshotDoc;
    bool FEndPartStarted = false;
    TBuResult FResult = brError;
    int FProgressResult = 0;
    TDateTime FEndTime = 0;
    QString FSummary;
    // The display's requests while this object lives.
    std::vector<QMetaObject::Connection> FConnections;
};

} // namespace qv
