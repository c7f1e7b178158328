/*
 * Drives the confirmation window for restore and cleanup runs with simulated mouse and key input
 * and checks the selection, texts, sorting, search, menus and pictures. Sample lists and requests
 * go in through Prepare or the modal Execute, and the results are read from the widgets, the model
 * and the caller's list. Scripted prompts record the message boxes, and a recording object stands
 * in for the file actions where no real file has to be opened. The file actions, the desktop
 * opener and ActiveTempDir are program-wide, so tests that set them also put them back.
 */
#include "restore/ui/ConfirmFiles.h"
#include "restore/ui/ExternalViewer.h"

#include "base/BuConsts.h"
#include "restore/ViewFiles.h"

#include "controls/NvButtons.h"
#include "controls/ShowMessageDlg.h"

#include "ConfirmSamples.h"
#include "ConfirmShots.h"
#include "DesktopOpenerDouble.h"
#include "ScriptedPrompts.h"
#include "TestUtils.h"
#include "WhenShown.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;
using test::TScriptedPromptService;

// The same folder as Source in SampleRestoreRequest, which only adds a slash at the end. Change
// both together, or the list and the request describe different runs.
const QString Root = u"/srv/backup/data"_s;

// Keeps modal windows allowed on the offscreen platform for one scope. The destructor switches the
// permission off instead of restoring an earlier value, so an inner instance would end it for the
// outer one too.
struct TModalWindowsAllowed
{
    TModalWindowsAllowed() { AllowOffscreenPrompts(true); }
    ~TModalWindowsAllowed() { AllowOffscreenPrompts(false); }
};

// Records what the viewer asks of the file actions.
class TRecordingActions : public TConfirmFileActions
{
public:
    // Construction registers the object as the program-wide file actions and destruction clears
    // the registration. In the fixture tests the object dies with the test body, before TearDown
    // calls Finish, so the window then finds no actions instead of a dangling pointer.
    TRecordingActions() { SetConfirmFileActions(this); }
    ~TRecordingActions() override { SetConfirmFileActions(nullptr); }
    void Init(const QString& AIniName) override { Inits << AIniName; }
    void SaveSettings() override { ++Saves; }
    void StartRun(const QByteArray& cryptPwd, int, const QString& title) override
    {
        // Each StartRun adds one entry to both lists, so their length is the number of runs
        // started while this object was registered.
        Passwords << cryptPwd;
        Titles << title;
    }
    bool CanView() const override { return View; }
    bool CanCompare() const override { return Compare; }
    bool Busy() const override { return IsBusy; }
    void ViewFile(const TFileTransferList& AFileList, int Index) override
    {
        Viewed << AFileList.Strings(Index);
    }
    void CompareFile(const TFileTransferList& AFileList, int Index) override
    {
        Compared << AFileList.Strings(Index);
    }
    bool EditSettings() override
    {
        ++Settings;
        return SettingsAnswer;
    }
    void EndRun() override { ++Ends; }

    QStringList Inits, Viewed, Compared, Titles;
    QList<QByteArray> Passwords;
    // The answers the window gets from CanView, CanCompare, Busy and EditSettings. The defaults
    // describe idle actions with both programs available, and a test changes just the flag it is
    // about.
    bool View = true;
    bool Compare = true;
    bool IsBusy = false;
    bool SettingsAnswer = true;
    int Settings = 0;
    int Ends = 0;
    int Saves = 0;
};

// The centre of the row's first column in viewport coordinates, so clicks must go to
// lvFiles->viewport() and not to lvFiles itself.
QPoint RowPoint(const TConfirmFiles& window, int row)
{
    return window.lvFiles->visualRect(window.Rows()->index(row, 0)).center();
}

// The row of a caption; -1.
int RowOf(TConfirmFiles& window, const QString& caption)
{
    // Searches only the rows of the directory shown at the moment. A file of another directory
    // gives -1, and the index goes stale once the rows are sorted or another directory is chosen.
    for (int row = 0; row < window.Model().RowCount(); ++row)
        if (window.Model().Caption(row) == caption)
            return row;
    return -1;
}

QTreeWidgetItem* ItemNamed(TConfirmFiles& window, const QString& name)
{
    // Takes the first match in tree order. Name is the last part of the path: the list entry
    // "docs/2024" is found as "2024".
    for (TConfirmNode* node : window.Model().TreeOrder())
        if (node->Name == name)
            return window.ItemOfNode(node);
    return nullptr;
}

QStringList SelectedNames(const TFileTransferList& list)
{
    QStringList names;
    // Directories in the list carry a selection flag as well, so the type check is needed to keep
    // entries such as "." and "docs" out of the result.
    for (int i = 0; i < list.Count(); ++i)
        if (IsFileEntry(list.GetFileType(i)) && list.GetSelected(i))
            names << list.Strings(i);
    return names;
}

TEST(ConfirmFiles, ARunThatFoundNothingShowsOnlyTheBox)
{
    const struct
    {
        TConfMode mode;
        QString box;
    } cases[] = {
        {cmRestore, u"No matching files found!"_s},
        {cmCleanupFiles, u"No matching files found!"_s},
        {cmCleanUpDirs, u"No matching directories found!"_s},
    };
    TRecordingActions actions;
    InstallConfirmService();
    TConfirmFiles* made = nullptr;
    for (const auto& c : cases) {
        // A new prompt service for each mode, so Asked holds the boxes of this run alone and can
        // be compared with a single text.
        TScriptedPromptService prompts;
        TFileTransferList list;
        test::FillSampleRestoreList(list, Root);
        // The count of 0 is what makes the run empty. The list itself is filled, so the box
        // depends on Anzahl and not on the number of list entries.
        TConfirmRequest request = test::SampleRestoreRequest(0);
        request.CMode = c.mode;
        EXPECT_FALSE(ConfirmFileSelection(request, list));
        EXPECT_EQ(prompts.Asked, QStringList {c.box});
        ASSERT_NE(ConfirmFilesWindow(), nullptr);
        EXPECT_FALSE(ConfirmFilesWindow()->isVisible());
        // One window for the program's life.
        if (made) {
            EXPECT_EQ(ConfirmFilesWindow(), made);
        }
        made = ConfirmFilesWindow();
    }
    EXPECT_EQ(actions.Ends, 3) << "each run cleans up after itself";
    UninstallConfirmService();
    EXPECT_EQ(ConfirmFilesWindow(), nullptr);
    TFileTransferList list;
    test::FillSampleRestoreList(list, Root);
    // Captures what the call prints so that it stays out of the test output. The text is fetched
    // and dropped, not checked.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ConfirmFileSelection(test::SampleRestoreRequest(1), list))
        << "without the viewer nothing is confirmed";
    testing::internal::GetCapturedStderr();
}

TEST(ConfirmFiles, YesNeedsASelectionAndThenReturnsExactlyIt)
{
    TModalWindowsAllowed allowed;
    TScriptedPromptService prompts;
    TFileTransferList list;
    const int anzahl = test::FillSampleRestoreList(list, Root);
    TConfirmFiles window;
    bool stayedOpen = false;
    // The callback has to be set up before Execute, because Execute blocks in its own loop until
    // the window closes. The first lambda works on the open window, the second one reports that it
    // never appeared.
    test::WhenShown<TConfirmFiles>(
        [&](TConfirmFiles* d) {
            QTest::mouseClick(d->btSelNone, Qt::LeftButton);
            // With nothing selected, Yes must show the prompt and leave the window open. The
            // visibility is stored here and checked after Execute, when the window is closed
            // again.
            QTest::mouseClick(d->OKBtn, Qt::LeftButton);
            stayedOpen = d->isVisible();
            EXPECT_EQ(d->lbCount->text(), QString());
            // The root folder's rows: pick one file.
            const int row = RowOf(*d, u"notes.txt"_s);
            ASSERT_GE(row, 0);
            // A click on a row toggles its file. After "select none" this makes notes.txt the only
            // selected file, so the next Yes is accepted.
            QTest::mouseClick(d->lvFiles->viewport(), Qt::LeftButton, {}, RowPoint(*d, row));
            EXPECT_EQ(d->lbCount->text(), u"1 file selected"_s);
            QTest::mouseClick(d->OKBtn, Qt::LeftButton);
        },
        [] { ADD_FAILURE() << "the viewer is not shown"; });
    EXPECT_TRUE(window.Execute(test::SampleRestoreRequest(anzahl), list));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(prompts.Asked, QStringList {u"No files selected!"_s});
    EXPECT_EQ(SelectedNames(list), QStringList {u"notes.txt"_s});
    EXPECT_EQ(window.Model().FileList(), nullptr) << "the list is the caller's again";

    // "No" and Esc answer false.
    test::WhenShown<TConfirmFiles>([](TConfirmFiles* d) { QTest::keyClick(d, Qt::Key_Escape); },
                                   [] { ADD_FAILURE() << "the viewer is not shown"; });
    EXPECT_FALSE(window.Execute(test::SampleRestoreRequest(anzahl), list));
}

TEST(ConfirmFiles, EachModeHasItsLayoutAndTexts)
{
    TFileTransferList restore;
    const int files = test::FillSampleRestoreList(restore, Root);
    TFileTransferList dirs;
    const int count = test::FillSampleCleanupDirs(dirs, u"/srv/backup/weekly"_s);
    // One window serves a restore, a directory cleanup and a restore again, since a Prepare must
    // undo whatever layout the run before it left behind.
    TConfirmFiles window;
    const auto sizeCaption = [&window] {
        return window.Rows()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString();
    };

    ASSERT_TRUE(window.Prepare(test::SampleRestoreRequest(files), restore));
    EXPECT_EQ(window.windowTitle(), u"Restore files [nightly ]"_s);
    EXPECT_EQ(window.lblDir->text(), u"From directory:"_s);
    EXPECT_EQ(window.lblBase->text(), u"/srv/backup/data"_s);
    EXPECT_EQ(window.lblDest->text(), u"/home/ann/restored"_s);
    EXPECT_EQ(window.lblConfirm->text(), u"Should all selected files be restored?"_s);
    EXPECT_EQ(window.lblHinweis->text(), u"Mode: separate files\nAge: all files\nFilter: *.*"_s);
    // isVisibleTo asks whether the tree would show if the window did. The window is not shown in
    // this test, so isVisible would be false in either mode.
    EXPECT_TRUE(window.tvFiles->isVisibleTo(&window));
    EXPECT_EQ(window.width(), 741);
    EXPECT_EQ(sizeCaption(), u"Size"_s);
    EXPECT_EQ(window.lbCount->text(), u"9 files selected"_s);
    EXPECT_EQ(window.tvFiles->currentItem(), window.ItemOfNode(window.Model().RootNode()));
    // Only the files directly in the root folder are rows: notes.txt and "budget 2024.ods". The
    // other seven of the nine belong to subdirectories.
    EXPECT_EQ(window.Rows()->rowCount(), 2);
    for (int i = 0; i <= 12; ++i)
        EXPECT_FALSE(window.Rows()->RowImage(i).isNull()) << i;
    window.Finish();
    EXPECT_EQ(window.tvFiles->topLevelItemCount(), 0);

    TConfirmRequest cleanup = test::SampleCleanupDirsRequest(count);
    ASSERT_TRUE(window.Prepare(cleanup, dirs));
    EXPECT_EQ(window.windowTitle(), u"Delete directories [weekly-cleanup.qvc ]"_s);
    EXPECT_EQ(window.lblDest->text(), u"Select directories:"_s);
    EXPECT_FALSE(window.tvFiles->isVisibleTo(&window));
    EXPECT_EQ(window.width(), 381);
    EXPECT_EQ(sizeCaption(), QString());
    EXPECT_EQ(window.Rows()->rowCount(), 4);
    EXPECT_EQ(window.lbCount->text(), u"4 directories selected"_s);
    EXPECT_EQ(window.lbSize->text(), QString());
    window.Finish();

    ASSERT_TRUE(window.Prepare(test::SampleRestoreRequest(files), restore));
    EXPECT_EQ(sizeCaption(), u"Size"_s) << "a restore after a directory cleanup";
    EXPECT_TRUE(window.tvFiles->isVisibleTo(&window));
    window.Finish();
}

// The window shown without its own loop, with the sample restore list.
class ConfirmFilesShown : public ::testing::Test
{
protected:
    // A failed ASSERT here makes gtest skip the test body, while TearDown still runs. The wait
    // matters because the tests click at positions taken from the laid out, visible widgets.
    void SetUp() override
    {
        const int files = test::FillSampleRestoreList(FList, Root);
        ASSERT_TRUE(FWindow.Prepare(test::SampleRestoreRequest(files), FList));
        FWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWindow));
    }
    void TearDown() override
    {
        FWindow.hide();
        FWindow.Finish();
    }

    // Members are destroyed in reverse order, so the window goes first, while the list and the
    // prompt service it may use still exist. Keep FWindow last.
    TScriptedPromptService FPrompts;
    TFileTransferList FList;
    TConfirmFiles FWindow;
};

TEST_F(ConfirmFilesShown, TreeClicksToggleOnlyOnTheCheckBox)
{
    QTreeWidgetItem* docs = ItemNamed(FWindow, u"docs"_s);
    ASSERT_NE(docs, nullptr);
    // The caption counts the directory's own files and those below it: four in docs plus two in
    // docs/2024.
    EXPECT_EQ(docs->text(0), u"docs (4+2)"_s);
    QWidget* viewport = FWindow.tvFiles->viewport();
    const QRect toggle = FWindow.ToggleArea(docs);
    const QRect rect = FWindow.tvFiles->visualItemRect(docs);
    // 20 pixels right of the check box is still on the row but outside the toggle area. This click
    // shows the four files of docs and leaves the check state alone.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(toggle.right() + 20, rect.center().y()));
    EXPECT_EQ(FWindow.tvFiles->currentItem(), docs);
    EXPECT_EQ(FWindow.Model().RowCount(), 4);
    EXPECT_EQ(TConfirmFiles::ItemState(docs), nsChecked);

    // Clearing docs clears 2024 with it and turns the parent gray. Of nine files six go, four in
    // docs and two in 2024, which leaves three. Selecting Report.DOC below makes it four and docs
    // gray.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, toggle.center());
    EXPECT_EQ(TConfirmFiles::ItemState(docs), nsUnchecked);
    EXPECT_EQ(TConfirmFiles::ItemState(ItemNamed(FWindow, u"2024"_s)), nsUnchecked);
    EXPECT_EQ(TConfirmFiles::ItemState(docs->parent()), nsGrayed);
    EXPECT_EQ(FWindow.lbCount->text(), u"3 files selected"_s);
    // A row of the shown directory selects its file again.
    const int row = RowOf(FWindow, u"Report.DOC"_s);
    QTest::mouseClick(FWindow.lvFiles->viewport(), Qt::LeftButton, {}, RowPoint(FWindow, row));
    EXPECT_EQ(TConfirmFiles::ItemState(docs), nsGrayed);
    EXPECT_EQ(FWindow.lbCount->text(), u"4 files selected"_s);
    EXPECT_EQ(FWindow.Model().ImageIndex(row), 5);

    // Select all and expand and collapse.
    QTest::mouseClick(FWindow.btSelAll, Qt::LeftButton);
    EXPECT_EQ(TConfirmFiles::ItemState(docs), nsChecked);
    QTest::mouseClick(FWindow.bbExpand, Qt::LeftButton);
    EXPECT_TRUE(ItemNamed(FWindow, u"docs"_s)->isExpanded());
    QTest::mouseClick(FWindow.bbCollaps, Qt::LeftButton);
    EXPECT_FALSE(docs->isExpanded());
    // Collapsing closes docs but keeps the root item open, so the first level of directories stays
    // in view.
    EXPECT_TRUE(docs->parent()->isExpanded());
}

TEST_F(ConfirmFilesShown, AFailedDirectoryShowsItsErrorAcrossTheRow)
{
    QTreeWidgetItem* locked = ItemNamed(FWindow, u"locked"_s);
    ASSERT_NE(locked, nullptr);
    const QRect rect = FWindow.tvFiles->visualItemRect(locked);
    QTest::mouseClick(FWindow.tvFiles->viewport(), Qt::LeftButton, {},
                      QPoint(FWindow.ToggleArea(locked).right() + 20, rect.center().y()));
    // The directory has no files, so its single row is the error entry. The row spans the columns,
    // and clicking it must not change the count because there is nothing to select.
    ASSERT_EQ(FWindow.Model().RowCount(), 1);
    EXPECT_TRUE(FWindow.lvFiles->isFirstColumnSpanned(0, QModelIndex()));
    const QString before = FWindow.lbCount->text();
    QTest::mouseClick(FWindow.lvFiles->viewport(), Qt::LeftButton, {}, RowPoint(FWindow, 0));
    EXPECT_EQ(FWindow.lbCount->text(), before);
    EXPECT_EQ(FWindow.Model().ImageIndex(0), 12);
    // The result of save is ignored, so a missing folder costs the picture but does not fail the
    // test.
    FWindow.grab().save(u"/tmp/qv/shots/confirm-error-row.png"_s);
}

TEST_F(ConfirmFilesShown, HeaderClicksSortWithArrows)
{
    QTreeWidgetItem* docs = ItemNamed(FWindow, u"docs"_s);
    QTest::mouseClick(FWindow.tvFiles->viewport(), Qt::LeftButton, {},
                      QPoint(FWindow.ToggleArea(docs).right() + 20,
                             FWindow.tvFiles->visualItemRect(docs).center().y()));
    QHeaderView* header = FWindow.lvFiles->header();
    const auto clickSection = [header](int section) {
        // Section positions count from the left edge of the header's viewport, so the click goes
        // there too. Five pixels in is enough to be inside the section.
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    };
    const auto arrow = [this](int section) {
        return FWindow.Rows()->headerData(section, Qt::Horizontal, Qt::UserRole).toString();
    };
    // Names start in ascending order, and a second click on the same column reverses them, which
    // puts Report.DOC first. A click on another column moves the arrow there and starts ascending:
    // letters.zip is from 2022, and "latest" has size 0.
    EXPECT_EQ(arrow(0), u"b-down"_s);
    clickSection(0);
    EXPECT_EQ(arrow(0), u"b-up"_s);
    EXPECT_EQ(FWindow.Model().Caption(0), u"Report.DOC"_s);
    clickSection(1);
    EXPECT_EQ(arrow(0), QString());
    EXPECT_EQ(arrow(1), u"b-down"_s);
    EXPECT_EQ(FWindow.Model().Caption(0), u"letters.zip"_s) << "oldest first";
    clickSection(2);
    EXPECT_EQ(FWindow.Model().Caption(0), u"latest"_s) << "smallest first";
}

TEST_F(ConfirmFilesShown, HintAndContextMenuOfTheRows)
{
    const int row = RowOf(FWindow, u"notes.txt"_s);
    FWindow.lvFilesMouseMove(RowPoint(FWindow, row), QPoint(100, 100));
    EXPECT_TRUE(FWindow.HintVisible());
    EXPECT_EQ(FWindow.HintText(), u"Restore to: /home/ann/restored/notes.txt"_s);
    // Two pixels above the lower edge lies below the last row, as the root folder fills only two.
    FWindow.lvFilesMouseMove(QPoint(5, FWindow.lvFiles->viewport()->height() - 2), QPoint());
    EXPECT_FALSE(FWindow.HintVisible()) << "outside the rows";

    // Without file actions the items are there but disabled.
    QMenu* menu = FWindow.ContextMenuAt(RowPoint(FWindow, row), false);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(FWindow.itView->isEnabled());
    EXPECT_FALSE(FWindow.itCompare->isEnabled());
    TRecordingActions actions;
    const struct
    {
        TContextMode mode;
        // The first three values are set on the actions, the last two are expected. Viewing needs
        // cmAll or cmView, CanView and no copy in progress; comparing needs cmAll, CanCompare and
        // no copy in progress. So cmView with both programs present still enables viewing only.
        bool canView, canCompare, busy, view, compare;
    } cases[] = {
        {cmAll, true, true, false, true, true},
        {cmAll, true, false, false, true, false},
        {cmView, true, true, false, true, false},
        // A viewer that is set up but gone.
        {cmAll, false, true, false, false, true},
        // One copy at a time.
        {cmAll, true, true, true, false, false},
    };
    for (const auto& c : cases) {
        TConfirmRequest request = test::SampleRestoreRequest(9);
        request.ContextMode = c.mode;
        request.ACryptPwd = "secret";
        // Ends the previous run before the next Prepare. The row index found at the top stays
        // valid because the same list gives the same rows in the same order.
        FWindow.Finish();
        ASSERT_TRUE(FWindow.Prepare(request, FList));
        // Set after Prepare on purpose: the window has to ask for these when the menu is opened,
        // not once at the start of the run.
        actions.View = c.canView;
        actions.Compare = c.canCompare;
        actions.IsBusy = c.busy;
        ASSERT_NE(FWindow.ContextMenuAt(RowPoint(FWindow, row), false), nullptr);
        EXPECT_EQ(FWindow.itView->isEnabled(), c.view) << c.mode << c.canView << c.busy;
        EXPECT_EQ(FWindow.itCompare->isEnabled(), c.compare) << c.mode << c.canCompare << c.busy;
    }
    // Each run hands the caller's password and the window's title on.
    EXPECT_EQ(actions.Passwords.size(), qsizetype(std::size(cases)));
    EXPECT_EQ(actions.Passwords.last(), "secret");
    EXPECT_EQ(actions.Titles.last(), u"Restore files [nightly ]"_s);
    // The last case left the actions busy and both items disabled. The menu is requested again to
    // enable them, since a disabled action does not respond to trigger.
    actions.IsBusy = false;
    ASSERT_NE(FWindow.ContextMenuAt(RowPoint(FWindow, row), false), nullptr);
    FWindow.itView->trigger();
    FWindow.itCompare->trigger();
    EXPECT_EQ(actions.Viewed, QStringList {u"notes.txt"_s});
    EXPECT_EQ(actions.Compared, QStringList {u"notes.txt"_s});

    // Settings changed in the dialog enable the items at once; a cancelled dialog changes none.
    actions.Compare = true;
    actions.SettingsAnswer = false;
    // Disabled by hand so that a change is visible. The cancelled dialog must leave the item as it
    // is, while the accepted one sets it from CanCompare, which is true here.
    FWindow.itCompare->setEnabled(false);
    FWindow.btSettingsClick();
    EXPECT_FALSE(FWindow.itCompare->isEnabled());
    actions.SettingsAnswer = true;
    FWindow.btSettingsClick();
    EXPECT_TRUE(FWindow.itCompare->isEnabled());
    EXPECT_EQ(actions.Settings, 2);
    TConfirmRequest none = test::SampleRestoreRequest(9);
    none.ContextMode = cmNone;
    FWindow.Finish();
    ASSERT_TRUE(FWindow.Prepare(none, FList));
    EXPECT_EQ(FWindow.ContextMenuAt(RowPoint(FWindow, row), false), nullptr);
}

TEST_F(ConfirmFilesShown, SearchFromTheWindow)
{
    QTest::keyClicks(FWindow.edSearch, u"q2"_s);
    QTest::keyClick(FWindow.edSearch, Qt::Key_Return);
    EXPECT_TRUE(FWindow.isVisible()) << "Enter in the search field does not answer Yes";
    EXPECT_EQ(FWindow.tvFiles->currentItem(), ItemNamed(FWindow, u"2024"_s));
    const QModelIndex current = FWindow.lvFiles->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(FWindow.Model().Caption(current.row()), u"q2.csv"_s);
    EXPECT_TRUE(FWindow.Model().IsHighlighted(current.row()));
    // A radio button reacts only on its indicator and label, so the click goes near the left edge
    // and not to the middle, which may be empty space. From here on the search looks for
    // directories.
    QTest::mouseClick(FWindow.rbDir, Qt::LeftButton, {}, QPoint(8, FWindow.rbDir->height() / 2));
    FWindow.edSearch->setText(u"(old)"_s);
    QTest::mouseClick(FWindow.btSearch, Qt::LeftButton);
    EXPECT_EQ(FWindow.tvFiles->currentItem(), ItemNamed(FWindow, u"photos (old)"_s));
    EXPECT_TRUE(FPrompts.Asked.isEmpty()) << Str(FPrompts.Asked.join(u'|'));
}

TEST(ConfirmFiles, ShowFileOpensAnUnpackedCopyThatGoesWithTheRun)
{
    TModalWindowsAllowed allowed;
    TScriptedPromptService prompts;
    QTemporaryDir tmp;
    const QString bak = tmp.filePath(u"bak"_s);
    ASSERT_TRUE(QDir().mkpath(bak));
    const QString saved = ActiveTempDir;
    ActiveTempDir = tmp.filePath(u"temp"_s);
    ASSERT_TRUE(QDir().mkpath(ActiveTempDir));
    // What the backup wrote: "notes.txt" as a gzip file.
    QFile notes(bak + u"/notes.txt"_s);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("the notes\n");
    notes.close();
    // gzip replaces notes.txt with notes.txt.gz, the path the list entry below names as its
    // source. The entry keeps the plain name and is marked as compressed, so viewing has to unpack
    // it.
    test::RunTool(u"gzip"_s, {bak + u"/notes.txt"_s});
    TFileTransferList list;
    list.AddItem(bak, ftRoot, bak, QString(), 0, 0);
    list.AddAndSelectItem(u"."_s, ftDir, bak, tmp.filePath(u"dst"_s), 0, 0);
    const int entry
        = list.AddItem(u"notes.txt"_s, ftFile, bak + u"/notes.txt.gz"_s,
                       tmp.filePath(u"dst/notes.txt"_s), 0, 0, 0, 10, 30, true, false, false, true);

    TViewFiles viewer;
    SetConfirmFileActions(&viewer);
    test::TRecordingOpener opener;
    SetDesktopOpener(&opener);
    TConfirmFiles window;
    QString copy;
    test::WhenShown<TConfirmFiles>(
        [&](TConfirmFiles* d) {
            ASSERT_EQ(d->Model().RowCount(), 1);
            ASSERT_EQ(d->Model().RowItem(0), entry);
            ASSERT_NE(d->ContextMenuAt(RowPoint(*d, 0), false), nullptr);
            EXPECT_TRUE(d->itView->isEnabled());
            EXPECT_FALSE(d->itCompare->isEnabled()) << "no comparison program set up";
            d->itView->trigger();
            // Read while the window is still open, because the end of the run removes the copy.
            // Its path is needed later to compare it with the opened address and to see that the
            // file is gone.
            copy = viewer.TempFileList.value(0);
            d->done(mrCancel);
        },
        [] { ADD_FAILURE() << "the viewer is not shown"; });
    TConfirmRequest request = test::SampleRestoreRequest(1);
    EXPECT_FALSE(window.Execute(request, list));
    // The opener and the viewer are locals, so both registrations are cleared before the objects
    // go out of scope.
    SetDesktopOpener(nullptr);
    SetConfirmFileActions(nullptr);
    ActiveTempDir = saved;
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_TRUE(copy.endsWith(u"/notes.txt"_s)) << test::Str(copy);
    EXPECT_EQ(opener.Urls, QList<QUrl> {QUrl::fromLocalFile(copy)});
    EXPECT_FALSE(QFileInfo::exists(copy)) << "the run's end removed it";
    EXPECT_TRUE(prompts.Asked.isEmpty()) << test::Str(prompts.Asked.join(u'|'));
}

TEST_F(ConfirmFilesShown, ClosedWhileACopyIsMadeTheFileActionsEndAtOnce)
{
    TRecordingActions actions;
    // Closing during a copy must call EndRun from done itself. The second close, with the actions
    // idle, leaves the counter at 1, because an idle run leaves that call to its regular end.
    actions.IsBusy = true;
    FWindow.done(mrCancel);
    EXPECT_EQ(actions.Ends, 1) << "before the run's own end";
    FWindow.show();
    actions.IsBusy = false;
    FWindow.done(mrCancel);
    EXPECT_EQ(actions.Ends, 1) << "an idle run ends with the run";
}

TEST(ConfirmFiles, TheServiceRemovesStaleViewingFoldersAtStart)
{
    QTemporaryDir tmp;
    const QString saved = ActiveTempDir;
    ActiveTempDir = tmp.path() + u'/';
    // Only the prefix marks a folder as left over from viewing. This one is removed together with
    // its subfolder, while "mine" in the same place must survive.
    const QString stale = tmp.filePath(QLatin1String(ViewFolderPrefix) + u"AbC123"_s);
    const QString other = tmp.filePath(u"mine"_s);
    ASSERT_TRUE(QDir().mkpath(stale + u"/sub"_s));
    ASSERT_TRUE(QDir().mkpath(other));
    InstallConfirmService();
    UninstallConfirmService();
    ActiveTempDir = saved;
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_EQ(ConfirmFilesWindow(), nullptr) << "no window was made for it";
}

TEST(ConfirmFiles, Pictures)
{
    TModalWindowsAllowed allowed;
    QDir().mkpath(u"/tmp/qv/shots"_s);
    QStringList shot;
    test::ShowSampleConfirmFiles([&shot](QWidget& window, const QString& name) {
        // The name decides which type the window is cast to, so this check has to come before the
        // cast to TConfirmFiles.
        if (name == u"ExternalViewer"_s) {
            auto& dialog = static_cast<TExternalViewerDialog&>(window);
            shot << name;
            EXPECT_EQ(dialog.edCompare->text(), u"/opt/winmerge/WinMergeU"_s);
            // The notes wrap inside the window instead of widening it.
            EXPECT_GT(dialog.lblCompareNote->height(),
                      dialog.lblCompareNote->fontMetrics().height());
            EXPECT_TRUE(window.grab().save(u"/tmp/qv/shots/external-viewer.png"_s));
            return;
        }
        auto& viewer = static_cast<TConfirmFiles&>(window);
        // Nothing of the two samples is cut but the long name the list elides.
        EXPECT_EQ(viewer.width(), viewer.Model().DirMode() ? 381 : 741);
        EXPECT_GE(viewer.lblConfirm->width(),
                  viewer.lblConfirm->fontMetrics().horizontalAdvance(viewer.lblConfirm->text()));
        // The columns together fit into the viewport, so the list needs no horizontal scrolling.
        EXPECT_LE(viewer.lvFiles->header()->length(), viewer.lvFiles->viewport()->width());
        EXPECT_TRUE(
            window.grab().save(u"/tmp/qv/shots/confirm-"_s + name.section(u'-', 1) + u".png"_s));
        shot << name;
    });
    EXPECT_EQ(shot,
              (QStringList {u"ConfirmFiles-restore"_s, u"ConfirmFiles-cleanupdirs"_s,
                            u"ExternalViewer"_s}));
}

} // namespace
} // namespace qv
