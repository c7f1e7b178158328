#include "shell/MainProgram.h"

#include "base/ExitStatus.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "platform/Gettext.h"

#include <QFileInfo>

#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr TDateTime OneSecond = 1.0 / 86400.0;
// Weekly slots keep this time of day in NextTime, so that the stored date never rounds to the
// day before.
constexpr TDateTime TenthSecond = OneSecond / 10;
// At-logoff slots whose time of day lies before 00:01 run at every logoff.
constexpr qint64 OneMinuteMs = 60000;

const QString TaskExt = u"buj"_s;

qint64 DayOf(TDateTime value)
{
    return qint64(std::floor(value));
}

TDateTime TimeOfDay(TDateTime value)
{
    return value - std::floor(value);
}

// Times of day are compared in whole milliseconds: the fraction of the same clock time differs
// in its last bits from one day number to the next.
qint64 MsOfDay(TDateTime value)
{
    return qRound64(TimeOfDay(value) * MSecsPerDay);
}

// Which pass a slot runs in: the passes take their reference day and interaction from the slot,
// a request by number from its caller.
enum TSlotPass { spLogon, spRequest, spSessionEnd };

struct TSlotRun
{
    bool Ran = false;
    TBuResult Result = brOK;
};

// One due slot through its cycle, its run and its bookkeeping. AfterRun moves the slot's next
// time on once a run did not fail; SaveWhenVetoed keeps the schedule state of a slot that was
// due even when its cycle allowed no run.
TSlotRun RunSlot(TMainProgram& program, int index, TDateTime x, TSlotPass pass,
                 TInteraction interAct, const std::function<void(TAutoTask&)>& afterRun = {},
                 bool saveWhenVetoed = false)
{
    TAutoTask& slot = *program.AutoTasks[size_t(index)];
    const bool byRequest = pass == spRequest;
    const TInteraction runInterAct = byRequest && interAct != iaNone ? interAct : slot.AutoEnd;
    int step = program.Cycle.GetCycleStep(index, x, byRequest ? asLogon : slot.BuProcess);
    if (step < 0 && !byRequest) {
        if (saveWhenVetoed)
            program.SaveScheduleState(index);
        return {};
    }
    // The passes offer the missed full backup also at step 0 (the cycle's own tests decide),
    // except to an at-logoff slot at the session's end.
    const bool missedFullCheck = step > 0
        || (step == 0 && !byRequest && !(pass == spSessionEnd && slot.BuProcess == asLogoff));
    if (missedFullCheck)
        program.Cycle.RunMissedFullBackup(index, x, byRequest ? runInterAct : iaNone);
    if (step >= 0)
        step = program.Cycle.SetCycleStep(index, step);

    TBuResult result;
    do {
        result = program.Jobs().DoBackupJob(index + 1, runInterAct, slot.ThPr, slot.TaskPath);
    } while (result == brRepeat);

    if (result != brError) {
        if (afterRun)
            afterRun(slot);
        program.Cycle.AdvanceCycle(index, step);
    }
    program.SaveScheduleState(index);
    return {true, result};
}

bool HasTask(const TAutoTask& slot)
{
    return !slot.TaskPath.isEmpty();
}

// "#n" runs slot n whatever its start mode, "#0" the slots by request allowed today, "#" (or
// "#" and no number) every slot that has a start mode.
TBuResult RunSlotRequest(TMainProgram& program, const QString& request, TDateTime today,
                         TInteraction interAct)
{
    // Only the two characters after "#" make the number.
    QString number = request.mid(1, 2);
    const qint64 n = ReadNextInt(number, u',', -1);
    const TAutoTaskList& autoTasks = program.AutoTasks;
    if (n > 0) {
        const qint64 index = n - 1;
        if (index >= qint64(autoTasks.size()) || !HasTask(*autoTasks[size_t(index)]))
            return brOK;
        return RunSlot(program, int(index), today, spRequest, interAct).Result;
    }
    TBuResult result = brOK;
    for (int i = 0; i < int(autoTasks.size()); ++i) {
        const TAutoTask& slot = *autoTasks[size_t(i)];
        const bool qualifies = n < 0
            ? slot.BuProcess != asNone
            : slot.BuProcess == asByRequest && slot.WeekdayInSchedule(today);
        if (!HasTask(slot) || !qualifies)
            continue;
        if (RunSlot(program, i, today, spRequest, interAct).Result == brError)
            result = brError;
        if (program.Jobs().LastBuStatus() == bsCancelAll)
            break;
    }
    return result;
}

// The first run that asks for an end action (or fails) gives the result of the list.
TBuResult RunTaskList(TMainProgram& program, QString taskList, TThreadPriority priority,
                      TInteraction interAct)
{
    const int nr = program.Cmd.AllowAction ? -1 : 0;
    const TInteraction listInterAct = interAct == iaNone ? iaDelay : interAct;
    TBuResult result = brOK;
    while (!taskList.isEmpty()) {
        const QString task = ExpandTaskFileName(ReadNextQuotedField(taskList, u',', u'"'), TaskExt);
        TBuResult run;
        do {
            run = program.Jobs().DoBackupJob(nr, listInterAct, priority, task);
        } while (run == brRepeat);
        // Cancelled, destination full or connection broken: the rest of the list waits.
        if (program.Jobs().LastBuStatus() != bsOK)
            break;
        if (result == brOK)
            result = run;
    }
    return result;
}

TBuResult RunSessionEndPass(TMainProgram& program, TDateTime now, TDateTime today)
{
    TBuResult result = brOK;
    TDateTime x = today;
    for (int i = 0; i < int(program.AutoTasks.size()); ++i) {
        TAutoTask& slot = *program.AutoTasks[size_t(i)];
        // A slot that does not run keeps only its exit status when saved, and a cancel-all of
        // a slot before it does not end the pass.
        program.Jobs().SetLastBuStatus(bsCanceled);
        TSlotRun run;
        if (HasTask(slot) && slot.BuProcess == asLogoff) {
            const bool sessionFromEarlierDay = DayOf(program.LogonTime) != DayOf(today);
            const bool due = MsOfDay(now) >= MsOfDay(slot.NextTime)
                || MsOfDay(slot.NextTime) < OneMinuteMs || sessionFromEarlierDay;
            if (due) {
                // After midnight the logoff still ends yesterday's session.
                if (sessionFromEarlierDay)
                    x = today - 1;
                const TDateTime ref = x;
                run = RunSlot(program, i, ref, spSessionEnd, iaNone, [ref](TAutoTask& s) {
                    s.NextTime = ref + TimeOfDay(s.NextTime) + 1;
                });
            }
        } else if (HasTask(slot) && slot.BuProcess == asWeekDay) {
            if (slot.NextTime < x + OneSecond) {
                const TDateTime ref = x;
                run = RunSlot(
                    program, i, ref, spSessionEnd, iaNone,
                    [ref](TAutoTask& s) {
                        s.NextTime = NextScheduledDay(ref + TenthSecond, s.WeekDay, false);
                    },
                    true);
            }
        }
        if (run.Ran && run.Result == brError)
            result = brError;
        if (LastExitStatus != exOK)
            program.LastError = SlotLastError();
        if (program.Jobs().LastBuStatus() == bsCancelAll)
            break;
    }
    return result;
}

// The result, and Wait set when a slot needs the program to stay for a later time or logoff.
TBuResult RunLogonPass(TMainProgram& program, TDateTime now, TDateTime today, bool& wait)
{
    TBuResult result = brOK;
    wait = false;
    const TDateTime x = today;
    for (int i = 0; i < int(program.AutoTasks.size()); ++i) {
        TAutoTask& slot = *program.AutoTasks[size_t(i)];
        program.Jobs().SetLastBuStatus(bsCanceled);
        if (!HasTask(slot))
            continue;
        TSlotRun run;
        switch (slot.BuProcess) {
        case asLogon:
            run = RunSlot(program, i, x, spLogon, iaNone);
            break;
        case asDaily:
            if (DayOf(slot.LastTime) < DayOf(today))
                run = RunSlot(program, i, x, spLogon, iaNone);
            break;
        case asDailyAt:
            wait = true;
            if (slot.NextTime < now) {
                // The missed time moves on to its next coming, whether or not the missed run
                // is caught up now: today only while its time of day is still ahead, so that
                // the schedule timer never finds a time the logon already dealt with.
                const TDateTime day = today + TimeOfDay(slot.NextTime) < now ? today + 1 : today;
                slot.NextTime
                    = NextScheduledDay(day + TimeOfDay(slot.NextTime), slot.WeekDay, true);
                if (slot.RunIfMissed)
                    run = RunSlot(program, i, x, spLogon, iaNone);
            }
            break;
        case asLogoff:
            wait = true;
            break;
        case asWeekly:
            if (slot.NextTime < today + OneSecond
                && (slot.RunIfMissed || slot.WeekdayInSchedule(today)))
                run = RunSlot(program, i, x, spLogon, iaNone, [today](TAutoTask& s) {
                    s.NextTime = NextScheduledDay(today + TenthSecond, s.WeekDay, false);
                });
            break;
        case asWeekDay:
            // A missed logoff day is caught up at logon; NextTime stays, so the slot also runs
            // at the next logoff.
            if (DayOf(slot.NextTime) < DayOf(today)) {
                if (slot.RunIfMissed)
                    run = RunSlot(program, i, x, spLogon, iaNone);
                else
                    slot.NextTime = NextScheduledDay(today + TenthSecond, slot.WeekDay, true);
            }
            if (DayOf(slot.NextTime) - DayOf(today) < 2)
                wait = true;
            break;
        case asNone:
        case asByRequest:
            break;
        }
        if (run.Ran && run.Result == brError)
            result = brError;
        if (program.Jobs().LastBuStatus() == bsCancelAll)
            break;
    }
    return result;
}

} // namespace

TBuResult TMainProgram::RunBackups(QString taskList, int mode, TThreadPriority priority,
                                   TInteraction interAct)
{
    // A replacement source folder without a task asks for the one-click backup's task.
    if (!Jobs().ReplSourceDir().isEmpty() && taskList.isEmpty()) {
        QString& defaultTask = ProgramSettings.OtherSettings.DefaultTask;
        if (!defaultTask.isEmpty() && QFileInfo::exists(defaultTask)) {
            taskList = defaultTask;
        } else if (ConfirmDialog(_("Until now, no default task for one-click backup was "
                                   "specified!\r\nSelect a task?"))) {
            const QString picked = Services().GetDefaultTask();
            if (!picked.isEmpty()) {
                defaultTask = picked;
                taskList = picked;
                SaveDefaultTask();
            }
        }
        // The file name is one entry of the list even when it holds a comma or a quote.
        taskList = QuoteIfContains(taskList, u",\"");
    }

    QString firstTask;
    if (!taskList.isEmpty() && !taskList.startsWith(u'#')) {
        QString rest = taskList;
        firstTask = ExpandTaskFileName(ReadNextQuotedField(rest, u',', u'"'), TaskExt);
    }

    SetExitCode(exOK, 0);
    const TDateTime now = Now();
    const TDateTime today = TDateTime(DayOf(now));

    switch (mode) {
    case 4:
        if (!firstTask.isEmpty())
            Services().EditBackupTask(firstTask);
        return brOK;
    case 1:
        tmSchedule.stop();
        if (taskList.isEmpty())
            return brOK;
        if (taskList.startsWith(u'#'))
            return RunSlotRequest(*this, taskList, today, interAct);
        return RunTaskList(*this, taskList, priority, interAct);
    case 2:
        tmSchedule.stop();
        return RunSessionEndPass(*this, now, today);
    default: {
        Services().BuildTaskMenu();
        bool wait = false;
        TBuResult result = RunLogonPass(*this, now, today, wait);
        if (wait && (result == brOK || result == brError))
            result = brWait;
        if (WaitActive)
            tmSchedule.start();
        else
            tmSchedule.stop();
        return result;
    }
    }
}

} // namespace qv
