#include "maintenance/CleanupEntries.h"

#include "base/ExitStatus.h"
#include "base/QvUtils.h"
#include "maintenance/CleanupRuns.h"
#include "maintenance/CleanupSetup.h"
#include "platform/Gettext.h"
#include "restore/RestoreSetup.h"
#include "shell/MainProgram.h"

#include <exception>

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
    if (FSetup) {
        FSetup->SetRuns(nullptr);
        FSetup->SetScheduler(nullptr);
    }
}

TCleanupSetup& TCleanupEntries::Dialog()
{
    if (!FSetup) {
        if (Factory)
            FWindow = Factory->MakeCleanupWindow(FHost);
        if (FWindow) {
            FSetup = &FWindow->WindowSetup();
        } else {
            FOwnSetup = std::make_unique<TCleanupSetup>();
            FSetup = FOwnSetup.get();
        }
        FSetup->SetHost(&FHost);
        FSetup->SetRuns(&FRuns);
        FSetup->SetScheduler(FScheduler);
        FSetup->Init(SettingsFile.isEmpty() ? IniName : SettingsFile);
    }
    return *FSetup;
}

TBuResult TCleanupEntries::RunCleanupTask(const QString& TaskFile, int WtDel, int SelAction,
                                          TInteraction IaMode)
{
    try {
        return Dialog().StartClean(TaskFile, WtDel, SelAction, IaMode);
    } catch (const std::exception& e) {
        // What escaped the run (its task or log file) ends it as failed, never the caller.
        WriteProgramLog(u"*** "_s + _("Unexpected error during cleanup") + u" ("_s
                        + QString::fromUtf8(e.what()) + u')');
        FHost.SetExitCode(exRunErrors);
        return brError;
    }
}

QString TCleanupEntries::NewCleanupTask(const QString& BuTask)
{
    return Dialog().CleanUpNew(BuTask);
}

QString TCleanupEntries::EditCleanupTask(const QString& CleanFile)
{
    return Dialog().CleanupTask(CleanFile);
}

QString TCleanupEntries::CleanupBackupDir(const QString& Dir, const QString& DriveId)
{
    return Dialog().CleanupDir(Dir, DriveId);
}

QString TCleanupEntries::CleanupBackupFtp(const TFtpParams& FtpParams, const QString& DriveId)
{
    return Dialog().CleanupFtp(FtpParams, DriveId);
}

void TCleanupEntries::ResetCleanupDialogPosition()
{
    if (FSetup)
        FSetup->ResetPosition();
}

void TCleanupEntries::SaveCleanupDialogSettings()
{
    if (!FSetup)
        return;
    FSetup->SaveToIni();
    FSetup->IniName.clear();
}

TCleanupToolEntries::TCleanupToolEntries(TCleanupEntries& cleanup, TToolEntries& next)
    : FCleanup(cleanup)
    , FNext(next)
{
}

TBuResult TCleanupToolEntries::RunTask(TMainPage kind, const QString& taskFile, int wait,
                                       int selAction, TInteraction iaMode)
{
    if (kind != mpCleanup)
        return FNext.RunTask(kind, taskFile, wait, selAction, iaMode);
    return FCleanup.RunCleanupTask(taskFile, wait, selAction, iaMode);
}

QString TCleanupToolEntries::NewTask(TMainPage kind, const QString& buTask)
{
    if (kind != mpCleanup)
        return FNext.NewTask(kind, buTask);
    return FCleanup.NewCleanupTask(buTask);
}

QString TCleanupToolEntries::EditTask(TMainPage kind, const QString& taskFile)
{
    if (kind != mpCleanup)
        return FNext.EditTask(kind, taskFile);
    return FCleanup.EditCleanupTask(taskFile);
}

void TCleanupToolEntries::ResetPositions()
{
    FNext.ResetPositions();
    FCleanup.ResetCleanupDialogPosition();
}

void TCleanupToolEntries::SaveSettings()
{
    FNext.SaveSettings();
    FCleanup.SaveCleanupDialogSettings();
}

} // namespace qv
