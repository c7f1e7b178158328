// The log commands of the main window without its windows: old logs deleted by age (logs a run
// writes into stay), month ends of the relative dates, a missing log answered by the choice box,
// the current task's log by page, single logs deleted on confirmation, and the deletion at
// start-up. The viewer and the dialogs are doubles; task files are written by python.

#include "shell/LogFiles.h"

#include "LogDoubles.h"
#include "ScriptedPrompts.h"
#include "ShellDoubles.h"
#include "TaskFixture.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include "base/QvUtils.h"
#include "engine/TaskLog.h"
#include "files/FileCopy.h"
#include "shell/MainProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::Str;

// Day zero of TDateTime, which counts days from here with the time of day as the fraction.
const QDate BaseDate(1899, 12, 30);

// Builds a TDateTime from whole days plus the part of the day: 14:30 adds 14/24 + 30/1440, about
// 0.604.
TDateTime At(int y, int m, int d, int hour = 0, int minute = 0)
{
    return TDateTime(BaseDate.daysTo(QDate(y, m, d))) + hour / 24.0 + minute / 1440.0;
}

// Turns a value into text for failure messages. Rounding to milliseconds keeps a fraction just
// below a full minute from being shown a minute early, and UTC keeps daylight saving out of the
// sum.
std::string Show(TDateTime t)
{
    return QDateTime(BaseDate.startOfDay(Qt::UTC).addMSecs(qint64(std::llround(t * MSecsPerDay))))
        .toString(u"yyyy-MM-dd hh:mm"_s)
        .toStdString();
}

// A file with some text, its time stamp Age before now (touch's own date arithmetic).
void MakeOld(const QString& file, const QString& age)
{
    QDir().mkpath(QFileInfo(file).path());
    test::WriteFile(file, "line\r\n");
    test::RunTool(u"touch"_s, {u"-d"_s, age, file});
}

bool Exists(const QString& file)
{
    return QFileInfo::exists(file);
}

// Sets up a program with a log folder of its own and the log commands on top of it. Viewer and
// Dialogs are handed to Files once, so tests reset them by assignment instead of creating new
// ones.
class LogFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The clock is read through the fixture at each call, so a test can set Clock later and
        // the program sees the new value.
        FProgram = std::make_unique<test::TLogFolderProgram>(FDir.path(), [this] { return Clock; });
        LogDir = FProgram->LogDir;
        Program = FProgram->Program.get();
        Files = std::make_unique<TLogFiles>(*Program, Viewer, Dialogs);
    }
    void TearDown() override
    {
        // Files was built on the program and has to go before it.
        Files.reset();
        FProgram.reset();
    }

    QString Path(const QString& name) const { return FDir.filePath(name); }

    QTemporaryDir FDir;
    std::unique_ptr<test::TLogFolderProgram> FProgram;
    QString LogDir;
    TDateTime Clock = At(2026, 3, 31, 14, 30);
    TMainProgram* Program = nullptr;
    test::TRecordingServices& Services() { return FProgram->Services; }
    test::TRecordingLogViewer Viewer;
    test::TScriptedLogDialogs Dialogs;
    std::unique_ptr<TLogFiles> Files;
};

TEST(LogFilesDates, RelativeDatesKeepTheDayAndTheTimeReducedAtMonthEnds)
{
    // Units 1, 2 and 3 count days, weeks and months. A day the target month lacks is cut to its
    // last: 31 March less one month gives 28 February in 2026, 29 February in 2024. The cut
    // applies to the result only: 31 May less two months is 31 March, not the 30th by way of
    // April.
    const struct
    {
        TDateTime now;
        int unit, count;
        TDateTime expected;
    } cases[] = {
        {At(2026, 3, 31, 14, 30), 1, 3, At(2026, 3, 28, 14, 30)},
        {At(2026, 3, 31, 14, 30), 2, 3, At(2026, 3, 10, 14, 30)},
        {At(2026, 3, 31, 14, 30), 3, 1, At(2026, 2, 28, 14, 30)},
        {At(2024, 3, 31, 8, 0), 3, 1, At(2024, 2, 29, 8, 0)},
        {At(2026, 5, 31, 23, 59), 3, 1, At(2026, 4, 30, 23, 59)},
        {At(2026, 5, 31, 23, 59), 3, 2, At(2026, 3, 31, 23, 59)},
        {At(2026, 1, 31, 12, 0), 3, 2, At(2025, 11, 30, 12, 0)},
        {At(2026, 1, 15, 12, 0), 3, 13, At(2024, 12, 15, 12, 0)},
        {At(2024, 2, 29, 6, 0), 4, 1, At(2023, 2, 28, 6, 0)},
        {At(2028, 2, 29, 6, 0), 4, 4, At(2024, 2, 29, 6, 0)},
        // Any unit other than the first three counts years.
        {At(2026, 3, 31, 0, 0), 7, 2, At(2024, 3, 31, 0, 0)},
        {At(2026, 3, 1, 1, 0), 1, 1, At(2026, 2, 28, 1, 0)},
    };
    for (const auto& c : cases) {
        const TDateTime got = RelativeDate(c.now, c.unit, c.count);
        // The tolerance of 1e-7 days is about 9 milliseconds, enough for the rounding of the day
        // fractions.
        EXPECT_NEAR(got, c.expected, 1e-7)
            << Show(c.now) << " unit " << c.unit << " count " << c.count << ": " << Show(got);
    }
    // Modes other than the four relative ones take the selection's own date.
    for (int mode : {0, 5, -1})
        EXPECT_EQ(LogDeletionLimit({mode, 3, 2, At(2020, 1, 1)}, At(2026, 1, 1)), At(2020, 1, 1));
    // Mode 3 with count 1 goes back one month from the given time; the date in the selection is
    // ignored.
    EXPECT_NEAR(LogDeletionLimit({3, 1, 2, At(2020, 1, 1)}, At(2026, 3, 31, 9, 0)),
                At(2026, 2, 28, 9, 0), 1e-7);
}

// Mode 2 with count 3: the ".log" files of the folder older than 21 days go, read-only ones as
// well; what is younger, has another extension or lies in a subfolder stays, and so does a log
// that a run holds open, which the run then goes on writing into where it can be seen.
void DeletesOldLogsButNotHeldOnes(const QString& dir)
{
    const auto old = [&dir](const QString& name, const QString& age) { MakeOld(dir + name, age); };
    // The ages of 22 and 20 days lie on either side of the 21-day limit.
    old(u"old.log"_s, u"22 days ago"_s);
    old(u"OLD2.LOG"_s, u"40 days ago"_s);
    old(u"young.log"_s, u"20 days ago"_s);
    old(u"old.txt"_s, u"40 days ago"_s);
    old(u"sub/old.log"_s, u"40 days ago"_s);
    old(u"readonly.log"_s, u"40 days ago"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(dir + u"readonly.log"_s).constData(), 0444), 0);
    old(u"held.log"_s, u"40 days ago"_s);
    // A folder whose name matches. It is made old as well, so that being a folder is the one thing
    // that spares it.
    ASSERT_TRUE(QDir().mkpath(dir + u"folder.log"_s));
    test::RunTool(u"touch"_s, {u"-d"_s, u"40 days ago"_s, dir + u"folder.log"_s});

    TLogTextFile run;
    ASSERT_EQ(run.Open(dir + u"held.log"_s), 0u);
    // Starts at a value no count can have, so a call that failed to write it would be noticed.
    int held = -1;
    // The three are old.log, OLD2.LOG and readonly.log; the extension matches in either case.
    // Now() is used instead of the fixture's Clock because touch reckons from the real time.
    EXPECT_EQ(DeleteOldLogFiles(dir, {2, 3, 1, 0}, Now(), &held), 3);
    EXPECT_EQ(held, 1);
    for (const char* gone : {"old.log", "OLD2.LOG", "readonly.log"})
        EXPECT_FALSE(QFileInfo::exists(dir + QLatin1String(gone))) << gone;
    for (const char* kept : {"young.log", "old.txt", "sub/old.log", "held.log", "folder.log"})
        EXPECT_TRUE(QFileInfo::exists(dir + QLatin1String(kept))) << kept;

    // Proves that the file at this path is still the one the run has open. Had it been removed,
    // the line would have gone into a file without a name.
    run.WriteLine(u"written after the deletion"_s);
    ASSERT_EQ(run.Close(), 0u);
    EXPECT_TRUE(test::ReadAll(dir + u"held.log"_s).contains("written after the deletion"));
    // Once the run is over the log goes like any other.
    test::RunTool(u"touch"_s, {u"-d"_s, u"40 days ago"_s, dir + u"held.log"_s});
    // The writing gave the log a new time stamp, so it was aged again first. The held count is set
    // anew by each call: it falls back from 1 to 0.
    EXPECT_EQ(DeleteOldLogFiles(dir, {2, 3, 1, 0}, Now(), &held), 1);
    EXPECT_EQ(held, 0);
}

TEST_F(LogFilesTest, OldLogsGoByAgeWhileSubfoldersAndLogsOfRunsStay)
{
    DeletesOldLogsButNotHeldOnes(LogDir);
}

TEST_F(LogFilesTest, OldLogsGoByAgeAsAnOrdinaryUser)
{
    // Root is not bound by file modes, so the same steps are also run with ordinary rights.
    if (test::RanAsNobody())
        return;
    DeletesOldLogsButNotHeldOnes(LogDir);
}

// The hook is given the plain function below, so a lambda with captures reaches it through this
// variable. The captures refer to locals of the test, which is why each test takes the hook out
// again itself.
std::function<void()> ListedAction;

void RunListedAction()
{
    ListedAction();
}

// A run that opens its log after the folder was listed, just before the deletion, keeps it.
TEST_F(LogFilesTest, ALogARunOpensAfterTheListingStays)
{
    const QString log = LogDir + u"late.log"_s;
    MakeOld(log, u"40 days ago"_s);
    // Lives outside the lambda, so the log is still open when the deletion gets to it.
    TLogTextFile run;
    ListedAction = [&run, &log] { ASSERT_EQ(run.Open(log), 0u); };
    DeleteListedHook = RunListedAction;
    int held = 0;
    const int deleted = DeleteOldLogFiles(LogDir, {2, 3, 1, 0}, Now(), &held);
    // Taken out before the checks, so a failing one cannot leave the hook to later tests.
    DeleteListedHook = nullptr;
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(held, 1);
    run.WriteLine(u"still seen"_s);
    ASSERT_EQ(run.Close(), 0u);
    EXPECT_TRUE(test::ReadAll(log).contains("still seen"));
}

// A run that wrote its log and closed it again between the listing and the deletion made it a
// new log: it stays, as one a run holds.
TEST_F(LogFilesTest, ALogWrittenAfterTheListingStays)
{
    const QString log = LogDir + u"written.log"_s;
    MakeOld(log, u"40 days ago"_s);
    ListedAction = [&log] {
        // Local to the lambda and closed there, so nothing holds the file at the deletion. What
        // spares it is that it changed since the listing.
        TLogTextFile run;
        ASSERT_EQ(run.Open(log), 0u);
        run.WriteLine(u"written meanwhile"_s);
        ASSERT_EQ(run.Close(), 0u);
    };
    DeleteListedHook = RunListedAction;
    int held = 0;
    const int deleted = DeleteOldLogFiles(LogDir, {2, 3, 1, 0}, Now(), &held);
    DeleteListedHook = nullptr;
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(held, 1);
    EXPECT_TRUE(test::ReadAll(log).contains("written meanwhile"));
}

TEST_F(LogFilesTest, EveryModeHasItsLimit)
{
    // One time serves all cases, so the limits do not move while the files are made again.
    const TDateTime now = Now();
    const struct
    {
        TDateSelection selection;
        QStringList gone;
    } cases[] = {
        {{1, 10, 1, 0}, {u"12"_s, u"40"_s, u"400"_s}}, {{2, 1, 1, 0}, {u"12"_s, u"40"_s, u"400"_s}},
        {{3, 1, 1, 0}, {u"40"_s, u"400"_s}},           {{4, 1, 1, 0}, {u"400"_s}},
        {{0, 1, 1, now - 30}, {u"40"_s, u"400"_s}},    {{0, 1, 1, now - 1000}, {}},
    };
    for (const auto& c : cases) {
        // Made anew for each case, since the case before may have deleted them.
        for (const char* age : {"5", "12", "40", "400"})
            MakeOld(LogDir + QLatin1String(age) + u".log"_s, QLatin1String(age) + u" days ago"_s);
        EXPECT_EQ(DeleteOldLogFiles(LogDir, c.selection, now), c.gone.size())
            << "mode " << c.selection.Mode;
        for (const char* age : {"5", "12", "40", "400"})
            EXPECT_EQ(Exists(LogDir + QLatin1String(age) + u".log"_s),
                      !c.gone.contains(QLatin1String(age)))
                << "mode " << c.selection.Mode << " count " << c.selection.Count << ": " << age;
    }
}

TEST_F(LogFilesTest, AMissingLogAsksForAnotherOne)
{
    const QString missing = LogDir + u"gone/task.log"_s;
    const QString other = Path(u"other.log"_s);
    test::WriteFile(other, "x");
    test::WriteFile(ProgramLogName, "x");
    const struct
    {
        const char* what;
        QString name;
        int answer; // -2: no question
        QString file; // what the open-file dialog answers
        QString shown;
    } cases[] = {
        {"an existing log", other, -2, {}, other},
        {"an empty name", {}, -2, {}, ProgramLogName},
        {"Select, and a file chosen", missing, 0, other, other},
        {"Select, and the dialog cancelled", missing, 0, {}, {}},
        {"Default", missing, 1, {}, ProgramLogName},
        {"the box closed", missing, -1, {}, {}},
    };
    for (const auto& c : cases) {
        test::TScriptedPromptService prompts;
        // An answer is supplied only where the box is expected.
        if (c.answer != -2)
            prompts.ChoiceAnswers.push_back(c.answer);
        Viewer = {};
        Dialogs = {};
        // Supplied in every case, though only the answer Select opens the dialog. An empty name
        // stands for Cancel, after which nothing is shown.
        Dialogs.Files.push_back(c.file);
        Files->ShowLog(c.name, true);
        // The viewer is closed in any case, and before a file is shown.
        QStringList expected {u"close"_s};
        if (!c.shown.isEmpty())
            expected << u"show "_s + c.shown;
        EXPECT_EQ(Viewer.Calls, expected) << c.what;
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(Viewer.Shown.at(0).Kind, lvTaskLog) << c.what;
            EXPECT_TRUE(Viewer.Shown.at(0).Modal) << c.what;
        }
        if (c.answer == -2) {
            EXPECT_TRUE(prompts.Choices.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(prompts.Choices.size(), 1u) << c.what;
        const TChoiceRequest& q = prompts.Choices.front();
        EXPECT_EQ(q.Title, u"View log"_s);
        EXPECT_EQ(q.Caption,
                  u"Log file not found: \r\n"_s + missing + u"\r\nShow other log file?"_s);
        EXPECT_EQ(q.Type, mtError);
        EXPECT_EQ(q.Buttons, QStringList({u"Select"_s, u"Default"_s}));
        EXPECT_EQ(Dialogs.OpenRequests.size(), c.answer == 0 ? 1u : 0u) << c.what;
    }
    // The dialog opens in the log folder when the log's own folder is missing.
    Dialogs = {};
    Dialogs.Files.push_back({});
    // The name goes in as the starting point and comes back as the choice; on Cancel it keeps its
    // value.
    QString name = missing;
    EXPECT_FALSE(Files->SelectLogFile(name));
    EXPECT_EQ(name, missing);
    name = other;
    Dialogs.Files.push_back(ProgramLogName);
    EXPECT_TRUE(Files->SelectLogFile(name));
    EXPECT_EQ(name, ProgramLogName);
    ASSERT_EQ(Dialogs.OpenRequests.size(), 2u);
    EXPECT_EQ(Dialogs.OpenRequests[0].Folder, LogDir);
    EXPECT_EQ(Dialogs.OpenRequests[1].Folder, QFileInfo(other).path() + u'/');
    EXPECT_EQ(Dialogs.OpenRequests[1].Title, u"Load log"_s);
    EXPECT_EQ(Dialogs.OpenRequests[1].DefaultExt, u"log"_s);
    EXPECT_EQ(Dialogs.OpenRequests[1].Filter, u"Log files|*.log|all|*.*"_s);
}

TEST_F(LogFilesTest, TheCurrentTaskLogFollowsTheToolsSubPage)
{
    // Writes a task file whose log name contains %taskname%, which becomes the file's base name:
    // Back.rsj with the section Restore logs to Restore-Back.log. For Global the description is
    // replaced by one with its own log entry.
    const auto task = [this](const QString& name, const QString& section) {
        const QString file = Path(name);
        QJsonObject sections;
        sections[section] = QJsonObject {{u"LogName"_s, section + u"-%taskname%.log"_s}};
        QJsonObject description {{u"sections"_s, sections}};
        if (section == u"Global"_s)
            description = QJsonObject {
                {u"log"_s, QJsonObject {{u"mode"_s, 2}, {u"name"_s, u"Backup-%taskname%.log"_s}}}};
        test::WriteTaskFixture(file, description);
        return file;
    };
    // All four kinds are open at once, so the page alone decides whose log is meant.
    Program->CurrentTask = task(u"Daily.buj"_s, u"Global"_s);
    Program->CurrentRest = task(u"Back.rsj"_s, u"Restore"_s);
    Program->CurrentVerify = task(u"Check.vfj"_s, u"Verify"_s);
    Program->CurrentClean = task(u"Tidy.cuj"_s, u"Cleanup"_s);
    const struct
    {
        TMainPage page;
        const char* log;
    } cases[] = {
        {mpBackup, "Backup-Daily.log"},
        {mpRestore, "Restore-Back.log"},
        {mpVerify, "Verify-Check.log"},
        {mpCleanup, "Cleanup-Tidy.log"},
    };
    for (const auto& c : cases) {
        Services().ToolsPage = c.page;
        const QString log = LogDir + QLatin1String(c.log);
        EXPECT_EQ(Files->CurrentTaskLog(), log) << c.log;
        // The log has to exist, or the command would ask for another one instead of showing it.
        test::WriteFile(log, "x");
        Viewer = {};
        Files->ShowCurrentTaskLog();
        ASSERT_EQ(Viewer.Shown.size(), 1u) << c.log;
        EXPECT_EQ(Viewer.Shown[0].FileName, log);
        EXPECT_FALSE(Viewer.Shown[0].Modal);
    }
}

TEST_F(LogFilesTest, OneLogIsDeletedOnlyWhenConfirmedAndNotUnderARun)
{
    Services().ToolsPage = mpBackup;
    // This task file does not exist, so the current log falls back to the program log, and the
    // questions name Qarvon.log.
    Program->CurrentTask = Path(u"missing.buj"_s);
    const QString taskLog = ProgramLogName;
    const QString ftpLog = LogDir + u"QvFtp.log"_s;
    const QString mailLog = LogDir + u"QvSmtp.log"_s;
    const struct
    {
        const char* what;
        void (TLogFiles::*command)();
        QString file;
        bool exists, held;
        int answer;
        QString asked;
        bool deleted;
    } cases[] = {
        {"task log, Yes", &TLogFiles::DeleteCurrentTaskLog, taskLog, true, false, mrYes,
         u"Delete log file \"Qarvon.log\"?"_s, true},
        {"task log, No", &TLogFiles::DeleteCurrentTaskLog, taskLog, true, false, mrNo,
         u"Delete log file \"Qarvon.log\"?"_s, false},
        {"task log missing", &TLogFiles::DeleteCurrentTaskLog, taskLog, false, false, mrOk,
         u"No log available!"_s, false},
        {"FTP log, Yes", &TLogFiles::DeleteFtpLog, ftpLog, true, false, mrYes,
         u"Delete FTP communication log file?"_s, true},
        {"FTP log missing", &TLogFiles::DeleteFtpLog, ftpLog, false, false, mrOk,
         u"File\n\""_s + ftpLog + u"\"\nnot found!"_s, false},
        {"mail log, No", &TLogFiles::DeleteMailLog, mailLog, true, false, mrNo,
         u"Delete mail delivery log file?"_s, false},
        {"mail log missing", &TLogFiles::DeleteMailLog, mailLog, false, false, mrOk,
         u"File\n\""_s + mailLog + u"\"\nnot found!"_s, false},
    };
    for (const auto& c : cases) {
        // Each row starts from a known state, whatever the one before deleted or kept.
        QFile::remove(c.file);
        if (c.exists)
            test::WriteFile(c.file, "x");
        test::TScriptedPromptService prompts;
        // The second answer is a spare for an unexpected further message; the size check below
        // shows that none came.
        prompts.Answers = {c.answer, mrOk};
        (Files.get()->*c.command)();
        ASSERT_FALSE(prompts.Asked.isEmpty()) << c.what;
        EXPECT_EQ(prompts.Asked.front(), c.asked) << c.what;
        EXPECT_EQ(prompts.Asked.size(), 1) << c.what;
        EXPECT_EQ(Exists(c.file), c.exists && !c.deleted) << c.what;
    }

    // A log a run writes into stays, and the user is told so.
    for (auto command : {&TLogFiles::DeleteCurrentTaskLog, &TLogFiles::DeleteFtpLog}) {
        const QString file = command == &TLogFiles::DeleteFtpLog ? ftpLog : taskLog;
        TLogTextFile run;
        // The last rows for both files left them missing, so Open creates the log here and keeps
        // it open during the command.
        ASSERT_EQ(run.Open(file), 0u);
        test::TScriptedPromptService prompts;
        prompts.Answers = {mrYes, mrOk};
        (Files.get()->*command)();
        EXPECT_TRUE(Exists(file)) << Str(file);
        // The question comes first and the error second: the hold is noticed when the deletion is
        // tried, not before asking.
        ASSERT_EQ(prompts.Asked.size(), 2) << Str(file);
        EXPECT_TRUE(prompts.Asked[1].contains(u"in use"_s)) << Str(prompts.Asked[1]);
        EXPECT_EQ(prompts.Messages.back().Type, mdtError);
    }
}

TEST_F(LogFilesTest, SideLogsAreShownModalAsTheyAre)
{
    // The test creates none of these logs. They go to the viewer without a question and without
    // the "close" that precedes a task log.
    Files->ShowErrorLog();
    Files->ShowFtpLog();
    Files->ShowMailLog();
    EXPECT_EQ(
        Viewer.Calls,
        QStringList({u"show "_s + LogDir + u"QvErrors.log"_s, u"show "_s + LogDir + u"QvFtp.log"_s,
                     u"show "_s + LogDir + u"QvSmtp.log"_s}));
    for (const auto& shown : Viewer.Shown) {
        EXPECT_EQ(shown.Kind, lvSideLog);
        EXPECT_TRUE(shown.Modal);
        EXPECT_EQ(shown.CodePage, 0);
    }
}

TEST_F(LogFilesTest, OldLogsFromTheMenuWithTheDateDialog)
{
    MakeOld(LogDir + u"a.log"_s, u"100 days ago"_s);
    MakeOld(LogDir + u"b.log"_s, u"100 days ago"_s);
    MakeOld(LogDir + u"c.log"_s, u"2 days ago"_s);
    // touch gave the files real ages, so the program's clock has to show the real time as well.
    Clock = Now();
    // The preset date of each mode; the dialog gets a copy, the settings stay as they are.
    const struct
    {
        int mode;
        TDateTime preset;
    } presets[] = {
        {1, Clock - 7},
        {2, Clock - 28},
        {3, RelativeDate(Clock, 3, 6)},
        {4, RelativeDate(Clock, 3, 12)},
        {0, RelativeDate(Clock, 3, 6)},
    };
    for (const auto& p : presets) {
        // The stored date of 123 is far from every preset: the dialog must show the computed date
        // while the settings keep 123. The dialog is cancelled in this loop, so the files remain
        // for the next one.
        ProgramSettings.LogSettings.LogDelSettings = {p.mode, 4, 1, 123};
        test::TScriptedPromptService prompts;
        Dialogs = {};
        Files->DeleteOldLogFilesByDate();
        ASSERT_EQ(Dialogs.DatesShown.size(), 1u);
        EXPECT_EQ(Dialogs.DateTitles, QStringList {u"Delete Log files older than"_s});
        EXPECT_NEAR(Dialogs.DatesShown[0].Date, p.preset, 1e-6) << "mode " << p.mode;
        EXPECT_EQ(Dialogs.DatesShown[0].Count, 4);
        EXPECT_TRUE(prompts.Asked.isEmpty()) << "cancelled: no deletion, no message";
        EXPECT_EQ(ProgramSettings.LogSettings.LogDelSettings.Date, 123);
    }
    EXPECT_TRUE(Exists(LogDir + u"a.log"_s));

    const struct
    {
        TDateSelection chosen;
        QString told;
    } runs[] = {
        {{3, 2, 1, 0}, u"2 files deleted"_s},
        {{0, 1, 1, Clock - 1}, u"1 file deleted"_s},
        {{2, 1, 1, 0}, u"No files deleted"_s},
    };
    for (const auto& r : runs) {
        test::TScriptedPromptService prompts;
        Dialogs = {};
        Dialogs.DateAnswer = true;
        Dialogs.EditDate = [&r](TDateSelection& s) { s = r.chosen; };
        Files->DeleteOldLogFilesByDate();
        EXPECT_EQ(prompts.Asked, QStringList {LogDir + u"\r\n"_s + r.told});
        // Still the mode of the last preset: what is chosen in the dialog applies to that one
        // deletion and is not stored.
        EXPECT_EQ(ProgramSettings.LogSettings.LogDelSettings.Mode, 0);
    }
    EXPECT_FALSE(Exists(LogDir + u"c.log"_s));
}

TEST_F(LogFilesTest, TheStartUpDeletionUsesTheSettingsWithoutAMessage)
{
    MakeOld(LogDir + u"old.log"_s, u"30 days ago"_s);
    MakeOld(LogDir + u"new.log"_s, u"10 days ago"_s);
    // Three weeks make a limit of 21 days, between the ages of 30 and 10.
    ProgramSettings.LogSettings.LogDelSettings = {2, 3, 2, 0};
    test::TScriptedPromptService prompts;
    // The program's own services class, not the recording double. It is given no arguments, so
    // folder and limit come from the global settings.
    TShellServices services;
    services.DeleteOldLogFiles();
    EXPECT_FALSE(Exists(LogDir + u"old.log"_s));
    EXPECT_TRUE(Exists(LogDir + u"new.log"_s));
    EXPECT_TRUE(prompts.Asked.isEmpty());
}

TEST_F(LogFilesTest, ShowLogReachesTheWindowsViewerWhenThereIsOne)
{
    // No view is set yet, so the request goes to the services.
    Program->ShowLog(u"a.log"_s, true);
    EXPECT_EQ(Services().Calls, QStringList {u"log a.log 1"_s});
    QStringList seen;
    Program->ShowLogView = [&seen](const QString& name, bool modal) {
        seen << name + (modal ? u" modal"_s : u""_s);
    };
    Program->ShowLog(u"b.log"_s, true);
    EXPECT_EQ(seen, QStringList {u"b.log modal"_s});
    // Still one call: once ShowLogView is set, it takes the request in place of the services.
    EXPECT_EQ(Services().Calls.size(), 1);
}

} // namespace
} // namespace qv
