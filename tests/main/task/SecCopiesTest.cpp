/*
 * Checks how the suffixes of security copies are stored, expanded, turned into masks and
 * recognised in file names. The fixture replaces the program-wide suffix settings and the
 * placeholder clock before each test and puts them back afterwards, because the functions under
 * test use both without being handed them. %bdate% and %btime% therefore come from the fixed
 * clock, while %fdate% comes from the file time a test passes in. The last two tests look at whole
 * settings records, filled with defaults or read from a task file.
 */
#include "task/SecCopies.h"

#include "base/Placeholders.h"
#include "files/ExtFileTools.h"

#include "TestUtils.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

class SecCopiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FOld = ProgramSettings.SecCopySettings;
        // The values are positional: "~" and "_" are the folder prefixes for backup and
        // synchronisation, "bak" and "sync" the suffixes that an empty suffix falls back to.
        ProgramSettings.SecCopySettings = {u"~"_s, u"_"_s, u"bak"_s, u"sync"_s};
        SetPlaceholderClock([] { return QDateTime(QDate(2024, 5, 1), QTime(13, 4, 5)); });
    }
    void TearDown() override
    {
        // Clock and settings are global, so values left behind would reach later tests in the same
        // process.
        SetPlaceholderClock({});
        ProgramSettings.SecCopySettings = FOld;
    }
    // 2023-12-24 08:09 as a file time without zone shift.
    static FILETIME FileTime()
    {
        return DateTimeToFileTime(
            DateTimeFromQDateTime(QDateTime(QDate(2023, 12, 24), QTime(8, 9))));
    }
    TQvSecCopySettings FOld;
};

TEST_F(SecCopiesTest, StoredBackupSuffixDecodesAndEncodes)
{
    struct Case
    {
        const char16_t* stored;
        const char16_t* suffix;
        int maxHist, minHist, age;
        // It is false where decoding drops something: "bak/8/5" decodes to a minimum of 1, which
        // would be encoded as "bak/8/1".
        bool roundTrip; // the stored form is the encoder's own
    };
    // The maximum follows "#", then come the age and the minimum, each behind a slash.
    // "bak-#3/4/2" thus gives "bak-#", maximum 3, age 4 and minimum 2. Without "#" the age is read
    // only when a second slash follows: "bak/8/1" gives 8, "bak/8" gives 0.
    const Case cases[] = {
        {u"bak-#3/4/2", u"bak-#", 3, 2, 4, true},  {u"bak/8/1", u"bak", 1, 1, 8, true},
        {u"bak/8/5", u"bak", 1, 1, 8, false}, // the minimum is not read without "#"
        {u"bak-#12", u"bak-#", 12, 1, 0, true},    {u"bak-#99/999/99", u"bak-#", 99, 99, 999, true},
        {u"bak", u"bak", 1, 1, 0, true},           {u"bak-#", u"bak-#", 1, 1, 0, true},
        {u"bak-#0/4/2", u"bak-#", 1, 1, 0, false}, // no digit 1 to 9: nothing more is read
        {u"bak-#3/x/y", u"bak-#", 3, 1, 0, false}, {u"bak-#3/4/", u"bak-#", 3, 1, 4, false},
        {u"bak/8", u"bak", 1, 1, 0, false},        {u"", u"", 1, 1, 0, true},
    };
    for (const Case& c : cases) {
        QString s = QString::fromUtf16(c.stored);
        // The start value -1 is no valid result, so an output that the decoder leaves unwritten
        // shows up.
        int maxHist = -1, minHist = -1, age = -1;
        DecodeBakSuffix(s, maxHist, minHist, age);
        SCOPED_TRACE(Str(QString::fromUtf16(c.stored)));
        EXPECT_EQ(s, QString::fromUtf16(c.suffix));
        EXPECT_EQ(maxHist, c.maxHist);
        EXPECT_EQ(minHist, c.minHist);
        EXPECT_EQ(age, c.age);
        if (c.roundTrip) {
            EXPECT_EQ(EncodeBakSuffix(s, maxHist, minHist, age), QString::fromUtf16(c.stored));
        }
    }
    // The values 1, 1 and 0 are the defaults and add nothing to the suffix. A minimum of 5 is
    // written even without "#", although decoding would not bring it back.
    EXPECT_EQ(EncodeBakSuffix(u"bak-#"_s, 1, 1, 0), u"bak-#"_s);
    EXPECT_EQ(EncodeBakSuffix(u"bak"_s, 1, 5, 3), u"bak/3/5"_s);
}

TEST_F(SecCopiesTest, BackupSuffixMasksAndFixedParts)
{
    const std::tuple<const char16_t*, const char16_t*, const char16_t*> cases[] = {
        // suffix, fixed part, mask
        {u"bak-%bdate%", u"bak-", u"bak-?\??\?-?\?-?\?"},
        {u".bak-%BDATE%", u".bak-", u".bak-?\??\?-?\?-?\?"},
        {u"bak-#", u"bak-", u"bak-#"},
        {u"#", u"", u"#"},
        {u"%fdate%_%btime%", u"", u"?\??\?-?\?-?\?-?\?-?\?_?\?-?\?-?\?"},
        {u"v%x%", u"v", u"v%x%"},
        {u"", u"", u""},
    };
    for (const auto& [suffix, fixed, mask] : cases) {
        EXPECT_EQ(FixedSuffixPart(QString::fromUtf16(suffix)), QString::fromUtf16(fixed));
        EXPECT_EQ(SuffixToMask(QString::fromUtf16(suffix)), QString::fromUtf16(mask));
    }
}

TEST_F(SecCopiesTest, BackupCopiesAreRecognisedAndStripped)
{
    // With the strip flag the last extension is set aside before the search, so "report.txt.bak"
    // has no suffix with it but has one without it. "bakery.txt" shows that the suffix must be a
    // part of its own after a dot, and "#" alone has no fixed part to look for. Case is ignored.
    const std::tuple<const char16_t*, const char16_t*, bool, bool, const char16_t*> cases[] = {
        // name, suffix, strip extension, has suffix, name without suffix
        {u"report.bak-2024-05-01.txt", u"bak-%bdate%", true, true, u"report.txt"},
        {u"report.BAK-2024-05-01.txt", u"bak-%bdate%", true, true, u"report.txt"},
        {u"report.bak-3.txt", u"bak-#", true, true, u"report.txt"},
        {u"report.txt.bak", u"bak", true, false, u"report.txt"},
        {u"report.txt.bak", u"bak", false, true, u"report.txt"},
        {u"report.txt", u"bak", false, false, u"report.txt"},
        {u"bakery.txt", u"bak", false, false, u"bakery.txt"},
        {u"a.1.txt", u"#", false, false, u"a.1.txt"},
    };
    for (const auto& [name, suffix, strip, has, stripped] : cases) {
        const QString n = QString::fromUtf16(name);
        const QString s = QString::fromUtf16(suffix);
        EXPECT_EQ(HasFixedSuffix(n, s, strip), has) << Str(n);
        if (has) {
            EXPECT_EQ(RemoveFixedSuffix(n, s), QString::fromUtf16(stripped)) << Str(n);
        }
    }
}

TEST_F(SecCopiesTest, SuffixesExpandWithTheRunClockAndTheFileTime)
{
    const FILETIME ft = FileTime();
    // An empty suffix falls back to the program-wide "bak". %fdate% stays as text in the folder
    // column, since ExpandBakDirSuffix gets no file time.
    const std::tuple<const char16_t*, const char16_t*, const char16_t*> cases[] = {
        // suffix, file suffix, folder suffix
        {u"bak", u"bak", u"bak"},
        {u"", u"bak", u"bak"},
        {u"bak-%bdate%", u"bak-2024-05-01", u"bak-2024-05-01"},
        {u"%BDate%_%btime%_%bdate%", u"2024-05-01_13-04-05_2024-05-01",
         u"2024-05-01_13-04-05_2024-05-01"},
        {u"old-%fdate%", u"old-2023-12-24-08-09", u"old-%fdate%"},
    };
    for (const auto& [suffix, file, dir] : cases) {
        EXPECT_EQ(ExpandBakFileSuffix(QString::fromUtf16(suffix), ft), QString::fromUtf16(file));
        EXPECT_EQ(ExpandBakDirSuffix(QString::fromUtf16(suffix)), QString::fromUtf16(dir));
    }
}

TEST_F(SecCopiesTest, DatesInNames)
{
    // The index counts from 1: in "~bak-2023-12-31" the year starts at character 6, and index 0 is
    // refused. The separator may also be "_", but the text must name a day that exists, so
    // 2023-02-30 fails while 2024-02-29 passes.
    const std::tuple<const char16_t*, int, bool, QDate> cases[] = {
        {u"~bak-2023-12-31", 6, true, QDate(2023, 12, 31)},
        {u"~bak-2023-02-30", 6, false, QDate()},
        {u"~bak-2024-02-29", 6, true, QDate(2024, 2, 29)},
        {u"~bak-2023_01_02", 6, true, QDate(2023, 1, 2)},
        {u"~bak-2023-1x-02", 6, false, QDate()},
        {u"~bak-2023-12", 6, false, QDate()},
        {u"2023-12-31", 1, true, QDate(2023, 12, 31)},
        {u"2023-12-31", 0, false, QDate()},
    };
    for (const auto& [name, index, ok, date] : cases) {
        // Both start at -1, so the zeros expected after a refusal must have been written by the
        // calls.
        TDateTime d = -1;
        qint32 secs = -1;
        SCOPED_TRACE(Str(QString::fromUtf16(name)));
        EXPECT_EQ(ReadDateInName(QString::fromUtf16(name), index, d), ok);
        EXPECT_EQ(ReadDateInNameUnix(QString::fromUtf16(name), index, secs), ok);
        if (ok) {
            EXPECT_EQ(QDateTimeFromDateTime(d).date(), date);
            EXPECT_EQ(secs, qint32(date.startOfDay(Qt::UTC).toSecsSinceEpoch()));
        } else {
            EXPECT_EQ(d, 0);
            EXPECT_EQ(secs, 0);
        }
    }
}

TEST_F(SecCopiesTest, SynchronisationCopyNames)
{
    const FILETIME ft = FileTime();
    // The suffix goes in front of the last extension, so "archive.tar.gz" with "old" becomes
    // "archive.tar.old.gz". A leading "+" puts it behind the whole name, and "+" alone adds
    // nothing.
    const std::tuple<const char16_t*, const char16_t*, const char16_t*> cases[] = {
        {u"report.txt", u"sync", u"report.sync.txt"},
        {u"report.txt", u"sync-%bdate%", u"report.sync-2024-05-01.txt"},
        {u"report.txt", u"+sync", u"report.txt.sync"},
        {u"report.txt", u"+", u"report.txt"},
        {u"archive.tar.gz", u"old", u"archive.tar.old.gz"},
        {u"README", u"sync", u"README.sync"},
        {u"a.txt", u"%fdate%", u"a.2023-12-24-08-09.txt"},
        {u"a.txt", u"", u"a.txt"},
    };
    for (const auto& [name, suffix, want] : cases)
        EXPECT_EQ(SyncSecurityCopyName(QString::fromUtf16(name), QString::fromUtf16(suffix), ft),
                  QString::fromUtf16(want))
            << Str(QString::fromUtf16(name)) << " " << Str(QString::fromUtf16(suffix));
    // An empty suffix expands to nothing here, unlike the backup functions with their fallback.
    // The placeholder suffixes come out with a leading "-", where SyncSecurityCopyName sets a dot.
    EXPECT_EQ(ExpandSyncFileSuffix(QString(), ft), QString());
    EXPECT_EQ(ExpandSyncDirSuffix(QString()), QString());
    EXPECT_EQ(ExpandSyncDirSuffix(u"%fdate%-%bdate%"_s), u"-%fdate%-2024-05-01"_s);
    EXPECT_EQ(ExpandSyncFileSuffix(u"%fdate%"_s, ft), u"-2023-12-24-08-09"_s);
    // The mask of an empty suffix does use the program-wide "sync".
    EXPECT_EQ(SyncSuffixToMask(QString()), u"sync"_s);
    EXPECT_EQ(SyncSuffixToMask(u"s-%BTIME%"_s), u"s-?\?-?\?-?\?"_s);
}

TEST_F(SecCopiesTest, OrdinaryFilesAreToldFromSynchronisationCopies)
{
    struct Case
    {
        const char16_t* name;
        const char16_t* suffix;
        bool zip, gz, enc;
        bool ordinary;
    };
    // With zip, gz or enc set, the matching extension must come after the suffix: under zip
    // "report.txt.sync.zip" is a copy, but "report.txt.sync" is ordinary. Placeholders are matched
    // by shape, so "sync-x" does not pass for "sync-%bdate%".
    const Case cases[] = {
        {u"report.sync.txt", u"sync", false, false, false, false},
        {u"report.sync", u"sync", false, false, false, false},
        {u"REPORT.SYNC.TXT", u"sync", false, false, false, false},
        {u"report.txt", u"sync", false, false, false, true},
        {u"syncreport.txt", u"sync", false, false, false, true},
        {u"report.txt.sync.gz", u"+sync", false, true, false, false},
        {u"report.txt.sync.gze", u"+sync", false, true, false, false},
        {u"report.txt.gz", u"+sync", false, true, false, true},
        {u"report.txt.sync.zip", u"+sync", true, false, false, false},
        {u"report.txt.sync", u"+sync", true, false, false, true},
        {u"report.txt.sync.enc", u"+sync", false, false, true, false},
        {u"report.sync-2024-05-01.txt", u"sync-%bdate%", false, false, false, false},
        {u"report.sync-x.txt", u"sync-%bdate%", false, false, false, true},
        // An empty suffix looks for the program-wide one.
        {u"report.sync.txt", u"", false, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOrdinarySyncFile(QString::fromUtf16(c.name), QString::fromUtf16(c.suffix),
                                     c.zip, c.gz, c.enc),
                  c.ordinary)
            << Str(QString::fromUtf16(c.name)) << " " << Str(QString::fromUtf16(c.suffix));
}

TEST_F(SecCopiesTest, DefaultsOfANewTask)
{
    TSecSettings bak, sync;
    bak.Selection.Include(ssFiles);
    InitBakSecSettings(bak);
    InitSyncSecSettings(sync);
    EXPECT_EQ(bak.DirMode, sdNone);
    EXPECT_EQ(bak.DirPrefix + bak.DirSuffix, u"~bak"_s);
    EXPECT_EQ(bak.FileSuffix, u"bak"_s);
    EXPECT_EQ(bak.MaxHist, 1);
    EXPECT_TRUE(bak.Selection.Contains(ssFiles)) << "the selection is left as it was";
    EXPECT_EQ(sync.DirPrefix, u"_"_s);
    EXPECT_EQ(sync.DirSuffix, QString());
    EXPECT_EQ(sync.FileSuffix, u"sync"_s);
}

TEST_F(SecCopiesTest, SettingsOfABackupTaskForTheTools)
{
    QTemporaryDir dir;
    // The folder name arrives whole in DirPrefix, as in "_sync", whereas InitSyncSecSettings
    // leaves "_" there. A "+gone" file suffix does not carry over into it: the folder stays
    // "!sync".
    const std::tuple<const char16_t*, const char16_t*, const char16_t*> cases[] = {
        // Global section, backup prefix|suffix, sync prefix|suffix
        {u"BakPrefix=~\nBakSuffix=bak-#3/4/2\n", u"~bak|bak-#3", u"_sync|sync"},
        {u"BakSuffix=bak-#3\n", u"~bak|bak-#", u"_sync|sync"},
        {u"BakSuffix=bak/8/1\n", u"~bak|bak", u"_sync|sync"},
        {u"", u"~bak|bak", u"_sync|sync"},
        {u"BakPrefix=$\nSyncPrefix=!\nSyncSuffix=+gone\n", u"$bak|bak", u"!sync|+gone"},
    };
    for (const auto& [global, bakWant, syncWant] : cases) {
        const QString file = dir.filePath(u"t.buj"_s);
        {
            auto ini = TUnicodeIniFile::CreateForWrite(file, true);
            for (const QString& line : QString::fromUtf16(global).split(u'\n', Qt::SkipEmptyParts))
                ini->WriteString(u"Global"_s, line.section(u'=', 0, 0), line.section(u'=', 1));
            ini->WriteInteger(u"Global"_s, u"DirCount"_s, 0);
            ini->Close();
        }
        TSecSettings bak, sync;
        // These values differ from what is expected or preset, so the checks below can tell the
        // fields that are reset, DirMode and Selection, from MaxHist, which must stay 7 even when
        // BakSuffix names a 3.
        bak.DirMode = sdRootDir;
        bak.Selection.Include(ssDirs);
        bak.MaxHist = 7;
        const auto ini = TUnicodeIniFile::CreateForRead(file);
        ReadTaskSecSettings(*ini, bak, sync);
        EXPECT_EQ(bak.DirPrefix + u'|' + bak.FileSuffix, QString::fromUtf16(bakWant));
        EXPECT_EQ(sync.DirPrefix + u'|' + sync.FileSuffix, QString::fromUtf16(syncWant));
        EXPECT_EQ(bak.DirMode, sdNone);
        EXPECT_TRUE(bak.Selection.IsEmpty());
        EXPECT_EQ(bak.MaxHist, 7) << "other fields keep their values";
    }
}

} // namespace
} // namespace qv
