// The main program as its users start it: a process with a private home, offscreen, running
// task files that make_task.py wrote.
#include "FtpServers.h"
#include "PrivateHome.h"
#include "StaleInstance.h"
#include "TaskFixture.h"
#include "TestUtils.h"
#include "platform/ProgramVersion.h"
#include "platform/WinApiUtils.h"
#include "task/Crypt.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::Str;

const QString Qarvon = QStringLiteral(QV_QARVON);

struct TRun
{
    int Exit = -1;
    QByteArray Out;
};

class QarvonTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Home.IsValid());
        ASSERT_TRUE(Dir.isValid());
        Base = Dir.path();
        MakeTree(u"alpha"_s);
    }

    void TearDown() override
    {
        for (QProcess* p : Running) {
            p->kill();
            p->waitForFinished();
            delete p;
        }
    }

    QString Path(const QString& name) const { return Base + u'/' + name; }

    void Write(const QString& name, const QByteArray& data) const
    {
        QDir().mkpath(QFileInfo(Path(name)).path());
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    // A source tree src/<name> with two files, one in a subfolder.
    void MakeTree(const QString& name) const
    {
        Write(u"src/"_s + name + u"/notes.txt"_s, "notes of " + name.toUtf8());
        Write(u"src/"_s + name + u"/sub/data.bin"_s, QByteArray(5000, 'x'));
    }

    // A task that copies src/<source> to dest/<dest>, logged into logs/.
    QString Task(const QString& file, const QString& source, const QString& dest) const
    {
        const QJsonObject d {
            {u"destination"_s, Path(u"dest/"_s + dest)},
            {u"method"_s, u"update"_s},
            {u"log"_s,
             QJsonObject {{u"mode"_s, 2}, {u"name"_s, Path(u"logs/"_s + dest + u".log"_s)}}},
            {u"sources"_s, QJsonArray {test::SourceFixture(Path(u"src/"_s + source))}},
        };
        QDir().mkpath(Path(u"tasks"_s));
        QDir().mkpath(Path(u"logs"_s));
        test::WriteTaskFixture(Path(u"tasks/"_s + file), d);
        return Path(u"tasks/"_s + file);
    }

    // A task with Extra members in its description (keys of Global under "keys").
    QString TaskWith(const QString& file, const QString& source, const QString& dest,
                     const QJsonObject& extra) const
    {
        QJsonObject d {
            {u"destination"_s, Path(u"dest/"_s + dest)},
            {u"method"_s, u"update"_s},
            {u"log"_s,
             QJsonObject {{u"mode"_s, 2}, {u"name"_s, Path(u"logs/"_s + dest + u".log"_s)}}},
            {u"sources"_s, QJsonArray {test::SourceFixture(Path(u"src/"_s + source))}},
        };
        for (auto it = extra.begin(); it != extra.end(); ++it)
            d.insert(it.key(), it.value());
        QDir().mkpath(Path(u"tasks"_s));
        QDir().mkpath(Path(u"logs"_s));
        test::WriteTaskFixture(Path(u"tasks/"_s + file), d);
        return Path(u"tasks/"_s + file);
    }

    // A task whose run copies src/slow/big.bin (8 MB) at 1 MB/s over the older copy that
    // dest/<dest> already holds: the run takes a while, with its temporary copy in the
    // destination.
    QString SlowTask(const QString& file, const QString& dest)
    {
        Write(u"src/slow/big.bin"_s, QByteArray(8 << 20, 'n'));
        Write(u"dest/"_s + dest + u"/slow/big.bin"_s, "the old copy");
        const QString old = Path(u"dest/"_s + dest + u"/slow/big.bin"_s);
        EXPECT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2001-01-01"_s, old}), 0);
        return TaskWith(file, u"slow"_s, dest,
                        {{u"layout"_s, 3}, {u"keys"_s, QJsonObject {{u"Speed"_s, 1000}}}});
    }

    // Waits until the running program has a temporary copy in dest/<dest> (or has ended).
    bool WaitForTemporaryCopy(QProcess* p, const QString& dest) const
    {
        for (;;) {
            if (!Leftovers(dest).isEmpty())
                return true;
            if (p->state() == QProcess::NotRunning)
                return false;
            p->waitForReadyRead(50);
        }
    }

    // Names in dest/<dest> that only a run that is going on, or was cut short, leaves.
    QStringList Leftovers(const QString& dest) const
    {
        QStringList found;
        for (const QString& f : Backup(dest))
            if (f.endsWith(u".tmp"_s) || f.endsWith(u".~tmp"_s) || f.contains(u"-dup"_s)
                || QFileInfo(f).fileName().startsWith(u'.'))
                found << f;
        return found;
    }

    // The files below dest/<dest>, relative to it.
    QStringList Backup(const QString& dest) const
    {
        QStringList files;
        const QString root = Path(u"dest/"_s + dest);
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(root).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    // Settings of the runs in the scratch folder; the runs never wait for anyone.
    QStringList Batch(const QStringList& args) const
    {
        return QStringList {u"/prompt:quiet"_s, u"/ini:"_s + Path(u"Qarvon.ini"_s)} + args;
    }

    // Without Display the program finds no display, as on a server or from a timer.
    TRun Run(const QStringList& args, bool display = true) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (!display) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(QString::fromLatin1(name));
            p.setProcessEnvironment(env);
        }
        p.start(Qarvon, args);
        EXPECT_TRUE(p.waitForStarted());
        EXPECT_TRUE(p.waitForFinished(240000)) << Str(args.join(u' '));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return {p.exitCode(), p.readAll()};
    }

    // A program that keeps running; ended by the test.
    QProcess* Start(const QStringList& args)
    {
        auto* p = new QProcess;
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(Qarvon, args);
        EXPECT_TRUE(p->waitForStarted());
        Running << p;
        return p;
    }

    QString Runtime() const { return qEnvironmentVariable("XDG_RUNTIME_DIR"); }
    QString LockFile() const { return Runtime() + u"/Quillon-"_s + QString::number(getuid()); }
    QString Socket() const { return LockFile() + u".socket"_s; }

    // Waits until the running instance listens (or has ended).
    bool WaitForEndpoint(QProcess* first) const
    {
        for (;;) {
            QLocalSocket s;
            s.connectToServer(Socket());
            if (s.waitForConnected(1000))
                return true;
            if (first->state() == QProcess::NotRunning)
                return false;
            QThread::msleep(100);
        }
    }

    // The output of the running instance once it holds Text.
    QByteArray WaitForOutput(QProcess* p, const QByteArray& text) const
    {
        QByteArray out;
        while (!out.contains(text) && p->state() != QProcess::NotRunning) {
            p->waitForReadyRead(1000);
            out += p->readAll();
        }
        return out + p->readAll();
    }

    test::TPrivateHome Home;
    QTemporaryDir Dir;
    QString Base;
    QList<QProcess*> Running;
};

const QStringList AlphaBackup {u"alpha/notes.txt"_s, u"alpha/sub/data.bin"_s};

TEST_F(QarvonTest, ForceRunsTheTaskAndEndsWithItsStatus)
{
    const QString task = Task(u"t.buj"_s, u"alpha"_s, u"d1"_s);
    const TRun r = Run(Batch({u"/force"_s, task}));
    EXPECT_EQ(r.Exit, 0) << r.Out.toStdString();
    const QStringList files = Backup(u"d1"_s);
    ASSERT_EQ(files.size(), 2) << Str(files.join(u' '));
    for (const QString& f : files)
        EXPECT_TRUE(f.endsWith(u"notes.txt"_s) || f.endsWith(u"data.bin"_s)) << Str(f);
    EXPECT_TRUE(QFileInfo::exists(Path(u"logs/d1.log"_s)));
    // With "/ini:" nothing is written to the user's settings.
    EXPECT_FALSE(QFileInfo::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + u"/Qarvon6"_s));

    // A source that is gone: "source directory not found".
    const QString gone = Task(u"gone.buj"_s, u"none"_s, u"d2"_s);
    const TRun g = Run(Batch({u"/force"_s, gone}));
    EXPECT_EQ(g.Exit, 3) << g.Out.toStdString();
}

// The program carries the project's version, and its log header names it with four numbers.
TEST_F(QarvonTest, TheLogHeaderNamesTheProgramsVersion)
{
    TFileVersionInfo info;
    ASSERT_TRUE(ReadFileVersionInfo(Qarvon, info));
    EXPECT_EQ(info.Version, QStringLiteral(QV_PROGRAM_VERSION));
    EXPECT_EQ(info.Version.count(u'.'), 3);
    EXPECT_EQ(info.InternalName, u"Quillon"_s);

    const TRun r = Run(Batch({u"/force"_s, Task(u"v.buj"_s, u"alpha"_s, u"dv"_s)}));
    ASSERT_EQ(r.Exit, 0) << r.Out.toStdString();
    QFile log(Path(u"logs/dv.log"_s));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(
        text.contains(u"Quillon - 64-bit ("_s + QStringLiteral(QV_PROGRAM_VERSION) + u") ["_s))
        << Str(text.left(300));
}

// A start that could only show windows ends at once without a display, saying why and how a
// run goes unattended; the terminal's "--help" and "--version" answer with or without one.
TEST_F(QarvonTest, WithoutADisplayAStartOfWindowsEndsAtOnce)
{
    for (const QStringList& args : {QStringList(), QStringList {u"-h"_s}}) {
        const TRun r = Run(args, false);
        EXPECT_EQ(r.Exit, 5) << r.Out.toStdString();
        EXPECT_TRUE(r.Out.contains("display")) << r.Out.toStdString();
        EXPECT_TRUE(r.Out.contains("/force")) << r.Out.toStdString();
        EXPECT_EQ(r.Out.count('\n'), 1) << r.Out.toStdString();
    }
    for (bool display : {false, true}) {
        for (const QString& ask : {u"--help"_s, u"/?"_s}) {
            const TRun help = Run({ask}, display);
            EXPECT_EQ(help.Exit, 0) << help.Out.toStdString();
            for (const char* text :
                 {QV_PROGRAM_VERSION, "/force", "/prompt:", "/ini:", "Exit status"})
                EXPECT_TRUE(help.Out.contains(text)) << text << "\n" << help.Out.toStdString();
        }
        const TRun version = Run({u"--version"_s}, display);
        EXPECT_EQ(version.Exit, 0);
        EXPECT_EQ(version.Out, "Qarvon " QV_PROGRAM_VERSION "\n");
    }
}

// A batch run without a display and without "/ini:" takes the default settings without asking
// and keeps them: the next run finds them.
TEST_F(QarvonTest, AHeadlessRunTakesTheDefaultSettingsSilently)
{
    const QString task = Task(u"h.buj"_s, u"alpha"_s, u"dh"_s);
    const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME") + u"/Qarvon6/Qarvon.ini"_s;
    for (int run = 0; run < 2; ++run) {
        const TRun r = Run({u"/force"_s, task}, false);
        EXPECT_EQ(r.Exit, 0) << r.Out.toStdString();
        EXPECT_FALSE(r.Out.contains("first time")) << r.Out.toStdString();
        EXPECT_TRUE(QFileInfo(settings).isFile()) << run;
    }
}

// A task with an FTP destination, run as its users run it, to pyftpdlib on 127.0.0.1.
TEST_F(QarvonTest, ForceBacksUpToAnFtpServer)
{
    if (!test::HavePython("pyftpdlib"))
        GTEST_SKIP() << "python3-pyftpdlib is not installed (tools/setup installs it)";
    const QString root = Path(u"server"_s);
    QDir().mkpath(root);
    test::WriteFile(Path(u"server.py"_s), test::PyFtpServerScript);
    test::TServer server;
    const int port = server.Start(test::Python,
                                  {Path(u"server.py"_s), u"--root"_s, root, u"--cmdlog"_s,
                                   Path(u"cmd.log"_s), u"--password"_s, u"secret 5"_s});
    ASSERT_GT(port, 0);
    const QJsonObject ftp {
        {u"Host"_s, u"127.0.0.1"_s},  {u"Port"_s, port},
        {u"Username"_s, u"tester"_s}, {u"Password"_s, EncryptStoredPassword(u"secret 5"_s)},
        {u"SubDir"_s, u"/backup"_s},  {u"ChangeNames"_s, 0},
        {u"Timeout"_s, 20000},        {u"ConnTimeout"_s, 20000},
    };
    const QJsonObject d {
        {u"ftp"_s, true},
        {u"destination"_s, u"/backup"_s},
        {u"layout"_s, 3},
        {u"log"_s, QJsonObject {{u"mode"_s, 2}, {u"name"_s, Path(u"logs/ftp.log"_s)}}},
        {u"sources"_s, QJsonArray {test::SourceFixture(Path(u"src/alpha"_s))}},
        {u"sections"_s, QJsonObject {{u"Ftp"_s, ftp}}},
    };
    QDir().mkpath(Path(u"tasks"_s));
    QDir().mkpath(Path(u"logs"_s));
    test::WriteTaskFixture(Path(u"tasks/ftp.buj"_s), d);
    const TRun r = Run(Batch({u"/force"_s, Path(u"tasks/ftp.buj"_s)}));
    EXPECT_EQ(r.Exit, 0) << r.Out.toStdString()
                         << test::ReadIfExists(Path(u"logs/ftp.log"_s)).toStdString();
    EXPECT_TRUE(test::ReadIfExists(root + u"/backup/alpha/notes.txt"_s) == "notes of alpha");
    EXPECT_TRUE(test::ReadIfExists(root + u"/backup/alpha/sub/data.bin"_s)
                == QByteArray(5000, 'x'));
}

TEST_F(QarvonTest, AMissingTaskEndsWithOne)
{
    const TRun r = Run(Batch({u"/force"_s, Path(u"tasks/none.buj"_s)}));
    EXPECT_EQ(r.Exit, 1) << r.Out.toStdString();
}

// "/force" without a task runs the automatic-backup slots; there are none.
TEST_F(QarvonTest, ForceAloneRunsTheSlots)
{
    Task(u"t.buj"_s, u"alpha"_s, u"d1"_s);
    const TRun r = Run(Batch({u"/force"_s}));
    EXPECT_EQ(r.Exit, 0) << r.Out.toStdString();
    EXPECT_TRUE(Backup(u"d1"_s).isEmpty());
}

TEST_F(QarvonTest, ParallelRunsEveryTask)
{
    MakeTree(u"beta"_s);
    const QString a = Task(u"a.buj"_s, u"alpha"_s, u"da"_s);
    const QString b = Task(u"b b.buj"_s, u"beta"_s, u"db"_s);
    const TRun r = Run(Batch({u"/force"_s, u"/parallel"_s, a, b}));
    EXPECT_EQ(r.Exit, 0) << r.Out.toStdString();
    EXPECT_EQ(Backup(u"da"_s).size(), 2) << r.Out.toStdString();
    EXPECT_EQ(Backup(u"db"_s).size(), 2) << r.Out.toStdString();
}

// A second interactive start hands its task to the running instance and ends; the first goes
// on.
TEST_F(QarvonTest, ASecondStartHandsItsTaskToTheFirst)
{
    QProcess* first = Start({u"/nosound"_s});
    ASSERT_TRUE(WaitForEndpoint(first)) << first->readAll().toStdString();
    Write(u"tasks/check.vfj"_s, "");
    const TRun second = Run({Path(u"tasks/check.vfj"_s)});
    EXPECT_EQ(second.Exit, 0) << second.Out.toStdString();
    const QByteArray out = WaitForOutput(first, "Task handed over");
    EXPECT_TRUE(out.contains("Task handed over by a later start: "
                             + QFile::encodeName(Path(u"tasks/check.vfj"_s))))
        << out.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    // A start without arguments only shows the first one.
    EXPECT_EQ(Run({}).Exit, 0);
    EXPECT_EQ(first->state(), QProcess::Running);
}

// The endpoint of an instance that crashed is taken over by the next start.
TEST_F(QarvonTest, AGoneInstanceIsTakenOver)
{
    test::WriteLockFile(LockFile(), test::DeadPid(), u"Qarvon"_s);
    test::LeaveSocketFile(Socket());

    QProcess* first = Start({u"/nosound"_s});
    ASSERT_TRUE(WaitForEndpoint(first)) << first->readAll().toStdString();
    Write(u"tasks/r.rsj"_s, "");
    EXPECT_EQ(Run({Path(u"tasks/r.rsj"_s)}).Exit, 0);
    const QByteArray out = WaitForOutput(first, "Task handed over");
    EXPECT_TRUE(out.contains("Task handed over")) << out.toStdString();
}

// SIGTERM and SIGINT are a cancel of the run: the worker stops, its temporary copy goes, the
// log gets its closing lines, the lock goes, and the exit status is that of a cancelled run.
TEST_F(QarvonTest, ASignalCancelsTheRunInOrder)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const QString dest = u"sig"_s + QString::number(signal);
        const QString task = SlowTask(dest + u".buj"_s, dest);
        QProcess* p = Start(Batch({u"/force"_s, task}));
        ASSERT_TRUE(WaitForTemporaryCopy(p, dest)) << p->readAll().toStdString();
        ASSERT_EQ(::kill(pid_t(p->processId()), signal), 0);
        ASSERT_TRUE(p->waitForFinished(120000));
        const QByteArray out = p->readAll();
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << out.toStdString();
        EXPECT_EQ(p->exitCode(), 5) << out.toStdString();
        EXPECT_TRUE(Leftovers(dest).isEmpty()) << Str(Leftovers(dest).join(u' '));
        // The copy it replaced stays as it was.
        EXPECT_EQ(test::ReadIfExists(Path(u"dest/"_s + dest + u"/slow/big.bin"_s)),
                  QByteArray("the old copy"));
        const QString log
            = QString::fromUtf8(test::ReadIfExists(Path(u"logs/"_s + dest + u".log"_s)));
        EXPECT_TRUE(log.contains(u"  Status: "_s)) << Str(log);
        EXPECT_FALSE(
            QFileInfo::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + u"/Qarvon6/Qarvon.lock"_s));
    }
}

// What a killed run left in the destination goes with the next run of the task; a second run
// of the task while the first runs writes nothing of its own there.
TEST_F(QarvonTest, NothingOfAKilledOrConcurrentRunOutlivesTheNext)
{
    const QString slow = SlowTask(u"slow.buj"_s, u"k"_s);
    QProcess* first = Start(Batch({u"/force"_s, slow}));
    ASSERT_TRUE(WaitForTemporaryCopy(first, u"k"_s)) << first->readAll().toStdString();
    const QStringList during = Leftovers(u"k"_s);
    const TRun second = Run(Batch({u"/force"_s, slow}));
    EXPECT_EQ(second.Exit, 5) << second.Out.toStdString();
    EXPECT_EQ(Leftovers(u"k"_s), during) << "the second run wrote into the destination";
    EXPECT_EQ(first->state(), QProcess::Running);

    first->kill();
    first->waitForFinished();
    ASSERT_FALSE(Leftovers(u"k"_s).isEmpty());
    // The same source and destination at full speed.
    const QString fast = TaskWith(u"fast.buj"_s, u"slow"_s, u"k"_s, {{u"layout"_s, 3}});
    const TRun next = Run(Batch({u"/force"_s, fast}));
    EXPECT_EQ(next.Exit, 0) << next.Out.toStdString();
    EXPECT_TRUE(Leftovers(u"k"_s).isEmpty()) << Str(Leftovers(u"k"_s).join(u' '));
    EXPECT_TRUE(test::ReadIfExists(Path(u"dest/k/slow/big.bin"_s)) == QByteArray(8 << 20, 'n'));
}

// Without a display nobody closes the final display or answers a question: a run that would
// wait for one ends all the same, with its own exit status.
TEST_F(QarvonTest, RunsThatWouldWaitForAPersonEndWithoutADisplay)
{
    const QString gone = Task(u"gone.buj"_s, u"none"_s, u"d2"_s);
    Write(u"src/enc/a.txt"_s, "secret");
    const QString encrypted = TaskWith(u"enc.buj"_s, u"enc"_s, u"d3"_s, {{u"encrypt"_s, 1}});
    const struct
    {
        QString Mode;
        QString Task;
        int Exit;
    } cases[] = {{u"wait"_s, gone, 3},
                 {u"error"_s, gone, 3},
                 {u"silent"_s, gone, 3},
                 {u"wait"_s, Task(u"t.buj"_s, u"alpha"_s, u"d1"_s), 0},
                 // The password prompt is answered Cancel: a cancelled run.
                 {u"delay"_s, encrypted, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.Mode + u' ' + c.Task));
        const TRun r = Run(
            {u"/prompt:"_s + c.Mode, u"/ini:"_s + Path(u"Qarvon.ini"_s), u"/force"_s, c.Task});
        EXPECT_EQ(r.Exit, c.Exit) << r.Out.toStdString();
    }
    EXPECT_TRUE(Backup(u"d3"_s).isEmpty());
}

// A task file that cannot be read fails the run as a missing one does: exit status 1, and the
// lines of a missing task in the default log and in "QvErrors.log", whose folder (the user's
// settings folder, which a run with "/ini:" never made) the run makes. "/?" is no task.
TEST_F(QarvonTest, AnUnreadableTaskIsAFailureOnRecord)
{
    QDir().mkpath(Path(u"tasks"_s));
    const QString pipe = Path(u"tasks/pipe.buj"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString ini = Path(u"new/settings/Qarvon.ini"_s);
    const TRun r = Run({u"/prompt:quiet"_s, u"/ini:"_s + ini, u"/force"_s, pipe});
    EXPECT_EQ(r.Exit, 1) << r.Out.toStdString();
    const QString program
        = QString::fromUtf8(test::ReadIfExists(Path(u"new/settings/Qarvon.log"_s)));
    EXPECT_TRUE(program.contains(u" - Could not read from file: "_s + pipe)) << Str(program);
    const QString errors = QString::fromUtf8(
        test::ReadIfExists(qEnvironmentVariable("XDG_CONFIG_HOME") + u"/Qarvon6/QvErrors.log"_s));
    EXPECT_TRUE(errors.contains(u"  *** Task not found!"_s)) << Str(errors);

    const TRun help = Run(Batch({u"/force"_s, u"/?"_s}));
    EXPECT_EQ(help.Exit, 0) << help.Out.toStdString();
}

} // namespace
} // namespace qv
