// The option sub-pages as one load and apply over the record of their controls: every field
// back into the task, edits dropped without Apply, the limits and states shown, the task
// password with its questions, the mail report and the programs before and after a backup.

#include "editor/OptionPages.h"

#include "EditorDoubles.h"
#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include "base/BuConsts.h"
#include "base/QvUtils.h"
#include "services/TaskDefinition.h"
#include "task/Crypt.h"
#include "task/LogSettings.h"
#include "task/TaskData.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace Qt::StringLiterals;

class TRecordingOptionsView : public TOptionPagesView
{
public:
    void ShowOptionValues(int index, const TOptionValues& values) override
    {
        Page = index;
        Values = values;
        ++Shown;
    }
    TOptionValues OptionValues() const override { return Values; }
    void EnableApply(bool enabled) override { ApplyEnabled = enabled; }
    void FocusTaskPwd() override { Calls << u"focus pwd"_s; }
    void InsertLogName(const QString& text) override { Values.LogName += text; }
    void ShowMailChecked(bool checked) override { Mail = checked; }
    bool MailChecked() const override { return Mail; }
    void ShowExtProgram(bool pre, bool checked, const QString& hint) override
    {
        (pre ? PreChecked : PostChecked) = checked;
        (pre ? PreHint : PostHint) = hint;
    }
    bool EditorActive() const override { return Active; }

    int Page = -1;
    int Shown = 0;
    TOptionValues Values;
    bool ApplyEnabled = true;
    bool Mail = false;
    bool PreChecked = false;
    bool PostChecked = false;
    QString PreHint;
    QString PostHint;
    bool Active = true;
    QStringList Calls;
};

// Each dialog answers by its script: a change to make and OK, or Cancel.
class TScriptedOptionDialogs : public TOptionDialogs
{
public:
    bool EditMailSettings(const QString& taskCaption, TMailData& /*mailData*/,
                          TMailMode& sendMode) override
    {
        Calls << u"mail "_s + taskCaption;
        ModeWhenOpened = sendMode;
        if (!MailOk)
            return false;
        sendMode = MailResult;
        return true;
    }
    bool EditExternalPrograms(const QString& /*aPath*/, TExternalProg& preCmd,
                              TExternalProg& postCmd, int& /*encrypt*/) override
    {
        Calls << u"programs"_s;
        if (!ExtOk)
            return false;
        preCmd = Pre;
        postCmd = Post;
        return true;
    }
    QString SelectLogPlaceholder(QPoint /*pos*/, bool ftp) override
    {
        Calls << (ftp ? u"ph ftp"_s : u"ph local"_s);
        return Placeholder;
    }

    bool MailOk = false;
    TMailMode MailResult = mmAlways;
    TMailMode ModeWhenOpened = mmNone;
    bool ExtOk = false;
    TExternalProg Pre;
    TExternalProg Post;
    QString Placeholder;
    QStringList Calls;
};

class OptionPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FLogDir.isValid());
        FSavedDirs = ProgramSettings.Directories;
        FSavedLog = ProgramSettings.LogSettings;
        FSavedCopy = ProgramSettings.CopySettings;
        ProgramSettings.Directories.LogDir = FLogDir.path();
        Options().SetView(&View);
        Options().SetDialogs(&Dialogs);
        EditorView.MainPage = epOptions;
        Editor.ChangeEditStatus(esSaved);
    }
    void TearDown() override
    {
        ProgramSettings.Directories = FSavedDirs;
        ProgramSettings.LogSettings = FSavedLog;
        ProgramSettings.CopySettings = FSavedCopy;
    }

    TOptionPages& Options() { return Editor.Options(); }
    // Shows sub-page Index, lets Edit change the controls and applies them.
    void EditAndApply(int index, const std::function<void(TOptionValues&)>& edit)
    {
        Options().ShowOptionPage(index);
        edit(View.Values);
        Options().OptionsChange();
        Options().btnApplyClick();
    }

    test::TScriptedPromptService Prompts;
    TTaskData Task;
    test::TRecordingEditorView EditorView;
    TBackupEditor Editor {Task, EditorView};
    TRecordingOptionsView View;
    TScriptedOptionDialogs Dialogs;

private:
    QTemporaryDir FLogDir;
    decltype(TQvSettings::Directories) FSavedDirs;
    TQvLogSettings FSavedLog;
    TQvCopySettings FSavedCopy;
};

// A task whose every option differs from a new task's.
void SetUnusualOptions(TTaskData& t)
{
    t.TaskNote = u"\"first line\",\"a, b\",\"say \"\"hi\"\"\""_s;
    t.TaskPwd = u"Geheim-\u00e4"_s;
    t.TaskLogName = u"logs/mine.log"_s;
    t.TaskProtMode = 2 | LogWarningFlag | LogPrintFlag | LogSummaryFlag | LogDeleteFlag;
    t.FnMode = tcUpper;
    t.FtpPar.CaseMode = tcLower;
    t.ReplMode = cpSimple;
    t.ReplChar = u'_';
    t.IgnoreJunctions = false;
    t.UseJunctions = true;
    t.FollowJunctions = true;
    t.DestMode = 6;
    t.TaskBufferSize = 1024 * 1024;
    t.NoWriteCache = true;
    t.CopyTimeout = 120;
    t.TimeOutMax = 7;
    t.TaskPriority = 5;
    t.FullSpeed = false;
    t.MaxRate = 900;
    t.WriteTsFile = true;
    t.SkipDir = true;
    t.ScanDirs = true;
    t.DisplayOff = true;
    t.ShowErrors = true;
    t.NoVolCheck = true;
}

// Every field shown by the sub-pages goes back into the task unchanged: a task loaded page by
// page and applied to a new task gives the same options (for a local and an FTP destination).
TEST_F(OptionPagesTest, EveryFieldRoundTrips)
{
    for (const bool ftp : {false, true}) {
        SCOPED_TRACE(ftp ? "ftp" : "local");
        SetUnusualOptions(Task);
        Task.BuFtp = ftp;
        // Only local layouts can use junction paths.
        Task.FollowJunctions = !ftp;
        const TTaskData& source = Task;
        TTaskData fresh;
        fresh.BuFtp = ftp;
        fresh.DestMode = source.DestMode;
        test::TRecordingEditorView freshView;
        TBackupEditor freshEditor(fresh, freshView);
        for (int page = 0; page < OptionPageCount; ++page) {
            Options().ShowOptionPage(page);
            EXPECT_EQ(View.Page, page);
            ASSERT_TRUE(freshEditor.Options().ApplyOptionValues(page, View.Values)) << page;
        }
        EXPECT_EQ(fresh.TaskNote, source.TaskNote);
        EXPECT_EQ(fresh.TaskPwd, source.TaskPwd);
        EXPECT_EQ(fresh.TaskLogName, source.TaskLogName);
        EXPECT_EQ(fresh.TaskProtMode, source.TaskProtMode);
        EXPECT_EQ(fresh.FnMode, ftp ? tcNone : source.FnMode);
        EXPECT_EQ(fresh.FtpPar.CaseMode, ftp ? source.FtpPar.CaseMode : tcNone);
        EXPECT_EQ(fresh.ReplMode, source.ReplMode);
        EXPECT_EQ(fresh.ReplChar, source.ReplChar);
        EXPECT_EQ(fresh.IgnoreJunctions, source.IgnoreJunctions);
        EXPECT_EQ(fresh.UseJunctions, source.UseJunctions);
        EXPECT_EQ(fresh.FollowJunctions, source.FollowJunctions);
        EXPECT_EQ(fresh.TaskBufferSize, source.TaskBufferSize);
        EXPECT_EQ(fresh.NoWriteCache, source.NoWriteCache);
        EXPECT_EQ(fresh.CopyTimeout, source.CopyTimeout);
        EXPECT_EQ(fresh.TimeOutMax, source.TimeOutMax);
        EXPECT_EQ(fresh.TaskPriority, source.TaskPriority);
        EXPECT_EQ(fresh.FullSpeed, source.FullSpeed);
        EXPECT_EQ(fresh.MaxRate, source.MaxRate);
        EXPECT_EQ(fresh.WriteTsFile, source.WriteTsFile);
        EXPECT_EQ(fresh.SkipDir, source.SkipDir);
        EXPECT_EQ(fresh.ScanDirs, source.ScanDirs);
        EXPECT_EQ(fresh.DisplayOff, source.DisplayOff);
        EXPECT_EQ(fresh.ShowErrors, source.ShowErrors);
        EXPECT_EQ(fresh.NoVolCheck, source.NoVolCheck);
    }
    // The memo shows the note's lines, commas and quotes as typed.
    Task.TaskNote = u"\"first line\",\"a, b\",\"say \"\"hi\"\"\""_s;
    Options().ShowOptionPage(opDescription);
    EXPECT_EQ(View.Values.DescLines, QStringList({u"first line"_s, u"a, b"_s, u"say \"hi\""_s}));
    // An empty memo (one empty line, or a break after the last line) is no note.
    for (const QStringList& lines : {QStringList {QString()}, QStringList {u"a b"_s, QString()}}) {
        Options().ApplyOptionValues(opDescription, [&] {
            TOptionValues v;
            v.DescLines = lines;
            return v;
        }());
        EXPECT_EQ(Task.TaskNote, lines.size() == 1 ? QString() : u"\"a b\""_s);
    }
    EXPECT_TRUE(Prompts.Asked.isEmpty()) << test::Str(Prompts.Asked.join(u'|'));
}

// Switching sub-pages drops an edit that was not applied; Apply stores it, changes the task
// and disables itself.
TEST_F(OptionPagesTest, AnEditWithoutApplyIsLost)
{
    Task.TaskBufferSize = 4096 * 1024;
    Options().ShowOptionPage(opBuffer);
    EXPECT_FALSE(View.ApplyEnabled);
    View.Values.BufferKiB = 128;
    Options().OptionsChange();
    EXPECT_TRUE(View.ApplyEnabled);
    Options().ShowOptionPage(opTimeout);
    Options().ShowOptionPage(opBuffer);
    EXPECT_EQ(View.Values.BufferKiB, 4096);
    EXPECT_FALSE(View.ApplyEnabled);
    EXPECT_EQ(Task.TaskBufferSize, 4096 * 1024);
    EXPECT_EQ(Editor.EditStatus, esSaved);

    View.Values.BufferKiB = 128;
    Options().OptionsChange();
    Options().btnApplyClick();
    EXPECT_EQ(Task.TaskBufferSize, 128 * 1024);
    EXPECT_EQ(Editor.EditStatus, esChanged);
    EXPECT_FALSE(View.ApplyEnabled);
    // An out-of-range index shows the description.
    Options().ShowOptionPage(42);
    EXPECT_EQ(View.Page, opDescription);
    EXPECT_EQ(Options().OptionPage(), opDescription);
}

// The buffer's upper limit follows the kind of destination and clips what is shown; "Reset to
// default value" takes the program's size of that kind.
TEST_F(OptionPagesTest, BufferLimitFollowsTheDestination)
{
    ProgramSettings.CopySettings.BufferSize = 8192 * 1024;
    ProgramSettings.CopySettings.FTPBufferSize = 256 * 1024;
    struct Case
    {
        bool Ftp;
        int Stored;
        int Shown, Max;
        bool CacheShown;
        int Reset;
    } const cases[] = {
        {true, 20000, 16384, 16384, false, 256},
        {false, 20000, 20000, 524288, true, 8192},
        {false, 600000, 524288, 524288, true, 8192},
        {false, 0, 64, 524288, true, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored);
        Task.BuFtp = c.Ftp;
        Task.TaskBufferSize = c.Stored * 1024;
        Options().ShowOptionPage(opBuffer);
        EXPECT_EQ(View.Values.BufferKiB, c.Shown);
        EXPECT_EQ(View.Values.BufferMax, c.Max);
        EXPECT_EQ(View.Values.UseCacheShown, c.CacheShown);
        EXPECT_EQ(View.Values.BufferCaption, BufferCaption(c.Ftp));
        Options().btnRestBufClick();
        EXPECT_EQ(View.Values.BufferKiB, c.Reset);
        EXPECT_TRUE(View.ApplyEnabled);
    }
}

// The mode decides which boxes the log options show; a box the mode hides is unchecked and
// stores nothing, and the bits the sub-page does not show keep their values.
TEST_F(OptionPagesTest, LogModeHidesWhatItDoesNotOffer)
{
    struct Case
    {
        int Stored, Chosen;
        bool WarningShown, SummaryShown;
        int Applied;
    } const cases[] = {
        // "Verbose" hides the warnings.
        {1 | LogWarningFlag, 3, false, true, 3},
        // "Short" hides the error summary.
        {2 | LogSummaryFlag | LogWarningFlag, 1, true, false, 1},
        {2 | LogSummaryFlag, 2, true, true, 2 | LogSummaryFlag},
        {1 | LogPrintFlag, 0, true, false, LogPrintFlag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Chosen);
        Task.TaskProtMode = c.Stored | LogDeleteFlag | LogErrorWindowFlag;
        Options().ShowOptionPage(opLogSettings);
        Options().rgModeClick(c.Chosen);
        EXPECT_EQ(View.Values.WarningShown, c.WarningShown);
        EXPECT_FALSE(View.Values.Warning);
        EXPECT_EQ(View.Values.SummaryShown, c.SummaryShown);
        EXPECT_EQ(View.Values.LogOptionsShown, c.Chosen != 0);
        EXPECT_TRUE(View.ApplyEnabled);
        // A ticked box the mode hides still stores nothing.
        View.Values.Warning = true;
        Options().btnApplyClick();
        const int warning = c.WarningShown ? LogWarningFlag : 0;
        EXPECT_EQ(Task.TaskProtMode, c.Applied | warning | LogDeleteFlag | LogErrorWindowFlag);
    }
    // "Set values to global preferences" shows the program's options without enabling Apply.
    ProgramSettings.LogSettings.LogMode = 2 | LogSummaryFlag;
    Options().ShowOptionPage(opLogSettings);
    Options().bbLogResetClick();
    EXPECT_EQ(View.Values.LogMode, 2);
    EXPECT_TRUE(View.Values.ErrSummary);
    EXPECT_FALSE(View.ApplyEnabled);
}

// Switching the list of errors on numbers them: it switches on the error summary; switching it
// off keeps the summary.
TEST_F(OptionPagesTest, TheErrorListSetsTheSummary)
{
    Task.TaskProtMode = 2;
    EditAndApply(opDisplay, [](TOptionValues& v) { v.ErrorList = true; });
    EXPECT_TRUE(Task.ShowErrors);
    EXPECT_EQ(Task.TaskProtMode, 2 | LogSummaryFlag);
    EditAndApply(opDisplay, [](TOptionValues& v) { v.ErrorList = false; });
    EXPECT_FALSE(Task.ShowErrors);
    EXPECT_EQ(Task.TaskProtMode, 2 | LogSummaryFlag);
}

// The list offers five priorities; the others show as "Normal" and are stored as the normal one.
TEST_F(OptionPagesTest, PrioritiesTheListDoesNotOfferShowAsNormal)
{
    const int shown[] = {0, 1, 2, 0, 3, 4, 0};
    for (int p = tpIdle; p <= tpTimeCritical; ++p) {
        SCOPED_TRACE(p);
        Task.TaskPriority = p;
        Options().ShowOptionPage(opPriority);
        EXPECT_EQ(View.Values.Priority, shown[p]);
        Options().btnApplyClick();
        EXPECT_EQ(Task.TaskPriority, shown[p] == 0 ? int(tpNormal) : p);
    }
}

// The states of the junction boxes, and the time-out count only with a time-out.
TEST_F(OptionPagesTest, JunctionAndTimeoutStates)
{
    struct Case
    {
        bool Ftp;
        int DestMode;
        bool FollowEnabled;
    } const cases[] = {{false, 0, true}, {false, 6, true}, {false, 1, false}, {true, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.DestMode);
        Task.BuFtp = c.Ftp;
        Task.DestMode = c.DestMode;
        Task.IgnoreJunctions = false;
        Task.UseJunctions = true;
        Task.FollowJunctions = true;
        Options().ShowOptionPage(opJunctions);
        EXPECT_TRUE(View.Values.JunctionsEnabled);
        EXPECT_EQ(View.Values.FollowEnabled, c.FollowEnabled);
        EXPECT_EQ(View.Values.FollowJunctions, c.FollowEnabled);
        // Ignoring junctions unchecks the others and disables "Use junction paths".
        View.Values.IgnoreJunctions = true;
        Options().cbIgnoreJunctionsClick();
        EXPECT_FALSE(View.Values.JunctionsEnabled);
        EXPECT_FALSE(View.Values.UseJunctions);
        EXPECT_FALSE(View.Values.FollowEnabled);
        Options().btnApplyClick();
        EXPECT_TRUE(Task.IgnoreJunctions);
        EXPECT_FALSE(Task.UseJunctions);
        EXPECT_FALSE(Task.FollowJunctions);
    }
    Task.CopyTimeout = 0;
    Options().ShowOptionPage(opTimeout);
    EXPECT_FALSE(View.Values.TimeoutMaxEnabled);
    View.Values.Timeout = 30;
    Options().reTimeoutChange();
    EXPECT_TRUE(View.Values.TimeoutMaxEnabled);
    EXPECT_TRUE(View.ApplyEnabled);
}

// The log file: the default one clears the name and the deletion, a name of its own gets ".log"
// and is kept relative to the log folder; the folder is shown only for a name inside it.
TEST_F(OptionPagesTest, LogFileNameAndFolder)
{
    const QString logDir = GetLogDir();
    Task.Destination = u"/srv/backup"_s;
    struct Case
    {
        QString Name;
        bool DirShown;
    } const cases[] = {
        {u"%taskname%.log"_s, true},
        {u"/var/tmp/full.log"_s, false},
        {u"%dest%/run.log"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::Str(c.Name));
        Task.TaskLogName = c.Name;
        Options().ShowOptionPage(opLogFile);
        EXPECT_TRUE(View.Values.TaskLog);
        EXPECT_EQ(View.Values.LogDir, c.DirShown ? logDir : QString());
    }

    EditAndApply(opLogFile, [&](TOptionValues& v) {
        v.LogName = logDir + u"sub/own"_s;
        v.DelLog = true;
    });
    EXPECT_EQ(Task.TaskLogName, u"sub/own.log"_s);
    EXPECT_NE(Task.TaskProtMode & LogDeleteFlag, 0);

    Options().ShowOptionPage(opLogFile);
    Options().rbDefLogClick();
    EXPECT_FALSE(View.Values.LogNameEnabled);
    EXPECT_TRUE(View.Values.LogName.isEmpty());
    EXPECT_FALSE(View.Values.DelLog);
    Options().btnApplyClick();
    EXPECT_TRUE(Task.TaskLogName.isEmpty());
    EXPECT_EQ(Task.TaskProtMode & LogDeleteFlag, 0);
    EXPECT_EQ(View.Values.LogDir, logDir);

    // Choosing a log of its own again proposes the task's name; the placeholder goes in.
    Options().rbTaskLogClick();
    EXPECT_EQ(View.Values.LogName, u"%taskname%.log"_s);
    EXPECT_TRUE(View.Values.LogNameEnabled);
    Dialogs.Placeholder = u"%date%"_s;
    View.ApplyEnabled = false;
    Task.BuFtp = true;
    Options().btLogPhClick();
    EXPECT_EQ(Dialogs.Calls.last(), u"ph ftp"_s);
    EXPECT_EQ(View.Values.LogName, u"%taskname%.log%date%"_s);
    EXPECT_TRUE(View.ApplyEnabled);
    // A name of blanks is no name: the default log, which the task does not start anew.
    EditAndApply(opLogFile, [](TOptionValues& v) {
        v.LogName = u"  "_s;
        v.DelLog = true;
    });
    EXPECT_TRUE(Task.TaskLogName.isEmpty());
    EXPECT_EQ(Task.TaskProtMode & LogDeleteFlag, 0);
}

// A replacement character that is not allowed in names (or a dot) is refused: nothing stored,
// Apply stays enabled.
TEST_F(OptionPagesTest, ReplacementCharacterMustBeAllowedInNames)
{
    for (const QString& ch : {u"/"_s, u"."_s, u"*"_s, u" "_s}) {
        SCOPED_TRACE(test::Str(ch));
        Task.ReplMode = cpNot;
        Options().ShowOptionPage(opFilenames);
        Options().rbReplClick();
        EXPECT_TRUE(View.Values.ReplCharEnabled);
        View.Values.ReplChar = ch;
        Options().btnApplyClick();
        EXPECT_EQ(Task.ReplMode, cpNot);
        EXPECT_TRUE(View.ApplyEnabled);
    }
    EditAndApply(opFilenames, [](TOptionValues& v) {
        v.Replace = true;
        v.ReplChar = u"+"_s;
    });
    EXPECT_EQ(Task.ReplMode, cpSimple);
    EXPECT_EQ(Task.ReplChar, u'+');
}

// --- task security

TEST_F(OptionPagesTest, TaskPasswordAsksForTheStoredOne)
{
    struct Case
    {
        const char* Name;
        QString Stored, Entered, Confirmed;
        std::vector<int> Answers;
        std::vector<QString> Current;
        QString Result;
        bool Asked;
        QString Error;
    } const cases[] = {
        {"mismatch", {}, u"abc"_s, u"abd"_s, {}, {}, {}, false, u"Passwords do not match!"_s},
        {"first password", {}, u"abc"_s, u"abc"_s, {}, {}, u"abc"_s, false, {}},
        {"the stored one again", u"old"_s, u"old"_s, u"old"_s, {}, {}, u"old"_s, false, {}},
        {"right current one", u"old"_s, u"new"_s, u"new"_s, {mrOk}, {u"old"_s}, u"new"_s, true, {}},
        {"wrong current one",
         u"old"_s,
         u"new"_s,
         u"new"_s,
         {mrOk},
         {u"olt"_s},
         u"old"_s,
         true,
         u"Unauthorized attempt to change the password!"_s},
        {"prompt cancelled",
         u"old"_s,
         u"new"_s,
         u"new"_s,
         {mrCancel},
         {},
         u"old"_s,
         true,
         u"Unauthorized attempt to change the password!"_s},
        {"protection removed", u"old"_s, {}, {}, {mrOk}, {u"old"_s}, {}, true, {}},
        {"longer than the file keeps",
         {},
         QString(70, u'x'),
         QString(70, u'x'),
         {},
         {},
         {},
         false,
         u"The password is too long"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Task.TaskPwd = c.Stored;
        Prompts.Asked.clear();
        Prompts.Answers.assign(c.Answers.begin(), c.Answers.end());
        Prompts.Passwords.assign(c.Current.begin(), c.Current.end());
        View.Calls.clear();
        Editor.ChangeEditStatus(esSaved);
        EditAndApply(opSecurity, [&](TOptionValues& v) {
            v.TaskPwd = TSecretText(c.Entered);
            v.ConfPwd = TSecretText(c.Confirmed);
        });
        EXPECT_EQ(Task.TaskPwd, c.Result);
        const bool refused = !c.Error.isEmpty();
        EXPECT_EQ(Prompts.Asked.contains(u"Type the current password to confirm the change!"_s),
                  c.Asked);
        EXPECT_EQ(View.ApplyEnabled, refused);
        EXPECT_EQ(Editor.EditStatus, refused ? esSaved : esChanged);
        if (refused) {
            ASSERT_FALSE(Prompts.Asked.isEmpty());
            EXPECT_TRUE(Prompts.Asked.last().startsWith(c.Error))
                << test::Str(Prompts.Asked.last());
        }
        // No question or message shows a password.
        for (const QString& asked : std::as_const(Prompts.Asked))
            for (const QString& secret : {c.Stored, c.Entered}) {
                if (!secret.isEmpty()) {
                    EXPECT_FALSE(asked.contains(secret)) << test::Str(asked);
                }
            }
    }
    // The sub-page says what the stored form hides and what the password does not protect.
    EXPECT_TRUE(TaskPasswordNotice().contains(StoredSecretNotice()));
}

// --- the mail report and the programs

TEST_F(OptionPagesTest, MailDialogCancelledAfterCheckingLeavesMailOff)
{
    for (const TEditStatus before : {esSaved, esNew, esChanged}) {
        SCOPED_TRACE(int(before));
        Task.MailMode = mmNone;
        Editor.ChangeEditStatus(before);
        View.Mail = true;
        Dialogs.MailOk = false;
        Options().cbMailClick(true);
        EXPECT_EQ(Dialogs.ModeWhenOpened, mmAlways);
        EXPECT_EQ(Task.MailMode, mmNone);
        EXPECT_FALSE(View.Mail);
        EXPECT_EQ(Editor.EditStatus, before);
    }
    // OK shows what the dialog chose and changes the task.
    Editor.ChangeEditStatus(esSaved);
    Dialogs.MailOk = true;
    Dialogs.MailResult = mmError;
    Options().MailBtnClick();
    EXPECT_EQ(Task.MailMode, mmError);
    EXPECT_TRUE(View.Mail);
    EXPECT_EQ(Editor.EditStatus, esChanged);
    // Unchecking turns it off without a dialog.
    Dialogs.Calls.clear();
    Options().cbMailClick(false);
    EXPECT_EQ(Task.MailMode, mmNone);
    EXPECT_TRUE(Dialogs.Calls.isEmpty());
    // Only while the options page is shown.
    EditorView.MainPage = epSettings;
    Options().cbMailClick(true);
    EXPECT_EQ(Task.MailMode, mmNone);
    EXPECT_TRUE(Dialogs.Calls.isEmpty());
}

TEST_F(OptionPagesTest, ExternalProgramBoxes)
{
    // Unchecking clears enabled, ignore time-out and elevated and keeps time and console.
    Task.BuPreCmd.Command = u"/usr/bin/true"_s;
    Task.BuPreCmd.Wait
        = ExtProgEnabled | ExtProgIgnoreTimeout | ExtProgElevated | ExtProgShowConsole | 30;
    Task.BuPostCmd.Command = u"/usr/bin/false"_s;
    Task.BuPostCmd.Wait = ExtProgEnabled | ExtProgElevated | 5;
    Options().cbPreCClick(false);
    Options().cbPostCClick(false);
    EXPECT_EQ(Task.BuPreCmd.Wait, ExtProgShowConsole | 30);
    EXPECT_EQ(Task.BuPostCmd.Wait, 5);
    EXPECT_TRUE(View.PreHint.isEmpty());
    EXPECT_EQ(Editor.EditStatus, esChanged);
    // Checking a box with a command sets the bit and shows the command, without a dialog.
    Options().cbPreCClick(true);
    EXPECT_EQ(Task.BuPreCmd.Wait, ExtProgEnabled | ExtProgShowConsole | 30);
    EXPECT_EQ(View.PreHint, u"/usr/bin/true"_s);
    EXPECT_TRUE(Dialogs.Calls.isEmpty());

    // Without a command the dialog opens; Cancel leaves the program off.
    Task.BuPostCmd = {};
    Task.BuPostCmd.Wait = ExtProgIgnoreTimeout;
    View.PostChecked = true;
    Options().cbPostCClick(true);
    EXPECT_EQ(Dialogs.Calls, QStringList {u"programs"_s});
    EXPECT_EQ(Task.BuPostCmd.Wait, 0);
    EXPECT_FALSE(View.PostChecked);
    // OK: both boxes show their programs.
    Dialogs.ExtOk = true;
    Dialogs.Pre = Task.BuPreCmd;
    Dialogs.Pre.Wait &= ~ExtProgEnabled;
    Dialogs.Post.Command = u"/usr/bin/env"_s;
    Dialogs.Post.Wait = ExtProgEnabled;
    Options().cbPostCClick(true);
    EXPECT_FALSE(View.PreChecked);
    EXPECT_TRUE(View.PostChecked);
    EXPECT_EQ(View.PostHint, u"/usr/bin/env"_s);
    // A click that is no user's (the editor not active) opens nothing.
    Dialogs.Calls.clear();
    View.Active = false;
    Task.BuPreCmd = {};
    Options().cbPreCClick(true);
    EXPECT_TRUE(Dialogs.Calls.isEmpty());
    EXPECT_EQ(Task.BuPreCmd.Wait, ExtProgEnabled);
}

} // namespace
} // namespace qv
