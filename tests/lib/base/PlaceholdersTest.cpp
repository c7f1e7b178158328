/*
 * Checks how %name% placeholders in texts and paths are replaced: dates, times and counters by
 * ExpandDatePlaceholders, folders by ExpandPathPlaceholders, along with two functions that look
 * for placeholders. Most date tests go through ExpandOn, which fixes the clock for one expansion.
 * The clock, the default locale and PrgPath belong to the whole process, so a test that changes
 * one must reset it before it ends. GNU date and Python supply independent results for the
 * calendar arithmetic.
 */
#include "base/Placeholders.h"

#include "base/InitProg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>

#include "TestUtils.h"

#include <gtest/gtest.h>

#include <optional>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// Sets the placeholders' clock for the lifetime of the object.
class TFixedClock
{
public:
    explicit TFixedClock(const QDateTime& moment)
    {
        // The moment is captured by value, because the clock outlives the argument, which may be a
        // temporary as in ExpandOn.
        SetPlaceholderClock([moment] { return moment; });
    }
    // An empty function brings back the system clock, not a clock set earlier, so these objects
    // must not be nested.
    ~TFixedClock() { SetPlaceholderClock({}); }
};

// Noon as the default keeps tests that care only about the date away from midnight.
QDateTime Moment(const QString& day, const QTime& time = QTime(12, 0))
{
    return QDateTime(QDate::fromString(day, Qt::ISODate), time);
}

QString ExpandOn(const QString& day, const QString& text, int counter,
                 const QTime& time = QTime(12, 0))
{
    // The result is computed before the clock object is destroyed, so the expansion still sees the
    // fixed moment.
    TFixedClock clock(Moment(day, time));
    return ExpandDatePlaceholders(text, counter);
}

// Both ends are included; a first day after the last gives an empty list.
QStringList Days(const QString& first, const QString& last)
{
    QStringList days;
    for (QDate d = QDate::fromString(first, Qt::ISODate); d <= QDate::fromString(last, Qt::ISODate);
         d = d.addDays(1))
        days += d.toString(Qt::ISODate);
    return days;
}

QStringList Lines(const QByteArray& output)
{
    // Dropping empty parts removes the piece after the final newline, so the count equals the
    // number of printed lines.
    return QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
}

// Days around several year ends, with weeks 52, 53 and 1 on both sides of New Year.
QStringList YearEndDays()
{
    // 3 January 2010 still belongs to week 53 of 2009, while 30 December 2024 is already in week 1
    // of 2025. The long ranges also cover the leap years 2020 and 2024 in full, including day 366.
    return Days(u"2009-12-25"_s, u"2010-01-10"_s) + Days(u"2019-12-25"_s, u"2021-01-10"_s)
        + Days(u"2023-12-20"_s, u"2026-01-10"_s) + Days(u"2026-12-25"_s, u"2027-01-10"_s);
}

} // namespace

struct TDateCase
{
    const char* Day;
    QTime Time;
    const char16_t* Text;
    // The value behind %v#n%. With 0 there is no counter, and the placeholder stays in the text.
    int Counter;
    const char16_t* Expected;
};

TEST(PlaceholdersTest, DateTimeAndCounterValues)
{
    // A cycle placeholder gives (value - 1) mod n + 1, padded to the width of n. Day 45 with n = 7
    // gives 44 mod 7 + 1 = 3, and counter 5 with n = 12 gives "05". A cycle length that is missing
    // or not a number removes the placeholder.
    const TDateCase cases[] = {
        {"2010-12-04", QTime(12, 0), u"D:%date%", 0, u"D:2010-12-04"},
        {"2010-12-04", QTime(12, 0), u"%year%-%month%", 0, u"2010-12"},
        {"2010-12-04", QTime(12, 0), u"%day% %dnw% %week% %dom%", 0, u"338 6 48 04"},
        {"2010-12-04", QTime(12, 0), u"%dow%,%ldow%,%lmonth%", 0, u"Sat,Saturday,December"},
        {"2010-01-02", QTime(12, 0), u"%yaw%", 0, u"2009-53"},
        // The week that holds New Year belongs to the ISO year of its Thursday.
        {"2024-12-31", QTime(12, 0), u"%yaw% %week%", 0, u"2025-01 01"},
        {"2010-01-05", QTime(12, 0), u"%day%", 0, u"005"},
        {"2010-12-04", QTime(12, 0), u"%DATE%/%Date%/%date%", 0,
         u"2010-12-04/2010-12-04/2010-12-04"},
        {"2010-12-04", QTime(7, 5, 9), u"%time%_%hour%h%minute%", 0, u"070509_07h05"},
        {"2010-12-04", QTime(23, 59, 59), u"%TIME%", 0, u"235959"},
        // Week of the month, weeks from Monday: 1 December 2010 is a Wednesday.
        {"2010-12-05", QTime(12, 0), u"%wom%", 0, u"1"},
        {"2010-12-06", QTime(12, 0), u"%wom%", 0, u"2"},
        {"2010-05-31", QTime(12, 0), u"%wom%", 0, u"6"},
        // Counters: day 45, ISO week 6, month 2.
        {"2021-02-14", QTime(12, 0), u"%v#3%", 5, u"2"},
        {"2021-02-14", QTime(12, 0), u"%v#12%", 5, u"05"},
        {"2021-02-14", QTime(12, 0), u"%v#100%", 5, u"005"},
        {"2021-02-14", QTime(12, 0), u"%v#3%", 0, u"%v#3%"},
        {"2021-02-14", QTime(12, 0), u"%d#7%", 1, u"3"},
        {"2021-02-14", QTime(12, 0), u"%D#7%-%d#7%", 1, u"3-3"},
        {"2021-02-14", QTime(12, 0), u"%d#30%", 1, u"15"},
        {"2021-02-14", QTime(12, 0), u"%w#4% %m#2%", 1, u"2 2"},
        {"2010-12-04", QTime(12, 0), u"%w#4% %m#5%", 1, u"4 2"},
        {"2021-02-14", QTime(12, 0), u"a%d#x%b", 1, u"ab"},
        {"2021-02-14", QTime(12, 0), u"a%d#%b", 1, u"ab"},
        // A cycle of no length has no value.
        {"2021-02-14", QTime(12, 0), u"a%d#0%b%v#-2%c", 4, u"abc"},
        // Without the closing sign nothing is replaced.
        {"2021-02-14", QTime(12, 0), u"a%d#7", 1, u"a%d#7"},
        // The literal picker entries and the values only callers know are removed.
        {"2021-02-14", QTime(12, 0), u"x%d#?%%v#?%%volume%%MODE%y", 0, u"xy"},
        {"2021-02-14", QTime(12, 0), u"%taskname%_%perspath%", 1, u"%taskname%_%perspath%"},
    };
    for (const TDateCase& c : cases)
        EXPECT_EQ(ExpandOn(QString::fromLatin1(c.Day), S(c.Text), c.Counter, c.Time), S(c.Expected))
            << c.Day << " " << Str(S(c.Text));
}

// The default locale is global, so both values are fetched first and compared only after it has
// been reset.
TEST(PlaceholdersTest, DayNamesInTheUserLanguageLoseTheirDots)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Day 1 is Monday, the weekday of 6 December 2010 used in the next line.
    const QString shortName = QLocale().dayName(1, QLocale::ShortFormat);
    const QString value = ExpandOn(u"2010-12-06"_s, u"%dow%/%ldow%/%lmonth%"_s, 0);
    QLocale::setDefault(QLocale::c());
    // Catches the dot that German abbreviations carry ("Mo.").
    EXPECT_TRUE(shortName.contains(u'.')) << Str(shortName);
    EXPECT_EQ(value, u"Mo/Montag/Dezember"_s);
}

TEST(PlaceholdersTest, UserAndComputerNames)
{
    const QString user = QString::fromUtf8(RunTool(u"id"_s, {u"-un"_s})).trimmed();
    // The host name is cut at its first dot, since the placeholder holds the short name without a
    // domain.
    const QString host = QString::fromUtf8(RunTool(Python,
                                                   {u"-c"_s,
                                                    u"import socket; "
                                                    "print(socket.gethostname().split('.')[0])"_s}))
                             .trimmed();
    // With empty names the comparisons below could succeed without proving anything.
    ASSERT_FALSE(user.isEmpty());
    ASSERT_FALSE(host.isEmpty());
    EXPECT_EQ(ExpandOn(u"2010-12-04"_s, u"%user%@%COMPUTER% %username%@%computername%"_s, 0),
              user + u'@' + host + u' ' + user + u'@' + host);
    // In folder texts the long forms are filled in, but %user% and %computer% are removed, so the
    // path ends right after the host name and its delimiter.
    EXPECT_EQ(ExpandPathPlaceholders(u"/h/%username%/%computername%/%user%%computer%"_s),
              u"/h/"_s + user + u'/' + host + u'/');
}

// GNU date computes ISO years, ISO weeks, days of the year and weekdays on its own.
TEST(PlaceholdersTest, DatesAgreeWithGnuDate)
{
    const QStringList days = YearEndDays();
    // With "-f -" date reads one day per line from its input. The format fields stand in the same
    // order as the placeholders below: %G-%V is the ISO year and week, %j the three-digit day of
    // the year, %u the weekday with Monday as 1.
    const QStringList expected
        = Lines(RunTool(u"date"_s, {u"-f"_s, u"-"_s, u"+%F %G-%V %V %j %u %m %Y"_s},
                        days.join(u'\n').toUtf8() + '\n'));
    ASSERT_EQ(expected.size(), days.size());
    // Each expected line starts with its date, so a failure shows the day without an extra
    // message.
    for (qsizetype i = 0; i < days.size(); ++i)
        EXPECT_EQ(ExpandOn(days[i], u"%date% %yaw% %week% %day% %dnw% %month% %year%"_s, 0),
                  expected[i]);
}

// Python's calendar lays out months in weeks from Monday.
TEST(PlaceholdersTest, WeekOfMonthAgreesWithPythonCalendar)
{
    const QStringList days = Days(u"2019-12-25"_s, u"2021-01-10"_s);
    // monthdayscalendar returns the weeks of a month as lists of day numbers. The position of the
    // list that holds the day, plus one, is the week of the month.
    const QStringList expected
        = Lines(RunTool(Python,
                        {u"-c"_s,
                         u"import sys, calendar, datetime\n"
                         "for line in sys.stdin.read().split():\n"
                         "    d = datetime.date.fromisoformat(line)\n"
                         "    weeks = calendar.Calendar(0).monthdayscalendar(d.year, d.month)\n"
                         "    print(next(i + 1 for i, w in enumerate(weeks) if d.day in w))\n"_s},
                        days.join(u'\n').toUtf8()));
    ASSERT_EQ(expected.size(), days.size());
    for (qsizetype i = 0; i < days.size(); ++i)
        EXPECT_EQ(ExpandOn(days[i], u"%wom%"_s, 0), expected[i]) << Str(days[i]);
}

// A second reading of the clock within one call could combine the date of one day with the time of
// the next.
TEST(PlaceholdersTest, OneReadingOfTheClockPerCall)
{
    int calls = 0;
    SetPlaceholderClock([&calls] {
        ++calls;
        // The clock moves on one second per reading: the first gives 23:59:59 on 31 December, a
        // second would give midnight on 1 January 2011.
        return Moment(u"2010-12-31"_s, QTime(23, 59, 59)).addSecs(calls - 1);
    });
    const QString value = ExpandDatePlaceholders(u"%date% %time%"_s, 0);
    // Must run before the test ends, because the clock refers to the local variable calls.
    SetPlaceholderClock({});
    EXPECT_EQ(value, u"2010-12-31 235959"_s);
    EXPECT_EQ(calls, 1);
    // Confirms that the system clock is back; the 60 seconds leave room for a slow machine.
    EXPECT_LE(qAbs(PlaceholderNow().secsTo(QDateTime::currentDateTime())), 60);
}

TEST(PlaceholdersTest, FolderPlaceholdersFollowTheXdgFolders)
{
    const QString home = QDir::homePath();
    // Must name an existing folder that can be written to, since the user folder file is created
    // directly in it.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    QFile dirs(config + u"/user-dirs.dirs"_s);
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // The desktop entry has a trailing delimiter and a non-ASCII letter on purpose: the value must
    // lose the first and keep the second.
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\nXDG_DESKTOP_DIR=\"$HOME/Arbeitsfläche/\"\n"
               "XDG_PUBLICSHARE_DIR=\"$HOME/Shared\"\n");
    dirs.close();
    // Of these two folders the first is the expected one, without its trailing delimiter.
    TEnvVar dataDirs("XDG_DATA_DIRS", QByteArray("/srv/shared/:/usr/share"));
    TEnvVar w6432("ProgramW6432", std::nullopt);
    TEnvVar common6432("CommonProgramW6432", std::nullopt);
    TEnvVar x86("ProgramFiles(x86)", QByteArray("/opt/x86"));
    TEnvVar commonX86("CommonProgramFiles(x86)", std::nullopt);
    const QString prgDir = QCoreApplication::applicationDirPath();

    // An unknown folder keeps its placeholder in the original spelling and does not stop later
    // ones: in "a%Favorites%b%public%c" only the second is replaced.
    const std::pair<const char16_t*, QString> cases[] = {
        {u"%perspath%/Tasks", home + u"/Papers/Tasks"_s},
        {u"%PersPath%", home + u"/Papers"_s},
        {u"%desktop%", home + u"/Arbeitsfläche"_s},
        {u"%apppath%|%appdata%", config + u'|' + config},
        {u"%profile%|%userprofile%", home + u'|' + home},
        {u"%localappdata%", data},
        {u"%progpath%/x", prgDir + u"/x"_s},
        {u"%progfiles%|%programfiles%", u"/usr/bin|/usr/bin"_s},
        {u"%commonprogramfiles%|%commonprogramfiles(x86)%", u"/usr/lib|/usr/lib"_s},
        {u"%programfiles(x86)%", u"/opt/x86"_s},
        {u"%allusersprofile%|%programdata%", u"/srv/shared|/srv/shared"_s},
        {u"%public%/Backup", home + u"/Shared/Backup"_s},
        // No such folder here: the placeholder stays rather than leaving a path at the root.
        {u"%favorites%/Backup", u"%favorites%/Backup"_s},
        {u"a%Favorites%b%public%c", u"a%Favorites%b"_s + home + u"/Sharedc"_s},
        // User and computer are empty in folder texts.
        {u"a%user%b%computer%c", u"abc"_s},
        // Date placeholders are left to the date expansion.
        {u"%perspath%/%date%", home + u"/Papers/%date%"_s},
        {u"", u""_s},
    };
    const QString oldPrgPath = PrgPath;
    // The global carries a trailing delimiter here, while %progpath% must come out without one.
    // The old value is put back after the loop, which failed expectations do not interrupt.
    PrgPath = prgDir + u'/';
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ExpandPathPlaceholders(S(text)), expected) << Str(S(text));
    PrgPath = oldPrgPath;
    // Removes the folder file so that later tests do not pick up these folders.
    QFile::remove(dirs.fileName());
}

// The text around a placeholder brings its own delimiter, so a value ending in one would double
// it.
TEST(PlaceholdersTest, FolderValuesCarryNoTrailingDelimiter)
{
    TEnvVar w6432("ProgramW6432", QByteArray("/opt/progs/"));
    {
        // A root folder must not turn the path into a network path ("//x").
        TEnvVar home("HOME", QByteArray("/"));
        EXPECT_EQ(ExpandPathPlaceholders(u"%profile%/x"_s), u"/x"_s);
    }
    EXPECT_EQ(ExpandPathPlaceholders(u"%programfiles%/x"_s), u"/opt/progs/x"_s);
}

// The path is cut after the last delimiter before the first placeholder, not at the placeholder
// itself. "day" in "/backup/day%d#7%" is only part of a changing name, so "/backup/" remains. A
// path without placeholders is returned whole.
TEST(PlaceholdersTest, PathBeforePlaceholder)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"/backup/%date%/Files", u"/backup/"},
        {u"%perspath%/Tasks", u""},
        {u"/backup", u"/backup"},
        {u"/backup/", u"/backup/"},
        {u"/backup/day%d#7%", u"/backup/"},
        {u"//server/share/%yaw%", u"//server/share/"},
        {u"rel/dir/%date%", u"rel/dir/"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(PathBeforePlaceholder(S(path)), S(expected)) << Str(S(path));
}

// User, computer, volume and mode count here as well as dates, while folder placeholders and
// %taskname% do not.
TEST(PlaceholdersTest, HasDateTimePlaceholders)
{
    // The opening of a counter is enough: "%V#" counts even without the closing sign that the
    // expansion needs. A lone percent sign does not.
    const std::pair<const char16_t*, bool> cases[] = {
        {u"/b/%w#4%", true}, {u"/b/%V#", true},      {u"%YAW%", true},       {u"x%ldow%", true},
        {u"%volume%", true}, {u"%mode%", true},      {u"%computer%", true},  {u"%username%", true},
        {u"%minute%", true}, {u"%perspath%", false}, {u"%taskname%", false}, {u"100% done", false},
        {u"", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(HasDateTimePlaceholders(S(text)), expected) << Str(S(text));
}
