// The type selection of a source: the size gauge, sorting and the rows selected after a
// refill, the moves of types between the lists (by the handlers, on a scanned tree), the mode,
// the extension filter and the refresh of the pages.

#include "editor/TypeSelection.h"

#include "base/BuConsts.h"
#include "base/PathUtils.h"
#include "base/TextFilter.h"
#include "editor/BackupEditor.h"
#include "editor/SourceList.h"
#include "task/TaskData.h"

#include "EditorDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::ExpectConsistent;
using test::Str;

// The page as rows of "TYPE count" with the selection the user made.
class TRecordingTypesView : public TTypesView
{
public:
    void EnableTypeControls(bool enabled) override { Enabled = enabled; }
    void ShowInclMode(TIncludeMode mode) override { Mode = mode; }
    void ShowTypeRows(TTypeSide side, const QList<TTypeRow>& rows, int sortTag,
                      const QList<int>& selectRows) override
    {
        Rows[side].clear();
        for (const TTypeRow& r : rows)
            Rows[side] << r.Caption;
        Tag[side] = sortTag;
        Selected[side] = selectRows;
        ++Fills;
    }
    QList<int> SelectedRows(TTypeSide side) const override { return Selected[side]; }
    void SetWaitCursor(bool on) override { Waiting = on; }

    bool Enabled = true;
    TIncludeMode Mode = buExclude;
    QStringList Rows[2];
    int Tag[2] = {-1, -1};
    QList<int> Selected[2];
    int Fills = 0;
    bool Waiting = false;
};

class TScriptedFilterDialog : public TTypeFilterDialog
{
public:
    bool EditTextFilter(const QString& titel, const QString& /*desc*/, bool /*showRegular*/,
                        bool /*showListBtn*/, TTextFilter& aFilter) override
    {
        Titles << titel;
        if (Edit)
            Edit(aFilter);
        return Answer;
    }
    std::function<void(TTextFilter&)> Edit;
    bool Answer = true;
    QStringList Titles;
};

// ---- Pure rules

TEST(TypeSelectionRules, SizeGaugeLevels)
{
    struct TCase
    {
        qint64 Size;
        bool Large;
        int Level;
    } cases[] = {
        {0, false, 0},
        {1024, false, 0}, // no bar up to 1 kB
        {1025, false, 0},
        {30720, false, 2}, // 1.5 -> 2
        {51200, false, 2}, // 2.5 -> 2: halves go to the even neighbour
        {102400, false, 5},
        {102401, false, 6}, // just above one half, + 5
        {512000, false, 7}, // 2.5 -> 2, + 5
        {1048576, false, 10}, // 5.12 -> 5, + 5
        {1048577, true, 1}, // just above one half
        {3145728, true, 2}, // 1.5 -> 2
        {5242880, true, 2}, // 2.5 -> 2
        {10485760, true, 5},
        {10485761, true, 6}, // just above one half, + 5
        {52428800, true, 7}, // 2.5 -> 2, + 5
        {115343360, true, 10}, // 5.5 -> 6, + 5, at most 10
        {qint64(1) << 40, true, 10},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SizeGaugeOf(c.Size), (TSizeGauge {c.Large, c.Level})) << c.Size;
}

TEST(TypeSelectionRules, HeaderClicksSortAndRefillsSelect)
{
    // Count twice: descending, then ascending; Type after that: ascending; Size: descending.
    int tag = 0;
    tag = SortTagAfterClick(tag, 1);
    EXPECT_EQ(tag, 1 + SortDescending);
    tag = SortTagAfterClick(tag, 1);
    EXPECT_EQ(tag, 1);
    tag = SortTagAfterClick(tag, 0);
    EXPECT_EQ(tag, 0);
    tag = SortTagAfterClick(tag, 0);
    EXPECT_EQ(tag, SortDescending);
    EXPECT_EQ(SortTagAfterClick(tag, 2), 2 + SortDescending);

    const QList<TTypeRow> rows {{u"txt"_s, 0, 5, 100},
                                {u"<none>"_s, 1, 1, 5000000000LL},
                                {u"Doc"_s, 2, 20, 30},
                                {u"BAK"_s, 3, 3, 7}};
    struct TSortCase
    {
        int Tag;
        QList<int> Order; // the Index values, first to last
    } sorts[] = {
        {0, {1, 3, 2, 0}}, // "<none>" sorts by its text, case ignored
        {SortDescending, {0, 2, 3, 1}},
        {1, {1, 3, 0, 2}},
        {1 + SortDescending, {2, 0, 3, 1}},
        {2, {3, 2, 0, 1}}, // sizes as 64-bit numbers
    };
    for (const TSortCase& s : sorts) {
        QList<TTypeRow> sorted = rows;
        SortTypeRows(sorted, s.Tag);
        QList<int> order;
        for (const TTypeRow& r : sorted)
            order << r.Index;
        EXPECT_EQ(order, s.Order) << s.Tag;
    }

    struct TSelectCase
    {
        int Item, Row;
    } selects[] = {{2, 2}, {9, -1}, {-1, 0}, {-3, 2}, {-4, 3}, {-5, 3}, {-100, 3}};
    for (const TSelectCase& s : selects)
        EXPECT_EQ(RowToSelect(rows, s.Item), s.Row) << s.Item;
    EXPECT_EQ(RowToSelect({}, -1), -1);
}

// ---- The handlers on a scanned source

class TypeSelectionTest : public ::testing::Test
{
protected:
    TypeSelectionTest()
        : FEditor(FTask, FView)
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Types().SetView(&FTypesView);
        Types().SetFilterDialog(&FDialog);
        // Types AA to FF with 1 to 6 files of 10 bytes each, and files without extension.
        const char* types[] = {"aa", "bb", "cc", "dd", "ee", "ff"};
        for (int t = 0; t < 6; ++t)
            for (int n = 0; n <= t; ++n)
                ASSERT_NO_FATAL_FAILURE(test::WriteFile(
                    FDir.path() + u"/f%1.%2"_s.arg(n).arg(QString::fromLatin1(types[t])),
                    QByteArray(10, 'x')));
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(FDir.path() + u"/README"_s, "1"));
        auto entry = std::make_unique<TExtensionList>(FTask.DefaultPeriod(), sdmNormal);
        entry->VPath = entry->SPath = AddTrailingDelimiter(FDir.path());
        entry->IsAvailable = true;
        // Known types keep their place; the scan meets files in the order of the listing.
        for (const QString& t : {u"AA"_s, u"BB"_s, u"CC"_s, u"DD"_s, u"EE"_s, u"FF"_s, u"<ohne>"_s})
            entry->Include.Add(t);
        FTask.SourceDirs.push_back(std::move(entry));
        FEditor.Sources().InsertEntry(0);
        FEditor.Sources().SetSelectedIndex(0);
        Refresh(true);
        FEditor.ChangeEditStatus(esSaved);
    }

    TTypeSelection& Types() { return FEditor.Types(); }
    TExtensionList& Entry() { return *FTask.SourceDirs[0]; }
    void Refresh(bool rescan) { Types().UpdateTypeStatistics(0, false, rescan, false, true); }
    QStringList Names(TTypeSide side)
    {
        return (side == tsInclude ? Entry().Include : Entry().Exclude).Names();
    }

    QStringList Sorted(TTypeSide side)
    {
        QStringList names = Names(side);
        names.sort();
        return names;
    }

    QTemporaryDir FDir;
    TTaskData FTask;
    test::TRecordingEditorView FView;
    TBackupEditor FEditor;
    TRecordingTypesView FTypesView;
    TScriptedFilterDialog FDialog;
};

TEST_F(TypeSelectionTest, MovesOfNonAdjacentRowsKeepIndexAndTotals)
{
    ASSERT_EQ(Names(tsInclude),
              (QStringList {u"AA"_s, u"BB"_s, u"CC"_s, u"DD"_s, u"EE"_s, u"FF"_s, u"<ohne>"_s}));
    EXPECT_EQ(Entry().ICount, 22);
    EXPECT_EQ(FTypesView.Rows[tsInclude].last(), u"FF"_s);
    EXPECT_TRUE(FTypesView.Rows[tsInclude].contains(u"<none>"_s));

    // Sorted by count, most first: the rows are FF EE DD CC BB AA <none>.
    Types().lvColumnClick(tsInclude, 1);
    ASSERT_EQ(FTypesView.Rows[tsInclude],
              (QStringList {u"FF"_s, u"EE"_s, u"DD"_s, u"CC"_s, u"BB"_s, u"AA"_s, u"<none>"_s}));
    FTypesView.Selected[tsInclude] = {0, 2, 5};
    Types().AusBtnClick();
    EXPECT_EQ(Names(tsInclude), (QStringList {u"BB"_s, u"CC"_s, u"EE"_s, u"<ohne>"_s}));
    // Highest position first: FF (5), DD (3), AA (0).
    EXPECT_EQ(Names(tsExclude), (QStringList {u"FF"_s, u"DD"_s, u"AA"_s}));
    ExpectConsistent(Entry());
    EXPECT_EQ(Entry().ECount, 6 + 4 + 1);
    EXPECT_EQ(Entry().EBytes, 110);
    EXPECT_EQ(Types().ExcludeItem, 2);
    EXPECT_EQ(Types().IncludeItem, -6);
    EXPECT_EQ(FEditor.EditStatus, esChanged);
    // The refill selects the row after the last one taken, or the last row.
    EXPECT_EQ(FTypesView.Selected[tsInclude], QList<int> {3});
    EXPECT_EQ(FTypesView.Rows[tsExclude][FTypesView.Selected[tsExclude].value(0)], u"AA"_s);

    // Back again, two of three: the rescan after each move finds the same.
    FEditor.ChangeEditStatus(esSaved);
    const int aa = int(FTypesView.Rows[tsExclude].indexOf(u"AA"_s));
    const int ff = int(FTypesView.Rows[tsExclude].indexOf(u"FF"_s));
    FTypesView.Selected[tsExclude] = {std::min(aa, ff), std::max(aa, ff)};
    Types().AnBtnClick();
    EXPECT_EQ(Names(tsExclude), QStringList {u"DD"_s});
    EXPECT_EQ(Names(tsInclude).size(), 6);
    ExpectConsistent(Entry());
    EXPECT_EQ(Entry().ECount, 4);
    EXPECT_EQ(Entry().ICount, 18);
    EXPECT_EQ(FEditor.EditStatus, esChanged);

    // The views keep their sort state through refills.
    EXPECT_EQ(FTypesView.Tag[tsInclude], 1 + SortDescending);
    EXPECT_EQ(FTypesView.Tag[tsExclude], 0);
}

TEST_F(TypeSelectionTest, AllButtonsEmptyOneSideAndStillRefresh)
{
    Types().AlleAusBtnClick();
    EXPECT_EQ(Names(tsInclude), QStringList {});
    // From the last to the first.
    EXPECT_EQ(Names(tsExclude),
              (QStringList {u"<ohne>"_s, u"FF"_s, u"EE"_s, u"DD"_s, u"CC"_s, u"BB"_s, u"AA"_s}));
    EXPECT_EQ(Entry().ICount, 0);
    EXPECT_EQ(Entry().ECount, 22);
    ExpectConsistent(Entry());
    EXPECT_EQ(Types().IncludeItem, -1);
    EXPECT_EQ(Types().ExcludeItem, -1);

    Types().AlleAnBtnClick();
    EXPECT_EQ(Entry().ICount, 22);
    ExpectConsistent(Entry());

    // Nothing left to include: nothing changes, but the pages are refreshed and the task is
    // changed.
    FEditor.ChangeEditStatus(esSaved);
    const QStringList before = Names(tsInclude);
    const int fills = FTypesView.Fills;
    Types().AlleAnBtnClick();
    EXPECT_EQ(Names(tsInclude), before);
    EXPECT_GT(FTypesView.Fills, fills);
    EXPECT_EQ(FEditor.EditStatus, esChanged);

    // Without selected rows the single moves do nothing.
    FEditor.ChangeEditStatus(esSaved);
    FTypesView.Selected[tsInclude].clear();
    Types().AusBtnClick();
    EXPECT_EQ(Names(tsInclude), before);
    EXPECT_EQ(FEditor.EditStatus, esSaved);
}

TEST_F(TypeSelectionTest, ModeButtonsAndNoSelectedSource)
{
    Types().IncludeRBClick(true);
    EXPECT_EQ(Entry().InclMode, buInclude);
    EXPECT_EQ(FEditor.EditStatus, esChanged);

    // No selected source: the moves do nothing, the radio buttons still change the task.
    FEditor.Sources().SetSelectedIndex(-1);
    FEditor.ChangeEditStatus(esSaved);
    FTypesView.Selected[tsInclude] = {0};
    Types().AusBtnClick();
    Types().AlleAusBtnClick();
    Types().ExtFilterBtnClick();
    EXPECT_EQ(Names(tsInclude).size(), 7);
    EXPECT_TRUE(FDialog.Titles.isEmpty());
    EXPECT_EQ(FEditor.EditStatus, esSaved);
    Types().IncludeRBClick(false);
    EXPECT_EQ(Entry().InclMode, buInclude);
    EXPECT_EQ(FEditor.EditStatus, esChanged);
}

TEST_F(TypeSelectionTest, ExtensionFilterDecidesAndLocksTheButtons)
{
    FDialog.Answer = false;
    FDialog.Edit = [](TTextFilter& f) { f.SetMode(fmInclude); };
    Types().ExtFilterBtnClick();
    EXPECT_EQ(FDialog.Titles, QStringList {u"Filter for file extensions"_s});
    EXPECT_EQ(FEditor.EditStatus, esSaved) << "a cancelled dialog changes nothing";
    Entry().EFilter->SetMode(fmOff);

    FDialog.Answer = true;
    FDialog.Edit = [](TTextFilter& f) {
        f.SetMode(fmInclude);
        f.SetFilter(u"bb|dd"_s);
    };
    Types().ExtFilterBtnClick();
    EXPECT_EQ(Sorted(tsInclude), (QStringList {u"BB"_s, u"DD"_s}));
    EXPECT_EQ(Entry().Exclude.Count(), 5);
    EXPECT_EQ(Entry().InclMode, buInclude);
    EXPECT_EQ(FTypesView.Mode, buInclude);
    EXPECT_FALSE(FTypesView.Enabled);
    EXPECT_EQ(FEditor.EditStatus, esChanged);
    ExpectConsistent(Entry());

    // While the filter decides, the moves are locked.
    FTypesView.Selected[tsInclude] = {0};
    Types().AusBtnClick();
    Types().AlleAnBtnClick();
    EXPECT_EQ(Sorted(tsInclude), (QStringList {u"BB"_s, u"DD"_s}));

    // A mode left from elsewhere is put right by the refresh, without changing the task.
    Entry().InclMode = buExclude;
    FEditor.ChangeEditStatus(esSaved);
    Refresh(false);
    EXPECT_EQ(Entry().InclMode, buInclude);
    EXPECT_EQ(FEditor.EditStatus, esSaved);

    Entry().EFilter->SetMode(fmOff);
    Refresh(false);
    EXPECT_TRUE(FTypesView.Enabled);
}

TEST_F(TypeSelectionTest, RefreshKeepsEditStateAndIgnoresStaleIndexes)
{
    FEditor.ChangeEditStatus(esNew);
    const int fills = FTypesView.Fills;
    Types().UpdateTypeStatistics(5, true, true, true, true);
    Types().UpdateTypeStatistics(-1, true, true, true, true);
    EXPECT_EQ(FTypesView.Fills, fills);
    EXPECT_TRUE(FView.Calls.isEmpty()) << Str(FView.Calls.join(u", "_s));

    // A rescan with the busy window, a changed tree; the edit state stays, the busy flag and
    // the cursor go back.
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(FDir.path() + u"/new.zz"_s, "abc"));
    Types().UpdateTypeStatistics(0, true, true, false, true);
    EXPECT_TRUE(Names(tsInclude).contains(u"ZZ"_s));
    EXPECT_EQ(FEditor.EditStatus, esNew);
    EXPECT_FALSE(FEditor.UpdateBusy);
    EXPECT_FALSE(FTypesView.Waiting);
    EXPECT_TRUE(FView.Calls.join(u'\n').contains(u"busy "_s)) << Str(FView.Calls.join(u", "_s));
    EXPECT_FALSE(FView.Busy);
    EXPECT_EQ(FEditor.SelectedIndex(), 0);

    // An unticked source is not rescanned; without KeepSelection the list loses its selection.
    Entry().Selected = false;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(FDir.path() + u"/new.yy"_s, "abc"));
    Types().UpdateTypeStatistics(0, false, true, false, false);
    EXPECT_FALSE(Names(tsInclude).contains(u"YY"_s));
    EXPECT_EQ(FEditor.SelectedIndex(), -1);
}

TEST_F(TypeSelectionTest, HeaderClickKeepsTheSelectedTypes)
{
    // By type "<none>" comes first: "<" sorts before the letters.
    ASSERT_EQ(FTypesView.Rows[tsInclude].mid(0, 2), (QStringList {u"<none>"_s, u"AA"_s}));
    FTypesView.Selected[tsInclude] = {0, 1};
    Types().lvColumnClick(tsInclude, 2); // size, largest first
    EXPECT_EQ(FTypesView.Rows[tsInclude].first(), u"FF"_s);
    EXPECT_EQ(FTypesView.Selected[tsInclude], (QList<int> {5, 6}));
    Types().lvColumnClick(tsInclude, 2);
    EXPECT_EQ(FTypesView.Rows[tsInclude].mid(0, 2), (QStringList {u"<none>"_s, u"AA"_s}));
    EXPECT_EQ(FTypesView.Selected[tsInclude], (QList<int> {0, 1}));
}

} // namespace
} // namespace qv
