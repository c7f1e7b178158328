/*
 * Drives a systemd manager through blocking D-Bus calls on the connection given at construction.
 * Methods that change something pass the reply through one translation, which turns D-Bus error
 * names into HRESULT codes; the two readers return an empty value on failure instead, so their
 * callers get no reason. No state is kept between calls besides the connection. New or changed
 * unit files have to be loaded with a reload before systemd acts on their new contents.
 */
#include "services/UserManager.h"

#include "platform/WinError.h"
#include "services/TaskDefinition.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString ManagerName = u"org.freedesktop.systemd1"_s;
const QString ManagerPath = u"/org/freedesktop/systemd1"_s;
const QString ManagerIface = u"org.freedesktop.systemd1.Manager"_s;

// The manager answers at once; a reload of many units may take a little longer.
constexpr int CallTimeout = 25000;

// Anything but a normal reply counts as failure, including the local errors Qt makes for a timeout
// or a lost connection. Names not listed here stay E_FAIL.
TUnitCall ResultOf(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {};
    const QString name = reply.errorName();
    HRESULT code = E_FAIL;
    // Suffixes are compared so that the prefix does not matter:
    // "org.freedesktop.systemd1.LoadFailed" ends up as ERROR_FILE_NOT_FOUND.
    if (name == QLatin1String(NoSuchUnitError) || name.endsWith(u".LoadFailed"_s))
        code = HResultFromWin32(ERROR_FILE_NOT_FOUND);
    else if (name == u"org.freedesktop.DBus.Error.AccessDenied"_s
             || name.endsWith(u".OperationRefused"_s))
        code = HResultFromWin32(ERROR_ACCESS_DENIED);
    else if (name == u"org.freedesktop.DBus.Error.ServiceUnknown"_s
             || name == u"org.freedesktop.DBus.Error.NoReply"_s
             || name == u"org.freedesktop.DBus.Error.Disconnected"_s)
        code = SCHED_E_SERVICE_NOT_RUNNING;
    // The error name stands in for a missing text, so a failure does not reach the user without a
    // message.
    return {code, reply.errorMessage().isEmpty() ? name : reply.errorMessage()};
}

} // namespace

TSystemdUserManager::TSystemdUserManager(const QDBusConnection& bus)
    : FBus(bus)
{
}

namespace {

// Blocks the calling thread until the reply comes or CallTimeout (25 seconds) runs out; a failure
// comes back as an error message, not an exception.
QDBusMessage Call(const QDBusConnection& bus, const QString& path, const QString& iface,
                  const QString& method, const QVariantList& args = {})
{
    QDBusMessage msg = QDBusMessage::createMethodCall(ManagerName, path, iface, method);
    msg.setArguments(args);
    msg.setInteractiveAuthorizationAllowed(false);
    return bus.call(msg, QDBus::Block, CallTimeout);
}

} // namespace

bool TSystemdUserManager::IsRunning()
{
    // The bus interface is null without a connection, so it is tested before use.
    if (!FBus.isConnected() || !FBus.interface())
        return false;
    return FBus.interface()->isServiceRegistered(ManagerName).value();
}

TUnitCall TSystemdUserManager::Reload()
{
    return ResultOf(Call(FBus, ManagerPath, ManagerIface, u"Reload"_s));
}

TUnitCall TSystemdUserManager::EnableUnitFiles(const QStringList& names)
{
    // Persistent (not runtime), replacing links of an earlier version of the same task.
    return ResultOf(
        Call(FBus, ManagerPath, ManagerIface, u"EnableUnitFiles"_s, {names, false, true}));
}

TUnitCall TSystemdUserManager::DisableUnitFiles(const QStringList& names)
{
    return ResultOf(Call(FBus, ManagerPath, ManagerIface, u"DisableUnitFiles"_s, {names, false}));
}

TUnitCall TSystemdUserManager::StartUnit(const QString& name)
{
    // "replace" lets this job supersede a conflicting queued one. The reply means the job was
    // queued, not that the unit has finished starting.
    return ResultOf(Call(FBus, ManagerPath, ManagerIface, u"StartUnit"_s, {name, u"replace"_s}));
}

TUnitCall TSystemdUserManager::StopUnit(const QString& name)
{
    return ResultOf(Call(FBus, ManagerPath, ManagerIface, u"StopUnit"_s, {name, u"replace"_s}));
}

QString TSystemdUserManager::UnitFileState(const QString& name)
{
    const QDBusMessage reply = Call(FBus, ManagerPath, ManagerIface, u"GetUnitFileState"_s, {name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QString();
    return reply.arguments().first().toString();
}

QVariantMap TSystemdUserManager::UnitProperties(const QString& name, const QString& iface)
{
    // LoadUnit, not GetUnit: a service that has not run for a while may have been unloaded.
    const QDBusMessage unit = Call(FBus, ManagerPath, ManagerIface, u"LoadUnit"_s, {name});
    if (unit.type() != QDBusMessage::ReplyMessage || unit.arguments().isEmpty())
        return {};
    const QString path = unit.arguments().first().value<QDBusObjectPath>().path();
    const QDBusMessage reply
        = Call(FBus, path, u"org.freedesktop.DBus.Properties"_s, u"GetAll"_s, {iface});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    QVariantMap result;
    const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
    arg >> result;
    // Values still wrapped in a QDBusVariant are unwrapped one level, so that callers can convert
    // them directly.
    for (auto it = result.begin(); it != result.end(); ++it)
        if (it->canConvert<QDBusVariant>())
            *it = it->value<QDBusVariant>().variant();
    return result;
}

} // namespace qv
