/*
 * Assembles the objects of a backup run around one task, log and progress, then runs a task file
 * with them. The constructor passes these shared objects by reference to FRun and FEntry, and
 * RunTaskFile fills in the task's command-line values before FEntry starts.
 */
#include "engine/BackupJob.h"

#include "engine/EngineServices.h"

namespace qv {

namespace {

// A progress object is created only when none was given; own must then live as long as the
// returned reference is used.
TRunProgress& OwnOrGiven(std::unique_ptr<TRunProgress>& own, TRunProgress* given,
                         TMainWindowServices& mainWindow)
{
    if (given)
        return *given;
    own = std::make_unique<TRunProgress>(mainWindow);
    return *own;
}

} // namespace

// Later members use earlier ones, so FInputs, FOwnProgress and FMail must be initialized before
// their users. Without a Mailer, FRun receives a null Mail.
TBackupJob::TBackupJob(TMainWindowServices& mainWindow, TJobInputs inputs, TRunProgress* progress)
    : FInputs(std::move(inputs))
    , FLog(mainWindow)
    , FProgress(OwnOrGiven(FOwnProgress, progress, mainWindow))
    , FMail(FInputs.Mailer ? std::make_unique<TMailReport>(*FInputs.Mailer, FLog, ProgramSettings,
                                                           FInputs.MailStatus)
                           : nullptr)
    , FRun({.Task = FTask,
            .Log = FLog,
            .Progress = FProgress,
            .MainWindow = mainWindow,
            .Settings = ProgramSettings,
            .Loop = FLoop,
            .Mail = FMail.get(),
            .Snapshots = FInputs.Snapshots},
           FInputs.Run)
    , FEntry(FTask, FLog, FRun, mainWindow, ProgramSettings)
{
    FEntry.CmdZip = FInputs.CmdZip;
    FEntry.SlotTaskNames = FInputs.SlotTaskNames;
}

TBackupJob::~TBackupJob() = default;

TBuResult TBackupJob::RunTaskFile(int nr, TInteraction interAct, const QString& taskPath)
{
    // The command line's replacements hold for this run only and are never stored.
    FTask.ReplSourceDir = FInputs.ReplSourceDir;
    FTask.CmdAccount = FInputs.CmdAccount;
    FTask.CmdPassword = FInputs.CmdPassword;
    return FEntry.DoBackupJob(nr, interAct, FInputs.Priority, taskPath);
}

} // namespace qv
