// What the pages of the main window ask of the window that holds them: the page switch with its
// header, the other pages, the log viewer and the check box "Keep running in background" of the
// title panel. The main window implements it; the tests of a page use a recording double.
#pragma once

#include "shell/MainProgram.h"

#include <QString>
#include <QStringList>

namespace qv {

class TMainPageHost
{
public:
    virtual ~TMainPageHost() = default;

    virtual TMainProgram& Program() const = 0;
    // The page shown.
    virtual TMainPage Page() const = 0;
    // Makes a page the shown one; leaving the time-schedule page stores the slot shown there.
    virtual void ShowMainPage(TMainPage page) = 0;
    // The window's title line and the context-help item's caption and page number.
    virtual void SetPageTitle(const QString& title) = 0;
    virtual void SetHelpContext(const QString& caption, int page) = 0;

    // The side buttons' pages: the backup tasks (with "New" or "Open" for an empty list), the
    // time schedules on a slot (negative: slot 0) and the user's timers on a timer (negative:
    // the first).
    virtual void ShowBackupTasks() = 0;
    virtual void ShowAutoBackups(int slot) = 0;
    virtual void ShowTaskScheduler(int taskIndex) = 0;
    // The backup page selects CurrentTask anew and shows its summary; whether a line was
    // selected.
    virtual bool SelectCurrentBackupTask() = 0;
    // The schedule list of the time-schedule page rebuilt with a slot selected.
    virtual void UpdateSchedules(int selIndex) = 0;

    // "Keep running in background": ticking it shows the quit button as "Standby".
    virtual bool KeepRunning() const = 0;
    virtual void SetKeepRunning(bool on) = 0;

    // The shared log viewer: a log file beside the window (or modal), and closed.
    virtual void ShowLog(const QString& logName, bool modal) = 0;
    virtual void CloseLogView() = 0;
};

} // namespace qv
