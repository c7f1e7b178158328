// Network shares ("//server/share") connected and disconnected through GVfs with credentials fed on
// standard input, behind an interface that tests replace.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace qv {

// Flags of a share connection request.
enum TNetConnectFlags : quint32 {
    ncTemporary = 0x4, // not remembered for later sessions
    ncInteractive = 0x8, // the user may be asked
    ncPrompt = 0x10, // ask the user for the account before connecting
};

// Asks the user for the account of a share. Interactive connections call it; while none is
// installed they count as cancelled, so an unattended run never waits for a person.
class TNetCredentialPrompt
{
public:
    virtual ~TNetCredentialPrompt() = default;
    // User holds a suggestion on entry (may be empty). False when the user cancels.
    virtual bool AskNetCredentials(const QString& remoteName, QString& user, QString& password) = 0;
};

TNetCredentialPrompt* NetCredentialPrompt();
// The caller keeps ownership; nullptr removes the prompt.
void SetNetCredentialPrompt(TNetCredentialPrompt* prompt);

// The parts of a network path "//server/share/rest".
struct TNetPathParts
{
    QString Server;
    QString Share;
    QString Rest; // without leading delimiter; may be empty
};

// False when Path is no network path with a server and a share.
bool SplitNetPath(const QString& path, TNetPathParts& parts);
// "//server/share" of a network path; empty for any other path.
QString NetRemoteName(const QString& path);

// A share mount of GVfs as the name of its folder below the gvfs root tells it
// ("smb-share:domain=HOME,server=nas,share=data,user=bob").
struct TGvfsShare
{
    QString Server;
    QString Share;
    QString User;
    QString Domain;
};
bool ParseGvfsShareName(const QString& dirName, TGvfsShare& share);

// The connections of the user's session to network shares. Remote names are "//server/share";
// results are Windows codes. Everything that mounts or unmounts goes through here, so tests
// replace it with a recording double.
class TNetShares
{
public:
    virtual ~TNetShares() = default;

    // Connects the share of remoteName as user (empty: the system's choice) with password
    // (none: only what the system has stored). With ncPrompt in flags the credential prompt asks
    // for the account first. ERROR_SUCCESS on success; ERROR_ALREADY_ASSIGNED when that share is
    // already connected with this user; ERROR_BAD_NETPATH for a server or share that cannot be
    // reached, or when the system has no share support; ERROR_BAD_NET_NAME for a remote name
    // that is no share; ERROR_LOGON_FAILURE when the account is refused; ERROR_ACCESS_DENIED
    // access denied; ERROR_CANCELLED when the prompt was cancelled; ERROR_INVALID_PARAMETER for
    // an account that cannot be passed on.
    [[nodiscard]] virtual quint32 AddConnection(const QString& remoteName, const QString& user,
                                                const std::optional<QString>& password,
                                                quint32 flags)
        = 0;
    // Ends the connection to remoteName that this program made. ERROR_SUCCESS;
    // ERROR_NOT_CONNECTED when it made none; ERROR_BUSY when the share is in use and force is
    // not set.
    [[nodiscard]] virtual quint32 CancelConnection(const QString& remoteName, bool force) = 0;
    // The network file system a local path lies on: ERROR_SUCCESS with its remote name (the
    // share, or the mount's source for other network file systems); ERROR_NOT_CONNECTED with an
    // empty name for a path on a local file system, and ERROR_NOT_CONNECTED with the remote name
    // for the folder of a share that is not connected now.
    [[nodiscard]] virtual quint32 GetConnection(const QString& localPath, QString& remoteName) = 0;
    // The user of a connection to remoteName: ERROR_SUCCESS with the name; ERROR_NOT_CONNECTED
    // when it is not connected.
    [[nodiscard]] virtual quint32 GetUser(const QString& remoteName, QString& user) = 0;
    // The local folder of a network path while its share is connected; empty otherwise.
    virtual QString LocalPath(const QString& netPath) = 0;
    // The pause between two connection attempts.
    virtual void Sleep(int ms) = 0;
};

// The share layer of the process: GVfs unless replaced.
TNetShares& NetShares();
// Replaces the process's share layer (tests); nullptr restores GVfs. The caller keeps
// ownership.
void SetNetShares(TNetShares* shares);

// Shares through GVfs: "gio mount smb://server/share/" with the account typed at gio's prompts
// on its standard input (never on a command line or in the environment); the mounts are the
// folders below the gvfs root. Kernel mounts of network file systems (cifs, nfs, sshfs) count
// as connected too.
class TGioNetShares : public TNetShares
{
public:
    // An empty GvfsRoot means DefaultGvfsRoot().
    explicit TGioNetShares(const QString& gvfsRoot = QString());

    // $XDG_RUNTIME_DIR/gvfs, else /run/user/<uid>/gvfs.
    static QString DefaultGvfsRoot();
    const QString& GvfsRoot() const { return FGvfsRoot; }

    // How long one gio call may take before it is ended.
    int TimeoutMs = 120000;

    [[nodiscard]] quint32 AddConnection(const QString& remoteName, const QString& user,
                                        const std::optional<QString>& password,
                                        quint32 flags) override;
    [[nodiscard]] quint32 CancelConnection(const QString& remoteName, bool force) override;
    [[nodiscard]] quint32 GetConnection(const QString& localPath, QString& remoteName) override;
    [[nodiscard]] quint32 GetUser(const QString& remoteName, QString& user) override;
    QString LocalPath(const QString& netPath) override;
    void Sleep(int ms) override;

private:
    struct TMount
    {
        QString Dir;
        TGvfsShare Share;
    };
    QList<TMount> GvfsMounts(const TNetPathParts& parts) const;
    QString FindMountDir(const TNetPathParts& parts) const;

    QString FGvfsRoot;
    // Mounts this program made, by folded remote name: the URIs to unmount and their users.
    QMap<QString, QList<TGvfsShare>> FOwn;
};

} // namespace qv
