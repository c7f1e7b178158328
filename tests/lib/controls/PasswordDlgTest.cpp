/*
 * Drives the password window the way a user would and checks the result code, the returned
 * password and the requests that reached the prompt service. A case first queues a script with
 * WhenShown and then makes the blocking call; the script runs inside the modal loop, types or
 * clicks, and closes the window. Calls go either straight to ShowPasswordWindow or a
 * TPasswordDialog, or through the free functions, whose requests the fixture's service records
 * before it opens the same window. The recurring rule is that a password changes only when the
 * window is confirmed.
 */
#include "controls/PasswordDlg.h"
#include "controls/ShowMessageDlg.h"

#include "base/WinUtils.h"
#include "controls/CryptPwdDlg.h"
#include "controls/NewPwdDlg.h"
#include "controls/NvButtons.h"

#include "PasswordTestUtils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

// Adds nothing to the base; it only gives these cases a suite name of their own.
class PasswordDlgTest : public PasswordWindowTest
{
};

// Uses no fixture, because the fixture's SetUp allows windows offscreen. The first check is an
// ASSERT: if prompts were not unattended, the calls below could open modal windows that nobody
// closes. Each call has to report a refusal and leave "kept" untouched.
TEST(PasswordDlgUnattended, NoWindowWithoutDisplay)
{
    ASSERT_TRUE(PromptsUnattended());
    QString pwd = QStringLiteral("kept");
    EXPECT_EQ(ShowPasswordWindow({CenterOnMainForm, S(u"Share"), S(u"Password?"), true}, pwd),
              mrCancel);
    EXPECT_FALSE(NewUnicodePassword(S(u"New"), pwd, true, true, 8));
    EXPECT_FALSE(EditUnicodePasswordAt(CenterOnMainForm, S(u"Edit"), pwd));
    EXPECT_EQ(pwd, QStringLiteral("kept"));
    QByteArray bytes = "kept";
    EXPECT_FALSE(AskEncryptionPassword(S(u"Backup"), S(u"Password"), bytes, 8));
    EXPECT_FALSE(NewPassword(S(u"New"), bytes, true, false, 8));
    // Through the service that shows no windows.
    EXPECT_EQ(AskPassword(S(u"Task"), S(u"Password"), true, bytes), mrCancel);
    EXPECT_EQ(bytes, QByteArray("kept"));
}

// Every row types the same text, so the rows differ only in how the window is closed. OK and Enter
// return the typed text; Skip returns mrYes but, like the cancelling ways, leaves "old" in place.
TEST_F(PasswordDlgTest, ResultsOfTheWaysToClose)
{
    struct TCase
    {
        const char* Name;
        std::function<void(TPasswordDialog*)> Close;
        int Result;
        QString Pwd;
    } cases[] = {
        {"OK", [](TPasswordDialog* d) { QTest::mouseClick(d->OKBtn, Qt::LeftButton); }, mrOk,
         S(u"typed")},
        {"Enter", [](TPasswordDialog* d) { QTest::keyClick(d->edtPwd, Qt::Key_Return); }, mrOk,
         S(u"typed")},
        {"Skip", [](TPasswordDialog* d) { QTest::mouseClick(d->btnSkip, Qt::LeftButton); }, mrYes,
         S(u"old")},
        {"Cancel", [](TPasswordDialog* d) { QTest::mouseClick(d->CancelBtn, Qt::LeftButton); },
         mrCancel, S(u"old")},
        {"Esc", [](TPasswordDialog* d) { QTest::keyClick(d->edtPwd, Qt::Key_Escape); }, mrCancel,
         S(u"old")},
        {"closed", [](TPasswordDialog* d) { d->close(); }, mrCancel, S(u"old")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QString pwd = QStringLiteral("old");
        // The script may capture by reference because the locals are still alive when it runs,
        // inside the modal loop of the call below.
        WhenShown([&] {
            TPasswordDialog* d = PasswordDialog;
            // A failed ASSERT leaves only this lambda, not the test. WhenShown then finds the
            // window still open, reports it and closes it, so the loop goes on with the next row.
            ASSERT_NE(d, nullptr);
            EXPECT_TRUE(d->edtPwd->text().isEmpty());
            QTest::keyClicks(d->edtPwd, QStringLiteral("typed"));
            c.Close(d);
        });
        EXPECT_EQ(ShowPasswordWindow({CenterOnMainForm, S(u"Title"), S(u"Prompt"), true}, pwd),
                  c.Result);
        EXPECT_EQ(pwd, c.Pwd);
        // The global pointer is set only while the window is up; a stale one would mislead the
        // next script.
        EXPECT_EQ(PasswordDialog, nullptr);
    }
}

TEST_F(PasswordDlgTest, CaptionPromptSkipAndAFreshFieldEachTime)
{
    // One dialog object is executed twice, so anything left from the first run, such as the typed
    // text or the hidden Skip button, would show in the second.
    TPasswordDialog dialog;
    QString pwd;
    WhenShown([&] {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Share //nas/backup"));
        EXPECT_EQ(dialog.lblPrompt->text(), QStringLiteral("Password for <b>user</b>:"));
        // Plain text keeps the tags of the prompt visible as typed; a prompt may hold names that
        // must not be read as markup.
        EXPECT_EQ(dialog.lblPrompt->textFormat(), Qt::PlainText);
        EXPECT_TRUE(dialog.lblPrompt->font().bold());
        EXPECT_FALSE(dialog.btnSkip->isVisible());
        EXPECT_EQ(dialog.focusWidget(), dialog.edtPwd);
        EXPECT_EQ(dialog.edtPwd->echoMode(), QLineEdit::Password);
        QTest::keyClicks(dialog.edtPwd, QStringLiteral("first"));
        QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(dialog.Execute(CenterOnMainForm, S(u"Share //nas/backup"),
                             S(u"Password for <b>user</b>:"), false, pwd),
              mrOk);
    EXPECT_EQ(pwd, QStringLiteral("first"));

    WhenShown([&] {
        EXPECT_TRUE(dialog.edtPwd->text().isEmpty());
        EXPECT_TRUE(dialog.btnSkip->isVisible());
        QTest::mouseClick(dialog.btnSkip, Qt::LeftButton);
    });
    EXPECT_EQ(dialog.Execute({100, 100}, S(u"Share"), S(u"Again"), true, pwd), mrYes);
    EXPECT_EQ(pwd, QStringLiteral("first"));
}

TEST_F(PasswordDlgTest, LongPromptWidensTheWindow)
{
    const QString line
        = QStringLiteral("A prompt line that is much wider than the window would be");
    const QString prompt = QStringLiteral("Short\r\n") + line + QStringLiteral("\r\nthird");
    TPasswordDialog dialog;
    QString pwd;
    WhenShown([&] {
        // Measured with the label's own font, since a bold line is wider than a normal one.
        const QFontMetrics metrics(dialog.lblPrompt->font());
        EXPECT_EQ(dialog.lblPrompt->text().count(u'\n'), 2);
        EXPECT_GE(dialog.lblPrompt->width(), metrics.horizontalAdvance(line));
        EXPECT_GE(dialog.lblPrompt->height(), 3 * metrics.height());
        const QPoint labelPos = dialog.lblPrompt->mapTo(&dialog, QPoint(0, 0));
        // Counts the label's left offset twice, so the right side keeps at least the same room as
        // the left.
        EXPECT_GE(dialog.width(), labelPos.x() * 2 + metrics.horizontalAdvance(line));
        EXPECT_LE(dialog.lblPrompt->geometry().bottom(), dialog.pnTop->height());
        QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
    });
    EXPECT_EQ(dialog.Execute(CenterOnMainForm, S(u"Title"), prompt, false, pwd), mrCancel);
}

TEST_F(PasswordDlgTest, PasteReplacesTheField)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("from-clipboard"));
    QString pwd;
    WhenShown([&] {
        TPasswordDialog* d = PasswordDialog;
        // Text is typed first so that a paste which only inserts would be noticed, as
        // "typedfrom-clipboard".
        QTest::keyClicks(d->edtPwd, QStringLiteral("typed"));
        QTest::mouseClick(d->bbPaste, Qt::LeftButton);
        EXPECT_EQ(d->edtPwd->text(), QStringLiteral("from-clipboard"));
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(ShowPasswordWindow({CenterOnMainForm, S(u"T"), S(u"P"), false}, pwd), mrOk);
    EXPECT_EQ(pwd, QStringLiteral("from-clipboard"));
}

// The hints arrive as message requests, which the fixture's service records and answers at once,
// so no second window opens over the dialog. Three presses of F11 must leave two messages, as the
// OK button has no hint.
TEST_F(PasswordDlgTest, F11ShowsTheHintOfTheFocusedControl)
{
    QString pwd;
    WhenShown([&] {
        TPasswordDialog* d = PasswordDialog;
        QTest::keyClick(d->edtPwd, Qt::Key_F11);
        d->bbPaste->setFocus();
        QTest::keyClick(d->bbPaste, Qt::Key_F11);
        // Nothing for a control without a hint.
        d->OKBtn->setFocus();
        QTest::keyClick(d->OKBtn, Qt::Key_F11);
        d->reject();
    });
    ShowPasswordWindow({CenterOnMainForm, S(u"T"), S(u"P"), false}, pwd);
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[0].Msg, QStringLiteral("Password"));
    EXPECT_EQ(Messages()[0].Type, mdtCustom);
    EXPECT_EQ(Messages()[1].Msg, QStringLiteral("Paste from clipboard"));
}

TEST_F(PasswordDlgTest, FreeFunctionsGoThroughThePromptService)
{
    // Skip leaves the password as it was.
    QByteArray bytes = "old";
    WhenShown([] {
        EXPECT_TRUE(PasswordDialog->btnSkip->isVisible());
        QTest::keyClicks(PasswordDialog->edtPwd, QStringLiteral("new"));
        QTest::mouseClick(PasswordDialog->btnSkip, Qt::LeftButton);
    });
    EXPECT_EQ(AskPassword(S(u"Task"), S(u"Password of the task"), true, bytes), mrYes);
    EXPECT_EQ(bytes, QByteArray("old"));
    // An ASSERT, because the next lines index the list. Without a position argument AskPassword
    // asks for the centre of the main form.
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].Pos, CenterOnMainForm);
    EXPECT_TRUE(Requests()[0].Skip);

    // The bytes are UTF-8: nothing of the typed text is lost.
    const QString typed = S(u"pä€ss");
    WhenShown([&] {
        EXPECT_FALSE(PasswordDialog->btnSkip->isVisible());
        // Type is used because the text goes beyond ASCII. It has 5 characters but 1 + 2 + 3 + 1 +
        // 1 = 8 bytes in UTF-8, and the euro sign does not exist in Latin-1, so a narrower
        // conversion would lose it.
        Type(PasswordDialog->edtPwd, typed);
        QTest::mouseClick(PasswordDialog->OKBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(AskPasswordAtOk({40, 50}, S(u"Zip"), S(u"Password"), bytes));
    EXPECT_EQ(bytes, typed.toUtf8());
    EXPECT_EQ(Requests().back().Pos, QPoint(40, 50));
    EXPECT_FALSE(Requests().back().Skip);

    WhenShown([] { QTest::mouseClick(PasswordDialog->CancelBtn, Qt::LeftButton); });
    EXPECT_EQ(AskPasswordAt({1, 1}, S(u"Zip"), S(u"Password"), false, bytes), mrCancel);
    // Cancel keeps the bytes of the previous call, not an empty value.
    EXPECT_EQ(bytes, typed.toUtf8());

    // The base library's own entry shows the same window.
    QString unicode = QStringLiteral("old");
    WhenShown([] {
        QTest::keyClicks(PasswordDialog->edtPwd, QStringLiteral("share-pwd"));
        QTest::keyClick(PasswordDialog->edtPwd, Qt::Key_Return);
    });
    EXPECT_TRUE(AskUnicodePassword(CenterOnMainForm, S(u"Share"), S(u"Password"), unicode));
    EXPECT_EQ(unicode, QStringLiteral("share-pwd"));
}

// These overloads take no Skip argument and hide the button. "grüße" has 5 characters and 7 bytes
// in UTF-8; cancelling the second call has to leave those 7 bytes alone.
TEST_F(PasswordDlgTest, ByteOverloadsOfExecute)
{
    TPasswordDialog dialog;
    QByteArray bytes = "old";
    WhenShown([&] {
        EXPECT_FALSE(dialog.btnSkip->isVisible());
        Type(dialog.edtPwd, S(u"grüße"));
        QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(dialog.Execute(S(u"Title"), S(u"Prompt"), bytes), mrOk);
    EXPECT_EQ(bytes, S(u"grüße").toUtf8());
    WhenShown([&] { QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton); });
    EXPECT_EQ(dialog.Execute({5, 5}, S(u"Title"), S(u"Prompt"), bytes), mrCancel);
    EXPECT_EQ(bytes, S(u"grüße").toUtf8());
}

} // namespace
