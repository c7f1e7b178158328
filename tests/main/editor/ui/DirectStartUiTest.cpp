// The interactive start on a real editor window: the main window's backup page starting a task
// file through the editor's services, the window's labels after the run, and the desktop rule
// for raising windows.

#include "editor/ui/DirectStartWindow.h"

#include "FakeMounts.h"
#include "RunFiles.h"
#include "RunFolders.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include "controls/ShowMessageDlg.h"
#include "editor/ui/BackupForm.h"
#include "editor/ui/EditorServices.h"
#include "task/TaskData.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

class TStartHost : public TDirectStartHost
{
public:
    TMainWindowServices Main;
    std::vector<int> ErrorCounts;
    TMainWindowServices& RunServices() override { return Main; }
    bool CheckSchedule(const QString& /*aTask*/) const override { return false; }
    void SetExitCode(int /*code*/) override { }
    void PerformAction(TBuResult /*result*/) override { }
    void SetErrorCount(int count) override { ErrorCounts.push_back(count); }
    TStatusStyle StatusStyle() const override { return ssBehind; }
    bool DownTask() const override { return false; }
};

TEST(DirectStartWindow, WaylandDecidesItselfWhichWindowIsOnTop)
{
    // "Wayland" and "wayland-egl" stand beside the plain name, so an exact, case-sensitive
    // comparison would fail here.
    const struct
    {
        const char16_t* Platform;
        bool Raises;
    } cases[] = {
        {u"xcb", true},          {u"offscreen", true}, {u"wayland", false},
        {u"wayland-egl", false}, {u"Wayland", false},  {u"minimal", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TDirectStartWindow::DesktopRaisesWindows(QString::fromUtf16(c.Platform)),
                  c.Raises)
            << Str(QString::fromUtf16(c.Platform));
}

TEST(DirectStartWindow, TheBackupPageStartsATaskFileInTheEditor)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    test::TRunFolders folders(base);
    test::TFakeMounts mounts;
    mounts.AddStandardDisks();
    ProgramSettings.OtherSettings.DefDriveId = u"Drv?"_s;
    test::TScriptedPromptService prompts;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(base + u"/data/one.txt"_s, "one\n"));
    const QString taskFile = base + u"/tasks/page.buj"_s;
    {
        // The task object lives only in this block. The run has nothing but the written file to go
        // by, so a setting that is not saved would be missing from it.
        TTaskData task;
        task.SetTaskDefaults();
        auto entry = std::make_unique<TExtensionList>(task.DefaultPeriod(), sdmNormal);
        entry->VPath = entry->SPath = base + u"/data"_s;
        task.SourceDirs.push_back(std::move(entry));
        task.Destination = base + u"/dest"_s;
        task.DestMode = 2;
        task.TaskLogName = base + u"/logs/page.log"_s;
        task.TaskProtMode = 2;
        ASSERT_TRUE(task.WriteTaskFile(taskFile));
    }

    TBackupForm form;
    TStartHost host;
    TDirectStartWindow* window = TDirectStartWindow::Install(form, host);
    ASSERT_NE(window, nullptr);
    // Being the form's child, the window is deleted with the form, so the test must not delete
    // this pointer.
    EXPECT_EQ(window->parent(), &form);
    EXPECT_EQ(window->Start().Owner(), &form);

    TEditorShellServices services;
    services.SetForm(&form);
    services.SetDirectStart(&window->Start());
    TShellServices& shell = services;
    shell.StartDirectBackup(QPoint(10, 10), taskFile);

    // The result is read without any wait, so StartDirectBackup may return only when the run has
    // ended. On failure the task's log is printed with it.
    EXPECT_EQ(window->Start().LastResult, brOK)
        << Str(test::Lines(base + u"/logs/page.log"_s).join(u'\n'));
    EXPECT_EQ(form.Task().ActTaskName, taskFile);
    // The whole tree is compared: the file must lie directly in dest, without a "data" folder
    // above it, and nothing else may be left there.
    EXPECT_EQ(test::Tree(base + u"/dest"_s), QStringList {u"one.txt"_s});
    EXPECT_EQ(form.LastBuTime->text(), form.Task().LastBackupText);
    EXPECT_FALSE(form.LastBuTime->text().isEmpty());
    EXPECT_FALSE(form.lblLastSave->isHidden());
    // One element of value 0 means that the count is reported exactly once, and also when there
    // were no errors.
    EXPECT_EQ(host.ErrorCounts, std::vector<int> {0});
    // Nothing was active to be put back, and nothing fails for it.
    window->RaiseRememberedWindow();

    // Without a display the archive name cannot be asked: the text dialog counts as cancelled.
    ASSERT_TRUE(PromptsUnattended());
    QString text = u"kept"_s;
    EXPECT_FALSE(window->EnterText(QPoint(), u"Backup to zip archive"_s, u"Filename:"_s, text));
    EXPECT_EQ(text, u"kept"_s);

    services.SetDirectStart(nullptr);
    services.SetForm(nullptr);
}

} // namespace
} // namespace qv
