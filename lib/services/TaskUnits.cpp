#include "services/TaskUnits.h"

#include "base/DesktopEntry.h"
#include "base/ExtSysUtils.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"
#include "services/TaskDefinition.h"
#include "services/TaskTriggers.h"

#include <QDateTime>
#include <QDir>
#include <QMap>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString RootPrefix = u"qv_"_s;

QString EscapeUnitPart(const QString& part)
{
    QString result;
    const QByteArray utf8 = part.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || (c >= '0' && c <= '9') || c == ':' || c == '_' || (c == '.' && i > 0);
        if (plain)
            result += QLatin1Char(c);
        else
            result += QString::asprintf("\\x%02x", unsigned(quint8(c)));
    }
    return result;
}

bool UnescapeUnitPart(const QString& part, QString& text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < part.size(); ++i) {
        if (part[i] == u'\\') {
            if (i + 3 >= part.size() || part[i + 1] != u'x')
                return false;
            bool ok = false;
            const int value = part.mid(i + 2, 2).toInt(&ok, 16);
            if (!ok)
                return false;
            bytes += char(value);
            i += 3;
        } else {
            const QChar c = part[i];
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u':' && c != u'_' && c != u'.')
                return false;
            bytes += c.toLatin1();
        }
    }
    text = QString::fromUtf8(bytes);
    return !text.isEmpty();
}

bool IsControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

bool HasControl(const QString& text)
{
    return std::any_of(text.begin(), text.end(), IsControl);
}

// The unit file's value of a free text: one line, systemd's specifiers escaped.
QString UnitValue(QString text)
{
    for (QChar& c : text)
        if (IsControl(c))
            c = u' ';
    text = text.replace(u'%', u"%%"_s).trimmed();
    // A backslash at the end of a line would join the next line to this value.
    while (text.endsWith(u'\\'))
        text.chop(1);
    return text.trimmed();
}

class TUnitBuilder
{
public:
    TUnitBuilder(const TTaskDefinitionData& definition, const QString& currentUser)
        : FDef(definition)
        , FUser(currentUser)
    {
    }

    // A setting without a counterpart: the first one found is the reason given.
    void Refuse(const QString& what)
    {
        if (FReason.isEmpty())
            FReason = what;
    }
    const QString& Reason() const { return FReason; }

    void Build(const QString& unitName, TTaskUnits& units);

private:
    void AddTrigger(const TTaskItem& item);
    // How the days of a trigger read in a calendar line for the times that fall Shift days after
    // the local day (-1, 0 or 1, for a trigger in step across time zones written in UTC); empty
    // when its days cannot be moved so.
    using TDaysOf = std::function<QString(int shift)>;
    void AddCalendar(const TWinTaskTrigger& trigger, const TDaysOf& daysOf);
    void AddDate(const QDateTime& time, const QString& zone);
    bool SameUser(const QString& userId) const;

    const TTaskDefinitionData& FDef;
    QString FUser;
    QString FReason;
    QStringList FCalendars;
    QStringList FTimerLines;
    std::set<quint32> FRandomDelays;
    bool FLogon = false;
    // A timer that repeats from the service's last start, which any other trigger would shift.
    bool FRepeatsFromLastRun = false;
    int FEnabledTriggers = 0;
};

bool TUnitBuilder::SameUser(const QString& userId) const
{
    if (userId.isEmpty())
        return true;
    // "DOMAIN\user" and "user@domain" name the local user by the part that is the user.
    QString user = userId.section(u'\\', -1);
    user = user.section(u'@', 0, 0);
    return user == FUser;
}

void TUnitBuilder::AddDate(const QDateTime& time, const QString& zone)
{
    // The manager's calendar ends with the year 2199; a later date would never come.
    if (time.date().year() > 2199)
        Refuse(_("a date after the year 2199"));
    FCalendars << time.toString(u"yyyy-MM-dd HH:mm:ss"_s) + zone;
}

void TUnitBuilder::AddCalendar(const TWinTaskTrigger& trigger, const TDaysOf& daysOf)
{
    const QDateTime local = QDateTimeFromDateTime(trigger.StartTime());
    // A trigger kept in step across time zones fires at the same moments everywhere: its
    // calendar is written in UTC, with the offset its start has from UTC.
    const bool inUtc = trigger.UseTimeZone();
    const QDateTime start = inUtc ? local.toUTC() : local;
    QString zone = inUtc ? u" UTC"_s : QString();
    const int startSecond = local.time().msecsSinceStartOfDay() / 1000;
    const quint32 interval = trigger.Interval();
    const quint32 duration = trigger.Duration();
    TWinTaskTriggerType kind = trigger.TriggerType();
    TDaysOf days = daysOf;
    if (kind == ttTime && interval > 0 && duration == 0 && trigger.StartTime() >= 1.0
        && !trigger.StopAtDurationEnd()) {
        const QDateTime now = QDateTime::currentDateTime();
        if (86400 % interval == 0 && start <= now) {
            // From now on the same times of every day: a calendar that no restart of the
            // service manager interrupts.
            kind = ttDaily;
            days = [](int) { return u"*-*-*"_s; };
        } else {
            // Every Interval seconds from the start on: the next of those times, then each start
            // of the service an interval after the last one.
            QDateTime first = start;
            if (first < now)
                first = first.addSecs((first.secsTo(now) + interval - 1) / interval * interval);
            // A delay would shift every later run by the one before it.
            if (trigger.RandomDelay() > 0)
                Refuse(_("a random delay of a one-time trigger repeated without end"));
            AddDate(first, zone);
            FTimerLines << u"OnUnitActiveSec="_s + QString::number(interval) << u"AccuracySec=1s"_s;
            FRepeatsFromLastRun = true;
            return;
        }
    }
    std::vector<qint64> offsets {0};
    if (interval > 0) {
        if (trigger.StopAtDurationEnd())
            Refuse(_("stopping a running task at the end of its repetition"));
        qint64 span = duration;
        if (span == 0) {
            if (86400 % interval != 0) {
                Refuse(SafeFormat(_("an endless repetition every %u seconds"), {interval}));
                return;
            }
            span = 86400;
        }
        for (qint64 t = interval; t < span && offsets.size() < 86400; t += interval)
            offsets.push_back(t);
    }
    if (kind == ttTime) {
        if (trigger.StartTime() < 1.0) {
            Refuse(_("a one-time trigger without a start"));
            return;
        }
        for (qint64 offset : offsets)
            AddDate(start.addSecs(offset), zone);
        return;
    }
    // A calendar line cannot say "not before that day": a recurring trigger whose first day is
    // still to come would fire too early.
    if (local.date() > QDate::currentDate()) {
        Refuse(_("a recurring trigger that starts on a later day"));
        return;
    }
    for (qint64 offset : offsets)
        if (startSecond + offset >= 86400 && kind != ttDaily) {
            Refuse(_("a repetition that runs past midnight on a weekly or monthly trigger"));
            return;
        }
    // The times of day by the day they fall on in the calendar's zone (the local day before,
    // the same or the one after), grouped by minute and second so that one line covers many
    // hours.
    using TTimesOfDay = std::map<int, std::map<int, std::set<int>>>;
    const auto timesOfDay = [&offsets, startSecond](int offsetFromUtc) {
        TTimesOfDay times;
        for (qint64 offset : offsets) {
            const qint64 t = (startSecond + offset) % 86400 - offsetFromUtc;
            const int shift = t < 0 ? -1 : (t >= 86400 ? 1 : 0);
            const int second = int(t - shift * 86400);
            times[shift][second % 3600].insert(second / 3600);
        }
        return times;
    };
    TTimesOfDay times = timesOfDay(inUtc ? local.offsetFromUtc() : 0);
    const bool daysMove = std::all_of(times.begin(), times.end(), [&days](const auto& entry) {
        return !days(entry.first).isEmpty();
    });
    if (!daysMove) {
        // Days of a month cannot move to the day before or after in every month: they stay in
        // the zone of the start's fixed offset ("Etc/GMT-2" is two hours ahead of UTC).
        const int offset = local.offsetFromUtc();
        if (offset % 3600 != 0) {
            Refuse(_("a monthly trigger in step across time zones whose day in UTC is another"));
            return;
        }
        zone = u" Etc/GMT"_s + (offset > 0 ? u"-"_s : u"+"_s)
            + QString::number(std::abs(offset) / 3600);
        times = timesOfDay(0);
    }
    for (const auto& [shift, bySecondOfHour] : times) {
        for (const auto& [secondOfHour, hours] : bySecondOfHour) {
            QStringList hourList;
            for (int h : hours)
                hourList << QString::asprintf("%02d", h);
            FCalendars << days(shift) + u' ' + hourList.join(u',')
                    + QString::asprintf(":%02d:%02d", secondOfHour / 60, secondOfHour % 60) + zone;
        }
    }
}

void TUnitBuilder::AddTrigger(const TTaskItem& item)
{
    TWinTaskTrigger trigger;
    trigger.SetTaskTrigger(item);
    if (!trigger.Enabled())
        return;
    ++FEnabledTriggers;
    const TWinTaskTriggerType type = trigger.TriggerType();
    if (trigger.EndTime() >= 1.0)
        Refuse(_("an end date of a trigger"));
    const quint32 limit = trigger.ExecutionTimeLimit();
    if (limit != 0
        && limit != IsoDurationToSeconds(FDef.Settings.value(u"ExecutionTimeLimit"_s).toString()))
        Refuse(_("a time limit of one trigger"));
    static const QStringList DayNames
        = {u"Sun"_s, u"Mon"_s, u"Tue"_s, u"Wed"_s, u"Thu"_s, u"Fri"_s, u"Sat"_s};
    // The days of Mask (bit 0 Sunday), each Shift days later.
    auto weekdays = [](quint32 mask, int shift = 0) {
        QStringList names;
        for (int i = 0; i < 7; ++i)
            if (mask & (1u << ((i - shift + 7) % 7)))
                names << DayNames[i];
        return names.join(u',');
    };
    // Days that are the same in the calendar's zone; a month's days do not move.
    auto fixed = [](const QString& text) {
        return [text](int shift) { return shift == 0 ? text : QString(); };
    };
    auto months = [](quint32 mask) {
        if ((mask & 0xFFF) == 0xFFF)
            return u"*"_s;
        QStringList list;
        for (int i = 0; i < 12; ++i)
            if (mask & (1u << i))
                list << QString::asprintf("%02d", i + 1);
        return list.join(u',');
    };
    switch (type) {
    case ttTime:
        FRandomDelays.insert(trigger.RandomDelay());
        AddCalendar(trigger, fixed(QString()));
        break;
    case ttDaily:
        FRandomDelays.insert(trigger.RandomDelay());
        if (trigger.DaysInterval() > 1)
            Refuse(
                SafeFormat(_("a daily trigger every %u days"), {unsigned(trigger.DaysInterval())}));
        else
            AddCalendar(trigger, [](int) { return u"*-*-*"_s; });
        break;
    case ttWeekly:
        FRandomDelays.insert(trigger.RandomDelay());
        if (trigger.WeeksInterval() > 1)
            Refuse(SafeFormat(_("a weekly trigger every %u weeks"),
                              {unsigned(trigger.WeeksInterval())}));
        else if ((trigger.DaysOfWeek() & 0x7F) == 0)
            Refuse(_("a weekly trigger without days"));
        else
            AddCalendar(trigger, [&weekdays, mask = quint32(trigger.DaysOfWeek())](int shift) {
                return weekdays(mask, shift) + u" *-*-*"_s;
            });
        break;
    case ttMonthly: {
        FRandomDelays.insert(trigger.RandomDelay());
        const quint32 daysMask = trigger.DaysOfMonth();
        const QString monthText = months(quint32(trigger.MonthsOfYear()));
        QStringList dayList;
        for (int i = 0; i < 31; ++i)
            if (daysMask & (1u << i))
                dayList << QString::asprintf("%02d", i + 1);
        const bool last = (daysMask & 0x80000000u) || trigger.RunOnLastDayOfMonth();
        if (trigger.MonthsOfYear() == 0 || (dayList.isEmpty() && !last)) {
            Refuse(_("a monthly trigger without months or days"));
            break;
        }
        if (!dayList.isEmpty())
            AddCalendar(trigger, fixed(u"*-"_s + monthText + u'-' + dayList.join(u',')));
        if (last)
            AddCalendar(trigger, fixed(u"*-"_s + monthText + u"~01"_s));
        break;
    }
    case ttMonthlyDow: {
        FRandomDelays.insert(trigger.RandomDelay());
        const quint32 weeks = quint32(trigger.WeeksOfMonth());
        const QString dayText = weekdays(quint32(trigger.DaysOfWeek()));
        const QString monthText = months(quint32(trigger.MonthsOfYear()));
        if (dayText.isEmpty() || weeks == 0 || trigger.MonthsOfYear() == 0) {
            Refuse(_("a monthly trigger without weeks, days or months"));
            break;
        }
        QStringList ranges;
        for (int i = 0; i < 4; ++i)
            if (weeks & (1u << i))
                ranges << QString::asprintf("%02d..%02d", i * 7 + 1, i * 7 + 7);
        if (!ranges.isEmpty())
            AddCalendar(trigger, fixed(dayText + u" *-"_s + monthText + u'-' + ranges.join(u',')));
        if (weeks & 0x10)
            AddCalendar(trigger, fixed(dayText + u" *-"_s + monthText + u"~07/1"_s));
        break;
    }
    case ttBoot:
        FTimerLines << u"OnBootSec="_s + QString::number(trigger.Delay());
        break;
    case ttLogon:
        if (!SameUser(trigger.LogonUserId())) {
            Refuse(SafeFormat(_("a logon trigger for the user \"%s\""), {trigger.LogonUserId()}));
            break;
        }
        // The user's service manager starts with the user's first logon.
        if (trigger.Delay() > 0)
            FTimerLines << u"OnStartupSec="_s + QString::number(trigger.Delay());
        else
            FLogon = true;
        break;
    default:
        Refuse(SafeFormat(_("a trigger \"%s\""), {trigger.TriggerTypeAsString()}));
        break;
    }
}

void TUnitBuilder::Build(const QString& unitName, TTaskUnits& units)
{
    const QVariantMap& s = FDef.Settings;
    const QVariantMap& p = FDef.Principal;
    switch (LogonTypeFromCode(p.value(u"LogonType"_s).toInt())) {
    case ltNone:
    case ltToken:
    case ltTokenPassword:
        break;
    case ltPassword:
        Refuse(_("running the task while the user is not logged on (logon with a password)"));
        break;
    case ltS4U:
        Refuse(_("running the task while the user is not logged on (service for user)"));
        break;
    case ltGroup:
        Refuse(_("running the task for a group"));
        break;
    case ltService:
        Refuse(_("running the task as a service account"));
        break;
    }
    if (p.value(u"RunLevel"_s).toInt() == 1)
        Refuse(_("running the task with the highest privileges"));
    if (!SameUser(p.value(u"UserId"_s).toString()))
        Refuse(SafeFormat(_("running the task as the user \"%s\""),
                          {p.value(u"UserId"_s).toString()}));
    if (!p.value(u"GroupId"_s).toString().isEmpty())
        Refuse(_("running the task for a group"));

    if (s.value(u"StopIfGoingOnBatteries"_s).toBool())
        Refuse(_("stopping the task when the computer switches to batteries"));
    if (s.value(u"RunOnlyIfIdle"_s).toBool())
        Refuse(_("starting the task only when the computer is idle"));
    if (s.value(u"RunOnlyIfNetworkAvailable"_s).toBool())
        Refuse(_("starting the task only when a network is available"));
    if (!s.value(u"DeleteExpiredTaskAfter"_s).toString().isEmpty())
        Refuse(_("deleting the task after it expired"));
    if (s.value(u"RestartCount"_s).toUInt() > 0)
        Refuse(_("restarting the task after a failure"));
    if (InstancesFromCode(s.value(u"MultipleInstances"_s, 2).toInt()) != miIgnoreNew)
        Refuse(_("starting a new instance while the task runs"));
    const TThreadPriority priority = PriorityFromCode(s.value(u"Priority"_s, 5).toInt());
    if (priority > tpNormal)
        Refuse(_("a priority above normal"));

    QStringList exec;
    QString workingDir;
    for (const TTaskItem& item : FDef.Actions) {
        TWinTaskAction action;
        action.SetTaskAction(item);
        if (action.ActionType() != taExec) {
            Refuse(SafeFormat(_("an action \"%s\""), {action.ActionTypeAsString()}));
            continue;
        }
        QStringList args;
        if (!DesktopExecToArgs(action.GetExecArguments(), args)) {
            Refuse(SafeFormat(_("the arguments %s"), {action.GetExecArguments()}));
            continue;
        }
        const QString path = action.GetExecPath();
        if (path.isEmpty()) {
            Refuse(_("an action without a program"));
            continue;
        }
        // The manager reads leading '-', '@', '+', '!' and ':' of the program as flags, and
        // looks up bare names in a search path of its own: only a full path names one program.
        if (!path.startsWith(u'/')) {
            Refuse(SafeFormat(_("the program \"%s\" without its full path"), {path}));
            continue;
        }
        // The manager refuses to load a program path with quotes, backslashes or control
        // characters, however they are escaped.
        if (HasControl(path) || path.contains(u'"') || path.contains(u'\'')
            || path.contains(u'\\')) {
            Refuse(SafeFormat(_("the program \"%s\", whose path holds quotes, backslashes or "
                                "control characters"),
                              {path}));
            continue;
        }
        // Nothing in a unit file can stand for a NUL character.
        if (std::any_of(args.begin(), args.end(),
                        [](const QString& arg) { return arg.contains(QChar(0)); })) {
            Refuse(_("an argument with a NUL character"));
            continue;
        }
        QStringList words {UnitExecProgram(path)};
        // The copy of the path that becomes the program's first argument has its variables
        // expanded: with a '$' in the path it is given on its own ("@").
        if (path.contains(u'$'))
            words = QStringList {u'@' + words.front(), UnitExecArgument(path)};
        for (const QString& arg : args)
            words << UnitExecArgument(arg);
        exec << u"ExecStart="_s + words.join(u' ');
        const QString dir = action.GetExecWorkingDir();
        if (!dir.isEmpty()) {
            if (!dir.startsWith(u'/') || dir.endsWith(u'\\'))
                Refuse(SafeFormat(_("the relative working folder %s"), {dir}));
            // The value is one line, and the manager drops the blanks at its end.
            else if (HasControl(dir) || dir.back().isSpace())
                Refuse(SafeFormat(_("the working folder \"%s\", which holds control characters "
                                    "or ends in a blank"),
                                  {dir}));
            else if (!workingDir.isEmpty() && workingDir != dir)
                Refuse(_("actions with different working folders"));
            workingDir = dir;
        }
    }
    if (exec.isEmpty())
        Refuse(_("a task without a program to start"));

    for (const TTaskItem& item : FDef.Triggers)
        AddTrigger(item);
    if (FRandomDelays.size() > 1)
        Refuse(_("triggers with different random delays"));
    if (FRepeatsFromLastRun && FEnabledTriggers > 1)
        Refuse(_("a one-time trigger repeated without end together with other triggers"));
    if (!FReason.isEmpty())
        return;

    QString description = FDef.RegistrationInfo.value(u"Description"_s).toString();
    if (description.trimmed().isEmpty())
        description = unitName;
    QString service = u"[Unit]\nDescription="_s + UnitValue(description) + u'\n';
    if (!s.value(u"AllowDemandStart"_s, true).toBool())
        service += u"RefuseManualStart=yes\n"_s;
    if (s.value(u"DisallowStartIfOnBatteries"_s).toBool())
        service += u"ConditionACPower=true\n"_s;
    service += u"\n[Service]\nType=oneshot\n"_s;
    if (!workingDir.isEmpty())
        service += u"WorkingDirectory="_s + UnitValue(workingDir) + u'\n';
    service += exec.join(u'\n') + u'\n';
    const quint32 limit = IsoDurationToSeconds(s.value(u"ExecutionTimeLimit"_s).toString());
    // A one-shot service is limited by its start time-out.
    service += u"TimeoutStartSec="_s + (limit > 0 ? QString::number(limit) : u"infinity"_s) + u'\n';
    if (!s.value(u"AllowHardTerminate"_s, true).toBool())
        service += u"SendSIGKILL=no\n"_s;
    switch (priority) {
    case tpIdle:
        service += u"Nice=19\n"_s;
        break;
    case tpLowest:
        service += u"Nice=10\n"_s;
        break;
    case tpLower:
        service += u"Nice=5\n"_s;
        break;
    default:
        break;
    }
    if (FLogon)
        service += u"\n[Install]\nWantedBy=default.target\n"_s;
    units.Service = service;
    units.StartAtLogon = FLogon;

    units.Timer.clear();
    if (FCalendars.isEmpty() && FTimerLines.isEmpty())
        return;
    QString timer = u"[Unit]\nDescription="_s + UnitValue(description) + u"\n\n[Timer]\n"_s;
    for (const QString& calendar : FCalendars)
        timer += u"OnCalendar="_s + calendar + u'\n';
    for (const QString& line : FTimerLines)
        timer += line + u'\n';
    const quint32 randomDelay = FRandomDelays.empty() ? 0 : *FRandomDelays.begin();
    if (randomDelay > 0)
        timer += u"RandomizedDelaySec="_s + QString::number(randomDelay) + u'\n';
    if (s.value(u"StartWhenAvailable"_s).toBool())
        timer += u"Persistent=true\n"_s;
    if (s.value(u"WakeToRun"_s).toBool())
        timer += u"WakeSystem=true\n"_s;
    timer += u"Unit="_s + unitName + u".service\n\n[Install]\nWantedBy=timers.target\n"_s;
    units.Timer = timer;
}

} // namespace

QString TaskUnitName(const QString& folderPath, const QString& name)
{
    QStringList parts;
    for (const QString& part : folderPath.split(u'\\', Qt::SkipEmptyParts))
        parts << EscapeUnitPart(part);
    const QString escapedName = EscapeUnitPart(name);
    if (parts.isEmpty())
        return RootPrefix + escapedName;
    return parts.join(u'-') + u'-' + escapedName;
}

bool TaskFromUnitName(const QString& unitName, QString& folderPath, QString& name)
{
    const QStringList parts = unitName.split(u'-');
    if (parts.size() == 1) {
        if (!unitName.startsWith(RootPrefix))
            return false;
        folderPath = u"\\"_s;
        return UnescapeUnitPart(unitName.mid(RootPrefix.size()), name);
    }
    QStringList folders;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        QString folder;
        if (!UnescapeUnitPart(parts[i], folder))
            return false;
        folders << folder;
    }
    folderPath = u"\\"_s + folders.join(u'\\');
    return UnescapeUnitPart(parts.last(), name);
}

HRESULT MakeTaskUnits(const TTaskDefinitionData& definition, const QString& unitName,
                      const QString& currentUser, TTaskUnits& units, QString& message)
{
    TUnitBuilder builder(definition, currentUser);
    TTaskUnits made;
    builder.Build(unitName, made);
    if (!builder.Reason().isEmpty()) {
        message = SafeFormat(_("The scheduler of this system cannot run this task: it has no "
                               "counterpart for %s."),
                             {builder.Reason()});
        return HResultFromWin32(ERROR_NOT_SUPPORTED);
    }
    units = made;
    message.clear();
    return S_OK;
}

QString UnitExecProgram(const QString& path)
{
    // Specifiers are expanded in the program's path, variables are not.
    return u'"' + QString(path).replace(u'%', u"%%"_s) + u'"';
}

QString UnitExecArgument(const QString& arg)
{
    // A lone semicolon would end the command.
    if (arg == u";"_s)
        return u"\\;"_s;
    QString result = u"\""_s;
    for (const QChar c : arg) {
        switch (c.unicode()) {
        case '"':
            result += u"\\\""_s;
            break;
        case '\\':
            result += u"\\\\"_s;
            break;
        case '\n':
            result += u"\\n"_s;
            break;
        case '\t':
            result += u"\\t"_s;
            break;
        case '\r':
            result += u"\\r"_s;
            break;
        case '%':
            result += u"%%"_s;
            break;
        case '$':
            result += u"$$"_s;
            break;
        default:
            // A control character would end the line or be dropped by the manager.
            if (IsControl(c))
                result += QString::asprintf("\\x%02x", unsigned(c.unicode()));
            else
                result += c;
        }
    }
    return result + u'"';
}

} // namespace qv
