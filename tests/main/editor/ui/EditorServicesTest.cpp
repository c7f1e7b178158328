// What the main program asks of the task window through its services: the window's record set
// back, its texts in the language in force, its hint taken down, its task's log.

#include "editor/ui/EditorServices.h"

#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include "base/QvUtils.h"
#include "editor/ui/BackupForm.h"
#include "editor/ui/SourceListBox.h"

#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

TEST(EditorServicesTest, PlacementLanguageHintAndLog)
{
    TEditorShellServices services;
    TShellServices& shell = services;
    TFormProps& record = services.Settings.UForm;
    // Before the window exists the record the window will take is set back.
    record.FormPos.xprim = record.FormPos.yprim = 300;
    record.UseDefault = false;
    shell.ResetEditorPlacement(2);
    EXPECT_TRUE(record.UseDefault);
    EXPECT_EQ(record.FormPos.xprim, 300);
    shell.ResetEditorPlacement(1);
    EXPECT_EQ(QPoint(record.FormPos.xprim, record.FormPos.yprim), QPoint(50, 50));
    // Without the window the rest has nothing to reach.
    shell.UpdateEditorLanguage();
    shell.EditorDeactivated();
    shell.ShowEditorLog();

    TBackupForm form;
    form.SetSettings(&services.Settings);
    services.SetForm(&form);
    record.FormPos.xmult = record.FormPos.ymult = 700;
    record.UseDefault = false;
    shell.ResetEditorPlacement(1);
    EXPECT_EQ(QPoint(record.FormPos.xmult, record.FormPos.ymult), QPoint(50, 50));
    EXPECT_FALSE(record.UseDefault);
    shell.ResetEditorPlacement(3);
    EXPECT_TRUE(record.UseDefault);

    form.setWindowTitle(u"old"_s);
    shell.UpdateEditorLanguage();
    EXPECT_EQ(form.windowTitle(), MakeCaption(u"Configure backup task"_s, QString()));

    form.SourceList->HintWin->show();
    shell.EditorDeactivated();
    EXPECT_TRUE(form.SourceList->HintWin->isHidden());

    // The task's log, which is missing: the question for another one, with its name.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    form.Task().LastLogFile = dir.filePath(u"Daily.log"_s);
    test::TScriptedPromptService prompts;
    prompts.ChoiceAnswers = {-1};
    shell.ShowEditorLog();
    ASSERT_EQ(prompts.Asked.size(), 1);
    EXPECT_TRUE(prompts.Asked[0].contains(form.Task().LastLogFile)) << test::Str(prompts.Asked[0]);
    services.SetForm(nullptr);
}

} // namespace
} // namespace qv
