#include "restore/AgeFilter.h"

#include "restore/FileTransferList.h"

#include "TestUtils.h"
#include "ZoneScope.h"

#include <QDateTime>

#include <limits>
#include <optional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::TZoneScope;

// A local wall-clock reading as the suite's day number, without any zone in between.
TDateTime Wall(int y, int m, int d, double hours = 0)
{
    return TDateTime(QDate(1899, 12, 30).daysTo(QDate(y, m, d))) + hours / 24.0;
}

quint32 Utc(const char* iso)
{
    return quint32(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toSecsSinceEpoch());
}

struct TAgeCase
{
    int mode, count;
    TDateTime date, today;
    const char16_t* text;
    int type;
    // The threshold in each zone: the local midnight of that zone, as a UTC moment.
    const char* utcZone;
    const char* berlinZone;
};

// Today is 31 March 2024 in the afternoon (the day Berlin goes to summer time) unless a case
// says otherwise; its time of day never counts.
const TDateTime Today = Wall(2024, 3, 31, 15.5);
const TDateTime LeapDay = Wall(2024, 2, 29, 9.25);

const TAgeCase AgeCases[] = {
    {1, 0, Wall(2024, 2, 10, 13), Today, u"Only files older than 2024-02-10", atOlder,
     "2024-02-10T00:00:00Z", "2024-02-09T23:00:00Z"},
    {2, 0, Wall(2024, 2, 10), Today, u"Only files since 2024-02-10", atSince,
     "2024-02-10T00:00:00Z", "2024-02-09T23:00:00Z"},
    {3, 3, 0, Today, u"Only files older than 3 days", atOlder, "2024-03-28T00:00:00Z",
     "2024-03-27T23:00:00Z"},
    {4, 1, 0, Today, u"Only files not older than 1 day", atSince, "2024-03-30T00:00:00Z",
     "2024-03-29T23:00:00Z"},
    {5, 2, 0, Today, u"Only files older than 2 weeks", atOlder, "2024-03-17T00:00:00Z",
     "2024-03-16T23:00:00Z"},
    {6, 1, 0, Today, u"Only files not older than 1 week", atSince, "2024-03-24T00:00:00Z",
     "2024-03-23T23:00:00Z"},
    // 31 March less a month is the last day of February; a large count is grouped and reaches
    // back before 1970.
    {7, 1, 0, Today, u"Only files older than 1 month", atOlder, "2024-02-29T00:00:00Z",
     "2024-02-28T23:00:00Z"},
    {8, 13, 0, Today, u"Only files not older than 13 months", atSince, "2023-02-28T00:00:00Z",
     "2023-02-27T23:00:00Z"},
    {7, 15000, 0, Today, u"Only files older than 15,000 months", atOlder, "1970-01-01T00:00:00Z",
     "1970-01-01T00:00:00Z"},
    // 29 February less whole years: the 28th, or the 29th in a leap year.
    {9, 2, 0, LeapDay, u"Only files older than 2 years", atOlder, "2022-02-28T00:00:00Z",
     "2022-02-27T23:00:00Z"},
    {10, 4, 0, LeapDay, u"Only files not older than 4 years", atSince, "2020-02-29T00:00:00Z",
     "2020-02-28T23:00:00Z"},
    // A date in summer time: Berlin's midnight is 22:00 UTC.
    {11, 0, Wall(2024, 7, 15, 18), Today, u"Only files only this date 2024-07-15", atDay,
     "2024-07-15T00:00:00Z", "2024-07-14T22:00:00Z"},
    {0, 5, Wall(2024, 7, 15), Today, u"All files", atAll, nullptr, nullptr},
    {12, 5, Wall(2024, 7, 15), Today, u"All files", atAll, nullptr, nullptr},
    {-1, 5, Wall(2024, 7, 15), Today, u"All files", atAll, nullptr, nullptr},
};

class AgeFilterZones : public ::testing::TestWithParam<const char*>
{
};

TEST_P(AgeFilterZones, ModesGiveTextTypeAndTheLocalMidnight)
{
    const TZoneScope zone(GetParam());
    const bool berlin = QByteArray(GetParam()) == "Europe/Berlin";
    for (const TAgeCase& c : AgeCases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " count " << c.count);
        const TAgeFilter f = GetAgeFilter(c.mode, c.count, c.date, c.today);
        EXPECT_EQ(f.AgeText, QString::fromUtf16(c.text));
        EXPECT_EQ(f.AgeType, c.type);
        if (c.utcZone) {
            const quint32 t = Utc(berlin ? c.berlinZone : c.utcZone);
            EXPECT_EQ(f.Threshold, t);
            // The file times of the scans are UTC seconds: the threshold's own second is the
            // boundary of every type.
            if (t > 0) {
                EXPECT_EQ(MatchesAge(f.AgeType, t - 1, f.Threshold), c.type == atOlder);
                EXPECT_EQ(MatchesAge(f.AgeType, t, f.Threshold), c.type != atOlder);
                EXPECT_EQ(MatchesAge(f.AgeType, t + 86399, f.Threshold), c.type != atOlder);
                EXPECT_EQ(MatchesAge(f.AgeType, t + 86400, f.Threshold), c.type == atSince);
            }
        } else {
            // Everything passes, also a time beyond the threshold.
            for (quint32 t : {0u, f.Threshold, f.Threshold + 1, 0xFFFFFFFFu})
                EXPECT_TRUE(MatchesAge(f.AgeType, t, f.Threshold));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AgeFilter, AgeFilterZones, ::testing::Values("UTC", "Europe/Berlin"));

TEST(AgeFilterTest, MatchesAgeComparesUnsigned32Bit)
{
    struct Case
    {
        int type;
        quint32 file, threshold;
        bool match;
    };
    constexpr quint32 top = std::numeric_limits<quint32>::max();
    const Case cases[] = {
        // Times past 2038 are large, not negative.
        {atOlder, 0x80000000u, 0x7FFFFFFFu, false},
        {atSince, 0x80000000u, 0x7FFFFFFFu, true},
        {atOlder, 0, 0, false},
        {atSince, 0, 0, true},
        // The day's end does not wrap round at the top of the range.
        {atDay, top, top - 10, true},
        {atDay, 5, top - 10, false},
        {atDay, top - 11, top - 10, false},
        {4, 100, 50, false},
        {-1, 100, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << ' ' << c.file << ' ' << c.threshold);
        EXPECT_EQ(MatchesAge(c.type, c.file, c.threshold), c.match);
    }
}

TEST(AgeFilterTest, LocalTimesOutsideTheRangeAreClamped)
{
    const TZoneScope zone("Europe/Berlin");
    EXPECT_EQ(LocalDateTimeToUnix(Wall(1960, 1, 1)), 0u);
    EXPECT_EQ(LocalDateTimeToUnix(Wall(2200, 1, 1)), std::numeric_limits<quint32>::max());
    EXPECT_EQ(LocalDateTimeToUnix(std::numeric_limits<double>::quiet_NaN()), 0u);
    // Summer and winter: the offset of the day itself.
    EXPECT_EQ(LocalDateTimeToUnix(Wall(2024, 10, 27, 12)), Utc("2024-10-27T11:00:00Z"));
    EXPECT_EQ(LocalDateTimeToUnix(Wall(2024, 10, 26, 12)), Utc("2024-10-26T10:00:00Z"));
}

// ---- Version choice

struct TEntry
{
    TFileType type;
    const char16_t* name;
    TDateTime time;
    bool selected;
};

// The selection after the choice: one character per entry, '*' selected, '.' not.
QString SelectionAfterChoice(std::initializer_list<TEntry> entries)
{
    TFileTransferList list;
    for (const TEntry& e : entries)
        list.AddItem(QString::fromUtf16(e.name), e.type, u"src"_s, u"dst"_s, e.time, 0, 0, 0, 0,
                     false, false, false, e.selected);
    SelectNewestVersions(list);
    QString marks;
    for (int i = 0; i < list.Count(); ++i)
        marks += list.GetSelected(i) ? u'*' : u'.';
    return marks;
}

TEST(AgeFilterTest, SelectNewestVersionsKeepsTheNewestPerFolder)
{
    struct Case
    {
        const char* what;
        std::initializer_list<TEntry> entries;
        const char16_t* marks;
    };
    const Case cases[] = {
        {"a tie keeps the first one met",
         {{ftDir, u"d", 0, false},
          {ftZipName, u"1.zip", 0, false},
          {ftFile, u"x", 2, true},
          {ftZipName, u"2.zip", 0, false},
          {ftFile, u"x", 2, true}},
         u"..*.."},
        {"the newest wins against the one chosen so far, not the first one",
         {{ftDir, u"d", 0, false},
          {ftFile, u"x", 1, true},
          {ftFile, u"x", 3, true},
          {ftFile, u"x", 2, true}},
         u"..*."},
        {"names compare exactly; links count as files",
         {{ftDir, u"d", 0, false},
          {ftFile, u"A.txt", 1, false},
          {ftFile, u"a.txt", 2, false},
          {ftLink, u"a.txt", 3, false},
          {ftFile, u"A.txt", 0.5, true}},
         u".*.*."},
        {"each folder chooses on its own; entries before the first folder stay",
         {{ftRoot, u"r", 0, true},
          {ftFile, u"x", 1, true},
          {ftFile, u"x", 9, false},
          {ftDir, u"d", 0, true},
          {ftFile, u"x", 5, true},
          {ftDir, u"e", 0, false},
          {ftFile, u"x", 1, false},
          {ftError, u"x", 9, true},
          {ftNone, u"x", 9, false}},
         u"**.**.**."},
        {"an empty folder opens no group",
         {{ftDir, u"d", 0, false},
          {ftFile, u"x", 1, true},
          {ftEmpty, u"e", 0, false},
          {ftFile, u"x", 2, true}},
         u"...*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SelectionAfterChoice(c.entries), QString::fromUtf16(c.marks));
    }
}

} // namespace
} // namespace qv
