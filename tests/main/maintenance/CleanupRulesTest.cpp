// The selection rules of a cleanup: age limits and their texts in two time zones (the midnights
// from python's zoneinfo), the dates in the names of security copies and folders, the
// security-copy filters and folder masks of local and FTP destinations, the steps of the file
// tests, the descent into folders, the display names of gzip files (python's gzip) and zip
// archives (python's zipfile), the vanished-source test (also as an ordinary user), and the
// free-space restriction of a selection list.

#include "maintenance/CleanupRules.h"

#include "TestUtils.h"
#include "ZoneScope.h"
#include "main/restore/RestoreFixtures.h"

#include "base/BuConsts.h"
#include "maintenance/CleanupOptions.h"
#include "platform/DateTime.h"
#include "restore/FileTransferList.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

const char* const Zones[] = {"Europe/Berlin", "America/New_York"};

// The wildcard forms of a date and of a date with hours and minutes, written without trigraphs.
const QString DateMask = u"?\?\?\?-?\?-?\?"_s;
const QString FDateMask = DateMask + u"-?\?-?\?"_s;

TDateTime Day(int y, int m, int d)
{
    return TDateTime(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

TDateTime Day(const QDate& date)
{
    return Day(date.year(), date.month(), date.day());
}

// Local midnights of ISO days in Zone, in seconds since 1970 UTC, as python's zoneinfo has them.
QList<qint64> PythonMidnights(const char* zone, const QList<QDate>& days)
{
    QStringList args {u"-c"_s, uR"(
import datetime, sys, zoneinfo
tz = zoneinfo.ZoneInfo(sys.argv[1])
for d in sys.argv[2:]:
    print(int(datetime.datetime.fromisoformat(d).replace(tzinfo=tz).timestamp()))
)"_s,
                      QString::fromLatin1(zone)};
    for (const QDate& d : days)
        args << d.toString(Qt::ISODate) + u"T00:00:00"_s;
    const QByteArray out = test::RunTool(test::Python, args);
    QList<qint64> l;
    for (const QByteArray& line : out.trimmed().split('\n'))
        l << line.toLongLong();
    return l;
}

qint64 PythonMidnight(const char* zone, const QDate& day)
{
    const QList<qint64> l = PythonMidnights(zone, {day});
    return l.isEmpty() ? -1 : l.first();
}

// Security copies as a backup task names them: dated file copies and "$Bak" folders for the
// backups, "sync~" copies and "$Sync" folders for the synchronisation.
TCleanupOptions SecCopyOptions()
{
    TCleanupOptions o;
    o.AgeMode = 0;
    o.BakSec.Selection = {ssDirs, ssFiles};
    o.BakSec.DirPrefix = u"$Bak"_s;
    o.BakSec.FileSuffix = u"%bdate%"_s;
    o.SyncSec.Selection = {ssDirs, ssFiles};
    o.SyncSec.DirPrefix = u"$Sync"_s;
    o.SyncSec.FileSuffix = u"sync~"_s;
    o.BakSec.SetBDateSeparator();
    o.SyncSec.SetBDateSeparator();
    return o;
}

class CleanupRulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FOldDate = DispDateFormat;
        DispDateFormat = u"dd.MM.yy"_s;
    }
    void TearDown() override { DispDateFormat = FOldDate; }

    QString Path(const QString& name) const { return FDir.filePath(name); }

    QTemporaryDir FDir;
    QString FOldDate;
};

// --- limits

// Every age mode with its text, its limit at the local midnight of the right day (across the
// change to summer time and at the ends of months) and its comparison: a time equal to the
// limit is not older, one second earlier is.
TEST_F(CleanupRulesTest, AgeLimitsInTwoZones)
{
    struct TCase
    {
        int Mode;
        int Count;
        int Subject;
        QDate Today;
        QString Text;
        QDate Limit; // invalid: no comparison
        int Test;
    };
    const QDate april2(2024, 4, 2);
    const TCase cases[] = {
        {1, 3, coFiles, april2, u"Only files older than 3 days"_s, QDate(2024, 3, 30), agOlder},
        {1, 1, coFiles, april2, u"Only files older than 1 day"_s, QDate(2024, 4, 1), agOlder},
        {2, 2, coDirs, april2, u"Only root directories older than 2 weeks"_s, QDate(2024, 3, 19),
         agOlder},
        {3, 1, coFiles, QDate(2024, 3, 31), u"Only files older than 1 month"_s, QDate(2024, 2, 29),
         agOlder},
        {3, 13, coBakFiles, april2, u"Only files older than 13 months"_s, QDate(2023, 3, 2),
         agOlder},
        {4, 1, coFiles, QDate(2024, 2, 29), u"Only files older than 1 year"_s, QDate(2023, 2, 28),
         agOlder},
        {4, 2, coFiles, april2, u"Only files older than 2 years"_s, QDate(2022, 4, 2), agOlder},
        {5, 1, coFiles, april2, u"Only files older than 01.03.24"_s, QDate(2024, 3, 1), agOlder},
        {6, 1, coDirs, april2, u"Only root directories since 01.03.24"_s, QDate(2024, 3, 1),
         agSince},
        {0, 1, coFiles, april2, u"All files"_s, QDate(), agNone},
        {0, 1, coDirs, april2, u"All files"_s, QDate(), agNone},
        {7, 1, coFiles, april2, u"All files"_s, QDate(), agNone},
    };
    for (const char* zone : Zones) {
        SCOPED_TRACE(zone);
        const test::TZoneScope scope(zone);
        QList<QDate> days;
        for (const TCase& c : cases)
            if (c.Limit.isValid())
                days << c.Limit;
        const QList<qint64> midnights = PythonMidnights(zone, days);
        ASSERT_EQ(midnights.size(), days.size());
        int next = 0;
        for (const TCase& c : cases) {
            SCOPED_TRACE(Str(c.Text));
            TCleanupOptions o;
            o.AgeMode = c.Mode;
            o.TimeCount = c.Count;
            o.Subject = c.Subject;
            // A time of day in the chosen date counts as that date at 0:00.
            o.Date = Day(2024, 3, 1) + 0.75;
            const TCleanupRules rules(o, false, Day(c.Today) + 0.5);
            EXPECT_EQ(rules.Age.Text, c.Text);
            EXPECT_EQ(rules.Age.Test, c.Test);
            if (!c.Limit.isValid()) {
                EXPECT_TRUE(rules.AgeHolds(0));
                EXPECT_TRUE(rules.AgeHolds(std::numeric_limits<quint32>::max()));
                continue;
            }
            const qint64 limit = midnights[next++];
            EXPECT_EQ(qint64(rules.Age.Limit), limit);
            const bool older = c.Test == agOlder;
            EXPECT_EQ(rules.AgeHolds(quint32(limit)), !older);
            EXPECT_EQ(rules.AgeHolds(quint32(limit - 1)), older);
        }
    }
}

TEST_F(CleanupRulesTest, SecurityCopyAgeLimitInTwoZones)
{
    struct TCase
    {
        int Unit;
        int Count;
        QDate Limit;
    };
    const TCase cases[] = {
        {suWeeks, 2, QDate(2024, 3, 17)},
        {suMonths, 1, QDate(2024, 2, 29)},
        {suMonths, 6, QDate(2023, 9, 30)},
        {suYears, 1, QDate(2023, 3, 31)},
    };
    for (const char* zone : Zones) {
        SCOPED_TRACE(zone);
        const test::TZoneScope scope(zone);
        for (const TCase& c : cases) {
            SCOPED_TRACE(Str(c.Limit.toString(Qt::ISODate)));
            TCleanupOptions o;
            o.SecUnit = c.Unit;
            o.SecCount = c.Count;
            EXPECT_EQ(qint64(GetSecCopyAgeLimit(o, Day(2024, 3, 31) + 0.9)),
                      PythonMidnight(zone, c.Limit));
        }
    }
}

// --- dates in names

TEST_F(CleanupRulesTest, MaskDigitsFrom)
{
    struct TCase
    {
        QString S;
        int From;
        QString Masked;
    };
    const TCase cases[] = {
        {u"a1b22.2024"_s, 0, u"a?b??.????"_s},  {u"a1b22.2024"_s, 1, u"a?b??.????"_s},
        {u"a1b22.2024"_s, -5, u"a?b??.????"_s}, {u"a1b22.2024"_s, 4, u"a1b??.????"_s},
        {u"a1b22.2024"_s, 10, u"a1b22.202?"_s}, {u"a1b22.2024"_s, 11, u"a1b22.2024"_s},
        {u"a1b22.2024"_s, 99, u"a1b22.2024"_s}, {QString(), 1, QString()},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MaskDigitsFrom(c.S, c.From), c.Masked) << Str(c.S) << " from " << c.From;
}

// The date of a copy stands after a '.', or ends the name, or is followed by the time with the
// separator of the suffix; digits before the fixed part of the suffix are no date of the copy.
// The limits are local midnights, in both zones.
TEST_F(CleanupRulesTest, DatesOfSecurityCopyFiles)
{
    struct TCase
    {
        QString Suffix;
        QString Name;
        QDate Limit;
        bool Expired;
    };
    const QDate march2(2024, 3, 2);
    const QDate march1(2024, 3, 1);
    const TCase cases[] = {
        {u"%bdate%"_s, u"report.txt.2024-03-01"_s, march2, true},
        {u"%bdate%"_s, u"report.txt.2024-03-01"_s, march1, false},
        {u"%bdate%"_s, u"a.2024-03-01"_s, march2, true},
        {u"%bdate%"_s, u"a.2024-03-01x"_s, march2, false},
        {u"%bdate%"_s, u"a.2024-03-01.txt"_s, march2, true},
        {u"%BDATE%"_s, u"a.2024-03-01.txt"_s, march2, true},
        {u"%bdate%"_s, u"a.2024-02-30.txt"_s, march2, false},
        {u"%bdate%"_s, u"a.txt"_s, march2, false},
        {u"%bdate%_%btime%"_s, u"a.txt.2024-03-01_10-20-30.bak"_s, march2, true},
        {u"%bdate%_%btime%"_s, u"a.txt.2024-03-01_10-20-30.bak"_s, march1, false},
        // Without the '_' of its suffix the time does not belong to the date.
        {u"%bdate%"_s, u"a.txt.2024-03-01_10-20-30.bak"_s, march2, false},
        {u"%bdate%-%btime%"_s, u"a.txt.2024-03-01-10-20-30.bak"_s, march2, true},
        // The old date in the original name comes before the fixed part "v".
        {u"v%bdate%"_s, u"log.2023-01-01.txt.v2024-03-05"_s, march2, false},
        {u"v%bdate%"_s, u"log.2023-01-01.txt.v2024-03-01"_s, march2, true},
        // Without "%bdate%" a suffix gives no date.
        {u"old"_s, u"a.2024-03-01.txt"_s, march2, false},
    };
    for (const char* zone : Zones) {
        SCOPED_TRACE(zone);
        const test::TZoneScope scope(zone);
        const quint32 limits[2]
            = {quint32(PythonMidnight(zone, march1)), quint32(PythonMidnight(zone, march2))};
        for (const TCase& c : cases) {
            SCOPED_TRACE(Str(c.Suffix + u' ' + c.Name));
            TSecSettings bak;
            bak.Selection = {ssFiles};
            bak.FileSuffix = c.Suffix;
            bak.SetBDateSeparator();
            const quint32 limit = limits[c.Limit == march2 ? 1 : 0];
            EXPECT_EQ(IsSecCopyFileExpired(bak, TSecSettings(), c.Name, limit), c.Expired);
            // The same settings for the synchronisation are asked when the backup's give no
            // date.
            EXPECT_EQ(IsSecCopyFileExpired(TSecSettings(), bak, c.Name, limit), c.Expired);
            // A limit one second later takes a copy of that day's midnight.
            EXPECT_EQ(IsSecCopyFileExpired(bak, TSecSettings(), u"x.2024-03-01"_s, limits[0]),
                      false);
            EXPECT_EQ(IsSecCopyFileExpired(bak, TSecSettings(), u"x.2024-03-01"_s, limits[0] + 1),
                      c.Suffix.contains(u"%bdate%"_s, Qt::CaseInsensitive));
        }
        // Settings without file copies take no part.
        TSecSettings dirsOnly;
        dirsOnly.Selection = {ssDirs};
        dirsOnly.FileSuffix = u"%bdate%"_s;
        EXPECT_FALSE(IsSecCopyFileExpired(dirsOnly, dirsOnly, u"a.2024-03-01"_s, limits[1]));
    }
}

TEST_F(CleanupRulesTest, DatesOfSecurityCopyFolders)
{
    for (const char* zone : Zones) {
        SCOPED_TRACE(zone);
        const test::TZoneScope scope(zone);
        const quint32 limit = quint32(PythonMidnight(zone, QDate(2024, 3, 2)));
        EXPECT_TRUE(IsSecCopyDirExpired(u"$Bak 2024-03-01"_s, limit));
        EXPECT_TRUE(IsSecCopyDirExpired(u"2024-03-01 12"_s, limit));
        EXPECT_FALSE(IsSecCopyDirExpired(u"$Bak 2024-03-02"_s, limit));
        EXPECT_FALSE(IsSecCopyDirExpired(u"$Bak 2024-03-02"_s, limit - 1));
        EXPECT_TRUE(IsSecCopyDirExpired(u"$Bak 2024-03-02"_s, limit + 1));
        EXPECT_FALSE(IsSecCopyDirExpired(u"$Bak 2024-02-30"_s, limit));
        EXPECT_FALSE(IsSecCopyDirExpired(u"$Bak"_s, limit));
        EXPECT_FALSE(IsSecCopyDirExpired(u"20240301"_s, limit));
    }
}

// --- the values of a run

TEST_F(CleanupRulesTest, SecurityCopyFiltersAndFolderMasks)
{
    struct TCase
    {
        int Subject;
        bool Ftp;
        TFilterMode Mode;
        QString BakMask;
    };
    const TCase cases[] = {
        {coFiles, false, fmExclude, u"$Bak*"_s},    {coDirs, false, fmInclude, u"$Bak*"_s},
        {coBakFiles, false, fmInclude, u"$Bak*"_s}, {coFiles, true, fmOff, QString()},
        {coDirs, true, fmOff, QString()},           {coBakFiles, true, fmInclude, u"$Bak*"_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Subject * 10 + int(c.Ftp));
        TCleanupOptions o = SecCopyOptions();
        o.Subject = c.Subject;
        // A list of suffixes, a numbered history copy and an empty part.
        o.BakSec.FileSuffix = u"%BDate%;old#3;;%fdate%"_s;
        o.BakSec.DirPrefix = u"$Bak%bdate%"_s;
        const TCleanupRules rules(o, c.Ftp, Day(2024, 4, 2));
        EXPECT_EQ(rules.BakFilter.Mode(), c.Mode);
        EXPECT_EQ(rules.SyncFilter.Mode(), c.Mode);
        EXPECT_EQ(rules.BakDirMask, c.BakMask.isEmpty() ? QString() : u"$Bak"_s + DateMask + u'*');
        EXPECT_EQ(rules.SyncDirMask, c.BakMask.isEmpty() ? QString() : u"$Sync*"_s);
        if (c.Mode == fmOff)
            continue;
        EXPECT_EQ(rules.BakFilter.Filter(),
                  u"*."_s + DateMask + u"*|*.old*|*."_s + FDateMask + u'*');
        EXPECT_EQ(rules.SyncFilter.Filter(), u"*.sync~*"_s);
        // Which names the filter takes for security copies.
        const bool include = c.Mode == fmInclude;
        EXPECT_EQ(rules.BakFilter.MatchesFilter(u"a.txt.2024-03-01"_s), include);
        EXPECT_EQ(rules.BakFilter.MatchesFilter(u"a.txt.old2"_s), include);
        EXPECT_EQ(rules.BakFilter.MatchesFilter(u"a.txt.2024-03-01-10-20.doc"_s), include);
        EXPECT_EQ(rules.BakFilter.MatchesFilter(u"a.txt"_s), !include);
        EXPECT_EQ(rules.BakFilter.MatchesFilter(u"noext"_s), !include);
    }

    // Without file copies, or without a suffix, the filters are off; without folder copies or a
    // prefix the masks are empty and match nothing.
    TCleanupOptions o = SecCopyOptions();
    o.BakSec.Selection = {ssDirs};
    o.SyncSec.Selection = {ssFiles};
    o.SyncSec.FileSuffix.clear();
    const TCleanupRules rules(o, false, Day(2024, 4, 2));
    EXPECT_EQ(rules.BakFilter.Mode(), fmOff);
    EXPECT_EQ(rules.SyncFilter.Mode(), fmOff);
    EXPECT_EQ(rules.BakDirMask, u"$Bak*"_s);
    EXPECT_TRUE(rules.SyncDirMask.isEmpty());
    EXPECT_EQ(rules.Descend(fkOrdinary, QString(), false).Kind, fkOrdinary);
}

TEST_F(CleanupRulesTest, TypesAndTheirText)
{
    struct TCase
    {
        int Types;
        QString List;
        QString Text;
        QString Selected; // names of a.TXT, b.doc, c.pdf, d, e.txt.gz that pass
    };
    const TCase cases[] = {
        {ctInclude, u"txt,doc"_s, u"of type \"txt,doc\""_s, u"a.TXT b.doc"_s},
        {ctInclude, u" txt  doc ,"_s, u"of type \" txt  doc ,\""_s, u"a.TXT b.doc"_s},
        {ctInclude, u".TXT, gz"_s, u"of type \".TXT, gz\""_s, u"a.TXT e.txt.gz"_s},
        {ctExclude, u"txt, doc"_s, u"except for types \"txt, doc\""_s, u"c.pdf d e.txt.gz"_s},
        {ctExclude, QString(), u"except for types \"\""_s, u"a.TXT b.doc c.pdf d e.txt.gz"_s},
        {ctInclude, QString(), u"of type \"\""_s, QString()},
        {ctAll, u"txt"_s, u"all"_s, u"a.TXT b.doc c.pdf d e.txt.gz"_s},
        {7, u"txt"_s, u"all"_s, u"a.TXT b.doc c.pdf d e.txt.gz"_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Str(c.List));
        TCleanupOptions o;
        o.AgeMode = 0;
        o.Types = c.Types;
        o.TypeList = c.List;
        const TCleanupRules rules(o, false, Day(2024, 4, 2));
        EXPECT_EQ(rules.TypeText, c.Text);
        QStringList selected;
        for (const QString& name : {u"a.TXT"_s, u"b.doc"_s, u"c.pdf"_s, u"d"_s, u"e.txt.gz"_s}) {
            if (rules.LocalFileSelected(fkOrdinary, name, name, 0, QString(), QString()))
                selected << name;
        }
        EXPECT_EQ(selected.join(u' '), c.Selected);
    }
}

// A filter that is refused makes the task invalid: it would match everything.
TEST_F(CleanupRulesTest, RefusedNameFilter)
{
    struct TCase
    {
        bool Regular;
        QString Filter;
        bool Refused;
    };
    const TCase cases[] = {
        {true, u"(["_s, true},      {false, u"a[|b"_s, true},  {false, u"*.tmp|*.bak"_s, false},
        {true, u"^tmp.*"_s, false}, {false, QString(), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Str(c.Filter));
        TCleanupOptions o;
        o.FilterRegular = c.Regular;
        o.FilterMode = fmInclude;
        o.Filter = c.Filter;
        const TCleanupRules rules(o, false, Day(2024, 4, 2));
        EXPECT_EQ(!rules.FilterError.isEmpty(), c.Refused) << Str(rules.FilterError);
    }
}

// --- the file tests

// The security-copy step on the real name, the name filter on the display name, the age, and
// the expiry of security copies, in the order of the folder kinds.
TEST_F(CleanupRulesTest, LocalFileTest)
{
    const QString copy = u"a.txt.2024-03-01"_s;
    const QString sync = u"a.txt.sync~"_s;
    const QString plain = u"a.txt"_s;
    struct TCase
    {
        int Subject;
        bool FileCopies; // the suffixes are set up
        int Kind;
        QString Name;
        bool Selected;
    };
    const TCase cases[] = {
        {coFiles, true, fkOrdinary, plain, true},
        {coFiles, true, fkOrdinary, copy, false},
        {coFiles, true, fkOrdinary, sync, false},
        {coFiles, true, fkExpired, copy, true},
        {coBakFiles, true, fkOrdinary, plain, false},
        {coBakFiles, true, fkOrdinary, copy, true},
        {coBakFiles, true, fkOrdinary, sync, true},
        {coBakFiles, true, fkBakCopies, plain, false},
        {coBakFiles, true, fkBakCopies, copy, true},
        {coBakFiles, true, fkBakCopies, sync, false},
        {coBakFiles, true, fkSyncCopies, sync, true},
        {coBakFiles, true, fkSyncCopies, copy, false},
        {coBakFiles, true, fkExpired, plain, true},
        {coFiles, false, fkOrdinary, copy, true},
        {coFiles, false, fkBakCopies, plain, false},
        {coBakFiles, false, fkOrdinary, copy, false},
        {coBakFiles, false, fkBakCopies, plain, true},
        {coBakFiles, false, fkSyncCopies, plain, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(
            Str(u"%1 %2 %3 "_s.arg(c.Subject).arg(int(c.FileCopies)).arg(c.Kind) + c.Name));
        TCleanupOptions o = SecCopyOptions();
        o.Subject = c.Subject;
        if (!c.FileCopies) {
            o.BakSec.Selection = {ssDirs};
            o.SyncSec.Selection = {ssDirs};
        }
        const TCleanupRules rules(o, false, Day(2024, 4, 2));
        EXPECT_EQ(rules.LocalFileSelected(c.Kind, c.Name, c.Name, 0, QString(), QString()),
                  c.Selected);
    }

    for (const char* zone : Zones) {
        SCOPED_TRACE(zone);
        const test::TZoneScope scope(zone);
        TCleanupOptions o = SecCopyOptions();
        o.AgeMode = 5;
        o.Date = Day(2024, 3, 10);
        o.FilterMode = fmExclude;
        o.Filter = u"*.tmp"_s;
        const TCleanupRules rules(o, false, Day(2024, 4, 2));
        const quint32 limit = quint32(PythonMidnight(zone, QDate(2024, 3, 10)));
        EXPECT_TRUE(rules.LocalFileSelected(fkOrdinary, plain, plain, limit - 1, {}, {}));
        EXPECT_FALSE(rules.LocalFileSelected(fkOrdinary, plain, plain, limit, {}, {}));
        // The name filter looks at the display name, the security-copy step at the real one.
        EXPECT_FALSE(rules.LocalFileSelected(fkOrdinary, u"x.gz"_s, u"x.tmp"_s, 0, {}, {}));
        EXPECT_TRUE(rules.LocalFileSelected(fkOrdinary, u"x.tmp.gz"_s, u"x.gz"_s, 0, {}, {}));
        EXPECT_FALSE(rules.LocalFileSelected(fkOrdinary, copy + u".gz"_s, plain, 0, {}, {}));
        // Everything in an expired folder goes, whatever its age or name.
        EXPECT_TRUE(rules.LocalFileSelected(fkExpired, u"x.tmp"_s, u"x.tmp"_s, limit, {}, {}));
    }

    // Security copies by the date in their names.
    for (const char* zone : Zones) {
        SCOPED_TRACE(zone);
        const test::TZoneScope scope(zone);
        TCleanupOptions o = SecCopyOptions();
        o.Subject = coBakFiles;
        o.SecAge = true;
        o.SecUnit = suWeeks;
        o.SecCount = 2;
        // Today less two weeks: 2024-03-02.
        const TCleanupRules rules(o, false, Day(2024, 3, 16));
        EXPECT_TRUE(rules.LocalFileSelected(fkOrdinary, copy, copy, 0, {}, {}));
        const QString recent = u"a.txt.2024-03-02"_s;
        EXPECT_FALSE(rules.LocalFileSelected(fkOrdinary, recent, recent, 0, {}, {}));
        // A "sync~" copy carries no date and is kept.
        EXPECT_FALSE(rules.LocalFileSelected(fkOrdinary, sync, sync, 0, {}, {}));
    }
}

// --- the descent

TEST_F(CleanupRulesTest, DescentIntoFolders)
{
    struct TCase
    {
        int Subject;
        bool SecAge;
        bool Ftp;
        int Kind;
        QString Name;
        int NewKind;
        bool Scan;
    };
    const TCase cases[] = {
        // In files mode a local destination keeps the security-copy folders; a server, where the
        // masks are not built in files mode, enters them like any other.
        {coFiles, false, false, fkOrdinary, u"$Bak"_s, fkBakCopies, false},
        {coFiles, false, false, fkOrdinary, u"$sync 2024"_s, fkSyncCopies, false},
        {coFiles, false, false, fkOrdinary, u"docs"_s, fkOrdinary, true},
        {coFiles, false, true, fkOrdinary, u"$Bak"_s, fkOrdinary, true},
        {coFiles, true, false, fkOrdinary, u"$Bak 2024-03-01"_s, fkBakCopies, false},
        {coFiles, false, false, fkBakCopies, u"sub"_s, fkBakCopies, true},
        {coBakFiles, false, false, fkOrdinary, u"$Bak"_s, fkBakCopies, true},
        {coBakFiles, false, true, fkOrdinary, u"$Sync"_s, fkSyncCopies, true},
        {coBakFiles, false, false, fkOrdinary, u"$Bak 2024-03-01"_s, fkBakCopies, true},
        {coBakFiles, true, false, fkOrdinary, u"$Bak 2024-03-01"_s, fkExpired, true},
        {coBakFiles, true, true, fkOrdinary, u"$Sync 2024-03-01"_s, fkExpired, true},
        {coBakFiles, true, false, fkOrdinary, u"$Bak 2024-03-02"_s, fkBakCopies, true},
        {coBakFiles, true, false, fkOrdinary, u"docs 2024-03-01"_s, fkOrdinary, true},
        {coBakFiles, true, false, fkSyncCopies, u"2024-03-01"_s, fkExpired, true},
        {coBakFiles, true, false, fkBakCopies, u"2024-03-01"_s, fkBakCopies, true},
        {coBakFiles, false, false, fkSyncCopies, u"2024-03-01"_s, fkSyncCopies, true},
        {coBakFiles, true, true, fkExpired, u"sub"_s, fkExpired, true},
    };
    for (const char* zone : Zones) {
        SCOPED_TRACE(zone);
        const test::TZoneScope scope(zone);
        for (const TCase& c : cases) {
            SCOPED_TRACE(
                Str(u"%1 %2 %3 %4 "_s.arg(c.Subject).arg(int(c.SecAge)).arg(int(c.Ftp)).arg(c.Kind)
                    + c.Name));
            TCleanupOptions o = SecCopyOptions();
            o.Subject = c.Subject;
            o.SecAge = c.SecAge;
            o.SecUnit = suWeeks;
            o.SecCount = 2;
            const TCleanupRules rules(o, c.Ftp, Day(2024, 3, 16));
            const TCleanupRules::TDescent d = rules.Descend(c.Kind, c.Name, c.Ftp);
            EXPECT_EQ(d.Kind, c.NewKind);
            EXPECT_EQ(d.Scan, c.Scan);
        }
    }
}

// --- display names

TEST_F(CleanupRulesTest, LocalDisplayNames)
{
    // A gzip file with the name python stores, one whose content is no gzip, zips with one
    // flagged entry (one of them with steps in its stored name), with one unflagged entry and
    // with two flagged entries, an ".enc" file.
    const QString gz = Path(u"data.gz"_s);
    test::RunTool(test::Python,
                  {u"-c"_s, uR"(
import gzip, sys
with open(sys.argv[1], 'wb') as f:
    with gzip.GzipFile(filename=sys.argv[2], mode='wb', fileobj=f, mtime=1700000000) as g:
        g.write(b'some text')
)"_s,
                   gz, u"original.doc"_s});
    const QString datedGz = Path(u"report.txt.2024-03-01.gz"_s);
    ASSERT_TRUE(QFile::copy(gz, datedGz));
    const QString gze = Path(u"secret.gze"_s);
    ASSERT_TRUE(QFile::copy(gz, gze));
    const QString broken = test::WriteFixture(Path(u"broken.gz"_s), "not compressed");
    const QString single = Path(u"single.zip"_s);
    test::PyZip(single, {{u"inner.txt"_s, "x"}}, true);
    const QString stepped = Path(u"stepped.zip"_s);
    test::PyZip(stepped, {{u"../up/inner.pdf"_s, "x"}}, true);
    const QString unflagged = Path(u"one.zip"_s);
    test::PyZip(unflagged, {{u"inner.txt"_s, "x"}});
    const QString two = Path(u"two.zip"_s);
    test::PyZip(two, {{u"a.txt"_s, "x"}, {u"b.txt"_s, "y"}}, true);
    const QString enc = test::WriteFixture(Path(u"doc.pdf.enc"_s), "NVE");

    struct TCase
    {
        QString Path;
        int Subject;
        bool Unpack;
        bool HasCrypt;
        QString Name;
        bool Compressed;
        bool Zip;
    };
    const TCase cases[] = {
        {gz, coFiles, true, true, u"original.doc"_s, true, false},
        {gze, coFiles, true, true, u"original.doc"_s, true, false},
        {gz, coFiles, false, true, u"data.gz"_s, false, false},
        {datedGz, coBakFiles, true, true, u"report.txt.2024-03-01"_s, true, false},
        {broken, coFiles, true, true, u"broken.gz"_s, false, false},
        {single, coFiles, true, true, u"inner.txt"_s, true, true},
        {single, coBakFiles, true, true, u"single"_s, true, true},
        {single, coFiles, false, true, u"single.zip"_s, false, false},
        {stepped, coFiles, true, true, u"inner.pdf"_s, true, true},
        {unflagged, coFiles, true, true, u"one.zip"_s, false, false},
        {two, coFiles, true, true, u"two.zip"_s, false, false},
        {enc, coFiles, true, true, u"doc.pdf"_s, false, false},
        {enc, coFiles, true, false, u"doc.pdf.enc"_s, false, false},
        {Path(u"gone.gz"_s), coFiles, true, true, u"gone.gz"_s, false, false},
    };
    for (const TCase& c : cases) {
        const QString fileName = c.Path.mid(c.Path.lastIndexOf(u'/') + 1);
        SCOPED_TRACE(Str(fileName + u' ' + QString::number(c.Subject)));
        TCleanupOptions o;
        o.Subject = c.Subject;
        o.Unpack = c.Unpack;
        o.HasCrypt = c.HasCrypt;
        const TCleanupRules rules(o, false, Day(2024, 4, 2));
        const TCleanupName n = rules.LocalDisplayName(c.Path, fileName);
        EXPECT_EQ(n.Name, c.Name);
        EXPECT_EQ(n.Compressed, c.Compressed);
        EXPECT_EQ(n.ZipCompressed, c.Zip);
    }

    // The single-file zip is type-tested under the name of the file inside.
    TCleanupOptions o;
    o.AgeMode = 0;
    o.Types = ctInclude;
    o.TypeList = u"txt"_s;
    const TCleanupRules rules(o, false, Day(2024, 4, 2));
    for (const QString& path : {single, two}) {
        const QString fileName = path.mid(path.lastIndexOf(u'/') + 1);
        const TCleanupName n = rules.LocalDisplayName(path, fileName);
        EXPECT_EQ(rules.LocalFileSelected(fkOrdinary, fileName, n.Name, 0, {}, {}), path == single);
    }
}

// --- the vanished source

TEST_F(CleanupRulesTest, SourceMissing)
{
    const QString sync = Path(u"sync"_s);
    test::WriteFixture(sync + u"/docs/a.txt"_s, "a");
    test::WriteFixture(sync + u"/file"_s, "f");
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(sync + u"/docs/dangling"_s).constData()), 0);

    EXPECT_FALSE(IsSourceMissing(sync, u"docs"_s, u"a.txt"_s));
    EXPECT_FALSE(IsSourceMissing(sync + u'/', u"docs/"_s, u"a.txt"_s));
    EXPECT_FALSE(IsSourceMissing(sync + u"/docs"_s, QString(), u"a.txt"_s));
    EXPECT_TRUE(IsSourceMissing(sync, u"docs"_s, u"A.txt"_s));
    EXPECT_TRUE(IsSourceMissing(sync, u"docs"_s, u"b.txt"_s));
    EXPECT_TRUE(IsSourceMissing(sync, u"gone"_s, u"a.txt"_s));
    // A file where the folder was: no such folder.
    EXPECT_TRUE(IsSourceMissing(sync, u"file"_s, u"a.txt"_s));
    // A link is a source of its own, wherever it points.
    EXPECT_FALSE(IsSourceMissing(sync, u"docs"_s, u"dangling"_s));
    // Without a folder to look in nothing counts as gone.
    EXPECT_FALSE(IsSourceMissing(QString(), u"docs"_s, u"b.txt"_s));
    EXPECT_FALSE(IsSourceMissing(u"relative"_s, QString(), u"b.txt"_s));

    // The file test asks for the source of the display name in the folder's sync folder.
    TCleanupOptions o;
    o.AgeMode = 0;
    o.Sync = csSelect;
    const TCleanupRules rules(o, false, Day(2024, 4, 2));
    EXPECT_FALSE(
        rules.LocalFileSelected(fkOrdinary, u"a.txt.gz"_s, u"a.txt"_s, 0, sync, u"docs"_s));
    EXPECT_TRUE(rules.LocalFileSelected(fkOrdinary, u"b.txt.gz"_s, u"b.txt"_s, 0, sync, u"docs"_s));
}

// A source in a folder the user may not read may well be there: its backup stays.
TEST_F(CleanupRulesTest, SourceInUnreadableFolderIsNotMissing)
{
    if (test::RanAsNobody())
        return;
    const QString sync = Path(u"sync"_s);
    test::WriteFixture(sync + u"/locked/a.txt"_s, "a");
    const QByteArray locked = QFile::encodeName(sync + u"/locked"_s);
    ASSERT_EQ(::chmod(locked.constData(), 0), 0);
    const bool present = IsSourceMissing(sync, u"locked"_s, u"a.txt"_s);
    const bool unknown = IsSourceMissing(sync, u"locked"_s, u"b.txt"_s);
    const bool deeper = IsSourceMissing(sync, u"locked/sub"_s, u"a.txt"_s);
    ::chmod(locked.constData(), 0755);
    EXPECT_FALSE(present);
    EXPECT_FALSE(unknown);
    EXPECT_FALSE(deeper);
    EXPECT_TRUE(IsSourceMissing(sync, u"locked"_s, u"b.txt"_s));
}

// --- FTP

TEST_F(CleanupRulesTest, FtpFileTest)
{
    const QString sync = Path(u"sync"_s);
    test::WriteFixture(sync + u"/kept.zip"_s, "z");
    test::WriteFixture(sync + u"/plain"_s, "p");
    test::WriteFixture(sync + u"/report.pdf"_s, "r");

    struct TCase
    {
        int Subject;
        int Sync;
        int Kind;
        QString Remote;
        bool Selected;
        QString Name;
        bool Compressed;
    };
    const TCase cases[] = {
        {coFiles, csNoSync, fkOrdinary, u"a.txt.gz"_s, true, u"a.txt"_s, true},
        {coFiles, csNoSync, fkOrdinary, u"a.txt.gze"_s, true, u"a.txt"_s, true},
        {coFiles, csNoSync, fkOrdinary, u"report.pdf.enc"_s, true, u"report.pdf"_s, false},
        {coFiles, csNoSync, fkOrdinary, u"x.log"_s, false, u"x.log"_s, false},
        // Security copies count only when they are what is deleted.
        {coFiles, csNoSync, fkOrdinary, u"a.txt.2024-03-01"_s, true, u"a.txt.2024-03-01"_s, false},
        {coBakFiles, csNoSync, fkOrdinary, u"a.txt.2024-03-01"_s, true, u"a.txt.2024-03-01"_s,
         false},
        {coBakFiles, csNoSync, fkOrdinary, u"a.txt"_s, false, u"a.txt"_s, false},
        {coBakFiles, csNoSync, fkOrdinary, u"a.txt.sync~"_s, true, u"a.txt.sync~"_s, false},
        {coBakFiles, csNoSync, fkBakCopies, u"a.txt"_s, false, u"a.txt"_s, false},
        {coBakFiles, csNoSync, fkSyncCopies, u"a.txt.sync~.gz"_s, true, u"a.txt.sync~"_s, true},
        {coBakFiles, csNoSync, fkExpired, u"x.log"_s, true, u"x.log"_s, false},
        // The source decides; for a zip its own name gets the last word.
        {coFiles, csSelect, fkOrdinary, u"report.pdf.enc"_s, false, u"report.pdf"_s, false},
        {coFiles, csSelect, fkOrdinary, u"gone.txt.gz"_s, true, u"gone.txt"_s, true},
        {coFiles, csSelect, fkOrdinary, u"kept.zip"_s, false, u"kept.zip"_s, false},
        {coFiles, csSelect, fkOrdinary, u"plain.zip"_s, false, u"plain"_s, true},
        {coFiles, csSelect, fkOrdinary, u"gone.zip"_s, true, u"gone.zip"_s, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Str(u"%1 %2 %3 "_s.arg(c.Subject).arg(c.Sync).arg(c.Kind) + c.Remote));
        TCleanupOptions o = SecCopyOptions();
        o.Subject = c.Subject;
        o.Sync = c.Sync;
        o.FilterMode = fmExclude;
        o.Filter = u"*.log"_s;
        const TCleanupRules rules(o, true, Day(2024, 4, 2));
        const TCleanupRules::TFtpFile f = rules.FtpFileSelected(c.Kind, c.Remote, 0, sync);
        EXPECT_EQ(f.Selected, c.Selected);
        if (f.Selected || c.Kind == fkExpired) {
            EXPECT_EQ(f.Name, c.Name);
            EXPECT_EQ(f.Compressed, c.Compressed);
        }
    }

    // The age on the time given, in both zones.
    for (const char* zone : Zones) {
        SCOPED_TRACE(zone);
        const test::TZoneScope scope(zone);
        TCleanupOptions o;
        o.AgeMode = 1;
        o.TimeCount = 60;
        const TCleanupRules rules(o, true, Day(2024, 4, 2));
        const quint32 limit = quint32(PythonMidnight(zone, QDate(2024, 2, 2)));
        EXPECT_TRUE(rules.FtpFileSelected(fkOrdinary, u"a"_s, limit - 1, {}).Selected);
        EXPECT_FALSE(rules.FtpFileSelected(fkOrdinary, u"a"_s, limit, {}).Selected);
    }
}

// A backup that stored its names in lower case on the server still has its sources: they are
// found without regard to case, at every level below the sync folder, and only a name that is
// gone in every case is selected.
TEST_F(CleanupRulesTest, FtpSourcesOfNamesChangedInCase)
{
    const QString sync = Path(u"sync"_s);
    test::WriteFixture(sync + u"/Docs/Report.TXT"_s, "r");
    struct TCase
    {
        TTextChange CaseMode;
        QString Folder; // below the sync folder, as the server lists it
        QString Remote;
        bool Selected;
    };
    const TCase cases[] = {
        {tcLower, u"docs"_s, u"report.txt"_s, false},
        {tcLower, u"docs"_s, u"report.txt.gz"_s, false},
        {tcLower, u"docs"_s, u"gone.txt"_s, true},
        {tcLower, u"other"_s, u"report.txt"_s, true},
        {tcUpper, u"DOCS"_s, u"REPORT.TXT"_s, false},
        // Names the backup kept as they were are compared exactly.
        {tcNone, u"docs"_s, u"report.txt"_s, true},
        {tcNone, u"Docs"_s, u"Report.TXT"_s, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Str(c.Folder + u'/' + c.Remote));
        TCleanupOptions o;
        o.AgeMode = 0;
        o.Sync = csSelect;
        o.FtpPar.CaseMode = c.CaseMode;
        const TCleanupRules rules(o, true, Day(2024, 4, 2));
        EXPECT_EQ(rules.FtpFileSelected(fkOrdinary, c.Remote, 0, sync + u'/' + c.Folder).Selected,
                  c.Selected);
    }
}

TEST_F(CleanupRulesTest, RootDirectories)
{
    TCleanupOptions o;
    o.Subject = coDirs;
    o.AgeMode = 6;
    o.Date = Day(2024, 3, 1);
    o.FilterMode = fmInclude;
    o.Filter = u"week*"_s;
    const TCleanupRules rules(o, false, Day(2024, 4, 2));
    const quint32 limit = rules.Age.Limit;
    // The filter sees the name without its extension.
    EXPECT_TRUE(rules.RootDirSelected(u"week12"_s, limit));
    EXPECT_TRUE(rules.RootDirSelected(u"week12.old"_s, limit));
    EXPECT_FALSE(rules.RootDirSelected(u"week12"_s, limit - 1));
    EXPECT_FALSE(rules.RootDirSelected(u"month3"_s, limit));
    o.Filter = u"*.old"_s;
    const TCleanupRules byExt(o, false, Day(2024, 4, 2));
    EXPECT_FALSE(byExt.RootDirSelected(u"week12.old"_s, limit));
}

// --- the free-space restriction

class FreeSpaceTest : public ::testing::Test
{
protected:
    struct TFile
    {
        QString Name;
        int Minutes; // age order: the time stamp in minutes after a fixed day
        qint64 Size;
    };

    // A selection list as the local scan makes it: a root heading and a folder before the files,
    // the files not in age order.
    void Fill(const std::vector<TFile>& files)
    {
        List.Clear();
        List.AddItem(u"/backup/"_s, ftRoot, QString(), TDateTime(0), qint64(0), 0);
        List.AddItem(u"docs"_s, ftDir, u"/backup/docs"_s, TDateTime(0), qint64(0), 0);
        for (const TFile& f : files) {
            const int i = List.AddItem(f.Name, ftFile, u"/backup/docs/"_s + f.Name, QString(),
                                       Day(2024, 3, 1) + f.Minutes / 1440.0, 0x20, 7, f.Size * 2,
                                       f.Size, true, false, false, true);
            EXPECT_GE(i, 0);
        }
        List.AddItem(u"empty"_s, ftEmpty, u"/backup/empty"_s, TDateTime(0), qint64(0), 0);
    }

    QString Names() const
    {
        QStringList l;
        for (int i = 0; i < List.Count(); ++i)
            l << List.Strings(i);
        return l.join(u' ');
    }

    TFileTransferList List;
};

TEST_F(FreeSpaceTest, KeepsTheOldestFilesUpToTheSpace)
{
    // In age order: z0 (empty), a 100, z1 (empty), b 50, c 30, d 10.
    const std::vector<TFile> files = {
        {u"c"_s, 40, 30}, {u"z1"_s, 20, 0}, {u"a"_s, 10, 100},
        {u"d"_s, 50, 10}, {u"z0"_s, 5, 0},  {u"b"_s, 30, 50},
    };
    struct TCase
    {
        qint64 Space;
        QString Left;
    };
    const TCase cases[] = {
        // T = 0 keeps the oldest file with bytes and the empty ones before it.
        {0, u"/backup/ docs a z0 empty"_s},
        {-1, u"/backup/ docs a z0 empty"_s},
        {99, u"/backup/ docs a z0 empty"_s},
        // A total equal to T takes one more file.
        {100, u"/backup/ docs z1 a z0 b empty"_s},
        {149, u"/backup/ docs z1 a z0 b empty"_s},
        {150, u"/backup/ docs c z1 a z0 b empty"_s},
        {179, u"/backup/ docs c z1 a z0 b empty"_s},
        {180, u"/backup/ docs c z1 a d z0 b empty"_s},
        {1000000, u"/backup/ docs c z1 a d z0 b empty"_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Space);
        Fill(files);
        RestrictToFreeSpace(List, c.Space);
        EXPECT_EQ(Names(), c.Left);
    }

    // What stays keeps every field of its entry.
    Fill(files);
    RestrictToFreeSpace(List, 0);
    ASSERT_EQ(List.Count(), 5);
    const TFileTransferInfo& a = List.GetFileTransferInfo(2);
    EXPECT_EQ(a.FType, ftFile);
    EXPECT_EQ(a.FSource, u"/backup/docs/a"_s);
    EXPECT_EQ(a.FSize, 100);
    EXPECT_EQ(a.USize, 200);
    EXPECT_EQ(a.FAttr, 0x20);
    EXPECT_EQ(a.DirIndex, 7);
    EXPECT_TRUE(a.Compressed);
    EXPECT_TRUE(a.IsSelected);
    EXPECT_DOUBLE_EQ(a.FTimeStamp, Day(2024, 3, 1) + 10 / 1440.0);
    EXPECT_EQ(List.GetFileType(4), ftEmpty);
    EXPECT_EQ(List.GetFileTransferInfo(1).FSource, u"/backup/docs"_s);
}

TEST_F(FreeSpaceTest, EdgeLists)
{
    // No files: the headings and folders stay.
    Fill({});
    RestrictToFreeSpace(List, 0);
    EXPECT_EQ(Names(), u"/backup/ docs empty"_s);
    List.Clear();
    RestrictToFreeSpace(List, 0);
    EXPECT_EQ(List.Count(), 0);

    // Only empty files: all of them stay, the space is never reached.
    Fill({{u"x"_s, 1, 0}, {u"y"_s, 2, 0}});
    RestrictToFreeSpace(List, 0);
    EXPECT_EQ(Names(), u"/backup/ docs x y empty"_s);

    // Two files whose paths differ only in case are two files.
    Fill({{u"A.txt"_s, 20, 10}, {u"a.txt"_s, 10, 10}});
    RestrictToFreeSpace(List, 5);
    EXPECT_EQ(Names(), u"/backup/ docs a.txt empty"_s);
}

} // namespace
} // namespace qv
