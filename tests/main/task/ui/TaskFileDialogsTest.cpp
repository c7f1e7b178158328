/*
 * Checks the windows behind the task-file operations: the file dialogs, the list with ticks, the
 * recent tasks and the link to the wizard. The fixture allows prompts on the offscreen platform
 * and fills one file request that the tests share. As the windows are modal, a test first
 * registers with WhenShown() what is to happen in the window and then makes the call that opens
 * it. The last test puts scripted doubles around TTaskFiles to see where the wizard's questions
 * end up.
 */
#include "task/ui/TaskFileDialogs.h"

#include "controls/HistoryList.h"
#include "controls/ListDialogs.h"
#include "controls/ShowMessageDlg.h"
#include "task/ui/Wizard.h"

#include "TaskFileDoubles.h"
#include "TestUtils.h"
#include "WhenShown.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;
using test::WhenShown;

class TaskFileDialogsTest : public ::testing::Test
{
protected:
    // The folder is checked first, since the request is built on its path. Prompts must be
    // allowed, otherwise the windows would not open for the handlers to answer them.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        AllowOffscreenPrompts(true);
        FRequest.Title = u"Save current task"_s;
        FRequest.InitialDir = FDir.path();
        FRequest.FileName = u"proposed.buj"_s;
        FRequest.Filter = u"Backup tasks|*.buj|all|*.*"_s;
        FRequest.DefaultExt = u"buj"_s;
    }
    void TearDown() override { AllowOffscreenPrompts(false); }

    QTemporaryDir FDir;
    TTaskFileDialogs::TFileRequest FRequest;
    TWindowTaskFileDialogs FDialogs;
};

TEST_F(TaskFileDialogsTest, TheSaveDialogProposesTheNameInTheFolder)
{
    // Set inside the handler, so that the test can tell a dialog that was really answered from a
    // result that came about without one.
    bool shown = false;
    WhenShown<QFileDialog>(
        [&](QFileDialog* d) {
            shown = true;
            EXPECT_EQ(d->windowTitle(), u"Save current task"_s);
            EXPECT_EQ(d->directory().absolutePath(), QDir(FDir.path()).absolutePath());
            // The request lists names and patterns alternately, divided by bars. "Backup
            // tasks|*.buj|all|*.*" becomes two Qt filters, and "*.*" becomes "*", which also
            // matches names without a dot.
            EXPECT_EQ(d->nameFilters(), (QStringList {u"Backup tasks (*.buj)"_s, u"all (*)"_s}));
            EXPECT_EQ(d->defaultSuffix(), u"buj"_s);
            EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(d->selectedFiles().value(0), FDir.filePath(u"proposed.buj"_s));
            // accept() is protected in QFileDialog, so it is called through the meta-object
            // system.
            QMetaObject::invokeMethod(d, "accept");
        },
        [] { ADD_FAILURE() << "no file dialog"; });
    QString file;
    EXPECT_TRUE(FDialogs.SaveFile(FRequest, file));
    EXPECT_TRUE(shown);
    EXPECT_EQ(file, FDir.filePath(u"proposed.buj"_s));

    WhenShown<QFileDialog>([](QFileDialog* d) { d->reject(); },
                           [] { ADD_FAILURE() << "no file dialog"; });
    // Emptied so that the check after the cancel shows that OpenFile() puts nothing into it.
    file.clear();
    EXPECT_FALSE(FDialogs.OpenFile(FRequest, file));
    EXPECT_TRUE(file.isEmpty());
}

TEST_F(TaskFileDialogsTest, TheTicksComeBackInTheOrderOfTheItems)
{
    // The list shows its lines sorted; the ticks must still belong to the items given.
    const QStringList items = {u"/src/zeta"_s, u"/src/alpha"_s, u"/src/mid"_s};
    WhenShown<TSelectListItemsDialog>(
        [](TSelectListItemsDialog* d) {
            EXPECT_EQ(d->windowTitle(), u"Select directories to be exported"_s);
            ASSERT_EQ(d->clItems->count(), 3);
            for (int i = 0; i < 3; ++i) {
                // Entries are found by their text, because sorting moves them: zeta is item 0 of
                // the input but the last line of the list. Ticking zeta and mid must therefore
                // give true, false, true.
                QListWidgetItem* item = d->clItems->item(i);
                if (item->text() == u"/src/zeta"_s || item->text() == u"/src/mid"_s)
                    item->setCheckState(Qt::Checked);
            }
            d->OKBtn->click();
        },
        [] { ADD_FAILURE() << "no list"; });
    QList<bool> ticked(3, false);
    ASSERT_TRUE(FDialogs.SelectListEntries(CenterOnMainForm, u"Select directories to be exported"_s,
                                           u"desc"_s, u"Directories:"_s, items, ticked));
    EXPECT_EQ(ticked, (QList<bool> {true, false, true}));
}

TEST_F(TaskFileDialogsTest, TheRecentTasksAreTheHistoryList)
{
    THistoryList list;
    THistoryRecentTasks recent(list);
    recent.AddString(u"a.buj"_s);
    recent.AddString(u"b.buj"_s);
    // Differs from the first entry in case alone, so it replaces that entry and moves to the
    // front. Removing with "B.BUJ" below ignores case in the same way.
    recent.AddString(u"A.buj"_s);
    EXPECT_EQ(list.Items(), (QStringList {u"A.buj"_s, u"b.buj"_s}));
    recent.RemString(u"B.BUJ"_s);
    EXPECT_EQ(list.Items(), QStringList {u"A.buj"_s});
}

// Stands in for the main window. Slot 4 is the answer the test looks for; the other calls do
// nothing.
class TSlotHostDouble : public TTaskFileHost
{
public:
    int GetFreeAutoTask() const override { return 4; }
    void SetAutoTask(const TBackupTask&) override {}
    int AutoTaskIndexOf(const QString&, int) const override { return -1; }
    void ReplaceAutoTask(int, const QString&, const QString&) override {}
    void AddBackupTask(const QString&) override {}
};

// While the wizard that the task-file operations open is shown, its task-name page asks their
// save dialog and its slot choice the main window; afterwards the wizard has neither.
TEST_F(TaskFileDialogsTest, TheConnectedWizardAsksTheTaskFilesAndTheMainWindow)
{
    TTaskData task;
    test::TRecordingTaskFileEditor editor;
    test::TScriptedTaskFileDialogs dialogs;
    dialogs.Files.push_back(FDir.filePath(u"chosen.buj"_s));
    TSlotHostDouble host;
    test::TRecordingRecentTasks recent;
    TTaskFiles files(task, editor, dialogs, host, recent);
    // Sets files.RunWizard, which the test then calls as the task-file operations would.
    ConnectWizard(files, host);
    ASSERT_TRUE(files.RunWizard);

    // Neither the host's 4 nor the -1 of an unconnected wizard, so a handler that did not run
    // cannot go unnoticed.
    int slot = -2;
    QString name = u"proposal"_s;
    bool chosen = false;
    WhenShown<TWizardDialog>(
        [&](TWizardDialog* w) {
            // Asked from inside the handler because the services are connected while the wizard is
            // shown; the last check finds -1 once it has closed.
            slot = WizardServices().GetFreeAutoTask();
            chosen = WizardServices().SelectSaveName(name);
            w->reject();
        },
        [] { ADD_FAILURE() << "the wizard was not shown"; });
    TBackupTask record;
    EXPECT_NE(files.RunWizard(record), WizardFinished);
    EXPECT_EQ(slot, 4);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(name, FDir.filePath(u"chosen.buj"_s));
    ASSERT_EQ(dialogs.Requests.size(), 1u);
    // The name from the wizard page reached the save dialog as its proposal, and the dialog's
    // answer came back in the same variable.
    EXPECT_EQ(dialogs.Requests[0].FileName, u"proposal"_s);
    EXPECT_EQ(WizardServices().GetFreeAutoTask(), -1);
}

} // namespace
} // namespace qv
