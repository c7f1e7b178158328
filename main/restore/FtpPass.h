// The restore of the selected entries of an FTP listing: the remote folders followed, the local
// folders made, links recreated from their descriptions, every selected file downloaded (and
// unpacked and decrypted on the way) by one download worker at a time, its time set, and the
// connection checked after each file.
#pragma once

#include <QSet>
#include <QString>

namespace qv {

class TFileTransferInfo;
class TFileTransferList;
class TRestoreEngine;

// A name the server listed that must not become part of a local path: empty, "." or "..", or
// holding "/", "\", NUL or another control character (C0 or C1), or a Unicode line or
// paragraph separator.
bool IsUnsafeServerName(const QString& name);

class TFtpRestorePass
{
public:
    explicit TFtpRestorePass(TRestoreEngine& engine);

    // Needs the engine's FTP client, standing in the root of the restore, and its progress
    // display. The counters are only added to; a file that ends with an error or a warning also
    // counts as restored.
    void RestoreFtpFiles(TFileTransferList& list, int& restored, int& errors, int& warnings);
    // The link that the remote description fileName (in the current remote directory)
    // describes, made at linkPath; false with an error line in the log. An entry that exists
    // at linkPath stays as it is.
    bool RestoreFtpLink(const QString& fileName, const QString& linkPath);

    // The certificate every connection of the pass must show (the one accepted first); empty
    // for a connection without TLS.
    QString PinnedFingerprint;
    // The restore task file of the run, whose name the tray hint shows; empty for none.
    QString RJobName;

    // After the pass: a connection showed another certificate than the pinned one, or the
    // connection was lost for good. Either ended the loop.
    bool PeerChanged() const { return FPeerChanged; }
    bool ConnectionLost() const { return FConnectionLost; }
    // Remote folders the pass could not enter, each an "R" line of its own: errors beside the
    // counters of the files.
    int UnenteredFolders() const { return FUnenteredFolders; }

private:
    // The outcome codes of one file beside the workers' results.
    enum : int { rrSkipped = 1 };

    // Restores one selected file entry; its result code (0, 1 skipped, or a file result).
    int RestoreFile(TFileTransferList& list, int index, const QString& remoteDir, QString& errText);
    // Downloads the file once, with or without decryption.
    int Download(const TFileTransferInfo& e, bool decrypt, QString& errText, quint32& modTime);
    // The time and the archive bit of a downloaded file; 0 or a warning code.
    int SetFileProperties(TFileTransferInfo& e, quint32 modTime);
    void LogFileDetails(const TFileTransferInfo& e);
    QString FileOutcome(const TFileTransferInfo& e, int result, const QString& errText,
                        int& restored, int& errors, int& warnings);
    // Makes sure the connection stands in Dir; false when it is gone (PeerChanged tells why).
    bool CheckConnection(const QString& dir);
    // Path lies below a link this pass made.
    bool BelowMadeLink(const QString& path, QString& link) const;

    TRestoreEngine& FEngine;
    QSet<QString> FMadeLinks;
    bool FPasswordForced = false;
    bool FPeerChanged = false;
    bool FConnectionLost = false;
    int FUnenteredFolders = 0;
};

} // namespace qv
