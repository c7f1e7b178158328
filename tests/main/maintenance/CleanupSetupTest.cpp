// The cleanup dialog's logic over a recording view, scripted dialogs and recording runs: the
// presentation by the object deleted, the location kinds, the type list, the empty-folder and
// security-copy rules, the drive identifier, the save question, task files loaded and saved
// through the dialog, the snapshot put back on closing, the openings, the interactive start and
// the scheduled-task button.
#include "maintenance/CleanupSetup.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "base/InitProg.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "maintenance/CleanupSettings.h"
#include "restore/RestoreSetup.h"
#include "services/ExtFtp.h"
#include "shell/MainProgram.h"
#include "shell/ToolTasks.h"

#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

// Takes what the dialog pushes to its view and keeps the latest of it, so a test reads the outcome
// of a click from Caption, Display, Controls and SaveEnabled. A push replaces the one before; a
// check therefore has to follow the call it is about before the next call.
class TRecordingView : public TCleanupView
{
public:
    // What IsShown reports. With false the dialog behaves as hidden: click handlers such as
    // FtpClick and AgeRadioClick leave the task alone, and SetFtpDest(true) takes the FTP kind
    // without opening its settings.
    bool Visible = true;
    bool SaveEnabled = false;
    QString Caption;
    TCleanupOptions Shown;
    TCleanupDisplay Display;
    TCleanupControls Controls;
    // Counts the modal showings, so a test can tell an opening that showed the window (1) from a
    // refused one (0).
    int Modal = 0;
    // Plays the user's part while the window is open: ShowModal runs it and returns right after.
    // Without it an opening comes back at once, as if the window had been shown and left.
    std::function<void()> WhileModal;

    void ShowOptions(const TCleanupOptions& options, const TCleanupDisplay& display) override
    {
        Shown = options;
        Display = display;
    }
    void ApplyControls(const TCleanupControls& controls) override { Controls = controls; }
    void SetCaption(const QString& caption) override { Caption = caption; }
    void SetSaveEnabled(bool enabled) override { SaveEnabled = enabled; }
    bool IsShown() const override { return Visible; }
    // Gives each corner its own x (its enum value times 10) at a fixed y of 500, so a position
    // worked out from a corner also tells which corner was asked for. The type picker, for
    // example, is expected at x + 100 and 400, which is 100 to the right of and 100 above the
    // corner.
    QPoint Corner(TCleanupCorner corner) const override { return {int(corner) * 10, 500}; }
    void ShowModal() override
    {
        ++Modal;
        if (WhileModal)
            WhileModal();
    }
};

// Answers every dialog from its own script (an empty script cancels) and keeps what it was
// asked.
class TScriptedDialogs : public TRestoreDialogs
{
public:
    QStringList Calls;
    // Taken from the front, one per dialog that ends in File(). A queued string is both the OK and
    // the value; there is no separate confirmation in Confirm for these dialogs.
    std::deque<QString> Files; // answers of the folder, open and save dialogs, text input
    std::deque<bool> Confirm; // answers of the other dialogs
    // The folder the picker was asked to start in, not the one it answered with.
    QString LastDir;
    TFtpParams FtpAnswer;
    TMailMode MailAnswer = mmAlways;
    TTextFilter FilterAnswer {true, true};

    // A refusal leaves ftpPar untouched. An acceptance replaces the whole structure, so fields the
    // test did not set in FtpAnswer overwrite those of the task too.
    bool EditFtpSettings(TFtpParams& ftpPar) override
    {
        Calls << u"ftp"_s;
        if (!Next())
            return false;
        ftpPar = FtpAnswer;
        return true;
    }
    bool SelectZipFile(const QString&, const QString&, QString&) override { return false; }
    bool BrowseDirectory(const QString& title, const QString&, QString& dir) override
    {
        Calls << u"dir:"_s + title;
        // Has to come before File(), which overwrites dir with the scripted answer.
        LastDir = dir;
        return File(dir);
    }
    bool OpenTaskFile(const QString& title, const QString&, QString& fileName) override
    {
        Calls << u"open:"_s + title;
        return File(fileName);
    }
    bool SaveTaskFile(const QString& title, const QString&, QString& fileName) override
    {
        Calls << u"save:"_s + title;
        return File(fileName);
    }
    bool EditAccount(const QString& title, const QString& hint, QString&, QString&) override
    {
        Calls << u"account:"_s + title + u':' + hint;
        return Next();
    }
    bool EditTextFilter(const QString& title, const QString& desc, TTextFilter& filter) override
    {
        Calls << u"filter:"_s + title + u':' + desc;
        if (!Next())
            return false;
        // The filter is replaced as a whole by FilterAnswer, so a test sets mode and text there
        // before it queues the confirmation.
        filter.Assign(FilterAnswer);
        return true;
    }
    bool EditRestBakSettings(const QString& title, TSecSettings&, TSecSettings&,
                             const QString&) override
    {
        Calls << u"restbak:"_s + title;
        return Next();
    }
    bool EditTimeTolerance(QPoint, int&, bool&) override { return false; }
    bool EditLogSettings(QPoint, int&, QString&) override
    {
        Calls << u"logsettings"_s;
        return Next();
    }
    bool EditLogMode(QPoint, int&) override
    {
        Calls << u"logmode"_s;
        return Next();
    }
    bool EditMailSettings(const QString& caption, TMailData&, TMailMode& mode) override
    {
        Calls << u"mail:"_s + caption;
        if (!Next())
            return false;
        // Hands back the mode alone; the mail data stays as the caller passed it.
        mode = MailAnswer;
        return true;
    }
    bool NewPassword(const QString&, QString&, int) override { return false; }
    bool EnterText(QPoint, const QString& title, const QString&, QString& text) override
    {
        // Notes the text before File() replaces it, so the entry shows what the dialog proposed,
        // such as "text:Drive identifier:Drive-?".
        Calls << u"text:"_s + title + u':' + text;
        return File(text);
    }

private:
    // Uses up one answer per call. An unused answer stays queued and would be taken by a later
    // dialog of the same test, so a test queues exactly as many as it expects dialogs.
    bool Next()
    {
        if (Confirm.empty())
            return false;
        const bool answer = Confirm.front();
        Confirm.pop_front();
        return answer;
    }
    // On an empty script value keeps what the caller put in and the result is false, which is how
    // a cancelled picker looks to the dialog.
    bool File(QString& value)
    {
        if (Files.empty())
            return false;
        value = Files.front();
        Files.pop_front();
        return true;
    }
};

// Plays the type picker and the security-copy dialog. Unlike the queues of TScriptedDialogs, the
// answers here are not used up: they hold for further calls until the test sets others.
class TScriptedCleanupDialogs : public TCleanupDialogs
{
public:
    QStringList Calls;
    // The types the picker answers with; unset: cancelled.
    std::optional<QStringList> Types;
    // The list the picker was opened with, copied before the answer replaces it.
    QStringList Offered;
    QStringList Defaults;
    QPoint Pos;
    bool BakAnswer = false;
    QString BakSuffix; // the file suffix the security-copy dialog sets

    bool EditTypeList(QPoint pos, QStringList& types, const QStringList& defaults) override
    {
        Calls << u"types"_s;
        Pos = pos;
        Offered = types;
        Defaults = defaults;
        if (!Types)
            return false;
        types = *Types;
        return true;
    }
    bool EditCleanupBakSettings(const QString& title, TSecSettings& bakSec, TSecSettings&,
                                const QString& buTask) override
    {
        // Notes the bare file name, because the folder is a temporary one whose path differs from
        // run to run.
        Calls << u"bak:"_s + title + u':' + QFileInfo(buTask).fileName();
        if (!BakAnswer)
            return false;
        // Sets the suffix and the selection but not the date separator that goes with the suffix.
        // That one is left to the caller, and the test on this dialog looks at it afterwards.
        bakSec.FileSuffix = BakSuffix;
        bakSec.Selection = {ssFiles};
        return true;
    }
};

// Replaces the actual cleaning and the FTP connection, so a start deletes nothing and needs no
// server. Result, SetsExit and Missing together script how a run ends, and Calls shows which kind
// of run was started and with which switches.
class TRecordingRuns : public TCleanupRuns
{
public:
    QStringList Calls;
    TBuResult Result = brOK;
    int SetsExit = -1; // the exit status the run sets, -1: none
    // The folder a local run reports as not found; empty means none is reported.
    QString Missing;
    bool Connects = true;
    // Not owned. The fixture points it at its own host; while it is null, SetsExit has no effect.
    TRestoreHost* Host = nullptr;

    TBuResult RunLocalCleanup(TCleanupEngine& engine, TRestoreHost&, bool Prompt, bool Quiet,
                              int Wait, QString& missing) override
    {
        // The entry reads "local <folder> <Prompt> <Quiet> <Wait>" with the two flags as 1 or 0,
        // so an interactive start gives "local <folder> 1 0 <wait>".
        Calls << u"local %1 %2 %3 %4"_s.arg(engine.Options().Dir).arg(Prompt).arg(Quiet).arg(Wait);
        missing = Missing;
        Answer();
        return Result;
    }
    TBuResult RunFtpCleanup(TCleanupEngine& engine, TRestoreHost&, bool Prompt, bool Quiet,
                            int Wait) override
    {
        Calls << u"ftp %1 %2 %3"_s.arg(Prompt).arg(Quiet).arg(Wait);
        // The client has to be handed to the engine before the run begins. Checking it here covers
        // each FTP run a test starts.
        EXPECT_NE(engine.FTP, nullptr);
        Answer();
        return Result;
    }
    bool ConnectFtp(const TFtpParams&, std::unique_ptr<TExtFtp>& ftp) override
    {
        Calls << u"connect"_s;
        // A client that never went on line stands for the connected one.
        if (Connects)
            ftp = std::make_unique<TExtFtp>();
        // On a failed connection ftp is left as it came in.
        return Connects;
    }

private:
    // Called before the run returns, so the caller finds the exit status already set when it looks
    // at the result. With SetsExit at -1 the host keeps the status it had, and the final one is
    // then up to the caller.
    void Answer()
    {
        if (SetsExit >= 0 && Host)
            Host->SetExitCode(SetsExit);
    }
};

// Keeps the exit status and a journal of the calls in their order. Tests read the journal both for
// what must be there, such as "awake" as the first entry of a start, and for what must not, such
// as a "history" entry.
class TRecordingHost : public TRestoreHost
{
public:
    int Code = -1;
    QStringList Calls;
    // Whether a scheduler is there. A change reaches the scheduled-task button at the next Refresh
    // of the dialog.
    bool Scheduler = false;

    int ExitCode() const override { return Code; }
    void SetExitCode(int code) override { Code = code; }
    void KeepAwake(bool on) override { Calls << (on ? u"awake"_s : u"asleep"_s); }
    void PerformAction(TBuResult result) override
    {
        Calls << u"action "_s + QString::number(int(result));
    }
    void CloseLogViewer() override { Calls << u"close viewer"_s; }
    void ShowLog(const QString& logName) override { Calls << u"log "_s + logName; }
    bool SchedulerAvailable() const override { return Scheduler; }
    void TaskFileUsed(TMainPage kind, const QString& fileName) override
    {
        Calls << u"history "_s + QString::number(int(kind)) + u' ' + QFileInfo(fileName).fileName();
    }
};

// Accepts every timer and notes its index, its action and the bare name of its task file. An empty
// Calls therefore means that no timer was asked for.
class TRecordingScheduler : public TToolScheduler
{
public:
    QStringList Calls;
    bool NewTimer(QPoint, int index, TQvAction action, const QString&,
                  const QString& taskFile) override
    {
        Calls << u"%1 %2 %3"_s.arg(index).arg(int(action)).arg(QFileInfo(taskFile).fileName());
        return true;
    }
};

class CleanupSetupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal check: if the temporary folder could not be made, the test body is not run.
        ASSERT_TRUE(Dir.isValid());
        QDir().mkpath(Path(u"backup/sub"_s));
        QDir().mkpath(Path(u"sync"_s));
        // A folder with the name of a task file. Writing a task to it or reading one from it
        // fails, which gives the tests a save error and an unreadable task without touching file
        // permissions.
        QDir().mkpath(Path(u"adir.cuj"_s));
        Runs.Host = &Host;
        Setup.SetView(&View);
        Setup.SetDialogs(&Dialogs);
        Setup.SetCleanupDialogs(&CleanDialogs);
        Setup.SetRuns(&Runs);
        Setup.SetHost(&Host);
        Setup.SetScheduler(&Scheduler);
        Setup.Options().Dir = Path(u"backup"_s);
        // The types test overwrites this global list, and TearDown puts it back even when that
        // test fails.
        SavedNoCompress = ProgramSettings.CopySettings.NoCompress;
    }
    void TearDown() override
    {
        ProgramSettings.CopySettings.NoCompress = SavedNoCompress;
        Setup.SetView(nullptr);
        Setup.SetDialogs(nullptr);
        Setup.SetCleanupDialogs(nullptr);
        Setup.SetRuns(nullptr);
        Setup.SetHost(nullptr);
        Setup.SetScheduler(nullptr);
    }

    QString Path(const QString& name) const { return Dir.path() + u'/' + name; }

    // A task file written by the program's writer.
    QString WriteTask(const QString& name, const std::function<void(TCleanupOptions&)>& change)
    {
        // Starts from default options with an existing folder, so change has to set just what the
        // test is about. A null change is allowed and gives a plain task.
        TCleanupOptions o;
        o.Dir = Path(u"backup"_s);
        if (change)
            change(o);
        QString error;
        const QString file = Path(name);
        // A failed write is reported here, but the name is still returned and the test goes on
        // with a file that may not exist.
        EXPECT_TRUE(WriteCleanupTaskFile(file, o, error)) << error.toStdString();
        return file;
    }

    QTemporaryDir Dir;
    // Not handed over in SetUp like the others. It answers the message boxes from Answers and
    // keeps them in Messages and Asked.
    test::TScriptedPromptService Prompts;
    TRecordingView View;
    TScriptedDialogs Dialogs;
    TScriptedCleanupDialogs CleanDialogs;
    TRecordingRuns Runs;
    TRecordingHost Host;
    TRecordingScheduler Scheduler;
    TCleanupSetup Setup;
    QString SavedNoCompress;
};

// --- the presentation by the object deleted

TEST_F(CleanupSetupTest, ObjectKindPresentationTable)
{
    const QString files = u"Show and delete\r\nselected files"_s;
    const QString dirs = u"Show and delete\r\nselected directories"_s;
    const QString excludeHint
        = u"Settings to exclude security copies created at backup and/or synchronization"_s;
    const QString selectHint
        = u"Settings to select security copies created at backup and/or synchronization"_s;
    // Subject, Ftp and SecAge are the input of a row, the rest is what the dialog must show or
    // store. SecAgeAfter and AgeAfter are about the options themselves: files uncheck the
    // security-copy age, root directories leave it alone, and security copies with it checked
    // force the age mode to 0.
    const struct
    {
        const char* Name;
        int Subject;
        bool Ftp;
        bool SecAge;
        // What follows.
        QString TimeSlot, Filter, Start, BakCaption, BakHint;
        bool Types, Options, BakFiles, TimeSlotShown, EmptyDirs;
        TCleanupOptionsPage Page;
        bool SecAgeAfter;
        int AgeAfter;
    } cases[] = {
        {"root directories", coDirs, false, true, u"Age of root directories"_s,
         u"Filter for directories"_s, dirs, u"Preserve security copies"_s, excludeHint, false,
         false, false, true, false, cpSync, true, 3},
        {"root directories on FTP", coDirs, true, false, u"Age of root directories"_s,
         u"Filter for directories"_s, dirs, u"Preserve security copies"_s, excludeHint, false,
         false, false, true, false, cpSync, false, 3},
        {"files", coFiles, false, false, u"Age of files"_s, u"Filter for filenames"_s, files,
         u"Preserve security copies"_s, excludeHint, true, true, true, true, true, cpSync, false,
         3},
        {"files unchecks the security-copy age", coFiles, false, true, u"Age of files"_s,
         u"Filter for filenames"_s, files, u"Preserve security copies"_s, excludeHint, true, true,
         true, true, true, cpSync, false, 3},
        {"files on FTP keep no security copies", coFiles, true, false, u"Age of files"_s,
         u"Filter for filenames"_s, files, u"Preserve security copies"_s, excludeHint, true, true,
         false, true, true, cpSync, false, 3},
        {"security copies", coBakFiles, false, false, u"Age of files"_s, u"Filter for filenames"_s,
         files, u"Delete security copies"_s, selectHint, true, true, true, true, true, cpSecOptions,
         false, 3},
        {"security copies by their dates: all ages", coBakFiles, false, true, u"Age of files"_s,
         u"Filter for filenames"_s, files, u"Delete security copies"_s, selectHint, true, true,
         true, false, true, cpSecOptions, true, 0},
        {"security copies on FTP", coBakFiles, true, true, u"Age of files"_s,
         u"Filter for filenames"_s, files, u"Delete security copies"_s, selectHint, true, true,
         true, false, true, cpSecOptions, true, 0},
    };
    View.Visible = false; // the FTP kind is taken without its dialog
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Setup.Options().Subject = c.Subject;
        Setup.Options().SecAge = c.SecAge;
        // A value other than 0, so that "all ages" forced by the dialog can be told from an age
        // mode left alone: the rows expect 0 where it is forced and 3 elsewhere.
        Setup.Options().AgeMode = 3;
        Setup.SetFtpDest(c.Ftp);
        // Set after the location, so that a change of status found below can come from
        // ShowObjectOptions alone.
        Setup.SetEditStatus(esSaved);
        Setup.ShowObjectOptions();
        EXPECT_EQ(View.Display.TimeSlotCaption, c.TimeSlot);
        EXPECT_EQ(View.Display.FilterCaption, c.Filter);
        EXPECT_EQ(View.Display.StartCaption, c.Start);
        EXPECT_EQ(View.Display.BakFilesCaption, c.BakCaption);
        EXPECT_EQ(View.Display.BakCopiesHint, c.BakHint);
        EXPECT_EQ(View.Controls[ccTypesGroup].Shown, c.Types);
        EXPECT_EQ(View.Controls[ccOptionsPages].Shown, c.Options);
        EXPECT_EQ(View.Controls[ccBakFiles].Shown, c.BakFiles);
        EXPECT_EQ(View.Controls[ccTimeSlot].Shown, c.TimeSlotShown);
        EXPECT_EQ(View.Controls[ccEmptyDirs].Shown, c.EmptyDirs);
        EXPECT_EQ(View.Display.OptionsPage, c.Page);
        EXPECT_EQ(Setup.Options().SecAge, c.SecAgeAfter);
        EXPECT_EQ(Setup.Options().AgeMode, c.AgeAfter);
        // Trash and free-space mode hang on the location alone: whatever the subject, a local
        // folder offers them and a server does not.
        EXPECT_EQ(View.Controls[ccRecycle].Shown, !c.Ftp);
        EXPECT_EQ(View.Controls[ccDelVol].Shown, !c.Ftp);
        EXPECT_EQ(Setup.EditStatus, esSaved) << "the presentation changes nothing of the task";
    }
}

// The security-copy age and the ordinary age exclude each other as long as security copies are the
// subject. Checking the box resets AgeMode to 0 and hides the age group; leaving the subject for
// files clears the box, so the group cannot stay hidden.
TEST_F(CleanupSetupTest, SecurityCopyAgeHidesTheAgeGroupAndFilesUncheckIt)
{
    Setup.ObjectClick(coBakFiles);
    Setup.Options().AgeMode = 2;
    // ObjectClick before it may have marked the task as changed. The reset makes the later
    // esChanged the doing of SecAgeClick.
    Setup.SetEditStatus(esSaved);
    Setup.SecAgeClick(true);
    EXPECT_EQ(Setup.Options().AgeMode, 0) << "all ages";
    EXPECT_FALSE(View.Controls[ccTimeSlot].Shown);
    EXPECT_EQ(Setup.EditStatus, esChanged);
    Setup.SecAgeClick(false);
    EXPECT_TRUE(View.Controls[ccTimeSlot].Shown);
    Setup.SecAgeClick(true);
    // The box is still checked at this point, so the switch to files has to uncheck it by itself.
    Setup.ObjectClick(coFiles);
    EXPECT_FALSE(Setup.Options().SecAge);
    EXPECT_TRUE(View.Controls[ccTimeSlot].Shown);
    // With files the box only records the choice.
    Setup.Options().AgeMode = 4;
    Setup.SecAgeClick(true);
    EXPECT_EQ(Setup.Options().AgeMode, 4);
    // The unit and count are part of the task.
    Setup.SetEditStatus(esSaved);
    Setup.SecUnitClick(suYears);
    EXPECT_EQ(Setup.Options().SecUnit, suYears);
    EXPECT_EQ(Setup.EditStatus, esChanged);
    // The count is limited, not refused: 5000 is stored as the upper bound 999.
    Setup.SecCountChange(5000);
    EXPECT_EQ(Setup.Options().SecCount, 999);
}

// The rule works one way. Keeping empty folders forces EmptyRoot on and locks its box; giving that
// up unlocks the box but leaves it checked, so the user has to uncheck it.
TEST_F(CleanupSetupTest, RetainingEmptyFoldersRetainsEmptyRootFolders)
{
    Setup.Options().EmptyRoot = false;
    Setup.EmptyDirsClick(true);
    EXPECT_TRUE(Setup.Options().EmptyRoot);
    EXPECT_FALSE(View.Controls[ccEmptyRoot].Enabled);
    EXPECT_EQ(Setup.EditStatus, esChanged);
    // A disabled box cannot be unchecked from behind.
    Setup.CheckClick(ckEmptyRoot, false);
    EXPECT_TRUE(Setup.Options().EmptyRoot);
    Setup.EmptyDirsClick(false);
    EXPECT_TRUE(View.Controls[ccEmptyRoot].Enabled);
    EXPECT_TRUE(Setup.Options().EmptyRoot) << "enabled again, still checked";
    Setup.CheckClick(ckEmptyRoot, false);
    EXPECT_FALSE(Setup.Options().EmptyRoot);
    // Root directories hide the box for empty folders.
    Setup.ObjectClick(coDirs);
    EXPECT_FALSE(View.Controls[ccEmptyDirs].Shown);
}

// --- the location

TEST_F(CleanupSetupTest, FtpLocationFallsBackToLocalWhenItsDialogIsCancelled)
{
    Setup.SetEditStatus(esSaved);
    // No answer is queued, so the settings dialog counts as cancelled. The dialog then returns to
    // the local page, and as the location was local before, the task stays unchanged.
    Setup.FtpClick();
    EXPECT_EQ(Dialogs.Calls, QStringList {u"ftp"_s});
    EXPECT_FALSE(Setup.Options().CuFtp);
    EXPECT_EQ(View.Display.SourcePage, cpDir);
    EXPECT_EQ(View.Display.CleanDirImage, u"dir-sel"_s);
    EXPECT_EQ(View.Display.CleanDirHint, u"Select directory to be cleaned up"_s);
    EXPECT_EQ(Setup.EditStatus, esSaved) << "nothing changed";

    // One queued answer accepts one dialog. The same click now ends as an FTP task.
    Dialogs.Confirm = {true};
    Dialogs.FtpAnswer.Host = u"ftp.example.org"_s;
    Dialogs.FtpAnswer.Directory = u"/backups"_s;
    Setup.FtpClick();
    EXPECT_TRUE(Setup.Options().CuFtp);
    EXPECT_EQ(Setup.EditStatus, esChanged);
    EXPECT_EQ(View.Display.SourcePage, cpFtp);
    EXPECT_EQ(View.Display.CleanDirImage, u"net-edit"_s);
    EXPECT_EQ(View.Display.CleanDirHint, u"Select FTP server directory to be cleaned up"_s);
    EXPECT_TRUE(View.Display.FtpUrl.contains(u"ftp.example.org"_s));
    // No trash and no free-space mode on a server.
    EXPECT_FALSE(View.Controls[ccRecycle].Shown);
    EXPECT_FALSE(View.Controls[ccDelVol].Shown);
    EXPECT_FALSE(View.Controls[ccBakFiles].Shown) << "files: no security copies kept on FTP";

    // The browse button edits the FTP settings then.
    Dialogs.Calls.clear();
    Dialogs.Confirm = {true};
    Dialogs.FtpAnswer.Directory = u"/other"_s;
    // The same button serves both locations: it opens the FTP settings while CuFtp is set and the
    // folder picker otherwise.
    Setup.CleanDirClick();
    EXPECT_EQ(Dialogs.Calls, QStringList {u"ftp"_s});
    EXPECT_EQ(Setup.Options().FtpPar.Directory, u"/other"_s);

    // Marks the task as saved once more, to show that going back to the local folder counts as a
    // change of its own.
    Setup.SetEditStatus(esSaved);
    Setup.DirClick();
    EXPECT_FALSE(Setup.Options().CuFtp);
    EXPECT_TRUE(View.Controls[ccRecycle].Shown);
    EXPECT_TRUE(View.Controls[ccDelVol].Shown);
    EXPECT_EQ(Setup.EditStatus, esChanged);

    // An invisible dialog takes the FTP kind without asking, and its FTP handler does nothing.
    Dialogs.Calls.clear();
    View.Visible = false;
    EXPECT_TRUE(Setup.SetFtpDest(true));
    EXPECT_TRUE(Dialogs.Calls.isEmpty());
    // Back to the local folder first, so that a hidden FtpClick that did take effect would show in
    // CuFtp.
    Setup.SetFtpDest(false);
    Setup.FtpClick();
    EXPECT_FALSE(Setup.Options().CuFtp);
}

TEST_F(CleanupSetupTest, BrowsingForTheFoldersAndTheAccount)
{
    // A single answer, used up by the first click. The second CleanDirClick finds the queue empty
    // and is the cancelled picker.
    Dialogs.Files = {Path(u"backup/sub"_s)};
    Setup.CleanDirClick();
    EXPECT_EQ(Dialogs.Calls, QStringList {u"dir:Select backup directory"_s});
    EXPECT_EQ(Dialogs.LastDir, Path(u"backup"_s)) << "starts at the location";
    EXPECT_EQ(Setup.Options().Dir, Path(u"backup/sub"_s));
    // The folder chosen last stands at the front of the history.
    EXPECT_EQ(Setup.Options().DirHistory.value(0), Path(u"backup/sub"_s));
    EXPECT_EQ(Setup.EditStatus, esChanged);

    // A cancelled picker changes nothing.
    Setup.SetEditStatus(esSaved);
    Setup.CleanDirClick();
    EXPECT_EQ(Setup.Options().Dir, Path(u"backup/sub"_s));
    EXPECT_EQ(Setup.EditStatus, esSaved);

    // The synchronisation folder starts at the nearest folder that exists.
    Dialogs.Calls.clear();
    // The two lower levels are missing, so the search for a start folder walks up from
    // sync/not/there to sync, which SetUp created.
    Setup.Options().SyncDir = Path(u"sync/not/there"_s);
    Dialogs.Files = {Path(u"sync"_s)};
    Setup.SyncDirClick();
    EXPECT_EQ(Dialogs.Calls, QStringList {u"dir:Select backup directory"_s});
    EXPECT_EQ(Dialogs.LastDir, Path(u"sync"_s));
    EXPECT_EQ(Setup.Options().SyncDir, Path(u"sync"_s));
    EXPECT_EQ(Setup.Options().SyncDirHistory.value(0), Path(u"sync"_s));

    Dialogs.Calls.clear();
    Dialogs.Confirm = {true};
    Setup.SetEditStatus(esSaved);
    // The hint ends with the folder to connect to, on a line of its own. It is the folder picked
    // earlier in this test, not the one from SetUp.
    Setup.BtnAccountClick();
    EXPECT_EQ(Dialogs.Calls,
              QStringList {u"account:Delete files:User account for connection to\n"_s
                           + Path(u"backup/sub"_s)});
    EXPECT_EQ(Setup.EditStatus, esChanged);

    // The synchronisation choice shows its page.
    const std::pair<int, TCleanupSyncPage> pages[]
        = {{csOrigin, cpOrigin}, {csSelect, cpSelection}, {csNoSync, cpNoSync}};
    for (const auto& [sync, page] : pages) {
        Setup.SyncClick(sync);
        EXPECT_EQ(View.Display.SyncPage, page);
    }
}

// --- types, filter, age

TEST_F(CleanupSetupTest, ChoosingTypesWithoutAListAsksForThem)
{
    // One comma-separated string in the settings; the picker must get it as a list of three types
    // for its default button.
    ProgramSettings.CopySettings.NoCompress = u"zip,jpg,mp3"_s;
    // Before is the list the task has, Answer what the picker returns, with nullopt for a cancel.
    // The picker comes up when a kind that needs a list is chosen and there is none. A cancel
    // falls back to ctAll, because "only these" without types would have nothing to go by. The
    // answer is cleaned on the way in: "TXT" and " Doc" become "txt,doc".
    struct
    {
        const char* Name;
        int Types;
        QString Before;
        std::optional<QStringList> Answer;
        bool Asked;
        int After;
        QString List;
        bool Changed;
    } cases[] = {
        {"only these, picked", ctInclude, QString(), QStringList {u"TXT"_s, u" Doc"_s}, true,
         ctInclude, u"txt,doc"_s, true},
        {"all except, cancelled", ctExclude, QString(), std::nullopt, true, ctAll, QString(),
         false},
        {"only these, cancelled", ctInclude, QString(), std::nullopt, true, ctAll, QString(),
         false},
        {"a list there asks nothing", ctInclude, u"log"_s, std::nullopt, false, ctInclude, u"log"_s,
         true},
        {"all", ctAll, QString(), std::nullopt, false, ctAll, QString(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each row starts from "all types" and a saved task, so a cancelled picker must end just
        // where it began, status included.
        Setup.Options().Types = ctAll;
        Setup.Options().TypeList = c.Before;
        Setup.SetEditStatus(esSaved);
        CleanDialogs.Calls.clear();
        CleanDialogs.Types = c.Answer;
        Setup.TypesClick(c.Types);
        EXPECT_EQ(CleanDialogs.Calls.size(), c.Asked ? 1 : 0);
        EXPECT_EQ(Setup.Options().Types, c.After);
        EXPECT_EQ(Setup.Options().TypeList, c.List);
        EXPECT_EQ(Setup.EditStatus, c.Changed ? esChanged : esSaved);
        // The edit field is usable only while a type list applies.
        EXPECT_EQ(View.Controls[ccTypesEdit].Enabled, c.After != ctAll);
        // Defaults and Pos keep the values of the last picker opened, so they say something about
        // this row only if it opened one.
        if (c.Asked) {
            EXPECT_EQ(CleanDialogs.Defaults, (QStringList {u"zip"_s, u"jpg"_s, u"mp3"_s}))
                << "its default button restores the types not compressed";
            // Beside the button, above it.
            EXPECT_EQ(CleanDialogs.Pos, QPoint(int(cpTypesBtnTopRight) * 10 + 100, 400));
        }
    }
    // While the controls are set from code nothing is asked.
    View.Visible = false;
    CleanDialogs.Calls.clear();
    // An empty list with ctInclude would bring up the picker in a shown dialog. Hidden, the choice
    // is stored as it is, even without a list.
    Setup.Options().TypeList.clear();
    Setup.TypesClick(ctInclude);
    EXPECT_TRUE(CleanDialogs.Calls.isEmpty());
    EXPECT_EQ(Setup.Options().Types, ctInclude);

    // The button edits the list there.
    View.Visible = true;
    Setup.Options().TypeList = u"a,b"_s;
    CleanDialogs.Types = QStringList {u"C"_s};
    // The stored "a,b" is split into two entries for the picker, and its answer "C" comes back in
    // lower case as at the type choice.
    Setup.TypesBtnClick();
    EXPECT_EQ(CleanDialogs.Offered, (QStringList {u"a"_s, u"b"_s}));
    EXPECT_EQ(Setup.Options().TypeList, u"c"_s);
}

TEST_F(CleanupSetupTest, TheFilterDialogNamesWhatIsFiltered)
{
    Dialogs.FilterAnswer.SetMode(fmInclude);
    Dialogs.FilterAnswer.SetFilter(u"*.tmp"_s);
    const std::pair<int, QString> cases[] = {
        {coFiles, u"filter:Filter for filenames:Delete files"_s},
        {coBakFiles, u"filter:Filter for filenames:Delete files"_s},
        {coDirs, u"filter:Filter for directories:Delete root directories"_s},
    };
    for (const auto& [subject, call] : cases) {
        Dialogs.Calls.clear();
        Dialogs.Confirm = {true};
        // The subject has to be chosen first, since the titles are made from it. Security copies
        // are filtered by file name and share the wording of files; root directories have their
        // own.
        Setup.ObjectClick(subject);
        Setup.FilterBtnClick();
        EXPECT_EQ(Dialogs.Calls, QStringList {call});
    }
    EXPECT_EQ(Setup.Options().FilterMode, fmInclude);
    EXPECT_EQ(Setup.Options().Filter, u"*.tmp"_s);
    EXPECT_FALSE(View.Display.FilterText.isEmpty());
}

TEST_F(CleanupSetupTest, AgeSelectionAndUnits)
{
    // Age modes 1 to 4 belong to the period page, and the unit list counts from 0, so its index
    // plus one is the mode: index 2 gives mode 3, months. Modes 5 and 6 take a date instead, and
    // mode 0 needs no input, so its pages are hidden.
    Setup.AgeRadioClick(1);
    EXPECT_EQ(View.Display.CountHint, u"Enter number of days"_s);
    Setup.TimeUnitsChange(2);
    EXPECT_EQ(Setup.Options().AgeMode, 3);
    EXPECT_EQ(View.Display.CountHint, u"Enter number of months"_s);
    EXPECT_TRUE(View.Controls[ccDatePages].Shown);
    EXPECT_EQ(View.Display.DatePage, cpPeriod);
    Setup.AgeRadioClick(5);
    EXPECT_EQ(View.Display.DatePage, cpDate);
    Setup.AgeRadioClick(6);
    EXPECT_EQ(View.Display.DatePage, cpDate);
    Setup.AgeRadioClick(0);
    EXPECT_FALSE(View.Controls[ccDatePages].Shown);
    EXPECT_EQ(Setup.EditStatus, esChanged);
    // 9 is outside the range of modes and is stored as 0 rather than kept.
    Setup.SetAgeMode(9, true);
    EXPECT_EQ(Setup.Options().AgeMode, 0) << "other values are all";

    // Controls set from code while the dialog is hidden call no handler.
    View.Visible = false;
    Setup.AgeRadioClick(4);
    Setup.TimeUnitsChange(1);
    EXPECT_EQ(Setup.Options().AgeMode, 0);
}

// --- drive identifier, mail, log, security copies

TEST_F(CleanupSetupTest, TheDriveIdentifierKeepsItsPlaceholderAndTheSaveButton)
{
    // The identifier needs a '?' as placeholder. One without it gets it appended, both when it is
    // offered ("Drive-" becomes "Drive-?") and when it is entered ("Disk-" becomes "Disk-?").
    // "X?-" has one already and keeps it where it is.
    Setup.Options().DriveIdent = u"Drive-"_s;
    Setup.SetEditStatus(esSaved);
    Dialogs.Files = {u"Disk-"_s};
    Setup.DriveIdClick();
    EXPECT_EQ(Dialogs.Calls, QStringList {u"text:Drive identifier:Drive-?"_s});
    EXPECT_EQ(Setup.Options().DriveIdent, u"Disk-?"_s);
    EXPECT_EQ(View.Display.DriveIdHint, u"Drive identifier = Disk-?"_s);
    // A new identifier is stored without counting as a change of the task, so it neither asks for
    // saving nor enables the save button.
    EXPECT_EQ(Setup.EditStatus, esSaved);
    EXPECT_FALSE(View.SaveEnabled);
    // The opposite start: with a changed task the button is on, and the identifier must not switch
    // it off either.
    Setup.SetEditStatus(esChanged);
    Dialogs.Files = {u"X?-"_s};
    Setup.DriveIdClick();
    EXPECT_EQ(Setup.Options().DriveIdent, u"X?-"_s);
    EXPECT_TRUE(View.SaveEnabled) << "left as it was";
}

TEST_F(CleanupSetupTest, MailLogAndSecurityCopyDialogs)
{
    // The mail dialog takes its title from this name, without folder and suffix: "weekly".
    Setup.CJobName = Path(u"weekly.cuj"_s);
    Setup.MailCheckClick(true);
    EXPECT_EQ(Dialogs.Calls, QStringList {u"mail:Cleanup task: weekly"_s});
    EXPECT_EQ(Setup.Options().MailMode, mmNone) << "cancelled";
    Dialogs.Confirm = {true};
    Dialogs.MailAnswer = mmError;
    Setup.MailCheckClick(true);
    EXPECT_EQ(Setup.Options().MailMode, mmError);
    // Unchecking sets the mode back to mmNone.
    Setup.MailCheckClick(false);
    EXPECT_EQ(Setup.Options().MailMode, mmNone);

    // The log dialog with the log name only for a task file.
    Dialogs.Calls.clear();
    // Two confirmations, one for each of the two log dialogs opened below.
    Dialogs.Confirm = {true, true};
    // LoadedTask decides which dialog comes up: without a task file the one for the mode alone,
    // with one the dialog that also takes the log's name.
    Setup.LoadedTask = false;
    Setup.LogClick();
    Setup.LoadedTask = true;
    Setup.LogClick();
    EXPECT_EQ(Dialogs.Calls, (QStringList {u"logmode"_s, u"logsettings"_s}));

    // The security-copy dialog titled by its group; the date separators follow the suffixes.
    Setup.ObjectClick(coBakFiles);
    Setup.BuJobName = Path(u"daily.buj"_s);
    Setup.SetEditStatus(esSaved);
    Setup.BakCopiesClick();
    EXPECT_EQ(CleanDialogs.Calls, QStringList {u"bak:Delete security copies:daily.buj"_s});
    EXPECT_EQ(Setup.EditStatus, esSaved) << "cancelled";
    CleanDialogs.BakAnswer = true;
    CleanDialogs.BakSuffix = u".%bdate%_bak"_s;
    Setup.BakCopiesClick();
    EXPECT_EQ(Setup.EditStatus, esChanged);
    // A copy of the stored settings is run through SetBDateSeparator. If that changes nothing, the
    // separator already fits the suffix, so the dialog has set it itself after the answer.
    TSecSettings expected = Setup.Options().BakSec;
    expected.SetBDateSeparator();
    EXPECT_EQ(Setup.Options().BakSec.BDateSeparator, expected.BDateSeparator);
    EXPECT_EQ(View.Display.BakSecText, u"Files with suffix \".%bdate%_bak\""_s);
}

// --- the save question and task files

TEST_F(CleanupSetupTest, SaveQuestionTable)
{
    // QuerySaveChanges returns 0 when the caller can go on with nothing left to save, 1 when a
    // task without a file was declined and stays changed, and 2 when the caller has to stop. A
    // save that fails or is cancelled counts as 2, like a cancelled question. Declining for a task
    // that has a file drops the change: the result is 0 and the status esSaved, though nothing is
    // written.
    struct
    {
        const char* Name;
        TEditStatus Status;
        QString JobName; // empty: unsaved
        int Answer; // -1: no question
        QString SaveAs; // the save dialog's answer, empty: cancelled
        int Result;
        TEditStatus After;
        QString Question;
    } cases[] = {
        {"not changed", esSaved, QString(), -1, QString(), 0, esSaved, QString()},
        {"new, not changed", esNew, QString(), -1, QString(), 0, esNew, QString()},
        {"cancel", esChanged, Path(u"t.cuj"_s), mrCancel, QString(), 2, esChanged,
         u"Save changed task to \""_s + Path(u"t.cuj"_s) + u"\"?"_s},
        {"no, unsaved", esChanged, QString(), mrNo, QString(), 1, esChanged,
         u"Save cleanup task?"_s},
        {"no, saved", esChanged, Path(u"t.cuj"_s), mrNo, QString(), 0, esSaved, QString()},
        {"yes, saved", esChanged, Path(u"t.cuj"_s), mrYes, QString(), 0, esSaved, QString()},
        {"yes, unsaved, save as", esChanged, QString(), mrYes, Path(u"new.cuj"_s), 0, esSaved,
         QString()},
        {"yes, unsaved, save as cancelled", esChanged, QString(), mrYes, QString(), 2, esChanged,
         QString()},
        {"yes, the save fails", esChanged, Path(u"adir.cuj"_s), mrYes, QString(), 2, esChanged,
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Answers and messages of the row before must go; a leftover answer would be taken by this
        // row's question.
        Prompts.Answers.clear();
        Prompts.Messages.clear();
        Dialogs.Files.clear();
        Setup.CJobName = c.JobName;
        // Cleared so that a failed save which marked the task as loaded all the same would be
        // noticed below.
        Setup.LoadedTask = false;
        Setup.SetEditStatus(c.Status);
        if (c.Answer >= 0)
            Prompts.Answers.push_back(c.Answer);
        if (!c.SaveAs.isEmpty())
            Dialogs.Files.push_back(c.SaveAs);
        EXPECT_EQ(Setup.QuerySaveChanges(), c.Result);
        EXPECT_EQ(Setup.EditStatus, c.After);
        if (c.Answer < 0) {
            EXPECT_TRUE(Prompts.Messages.empty());
        } else {
            ASSERT_FALSE(Prompts.Messages.empty());
            // No is the preselected button, so confirming the question without choosing writes no
            // file.
            EXPECT_EQ(Prompts.Messages.front().DefaultButton, mbNo);
            if (!c.Question.isEmpty()) {
                EXPECT_EQ(Prompts.Messages.front().Msg, c.Question);
            }
        }
        // A failed save keeps the name the task had.
        if (c.Result == 2 && c.Answer == mrYes) {
            EXPECT_EQ(Setup.CJobName, c.JobName);
            EXPECT_FALSE(Setup.LoadedTask);
        }
        Setup.SetEditStatus(esSaved);
    }
}

TEST_F(CleanupSetupTest, ClosingIsRefusedWhileTheSaveQuestionIsCancelled)
{
    // A task with a name, so that No ends in result 0 of the save question and lets the dialog
    // close, while Cancel gives 2 and keeps it open.
    Setup.CJobName = Path(u"t.cuj"_s);
    Setup.SetEditStatus(esChanged);
    Prompts.Answers = {mrCancel};
    EXPECT_FALSE(Setup.FormCloseQuery());
    Prompts.Answers = {mrNo};
    EXPECT_TRUE(Setup.FormCloseQuery());
}

// Name and loaded flag may change only after the file has been written. The target here is a
// folder, so the write fails: the old name, the changed status and the enabled save button must
// all survive, and the message names the file that was tried.
TEST_F(CleanupSetupTest, AFailedSaveStaysUnsaved)
{
    Setup.CJobName = Path(u"old.cuj"_s);
    Setup.SetEditStatus(esChanged);
    EXPECT_FALSE(Setup.SaveCleanupTask(Path(u"adir.cuj"_s)));
    EXPECT_EQ(Setup.EditStatus, esChanged);
    EXPECT_EQ(Setup.CJobName, Path(u"old.cuj"_s));
    EXPECT_FALSE(Setup.LoadedTask);
    ASSERT_FALSE(Prompts.Asked.isEmpty());
    EXPECT_EQ(Prompts.Asked.back(), u"Error saving task \""_s + Path(u"adir.cuj"_s) + u"\"!"_s);
    EXPECT_TRUE(View.SaveEnabled);
}

TEST_F(CleanupSetupTest, SavedTaskLoadsBackThroughTheDialogAndClosingPutsBackTheDialogsOwn)
{
    // A reference to the dialog's live options. The checks after loading and closing read through
    // it, so both are expected to fill this same object.
    TCleanupOptions& o = Setup.Options();
    o.Subject = coBakFiles;
    o.AgeMode = 5;
    o.Date = 45000;
    o.Types = ctExclude;
    o.TypeList = u"log,tmp"_s;
    o.Sync = csSelect;
    o.SyncDir = Path(u"sync"_s);
    o.DriveIdent = u"Disk-?"_s;
    o.Recycle = true;
    o.EmptyDirs = true;
    o.EmptyRoot = true;
    o.FilterMode = fmInclude;
    o.Filter = u"*.txt"_s;
    o.UserAccount = u"share-user"_s;
    o.UserPwd = u"Share-Secret"_s;
    Dialogs.Files = {Path(u"round.cuj"_s)};
    Setup.SetEditStatus(esChanged);
    // Fatal, because the second half of the test loads the file written here.
    ASSERT_TRUE(Setup.SaveTaskAs());
    EXPECT_EQ(Dialogs.Calls, QStringList {u"save:Save cleanup task"_s});
    EXPECT_EQ(Setup.CJobName, Path(u"round.cuj"_s));
    EXPECT_TRUE(Setup.LoadedTask);
    EXPECT_EQ(Setup.EditStatus, esSaved);
    EXPECT_FALSE(View.SaveEnabled);
    EXPECT_TRUE(View.Caption.contains(u"Clean up backup directory"_s));
    EXPECT_TRUE(View.Caption.contains(u"round"_s)) << View.Caption.toStdString();
    EXPECT_TRUE(Host.Calls.filter(u"history"_s).isEmpty()) << "no history list takes the file";
    // Readable by its owner only: it holds the password.
    EXPECT_EQ(QFileInfo(Path(u"round.cuj"_s)).permissions()
                  & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    // Ends the session of the saved task, so that the values set next are the dialog's own and not
    // those of a task.
    Setup.FormClose();

    // The dialog's own values, then the task loaded.
    o.Subject = coFiles;
    // These values differ from the ones saved. After loading, a match with the file can therefore
    // come only from the file, and after closing, a match with these only from the snapshot.
    o.AgeMode = 1;
    o.TimeCount = 9;
    o.Types = ctAll;
    o.TypeList.clear();
    o.Sync = csNoSync;
    o.DriveIdent = u"X-?"_s;
    o.Recycle = false;
    o.EmptyDirs = false;
    o.FilterMode = fmOff;
    o.Filter = u"*"_s;
    Setup.SetEditStatus(esSaved);
    Dialogs.Calls.clear();
    Dialogs.Files = {Path(u"round.cuj"_s)};
    ASSERT_TRUE(Setup.OpenTaskFile());
    EXPECT_EQ(Dialogs.Calls, QStringList {u"open:Load cleanup task"_s});
    EXPECT_EQ(o.Subject, coBakFiles);
    EXPECT_EQ(o.AgeMode, 5);
    EXPECT_EQ(o.Types, ctExclude);
    EXPECT_EQ(o.TypeList, u"log,tmp"_s);
    EXPECT_EQ(o.Sync, csSelect);
    EXPECT_EQ(o.SyncDir, Path(u"sync"_s));
    EXPECT_EQ(o.DriveIdent, u"Disk-?"_s);
    EXPECT_TRUE(o.Recycle);
    EXPECT_TRUE(o.EmptyDirs);
    EXPECT_EQ(o.FilterMode, fmInclude);
    EXPECT_EQ(o.UserPwd, u"Share-Secret"_s);
    // The pages must follow the loaded values as well; options filled without a new presentation
    // would leave the old pages in view.
    EXPECT_EQ(View.Display.SyncPage, cpSelection);
    EXPECT_EQ(View.Display.OptionsPage, cpSecOptions);
    EXPECT_EQ(Setup.EditStatus, esSaved);
    EXPECT_TRUE(Setup.LoadedTask);
    // The flag must be down again once loading has ended.
    EXPECT_FALSE(Setup.Loading);
    EXPECT_TRUE(Host.Calls.filter(u"history"_s).isEmpty());

    // Closing puts back what the dialog showed before the task.
    Host.Calls.clear();
    // The snapshot goes back here. Besides the options, closing drops the loaded flag, leaves the
    // task as saved, closes the log viewer and takes the task's name out of the caption.
    Setup.FormClose();
    EXPECT_EQ(o.Subject, coFiles);
    EXPECT_EQ(o.AgeMode, 1);
    EXPECT_EQ(o.TimeCount, 9);
    EXPECT_EQ(o.Types, ctAll);
    EXPECT_EQ(o.Sync, csNoSync);
    EXPECT_EQ(o.DriveIdent, u"X-?"_s);
    EXPECT_FALSE(o.Recycle);
    EXPECT_EQ(o.FilterMode, fmOff);
    // The task was saved with this box checked and the test did not uncheck it itself, so a value
    // that had merely stayed from the file would be true.
    EXPECT_FALSE(o.EmptyRoot);
    EXPECT_EQ(o.MailMode, mmNone);
    EXPECT_FALSE(Setup.LoadedTask);
    EXPECT_EQ(Setup.EditStatus, esSaved);
    EXPECT_TRUE(Host.Calls.contains(u"close viewer"_s));
    EXPECT_EQ(View.Caption, MakeCaption(u"Clean up backup directory"_s, QString()));
    // The folders shown go into their histories.
    EXPECT_EQ(o.DirHistory.value(0), o.Dir);
}

// Loading differs from a click on the FTP location. A cancel in the settings offered there does
// not fall back to the local folder, since the task itself says that it is an FTP task.
TEST_F(CleanupSetupTest, LoadingAnFtpTaskOffersItsSettingsOnlyInAShownDialog)
{
    const QString task = WriteTask(u"ftp.cuj"_s, [](TCleanupOptions& o) {
        o.CuFtp = true;
        o.FtpPar.Host = u"ftp.example.org"_s;
        o.FtpPar.Directory = u"/backup"_s;
    });
    // Hidden (an unattended run): no dialog.
    View.Visible = false;
    ASSERT_TRUE(Setup.LoadCleanupTask(task));
    EXPECT_TRUE(Dialogs.Calls.isEmpty());
    EXPECT_TRUE(Setup.Options().CuFtp);
    Setup.FormClose();

    // Shown: the settings are offered; a cancel keeps the task an FTP task.
    View.Visible = true;
    // No answer is queued, so the settings offered during this load are cancelled.
    ASSERT_TRUE(Setup.LoadCleanupTask(task));
    EXPECT_EQ(Dialogs.Calls, QStringList {u"ftp"_s});
    EXPECT_TRUE(Setup.Options().CuFtp);
    EXPECT_EQ(Setup.Options().FtpPar.Host, u"ftp.example.org"_s);
    EXPECT_EQ(View.Display.SourcePage, cpFtp);
    EXPECT_EQ(Setup.EditStatus, esSaved);
    EXPECT_FALSE(Setup.Loading);

    // Accepted with other settings: the task is changed.
    Dialogs.Confirm = {true};
    // The answer replaces the FTP settings just read from the file. What the dialog holds then no
    // longer matches the file, hence the changed status.
    Dialogs.FtpAnswer.Host = u"ftp.example.net"_s;
    ASSERT_TRUE(Setup.LoadCleanupTask(task));
    EXPECT_EQ(Setup.Options().FtpPar.Host, u"ftp.example.net"_s);
    EXPECT_EQ(Setup.EditStatus, esChanged);
}

// Loading does not fail on a filter that cannot be used. The task is taken over with FilterInvalid
// set and a message, and the start is what refuses it, until the filter dialog supplies a usable
// one.
TEST_F(CleanupSetupTest, ARefusedFilterMakesTheTaskInvalid)
{
    const QString task = WriteTask(u"bad.cuj"_s, [](TCleanupOptions& o) {
        // The text must be read as a regular expression to be refused: its opening parenthesis is
        // never closed.
        o.FilterRegular = true;
        o.FilterMode = fmInclude;
        o.Filter = u"(unclosed"_s;
    });
    ASSERT_TRUE(Setup.LoadCleanupTask(task));
    EXPECT_TRUE(Setup.FilterInvalid);
    ASSERT_EQ(Prompts.Asked.size(), 1);
    EXPECT_TRUE(Prompts.Asked.front().startsWith(u"Invalid task configuration"_s));

    // The start says so and runs nothing.
    Prompts.Asked.clear();
    Setup.StartClick();
    EXPECT_TRUE(Runs.Calls.isEmpty()) << Runs.Calls.join(u'|').toStdString();
    ASSERT_EQ(Prompts.Asked.size(), 1);
    EXPECT_TRUE(Prompts.Asked.front().startsWith(u"Invalid task configuration"_s));

    // A filter chosen in the dialog makes it valid again.
    Dialogs.Confirm = {true};
    // The answer is the default filter of the scripted dialog; accepting it is enough to clear
    // FilterInvalid.
    Setup.FilterBtnClick();
    EXPECT_FALSE(Setup.FilterInvalid);
    Prompts.Asked.clear();
    Setup.StartClick();
    EXPECT_EQ(Runs.Calls.size(), 1);
}

// --- the interactive start

TEST_F(CleanupSetupTest, StartChecksTheLocationAndActsOnTheResult)
{
    // Taken from the settings instead of a fixed number, because the start passes this value on to
    // the run.
    const QString wait = QString::number(ProgramSettings.ViewSettings.AutoWaitTime);
    const QString sync = Path(u"sync/gone"_s);
    // Result, SetsExit and Missing script the run, the other fields are what must come of it. The
    // exit status is the one the run set; failing that, exSourceNotFound if it named a missing
    // folder, and exOK otherwise. The message box follows the same facts, but stays away where the
    // run has already spoken, as with an invalid size.
    struct
    {
        const char* Name;
        QString Dir;
        TBuResult Result;
        int SetsExit;
        QString Missing;
        QString Box; // empty: none
        bool Runs;
        bool Action;
        int Exit;
    } cases[] = {
        {"no folder", QString(), brOK, -1, QString(), u"No directory specified!"_s, false, false,
         exOK},
        {"folder missing", Path(u"gone"_s), brError, -1, Path(u"gone"_s),
         u"Could not find directory: \""_s + Path(u"gone"_s) + u"\""_s, true, false,
         exSourceNotFound},
        {"synchronisation folder missing", Path(u"backup"_s), brError, -1, sync,
         u"Could not find directory: \""_s + sync + u"\""_s, true, false, exSourceNotFound},
        {"cancelled in the scan", Path(u"backup"_s), brError, exCancelled, QString(),
         u"Canceled by user"_s, true, false, exCancelled},
        {"invalid size: the run said it", Path(u"backup"_s), brError, exInvalidTask, QString(),
         QString(), true, false, exInvalidTask},
        {"deletion errors", Path(u"backup"_s), brOK, exRunErrors, QString(), QString(), true, false,
         exRunErrors},
        {"cleaned up", Path(u"backup"_s), brOK, -1, QString(), QString(), true, false, exOK},
        {"standby chosen", Path(u"backup"_s), brStandby, -1, QString(), QString(), true, true,
         exOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Runs.Calls.clear();
        Host.Calls.clear();
        // A status none of the rows expects. It shows up if the start does not reset the status
        // left by something earlier.
        Host.Code = 42;
        Prompts.Asked.clear();
        Setup.Options().Dir = c.Dir;
        Runs.Result = c.Result;
        Runs.SetsExit = c.SetsExit;
        Runs.Missing = c.Missing;
        // Each row starts as a new task. The start turns it into a changed one even in the row
        // where no run takes place.
        Setup.SetEditStatus(esNew);
        Setup.StartClick();
        EXPECT_EQ(Setup.EditStatus, esChanged) << "a new task counts as changed";
        EXPECT_EQ(Runs.Calls.size(), c.Runs ? 1 : 0);
        if (c.Runs) {
            // The flags are Prompt 1 and Quiet 0: a start from the dialog asks the user and is not
            // silent.
            EXPECT_EQ(Runs.Calls.front(), u"local "_s + c.Dir + u" 1 0 "_s + wait);
        }
        EXPECT_EQ(Prompts.Asked, c.Box.isEmpty() ? QStringList() : QStringList {c.Box});
        // An action is passed to the host only in the row that ends with brStandby.
        EXPECT_EQ(Host.Calls.contains(u"action "_s + QString::number(int(brStandby))), c.Action);
        // Keeping the computer awake has to be the first thing a start does, and it must be lifted
        // again however the start ends, the row without a folder included.
        EXPECT_EQ(Host.Calls.value(0), u"awake"_s);
        EXPECT_TRUE(Host.Calls.contains(u"asleep"_s));
        EXPECT_EQ(Host.Code, c.Exit);
    }
    // The history takes the folder of a run.
    EXPECT_EQ(Setup.Options().DirHistory.value(0), Path(u"backup"_s));
}

TEST_F(CleanupSetupTest, StartOverFtp)
{
    Setup.Options().CuFtp = true;
    Setup.Options().FtpPar.Host = u"127.0.0.1"_s;
    const QString failed = u"Connection to FTP server failed: "_s;
    // Calls is the expected journal, with %1 standing for the wait time. A failed connection stops
    // before the run. A run that ends with brError and exSourceNotFound brings the same message
    // although the connection was made; a cancelled one brings no box.
    struct
    {
        const char* Name;
        bool Connects;
        TBuResult Result;
        int SetsExit;
        QStringList Calls;
        QString Box; // a beginning; empty: none
        int Exit;
    } cases[] = {
        {"not reached", false, brOK, -1, {u"connect"_s}, failed, exSourceNotFound},
        {"cleaned up", true, brOK, -1, {u"connect"_s, u"ftp 1 0 %1"_s}, QString(), exOK},
        {"cancelled in the scan",
         true,
         brOK,
         exCancelled,
         {u"connect"_s, u"ftp 1 0 %1"_s},
         QString(),
         exCancelled},
        {"no secure connection",
         true,
         brError,
         exSourceNotFound,
         {u"connect"_s, u"ftp 1 0 %1"_s},
         failed,
         exSourceNotFound},
    };
    const int wait = ProgramSettings.ViewSettings.AutoWaitTime;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Runs.Calls.clear();
        Prompts.Asked.clear();
        Runs.Connects = c.Connects;
        Runs.Result = c.Result;
        Runs.SetsExit = c.SetsExit;
        Setup.StartClick();
        QStringList calls;
        // The wait time goes only into entries that have a placeholder; "connect" has none, and
        // arg() on it would just give a warning.
        for (const QString& call : c.Calls)
            calls << (call.contains(u'%') ? call.arg(wait) : call);
        EXPECT_EQ(Runs.Calls, calls);
        if (c.Box.isEmpty()) {
            EXPECT_TRUE(Prompts.Asked.isEmpty()) << Prompts.Asked.join(u'|').toStdString();
        } else {
            ASSERT_EQ(Prompts.Asked.size(), 1);
            EXPECT_TRUE(Prompts.Asked.front().startsWith(c.Box));
        }
        // The status is not reset between the rows, so "cleaned up" also shows that a start clears
        // the exSourceNotFound left by the row before.
        EXPECT_EQ(Host.Code, c.Exit);
        EXPECT_EQ(Setup.FTP, nullptr) << "the client goes with the run";
    }
}

TEST_F(CleanupSetupTest, ScheduledTaskSavesFirstAndMakesACleanupTimer)
{
    Host.Scheduler = true;
    // The availability is read again here; setting the host's flag alone does not enable the
    // button.
    Setup.Refresh();
    EXPECT_TRUE(View.Controls[ccSchedTask].Enabled);
    // Saving comes in two steps: Yes to the question, then a file name, as the task has none yet.
    Prompts.Answers = {mrYes};
    Dialogs.Files = {Path(u"timer.cuj"_s)};
    Setup.SchedTaskClick({});
    EXPECT_TRUE(QFileInfo::exists(Path(u"timer.cuj"_s)));
    EXPECT_EQ(Scheduler.Calls, QStringList {u"-1 %1 timer.cuj"_s.arg(int(paCleanup))});
    // A cancelled save makes no timer.
    Scheduler.Calls.clear();
    // Takes name and loaded flag away, so the task has to be saved again before a timer can refer
    // to it. With no file name queued, that save is cancelled.
    Setup.CJobName.clear();
    Setup.LoadedTask = false;
    Prompts.Answers = {mrYes};
    Setup.SchedTaskClick({});
    EXPECT_TRUE(Scheduler.Calls.isEmpty());
    Host.Scheduler = false;
    Setup.Refresh();
    EXPECT_FALSE(View.Controls[ccSchedTask].Enabled);
}

// --- the openings

TEST_F(CleanupSetupTest, OpeningsStartWithoutATaskFileAndTheSaveButtonOff)
{
    // The fixture does not look after this global setting, so the test puts it back at its end.
    const int savedLog = ProgramSettings.LogSettings.LogMode;
    ProgramSettings.LogSettings.LogMode = 0x20 | 0x08 | 2;
    // Traces of an earlier task: name, loaded flag, log name and a date far ahead. The opening has
    // to clear or limit each of them.
    Setup.CJobName = Path(u"old.cuj"_s);
    Setup.LoadedTask = true;
    Setup.Options().TaskLogName = u"old.log"_s;
    Setup.Options().Date = 1e6;
    // FormShow runs inside the modal call, as it would with a window, and must not turn the save
    // button on.
    View.WhileModal = [this] {
        // The window shows itself.
        Setup.FormShow();
        EXPECT_FALSE(View.SaveEnabled);
    };
    // The folder is cut before its first placeholder, so "backup/%date%/full" opens on "backup/",
    // a folder that exists whatever the date. The result is empty because the session left no task
    // file.
    EXPECT_TRUE(Setup.CleanupDir(Path(u"backup/%date%/full"_s), u"Drive-"_s).isEmpty());
    EXPECT_EQ(View.Modal, 1);
    EXPECT_EQ(Setup.Options().Dir, Path(u"backup/"_s)) << "cut before its placeholder";
    EXPECT_EQ(Setup.Options().DriveIdent, u"Drive-?"_s);
    // The program's log mode is masked for the task: 0x20 | 0x08 | 2 is 0x2A, and with 0x47 only 2
    // is left. In the second opening the setting is 2 without the higher bits, and the task gets 0
    // instead.
    EXPECT_EQ(Setup.Options().ProtMode, (0x20 | 0x08 | 2) & 0x47);
    EXPECT_TRUE(Setup.Options().TaskLogName.isEmpty());
    EXPECT_FALSE(Setup.LoadedTask);
    EXPECT_FALSE(Setup.Options().CuFtp);
    // The date may not lie after today; the small margin allows for rounding of floating-point
    // dates.
    EXPECT_LE(Setup.Options().Date, Setup.Engine().Today() + 1e-9);
    EXPECT_EQ(Setup.EditStatus, esSaved);

    // Without the cleanup bit in the program's log settings: no log.
    ProgramSettings.LogSettings.LogMode = 2;
    TFtpParams ftp;
    ftp.Host = u"ftp.example.org"_s;
    ftp.Directory = u"/backups/%date%/full"_s;
    // Set to something other than the expected tcNone, to show that the opening does not take over
    // the case mode of the settings it is given.
    ftp.CaseMode = tcLower;
    View.Visible = false;
    Setup.CleanupFtp(ftp, u"D?x"_s);
    EXPECT_TRUE(Dialogs.Calls.isEmpty()) << "the FTP settings come with the destination";
    EXPECT_TRUE(Setup.Options().CuFtp);
    EXPECT_EQ(Setup.Options().FtpPar.CaseMode, tcNone);
    EXPECT_EQ(Setup.Options().FtpPar.Directory, u"/backups/"_s);
    EXPECT_EQ(Setup.Options().DriveIdent, u"D?x"_s) << "one with '?' is taken as it is";
    EXPECT_EQ(Setup.Options().ProtMode, 0);
    ProgramSettings.LogSettings.LogMode = savedLog;
}

TEST_F(CleanupSetupTest, ANewTaskForAMissingBackupTaskOpensOnTheDocumentsFolder)
{
    View.Visible = false;
    // Subject and credentials of an earlier task. A new task must start without them, or it would
    // connect with an account meant for another folder.
    Setup.Options().Subject = coDirs;
    Setup.Options().UserAccount = u"earlier"_s;
    Setup.Options().UserPwd = u"earlier secret"_s;
    // The file does not exist, so there is no backup folder to take from it and the documents
    // folder serves instead. The name is kept in BuJobName all the same.
    Setup.CleanUpNew(Path(u"missing.buj"_s));
    EXPECT_EQ(View.Modal, 1);
    EXPECT_EQ(Setup.Options().Dir, GetDocumentsDir());
    EXPECT_EQ(Setup.Options().Subject, coFiles);
    EXPECT_TRUE(Setup.Options().DriveIdent.contains(u'?'));
    EXPECT_FALSE(Setup.Options().CuFtp);
    EXPECT_TRUE(Setup.Options().UserPwd.isEmpty()) << "no credentials of an earlier task";
    EXPECT_EQ(Setup.BuJobName, Path(u"missing.buj"_s));
    // By the save question's rules an untouched new task is not asked about on closing.
    EXPECT_EQ(Setup.EditStatus, esNew);
}

TEST_F(CleanupSetupTest, EditingASavedTaskReturnsItsNameAfterClosingWithoutSaving)
{
    const QString task = WriteTask(u"edit.cuj"_s, nullptr);
    View.WhileModal = [this] {
        Setup.FormShow();
        EXPECT_EQ(View.Caption, MakeCaption(u"Clean up backup directory"_s, u"edit"_s));
        // A change is needed, otherwise closing would ask nothing and the queued No would be left
        // over.
        Setup.CountChange(12);
        Prompts.Answers = {mrNo};
        EXPECT_TRUE(Setup.FormCloseQuery());
        Setup.FormClose();
    };
    // The name comes back although FormClose has already dropped the loaded task, so it has to
    // outlast the closing. The unsaved change has no influence on it.
    EXPECT_EQ(Setup.CleanupTask(task), task);
    EXPECT_EQ(View.Caption, MakeCaption(u"Clean up backup directory"_s, QString()))
        << "closing gives the dialog its own caption again";
    EXPECT_FALSE(Setup.LoadedTask);
    // A task that cannot be read opens nothing.
    View.Modal = 0;
    View.WhileModal = nullptr;
    // Reading a folder as a task fails. The empty result tells the caller that there is no task,
    // and the window must not have been shown.
    EXPECT_TRUE(Setup.CleanupTask(Path(u"adir.cuj"_s)).isEmpty());
    EXPECT_EQ(View.Modal, 0);
}

} // namespace
