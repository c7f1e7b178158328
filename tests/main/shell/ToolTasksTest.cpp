/*
 * Exercises the logic behind the restore, verify and cleanup pages without real windows or tool
 * runs. Each test writes small task files into a temporary task directory, fills a page's list,
 * and calls TToolTasks directly or through the program's services. What the logic then does is
 * read back from recording doubles: the runs it asked for, the state it pushed to the page, and
 * the questions and messages it raised. The fixture swaps several program-wide globals for the
 * length of a test and puts them back afterwards, so a test that changes another global must
 * restore that one too.
 */
#include "shell/ToolTasks.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "base/InitProg.h"
#include "base/ProcessUtils.h"
#include "base/WinShell.h"
#include "platform/DateTime.h"
#include "shell/MainProgram.h"

#include "EventLogSink.h"
#include "ScriptedPrompts.h"
#include "ShellDoubles.h"
#include "TestUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace qv;
using namespace Qt::StringLiterals;
using test::Str;

namespace {

// The windows and runs of the tools: what they were asked, in order, and scripted answers.
class TRecordingEntries : public TToolEntries
{
public:
    // Records the request first, then calls OnRun, so a hook sees its own run already in Calls.
    // Only the file name is recorded, which keeps the expected strings free of the temporary
    // directory, and tasks in different folders with the same name look alike here. The enums
    // appear as their integer values: restore is 3, verify 4 and cleanup 5.
    TBuResult RunTask(TMainPage kind, const QString& taskFile, int wait, int selAction,
                      TInteraction iaMode) override
    {
        Calls << u"run %1 %2 wait %3 action %4 mode %5"_s.arg(int(kind))
                     .arg(QFileInfo(taskFile).fileName())
                     .arg(wait)
                     .arg(selAction)
                     .arg(int(iaMode));
        if (OnRun)
            OnRun(QFileInfo(taskFile).fileName());
        // A run starts its exit status afresh, as the tools' runs do.
        BeginToolRun();
        // Leaves exOK behind even when Results holds brError for the file. A status that must
        // outlast a list of tasks therefore cannot simply be set before a later run.
        SetExitCode(exOK, 0);
        // A file name without an entry in Results succeeds, so a test scripts only the runs that
        // should fail.
        return Results.value(QFileInfo(taskFile).fileName(), brOK);
    }
    QString NewTask(TMainPage kind, const QString& buTask) override
    {
        Calls << u"new %1 %2"_s.arg(int(kind)).arg(buTask);
        return NewResult;
    }
    // Unlike RunTask, this records the full path, so expected strings must include the directory.
    QString EditTask(TMainPage kind, const QString& taskFile) override
    {
        Calls << u"edit %1 %2"_s.arg(int(kind)).arg(taskFile);
        return EditResult;
    }

    QStringList Calls;
    // Called while a run works, with its task file's name.
    std::function<void(const QString&)> OnRun;
    QHash<QString, TBuResult> Results;
    QString NewResult, EditResult;
};

// The page as the logic sees it: what it was told to show, and the files its dialog "chose".
class TRecordingToolsView : public TToolsView
{
public:
    void ShowSubPage(TMainPage kind, const QString& title) override
    {
        Shown = kind;
        Title = title;
    }
    // Answers with whatever ShowSubPage was last told, so the logic reads back its own last
    // choice, as it would from a real page.
    TMainPage ShownSubPage() const override { return Shown; }
    void ShowList(TMainPage /*kind*/, const QStringList& entries, int selected) override
    {
        Entries = entries;
        Selected = selected;
    }
    void ShowSummary(TMainPage /*kind*/, const TToolSummary& summary) override
    {
        Summary = summary;
    }
    // Gives each anchor its own x coordinate (100 plus the enum value) at a fixed y of 200. A test
    // can thus tell from a message's position which anchor was used.
    QPoint Anchor(TMainPage /*kind*/, TToolAnchor anchor) const override
    {
        return QPoint(100 + int(anchor), 200);
    }
    // Keeps each request for checking and returns Files in the order given. An empty Files plays
    // the cancelled dialog.
    QStringList OpenTaskFiles(const TOpenToolRequest& request) override
    {
        Requests.push_back(request);
        return Files;
    }

    TMainPage Shown = mpBackup;
    QString Title;
    QStringList Entries;
    // The logic reports "nothing selected" as -1, so the start value -2 shows that ShowList has
    // not been called yet.
    int Selected = -2;
    TToolSummary Summary;
    QStringList Files;
    std::vector<TOpenToolRequest> Requests;
};

class ToolTasksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The globals are saved before any of them is changed; TearDown writes these copies back.
        FTaskDir = ActiveTaskDir;
        FRegistered = EventSourceRegistered;
        FCaller = CallerIndex;
        FSettings = ProgramSettings;
        // The trailing slash matters: the tests build paths by plain concatenation, as in
        // ActiveTaskDir + "a.rsj".
        ActiveTaskDir = FDir.path() + u"/tasks/"_s;
        QDir().mkpath(ActiveTaskDir);
        // An arbitrary but recognisable value: it comes back as "wait 7" in the recorded runs,
        // which shows that the setting reaches RunTask.
        ProgramSettings.ViewSettings.AutoWaitTime = 7;
        EventSourceRegistered = false;
        CallerIndex = 0;
        SetExitCode(exOK, 0);
        TMainProgramEnvironment env;
        env.View = &FWindow;
        env.Jobs = &FJobs;
        // A fixed clock keeps everything that depends on the current time the same on every day
        // the tests run.
        env.Clock
            = [] { return DateTimeFromQDateTime(QDateTime(QDate(2026, 6, 15), QTime(10, 0))); };
        Program = std::make_unique<TMainProgram>(env);
        Program->SetToolEntries(&Entries);
        Tools().SetView(&View);
    }
    void TearDown() override
    {
        // The program goes first, while the globals still hold the values it ran with and the
        // doubles it points to still exist.
        Program.reset();
        ActiveTaskDir = FTaskDir;
        EventSourceRegistered = FRegistered;
        CallerIndex = FCaller;
        ProgramSettings = FSettings;
    }

    // Valid only between SetUp and TearDown, since Program is created and destroyed there.
    TToolTasks& Tools() const { return Program->ToolTasks(); }

    // A task file written by python as UTF-16 with a byte-order mark, as the other system's
    // editors write them; Lines are the ini file's lines.
    QString WriteTask(const QString& name, const QString& lines) const
    {
        const QString file = ActiveTaskDir + name;
        // The name may contain a subdirectory, such as "sub/v.vfj", so the file's own parent is
        // created and not just the task directory.
        QDir().mkpath(QFileInfo(file).path());
        test::RunTool(test::Python,
                      {u"-c"_s,
                       u"import sys; open(sys.argv[1], 'w', encoding='utf-16', newline='\\r\\n')"
                       ".write(sys.stdin.read())"_s,
                       file},
                      lines.toUtf8());
        return file;
    }
    // For tests that need a task file to exist but do not look at its content. The section is
    // [Restore] whatever the extension, so a test that reads the keys of another kind should use
    // WriteTask.
    QString Task(const QString& name) const { return WriteTask(name, u"[Restore]\n"_s); }

    // Replaces the stored list directly, without telling the page; a test calls a Show method
    // afterwards when the page should follow. A leading '&' marks a comment entry: "&a comment" is
    // stored as "a comment" with its flag set, and the page does not list it.
    void SetList(TMainPage kind, const QStringList& entries)
    {
        TTaskList& list = Tools().List(kind);
        list.clear();
        for (const QString& e : entries) {
            if (e.startsWith(u'&'))
                list.append({e.mid(1), true});
            else
                list.append({e, false});
        }
    }

    QTemporaryDir FDir;
    test::TRecordingView FWindow;
    test::TScriptedJobRunner FJobs;
    TRecordingEntries Entries;
    TRecordingToolsView View;
    test::TScriptedPromptService Prompts;
    // Holds raw pointers to the window, job, entry and view doubles above. Being declared after
    // them, it would also be destroyed before them if TearDown had not reset it.
    std::unique_ptr<TMainProgram> Program;

private:
    QString FTaskDir;
    bool FRegistered = false;
    int FCaller = 0;
    TQvSettings FSettings;
};

} // namespace

// Table of ini texts against the exact summary each must give. Among the rules it fixes: the
// extension test for zip ignores case (Set.ZIP), Origin=1 wins over a given DestDir, a count of 1
// takes the singular ("1 day"), and large counts get a thousands separator ("10,000 weeks").
// Cleanup tasks fill only From, from their Directory key, and leave To and Heading empty.
TEST_F(ToolTasksTest, SummariesOfTheThreeKindsFollowTheirTaskFiles)
{
    // Passed to ReadToolSummary as the present day, so the fallback for an unreadable date is a
    // constant: one year before 2026-06-15 is the 2025-06-15 expected for folder.rsj.
    const TDateTime today = DateTimeFromQDateTime(QDateTime(QDate(2026, 6, 15), QTime(10, 0)));
    const struct
    {
        TMainPage Kind;
        const char16_t* Name;
        const char16_t* Lines;
        const char16_t* From;
        const char16_t* To;
        const char16_t* Heading;
        const char16_t* Info;
    } cases[] = {
        {mpRestore, u"zip.rsj",
         u"[Restore]\nSource=/b/Set.ZIP\nRestoreMode=2\nOrigin=1\nDestDir=/r\nMode=4\nTimeCount=1\n"
         u"FilterMode=1\nFilter=*.doc\nRegular=1\nOverwrite=1\n",
         u"/b/Set.ZIP", u"Orginal source", u"Restore from zip archives per directory:",
         u"All files not older than 1 day\nmatching to \"*.doc\" (RE)\noverwrite older files"},
        // The layout of the archives counts only for a zip file; missing keys take defaults
        // (Mode 2 with a date that does not parse: a year back from today).
        {mpRestore, u"folder.rsj",
         u"[Restore]\nSource=/b/folder\nRestoreMode=2\nDestDir=/r\nDate=garbage\n", u"/b/folder",
         u"/r", u"Restore separated files from:",
         u"All files since 2025-06-15\noverwrite no files"},
        {mpRestore, u"all.rsj", u"[Restore]\nSource=/b\nMode=0\nOverwrite=0\n", u"/b", u"",
         u"Restore separated files from:", u"All files \noverwrite all files"},
        {mpRestore, u"weeks.rsj", u"[Restore]\nMode=5\nTimeCount=10000\nFilterMode=2\nFilter=x\n",
         u"", u"", u"Restore separated files from:",
         u"All files older than 10,000 weeks\nnot matching to \"x\"\noverwrite no files"},
        {mpVerify, u"v.vfj",
         u"[Verify]\nSource=/b/one.zip\nRestoreMode=1\nDestDir=/cmp\nMode=11\nFilterMode=2\n"
         u"Filter=tmp\n",
         u"/b/one.zip", u"/cmp", u"Verify single zip archive:",
         u"All files \nnot matching to \"tmp\""},
        {mpVerify, u"w.vfj", u"[Verify]\nSource=/b\nMode=10\nTimeCount=2\n", u"/b", u"",
         u"Verify separated files from:", u"All files not older than 2 years\n"},
        {mpCleanup, u"c.cuj",
         u"[Cleanup]\nDirectory=/old\nSubject=2\nTimeCount=3\nTypes=1\nTypeList=bak,tmp\nSync=1\n",
         u"/old", u"", u"",
         u"Security backups\nolder than 3 weeks\nonly these file types: \"bak,tmp\"\n"
         u"Synchronize with source directory"},
        {mpCleanup, u"d.cuj",
         u"[Cleanup]\nDirectory=/x\nSubject=1\nFilterMode=1\nFilter=x*\nRegular=1\nMode=0\n"
         u"Types=2\nTypeList=log\nSync=2\n",
         u"/x", u"", u"",
         u"Only root directories matching to \"x*\" (RE)\nall except these file types: \"log\"\n"
         u"Synchronize with specified directory"},
        {mpCleanup, u"e.cuj", u"[Cleanup]\nDirectory=/y\nMode=0\n", u"/y", u"", u"",
         u"All files\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(QString::fromUtf16(c.Name)));
        const QString file = WriteTask(QString::fromUtf16(c.Name), QString::fromUtf16(c.Lines));
        const TToolSummary s = ReadToolSummary(c.Kind, file, false, today);
        EXPECT_TRUE(s.Found);
        // The complete base name drops only the last extension, so dots inside a task name
        // survive.
        EXPECT_EQ(s.TaskName, QFileInfo(file).completeBaseName());
        EXPECT_EQ(s.From, QString::fromUtf16(c.From));
        EXPECT_EQ(s.To, QString::fromUtf16(c.To));
        EXPECT_EQ(s.Heading, QString::fromUtf16(c.Heading));
        EXPECT_EQ(s.Info, QString::fromUtf16(c.Info));
        EXPECT_TRUE(s.LogHint.startsWith(u"Show log file:\n"_s)) << Str(s.LogHint);
        EXPECT_TRUE(s.CanStart && s.CanShortcut);
        EXPECT_FALSE(s.CanSchedule);
    }
    // A missing file gives the empty summary with its heading.
    const TToolSummary none = ReadToolSummary(mpVerify, ActiveTaskDir + u"gone.vfj"_s, true, today);
    EXPECT_FALSE(none.Found || none.CanStart || none.CanShortcut || none.CanSchedule);
    EXPECT_EQ(none.Heading, u"Verify separated files from:"_s);
    EXPECT_TRUE(none.Info.isEmpty() && none.TaskFile.isEmpty());
}

// A stop signal while a tool task runs ends the program only after that run (never under it,
// from the run's own event loop), and no further task of the list starts.
TEST_F(ToolTasksTest, AStopSignalEndsTheProgramAfterTheRunningTask)
{
    Task(u"a.cuj"_s);
    // This file has to exist: otherwise b would be skipped as missing and the test could not show
    // that the stop signal kept it from running.
    Task(u"b.cuj"_s);
    bool closedInRun = false;
    Entries.OnRun = [&](const QString& name) {
        if (name != u"a.cuj"_s)
            return;
        Program->Interrupt();
        // Delivers whatever Interrupt queued while the run is still on the stack, as a tool's own
        // event loop would. If the program closed its window at this point, closedInRun would
        // catch it.
        QCoreApplication::processEvents();
        closedInRun = FWindow.Closed;
    };
    // The names carry no extension; the task kind supplies ".cuj". The result is brError although
    // the double returned brOK for a.cuj, so an interrupted list does not count as a success.
    EXPECT_EQ(Tools().ExecuteCleanupTasks(u"a,b"_s, 0, iaQuiet), brError);
    EXPECT_FALSE(closedInRun);
    EXPECT_EQ(Entries.Calls.size(), 1) << Str(Entries.Calls.join(u'\n'));
    // With the run finished, one more pass of the event loop lets the pending close through.
    QCoreApplication::processEvents();
    EXPECT_TRUE(FWindow.Closed);
}

// Covers two different outcomes of a list. A run that fails stops the list, while a task file that
// does not exist is reported and skipped. How it is reported depends on the interaction mode, on
// the caller index and on whether the event source is registered.
TEST_F(ToolTasksTest, TaskListRunsUntilAFailureAndReportsMissingFiles)
{
    const QString a = Task(u"a.rsj"_s);
    Task(u"b,c.rsj"_s);
    // Exists so that its absence from the recorded calls can only come from the failure of
    // "b,c.rsj" before it.
    Task(u"d.rsj"_s);
    Entries.Results.insert(u"b,c.rsj"_s, brError);
    // A quoted name keeps its comma; the failed second run ends the list.
    EXPECT_EQ(Program->Services().RunToolTasks(mpRestore, u"a, \"b,c\" ,d"_s, 2, iaDelay), brError);
    EXPECT_EQ(Entries.Calls,
              (QStringList {u"run 3 a.rsj wait 7 action 2 mode %1"_s.arg(int(iaDelay)),
                            u"run 3 b,c.rsj wait 7 action 2 mode %1"_s.arg(int(iaDelay))}));

    // Read as mode, caller, registered, then what is expected. Prompting mode with no named caller
    // shows a box and writes no event. Quiet mode never shows a box, and without a registered
    // event source it leaves only the exit status as a trace.
    const struct
    {
        TInteraction Mode;
        int Caller;
        bool Registered;
        bool Message, Event;
    } cases[] = {
        {iaPrompt, 0, true, true, false},
        {iaQuiet, 0, true, false, true},
        {iaQuiet, 0, false, false, false},
        // A named caller gets the entry in place of the box.
        {iaDelay, 2, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Mode));
        // Created anew for each case, so entries written by an earlier case cannot satisfy the
        // check below.
        test::TEventLogSink events;
        Prompts.Messages.clear();
        Entries.Calls.clear();
        EventSourceRegistered = c.Registered;
        CallerIndex = c.Caller;
        SetExitCode(exOK, 0);
        // The run after the missing task succeeds: the result stays that of the runs, the exit
        // status says a task was not found.
        EXPECT_EQ(Tools().ExecuteRestoreTasks(u"missing,"_s + a, 0, c.Mode), brOK);
        EXPECT_EQ(Entries.Calls.size(), 1);
        EXPECT_EQ(LastExitStatus, exTaskNotFound);
        EXPECT_EQ(Prompts.Messages.size(), c.Message ? 1u : 0u);
        if (c.Message) {
            EXPECT_EQ(Prompts.Messages[0].Msg,
                      u"File\r\n\"%1missing.rsj\"\r\nnot found!"_s.arg(ActiveTaskDir));
        }
        const QString entries = events.Entries();
        EXPECT_EQ(entries.contains(ActiveTaskDir + u"missing.rsj"_s), c.Event) << Str(entries);
    }
    // All missing: nothing ran, brOK, and exit status 1.
    CallerIndex = 0;
    // The cases above left exTaskNotFound behind; without this reset the check below could pass on
    // the old value.
    SetExitCode(exOK, 0);
    EXPECT_EQ(Tools().ExecuteCleanupTasks(u"x,y"_s, 0, iaQuiet), brOK);
    EXPECT_EQ(LastExitStatus, exTaskNotFound);
}

// The stored list holds 29 entries: t00 to t26, a second t10 and a comment. Dropping the comment
// and the later t10 leaves 27, and the limit of 25 then cuts t25 and t26. Only t10.rsj exists on
// disk, so showing a page must not drop entries whose files are missing.
TEST_F(ToolTasksTest, PageShowKeepsTwentyFiveEntriesOnceEachAtTheirUpperPlace)
{
    QStringList entries;
    for (int i = 0; i < 27; ++i)
        entries << u"t%1.rsj"_s.arg(i, 2, 10, QChar(u'0'));
    // Inserted before the comment, so t10 stands right after t02 among the real entries, at index
    // 3. Its regular place further down is the duplicate that must go.
    entries.insert(3, u"t10.rsj"_s);
    entries.insert(1, u"&a comment"_s);
    SetList(mpRestore, entries);
    int changes = 0;
    Tools().HistoryChanged = [&changes](TMainPage kind) {
        EXPECT_EQ(kind, mpRestore);
        ++changes;
    };
    Task(u"t10.rsj"_s);
    Program->CurrentRest = ActiveTaskDir + u"t10.rsj"_s;
    EXPECT_TRUE(Tools().ShowRestorePage());
    QStringList expected;
    expected << u"t00.rsj"_s << u"t01.rsj"_s << u"t02.rsj"_s << u"t10.rsj"_s;
    // Four names are already in the list, t03 to t09 add seven and t11 to t24 fourteen, which
    // makes 25 and ends the loop.
    for (int i = 3; i < 27 && expected.size() < 25; ++i)
        if (i != 10)
            expected << u"t%1.rsj"_s.arg(i, 2, 10, QChar(u'0'));
    EXPECT_EQ(Tools().History(mpRestore), expected);
    EXPECT_EQ(Tools().Entries(mpRestore), expected);
    EXPECT_EQ(View.Entries, expected);
    EXPECT_EQ(changes, 1);
    // The current task is selected and shown.
    EXPECT_EQ(View.Selected, 3);
    EXPECT_EQ(View.Shown, mpRestore);
    EXPECT_EQ(View.Title, u"Restore files"_s);
    EXPECT_TRUE(View.Summary.Found);
    EXPECT_EQ(Program->Services().ToolsSubPage(), mpRestore);

    // An empty list shows no task and clears the current one.
    SetList(mpVerify, {});
    Program->CurrentVerify = u"/somewhere/v.vfj"_s;
    EXPECT_FALSE(Tools().ShowVerifyPage());
    EXPECT_TRUE(Program->CurrentVerify.isEmpty());
    EXPECT_EQ(View.Selected, -1);
    EXPECT_FALSE(View.Summary.CanStart);
    // -1 goes back to the sub-page shown last.
    Program->Services().ShowTools(-1);
    EXPECT_EQ(View.Shown, mpVerify);
    // The argument counts the tool pages and is not a TMainPage value: 2 is the cleanup page,
    // whose enum value is 5.
    Program->Services().ShowTools(2);
    EXPECT_EQ(View.Shown, mpCleanup);
    EXPECT_EQ(View.Title, u"Delete files"_s);
}

// New files go to the top as a block, in the order the dialog returned them, not sorted. A file
// that is already listed is only selected and keeps its place.
TEST_F(ToolTasksTest, OpenAddsFilesAsTheDialogListsThemAndShowsTheFirst)
{
    const QString a = Task(u"a.rsj"_s), b = Task(u"b.rsj"_s), c = Task(u"c.rsj"_s);
    const QString x = Task(u"x.rsj"_s), y = Task(u"y.rsj"_s);
    SetList(mpRestore, {u"x.rsj"_s, u"y.rsj"_s});
    Tools().ShowRestorePage();
    View.Files = {b, c, a};
    Tools().OpenClick(mpRestore);
    ASSERT_EQ(View.Requests.size(), 1u);
    EXPECT_EQ(View.Requests[0].Title, u"Load restore task"_s);
    EXPECT_EQ(View.Requests[0].Filter, u"Restore tasks|*.rsj|all|*.*"_s);
    // The dialog gets the directory without its trailing slash, so the slash is added back for the
    // comparison.
    EXPECT_EQ(View.Requests[0].InitialDir + u'/', ActiveTaskDir);
    EXPECT_EQ(Tools().Entries(mpRestore),
              (QStringList {u"b.rsj"_s, u"c.rsj"_s, u"a.rsj"_s, u"x.rsj"_s, u"y.rsj"_s}));
    EXPECT_EQ(Program->CurrentRest, b);
    EXPECT_EQ(View.Selected, 0);

    // One file already listed while another entry is selected: the order stays.
    Tools().ListClick(mpRestore, 4);
    EXPECT_EQ(Program->CurrentRest, y);
    View.Files = {x};
    Tools().OpenClick(mpRestore);
    EXPECT_EQ(Tools().Entries(mpRestore),
              (QStringList {u"b.rsj"_s, u"c.rsj"_s, u"a.rsj"_s, u"x.rsj"_s, u"y.rsj"_s}));
    EXPECT_EQ(Program->CurrentRest, x);
    EXPECT_EQ(View.Selected, 3);
    EXPECT_EQ(View.Summary.TaskFile, x);
    // A cancelled dialog changes nothing.
    View.Files.clear();
    Tools().OpenClick(mpRestore);
    EXPECT_EQ(Program->CurrentRest, x);
}

TEST_F(ToolTasksTest, RemoveSortAndMoveKeepTheSelectionAsTheListChanges)
{
    // The files must exist, because clicking an entry whose file is missing removes it from the
    // list.
    for (const QString& n : {u"Beta.rsj"_s, u"alpha.rsj"_s, u"Gamma.rsj"_s})
        Task(n);
    SetList(mpRestore, {u"Gamma.rsj"_s, u"alpha.rsj"_s, u"Beta.rsj"_s});
    Tools().ShowRestorePage();

    // Sort: No changes nothing; Yes sorts without regard to case and keeps the selection.
    Tools().ListClick(mpRestore, 2);
    // No answer is scripted yet, and the prompt double then acts as a No.
    Tools().SortClick(mpRestore);
    EXPECT_EQ(Tools().Entries(mpRestore).first(), u"Gamma.rsj"_s);
    Prompts.Answers = {mrYes};
    Tools().SortClick(mpRestore);
    EXPECT_EQ(Prompts.Asked.last(), u"Sort tasks alphabetically?"_s);
    EXPECT_EQ(Tools().Entries(mpRestore),
              (QStringList {u"alpha.rsj"_s, u"Beta.rsj"_s, u"Gamma.rsj"_s}));
    EXPECT_EQ(Tools().History(mpRestore), Tools().Entries(mpRestore));
    EXPECT_EQ(View.Selected, 1);
    // Without a selection the first entry is selected afterwards.
    Tools().SetSelected(mpRestore, -1);
    Prompts.Answers = {mrYes};
    Tools().SortClick(mpRestore);
    EXPECT_EQ(View.Selected, 0);

    // Up and down move the selected entry, not past the edges.
    Tools().UpClick(mpRestore);
    EXPECT_EQ(Tools().Entries(mpRestore).first(), u"alpha.rsj"_s);
    Tools().DownClick(mpRestore);
    EXPECT_EQ(Tools().Entries(mpRestore),
              (QStringList {u"Beta.rsj"_s, u"alpha.rsj"_s, u"Gamma.rsj"_s}));
    EXPECT_EQ(Tools().History(mpRestore), Tools().Entries(mpRestore));
    EXPECT_EQ(View.Selected, 1);

    // Removing the last entry selects the new last one; no task file is deleted.
    Tools().ListClick(mpRestore, 2);
    Prompts.Answers = {mrYes};
    Tools().RemoveClick(mpRestore);
    EXPECT_EQ(Tools().Entries(mpRestore), (QStringList {u"Beta.rsj"_s, u"alpha.rsj"_s}));
    EXPECT_EQ(Program->CurrentRest, ActiveTaskDir + u"alpha.rsj"_s);
    EXPECT_EQ(View.Selected, 1);
    EXPECT_TRUE(QFileInfo::exists(ActiveTaskDir + u"Gamma.rsj"_s));
    // Remove all: the summary is empty and the buttons of a task are off.
    Prompts.Answers = {mrYes};
    Tools().RemAllClick(mpRestore);
    EXPECT_TRUE(Tools().Entries(mpRestore).isEmpty());
    EXPECT_TRUE(Tools().History(mpRestore).isEmpty());
    EXPECT_TRUE(Program->CurrentRest.isEmpty());
    EXPECT_FALSE(View.Summary.CanStart || View.Summary.CanShortcut);
}

TEST_F(ToolTasksTest, ClickOnAMissingRestoreTaskDropsItAndOpenersEditTheirKind)
{
    const QString kept = Task(u"kept.rsj"_s);
    SetList(mpRestore, {u"kept.rsj"_s, u"gone.rsj"_s});
    Tools().ShowRestorePage();
    Tools().ListClick(mpRestore, 1);
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_TRUE(Prompts.Messages[0].Msg.contains(ActiveTaskDir + u"gone.rsj"_s));
    EXPECT_EQ(Tools().Entries(mpRestore), QStringList {u"kept.rsj"_s});
    EXPECT_EQ(Program->CurrentRest, kept);

    // The openers: a missing file is reported and opens nothing; an edited one is listed on top.
    Prompts.Messages.clear();
    EXPECT_EQ(Program->Services().OpenToolTask(ActiveTaskDir + u"no.vfj"_s), 4);
    EXPECT_EQ(Prompts.Messages.size(), 1u);
    const QString v = WriteTask(u"sub/v.vfj"_s, u"[Verify]\n"_s);
    Entries.EditResult = v;
    // The extension picks the kind: ".vfj" opens the verify editor, seen as "edit 4". The file
    // lies in a subdirectory, so its list entry keeps the part relative to the task directory,
    // "sub/v.vfj".
    EXPECT_EQ(Program->Services().OpenToolTask(v), 2);
    EXPECT_EQ(Entries.Calls.last(), u"edit 4 "_s + v);
    EXPECT_EQ(Program->CurrentVerify, v);
    EXPECT_EQ(Tools().Entries(mpVerify), QStringList {u"sub/v.vfj"_s});
    // New starts from the backup task shown and takes what the window wrote.
    Program->CurrentTask = u"/t/daily.buj"_s;
    const QString n = Task(u"new.cuj"_s);
    Entries.NewResult = n;
    Tools().NewClick(mpCleanup);
    EXPECT_EQ(Entries.Calls.last(), u"new 5 /t/daily.buj"_s);
    EXPECT_EQ(Program->CurrentClean, n);
    EXPECT_EQ(View.Entries, QStringList {u"new.cuj"_s});

    // The menu item of a task gone: reported at the mouse and dropped from the history too.
    Tools().ShowRestorePage();
    Tools().List(mpRestore).append({u"old.rsj"_s, false});
    Tools().ShowRestorePage();
    Prompts.Messages.clear();
    Tools().RestListItemClick(u"old"_s, QPoint(5, 6));
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_EQ(Prompts.Messages[0].Pos, QPoint(5, 6));
    EXPECT_EQ(Tools().History(mpRestore), QStringList {u"kept.rsj"_s});
    // The other kinds' menus pass their position on as well.
    Tools().VerifyListItemClick(u"gone"_s, QPoint(7, 8));
    Tools().CleanListItemClick(u"gone"_s, QPoint(9, 10));
    ASSERT_EQ(Prompts.Messages.size(), 3u);
    EXPECT_EQ(Prompts.Messages[1].Pos, QPoint(7, 8));
    EXPECT_EQ(Prompts.Messages[2].Pos, QPoint(9, 10));
}

// The selection is a stored index that can go stale when the list shrinks elsewhere. With two
// entries left, index 2 is past the end, so move and remove must check it against the current
// length before touching the list.
TEST_F(ToolTasksTest, ASelectionTheListNoLongerHasMovesAndRemovesNothing)
{
    SetList(mpRestore, {u"a.rsj"_s, u"b.rsj"_s, u"c.rsj"_s});
    Tools().SetSelected(mpRestore, 2);
    // Dropped behind the page's back (as a deleted task file is while another page is shown).
    Tools().List(mpRestore).removeLast();
    ASSERT_EQ(Tools().Selected(mpRestore), 2);
    Tools().UpClick(mpRestore);
    Tools().DownClick(mpRestore);
    // A scripted Yes makes the check strict: if the question were asked, the removal would go
    // ahead and show in the entries.
    Prompts.Answers = {mrYes};
    Tools().RemoveClick(mpRestore);
    EXPECT_EQ(Tools().Entries(mpRestore), (QStringList {u"a.rsj"_s, u"b.rsj"_s}));
    EXPECT_TRUE(Prompts.Asked.isEmpty()) << Str(Prompts.Asked.join(u"|"_s));
    // Sorting still sorts, and selects the first entry.
    SetList(mpRestore, {u"b.rsj"_s, u"a.rsj"_s, u"c.rsj"_s});
    Tools().SetSelected(mpRestore, 2);
    Tools().List(mpRestore).removeLast();
    Prompts.Answers = {mrYes};
    Tools().SortClick(mpRestore);
    EXPECT_EQ(Tools().Entries(mpRestore), (QStringList {u"a.rsj"_s, u"b.rsj"_s}));
    EXPECT_EQ(Tools().Selected(mpRestore), 0);
}

TEST_F(ToolTasksTest, StartRunsTheCurrentTaskAndVerifyAsksFirst)
{
    // Only the current task is set and the list stays empty, so starting works from the current
    // path rather than from the selection.
    Program->CurrentRest = Task(u"r.rsj"_s);
    Tools().StartClick(mpRestore);
    EXPECT_EQ(Entries.Calls,
              QStringList {u"run 3 r.rsj wait 7 action 0 mode %1"_s.arg(int(iaPrompt))});
    Entries.Calls.clear();
    // Verify: nothing without a task; the question names the file; No runs nothing.
    Tools().StartClick(mpVerify);
    EXPECT_TRUE(Prompts.Asked.isEmpty());
    Program->CurrentVerify = WriteTask(u"v.vfj"_s, u"[Verify]\n"_s);
    Tools().StartClick(mpVerify);
    EXPECT_EQ(Prompts.Asked, QStringList {u"Start verify task \"v.vfj\"?"_s});
    EXPECT_TRUE(Entries.Calls.isEmpty());
    Prompts.Answers = {mrYes};
    Tools().StartClick(mpVerify);
    EXPECT_EQ(Entries.Calls.size(), 1);
}

TEST_F(ToolTasksTest, ShortcutIsAValidDesktopFileThatStartsTheTask)
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    ASSERT_TRUE(QDir().mkpath(desktop));
    // The name is chosen to be awkward. Its space must survive quoting as a single argument, and
    // the dot in "Week 1.2" must not be taken for an extension when ".desktop" is appended.
    Program->CurrentRest = WriteTask(u"my tasks/Week 1.2.rsj"_s, u"[Restore]\n"_s);
    // No keeps the desktop as it is.
    Tools().ShortcutClick(mpRestore);
    const QString link = desktop + u"/Qv-Rest-Week 1.2.desktop"_s;
    EXPECT_EQ(Prompts.Asked,
              QStringList {u"Restore task\r\nCreate desktop shortcut for \"Week 1.2\"?"_s});
    EXPECT_FALSE(QFileInfo::exists(link));
    Prompts.Answers = {mrYes};
    Tools().ShortcutClick(mpRestore);
    ASSERT_TRUE(QFileInfo::exists(link));
    // A check of the format by an outside tool; ReadShortcut below uses the program's own reader,
    // which could share a mistake with the writer.
    test::RunTool(u"desktop-file-validate"_s, {link});
    QString target, arguments, workDir, description;
    ASSERT_TRUE(ReadShortcut(link, target, arguments, workDir, description));
    EXPECT_EQ(target, PrgFileName());
    EXPECT_EQ(CommandLineArgs(arguments), (QStringList {Program->CurrentRest, u"/r"_s, u"/h"_s}));
    EXPECT_EQ(description, u"Restore: Week 1.2"_s);
    // The working directory is the task directory itself, not the "my tasks" folder that holds the
    // file.
    EXPECT_EQ(workDir, ActiveTaskDir);
    // A second time it asks to replace it.
    Prompts.Answers = {mrNo};
    Tools().ShortcutClick(mpRestore);
    EXPECT_EQ(Prompts.Asked.last(),
              u"Restore task\r\nReplace existing desktop shortcut \"Qv-Rest-Week 1.2\"?"_s);
}

TEST_F(ToolTasksTest, ShortcutWithoutADesktopFolderIsReportedAndWritesNothing)
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Makes the write fail for lack of a folder. The other shortcut test creates the folder
    // itself, so the two can run in either order.
    QDir(desktop).removeRecursively();
    Program->CurrentClean = WriteTask(u"old.cuj"_s, u"[Cleanup]\n"_s);
    Prompts.Answers = {mrYes};
    Tools().ShortcutClick(mpCleanup);
    EXPECT_EQ(Prompts.Asked.first(), u"Cleanup task\r\nCreate desktop shortcut for \"old\"?"_s);
    ASSERT_EQ(Prompts.Messages.size(), 2u);
    EXPECT_TRUE(Prompts.Messages[1].Msg.startsWith(u"Error creating desktop shortcut!\r\n"_s))
        << Str(Prompts.Messages[1].Msg);
    // 100 plus the anchor's value is what the view double returns, so this shows that the error is
    // placed at the From field.
    EXPECT_EQ(Prompts.Messages[1].Pos, QPoint(100 + int(taFromField), 200));
    // An empty folder name joined with the link name would give this path in the root directory,
    // so nothing may have been written there.
    EXPECT_FALSE(QFileInfo::exists(u"/Qv-Clean-old.desktop"_s));
}
