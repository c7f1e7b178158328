/*
 * Runs whole backup tasks against doubles and compares everything a run leaves behind: its result,
 * exit codes, log lines, mail report, destination files and lock file. A fixture builds a small
 * task in temporary folders and swaps the program's global settings for its own; each run is then
 * assembled from the task, a log, a progress object, a source loop, a mail recorder and a clock
 * with two fixed times. Most of the tests put a scripted body in place of the source loop, which
 * sets counters or a status in the run's context, and the run turns those into the outcome under
 * test. Others use the real loop to check actual copies, archives and an FTP upload. The doubles
 * gather records over several runs, so a test that runs more than once clears them or allows for
 * the sum.
 */
#include "engine/BackupRun.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "base/WinDevUtils.h"
#include "base/WinNet.h"
#include "engine/CopyResult.h"
#include "engine/RunProgress.h"
#include "engine/ScanPaths.h"
#include "engine/SourceLoop.h"
#include "engine/TaskLog.h"
#include "engine/TimeStampFile.h"
#include "engine/ZipDestination.h"
#include "files/ExtFileTools.h"
#include "files/ZipWrite.h"
#include "platform/LoginService.h"
#include "platform/WinApiUtils.h"
#include "platform/WinError.h"
#include "task/FtpConnect.h"
#include "task/TaskData.h"

#include "EventLogSink.h"
#include "FakeMounts.h"
#include "FtpServers.h"
#include "LoginServiceDouble.h"
#include "RunFiles.h"
#include "RunFtpDouble.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// The main window of the tests: the exit codes the run sets, the event log and the sound on
// request.
class TMainWindow : public TMainWindowServices
{
public:
    // Pairs of exit code and run number in the order they were set. Tests compare the whole list,
    // so a second code set by the same run fails them too. Nothing empties it between runs; a test
    // with several runs does that itself.
    std::vector<std::pair<int, int>> Codes;
    bool EventLog = false;
    void SetExitCode(int code, int nr) override { Codes.push_back({code, nr}); }
    bool EventLogEnabled() const override { return EventLog; }
    bool SoundOn() const override { return true; }
};

// A progress window that lets every wait for the user end at once and keeps the final status
// each display played.
class TFakeWindow : public TProgressWindow
{
public:
    // The connection captures this window and lasts as long as the progress object, so no wait may
    // start once the window is gone.
    explicit TFakeWindow(TRunProgress& progress)
        : FProgress(progress)
    {
        QObject::connect(&progress, &TRunProgress::WaitStarted, [this] {
            ++Waits;
            // Answers from inside the signal, since no user is there to click. ViewLog picks the
            // button that makes the run show its log after the final display.
            if (ViewLog)
                FProgress.ViewLogClick();
            else
                FProgress.ButtonClick();
        });
    }
    // One entry for each sound played. The status tests expect exactly one per run and clear the
    // list before each case.
    std::vector<TResultStatus> Played;
    int Waits = 0;
    // The user asks for the log in the final display.
    bool ViewLog = false;
    bool Visible = false;

    bool IsVisible() const override { return Visible; }
    void ShowWindow() override { Visible = true; }
    void CloseWindow() override { Visible = false; }
    void Render() override { }
    void UpdateLayout() override { }
    void RaiseOnTop() override { }
    bool ApplicationActive() const override { return true; }
    QString ApplicationTitle() const override { return QString(); }
    void SetApplicationTitle(const QString& /*title*/) override { }
    int AskCancelAll(const QString& /*caption*/) override { return -1; }
    QPoint ConfirmPos() const override { return CenterOnMainForm; }
    void PlaySound(TResultStatus mode) override { Played.push_back(mode); }

private:
    TRunProgress& FProgress;
};

// The loop of the tests: what the test makes of it, with a record of what it was given.
class TLoopDouble : public TRunSourceLoop
{
public:
    // What the loop does to the run's context. Left empty, the loop returns at once with all
    // counters at zero, which a run still ends as OK.
    std::function<void(TRunContext&)> Body;
    // Counts entries into the loop and is never reset here. A value that doesn't grow shows that
    // the run ended before it reached the sources.
    int Calls = 0;
    bool HadEncryption = false;
    bool HadZip = false;
    bool LockHeld = false;
    bool InhibitorHeld = false;
    QString BaseDir;
    // Asks the login service double whether the inhibitor is held. Without it InhibitorHeld keeps
    // its last value.
    std::function<bool()> IsInhibited;

    void RunSourceLoop(TRunContext& context) override
    {
        ++Calls;
        // The context is sampled before Body runs, so the records show what the run had prepared
        // for the loop and not what the body made of it.
        HadEncryption = context.Encryption != nullptr;
        HadZip = context.Zip != nullptr;
        BaseDir = context.State.BaseDir;
        // Has to be looked up here: the run removes its own lock before it returns, so afterwards
        // only the absence of the file can be seen.
        LockHeld = LockFileExists(AddTrailingDelimiter(SettingsDir));
        if (IsInhibited)
            InhibitorHeld = IsInhibited();
        // Comes last, because a body may throw and the records above must be complete by then.
        if (Body)
            Body(context);
    }
};

// Copies the files of every selected source into the destination root, counting as a scan
// does.
void CopySources(TRunContext& context)
{
    // A reference into the run's own counters: the end status, the closing lines and the decision
    // about the program after the backup are made from these numbers.
    TScanCounters& c = context.Run.Counters.Scan;
    for (const auto& entry : context.Task.SourceDirs) {
        if (!entry->Selected)
            continue;
        const QDir src(entry->SPath);
        // Takes only the files directly inside the source and doesn't descend into subfolders.
        for (const QFileInfo& f : src.entryInfoList(QDir::Files)) {
            // Each file found counts here, but only a copy that succeeded counts below. The
            // fixture's two files of 5 bytes each give 2 of 2 files and 10 of 10 bytes.
            ++c.FileCount;
            c.ByteCount += f.size();
            const QString dest = context.State.BaseDir + u'/' + f.fileName();
            // QFile::copy refuses to write over an existing file, so without this a second run
            // into the same destination would copy nothing.
            QFile::remove(dest);
            if (QFile::copy(f.filePath(), dest)) {
                ++c.CopyCount;
                c.CopiedBytes += f.size();
            }
        }
        context.Run.LastDestFolder = context.State.BaseDir;
    }
}

// Records what the run hands to the mail report in place of sending it. The report's lines, which
// tests read as Lines, are kept by the base class.
class TRecordingMail : public TRunMailReport
{
public:
    int Sent = 0;
    bool Throw = false;
    QString Summary;
    QString Status;
    bool Error = false;
    void SendMail(TMailMode /*mode*/, const TMailData& /*data*/, TDateTime /*startTime*/,
                  TDateTime /*endTime*/, const QString& /*taskFile*/,
                  const QString& /*subjectPrefix*/, const QString& summary, const QString& status,
                  bool error, TInteraction /*interAct*/) override
    {
        // Counted before the throw, so an attempt that fails is counted as well. The summary,
        // status and error flag then keep the values of the mail before.
        ++Sent;
        if (Throw)
            throw std::runtime_error("no mail server");
        Summary = summary;
        Status = status;
        Error = error;
    }
};

// Makes the fake FTP clients of the runs and keeps what each was asked when the run frees it.
class TFtpFactory : public TRunFtpFactory
{
public:
    int Made = 0;
    // Filled only when the run frees its client. Tests read it while the run object still exists,
    // so they also depend on the client being freed before RunBackupTask returns.
    QStringList Calls;
    QMap<QString, QByteArray> Files;

    std::unique_ptr<TRunFtp> CreateFtp(const TTaskData& /*task*/) override
    {
        ++Made;
        // The run owns the client; the factory keeps only the copies it makes at its destruction
        // and therefore has to outlive it.
        return std::make_unique<TKeptFtp>(*this);
    }

private:
    class TKeptFtp : public test::TFakeRunFtp
    {
    public:
        explicit TKeptFtp(TFtpFactory& factory)
            : FFactory(factory)
        {
        }
        ~TKeptFtp() override
        {
            // The names on the right are the members inherited from the fake client, which a
            // nested class finds before those of the enclosing factory. They are still alive here
            // because base members are destroyed after this body.
            FFactory.Calls = Calls;
            FFactory.Files = Files;
        }

    private:
        TFtpFactory& FFactory;
    };
};

// Installs a login service for one scope and takes it out again even when a fatal assertion leaves
// the test early. It puts back null and not the service before it, so two scopes can't be nested.
class TLoginScope
{
public:
    explicit TLoginScope(TLoginService& service) { SetLoginService(&service); }
    ~TLoginScope() { SetLoginService(nullptr); }
};

// 2026-03-02 10:00.
constexpr TDateTime StartTime = 46083.0 + 10.0 / 24.0;
// One hour, two minutes and three seconds later.
constexpr TDateTime EndTime = StartTime + (3723.0 / 86400.0);

// Gives each test a task with one source of two files, a verbose log and fresh doubles. A test
// changes these members first and then calls Run, which reads Factory and Window at that moment.
class BackupRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These are globals of the program, so they are saved before the first change and put back
        // in TearDown. Otherwise one test's settings would reach the next.
        FSavedSettings = ProgramSettings;
        FSavedSettingsDir = SettingsDir;
        FSavedTaskDir = ActiveTaskDir;
        M.AddStandardDisks();
        // Ends with a delimiter, which the lock file tests rely on when they append LockFileName
        // directly.
        SettingsDir = AddTrailingDelimiter(M.Folder(u"settings"_s));
        ActiveTaskDir = M.Folder(u"tasks"_s);
        ProgramSettings = TQvSettings();
        Source = M.Folder(u"src"_s);
        // Both files are 5 bytes long; the closing lines and the copy counts of the tests are
        // worked out from that.
        test::WriteFile(Source + u"/a.txt"_s, "alpha");
        test::WriteFile(Source + u"/b.txt"_s, "beta!");
        AddSource(Source);
        Task.Destination = M.Path(u"mnt/dest"_s);
        TaskPath = ActiveTaskDir + u"/daily.buj"_s;
        Progress = std::make_unique<TRunProgress>(Main);
        Log = std::make_unique<TTaskLog>(Main);
        // The low number is the log level: 3 is the verbose log, 1 leaves out the lists of
        // settings and options, 0 means no log. A failure here is fatal, so the test body doesn't
        // run without its log.
        ASSERT_EQ(Log->OpenLogFile(3 | LogDeleteFlag, M.Path(u"logs/task.log"_s), false), 0);
    }
    // Runs after a failed test too, so a lock still held or a changed global doesn't spill over.
    // The log and the progress object go first; both were made with a reference to Main, which is
    // a member and outlives them.
    void TearDown() override
    {
        Log.reset();
        Progress.reset();
        // Frees the lock of a test that took one itself or stopped halfway.
        ReleaseLockFile();
        (void)CancelNetConnection();
        ProgramSettings = FSavedSettings;
        SettingsDir = FSavedSettingsDir;
        ActiveTaskDir = FSavedTaskDir;
    }

    void AddSource(const QString& path)
    {
        auto e = std::make_unique<TExtensionList>(Task.DefaultPeriod(), sdmNormal);
        e->SPath = path;
        // The task owns the entry from here on; tests reach it again through Task.SourceDirs.
        Task.SourceDirs.push_back(std::move(e));
    }

    // The run's parts around Loop; its clock tells the start time first, then the end time.
    TBackupRunParts Parts(TRunSourceLoop& loop)
    {
        // Shared because copying a std::function copies its captures: with a plain int, each copy
        // of the clock would begin again at the start time. A new call of Parts makes a new
        // counter, so the next run starts at StartTime again.
        auto calls = std::make_shared<int>(0);
        // The parts refer to the fixture's members and don't copy them, so the task and the
        // doubles must outlive the run. A null factory makes the run create its own FTP client,
        // and a null window leaves it without one.
        return {.Task = Task,
                .Log = *Log,
                .Progress = *Progress,
                .MainWindow = Main,
                .Settings = Settings,
                .Loop = loop,
                .Mail = &Mail,
                .FtpFactory = Factory.get(),
                .Window = Window,
                .Clock = [calls] { return (*calls)++ == 0 ? StartTime : EndTime; }};
    }

    TBuResult Run(int nr, TInteraction interAct, TBackupRunInputs inputs = {})
    {
        // Replaces the previous run object, so values of an earlier run have to be read before the
        // next call. The new one stays after the run for Values, State and Summary.
        Runner = std::make_unique<TBackupRun>(Parts(Loop), std::move(inputs));
        return Runner->RunBackupTask(nr, TaskPath, interAct);
    }

    // The lines of the last run in the task log, without the two lines of its header.
    QStringList LogLines()
    {
        // The file is read through a second handle, which would miss lines still waiting in the
        // log's buffer.
        Log->fProt.Flush();
        QFile f(M.Path(u"logs/task.log"_s));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(f.readAll());
        // A byte-order mark left in the text would become part of the first line and spoil each
        // comparison with it.
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        QStringList lines = text.split(u"\r\n"_s);
        // A text that ends in a line break splits into one empty element too many: "a\r\nb\r\n"
        // gives "a", "b" and "". Empty lines inside the log stay, as some tests look for them.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        // The last run's lines: those behind its header line and the system line.
        qsizetype header = -1;
        // Doesn't stop at the first match, since several runs can append to one log and the last
        // header counts. With that header at index 5, the result starts at index 7.
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].endsWith(u"] - Data backup"_s))
                header = i;
        // Without a header the whole log is returned. A header with nothing behind the system line
        // gives an empty list, because mid accepts a position past the end.
        return header < 0 ? lines : lines.mid(header + 2);
    }
    // Compares whole lines, including the blanks at their start. LogHasPart is for lines that
    // carry a time or another changing text.
    bool LogHas(const QString& line) { return LogLines().contains(line); }
    bool LogHasPart(const QString& part)
    {
        for (const QString& line : LogLines())
            if (line.contains(part))
                return true;
        return false;
    }
    std::string LogText() { return Str(LogLines().join(u'\n')); }
    // Leaves out the run numbers. Tests for which the number matters compare Main.Codes itself.
    std::vector<int> Codes() const
    {
        std::vector<int> codes;
        for (const auto& c : Main.Codes)
            codes.push_back(c.first);
        return codes;
    }
    // Usable only after Run, as Runner is null until then. Tests that build their own TBackupRun
    // read that object's values.
    QString StatusLine() { return Runner->Values().StatusLine; }

    // Declared first and so destroyed last: the folders are still there while the other members
    // are destroyed.
    test::TFakeMounts M;
    TTaskData Task;
    QString Source;
    QString TaskPath;
    TMainWindow Main;
    TQvSettings Settings;
    std::unique_ptr<TRunProgress> Progress;
    std::unique_ptr<TTaskLog> Log;
    TLoopDouble Loop;
    TRecordingMail Mail;
    std::unique_ptr<TFtpFactory> Factory;
    // Not owned. Tests point it to a local window before they run.
    TBackupRunWindow* Window = nullptr;
    test::TScriptedPromptService Prompts;
    std::unique_ptr<TBackupRun> Runner;

private:
    TQvSettings FSavedSettings;
    QString FSavedSettingsDir;
    QString FSavedTaskDir;
};

// ---- Set-up

TEST(BackupRunMode, DecisionsAsOneTable)
{
    struct TCase
    {
        const char* Name;
        // The number of the run: above 0 it names a schedule slot, while 0 and -1 are runs without
        // one. Forced modes count only for the latter, as the case "slot ignores forced" shows.
        int Nr;
        TSchedule Schedule;
        int SpecMode;
        int BackupMode;
        bool SyncOn;
        int RunMode;
        // At most one mark appears. A forced mode or a step of a cycle comes before
        // synchronisation, so "forced diff" shows (D) although SyncOn is set.
        const char* Suffix;
        // For a full run the text follows the task's own mode: step 1 of a cycle runs as full (1)
        // but reads "Update" when the task's mode is 0, as in "diff step 1".
        const char* ModeText;
        bool Rotation;
        // Set only when the full backup was forced or falls due in a cycle. A task that is full by
        // its own setting leaves it false.
        bool FullRun;
        bool DiffCycle;
    };
    // Builds a schedule from the cycle's current step and its length. The weekday of the full
    // backup is 0 except for the weekly cases.
    const auto sched = [](int stepMode, TSchedMode mode, int akt, int num, int full = 0) {
        TSchedule s;
        s.StepMode = stepMode;
        s.SchedMode = mode;
        s.AktZyk = akt;
        s.NumZyk = num;
        s.FullZyk = full;
        return s;
    };
    // The cycles with two full backups have the second one at half the length plus one: of 10
    // steps, 1 and 6 are full and 5 is still differential. A cycle of 4 is too short for that, so
    // its step 3 stays incremental although 4 / 2 + 1 is 3.
    const TCase cases[] = {
        {"window, update", -1, {}, 0, 0, false, 0, "", "Update", false, false, false},
        {"window, full task", -1, {}, 0, 1, false, 1, "", "Full (new)", false, false, false},
        {"window, sync", -1, {}, 0, 0, true, 0, " (S)", "Update", false, false, false},
        {"forced full", 0, {}, 1, 0, false, 1, " (F)", "Update", false, true, false},
        {"forced diff", 0, {}, 2, 0, true, 2, " (D)", "Differential", false, false, true},
        {"forced incr", -1, {}, 3, 1, false, 3, " (I)", "Incremental", false, false, false},
        {"slot ignores forced", 2, {}, 3, 2, false, 2, " (D)", "Differential", false, false, false},
        {"slot, sync", 2, {}, 0, 1, true, 1, " (S)", "Full (new)", false, false, false},
        {"slot, update", 2, {}, 0, 0, false, 0, "", "Update", false, false, false},
        {"steps as the task", 2, sched(1, smNormal, 3, 7), 0, 3, false, 3, " (I)", "Incremental",
         false, false, false},
        {"diff step 1", 2, sched(1, smDiff, 1, 5), 0, 0, false, 1, " (F)", "Update", true, true,
         true},
        {"diff step 2", 2, sched(1, smDiff, 2, 5), 0, 0, false, 2, " (D)", "Differential", true,
         false, true},
        {"incr step 3", 2, sched(2, smIncr, 3, 5), 0, 1, false, 3, " (I)", "Incremental", true,
         false, false},
        // Weekly cycles count from the weekday of the full backup: 8 - 7 is step 1.
        {"weeks 14/8", 2, sched(1, smIncr, 8, 14, 7), 0, 0, false, 1, " (F)", "Update", true, true,
         false},
        {"weeks 14/9", 2, sched(1, smIncr, 9, 14, 7), 0, 0, false, 3, " (I)", "Incremental", true,
         false, false},
        {"two full 10/1", 2, sched(1, smDiff2, 1, 10), 0, 0, false, 1, " (F)", "Update", true, true,
         true},
        {"two full 10/6", 2, sched(1, smDiff2, 6, 10), 0, 0, false, 1, " (F)", "Update", true, true,
         true},
        {"two full 10/5", 2, sched(1, smDiff2, 5, 10), 0, 0, false, 2, " (D)", "Differential", true,
         false, true},
        {"two full short cycle", 2, sched(1, smIncr2, 3, 4), 0, 0, false, 3, " (I)", "Incremental",
         true, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRunModeChoice r
            = DecideRunMode(c.Nr, c.Schedule, c.SpecMode, c.BackupMode, c.SyncOn);
        EXPECT_EQ(r.RunMode, c.RunMode);
        EXPECT_EQ(r.Suffix, QString::fromLatin1(c.Suffix));
        EXPECT_EQ(r.ModeText, QString::fromLatin1(c.ModeText));
        EXPECT_EQ(r.Rotation, c.Rotation);
        EXPECT_EQ(r.FullRun, c.FullRun);
        EXPECT_EQ(r.DiffCycle, c.DiffCycle);
    }
    // The mark for encryption joins an existing one with a plus sign; only when it stands alone
    // does it bring its own blank.
    EXPECT_EQ(EncryptedSuffix(QString()), u" (Encrypted)"_s);
    EXPECT_EQ(EncryptedSuffix(u" (F)"_s), u" (F)+(Encrypted)"_s);
}

// ClearDest decides whether the other two flags matter. With ClearDest and ArchBit the mode is 1,
// with UseArch added it is 3, and without ClearDest it is 0 although both other flags are still
// set.
TEST_F(BackupRunTest, TaskBackupModeAndSyncOfTheRun)
{
    Task.ClearDest = true;
    Task.ArchBit = true;
    EXPECT_EQ(TaskBackupMode(Task), 1);
    Task.UseArch = true;
    EXPECT_EQ(TaskBackupMode(Task), 3);
    Task.ClearDest = false;
    EXPECT_EQ(TaskBackupMode(Task), 0);

    // One folder without paths is synchronised only for a single source.
    Task.SyncMode = 1;
    Task.DestMode = 2;
    AddSource(M.Folder(u"src2"_s));
    Run(-1, iaQuietError);
    EXPECT_FALSE(Runner->Values().SyncOn);
    EXPECT_EQ(Runner->Values().Header, u"Backup task: daily.buj"_s);
    // The same two sources and the same SyncMode: only the destination layout changes, and
    // synchronisation is on again.
    Task.DestMode = 1;
    Run(-1, iaQuietError);
    EXPECT_TRUE(Runner->Values().SyncOn);
    EXPECT_EQ(Runner->Values().Header, u"Backup task: daily.buj (S)"_s);
}

// Checks the earliest refusal: the run stops before the lock, the loop and the mail, so its log
// has neither a status nor an end line.
TEST_F(BackupRunTest, InvalidTaskWritesOnlyTheBeginAndErrorLines)
{
    for (const bool noSources : {true, false}) {
        SCOPED_TRACE(noSources);
        // Opens the log afresh, since the test counts the lines of this run alone.
        ASSERT_EQ(Log->OpenLogFile(3 | LogDeleteFlag, M.Path(u"logs/task.log"_s), false), 0);
        Main.Codes.clear();
        if (noSources)
            Task.SourceDirs.clear();
        else
            Task.Destination.clear();
        EXPECT_EQ(Run(4, iaPrompt), brError);
        const QStringList lines = LogLines();
        ASSERT_EQ(lines.size(), 2) << LogText();
        EXPECT_TRUE(lines[0].startsWith(u"  ==> Start: "_s));
        EXPECT_TRUE(lines[0].endsWith(u" - Automatic backup 4: "_s)) << Str(lines[0]);
        EXPECT_EQ(lines[1], u"  *** Invalid task configuration: "_s + TaskPath);
        // The exit code carries the slot number the run was started with, here 4.
        EXPECT_EQ(Main.Codes, (std::vector<std::pair<int, int>> {{exInvalidTask, 4}}));
        EXPECT_EQ(Loop.Calls, 0);
        EXPECT_EQ(Mail.Sent, 0);
        EXPECT_FALSE(LockFileExists(SettingsDir));
    }
}

// With a stored password a run that may prompt still asks nothing and takes the key mode from the
// task.
TEST_F(BackupRunTest, FixedPasswordNeverPrompts)
{
    Task.Encrypt = 3;
    Task.FixPassword = true;
    Task.CryptPwd = u"fixed secret"_s;
    EXPECT_EQ(Run(-1, iaPrompt), brOK);
    EXPECT_TRUE(Prompts.Asked.isEmpty()) << Str(Prompts.Asked.join(u'|'));
    EXPECT_TRUE(Runner->Values().Encrypt);
    EXPECT_EQ(Runner->Values().KeyMode, 3);
    EXPECT_EQ(Runner->Values().Header, u"Backup task: daily.buj (Encrypted)"_s);
    EXPECT_TRUE(Loop.HadEncryption);
    EXPECT_FALSE(Loop.HadZip);

    // The zip layouts encrypt inside their archives.
    Task.DestMode = 4;
    // The same task with a zip layout. The loop records its context anew at each entry, so the
    // flags below belong to this second run.
    Run(-1, iaPrompt);
    EXPECT_FALSE(Loop.HadEncryption);
    EXPECT_TRUE(Loop.HadZip);
}

// Goes through the answers to the password prompt. The prompt and the question that follows an
// empty password take their answers from one queue, the typed texts come from another.
TEST_F(BackupRunTest, EncryptionPasswordPrompts)
{
    Task.Encrypt = 1;
    struct TCase
    {
        const char* Name;
        std::deque<int> Answers;
        std::deque<QString> Passwords;
        TBuResult Result;
        bool Encrypt;
        // Compared only for runs that went on; a refused run has no key mode worth checking.
        int KeyMode;
    };
    // The key mode in use follows the typed password and not the task's value of 1: the 9
    // characters of "short pwd" give 1, the 19 of the longer one give 3. An empty password leads
    // to a second question, where No ends the run and Yes lets it go on without encryption.
    const TCase cases[] = {
        {"typed", {mrOk}, {u"short pwd"_s}, brOK, true, 1},
        {"typed long", {mrOk}, {u"a password of 20 ch"_s}, brOK, true, 3},
        {"cancelled", {mrCancel}, {}, brError, false, 3},
        {"empty, then No", {mrOk, mrNo}, {QString()}, brError, false, 3},
        {"empty, then Yes", {mrOk, mrYes}, {QString()}, brOK, false, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Log->OpenLogFile(3 | LogDeleteFlag, M.Path(u"logs/task.log"_s), false), 0);
        Main.Codes.clear();
        Loop.Calls = 0;
        Mail.Sent = 0;
        Prompts.Asked.clear();
        // Each case gets its own copies of the queues, so an answer left over from one case can't
        // serve the next.
        Prompts.Answers = c.Answers;
        Prompts.Passwords = c.Passwords;
        EXPECT_EQ(Run(-1, iaPrompt), c.Result);
        EXPECT_EQ(Runner->Values().Encrypt, c.Encrypt);
        // Fatal, because the next line reads the first element.
        ASSERT_FALSE(Prompts.Asked.isEmpty());
        EXPECT_EQ(Prompts.Asked[0], u"Backup task: daily.buj\nuses file encryption!"_s);
        if (c.Result == brError) {
            // Refused: a cancelled run, no mail, only the cancel line.
            EXPECT_EQ(Main.Codes, (std::vector<std::pair<int, int>> {{exCancelled, -1}}));
            EXPECT_EQ(Loop.Calls, 0);
            EXPECT_EQ(Mail.Sent, 0);
            // Not even the start line is there: the password is asked before the run writes its
            // first line.
            EXPECT_EQ(LogLines(), QStringList {u"  *** Canceled by user"_s});
            EXPECT_FALSE(LockFileExists(SettingsDir)) << "the clean-up releases the lock";
        } else {
            EXPECT_EQ(Loop.Calls, 1);
            EXPECT_EQ(Runner->Values().KeyMode, c.KeyMode);
            EXPECT_EQ(Runner->Values().Header.contains(u"(Encrypted)"_s), c.Encrypt);
        }
    }
}

// With a minimum of 8 characters "short" (5) is refused and "long enough" (11) is taken. Three
// answers but two passwords are queued, as the error box between the prompts uses up an answer
// without a text.
TEST_F(BackupRunTest, ShortPasswordIsAskedAgain)
{
    Task.Encrypt = 2;
    Settings.OtherSettings.MinPwdLength = 8;
    Prompts.Answers = {mrOk, mrOk, mrOk};
    Prompts.Passwords = {u"short"_s, u"long enough"_s};
    EXPECT_EQ(Run(-1, iaPrompt), brOK);
    EXPECT_EQ(Prompts.Asked.size(), 3) << "prompt, error box, prompt";
    EXPECT_EQ(Runner->Values().ActPwd, QByteArray("long enough"));
    EXPECT_EQ(Runner->Values().KeyMode, 1);
}

// A quiet run can't ask for the password, so a missing one counts as an invalid task and not as a
// cancelled run: the code is exInvalidTask, and the start line is written.
TEST_F(BackupRunTest, QuietRunWithoutStoredPasswordIsInvalid)
{
    Task.Encrypt = 3;
    EXPECT_EQ(Run(0, iaQuiet), brError);
    EXPECT_TRUE(Prompts.Asked.isEmpty());
    EXPECT_EQ(Codes(), std::vector<int> {exInvalidTask});
    EXPECT_EQ(Loop.Calls, 0);
    EXPECT_TRUE(LogLines().value(0).startsWith(u"  ==> Start: "_s)) << LogText();
}

// ---- Log header and gates

TEST_F(BackupRunTest, StartLinesAndSettings)
{
    Task.Compress = true;
    Task.CompressAsZip = true;
    Task.Verify = true;
    Task.BakFiles = true;
    Task.SyncFiles = true;
    Task.BuPreCmd = {u"/bin/true"_s, 0, ExtProgEnabled};
    Task.BuPostCmd = {u"/bin/true --after"_s, 0, ExtProgEnabled};
    TBackupRunInputs inputs;
    // Names the caller. It shows up twice, as a line of the log and as a short code at the end of
    // the task description in the progress display.
    inputs.StartedBy = 4;
    Run(0, iaQuietError, inputs);
    EXPECT_TRUE(LogHas(u"  ->  Started by QvScheduler"_s)) << LogText();
    EXPECT_TRUE(LogHas(u"  Filename: "_s + TaskPath));
    EXPECT_TRUE(LogHasPart(u"  Computer: "_s));
    EXPECT_TRUE(Progress->TaskDescription().endsWith(u" - "_s + CallerShortCode(4)));
    const QStringList lines = LogLines();
    const qsizetype s = lines.indexOf(u"  Settings: Compress files as zip"_s);
    // The following lines are addressed relative to this one, so a list that wasn't found has to
    // stop the test here.
    ASSERT_GE(s, 0) << LogText();
    EXPECT_EQ(lines.value(s + 1), u"            Copy creation time"_s);
    EXPECT_EQ(lines.value(s + 2), u"            Verify copied files"_s);
    const QString options
        = u"  Options:  Security backup of old file versions: During backup and During "
          "synchronization"_s;
    const qsizetype o = lines.indexOf(options);
    ASSERT_GE(o, 0) << LogText();
    EXPECT_EQ(lines.value(o + 1), u"            External programs: before Backup (/bin/true)"_s);
    // The second program aligned under the first.
    EXPECT_EQ(lines.value(o + 2), QString(12 + 19, u' ') + u"after Backup (/bin/true --after)"_s);

    // The short log has neither list.
    ASSERT_EQ(Log->OpenLogFile(1 | LogDeleteFlag, M.Path(u"logs/task.log"_s), false), 0);
    // The same task and inputs with log level 1: only the two lists disappear because of the
    // level.
    Run(0, iaQuietError, inputs);
    EXPECT_FALSE(LogHasPart(u"Settings:"_s)) << LogText();
    EXPECT_FALSE(LogHasPart(u"Options:"_s));
}

// These refusals come later than that of an invalid task: the run has begun, so it writes an end
// line, sends a mail and reports exRunErrors, but it never enters the loop.
TEST_F(BackupRunTest, GatesEndTheRunWithTheAbortLines)
{
    struct TCase
    {
        const char* Name;
        // For tmPrompt no answer is queued in Prompts, and the unanswered question counts as
        // cancelled.
        TTimeMode Slot;
        TExternalProg Pre;
        QString Line;
        // The mail words a failed program differently from the log, with the reason in brackets
        // and not behind an arrow. Left empty, it isn't checked.
        QString MailLine;
    };
    const TCase cases[] = {
        {"invalid slot", tmError, {}, u"  *** Invalid time slot from command line!"_s, {}},
        {"slot asked, nobody answers", tmPrompt, {}, u"  *** Canceled by user"_s, {}},
        {"program fails",
         tmOff,
         {u"/bin/false"_s, 1, ExtProgEnabled},
         u"  ### Error executing: /bin/false -> Returned errorlevel = 1"_s,
         u"  ### Error executing: /bin/false (Returned errorlevel = 1)"_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Log->OpenLogFile(3 | LogDeleteFlag, M.Path(u"logs/task.log"_s), false), 0);
        Main.Codes.clear();
        Mail.Sent = 0;
        Loop.Calls = 0;
        Task.BuPreCmd = c.Pre;
        TBackupRunInputs inputs;
        inputs.CmdTmPeriod.Mode = c.Slot;
        EXPECT_EQ(Run(-1, iaPrompt, inputs), brError);
        EXPECT_TRUE(LogHas(c.Line)) << LogText();
        const QStringList lines = LogLines();
        ASSERT_GE(lines.size(), 2);
        EXPECT_TRUE(lines.last().startsWith(u"  ==> End: "_s)) << LogText();
        // At this log level an empty line separates the end line from the text above it.
        EXPECT_TRUE(lines.value(lines.size() - 2).isEmpty()) << "verbose: an empty line first";
        EXPECT_EQ(Codes(), std::vector<int> {exRunErrors});
        EXPECT_EQ(Loop.Calls, 0);
        EXPECT_EQ(Mail.Sent, 1);
        EXPECT_EQ(Mail.Summary, u"Backup was canceled!"_s);
        EXPECT_FALSE(Progress->Refreshing()) << "the display ended with the run";
        EXPECT_TRUE(Mail.Error);
        if (!c.MailLine.isEmpty()) {
            EXPECT_TRUE(Mail.Lines.contains(c.MailLine)) << Str(Mail.Lines.join(u'|'));
        }
        EXPECT_FALSE(LockFileExists(SettingsDir));
    }
}

// The counterpart to a program that fails: one that can't be found doesn't end the run. It leaves
// a line in the mail and a note behind the status, and no exit code is set.
TEST_F(BackupRunTest, MissingProgramBeforeDoesNotStopTheRun)
{
    Task.BuPreCmd = {u"/nonexistent/qv-program"_s, 1, ExtProgEnabled};
    EXPECT_EQ(Run(-1, iaQuietError), brOK);
    EXPECT_EQ(Loop.Calls, 1);
    EXPECT_TRUE(Mail.Lines.contains(u"  ### External program not found: /nonexistent/qv-program"_s))
        << Str(Mail.Lines.join(u'|'));
    EXPECT_TRUE(StatusLine().endsWith(u" (External program failed)"_s)) << Str(StatusLine());
    EXPECT_TRUE(Codes().empty());
}

// A snapshot that can't be made costs only a message. No replacement drive is recorded for the
// source, and as nothing was created, no deletion is logged at the end.
TEST_F(BackupRunTest, FailedSnapshotIsLoggedAndTheRunGoesOn)
{
    Task.UseVss = true;
    EXPECT_EQ(Run(-1, iaQuietError), brOK);
    const QString drive = ExtractFileDrive(Source);
    EXPECT_TRUE(LogHas(u"  ### Creating a Volume Shadow Copy for drive "_s + drive)) << LogText();
    EXPECT_TRUE(
        LogHas(u"  *** Creating of Volume Shadow Copy for drive "_s + drive + u" failed!"_s));
    EXPECT_TRUE(Mail.Lines.contains(u"  *** Creating of Volume Shadow Copy for drive "_s + drive
                                    + u" failed!"_s));
    EXPECT_EQ(Loop.Calls, 1);
    EXPECT_TRUE(Runner->Values().ReplSourceDrv.isEmpty());
    EXPECT_FALSE(LogHasPart(u"Deleting Volume Shadow Copy"_s));
}

// ---- End status and result

TEST_F(BackupRunTest, EndStatusAndExitCodes)
{
    // Needed for the record in Played: the window notes the final status through the sound that
    // goes with it.
    ProgramSettings.ViewSettings.PlaySound = true;
    TFakeWindow window(*Progress);
    Progress->SetWindow(&window);
    struct TCase
    {
        const char* Name;
        std::function<void(TRunContext&)> Body;
        std::vector<int> Codes;
        TResultStatus Shown;
        QString Status;
        TBuResult Result;
        int SkippedAt; // the end status the program after the backup sees
    };
    const TCase cases[] = {
        {"clean", CopySources, {}, psOK, u"OK"_s, brOK, 0},
        {"warnings only",
         [](TRunContext& c) { c.Run.Counters.Scan.WarningCount = 3; },
         {},
         psWarning,
         u"3 warnings during backup"_s,
         brOK,
         4},
        {"errors",
         [](TRunContext& c) { c.Run.Counters.Scan.ErrorCount = 2; },
         {exRunErrors},
         psError,
         u"2 errors during backup"_s,
         brOK,
         4},
        {"missing source keeps 3",
         [](TRunContext& c) {
             // The loop reports the missing source itself and counts an error as well. The run
             // must then keep this more exact code and not add exRunErrors for the counted error.
             c.MainWindow.SetExitCode(exSourceNotFound, c.Run.Nr);
             ++c.Run.Counters.Scan.ErrorCount;
         },
         {exSourceNotFound},
         psError,
         u"1 error during backup"_s,
         brOK,
         4},
        {"cancelled",
         [](TRunContext& c) { c.State.BuStatus = bsCanceled; },
         {exCancelled},
         psCancel,
         u"Canceled by user"_s,
         brError,
         5},
        {"destination full",
         [](TRunContext& c) { c.State.BuStatus = bsFull; },
         {exCancelled},
         psCancel,
         u"Canceled because of full destination volume"_s,
         brError,
         5},
    };
    // The program after the backup is skipped on every condition, so the line shows the end
    // status it would have seen.
    Task.BuPostCmd
        = {u"/bin/true"_s, PostNotIfIdle | PostNotIfErrors | PostNotIfCanceled, ExtProgEnabled};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Log->OpenLogFile(3 | LogDeleteFlag, M.Path(u"logs/task.log"_s), false), 0);
        Main.Codes.clear();
        window.Played.clear();
        Loop.Body = c.Body;
        // None of the bodies touches this counter, so 77 has to be there after a good run, which
        // keeps the statistics, and after a failed one, which restores them.
        Task.SourceDirs.front()->ICount = 77;
        EXPECT_EQ(Run(-1, iaPrompt), c.Result);
        // Warnings set no exit code. Errors do, although the run's result is still brOK; only a
        // cancelled run or a full destination returns brError.
        EXPECT_EQ(Codes(), c.Codes);
        ASSERT_EQ(window.Played.size(), 1u);
        EXPECT_EQ(window.Played[0], c.Shown);
        EXPECT_TRUE(StatusLine().startsWith(c.Status)) << Str(StatusLine());
        // True for each case but "clean": the others have a nonzero end status, and their bodies
        // copy nothing either.
        const bool skipped = c.SkippedAt != 0 || Runner->Values().Counters.Scan.CopyCount == 0;
        if (skipped) {
            EXPECT_TRUE(LogHas(u"  ### External program after backup was skipped ["_s
                               + QString::number(c.SkippedAt) + u']'))
                << LogText();
        } else {
            EXPECT_TRUE(LogHasPart(u"External program was successful"_s)) << LogText();
        }
        // A failed run puts the statistics back.
        EXPECT_EQ(Task.SourceDirs.front()->ICount, 77);
        // The mail repeats the status of the run word for word, behind the label used in the log.
        EXPECT_EQ(Mail.Status, u"  Status: "_s + StatusLine());
    }
    // The window is a local of this test, so the progress object has to let go of it before it
    // ends.
    Progress->SetWindow(nullptr);
}

// The request comes from inside the loop, after the files were copied. The copies don't rescue the
// run: it ends as cancelled, with the status text alone and no counts.
TEST_F(BackupRunTest, CancelFromTheDisplayEndsTheRunAsCancelled)
{
    Loop.Body = [this](TRunContext& c) {
        CopySources(c);
        emit Progress->CancelRequested(false);
    };
    EXPECT_EQ(Run(-1, iaQuietError), brError);
    EXPECT_EQ(Runner->State().BuStatus, bsCanceled);
    EXPECT_EQ(Codes(), std::vector<int> {exCancelled});
    EXPECT_EQ(StatusLine(), u"Canceled by user"_s);
    EXPECT_TRUE(Mail.Lines.contains(u"  *** Canceled by user"_s));
}

TEST_F(BackupRunTest, ProgramAfterSkippedWhenNothingWasCopied)
{
    Task.BuPostCmd = {u"/bin/true"_s, PostNotIfIdle, ExtProgEnabled};
    // The loop has no body here, so nothing is copied. The 0 in brackets is the end status: the
    // run was good, and only PostNotIfIdle held the program back.
    Run(-1, iaQuietError);
    EXPECT_TRUE(LogHas(u"  ### External program after backup was skipped [0]"_s)) << LogText();
    Loop.Body = CopySources;
    Run(-1, iaQuietError);
    // The second run appends to the same log. LogLines starts at the last header, so the skip line
    // of the first run is out of view.
    EXPECT_FALSE(LogHasPart(u"was skipped"_s)) << LogText();
}

// The first run has the event log switched off and the second has it on, so the single entry at
// the end can only come from the second.
TEST_F(BackupRunTest, QuietRunWritesTheEventLogEntry)
{
    test::TEventLogSink events;
    Loop.Body = [](TRunContext& c) { c.Run.Counters.Scan.ErrorCount = 2; };
    Run(0, iaQuiet);
    EXPECT_TRUE(events.Entries().isEmpty()) << "no entry without the event source";
    Main.EventLog = true;
    Run(0, iaQuiet);
    EXPECT_TRUE(events.Entries().contains(u"2 errors during backup"_s)) << Str(events.Entries());
    EXPECT_EQ(events.Entries().count(u'\n'), 1) << Str(events.Entries());
}

TEST_F(BackupRunTest, ClosingLinesWithElapsedTime)
{
    Task.SyncMode = 1;
    Loop.Body = [](TRunContext& c) {
        CopySources(c);
        c.Run.Counters.SyncDeleted = 1;
    };
    EXPECT_EQ(Run(-1, iaQuietError), brOK);
    const QStringList lines = LogLines();
    // The clock's two times are 3723 seconds apart: 1 * 3600 + 2 * 60 + 3 gives 01:02:03.
    const qsizetype s = lines.indexOf(u"  Status: OK - Elapsed time: 01:02:03"_s);
    ASSERT_GE(s, 0) << LogText();
    EXPECT_EQ(lines.value(s + 1), u"          Backup: "_s + CopiedFilesText(2, 2, 10, 10));
    EXPECT_EQ(lines.value(s + 2), u"          Synchronization: 1 file deleted"_s);
    // The summary is exactly these three log lines, joined as they are in the file; the mail then
    // gets the same text.
    EXPECT_EQ(Runner->Summary(), lines.mid(s, 3).join(u"\r\n"_s));
    EXPECT_EQ(Mail.Summary, Runner->Summary());
    EXPECT_FALSE(Mail.Error);
    EXPECT_FALSE(Progress->Refreshing());
    EXPECT_TRUE(LogHasPart(u"  ==> End: "_s));
    // A good run records its start for the task file.
    EXPECT_EQ(Task.RunStartTime, StartTime);
}

// The action chosen for the end takes the place of the run's result: 1 returns brShutdown instead
// of brOK, and 3 returns brStandby instead of brError. After such a run only the exit code tells
// that it failed.
TEST_F(BackupRunTest, ActionAfterTheRun)
{
    TBackupRunInputs inputs;
    inputs.BuAction = 1;
    Loop.Body = CopySources;
    EXPECT_EQ(Run(-1, iaQuietError, inputs), brShutdown);
    EXPECT_TRUE(LogHas(u"  ==> The system will be shut down!"_s)) << LogText();
    EXPECT_TRUE(Mail.Lines.contains(u"  ==> The system will be shut down!"_s));

    // The action chosen beforehand still comes after a run that failed.
    Task.Destination = M.Path(u"mnt/src/a.txt/x"_s);
    inputs.BuAction = 3;
    EXPECT_EQ(Run(-1, iaQuietError, inputs), brStandby);
    // Main.Codes was not cleared between the runs, so this also shows that the first one set no
    // code.
    EXPECT_EQ(Codes(), std::vector<int> {exDestNotAvailable});
}

TEST_F(BackupRunTest, LogAskedForInTheFinalDisplay)
{
    class TTaskWindow : public TBackupRunWindow
    {
    public:
        int Shown = 0;
        TDateTime LastBackup = 0;
        void ShowLog() override { ++Shown; }
        void ShowLastBackup(TDateTime time) override { LastBackup = time; }
    } taskWindow;
    Window = &taskWindow;
    TFakeWindow window(*Progress);
    // Makes the window answer the final wait with the log button and not with the normal one.
    window.ViewLog = true;
    Progress->SetWindow(&window);
    EXPECT_EQ(Run(-1, iaPrompt), brOK);
    EXPECT_EQ(window.Waits, 1);
    EXPECT_EQ(taskWindow.Shown, 1);
    // The window is told when the run began, not when it ended.
    EXPECT_EQ(taskWindow.LastBackup, StartTime);
    EXPECT_TRUE(Prompts.Asked.isEmpty());

    // Without a log there is nothing to show.
    ASSERT_EQ(Log->OpenLogFile(0, M.Path(u"logs/none.log"_s), false), 0);
    Run(-1, iaPrompt);
    EXPECT_EQ(taskWindow.Shown, 1);
    EXPECT_EQ(Prompts.Asked, QStringList {u"No log available!"_s});
    Progress->SetWindow(nullptr);
}

// The mail is sent at the end, when the result is settled. A failure there is caught and logged
// with the text of the exception, while the result and the exit codes stay as they were.
TEST_F(BackupRunTest, FailedMailChangesNothing)
{
    Mail.Throw = true;
    Loop.Body = CopySources;
    EXPECT_EQ(Run(-1, iaQuietError), brOK);
    EXPECT_TRUE(LogHas(u"  *** Sending mail (no mail server)"_s)) << LogText();
    EXPECT_TRUE(Codes().empty());
}

TEST_F(BackupRunTest, TimeStampFileAndEmptyDestination)
{
    Task.WriteTsFile = true;
    Loop.Body = CopySources;
    Run(-1, iaQuietError);
    // The stamp holds the time the run started.
    EXPECT_EQ(ReadTimeStamp(Task.Destination), StartTime);

    // A folder made by a dated destination goes again when the run put nothing into it.
    Task.Destination = M.Path(u"mnt/dated-%date%"_s);
    // Without a body nothing is copied. WriteTsFile is still on, yet the folder must not stay for
    // the sake of the stamp alone.
    Loop.Body = nullptr;
    Run(-1, iaQuietError);
    // Makes sure the placeholder was replaced; a path that still held it might not exist for quite
    // another reason.
    ASSERT_FALSE(Loop.BaseDir.contains(u'%'));
    EXPECT_FALSE(QFileInfo::exists(Loop.BaseDir)) << Str(Loop.BaseDir);
}

// Follows a scheduled slot through two steps of a cycle of five: step 1 is the full backup and
// succeeds, step 2 is differential and is cancelled.
TEST_F(BackupRunTest, RotationStepOfASlot)
{
    TAutoTask slot(TaskPath);
    slot.BuProcess = asLogon;
    slot.SchedProps.StepMode = 1;
    slot.SchedProps.SchedMode = smDiff;
    slot.SchedProps.AktZyk = 1;
    slot.SchedProps.NumZyk = 5;
    // A value that no step of this cycle has, so that the recorded step is certain to be a change.
    slot.SchedProps.LastZyk = 1000;
    TBackupRunInputs inputs;
    // The inputs hold only a pointer: the run writes its step and time into this object, and
    // changes made here between the runs reach the second one although inputs isn't filled again.
    inputs.Slot = &slot;
    // Slots 5, 7 and 9 start at logon: only the last offers the actions after the run.
    inputs.SlotStarts = std::vector<TAutoStart>(9, asNone);
    for (int nr : {5, 7, 9})
        inputs.SlotStarts[nr - 1] = asLogon;
    // Starts as true, so the check for false below can only pass when the loop ran and read the
    // display.
    bool actions = true;
    Loop.Body = [&](TRunContext& c) {
        CopySources(c);
        actions = Progress->Display().ActionVisible;
    };
    EXPECT_EQ(Run(5, iaQuietError, inputs), brOK);
    EXPECT_EQ(Runner->Values().Header, u"Automatic backup 5: daily (F)"_s);
    EXPECT_TRUE(LogHas(u"      Time schedule: Always on logon"_s)) << LogText();
    EXPECT_TRUE(LogHas(u"      Filename: "_s + TaskPath));
    EXPECT_FALSE(actions);
    // The step's folder, with the time stamp of a rotation run.
    EXPECT_EQ(Loop.BaseDir, Task.Destination + u"/BD01F"_s);
    EXPECT_EQ(ReadTimeStamp(Loop.BaseDir), StartTime);
    // A good run records the step and the time in the slot.
    EXPECT_EQ(slot.SchedProps.LastZyk, 1);
    EXPECT_EQ(slot.LastTime, StartTime);

    // The highest logon slot offers the actions; a failed run records nothing in its slot.
    slot.LastTime = 0;
    // The slot still records step 1 as its last. If the cancelled run recorded itself, LastZyk
    // would become 2 and LastTime would no longer be 0.
    slot.SchedProps.AktZyk = 2;
    Loop.Body = [&](TRunContext& c) {
        actions = Progress->Display().ActionVisible;
        c.State.BuStatus = bsCanceled;
    };
    EXPECT_EQ(Run(9, iaQuietError, inputs), brError);
    EXPECT_TRUE(actions);
    EXPECT_EQ(Runner->Values().Header, u"Automatic backup 9: daily (D)"_s);
    EXPECT_EQ(slot.SchedProps.LastZyk, 1);
    EXPECT_EQ(slot.LastTime, 0);
}

// ---- With the real loop

TEST_F(BackupRunTest, RealLoopCopiesAndKeepsTheMissingSourceStatus)
{
    Task.DestMode = 2;
    Task.WriteTsFile = true;
    // A second source that doesn't exist. The files of the first must be copied all the same, and
    // the run returns brOK with exSourceNotFound and one counted error.
    AddSource(M.Path(u"mnt/gone"_s));
    TSourceLoop loop;
    // A local run in place of Runner, because Run always uses the loop double. Its values are read
    // from this object.
    TBackupRun run(Parts(loop));
    EXPECT_EQ(run.RunBackupTask(0, TaskPath, iaQuietError), brOK);
    EXPECT_EQ(QDir(Task.Destination).entryList(QDir::Files, QDir::Name),
              (QStringList {TimeStampFileName, u"a.txt"_s, u"b.txt"_s}));
    EXPECT_EQ(ReadTimeStamp(Task.Destination), StartTime);
    EXPECT_EQ(Codes(), std::vector<int> {exSourceNotFound});
    EXPECT_EQ(run.Values().Counters.Scan.CopyCount, 2);
    EXPECT_EQ(run.Values().StatusLine, u"1 error during backup"_s);
    EXPECT_TRUE(LogHasPart(u"  Status: 1 error during backup - Elapsed time: 01:02:03"_s))
        << LogText();
}

// The source holds a.txt and a.txt.gz. Plain, a.txt.gz is that file's own copy; compressed, a.txt
// is stored as a.txt.gz and a.txt.gz as a.txt.gz.gz. Whichever of the two the walk takes first,
// copying the second leaves the first one's copy alone.
TEST_F(BackupRunTest, RealLoopKeepsTheCopyOfAFileNamedLikeAnotherOnesForm)
{
    Task.DestMode = 2;
    test::WriteFile(Source + u"/a.txt.gz"_s, "not really gzip");
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        Task.Compress = compress;
        // Each pass has a destination of its own, so the plain copies can't mix with the
        // compressed ones in the listing.
        Task.Destination = M.Path(compress ? u"mnt/dest-gz"_s : u"mnt/dest-plain"_s);
        TSourceLoop loop;
        TBackupRun run(Parts(loop));
        EXPECT_EQ(run.RunBackupTask(0, TaskPath, iaQuietError), brOK) << LogText();
        // Three names in each case: if one file's copy had taken the place of another's, the list
        // would be shorter.
        const QStringList expected = compress
            ? QStringList {u"a.txt.gz"_s, u"a.txt.gz.gz"_s, u"b.txt.gz"_s}
            : QStringList {u"a.txt"_s, u"a.txt.gz"_s, u"b.txt"_s};
        EXPECT_EQ(QDir(Task.Destination).entryList(QDir::Files, QDir::Name), expected);
        EXPECT_EQ(run.Values().Counters.Scan.CopyCount, 3);
    }
}

TEST_F(BackupRunTest, RealLoopWritesTheRunArchive)
{
    Task.DestMode = 4;
    Task.Verify = true;
    TSourceLoop loop;
    TBackupRun run(Parts(loop));
    // Gives the archive its name and has to come before the run that creates it.
    run.PrepareRun(u"run.zip"_s, QThread::NormalPriority);
    EXPECT_EQ(run.RunBackupTask(-1, TaskPath, iaQuietError), brOK);
    EXPECT_EQ(run.Values().StatusLine, u"OK"_s) << LogText();
    const QString zip = Task.Destination + u"/run.zip"_s;
    EXPECT_EQ(test::ZipFileNames(zip), (QStringList {u"a.txt"_s, u"b.txt"_s}));
    // Has a separate program test the archive, so a mistake shared by the writer and the run's own
    // verification doesn't stay hidden.
    test::RunTool(u"unzip"_s, {u"-tq"_s, zip});
    // Only the archive may be left: neither loose copies nor a temporary archive.
    EXPECT_EQ(QDir(Task.Destination).entryList(QDir::Files), QStringList {u"run.zip"_s});
}

// ---- The run's archive

class BackupRunArchiveTest : public BackupRunTest
{
protected:
    void SetUp() override
    {
        // First, because the lines below change the task and build paths from the destination it
        // sets.
        BackupRunTest::SetUp();
        Task.DestMode = 4;
        Inputs.ZipName = u"backup.zip"_s;
        Archive = Task.Destination + u"/backup.zip"_s;
        QDir().mkpath(Task.Destination);
        // Not a zip at all, just a known text. Whether the older archive survived a run can then
        // be told by comparing its bytes.
        test::WriteFile(Archive, "the older archive");
        // The loop opens the run's archive with the first source and adds its files.
        Loop.Body = [this](TRunContext& c) {
            // Leaves only this function when it fails; the run itself goes on and ends without the
            // files.
            ASSERT_NE(c.Zip, nullptr);
            TArchivePlace place;
            place.FinalName = AddPath(c.State.BaseDir, Inputs.ZipName);
            // The suffix goes in front of the extension: backup.zip is written as backup.tmp.zip.
            // The older archive under the final name stays untouched until the run finishes the
            // new one.
            place.TempName = InsertSuffix(place.FinalName, u".tmp"_s);
            place.ShownName = Inputs.ZipName;
            // Hands the writer and its names to the run, which from then on decides whether the
            // archive replaces the older one. The files are added only afterwards, through
            // Archive().
            c.Zip->BeginRunArchive(c.Zip->CreateWriter(place.TempName, Source), place);
            for (const char* name : {"a.txt", "b.txt"}) {
                int ratio = 0;
                c.Zip->Archive()->AddFile(Source + u'/' + QLatin1String(name), ratio, true);
                // Counted by hand, as no real loop is there to do it; the run judges from these
                // counters what was copied.
                ++c.Run.Counters.Scan.FileCount;
                ++c.Run.Counters.Scan.CopyCount;
            }
            // The point where both files are in the archive but it isn't finished yet. A test uses
            // it to change how the run ends.
            if (AfterAdding)
                AfterAdding(c);
        };
    }

    QString Names(const QString& zip) const
    {
        // Reads the archive with Python and not with the program's own code. testzip returns None
        // only when each entry matches its checksum, and sorting makes the result independent of
        // the order in the archive.
        return QString::fromUtf8(test::RunTool(test::Python,
                                               {u"-c"_s,
                                                u"import sys, zipfile\n"
                                                "z = zipfile.ZipFile(sys.argv[1])\n"
                                                "assert z.testzip() is None\n"
                                                "print(' '.join(sorted(z.namelist())))"_s,
                                                zip}))
            .trimmed();
    }
    QStringList DestFiles() const
    {
        return QDir(Task.Destination).entryList(QDir::Files, QDir::Name);
    }

    // Holds the archive's name. Tests have to pass it to Run, which otherwise takes empty inputs.
    TBackupRunInputs Inputs;
    QString Archive;
    std::function<void(TRunContext&)> AfterAdding;
};

// The older text file is gone and backup.zip is a readable archive; as the only file left it also
// shows that the temporary one was moved and not copied.
TEST_F(BackupRunArchiveTest, FinishedArchiveReplacesTheOlderOne)
{
    EXPECT_EQ(Run(-1, iaQuietError, Inputs), brOK);
    EXPECT_EQ(Names(Archive), u"a.txt b.txt"_s);
    EXPECT_EQ(DestFiles(), QStringList {u"backup.zip"_s});
    EXPECT_EQ(StatusLine(), u"OK"_s);
}

TEST_F(BackupRunArchiveTest, ArchiveNameFromTheRunEntry)
{
    // The archives of each directory (layout 7) take the name the run entry made.
    Task.DestMode = 7;
    // Filled inside the loop, because the archive's place is known only while the archive is open.
    QString opened;
    Loop.Body = [&](TRunContext& c) {
        TArchiveDir dir;
        dir.SrcDir = AddTrailingDelimiter(Source);
        dir.DestDir = c.State.BaseDir;
        TScanCounters counters;
        TScanDirContext context {counters, Source, c.State.BaseDir, QString(), false, false};
        ASSERT_TRUE(c.Zip->OpenDirArchive(dir, context));
        opened = c.Zip->Place().FinalName;
        // Only the name matters here, so the archive is given up and nothing has to be added to
        // it.
        c.Zip->AbandonDirectory(dir);
    };
    TBackupRun run(Parts(Loop));
    run.PrepareRun(u"entry.zip"_s, QThread::LowPriority);
    EXPECT_EQ(run.RunBackupTask(-1, TaskPath, iaQuietError), brOK);
    EXPECT_EQ(opened, Task.Destination + u"/entry.zip"_s);
}

// With one security copy allowed, the older archive is set aside under another name before the new
// one takes its place.
TEST_F(BackupRunArchiveTest, SecurityCopyKeepsTheOlderArchive)
{
    Task.BakFiles = true;
    Task.BakSec.FileSuffix = u"#"_s;
    Task.BakSec.MaxHist = 1;
    EXPECT_EQ(Run(-1, iaQuietError, Inputs), brOK);
    EXPECT_EQ(Names(Archive), u"a.txt b.txt"_s);
    const QStringList files = DestFiles();
    ASSERT_EQ(files.size(), 2) << Str(files.join(u'|'));
    // The copy's exact name isn't assumed: of the two files, it is the one that isn't backup.zip.
    // The size check above makes both indexes valid.
    const QString copy
        = Task.Destination + u'/' + (files[0] == u"backup.zip"_s ? files[1] : files[0]);
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("the older archive"));
}

// The files were already added when the cancel comes. The run must throw away the temporary
// archive and leave the older one byte for byte.
TEST_F(BackupRunArchiveTest, CancelledRunKeepsTheOlderArchive)
{
    AfterAdding = [](TRunContext& c) { c.State.BuStatus = bsCanceled; };
    EXPECT_EQ(Run(-1, iaQuietError, Inputs), brError);
    EXPECT_EQ(DestFiles(), QStringList {u"backup.zip"_s}) << "no temporary archive stays";
    QFile f(Archive);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("the older archive"));
    // Named by its temporary archive, without the extension.
    EXPECT_TRUE(
        LogHas(u"  *** Zip archive \""_s + Task.Destination + u"/backup.tmp\" was not created!"_s))
        << LogText();
    EXPECT_EQ(Codes(), std::vector<int> {exCancelled});
}

// An archive is begun but gets no file. The run still ends as good, yet it must not replace a full
// older archive with an empty one.
TEST_F(BackupRunArchiveTest, EmptyArchiveReplacesNothing)
{
    Task.EmptyDirs = true;
    Loop.Body = [this](TRunContext& c) {
        TArchivePlace place;
        place.FinalName = AddPath(c.State.BaseDir, Inputs.ZipName);
        place.TempName = InsertSuffix(place.FinalName, u".tmp"_s);
        c.Zip->BeginRunArchive(c.Zip->CreateWriter(place.TempName, Source), place);
    };
    EXPECT_EQ(Run(-1, iaQuietError, Inputs), brOK);
    EXPECT_EQ(DestFiles(), QStringList {u"backup.zip"_s});
    QFile f(Archive);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("the older archive"));
}

TEST_F(BackupRunArchiveTest, ArchiveThatCouldNotBeMadeEndsWithItsErrorText)
{
    // Stands for a writer that could not be created. The flag alone, without a counted error, has
    // to turn the run into a failure with its own status text.
    Loop.Body = [](TRunContext& c) { c.Run.ZipWriterFailed = true; };
    EXPECT_EQ(Run(-1, iaQuietError, Inputs), brError);
    EXPECT_EQ(StatusLine(), u"Error writing to zip archive"_s);
    EXPECT_EQ(Codes(), std::vector<int> {exRunErrors});
}

// ---- Destination

TEST_F(BackupRunTest, UnavailableDestinationEndsWithItsErrorText)
{
    test::WriteFile(M.Path(u"mnt/file"_s), "x");
    // The parent is an ordinary file, so no folder can be made below it, whatever rights the test
    // runs with.
    Task.Destination = M.Path(u"mnt/file/daily"_s);
    const TBuResult result = Run(-1, iaQuietError);
    EXPECT_EQ(result, brError) << "a run that never reached its destination is no success";
    EXPECT_EQ(Codes(), std::vector<int> {exDestNotAvailable});
    EXPECT_EQ(Loop.Calls, 0);
    const QString text = u"Directory \""_s + Task.Destination + u"\" not available for backup!"_s;
    EXPECT_EQ(StatusLine(), text);
    EXPECT_TRUE(LogHasPart(u"  Status: "_s + text)) << LogText();
}

// A cancelled password prompt is a destination that can't be reached and not a cancelled run: the
// code is exDestNotAvailable, and the final display plays psError instead of psCancel.
TEST_F(BackupRunTest, CancelledFtpPasswordFailsTheRun)
{
    ProgramSettings.ViewSettings.PlaySound = true;
    TFakeWindow window(*Progress);
    Progress->SetWindow(&window);
    Factory = std::make_unique<TFtpFactory>();
    Task.BuFtp = true;
    Task.FtpPar.Host = u"127.0.0.1"_s;
    Task.FtpPar.Port = 2121;
    Task.FtpPar.Username = u"user"_s;
    Task.FtpPar.Directory = u"/backup"_s;
    // No password is set and no answer is queued, so the prompt ends as cancelled.
    EXPECT_EQ(Run(-1, iaPrompt), brError);
    const QString text = u"Connection to FTP server failed: password prompt canceled by user"_s;
    EXPECT_EQ(StatusLine(), text);
    EXPECT_EQ(Codes(), std::vector<int> {exDestNotAvailable});
    ASSERT_EQ(window.Played.size(), 1u);
    EXPECT_EQ(window.Played[0], psError);
    EXPECT_TRUE(Mail.Lines.contains(u"  *** "_s + text)) << Str(Mail.Lines.join(u'|'));
    EXPECT_EQ(Mail.Status, u"  Status: "_s + text);
    EXPECT_TRUE(Mail.Error);
    EXPECT_TRUE(LogHasPart(u"  Status: "_s + text)) << LogText();
    ASSERT_EQ(Factory->Made, 1);
    // The client is disconnected even though the login never came about. The list is filled
    // because the run has already freed the client.
    EXPECT_TRUE(Factory->Calls.contains(u"disconnect"_s));
    Progress->SetWindow(nullptr);

    // The run's own client: nobody listens there, so the destination is not available.
    Factory.reset();
    Task.FtpPar.Username.clear();
    EXPECT_EQ(Run(-1, iaQuietError), brError);
    EXPECT_EQ(StatusLine(), u"Connection to FTP server failed"_s);
}

TEST_F(BackupRunTest, FtpDestinationGetsItsTimeStampAndIsDisconnected)
{
    Factory = std::make_unique<TFtpFactory>();
    Task.BuFtp = true;
    Task.FtpPar.Host = u"127.0.0.1"_s;
    Task.FtpPar.Directory = u"/"_s;
    Task.WriteTsFile = true;
    EXPECT_EQ(Run(-1, iaQuietError), brOK);
    ASSERT_EQ(Factory->Made, 1);
    EXPECT_EQ(StatusLine(), u"OK"_s) << LogText();
    EXPECT_TRUE(Factory->Files.contains(u"/"_s + TimeStampFileName))
        << Str(Factory->Files.keys().join(u'|'));
    // Disconnecting is the very last call, after the time stamp was stored. For an empty list
    // value(-1) would give an empty text and fail here.
    EXPECT_EQ(Factory->Calls.value(Factory->Calls.size() - 1), u"disconnect"_s);
}

// The window of the run that answers the certificate question and counts it.
class TCertWindow : public TBackupRunWindow
{
public:
    // Counts the questions, so a test can tell a run that never asked from one that was refused.
    int Asked = 0;
    QString Server;
    bool ConfirmCertificate(const TCerticateInfo& certInfo) override
    {
        ++Asked;
        Server = certInfo.Server;
        return true;
    }
};

// The program's own client asks the run's window about a certificate to confirm, before the
// login; an unattended run asks nobody and refuses it.
TEST_F(BackupRunTest, CertificateToConfirmIsAskedOfTheRunsWindow)
{
    // The test needs a real server with TLS; where the Python modules are absent it is skipped and
    // not failed.
    if (!test::HavePython("pyftpdlib") || !test::HavePython("OpenSSL"))
        GTEST_SKIP()
            << "python3-pyftpdlib and python3-openssl are needed (tools/setup installs them)";
    const QString root = M.Folder(u"server"_s);
    const QString script = M.Path(u"server.py"_s);
    test::WriteFile(script, test::PyFtpServerScript);
    const test::TTestCertificate cert
        = test::MakeCertificate(M.Folder(u"cert"_s), u"server"_s, u"/CN=127.0.0.1"_s);
    test::TServer server;
    const int port = server.Start(test::Python,
                                  {script, u"--root"_s, root, u"--cmdlog"_s, M.Path(u"cmd.log"_s),
                                   u"--password"_s, u"pw 3"_s, u"--cert"_s, cert.PemFile,
                                   u"--key"_s, M.Folder(u"cert"_s) + u"/server.key"_s});
    // Without a port there is no server to reach, and the first run would then fail for the wrong
    // reason and seem to pass.
    ASSERT_GT(port, 0);
    Task.BuFtp = true;
    Task.DestMode = 2;
    Task.FtpPar.Host = u"127.0.0.1"_s;
    Task.FtpPar.Port = port;
    Task.FtpPar.Username = u"tester"_s;
    Task.FtpPar.Password = u"pw 3"_s;
    Task.FtpPar.Directory = u"/"_s;
    Task.FtpPar.SecureMode = 2;
    Task.FtpPar.CertVerify = pvConfirm;
    Task.FtpPar.CaseMode = tcNone;
    TCertWindow window;
    Window = &window;
    TSourceLoop loop;

    // The unattended run comes first. The server's command log is still without a login at that
    // point, so the check below speaks for this run alone.
    TBackupRun quiet(Parts(loop));
    EXPECT_EQ(quiet.RunBackupTask(0, TaskPath, iaQuietError), brError);
    EXPECT_EQ(window.Asked, 0);
    EXPECT_EQ(quiet.Values().StatusLine, u"Connection to FTP server failed"_s) << LogText();
    // The user name must not be sent before the certificate is accepted; the server's log of
    // commands shows whether it was.
    EXPECT_FALSE(test::ReadIfExists(M.Path(u"cmd.log"_s)).contains("USER"))
        << "the account went out";

    TBackupRun asked(Parts(loop));
    EXPECT_EQ(asked.RunBackupTask(-1, TaskPath, iaPrompt), brOK);
    EXPECT_EQ(window.Asked, 1);
    EXPECT_TRUE(window.Server.contains(u"127.0.0.1"_s)) << Str(window.Server);
    EXPECT_EQ(asked.Values().StatusLine, u"OK"_s) << LogText();
    // Looks into the server's own folder, so the upload is proved by the files and not only by the
    // run's status.
    EXPECT_TRUE(test::ReadAll(root + u"/a.txt"_s) == "alpha");
    EXPECT_TRUE(test::ReadAll(root + u"/b.txt"_s) == "beta!");

    // Without a window of its own the run asks the program's confirmation.
    Window = nullptr;
    int programAsked = 0;
    // Counts and confirms in one step: after the increment the number is above 0, so the answer is
    // yes each time.
    SetFtpCertConfirmation([&](const TCerticateInfo&) { return ++programAsked > 0; });
    TBackupRun program(Parts(loop));
    EXPECT_EQ(program.RunBackupTask(-1, TaskPath, iaPrompt), brOK);
    // The confirmation is global and refers to a local of this test, so it is taken out before the
    // local goes.
    SetFtpCertConfirmation({});
    EXPECT_EQ(programAsked, 1);
    EXPECT_EQ(program.Values().StatusLine, u"OK"_s) << LogText();
}

// The status shows the general text about the directory and only the log gives the cancelled
// prompt as the reason; an FTP destination has the reason in its status.
TEST_F(BackupRunTest, CancelledSharePasswordFailsTheRun)
{
    Task.UserAccount = u"bob"_s;
    Task.Destination = u"//nas/data/backup"_s;
    Prompts.Answers = {mrCancel};
    EXPECT_EQ(Run(-1, iaPrompt), brError);
    EXPECT_EQ(Prompts.Asked.size(), 1);
    const QString text = u"Directory \"//nas/data/backup\" not available for backup!"_s;
    EXPECT_EQ(StatusLine(), text);
    EXPECT_EQ(Codes(), std::vector<int> {exDestNotAvailable});
    EXPECT_TRUE(LogHasPart(u"password prompt canceled by user"_s)) << LogText();
    EXPECT_EQ(Mail.Status, u"  Status: "_s + text);
    EXPECT_TRUE(Mail.Error);
    EXPECT_EQ(Loop.Calls, 0);
}

// ---- Lock file and keep-awake

TEST_F(BackupRunTest, OwnLockFileIsRemoved)
{
    EXPECT_EQ(Run(-1, iaQuietError), brOK);
    // Together with the last line this covers both halves: the lock was there while the loop ran
    // and is gone after the run.
    EXPECT_TRUE(Loop.LockHeld);
    EXPECT_TRUE(Runner->Values().LockTaken);
    EXPECT_FALSE(LockFileExists(SettingsDir));
}

TEST_F(BackupRunTest, StaleOrForeignLockFileStays)
{
    // An interrupted run left its record: nobody holds it.
    const QString lock = SettingsDir + QLatin1String(LockFileName);
    // A leftover record that doesn't name this task and that nobody holds. The run goes on, but
    // without a lock of its own.
    test::WriteFile(lock, "o\0l\0d\0");
    EXPECT_EQ(Run(-1, iaQuietError), brOK);
    EXPECT_EQ(Loop.Calls, 1);
    // The run cleans up only a lock it took itself, which is why the file is still there
    // afterwards.
    EXPECT_FALSE(Runner->Values().LockTaken);
    EXPECT_TRUE(QFileInfo::exists(lock)) << "kept for the start-up question";
    QFile::remove(lock);

    // Another run holds it.
    ASSERT_TRUE(CreateLockFile(SettingsDir, u"other.buj"_s));
    EXPECT_EQ(Run(-1, iaQuietError), brOK);
    EXPECT_FALSE(Runner->Values().LockTaken);
    EXPECT_TRUE(QFileInfo::exists(lock));
    ReleaseLockFile();
}

// A run of the same task that is going on (its lock file held, here by another instance) would
// write into the files it writes: the second run ends before it touches anything, as a
// cancelled one, and the first run's lock stays. The record an interrupted run of the same
// task left does not stop it.
TEST_F(BackupRunTest, ASecondRunOfARunningTaskTouchesNothing)
{
    const QString lock = SettingsDir + QLatin1String(LockFileName);
    // The task file's name as UTF-16LE, as a run writes it.
    test::WriteFile(
        lock, QByteArray(reinterpret_cast<const char*>(TaskPath.utf16()), TaskPath.size() * 2));
    EXPECT_EQ(Run(-1, iaQuietError), brOK) << "an interrupted run's record";
    EXPECT_EQ(Loop.Calls, 1);
    EXPECT_TRUE(QFileInfo::exists(lock));

    // A descriptor of its own, because the lock below belongs to the open file description. Unlike
    // a classic fcntl lock, it therefore conflicts with other descriptors in the same process, so
    // this test can play the second instance.
    const int holder = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // Cleared as a whole, since F_OFD_SETLK requires l_pid to be 0.
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 10;
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &fl), 0);
    ASSERT_EQ(Log->OpenLogFile(3 | LogDeleteFlag, M.Path(u"logs/task.log"_s), false), 0);
    Main.Codes.clear();
    Mail.Sent = 0;
    EXPECT_EQ(Run(-1, iaQuietError), brError);
    // Still 1 from the first run, as the counter wasn't reset.
    EXPECT_EQ(Loop.Calls, 1) << "no second loop over the sources";
    EXPECT_EQ(Mail.Sent, 0);
    EXPECT_EQ(Main.Codes, (std::vector<std::pair<int, int>> {{exCancelled, -1}}));
    const QStringList lines = LogLines();
    // The start line and the reason, nothing else: no status, no end line and, as checked above,
    // no mail.
    ASSERT_EQ(lines.size(), 2) << LogText();
    EXPECT_EQ(lines[1], u"  *** The backup task is already running: "_s + TaskPath);
    EXPECT_TRUE(QFileInfo::exists(lock));
    ::close(holder);
    QFile::remove(lock);
}

TEST_F(BackupRunTest, InhibitorHeldDuringTheRunAndReleasedOnEveryPath)
{
    test::TRecordingLoginService login;
    // Declared after the double, so it is destroyed first and the program never keeps a pointer to
    // a service that is gone.
    TLoginScope scope(login);
    // The number of the grant that belongs to the current case. The lambda below reads it by
    // reference and so follows it from case to case.
    int granted = 0;
    Loop.IsInhibited = [&] { return login.InhibitorHeld(granted); };

    struct TCase
    {
        const char* Name;
        std::function<void()> Prepare;
        std::function<void(TRunContext&)> Body;
        TBuResult Result;
    };
    // The order matters, because the changes to the task carry over: the fourth case breaks the
    // destination, the fifth repairs it before its program fails, and the last clears it.
    const TCase cases[] = {
        {"success", [] {}, CopySources, brOK},
        {"failure", [] {}, [](TRunContext& c) { c.Run.Counters.Scan.ErrorCount = 1; }, brOK},
        {"exception", [] {},
         [](TRunContext&) {
             throw EExtFileStreamError(u"cannot read"_s, int(ERROR_ACCESS_DENIED));
         },
         brError},
        {"destination not available", [this] { Task.Destination = M.Path(u"mnt/src/a.txt/x"_s); },
         nullptr, brError},
        {"program before fails",
         [this] {
             Task.Destination = M.Path(u"mnt/dest"_s);
             Task.BuPreCmd = {u"/bin/false"_s, 1, ExtProgEnabled};
         },
         nullptr, brError},
        {"invalid task", [this] { Task.Destination.clear(); }, nullptr, brError},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Prepare();
        Loop.Body = c.Body;
        Loop.InhibitorHeld = false;
        const int callsBefore = Loop.Calls;
        EXPECT_EQ(Run(-1, iaQuietError), c.Result);
        // Some cases end before the loop, so there the inhibitor can be checked only for its
        // release.
        if (Loop.Calls > callsBefore) {
            EXPECT_TRUE(Loop.InhibitorHeld);
        }
        EXPECT_FALSE(login.InhibitorHeld(granted)) << "released at the end";
        ++granted;
    }
    // One call for each case, including the invalid task: each run asks for the inhibitor exactly
    // once, before it checks the task.
    EXPECT_EQ(login.Calls.size(), granted);
    EXPECT_EQ(login.Calls.value(0), u"Inhibit(sleep:idle|Qarvon|backup running|block)"_s);
}

// An exception from the loop must not leave RunBackupTask. The run still writes its closing lines,
// restores the statistics, frees the lock and reports the error as its result.
TEST_F(BackupRunTest, ExceptionEndsTheRunAsUnexpectedError)
{
    Loop.Body = [](TRunContext& c) {
        CopySources(c);
        throw EExtFileStreamError(u"cannot read"_s, int(ERROR_ACCESS_DENIED));
    };
    Task.SourceDirs.front()->ICount = 55;
    // Starts as a success, so a run that threw and never assigned its result fails the check below
    // as well.
    TBuResult result = brOK;
    EXPECT_NO_THROW(result = Run(-1, iaQuietError));
    EXPECT_EQ(result, brError);
    EXPECT_EQ(Codes(), std::vector<int> {exRunErrors});
    // The log shows the system's text for the error code and not the "cannot read" given to the
    // exception.
    EXPECT_TRUE(LogHas(u"  *** Unexpected error during backup ("_s
                       + SystemErrorText(ERROR_ACCESS_DENIED) + u')'))
        << LogText();
    // The end part ran first.
    EXPECT_TRUE(LogHasPart(u"  ==> End: "_s));
    EXPECT_TRUE(LogHasPart(u"  Status: "_s));
    EXPECT_EQ(Task.SourceDirs.front()->ICount, 55);
    EXPECT_FALSE(LockFileExists(SettingsDir));

    // Anything else thrown is caught the same way.
    Loop.Body = [](TRunContext&) { throw std::runtime_error("odd"); };
    Main.Codes.clear();
    EXPECT_NO_THROW(result = Run(-1, iaQuietError));
    EXPECT_EQ(result, brError);
    // An exception without a system error code is shown with its own text.
    EXPECT_TRUE(LogHas(u"  *** Unexpected error during backup (odd)"_s)) << LogText();
    EXPECT_EQ(Codes(), std::vector<int> {exRunErrors});
}

TEST_F(BackupRunTest, DirCountersSavedAndRestored)
{
    // A reference to the task's own entry, so the values read at the end are those that
    // RestoreDirCounters wrote back.
    TExtensionList& e = *Task.SourceDirs.front();
    e.ICount = 3;
    e.IBytes = 300;
    e.SyncCount = 7;
    SaveDirCounters(Task);
    // Stands for the counting of a run that then fails. All three values have to return to what
    // they were at the time of saving.
    e.ICount = 9;
    e.IBytes = 900;
    e.SyncCount = 1;
    RestoreDirCounters(Task);
    EXPECT_EQ(e.ICount, 3);
    EXPECT_EQ(e.IBytes, 300);
    EXPECT_EQ(e.SyncCount, 7u);
}

} // namespace
} // namespace qv
