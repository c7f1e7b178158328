// The FTP transfer workers of one file over a borrowed client: the upload in the stored form
// (plain, gzip, gzip of encrypted data, encrypted with the 10-byte header, single-file zip) with
// an optional verification by download, the download that restores a stored form to a local
// file, and the comparison of a stored form with a local file.
#pragma once

#include "files/RestoreThread.h"
#include "files/WinCopyThread.h"
#include "services/ExtFtp.h"

#include <QIODevice>
#include <QString>

namespace qv {

// Staged data up to these sizes stay in memory, larger ones go to a unique staging file in the
// worker's TempDir: the upload forms and plain or encrypted downloads, and compressed downloads,
// decoded comparison data and upload verifications.
inline constexpr qint64 FtpLargeLimit = 52428800;
inline constexpr qint64 FtpSmallLimit = 1048576;
// A cancelled transfer waits this long before it reports rcCancelled, so that the server has
// ended the command it was in.
inline constexpr unsigned long FtpCancelPauseMs = 1000;

// Uploads SourceName (local) as DestName in the client's current remote directory. The client
// and the encryption object are borrowed for the run of the worker; the client's work events
// become progress reports (acFtpWrite, acFtpRead while verifying) until the worker goes. Of the
// options it uses coCompress, coZipCompress and coVerify (the zip form is not verified).
class TWriteFtpThread : public TGZipThread
{
    Q_OBJECT
public:
    // ADestDir: the remote directory of the upload, where a reconnect before the upload of a
    // staged form returns to. The worker's TempDir starts as the client's.
    TWriteFtpThread(TExtFtp* AFtp, const QString& ASourceName, const QString& ADestDir,
                    const QString& ADestName, TEncryption* AEncryption, TCopyOptions AOptions,
                    bool ASuspend, int ABufSize,
                    TThreadPriority APriority = QThread::NormalPriority);
    ~TWriteFtpThread() override;

    // Bytes uploaded; for the zip form the size of the source file. 0 until an upload ended.
    qint64 FileSize() const { return FFileSize; }

    // Sets the user break and the client's abort flag; sends nothing on the client.
    void CancelThread() override;
    void Execute() override;

protected:
    [[nodiscard]] int UploadFile();
    [[nodiscard]] int UploadZip();
    // Downloads DestName again and compares it with Stream.
    [[nodiscard]] int VerifyUpload(QIODevice* Stream);

    TExtFtp* FFtp;
    bool FZipCompress;
    QString FDestDir;
    qint64 FFileSize = 0;

private:
    // Announces and uploads Stream from its start; with Reconnect the client first returns to
    // FDestDir when it lost the connection.
    [[nodiscard]] int Upload(QIODevice* stream, bool reconnect, bool verify);
};

// Downloads the remote SourceName (in the client's current directory) and restores it to the
// local DestName: plain, gunzipped, decrypted, decrypted then inflated, or extracted from a
// single-file zip. The local file is written under a temporary name beside it and put in place
// only when complete, so a failed or cancelled download keeps the file that was there.
class TReadFtpThread : public TGUnZipThread
{
    Q_OBJECT
public:
    // AFileSize: the size of the remote file as listed, which chooses memory or staging files.
    TReadFtpThread(TExtFtp* AFtp, const QString& ASourceName, const QString& ADestName,
                   qint64 AFileSize, TEncryption* AEncryption, bool ACompress, bool AZipCompress,
                   bool ASuspend, int ABufSize,
                   TThreadPriority APriority = QThread::NormalPriority);
    ~TReadFtpThread() override;

    // The last-write time of the backed-up file from the header of the download (seconds since
    // 1970), 0 when it has none.
    quint32 ModTime() const { return FModTime; }
    qint64 FileSize() const { return FFileSize; }

    // Sets the user break and the client's abort flag; sends nothing on the client.
    void CancelThread() override;
    void Execute() override;

protected:
    [[nodiscard]] int DownloadFile();
    // Fills Dest with the remote file; rcCancelled after a user break.
    [[nodiscard]] int Download(QIODevice* dest);
    // Decrypts the rest of an encrypted download after its header into Dest.
    [[nodiscard]] int DecryptEncFile(QIODevice* source, QIODevice* dest, TEncFileHeader& header);

    TExtFtp* FFtp;
    quint32 FModTime = 0;
    bool FZipCompress;
    qint64 FFileSize;
};

// Downloads and decodes the remote SourceName like TReadFtpThread and compares the result with
// the local DestName (rcSizeDiffers, rcDiffers); nothing local is written but staging files.
class TCompareFtpThread : public TReadFtpThread
{
    Q_OBJECT
public:
    using TReadFtpThread::TReadFtpThread;

    void Execute() override;

protected:
    [[nodiscard]] int CompareFile();
};

} // namespace qv
