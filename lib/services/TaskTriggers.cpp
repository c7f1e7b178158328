/*
 * Presents the triggers of a task definition as typed objects over shared property maps, and
 * converts between ISO texts and day-number date-times or second counts. TWinTaskTriggers adds a
 * map to the definition and wraps it; the wrapper's accessors then read and write that same map
 * through Get and Put, so an edit reaches the definition at once. Times and durations pass through
 * the ISO helpers on the way in and out, and TriggerString builds its sentence from the same map.
 * SetTaskTrigger must run first, since it attaches the map and caches the kind that guards the
 * kind-specific properties.
 */
#include "services/TaskTriggers.h"

#include "base/ExtSysUtils.h"
#include "platform/Gettext.h"

#include <QLocale>
#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString KType = u"Type"_s;
const QString KStart = u"StartBoundary"_s;
const QString KEnd = u"EndBoundary"_s;
// The dot is part of a flat key; there is no nested "Repetition" map to look into.
const QString KInterval = u"Repetition.Interval"_s;
const QString KDuration = u"Repetition.Duration"_s;

// Indexed by TWinTaskTriggerType, so the order must match the enum. The codes skip 10:
// ttSessionStateChange is enum value 10 but code 11, and ttCustom is 11 but code 12.
constexpr int TriggerCodes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12};

// Whole days since 30 December 1899 plus the fraction of the day: 1 January 1900 at 06:00 gives
// 2.25.
TDateTime EncodeDateTime(const QDate& date, const QTime& time)
{
    static const QDate Origin(1899, 12, 30);
    return double(Origin.daysTo(date)) + double(time.msecsSinceStartOfDay()) / MSecsPerDay;
}

// The date and time of day of a day-number value, without any zone.
bool DecodeDateTime(TDateTime value, QDate& date, QTime& time)
{
    if (!std::isfinite(value))
        return false;
    // Rounding to whole milliseconds keeps a fraction that is not exact in binary from landing
    // just below the intended second.
    const qint64 msecs = qint64(std::llround(value * MSecsPerDay));
    // Division rounds down for negative values too, so that the time of day left over is not
    // negative: -0.25 gives day -1 and 18:00.
    const qint64 days = msecs >= 0 ? msecs / qint64(MSecsPerDay)
                                   : -((-msecs + qint64(MSecsPerDay) - 1) / qint64(MSecsPerDay));
    date = QDate(1899, 12, 30).addDays(days);
    time = QTime::fromMSecsSinceStartOfDay(int(msecs - days * qint64(MSecsPerDay)));
    return date.isValid();
}

// The offset written after the seconds, in seconds east of UTC; false when the rest is none.
bool ParseZoneOffset(QStringView rest, int& offset)
{
    // A fraction of a second is skipped, not used; whatever follows it is still examined as a
    // zone.
    if (rest.startsWith(u'.') || rest.startsWith(u',')) {
        qsizetype i = 1;
        while (i < rest.size() && rest[i].isDigit())
            ++i;
        rest = rest.mid(i);
    }
    if (rest.compare(u"Z", Qt::CaseInsensitive) == 0) {
        offset = 0;
        return true;
    }
    if (rest.size() < 3 || (rest[0] != u'+' && rest[0] != u'-'))
        return false;
    const int sign = rest[0] == u'-' ? -1 : 1;
    // With the colon removed, "+02:00", "+0200" and "+02" take the same path. "-05:30" gives -(5 *
    // 3600 + 30 * 60) = -19800.
    QString digits = rest.mid(1).toString().remove(u':');
    if (digits.size() != 2 && digits.size() != 4)
        return false;
    bool ok = false;
    const int hh = digits.left(2).toInt(&ok);
    if (!ok)
        return false;
    const int mm = digits.size() == 4 ? digits.mid(2).toInt(&ok) : 0;
    if (!ok || hh > 23 || mm > 59)
        return false;
    offset = sign * (hh * 3600 + mm * 60);
    return true;
}

// Names the set bits from the lowest up. Count may be at most 32, the width of the mask; bits at
// or above it are ignored.
QString JoinBits(quint32 mask, int count, const std::function<QString(int)>& name)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        if (mask & (1u << i))
            parts << name(i);
    return parts.join(u", "_s);
}

QString WeekdayList(quint32 mask)
{
    // Bit 0 is Sunday; the locale counts Monday as 1 and Sunday as 7.
    return JoinBits(mask, 7,
                    [](int i) { return QLocale().dayName(i == 0 ? 7 : i, QLocale::LongFormat); });
}

// Bit 0 is January, while the locale counts months from 1: mask 5 gives January and March.
QString MonthList(quint32 mask)
{
    return JoinBits(mask, 12,
                    [](int i) { return QLocale().monthName(i + 1, QLocale::LongFormat); });
}

// Bits 0 to 30 are days 1 to 31, and bit 31 stands for the last day of the month.
QString MonthDayList(quint32 mask)
{
    return JoinBits(mask, 32,
                    [](int i) { return i == 31 ? QString(_("Last")) : QString::number(i + 1); });
}

QString WeekList(quint32 mask)
{
    return JoinBits(mask, 5, [](int i) {
        switch (i) {
        case 0:
            return QString(_("First"));
        case 1:
            return QString(_("Second"));
        case 2:
            return QString(_("Third"));
        case 3:
            return QString(_("Fourth"));
        default:
            return QString(_("Last"));
        }
    });
}

// A span of seconds for the middle of a sentence: "1 hour", "90 minutes" → "1 hour", ...
QString SpanText(quint32 seconds)
{
    // Zero is what an absent or unreadable duration converts to, and it is worded as no limit.
    if (seconds == 0)
        return _("an unlimited time");
    // The largest unit that fits is used and the remainder dropped: 5400 seconds reads "1 hour".
    if (seconds >= 86400)
        return seconds / 86400 == 1 ? QString(_("1 day"))
                                    : SafeFormat(_("%u days"), {seconds / 86400});
    if (seconds >= 3600)
        return seconds / 3600 == 1 ? QString(_("1 hour"))
                                   : SafeFormat(_("%u hours"), {seconds / 3600});
    if (seconds >= 60)
        return seconds / 60 == 1 ? QString(_("1 minute"))
                                 : SafeFormat(_("%u minutes"), {seconds / 60});
    return seconds == 1 ? QString(_("1 second")) : SafeFormat(_("%u seconds"), {seconds});
}

} // namespace

int TriggerTypeCode(TWinTaskTriggerType type)
{
    return TriggerCodes[type];
}

// Codes 0 to 9 equal their enum values and can be cast. Any code other than those and 11,
// including 10 and negative ones, becomes ttCustom.
TWinTaskTriggerType TriggerTypeFromCode(int code)
{
    if (code >= 0 && code <= 9)
        return TWinTaskTriggerType(code);
    return code == 11 ? ttSessionStateChange : ttCustom;
}

QString TriggerTypeText(TWinTaskTriggerType type)
{
    switch (type) {
    case ttEvent:
        return _("On an event");
    case ttTime:
        return _("One time");
    case ttDaily:
        return _("Daily");
    case ttWeekly:
        return _("Weekly");
    // Both monthly kinds share one text, so the kind cannot be recovered from it.
    case ttMonthly:
    case ttMonthlyDow:
        return _("Monthly");
    case ttIdle:
        return _("On idle");
    case ttRegistration:
        return _("On task creation/modification");
    case ttBoot:
        return _("At startup");
    case ttLogon:
        return _("At log on");
    case ttSessionStateChange:
        return _("On session state change");
    case ttCustom:
        break;
    }
    return _("Custom trigger");
}

quint16 ExtractNextNumber(QString& text)
{
    qsizetype start = 0;
    // Only ASCII digits count. Without one, start reaches the end of the text and the removal
    // below empties it.
    while (start < text.size() && !(text[start] >= u'0' && text[start] <= u'9'))
        ++start;
    qsizetype end = start;
    quint64 value = 0;
    bool converts = true;
    while (end < text.size() && text[end] >= u'0' && text[end] <= u'9') {
        value = value * 10 + quint64(text[end].unicode() - u'0');
        // A run beyond the range of an integer does not convert.
        if (value > quint64(std::numeric_limits<qint32>::max())) {
            // The scan goes on to the end of the run so that all its digits are removed; resetting
            // value keeps the accumulator from overflowing on a long run.
            converts = false;
            value = 0;
        }
        ++end;
    }
    text.remove(0, end);
    // A number that converts but exceeds 16 bits wraps: 70000 returns 4464.
    return converts ? quint16(value & 0xFFFF) : 0;
}

TDateTime ParseIsoDateTime(const QString& text, bool& withZone)
{
    withZone = false;
    if (text.isEmpty())
        return 0;
    QString rest = text;
    int n[6];
    // The order is year, month, day, hour, minute, second. Separators are not checked, and numbers
    // that are absent read 0, so "2024-05-01" means midnight.
    for (int& value : n)
        value = ExtractNextNumber(rest);
    const QDate date(n[0], n[1], n[2]);
    const QTime time(n[3], n[4], n[5]);
    if (!date.isValid() || !time.isValid() || n[0] < 1)
        return 0;
    // Whatever is left after the sixth number counts as a zone, even a bare fraction such as ".5".
    // That sets the flag, but no offset is found and the written time is kept.
    withZone = !rest.isEmpty();
    int offset = 0;
    if (withZone && ParseZoneOffset(rest, offset)) {
        // The moment the text names, shown as the local wall-clock time of that date.
        const QDateTime moment(date, time, Qt::OffsetFromUTC, offset);
        // With the local zone at UTC, "2024-05-01T08:30:00+02:00" becomes 06:30 on the same day.
        const QDateTime local = moment.toLocalTime();
        return EncodeDateTime(local.date(), local.time());
    }
    return EncodeDateTime(date, time);
}

TDateTime IsoToDateTime(const QString& text)
{
    bool withZone = false;
    return ParseIsoDateTime(text, withZone);
}

QString DateTimeToIso(TDateTime value, bool withZone)
{
    QDate date;
    QTime time;
    // The negated comparison also turns away NaN. An empty result is what ParseIsoDateTime reads
    // back as 0, so "no date" survives the round trip.
    if (!(value >= 1.0) || !DecodeDateTime(value, date, time))
        return QString();
    QString result = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", date.year(), date.month(),
                                       date.day(), time.hour(), time.minute(), time.second());
    if (withZone) {
        // The offset in force at that date, not today's: a summer date written in winter keeps
        // its summer offset.
        const int offset = QDateTime(date, time).offsetFromUtc() / 60;
        // The offset is in minutes here. The sign is written separately from the absolute parts,
        // because a negative offset would otherwise put a minus into both: -210 gives "-03:30".
        if (offset == 0)
            result += u'Z';
        else
            result += QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+',
                                        std::abs(offset) / 60, std::abs(offset) % 60);
    }
    return result;
}

QString DateTimeToDisplay(TDateTime value)
{
    QDate date;
    QTime time;
    // Written with a negation so that NaN also yields an empty text.
    if (!(value >= EncodeDateTime(QDate(2000, 1, 1), QTime(0, 0)))
        || !DecodeDateTime(value, date, time))
        return QString();
    const QLocale locale;
    // The long time format of Qt carries the zone name, which the scheduler lists never show.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // The zone letter goes first together with the space before it; the second removal takes any
    // that remain, and trimmed() below drops a space left at either end.
    timeFormat.remove(u" t"_s).remove(u't');
    return locale.toString(date, QLocale::ShortFormat) + u' '
        + locale.toString(time, timeFormat.trimmed());
}

// Walks number and unit pairs after the "P" and adds them up: "P1DT2H" gives 86400 + 7200 = 93600.
// One malformed part makes the whole result 0, not a partial sum. The order of units is not
// checked, and a repeated unit simply adds again.
quint32 IsoDurationToSeconds(const QString& text)
{
    if (!text.startsWith(u'P', Qt::CaseInsensitive))
        return 0;
    double total = 0;
    bool inTime = false;
    bool any = false;
    qsizetype i = 1;
    while (i < text.size()) {
        const QChar c = text[i].toUpper();
        if (c == u'T') {
            // A second "T" is malformed. The flag also decides what "M" means: "P1M" is a month
            // and counts 0, "PT1M" is 60 seconds.
            if (inTime)
                return 0;
            inTime = true;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && (text[end].isDigit() || text[end] == u'.' || text[end] == u','))
            ++end;
        // There must be at least one digit or separator and a unit after it, so "PT5" is rejected.
        if (end == i || end >= text.size())
            return 0;
        bool ok = false;
        const double number = text.mid(i, end - i).replace(u',', u'.').toDouble(&ok);
        if (!ok)
            return 0;
        const QChar unit = text[end].toUpper();
        // The marker for an unknown unit is negative because 0 is a legitimate factor, used for
        // years and months.
        double factor = -1;
        if (!inTime && unit == u'Y')
            factor = 0; // years and months have no fixed length
        else if (!inTime && unit == u'M')
            factor = 0;
        else if (!inTime && unit == u'W')
            factor = 7 * 86400;
        else if (!inTime && unit == u'D')
            factor = 86400;
        else if (inTime && unit == u'H')
            factor = 3600;
        else if (inTime && unit == u'M')
            factor = 60;
        else if (inTime && unit == u'S')
            factor = 1;
        if (factor < 0)
            return 0;
        total += number * factor;
        any = true;
        i = end + 1;
    }
    if (!any)
        return 0;
    constexpr double Max = double(std::numeric_limits<quint32>::max());
    // Clamped first, since converting a double outside the range of quint32 is undefined. A
    // remaining fraction of a second is cut off.
    return total >= Max ? std::numeric_limits<quint32>::max() : quint32(std::floor(total));
}

// Uses days as the largest unit, so a text read and written again can change form: "PT72H" is
// 259200 seconds and comes back as "P3D". The length stays the same.
QString SecondsToIsoDuration(quint32 seconds)
{
    if (seconds == 0)
        return QString();
    QString result = u"P"_s;
    if (seconds >= 86400)
        result += QString::number(seconds / 86400) + u'D';
    const quint32 rest = seconds % 86400;
    // "T" may appear only when a time part follows, so exactly one day is "P1D". Zero units are
    // left out: 90 gives "PT1M30S".
    if (rest != 0) {
        result += u'T';
        if (rest / 3600)
            result += QString::number(rest / 3600) + u'H';
        if (rest % 3600 / 60)
            result += QString::number(rest % 3600 / 60) + u'M';
        if (rest % 60)
            result += QString::number(rest % 60) + u'S';
    }
    return result;
}

// Only the largest unit is kept, so 5400 seconds reads "every hour". TriggerString relies on the
// text starting with the translated "every".
QString RepeatIntervalText(quint32 seconds)
{
    if (seconds >= 86400) {
        const quint32 days = seconds / 86400;
        return days == 1 ? QString(_("every day")) : SafeFormat(_("every %u days"), {days});
    }
    if (seconds >= 3600) {
        const quint32 hours = seconds / 3600;
        return hours == 1 ? QString(_("every hour")) : SafeFormat(_("every %u hours"), {hours});
    }
    if (seconds >= 60) {
        const quint32 minutes = seconds / 60;
        return minutes == 1 ? QString(_("every minute"))
                            : SafeFormat(_("every %u minutes"), {minutes});
    }
    return seconds == 1 ? QString(_("every second")) : SafeFormat(_("every %u seconds"), {seconds});
}

// ---- TWinTaskTrigger ----

TWinTaskTrigger::TWinTaskTrigger(TWinTaskTriggers* collection)
    : FCollection(collection)
{
}

// The map must be attached before the reads below, which go through Get. The kind is cached for
// Is; changing "Type" in the map later has no effect on the guards until this is called again.
void TWinTaskTrigger::SetTaskTrigger(const TTaskItem& value)
{
    pTrigger = value;
    FTriggerType = TriggerTypeFromCode(Get(KType).toInt());
    bool withZone = false;
    ParseIsoDateTime(Get(KStart).toString(), withZone);
    // The zone form of the stored start time is remembered, so that later writes of start and end
    // times keep it.
    FTimeZone = withZone;
}

// The user goes only to a logon trigger; the guard in SetLogonUserId drops it for the other kinds.
void TWinTaskTrigger::SetToDefault(const QString& userId)
{
    SetStartTime(Now());
    SetLogonUserId(userId);
}

bool TWinTaskTrigger::Is(std::initializer_list<TWinTaskTriggerType> types) const
{
    for (TWinTaskTriggerType t : types)
        if (FTriggerType == t)
            return true;
    return false;
}

// An unattached wrapper and an absent property both give an invalid QVariant, which the accessors
// convert to 0, false or an empty text.
QVariant TWinTaskTrigger::Get(const QString& name) const
{
    return pTrigger ? pTrigger->value(name) : QVariant();
}

// Writes into the map shared with the definition, so no separate save step is needed. Without an
// attached map the value is dropped.
void TWinTaskTrigger::Put(const QString& name, const QVariant& value)
{
    if (pTrigger)
        pTrigger->insert(name, value);
}

quint32 TWinTaskTrigger::GetDuration(const QString& name) const
{
    return IsoDurationToSeconds(Get(name).toString());
}

// Zero seconds is stored as an empty text, which GetDuration reads back as 0.
void TWinTaskTrigger::PutDuration(const QString& name, quint32 seconds)
{
    Put(name, SecondsToIsoDuration(seconds));
}

// A value below 1.0 stores an empty text and so clears the time. The zone flag applies at the
// moment of writing; changing it later does not rewrite texts already stored.
void TWinTaskTrigger::PutTime(const QString& name, TDateTime value)
{
    Put(name, DateTimeToIso(value, FTimeZone));
}

QString TWinTaskTrigger::Id() const
{
    return Get(u"Id"_s).toString();
}
void TWinTaskTrigger::SetId(const QString& value)
{
    Put(u"Id"_s, value);
}
// Reads the map on each call, unlike Is, which uses the kind cached by SetTaskTrigger.
TWinTaskTriggerType TWinTaskTrigger::TriggerType() const
{
    return TriggerTypeFromCode(Get(KType).toInt());
}
QString TWinTaskTrigger::TriggerTypeAsString() const
{
    return TriggerTypeText(TriggerType());
}
bool TWinTaskTrigger::Enabled() const
{
    return Get(u"Enabled"_s).toBool();
}
void TWinTaskTrigger::SetEnabled(bool value)
{
    Put(u"Enabled"_s, value);
}
TDateTime TWinTaskTrigger::StartTime() const
{
    return IsoToDateTime(Get(KStart).toString());
}
void TWinTaskTrigger::SetStartTime(TDateTime value)
{
    PutTime(KStart, value);
}
TDateTime TWinTaskTrigger::EndTime() const
{
    return IsoToDateTime(Get(KEnd).toString());
}
void TWinTaskTrigger::SetEndTime(TDateTime value)
{
    PutTime(KEnd, value);
}
quint32 TWinTaskTrigger::ExecutionTimeLimit() const
{
    return GetDuration(u"ExecutionTimeLimit"_s);
}
void TWinTaskTrigger::SetExecutionTimeLimit(quint32 value)
{
    PutDuration(u"ExecutionTimeLimit"_s, value);
}
quint32 TWinTaskTrigger::Interval() const
{
    return GetDuration(KInterval);
}
void TWinTaskTrigger::SetInterval(quint32 value)
{
    PutDuration(KInterval, value);
}
quint32 TWinTaskTrigger::Duration() const
{
    return GetDuration(KDuration);
}
void TWinTaskTrigger::SetDuration(quint32 value)
{
    PutDuration(KDuration, value);
}
bool TWinTaskTrigger::StopAtDurationEnd() const
{
    return Get(u"Repetition.StopAtDurationEnd"_s).toBool();
}
void TWinTaskTrigger::SetStopAtDurationEnd(bool value)
{
    Put(u"Repetition.StopAtDurationEnd"_s, value);
}
qint16 TWinTaskTrigger::DaysInterval() const
{
    return Is({ttDaily}) ? qint16(Get(u"DaysInterval"_s).toInt()) : 0;
}
void TWinTaskTrigger::SetDaysInterval(qint16 value)
{
    // Zero and negative intervals are ignored and the earlier value stays.
    if (Is({ttDaily}) && value > 0)
        Put(u"DaysInterval"_s, int(value));
}
qint32 TWinTaskTrigger::WeeksInterval() const
{
    return Is({ttWeekly}) ? Get(u"WeeksInterval"_s).toInt() : 0;
}
void TWinTaskTrigger::SetWeeksInterval(qint32 value)
{
    if (Is({ttWeekly}) && value > 0)
        Put(u"WeeksInterval"_s, value);
}
qint32 TWinTaskTrigger::DaysOfWeek() const
{
    return Is({ttWeekly, ttMonthlyDow}) ? Get(u"DaysOfWeek"_s).toInt() : 0;
}
void TWinTaskTrigger::SetDaysOfWeek(qint32 value)
{
    // One bit per weekday, with bit 0 for Sunday: 127 is all seven, and an empty set is refused.
    if (Is({ttWeekly, ttMonthlyDow}) && value >= 1 && value <= 127)
        Put(u"DaysOfWeek"_s, value);
}
quint32 TWinTaskTrigger::DaysOfMonth() const
{
    // Bit 31 makes the mask larger than a signed 32-bit integer can hold, so it is stored and read
    // as a 64-bit number; toInt would fail on 0x80000000 and give 0.
    return Is({ttMonthly}) ? quint32(Get(u"DaysOfMonth"_s).toLongLong()) : 0;
}
void TWinTaskTrigger::SetDaysOfMonth(quint32 value)
{
    if (Is({ttMonthly}) && value != 0)
        Put(u"DaysOfMonth"_s, qint64(value));
}
qint32 TWinTaskTrigger::MonthsOfYear() const
{
    return Is({ttMonthly, ttMonthlyDow}) ? Get(u"MonthsOfYear"_s).toInt() : 0;
}
void TWinTaskTrigger::SetMonthsOfYear(qint32 value)
{
    // Twelve month bits, with bit 0 for January; 4095 is all of them.
    if (Is({ttMonthly, ttMonthlyDow}) && value >= 1 && value <= 4095)
        Put(u"MonthsOfYear"_s, value);
}
qint32 TWinTaskTrigger::WeeksOfMonth() const
{
    if (!Is({ttMonthlyDow}))
        return 0;
    qint32 weeks = Get(u"WeeksOfMonth"_s).toInt();
    // The last week can be recorded as bit 4 of the mask or as a separate flag. Reading merges
    // them: mask 1 with the flag set gives 0x11, first and last week.
    if (RunOnLastWeekOfMonth())
        weeks |= 0x10;
    return weeks;
}
void TWinTaskTrigger::SetWeeksOfMonth(qint32 value)
{
    // Five week bits, so 31 is the highest mask. Only the mask is written; a separate last-week
    // flag that is set still shows when reading.
    if (Is({ttMonthlyDow}) && value >= 1 && value <= 31)
        Put(u"WeeksOfMonth"_s, value);
}
bool TWinTaskTrigger::RunOnLastDayOfMonth() const
{
    return Is({ttMonthly}) && Get(u"RunOnLastDayOfMonth"_s).toBool();
}
void TWinTaskTrigger::SetRunOnLastDayOfMonth(bool value)
{
    if (Is({ttMonthly}))
        Put(u"RunOnLastDayOfMonth"_s, value);
}
bool TWinTaskTrigger::RunOnLastWeekOfMonth() const
{
    return Is({ttMonthlyDow}) && Get(u"RunOnLastWeekOfMonth"_s).toBool();
}
void TWinTaskTrigger::SetRunOnLastWeekOfMonth(bool value)
{
    if (Is({ttMonthlyDow}))
        Put(u"RunOnLastWeekOfMonth"_s, value);
}
quint32 TWinTaskTrigger::RandomDelay() const
{
    // The random delay belongs to the kinds that run by the calendar; the fixed delay of Delay()
    // belongs to event, boot and logon triggers. No kind has both.
    return Is({ttTime, ttDaily, ttWeekly, ttMonthly, ttMonthlyDow}) ? GetDuration(u"RandomDelay"_s)
                                                                    : 0;
}
void TWinTaskTrigger::SetRandomDelay(quint32 value)
{
    if (Is({ttTime, ttDaily, ttWeekly, ttMonthly, ttMonthlyDow}))
        PutDuration(u"RandomDelay"_s, value);
}
quint32 TWinTaskTrigger::Delay() const
{
    return Is({ttEvent, ttBoot, ttLogon}) ? GetDuration(u"Delay"_s) : 0;
}
void TWinTaskTrigger::SetDelay(quint32 value)
{
    if (Is({ttEvent, ttBoot, ttLogon}))
        PutDuration(u"Delay"_s, value);
}
QString TWinTaskTrigger::LogonUserId() const
{
    return Is({ttLogon}) ? Get(u"UserId"_s).toString() : QString();
}
void TWinTaskTrigger::SetLogonUserId(const QString& value)
{
    // The property is stored as "UserId", not under the accessor's name.
    if (Is({ttLogon}))
        Put(u"UserId"_s, value);
}
QString TWinTaskTrigger::Subscription() const
{
    return Is({ttEvent}) ? Get(u"Subscription"_s).toString() : QString();
}
void TWinTaskTrigger::SetSubscription(const QString& value)
{
    if (Is({ttEvent}))
        Put(u"Subscription"_s, value);
}

QString TWinTaskTrigger::TriggerString() const
{
    const TDateTime start = IsoToDateTime(Get(KStart).toString());
    QDate date;
    QTime time;
    if (!DecodeDateTime(start, date, time)) {
        date = QDate(1899, 12, 30);
        time = QTime(0, 0);
    }
    const QString dateText = QLocale().toString(date, QLocale::ShortFormat);
    const QString timeText = time.toString(u"HH:mm"_s);
    // Event, boot and logon triggers may have no start time; the suffix is left out then, as an
    // absent time reads 0.
    const QString startSuffix = start >= 1.0
        ? SafeFormat(_(", starting at %0:s on %1:s"), {timeText, dateText})
        : QString();
    const int type = Get(KType).toInt();
    // Switches on the scheduler's code, not on the enum, so 11 and 12 end in the default branch.
    switch (type) {
    case 0:
        return QString(_("On an event")) + startSuffix;
    case 1:
        return SafeFormat(_("At %0:s on %1:s"), {timeText, dateText});
    case 2: {
        const int days = DaysInterval();
        if (days <= 1)
            return SafeFormat(_("At %s every day"), {timeText});
        QString text = SafeFormat(_("At %0:s every %1:u days"), {timeText, unsigned(days)});
        // The stored text decides whether there is a repetition. "PT15M" with no duration yields
        // "repeat every 15 minutes for a duration of an unlimited time".
        if (!Get(KInterval).toString().isEmpty()) {
            QString every = RepeatIntervalText(Interval());
            // "every 15 minutes" inside "repeat every ...": the interval without its "every".
            const QString lead = QString(_("every")) + u' ';
            // A translation whose interval text does not begin with the word for "every" is kept
            // whole.
            if (every.startsWith(lead))
                every = every.mid(lead.size());
            text += SafeFormat(_(" - After triggered, repeat every %0:s for a duration of %1:s"),
                               {every, SpanText(Duration())});
        }
        return text;
    }
    case 3: {
        const int weeks = WeeksInterval();
        if (weeks <= 1)
            return SafeFormat(_("At %0:s every %1:s of every week, starting %2:s"),
                              {timeText, WeekdayList(quint32(DaysOfWeek())), dateText});
        return SafeFormat(
            _("At %0:s every %1:s of every %2:u weeks, starting %3:s"),
            {timeText, WeekdayList(quint32(DaysOfWeek())), unsigned(weeks), dateText});
    }
    case 4:
        return SafeFormat(
            _("At %0:s on %1:s of %2:s, starting %3:s"),
            {timeText, MonthDayList(DaysOfMonth()), MonthList(quint32(MonthsOfYear())), dateText});
    case 5:
        return SafeFormat(_("Runs on the %0:s %1:s, each %2:s starting %3:s"),
                          {WeekList(quint32(WeeksOfMonth())), WeekdayList(quint32(DaysOfWeek())),
                           MonthList(quint32(MonthsOfYear())), dateText});
    case 6:
        return _("When computer is idle");
    case 7:
        return _("When task is created or modified");
    case 8:
        return QString(_("At system startup")) + startSuffix;
    case 9: {
        const QString user = LogonUserId();
        return (user.isEmpty() ? QString(_("At logon of any user"))
                               : SafeFormat(_("At logon of %s"), {user}))
            + startSuffix;
    }
    default:
        return _("Unknown");
    }
}

// ---- TWinTaskTriggers ----

TWinTaskTriggers::TWinTaskTriggers(TTaskDefinition definition)
    : FTask(std::move(definition))
{
}

// The definition and the wrapper hold the same map, so values set through the returned pointer
// land in the definition.
TWinTaskTrigger* TWinTaskTriggers::New(TWinTaskTriggerType triggerType)
{
    auto trigger = std::make_shared<QVariantMap>(
        QVariantMap {{KType, TriggerTypeCode(triggerType)}, {u"Enabled"_s, true}});
    FTask->Triggers.append(trigger);
    return Add(trigger);
}

// Does not append to the definition. The returned pointer is owned by the collection; it survives
// later additions, because the vector moves only the unique_ptr, and ends when the wrapper is
// removed or cleared.
TWinTaskTrigger* TWinTaskTriggers::Add(const TTaskItem& trigger)
{
    auto wrapper = std::make_unique<TWinTaskTrigger>(this);
    wrapper->SetTaskTrigger(trigger);
    FItems.push_back(std::move(wrapper));
    return FItems.back().get();
}

void TWinTaskTriggers::ClearAll()
{
    FTask->Triggers.clear();
    FItems.clear();
}

void TWinTaskTriggers::Remove(int index)
{
    if (index < 0 || index >= Count())
        return;
    const TTaskItem item = FItems[size_t(index)]->TaskTrigger();
    // shared_ptr compares by address, so this takes out the very object the wrapper holds and not
    // another trigger with equal properties.
    FTask->Triggers.removeOne(item);
    FItems.erase(FItems.begin() + index);
}

void TWinTaskTriggers::SetItem(int index, const TTaskItem& value)
{
    // Points the existing wrapper at another map and leaves the definition's list as it is. at()
    // throws std::out_of_range for a bad index; a negative one becomes a huge size_t and throws
    // too.
    FItems.at(size_t(index))->SetTaskTrigger(value);
}

} // namespace qv
