/*
 * Drives the file-filter part of the backup editor by calling its click, change and exit handlers
 * directly, with a view that keeps the page's controls as plain members. A test adds source
 * entries through AddSource, which also selects the new one, fills the page with ShowFileFilters
 * and sets the status to esSaved. It then alters the view's members as a user would and calls the
 * handler. Results are read from two places: the TExtensionList of the entry, which holds what was
 * stored, and the view, which holds what is shown. The edit status tells whether a handler counted
 * as a change.
 */
#include "editor/FileFilters.h"

#include "base/DestUtils.h"
#include "base/TextFilter.h"
#include "editor/BackupEditor.h"
#include "editor/SourceList.h"
#include "task/TaskData.h"

#include "EditorDoubles.h"
#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// The page's controls as values.
class TRecordingFilesView : public TFileFiltersView
{
public:
    void ShowFilterMask(const QString& text, const QString& hint, bool regular) override
    {
        MaskText = text;
        MaskHint = hint;
        Regular = regular;
    }
    void ShowFilterButton(const QString& caption) override { FilterCaption = caption; }
    void EnableCopyButtons(bool enabled) override { CopyEnabled = enabled; }
    // Splits a mode into two boxes: amInclude ticks box 0, amExclude ticks box 1, and any other
    // mode leaves both clear. The modes are listed in the order of TAttrRow, because AttrChecked
    // and SetAttrChecked index the same array by row.
    void ShowAttributes(const TAttributes& a) override
    {
        const TAttrMode modes[] = {a.Archive, a.ReadOnly, a.Hidden, a.System};
        for (int i = 0; i < 4; ++i)
            Boxes[i] = {modes[i] == amInclude, modes[i] == amExclude};
    }
    bool AttrChecked(TAttrRow row, bool onlyBox) const override
    {
        return Boxes[row][onlyBox ? 0 : 1];
    }
    void SetAttrChecked(TAttrRow row, bool onlyBox, bool checked) override
    {
        Boxes[row][onlyBox ? 0 : 1] = checked;
    }
    void ShowSizeMode(TSizeMode mode) override { SizeMode = mode; }
    QString SizeText(bool upper) const override { return upper ? Max : Min; }
    // The conditional picks the member itself, so the assignment lands in Max or Min. SizeText
    // reads the same two members, which lets a handler's reformatted text be checked after an edit
    // is left.
    void ShowSizeText(bool upper, const QString& text) override { (upper ? Max : Min) = text; }
    void FocusSizeEdit(bool upper) override { Focused = upper ? u"max"_s : u"min"_s; }
    void PlaceSizeControls(TSizeMode mode) override { Placed = mode; }
    void ShowTimeSlot(const TTimePeriod& period) override { ShownPeriod = period; }
    void ShowTimeRefChoice(bool visible) override { RefVisible = visible; }
    // Returns the same Input that SetFromDate and SetToDate write, so a date corrected by one
    // handler is what the next handler reads.
    TTimeSlotInput TimeSlotInput() const override { return Input; }
    void SetFromDate(TDateTime value) override { Input.FromDate = value; }
    void SetToDate(TDateTime value) override { Input.ToDate = value; }
    void PlaceTimeSlotControls(TTimeMode mode, const QString&) override { PlacedTime = mode; }
    // An empty NewMasks plays Cancel: the request is logged but the filter stays as it was.
    // Otherwise the filter becomes an include filter with those masks, as if the user had
    // confirmed.
    bool EditNameFilter(TTextFilter& filter) override
    {
        Asked << u"filter"_s;
        if (NewMasks.isEmpty())
            return false;
        filter.SetMode(fmInclude);
        filter.SetFilter(NewMasks);
        return true;
    }
    // Works like EditNameFilter but logs the directory too, so a test can tell which dialog was
    // opened and for which folder.
    bool SelectFilesOfDir(const QString& dir, TTextFilter& filter) override
    {
        Asked << u"files "_s + dir;
        if (NewMasks.isEmpty())
            return false;
        filter.SetMode(fmInclude);
        filter.SetFilter(NewMasks);
        return true;
    }

    QString MaskText, MaskHint, FilterCaption;
    bool Regular = false;
    bool CopyEnabled = false;
    std::array<std::array<bool, 2>, 4> Boxes {};
    TSizeMode SizeMode = szAll;
    QString Min, Max, Focused;
    // An int rather than a TSizeMode, so that -1 can stand for "nothing placed yet" without
    // matching a real mode.
    int Placed = -1;
    TTimePeriod ShownPeriod;
    bool RefVisible = false;
    TTimeSlotInput Input;
    int PlacedTime = -1;
    QStringList Asked;
    QString NewMasks;
};

class FileFiltersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The filters belong to FEditor and live as long as it does, while the view belongs to the
        // fixture. It has to be attached before a test calls a handler.
        FFilters.SetView(&FView);
        // Counting again after every change is the scan's business, not the filters'.
        FEditor.NoAutoUpdate = true;
    }
    // FView is declared after FEditor and is therefore destroyed first. Detaching it here keeps
    // the editor from holding a pointer to a dead view during its own destruction.
    void TearDown() override { FFilters.SetView(nullptr); }

    // Appends an available entry for the temporary directory to the task, enters it in the
    // editor's list and selects it. The task holds entries by unique_ptr, so the returned
    // reference survives later calls, but not a clear of SourceDirs.
    TExtensionList& AddSource(TSubDirMode mode = sdmNormal)
    {
        FTask.SourceDirs.push_back(std::make_unique<TExtensionList>(TTimePeriod {}, mode));
        TExtensionList& e = *FTask.SourceDirs.back();
        e.SPath = FDir.path();
        e.IsAvailable = true;
        // InsertEntry takes the position in the task, which is size - 1 after the push: 0 for the
        // first source, 2 for the third. The list index it returns is what gets selected.
        const int index = FEditor.Sources().InsertEntry(int(FTask.SourceDirs.size()) - 1);
        FEditor.Sources().SetSelectedIndex(index);
        return e;
    }
    void Select(int index) { FEditor.Sources().SetSelectedIndex(index); }

    QTemporaryDir FDir;
    TTaskData FTask;
    test::TRecordingEditorView FEditorView;
    TBackupEditor FEditor {FTask, FEditorView};
    // Bound to a part of FEditor, so it must stay declared after it: members are initialised in
    // declaration order.
    TFileFilters& FFilters = FEditor.Filters();
    TRecordingFilesView FView;
};

// Plays every table row on all four attributes, which makes 5 x 4 = 20 clicks, and checks the
// stored mode, both boxes and the three attributes that were not clicked.
TEST_F(FileFiltersTest, AttributeRowsKeepOneBoxAndGiveTheMode)
{
    TExtensionList& e = AddSource();
    const struct
    {
        const char* What;
        TAttrMode Before;
        bool OnlyBox; // the box clicked
        TAttrMode After;
    } cases[] = {
        {"Only while Not is checked unchecks Not", amExclude, true, amInclude},
        {"Not while Only is checked unchecks Only", amInclude, false, amExclude},
        {"unchecking Only leaves both unchecked", amInclude, true, amIgnore},
        {"unchecking Not leaves both unchecked", amExclude, false, amIgnore},
        {"Only from nothing", amIgnore, true, amInclude},
    };
    for (const auto& c : cases)
        for (int row = arArchive; row <= arSystem; ++row) {
            TAttrMode* fields[] = {&e.Attributes.Archive, &e.Attributes.ReadOnly,
                                   &e.Attributes.Hidden, &e.Attributes.System};
            // Resets all four attributes, since the loop over the other rows expects amIgnore
            // there and the previous pass left a mode in another field.
            e.Attributes = TAttributes {};
            *fields[row] = c.Before;
            FEditor.ChangeEditStatus(esSaved);
            FFilters.ShowFileFilters();
            EXPECT_EQ(FEditor.EditStatus, esSaved) << "filling changes nothing";
            // The click toggles the box, then the handler runs.
            auto& box = FView.Boxes[row][c.OnlyBox ? 0 : 1];
            // For "Only while Not is checked" the boxes go from {false, true} to {true, true}
            // here. The handler then has to clear Not, giving {true, false} and amInclude.
            box = !box;
            FFilters.AttrBoxClick(TAttrRow(row), c.OnlyBox);
            EXPECT_EQ(*fields[row], c.After) << c.What << " row " << row;
            EXPECT_EQ(FView.Boxes[row][0], c.After == amInclude) << c.What;
            EXPECT_EQ(FView.Boxes[row][1], c.After == amExclude) << c.What;
            for (int other = arArchive; other <= arSystem; ++other) {
                if (other != row) {
                    EXPECT_EQ(*fields[other], amIgnore) << c.What << " row " << other;
                }
            }
            EXPECT_EQ(FEditor.EditStatus, esChanged) << c.What;
        }
}

// The limits start as 5 and 7, so a stored 5 or 7 shows that this edit was not read. "larger" with
// "1.5 kB" must give 1500 and leave the maximum at 7. The text "x" is no valid size and would
// raise an error if the wrong edit were read.
TEST_F(FileFiltersTest, SizeLimitsAreReadWhenTheModeIsChosenOrTheEditLeft)
{
    const struct
    {
        const char* What;
        TSizeMode Mode;
        QString Min, Max;
        TSizeLimits Stored;
        bool Error;
        // A refused maximum has two outcomes: szBetween leaves the controls where they were, while
        // szSmaller places its own edit all the same.
        bool Placed; // the edits of the new mode are placed
    } cases[] = {
        {"smaller with an empty maximum stores 0",
         szSmaller,
         u"x"_s,
         u""_s,
         {szSmaller, 5, 0},
         false,
         true},
        {"smaller reads only the maximum",
         szSmaller,
         u"x"_s,
         u"2 KiB"_s,
         {szSmaller, 5, 2048},
         false,
         true},
        {"larger reads only the minimum",
         szLarger,
         u"1.5 kB"_s,
         u"x"_s,
         {szLarger, 1500, 7},
         false,
         true},
        {"between reads the maximum",
         szBetween,
         u"x"_s,
         u"10 MB"_s,
         {szBetween, 5, 10000000},
         false,
         true},
        {"between with an invalid maximum keeps the controls",
         szBetween,
         u"1"_s,
         u"ten"_s,
         {szBetween, 5, 7},
         true,
         false},
        {"a negative size is refused", szSmaller, u""_s, u"-5"_s, {szSmaller, 5, 7}, true, true},
        {"all reads nothing", szAll, u"x"_s, u"x"_s, {szAll, 5, 7}, false, true},
    };
    for (const auto& c : cases) {
        // The task's entries and the editor's list are separate and must both be emptied.
        // AddSource then starts again at index 0, and the reference from the previous pass is no
        // longer valid.
        FTask.SourceDirs.clear();
        FEditor.Sources().ClearDirList();
        TExtensionList& e = AddSource();
        // Starts from a mode other than the one clicked, so that the click is a real change. For
        // the szAll case this is szSmaller, for the others szAll.
        e.SizeLimits = {c.Mode == szAll ? szSmaller : szAll, 5, 7};
        FFilters.ShowFileFilters();
        FEditor.ChangeEditStatus(esSaved);
        // Typed after ShowFileFilters, because filling the page writes the stored limits into
        // these two texts.
        FView.Min = c.Min;
        FView.Max = c.Max;
        FView.Placed = -1;
        FView.Focused.clear();
        // A new service for every case starts with no messages, so the count below belongs to this
        // click alone.
        test::TScriptedPromptService prompts;
        switch (c.Mode) {
        case szAll:
            FFilters.rbSzAllClick();
            break;
        case szSmaller:
            FFilters.rbSzSmallerClick();
            break;
        case szLarger:
            FFilters.rbSzLargerClick();
            break;
        case szBetween:
            FFilters.rbSzBetweenClick();
            break;
        }
        EXPECT_EQ(e.SizeLimits, c.Stored) << c.What;
        ASSERT_EQ(prompts.Messages.size(), c.Error ? 1u : 0u) << c.What;
        if (c.Error) {
            EXPECT_EQ(prompts.Messages[0].Msg, u"Invalid size value!"_s);
            EXPECT_EQ(prompts.Messages[0].Pos, FEditorView.AnchorPos(eaSizeGroup));
            EXPECT_EQ(FView.Focused, u"max"_s);
        }
        // Compares two truth values. Where Placed is false in the table, the view must not show
        // the clicked mode, and the -1 set above meets that.
        EXPECT_EQ(FView.Placed == c.Mode, c.Placed) << c.What;
        // Every case stores another mode, also the one that waits for a valid limit.
        EXPECT_EQ(FEditor.EditStatus, esChanged) << c.What;
    }
}

TEST_F(FileFiltersTest, LeavingASizeEditStoresAValueThatShowsAsStored)
{
    TExtensionList& e = AddSource();
    // 3145728 is 3 x 1024 x 1024 and can be written exactly in a larger unit, while 1234567 cannot
    // be without rounding.
    e.SizeLimits = {szBetween, 1234567, 3145728};
    FFilters.ShowFileFilters();
    // A size the user's units would round is shown in bytes, so that leaving the edit keeps it.
    EXPECT_EQ(FView.Min, u"1234567"_s);
    EXPECT_EQ(FView.Max, SizeToStr(3145728, true));
    EXPECT_NE(FView.Max, u"3145728"_s) << "a size the units give back exactly keeps them";
    FEditor.ChangeEditStatus(esSaved);
    // Both edits are left untouched, so the shown texts are parsed back. They have to yield the
    // stored numbers, or merely tabbing through the page would mark the task as changed.
    FFilters.edMinExit();
    FFilters.edMaxExit();
    EXPECT_EQ(e.SizeLimits, (TSizeLimits {szBetween, 1234567, 3145728}));
    EXPECT_EQ(FEditor.EditStatus, esSaved) << "leaving an edit unchanged changes nothing";

    FView.Min = u"2 KiB"_s;
    FFilters.edMinExit();
    EXPECT_EQ(e.SizeLimits.MinSize, 2048);
    EXPECT_EQ(FView.Min, SizeToStr(2048, true)) << "shown formatted again";
    EXPECT_EQ(FEditor.EditStatus, esChanged);

    // A refused text keeps the stored limit.
    test::TScriptedPromptService prompts;
    FView.Max = u"12 XB"_s;
    FFilters.edMaxExit();
    EXPECT_EQ(e.SizeLimits.MaxSize, 3145728);
    EXPECT_EQ(prompts.Messages.size(), 1u);
}

// Dates are day numbers with the time as a fraction, so 46000.75 is day 46000 at 18:00. The test
// follows them from the pickers in Input to the entry's TmPeriod, where day and time are kept
// apart.
TEST_F(FileFiltersTest, TheTimeSlotIsStoredOnlyOnApplyOrAModeChange)
{
    TExtensionList& e = AddSource();
    const TTimePeriod before = e.TmPeriod;
    FFilters.ShowFileFilters();
    FEditor.ChangeEditStatus(esSaved);

    // The pickers are a working copy: a from-date after the to-date moves the to-date only.
    FView.Input = {46000.75, 45990, 12, trCreate};
    FFilters.FromDateChange();
    EXPECT_EQ(FView.Input.ToDate, 46000);
    FView.Input.ToDate = 45995;
    FFilters.ToDateChange();
    EXPECT_EQ(FView.Input.FromDate, 45995.75) << "the from-date follows, its time stays";
    EXPECT_EQ(e.TmPeriod, before);
    EXPECT_EQ(FEditor.EditStatus, esSaved);

    // A change of the mode stores the working copy with it.
    FView.Input = {46000.75, 46010, 12, trCreate};
    FFilters.cbTimeSlotCloseUp(tmSpan);
    // The mode and the picker values arrive together: 46000.75 is split into Dat1 46000 and
    // DayTime 0.75, and the 12 days and trCreate come along.
    EXPECT_EQ(e.TmPeriod, (TTimePeriod {tmSpan, trCreate, 12, 0.75, 46000, 46010}));
    EXPECT_TRUE(FView.RefVisible);
    EXPECT_EQ(FView.PlacedTime, tmSpan);
    EXPECT_EQ(FEditor.EditStatus, esChanged);

    // The apply button stores whole days, and the time in whole minutes (seconds dropped).
    FView.Input = {46100 + (10 * 60 + 30.6) / 1440.0, 46200.9, 0, trBoth};
    FFilters.bbApplyTimeslotClick();
    EXPECT_EQ(e.TmPeriod.Dat1, 46100);
    EXPECT_EQ(e.TmPeriod.Dat2, 46200);
    EXPECT_EQ(e.TmPeriod.DayTime, (10 * 60 + 30) / 1440.0);
    EXPECT_EQ(e.TmPeriod.Days, 1) << "at least one day";
    EXPECT_EQ(e.TmPeriod.TmRef, trBoth);

    // "Today from" stores the picked hour and minute at once.
    FFilters.cbTimeSlotCloseUp(tmToday);
    // The pick is day 46300 at 08:15:20. Just 495 / 1440 may reach the entry, so Dat1 keeps the
    // 46100 applied before.
    FView.Input.FromDate = 46300 + (8 * 60 + 15) / 1440.0 + 20 / 86400.0;
    FFilters.FromDateChange();
    EXPECT_EQ(e.TmPeriod.DayTime, (8 * 60 + 15) / 1440.0);
    EXPECT_EQ(e.TmPeriod.Dat1, 46100) << "the date is not stored";

    // The timestamp choice is stored at once.
    FFilters.rgTimeSelectClick(trModify);
    EXPECT_EQ(e.TmPeriod.TmRef, trModify);
    FFilters.cbTimeSlotCloseUp(tmAll);
    EXPECT_FALSE(FView.RefVisible);
}

TEST_F(FileFiltersTest, NameFilterAndCopyButtons)
{
    TExtensionList& first = AddSource();
    first.FFilter->SetMode(fmExclude);
    first.FFilter->SetFilter(u"*.tmp|*.bak"_s);
    first.TmPeriod = {tmLastDays, trCreate, 30, 0, 0, 0};
    TExtensionList& second = AddSource();
    TExtensionList& files = AddSource(sdmFiles);

    // Copying needs a predecessor, so entry 0 has the buttons disabled. Entry 2 has one, but it is
    // an sdmFiles entry and is excluded as well, with another button caption.
    const struct
    {
        int Index;
        bool CopyEnabled;
        const char* Caption;
    } cases[] = {{0, false, "Settings"}, {1, true, "Settings"}, {2, false, "Files"}};
    for (const auto& c : cases) {
        Select(c.Index);
        FFilters.ShowFileFilters();
        EXPECT_EQ(FView.CopyEnabled, c.CopyEnabled) << c.Index;
        EXPECT_EQ(FView.FilterCaption, QString::fromUtf8(c.Caption)) << c.Index;
    }

    Select(0);
    FFilters.ShowFileFilters();
    EXPECT_EQ(FView.MaskText, u"all except *.tmp|*.bak"_s);
    // The hint lists one mask per line, split at the "|" of the filter text.
    EXPECT_EQ(FView.MaskHint, u"*.tmp\n*.bak"_s);

    // The copy buttons take the previous entry's filter and time slot.
    Select(1);
    FFilters.ShowFileFilters();
    EXPECT_EQ(FView.MaskText, u"All files"_s);
    FFilters.CopyBtnClick();
    EXPECT_EQ(second.FFilter->Mode(), fmExclude);
    EXPECT_EQ(second.FFilter->Filter(), u"*.tmp|*.bak"_s);
    EXPECT_EQ(FView.MaskText, u"all except *.tmp|*.bak"_s);
    FFilters.CopyTimeBtnClick();
    EXPECT_EQ(second.TmPeriod, first.TmPeriod);
    EXPECT_EQ(FView.ShownPeriod, first.TmPeriod);
    // Not for the first entry, not for single files.
    Select(0);
    // Emptied first, so that a copy made by mistake would show up as a non-default period.
    first.TmPeriod = {};
    FFilters.CopyTimeBtnClick();
    EXPECT_EQ(first.TmPeriod, TTimePeriod {});
    Select(2);
    FFilters.CopyBtnClick();
    EXPECT_EQ(files.FFilter->Mode(), fmOff);

    // The dialog for single files, or the filter dialog; Cancel changes nothing.
    FEditor.ChangeEditStatus(esSaved);
    // NewMasks is still empty, so both dialogs answer Cancel. Entry 2 asks for files of its
    // directory, entry 1 for the filter.
    FFilters.FilterBtnClick();
    Select(1);
    FFilters.FilterBtnClick();
    EXPECT_EQ(FView.Asked, (QStringList {u"files "_s + FDir.path(), u"filter"_s}));
    EXPECT_EQ(FEditor.EditStatus, esSaved);
    FView.NewMasks = u"#^a.*"_s;
    FFilters.FilterBtnClick();
    EXPECT_EQ(FView.MaskText, u"only #^a.*"_s);
    EXPECT_EQ(FEditor.EditStatus, esChanged);

    // This filter belongs to no entry: ShowFilterMask displays whatever it is given. A null
    // pointer counts as no filter and also resets the regular flag.
    TTextFilter regular(true, true);
    regular.SetRegular(true);
    regular.SetMode(fmInclude);
    regular.SetFilter(u"^a|^b"_s);
    FFilters.ShowFilterMask(&regular);
    EXPECT_TRUE(FView.Regular);
    EXPECT_EQ(FView.MaskText, u"only ^a|^b"_s);
    FFilters.ShowFilterMask(nullptr);
    EXPECT_FALSE(FView.Regular);
    EXPECT_EQ(FView.MaskText, u"All files"_s);
}

} // namespace
} // namespace qv
