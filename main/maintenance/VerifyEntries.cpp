/*
 * Routes each verification request to one dialog logic object that is made on demand and then
 * kept. Program control's calls arrive at the tool entries, which hand them to the verify entries;
 * those that run, create or edit something go through Dialog(), which makes and wires the logic on
 * first use. Resetting the position and saving only look at what already exists. The window
 * factory is shared by the whole program and has to be installed before the first such request.
 */
#include "maintenance/VerifyEntries.h"

#include "base/ExitStatus.h"
#include "base/QvUtils.h"
#include "maintenance/VerifySetup.h"
#include "platform/Gettext.h"
#include "restore/RestoreSetup.h"
#include "shell/MainProgram.h"

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Read only while a dialog is being made, so a change here does not touch one that exists.
TVerifyWindowFactory* Factory = nullptr;

} // namespace

void SetVerifyWindowFactory(TVerifyWindowFactory* factory)
{
    Factory = factory;
}

TVerifyWindowFactory* VerifyWindowFactory()
{
    return Factory;
}

TVerifyEntries::TVerifyEntries(TRestoreHost& host, TVerifyRuns& runs, TToolScheduler* scheduler)
    : FHost(host)
    , FRuns(runs)
    , FScheduler(scheduler)
{
}

TVerifyEntries::~TVerifyEntries()
{
    // This body runs before the member FDialog is destroyed, so the dialog's own end no longer
    // finds the runs or the scheduler.
    if (TVerifySetup* setup = FDialog.Setup()) {
        setup->SetRuns(nullptr);
        setup->SetScheduler(nullptr);
    }
}

TVerifySetup& TVerifyEntries::Dialog()
{
    return FDialog.Get([this] { return Factory ? Factory->MakeVerifyWindow(FHost) : nullptr; },
                       [this](TVerifySetup& setup) {
                           setup.SetHost(&FHost);
                           setup.SetRuns(&FRuns);
                           setup.SetScheduler(FScheduler);
                           // Comes last, with host, runs and scheduler already set. SettingsFile
                           // must be filled before the first entry, as a later change is not read.
                           setup.Init(SettingsFile.isEmpty() ? IniName : SettingsFile);
                       });
}

TBuResult TVerifyEntries::RunVerifyTask(const QString& TaskFile, int PMode, int WtDel,
                                        int SelAction, TInteraction IaMode)
{
    // Dialog() is called inside the lambda so that making the dialog on first use is covered by
    // RunToolEntry too.
    return RunToolEntry(FHost, _("Unexpected error during verification"), [&] {
        return Dialog().StartVerify(TaskFile, PMode, WtDel, SelAction, IaMode);
    });
}

QString TVerifyEntries::VerifyBackupDir(const QString& BuTask, const QString& Source,
                                        const QString& Base, const QString& Dest,
                                        const QString& DriveId, int DestMode, bool UnComp)
{
    // Not wrapped in RunToolEntry: an exception leaves through this call to the caller.
    return Dialog().VerifyDir(BuTask, Source, Base, Dest, DriveId, DestMode, UnComp);
}

QString TVerifyEntries::VerifyBackupFtp(const TFtpParams& FtpParams, const QString& BuTask,
                                        const QString& Dest, const QString& DriveId)
{
    return Dialog().VerifyFTP(FtpParams, BuTask, Dest, DriveId);
}

QString TVerifyEntries::NewVerifyTask(const QString& BuTask)
{
    return Dialog().VerifyNew(BuTask);
}

QString TVerifyEntries::EditVerifyTask(const QString& VerFile)
{
    return Dialog().VerifyTask(VerFile);
}

void TVerifyEntries::ResetVerifyDialogPosition()
{
    // Asks the slot directly, so a reset does not make a dialog just to move it.
    if (TVerifySetup* setup = FDialog.Setup())
        setup->ResetPosition();
}

void TVerifyEntries::SaveVerifySettings()
{
    TVerifySetup* setup = FDialog.Setup();
    if (!setup)
        return;
    setup->SaveToIni();
    // Must follow the save, which still needs the name; with it empty the dialog's end has no file
    // to write to.
    setup->IniName.clear();
}

TVerifyToolEntries::TVerifyToolEntries(TVerifyEntries& verify, TToolEntries& next)
    : TChainedToolEntries(mpVerify, &next)
    , FVerify(verify)
{
}

// The log mode goes in as PMode and wait as WtDel; both are int, so the compiler would not notice
// a swap.
TBuResult TVerifyToolEntries::RunOwnTask(const QString& taskFile, int wait, int selAction,
                                         TInteraction iaMode)
{
    // The program's log mode for verify runs.
    return FVerify.RunVerifyTask(taskFile, TestLogMode(8), wait, selAction, iaMode);
}

QString TVerifyToolEntries::NewOwnTask(const QString& buTask)
{
    return FVerify.NewVerifyTask(buTask);
}

QString TVerifyToolEntries::EditOwnTask(const QString& taskFile)
{
    return FVerify.EditVerifyTask(taskFile);
}

void TVerifyToolEntries::ResetOwnPosition()
{
    FVerify.ResetVerifyDialogPosition();
}

void TVerifyToolEntries::SaveOwnSettings()
{
    FVerify.SaveVerifySettings();
}

} // namespace qv
