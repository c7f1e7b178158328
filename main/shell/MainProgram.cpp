#include "shell/MainProgram.h"

#include "base/ExitStatus.h"
#include "shell/RunTasks.h"

namespace qv {

namespace {

std::unique_ptr<TShellServices> OwnServices(TShellServices* given)
{
    return given ? nullptr : std::make_unique<TShellServices>();
}

} // namespace

TMainProgram::TMainProgram(TMainProgramEnvironment env)
    : FView(env.View)
    , FServices(env.Services)
    , FOwnServices(OwnServices(env.Services))
    , FOwnJobs(env.Jobs ? nullptr : MakeProgramJobRunner(*this))
    , FJobs(env.Jobs ? env.Jobs : FOwnJobs.get())
    , FClock(std::move(env.Clock))
    , FArguments(std::move(env.Arguments))
    , Cmd(InitialCommandLine(env.IsBatch))
    , IsBatch(env.IsBatch)
    , LogonTime(env.LogonTime)
    , EndActions(*this, *this)
    , Cycle(AutoTasks, *FJobs)
{
    if (!FServices)
        FServices = FOwnServices.get();
    if (LogonTime == 0)
        LogonTime = Now();
    for (int i = 0; i < AutoTaskSlots; ++i)
        AutoTasks.push_back(std::make_unique<TAutoTask>(QString()));
    tmStart.setSingleShot(false);
    tmSchedule.setInterval(10000);
    // A handler never lets an exception out into the event loop: it is logged, the exit status
    // says the run had errors, and the program goes on with what comes next.
    auto guarded = [this](void (TMainProgram::*handler)()) {
        return [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); };
    };
    connect(&tmStart, &QTimer::timeout, this, guarded(&TMainProgram::tmStartTimer));
    connect(&tmSchedule, &QTimer::timeout, this, guarded(&TMainProgram::tmScheduleTimer));
    connect(&tmResume, &QTimer::timeout, this, guarded(&TMainProgram::tmResumeTimer));
}

TMainProgram::~TMainProgram()
{
    if (!FDestroyed)
        Destroy();
}

TDateTime TMainProgram::Now() const
{
    return FClock ? FClock() : qv::Now();
}

void TMainProgram::RunGuarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception&) {
        SetExitCode(exRunErrors, FailedTask);
    } catch (...) {
        SetExitCode(exRunErrors, FailedTask);
    }
}

void TMainProgram::Create() { }

void TMainProgram::InitProgram() { }

void TMainProgram::Destroy()
{
    FDestroyed = true;
}

int TMainProgram::GetEndAction() const
{
    return 0;
}

void TMainProgram::CopyDataReceived(int /*flag*/, const QString& /*fileName*/) { }

void TMainProgram::OpenTaskFile(const QString& /*fileName*/) { }

void TMainProgram::EndProgram(bool standby)
{
    EndActions.GoStandby = standby;
    View().CloseMainWindow();
}

bool TMainProgram::LoadFromIni(const QString& /*iniName*/)
{
    return false;
}

void TMainProgram::SaveToIni() { }

void TMainProgram::SaveScheduleState(int /*index*/) { }

void TMainProgram::SaveDefaultTask() { }

void TMainProgram::SaveLastError() { }

int TMainProgram::ExitStatus() const
{
    return LastExitStatus;
}

void TMainProgram::SetExitCode(int code, int nr)
{
    TMainWindowServices::SetExitCode(code, nr);
}

void TMainProgram::SetProgressInfo(const QString& /*taskName*/, int /*percentage*/) { }

void TMainProgram::StartIconAnimate(QChar /*series*/) { }

void TMainProgram::StopIconAnimate(bool /*isBackup*/) { }

void TMainProgram::CloseBackupForm() { }

TBuResult TMainProgram::RunSessionEndBackups(TThreadPriority priority, TInteraction interAct)
{
    return RunBackups(QString(), 2, priority, interAct);
}

void TMainProgram::ShowError(const QString& /*msg*/) { }

std::unique_ptr<TJobRunner> MakeProgramJobRunner(TMainProgram& /*program*/)
{
    return nullptr;
}

// --- the least behaviour of the parts that come later

QString TShellServices::EditBackupTask(const QString& /*taskName*/)
{
    return QString();
}

QString TShellServices::GetDefaultTask()
{
    return QString();
}

TBuResult TShellServices::RunToolTasks(TMainPage /*kind*/, const QString& /*tasks*/,
                                       int /*action*/, TInteraction /*interAct*/)
{
    return brError;
}

int TShellServices::OpenToolTask(const QString& /*taskName*/)
{
    return 4;
}

void TShellServices::ShowLog(const QString& /*logName*/, bool /*modal*/) { }

void TShellServices::DeleteOldLogFiles() { }

void TShellServices::WeeklyUpdateCheck() { }

bool TShellServices::UpdateCheckBusy() const
{
    return false;
}

void TShellServices::CancelUpdateCheck() { }

void TShellServices::ImportSettings(bool /*withPreferences*/) { }

void TShellServices::ShowPreferences(int /*page*/) { }

void TShellServices::ShowTrayIcon(const QString& /*iconName*/, const QString& /*tip*/,
                                  const QString& /*balloon*/)
{
}

void TShellServices::ShowBalloon(const QString& /*text*/) { }

void TShellServices::RemoveTrayIcon() { }

void TShellServices::BuildTaskMenu() { }

} // namespace qv
