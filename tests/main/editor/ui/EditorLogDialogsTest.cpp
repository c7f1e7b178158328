// The log and preview commands installed in a real editor window: "Show log" and "Preview"
// reach the editor's logic, the shared viewer shows and closes a log beside the editor, the
// preview window opens with what the walk listed, and the places the commands open at.
#include "editor/ui/EditorLogDialogs.h"

#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "WhenShown.h"

#include "base/Prompts.h"
#include "controls/ShowMemo.h"
#include "controls/ShowMessageDlg.h"
#include "editor/SourceList.h"
#include "editor/ui/BackupForm.h"
#include "editor/ui/FilesPage.h"
#include "task/TaskData.h"
#include "task/ui/PreviewDlg.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// Clicks the log and preview buttons of a real editor window and examines the dialogs that come
// up. The fixture allows dialogs without a display for the length of a test and answers questions
// through the scripted prompts. The log viewer is one shared window behind ShowTextDialog that a
// test can leave behind, so the fixture deletes it; the preview is examined in a callback that
// must be set up before the click.
class EditorLogDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        AllowOffscreenPrompts(true);
    }
    void TearDown() override
    {
        // The pointer can be null, as the preview test opens no log. A viewer left over from one
        // test would let a later check for an open viewer pass without anything having been
        // opened.
        if (ShowTextDialog)
            delete ShowTextDialog.data();
        AllowOffscreenPrompts(false);
    }
    QTemporaryDir FDir;
    test::TScriptedPromptService Prompts;
};

TEST_F(EditorLogDialogsTest, ShowLogShowsTheTaskLogBesideTheEditor)
{
    TBackupForm form;
    TEditorLogCommands* commands = TEditorLogCommands::Install(form);
    ASSERT_NE(commands, nullptr);
    EXPECT_TRUE(form.ProtBtn->isEnabled());
    form.show();
    // Both positions are computed from the window's place on the screen, so they are compared
    // after show(). With the frame's corner at (100, 80) the delete question opens at (350, 130).
    EXPECT_EQ(commands->DeletePromptPos(), form.frameGeometry().topLeft() + QPoint(250, 50));
    EXPECT_EQ(commands->LogDialogPos(), form.sbAuto->mapToGlobal(form.sbAuto->rect().topRight()));

    const QString log = FDir.filePath(u"task.log"_s);
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(log, "Quillon - a run\n  *** an error\n"));
    form.Task().LastLogFile = log;
    // With a log mode of 1 the click goes straight to the viewer; mode 0, set further down, brings
    // the question first.
    form.Task().TaskProtMode = 1;
    form.Editor().Logs().ActMode = 1;
    form.ProtBtn->click();
    EXPECT_TRUE(Prompts.Asked.isEmpty()) << test::Str(Prompts.Asked.join(u'|'));
    ASSERT_TRUE(ShowTextDialog);
    EXPECT_TRUE(ShowTextDialog->isVisible()) << "not modal beside a shown editor";
    EXPECT_TRUE(ShowTextDialog->windowTitle().contains(log))
        << test::Str(ShowTextDialog->windowTitle());
    EXPECT_TRUE(ShowTextDialog->windowTitle().contains(u"Show log file"_s));

    commands->LogDialogs().CloseLogView();
    // The viewer is still used after CloseLogView, so closing only hides it and the next click can
    // show it again.
    EXPECT_FALSE(ShowTextDialog->isVisible());

    // With logging off the question comes first; No shows the log as it is.
    form.Task().TaskProtMode = 0;
    Prompts.Answers = {mrNo};
    form.ProtBtn->click();
    ASSERT_EQ(Prompts.Asked.size(), 1);
    EXPECT_EQ(Prompts.Asked[0], u"Logging is disabled for opened task!\r\nChange settings?"_s);
    EXPECT_TRUE(ShowTextDialog->isVisible());
    form.hide();
}

TEST_F(EditorLogDialogsTest, PreviewButtonOpensThePreviewOfTheSelectedSource)
{
    TBackupForm form;
    TEditorLogCommands::Install(form);
    ASSERT_NE(form.FilesPage, nullptr);
    // No source selected: nothing opens.
    bool shown = false;
    form.FilesPage->PreviewBtn->click();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    const QString root = FDir.filePath(u"src"_s);
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(root + u"/a.txt"_s, "abc"));
    auto entry = std::make_unique<TExtensionList>(form.Task().DefaultPeriod(), sdmNormal);
    entry->VPath = entry->SPath = root + u'/';
    entry->IsAvailable = true;
    form.Task().SourceDirs.push_back(std::move(entry));
    // The row is inserted after its entry is in the task, so that row 0 has something to stand
    // for; the selection is what the preview button goes by.
    form.Editor().Sources().InsertEntry(0);
    form.Editor().Sources().SetSelectedIndex(0);
    ASSERT_EQ(form.Editor().SelectedIndex(), 0);

    QString title;
    // Starting at -1 makes a callback that never ran fail the last check just as an unlisted file
    // does.
    int found = -1;
    // Set up before the click because the results are read directly after it. The callback copies
    // out what the checks need and then closes the dialog, so the dialog is not used any later.
    test::WhenShown<TShowFilePreview>(
        [&](TShowFilePreview* d) {
            shown = true;
            title = d->windowTitle();
            found = d->Model()->FindMatch(u"a.txt"_s);
            d->reject();
        },
        [] { ADD_FAILURE() << "no preview window"; });
    form.FilesPage->PreviewBtn->click();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(title.contains(u"Preview of backup selection"_s)) << test::Str(title);
    EXPECT_GE(found, 0) << "the file is listed";
}

} // namespace
} // namespace qv
