/*
 * Checks that a task slot keeps its values when stored in an ini section, that its schedule is put
 * into the right words, and that the background query for free space delivers or drops its result
 * as it should. The storage tests save a slot to a real file and compare the whole text, or write
 * single keys and load them. Day numbers are compared with Python's calendar, so those
 * expectations don't depend on the code under test. The query tests replace the network shares by
 * a double and have to run the event loop, since results reach the main thread as an event.
 */
#include "base/AutoTask.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "platform/NetShares.h"

#include "NetSharesDouble.h"
#include "TestUtils.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QPointer>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// Counts the days from 1899-12-30 and adds the time as a fraction of a day, so 1900-01-01 06:00
// becomes 2.25. The fraction is added before day 0 as well: 1899-12-25 12:00 is -5 + 0.5 = -4.5.
// The day of a stamp is therefore found by rounding down, not towards zero.
TDateTime MakeStamp(QDate date, QTime time = QTime(0, 0))
{
    return TDateTime(QDate(1899, 12, 30).daysTo(date)) + time.msecsSinceStartOfDay() / MSecsPerDay;
}

// Takes the day part of Now() and turns it back into a date, the reverse of MakeStamp without the
// time. Rounding down drops the time of day.
QDate Today()
{
    return QDate(1899, 12, 30).addDays(qint64(std::floor(Now())));
}

// Python's day ordinals (0001-01-01 is day 1) of the given dates, one per line.
QStringList PythonOrdinals(const QList<QDate>& dates)
{
    QStringList iso;
    for (const QDate& d : dates)
        iso.append(d.toString(Qt::ISODate));
    // After "-c", sys.argv[0] is "-c" itself, so the dates begin at index 1. One run of Python
    // handles the whole list and prints in the order of the arguments, which is why callers may
    // index the result like their own list.
    const QString script = u"import sys, datetime\n"
                           u"for s in sys.argv[1:]:\n"
                           u"    print(datetime.date.fromisoformat(s).toordinal())\n"_s;
    // The last line ends with a newline too; skipping empty parts keeps it from adding an empty
    // entry. Too little output gives a shorter list, so callers check the size or compare the
    // whole list before they use an index.
    return QString::fromUtf8(RunTool(Python, QStringList {u"-c"_s, script} + iso))
        .split(u'\n', Qt::SkipEmptyParts);
}

// Googletest builds a new fixture object for each test, so each one starts with an empty folder
// and no ini file. The folder is removed together with the object.
class AutoTaskTest : public ::testing::Test
{
protected:
    QTemporaryDir FDir;
    QString FIni;

    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FIni = FDir.filePath(u"Qarvon.ini"_s);
        // The format is a program-wide variable, not a property of a slot, so it is set here
        // instead of relying on what ran before.
        DispShortTimeFormat = u"HH:mm"_s;
    }

    // The file's text without its byte-order mark.
    QString IniText() const
    {
        QFile f(FIni);
        if (!f.open(QIODevice::ReadOnly))
            return u"<unreadable>"_s;
        const QByteArray bytes = f.readAll();
        // EXPECT instead of ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns a QString. For the same reason a file that can't be opened yields
        // a marker text, which then shows up in the failed comparison.
        EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
        return QStringDecoder(QStringConverter::Utf16LE).decode(bytes.mid(2));
    }

    // Prepares a file that exists before the slot is saved. A failed ASSERT leaves only this
    // helper, not the calling test.
    void WriteIniText(const QString& text) const
    {
        QFile f(FIni);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // QStringEncoder writes no byte-order mark unless asked to, so the two bytes are written
        // by hand before the text.
        f.write("\xFF\xFE");
        const QByteArray body = QStringEncoder(QStringConverter::Utf16LE).encode(text);
        ASSERT_EQ(f.write(body), body.size());
    }

    // The slot is taken by non-const reference because SaveToIni may change it: a slot without a
    // task path is reset while it is written. The flag false keeps the sections that the file
    // already has.
    void Save(TAutoTask& slot, const QString& sekt) const
    {
        auto ini = TUnicodeIniFile::CreateForWrite(FIni, false);
        slot.SaveToIni(*ini, sekt);
        ini->Close();
    }

    // A slot as the main window creates it from a stored section.
    TAutoTask Load(const QString& sekt) const
    {
        auto ini = TUnicodeIniFile::CreateForRead(FIni);
        // The path has to be read first, since it goes into the constructor; LoadFromIni then
        // fills in the rest and takes the file name from that path when no caption is stored.
        TAutoTask slot(ini->ReadString(sekt, u"Name"_s, QString()));
        slot.LoadFromIni(*ini, sekt);
        return slot;
    }

    // A section of the given lines, loaded into a slot called "Daily".
    TAutoTask LoadLines(const QString& lines) const
    {
        // The flag true starts with an empty file, and the tables rely on it: "Priority=0" expects
        // AktZyk 1 although an earlier case has stored ActCycle=6 in the same section.
        auto ini = TUnicodeIniFile::CreateForWrite(FIni, true);
        for (const QString& line : lines.split(u'|', Qt::SkipEmptyParts)) {
            // Only the first equals sign separates key and value, so a value may contain more of
            // them. A value may also carry a trailing " ; text", which is written along and must
            // be ignored when the number is read.
            const qsizetype eq = line.indexOf(u'=');
            ini->WriteString(u"AutoTask0"_s, line.left(eq), line.mid(eq + 1));
        }
        TAutoTask slot(u"/home/u/Tasks/Daily.buj"_s);
        // Reads from the object that has just been written to, before Close, so the values come
        // straight from it and not from a second opening of the file.
        slot.LoadFromIni(*ini, u"AutoTask0"_s);
        ini->Close();
        return slot;
    }
};

// The plain fields of a slot in one line: mode, interaction, priority, status, the schedule
// (StepMode, LastZyk, AktZyk, WeekZyk, NumZyk, FullZyk, SchedMode), the day set and the
// catch-up flag.
QString Fields(const TAutoTask& slot)
{
    // One text for many fields keeps the comparisons short and shows the whole state when one
    // fails. Enumerations appear as their ordinals, so "5 4 2 4" stands for asWeekly,
    // iaQuietError, LowPriority and status 4.
    const TSchedule& s = slot.SchedProps;
    return QStringLiteral("%1 %2 %3 %4 [%5,%6,%7,%8,%9,%10,%11] %12 %13")
        .arg(int(slot.BuProcess))
        .arg(int(slot.AutoEnd))
        .arg(int(slot.ThPr))
        .arg(slot.ErrStatus)
        .arg(s.StepMode)
        .arg(s.LastZyk)
        .arg(s.AktZyk)
        .arg(s.WeekZyk)
        .arg(s.NumZyk)
        .arg(s.FullZyk)
        .arg(int(s.SchedMode))
        .arg(slot.WeekDay)
        .arg(slot.RunIfMissed);
}

void ExpectResetValues(const TAutoTask& slot)
{
    // 127 is the set of all seven days, one bit for each, and the last 1 says that a missed run is
    // caught up. Priority 3 is QThread::NormalPriority.
    EXPECT_EQ(Fields(slot), u"0 1 3 0 [0,1000,1,0,1,0,0] 127 1"_s);
    EXPECT_EQ(slot.LastTime, 0);
    // A third of a day is 08:00 on day 0. It is stored as 28800000 milliseconds, since 86400000 /
    // 3 = 28800000.
    EXPECT_DOUBLE_EQ(slot.NextTime, 1.0 / 3.0);
}

} // namespace

TEST_F(AutoTaskTest, FreshSlotWritesTheResetValues)
{
    TAutoTask slot(u"/home/u/Tasks/Nightly.full.buj"_s);
    // Only the last extension is cut from the file name, so the dot inside "Nightly.full" stays.
    EXPECT_EQ(slot.TaskName, u"Nightly.full"_s);
    ExpectResetValues(slot);
    EXPECT_FALSE(slot.IsActive());
    Save(slot, u"AutoTask0"_s);

    const QStringList ordinals = PythonOrdinals({QDate(1899, 12, 30), QDate(1900, 1, 1)});
    // Checks the two constants themselves: 1899-12-30 is ordinal 693594 and 1900-01-01 is 693596.
    // The first is what has to be added to a stamp's day to get the number in the file.
    ASSERT_EQ(
        ordinals,
        QStringList({QString::number(SlotDayNumberDelta), QString::number(SlotDayNumber1900)}));
    // WeekDay=895 is made up of three parts: 127 for all days, 256 (bit 8) for catching up a
    // missed run and 512 (bit 9) as the mark that the day set counts. A slot that never ran has
    // LastDate=0 without a date text, while the plan of day 0 is written with its ordinal.
    EXPECT_EQ(IniText(),
              u"[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n[AutoTask0]\r\n"
              u"Name=/home/u/Tasks/Nightly.full.buj\r\nCaption=Nightly.full\r\n"
              u"Mode=0\r\nAutoEnd=1\r\nPriority=3\r\nErrorStatus=0\r\nStepMode=0\r\n"
              u"Cycles=1\r\nActCycle=1\r\nSchedMode=0\r\nLastCycle=1000\r\nWeekDay=895\r\n"
              u"LastDate=0\r\nLastTime=0 ; 00:00:00\r\n"_s
                  + u"BackupDate="_s + ordinals[0]
                  + u" ; 1899-12-30\r\nBackupTime=28800000 ; 08:00:00\r\n\r\n"_s);

    // The stored plan of day 0 means "today at that time".
    const TAutoTask back = Load(u"AutoTask0"_s);
    EXPECT_EQ(back.TaskName, u"Nightly.full"_s);
    EXPECT_EQ(back.LastTime, 0);
    // The tolerance of 1e-9 days is less than a tenth of a millisecond, so a difference of one
    // stored millisecond would fail.
    EXPECT_NEAR(back.NextTime, MakeStamp(Today(), QTime(8, 0)), 1e-9);
}

TEST_F(AutoTaskTest, PlannedSlotReplacesItsSectionInPlaceAndReadsBack)
{
    // The key Obsolete and the old WeekDay must be gone afterwards, which shows that the section
    // is replaced as a whole and not merged. The section behind it shows that the order and the
    // neighbours are kept.
    WriteIniText(u"[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n[AutoTask3]\r\nName=/old.buj\r\n"
                 u"Obsolete=1\r\nWeekDay=1\r\n\r\n[AutoTask4]\r\nName=\r\n\r\n"_s);
    const QDate last(2023, 12, 31), next(2024, 5, 1);
    TAutoTask slot(u"/home/u/Tasks/Weekly.buj"_s);
    // The equals sign and the umlaut test that the caption is read up to the end of its line and
    // that the text keeps its characters.
    slot.TaskName = u"Wöchentlich = Montag"_s;
    slot.BuProcess = asWeekly;
    slot.AutoEnd = iaQuietError;
    slot.ThPr = QThread::LowPriority;
    slot.ErrStatus = 4;
    // Positional, in the order StepMode, LastZyk, AktZyk, WeekZyk, NumZyk, FullZyk, SchedMode. Two
    // pairs share a key in the file: Cycles is 3 * 1000 + 14 = 3014 from FullZyk and NumZyk, and
    // ActCycle is 1 * 1000 + 5 = 1005 from WeekZyk and AktZyk.
    slot.SchedProps = {1, 4, 5, 1, 14, 3, smIncr2};
    // Monday, Wednesday and Friday: 1 + 4 + 16 = 21. The file gets 21 + 512 = 533; bit 8 is
    // missing because RunIfMissed is false.
    slot.WeekDay = 0x15;
    slot.RunIfMissed = false;
    slot.LastTime = MakeStamp(last, QTime(23, 59, 59));
    slot.NextTime = MakeStamp(next, QTime(22, 30));
    Save(slot, u"AutoTask3"_s);

    const QStringList ordinals = PythonOrdinals({last, next});
    ASSERT_EQ(ordinals.size(), 2);
    // A fixed number besides the computed one: 2024-05-01 is day 45413 after 1899-12-30, and 45413
    // + 693594 = 739007.
    EXPECT_EQ(ordinals[1], u"739007"_s);
    EXPECT_EQ(IniText(),
              u"[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"
              u"[AutoTask3]\r\nName=/home/u/Tasks/Weekly.buj\r\nCaption=Wöchentlich = Montag\r\n"
              u"Mode=5\r\nAutoEnd=4\r\nPriority=2\r\nErrorStatus=4\r\nStepMode=1\r\n"
              u"Cycles=3014\r\nActCycle=1005\r\nSchedMode=4\r\nLastCycle=4\r\nWeekDay=533\r\n"_s
                  + u"LastDate="_s + ordinals[0] + u" ; 2023-12-31\r\n"_s
                  + u"LastTime=86399000 ; 23:59:59\r\n"_s + u"BackupDate="_s + ordinals[1]
                  + u" ; 2024-05-01\r\nBackupTime=81000000 ; 22:30:00\r\n\r\n"
                    u"[AutoTask4]\r\nName=\r\n\r\n"_s);

    const TAutoTask back = Load(u"AutoTask3"_s);
    EXPECT_EQ(back.TaskPath, slot.TaskPath);
    EXPECT_EQ(back.TaskName, slot.TaskName);
    // All fields come back split again: 3014 as 14 and 3, 1005 as 5 and 1, and 533 as the day set
    // 21 without the catch-up flag.
    EXPECT_EQ(Fields(back), u"5 4 2 4 [1,4,5,1,14,3,4] 21 0"_s);
    EXPECT_NEAR(back.LastTime, slot.LastTime, 1e-9);
    EXPECT_NEAR(back.NextTime, slot.NextTime, 1e-9);
}

TEST_F(AutoTaskTest, EmptySlotIsWrittenWithResetValuesAndNoNames)
{
    // Braces are needed here: with parentheses the line would declare a function named slot
    // instead of a variable.
    TAutoTask slot {QString()};
    slot.TaskName = u"left over"_s;
    slot.BuProcess = asDaily;
    slot.SchedProps.StepMode = 2;
    slot.LastTime = MakeStamp(QDate(2024, 1, 2));
    Save(slot, u"AutoTask15"_s);
    // Saving changes the slot itself. An empty path marks it as unused, so the name, mode and
    // times set above are dropped from memory as well as from the file.
    EXPECT_TRUE(slot.TaskName.isEmpty());
    ExpectResetValues(slot);
    EXPECT_TRUE(slot.GetScheduleDesc().isEmpty());
    EXPECT_EQ(IniText(),
              u"[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n[AutoTask15]\r\nName=\r\nCaption=\r\nMode="
              u"0\r\nAutoEnd=1\r\nPriority=3\r\n"
              u"ErrorStatus=0\r\nStepMode=0\r\nCycles=1\r\nActCycle=1\r\nSchedMode=0\r\n"
              u"LastCycle=1000\r\nWeekDay=895\r\nLastDate=0\r\nLastTime=0 ; 00:00:00\r\n"
              u"BackupDate=693594 ; 1899-12-30\r\nBackupTime=28800000 ; 08:00:00\r\n\r\n"_s);
}

TEST_F(AutoTaskTest, ScheduleOutcomeWritesOnlyItsKeys)
{
    TAutoTask slot(u"/t/A.buj"_s);
    slot.BuProcess = asDailyAt;
    Save(slot, u"AutoTask1"_s);
    const QString before = IniText();

    // Changes that only a full save may store.
    slot.TaskName = u"Renamed"_s;
    slot.BuProcess = asLogoff;
    slot.SchedProps.NumZyk = 9;
    // Changes of a run.
    slot.SchedProps.AktZyk = 3;
    slot.SchedProps.LastZyk = 2;
    // 07:05:09.400 is 25200000 + 300000 + 9400 = 25509400 milliseconds. The number keeps the 400
    // milliseconds, while the text behind it ends with the seconds.
    slot.LastTime = MakeStamp(QDate(2024, 2, 29), QTime(7, 5, 9, 400));
    // The 999 milliseconds of the plan are dropped, other than with the last run: the file gets
    // BackupTime=0.
    slot.NextTime = MakeStamp(QDate(2024, 3, 1), QTime(0, 0, 0, 999));
    {
        auto ini = TUnicodeIniFile::CreateForWrite(FIni, false);
        // With false as the last argument only the status is stored, in the slot and in the file.
        // The cycle and both time stamps stay as they were, although the slot already holds new
        // ones.
        slot.SaveScheduleToIni(*ini, u"AutoTask1"_s, 4, false);
        ini->Close();
    }
    EXPECT_EQ(slot.ErrStatus, 4);
    QString expected = before;
    expected.replace(u"ErrorStatus=0"_s, u"ErrorStatus=4"_s);
    EXPECT_EQ(IniText(), expected);

    {
        auto ini = TUnicodeIniFile::CreateForWrite(FIni, false);
        // With true the step, the last cycle and both time stamps are written too. The status goes
        // back to 0, which is why the expected text starts again from the first save.
        slot.SaveScheduleToIni(*ini, u"AutoTask1"_s, 0, true);
        ini->Close();
    }
    const QStringList ordinals = PythonOrdinals({QDate(2024, 2, 29), QDate(2024, 3, 1)});
    ASSERT_EQ(ordinals.size(), 2);
    expected = before;
    // The replacements are made in place, one after the other. Each search text must occur in the
    // saved section, or the expected text would silently stay as it was.
    expected.replace(u"ActCycle=1\r\n"_s, u"ActCycle=3\r\n"_s)
        .replace(u"LastCycle=1000"_s, u"LastCycle=2"_s)
        .replace(u"LastDate=0\r\nLastTime=0 ; 00:00:00"_s,
                 u"LastDate="_s + ordinals[0] + u" ; 2024-02-29\r\nLastTime=25509400 ; 07:05:09"_s)
        .replace(u"BackupDate=693594 ; 1899-12-30\r\nBackupTime=28800000 ; 08:00:00"_s,
                 u"BackupDate="_s + ordinals[1] + u" ; 2024-03-01\r\nBackupTime=0 ; 00:00:00"_s);
    EXPECT_EQ(IniText(), expected);
    // Mode 3 is asDailyAt from the first save, and Cycles=1 is the old NumZyk, so neither asLogoff
    // nor the 9 has been written.
    EXPECT_TRUE(expected.contains(u"Caption=A\r\nMode=3\r\n"_s));
    EXPECT_TRUE(expected.contains(u"Cycles=1\r\n"_s));
}

TEST_F(AutoTaskTest, StoredValuesLoadByTheirRules)
{
    // Each case gives the keys to store and the fields expected from them; keys that aren't named
    // must yield their defaults. 257 is 256 + 1 and 769 is 512 + 256 + 1, both meaning Monday with
    // catch-up. 0x300 has both marks but no day, and this empty set is kept, whereas a text that
    // is no number gives 127. A value of exactly 1000 in Cycles or ActCycle isn't split into
    // thousands and rest. Priority 7 is QThread::InheritPriority, which isn't accepted as a stored
    // value.
    struct TCase
    {
        const char16_t* Lines;
        TAutoStart Mode;
        quint32 WeekDay;
        bool RunIfMissed;
        int NumZyk, FullZyk, AktZyk, WeekZyk;
        QThread::Priority Priority;
    } cases[] = {
        // The day set of a slot at a time of day counts only since bit 9 marks it.
        {u"WeekDay=257|Mode=5", asWeekly, 1, true, 1, 0, 1, 0, QThread::NormalPriority},
        {u"WeekDay=257|Mode=3", asDailyAt, 127, true, 1, 0, 1, 0, QThread::NormalPriority},
        {u"WeekDay=769|Mode=3", asDailyAt, 1, true, 1, 0, 1, 0, QThread::NormalPriority},
        {u"WeekDay=769|Mode=6", asWeekDay, 1, true, 1, 0, 1, 0, QThread::NormalPriority},
        {u"WeekDay=1", asNone, 1, false, 1, 0, 1, 0, QThread::NormalPriority},
        {u"WeekDay=0x300|Mode=3", asDailyAt, 0, true, 1, 0, 1, 0, QThread::NormalPriority},
        {u"WeekDay=monday", asNone, 127, false, 1, 0, 1, 0, QThread::NormalPriority},
        // Only a daily schedule keeps the weekday of its full backup in the thousands.
        {u"Cycles=3007|StepMode=1", asNone, 127, false, 7, 3, 1, 0, QThread::NormalPriority},
        {u"Cycles=3007|StepMode=2", asNone, 127, false, 7, 0, 1, 0, QThread::NormalPriority},
        {u"Cycles=1000|StepMode=1", asNone, 127, false, 1000, 0, 1, 0, QThread::NormalPriority},
        {u"Cycles=12", asNone, 127, false, 12, 0, 1, 0, QThread::NormalPriority},
        {u"ActCycle=2005", asNone, 127, false, 1, 0, 5, 2, QThread::NormalPriority},
        {u"ActCycle=1000", asNone, 127, false, 1, 0, 1000, 0, QThread::NormalPriority},
        {u"ActCycle=6", asNone, 127, false, 1, 0, 6, 0, QThread::NormalPriority},
        {u"Priority=0", asNone, 127, false, 1, 0, 1, 0, QThread::IdlePriority},
        {u"Priority=6", asNone, 127, false, 1, 0, 1, 0, QThread::TimeCriticalPriority},
        {u"Priority=7", asNone, 127, false, 1, 0, 1, 0, QThread::NormalPriority},
        {u"Priority=-1", asNone, 127, false, 1, 0, 1, 0, QThread::NormalPriority},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Str(S(c.Lines)));
        const QString lines = S(c.Lines);
        // The default of WeekDay (127) has no bit 8, so a missing key means "not if missed".
        const TAutoTask slot = LoadLines(lines);
        EXPECT_EQ(slot.BuProcess, c.Mode);
        EXPECT_EQ(slot.WeekDay, c.WeekDay);
        EXPECT_EQ(slot.RunIfMissed, c.RunIfMissed);
        EXPECT_EQ(slot.SchedProps.NumZyk, c.NumZyk);
        EXPECT_EQ(slot.SchedProps.FullZyk, c.FullZyk);
        EXPECT_EQ(slot.SchedProps.AktZyk, c.AktZyk);
        EXPECT_EQ(slot.SchedProps.WeekZyk, c.WeekZyk);
        EXPECT_EQ(slot.ThPr, c.Priority);
    }

    // Every key missing: the defaults, and the name from the task file.
    const TAutoTask empty = LoadLines(u"Caption="_s);
    // An empty caption counts like a missing one, so the name comes from "Daily.buj".
    EXPECT_EQ(empty.TaskName, u"Daily"_s);
    EXPECT_EQ(empty.AutoEnd, iaDelay);
    EXPECT_EQ(empty.ErrStatus, 0);
    EXPECT_EQ(empty.SchedProps.StepMode, 0);
    EXPECT_EQ(empty.SchedProps.SchedMode, smNormal);
    EXPECT_EQ(empty.SchedProps.LastZyk, 1000);
    EXPECT_EQ(empty.LastTime, 0);
    const TAutoTask named
        = LoadLines(u"Caption=Täglich|AutoEnd=2|ErrorStatus=6|SchedMode=3|LastCycle=0"_s);
    EXPECT_EQ(named.TaskName, u"Täglich"_s);
    EXPECT_EQ(named.AutoEnd, iaQuiet);
    EXPECT_EQ(named.ErrStatus, 6);
    EXPECT_EQ(named.SchedProps.SchedMode, smDiff2);
    // A stored 0 is a real value here and must not be mistaken for the missing key, which gives
    // 1000.
    EXPECT_EQ(named.SchedProps.LastZyk, 0);
}

TEST_F(AutoTaskTest, StoredTimeStampsLoadByTheirRules)
{
    // Taken once, so that the day numbers written to the file and the expected stamps are based on
    // the same date.
    const QDate today = Today();
    const QStringList ordinals = PythonOrdinals({today, today.addDays(1), today.addDays(7)});
    ASSERT_EQ(ordinals.size(), 3);
    const QString todayNr = ordinals[0], tomorrowNr = ordinals[1], nextWeekNr = ordinals[2];
    const TDateTime none = 0;
    // Each case checks both stamps. Where no plan is stored, it must be today at 08:00. The two
    // stamps treat a bad time differently: a last run with a time of -5 or a full 86400000
    // milliseconds is dropped altogether, while a plan keeps its date and falls back to 08:00. The
    // lower limit lies between 693595 (1899-12-31) and 693596 (1900-01-01). A plan in the past,
    // such as 739007, is loaded unchanged.
    struct TCase
    {
        QString Lines;
        TDateTime Last;
        TDateTime Next;
    } cases[] = {
        {u"LastDate=0|LastTime=3600000"_s, none, MakeStamp(today, QTime(8, 0))},
        {u"LastDate=739007 ; 2024-05-01|LastTime=81000000 ; 22:30:00"_s,
         MakeStamp(QDate(2024, 5, 1), QTime(22, 30)), MakeStamp(today, QTime(8, 0))},
        // Before 1900, or later than the start of tomorrow: no last run.
        {u"LastDate=693595|LastTime=0"_s, none, MakeStamp(today, QTime(8, 0))},
        {u"LastDate=693596|LastTime=0"_s, MakeStamp(QDate(1900, 1, 1)),
         MakeStamp(today, QTime(8, 0))},
        {u"LastDate="_s + nextWeekNr + u"|LastTime=0"_s, none, MakeStamp(today, QTime(8, 0))},
        {u"LastDate="_s + tomorrowNr + u"|LastTime=0"_s, MakeStamp(today.addDays(1)),
         MakeStamp(today, QTime(8, 0))},
        {u"LastDate="_s + tomorrowNr + u"|LastTime=1000"_s, none, MakeStamp(today, QTime(8, 0))},
        {u"LastDate="_s + todayNr + u" ; x|LastTime=abc"_s, MakeStamp(today),
         MakeStamp(today, QTime(8, 0))},
        {u"LastDate=yesterday|LastTime=5"_s, none, MakeStamp(today, QTime(8, 0))},
        // A time of day that cannot be one rejects the stamp.
        {u"LastDate=739007|LastTime=-5"_s, none, MakeStamp(today, QTime(8, 0))},
        {u"LastDate=739007|LastTime=86400000"_s, none, MakeStamp(today, QTime(8, 0))},
        // The plan: today when the date is missing or before 1900.
        {u"BackupTime=81000000"_s, none, MakeStamp(today, QTime(22, 30))},
        {u"BackupDate=693000 ; 1898-04-06|BackupTime=3600000 ; 01:00:00"_s, none,
         MakeStamp(today, QTime(1, 0))},
        {u"BackupDate="_s + nextWeekNr + u"|BackupTime=61200000"_s, none,
         MakeStamp(today.addDays(7), QTime(17, 0))},
        {u"BackupDate=739007|BackupTime=-1"_s, none, MakeStamp(QDate(2024, 5, 1), QTime(8, 0))},
        {u"BackupDate=739007|BackupTime=later"_s, none, MakeStamp(QDate(2024, 5, 1), QTime(8, 0))},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Str(c.Lines));
        const TAutoTask slot = LoadLines(c.Lines);
        EXPECT_NEAR(slot.LastTime, c.Last, 1e-9);
        EXPECT_NEAR(slot.NextTime, c.Next, 1e-9);
    }
    if (Today() != today)
        GTEST_SKIP() << "the day changed during the test";
}

TEST(AutoTaskTexts, NextRunDescriptions)
{
    DispShortTimeFormat = u"HH:mm"_s;
    const QDate today = QDate(1899, 12, 30).addDays(qint64(std::floor(Now())));
    // Two days ahead is neither today nor tomorrow, so the texts have to name the weekday.
    const QDate otherDay = today.addDays(2);
    const QString otherName = QLocale::c().dayName(otherDay.dayOfWeek());
    struct TCase
    {
        TAutoStart Mode;
        QDate Planned;
        QString Text;
    } cases[] = {
        {asLogon, today, u"On next logon"_s},
        {asDaily, today, u"Tomorrow on logon"_s},
        {asDailyAt, today, u"Today at 22:30"_s},
        // Only the weekday counts.
        {asDailyAt, today.addDays(7), u"Today at 22:30"_s},
        {asDailyAt, otherDay, u"Next "_s + otherName + u" at 22:30"_s},
        {asLogoff, otherDay, u"On logoff not before 22:30"_s},
        {asWeekly, otherDay, u"On first logon on "_s + otherName},
        {asWeekDay, today.addDays(-7), u"Today on next logoff"_s},
        {asWeekDay, otherDay, u"On first logoff on "_s + otherName},
        {asByRequest, today, u"By request"_s},
        {asNone, today, u"Deactivated"_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.Mode));
        TAutoTask slot(u"/t/A.buj"_s);
        slot.BuProcess = c.Mode;
        // The same time of day in all cases shows which modes use it: it appears for asDailyAt and
        // asLogoff, and the others leave it out.
        slot.NextTime = MakeStamp(c.Planned, QTime(22, 30));
        EXPECT_EQ(slot.GetScheduleDesc(), c.Text);
    }
    TAutoTask slot(u"/t/A.buj"_s);
    slot.BuProcess = asDailyAt;
    slot.NextTime = MakeStamp(today, QTime(7, 5));
    DispShortTimeFormat = u"h:mm ap"_s;
    EXPECT_EQ(slot.GetScheduleDesc(), u"Today at 7:05 am"_s);
    // Put back because the format is shared by the whole program and would otherwise reach tests
    // that run later.
    DispShortTimeFormat = u"HH:mm"_s;
    if (Today() != today)
        GTEST_SKIP() << "the day changed during the test";
}

TEST(AutoTaskTexts, AlternatingScheduleDescriptions)
{
    // The code is built from the step (D, DW or W), NumZyk and the kind of backup, as in "W6-I2".
    // The doubled modes halve the cycle in the text: 10 daily steps become "2x5 days". A daily
    // schedule of 7 or 14 steps that alternates counts in weeks. There FullZyk starts with 0 for
    // Monday, so 4 is Friday, AktZyk starts with 1, so 3 is Wednesday, and WeekZyk 1 is the 2nd
    // week. StepMode 0 means no schedule, whatever the other fields say.
    struct TCase
    {
        TSchedule Sched; // StepMode, LastZyk, AktZyk, WeekZyk, NumZyk, FullZyk, SchedMode
        QString Info;
        QString Code;
    } cases[] = {
        {{0, 1000, 1, 0, 7, 0, smIncr}, u"No schedule configured!"_s, QString()},
        {{1, 1000, 2, 0, 5, 0, smNormal},
         u"Mode: As defined in task\r\nDaily change (5 days)\r\nCurrent step: 2nd day"_s,
         u"D5"_s},
        // Not alternating: fourteen daily steps, not a weekly cycle.
        {{1, 1000, 11, 0, 14, 2, smNormal},
         u"Mode: As defined in task\r\nDaily change (14 days)\r\nCurrent step: 11th day"_s,
         u"D14"_s},
        {{1, 1000, 3, 0, 10, 0, smDiff2},
         u"Mode: As in task + Differential\r\nDaily change (2x5 days)\r\nCurrent step: 3rd day"_s,
         u"D10-D2"_s},
        {{2, 1000, 3, 0, 4, 0, smDiff},
         u"Mode: As in task + Differential\r\nDaily - weekly change (4 weeks)\r\n"
         u"Current step: 3rd  week"_s,
         u"DW4-D"_s},
        {{3, 1000, 1, 0, 6, 0, smIncr2},
         u"Mode: As in task + Incremental\r\nWeekly change (2x3 weeks)\r\nCurrent step: 1st week"_s,
         u"W6-I2"_s},
        {{3, 1000, 2, 0, 4, 0, smIncr2},
         u"Mode: As in task + Incremental\r\nWeekly change (2x2 weeks)\r\nCurrent step: 2nd week"_s,
         u"W4-I2"_s},
        // Weekly cycles of a daily schedule: the step is a weekday.
        {{1, 1000, 3, 1, 14, 4, smIncr},
         u"Mode: As in task + Incremental\r\nDaily - 2-week cycle\r\nFull on each 2nd Friday\r\n"
         u"Current step: Wed, 2nd week"_s,
         u"D14-I"_s},
        {{1, 1000, 3, 1, 14, 4, smDiff2},
         u"Mode: As in task + Differential\r\nDaily - 2-week cycle\r\nFull on Friday\r\n"
         u"Current step: Wed, 2nd week"_s,
         u"D14-D2"_s},
        {{1, 1000, 7, 0, 7, 0, smDiff},
         u"Mode: As in task + Differential\r\nDaily - 1-week cycle\r\nFull on Monday\r\n"
         u"Current step: Sun"_s,
         u"D7-D"_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Str(c.Code));
        TAutoTask slot(u"/t/A.buj"_s);
        slot.SchedProps = c.Sched;
        EXPECT_EQ(slot.GetScheduleInfo(), c.Info);
        EXPECT_EQ(slot.GetAltSchedDesc(), c.Code);
    }
}

TEST(AutoTaskTexts, WeekdayInSchedule)
{
    TAutoTask slot(u"/t/A.buj"_s);
    // Bit 0 is Monday and bit 6 is Sunday, so 0x41 = 1 + 64.
    slot.WeekDay = 0x41; // Monday and Sunday
    const QDate monday(2024, 4, 29);
    const bool expected[] = {true, false, false, false, false, false, true};
    // One minute before midnight still belongs to the same day; a stamp rounded to the nearest day
    // would move to the next one and fail.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(slot.WeekdayInSchedule(MakeStamp(monday.addDays(i), QTime(23, 59))), expected[i])
            << i;
    // Before 1899-12-30 too: 1899-12-25 was a Monday.
    EXPECT_TRUE(slot.WeekdayInSchedule(MakeStamp(QDate(1899, 12, 25), QTime(12, 0))));
}

// ---------------------------------------------------------------------------------------------
// The free-space query

namespace {

// A copy of what the end event reports. The values are taken inside the event because the thread
// object releases itself afterwards.
struct TVolumeResult
{
    bool Called = false;
    qint64 Free = 0;
    qint64 Total = 0;
    bool Success = false;
    QString Path;
};

class NetGetVolTest : public ::testing::Test
{
protected:
    QTemporaryDir FDir;
    TRecordingNetShares FNet;

    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The share is backed by the temporary folder, so a query for it can be compared with the
        // volume of that folder.
        FNet.Shares.insert(u"//nas/data"_s, {FDir.path(), QString(), QString()});
        FNet.Connect(u"//nas/data"_s, QString(), true);
        SetNetShares(&FNet);
    }
    // Takes the pointer to FNet out of the program-wide setting while the object still exists;
    // members are destroyed only after TearDown.
    void TearDown() override { SetNetShares(nullptr); }

    // Runs one query to its end. The event writes into r by reference, so the function waits until
    // the QPointer turns null, which happens when the thread object is deleted. Waiting also
    // checks that the object doesn't outlive its query.
    TVolumeResult Query(const QString& path)
    {
        TVolumeResult r;
        QObject owner;
        QPointer<TNetGetVolThread> thread
            = TNetGetVolThread::Create(path, &owner, [&r](TNetGetVolThread& sender) {
                  r.Called = true;
                  r.Free = sender.nFree;
                  r.Total = sender.nTotal;
                  r.Success = sender.fSuccess;
                  r.Path = sender.fPath;
              });
        EXPECT_TRUE(RunEventsUntil([&] { return thread.isNull(); })) << "never released";
        return r;
    }

    // f_bavail and f_blocks in bytes, as python's os.statvfs gives them.
    void PythonStatvfs(const QString& dir, qint64& free, qint64& total)
    {
        const QStringList out
            = QString::fromUtf8(
                  RunTool(Python,
                          {u"-c"_s,
                           u"import os, sys\ns = os.statvfs(sys.argv[1])\n"
                           u"print(s.f_bavail * s.f_frsize, s.f_blocks * s.f_frsize)"_s,
                           dir}))
                  .split(u' ');
        ASSERT_EQ(out.size(), 2);
        free = out[0].trimmed().toLongLong();
        total = out[1].trimmed().toLongLong();
    }
};

} // namespace

TEST_F(NetGetVolTest, ReportsTheVolumeOfALocalFolderAndOfAConnectedShare)
{
    // The last path doesn't exist below the share, yet the query must still give the volume on
    // which it would be created.
    for (const QString& path : {FDir.path(), u"//nas/data"_s, u"//nas/data/not/yet/made"_s}) {
        SCOPED_TRACE(Str(path));
        const TVolumeResult r = Query(path);
        qint64 free = 0, total = 0;
        PythonStatvfs(FDir.path(), free, total);
        ASSERT_TRUE(r.Called);
        EXPECT_TRUE(r.Success);
        EXPECT_EQ(r.Path, path);
        // Other programs write meanwhile: a tolerance of 1% of the volume.
        EXPECT_NEAR(double(r.Total), double(total), double(total) / 1000);
        // The margin is a part of the total, not of the free space, so a nearly full volume
        // doesn't shrink it to almost nothing.
        EXPECT_NEAR(double(r.Free), double(free), double(total) / 100);
        EXPECT_GT(r.Total, 0);
        EXPECT_LE(r.Free, r.Total);
    }
}

TEST_F(NetGetVolTest, AShareThatIsNotConnectedFails)
{
    const TVolumeResult r = Query(u"//nas/other"_s);
    // A failure is reported through the same end event as a success, so a caller never waits in
    // vain for this answer.
    ASSERT_TRUE(r.Called);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.Free, 0);
    EXPECT_EQ(r.Total, 0);
}

TEST_F(NetGetVolTest, AbandonedQueriesEndAndReleaseThemselves)
{
    // The end event uses its owner: run after the owner had gone, it would touch freed memory.
    auto watched = [](QObject* owner, std::shared_ptr<int> calls) {
        return [owner, calls](TNetGetVolThread&) {
            ++*calls;
            owner->setObjectName(u"delivered"_s);
        };
    };

    // The owner goes while the query runs.
    {
        auto calls = std::make_shared<int>(0);
        auto* owner = new QObject;
        QPointer<TNetGetVolThread> thread
            = TNetGetVolThread::Create(FDir.path(), owner, watched(owner, calls));
        // Nobody calls Abandon here: the end of the owner given to Create must be enough to
        // suppress the event, while the thread still finishes and releases itself.
        delete owner;
        EXPECT_TRUE(RunEventsUntil([&] { return thread.isNull(); }));
        EXPECT_EQ(*calls, 0);
        EXPECT_EQ(calls.use_count(), 1);
    }
    // The owner abandons the running query and goes.
    {
        auto calls = std::make_shared<int>(0);
        auto* owner = new QObject;
        // Created without an owner, so the query can't notice that the object used by the event
        // goes away. Only Abandon protects it, and it has to come before the delete.
        QPointer<TNetGetVolThread> thread
            = TNetGetVolThread::Create(FDir.path(), nullptr, watched(owner, calls));
        ASSERT_FALSE(thread->isFinished());
        thread->Abandon();
        EXPECT_EQ(calls.use_count(), 1) << "the end event is released at once";
        delete owner;
        EXPECT_TRUE(RunEventsUntil([&] { return thread.isNull(); }));
        EXPECT_EQ(*calls, 0);
    }
    // The query has ended, but its result is not delivered yet when the owner abandons it.
    {
        auto calls = std::make_shared<int>(0);
        auto* owner = new QObject;
        QPointer<TNetGetVolThread> thread
            = TNetGetVolThread::Create(FDir.path(), owner, watched(owner, calls));
        // Sleeps instead of running the event loop, since handling events would deliver the result
        // and spoil the case. The limit is 12000 * 5 ms, one minute.
        for (int i = 0; i < 12000 && !thread->isFinished(); ++i)
            QThread::msleep(5);
        ASSERT_TRUE(thread->isFinished());
        EXPECT_FALSE(thread->fSuccess) << "results reach the main thread only with the end event";
        // The thread has already finished, so its end event may be waiting for the main thread.
        // Abandon has to stop that delivery too.
        thread->Abandon();
        delete owner;
        EXPECT_TRUE(RunEventsUntil([&] { return thread.isNull(); }));
        EXPECT_EQ(*calls, 0);
        EXPECT_EQ(calls.use_count(), 1);
    }
    // Several queries at once, each with a live owner: every one delivers and goes.
    {
        auto calls = std::make_shared<int>(0);
        QObject owner;
        QList<QPointer<TNetGetVolThread>> threads;
        for (int i = 0; i < 4; ++i)
            threads.append(TNetGetVolThread::Create(FDir.path(), &owner, watched(&owner, calls)));
        // The threads may end in any order, so the wait is for all pointers to turn null. The
        // owner stays alive until then, and the counter must reach 4.
        EXPECT_TRUE(RunEventsUntil([&] {
            return std::all_of(threads.cbegin(), threads.cend(),
                               [](const auto& t) { return t.isNull(); });
        }));
        EXPECT_EQ(*calls, 4);
        EXPECT_EQ(owner.objectName(), u"delivered"_s);
    }
}
