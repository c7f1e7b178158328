/*
 * Checks how the program control answers what the desktop sends it: icon clicks, the end of the
 * session, sleep, activation and changed drives. A bench surrounds a real program and a real run
 * display with recording doubles for window, services, engine and progress window, and the tests
 * compare the recorded strings with the expected ones. Some tests use a recording login service,
 * others a logind mock on a private bus, where signals and inhibitors really travel. Settings,
 * start flags and exit status are globals, so the bench saves or resets them, and the program must
 * be destroyed while its login service is still installed.
 */
#include "shell/MainProgram.h"

#include "EventLogSink.h"
#include "FakeMounts.h"
#include "LoginServiceDouble.h"
#include "PrivateBus.h"
#include "ScriptedPrompts.h"
#include "ShellDoubles.h"
#include "TestUtils.h"

#include "base/ExitStatus.h"
#include "base/IniFileUtils.h"
#include "base/QvUtils.h"
#include "engine/RunProgress.h"
#include "platform/DeviceWatch.h"
#include "platform/LoginService.h"
#include "platform/LogindSignals.h"
#include "platform/QvErrors.h"
#include "platform/WinApiUtils.h"
#include "shell/AutoSlots.h"
#include "shell/StartUp.h"

#include <QDBusArgument>
#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// Just a label here: the slot carries it to the engine double, and the tests look for it again in
// the list of run paths. The engine double stands in for the real run.
const QString LogoffTask = u"/tasks/Logoff.buj"_s;

// The main window as the notification area sees it: what it is asked, and the state a case
// gives it.
class TTrayView : public TRecordingView
{
public:
    bool IsModalFormOpen() const override { return Modal; }
    bool IsMainWindowActive() const override { return Active; }
    // Either window counts, so a case can show another window, such as the editor, while the main
    // window stays hidden. The reset question depends on that difference.
    bool AnyProgramWindowVisible() const override { return Visible || OtherWindowVisible; }
    bool IsMessageBoxVisible() const override { return MessageBox; }
    void RestoreApplication() override { Calls << u"restore"_s; }
    void CloseAllWindows() override { Calls << u"close all"_s; }
    void ShowTrayMenu(QPoint pos) override
    {
        // The position goes into the record, so a click at 640,1000 has to arrive as "menu
        // 640,1000". The call is noted before the exception, which leaves a trace even of a menu
        // that failed.
        Calls << u"menu %1,%2"_s.arg(pos.x()).arg(pos.y());
        if (Throw)
            throw EQvError(u"menu broken"_s);
    }
    int ShowScheduleInfo(const QString& title, const QString& text) override
    {
        Calls << u"info"_s;
        InfoTitle = title;
        InfoText = text;
        // Runs inside the call, while the program still waits for the answer. A case uses this
        // moment to click a second time with the schedule window open.
        if (WhileInfo)
            WhileInfo();
        return InfoAnswer;
    }
    void ResetMainWindowPlacement(int flags) override { Calls << u"placement %1"_s.arg(flags); }
    void RebuildTaskSummary() override
    {
        Calls << u"summary"_s;
        if (Throw)
            throw EQvError(u"summary broken"_s);
    }

    // The defaults describe a program at rest: nothing modal, nothing active, no message box, and
    // a schedule window that is closed without asking for more. Visible, Closed and Calls are not
    // declared here but inherited from the recording view.
    bool Modal = false, Active = false, OtherWindowVisible = false, MessageBox = false;
    bool Throw = false;
    int InfoAnswer = mrCancel;
    QString InfoTitle, InfoText;
    std::function<void()> WhileInfo;
};

// Replaces the program's services. It notes that the editor lost the focus and can then fail on
// request, which lets a test see whether the exception stays inside the handler.
class TSessionServices : public TRecordingServices
{
public:
    void EditorDeactivated() override
    {
        Calls << u"editor deactivated"_s;
        if (Throw)
            throw EQvError(u"editor broken"_s);
    }
    bool Throw = false;
};

// The engine's runs, with a look at the world at the moment each one starts.
class THookedJobRunner : public TScriptedJobRunner
{
public:
    TBuResult DoBackupJob(int nr, TInteraction interAct, TThreadPriority priority,
                          const QString& taskPath) override
    {
        // The hook comes first, so it sees the state just before the run. With Throw set the base
        // class is not reached, so a failing run adds nothing to the scripted runner's own record.
        if (OnRun)
            OnRun();
        if (Throw)
            throw EQvError(u"engine broken"_s);
        return TScriptedJobRunner::DoBackupJob(nr, interAct, priority, taskPath);
    }
    std::function<void()> OnRun;
    bool Throw = false;
};

// The run-progress window: only what it is told.
class TFakeProgressWindow : public TProgressWindow
{
public:
    bool IsVisible() const override { return Visible; }
    // Visible follows the last show or close, while Events keeps the order of the requests. Tests
    // use the first for the final state and the second for what happened on the way.
    void ShowWindow() override
    {
        Visible = true;
        Events << u"progress shown"_s;
    }
    void CloseWindow() override
    {
        Visible = false;
        Events << u"progress hidden"_s;
    }
    void Render() override { }
    void UpdateLayout() override { }
    void RaiseOnTop() override { Events << u"progress raised"_s; }
    bool ApplicationActive() const override { return false; }
    QString ApplicationTitle() const override { return u"Qarvon"_s; }
    void SetApplicationTitle(const QString& /*title*/) override { }
    int AskCancelAll(const QString& /*caption*/) override { return -1; }
    QPoint ConfirmPos() const override { return {}; }
    void PlaySound(TResultStatus /*mode*/) override { }

    bool Visible = false;
    QStringList Events;
};

// The program control with a recording window, services and engine, a run-progress display
// over a window double, and a settings file of its own.
class TSessionBench
{
public:
    TSessionBench()
    {
        // The members are built before this body runs, so the program is constructed with the
        // former globals and works with the replaced ones afterwards. The settings file lies in a
        // temporary folder and does not exist until something writes it, which is how the tests
        // tell "not saved" from "saved".
        FSavedIniName = IniName;
        IniName = FIniDir.filePath(u"Qarvon.ini"_s);
        FSavedFlags = StartFlags;
        StartFlags = 0;
        FSavedShutdown = ProgramSettings.ShutdownSettings;
        FSavedStartDelay = ProgramSettings.StartSettings.StartupDelay;
        FRegistered = EventSourceRegistered;
        SetExitCode(exOK, 0);
        // Each look at the clock moves it on by 1000, so the display sees time pass between two
        // calls without the test having to wait.
        Progress.TickCount = [this] { return FTicks += 1000; };
        Progress.SetWindow(&Window);
        Program.Progress = &Progress;
        // The delay after the backups is only noted, in milliseconds, and returns at once. A test
        // that wants something to happen during the delay puts its own function here.
        Program.WaitKeepingMessages = [this](int ms) { Waits.push_back(ms); };
    }
    ~TSessionBench()
    {
        // Comes first, while IniName still points into the temporary folder and the run display is
        // still alive. The display is detached next, because it is declared after the program and
        // therefore destroyed before it.
        Program.Destroy();
        Program.Progress = nullptr;
        IniName = FSavedIniName;
        StartFlags = FSavedFlags;
        ProgramSettings.ShutdownSettings = FSavedShutdown;
        ProgramSettings.StartSettings.StartupDelay = FSavedStartDelay;
        EventSourceRegistered = FRegistered;
        SetEventSourceEnabled(false);
    }

    // A slot that runs at every logoff (its time 00:00 is always passed).
    void ArmLogoffSlot()
    {
        // Fills slot 0 and has the program work out its flags again. Writing the slot alone is not
        // enough: LogOffActive, and with it the refusal of the session's end, follows from
        // UpdateAutoFlags. The slot ends with iaQuiet, the mode one test later finds in the
        // recorded run.
        auto& slot = Program.AutoTasks[0];
        slot = std::make_unique<TAutoTask>(LogoffTask);
        slot->TaskName = u"Logoff"_s;
        slot->BuProcess = asLogoff;
        slot->NextTime = 0;
        slot->AutoEnd = iaQuiet;
        UpdateAutoFlags(Program);
        ASSERT_TRUE(Program.LogOffActive);
    }
    // A run of the display, hidden as in the quiet modes (Wait below 0) or shown.
    void StartRun(int wait)
    {
        Progress.ShowProgress(nullptr, u"Task"_s, u"Backup"_s, u"/dest"_s, poBackup, 0, wait,
                              false);
        // The events of the start itself are dropped, so a case sees only what its own action
        // causes. A run started with wait 0 would otherwise bring its own entries into the
        // comparison.
        Window.Events.clear();
    }
    // Events are handled until Done holds or ten seconds passed.
    static bool HandleEventsUntil(const std::function<bool()>& done)
    {
        // Waiting goes through qWait, so timers and bus signals are delivered meanwhile. The
        // condition is asked once more at the end, which lets a change in the last step before the
        // deadline still count.
        const QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired())
            QTest::qWait(10);
        return done();
    }
    // [Config] LastError of the settings file, -1 without the file.
    int SavedLastError() const
    {
        if (!QFile::exists(IniName))
            return -1;
        // Also gives -1 when the file is there but the key is not, so a test that expects 305 or
        // 412 proves that the value was really written.
        return TUnicodeIniFile::CreateForRead(IniName)->ReadInteger(u"Config"_s, u"LastError"_s,
                                                                    -1);
    }
    bool SavedSection(const QString& section) const
    {
        return QFile::exists(IniName)
            && TUnicodeIniFile::CreateForRead(IniName)->SectionExists(section);
    }

    TTrayView View;
    TSessionServices Services;
    THookedJobRunner Jobs;
    // The doubles stand above the program because its environment is built from them, and the
    // display stands below because it takes the program. Destruction runs the other way round, so
    // neither outlives what it refers to. Keep this order when adding members.
    TMainProgram Program {test::ProgramEnvironment(Services, Jobs, &View)};
    TFakeProgressWindow Window;
    TRunProgress Progress {Program};
    TScriptedPromptService Prompts;
    std::vector<int> Waits;

private:
    QTemporaryDir FIniDir;
    QString FSavedIniName;
    TStartFlags FSavedFlags = 0;
    TQvShutdownSettings FSavedShutdown;
    int FSavedStartDelay = 0;
    bool FRegistered = false;
    qint64 FTicks = 0;
};

// The login service of these tests: our process in session 7.
class TSessionLogin : public TRecordingLoginService
{
public:
    TSessionLogin()
    {
        // Maps the process of the test to session 7, the number that comes back in
        // "TerminateSession(7)". The object installs itself as login service and takes itself out
        // again in its destructor, as the service is held by pointer.
        ProcessSession.insert(quint32(getpid()), u"7"_s);
        SetLoginService(this);
    }
    ~TSessionLogin() override
    {
        (void)ClearShutdownBlockReason(0);
        SetLoginService(nullptr);
    }
};

// Login is a member and the bench a base class, so Login is destroyed first and the bench's own
// call of Destroy would come too late for it. TearDown therefore destroys the program earlier,
// while both exist. Destroy is thus called more than once, and the later calls must find nothing
// left to do.
class SessionEvents : public ::testing::Test, public TSessionBench
{
protected:
    // The program's end action reaches the recording login service, not the machine's.
    void TearDown() override { Program.Destroy(); }
    TSessionLogin Login;
};

// --- clicks on the notification icon

enum TRun { rnNone, rnHidden, rnShown };

// One row of the click table: the state before the click, then what must follow from it. Fields
// left out keep the values of a hidden program at rest, so a row names only what differs. Expected
// lists the calls separated by "|", and an empty text means that nothing may be asked.
struct TClickCase
{
    const char* Name;
    bool Right;
    TInteraction Mode = iaNone;
    bool TaskActive = false, DownTask = false;
    bool MainVisible = false, MainActive = false, SysTray = false;
    bool Modal = false, OtherWindow = false, MessageBox = false;
    TRun Run = rnNone;
    bool ProgressMinimized = false;
    TStartFlags Flags = 0;
    // Serves both questions a click can lead to: the schedule window, where mrYes opens the
    // control panel, and the reset of the window positions, where mrYes adds "placement 3".
    int Answer = mrCancel;
    // What the window and the run's display were asked, in order, and whether the reset
    // question was asked.
    const char* Expected = "";
    bool Asked = false;
};

// Has to reach both the menu and the reset question unchanged. The table repeats it as text in
// "menu 640,1000", so change the two together.
const QPoint ClickPos(640, 1000);

// Each case from a program at rest in the notification area, changed as the case says.
const TClickCase ClickCases[] = {
    {.Name = "left, quiet: a hidden run is shown",
     .Right = false,
     .Mode = iaQuiet,
     .MainVisible = true,
     .Run = rnHidden,
     .Expected = "progress shown"},
    {.Name = "left, quiet with errors: a shown run is hidden",
     .Right = false,
     .Mode = iaQuietError,
     .Run = rnShown,
     .Expected = "progress hidden"},
    {.Name = "left, quiet without a run: nothing", .Right = false, .Mode = iaQuiet},
    {.Name = "left, a slot runs: its display comes to the front",
     .Right = false,
     .TaskActive = true,
     .Run = rnShown,
     .Expected = "progress raised"},
    {.Name = "left, an end action waits: the display in front",
     .Right = false,
     .DownTask = true,
     .MainVisible = true,
     .MainActive = true,
     .SysTray = true,
     .Run = rnShown,
     .Expected = "progress raised"},
    {.Name = "left, minimised display: restored first",
     .Right = false,
     .TaskActive = true,
     .Run = rnShown,
     .ProgressMinimized = true,
     .Expected = "restore|progress raised"},
    {.Name = "left, main window in front, kept in background: hidden",
     .Right = false,
     .MainVisible = true,
     .MainActive = true,
     .SysTray = true,
     .Expected = "close"},
    {.Name = "left, main window in front, not kept in background",
     .Right = false,
     .MainVisible = true,
     .MainActive = true,
     .Expected = "front"},
    {.Name = "left, main window behind others",
     .Right = false,
     .MainVisible = true,
     .SysTray = true,
     .Expected = "front"},
    {.Name = "left, main window in front with a modal window",
     .Right = false,
     .MainVisible = true,
     .MainActive = true,
     .SysTray = true,
     .Modal = true,
     .Expected = "front"},
    {.Name = "left, main window in front with the final status of a run",
     .Right = false,
     .MainVisible = true,
     .MainActive = true,
     .SysTray = true,
     .Run = rnShown,
     .Expected = "front"},
    {.Name = "left, hidden: the schedules", .Right = false, .Expected = "info|front"},
    {.Name = "left, hidden: the schedules, then the control panel",
     .Right = false,
     .Answer = mrYes,
     .Expected = "info|show 0|front"},
    {.Name = "left, hidden, batch without end action: nothing", .Right = false, .Flags = sfBatch},
    {.Name = "left, hidden, batch with end action: the schedules",
     .Right = false,
     .Flags = sfBatch | sfEndAction,
     .Expected = "info|front"},
    {.Name = "right, quiet: toggles the display",
     .Right = true,
     .Mode = iaQuiet,
     .Run = rnHidden,
     .Expected = "progress shown"},
    {.Name = "right, a slot runs",
     .Right = true,
     .TaskActive = true,
     .MainVisible = true,
     .Run = rnShown,
     .Expected = "progress raised"},
    {.Name = "right, no window: the menu", .Right = true, .Expected = "menu 640,1000"},
    {.Name = "right, no window, batch without end action: nothing",
     .Right = true,
     .Flags = sfBatch},
    {.Name = "right, main window shown: reset question declined",
     .Right = true,
     .MainVisible = true,
     .Expected = "restore|front",
     .Asked = true},
    {.Name = "right, editor shown: reset question accepted",
     .Right = true,
     .OtherWindow = true,
     .Answer = mrYes,
     .Expected = "placement 3|restore|front",
     .Asked = true},
    {.Name = "right, a message box is open: no question",
     .Right = true,
     .OtherWindow = true,
     .MessageBox = true,
     .Expected = "restore|front"},
};

} // namespace

TEST(SessionEventClicks, Matrix)
{
    // Declared outside the loop so that it outlives each bench and also receives what a program
    // does while it is destroyed. Its list is not cleared between cases, so a call made at the end
    // of one case shows up in the check of the next.
    TSessionLogin login;
    for (const TClickCase& c : ClickCases) {
        SCOPED_TRACE(c.Name);
        TSessionBench b;
        b.Program.Cmd.InterActiveMode = c.Mode;
        b.Program.TaskActive = c.TaskActive;
        b.Program.EndActions.DownTask = c.DownTask;
        b.Program.Config.SysTray = c.SysTray;
        b.View.Visible = c.MainVisible;
        b.View.Active = c.MainActive;
        b.View.Modal = c.Modal;
        b.View.OtherWindowVisible = c.OtherWindow;
        b.View.MessageBox = c.MessageBox;
        b.View.InfoAnswer = c.Answer;
        b.Prompts.Answers = {c.Answer};
        StartFlags = c.Flags;
        if (c.Run != rnNone)
            b.StartRun(c.Run == rnShown ? 0 : -1);
        b.Progress.Minimized = c.ProgressMinimized;

        b.Program.TrayIconClick(c.Right, ClickPos);

        // Where both were asked, the window was asked first.
        const QStringList events = b.View.Calls + b.Window.Events;
        // "restore|progress raised" becomes a list of two entries. The empty text needs its own
        // branch, because splitting it would give a list with one empty entry, which is not equal
        // to an empty list.
        const QString expected = QString::fromLatin1(c.Expected);
        EXPECT_EQ(events, expected.isEmpty() ? QStringList() : expected.split(u'|'));
        EXPECT_EQ(b.Prompts.Asked.size(), c.Asked ? 1 : 0);
        // The count above is only an expectation and does not stop the test, so the first message
        // is read only if there is one.
        if (c.Asked && !b.Prompts.Messages.empty()) {
            EXPECT_EQ(b.Prompts.Messages[0].Pos, ClickPos);
            EXPECT_EQ(b.Prompts.Messages[0].Msg,
                      ProgramTitle() + u"\r\n"_s + u"Reset program windows to default position?"_s);
        }
        // Hidden into the notification area, not ended.
        if (b.View.Closed) {
            EXPECT_TRUE(b.Program.EndActions.GoStandby);
        }
        EXPECT_EQ(LastExitStatus, exOK);
        EXPECT_TRUE(login.Calls.isEmpty());
        // Undone before the bench goes out of scope, because its destructor destroys the program.
        // With DownTask still set, as in the row where an end action waits, that end action would
        // be carried out then and appear in the login service's list.
        StartFlags = 0;
        b.Program.EndActions.DownTask = false;
    }
}

TEST_F(SessionEvents, AQuietRunShownFromTheIconHidesAgainAtItsEnd)
{
    Program.Cmd.InterActiveMode = iaQuiet;
    // Both ways a run can end are tried in the same program, so the second round also shows that
    // the first left no mark behind. The window was opened by the click alone, and that is why the
    // end of the run closes it again, unlike the run started with wait 0 below.
    for (bool terminated : {false, true}) {
        SCOPED_TRACE(terminated ? "terminated" : "final status");
        StartRun(-1);
        Program.TrayIconClick(false, ClickPos);
        ASSERT_TRUE(Window.Visible);
        EXPECT_TRUE(Progress.AutoUpdate) << "a shown run draws its progress";
        if (terminated)
            (void)Progress.Terminate();
        else
            (void)Progress.ShowStatus(psOK, QString(), u"done"_s, QString(), 0, -1);
        EXPECT_FALSE(Window.Visible);
        // Without a run a click shows nothing.
        Program.TrayIconClick(true, ClickPos);
        EXPECT_FALSE(Window.Visible);
    }
    // A run shown from its start keeps its window at the end, as it always did.
    StartRun(0);
    (void)Progress.ShowStatus(psOK, QString(), u"done"_s, QString(), 0, -1);
    EXPECT_TRUE(Window.Visible);
}

TEST_F(SessionEvents, TheScheduleWindowShowsTheSlotsOnceAtATime)
{
    ArmLogoffSlot();
    // A click while the window is open opens no second one.
    int nested = 0;
    // Called from within the first click, before its window returns. At this point "info" stands
    // for the open window and "front" for the second click, which therefore did not open another
    // one.
    View.WhileInfo = [&] {
        ++nested;
        Program.TrayIconClick(false, ClickPos);
        // The open one is brought to the front with the program.
        EXPECT_EQ(View.Calls, (QStringList {u"info"_s, u"front"_s}));
    };
    Program.TrayIconClick(false, ClickPos);
    // Makes sure the function above was reached at all; its own check would otherwise be skipped
    // without notice.
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(View.Calls.count(u"info"_s), 1);
    EXPECT_EQ(View.InfoTitle, ProgramTitleText(4));
    // The text is compared with what the program itself produces now, which two empty texts would
    // satisfy as well. The search for the slot's name below rules that out.
    EXPECT_EQ(View.InfoText, GetSchedulesAsText(Program));
    EXPECT_TRUE(View.InfoText.contains(u"Logoff"_s));
    // Closed, it opens again.
    View.WhileInfo = nullptr;
    Program.TrayIconClick(false, ClickPos);
    EXPECT_EQ(View.Calls.count(u"info"_s), 2);
}

// --- the session's end: the refusal and its reason

TEST(SessionEndRefusal, NamesTheEndTwiceAndChoosesTheEndAction)
{
    // Each row gives the kind of end that is asked for and the settings, then the end action the
    // program must remember and the word for the user. A logoff request wins over the configured
    // mode: dmShutdown is set in the first row and dmLogOff expected. Otherwise the configured
    // mode is kept, except that hybrid together with a locked screen becomes dmShutdown.
    struct
    {
        const char* Name;
        bool Logoff;
        TDownMode DownMode;
        bool Lock;
        TDownMode Expected;
        const char* Word;
    } cases[] = {
        {"logoff", true, dmShutdown, false, dmLogOff, "logoff"},
        {"shutdown", false, dmShutdown, false, dmShutdown, "shutdown"},
        {"power off", false, dmPowerOff, false, dmPowerOff, "shutdown"},
        {"restart", false, dmRestart, false, dmRestart, "restart"},
        {"hybrid", false, dmHybrid, false, dmHybrid, "shutdown"},
        {"hybrid with the screen locked: a plain shutdown", false, dmHybrid, true, dmShutdown,
         "shutdown"},
        {"idle off", false, dmIdleOff, false, dmIdleOff, "logoff"},
    };
    TEventLogSink sink;
    TSessionLogin login;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSessionBench b;
        SetEventSourceEnabled(true);
        EventSourceRegistered = true;
        b.ArmLogoffSlot();
        ProgramSettings.ShutdownSettings.DownMode = c.DownMode;
        ProgramSettings.ShutdownSettings.LockComputer = c.Lock;
        // Cleared after the slot was armed, so the list holds only what the refusal itself asks of
        // the login service.
        login.Calls.clear();
        QString reason;
        EXPECT_FALSE(b.Program.QueryEndSession(c.Logoff, reason));
        const QString word = QString::fromLatin1(c.Word);
        // One arg call fills both places of %1, so the word appears twice: for "restart" the text
        // speaks of the "restart process" and says that "The restart" will be continued.
        EXPECT_EQ(reason,
                  u"is interrupting %1 process to perform backups!\r\nThe %1 will be "
                  u"continued automatically afterwards!"_s.arg(word));
        EXPECT_EQ(b.Program.EndActions.LogOffMode, c.Expected);
        EXPECT_TRUE(b.Program.EndActions.DownTask);
        EXPECT_TRUE(b.Program.IdleBackupPending);
        EXPECT_EQ(b.View.Calls, QStringList {u"close all"_s});
        // The reason is the delay inhibitor's.
        EXPECT_EQ(login.Calls,
                  QStringList {u"Inhibit(shutdown:sleep|Qarvon|%1|delay)"_s.arg(reason)});
        EXPECT_TRUE(sink.Entries().endsWith(u"Delayed end of the session: %1\n"_s.arg(word)))
            << Str(sink.Entries());
        // Nothing ran yet: that waits for an idle moment.
        EXPECT_TRUE(b.Jobs.Calls.empty());
        // The refusal leaves a backup and an end action pending. Both are withdrawn before the
        // program is destroyed, so nothing runs on the way out, and the block reason is cleared
        // because the next row expects an Inhibit call of its own.
        b.Program.IdleBackupPending = false;
        b.Program.EndActions.DownTask = false;
        (void)ClearShutdownBlockReason(0);
    }
}

TEST_F(SessionEvents, NothingWaitsWithoutArmedSlotsOrOnceTheEndWasAllowed)
{
    QString reason;
    // No slot at logoff.
    EXPECT_TRUE(Program.QueryEndSession(true, reason));
    bool cancelled = false;
    bool asked = false;
    // The first function asks the desktop whether the program may interact with the user, the
    // second calls off the end of the session. With no slot armed the program must not even ask,
    // hence the two separate marks.
    Program.CommitDataRequest([&] { return asked = true; }, [&] { cancelled = true; });
    EXPECT_FALSE(asked) << "the desktop is not held up to ask";
    // The backups of this session's end have run already.
    ArmLogoffSlot();
    Program.CanEndSession = true;
    EXPECT_TRUE(Program.QueryEndSession(false, reason));
    Program.CommitDataRequest([&] { return asked = true; }, [&] { cancelled = true; });
    // A refusal or a run could also come later, from the event loop. Handling events for a moment
    // gives it the chance to show before the checks.
    QTest::qWait(50);
    EXPECT_FALSE(asked || cancelled);
    EXPECT_TRUE(reason.isEmpty());
    EXPECT_FALSE(Program.IdleBackupPending);
    EXPECT_FALSE(Program.EndActions.DownTask);
    EXPECT_TRUE(View.Calls.isEmpty());
    EXPECT_TRUE(Jobs.Calls.empty());
    EXPECT_TRUE(Login.Calls.isEmpty());
}

TEST_F(SessionEvents, WithoutInteractionTheStateIsKeptAndTheEndGoesOn)
{
    ArmLogoffSlot();
    // A value easy to recognise in the settings file. SavedLastError gives -1 while there is no
    // file, so finding 305 shows that the state was written although the end of the session was
    // not held up.
    Program.LastError = 305;
    bool cancelled = false;
    Program.CommitDataRequest([] { return false; }, [&] { cancelled = true; });
    QTest::qWait(50);
    EXPECT_FALSE(cancelled);
    EXPECT_FALSE(Program.IdleBackupPending);
    EXPECT_TRUE(Jobs.Calls.empty());
    EXPECT_EQ(SavedLastError(), 305);
    EXPECT_TRUE(Login.Calls.isEmpty());
}

TEST_F(SessionEvents, TheIdleStepWaitsForARunningSlotAndForOpenQuestions)
{
    ArmLogoffSlot();
    Program.CommitDataRequest([] { return true; }, [] {});
    ASSERT_TRUE(Program.IdleBackupPending);
    // Both obstacles are set at once and removed one after the other. After the first wait only
    // the modal window is left, so the second empty list is due to it alone. The backup may start
    // once neither holds.
    Program.TaskActive = true;
    View.Modal = true;
    QTest::qWait(700);
    EXPECT_TRUE(Jobs.Calls.empty()) << "inside another run";
    Program.TaskActive = false;
    QTest::qWait(700);
    EXPECT_TRUE(Jobs.Calls.empty()) << "while a question is open";
    View.Modal = false;
    // The main window is closed after the backups have run, so waiting for it covers the whole
    // sequence and not just the start of the run.
    ASSERT_TRUE(HandleEventsUntil([this] { return View.Closed; }));
    EXPECT_EQ(Jobs.RunPaths(), QStringList {LogoffTask});
}

TEST_F(SessionEvents, ARepeatedRequestWhileTheBackupsRunIsRefusedWithoutRunningThemAgain)
{
    ArmLogoffSlot();
    ProgramSettings.ShutdownSettings.ShutdownDelay = 2;
    // The user asks for the logoff again while the slots run and during the delay after them.
    int refused = 0;
    // Repeats the request in both forms, as a direct query and as a session manager's request,
    // then handles events for a while so that a second backup would have the chance to start
    // inside the first. The reason must again name the logoff twice.
    auto askAgain = [this, &refused] {
        QString reason;
        if (!Program.QueryEndSession(true, reason))
            ++refused;
        EXPECT_EQ(reason.count(u"logoff"_s), 2) << Str(reason);
        Program.CommitDataRequest([] { return true; }, [] {});
        QTest::qWait(700);
    };
    Jobs.OnRun = askAgain;
    // Takes the place of the bench's function, so it has to note the wait itself. The delay of 2
    // seconds must arrive as a single wait of 2000.
    Program.WaitKeepingMessages = [&](int ms) {
        Waits.push_back(ms);
        askAgain();
    };
    Program.CommitDataRequest([] { return true; }, [] {});
    ASSERT_TRUE(HandleEventsUntil([this] { return View.Closed; }));
    QTest::qWait(700);
    // One refusal during the run and one during the delay. A slot that ran again would call the
    // hook again and raise the number. Five requests are made in all, and yet the windows are
    // closed once and the task runs once.
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(Jobs.RunPaths(), QStringList {LogoffTask});
    EXPECT_EQ(Waits, std::vector<int> {2000});
    EXPECT_EQ(View.Calls.count(u"close all"_s), 1);
    EXPECT_FALSE(Program.IdleBackupPending);
    EXPECT_TRUE(Program.CanEndSession);
}

// --- exceptions in the handlers

TEST(SessionEventFailures, AnExceptionInAHandlerLeavesStatus4AndNoSlotRunning)
{
    // Each row makes one double fail inside a handler. The menu is not tried during a slot,
    // because a click then goes to the run's display, as the click table shows, and would not
    // reach the failing menu.
    const struct
    {
        const char* Name;
        // The handler runs also while a slot is marked as running.
        bool DuringSlot;
        std::function<void(TSessionBench&)> Act;
    } cases[] = {
        {"notification menu", false,
         [](TSessionBench& b) {
             b.View.Throw = true;
             b.Program.TrayIconClick(true, ClickPos);
         }},
        {"drives", true,
         [](TSessionBench& b) {
             // The summary is rebuilt only for a visible window. Hidden, the handler would not
             // reach the call that throws.
             b.View.Visible = true;
             b.View.Throw = true;
             b.Program.DevicesChanged();
         }},
        {"focus lost", true,
         [](TSessionBench& b) {
             b.Services.Throw = true;
             b.Program.ApplicationDeactivated();
         }},
    };
    TSessionLogin login;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSessionBench b;
        SetExitCode(exOK, 0);
        c.Act(b);
        EXPECT_EQ(LastExitStatus, exRunErrors);
        // The handler did not start the slot that runs: it stays marked as running (the
        // scope that started it clears the mark), so a click cannot start a second run in it.
        b.Program.TaskActive = c.DuringSlot;
        c.Act(b);
        EXPECT_EQ(b.Program.TaskActive, c.DuringSlot);
        EXPECT_EQ(LastExitStatus, exRunErrors);
    }
}

TEST_F(SessionEvents, AFailingSessionEndBackupStillEndsTheSession)
{
    ArmLogoffSlot();
    // The session's end is refused before the engine starts, so cancelled is set although the run
    // fails later. From then on the program owes the user the logoff: the failure may change the
    // exit status, but the marks of the run must be cleared and the window closed as after a good
    // run.
    Jobs.Throw = true;
    bool cancelled = false;
    Program.CommitDataRequest([] { return true; }, [&] { cancelled = true; });
    EXPECT_TRUE(cancelled);
    ASSERT_TRUE(HandleEventsUntil([this] { return View.Closed; }));
    EXPECT_EQ(LastExitStatus, exRunErrors);
    EXPECT_FALSE(Program.TaskActive);
    EXPECT_FALSE(Program.IdleBackupRunning);
    EXPECT_TRUE(Program.CanEndSession);
    EXPECT_FALSE(Program.ShutdownDelayHeld);
    // Called here and not left to TearDown, because the end action is carried out while the
    // program is destroyed and its call has to be checked afterwards.
    Program.Destroy();
    EXPECT_EQ(Login.Calls.last(), u"TerminateSession(7)"_s);
}

// --- application events

TEST_F(SessionEvents, MinimisingAndRestoringFollowTheRunsDisplay)
{
    StartRun(0);
    ASSERT_TRUE(Progress.AutoUpdate);
    // A minimised program stops drawing its progress, and restoring it turns the drawing on again
    // and raises the display. This holds while the run goes on; the second half of the test
    // repeats the two steps with a final status, where AutoUpdate has to stay off.
    Program.ApplicationMinimized();
    EXPECT_TRUE(Program.AppMinimized);
    EXPECT_FALSE(Progress.AutoUpdate);
    Program.ApplicationRestored();
    EXPECT_FALSE(Program.AppMinimized);
    EXPECT_TRUE(Progress.AutoUpdate);
    EXPECT_EQ(View.Calls, QStringList {u"restore"_s});
    EXPECT_EQ(Window.Events, QStringList {u"progress raised"_s});

    // A final status that waits is closed by CloseStatus only while the display does not
    // refresh itself: restoring must not turn that on.
    (void)Progress.ShowStatus(psOK, QString(), u"done"_s, QString(), 0, -1);
    Program.ApplicationMinimized();
    Program.ApplicationRestored();
    EXPECT_FALSE(Progress.AutoUpdate);
}

TEST_F(SessionEvents, ActivationRestoresAHiddenProgramAndKeepsTheRunInFront)
{
    StartRun(0);
    Program.ApplicationActivated();
    EXPECT_EQ(View.Calls, QStringList {u"restore"_s});
    EXPECT_EQ(Window.Events, QStringList {u"progress raised"_s});
    // A run that waits for an external program holds the window back; so does a modal one.
    View.Calls.clear();
    Window.Events.clear();
    View.Visible = true;
    // The two obstacles are tried separately: the lock is taken back before the modal window is
    // set. The lists were emptied above, so a single check after both activations covers them. The
    // window is made visible first, as a hidden one would be restored.
    Progress.SetLockStatus(2);
    Program.ApplicationActivated();
    Progress.SetLockStatus(0);
    View.Modal = true;
    Program.ApplicationActivated();
    EXPECT_TRUE(View.Calls.isEmpty());
    EXPECT_TRUE(Window.Events.isEmpty());
    Program.ApplicationDeactivated();
    EXPECT_EQ(Services.Calls, QStringList {u"editor deactivated"_s});
}

TEST_F(SessionEvents, SleepStopsTheScheduleTimerAndResumeRearmsIt)
{
    ProgramSettings.StartSettings.StartupDelay = 7;
    // Started by hand, so that its stopping can be seen. After the sleep the schedule does not
    // restart directly: tmResume runs first, for the start delay, and 7 seconds become an interval
    // of 7000.
    Program.tmSchedule.start();
    Program.PrepareForSleep(true);
    EXPECT_FALSE(Program.tmSchedule.isActive());
    EXPECT_FALSE(Program.tmResume.isActive());
    Program.PrepareForSleep(false);
    EXPECT_FALSE(Program.tmSchedule.isActive());
    EXPECT_TRUE(Program.tmResume.isActive());
    EXPECT_EQ(Program.tmResume.interval(), 7000);
}

// --- against logind and UDisks2 on a bus of the test's own

namespace {

// The same bench, but with the real logind classes talking to a mock on a bus of its own. This
// covers what the recording service cannot show: that signals arrive and that inhibitors are
// really taken and released on the bus.
class SessionEventsOnLogind : public TLogindMockSuite, public TSessionBench
{
protected:
    static void SetUpTestSuite()
    {
        StartLogind();
        if (!Started)
            return;
        // Our own process belongs to session c3.
        Mock(u"AddSession"_s, {u"c3"_s, u"seat0"_s, quint32(getuid()), u"alice"_s, true});
        // Answers with the path of session c3 whatever process is asked for, so the program takes
        // c3 for its own session. The tests then look for c3 in LockSession and TerminateSession.
        Mock(u"AddMethod"_s,
             {u"org.freedesktop.login1.Manager"_s, u"GetSessionByPID"_s, u"u"_s, u"o"_s,
              u"ret = '/org/freedesktop/login1/session/c3'"_s});
    }
    void SetUp() override
    {
        TLogindMockSuite::SetUp();
        // A skip or a failed assertion in the base class only leaves that function, so both are
        // asked here before the bus is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        FLogind = std::make_unique<TLogindService>(*Bus->Bus);
        SetLoginService(FLogind.get());
        // The mock is shared by the tests of this suite and keeps a list of its calls, so what an
        // earlier test did is removed first.
        Mock(u"ClearCalls"_s, {});
        FSignals = std::make_unique<TLogindSignals>(*Bus->Bus);
        ASSERT_TRUE(FSignals->Connected());
        Program.ConnectSessionEvents(FSignals.get(), nullptr);
        ASSERT_TRUE(Program.WatchesShutdown);
    }
    void TearDown() override
    {
        // The program goes first, while its signals and the login service still exist, since
        // destroying it may end the session and release the inhibitor. The signals follow, and the
        // service is uninstalled before its object is freed.
        Program.Destroy();
        FSignals.reset();
        SetLoginService(nullptr);
        (void)ClearShutdownBlockReason(0);
    }

    // logind's announcement, sent by the mock.
    static void Announce(const QString& name, bool start)
    {
        // The mock takes the arguments of the signal as one list. Wrapping that list in a QVariant
        // keeps it a single argument of this call.
        Mock(u"EmitSignal"_s,
             {u"org.freedesktop.login1.Manager"_s, name, u"b"_s, QVariant(QVariantList {start})});
    }
    // The reasons of the inhibitors logind holds, once their number is Count (their release
    // reaches logind a little later).
    static QStringList Inhibitors(int count)
    {
        // Asks again until the number fits or ten seconds have passed, and then returns what it
        // saw last, so a failing check shows the inhibitors actually held. The list is emptied on
        // each round so that reasons do not add up.
        QStringList reasons;
        const QDeadlineTimer deadline(10000);
        do {
            reasons.clear();
            QDBusMessage msg = QDBusMessage::createMethodCall(
                u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                u"org.freedesktop.login1.Manager"_s, u"ListInhibitors"_s);
            const QDBusMessage reply = Bus->Bus->call(msg);
            const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString what, who, why, mode;
                quint32 uid = 0, pid = 0;
                list.beginStructure();
                // The fields have to be read in the order in which logind sends them, all six,
                // although only the first four are used. Each inhibitor on this bus must be the
                // program's own delay for shutdown and sleep, which is checked here for the
                // callers.
                list >> what >> who >> why >> mode >> uid >> pid;
                list.endStructure();
                EXPECT_EQ(what + u'|' + who + u'|' + mode, u"shutdown:sleep|Qarvon|delay"_s);
                reasons << why;
            }
            list.endArray();
            if (reasons.size() == count)
                break;
            QTest::qWait(20);
        } while (!deadline.hasExpired());
        return reasons;
    }
    // The Manager calls the mock saw, as "Name(arguments)", without the lookups.
    static QStringList Calls()
    {
        const QDBusMessage reply = Mock(u"GetCalls"_s, {});
        const QDBusArgument calls = reply.arguments().value(0).value<QDBusArgument>();
        QStringList list;
        calls.beginArray();
        while (!calls.atEnd()) {
            quint64 time = 0;
            QString method;
            QVariantList args;
            calls.beginStructure();
            calls >> time >> method >> args;
            calls.endStructure();
            // These are questions, not actions, and partly come from the test's own polling in
            // Inhibitors. Left in, they would disturb checks such as the one for the last call.
            if (method == u"GetSessionByPID"_s || method == u"Get"_s
                || method == u"ListInhibitors"_s)
                continue;
            QStringList shown;
            for (const QVariant& a : args)
                shown.append(a.toString());
            // A call with the argument c3 reads "LockSession(c3)". The text is cut at the first
            // carriage return, so a reason of several lines is shown only up to the end of its
            // first line, along with the arguments before it.
            list.append(method + u'(' + shown.join(u',').section(u'\r', 0, 0) + u')');
        }
        calls.endArray();
        return list;
    }

    std::unique_ptr<TLogindService> FLogind;
    std::unique_ptr<TLogindSignals> FSignals;
};

} // namespace

TEST_F(SessionEventsOnLogind, TheInhibitorFollowsTheArmedLogoffSlots)
{
    EXPECT_TRUE(Inhibitors(0).isEmpty());
    ArmLogoffSlot();
    // The program's own mark and logind's list are compared side by side here: the mark changes at
    // once, while the list may need a moment, which Inhibitors allows for.
    EXPECT_TRUE(Program.ShutdownDelayHeld);
    EXPECT_EQ(Inhibitors(1).size(), 1);
    // The slot no longer runs at logoff: the machine is not held up any more.
    Program.AutoTasks[0]->BuProcess = asDaily;
    UpdateAutoFlags(Program);
    EXPECT_FALSE(Program.ShutdownDelayHeld);
    EXPECT_TRUE(Inhibitors(0).isEmpty());
    // Nor by a program that ends.
    Program.AutoTasks[0]->BuProcess = asWeekDay;
    // Unlike asDaily, asWeekDay arms the slot for the logoff here, so the inhibitor is taken
    // again. Without that, Destroy would have nothing to release and the last checks would prove
    // nothing.
    UpdateAutoFlags(Program);
    EXPECT_EQ(Inhibitors(1).size(), 1);
    EXPECT_TRUE(Program.ShutdownDelayHeld);
    Program.Destroy();
    EXPECT_FALSE(Program.ShutdownDelayHeld);
    EXPECT_TRUE(Inhibitors(0).isEmpty());
}

TEST_F(SessionEventsOnLogind, SleepStopsTheScheduleAndResumeRearmsItAfterTheStartDelay)
{
    ArmLogoffSlot();
    ProgramSettings.StartSettings.StartupDelay = 12;
    Program.tmSchedule.start();
    // The inhibitor has to be held before the announcement; otherwise the empty list after it
    // would not show a release.
    ASSERT_EQ(Inhibitors(1).size(), 1);

    Announce(u"PrepareForSleep"_s, true);
    ASSERT_TRUE(HandleEventsUntil([this] { return !Program.tmSchedule.isActive(); }));
    // The sleep waits for nobody once the timer stopped.
    EXPECT_TRUE(Inhibitors(0).isEmpty());
    EXPECT_FALSE(Program.tmResume.isActive());

    Announce(u"PrepareForSleep"_s, false);
    ASSERT_TRUE(HandleEventsUntil([this] { return Program.tmResume.isActive(); }));
    EXPECT_EQ(Program.tmResume.interval(), 12000);
    EXPECT_FALSE(Program.tmSchedule.isActive()) << "only after the start delay";
    // Taken again after waking, so that the next end of the session or sleep is delayed like the
    // first.
    EXPECT_EQ(Inhibitors(1).size(), 1);
}

TEST_F(SessionEventsOnLogind, ASessionManagersRequestRunsTheSlotsThenEndsTheSession)
{
    ArmLogoffSlot();
    ProgramSettings.ShutdownSettings.LockComputer = true;
    ProgramSettings.ShutdownSettings.ShutdownDelay = 3;
    QStringList callsAtRun;
    // Keeps the calls logind had received at the moment the engine starts. Looking for LockSession
    // in this copy shows that the screen was locked before the backup and not just at some time
    // before the end.
    Jobs.OnRun = [&] { callsAtRun = Calls(); };
    bool cancelled = false;

    Program.CommitDataRequest([] { return true; }, [&] { cancelled = true; });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(View.Calls, QStringList {u"close all"_s});
    // The desktop shows the reason of the program's inhibitor.
    const QStringList reasons = Inhibitors(1);
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_EQ(reasons[0].count(u"logoff"_s), 2) << Str(reasons[0]);
    EXPECT_TRUE(Jobs.Calls.empty()) << "the slots wait for an idle moment";

    ASSERT_TRUE(HandleEventsUntil([this] { return View.Closed; }));
    EXPECT_EQ(Jobs.RunPaths(), QStringList {LogoffTask});
    EXPECT_EQ(Jobs.Calls[0].InterAct, iaQuiet);
    // Locked before the backups ran.
    EXPECT_TRUE(callsAtRun.contains(u"LockSession(c3)"_s)) << Str(callsAtRun.join(u' '));
    EXPECT_EQ(Waits, std::vector<int> {3000});
    EXPECT_TRUE(Program.CanEndSession);
    EXPECT_FALSE(Program.EndActions.GoStandby);
    EXPECT_TRUE(Inhibitors(0).isEmpty());

    // The program's end ends the session.
    Program.Destroy();
    const QStringList calls = Calls();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last(), u"TerminateSession(c3)"_s);
    // Order matters as well as presence: the session is locked, the backup runs, and the
    // termination comes last. Both entries are known to be there from the checks above, so neither
    // position is -1.
    EXPECT_LT(calls.indexOf(u"LockSession(c3)"_s), calls.indexOf(u"TerminateSession(c3)"_s));
    // The next request is answered at once.
    QString reason;
    EXPECT_TRUE(Program.QueryEndSession(true, reason));
}

TEST_F(SessionEventsOnLogind, AShutdownOnlyLogindToldSavesTheStateAndReleasesTheInhibitor)
{
    TEventLogSink sink;
    SetEventSourceEnabled(true);
    EventSourceRegistered = true;
    ArmLogoffSlot();
    // The value to find in the settings file afterwards. Here nobody asked the program beforehand,
    // so it does not start the slots; it saves its state, writes the log entry and lets logind go
    // on.
    Program.LastError = 412;
    ASSERT_EQ(Inhibitors(1).size(), 1);

    Announce(u"PrepareForShutdown"_s, true);
    ASSERT_TRUE(HandleEventsUntil([this] { return !Program.ShutdownDelayHeld; }));
    EXPECT_TRUE(Inhibitors(0).isEmpty());
    EXPECT_TRUE(Jobs.Calls.empty()) << "no time for the slots";
    EXPECT_EQ(SavedLastError(), 412);
    EXPECT_TRUE(SavedSection(u"AutoTask0"_s)) << "the slots keep their state";
    EXPECT_TRUE(sink.Entries().contains(u"Delayed end of the session: shutdown"_s))
        << Str(sink.Entries());

    // Called off: held again.
    Announce(u"PrepareForShutdown"_s, false);
    // The inhibitor was given up for the announced shutdown. When that is called off, the still
    // armed slot needs it back, or the next shutdown would not wait for the program.
    ASSERT_TRUE(HandleEventsUntil([this] { return Program.ShutdownDelayHeld; }));
    EXPECT_EQ(Inhibitors(1).size(), 1);
}

TEST_F(SessionEventsOnLogind, WithoutArmedSlotsNothingIsHeldOrWritten)
{
    TEventLogSink sink;
    SetEventSourceEnabled(true);
    EventSourceRegistered = true;
    Announce(u"PrepareForShutdown"_s, true);
    // Nothing else changes without armed slots, so this mark is the only sign that the signal has
    // arrived. The empty lists below mean something only after that.
    ASSERT_TRUE(HandleEventsUntil([this] { return Program.ShutdownAnnounced; }));
    EXPECT_TRUE(Inhibitors(0).isEmpty());
    EXPECT_FALSE(QFile::exists(IniName));
    EXPECT_TRUE(sink.Entries().isEmpty());
    Announce(u"PrepareForShutdown"_s, false);
    ASSERT_TRUE(HandleEventsUntil([this] { return !Program.ShutdownAnnounced; }));
}

TEST_F(SessionEvents, DrivesFromUDisksRebuildTheSummaryOfAShownWindow)
{
    TPrivateBus bus;
    if (!bus.Running())
        GTEST_SKIP() << "dbus-daemon is missing";
    const QString name = u"org.freedesktop.UDisks2"_s;
    const QString path = u"/org/freedesktop/UDisks2"_s;
    const QString iface = u"org.freedesktop.UDisks2.Manager"_s;
    ASSERT_TRUE(bus.StartMock(name, {u"--session"_s, u"-m"_s, name, path, iface}));
    // Gives the mock a method that behaves like plugging in a drive: it adds a block device object
    // and announces it through the object manager, which is what the watch listens for.
    bus.Call(name, path, u"org.freedesktop.DBus.Mock"_s, u"AddMethod"_s,
             {iface, u"Plug"_s, u"s"_s, QString(),
              u"self.AddObject(args[0], 'org.freedesktop.UDisks2.Block', {}, [])\n"
              u"self.object_manager_emit_added(args[0])"_s});
    TDeviceWatch devices(*bus.Bus, 50);
    devices.SetSettleMs(10);
    // Without this check the watch could have fallen back to the mount table and the test would be
    // about another source than its name says.
    ASSERT_TRUE(devices.UsesUDisks());
    Program.ConnectSessionEvents(nullptr, &devices);
    QSignalSpy changed(&devices, &TDeviceWatch::DevicesChanged);

    // Hidden in the notification area the window shows no summary.
    bus.Call(name, path, iface, u"Plug"_s, {path + u"/block_devices/sdx1"_s});
    // The hidden window leaves nothing in its list to wait for, so the spy on the signal tells
    // when the change has been reported. Only then does an empty list mean that the program chose
    // not to rebuild.
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_TRUE(View.Calls.isEmpty());

    View.Visible = true;
    bus.Call(name, path, iface, u"Plug"_s, {path + u"/block_devices/sdx2"_s});
    ASSERT_TRUE(HandleEventsUntil([this] { return !View.Calls.isEmpty(); }));
    EXPECT_EQ(View.Calls, QStringList {u"summary"_s});
}

TEST_F(SessionEvents, DrivesFromTheMountTableRebuildTheSummary)
{
    TFakeMounts mounts;
    mounts.AddStandardDisks();
    // The connection name is unknown, so there is no bus and the watch has to use the mount table.
    // It is created after the standard disks were added, so they belong to the state it starts
    // from and the stick mounted later is the change.
    TDeviceWatch devices(QDBusConnection(u"qv-no-such-bus"_s), 50);
    devices.SetSettleMs(10);
    Program.ConnectSessionEvents(nullptr, &devices);
    View.Visible = true;
    mounts.Mount(mounts.Folder(u"stick"_s), u"vfat"_s, u"/dev/sdc1"_s, 8, 33);
    ASSERT_TRUE(HandleEventsUntil([this] { return !View.Calls.isEmpty(); }));
    EXPECT_EQ(View.Calls, QStringList {u"summary"_s});
}
