/*
 * Drives the task settings page inside a real editor form and checks that a click reaches the task
 * data and the controls that depend on it. The fixture fills a task with one source, installs the
 * page and lets the editor's method part write the task into the controls; the tests then click
 * and compare both sides. Message answers and passwords are scripted and have to be queued before
 * the click that asks for them. The fixture does not show the form, so visibility is judged
 * relative to the page.
 */
#include "editor/ui/SettingsPage.h"

#include "editor/BackupEditor.h"
#include "editor/MethodSettings.h"
#include "editor/ui/BackupForm.h"
#include "editor/ui/SyncGroups.h"
#include "task/TaskData.h"

#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// Gives out queued passwords in place of a window. With the queue empty it returns false and
// leaves pwd as it was, which is the answer of a cancelled dialog.
class TPasswordDialogs : public TWindowMethodDialogs
{
public:
    bool NewPassword(QPoint, const QString&, QString& pwd, int) override
    {
        // Counted before the queue is looked at, so a request that gets no password counts too.
        ++Asked;
        if (Answers.empty())
            return false;
        pwd = Answers.front();
        Answers.pop_front();
        return true;
    }
    std::deque<QString> Answers;
    int Asked = 0;
};

class SettingsPageTest : public ::testing::Test
{
protected:
    // The task is filled before the page is installed, and the dialogs, the environment and the
    // preview callback are set before the two last calls, which bring the controls in line with
    // the task and already use them.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The canonical path resolves symbolic links, so the source is stored under its real path
        // even where the temporary directory is reached through a link.
        const QString source = QDir(FDir.path()).canonicalPath() + u"/Docs"_s;
        QDir().mkpath(source);
        TTaskData& t = FForm.Task();
        t.SetTaskDefaults();
        auto entry = std::make_unique<TExtensionList>(t.DefaultPeriod(), sdmNormal);
        entry->VPath = entry->SPath = source;
        t.SourceDirs.push_back(std::move(entry));
        t.TargetType = fsExt4;
        t.Compress = false;
        FPage = TSettingsPage::Install(FForm);
        FPage->SetDialogs(&FDialogs);
        TMethodEnvironment env;
        // Fixed answers for snapshots and administrator rights keep the tests independent of the
        // machine and the user they run under.
        env.SnapshotPossible = [](const QString&) { return true; };
        env.IsAdmin = [] { return true; };
        FForm.Editor().Method().SetEnvironment(env);
        FPage->ShowPreviewItems = [this](bool shown) { FPreview = shown; };
        FForm.Editor().Method().ShowDestMode();
        FForm.Editor().Method().UpdateOptionControls();
    }
    // isVisible() would be false for every widget of a form that was not shown; isVisibleTo()
    // tells whether the widget would appear if the page did.
    bool Shown(const QWidget* w) const { return w->isVisibleTo(FPage); }

    QTemporaryDir FDir;
    test::TScriptedPromptService FPrompts;
    TBackupForm FForm;
    TSettingsPage* FPage = nullptr;
    TPasswordDialogs FDialogs;
    // Starts as true so that the first EXPECT_FALSE on it proves that the callback ran and passed
    // false.
    bool FPreview = true;
};

TEST_F(SettingsPageTest, InstallReplacesThePlaceholder)
{
    EXPECT_EQ(FForm.tsSettings, FPage);
    EXPECT_EQ(FForm.pcMain->widget(epSettings), FPage);
    EXPECT_EQ(FForm.pcMain->tabText(epSettings), u"Task settings"_s);
    EXPECT_EQ(FForm.gbProcess, static_cast<QWidget*>(FPage->gbProcess));
    ASSERT_NE(FPage->SyncGroups(), nullptr);
    // The groups are shown on the options page.
    EXPECT_TRUE(FForm.tsOptions->isAncestorOf(FPage->SyncGroups()));
    // The Linux facilities by their names.
    EXPECT_EQ(FPage->cbUseVss->text(), u"Read the sources from a file-system snapshot"_s);
    EXPECT_EQ(FPage->SyncGroups()->cbSyncRecycle->text(), u"Move to trash"_s);
}

TEST_F(SettingsPageTest, TheZipPageAndBack)
{
    EXPECT_TRUE(FPage->rbDrives->isChecked());
    EXPECT_FALSE(Shown(FPage->pnZip));
    EXPECT_TRUE(FPage->cbCopySummary->isEnabled());
    EXPECT_TRUE(FPage->BuModeCB->isEnabled());
    EXPECT_FALSE(FPreview);

    // One click moves several things together: destination mode 4, the zip sub-page, backup mode 1
    // locked in its box, and the synchronization box switched off. The click on rbSingle below has
    // to undo them.
    FPage->rbZip->click();
    EXPECT_EQ(FForm.Task().DestMode, 4);
    EXPECT_EQ(FPage->pcMethod->currentWidget(), FPage->tsZip);
    EXPECT_TRUE(FPage->rbOneZip->isChecked());
    EXPECT_TRUE(Shown(FPage->pnZip));
    EXPECT_EQ(FPage->BuModeCB->currentIndex(), 1);
    EXPECT_FALSE(FPage->BuModeCB->isEnabled());
    EXPECT_FALSE(FPage->cbCopySummary->isEnabled());
    EXPECT_FALSE(FPage->cbCreationTime->isChecked());
    EXPECT_FALSE(FPage->SyncGroups()->cbSync->isEnabled());
    EXPECT_TRUE(FPreview);

    FPage->rbZipRoot->click();
    EXPECT_EQ(FPage->ZipNameEdit->text(), u"<root directory>"_s);
    EXPECT_FALSE(FPage->ZipNameEdit->isEnabled());
    FPage->rbZipOrg->click();
    EXPECT_EQ(FPage->ZipNameEdit->text(), FForm.Task().UserZipName);

    // A size below 64 KiB is refused.
    FPage->cbZipSize->setEditText(u"1000"_s);
    // setEditText() does not emit editingFinished, which a line edit sends on Return or on losing
    // the focus, so the test sends it to start the check of the size.
    emit FPage->cbZipSize->lineEdit()->editingFinished();
    // value(0) gives an empty string when nothing was asked, so a missing message fails the
    // comparison instead of reading past the end of the list.
    EXPECT_EQ(FPrompts.Asked.value(0), u"Invalid size value!"_s);
    EXPECT_EQ(FPage->cbZipSize->currentText(), u"unlimited"_s);

    FPage->rbSingle->click();
    EXPECT_EQ(FForm.Task().DestMode, 0);
    EXPECT_EQ(FPage->BuModeCB->currentIndex(), 0);
    EXPECT_TRUE(FPage->BuModeCB->isEnabled());
    EXPECT_TRUE(FPage->SyncGroups()->cbSync->isEnabled());
    EXPECT_EQ(FForm.Editor().EditStatus, esChanged);
}

TEST_F(SettingsPageTest, CompressionEncryptionAndTheFixedPassword)
{
    FPage->cbCompress->click();
    EXPECT_TRUE(FForm.Task().Compress);
    EXPECT_TRUE(Shown(FPage->cbZipCompress));
    EXPECT_TRUE(Shown(FPage->NoCompList));
    EXPECT_FALSE(FPage->cbCopySummary->isEnabled());
    // Compression is switched off again so that the checks below see the effect of encryption
    // alone.
    FPage->cbCompress->click();

    EXPECT_FALSE(Shown(FPage->pnZipEnc));
    EXPECT_FALSE(FPage->cbFixPwd->isEnabled());
    FPage->cbEncrypt->click();
    EXPECT_EQ(FForm.Task().Encrypt, 1);
    EXPECT_TRUE(Shown(FPage->pnZipEnc));
    EXPECT_TRUE(FPage->cbFixPwd->isEnabled());
    EXPECT_FALSE(FPage->btnCryptPassword->isEnabled());
    EXPECT_FALSE(FPage->cbCopySummary->isEnabled());

    // A single answer is queued: the click on cbFixPwd takes it, and a second request would be
    // refused.
    FDialogs.Answers = {u"fixed-pwd"_s};
    FPage->cbFixPwd->click();
    EXPECT_TRUE(FPage->cbFixPwd->isChecked());
    EXPECT_TRUE(FPage->btnCryptPassword->isEnabled());
    EXPECT_TRUE(Shown(FPage->lbPwdNote));
    EXPECT_EQ(FForm.Task().CryptPwd, u"fixed-pwd"_s);
    // The page shows the password nowhere.
    for (const QLabel* l : FPage->findChildren<QLabel*>())
        EXPECT_FALSE(l->text().contains(u"fixed-pwd"_s));
    // text() returns the real content of a line edit even when its display is masked, so a
    // password field holding the password would fail here too.
    for (const QLineEdit* e : FPage->findChildren<QLineEdit*>())
        EXPECT_FALSE(e->text().contains(u"fixed-pwd"_s));

    // No to switching encryption off: the box stays checked.
    FPrompts.Answers = {mrNo};
    FPage->cbEncrypt->click();
    EXPECT_TRUE(FPage->cbEncrypt->isChecked());
    EXPECT_EQ(FForm.Task().CryptPwd, u"fixed-pwd"_s);
}

TEST_F(SettingsPageTest, BackupModeArchiveBoxesAndSnapshots)
{
    FPage->BuModeCB->setCurrentIndex(3);
    // activated is sent when the user picks an entry, not by setCurrentIndex(), so it is emitted
    // by hand with the same index.
    emit FPage->BuModeCB->activated(3);
    // Mode 3 ticks both archive boxes and locks them; going back to mode 0 must clear the ticks as
    // well as unlock the first box.
    EXPECT_TRUE(FPage->UseArchivCB->isChecked() && FPage->ResArchivCB->isChecked());
    EXPECT_FALSE(FPage->UseArchivCB->isEnabled());
    EXPECT_FALSE(Shown(FPage->cbArchFile));
    EXPECT_FALSE(Shown(FPage->btnCompare));
    EXPECT_TRUE(FPreview);
    FPage->BuModeCB->setCurrentIndex(0);
    emit FPage->BuModeCB->activated(0);
    EXPECT_FALSE(FPage->UseArchivCB->isChecked() || FPage->ResArchivCB->isChecked());
    EXPECT_TRUE(FPage->UseArchivCB->isEnabled());
    EXPECT_TRUE(Shown(FPage->btnCompare));
    EXPECT_FALSE(Shown(FPage->ResArchivCB));

    FForm.Task().DeleteFile = true;
    // The task was changed behind the page's back, so the controls have to be filled again before
    // the tick can be seen.
    FForm.Editor().Method().UpdateOptionControls();
    EXPECT_TRUE(FPage->cbSourceDelete->isChecked());
    // Reading from a snapshot excludes deleting the sources: the click clears the tick set just
    // before and disables the box.
    FPage->cbUseVss->click();
    EXPECT_TRUE(FPage->cbUseVss->isChecked());
    EXPECT_FALSE(FPage->cbSourceDelete->isChecked());
    EXPECT_FALSE(FPage->cbSourceDelete->isEnabled());
}

} // namespace
} // namespace qv
