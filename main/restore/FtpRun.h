// The restore run from an FTP server: the scan of the remote backup into the transfer list, the
// confirmation, the log and mail report, the second connection, the restore of the selected
// entries and the final status.
#pragma once

#include "base/BuConsts.h"
#include "platform/DateTime.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace qv {

class TExtFtp;
class TFileTransferList;
class TFtpFileInfo;
class TRestoreSetup;
struct TFtpParams;

// For the length of a run every connection of the client must show the certificate it showed
// first: each later connection and reconnect is judged by that fingerprint in the handshake,
// before the login, whatever check the task itself asks for. A connection that had TLS must
// have it again. The client's own settings come back at the end.
class TFtpPeerPin
{
public:
    TFtpPeerPin(TExtFtp& ftp, int secureMode);
    ~TFtpPeerPin();
    TFtpPeerPin(const TFtpPeerPin&) = delete;
    TFtpPeerPin& operator=(const TFtpPeerPin&) = delete;

    // The connection now is the one pinned (or there is nothing to pin).
    bool Holds() const;

    // The fingerprint pinned; empty when the first connection had no TLS.
    QString Pinned;

private:
    TExtFtp& FFtp;
    int FMode;
    QString FFingerprint;
    int FSecureMode;
};

// Ends the client's connection; errors of the disconnection change nothing of a run.
void DisconnectQuietly(TExtFtp& ftp);

// The modification time of a listed entry in seconds since 1970-01-01 UTC, as the age filters
// and the overwrite test of the FTP runs compare it: the server's UTC time where the listing
// gave one, else its local time converted with the local zone. Times before 1970 give 0, times
// beyond the 32-bit range its top; no entry gives 0.
quint32 ListedUnixTime(const TFtpFileInfo* info);
// The same moment as local time, as the lists of a run show it; no entry gives 0.
TDateTime ListedLocalTime(const TFtpFileInfo* info);

class TFtpRestoreRun
{
public:
    explicit TFtpRestoreRun(TRestoreSetup& setup);

    // The client the caller connected is the setup's FTP (lent as Engine().FTP); the caller
    // frees it after the run. The exit status is set through the setup's host.
    TBuResult RunFtpRestore(bool Interactive, bool Quiet, int Wait);

    // Scans the current remote directory (RemotePath below the folder where the scan began;
    // empty for that folder itself) into List for the local folder TargetDir + RelPath. The
    // client returns to the directory it stood in. Names the server lists that cannot be
    // local names are logged and left out.
    void ScanFtpTree(const QString& targetDir, const QString& relPath, const QString& remotePath,
                     int overwrite, int ageType, quint32 threshold, bool links,
                     TFileTransferList& list, int& selCount, int& existCount);

    // Connects the client of a restore (ConnectFtp) with TLS required whenever the settings
    // ask for it: a server that offers none never sees the login.
    static bool ConnectRestoreFtp(const TFtpParams& ftpPar, std::unique_ptr<TExtFtp>& ftp);

    // Names the scans left out as unsafe.
    int RefusedNames() const { return FRefused; }

private:
    void ReportUnsafeName(const QString& name, const QString& where);
    // Restoring to the source folders: the drive folders found and scanned.
    int ScanDriveFolders(const QString& remoteBase, int overwrite, int ageType, quint32 threshold,
                         TFileTransferList& list, int& selCount, int& existCount, QString& target);
    bool LinksFor(const QString& target);

    TRestoreSetup& FSetup;
    int FRefused = 0;
    bool FLinksUnsupported = false;
    // Volumes that drive folders of the scan named but that are not mounted.
    QStringList FUnmounted;
};

} // namespace qv
