// The FTP server as the destination of a backup scan: each source directory mirrored as a
// remote folder, each selected file compared with its remote copy and uploaded through a
// transfer worker under a temporary name (one reconnect and retry when the server closed the
// connection), verified by download, put in place of the old file only once it is complete
// (the old one kept as security copies on the server, or renamed aside until the new one
// stands), and stamped with the source's time. Also the uploads of the zip layouts and the
// link description files.
#pragma once

#include "engine/CopyResult.h"
#include "engine/CopySupervisor.h"
#include "engine/EngineServices.h"
#include "engine/EngineTypes.h"
#include "engine/LinkHandling.h"
#include "engine/SourceScan.h"
#include "engine/ZipDestination.h"

#include <QString>
#include <QThread>

#include <vector>

namespace qv {

class TEncryption;
class TRunFtp;
class TTaskData;
struct TFtpTransferJob;

// The name a replaced remote file has while its successor is renamed into place, when the task
// keeps no security copies.
QString FtpAsideName(const QString& eName);

// The run's values the uploads get.
struct TFtpDestinationRun
{
    // Lends each upload and each comparison the run's encryption object; null when the run
    // does not encrypt. A worker that was given up keeps its object.
    TLentObject<TEncryption>* Encryption = nullptr;
    QThread::Priority CopyPriority = QThread::NormalPriority;
};

// The scan's FTP branch for the folder layouts (0 to 3). The references must outlive it; one
// object serves every source of the run.
class TFtpDestination : public TFtpScanPath
{
public:
    TFtpDestination(const TTaskData& task, TRunState& state, TRunLog& log,
                    TRunProgressView& progress, TCopyClock& clock, TCopySupervisor& supervisor,
                    TRunFtp& ftp, const TFtpDestinationRun& run);
    TFtpDestination(const TFtpDestination&) = delete;
    TFtpDestination& operator=(const TFtpDestination&) = delete;

    bool EnterDirectory(const QString& ftpRoot, const QString& subDir,
                        TScanDirContext& dir) override;
    bool ListDirectory(TScanDirContext& dir) override;
    TEvalOutcome CopyFile(const TSelectedFile& file, TScanDirContext& dir) override;
    void InvalidateListing() override;
    void LeaveDirectory(TScanDirContext& dir) override;
    void ChangeOneDirUp(TScanDirContext& dir) override;

    // The remote folder of the directory entered last; empty before the first.
    QString FtpDir() const;

private:
    // One remote folder entered for a source directory.
    struct TRemoteLevel
    {
        const TScanDirContext* Context = nullptr;
        QString SubDir;
        QString CurrentDir; // where the client was before
        QString FtpDir; // the folder entered
        int Levels = 0; // remote levels entered on the way
    };

    // The evaluation's reconnect reaches the run's client so.
    class TResultServices : public TCopyResultServices
    {
    public:
        explicit TResultServices(TRunFtp& ftp);
        bool CreateDestDir(const QString& dir, bool subDir) override;
        bool ReConnect() override;

    private:
        TRunFtp& FFtp;
    };

    // The level of Dir, and those entered after it, are taken off; False when Dir entered none.
    bool TakeLevel(const TScanDirContext& dir, TRemoteLevel& level);
    void LostConnection(const QString& text, TScanDirContext& dir);
    // Upload with one reconnect and retry after the server closed the connection; the result
    // code, with the error text and the bytes moved.
    int UploadFile(const TFtpTransferJob& job, QString& errMsg, qint64& size);
    int VerifyFile(const TFtpTransferJob& job);
    void WaitSeconds(int seconds);
    // The old remote file EName gives way to the new one under TName: kept as a security copy,
    // or renamed aside and deleted once the new one stands. The per-file result.
    int ReplaceRemoteFile(const TCopyProps& props, int result);
    // EName into the security copies on the server; False when it is still in place.
    bool MakeSecurityCopy(const TCopyProps& props);
    bool RenameLogged(const QString& from, const QString& to, int level);
    bool DeleteLogged(const QString& name);
    bool RemoteExists(const QString& name);

    const TTaskData& FTask;
    TRunState& FState;
    TRunLog& FLog;
    TRunProgressView& FProgress;
    TCopyClock& FClock;
    TCopySupervisor& FSupervisor;
    TRunFtp& FFtp;
    TFtpDestinationRun FRun;
    TResultServices FResultServices;
    std::vector<TRemoteLevel> FLevels;
};

// The uploads of finished archives (the zip layouts on FTP servers) through the run's client
// and its supervision: changes retried, transfers as they are, no compression or encryption.
class TFtpZipTransfers : public TZipFtpTransfers
{
public:
    // MaxWaitTime: seconds of the program setting, a fifth of them between two attempts.
    TFtpZipTransfers(TRunFtp& ftp, TCopySupervisor& supervisor, TCopyClock& clock, int bufferSize,
                     QThread::Priority priority, int maxWaitTime);

    bool DeleteRemoteFile(const QString& remoteDir, const QString& name, QString& errText) override;
    int Upload(const QString& localName, const QString& remoteDir, const QString& remoteName,
               QString& errText, qint64& size) override;
    int VerifyUpload(const QString& localName, const QString& remoteDir, const QString& remoteName,
                     QString& errText) override;
    bool RenameRemoteFile(const QString& remoteDir, const QString& oldName, const QString& newName,
                          QString& errText) override;

private:
    // Into RemoteDir (after a reconnect when the connection was lost); False when that fails.
    bool EnterDir(const QString& remoteDir, QString& errText);
    void Pause();
    // The transfer of LocalName as RemoteName in the folder the client is in.
    TFtpTransferJob Job(const QString& localName, const QString& remoteName) const;

    TRunFtp& FFtp;
    TCopySupervisor& FSupervisor;
    TCopyClock& FClock;
    int FBufferSize;
    QThread::Priority FPriority;
    qint64 FRetryPause;
};

// Link description files uploaded into the current remote folder; a failure is passed over.
class TFtpLinkUpload : public TFtpLinkWriter
{
public:
    explicit TFtpLinkUpload(TRunFtp& ftp);
    void WriteFtpLinkFile(const QString& destDir, const QString& target, int kind) override;

private:
    TRunFtp& FFtp;
};

} // namespace qv
