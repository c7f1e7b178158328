// The sixteen automatic-backup slots as the main window handles them: a free slot, the slot of
// the new-task wizard, the schedules in words, the summary flags, the rows of the schedule list
// and the clipboard listing, and the slot editor of the time-schedule page without its widgets
// (what its controls show for a slot, what they store back, the defaults of a start mode and the
// next time from the time and the weekdays).
#pragma once

#include "shell/MainProgram.h"
#include "task/TaskFiles.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>

namespace qv {

// --- slot operations over the program's slots

// The first slot without a name; -1 when all sixteen are in use.
int GetFreeAutoTask(const TMainProgram& program);
// AIndex is a slot whose start mode is not "Never".
bool AutoTaskIsActive(const TMainProgram& program, int AIndex);
// Some active slot with a rotation cycle runs the task file ATask.
bool CheckSchedule(const TMainProgram& program, const QString& ATask);
// The next run of slot AIndex in words; empty for an invalid index.
QString GetSchedule(const TMainProgram& program, int AIndex);
// The schedules of the slots with a task, for the information window.
QString GetSchedulesAsText(const TMainProgram& program);
// AutoActive, WaitActive and LogOffActive from the slots with a task.
void UpdateAutoFlags(TMainProgram& program);
// Gives the task file ATaskName a free slot after the question at APos (none with NoPrompt) and
// shows it through ShowAutoBackups; false when declined, for an empty name and when every slot
// is in use (after the error box).
bool AddSchedule(TMainProgram& program, QPoint APos, const QString& ATaskName, bool NoPrompt,
                 const std::function<void(int slot)>& showAutoBackups);

// --- the schedule list and the clipboard listing

// Data values of the schedule list: slot + 1, with these bits on the schedule row of a slot.
inline constexpr int ScheduleRowActive = 128;
inline constexpr int ScheduleRowError = 256;

struct TScheduleRow
{
    // Empty on a schedule row.
    QString Caption;
    QStringList SubItems;
    int Data = 0;
};

// Two rows per slot with a task (its title and its schedule); a single row without a slot when
// none has a task.
QList<TScheduleRow> ScheduleRows(const TAutoTaskList& autoTasks);
// The slot a row of the schedule list stands for; -1 for none.
int SlotOfScheduleRow(int data);
// The text that "Copy list of schedules to clipboard" puts there.
QString SchedulesListing(const TAutoTaskList& autoTasks);

// --- the slot editor of the page

// The items of the status-window and priority combos for a slot's values, and back.
int AutoEndIndex(TInteraction autoEnd);
TInteraction AutoEndOfIndex(int index);
int PriorityIndex(TThreadPriority priority);
TThreadPriority PriorityOfIndex(int index);

// What the controls of the slot editor show, or what the user left in them.
struct TAutoSlotControls
{
    QString Name;
    // The start mode of the combo (the page's AutoMode).
    TAutoStart Mode = asNone;
    // The time picker: shown with "at" or "not before"; its time, invalid when it cannot be read.
    bool TimeVisible = false;
    QString TimeLabel;
    QTime Time;
    // The weekday combo, beside the time picker or in its place; its days (bit 0 Monday).
    bool WeekdaysVisible = false;
    bool WeekdaysBesideTime = false;
    quint32 WeekDays = 0;
    bool RunIfMissedVisible = false;
    bool RunIfMissed = false;
    int AutoEndIndex = 1;
    int PriorityIndex = 0;
};

// Everything the page shows of one slot.
struct TAutoSlotDisplay
{
    QString GroupCaption;
    QString NameHint;
    bool EditEnabled = false;
    QString LastBackup;
    QString Status;
    QString LogText;
    QString SchedInfo;
    TAutoSlotControls Controls;
};

// Which of the time picker, the weekday combo and the run-if-missed box Mode shows.
void ShowControlsOfMode(TAutoSlotControls& controls, TAutoStart mode);
// What the page shows of slot Index; a slot without a name is set to "Never" first.
TAutoSlotDisplay AutoSlotDisplay(TAutoTask& slot, int index);
// The controls' values into the slot, the next time as of Now.
void StoreAutoSlot(TAutoTask& slot, const TAutoSlotControls& controls, TDateTime now);
// The time and the weekdays of the controls into the slot's WeekDay and NextTime.
void ApplyTimeAndDay(TAutoTask& slot, const TAutoSlotControls& controls, TDateTime now);
// The controls a newly chosen start mode starts with.
void ApplyModeDefaults(TAutoSlotControls& controls, TAutoStart mode, TDateTime now);
// The question before the start mode changes from OldMode to NewMode; empty when none is asked.
QString ChangeAutoModeQuestion(TAutoStart oldMode, TAutoStart newMode, const QString& name);

// --- the slots served to the task dialogs

// What the slot operations ask of the page that shows the slots.
class TAutoSlotView
{
public:
    virtual ~TAutoSlotView() = default;
    // The page's controls into slot Index, and slot Index into the controls (nothing for a
    // negative index).
    virtual void StoreAutoTask(int index) = 0;
    virtual void ShowAutoTask(int index) = 0;
    virtual void UpdateSlotButtonHints() = 0;
    virtual void UpdateSchedules(int selIndex) = 0;
    // Ticks or unticks "Keep running in background".
    virtual void SetKeepRunning(bool on) = 0;
};

// The program's slots and recent backup tasks as the task dialogs reach them: a slot the wizard
// or a save under a new name fills is shown on the page at once.
class TAutoSlots : public TAutoSlotTaskHost
{
public:
    TAutoSlots(TMainProgram& program, TAutoSlotView& view);

    // The shown slot is stored first; the wizard's slot becomes the shown one.
    void SetAutoTask(const TBackupTask& aTask) override;
    void ReplaceAutoTask(int index, const QString& path, const QString& name) override;

private:
    void SlotChanged(int index);

    TMainProgram& FProgram;
    TAutoSlotView& FView;
};

} // namespace qv
