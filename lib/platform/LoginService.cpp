/*
 * Answers questions about login sessions and asks for power actions through blocking D-Bus calls
 * to logind. LoginService() hands out the replacement if one is set, else a logind object built at
 * first use. The methods that talk to logind check the connection first, send through one helper
 * with a shared timeout, and turn a failure into false, an empty string or -1. Listing the
 * sessions of processes goes another way: it reads /proc and takes the ids from cgroup paths,
 * without the bus.
 */
#include "platform/LoginService.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace qv {

namespace {

const QString LoginName = QStringLiteral("org.freedesktop.login1");
const QString ManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString ManagerIface = QStringLiteral("org.freedesktop.login1.Manager");
const QString SessionIface = QStringLiteral("org.freedesktop.login1.Session");
const QString PropsIface = QStringLiteral("org.freedesktop.DBus.Properties");

// logind answers at once; a longer wait only means a stuck bus, and callers run at start-up
// and at the end of a session.
constexpr int CallTimeout = 3000;

// Null means that no replacement is set and DefaultService answers.
std::atomic<TLoginService*> CurrentService {nullptr};

TLoginService& DefaultService()
{
    // Built by the first call that finds no replacement, so a test that sets one beforehand does
    // not connect to the system bus here.
    static TLogindService service(QDBusConnection::systemBus());
    return service;
}

} // namespace

TLoginService& LoginService()
{
    TLoginService* service = CurrentService.load();
    return service ? *service : DefaultService();
}

void SetLoginService(TLoginService* service)
{
    CurrentService.store(service);
}

// --- logind

TLogindService::TLogindService(const QDBusConnection& bus)
    : FBus(bus)
{
}

namespace {

QDBusMessage Call(const QDBusConnection& bus, const QString& path, const QString& iface,
                  const QString& method, const QVariantList& args = {})
{
    QDBusMessage msg = QDBusMessage::createMethodCall(LoginName, path, iface, method);
    msg.setArguments(args);
    // A request that would need a password gets an error reply instead of raising a prompt while
    // this thread is blocked.
    msg.setInteractiveAuthorizationAllowed(false);
    return bus.call(msg, QDBus::Block, CallTimeout);
}

// For calls that return a value: an error reply, a timeout included, or one without arguments
// fails, so after it callers may read at(0). Methods whose good reply is empty test the reply type
// alone.
bool Succeeded(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

} // namespace

// Works in two steps: one call for the object paths, then one per session for its properties. With
// three sessions that makes four blocking calls, at worst 12 seconds. The list is cleared first,
// so a failure leaves it empty rather than stale.
bool TLogindService::ListSessions(QList<TLoginSession>& sessions)
{
    sessions.clear();
    if (!FBus.isConnected())
        return false;
    const QDBusMessage reply
        = Call(FBus, ManagerPath, ManagerIface, QStringLiteral("ListSessions"));
    if (!Succeeded(reply))
        return false;
    QList<QDBusObjectPath> paths;
    const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString id, name, seat;
        quint32 uid = 0;
        QDBusObjectPath path;
        list.beginStructure();
        // The fields have to be taken out in the order logind sends them, though only the path is
        // kept; the details come from GetAll below.
        list >> id >> uid >> name >> seat >> path;
        list.endStructure();
        paths.append(path);
    }
    list.endArray();
    for (const QDBusObjectPath& path : paths) {
        const QDBusMessage props
            = Call(FBus, path.path(), PropsIface, QStringLiteral("GetAll"), {SessionIface});
        // A session that closes while we look is no longer there to count.
        if (!Succeeded(props))
            continue;
        const QVariantMap map = qdbus_cast<QVariantMap>(props.arguments().at(0));
        TLoginSession s;
        s.Id = map.value(QStringLiteral("Id")).toString();
        s.UserName = map.value(QStringLiteral("Name")).toString();
        s.Class = map.value(QStringLiteral("Class")).toString();
        s.Type = map.value(QStringLiteral("Type")).toString();
        s.State = map.value(QStringLiteral("State")).toString();
        s.Remote = map.value(QStringLiteral("Remote")).toBool();
        s.Timestamp = map.value(QStringLiteral("Timestamp")).toULongLong();
        // User is a (uo) structure: the uid and the user's object.
        const QVariant user = map.value(QStringLiteral("User"));
        // Qt leaves a structure it has no registered type for as a QDBusArgument, to be unpacked
        // by hand.
        if (user.canConvert<QDBusArgument>()) {
            const QDBusArgument arg = user.value<QDBusArgument>();
            QDBusObjectPath userPath;
            arg.beginStructure();
            arg >> s.Uid >> userPath;
            arg.endStructure();
        }
        sessions.append(s);
    }
    return true;
}

// logind answers with the session's object path, so a second call reads the Id property from that
// object. An error at either step gives an empty string, the same as for a process without a
// session.
QString TLogindService::SessionOfProcess(quint32 pid)
{
    if (!FBus.isConnected())
        return QString();
    const QDBusMessage reply
        = Call(FBus, ManagerPath, ManagerIface, QStringLiteral("GetSessionByPID"), {pid});
    if (!Succeeded(reply))
        return QString();
    const QString path = reply.arguments().at(0).value<QDBusObjectPath>().path();
    if (path.isEmpty())
        return QString();
    const QDBusMessage id
        = Call(FBus, path, PropsIface, QStringLiteral("Get"), {SessionIface, QStringLiteral("Id")});
    if (!Succeeded(id))
        return QString();
    // Properties.Get wraps its value in a D-Bus variant, which has to be opened before the string
    // can be read.
    return id.arguments().at(0).value<QDBusVariant>().variant().toString();
}

bool TLogindService::ListProcessSessions(QSet<QString>& ids)
{
    ids.clear();
    DIR* proc = opendir("/proc");
    if (!proc)
        return false;
    const pid_t self = getpid();
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = strtol(entry->d_name, &end, 10);
        // Keeps only names that are numbers throughout: "1234" passes, while "self" stops the
        // conversion at its first letter. This process is left out so that its own session is not
        // counted on its account.
        if (*end != '\0' || pid <= 0 || pid == self)
            continue;
        // Processes that end meanwhile or that we may not look at are skipped.
        QFile file(QStringLiteral("/proc/%1/cgroup").arg(pid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString id = SessionIdFromCgroup(file.read(16384));
        if (!id.isEmpty())
            ids.insert(id);
    }
    closedir(proc);
    return true;
}

QString TLogindService::CanSleep(bool hibernate)
{
    if (!FBus.isConnected())
        return QString();
    const QDBusMessage reply
        = Call(FBus, ManagerPath, ManagerIface,
               hibernate ? QStringLiteral("CanHibernate") : QStringLiteral("CanSuspend"));
    return Succeeded(reply) ? reply.arguments().at(0).toString() : QString();
}

bool TLogindService::Sleep(bool hibernate)
{
    if (!FBus.isConnected())
        return false;
    const QDBusMessage reply
        = Call(FBus, ManagerPath, ManagerIface,
               hibernate ? QStringLiteral("Hibernate") : QStringLiteral("Suspend"), {false});
    // The reply carries no value, so Succeeded would reject it. True means that logind accepted
    // the request.
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool TLogindService::PowerOff(bool reboot)
{
    if (!FBus.isConnected())
        return false;
    const QDBusMessage reply
        = Call(FBus, ManagerPath, ManagerIface,
               reboot ? QStringLiteral("Reboot") : QStringLiteral("PowerOff"), {false});
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool TLogindService::TerminateSession(const QString& id)
{
    // An empty id, which SessionOfProcess returns when it finds no session, is refused before it
    // reaches logind.
    if (!FBus.isConnected() || id.isEmpty())
        return false;
    const QDBusMessage reply
        = Call(FBus, ManagerPath, ManagerIface, QStringLiteral("TerminateSession"), {id});
    return reply.type() == QDBusMessage::ReplyMessage;
}

// True means that logind took the request, not that the screen is locked already.
bool TLogindService::LockSession(const QString& id)
{
    if (!FBus.isConnected() || id.isEmpty())
        return false;
    const QDBusMessage reply
        = Call(FBus, ManagerPath, ManagerIface, QStringLiteral("LockSession"), {id});
    return reply.type() == QDBusMessage::ReplyMessage;
}

// The caller owns the returned descriptor and gives up the lock by closing it. The copy is
// close-on-exec, so a program started meanwhile does not keep the lock alive. A failed duplication
// gives -1 as well.
int TLogindService::Inhibit(const QString& what, const QString& who, const QString& why,
                            const QString& mode)
{
    if (!FBus.isConnected())
        return -1;
    const QDBusMessage reply
        = Call(FBus, ManagerPath, ManagerIface, QStringLiteral("Inhibit"), {what, who, why, mode});
    if (!Succeeded(reply))
        return -1;
    const auto fd = reply.arguments().at(0).value<QDBusUnixFileDescriptor>();
    if (!fd.isValid())
        return -1;
    // The reply's descriptor closes with it; the lock lives as long as our own copy.
    return fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
}

QString SessionIdFromCgroup(const QByteArray& cgroup)
{
    // systemd puts every session into a scope unit named after it, in the unified hierarchy
    // ("0::") and, on older systems, in the "name=systemd" one.
    for (const QByteArray& line : cgroup.split('\n')) {
        // Only the path after the last colon is searched; in a line without one, -1 + 1 gives 0
        // and the whole line is taken.
        for (const QByteArray& part : line.mid(line.lastIndexOf(':') + 1).split('/')) {
            // The prefix has 8 characters and the suffix 6. "session-3.scope" has 15, so mid(8, 1)
            // gives "3"; "session-.scope" has just 14 and is passed over, as it names no id.
            if (part.startsWith("session-") && part.endsWith(".scope") && part.size() > 14)
                return QString::fromUtf8(part.mid(8, part.size() - 14));
        }
    }
    return QString();
}

} // namespace qv
