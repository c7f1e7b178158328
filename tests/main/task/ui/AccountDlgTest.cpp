/*
 * Checks the dialog that asks for a user name and password: what it shows, when it refuses OK, and
 * what the caller's strings hold afterwards. The dialog call returns only once the window is
 * answered, so a test first registers a function with WhenShown, which fills the fields and clicks
 * a button, and then opens the dialog. Those functions write to locals of the test by reference,
 * and the values are checked after the call. Where the dialog reports something, TRecordingPrompts
 * collects the messages for comparison.
 */
#include "task/ui/AccountDlg.h"

#include "controls/ShowMessageDlg.h"

#include "TestUtils.h"
#include "lib/controls/DialogTestUtils.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <utility>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using qv::test::Str;
using qv::test::WhenShown;

namespace qv {
namespace {

// The window waits for a person: it opens on the offscreen platform while this lives.
class AccountDlgTest : public ::testing::Test
{
protected:
    void SetUp() override { AllowOffscreenPrompts(true); }
    // Runs after a failed ASSERT too, so the setting does not leak into tests that expect no
    // window.
    void TearDown() override { AllowOffscreenPrompts(false); }
};

// Runs the dialog as a task editor does; Edit types into it and answers.
bool RunAsCaller(QString& user, QString& pwd, std::function<void(TAccountDialog*)> edit)
{
    // Must come before EditAccount, which does not return while the window is open. Edit has to
    // close the window, or the call keeps waiting.
    WhenShown<TAccountDialog>(std::move(edit));
    // No confirmation field, no button to show the password, and a minimum length of 0, which
    // means no length check.
    return EditAccount(u"Data backup"_s, AccountHint(u"//nas/backup"_s), user, pwd, false, false,
                       0);
}

TEST_F(AccountDlgTest, OkGivesWhatWasTypedAndCancelKeepsTheCallersValues)
{
    struct Case
    {
        const char16_t* name;
        const char16_t* pwd;
        bool ok;
    };
    // Blanks are part of what was typed; empty values are accepted.
    const Case cases[] = {
        {u" backup ", u" s3cret ", true},
        {u"", u"", true},
        {u"DOMAIN\\other", u"pa\u00DFwort", true},
        {u"changed", u"changed", false},
        {u"", u"", false},
    };
    // The caller's strings start with values that no row types in, so a kept value and a taken one
    // cannot be confused.
    for (const Case& c : cases) {
        QString user = u"olduser"_s;
        QString pwd = u"oldpwd"_s;
        QString shownUser, shownPwd;
        const bool result = RunAsCaller(user, pwd, [&](TAccountDialog* d) {
            // Read before the fields are overwritten, to prove that the dialog starts with the
            // caller's values. If the window never opened, both would stay empty and the checks
            // below would fail.
            shownUser = d->edtName->text();
            shownPwd = d->edtPwd->text();
            d->edtName->setText(QString::fromUtf16(c.name));
            d->edtPwd->setText(QString::fromUtf16(c.pwd));
            // Comes last, since the click ends the dialog.
            QTest::mouseClick(c.ok ? d->btnOk : d->btnCancel, Qt::LeftButton);
        });
        SCOPED_TRACE(Str(QString::fromUtf16(c.name)));
        EXPECT_EQ(shownUser, u"olduser"_s);
        EXPECT_EQ(shownPwd, u"oldpwd"_s);
        EXPECT_EQ(result, c.ok);
        // With Cancel the typed "changed" is dropped and "olduser" stays; with OK even an empty
        // text replaces it.
        EXPECT_EQ(user, c.ok ? QString::fromUtf16(c.name) : u"olduser"_s);
        EXPECT_EQ(pwd, c.ok ? QString::fromUtf16(c.pwd) : u"oldpwd"_s);
    }
}

TEST_F(AccountDlgTest, TheCallersFormHidesConfirmationAndShowButton)
{
    QString user = u"backup"_s;
    QString pwd = u"secret"_s;
    int plainHeight = 0;
    RunAsCaller(user, pwd, [&](TAccountDialog* d) {
        EXPECT_EQ(d->windowTitle(), u"Data backup"_s);
        EXPECT_EQ(d->laHint->text(), u"User account for connection to\n//nas/backup"_s);
        EXPECT_FALSE(d->pnConfirm->isVisible());
        EXPECT_FALSE(d->btnShow->isVisible());
        EXPECT_EQ(d->edtPwd->echoMode(), QLineEdit::Password);
        EXPECT_EQ(d->edtName->placeholderText(), u"User name"_s);
        EXPECT_EQ(d->edtPwd->placeholderText(), u"Password"_s);
        EXPECT_EQ(d->focusWidget(), d->edtName);
        // Kept for the second window below, whose height is compared with this one.
        plainHeight = d->height();
        // No check runs: a mismatching repeat field is not looked at.
        d->edtRepPwd->setText(u"other"_s);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    });
    // OK was accepted although the repeat field held "other".
    EXPECT_EQ(pwd, u"secret"_s);

    // Asking for confirmation adds the middle panel to the height.
    WhenShown<TAccountDialog>([&](TAccountDialog* d) {
        EXPECT_TRUE(d->pnConfirm->isVisible());
        EXPECT_TRUE(d->btnShow->isVisible());
        EXPECT_EQ(d->height(), plainHeight + d->pnConfirm->height());
        // The repeat field starts with the same password, so the two entries match before anything
        // is typed.
        EXPECT_EQ(d->edtRepPwd->text(), u"secret"_s);
        // One click reveals both fields and the next hides the password again.
        d->btnShow->click();
        EXPECT_EQ(d->edtPwd->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(d->edtRepPwd->echoMode(), QLineEdit::Normal);
        d->btnShow->click();
        EXPECT_EQ(d->edtPwd->echoMode(), QLineEdit::Password);
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(
        EditAccount(u"Data backup"_s, AccountHint(u"//nas/backup"_s), user, pwd, true, true, 0));
}

TEST_F(AccountDlgTest, ConfirmationChecksBothEntriesBeforeClosing)
{
    test::TRecordingPrompts prompts;
    QString user = u"backup"_s;
    QString pwd;
    // Combined with && after each refused OK, so a window that closed once cannot be hidden by a
    // later check.
    bool stayedOpen = true;
    WhenShown<TAccountDialog>([&](TAccountDialog* d) {
        // Both entries match but have 5 characters where 8 are required, so only the length can be
        // refused. The focus goes to the first field.
        d->edtPwd->setText(u"short"_s);
        d->edtRepPwd->setText(u"short"_s);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
        stayedOpen = stayedOpen && d->isVisible();
        EXPECT_EQ(d->focusWidget(), d->edtPwd);
        // Long enough now, but the last letter differs in case. The focus goes to the repeat
        // field, which is the one to correct.
        d->edtPwd->setText(u"long enough"_s);
        d->edtRepPwd->setText(u"long enougH"_s);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
        stayedOpen = stayedOpen && d->isVisible();
        EXPECT_EQ(d->focusWidget(), d->edtRepPwd);
        d->edtRepPwd->setText(u"long enough"_s);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    });
    EXPECT_TRUE(EditAccount(u"Verify files"_s, QString(), user, pwd, true, false, 8));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(pwd, u"long enough"_s);
    // Must hold before the messages are read by index. It also shows that the third OK brought no
    // message.
    ASSERT_EQ(prompts.Messages.size(), 2u);
    EXPECT_EQ(prompts.Messages[0].Msg, u"Minimum length of password is 8 characters"_s);
    EXPECT_EQ(prompts.Messages[1].Msg, u"Passwords do not match!"_s);
}

TEST_F(AccountDlgTest, PasswordStaysInTheWindowOnlyWhileItIsOpen)
{
    // Created here and not through EditAccount, so that the fields can still be read after Execute
    // has returned.
    TAccountDialog dialog;
    QString user = u"backup"_s;
    QString pwd = u"secret"_s;
    WhenShown<TAccountDialog>(
        [](TAccountDialog* d) { QTest::mouseClick(d->btnOk, Qt::LeftButton); });
    EXPECT_TRUE(dialog.Execute(u"Delete files"_s, QString(), user, pwd, true, false, 0));
    EXPECT_EQ(pwd, u"secret"_s);
    EXPECT_TRUE(dialog.edtPwd->text().isEmpty());
    EXPECT_TRUE(dialog.edtRepPwd->text().isEmpty());
}

TEST_F(AccountDlgTest, F11DescribesAFieldByItsLabel)
{
    test::TRecordingPrompts prompts;
    QString user, pwd;
    RunAsCaller(user, pwd, [](TAccountDialog* d) {
        // Focus and key events need an active window, so the test waits for it before pressing
        // keys.
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        for (QLineEdit* field : {d->edtName, d->edtPwd}) {
            field->setFocus();
            QTest::keyClick(field, Qt::Key_F11);
        }
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    });
    // One message for each field, in the order of the loop. The text is the field's label with its
    // colon.
    ASSERT_EQ(prompts.Messages.size(), 2u);
    EXPECT_EQ(prompts.Messages[0].Msg, u"Name:"_s);
    EXPECT_EQ(prompts.Messages[0].Type, mdtCustom);
    EXPECT_EQ(prompts.Messages[1].Msg, u"Password:"_s);
}

} // namespace
} // namespace qv
