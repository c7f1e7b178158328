/*
 * Drives modal list dialogs and the shared list window from within. A modal call blocks the test,
 * so WhenShown() is given the clicks and checks beforehand and runs them once a dialog of the
 * named type is up; the test then looks at the return value and at the list and text passed in. A
 * click that opens a second dialog needs its answer queued before it, as AnswerLine() does.
 * TRecordingPrompts answers the message boxes and keeps their texts for comparison.
 */
#include "controls/ListDialogs.h"

#include "DialogTestUtils.h"
#include "TestUtils.h"
#include "WindowTestFixture.h"
#include "controls/InputStringDlg.h"
#include "controls/ShowMessageDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

using ListDialogsTest = TWindowTest;

// Types Text into the line dialog and confirms it.
void AnswerLine(const QString& text)
{
    // The text is captured by value, because the dialog opens only after this function has
    // returned.
    WhenShown<TInputStringDialog>([text](TInputStringDialog* d) {
        d->TextFeld->setText(text);
        QTest::keyClick(d->TextFeld, Qt::Key_Return);
    });
}

TEST_F(ListDialogsTest, AddConvertsAndReturnsTheList)
{
    TRecordingPrompts prompts;
    QStringList list = {QStringLiteral("*.tmp"), QStringLiteral("*.bak")};
    // The upper case is deliberate: the entry "*.bak" must be found and focused regardless of
    // case.
    QString text = QStringLiteral("*.BAK");
    TSelectFromListDialog dialog;
    WhenShown<TSelectFromListDialog>([](TSelectFromListDialog* d) {
        EXPECT_EQ(d->lbxStringList->currentItem()->text(), QStringLiteral("*.bak"));
        EXPECT_TRUE(d->btnDefault->isHidden());
        EXPECT_TRUE(d->gbxMove->isHidden());
        // Queued before the click, since btnInsert opens the line dialog and waits for it.
        AnswerLine(QStringLiteral("*.ISO"));
        d->btnInsert->click();
        // The dialog still shows the entry as typed. The conversion asked for by tcLower appears
        // in the returned list and text, which hold "*.iso".
        EXPECT_EQ(d->lbxStringList->currentItem()->text(), QStringLiteral("*.ISO"));
        SaveShot(*d, QStringLiteral("SelectFromList-light"));
        d->OKBtn->click();
    });
    EXPECT_TRUE(dialog.Select(CenterOnMainForm, S(u"File masks"), S(u"Masks:"), QString(),
                              SelectOption(soEdit), 1, tcLower, QString(), list, text, true, {}));
    EXPECT_EQ(list, (QStringList {S(u"*.tmp"), S(u"*.bak"), S(u"*.iso")}));
    EXPECT_EQ(text, QStringLiteral("*.iso"));
}

TEST_F(ListDialogsTest, MultiSelectionAndCancelKeepsEverything)
{
    QStringList list = {S(u"a"), S(u"b"), S(u"c"), S(u"d")};
    QString text;
    TSelectFromListDialog dialog;
    WhenShown<TSelectFromListDialog>([](TSelectFromListDialog* d) {
        for (int i : {0, 2, 3})
            d->lbxStringList->item(i)->setSelected(true);
        // NoUpdate moves the focus to row 3 without touching the selection just made.
        d->lbxStringList->setCurrentRow(3, QItemSelectionModel::NoUpdate);
        d->OKBtn->click();
    });
    EXPECT_EQ(dialog.Execute(CenterOnMainForm, S(u"t"), S(u"d"), QString(), SelectOption(soMulti),
                             1, tcNone, QString(), list, text, true, {}),
              mrOk);
    // Several selected entries come back in one string, in list order and joined by "|".
    EXPECT_EQ(text, QStringLiteral("a|c|d"));

    // Edits followed by Cancel change neither the list nor the text.
    text = S(u"b");
    TSelectFromListDialog second;
    WhenShown<TSelectFromListDialog>([](TSelectFromListDialog* d) {
        // soNoConfirm lets the button empty the list without asking, so this test needs no
        // recorded prompts.
        d->btnDelAll->click();
        EXPECT_EQ(d->lbxStringList->count(), 0);
        d->CancelBtn->click();
    });
    EXPECT_FALSE(
        second.Select(CenterOnMainForm, S(u"t"), S(u"d"), QString(),
                      SelectOption(soEdit) | SelectOption(soDelAll) | SelectOption(soNoConfirm), 1,
                      tcNone, QString(), list, text, true, {}));
    EXPECT_EQ(list.size(), 4);
    EXPECT_EQ(text, S(u"b"));
}

TEST_F(ListDialogsTest, RemoveFocusesTheNeighbourAndDefaultsRefill)
{
    TRecordingPrompts prompts;
    // Every question of this test is answered with yes, the removals as well as the reset.
    prompts.Answer = mrYes;
    QStringList list = {S(u"one"), S(u"two"), S(u"three")};
    QString text = S(u"three");
    TSelectFromListDialog dialog;
    WhenShown<TSelectFromListDialog>([&prompts](TSelectFromListDialog* d) {
        d->btnDelete->click(); // the last entry: the new last one is focused
        EXPECT_EQ(d->lbxStringList->count(), 2);
        EXPECT_EQ(d->lbxStringList->currentItem()->text(), S(u"two"));
        ASSERT_EQ(prompts.Messages.size(), 1u);
        EXPECT_EQ(prompts.Messages[0].Msg, QStringLiteral("Remove item: \"three\"?"));
        EXPECT_EQ(prompts.Messages[0].Type, mdtConfirm);
        d->lbxStringList->setCurrentRow(0);
        // The first entry cannot move up. Moving it down then turns "one", "two" into "two",
        // "one", and the focus travels with the moved entry to row 1.
        d->UpBtn->click(); // nothing at the top
        d->DownBtn->click();
        EXPECT_EQ(d->lbxStringList->item(1)->text(), S(u"one"));
        EXPECT_EQ(d->lbxStringList->currentRow(), 1);
        // The defaults replace the two remaining entries instead of joining them. The quotes in
        // a,"b c",d keep the blank inside one entry, so there are three and not four.
        d->btnDefault->click();
        EXPECT_EQ(d->lbxStringList->count(), 3);
        EXPECT_EQ(d->lbxStringList->item(1)->text(), S(u"b c"));
        EXPECT_EQ(prompts.Messages.back().Msg, QStringLiteral("Reset to default values?"));
        // The only entry removed: nothing is focused.
        d->btnDelAll->click();
        // Put in directly, past the insert button, to get a list with exactly one entry for the
        // next removal.
        d->lbxStringList->addItem(S(u"only"));
        d->lbxStringList->setCurrentRow(0);
        d->btnDelete->click();
        EXPECT_EQ(d->lbxStringList->count(), 0);
        EXPECT_EQ(d->lbxStringList->currentItem(), nullptr);
        d->OKBtn->click();
    });
    EXPECT_TRUE(dialog.Select(CenterOnMainForm, S(u"t"), S(u"d"), QString(),
                              SelectOption(soEdit) | SelectOption(soOrder) | SelectOption(soDelAll),
                              1, tcNone, S(u"a,\"b c\",d"), list, text, true, {}));
    // OK with nothing left is still a success: the caller gets an empty list and an empty text,
    // not the old "three".
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(ListDialogsTest, RejectedEntryAndPrompt)
{
    TRecordingPrompts prompts;
    QStringList list = {S(u"x")};
    QString text;
    TSelectFromListDialog dialog;
    WhenShown<TSelectFromListDialog>([&prompts](TSelectFromListDialog* d) {
        // The check passed to Execute() refuses entries with a blank. The refused text is reported
        // in an error message and the list keeps its one entry.
        AnswerLine(S(u"bad entry"));
        d->btnInsert->click();
        EXPECT_EQ(d->lbxStringList->count(), 1);
        ASSERT_EQ(prompts.Messages.size(), 1u);
        EXPECT_EQ(prompts.Messages[0].Msg, QStringLiteral("Invalid entry: \"bad entry\""));
        EXPECT_EQ(prompts.Messages[0].Type, mdtError);
        EXPECT_FALSE(d->btnPrompt->isHidden());
        // The extra button ends the dialog with mrYes, which the caller can tell from the mrOk of
        // the OK button.
        d->btnPrompt->click();
    });
    EXPECT_EQ(dialog.Execute(CenterOnMainForm, S(u"t"), S(u"d"), QString(),
                             SelectOption(soEdit) | SelectOption(soPrompt), 1, tcNone, QString(),
                             list, text, false,
                             [](const QString& e) { return !e.contains(QLatin1Char(' ')); }),
              mrYes);
    // isHidden() asks whether the button itself was hidden. isVisible() would be false anyway once
    // the dialog has closed.
    EXPECT_TRUE(dialog.CancelBtn->isHidden());
}

TEST_F(ListDialogsTest, TickedEntriesKeepTheirOtherBits)
{
    // The tick is the lowest bit of the value: 4 has it clear, 7 has it set. Ticking the first
    // gives 4 + 1 = 5 and clearing the second 7 - 1 = 6, so the bits above survive.
    QList<TListEntry> list = {{S(u"/home/u/Docs"), 4}, {S(u"/home/u/Mail"), 7}};
    WhenShown<TSelectListItemsDialog>([](TSelectListItemsDialog* d) {
        ASSERT_EQ(d->clItems->count(), 2);
        EXPECT_EQ(d->clItems->item(0)->checkState(), Qt::Unchecked);
        EXPECT_EQ(d->clItems->item(1)->checkState(), Qt::Checked);
        d->clItems->item(0)->setCheckState(Qt::Checked);
        d->clItems->item(1)->setCheckState(Qt::Unchecked);
        SaveShot(*d, QStringLiteral("SelectListItems-light"));
        d->OKBtn->click();
    });
    EXPECT_TRUE(SelectListEntries(CenterOnMainForm, S(u"Folders"), S(u"Add"), S(u"Source"), list));
    EXPECT_EQ(list[0].Value, 5);
    EXPECT_EQ(list[1].Value, 6);

    // Cancel drops the ticks: the second value would be 7 again if they were taken over.
    WhenShown<TSelectListItemsDialog>([](TSelectListItemsDialog* d) {
        d->btSelAll->click();
        d->CancelBtn->click();
    });
    EXPECT_FALSE(SelectListEntries(CenterOnMainForm, S(u"F"), S(u"A"), S(u"S"), list));
    EXPECT_EQ(list[1].Value, 6);
}

TEST_F(ListDialogsTest, CornerListWindow)
{
    AddListWindowItem(S(u"before")); // no window yet: nothing
    EXPECT_EQ(ListWindow(), nullptr);
    // This call opens the window and returns at once, so the test can go on adding lines without
    // WhenShown().
    OpenListWindow(spTopRight, S(u"Errors"), S(u"Errors of the run"));
    TShowStringListDialog* w = ListWindow();
    ASSERT_NE(w, nullptr);
    AddListWindowItem(S(u"Error - file one"));
    AddListWindowItem(S(u"Error - file two"));
    EXPECT_EQ(w->lbStrings->count(), 2);
    EXPECT_TRUE(w->paBottom->isHidden());
    const QRect area = w->screen()->availableGeometry();
    EXPECT_EQ(w->frameGeometry().top(), 5);
    // right() of a QRect is the last pixel inside, hence the + 1 for the edge. The numbers expect
    // the work area to begin at 0, 0.
    EXPECT_NEAR(w->frameGeometry().right() + 1, area.width() - 5, 2);
    for (bool dark : {false, true}) {
        UseLook(dark);
        // Lets the window repaint in the new look before its picture is taken.
        QCoreApplication::processEvents();
        SaveShot(*w, dark ? QStringLiteral("ListWindow-dark") : QStringLiteral("ListWindow-light"));
    }
    CloseListWindow();
    // Closing only hides the window. The pointer stays valid, and the modal call below shows the
    // same object again.
    EXPECT_FALSE(w->isVisible());

    WhenShown<TShowStringListDialog>([](TShowStringListDialog* d) {
        EXPECT_FALSE(d->paBottom->isHidden());
        EXPECT_EQ(d->laStatus->text(), S(u"3 settings exported"));
        QTest::keyClick(d, Qt::Key_Escape);
    });
    ShowListWindow(CenterOnMainForm, S(u"Export"), S(u"Exported"), S(u"3 settings exported"),
                   {S(u"a"), S(u"b"), S(u"c")});
    EXPECT_EQ(ListWindow(), w) << "one shared window";
    // The three new lines replace the two errors from before.
    EXPECT_EQ(w->lbStrings->count(), 3);
}

TEST(ListDialogs, NoDisplayNoWait)
{
    // A plain TEST without the window fixture: nobody could answer a dialog here, so the call has
    // to return false by itself and leave the text alone.
    QStringList list = {S(u"a")};
    QString text = S(u"a");
    EXPECT_FALSE(SelectFromList(CenterOnMainForm, S(u"t"), S(u"d"), QString(), 0, 1, tcNone,
                                QString(), list, text));
    EXPECT_EQ(text, S(u"a"));
}

} // namespace
