#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

// Readable values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '{' << l.join(u"|").toStdString() << '}';
}
inline void PrintTo(const QByteArray& b, std::ostream* os)
{
    *os << b.toHex(' ').toStdString();
}

namespace qv::test {

// Debian's python, which has the Debian modules the tests use.
inline const QString Python = QStringLiteral("/usr/bin/python3");

inline QString S(const char16_t* s)
{
    return QString::fromUtf16(s);
}

inline std::string Str(const QString& s)
{
    return s.toStdString();
}

// Standard output of a tool that must succeed; Input is fed to its standard input.
inline QByteArray RunTool(const QString& program, const QStringList& args,
                          const QByteArray& input = QByteArray())
{
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForStarted()) << Str(program);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000)) << Str(program);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << Str(program);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// Processes events (deferred deletions too) until Done or a minute has passed; false on the
// latter.
template<typename TPred> bool RunEventsUntil(TPred done)
{
    for (int i = 0; i < 12000 && !done(); ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    return done();
}

// Root passes every permission check and so hides what an ordinary user meets. As root this
// runs the current test again in a child as the user nobody (this program through setpriv),
// checks that it passed there and answers True: the caller returns. The test is skipped when
// it cannot be run so. False for an ordinary user: the test runs here.
inline bool RanAsNobody()
{
    if (::geteuid() != 0)
        return false;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) {
        [] { GTEST_SKIP() << "running as root, and there is no setpriv to run as nobody"; }();
        return true;
    }
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(
        setpriv,
        {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
         QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=%1.%2")
             .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()))});
    EXPECT_TRUE(p.waitForFinished(120000));
    const QByteArray out = p.readAll();
    if (out.contains("[  SKIPPED ] 1 test"))
        [&] { GTEST_SKIP() << "as nobody: " << out.toStdString(); }();
    else
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    return true;
}

// Mounting needs root, and a private mount namespace keeps the test's mounts from the machine.
// As root with unshare this runs the current test again in a child in a private mount
// namespace (QV_TEST_CHILD set), checks that it passed there and answers True: the caller
// returns. In that child it answers False: the test runs here. Otherwise the test is skipped
// and the answer is True.
inline bool RanInMountNamespace()
{
    if (qEnvironmentVariableIsSet("QV_TEST_CHILD"))
        return false;
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (::geteuid() != 0 || unshare.isEmpty()) {
        [] { GTEST_SKIP() << "no private mount namespace to mount in"; }();
        return true;
    }
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_TEST_CHILD"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(unshare,
            {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
             QCoreApplication::applicationFilePath(),
             QStringLiteral("--gtest_filter=%1.%2")
                 .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()))});
    EXPECT_TRUE(p.waitForFinished(120000));
    const QByteArray out = p.readAll();
    if (!out.contains("[==========]") || out.contains("[  SKIPPED ] 1 test"))
        [&] { GTEST_SKIP() << "in a private mount namespace: " << out.toStdString(); }();
    else
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    return true;
}

// Sets (or with nullopt removes) an environment variable for the lifetime of the object.
class TEnvVar
{
public:
    TEnvVar(const char* name, std::optional<QString> value)
        : FName(name)
        , FWasSet(qEnvironmentVariableIsSet(name))
        , FOld(qgetenv(name))
    {
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    }
    ~TEnvVar()
    {
        if (FWasSet)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char* FName;
    bool FWasSet;
    QByteArray FOld;
};

} // namespace qv::test
