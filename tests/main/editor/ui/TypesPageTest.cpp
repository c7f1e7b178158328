// The "Types" page offscreen over the editor's logic and a scanned tree: moves by the buttons
// and by double clicks, the header's sort cycle, the controls the extension filter locks, the
// size gauge as drawn.

#include "editor/ui/TypesPage.h"

#include "base/PathUtils.h"
#include "base/TextFilter.h"
#include "controls/WinUtilsUi.h"
#include "editor/BackupEditor.h"
#include "editor/SourceList.h"
#include "editor/TypeSelection.h"
#include "task/TaskData.h"

#include "EditorDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QHeaderView>
#include <QImage>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// Reads the top-level rows from top to bottom, so comparing the result checks the sort order as
// well as the content.
QStringList Column(const QTreeWidget* lv, int column)
{
    QStringList texts;
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        texts << lv->topLevelItem(i)->text(column);
    return texts;
}

// Replaces the selection: afterwards exactly the rows whose first column is in the given list are
// selected. A type that has no row is skipped without a failure, so a misspelt name shows up only
// in later expectations.
void SelectTypes(QTreeWidget* lv, const QStringList& types)
{
    lv->clearSelection();
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
        if (types.contains(lv->topLevelItem(i)->text(0)))
            lv->topLevelItem(i)->setSelected(true);
}

// Clicks the middle of the section, away from the edges where a press would start resizing the
// column. The click goes to the header's viewport, because a header view is a scroll area and
// takes its mouse events there.
void ClickHeader(QTreeWidget* lv, int column)
{
    QHeaderView* h = lv->header();
    const QPoint p(h->sectionViewportPosition(column) + h->sectionSize(column) / 2,
                   h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
}

class TypesPageTest : public ::testing::Test
{
protected:
    TypesPageTest()
        : FEditor(FTask, FView)
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // 1, 2 and 3 files of 100 bytes for DOC, PDF and TXT, one file of 2 MiB.
        const char* types[] = {"doc", "pdf", "txt"};
        // The inner loop runs to t inclusive, so type t gets t + 1 files: f0.doc, then f0.pdf and
        // f1.pdf, then f0.txt to f2.txt.
        for (int t = 0; t < 3; ++t)
            for (int n = 0; n <= t; ++n)
                ASSERT_NO_FATAL_FAILURE(test::WriteFile(
                    FDir.path() + u"/f%1.%2"_s.arg(n).arg(QString::fromLatin1(types[t])),
                    QByteArray(100, 'x')));
        ASSERT_NO_FATAL_FAILURE(
            test::WriteFile(FDir.path() + u"/disk.img"_s, QByteArray(2 * 1048576, 'x')));
        auto entry = std::make_unique<TExtensionList>(FTask.DefaultPeriod(), sdmNormal);
        entry->VPath = entry->SPath = AddTrailingDelimiter(FDir.path());
        entry->IsAvailable = true;
        // The task owns the entry from here on and the local pointer is null, so the tests reach
        // it as FTask.SourceDirs[0].
        FTask.SourceDirs.push_back(std::move(entry));
        FEditor.Sources().InsertEntry(0);
        FEditor.Sources().SetSelectedIndex(0);
        Page = std::make_unique<TTypesPage>();
        Page->SetTypeSelection(&FEditor.Types());
        Page->resize(700, 300);
        Page->show();
        // Fills both lists from the files on disk. It runs after the page has been given the type
        // selection, so the page shows the result.
        FEditor.Types().UpdateTypeStatistics(0, false, true, false, true);
        // Sets a known starting status after the setup steps, so that the tests can tell an action
        // that changes the task from one that only changes the display.
        FEditor.ChangeEditStatus(esSaved);
    }

    QTemporaryDir FDir;
    TTaskData FTask;
    test::TRecordingEditorView FView;
    // Must stay below FTask and FView, which its constructor is given: members are built in the
    // order of declaration. Page comes last and is therefore destroyed first, while the editor
    // whose type selection it was given still exists.
    TBackupEditor FEditor;
    std::unique_ptr<TTypesPage> Page;
};

TEST_F(TypesPageTest, ButtonsAndDoubleClicksMoveTypes)
{
    QTreeWidget* inc = Page->lvInclude;
    QTreeWidget* exc = Page->lvExclude;
    ASSERT_EQ(Column(inc, 0), (QStringList {u"DOC"_s, u"IMG"_s, u"PDF"_s, u"TXT"_s}));
    EXPECT_EQ(Column(inc, 1), (QStringList {u"1"_s, u"1"_s, u"2"_s, u"3"_s}));
    EXPECT_TRUE(Page->ExcludeRB->isChecked());
    EXPECT_TRUE(Page->AnBtn->isEnabled());

    SelectTypes(inc, {u"DOC"_s, u"PDF"_s});
    Page->AusBtn->click();
    EXPECT_EQ(Column(inc, 0), (QStringList {u"IMG"_s, u"TXT"_s}));
    EXPECT_EQ(Column(exc, 0), (QStringList {u"DOC"_s, u"PDF"_s}));
    // ECount counts files, not types: one DOC and two PDF make 3.
    EXPECT_EQ(FTask.SourceDirs[0]->ECount, 3);
    EXPECT_EQ(FEditor.EditStatus, esChanged);

    // A double click in the right list includes its selected types again.
    SelectTypes(exc, {u"PDF"_s});
    // value(0) yields null when no row matches, which the next check turns into a failure before
    // the item is used.
    QTreeWidgetItem* pdf = exc->findItems(u"PDF"_s, Qt::MatchExactly).value(0);
    ASSERT_NE(pdf, nullptr);
    emit exc->itemDoubleClicked(pdf, 0);
    EXPECT_EQ(Column(exc, 0), QStringList {u"DOC"_s});
    EXPECT_EQ(Column(inc, 0), (QStringList {u"IMG"_s, u"PDF"_s, u"TXT"_s}));

    Page->AlleAusBtn->click();
    EXPECT_EQ(inc->topLevelItemCount(), 0);
    EXPECT_EQ(exc->topLevelItemCount(), 4);
    EXPECT_EQ(FTask.SourceDirs[0]->ICount, 0);

    // The mode by its radio buttons.
    Page->IncludeRB->click();
    EXPECT_EQ(FTask.SourceDirs[0]->InclMode, buInclude);
}

TEST_F(TypesPageTest, HeaderClicksCycleTheSortOrder)
{
    QTreeWidget* inc = Page->lvInclude;
    // One character for each of the three columns, x where the header shows an icon: "-x-" means
    // that only the second column is marked as sorted.
    const auto icons = [inc] {
        QString s;
        for (int c = 0; c < 3; ++c)
            s += inc->headerItem()->icon(c).isNull() ? u'-' : u'x';
        return s;
    };
    EXPECT_EQ(icons(), u"x--"_s);
    // The first click on the count column sorts downwards and the second upwards. DOC and IMG both
    // have one file, so the counts are compared rather than the names, whose order within the tie
    // is left open.
    ClickHeader(inc, 1);
    EXPECT_EQ(Column(inc, 1), (QStringList {u"3"_s, u"2"_s, u"1"_s, u"1"_s}));
    EXPECT_EQ(icons(), u"-x-"_s);
    ClickHeader(inc, 1);
    EXPECT_EQ(Column(inc, 1), (QStringList {u"1"_s, u"1"_s, u"2"_s, u"3"_s}));
    ClickHeader(inc, 0);
    EXPECT_EQ(Column(inc, 0), (QStringList {u"DOC"_s, u"IMG"_s, u"PDF"_s, u"TXT"_s}));
    EXPECT_EQ(icons(), u"x--"_s);
    // The size column also starts with the largest: IMG with 2097152 bytes comes before TXT with 3
    // * 100 = 300.
    ClickHeader(inc, 2);
    EXPECT_EQ(Column(inc, 0).first(), u"IMG"_s);
    // The other view keeps its own order.
    EXPECT_EQ(FEditor.Types().SortTag(tsExclude), 0);
    EXPECT_EQ(FEditor.EditStatus, esSaved) << "sorting changes no task";
}

TEST_F(TypesPageTest, ExtensionFilterLocksTheTypeControls)
{
    TExtensionList& e = *FTask.SourceDirs[0];
    e.EFilter->SetMode(fmInclude);
    e.EFilter->SetFilter(u"txt"_s);
    // Starts as true, so the false expected below can only come from the page calling the handler.
    // The handler has to be set before the statistics are updated, since that update triggers the
    // call.
    bool applyEnabled = true;
    Page->OnTypeControlsEnabled = [&applyEnabled](bool enabled) { applyEnabled = enabled; };
    FEditor.Types().UpdateTypeStatistics(0, false, true, false, true);
    EXPECT_EQ(Column(Page->lvInclude, 0), QStringList {u"TXT"_s});
    // The fixture starts in exclude mode, so the checked button here comes from the filter's own
    // mode.
    EXPECT_TRUE(Page->IncludeRB->isChecked());
    for (QWidget* w :
         std::initializer_list<QWidget*> {Page->IncludeRB, Page->ExcludeRB, Page->AnBtn,
                                          Page->AusBtn, Page->AlleAnBtn, Page->AlleAusBtn})
        EXPECT_FALSE(w->isEnabled()) << Str(w->objectName());
    EXPECT_TRUE(Page->ExtFilterBtn->isEnabled());
    EXPECT_FALSE(applyEnabled);
    EXPECT_EQ(FEditor.EditStatus, esSaved) << "showing the filter's mode changes no task";
}

TEST_F(TypesPageTest, SizeGaugeIsDrawnBesideTheSize)
{
    QTreeWidget* inc = Page->lvInclude;
    // A selected row could be painted in the highlight colour, which would disturb the pixels
    // compared below.
    inc->clearSelection();
    QTest::qWait(0);
    const QImage image = inc->viewport()->grab().toImage();
    const int x = inc->header()->sectionViewportPosition(2);
    // Takes offsets in unscaled pixels from the left edge of the size column and from one pixel
    // below the top of the type's row, and scales them as the form is scaled. The type must have a
    // row in the list.
    const auto at = [&](const QString& type, int dx, int dy) {
        QTreeWidgetItem* item = inc->findItems(type, Qt::MatchExactly).value(0);
        const QRect r = inc->visualItemRect(item);
        return image.pixelColor(
            QPoint(x + ScaleToFormPpi(dx, inc), r.top() + 1 + ScaleToFormPpi(dy, inc)));
    };
    // 100 bytes: a green box without bar; 2 MiB: a red box, yellow above a red column of 1.
    EXPECT_EQ(at(u"DOC"_s, 5, 8), QColor(Qt::green));
    // Green at both heights, 8 and 12, shows that no column rises from the bottom of the box.
    EXPECT_EQ(at(u"DOC"_s, 5, 12), QColor(Qt::green));
    // Yellow at height 5 and red at height 12 place the top of the red column between these two
    // points.
    EXPECT_EQ(at(u"IMG"_s, 5, 5), QColor(Qt::yellow));
    EXPECT_EQ(at(u"IMG"_s, 5, 12), QColor(Qt::red));
    EXPECT_EQ(at(u"IMG"_s, 2, 8), QColor(Qt::black)); // the outline
}

} // namespace
} // namespace qv
