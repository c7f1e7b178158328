/*
 * Checks the sixteen automatic backup slots: the defaults a mode gives the page's controls, how
 * controls are stored into a slot, and the rows, listings and flags derived from the slots. Next
 * times depend on the current time, so the fixture fixes the clock at 10:00 on a Monday and
 * expected dates are written as offsets from it. Slots are filled through Fill and read back
 * through Slot or the program's AutoTasks. The last test runs TAutoSlots against a recording page,
 * where the order of the calls matters as much as the stored values.
 */
#include "shell/AutoSlots.h"

#include "base/AutoTask.h"
#include "base/BuConsts.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "platform/PlatformDefs.h"
#include "shell/RotationCycle.h"

#include "ScriptedPrompts.h"
#include "ShellDoubles.h"
#include "SlotProgram.h"
#include "TestUtils.h"

#include <QDate>
#include <QDateTime>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::At;
using test::Str;

const QDate Monday(2026, 12, 14);
// Weekday masks start with Monday in bit 0 and end with Sunday in bit 6. So 0x1F is Monday to
// Friday, 0x40 is Sunday and 127 is the whole week.
constexpr quint32 MondayBit = 1;

QDate DayOfValue(TDateTime value)
{
    return QDateTimeFromDateTime(value).date();
}

// The program's control with sixteen empty slots and a clock at 10:00 of a Monday.
class AutoSlotsTest : public ::testing::Test, public test::TSlotProgram
{
protected:
    AutoSlotsTest()
        : TSlotProgram(At(Monday, 10))
    {
    }

    // Returns the slot itself, so a test can set further fields in the same statement. The task's
    // path is made from the folder and the name: "Daily" becomes /tasks/Daily.buj.
    TAutoTask& Fill(int i, const QString& name, TAutoStart mode)
    {
        return TSlotProgram::Fill(i, u"/tasks"_s, name, mode);
    }
};

// The page as a record: what the controls show and what is stored from them.
class TRecordingSlotView : public TAutoSlotView
{
public:
    void StoreAutoTask(int index) override { Calls << u"store %1"_s.arg(index); }
    void ShowAutoTask(int index) override { Calls << u"show %1"_s.arg(index); }
    void UpdateSlotButtonHints() override { Calls << u"hints"_s; }
    void UpdateSchedules(int selIndex) override { Calls << u"list %1"_s.arg(selIndex); }
    // The flag is formatted as a number, so the record reads "keep 1" or "keep 0".
    void SetKeepRunning(bool on) override { Calls << u"keep %1"_s.arg(on); }
    QStringList Calls;
};

TEST_F(AutoSlotsTest, ModeDefaultsAndQuestions)
{
    struct TCase
    {
        TAutoStart Mode;
        bool TimeVisible;
        const char* Label;
        QTime Time;
        bool Weekdays, BesideTime;
        quint32 Days;
        bool RunIfMissed;
        int AutoEnd;
    };
    // No mode sets 17:45, so finding it afterwards means the time was left alone. For the same
    // reason the mask 0x55 and the end index 4 set below are values that no case expects.
    const QTime untouched(17, 45);
    const TCase cases[] = {
        {asNone, false, "at", untouched, false, false, 1, false, 0},
        {asLogon, false, "at", untouched, false, false, 1, false, 0},
        {asDaily, false, "at", untouched, false, false, 1, false, 0},
        {asDailyAt, true, "at", QTime(10, 0), true, true, 127, true, 1},
        {asLogoff, true, "not before", QTime(8, 0), false, false, 1, false, 1},
        {asWeekly, false, "at", untouched, true, false, 1, true, 0},
        {asWeekDay, false, "at", untouched, true, false, 1, true, 1},
        {asByRequest, false, "at", untouched, true, false, 127, false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.Mode));
        TAutoSlotControls controls;
        controls.Time = untouched;
        controls.WeekDays = 0x55;
        controls.AutoEndIndex = 4;
        // The clock is moved on by 30 seconds, written as a fraction of a day. The daily time must
        // still come out as 10:00, so the default drops the seconds.
        ApplyModeDefaults(controls, c.Mode, Now + 30.0 / 86400);
        EXPECT_EQ(controls.Mode, c.Mode);
        EXPECT_EQ(controls.TimeVisible, c.TimeVisible);
        // The label is compared only where the time can be seen; the "at" in the other rows is
        // just a filler.
        if (c.TimeVisible) {
            EXPECT_EQ(Str(controls.TimeLabel), c.Label);
        }
        EXPECT_EQ(controls.Time, c.Time);
        EXPECT_EQ(controls.WeekdaysVisible, c.Weekdays);
        EXPECT_EQ(controls.WeekdaysBesideTime, c.BesideTime);
        EXPECT_EQ(controls.WeekDays, c.Days);
        // The box is ticked exactly where it is shown.
        EXPECT_EQ(controls.RunIfMissedVisible, c.RunIfMissed);
        EXPECT_EQ(controls.RunIfMissed, c.RunIfMissed);
        EXPECT_EQ(controls.AutoEndIndex, c.AutoEnd);
    }

    struct TQuestion
    {
        TAutoStart From, To;
        const char* Text;
    };
    // An empty text means that nothing has to be asked. A question comes only when an active mode
    // is changed: switching a slot on, or choosing the same mode again, passes silently, and
    // switching it off has its own wording.
    const TQuestion questions[] = {
        {asNone, asDailyAt, ""},
        {asNone, asNone, ""},
        {asWeekly, asWeekly, ""},
        {asLogon, asDailyAt, "Do you really want to change this automatic backup (Daily)?"},
        {asByRequest, asNone, "Do you really want to disable this automatic backup (Daily)?"},
    };
    for (const TQuestion& q : questions)
        EXPECT_EQ(Str(ChangeAutoModeQuestion(q.From, q.To, u"Daily"_s)), q.Text)
            << q.From << " -> " << q.To;
}

TEST_F(AutoSlotsTest, StoredNextTimeUnderTheClock)
{
    // Chosen on a Monday: the first logon of Monday is next week's, the first logoff today's.
    struct TCase
    {
        TAutoStart Mode;
        QDate Day;
    };
    // Both modes default to the Monday bit and today is a Monday. Weekly goes to the 21st because
    // today's logon is already over, while the logoff mode keeps the 14th because that logoff is
    // still to come.
    for (const TCase& c : {TCase {asWeekly, Monday.addDays(7)}, TCase {asWeekDay, Monday}}) {
        TAutoTask slot(u"/tasks/Daily.buj"_s);
        TAutoSlotControls controls;
        controls.Name = u"Daily"_s;
        ApplyModeDefaults(controls, c.Mode, Now);
        StoreAutoSlot(slot, controls, Now);
        EXPECT_EQ(slot.BuProcess, c.Mode);
        EXPECT_EQ(slot.WeekDay, MondayBit);
        EXPECT_TRUE(slot.RunIfMissed);
        EXPECT_EQ(DayOfValue(slot.NextTime), c.Day) << c.Mode;
        // The time and day handler that follows the change gives the same day.
        slot.NextTime = 0;
        // NextTime was cleared first, so the day found here must come from this call and is not
        // left over from StoreAutoSlot.
        ApplyTimeAndDay(slot, controls, Now);
        EXPECT_EQ(DayOfValue(slot.NextTime), c.Day) << c.Mode;

        // Stored again without a change, the next time stays.
        slot.NextTime = At(Monday.addDays(3), 7);
        // Thursday is a day that neither mode would work out from the Monday bit, so it can only
        // remain if an unchanged slot is not calculated again.
        StoreAutoSlot(slot, controls, Now);
        EXPECT_EQ(DayOfValue(slot.NextTime), Monday.addDays(3));
    }

    // The modes without weekdays take the picker's time: today when it is still to come, else
    // tomorrow; tomorrow noon when it cannot be read. Their weekdays stay.
    struct TTime
    {
        TAutoStart Mode;
        QTime Picker;
        QDateTime Next;
    };
    // The clock stands at 10:00. 8:00 has passed and moves to Tuesday, 22:15 is still to come
    // today, and 10:00 itself counts as passed. A default QTime is invalid, which leads to Tuesday
    // noon.
    const TTime times[] = {
        {asLogoff, QTime(8, 0), QDateTime(Monday.addDays(1), QTime(8, 0))},
        {asLogoff, QTime(22, 15), QDateTime(Monday, QTime(22, 15))},
        {asLogon, QTime(10, 0), QDateTime(Monday.addDays(1), QTime(10, 0))},
        {asNone, QTime(), QDateTime(Monday.addDays(1), QTime(12, 0))},
    };
    for (const TTime& t : times) {
        TAutoTask slot(u"/tasks/Daily.buj"_s);
        // Tuesday and Saturday, a mask that differs from the controls' default of 1. It would be
        // lost if these modes stored their hidden weekday boxes.
        slot.WeekDay = 0x22;
        TAutoSlotControls controls;
        ApplyModeDefaults(controls, t.Mode, Now);
        controls.Time = t.Picker;
        StoreAutoSlot(slot, controls, Now);
        EXPECT_EQ(QDateTimeFromDateTime(slot.NextTime), t.Next) << t.Mode;
        EXPECT_EQ(slot.WeekDay, 0x22u);
        EXPECT_FALSE(slot.RunIfMissed);
    }

    // An at-time slot keeps its next time (the time handler sets it) and a slot on request
    // never catches up.
    TAutoTask slot(u"/tasks/Daily.buj"_s);
    slot.NextTime = At(Monday.addDays(2), 6);
    TAutoSlotControls controls;
    ApplyModeDefaults(controls, asByRequest, Now);
    // The box is ticked by hand although this mode does not show it, and storing must still give
    // false. The weekdays, the end action and the priority are taken over from the controls.
    controls.RunIfMissed = true;
    controls.WeekDays = 0x41;
    controls.AutoEndIndex = 4;
    controls.PriorityIndex = 1;
    StoreAutoSlot(slot, controls, Now);
    EXPECT_EQ(slot.NextTime, At(Monday.addDays(2), 6));
    EXPECT_EQ(slot.WeekDay, 0x41u);
    EXPECT_FALSE(slot.RunIfMissed);
    EXPECT_EQ(slot.AutoEnd, iaQuietError);
    EXPECT_EQ(slot.ThPr, QThread::LowestPriority);

    // Daily at a time on Wednesday only: the handler finds the next Wednesday at that time.
    ApplyModeDefaults(controls, asDailyAt, Now);
    // Wednesday alone is 1 << 2, that is 4. From Monday 10:00 the search reaches Wednesday the
    // 16th at 9:30 and replaces the 6:00 set earlier.
    controls.Time = QTime(9, 30);
    controls.WeekDays = 1u << 2;
    ApplyTimeAndDay(slot, controls, Now);
    EXPECT_EQ(QDateTimeFromDateTime(slot.NextTime), QDateTime(Monday.addDays(2), QTime(9, 30)));
    EXPECT_EQ(slot.WeekDay, 1u << 2);
}

TEST_F(AutoSlotsTest, ComboItemsRoundTrip)
{
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(AutoEndIndex(AutoEndOfIndex(i)), i);
    // Values outside the round trip still need an item to show: iaNone selects index 1, and both
    // ends of QThread's range of priorities select index 0.
    EXPECT_EQ(AutoEndIndex(iaNone), 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(PriorityIndex(PriorityOfIndex(i)), i);
    EXPECT_EQ(PriorityIndex(QThread::TimeCriticalPriority), 0);
    EXPECT_EQ(PriorityIndex(QThread::IdlePriority), 0);
}

TEST_F(AutoSlotsTest, SixteenSlotsAtMost)
{
    test::TScriptedPromptService prompts;
    QList<int> shown;
    const auto show = [&shown](int slot) { shown << slot; };

    // An empty path is turned down before any prompt, which is why the question of the next call
    // is the first one recorded.
    EXPECT_FALSE(AddSchedule(Program, CenterOnMainForm, QString(), true, show));
    // Declined: nothing changes.
    prompts.Answers = {mrNo};
    Program.AutoTaskNr = 3;
    EXPECT_FALSE(AddSchedule(Program, QPoint(5, 6), u"/tasks/A.buj"_s, false, show));
    EXPECT_EQ(Str(prompts.Asked.value(0)), "Add new schedule for this backup?");
    EXPECT_EQ(prompts.Messages.at(0).Pos, QPoint(5, 6));
    EXPECT_EQ(Program.AutoTaskNr, 3);
    // Slot 0 is still free, so the declined question reserved nothing.
    EXPECT_EQ(GetFreeAutoTask(Program), 0);

    Fill(0, u"First"_s, asLogon);
    prompts.Answers = {mrYes};
    // Slot 0 is taken, so the new task goes to slot 1. Only the last suffix is cut from its name:
    // "Week end.backup.buj" becomes "Week end.backup". The slot starts without a mode, the
    // callback gets its index, and AutoTaskNr goes from 3 to -1.
    EXPECT_TRUE(
        AddSchedule(Program, CenterOnMainForm, u"/tasks/Week end.backup.buj"_s, false, show));
    EXPECT_EQ(Slot(1).TaskPath, u"/tasks/Week end.backup.buj"_s);
    EXPECT_EQ(Slot(1).TaskName, u"Week end.backup"_s);
    EXPECT_EQ(Slot(1).BuProcess, asNone);
    EXPECT_EQ(shown, QList<int>({1}));
    EXPECT_EQ(Program.AutoTaskNr, -1);

    // A slot whose name is empty is free, whatever path it keeps.
    for (int i = 2; i < AutoTaskSlots; ++i)
        Fill(i, u"T"_s + QString::number(i), asDaily);
    // Slot 9 still has its path here, yet it is offered as free. Once the name is back all sixteen
    // are taken, and -1 means that none is free.
    Slot(9).TaskName.clear();
    EXPECT_EQ(GetFreeAutoTask(Program), 9);
    Slot(9).TaskName = u"T9"_s;
    EXPECT_EQ(GetFreeAutoTask(Program), -1);

    prompts.Messages.clear();
    prompts.Asked.clear();
    // With no slot left the error is the only prompt. The callback is not called again, so shown
    // keeps its single entry, and the path is stored nowhere.
    EXPECT_FALSE(AddSchedule(Program, CenterOnMainForm, u"/tasks/Z.buj"_s, true, show));
    ASSERT_EQ(prompts.Asked.size(), 1);
    EXPECT_EQ(Str(prompts.Asked[0]), "The maximum number of 16 backup schedules is exceeded!");
    EXPECT_EQ(prompts.Messages.at(0).Type, mdtError);
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(FindAutoTaskSlot(Program.AutoTasks, u"/tasks/Z.buj"_s, 0), -1);
}

TEST_F(AutoSlotsTest, SlotQueriesAndFlags)
{
    // A named slot without a path is never found by an empty path.
    Slot(0).TaskName = u"No file"_s;
    EXPECT_EQ(Program.AutoTaskIndexOf(QString(), 0), -1);
    EXPECT_EQ(FindAutoTaskSlot(Program.AutoTasks, QString(), 0), -1);

    // Slots 2 and 4 hold the same task, but only slot 2 is active. CheckSchedule needs a slot that
    // has a mode and a StepMode other than 0 at once, so the steps below take away one of the two
    // at a time. Slot 4 cannot stand in, because it has a StepMode but no mode.
    Fill(2, u"Daily"_s, asWeekly).SchedProps.StepMode = 1;
    Fill(4, u"Daily"_s, asNone).SchedProps.StepMode = 2;
    Fill(5, u"Other"_s, asLogoff);
    // An index outside 0 to 15 is answered with false, so callers may pass the -1 that a search
    // gives when it finds nothing.
    EXPECT_FALSE(AutoTaskIsActive(Program, -1));
    EXPECT_FALSE(AutoTaskIsActive(Program, 16));
    EXPECT_FALSE(AutoTaskIsActive(Program, 4));
    EXPECT_TRUE(AutoTaskIsActive(Program, 2));
    EXPECT_TRUE(CheckSchedule(Program, u"/tasks/Daily.buj"_s));
    // Exact names: another case is another file.
    EXPECT_FALSE(CheckSchedule(Program, u"/tasks/daily.buj"_s));
    Slot(2).BuProcess = asNone;
    EXPECT_FALSE(CheckSchedule(Program, u"/tasks/Daily.buj"_s));
    Slot(2).BuProcess = asWeekly;
    Slot(2).SchedProps.StepMode = 0;
    EXPECT_FALSE(CheckSchedule(Program, u"/tasks/Daily.buj"_s));
    EXPECT_EQ(GetSchedule(Program, 16), QString());
    EXPECT_EQ(GetSchedule(Program, 5), Slot(5).GetScheduleDesc());

    struct TFlags
    {
        TAutoStart Mode;
        bool Auto, Wait, LogOff;
    };
    // Auto is set by each mode other than asNone. Wait is set by the daily time and the two logoff
    // modes, and LogOff by those two alone.
    const TFlags flags[] = {
        {asNone, false, false, false}, {asLogon, true, false, false},
        {asDaily, true, false, false}, {asDailyAt, true, true, false},
        {asLogoff, true, true, true},  {asWeekly, true, false, false},
        {asWeekDay, true, true, true}, {asByRequest, true, false, false},
    };
    // The slots filled above would raise flags of their own, so they are emptied and slot 7 alone
    // decides each case.
    for (auto& slot : Program.AutoTasks) {
        slot->TaskPath.clear();
        slot->TaskName.clear();
    }
    for (const TFlags& f : flags) {
        Fill(7, u"X"_s, f.Mode);
        // Slots without a task count for nothing.
        Slot(8).TaskName = u"Y"_s;
        // This mode would raise all three flags, so the asNone case fails if a slot with a name
        // but no path were counted.
        Slot(8).BuProcess = asLogoff;
        UpdateAutoFlags(Program);
        EXPECT_EQ(Program.AutoActive, f.Auto) << f.Mode;
        EXPECT_EQ(Program.WaitActive, f.Wait) << f.Mode;
        EXPECT_EQ(Program.LogOffActive, f.LogOff) << f.Mode;
    }
}

TEST_F(AutoSlotsTest, ScheduleRowsAndTheirClicks)
{
    // An empty list still gives one row, which carries the message. Its Data is 0, and since real
    // rows store the slot number plus one, 0 leads back to -1.
    EXPECT_EQ(ScheduleRows(Program.AutoTasks).size(), 1);
    const TScheduleRow none = ScheduleRows(Program.AutoTasks).at(0);
    EXPECT_TRUE(none.Caption.isEmpty());
    EXPECT_EQ(Str(none.SubItems.value(0)), "No automatic backups configured");
    EXPECT_EQ(none.Data, 0);
    EXPECT_EQ(SlotOfScheduleRow(none.Data), -1);

    // ErrStatus is set on this slot only, and its second row is the only one that carries the 256
    // mark.
    Fill(0, u"Active"_s, asDailyAt).ErrStatus = 4;
    TAutoTask& off = Fill(2, u"Off"_s, asNone);
    off.SchedProps.StepMode = 1;
    off.SchedProps.NumZyk = 7;
    TAutoTask& alt = Fill(15, u"Cycle"_s, asWeekly);
    alt.SchedProps.StepMode = 3;
    alt.SchedProps.NumZyk = 4;
    alt.SchedProps.SchedMode = smIncr;
    // A name without a path is no task of the list.
    Slot(7).TaskName = u"Nameless"_s;

    const QList<TScheduleRow> rows = ScheduleRows(Program.AutoTasks);
    ASSERT_EQ(rows.size(), 6);
    // Each slot has two rows, and both carry the slot number plus one. The second adds 128 when
    // the slot is active and 256 when it has an error status. Slot 0 gives 1 and 385, the inactive
    // slot 2 gives 3 twice, and slot 15 gives 16 and 144. SlotOfScheduleRow has to ignore the
    // marks to find the slot.
    const int data[] = {1, 1 + 128 + 256, 3, 3, 16, 16 + 128};
    const int slotNrs[] = {0, 0, 2, 2, 15, 15};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[i].Data, data[i]) << i;
        EXPECT_EQ(SlotOfScheduleRow(rows[i].Data), slotNrs[i]) << i;
        // Only the first row of a pair has a caption, so the second reads as its continuation.
        EXPECT_EQ(rows[i].Caption.isEmpty(), i % 2 == 1) << i;
    }
    EXPECT_EQ(rows[0].Caption, OrdinalText(1));
    EXPECT_EQ(Str(rows[4].SubItems.value(0)), "Backup task: Cycle");
    EXPECT_EQ(rows[1].SubItems.value(0), Slot(0).GetScheduleDesc());
    EXPECT_EQ(rows[1].SubItems.value(1), QString());
    // The alternating schedule shows only on an active slot.
    EXPECT_EQ(rows[3].SubItems.value(1), QString());
    EXPECT_EQ(Str(rows[5].SubItems.value(1)), " (W4-I)");
}

TEST_F(AutoSlotsTest, ListingAndSummaryTexts)
{
    EXPECT_EQ(Str(GetSchedulesAsText(Program)), "No automatic backups configured");

    TAutoTask& at = Fill(0, u"Documents"_s, asDailyAt);
    at.NextTime = At(Monday, 18, 30);
    at.WeekDay = 0x1F;
    TAutoTask& cycle = Fill(9, u"A task with a name longer than 25"_s, asWeekDay);
    cycle.WeekDay = 0x40;
    // StepMode 1 with NumZyk 14 is printed as "D14" at the end of this slot's line.
    cycle.SchedProps.StepMode = 1;
    cycle.SchedProps.NumZyk = 14;
    Fill(11, u"Photos"_s, asNone).SchedProps.StepMode = 2;

    const QStringList lines = SchedulesListing(Program.AutoTasks).split(u'\n');
    // Title, underline, column heads and a dashed line come first, then one line for each slot
    // with a task. Empty slots are skipped, but the numbers still follow the slots: 1, 10 and 12.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], ProgramTitleText(3) + u" - Automatic backups"_s);
    EXPECT_EQ(lines[1], QString(lines[0].size(), u'='));
    EXPECT_EQ(Str(lines[2]), "     Backup task              Schedule");
    // The time depends on the locale, so the expected text is formatted the same way and not
    // written out.
    const QString at1830 = QLocale().toString(QTime(18, 30), DispShortTimeFormat);
    EXPECT_EQ(lines[4],
              u" 1:  Documents                At "_s + at1830 + u" on "_s + WeekDaysToStr(0x1F));
    const QString onSunday = u"On first logoff on "_s + WeekDaysToStr(0x40);
    // Names are padded to 25 characters but not cut. This one has 33, so its schedule starts
    // further to the right, and the schedule text is padded to 35 before the cycle is added.
    EXPECT_EQ(lines[5],
              u"10:  A task with a name longer than 25"_s + onSunday.leftJustified(35) + u"D14"_s);
    EXPECT_EQ(Str(lines[6]), "12:  Photos                   Deactivated");
    qsizetype longest = 0;
    for (int i = 4; i < 7; ++i)
        longest = std::max(longest, lines[i].size());
    // The dashed line is as long as the longest slot line, so one long name widens it for the
    // whole listing.
    EXPECT_EQ(lines[3], QString(longest, u'-'));

    // Unlike the listing, this text is split at LineBreak and has two lines for each slot, so the
    // third slot starts at index 4.
    const QStringList summary = GetSchedulesAsText(Program).split(LineBreak);
    ASSERT_EQ(summary.size(), 6);
    EXPECT_EQ(Str(summary[0]), "1st: Backup task: Documents");
    EXPECT_EQ(summary[1], u"     - Next backup: "_s + at.GetScheduleDesc());
    EXPECT_EQ(Str(summary[4]), "12th: Backup task: Photos");
    EXPECT_EQ(Str(summary[5]), "     - Deactivated");
}

TEST_F(AutoSlotsTest, TheWizardsSlotIsStoredAndShown)
{
    TRecordingSlotView view;
    TAutoSlots host(Program, view);
    // Slot 2 is the one on the page, so its controls have to be stored before the page turns to
    // slot 5. Otherwise edits made there would be lost.
    Program.AutoTaskNr = 2;
    TBackupTask task;
    task.NewTaskName = u"/tasks/New one.buj"_s;
    task.AutoNr = 5;
    task.AutoMode = asDailyAt;
    // Three quarters of a day is 18:00. The wizard's value goes into NextTime unchanged, with no
    // date added.
    task.AutoTime = 0.75;
    task.AutoDays = 0x15;
    task.Resume = false;
    // An error left from an earlier task in this slot must be gone once the new task is stored.
    Slot(5).ErrStatus = 3;
    host.SetAutoTask(task);
    // The shown slot is stored before the wizard's slot becomes the shown one.
    EXPECT_EQ(view.Calls,
              QStringList({u"store 2"_s, u"show 5"_s, u"list 5"_s, u"hints"_s, u"keep 1"_s}));
    EXPECT_EQ(Program.AutoTaskNr, 5);
    const TAutoTask& slot = Slot(5);
    EXPECT_EQ(slot.TaskName, u"New one"_s);
    EXPECT_EQ(slot.TaskPath, u"/tasks/New one.buj"_s);
    EXPECT_EQ(slot.BuProcess, asDailyAt);
    EXPECT_EQ(slot.NextTime, 0.75);
    EXPECT_EQ(slot.WeekDay, 0x15u);
    EXPECT_FALSE(slot.RunIfMissed);
    EXPECT_EQ(slot.ErrStatus, 0);
    // The daily time mode needs the program to wait, so the flags were brought up to date within
    // SetAutoTask. This is also what led to "keep 1" in the record.
    EXPECT_TRUE(Program.WaitActive);
    EXPECT_EQ(host.AutoTaskIndexOf(u"/tasks/New one.buj"_s, 0), 5);
    EXPECT_EQ(host.GetFreeAutoTask(), 0);

    // A slot out of range changes nothing; a slot that needs no waiting leaves the box alone.
    view.Calls.clear();
    // The slots end at 15, so 16 is the first index out of range. The page is not even asked to
    // store its current slot.
    task.AutoNr = 16;
    host.SetAutoTask(task);
    EXPECT_TRUE(view.Calls.isEmpty());
    // Slot 5 was the one that needed waiting. With it and the new slot both on logon no slot needs
    // it, and SetKeepRunning must not be called at all, so the box is not cleared either.
    Slot(5).BuProcess = asLogon;
    task.AutoNr = 1;
    task.AutoMode = asLogon;
    host.SetAutoTask(task);
    EXPECT_FALSE(view.Calls.contains(u"keep 1"_s));
    EXPECT_FALSE(view.Calls.contains(u"keep 0"_s));

    // The recent list the task dialogs reach is the program's.
    Program.MyBackups.clear();
    // The file lies in the active task folder, so the list keeps its path relative to that folder.
    host.AddBackupTask(ActiveTaskDir + u"Recent.buj"_s);
    ASSERT_EQ(Program.MyBackups.size(), 1);
    EXPECT_EQ(Program.MyBackups[0].Text,
              MakeRelativePath(ActiveTaskDir, ActiveTaskDir + u"Recent.buj"_s));
}

} // namespace
} // namespace qv
