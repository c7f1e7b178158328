/*
 * Works on the table of automatic backup schedules in the program's AutoTasks: it fills slots,
 * lists them as text or rows, and converts a slot to the editor's control values and back. A slot
 * counts as used here when its TaskPath is set. AutoSlotDisplay turns a slot into what the page
 * shows; StoreAutoSlot and ApplyTimeAndDay carry the controls back and work out the next start.
 * AutoTaskNr is the slot the page shows, negative for none. TAutoSlots has the view store that
 * slot before another takes its place, and SlotChanged then refreshes the views and the program's
 * flags.
 */
#include "shell/AutoSlots.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr int MSecsInDay = 86400000;
// The log-mode bits a task inherits from the program's settings.
constexpr int InheritedLogBits = 0x47;

TDateTime Today(TDateTime now)
{
    return std::floor(now);
}

// The time of day of a value, to the minute as the time picker shows it.
QTime TimeOfDayOf(TDateTime value)
{
    // Rounding can reach the full 86400000 for a value just before midnight, which is no valid
    // time of day; the clamp turns that into 23:59. A fraction of 0.75 gives 64800000, or 18:00.
    qint64 ms = qRound64((value - std::floor(value)) * MSecsPerDay);
    ms = std::clamp<qint64>(ms, 0, MSecsInDay - 1);
    const QTime t = QTime::fromMSecsSinceStartOfDay(int(ms));
    return QTime(t.hour(), t.minute());
}

TDateTime HoursAndMinutes(QTime t)
{
    return (t.hour() * 60 + t.minute()) / 1440.0;
}

// Today at the picker's time, tomorrow when that is not after Now; tomorrow noon when the
// picker's time cannot be read.
TDateTime NextPickerTime(QTime t, TDateTime now)
{
    if (!t.isValid())
        return Today(now) + 1.5;
    TDateTime next = Today(now) + HoursAndMinutes(t);
    // At 14:20:30 a picker time of 14:20 is already past and moves to tomorrow; 14:21 stays today.
    if (next <= now)
        next += 1;
    return next;
}

bool HasTask(const TAutoTask& slot)
{
    return !slot.TaskPath.isEmpty();
}

} // namespace

// --- slot operations

int GetFreeAutoTask(const TMainProgram& program)
{
    return FindFreeAutoTaskSlot(program.AutoTasks);
}

bool AutoTaskIsActive(const TMainProgram& program, int AIndex)
{
    return AIndex >= 0 && AIndex < int(program.AutoTasks.size())
        && program.AutoTasks[size_t(AIndex)]->BuProcess != asNone;
}

bool CheckSchedule(const TMainProgram& program, const QString& ATask)
{
    // A task may sit in several slots, so the search goes on from the next one until a slot is
    // both switched on and has a StepMode above 0.
    for (int i = program.AutoTaskIndexOf(ATask, 0); i >= 0;
         i = program.AutoTaskIndexOf(ATask, i + 1)) {
        const TAutoTask& slot = *program.AutoTasks[size_t(i)];
        if (slot.BuProcess != asNone && slot.SchedProps.StepMode > 0)
            return true;
    }
    return false;
}

QString GetSchedule(const TMainProgram& program, int AIndex)
{
    if (AIndex < 0 || AIndex >= int(program.AutoTasks.size()))
        return QString();
    return program.AutoTasks[size_t(AIndex)]->GetScheduleDesc();
}

QString GetSchedulesAsText(const TMainProgram& program)
{
    QStringList entries;
    for (int i = 0; i < int(program.AutoTasks.size()); ++i) {
        const TAutoTask& slot = *program.AutoTasks[size_t(i)];
        if (!HasTask(slot))
            continue;
        // The ordinal's own blank stands before a word, not before the colon.
        entries << OrdinalText(i + 1).trimmed() + u": "_s + _("Backup task") + u": "_s
                + slot.TaskName + LineBreak + u"     - "_s
                + (slot.BuProcess != asNone ? _("Next backup: ") : QString())
                + GetSchedule(program, i);
    }
    return entries.isEmpty() ? _("No automatic backups configured") : entries.join(LineBreak);
}

void UpdateAutoFlags(TMainProgram& program)
{
    // The flags are built anew by or-ing over the used slots, so they must start as false;
    // otherwise a removed schedule would keep its flag.
    program.AutoActive = program.WaitActive = program.LogOffActive = false;
    for (const auto& slot : program.AutoTasks) {
        if (!HasTask(*slot))
            continue;
        const TAutoStart mode = slot->BuProcess;
        program.AutoActive = program.AutoActive || mode != asNone;
        program.WaitActive
            = program.WaitActive || mode == asDailyAt || mode == asLogoff || mode == asWeekDay;
        program.LogOffActive = program.LogOffActive || mode == asLogoff || mode == asWeekDay;
    }
    program.UpdateShutdownDelay();
}

bool AddSchedule(TMainProgram& program, QPoint APos, const QString& ATaskName, bool NoPrompt,
                 const std::function<void(int slot)>& showAutoBackups)
{
    if (ATaskName.isEmpty())
        return false;
    if (!NoPrompt && !ConfirmDialogAt(APos, _("Add new schedule for this backup?")))
        return false;
    const int index = GetFreeAutoTask(program);
    if (index < 0) {
        ErrorDialog(_("The maximum number of 16 backup schedules is exceeded!"));
        return false;
    }
    // Showing the new slot must store nothing into the slot shown before.
    program.AutoTaskNr = -1;
    TAutoTask& slot = *program.AutoTasks[size_t(index)];
    slot.TaskPath = ATaskName;
    slot.TaskName = QFileInfo(ATaskName).completeBaseName();
    if (showAutoBackups)
        showAutoBackups(index);
    return true;
}

// --- the schedule list and the clipboard listing

QList<TScheduleRow> ScheduleRows(const TAutoTaskList& autoTasks)
{
    QList<TScheduleRow> rows;
    for (int i = 0; i < int(autoTasks.size()); ++i) {
        const TAutoTask& slot = *autoTasks[size_t(i)];
        if (!HasTask(slot))
            continue;
        // A used slot gives two rows, a heading and its schedule. Both carry the slot number
        // counted from 1; 0 is kept for the row of an empty list.
        rows.append({OrdinalText(i + 1), {_("Backup task") + u": "_s + slot.TaskName}, i + 1});
        const QString alt = slot.GetAltSchedDesc();
        const bool active = slot.BuProcess != asNone;
        // The flags are added onto the number, so they must be multiples of 128 for
        // SlotOfScheduleRow to mask them off again.
        int data = active ? i + 1 + ScheduleRowActive : i + 1;
        if (slot.ErrStatus > 0)
            data += ScheduleRowError;
        rows.append(
            {QString(),
             {slot.GetScheduleDesc(), active && !alt.isEmpty() ? u" ("_s + alt + u')' : QString()},
             data});
    }
    if (rows.isEmpty())
        rows.append({QString(), {_("No automatic backups configured"), QString()}, 0});
    return rows;
}

int SlotOfScheduleRow(int data)
{
    // Slot index 2 is stored as 3, and (3 - 1) & 127 gives 2; with 128 added, 130 & 127 is still
    // 2. The 0 of the empty list must bypass the mask, which would make 127 of -1.
    return data >= 2 ? (data - 1) & 127 : data - 1;
}

QString SchedulesListing(const TAutoTaskList& autoTasks)
{
    const QString title = ProgramTitleText(3) + u" - "_s + _("Automatic backups");
    QStringList slotLines;
    qsizetype longest = 0;
    for (int i = 0; i < int(autoTasks.size()); ++i) {
        const TAutoTask& slot = *autoTasks[size_t(i)];
        if (!HasTask(slot))
            continue;
        QString schedule = slot.GetStartRuleText(DispShortTimeFormat);
        const QString alt = slot.GetAltSchedDesc();
        if (slot.BuProcess != asNone && !alt.isEmpty())
            schedule = schedule.leftJustified(35) + alt;
        // The slot number takes five columns, " 3:  " for index 2, and the name 25, matching the
        // heading line below. leftJustified does not cut, so a longer name pushes the schedule to
        // the right.
        const QString line = (QString::number(i + 1).rightJustified(2) + u':').leftJustified(5)
            + slot.TaskName.leftJustified(25) + schedule;
        longest = std::max(longest, line.size());
        slotLines << line;
    }
    // The heading is put together after the loop because its rule is as long as the longest slot
    // line; without used slots that rule is empty.
    QStringList lines {title, QString(title.size(), u'='),
                       QString(5, u' ') + _("Backup task").leftJustified(25) + _("Schedule"),
                       QString(longest, u'-')};
    lines << slotLines;
    // Text on the clipboard of this system ends its lines with a line feed alone.
    return lines.join(u'\n');
}

// --- the slot editor

int AutoEndIndex(TInteraction autoEnd)
{
    // The positions must agree with the table in AutoEndOfIndex. iaNone has no entry of its own
    // and shows as iaDelay, so storing the controls afterwards makes it iaDelay.
    switch (autoEnd) {
    case iaPrompt:
        return 0;
    case iaQuiet:
        return 2;
    case iaErrorPrompt:
        return 3;
    case iaQuietError:
        return 4;
    case iaDelay:
    case iaNone:
        break;
    }
    return 1;
}

TInteraction AutoEndOfIndex(int index)
{
    static constexpr TInteraction modes[]
        = {iaPrompt, iaDelay, iaQuiet, iaErrorPrompt, iaQuietError};
    return index >= 0 && index < 5 ? modes[index] : iaDelay;
}

int PriorityIndex(TThreadPriority priority)
{
    // Index 0 stands for normal priority and for those without an entry, so the indexes do not
    // follow the order of the priorities. PriorityOfIndex must mirror these numbers.
    switch (priority) {
    case QThread::LowestPriority:
        return 1;
    case QThread::LowPriority:
        return 2;
    case QThread::HighPriority:
        return 3;
    default:
        return 0;
    }
}

TThreadPriority PriorityOfIndex(int index)
{
    switch (index) {
    case 1:
        return QThread::LowestPriority;
    case 2:
        return QThread::LowPriority;
    case 3:
        return QThread::HighPriority;
    default:
        return QThread::NormalPriority;
    }
}

void ShowControlsOfMode(TAutoSlotControls& controls, TAutoStart mode)
{
    controls.TimeVisible = mode == asDailyAt || mode == asLogoff;
    controls.TimeLabel = mode == asLogoff ? _("not before") : _("at");
    controls.WeekdaysVisible
        = mode == asDailyAt || mode == asWeekly || mode == asWeekDay || mode == asByRequest;
    controls.WeekdaysBesideTime = mode == asDailyAt;
    // Built from WeekdaysVisible, so it has to be set after it; a backup by request has weekdays
    // but no missed run to make up for.
    controls.RunIfMissedVisible = controls.WeekdaysVisible && mode != asByRequest;
}

TAutoSlotDisplay AutoSlotDisplay(TAutoTask& slot, int index)
{
    // Showing a slot can change it: one without a name is switched off here, before its mode is
    // read for the display.
    if (slot.TaskName.isEmpty())
        slot.BuProcess = asNone;
    TAutoSlotDisplay d;
    d.GroupCaption = OrdinalText(index + 1) + _("Backup schedule");
    d.NameHint = slot.TaskPath;
    d.EditEnabled = !slot.TaskName.isEmpty();
    d.LastBackup = slot.LastTime <= 0 ? _("Not yet run") : DateTimeToShortStr(slot.LastTime);
    d.Status = slot.ErrStatus != 0 ? ExitCodeText(slot.ErrStatus) : QString();
    // The task file's own log setting wins. Without one the program's mode counts, cut to the
    // inherited bits: 0x4F & 0x47 gives 0x47. A slot whose file is missing shows mode 0.
    const int logMode = !slot.TaskPath.isEmpty() && QFileInfo(slot.TaskPath).isFile()
        ? ReadIniInteger(slot.TaskPath, u"Global"_s, u"LogFile"_s,
                         ProgramSettings.LogSettings.LogMode & InheritedLogBits)
        : 0;
    d.LogText = _("Log: ") + LogModeText(logMode);
    d.SchedInfo = slot.GetScheduleInfo();
    TAutoSlotControls& c = d.Controls;
    c.Name = slot.TaskName;
    c.Mode = slot.BuProcess;
    c.Time = TimeOfDayOf(slot.NextTime);
    c.WeekDays = slot.WeekDay;
    c.RunIfMissed = slot.RunIfMissed;
    c.AutoEndIndex = AutoEndIndex(slot.AutoEnd);
    c.PriorityIndex = PriorityIndex(slot.ThPr);
    ShowControlsOfMode(c, slot.BuProcess);
    return d;
}

void StoreAutoSlot(TAutoTask& slot, const TAutoSlotControls& controls, TDateTime now)
{
    slot.TaskName = controls.Name;
    // Compared before the assignments below overwrite the old mode and days. With asWeekly and
    // asWeekDay an unchanged schedule keeps its NextTime, so storing the page again does not move
    // a start that is due.
    const bool changed = slot.BuProcess != controls.Mode || slot.WeekDay != controls.WeekDays;
    slot.BuProcess = controls.Mode;
    switch (controls.Mode) {
    case asWeekly:
    case asWeekDay:
        slot.WeekDay = controls.WeekDays;
        slot.RunIfMissed = controls.RunIfMissed;
        // The first logon of the chosen day is still to come today; its first logoff is not.
        if (changed)
            slot.NextTime = NextScheduledDay(now, slot.WeekDay, controls.Mode == asWeekDay);
        break;
    // NextTime is left alone in this mode; ApplyTimeAndDay sets it from the picker.
    case asDailyAt:
        slot.WeekDay = controls.WeekDays;
        slot.RunIfMissed = controls.RunIfMissed;
        break;
    case asByRequest:
        slot.WeekDay = controls.WeekDays;
        slot.RunIfMissed = false;
        break;
    case asNone:
    case asLogon:
    case asDaily:
    case asLogoff:
        slot.RunIfMissed = false;
        slot.NextTime = NextPickerTime(controls.Time, now);
        break;
    }
    slot.AutoEnd = AutoEndOfIndex(controls.AutoEndIndex);
    slot.ThPr = PriorityOfIndex(controls.PriorityIndex);
}

void ApplyTimeAndDay(TAutoTask& slot, const TAutoSlotControls& controls, TDateTime now)
{
    TDateTime base;
    // TimeVisible and WeekdaysVisible decide here, so ShowControlsOfMode must have run for the
    // current mode.
    if (controls.TimeVisible) {
        base = NextPickerTime(controls.Time, now);
    } else {
        // Without a time the base is a tenth of a second past midnight. For asWeekly it moves on
        // to tomorrow, so today is not a candidate.
        base = Today(now) + 0.1 / 86400.0;
        if (controls.Mode == asWeekly)
            base += 1;
    }
    if (controls.WeekdaysVisible) {
        slot.WeekDay = controls.WeekDays;
        slot.NextTime = NextScheduledDay(base, slot.WeekDay, true);
    } else {
        slot.NextTime = base;
    }
}

void ApplyModeDefaults(TAutoSlotControls& controls, TAutoStart mode, TDateTime now)
{
    controls.Mode = mode;
    // Runs before the defaults because RunIfMissed is taken from RunIfMissedVisible, which this
    // call sets.
    ShowControlsOfMode(controls, mode);
    if (mode == asDailyAt)
        controls.Time = TimeOfDayOf(now);
    else if (mode == asLogoff)
        controls.Time = QTime(8, 0);
    // 127 sets the seven low bits, 1 just the lowest.
    controls.WeekDays = mode == asDailyAt || mode == asByRequest ? 127 : 1;
    controls.RunIfMissed = controls.RunIfMissedVisible;
    controls.AutoEndIndex = mode == asDailyAt || mode == asLogoff || mode == asWeekDay ? 1 : 0;
}

QString ChangeAutoModeQuestion(TAutoStart oldMode, TAutoStart newMode, const QString& name)
{
    // An empty string means that nothing needs confirming: the mode stays, or no backup was
    // switched on before.
    if (oldMode == newMode || oldMode == asNone)
        return QString();
    return SafeFormat(newMode == asNone
                          ? _("Do you really want to disable this automatic backup (%s)?")
                          : _("Do you really want to change this automatic backup (%s)?"),
                      {name});
}

// --- the slots served to the task dialogs

TAutoSlots::TAutoSlots(TMainProgram& program, TAutoSlotView& view)
    : TAutoSlotTaskHost(
        program.AutoTasks, [&program](const QString& name) { program.AddBackupTask(name); },
        [this](int index) { SlotChanged(index); })
    , FProgram(program)
    , FView(view)
{
}

void TAutoSlots::SetAutoTask(const TBackupTask& aTask)
{
    if (aTask.AutoNr < 0 || aTask.AutoNr >= int(FProgram.AutoTasks.size()))
        return;
    // The order matters: the page's fields belong to the old AutoTaskNr and would go into the new
    // slot if the number changed first. The base call comes last, so that SlotChanged, if called
    // for this slot, finds it as the shown one.
    FView.StoreAutoTask(FProgram.AutoTaskNr);
    FProgram.AutoTaskNr = aTask.AutoNr;
    TAutoSlotTaskHost::SetAutoTask(aTask);
}

void TAutoSlots::ReplaceAutoTask(int index, const QString& path, const QString& name)
{
    // What the page shows of the slot is kept before the slot is shown anew.
    FView.StoreAutoTask(FProgram.AutoTaskNr);
    TAutoSlotTaskHost::ReplaceAutoTask(index, path, name);
}

void TAutoSlots::SlotChanged(int index)
{
    if (index == FProgram.AutoTaskNr)
        FView.ShowAutoTask(index);
    if (FProgram.AutoTaskNr >= 0)
        FView.UpdateSchedules(FProgram.AutoTaskNr);
    FView.UpdateSlotButtonHints();
    // The flags are computed anew before WaitActive is read. SetKeepRunning is switched on here
    // but not off again when no schedule needs waiting.
    UpdateAutoFlags(FProgram);
    if (FProgram.WaitActive)
        FView.SetKeepRunning(true);
}

} // namespace qv
