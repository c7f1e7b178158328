/*
 * Serves requests to run, create or edit cleanup tasks by passing them to the logic of one dialog,
 * TCleanupSetup. Entries that need the dialog go through Dialog(), which makes it on first use and
 * connects it to the host, the runs and the scheduler. Resetting the position and saving the
 * settings act only on a dialog that already exists. TCleanupToolEntries offers the same entries
 * to the program's chain of tools.
 */
#include "maintenance/CleanupEntries.h"

#include "base/ExitStatus.h"
#include "base/QvUtils.h"
#include "maintenance/CleanupRuns.h"
#include "maintenance/CleanupSetup.h"
#include "platform/Gettext.h"
#include "restore/RestoreSetup.h"
#include "shell/MainProgram.h"

using namespace Qt::StringLiterals;

namespace qv {

namespace {

TCleanupWindowFactory* Factory = nullptr;

} // namespace

void SetCleanupWindowFactory(TCleanupWindowFactory* factory)
{
    Factory = factory;
}

TCleanupWindowFactory* CleanupWindowFactory()
{
    return Factory;
}

TCleanupEntries::TCleanupEntries(TRestoreHost& host, TCleanupRuns& runs, TToolScheduler* scheduler)
    : FHost(host)
    , FRuns(runs)
    , FScheduler(scheduler)
{
}

TCleanupEntries::~TCleanupEntries()
{
    // This body runs before FDialog is destroyed, so the setup no longer points to the runs or the
    // scheduler while it is torn down.
    if (TCleanupSetup* setup = FDialog.Setup()) {
        setup->SetRuns(nullptr);
        setup->SetScheduler(nullptr);
    }
}

TCleanupSetup& TCleanupEntries::Dialog()
{
    // Factory is read when the dialog is made, not when the entries are constructed, so it may be
    // installed in between.
    return FDialog.Get([this] { return Factory ? Factory->MakeCleanupWindow(FHost) : nullptr; },
                       [this](TCleanupSetup& setup) {
                           setup.SetHost(&FHost);
                           setup.SetRuns(&FRuns);
                           setup.SetScheduler(FScheduler);
                           // Init comes last, when the services are in place. SettingsFile has an
                           // effect only if it is set before the first entry that needs the
                           // dialog.
                           setup.Init(SettingsFile.isEmpty() ? IniName : SettingsFile);
                       });
}

TBuResult TCleanupEntries::RunCleanupTask(const QString& TaskFile, int WtDel, int SelAction,
                                          TInteraction IaMode)
{
    // Dialog() is called inside the lambda, so that making the dialog on first use also runs under
    // RunToolEntry.
    return RunToolEntry(FHost, _("Unexpected error during cleanup"),
                        [&] { return Dialog().StartClean(TaskFile, WtDel, SelAction, IaMode); });
}

QString TCleanupEntries::NewCleanupTask(const QString& BuTask)
{
    return Dialog().CleanUpNew(BuTask);
}

QString TCleanupEntries::EditCleanupTask(const QString& CleanFile)
{
    return Dialog().CleanupTask(CleanFile);
}

QString TCleanupEntries::CleanupBackupDir(const QString& dir, const QString& driveId)
{
    return Dialog().CleanupDir(dir, driveId);
}

QString TCleanupEntries::CleanupBackupFtp(const TFtpParams& ftpParams, const QString& driveId)
{
    return Dialog().CleanupFtp(ftpParams, driveId);
}

void TCleanupEntries::ResetCleanupDialogPosition()
{
    if (TCleanupSetup* setup = FDialog.Setup())
        setup->ResetPosition();
}

void TCleanupEntries::SaveCleanupDialogSettings()
{
    TCleanupSetup* setup = FDialog.Setup();
    if (!setup)
        return;
    setup->SaveToIni();
    // Cleared only after SaveToIni, which still needs the name; without it the dialog's end has no
    // file to write to.
    setup->IniName.clear();
}

// Holds cleanup by reference, so the entries must outlive this object.
TCleanupToolEntries::TCleanupToolEntries(TCleanupEntries& cleanup, TToolEntries& next)
    : TChainedToolEntries(mpCleanup, &next)
    , FCleanup(cleanup)
{
}

TBuResult TCleanupToolEntries::RunOwnTask(const QString& taskFile, int wait, int selAction,
                                          TInteraction iaMode)
{
    return FCleanup.RunCleanupTask(taskFile, wait, selAction, iaMode);
}

QString TCleanupToolEntries::NewOwnTask(const QString& buTask)
{
    return FCleanup.NewCleanupTask(buTask);
}

QString TCleanupToolEntries::EditOwnTask(const QString& taskFile)
{
    return FCleanup.EditCleanupTask(taskFile);
}

void TCleanupToolEntries::ResetOwnPosition()
{
    FCleanup.ResetCleanupDialogPosition();
}

void TCleanupToolEntries::SaveOwnSettings()
{
    FCleanup.SaveCleanupDialogSettings();
}

} // namespace qv
