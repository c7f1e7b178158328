/*
 * Subscribes to logind's sleep and shutdown announcements while the object lives and passes them
 * on as Qt signals. D-Bus delivers to the private slots, which emit the public signals with the
 * flag unchanged.
 */
#include "platform/LogindSignals.h"

namespace qv {

namespace {

const QString LoginName = QStringLiteral("org.freedesktop.login1");
const QString ManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString ManagerIface = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

TLogindSignals::TLogindSignals(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , FBus(bus)
{
    if (!FBus.isConnected())
        return;
    // The signals are matched by the service's name, so that they arrive also from a logind
    // that starts (or restarts) after the program.
    const bool sleep
        = FBus.connect(LoginName, ManagerPath, ManagerIface, QStringLiteral("PrepareForSleep"),
                       this, SLOT(SleepAnnounced(bool)));
    const bool shutdown
        = FBus.connect(LoginName, ManagerPath, ManagerIface, QStringLiteral("PrepareForShutdown"),
                       this, SLOT(ShutdownAnnounced(bool)));
    // One failed subscription is enough to make Connected() false, though the other may still
    // deliver its signal.
    FConnected = sleep && shutdown;
}

TLogindSignals::~TLogindSignals()
{
    if (!FBus.isConnected())
        return;
    // The arguments have to match those given to connect, or the subscription is not found; a
    // change to one call belongs in both.
    FBus.disconnect(LoginName, ManagerPath, ManagerIface, QStringLiteral("PrepareForSleep"), this,
                    SLOT(SleepAnnounced(bool)));
    FBus.disconnect(LoginName, ManagerPath, ManagerIface, QStringLiteral("PrepareForShutdown"),
                    this, SLOT(ShutdownAnnounced(bool)));
}

void TLogindSignals::SleepAnnounced(bool start)
{
    emit PrepareForSleep(start);
}

void TLogindSignals::ShutdownAnnounced(bool start)
{
    emit PrepareForShutdown(start);
}

} // namespace qv
