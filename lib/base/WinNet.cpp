/*
 * Connects network shares through the object that NetShares() returns and tests folders by real
 * file-system calls. ConnectNetPath first reduces a path to its share, then tries either the given
 * account or the present connections and the default user, and last, if allowed, asks the user.
 * The share it reaches is kept in file-wide variables, which DisconnectNetPath later hands out and
 * clears. The folder tests keep no state of their own and first turn a network path into its local
 * folder. Nothing here locks the shared variables, so callers must not connect and disconnect from
 * several threads at once.
 */
#include "base/WinNet.h"

#include "base/PathUtils.h"
#include "platform/NetShares.h"
#include "platform/PlatformDefs.h"
#include "platform/WinError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qv {

namespace {

// The user is set only together with the path, and only for a connection made with an explicit
// account; a path without a user marks a connection that DisconnectNetPath must leave alone.
QString GConnectedPath;
QString GConnectedUser;
bool GExitHook = false;

void CancelAtExit()
{
    // At exit nobody is left to act on a failure; the connection ends with the session anyway.
    (void)CancelNetConnection();
}

// A connection made with an account must not outlive the program.
void InstallExitHook()
{
    // Registers the routine once however many connections are made. Qt runs it when the
    // application object is destroyed.
    if (!GExitHook) {
        qAddPostRoutine(CancelAtExit);
        GExitHook = true;
    }
}

// Connection attempts; a lost network name is tried again, three attempts in all.
quint32 AddWithRetry(const QString& remote, const QString& user,
                     const std::optional<QString>& password, quint32 flags,
                     std::initializer_list<quint32> success)
{
    TNetShares& net = NetShares();
    quint32 r = ERROR_NETNAME_DELETED;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        r = net.AddConnection(remote, user, password, flags);
        // Codes the caller counts as success become ERROR_SUCCESS, so callers need only compare
        // with 0.
        if (std::find(success.begin(), success.end(), r) != success.end())
            return ERROR_SUCCESS;
        if (r != ERROR_NETNAME_DELETED)
            break;
        // Waits only between attempts: three lost names mean two pauses.
        if (attempt < 3)
            net.Sleep(1000);
    }
    return r;
}

// A refusal of the account that another attempt with new credentials may overcome.
bool AccountRefused(quint32 r)
{
    return r == ERROR_LOGON_FAILURE || r == ERROR_ACCESS_DENIED || r == ERROR_INVALID_PASSWORD;
}

// The local folder of Path: network paths through their connected share.
QString LocalFolder(const QString& path)
{
    // The result is empty when the share has no local folder, so callers test for that before
    // using it.
    if (path.startsWith(UncPrefix))
        return NetShares().LocalPath(path);
    return path;
}

bool RemoteFolderExists(const QString& remote)
{
    const QString local = NetShares().LocalPath(remote);
    return !local.isEmpty() && QFileInfo(local).isDir();
}

} // namespace

TUserAccount MakeUserAccount(const QString& username, const QString& password)
{
    return {username, password};
}

int ConnectNetPath(const QString& path, const QString& defaultUser, const TUserAccount& account,
                   bool readOnly, bool interactive)
{
    GConnectedPath.clear();
    GConnectedUser.clear();
    TNetShares& net = NetShares();
    QString remote;
    quint32 r;
    if (!path.startsWith(UncPrefix)) {
        r = net.GetConnection(path, remote);
    } else {
        remote = NetRemoteName(path);
        // Makes a network path enter one of the two branches below, while a local path already
        // resolved to its share skips both.
        r = ERROR_NOT_CONNECTED;
    }

    // With an account given, its failure is final for the silent part: present connections and the
    // default user are not tried.
    if (r != 0 && !account.Username.isEmpty()) {
        InstallExitHook();
        r = AddWithRetry(remote, account.Username, account.Password, ncTemporary,
                         {ERROR_SUCCESS, ERROR_ALREADY_ASSIGNED, ERROR_DEVICE_ALREADY_REMEMBERED});
        if (r == 0)
            GConnectedUser = account.Username;
    }
    if (r != 0 && account.Username.isEmpty()) {
        // A share whose folder is already there counts as connected, without asking for its user.
        if (RemoteFolderExists(remote)) {
            r = 0;
        } else {
            QString user;
            r = net.GetUser(remote, user);
            if (r == ERROR_NOT_CONNECTED) {
                // Without a default user this counts as a refused logon, which an interactive call
                // can still overcome by asking.
                if (defaultUser.isEmpty())
                    r = ERROR_LOGON_FAILURE;
                else
                    r = AddWithRetry(remote, defaultUser, std::nullopt, 0,
                                     {ERROR_SUCCESS, ERROR_ALREADY_ASSIGNED,
                                      ERROR_DEVICE_ALREADY_REMEMBERED,
                                      ERROR_SESSION_CREDENTIAL_CONFLICT});
            }
        }
    }
    if (r == 0) {
        GConnectedPath = remote;
        return 0;
    }
    if (r == ERROR_BAD_NETPATH)
        return int(r);

    if (interactive) {
        // Asks again while the account entered is refused; any other outcome ends, so a share
        // that cannot be reached never keeps the loop going.
        do {
            // The present connection is dropped before each prompt; having none is fine, but any
            // other failure ends the loop as cancelled.
            const quint32 c = net.CancelConnection(remote, false);
            if (c == ERROR_SUCCESS || c == ERROR_NOT_CONNECTED)
                r = net.AddConnection(remote, QString(), std::nullopt, ncInteractive | ncPrompt);
            else
                r = ERROR_CANCELLED;
        } while (AccountRefused(r));
        if (r == 0) {
            // Recorded before the write test, so the path stays known even when the call returns
            // ERROR_ACCESS_DENIED.
            GConnectedPath = remote;
            if (!readOnly && !CanWriteToDirectory(remote))
                r = ERROR_ACCESS_DENIED;
        }
    }
    return int(r);
}

bool ReconnectNetPath(const QString& path)
{
    TNetShares& net = NetShares();
    if (!path.startsWith(UncPrefix)) {
        // A path on a mounted network file system is connected; others have no share.
        QString remote;
        return net.GetConnection(path, remote) == ERROR_SUCCESS && !remote.isEmpty();
    }
    QString remote = path;
    // Stops at the prefix, so "//server/share//" becomes "//server/share" but a bare "//" stays
    // whole.
    while (remote.size() > UncPrefix.size() && remote.endsWith(PathDelim))
        remote.chop(1);
    return net.AddConnection(remote, QString(), std::nullopt, 0) == ERROR_SUCCESS;
}

bool IsPathAccessible(const QString& path)
{
    const QString local = LocalFolder(path);
    if (local.isEmpty())
        return false;
    struct statvfs st;
    return ::statvfs(QFile::encodeName(AddTrailingDelimiter(local)).constData(), &st) == 0;
}

bool CanWriteToDirectory(const QString& dir)
{
    const QString local = LocalFolder(dir);
    if (local.isEmpty())
        return false;
    bool created = false;
    if (!QFileInfo(local).isDir()) {
        if (!QDir().mkpath(local))
            return false;
        created = true;
    }
    const QString base = AddTrailingDelimiter(local);
    const int start = int(QRandomGenerator::global()->bounded(1000));
    bool ok = false;
    // Tries each of the 1000 names once, wrapping round: a start of 998 gives test-998, test-999,
    // test-000 and so on. If all are taken, the answer is false.
    for (int i = 0; i < 1000; ++i) {
        const QString name
            = base + QStringLiteral("test-%1.tmp").arg((start + i) % 1000, 3, 10, QChar(u'0'));
        const QByteArray native = QFile::encodeName(name);
        // Exclusive creation: a file of that name is someone's, never ours to replace.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(native.constData());
            ok = true;
            break;
        }
        // Only a taken name is worth another try; other errors, such as a missing permission, end
        // the search.
        if (errno != EEXIST)
            break;
    }
    // rmdir removes only an empty folder, so anything put there meanwhile survives.
    if (created)
        ::rmdir(QFile::encodeName(local).constData());
    return ok;
}

QString GetConnectedNetPath()
{
    return GConnectedPath;
}

bool GetConnectedUser(QString& user)
{
    user = GConnectedUser;
    return !user.isEmpty();
}

int DisconnectNetPath(QString& netPath, QString& user)
{
    netPath = GConnectedPath;
    user = GConnectedUser;
    int r = -1;
    if (!netPath.isEmpty() && !user.isEmpty())
        r = int(NetShares().CancelConnection(netPath, false));
    // Cleared even when the cancellation failed, so a second call, or the exit routine after an
    // explicit disconnect, returns -1 and does nothing.
    GConnectedPath.clear();
    GConnectedUser.clear();
    return r;
}

int CancelNetConnection()
{
    QString path;
    QString user;
    return DisconnectNetPath(path, user);
}

} // namespace qv
