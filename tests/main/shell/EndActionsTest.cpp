/*
 * Checks how the result of a backup run turns into power off, restart, log off, sleep or screen
 * lock. Ending takes two steps: the first sets DownTask and LogOffMode around the end of the
 * program, and DoShutdown later makes the login call; sleep and lock are called at once. The
 * program and the error boxes are recording doubles, and the login service is a global that both
 * fixtures install before a test and clear after it. One fixture records login calls in memory,
 * the other sends them through TLogindService to a mock logind on a private bus, which its tests
 * share.
 */
#include "shell/EndActions.h"

#include "EndActionDoubles.h"
#include "EventLogSink.h"
#include "LoginServiceDouble.h"
#include "PrivateBus.h"

#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "platform/LoginService.h"
#include "platform/WinApiUtils.h"
#include "platform/WinError.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusObjectPath>

#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// Holds the priority and the interactive mode that SetUp gives FActions. Both places must change
// together, or the expected call no longer matches.
const QString BackupsCall = QStringLiteral("RunSessionEndBackups(%1|%2)")
                                .arg(int(QThread::LowPriority))
                                .arg(int(iaQuiet));
// The order is part of the expectation: the settings are saved before the backups run, and the
// program ends last. BackupsCall must stay defined above, since globals of one source file are
// initialised in order of definition.
const QStringList EndWithBackups = {QStringLiteral("CloseBackupForm"), QStringLiteral("SaveToIni"),
                                    BackupsCall, QStringLiteral("EndProgram(false)")};

// The end actions with the recording login service in place of logind.
class EndActions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Puts the test process in session 7, the number seen later in TerminateSession(7) and
        // LockSession(7).
        FLogin.ProcessSession.insert(quint32(getpid()), QStringLiteral("7"));
        SetLoginService(&FLogin);
        FActions.BuThPr = QThread::LowPriority;
        FActions.InterActiveMode = iaQuiet;
        // The event log switches are global, so the value found here is put back in TearDown, even
        // after a failed test.
        FRegistered = EventSourceRegistered;
    }
    void TearDown() override
    {
        SetLoginService(nullptr);
        EventSourceRegistered = FRegistered;
        SetEventSourceEnabled(false);
    }
    // Another user works on the machine.
    void OtherUserLoggedOn()
    {
        TLoginSession bob;
        bob.Id = QStringLiteral("4");
        bob.Uid = 1001;
        bob.UserName = QStringLiteral("bob");
        bob.Class = QStringLiteral("user");
        bob.Type = QStringLiteral("x11");
        bob.State = QStringLiteral("active");
        FLogin.Sessions.append(bob);
        // The id is entered here as well as in Sessions. The idle-off test later clears Sessions
        // alone, and the id left here then no longer blocks the power off.
        FLogin.OtherProcessSessions.insert(bob.Id);
    }

    TRecordingLoginService FLogin;
    TRecordingEndHost FHost;
    TRecordingEndDisplay FDisplay;
    // Constructed from the two doubles above, so it has to stay declared after them.
    TEndActions FActions {FHost, FDisplay};
    bool FRegistered = false;
};

} // namespace

TEST_F(EndActions, ResultsWithoutAnActionChangeNothing)
{
    // Set to true beforehand, so that a result which wrongly reset it would be noticed.
    FActions.GoStandby = true;
    for (TBuResult r : {brOK, brError, brWait, brRepeat})
        FActions.PerformAction(r);
    EXPECT_TRUE(FHost.Calls.isEmpty());
    EXPECT_TRUE(FLogin.Calls.isEmpty());
    EXPECT_FALSE(FActions.DownTask);
    EXPECT_EQ(FActions.LogOffMode, dmNone);
    EXPECT_EQ(FActions.SuspendMode, smNone);
    EXPECT_TRUE(FActions.GoStandby);
    // Without DownTask there is nothing to carry out, so DoShutdown returns false and makes no
    // call.
    EXPECT_FALSE(FActions.DoShutdown());
    EXPECT_TRUE(FLogin.Calls.isEmpty());
}

TEST_F(EndActions, ShutdownAndLogoffEndTheProgramAfterTheSessionEndBackups)
{
    const struct
    {
        TBuResult Result;
        TDownMode Mode;
        const char* Call;
    } cases[] = {
        {brShutdown, dmShutdown, "PowerOff"},
        {brLogOff, dmLogOff, "TerminateSession(7)"},
    };
    for (const auto& c : cases) {
        FHost.Calls.clear();
        FLogin.Calls.clear();
        // Both cases use the same FActions. The flags are set to the opposite of what is expected,
        // so the second case cannot pass on what the first left behind.
        FActions.DownTask = false;
        FActions.GoStandby = true;
        FActions.PerformAction(c.Result);
        EXPECT_EQ(FHost.Calls, EndWithBackups) << c.Call;
        EXPECT_TRUE(FActions.DownTask);
        EXPECT_EQ(FActions.LogOffMode, c.Mode);
        EXPECT_FALSE(FActions.GoStandby);
        // Nothing happens to the computer before the program ends.
        EXPECT_TRUE(FLogin.Calls.isEmpty());
        // The second step, made once the program has ended. Only now does the login service get a
        // call, chosen by LogOffMode.
        EXPECT_TRUE(FActions.DoShutdown());
        EXPECT_EQ(FLogin.Calls, QStringList {QString::fromLatin1(c.Call)});
    }
    // A failed session-end backup does not keep the program from ending.
    FHost.Calls.clear();
    // DoEndProg goes on to EndProgram whatever the backups return. EndProgWithBackup, tested
    // further down, stops at the same error.
    FHost.BackupResult = brError;
    FActions.DoEndProg(dmRestart);
    EXPECT_EQ(FHost.Calls, EndWithBackups);
    EXPECT_TRUE(FActions.DownTask);
}

TEST_F(EndActions, StandbyAndHibernationKeepTheProgramRunning)
{
    FActions.GoStandby = true;
    FActions.PerformAction(brStandby);
    FActions.PerformAction(brHibernate);
    // Both calls were made inside PerformAction, without waiting for DoShutdown.
    EXPECT_EQ(FLogin.Calls, (QStringList {"Sleep(suspend)", "Sleep(hibernate)"}));
    // The second request replaces the first.
    EXPECT_EQ(FActions.SuspendMode, smHibernate);
    EXPECT_TRUE(FHost.Calls.isEmpty());
    EXPECT_FALSE(FActions.DownTask);
    EXPECT_TRUE(FActions.GoStandby);
    // Sleeping does not set DownTask, so no second step follows and the count of calls stays at
    // two.
    EXPECT_FALSE(FActions.DoShutdown());
    EXPECT_EQ(FLogin.Calls.size(), 2);
}

TEST_F(EndActions, ShutdownAfterAStandbyStillShutsDown)
{
    // A standby asked for earlier leaves the end of the program to the shutdown.
    FActions.PerformAction(brStandby);
    FActions.PerformAction(brShutdown);
    // Drops the suspend call, so that the comparison covers DoShutdown alone.
    FLogin.Calls.clear();
    EXPECT_TRUE(FActions.DoShutdown());
    EXPECT_EQ(FLogin.Calls, QStringList {"PowerOff"});
}

TEST_F(EndActions, WithBackupsTheEndWaitsForTheirSuccessAndSleepDoesNot)
{
    FHost.BackupResult = brError;
    // On failed backups the mode is already stored but DownTask is not set. DoShutdown therefore
    // refuses: the flag releases the action, not the mode.
    EXPECT_FALSE(FActions.EndProgWithBackup(dmShutdown));
    EXPECT_EQ(FHost.Calls, (QStringList {"SaveToIni", BackupsCall}));
    EXPECT_FALSE(FActions.DownTask);
    EXPECT_EQ(FActions.LogOffMode, dmShutdown);
    EXPECT_FALSE(FActions.DoShutdown());
    EXPECT_TRUE(FLogin.Calls.isEmpty());

    FHost.Calls.clear();
    // The false tells of the failed backups, not of the sleep, which is still requested.
    EXPECT_FALSE(FActions.SuspendWithBackup(smStandby));
    EXPECT_EQ(FHost.Calls, (QStringList {"SaveToIni", BackupsCall}));
    EXPECT_EQ(FLogin.Calls, QStringList {"Sleep(suspend)"});

    FHost.BackupResult = brOK;
    FHost.Calls.clear();
    // Success sets DownTask but leaves closing the form and ending the program to the caller,
    // unlike DoEndProg.
    EXPECT_TRUE(FActions.EndProgWithBackup(dmPowerOff));
    EXPECT_TRUE(FActions.DownTask);
    // The caller ends the program.
    EXPECT_EQ(FHost.Calls, (QStringList {"SaveToIni", BackupsCall}));
    EXPECT_TRUE(FActions.SuspendWithBackup(smHibernate));

    FHost.Calls.clear();
    // Cleared so that the next call has to set it again. Without backups the settings are not
    // saved either: the form is closed and the program ends.
    FActions.DownTask = false;
    FActions.DoEndProgNoBackup(dmLogOff);
    EXPECT_EQ(FHost.Calls, (QStringList {"CloseBackupForm", "EndProgram(false)"}));
    EXPECT_TRUE(FActions.DownTask);
    EXPECT_EQ(FActions.LogOffMode, dmLogOff);
}

TEST_F(EndActions, AStopWhileTheBackupsRunLeavesTheComputerAsItIs)
{
    // The program is told to stop (SIGTERM) during the backups that were to come first.
    FHost.DuringBackups = [this] {
        // Runs as part of the backups, so the stop arrives after the action has begun and an early
        // check of Stopped could not catch it. DownTask and SuspendMode are cleared as well, and
        // the actions must not set them again afterwards.
        FActions.Stopped = true;
        FActions.DownTask = false;
        FActions.SuspendMode = smNone;
    };
    // The stop came during the backups, so the sleep that should have followed is dropped.
    EXPECT_FALSE(FActions.SuspendWithBackup(smHibernate));
    // The backups did not fail: the caller ends the program, but without the end action.
    EXPECT_TRUE(FActions.EndProgWithBackup(dmShutdown));
    EXPECT_FALSE(FActions.DownTask);
    // The program still ends, but DownTask stays false, which keeps DoShutdown from powering off.
    FActions.DoEndProg(dmPowerOff);
    EXPECT_FALSE(FActions.DownTask);
    EXPECT_TRUE(FHost.Calls.endsWith(QStringLiteral("EndProgram(false)")));
    EXPECT_FALSE(FActions.DoShutdown());
    EXPECT_TRUE(FLogin.Calls.isEmpty());
}

TEST_F(EndActions, IdleOffOnlyWhenNobodyElseIsLoggedOn)
{
    // Asked for once and tried three times below: a refusal by DoShutdown leaves DownTask and the
    // mode in place, so the last try succeeds without a new request.
    FActions.DoEndProgNoBackup(dmIdleOff);
    OtherUserLoggedOn();
    EXPECT_FALSE(FActions.DoShutdown());
    // Sessions that cannot be counted may be in use too.
    FLogin.Sessions.clear();
    FLogin.ProcessesListable = false;
    EXPECT_FALSE(FActions.DoShutdown());
    EXPECT_TRUE(FLogin.Calls.isEmpty());
    // Holding back because of another user is no failure, so no error box appears.
    EXPECT_TRUE(FDisplay.Errors.isEmpty());

    FLogin.ProcessesListable = true;
    EXPECT_TRUE(FActions.DoShutdown());
    EXPECT_EQ(FLogin.Calls, QStringList {"PowerOff"});
}

TEST_F(EndActions, AnEndTaskWithoutAModeDoesNothing)
{
    // Set by hand to get a pending end without a mode. It must be neither carried out nor reported
    // as an error.
    FActions.DownTask = true;
    FActions.LogOffMode = dmNone;
    EXPECT_FALSE(FActions.DoShutdown());
    EXPECT_TRUE(FLogin.Calls.isEmpty()) << "no end action must not log the user off";
    EXPECT_TRUE(FDisplay.Errors.isEmpty());
}

TEST_F(EndActions, ARefusalIsShownAndLogged)
{
    // The text that both the boxes and the log entries are expected to end with after a refused
    // call.
    const QString reason = SystemErrorText(ERROR_ACCESS_DENIED);
    FLogin.PowerResult = false;
    FLogin.SleepResult = false;
    TEventLogSink sink;
    SetEventSourceEnabled(true);

    // Interactive: a box, and the entry when the event log is on.
    EventSourceRegistered = true;
    FActions.InterActiveMode = iaPrompt;
    FActions.DoEndProgNoBackup(dmPowerOff);
    EXPECT_FALSE(FActions.DoShutdown());
    FActions.PerformAction(brStandby);
    // The box and the log entry word the same failure differently: "!" and a line break before the
    // reason here, a colon in the entries below.
    EXPECT_EQ(FDisplay.Errors,
              (QStringList {QStringLiteral("Error on shutting down or logging off!\r\n") + reason,
                            QStringLiteral("Error on suspending system!\r\n") + reason}));
    QString entries = sink.Entries();
    EXPECT_TRUE(
        entries.contains(QStringLiteral("Error on shutting down or logging off: ") + reason))
        << Str(entries);
    EXPECT_TRUE(entries.contains(QStringLiteral("Error on suspending the system: ") + reason))
        << Str(entries);

    // Quiet: no box, only the entry; nothing at all when the event log is off.
    FDisplay.Errors.clear();
    FActions.InterActiveMode = iaQuiet;
    EXPECT_FALSE(FActions.DoShutdown());
    EXPECT_TRUE(FDisplay.Errors.isEmpty());
    // One entry from the interactive try and one from the quiet try; the request stayed pending
    // after the first refusal.
    EXPECT_EQ(sink.Entries().count(QStringLiteral("shutting down")), 2);
    EventSourceRegistered = false;
    EXPECT_FALSE(FActions.DoShutdown());
    EXPECT_FALSE(FActions.DoSuspend());
    EXPECT_TRUE(FDisplay.Errors.isEmpty());
    // The snapshot in entries was taken after the first two failures. Since then only the quiet
    // shutdown has added a line; the two calls with the event source unregistered have added none.
    EXPECT_EQ(sink.Entries().count(u'\n'), entries.count(u'\n') + 1);
}

TEST_F(EndActions, LockingTheScreen)
{
    EXPECT_TRUE(FActions.LockScreen());
    EXPECT_EQ(FLogin.Calls, QStringList {"LockSession(7)"});
    // In the double this result also governs LockSession, not just the power calls.
    FLogin.PowerResult = false;
    EXPECT_FALSE(FActions.LockScreen());
}

// --- Against logind's python-dbusmock template on a bus of the test's own

namespace {

// Runs the end actions through the real D-Bus client code. The mock is started once for the suite,
// so a test that replaces one of its methods has to restore it.
class EndActionsOnLogind : public TLogindMockSuite
{
protected:
    static void SetUpTestSuite()
    {
        StartLogind();
        // Without a running mock the calls below would have no receiver.
        if (!Started)
            return;
        // Our own process belongs to session c3.
        Mock(QStringLiteral("AddSession"),
             {QStringLiteral("c3"), QStringLiteral("seat0"), quint32(getuid()),
              QStringLiteral("alice"), true});
        // Answers with the path of c3 whatever process id is asked for. "u" and "o" are the D-Bus
        // signatures of an unsigned number and an object path, and the code is Python that sets
        // the reply in ret.
        AddMethod(QStringLiteral("GetSessionByPID"), QStringLiteral("u"), QStringLiteral("o"),
                  QStringLiteral("ret = '/org/freedesktop/login1/session/c3'"));
    }
    void SetUp() override
    {
        TLogindMockSuite::SetUp();
        // A skip or a fatal failure in the base class returns from that function only, so it has
        // to be checked here before the bus is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        FLogind = std::make_unique<TLogindService>(*Bus->Bus);
        SetLoginService(FLogind.get());
        // Comes last, so that calls from earlier tests and from the set-up do not count.
        Mock(QStringLiteral("ClearCalls"), {});
    }
    // The global pointer is cleared before the fixture destroys FLogind.
    void TearDown() override { SetLoginService(nullptr); }

    static void AddMethod(const QString& name, const QString& in, const QString& out, const QString& code)
    {
        Mock(QStringLiteral("AddMethod"),
             {QStringLiteral("org.freedesktop.login1.Manager"), name, in, out, code});
    }
    // Every Manager call the mock saw since the test began, as "Name(arguments)", in order.
    QStringList Calls()
    {
        const QDBusMessage reply = Mock(QStringLiteral("GetCalls"), {});
        const QDBusArgument calls = reply.arguments().value(0).value<QDBusArgument>();
        QStringList list;
        calls.beginArray();
        while (!calls.atEnd()) {
            // The time is not used, but the fields of the structure must be read in their order to
            // reach the name and the arguments.
            quint64 time = 0;
            QString method;
            QVariantList args;
            calls.beginStructure();
            calls >> time >> method >> args;
            calls.endStructure();
            // Lookups made on the way to an action are left out, so the tests compare the actions
            // themselves.
            if (method == QLatin1String("GetSessionByPID") || method == QLatin1String("Get"))
                continue;
            QStringList shown;
            for (const QVariant& a : args)
                shown.append(a.toString());
            // One argument gives "PowerOff(false)", none gives "ListSessions()".
            list.append(method + u'(' + shown.join(u',') + u')');
        }
        calls.endArray();
        return list;
    }

    std::unique_ptr<TLogindService> FLogind;
    TRecordingEndHost FHost;
    TRecordingEndDisplay FDisplay;
};

} // namespace

TEST_F(EndActionsOnLogind, EachEndActionCallsItsMethod)
{
    // Never an interactive authorisation: nobody may be there to give it.
    const struct
    {
        TDownMode Mode;
        const char* Call;
    } cases[] = {
        {dmShutdown, "PowerOff(false)"},    {dmPowerOff, "PowerOff(false)"},
        {dmHybrid, "PowerOff(false)"},      {dmRestart, "Reboot(false)"},
        {dmLogOff, "TerminateSession(c3)"}, {dmIdleOff, "ListSessions()|PowerOff(false)"},
    };
    for (const auto& c : cases) {
        Mock(QStringLiteral("ClearCalls"), {});
        // A new object for each mode, so no flag or mode carries over. The recorded calls are
        // cleared for the same reason.
        TEndActions actions(FHost, FDisplay);
        actions.DoEndProgNoBackup(c.Mode);
        EXPECT_TRUE(actions.DoShutdown()) << c.Call;
        // The bar separates expected calls: for dmIdleOff the sessions are listed first, and the
        // power off follows because the one session belongs to the test's own user.
        EXPECT_EQ(Calls(), QString::fromLatin1(c.Call).split(u'|'));
    }
    EXPECT_TRUE(FDisplay.Errors.isEmpty());
}

TEST_F(EndActionsOnLogind, SleepAndLock)
{
    TEndActions actions(FHost, FDisplay);
    actions.PerformAction(brStandby);
    actions.PerformAction(brHibernate);
    EXPECT_TRUE(actions.LockScreen());
    EXPECT_EQ(Calls(), (QStringList {"Suspend(false)", "Hibernate(false)", "LockSession(c3)"}));
    EXPECT_TRUE(FDisplay.Errors.isEmpty());
}

TEST_F(EndActionsOnLogind, ARefusedCallIsReported)
{
    // Python code for the mock: the method raises, which reaches the client as a D-Bus error with
    // this name.
    const QString refuse = QStringLiteral("raise dbus.exceptions.DBusException('Access denied', "
                                          "name='org.freedesktop.DBus.Error.AccessDenied')");
    AddMethod(QStringLiteral("PowerOff"), QStringLiteral("b"), QString(), refuse);
    AddMethod(QStringLiteral("Suspend"), QStringLiteral("b"), QString(), refuse);
    AddMethod(QStringLiteral("LockSession"), QStringLiteral("s"), QString(), refuse);
    TEndActions actions(FHost, FDisplay);
    actions.DoEndProgNoBackup(dmShutdown);
    // The results are kept and checked later, so that no assertion can leave the test before the
    // mock has its methods back.
    const bool shutDown = actions.DoShutdown();
    actions.PerformAction(brStandby);
    const bool locked = actions.LockScreen();
    // The next test gets logind's own methods back.
    AddMethod(QStringLiteral("PowerOff"), QStringLiteral("b"), QString(), QString());
    AddMethod(QStringLiteral("Suspend"), QStringLiteral("b"), QString(), QString());
    AddMethod(QStringLiteral("LockSession"), QStringLiteral("s"), QString(), QString());

    EXPECT_FALSE(shutDown);
    EXPECT_FALSE(locked);
    // Three calls were refused but two boxes appeared: a failed lock is told by the return value
    // alone.
    ASSERT_EQ(FDisplay.Errors.size(), 2);
    EXPECT_TRUE(FDisplay.Errors[0].startsWith(QStringLiteral("Error on shutting down")));
    EXPECT_TRUE(FDisplay.Errors[1].startsWith(QStringLiteral("Error on suspending system!")));
}
