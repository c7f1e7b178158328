// The small dialogs around the sources of a task and the desktop-shortcut options, driven
// offscreen as a user would.
#include "task/ui/ConfirmDelDirDlg.h"
#include "task/ui/ConfirmDeleteDlg.h"
#include "task/ui/PhDirDlg.h"
#include "task/ui/SelectFilesDlg.h"
#include "task/ui/ShortcutDlg.h"
#include "task/ui/ShowFilesDlg.h"

#include "base/BuConsts.h"
#include "base/TextFilter.h"
#include "controls/PlaceholderDlg.h"
#include "controls/RadioGroup.h"
#include "controls/ShellDirDlg.h"

#include "TestUtils.h"
#include "lib/controls/WindowTestFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;
using test::WhenShown;

// Sends a real mouse click through Qt's hit test. The point lies at most 8 pixels from the left
// edge, because a check box or radio button stretched by its layout reacts on its indicator and
// text, not on the empty space behind them. A button 10 pixels wide is hit at x = 5, one 200
// pixels wide at x = 8. A disabled button ignores the click, which some tests rely on.
void Click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier,
                      QPoint(qMin(8, button->width() / 2), button->height() / 2));
}

// Creates an empty file, or empties an existing one; the folder must already exist. The QFile
// destructor closes it. The ASSERT leaves just this function, so after a failure the calling test
// still runs on.
void Touch(const QString& file)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << Str(file);
}

// --- Confirmations

class ConfirmDialogsTest : public test::TWindowTest
{
protected:
    // ConfirmRemoveDir answered by Action.
    static int RemoveDir(const std::function<void(TConfirmDelDirDialog*)>& action,
                         const QString& sDir = u"/home/anna/Documents"_s,
                         const QString& dDir = u"/media/backup/Documents"_s)
    {
        // The answer has to be registered before ConfirmRemoveDir is called, since that call does
        // not return until the dialog is closed.
        WhenShown<TConfirmDelDirDialog>([action](TConfirmDelDirDialog* d) {
            action(d);
            // An action that fails to close the dialog would leave the test waiting for ever. It
            // is reported as a failure and the dialog is ended here, so the later tests still run.
            if (d->isVisible()) {
                ADD_FAILURE() << "still open";
                d->done(mrCancel);
            }
        });
        return ConfirmRemoveDir({120, 80}, sDir, dDir);
    }
};

// The result is not simply the button pressed: mrYes means "Yes" with the box ticked, mrNo means
// "Yes" without it, and mrCancel stands for every refusal. Code that reads mrNo as "the user said
// no" would get it backwards.
TEST_F(ConfirmDialogsTest, RemovingASourceGivesThreeAnswers)
{
    // Yes with the box: remove the folder and delete its backup.
    EXPECT_EQ(RemoveDir([](TConfirmDelDirDialog* d) {
                  EXPECT_FALSE(d->cbConfirm->isChecked()) << "unchecked when it opens";
                  Click(d->cbConfirm);
                  Click(d->btnYes);
              }),
              mrYes);
    // Yes without the box: remove the folder only, also after the box was ticked and unticked.
    EXPECT_EQ(RemoveDir([](TConfirmDelDirDialog* d) { Click(d->btnYes); }), mrNo);
    EXPECT_EQ(RemoveDir([](TConfirmDelDirDialog* d) {
                  Click(d->cbConfirm);
                  Click(d->cbConfirm);
                  Click(d->btnYes);
              }),
              mrNo);
    // No, Esc and closing keep the folder, whatever the box says.
    EXPECT_EQ(RemoveDir([](TConfirmDelDirDialog* d) {
                  Click(d->cbConfirm);
                  Click(d->btnNo);
              }),
              mrCancel);
    EXPECT_EQ(RemoveDir([](TConfirmDelDirDialog* d) {
                  Click(d->cbConfirm);
                  QTest::keyClick(d, Qt::Key_Escape);
              }),
              mrCancel);
    EXPECT_EQ(RemoveDir([](TConfirmDelDirDialog* d) { d->close(); }), mrCancel);
}

TEST_F(ConfirmDialogsTest, LongFoldersAreShortenedInTheMiddle)
{
    // 11 + 12 * 22 + 4 = 279 characters, expected to be too wide for the label, so that the
    // shortening has to take place.
    const QString deep = u"/home/anna/"_s + u"very-long-folder-name/"_s.repeated(12) + u"Last"_s;
    EXPECT_EQ(RemoveDir(
                  [&](TConfirmDelDirDialog* d) {
                      EXPECT_NE(d->laSDir->text(), deep);
                      EXPECT_TRUE(d->laSDir->text().startsWith(u"/home/anna/"_s));
                      EXPECT_TRUE(d->laSDir->text().endsWith(u"Last"_s));
                      // U+2026 is the single ellipsis character, not three dots.
                      EXPECT_TRUE(d->laSDir->text().contains(QChar(0x2026)));
                      // Measured with the label's own font: the shortened text must fit the label,
                      // or its end, the part that names the folder, would be cut off.
                      EXPECT_LE(d->laSDir->fontMetrics().horizontalAdvance(d->laSDir->text()),
                                d->laSDir->width());
                      EXPECT_EQ(d->laDDir->text(), u"/media/b"_s) << "a short one stays";
                      // Wider, it shows more of the folder.
                      const int shown = int(d->laSDir->text().size());
                      // The text can grow again only if it is shortened anew from the full folder
                      // on a resize, and not from the text already shortened.
                      d->resize(d->width() + 200, d->height());
                      EXPECT_GT(d->laSDir->text().size(), shown);
                      Click(d->btnNo);
                  },
                  deep, u"/media/b"_s),
              mrCancel);
}

TEST_F(ConfirmDialogsTest, DeletingSourceFilesTakesTheFolderChoices)
{
    // One run of the dialog. The value is a set of bits: 1 belongs to cbDeleteDirs and 2 to
    // cbDelRootDir. The boxes show the bits of the value given, and "Yes" builds the new value
    // from the boxes.
    struct Case
    {
        qint32 given;
        bool subDirs, rootDirs;
        // Boxes clicked before "Yes".
        bool clickSub, clickRoot;
        qint32 answer;
    };
    // In the second row 1 opens with the first box ticked; a click on the second one adds 2 and
    // gives 3. In the last row 7 opens with both ticked; unticking the second leaves 1, so the bit
    // 4, which has no box, is not carried over.
    const Case cases[] = {
        {0, false, false, false, false, 0}, {1, true, false, false, true, 3},
        {2, false, true, true, false, 3},   {3, true, true, true, true, 0},
        {7, true, true, false, true, 1},
    };
    for (const Case& c : cases) {
        // Passed by reference: it sets the boxes when the dialog opens and takes the answer.
        qint32 delDirs = c.given;
        // Capturing c and the locals by reference works because the dialog is answered inside
        // ConfirmSourceDelete, while they still exist.
        WhenShown<TConfirmDeleteDialog>([&](TConfirmDeleteDialog* d) {
            EXPECT_EQ(d->windowTitle(), u"Daily backup"_s);
            EXPECT_EQ(d->cbDeleteDirs->isChecked(), c.subDirs) << c.given;
            EXPECT_EQ(d->cbDelRootDir->isChecked(), c.rootDirs) << c.given;
            if (c.clickSub)
                Click(d->cbDeleteDirs);
            if (c.clickRoot)
                Click(d->cbDelRootDir);
            Click(d->btnYes);
        });
        EXPECT_TRUE(ConfirmSourceDelete(u"Daily backup"_s, delDirs));
        EXPECT_EQ(delDirs, c.answer) << c.given;

        // "No" leaves the value, whatever was ticked.
        delDirs = c.given;
        // A box is clicked first so that a value written in spite of "No" would show: given 0, it
        // would come back as 1.
        WhenShown<TConfirmDeleteDialog>([](TConfirmDeleteDialog* d) {
            Click(d->cbDeleteDirs);
            Click(d->btnNo);
        });
        EXPECT_FALSE(ConfirmSourceDelete(u"Daily backup"_s, delDirs));
        EXPECT_EQ(delDirs, c.given);
    }
    qint32 delDirs = 1;
    // Esc must count as "No" here as well: false is returned and the value stays.
    WhenShown<TConfirmDeleteDialog>(
        [](TConfirmDeleteDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
    EXPECT_FALSE(ConfirmSourceDelete(u"Daily backup"_s, delDirs));
    EXPECT_EQ(delDirs, 1);
}

TEST_F(ConfirmDialogsTest, WithoutADisplayNothingIsConfirmed)
{
    // With prompts turned off, both functions have to come back at once with the answer that
    // deletes nothing. No answer is registered here, so a dialog opened by mistake would have
    // nobody to close it.
    AllowOffscreenPrompts(false);
    EXPECT_EQ(ConfirmRemoveDir({0, 0}, u"/a"_s, u"/b"_s), mrCancel);
    // Starts at 2 rather than 0, so that a value reset on refusal would be noticed.
    qint32 delDirs = 2;
    EXPECT_FALSE(ConfirmSourceDelete(u"T"_s, delDirs));
    EXPECT_EQ(delDirs, 2);
}

// --- Source folder with placeholders

class PhDirDialogTest : public test::TWindowTest
{
protected:
    // Created anew for each test, as GoogleTest builds one fixture object per test, and removed
    // with its contents when that object is destroyed.
    QTemporaryDir FDir;
};

TEST_F(PhDirDialogTest, WithoutCaptionTheWindowIsLower)
{
    TPhDirDialog with;
    with.Prepare({100, 100}, u"Path of the source folder"_s, u"/data"_s);
    TPhDirDialog without;
    without.Prepare({100, 100}, QString(), u"/data"_s);
    // Neither dialog is shown, so isVisible would be false for both labels. isVisibleTo tells
    // whether the label would appear once its dialog does.
    EXPECT_TRUE(with.laHint->isVisibleTo(&with));
    EXPECT_FALSE(without.laHint->isVisibleTo(&without));
    // A hidden label takes the layout gap next to it away too, so the heights differ by the label
    // and one spacing.
    EXPECT_EQ(with.height() - without.height(),
              with.laHint->sizeHint().height() + with.layout()->spacing());
    EXPECT_EQ(with.edFolder->text(), u"/data"_s);
}

TEST_F(PhDirDialogTest, OkTakesTheTextWithItsPlaceholders)
{
    // "%perspath%" is 10 characters long, so the selection (0, 10) made below covers exactly the
    // placeholder and leaves "/Old" in place.
    QString dir = u"%perspath%/Old"_s;
    WhenShown<TPhDirDialog>([](TPhDirDialog* d) {
        EXPECT_EQ(d->windowTitle(), u"Select directory to be backed up"_s);
        EXPECT_EQ(d->laHint->text(), u"Folder of the first source"_s);
        // The chosen placeholder replaces the selected part.
        d->edFolder->setSelection(0, 10);
        // Registered before the click on bbPlaceholder, because the second dialog opens inside
        // that click and has to be answered before the click returns.
        WhenShown<TPlaceHolderDialog>([](TPlaceHolderDialog* p) {
            Click(p->PaPlaceHolderRG->Button(3));
            Click(p->OKBtn);
        });
        Click(d->bbPlaceholder);
        EXPECT_EQ(d->edFolder->text(), u"%desktop%/Old"_s);
        Click(d->btnOk);
    });
    EXPECT_TRUE(SelectPlaceholderDir({50, 50}, u"Folder of the first source"_s, dir));
    EXPECT_EQ(dir, u"%desktop%/Old"_s);

    // The second run starts from the result of the first. Text typed before "Cancel" must not
    // reach the caller's variable.
    WhenShown<TPhDirDialog>([](TPhDirDialog* d) {
        d->edFolder->setText(u"/elsewhere"_s);
        Click(d->btnCancel);
    });
    EXPECT_FALSE(SelectPlaceholderDir({50, 50}, QString(), dir));
    EXPECT_EQ(dir, u"%desktop%/Old"_s);
}

TEST_F(PhDirDialogTest, ThePickerStartsAtTheNearestExistingFolder)
{
    // Only "a/b" is created. From "a/missing/deeper" the picker has to climb two levels, past
    // "deeper" and "missing", before it finds "a".
    ASSERT_TRUE(QDir(FDir.path()).mkpath(u"a/b"_s));
    QString dir = FDir.filePath(u"a/missing/deeper"_s);
    WhenShown<TPhDirDialog>([this](TPhDirDialog* d) {
        // The picker opens inside the click on bbDirMode, so its answer is registered first. It
        // checks the starting folder, then moves to "a/b" through the model index, which exists
        // because the folder does.
        WhenShown<TShellDirDialog>([this](TShellDirDialog* w) {
            EXPECT_EQ(w->windowTitle(), u"Select directory to be backed up"_s);
            EXPECT_EQ(w->cbxSelectedDir->currentText(), FDir.filePath(u"a"_s));
            w->ShellTreeView->setCurrentIndex(w->TreeModel->IndexOfPath(FDir.filePath(u"a/b"_s)));
            w->btbOK->click();
        });
        Click(d->bbDirMode);
        // The whole text is replaced, without a trailing delimiter.
        EXPECT_EQ(d->edFolder->text(), FDir.filePath(u"a/b"_s));
        Click(d->btnOk);
    });
    EXPECT_TRUE(SelectPlaceholderDir({50, 50}, QString(), dir));
    EXPECT_EQ(dir, FDir.filePath(u"a/b"_s));
}

// --- Single files of a folder

class SelectFilesTest : public test::TWindowTest
{
protected:
    void SetUp() override
    {
        test::TWindowTest::SetUp();
        // The names cover the special cases: different case for the sorting, a hidden file, and a
        // bracket that has a meaning in masks. The folder "sub" made below must not turn up among
        // the files.
        for (const char16_t* name : {u"b.txt", u"A.doc", u".hidden", u"c[1.txt"})
            Touch(FDir.filePath(QString::fromUtf16(name)));
        ASSERT_TRUE(QDir(FDir.path()).mkdir(u"sub"_s));
    }

    // Keeps the order of the list, so comparing the result checks the sorting as well as the
    // contents.
    static QStringList Items(const QListWidget* list)
    {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        return items;
    }
    // Selects exactly the names given, compared with regard to case. A name not in the list is
    // passed over silently, so a misspelt one shows up only in the checks that follow.
    static void Select(QListWidget* list, const QStringList& names)
    {
        list->clearSelection();
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setSelected(names.contains(list->item(i)->text()));
    }

    QTemporaryDir FDir;
    // Goes into the dialog as the present choice and comes back as the answer. Each test sets it
    // before the dialog opens and reads it afterwards.
    TTextFilter FFilter {true, true};
};

TEST_F(SelectFilesTest, ShowsTheFolderAndTheFilter)
{
    // "gone.txt" does not exist in the folder. The chosen names come from the filter text, split
    // at "|", so a file that is missing stays in the choice.
    FFilter.SetFilter(u"b.txt|gone.txt"_s);
    FFilter.SetMode(fmExclude);
    WhenShown<TSelectFilesDialog>([this](TSelectFilesDialog* d) {
        EXPECT_EQ(d->lePath->text(), FDir.path());
        // Files only, hidden ones too, sorted without regard to case.
        EXPECT_EQ(Items(d->FileListBox),
                  (QStringList {u".hidden"_s, u"A.doc"_s, u"b.txt"_s, u"c[1.txt"_s}));
        EXPECT_EQ(Items(d->lbFiles), (QStringList {u"b.txt"_s, u"gone.txt"_s}));
        // The box stands for fmExclude; unticked it means fmInclude.
        EXPECT_TRUE(d->cbInvert->isChecked());
        Click(d->btnCancel);
    });
    // After "Cancel" neither the text nor the mode may have changed.
    EXPECT_FALSE(SelectFilesOfDir(FDir.path(), FFilter));
    EXPECT_EQ(FFilter.Filter(), u"b.txt|gone.txt"_s);
    EXPECT_EQ(FFilter.Mode(), fmExclude);
}

TEST_F(SelectFilesTest, AddingAndRemovingBuildTheMasks)
{
    // Lower case on purpose: the file on disk is "A.doc". Adding it must keep the entry already
    // there, with its own spelling, and append just "b.txt".
    FFilter.SetFilter(u"a.doc"_s);
    FFilter.SetMode(fmExclude);
    WhenShown<TSelectFilesDialog>([this](TSelectFilesDialog* d) {
        // A name already chosen, in another case, is not added twice.
        Select(d->FileListBox, {u"A.doc"_s, u"b.txt"_s});
        Click(d->btnAdd);
        EXPECT_EQ(Items(d->lbFiles), (QStringList {u"a.doc"_s, u"b.txt"_s}));
        Click(d->btnAdd);
        EXPECT_EQ(Items(d->lbFiles), (QStringList {u"a.doc"_s, u"b.txt"_s}));
        // A double click adds the file clicked.
        Select(d->FileListBox, {u".hidden"_s});
        // Item 0 is ".hidden" because of the sorting. The signal is raised directly, and the new
        // name goes to the end of the choice, which is not sorted.
        emit d->FileListBox->itemDoubleClicked(d->FileListBox->item(0));
        EXPECT_EQ(Items(d->lbFiles), (QStringList {u"a.doc"_s, u"b.txt"_s, u".hidden"_s}));
        Select(d->lbFiles, {u"a.doc"_s, u".hidden"_s});
        Click(d->btnRemove);
        EXPECT_EQ(Items(d->lbFiles), QStringList {u"b.txt"_s});
        // The box opens ticked because the mode was fmExclude, so this click unticks it and the
        // filter comes back as fmInclude.
        Click(d->cbInvert);
        Click(d->btnOk);
    });
    EXPECT_TRUE(SelectFilesOfDirAt({300, 200}, FDir.path(), FFilter));
    EXPECT_EQ(FFilter.Filter(), u"b.txt"_s);
    EXPECT_EQ(FFilter.Mode(), fmInclude);
}

TEST_F(SelectFilesTest, AnEmptySelectionLetsEverythingPass)
{
    // A new filter, and one set to an empty text, hold the text that lets everything pass.
    FFilter.SetFilter(QString());
    // Checked first, since the rest of the test makes sense only if an empty text really is turned
    // into the one that lets everything pass.
    ASSERT_EQ(FFilter.Filter(), FFilter.MatchAll());
    WhenShown<TSelectFilesDialog>([](TSelectFilesDialog* d) {
        // That text is no file name and must not appear as an entry. "OK" with an empty list has
        // to write it back, or the filter would no longer hold it.
        EXPECT_EQ(d->lbFiles->count(), 0);
        EXPECT_FALSE(d->cbInvert->isChecked());
        Click(d->btnOk);
    });
    EXPECT_TRUE(SelectFilesOfDir(FDir.path(), FFilter));
    EXPECT_EQ(FFilter.Filter(), FFilter.MatchAll());
    EXPECT_EQ(FFilter.Mode(), fmInclude);
}

// A name with a mask character is taken as that one name, not as a mask.
TEST_F(SelectFilesTest, ANameWithAMaskCharacterSelectsThatFileOnly)
{
    // Collects the messages that would otherwise be shown, so that the test can prove there was
    // none.
    test::TRecordingPrompts prompts;
    // The near miss: the name that remains if the bracket is dropped. It must not be matched by
    // the choice of "c[1.txt".
    Touch(FDir.filePath(u"c1.txt"_s));
    FFilter.SetFilter(u"b.txt"_s);
    WhenShown<TSelectFilesDialog>([](TSelectFilesDialog* d) {
        Select(d->FileListBox, {u"c[1.txt"_s});
        Click(d->btnAdd);
        Click(d->btnOk);
    });
    EXPECT_TRUE(SelectFilesOfDir(FDir.path(), FFilter));
    EXPECT_TRUE(prompts.Messages.empty());
    // The filter is judged by what it matches and not by its text, so this test does not fix how
    // the bracket is written inside the filter.
    EXPECT_TRUE(FFilter.MatchesFilter(u"c[1.txt"_s));
    EXPECT_TRUE(FFilter.MatchesFilter(u"b.txt"_s));
    EXPECT_FALSE(FFilter.MatchesFilter(u"c1.txt"_s));
}

TEST_F(SelectFilesTest, ARegularFilterChecksTheNamesAsAnExpression)
{
    // The open parenthesis without its partner makes the name an invalid regular expression.
    Touch(FDir.filePath(u"d(1.txt"_s));
    test::TRecordingPrompts prompts;
    FFilter.SetRegular(true);
    FFilter.SetFilter(u"b.txt"_s);
    // The first "OK" is refused with one message and leaves the dialog open with its lists intact.
    // Once the faulty name is replaced by "A.doc", the second "OK" goes through without a further
    // message.
    WhenShown<TSelectFilesDialog>([](TSelectFilesDialog* d) {
        Select(d->FileListBox, {u"d(1.txt"_s});
        Click(d->btnAdd);
        Click(d->btnOk);
        EXPECT_TRUE(d->isVisible()) << "the choice is not lost";
        Select(d->lbFiles, {u"d(1.txt"_s});
        Click(d->btnRemove);
        Select(d->FileListBox, {u"A.doc"_s});
        Click(d->btnAdd);
        Click(d->btnOk);
    });
    EXPECT_TRUE(SelectFilesOfDir(FDir.path(), FFilter));
    // An ASSERT, because the next line reads the first message and must not run on an empty list.
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Msg, u"Illegal regular expression!"_s);
    // "b.txt" was there from the start. In this mode the names are joined with "|" as they are,
    // without marking their dots.
    EXPECT_EQ(FFilter.Filter(), u"b.txt|A.doc"_s);
}

// --- Files of a folder

class ShowFilesTest : public test::TWindowTest
{
protected:
    // "Zeta" and "alpha" differ in case, so folders sorted by character code would come in the
    // wrong order. "inner" is left empty and "deep.txt" lies one level down, which gives the tests
    // a list without entries and a level to go down to.
    void SetUp() override
    {
        test::TWindowTest::SetUp();
        ASSERT_TRUE(QDir(FDir.path()).mkpath(u"Zeta/inner"_s));
        ASSERT_TRUE(QDir(FDir.path()).mkpath(u"alpha"_s));
        Touch(FDir.filePath(u"b.txt"_s));
        Touch(FDir.filePath(u".profile"_s));
        Touch(FDir.filePath(u"Zeta/deep.txt"_s));
    }
    static QStringList Names(const QTreeWidget* list)
    {
        QStringList names;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            names << list->topLevelItem(i)->text(0);
        return names;
    }
    // Returns null when no row has that name, so callers must ask for a name they expect in the
    // present list. The tests look a row up anew for each step, because entering a folder fills
    // the list again.
    static QTreeWidgetItem* Item(const QTreeWidget* list, const QString& name)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == name)
                return list->topLevelItem(i);
        return nullptr;
    }
    QTemporaryDir FDir;
};

TEST_F(ShowFilesTest, MovesBelowTheFolderButNeverAboveIt)
{
    WhenShown<TShowFilesDialog>([this](TShowFilesDialog* d) {
        // The default title, as ShowDirectoryFiles is called with an empty one below.
        EXPECT_EQ(d->windowTitle(), u"Show files"_s);
        EXPECT_EQ(d->pnTop->text(), FDir.path());
        EXPECT_EQ(d->lvFiles->toolTip(), u"Directory: "_s + FDir.path());
        EXPECT_FALSE(d->btnDirUp->isEnabled());
        // Folders first, then files, hidden ones too.
        EXPECT_EQ(Names(d->lvFiles),
                  (QStringList {u"alpha"_s, u"Zeta"_s, u".profile"_s, u"b.txt"_s}));
        // A file opens nothing.
        emit d->lvFiles->itemDoubleClicked(Item(d->lvFiles, u"b.txt"_s), 0);
        EXPECT_EQ(d->CurrentDir(), FDir.path());

        emit d->lvFiles->itemDoubleClicked(Item(d->lvFiles, u"Zeta"_s), 0);
        const QString zeta = FDir.filePath(u"Zeta"_s);
        EXPECT_EQ(d->pnTop->text(), zeta);
        EXPECT_EQ(d->lvFiles->toolTip(), u"Directory: "_s + zeta);
        EXPECT_EQ(Names(d->lvFiles), (QStringList {u"inner"_s, u"deep.txt"_s}));
        EXPECT_TRUE(d->btnDirUp->isEnabled());
        emit d->lvFiles->itemDoubleClicked(Item(d->lvFiles, u"inner"_s), 0);
        // An empty folder gives an empty list; there is no row for the way up, which goes through
        // btnDirUp.
        EXPECT_TRUE(d->lvFiles->topLevelItemCount() == 0);

        Click(d->btnDirUp);
        EXPECT_EQ(d->CurrentDir(), zeta);
        Click(d->btnDirUp);
        EXPECT_EQ(d->CurrentDir(), FDir.path());
        // A mouse click would be swallowed by the disabled button, so the next step raises the
        // signal itself to reach the code behind it.
        EXPECT_FALSE(d->btnDirUp->isEnabled());
        // Even when asked, the way up ends at the folder given.
        QMetaObject::invokeMethod(d->btnDirUp, "clicked");
        EXPECT_EQ(d->CurrentDir(), FDir.path());

        // The name column takes what the others leave.
        QHeaderView* header = d->lvFiles->header();
        int others = 0;
        for (int c = 1; c < header->count(); ++c)
            others += header->sectionSize(c);
        // Four pixels stay free. With a viewport of 400 and other columns of 220 together, the
        // name column gets 400 - 220 - 4 = 176.
        EXPECT_EQ(header->sectionSize(0), d->lvFiles->viewport()->width() - others - 4);
        d->resize(d->width() + 120, d->height());
        // Added up again after the resize, as the widths measured before need not hold any more.
        others = 0;
        for (int c = 1; c < header->count(); ++c)
            others += header->sectionSize(c);
        EXPECT_EQ(header->sectionSize(0), d->lvFiles->viewport()->width() - others - 4);
        Click(d->btnClose);
    });
    ShowDirectoryFiles(QString(), FDir.path());
}

TEST_F(ShowFilesTest, TheNameColumnFillsTheListWhenItOpens)
{
    // Built and shown directly instead of through ShowDirectoryFiles. show() does not block, so
    // the test can measure the freshly opened window itself.
    TShowFilesDialog d;
    ASSERT_TRUE(d.Prepare(QString(), FDir.path()));
    d.resize(d.sizeHint());
    d.show();
    // The viewport has its final width only once the window is laid out and on screen; measured
    // earlier, the column check would compare provisional sizes.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QHeaderView* header = d.lvFiles->header();
    int others = 0;
    for (int c = 1; c < header->count(); ++c)
        others += header->sectionSize(c);
    EXPECT_EQ(header->sectionSize(0), d.lvFiles->viewport()->width() - others - 4);
}

TEST_F(ShowFilesTest, AMissingFolderIsAnErrorAndNoWindow)
{
    test::TRecordingPrompts prompts;
    const QString missing = FDir.filePath(u"gone"_s);
    // Returns at once: no window waits for an answer.
    ShowDirectoryFiles(u"Mail profile: default"_s, missing);
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Msg, u"Directory not found:\r\n"_s + missing + u'!');
    EXPECT_EQ(prompts.Messages[0].Type, mdtError);

    // The same call with a folder that exists opens the window, under the title given and not the
    // default one.
    WhenShown<TShowFilesDialog>([](TShowFilesDialog* d) {
        EXPECT_EQ(d->windowTitle(), u"Mail profile: default"_s);
        Click(d->btnClose);
    });
    ShowDirectoryFiles(u"Mail profile: default"_s, FDir.path());
}

// --- Desktop shortcut options

class ShortcutDialogTest : public test::TWindowTest
{
protected:
    void TearDown() override
    {
        // The handler outlives the test that set it, and one of them captures that test's locals
        // by reference. Left in place, it could be called by a later test after those locals are
        // gone.
        SetErrorActionDialog(nullptr);
        test::TWindowTest::TearDown();
    }

    // Runs the dialog with Action, which ends it; Execute's result.
    bool Run(const QString& tasks, const QString& autoTasks,
             const std::function<void(TDesktopIconDialog*)>& action)
    {
        // Registered before the dialog is run, which blocks until it is closed. As in RemoveDir,
        // an action that leaves it open is reported and the dialog cancelled.
        WhenShown<TDesktopIconDialog>([action](TDesktopIconDialog* d) {
            action(d);
            if (d->isVisible()) {
                ADD_FAILURE() << "still open";
                d->done(mrCancel);
            }
        });
        // The members are passed by reference and take the results. They keep them for a second
        // Run in the same test, unless the test sets them again.
        return ShortcutOptionsDialog(u"Create Desktop shortcut to start backups"_s, tasks,
                                     autoTasks, Shortcut, Description, Options, RunAsStat,
                                     AutoTask);
    }

    QString Shortcut = u"Qv-Bu-Daily"_s;
    QString Description = u"Daily backup"_s;
    QString Options;
    // With -1 the "run as" box is hidden and the value is left alone. With 0 or 1 the box is
    // shown, and "OK" writes its state.
    qint32 RunAsStat = -1;
    // A value the dialog does not produce, so a write is recognisable: "OK" without an automatic
    // backup gives -1, while "Cancel" leaves -7.
    qint32 AutoTask = -7;
};

TEST_F(ShortcutDialogTest, OpensWithTheGivenSwitchesAndGivesThemBack)
{
    // The switches come back in the dialog's own order, prompt, hide, end, and not in the order
    // given.
    Options = u" /prompt:silent /end:shutdown /hide"_s;
    EXPECT_TRUE(Run(u"\"/home/anna/Daily.buj\""_s, QString(), [](TDesktopIconDialog* d) {
        EXPECT_EQ(d->windowTitle(), u"Create Desktop shortcut to start backups"_s);
        EXPECT_EQ(d->edShortcut->text(), u"Qv-Bu-Daily"_s);
        EXPECT_EQ(d->edDescription->text(), u"Daily backup"_s);
        EXPECT_EQ(d->edTasks->text(), u"\"/home/anna/Daily.buj\""_s);
        EXPECT_EQ(d->rgStatus->ItemIndex(), 4);
        EXPECT_TRUE(d->rbShutdown->isChecked());
        EXPECT_TRUE(d->cbSplash->isChecked());
        EXPECT_TRUE(d->bbErrorAction->isEnabled());
        EXPECT_EQ(d->bbErrorAction->toolTip(), u"Disable Shutdown on errors"_s);
        EXPECT_FALSE(d->btAutoTask->isVisibleTo(d)) << "no automatic backups";
        EXPECT_FALSE(d->cbParallel->isVisibleTo(d)) << "one task";
        EXPECT_FALSE(d->cbRunAs->isVisibleTo(d));
        Click(d->btnOk);
    }));
    EXPECT_EQ(Options, u" /prompt:silent /hide /end:shutdown"_s);
    EXPECT_EQ(AutoTask, -1);
    EXPECT_EQ(RunAsStat, -1) << "hidden, so not written";

    // A single task has no use for /parallel, and no action is chosen for /erractions, so neither
    // shows in the dialog, yet both are handed back. "stray" is no switch and is dropped.
    // /prompt:delay and /hide come back although they were not given.
    Options = u"/parallel /erractions:3 stray"_s;
    EXPECT_TRUE(Run(u"\"/home/anna/Daily.buj\""_s, QString(), [](TDesktopIconDialog* d) {
        EXPECT_FALSE(d->cbParallel->isChecked());
        EXPECT_EQ(d->ActErr, 0);
        EXPECT_EQ(d->rgStatus->ItemIndex(), 1);
        EXPECT_TRUE(d->rbNone->isChecked());
        EXPECT_FALSE(d->bbErrorAction->isEnabled());
        Click(d->btnOk);
    }));
    EXPECT_EQ(Options, u" /prompt:delay /hide /parallel /erractions:3"_s);
}

TEST_F(ShortcutDialogTest, CancelChangesNothing)
{
    Options = u" /prompt:quiet"_s;
    RunAsStat = 1;
    EXPECT_FALSE(Run(u"a.buj"_s, u"\"3: a\""_s, [](TDesktopIconDialog* d) {
        d->edShortcut->setText(u"Other"_s);
        d->edDescription->setText(u"Other"_s);
        Click(d->rbRestart);
        Click(d->cbRunAs);
        // setCurrentIndex does not emit activated, which Qt sends for a choice by the user, so the
        // signal is raised by hand. Index 2 is the first slot, "3: a", after the heading and the
        // entry for all.
        d->cbAutoTask->setCurrentIndex(2);
        emit d->cbAutoTask->activated(2);
        Click(d->btnCancel);
    }));
    EXPECT_EQ(Shortcut, u"Qv-Bu-Daily"_s);
    EXPECT_EQ(Description, u"Daily backup"_s);
    EXPECT_EQ(Options, u" /prompt:quiet"_s);
    EXPECT_EQ(RunAsStat, 1);
    EXPECT_EQ(AutoTask, -7);
}

TEST_F(ShortcutDialogTest, ChoicesMakeTheSwitches)
{
    RunAsStat = 0;
    qint32 askedMask = -1;
    QString askedAction;
    // Stands in for the error action dialog. The mask is both input and output; returning true
    // accepts the 6, which ends up as /erractions:6.
    SetErrorActionDialog([&](QPoint, const QString& action, qint32& mask) {
        askedAction = action;
        askedMask = mask;
        mask = 6;
        return true;
    });
    EXPECT_TRUE(Run(u"\"/home/anna/Daily.buj\""_s, QString(), [&](TDesktopIconDialog* d) {
        EXPECT_TRUE(d->cbRunAs->isVisibleTo(d));
        EXPECT_FALSE(d->cbRunAs->isChecked()) << "unchecked when it opens";
        // With "None" the error handling asks nothing.
        Click(d->bbErrorAction);
        // Still empty, since the button is disabled while no action is chosen and the handler was
        // not called.
        EXPECT_TRUE(askedAction.isEmpty());
        d->rgStatus->Button(2)->click();
        Click(d->rbHibernate);
        EXPECT_TRUE(d->bbErrorAction->isEnabled());
        Click(d->bbErrorAction);
        // The handler is given the caption of the chosen action, so its dialog can name it.
        EXPECT_EQ(askedAction, u"Hibernate"_s);
        EXPECT_EQ(askedMask, 0);
        // The box starts out ticked when no switches are given, so this click takes /hide out of
        // the result.
        Click(d->cbSplash);
        Click(d->cbAction);
        Click(d->cbRunAs);
        d->edShortcut->setText(u"Qv-Bu-Night"_s);
        Click(d->btnOk);
    }));
    EXPECT_EQ(Options, u" /prompt:wait /noaction /suspend:hibernate /erractions:6"_s);
    EXPECT_EQ(Shortcut, u"Qv-Bu-Night"_s);
    EXPECT_EQ(RunAsStat, 1);

    // A dialog left with Cancel keeps the mask.
    SetErrorActionDialog([](QPoint, const QString&, qint32& mask) {
        // Writes to the mask and then refuses it: the dialog must not take over a value from a
        // handler that returned false.
        mask = 1;
        return false;
    });
    Options = u" /prompt:quiet /end:logoff"_s;
    EXPECT_TRUE(Run(u"a.buj"_s, QString(), [](TDesktopIconDialog* d) {
        Click(d->bbErrorAction);
        EXPECT_EQ(d->ActErr, 0);
        Click(d->btnOk);
    }));
    EXPECT_EQ(Options, u" /prompt:quiet /end:logoff"_s) << "the splash screen stays on";
    // The first run left 1 here. The box opens unticked even so, and "OK" without a click
    // therefore writes 0.
    EXPECT_EQ(RunAsStat, 0);
}

TEST_F(ShortcutDialogTest, SeveralTasksRunInParallelWithoutSlots)
{
    EXPECT_TRUE(Run(
        u"\"/home/anna/My Tasks/a.buj\" b.buj c.buj"_s, u"\"2: a\""_s, [](TDesktopIconDialog* d) {
            // The quotes hold the path with the space together, so three tasks are counted and not
            // four. The hint lists them one per line, without the quotes.
            EXPECT_EQ(d->edTasks->text(), u"3 selected tasks"_s);
            EXPECT_EQ(d->edTasks->toolTip(), u"/home/anna/My Tasks/a.buj\nb.buj\nc.buj"_s);
            // A slot is given, but an automatic backup can take the place of one task only, so the
            // button stays hidden.
            EXPECT_FALSE(d->btAutoTask->isVisibleTo(d));
            EXPECT_TRUE(d->cbParallel->isVisibleTo(d));
            EXPECT_TRUE(d->cbAction->isVisibleTo(d));
            Click(d->cbParallel);
            EXPECT_FALSE(d->cbAction->isVisibleTo(d));
            Click(d->cbParallel);
            EXPECT_TRUE(d->cbAction->isVisibleTo(d));
            // cbParallel is left ticked, which hides cbAction. The click on cbAction that follows
            // leaves no /noaction in the result.
            Click(d->cbParallel);
            Click(d->cbAction);
            Click(d->rbLockDown);
            Click(d->btnOk);
        }));
    // Parallel tasks leave the action changeable.
    EXPECT_EQ(Options, u" /prompt:delay /parallel /hide /end:lockdown"_s);
}

TEST_F(ShortcutDialogTest, AnAutomaticBackupTakesThePlaceOfTheTask)
{
    // Each slot is a quoted "number: name", separated by commas. Two slots give five entries: the
    // heading, "0: All", the two slots and "None".
    const QString autoSlots = u"\"2: Daily backup\",\"11: Photos\""_s;
    EXPECT_TRUE(Run(u"\"/home/anna/Daily.buj\""_s, autoSlots, [](TDesktopIconDialog* d) {
        EXPECT_TRUE(d->btAutoTask->isVisibleTo(d));
        EXPECT_EQ(d->cbAutoTask->count(), 5);
        EXPECT_EQ(d->cbAutoTask->itemText(0), u"Automatic backups:"_s);
        EXPECT_EQ(d->cbAutoTask->itemText(1), u"0: All \"By request\""_s);
        EXPECT_EQ(d->cbAutoTask->itemText(3), u"11: Photos"_s);
        EXPECT_EQ(d->cbAutoTask->itemText(4), u"None"_s);
        EXPECT_LE(d->cbAutoTask->width(), 201);
        // Its right edge is that of the task field.
        EXPECT_EQ(d->cbAutoTask->geometry().right(), d->edTasks->geometry().right());
        // QRect::right() is the last pixel inside, hence the - 1. With the field ending at 299 and
        // the button starting at 305, the gap is 305 - 299 - 1 = 5 pixels.
        EXPECT_EQ(d->btAutoTask->geometry().left() - d->edTasks->geometry().right() - 1, 5);

        Click(d->btAutoTask);
        EXPECT_EQ(d->cbAutoTask->currentIndex(), -1) << "no entry selected";
        d->cbAutoTask->hidePopup();
        d->cbAutoTask->setCurrentIndex(3);
        emit d->cbAutoTask->activated(3);
        // The number comes from the text "11: Photos" and not from the index, which is 3.
        EXPECT_EQ(d->AutoTaskNr, 11);
        EXPECT_EQ(d->edTasks->text(), u"Automatic backup 11: Photos"_s);
        EXPECT_EQ(d->edDescription->text(), u"Automatic backup 11: Photos"_s);
        EXPECT_FALSE(d->cbAction->isVisibleTo(d));

        // "None" has to bring back the task and the description that the automatic backup had
        // replaced, so the dialog must have kept both.
        d->cbAutoTask->setCurrentIndex(4);
        emit d->cbAutoTask->activated(4);
        EXPECT_EQ(d->AutoTaskNr, -1);
        EXPECT_EQ(d->edTasks->text(), u"\"/home/anna/Daily.buj\""_s);
        EXPECT_EQ(d->edDescription->text(), u"Daily backup"_s);
        EXPECT_TRUE(d->cbAction->isVisibleTo(d));

        d->cbAutoTask->setCurrentIndex(1);
        emit d->cbAutoTask->activated(1);
        EXPECT_EQ(d->edTasks->text(), u"Automatic backups: All \"By request\""_s);
        Click(d->btnOk);
    }));
    // 0 means all backups "by request" and is a real choice; no automatic backup is -1. A test for
    // "greater than 0" would lose it.
    EXPECT_EQ(AutoTask, 0);
    EXPECT_EQ(Description, u"Automatic backups: All \"By request\""_s);

    // Choosing a slot and then "None" must give the same as never having chosen one.
    EXPECT_TRUE(Run(u"\"/home/anna/Daily.buj\""_s, autoSlots, [](TDesktopIconDialog* d) {
        d->cbAutoTask->setCurrentIndex(1);
        emit d->cbAutoTask->activated(1);
        d->cbAutoTask->setCurrentIndex(4);
        emit d->cbAutoTask->activated(4);
        Click(d->btnOk);
    }));
    EXPECT_EQ(AutoTask, -1);
}

TEST_F(ShortcutDialogTest, TheRunAsByteIsWrittenOnlyOnOk)
{
    QString shortcut = u"s"_s, description, options;
    // Neither 0 nor -1, so that both outcomes can be told apart: "Cancel" leaves 5, "OK" without a
    // slot writes -1.
    qint32 autoTask = 5;
    quint8 runAs = 0;
    WhenShown<TDesktopIconDialog>([](TDesktopIconDialog* d) {
        EXPECT_TRUE(d->cbRunAs->isVisibleTo(d));
        Click(d->cbRunAs);
        Click(d->btnCancel);
    });
    // The byte has no value for "hidden" as the -1 of RunAsStat does, and with 0 the box is shown.
    // The click before "Cancel" must not reach it.
    EXPECT_FALSE(EditShortcutOptions(u"C"_s, u"a.buj"_s, QString(), shortcut, description, options,
                                     runAs, autoTask));
    EXPECT_EQ(runAs, 0);
    EXPECT_EQ(autoTask, 5);
    WhenShown<TDesktopIconDialog>([](TDesktopIconDialog* d) {
        Click(d->cbRunAs);
        Click(d->btnOk);
    });
    EXPECT_TRUE(EditShortcutOptions(u"C"_s, u"a.buj"_s, QString(), shortcut, description, options,
                                    runAs, autoTask));
    EXPECT_EQ(runAs, 1);
    EXPECT_EQ(autoTask, -1);
}

TEST_F(ShortcutDialogTest, F11TellsTheFieldsWithoutHintByTheirLabel)
{
    test::TRecordingPrompts prompts;
    EXPECT_FALSE(Run(u"a.buj b.buj"_s, QString(), [](TDesktopIconDialog* d) {
        d->activateWindow();
        // Keyboard focus needs an active window, so the keys are sent only after that. If the
        // ASSERT fails it leaves just this lambda; Run then finds the dialog open and closes it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        d->edShortcut->setFocus();
        QTest::keyClick(d->edShortcut, Qt::Key_F11);
        // With two tasks this field has a hint that lists them, and F11 shows that hint instead of
        // the label. edShortcut has none, so its label is shown.
        d->edTasks->setFocus();
        QTest::keyClick(d->edTasks, Qt::Key_F11);
        Click(d->btnCancel);
    }));
    ASSERT_EQ(prompts.Messages.size(), 2u);
    EXPECT_EQ(prompts.Messages[0].Msg, u"Name of desktop shortcut:"_s);
    EXPECT_EQ(prompts.Messages[0].Type, mdtCustom);
    EXPECT_EQ(prompts.Messages[1].Msg, u"a.buj\nb.buj"_s) << "the task field has its own hint";
}

} // namespace
} // namespace qv
