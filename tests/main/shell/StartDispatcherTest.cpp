/*
 * Drives TMainProgram by calling its timer handlers directly, as the event loop would, and checks
 * what it then asked of its surroundings. A test parses a command line into the program, calls a
 * tick, and compares the calls recorded by the view, services, job runner, login service and
 * prompts, along with the end action left for the caller. Settings, paths, exit status and caller
 * are program-wide, so the fixture saves them, gives each test its own and puts them back. Table
 * tests build a new program per row through Fresh, and anything a row sets must come after that
 * call.
 */
#include "shell/MainProgram.h"

#include "EventLogSink.h"
#include "LoginServiceDouble.h"
#include "ScriptedPrompts.h"
#include "ShellDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include "base/AutoTask.h"
#include "base/ExitStatus.h"
#include "base/InitProg.h"
#include "base/QvUtils.h"
#include "platform/LoginService.h"
#include "shell/RunTasks.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

#include <unistd.h>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::Str;

const QDate TestToday(2026, 12, 16); // a Wednesday
// Weekday masks count from Monday as bit 0, so Wednesday is bit 2, and 127 stands for all seven
// days.
constexpr quint32 Wednesday = 1u << 2;

// Expected times are built with the conversion used for the clock, so both sides of a comparison
// are made alike.
TDateTime At(QDate date, int hour, int minute = 0)
{
    return DateTimeFromQDateTime(QDateTime(date, QTime(hour, minute)));
}

// The program's control with recording windows, services, runs and logind, a clock at 10:00
// of the test day, and the program-wide values of a settings folder and task folder of its own.
class StartDispatcher : public ::testing::Test
{
protected:
    // The program-wide values are saved before anything replaces them. Fresh comes last because it
    // resets ProgramSettings and CallerIndex from the saved copies and builds the program with the
    // folders and the login double already in place.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FSettings = ProgramSettings;
        FSettingsDir = SettingsDir;
        FTaskDir = ActiveTaskDir;
        FIniName = IniName;
        FCaller = CallerIndex;
        FRegistered = EventSourceRegistered;
        SettingsDir = FDir.path() + u"/settings"_s;
        ActiveTaskDir = FDir.path() + u"/tasks/"_s;
        IniName = FDir.path() + u"/settings/Qarvon.ini"_s;
        QDir().mkpath(SettingsDir);
        QDir().mkpath(ActiveTaskDir);
        EventSourceRegistered = false;
        // Assigns this test process to session "7", the number the lockdown test expects to see
        // locked.
        FLogin.ProcessSession.insert(quint32(getpid()), u"7"_s);
        SetLoginService(&FLogin);
        Fresh();
    }
    // Services and jobs are parameters so that a test can pass doubles that throw; view and clock
    // are the fixture's. The environment holds plain addresses, so whatever is passed in has to
    // outlive the program. The clock reads FNow at each call, so a changed FNow takes effect at
    // once.
    TMainProgramEnvironment Environment(TShellServices& services, TJobRunner& jobs)
    {
        TMainProgramEnvironment env;
        env.View = &FView;
        env.Services = &services;
        env.Jobs = &jobs;
        env.Clock = [this] { return FNow; };
        return env;
    }
    // A new program with doubles that have recorded nothing yet (for each row of a table).
    void Fresh()
    {
        // The old program goes first, as it still points to the doubles that are reset below.
        FProgram.reset();
        ProgramSettings = FSettings;
        CallerIndex = FCaller;
        // The exit status is program-wide, so that of the previous row would otherwise count in
        // the error mask check of the next.
        SetExitCode(exOK, 0);
        FView = {};
        // The doubles are reset by assignment and stay at their addresses, which the new program's
        // environment points to.
        FServices = {};
        FJobs = {};
        // Just the calls are cleared: the session number entered in SetUp must remain for the rows
        // that follow.
        FLogin.Calls.clear();
        FPrompts.Messages.clear();
        FPrompts.Asked.clear();
        FChildProgram.clear();
        FChildArgs.clear();
        FRunnersMade = 0;

        FProgram = std::make_unique<TMainProgram>(Environment(FServices, FJobs));
        // The waits that keep the event loop going are recorded, with the delay left then.
        FProgram->WaitKeepingMessages = [this](int ms) {
            // Waits go into the same list as the service calls, so a test can check their order
            // against tray texts and balloons. No real time passes, whatever delay is asked for.
            FServices.Calls << u"wait %1 delay %2"_s.arg(ms).arg(FProgram->Cmd.StartDelay);
        };
        FProgram->MakeRunTasks = [this](const QString& program, const QStringList& args) {
            FChildProgram = program;
            FChildArgs = args;
            ++FRunnersMade;
            // An empty pointer means no child is started; the program has to cope with having no
            // runner, and the tests look at the recorded program name and arguments instead.
            return std::unique_ptr<TRunTasks>();
        };
    }
    // The program is destroyed while the login double is still registered; then the double is
    // withdrawn before it goes away itself. Restoring the saved values keeps later tests in the
    // same process independent of this one.
    void TearDown() override
    {
        FProgram.reset();
        SetLoginService(nullptr);
        ProgramSettings = FSettings;
        SettingsDir = FSettingsDir;
        ActiveTaskDir = FTaskDir;
        IniName = FIniName;
        CallerIndex = FCaller;
        EventSourceRegistered = FRegistered;
        SetExitCode(exOK, 0);
    }

    // The command line as the start-up reads it, with the end-action state that the creation
    // derives from it and the caller made program-wide.
    void Parse(const QStringList& args)
    {
        TCommandLineEnvironment env;
        env.ProgramDir = FDir.path() + u'/';
        env.ProgramName = u"Qarvon"_s;
        env.Today = TestToday;
        env.PasswordFromEnvironment = [] { return QString(); };
        // The parser writes straight into the current program's Cmd, so Parse must come after
        // Fresh, which would discard the result.
        TCommandLine& cmd = FProgram->Cmd;
        TCommandLineParser(cmd, env).ParseArguments(args);
        TEndActions& end = FProgram->EndActions;
        end.LogOffMode = cmd.LogOffMode;
        end.SuspendMode = cmd.SuspendMode;
        // Standby and hibernation alone do not set DownTask, as they leave LogOffMode at dmNone.
        end.DownTask = cmd.LogOffMode != dmNone;
        end.InterActiveMode = cmd.InterActiveMode;
        CallerIndex = cmd.StartedBy;
    }
    QString Task(const QString& name) const { return ActiveTaskDir + name; }
    // The first tick of "/auto" starts the delay, the second one performs it.
    void StartAutomatically()
    {
        Parse({u"/auto"_s});
        // Two ticks are needed because the first one just sets the timer to the start-up delay.
        FProgram->tmStartTimer();
        FProgram->tmStartTimer();
    }
    void MakeTask(const QString& name) { test::WriteFile(Task(name), "[Global]\n"); }
    // Whether the recorded calls hold one that begins with Prefix.
    static bool HasCall(const QStringList& calls, const QString& prefix)
    {
        for (const QString& c : calls)
            if (c.startsWith(prefix))
                return true;
        return false;
    }

    // The folder and the doubles are declared before FProgram, so they are destroyed after it.
    QTemporaryDir FDir;
    test::TRecordingView FView;
    test::TRecordingServices FServices;
    test::TScriptedJobRunner FJobs;
    test::TRecordingLoginService FLogin;
    test::TScriptedPromptService FPrompts;
    TDateTime FNow = At(TestToday, 10);
    std::unique_ptr<TMainProgram> FProgram;
    QString FChildProgram;
    QStringList FChildArgs;
    int FRunnersMade = 0;

private:
    // Copies of the program-wide values from before the test. Fresh also uses the settings and the
    // caller as its starting state.
    TQvSettings FSettings;
    QString FSettingsDir, FTaskDir, FIniName;
    int FCaller = 0;
    bool FRegistered = false;
};

// --- the error mask and the end action of a result

TEST_F(StartDispatcher, ErrorMaskForbidsOnlyTheStatusesItNames)
{
    // Each failure status has one bit in the mask: 1 task not found, 2 destination, 4 source, 8
    // invalid task, 16 run errors. 30 is 31 without 1 and so lets exTaskNotFound pass; 27 is 31
    // without 4 and does the same for a missing source. exOK and exCancelled match no bit, so even
    // 31 allows them.
    struct TRow
    {
        int Status, Mask;
        bool Allowed;
    };
    const TRow rows[] = {
        {exOK, 0, true},
        {exOK, 31, true},
        {exTaskNotFound, 1, false},
        {exTaskNotFound, 30, true},
        {exDestNotAvailable, 2, false},
        {exSourceNotFound, 4, false},
        {exSourceNotFound, 27, true},
        {exInvalidTask, 8, false},
        {exRunErrors, 16, false},
        {exRunErrors, 15, true},
        // A cancelled run always allows the action, whatever the mask says.
        {exCancelled, 31, true},
        {exRunErrors, 0, true},
    };
    for (const TRow& row : rows) {
        SetExitCode(row.Status, 1);
        FProgram->Cmd.NoActionOnError = row.Mask;
        EXPECT_EQ(FProgram->ErrorMaskAllowsAction(), row.Allowed)
            << "status " << row.Status << " mask " << row.Mask;
    }
}

TEST_F(StartDispatcher, RunResultBecomesTheEndAction)
{
    // A run result with the permission, request and mask that decide about it, and the end action
    // expected afterwards. Login lists what must have been asked of the system at once.
    struct TRow
    {
        int Result;
        bool AllowAction, IdleOffRequested;
        int Status, Mask;
        TDownMode Mode;
        TSuspendMode Suspend;
        bool DownTask;
        QStringList Login;
    };
    const TRow rows[] = {
        {brShutdown, true, false, exOK, 0, dmShutdown, smNone, true, {}},
        // An idle off of the command line stays an idle off.
        {brShutdown, true, true, exOK, 0, dmIdleOff, smNone, true, {}},
        {brLogOff, true, true, exOK, 0, dmLogOff, smNone, true, {}},
        // Standby and hibernation happen at once; the pending end action stays as it was.
        {brStandby, true, false, exOK, 0, dmNone, smStandby, true, {u"Sleep(suspend)"_s}},
        {brHibernate, true, false, exOK, 0, dmNone, smHibernate, true, {u"Sleep(hibernate)"_s}},
        {brShutdown, false, false, exOK, 0, dmNone, smNone, false, {}},
        {brShutdown, true, false, exDestNotAvailable, 2, dmNone, smNone, false, {}},
        {brShutdown, true, false, exCancelled, 31, dmShutdown, smNone, true, {}},
        {brOK, true, false, exOK, 0, dmNone, smNone, false, {}},
        {brError, true, false, exOK, 0, dmNone, smNone, false, {}},
    };
    for (const TRow& row : rows) {
        TEndActions& end = FProgram->EndActions;
        // Each row starts from a different pending action, restart plus hibernation, so an
        // expected dmNone or smNone proves that the field was written and did not just happen to
        // be empty.
        end.LogOffMode = dmRestart;
        end.SuspendMode = smHibernate;
        end.DownTask = true;
        FLogin.Calls.clear();
        FProgram->Cmd.AllowAction = row.AllowAction;
        FProgram->RequestedIdleOff = row.IdleOffRequested;
        FProgram->Cmd.NoActionOnError = row.Mask;
        SetExitCode(row.Status, 1);
        // Permission and mask both have to agree. With exDestNotAvailable and mask 2 a requested
        // shutdown is dropped and DownTask cleared, while exCancelled passes even mask 31. A plain
        // brOK or brError also clears what was pending.
        FProgram->ApplyRunResultAction(row.Result);
        const std::string name
            = "result " + std::to_string(row.Result) + " status " + std::to_string(row.Status);
        EXPECT_EQ(end.LogOffMode, row.Mode) << name;
        EXPECT_EQ(end.SuspendMode, row.Suspend) << name;
        EXPECT_EQ(end.DownTask, row.DownTask) << name;
        EXPECT_EQ(FLogin.Calls, row.Login) << name;
    }
}

// --- what goes to a child

TEST_F(StartDispatcher, ChildSwitchesCarryModeSpeedAndCaller)
{
    // The switches are compared as a list, so their order counts too: prompt, speed, caller. Mode
    // iaNone, normal priority and the callers 0 and 6 contribute no switch, which makes the list
    // empty when they come together.
    struct TRow
    {
        TInteraction Mode;
        QThread::Priority Priority;
        int Caller;
        QStringList Switches;
    };
    const TRow rows[] = {
        {iaNone, QThread::NormalPriority, 0, {}},
        {iaPrompt,
         QThread::HighPriority,
         1,
         {u"/prompt:wait"_s, u"/speed:fast"_s, u"/startapp:scheduler"_s}},
        {iaDelay,
         QThread::LowestPriority,
         2,
         {u"/prompt:delay"_s, u"/speed:slow"_s, u"/startapp:qvmailsaver"_s}},
        {iaQuiet,
         QThread::HighestPriority,
         3,
         {u"/prompt:quiet"_s, u"/speed:slow"_s, u"/startapp:qvlauncher"_s}},
        {iaErrorPrompt,
         QThread::NormalPriority,
         4,
         {u"/prompt:error"_s, u"/startapp:qvscheduler"_s}},
        {iaQuietError,
         QThread::LowPriority,
         5,
         {u"/prompt:silent"_s, u"/speed:slow"_s, u"/startapp:qvmon"_s}},
        {iaNone, QThread::NormalPriority, 6, {}},
    };
    for (const TRow& row : rows) {
        FProgram->Cmd.InterActiveMode = row.Mode;
        FProgram->Cmd.BuThPr = row.Priority;
        CallerIndex = row.Caller;
        EXPECT_EQ(FProgram->ChildSwitches(), row.Switches)
            << "mode " << row.Mode << " caller " << row.Caller;
    }
}

TEST_F(StartDispatcher, ParallelChildrenGetSeparateArgumentsWithoutThePassword)
{
    MakeTask(u"a b.buj"_s);
    MakeTask(u"c.buj"_s);
    // Four names lead to two files: "a b" and "c" gain the extension, "c" is the same task as
    // "c.buj", and "missing" has no file. User, password and end action belong to this process and
    // must not reach the children, which get /noaction instead.
    Parse({u"/force"_s, u"a b"_s, u"c.buj"_s, u"missing"_s, u"c"_s, u"/parallel"_s,
           u"/user:bob:secret"_s, u"/prompt:quiet"_s, u"/speed:slow"_s, u"/startapp:qvlauncher"_s,
           u"/logdir:"_s + FDir.path() + u"/log dir"_s, u"/end:shutdown"_s});

    FProgram->tmStartTimer();

    ASSERT_EQ(FRunnersMade, 1);
    // The children are further instances of this same program.
    EXPECT_EQ(FChildProgram, PrgFileName());
    // The log folder contains a blank but stays one element without added quotes, since the
    // arguments are passed as a list and not as a joined line.
    EXPECT_EQ(FChildArgs,
              (QStringList {u"/force"_s, u"/noaction"_s, u"/ini:"_s + IniName, u"/hide"_s,
                            u"/prompt:quiet"_s, u"/speed:slow"_s, u"/startapp:qvlauncher"_s,
                            u"/logdir:"_s + FDir.path() + u"/log dir"_s}));
    for (const QString& arg : FChildArgs)
        EXPECT_FALSE(arg.contains(u"secret"_s)) << Str(arg);
    // Each task once, only those that exist.
    EXPECT_EQ(FProgram->ParallelTaskFiles(), (QStringList {Task(u"a b.buj"_s), Task(u"c.buj"_s)}));
    // The end action follows the children whatever they gave; no run in this process.
    EXPECT_TRUE(FProgram->EndActions.DownTask);
    // The shutdown stays pending although the recorder made no runner at all, so it cannot depend
    // on a result from the children.
    EXPECT_EQ(FProgram->EndActions.LogOffMode, dmShutdown);
    EXPECT_FALSE(HasCall(FServices.Calls, u"tray |"_s));
    EXPECT_TRUE(FJobs.Calls.empty());
    EXPECT_TRUE(FView.Closed);
    EXPECT_FALSE(FProgram->tmStart.isActive());
}

TEST_F(StartDispatcher, ParallelChildrenRunWithTheirArgumentsWhole)
{
    MakeTask(u"a b.buj"_s);
    MakeTask(u"c \"q\".buj"_s);
    // Each child writes its arguments, one a line, into a file of its own.
    const QString child = FDir.path() + u"/child.sh"_s;
    // The script names its file after its own process number, so children running at the same time
    // do not overwrite each other's output.
    const QString out = FDir.path() + u"/out"_s;
    QDir().mkpath(out);
    test::WriteFile(child,
                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + QFile::encodeName(out) + "/$$\"\n",
                    mode_t(0755));
    // The program name is replaced by the script and the arguments go through unchanged, so what
    // the script writes is what a real child would receive.
    FProgram->MakeRunTasks = [child](const QString&, const QStringList& args) {
        return std::make_unique<TRunTasks>(child, args, true);
    };
    // The program's own wait, so that the runner's reports reach the main thread.
    FProgram->WaitKeepingMessages = nullptr;
    Parse({u"/force"_s, u"a b"_s, u"c \"q\""_s, u"/parallel"_s, u"/user:bob:secret"_s});

    FProgram->tmStartTimer();

    // The files can be read right after the tick because the tick does not return until the runner
    // has finished, as the check of Finished below confirms.
    QStringList children;
    for (const QString& name : QDir(out).entryList(QDir::Files))
        children << QString::fromUtf8(test::ReadAll(out + u'/' + name));
    // The files are listed by process number, which says nothing about the task order, so the
    // contents are sorted before comparing.
    children.sort();
    // No /prompt was given, so the children get the mode of an unattended start, "/prompt:delay".
    // Then follow a running number from 1 and the full task path as the last argument.
    const QString head = u"/force\n/noaction\n/ini:"_s + IniName + u"\n/hide\n/prompt:delay\n"_s;
    EXPECT_EQ(children,
              (QStringList {head + u"/xinst:1\n"_s + Task(u"a b.buj\n"_s),
                            head + u"/xinst:2\n"_s + Task(u"c \"q\".buj\n"_s)}));
    EXPECT_TRUE(FProgram->RunTasks && FProgram->RunTasks->Finished());
    EXPECT_TRUE(FView.Closed);
}

// With a single task /parallel has nothing to spread: no runner is made, and the tray text shows
// that the task ran here.
TEST_F(StartDispatcher, OneTaskWithParallelRunsInThisProcess)
{
    MakeTask(u"a.buj"_s);
    Parse({u"/force"_s, u"a"_s, u"/parallel"_s});
    FProgram->tmStartTimer();
    EXPECT_EQ(FRunnersMade, 0);
    EXPECT_TRUE(HasCall(FServices.Calls, u"tray |"_s + ProgramTitleText(3) + u"\nBackup task: "_s));
    EXPECT_TRUE(FView.Closed);
}

// --- the backup request

TEST_F(StartDispatcher, BackupRequestKeepsOrAppliesTheEndAction)
{
    // A command line, the scripted outcome of its run, and the state expected afterwards. Tasks is
    // "#" when the slots are meant rather than a named task.
    struct TRow
    {
        QStringList Args;
        test::TScriptedRun Run;
        QString Tasks;
        bool AllowAction, DownTask;
        TDownMode Mode;
    };
    const test::TScriptedRun ok;
    const test::TScriptedRun shutdown {brShutdown};
    const test::TScriptedRun shutdownAfterErrors {brShutdown, bsOK, exRunErrors};
    // AllowAction tells the two kinds apart. For restart and hybrid it is false, and the action is
    // pending whatever the run returns. For shutdown and idle off it is true, and the run's result
    // decides: status exRunErrors has bit 16, so /erractions:16 blocks the shutdown while 15 lets
    // it through.
    const TRow rows[] = {
        // The slots "#" of "/force" alone keep the end action of the command line.
        {{u"/force"_s}, ok, u"#"_s, false, false, dmNone},
        {{u"/force"_s, u"/end:logoff"_s}, ok, u"#"_s, false, true, dmLogOff},
        // An end action alone is a backup request for the slots.
        {{u"/end:poweroff"_s}, ok, u"#"_s, false, true, dmPowerOff},
        // A restart or a hybrid shutdown follows any result.
        {{u"/force"_s, u"Daily"_s, u"/end:restart"_s}, ok, u"Daily"_s, false, true, dmRestart},
        {{u"/force"_s, u"Daily"_s, u"/end:hybrid"_s}, shutdown, u"Daily"_s, false, true, dmHybrid},
        // A shutdown only when the result asks for it and the error mask allows.
        {{u"/force"_s, u"Daily"_s, u"/end:shutdown"_s}, ok, u"Daily"_s, true, false, dmNone},
        {{u"/force"_s, u"Daily"_s, u"/end:shutdown"_s},
         shutdown,
         u"Daily"_s,
         true,
         true,
         dmShutdown},
        {{u"/force"_s, u"Daily"_s, u"/end:shutdown"_s, u"/erractions:16"_s},
         shutdownAfterErrors,
         u"Daily"_s,
         true,
         false,
         dmNone},
        {{u"/force"_s, u"Daily"_s, u"/end:shutdown"_s, u"/erractions:15"_s},
         shutdownAfterErrors,
         u"Daily"_s,
         true,
         true,
         dmShutdown},
        {{u"/force"_s, u"Daily"_s, u"/end:idleoff"_s}, shutdown, u"Daily"_s, true, true, dmIdleOff},
    };
    for (const TRow& row : rows) {
        Fresh();
        // Set for each row, though the rows with "#" do not run this task; those are judged by the
        // end action alone.
        FJobs.Script[Task(u"Daily.buj"_s)] = {row.Run};
        Parse(row.Args);
        FProgram->tmStartTimer();
        const std::string name
            = Str(row.Args.join(u' ')) + " result " + std::to_string(row.Run.Result);
        EXPECT_EQ(FProgram->Cmd.CmdTasks, row.Tasks) << name;
        EXPECT_EQ(FProgram->Cmd.AllowAction, row.AllowAction) << name;
        EXPECT_EQ(FProgram->EndActions.DownTask, row.DownTask) << name;
        EXPECT_EQ(FProgram->EndActions.LogOffMode, row.Mode) << name;
        // No row names a prompt mode, so a batch request has to fall back to iaDelay.
        EXPECT_EQ(FProgram->Cmd.InterActiveMode, iaDelay) << name;
        if (row.Tasks == u"Daily"_s) {
            // An assertion that stops the test, since the next check reads the first call.
            ASSERT_EQ(FJobs.Calls.size(), 1u) << name;
            // A list run may offer the end actions only when they are allowed.
            EXPECT_EQ(FJobs.Calls[0].Nr, row.AllowAction ? -1 : 0) << name;
        }
        EXPECT_TRUE(FView.Closed) << name;
        // Each request has to leave the timer stopped and the running flag cleared, whichever way
        // it went.
        EXPECT_FALSE(FProgram->tmStart.isActive()) << name;
        EXPECT_FALSE(FProgram->BackupIsRunning) << name;
    }
}

// An entry needs both a registered event source and a sign that nobody is watching: a quiet or
// silent mode, or a caller that gave its name. Batch runs are logged as 10 with their tasks, the
// start at logon as 11.
TEST_F(StartDispatcher, BatchAndLogonStartsAreLoggedForUnattendedRuns)
{
    struct TRow
    {
        QStringList Args;
        bool Registered;
        QString Entry;
    };
    const TRow rows[] = {
        {{u"/force"_s, u"Daily"_s, u"/quiet"_s},
         true,
         u"Quillon: information [10] Tasks started: Daily\n"_s},
        {{u"/verify"_s, u"v.vfj"_s, u"/prompt:silent"_s},
         true,
         u"Quillon: information [10] Tasks started: v.vfj\n"_s},
        // A caller that named itself.
        {{u"/force"_s, u"Daily"_s, u"/sched"_s},
         true,
         u"Quillon: information [10] Tasks started: Daily\n"_s},
        // Someone may be watching the run.
        {{u"/force"_s, u"Daily"_s}, true, QString()},
        {{u"/force"_s, u"Daily"_s, u"/quiet"_s}, false, QString()},
        {{u"/auto"_s}, true, u"Quillon: information [11] Automatic backups started at logon\n"_s},
    };
    for (const TRow& row : rows) {
        Fresh();
        test::TEventLogSink sink;
        // Fresh does not touch this flag, so each row has to set it itself.
        EventSourceRegistered = row.Registered;
        Parse(row.Args);
        FProgram->tmStartTimer();
        // The first tick of /auto just sets the delay; the entry comes with the second.
        if (row.Args.contains(u"/auto"_s))
            FProgram->tmStartTimer();
        EXPECT_EQ(Str(sink.Entries()), Str(row.Entry)) << Str(row.Args.join(u' '));
    }
}

TEST_F(StartDispatcher, LockdownLocksTheScreenAndShutsDownAfterTheSlots)
{
    Parse({u"/force"_s, u"/end:lockdown"_s});
    FProgram->tmStartTimer();
    // The screen of the process's own session is locked, and nothing else is asked of the login
    // service during the tick. The shutdown is left pending in EndActions.
    EXPECT_EQ(FLogin.Calls, QStringList {u"LockSession(7)"_s});
    EXPECT_TRUE(FProgram->EndActions.DownTask);
    EXPECT_EQ(FProgram->EndActions.LogOffMode, dmShutdown);
}

TEST_F(StartDispatcher, DelayCountsDownWhileTheEventLoopGoesOn)
{
    Parse({u"/force"_s, u"Daily"_s, u"/delay:3"_s});
    // The whole countdown happens within this one tick. Each wait is recorded with the delay still
    // left, so /delay:3 gives 3, 2 and 1, and StartDelay ends at 0.
    FProgram->tmStartTimer();
    EXPECT_EQ(FProgram->Cmd.StartDelay, 0);
    QStringList waits;
    for (const QString& c : FServices.Calls)
        if (c.startsWith(u"wait"_s) || c.startsWith(u"tray"_s))
            waits << c.section(u'|', 0, 0);
    // The countdown, then the run.
    EXPECT_EQ(waits,
              (QStringList {u"wait 1000 delay 3"_s, u"wait 1000 delay 2"_s, u"wait 1000 delay 1"_s,
                            u"tray "_s}));
}

TEST_F(StartDispatcher, TaskHandedOverDuringTheDelayIsServed)
{
    // The program's own wait: the hand-over arrives through the event loop while it counts.
    FProgram->WaitKeepingMessages = nullptr;
    Parse({u"/force"_s, u"Daily"_s, u"/delay:1"_s});
    // With an interval of 0 the timer fires as soon as an event loop runs, which happens inside
    // the wait of the tick below. Passing the program as context drops the call if the program is
    // gone by then.
    QTimer::singleShot(0, FProgram.get(), [this] { FProgram->OpenTaskName = Task(u"x.buj"_s); });
    FProgram->tmStartTimer();
    EXPECT_EQ(FProgram->OpenTaskName, Task(u"x.buj"_s));
    EXPECT_EQ(FProgram->Cmd.StartDelay, 0);
    // The task handed over is opened and the program stays.
    EXPECT_FALSE(FView.Closed);
}

// An end action changes what /auto does on its second tick: the slots run as a backup request,
// with CmdTasks "#", instead of the check for pending backups and its tray text.
TEST_F(StartDispatcher, SlotsWithEndActionAtAutomaticStartGoTheBackupWay)
{
    ProgramSettings.StartSettings.StartupDelay = 10;
    Parse({u"/auto"_s, u"/end:shutdown"_s});
    FProgram->tmStart.setInterval(3000);
    FView.Splash = true;

    FProgram->tmStartTimer();
    // The first tick turns the start-up delay of 10 seconds into an interval of 10000 ms and hides
    // the splash window. It must not call any service yet.
    EXPECT_EQ(FProgram->tmStart.interval(), 10000);
    EXPECT_TRUE(FProgram->tmStart.isActive());
    EXPECT_FALSE(FView.Splash);
    EXPECT_TRUE(FServices.Calls.isEmpty());

    FProgram->tmStartTimer();
    EXPECT_EQ(FProgram->Cmd.CmdTasks, u"#"_s);
    EXPECT_FALSE(HasCall(FServices.Calls, u"tray |"_s + ProgramTitleText(3) + u"|is checking"_s));
    EXPECT_TRUE(FProgram->EndActions.DownTask);
    EXPECT_EQ(FProgram->EndActions.LogOffMode, dmShutdown);
    EXPECT_TRUE(FView.Closed);
}

TEST_F(StartDispatcher, AutomaticStartPerformedWhateverTheStartDelay)
{
    for (int delay : {0, 3, 10}) {
        Fresh();
        // Fresh restores ProgramSettings, so the delay has to be set after it. The value 0 is
        // included because the interval then becomes 0 and the second tick must still act.
        ProgramSettings.StartSettings.StartupDelay = delay;
        Parse({u"/auto"_s});
        FProgram->tmStart.setInterval(3000);
        FProgram->tmStartTimer();
        EXPECT_EQ(FProgram->tmStart.interval(), delay * 1000);
        FProgram->tmStartTimer();
        // The logon pass rebuilds the menu of the slots; that is the runner's business.
        FServices.Calls.removeAll(u"task menu"_s);
        // The complete order of an automatic start with nothing due: notice in the tray, a short
        // wait, the closing balloon, the update check, and a last wait before the window closes.
        EXPECT_EQ(FServices.Calls,
                  (QStringList {u"tray |"_s + ProgramTitleText(3)
                                    + u"|is checking for pending backups!"_s,
                                u"wait 2000 delay 0"_s,
                                u"balloon is closed because there are no more pending backups "
                                u"this day!"_s,
                                u"update check"_s, u"wait 5000 delay 0"_s}))
            << "delay " << delay;
        EXPECT_TRUE(FView.Closed) << "delay " << delay;
        EXPECT_TRUE(FProgram->AppMinimized);
        // Acted on once: a later tick only stops the timer.
        FServices.Calls.clear();
        // The timer is started by hand to imitate a late tick. /auto is still in the command line,
        // so the program must remember that it has been dealt with.
        FProgram->tmStart.start();
        FProgram->tmStartTimer();
        EXPECT_TRUE(FServices.Calls.isEmpty());
        EXPECT_FALSE(FProgram->tmStart.isActive());
    }
}

// With /stay the balloon announces that the program remains, the window is not closed, and the
// running flag is cleared so that later scheduled runs are not held up.
TEST_F(StartDispatcher, AutomaticStartThatStaysKeepsTheProgram)
{
    Parse({u"/auto"_s, u"/stay"_s});
    FProgram->tmStartTimer();
    FProgram->tmStartTimer();
    EXPECT_TRUE(
        FServices.Calls.contains(u"balloon will remain active to perform scheduled backups!"_s));
    EXPECT_FALSE(FView.Closed);
    EXPECT_FALSE(FProgram->BackupIsRunning);
}

TEST_F(StartDispatcher, AutomaticStartReportsTheLastFailedSlot)
{
    ProgramSettings.StartSettings.FailNotification = true;
    // One number carries both parts of the message: 305 is reported as slot 3 with the text of
    // exCancelled. It is set back to 0 once shown, so the same failure is not reported twice.
    FProgram->LastError = 305;
    StartAutomatically();
    ASSERT_EQ(FPrompts.Messages.size(), 1u);
    EXPECT_EQ(Str(FPrompts.Messages[0].Msg),
              Str(ProgramTitleText(4)
                  + u"|There were errors during backup on last logoff/shutdown:\n"_s
                  + u"Automatic backup 3: "_s + ExitCodeText(exCancelled)));
    EXPECT_EQ(FProgram->LastError, 0);
}

TEST_F(StartDispatcher, InterruptedBackupIsOfferedOrLeftToItsSlot)
{
    const QString lockFile = SettingsDir + u"/Qarvon.lock"_s;
    const QString task = Task(u"Weekly.buj"_s);
    // The lock file holds the path of the interrupted task as UTF-16 with the low byte first.
    const QByteArray text = QStringEncoder(QStringConverter::Utf16LE).encode(task);

    // Not in an active slot: the catch-up question.
    test::WriteFile(lockFile, text);
    StartAutomatically();
    ASSERT_EQ(FPrompts.Messages.size(), 1u);
    EXPECT_EQ(FPrompts.Messages[0].Type, mdtConfirm);
    EXPECT_TRUE(FPrompts.Messages[0].Msg.startsWith(
        ProgramTitleText(4)
        + u"|Due to a system error, the following backup could not be completed:\n"_s + task
        + u"\r\nStart time: "_s))
        << Str(FPrompts.Messages[0].Msg);
    // The file is gone after the question, so the second half of the test has to write it again.
    EXPECT_FALSE(QFileInfo::exists(lockFile));

    // In an active slot: a note, and the slot catches up by itself.
    Fresh();
    ProgramSettings.StartSettings.FailNotification = true;
    // Index 1 in the list is slot 2 in the message, as slots are numbered from 1 for the user. The
    // mode asLogon makes the slot active, which turns the question into a mere note.
    TAutoTask& slot = *FProgram->AutoTasks[1];
    slot.TaskPath = task;
    slot.TaskName = u"Weekly"_s;
    slot.BuProcess = asLogon;
    test::WriteFile(lockFile, text);
    StartAutomatically();
    ASSERT_EQ(FPrompts.Messages.size(), 1u);
    EXPECT_EQ(Str(FPrompts.Messages[0].Msg),
              Str(ProgramTitleText(4)
                  + u"|Due to a system error, the following backup could not be completed:\n"_s
                  + u"Automatic backup 2: "_s + task));
}

// --- restore, verify, cleanup and the log

TEST_F(StartDispatcher, RestoreRequestKeepsTheIconOnlyWhenWaiting)
{
    // The same restore request with and without a prompt that waits for the user; the icon may be
    // removed only in the second case.
    struct TRow
    {
        QStringList Args;
        int Mode;
        bool IconRemoved;
    };
    const TRow rows[] = {
        {{u"/restore"_s, u"r.rsj"_s, u"/prompt:wait"_s}, iaPrompt, false},
        {{u"/restore"_s, u"r.rsj"_s}, iaDelay, true},
    };
    for (const TRow& row : rows) {
        Fresh();
        // Set after Fresh, which replaces the services. The restore run returns this value, so a
        // pending log-off proves that tool results also go through the end action handling.
        FServices.ToolResult = brLogOff;
        Parse(row.Args);
        FProgram->tmStartTimer();
        const std::string name = Str(row.Args.join(u' '));
        EXPECT_TRUE(HasCall(FServices.Calls,
                            u"tray RIC|"_s + ProgramTitleText(3) + u"\nRestore task: \n- r.rsj|"_s))
            << name;
        // The recorded call consists of the page, the task, the number 0 and the interaction mode,
        // so a wrong page or mode would show here.
        EXPECT_TRUE(
            FServices.Calls.contains(u"tool %1 r.rsj 0 %2"_s.arg(int(mpRestore)).arg(row.Mode)))
            << name;
        EXPECT_EQ(FServices.Calls.contains(u"tray removed"_s), row.IconRemoved) << name;
        // The runner's result becomes the end action.
        EXPECT_EQ(FProgram->EndActions.LogOffMode, dmLogOff) << name;
        EXPECT_TRUE(FView.Closed) << name;
    }
}

// The name given gets the log folder in front and ".log" behind it. The splash window stays as it
// was, unlike at an automatic start, and the program closes after showing the log.
TEST_F(StartDispatcher, ShowLogOpensTheNamedLogInTheLogFolder)
{
    FView.Splash = true;
    Parse({u"/showlog"_s, u"today"_s});
    FProgram->tmStartTimer();
    EXPECT_EQ(FServices.Calls, QStringList {u"log "_s + GetLogDir() + u"today.log 1"_s});
    EXPECT_TRUE(FView.Splash);
    EXPECT_TRUE(FView.Closed);
}

// --- the interactive start

TEST_F(StartDispatcher, StartDialogAnswerDecides)
{
    // The four answers lead to different ends: 1 runs the task and closes, 6 opens the editor and
    // then the main window, 7 goes to the main window with the task selected, and 2 closes without
    // doing anything.
    struct TRow
    {
        int Answer;
        QStringList Services;
        QStringList View;
    };
    const QString task = Task(u"Daily.buj"_s);
    const QString dialog = u"start dialog "_s + ProgramTitleText(3) + u'|' + task;
    const QString tray = u"tray |"_s + ProgramTitleText(3) + u'|';
    const TRow rows[] = {
        {1,
         {tray, u"tray |"_s + ProgramTitleText(3) + u"\nBackup task: \n- Daily|"_s},
         {dialog, u"close"_s}},
        {6, {tray, u"update check"_s, u"edit "_s + task}, {dialog, u"show 0"_s}},
        {7, {tray, u"update check"_s}, {dialog, u"show 0"_s}},
        {2, {tray}, {dialog, u"close"_s}},
    };
    for (const TRow& row : rows) {
        Fresh();
        MakeTask(u"Daily.buj"_s);
        FView.StartDialogAnswer = row.Answer;
        Parse({u"Daily"_s});
        FProgram->tmStartTimer();
        EXPECT_EQ(FServices.Calls, row.Services) << "answer " << row.Answer;
        EXPECT_EQ(FView.Calls, row.View) << "answer " << row.Answer;
        // Just answer 7 leaves the task selected; with 6 it is handed to the editor instead.
        EXPECT_EQ(FProgram->CurrentTask, row.Answer == 7 ? task : QString());
        EXPECT_FALSE(FProgram->BackupIsRunning);
    }
}

// RunHere stands for a choice already made, so the start dialog is skipped and closing is the
// single call on the view. The mode becomes iaPrompt, as for a run confirmed in the dialog.
TEST_F(StartDispatcher, SecondInstanceThatChoseStartRunsWithoutDialog)
{
    FProgram->RunHere = true;
    Parse({u"Daily"_s});
    FProgram->tmStartTimer();
    EXPECT_EQ(FView.Calls, QStringList {u"close"_s});
    EXPECT_TRUE(HasCall(FServices.Calls, u"tray |"_s + ProgramTitleText(3) + u"\nBackup task: "_s));
    EXPECT_EQ(FProgram->Cmd.InterActiveMode, iaPrompt);
}

TEST_F(StartDispatcher, InteractiveRunTakesTheEndActionOfItsResult)
{
    // Unlike a batch request, the command line here asks for no end action, so the run's result
    // alone decides.
    struct TRow
    {
        TBuResult Result;
        bool DownTask;
        TDownMode Mode;
        QStringList Login;
    };
    // Shutdown and log-off become pending. Standby and hibernation are carried out at once and
    // leave DownTask false, so the restart left in LogOffMode is not performed.
    const TRow rows[] = {
        {brOK, false, dmRestart, {}},
        {brShutdown, true, dmShutdown, {}},
        {brLogOff, true, dmLogOff, {}},
        {brStandby, false, dmRestart, {u"Sleep(suspend)"_s}},
        {brHibernate, false, dmRestart, {u"Sleep(hibernate)"_s}},
        {brError, false, dmRestart, {}},
    };
    for (const TRow& row : rows) {
        Fresh();
        MakeTask(u"Daily.buj"_s);
        FJobs.Script[Task(u"Daily.buj"_s)] = {{row.Result}};
        FView.StartDialogAnswer = 1;
        Parse({u"Daily"_s});
        // A mode left over is performed only when the run asks for an end action.
        FProgram->EndActions.LogOffMode = dmRestart;
        FProgram->tmStartTimer();
        const std::string name = "result " + std::to_string(row.Result);
        ASSERT_EQ(FJobs.Calls.size(), 1u) << name;
        EXPECT_EQ(FJobs.Calls[0].InterAct, iaPrompt) << name;
        EXPECT_EQ(FProgram->EndActions.DownTask, row.DownTask) << name;
        EXPECT_EQ(FProgram->EndActions.LogOffMode, row.Mode) << name;
        EXPECT_EQ(FLogin.Calls, row.Login) << name;
        EXPECT_TRUE(FView.Closed) << name;
        EXPECT_FALSE(FProgram->tmStart.isActive()) << name;
    }
}

TEST_F(StartDispatcher, ToolTaskOpensItsPageOrCloses)
{
    for (int answer : {1, 2, 3, 4}) {
        Fresh();
        FServices.OpenToolAnswer = answer;
        Parse({u"v.vfj"_s});
        FProgram->tmStartTimer();
        EXPECT_TRUE(FServices.Calls.contains(u"open tool "_s + Task(u"v.vfj"_s)));
        // Answers 1 to 3 select consecutive pages starting at mpRestore, so 3 means mpRestore + 2.
        // Answer 4 closes the program.
        const QString last
            = answer == 4 ? u"close"_s : u"show %1"_s.arg(int(mpRestore) + answer - 1);
        EXPECT_EQ(FView.Calls.value(FView.Calls.size() - 1), last) << "answer " << answer;
    }
}

// Without a task name the editor gets an empty path. The file it returns becomes the current task,
// and the program closes without showing its main window.
TEST_F(StartDispatcher, EditAloneEndsAfterTheEditor)
{
    FServices.EditResult = Task(u"New.buj"_s);
    Parse({u"/edit"_s});
    FProgram->tmStartTimer();
    EXPECT_TRUE(FServices.Calls.contains(u"edit "_s));
    EXPECT_EQ(FProgram->CurrentTask, Task(u"New.buj"_s));
    EXPECT_EQ(FView.Calls, QStringList {u"close"_s});
}

// --- ticks that are no request

TEST_F(StartDispatcher, AnimationTickOnlyMovesTheIcon)
{
    // A request is waiting in the command line, but a tick that moves the icon must not serve it:
    // the window stays open and the single call is the tray update.
    Parse({u"/force"_s});
    FProgram->tmStart.setInterval(200);
    FProgram->TbIconID = u'R';
    // The counter wraps from 5 to 0, which is the digit at the end of the icon name "RM0".
    FProgram->TbIconCnt = 5;
    FProgram->ProgressInfo = u" - Restore\nDaily - 42%"_s;
    FProgram->tmStartTimer();
    EXPECT_EQ(FServices.Calls,
              QStringList {u"tray RM0|"_s + ProgramTitleText(3) + u" - Restore\nDaily - 42%|"_s});
    EXPECT_EQ(FProgram->TbIconCnt, 0);
    EXPECT_FALSE(FView.Closed);
}

TEST_F(StartDispatcher, TaskHintNamesSlotsOrTasks)
{
    // After "#" the first number alone is named, so "#12,4" gives slot 12, while an empty number
    // or 0 means all slots. Other text is a list in which quotes protect a comma: "a,b",c gives
    // two entries.
    const QString head = ProgramTitleText(3) + u"\nBackup task: "_s;
    EXPECT_EQ(FProgram->MakeTaskHint(u"Backup task"_s, QString()), head);
    EXPECT_EQ(FProgram->MakeTaskHint(u"Backup task"_s, u"#3"_s),
              head + u"\n- Automatic backup 3: "_s);
    EXPECT_EQ(FProgram->MakeTaskHint(u"Backup task"_s, u"#12,4"_s),
              head + u"\n- Automatic backup 12: "_s);
    EXPECT_EQ(FProgram->MakeTaskHint(u"Backup task"_s, u"#"_s),
              head + u"\n- Automatic backups all"_s);
    EXPECT_EQ(FProgram->MakeTaskHint(u"Backup task"_s, u"#0"_s),
              head + u"\n- Automatic backups all"_s);
    EXPECT_EQ(FProgram->MakeTaskHint(u"Backup task"_s, u"\"a,b\",c"_s), head + u"\n- a,b\n- c"_s);
    const QString path = u"/home/user/Documents/Qarvon/"_s + QString(40, u'x');
    // Eight paths of 68 characters make 544 and cannot fit. The text must end after a complete
    // path, followed once by " ff.", whose 4 characters come on top of the limit of 244.
    const QString hint = FProgram->MakeTaskHint(u"Backup task"_s, QStringList(8, path).join(u','));
    EXPECT_TRUE(hint.endsWith(path + u" ff."_s)) << Str(hint);
    EXPECT_LE(hint.length(), 244 + 4);
    EXPECT_EQ(hint.count(u" ff."_s), 1);
}

// --- the schedule timer

TEST_F(StartDispatcher, ScheduleTimerRunsDueSlotsAndMovesTheirTime)
{
    // WeekDay also carries the MissedOff flag above the seven day bits; the loop below takes the
    // two apart.
    struct TRow
    {
        TDateTime NextTime;
        quint32 WeekDay;
        bool Runs;
        TDateTime NewNextTime;
    };
    const QDate yesterday = TestToday.addDays(-1);
    // Beside the weekdays of a row: the slot does not catch up missed runs.
    constexpr quint32 MissedOff = 0x100;
    // The clock stands at 10:00. A slot last due yesterday at 18:00 moves to 18:00 today without
    // running, while one from yesterday at 8:00 has passed today's time as well and runs. The new
    // time is the next permitted weekday after today, seven days on when Wednesday is the single
    // one.
    const TRow rows[] = {
        // Its time of day is still ahead today: it only moves to today.
        {At(yesterday, 18), 127, false, At(TestToday, 18)},
        // Its time has passed today: it runs and moves to tomorrow.
        {At(yesterday, 8), 127, true, At(TestToday.addDays(1), 8)},
        // The same without run-if-missed: only the time moves.
        {At(yesterday, 8), 127 | MissedOff, false, At(TestToday.addDays(1), 8)},
        {At(TestToday, 9, 30), 127, true, At(TestToday.addDays(1), 9, 30)},
        // Only on Wednesdays: the next one is a week later.
        {At(TestToday, 9), Wednesday, true, At(TestToday.addDays(7), 9)},
        // Not due yet.
        {At(TestToday, 11), 127, false, At(TestToday, 11)},
    };
    for (const TRow& row : rows) {
        Fresh();
        FProgram->WaitActive = true;
        TAutoTask& slot = *FProgram->AutoTasks[2];
        slot.TaskPath = Task(u"Daily.buj"_s);
        slot.TaskName = u"Daily"_s;
        slot.BuProcess = asDailyAt;
        slot.AutoEnd = iaQuiet;
        slot.WeekDay = row.WeekDay & 127;
        slot.RunIfMissed = (row.WeekDay & MissedOff) == 0;
        slot.NextTime = row.NextTime;
        // The first result asks for a repetition, so a due slot is expected to make two calls and
        // not one.
        FJobs.Script[slot.TaskPath] = {{brRepeat}, {brOK}};
        FProgram->tmScheduleTimer();
        const std::string name = Str(QDateTimeFromDateTime(row.NextTime).toString());
        EXPECT_EQ(FJobs.Calls.size(), row.Runs ? 2u : 0u) << name;
        if (row.Runs) {
            // Slot index 2 is passed to the job as number 3.
            EXPECT_EQ(FJobs.Calls[0].Nr, 3) << name;
            EXPECT_EQ(FJobs.Calls[0].InterAct, iaQuiet) << name;
        }
        // Times are floating-point numbers and the new one is calculated, so a tiny difference is
        // allowed.
        EXPECT_NEAR(slot.NextTime, row.NewNextTime, 1e-6) << name;
        EXPECT_TRUE(FProgram->tmSchedule.isActive()) << name;
        EXPECT_FALSE(FProgram->TaskActive) << name;
        // The slot's own mode, iaQuiet, applies during its run and must not remain in the command
        // line afterwards.
        EXPECT_EQ(FProgram->Cmd.InterActiveMode, iaNone) << name;
    }
}

// The slot is due since 8:00, so WaitActive being unset is what holds it back. The timer is not
// started again either.
TEST_F(StartDispatcher, ScheduleTimerWaitsForWaitActive)
{
    TAutoTask& slot = *FProgram->AutoTasks[0];
    slot.TaskPath = Task(u"Daily.buj"_s);
    slot.BuProcess = asDailyAt;
    slot.NextTime = At(TestToday, 8);
    FProgram->tmScheduleTimer();
    EXPECT_TRUE(FJobs.Calls.empty());
    EXPECT_FALSE(FProgram->tmSchedule.isActive());
}

// The resume timer works once: its handler stops it, starts the schedule timer and asks for an
// update check.
TEST_F(StartDispatcher, ResumeTimerRestartsTheSchedule)
{
    FProgram->tmResume.start(1000);
    FProgram->tmResumeTimer();
    EXPECT_TRUE(FProgram->tmSchedule.isActive());
    EXPECT_FALSE(FProgram->tmResume.isActive());
    EXPECT_EQ(FServices.Calls, QStringList {u"update check"_s});
}

// --- exceptions stay inside the handlers

class TThrowingServices : public test::TRecordingServices
{
public:
    // Throws in place of any tool run, so a verify request fails in the middle of its handler.
    TBuResult RunToolTasks(TMainPage, const QString&, int, TInteraction) override
    {
        throw std::runtime_error("tool run failed");
    }
};

class TThrowingJobs : public test::TScriptedJobRunner
{
public:
    // Fails for slot number 1 and hands other numbers to the scripted runner, so a test can see
    // whether the slots after the failed one still run.
    TBuResult DoBackupJob(int nr, TInteraction interAct, TThreadPriority priority,
                          const QString& taskPath) override
    {
        if (nr == 1)
            throw std::runtime_error("slot run failed");
        return TScriptedJobRunner::DoBackupJob(nr, interAct, priority, taskPath);
    }
};

TEST_F(StartDispatcher, FailedBatchRequestStillEndsTheProgram)
{
    TThrowingServices services;
    // A second program beside the fixture's, with the throwing services but the same view.
    // Services is declared first so that it outlives it.
    TMainProgram program(Environment(services, FJobs));
    // The fields are set directly because Parse would write into the fixture's own program.
    program.Cmd.VerifyTask = true;
    program.Cmd.CmdTasks = u"v.vfj"_s;
    EXPECT_NO_THROW(program.tmStartTimer());
    // The exception must end up as an exit status, followed by the same closing steps as after a
    // successful request: window closed, timer stopped, running flag cleared.
    EXPECT_EQ(program.ExitStatus(), exRunErrors);
    EXPECT_TRUE(FView.Closed);
    EXPECT_FALSE(program.tmStart.isActive());
    EXPECT_FALSE(program.BackupIsRunning);
}

// The delay of 5 makes the tick enter the wait, whose first call throws. That is before the task
// is started, and the program still has to close with exRunErrors.
TEST_F(StartDispatcher, FailedWaitStillEndsTheProgram)
{
    // What a handler run by the wait's event loop lets out arrives here.
    FProgram->WaitKeepingMessages = [](int) { throw std::runtime_error("handler failed"); };
    Parse({u"/force"_s, u"Daily"_s, u"/delay:5"_s});
    EXPECT_NO_THROW(FProgram->tmStartTimer());
    EXPECT_EQ(FProgram->ExitStatus(), exRunErrors);
    EXPECT_TRUE(FView.Closed);
    EXPECT_FALSE(FProgram->tmStart.isActive());
}

TEST_F(StartDispatcher, FailedSlotLeavesTheOthersAndTheTimer)
{
    TThrowingJobs jobs;
    TMainProgram program(Environment(FServices, jobs));
    program.WaitActive = true;
    // Both slots are due at 8:00 and the first one fails. Its call throws before it reaches the
    // recorder, so the recorded paths hold Slot1 alone.
    for (int i : {0, 1}) {
        TAutoTask& slot = *program.AutoTasks[size_t(i)];
        slot.TaskPath = Task(u"Slot%1.buj"_s.arg(i));
        slot.TaskName = u"Slot%1"_s.arg(i);
        slot.BuProcess = asDailyAt;
        slot.AutoEnd = iaDelay;
        slot.NextTime = At(TestToday, 8);
    }
    EXPECT_NO_THROW(program.tmScheduleTimer());
    EXPECT_EQ(jobs.RunPaths(), QStringList {Task(u"Slot1.buj"_s)});
    EXPECT_TRUE(program.tmSchedule.isActive());
    EXPECT_FALSE(program.TaskActive);
    // The mode and the TaskActive flag have to be reset even though a slot threw; a flag left set
    // would make the program look busy for good.
    EXPECT_EQ(program.Cmd.InterActiveMode, iaNone);
    // The successful second slot does not hide the failure of the first.
    EXPECT_EQ(program.ExitStatus(), exRunErrors);
}

} // namespace
} // namespace qv
