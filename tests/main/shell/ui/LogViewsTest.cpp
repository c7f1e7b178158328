// The log commands with the shared text viewer shown offscreen: a task log beside the window
// with its navigation, a side log modal without it, the viewer closed by the next request even
// when nothing is shown, reloaded on request, and "/showlog" reaching it while it exists. The
// open-file and date dialogs are scripted.

#include "engine/TaskLog.h"
#include "shell/ui/LogViews.h"

#include "base/BuConsts.h"
#include "controls/NvButtons.h"
#include "controls/ShowMemo.h"

#include "LogDoubles.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "lib/controls/WindowTestFixture.h"

#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::WhenShown;

class LogViewsTest : public test::TWindowTest
{
protected:
    void SetUp() override
    {
        TWindowTest::SetUp();
        ASSERT_TRUE(FDir.isValid());
        FProgram = std::make_unique<test::TLogFolderProgram>(FDir.path());
        LogDir = FProgram->LogDir;
        Program = FProgram->Program.get();
        Views = std::make_unique<TLogViews>(*Program, nullptr, &Dialogs);
    }
    void TearDown() override
    {
        Views->CloseLogView();
        Views.reset();
        FProgram.reset();
        delete ShowTextDialog.data();
        TWindowTest::TearDown();
    }
    static bool ViewerShown() { return ShowTextDialog && ShowTextDialog->isVisible(); }

    QTemporaryDir FDir;
    std::unique_ptr<test::TLogFolderProgram> FProgram;
    QString LogDir;
    TMainProgram* Program = nullptr;
    test::TScriptedLogDialogs Dialogs;
    std::unique_ptr<TLogViews> Views;
};

TEST_F(LogViewsTest, ATaskLogStaysBesideTheWindowUntilTheNextRequest)
{
    const QString log = LogDir + u"Daily.log"_s;
    // A run's header as the task log writes it: the viewer's sections start there.
    test::WriteFile(log, (LogHeaderMark() + u"6.4.0.0) [03] - first run\r\n  *** an error\r\n"_s).toUtf8());
    Views->ShowLog(log, false);
    ASSERT_TRUE(ViewerShown());
    EXPECT_EQ(ShowTextDialog->TextName, log);
    EXPECT_TRUE(ShowTextDialog->windowTitle().contains(u" - Show log file"_s));
    EXPECT_EQ(ShowTextDialog->SectText, LogHeaderMark());
    EXPECT_EQ(ShowTextDialog->ErrText, u"  *** "_s);
    EXPECT_EQ(ShowTextDialog->PrevSectBtn->toolTip(), u"Previous section"_s);
    EXPECT_EQ(ShowTextDialog->NextErrBtn->toolTip(), u"Next error"_s);
    EXPECT_EQ(ShowTextDialog->FFilter, u"Log files|*.log|all|*.*"_s);
    for (TNvButton* b :
         {ShowTextDialog->OpenBtn, ShowTextDialog->ExportBtn, ShowTextDialog->DeleteBtn,
          ShowTextDialog->PrevSectBtn, ShowTextDialog->NextErrBtn, ShowTextDialog->EncBtn})
        EXPECT_FALSE(b->isHidden()) << b->objectName().toStdString();

    // The file grows while the viewer is open: the run's end asks for it to be read again.
    test::WriteFile(log, "Quillon - first run\r\n  *** an error\r\nQuillon - second run\r\n");
    Views->UpdateLogView();
    EXPECT_TRUE(ShowTextDialog->Memo->toPlainText().contains(u"second run"_s));

    // A missing log whose question is closed shows nothing, but the viewer goes all the same.
    test::TScriptedPromptService prompts;
    Views->ShowLog(LogDir + u"missing.log"_s, false);
    EXPECT_EQ(prompts.Choices.size(), 1u);
    EXPECT_FALSE(ViewerShown());

    // "Select" and a file chosen in the dialog: that file is shown.
    prompts.ChoiceAnswers.push_back(0);
    Dialogs.Files.push_back(log);
    Views->ShowLog(LogDir + u"missing.log"_s, false);
    ASSERT_TRUE(ViewerShown());
    EXPECT_EQ(ShowTextDialog->TextName, log);
    Views->CloseLogView();
    EXPECT_FALSE(ViewerShown());
}

TEST_F(LogViewsTest, SideLogsAreModalWithoutNavigation)
{
    const QString errors = LogDir + u"QvErrors.log"_s;
    test::WriteFile(errors, "Quillon - failed run\r\n");
    bool seen = false;
    WhenShown<TShowTextDialog>(
        [&](TShowTextDialog* d) {
            seen = true;
            EXPECT_EQ(d->TextName, errors);
            EXPECT_TRUE(d->FFilter.isEmpty());
            for (TNvButton* b :
                 {d->OpenBtn, d->DeleteBtn, d->PrintBtn, d->SearchBtn, d->FontBtn, d->EncBtn})
                EXPECT_FALSE(b->isHidden()) << b->objectName().toStdString();
            for (TNvButton* b : {d->PrevSectBtn, d->NextErrBtn, d->ExportBtn})
                EXPECT_TRUE(b->isHidden()) << b->objectName().toStdString();
            d->close();
        },
        [] { ADD_FAILURE() << "no modal viewer"; });
    Views->ShowErrorLogClick();
    EXPECT_TRUE(seen);
}

TEST_F(LogViewsTest, ShowLogOfTheProgramReachesTheViewerWhileTheViewsExist)
{
    const QString log = LogDir + u"Other.log"_s;
    test::WriteFile(log, "x\r\n");
    Program->ShowLog(log, false);
    ASSERT_TRUE(ViewerShown());
    EXPECT_TRUE(FProgram->Services.Calls.isEmpty());
    Views->CloseLogView();
    Views.reset();
    Program->ShowLog(log, true);
    EXPECT_EQ(FProgram->Services.Calls, QStringList {u"log "_s + log + u" 1"_s});
    Views = std::make_unique<TLogViews>(*Program, nullptr, &Dialogs);
}

} // namespace
} // namespace qv
