// The actions after a run: ending the computer's session when the program ends (shut down, power
// off, restart, log off, idle off), standby and hibernation, locking the screen. The main window
// reaches them through TEndActions; what they need of the window goes through TEndActionHost,
// what they show through TEndActionDisplay.
#pragma once

#include "base/BuConsts.h"
#include "files/CopyThread.h"

#include <QString>

namespace qv {

// What the end actions need of the main window.
class TEndActionHost
{
public:
    virtual ~TEndActionHost() = default;

    // Closes the backup-task window when it is shown.
    virtual void CloseBackupForm() = 0;
    // Saves the program settings.
    virtual void SaveToIni() = 0;
    // Runs the automatic-backup slots that run at logoff; their combined result.
    virtual TBuResult RunSessionEndBackups(TThreadPriority priority, TInteraction interAct) = 0;
    // Closes the main window; with DownTask set the program ends and DoShutdown follows.
    virtual void EndProgram(bool standby) = 0;
};

// What the end actions show.
class TEndActionDisplay
{
public:
    virtual ~TEndActionDisplay() = default;

    // An error box that waits for the user.
    virtual void ShowError(const QString& msg) = 0;
};

class TEndActions
{
public:
    TEndActions(TEndActionHost& host, TEndActionDisplay& display);

    // brShutdown and brLogOff end the program with that end action, brStandby and brHibernate
    // suspend; every other result does nothing.
    void PerformAction(TBuResult result);
    // The session-end backups, then the program ends and Mode is performed.
    void DoEndProg(TDownMode mode);
    void DoStandby();
    void DoHibernate();
    // The session-end backups; true when they did not fail, and the caller may end the program:
    // DownTask is then set for Mode, unless the program was told to stop meanwhile.
    bool EndProgWithBackup(TDownMode mode);
    // The session-end backups, then standby or hibernation whatever they gave; true when they
    // did not fail.
    bool SuspendWithBackup(TSuspendMode mode);
    // The program ends and Mode is performed, without settings saved or backups run.
    void DoEndProgNoBackup(TDownMode mode);
    // Standby or hibernation by SuspendMode; a refusal is reported. The program goes on after
    // the computer wakes up.
    bool DoSuspend();
    // At program end: performs LogOffMode when DownTask is set (idle off only while no other
    // user session has processes); a refusal is reported. False when nothing was performed.
    bool DoShutdown();
    // Locks the screen of the program's session; false when that was not possible.
    bool LockScreen();

    // An end action of the computer is performed when the program ends.
    bool DownTask = false;
    TDownMode LogOffMode = dmNone;
    TSuspendMode SuspendMode = smNone;
    // Closing the main window only hides it; every path here that ends the program clears it.
    bool GoStandby = false;
    // The interaction of the current run: whether a failure is shown in a box.
    TInteraction InterActiveMode = iaPrompt;
    // The priority of the session-end backups.
    TThreadPriority BuThPr = QThread::NormalPriority;
    // The program was told to stop: backups that were to come before an end action or a sleep
    // end in no action at all, also when the stop came while they ran.
    bool Stopped = false;

private:
    void EndProgram();
    void ReportFailure(const QString& fmt, quint32 eventId);

    TEndActionHost& FHost;
    TEndActionDisplay& FDisplay;
};

} // namespace qv
