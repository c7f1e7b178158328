#include "shell/StartUp.h"

#include "StaleInstance.h"
#include "TestUtils.h"
#include "base/InitProg.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::DeadPid;
using test::LeaveSocketFile;
using test::Str;
using test::WriteLockFile;

// --- pre-scan

struct TClassifyCase
{
    QString Argument;
    TStartFlags Flags;
    // What is passed on.
    QString Passed;
};

TEST(PreScan, ClassifiesEachArgument)
{
    const TClassifyCase cases[] = {
        // "edit" comes before "end:" and "elevate" in the chain.
        {u"/e"_s, sfEdit, u"/e"_s},
        {u"/EDIT"_s, sfEdit, u"/EDIT"_s},
        {u"-edit"_s, sfEdit, u"-edit"_s},
        // Taken out, so that the restarted program does not restart again.
        {u"/elevate"_s, sfElevate, QString()},
        {u"/el"_s, sfElevate, QString()},
        {u"/f"_s, sfBatch, u"/f"_s},
        {u"/force"_s, sfBatch, u"/force"_s},
        {u"/clean"_s, sfBatch, u"/clean"_s},
        {u"/re"_s, sfBatch, u"/re"_s},
        {u"-verify"_s, sfBatch, u"-verify"_s},
        {u"/showlog"_s, sfBatch, u"/showlog"_s},
        // "s" begins "showlog" as well as "sched".
        {u"/s"_s, sfBatch, u"/s"_s},
        {u"/directory:/data/src"_s, sfBatch, u"/directory:/data/src"_s},
        {u"/auto"_s, sfAuto, u"/auto"_s},
        {u"/a"_s, sfAuto, u"/a"_s},
        {u"/ini:/home/u/my.ini"_s, sfIniGiven, u"/ini:/home/u/my.ini"_s},
        {u"/portable"_s, sfIniGiven, u"/portable"_s},
        {u"/end:shutdown"_s, sfEndAction, u"/end:shutdown"_s},
        {u"/end:"_s, sfEndAction, u"/end:"_s},
        // Switches that need a value are nothing without one.
        {u"/ini:"_s, 0, u"/ini:"_s},
        {u"/end"_s, 0, u"/end"_s},
        {u"/ini"_s, 0, u"/ini"_s},
        {u"/quiet"_s, 0, u"/quiet"_s},
        {u"/prompt:quiet"_s, 0, u"/prompt:quiet"_s},
        // An empty word begins every switch word.
        {u"/"_s, sfBatch | sfAuto, u"/"_s},
        // Absolute paths are files, also when their first folder begins a switch word.
        {u"/home/u/x.buj"_s, 0, u"/home/u/x.buj"_s},
        {u"/e/x.buj"_s, 0, u"/e/x.buj"_s},
        {u"/force/t.buj"_s, 0, u"/force/t.buj"_s},
        {u"/tmp/a b.buj"_s, 0, u"/tmp/a b.buj"_s},
        {u"task.buj"_s, 0, u"task.buj"_s},
        {QString(), 0, QString()},
    };
    for (const auto& c : cases) {
        TStartFlags flags = 0;
        EXPECT_EQ(ClassifyStartArgument(c.Argument, flags), c.Passed) << Str(c.Argument);
        EXPECT_EQ(flags, c.Flags) << Str(c.Argument);
    }
    // The flags add up.
    TStartFlags flags = sfAuto;
    ClassifyStartArgument(u"/force"_s, flags);
    EXPECT_EQ(flags, sfAuto | sfBatch);
}

// Each line of a response file is one argument, classified as it stands; the arguments go on as
// a list, names with blanks whole.
TEST(PreScan, ReadsResponseFilesFieldByField)
{
    QTemporaryDir dir;
    const QString resp = dir.filePath(u"args.txt"_s);
    QFile f(resp);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("/auto ; start the slots\n"
            "  /elevate\n"
            "; only a comment\n"
            "\n"
            "/home/u/my task.buj\n"
            "/ini:/home/u/q.ini\n");
    f.close();
    QStringList passed;
    const TStartFlags flags = PreScanCommandLine(
        {u"/nosound"_s, u"@"_s + resp, u"/tmp/second one.buj"_s, u"/elevate"_s}, passed);
    EXPECT_EQ(flags, sfAuto | sfElevate | sfIniGiven);
    EXPECT_EQ(passed,
              (QStringList {u"/nosound"_s, u"/auto"_s, u"/home/u/my task.buj"_s,
                            u"/ini:/home/u/q.ini"_s, u"/tmp/second one.buj"_s}));

    EXPECT_EQ(PreScanCommandLine({u"/tmp/a.buj"_s, u"b.buj"_s}, passed), 0u);
    EXPECT_EQ(passed, (QStringList {u"/tmp/a.buj"_s, u"b.buj"_s}));
}

TEST(PreScan, FirstTaskArgument)
{
    EXPECT_EQ(FirstTaskArgument({u"/force"_s, u"@resp"_s, u"-x"_s, u"/home/u/a.buj"_s, u"b.buj"_s}),
              u"/home/u/a.buj"_s);
    EXPECT_EQ(FirstTaskArgument({u"/e"_s, QString(), u"b.buj"_s}), u"b.buj"_s);
    EXPECT_EQ(FirstTaskArgument({u"/auto"_s, u"/elevate"_s, u"@x"_s}), QString());
    EXPECT_EQ(FirstTaskArgument({}), QString());
}

TEST(PreScan, ShortVersionTitle)
{
    EXPECT_EQ(ShortVersionTitleOf(u"Qarvon"_s, u"6.5.1.12"_s, true), u"Qarvon 6.5.1"_s);
    EXPECT_EQ(ShortVersionTitleOf(QString(), u"2.0"_s, true), u"Quillon 2"_s);
    EXPECT_EQ(ShortVersionTitleOf(u"X"_s, u"7"_s, true), u"X 7"_s);
    EXPECT_EQ(ShortVersionTitleOf(u"X"_s, u"7.1"_s, false), u"Quillon 6.4"_s);
    // The test program has no version record.
    EXPECT_EQ(ShortVersionTitle(), u"Quillon 6.4"_s);
}

// --- the endpoint

// Runs Work on a thread of its own while this thread serves the event loop, as the running
// instance does while a later start waits for its answer.
template<typename F> void WhileServing(F&& work)
{
    std::atomic<bool> done {false};
    std::thread t([&] {
        work();
        done = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    t.join();
    QCoreApplication::processEvents();
}

struct TReceived
{
    QList<std::pair<int, QString>> Tasks;
    int Shown = 0;
};

class InstanceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        First.SetTaskReceiver([this](int flag, const QString& name) {
            Got.Tasks.append({flag, name});
        });
        First.SetShowHandler([this] { ++Got.Shown; });
    }

    TInstanceAnswer SendAside(TInstanceRequest request, const QString& name,
                              QString* refusal = nullptr)
    {
        TInstanceAnswer answer = anNoInstance;
        WhileServing([&] { answer = Second.Send(request, name, refusal); });
        return answer;
    }

    // Aside: a first instance of this process answers meanwhile; else the start runs here, where
    // it may become the first instance itself.
    TStartDecision StartAside(const QStringList& args, int choice = 6, bool aside = true)
    {
        TStartUpEnvironment env;
        env.Arguments = args;
        env.StartDialog = [this, choice](const QString& title, const QString& name) {
            Dialogs << title + u'|' + name;
            return choice;
        };
        env.StartElevated = [this](const QStringList& a, const QByteArray& input) {
            Elevated << a;
            Inputs << input;
            return ElevateAnswer;
        };
        env.ShowError = [this](const QString& msg) { Errors << msg; };
        TStartDecision decision = sdRun;
        if (aside)
            WhileServing([&] { decision = InitSingleInstance(Second, env, Passed); });
        else
            decision = InitSingleInstance(Second, env, Passed);
        return decision;
    }

    QString Path(const QString& name) const { return Dir.filePath(name); }

    QString Touch(const QString& name) const
    {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return f.fileName();
    }

    QTemporaryDir Dir;
    TSingleInstance First {Dir.path()};
    TSingleInstance Second {Dir.path()};
    TReceived Got;
    QStringList Dialogs, Errors, Passed;
    QList<QStringList> Elevated;
    QList<QByteArray> Inputs;
    bool ElevateAnswer = true;
};

TEST_F(InstanceTest, OneFirstInstanceWithAPrivateEndpoint)
{
    ASSERT_TRUE(First.BecomeFirst());
    EXPECT_TRUE(First.IsFirst());
    EXPECT_FALSE(Second.BecomeFirst());
    EXPECT_TRUE(Second.LockHeldElsewhere());
    EXPECT_FALSE(First.LockHeldElsewhere());
    EXPECT_EQ(First.LockFileName(), Dir.path() + u"/Quillon-"_s + QString::number(getuid()));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(First.LockFileName()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(First.SocketName()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    First.Done();
    EXPECT_FALSE(QFile::exists(First.LockFileName()));
    EXPECT_TRUE(Second.BecomeFirst());
}

// A folder that others may write to is no place for the endpoint.
TEST_F(InstanceTest, NoEndpointInAFolderOthersMayWrite)
{
    QFile::setPermissions(Dir.path(), QFileDevice::Permissions(0x7777));
    EXPECT_FALSE(First.BecomeFirst());
    EXPECT_FALSE(QFile::exists(First.LockFileName()));
}

TEST_F(InstanceTest, RequestsReachTheFirstInstance)
{
    ASSERT_TRUE(First.BecomeFirst());
    EXPECT_EQ(SendAside(irOpenTask, u"/data/tasks/a.buj"_s), anTaken);
    EXPECT_EQ(SendAside(irSelectTask, u"/data/tasks/b c.buj"_s), anTaken);
    EXPECT_EQ(SendAside(irShowWindow, QString()), anTaken);
    EXPECT_EQ(Got.Tasks,
              (QList<std::pair<int, QString>> {{0, u"/data/tasks/a.buj"_s},
                                               {1, u"/data/tasks/b c.buj"_s}}));
    EXPECT_EQ(Got.Shown, 1);

    // Names are never cut: 600 characters arrive whole.
    const QString name = u"/data/"_s + QString(200, u'a') + u'/' + QString(200, u'b') + u'/'
        + QString(188, u'c') + u".buj"_s;
    ASSERT_EQ(name.size(), 600);
    EXPECT_EQ(SendAside(irOpenTask, name), anTaken);
    ASSERT_EQ(Got.Tasks.size(), 3);
    EXPECT_EQ(Got.Tasks.last().second, name);
}

// A batch run with an end action asks the running instance to close; it stays, and so does its
// endpoint.
TEST_F(InstanceTest, CloseRequestsAreIgnored)
{
    ASSERT_TRUE(First.BecomeFirst());
    EXPECT_EQ(SendAside(irClose, QString()), anTaken);
    EXPECT_TRUE(First.IsFirst());
    EXPECT_EQ(StartAside({u"/force"_s, u"/end:shutdown"_s}), sdRun);
    EXPECT_TRUE(First.IsFirst());
    EXPECT_EQ(SendAside(irOpenTask, u"/t/a.buj"_s), anTaken);
    EXPECT_EQ(Got.Tasks.size(), 1);
    EXPECT_EQ(Got.Shown, 0);
}

// Names the running instance cannot take are refused with the reason, and nothing is opened.
TEST_F(InstanceTest, NamesItCannotTakeAreRefused)
{
    ASSERT_TRUE(First.BecomeFirst());
    const QString relative = u"tasks/a.buj"_s;
    const QString withNull = u"/t/a"_s + QChar(0) + u".buj"_s;
    const QString longPart = u"/t/"_s + QString(256, u'x');
    for (const QString& name : {QString(), relative, withNull, longPart}) {
        QString why;
        EXPECT_EQ(SendAside(irOpenTask, name, &why), anRefused) << Str(name);
        EXPECT_FALSE(why.isEmpty());
    }
    QString why;
    EXPECT_EQ(SendAside(TInstanceRequest(77), QString(), &why), anRefused);
    EXPECT_TRUE(Got.Tasks.isEmpty());

    // Until the program can take a task, a hand-over is refused, not dropped.
    TSingleInstance early(Dir.path() + u"/early"_s);
    ASSERT_TRUE(QDir().mkpath(Dir.path() + u"/early"_s));
    ASSERT_TRUE(early.BecomeFirst());
    TSingleInstance client(Dir.path() + u"/early"_s);
    TInstanceAnswer answer = anTaken;
    WhileServing([&] { answer = client.Send(irOpenTask, u"/t/a.buj"_s, &why); });
    EXPECT_EQ(answer, anRefused);
    EXPECT_EQ(why, u"The running program is still starting."_s);
}

// --- the start-up decision against a first instance in this process

TEST_F(InstanceTest, AStartWithoutArgumentsShowsTheFirstInstance)
{
    ASSERT_TRUE(First.BecomeFirst());
    EXPECT_EQ(StartAside({}), sdEnd);
    EXPECT_EQ(Got.Shown, 1);
    EXPECT_EQ(StartFlags, 0u);
    // With a switch the later start ends without showing anything.
    EXPECT_EQ(StartAside({u"/auto"_s}), sdEnd);
    EXPECT_EQ(Got.Shown, 1);
    EXPECT_TRUE(Got.Tasks.isEmpty());
    EXPECT_TRUE(Dialogs.isEmpty());
    EXPECT_FALSE(Second.IsFirst());
}

TEST_F(InstanceTest, ABackupTaskIsHandedOverByTheStartDialog)
{
    ASSERT_TRUE(First.BecomeFirst());
    const QString task = Touch(u"t.buj"_s);
    // A relative name is handed over in full: the running instance has another current folder.
    const QString oldCurrent = QDir::currentPath();
    QDir::setCurrent(Dir.path());
    const TStartDecision decision = StartAside({u"t.buj"_s}, 6);
    QDir::setCurrent(oldCurrent);
    EXPECT_EQ(decision, sdEnd);
    EXPECT_EQ(Dialogs, QStringList {u"Quillon 6.4|"_s + task});
    EXPECT_EQ(Got.Tasks, (QList<std::pair<int, QString>> {{0, task}}));
    EXPECT_EQ(Got.Shown, 1);
    EXPECT_EQ(InstanceTaskFile, task);

    // "Control Panel": select it on the backup page.
    EXPECT_EQ(StartAside({task}, 7), sdEnd);
    ASSERT_EQ(Got.Tasks.size(), 2);
    EXPECT_EQ(Got.Tasks[1], std::make_pair(1, task));
    EXPECT_EQ(Got.Shown, 2);
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(InstanceTest, StartBackupRunsHereAndCancelEnds)
{
    ASSERT_TRUE(First.BecomeFirst());
    const QString task = Touch(u"t.buj"_s);
    EXPECT_EQ(StartAside({task}, 1), sdRun);
    EXPECT_EQ(StartFlags, TStartFlags(sfRunHere));
    EXPECT_FALSE(Second.IsFirst());
    EXPECT_EQ(StartAside({task}, 2), sdEnd);
    EXPECT_EQ(Dialogs.size(), 2);
    EXPECT_TRUE(Got.Tasks.isEmpty());
    EXPECT_EQ(Got.Shown, 0);
}

TEST_F(InstanceTest, ToolTasksAreHandedOverWithoutADialog)
{
    ASSERT_TRUE(First.BecomeFirst());
    const QString task = Touch(u"check.VFJ"_s);
    EXPECT_EQ(StartAside({task}), sdEnd);
    EXPECT_TRUE(Dialogs.isEmpty());
    EXPECT_EQ(Got.Tasks, (QList<std::pair<int, QString>> {{0, task}}));
    // A name that is no file: nothing handed over, the window shown.
    EXPECT_EQ(StartAside({Path(u"missing.buj"_s)}), sdEnd);
    EXPECT_EQ(Got.Tasks.size(), 1);
    EXPECT_EQ(Got.Shown, 2);
}

TEST_F(InstanceTest, BatchStartsRunBesideTheFirstInstance)
{
    ASSERT_TRUE(First.BecomeFirst());
    const QString task = Touch(u"t.buj"_s);
    for (const QStringList& args : {QStringList {u"/force"_s, task}, QStringList {u"/e"_s, task},
                                    QStringList {u"/ini:/x.ini"_s}, QStringList {u"/end:"_s}}) {
        EXPECT_EQ(StartAside(args), sdRun) << Str(args.join(u' '));
        EXPECT_FALSE(Second.IsFirst());
    }
    EXPECT_TRUE(Dialogs.isEmpty());
    EXPECT_TRUE(Got.Tasks.isEmpty());
    EXPECT_EQ(Got.Shown, 0);
    // Without a first instance a batch start does not become one either.
    First.Done();
    EXPECT_EQ(StartAside({u"/force"_s, task}, 6, false), sdRun);
    EXPECT_FALSE(Second.IsFirst());
    EXPECT_EQ(StartAside({task}, 6, false), sdRun);
    EXPECT_TRUE(Second.IsFirst());
}

TEST_F(InstanceTest, RefusedHandOverIsShown)
{
    First.SetTaskReceiver(nullptr);
    ASSERT_TRUE(First.BecomeFirst());
    const QString task = Touch(u"t.buj"_s);
    EXPECT_EQ(StartAside({task}, 6), sdEnd);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(task)) << Str(Errors[0]);
    EXPECT_TRUE(Errors[0].contains(u"still starting"_s)) << Str(Errors[0]);
}

// The elevated program gets the other arguments as a list; when it was not started this one
// goes on.
TEST_F(InstanceTest, ElevatedRestart)
{
    ASSERT_TRUE(First.BecomeFirst());
    const QStringList args {u"/elevate"_s, u"/force"_s, u"/home/u/my task.buj"_s};
    EXPECT_EQ(StartAside(args), sdEnd);
    ASSERT_EQ(Elevated.size(), 1);
    EXPECT_EQ(Elevated[0], (QStringList {u"/force"_s, u"/home/u/my task.buj"_s}));
    ElevateAnswer = false;
    EXPECT_EQ(StartAside(args), sdRun);
    EXPECT_EQ(StartFlags, TStartFlags(sfElevate | sfBatch));
    EXPECT_EQ(Passed, Elevated[0]);
    EXPECT_EQ(Got.Shown, 0);
}

// No password of "/user:" reaches the command line of the elevated program: it goes on its
// standard input; a program that is not elevated keeps its arguments as they were.
TEST_F(InstanceTest, ElevatedRestartTakesThePasswordOffTheCommandLine)
{
    ASSERT_TRUE(First.BecomeFirst());
    qunsetenv("QARVON_PASSWORD");
    ElevateAnswer = false;
    const QStringList args {u"/elevate"_s, u"/force"_s, u"/user:anna:s3cret pw"_s, u"a.buj"_s};
    EXPECT_EQ(StartAside(args), sdRun);
    ASSERT_EQ(Elevated.size(), 1);
    EXPECT_EQ(Elevated[0], (QStringList {u"/force"_s, u"/user:anna"_s, u"a.buj"_s}));
    EXPECT_EQ(Inputs[0], QByteArray("s3cret pw\n"));
    EXPECT_EQ(Passed, args.mid(1));
}

TEST(ElevatedArguments, PasswordsGoToTheInput)
{
    const struct
    {
        QStringList Args;
        QByteArray Variable;
        QStringList Passed;
        QByteArray Input;
    } cases[] = {
        {{u"/force"_s, u"t.buj"_s}, {}, {u"/force"_s, u"t.buj"_s}, {}},
        {{u"/user:anna"_s}, {}, {u"/user:anna"_s}, {}},
        {{u"/user:anna"_s}, "from env", {u"/user:anna"_s}, "from env\n"},
        {{u"-us:anna:x:y"_s}, "from env", {u"-us:anna"_s}, "x:y\n"},
        {{u"/user:a:1"_s, u"/user:b:2"_s}, {}, {u"/user:a"_s, u"/user:b"_s}, "2\n"},
        // A file whose name looks like the switch is no switch.
        {{u"/home/user:x.buj"_s}, {}, {u"/home/user:x.buj"_s}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.Args.join(u' ')));
        if (c.Variable.isEmpty())
            qunsetenv("QARVON_PASSWORD");
        else
            qputenv("QARVON_PASSWORD", c.Variable);
        QByteArray input;
        EXPECT_EQ(ElevatedArguments(c.Args, input), c.Passed);
        EXPECT_EQ(input, c.Input);
    }
    qunsetenv("QARVON_PASSWORD");
}

// --- endpoints left behind

TEST_F(InstanceTest, AGoneInstanceIsTakenOver)
{
    WriteLockFile(First.LockFileName(), DeadPid(), u"Qarvon"_s);
    LeaveSocketFile(First.SocketName());
    ASSERT_TRUE(First.BecomeFirst());
    EXPECT_EQ(SendAside(irShowWindow, QString()), anTaken);
    EXPECT_EQ(Got.Shown, 1);
}

// The number in a lock file may belong to a living process again (here: this one); a lock that
// no one holds with a socket no one answers on is still taken over.
TEST_F(InstanceTest, AnUnheldLockWithASilentSocketIsTakenOver)
{
    WriteLockFile(First.LockFileName(), QCoreApplication::applicationPid(),
                  QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    LeaveSocketFile(First.SocketName());
    ASSERT_TRUE(First.BecomeFirst());
    EXPECT_EQ(SendAside(irOpenTask, u"/t/a.buj"_s), anTaken);
    EXPECT_EQ(Got.Tasks.size(), 1);
}

// A living owner keeps its lock even when its socket does not answer; a later start then runs
// on its own instead of failing.
TEST_F(InstanceTest, ALivingOwnerWithoutSocketLetsTheStartRun)
{
    QLockFile held(First.LockFileName());
    ASSERT_TRUE(held.tryLock(0));
    EXPECT_FALSE(First.BecomeFirst());
    EXPECT_TRUE(QFile::exists(First.LockFileName()));
    EXPECT_EQ(StartAside({}), sdRun);
    const QString task = Touch(u"t.buj"_s);
    EXPECT_EQ(StartAside({task}, 6), sdRun);
    EXPECT_FALSE(Second.IsFirst());
    EXPECT_TRUE(Errors.isEmpty());
}

// --- between processes: this program again as the other instance

// Runs this test program as the child Mode with Env; its standard output.
QByteArray RunChild(const QString& mode, const QString& folder,
                    const QProcessEnvironment& more = {}, const QStringList& prefix = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QV_STARTUP_CHILD"_s, mode);
    env.insert(u"QV_STARTUP_FOLDER"_s, folder);
    for (const QString& key : more.keys())
        env.insert(key, more.value(key));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList args {QCoreApplication::applicationFilePath(),
                            u"--gtest_filter=StartUpChild.Run"_s};
    if (prefix.isEmpty())
        p.start(args[0], args.mid(1));
    else
        p.start(prefix[0], prefix.mid(1) + args);
    EXPECT_TRUE(p.waitForStarted());
    // The first instance of this process answers while the child waits.
    while (p.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return p.readAllStandardOutput();
}

QString ChildValue(const QByteArray& out, const char* key)
{
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith(QByteArray(key) + '='))
            return QString::fromUtf8(line.mid(qstrlen(key) + 1));
    return u"(none)"_s;
}

// The other side of the process tests; it does nothing unless a test started it.
TEST(StartUpChild, Run)
{
    const QString mode = qEnvironmentVariable("QV_STARTUP_CHILD");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as the child of the start-up process tests";
    TSingleInstance instance(qEnvironmentVariable("QV_STARTUP_FOLDER"));
    if (mode == u"first"_s) {
        std::printf("FIRST=%d\n", instance.BecomeFirst() ? 1 : 0);
    } else if (mode == u"show"_s) {
        std::printf("ANSWER=%d\n", int(instance.Send(irShowWindow, QString())));
    } else if (mode == u"second"_s) {
        TStartUpEnvironment env;
        for (const QJsonValue& v : QJsonDocument::fromJson(qgetenv("QV_STARTUP_ARGS")).array())
            env.Arguments << v.toString();
        const int choice = qEnvironmentVariableIntValue("QV_STARTUP_CHOICE");
        env.StartDialog = [choice](const QString&, const QString&) { return choice; };
        env.ShowError = [](const QString& msg) { std::printf("ERROR=%s\n", qPrintable(msg)); };
        QStringList passed;
        std::printf("DECISION=%d\n", int(InitSingleInstance(instance, env, passed)));
    }
    std::fflush(stdout);
}

TEST_F(InstanceTest, ProcessesTakeOverAGoneInstance)
{
    WriteLockFile(First.LockFileName(), DeadPid(), u"Qarvon"_s);
    LeaveSocketFile(First.SocketName());
    EXPECT_EQ(ChildValue(RunChild(u"first"_s, Dir.path()), "FIRST"), u"1"_s);
    // It ended: its endpoint went with it.
    EXPECT_FALSE(QFile::exists(First.LockFileName()));
    EXPECT_FALSE(QFile::exists(First.SocketName()));
    EXPECT_TRUE(First.BecomeFirst());
    EXPECT_EQ(ChildValue(RunChild(u"first"_s, Dir.path()), "FIRST"), u"0"_s);
}

TEST_F(InstanceTest, ProcessesHandOverALongNameWhole)
{
    ASSERT_TRUE(First.BecomeFirst());
    const QString sub = QString(200, u'a') + u'/' + QString(200, u'b');
    ASSERT_TRUE(QDir(Dir.path()).mkpath(sub));
    const QString rest = u'/' + QString(600 - Dir.path().size() - sub.size() - 6, u'c') + u".buj"_s;
    const QString task = Touch(sub + rest);
    ASSERT_EQ(task.size(), 600);
    QProcessEnvironment env;
    env.insert(u"QV_STARTUP_ARGS"_s,
               QString::fromUtf8(QJsonDocument(QJsonArray {task}).toJson(QJsonDocument::Compact)));
    env.insert(u"QV_STARTUP_CHOICE"_s, u"6"_s);
    const QByteArray out = RunChild(u"second"_s, Dir.path(), env);
    EXPECT_EQ(ChildValue(out, "DECISION"), QString::number(sdEnd)) << out.toStdString();
    ASSERT_EQ(Got.Tasks.size(), 1) << out.toStdString();
    EXPECT_EQ(Got.Tasks[0].second, task);
    EXPECT_EQ(Got.Shown, 1);
}

// Only the user of the running instance may reach it: another user finds the socket closed to
// him, and when someone opens it to everyone the instance still turns him away.
TEST_F(InstanceTest, AnotherUserCannotConnect)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process as another user";
    const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
    if (setpriv.isEmpty())
        GTEST_SKIP() << "no setpriv";
    // The folder is open to nobody; only the socket in it is not.
    ASSERT_TRUE(QFile::setPermissions(Dir.path(), QFileDevice::Permissions(0x7755)));
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_TRUE(First.BecomeFirst());
    // Nobody looks for his own name: in his folder it leads to our socket.
    const QString other = Path(u"other"_s);
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(
        QFile::link(First.SocketName(),
                    other + u"/Quillon-"_s + QString::number(nobody->pw_uid) + u".socket"_s));
    const QStringList asNobody {setpriv, u"--reuid=nobody"_s, u"--regid=nogroup"_s,
                                u"--clear-groups"_s};
    QByteArray out = RunChild(u"show"_s, other, {}, asNobody);
    EXPECT_EQ(ChildValue(out, "ANSWER"), QString::number(anNoInstance)) << out.toStdString();
    ASSERT_TRUE(QFile::setPermissions(First.SocketName(), QFileDevice::Permissions(0x6666)));
    out = RunChild(u"show"_s, other, {}, asNobody);
    EXPECT_EQ(ChildValue(out, "ANSWER"), QString::number(anNoInstance)) << out.toStdString();
    EXPECT_EQ(Got.Shown, 0);
    // The user himself still gets through.
    EXPECT_EQ(ChildValue(RunChild(u"show"_s, Dir.path()), "ANSWER"), QString::number(anTaken));
    EXPECT_EQ(Got.Shown, 1);
}

} // namespace
} // namespace qv
