/*
 * Carries one backup task from its checks to its final result. RunBackupTask resets the values of
 * the last run and calls Run, which checks the task, takes the lock file, settles password and run
 * mode, and passes through HeaderAndGates, ConnectAndLoop, EndPart and AfterEndPart in that order.
 * FRun and FState carry the values from phase to phase, and FParts owns the objects that exist
 * from the destination connection to the completion. Exit codes pass through a tracker in front of
 * the main window, so later phases can read in FExitStatus what an earlier one set. An exception
 * in one phase still leads through the end part, which gives back the snapshot and the FTP
 * session.
 */
#include "engine/BackupRun.h"

#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/LogNames.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"
#include "base/ProcessUtils.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "base/WinDevUtils.h"
#include "base/WinNet.h"
#include "engine/CopyResult.h"
#include "engine/CopySupervisor.h"
#include "engine/DestConnection.h"
#include "engine/DestFileOps.h"
#include "engine/ExtPrograms.h"
#include "engine/ExtRunFtp.h"
#include "engine/FtpDestination.h"
#include "engine/FtpSync.h"
#include "engine/RunEntry.h"
#include "engine/RunFtp.h"
#include "engine/RunPasswords.h"
#include "engine/RunProgress.h"
#include "engine/RunSteps.h"
#include "engine/SourceLocator.h"
#include "engine/TaskLog.h"
#include "engine/TimeStampFile.h"
#include "engine/ZipDestination.h"
#include "files/AesLib.h"
#include "files/ExtFileTools.h"
#include "files/FileErrors.h"
#include "files/LongPaths.h"
#include "files/ZipWrite.h"
#include "platform/Gettext.h"
#include "platform/QvErrors.h"
#include "platform/WinApiUtils.h"
#include "platform/WinError.h"
#include "task/FtpConnect.h"
#include "task/TaskChecks.h"
#include "task/TaskData.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <exception>
#include <new>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Three marks tell the log lines apart: errors, lines about external programs and the snapshot,
// and lines about the run itself. Mail lines get the same marks.
const QString ErrorLine = u"  *** "_s;
const QString ProgramLine = u"  ### "_s;
const QString RunLine = u"  ==> "_s;
const QString Blanks6 = u"      "_s;

// The progress display's colours of the final status.
constexpr qint32 StatusOkColor = 0x503000;
// The final display takes this colour for warnings and cancelled runs too, not just for errors.
constexpr qint32 StatusFailColor = 255;

// The text of an exception that left a phase of the run: the system's text of an I/O error's
// code, else the exception's own message.
QString ExceptionText(const std::exception_ptr& failure)
{
    // The pointer must hold an exception, since rethrowing an empty one is undefined. The handlers
    // are tried from top to bottom, so bad_alloc has to stay above std::exception, its base class,
    // or its own text would never be used.
    try {
        std::rethrow_exception(failure);
    } catch (const EExtFileStreamError& e) {
        return e.ErrorCode() != 0 ? SystemErrorText(quint32(e.ErrorCode())) : e.Message();
    } catch (const EWriteFileStreamError& e) {
        return SystemErrorText(e.ErrorCode());
    } catch (const EQvError& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        return SystemErrorText(ERROR_NOT_ENOUGH_MEMORY);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return _("Unknown error");
    }
}

// An unknown caller number gives an empty text, which WriteStartLines takes as the sign to leave
// the line out.
QString StartedByText(int startedBy)
{
    switch (startedBy) {
    case 1:
        return _("Started by Windows Task Scheduler");
    case 2:
        return _("Started by QvMailSaver");
    case 3:
        return _("Started by QvLauncher");
    case 4:
        return _("Started by QvScheduler");
    case 5:
        return _("Started by QvMon");
    default:
        return QString();
    }
}

// A list of items separated by ";": the first behind Label, each further one on its own line
// below it.
void WriteItemList(TRunLog& log, const QString& label, const QString& items)
{
    if (items.isEmpty())
        return;
    // Callers put a ";" in front of each item, the first one too, so mid(1) drops the leading one.
    // With label "Settings: " and items ";A;B" the log gets "  Settings: A", and below it B behind
    // 12 blanks (2 of the margin and 10 of the label).
    const QStringList parts = items.mid(1).split(u';');
    const QString head = u"  "_s + label;
    log.WriteToLog(2, head + parts.first());
    for (qsizetype i = 1; i < parts.size(); ++i)
        log.WriteToLog(2, QString(head.size(), u' ') + parts.at(i));
}

// A command alone is not enough: Wait is a set of bits, and its ExtProgEnabled bit has to be set
// as well.
bool ProgramSwitchedOn(const TExternalProg& prog)
{
    return !prog.Command.isEmpty() && (prog.Wait & ExtProgEnabled) != 0;
}

// The evaluation of copies reaches the destination's folders and the FTP connection so.
class TRunCopyResultServices : public TCopyResultServices
{
public:
    TRunCopyResultServices(TDestFileOps& ops, TRunFtp* ftp)
        : FOps(ops)
        , FFtp(ftp)
    {
    }
    bool CreateDestDir(const QString& dir, bool subDir) override
    {
        return FOps.CreateDestDir(dir, subDir);
    }
    bool ReConnect() override
    {
        // Without an FTP connection there is nothing to restore, so the caller is told that the
        // reconnection failed.
        if (!FFtp)
            return false;
        return FFtp->ReConnect(FFtp->CurrentDir());
    }

private:
    TDestFileOps& FOps;
    TRunFtp* FFtp;
};

} // namespace

// ---- The statistics of the source directories

void SaveDirCounters(TTaskData& task)
{
    for (const auto& entry : task.SourceDirs) {
        entry->SCount = entry->ICount;
        entry->SBytes = entry->IBytes;
        entry->SSyncCount = entry->SyncCount;
    }
}

// Puts back what SaveDirCounters stored at the start of the run, so a failed run leaves the
// statistics of the last good one. Calling it twice does no harm, because the saved values are not
// changed here.
void RestoreDirCounters(TTaskData& task)
{
    for (const auto& entry : task.SourceDirs) {
        entry->ICount = entry->SCount;
        entry->IBytes = entry->SBytes;
        entry->SyncCount = entry->SSyncCount;
    }
}

// ---- Services of later parts

void TRunMailReport::InitMail(TMailMode mode, TDateTime /*startTime*/, const QString& /*action*/,
                              const QString& /*header*/)
{
    // The lines are cleared here, so text added before InitMail is lost and nothing of an earlier
    // run gets into this one.
    Mode = mode;
    Lines.clear();
}

// This implementation sends nothing. The constructor of TBackupRun uses it when the caller gives
// no mail report, so the run can add lines and call SendMail without asking whether there is one.
void TRunMailReport::SendMail(TMailMode /*mode*/, const TMailData& /*data*/,
                              TDateTime /*startTime*/, TDateTime /*endTime*/,
                              const QString& /*taskFile*/, const QString& /*subjectPrefix*/,
                              const QString& /*summary*/, const QString& /*status*/, bool /*error*/,
                              TInteraction /*interAct*/)
{
}

bool TRunSnapshots::CreateSnapshot(const QString& /*drive*/, const QStringList& /*folders*/,
                                   const std::function<void(const QString&)>& /*status*/,
                                   QString& device, QString& docFile)
{
    // Both output values are emptied along with the false result. CreateSnapshot of the run then
    // logs the failure and goes on with the source folders as they are.
    device.clear();
    docFile.clear();
    return false;
}

bool TBackupRunWindow::ConfirmCertificate(const TCerticateInfo& certInfo)
{
    // Without a confirmation function the certificate counts as refused.
    const TConfirmPeerCert confirm = FtpCertConfirmation();
    return confirm && confirm(certInfo);
}

std::unique_ptr<TRunFtp> TRunFtpFactory::CreateFtp(const TTaskData& /*task*/)
{
    // ConfirmCert is handed over at construction, so the caller has to set it before it calls
    // CreateFtp, as ConnectAndLoop does.
    auto ftp = std::make_unique<TExtRunFtp>(DefaultCertInfos(), ConfirmCert);
    ftp->SetTempDir(ForcedDirOrDefault(ActiveTempDir, GetProgramTempDir()));
    ftp->SetLogName(AddPath(GetLogDir(), u"QvFtp.log"_s));
    return ftp;
}

// ---- The run mode

int TaskBackupMode(const TTaskData& task)
{
    // The result uses the numbers of ModeSuffix: ArchBit alone gives 1 (F), UseArch alone 2 (D),
    // both together 3 (I). Without ClearDest the two flags are not looked at and the mode is 0,
    // which has no suffix.
    if (!task.ClearDest)
        return 0;
    return (task.ArchBit ? 1 : 0) + (task.UseArch ? 2 : 0);
}

namespace {

QString ModeSuffix(int mode)
{
    switch (mode) {
    case 1:
        return u" (F)"_s;
    case 2:
        return u" (D)"_s;
    case 3:
        return u" (I)"_s;
    default:
        return QString();
    }
}

} // namespace

// The first case that fits decides: a slot with a rotation takes the mode from the cycle step, a
// slot without one keeps the task's own mode, and any other start uses the command line's mode if
// one is given. A slot run therefore ignores specMode. Only the rotation and the command line
// count as decided, which matters for ModeText at the end.
TRunModeChoice DecideRunMode(int nr, const TSchedule& schedule, int specMode, int backupMode,
                             bool syncOn)
{
    TRunModeChoice c;
    c.RunMode = backupMode;
    bool decided = false;
    if (nr >= 1) {
        if (schedule.StepMode >= 1 && schedule.SchedMode != smNormal) {
            c.Rotation = true;
            decided = true;
            // In a cycle whose length is a multiple of 7 the step is counted from behind FullZyk.
            // With NumZyk 14 and FullZyk 2, an AktZyk of 3 becomes step 1 and makes a full run.
            // AktZyk 1 and 2 become -1 and 0, which match no full step.
            int step = schedule.AktZyk;
            if (schedule.NumZyk > 0 && schedule.NumZyk % 7 == 0)
                step -= schedule.FullZyk;
            // The modes with two full runs make the second one just behind the middle of the
            // cycle, by whole-number division: NumZyk 6 or 7 gives step 4, NumZyk 14 gives step 8.
            // Below 6 steps only step 1 is full.
            const bool twoFull
                = step == 1 || (schedule.NumZyk >= 6 && schedule.NumZyk / 2 == step - 1);
            switch (schedule.SchedMode) {
            case smDiff:
                c.RunMode = step == 1 ? 1 : 2;
                break;
            case smIncr:
                c.RunMode = step == 1 ? 1 : 3;
                break;
            case smDiff2:
                c.RunMode = twoFull ? 1 : 2;
                break;
            // Every schedule mode not named above ends here. smNormal cannot, because the outer
            // condition keeps it out.
            default:
                c.RunMode = twoFull ? 1 : 3;
                break;
            }
            c.Suffix = ModeSuffix(c.RunMode);
            // FullRun speaks of this one run, DiffCycle of the whole cycle: in the full step of a
            // differential rotation both are true.
            c.FullRun = c.RunMode == 1;
            c.DiffCycle = schedule.SchedMode == smDiff || schedule.SchedMode == smDiff2;
        } else {
            // RunMode stays the task's mode here. Synchronisation only takes the place of its
            // suffix in the header.
            c.Suffix = syncOn ? u" (S)"_s : ModeSuffix(backupMode);
        }
    } else if (specMode >= 1) {
        decided = true;
        c.RunMode = specMode;
        c.Suffix = specMode == 2 ? u" (D)"_s : specMode == 3 ? u" (I)"_s : u" (F)"_s;
        c.FullRun = specMode == 1;
        c.DiffCycle = specMode == 2;
    } else if (syncOn) {
        c.Suffix = u" (S)"_s;
    }
    // A decided mode gives the text unless it is 1. For a decided full run the text is that of the
    // task's own mode: with RunMode 1 and backupMode 2, BackupModeText gets 2.
    c.ModeText = BackupModeText(decided && c.RunMode != 1 ? c.RunMode : backupMode);
    return c;
}

QString EncryptedSuffix(const QString& suffix)
{
    // An empty suffix becomes " (Encrypted)", while " (D)" becomes " (D)+(Encrypted)".
    return suffix + (suffix.isEmpty() ? u" "_s : u"+"_s) + _("(Encrypted)");
}

// ---- The run's parts

// Forwards the main window's services and keeps the exit status the run set.
class TBackupRun::TExitTracker : public TMainWindowServices
{
public:
    TExitTracker(TMainWindowServices& target, int& status)
        : FTarget(target)
        , FStatus(status)
    {
    }
    void SetExitCode(int code, int nr) override
    {
        // FStatus refers to FExitStatus of the run, so the value is noted before it is passed on.
        // EndPart and ResultDisplay decide by it. Parts that may set an exit code must be given
        // this object and not the main window behind it, or the run would not learn of their code.
        FStatus = code;
        FTarget.SetExitCode(code, nr);
    }
    void SetProgressInfo(const QString& taskName, int percentage) override
    {
        FTarget.SetProgressInfo(taskName, percentage);
    }
    void StartIconAnimate(QChar series) override { FTarget.StartIconAnimate(series); }
    void StopIconAnimate(bool isBackup) override { FTarget.StopIconAnimate(isBackup); }
    void SetTaskBarState(int state) override { FTarget.SetTaskBarState(state); }
    void UpdateTaskBar(int position, int maxValue) override
    {
        FTarget.UpdateTaskBar(position, maxValue);
    }
    bool DelTemp() const override { return FTarget.DelTemp(); }
    bool IdleBackup() const override { return FTarget.IdleBackup(); }
    bool IsPortable() const override { return FTarget.IsPortable(); }
    int QvInstance() const override { return FTarget.QvInstance(); }
    bool SoundOn() const override { return FTarget.SoundOn(); }
    bool EventLogEnabled() const override { return FTarget.EventLogEnabled(); }

private:
    TMainWindowServices& FTarget;
    int& FStatus;
};

// What the run owns from the destination connection to the completion. The locator is the
// task's while it lives.
struct TBackupRun::TOwnedParts
{
    // Members are destroyed in reverse order of their declaration, so an object has to stand below
    // those it refers to: the supervisor below the clock, the copy result below its services, the
    // archive last. The task gets a bare pointer to the locator, which the destructor takes back
    // before the locator goes.
    TOwnedParts(TTaskData& task, TRunState& state, TRunLog& log, TRunProgressView& progress,
                const TQvSettings& settings)
        : Task(task)
        , Supervisor(task, state, progress, Clock)
        , ConnectOps(DestOptionsOf(task, settings), log, progress)
        , Locator(task)
    {
        Task.SetLocator(&Locator);
    }
    ~TOwnedParts()
    {
        // An archive still open is discarded before the parts it uses go.
        Zip.reset();
        Task.SetLocator(nullptr);
    }

    TTaskData& Task;
    TSystemCopyClock Clock;
    TCopySupervisor Supervisor;
    // Serves the connection phase, with the options as they can be told before the destination is
    // reached. DestOps is made from fresh options after the connection and serves the source loop.
    TDestFileOps ConnectOps;
    std::unique_ptr<TDestFileOps> DestOps;
    TBackupSourceLocator Locator;
    std::unique_ptr<TRunCopyResultServices> ResultServices;
    std::unique_ptr<TCopyResult> Result;
    // FTP destinations: the workers' encryption objects, the scan's branch, the link files,
    // the archive uploads and the synchronisation, all over the run's client.
    std::unique_ptr<TLentObject<TEncryption>> FtpEncryption;
    std::unique_ptr<TFtpDestination> FtpScan;
    std::unique_ptr<TFtpLinkUpload> FtpLinks;
    std::unique_ptr<TFtpZipTransfers> FtpZip;
    std::unique_ptr<TFtpDestSync> FtpSync;
    std::unique_ptr<TZipDestination> Zip;
};

TBackupRun::TBackupRun(const TBackupRunParts& parts, TBackupRunInputs inputs)
    : FTask(parts.Task)
    , FLog(parts.Log)
    , FProgress(parts.Progress)
    , FSettings(parts.Settings)
    , FLoop(parts.Loop)
    , FClock(parts.Clock ? parts.Clock : TClock(Now))
    , FMainWindow(std::make_unique<TExitTracker>(parts.MainWindow, FExitStatus))
    , FInputs(std::move(inputs))
{
    // Each service the caller left out is replaced by an object of the run's own. The four
    // pointers set below are therefore never null, and the rest of the run uses them without a
    // test.
    if (!parts.Mail)
        FOwnMail = std::make_unique<TRunMailReport>();
    if (!parts.Snapshots)
        FOwnSnapshots = std::make_unique<TRunSnapshots>();
    if (!parts.FtpFactory)
        FOwnFtpFactory = std::make_unique<TRunFtpFactory>();
    if (!parts.Window)
        FOwnWindow = std::make_unique<TBackupRunWindow>();
    FMail = parts.Mail ? parts.Mail : FOwnMail.get();
    FSnapshots = parts.Snapshots ? parts.Snapshots : FOwnSnapshots.get();
    FFtpFactory = parts.FtpFactory ? parts.FtpFactory : FOwnFtpFactory.get();
    FWindow = parts.Window ? parts.Window : FOwnWindow.get();
    // The display's buttons act on the run: a confirmed cancel and a pause reach the copy in
    // work (before the copies, the cancel is the run's state alone), and the wait for an
    // external program can be ended. Without this a cancelled run would end as a success.
    FConnections = {
        QObject::connect(&FProgress, &TRunProgress::CancelRequested, &FProgress,
                         [this](bool all) {
                             // FParts exists from the start of ConnectAndLoop until the parts are
                             // released. Outside that time there is no supervisor, and the cancel
                             // is noted in the state.
                             if (FParts)
                                 FParts->Supervisor.WMCancelCopy(all ? 1 : 0);
                             else
                                 FState.BuStatus = all ? bsCancelAll : bsCanceled;
                         }),
        QObject::connect(&FProgress, &TRunProgress::PauseRequested, &FProgress,
                         [this](bool pause) {
                             // A pause pressed before the parts exist has no effect and is not
                             // remembered.
                             if (FParts)
                                 FParts->Supervisor.WMPauseCopy(pause ? 1 : 0);
                         }),
        QObject::connect(&FProgress, &TRunProgress::AbortWaitRequested, &FProgress,
                         [] { AbortProcessWait(); }),
    };
}

TBackupRun::~TBackupRun()
{
    // The connections hang on the progress display, which may belong to the caller and outlive the
    // run. Qt would not cut them when the run is destroyed, and a later button press would call a
    // lambda with a dead "this".
    for (const QMetaObject::Connection& c : FConnections)
        QObject::disconnect(c);
}

void TBackupRun::SetExit(int code)
{
    FMainWindow->SetExitCode(code, FRun.Nr);
}

void TBackupRun::Both(int mode, const QString& line)
{
    // The mail gets the line whatever the mode is; the mode is passed to the log alone.
    FMail->AddToMail(line);
    FLog.WriteToLog(mode, line);
}

// ---- Entry and structure

TBuResult TBackupRun::RunBackupTask(int nr, const QString& taskPath, TInteraction interAct)
{
    // Everything one run leaves behind is reset here, so the same object can run again. FResult
    // starts as brError and turns to brOK only at the end of ResultDisplay, so a run that stops
    // earlier cannot pass for a finished one.
    FRun = TRunValues();
    FRun.Nr = nr;
    FRun.TaskPath = taskPath;
    FRun.InterAct = interAct;
    FState = TRunState();
    FExitStatus = 0;
    // The time slot is copied because the selection dialog writes the user's choice into it. The
    // inputs stay as given, and the next run asks again.
    FTimeSlot = FInputs.CmdTmPeriod;
    FEndPartStarted = false;
    FSnapshotMade = false;
    FSnapshotDrive.clear();
    FSnapshotDoc.clear();
    FResult = brError;
    FProgressResult = 0;
    FEndTime = 0;
    FSummary.clear();

    TBuResult result = brError;
    try {
        result = Run();
    } catch (...) {
        // Nothing leaves the run: what escaped its own handlers is reported like them.
        const QString text = ExceptionText(std::current_exception());
        // Writing the log can fail too, for instance for the same reason as the run. That second
        // failure is swallowed so that the exit code and the statistics are still set.
        try {
            FLog.WriteToLog(
                1, ErrorLine + _("Unexpected error during backup") + u" ("_s + text + u')');
        } catch (...) {
        }
        SetExit(exRunErrors);
        RestoreDirCounters(FTask);
        result = brError;
    }
    // On every way out: the machine may sleep again, and no archive is the run's any more.
    SetThreadExecutionState(ES_CONTINUOUS);
    FParts.reset();
    FState.ZipArchive = nullptr;
    return result;
}

// Saves the statistics before anything else, because the failure paths restore them. The checks
// that follow can refuse the task without any clean-up, as they come before the lock is taken.
// After that, TOuterCleanup and the nested handlers further down cover every return. The result is
// that of AfterEndPart, or brError for a run that ended early.
TBuResult TBackupRun::Run()
{
    // Every worker the run starts on this thread goes to the run's threads.
    TWorkerPoolScope workerThreads(FWorkerPool);
    // ---- Set-up, steps 1 to 3
    SaveDirCounters(FTask);
    FState.ZipArchive = nullptr;
    FLog.InitLog(_("Data backup"));
    // With ES_CONTINUOUS the request stays in force until it is withdrawn, and does not merely
    // restart the idle timer once. EndPart withdraws it, and RunBackupTask does so again for runs
    // that never get there.
    SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED
                            | (FTask.DisplayOff ? 0 : ES_DISPLAY_REQUIRED));

    if (FRun.Nr >= 1)
        FRun.Title = SafeFormat(_("Automatic backup %u: "), {FRun.Nr})
            + (FInputs.Slot ? FInputs.Slot->TaskName : QString());
    else if (FRun.TaskPath.isEmpty())
        FRun.Title = _("New backup task");
    else
        FRun.Title = _("Backup task") + u": "_s + MakeRelativePath(ActiveTaskDir, FRun.TaskPath);
    const QString destText = FTask.BuFtp ? FTask.FtpPar.Directory : FTask.Destination;
    // An empty destination or an empty source list ends the run below. Later code relies on this:
    // CreateSnapshot takes the first source without testing for one.
    const bool valid = !destText.isEmpty() && !FTask.SourceDirs.empty() && ValidZipSize(FTask);
    FState.StartTime = FClock();
    FState.BuFtp = FTask.BuFtp;
    FState.DestMode = FTask.DestMode;
    FState.TimeOutCount = FTask.TimeOutMax;
    FState.BuStatus = bsOK;
    FRun.ActPwd.clear();
    if (!valid) {
        // The log's opening is normally written by HeaderAndGates. A run refused before that has
        // to write it itself, or the error line would stand without a title.
        FLog.BeginLog(FState.StartTime, FRun.Title);
        FLog.WriteToLog(1, ErrorLine + _("Invalid task configuration") + u": "_s + FRun.TaskPath);
        SetExit(exInvalidTask);
        return brError;
    }
    // Nobody watches a quiet run: a password it would have to ask for ends it now.
    if (IsQuietMode(FRun.InterAct) && MissingRunPassword(FTask) != mpNone) {
        FLog.BeginLog(FState.StartTime, FRun.Title);
        (void)CheckRunPasswords(FTask, FRun.Nr, FRun.TaskPath, FRun.InterAct, FLog, *FMainWindow);
        // The result of the password check is not needed, since the run ends in any case. The call
        // is made for its handling of the log and the exit code.
        return brError;
    }

    // A run of this very task is going on (in this or another instance): a second one would
    // write into the files the first one writes. The lock stays the first run's.
    const QString lockDir = AddTrailingDelimiter(SettingsDir);
    // Only a lock that names the same task path stops the run; with another task's lock it goes
    // on. The return lies before the clean-up object is created, so the lock file of the first run
    // is not touched.
    if (QString running; RunningBackupTask(lockDir, running) && running == FRun.TaskPath) {
        FLog.BeginLog(FState.StartTime, FRun.Title);
        FLog.WriteToLog(
            1, ErrorLine + _("The backup task is already running") + u": "_s + FRun.TaskPath);
        SetExit(exCancelled);
        return brError;
    }

    // ---- From here on the outer clean-up holds on every way out.
    struct TOuterCleanup
    {
        // Runs when Run returns or is left by an exception. The lock is released if this run took
        // it, and also if no lock file was there before but taking it did not succeed. It stays in
        // the remaining case, when one was found at the start.
        TBackupRun& Run;
        ~TOuterCleanup()
        {
            (void)CancelNetConnection();
            // A lock file that was there before is another run's, or the record of an
            // interrupted one that the start-up asks about: it stays.
            if (Run.FRun.LockTaken || !Run.FLockFileExisted)
                ReleaseLockFile();
            // A folder made for the lock alone goes with it; one that holds anything stays.
            if (Run.FLockDirMade)
                (void)::rmdir(QFile::encodeName(AddTrailingDelimiter(SettingsDir)).constData());
            Run.FEncryption.reset();
            Run.FFtp.reset();
        }
    } cleanup {*this};

    // Step 4: the lock file. Settings given elsewhere ("/ini:") leave the settings folder
    // unmade, and without it no run would see this one.
    FLockDirMade = !QFileInfo(lockDir).isDir() && XlForceDirectories(lockDir);
    // Has to be asked before CreateLockFile, since afterwards the run's own file would be found.
    // If a lock was there, LockTaken stays false and the run goes on without a lock of its own.
    FLockFileExisted = LockFileExists(lockDir);
    FRun.LockTaken = !FLockFileExisted && CreateLockFile(lockDir, FRun.TaskPath);

    // Steps 5 and 6: the encryption password and the encryption of single files.
    // A run given up at the password is a cancelled one, never a success.
    if (FTask.Encrypt > 0 && !AskEncryptionPassword()) {
        FLog.WriteToLog(1, ErrorLine + _("Canceled by user"));
        SetExit(exCancelled);
        return brError;
    }
    // A task set to encrypt can still run without encryption: AskEncryptionPassword also returns
    // true when the user agreed to go on with no password, and ActPwd is then empty.
    FRun.Encrypt = FTask.Encrypt > 0 && !FRun.ActPwd.isEmpty();
    FRun.KeyMode = CryptKeyMode(FTask.Encrypt, FRun.ActPwd);
    // This object serves the destinations made of single files. From DestMode 4 on the archive
    // does the encryption and gets password and key mode through TZipRunValues. The buffer size is
    // raised to at least 1.
    if (FRun.Encrypt && FTask.DestMode < 4)
        FEncryption = std::make_unique<TEncryption>(FRun.ActPwd, FRun.KeyMode,
                                                    std::max(1, FTask.TaskBufferSize));

    // Step 7: the wait value and what the run may ask.
    const int autoWait = FSettings.ViewSettings.AutoWaitTime;
    // WaitValue tells the final display how to behave: -1 means that errors go to the event log
    // with no status shown, while -2 still shows them. Both keep the progress window from being
    // raised. Prompting allows questions such as a certificate to confirm, MediaPrompting those
    // about the destination medium; iaQuietError permits the second but not the first.
    switch (FRun.InterAct) {
    case iaPrompt:
        FRun.WaitValue = 0;
        FRun.Prompting = FRun.MediaPrompting = true;
        break;
    case iaDelay:
        FRun.WaitValue = autoWait;
        break;
    case iaQuiet:
        FRun.WaitValue = -1;
        break;
    case iaErrorPrompt:
        FRun.WaitValue = autoWait + 4096;
        FRun.Prompting = FRun.MediaPrompting = true;
        break;
    case iaQuietError:
        FRun.WaitValue = -2;
        FRun.MediaPrompting = true;
        break;
    default:
        FRun.WaitValue = 0;
        break;
    }

    // Step 8: one folder without paths is synchronised only for a single source.
    FRun.SyncOn = FTask.SyncMode > 0
        && (FTask.DestMode == 0 || FTask.DestMode == 1 || FTask.DestMode == 3
            || (FTask.DestMode == 2 && FTask.SourceDirs.size() <= 1));

    // Step 9: the run mode.
    const TSchedule schedule = FInputs.Slot ? FInputs.Slot->SchedProps : TSchedule();
    const TRunModeChoice mode
        = DecideRunMode(FRun.Nr, schedule, FInputs.SpecMode, TaskBackupMode(FTask), FRun.SyncOn);
    FRun.RunMode = mode.RunMode;
    FRun.ModeText = mode.ModeText;
    FRun.Rotation = mode.Rotation;
    FRun.FullRun = mode.FullRun;
    FRun.DiffCycle = mode.DiffCycle;
    FRun.Header = FRun.Title + (FRun.ActPwd.isEmpty() ? mode.Suffix : EncryptedSuffix(mode.Suffix));

    try {
        if (!HeaderAndGates())
            return brError;
        // The failure is kept and not handled at once, because the end part has to run either way
        // to delete the snapshot and close the FTP session. Only then is it reported. A failed run
        // returns before AfterEndPart, so it sends no mail and records no last backup.
        std::exception_ptr failure;
        try {
            CreateSnapshot();
            ConnectAndLoop();
        } catch (...) {
            failure = std::current_exception();
        }
        // The run's archive that is still open is discarded with the parts.
        FParts.reset();
        EndPart();
        if (failure) {
            UnexpectedError(ExceptionText(failure));
            return FResult;
        }
        return AfterEndPart();
    } catch (...) {
        const QString text = ExceptionText(std::current_exception());
        // Reached by an exception from the header, the end part or what follows it. The flag keeps
        // the end part from running a second time, for example when the exception came out of
        // EndPart itself.
        if (!FEndPartStarted) {
            try {
                FParts.reset();
                EndPart();
            } catch (...) {
            }
        }
        UnexpectedError(text);
        return FResult;
    }
}

void TBackupRun::UnexpectedError(const QString& text)
{
    // The parts go first, which discards an open archive. The display may raise as well; this is
    // swallowed so that the log line, the exit code and the statistics below are still done.
    FParts.reset();
    try {
        (void)ShowRunStatus(psError, _("Backup completed"), _("Unexpected error during backup"),
                            u" "_s, 0, 0, StatusFailColor, FRun.WaitValue);
    } catch (...) {
    }
    FLog.WriteToLog(1, ErrorLine + _("Unexpected error during backup") + u" ("_s + text + u')');
    SetExit(exRunErrors);
    // The run did not finish what it began: no success, and the statistics stay as they were.
    FResult = brError;
    RestoreDirCounters(FTask);
}

bool TBackupRun::AskEncryptionPassword()
{
    // The password stored with the task is used without a dialog. If it is empty, the user is
    // asked as if there were none.
    if (FTask.FixPassword)
        FRun.ActPwd = FTask.CryptPwd.toUtf8();
    if (!FRun.ActPwd.isEmpty())
        return true;
    const QString title = _("File encryption");
    const QString prompt
        = FWindow->TaskWindowVisible() ? title : FRun.Title + u"\n"_s + _("uses file encryption!");
    // An empty entry passes the loop whatever the minimum is, because it means something else: the
    // question below, whether to go on without encryption. With a minimum of 6, an entry of 4
    // characters brings the error message and the dialog again.
    const int minLength = FSettings.OtherSettings.MinPwdLength;
    QString pwd;
    for (;;) {
        pwd.clear();
        if (RunPasswordDialog(FInputs.PromptPos, title, prompt, false, pwd) != mrOk)
            return false;
        // The dialog's own rule: a password that is too short is not taken.
        if (pwd.isEmpty() || pwd.size() >= minLength)
            break;
        ErrorDialog(
            SafeFormat(_("The password must have at least %u characters!"), {unsigned(minLength)}));
    }
    // A yes returns true and leaves ActPwd empty, and Run then switches the encryption off. A no
    // cancels the run.
    if (pwd.isEmpty())
        return ConfirmDialog(_("No encryption password specified!\r\nContinue backup without "
                               "encryption?"));
    FRun.ActPwd = pwd.toUtf8();
    return true;
}

// ---- Log header and start-up gates

bool TBackupRun::HeaderAndGates()
{
    // InitMail has to come before the first call of Both, because it empties the collected lines.
    // Each gate that fails calls AbortRun and returns false, and Run then ends without the end
    // part: neither a snapshot nor an FTP client exists yet.
    const TDateTime start = FState.StartTime;
    FMail->InitMail(FTask.MailMode, start, _("Data backup"), FRun.Header);
    FLog.BeginLog(start, FRun.Header);
    WriteStartLines();
    Both(2, u"  "_s + _("Computer: ") + GetLocalComputerName());
    FLog.WriteToLog(1, u"  "_s + _("Method: ") + DestModeText(FTask.DestMode, FTask.MaxZipSize));
    if (FLog.CurrentLogMode() >= 2)
        WriteSettingLines();

    // The time slot of the command line.
    if (FTimeSlot.Mode == tmPrompt) {
        // The dialog writes the chosen period into FTimeSlot, which ConnectAndLoop hands to the
        // file selection later.
        if (!FWindow->SelectTimeSlot(FTimeSlot)) {
            FLog.WriteToLog(1, ErrorLine + _("Canceled by user"));
            AbortRun();
            return false;
        }
    } else if (FTimeSlot.Mode == tmError) {
        FLog.WriteToLog(1, ErrorLine + _("Invalid time slot from command line!"));
        AbortRun();
        return false;
    }

    // The progress display.
    TProgressOptions options = poBackup | poMinimize | poPause;
    if (FRun.Nr < 0)
        options |= poAction;
    if (FRun.Nr >= 1) {
        options |= poAutoTask;
        // With several slots that start at logon, only the last one offers the action after the
        // run. If slots 2 and 5 are logon slots, lastLogon is 5, and the run of slot 2 does not
        // get poAction. Index 0 of SlotStarts is slot 1, hence the + 1.
        int lastLogon = 0;
        for (int i = 0; i < int(FInputs.SlotStarts.size()); ++i)
            if (FInputs.SlotStarts[i] == asLogon)
                lastLogon = i + 1;
        if (lastLogon == FRun.Nr)
            options |= poAction;
    }
    QString caption = FRun.Header;
    if (const QString code = CallerShortCode(FInputs.StartedBy); !code.isEmpty())
        caption += u" - "_s + code;
    FProgress.ShowProgress(FWindow->Owner(), caption, _("Destination"), QString(), options,
                           FInputs.BuAction, FRun.WaitValue,
                           FTask.ClearDest || (FRun.SyncOn && FTask.SyncBefore));
    QCoreApplication::processEvents();
    // The negative wait values belong to the quiet modes, and their window is not pushed in front
    // of the user's work.
    if (!FWindow->TaskWindowVisible() && FRun.WaitValue >= 0 && FProgress.Window())
        FProgress.Window()->RaiseOnTop();
    if (!FWindow->DownTask())
        FWindow->LastAppToFront();

    // The destination text.
    const QString destText = FTask.BuFtp ? FTask.FtpPar.Directory : FTask.Destination;
    // The mode placeholder is filled in first, from the mode of this run, so DecideRunMode must
    // have been called. The external program, the snapshot display and the connection use the
    // result.
    FRun.BaseDest = ExpandPlaceholders(ExpandModePlaceholder(destText, FRun.RunMode),
                                       GetFirstSourceLabel(FTask), FTask.BackupCount);

    if (!RunProgramBefore()) {
        // The display ends here, its refresh too.
        (void)FProgress.Terminate();
        if (FProgress.Window())
            FProgress.Window()->CloseWindow();
        AbortRun();
        return false;
    }
    return true;
}

void TBackupRun::WriteStartLines()
{
    // Starts without a slot write the file name only at log mode 3 and leave it out of the mail. A
    // slot run puts it into both.
    if (FRun.Nr <= 0) {
        FLog.WriteToLog(3, u"  "_s + _("Filename:") + u' ' + FRun.TaskPath);
        if (const QString caller = StartedByText(FInputs.StartedBy); !caller.isEmpty())
            FLog.WriteToLog(1, u"  ->  "_s + caller);
        return;
    }
    Both(2, Blanks6 + _("Filename:") + u' ' + FRun.TaskPath);
    if (FInputs.Slot)
        FLog.WriteToLog(
            2, Blanks6 + _("Time schedule") + u": "_s + FInputs.Slot->GetStartRuleText(u"HH:mm"_s));
}

void TBackupRun::WriteSettingLines()
{
    // Each item is added with a leading ";", the form WriteItemList expects. The options of single
    // copied files are listed below DestMode 4 only.
    QString settings;
    if (FTask.DestMode < 4) {
        if (FTask.Compress) {
            settings += u';' + _("Compress files");
            if (FTask.CompressAsZip)
                settings += u' ' + _("as zip");
        }
        if (FTask.CopyAltStreams)
            settings += u';' + _("Copy alternate data streams");
        if (FTask.CopySummary)
            settings += u';' + _("Copy document summary");
        if (FTask.CopyPermissions)
            settings += u';' + _("Copy file permissions");
        if (FTask.CreationTime)
            settings += u';' + _("Copy creation time");
    }
    if (FTask.CopyNoAttributes)
        settings += u';' + _("Do not copy file attributes");
    // The password is asked for as well as the option, so a run continued without encryption does
    // not claim it in the log.
    if (FTask.Encrypt > 0 && !FRun.ActPwd.isEmpty())
        settings += u';' + _("Encrypt files");
    if (FTask.EncryptFilenames && !FRun.ActPwd.isEmpty())
        settings += u';' + _("Encrypt filenames");
    if (FTask.Verify)
        settings += u';' + _("Verify copied files");
    if (FTask.EmptyDirs)
        settings += u';' + _("Delete empty directories at destination");
    if (FTask.DeleteFile)
        settings += u';' + _("Delete source files after backup");
    WriteItemList(FLog, _("Settings: "), settings);

    QString options;
    if (FTask.SyncMode > 0)
        options += u';' + _("Synchronize") + u" - "_s + SyncModeText(FTask.SyncMode);
    if (FTask.BakFiles || FTask.SyncFiles) {
        options += u';' + _("Security backup of old file versions") + u": "_s;
        if (FTask.BakFiles)
            options += _("During backup");
        if (FTask.BakFiles && FTask.SyncFiles)
            options += _(" and ");
        if (FTask.SyncFiles)
            options += _("During synchronization");
    }
    if (FTask.MailMode != mmNone)
        options += u';' + _("Send mail after backup");
    const bool pre = ProgramSwitchedOn(FTask.BuPreCmd);
    const bool post = ProgramSwitchedOn(FTask.BuPostCmd);
    if (pre || post) {
        TExternalPrograms programs(TExtProgContext::FromTask(FTask, FRun.BaseDest), FLog,
                                   FProgress);
        const QString label = _("External programs: ");
        // The two programs are made into two items that line up. The label has 19 characters in
        // English, so when both are set, the second item starts with 19 blanks and stands under
        // the first program. With only one of them, its text follows the label directly.
        options += u';' + label;
        if (pre)
            options
                += SafeFormat(_("before Backup (%s)"),
                              {CommandLogText(FTask.BuPreCmd.Command, -2, FTask.CmdEnc, programs)});
        if (pre && post)
            options += u';' + QString(label.size(), u' ');
        if (post)
            options += SafeFormat(
                _("after Backup (%s)"),
                {CommandLogText(FTask.BuPostCmd.Command, -2, FTask.CmdEnc, programs)});
    }
    WriteItemList(FLog, _("Options:  "), options);
}

void TBackupRun::ProgramMailLine(int status, int code, const QString& command)
{
    // Only a rejected program adds its errorlevel. A status not listed here leaves no line in the
    // mail.
    switch (status) {
    case epSuccess:
        FMail->AddToMail(ProgramLine
                         + SafeFormat(_("External program was successful: %s"), {command}));
        break;
    case epFailed:
        FMail->AddToMail(ProgramLine + SafeFormat(_("Error executing:%s%s"), {u" "_s, command}));
        break;
    case epRejected:
        FMail->AddToMail(ProgramLine + SafeFormat(_("Error executing:%s%s"), {u" "_s, command})
                         + u" ("_s + SafeFormat(_("Returned errorlevel = %u"), {unsigned(code)})
                         + u')');
        break;
    case epNotFound:
        FMail->AddToMail(ProgramLine
                         + SafeFormat(_("External program not found:%s%s"), {u" "_s, command}));
        break;
    default:
        break;
    }
}

bool TBackupRun::RunProgramBefore()
{
    const TExternalProg& prog = FTask.BuPreCmd;
    if (!ProgramSwitchedOn(prog))
        return true;
    TExternalPrograms programs(TExtProgContext::FromTask(FTask, FRun.BaseDest), FLog, FProgress);
    const QString command = CommandLogText(prog.Command, -1, FTask.CmdEnc, programs);
    programs.ShowExternalProgram(_("External program before backup"), command);
    const TExtProgResult r = programs.RunExternalProgram(prog, FRun.InterAct, -1);
    ProgramMailLine(r.Status, r.Code, command);
    // A program that could not be found counts as failed for the status text, but does not stop
    // the backup. Only epFailed and epRejected do that, through the return value below.
    FRun.ProgramFailed = r.Status != epSuccess;
    FProgress.SetLockStatus(0);
    return r.Status != epFailed && r.Status != epRejected;
}

// Ends a run that was stopped at a gate, in place of EndPart and AfterEndPart: it writes the end
// line, sends the mail as an error report and sets the exit code. The time of the last backup
// stays as it was. A mail that fails is logged and changes nothing else.
void TBackupRun::AbortRun()
{
    if (FLog.CurrentLogMode() >= 3)
        FLog.WriteToLog();
    const TDateTime now = FClock();
    Both(1, RunLine + _("End") + u": "_s + TaskDateTimeText(now) + u" - "_s + FRun.Header);
    try {
        FMail->SendMail(FTask.MailMode, FTask.MailData, FState.StartTime, now, FRun.TaskPath,
                        _("Backup on "), _("Backup was canceled!"), _("Canceled by user"), true,
                        FRun.InterAct);
    } catch (const std::exception& e) {
        FLog.WriteToLog(
            1, ErrorLine + _("Sending mail") + u" ("_s + QString::fromUtf8(e.what()) + u')');
    }
    SetExit(exRunErrors);
}

void TBackupRun::CreateSnapshot()
{
    if (!FTask.UseVss)
        return;
    // One snapshot covers one drive, that of the first source folder. The list is not empty here,
    // because Run refuses a task without sources.
    FSnapshotDrive = ExtractFileDrive(FTask.SourceDirs.front()->SPath);
    const QString text
        = SafeFormat(_("Creating a Volume Shadow Copy for drive %s"), {FSnapshotDrive});
    Both(1, ProgramLine + text);
    FProgress.SetDestination(FRun.BaseDest);
    FProgress.SetPrompt(text);
    // The step bar runs without steps while the snapshot is made, as its duration is not known.
    // The style found here is put back below.
    const TNewProgressBarStyle style = FProgress.StepStyle();
    FProgress.SetStepStyle(npsContinuous);
    QString device;
    QStringList folders;
    for (const auto& entry : FTask.SourceDirs)
        folders << entry->SPath;
    FSnapshotMade = FSnapshots->CreateSnapshot(
        FSnapshotDrive, folders, [this](const QString& status) { FProgress.SetPrompt(status); },
        device, FSnapshotDoc);
    if (FSnapshotMade) {
        // Pairs the drive with its replacement: for drive "D:" the text is "D:=" followed by the
        // device name. The file selection gets it through ReplSourceDrv.
        FRun.ReplSourceDrv = FSnapshotDrive + u'=' + device;
        FLog.WriteToLog(
            1, ProgramLine + SafeFormat(_("Volume Shadow Copy was created: %s"), {device}));
    } else {
        // A failed snapshot does not end the run. The empty mapping makes the selection use the
        // source drive itself, and the error line is all that remains of it.
        FSnapshotDoc.clear();
        FRun.ReplSourceDrv.clear();
        Both(1,
             ErrorLine
                 + SafeFormat(_("Creating of Volume Shadow Copy for drive %s failed!"),
                              {FSnapshotDrive}));
    }
    // If the bar was already continuous before, it is set to normal, so it does not keep running
    // through the copy phase.
    FProgress.SetStepStyle(style == npsContinuous ? npsNormal : style);
}

// ---- Destination, loop and completion

void TBackupRun::ConnectAndLoop()
{
    // From here on the display's cancel and pause reach the copy supervisor and no longer just the
    // run's state.
    FParts = std::make_unique<TOwnedParts>(FTask, FState, FLog, FProgress, FSettings);
    TOwnedParts& parts = *FParts;
    if (FTask.BuFtp) {
        // Nobody can be asked in an unattended run: a certificate to confirm is refused.
        if (FRun.Prompting)
            FFtpFactory->ConfirmCert = [window = FWindow](const TCerticateInfo& info) {
                return window->ConfirmCertificate(info);
            };
        else
            FFtpFactory->ConfirmCert = [](const TCerticateInfo&) { return false; };
        // The client belongs to the run and not to the parts, because EndPart still has to
        // disconnect it after the parts are gone.
        FFtp = FFtpFactory->CreateFtp(FTask);
    }

    FRun.Counters = TRunCounters();
    TDestConnector connector(FTask, FState, FLog, FProgress, *FMail, parts.ConnectOps,
                             *FMainWindow);
    connector.SetFtp(FFtp.get());
    TDestConnectionParams params;
    params.BaseDest = FRun.BaseDest;
    params.BuDir = FInputs.BuDir;
    params.Nr = FRun.Nr;
    if (FRun.Nr >= 1 && FInputs.Slot)
        params.Schedule = FInputs.Slot->SchedProps;
    params.WaitValue = FRun.WaitValue;
    params.MediaPrompting = FRun.MediaPrompting;
    params.SpecMode = FInputs.SpecMode;
    params.FullRun = FRun.FullRun;
    params.DiffCycle = FRun.DiffCycle;
    params.BackupMode = TaskBackupMode(FTask);
    params.ModeText = FRun.ModeText;
    params.Title = FRun.Title;
    params.PromptPos = FInputs.PromptPos;
    params.FirstSourceLabel = GetFirstSourceLabel(FTask);
    // A destination that cannot be reached is no exception. The error text is kept and the method
    // returns; the end part then shows it and runs the program after the backup with the matching
    // status.
    FRun.Dest = connector.ConnectDestination(params);
    FRun.DestOk = FRun.Dest.Result == dcOK;
    FRun.ErrorText = FRun.Dest.ErrorText;
    if (!FRun.DestOk)
        return;

    // The loop's parts, with the destination's file system known now.
    parts.DestOps
        = std::make_unique<TDestFileOps>(DestOptionsOf(FTask, FSettings), FLog, FProgress);
    if (FFtp) {
        if (FEncryption) {
            // Each worker gets its own object of the run's password and key mode.
            TEncryption* model = FEncryption.get();
            // The lambda holds a bare pointer to the run's encryption object. The parts must
            // therefore go before FEncryption does, which Run ensures by resetting them before its
            // clean-up object is destroyed.
            parts.FtpEncryption = std::make_unique<TLentObject<TEncryption>>(
                [model] { return std::shared_ptr<TEncryption>(model->Clone()); });
        }
        parts.FtpScan = std::make_unique<TFtpDestination>(
            FTask, FState, FLog, FProgress, parts.Clock, parts.Supervisor, *FFtp,
            TFtpDestinationRun {.Encryption = parts.FtpEncryption.get(),
                                .CopyPriority = FInputs.CopyPriority});
        parts.FtpLinks = std::make_unique<TFtpLinkUpload>(*FFtp);
        // Has to exist before the archive destination below, which gets a pointer to it. Without
        // FTP that pointer is null.
        parts.FtpZip = std::make_unique<TFtpZipTransfers>(
            *FFtp, parts.Supervisor, parts.Clock, FTask.TaskBufferSize, FInputs.CopyPriority,
            FSettings.OtherSettings.MaxWaitTime);
    }
    if (FTask.DestMode >= 4) {
        parts.ResultServices = std::make_unique<TRunCopyResultServices>(*parts.DestOps, FFtp.get());
        parts.Result
            = std::make_unique<TCopyResult>(FTask, FState, FLog, FProgress, *parts.ResultServices);
        TZipRunValues values;
        // A name from the command line goes before the task's own pattern.
        values.ZipName = FInputs.ZipName.isEmpty() ? FTask.ZipName : FInputs.ZipName;
        values.MaxZipSize = FTask.MaxZipSize;
        values.CryptPwd = FRun.ActPwd;
        values.KeyMode = FRun.KeyMode;
        values.TaskBufferSize = FTask.TaskBufferSize;
        values.Priority = FInputs.CopyPriority;
        values.MaxWaitTime = FSettings.OtherSettings.MaxWaitTime;
        values.TempDir = GetProgramTempDir();
        parts.Zip = std::make_unique<TZipDestination>(FTask, values, FState, FLog, FProgress,
                                                      *parts.Result, *parts.DestOps,
                                                      parts.Supervisor, parts.FtpZip.get());
        parts.Zip->SetSaveFolder(FWindow->SaveFolder());
    }

    TSelectionRun selection;
    selection.CmdTmPeriod = FTimeSlot;
    selection.LastBackupTime = FTask.LastBackupTime;
    selection.ReplSourceDrv = FRun.ReplSourceDrv;
    selection.UseArch = FTask.UseArch;
    selection.OnlyArch = FTask.OnlyArch;
    selection.ClearDest = FTask.ClearDest;
    selection.DestMode = FTask.DestMode;
    // The context lends and does not own. Encryption, Zip and Ftp are null when the task does not
    // use them, so the loop has to test them first. The three further FTP helpers are filled in
    // below for FTP destinations only.
    TRunContext context {.Task = FTask,
                         .State = FState,
                         .Run = FRun,
                         .Log = FLog,
                         .Mail = *FMail,
                         .Progress = FProgress,
                         .MainWindow = *FMainWindow,
                         .Settings = FSettings,
                         .Clock = parts.Clock,
                         .Supervisor = parts.Supervisor,
                         .DestOps = *parts.DestOps,
                         .Locator = parts.Locator,
                         .Selection = selection,
                         .Encryption = FEncryption.get(),
                         .Zip = parts.Zip.get(),
                         .Ftp = FFtp.get()};
    if (FFtp) {
        // Made after the context because it is given the selection held there, the one the source
        // loop works with.
        parts.FtpSync = std::make_unique<TFtpDestSync>(FTask, FState, FLog, FProgress,
                                                       context.Selection, *FFtp, parts.Clock);
        context.FtpScan = parts.FtpScan.get();
        context.FtpLinks = parts.FtpLinks.get();
        context.FtpSync = parts.FtpSync.get();
    }
    FLoop.RunSourceLoop(context);
    Completion(parts);
}

void TBackupRun::Completion(TOwnedParts& parts)
{
    FLog.WriteErrorSummary();
    if (FLog.CurrentLogMode() >= 3)
        FLog.WriteToLog();
    // With DestMode 4 the archive is still open after the loop and is closed here. The time stamp
    // comes afterwards, because its step tests whether the destination folder is still empty.
    if (FTask.DestMode == 4)
        FinishRunArchive(parts);
    FinishTimeStamp(parts);
}

void TBackupRun::FinishRunArchive(TOwnedParts& parts)
{
    TZipDestination* zip = parts.Zip.get();
    TScanCounters& counters = FRun.Counters.Scan;
    if (FState.BuStatus != bsOK) {
        if (zip && zip->Archive()) {
            // The name is fetched while the archive is still open. The call below closes it with
            // false, as a failed one, and the message then still has a name to show.
            const QString shown = zip->NotCreatedName();
            (void)zip->FinishRunArchive(counters, false);
            FLog.WriteErrorToLog(u"B"_s,
                                 SafeFormat(_("Zip archive \"%s\" was not created!"), {shown}));
        }
    } else if (FRun.ZipWriterFailed) {
        FRun.ErrorText = _("Error writing to zip archive");
    } else if (zip && zip->Archive()) {
        // Copied before the archive is finished, since the error text for FTP needs the remote
        // name afterwards.
        const TArchivePlace place = zip->Place();
        TZipWrite& archive = *zip->Archive();
        // The snapshot's document goes only into an archive that has had no error so far. If
        // adding it fails, this is logged and the archive is finished all the same.
        if (FSnapshotMade && !FSnapshotDoc.isEmpty() && !archive.ErrorFlag()) {
            try {
                archive.AddFile(FSnapshotDoc, u"VssBackupDoc.xml"_s, true);
            } catch (const EZipError& e) {
                FLog.WriteErrorToLog(u"B"_s, FileErrorText(e.ZipError(), u"VssBackupDoc.xml"_s),
                                     e.SysErrorMsg(), QString());
            }
        }
        // An archive that stayed empty replaces no older one.
        if (FTask.EmptyDirs && !archive.ErrorFlag() && archive.IsEmpty()) {
            // Returns before the finishing step, so the archive is dropped and whatever older one
            // exists stays. This holds for tasks that delete empty folders; otherwise an empty
            // archive is finished like any other.
            zip->DiscardRunArchive();
            FRun.StatusLine = FRun.ErrorText;
            return;
        }
        if (!zip->FinishRunArchive(counters, FRun.Prompting))
            FRun.ErrorText = FState.BuFtp ? _("Error writing to FTP server: ") + place.RemoteName
                                          : _("Error writing to zip archive");
    }
    FRun.StatusLine = FRun.ErrorText;
}

void TBackupRun::FinishTimeStamp(TOwnedParts& parts)
{
    int& warnings = FRun.Counters.Scan.WarningCount;
    const QString& baseDir = FState.BaseDir;
    // An FTP destination gets at most its time stamp file. The return skips the rest, which works
    // on a folder of the file system.
    if (FState.BuFtp) {
        if (FFtp && (FTask.ClearDest || FTask.WriteTsFile))
            WriteFtpTimeStampLogged(*FFtp, FState.StartTime, FLog, warnings);
        return;
    }
    // A rotation run keeps its folder and stamp even when nothing was copied. In any other run an
    // empty folder loses its stamp, and the folder goes too if it differs from the connected path
    // or its name was built from a date.
    if (!FRun.Rotation && IsDestDirEmpty(baseDir)) {
        DeleteTimeStampLogged(baseDir, FLog, warnings);
        // A folder made for this run alone goes again when nothing went into it.
        if (!SameDirName(baseDir, FRun.Dest.Path) || HasDateTimePlaceholders(FTask.Destination))
            (void)XlRemoveDir(baseDir);
        return;
    }
    if (FRun.Rotation || FTask.ClearDest || FTask.WriteTsFile)
        WriteTimeStampLogged(baseDir, FState.StartTime, FLog, warnings);
    if (FSnapshotMade && !FSnapshotDoc.isEmpty() && FTask.DestMode != 4) {
        // Modes below 4 put the document into the last security folder if the run made one, else
        // into the base folder. DestMode 4 is left out, because there the document went into the
        // archive.
        const QString dir = FTask.DestMode == 5 || FRun.LastSecurityRoot.isEmpty()
            ? baseDir
            : FRun.LastSecurityRoot;
        try {
            parts.DestOps->CreateDestDir(dir, false);
            XlCopyFileBuffered(FSnapshotDoc, AddPath(dir, u"VssBackupDoc.xml"_s), -1, 0x10000);
        } catch (const EQvError& e) {
            FLog.WriteErrorToLog(u"B"_s, e.Message());
        }
    }
    // This must stay behind the writes above, because a new file in the folder changes the
    // folder's own time. A failure counts as a warning only.
    if (!SameDirName(FRun.LastDestFolder, baseDir) || FTask.DestMode == 2) {
        if (const int rc = SetDirWriteTime(baseDir, DateTimeToFileTime(FState.StartTime), false);
            rc != 0)
            FLog.WriteErrorToLog(
                2 + LogWarningFlag, u"B"_s,
                FileErrorText(rcTimeStampWarning, baseDir, TimeStampToStr(FState.StartTime)), rc);
    }
}

// ---- End part

void TBackupRun::EndPart()
{
    // Set before any work, so an exception from the steps below does not make Run start the end
    // part again.
    FEndPartStarted = true;
    const TScanCounters& c = FRun.Counters.Scan;

    // Step 4: the snapshot.
    if (FSnapshotMade) {
        FRun.ReplSourceDrv.clear();
        FLog.WriteToLog(
            1,
            ProgramLine
                + SafeFormat(_("Deleting Volume Shadow Copy for drive %s"), {FSnapshotDrive}));
        FSnapshots->DeleteSnapshot();
        FSnapshotMade = false;
    }
    // Step 5: the FTP session.
    if (FFtp)
        FFtp->Disconnect();

    // Steps 6 and 7.
    FEndTime = FClock();
    // The program after the backup needs the final status, but ResultDisplay sets it only later,
    // so it is worked out here in advance. A cancel goes first, then counted errors or warnings,
    // then an error text. The text counts only while the code is still 0, so a status like
    // exDestNotAvailable set during the connection is kept. One warning alone already gives
    // exRunErrors here.
    int endStatus = FExitStatus;
    if (FState.BuStatus != bsOK)
        endStatus = exCancelled;
    else if (c.ErrorCount + c.WarningCount > 0 || (endStatus == 0 && !FRun.ErrorText.isEmpty()))
        endStatus = exRunErrors;
    FWindow->RestoreApplication();
    Both(1, RunLine + _("End") + u": "_s + TaskDateTimeText(FEndTime) + u" - "_s + FRun.Header);

    // Step 8.
    RunProgramAfter(endStatus);

    // Step 9.
    SetThreadExecutionState(ES_CONTINUOUS);
    // This is the result when no final display is shown. Otherwise ResultDisplay replaces it with
    // what the user chose there.
    FProgressResult = ActionIndexToResult(FInputs.BuAction);

    // The order matters: ResultDisplay sets the status line and may turn FResult to brOK, and
    // ClosingLines writes that status line into the log and the summary for the mail.
    ResultDisplay();
    CloseNetwork();
    ClosingLines();
}

void TBackupRun::RunProgramAfter(int endStatus)
{
    const TExternalProg& prog = FTask.BuPostCmd;
    if (!ProgramSwitchedOn(prog))
        return;
    // The bits name cases in which the program is not to run. A good run is skipped only if
    // nothing was copied and PostNotIfIdle is set. An unreachable destination counts as cancelled,
    // and any other status falls under PostNotIfErrors.
    const int conditions = prog.ErrorLevel;
    bool runs = true;
    if (endStatus == exOK)
        runs = !((conditions & PostNotIfIdle) && FRun.Counters.Scan.CopyCount == 0);
    else if (endStatus == exDestNotAvailable || endStatus == exCancelled)
        runs = !(conditions & PostNotIfCanceled);
    else
        runs = !(conditions & PostNotIfErrors);
    if (!runs) {
        FLog.WriteToLog(1,
                        ProgramLine + _("External program after backup") + u' ' + _("was skipped")
                            + u" ["_s + QString::number(endStatus) + u']');
        return;
    }
    TExternalPrograms programs(TExtProgContext::FromTask(FTask, FRun.BaseDest), FLog, FProgress);
    // The command is shown with -1 in place of the status, as before the backup. The mail gets the
    // text built with the real status, except for a rejected program, whose line names its
    // errorlevel separately.
    const QString shown = CommandLogText(prog.Command, -1, FTask.CmdEnc, programs);
    programs.ShowExternalProgram(_("External program after backup"), shown);
    const TExtProgResult r = programs.RunExternalProgram(prog, FRun.InterAct, endStatus);
    ProgramMailLine(r.Status, r.Code,
                    r.Status == epRejected
                        ? shown
                        : CommandLogText(prog.Command, endStatus, FTask.CmdEnc, programs));
    // A failure of the program before the backup is kept, even if this one succeeds.
    FRun.ProgramFailed = FRun.ProgramFailed || r.Status != epSuccess;
    FProgress.SetLockStatus(0);
}

int TBackupRun::ShowRunStatus(TResultStatus mode, const QString& hint, const QString& status1,
                              const QString& status2, qint64 count, qint64 size, qint32 color,
                              int wait)
{
    // The total stays empty when the display was stopped or no count is given, as UnexpectedError
    // does by passing 0.
    QString total;
    if (count > 0 && !FProgress.Stopped())
        total = FSettings.ViewSettings.SizeProgress ? SizeToStr(size, false)
                                                    : FileCountText(int(count), false);
    FProgress.SetTotalAmount(total);
    const int result = FProgress.ShowStatus(mode, hint, status1, status2, color, wait);
    if (!FWindow->DownTask())
        FWindow->LastAppToFront();
    return result;
}

void TBackupRun::WriteBackupEvent(const QString& text)
{
    if (FMainWindow->EventLogEnabled())
        (void)WriteProgramEvent(EventBackupFailed, {text});
}

void TBackupRun::ResultDisplay()
{
    const TScanCounters& c = FRun.Counters.Scan;
    const QString copied = CopiedFilesText(c.CopyCount, c.FileCount, c.CopiedBytes, c.ByteCount);
    const int wait = FRun.WaitValue;
    // The cases are tried in order of weight: a cancelled run, then an error text, then counted
    // errors and warnings. The first two return early and leave FResult at brError.
    if (FState.BuStatus != bsOK) {
        if (FProgress.Window())
            FProgress.Window()->CloseWindow();
        QString text;
        if (FState.BuStatus == bsFull)
            text = _("Canceled because of full destination volume");
        else if (FState.BuStatus == bsBroken)
            text = _("FTP connection lost!");
        else
            text = _("Canceled by user");
        FRun.StatusLine = text;
        FMail->AddToMail(ErrorLine + text);
        SetExit(exCancelled);
        // With -1 nobody sees a display, so the event log gets the text instead and
        // FProgressResult keeps the action set in EndPart. The same rule holds for the error text
        // below.
        if (wait != -1)
            FProgressResult
                = ShowRunStatus(psCancel, _("Backup completed"), text + u" - "_s + copied, u" "_s,
                                c.FileCount, c.ByteCount, StatusFailColor, wait);
        else
            WriteBackupEvent(text);
        return;
    }
    const QString syncText
        = FRun.SyncErrors ? _("Warning: There were errors during synchronization!") : u" "_s;
    if (!FRun.ErrorText.isEmpty()) {
        if (FExitStatus == exOK)
            SetExit(exRunErrors);
        if (wait != -1)
            FProgressResult = ShowRunStatus(psError, _("Backup completed"), FRun.ErrorText,
                                            QString(), 0, 0, StatusFailColor, wait);
        else
            WriteBackupEvent(FRun.ErrorText);
        FRun.StatusLine = FRun.ErrorText;
        return;
    }
    if (c.ErrorCount + c.WarningCount == 0) {
        QString text = copied;
        if (FRun.SyncOn && FRun.Counters.SyncDeleted > 0)
            text += u" ("_s
                + CountText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"),
                            FRun.Counters.SyncDeleted, true)
                + u')';
        // A run without errors goes through the display for every wait value, -1 included.
        FProgressResult = ShowRunStatus(psOK, _("Backup completed"), text, syncText, c.FileCount,
                                        c.ByteCount, StatusOkColor, wait);
        FRun.ErrorText = _("OK");
    } else {
        if (c.ErrorCount == 0) {
            FRun.ErrorText
                = CountText(QString(), _("1 warning"), _("%u warnings"), c.WarningCount, true)
                + _(" during backup");
        } else {
            FRun.ErrorText = CountText(QString(), _("1 error"), _("%u errors"), c.ErrorCount, true)
                + _(" during backup");
            if (c.FailedBytes >= 1)
                FRun.ErrorText += u" ("_s + SizeToStr(c.FailedBytes, false) + u')';
            // Counted errors set the exit code only if no other one was set before. Warnings alone
            // leave it as it is.
            if (FExitStatus == exOK)
                SetExit(exRunErrors);
        }
        if (wait == -1) {
            WriteBackupEvent(FRun.ErrorText);
            FProgressResult = FProgress.Terminate();
        } else {
            FProgressResult
                = ShowRunStatus(c.ErrorCount > 0 ? psError : psWarning, _("Backup completed"),
                                FRun.ErrorText + u" - "_s + copied, syncText, c.FileCount,
                                c.ByteCount, StatusFailColor, wait);
        }
    }
    // Reached also with counted errors or warnings: the run got to its end, so AfterEndPart keeps
    // the new statistics and records the time of the last backup.
    FResult = brOK;
    FRun.StatusLine = FRun.ErrorText;
}

void TBackupRun::CloseNetwork()
{
    QString share;
    QString user;
    // 0 means that a connection was ended and a positive value is an error code; a negative one
    // writes nothing. The numbers in the texts are positions in the list, so "%1:s" takes the user
    // and "%0:s" the share, whatever order a translation uses.
    const int rc = DisconnectNetPath(share, user);
    if (rc == 0)
        FLog.WriteToLog(1,
                        RunLine
                            + SafeFormat(_("Connection as \"%1:s\" to \"%0:s\" was terminated"),
                                         {share, user}));
    else if (rc > 0)
        FLog.WriteToLog(
            1,
            ErrorLine
                + SafeFormat(_("Error on terminating the connection as \"%1:s\" to \"%0:s\": %2:s"),
                             {share, user, SystemErrorText(quint32(rc))}));
}

void TBackupRun::ClosingLines()
{
    const TScanCounters& c = FRun.Counters.Scan;
    // Times are counted in days: a difference of 0.001 gives 86400 ms. If the clock was set back
    // during the run the difference is negative, and 0 is shown.
    const qint64 msecs
        = std::max<qint64>(0, std::llround((FEndTime - FState.StartTime) * MSecsPerDay));
    const QString head = u"  "_s + _("Status: ");
    const QString indent(head.size(), u' ');
    QStringList lines;
    lines << head + FRun.StatusLine + u" - "_s + _("Elapsed time: ")
            + TRunProgress::ElapsedTimeText(msecs);
    lines << indent + _("Backup: ")
            + CopiedFilesText(c.CopyCount, c.FileCount, c.CopiedBytes, c.ByteCount);
    if (FRun.SyncOn)
        lines << indent + _("Synchronization: ")
                + CountText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"),
                            FRun.Counters.SyncDeleted, true);
    for (const QString& line : lines)
        FLog.WriteToLog(1, line);
    // The same lines go into the mail as its summary, so they are kept for AfterEndPart.
    FSummary = lines.join(u"\r\n"_s);
}

TBuResult TBackupRun::AfterEndPart()
{
    // Step 13: the log, when the user asked for it in the final display.
    if (FProgressResult & srShowLog) {
        // The log is flushed before the window opens, so that lines still in the buffer can be
        // seen in it.
        if (FLog.CurrentLogMode() != 0) {
            FLog.FlushLogFile(1);
            FWindow->ShowLog();
        } else {
            InfoDialog(_("No log available!"));
        }
    }
    // Step 14: the action after the run.
    QString action;
    // srShowLog is a bit that can come along with an action, so it is masked out before the
    // comparison. Only the announcement is written here; the action itself goes back to the caller
    // in the result.
    switch (FProgressResult & ~srShowLog) {
    case srShutdown:
        action = _("The system will be shut down!");
        break;
    case srLogOff:
        action = _("The user will be logged off!");
        break;
    case srStandby:
        action = _("The system will enter the standby state!");
        break;
    case srHibernate:
        action = _("The system will enter the hibernate state!");
        break;
    default:
        break;
    }
    if (!action.isEmpty())
        Both(1, RunLine + action);

    // Step 15: the last-backup data.
    if (FResult == brError) {
        RestoreDirCounters(FTask);
    } else {
        // Only a run that got to its end moves the time of the last backup. After a cancelled or
        // failed one the old time stays valid for the next selection.
        FTask.RunStartTime = FState.StartTime;
        if (FRun.Nr >= 1 && FInputs.Slot) {
            TAutoTask& slot = *FInputs.Slot;
            // The step just done becomes the last one of the rotation. A slot without steps keeps
            // its value.
            if (slot.SchedProps.StepMode >= 1)
                slot.SchedProps.LastZyk = slot.SchedProps.AktZyk;
            slot.LastTime = FState.StartTime;
            if (slot.TaskPath == FRun.TaskPath)
                FWindow->ShowLastBackup(FState.StartTime);
        } else {
            FWindow->ShowLastBackup(FState.StartTime);
        }
    }

    // Step 16.
    if (FRun.ProgramFailed)
        FRun.StatusLine += u" ("_s + _("External program failed") + u')';

    // Step 17: the mail report never changes the result.
    const TScanCounters& c = FRun.Counters.Scan;
    // The status line may now carry the note about a failed external program. The log's closing
    // lines do not have it, because EndPart wrote them earlier.
    try {
        FMail->SendMail(FTask.MailMode, FTask.MailData, FState.StartTime, FEndTime, FRun.TaskPath,
                        _("Backup on "), FSummary, u"  "_s + _("Status: ") + FRun.StatusLine,
                        c.ErrorCount >= 1 || FResult == brError, FRun.InterAct);
    } catch (const std::exception& e) {
        FLog.WriteToLog(
            1, ErrorLine + _("Sending mail") + u" ("_s + QString::fromUtf8(e.what()) + u')');
    }
    // A run that was cancelled or ended by an error text is no success, also when nobody saw
    // its final display; a chosen action or a repeat still counts.
    const TBuResult result = StatusResultToBuResult(FProgressResult);
    // For example, a cancelled quiet run whose result maps to brOK returns brError, because
    // ResultDisplay never set FResult to brOK.
    return result == brOK && FResult == brError ? brError : result;
}

} // namespace qv
