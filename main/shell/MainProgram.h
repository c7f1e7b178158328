// The main program's control without its windows: the program-wide state that is not a setting
// (what the command line asked for, the state of a running request, the program's folders, the
// automatic-backup slots), its life from creation to the end action, the start and schedule
// timers, and the runner that turns task lists and slots into backup runs. The main window
// (ui/) shows this state through TMainWindowView; what later parts of the program serve (the
// task editor, the restore, verify and cleanup runs, the notification icon, the update check)
// is reached through TShellServices, whose defaults do the least and say so in the log.
#pragma once

#include "base/AutoTask.h"
#include "base/BuConsts.h"
#include "engine/EngineServices.h"
#include "files/CopyThread.h"
#include "platform/DateTime.h"
#include "shell/AppList.h"
#include "shell/CommandLine.h"
#include "shell/EndActions.h"
#include "shell/RotationCycle.h"
#include "shell/SettingsFile.h"
#include "shell/ToolEntries.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace qv {

class TDeviceWatch;
class TLogindSignals;
class TMailStatusView;
class TNotifyIcon;
class TRecentTaskList;
struct TFtpParams;
class TRunProgress;
class TRunTasks;
class TToolTasks;
class TmMailer;
struct TPrinterSettings;

// Pages of the main window, numbered as the context help numbers them.
enum TMainPage : int {
    mpBackup = 0,
    mpAutoTasks = 1,
    mpScheduler = 2,
    mpRestore = 3,
    mpVerify = 4,
    mpCleanup = 5
};

// What the program control asks of the main window and the windows it owns. The window of ui/
// implements it; tests use a recording double.
class TMainWindowView
{
public:
    virtual ~TMainWindowView() = default;

    // Shows the main window (or brings it to the front) on Page.
    virtual void ShowMainWindow(TMainPage page) = 0;
    virtual bool IsMainWindowVisible() const = 0;
    // Brings the application to the front.
    virtual void BringToFront() = 0;
    // The backup-task window (the editor) is shown.
    virtual bool IsEditorVisible() const = 0;
    // Closes the main window; unless GoStandby is set the program then ends.
    virtual void CloseMainWindow() = 0;

    // The splash screen with the version, the notice line and the start-up hint.
    virtual void ShowSplash(const QString& version, const QString& notice, const QString& hint)
        = 0;
    // Closes and releases the splash screen when there is one.
    virtual void CloseSplash() = 0;
    virtual bool IsSplashVisible() const = 0;

    // The start dialog for a backup task: 1 start, 6 edit, 2 cancel, 7 main window.
    virtual int ShowStartDialog(const QString& title, const QString& taskName) = 0;

    // The printer settings live with the printing, which needs the windows: the section
    // [Printer] of the settings file IniName read into Settings, and the printer of Settings
    // looked up among the installed ones (the default printer for one that is gone, an empty
    // name without printers). Without windows the settings stay as they are.
    virtual void ReadPrinterSettings(const QString& /*iniName*/, TPrinterSettings& /*settings*/) { }
    virtual void SelectPrinter(TPrinterSettings& /*settings*/) { }
    // Where the icon style in force came from: 0 the configuration file exists but names none
    // (this version runs there for the first time), 1 the file or the default, 2 the command
    // line; and the style's number. The icon sets are the windows'; without them 1 and 0.
    virtual int IconStyleSource() const { return 1; }
    virtual int IconStyle() const { return 0; }

    // --- the notification area (without windows there is none: the least of everything)
    // A window of the program is shown modally.
    virtual bool IsModalFormOpen() const { return false; }
    // The main window is the active window of the desktop.
    virtual bool IsMainWindowActive() const { return false; }
    // The main window, the task window, the restore or the cleanup dialog is visible.
    virtual bool AnyProgramWindowVisible() const { return false; }
    // The shared message box is shown.
    virtual bool IsMessageBoxVisible() const { return false; }
    // The application comes back from being minimised.
    virtual void RestoreApplication() { }
    // The active window and then every visible window of the program are closed.
    virtual void CloseAllWindows() { }
    // Where the mouse is.
    virtual QPoint CursorPos() const { return {}; }
    // The menu of the notification icon at Pos.
    virtual void ShowTrayMenu(QPoint /*pos*/) { }
    // The schedule summary near the notification area with Title and Text; its modal result
    // (mrYes: the button "Control Panel").
    virtual int ShowScheduleInfo(const QString& /*title*/, const QString& /*text*/)
    {
        return 2; // mrCancel
    }
    // The start-now question for the automatic backup TaskName at Pos: mrOk backup only,
    // mrYes then standby, mrNo then hibernation, mrCancel nothing.
    virtual int ShowStartImmDialog(QPoint /*pos*/, const QString& /*taskName*/)
    {
        return 2; // mrCancel
    }
    // The main window's placement: flag 1 at 50, 50 (pixels), flag 2 its design client size.
    virtual void ResetMainWindowPlacement(int /*flags*/) { }
    // The summary of the task selected on the backup page read again (a drive came or went);
    // nothing when no task is selected.
    virtual void RebuildTaskSummary() { }
    // The language was changed: the window's language list, caption, status bar, the width of
    // the check box "Keep running in background", the quit button and the page shown anew.
    virtual void LanguageChanged() { }
};

// Parts of the program that come later, each with the least behaviour: a request that cannot be
// served yet is written to the log and gives the exit status of the scheme.
class TShellServices
{
public:
    virtual ~TShellServices() = default;

    // --- the task editor
    // Opens the task in the editor; the name of the task it was saved as, empty when none.
    virtual QString EditBackupTask(const QString& taskName);
    // The same on a page of the editor (0 the sources, 1 the settings, 2 the options).
    virtual QString EditBackupTaskAt(const QString& taskName, int page);
    // Lets the user pick the task of the one-click backup; empty when none was picked.
    virtual QString GetDefaultTask();
    // A new task with the destination Dir (or the FTP server of FtpPar when Ftp) in the editor;
    // the task file it was saved as, empty when none.
    virtual QString NewBackupTask(const QString& dir, bool ftp, const TFtpParams& ftpPar);
    // A new task that backs up a mail profile, proposed from TaskName; true and the file in
    // TaskName when one was made.
    virtual bool NewTbTask(QString& taskName);
    // The interactive start of a task file in this program, with its repetitions and the
    // action after the run; Pos is where its questions appear.
    virtual void StartDirectBackup(QPoint pos, const QString& taskFile);
    // The editor's list of recently used backup tasks (relative to the task folder).
    virtual TRecentTaskList& EditorTaskList();
    // A desktop shortcut that starts the program for a task file, or for several (each quoted,
    // separated by blanks) under one name.
    virtual void CreateShortcut(const QString& taskFile);
    virtual void CreateMultiShortcut(const QString& name, const QString& description,
                                     const QString& tasks);
    // The editor's keys in the program settings file: read from the open file after the
    // program's own sections, written into it after all of them.
    virtual void LoadEditorSettings(const TUnicodeIniFile& ini);
    virtual void SaveEditorSettings(TUnicodeIniFile& ini);

    // --- the user's timers (the scheduled-task page and its wizard)
    // The index of the timer that runs the task file, -1 when none.
    virtual int GetSchedIndex(const QString& taskFile);
    // The wizard for a new timer that runs Tasks (a quoted, comma-separated list); true when
    // one was made.
    virtual bool NewScheduledTask(QPoint pos, const QString& tasks);
    // The message for a failed connection to the user's timers.
    virtual QString TaskSchedulerErrorText(int status);

    // --- restore, verify and cleanup (kind: mpRestore, mpVerify or mpCleanup)
    // Runs the comma list of task files with the end-action code; a TBuResult.
    virtual TBuResult RunToolTasks(TMainPage kind, const QString& tasks, int action,
                                   TInteraction interAct);
    // Opens a ".rsj", ".vfj" or ".cuj" task on its page: 1 restore, 2 verify, 3 cleanup,
    // 4 nothing opened.
    virtual int OpenToolTask(const QString& taskName);
    // The Tools page on its sub-page (-1: the one shown last).
    virtual void ShowTools(int subPage);
    // The sub-page the Tools page shows (mpRestore, mpVerify, mpCleanup), mpBackup when the
    // Tools page is not the page shown.
    virtual TMainPage ToolsSubPage() const;
    // A task file of the kind was deleted: its entry leaves the sub-page's list, which is shown
    // anew when it is the one shown.
    virtual void ToolTaskDeleted(TMainPage kind, const QString& relativeName);

    // --- logs, settings, updates
    // Without windows a log cannot be shown: the request is logged.
    virtual void ShowLog(const QString& logName, bool modal);
    // Deletes the log files of the log folder older than the limit of the log settings, without
    // asking; logs that runs are writing into stay.
    virtual void DeleteOldLogFiles();
    virtual void WeeklyUpdateCheck();
    // The update check the user asked for ("Check for update ...").
    virtual void CheckForUpdate();
    virtual bool UpdateCheckBusy() const;
    virtual void CancelUpdateCheck();
    virtual void ImportSettings(bool withPreferences);
    // Writes the program preferences and the task files into an archive the user places.
    virtual void ExportSettings();
    virtual void ShowPreferences(int page);

    // --- the notification icon
    // Shows the icon (IconName: "CIC", "VIC", "RIC", "BM0" ... or empty for the normal or error
    // icon) with its tip and, when not empty, a balloon.
    virtual void ShowTrayIcon(const QString& iconName, const QString& tip, const QString& balloon);
    virtual void ShowBalloon(const QString& text);
    virtual void RemoveTrayIcon();
    // The icon shows the normal state again (the errors were seen).
    virtual void ResetTrayIcon();
    virtual void BuildTaskMenu();
    // The icon of the windows (not owned), which the calls above reach; without it they do
    // nothing, since the icon is only a display and nothing is lost without it.
    void SetNotifyIcon(TNotifyIcon* icon) { FNotifyIcon = icon; }
    TNotifyIcon* NotifyIcon() const { return FNotifyIcon; }

    // --- the task window's placement, language, focus and log
    // Flag 1: its default position, flag 2: its default size.
    virtual void ResetEditorPlacement(int /*flags*/) { }
    // Its texts in the language now in force.
    virtual void UpdateEditorLanguage() { }
    // The application lost the focus.
    virtual void EditorDeactivated() { }
    // The log of the task window's task (check mode 0, editing allowed).
    virtual void ShowEditorLog() { }

    // The Tools page's logic (not owned), which serves the restore, verify and cleanup requests
    // above; the program attaches its own. Without it they have the least behaviour.
    void SetToolTasks(TToolTasks* tools) { FToolTasks = tools; }
    TToolTasks* ToolTasks() const { return FToolTasks; }

private:
    TToolTasks* FToolTasks = nullptr;
    TNotifyIcon* FNotifyIcon = nullptr;
};

// Runs one backup task as the backup-task window's unattended entry does.
class TJobRunner : public TCycleBackupRunner
{
public:
    // The outcome of the last run (bsOK, bsCanceled, bsCancelAll, ...).
    virtual TBuStatus LastBuStatus() const = 0;
    virtual void SetLastBuStatus(TBuStatus status) = 0;
    // A replacement source folder of the command line.
    virtual QString ReplSourceDir() const = 0;
    // The end-action code offered to runs of a task list (BuAction).
    virtual void SetBuAction(int action) = 0;
};

// What the program control takes from outside; tests fill in their own.
struct TMainProgramEnvironment
{
    TMainWindowView* View = nullptr;
    TShellServices* Services = nullptr;
    // nullptr: runs through the backup engine (TProgramJobRunner).
    TJobRunner* Jobs = nullptr;
    // The current date and time; empty: the clock.
    std::function<TDateTime()> Clock;
    // The arguments of the program (without its own name) as the start-up's pre-scan passes
    // them on: each line of a response file one argument.
    QStringList Arguments;
    // The start of the user's session; 0: the start of the program.
    TDateTime LogonTime = 0;
    // Batch logon: no graphical session, or started by the scheduler.
    bool IsBatch = false;
    // The run-progress display of the windows (with its window, not owned); nullptr: every run
    // has a display of its own without window.
    TRunProgress* Progress = nullptr;
};

// What the command line gives every backup run besides its task file (the options the program
// initialisation hands to the runs).
struct TJobOptions
{
    // Archive name in place of the task's pattern ("/zipname:", without ".zip").
    QString ZipName;
    // "/timeslot:", "/logmode:" (-1 none), "/backupdir:", "/mode:" (0 none).
    TTimePeriod TimePeriod {tmOff};
    int LogMode = -1;
    QString BuDir;
    int SpecMode = 0;
    // "/repldrive:", taken only for a forced run, and "/directory:".
    QString ReplSourceDrv;
    QString ReplSourceDir;
    // The account of "/user:" for the runs' network connections; never logged or stored.
    QString AltUser;
    TSecretText AltPassword;
};

// One line in the program's own log (ProgramLogName), with the time; Error marks it as an
// error line. Before the settings named the log, or when it cannot be opened, the line goes to
// the standard error output instead, so that nothing is lost without a trace.
void WriteProgramLog(const QString& text, bool error = false);

class TMainProgram : public QObject,
                     public TMainWindowServices,
                     public TEndActionHost,
                     public TEndActionDisplay
{
    // First, so that the members below can be built on them.
    TMainWindowView* FView;
    TShellServices* FServices;
    std::unique_ptr<TShellServices> FOwnServices;
    std::unique_ptr<TJobRunner> FOwnJobs;
    TJobRunner* FJobs;
    std::function<TDateTime()> FClock;
    QStringList FArguments;
    bool FDestroyed = false;
    // The exit status kept at the end; -1 until then.
    int FExitStatus = -1;
    // The last tip given to the notification icon.
    QString FTrayTip;
    bool FInterrupted = false;
    int FRunsGoing = 0;

public:
    explicit TMainProgram(TMainProgramEnvironment env);
    ~TMainProgram() override;

    // --- life cycle (MainProgram.cpp)
    // The creation steps that belong to no window: folders, defaults, the command line, the
    // settings-file name, the end-action state.
    void Create();
    // Called once after the windows exist and before the event loop runs: folders of the
    // command line, the settings, the first-start dialog, options for the runs, the splash
    // screen, the start timer.
    void InitProgram();
    // Whether what the command line asks for can only be shown in windows (the main window, a
    // page, the editor, a log, the start dialog): without a display such a start has nothing
    // to do. Known once Create has read the command line.
    bool StartNeedsWindows() const;
    // The end of the program: exit status, slots freed, the pending end action performed.
    // Called once, by the main window's destruction or by the start routine.
    void Destroy();
    // The action to perform after a run (a TBuResult 0 ... 4) from the end-action state.
    int GetEndAction() const;
    // A task file handed over by a second instance (flag 1: select it on the backup page).
    void CopyDataReceived(int flag, const QString& fileName);
    // The program is told to stop (SIGTERM, SIGINT): the backup going on is cancelled as by
    // "Cancel all" without a question, no further run starts, and the program ends with the
    // exit status of a cancelled run and without its end action as soon as no run is left.
    void Interrupt();
    bool Interrupted() const { return FInterrupted; }
    // A run begins or ends (TRunGoing: backups and tool runs); the program does not end in a run.
    void RunStarted() { ++FRunsGoing; }
    void RunEnded();
    // Opens a task file by its type.
    void OpenTaskFile(const QString& fileName);
    // Stores Standby in GoStandby and closes the main window.
    void EndProgram(bool standby) override;
    // The settings file read (false when there is none) and written back.
    bool LoadFromIni(const QString& iniName);
    void SaveToIni() override;
    void SaveScheduleState(int index);
    void SaveDefaultTask();
    void SaveLastError();
    // The process exit status the program ends with.
    int ExitStatus() const;
    // A task file of the command line or of a second instance: when it exists it is put at the
    // top of the recent backup tasks unless listed there (AddBackupTask) and becomes CurrentTask.
    void SetCurrentBackupTask(const QString& fileName);
    void AddBackupTask(const QString& fileName);

    // --- the backup runner (BackupRunner.cpp)
    // Mode 0 logon pass, 1 list or slot request, 2 session-end pass, 4 open in the editor.
    TBuResult RunBackups(QString taskList, int mode, TThreadPriority priority,
                         TInteraction interAct);

    // --- the start dispatcher and the schedule timer (StartDispatcher.cpp)
    void tmStartTimer();
    void tmScheduleTimer();
    void tmResumeTimer();
    bool ErrorMaskAllowsAction() const;
    void ApplyRunResultAction(int result);
    // Closes the splash screen; with a positive interval the icon animation starts.
    void CloseSplash(int interval);
    // The switches that carry the interaction mode, the copy speed and the caller to a child.
    QStringList ChildSwitches() const;
    // The tip of the notification icon for a list of tasks or a slot request ("#", "#n").
    QString MakeTaskHint(const QString& title, const QString& tasks) const;
    // The event-log entry of a batch start: in the quiet modes and for a named caller only.
    void LogBatchStart(TInteraction mode);
    // The first slot from FromIndex on that has a name and the task path APath; -1 when none
    // or APath is empty.
    int AutoTaskIndexOf(const QString& aPath, int fromIndex) const;
    // The arguments of a child of the parallel runner before its instance number and task
    // file, each a separate argument; never the password of "/user:".
    QStringList ParallelChildArguments() const;
    // The task files of CmdTasks for the parallel runner: expanded, and only those that exist.
    QStringList ParallelTaskFiles() const;
    // Waits Ms milliseconds while the event loop goes on (window, hand-overs and timers stay
    // alive). Empty: a QEventLoop ended by a timer; tests put in their own.
    std::function<void(int ms)> WaitKeepingMessages;
    // Makes the parallel runner, paused, with the program and the arguments of its children.
    // Empty: a TRunTasks.
    std::function<std::unique_ptr<TRunTasks>(const QString& program, const QStringList& args)>
        MakeRunTasks;
    // The executable of further instances: ChildProgramFile, or the running program when that
    // is empty (tests put a stand-in there).
    QString ChildProgram() const;
    QString ChildProgramFile;
    // Queues Files with the parallel runner and lets it go on: a finished runner is freed, one
    // still working takes them (keeping the arguments it was made with), else a new one is made
    // with Args. The runner is paused while they are added, so that it starts no child before
    // all are in. RunTasks stays empty when MakeRunTasks makes none.
    void QueueParallelTasks(const QStringList& args, const QStringList& files);
    // A second instance chose "Start backup" in its start dialog and runs its command line's
    // task itself (the start flags hold exactly "run here"); set by the start-up.
    bool RunHere = false;

private:
    // Where the start timer stands: before its first tick, in the start delay of an automatic
    // start, performing the request, done. A tick is told by this, not by the interval alone,
    // so that a start delay of 0 or 3 seconds still leads to the request.
    enum TStartPhase { spWaiting, spAutoDelay, spPerforming, spDone };
    TStartPhase FStartPhase = spWaiting;

    void WaitProcessing(int ms);
    void AnimateTrayIcon();
    // The request of the command line. EndBatch: the program ends afterwards unless a task
    // was handed over meanwhile; set before the request runs, so that it holds also when the
    // request fails by an exception.
    void PerformStartRequest(bool& endBatch);
    void ShowStartLog();
    void RunToolRequest(TMainPage kind);
    void RunBackupRequest();
    void RunParallelBackups();
    void RunAutomaticStart(bool& endBatch);
    void StartInteractively();
    void EndBatchRequest();
    // The catch-up question of a backup interrupted by a system error; InSlotNote: a task of
    // an active slot gets a note instead (when failure notifications are on).
    void CatchUpInterruptedBackup(bool inSlotNote, TInteraction interAct);
    void RunInteractiveBackups();
    void EditInteractively(const QString& taskName);
    void ShowMainInteractively(TMainPage page, const QString& taskName);
    void RunScheduledSlot(int index, TDateTime now);
    // The interaction of the runs, which the end actions follow too when they report a failure.
    void SetInterActiveMode(TInteraction mode);

public:
    // --- the notification icon's clicks, the session's end, power and devices
    //     (SessionEvents.cpp)
    // A click on the notification icon with the left or the right button at Pos.
    void TrayIconClick(bool rightButton, QPoint pos);
    // The information window with the schedules of the automatic backups.
    void ShowScheduleInfo();
    // The desktop's session manager asks whether the session may end (Logoff: a logoff, else a
    // shutdown): false refuses for now, with Reason for the desktop to show.
    bool QueryEndSession(bool logoff, QString& reason);
    // The next idle moment after a refused end: the backups due at logoff run, then the
    // program ends and performs the end action.
    void ApplicationIdle();
    // The slots of the session's end through the runner, LastError saved; the runner's result.
    TBuResult RunLogoffBackups(TThreadPriority priority, TInteraction mode);
    // logind: the machine is going to sleep (Start) or woke up (not Start).
    void PrepareForSleep(bool start);
    // logind: the machine is shutting down without the session manager having asked first.
    void PrepareForShutdown(bool start);
    // A drive came or went.
    void DevicesChanged();
    // The application became active, lost the focus, was minimised, was restored.
    void ApplicationActivated();
    void ApplicationDeactivated();
    void ApplicationMinimized();
    void ApplicationRestored();
    // Session-end backups wait for the next idle moment.
    bool IdleBackupPending = false;
    // The desktop's session manager asks before the session ends (Qt's commit-data request,
    // which does not tell a logoff from a shutdown: taken as a logoff). While backups are due
    // at logoff and the manager lets the program interact, the end is called off through
    // Cancel and the backups run when the program is idle; without interaction the state is
    // saved and nothing waits.
    void CommitDataRequest(const std::function<bool()>& allowsInteraction,
                           const std::function<void()>& cancel);
    // logind's signals, the drives and the application's activation reach the handlers above
    // (either watch may be null); the desktop's session manager reaches CommitDataRequest.
    void ConnectSessionEvents(TLogindSignals* logind, TDeviceWatch* devices);
    // The delay inhibitor follows LogOffActive: held while backups are due at logoff and the
    // program hears logind's PrepareForShutdown, so that the state is saved before the machine
    // goes down; released otherwise, and for sleep once the schedule timer has stopped.
    void UpdateShutdownDelay();
    // Set by ConnectSessionEvents when logind's signals reach the program.
    bool WatchesShutdown = false;
    // The program holds the delay inhibitor (SetShutdownBlockReason).
    bool ShutdownDelayHeld = false;
    // logind announced sleep or shutdown and has not called it off or woken up yet.
    bool SleepAnnounced = false, ShutdownAnnounced = false;
    // The schedule information window is open.
    bool ScheduleInfoOpen = false;

    // --- the notification icon's menu (TrayMenu.cpp)
    // A "Start backups" item with Tag (0 all, 1 ... 16 a slot) clicked at Pos.
    void itStartBackupClick(int tag, QPoint pos);
    // "Reset program": windows to their defaults, then the main window on its backup page.
    void itResetProgramClick();
    // An icon style item (0 white arrow, 1 yellow arrow, 2 old style).
    void SetIconStyle(int style);

    // --- main-menu commands (MainMenu.cpp)
    // Flag 1 default positions, flag 2 default sizes, of the main window, the task window and
    // the restore, verify and cleanup dialogs.
    void ResetWindowPlacement(int flags);
    // A language of the "Language" menu; the current one again does nothing.
    void SetLanguageClick(const QString& langCode);

    // --- TMainWindowServices
    void SetExitCode(int code, int nr) override;
    void SetProgressInfo(const QString& taskName, int percentage) override;
    void StartIconAnimate(QChar series) override;
    void StopIconAnimate(bool isBackup) override;
    bool DelTemp() const override { return Cmd.DelTemp; }
    bool IdleBackup() const override { return IdleBackupRunning; }
    bool IsPortable() const override { return Cmd.IsPortable; }
    int QvInstance() const override { return Cmd.QvInstance; }
    bool SoundOn() const override { return Cmd.SoundOn; }

    // --- TEndActionHost, TEndActionDisplay
    void CloseBackupForm() override;
    TBuResult RunSessionEndBackups(TThreadPriority priority, TInteraction interAct) override;
    void ShowError(const QString& msg) override;

    // The current date and time of the program's clock.
    TDateTime Now() const;
    // Shows a log file in the viewer of the windows (ShowLogView), without them through the
    // services.
    void ShowLog(const QString& logName, bool modal);
    // The windows' log viewer, set while they exist.
    std::function<void(const QString& logName, bool modal)> ShowLogView;
    // Runs a handler of a timer or a menu: an exception is written to the log and gives the
    // exit status exRunErrors; it never reaches the event loop.
    void RunGuarded(const std::function<void()>& handler);
    // The same for a handler of a window: the person who clicked is also shown the error.
    void RunHandler(const std::function<void()>& handler);
    // What a handler's exception (its text, empty when it has none) leaves: the log line and
    // the exit status.
    void HandlerFailed(const QString& error);

    // --- state (the fields of the main window that are not settings)
    TCommandLine Cmd;
    TMainConfig Config;
    TIniLoc FIniLoc = ilNormal;
    QString CmdTaskDir, CmdLogDir, CmdTempDir;
    QString OpenTaskName;
    QString CurrentTask, CurrentRest, CurrentVerify, CurrentClean;
    QString DefTaskDir, LastExpDir;
    // Settings folder, program folder, profile folder, each with trailing delimiter.
    QString AppPfad, ProgPfad, ProfPfad;
    QString ProgVersDate;
    QString HintText, TaskNote, ProgressInfo;
    bool IsBatch = false, IsAdmin = false, IsElevated = false;
    bool TaskActive = false, AppMinimized = false, InTaskBar = false, BackupIsRunning = false;
    bool IdleBackupRunning = false, CanEndSession = false, CleanUpDl = false, IsUpdating = false;
    bool FtpBackup = false, AtShowing = false;
    // Some slot needs the program to keep running (set by the runner).
    bool WaitActive = false, AutoActive = false, LogOffActive = false;
    int CurrentLogMode = -1, AutoTaskNr = -1, CurrentTrigger = -1;
    // The connection to the user's timers works; else its status for the error text (0: none
    // was made).
    bool SchedulerAvailable = false;
    int TaskSchedStatus = 0;
    int MaxTrigger = 0, LastError = 0, CheckHash = 2;
    TDateTime LogonTime = 0;
    // Letter of the animated icon set ("B", "R", "V", "C") and its frame 0 ... 5.
    QChar TbIconID = u'B';
    int TbIconCnt = 0;
    // The requested down mode at the start of the dispatcher was idle off.
    bool RequestedIdleOff = false;
    // The sixteen automatic-backup slots.
    TAutoTaskList AutoTasks;
    // The recent tasks of the backup, restore, verify and cleanup pages, relative to the task
    // folder where they lie in it.
    TTaskList MyBackups, MyRestores, MyVerify, MyCleanup;
    // What the program initialisation gives the runs from the command line.
    TJobOptions JobOptions;
    // The folders the settings folder was chosen from.
    TSettingsFolders Folders;
    // The run-progress display of the windows; nullptr: each run has its own.
    TRunProgress* Progress = nullptr;
    // The program's one mailer, made when the settings are read (the client certificate's pass
    // phrase is one of them) and lent to every mail report and the test mail of the settings.
    std::unique_ptr<TmMailer> Mailer;
    // The status window of the mail reports; nullptr: none (set by the start routine).
    TMailStatusView* MailStatus = nullptr;
    // The end-action state: DownTask, LogOffMode, SuspendMode, GoStandby.
    TEndActions EndActions;
    TRotationCycle Cycle;
    // The user's utility programs of the utilities menu.
    TAppList Utilities;

    QTimer tmStart, tmSchedule, tmResume;
    std::unique_ptr<TRunTasks> RunTasks;

    TMainWindowView& View() const { return *FView; }
    // The main window, made after the program control, hands itself over (ui/BuMain).
    void SetView(TMainWindowView& view) { FView = &view; }
    TShellServices& Services() const { return *FServices; }
    TJobRunner& Jobs() const { return *FJobs; }
    // The windows and runs of restore, verify and cleanup tasks (not owned); null returns to
    // the default, which has none.
    void SetToolEntries(TToolEntries* entries) { FTools = entries ? entries : &FNoTools; }
    TToolEntries& ToolEntries() const { return *FTools; }
    // The Tools page without its widgets: the restore, verify and cleanup lists, runners and
    // openers, which the services reach too.
    TToolTasks& ToolTasks() const { return *FToolTasks; }

private:
    TToolEntries FNoTools;
    TToolEntries* FTools = &FNoTools;
    std::unique_ptr<TToolTasks> FToolTasks;
};

// A run of the program while this lives (RunStarted, RunEnded): a stop signal meanwhile cancels
// it and ends the program after it.
class TRunGoing
{
public:
    explicit TRunGoing(TMainProgram& program)
        : FProgram(program)
    {
        FProgram.RunStarted();
    }
    ~TRunGoing() { FProgram.RunEnded(); }
    TRunGoing(const TRunGoing&) = delete;
    TRunGoing& operator=(const TRunGoing&) = delete;

private:
    TMainProgram& FProgram;
};

// The runs of the program: each task through the backup engine, with the options of the command
// line (MainProgram.cpp).
std::unique_ptr<TJobRunner> MakeProgramJobRunner(TMainProgram& program);

} // namespace qv
