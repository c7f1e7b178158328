/*
 * Drives modal input dialogs through the functions that open them. Such a call blocks until its
 * dialog closes, so a test first registers a callback with WhenShown; the callback checks the open
 * dialog, fills it in and closes it. The test then compares the return value and the variables
 * passed by reference with what the way of closing should give. Details of the dialog that are
 * checked afterwards are copied to local variables inside the callback. The F11 tests read
 * recorded message boxes instead.
 */
#include "base/WinUtils.h"
#include "controls/CharTableDlg.h"
#include "controls/InputStringDlg.h"
#include "controls/InputTextDlg.h"
#include "controls/MemoDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StyleUtils.h"
#include "controls/TextEingabeDlg.h"
#include "controls/WinUtilsUi.h"

#include "DialogTestUtils.h"
#include "TestUtils.h"
#include "WindowTestFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

namespace qv {
namespace {

using test::S;
using test::WhenShown;

const QPoint Pos(200, 150);

// How a test leaves a dialog.
enum TClose { clOkButton, clEnter, clCancelButton, clEscape };

// Sends mouse and key events instead of calling accept or reject, so the dialog's own handling of
// buttons and keys is tested. The final done(mrCancel) turns an ignored OK or Enter into a wrong
// result that the caller reports; without it the modal call would never return.
void CloseWith(QDialog* dialog, QWidget* field, TNvButton* ok, TNvButton* cancel, TClose how)
{
    switch (how) {
    case clOkButton:
        QTest::mouseClick(ok, Qt::LeftButton);
        break;
    case clEnter:
        QTest::keyClick(field, Qt::Key_Return);
        break;
    case clCancelButton:
        QTest::mouseClick(cancel, Qt::LeftButton);
        break;
    case clEscape:
        QTest::keyClick(field, Qt::Key_Escape);
        break;
    }
    // Whatever happened, the dialog ends here.
    if (dialog->isVisible())
        dialog->done(mrCancel);
}

// Enter has to act like OK and Escape like Cancel. The tests use this both for the expected return
// value and to choose between the edited and the untouched text.
bool Confirms(TClose how)
{
    return how == clOkButton || how == clEnter;
}

using TextInputDialogsTest = test::TWindowTest;

// Uses plain TEST, without the window fixture, and registers no callback. A dialog that did open
// here would wait for input that never comes, so the calls must return at once as if cancelled:
// false with the text unchanged, and 0 for the character.
TEST(TextInputDialogs, WithoutADisplayNothingWaits)
{
    QString text = S(u"kept");
    EXPECT_FALSE(EditLineText(QPoint(10, 10), S(u"Edit item"), S(u"Entry:"), text));
    EXPECT_EQ(text, S(u"kept"));
    EXPECT_EQ(SelectCharacter(QPoint(10, 10), QString()), 0);
}

TEST_F(TextInputDialogsTest, InputTextResults)
{
    for (TClose how : {clOkButton, clEnter, clCancelButton, clEscape}) {
        QString caption;
        WhenShown<TInputTextDialog>([&](TInputTextDialog* d) {
            caption = d->windowTitle();
            // The false passed to InputText below hides the character table button.
            EXPECT_FALSE(d->CharTabBtn->isVisible());
            EXPECT_EQ(d->TextFeld->currentText(), u"old");
            EXPECT_EQ(d->TextFeld->toolTip(), u"Name:");
            EXPECT_EQ(d->TextFeld->Style(), csSimple);
            // Typing replaces the selection, so the field holds just "new text" and nothing of
            // "old".
            d->TextFeld->lineEdit()->selectAll();
            QTest::keyClicks(d->TextFeld->lineEdit(), QStringLiteral("new text"));
            CloseWith(d, d->TextFeld, d->btnOk, d->btnCancel, how);
        });
        QString text = QStringLiteral("old");
        // The empty caption makes the dialog fall back to its default title, which is checked
        // below.
        EXPECT_EQ(InputText(Pos, QString(), QStringLiteral("Name:"), false, text), Confirms(how));
        EXPECT_EQ(text, Confirms(how) ? u"new text" : u"old") << how;
        EXPECT_EQ(caption, u"Edit text");
    }
}

TEST_F(TextInputDialogsTest, InputTextWithHistory)
{
    // Fifteen entries fill the history to its limit, so adding one more must push one out.
    QStringList full;
    for (int i = 1; i <= 15; ++i)
        full.append(QStringLiteral("entry %1").arg(i));
    struct TCase
    {
        QString Typed;
        TClose How;
        QStringList Expected;
    };
    // A new text goes to the front and the oldest entry drops off: "brand new" plus entries 1 to
    // 14 makes 15 again, and "entry 15" is gone.
    QStringList newFirst = full.mid(0, 14);
    newFirst.prepend(QStringLiteral("brand new"));
    // "ENTRY 8" matches "entry 8" at index 7 without regard to case. The old entry is removed, the
    // new spelling goes to the front, and the length stays 15 with no entry lost.
    QStringList moved = full;
    moved.removeAt(7);
    moved.prepend(QStringLiteral("ENTRY 8"));
    const TCase cases[] = {
        {QStringLiteral("brand new"), clEnter, newFirst},
        {QStringLiteral("ENTRY 8"), clOkButton, moved},
        {QStringLiteral("brand new"), clEscape, full},
    };
    for (const TCase& c : cases) {
        QStringList history = full;
        // Starts with the style that is not expected, so the check for csDropDown also proves that
        // the callback ran.
        TComboBoxStyle style = csSimple;
        WhenShown<TInputTextDialog>([&](TInputTextDialog* d) {
            style = d->TextFeld->Style();
            EXPECT_EQ(d->TextFeld->count(), 15);
            EXPECT_EQ(d->windowTitle(), u"Recipient");
            d->TextFeld->setEditText(c.Typed);
            CloseWith(d, d->TextFeld, d->btnOk, d->btnCancel, c.How);
        });
        QString text;
        const bool ok = InputTextWithHistory(Pos, QStringLiteral("Recipient"), QString(), false,
                                             QString(), &history, false, text);
        EXPECT_EQ(ok, Confirms(c.How));
        EXPECT_EQ(style, csDropDown);
        // After Escape the history must be untouched, even though a new text was in the field.
        EXPECT_EQ(history, c.Expected) << test::Str(c.Typed);
        EXPECT_EQ(text, Confirms(c.How) ? c.Typed : QString());
    }
    // A sorted box lists the history sorted, and the new text still comes first.
    QStringList history = {S(u"pear"), S(u"Apple"), S(u"fig")};
    WhenShown<TInputTextDialog>([](TInputTextDialog* d) {
        EXPECT_EQ(d->TextFeld->itemText(0), u"Apple");
        d->TextFeld->setEditText(QStringLiteral("kiwi"));
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    });
    QString text;
    ASSERT_TRUE(
        InputTextWithHistory(Pos, QString(), QString(), false, QString(), &history, true, text));
    // The history comes back in the order of the sorted box, not in its old order: pear, Apple,
    // fig becomes kiwi, Apple, fig, pear.
    EXPECT_EQ(history, (QStringList {S(u"kiwi"), S(u"Apple"), S(u"fig"), S(u"pear")}));
    // Objects released with deleteLater wait for an event loop to delete them. Delivering these
    // events here destroys them before the test ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(TextInputDialogsTest, CharacterTableAppendsAtTheEnd)
{
    QString grid;
    WhenShown<TInputTextDialog>([&](TInputTextDialog* d) {
        EXPECT_TRUE(d->CharTabBtn->isVisible());
        EXPECT_EQ(d->TextFeld->font().family(), u"DejaVu Sans Mono");
        // Puts the cursor in front of the text to show that the chosen character is appended at
        // the end, not inserted at the cursor.
        d->TextFeld->lineEdit()->setCursorPosition(0);
        // The inner callback must be registered before the button is clicked, because the click
        // opens a second modal dialog and returns only once that one has closed.
        WhenShown<TCharTableDialog>([&](TCharTableDialog* t) {
            grid = t->GridFontName;
            QTest::keyClicks(t->leValue, QStringLiteral("41"));
            QTest::mouseClick(t->btnOk, Qt::LeftButton);
        });
        QTest::mouseClick(d->CharTabBtn, Qt::LeftButton);
        // "ABCD" has grown by one character, and the cursor follows it to position 5.
        EXPECT_EQ(d->TextFeld->lineEdit()->cursorPosition(), 5);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    });
    QString text = QStringLiteral("ABCD");
    // Passing true shows the character table button, and the font name reaches both the edit field
    // and the grid of the table. A null history is allowed and leaves nothing to update.
    ASSERT_TRUE(InputTextWithHistory(Pos, QString(), QString(), true,
                                     QStringLiteral("DejaVu Sans Mono"), nullptr, false, text));
    // Hex 41 is the letter A, so "ABCD" becomes "ABCDA".
    EXPECT_EQ(text, u"ABCDA");
    EXPECT_EQ(grid, u"DejaVu Sans Mono");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(TextInputDialogsTest, SelectCharacter)
{
    // Typing a value focuses its cell; a value beyond FF focuses nothing new.
    WhenShown<TCharTableDialog>([](TCharTableDialog* t) {
        EXPECT_EQ(t->windowTitle(), u"Character table");
        EXPECT_EQ(t->btnOk->text(), u"Select");
        QTest::keyClicks(t->leValue, QStringLiteral("41"));
        // Row 0 and column 0 are headers, so a cell lies one beyond its hex digits: 0x41 is row 4
        // + 1 = 5 and column 1 + 1 = 2.
        EXPECT_EQ(t->CharGrid->Row(), 5);
        EXPECT_EQ(t->CharGrid->Col(), 2);
        t->leValue->clear();
        // The grid follows the typing: after "1F" it is at row 2, column 16. The second F makes
        // the value 0x1FF, which is too large, so the focus stays on 0x1F.
        QTest::keyClicks(t->leValue, QStringLiteral("1FF"));
        EXPECT_EQ(t->CharGrid->Row(), 2);
        EXPECT_EQ(t->CharGrid->Col(), 16);
        // These letters are not hex digits and must not disturb the selected code.
        QTest::keyClicks(t->leValue, QStringLiteral("zz"));
        EXPECT_EQ(t->SelectedCode(), 0x1F);
        QTest::mouseClick(t->btnOk, Qt::LeftButton);
    });
    EXPECT_EQ(SelectCharacter(Pos, QString()), 0x1F);

    // A double click on a cell chooses it; header cells cannot be chosen.
    WhenShown<TCharTableDialog>([](TCharTableDialog* t) {
        TCharGrid* g = t->CharGrid;
        // CellRect takes the row first, then the column, so this click hits the header above
        // column 3. The focus must stay in row 1, the first row with characters.
        QTest::mouseClick(g, Qt::LeftButton, Qt::NoModifier, g->CellRect(0, 3).center());
        EXPECT_EQ(g->Row(), 1);
        QTest::mouseDClick(g, Qt::LeftButton, Qt::NoModifier, g->CellRect(15, 3).center());
    });
    // Row 15 and column 3 without their headers are the digits 14 and 2, which gives 0xE2, or 226.
    EXPECT_EQ(SelectCharacter(Pos, QString()), 14 * 16 + 2);

    WhenShown<TCharTableDialog>([](TCharTableDialog* t) {
        QTest::keyClicks(t->leValue, QStringLiteral("e4"));
        QTest::keyClick(t->leValue, Qt::Key_Escape);
    });
    // Zero means that nothing was chosen, although a valid code had been typed before Escape.
    EXPECT_EQ(SelectCharacter(Pos, QString()), 0);
}

TEST_F(TextInputDialogsTest, EditLineTextResults)
{
    for (TClose how : {clOkButton, clEnter, clCancelButton, clEscape}) {
        QString caption;
        WhenShown<TInputStringDialog>([&](TInputStringDialog* d) {
            caption = d->windowTitle();
            EXPECT_EQ(d->Descriptor->text(), u"Task name:");
            // The old text is already selected when the dialog opens, so the typed text replaces
            // it without a selectAll here.
            EXPECT_EQ(d->TextFeld->selectedText(), u"Daily");
            QTest::keyClicks(d->TextFeld, QStringLiteral("Weekly"));
            CloseWith(d, d->TextFeld, d->btnOk, d->btnCancel, how);
        });
        QString text = QStringLiteral("Daily");
        EXPECT_EQ(EditLineText(Pos, QStringLiteral("Rename"), QStringLiteral("Task name:"), text),
                  Confirms(how));
        EXPECT_EQ(text, Confirms(how) ? u"Weekly" : u"Daily");
        EXPECT_EQ(caption, u"Rename");
    }
}

TEST_F(TextInputDialogsTest, EditMemoText)
{
    // Starts as a non-empty text, so the check for an empty caption cannot pass unless the
    // callback has read the title. Unlike the single-line dialog, the memo has no default title.
    QString caption = QStringLiteral("unset");
    QStringList shown;
    WhenShown<TMemoDialog>([&](TMemoDialog* d) {
        caption = d->windowTitle();
        shown = d->Memo->toPlainText().split(u'\n');
        // Enter is a new line in the memo, not OK.
        QTest::keyClick(d->Memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(d->Memo, Qt::Key_Return);
        QTest::keyClicks(d->Memo, QStringLiteral("third"));
        EXPECT_TRUE(d->isVisible());
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    });
    // The text uses CR LF between lines, while the memo shows them as two plain lines.
    QString text = QStringLiteral("first\r\nsecond");
    ASSERT_TRUE(EditMemoText(Pos, QString(), QStringLiteral("Comment:"), text));
    EXPECT_TRUE(caption.isEmpty());
    EXPECT_EQ(shown, (QStringList {S(u"first"), S(u"second")}));
    // On OK the lines are joined with CR LF again, and the last line gets one too, even though the
    // input did not end with a line break.
    EXPECT_EQ(text, u"first\r\nsecond\r\nthird\r\n");

    WhenShown<TMemoDialog>([](TMemoDialog* d) {
        d->Memo->setPlainText(QStringLiteral("changed"));
        QTest::keyClick(d->Memo, Qt::Key_Escape);
    });
    // A cancelled edit must return the text byte for byte, including its final line break.
    text = QStringLiteral("kept\r\n");
    EXPECT_FALSE(EditMemoText(Pos, QStringLiteral("Comment"), QString(), text));
    EXPECT_EQ(text, u"kept\r\n");
}

TEST_F(TextInputDialogsTest, EditCommaTextLines)
{
    // The quotes keep the blank in "My Documents" from splitting the item in two; the memo shows
    // the item without them.
    const QString original = QStringLiteral("*.tmp,\"My Documents\"");
    QStringList shown;
    WhenShown<TMemoDialog>([&](TMemoDialog* d) {
        shown = d->Memo->toPlainText().split(u'\n');
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    });
    QString text = original;
    ASSERT_TRUE(EditCommaTextLines(Pos, QStringLiteral("Filter"), QString(), text));
    EXPECT_EQ(shown, (QStringList {S(u"*.tmp"), S(u"My Documents")}));
    // OK without an edit must give back the same text, so splitting and joining may not change the
    // quoting.
    EXPECT_EQ(text, original);

    WhenShown<TMemoDialog>([](TMemoDialog* d) {
        QTest::keyClick(d->Memo, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(d->Memo, Qt::Key_Return);
        QTest::keyClicks(d->Memo, QStringLiteral("say \"hi\""));
        QTest::keyClick(d->Memo, Qt::Key_Return);
        QTest::keyClicks(d->Memo, QStringLiteral("a,b"));
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    });
    ASSERT_TRUE(EditCommaTextLines(Pos, QStringLiteral("Filter"), QString(), text));
    // A quote inside an item is doubled, and an item with a quote, a blank or a comma is enclosed
    // in quotes. The line a,b therefore stays one item.
    EXPECT_EQ(text, u"*.tmp,\"My Documents\",\"say \"\"hi\"\"\",\"a,b\"");
}

TEST_F(TextInputDialogsTest, MemoGrowsForLongLinesUpToHalfTheWorkArea)
{
    // A dialog that is never shown supplies the width it has before it is fitted to its text.
    TMemoDialog probe;
    const int designed = probe.width();
    WhenShown<TMemoDialog>([&](TMemoDialog* d) {
        // A line of 300 wide letters asks for more room than the design gives, but the dialog may
        // take at most half of the work area.
        const int half = DesktopMonitors().value(0).WorkArea.width() / 2;
        EXPECT_GT(d->width(), designed);
        EXPECT_LE(d->width(), half);
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    });
    QString text = QString(300, u'W');
    EXPECT_FALSE(EditMemoText(Pos, QString(), QString(), text));
}

TEST_F(TextInputDialogsTest, EnterTextAndTwoFields)
{
    WhenShown<TTextEingabe>([](TTextEingabe* d) {
        EXPECT_FALSE(d->Switch->isVisible());
        EXPECT_FALSE(d->Textfeld2->isVisible());
        EXPECT_FALSE(d->Descriptor2->isVisible());
        // With the second field, its label and the switch hidden, the first field takes the width
        // of the frame less 20.
        EXPECT_EQ(d->TextFeld1->width(), d->Rahmen->width() - 20);
        d->TextFeld1->setText(QStringLiteral("Lw?"));
        QTest::keyClick(d->TextFeld1, Qt::Key_Return);
    });
    QString text = QStringLiteral("Drv?");
    ASSERT_TRUE(EnterText(Pos, QStringLiteral("Drive identifier"), QStringLiteral("Name:"), text));
    EXPECT_EQ(text, u"Lw?");

    for (TClose how : {clOkButton, clEscape}) {
        WhenShown<TTextEingabe>([&](TTextEingabe* d) {
            EXPECT_TRUE(d->Switch->isVisible());
            EXPECT_TRUE(d->Switch->isChecked());
            EXPECT_EQ(d->Switch->text(), u"Enabled");
            // With both fields in use they share the room, and the first one shrinks to the same
            // width as the second.
            EXPECT_EQ(d->TextFeld1->width(), 166);
            EXPECT_EQ(d->Textfeld2->width(), 166);
            EXPECT_EQ(d->Textfeld2->toolTip(), u"Value");
            d->TextFeld1->setText(QStringLiteral("k2"));
            d->Textfeld2->setText(QStringLiteral("v2"));
            d->Switch->setChecked(false);
            CloseWith(d, d->TextFeld1, d->btnOk, d->btnCancel, how);
        });
        QString a = QStringLiteral("k1");
        QString b = QStringLiteral("v1");
        // Both texts and the switch are passed by reference. OK must write back all three, and
        // Escape must leave all three as they were.
        TSwitchMode sw = tsOn;
        EXPECT_EQ(TTextEingabe().Execute(Pos, QString(), QStringLiteral("Key"),
                                         QStringLiteral("Value"), QStringLiteral("Enabled"), a, b,
                                         sw),
                  Confirms(how));
        EXPECT_EQ(a, Confirms(how) ? u"k2" : u"k1");
        EXPECT_EQ(b, Confirms(how) ? u"v2" : u"v1");
        EXPECT_EQ(sw, Confirms(how) ? tsOff : tsOn);
    }
}

TEST_F(TextInputDialogsTest, F11ShowsTheHintOfTheFocusedControl)
{
    // Records message boxes instead of showing them, so F11 does not open a second dialog that
    // would wait for an answer.
    test::TRecordingPrompts prompts;
    WhenShown<TInputTextDialog>([](TInputTextDialog* d) {
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        d->TextFeld->setFocus();
        // The key goes to the edit inside the combo box, but the hint belongs to the box, so the
        // search must go on from the inner edit to its parent.
        QTest::keyClick(d->TextFeld->lineEdit(), Qt::Key_F11);
        d->done(mrCancel);
    });
    QString text;
    InputText(Pos, QString(), QStringLiteral("Type a name"), false, text);
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Msg, u"Type a name");
    EXPECT_EQ(prompts.Messages[0].Type, mdtCustom);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(TextInputDialogsTest, F11DescribesALabelledControlWithoutHintByItsLabel)
{
    test::TRecordingPrompts prompts;
    // The base dialog is shown without a modal loop, so the test can build its own fields and
    // press keys directly.
    TInputDialogBase d(nullptr);
    auto* name = new QLineEdit(&d);
    auto* folder = new QComboBox(&d);
    folder->setEditable(true);
    auto* hinted = new QLineEdit(&d);
    hinted->setToolTip(QStringLiteral("Its own hint"));
    auto* plain = new QLineEdit(&d);
    auto* layout = new QVBoxLayout(&d);
    // The label names its field as its buddy; that link is what leads F11 from a field without a
    // hint to its description.
    layout->addWidget(NewBuddyLabel(QStringLiteral("&Name:"), name, &d));
    layout->addWidget(name);
    // A single & only marks the shortcut letter and is dropped from the message, while && stands
    // for a real one: "Folder && &path:" reads "Folder & path:".
    layout->addWidget(NewBuddyLabel(QStringLiteral("Folder && &path:"), folder, &d));
    layout->addWidget(folder);
    // This field has both a label and a hint, and the hint must win.
    layout->addWidget(NewBuddyLabel(QStringLiteral("Other:"), hinted, &d));
    layout->addWidget(hinted);
    layout->addWidget(plain);
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    // The edit inside the combo box is described by the box's label.
    for (QWidget* field : {static_cast<QWidget*>(name), static_cast<QWidget*>(folder->lineEdit()),
                           static_cast<QWidget*>(hinted), static_cast<QWidget*>(plain)}) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_F11);
    }
    // Four fields get F11 but only three messages arrive: the plain field has neither a hint nor a
    // label, so it must stay silent.
    ASSERT_EQ(prompts.Messages.size(), 3u);
    EXPECT_EQ(prompts.Messages[0].Msg, u"Name:");
    EXPECT_EQ(prompts.Messages[1].Msg, u"Folder & path:");
    EXPECT_EQ(prompts.Messages[2].Msg, u"Its own hint");
}

} // namespace
} // namespace qv
