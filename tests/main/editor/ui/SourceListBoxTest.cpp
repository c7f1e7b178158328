/*
 * Puts the list box of sources over a real editor and checks both directions: entries of the task
 * become lines with ticks, colours of availability and shortened paths, and clicks, keys and
 * buttons change the task, the selection and the edit status. Entries are added to the task first
 * and then announced to the source list by their index. Page refreshes are only recorded, and
 * since the box defers them, a test has to process events before it looks for them.
 */
#include "editor/ui/SourceListBox.h"

#include "base/BuConsts.h"
#include "editor/BackupEditor.h"
#include "editor/SourceList.h"
#include "task/TaskData.h"

#include "EditorDoubles.h"
#include "TestUtils.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

class SourceListBoxTest : public ::testing::Test
{
protected:
    // The editor gets references to the task and the view, and the box one to the editor; the
    // order of the members below makes each exist before it is used.
    SourceListBoxTest()
        : FEditor(FTask, FView)
        , FBox(FEditor)
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        TPageRefresh refresh;
        // Both callbacks only leave a mark: the index for the statistics, the word "selected" for
        // the selected directory. An unexpected call of either thus shows up in the comparison.
        refresh.UpdateTypeStatistics
            = [this](int index, bool, bool, bool, bool) { Refreshes << QString::number(index); };
        refresh.RefreshSelectedDir = [this](bool, bool, bool) { Refreshes << u"selected"_s; };
        List().SetPageRefresh(refresh);
        FBox.resize(500, 200);
        FBox.show();
        FEditor.ChangeEditStatus(esSaved);
    }

    TSourceList& List() { return FEditor.Sources(); }
    TDirCheckList& Box() { return *FBox.SelectedDirBox; }

    // Appends an entry to the task and then inserts its line. An unavailable entry gets no folder
    // on disk either. The returned reference stays valid when more entries are added, since the
    // entry lives on the heap and only its owning pointer is moved.
    TExtensionList& Add(const QString& name, bool available = true)
    {
        const QString path = FDir.filePath(name) + u'/';
        if (available)
            QDir().mkpath(path);
        auto entry = std::make_unique<TExtensionList>(FTask.DefaultPeriod(), sdmNormal);
        entry->VPath = entry->SPath = path;
        entry->IsAvailable = available;
        TExtensionList& e = *entry;
        FTask.SourceDirs.push_back(std::move(entry));
        List().InsertEntry(int(FTask.SourceDirs.size()) - 1);
        return e;
    }
    // Item views take the mouse on their viewport, and visualRect() is in its coordinates. The
    // middle of the row avoids the check box.
    void ClickRow(int row)
    {
        const QRect rect = Box().visualRect(Box().model()->index(row, 0));
        QTest::mouseClick(Box().viewport(), Qt::LeftButton, {}, rect.center());
    }

    QTemporaryDir FDir;
    TTaskData FTask;
    test::TRecordingEditorView FView;
    TBackupEditor FEditor;
    TSourceListBox FBox;
    QStringList Refreshes;
};

TEST_F(SourceListBoxTest, LinesShowTheEntriesTheirTicksAndAvailability)
{
    Add(u"a"_s);
    Add(u"gone"_s, false);
    ASSERT_EQ(Box().count(), 2);
    EXPECT_EQ(Box().item(0)->text(), FDir.filePath(u"a/"_s) + u" [all]"_s);
    EXPECT_EQ(Box().item(0)->checkState(), Qt::Checked);
    EXPECT_TRUE(Box().item(0)->flags() & Qt::ItemIsUserCheckable);
    // Grey, not to be ticked, but still to be selected.
    EXPECT_FALSE(Box().item(1)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(Box().item(1)->flags() & Qt::ItemIsSelectable);
    EXPECT_FALSE(Box().item(1)->data(TDirCheckList::AvailableRole).toBool());
    EXPECT_TRUE(Box().item(1)->text().endsWith(u" (not available)"_s));

    // A narrow list shortens the path.
    FTask.SourceDirs[0]->VPath = FDir.filePath(u"a/long/way/down/to/the/folder/we/mean/"_s);
    // Only the path in the task was changed; it is the new width that makes the box build the line
    // again, shortened to fit.
    FBox.resize(200, 200);
    QCoreApplication::processEvents();
    const QString text = Box().item(0)->text();
    EXPECT_TRUE(text.contains(u"..."_s)) << test::Str(text);
    EXPECT_LE(FBox.TextWidth(text), FBox.FitWidth());
}

TEST_F(SourceListBoxTest, TicksMarkTheTaskChanged)
{
    TExtensionList& a = Add(u"a"_s);
    Box().item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(a.Selected);
    EXPECT_EQ(FEditor.EditStatus, esChanged);

    // Lines set by the program are no ticks of the user.
    FEditor.ChangeEditStatus(esSaved);
    // The tick now comes from the task to the line. It raises the same change signal of the list
    // as a tick by hand, yet the status must stay saved.
    a.Selected = true;
    List().RewriteDirText(0);
    EXPECT_EQ(Box().item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(FEditor.EditStatus, esSaved);
}

TEST_F(SourceListBoxTest, AClickDefersOneRefresh)
{
    Add(u"a"_s);
    Add(u"b"_s);
    // LastIndex is set to the row that is selected next, and no refresh may follow from a
    // selection made by the program.
    FEditor.LastIndex = 0;
    List().SetSelectedIndex(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Refreshes.isEmpty());

    // The click sets the selection and LastIndex at once, while the refresh waits for the event
    // loop and then comes a single time.
    ClickRow(1);
    EXPECT_EQ(List().SelectedIndex(), 1);
    EXPECT_EQ(FEditor.LastIndex, 1);
    EXPECT_TRUE(Refreshes.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(Refreshes, QStringList {u"1"_s});

    // Keys select as well.
    Box().setFocus();
    QTest::keyClick(&Box(), Qt::Key_Up);
    QCoreApplication::processEvents();
    EXPECT_EQ(FEditor.LastIndex, 0);
    EXPECT_EQ(Refreshes, (QStringList {u"1"_s, u"0"_s}));
}

TEST_F(SourceListBoxTest, ButtonsMoveSortAndSignal)
{
    Add(u"b"_s);
    Add(u"a"_s, false);
    List().SetSelectedIndex(1);
    // The sources are b, a; moving row 1 up gives a, b, and the line takes its grey state and the
    // selection along.
    FBox.UpBtn->click();
    EXPECT_EQ(QDir(FTask.SourceDirs[0]->SPath).dirName(), u"a"_s);
    EXPECT_FALSE(Box().item(0)->data(TDirCheckList::AvailableRole).toBool());
    EXPECT_EQ(Box().currentRow(), 0);

    // Down restores b, a, so that sorting has something to do and must bring a to the front.
    FBox.DownBtn->click();
    FBox.SortBtn->click();
    EXPECT_TRUE(List().SortDirs());
    EXPECT_TRUE(FBox.SortBtn->isChecked());
    EXPECT_EQ(QDir(FTask.SourceDirs[0]->SPath).dirName(), u"a"_s);
    FBox.SortBtn->click();
    EXPECT_FALSE(FBox.SortBtn->isChecked());

    List().UpdateDirMenu();
    EXPECT_TRUE(FBox.pmiReplace->isEnabled());
    EXPECT_TRUE(FBox.pmiRemove->isEnabled());

    QSignalSpy removed(&FBox, &TSourceListBox::RemoveClicked);
    QSignalSpy missing(&FBox, &TSourceListBox::RemoveMissingClicked);
    // The button and the menu action each raise a signal of their own, so after both there is one
    // of either kind.
    FBox.RemBtn->click();
    FBox.pmiRemove->trigger();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(missing.count(), 1);
    // Removing is the other part's: the list is as it was.
    EXPECT_EQ(Box().count(), 2);
}

} // namespace
} // namespace qv
