/*
 * Leads restore requests to a single setup window that is made on first use. TRestoreToolEntries
 * forwards program control's calls to TRestoreEntries, which passes them to the window's logic.
 * Running, creating or editing a task makes the window if need be, so the factory and SettingsFile
 * must be set before the first such call.
 */
#include "restore/RestoreEntries.h"

#include "base/ExitStatus.h"
#include "base/QvUtils.h"
#include "platform/Gettext.h"
#include "restore/RestoreSetup.h"
#include "shell/MainProgram.h"

using namespace Qt::StringLiterals;

namespace qv {

namespace {

TRestoreWindowFactory* Factory = nullptr;

} // namespace

void SetRestoreWindowFactory(TRestoreWindowFactory* factory)
{
    Factory = factory;
}

TRestoreWindowFactory* RestoreWindowFactory()
{
    return Factory;
}

TRestoreEntries::TRestoreEntries(TRestoreHost& host, TRestoreRuns& runs)
    : FHost(host)
    , FRuns(runs)
{
}

// The body runs while FWindow still exists, so the setup lets go of the runs before it is
// destroyed.
TRestoreEntries::~TRestoreEntries()
{
    if (TRestoreSetup* setup = FWindow.Setup())
        setup->SetRuns(nullptr);
}

TRestoreSetup& TRestoreEntries::Window()
{
    return FWindow.Get([this] { return Factory ? Factory->MakeRestoreWindow(FHost) : nullptr; },
                       [this](TRestoreSetup& setup) {
                           setup.SetHost(&FHost);
                           setup.SetRuns(&FRuns);
                           // Init comes after the host and runs are set; an empty SettingsFile
                           // falls back to the global IniName.
                           setup.Init(SettingsFile.isEmpty() ? IniName : SettingsFile);
                       });
}

TBuResult TRestoreEntries::RunRestoreTask(const QString& TaskFile, int WtDel, int SelAction,
                                          TInteraction IaMode)
{
    // Window() is called inside the lambda, so making the window on first use runs under
    // RunToolEntry too.
    return RunToolEntry(FHost, _("Unexpected error during restore"),
                        [&] { return Window().StartRestore(TaskFile, WtDel, SelAction, IaMode); });
}

QString TRestoreEntries::NewRestoreTask(const QString& BuTask)
{
    return Window().RestoreDir(BuTask);
}

QString TRestoreEntries::EditRestoreTask(const QString& RestFile)
{
    return Window().RestoreTask(RestFile);
}

void TRestoreEntries::ResetRestoreDialogPosition()
{
    if (TRestoreSetup* setup = FWindow.Setup())
        setup->ResetPosition();
}

void TRestoreEntries::SaveRestoreDialogSettings()
{
    // Setup() instead of Window(): saving must not create a window just to write its settings.
    TRestoreSetup* setup = FWindow.Setup();
    if (!setup)
        return;
    setup->SaveToIni();
    // Cleared only after the save, which comes first because the empty name keeps the window's end
    // from writing again.
    setup->IniName.clear();
}

TRestoreToolEntries::TRestoreToolEntries(TRestoreEntries& restore)
    : TChainedToolEntries(mpRestore, nullptr)
    , FRestore(restore)
{
}

TBuResult TRestoreToolEntries::RunOwnTask(const QString& taskFile, int wait, int selAction,
                                          TInteraction iaMode)
{
    // The wait value arrives in StartRestore as WtDel.
    return FRestore.RunRestoreTask(taskFile, wait, selAction, iaMode);
}

QString TRestoreToolEntries::NewOwnTask(const QString& buTask)
{
    return FRestore.NewRestoreTask(buTask);
}

QString TRestoreToolEntries::EditOwnTask(const QString& taskFile)
{
    return FRestore.EditRestoreTask(taskFile);
}

void TRestoreToolEntries::ResetOwnPosition()
{
    FRestore.ResetRestoreDialogPosition();
}

void TRestoreToolEntries::SaveOwnSettings()
{
    FRestore.SaveRestoreDialogSettings();
}

} // namespace qv
