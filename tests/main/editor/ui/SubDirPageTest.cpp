/*
 * Runs the sub-folder page over a real editor and a small folder tree on disk, and checks that
 * tags set in the tree, by patterns or by key end up in the source entry and in the icons. The
 * editor's sub-directory part does the work, so it has to be connected to the page before
 * ShowDirFilters() fills it. Tests act through mouse and key events at real positions, which is
 * why the page is shown and exposed first. The tree loads a level when it is opened, so a deeper
 * folder can be looked up only after its parent was expanded.
 */
#include "editor/ui/SubDirPage.h"

#include "controls/InputTextDlg.h"
#include "controls/ListDialogs.h"
#include "controls/ShowMessageDlg.h"
#include "editor/BackupEditor.h"
#include "editor/SourceList.h"
#include "task/TaskData.h"

#include "EditorDoubles.h"
#include "TestUtils.h"
#include "WhenShown.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// Lets modal windows open offscreen for the length of a scope. The destructor switches this off
// again even when an ASSERT leaves the test early.
struct TModalWindowsAllowed
{
    TModalWindowsAllowed() { AllowOffscreenPrompts(true); }
    ~TModalWindowsAllowed() { AllowOffscreenPrompts(false); }
};

// The page over the editor with one source of a small folder tree, shown.
class SubDirPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        for (const char* rel : {"src/a/a1", "src/a/a2", "src/b", "src/temp"})
            ASSERT_TRUE(QDir().mkpath(FDir.filePath(QString::fromUtf8(rel))));
        // The patterns are in the task before the page is filled, since the list of filters shows
        // them: row 0 is temp and row 1 is a*.
        FTask.MaskExprs = {u"temp"_s, u"a*"_s};
        FTask.SourceDirs.push_back(std::make_unique<TExtensionList>(TTimePeriod {}, sdmNormal));
        FEntry = FTask.SourceDirs.back().get();
        FEntry->SPath = FDir.filePath(u"src"_s);
        FEntry->IsAvailable = true;
        // InsertEntry() returns the row of the new line, which becomes the selected source.
        FEditor.Sources().SetSelectedIndex(FEditor.Sources().InsertEntry(0));
        FPage.SetSubDirTree(&FEditor.SubDirs());
        FPage.resize(700, 400);
        FPage.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&FPage));
        FEditor.ShowDirFilters(*FEntry, true);
        // Comes last because the setup itself may touch the status; tests that expect esChanged
        // need to start from saved.
        FEditor.ChangeEditStatus(esSaved);
    }

    // Walks from the root down by the texts of the items; an empty path gives the root. The result
    // is null as soon as one step is not found, which is also the case for a folder whose parent
    // has not been listed yet.
    QTreeWidgetItem* Item(const QString& rel) const
    {
        QTreeWidgetItem* item = FPage.DirTreeView->topLevelItem(0);
        if (!item || rel.isEmpty())
            return item;
        for (const QString& name : rel.split(u'/')) {
            QTreeWidgetItem* next = nullptr;
            for (int i = 0; item && i < item->childCount(); ++i)
                if (item->child(i)->text(0) == name)
                    next = item->child(i);
            item = next;
        }
        return item;
    }
    // A missing item gives the same empty list as a folder without children. A folder not yet
    // opened gives one empty string, the text of its placeholder.
    QStringList ChildTexts(const QString& rel) const
    {
        QStringList r;
        QTreeWidgetItem* item = Item(rel);
        for (int i = 0; item && i < item->childCount(); ++i)
            r << item->child(i)->text(0);
        return r;
    }
    // Compares both the icon on screen and the state kept in the node, so that a node changed
    // without a repaint of its icon is noticed. Equal cache keys mean the same icon.
    bool Shows(const QString& rel, int image) const
    {
        QTreeWidgetItem* item = Item(rel);
        return item && item->icon(0).cacheKey() == TSubDirPage::DirImage(image).cacheKey()
            && FPage.NodeOf(item)->Image == image;
    }
    // The tagged folders relative to the source, for short comparisons. With the source /x/src,
    // the stored path /x/src/a/a2/ loses the first seven characters and the closing slash, leaving
    // a/a2.
    QStringList Tagged() const
    {
        QStringList r;
        for (const QString& path : FEntry->SubDirList.Paths())
            r << path.mid(FEntry->SPath.size() + 1).chopped(1);
        return r;
    }
    // Scrolls first, because IconRect() is used as a position in the viewport and the click has to
    // land in its visible part. A failed ASSERT leaves only this helper, not the test that called
    // it.
    void ClickIcon(const QString& rel)
    {
        QTreeWidgetItem* item = Item(rel);
        ASSERT_TRUE(item) << rel.toStdString();
        FPage.DirTreeView->scrollToItem(item);
        QTest::mouseClick(FPage.DirTreeView->viewport(), Qt::LeftButton, {},
                          FPage.DirTreeView->IconRect(item).center());
    }

    QTemporaryDir FDir;
    TTaskData FTask;
    test::TRecordingEditorView FEditorView;
    // Refers to the task and the view declared above it, and is declared before the page so that
    // the page is destroyed first.
    TBackupEditor FEditor {FTask, FEditorView};
    TExtensionList* FEntry = nullptr;
    TSubDirPage FPage;
};

TEST_F(SubDirPageTest, ClicksOnIconsTagAndTheTreeListsOneLevelAtATime)
{
    // The root is open and lists its folders in order; each of them has one placeholder.
    EXPECT_EQ(Item(QString())->text(0), FEntry->SPath);
    EXPECT_EQ(ChildTexts(QString()), (QStringList {u"a"_s, u"b"_s, u"temp"_s}));
    EXPECT_EQ(ChildTexts(u"a"_s), QStringList {QString()});
    EXPECT_TRUE(FPage.rbExcludeDirs->isChecked());

    // A click beside the icon selects, it does not tag.
    QTreeWidgetItem* b = Item(u"b"_s);
    // The click goes 30 pixels to the right of the icon at the same height, on the row but outside
    // the area that tags.
    const QRect icon = FPage.DirTreeView->IconRect(b);
    QTest::mouseClick(FPage.DirTreeView->viewport(), Qt::LeftButton, {},
                      QPoint(icon.right() + 30, icon.center().y()));
    EXPECT_TRUE(FEntry->SubDirList.Paths().isEmpty());
    EXPECT_EQ(FPage.DirTreeView->currentItem(), b);
    EXPECT_EQ(FEditor.EditStatus, esSaved);

    // A click on the expander opens the folder and lists it, without tagging it.
    QTreeWidgetItem* a = Item(u"a"_s);
    const QRect row = FPage.DirTreeView->visualItemRect(a);
    // The expander lies in the indentation to the left of the item's rectangle; half an
    // indentation back hits its middle.
    QTest::mouseClick(FPage.DirTreeView->viewport(), Qt::LeftButton, {},
                      QPoint(row.left() - FPage.DirTreeView->indentation() / 2, row.center().y()));
    EXPECT_TRUE(a->isExpanded());
    EXPECT_EQ(ChildTexts(u"a"_s), (QStringList {u"a1"_s, u"a2"_s}));
    EXPECT_TRUE(FEntry->SubDirList.Paths().isEmpty());

    // Icons tag: the folder as a whole, its parents as partly tagged.
    ClickIcon(u"a"_s);
    // Only a itself is stored; a1 shows as excluded because its parent is, without a tag of its
    // own.
    EXPECT_EQ(Tagged(), QStringList {u"a"_s});
    EXPECT_TRUE(Shows(u"a"_s, diExcluded));
    EXPECT_TRUE(Shows(u"a/a1"_s, diExcluded));
    EXPECT_TRUE(Shows(QString(), diPartExcluded));
    EXPECT_EQ(FEditor.EditStatus, esChanged);
    // Taking a1 out of a folder tagged as a whole splits that tag: a is no longer stored, its
    // other child a2 is, and a falls back to partly excluded.
    ClickIcon(u"a/a1"_s);
    EXPECT_EQ(Tagged(), QStringList {u"a/a2"_s});
    EXPECT_TRUE(Shows(u"a"_s, diPartExcluded));
    EXPECT_TRUE(Shows(u"a/a1"_s, diNone));

    // The space bar toggles the selected folder.
    FPage.DirTreeView->setFocus();
    FPage.DirTreeView->setCurrentItem(Item(u"b"_s));
    QTest::keyClick(FPage.DirTreeView, Qt::Key_Space);
    EXPECT_EQ(Tagged(), (QStringList {u"a/a2"_s, u"b"_s}));

    // "Tagged only" shows the same tags as included.
    // A radio button reacts only on its indicator and text.
    QTest::mouseClick(FPage.rbIncludeDirs, Qt::LeftButton, {},
                      QPoint(8, FPage.rbIncludeDirs->height() / 2));
    // Switching the mode leaves the stored paths alone and changes only their meaning and the
    // icons.
    EXPECT_TRUE(FEntry->IncludeDirs);
    EXPECT_TRUE(Shows(QString(), diPartIncluded));
    EXPECT_TRUE(Shows(u"b"_s, diIncluded));
    EXPECT_TRUE(Shows(u"a"_s, diPartIncluded));
    // Makes sure that the children of a are listed, since the lookup of a/a2 would otherwise
    // return null.
    FPage.DirTreeView->expandItem(Item(u"a"_s));
    EXPECT_TRUE(Shows(u"a/a2"_s, diIncluded));
    EXPECT_EQ(Tagged(), (QStringList {u"a/a2"_s, u"b"_s}));
}

TEST_F(SubDirPageTest, FilterButtonsApplyAndRemoveTheSelectedPatterns)
{
    EXPECT_EQ(FPage.DirFilterList->count(), 2);
    FPage.DirFilterList->item(0)->setSelected(true);
    QTest::mouseClick(FPage.ApplyDirFilterBtn, Qt::LeftButton);
    // Of the three folders only temp fits the first pattern; the pattern is also kept in the
    // entry's DirMask.
    EXPECT_EQ(Tagged(), QStringList {u"temp"_s});
    EXPECT_TRUE(Shows(u"temp"_s, diExcluded));
    EXPECT_EQ(FEntry->DirMask, QStringList {u"temp"_s});
    EXPECT_EQ(FEditor.EditStatus, esChanged);

    // Nothing selected: all patterns.
    FPage.DirFilterList->clearSelection();
    QTest::mouseClick(FPage.ApplyDirFilterBtn, Qt::LeftButton);
    // The pattern a* fits a, a1 and a2 as well, but the tag on a covers the two below it. The
    // folder b fits neither pattern and stays untagged.
    EXPECT_EQ(Tagged(), (QStringList {u"a"_s, u"temp"_s}));
    EXPECT_EQ(FPage.DirFilterList->selectedItems().size(), 2) << "the source's lines";

    FPage.DirFilterList->clearSelection();
    FPage.DirFilterList->item(1)->setSelected(true);
    // Removing a* takes back its tag and its place in DirMask, and the list then selects the one
    // pattern the source still uses.
    QTest::mouseClick(FPage.RemDirFilterBtn, Qt::LeftButton);
    EXPECT_EQ(Tagged(), QStringList {u"temp"_s});
    EXPECT_EQ(FEntry->DirMask, QStringList {u"temp"_s});
    ASSERT_EQ(FPage.DirFilterList->selectedItems().size(), 1);
    EXPECT_EQ(FPage.DirFilterList->selectedItems().first()->text(), u"temp"_s);
}

TEST_F(SubDirPageTest, PatternsAreEditedInTheListAndTextDialogs)
{
    // Has to stand before the clicks below, which open real modal dialogs.
    TModalWindowsAllowed allowed;
    QString title, desc;
    FPage.DirFilterList->item(1)->setSelected(true);
    // The handler is registered before the click that opens the dialog. The second function runs
    // when no such window appears and turns that into a failure.
    test::WhenShown<TSelectFromListDialog>(
        [&](TSelectFromListDialog* d) {
            title = d->windowTitle();
            desc = d->lbDesc->text();
            d->lbxStringList->addItem(u"cache"_s);
            QTest::mouseClick(d->OKBtn, Qt::LeftButton);
        },
        [] { ADD_FAILURE() << "no list dialog"; });
    QTest::mouseClick(FPage.EditDirFilterBtn, Qt::LeftButton);
    EXPECT_EQ(title, u"Patterns for directory selection"_s);
    EXPECT_EQ(desc, u"Text pattern:"_s);
    EXPECT_EQ(FTask.MaskExprs, (QStringList {u"temp"_s, u"a*"_s, u"cache"_s}));
    EXPECT_EQ(FPage.DirFilterList->count(), 3);
    EXPECT_EQ(FEditor.EditStatus, esChanged);

    FEditor.ChangeEditStatus(esSaved);
    FPage.DirFilterList->clearSelection();
    // Row 0 alone is selected, the pattern that the text dialog is to replace.
    FPage.DirFilterList->item(0)->setSelected(true);
    test::WhenShown<TInputTextDialog>(
        [&](TInputTextDialog* d) {
            desc = d->Descriptor->text();
            d->TextFeld->setEditText(u"tmp*"_s);
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
        },
        [] { ADD_FAILURE() << "no text dialog"; });
    const QPoint line = FPage.DirFilterList->visualItemRect(FPage.DirFilterList->item(0)).center();
    // An item view takes a double click only on the row that was pressed before it, so a plain
    // click goes first.
    QTest::mouseClick(FPage.DirFilterList->viewport(), Qt::LeftButton, {}, line);
    QTest::mouseDClick(FPage.DirFilterList->viewport(), Qt::LeftButton, {}, line);
    EXPECT_EQ(desc, u"Directory filters"_s);
    // The edited text takes the old pattern's place in the task and in the list, and the line is
    // selected again.
    EXPECT_EQ(FTask.MaskExprs.value(0), u"tmp*"_s);
    EXPECT_EQ(FPage.DirFilterList->item(0)->text(), u"tmp*"_s);
    EXPECT_TRUE(FPage.DirFilterList->item(0)->isSelected());
    EXPECT_EQ(FEditor.EditStatus, esChanged);
}

TEST_F(SubDirPageTest, ASourceOfSingleFilesHidesTheModesAndCannotBeTagged)
{
    FTask.SourceDirs.push_back(std::make_unique<TExtensionList>(TTimePeriod {}, sdmFiles));
    TExtensionList* files = FTask.SourceDirs.back().get();
    // Both sources use the same folder, so the missing children below come from the kind of source
    // and not from an empty folder.
    files->SPath = FEntry->SPath;
    files->IsAvailable = true;
    FEditor.Sources().SetSelectedIndex(FEditor.Sources().InsertEntry(1));
    FEditor.ShowDirFilters(*files, true);
    EXPECT_FALSE(FPage.rbExcludeDirs->isVisible());
    EXPECT_FALSE(FPage.rbIncludeDirs->isVisible());
    EXPECT_EQ(FPage.DirTreeView->topLevelItem(0)->childCount(), 0);
    // With no sub-folders listed, the root is the one icon left to click, and even that must
    // neither add a tag nor change the status.
    ClickIcon(QString());
    EXPECT_EQ(files->SubDirList.Count(), 0);
    EXPECT_EQ(FEditor.EditStatus, esSaved);
    // For a source of single files the refresh removes the root as well and leaves the tree empty.
    FEditor.RefreshDirTree();
    EXPECT_EQ(FPage.DirTreeView->topLevelItemCount(), 0);
}

} // namespace
} // namespace qv
