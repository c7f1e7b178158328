/*
 * Checks that the prompt wrappers such as ConfirmDialog reach real windows once
 * InstallWindowPrompts has run, and that they answer at once when no window can be shown. Where a
 * window does open, a timer set beforehand plays the user.
 */
#include "controls/WindowPrompts.h"

#include "TestUtils.h"
#include "controls/NvButtons.h"
#include "controls/PasswordDlg.h"
#include "controls/ShowMessageDlg.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qv;

namespace {

class WindowPromptsTest : public ::testing::Test
{
protected:
    void SetUp() override { InstallWindowPrompts(); }
    void TearDown() override
    {
        // Both settings are global, so they are reset for the tests of other fixtures.
        AllowOffscreenPrompts(false);
        SetPromptService(nullptr);
    }
};

TEST_F(WindowPromptsTest, WithoutDisplayNothingWaits)
{
    // The two questions differ in their answer without a display: the first counts as refused, the
    // second as confirmed.
    EXPECT_FALSE(ConfirmDialog(QStringLiteral("Go on?")));
    EXPECT_TRUE(ConfirmCancelDialog(QStringLiteral("Go on with new media?")));
    QString pwd = QStringLiteral("kept");
    EXPECT_FALSE(AskUnicodePassword(CenterOnMainForm, QStringLiteral("Share"),
                                    QStringLiteral("Password?"), pwd));
    EXPECT_EQ(pwd, QStringLiteral("kept"));
}

TEST_F(WindowPromptsTest, WrappersReachTheWindows)
{
    AllowOffscreenPrompts(true);
    // Must be queued before the blocking call below; it fires in the event loop of the window.
    QTimer::singleShot(0, [] {
        TShowMsgDialog* box = CurrentMessageBox();
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, Qt::Key_Return); // "&Yes" is the default button
    });
    EXPECT_TRUE(ConfirmDialog(QStringLiteral("Question|Go on?")));

    QTimer::singleShot(0, [] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        auto* edit = w->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, QStringLiteral("s3cret"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    // Starts empty, so the text can only come from the keys typed.
    QString pwd;
    EXPECT_TRUE(AskUnicodePassword(CenterOnMainForm, QStringLiteral("Share"),
                                   QStringLiteral("Password?"), pwd));
    EXPECT_EQ(pwd, QStringLiteral("s3cret"));
}

} // namespace
