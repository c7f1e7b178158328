#include "restore/RestoreEntries.h"

#include "base/ExitStatus.h"
#include "base/QvUtils.h"
#include "platform/Gettext.h"
#include "restore/RestoreSetup.h"
#include "shell/MainProgram.h"

#include <exception>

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

TRestoreEntries::~TRestoreEntries()
{
    if (FSetup)
        FSetup->SetRuns(nullptr);
}

TRestoreSetup& TRestoreEntries::Window()
{
    if (!FSetup) {
        if (Factory)
            FWindow = Factory->MakeRestoreWindow(FHost);
        if (FWindow) {
            FSetup = &FWindow->WindowSetup();
        } else {
            FOwnSetup = std::make_unique<TRestoreSetup>();
            FSetup = FOwnSetup.get();
        }
        FSetup->SetHost(&FHost);
        FSetup->SetRuns(&FRuns);
        FSetup->Init(SettingsFile.isEmpty() ? IniName : SettingsFile);
    }
    return *FSetup;
}

TBuResult TRestoreEntries::RunRestoreTask(const QString& TaskFile, int WtDel, int SelAction,
                                          TInteraction IaMode)
{
    try {
        return Window().StartRestore(TaskFile, WtDel, SelAction, IaMode);
    } catch (const std::exception& e) {
        // What escaped the run (its task or log file) ends it as failed, never the caller.
        WriteProgramLog(u"*** "_s + _("Unexpected error during restore") + u" ("_s
                        + QString::fromUtf8(e.what()) + u')');
        FHost.SetExitCode(exRunErrors);
        return brError;
    }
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
    if (FSetup)
        FSetup->ResetPosition();
}

void TRestoreEntries::SaveRestoreDialogSettings()
{
    if (!FSetup)
        return;
    FSetup->SaveToIni();
    FSetup->IniName.clear();
}

TRestoreToolEntries::TRestoreToolEntries(TRestoreEntries& restore)
    : FRestore(restore)
{
}

TBuResult TRestoreToolEntries::RunTask(TMainPage kind, const QString& taskFile, int wait,
                                       int selAction, TInteraction iaMode)
{
    if (kind != mpRestore)
        return TToolEntries::RunTask(kind, taskFile, wait, selAction, iaMode);
    return FRestore.RunRestoreTask(taskFile, wait, selAction, iaMode);
}

QString TRestoreToolEntries::NewTask(TMainPage kind, const QString& buTask)
{
    if (kind != mpRestore)
        return TToolEntries::NewTask(kind, buTask);
    return FRestore.NewRestoreTask(buTask);
}

QString TRestoreToolEntries::EditTask(TMainPage kind, const QString& taskFile)
{
    if (kind != mpRestore)
        return TToolEntries::EditTask(kind, taskFile);
    return FRestore.EditRestoreTask(taskFile);
}

void TRestoreToolEntries::ResetPositions()
{
    TToolEntries::ResetPositions();
    FRestore.ResetRestoreDialogPosition();
}

void TRestoreToolEntries::SaveSettings()
{
    TToolEntries::SaveSettings();
    FRestore.SaveRestoreDialogSettings();
}

} // namespace qv
