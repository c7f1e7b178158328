#include "maintenance/VerifyEntries.h"

#include "base/ExitStatus.h"
#include "base/QvUtils.h"
#include "maintenance/VerifySetup.h"
#include "platform/Gettext.h"
#include "restore/RestoreSetup.h"
#include "shell/MainProgram.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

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
    if (FSetup) {
        FSetup->SetRuns(nullptr);
        FSetup->SetScheduler(nullptr);
    }
}

TVerifySetup& TVerifyEntries::Dialog()
{
    if (!FSetup) {
        if (Factory)
            FWindow = Factory->MakeVerifyWindow(FHost);
        if (FWindow) {
            FSetup = &FWindow->WindowSetup();
        } else {
            FOwnSetup = std::make_unique<TVerifySetup>();
            FSetup = FOwnSetup.get();
        }
        FSetup->SetHost(&FHost);
        FSetup->SetRuns(&FRuns);
        FSetup->SetScheduler(FScheduler);
        FSetup->Init(SettingsFile.isEmpty() ? IniName : SettingsFile);
    }
    return *FSetup;
}

TBuResult TVerifyEntries::RunVerifyTask(const QString& TaskFile, int PMode, int WtDel,
                                        int SelAction, TInteraction IaMode)
{
    try {
        return Dialog().StartVerify(TaskFile, PMode, WtDel, SelAction, IaMode);
    } catch (const std::exception& e) {
        // What escaped the run (its task or log file) ends it as failed, never the caller.
        WriteProgramLog(u"*** "_s + _("Unexpected error during verification") + u" ("_s
                        + QString::fromUtf8(e.what()) + u')');
        FHost.SetExitCode(exRunErrors);
        return brError;
    }
}

QString TVerifyEntries::VerifyBackupDir(const QString& BuTask, const QString& Source,
                                        const QString& Base, const QString& Dest,
                                        const QString& DriveId, int DestMode, bool UnComp)
{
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
    if (FSetup)
        FSetup->ResetPosition();
}

void TVerifyEntries::SaveVerifySettings()
{
    if (!FSetup)
        return;
    FSetup->SaveToIni();
    FSetup->IniName.clear();
}

TVerifyToolEntries::TVerifyToolEntries(TVerifyEntries& verify, TToolEntries& next)
    : FVerify(verify)
    , FNext(next)
{
}

TBuResult TVerifyToolEntries::RunTask(TMainPage kind, const QString& taskFile, int wait,
                                      int selAction, TInteraction iaMode)
{
    if (kind != mpVerify)
        return FNext.RunTask(kind, taskFile, wait, selAction, iaMode);
    // The program's log mode for verify runs.
    return FVerify.RunVerifyTask(taskFile, TestLogMode(8), wait, selAction, iaMode);
}

QString TVerifyToolEntries::NewTask(TMainPage kind, const QString& buTask)
{
    if (kind != mpVerify)
        return FNext.NewTask(kind, buTask);
    return FVerify.NewVerifyTask(buTask);
}

QString TVerifyToolEntries::EditTask(TMainPage kind, const QString& taskFile)
{
    if (kind != mpVerify)
        return FNext.EditTask(kind, taskFile);
    return FVerify.EditVerifyTask(taskFile);
}

void TVerifyToolEntries::ResetPositions()
{
    FNext.ResetPositions();
    FVerify.ResetVerifyDialogPosition();
}

void TVerifyToolEntries::SaveSettings()
{
    FNext.SaveSettings();
    FVerify.SaveVerifySettings();
}

} // namespace qv
