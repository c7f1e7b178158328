#include "shell/RotationCycle.h"

#include "base/AutoTask.h"

#include <gtest/gtest.h>

#include <QDate>

using namespace qv;

namespace {

// Midnight of a day of December 2026: Monday the 14th ... Sunday the 20th.
TDateTime Dec(int day, double hours = 0)
{
    return TDateTime(QDate(1899, 12, 30).daysTo(QDate(2026, 12, day))) + hours / 24.0;
}

struct TJob
{
    int Nr;
    TInteraction InterAct;
    TThreadPriority Priority;
    QString TaskPath;
    int StepDuringRun;
};

class TRecordingRunner : public TCycleBackupRunner
{
public:
    explicit TRecordingRunner(TRotationCycle::TSlotList& slotList)
        : FSlots(slotList)
    {
    }
    TBuResult DoBackupJob(int nr, TInteraction interAct, TThreadPriority priority,
                          const QString& taskPath) override
    {
        Jobs.push_back(
            {nr, interAct, priority, taskPath, FSlots[size_t(nr - 1)]->SchedProps.AktZyk});
        // The run records its own step and time; only the step may stay.
        FSlots[size_t(nr - 1)]->SchedProps.LastZyk = 77;
        FSlots[size_t(nr - 1)]->LastTime = 99999;
        return brOK;
    }
    std::vector<TJob> Jobs;

private:
    TRotationCycle::TSlotList& FSlots;
};

class RotationCycle : public ::testing::Test
{
protected:
    RotationCycle()
    {
        for (int i = 0; i < 16; ++i)
            FSlots.push_back(
                std::make_unique<TAutoTask>(QStringLiteral("/tasks/Slot%1.buj").arg(i)));
    }
    TAutoTask& Slot() { return *FSlots[2]; }
    TSchedule& Sched() { return Slot().SchedProps; }

    // One automatic run of slot 2 on the given day as the runner does it; the step the run
    // used, or -1 when the cycle allowed none.
    int Run(TDateTime x, TAutoStart startMode, double runHours = 10)
    {
        int step = FCycle.GetCycleStep(2, x, startMode);
        if (step < 0)
            return -1;
        if (step > 0)
            FCycle.RunMissedFullBackup(2, x, iaNone);
        step = FCycle.SetCycleStep(2, step);
        const int used = Sched().AktZyk;
        Slot().LastTime = x + runHours / 24.0;
        Sched().LastZyk = used;
        FCycle.AdvanceCycle(2, step);
        return used;
    }

    TRotationCycle::TSlotList FSlots;
    TRecordingRunner FRunner {FSlots};
    TRotationCycle FCycle {FSlots, FRunner};
};

} // namespace

TEST_F(RotationCycle, DailyChangeRunsTheStoredStepAndWrapsAround)
{
    Sched() = {1, 5, 5, 0, 5, 0, smNormal};
    Slot().BuProcess = asDaily;
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(14), asDaily), 1);
    // The run itself uses the stored step, the one after it is stored afterwards.
    EXPECT_EQ(Run(Dec(14), asDaily), 5);
    EXPECT_EQ(Sched().AktZyk, 1);

    std::vector<int> used;
    for (int day = 15; day <= 20; ++day)
        used.push_back(Run(Dec(day), asDaily));
    EXPECT_EQ(used, (std::vector<int> {1, 2, 3, 4, 5, 1}));
    EXPECT_TRUE(FRunner.Jobs.empty());
}

TEST_F(RotationCycle, DailyChangeOncePerDayExceptAtLogonAndLogoff)
{
    Sched() = {1, 2, 3, 0, 5, 0, smNormal};
    Slot().LastTime = Dec(16, 9);
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(16), asDaily), -1);
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(16), asDailyAt), -1);
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(16), asLogon), 4);
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(16), asLogoff), 4);
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(17), asDaily), 4);
}

TEST_F(RotationCycle, WeekCycleStartsOnItsFullBackupDay)
{
    // Two weeks, full on Wednesday, waiting for its start.
    Sched() = {1, CycleNotStarted, 1, 0, 14, 2, smDiff};
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(14), asDaily), -1);
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(15), asDaily), -1);
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(16), asDaily), CycleStepFlag + 3);
    // As the task defines it, any day starts the cycle.
    Sched().SchedMode = smNormal;
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(14), asDaily), CycleStepFlag + 1);
}

TEST_F(RotationCycle, WeekCycleMovesToTheNextWeekAndBack)
{
    // Last run on Friday of week 0; today is Tuesday.
    Sched() = {1, 5, 5, 0, 14, 2, smDiff};
    Slot().LastTime = Dec(11, 10);
    Slot().NextTime = 10.0 / 24.0;
    EXPECT_EQ(Run(Dec(15), asDaily), 9);
    EXPECT_TRUE(FRunner.Jobs.empty()) << "Wednesday, the full day, has not come yet";
    EXPECT_EQ(Sched().WeekZyk, 1);
    EXPECT_EQ(Sched().AktZyk, 2);
    // The following days of week 1, then Monday of the next week is week 0 again.
    EXPECT_EQ(Run(Dec(16), asDaily), 10);
    EXPECT_EQ(Run(Dec(20), asDaily), 14);
    EXPECT_EQ(Run(Dec(21), asDaily), 1);
    EXPECT_EQ(Sched().WeekZyk, 0);
}

TEST_F(RotationCycle, WeekCycleRunsOncePerPlannedTime)
{
    Sched() = {1, 3, 3, 0, 7, 0, smNormal};
    Slot().NextTime = Dec(1, 18);
    // At logon the day check is skipped, but a run later than today's planned time counts.
    Slot().LastTime = Dec(16, 19);
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(16), asLogon), -1);
    Slot().LastTime = Dec(16, 12);
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(16), asLogon), CycleStepFlag + 3);
}

TEST_F(RotationCycle, MissedFullBackupOfTheWeekCycle)
{
    const struct
    {
        TSchedMode Mode;
        int NumZyk, FullZyk, WeekZyk, LastZyk;
        int Today; // day of December
        int FullStep; // 0 = none put in
    } cases[] = {
        // Last run Saturday, full on Monday, today Wednesday: over the weekend past Monday.
        {smDiff, 7, 0, 0, 6, 16, 1},
        {smIncr, 7, 0, 0, 6, 16, 1},
        // Today is the full day itself: the coming run is the full one.
        {smDiff, 7, 2, 0, 6, 16, 0},
        // Started at once: the first run is full.
        {smDiff, 7, 4, 0, 0, 16, 5},
        // Not started yet.
        {smDiff, 7, 0, 0, CycleNotStarted, 16, 0},
        // Last run Monday, full on Tuesday, today Thursday: within the week, not seen as missed.
        {smDiff, 7, 1, 0, 1, 17, 0},
        // Two full backups in two weeks: the full day of this week once it has passed, of the
        // other week while it is still to come.
        {smDiff2, 14, 0, 0, 6, 16, 1},
        {smIncr2, 14, 0, 1, 13, 16, 8},
        {smDiff2, 14, 1, 0, 0, 15, 0},
        {smDiff2, 14, 1, 0, 0, 14, 9},
        {smDiff2, 14, 0, 1, 0, 16, 8},
        // As the task defines it, nothing is ever put in.
        {smNormal, 7, 0, 0, 6, 16, 0},
    };
    for (const auto& c : cases) {
        FRunner.Jobs.clear();
        Sched() = {1, c.LastZyk, 4, c.WeekZyk, c.NumZyk, c.FullZyk, c.Mode};
        Slot().LastTime = Dec(12, 10);
        Slot().AutoEnd = iaQuiet;
        Slot().ThPr = QThread::LowPriority;
        FCycle.RunMissedFullBackup(2, Dec(c.Today), iaNone);
        const std::string what = "mode " + std::to_string(c.Mode) + ", last "
            + std::to_string(c.LastZyk) + ", today " + std::to_string(c.Today);
        if (c.FullStep == 0) {
            EXPECT_TRUE(FRunner.Jobs.empty()) << what;
        } else {
            ASSERT_EQ(FRunner.Jobs.size(), 1u) << what;
            const TJob& job = FRunner.Jobs[0];
            EXPECT_EQ(job.StepDuringRun, c.FullStep) << what;
            EXPECT_EQ(job.Nr, 3);
            EXPECT_EQ(job.InterAct, iaQuiet);
            EXPECT_EQ(job.Priority, QThread::LowPriority);
            EXPECT_EQ(job.TaskPath, QStringLiteral("/tasks/Slot2.buj"));
        }
        // The slot's step and last run come back; the step the run recorded stays.
        EXPECT_EQ(Sched().AktZyk, 4) << what;
        EXPECT_EQ(Slot().LastTime, Dec(12, 10)) << what;
        EXPECT_EQ(Sched().LastZyk, c.FullStep ? 77 : c.LastZyk) << what;
    }
}

TEST_F(RotationCycle, MissedFullBackupOutsideTheWeekCycle)
{
    const struct
    {
        TSchedMode Mode;
        int StepMode, NumZyk, LastZyk, AktZyk;
        int FullStep;
    } cases[] = {
        // A cycle that waits for its start on a later step.
        {smDiff, 2, 5, CycleNotStarted, 3, 1},
        {smIncr, 1, 5, CycleNotStarted, 4, 1},
        // On a first step the coming run is full anyway.
        {smDiff, 2, 5, CycleNotStarted, 1, 0},
        // Within a running cycle.
        {smDiff, 2, 5, 2, 3, 0},
        // Two full steps: the one that begins the half of the current step.
        {smDiff2, 3, 10, CycleNotStarted, 3, 1},
        {smIncr2, 3, 10, CycleNotStarted, 7, 6},
        {smIncr2, 3, 10, CycleNotStarted, 6, 6},
    };
    for (const auto& c : cases) {
        FRunner.Jobs.clear();
        Sched() = {c.StepMode, c.LastZyk, c.AktZyk, 0, c.NumZyk, 0, c.Mode};
        FCycle.RunMissedFullBackup(2, Dec(16), iaPrompt);
        const std::string what = "step " + std::to_string(c.AktZyk) + " of "
            + std::to_string(c.NumZyk) + ", mode " + std::to_string(c.Mode);
        if (c.FullStep == 0) {
            EXPECT_TRUE(FRunner.Jobs.empty()) << what;
        } else {
            ASSERT_EQ(FRunner.Jobs.size(), 1u) << what;
            EXPECT_EQ(FRunner.Jobs[0].StepDuringRun, c.FullStep) << what;
            EXPECT_EQ(FRunner.Jobs[0].InterAct, iaPrompt);
        }
        EXPECT_EQ(Sched().AktZyk, c.AktZyk) << what;
    }
}

TEST_F(RotationCycle, DailyRunsWithAWeeklyChangeOfStep)
{
    Sched() = {2, CycleNotStarted, 3, 0, 4, 0, smNormal};
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(16), asDaily), CycleStepFlag + 3);
    EXPECT_EQ(Run(Dec(16), asDaily), 3);
    EXPECT_EQ(Sched().AktZyk, 3) << "the step of the last run stays current";
    // The same week again, also on Sunday.
    EXPECT_EQ(Run(Dec(17), asDaily), 3);
    EXPECT_EQ(Run(Dec(20), asDaily, 23.9), 3);
    // Monday of the next week moves on, and the step after the last one is the first.
    EXPECT_EQ(Run(Dec(21), asDaily), 4);
    EXPECT_EQ(Run(Dec(22), asDaily), 4);
    EXPECT_EQ(Run(Dec(28), asDaily), 1);
}

TEST_F(RotationCycle, OneRunPerWeek)
{
    // At logon: only the first logon of a week.
    Sched() = {3, 2, 2, 0, 3, 0, smNormal};
    Slot().BuProcess = asLogon;
    Slot().LastTime = Dec(14, 8);
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(16), asLogon), -1);
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(21), asLogon), CycleStepFlag + 3);
    // Values above 3 behave as 3.
    Sched().StepMode = 7;
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(16), asLogon), -1);

    // On given weekdays (Monday and Wednesday): only the first of them runs the week's step.
    Sched() = {3, 2, 3, 0, 3, 0, smNormal};
    Slot().BuProcess = asWeekDay;
    Slot().WeekDay = 0b101;
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(14), asWeekDay), CycleStepFlag + 1);
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(16), asWeekDay), -1);
    // A request by slot number passes asLogon, but the slot's own mode decides.
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(16), asLogon), -1);
    EXPECT_EQ(FCycle.SetCycleStep(2, CycleStepFlag + 1), CycleStepFlag + 1);
    EXPECT_EQ(Sched().AktZyk, 1);
    FCycle.AdvanceCycle(2, CycleStepFlag + 1);
    EXPECT_EQ(Sched().AktZyk, 1);
}

TEST_F(RotationCycle, NoCycleLeavesTheSlotAlone)
{
    Sched() = {0, 3, 3, 0, 5, 0, smDiff};
    EXPECT_EQ(FCycle.GetCycleStep(2, Dec(16), asDaily), 0);
    EXPECT_EQ(FCycle.SetCycleStep(2, CycleStepFlag + 2), CycleStepFlag + 2);
    FCycle.AdvanceCycle(2, 4);
    EXPECT_EQ(Sched().AktZyk, 3);
    // Steps that are not flagged are handed on unchanged.
    Sched().StepMode = 1;
    EXPECT_EQ(FCycle.SetCycleStep(2, 4), 4);
    EXPECT_EQ(FCycle.SetCycleStep(2, CycleStepFlag), CycleStepFlag);
    EXPECT_EQ(Sched().AktZyk, 3);
    FCycle.AdvanceCycle(2, -1);
    FCycle.AdvanceCycle(2, 0);
    EXPECT_EQ(Sched().AktZyk, 3);
}

TEST_F(RotationCycle, ACycleWithoutStepsRunsAsTheTaskDefines)
{
    // A hand-edited "Cycles=0" must not divide by zero.
    for (int stepMode : {1, 2, 3}) {
        Sched() = {stepMode, 3, 3, 0, 0, 0, smDiff2};
        Slot().BuProcess = asLogon;
        EXPECT_EQ(FCycle.GetCycleStep(2, Dec(16), asDaily), 0);
        FCycle.RunMissedFullBackup(2, Dec(16), iaNone);
        FCycle.AdvanceCycle(2, CycleStepFlag + 2);
        EXPECT_EQ(Sched().AktZyk, 3);
    }
    EXPECT_TRUE(FRunner.Jobs.empty());
    // And a slot that is not there.
    EXPECT_EQ(FCycle.GetCycleStep(16, Dec(16), asDaily), 0);
    EXPECT_EQ(FCycle.GetCycleStep(-1, Dec(16), asDaily), 0);
}

TEST(RotationCycleDays, NextScheduledDay)
{
    const TDateTime tuesday8 = Dec(15, 8);
    const struct
    {
        quint32 Mask;
        bool IncludeToday;
        TDateTime Expected;
    } cases[] = {
        {0b0000001, true, Dec(21, 8)},
        {0b0000001, false, Dec(21, 8)},
        {0b0000010, true, Dec(15, 8)},
        {0b0000010, false, Dec(22, 8)},
        {0b1000000, true, Dec(20, 8)},
        {0b0010100, false, Dec(16, 8)},
        {0, true, Dec(22, 8)},
        {0, false, Dec(23, 8)},
        // Bits above Sunday are no weekdays.
        {0x80, true, Dec(22, 8)},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(NextScheduledDay(tuesday8, c.Mask, c.IncludeToday), c.Expected, 1e-9)
            << c.Mask << (c.IncludeToday ? " with today" : " without today");
    // Sunday's next Monday is in the following week; midnight stays on its own day.
    EXPECT_NEAR(NextScheduledDay(Dec(20, 23), 0b1, false), Dec(21, 23), 1e-9);
    EXPECT_NEAR(NextScheduledDay(Dec(21), 0b1, true), Dec(21), 1e-9);
}

TEST(RotationCycleDays, FirstWeekdayInMaskAndWeekdays)
{
    EXPECT_EQ(FirstWeekdayInMask(0), 0);
    EXPECT_EQ(FirstWeekdayInMask(0b1), 1);
    EXPECT_EQ(FirstWeekdayInMask(0b1010100), 3);
    EXPECT_EQ(FirstWeekdayInMask(0b1000000), 7);
    EXPECT_EQ(FirstWeekdayInMask(0xFF80), 0);
    for (int day = 14; day <= 20; ++day)
        EXPECT_EQ(CycleWeekday(Dec(day, 23.99)), day - 13);
    EXPECT_EQ(CycleWeekday(0), 6); // 1899-12-30, a Saturday
    EXPECT_EQ(CycleWeekday(-1.5), 4);
}
