/*
 * Simulates network shares in memory: AddConnection checks a request against Shares and records
 * success in Connections, which CancelConnection, GetUser and LocalPath then consult. Both sides
 * of a name comparison pass through Key, so spelling differences in case do not matter.
 * GetConnection is separate and looks only at NetworkMounts.
 */
#include "NetSharesDouble.h"

#include "platform/PlatformDefs.h"
#include "platform/WinError.h"

namespace qv::test {

namespace {

bool SameUser(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QString TRecordingNetShares::Key(const QString& remoteName)
{
    return NetRemoteName(remoteName).toCaseFolded();
}

void TRecordingNetShares::Connect(const QString& remoteName, const QString& user, bool ours)
{
    // Inserting under an existing key replaces the user and the ownership flag of that connection.
    Connections.insert(Key(remoteName), {user, ours});
}

quint32 TRecordingNetShares::AddConnection(const QString& remoteName, const QString& user,
                                           const std::optional<QString>& password, quint32 flags)
{
    Calls.append(QStringLiteral("Add(%1|%2|%3|%4)")
                     .arg(remoteName, user, password ? *password : QStringLiteral("-"))
                     .arg(flags));
    // A queued result bypasses the name, prompt and password checks. A queued ERROR_SUCCESS still
    // records the connection, even for a name that Shares does not hold.
    if (!AddResults.isEmpty()) {
        const quint32 r = AddResults.takeFirst();
        if (r == ERROR_SUCCESS)
            Connect(remoteName, user, true);
        return r;
    }
    if (Key(remoteName).isEmpty())
        return ERROR_BAD_NET_NAME;
    QString account = user;
    std::optional<QString> pwd = password;
    // The prompt works on copies, and what was typed replaces the password passed in. Without a
    // registered prompt the call ends as if cancelled.
    if (flags & ncPrompt) {
        Calls.append(QStringLiteral("Prompt(%1)").arg(remoteName));
        QString typed;
        if (!NetCredentialPrompt()
            || !NetCredentialPrompt()->AskNetCredentials(remoteName, account, typed))
            return ERROR_CANCELLED;
        pwd = typed;
    }
    const TShare* share = nullptr;
    // Tests may write the keys of Shares in any case, so each is folded here; a direct lookup
    // could miss.
    for (auto it = Shares.cbegin(); it != Shares.cend(); ++it) {
        if (Key(it.key()) == Key(remoteName))
            share = &it.value();
    }
    if (!share)
        return ERROR_BAD_NETPATH;
    if (!share->Password.isEmpty()
        && (!SameUser(account, share->User) || !pwd || *pwd != share->Password))
        return ERROR_LOGON_FAILURE;
    // With a share that has no password, connected as "guest", a request for "GUEST" gets
    // ERROR_ALREADY_ASSIGNED, while one for "other" replaces the connection.
    const auto c = Connections.constFind(Key(remoteName));
    if (c != Connections.cend() && SameUser(c->User, account))
        return ERROR_ALREADY_ASSIGNED;
    Connect(remoteName, account, true);
    return ERROR_SUCCESS;
}

quint32 TRecordingNetShares::CancelConnection(const QString& remoteName, bool force)
{
    Calls.append(QStringLiteral("Cancel(%1|%2)").arg(remoteName).arg(force ? 1 : 0));
    const auto it = Connections.find(Key(remoteName));
    // Connections marked as made by other programs stay, even with force, which is only logged.
    if (it == Connections.end() || !it->Ours)
        return ERROR_NOT_CONNECTED;
    Connections.erase(it);
    return ERROR_SUCCESS;
}

quint32 TRecordingNetShares::GetConnection(const QString& localPath, QString& remoteName)
{
    Calls.append(QStringLiteral("GetConnection(%1)").arg(localPath));
    remoteName.clear();
    for (auto it = NetworkMounts.cbegin(); it != NetworkMounts.cend(); ++it) {
        // The mount itself or a path below it.
        const QString& dir = it.key();
        // Appending the delimiter keeps "/mnt/ab" from matching the mount "/mnt/a". The root needs
        // its own test, since its name already ends in the delimiter.
        if (dir == u"/" || localPath == dir || localPath.startsWith(dir + PathDelim)) {
            remoteName = it.value();
            return ERROR_SUCCESS;
        }
    }
    return ERROR_NOT_CONNECTED;
}

quint32 TRecordingNetShares::GetUser(const QString& remoteName, QString& user)
{
    Calls.append(QStringLiteral("GetUser(%1)").arg(remoteName));
    const auto it = Connections.constFind(Key(remoteName));
    if (it == Connections.cend()) {
        user.clear();
        return ERROR_NOT_CONNECTED;
    }
    user = it->User;
    return ERROR_SUCCESS;
}

QString TRecordingNetShares::LocalPath(const QString& netPath)
{
    TNetPathParts parts;
    // A share resolves only while connected.
    if (!SplitNetPath(netPath, parts) || !Connections.contains(Key(netPath)))
        return QString();
    for (auto it = Shares.cbegin(); it != Shares.cend(); ++it) {
        // With LocalDir "/srv/s" and the rest "a/b" the result is "/srv/s/a/b"; an empty rest adds
        // no trailing delimiter.
        if (Key(it.key()) == Key(netPath))
            return parts.Rest.isEmpty() ? it->LocalDir : it->LocalDir + PathDelim + parts.Rest;
    }
    return QString();
}

void TRecordingNetShares::Sleep(int ms)
{
    Calls.append(QStringLiteral("Sleep(%1)").arg(ms));
}

} // namespace qv::test
