#include "engine/BackupJob.h"

#include "engine/EngineServices.h"

namespace qv {

namespace {

// The run as the entry calls it: with the archive name the entry made for this run.
class TPreparedRun : public TBackupRunner
{
public:
    TPreparedRun(TBackupRun& run, const TRunState& prepared, const TBackupRunInputs& inputs)
        : FRun(run)
        , FPrepared(prepared)
        , FInputs(inputs)
    {
    }

    TBuResult RunBackupTask(int nr, const QString& taskPath, TInteraction interAct) override
    {
        TBackupRunInputs inputs = FInputs;
        inputs.ZipName = FPrepared.ZipName;
        FRun.SetInputs(std::move(inputs));
        return FRun.RunBackupTask(nr, taskPath, interAct);
    }

private:
    TBackupRun& FRun;
    const TRunState& FPrepared;
    const TBackupRunInputs& FInputs;
};

TRunProgress& OwnOrGiven(std::unique_ptr<TRunProgress>& own, TRunProgress* given,
                         TMainWindowServices& mainWindow)
{
    if (given)
        return *given;
    own = std::make_unique<TRunProgress>(mainWindow);
    return *own;
}

} // namespace

TBackupJob::TBackupJob(TMainWindowServices& mainWindow, TJobInputs inputs,
                       TRunProgress* progress)
    : FMainWindow(mainWindow)
    , FInputs(std::move(inputs))
    , FLog(mainWindow)
    , FProgress(OwnOrGiven(FOwnProgress, progress, mainWindow))
    , FRun({.Task = FTask,
            .Log = FLog,
            .Progress = FProgress,
            .MainWindow = mainWindow,
            .Settings = ProgramSettings,
            .Loop = FLoop},
           FInputs.Run)
    , FPrepared(std::make_unique<TPreparedRun>(FRun, FEntryState, FInputs.Run))
    , FEntry(FTask, FLog, *FPrepared, FEntryState, mainWindow, ProgramSettings)
{
    FEntry.CmdZip = FInputs.CmdZip;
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
