#include "shell/RotationCycle.h"

#include "base/AutoTask.h"

#include <cmath>

namespace qv {

namespace {

// Dates are taken a second later where a midnight value could round to the day before.
constexpr TDateTime OneSecond = 1.0 / 86400.0;

qint64 DayOf(TDateTime value)
{
    return qint64(std::floor(value));
}

TDateTime TimeOfDay(TDateTime value)
{
    return value - std::floor(value);
}

// Monday of the week of Value, as a day number.
qint64 MondayOf(TDateTime value)
{
    return DayOf(value) - (CycleWeekday(value) - 1);
}

// A week has begun since the last run.
bool NewWeekSince(TDateTime x, TDateTime lastTime)
{
    return x + OneSecond > TDateTime(MondayOf(lastTime) + 7);
}

// A cycle of whole weeks in a daily schedule: every weekday is a step.
bool IsWeekCycle(const TSchedule& s)
{
    return s.StepMode == 1 && s.NumZyk % 7 == 0;
}

bool IsTwiceMode(TSchedMode mode)
{
    return mode == smDiff2 || mode == smIncr2;
}

int NextStep(const TSchedule& s)
{
    return s.AktZyk % s.NumZyk + 1;
}

} // namespace

int CycleWeekday(TDateTime value)
{
    // Day 0, 1899-12-30, was a Saturday.
    const qint64 r = (DayOf(value) + 5) % 7;
    return int(r < 0 ? r + 7 : r) + 1;
}

int FirstWeekdayInMask(quint32 DayMask)
{
    for (int bit = 0; bit < 7; ++bit) {
        if (DayMask & (1u << bit))
            return bit + 1;
    }
    return 0;
}

TDateTime NextScheduledDay(TDateTime Time, quint32 DayMask, bool IncludeToday)
{
    const TDateTime t = Time + OneSecond;
    const int d = CycleWeekday(t);
    const qint64 monday = MondayOf(t);
    int k = IncludeToday ? d - 1 : d;
    const int last = k + 6;
    while (k <= last && (DayMask & (1u << (k % 7))) == 0)
        ++k;
    return TDateTime(monday + k) + TimeOfDay(Time);
}

TRotationCycle::TRotationCycle(TSlotList& autoTasks, TCycleBackupRunner& runner)
    : FAutoTasks(autoTasks)
    , FRunner(runner)
{
}

TAutoTask& TRotationCycle::Slot(int index) const
{
    return *FAutoTasks[size_t(index)];
}

int TRotationCycle::GetCycleStep(int AIndex, TDateTime X, TAutoStart StartMode)
{
    if (AIndex < 0 || size_t(AIndex) >= FAutoTasks.size() || !FAutoTasks[size_t(AIndex)])
        return 0;
    TAutoTask& slot = Slot(AIndex);
    TSchedule& s = slot.SchedProps;
    // A cycle without steps (a hand-edited file) runs as the task defines it.
    if (s.StepMode <= 0 || s.NumZyk < 1)
        return 0;
    if (s.StepMode == 1) {
        if (StartMode != asLogon && StartMode != asLogoff && DayOf(slot.LastTime) >= DayOf(X))
            return -1;
        if (!IsWeekCycle(s))
            return NextStep(s);
        const int d = CycleWeekday(X);
        if (s.LastZyk == CycleNotStarted)
            return s.SchedMode == smNormal || d == s.FullZyk + 1 ? CycleStepFlag + d : -1;
        if (X + TimeOfDay(slot.NextTime) <= slot.LastTime)
            return -1;
        if (d + 7 * s.WeekZyk != s.LastZyk && d < s.AktZyk)
            s.WeekZyk = (s.WeekZyk + 1) % (s.NumZyk / 7);
        return CycleStepFlag + d + 7 * s.WeekZyk;
    }
    if (s.LastZyk == CycleNotStarted)
        return CycleStepFlag + s.AktZyk;
    if (s.StepMode == 2)
        return CycleStepFlag + (NewWeekSince(X, slot.LastTime) ? NextStep(s) : s.AktZyk);
    if (slot.BuProcess == asLogon || slot.BuProcess == asDaily || slot.BuProcess == asLogoff)
        return NewWeekSince(X, slot.LastTime) ? CycleStepFlag + NextStep(s) : -1;
    // Slots on given weekdays run their weekly step only on the first of them.
    if (FirstWeekdayInMask(slot.WeekDay) < CycleWeekday(X + OneSecond))
        return -1;
    return CycleStepFlag + NextStep(s);
}

int TRotationCycle::SetCycleStep(int AIndex, int Step)
{
    if (Step <= CycleStepFlag || AIndex < 0 || size_t(AIndex) >= FAutoTasks.size()
        || !FAutoTasks[size_t(AIndex)])
        return Step;
    TSchedule& s = Slot(AIndex).SchedProps;
    if (s.StepMode <= 0)
        return Step;
    s.AktZyk = Step & CycleStepMask;
    return s.StepMode == 1 ? s.AktZyk + 1 : Step;
}

void TRotationCycle::AdvanceCycle(int AIndex, int Step)
{
    if (Step < 1 || AIndex < 0 || size_t(AIndex) >= FAutoTasks.size()
        || !FAutoTasks[size_t(AIndex)])
        return;
    TSchedule& s = Slot(AIndex).SchedProps;
    if (s.StepMode < 1 || s.NumZyk < 1)
        return;
    if (IsWeekCycle(s)) {
        // The combined step of the run splits back into its week and weekday.
        s.WeekZyk = (s.AktZyk - 1) / 7;
        s.AktZyk = (s.AktZyk - 1) % 7 + 1;
    } else {
        s.AktZyk = ((Step & CycleStepMask) - 1) % s.NumZyk + 1;
    }
}

void TRotationCycle::RunMissedFullBackup(int AIndex, TDateTime X, TInteraction InterAct)
{
    if (AIndex < 0 || size_t(AIndex) >= FAutoTasks.size() || !FAutoTasks[size_t(AIndex)])
        return;
    TAutoTask& slot = Slot(AIndex);
    TSchedule& s = slot.SchedProps;
    if (s.SchedMode == smNormal || s.NumZyk < 1)
        return;
    const bool week = IsWeekCycle(s);
    const int d = CycleWeekday(X);
    bool missed = false;
    if (week) {
        // From the weekday of the last run over the end of the week to today, past the day of
        // the full backup; a cycle started at once begins with a full backup.
        const int f = s.FullZyk + 1;
        const int l = (s.LastZyk - 1) % 7 + 1;
        if (d != f && s.LastZyk != CycleNotStarted)
            missed = s.LastZyk == 0 || (f < d && l > d);
    } else {
        missed
            = (s.LastZyk - 1) / s.NumZyk != (s.AktZyk - 1) / s.NumZyk && s.AktZyk % s.NumZyk != 1;
    }
    if (!missed)
        return;

    const int savedStep = s.AktZyk;
    const TDateTime savedLastTime = slot.LastTime;
    if (!IsTwiceMode(s.SchedMode))
        s.AktZyk = week ? s.FullZyk + 1 : 1;
    else if (week)
        s.AktZyk = d < s.FullZyk + 1 ? s.FullZyk + 7 * (1 - s.WeekZyk) + 1
                                     : s.FullZyk + 7 * s.WeekZyk + 1;
    else // two full steps, 1 and the first of the second half: the one of the current half
        s.AktZyk = s.AktZyk - 1 < s.NumZyk / 2 ? 1 : s.NumZyk / 2 + 1;
    FRunner.DoBackupJob(AIndex + 1, InterAct == iaNone ? slot.AutoEnd : InterAct, slot.ThPr,
                        slot.TaskPath);
    s.AktZyk = savedStep;
    slot.LastTime = savedLastTime;
}

} // namespace qv
