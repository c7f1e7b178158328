/*
 * Checks the entry that holds what is selected of a source, with its type lists, subfolder list,
 * period, name filter and counters, and the text that sums it up. The tests fill an entry, then
 * construct, clear, copy or reset it and look at which parts survive. They build on each other's
 * subject: the lists are owned by the entry and carry statistics per type, so copying has to
 * duplicate them. The last test turns whole entries into the summary text.
 */
#include "task/ExtList.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"

#include "TestUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// The mode and the day count differ from what a new entry starts with, so a test can tell which
// values were taken over and which were set afresh.
TTimePeriod Period()
{
    TTimePeriod p;
    p.Mode = tmSpan;
    p.Days = 9;
    p.TmRef = trCreate;
    p.Dat1 = 100;
    p.Dat2 = 200;
    p.DayTime = 0.25;
    return p;
}

// Gives each type non-zero counts, so that a later 0 proves a reset. Add returns -1 for a name
// already there, ignoring case, so the names passed must be distinct; the list takes ownership of
// the statistics.
void AddTypes(TTypeList& list, std::initializer_list<const char16_t*> names)
{
    for (const char16_t* n : names) {
        const int i = list.Add(QString::fromUtf16(n));
        auto data = std::make_unique<TExtListData>();
        data->Index = i;
        data->FileCount = 3;
        data->SizeCount = 30;
        list.SetData(i, std::move(data));
    }
}

TEST(ExtensionList, ANewEntryTakesThePeriodButNoFilter)
{
    TExtensionList e(Period(), sdmNormal);
    EXPECT_TRUE(e.Selected);
    EXPECT_FALSE(e.IsAvailable);
    EXPECT_EQ(e.InclMode, buExclude);
    // The upper limit is 16 * 1024 * 1024 * 1024 bytes. It is preset although the mode is szAll.
    EXPECT_EQ(e.SizeLimits, (TSizeLimits {szAll, 0, 17179869184LL}));
    // Mode and days start over at tmAll and 1 instead of the tmSpan and 9 passed in, while the
    // reference and the first date are kept for when a mode is chosen.
    EXPECT_EQ(e.TmPeriod.Mode, tmAll);
    EXPECT_EQ(e.TmPeriod.Days, 1);
    EXPECT_EQ(e.TmPeriod.TmRef, trCreate);
    EXPECT_EQ(e.TmPeriod.Dat1, 100);
    EXPECT_EQ(e.Attributes, TAttributes());
}

TEST(ExtensionList, ClearKeepsTheSavedCountersAndResetsTheMode)
{
    TExtensionList e(Period(), sdmNormal);
    e.InclMode = buInclude;
    AddTypes(e.Include, {u"DOC"});
    e.SCount = 4;
    e.SBytes = 5;
    e.SyncCount = 6;
    e.SSyncCount = 7;
    e.ICount = e.TCount = e.ECount = 8;
    e.IBytes = e.EBytes = 9;
    e.Clear();
    EXPECT_EQ(e.InclMode, buExclude);
    EXPECT_EQ(e.Include.Count(), 0);
    EXPECT_EQ(e.SCount, 4);
    EXPECT_EQ(e.SBytes, 5);
    EXPECT_EQ(e.SyncCount, 6u);
    EXPECT_EQ(e.SSyncCount, 7u);
    // Each of the three was 8, so a single one forgotten by Clear would show in the sum.
    EXPECT_EQ(e.ICount + e.TCount + e.ECount, 0);
    EXPECT_EQ(e.IBytes + e.EBytes, 0);
}

TEST(ExtensionList, CopyFilterTakesOnlyTheSelectingList)
{
    TExtensionList source(Period(), sdmNormal);
    source.InclMode = buInclude;
    AddTypes(source.Include, {u"DOC", u"TXT"});
    AddTypes(source.Exclude, {u"TMP"});
    TExtensionList target(Period(), sdmNormal);
    // Both the old type and the filter mode set next must be gone after the copy; CopyFilter
    // replaces the target's selection and does not merge into it.
    AddTypes(target.Exclude, {u"OLD"});
    target.FFilter->SetMode(fmInclude);
    target.CopyFilter(source);
    EXPECT_EQ(target.InclMode, buInclude);
    EXPECT_EQ(target.Include.Names(), (QStringList {u"DOC"_s, u"TXT"_s}));
    // The source selects by its Include list, so its TMP stays behind, and the target's own OLD is
    // removed as well.
    EXPECT_EQ(target.Exclude.Count(), 0);
    EXPECT_EQ(target.Include.Data(1)->Index, 1);
    // The positions come along but the counts do not: the source has 3 files here, the target
    // starts at 0.
    EXPECT_EQ(target.Include.Data(1)->FileCount, 0);
    EXPECT_EQ(target.FFilter->Mode(), fmOff);
}

TEST(ExtensionList, ACopyOwnsItsStatistics)
{
    TExtensionList source(Period(), sdmFiles);
    AddTypes(source.Exclude, {u"TMP", u"<ohne>"});
    source.SubDirList.Add(u"/src/a/"_s, true);
    source.DirMask = {u"a"_s};
    source.FFilter->SetFilter(u"one|two.txt"_s);
    TExtensionList copy(source);
    EXPECT_EQ(copy.SubDirMode, sdmFiles);
    EXPECT_EQ(copy.Exclude.Names(), source.Exclude.Names());
    EXPECT_TRUE(copy.SubDirList.ByFilter(0));
    EXPECT_EQ(copy.FFilter->Filter(), source.FFilter->Filter());
    // Resetting the copy must leave the source's counts alone. If the two shared the statistics
    // objects, the 3 expected of the source below would be 0.
    copy.Reset();
    EXPECT_EQ(copy.Exclude.Data(0)->FileCount, 0);
    EXPECT_EQ(source.Exclude.Data(0)->FileCount, 3);
    EXPECT_EQ(copy.Exclude.Data(1)->Index, 1) << "Reset keeps the positions";
}

TEST(ExtensionList, TheNameFilterOfSingleFilesNamesThemExactly)
{
    TExtensionList files(Period(), sdmFiles);
    // The mode passed to the constructor is the only difference between the two entries. For
    // single files "readme" means just that name; for a folder tree it also covers any extension,
    // and case is ignored.
    TExtensionList tree(Period(), sdmNormal);
    for (TExtensionList* e : {&files, &tree}) {
        e->FFilter->SetMode(fmInclude);
        e->FFilter->SetFilter(u"readme"_s);
    }
    EXPECT_TRUE(files.FFilter->MatchesFilter(u"readme"_s));
    EXPECT_FALSE(files.FFilter->MatchesFilter(u"readme.txt"_s));
    EXPECT_TRUE(tree.FFilter->MatchesFilter(u"README.txt"_s));
}

TEST(ExtensionList, TypeAndSubfolderListsIgnoreCase)
{
    TTypeList types;
    EXPECT_EQ(types.Add(u"doc"_s), 0);
    EXPECT_EQ(types.Add(u"DOC"_s), -1);
    TSubDirList dirs;
    EXPECT_TRUE(dirs.Add(u"/s/b/"_s));
    EXPECT_TRUE(dirs.Add(u"/s/A/"_s));
    EXPECT_FALSE(dirs.Add(u"/s/a/"_s));
    EXPECT_EQ(dirs.Paths(), (QStringList {u"/s/A/"_s, u"/s/b/"_s}));

    // Many at once: the spelling there already stays, a filter marks what it tags also when
    // it was there, duplicates among the new ones count once.
    dirs.AddPaths({u"/s/c/"_s, u"/s/B/"_s, u"/s/0/"_s, u"/s/C/"_s}, true);
    // Traced from A and b: "c" and "0" are inserted in sorted place, "B" only tags the "b" there,
    // and "C" repeats "c". "A" was not among the new paths, so it stays untagged.
    EXPECT_EQ(dirs.Paths(), (QStringList {u"/s/0/"_s, u"/s/A/"_s, u"/s/b/"_s, u"/s/c/"_s}));
    EXPECT_FALSE(dirs.ByFilter(1));
    EXPECT_TRUE(dirs.ByFilter(0) && dirs.ByFilter(2) && dirs.ByFilter(3));
    EXPECT_EQ(dirs.IndexOf(u"/S/C/"_s), 3);
    EXPECT_EQ(dirs.IndexOf(u"/s/d/"_s), -1);
    // Removal ignores case too, so "/S/B/" takes out "/s/b/" and the second call finds nothing.
    // The entries behind move up: "c" goes from 3 to 2.
    EXPECT_TRUE(dirs.Remove(u"/S/B/"_s));
    EXPECT_FALSE(dirs.Remove(u"/s/b/"_s));
    EXPECT_EQ(dirs.IndexOf(u"/s/c/"_s), 2);
    EXPECT_EQ(types.IndexOf(u"Doc"_s), 0);
    EXPECT_EQ(types.Add(u"txt"_s), 1);
    types.Clear();
    // Clear has to empty the lookup along with the list; otherwise the old name would still be
    // found and the Add below refused.
    EXPECT_EQ(types.IndexOf(u"doc"_s), -1);
    EXPECT_EQ(types.Add(u"DOC"_s), 0);
}

// The summary behind an entry's path: subfolder selection, dates, name filter, attributes and
// sizes, type mode, each part only where the entry has it.
TEST(ExtensionList, SummaryOfTheSelections)
{
    const QString oldFormat = DispDateFormat;
    // A global setting that expected dates depend on. It is put back at the end, so the loop uses
    // only EXPECT checks: an ASSERT would return early and leave it changed for later tests.
    DispDateFormat = u"yyyy-MM-dd"_s;
    struct TCase
    {
        const char* Name;
        // Changes a fresh entry made for each case, so nothing carries over from one case to the
        // next.
        std::function<void(TExtensionList&)> Set;
        bool Short;
        QString Expected;
    };
    const std::vector<TCase> cases {
        {"everything", [](TExtensionList&) {}, false, u" [all]"_s},
        {"recent days, both dates",
         [](TExtensionList& e) {
             e.TmPeriod.Mode = tmLastDays;
             e.TmPeriod.Days = 3;
             e.TmPeriod.TmRef = trBoth;
         },
         false, u" [not older than 3 days[B]]"_s},
        {"everything the editor can set",
         [](TExtensionList& e) {
             // Two listed folders without IncludeDirs read as "-2", folders left out; with
             // IncludeDirs the sign is a plus, as in the last case.
             e.SubDirList.Add(u"/src/a/"_s);
             e.SubDirList.Add(u"/src/b/"_s);
             e.TmPeriod.Mode = tmNewer;
             // Days are counted from 30 December 1899, which makes 45323 the 1 February 2024
             // expected below.
             e.TmPeriod.Dat1 = 45323;
             e.FFilter->SetMode(fmInclude);
             e.FFilter->SetFilter(u"*.doc"_s);
             e.Attributes.Archive = amInclude;
             e.Attributes.Hidden = amExclude;
             e.SizeLimits.Mode = szLarger;
             e.SizeLimits.MinSize = 1000000;
             // An excluded type brings the closing "[E]". The first case, whose Exclude list is
             // empty, shows no such mark.
             e.Exclude.Add(u"TMP"_s);
         },
         false,
         u" [-2] [from 2024-02-01, only *.doc [+a-h] >"_s + SizeToStr(1000000, false) + u"] [E]"_s},
        {"a long filter, short",
         [](TExtensionList& e) {
             e.FFilter->SetMode(fmExclude);
             // The filter has 31 characters; the short form keeps the first 25, up to "gamm", and
             // adds two dots.
             e.FFilter->SetFilter(u"alpha*.txt;beta*.txt;gamma*.txt"_s);
         },
         true, u" [all except alpha*.txt;beta*.txt;gamm..]"_s},
        {"single files",
         [](TExtensionList& e) {
             e.SubDirMode = sdmFiles;
             e.FFilter->SetMode(fmInclude);
             e.FFilter->SetFilter(u"readme"_s);
         },
         false, u" [F] [only readme.*..]"_s},
        {"an expression, included types, all subfolders",
         [](TExtensionList& e) {
             e.IncludeDirs = true;
             // The "[I]" appears although the Include list is empty, unlike "[E]", which needs an
             // excluded type.
             e.InclMode = buInclude;
             e.FFilter->SetRegular(true);
             e.FFilter->SetMode(fmInclude);
             e.FFilter->SetFilter(u"^a.*"_s);
         },
         false, u" [+0] [only R:^a.*] [I]"_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TExtensionList e(TTimePeriod {}, sdmNormal);
        c.Set(e);
        EXPECT_EQ(TimePeriodText(e, c.Short), c.Expected);
    }
    DispDateFormat = oldFormat;
}

} // namespace
} // namespace qv
