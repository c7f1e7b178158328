// The program control's answers to what happens around it while it waits in the notification
// area: clicks on the icon, the end of the session, sleep and resume, drives that come and go,
// and the application becoming active, inactive, minimised or restored.
#include "shell/MainProgram.h"

#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "engine/RunProgress.h"
#include "platform/DeviceWatch.h"
#include "platform/Gettext.h"
#include "platform/LogindSignals.h"
#include "platform/PlatformDefs.h"
#include "platform/WinApiUtils.h"
#include "shell/AutoSlots.h"
#include "shell/StartUp.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// How soon a session end that found the program busy looks again whether it is idle.
constexpr int IdleRetryMs = 500;

// Started for backups of the command line that end the program without an end action: the
// icon only shows their progress.
bool BatchWithoutEndAction()
{
    return (StartFlags & sfBatch) && !(StartFlags & sfEndAction);
}

bool ProgressShown(const TMainProgram& program)
{
    return program.Progress && program.Progress->Window()
        && program.Progress->Window()->IsVisible();
}

// What the end of the session is called in the messages.
QString SessionEndWord(TDownMode mode)
{
    switch (mode) {
    case dmPowerOff:
    case dmShutdown:
    case dmHybrid:
        return _("shutdown");
    case dmRestart:
        return _("restart");
    case dmNone:
    case dmLogOff:
    case dmIdleOff:
        break;
    }
    return _("logoff");
}

// What the desktop shows while the program holds up the session's end.
QString SessionEndReason(const QString& word)
{
    return SafeFormat(_("is interrupting %s process to perform backups!\r\nThe %s will be "
                        "continued automatically afterwards!"),
                      {word, word});
}

void TrayLeftClick(TMainProgram& program)
{
    TMainWindowView& view = program.View();
    if (IsQuietMode(program.Cmd.InterActiveMode)) {
        if (program.Progress)
            program.Progress->ToggleWindow();
        return;
    }
    if (program.Progress && program.Progress->Minimized)
        view.RestoreApplication();
    // While a slot runs or an end action waits, the click shows that run and nothing else.
    if (program.TaskActive || program.EndActions.DownTask) {
        if (program.Progress)
            program.Progress->BringToFront();
        return;
    }
    if (view.IsMainWindowVisible()) {
        const bool progressActive = ProgressShown(program) && program.Progress->IsActive;
        if (view.IsMainWindowActive() && program.Config.SysTray && !view.IsModalFormOpen()
            && !progressActive)
            program.EndProgram(true);
        else
            view.BringToFront();
        return;
    }
    if (BatchWithoutEndAction())
        return;
    // The schedule window brings the program to the front when it closes; one that is open
    // already comes to the front with it.
    if (program.ScheduleInfoOpen)
        view.BringToFront();
    else
        program.ShowScheduleInfo();
}

void TrayRightClick(TMainProgram& program, QPoint pos)
{
    TMainWindowView& view = program.View();
    if (IsQuietMode(program.Cmd.InterActiveMode)) {
        if (program.Progress)
            program.Progress->ToggleWindow();
        return;
    }
    if (program.TaskActive || program.EndActions.DownTask) {
        if (program.Progress)
            program.Progress->BringToFront();
        return;
    }
    if (!view.AnyProgramWindowVisible()) {
        if (!BatchWithoutEndAction())
            view.ShowTrayMenu(pos);
        return;
    }
    if (!view.IsMessageBoxVisible()
        && ConfirmDialogAt(
            pos, ProgramTitle() + LineBreak + _("Reset program windows to default position?")))
        program.ResetWindowPlacement(3);
    view.RestoreApplication();
    view.BringToFront();
}

} // namespace

void TMainProgram::TrayIconClick(bool rightButton, QPoint pos)
{
    RunGuarded([&] {
        if (rightButton)
            TrayRightClick(*this, pos);
        else
            TrayLeftClick(*this);
    });
}

void TMainProgram::ShowScheduleInfo()
{
    if (ScheduleInfoOpen)
        return;
    RunGuarded([this] {
        ScheduleInfoOpen = true;
        struct TClosed
        {
            bool& Open;
            ~TClosed() { Open = false; }
        } closed {ScheduleInfoOpen};
        const int answer = View().ShowScheduleInfo(ProgramTitleText(4), GetSchedulesAsText(*this));
        if (answer == mrYes && !View().IsMainWindowVisible())
            View().ShowMainWindow(mpBackup);
        View().BringToFront();
    });
}

bool TMainProgram::QueryEndSession(bool logoff, QString& reason)
{
    bool mayEnd = true;
    RunGuarded([&] {
        if (!LogOffActive || CanEndSession)
            return;
        mayEnd = false;
        // Asked again while this end is delayed already: the backups run once, and the end
        // action chosen first stays.
        if (IdleBackupPending || IdleBackupRunning) {
            reason = SessionEndReason(SessionEndWord(EndActions.LogOffMode));
            return;
        }
        IdleBackupPending = true;
        EndActions.DownTask = true;
        View().CloseAllWindows();
        TDownMode mode = dmLogOff;
        if (!logoff) {
            const TQvShutdownSettings& settings = ProgramSettings.ShutdownSettings;
            mode = settings.DownMode;
            // A hybrid shutdown would keep the locked session for the next start.
            if (mode == dmHybrid && settings.LockComputer)
                mode = dmShutdown;
        }
        EndActions.LogOffMode = mode;
        const QString word = SessionEndWord(mode);
        reason = SessionEndReason(word);
        ShutdownDelayHeld = SetShutdownBlockReason(0, reason);
        if (EventSourceRegistered)
            (void)WriteProgramEvent(EventSessionEnd, {word});
    });
    return mayEnd;
}

void TMainProgram::CommitDataRequest(const std::function<bool()>& allowsInteraction,
                                     const std::function<void()>& cancel)
{
    RunGuarded([&] {
        if (!LogOffActive || CanEndSession)
            return;
        if (!allowsInteraction()) {
            // The end cannot be called off: what the slots have reached is kept at least, and
            // the backups catch up at the next logon when the slots ask for missed runs.
            SaveToIni();
            SaveLastError();
            return;
        }
        QString reason;
        if (QueryEndSession(true, reason))
            return;
        cancel();
        QTimer::singleShot(0, this, [this] { ApplicationIdle(); });
    });
}

void TMainProgram::ApplicationIdle()
{
    if (!IdleBackupPending || FDestroyed)
        return;
    // Idle means no run going and no window waiting for an answer; the session's backups never
    // start inside another run.
    if (FRunsGoing > 0 || TaskActive || View().IsModalFormOpen()) {
        QTimer::singleShot(IdleRetryMs, this, [this] { ApplicationIdle(); });
        return;
    }
    IdleBackupPending = false;
    // Until the program ends, also during the delay after the backups, the end is under way.
    IdleBackupRunning = true;
    // A failure of the backups must not keep the session from ending: it was asked for.
    RunGuarded([this] {
        View().BringToFront();
        if (ProgramSettings.ShutdownSettings.LockComputer)
            (void)EndActions.LockScreen();
        (void)RunLogoffBackups(EndActions.BuThPr, EndActions.InterActiveMode);
    });
    RunGuarded([this] {
        const int delay = ProgramSettings.ShutdownSettings.ShutdownDelay;
        if (delay > 0)
            WaitProcessing(delay * 1000);
    });
    IdleBackupRunning = false;
    CanEndSession = true;
    (void)ClearShutdownBlockReason(0);
    ShutdownDelayHeld = false;
    EndProgram(false);
}

TBuResult TMainProgram::RunLogoffBackups(TThreadPriority priority, TInteraction mode)
{
    const TBuResult result = RunSessionEndBackups(priority, mode);
    SaveLastError();
    return result;
}

void TMainProgram::PrepareForSleep(bool start)
{
    RunGuarded([this, start] {
        SleepAnnounced = start;
        if (start) {
            tmSchedule.stop();
            tmResume.stop();
        } else {
            tmResume.setInterval(qMax(0, ProgramSettings.StartSettings.StartupDelay) * 1000);
            tmResume.start();
        }
        // Held for sleep only until the schedule timer stopped.
        UpdateShutdownDelay();
    });
}

void TMainProgram::PrepareForShutdown(bool start)
{
    RunGuarded([this, start] {
        ShutdownAnnounced = start;
        if (start && WatchesShutdown && LogOffActive && !CanEndSession && !IdleBackupPending
            && !IdleBackupRunning) {
            // No time to run the slots: their state stays as it is, and those that ask for
            // missed runs catch up at the next logon.
            WriteProgramLog(_("The computer shuts down: the backups due at logoff did not run."));
            SaveToIni();
            SaveLastError();
            if (EventSourceRegistered)
                (void)WriteProgramEvent(EventSessionEnd, {SessionEndWord(dmShutdown)});
        }
        UpdateShutdownDelay();
    });
}

void TMainProgram::DevicesChanged()
{
    RunGuarded([this] {
        if (View().IsMainWindowVisible())
            View().RebuildTaskSummary();
    });
}

void TMainProgram::ApplicationActivated()
{
    RunGuarded([this] {
        if (!View().IsMainWindowVisible())
            View().RestoreApplication();
        // The desktop has already raised the window the user chose; only the display of a run
        // that holds no question stays in front of it.
        if (!View().IsModalFormOpen() && ProgressShown(*this) && Progress->LockStatus() == 0)
            Progress->BringToFront();
    });
}

void TMainProgram::ApplicationDeactivated()
{
    RunGuarded([this] { Services().EditorDeactivated(); });
}

void TMainProgram::ApplicationMinimized()
{
    AppMinimized = true;
    if (Progress)
        Progress->AutoUpdate = false;
}

void TMainProgram::ApplicationRestored()
{
    RunGuarded([this] {
        AppMinimized = false;
        View().RestoreApplication();
        if (Progress) {
            // Only a run that refreshes its display takes it up again; a final status keeps
            // waiting without.
            Progress->AutoUpdate = Progress->InRun() && !Progress->Waiting()
                && (Progress->Refreshing() || Progress->Paused());
            Progress->BringToFront();
        }
    });
}

void TMainProgram::UpdateShutdownDelay()
{
    // During the session's end the inhibitor carries its reason and is released by the idle
    // step itself.
    if (IdleBackupPending || IdleBackupRunning)
        return;
    const bool wanted = WatchesShutdown && LogOffActive && !CanEndSession && !FDestroyed
        && !SleepAnnounced && !ShutdownAnnounced;
    if (wanted == ShutdownDelayHeld)
        return;
    if (wanted) {
        ShutdownDelayHeld = SetShutdownBlockReason(
            0, _("saves the state of the automatic backups due at logoff or shutdown"));
    } else {
        (void)ClearShutdownBlockReason(0);
        ShutdownDelayHeld = false;
    }
}

void TMainProgram::ConnectSessionEvents(TLogindSignals* logind, TDeviceWatch* devices)
{
    if (logind && logind->Connected()) {
        connect(logind, &TLogindSignals::PrepareForSleep, this,
                [this](bool start) { PrepareForSleep(start); });
        connect(logind, &TLogindSignals::PrepareForShutdown, this,
                [this](bool start) { PrepareForShutdown(start); });
        // Only the instance that keeps the slots waits for the session's end; a batch run or a
        // parallel child would write the settings over those of the waiting program.
        WatchesShutdown = Cmd.QvInstance == 0 && !(StartFlags & sfBatch);
        UpdateShutdownDelay();
    }
    if (devices)
        connect(devices, &TDeviceWatch::DevicesChanged, this, [this] { DevicesChanged(); });
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // The manager waits for the answer: the request is answered inside the signal.
    connect(
        app, &QGuiApplication::commitDataRequest, this,
        [this](QSessionManager& manager) {
            bool interacting = false;
            CommitDataRequest([&] { return interacting = manager.allowsInteraction(); },
                              [&] { manager.cancel(); });
            if (interacting)
                manager.release();
        },
        Qt::DirectConnection);
    connect(app, &QGuiApplication::applicationStateChanged, this,
            [this, previous = Qt::ApplicationInactive](Qt::ApplicationState state) mutable {
                if (state == Qt::ApplicationActive && previous != Qt::ApplicationActive)
                    ApplicationActivated();
                else if (state != Qt::ApplicationActive && previous == Qt::ApplicationActive)
                    ApplicationDeactivated();
                previous = state;
            });
}

} // namespace qv
