/*
 * Exercises the list of source folders in the backup editor without a real window. A recording
 * list, a recording tree and a scripted locator stand in for the widgets and the drive lookup, and
 * the fixture plugs them into the list that the editor owns. The state under check is shared: the
 * task's SourceDirs, the lines of the list, its selected index and the editor's LastIndex have to
 * stay in step. A test adds entries, sets selection and LastIndex by hand, calls a handler and
 * reads order, lines, refresh log and edit status. A refresh asked for by a click arrives only
 * when the event loop runs, so such tests call processEvents before they read the log.
 */
#include "editor/SourceList.h"

#include "base/BuConsts.h"
#include "base/WinDevUtils.h"
#include "editor/BackupEditor.h"
#include "editor/EditorScan.h"
#include "platform/WinError.h"
#include "task/TaskData.h"

#include "EditorDoubles.h"
#include "TestUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// The check list as lines of text, tick and enabled state; one character is one pixel wide.
class TRecordingListView : public TSourceListView
{
public:
    // Lines are built by aggregate initialization as text, tick, enabled, so the order of these
    // members has to stay.
    struct TLine
    {
        QString Text;
        bool Checked = false;
        bool Enabled = false;
    };

    // An index equal to the number of lines appends. The selected index is not moved along, so
    // after an insertion above the selection the caller has to set it anew.
    void InsertItem(int index, const QString& text, bool checked, bool enabled) override
    {
        Lines.insert(Lines.begin() + index, TLine {text, checked, enabled});
    }
    void DeleteItem(int index) override
    {
        // Only a selection that falls past the end is pulled back: deleting the last of three
        // lines with Index 2 gives 1, and deleting the only line gives -1. After a deletion above
        // the selection Index keeps its number and so points at the entry that followed.
        Lines.erase(Lines.begin() + index);
        if (Index >= int(Lines.size()))
            Index = int(Lines.size()) - 1;
    }
    void ClearItems() override
    {
        Lines.clear();
        // -1 stands for no selection, here as in the expected results of the tests.
        Index = -1;
    }
    void SetItem(int index, const QString& text, bool checked, bool enabled) override
    {
        // at() throws on an index outside the lines, so a wrong index from the list shows up as a
        // failed test instead of a write past the vector.
        Lines.at(size_t(index)) = TLine {text, checked, enabled};
    }
    QString ItemText(int index) const override { return Lines.at(size_t(index)).Text; }
    int ItemIndex() const override { return Index; }
    void SetItemIndex(int index) override { Index = index; }
    int FitWidth() const override { return Width; }
    int TextWidth(const QString& text) const override { return int(text.size()); }
    void Repaint() override { ++Repaints; }
    void ShowSortState(bool sorted) override { SortShown = sorted; }
    void EnableDirMenu(bool replace, bool replaceMissing, bool removeMissing) override
    {
        Menu = {replace, replaceMissing, removeMissing};
    }
    void ShowTypesTab(bool visible) override { TypesTab = visible; }

    std::vector<TLine> Lines;
    int Index = -1;
    // Far wider than the paths used here, so lines stay whole until a test narrows the list.
    int Width = 1000;
    int Repaints = 0;
    bool SortShown = false;
    // The flags in the order replace, replace missing, remove missing; empty until EnableDirMenu
    // is called for the first time.
    std::vector<bool> Menu;
    bool TypesTab = false;
};

// Logs each change and refresh as text, so that a test can check not only where the tree ended but
// also the order of the calls and that none was made.
class TRecordingTree : public TShellTreeView
{
public:
    bool IsTreeShown() const override { return Shown; }
    QString TreePath() const override { return Path; }
    void SetTreePath(const QString& path) override
    {
        Path = path;
        Calls << u"set "_s + path;
    }
    // Moves Path to the home folder, which lets a test tell this fallback from a tree that was
    // left where it was.
    void ResetTreeRoot() override
    {
        Path = QDir::homePath();
        Calls << u"home"_s;
    }
    void RefreshTreeNode() override { Calls << u"refresh"_s; }

    bool Shown = true;
    QString Path;
    QStringList Calls;
};

// Answers from a table of folders that are plugged in; any other folder is on a drive that is
// not there.
class TScriptedLocator : public TSourceLocator
{
public:
    int LocateSourceDir(const QString& path, const QString& /*volumeName*/, bool prompt,
                        QString& dir) override
    {
        // Once set this stays set, so a single check at the end covers all the lookups made before
        // it.
        Prompted = Prompted || prompt;
        // Paths are compared as exact text. Folder() enters them with a trailing slash, so an
        // entry must carry the same form to be found; value() gives false for a path that was not
        // entered.
        if (!Plugged.value(path)) {
            dir.clear();
            return ERROR_INVALID_DRIVE;
        }
        dir = path;
        return 0;
    }
    QMap<QString, bool> Plugged;
    bool Prompted = false;
};

class SourceListTest : public ::testing::Test
{
protected:
    SourceListTest()
        : FEditor(FTask, FView)
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // ProgramSettings is global and some tests switch its tool tips, so the settings are
        // copied here and put back in TearDown.
        FOldSettings = ProgramSettings;
        List().SetView(&FList);
        List().SetShellTree(&FTree);
        List().SetLocator(&FLocator);
        TPageRefresh refresh;
        // Writes the flags as 1 or 0 behind the index: "types 1 1111" is a refresh of entry 1 with
        // all four flags set. The callback for the selected folder below has no index and gives
        // "selected 111".
        refresh.UpdateTypeStatistics = [this](int index, bool s, bool r, bool b, bool k) {
            Refreshes << QStringLiteral("types %1 %2%3%4%5").arg(index).arg(s).arg(r).arg(b).arg(k);
        };
        refresh.RefreshSelectedDir = [this](bool s, bool r, bool b) {
            Refreshes << QStringLiteral("selected %1%2%3").arg(s).arg(r).arg(b);
        };
        List().SetPageRefresh(refresh);
        // Starts from the saved state, so that a later esChanged comes from what the test itself
        // did.
        FEditor.ChangeEditStatus(esSaved);
    }
    void TearDown() override { ProgramSettings = FOldSettings; }

    TSourceList& List() { return FEditor.Sources(); }

    // A real folder below the test's folder, plugged in.
    QString Folder(const QString& name)
    {
        // The trailing slash belongs to both the key in Plugged and the path handed back, so an
        // entry made from the result is found by the locator.
        const QString path = FDir.filePath(name) + u'/';
        QDir().mkpath(path);
        FLocator.Plugged[path] = true;
        return path;
    }
    // An entry at the end of the list, with its line.
    TExtensionList& Add(const QString& path, bool available = true, bool selected = true)
    {
        auto entry = std::make_unique<TExtensionList>(FTask.DefaultPeriod(), sdmNormal);
        // Both paths get the same text: the lines are checked against VPath while Order() reads
        // SPath. Tests that need them to differ change one of them afterwards.
        entry->VPath = entry->SPath = path;
        entry->IsAvailable = available;
        entry->Selected = selected;
        // Taken before the entry is moved into the vector. The object keeps its place on the heap,
        // so the reference holds while entries are added, moved or sorted, until this one is
        // removed.
        TExtensionList& e = *entry;
        FTask.SourceDirs.push_back(std::move(entry));
        // InsertEntry expects the entry to be in SourceDirs already and is given its index there;
        // while sorting is on, it may move the entry to another place.
        List().InsertEntry(int(FTask.SourceDirs.size()) - 1);
        return e;
    }
    QStringList Order() const
    {
        // Built from the last component of each path, so the expected order can be written as
        // "b,a,c" although the temporary folder has a different name on each run.
        QStringList names;
        for (const auto& e : FTask.SourceDirs)
            names << QDir(e->SPath).dirName();
        return names;
    }
    // Every line shows its entry: text begins with the path, tick and enabled state mirror it.
    void ExpectLinesMirrorEntries() const
    {
        // A failed ASSERT leaves only this helper, but that is enough to keep the loop from
        // reading past the shorter of the two.
        ASSERT_EQ(FList.Lines.size(), FTask.SourceDirs.size());
        for (size_t i = 0; i < FList.Lines.size(); ++i) {
            const TExtensionList& e = *FTask.SourceDirs[i];
            // Only the beginning is compared, because a summary or the note on availability
            // follows the path. This holds as long as the list is wide enough not to shorten it.
            EXPECT_TRUE(FList.Lines[i].Text.startsWith(e.VPath)) << i;
            EXPECT_EQ(FList.Lines[i].Checked, e.Selected) << i;
            EXPECT_EQ(FList.Lines[i].Enabled, e.IsAvailable) << i;
        }
    }

    QTemporaryDir FDir;
    TQvSettings FOldSettings;
    TTaskData FTask;
    test::TRecordingEditorView FView;
    TBackupEditor FEditor;
    TRecordingListView FList;
    TRecordingTree FTree;
    TScriptedLocator FLocator;
    QStringList Refreshes;
};

// --- order and sorting

TEST_F(SourceListTest, MovesKeepTheShownEntryShown)
{
    // Selected is the line that the button moves, Shown goes into LastIndex. The two may differ,
    // and each must go on pointing at the same entry after the move.
    struct TCase
    {
        const char* Name;
        int Selected;
        int Shown;
        bool Up;
        const char* Order;
        int ShownAfter;
        int SelectedAfter;
        bool Changed;
    };
    // The list starts as a, b, c. In "neighbour up into the shown place" c moves from 2 to 1 and
    // pushes the shown b down, so the selection becomes 1 and LastIndex 2. In "other entries move"
    // b and a change places while c stays shown at 2.
    const TCase cases[] = {
        {"shown entry up", 1, 1, true, "b,a,c", 0, 0, true},
        {"shown entry down", 0, 0, false, "b,a,c", 1, 1, true},
        {"neighbour up into the shown place", 2, 1, true, "a,c,b", 2, 1, true},
        {"neighbour down into the shown place", 0, 1, false, "b,a,c", 0, 1, true},
        {"other entries move", 1, 2, true, "b,a,c", 2, 0, true},
        {"first entry cannot go up", 0, 0, true, "a,b,c", 0, 0, false},
        {"last entry cannot go down", 2, 1, false, "a,b,c", 1, 2, false},
        {"nothing selected", -1, 1, true, "a,b,c", 1, -1, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from an empty list. This also takes the entries out of the task, so
        // indexes begin at 0 again.
        List().ClearDirList();
        Add(Folder(u"a"_s));
        // An unticked, unavailable entry shows that tick and state travel with it.
        Add(Folder(u"b"_s), false, false);
        Add(Folder(u"c"_s));
        List().SetSelectedIndex(c.Selected);
        FEditor.LastIndex = c.Shown;
        List().UpdateOrderButtons(true);
        // Set back after the preparations, so that Changed is judged on the click alone.
        FEditor.ChangeEditStatus(esSaved);

        c.Up ? List().UpBtnClick() : List().DownBtnClick();

        EXPECT_EQ(Order().join(u','), QString::fromLatin1(c.Order));
        EXPECT_EQ(FEditor.LastIndex, c.ShownAfter);
        EXPECT_EQ(List().SelectedIndex(), c.SelectedAfter);
        // A refused move, at either end or without a selection, must leave the status at saved.
        EXPECT_EQ(FEditor.EditStatus == esChanged, c.Changed);
        // Any use of the buttons ends sorting.
        EXPECT_FALSE(List().SortDirs());
        EXPECT_FALSE(FList.SortShown);
        ExpectLinesMirrorEntries();
    }
}

// Charlie is selected at 0 and bravo is shown at 2. Sorted, the list reads alpha, bravo, Charlie,
// so the selection has to become 2 and LastIndex 1. The unavailable alpha shows that the enabled
// state travels with its entry.
TEST_F(SourceListTest, SortingOrdersTheEntriesAndOffKeepsTheOrder)
{
    Add(Folder(u"Charlie"_s));
    Add(Folder(u"alpha"_s), false);
    Add(Folder(u"bravo"_s));
    List().SetSelectedIndex(0);
    FEditor.LastIndex = 2;

    List().SortBtnClick();
    EXPECT_TRUE(List().SortDirs());
    EXPECT_TRUE(FList.SortShown);
    // Without regard to case, and the shown and selected entries stay so where they went.
    EXPECT_EQ(Order().join(u','), u"alpha,bravo,Charlie"_s);
    EXPECT_EQ(FEditor.LastIndex, 1);
    EXPECT_EQ(List().SelectedIndex(), 2);
    EXPECT_EQ(FEditor.EditStatus, esChanged);
    ExpectLinesMirrorEntries();

    // A new entry finds its sorted place while sorting is on.
    auto entry = std::make_unique<TExtensionList>(FTask.DefaultPeriod(), sdmNormal);
    entry->VPath = entry->SPath = Folder(u"able"_s);
    FTask.SourceDirs.push_back(std::move(entry));
    // The entry was put last, at index 3, and the result is the place it was moved to: able sorts
    // first, hence 0. That pushes the shown bravo from 1 to 2 and the selected Charlie from 2 to
    // 3.
    EXPECT_EQ(List().InsertEntry(3), 0);
    EXPECT_EQ(Order().join(u','), u"able,alpha,bravo,Charlie"_s);
    EXPECT_EQ(FEditor.LastIndex, 2);
    EXPECT_EQ(List().SelectedIndex(), 3);
    ExpectLinesMirrorEntries();

    FEditor.ChangeEditStatus(esSaved);
    // Switching sorting off leaves the order alone but still marks the task as changed.
    List().SortBtnClick();
    EXPECT_FALSE(List().SortDirs());
    EXPECT_FALSE(FList.SortShown);
    EXPECT_EQ(Order().join(u','), u"able,alpha,bravo,Charlie"_s);
    EXPECT_EQ(FEditor.EditStatus, esChanged);
}

TEST_F(SourceListTest, AnEmptyListIgnoresSortMovesAndRescan)
{
    List().SortBtnClick();
    List().UpBtnClick();
    List().DownBtnClick();
    List().btnUpdateClick();
    List().SelectedDirBoxClick();
    TDirHint hint;
    // Tool tips are on, so that the refusal below comes from the missing line and not from the
    // setting.
    ProgramSettings.ViewSettings.ShowToolTips = true;
    EXPECT_FALSE(List().DirHint(0, hint));
    EXPECT_FALSE(List().SortDirs());
    EXPECT_EQ(FEditor.EditStatus, esSaved);
    EXPECT_TRUE(Refreshes.isEmpty());
    EXPECT_TRUE(FList.Lines.empty());
    // Runs whatever the click may have posted; without it a refresh deferred by mistake would go
    // unnoticed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Refreshes.isEmpty());
}

TEST_F(SourceListTest, ReadingATaskEndsSortingAndShowsEveryEntryRead)
{
    Add(Folder(u"old"_s));
    List().SortBtnClick();
    FEditor.LastIndex = 0;
    const QString task = FDir.filePath(u"t.buj"_s);
    {
        TTaskData written;
        // One folder exists and is plugged in, the other is neither created nor entered in the
        // locator, so the two lines must come out differently.
        for (const QString& path : {Folder(u"there"_s), FDir.filePath(u"gone/"_s)}) {
            auto e = std::make_unique<TExtensionList>(written.DefaultPeriod(), sdmNormal);
            e->VPath = e->SPath = path;
            // Only the first source is ticked, which shows on the second line that a missing tick
            // survives the file.
            e->Selected = path.endsWith(u"there/"_s);
            written.SourceDirs.push_back(std::move(e));
        }
        ASSERT_TRUE(written.WriteTaskFile(task));
    }
    // Read over the lines of the task before: they go with its entries.
    FTask.SetEditor(&FEditor);
    // With the editor attached, reading the task also fills the list. It is detached again before
    // the results are checked.
    ASSERT_TRUE(FTask.ReadTaskFile(task, true, iaNone));
    FTask.SetEditor(nullptr);

    EXPECT_FALSE(List().SortDirs());
    EXPECT_FALSE(FList.SortShown);
    ASSERT_EQ(FTask.SourceDirs.size(), 2u);
    ASSERT_EQ(List().ItemCount(), 2);
    ExpectLinesMirrorEntries();
    EXPECT_TRUE(FList.Lines[0].Enabled);
    EXPECT_FALSE(FList.Lines[1].Enabled);
    EXPECT_FALSE(FList.Lines[1].Checked);
    EXPECT_TRUE(FList.Lines[1].Text.endsWith(u" (not available)"_s));

    // Opening a task empties the list first: sorting goes off there too.
    List().SortBtnClick();
    // Asserted first, as otherwise the next check would pass even if sorting had not been on.
    ASSERT_TRUE(List().SortDirs());
    List().ClearDirList();
    EXPECT_FALSE(List().SortDirs());
    EXPECT_TRUE(FTask.SourceDirs.empty());
    EXPECT_TRUE(FList.Lines.empty());
    EXPECT_EQ(List().SelectedIndex(), -1);
    EXPECT_EQ(FEditor.LastIndex, -1);
}

// --- availability

TEST_F(SourceListTest, ADeviceRemovalGreysTheOnlyEntryAndRefreshesOnce)
{
    // With a single entry a change of availability also refreshes the page of the selected folder;
    // with several entries it must not, as WithSeveralEntriesAChangeOnlyGreysItsLine checks.
    const QString stick = Folder(u"stick"_s);
    TExtensionList& e = Add(stick);
    List().SetSelectedIndex(0);

    FLocator.Plugged[stick] = false;
    List().DeviceChanged(dcRemoveComplete);
    EXPECT_FALSE(e.IsAvailable);
    EXPECT_FALSE(FList.Lines[0].Enabled);
    EXPECT_EQ(FList.Lines[0].Text, stick + u" (not available)"_s);
    EXPECT_EQ(Refreshes, QStringList {u"selected 111"_s});
    EXPECT_EQ(FList.Repaints, 1);
    EXPECT_FALSE(FLocator.Prompted);

    // Nothing changed: no second refresh; other notifications do nothing at all.
    List().DeviceChanged(dcRemoveComplete);
    List().DeviceChanged(dcOther);
    EXPECT_EQ(Refreshes.size(), 1);
    // The repeated removal checks the entries again and repaints although nothing changed, dcOther
    // does not, hence 2 and not 3.
    EXPECT_EQ(FList.Repaints, 2);

    FLocator.Plugged[stick] = true;
    List().DeviceChanged(dcArrival);
    EXPECT_TRUE(e.IsAvailable);
    EXPECT_TRUE(FList.Lines[0].Enabled);
    // Once the entry is back, its summary takes the place of the note.
    EXPECT_EQ(FList.Lines[0].Text, stick + u" [all]"_s);
    EXPECT_EQ(Refreshes.size(), 2);

    // Found by the locator but not readable as a folder: not available.
    QFile file(FDir.filePath(u"file"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    e.SPath = file.fileName();
    FLocator.Plugged[e.SPath] = true;
    List().RefreshSourceAvailability();
    EXPECT_FALSE(e.IsAvailable);
}

TEST_F(SourceListTest, AFolderTheUserMayNotListIsNotAvailable)
{
    if (test::RanAsNobody())
        return;
    const QString locked = Folder(u"locked"_s);
    TExtensionList& e = Add(locked);
    // Takes away every permission: the folder still exists and the locator still finds it, but it
    // cannot be listed.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    List().RefreshSourceAvailability();
    EXPECT_FALSE(e.IsAvailable);
    EXPECT_FALSE(FList.Lines[0].Enabled);
    // The tree cannot show it either: it goes to the user's home.
    List().SetSelectedIndex(0);
    List().SyncShellTree();
    EXPECT_EQ(FTree.Path, QDir::homePath());
    // Gives the owner access again, so that the temporary folder can be listed and removed at the
    // end.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner);
}

TEST_F(SourceListTest, WithSeveralEntriesAChangeOnlyGreysItsLine)
{
    const QString stick = Folder(u"stick"_s);
    Add(Folder(u"disk"_s));
    Add(stick);
    FLocator.Plugged[stick] = false;
    List().DeviceChanged(dcRemoveComplete);
    EXPECT_TRUE(FList.Lines[0].Enabled);
    EXPECT_FALSE(FList.Lines[1].Enabled);
    EXPECT_TRUE(Refreshes.isEmpty());
}

TEST_F(SourceListTest, MenuAndFirstAvailableFollowAvailability)
{
    Add(Folder(u"a"_s), false);
    Add(Folder(u"b"_s), true);
    List().UpdateDirMenu();
    // Replace depends on at least one available entry, the other two on at least one missing
    // entry. One of each enables all three; the checks below cover only available and only missing
    // entries.
    EXPECT_EQ(FList.Menu, (std::vector<bool> {true, true, true}));
    List().SelectFirstAvailableDir();
    EXPECT_EQ(List().SelectedIndex(), 1);

    List().SetEntryAvailable(0, true);
    EXPECT_TRUE(FList.Lines[0].Enabled);
    List().UpdateDirMenu();
    EXPECT_EQ(FList.Menu, (std::vector<bool> {true, false, false}));

    List().SetEntryAvailable(0, false);
    List().SetEntryAvailable(1, false);
    List().UpdateDirMenu();
    EXPECT_EQ(FList.Menu, (std::vector<bool> {false, true, true}));
    List().SelectFirstAvailableDir();
    // With no entry available the selection is cleared and does not stay on 1.
    EXPECT_EQ(List().SelectedIndex(), -1);
}

// --- clicks and ticks

TEST_F(SourceListTest, AClickDefersOneRefreshOfTheClickedEntry)
{
    Add(Folder(u"a"_s));
    Add(Folder(u"b"_s));
    FEditor.LastIndex = 0;
    // Imitates the widget, where the selection is already on the new line when the click handler
    // runs.
    FList.Index = 1;
    List().SelectedDirBoxClick();
    // Nothing yet: the refresh runs after the click was handled.
    EXPECT_TRUE(Refreshes.isEmpty());
    EXPECT_EQ(FEditor.LastIndex, 1);
    EXPECT_TRUE(FView.Calls.contains(u"selection 0"_s));
    EXPECT_TRUE(FView.Calls.contains(u"tools 0"_s));
    EXPECT_TRUE(FList.TypesTab);
    // The tree is given the path without the trailing delimiter that the entry carries.
    EXPECT_EQ(FTree.Path, FDir.filePath(u"b"_s));
    QCoreApplication::processEvents();
    EXPECT_EQ(Refreshes, QStringList {u"types 1 1111"_s});

    // The shown entry again: the tree follows, nothing is refreshed.
    FTree.Path.clear();
    // The tree's path was emptied just before, so finding it filled afterwards proves that this
    // second click set it.
    List().SelectedDirBoxClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(Refreshes.size(), 1);
    EXPECT_EQ(FTree.Path, FDir.filePath(u"b"_s));
}

TEST_F(SourceListTest, ADeferredRefreshFollowsItsEntryOrIsDropped)
{
    Add(Folder(u"a"_s));
    Add(Folder(u"b"_s));
    Add(Folder(u"c"_s));
    FList.Index = 1;
    List().SelectedDirBoxClick();
    // Moved before the refresh ran: it refreshes the entry where it is now.
    List().UpBtnClick();
    QCoreApplication::processEvents();
    // Entry b was clicked at 1 and moved to 0 before the event ran. A refresh that had kept the
    // index of the click would name 1 and so show entry a.
    EXPECT_EQ(Refreshes, QStringList {u"types 0 1111"_s});

    Refreshes.clear();
    FList.Index = 2;
    List().SelectedDirBoxClick();
    // Deletes the shown entry while its refresh is still waiting. LastIndex must become -1, and
    // the waiting refresh must find nothing to act on.
    List().DeleteEntry(2);
    EXPECT_EQ(FTask.SourceDirs.size(), 2u);
    EXPECT_EQ(FEditor.LastIndex, -1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Refreshes.isEmpty());

    // The caller took the entry out itself: only its line goes.
    FTask.SourceDirs.erase(FTask.SourceDirs.begin());
    List().DeleteEntry(0);
    EXPECT_EQ(FTask.SourceDirs.size(), 1u);
    ExpectLinesMirrorEntries();
}

TEST_F(SourceListTest, AClickOnAMissingEntryGreysItAndKeepsTheShownOne)
{
    Add(Folder(u"a"_s));
    const QString gone = Folder(u"gone"_s);
    TExtensionList& e = Add(gone);
    // The entry still counts as available at this point, so it is the lookup made by the click
    // that has to find it missing.
    FLocator.Plugged[gone] = false;
    FEditor.LastIndex = 0;
    FList.Index = 1;
    List().SelectedDirBoxClick();
    QCoreApplication::processEvents();
    EXPECT_FALSE(e.IsAvailable);
    EXPECT_FALSE(FList.Lines[1].Enabled);
    EXPECT_EQ(List().SelectedIndex(), 0);
    EXPECT_EQ(FEditor.LastIndex, 0);
    EXPECT_TRUE(Refreshes.isEmpty());
    EXPECT_EQ(FList.Menu, (std::vector<bool> {true, true, true}));

    // While a refresh runs, clicks are ignored.
    FEditor.UpdateBusy = true;
    // The folder is back, so an accepted click would make the entry available. That it stays
    // unavailable shows that the click was dropped.
    FLocator.Plugged[gone] = true;
    FList.Index = 1;
    List().SelectedDirBoxClick();
    EXPECT_FALSE(e.IsAvailable);
}

TEST_F(SourceListTest, TicksMarkTheTaskChangedUnlessARefreshRuns)
{
    TExtensionList& a = Add(Folder(u"a"_s));
    List().SelectedDirBoxClickCheck(0, false);
    EXPECT_FALSE(a.Selected);
    EXPECT_EQ(FEditor.EditStatus, esChanged);

    FEditor.ChangeEditStatus(esSaved);
    FEditor.UpdateBusy = true;
    // Imitates the widget, which has changed its own tick before the handler runs. A refused click
    // must set the line back to the entry's state, or the two would disagree.
    FList.Lines[0].Checked = true;
    List().SelectedDirBoxClickCheck(0, true);
    EXPECT_FALSE(a.Selected);
    EXPECT_FALSE(FList.Lines[0].Checked);
    EXPECT_EQ(FEditor.EditStatus, esSaved);
}

// --- texts and hints

TEST_F(SourceListTest, LinesAreShortenedToTheListWidth)
{
    // The folder need not exist, because its availability is set by Add and nothing here looks it
    // up.
    TExtensionList& e = Add(u"/home/someone/projects/current/reports/"_s);
    const QString summary = u" [all]"_s;
    struct TCase
    {
        int Width;
        QString Text;
    };
    // The summary takes 6 characters and the path gets the rest. The whole path has 39, so a width
    // of 45 just holds both. Width 30 leaves 24, enough for the 18 of "/home/.../reports/"; width
    // 20 leaves 14, which hold the 13 of "/.../reports/".
    const TCase cases[] = {
        {1000, u"/home/someone/projects/current/reports/"_s + summary},
        {int(e.VPath.size() + summary.size()), e.VPath + summary},
        {30, u"/home/.../reports/"_s + summary},
        {20, u"/.../reports/"_s + summary},
        // Nothing fits: the shortening stops at five characters.
        {0, u"...s/"_s + summary},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Width);
        FList.Width = c.Width;
        // Changing the width alone does not touch the lines; they are written anew here, and a
        // direct call for the same entry must give the same text.
        List().RefitTexts();
        EXPECT_EQ(FList.Lines[0].Text, c.Text);
        EXPECT_EQ(List().GetDirDisplayText(e, true, false), c.Text);
    }
    // The hint and the task reader see the whole path with its placeholders expanded.
    FList.Width = 1000;
    // The second argument decides about the placeholder: true keeps "%user%" as the list shows it,
    // false puts in its value.
    e.VPath = u"/data/%user%/"_s;
    EXPECT_FALSE(List().GetDirDisplayText(e, false, false).contains(u'%'));
    EXPECT_TRUE(List().GetDirDisplayText(e, true, false).contains(u"%user%"_s));
}

TEST_F(SourceListTest, HintShowsBothLinesOnlyForShortenedOrPlaceholderPaths)
{
    struct TCase
    {
        const char* Name;
        QString Item;
        QString Hint;
        QString Text;
        bool Both;
    };
    const QString full = u"/data/docs/ [all]\n   1 file totaling 10 bytes"_s;
    // Where the line already equals the first line of the hint, repeating it would tell nothing
    // new, so only the totals are expected. A hint of a single line comes back as it is.
    const TCase cases[] = {
        {"fits", u"/data/docs/ [all]"_s, full, u"   1 file totaling 10 bytes"_s, false},
        {"shortened", u"/.../docs/ [all]"_s, full, full, true},
        {"placeholder that fits", u"/data/%user%/ [all]"_s, full, full, true},
        {"not available", u"/gone/ (not available)"_s, u"not available"_s, u"not available"_s,
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDirHint hint = DirHintLines(c.Item, c.Hint);
        EXPECT_EQ(hint.Text, c.Text);
        EXPECT_EQ(hint.BothLines, c.Both);
    }
}

TEST_F(SourceListTest, HintOfALineFollowsTheSettingAndTheBusyFlag)
{
    TExtensionList& e = Add(u"/data/%user%/"_s);
    e.ICount = 2;
    e.IBytes = 0;
    TDirHint hint;
    ProgramSettings.ViewSettings.ShowToolTips = false;
    EXPECT_FALSE(List().DirHint(0, hint));
    ProgramSettings.ViewSettings.ShowToolTips = true;
    ASSERT_TRUE(List().DirHint(0, hint));
    EXPECT_TRUE(hint.BothLines);
    // Compared with what TotalsText gives for the same counts, so the test does not depend on the
    // wording of the totals.
    EXPECT_TRUE(hint.Text.endsWith(u"\n   "_s + TotalsText(2, 0))) << test::Str(hint.Text);
    EXPECT_FALSE(hint.Text.contains(u'%'));
    FEditor.UpdateBusy = true;
    EXPECT_FALSE(List().DirHint(0, hint));
    FEditor.UpdateBusy = false;
    // Setting and busy flag would allow a hint again here, so the refusal comes from index 1 lying
    // past the only line.
    EXPECT_FALSE(List().DirHint(1, hint));
}

// --- the folder tree

TEST_F(SourceListTest, TheTreeFollowsTheSelectedEntry)
{
    // These must be two separate folders, so the test needs a file system that tells upper from
    // lower case.
    const QString upper = Folder(u"Docs"_s);
    const QString lower = Folder(u"docs"_s);
    Add(upper);
    Add(lower);
    TExtensionList& gone = Add(FDir.filePath(u"gone/"_s), false);
    (void)gone;

    List().SetSelectedIndex(1);
    // Puts the tree on the folder that differs only by case; a comparison that ignored case would
    // take it for the selected one and leave it there.
    FTree.Path = FDir.filePath(u"Docs"_s);
    List().SyncShellTree();
    // Names differ only by case: different folders.
    EXPECT_EQ(FTree.Path, FDir.filePath(u"docs"_s));
    EXPECT_EQ(FTree.Calls, (QStringList {u"set "_s + FDir.filePath(u"docs"_s), u"refresh"_s}));

    FTree.Calls.clear();
    List().SyncShellTree();
    // The tree is already at the right folder, so its path is not set a second time, but the node
    // is still refreshed.
    EXPECT_EQ(FTree.Calls, QStringList {u"refresh"_s});

    FTree.Calls.clear();
    List().SetSelectedIndex(2);
    List().SyncShellTree();
    // The third entry is not available, so the tree goes home and does not stay on the folder of
    // the entry before.
    EXPECT_EQ(FTree.Calls, (QStringList {u"home"_s, u"refresh"_s}));

    FTree.Calls.clear();
    FTree.Shown = false;
    List().SetSelectedIndex(0);
    List().SyncShellTree();
    // While the tree is hidden it gets no call at all, not even a refresh.
    EXPECT_TRUE(FTree.Calls.isEmpty());
}

TEST_F(SourceListTest, CommonLabelNeedsOneDriveForAll)
{
    // Filled beforehand to show that a list without entries empties the label and does not leave
    // the old text.
    QString label = u"x"_s;
    List().GetCommonSourceLabel(label);
    EXPECT_TRUE(label.isEmpty());
    Add(Folder(u"a"_s));
    Add(Folder(u"b"_s));
    // Both on the drive of the test folder; whatever its label, it is the one read there.
    QString expected;
    (void)GetDriveLabel(FDir.path(), expected);
    List().GetCommonSourceLabel(label);
    EXPECT_EQ(label, expected);
}

} // namespace
} // namespace qv
