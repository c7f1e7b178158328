/*
 * Carries out what the command line asks for once the start timer fires, and later runs the
 * scheduled slots. FStartPhase moves from waiting, through an optional delay, to performing and
 * done, so that the request is acted on once. PerformStartRequest picks one branch; batch branches
 * set endBatch, after which the timer handler opens a task handed over meanwhile or ends the
 * program, while interactive ones end it themselves or show a window. Run results reach
 * EndActions, which holds the suspend or shutdown to follow. Waits keep the event loop turning, so
 * timers can fire in the middle of a request.
 */
#include "shell/MainProgram.h"

#include "base/AutoTask.h"
#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/InitProg.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "platform/Gettext.h"
#include "shell/RunTasks.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The start timer ticks at this interval while the notification icon animates.
constexpr int AnimationInterval = 200;
// The steps in which the dispatcher polls what it waits for.
constexpr int PollInterval = 100;
// With PollInterval this limits the wait to about ten seconds (100 * 100 ms), after which
// RunAutomaticStart cancels the update check.
constexpr int MaxUpdateCheckPolls = 100;
// Tips of the notification icon may not be longer.
constexpr int MaxTaskHintLength = 244;
// The answers of the start dialog besides Cancel.
constexpr int StartDialogRun = mrOk;
constexpr int StartDialogEdit = mrYes;
constexpr int StartDialogMainWindow = mrNo;

// A date value counts days, with the time of day as the fraction: 45000.75 splits into day 45000
// here and 0.75, which is 18:00, in TimeOfDayOf.
TDateTime DayOf(TDateTime value)
{
    return std::floor(value);
}

TDateTime TimeOfDayOf(TDateTime value)
{
    return value - std::floor(value);
}

// The first field of a comma list whose fields may be in double quotes.
QString FirstTaskField(const QString& tasks)
{
    QString rest = tasks;
    return ReadNextQuotedField(rest, u',', u'"');
}

// ReadNextQuotedField takes each field off the front of rest, which is what ends the loop.
QStringList TaskFields(const QString& tasks)
{
    QStringList fields;
    QString rest = tasks;
    while (!rest.isEmpty())
        fields << ReadNextQuotedField(rest, u',', u'"');
    return fields;
}

QString InterruptedBackupHeading()
{
    return _("Due to a system error, the following backup could not be completed:");
}

// The task of the lock file an interrupted backup left in the settings folder; false when
// there is none (the file is removed when read).
bool ReadInterruptedBackup(QString& taskName, TDateTime& startTime)
{
    return ReadLockFile(AddTrailingDelimiter(SettingsDir), taskName, startTime)
        && !taskName.isEmpty();
}

} // namespace

// --- the start timer

void TMainProgram::tmStartTimer()
{
    // One timer has two uses, told apart by its interval: 200 ms means animation, anything else a
    // start tick. CloseSplash(AnimationInterval) switches it over in the middle of a request. The
    // startup delay is a multiple of 1000 ms and so can never be mistaken for the animation.
    if (tmStart.interval() == AnimationInterval) {
        AnimateTrayIcon();
        return;
    }
    // The request may wait in an event loop while the timer still runs; a tick that arrives then
    // must not begin a second request.
    if (FStartPhase == spPerforming)
        return;
    if (FStartPhase == spDone) {
        // The command line is acted on once; a stray tick only stops the timer.
        tmStart.stop();
        return;
    }
    // Only the first tick comes in here. It re-arms the timer with the delay, given in seconds,
    // and the next tick finds spAutoDelay and goes on to perform the request.
    if (Cmd.StartTask && FStartPhase == spWaiting) {
        FStartPhase = spAutoDelay;
        tmStart.setInterval(qMax(0, ProgramSettings.StartSettings.StartupDelay) * 1000);
        tmStart.start();
        CloseSplash(0);
        return;
    }

    FStartPhase = spPerforming;
    BackupIsRunning = true;
    // Remembered now because ApplyRunResultAction clears LogOffMode before it chooses between
    // idle-off and shutdown.
    RequestedIdleOff = EndActions.LogOffMode == dmIdleOff;
    // A request that fails by an exception still ends a batch run, so that an unattended
    // program never stays behind without a window.
    bool endBatch = false;
    bool completed = false;
    RunGuarded([this, &endBatch, &completed] {
        PerformStartRequest(endBatch);
        completed = true;
    });
    // An exception may have left the request before its branch stopped the timer, which would then
    // go on ticking.
    if (!completed)
        tmStart.stop();
    if (endBatch)
        RunGuarded([this] { EndBatchRequest(); });
    BackupIsRunning = false;
    FStartPhase = spDone;
}

void TMainProgram::AnimateTrayIcon()
{
    // The count runs from 0 to 5 and wraps: with the letter B, the icon after "BM5" is "BM0".
    TbIconCnt = (TbIconCnt + 1) % 6;
    const QString icon = QString(TbIconID) + u'M' + QString::number(TbIconCnt);
    Services().ShowTrayIcon(icon, ProgramTitleText(3) + ProgressInfo, QString());
}

// The first switch that matches wins: with CleanTask and RestTask both set, only the cleanup runs.
// Each batch branch sets endBatch before it does its work, so the value holds even if the work
// throws; RunAutomaticStart may take it back.
void TMainProgram::PerformStartRequest(bool& endBatch)
{
    if (Cmd.ProtTask) {
        endBatch = true;
        ShowStartLog();
    } else if (Cmd.CleanTask) {
        endBatch = true;
        RunToolRequest(mpCleanup);
    } else if (Cmd.VerifyTask) {
        endBatch = true;
        RunToolRequest(mpVerify);
    } else if (Cmd.RestTask) {
        endBatch = true;
        RunToolRequest(mpRestore);
    } else if (Cmd.ForceTask || EndActions.DownTask) {
        endBatch = true;
        RunBackupRequest();
    } else if (Cmd.StartTask) {
        endBatch = true;
        RunAutomaticStart(endBatch);
    } else {
        StartInteractively();
    }
}

void TMainProgram::ShowStartLog()
{
    tmStart.stop();
    // A splash screen that is shown stays until the program ends.
    QString logName = FirstTaskField(Cmd.CmdTasks);
    // An empty name is passed on as it is, without a folder or extension being added.
    if (!logName.isEmpty())
        logName
            = SetExt(MakeAbsolutePath(GetLogDir(), ExpandPathPlaceholders(logName)), u"log"_s, 0);
    ShowLog(logName, true);
}

void TMainProgram::RunToolRequest(TMainPage kind)
{
    CloseSplash(AnimationInterval);
    // A mode given on the command line is kept. The default has to be set before the log entry and
    // the run, since both are handed the mode.
    if (Cmd.InterActiveMode == iaNone)
        SetInterActiveMode(iaDelay);
    QString icon, title;
    switch (kind) {
    case mpCleanup:
        icon = u"CIC"_s;
        title = _("Cleanup task");
        break;
    case mpVerify:
        icon = u"VIC"_s;
        title = _("Verify task");
        break;
    default:
        icon = u"RIC"_s;
        title = _("Restore task");
        break;
    }
    Services().ShowTrayIcon(icon, MakeTaskHint(title, Cmd.CmdTasks), QString());
    LogBatchStart(Cmd.InterActiveMode);
    const TBuResult result
        = Services().RunToolTasks(kind, Cmd.CmdTasks, GetEndAction(), Cmd.InterActiveMode);
    tmStart.stop();
    if (Cmd.InterActiveMode == iaDelay)
        Services().RemoveTrayIcon();
    ApplyRunResultAction(result);
}

void TMainProgram::RunBackupRequest()
{
    CloseSplash(AnimationInterval);
    if (Cmd.InterActiveMode == iaNone)
        SetInterActiveMode(iaDelay);
    LogBatchStart(Cmd.InterActiveMode);
    TbIconCnt = 1;
    TbIconID = u'B';
    // A bare "#" stands for all automatic backups, the same reading MakeTaskHint gives it.
    if (Cmd.CmdTasks.isEmpty() && Cmd.SDir.isEmpty())
        Cmd.CmdTasks = u"#"_s;
    if (Cmd.LockDown)
        EndActions.LockScreen();
    // The delay keeps the event loop going: the window, a task handed over meanwhile and the
    // session's end are served while it counts down.
    while (Cmd.StartDelay > 0) {
        // Each pass lasts about a second, so a StartDelay of 30 waits about half a minute. The
        // member itself is counted down and is 0 afterwards.
        WaitProcessing(1000);
        --Cmd.StartDelay;
    }
    // A single task and the slots behind "#" gain nothing from the runner and go through
    // RunBackups in this process.
    if (Cmd.BuParallel && TaskFields(Cmd.CmdTasks).size() > 1 && !Cmd.CmdTasks.startsWith(u'#')) {
        RunParallelBackups();
        return;
    }
    Services().ShowTrayIcon(QString(), MakeTaskHint(_("Backup task"), Cmd.CmdTasks), QString());
    // The slots, a restart and a hybrid shutdown keep the end action of the command line: it is
    // performed when the program ends, whatever the runs gave.
    if (Cmd.CmdTasks.startsWith(u'#'))
        Cmd.AllowAction = false;
    else
        Cmd.AllowAction = Cmd.AllowAction && EndActions.LogOffMode != dmRestart
            && EndActions.LogOffMode != dmHybrid;
    Jobs().SetBuAction(GetEndAction());
    const TBuResult result = RunBackups(Cmd.CmdTasks, 1, Cmd.BuThPr, Cmd.InterActiveMode);
    tmStart.stop();
    if (Cmd.AllowAction)
        ApplyRunResultAction(result);
}

void TMainProgram::RunParallelBackups()
{
    QueueParallelTasks(ParallelChildArguments(), ParallelTaskFiles());
    // MakeRunTasks may supply no runner. There is nothing to wait for then, and the end action
    // below is still set.
    if (RunTasks) {
        while (!RunTasks->Finished())
            WaitProcessing(PollInterval);
    }
    tmStart.stop();
    // The end action of the command line follows the children whatever they gave.
    if (EndActions.SuspendMode != smNone)
        EndActions.DoSuspend();
    else
        EndActions.DownTask = EndActions.LogOffMode != dmNone;
}

QString TMainProgram::ChildProgram() const
{
    return ChildProgramFile.isEmpty() ? PrgFileName() : ChildProgramFile;
}

// Adds the files to a runner at work or to a new one. The runner is held paused while the list is
// filled, and the last line lets it go; both early returns happen only when there is no runner, so
// none is left paused.
void TMainProgram::QueueParallelTasks(const QStringList& args, const QStringList& files)
{
    // The arguments are captured by reference, so this lambda must not outlive the call. Assigning
    // RunTasks also destroys a runner that was there before.
    const auto makeRunner = [this, &args] {
        const QString program = ChildProgram();
        // Paused from the start, so that it cannot find its list empty and end before the
        // tasks are in.
        RunTasks = MakeRunTasks ? MakeRunTasks(program, args)
                                : std::make_unique<TRunTasks>(program, args, true);
    };
    if (RunTasks && RunTasks->Finished())
        RunTasks.reset();
    // A runner still working takes these tasks too, with the arguments it was made with.
    if (RunTasks)
        RunTasks->SetPaused(true);
    else
        makeRunner();
    if (!RunTasks)
        return;
    for (const QString& name : files) {
        // The runner may have ended meanwhile: a new one takes the rest.
        if (!RunTasks->AddTask(name)) {
            // The replacement made here starts paused as well, so the remaining files can be added
            // before it begins.
            makeRunner();
            if (!RunTasks)
                return;
            RunTasks->AddTask(name);
        }
    }
    RunTasks->SetPaused(false);
}

QStringList TMainProgram::ParallelChildArguments() const
{
    QStringList args {u"/force"_s, u"/noaction"_s};
    if (!qv::IniName.isEmpty())
        args << u"/ini:"_s + qv::IniName;
    args << u"/hide"_s;
    // These switches must follow "/hide" directly: PageChildArguments looks for that place when it
    // puts in its own prompt switch.
    args << ChildSwitches();
    // CmdLogDir takes precedence; Cmd.LDir is used only when it is empty.
    const QString logDir = CmdLogDir.isEmpty() ? Cmd.LDir : CmdLogDir;
    if (!logDir.isEmpty())
        args << u"/logdir:"_s + logDir;
    return args;
}

// Resolves the fields of the command line to existing files. A repeated name is dropped, since two
// instances would otherwise work on the same task side by side. The comparison is exact, so names
// that differ only in case both stay.
QStringList TMainProgram::ParallelTaskFiles() const
{
    QStringList files;
    for (const QString& field : TaskFields(Cmd.CmdTasks)) {
        const QString name = ExpandTaskFileName(field, u"buj"_s);
        if (!name.isEmpty() && QFileInfo(name).isFile() && !files.contains(name))
            files << name;
    }
    return files;
}

void TMainProgram::RunAutomaticStart(bool& endBatch)
{
    tmStart.stop();
    AppMinimized = true;
    if (EventSourceRegistered)
        WriteProgramEvent(EventLogonStart);
    Services().ShowTrayIcon(QString(), ProgramTitleText(3), _("is checking for pending backups!"));
    // LastError packs two numbers: 305 means automatic backup 3 (305 / 100) with exit code 5 (305
    // % 100). While such an error is reported, the check for an interrupted backup is left out.
    if (ProgramSettings.StartSettings.FailNotification && LastError > 0) {
        InfoDialog(ProgramTitleText(4) + u'|'
                   + _("There were errors during backup on last logoff/shutdown:") + u'\n'
                   + SafeFormat(_("Automatic backup %u: "), {LastError / 100})
                   + ExitCodeText(LastError % 100));
        // Cleared and saved at once, so that the next start does not report the same error again.
        LastError = 0;
        SaveLastError();
    } else {
        CatchUpInterruptedBackup(true, Cmd.InterActiveMode);
    }
    const TBuResult result = RunBackups(QString(), 0, Cmd.BuThPr, Cmd.InterActiveMode);
    if (result == brWait || Cmd.StayRun) {
        WaitProcessing(2000);
        Services().ShowBalloon(_("will remain active to perform scheduled backups!"));
        Services().WeeklyUpdateCheck();
        // EndBatchRequest, which otherwise opens a task handed over during the run, is not reached
        // when the program stays, so such a task is started here.
        if (BackupIsRunning && !OpenTaskName.isEmpty())
            RunBackups(OpenTaskName, 4, Cmd.BuThPr, iaPrompt);
        // The runner has armed the schedule timer: the program waits in the notification area.
        endBatch = false;
        return;
    }
    WaitProcessing(2000);
    Services().ShowBalloon(_("is closed because there are no more pending backups this day!"));
    Services().WeeklyUpdateCheck();
    for (int i = 0; i < MaxUpdateCheckPolls && Services().UpdateCheckBusy(); ++i)
        WaitProcessing(PollInterval);
    if (Services().UpdateCheckBusy())
        Services().CancelUpdateCheck();
    WaitProcessing(5000);
}

void TMainProgram::CatchUpInterruptedBackup(bool inSlotNote, TInteraction interAct)
{
    QString taskName;
    TDateTime startTime = 0;
    // Reading removes the lock file, so the user is asked once: a backup declined below is not
    // offered again at the next start.
    if (!ReadInterruptedBackup(taskName, startTime))
        return;
    int slot = -1;
    if (inSlotNote) {
        // Several slots may name the same task, so the search goes on past inactive ones. If none
        // is active, slot stays -1 and the user is asked as for a task without a slot.
        for (int i = AutoTaskIndexOf(taskName, 0); i >= 0; i = AutoTaskIndexOf(taskName, i + 1))
            if (AutoTasks[size_t(i)]->IsActive()) {
                slot = i;
                break;
            }
    }
    const QString caption = ProgramTitleText(4) + u'|' + InterruptedBackupHeading() + u'\n';
    // The question appears when no active slot covers the task. With one, at most a notice is
    // shown, and slot + 1 turns the index into the number the user sees: index 0 is automatic
    // backup 1.
    if (slot < 0) {
        if (ConfirmDialog(caption
                          + SafeFormat(_("%s\r\nStart time: %s\r\nDo you want to catch up on "
                                         "this backup now?"),
                                       {taskName, DateTimeToShortStr(startTime)})))
            RunBackups(taskName, 1, Cmd.BuThPr, interAct);
    } else if (ProgramSettings.StartSettings.FailNotification) {
        // The slot's own run catches up.
        InfoDialog(caption + SafeFormat(_("Automatic backup %u: "), {slot + 1}) + taskName);
    }
}

void TMainProgram::StartInteractively()
{
    BackupIsRunning = false;
    tmStart.stop();
    CloseSplash(0);
    Services().ShowTrayIcon(QString(), ProgramTitleText(3), QString());
    if (RunHere || Cmd.CmdTasks.startsWith(u'#')) {
        RunInteractiveBackups();
        return;
    }
    if (Cmd.CmdTasks.isEmpty()) {
        if (Cmd.DoEdit)
            EditInteractively(QString());
        else
            ShowMainInteractively(mpBackup, QString());
        return;
    }
    // Only the first task decides which window or dialog opens. The others stay in Cmd.CmdTasks
    // and run along if the user chooses to run.
    const QString first = ExpandTaskFileName(FirstTaskField(Cmd.CmdTasks), QString());
    const QString ext = GetExt(first);
    static constexpr std::array<QStringView, 3> toolExts {u"rsj", u"vfj", u"cuj"};
    for (QStringView toolExt : toolExts)
        if (ext.compare(toolExt, Qt::CaseInsensitive) == 0) {
            const int page = Services().OpenToolTask(first);
            // Page numbers 1 to 3 are mapped onto consecutive TMainPage values from mpRestore on:
            // 1 gives mpRestore itself, 3 the value two after it. The order of that enum therefore
            // matters here. Any other number ends the program.
            if (page >= 1 && page <= 3)
                ShowMainInteractively(TMainPage(mpRestore + page - 1), QString());
            else
                EndProgram(false);
            return;
        }
    const QString taskName = SetExt(first, u"buj"_s, 0);
    if (Cmd.DoEdit) {
        EditInteractively(taskName);
        return;
    }
    switch (View().ShowStartDialog(ProgramTitleText(3), taskName)) {
    case StartDialogRun:
        RunInteractiveBackups();
        break;
    case StartDialogEdit:
        EditInteractively(taskName);
        break;
    case StartDialogMainWindow:
        ShowMainInteractively(mpBackup, taskName);
        break;
    default:
        EndProgram(false);
        break;
    }
}

void TMainProgram::RunInteractiveBackups()
{
    CloseSplash(AnimationInterval);
    Services().ShowTrayIcon(QString(), MakeTaskHint(_("Backup task"), Cmd.CmdTasks), QString());
    if (Cmd.InterActiveMode == iaNone)
        SetInterActiveMode(iaPrompt);
    const TBuResult result = RunBackups(Cmd.CmdTasks, 1, Cmd.BuThPr, Cmd.InterActiveMode);
    // Cleared first, so that the result of this run alone decides what follows. Neither the error
    // mask nor AllowAction is consulted here, unlike in ApplyRunResultAction.
    EndActions.DownTask = false;
    EndActions.SuspendMode = smNone;
    switch (result) {
    case brShutdown:
        EndActions.DownTask = true;
        EndActions.LogOffMode = dmShutdown;
        break;
    case brLogOff:
        EndActions.DownTask = true;
        EndActions.LogOffMode = dmLogOff;
        break;
    case brStandby:
        EndActions.SuspendMode = smStandby;
        // Suspending happens right here, before the program ends; shutdown and log-off are only
        // noted in EndActions.
        EndActions.DoSuspend();
        break;
    case brHibernate:
        EndActions.SuspendMode = smHibernate;
        EndActions.DoSuspend();
        break;
    default:
        break;
    }
    tmStart.stop();
    EndProgram(false);
}

void TMainProgram::EditInteractively(const QString& taskName)
{
    Services().WeeklyUpdateCheck();
    AppMinimized = false;
    CatchUpInterruptedBackup(false, iaPrompt);
    const QString saved = Services().EditBackupTask(taskName);
    // An empty result leaves the current task as it was.
    if (!saved.isEmpty())
        CurrentTask = saved;
    if (Cmd.DoEdit)
        EndProgram(false);
    else
        View().ShowMainWindow(mpBackup);
}

void TMainProgram::ShowMainInteractively(TMainPage page, const QString& taskName)
{
    Services().WeeklyUpdateCheck();
    // A task file that does not exist leaves CurrentTask unchanged; the window opens all the same.
    if (!taskName.isEmpty() && QFileInfo(taskName).isFile())
        CurrentTask = taskName;
    View().ShowMainWindow(page);
}

void TMainProgram::EndBatchRequest()
{
    if (!OpenTaskName.isEmpty())
        OpenTaskFile(OpenTaskName);
    else
        EndProgram(false);
}

// Waits without blocking the program: timers and window messages are served meanwhile, so members
// may have changed by the time it returns, and callers must read them afresh. WaitKeepingMessages,
// when set, replaces the local event loop.
void TMainProgram::WaitProcessing(int ms)
{
    if (WaitKeepingMessages) {
        WaitKeepingMessages(ms);
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The mode is held in two places, the command line data and the end actions. Changing it only
// through this method keeps them equal.
void TMainProgram::SetInterActiveMode(TInteraction mode)
{
    Cmd.InterActiveMode = mode;
    EndActions.InterActiveMode = mode;
}

// --- the schedule and resume timers

void TMainProgram::tmScheduleTimer()
{
    if (!WaitActive)
        return;
    // Stopped for the whole pass, because a backup may take longer than the interval and a tick
    // during it would start the slots a second time.
    tmSchedule.stop();
    SetExitCode(exOK, 0);
    TaskActive = true;
    // Taken once, so that every slot of this pass is judged against the same moment, however long
    // the earlier ones ran.
    const TDateTime now = Now();
    for (int i = 0; i < int(AutoTasks.size()); ++i) {
        const TAutoTask& slot = *AutoTasks[size_t(i)];
        if (slot.TaskPath.isEmpty() || slot.BuProcess != asDailyAt || now < slot.NextTime)
            continue;
        // A slot that fails by an exception leaves the others and the timer as they were.
        RunGuarded([this, i, now] { RunScheduledSlot(i, now); });
    }
    TaskActive = false;
    tmSchedule.start();
}

// Runs one due slot, or only moves its time. NextTime is advanced before the backup starts, so a
// run that throws does not become due again at the next tick.
void TMainProgram::RunScheduledSlot(int index, TDateTime now)
{
    TAutoTask& slot = *AutoTasks[size_t(index)];
    const TDateTime today = DayOf(now);
    const TDateTime timeOfDay = TimeOfDayOf(slot.NextTime);
    // For example, NextTime is Monday 18:00 and the computer wakes on Tuesday at 09:00. If Tuesday
    // is in the schedule, 18:00 is still ahead, so the slot is set to Tuesday 18:00 and Monday's
    // run is not caught up separately.
    if (slot.WeekdayInSchedule(now) && timeOfDay > TimeOfDayOf(now)) {
        // Its time is still ahead today: it runs then.
        slot.NextTime = today + timeOfDay;
        return;
    }
    // A time of an earlier day was missed (the computer slept through it): caught up only when
    // the slot asks for missed runs, as at logon.
    const bool missed = DayOf(slot.NextTime) < today;
    // The search starts on the day after today at the same time of day, so a slot runs at most
    // once a day.
    slot.NextTime = NextScheduledDay(today + 1 + timeOfDay, slot.WeekDay, true);
    if (missed && !slot.RunIfMissed) {
        SaveScheduleState(index);
        return;
    }
    int step = Cycle.GetCycleStep(index, today, asDailyAt);
    // A negative step ends the call without a run; NextTime has already moved on.
    if (step < 0)
        return;
    Cycle.RunMissedFullBackup(index, today, iaNone);
    step = Cycle.SetCycleStep(index, step);
    SetInterActiveMode(slot.AutoEnd);
    TBuResult result = brRepeat;
    // The destructor puts the mode back to iaNone on every way out, including an exception that
    // RunGuarded catches in tmScheduleTimer.
    struct TResetInteraction
    {
        TMainProgram& Program;
        ~TResetInteraction() { Program.SetInterActiveMode(iaNone); }
    } resetInteraction {*this};
    // Starting from brRepeat makes the job run at least once, and again for as long as it asks for
    // it. Jobs are numbered from 1, hence index + 1.
    while (result == brRepeat)
        result = Jobs().DoBackupJob(index + 1, slot.AutoEnd, slot.ThPr, slot.TaskPath);
    // After an error the cycle stays at its step; the state is saved in either case.
    if (result != brError)
        Cycle.AdvanceCycle(index, step);
    SaveScheduleState(index);
}

void TMainProgram::tmResumeTimer()
{
    tmSchedule.start();
    // This timer fires once for each time it is started: it sets the schedule going again and
    // stops itself.
    tmResume.stop();
    Services().WeeklyUpdateCheck();
}

// --- the end action after a run

bool TMainProgram::ErrorMaskAllowsAction() const
{
    const int status = ExitStatus();
    // Each bit of the mask blocks the end action for one kind of failure. A mask of 18 (2 + 16)
    // blocks it when the destination is not available or the run had errors, but not when a source
    // is missing. A cancelled run and a mask of 0 block nothing.
    const int mask = Cmd.NoActionOnError;
    if (status == exCancelled || mask == 0)
        return true;
    switch (status) {
    case exTaskNotFound:
        return (mask & 1) == 0;
    case exDestNotAvailable:
        return (mask & 2) == 0;
    case exSourceNotFound:
        return (mask & 4) == 0;
    case exInvalidTask:
        return (mask & 8) == 0;
    case exRunErrors:
        return (mask & 16) == 0;
    default:
        return true;
    }
}

// Both modes are cleared first, so when the mask, brOK or AllowAction rules the action out,
// nothing is suspended and DownTask ends up false. Otherwise the result picks one of the two: a
// suspend is carried out at once, while log-off and shutdown are only marked through DownTask.
void TMainProgram::ApplyRunResultAction(int result)
{
    EndActions.LogOffMode = dmNone;
    EndActions.SuspendMode = smNone;
    if (ErrorMaskAllowsAction() && result != brOK && Cmd.AllowAction) {
        switch (result) {
        case brShutdown:
            EndActions.LogOffMode = RequestedIdleOff ? dmIdleOff : dmShutdown;
            break;
        case brLogOff:
            EndActions.LogOffMode = dmLogOff;
            break;
        case brStandby:
            EndActions.SuspendMode = smStandby;
            break;
        case brHibernate:
            EndActions.SuspendMode = smHibernate;
            break;
        default:
            break;
        }
    }
    if (EndActions.SuspendMode != smNone)
        EndActions.DoSuspend();
    else
        EndActions.DownTask = EndActions.LogOffMode != dmNone;
}

void TMainProgram::CloseSplash(int interval)
{
    View().CloseSplash();
    // Only whether the value is above 0 counts: the timer then always gets AnimationInterval. With
    // 0 it is left as it is, which is how a start delay set just before survives.
    if (interval > 0) {
        tmStart.setInterval(AnimationInterval);
        tmStart.start();
    }
}

// --- texts and switches

QStringList TMainProgram::ChildSwitches() const
{
    QStringList switches;
    static constexpr std::array<QStringView, 5> prompts {u"wait", u"delay", u"quiet", u"error",
                                                         u"silent"};
    // The mode is used directly as the index, so the table must keep the order of TInteraction
    // from iaPrompt to iaQuietError. A mode outside that range, such as iaNone, adds no switch.
    const int mode = Cmd.InterActiveMode;
    if (mode >= iaPrompt && mode <= iaQuietError)
        switches << u"/prompt:"_s + prompts[size_t(mode)].toString();
    // Normal priority adds no switch; every value other than high and normal is passed on as slow.
    if (Cmd.BuThPr == QThread::HighPriority)
        switches << u"/speed:fast"_s;
    else if (Cmd.BuThPr != QThread::NormalPriority)
        switches << u"/speed:slow"_s;
    static constexpr std::array<QStringView, 5> callers {u"scheduler", u"qvmailsaver",
                                                         u"qvlauncher", u"qvscheduler", u"qvmon"};
    // CallerIndex counts from 1: 1 is "scheduler" and 5 is "qvmon". 0 adds no switch.
    if (CallerIndex >= 1 && CallerIndex <= int(callers.size()))
        switches << u"/startapp:"_s + callers[size_t(CallerIndex - 1)].toString();
    return switches;
}

QString TMainProgram::MakeTaskHint(const QString& title, const QString& tasks) const
{
    QString hint = ProgramTitleText(3) + u'\n' + title + u": "_s;
    if (tasks.isEmpty())
        return hint;
    if (tasks.startsWith(u'#')) {
        // Up to two characters after "#" are looked at: "#12" gives 12, "#3,5" gives 3, and a bare
        // "#" gives 0, which is shown as all. Only the first number of a list is named.
        const int n = CopyToChar(tasks.mid(1, 2), u',').toInt();
        if (n > 0)
            hint += u"\n- "_s + SafeFormat(_("Automatic backup %u: "), {n});
        else
            hint += u"\n- "_s + _("Automatic backups") + u' ' + _("all");
        return hint;
    }
    for (const QString& field : TaskFields(tasks)) {
        const QString line = u"\n- "_s + field;
        // Checked before the line is added, so a task name appears whole or not at all; the first
        // one that does not fit ends the list.
        if (hint.length() + line.length() > MaxTaskHintLength) {
            hint += u" ff."_s;
            break;
        }
        hint += line;
    }
    return hint;
}

void TMainProgram::LogBatchStart(TInteraction mode)
{
    // Starts by a user in a visible mode are not logged; quiet runs and those begun by another
    // program are.
    if (EventSourceRegistered && (IsQuietMode(mode) || CallerIndex != 0))
        WriteProgramEvent(EventBatchStart, {Cmd.CmdTasks});
}

int TMainProgram::AutoTaskIndexOf(const QString& aPath, int fromIndex) const
{
    return FindAutoTaskSlot(AutoTasks, aPath, fromIndex);
}

} // namespace qv
