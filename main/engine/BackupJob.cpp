#include "engine/BackupJob.h"

#include "engine/EngineServices.h"

namespace qv {

namespace {

// The run as the entry calls it: the archive name the entry made for the next run becomes the
// run's input, the other inputs stay those of the command line.
class TPreparedRun : public TBackupRunner
{
public:
    TPreparedRun(TBackupRun& run, const TBackupRunInputs& inputs)
        : FRun(run)
        , FInputs(inputs)
    {
    }

    void PrepareRun(const QString& zipName, QThread::Priority copyPriority) override
    {
        FZipName = zipName;
        FRun.PrepareRun(zipName, copyPriority);
    }

    TBuResult RunBackupTask(int nr, const QString& taskPath, TInteraction interAct) override
    {
        TBackupRunInputs inputs = FInputs;
        inputs.ZipName = FZipName;
        FRun.SetInputs(std::move(inputs));
        return FRun.RunBackupTask(nr, taskPath, interAct);
    }

private:
    TBackupRun& FRun;
    const TBackupRunInputs& FInputs;
    QString FZipName;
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

TBackupJob::TBackupJob(TMainWindowServices& mainWindow, TJobInputs inputs, TRunProgress* progress)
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
    , FPrepared(std::make_unique<TPreparedRun>(FRun, FInputs.Run))
    , FEntry(FTask, FLog, *FPrepared, mainWindow, ProgramSettings)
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
