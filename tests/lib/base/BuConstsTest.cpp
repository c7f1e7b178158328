/*
 * Pins the shared constants, records and program-wide settings on which stored files and the other
 * parts of the program depend. Enumeration members are compared with fixed numbers, and sets with
 * their bit values. Records are filled by position, so that a changed order is noticed. The rest
 * covers small helpers for suffixes, day names and caller codes, and the date and time formats
 * derived from a locale. These formats are global variables, so their tests share a fixture that
 * saves and restores them.
 */
#include "base/BuConsts.h"

#include "platform/WinApiUtils.h"

#include <QDateTime>
#include <QLocale>

#include "TestUtils.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// One member of an enumeration with its present value and the number expected in files. The name
// is kept only for the message when the two differ.
struct TOrdinal
{
    const char* Name;
    int Value;
    int Stored;
};

// Builds one entry and turns the member's name into text, so name and value can't drift apart. The
// second number must be written out by hand: derived from the member, it would follow a reordering
// and the test could no longer fail.
#define PIN(member, stored)                                                                        \
    {                                                                                              \
#member, int(member), stored                                                               \
    }

// The numbers that ini and task files hold; a reordered member would change what old files mean.
const TOrdinal Ordinals[] = {
    PIN(sdNone, 0),        PIN(sdSubDir, 1),     PIN(sdSepDir, 2),    PIN(sdRootDir, 3),
    PIN(sdRootDate, 4),    PIN(sdRootDrive, 5),  PIN(ssDirs, 0),      PIN(ssFiles, 1),
    PIN(taRestore, 0),     PIN(taVerify, 1),     PIN(taCleanup, 2),   PIN(dmNone, 0),
    PIN(dmPowerOff, 1),    PIN(dmShutdown, 2),   PIN(dmLogOff, 3),    PIN(dmRestart, 4),
    PIN(dmIdleOff, 5),     PIN(dmHybrid, 6),     PIN(smNone, 0),      PIN(smStandby, 1),
    PIN(smHibernate, 2),   PIN(iaPrompt, 0),     PIN(iaDelay, 1),     PIN(iaQuiet, 2),
    PIN(iaErrorPrompt, 3), PIN(iaQuietError, 4), PIN(iaNone, 5),      PIN(ssDefault, 0),
    PIN(ssNormal, 1),      PIN(ssOnTop, 2),      PIN(ssBehind, 3),    PIN(buInclude, 0),
    PIN(buExclude, 1),     PIN(ctNew, 0),        PIN(ctNewTask, 1),   PIN(ctBuTask, 2),
    PIN(esNew, 0),         PIN(esChanged, 1),    PIN(esSaved, 2),     PIN(szAll, 0),
    PIN(szSmaller, 1),     PIN(szLarger, 2),     PIN(szBetween, 3),   PIN(asNone, 0),
    PIN(asLogon, 1),       PIN(asDaily, 2),      PIN(asDailyAt, 3),   PIN(asLogoff, 4),
    PIN(asWeekly, 5),      PIN(asWeekDay, 6),    PIN(asByRequest, 7), PIN(bsOK, 0),
    PIN(bsCanceled, 1),    PIN(bsCancelAll, 2),  PIN(bsFull, 3),      PIN(bsBroken, 4),
    PIN(brOK, 0),          PIN(brShutdown, 1),   PIN(brLogOff, 2),    PIN(brStandby, 3),
    PIN(brHibernate, 4),   PIN(brError, 5),      PIN(brWait, 6),      PIN(brRepeat, 7),
    PIN(cpNot, 0),         PIN(cpSimple, 1),     PIN(ilNormal, 0),    PIN(ilRegistry, 1),
    PIN(ilCommand, 2),     PIN(fsNotAvail, 0),   PIN(fsNtfs, 1),      PIN(fsExtFat, 2),
    PIN(fsLtfs, 3),        PIN(fsRemote, 4),     PIN(fsReFS, 5),      PIN(fsBTRFS, 6),
    PIN(fsCryptomat, 7),   PIN(fsExt4, 8),       PIN(fsFat, 9),       PIN(smNormal, 0),
    PIN(smDiff, 1),        PIN(smIncr, 2),       PIN(smDiff2, 3),     PIN(smIncr2, 4),
    PIN(waDefPos, 0),      PIN(waChangeSize, 1), PIN(waToolTips, 2),  PIN(svgImage32, 0),
    PIN(svgDirect2D, 1),   PIN(poPortrait, 0),   PIN(poLandscape, 1),
};

#undef PIN

TEST(BuConsts, EnumerationOrdinalsAreThoseOfTheStoredFiles)
{
    // EXPECT lets the loop go on, so one run lists all members that moved. Only members in the
    // table are compared; a new one needs its own entry to be covered.
    for (const TOrdinal& o : Ordinals)
        EXPECT_EQ(o.Value, o.Stored) << o.Name;
}

TEST(BuConsts, SetsAreStoredWithOneBitPerOrdinal)
{
    EXPECT_EQ(TSecSelections({ssDirs, ssFiles}).ToInt(), 3u);
    EXPECT_EQ(TSecSelections({ssFiles}).ToInt(), 2u);
    // Ordinals 0 and 2 give 1 + 4 = 5.
    EXPECT_EQ(TWindowActions({waDefPos, waToolTips}).ToInt(), 5u);

    // 6 is 2 + 4, so bits 1 and 2 are set. Removing ordinal 1 and adding ordinal 0 then leaves 4 +
    // 1 = 5, the same set as above.
    TWindowActions actions = TWindowActions::FromInt(6);
    EXPECT_FALSE(actions.Contains(waDefPos));
    EXPECT_TRUE(actions.Contains(waChangeSize));
    EXPECT_TRUE(actions.Contains(waToolTips));
    actions.Exclude(waChangeSize);
    actions.Include(waDefPos);
    EXPECT_EQ(actions, TWindowActions({waDefPos, waToolTips}));
    EXPECT_TRUE(TSecSelections().IsEmpty());
}

// Records filled positionally by their users keep the order in which the suite declares them.
TEST(BuConsts, RecordsKeepTheirFieldOrder)
{
    // Each field gets a different number. Swapped fields of the same type would still compile, and
    // only the values can show it.
    const TFormPos pos {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(pos.xprim, 1);
    EXPECT_EQ(pos.xmult, 2);
    EXPECT_EQ(pos.yprim, 3);
    EXPECT_EQ(pos.ymult, 4);
    EXPECT_EQ(pos.w, 5);
    EXPECT_EQ(pos.h, 6);
    EXPECT_EQ(pos.wdiff, 7);
    EXPECT_EQ(pos.dpi, 8);

    const TSchedule sched {1, 2, 3, 4, 5, 6, smIncr2};
    EXPECT_EQ(sched.StepMode, 1);
    EXPECT_EQ(sched.LastZyk, 2);
    EXPECT_EQ(sched.AktZyk, 3);
    EXPECT_EQ(sched.WeekZyk, 4);
    EXPECT_EQ(sched.NumZyk, 5);
    EXPECT_EQ(sched.FullZyk, 6);
    EXPECT_EQ(sched.SchedMode, smIncr2);
}

TEST(BuConsts, BDateSeparatorIsTheCharacterAfterThePlaceholderWhenMoreFollows)
{
    // The placeholder is found without regard to case, and the character behind it counts only if
    // at least one more follows. In "%BDATE%-x" the placeholder takes positions 0 to 6, the dash
    // is at 7 and the x at 8, so the dash is the separator. In "_%bdate%-" the dash is the last
    // character and the result is a null QChar.
    const struct
    {
        const char16_t* Suffix;
        QChar Expected;
    } cases[] = {
        {u"_%bdate%_%btime%", u'_'}, {u"%BDATE%-x", u'-'},           {u"x%BdAtE%.%btime%", u'.'},
        {u"_%bdate%-", QChar()}, // the separator is the last character
        {u"_%bdate%", QChar()},      {u"_%fdate%_%btime%", QChar()}, {u"", QChar()},
        {u"%bdate%%bdate%_", u'%'}, // the first occurrence counts
    };
    for (const auto& c : cases) {
        TSecSettings s;
        s.FileSuffix = S(c.Suffix);
        // Starts with a character that no case expects, so a call that leaves the old value
        // instead of clearing it is noticed.
        s.BDateSeparator = u'?';
        s.SetBDateSeparator();
        EXPECT_EQ(s.BDateSeparator, c.Expected) << Str(s.FileSuffix);
    }
}

// Restores the program-wide format texts after each test.
class LocaleFormats : public ::testing::Test
{
protected:
    // The order must be that of the list in FSaved. The list is read when the fixture object is
    // built, before the test body runs, so it holds the values from before the test.
    void TearDown() override
    {
        DispDateFormat = FSaved[0];
        DispTimeFormat = FSaved[1];
        DispShortTimeFormat = FSaved[2];
        PickerDateFormat = FSaved[3];
        PickerTimeFormat = FSaved[4];
    }

private:
    QString FSaved[5]
        = {DispDateFormat, DispTimeFormat, DispShortTimeFormat, PickerDateFormat, PickerTimeFormat};
};

// Holds only while tests that ran earlier in the same process have left the five formats as they
// found them.
TEST_F(LocaleFormats, StartValuesBeforeTheLocaleIsRead)
{
    EXPECT_EQ(DispDateFormat, "yyyy-MM-dd");
    EXPECT_EQ(DispTimeFormat, "HH:mm:ss");
    EXPECT_EQ(DispShortTimeFormat, "HH:mm");
    EXPECT_EQ(PickerDateFormat, "yyyy-MM-dd");
    EXPECT_EQ(PickerTimeFormat, "HH:mm");
}

TEST_F(LocaleFormats, FollowTheClockAndTheDateOrderOfTheLocale)
{
    // The formats aren't copied from the locale but chosen from fixed forms by date order and
    // clock: two digits for day and month, and the am/pm mark behind the time even where the
    // locale puts it first. The picker differs from the display in the capital AP, which gives
    // capital letters in the text. In fr_CA the quoted h must not be taken for a 12-hour clock.
    const struct
    {
        const char* Locale;
        const char* Date;
        const char* Time;
        const char* ShortTime;
        const char* PickerTime;
    } cases[] = {
        // Day-month-year (the C locale's "d MMM yyyy"), 24 hours.
        {"C", "dd.MM.yyyy", "HH:mm:ss", "HH:mm", "HH:mm"},
        {"en_US", "MM/dd/yyyy", "hh:mm:ss ap", "hh:mm ap", "hh:mm AP"},
        {"de_DE", "dd.MM.yyyy", "HH:mm:ss", "HH:mm", "HH:mm"},
        {"sv_SE", "yyyy-MM-dd", "HH:mm:ss", "HH:mm", "HH:mm"},
        // Year first with a 12-hour clock written before the hours.
        {"ko_KR", "yyyy-MM-dd", "hh:mm:ss ap", "hh:mm ap", "hh:mm AP"},
        // "HH 'h' mm": a quoted letter is no pattern.
        {"fr_CA", "yyyy-MM-dd", "HH:mm:ss", "HH:mm", "HH:mm"},
    };
    for (const auto& c : cases) {
        InitLocaleFormats(QLocale(QString::fromLatin1(c.Locale)));
        EXPECT_EQ(PickerDateFormat, c.Date) << c.Locale;
        EXPECT_EQ(DispDateFormat, c.Date) << c.Locale;
        EXPECT_EQ(DispTimeFormat, c.Time) << c.Locale;
        EXPECT_EQ(DispShortTimeFormat, c.ShortTime) << c.Locale;
        EXPECT_EQ(PickerTimeFormat, c.PickerTime) << c.Locale;
    }
}

TEST_F(LocaleFormats, TextsFormatAndReadBackInTheirLocale)
{
    // Day and month are both below 13, so a mixed-up order would still be a valid date and only
    // the comparison reveals it. The afternoon hour makes 24-hour and 12-hour texts differ.
    const QDateTime moment(QDate(2024, 3, 5), QTime(14, 7, 9));
    const struct
    {
        const char* Locale;
        const char* Full;
        const char* Short;
        const char* Picker;
    } cases[] = {
        {"en_US", "03/05/2024 02:07:09 pm", "03/05/2024 02:07 pm", "03/05/2024 02:07 PM"},
        {"de_DE", "05.03.2024 14:07:09", "05.03.2024 14:07", "05.03.2024 14:07"},
    };
    for (const auto& c : cases) {
        const QLocale locale(QString::fromLatin1(c.Locale));
        InitLocaleFormats(locale);
        const QString full = DispDateFormat + u' ' + DispTimeFormat;
        EXPECT_EQ(locale.toString(moment, full), c.Full) << c.Locale;
        EXPECT_EQ(locale.toString(moment, DispDateFormat + u' ' + DispShortTimeFormat), c.Short)
            << c.Locale;
        EXPECT_EQ(locale.toString(moment, PickerDateFormat + u' ' + PickerTimeFormat), c.Picker)
            << c.Locale;
        // Only the full text is read back, as it is the one that contains the seconds and can give
        // exactly the same moment.
        EXPECT_EQ(locale.toDateTime(QString::fromLatin1(c.Full), full), moment) << c.Locale;
    }
}

TEST(BuConsts, DayNamesCountFromMonday)
{
    const QLocale c = QLocale::c();
    const QLocale de(QStringLiteral("de_DE"));
    EXPECT_EQ(GetLongDayName(1, c), "Monday");
    EXPECT_EQ(GetLongDayName(7, c), "Sunday");
    EXPECT_EQ(GetShortDayName(6, c), "Sat");
    EXPECT_EQ(GetLongDayName(7, de), "Sonntag");
    EXPECT_EQ(GetLongDayName(3, de), "Mittwoch");
    // Days run from 1 to 7; 0 and 8 are outside and give an empty text instead of wrapping round
    // to Sunday or Monday.
    EXPECT_EQ(GetShortDayName(0, de), "");
    EXPECT_EQ(GetLongDayName(0, c), "");
    EXPECT_EQ(GetLongDayName(8, c), "");
    // The user's locale is the C locale in the tests.
    EXPECT_EQ(GetLongDayName(2), "Tuesday");
    EXPECT_EQ(GetShortDayName(0), "");
}

TEST(BuConsts, CallerCodesAreDistinctCapitalPairs)
{
    EXPECT_EQ(CallerShortCode(0), "");
    EXPECT_EQ(CallerShortCode(1), "WS");
    QStringList codes;
    for (int i = 1; i <= 4; ++i) {
        const QString code = CallerShortCode(i);
        // ASSERT stops here if the length is wrong, because the next line reads both characters by
        // index.
        ASSERT_EQ(code.size(), 2) << i;
        EXPECT_TRUE(code.at(0).isUpper() && code.at(1).isUpper()) << Str(code);
        // Compares with the codes collected so far, so each pair of callers is checked once.
        EXPECT_FALSE(codes.contains(code)) << Str(code);
        codes.append(code);
    }
    EXPECT_EQ(CallerShortCode(5), ""); // QvMon has none
    EXPECT_EQ(CallerShortCode(-1), "");
}

// Reads global variables as they stand at the start, so a test that changes one of them has to put
// it back. CallerIndex 0 goes with the empty caller code checked above.
TEST(BuConsts, StartUpValues)
{
    EXPECT_TRUE(OsWin2000OrLater);
    EXPECT_TRUE(OsVistaOrLater);
    EXPECT_TRUE(OsWin8OrLater);
    EXPECT_TRUE(OsWin10OrLater);
    EXPECT_EQ(Is64BitProgram, IsWin64Native());
    EXPECT_FALSE(SchedTasksAvailable);
    EXPECT_EQ(CallerIndex, 0);
    EXPECT_EQ(ErrorCount, 0);
    EXPECT_EQ(LastExitStatus, 0);
    EXPECT_TRUE(IniName.isEmpty());
    EXPECT_TRUE(ProgramSettings.Directories.TaskDir.isEmpty());
    EXPECT_EQ(ProgramSettings.ShutdownSettings.DownMode, dmNone);
}

} // namespace
