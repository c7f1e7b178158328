// The page "Other options" put into a real editor window, offscreen: a sub-page chosen in the
// list, an edit, "Apply changes", another sub-page; the refusals of the security sub-page and
// the states the log mode and the junction boxes give.
#include "editor/ui/OptionsPage.h"

#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include "controls/RadioGroup.h"
#include "editor/ui/BackupForm.h"
#include "task/LogSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv::test {
namespace {

class OptionsPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FPage = TOptionsPage::Install(FForm);
        FForm.show();
        FForm.pcMain->setCurrentWidget(FPage);
        FForm.Editor().ChangeEditStatus(esSaved);
    }
    TTaskData& Task() { return FForm.Task(); }
    void Choose(int index) { FPage->lbOptions->setCurrentRow(index); }

    TScriptedPromptService FPrompts;
    TBackupForm FForm;
    TOptionsPage* FPage = nullptr;
};

TEST_F(OptionsPageTest, InstallReplacesThePlaceholder)
{
    EXPECT_EQ(FForm.tsOptions, FPage);
    EXPECT_EQ(FForm.pcMain->indexOf(FPage), int(epOptions));
    EXPECT_EQ(FForm.pcMain->tabText(epOptions), u"Other options"_s);
    EXPECT_EQ(FPage->lbOptions->count(), OptionPageCount);
    EXPECT_EQ(FPage->pcOptions->count(), OptionPageCount);
    EXPECT_EQ(FPage->paSyncArea->parentWidget(), FPage);
    ASSERT_NE(FPage->paSyncArea->layout(), nullptr);
    for (QLineEdit* e : {FPage->edTaskPwd, FPage->edConfPwd})
        EXPECT_EQ(e->echoMode(), QLineEdit::Password);
}

// An edit enables Apply, Apply stores it and marks the task changed; an edit left for another
// sub-page is gone when the sub-page comes back.
TEST_F(OptionsPageTest, EditApplyAndAnotherSubPage)
{
    Task().TaskBufferSize = 4096 * 1024;
    Choose(opBuffer);
    EXPECT_EQ(FPage->pcOptions->currentWidget(), FPage->tsBuffer);
    EXPECT_EQ(FPage->reBuffer->value(), 4096);
    EXPECT_FALSE(FPage->btnApply->isEnabled());

    FPage->reBuffer->setValue(128);
    EXPECT_TRUE(FPage->btnApply->isEnabled());
    FPage->btnApply->click();
    EXPECT_EQ(Task().TaskBufferSize, 128 * 1024);
    EXPECT_FALSE(FPage->btnApply->isEnabled());
    EXPECT_EQ(FForm.Editor().EditStatus, esChanged);

    FPage->reBuffer->setValue(256);
    FPage->cbUseCache->click();
    EXPECT_TRUE(FPage->btnApply->isEnabled());
    Choose(opTimeout);
    EXPECT_EQ(FPage->pcOptions->currentWidget(), FPage->tsTimeout);
    EXPECT_FALSE(FPage->btnApply->isEnabled());
    Choose(opBuffer);
    EXPECT_EQ(FPage->reBuffer->value(), 128);
    EXPECT_TRUE(FPage->cbUseCache->isChecked());
    EXPECT_EQ(Task().TaskBufferSize, 128 * 1024);
    EXPECT_FALSE(Task().NoWriteCache);

    // The time-out count follows the time-out while it is typed.
    Task().CopyTimeout = 0;
    Choose(opTimeout);
    EXPECT_FALSE(FPage->reTimeoutMax->isEnabled());
    FPage->reTimeout->setValue(20);
    EXPECT_TRUE(FPage->reTimeoutMax->isEnabled());
    EXPECT_EQ(FPage->reTimeout->value(), 20);
}

TEST_F(OptionsPageTest, LogModeAndJunctionStates)
{
    Task().TaskProtMode = 1 | LogWarningFlag;
    Choose(opLogSettings);
    EXPECT_TRUE(FPage->cbWarning->isChecked());
    EXPECT_FALSE(FPage->cbWarning->isHidden());
    FPage->rgMode->Button(3)->click();
    EXPECT_TRUE(FPage->cbWarning->isHidden());
    EXPECT_FALSE(FPage->cbWarning->isChecked());
    EXPECT_FALSE(FPage->cbErrSummary->isHidden());
    FPage->btnApply->click();
    EXPECT_EQ(Task().TaskProtMode, 3);

    Task().BuFtp = false;
    Task().DestMode = 0;
    Task().IgnoreJunctions = true;
    Choose(opJunctions);
    EXPECT_FALSE(FPage->cbJunctions->isEnabled());
    FPage->cbIgnoreJunctions->click();
    EXPECT_TRUE(FPage->cbJunctions->isEnabled());
    EXPECT_FALSE(FPage->cbFollowJunction->isEnabled());
    FPage->cbJunctions->click();
    EXPECT_TRUE(FPage->cbFollowJunction->isEnabled());
    FPage->cbFollowJunction->click();
    FPage->btnApply->click();
    EXPECT_FALSE(Task().IgnoreJunctions);
    EXPECT_TRUE(Task().UseJunctions);
    EXPECT_TRUE(Task().FollowJunctions);
}

// Passwords that differ are refused with Apply left enabled; the stored one is shown masked.
TEST_F(OptionsPageTest, SecurityRefusalKeepsApply)
{
    Task().TaskPwd = u"old"_s;
    Choose(opSecurity);
    EXPECT_EQ(FPage->edTaskPwd->text(), u"old"_s);
    EXPECT_NE(FPage->edTaskPwd->displayText(), u"old"_s);
    FPage->edTaskPwd->setText(u"new"_s);
    FPage->edConfPwd->setText(u"nex"_s);
    FPage->btnApply->setEnabled(true);
    FPage->btnApply->click();
    EXPECT_EQ(Task().TaskPwd, u"old"_s);
    EXPECT_TRUE(FPage->btnApply->isEnabled());
    ASSERT_FALSE(FPrompts.Asked.isEmpty());
    EXPECT_EQ(FPrompts.Asked.last(), u"Passwords do not match!"_s);
    EXPECT_FALSE(FPage->laPwdNotice->text().isEmpty());
}

} // namespace
} // namespace qv::test
