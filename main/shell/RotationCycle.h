// The rotation cycle of the automatic-backup slots: which step of its alternating schedule a
// slot's next run takes, whether the cycle allows a run now, moving on after the run, and the
// full backup put in when the cycle's full step was missed. The reference dates come from the
// caller, so the bookkeeping never reads the clock itself.
#pragma once

#include "base/BuConsts.h"
#include "files/CopyThread.h"
#include "platform/DateTime.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

namespace qv {

class TAutoTask;

// Step values handed between the calls: this bit marks a step to be made the current one
// before the run, its number in the low twelve bits.
inline constexpr int CycleStepFlag = 0x1000;
inline constexpr int CycleStepMask = 0xFFF;
// LastZyk of a cycle that waits for its start.
inline constexpr int CycleNotStarted = 1000;

// Runs a slot's task once (the backup run's entry).
class TCycleBackupRunner
{
public:
    virtual ~TCycleBackupRunner() = default;
    virtual TBuResult DoBackupJob(int nr, TInteraction interAct, TThreadPriority priority,
                                  const QString& taskPath)
        = 0;
};

class TRotationCycle
{
public:
    using TSlotList = std::vector<std::unique_ptr<TAutoTask>>;

    TRotationCycle(TSlotList& autoTasks, TCycleBackupRunner& runner);

    // 0 for a slot without cycle, -1 when the cycle allows no run now, else the next step
    // (with CycleStepFlag: to be made current before the run). X is the reference day,
    // StartMode the slot's start mode or asLogon for a request by slot number. May move the
    // slot to the next week of a multi-week daily cycle.
    int GetCycleStep(int AIndex, TDateTime X, TAutoStart StartMode);
    // Makes a flagged step the current one; the value for AdvanceCycle.
    int SetCycleStep(int AIndex, int Step);
    // Moves the cycle on after a run that did not fail.
    void AdvanceCycle(int AIndex, int Step);
    // Runs one full backup first when the cycle's full step was missed; the slot's current step
    // and last run stay as they were.
    void RunMissedFullBackup(int AIndex, TDateTime X, TInteraction InterAct);

private:
    TAutoTask& Slot(int index) const;

    TSlotList& FAutoTasks;
    TCycleBackupRunner& FRunner;
};

// The first day from Time's (IncludeToday) or the next day on whose weekday bit (bit 0 Monday)
// is set in DayMask, at Time's time of day; a week (eight days without IncludeToday) later
// when no weekday is set.
TDateTime NextScheduledDay(TDateTime Time, quint32 DayMask, bool IncludeToday);
// The weekday 1 (Monday) to 7 of the lowest of bits 0 to 6 set in DayMask; 0 when none is.
int FirstWeekdayInMask(quint32 DayMask);
// The ISO weekday of a date, 1 Monday to 7 Sunday.
int CycleWeekday(TDateTime value);

} // namespace qv
