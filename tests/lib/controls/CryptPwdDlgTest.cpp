/*
 * Drives the modal password dialog with simulated keys and clicks and checks what reaches the
 * caller's variable. Each test queues its actions with WhenShown before the call that opens the
 * dialog, because that call returns only after the dialog has closed. Refusals are read from the
 * recorded Messages(), which the looping tests clear at the start of each round so that size and
 * index 0 belong to that round.
 */
#include "controls/CryptPwdDlg.h"

#include "controls/NvButtons.h"

#include "PasswordTestUtils.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

class CryptPwdDlgTest : public PasswordWindowTest
{
};

TEST_F(CryptPwdDlgTest, TheCheckAlwaysApplies)
{
    struct TCase
    {
        const char* Pwd;
        const char* Rep;
        const char* Message;
        // True if the repeat field must have the focus after the refusal, false for the first
        // field.
        bool RepeatFocused;
    } cases[] = {
        {"secret-one", "secret-two", "Passwords do not match!", true},
        {"abcdef", "abcdef", "Minimum length of password is 10 characters", false},
        {"abcdef", "", "Minimum length of password is 10 characters", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Pwd);
        Messages().clear();
        QByteArray pwd = "old";
        WhenShown([&] {
            TCryptPwdDialog* d = CryptPwdDialog;
            ASSERT_NE(d, nullptr);
            QTest::keyClicks(d->edtPwd, QString::fromLatin1(c.Pwd));
            QTest::keyClicks(d->edtRepPwd, QString::fromLatin1(c.Rep));
            // Return submits both fields. The refusal must leave the dialog open, so the test has
            // to cancel it further down.
            QTest::keyClick(d->edtPwd, Qt::Key_Return);
            EXPECT_TRUE(d->isVisible());
            ASSERT_EQ(Messages().size(), 1u);
            EXPECT_EQ(Messages()[0].Msg, QString::fromLatin1(c.Message));
            EXPECT_EQ(Messages()[0].Type, mdtError);
            EXPECT_EQ(d->focusWidget(), c.RepeatFocused ? d->edtRepPwd : d->edtPwd);
            QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
        });
        // With a minimum of 10, "secret-one" has exactly 10 characters and only the mismatch is
        // reported. "abcdef" with an empty repeat breaks both rules, and the length message wins.
        EXPECT_FALSE(AskEncryptionPassword(S(u"Backup"), S(u"Password"), pwd, 10));
        EXPECT_EQ(pwd, QByteArray("old"));
    }
}

TEST_F(CryptPwdDlgTest, AcceptedPasswordAsUtf8)
{
    // 16 characters but 19 bytes in UTF-8: the umlaut takes two and the euro sign three.
    const QString typed = S(u"Schlüssel-€-2024");
    // The empty entry is accepted although the minimum is 10, and it replaces "old" with an empty
    // array.
    for (const QString& entry : {typed, QString()}) {
        QByteArray pwd = "old";
        Messages().clear();
        WhenShown([&] {
            TCryptPwdDialog* d = CryptPwdDialog;
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Daily backup"));
            EXPECT_EQ(d->lblPrompt->text(), QStringLiteral("Password for the encrypted files"));
            EXPECT_TRUE(d->edtPwd->text().isEmpty());
            EXPECT_TRUE(d->edtRepPwd->text().isEmpty());
            EXPECT_EQ(d->focusWidget(), d->edtPwd);
            Type(d->edtPwd, entry);
            Type(d->edtRepPwd, entry);
            QTest::mouseClick(d->OKBtn, Qt::LeftButton);
        });
        EXPECT_TRUE(AskEncryptionPassword(S(u"Daily backup"),
                                          S(u"Password for the encrypted files"), pwd, 10));
        EXPECT_EQ(pwd, entry.toUtf8());
        EXPECT_TRUE(Messages().empty());
    }
}

TEST_F(CryptPwdDlgTest, EscAndCloseLeaveThePassword)
{
    // One dialog object is executed twice, so the second run also shows that it can be reused
    // after Esc.
    TCryptPwdDialog dialog;
    QString pwd = QStringLiteral("old");
    WhenShown([&] {
        QTest::keyClicks(dialog.edtPwd, QStringLiteral("abc"));
        QTest::keyClick(dialog.edtPwd, Qt::Key_Escape);
    });
    EXPECT_FALSE(dialog.Execute(S(u"T"), S(u"P"), pwd, 0));
    WhenShown([&] { dialog.close(); });
    EXPECT_FALSE(dialog.Execute(S(u"T"), S(u"P"), pwd, 0));
    EXPECT_EQ(pwd, QStringLiteral("old"));
    EXPECT_TRUE(Messages().empty());
}

} // namespace
