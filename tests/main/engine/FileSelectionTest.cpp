/*
 * Checks the rules that decide which files and folders a run takes, working from in-memory file
 * descriptions and a fixed clock so that date results don't depend on the day of the test.
 * Table-driven cases set up a list entry and the run's settings, build a TFileSelection from them
 * and compare its verdict, and where it matters the lines it logged. The first tests ask for
 * single verdicts on type, filters and folders. The FileRulesTest fixture then sends files through
 * ApplyFileRules, which also logs and counts, so its log and counters carry over from one call to
 * the next within a test.
 */
#include "engine/FileSelection.h"

#include "base/DestUtils.h"
#include "base/WinDevUtils.h"
#include "files/FileAttributes.h"

#include "EngineDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// Builds a date as a count of days since 1899-12-30 with the time as a fraction of a day.
// 2024-06-15 14:30 gives 45458 + 870/1440, about 45458.604, so whole numbers are midnights and
// adding 1 moves on by one day.
TDateTime Day(int y, int m, int d, int hh = 0, int nn = 0)
{
    return TDateTime(QDate(1899, 12, 30).daysTo(QDate(y, m, d))) + (hh * 60 + nn) / 1440.0;
}

// The run starts on 2024-06-15 at 14:30.
const TDateTime RunStart = Day(2024, 6, 15, 14, 30);
// Returns the same moment on every call, which keeps the cases for today and the last days valid
// whenever the tests run.
const TClock FixedClock = [] { return RunStart; };

// Describes a file without creating one on disk. The defaults matter to the cases that leave them
// out: 100 bytes, archive bit set, written and created on 2024-06-01 at midnight, two weeks before
// the run starts.
TFileInfo File(const QString& name, qint64 size = 100, quint32 attr = faArchive,
               TDateTime written = Day(2024, 6, 1), TDateTime created = Day(2024, 6, 1))
{
    TFileInfo info;
    info.Name = name;
    info.Size = size;
    info.Attr = attr;
    info.DateTime = written;
    info.CreationTime = created;
    return info;
}

// Gives every case an entry of its own, so lists, filters and limits set by one case can't leak
// into the next. Left unchanged, it lets an ordinary file through, so a rejection comes from what
// the case itself has set.
std::unique_ptr<TExtensionList> Entry()
{
    return std::make_unique<TExtensionList>(TTimePeriod {}, sdmNormal);
}

// The time of day has to be dropped: the clock says 45458.604 and the expected value is exactly
// 45458, the midnight from which day counts are reckoned.
TEST(FileSelection, HeuteIsTheDateOfTheClockAtTheStart)
{
    test::TRecordingLog log;
    TFileSelection sel({}, log, FixedClock);
    EXPECT_EQ(sel.Heute(), Day(2024, 6, 15));
}

// The key is the upper-cased text after the last dot, so "a.tar.gz" gives GZ and excluding TAR
// doesn't touch it. A name without a dot or ending in one gives "<ohne>", and a dot in a folder
// name doesn't count. Upper-casing turns ß into SS, which is why "straße.daß" is found under DASS.
TEST(FileSelection, TypeKeysAgainstTheTypeLists)
{
    const struct
    {
        const char16_t* name;
        TIncludeMode mode;
        QStringList types;
        // Expected for rejected files as well: the key is filled in whatever the verdict.
        const char16_t* key;
        bool selected;
    } cases[] = {
        {u"README", buInclude, {u"TXT"_s}, u"<ohne>", false},
        {u"README", buInclude, {u"<ohne>"_s}, u"<ohne>", true},
        {u"notes.", buInclude, {u"<ohne>"_s}, u"<ohne>", true},
        {u"a.txt", buInclude, {u"txt"_s}, u"TXT", true}, // the lists ignore case
        {u"a.TxT", buInclude, {u"DOC"_s}, u"TXT", false},
        {u"a.TxT", buExclude, {}, u"TXT", true}, // nothing excluded: every type
        {u"a.tar.gz", buExclude, {u"GZ"_s}, u"GZ", false},
        {u"a.tar.gz", buExclude, {u"TAR"_s}, u"GZ", true},
        {u"dir.d/file", buExclude, {u"D"_s}, u"<ohne>", true},
        {u"straße.daß", buInclude, {u"DASS"_s}, u"DASS", true},
    };
    test::TRecordingLog log;
    TFileSelection sel({}, log, FixedClock);
    for (const auto& c : cases) {
        SCOPED_TRACE(test::Str(QString::fromUtf16(c.name)));
        auto e = Entry();
        e->InclMode = c.mode;
        // The types go into the list that belongs to the mode under test; the other list stays as
        // the fresh entry has it.
        for (const QString& t : c.types)
            (c.mode == buInclude ? e->Include : e->Exclude).Add(t);
        QString key;
        EXPECT_EQ(sel.IsTypeSelected(QString::fromUtf16(c.name), *e, key), c.selected);
        EXPECT_EQ(key, QString::fromUtf16(c.key));
    }
}

// Each case changes one group of settings on a fresh entry or run and asks for one verdict.
// Boundaries come in pairs, such as 999 and 1000 bytes, so that a comparison changed from strict
// to inclusive makes a case fail.
TEST(FileSelection, AttributeSizeDateAndNameFilters)
{
    using TSetup = std::function<void(TExtensionList&, TSelectionRun&)>;
    // The inner lambda copies the modes, because it is called long after this helper has returned
    // and its parameters are gone. A file has to satisfy all four modes: with archive included and
    // hidden excluded, a file carrying both bits is rejected.
    auto attrs = [](TAttrMode archive, TAttrMode readOnly, TAttrMode hidden, TAttrMode system) {
        return [=](TExtensionList& e, TSelectionRun&) {
            e.Attributes = {archive, readOnly, hidden, system};
        };
    };
    // Smaller and larger are strict, between includes both bounds: with 1000 to 2000, the sizes
    // 1000 and 2000 pass and 2001 doesn't. The bound a mode doesn't use is given as 0. The case
    // with 1LL << 33 bytes, 8 GiB, fails if a size is ever cut to 32 bits.
    auto size = [](TSizeMode mode, qint64 minSize, qint64 maxSize) {
        return [=](TExtensionList& e, TSelectionRun&) { e.SizeLimits = {mode, minSize, maxSize}; };
    };
    // The parameters are ordered for short calls, not as the structure has them: dayTime comes
    // last here but goes before the two dates in the initializer below. A span covers its whole
    // end day, so 2024-01-31 23:59 passes with an end of 2024-01-31 and midnight of 2024-02-01
    // doesn't.
    auto period = [](TTimeMode mode, TTimeRef ref = trModify, int days = 1, TDateTime dat1 = 0,
                     TDateTime dat2 = 0, TDateTime dayTime = 0) {
        return [=](TExtensionList& e, TSelectionRun&) {
            e.TmPeriod = {mode, ref, days, dayTime, dat1, dat2};
        };
    };
    // Sets a period on both the entry and the run. The run's period decides unless its mode is
    // tmOff, in which case the entry's applies; tmError rejects the file even though the entry
    // would take it.
    auto command = [](TTimeMode cmdMode, TTimeMode entryMode, TDateTime dat1 = 0) {
        return [=](TExtensionList& e, TSelectionRun& run) {
            e.TmPeriod.Mode = entryMode;
            // With tmNewer this entry rejects the test file, so a file selected under a command
            // line of tmAll proves that the entry's period was replaced and not combined with it.
            e.TmPeriod.Dat1 = Day(2030, 1, 1); // no file is that new
            run.CmdTmPeriod.Mode = cmdMode;
            run.CmdTmPeriod.Dat1 = dat1;
        };
    };
    // Counting back from this midnight, the last 2 days begin on 2024-06-13 at 0:00. The minute
    // before, 2024-06-12 23:59, already belongs to tmPrevDays, so the two modes meet without gap
    // or overlap. Adding 0.0001 gives about nine seconds past midnight.
    const TDateTime today = Day(2024, 6, 15);
    const struct
    {
        const char* what;
        // Gets the run as well as the entry, since the command line's period and the time of the
        // last backup are kept in the run.
        TSetup setup;
        TFileInfo file;
        bool selected;
    } cases[] = {
        // attributes
        {"all ignored", attrs(amIgnore, amIgnore, amIgnore, amIgnore),
         File(u"a"_s, 1, faHidden | faSysFile | faReadOnly), true},
        {"archive, not hidden: hidden file", attrs(amInclude, amIgnore, amExclude, amIgnore),
         File(u"a"_s, 1, faArchive | faHidden), false},
        {"archive, not hidden: no archive bit", attrs(amInclude, amIgnore, amExclude, amIgnore),
         File(u"a"_s, 1, 0), false},
        {"archive, not hidden: plain archived", attrs(amInclude, amIgnore, amExclude, amIgnore),
         File(u"a"_s, 1, faArchive), true},
        {"not read-only", attrs(amIgnore, amExclude, amIgnore, amIgnore),
         File(u"a"_s, 1, faReadOnly | faArchive), false},
        {"system only", attrs(amIgnore, amIgnore, amIgnore, amInclude), File(u"a"_s, 1, faSysFile),
         true},
        {"system only: plain", attrs(amIgnore, amIgnore, amIgnore, amInclude),
         File(u"a"_s, 1, faArchive), false},
        // sizes
        {"smaller than 1000: 1000", size(szSmaller, 0, 1000), File(u"a"_s, 1000), false},
        {"smaller than 1000: 999", size(szSmaller, 0, 1000), File(u"a"_s, 999), true},
        {"larger than 1000: 1000", size(szLarger, 1000, 0), File(u"a"_s, 1000), false},
        {"larger than 1000: 1001", size(szLarger, 1000, 0), File(u"a"_s, 1001), true},
        {"between: lower bound", size(szBetween, 1000, 2000), File(u"a"_s, 1000), true},
        {"between: upper bound", size(szBetween, 1000, 2000), File(u"a"_s, 2000), true},
        {"between: above", size(szBetween, 1000, 2000), File(u"a"_s, 2001), false},
        {"between: beyond 4 GiB", size(szBetween, 1000, 1LL << 40), File(u"a"_s, 1LL << 33), true},
        {"all sizes", size(szAll, 5, 5), File(u"a"_s, 1LL << 40), true},
        // dates
        {"span: last minute of the end day",
         period(tmSpan, trModify, 1, Day(2024, 1, 1), Day(2024, 1, 31)),
         File(u"a"_s, 1, faArchive, Day(2024, 1, 31, 23, 59)), true},
        {"span: the day after", period(tmSpan, trModify, 1, Day(2024, 1, 1), Day(2024, 1, 31)),
         File(u"a"_s, 1, faArchive, Day(2024, 2, 1)), false},
        {"span: before the start", period(tmSpan, trModify, 1, Day(2024, 1, 1), Day(2024, 1, 31)),
         File(u"a"_s, 1, faArchive, Day(2023, 12, 31, 23, 59)), false},
        {"newer: the start itself", period(tmNewer, trModify, 1, Day(2024, 1, 1)),
         File(u"a"_s, 1, faArchive, Day(2024, 1, 1)), true},
        {"older: the end itself", period(tmOlder, trModify, 1, 0, Day(2024, 1, 1)),
         File(u"a"_s, 1, faArchive, Day(2024, 1, 1)), false},
        {"older: before", period(tmOlder, trModify, 1, 0, Day(2024, 1, 1)),
         File(u"a"_s, 1, faArchive, Day(2023, 12, 31, 12)), true},
        {"today from 8:00: 8:00", period(tmToday, trModify, 1, 0, 0, 8 / 24.0),
         File(u"a"_s, 1, faArchive, Day(2024, 6, 15, 8)), true},
        {"today from 8:00: 7:59", period(tmToday, trModify, 1, 0, 0, 8 / 24.0),
         File(u"a"_s, 1, faArchive, Day(2024, 6, 15, 7, 59)), false},
        {"last 0 days: today", period(tmLastDays, trModify, 0),
         File(u"a"_s, 1, faArchive, today + 0.0001), true},
        {"last 0 days: yesterday", period(tmLastDays, trModify, 0),
         File(u"a"_s, 1, faArchive, Day(2024, 6, 14, 23, 59)), false},
        {"last 2 days: start of the day", period(tmLastDays, trModify, 2),
         File(u"a"_s, 1, faArchive, Day(2024, 6, 13)), true},
        {"last 2 days: 3 days ago", period(tmLastDays, trModify, 2),
         File(u"a"_s, 1, faArchive, Day(2024, 6, 12, 23, 59)), false},
        {"before the last 2 days: 3 days ago", period(tmPrevDays, trModify, 2),
         File(u"a"_s, 1, faArchive, Day(2024, 6, 12, 23, 59)), true},
        {"before the last 2 days: 2 days ago", period(tmPrevDays, trModify, 2),
         File(u"a"_s, 1, faArchive, Day(2024, 6, 13)), false},
        {"last days: the largest count", period(tmLastDays, trModify, 2147483647),
         File(u"a"_s, 1, faArchive, Day(1900, 1, 1)), true},
        {"since the last backup: later",
         [](TExtensionList& e, TSelectionRun& run) {
             e.TmPeriod.Mode = tmUpdate;
             run.LastBackupTime = Day(2024, 6, 1, 12);
         },
         File(u"a"_s, 1, faArchive, Day(2024, 6, 1, 12, 1)), true},
        {"since the last backup: the same time",
         [](TExtensionList& e, TSelectionRun& run) {
             e.TmPeriod.Mode = tmUpdate;
             // Same moment as the file's, to show that the comparison is strict: 12:01 counts as
             // changed since the backup, 12:00 doesn't.
             run.LastBackupTime = Day(2024, 6, 1, 12);
         },
         File(u"a"_s, 1, faArchive, Day(2024, 6, 1, 12)), false},
        {"off", period(tmOff), File(u"a"_s), false},
        {"unreadable", period(tmError), File(u"a"_s), false},
        {"asked at run time", period(tmPrompt), File(u"a"_s), false},
        {"creation time", period(tmNewer, trCreate, 1, Day(2024, 5, 1)),
         File(u"a"_s, 1, faArchive, Day(2024, 6, 1), Day(2024, 4, 1)), false},
        {"both: the creation time passes", period(tmNewer, trBoth, 1, Day(2024, 5, 1)),
         File(u"a"_s, 1, faArchive, Day(2024, 4, 1), Day(2024, 6, 1)), true},
        {"both: neither passes", period(tmNewer, trBoth, 1, Day(2024, 5, 1)),
         File(u"a"_s, 1, faArchive, Day(2024, 4, 1), Day(2024, 4, 2)), false},
        // the command line's period
        {"command line replaces the entry's period", command(tmAll, tmNewer), File(u"a"_s), true},
        {"command line narrows", command(tmNewer, tmAll, Day(2024, 6, 2)), File(u"a"_s), false},
        {"no command line period", command(tmOff, tmNewer), File(u"a"_s), false},
        {"unreadable command line", command(tmError, tmAll), File(u"a"_s), false},
        // the name filter comes first
        {"name filter",
         [](TExtensionList& e, TSelectionRun&) {
             e.FFilter->SetMode(fmExclude);
             // The pattern is in lower case and the file is "old.BAK", so the case also shows that
             // name filters ignore case.
             e.FFilter->SetFilter(u"*.bak"_s);
         },
         File(u"old.BAK"_s), false},
        {"name filter: another name",
         [](TExtensionList& e, TSelectionRun&) {
             e.FFilter->SetMode(fmExclude);
             e.FFilter->SetFilter(u"*.bak"_s);
         },
         File(u"old.txt"_s), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = Entry();
        TSelectionRun run;
        // Has to come before the selection is built, which is handed the run with the changes made
        // here.
        c.setup(*e, run);
        test::TRecordingLog log;
        TFileSelection sel(run, log, FixedClock);
        EXPECT_EQ(sel.IsFileSelected(c.file, *e), c.selected);
        // A verdict alone writes no line, even when the file is rejected; the lines about files
        // left out come from ApplyFileRules.
        EXPECT_TRUE(log.Entries.empty());
    }
}

// The same tagged folder is used both ways: with includeDirs only its tree is taken, without it
// everything but its tree. An untagged folder is still entered in the first mode, because a tagged
// one may lie deeper, but an untagged link isn't. A link below a tagged folder is treated like any
// folder there.
TEST(FileSelection, DirectoryRules)
{
    const struct
    {
        const char* what;
        bool includeDirs;
        const char16_t* dir;
        bool isRoot;
        // Stands for the PassDown of the folder above, which a walk hands on to each subfolder.
        bool parentSelected;
        bool isLink;
        TDirSelection expected;
        const char16_t* logged; // the start of the line, or nothing
    } cases[] = {
        // tagged trees only ("/data/work/" is tagged)
        {"root", true, u"/data/", true, false, false, {true, false, true, false}, nullptr},
        {"tagged", true, u"/data/work/", false, false, false, {true, true, true, true}, nullptr},
        {"below a tagged one",
         true,
         u"/data/work/deep/",
         false,
         true,
         false,
         {true, true, true, true},
         nullptr},
        {"link below a tagged one",
         true,
         u"/data/work/link/",
         false,
         true,
         true,
         {true, true, true, true},
         nullptr},
        {"untagged: searched for tags",
         true,
         u"/data/other/",
         false,
         false,
         false,
         {false, false, true, false},
         u"      Not selected: \"/data/other/\" ("},
        {"untagged link: not followed",
         true,
         u"/data/lnk/",
         false,
         false,
         true,
         {false, false, false, false},
         u"      Not selected: \"/data/lnk/\" ("},
        // all but the tagged trees
        {"root", false, u"/data/", true, true, false, {true, true, true, true}, nullptr},
        {"untagged", false, u"/data/other/", false, true, false, {true, true, true, true}, nullptr},
        {"tagged: left out with all below",
         false,
         u"/data/work/",
         false,
         true,
         false,
         {false, false, false, false},
         u"      Excluded directory: \"/data/work/\" ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.includeDirs ? " (tagged only)" : " (all but)"));
        auto e = Entry();
        e->IncludeDirs = c.includeDirs;
        // The tag is written like the folders passed in, with forward slashes and a closing one.
        e->SubDirList.Add(u"/data/work/"_s);
        test::TRecordingLog log;
        TFileSelection sel({}, log, FixedClock);
        const TDirSelection got = sel.SelectDirectory(QString::fromUtf16(c.dir), c.isRoot,
                                                      c.parentSelected, c.isLink, faDirectory, *e);
        EXPECT_EQ(got.Selected, c.expected.Selected);
        EXPECT_EQ(got.PassDown, c.expected.PassDown);
        EXPECT_EQ(got.Enter, c.expected.Enter);
        EXPECT_EQ(got.FilesSelected, c.expected.FilesSelected);
        // A folder that is left out gives exactly one line, one that is taken gives none. Only the
        // start of the line and its closing bracket are compared; what stands between the brackets
        // is left open.
        if (c.logged) {
            ASSERT_EQ(log.Entries.size(), 1u);
            EXPECT_EQ(log.Entries[0].Mode, 3);
            EXPECT_TRUE(log.Entries[0].Text.startsWith(QString::fromUtf16(c.logged)))
                << test::Str(log.Entries[0].Text);
            EXPECT_TRUE(log.Entries[0].Text.endsWith(u')'));
        } else {
            EXPECT_TRUE(log.Entries.empty());
        }
    }
}

// With only "work" tagged below the root, a walk takes nothing of the root itself and all of
// the tagged tree.
TEST(FileSelection, TaggedTreeWalk)
{
    auto e = Entry();
    e->IncludeDirs = true;
    e->SubDirList.Add(u"/data/work/"_s);
    test::TRecordingLog log;
    TFileSelection sel({}, log, FixedClock);
    // The walk goes from the top down, since each call needs the PassDown of its parent. The root
    // is entered but passes nothing down, so its subfolders depend on their own tags.
    const TDirSelection rootSel = sel.SelectDirectory(u"/data/"_s, true, false, false, 0, *e);
    const TDirSelection work
        = sel.SelectDirectory(u"/data/work/"_s, false, rootSel.PassDown, false, 0, *e);
    // This folder isn't tagged itself; it is taken because the tagged one passes its selection
    // down.
    const TDirSelection deep
        = sel.SelectDirectory(u"/data/work/a/b/"_s, false, work.PassDown, false, 0, *e);
    // Gets the root's PassDown, not that of its sibling "work": a tag acts downwards only.
    const TDirSelection other
        = sel.SelectDirectory(u"/data/other/"_s, false, rootSel.PassDown, false, 0, *e);
    const TDirSelection below
        = sel.SelectDirectory(u"/data/other/x/"_s, false, other.PassDown, false, 0, *e);
    EXPECT_FALSE(rootSel.FilesSelected);
    EXPECT_TRUE(work.FilesSelected);
    EXPECT_TRUE(deep.FilesSelected);
    EXPECT_FALSE(other.FilesSelected);
    EXPECT_FALSE(below.FilesSelected);
}

// Runs the complete file rules with a real temporary folder as the root. Most files exist only as
// descriptions; the snapshot test is the one that needs something on disk.
class FileRulesTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    test::TRecordingLog log;
    TScanCounters counters;

    // The closing slash lets names be appended directly, and it makes the logged path start at
    // "sub/".
    QString Root() const { return tmp.path() + u'/'; }

    // Builds a new selection for every call, while log and counters belong to the fixture and add
    // up. A test that checks exact numbers after several calls has to allow for the earlier ones
    // or clear them.
    TFileRule Apply(const TSelectionRun& run, const TExtensionList& e, const TFileInfo& info,
                    const QString& sub = u"sub/"_s)
    {
        TFileSelection sel(run, log, FixedClock);
        QString key;
        return sel.ApplyFileRules(Root(), Root() + sub, info, e, counters, key);
    }
};

// Passing over differs from not selecting: there is no line in the log and nothing is counted. The
// lock file is recognized in any case but by its full name only, so "Qarvon.lock.txt" goes on to
// the comparison like any other file.
TEST_F(FileRulesTest, DotsAndTheLockFileArePassedOverSilently)
{
    auto e = Entry();
    for (const QString& name : {u"."_s, u".."_s, u"Qarvon.lock"_s, u"qarvon.LOCK"_s}) {
        SCOPED_TRACE(test::Str(name));
        EXPECT_EQ(Apply({}, *e, File(name)), frPassOver);
    }
    EXPECT_TRUE(log.Entries.empty());
    EXPECT_EQ(counters.FileCount, 0);
    EXPECT_EQ(Apply({}, *e, File(u"Qarvon.lock.txt"_s)), frCompare);
}

TEST_F(FileRulesTest, LeftOutFilesAreLoggedWithTheirPathBelowTheRoot)
{
    auto e = Entry();
    e->Exclude.Add(u"TMP"_s);
    // The second file fails on this limit, 5000 against 1000, and the first on its type, so both
    // reasons are seen to produce the same kind of line.
    e->SizeLimits = {szSmaller, 0, 1000};
    EXPECT_EQ(Apply({}, *e, File(u"a.tmp"_s, 10, faArchive)), frNotSelected);
    EXPECT_EQ(Apply({}, *e, File(u"big.txt"_s, 5000, faArchive | faHidden)), frNotSelected);
    EXPECT_EQ(Apply({}, *e, File(u"b.txt"_s, 10, faArchive)), frCompare);
    // Two lines for three calls: the file that goes on to the comparison isn't logged here.
    ASSERT_EQ(log.Entries.size(), 2u);
    EXPECT_EQ(log.Entries[0].Mode, 3);
    EXPECT_TRUE(log.Entries[0].Text.startsWith(u"      Not selected: \"sub/a.tmp\" ("_s))
        << test::Str(log.Entries[0].Text);
    EXPECT_TRUE(log.Entries[1].Text.contains(u"\"sub/big.txt\" ("_s));
    EXPECT_TRUE(log.Entries[1].Text.endsWith(u' ' + FileAttrToStr(faArchive | faHidden) + u')'));
    EXPECT_EQ(counters.FileCount, 0);
}

// With UseArch set, a file without the archive bit is skipped if OnlyArch or ClearDest is set or
// DestMode is 5 or 7. One of these is enough, as the first four cases show. In the other cases
// without the bit the file goes on to the comparison, and a set bit lets it through even with both
// flags on.
TEST_F(FileRulesTest, ArchiveBitRuleWhereTheTaskNeedsIt)
{
    auto e = Entry();
    const struct
    {
        const char* what;
        bool onlyArch, clearDest;
        int destMode;
        quint32 attr;
        TFileRule expected;
    } cases[] = {
        {"only archived files", true, false, 0, 0, frArchiveSkipped},
        {"full or incremental", false, true, 0, 0, frArchiveSkipped},
        {"zip layout", false, false, 5, 0, frArchiveSkipped},
        {"archive per directory", false, false, 7, 0, frArchiveSkipped},
        {"update to a folder: left to the comparison", false, false, 0, 0, frCompare},
        {"layout 8 is no archive", false, false, 8, 0, frCompare},
        {"bit set", true, true, 4, faArchive, frCompare},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TSelectionRun run;
        run.UseArch = true;
        run.OnlyArch = c.onlyArch;
        run.ClearDest = c.clearDest;
        run.DestMode = c.destMode;
        log.Entries.clear();
        // Without this the totals of earlier cases would be added, and the second skipped file
        // would give a FileCount of 2 instead of 1.
        counters = {};
        EXPECT_EQ(Apply(run, *e, File(u"f.doc"_s, 1234, c.attr)), c.expected);
        if (c.expected == frArchiveSkipped) {
            // A file skipped for its archive bit is counted with its size, unlike one that is not
            // selected, which leaves the counters alone.
            EXPECT_EQ(counters.FileCount, 1);
            EXPECT_EQ(counters.ByteCount, 1234);
            ASSERT_EQ(log.Entries.size(), 1u);
            EXPECT_EQ(log.Entries[0].Text,
                      u"      Skipped - archive bit not set at source: \"sub/f.doc\""_s);
        } else {
            EXPECT_EQ(counters.FileCount, 0);
            EXPECT_TRUE(log.Entries.empty());
        }
    }
    // Without the archive bit in use nothing is skipped.
    TSelectionRun run;
    run.OnlyArch = true;
    EXPECT_EQ(Apply(run, *e, File(u"f.doc"_s, 1, 0)), frCompare);
}

// When a drive is mapped to a snapshot, the file is looked for at its mapped path. "there.txt" is
// written only there and not at its source path, so its acceptance shows which of the two places
// is checked.
TEST_F(FileRulesTest, FromASnapshotTheFileMustBeInIt)
{
    const QString snapshot = Root() + u"snap"_s;
    ASSERT_TRUE(QDir().mkpath(snapshot));
    TSelectionRun run;
    // The map has the form drive=folder, and ReplaceDriveByMap uses it to put the snapshot folder
    // in place of the drive.
    run.ReplSourceDrv = ExtractFileDrive(Root()) + u'=' + snapshot;
    const QString there = Root() + u"sub/there.txt"_s;
    const QString mapped = ReplaceDriveByMap(there, run.ReplSourceDrv);
    // If the mapping changed nothing, the file would be written at the source path itself and the
    // test would pass without proving anything.
    ASSERT_NE(mapped, there);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(mapped).path()));
    test::WriteFile(mapped, "x");
    auto e = Entry();
    EXPECT_EQ(Apply(run, *e, File(u"there.txt"_s)), frCompare);
    // Never written to the snapshot, so it is left out and logged as not selected, although no
    // filter of the entry rejects it.
    EXPECT_EQ(Apply(run, *e, File(u"gone.txt"_s)), frNotSelected);
    ASSERT_EQ(log.Entries.size(), 1u);
    EXPECT_TRUE(log.Entries[0].Text.startsWith(u"      Not selected: \"sub/gone.txt\""_s));
}

} // namespace
} // namespace qv
