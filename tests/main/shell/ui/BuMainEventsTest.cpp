/*
 * Drives the main form and its companion windows through real Qt show, hide, minimise and close
 * events and checks what the program records about them. The fixture ties a form, a run-progress
 * object and its window to one program object. Each test then acts on the widgets or through
 * Program.View() and reads back visibility, Program.AppMinimized or Progress.AutoUpdate. Window
 * state changes may arrive as events, so the minimising tests let the event loop run before they
 * check.
 */
#include "shell/ui/BuMain.h"

#include "base/BuConsts.h"
#include "controls/ShowMessageDlg.h"
#include "engine/RunProgress.h"

#include "ScriptedPrompts.h"
#include "ShellDoubles.h"
#include "TestUtils.h"

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

// The run-progress window as a plain window of its own.
class TProgressWidget : public QWidget, public TProgressWindow
{
public:
    bool IsVisible() const override { return isVisible(); }
    void ShowWindow() override { show(); }
    // Hides only, since the widget is a member of the fixture and lives until the fixture goes.
    void CloseWindow() override { hide(); }
    void Render() override { }
    void UpdateLayout() override { }
    void RaiseOnTop() override { raise(); }
    bool ApplicationActive() const override { return false; }
    QString ApplicationTitle() const override { return u"Qarvon"_s; }
    void SetApplicationTitle(const QString& /*title*/) override { }
    int AskCancelAll(const QString& /*caption*/) override { return -1; }
    QPoint ConfirmPos() const override { return {}; }
    void PlaySound(TResultStatus /*mode*/) override { }
};

class BuMainEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests close or hide every window; with Qt's default that could end the application
        // for the tests that follow.
        QApplication::setQuitOnLastWindowClosed(false);
        FSavedIniName = IniName;
        // IniName is global, so it points into the temporary directory while a test runs and saved
        // window state lands there.
        IniName = FIniDir.filePath(u"Qarvon.ini"_s);
        Form.PrinterNames = [] { return QStringList(); };
        Progress.SetWindow(&ProgressWindow);
        Program.Progress = &Progress;
    }
    void TearDown() override
    {
        // Progress is declared after Program and Form and so is destroyed before them; clearing
        // the pointer keeps it from dangling meanwhile.
        Program.Progress = nullptr;
        IniName = FSavedIniName;
        QApplication::setQuitOnLastWindowClosed(true);
    }
    // Events are handled until Done holds or five seconds passed.
    static bool HandleEventsUntil(const std::function<bool()>& done)
    {
        const QDeadlineTimer deadline(5000);
        while (!done() && !deadline.hasExpired())
            QTest::qWait(10);
        // Asked once more, so a condition met during the last wait still counts.
        return done();
    }

    // Declaration order matters: Program is built from Services and Jobs, and Form and Progress
    // from Program.
    QTemporaryDir FIniDir;
    QString FSavedIniName;
    test::TRecordingServices Services;
    test::TScriptedJobRunner Jobs;
    test::TScriptedPromptService Prompts;
    TMainProgram Program {test::ProgramEnvironment(Services, Jobs)};
    TBuMainForm Form {Program};
    TProgressWidget ProgressWindow;
    TRunProgress Progress {Program};
};

} // namespace

TEST_F(BuMainEvents, ClosingAllWindowsKeepsTheProgramAndTheRunsDisplay)
{
    Form.ShowMainWindow(mpBackup);
    QDialog editor;
    editor.show();
    QDialog question(&Form);
    question.setModal(true);
    question.show();
    ProgressWindow.show();
    // Drops the calls made while showing, so the check for "tray removed" sees only what closing
    // caused.
    Services.Calls.clear();
    ASSERT_TRUE(Program.View().IsModalFormOpen());

    Program.View().CloseAllWindows();
    EXPECT_FALSE(question.isVisible());
    EXPECT_FALSE(editor.isVisible());
    EXPECT_FALSE(Program.View().IsModalFormOpen());
    // The main window went into the notification area without ending the program, and what
    // it shows was saved.
    EXPECT_FALSE(Form.isVisible());
    EXPECT_FALSE(Services.Calls.contains(u"tray removed"_s)) << "closed, not hidden";
    EXPECT_TRUE(QFile::exists(IniName));
    EXPECT_TRUE(ProgressWindow.isVisible());
}

TEST_F(BuMainEvents, MinimisingAndRestoringTheWindowsReachTheProgram)
{
    Form.ShowMainWindow(mpBackup);
    QDialog editor;
    editor.show();
    Form.showMinimized();
    // Nothing is expected to change here, so there is no condition to wait for, only a fixed time
    // for events to arrive.
    QTest::qWait(50);
    EXPECT_FALSE(Program.AppMinimized) << "the editor is still shown";
    editor.showMinimized();
    ASSERT_TRUE(HandleEventsUntil([this] { return Program.AppMinimized; }));

    // Restoring the application brings every window back.
    Program.View().RestoreApplication();
    EXPECT_FALSE(Form.isMinimized());
    EXPECT_FALSE(editor.isMinimized());
    ASSERT_TRUE(HandleEventsUntil([this] { return !Program.AppMinimized; }));
    // Hiding all windows into the notification area is no minimising.
    editor.hide();
    Form.hide();
    QTest::qWait(50);
    EXPECT_FALSE(Program.AppMinimized);
}

TEST_F(BuMainEvents, AShownRunsDisplayKeepsDrawingWhileTheMainWindowIsMinimised)
{
    Form.ShowMainWindow(mpBackup);
    Progress.ShowProgress(nullptr, u"Task"_s, u"Backup"_s, u"/dest"_s, poBackup, 0, 0, false);
    ASSERT_TRUE(ProgressWindow.isVisible());
    ASSERT_TRUE(Progress.AutoUpdate);
    Form.showMinimized();
    QTest::qWait(50);
    EXPECT_FALSE(Program.AppMinimized) << "the run's display is still shown";
    EXPECT_TRUE(Progress.AutoUpdate);
    // Minimised too, nothing of the program is seen any more.
    ProgressWindow.showMinimized();
    ASSERT_TRUE(HandleEventsUntil([this] { return Program.AppMinimized; }));
    // Checked without another wait: AutoUpdate must be off by the time AppMinimized reads true.
    EXPECT_FALSE(Progress.AutoUpdate);
    (void)Progress.Terminate();
}

TEST_F(BuMainEvents, TheSharedMessageBoxIsSeen)
{
    AllowOffscreenPrompts(true);
    EXPECT_FALSE(Program.View().IsMessageBoxVisible());
    bool seen = false;
    TShowMsgDialog box;
    // Queued before Execute, the timer fires in the event loop that runs while the box is open;
    // reject() then lets Execute return.
    QTimer::singleShot(0, &box, [&] {
        seen = Program.View().IsMessageBoxVisible();
        box.reject();
    });
    (void)box.Execute(CenterOnMainForm, u"Caption|Text"_s, 0, mdtInformation, mbOK, dmActiveForm);
    AllowOffscreenPrompts(false);
    EXPECT_TRUE(seen);
    // The box object still exists here, so the answer must follow its visibility.
    EXPECT_FALSE(Program.View().IsMessageBoxVisible());
}
