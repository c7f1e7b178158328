#pragma once

#include "TestUtils.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <memory>
#include <vector>

namespace qv::test {

// A D-Bus daemon of the test's own, with python-dbusmock services on it, so that D-Bus clients
// are tested against real peers without touching the machine's buses.
class TPrivateBus
{
public:
    TPrivateBus()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return;
        FDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--print-address"),
                       QStringLiteral("--nofork")});
        if (!FDaemon.waitForStarted())
            return;
        while (!FDaemon.canReadLine() && FDaemon.waitForReadyRead(10000)) { }
        Address = QString::fromUtf8(FDaemon.readLine()).trimmed();
        if (!Address.isEmpty())
            Bus = std::make_unique<QDBusConnection>(
                QDBusConnection::connectToBus(Address, QStringLiteral("qv-test-bus")));
    }
    ~TPrivateBus()
    {
        for (auto& p : FServices) {
            p->kill();
            p->waitForFinished();
        }
        Bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("qv-test-bus"));
        FDaemon.kill();
        FDaemon.waitForFinished();
    }

    bool Running() const { return Bus && Bus->isConnected(); }

    // Starts "python3 -m dbusmock Args..." on this bus and waits until it owns Name.
    bool StartMock(const QString& name, const QStringList& args)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), Address);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(Python, QStringList {QStringLiteral("-m"), QStringLiteral("dbusmock")} + args);
        if (!p->waitForStarted())
            return false;
        FServices.push_back(std::move(p));
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (Bus->interface()->isServiceRegistered(name))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // A method call on this bus that must succeed; its reply.
    QDBusMessage Call(const QString& service, const QString& path, const QString& iface,
                      const QString& method, const QVariantList& args = {})
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(service, path, iface, method);
        msg.setArguments(args);
        const QDBusMessage reply = Bus->call(msg);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << Str(method) << ": " << Str(reply.errorMessage());
        return reply;
    }

    QString Address;
    std::unique_ptr<QDBusConnection> Bus;

private:
    QProcess FDaemon;
    std::vector<std::unique_ptr<QProcess>> FServices;
};

// A test suite against logind's python-dbusmock template on a bus of its own: SetUpTestSuite
// calls StartLogind; every test is skipped without a D-Bus daemon.
class TLogindMockSuite : public ::testing::Test
{
protected:
    // Parameters is the template's JSON object, empty for its defaults.
    static void StartLogind(const QString& parameters = QString())
    {
        Bus = new TPrivateBus;
        if (!Bus->Running())
            return;
        QStringList args = {QStringLiteral("--session"), QStringLiteral("--template"),
                            QStringLiteral("logind")};
        if (!parameters.isEmpty())
            args << QStringLiteral("-p") << parameters;
        Started = Bus->StartMock(QStringLiteral("org.freedesktop.login1"), args);
    }
    static void TearDownTestSuite()
    {
        delete Bus;
        Bus = nullptr;
    }
    void SetUp() override
    {
        if (!Bus->Running())
            GTEST_SKIP() << "dbus-daemon is missing";
        ASSERT_TRUE(Started) << "the logind mock did not start";
    }
    // A call of the mock's own interface.
    static QDBusMessage Mock(const QString& method, const QVariantList& args,
                             const QString& path = QStringLiteral("/org/freedesktop/login1"))
    {
        return Bus->Call(QStringLiteral("org.freedesktop.login1"), path,
                         QStringLiteral("org.freedesktop.DBus.Mock"), method, args);
    }

    static inline TPrivateBus* Bus = nullptr;
    static inline bool Started = false;
};

} // namespace qv::test
