/*
 * Carries out what is to happen to the computer after a run. Ending the session takes two steps:
 * the methods here only note the wish in DownTask and LogOffMode, and DoShutdown, called at
 * program end, acts on them. Standby and hibernation happen at once through DoSuspend, which reads
 * SuspendMode, so that field must be set first.
 */
#include "shell/EndActions.h"

#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/QvUtils.h"
#include "base/WinUtils.h"
#include "platform/Gettext.h"
#include "platform/WinApiUtils.h"
#include "platform/WinError.h"

namespace qv {

TEndActions::TEndActions(TEndActionHost& host, TEndActionDisplay& display)
    : FHost(host)
    , FDisplay(display)
{
}

void TEndActions::PerformAction(TBuResult result)
{
    switch (result) {
    case brShutdown:
        DoEndProg(dmShutdown);
        break;
    case brLogOff:
        DoEndProg(dmLogOff);
        break;
    case brStandby:
        DoStandby();
        break;
    case brHibernate:
        DoHibernate();
        break;
    case brOK:
    case brError:
    case brWait:
    case brRepeat:
        break;
    }
}

void TEndActions::DoEndProg(TDownMode mode)
{
    FHost.CloseBackupForm();
    // Set before the backups run and whatever they return; only a stop takes it back below.
    DownTask = true;
    LogOffMode = mode;
    FHost.SaveToIni();
    FHost.RunSessionEndBackups(BuThPr, InterActiveMode);
    // Read after the backups, since a stop may arrive while they run. The program still ends, but
    // DoShutdown then finds DownTask false and leaves the computer on.
    if (Stopped)
        DownTask = false;
    EndProgram();
}

void TEndActions::DoStandby()
{
    SuspendMode = smStandby;
    DoSuspend();
}

void TEndActions::DoHibernate()
{
    SuspendMode = smHibernate;
    DoSuspend();
}

bool TEndActions::EndProgWithBackup(TDownMode mode)
{
    LogOffMode = mode;
    FHost.SaveToIni();
    // Failure and stop are kept apart: if the backups return brOK but Stopped is set, the result
    // is true while DownTask stays false. The program is not ended here; that is left to the
    // caller.
    const bool done = FHost.RunSessionEndBackups(BuThPr, InterActiveMode) != brError;
    DownTask = done && !Stopped;
    return done;
}

bool TEndActions::SuspendWithBackup(TSuspendMode mode)
{
    SuspendMode = mode;
    FHost.SaveToIni();
    const TBuResult result = FHost.RunSessionEndBackups(BuThPr, InterActiveMode);
    // Unlike the end of the session, sleep follows failed backups too, but not a stop.
    if (Stopped)
        return false;
    DoSuspend();
    // Tells of the backups only; a refused suspend is reported by DoSuspend and does not change
    // this value.
    return result != brError;
}

void TEndActions::DoEndProgNoBackup(TDownMode mode)
{
    FHost.CloseBackupForm();
    DownTask = true;
    LogOffMode = mode;
    EndProgram();
}

bool TEndActions::DoSuspend()
{
    // Any mode but smHibernate asks for standby.
    if (SuspendComputer(SuspendMode == smHibernate))
        return true;
    ReportFailure(_("Error on suspending system!\r\n%s"), EventSuspendFailed);
    return false;
}

bool TEndActions::DoShutdown()
{
    // dmNone asks for nothing: without this check it would fall to the log off below.
    if (!DownTask || LogOffMode == dmNone)
        return false;
    // Idle off only when nobody else works on the machine; sessions that cannot be counted may
    // be in use.
    if (LogOffMode == dmIdleOff && CountUserSessions() != 0)
        return false;
    bool done = false;
    switch (LogOffMode) {
    case dmShutdown:
    case dmIdleOff:
    case dmRestart:
        // Shutdown and idle off take the same path; the second argument is true for dmRestart
        // alone.
        done = ForceShutdownSystem(QString(), LogOffMode == dmRestart, SHTDN_REASON_FLAG_PLANNED);
        break;
    case dmPowerOff:
        done = ShutdownSystem(QString(), EWX_POWEROFF | EWX_FORCEIFHUNG, SHTDN_REASON_FLAG_PLANNED);
        break;
    case dmHybrid:
        done = ShutdownSystem(QString(), EWX_HYBRID_SHUTDOWN | EWX_SHUTDOWN | EWX_FORCEIFHUNG,
                              SHTDN_REASON_FLAG_PLANNED);
        break;
    // dmNone cannot get here, as it returned at the top; the label only completes the switch.
    case dmLogOff:
    case dmNone:
        done = ShutdownSystem(QString(), EWX_LOGOFF | EWX_FORCEIFHUNG, SHTDN_REASON_FLAG_PLANNED);
        break;
    }
    // A refusal is reported, whereas the early returns above give false silently because nothing
    // was tried.
    if (!done)
        ReportFailure(_("Error on shutting down or logging off!\r\n%s"), EventShutdownFailed);
    return done;
}

bool TEndActions::LockScreen()
{
    return LockWorkStation();
}

void TEndActions::EndProgram()
{
    // Cleared before the host closes the window, as closing would otherwise only hide it and the
    // program would go on.
    GoStandby = false;
    FHost.EndProgram(false);
}

void TEndActions::ReportFailure(const QString& fmt, quint32 eventId)
{
    // The login service only says that it refused or could not be reached.
    const QString text = SystemErrorText(ERROR_ACCESS_DENIED);
    // The box and the event are independent: a run that shows no boxes can still leave an event.
    // The box comes first and waits, so the event is written after the user has closed it.
    if (ShowsErrors(InterActiveMode))
        FDisplay.ShowError(SafeFormat(fmt, {text}));
    if (EventSourceRegistered)
        WriteProgramEvent(eventId, {text});
}

} // namespace qv
