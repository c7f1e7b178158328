// The interactive start of the editor's task: real runs of the engine from temporary folders
// into temporary folders, the questions answered by script, the final display answered by a
// window double, and the task file read back by python.

#include "editor/DirectStart.h"

#include "EditorDoubles.h"
#include "FakeMounts.h"
#include "RunFiles.h"
#include "RunFolders.h"
#include "ScriptedPrompts.h"
#include "TaskFileDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "editor/BackupEditor.h"
#include "editor/EditorLogs.h"
#include "engine/RunProgress.h"
#include "task/TaskData.h"
#include "task/TaskFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Lines;
using test::Str;

// The main window of the start: what it was told, and the answers a case sets.
class TRecordingStartHost : public TDirectStartHost
{
public:
    class TMain : public TMainWindowServices
    {
    public:
        std::vector<int> Codes;
        void SetExitCode(int code, int nr) override
        {
            Codes.push_back(code);
            TMainWindowServices::SetExitCode(code, nr);
        }
    };

    TMain Main;
    TRunProgress* Display = nullptr;
    bool Alternating = false;
    TStatusStyle Style = ssDefault;
    mutable QStringList ScheduleAsked;
    std::vector<TBuResult> Actions;
    std::vector<int> ExitCodes;
    std::vector<int> ErrorCounts;
    int Running = 0;
    int Runs = 0;

    TMainWindowServices& RunServices() override { return Main; }
    TRunProgress* Progress() override { return Display; }
    bool CheckSchedule(const QString& aTask) const override
    {
        ScheduleAsked << aTask;
        return Alternating;
    }
    void SetExitCode(int code) override { ExitCodes.push_back(code); }
    void PerformAction(TBuResult result) override { Actions.push_back(result); }
    void SetErrorCount(int count) override { ErrorCounts.push_back(count); }
    TStatusStyle StatusStyle() const override { return Style; }
    bool DownTask() const override { return false; }
    void RunStarted() override
    {
        ++Running;
        ++Runs;
    }
    void RunEnded() override { --Running; }
};

class TRecordingStartView : public TDirectStartView
{
public:
    // The answer of the text dialog; none cancels it.
    std::optional<QString> Text;
    QStringList TextAsked;
    QStringList Calls;
    QString LastBackup;
    QObject Window;

    QPoint StartButtonCorner() const override { return QPoint(40, 300); }
    QObject* Owner() override { return &Window; }
    bool EnterText(QPoint aPos, const QString& titel, const QString& desc, QString& aText) override
    {
        TextAsked << QStringLiteral("%1|%2 at %3,%4").arg(titel, desc).arg(aPos.x()).arg(aPos.y());
        if (!Text)
            return false;
        aText = *Text;
        return true;
    }
    void RememberActiveWindow() override { Calls << u"remember"_s; }
    void RaiseRememberedWindow() override { Calls << u"raise"_s; }
    void RestoreApplication() override { Calls << u"restore"_s; }
    void ShowLastBackup(const QString& text) override { LastBackup = text; }
    void ReloadLogViewer() override { Calls << u"reload"_s; }
};

// A window that someone looks at: the final display waits, and the case's script answers it.
class TAttendedWindow : public TProgressWindow
{
public:
    bool Visible = false;
    bool IsVisible() const override { return Visible; }
    void ShowWindow() override { Visible = true; }
    void CloseWindow() override { Visible = false; }
    void Render() override { }
    void UpdateLayout() override { }
    void RaiseOnTop() override { }
    bool ApplicationActive() const override { return true; }
    QString ApplicationTitle() const override { return u"Qarvon"_s; }
    void SetApplicationTitle(const QString& /*title*/) override { }
    int AskCancelAll(const QString& /*caption*/) override { return -1; }
    QPoint ConfirmPos() const override { return QPoint(); }
    void PlaySound(TResultStatus /*mode*/) override { }
};

// What the user does in the final display: "Done", "Done" with "Repeat" ticked, or "Done" with
// an action chosen.
enum TFinal { fnDone, fnRepeat, fnShutdown };

// Snapshots whose worker reports from its own thread; what the display showed when the worker
// had ended, and after the main thread's events ran.
class TThreadReportingSnapshots : public TRunSnapshots
{
public:
    explicit TThreadReportingSnapshots(TRunProgress& progress)
        : FProgress(progress)
    {
    }
    QString BeforeEvents, AfterEvents;
    bool CreateSnapshot(const QString& /*drive*/, const QStringList& /*folders*/,
                        const std::function<void(const QString&)>& status, QString& device,
                        QString& docFile) override
    {
        FProgress.SetPrompt(u"before"_s);
        std::thread worker([&status] { status(u"Snapshot set ready"_s); });
        worker.join();
        BeforeEvents = FProgress.Values().Hinweis;
        QCoreApplication::processEvents();
        AfterEvents = FProgress.Values().Hinweis;
        device.clear();
        docFile.clear();
        return false;
    }

private:
    TRunProgress& FProgress;
};

class DirectStartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Mounts.AddStandardDisks();
        Base = FDir.path();
        Folders = std::make_unique<test::TRunFolders>(Base);
        ProgramSettings.OtherSettings.DefDriveId = u"Drv?"_s;
        Src = Base + u"/data"_s;
        Dest = Base + u"/dest"_s;
        LogFile = Base + u"/logs/start.log"_s;
        TaskFile = Base + u"/tasks/start.buj"_s;
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/alpha/a.txt"_s, "alpha\n"));
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/alpha/sub/b.txt"_s, "bee\n"));
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/beta/c.txt"_s, "sea\n"));

        Progress.SetWindow(&Window);
        Host.Display = &Progress;
        Start.SetView(&View);
        Start.Files = [this]() -> TTaskFiles& { return Files; };
        QObject::connect(&Progress, &TRunProgress::WaitStarted, &Progress, [this] {
            const TFinal answer = Finals.empty() ? fnDone : Finals.front();
            if (!Finals.empty())
                Finals.pop_front();
            if (answer == fnRepeat)
                Progress.SetRepeatChecked(true);
            if (answer == fnShutdown)
                Progress.SetSelectedAction(1);
            Progress.ButtonClick();
        });
        NewTask(1);
    }

    void TearDown() override { QCoreApplication::processEvents(); }

    // A new task of the two source folders into Dest in Layout, logging into LogFile.
    void NewTask(int layout)
    {
        Files.ResetToNewTask();
        Task.SourceDirs.clear();
        for (const QString& name : {u"alpha"_s, u"beta"_s}) {
            auto entry = std::make_unique<TExtensionList>(Task.DefaultPeriod(), sdmNormal);
            entry->VPath = entry->SPath = Src + u'/' + name;
            entry->IsAvailable = true;
            Task.SourceDirs.push_back(std::move(entry));
        }
        Task.Destination = Dest;
        Task.DestMode = layout;
        Task.ZipName = layout == 5 ? u"-bak"_s : u"arch"_s;
        Task.TaskLogName = LogFile;
        // Long, and the previous entries deleted at every opening of the log.
        Task.TaskProtMode = 2 | 0x100;
        Editor.EditStatus = esNew;
    }

    // The task saved as TaskFile, as if it had been opened from there.
    void SavedTask(int layout)
    {
        NewTask(layout);
        ASSERT_TRUE(Task.WriteTaskFile(TaskFile));
        Task.ActTaskName = TaskFile;
        Editor.EditStatus = esSaved;
    }

    // Key of the task file's section "Global", read by python from the UTF-16 file.
    static QString StoredKey(const QString& file, const QString& key)
    {
        return QString::fromUtf8(
                   test::RunTool(test::Python,
                                 {u"-c"_s,
                                  u"import sys, configparser\n"
                                  "c = configparser.RawConfigParser(strict=False)\n"
                                  "c.optionxform = str\n"
                                  "c.read(sys.argv[1], encoding='utf-16')\n"
                                  "print(c.get('Global', sys.argv[2], fallback='<none>'))\n"_s,
                                  file, key}))
            .trimmed();
    }

    static int Count(const QStringList& lines, const QString& start)
    {
        int n = 0;
        for (const QString& line : lines)
            n += line.startsWith(start) ? 1 : 0;
        return n;
    }

    QTemporaryDir FDir;
    test::TFakeMounts Mounts;
    std::unique_ptr<test::TRunFolders> Folders;
    QString Base, Src, Dest, LogFile, TaskFile;
    test::TScriptedPromptService Prompts;
    TTaskData Task;
    test::TRecordingEditorView EditorView;
    TBackupEditor Editor {Task, EditorView};
    test::TScriptedTaskFileDialogs Dialogs;
    TNoTaskFileHost FileHost;
    test::TRecordingRecentTasks Recent;
    TTaskFiles Files {Task, Editor, Dialogs, FileHost, Recent};
    TRecordingStartHost Host;
    TRunProgress Progress {Host.Main};
    TAttendedWindow Window;
    TRecordingStartView View;
    TDirectStart Start {Editor, Host};
    std::deque<TFinal> Finals;
};

const QString SaveQuestion = u"Save new backup task?"_s;

// ---- A new task

TEST_F(DirectStartTest, CancelOnTheSaveQuestionRunsNothingInAnyLayout)
{
    for (int layout = 0; layout <= 7; ++layout) {
        SCOPED_TRACE(layout);
        NewTask(layout);
        Prompts.Messages.clear();
        Prompts.Answers = {mrCancel};
        Host.ErrorCounts.clear();
        Start.StartBtnClick();
        ASSERT_EQ(Prompts.Messages.size(), 1u) << Str(Prompts.Asked.join(u" / "_s));
        EXPECT_EQ(Prompts.Messages[0].Msg, SaveQuestion);
        EXPECT_EQ(Prompts.Messages[0].Type, mdtConfirmYesNo);
        EXPECT_EQ(Prompts.Messages[0].DefaultButton, mbNo);
        EXPECT_EQ(Prompts.Messages[0].Pos, View.StartButtonCorner());
        EXPECT_EQ(Host.Runs, 0);
        EXPECT_TRUE(View.TextAsked.isEmpty());
        // The end of the start is reached: the error count goes back to 0.
        EXPECT_EQ(Host.ErrorCounts, std::vector<int> {0});
    }
    EXPECT_FALSE(QFileInfo::exists(Dest));
    EXPECT_FALSE(QFileInfo::exists(LogFile));
    EXPECT_TRUE(Dialogs.Requests.empty());
}

TEST_F(DirectStartTest, NoRunsTheTaskUnsavedAndYesSavesItFirst)
{
    Prompts.Answers = {mrNo};
    Start.StartBtnClick();
    EXPECT_EQ(Start.LastResult, brOK) << Str(Lines(LogFile).join(u'\n'));
    EXPECT_EQ(Start.RunCount, 1);
    EXPECT_TRUE(Dialogs.Requests.empty());
    EXPECT_TRUE(Task.ActTaskName.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(TaskFile));
    EXPECT_EQ(test::Tree(Dest),
              (QStringList {Src.mid(1) + u"/alpha/a.txt"_s, Src.mid(1) + u"/alpha/sub/b.txt"_s,
                            Src.mid(1) + u"/beta/c.txt"_s}));
    EXPECT_EQ(Host.ExitCodes, std::vector<int> {exOK});
    EXPECT_EQ(Host.Running, 0);
    EXPECT_EQ(Editor.Logs().ActMode & 3, 2);
    EXPECT_EQ(Task.LastLogFile, LogFile);
    EXPECT_TRUE(View.Calls.contains(u"reload"_s));
    EXPECT_FALSE(View.LastBackup.isEmpty());
    EXPECT_TRUE(Host.Actions.empty());

    // Yes: the file dialog names the task, the task is written, then it runs and its file is
    // updated with the run's data.
    QDir(Dest).removeRecursively();
    NewTask(1);
    Prompts.Answers = {mrYes};
    Dialogs.Files = {TaskFile};
    Start.StartBtnClick();
    EXPECT_EQ(Dialogs.Requests.size(), 1u);
    EXPECT_EQ(Task.ActTaskName, TaskFile);
    EXPECT_EQ(Start.LastResult, brOK);
    EXPECT_EQ(test::Tree(Dest).size(), 3);
    EXPECT_EQ(StoredKey(TaskFile, u"BackupCount"_s), u"2"_s);
    EXPECT_EQ(Editor.EditStatus, esSaved);
}

// ---- The archive name

TEST_F(DirectStartTest, AOneArchiveTaskWithoutANameAsksForIt)
{
    SavedTask(4);
    Task.ZipName.clear();

    // Cancel stops the start.
    Start.StartBtnClick();
    ASSERT_EQ(View.TextAsked.size(), 1);
    EXPECT_EQ(View.TextAsked[0], u"Backup to zip archive|Filename: at 40,300"_s);
    EXPECT_EQ(Host.Runs, 0);
    EXPECT_EQ(Host.ErrorCounts, std::vector<int> {0});

    View.Text = u"Monday"_s;
    Start.StartBtnClick();
    EXPECT_EQ(Start.ZipName, u"Monday.zip"_s);
    EXPECT_EQ(Start.LastResult, brOK) << Str(Lines(LogFile).join(u'\n'));
    EXPECT_EQ(test::ZipFileNames(Dest + u"/Monday.zip"_s),
              (QStringList {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}));
    // The pattern of the task stays empty: the next start asks again.
    EXPECT_TRUE(Task.ZipName.isEmpty());
    EXPECT_TRUE(Prompts.Asked.isEmpty()) << Str(Prompts.Asked.join(u" / "_s));
}

TEST_F(DirectStartTest, AnExistingArchiveIsReplacedOnlyAfterTheQuestion)
{
    SavedTask(4);
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Dest + u"/arch.zip"_s, "not yet an archive"));
    const QString question
        = u"Backup to zip archive\r\nArchive \"arch.zip\" already exists.\r\nDo you want to "
          "replace it?"_s;

    // Without security copies the run would replace it: No keeps it.
    Prompts.Answers = {mrNo};
    Start.StartBtnClick();
    EXPECT_EQ(Prompts.Asked, QStringList {question});
    EXPECT_EQ(Host.Runs, 0);
    EXPECT_EQ(test::ReadAll(Dest + u"/arch.zip"_s), QByteArray("not yet an archive"));

    // With security copies nothing is asked.
    Prompts.Asked.clear();
    Task.BakFiles = true;
    Start.StartBtnClick();
    EXPECT_TRUE(Prompts.Asked.isEmpty()) << Str(Prompts.Asked.join(u" / "_s));
    EXPECT_EQ(Host.Runs, 1);
    EXPECT_EQ(Start.LastResult, brOK) << Str(Lines(LogFile).join(u'\n'));

    // A destination with placeholders is looked at where the run writes.
    Task.BakFiles = false;
    qputenv("QV_START_DEST", "dest");
    Task.Destination = Base + u"/%evar(QV_START_DEST)%"_s;
    Prompts.Asked.clear();
    Prompts.Answers = {mrNo};
    Start.StartBtnClick();
    qunsetenv("QV_START_DEST");
    EXPECT_EQ(Prompts.Asked, QStringList {question});
    EXPECT_EQ(Host.Runs, 1);
}

TEST_F(DirectStartTest, AnArchiveOnAServerIsConfirmedByName)
{
    SavedTask(4);
    Task.BuFtp = true;
    Task.FtpPar.Host = u"127.0.0.1"_s;
    Task.FtpPar.Username = u"nobody"_s;
    Task.FtpPar.Directory = u"/backups"_s;
    Prompts.Answers = {mrNo};
    Start.StartBtnClick();
    EXPECT_EQ(Prompts.Asked.value(Prompts.Asked.size() - 1),
              u"Backup to zip archive\r\nWrite to zip archive: arch.zip"_s)
        << Str(Prompts.Asked.join(u" / "_s));
    // No stops the start before anything connects.
    EXPECT_EQ(Host.Runs, 0);
    EXPECT_EQ(Host.ErrorCounts, std::vector<int> {0});
}

// ---- The run

TEST_F(DirectStartTest, ARepeatRunsAgainIntoTheSameLog)
{
    SavedTask(1);
    Finals = {fnRepeat, fnDone};
    Start.StartBtnClick();
    EXPECT_EQ(Start.RunCount, 2);
    EXPECT_EQ(Start.LastResult, brOK);
    const QStringList log = Lines(LogFile);
    // The log deletes its old entries when it is opened: both runs' lines are there, so it was
    // opened once around both.
    EXPECT_EQ(Count(log, u"  ==> End: "_s), 2) << Str(log.join(u'\n'));
    EXPECT_EQ(QDir(Base + u"/logs"_s).entryList({u"start*"_s}, QDir::Files),
              QStringList {u"start.log"_s});
    // The task file is updated once, after the last run.
    EXPECT_EQ(StoredKey(TaskFile, u"BackupCount"_s), u"2"_s);
    EXPECT_EQ(Host.ErrorCounts, std::vector<int> {0});
}

TEST_F(DirectStartTest, AFailedRunLeavesTheTaskFileAsItWas)
{
    SavedTask(1);
    // The destination cannot be made: a file lies where its folder would be.
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Base + u"/blocked"_s, "file"));
    Task.Destination = Base + u"/blocked/dest"_s;
    ASSERT_TRUE(Task.WriteTaskFile(TaskFile));
    const QByteArray before = test::ReadAll(TaskFile);
    Start.StartBtnClick();
    EXPECT_EQ(Start.LastResult, brError) << Str(Lines(LogFile).join(u'\n'));
    EXPECT_EQ(test::ReadAll(TaskFile), before);
    EXPECT_EQ(StoredKey(TaskFile, u"BackupCount"_s), u"1"_s);
    EXPECT_TRUE(Host.Actions.empty());
    // The failure reached the program's error log.
    EXPECT_TRUE(QFileInfo::exists(Base + u"/logs/QvErrors.log"_s));

    // A good run raises the counter.
    Task.Destination = Dest;
    Start.StartBtnClick();
    EXPECT_EQ(Start.LastResult, brOK);
    EXPECT_EQ(StoredKey(TaskFile, u"BackupCount"_s), u"2"_s);
    EXPECT_EQ(Task.BackupCount, 2);
}

TEST_F(DirectStartTest, AnActionAfterTheRunSavesAChangedTaskFirst)
{
    SavedTask(1);
    Task.TaskNote = u"changed in the editor"_s;
    Editor.EditStatus = esChanged;
    Finals = {fnShutdown};
    Start.StartBtnClick();
    EXPECT_EQ(Start.LastResult, brShutdown);
    EXPECT_EQ(Host.Actions, std::vector<TBuResult> {brShutdown});
    EXPECT_EQ(Editor.EditStatus, esSaved);
    EXPECT_EQ(StoredKey(TaskFile, u"BackupCount"_s), u"2"_s);
}

TEST_F(DirectStartTest, ATaskOfAnAlternatingScheduleIsNotStarted)
{
    SavedTask(1);
    Host.Alternating = true;
    Start.StartBtnClick();
    EXPECT_EQ(Host.ScheduleAsked, QStringList {TaskFile});
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_EQ(Prompts.Messages[0].Type, mdtError);
    EXPECT_TRUE(Prompts.Messages[0].Msg.startsWith(
        u"This backup task is in use as automatic task for alternating schedules!"_s));
    EXPECT_EQ(Host.Runs, 0);
    // A stop before the questions leaves the error count alone.
    EXPECT_TRUE(Host.ErrorCounts.empty());
}

TEST_F(DirectStartTest, ATaskFileIsLoadedIntoTheEditorAndRun)
{
    SavedTask(2);
    NewTask(1);
    Start.StartDirectBackup(QPoint(5, 6), TaskFile);
    EXPECT_EQ(Task.ActTaskName, TaskFile);
    EXPECT_EQ(Task.DestMode, 2);
    EXPECT_EQ(Start.LastResult, brOK) << Str(Lines(LogFile).join(u'\n'));
    EXPECT_EQ(test::Tree(Dest), (QStringList {u"a.txt"_s, u"c.txt"_s, u"sub/b.txt"_s}));

    // A file that cannot be read ends the start there.
    Host.ErrorCounts.clear();
    Start.StartDirectBackup(QPoint(5, 6), Base + u"/tasks/missing.buj"_s);
    EXPECT_EQ(Host.Runs, 1);
    EXPECT_TRUE(Host.ErrorCounts.empty());
}

TEST_F(DirectStartTest, TheWindowActiveBeforeTheRunComesBackOnlyBehindTheStatus)
{
    for (const TStatusStyle style : {ssDefault, ssNormal, ssOnTop, ssBehind}) {
        SCOPED_TRACE(int(style));
        SavedTask(1);
        View.Calls.clear();
        Host.Style = style;
        Start.StartBtnClick();
        ASSERT_EQ(Start.LastResult, brOK);
        EXPECT_EQ(View.Calls.first(), u"remember"_s);
        EXPECT_EQ(View.Calls.contains(u"raise"_s), style == ssBehind);
    }
}

TEST_F(DirectStartTest, SnapshotStatusReachesTheDisplayOnlyOnTheMainThread)
{
    SavedTask(1);
    Task.UseVss = true;
    TThreadReportingSnapshots snapshots(Progress);
    Start.Snapshots = &snapshots;
    Start.StartBtnClick();
    EXPECT_EQ(snapshots.BeforeEvents, u"before"_s);
    EXPECT_EQ(snapshots.AfterEvents, u"Snapshot set ready"_s);
    // After the start nothing is left to reach a display that has gone.
    Start.ShowVssStatus(u"late"_s);
    Progress.SetPrompt(u"idle"_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(Progress.Values().Hinweis, u"idle"_s);
}

} // namespace
} // namespace qv
