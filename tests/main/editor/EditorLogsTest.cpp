// The editor's log commands over real log files in a scratch log folder: showing the current
// log or another, the question for a missing one, "No log available!", deleting (also where the
// user may not, and a log a run writes into), "Show log" with logging off.

#include "editor/EditorLogs.h"

#include "base/BuConsts.h"
#include "base/LogNames.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "editor/BackupEditor.h"
#include "platform/RegularFile.h"
#include "task/TaskData.h"

#include "EditorDoubles.h"
#include "RunFolders.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <optional>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

class TRecordingLogDialogs : public TEditorLogDialogs
{
public:
    struct TShown
    {
        QString File;
        bool AllowEdit = false;
        bool Modal = false;
    };
    void ShowLogText(const QString& fileName, bool allowEdit, bool modal) override
    {
        Calls << u"show"_s;
        Shown.push_back({fileName, allowEdit, modal});
    }
    void CloseLogView() override { Calls << u"close"_s; }
    bool OpenLogFile(const TOpenLogRequest& request, QString& fileName) override
    {
        Calls << u"open"_s;
        Requests.push_back(request);
        if (!OpenAnswer)
            return false;
        fileName = *OpenAnswer;
        return true;
    }
    bool EditLogSettings(QPoint pos, TLogKind kind, int& logMode, QString& logName) override
    {
        Calls << u"settings"_s;
        SettingsPos = pos;
        SettingsKind = kind;
        ModeOffered = logMode;
        if (!SettingsAnswer)
            return false;
        logMode = SettingsAnswer->first;
        logName = SettingsAnswer->second;
        return true;
    }

    QStringList Calls;
    std::vector<TShown> Shown;
    std::vector<TOpenLogRequest> Requests;
    std::optional<QString> OpenAnswer;
    std::optional<std::pair<int, QString>> SettingsAnswer;
    QPoint SettingsPos;
    TLogKind SettingsKind = lkVerify;
    int ModeOffered = -1;
};

class TFixedLogsView : public TEditorLogsView
{
public:
    QPoint LogDialogPos() const override { return {700, 20}; }
    QPoint DeletePromptPos() const override { return {350, 150}; }
};

class EditorLogsTest : public ::testing::Test
{
protected:
    EditorLogsTest()
        : FEditor(FTask, FView)
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Base = FDir.path();
        Folders = std::make_unique<test::TRunFolders>(Base);
        Logs().SetView(&FLogsView);
        Logs().SetDialogs(&Dialogs);
        FEditor.ChangeEditStatus(esSaved);
    }
    void TearDown() override { Folders.reset(); }

    TEditorLogs& Logs() { return FEditor.Logs(); }
    // A log with a line in the log folder.
    QString Log(const QString& name)
    {
        const QString path = Base + u"/logs/"_s + name;
        test::WriteFile(path, "Quillon - a run\n");
        return path;
    }
    QString DefaultLog() const { return ProgramLogName; }
    QStringList ShownFiles() const
    {
        QStringList r;
        for (const auto& s : Dialogs.Shown)
            r << s.File;
        return r;
    }

    QTemporaryDir FDir;
    QString Base;
    std::unique_ptr<test::TRunFolders> Folders;
    TTaskData FTask;
    test::TRecordingEditorView FView;
    TBackupEditor FEditor;
    TFixedLogsView FLogsView;
    TRecordingLogDialogs Dialogs;
    test::TScriptedPromptService Prompts;
};

// --- showing

TEST_F(EditorLogsTest, ShowProtShowsExistingLogsOnlyAndClosesTheViewerFirst)
{
    const QString log = Log(u"task.log"_s);
    EXPECT_TRUE(Logs().ShowProt(log, true));
    EXPECT_EQ(Dialogs.Calls, (QStringList {u"close"_s, u"show"_s}));
    ASSERT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_EQ(Dialogs.Shown[0].File, log);
    EXPECT_TRUE(Dialogs.Shown[0].AllowEdit);
    // Beside a visible editor the viewer does not wait.
    EXPECT_FALSE(Dialogs.Shown[0].Modal);

    // An empty name is the default log; behind a hidden editor the viewer is modal.
    FView.Visible = false;
    EXPECT_FALSE(Logs().ShowProt(QString(), false)) << "no default log yet";
    Log(QFileInfo(DefaultLog()).fileName());
    EXPECT_TRUE(Logs().ShowProt(QString(), false));
    ASSERT_EQ(Dialogs.Shown.size(), 2u);
    EXPECT_EQ(Dialogs.Shown[1].File, DefaultLog());
    EXPECT_FALSE(Dialogs.Shown[1].AllowEdit);
    EXPECT_TRUE(Dialogs.Shown[1].Modal);

    EXPECT_FALSE(Logs().ShowProt(Base + u"/logs/gone.log"_s, true));
    EXPECT_EQ(Dialogs.Shown.size(), 2u);
    EXPECT_TRUE(Prompts.Asked.isEmpty()) << Str(Prompts.Asked.join(u'|'));
}

// A missing current log: the choice of another file (the open dialog in the log's folder or
// the log folder) or of the default log.
TEST_F(EditorLogsTest, MissingLogIsAnsweredBySelectOrDefault)
{
    const QString other = Log(u"other.log"_s);
    Log(QFileInfo(DefaultLog()).fileName());
    QDir().mkpath(Base + u"/elsewhere"_s);
    struct TCase
    {
        const char* Name;
        QString LastLog;
        int Choice;
        std::optional<QString> Opened; // the open dialog's answer
        QString OpenFolder; // where the open dialog starts; empty: not opened
        QString Shown; // empty: nothing shown
    } cases[] = {
        {"Select in the log's folder", Base + u"/elsewhere/gone.log"_s, 0, other,
         Base + u"/elsewhere/"_s, other},
        {"Select, folder missing", Base + u"/nowhere/gone.log"_s, 0, other, GetLogDir(), other},
        {"Select, no name at all", QString(), 0, other, GetLogDir(), other},
        {"Select cancelled", Base + u"/elsewhere/gone.log"_s, 0, std::nullopt,
         Base + u"/elsewhere/"_s, QString()},
        {"Default", Base + u"/elsewhere/gone.log"_s, 1, std::nullopt, QString(), DefaultLog()},
        {"question closed", Base + u"/elsewhere/gone.log"_s, -1, std::nullopt, QString(),
         QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Dialogs = TRecordingLogDialogs();
        Dialogs.OpenAnswer = c.Opened;
        Prompts.Choices.clear();
        Prompts.Messages.clear();
        Prompts.ChoiceAnswers = {c.Choice};
        FTask.LastLogFile = c.LastLog;
        Logs().ActMode = 1;
        Logs().ProtView(false, true);

        ASSERT_EQ(Prompts.Choices.size(), 1u);
        const TChoiceRequest& q = Prompts.Choices[0];
        EXPECT_EQ(q.Title, u"Show log"_s);
        EXPECT_EQ(q.Caption,
                  u"Log file not found: \r\n"_s + c.LastLog + u"\r\nShow other log file?"_s);
        EXPECT_EQ(q.Type, mtError);
        EXPECT_EQ(q.Buttons, (QStringList {u"Select"_s, u"Default"_s}));
        if (c.OpenFolder.isEmpty()) {
            EXPECT_TRUE(Dialogs.Requests.empty());
        } else {
            ASSERT_EQ(Dialogs.Requests.size(), 1u);
            EXPECT_EQ(Dialogs.Requests[0].Title, u"Load log"_s);
            EXPECT_EQ(Dialogs.Requests[0].Folder, c.OpenFolder);
            EXPECT_EQ(Dialogs.Requests[0].DefaultExt, u"log"_s);
            EXPECT_EQ(Dialogs.Requests[0].Filter, u"Log files|*.log|all|*.*"_s);
        }
        EXPECT_EQ(ShownFiles(), c.Shown.isEmpty() ? QStringList() : QStringList {c.Shown});
        if (!c.Shown.isEmpty()) {
            EXPECT_TRUE(Dialogs.Shown[0].AllowEdit);
        }
        EXPECT_TRUE(Prompts.Messages.empty());
        // The choice is for this showing: the task's log stays what it was.
        EXPECT_EQ(FTask.LastLogFile, c.LastLog);
    }
}

// After a run without log (ActMode 0) there is nothing to show, even where an older log of the
// task lies under the name; a run that wrote its log has it shown, without the delete button.
TEST_F(EditorLogsTest, NoLogAvailableAfterARunWithoutLog)
{
    FTask.LastLogFile = Log(u"task.log"_s);
    Logs().ActMode = 0;
    Logs().ProtView(true, false);
    EXPECT_TRUE(Dialogs.Shown.empty());
    EXPECT_TRUE(Prompts.Choices.empty());
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_EQ(Prompts.Messages[0].Msg, u"No log available!"_s);
    EXPECT_EQ(Prompts.Messages[0].Type, mdtInformation);
    EXPECT_EQ(Prompts.Messages[0].Delay, 0);

    // Without the check the log is shown whatever the last run did.
    Prompts.Messages.clear();
    Logs().ProtView(false, false);
    EXPECT_EQ(ShownFiles(), QStringList {FTask.LastLogFile});
    EXPECT_TRUE(Prompts.Messages.empty());

    Dialogs.Shown.clear();
    Logs().ActMode = 3;
    Logs().ProtView(true, false);
    ASSERT_EQ(ShownFiles(), QStringList {FTask.LastLogFile});
    EXPECT_FALSE(Dialogs.Shown[0].AllowEdit);

    // The default log chosen for a missing one that is missing too.
    Dialogs.Shown.clear();
    FTask.LastLogFile = Base + u"/logs/gone.log"_s;
    Prompts.ChoiceAnswers = {1};
    Logs().ProtView(true, false);
    EXPECT_TRUE(Dialogs.Shown.empty());
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_EQ(Prompts.Messages[0].Msg, u"No log available!"_s);
}

TEST_F(EditorLogsTest, ShowOtherOpensInTheLogFolder)
{
    const QString other = Log(u"other.log"_s);
    Logs().ViewLogFileItemClick();
    ASSERT_EQ(Dialogs.Requests.size(), 1u);
    EXPECT_EQ(Dialogs.Requests[0].Folder, GetLogDir());
    EXPECT_TRUE(Dialogs.Shown.empty()) << "cancelled";

    Dialogs.OpenAnswer = other;
    Logs().ViewLogFileItemClick();
    ASSERT_EQ(ShownFiles(), QStringList {other});
    EXPECT_TRUE(Dialogs.Shown[0].AllowEdit);

    // A chosen file that went meanwhile shows nothing.
    Dialogs.Shown.clear();
    Dialogs.OpenAnswer = Base + u"/logs/gone.log"_s;
    Logs().ViewLogFileItemClick();
    EXPECT_TRUE(Dialogs.Shown.empty());
}

TEST_F(EditorLogsTest, LogPanelAndMenuItemShowTheLogSettings)
{
    Logs().laTaskLogClick();
    Logs().pmiLogfileItemClick();
    EXPECT_EQ(FView.Calls, (QStringList {u"main 2"_s, u"main 2"_s}));
    EXPECT_EQ(FView.MainPage, epOptions);
}

// --- deleting

TEST_F(EditorLogsTest, DeleteAsksAndResetsTheCurrentLog)
{
    struct TCase
    {
        const char* Name;
        bool TaskLog; // the task's log exists
        bool DefaultLog; // the default log exists
        int Answer;
        bool TaskLogGoes, DefaultLogGoes;
        bool Error; // "No log available!"
        bool LastIsDefault; // else empty or unchanged
    } cases[] = {
        {"task log, Yes", true, true, mrYes, true, false, false, true},
        {"task log, Yes, no default", true, false, mrYes, true, false, false, false},
        {"task log, No", true, true, mrNo, false, false, false, false},
        {"only the default", false, true, mrYes, false, true, false, false},
        {"none", false, false, mrYes, false, false, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString taskLog = Base + u"/logs/task.log"_s;
        QFile::remove(taskLog);
        QFile::remove(DefaultLog());
        if (c.TaskLog)
            Log(u"task.log"_s);
        if (c.DefaultLog)
            Log(QFileInfo(DefaultLog()).fileName());
        FTask.LastLogFile = taskLog;
        Prompts.Messages.clear();
        Prompts.Answers = {c.Answer};
        Logs().ProtDelClick();

        ASSERT_EQ(Prompts.Messages.size(), 1u);
        const TMessageRequest& m = Prompts.Messages[0];
        EXPECT_EQ(m.Pos, QPoint(350, 150));
        if (c.Error) {
            EXPECT_EQ(m.Msg, u"No log available!"_s);
            EXPECT_EQ(m.Type, mdtError);
            EXPECT_EQ(FTask.LastLogFile, taskLog);
            continue;
        }
        EXPECT_EQ(m.Msg,
                  SafeFormat(u"Delete log file \"%s\"?"_s,
                             {c.TaskLog ? u"task.log"_s : QFileInfo(DefaultLog()).fileName()}));
        EXPECT_EQ(m.DefaultButton, mbYes);
        EXPECT_EQ(QFileInfo::exists(taskLog), c.TaskLog && !c.TaskLogGoes);
        EXPECT_EQ(QFileInfo::exists(DefaultLog()), c.DefaultLog && !c.DefaultLogGoes);
        if (c.Answer != mrYes)
            EXPECT_EQ(FTask.LastLogFile, taskLog);
        else
            EXPECT_EQ(FTask.LastLogFile, c.LastIsDefault ? DefaultLog() : QString());
    }
}

// A log that cannot be deleted is told with the system's reason and stays the current log: the
// user may not write in its folder, or a run writes into it.
TEST_F(EditorLogsTest, DeleteFailureIsReportedAndKeepsTheLog)
{
    if (test::RanAsNobody())
        return;
    const QString locked = Log(u"running.log"_s);
    const QString folder = Base + u"/kept"_s;
    const QString kept = folder + u"/task.log"_s;
    test::WriteFile(kept, "a run\n");
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    if (::geteuid() == 0) {
        // Root deletes there anyway; the case is the ordinary user's, run as nobody.
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        return;
    }

    FTask.LastLogFile = kept;
    Prompts.Answers = {mrYes};
    Logs().ProtDelClick();
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_EQ(FTask.LastLogFile, kept);
    ASSERT_EQ(Prompts.Messages.size(), 2u);
    const TMessageRequest& m = Prompts.Messages[1];
    EXPECT_EQ(m.Type, mdtError);
    EXPECT_EQ(m.Pos, QPoint(350, 150));
    EXPECT_TRUE(m.Msg.contains(kept)) << Str(m.Msg);
    EXPECT_TRUE(m.Msg.contains(u"ermission denied"_s) || m.Msg.contains(u"ccess"_s)) << Str(m.Msg);

    quint32 code = 0;
    const int fd = OpenLockedAppendFile(locked, code);
    ASSERT_GE(fd, 0) << code;
    FTask.LastLogFile = locked;
    Prompts.Messages.clear();
    Prompts.Answers = {mrYes};
    Logs().ProtDelClick();
    ::close(fd);
    EXPECT_TRUE(QFileInfo::exists(locked));
    EXPECT_EQ(FTask.LastLogFile, locked);
    ASSERT_EQ(Prompts.Messages.size(), 2u);
    EXPECT_EQ(Prompts.Messages[1].Msg,
              SafeFormat(u"The log file \"%s\" is in use by a running task and was not deleted."_s,
                         {locked}));
}

// --- "Show log" with logging off

TEST_F(EditorLogsTest, ShowLogWithLoggingOffOffersTheSettings)
{
    const QString taskLog = Log(u"task.log"_s);
    Log(QFileInfo(DefaultLog()).fileName());
    struct TCase
    {
        const char* Name;
        int Mode; // TaskProtMode before
        bool Ftp;
        int Answer; // the question, when asked
        std::optional<std::pair<int, QString>> Dialog; // the log dialog's answer
        int ModeAfter;
        QString NameAfter;
        bool Changed;
        bool Asked;
    } cases[] = {
        {"logging on", 2 | 4, false, mrYes, std::nullopt, 2 | 4, u"mine.log"_s, false, false},
        {"No", 0x80, false, mrNo, std::nullopt, 0x80, u"mine.log"_s, false, true},
        {"Yes, cancelled", 0x80, false, mrYes, std::nullopt, 0x80, u"mine.log"_s, false, true},
        {"Yes, confirmed", 0x80, true, mrYes, std::pair {0x80 | 2, u"new.log"_s}, 0x82,
         u"new.log"_s, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Dialogs = TRecordingLogDialogs();
        Dialogs.SettingsAnswer = c.Dialog;
        FEditor.ChangeEditStatus(esSaved);
        FTask.TaskProtMode = c.Mode;
        FTask.TaskLogName = u"mine.log"_s;
        FTask.BuFtp = c.Ftp;
        FTask.LoadedTaskName.clear();
        FTask.LastLogFile = taskLog;
        Prompts.Messages.clear();
        Prompts.Answers = {c.Answer};
        // The log-settings page is not shown.
        FView.MainPage = epDirectories;
        Logs().ProtViewClick();

        EXPECT_EQ(FTask.TaskProtMode, c.ModeAfter);
        EXPECT_EQ(FTask.TaskLogName, c.NameAfter);
        EXPECT_EQ(FEditor.EditStatus, c.Changed ? esChanged : esSaved);
        EXPECT_EQ(FView.SaveEnabled, c.Changed);
        if (c.Asked) {
            ASSERT_FALSE(Prompts.Messages.empty());
            EXPECT_EQ(Prompts.Messages[0].Msg,
                      u"Logging is disabled for opened task!\r\nChange settings?"_s);
            EXPECT_EQ(Prompts.Messages[0].Type, mdtConfirm);
            EXPECT_EQ(Prompts.Messages[0].DefaultButton, mbYes);
        } else {
            EXPECT_TRUE(Prompts.Messages.empty());
        }
        const bool dialog = c.Asked && c.Answer == mrYes;
        EXPECT_EQ(Dialogs.Calls.contains(u"settings"_s), dialog);
        if (dialog) {
            // The dialog opens on "Short" with the other options kept.
            EXPECT_EQ(Dialogs.ModeOffered, 0x81);
            EXPECT_EQ(Dialogs.SettingsPos, QPoint(700, 20));
            EXPECT_EQ(Dialogs.SettingsKind, c.Ftp ? lkFtpBackup : lkBackup);
        }
        // Confirmed: the current log is the task's (a task never saved: the default log).
        EXPECT_EQ(ShownFiles(), QStringList {c.Changed ? DefaultLog() : taskLog});
        ASSERT_EQ(Dialogs.Shown.size(), 1u);
        EXPECT_TRUE(Dialogs.Shown[0].AllowEdit);
    }
}

} // namespace
} // namespace qv
