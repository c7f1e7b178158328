// The user units made from task definitions: unit names, the triggers and settings that have a
// counterpart (checked by systemd's verifier and calendar), and those refused with the reason.
#include "services/TaskUnits.h"

#include "platform/WinError.h"
#include "services/TaskDefinition.h"

#include "TestFiles.h"
#include "TestUtils.h"
#include "UnitVerify.h"
#include "ZoneScope.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using namespace qv;
using namespace qv::test;

namespace {

// Gives the date as a count of days since 30 December 1899, with the time of day as the fraction.
// Wall(2024, 5, 1, 8, 30) is 45413 days plus 510/1440. No time zone enters here; the value is a
// wall-clock time that gets its meaning from the zone in force when it is read.
TDateTime Wall(int y, int mo, int d, int h, int mi)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, mo, d))) + (h * 60 + mi) / 1440.0;
}

// Checks the naming in both directions: a folder and name give the unit name, and the unit name
// gives back the same folder and name. The round trip only works because a '-' inside a name is
// escaped, which leaves the plain '-' free to part folders from the name.
TEST(TaskUnitNameTest, FolderIsThePrefixAndNamesAreEscaped)
{
    struct TCase
    {
        QString Folder;
        QString Name;
        QString Unit;
    };
    // A task in the root folder has no folder part to lead with, so it gets "qv_" instead. Escapes
    // are per UTF-8 byte: a blank becomes \x20, and the one letter 'ä' becomes the two escapes
    // \xc3\xa4.
    const TCase cases[] = {
        {u"\\Qarvon"_s, u"Daily"_s, u"Qarvon-Daily"_s},
        {u"\\Qarvon\\Sub"_s, u"Daily"_s, u"Qarvon-Sub-Daily"_s},
        {u"\\"_s, u"dbus"_s, u"qv_dbus"_s},
        {u"\\Qarvon"_s, u"Daily backup-2"_s, u"Qarvon-Daily\\x20backup\\x2d2"_s},
        {u"\\Qarvon"_s, u".hidden/x"_s, u"Qarvon-\\x2ehidden\\x2fx"_s},
        {u"\\"_s, u"Sicherung ä"_s, u"qv_Sicherung\\x20\\xc3\\xa4"_s},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TaskUnitName(c.Folder, c.Name), c.Unit);
        QString folder, name;
        ASSERT_TRUE(TaskFromUnitName(c.Unit, folder, name)) << Str(c.Unit);
        EXPECT_EQ(folder, c.Folder);
        EXPECT_EQ(name, c.Name);
    }
    QString folder, name;
    // Names this scheme could not have produced: no folder and no "qv_", an escape cut short, an
    // escape of an unknown kind, a bare blank, and an empty part between two dashes. They must be
    // turned down, or units of other origin would be taken for tasks.
    for (const QString& foreign : {u"dbus"_s, u"a-b\\x2"_s, u"a-b\\q"_s, u"a-b c"_s, u"a--b"_s})
        EXPECT_FALSE(TaskFromUnitName(foreign, folder, name)) << Str(foreign);
}

// One accepted task and the lines looked for in its units. An empty list asks for nothing in that
// file, so a case names just the lines it is about.
struct TUnitCase
{
    const char* Title;
    // Runs on the result of MakeTask, so it may change the action at index 0 as well as add
    // triggers.
    std::function<void(TWinTask&)> Setup;
    QStringList TimerLines; // each must be a line of the timer ("" : no timer at all)
    QStringList ServiceLines; // each must be a line of the service
};

// A task that runs /bin/true with one argument.
TWinTask MakeTask()
{
    TWinTask task(NewTaskDefinition());
    TWinTaskAction* action = task.NewAction(taExec);
    action->SetExecPath(u"/bin/true"_s);
    // The quotes hold the path together across its blank, so the unit must show it and /sched as
    // two separate words after the program.
    action->SetExecArguments(u"\"/home/alice/My Tasks/Daily.buj\" /sched"_s);
    return task;
}

// The start lies in the past on purpose: a recurring trigger that starts on a later day is
// refused, as the last test shows. Callers that need another date set the start again on the
// returned trigger.
TWinTaskTrigger* AddTrigger(TWinTask& task, TWinTaskTriggerType type, int hour = 8, int minute = 30)
{
    TWinTaskTrigger* t = task.NewTrigger(type);
    t->SetStartTime(Wall(2024, 5, 1, hour, minute));
    return t;
}

class TaskUnitsTest : public ::testing::Test
{
protected:
    // Fixes the local zone, so that expected times do not depend on the machine running the test.
    // GoogleTest makes a new fixture for each test, and the scope ends with it.
    void SetUp() override { Zone = std::make_unique<TZoneScope>("Europe/Berlin"); }
    std::unique_ptr<TZoneScope> Zone;
};

TEST_F(TaskUnitsTest, TriggersAndSettingsWithACounterpart)
{
    // Some expected values are worked out from the setup. With no limit set by the case,
    // TimeoutStartSec is 259200 seconds, three days. A run every 6 hours from 08:00 gives the
    // hours 02,08,14,20: 21600 seconds divide a day evenly, so the list wraps round midnight and
    // is the same each day.
    const TUnitCase cases[] = {
        {"once",
         [](TWinTask& t) { AddTrigger(t, ttTime); },
         {u"OnCalendar=2024-05-01 08:30:00"_s, u"Unit=Qarvon-Daily.service"_s,
          u"WantedBy=timers.target"_s},
         {u"Type=oneshot"_s,
          u"ExecStart=\"/bin/true\" \"/home/alice/My Tasks/Daily.buj\" \"/sched\""_s,
          u"TimeoutStartSec=259200"_s}},
        {"daily",
         [](TWinTask& t) { AddTrigger(t, ttDaily)->SetDaysInterval(1); },
         {u"OnCalendar=*-*-* 08:30:00"_s},
         {}},
        {"daily repeated every 15 minutes for an hour",
         [](TWinTask& t) {
             // Steps of 900 seconds within 3600 give four runs: 23:30, 23:45, 00:00 and 00:15. The
             // last two fall on the next day, which a daily trigger can still write as "*-*-*"
             // because that day has them too. A weekly trigger crossing midnight is refused in the
             // last test.
             TWinTaskTrigger* d = AddTrigger(t, ttDaily, 23, 30);
             d->SetInterval(900);
             d->SetDuration(3600);
         },
         {u"OnCalendar=*-*-* 23:30:00"_s, u"OnCalendar=*-*-* 23:45:00"_s,
          u"OnCalendar=*-*-* 00:00:00"_s, u"OnCalendar=*-*-* 00:15:00"_s},
         {}},
        {"daily repeated every 6 hours without end",
         [](TWinTask& t) { AddTrigger(t, ttDaily, 8, 0)->SetInterval(6 * 3600); },
         {u"OnCalendar=*-*-* 02,08,14,20:00:00"_s},
         {}},
        {"weekly",
         [](TWinTask& t) {
             TWinTaskTrigger* w = AddTrigger(t, ttWeekly);
             // Bit 0 is Sunday and bit 6 is Saturday, so 0x41 selects these two.
             w->SetDaysOfWeek(0x41);
             w->SetWeeksInterval(1);
         },
         {u"OnCalendar=Sun,Sat *-*-* 08:30:00"_s},
         {}},
        {"monthly with the last day",
         [](TWinTask& t) {
             TWinTaskTrigger* m = AddTrigger(t, ttMonthly);
             // Bit n stands for day n+1, and bit 31 for the last day of the month: 0x80004001 is
             // the 1st, the 15th and the last. The last day needs a calendar line of its own,
             // since systemd counts from the end of the month with '~' in place of '-'.
             m->SetDaysOfMonth(0x80004001u);
             // Bit 0 is January and bit 11 December, hence "01,12" in both lines.
             m->SetMonthsOfYear(0x801);
         },
         {u"OnCalendar=*-01,12-01,15 08:30:00"_s, u"OnCalendar=*-01,12~01 08:30:00"_s},
         {}},
        {"monthly on the first and last Tuesday",
         [](TWinTask& t) {
             TWinTaskTrigger* m = AddTrigger(t, ttMonthlyDow);
             // Bit 2, Tuesday.
             m->SetDaysOfWeek(0x04);
             // The first week means days 1 to 7, whatever weekday the month begins with, so "Tue"
             // with "01..07" matches exactly one day a month.
             m->SetWeeksOfMonth(0x01);
             // The last week can be asked for by this flag or by bit 4 of the weeks mask, which
             // the later tests use. "~07/1" starts at the seventh day from the end and goes on day
             // by day, so it covers the last seven days.
             m->SetRunOnLastWeekOfMonth(true);
             m->SetMonthsOfYear(0xFFF);
         },
         {u"OnCalendar=Tue *-*-01..07 08:30:00"_s, u"OnCalendar=Tue *-*~07/1 08:30:00"_s},
         {}},
        {"in step across time zones",
         [](TWinTask& t) {
             TWinTaskTrigger* d = AddTrigger(t, ttDaily);
             // Turns the start into a fixed moment: 08:30 in Berlin on 1 May is summer time, two
             // hours ahead of UTC, so the calendar line reads 06:30 UTC.
             d->SetUseTimeZone(true);
             d->SetStartTime(Wall(2024, 5, 1, 8, 30));
         },
         {u"OnCalendar=*-*-* 06:30:00 UTC"_s},
         {}},
        {"random delay, run if missed, wake, AC power, time limit, idle priority",
         [](TWinTask& t) {
             // The delay, the catching up of missed runs and the waking belong to the timer; the
             // conditions and limits set after them belong to the service. That is why this case
             // looks for lines in both files.
             AddTrigger(t, ttDaily)->SetRandomDelay(600);
             t.Settings().SetRunIfMissed(true);
             t.Settings().SetWakeToRun(true);
             t.Settings().SetDisallowOnBatteries(true);
             // The limit is given in hours: 30 × 3600 = 108000 seconds.
             t.Settings().SetExecutionTimeLimit(30);
             // 19 is the highest nice value in Linux, which means the lowest CPU priority.
             t.Settings().SetPriority(tpIdle);
             t.Settings().SetAllowDemandStart(false);
         },
         {u"RandomizedDelaySec=600"_s, u"Persistent=true"_s, u"WakeSystem=true"_s},
         {u"ConditionACPower=true"_s, u"TimeoutStartSec=108000"_s, u"Nice=19"_s,
          u"RefuseManualStart=yes"_s}},
        {"boot and delayed logon",
         [](TWinTask& t) {
             // OnBootSec counts from the start of the machine, while OnStartupSec counts from the
             // start of the service manager. For a user's manager that is normally the first
             // login, so it can stand for a delayed logon trigger.
             t.NewTrigger(ttBoot)->SetDelay(120);
             TWinTaskTrigger* l = t.NewTrigger(ttLogon);
             l->SetDelay(30);
             // The name after the host is compared with the user the units are made for, here
             // "alice". A logon trigger for "bob" is refused in the last test.
             l->SetLogonUserId(u"HOST\\alice"_s);
         },
         {u"OnBootSec=120"_s, u"OnStartupSec=30"_s},
         {}},
        {"logon only",
         [](TWinTask& t) { t.NewTrigger(ttLogon)->SetLogonUserId(QString()); },
         {u""_s},
         {u"WantedBy=default.target"_s}},
        {"disabled trigger, special characters",
         [](TWinTask& t) {
             // A disabled trigger must not stand in the way of the enabled one added next, whose
             // calendar line is expected.
             AddTrigger(t, ttDaily)->SetEnabled(false);
             AddTrigger(t, ttTime);
             // Covers both kinds of quotes and an escaped quote. In the unit '%' and '$' are
             // doubled so that systemd expands neither, and the lone ';' becomes "\;", because a
             // bare one would begin a second command in ExecStart.
             t.GetAction(0)->SetExecArguments(u"'100% $HOME' \"a\\\"b\" ;"_s);
             t.GetAction(0)->SetExecWorkingDir(u"/tmp"_s);
             // A setting ends with its line, so the line feed becomes a blank. The backslash at
             // the end is dropped, as systemd would read it as joining the next line to this one.
             t.SetDescription(u"Two\nlines 50%\\"_s);
         },
         {u"OnCalendar=2024-05-01 08:30:00"_s, u"Description=Two lines 50%%"_s},
         {u"ExecStart=\"/bin/true\" \"100%% $$HOME\" \"a\\\"b\" \\;"_s,
          u"WorkingDirectory=/tmp"_s}},
    };
    // One folder serves all the cases, so each case has to replace or remove what the one before
    // it wrote.
    QTemporaryDir dir;
    for (const TUnitCase& c : cases) {
        SCOPED_TRACE(c.Title);
        TWinTask task = MakeTask();
        c.Setup(task);
        TTaskUnits units;
        QString message;
        ASSERT_EQ(MakeTaskUnits(*task.Definition(), u"Qarvon-Daily"_s, u"alice"_s, units, message),
                  S_OK)
            << Str(message);
        // Split into lines so that an expected line has to match as a whole. A search in the full
        // text would let "OnCalendar=*-*-* 06:30:00" pass on a line that goes on with "UTC".
        const QStringList timer = units.Timer.split(u'\n');
        const QStringList service = units.Service.split(u'\n');
        for (const QString& line : c.TimerLines) {
            // The empty string needs its own branch: splitting text that ends in a line feed
            // yields an empty item, so a search for it could succeed although there is a timer.
            if (line.isEmpty())
                EXPECT_TRUE(units.Timer.isEmpty()) << Str(units.Timer);
            else
                EXPECT_TRUE(timer.contains(line)) << Str(line) << "\n" << Str(units.Timer);
        }
        for (const QString& line : c.ServiceLines)
            EXPECT_TRUE(service.contains(line)) << Str(line) << "\n" << Str(units.Service);
        // Type 9 is a logon trigger. Only the first trigger is looked at, so the case with a boot
        // trigger before the logon one is not held to StartAtLogon.
        if (!task.Definition()->Triggers.isEmpty()
            && task.Definition()->Triggers[0]->value(u"Type"_s).toInt() == 9) {
            EXPECT_TRUE(units.StartAtLogon);
        }

        // The comparisons above need no tool and still run for the remaining cases; just the check
        // by systemd is left out.
        if (!HaveUnitVerifier())
            continue;
        QStringList files {dir.filePath(u"Qarvon-Daily.service"_s)};
        QFile s(files[0]);
        ASSERT_TRUE(s.open(QIODevice::WriteOnly | QIODevice::Truncate));
        s.write(units.Service.toUtf8());
        s.close();
        // A task that starts at logon without a delay has no timer, so the one from the previous
        // case must not stay beside its service.
        QFile::remove(dir.filePath(u"Qarvon-Daily.timer"_s));
        if (!units.Timer.isEmpty()) {
            files << dir.filePath(u"Qarvon-Daily.timer"_s);
            QFile t(files[1]);
            ASSERT_TRUE(t.open(QIODevice::WriteOnly));
            t.write(units.Timer.toUtf8());
        }
        // An empty string means that the verifier had nothing to report.
        EXPECT_EQ(VerifyUserUnits(files), QString()) << Str(units.Service) << Str(units.Timer);
    }
    // Stands after the loop so that the cases are compared first. A failure recorded there still
    // makes the test fail, even though it ends as skipped.
    if (!HaveUnitVerifier())
        GTEST_SKIP() << "systemd-analyze is missing: the unit files were not verified";
}

// Writes the units of a task named "job" into Dir and has systemd's verifier read them.
QString WrittenAndVerified(const QString& dir, const TTaskUnits& units)
{
    // The base name has to be the one given to MakeTaskUnits, as the timer names its service in
    // "Unit=". Callers therefore pass "job" there.
    QStringList files {dir + u"/job.service"_s};
    WriteFile(files[0], units.Service.toUtf8());
    QFile::remove(dir + u"/job.timer"_s);
    if (!units.Timer.isEmpty()) {
        files << dir + u"/job.timer"_s;
        WriteFile(files[1], units.Timer.toUtf8());
    }
    return VerifyUserUnits(files);
}

// The program and its arguments reach the unit as the manager reads them: the path literally
// (with its specifiers escaped), every argument with its control characters, '%' and '$'. The
// verifier loads each unit and finds the program at its path.
TEST_F(TaskUnitsTest, ProgramAndArgumentsAreWrittenAsTheManagerReadsThem)
{
    if (!HaveUnitVerifier())
        GTEST_SKIP() << "systemd-analyze is missing";
    QTemporaryDir dir;
    // Part of the expected ExecStart lines, because the programs are really created under this
    // folder.
    const QString base = dir.path();
    struct TCase
    {
        const char* Title;
        QString Program;
        QString Arguments;
        QString ExecStart;
    };
    // With '@' before the path, systemd takes the next word as the program's own name, argv[0].
    // The two differ in escaping: '$' stays single in the path, where no variables are expanded,
    // and is doubled in argv[0]. '%' is doubled in both. So a$b 100% is written as a$b 100%% and
    // then as a$$b 100%%. The arguments "%%" become "%%%%", each sign on its own.
    const TCase cases[] = {
        {"a path with '$', '%' and blanks", base + u"/a$b 100%/prog"_s, u"/sched"_s,
         u"ExecStart=@\""_s + base + u"/a$b 100%%/prog\" \""_s + base
             + u"/a$$b 100%%/prog\" \"/sched\""_s},
        {"a task path with CR and LF", base + u"/bin/prog"_s, u"\"/home/alice/x\ry\nz.buj\""_s,
         u"ExecStart=\""_s + base + u"/bin/prog\" \"/home/alice/x\\ry\\nz.buj\""_s},
        {"'%' and '$' in arguments", base + u"/bin/prog"_s, u"'5% of $HOME' %%"_s,
         u"ExecStart=\""_s + base + u"/bin/prog\" \"5%% of $$HOME\" \"%%%%\""_s},
        {"other control characters", base + u"/bin/prog"_s,
         u"'a"_s + QChar(1) + u'b' + QChar(0x7f) + u"' 'tab\tx'"_s,
         u"ExecStart=\""_s + base + u"/bin/prog\" \"a\\x01b\\x7f\" \"tab\\tx\""_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        // The program must exist and be executable before the units are verified, as the verifier
        // looks for it at its path. If it can't be written, the test ends here instead of
        // reporting a misleading verifier error.
        ASSERT_NO_FATAL_FAILURE(WriteFile(c.Program, "#!/bin/sh\n", mode_t(0755)));
        TWinTask task = MakeTask();
        task.GetAction(0)->SetExecPath(c.Program);
        task.GetAction(0)->SetExecArguments(c.Arguments);
        // Any accepted trigger would do; it gives the task a timer, so that both files are
        // verified.
        AddTrigger(task, ttDaily);
        TTaskUnits units;
        QString message;
        ASSERT_EQ(MakeTaskUnits(*task.Definition(), u"job"_s, u"alice"_s, units, message), S_OK)
            << Str(message);
        EXPECT_TRUE(units.Service.split(u'\n').contains(c.ExecStart)) << Str(c.ExecStart) << "\n"
                                                                      << Str(units.Service);
        EXPECT_EQ(WrittenAndVerified(base, units), QString()) << Str(units.Service);
    }
}

// The value of every line of Text that begins with Key.
QStringList Values(const QString& text, const QString& key)
{
    QStringList values;
    // Key is passed with its '=', so what remains is the bare value, in the order of the file. The
    // list is empty if no line has the key.
    for (const QString& line : text.split(u'\n'))
        if (line.startsWith(key))
            values << line.mid(key.size());
    return values;
}

// The first times systemd's calendar gives for Calendar from now on, in UTC, as a machine in
// Zone sees them.
QList<QDateTime> CalendarTimes(const QStringList& calendar, int iterations, const char* zone)
{
    // Must be in force before the tool runs, since the tool reads calendar lines without a zone of
    // their own as local time. Zone must differ from UTC, because systemd prints the "(in UTC)"
    // lines only then.
    TZoneScope scope(zone);
    const QString out = QString::fromUtf8(RunTool(
        u"systemd-analyze"_s,
        QStringList {u"calendar"_s, u"--iterations="_s + QString::number(iterations)} + calendar));
    QList<QDateTime> times;
    for (QString line : out.split(u'\n')) {
        line = line.trimmed();
        if (!line.startsWith(u"(in UTC): "_s))
            continue;
        // "(in UTC): Sun 2026-12-20 22:30:00 UTC"
        QDateTime t = QDateTime::fromString(line.section(u' ', 3, 4), u"yyyy-MM-dd HH:mm:ss"_s);
        // Parsing yields a local time. This relabels the same clock reading as UTC without
        // shifting it, where a conversion would move it by the offset of the zone.
        t.setTimeZone(QTimeZone::utc());
        EXPECT_TRUE(t.isValid()) << Str(line);
        times << t;
    }
    // The tool lists the next times of each calendar line separately, so they have to be merged.
    // Cutting to the first Iterations is needed as well: beyond that point one line's list may
    // have ended while another goes on, and the merged list would show gaps.
    std::sort(times.begin(), times.end());
    return times.mid(0, iterations);
}

// A one-time trigger repeated without end runs at its start and every interval after it, for
// ever: as the times of each day where the interval divides a day, else from the next of its
// times on, each run an interval after the last.
TEST_F(TaskUnitsTest, OneTimeTriggerRepeatedWithoutEnd)
{
    if (!HaveUnitVerifier())
        GTEST_SKIP() << "systemd-analyze is missing";
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTime();
    struct TCase
    {
        const char* Title;
        TDateTime Start;
        quint32 Interval;
    };
    // 900 seconds divide a day into 96 equal parts. 7 hours leave a rest of 3 hours a day, so the
    // times of day change from one day to the next, and 3 days are longer than a day. The last
    // case has an interval that fits a day, but its start is still to come.
    const TCase cases[] = {
        {"every 15 minutes, started", Wall(2024, 5, 1, 8, 40), 900},
        {"every 7 hours, started", Wall(2024, 5, 1, 8, 30), 7 * 3600},
        {"every 3 days, started", Wall(2024, 5, 1, 8, 30), 3 * 86400},
        {"every 15 minutes, from a later day", Wall(2099, 1, 1, 8, 40), 900},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        TWinTask task = MakeTask();
        TWinTaskTrigger* t = task.NewTrigger(ttTime);
        t->SetStartTime(c.Start);
        t->SetInterval(c.Interval);
        TTaskUnits units;
        QString message;
        ASSERT_EQ(MakeTaskUnits(*task.Definition(), u"job"_s, u"alice"_s, units, message), S_OK)
            << Str(message);
        EXPECT_EQ(WrittenAndVerified(dir.path(), units), QString()) << Str(units.Timer);
        const QDateTime start = QDateTimeFromDateTime(c.Start);
        const QStringList calendar = Values(units.Timer, u"OnCalendar="_s);
        const QStringList repeat = Values(units.Timer, u"OnUnitActiveSec="_s);
        ASSERT_FALSE(calendar.isEmpty()) << Str(units.Timer);
        // Read in the zone of the fixture, since the calendar lines hold local times of that zone.
        const QList<QDateTime> times = CalendarTimes(calendar, 8, "Europe/Berlin");
        ASSERT_FALSE(times.isEmpty()) << Str(calendar.join(u' '));
        // Counts elapsed seconds, not clock times, so the runs have to stay in step with the start
        // even when summer time begins or ends in between.
        for (const QDateTime& time : times)
            EXPECT_EQ(start.secsTo(time) % c.Interval, 0) << Str(time.toString(Qt::ISODate));
        if (start > now) {
            EXPECT_EQ(times.front(), start);
        } else {
            // The first run to come is the next of its times.
            EXPECT_GT(times.front(), now);
            EXPECT_LE(now.secsTo(times.front()), c.Interval);
        }
        // Both conditions matter. A calendar line for the times of every day would also fire
        // before a start that lies in the future, so the trigger starting in 2099 gets a single
        // date plus a repetition, although 900 divides a day.
        if (86400 % c.Interval == 0 && start <= now) {
            // Every time of a day comes, the calendar alone runs them all.
            EXPECT_TRUE(repeat.isEmpty()) << Str(units.Timer);
            EXPECT_EQ(times.size(), 8);
            for (qsizetype i = 1; i < times.size(); ++i)
                EXPECT_EQ(times[i - 1].secsTo(times[i]), c.Interval);
        } else {
            // OnUnitActiveSec counts from the last activation of the service, so it needs one
            // dated run to set it going and then carries on by itself.
            EXPECT_EQ(times.size(), 1) << "the first run, once";
            EXPECT_EQ(repeat, QStringList {QString::number(c.Interval)}) << Str(units.Timer);
        }
    }
}

// A trigger kept in step across time zones fires at the moments its local date and time stand
// for (with the offset from UTC of its start), on every machine whatever its zone: its weekdays
// and days of the month move with the time when that is another day in UTC. Made in zones east
// and west of UTC, and by a fraction of an hour; read by systemd's calendar in a third zone.
TEST(TaskUnitsZoneTest, TriggersInStepAcrossTimeZonesKeepTheirDays)
{
    if (!HaveUnitVerifier())
        GTEST_SKIP() << "systemd-analyze is missing";
    using TDays = std::function<bool(const QDate&)>;
    // Qt numbers the days from Monday = 1 to Sunday = 7, unlike the masks of the triggers, where
    // bit 0 is Sunday.
    const auto weekday
        = [](int day) { return [day](const QDate& d) { return d.dayOfWeek() == day; }; };
    struct TKind
    {
        const char* Title;
        std::function<void(TWinTaskTrigger&)> Setup;
        TWinTaskTriggerType Type;
        TDays Days; // the local days it runs on
        int Runs = 1; // runs a day, an hour apart
    };
    const TKind kinds[] = {
        {"daily", [](TWinTaskTrigger& t) { t.SetDaysInterval(1); }, ttDaily,
         [](const QDate&) { return true; }},
        {"weekly on Monday and Saturday",
         [](TWinTaskTrigger& t) {
             // Bits 1 and 6, Monday and Saturday, which are days 1 and 6 in Qt's count too.
             t.SetDaysOfWeek(0x42);
             t.SetWeeksInterval(1);
         },
         ttWeekly, [](const QDate& d) { return d.dayOfWeek() == 1 || d.dayOfWeek() == 6; }},
        {"monthly on the 1st and the last day",
         [](TWinTaskTrigger& t) {
             t.SetDaysOfMonth(0x80000001u);
             t.SetMonthsOfYear(0xFFF);
         },
         ttMonthly, [](const QDate& d) { return d.day() == 1 || d.day() == d.daysInMonth(); }},
        {"monthly on the first and the last Monday",
         [](TWinTaskTrigger& t) {
             t.SetDaysOfWeek(0x02);
             // Bit 0 is the first week and bit 4 the last.
             t.SetWeeksOfMonth(0x11);
             t.SetMonthsOfYear(0xFFF);
         },
         ttMonthlyDow,
         [weekday](const QDate& d) {
             // A weekday is the last of its month if the same day a week later falls outside it:
             // in a month of 31 days that holds from the 25th on.
             return weekday(1)(d) && (d.day() <= 7 || d.day() + 7 > d.daysInMonth());
         }},
        {"weekly on Monday, three runs an hour apart",
         [](TWinTaskTrigger& t) {
             t.SetDaysOfWeek(0x02);
             t.SetWeeksInterval(1);
             t.SetInterval(3600);
             // Three hours hold the runs at 0, 1 and 2 hours after the start; there is none at the
             // end itself. This matches the 3 in Runs.
             t.SetDuration(3 * 3600);
         },
         ttWeekly, weekday(1), 3},
        {"once", [](TWinTaskTrigger&) {}, ttTime, nullptr},
    };
    struct TZone
    {
        const char* Zone;
        int Hour, Minute; // of the start: the day before, the same or the one after in UTC
    };
    // In January these starts are 23:30 UTC on the day before, 01:30 UTC on the day after and
    // 21:30 UTC on the day before. The three hourly runs from Berlin even cross midnight in UTC,
    // yet stay within one local day in each of the zones.
    const TZone zones[]
        = {{"Europe/Berlin", 0, 30}, {"America/New_York", 20, 30}, {"Asia/Kolkata", 3, 0}};
    QTemporaryDir dir;
    for (const TZone& z : zones) {
        for (const TKind& k : kinds) {
            SCOPED_TRACE(std::string(z.Zone) + ", " + k.Title);
            QStringList calendar;
            QDateTime start;
            {
                // Limited to the inner block, so that the zone the task is made in is gone before
                // the calendar is read in another one.
                TZoneScope zone(z.Zone);
                TWinTask task = MakeTask();
                TWinTaskTrigger* t = task.NewTrigger(k.Type);
                // The start is written with its offset from UTC.
                t->SetUseTimeZone(true);
                // A Monday; the one-time trigger's is still to come.
                t->SetStartTime(k.Type == ttTime ? Wall(2099, 1, 5, z.Hour, z.Minute)
                                                 : Wall(2024, 1, 8, z.Hour, z.Minute));
                k.Setup(*t);
                start = QDateTimeFromDateTime(t->StartTime());
                // Keeps the clock reading and pins it to the offset it has now. Without this the
                // value would remain a local time, and its meaning would change once the zone
                // scope ends.
                start.setOffsetFromUtc(start.offsetFromUtc());
                TTaskUnits units;
                QString message;
                const HRESULT hr
                    = MakeTaskUnits(*task.Definition(), u"job"_s, u"alice"_s, units, message);
                // 03:00 on the 1st in Kolkata is 21:30 UTC on the last day of the month before,
                // whose number varies with the month. The daily, weekly and one-time triggers in
                // this zone are still expected to be accepted.
                if (std::string(z.Zone) == "Asia/Kolkata"
                    && (k.Type == ttMonthly || k.Type == ttMonthlyDow)) {
                    // Not a whole hour from UTC, and the day is another there.
                    EXPECT_EQ(hr, HResultFromWin32(ERROR_NOT_SUPPORTED));
                    EXPECT_TRUE(message.contains(u"in step across time zones"_s)) << Str(message);
                    continue;
                }
                ASSERT_EQ(hr, S_OK) << Str(message);
                EXPECT_EQ(WrittenAndVerified(dir.path(), units), QString()) << Str(units.Timer);
                calendar = Values(units.Timer, u"OnCalendar="_s);
            }
            // Tokyo is none of the zones the tasks are made in, so a line that had been left in
            // local time would give other moments here.
            const QList<QDateTime> times = CalendarTimes(calendar, 12, "Asia/Tokyo");
            ASSERT_EQ(times.size(), k.Type == ttTime ? 1 : 12) << Str(calendar.join(u" | "));
            for (const QDateTime& utc : times) {
                // The moment in the start's own offset from UTC.
                const QDateTime there = utc.toOffsetFromUtc(start.offsetFromUtc());
                // The division drops any part of an hour, and the next check adds the whole hours
                // back. From 00:30, a run at 02:30 gives 2 and matches, while one at 02:45 also
                // gives 2 and fails. A run before the start fails one of the two checks as well.
                const int hours = int(start.time().secsTo(there.time()) / 3600);
                EXPECT_EQ(there.time(), start.time().addSecs(hours * 3600))
                    << Str(there.toString(Qt::ISODate));
                EXPECT_TRUE(hours >= 0 && hours < k.Runs) << Str(there.toString(Qt::ISODate));
                // The one-time kind has no rule for its days; its only run must be the start
                // itself.
                if (k.Days)
                    EXPECT_TRUE(k.Days(there.date())) << Str(there.toString(Qt::ISODate));
                else
                    EXPECT_EQ(there, start);
            }
        }
    }
}

TEST_F(TaskUnitsTest, CalendarOfTheLastWeekdayOfAMonth)
{
    if (!HaveUnitVerifier())
        GTEST_SKIP() << "systemd-analyze is missing";
    TWinTask task = MakeTask();
    TWinTaskTrigger* m = AddTrigger(task, ttMonthlyDow);
    // Tuesday (bit 2) in the last week (bit 4) of February (bit 1). February ends on the 28th or
    // the 29th, so fixed day numbers could not describe its last week.
    m->SetDaysOfWeek(0x04);
    m->SetWeeksOfMonth(0x10);
    m->SetMonthsOfYear(0x2);
    TTaskUnits units;
    QString message;
    ASSERT_EQ(MakeTaskUnits(*task.Definition(), u"x"_s, u"alice"_s, units, message), S_OK);
    QString calendar;
    // 11 is the length of "OnCalendar=". One such line is expected, since there is one trigger
    // with one week.
    for (const QString& line : units.Timer.split(u'\n'))
        if (line.startsWith(u"OnCalendar="_s))
            calendar = line.mid(11);
    const QString out = QString::fromUtf8(
        RunTool(u"systemd-analyze"_s, {u"calendar"_s, u"--iterations=4"_s, calendar}));
    int seen = 0;
    for (QString line : out.split(u'\n')) {
        line = line.trimmed();
        // The first colon followed by a blank ends the label; those inside the time have no blank
        // after them. The weekday comes next, so the date is the second word of the rest.
        const qsizetype colon = line.indexOf(u": "_s);
        if (!(line.startsWith(u"Next elapse:"_s) || line.startsWith(u"Iter. #"_s)) || colon < 0)
            continue;
        // "Tue 2027-02-23 08:30:00 CET": a Tuesday among the last seven days of February.
        const QDate date
            = QDate::fromString(line.mid(colon + 2).section(u' ', 1, 1), u"yyyy-MM-dd"_s);
        ASSERT_TRUE(date.isValid()) << Str(line);
        EXPECT_EQ(date.dayOfWeek(), 2) << Str(line);
        EXPECT_EQ(date.month(), 2) << Str(line);
        EXPECT_GT(date.day() + 7, date.daysInMonth()) << Str(line);
        ++seen;
    }
    // Guards the loop: if the tool's output had no lines with these labels, none of the checks
    // inside would have run.
    EXPECT_EQ(seen, 4) << Str(out);
}

TEST_F(TaskUnitsTest, RefusesWhatHasNoCounterpartAndSaysWhat)
{
    // Each entry pairs a piece of the expected message with the one change that makes the task
    // unacceptable. Some turn on a detail: 420 seconds leave a rest of 300 in a day, so no daily
    // list of times can hold them, and a deletion delay of 0 still counts as set.
    const std::pair<const char*, std::function<void(TWinTask&)>> cases[] = {
        {"On an event", [](TWinTask& t) { t.NewTrigger(ttEvent); }},
        {"On idle", [](TWinTask& t) { t.NewTrigger(ttIdle); }},
        {"On task creation", [](TWinTask& t) { t.NewTrigger(ttRegistration); }},
        {"On session state change", [](TWinTask& t) { t.NewTrigger(ttSessionStateChange); }},
        {"Custom trigger", [](TWinTask& t) { t.NewTrigger(ttCustom); }},
        {"every 2 days", [](TWinTask& t) { AddTrigger(t, ttDaily)->SetDaysInterval(2); }},
        {"every 3 weeks",
         [](TWinTask& t) {
             TWinTaskTrigger* w = AddTrigger(t, ttWeekly);
             w->SetDaysOfWeek(1);
             w->SetWeeksInterval(3);
         }},
        {"without days", [](TWinTask& t) { AddTrigger(t, ttWeekly); }},
        {"end date",
         [](TWinTask& t) { AddTrigger(t, ttDaily)->SetEndTime(Wall(2025, 1, 1, 0, 0)); }},
        {"end of its repetition",
         [](TWinTask& t) {
             TWinTaskTrigger* d = AddTrigger(t, ttDaily);
             d->SetInterval(600);
             d->SetDuration(3600);
             // This flag alone causes the refusal: a daily trigger repeated for an hour without it
             // is accepted in the first test.
             d->SetStopAtDurationEnd(true);
         }},
        {"endless repetition every 420 seconds",
         [](TWinTask& t) { AddTrigger(t, ttDaily)->SetInterval(420); }},
        {"past midnight",
         [](TWinTask& t) {
             // The runs would be at 23:30 on Sunday and 00:30 on Monday, so the second no longer
             // falls on the weekday of the trigger.
             TWinTaskTrigger* w = AddTrigger(t, ttWeekly, 23, 30);
             w->SetDaysOfWeek(1);
             w->SetInterval(3600);
             w->SetDuration(7200);
         }},
        {"different random delays",
         [](TWinTask& t) {
             // A timer has one RandomizedDelaySec for all its triggers, so 60 and 120 seconds
             // can't both be kept.
             AddTrigger(t, ttDaily)->SetRandomDelay(60);
             AddTrigger(t, ttTime)->SetRandomDelay(120);
         }},
        {"logon trigger for the user \"bob\"",
         [](TWinTask& t) { t.NewTrigger(ttLogon)->SetLogonUserId(u"bob"_s); }},
        {"logon with a password", [](TWinTask& t) { t.SetLogonType(ltPassword); }},
        {"service for user", [](TWinTask& t) { t.SetLogonType(ltS4U); }},
        {"service account", [](TWinTask& t) { t.SetLogonType(ltService); }},
        {"for a group", [](TWinTask& t) { t.SetLogonType(ltGroup); }},
        {"highest privileges", [](TWinTask& t) { t.SetHighestRunLevel(true); }},
        {"as the user \"bob\"", [](TWinTask& t) { t.SetUserId(u"bob"_s); }},
        {"switches to batteries", [](TWinTask& t) { t.Settings().SetStopOnBatteries(true); }},
        {"idle", [](TWinTask& t) { t.Settings().SetRunOnlyIfIdle(true); }},
        {"network", [](TWinTask& t) { t.Settings().SetRunOnlyIfNetwork(true); }},
        {"after it expired", [](TWinTask& t) { t.Settings().SetDeleteExpiredTaskAfter(0); }},
        {"after a failure", [](TWinTask& t) { t.Settings().SetRestartCount(3); }},
        {"new instance", [](TWinTask& t) { t.Settings().SetMultipleInstances(miParallel); }},
        {"above normal", [](TWinTask& t) { t.Settings().SetPriority(tpHigher); }},
        {"Send an email", [](TWinTask& t) { t.NewAction(taMail); }},
        {"relative working folder",
         [](TWinTask& t) { t.GetAction(0)->SetExecWorkingDir(u"tmp"_s); }},
        {"without a program to start", [](TWinTask& t) { t.DeleteAction(0); }},
        {"\"true\" without its full path",
         [](TWinTask& t) { t.GetAction(0)->SetExecPath(u"true"_s); }},
        {"\"-/bin/true\" without its full path",
         [](TWinTask& t) { t.GetAction(0)->SetExecPath(u"-/bin/true"_s); }},
        {"recurring trigger that starts on a later day",
         [](TWinTask& t) { AddTrigger(t, ttDaily)->SetStartTime(Wall(2999, 1, 1, 8, 0)); }},
        {"a date after the year 2199",
         [](TWinTask& t) { AddTrigger(t, ttTime)->SetStartTime(Wall(2999, 1, 1, 8, 0)); }},
        {"one-time trigger without a start",
         [](TWinTask& t) { t.NewTrigger(ttTime)->SetStartTime(0); }},
        {"the arguments", [](TWinTask& t) { t.GetAction(0)->SetExecArguments(u"\"open"_s); }},
        {"whose path holds quotes",
         [](TWinTask& t) { t.GetAction(0)->SetExecPath(u"/opt/it's/prog"_s); }},
        {"whose path holds quotes",
         [](TWinTask& t) { t.GetAction(0)->SetExecPath(u"/opt/a\"b/prog"_s); }},
        {"whose path holds quotes",
         [](TWinTask& t) { t.GetAction(0)->SetExecPath(u"/opt/a\\b/prog"_s); }},
        {"whose path holds quotes",
         [](TWinTask& t) { t.GetAction(0)->SetExecPath(u"/opt/a\rb/prog"_s); }},
        {"an argument with a NUL character",
         [](TWinTask& t) { t.GetAction(0)->SetExecArguments(u"\"a"_s + QChar(0) + u"b\""_s); }},
        {"which holds control characters",
         [](TWinTask& t) { t.GetAction(0)->SetExecWorkingDir(u"/tmp/a\nb"_s); }},
        {"or ends in a blank",
         [](TWinTask& t) { t.GetAction(0)->SetExecWorkingDir(u"/data/notes "_s); }},
        {"one-time trigger repeated without end together with other triggers",
         [](TWinTask& t) {
             // 7 hours do not divide a day, so the repetition has to count from the last
             // activation of the service. A run caused by the daily trigger would count as well
             // and shift the series.
             AddTrigger(t, ttTime)->SetInterval(7 * 3600);
             AddTrigger(t, ttDaily);
         }},
        {"random delay of a one-time trigger repeated without end",
         [](TWinTask& t) {
             TWinTaskTrigger* o = AddTrigger(t, ttTime);
             o->SetInterval(7 * 3600);
             // Each run is timed from the one before, so a random delay would add up from run to
             // run instead of staying within its 60 seconds.
             o->SetRandomDelay(60);
         }},
        {"time limit of one trigger",
         [](TWinTask& t) { AddTrigger(t, ttDaily)->SetExecutionTimeLimit(60); }},
    };
    for (const auto& [reason, setup] : cases) {
        TWinTask task = MakeTask();
        setup(task);
        TTaskUnits units;
        // A marker to show that a refusal leaves the caller's units as they were.
        units.Service = u"untouched"_s;
        QString message;
        // Does not stop the loop on a mismatch, so one run of the test shows each entry that
        // fails, named by its reason.
        EXPECT_EQ(MakeTaskUnits(*task.Definition(), u"x"_s, u"alice"_s, units, message),
                  HResultFromWin32(ERROR_NOT_SUPPORTED))
            << reason;
        EXPECT_TRUE(message.contains(QString::fromUtf8(reason))) << reason << ": " << Str(message);
        EXPECT_EQ(units.Service, u"untouched"_s) << reason;
    }
}

} // namespace
