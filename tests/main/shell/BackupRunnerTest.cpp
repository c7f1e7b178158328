/*
 * Runs the main program's backup passes (logon, session end, slots by number, task lists, editor)
 * against a scripted engine, recording doubles and a settable clock. A test fills slots, scripts
 * the outcome of their runs and calls a pass; it then compares the recorded runs, the returned
 * result and the next dates of the slots. The table tests build a new bench for each row, while
 * the other tests get one from the fixture and clear the recorded calls between steps. The
 * settings file name, exit status and default task are globals, so the bench resets them before
 * each use.
 */
#include "shell/MainProgram.h"

#include "ScriptedPrompts.h"
#include "ShellDoubles.h"
#include "TestUtils.h"

#include "base/AutoTask.h"
#include "base/ExitStatus.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// Midnight of a day of December 2026 (Monday the 14th ... Sunday the 20th) plus Hours.
TDateTime Dec(int day, double hours = 0)
{
    // TDateTime counts days from 30 December 1899, with the time of day as the fraction: Dec(16,
    // 8) is 46372 days plus 8/24, about 46372.333. Hours may be fractional, so 17.5 is 17:30.
    return TDateTime(QDate(1899, 12, 30).daysTo(QDate(2026, 12, day))) + hours / 24.0;
}

// The time of day that weekly slots keep in their next date.
constexpr TDateTime Tenth = 1.0 / 864000.0;
// Precision of the expected times: well below a second.
constexpr double Near = 1e-8;

// One bit per day, so that a slot can have several: Mon | Fri is 1 + 16 = 17, and All is the sum
// of the seven bits.
enum : quint32 { Mon = 1, Tue = 2, Wed = 4, Thu = 8, Fri = 16, Sat = 32, Sun = 64, All = 127 };

const TDateTime Wednesday8 = Dec(16, 8);

// Takes the 0-based slot index, whereas the runs are recorded with the 1-based task number:
// Slot5.buj runs as number 6.
QString SlotPath(int index)
{
    return u"/tasks/Slot%1.buj"_s.arg(index);
}

// Result and status are separate on purpose: a run can return brOK and still carry bsCancelAll,
// which ends the whole pass.
TScriptedRun Job(TBuResult result, TBuStatus status = bsOK, int exitCode = exOK)
{
    return {result, status, exitCode};
}

// A main program over a scripted engine and a clock of our own.
class TRunnerBench
{
public:
    // The members are already built when this body runs, so FIniDir has its path and Program can
    // be adjusted here.
    TRunnerBench()
    {
        // The schedule state and the default task are saved into a settings file of our own.
        FSavedIniName = IniName;
        IniName = FIniDir.filePath(u"Qarvon.ini"_s);
        // Exit status and default task outlive a bench; without these resets the outcome of one
        // test or table row would reach the next.
        SetExitCode(exOK, 0);
        ProgramSettings.OtherSettings.DefaultTask.clear();
        // An hour before the default clock of 08:00, so the session began on the same day. The
        // session-end table sets its own logon time.
        Program.LogonTime = Dec(16, 7);
        Program.Cmd.AllowAction = false;
    }
    ~TRunnerBench() { IniName = FSavedIniName; }

    // A slot with a task; the interaction and priority of its runs are its own.
    TAutoTask& SetSlot(int index, TAutoStart mode, TDateTime next = 0, TDateTime last = 0,
                       quint32 days = All, bool ifMissed = true)
    {
        // Replaces the task the slot held before, so a reference returned by an earlier call for
        // the same index must not be used any more.
        auto& slot = Program.AutoTasks[size_t(index)];
        slot = std::make_unique<TAutoTask>(SlotPath(index));
        slot->BuProcess = mode;
        slot->NextTime = next;
        slot->LastTime = last;
        slot->WeekDay = days;
        slot->RunIfMissed = ifMissed;
        // Chosen to differ from what Logon, SessionEnd and Request pass on (iaNone, normal or high
        // priority), so a recorded run shows whose settings it used.
        slot->AutoEnd = iaQuiet;
        slot->ThPr = QThread::LowPriority;
        return *slot;
    }
    // Only for an index that SetSlot has filled; an empty slot has no task to refer to.
    TAutoTask& Slot(int index) { return *Program.AutoTasks[size_t(index)]; }

    void Script(const QString& path, std::initializer_list<TScriptedRun> runs)
    {
        // Assigning drops whatever an earlier script left over for this path, which lets the table
        // tests script the same path again for each row.
        Jobs.Script[path] = std::deque<TScriptedRun>(runs);
    }

    // Slot Index alone ran (once), with its own interaction and priority, or nothing ran.
    void ExpectSlotRun(int index, bool runs) const
    {
        // The assertion also guards the access to Calls[0] below. It leaves only this function, so
        // the calling test goes on with its next check.
        ASSERT_EQ(Jobs.Calls.size(), runs ? 1u : 0u);
        if (runs) {
            EXPECT_EQ(Jobs.Calls[0].Nr, index + 1);
            EXPECT_EQ(Jobs.Calls[0].InterAct, iaQuiet);
            EXPECT_EQ(Jobs.Calls[0].Priority, QThread::LowPriority);
            EXPECT_EQ(Jobs.Calls[0].TaskPath, SlotPath(index));
        }
    }

    // The slot numbers (1-based task numbers) of the runs, in order.
    std::vector<int> Numbers() const
    {
        std::vector<int> numbers;
        for (const auto& call : Jobs.Calls)
            numbers.push_back(call.Nr);
        return numbers;
    }

    // The second argument of RunBackups selects the pass: 0 for logon, 1 for a request, 2 for
    // session end and 4 for opening in the editor.
    TBuResult Logon() { return Program.RunBackups(QString(), 0, QThread::NormalPriority, iaNone); }
    TBuResult SessionEnd()
    {
        return Program.RunBackups(QString(), 2, QThread::NormalPriority, iaNone);
    }
    TBuResult Request(const QString& list, TInteraction interAct = iaNone)
    {
        // High priority marks runs that take the caller's priority; slots run by number still show
        // their own low one.
        return Program.RunBackups(list, 1, QThread::HighPriority, interAct);
    }

    // Order matters from here on: Program comes last, so the doubles it points to are built before
    // it and destroyed after it.
    QTemporaryDir FIniDir;
    QString FSavedIniName;
    TDateTime Clock = Wednesday8;
    // When set, the clock reads this from its second reading on.
    TDateTime LaterClock = 0;
    // The first reading returns Clock and later ones LaterClock, unless that is 0. A test that
    // depends on the first reading sets this back to 0 before the pass.
    int ClockReadings = 0;
    TRecordingView View;
    TRecordingServices Services;
    TScriptedJobRunner Jobs;
    TMainProgram Program {
        {&View,
         &Services,
         &Jobs,
         [this] { return ClockReadings++ > 0 && LaterClock ? LaterClock : Clock; },
         {},
         0,
         false}};
};

// For tests that need a single bench; the table tests use plain TEST and build their own inside
// the loop.
class BackupRunner : public ::testing::Test, public TRunnerBench
{
};

// --- the logon pass

struct TLogonCase
{
    const char* Name;
    TAutoStart Mode;
    // 0 stands for no date: the slot has no planned time or has not run yet.
    TDateTime Next, Last;
    quint32 Days;
    bool IfMissed;
    TBuResult RunResult;
    bool Runs;
    // Compared for rows without a run too, since a missed date can move on without one: Monday 14
    // at 20:00 with Mon | Fri becomes Friday 18 at 20:00.
    TDateTime NextAfter;
    // brWait means that the program has a later time to wait for, and it takes precedence over a
    // failure: the failing daily-at row returns brWait, the failing every-logon row brError.
    TBuResult Pass;
};

// Wednesday 16 December, 08:00; slot 5 alone.
const TLogonCase LogonCases[] = {
    {"never", asNone, 0, 0, All, true, brOK, false, 0, brOK},
    {"every logon", asLogon, 0, Dec(16, 7), All, true, brOK, true, 0, brOK},
    {"every logon, failing", asLogon, 0, 0, All, true, brError, true, 0, brError},
    {"daily, last run yesterday", asDaily, 0, Dec(15, 23), All, true, brOK, true, 0, brOK},
    {"daily, run today already", asDaily, 0, Dec(16, 0.5), All, true, brOK, false, 0, brOK},
    {"daily at, missed yesterday", asDailyAt, Dec(15, 20), 0, All, true, brOK, true, Dec(16, 20),
     brWait},
    {"daily at, missed, not caught up", asDailyAt, Dec(14, 20), 0, Mon | Fri, false, brOK, false,
     Dec(18, 20), brWait},
    {"daily at, passed today", asDailyAt, Dec(16, 7), 0, All, true, brOK, true, Dec(17, 7), brWait},
    {"daily at, later today", asDailyAt, Dec(16, 9), 0, All, true, brOK, false, Dec(16, 9), brWait},
    {"daily at, failing", asDailyAt, Dec(15, 20), 0, All, true, brError, true, Dec(16, 20), brWait},
    {"at logoff", asLogoff, Dec(16, 18), 0, All, true, brOK, false, Dec(16, 18), brWait},
    {"first logon, today", asWeekly, Dec(16) + Tenth, 0, Wed, false, brOK, true, Dec(23) + Tenth,
     brOK},
    {"first logon, missed", asWeekly, Dec(14) + Tenth, 0, Mon, true, brOK, true, Dec(21) + Tenth,
     brOK},
    {"first logon, missed, not caught up", asWeekly, Dec(14) + Tenth, 0, Mon, false, brOK, false,
     Dec(14) + Tenth, brOK},
    {"first logon, failing", asWeekly, Dec(16) + Tenth, 0, Wed, false, brError, true,
     Dec(16) + Tenth, brError},
    {"first logon, next week", asWeekly, Dec(21) + Tenth, 0, Mon, true, brOK, false,
     Dec(21) + Tenth, brOK},
    {"first logoff, missed", asWeekDay, Dec(14) + Tenth, 0, Mon, true, brOK, true, Dec(14) + Tenth,
     brWait},
    {"first logoff, missed, next Thursday", asWeekDay, Dec(14) + Tenth, 0, Mon | Thu, false, brOK,
     false, Dec(17) + Tenth, brWait},
    {"first logoff, missed, next Monday", asWeekDay, Dec(14) + Tenth, 0, Mon, false, brOK, false,
     Dec(21) + Tenth, brOK},
    {"first logoff, tonight", asWeekDay, Dec(16) + Tenth, 0, Wed, true, brOK, false,
     Dec(16) + Tenth, brWait},
    {"by request", asByRequest, 0, 0, All, true, brOK, false, 0, brOK},
};

// A daily-at time missed on an earlier day whose time of day has passed today too: the logon
// pass and the schedule timer after it run it once with run-if-missed, never without.
TEST(BackupRunnerLogon, AMissedDailyTimeRunsOnceOrNotAtAll)
{
    // The clock stands at Wednesday 08:00 and the slot was due on Tuesday at 07:00, so Wednesday's
    // 07:00 has gone by as well. In both rounds the next date must skip to Thursday 17 at 07:00.
    for (const bool ifMissed : {false, true}) {
        SCOPED_TRACE(ifMissed);
        TRunnerBench f;
        f.SetSlot(5, asDailyAt, Dec(15, 7), 0, All, ifMissed);
        f.Script(SlotPath(5), {Job(brOK), Job(brOK)});
        EXPECT_EQ(f.Logon(), brWait);
        EXPECT_NEAR(f.Slot(5).NextTime, Dec(17, 7), Near);
        f.Program.WaitActive = true;
        // Calling the handler directly takes the place of a timer tick, so no event loop is
        // needed. With the next date already on the 17th, it must find nothing due.
        f.Program.tmScheduleTimer();
        EXPECT_EQ(f.Jobs.Calls.size(), ifMissed ? 1u : 0u);
        EXPECT_NEAR(f.Slot(5).NextTime, Dec(17, 7), Near);
    }
}

TEST(BackupRunnerLogon, DueRulesPerStartMode)
{
    // A new bench per row keeps moved dates and used-up scripts from affecting the following row.
    for (const TLogonCase& c : LogonCases) {
        SCOPED_TRACE(c.Name);
        TRunnerBench f;
        f.SetSlot(5, c.Mode, c.Next, c.Last, c.Days, c.IfMissed);
        f.Script(SlotPath(5), {Job(c.RunResult)});
        EXPECT_EQ(f.Logon(), c.Pass);
        f.ExpectSlotRun(5, c.Runs);
        // The tolerance is about a millisecond, far less than the tenth of a second in the weekly
        // dates, so losing that tenth would fail here.
        EXPECT_NEAR(f.Slot(5).NextTime, c.NextAfter, Near);
    }
}

TEST_F(BackupRunner, LogonPassRunsInOrderAndStopsAfterCancelAll)
{
    SetSlot(1, asLogon);
    SetSlot(3, asDaily, 0, Dec(10));
    SetSlot(4, asLogon);
    SetSlot(7, asLogon);
    // brRepeat makes the same slot run again at once. The bsCanceled of the second run ends that
    // run only, and the pass goes on to slot 3.
    Script(SlotPath(1), {Job(brRepeat), Job(brOK, bsCanceled)});
    Script(SlotPath(4), {Job(brError, bsCancelAll, exRunErrors)});
    Program.WaitActive = true;
    // The pass also runs when an earlier request was cancelled as a whole.
    Jobs.SetLastBuStatus(bsCancelAll);

    // Only slots that run at every logon: never a wait, even with a failure.
    EXPECT_EQ(Logon(), brError);
    // Slot 1 runs twice (2, 2), then slots 3 and 4 (4, 5); the cancel-all from slot 4 keeps slot
    // 7, number 8, from running.
    EXPECT_EQ(Numbers(), (std::vector<int> {2, 2, 4, 5}));
    EXPECT_TRUE(Services.Calls.contains(u"task menu"_s));
    EXPECT_EQ(LastExitStatus, exRunErrors);
    EXPECT_EQ(FailedTask, 5);
    EXPECT_TRUE(Program.tmSchedule.isActive());

    Jobs.Calls.clear();
    Program.WaitActive = false;
    EXPECT_EQ(Logon(), brOK);
    // The daily slot is due again because its last run is still the 10th; the scripted runs do not
    // change that date. Slot 7 is now reached as well.
    EXPECT_EQ(Numbers(), (std::vector<int> {2, 4, 5, 8}));
    // Every call starts with a clean exit status.
    EXPECT_EQ(LastExitStatus, exOK);
    EXPECT_FALSE(Program.tmSchedule.isActive());
}

// A pass decides by the day and time at its start, also when midnight passes during its runs;
// a mode the runner does not know is a logon pass.
TEST_F(BackupRunner, LogonPassTakesTheClockOnce)
{
    // Less than a minute before midnight; the later readings give 00:30 on Thursday. Were the
    // clock read again during the pass, slot 1 would count as not yet run today and slot 2 as due,
    // giving 1, 2, 3 instead of 1.
    Clock = Dec(16, 23.99);
    LaterClock = Dec(17, 0.5);
    ClockReadings = 0;
    SetSlot(0, asLogon);
    SetSlot(1, asDaily, 0, Dec(16, 10));
    SetSlot(2, asWeekly, Dec(17) + Tenth, 0, Thu, false);
    EXPECT_EQ(Program.RunBackups(QString(), 3, QThread::NormalPriority, iaNone), brOK);
    EXPECT_EQ(Numbers(), std::vector<int> {1});
    EXPECT_TRUE(Services.Calls.contains(u"task menu"_s));
}

// The cycle keeps step with the runs: it moves on only after a run that did not fail, and a
// cycle that allows no run now keeps the slot from running at logon, though not on request.
TEST_F(BackupRunner, CycleAroundSlotRuns)
{
    // The last position of a cycle of five: the failed run must leave AktZyk at 5, and the good
    // run after it wraps it to 1.
    TAutoTask& daily = SetSlot(0, asLogon);
    daily.SchedProps.StepMode = 1;
    daily.SchedProps.NumZyk = 5;
    daily.SchedProps.AktZyk = 5;
    daily.SchedProps.LastZyk = 4;
    // Last run on Monday of the same week, with AktZyk equal to LastZyk: this is the slot whose
    // cycle allows no run now.
    TAutoTask& weekly = SetSlot(1, asLogon, 0, Dec(14, 9));
    weekly.SchedProps.StepMode = 3;
    weekly.SchedProps.NumZyk = 4;
    weekly.SchedProps.AktZyk = 2;
    weekly.SchedProps.LastZyk = 2;
    Script(SlotPath(0), {Job(brError), Job(brOK)});

    EXPECT_EQ(Logon(), brError);
    EXPECT_EQ(Numbers(), std::vector<int> {1});
    EXPECT_EQ(daily.SchedProps.AktZyk, 5);
    EXPECT_EQ(Logon(), brOK);
    EXPECT_EQ(daily.SchedProps.AktZyk, 1);
    EXPECT_EQ(Numbers(), (std::vector<int> {1, 1}));

    // Number 2 is the slot held back in both logon passes. The request runs it, yet its cycle
    // stays at 2.
    EXPECT_EQ(Request(u"#2"_s), brOK);
    EXPECT_EQ(Numbers(), (std::vector<int> {1, 1, 2}));
    EXPECT_EQ(weekly.SchedProps.AktZyk, 2);
}

// --- the session-end pass

struct TSessionEndCase
{
    const char* Name;
    TAutoStart Mode;
    TDateTime Next;
    quint32 Days;
    // The logon time matters after midnight: with logon on the 15th at 09:00 and now the 16th at
    // 00:30, the session spans 18:00 of the 15th. The slot runs for that evening, and its next
    // date stays the 16th at 18:00.
    TDateTime Logon, Now;
    TBuResult RunResult;
    bool Runs;
    TDateTime NextAfter;
    TBuResult Pass;
};

// A good run moves the date to the next allowed day, such as Wednesday 16 to Friday 18 with Wed |
// Fri. A failed run leaves it, so the slot stays due.
const TSessionEndCase SessionEndCases[] = {
    {"at logoff, before its time", asLogoff, Dec(16, 18), All, Dec(16, 8), Dec(16, 17.5), brOK,
     false, Dec(16, 18), brOK},
    {"at logoff, after its time", asLogoff, Dec(16, 18), All, Dec(16, 8), Dec(16, 18.5), brOK, true,
     Dec(17, 18), brOK},
    {"at logoff, after midnight", asLogoff, Dec(16, 18), All, Dec(15, 9), Dec(16, 0.5), brOK, true,
     Dec(16, 18), brOK},
    {"at logoff, at 00:00", asLogoff, Dec(16), All, Dec(16, 8), Dec(16, 8.25), brOK, true, Dec(17),
     brOK},
    {"at logoff, failing", asLogoff, Dec(16, 18), All, Dec(16, 8), Dec(16, 19), brError, true,
     Dec(16, 18), brError},
    {"first logoff, today", asWeekDay, Dec(16) + Tenth, Wed | Fri, Dec(16, 8), Dec(16, 17), brOK,
     true, Dec(18) + Tenth, brOK},
    {"first logoff, missed Monday", asWeekDay, Dec(14) + Tenth, Mon, Dec(16, 8), Dec(16, 17), brOK,
     true, Dec(21) + Tenth, brOK},
    {"first logoff, tomorrow", asWeekDay, Dec(17) + Tenth, Thu, Dec(16, 8), Dec(16, 17), brOK,
     false, Dec(17) + Tenth, brOK},
    {"first logoff, failing", asWeekDay, Dec(16) + Tenth, Wed, Dec(16, 8), Dec(16, 17), brError,
     true, Dec(16) + Tenth, brError},
    {"every logon", asLogon, 0, All, Dec(16, 8), Dec(16, 17), brOK, false, 0, brOK},
    {"daily at", asDailyAt, Dec(16, 9), All, Dec(16, 8), Dec(16, 17), brOK, false, Dec(16, 9),
     brOK},
};

TEST(BackupRunnerSessionEnd, DueRulesPerStartMode)
{
    for (const TSessionEndCase& c : SessionEndCases) {
        SCOPED_TRACE(c.Name);
        TRunnerBench f;
        // Clock and logon time both have to be set before the pass, as the due rule for logoff
        // slots depends on the two together.
        f.Clock = c.Now;
        f.Program.LogonTime = c.Logon;
        f.SetSlot(2, c.Mode, c.Next, 0, c.Days);
        f.Script(SlotPath(2), {Job(c.RunResult)});
        EXPECT_EQ(f.SessionEnd(), c.Pass);
        f.ExpectSlotRun(2, c.Runs);
        EXPECT_NEAR(f.Slot(2).NextTime, c.NextAfter, Near);
    }
}

TEST_F(BackupRunner, SessionEndPassKeepsTheLastErrorAndStopsAfterCancelAll)
{
    Clock = Dec(16, 19);
    SetSlot(0, asLogoff, Dec(16, 18));
    SetSlot(1, asLogoff, Dec(16, 18));
    SetSlot(2, asLogoff, Dec(16, 18));
    // The failure must survive as the result of the pass although the slot after it returns brOK.
    Script(SlotPath(0), {Job(brError, bsOK, exSourceNotFound)});
    Script(SlotPath(1), {Job(brOK, bsCancelAll)});
    // Started so that the check below proves that the session-end pass stops the timer.
    Program.tmSchedule.start();
    // A cancel-all left over from earlier runs must not keep this pass from starting.
    Jobs.SetLastBuStatus(bsCancelAll);

    EXPECT_EQ(SessionEnd(), brError);
    EXPECT_EQ(Numbers(), (std::vector<int> {1, 2}));
    // Combines the 1-based number of the failed task, times 100, with its exit code; here the task
    // is number 1.
    EXPECT_EQ(Program.LastError, 1 * 100 + exSourceNotFound);
    EXPECT_FALSE(Program.tmSchedule.isActive());
    EXPECT_NEAR(Slot(0).NextTime, Dec(16, 18), Near);
    // The result decides about the date, not the status: slot 1 returned brOK, so it moves on a
    // day despite its cancel-all.
    EXPECT_NEAR(Slot(1).NextTime, Dec(17, 18), Near);
}

// A first-logoff day missed while the computer was off is caught up at the next logon, and
// the slot runs again at the logoff that follows.
TEST_F(BackupRunner, MissedFirstLogoffRunsAtLogonAndAgainAtLogoff)
{
    // The catch-up run at logon leaves the date at Monday 14, so the slot is still due at 17:00.
    // Only the run at logoff moves it, to Thursday 17.
    SetSlot(0, asWeekDay, Dec(14) + Tenth, 0, Mon | Thu, true);
    EXPECT_EQ(Logon(), brWait);
    EXPECT_EQ(Numbers(), std::vector<int> {1});
    Clock = Dec(16, 17);
    EXPECT_EQ(SessionEnd(), brOK);
    EXPECT_EQ(Numbers(), (std::vector<int> {1, 1}));
    EXPECT_NEAR(Slot(0).NextTime, Dec(17) + Tenth, Near);
}

// --- requests for slots by number

TEST_F(BackupRunner, SlotRequests)
{
    // With no slots filled, a request for slots succeeds without running anything.
    EXPECT_EQ(Request(u"#"_s), brOK);
    EXPECT_EQ(Request(u"#0"_s), brOK);
    EXPECT_TRUE(Jobs.Calls.empty());

    SetSlot(0, asLogon);
    SetSlot(2, asNone);
    // Today is Wednesday, so of the two by-request slots only this one, number 5, answers to #0;
    // the next one allows Monday and Tuesday.
    SetSlot(4, asByRequest, 0, 0, Wed);
    SetSlot(5, asByRequest, 0, 0, Mon | Tue);
    SetSlot(11, asDailyAt, Dec(16, 20));
    struct TCase
    {
        QString List;
        std::vector<int> Runs;
    };
    // A plain # or #all runs the filled slots in order, whatever their time, but leaves out number
    // 3, which has asNone. Asking for #3 by number runs it all the same. Numbers without a task,
    // such as 2 and 17, are passed over and still give brOK.
    const TCase cases[] = {
        {u"#"_s, {1, 5, 6, 12}},
        {u"#all"_s, {1, 5, 6, 12}},
        {u"#0"_s, {5}},
        {u"#3"_s, {3}},
        {u"#03"_s, {3}},
        {u"#17"_s, {}},
        {u"#2"_s, {}},
        // Only two digits are read, and a number after a comma is not.
        {u"#123"_s, {12}},
        {u"#1,5"_s, {1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.List.toStdString());
        Jobs.Calls.clear();
        // Started again for each row, because the request before has stopped it.
        Program.tmSchedule.start();
        EXPECT_EQ(Request(c.List), brOK);
        EXPECT_EQ(Numbers(), c.Runs);
        EXPECT_FALSE(Program.tmSchedule.isActive());
    }
    // The caller's interaction, or the slot's own when the caller gives none.
    Jobs.Calls.clear();
    Request(u"#3"_s, iaPrompt);
    Request(u"#3"_s, iaNone);
    ASSERT_EQ(Jobs.Calls.size(), 2u);
    EXPECT_EQ(Jobs.Calls[0].InterAct, iaPrompt);
    EXPECT_EQ(Jobs.Calls[1].InterAct, iaQuiet);
    // The slot's own priority holds even when the caller's interaction replaces the slot's.
    EXPECT_EQ(Jobs.Calls[0].Priority, QThread::LowPriority);
}

TEST_F(BackupRunner, SlotRequestResults)
{
    for (int i = 0; i < 3; ++i)
        SetSlot(i, asLogon);
    struct TCase
    {
        const char* Name;
        QString List;
        // For #1 these are two runs in a row of slot 0; in the other rows they are the first runs
        // of slots 0 and 1. Slot 2 has no script and shows whether the pass went on.
        TScriptedRun First, Second;
        std::vector<int> Runs;
        TBuResult Result;
    };
    // Unlike in a task list, a single cancelled slot does not end the request; only bsCancelAll
    // does, which leaves number 3 out.
    const TCase cases[] = {
        {"a failure", u"#"_s, Job(brError), Job(brOK), {1, 2, 3}, brError},
        {"a cancel goes on", u"#"_s, Job(brOK, bsCanceled), Job(brOK), {1, 2, 3}, brOK},
        {"cancel all", u"#"_s, Job(brOK), Job(brOK, bsCancelAll), {1, 2}, brOK},
        {"repeated", u"#1"_s, Job(brRepeat), Job(brError), {1, 1}, brError},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Jobs.Calls.clear();
        if (c.List == u"#1"_s) {
            Script(SlotPath(0), {c.First, c.Second});
        } else {
            Script(SlotPath(0), {c.First});
            Script(SlotPath(1), {c.Second});
        }
        EXPECT_EQ(Request(c.List), c.Result);
        EXPECT_EQ(Numbers(), c.Runs);
    }
}

// --- task lists

TEST_F(BackupRunner, TaskLists)
{
    const QString a = u"/t/a.buj"_s, b = u"/t/b.buj"_s, c = u"/t/c.buj"_s;
    struct TCase
    {
        const char* Name;
        TScriptedRun A, B, C;
        QStringList Runs;
        TBuResult Result;
    };
    // A cancelled, full or broken run ends the list and adds nothing to the result: the shutdown
    // asked for by the first task stays, and brError with bsFull still gives brOK. Otherwise the
    // first result other than brOK decides, so a failure before a shutdown returns brError.
    const TCase cases[] = {
        {"all well", Job(brOK), Job(brOK), Job(brOK), {a, b, c}, brOK},
        {"cancel in the middle", Job(brOK), Job(brOK, bsCanceled), Job(brOK), {a, b}, brOK},
        {"cancel after an end action",
         Job(brShutdown),
         Job(brOK, bsCanceled),
         Job(brOK),
         {a, b},
         brShutdown},
        {"destination full", Job(brOK), Job(brError, bsFull), Job(brOK), {a, b}, brOK},
        {"connection broken", Job(brOK), Job(brOK, bsBroken), Job(brOK), {a, b}, brOK},
        // The first run that asks for an end action decides.
        {"shutdown before standby",
         Job(brShutdown),
         Job(brStandby),
         Job(brOK),
         {a, b, c},
         brShutdown},
        {"standby before shutdown",
         Job(brOK),
         Job(brStandby),
         Job(brShutdown),
         {a, b, c},
         brStandby},
        {"a failure first", Job(brError), Job(brShutdown), Job(brOK), {a, b, c}, brError},
        {"repeated", Job(brRepeat), Job(brOK), Job(brOK), {a, a, b, c}, brOK},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Name);
        Jobs.Calls.clear();
        // The second job serves the repeated row, where the first task runs twice; in the other
        // rows it is left over and replaced by the next row.
        Script(a, {k.A, Job(brOK)});
        Script(b, {k.B});
        Script(c, {k.C});
        // The entries differ on purpose: a missing extension is added, an existing one is kept,
        // and the blank after a comma is dropped.
        EXPECT_EQ(Request(u"/t/a,/t/b.buj, /t/c"_s), k.Result);
        EXPECT_EQ(Jobs.RunPaths(), k.Runs);
    }
}

TEST_F(BackupRunner, TaskListEntries)
{
    // A quoted entry keeps its comma; an empty entry is passed on as an empty name, which the
    // run reports as a missing task.
    Program.Cmd.AllowAction = true;
    EXPECT_EQ(Request(u"\"/t/x,y\",,/t/z.buj"_s), brOK);
    EXPECT_EQ(Jobs.RunPaths(), (QStringList {u"/t/x,y.buj"_s, QString(), u"/t/z.buj"_s}));
    for (const auto& call : Jobs.Calls) {
        // With AllowAction set, list runs get number -1, and iaNone turns into iaDelay. Without
        // it, as further down, the number is 0.
        EXPECT_EQ(call.Nr, -1);
        EXPECT_EQ(call.InterAct, iaDelay);
        EXPECT_EQ(call.Priority, QThread::HighPriority);
    }
    Jobs.Calls.clear();
    Program.Cmd.AllowAction = false;
    EXPECT_EQ(Request(u"/t/z"_s, iaQuietError), brOK);
    ASSERT_EQ(Jobs.Calls.size(), 1u);
    EXPECT_EQ(Jobs.Calls[0].Nr, 0);
    EXPECT_EQ(Jobs.Calls[0].InterAct, iaQuietError);

    Jobs.Calls.clear();
    // An empty list with no replacement folder and no default task runs nothing and is no error.
    EXPECT_EQ(Request(QString()), brOK);
    EXPECT_TRUE(Jobs.Calls.empty());
}

TEST_F(BackupRunner, OpenInTheEditor)
{
    Program.tmSchedule.start();
    // Only the first entry of the list is opened, with its extension added. The slot request after
    // it opens nothing, and neither call starts a run or stops the timer.
    EXPECT_EQ(Program.RunBackups(u"/t/e,/t/f"_s, 4, QThread::NormalPriority, iaPrompt), brOK);
    EXPECT_EQ(Program.RunBackups(u"#1"_s, 4, QThread::NormalPriority, iaPrompt), brOK);
    EXPECT_EQ(Services.Calls, QStringList {u"edit /t/e.buj"_s});
    EXPECT_TRUE(Jobs.Calls.empty());
    EXPECT_TRUE(Program.tmSchedule.isActive());
}

// --- the task of a one-click backup

TEST_F(BackupRunner, DefaultTaskQuestion)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(u"kept.buj"_s);
    // Creates an empty file; the temporary QFile closes it at the end of the statement. It only
    // has to exist, as its content is not used here.
    QFile(existing).open(QIODevice::WriteOnly);
    // The comma and the blank show that a picked path is run as one task and not split like a
    // list.
    const QString picked = u"/t/one, click.buj"_s;
    struct TCase
    {
        const char* Name;
        QString Repl, Stored;
        int Answer;
        QString Pick;
        bool Asked;
        QStringList Runs;
        QString StoredAfter;
    };
    // The question comes only when there is a replacement folder and the stored task is empty or
    // its file is gone. Answering no or picking nothing runs no task and leaves no default stored.
    const TCase cases[] = {
        {"no replacement folder", QString(), QString(), mrYes, picked, false, {}, QString()},
        {"stored task exists", u"/src"_s, existing, mrYes, picked, false, {existing}, existing},
        {"picked", u"/src"_s, u"/t/gone.buj"_s, mrYes, picked, true, {picked}, picked},
        {"answered no", u"/src"_s, QString(), mrNo, picked, true, {}, QString()},
        {"nothing picked", u"/src"_s, QString(), mrYes, QString(), true, {}, QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedPromptService prompts;
        prompts.Answers = {c.Answer};
        Jobs.Calls.clear();
        Services.Calls.clear();
        Jobs.ReplSource = c.Repl;
        Services.DefaultTaskPick = c.Pick;
        ProgramSettings.OtherSettings.DefaultTask = c.Stored;
        EXPECT_EQ(Request(QString()), brOK);
        EXPECT_EQ(prompts.Asked.size(), c.Asked ? 1 : 0);
        if (c.Asked) {
            EXPECT_TRUE(prompts.Asked[0].startsWith(u"Until now, no default task"_s));
        }
        // The picker may open only after a yes, never when the question was declined or not asked.
        EXPECT_EQ(Services.Calls.contains(u"pick default"_s), c.Asked && c.Answer == mrYes);
        EXPECT_EQ(Jobs.RunPaths(), c.Runs);
        if (c.Asked) {
            EXPECT_EQ(ProgramSettings.OtherSettings.DefaultTask, c.StoredAfter);
        }
    }
    // A list given on the command line is run as it stands.
    Jobs.Calls.clear();
    // The replacement folder of the last row is still set and no default task is stored, yet the
    // given list runs without going through the default task.
    EXPECT_EQ(Request(u"/t/given"_s), brOK);
    EXPECT_EQ(Jobs.RunPaths(), QStringList {u"/t/given.buj"_s});
}

} // namespace
