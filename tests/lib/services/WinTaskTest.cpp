// Scheduled tasks registered, listed, changed, enabled, run, stopped and deleted in a recording
// stand-in of the user's service manager on a bus of the test's own; the unit files they leave
// are checked by systemd's verifier.
#include "services/WinTask.h"

#include "platform/WinError.h"
#include "services/TaskUnits.h"

#include "PrivateBus.h"
#include "TestUtils.h"
#include "UnitVerify.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace qv;
using namespace qv::test;

namespace {

// Drives the task scheduler against a mock of systemd on a private D-Bus and checks the unit
// files, the calls the manager receives and the state read back. The bus and the mock are started
// once for the suite, while each test gets an empty unit folder, a cleared record and a new
// manager and scheduler. Tests work through Folder(), which follows the path last set on the
// scheduler. A task has to be registered before it can be fetched, run or changed.
const QString Systemd = u"org.freedesktop.systemd1"_s;
const QString SystemdPath = u"/org/freedesktop/systemd1"_s;
// This is the control interface of python-dbusmock. It sits on the same object as the mocked
// manager, so a test can steer the mock apart from the calls under test.
const QString MockIface = u"org.freedesktop.DBus.Mock"_s;

class WinTaskTest : public ::testing::Test
{
protected:
    // Started stays false if the bus or the mock does not come up, and SetUp decides what that
    // means for each test. Dir has to exist first, because UnitDir() reads it.
    static void SetUpTestSuite()
    {
        Dir = new QTemporaryDir;
        Bus = new TPrivateBus;
        if (!Bus->Running())
            return;
        // The mock receives the folder as a JSON parameter, so it works with the same unit folder
        // that SetUp passes to the scheduler.
        const QString parameters = QString::fromUtf8(
            QJsonDocument(QJsonObject {{u"unit_dir"_s, UnitDir()}}).toJson(QJsonDocument::Compact));
        Started = Bus->StartMock(Systemd,
                                 {u"--session"_s, u"--template"_s,
                                  QStringLiteral(QV_TEST_SUPPORT_DIR "/systemd_user_mock.py"),
                                  u"-p"_s, parameters});
    }
    static void TearDownTestSuite()
    {
        // The bus goes first, while the folder whose path was given to the mock still exists.
        delete Bus;
        Bus = nullptr;
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override
    {
        // This check must precede the one on Started: without a bus the mock cannot have started
        // either, and a missing daemon would count as a failure instead of a skip.
        if (!Bus->Running())
            GTEST_SKIP() << "dbus-daemon is missing";
        ASSERT_TRUE(Started) << "the service manager stand-in did not start";
        // Every test starts with an empty unit folder and an empty record.
        QDir(UnitDir()).removeRecursively();
        QDir().mkpath(UnitDir());
        Mock(u"ClearRecorded"_s);
        Manager = std::make_unique<TSystemdUserManager>(*Bus->Bus);
        ASSERT_EQ(InitWinTaskScheduler(Scheduler, Manager.get(), UnitDir()), S_OK);
        ASSERT_NE(Scheduler->TaskFolder(), nullptr);
    }

    // The scheduler does not get the temporary folder itself but a systemd/user folder below it,
    // which SetUp creates anew.
    static QString UnitDir() { return Dir->filePath(u"systemd/user"_s); }
    static QDBusMessage Mock(const QString& method, const QVariantList& args = {})
    {
        return Bus->Call(Systemd, SystemdPath, MockIface, method, args);
    }
    // Returns the calls since the last ClearRecorded, each as the method name followed by its
    // arguments, in the order received. A reply without arguments reads as an empty list.
    static QStringList Recorded()
    {
        const QDBusMessage reply = Mock(u"Recorded"_s);
        return reply.arguments().isEmpty() ? QStringList()
                                           : reply.arguments().first().toStringList();
    }
    // iface is only the last part of the interface name: Timer becomes
    // org.freedesktop.systemd1.Timer. The properties are wrapped in one variant so that the map
    // travels as a single argument.
    static void SetUnit(const QString& name, const QString& iface, const QVariantMap& props)
    {
        Mock(u"SetUnitProperties"_s,
             {name, u"org.freedesktop.systemd1."_s + iface, QVariant::fromValue(props)});
    }

    // A daily task that runs /bin/true.
    std::unique_ptr<TWinTask> DailyTask()
    {
        std::unique_ptr<TWinTask> task = Scheduler->NewTask();
        task->SetDescription(u"Daily backup"_s);
        TWinTaskAction* action = task->NewAction(taExec);
        action->SetExecPath(u"/bin/true"_s);
        action->SetExecArguments(u"\"/home/alice/Daily.buj\" /sched"_s);
        TWinTaskTrigger* trigger = task->NewTrigger(ttDaily);
        trigger->SetDaysInterval(1);
        // The whole part counts days and the fraction is the time of day: 8.5 / 24 is half past
        // eight in the morning.
        trigger->SetStartTime(45413.0 + 8.5 / 24);
        return task;
    }
    // Valid only while the scheduler has a folder; after SetPath to a missing one the pointer is
    // null. Call it anew after each SetPath instead of keeping the reference.
    TWinTaskFolder& Folder() { return *Scheduler->TaskFolder(); }

    static inline QTemporaryDir* Dir = nullptr;
    static inline TPrivateBus* Bus = nullptr;
    static inline bool Started = false;
    // The scheduler is given a plain pointer to this manager. Members are destroyed in reverse
    // order, so declaring the manager first lets it outlive the scheduler.
    std::unique_ptr<TSystemdUserManager> Manager;
    std::unique_ptr<TWinTaskScheduler> Scheduler;
};

TEST_F(WinTaskTest, RegisterWritesVerifiedUnitsLoadsEnablesAndStartsTheTimer)
{
    ASSERT_EQ(Folder().CreateFolder(u"Qarvon"_s), 0) << Str(Folder().ErrorMessage());
    Scheduler->SetPath(u"\\Qarvon"_s);
    ASSERT_NE(Scheduler->TaskFolder(), nullptr);
    EXPECT_EQ(Folder().FolderName(), u"Qarvon"_s);
    EXPECT_EQ(Folder().FolderPath(), u"\\Qarvon"_s);
    // Forgets whatever creating the folder may have sent, so that the list below holds the
    // registration alone.
    Mock(u"ClearRecorded"_s);

    std::unique_ptr<TWinTask> task = DailyTask();
    task->Settings().SetRunIfMissed(true);
    task->Settings().SetWakeToRun(true);
    ASSERT_EQ(Folder().RegisterTask(u"Daily"_s, *task, QString(), u"secret"_s), 0)
        << Str(Folder().ErrorMessage());
    EXPECT_EQ(Folder().ErrorCode(), 0u);
    // The order matters: systemd learns of new unit files on a reload, so enabling and starting
    // come after it. Only the timer is enabled and started, since starting the service would run
    // the backup at once.
    EXPECT_EQ(
        Recorded(),
        (QStringList {u"Reload"_s, u"EnableUnitFiles Qarvon-Daily.timer runtime=False force=True"_s,
                      u"StartUnit Qarvon-Daily.timer replace"_s}));
    // The folder name and the task name are joined by a hyphen. The service and timer are for
    // systemd, while the .qvtask file holds the definition that the scheduler reads back.
    const QDir dir(UnitDir());
    for (const QString& file :
         {u"Qarvon-Daily.service"_s, u"Qarvon-Daily.timer"_s, u"Qarvon-Daily.qvtask"_s})
        EXPECT_TRUE(dir.exists(file)) << Str(file);
    // The password given for the account is not written anywhere.
    for (const QString& file : dir.entryList(QDir::Files)) {
        QFile f(dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("secret")) << Str(file);
    }
    if (HaveUnitVerifier()) {
        EXPECT_EQ(VerifyUserUnits({dir.filePath(u"Qarvon-Daily.service"_s),
                                   dir.filePath(u"Qarvon-Daily.timer"_s)}),
                  QString());
    }

    ASSERT_EQ(Folder().TaskCount(), 1);
    TWinRegisteredTask* registered = Folder().GetTask(0);
    EXPECT_EQ(registered->TaskName(), u"Daily"_s);
    EXPECT_EQ(registered->TaskIndex(), 0);
    EXPECT_EQ(registered->Path(), u"\\Qarvon\\Daily"_s);
    EXPECT_TRUE(registered->Enabled());
    EXPECT_EQ(registered->Status(), tsReady);
    EXPECT_EQ(registered->StatusAsString(), u"Ready"_s);
    // A task that has not run reports a status code of its own and an empty time, not a zero date.
    EXPECT_EQ(registered->LastResult(), SCHED_S_TASK_HAS_NOT_RUN);
    EXPECT_EQ(registered->LastRunTimeAsString(), QString());
    // Every property of the definition reads back as written.
    EXPECT_EQ(registered->Xml(), task->XmlText());
    EXPECT_EQ(registered->Definition().Description(), u"Daily backup"_s);
    EXPECT_TRUE(registered->Definition().Settings().RunIfMissed());
    ASSERT_EQ(registered->Definition().TriggerCount(), 1);
    EXPECT_EQ(registered->Definition().GetTrigger(0)->TriggerType(), ttDaily);
    // The action runs /bin/true, so finding it by true shows that the folder part is left out of
    // the comparison.
    EXPECT_EQ(registered->IndexOfApp(u"true"_s), 0);
    // The skip comes last, so every other check has run by then. A failure recorded earlier still
    // counts as a failure.
    if (!HaveUnitVerifier())
        GTEST_SKIP() << "systemd-analyze is missing: the unit files were not verified";
}

TEST_F(WinTaskTest, StateLastResultAndNextRunAreReadBack)
{
    ASSERT_EQ(Folder().RegisterTask(u"Daily"_s, *DailyTask(), QString(), QString()), 0)
        << Str(Folder().ErrorMessage());
    TWinRegisteredTask* task = Folder().GetTask(0);
    // 2030-01-15 07:00:00 UTC.
    const quint64 next = 1894604400ull * 1000000ull;
    // systemd gives this time in microseconds, hence the factor of a million. The property is set
    // after the task was fetched, so the task has to ask the manager and not rely on values kept
    // from the listing.
    SetUnit(u"qv_Daily.timer"_s, u"Timer"_s,
            {{u"NextElapseUSecRealtime"_s, QVariant::fromValue(next)}});
    const QDateTime nextLocal = QDateTime::fromSecsSinceEpoch(1894604400, Qt::UTC).toLocalTime();
    // The unit is a day, so 1e-6 allows less than a tenth of a second.
    EXPECT_NEAR(task->NextRunTime(), DateTimeFromQDateTime(nextLocal), 1e-6);
    EXPECT_FALSE(task->NextRunTimeAsString().isEmpty());

    task->Run();
    // Run starts the service, not the timer, so the schedule itself is left alone.
    EXPECT_TRUE(Recorded().contains(u"StartUnit qv_Daily.service replace"_s));
    EXPECT_EQ(task->Status(), tsRunning);
    EXPECT_EQ(task->LastResult(), SCHED_S_TASK_RUNNING);
    // Any real date lies far above 1.0; the check only tells a recorded start from an unset time
    // near zero.
    EXPECT_GT(task->LastRunTime(), 1.0);
    task->Stop();
    EXPECT_TRUE(Recorded().contains(u"StopUnit qv_Daily.service replace"_s));
    EXPECT_EQ(task->Status(), tsReady);

    struct TCase
    {
        int Code; // how the program ended: 1 exited, 2 killed, 3 dumped core
        int Status;
        int Result;
    };
    // An exit code is passed on as it is. An end by signal becomes 128 plus the signal number, as
    // shells report it: 128 + 9 = 137 for a kill and 128 + 6 = 134 for an abort.
    for (const TCase& c :
         {TCase {1, 0, 0}, TCase {1, 3, 3}, TCase {2, 9, 137}, TCase {3, 6, 134}}) {
        Mock(u"FinishService"_s, {u"qv_Daily.service"_s, c.Code, c.Status});
        EXPECT_EQ(task->LastResult(), c.Result) << c.Code << " " << c.Status;
    }
}

TEST_F(WinTaskTest, EnableAndDisableReachTheManagerAtOnce)
{
    ASSERT_EQ(Folder().RegisterTask(u"Daily"_s, *DailyTask(), QString(), QString()), 0);
    Mock(u"ClearRecorded"_s);
    TWinRegisteredTask* task = Folder().GetTask(0);
    task->SetEnabled(false);
    // Disabling alone would only keep the timer from starting at the next login. The stop is what
    // ends the timer that is already waiting.
    EXPECT_EQ(Recorded(),
              (QStringList {u"DisableUnitFiles qv_Daily.timer runtime=False"_s,
                            u"StopUnit qv_Daily.timer replace"_s}));
    EXPECT_FALSE(task->Enabled());
    EXPECT_EQ(task->Status(), tsDisabled);
    // The stored definition follows, so that a later change keeps the task disabled.
    ASSERT_EQ(Scheduler->Refresh(), S_OK);
    // The task is fetched again after Refresh, and the pointer taken before it is no longer used.
    EXPECT_FALSE(
        Folder().GetTask(0)->Definition().Definition()->Settings.value(u"Enabled"_s).toBool());
    Folder().GetTask(0)->SetEnabled(true);
    EXPECT_TRUE(Folder().GetTask(0)->Enabled());
    // The record was not cleared since the disabling, so only the last call is compared.
    EXPECT_EQ(Recorded().last(), u"StartUnit qv_Daily.timer replace"_s);
}

TEST_F(WinTaskTest, ChangingATaskReplacesItsUnits)
{
    ASSERT_EQ(Folder().RegisterTask(u"Daily"_s, *DailyTask(), QString(), QString()), 0);
    std::unique_ptr<TWinTask> changed = DailyTask();
    // A logon trigger has no time to wait for, so the changed task needs no timer.
    changed->DeleteTrigger(0);
    changed->NewTrigger(ttLogon);
    Mock(u"ClearRecorded"_s);
    // Names are compared without regard to case, as the lists show them.
    ASSERT_EQ(Folder().RegisterTask(u"DAILY"_s, *changed, QString(), QString()), 0)
        << Str(Folder().ErrorMessage());
    EXPECT_EQ(Folder().TaskCount(), 1);
    // The task keeps the spelling of its first registration, and with it the unit names: DAILY
    // still uses qv_Daily.
    EXPECT_EQ(Folder().GetTask(0)->TaskName(), u"Daily"_s);
    EXPECT_FALSE(QFile::exists(QDir(UnitDir()).filePath(u"qv_Daily.timer"_s)));
    // The old timer is disabled and stopped before the reload, or it would go on firing for a task
    // that no longer has a schedule. The service is then enabled for the login but not started,
    // which would run the task right away.
    EXPECT_EQ(Recorded(),
              (QStringList {u"DisableUnitFiles qv_Daily.timer runtime=False"_s,
                            u"StopUnit qv_Daily.timer replace"_s, u"Reload"_s,
                            u"EnableUnitFiles qv_Daily.service runtime=False force=True"_s}));
    EXPECT_EQ(Folder().GetTask(0)->Definition().GetTrigger(0)->TriggerType(), ttLogon);
    EXPECT_EQ(Folder().IndexOfTask(u"daily"_s), 0);
}

TEST_F(WinTaskTest, RefusedDefinitionsLeaveNothingBehind)
{
    std::unique_ptr<TWinTask> task = DailyTask();
    // The daily trigger beside it is supported, yet one unsupported trigger refuses the whole
    // task.
    task->NewTrigger(ttIdle);
    EXPECT_EQ(Folder().RegisterTask(u"Idle"_s, *task, QString(), QString()), -1);
    EXPECT_EQ(Folder().ErrorCode(), quint32(HResultFromWin32(ERROR_NOT_SUPPORTED)));
    EXPECT_TRUE(Folder().ErrorMessage().contains(u"On idle"_s)) << Str(Folder().ErrorMessage());
    // No file and no call to the manager: the definition has to be checked before the first write.
    EXPECT_TRUE(QDir(UnitDir()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(Recorded().isEmpty());

    std::unique_ptr<TWinTask> other = DailyTask();
    other->SetLogonType(ltNone);
    EXPECT_EQ(Folder().RegisterTask(u"Other"_s, *other, u"bob"_s, u"pw"_s), -1);
    EXPECT_EQ(Folder().ErrorCode(), quint32(HResultFromWin32(ERROR_NOT_SUPPORTED)));
    // An interactive logon passes no account, whatever the caller gave.
    other->SetLogonType(ltToken);
    EXPECT_EQ(Folder().RegisterTask(u"Other"_s, *other, u"bob"_s, u"pw"_s), 0)
        << Str(Folder().ErrorMessage());
    // A success resets the error code that the refusal before it had set.
    EXPECT_EQ(Folder().ErrorCode(), 0u);

    // A unit of another program with that name is not taken over.
    QFile foreign(QDir(UnitDir()).filePath(u"qv_Foreign.service"_s));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("[Service]\nExecStart=/bin/false\n");
    foreign.close();
    EXPECT_EQ(Folder().RegisterTask(u"Foreign"_s, *DailyTask(), QString(), QString()), -1);
    EXPECT_EQ(Folder().ErrorCode(), quint32(HResultFromWin32(ERROR_ALREADY_EXISTS)));
    // The file is read again to show that the refusal left it byte for byte as it was.
    ASSERT_TRUE(foreign.open(QIODevice::ReadOnly));
    EXPECT_EQ(foreign.readAll(), QByteArray("[Service]\nExecStart=/bin/false\n"));

    // Escaped names beyond what the manager loads.
    EXPECT_EQ(Folder().RegisterTask(QString(40, QChar(0xE9)), *DailyTask(), QString(), QString()),
              -1);
    // Each é takes two bytes in UTF-8, and systemd escapes each byte as four characters such as
    // \xc3. Forty of them give 40 * 2 * 4 = 320 characters, above the 255 a unit name may have.
    EXPECT_EQ(Folder().ErrorCode(), quint32(HResultFromWin32(ERROR_FILENAME_EXCED_RANGE)));
    // The backslash separates folders in a task path, so it cannot be part of a name.
    EXPECT_EQ(Folder().RegisterTask(u"a\\b"_s, *DailyTask(), QString(), QString()), -1);
    EXPECT_EQ(Folder().ErrorCode(), quint32(HResultFromWin32(ERROR_INVALID_NAME)));
}

TEST_F(WinTaskTest, HiddenTasksAreRegisteredButNotListed)
{
    std::unique_ptr<TWinTask> task = DailyTask();
    task->Settings().SetHidden(true);
    EXPECT_EQ(Folder().RegisterTask(u"Hidden"_s, *task, QString(), QString()), -1);
    // RegisterTask returns the index in the list, and a hidden task has none. A result of -1 is
    // therefore a failure only if ErrorCode is not zero.
    EXPECT_EQ(Folder().ErrorCode(), 0u);
    EXPECT_EQ(Folder().TaskCount(), 0);
    EXPECT_TRUE(QFile::exists(QDir(UnitDir()).filePath(u"qv_Hidden.timer"_s)));
    // Deletion goes by name and so also reaches a task that the list does not show.
    EXPECT_TRUE(Folder().DeleteTask(u"Hidden"_s)) << Str(Folder().ErrorMessage());
    EXPECT_FALSE(QFile::exists(QDir(UnitDir()).filePath(u"qv_Hidden.timer"_s)));
}

TEST_F(WinTaskTest, DeleteStopsDisablesRemovesAndReloads)
{
    ASSERT_EQ(Folder().RegisterTask(u"Daily"_s, *DailyTask(), QString(), QString()), 0);
    Mock(u"ClearRecorded"_s);
    EXPECT_TRUE(Folder().DeleteTask(u"daily"_s)) << Str(Folder().ErrorMessage());
    // The timer is stopped first so that it cannot fire during the removal, and the reload comes
    // last so that the manager drops the units whose files are gone.
    EXPECT_EQ(Recorded(),
              (QStringList {u"StopUnit qv_Daily.timer replace"_s,
                            u"DisableUnitFiles qv_Daily.timer runtime=False"_s, u"Reload"_s}));
    EXPECT_TRUE(QDir(UnitDir()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(Folder().TaskCount(), 0);

    EXPECT_FALSE(Folder().DeleteTask(u"Daily"_s));
    EXPECT_EQ(Folder().ErrorCode(), quint32(HResultFromWin32(ERROR_FILE_NOT_FOUND)));
    EXPECT_FALSE(Folder().ErrorMessage().isEmpty());
}

TEST_F(WinTaskTest, FoldersAreUnitNamePrefixes)
{
    EXPECT_EQ(Folder().FolderName(), QString());
    EXPECT_EQ(Folder().FolderPath(), u"\\"_s);
    ASSERT_EQ(Folder().CreateFolder(u"Qarvon"_s), 0);
    // Folder names ignore case like task names do, so qarvon collides with Qarvon.
    EXPECT_EQ(Folder().CreateFolder(u"qarvon"_s), -1);
    EXPECT_EQ(Folder().ErrorCode(), quint32(HResultFromWin32(ERROR_ALREADY_EXISTS)));
    ASSERT_EQ(Folder().FolderCount(), 1);
    EXPECT_EQ(Folder().GetFolder(0)->Path(), u"\\Qarvon"_s);
    EXPECT_EQ(Folder().IndexOfFolder(u"QARVON"_s), 0);

    Scheduler->SetPath(u"\\Qarvon"_s);
    ASSERT_EQ(Folder().CreateFolder(u"Sub"_s), 0);
    Scheduler->SetPath(u"\\Qarvon\\Sub"_s);
    ASSERT_EQ(Folder().RegisterTask(u"Weekly"_s, *DailyTask(), QString(), QString()), 0)
        << Str(Folder().ErrorMessage());
    // Each folder level adds its name and a hyphen: \Qarvon\Sub with Weekly gives
    // Qarvon-Sub-Weekly. Tasks in the root take the prefix qv_ instead.
    EXPECT_TRUE(QFile::exists(QDir(UnitDir()).filePath(u"Qarvon-Sub-Weekly.timer"_s)));
    // A task of a sub-folder is not listed in its parent or in the root.
    Scheduler->SetPath(u"\\Qarvon"_s);
    // The file name also starts with the parent's prefix Qarvon-. Matching by prefix alone would
    // list it here as a task named Sub-Weekly.
    EXPECT_EQ(Folder().TaskCount(), 0);
    EXPECT_FALSE(Folder().DeleteFolder(u"Sub"_s));
    EXPECT_EQ(Folder().ErrorCode(), quint32(HResultFromWin32(ERROR_DIR_NOT_EMPTY)));
    Scheduler->SetPath(u"\\Qarvon\\Sub"_s);
    // The folder has to be emptied from inside, and the path then set back to the parent, because
    // DeleteFolder removes a child of the current folder.
    ASSERT_TRUE(Folder().DeleteTask(u"Weekly"_s));
    Scheduler->SetPath(u"\\Qarvon"_s);
    EXPECT_TRUE(Folder().DeleteFolder(u"Sub"_s)) << Str(Folder().ErrorMessage());
    EXPECT_EQ(Folder().FolderCount(), 0);
    EXPECT_FALSE(Folder().DeleteFolder(u"Sub"_s));
    EXPECT_EQ(Folder().ErrorCode(), quint32(HResultFromWin32(ERROR_FILE_NOT_FOUND)));

    // A folder that does not exist leaves the scheduler without a folder.
    Scheduler->SetPath(u"\\Missing"_s);
    EXPECT_EQ(Scheduler->TaskFolder(), nullptr);
    // Refresh reports the missing folder as well, until a path that exists is set again.
    EXPECT_EQ(Scheduler->Refresh(), HResultFromWin32(ERROR_FILE_NOT_FOUND));
    Scheduler->SetPath(u"\\"_s);
    EXPECT_NE(Scheduler->TaskFolder(), nullptr);
}

TEST_F(WinTaskTest, ADamagedDefinitionIsReportedWithoutHidingTheOthers)
{
    ASSERT_EQ(Folder().RegisterTask(u"Daily"_s, *DailyTask(), QString(), QString()), 0);
    QFile damaged(QDir(UnitDir()).filePath(u"qv_Broken.qvtask"_s));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The file is written behind the scheduler's back, so it is noticed only at the next Refresh.
    damaged.write("{ not json");
    damaged.close();
    // An error here does not mean that the folder is gone. Unlike with a missing folder,
    // TaskFolder() stays usable and lists the tasks that could be read.
    EXPECT_EQ(Scheduler->Refresh(), SCHED_E_MALFORMEDXML);
    ASSERT_NE(Scheduler->TaskFolder(), nullptr);
    EXPECT_EQ(Folder().TaskCount(), 1);
    EXPECT_EQ(Folder().ErrorCode(), quint32(SCHED_E_MALFORMEDXML));
    EXPECT_TRUE(Folder().ErrorMessage().contains(u"qv_Broken.qvtask"_s));
}

TEST_F(WinTaskTest, RunOfATaskThatRefusesManualStartsRaises)
{
    std::unique_ptr<TWinTask> task = DailyTask();
    task->Settings().SetAllowDemandStart(false);
    // The setting does not hinder registration; it takes effect only when Run is called.
    ASSERT_EQ(Folder().RegisterTask(u"NoDemand"_s, *task, QString(), QString()), 0);
    try {
        Folder().GetTask(0)->Run();
        // FAIL leaves the test at once. An exception of another type is not caught here and fails
        // the test as well.
        FAIL() << "no error";
    } catch (const EOleError& e) {
        EXPECT_EQ(e.ErrorCode, HResultFromWin32(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(e.Message().isEmpty());
    }
}

// Uses a bus of its own without the mock, so nobody owns the systemd name there. The fixture would
// not do, as its SetUp requires a running mock.
TEST(WinTaskSchedulerTest, WithoutAServiceManagerThereIsNoScheduler)
{
    TPrivateBus bus;
    if (!bus.Running())
        GTEST_SKIP() << "dbus-daemon is missing";
    QTemporaryDir dir;
    TSystemdUserManager manager(*bus.Bus);
    std::unique_ptr<TWinTaskScheduler> scheduler;
    // The failure is told by the result alone, and the scheduler pointer stays null, so callers
    // must check one of them before use.
    EXPECT_EQ(InitWinTaskScheduler(scheduler, &manager, dir.path()), SCHED_E_SERVICE_NOT_RUNNING);
    EXPECT_EQ(scheduler, nullptr);
}

} // namespace
