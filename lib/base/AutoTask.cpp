/*
 * Reads, writes and describes automatic-start slots, each kept in one ini section, and finds slots
 * in a list. In memory, times are fractional days counted from 1899-12-30; in the ini they are a
 * day number and milliseconds, and SplitStamp and JoinStamp convert between the two. The caller
 * supplies the task path at construction, LoadFromIni then fills in the rest, SaveToIni rewrites
 * the section, and SaveScheduleToIni updates only what a run changes. The description methods turn
 * the same fields into display text. Separately, a self-deleting thread asks for a volume's size
 * and free space and hands the result back to the thread that created it.
 */
#include "base/AutoTask.h"

#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "base/WinDevUtils.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <optional>

namespace qv {

namespace {

constexpr qint64 MSecsADay = 86400000;
constexpr int DefaultNextMSecs = 28800000; // 08:00

// A time stamp as the slot keys store it: day number (0001-01-01 = 1) and milliseconds of the
// day.
struct TSlotStamp
{
    qint64 Day = 0;
    qint64 MSecs = 0;
};

// The value is rounded to whole milliseconds first, because a stored time such as 08:00 is a third
// of a day and has no exact binary form; cutting it off could lose a millisecond.
TSlotStamp SplitStamp(TDateTime value)
{
    const qint64 ms = std::llround(value * MSecsPerDay);
    qint64 days = ms / MSecsADay;
    qint64 rest = ms % MSecsADay;
    // C++ division rounds toward zero, so a negative value needs one day borrowed to keep the time
    // of day within 0 to 86399999. Example: -0.25 gives day 0 and rest -21600000, which becomes
    // day -1 and 64800000, that is 18:00.
    if (rest < 0) {
        --days;
        rest += MSecsADay;
    }
    return {days + SlotDayNumberDelta, rest};
}

TDateTime JoinStamp(qint64 day, qint64 msecs)
{
    return TDateTime(day - SlotDayNumberDelta) + TDateTime(msecs) / MSecsPerDay;
}

// Rounds down rather than toward zero, so that a value before the epoch falls on the same day that
// SplitStamp's borrowing gives it.
QDate DateOf(TDateTime value)
{
    static const QDate epoch(1899, 12, 30);
    return epoch.addDays(qint64(std::floor(value)));
}

QTime TimeOf(TDateTime value)
{
    return QTime::fromMSecsSinceStartOfDay(int(SplitStamp(value).MSecs));
}

qint64 TodayDayNumber()
{
    return qint64(std::floor(Now())) + SlotDayNumberDelta;
}

// The number before the first ";" of a stamp key; nothing when missing or not a number.
std::optional<qint64> ReadStampNumber(const TUnicodeIniFile& ini, const QString& sekt,
                                      const QString& ident)
{
    const QString s = ini.ReadString(sekt, ident, QString());
    bool ok = false;
    const qint64 n = s.section(u';', 0, 0).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Milliseconds outside one day cannot come from a stored time of day.
bool ValidMSecs(qint64 ms)
{
    return ms >= 0 && ms < MSecsADay;
}

// Readable tail for a stamp key, as in "28800000 ; 08:00:00". ReadStampNumber cuts at the first
// ";", so the tail has no effect on loading and must keep that separator.
QString TimeComment(TDateTime value)
{
    return QStringLiteral(" ; ") + TimeOf(value).toString(QStringLiteral("HH:mm:ss"));
}

// In these two modes NumZyk counts both halves of a doubled cycle, so the descriptions halve it
// before showing it.
bool IsTwiceMode(TSchedMode mode)
{
    return mode == smDiff2 || mode == smIncr2;
}

QString SchedModeName(TSchedMode mode)
{
    switch (mode) {
    case smDiff:
    case smDiff2:
        return _("As in task + Differential");
    case smIncr:
    case smIncr2:
        return _("As in task + Incremental");
    case smNormal:
        return _("As defined in task");
    }
    // Reached when the mode, cast unchecked from the ini by LoadFromIni, is none of the listed
    // values.
    return QString();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TAutoTask

TAutoTask::TAutoTask(const QString& AName)
    : TaskName(DelExt(QFileInfo(AName).fileName()))
    , TaskPath(AName)
{
    // Reset leaves the name and path alone, so what the initializers have just set survives.
    Reset();
}

// Sets every schedule field but neither TaskName nor TaskPath; whoever wants an empty slot must
// clear those too, as SaveToIni does. WeekDay 127 sets the bits of all seven days, and NextTime
// becomes 08:00 on day zero.
void TAutoTask::Reset()
{
    BuProcess = asNone;
    AutoEnd = iaDelay;
    ErrStatus = 0;
    ThPr = QThread::NormalPriority;
    SchedProps = TSchedule {};
    SchedProps.AktZyk = 1;
    SchedProps.NumZyk = 1;
    SchedProps.LastZyk = 1000;
    WeekDay = 127;
    RunIfMissed = true;
    LastTime = 0;
    NextTime = TDateTime(DefaultNextMSecs) / MSecsPerDay;
}

// Does not read the "Name" key, so TaskPath must already be set by the constructor. The name
// derived from the path stays when the section has no caption.
void TAutoTask::LoadFromIni(const TUnicodeIniFile& IniFile, const QString& Sekt)
{
    const QString caption = IniFile.ReadString(Sekt, QStringLiteral("Caption"), QString());
    if (!caption.isEmpty())
        TaskName = caption;

    BuProcess = TAutoStart(IniFile.ReadInteger(Sekt, QStringLiteral("Mode"), asNone));
    AutoEnd = TInteraction(IniFile.ReadInteger(Sekt, QStringLiteral("AutoEnd"), iaDelay));
    // QThread::Priority holds only idle ... time-critical; anything else is no priority.
    const int priority
        = IniFile.ReadInteger(Sekt, QStringLiteral("Priority"), QThread::NormalPriority);
    ThPr = priority >= QThread::IdlePriority && priority <= QThread::TimeCriticalPriority
        ? QThread::Priority(priority)
        : QThread::NormalPriority;
    ErrStatus = IniFile.ReadInteger(Sekt, QStringLiteral("ErrorStatus"), 0);

    // Bit 8: run if missed. Bit 9 is set in every value this program writes; a slot at a time
    // of day stored without it has no day set of its own and runs every day.
    const int w = IniFile.ReadInteger(Sekt, QStringLiteral("WeekDay"), 127);
    RunIfMissed = (w & 0x100) != 0;
    // Bits 0 to 6 stand for Monday to Sunday. Example: 799 is 0x31F, so bits 8 and 9 are set and
    // 0x1F leaves Monday to Friday.
    WeekDay = quint32(w) & 0xFF;
    if (BuProcess == asDailyAt && (w & 0x200) == 0)
        WeekDay = 127;

    const qint64 today = TodayDayNumber();
    {
        // A missing, unreadable or too early date, or an impossible time of day, gives LastTime 0,
        // meaning no known last run.
        qint64 d = ReadStampNumber(IniFile, Sekt, QStringLiteral("LastDate")).value_or(0);
        qint64 t = ReadStampNumber(IniFile, Sekt, QStringLiteral("LastTime")).value_or(0);
        if (!ValidMSecs(t))
            d = 0;
        LastTime = d < SlotDayNumber1900 ? 0 : JoinStamp(d, t);
        // A last run cannot lie beyond the end of today; such a stamp, perhaps left by a clock
        // that was set wrong, is dropped.
        if (LastTime > TDateTime(today + 1 - SlotDayNumberDelta))
            LastTime = 0;
    }
    {
        // Unlike the last run, the next one needs a usable value: a bad day becomes today and a
        // bad time becomes 08:00, each independently of the other.
        const qint64 d
            = ReadStampNumber(IniFile, Sekt, QStringLiteral("BackupDate")).value_or(today);
        qint64 t = ReadStampNumber(IniFile, Sekt, QStringLiteral("BackupTime"))
                       .value_or(DefaultNextMSecs);
        if (!ValidMSecs(t))
            t = DefaultNextMSecs;
        NextTime = JoinStamp(d < SlotDayNumber1900 ? today : d, t);
    }

    TSchedule& s = SchedProps;
    s.StepMode = IniFile.ReadInteger(Sekt, QStringLiteral("StepMode"), 0);
    // A daily schedule keeps the weekday of its full backup in the thousands; older files
    // wrote only the step count.
    s.NumZyk = IniFile.ReadInteger(Sekt, QStringLiteral("Cycles"), 1);
    // In the other step modes the thousands carry no meaning, so they are dropped and FullZyk ends
    // up 0.
    if (s.StepMode != 1)
        s.NumZyk %= 1000;
    // Example: 4014 in step mode 1 gives FullZyk 4 and NumZyk 14, a two-week cycle with its full
    // backup on Friday, as FullZyk counts from Monday = 0.
    if (s.NumZyk > 1000) {
        s.FullZyk = s.NumZyk / 1000;
        s.NumZyk %= 1000;
    } else {
        s.FullZyk = 0;
    }
    const int a = IniFile.ReadInteger(Sekt, QStringLiteral("ActCycle"), 1);
    // The thousands hold the week within the cycle, counted from 0. Example: 1003 gives WeekZyk 1
    // and AktZyk 3, the Wednesday of the second week in a daily schedule.
    if (a > 1000) {
        s.WeekZyk = a / 1000;
        s.AktZyk = a % 1000;
    } else {
        s.AktZyk = a;
        s.WeekZyk = 0;
    }
    s.SchedMode = TSchedMode(IniFile.ReadInteger(Sekt, QStringLiteral("SchedMode"), smNormal));
    s.LastZyk = IniFile.ReadInteger(Sekt, QStringLiteral("LastCycle"), 1000);
}

// Packs the two counters the way LoadFromIni splits them, so AktZyk must stay below 1000 or it
// would spill into the week.
void TAutoTask::WriteCycle(TUnicodeIniFile& iniFile, const QString& sekt) const
{
    iniFile.WriteInteger(sekt, QStringLiteral("ActCycle"),
                         SchedProps.WeekZyk * 1000 + SchedProps.AktZyk);
}

void TAutoTask::WriteStamps(TUnicodeIniFile& iniFile, const QString& sekt) const
{
    const TSlotStamp last = SplitStamp(LastTime);
    // Days before SlotDayNumber1900 are stored as 0, which LoadFromIni turns back into LastTime 0.
    const qint64 lastDay = last.Day <= SlotDayNumber1900 - 1 ? 0 : last.Day;
    iniFile.WriteString(sekt, QStringLiteral("LastDate"),
                        QString::number(lastDay) + IniDateSuffix(LastTime));
    iniFile.WriteString(sekt, QStringLiteral("LastTime"),
                        QString::number(last.MSecs) + TimeComment(LastTime));

    const TSlotStamp next = SplitStamp(NextTime);
    iniFile.WriteString(sekt, QStringLiteral("BackupDate"),
                        QString::number(next.Day) + IniDateSuffix(NextTime));
    // A time within the first second of the day is stored as exact midnight.
    iniFile.WriteString(sekt, QStringLiteral("BackupTime"),
                        QString::number(next.MSecs < 1000 ? 0 : next.MSecs)
                            + TimeComment(NextTime));
}

void TAutoTask::SaveToIni(TUnicodeIniFile& IniFile, const QString& Sekt)
{
    // A slot without a path is saved as an empty one. This also changes the object itself, and the
    // cleared name is what makes FindFreeAutoTaskSlot regard it as free.
    if (TaskPath.isEmpty()) {
        Reset();
        TaskName.clear();
        TaskPath.clear();
    }
    IniFile.EraseSectionValues(Sekt);
    IniFile.WriteString(Sekt, QStringLiteral("Name"), TaskPath);
    IniFile.WriteString(Sekt, QStringLiteral("Caption"), TaskName);
    IniFile.WriteInteger(Sekt, QStringLiteral("Mode"), BuProcess);
    IniFile.WriteInteger(Sekt, QStringLiteral("AutoEnd"), AutoEnd);
    IniFile.WriteInteger(Sekt, QStringLiteral("Priority"), ThPr);
    IniFile.WriteInteger(Sekt, QStringLiteral("ErrorStatus"), ErrStatus);
    IniFile.WriteInteger(Sekt, QStringLiteral("StepMode"), SchedProps.StepMode);
    IniFile.WriteInteger(Sekt, QStringLiteral("Cycles"),
                         SchedProps.FullZyk * 1000 + SchedProps.NumZyk);
    WriteCycle(IniFile, Sekt);
    IniFile.WriteInteger(Sekt, QStringLiteral("SchedMode"), SchedProps.SchedMode);
    IniFile.WriteInteger(Sekt, QStringLiteral("LastCycle"), SchedProps.LastZyk);
    // The flags are added, not or-ed, so WeekDay must fit in the low eight bits. Example: all days
    // with RunIfMissed give 127 + 512 + 256 = 895.
    IniFile.WriteString(Sekt, QStringLiteral("WeekDay"),
                        QString::number(qint64(WeekDay) + 0x200 + (RunIfMissed ? 0x100 : 0)));
    WriteStamps(IniFile, Sekt);
}

// Leaves the section's other keys as they are, so settings such as the mode, priority and weekdays
// are not rewritten after a run.
void TAutoTask::SaveScheduleToIni(TUnicodeIniFile& IniFile, const QString& Sekt, int ExitCode,
                                  bool BuSucceeded)
{
    ErrStatus = ExitCode;
    IniFile.WriteInteger(Sekt, QStringLiteral("ErrorStatus"), ErrStatus);
    // After a failed run only the error status is stored; the step and the time stamps in the ini
    // keep their earlier values.
    if (!BuSucceeded)
        return;
    WriteCycle(IniFile, Sekt);
    IniFile.WriteInteger(Sekt, QStringLiteral("LastCycle"), SchedProps.LastZyk);
    WriteStamps(IniFile, Sekt);
}

// Qt numbers Monday as 1 and returns 0 for an invalid date, which must be caught before the shift.
// Example: Wednesday is 3 and tests 1 << 2 = 4.
bool TAutoTask::WeekdayInSchedule(TDateTime dt) const
{
    const int day = DateOf(dt).dayOfWeek();
    return day >= 1 && (WeekDay & (1u << (day - 1))) != 0;
}

// Describes the next single start, taken from NextTime, whereas GetStartRuleText states the
// lasting rule from the WeekDay mask. An empty slot has no description.
QString TAutoTask::GetScheduleDesc() const
{
    if (TaskPath.isEmpty())
        return QString();
    const QString t = QLocale().toString(TimeOf(NextTime), DispShortTimeFormat);
    const QDate next = DateOf(NextTime);
    const QString day = GetLongDayName(next.dayOfWeek());
    const bool todaysWeekday = next.dayOfWeek() == DateOf(Now()).dayOfWeek();
    switch (BuProcess) {
    case asLogon:
        return _("On next logon");
    case asDaily:
        return _("Tomorrow on logon");
    case asDailyAt:
        return todaysWeekday ? _("Today at ") + t : SafeFormat(_("Next %s at %s"), {day, t});
    case asLogoff:
        return SafeFormat(_("On logoff not before %s"), {t});
    case asWeekly:
        return _("On first logon on ") + day;
    case asWeekDay:
        return todaysWeekday ? _("Today on next logoff") : _("On first logoff on ") + day;
    case asByRequest:
        return _("By request");
    case asNone:
        return _("Deactivated");
    }
    return QString();
}

// A mode outside the enumeration leaves the switch and reads as deactivated, just like asNone.
QString TAutoTask::GetStartRuleText(const QString& timeFormat) const
{
    const QString time = QLocale().toString(TimeOf(NextTime), timeFormat);
    const QString days = WeekDaysToStr(int(WeekDay));
    switch (BuProcess) {
    case asLogon:
        return _("Always on logon");
    case asDaily:
        return _("Once per day on logon");
    case asDailyAt:
        return SafeFormat(_("At %s on %s"), {time, days});
    case asLogoff:
        return SafeFormat(_("On logoff not before %s"), {time});
    case asWeekly:
        return _("On first logon on ") + days;
    case asWeekDay:
        return _("On first logoff on ") + days;
    case asByRequest:
        return _("By request");
    case asNone:
        break;
    }
    return _("Deactivated");
}

QString TAutoTask::GetScheduleInfo() const
{
    const TSchedule& s = SchedProps;
    if (s.StepMode == 0)
        return _("No schedule configured!");
    const QString head = _("Mode: ") + SchedModeName(s.SchedMode) + LineBreak;

    // smNormal is left out because it has no full backup day to name; it falls through to the step
    // counts below.
    if (s.SchedMode != smNormal && s.StepMode == 1 && s.NumZyk % 7 == 0) {
        // A daily schedule whose cycle spans whole weeks: the steps are weekdays.
        QString step = GetShortDayName(s.AktZyk);
        if (s.NumZyk > 7)
            step += QStringLiteral(", ") + OrdinalText(s.WeekZyk + 1) + _("week");
        // Number of weeks from one full backup to the next. Example: NumZyk 28 spans 4 weeks; in a
        // twice mode that is halved to 2, so with FullZyk 4 the text names every second Friday,
        // while the cycle is still shown as 4 weeks.
        int n = s.NumZyk / 7;
        if (IsTwiceMode(s.SchedMode))
            n /= 2;
        QString full = GetLongDayName(s.FullZyk + 1);
        if (n > 1)
            full = _("each") + u' ' + OrdinalText(n) + full;
        return head + SafeFormat(_("Daily - %u-week cycle\r\nFull on %s"), {s.NumZyk / 7, full})
            + LineBreak + SafeFormat(_("Current step: %s"), {step});
    }

    QString pattern;
    switch (s.StepMode) {
    case 2:
        pattern = _("Daily - weekly change (%s weeks)") + LineBreak + _("Current step: %s") + u' '
            + _("week");
        break;
    case 3:
        pattern = _("Weekly change (%s weeks)") + LineBreak + _("Current step: %s") + _("week");
        break;
    default:
        pattern = _("Daily change (%s days)") + LineBreak + _("Current step: %s") + _("day");
        break;
    }
    // Example: 12 steps in a twice mode are shown as "2x6", otherwise as "12".
    const QString count = IsTwiceMode(s.SchedMode)
        ? QStringLiteral("2x") + QString::number(s.NumZyk / 2)
        : QString::number(s.NumZyk);
    return head + SafeFormat(pattern, {count, OrdinalText(s.AktZyk)});
}

// Builds a short code from step mode, step count and backup mode. Example: step mode 1 with 14
// steps and smIncr gives "D14-I". The count is not halved here, so 28 steps with smDiff2 give
// "D28-D2".
QString TAutoTask::GetAltSchedDesc() const
{
    const TSchedule& s = SchedProps;
    if (s.StepMode <= 0)
        return QString();
    QString code;
    switch (s.StepMode) {
    case 1:
        code = QStringLiteral("D");
        break;
    case 2:
        code = QStringLiteral("DW");
        break;
    case 3:
        code = QStringLiteral("W");
        break;
    }
    code += QString::number(s.NumZyk);
    if (s.SchedMode != smNormal) {
        code += u'-';
        switch (s.SchedMode) {
        case smDiff:
            code += u'D';
            break;
        case smIncr:
            code += u'I';
            break;
        case smDiff2:
            code += QStringLiteral("D2");
            break;
        case smIncr2:
            code += QStringLiteral("I2");
            break;
        case smNormal:
            break;
        }
    }
    return code;
}

// ---------------------------------------------------------------------------------------------
// TNetGetVolThread

TNetGetVolThread::TNetGetVolThread(const QString& ANetPath, const QObject* context,
                                   TNotifyEvent AOnTerminate)
    : fPath(ANetPath)
    , FHasContext(context != nullptr)
    , FContext(context)
    , FOnTerminate(std::move(AOnTerminate))
{
    // This object lives on the creating (main) thread, so the delivery is queued there.
    connect(this, &QThread::finished, this, &TNetGetVolThread::Deliver);
}

TNetGetVolThread::~TNetGetVolThread() = default;

// The returned object deletes itself in Deliver, so the caller must not delete it or keep the
// pointer beyond the end event. The creating thread needs a running event loop, or neither
// delivery nor deletion takes place.
TNetGetVolThread* TNetGetVolThread::Create(const QString& ANetPath, const QObject* context,
                                           TNotifyEvent AOnTerminate)
{
    auto* thread = new TNetGetVolThread(ANetPath, context, std::move(AOnTerminate));
    thread->start(QThread::NormalPriority);
    return thread;
}

// Drops the end event without stopping the query; the thread runs to its end and Deliver still
// frees it. Call it on the creating thread, because Deliver uses the same fields there without a
// lock.
void TNetGetVolThread::Abandon()
{
    FOnTerminate = nullptr;
    FContext.clear();
}

// Runs on the new thread and writes only the F result fields, which Deliver reads after the thread
// has finished.
void TNetGetVolThread::run()
{
    // Gives a share that is still being connected a moment to appear.
    QThread::msleep(200);
    const QString path = AddTrailingDelimiter(fPath);
    // The size of a volume that answers is never 0: a failed query reports 0 for both.
    FTotal = PathDiskSize(path);
    FFree = FTotal > 0 ? PathDiskFree(path) : 0;
    FSuccess = FTotal > 0;
}

void TNetGetVolThread::Deliver()
{
    // Scheduled first, so that an end event that throws still lets the object go.
    deleteLater();
    nFree = FFree;
    nTotal = FTotal;
    fSuccess = FSuccess;
    // The event is moved to a local first, so a call to Abandon from inside it cannot destroy the
    // function while it runs.
    const TNotifyEvent onTerminate = std::move(FOnTerminate);
    FOnTerminate = nullptr;
    // FHasContext tells "no context was given", where the event runs regardless, from "the context
    // is gone", where it must be skipped.
    if (onTerminate && (!FHasContext || FContext))
        onTerminate(*this);
}

// Returns the first match at or after fromIndex, so passing the last result plus one finds further
// slots with the same path. A negative index starts at 0, unnamed slots are passed over, and the
// path must match exactly, including case.
int FindAutoTaskSlot(const std::vector<std::unique_ptr<TAutoTask>>& slotList, const QString& path,
                    int fromIndex)
{
    if (path.isEmpty())
        return -1;
    for (int i = std::max(fromIndex, 0); i < int(slotList.size()); ++i) {
        const TAutoTask& slot = *slotList[size_t(i)];
        if (!slot.TaskName.isEmpty() && slot.TaskPath == path)
            return i;
    }
    return -1;
}

// A slot counts as free by its empty name, not its path. With none free the result is -1 and the
// list is not extended.
int FindFreeAutoTaskSlot(const std::vector<std::unique_ptr<TAutoTask>>& slotList)
{
    for (int i = 0; i < int(slotList.size()); ++i)
        if (slotList[size_t(i)]->TaskName.isEmpty())
            return i;
    return -1;
}

} // namespace qv
