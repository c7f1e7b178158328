// Connecting network paths with credentials and testing whether a folder can be reached and
// written.
#pragma once

#include <QString>

namespace qv {

// The account of a share connection; an empty Username means "no account".
struct TUserAccount
{
    QString Username;
    QString Password;
};

TUserAccount MakeUserAccount(const QString& username, const QString& password);

// Connects the share of Path ("//server/share/dir", or a local path on a network file system)
// with Account, else with the present connections or DefaultUser, else (Interactive) with an
// account the user enters. 0 on success, else a Windows result (53 for a share that cannot be
// reached, 1326 for a refused logon, 1223 when the user cancelled, 5 when a share connected
// interactively cannot be written and ReadOnly is not set). The share reached becomes the
// connected path; with Account also the connected user.
[[nodiscard]] int ConnectNetPath(const QString& path, const QString& defaultUser,
                                 const TUserAccount& account, bool readOnly, bool interactive);
// Connects the share of Path again with what the system has stored, no account given.
bool ReconnectNetPath(const QString& path);
// The free-space query of Path succeeds.
bool IsPathAccessible(const QString& path);
// Whether a file can be created in Dir, which is created (and afterwards removed again) when it
// does not exist. The test file gets a name no file has; existing files are never touched.
bool CanWriteToDirectory(const QString& dir);

QString GetConnectedNetPath();
// True when the connection was made with an account; User is its user name.
bool GetConnectedUser(QString& user);
// Hands out the connected path and user and forgets them; a connection made with an account is
// ended (the result of that), otherwise -1.
[[nodiscard]] int DisconnectNetPath(QString& netPath, QString& user);
// DisconnectNetPath without the names; also called when the program ends.
[[nodiscard]] int CancelNetConnection();

} // namespace qv
