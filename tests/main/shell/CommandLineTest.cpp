/*
 * Checks how command line arguments, response files and passwords become a TCommandLine record.
 * The switch table starts the parsed and the expected record from the same defaults, so a row
 * states only what its arguments change. A made-up environment gives the parser a fixed day,
 * program folder and password source, which keeps the results independent of the machine. Some
 * state belongs to the whole process: environment variables and the flag
 * ReportMissingResponseFile, which the response file fixture resets around its tests. The password
 * tests cover both where a password comes from and that its printed form is only a mask.
 */
#include "shell/CommandLine.h"

#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "task/Crypt.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <sstream>
#include <type_traits>

#include <sys/stat.h>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::Str;

// A fixed day, because a time slot that names no date still gets dates: the slot table expects the
// day before this one in Dat1 and this one in Dat2.
const QDate TestToday(2026, 12, 16);

// A TDateTime counts days from 30 December 1899, so Day(1900, 1, 1) gives 2. The result is a whole
// number, which stands for midnight.
TDateTime Day(int y, int m, int d)
{
    return TDateTime(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

// The folder ends in a slash, here and in the response file tests that pass their temporary folder
// instead.
TCommandLineEnvironment TestEnvironment(const QString& programDir = u"/opt/qv/"_s)
{
    TCommandLineEnvironment env;
    env.ProgramDir = programDir;
    env.ProgramName = u"Qarvon"_s;
    env.Today = TestToday;
    // No password by default, so "/user:alice" leaves Pwd empty whatever the real environment
    // holds. Tests that need one put their own function here.
    env.PasswordFromEnvironment = [] { return QString(); };
    return env;
}

// Every field as one text, so that a failing row shows all that differs (never the password).
QString Describe(const TCommandLine& c)
{
    // One "Name=value" line for each listed field. The switch table compares only what stands
    // here, so a new field of the record has to be added, or a wrong value in it goes unnoticed.
    QStringList f;
    f << u"IniName="_s + c.IniName << u"CmdTasks="_s + c.CmdTasks << u"DirName="_s + c.DirName
      << u"LDir="_s + c.LDir << u"TDir="_s + c.TDir << u"SDir="_s + c.SDir
      << u"SubDir="_s + c.SubDir << u"AltZip="_s + c.AltZip << u"ReplSDrv="_s + c.ReplSDrv
      << u"User="_s + c.User << u"Pwd="_s + SecretMask(c.Pwd);
    // Both helpers append to the same list, so the order of the calls below is the order of the
    // lines in a failure message.
    const auto b = [&](const char* name, bool v) {
        f << QString::fromLatin1(name) + u'=' + (v ? u'1' : u'0');
    };
    // Enumerations arrive as plain numbers, so a failing row shows "StartedBy=4" and not a
    // constant's name.
    const auto n = [&](const char* name, int v) {
        f << QString::fromLatin1(name) + u'=' + QString::number(v);
    };
    b("IsPortable", c.IsPortable);
    b("ForceTask", c.ForceTask);
    b("RestTask", c.RestTask);
    b("VerifyTask", c.VerifyTask);
    b("CleanTask", c.CleanTask);
    b("StartTask", c.StartTask);
    b("ProtTask", c.ProtTask);
    b("DoEdit", c.DoEdit);
    b("StayRun", c.StayRun);
    b("BuParallel", c.BuParallel);
    b("NoAutoMenu", c.NoAutoMenu);
    b("NoSplash", c.NoSplash);
    b("SoundOn", c.SoundOn);
    b("AllowAction", c.AllowAction);
    b("DelTemp", c.DelTemp);
    b("UpdateCheck", c.UpdateCheck);
    b("UseDarkMode", c.UseDarkMode);
    b("ResetForm", c.ResetForm);
    b("LockDown", c.LockDown);
    n("LogOffMode", c.LogOffMode);
    n("SuspendMode", c.SuspendMode);
    n("InterActiveMode", c.InterActiveMode);
    n("StatusStyle", c.StatusStyle);
    n("BuThPr", c.BuThPr);
    n("Wt", c.Wt);
    n("Pm", c.Pm);
    n("BuM", c.BuM);
    n("StartDelay", c.StartDelay);
    n("QvInstance", c.QvInstance);
    n("NoActionOnError", c.NoActionOnError);
    n("StartedBy", c.StartedBy);
    // Of the time slot only the mode and the days are compared here. The reference and the two
    // dates have their own checks in TimeSlotTable.
    n("tp.Mode", c.tp.Mode);
    n("tp.Days", c.tp.Days);
    return f.join(u'\n');
}

// Expect changes a record that already holds the defaults. An empty function therefore says that
// the arguments must leave the record as it was.
struct TArgRow
{
    QStringList Args;
    std::function<void(TCommandLine&)> Expect;
};

// GoogleTest finds this function through the namespace of TArgRow, so the two have to stay
// together. Without it a failing row would be shown as raw bytes instead of its arguments.
void PrintTo(const TArgRow& row, std::ostream* os)
{
    *os << row.Args.join(u' ').toStdString();
}

class CommandLineTable : public ::testing::TestWithParam<TArgRow>
{
};

TEST_P(CommandLineTable, GivesTheRecord)
{
    // Set before parsing, because rows with %QVTEST_DIR% expect this folder in its place. The
    // other variable must be missing, since its row expects the text to stay as written.
    qputenv("QVTEST_DIR", "/data/qv");
    qunsetenv("QVTEST_UNSET");
    const TArgRow& row = GetParam();
    TCommandLine parsed = InitialCommandLine(false);
    TCommandLineParser(parsed, TestEnvironment()).ParseArguments(row.Args);
    // Taken from the same function as the parsed record, so a changed default does not break rows
    // that have nothing to do with it.
    TCommandLine expected = InitialCommandLine(false);
    row.Expect(expected);
    EXPECT_EQ(Describe(parsed), Describe(expected));
    // Describe holds only the mask of the password, which need not differ between two passwords,
    // so the text itself is compared apart.
    EXPECT_EQ(parsed.Pwd.Reveal(), expected.Pwd.Reveal());
}

// clang-format off
const TArgRow ArgRows[] = {
    {{}, [](TCommandLine&) {}},
    {{u""_s}, [](TCommandLine&) {}},
    // Task arguments, quoted where a blank or a comma would split them.
    {{u"Daily.buj"_s}, [](TCommandLine& c) { c.CmdTasks = u"Daily.buj"_s; }},
    {{u"a.buj"_s, u"my task.buj"_s, u"x,y.buj"_s},
     [](TCommandLine& c) { c.CmdTasks = u"a.buj,\"my task.buj\",\"x,y.buj\""_s; }},
    {{u"#0"_s, u"#"_s}, [](TCommandLine& c) { c.CmdTasks = u"#0,#"_s; }},
    // An absolute path is a task, not a switch; a "/" word that is no switch word is a name.
    {{u"/home/u/Daily.buj"_s}, [](TCommandLine& c) { c.CmdTasks = u"/home/u/Daily.buj"_s; }},
    {{u"/home/u:x.buj"_s}, [](TCommandLine& c) { c.CmdTasks = u"/home/u:x.buj"_s; }},
    {{u"/forcex"_s}, [](TCommandLine& c) { c.CmdTasks = u"/forcex"_s; }},
    {{u"-forcex"_s}, [](TCommandLine&) {}},
    {{u"/?"_s}, [](TCommandLine&) {}},
    {{u"-force"_s}, [](TCommandLine& c) { c.ForceTask = true; }},
    {{u"/FORCE"_s}, [](TCommandLine& c) { c.ForceTask = true; }},
    {{u"/forc"_s}, [](TCommandLine& c) { c.ForceTask = true; }},
    {{u"/f"_s}, [](TCommandLine& c) { c.ForceTask = true; }},
    // 1 portable; a lone "/" matches the first switch word.
    {{u"/portable"_s}, [](TCommandLine& c) {
         c.IsPortable = true;
         // The file name comes from ProgramName, while %progpath% stays in the record as a
         // placeholder: "/opt/qv/" from the environment is not put in at this stage.
         c.IniName = u"%progpath%/Qarvon.ini"_s;
         c.DirName = u"%progpath%/tasks"_s;
         c.LDir = u"%progpath%/logs"_s;
     }},
    {{u"/"_s}, [](TCommandLine& c) {
         c.IsPortable = true;
         c.IniName = u"%progpath%/Qarvon.ini"_s;
         c.DirName = u"%progpath%/tasks"_s;
         c.LDir = u"%progpath%/logs"_s;
     }},
    {{u"/ini:/home/u/x.ini"_s, u"/taskdir:/t"_s, u"/logdir:/l"_s, u"/portable"_s},
     [](TCommandLine& c) {
         c.IsPortable = true;
         // The names given by their own switches win even though "/portable" comes after them. It
         // fills in only what was not given.
         c.IniName = u"/home/u/x.ini"_s;
         c.DirName = u"/t"_s;
         c.LDir = u"/l"_s;
     }},
    // 2 end actions; an empty value is shutdown, h hybrid, l lockdown.
    {{u"/end:"_s}, [](TCommandLine& c) { c.LogOffMode = dmShutdown; }},
    {{u"/end:shutdown"_s}, [](TCommandLine& c) { c.LogOffMode = dmShutdown; }},
    {{u"/end:l"_s}, [](TCommandLine& c) { c.LogOffMode = dmShutdown; c.LockDown = true; }},
    {{u"/end:lockdown"_s}, [](TCommandLine& c) { c.LogOffMode = dmShutdown; c.LockDown = true; }},
    {{u"/end:logoff"_s}, [](TCommandLine& c) { c.LogOffMode = dmLogOff; }},
    {{u"/end:h"_s}, [](TCommandLine& c) { c.LogOffMode = dmHybrid; }},
    {{u"/end:restart"_s}, [](TCommandLine& c) { c.LogOffMode = dmRestart; }},
    {{u"/end:poweroff"_s}, [](TCommandLine& c) { c.LogOffMode = dmPowerOff; }},
    {{u"/end:idleoff"_s}, [](TCommandLine& c) { c.LogOffMode = dmIdleOff; }},
    {{u"/end:standby"_s}, [](TCommandLine& c) { c.SuspendMode = smStandby; }},
    {{u"/end:hibernate"_s}, [](TCommandLine& c) { c.SuspendMode = smHibernate; }},
    {{u"/end:reboot"_s}, [](TCommandLine&) {}},
    // 3 suspend
    {{u"/suspend:standby"_s}, [](TCommandLine& c) { c.SuspendMode = smStandby; }},
    {{u"/suspend:hibernate"_s}, [](TCommandLine& c) { c.SuspendMode = smHibernate; }},
    {{u"/suspend:sleep"_s}, [](TCommandLine&) {}},
    // 4, 5 the caller; /s is the first word that begins with s.
    {{u"/sched"_s}, [](TCommandLine& c) { c.StartedBy = 1; }},
    {{u"/s"_s}, [](TCommandLine& c) { c.StartedBy = 1; }},
    {{u"/startapp:scheduler"_s}, [](TCommandLine& c) { c.StartedBy = 1; }},
    {{u"/startapp:QvMailSaver"_s}, [](TCommandLine& c) { c.StartedBy = 2; }},
    {{u"/startapp:qvlauncher"_s}, [](TCommandLine& c) { c.StartedBy = 3; }},
    {{u"/startapp:qvscheduler"_s}, [](TCommandLine& c) { c.StartedBy = 4; }},
    {{u"/startapp:qvmon"_s}, [](TCommandLine& c) { c.StartedBy = 5; }},
    {{u"/startapp:other"_s}, [](TCommandLine&) {}},
    // 6 speed
    {{u"/speed:fast"_s}, [](TCommandLine& c) { c.BuThPr = QThread::HighPriority; }},
    {{u"/speed:slow"_s}, [](TCommandLine& c) { c.BuThPr = QThread::LowestPriority; }},
    {{u"/speed:warp"_s}, [](TCommandLine&) {}},
    // 7 to 12: values expanded (an unset variable stays as written), case kept.
    {{u"/ini:%QVTEST_DIR%/My.ini"_s}, [](TCommandLine& c) { c.IniName = u"/data/qv/My.ini"_s; }},
    {{u"/ini:%QVTEST_UNSET%/a.ini"_s},
     [](TCommandLine& c) { c.IniName = u"%QVTEST_UNSET%/a.ini"_s; }},
    {{u"/zipname:%QVTEST_DIR%/Z"_s}, [](TCommandLine& c) { c.AltZip = u"/data/qv/Z"_s; }},
    {{u"/taskdir:%QVTEST_DIR%/t"_s}, [](TCommandLine& c) { c.DirName = u"/data/qv/t"_s; }},
    {{u"/backupdir:%QVTEST_DIR%/b"_s}, [](TCommandLine& c) { c.SubDir = u"/data/qv/b"_s; }},
    {{u"/directory:%QVTEST_DIR%/s"_s},
     [](TCommandLine& c) { c.SDir = u"/data/qv/s"_s; c.ForceTask = true; }},
    {{u"/tempdir:%QVTEST_DIR%/tmp"_s}, [](TCommandLine& c) { c.TDir = u"/data/qv/tmp"_s; }},
    // 13 delay (the random forms have their own test)
    {{u"/delay:30"_s}, [](TCommandLine& c) { c.StartDelay = 30; }},
    {{u"/delay:5M"_s}, [](TCommandLine& c) { c.StartDelay = 300; }},
    {{u"/delay:5m"_s}, [](TCommandLine& c) { c.StartDelay = 300; }},
    {{u"/delay:"_s}, [](TCommandLine&) {}},
    {{u"/delay:x"_s}, [](TCommandLine&) {}},
    // 14, 15 time slot (the forms have their own table)
    {{u"/timeslot:D7"_s}, [](TCommandLine& c) { c.tp.Mode = tmLastDays; c.tp.Days = 7; }},
    {{u"/gap:U"_s}, [](TCommandLine& c) { c.tp.Mode = tmUpdate; }},
    // 16 status window
    {{u"/status:normal"_s}, [](TCommandLine& c) { c.StatusStyle = ssNormal; }},
    {{u"/status:behind"_s}, [](TCommandLine& c) { c.StatusStyle = ssBehind; }},
    {{u"/status:ontop"_s}, [](TCommandLine& c) { c.StatusStyle = ssOnTop; }},
    {{u"/status:top"_s}, [](TCommandLine&) {}},
    // 17, 18 numbers: a wait that is no number is 5 seconds, an instance 0.
    {{u"/wait:12"_s}, [](TCommandLine& c) { c.Wt = 12; }},
    {{u"/wait:8 s"_s}, [](TCommandLine& c) { c.Wt = 8; }},
    {{u"/wait:soon"_s}, [](TCommandLine& c) { c.Wt = 5; }},
    {{u"/xinst:3"_s}, [](TCommandLine& c) { c.QvInstance = 3; }},
    {{u"/xinst:three"_s}, [](TCommandLine&) {}},
    // 19 mode
    {{u"/mode:full"_s}, [](TCommandLine& c) { c.BuM = 1; }},
    {{u"/mode:differential"_s}, [](TCommandLine& c) { c.BuM = 2; }},
    {{u"/mode:i"_s}, [](TCommandLine& c) { c.BuM = 3; }},
    {{u"/mode:mirror"_s}, [](TCommandLine&) {}},
    // 20 language: taken by the translation set-up, nothing here (and no task name).
    {{u"/lang:de"_s}, [](TCommandLine&) {}},
    // 21, 22, 24 log mode, log folder, error mask
    {{u"/logmode:3"_s}, [](TCommandLine& c) { c.Pm = 3; }},
    {{u"/logmode:x"_s}, [](TCommandLine& c) { c.Pm = 0; }},
    {{u"/logdir:%QVTEST_DIR%/logs"_s}, [](TCommandLine& c) { c.LDir = u"/data/qv/logs"_s; }},
    {{u"/erractions:5"_s}, [](TCommandLine& c) { c.NoActionOnError = 5; }},
    {{u"/erractions:x"_s}, [](TCommandLine&) {}},
    // 23, 25, 28 to 34 flags; /d is "dark".
    {{u"/noaction"_s}, [](TCommandLine& c) { c.AllowAction = false; }},
    {{u"/edit"_s}, [](TCommandLine& c) { c.DoEdit = true; }},
    {{u"/hide"_s}, [](TCommandLine& c) { c.NoSplash = true; }},
    {{u"/nosound"_s}, [](TCommandLine& c) { c.SoundOn = false; }},
    {{u"/noupdate"_s}, [](TCommandLine& c) { c.UpdateCheck = false; }},
    {{u"/dark"_s}, [](TCommandLine& c) { c.UseDarkMode = true; }},
    {{u"/d"_s}, [](TCommandLine& c) { c.UseDarkMode = true; }},
    {{u"/stay"_s}, [](TCommandLine& c) { c.StayRun = true; }},
    {{u"/disable"_s}, [](TCommandLine& c) { c.NoAutoMenu = true; }},
    {{u"/parallel"_s}, [](TCommandLine& c) { c.BuParallel = true; }},
    // 26, 27 interaction; /prompt without a value is no switch and no task.
    {{u"/prompt:wait"_s}, [](TCommandLine& c) { c.InterActiveMode = iaPrompt; }},
    {{u"/prompt:quiet"_s}, [](TCommandLine& c) { c.InterActiveMode = iaQuiet; }},
    {{u"/prompt:error"_s}, [](TCommandLine& c) { c.InterActiveMode = iaErrorPrompt; }},
    {{u"/prompt:silent"_s}, [](TCommandLine& c) { c.InterActiveMode = iaQuietError; }},
    {{u"/prompt:whatever"_s}, [](TCommandLine& c) { c.InterActiveMode = iaDelay; }},
    {{u"/prompt"_s}, [](TCommandLine&) {}},
    {{u"/quiet"_s}, [](TCommandLine& c) { c.InterActiveMode = iaQuiet; }},
    // 35 user without a password
    {{u"/user:alice"_s}, [](TCommandLine& c) { c.User = u"alice"_s; }},
    // 36 the last request decides, and it clears the request of "directory:".
    {{u"/auto"_s, u"/force"_s}, [](TCommandLine& c) { c.ForceTask = true; }},
    {{u"/force"_s, u"/auto"_s}, [](TCommandLine& c) { c.StartTask = true; }},
    {{u"/directory:/src"_s, u"/auto"_s},
     [](TCommandLine& c) { c.SDir = u"/src"_s; c.StartTask = true; }},
    {{u"/showlog"_s}, [](TCommandLine& c) { c.ProtTask = true; }},
    {{u"/clean"_s}, [](TCommandLine& c) { c.CleanTask = true; }},
    {{u"/verify"_s}, [](TCommandLine& c) { c.VerifyTask = true; }},
    {{u"/restore"_s}, [](TCommandLine& c) { c.RestTask = true; }},
    {{u"/re"_s}, [](TCommandLine& c) { c.RestTask = true; }},
    // 37 to 39: the drive is not expanded; /ret is "retain".
    {{u"/repldrive:%QVTEST_DIR%"_s}, [](TCommandLine& c) { c.ReplSDrv = u"%QVTEST_DIR%"_s; }},
    {{u"/ret"_s}, [](TCommandLine& c) { c.DelTemp = false; }},
    {{u"/retain"_s}, [](TCommandLine& c) { c.DelTemp = false; }},
    {{u"/reset"_s}, [](TCommandLine& c) { c.ResetForm = true; }},
    // Switches and tasks mixed keep their order of tasks.
    {{u"b.buj"_s, u"/quiet"_s, u"/home/a.buj"_s, u"-force"_s},
     [](TCommandLine& c) {
         // Neither task has a blank or a comma, so both are joined without quotes. The switches
         // between them leave no empty entry behind.
         c.CmdTasks = u"b.buj,/home/a.buj"_s;
         c.InterActiveMode = iaQuiet;
         c.ForceTask = true;
     }},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Switches, CommandLineTable, ::testing::ValuesIn(ArgRows));

TEST(CommandLine, BatchStartsAreQuietUntilASwitchSaysOtherwise)
{
    TCommandLine cmd = InitialCommandLine(true);
    EXPECT_EQ(cmd.InterActiveMode, iaQuiet);
    // The parser writes into the record it was given, so the result can be read after the
    // temporary parser is gone. The switch comes after the batch default and replaces it.
    TCommandLineParser(cmd, TestEnvironment()).ParseArgument(u"/prompt:wait"_s);
    EXPECT_EQ(cmd.InterActiveMode, iaPrompt);
}

// --- time slots

struct TSlotRow
{
    // Only the part after "/timeslot:" or "/gap:", because the test calls ParseTimeSlot directly.
    const char16_t* Value;
    TTimeMode Mode;
    TTimeRef Ref;
    // A date that the value does not set is expected to keep its default, which is Yesterday for
    // Dat1 and Today0 for Dat2.
    TDateTime Dat1, Dat2;
    // The number after D or O, as 7 for "D7". The other forms leave it at 1.
    int Days;
};

class TimeSlotTable : public ::testing::TestWithParam<TSlotRow>
{
};

TEST_P(TimeSlotTable, ParsesTheSlot)
{
    const TSlotRow& row = GetParam();
    TCommandLine cmd;
    // The slot comes back as the return value. The record is there because the parser cannot be
    // built without one.
    const TTimePeriod tp
        = TCommandLineParser(cmd, TestEnvironment()).ParseTimeSlot(QString::fromUtf16(row.Value));
    EXPECT_EQ(tp.Mode, row.Mode) << Str(QString::fromUtf16(row.Value));
    EXPECT_EQ(tp.TmRef, row.Ref);
    EXPECT_EQ(tp.Dat1, row.Dat1);
    EXPECT_EQ(tp.Dat2, row.Dat2);
    EXPECT_EQ(tp.Days, row.Days);
    // No form in the table changes this value. Counted in days, as a TDateTime is, a quarter means
    // six hours.
    EXPECT_EQ(tp.DayTime, 0.25);
}

// These two have to stand above SlotRows. Objects at this level are initialised in the order they
// are written within a file, and the rows copy their values.
const TDateTime Yesterday = Day(2026, 12, 15);
const TDateTime Today0 = Day(2026, 12, 16);

// A leading c or b, in either case, picks the date to compare, but alone it is an error. "+" sets
// only Dat1 and "-" only Dat2. Parts read before an error remain: in "20260101-2026013" the first
// date is taken into Dat1, then the second has seven digits, so the mode is tmError and Dat2 stays
// at Today0.
const TSlotRow SlotRows[] = {
    {u"", tmOff, trModify, Yesterday, Today0, 1},
    {u"c", tmError, trCreate, Yesterday, Today0, 1},
    {u"B", tmError, trBoth, Yesterday, Today0, 1},
    {u"20260101-20260131", tmSpan, trModify, Day(2026, 1, 1), Day(2026, 1, 31), 1},
    {u"20260101", tmSpan, trModify, Day(2026, 1, 1), Day(2026, 1, 1), 1},
    {u"C20260101 20260102", tmSpan, trCreate, Day(2026, 1, 1), Day(2026, 1, 2), 1},
    {u"b20260101", tmSpan, trBoth, Day(2026, 1, 1), Day(2026, 1, 1), 1},
    {u"2026010", tmError, trModify, Yesterday, Today0, 1},
    {u"20260230", tmError, trModify, Yesterday, Today0, 1},
    {u"20260101-2026013", tmError, trModify, Day(2026, 1, 1), Today0, 1},
    {u"+20260301", tmNewer, trModify, Day(2026, 3, 1), Today0, 1},
    {u"c+20260301", tmNewer, trCreate, Day(2026, 3, 1), Today0, 1},
    {u"-20260301", tmOlder, trModify, Yesterday, Day(2026, 3, 1), 1},
    {u"+20261301", tmError, trModify, Yesterday, Today0, 1},
    {u"T20260105", tmToday, trModify, Day(2026, 1, 5), Today0, 1},
    {u"D7", tmLastDays, trModify, Yesterday, Today0, 7},
    {u"d7", tmLastDays, trModify, Yesterday, Today0, 7},
    {u"O30", tmPrevDays, trModify, Yesterday, Today0, 30},
    {u"Dx", tmError, trModify, Yesterday, Today0, 1},
    {u"U", tmUpdate, trModify, Yesterday, Today0, 1},
    {u"X", tmPrompt, trModify, Yesterday, Today0, 1},
    {u"?", tmPrompt, trModify, Yesterday, Today0, 1},
};

INSTANTIATE_TEST_SUITE_P(Forms, TimeSlotTable, ::testing::ValuesIn(SlotRows));

TEST(CommandLine, ParseDateYmdRemovesEightCharactersAndKeepsTheDateOnFailure)
{
    // Month 13 and day 99 make no date, yet the eight characters are cut off all the same, leaving
    // "rest". A caller that needs the original text after a failure has to keep a copy.
    QString s = u"20261399rest"_s;
    // A value that no parsed date here would give, so the check below shows that a failure leaves
    // the variable untouched.
    TDateTime date = 42;
    EXPECT_FALSE(TCommandLineParser::ParseDateYMD(s, date));
    EXPECT_EQ(date, 42);
    EXPECT_EQ(s, u"rest"_s);
    // 2024 is a leap year, so 29 February exists and the eight characters use up the whole text.
    s = u"20240229"_s;
    EXPECT_TRUE(TCommandLineParser::ParseDateYMD(s, date));
    EXPECT_EQ(date, Day(2024, 2, 29));
    EXPECT_TRUE(s.isEmpty());
}

// --- random delays

TEST(CommandLine, RandomDelaysComeFromTheGivenGeneratorWithinTheirRange)
{
    TCommandLine cmd;
    const auto delays = [&](quint32 seed, const QString& value) {
        // Made anew for each call, so the seed alone decides the fifty delays and earlier calls
        // have no influence.
        QRandomGenerator random(seed);
        TCommandLineEnvironment env = TestEnvironment();
        // Handed over as a pointer, so the generator has to live as long as the parser draws from
        // it. Here both end with this call.
        env.Random = &random;
        TCommandLineParser parser(cmd, env);
        QList<int> result;
        for (int i = 0; i < 50; ++i)
            result << parser.ParseDelay(value);
        return result;
    };
    // The same seed gives the same delays: a test or a caller can fix them.
    EXPECT_EQ(delays(7, u"10R"_s), delays(7, u"10R"_s));
    // Both seeds are fixed, so this comparison comes out the same on each run and does not depend
    // on luck.
    EXPECT_NE(delays(7, u"10R"_s), delays(8, u"10R"_s));

    // Collects the different values. More than three of the ten possible ones show that the delay
    // really varies, which the range checks alone would not, as a constant 5 would pass them.
    std::set<int> seen;
    for (int d : delays(11, u"10R"_s)) {
        EXPECT_GE(d, 1);
        EXPECT_LE(d, 10);
        seen.insert(d);
    }
    EXPECT_GT(seen.size(), 3u);
    // Two minutes are 2 * 60 = 120 seconds, and the delay is drawn in seconds from 1 up to that
    // limit.
    for (int d : delays(12, u"2MR"_s)) {
        EXPECT_GE(d, 1);
        EXPECT_LE(d, 120);
    }
    // The two flags may come in either order and in small letters, with the same range as "2MR".
    for (int d : delays(13, u"2rm"_s)) {
        EXPECT_GE(d, 1);
        EXPECT_LE(d, 120);
    }
    // A random delay of nothing is one second.
    EXPECT_EQ(delays(14, u"R"_s), QList<int>(50, 1));
    // An upper limit of zero is raised too, so the expected list is fifty ones, one for each draw.
    EXPECT_EQ(delays(14, u"0R"_s), QList<int>(50, 1));
    // The flags are looked for in the two characters after the number only.
    EXPECT_EQ(delays(15, u"3xxR"_s), QList<int>(50, 3));
    // A number too large for seconds ends at the largest delay, never negative.
    EXPECT_EQ(delays(15, u"99999999999999M"_s).first(), std::numeric_limits<int>::max());
}

// --- response files

class ResponseFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(FDir.isValid());
        // Off at the start, so a missing file raises no message by default. The tests that expect
        // one switch it on after they have set up scripted prompts.
        ReportMissingResponseFile = false;
    }
    // The flag is global and a test may leave it on, so it is cleared for whatever runs next in
    // the same process.
    void TearDown() override { ReportMissingResponseFile = false; }
    QString Path(const QString& name) const { return FDir.filePath(name); }

    // GoogleTest builds a new fixture for each test, so each gets an empty folder, which is
    // removed with its files at the end.
    QTemporaryDir FDir;
};

TEST_F(ResponseFiles, EachLineIsOneArgumentWithoutItsComment)
{
    // The text mixes both kinds of line end and has none after its last line. Of its seven lines
    // the two comments and the empty one drop out, which leaves four arguments. Blanks at the ends
    // of a line go, those inside a name stay.
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Path(u"args.txt"_s),
                                            "; the nightly backup\r\n"
                                            "/force ; run at once\r\n"
                                            "\r\n"
                                            "   My Daily.buj   \r\n"
                                            "/prompt:quiet\n"
                                            "   ;only a comment\n"
                                            "/home/u/Other.buj"));
    TCommandLine cmd = InitialCommandLine(false);
    TCommandLineParser parser(cmd, TestEnvironment());
    // The arguments come back in one text, joined by "|".
    EXPECT_EQ(parser.ReadResponseFile(Path(u"args.txt"_s)),
              u"/force|My Daily.buj|/prompt:quiet|/home/u/Other.buj"_s);
    // The lines of the file take the place of the "@" argument, so its tasks follow "first.buj".
    // "My Daily.buj" remains one task in spite of its blank and gets quotes in the list.
    parser.ParseArguments({u"first.buj"_s, u"@"_s + Path(u"args.txt"_s), u"/nosound"_s});
    EXPECT_EQ(cmd.CmdTasks, u"first.buj,\"My Daily.buj\",/home/u/Other.buj"_s);
    EXPECT_TRUE(cmd.ForceTask);
    EXPECT_EQ(cmd.InterActiveMode, iaQuiet);
    EXPECT_FALSE(cmd.SoundOn);
}

TEST_F(ResponseFiles, ARelativeNameIsLookedForInTheProgramFolder)
{
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Path(u"set.rsp"_s), "/stay\n"));
    TCommandLine cmd = InitialCommandLine(false);
    // The temporary folder plays the program folder, so "@set.rsp" is found only if the parser
    // puts that folder before the name.
    TCommandLineParser parser(cmd, TestEnvironment(FDir.path() + u'/'));
    parser.ParseArguments({u"@set.rsp"_s});
    EXPECT_TRUE(cmd.StayRun);
}

// A pipe in the place of a response file would hang the start: it counts as missing.
TEST_F(ResponseFiles, APipeIsNotRead)
{
    // While this object exists, messages are collected in its list, where the test can count and
    // read them.
    test::TScriptedPromptService prompts;
    ReportMissingResponseFile = true;
    const QString pipe = Path(u"pipe.txt"_s);
    // Nobody writes to this pipe, so a plain open for reading would wait without end. The parser
    // has to look at the kind of file before it opens it.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    TCommandLine cmd;
    EXPECT_EQ(TCommandLineParser(cmd, TestEnvironment()).ReadResponseFile(pipe), QString());
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_TRUE(prompts.Messages[0].Msg.endsWith(u"not found!"_s));
}

TEST_F(ResponseFiles, TextWithoutUtf8IsReadInTheWindowsCodePage)
{
    // The byte C4 begins a two-byte character in UTF-8, but "n" cannot continue it, so the text is
    // not valid UTF-8. In code page 1252 the byte is a capital A with two dots. The escape ends
    // before "n" because that is no hexadecimal digit.
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Path(u"ansi.txt"_s), "Sicherung \xC4nderung.buj\n"));
    TCommandLine cmd;
    EXPECT_EQ(TCommandLineParser(cmd, TestEnvironment()).ReadResponseFile(Path(u"ansi.txt"_s)),
              u"Sicherung \u00C4nderung.buj"_s);
}

TEST_F(ResponseFiles, AMissingFileIsReportedOnceAndGivesNoArgument)
{
    test::TScriptedPromptService prompts;
    ReportMissingResponseFile = true;
    TCommandLine cmd = InitialCommandLine(false);
    TCommandLineParser parser(cmd, TestEnvironment(FDir.path() + u'/'));
    // The same missing file is named twice, yet one message is expected, because the first report
    // turns the flag off.
    parser.ParseArguments({u"@missing.txt"_s, u"@missing.txt"_s});
    EXPECT_TRUE(cmd.CmdTasks.isEmpty());
    // A fatal check, since the lines below read the first message and must not run on an empty
    // list.
    ASSERT_EQ(prompts.Messages.size(), 1u);
    // The message gives the full name in quotes, with the program folder put before the relative
    // one.
    EXPECT_TRUE(prompts.Messages[0].Msg.contains(u"\""_s + Path(u"missing.txt"_s) + u"\""_s))
        << Str(prompts.Messages[0].Msg);
    EXPECT_TRUE(prompts.Messages[0].Msg.endsWith(u"not found!"_s));
    EXPECT_FALSE(ReportMissingResponseFile);
}

// --- the password of "/user:"

TEST(CommandLinePassword, ClearPasswordIsTakenAndWarnedAboutWithoutShowingIt)
{
    TCommandLine cmd = InitialCommandLine(false);
    // The first colon after "user:" ends the name. All that follows is the password, so the second
    // colon belongs to it.
    TCommandLineParser(cmd, TestEnvironment()).ParseArgument(u"/user:alice:se:cr3t"_s);
    EXPECT_EQ(cmd.User, u"alice"_s);
    EXPECT_EQ(cmd.Pwd.Reveal(), u"se:cr3t"_s);
    ASSERT_EQ(cmd.Notices.size(), 1);
    EXPECT_TRUE(cmd.Notices[0].contains(u"alice"_s));
    // The warning has to name the variable that can carry the password instead of the command
    // line.
    EXPECT_TRUE(cmd.Notices[0].contains(u"QARVON_PASSWORD"_s));
    EXPECT_FALSE(cmd.Notices[0].contains(u"cr3t"_s)) << Str(cmd.Notices[0]);
}

TEST(CommandLinePassword, WithoutOneOnTheCommandLineItComesFromTheEnvironment)
{
    TCommandLine cmd = InitialCommandLine(false);
    TCommandLineEnvironment env = TestEnvironment();
    env.PasswordFromEnvironment = [] { return u"fromenv"_s; };
    TCommandLineParser(cmd, env).ParseArgument(u"/user:bob"_s);
    EXPECT_EQ(cmd.User, u"bob"_s);
    EXPECT_EQ(cmd.Pwd.Reveal(), u"fromenv"_s);
    // Nothing secret stood on the command line, so there is nothing to warn about.
    EXPECT_TRUE(cmd.Notices.isEmpty());
}

TEST(CommandLinePassword, TheVariableIsReadOnceAndNotPassedOnToChildren)
{
    qputenv("QARVON_PASSWORD", "pw-in-env");
    // Reading also removes the variable, so a second call finds nothing. A child process gets a
    // copy of the environment, so the removal has to come before a program is started.
    EXPECT_EQ(TakeEnvironmentPassword(), u"pw-in-env"_s);
    EXPECT_FALSE(qEnvironmentVariableIsSet("QARVON_PASSWORD"));
    EXPECT_TRUE(TakeEnvironmentPassword().isEmpty());
}

TEST(CommandLinePassword, TheEncipheredStoredFormIsDeciphered)
{
    TCommandLine cmd = InitialCommandLine(false);
    // The stored form is made by the matching function at run time, so the test checks that both
    // directions fit together and depends on no fixed cipher text.
    TCommandLineParser(cmd, TestEnvironment())
        .ParseArgument(u"/user:carol:enc:"_s + EncryptStoredPassword(u"geheim"_s));
    EXPECT_EQ(cmd.User, u"carol"_s);
    EXPECT_EQ(cmd.Pwd.Reveal(), u"geheim"_s);
    EXPECT_TRUE(cmd.Notices.isEmpty());

    TCommandLineEnvironment env = TestEnvironment();
    // The "enc:" mark is understood in a password from the environment as well, not only after
    // "/user:".
    env.PasswordFromEnvironment = [] { return u"enc:"_s + EncryptStoredPassword(u"p2"_s); };
    // The record still holds the password of the call before, so this also shows that a new
    // "/user:" replaces it.
    TCommandLineParser(cmd, env).ParseArgument(u"/user:dave"_s);
    EXPECT_EQ(cmd.Pwd.Reveal(), u"p2"_s);
}

TEST(CommandLinePassword, AnUnreadableEncipheredFormGivesNoPassword)
{
    TCommandLine cmd = InitialCommandLine(false);
    // The mark with nothing behind it counts as no password and is not taken as a clear one.
    TCommandLineParser(cmd, TestEnvironment()).ParseArgument(u"/user:erin:enc:"_s);
    EXPECT_TRUE(cmd.Pwd.IsEmpty());
    TCommandLineParser(cmd, TestEnvironment()).ParseArgument(u"/user:erin:enc:zz~~"_s);
    EXPECT_TRUE(cmd.Pwd.IsEmpty());
    // Only the last notice is looked at, and their number is left open, because two arguments have
    // been parsed into the same record.
    ASSERT_FALSE(cmd.Notices.isEmpty());
    EXPECT_TRUE(cmd.Notices.last().contains(u"erin"_s));
}

TEST(CommandLinePassword, ThePasswordPrintsAsAMaskOnly)
{
    // Checked while compiling: there is no way from a secret to a QString, not even an explicit
    // one, so Reveal has to be called by name. The other direction needs an explicit constructor
    // call, as for the secret below.
    static_assert(!std::is_convertible_v<TSecretText, QString>);
    static_assert(!std::is_constructible_v<QString, TSecretText>);
    static_assert(!std::is_convertible_v<QString, TSecretText>);
    const TSecretText secret(u"hunter2"_s);
    std::ostringstream os;
    os << secret;
    // Eight stars for a text of seven characters, so the mask does not give away the length.
    EXPECT_EQ(os.str(), "********");
    QString debugText;
    QDebug(&debugText) << secret;
    EXPECT_FALSE(debugText.contains(u"hunter2"_s));
    // An empty secret has an empty mask, so the output still tells whether a password is set.
    EXPECT_TRUE(SecretMask(TSecretText()).isEmpty());
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST(CommandLinePassword, TheProgramsEnvironmentTakesTheVariableAtOnce)
{
    qputenv("QARVON_PASSWORD", "early");
    // Building the environment already takes the variable and keeps its value. The "/user:" below
    // gets that kept value, although the variable is gone by then.
    const TCommandLineEnvironment env = ProgramCommandLineEnvironment();
    // Gone before any "/user:" is parsed, so a program started without one cannot inherit it.
    EXPECT_FALSE(qEnvironmentVariableIsSet("QARVON_PASSWORD"));
    TCommandLine cmd = InitialCommandLine(false);
    TCommandLineParser(cmd, env).ParseArgument(u"/user:frank"_s);
    EXPECT_EQ(cmd.Pwd.Reveal(), u"early"_s);
}

// The password an elevating start writes into the pipe of the elevated program's standard
// input: read there only when pkexec started us and only from a pipe; its line end is no part
// of it.
TEST(CommandLinePassword, AnElevatedStartReadsItFromThePipe)
{
    const struct
    {
        // Decides whether PKEXEC_UID is set for the case, which is how ReadElevatedPassword learns
        // who started the program.
        bool Elevated;
        QByteArray Written;
        QString Read;
    } cases[] = {{true, "s3cret pw\n", u"s3cret pw"_s},
                 {true, "no line end", u"no line end"_s},
                 {true, "", QString()},
                 {false, "s3cret\n", QString()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Written.toStdString());
        if (c.Elevated)
            qputenv("PKEXEC_UID", "1000");
        else
            qunsetenv("PKEXEC_UID");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // These few bytes fit into the pipe's buffer, so the write returns although nobody reads
        // yet. The write end is closed before the read, because a reader that waits for the end of
        // the data would otherwise hang.
        ASSERT_EQ(::write(fds[1], c.Written.constData(), size_t(c.Written.size())),
                  c.Written.size());
        ::close(fds[1]);
        // In the last case a password does lie in the pipe, but without PKEXEC_UID the result must
        // be empty.
        EXPECT_EQ(ReadElevatedPassword(fds[0]), c.Read);
        ::close(fds[0]);
    }
    // A terminal or a file on standard input is never read.
    QTemporaryDir dir;
    const QString file = dir.filePath(u"in"_s);
    test::WriteFile(file, "s3cret\n");
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadElevatedPassword(fd), QString());
    ::close(fd);
    qunsetenv("PKEXEC_UID");
}

} // namespace
} // namespace qv
