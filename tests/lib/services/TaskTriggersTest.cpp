// The ISO-8601 conversions of scheduled tasks under two time zones across a daylight-saving
// change, the kind-specific trigger properties and the one-line trigger descriptions.
#include "services/TaskTriggers.h"

#include "TestUtils.h"
#include "ZoneScope.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace Qt::StringLiterals;
using namespace qv;
using namespace qv::test;

namespace {

TDateTime Wall(int y, int mo, int d, int h, int mi, int s = 0)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, mo, d))) + (h * 3600 + mi * 60 + s) / 86400.0;
}

TEST(IsoDurationTest, ReadsFullDurations)
{
    struct TCase
    {
        const char* Text;
        quint32 Seconds;
    };
    const TCase cases[] = {
        {"PT1H30M", 5400},
        {"P2D", 172800},
        // Days and a time part together: the hours after the days count too.
        {"P1DT12H", 129600},
        {"P1DT1H1M1S", 90061},
        {"pt90m", 5400},
        {"PT30H", 108000},
        // Numbers beyond 16 bits are not cut.
        {"PT100000S", 100000},
        {"P1W", 604800},
        {"PT1.5M", 90},
        {"PT0S", 0},
        {"", 0},
        {"P", 0},
        {"P1Y", 0},
        {"1H", 0},
        {"PT1H30", 0},
        {"PT1X", 0},
        {"PTT1H", 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(IsoDurationToSeconds(QString::fromLatin1(c.Text)), c.Seconds) << c.Text;
}

TEST(IsoDurationTest, WritesFullDurationsThatReadBack)
{
    struct TCase
    {
        quint32 Seconds;
        const char* Text;
    };
    const TCase cases[] = {
        {3661, "PT1H1M1S"},    {120, "PT2M"},       {86400, "P1D"}, {90000, "P1DT1H"},
        {108000, "P1DT6H"},    {129600, "P1DT12H"}, {0, ""},        {59, "PT59S"},
        {90061, "P1DT1H1M1S"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(SecondsToIsoDuration(c.Seconds), QString::fromLatin1(c.Text)) << c.Seconds;
        EXPECT_EQ(IsoDurationToSeconds(SecondsToIsoDuration(c.Seconds)), c.Seconds) << c.Seconds;
    }
}

TEST(ExtractNextNumberTest, TakesTheNextRunOfDigits)
{
    QString text = u"2024-05-01T08"_s;
    EXPECT_EQ(ExtractNextNumber(text), 2024);
    EXPECT_EQ(text, u"-05-01T08"_s);
    EXPECT_EQ(ExtractNextNumber(text), 5);
    EXPECT_EQ(ExtractNextNumber(text), 1);
    EXPECT_EQ(ExtractNextNumber(text), 8);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(ExtractNextNumber(text), 0);
    QString big = u"65537x"_s;
    EXPECT_EQ(ExtractNextNumber(big), 1);
    EXPECT_EQ(big, u"x"_s);
    QString huge = u"a99999999999-7"_s;
    EXPECT_EQ(ExtractNextNumber(huge), 0);
    EXPECT_EQ(huge, u"-7"_s);
}

// Readings and writings of date-times, each checked in two zones whose daylight-saving changes
// fall on different dates.
struct TZoneCase
{
    const char* Zone;
    const char* Text;
    TDateTime Expected; // the local wall-clock time, 0 for "no date"
    bool Zoned;
};

TEST(IsoDateTimeTest, ReadsTheMomentAsLocalTimeOfThatDate)
{
    const TZoneCase cases[] = {
        {"Europe/Berlin", "2024-05-01T08:30:00", Wall(2024, 5, 1, 8, 30), false},
        {"America/New_York", "2024-05-01T08:30:00", Wall(2024, 5, 1, 8, 30), false},
        {"Europe/Berlin", "2024-05-01T08:30:00+02:00", Wall(2024, 5, 1, 8, 30), true},
        {"America/New_York", "2024-05-01T08:30:00+02:00", Wall(2024, 5, 1, 2, 30), true},
        {"Europe/Berlin", "2024-01-15T12:00:00Z", Wall(2024, 1, 15, 13, 0), true},
        {"Europe/Berlin", "2024-07-15T12:00:00Z", Wall(2024, 7, 15, 14, 0), true},
        {"America/New_York", "2024-01-15T12:00:00Z", Wall(2024, 1, 15, 7, 0), true},
        {"America/New_York", "2024-07-15T12:00:00Z", Wall(2024, 7, 15, 8, 0), true},
        // Either side of the spring change in Berlin (31 March 2024, 02:00 → 03:00).
        {"Europe/Berlin", "2024-03-31T00:30:00Z", Wall(2024, 3, 31, 1, 30), true},
        {"Europe/Berlin", "2024-03-31T01:30:00Z", Wall(2024, 3, 31, 3, 30), true},
        // Either side of the spring change in New York (10 March 2024).
        {"America/New_York", "2024-03-10T06:30:00Z", Wall(2024, 3, 10, 1, 30), true},
        {"America/New_York", "2024-03-10T07:30:00Z", Wall(2024, 3, 10, 3, 30), true},
        {"Europe/Berlin", "2024-05-01T08:30:00.123", Wall(2024, 5, 1, 8, 30), true},
        {"Europe/Berlin", "2024-05-01T08:30:00.5Z", Wall(2024, 5, 1, 10, 30), true},
        {"Europe/Berlin", "2024-02-30T08:00:00", 0, false},
        {"America/New_York", "2024-02-30T08:00:00", 0, false},
        {"Europe/Berlin", "", 0, false},
        {"Europe/Berlin", "2024-05-01T25:00:00", 0, false},
    };
    for (const TZoneCase& c : cases) {
        const TZoneScope zone(c.Zone);
        bool zoned = !c.Zoned;
        const TDateTime value = ParseIsoDateTime(QString::fromLatin1(c.Text), zoned);
        EXPECT_NEAR(value, c.Expected, 1e-7) << c.Zone << " " << c.Text;
        EXPECT_EQ(zoned, c.Zoned) << c.Zone << " " << c.Text;
        EXPECT_NEAR(IsoToDateTime(QString::fromLatin1(c.Text)), c.Expected, 1e-7) << c.Text;
    }
}

TEST(IsoDateTimeTest, WritesTheOffsetInForceAtThatDate)
{
    const TZoneCase cases[] = {
        {"Europe/Berlin", "2024-01-15T12:00:00+01:00", Wall(2024, 1, 15, 12, 0), true},
        {"Europe/Berlin", "2024-07-15T12:00:00+02:00", Wall(2024, 7, 15, 12, 0), true},
        {"Europe/Berlin", "2024-03-31T01:30:00+01:00", Wall(2024, 3, 31, 1, 30), true},
        {"Europe/Berlin", "2024-03-31T03:30:00+02:00", Wall(2024, 3, 31, 3, 30), true},
        {"America/New_York", "2024-01-15T12:00:00-05:00", Wall(2024, 1, 15, 12, 0), true},
        {"America/New_York", "2024-07-15T12:00:00-04:00", Wall(2024, 7, 15, 12, 0), true},
        {"America/New_York", "2024-11-03T00:30:00-04:00", Wall(2024, 11, 3, 0, 30), true},
        {"America/New_York", "2024-11-03T03:30:00-05:00", Wall(2024, 11, 3, 3, 30), true},
        {"UTC", "2024-07-15T12:00:00Z", Wall(2024, 7, 15, 12, 0), true},
        {"Asia/Kolkata", "2024-07-15T12:00:00+05:30", Wall(2024, 7, 15, 12, 0), true},
        {"Europe/Berlin", "2024-07-15T12:00:00", Wall(2024, 7, 15, 12, 0), false},
        {"Europe/Berlin", "", 0.5, true},
    };
    for (const TZoneCase& c : cases) {
        const TZoneScope zone(c.Zone);
        const QString text = DateTimeToIso(c.Expected, c.Zoned);
        EXPECT_EQ(text, QString::fromLatin1(c.Text)) << c.Zone;
        if (text.isEmpty())
            continue;
        // What is written reads back as the same local time.
        bool zoned = false;
        EXPECT_NEAR(ParseIsoDateTime(text, zoned), c.Expected, 1e-7) << c.Text;
        EXPECT_EQ(zoned, c.Zoned) << c.Text;
    }
}

TEST(IsoDateTimeTest, DisplaysOnlyDatesFrom2000On)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(DateTimeToDisplay(0), QString());
    EXPECT_EQ(DateTimeToDisplay(Wall(1999, 12, 31, 23, 59, 59)), QString());
    const QString shown = DateTimeToDisplay(Wall(2024, 5, 1, 8, 30, 5));
    EXPECT_TRUE(shown.startsWith(u"5/1/24 "_s)) << Str(shown);
    EXPECT_TRUE(shown.contains(u"8:30:05"_s)) << Str(shown);
    QLocale::setDefault(QLocale::c());
}

class TriggerFixture : public ::testing::Test
{
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    TTaskDefinition Definition = NewTaskDefinition();
    TWinTaskTriggers Triggers {Definition};
};

TEST_F(TriggerFixture, KindSpecificPropertiesAcceptOnlyTheirKindAndRange)
{
    TWinTaskTrigger* daily = Triggers.New(ttDaily);
    TWinTaskTrigger* weekly = Triggers.New(ttWeekly);
    TWinTaskTrigger* monthly = Triggers.New(ttMonthly);
    TWinTaskTrigger* dow = Triggers.New(ttMonthlyDow);
    TWinTaskTrigger* logon = Triggers.New(ttLogon);
    ASSERT_EQ(Definition->Triggers.size(), 5);
    EXPECT_EQ(Definition->Triggers[0]->value(u"Type"_s).toInt(), 2);

    weekly->SetDaysOfWeek(0x22);
    weekly->SetDaysOfWeek(0);
    weekly->SetDaysOfWeek(128);
    EXPECT_EQ(weekly->DaysOfWeek(), 0x22);
    daily->SetDaysOfWeek(0x22);
    EXPECT_EQ(daily->DaysOfWeek(), 0);
    EXPECT_FALSE(daily->TaskTrigger()->contains(u"DaysOfWeek"_s));

    daily->SetDaysInterval(3);
    daily->SetDaysInterval(0);
    EXPECT_EQ(daily->DaysInterval(), 3);
    weekly->SetDaysInterval(3);
    EXPECT_EQ(weekly->DaysInterval(), 0);
    weekly->SetWeeksInterval(2);
    weekly->SetWeeksInterval(-1);
    EXPECT_EQ(weekly->WeeksInterval(), 2);

    monthly->SetDaysOfMonth(0x80000001u);
    monthly->SetDaysOfMonth(0);
    EXPECT_EQ(monthly->DaysOfMonth(), 0x80000001u);
    monthly->SetMonthsOfYear(4096);
    monthly->SetMonthsOfYear(0);
    EXPECT_EQ(monthly->MonthsOfYear(), 0);
    monthly->SetMonthsOfYear(4095);
    EXPECT_EQ(monthly->MonthsOfYear(), 4095);

    dow->SetWeeksOfMonth(0x3);
    dow->SetWeeksOfMonth(32);
    dow->SetRunOnLastWeekOfMonth(true);
    EXPECT_EQ(dow->WeeksOfMonth(), 0x13);
    EXPECT_EQ(dow->TaskTrigger()->value(u"WeeksOfMonth"_s).toInt(), 0x3);
    monthly->SetRunOnLastWeekOfMonth(true);
    EXPECT_FALSE(monthly->RunOnLastWeekOfMonth());

    logon->SetLogonUserId(u"alice"_s);
    daily->SetLogonUserId(u"alice"_s);
    EXPECT_EQ(logon->LogonUserId(), u"alice"_s);
    EXPECT_EQ(daily->LogonUserId(), QString());
    logon->SetDelay(90);
    daily->SetDelay(90);
    EXPECT_EQ(logon->Delay(), 90u);
    EXPECT_EQ(daily->Delay(), 0u);
    daily->SetRandomDelay(108000);
    logon->SetRandomDelay(60);
    EXPECT_EQ(daily->RandomDelay(), 108000u);
    EXPECT_EQ(daily->TaskTrigger()->value(u"RandomDelay"_s).toString(), u"P1DT6H"_s);
    EXPECT_EQ(logon->RandomDelay(), 0u);

    daily->SetInterval(900);
    daily->SetDuration(108000);
    EXPECT_EQ(daily->Interval(), 900u);
    EXPECT_EQ(daily->Duration(), 108000u);
}

TEST_F(TriggerFixture, TimesCarryAZoneOnlyWhenTheTriggerHadOne)
{
    const TZoneScope zone("Europe/Berlin");
    TWinTaskTrigger* fresh = Triggers.New(ttTime);
    EXPECT_FALSE(fresh->UseTimeZone());
    fresh->SetStartTime(Wall(2024, 7, 1, 8, 0));
    EXPECT_EQ(fresh->TaskTrigger()->value(u"StartBoundary"_s).toString(), u"2024-07-01T08:00:00"_s);
    fresh->SetEndTime(Wall(2024, 12, 1, 8, 0));
    EXPECT_NEAR(fresh->EndTime(), Wall(2024, 12, 1, 8, 0), 1e-7);
    fresh->SetEndTime(0);
    EXPECT_EQ(fresh->TaskTrigger()->value(u"EndBoundary"_s).toString(), QString());
    EXPECT_EQ(fresh->EndTime(), 0);

    auto stored = std::make_shared<QVariantMap>(
        QVariantMap {{u"Type"_s, 1}, {u"StartBoundary"_s, u"2024-05-01T08:30:00+02:00"_s}});
    TWinTaskTrigger* wrapped = Triggers.Add(stored);
    EXPECT_TRUE(wrapped->UseTimeZone());
    EXPECT_NEAR(wrapped->StartTime(), Wall(2024, 5, 1, 8, 30), 1e-7);
    wrapped->SetStartTime(Wall(2024, 1, 10, 9, 0));
    EXPECT_EQ(stored->value(u"StartBoundary"_s).toString(), u"2024-01-10T09:00:00+01:00"_s);
    wrapped->SetEndTime(Wall(2024, 8, 10, 9, 0));
    EXPECT_EQ(stored->value(u"EndBoundary"_s).toString(), u"2024-08-10T09:00:00+02:00"_s);
}

TEST_F(TriggerFixture, TypesReadFromTheSchedulerNumbers)
{
    const std::pair<int, TWinTaskTriggerType> cases[] = {
        {0, ttEvent},   {1, ttTime},    {5, ttMonthlyDow},
        {9, ttLogon},   {10, ttCustom}, {11, ttSessionStateChange},
        {12, ttCustom}, {-1, ttCustom},
    };
    for (const auto& [code, type] : cases) {
        TWinTaskTrigger* t
            = Triggers.Add(std::make_shared<QVariantMap>(QVariantMap {{u"Type"_s, code}}));
        EXPECT_EQ(t->TriggerType(), type) << code;
    }
    EXPECT_EQ(Triggers.New(ttCustom)->TaskTrigger()->value(u"Type"_s).toInt(), 12);
    EXPECT_EQ(TriggerTypeText(ttMonthlyDow), u"Monthly"_s);
    EXPECT_EQ(TriggerTypeText(ttLogon), u"At log on"_s);
}

TEST_F(TriggerFixture, RemoveAndClearChangeTheDefinitionToo)
{
    Triggers.New(ttDaily);
    Triggers.New(ttBoot);
    Triggers.New(ttLogon);
    Triggers.Remove(0);
    ASSERT_EQ(Triggers.Count(), 2);
    ASSERT_EQ(Definition->Triggers.size(), 2);
    EXPECT_EQ(Definition->Triggers[0]->value(u"Type"_s).toInt(), 8);
    EXPECT_EQ(Triggers.GetItem(0)->TriggerType(), ttBoot);
    Triggers.Remove(5);
    EXPECT_EQ(Triggers.Count(), 2);
    Triggers.ClearAll();
    EXPECT_EQ(Triggers.Count(), 0);
    EXPECT_TRUE(Definition->Triggers.isEmpty());
}

TEST_F(TriggerFixture, Descriptions)
{
    const TZoneScope zone("Europe/Berlin");
    auto make = [this](TWinTaskTriggerType type) {
        TWinTaskTrigger* t = Triggers.New(type);
        t->SetStartTime(Wall(2024, 5, 1, 8, 30));
        return t;
    };
    struct TCase
    {
        TWinTaskTrigger* Trigger;
        QString Text;
    };
    TWinTaskTrigger* once = make(ttTime);
    TWinTaskTrigger* daily1 = make(ttDaily);
    daily1->SetDaysInterval(1);
    daily1->SetInterval(900);
    daily1->SetDuration(7200);
    TWinTaskTrigger* daily2 = make(ttDaily);
    daily2->SetDaysInterval(2);
    daily2->SetInterval(900);
    daily2->SetDuration(7200);
    TWinTaskTrigger* daily2hour = make(ttDaily);
    daily2hour->SetDaysInterval(2);
    daily2hour->SetInterval(3600);
    TWinTaskTrigger* daily3 = make(ttDaily);
    daily3->SetDaysInterval(3);
    TWinTaskTrigger* weekly = make(ttWeekly);
    weekly->SetDaysOfWeek(0x41); // Sunday and Saturday
    weekly->SetWeeksInterval(1);
    TWinTaskTrigger* weekly2 = make(ttWeekly);
    weekly2->SetDaysOfWeek(0x02);
    weekly2->SetWeeksInterval(2);
    TWinTaskTrigger* monthly = make(ttMonthly);
    monthly->SetDaysOfMonth(0x80000001u);
    monthly->SetMonthsOfYear(0x801);
    TWinTaskTrigger* dow = make(ttMonthlyDow);
    dow->SetWeeksOfMonth(0x1);
    dow->SetRunOnLastWeekOfMonth(true);
    dow->SetDaysOfWeek(0x04);
    dow->SetMonthsOfYear(0x2);
    TWinTaskTrigger* logonAny = make(ttLogon);
    TWinTaskTrigger* logonUser = make(ttLogon);
    logonUser->SetLogonUserId(u"alice"_s);
    TWinTaskTrigger* bootNoStart = Triggers.New(ttBoot);
    TWinTaskTrigger* session = make(ttSessionStateChange);
    const TCase cases[] = {
        {once, u"At 08:30 on 5/1/24"_s},
        {daily1, u"At 08:30 every day"_s},
        {daily2,
         u"At 08:30 every 2 days - After triggered, repeat every 15 minutes for a duration of 2 hours"_s},
        {daily2hour,
         u"At 08:30 every 2 days - After triggered, repeat every hour for a duration of an unlimited time"_s},
        {daily3, u"At 08:30 every 3 days"_s},
        {weekly, u"At 08:30 every Sunday, Saturday of every week, starting 5/1/24"_s},
        {weekly2, u"At 08:30 every Monday of every 2 weeks, starting 5/1/24"_s},
        {monthly, u"At 08:30 on 1, Last of January, December, starting 5/1/24"_s},
        {dow, u"Runs on the First, Last Tuesday, each February starting 5/1/24"_s},
        {logonAny, u"At logon of any user, starting at 08:30 on 5/1/24"_s},
        {logonUser, u"At logon of alice, starting at 08:30 on 5/1/24"_s},
        {bootNoStart, u"At system startup"_s},
        {session, u"Unknown"_s},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.Trigger->TriggerString(), c.Text);
}

TEST(RepeatIntervalTextTest, LargestUnitSingularExactlyForOne)
{
    const std::pair<quint32, const char*> cases[] = {
        {0, "every 0 seconds"}, {1, "every second"},   {59, "every 59 seconds"},
        {60, "every minute"},   {119, "every minute"}, {120, "every 2 minutes"},
        {3600, "every hour"},   {7199, "every hour"},  {7200, "every 2 hours"},
        {86400, "every day"},   {90000, "every day"},  {172800, "every 2 days"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(RepeatIntervalText(seconds), QString::fromLatin1(text)) << seconds;
}

} // namespace
