// The zip archive destinations of a backup run (layouts 4 to 7): directory entries and one entry
// per file as the scan finds them, the archive of each source directory under a temporary name
// with its verification and its move into place (an older archive goes only once the new one is
// complete), the finishing of the run's whole archive, and the upload of a finished archive
// part by part to an FTP server.
#pragma once

#include "engine/EngineServices.h"
#include "engine/EngineTypes.h"
#include "engine/ScanPaths.h"
#include "files/CopyThread.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QTemporaryDir;

namespace qv {

class TCopyResult;
class TCopySupervisor;
class TDestFileOps;
class TTaskData;
class TZipWrite;

// The run's values for its archives.
struct TZipRunValues
{
    QString ZipName; // file name of every archive (layouts 6 and 7: of each directory's)
    qint64 MaxZipSize = 0; // size of one part of a split archive; 0 writes one file
    QByteArray CryptPwd; // the run's password; empty: no encryption
    int KeyMode = 3; // 1 for 128-bit, 3 for 256-bit AES keys
    int TaskBufferSize = 0;
    TThreadPriority Priority = QThread::NormalPriority;
    int MaxWaitTime = 2; // seconds: the parts' renames are tried again meanwhile
    QString TempDir; // the program's private temporary folder
};

// The single-part transfers of an upload to the FTP server, as the FTP client makes them
// (through the run's FTP workers and their supervision). An empty RemoteDir is the current
// remote directory. ErrText receives the server's text of a failure.
class TZipFtpTransfers
{
public:
    virtual ~TZipFtpTransfers() = default;
    // Deletes RemoteDir/Name, trying again while the server refuses; True also when there was
    // no such file.
    virtual bool DeleteRemoteFile(const QString& remoteDir, const QString& name, QString& errText)
        = 0;
    // Uploads LocalName as RemoteDir/RemoteName as it is (no compression, encryption or
    // verification): 0 or a file-operation result code; Size the bytes moved.
    virtual int Upload(const QString& localName, const QString& remoteDir,
                       const QString& remoteName, QString& errText, qint64& size)
        = 0;
    // Reads RemoteDir/RemoteName back and compares it with LocalName: 0 or a result code.
    virtual int VerifyUpload(const QString& localName, const QString& remoteDir,
                             const QString& remoteName, QString& errText)
        = 0;
    // Renames with retries; NewName does not exist (it was deleted before).
    virtual bool RenameRemoteFile(const QString& remoteDir, const QString& oldName,
                                  const QString& newName, QString& errText)
        = 0;
};

// The folder a user picks to keep the temporary archive of a failed upload in (the shell's
// folder dialog); empty when none was chosen.
class TZipSaveFolder
{
public:
    virtual ~TZipSaveFolder() = default;
    virtual QString ChooseFolder(const QString& title, const QString& startDir) = 0;
};

// Where a finished archive goes.
struct TArchivePlace
{
    QString TempName; // the file the writer writes
    QString ShownName; // the archive as the log lines name it
    QString FinalName; // folder destinations: its final name
    QString RemoteDir; // FTP destinations: the remote folder and the final name in it
    QString RemoteName;
};

// " (<size>)" for one file, " (<size> - <parts> segments)" for a split archive.
QString ZipUploadInfo(int parts, qint64 size);

// The archives of a run. While an archive is open this object is the run's ZipArchive, through
// which pause, cancel and the evaluation of copies reach it. The evaluation queues the sources
// to delete after the backup; they are deleted when their archive is in place and kept when it
// failed.
class TZipDestination : public TArchiveScanPath, public TZipArchiveControl
{
public:
    // Ftp: the transfers of FTP destinations; may be null for folder destinations.
    TZipDestination(const TTaskData& task, const TZipRunValues& values, TRunState& state,
                    TRunLog& log, TRunProgressView& progress, TCopyResult& result,
                    TDestFileOps& ops, TCopySupervisor& supervisor,
                    TZipFtpTransfers* ftp = nullptr);
    // An archive still open is no good archive: it is discarded.
    ~TZipDestination() override;
    TZipDestination(const TZipDestination&) = delete;
    TZipDestination& operator=(const TZipDestination&) = delete;

    // ---- The scan's archive branch
    bool AddDirEntry(TArchiveDir& dir, TScanDirContext& context) override;
    bool OpenDirArchive(TArchiveDir& dir, TScanDirContext& context) override;
    TEvalOutcome AddFile(const TSelectedFile& file, TArchiveDir& dir,
                         TScanDirContext& context) override;
    void FinishDirectory(TArchiveDir& dir, TScanDirContext& context) override;
    void AbandonDirectory(TArchiveDir& dir) override;

    // ---- The archive as the run's pause, cancel and evaluation reach it
    void Suspend() override;
    void Resume() override;
    void Cancel() override;
    void SetError() override;
    void DiscardDirArchive() override;

    // ---- The run's archive (layouts 4 and 5)
    // A temporary name for an archive that is uploaded: in a new folder of its own (mode 0700)
    // below the private temporary folder, so that its parts beside it cannot meet those of
    // another run; the folder goes when the archive is finished or discarded. Empty (logged)
    // when no folder can be made.
    QString NewUploadTempName(const QString& zipName);
    // A writer with the run's split size, password, key mode and buffer size; raises
    // EZipError when TempName cannot be created.
    std::unique_ptr<TZipWrite> CreateWriter(const QString& tempName, const QString& baseDir) const;
    // CreateWriter for an archive that goes to a folder, whose temporary archive lies beside the
    // final one: Place.TempName becomes a file of this run's own (that name, or another when it
    // is taken), so that runs writing archives of one name never write into each other's.
    // Raises EZipError as CreateWriter, and nothing is left then.
    std::unique_ptr<TZipWrite> CreateOwnWriter(TArchivePlace& place, const QString& baseDir) const;
    // The run's writer gets the handlers of the run and becomes its ZipArchive.
    void BeginRunArchive(std::unique_ptr<TZipWrite> zip, const TArchivePlace& place);
    // Discards the archive of a stopped or cancelled run; otherwise writes its directory,
    // verifies it (folder destinations with Verify), and moves it into place or uploads it;
    // the queued sources are deleted once it is there. True when the archive is in place.
    bool FinishRunArchive(TScanCounters& counters, bool askUser);
    // Gives the run's archive up: the writer is freed, the temporary archive deleted with its
    // parts, the queued sources kept.
    void DiscardRunArchive();

    // Uploads a finished archive and its segment files, segments first, each under a ".tmp"
    // name that is renamed once the part arrived (and compared with Verify); the first failure
    // ends the upload. With DeleteLocal every local part goes, uploaded or not. 0 or the code
    // of the first failure.
    [[nodiscard]] int CopyZipToFtp(const QString& zipFile, const QString& remoteDir,
                                   const QString& remoteName, int& parts, qint64& size,
                                   bool deleteLocal);

    // Where a user may keep the run's archive (layout 4) whose upload failed, when the run may
    // ask; without it the temporary archive is deleted.
    void SetSaveFolder(TZipSaveFolder* saveFolder) { FSaveFolder = saveFolder; }

    // The archive as a line that it was not created names it: the run's one archive (layout 4)
    // by its temporary archive without the extension, every other one as the log names it.
    QString NotCreatedName() const;

    // The archive being written, null while none is open, and where it goes.
    TZipWrite* Archive() const { return FZip.get(); }
    const TArchivePlace& Place() const { return FPlace; }
    const TZipRunValues& Values() const { return FValues; }

private:
    bool IsRunArchive() const;
    void Begin(std::unique_ptr<TZipWrite> zip, const TArchivePlace& place, bool dirArchive);
    // Frees the writer and deletes the temporary archive with its parts; the sources stay.
    void DiscardArchive();
    // The archive is closed: no longer ZipArchive, its upload folder gone.
    void Closed();
    bool CompleteArchive(TScanCounters& counters, bool askUser);
    bool PlaceInFolder(TScanCounters& counters);
    bool UploadToFtp(TScanCounters& counters, bool askUser);
    // Offers to keep the temporary archive of a failed upload in a folder of the user's choice;
    // deletes it unless it was kept.
    void OfferTempArchive(int parts, TScanCounters& counters);

    const TTaskData& FTask;
    TZipRunValues FValues;
    TRunState& FState;
    TRunLog& FLog;
    TRunProgressView& FProgress;
    TCopyResult& FResult;
    TDestFileOps& FOps;
    TCopySupervisor& FSupervisor;
    TZipFtpTransfers* FFtp;
    TZipSaveFolder* FSaveFolder = nullptr;
    std::unique_ptr<TZipWrite> FZip;
    TArchivePlace FPlace;
    bool FDirArchive = false; // FZip is a directory's archive (layouts 6 and 7)
    std::unique_ptr<QTemporaryDir> FUploadDir; // of the open archive
    std::unique_ptr<QTemporaryDir> FNextUploadDir; // made for the archive handed in next
};

} // namespace qv
