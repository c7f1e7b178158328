/*
 * Moves one file between the local disk and an FTP server in a worker thread. An upload opens the
 * source, builds the stored form in a staging stream unless the file goes as it is, and sends it;
 * a download decodes into the local destination, and a comparison decodes into staging and
 * compares that with the local file. The steps return 0 or an error code, a nonzero code skips the
 * steps after it, and Execute hands the final one to FinishThread. The client is borrowed: a
 * worker routes its work events to itself on construction and takes the route away on destruction.
 */
#include "services/FtpThreads.h"

#include "files/FileErrors.h"
#include "files/GzFormat.h"

#include <QThread>

#include <memory>

namespace qv {

namespace {

// The work events of the client, routed to one worker. The route knows its worker, so that a
// worker that goes removes only its own route, not that of a worker the client serves next.
struct TFtpWorkRoute
{
    // Compared as an address in DetachWork, never dereferenced.
    const void* Owner;
    TFtpWorkEvent Report;
    void operator()(TFtpWorkMode mode, qint64 count) const { Report(mode, count); }
};

// Replaces whatever handler the client had, so the worker constructed last on a client gets its
// events. Without a client nothing is routed.
void RouteWork(TExtFtp* ftp, const void* owner, TFtpWorkEvent report)
{
    if (ftp)
        ftp->OnWork = TFtpWorkRoute {owner, std::move(report)};
}

// Must run after the worker's thread has ended, because it clears the function object that a
// running transfer calls.
void DetachWork(TExtFtp* ftp, const void* owner)
{
    if (!ftp)
        return;
    // target gives null when OnWork is empty or holds another kind of callable, so a foreign
    // handler stays in place.
    const auto* route = ftp->OnWork.target<TFtpWorkRoute>();
    if (route && route->Owner == owner)
        ftp->OnWork = nullptr;
}

// A staging stream in memory up to Limit bytes, then in a unique file in Dir; rcCreate when
// the file it has to start in cannot be created.
int NewStaging(const QString& dir, const QString& name, qint64 limit, bool inMemory,
               std::unique_ptr<QIODevice>& stream, QString& sysErrorMsg)
{
    // With inMemory false the stream starts in a file at once, and a failure to create it arrives
    // as an exception. It becomes a code here because the callers chain codes.
    try {
        stream = std::make_unique<TSpillingStagingStream>(dir, name, limit, inMemory);
    } catch (const EQvError& e) {
        sysErrorMsg = e.Message();
        return rcCreate;
    }
    return 0;
}

// The result after a transfer: a user break wins over whatever the transfer gave.
int AfterTransfer(bool userBreak, int result)
{
    // Without a break the result passes unchanged and without the pause. An aborted transfer may
    // end with an error of its own, and this is what turns it into rcCancelled.
    if (!userBreak)
        return result;
    QThread::msleep(FtpCancelPauseMs);
    return rcCancelled;
}

} // namespace

// ---- TWriteFtpThread

TWriteFtpThread::TWriteFtpThread(TExtFtp* AFtp, const QString& ASourceName, const QString& ADestDir,
                                 const QString& ADestName, TEncryption* AEncryption,
                                 TCopyOptions AOptions, bool ASuspend, int ABufSize,
                                 TThreadPriority APriority)
    : TGZipThread(ASourceName, ADestName, AEncryption, ASuspend, ABufSize, APriority)
    , FFtp(AFtp)
    , FZipCompress(AOptions.Contains(coZipCompress))
    , FDestDir(ADestDir)
{
    FCompress = AOptions.Contains(coCompress);
    FVerify = AOptions.Contains(coVerify);
    FErrFlag = StoredFormAction(AOptions, AEncryption != nullptr);
    if (FFtp)
        SetTempDir(FFtp->TempDir());
    // Counts passed with true are progress within an amount announced before as a negative size
    // with false. Reads occur here because VerifyUpload downloads the file again.
    RouteWork(FFtp, this, [this](TFtpWorkMode mode, qint64 count) {
        ReportProgress(mode == wmWrite ? acFtpWrite : acFtpRead, count, true);
    });
}

TWriteFtpThread::~TWriteFtpThread()
{
    // The thread may be inside a work event: it ends before the route goes.
    StopAndWait();
    DetachWork(FFtp, this);
}

// The break is set before the transfer is aborted, so that a transfer that returns because of the
// abort already finds UserBreak true in AfterTransfer and ends as rcCancelled, not as a transfer
// error.
void TWriteFtpThread::CancelThread()
{
    TGZipThread::CancelThread();
    if (FFtp)
        FFtp->AbortTransfer();
}

void TWriteFtpThread::Execute()
{
    const int result = FZipCompress ? UploadZip() : UploadFile();
    // The staging streams were borrowed as the destination; the source goes, errors ignored.
    sDest = nullptr;
    ReleaseStreams();
    FinishThread(result);
}

int TWriteFtpThread::Upload(QIODevice* stream, bool reconnect, bool verify)
{
    ReportProgress(acFtpWrite, -stream->size(), false);
    stream->seek(0);
    int result = 0;
    // A cancel that came before the transfer began must not be lost to it.
    if (!UserBreak()) {
        // Building a staged form can take longer than the server keeps an idle connection, hence
        // the reconnect. It also has to restore the remote directory, since DestName is relative
        // to it.
        if (reconnect && !FFtp->ReConnect(FDestDir, true, true))
            result = feFtpConnect;
        else
            result = FFtp->Flush(*stream, DestName, false);
    }
    // Set even when the transfer failed. AfterTransfer comes next, so a break during the transfer
    // also prevents the verification.
    FFileSize = stream->size();
    result = AfterTransfer(UserBreak(), result);
    if (result == 0 && verify)
        result = VerifyUpload(stream);
    return result;
}

int TWriteFtpThread::UploadFile()
{
    int result = OpenSource();
    if (result != 0)
        return result;
    const qint64 size = SourceFileData.FileSize;
    // A file of exactly 52428800 bytes still starts in memory, one byte more starts in a file. The
    // source size is used because the stored size is not known yet.
    const bool large = size > FtpLargeLimit;
    const auto time = quint32(FileTimeToUnixSeconds(SourceFileData.TimeStamps.LastWriteTime));
    std::unique_ptr<QIODevice> staged;
    // Compression is tested first because it includes encryption: with both set, the deflated data
    // is encrypted inside the gzip form, and the branch for encryption alone is not reached.
    if (FCompress) {
        ReportProgress(acCompress, -size, false);
        result = NewStaging(TempDir(), QStringLiteral("gzip.tmp"), FtpLargeLimit, !large, staged,
                            FSysErrMsg);
        // A key mode of -1 marks data that is not encrypted; DownloadFile and CompareFile test for
        // a negative mode to choose between inflating at once and decrypting first.
        if (result == 0)
            result = WriteGzHeader(staged.get(), FName, time, FCrypting ? FCrypting->KeyMode() : -1,
                                   FSysErrMsg);
        if (result == 0) {
            // Deflates (and encrypts through a staging file of its own) at the destination's
            // position; CTotal is the size of the stored data.
            sDest = staged.get();
            result = CompressStream(sSource, true);
            sDest = nullptr;
            // The header and the upload are made for the size the source was listed with.
            if (result == 0 && UTotal != size)
                result = rcRead;
        }
        // The CRC of encrypted data would tell about the plain text.
        if (result == 0)
            result = WriteGzTrailer(staged.get(), FCrypting ? 0 : FCrc, CTotal, UTotal, FSysErrMsg);
        if (result == 0)
            result = Upload(staged.get(), true, FVerify);
    } else if (FCrypting) {
        ReportProgress(acEncrypt, -size, false);
        result = NewStaging(TempDir(), QStringLiteral("encrypt.tmp"), FtpLargeLimit, !large, staged,
                            FSysErrMsg);
        if (result == 0) {
            const QByteArray header
                = EncFileHeader(FCrypting->KeyMode(), time, quint16(SourceFileData.FileAttr));
            if (staged->write(header) != header.size())
                result = rcWrite;
        }
        if (result == 0) {
            // Starts as an error, so an exception that leaves r unassigned ends as feEncrypt, with
            // the exception's text as the message.
            TOpResult r = orError;
            try {
                r = FCrypting->EncryptStreamEx(sSource, staged.get(), true, GetUserBreak());
            } catch (const std::exception& e) {
                FSysErrMsg = QString::fromUtf8(e.what());
            }
            result = r == orOk ? 0 : r == orUserBreak ? int(rcCancelled) : int(feEncrypt);
            UTotal = CTotal = sSource->pos();
        }
        if (result == 0)
            result = Upload(staged.get(), true, FVerify);
    } else {
        // The source itself is sent, with no staging before it that could let the connection time
        // out, so no reconnect is asked for.
        result = Upload(sSource, false, FVerify);
        UTotal = CTotal = FFileSize;
    }
    return result;
}

int TWriteFtpThread::UploadZip()
{
    int result = OpenSource();
    if (result != 0)
        return result;
    const qint64 size = SourceFileData.FileSize;
    std::unique_ptr<QIODevice> staged;
    result = NewStaging(TempDir(), QStringLiteral("zip.tmp"), FtpLargeLimit, size <= FtpLargeLimit,
                        staged, FSysErrMsg);
    if (result == 0) {
        // The staging stream is lent to WriteSingleZip as the destination; sDest goes back to null
        // before staged is destroyed, whatever the result.
        sDest = staged.get();
        result = WriteSingleZip(FCompress);
        sDest = nullptr;
    }
    // A verification would only read back what the archive's own checks cover.
    if (result == 0)
        result = Upload(staged.get(), false, false);
    if (result == 0)
        FFileSize = size;
    return result;
}

int TWriteFtpThread::VerifyUpload(QIODevice* Stream)
{
    const qint64 size = Stream->size();
    ReportProgress(acVerify, -size, false);
    ReportProgress(acFtpRead, -size, false);
    std::unique_ptr<QIODevice> copy;
    int result = NewStaging(TempDir(), QStringLiteral("compare.tmp"), FtpSmallLimit,
                            size <= FtpSmallLimit, copy, FSysErrMsg);
    // A break before the download skips it with the result still 0; AfterTransfer then makes it
    // rcCancelled, so an empty copy is not compared.
    if (result == 0 && !UserBreak())
        result = FFtp->Fill(DestName, *copy);
    result = AfterTransfer(UserBreak(), result);
    if (result == 0)
        result = CompareStreams(Stream, copy.get(), true);
    return result;
}

// ---- TReadFtpThread

TReadFtpThread::TReadFtpThread(TExtFtp* AFtp, const QString& ASourceName, const QString& ADestName,
                               qint64 AFileSize, TEncryption* AEncryption, bool ACompress,
                               bool AZipCompress, bool ASuspend, int ABufSize,
                               TThreadPriority APriority)
    : TGUnZipThread(ASourceName, ADestName, AEncryption, ASuspend, ABufSize, APriority)
    , FFtp(AFtp)
    , FZipCompress(AZipCompress)
    , FFileSize(AFileSize)
{
    FCompress = ACompress;
    // The order matches DownloadFile, where the zip form wins if both flags are set.
    FErrFlag = AZipCompress ? faZip : ACompress ? faGunzip : faCopy;
    // The download replaces the local file once it is complete; its time and attributes are
    // the caller's to set (ModTime).
    Overwrite = true;
    CopyTimeStamp = false;
    CopyAttr = false;
    if (FFtp)
        SetTempDir(FFtp->TempDir());
    RouteWork(FFtp, this, [this](TFtpWorkMode mode, qint64 count) {
        if (mode == wmRead)
            ReportProgress(acFtpRead, count, true);
    });
}

TReadFtpThread::~TReadFtpThread()
{
    StopAndWait();
    DetachWork(FFtp, this);
}

void TReadFtpThread::CancelThread()
{
    TGUnZipThread::CancelThread();
    if (FFtp)
        FFtp->AbortTransfer();
}

void TReadFtpThread::Execute()
{
    const int result = DownloadFile();
    // A failed download drops its streams before the end is reported; a successful one has already
    // gone through CompleteDestFile.
    if (result != 0)
        ReleaseStreams();
    FinishThread(result);
}

int TReadFtpThread::Download(QIODevice* dest)
{
    ReportProgress(acFtpRead, -FFileSize, false);
    int result = 0;
    if (!UserBreak())
        result = FFtp->Fill(SourceName, *dest);
    result = AfterTransfer(UserBreak(), result);
    // Filling moves the position to the end; it returns to the start for the step that reads the
    // data next.
    dest->seek(0);
    return result;
}

int TReadFtpThread::DecryptEncFile(QIODevice* source, QIODevice* dest, TEncFileHeader& header)
{
    ReportProgress(acDecrypt, -source->size(), false);
    source->seek(0);
    int result = ReadEncHeader(source, header);
    if (result != 0)
        return result;
    TOpResult r = orError;
    try {
        // The length is what remains after the header: of a 1000-byte download with the 10-byte
        // header, 990 bytes are decrypted.
        r = FCrypting->DecryptStreamEx(source, dest, source->size() - source->pos(), true,
                                       GetUserBreak());
    } catch (const std::exception& e) {
        FSysErrMsg = QString::fromUtf8(e.what());
    }
    return r == orOk ? 0 : r == orUserBreak ? int(rcCancelled) : int(feDecrypt);
}

int TReadFtpThread::DownloadFile()
{
    if (DestName.isEmpty())
        return rcCreate;
    // The destination is opened before the transfer, so a local path that cannot be written fails
    // without a download.
    int result = OpenDest();
    if (result != 0)
        return result;
    std::unique_ptr<QIODevice> data;
    if (FCompress || FZipCompress) {
        result = NewStaging(TempDir(), QStringLiteral("gzip.tmp"), FtpSmallLimit,
                            FFileSize <= FtpSmallLimit, data, FSysErrMsg);
        if (result == 0)
            result = Download(data.get());
        if (result == 0 && FZipCompress) {
            result = ExtractSingleZip(data.get(), sDest, FModTime);
        } else if (result == 0) {
            QString name;
            int keyMode = -1;
            qint64 cSize = 0, uSize = 0;
            bool sizesStored = false;
            // The header of the downloaded data, not the presence of a key, decides how it is
            // decoded, and it also fills FModTime.
            result
                = qv::ReadGzHeader(data.get(), name, FModTime, keyMode, cSize, uSize, &sizesStored);
            if (result == 0 && keyMode < 0) {
                ReportProgress(acUnCompress, -uSize, false);
                result = InflateGzMembers(data.get(), sDest, uSize, sizesStored);
            } else if (result == 0 && !FCrypting) {
                result = rcDecrypt;
            } else if (result == 0) {
                ReportProgress(acDecrypt, -data->size(), false);
                // A mode of 0 leaves the encryption object's own mode in place.
                if (keyMode > 0)
                    FCrypting->SetKeyMode(keyMode);
                std::unique_ptr<QIODevice> decrypted;
                result
                    = DecryptToStaging(data.get(), cSize, data->size() <= FtpSmallLimit, decrypted);
                // The trailer of encrypted data holds no CRC to check.
                if (result == 0) {
                    ReportProgress(acUnCompress, -decrypted->size(), false);
                    result = InflateData(decrypted.get(), sDest, decrypted->size(), false);
                }
            }
        }
    } else if (FCrypting) {
        result = NewStaging(TempDir(), QStringLiteral("encrypt.tmp"), FtpLargeLimit,
                            FFileSize <= FtpLargeLimit, data, FSysErrMsg);
        if (result == 0)
            result = Download(data.get());
        TEncFileHeader header;
        if (result == 0)
            result = DecryptEncFile(data.get(), sDest, header);
        if (result == 0)
            FModTime = header.UnixTime;
    } else {
        result = Download(sDest);
    }
    // Frees the staging data before the destination is completed. A failed step skips the
    // completion, so the existing local file is not replaced.
    data.reset();
    if (result == 0)
        result = CompleteDestFile(false, false, false);
    return result;
}

// ---- TCompareFtpThread

void TCompareFtpThread::Execute()
{
    const int result = CompareFile();
    ReleaseStreams();
    FinishThread(result);
}

int TCompareFtpThread::CompareFile()
{
    // Checked first, so that a missing local file costs no download.
    TFileData local;
    if (!FindFileData(DestNameXL, local))
        return rcNotFound;
    try {
        // From here sDest is the local file, opened for reading as one side of the comparison,
        // while others may keep it open.
        SetDest(
            std::make_unique<TExtFileStream>(DestNameXL, quint16(fmOpenRead | fmShareDenyNone)));
    } catch (const EQvError& e) {
        FSysErrMsg = e.Message();
        return rcOpen;
    }
    std::unique_ptr<QIODevice> data, decoded;
    int result = 0;
    if (FCompress || FZipCompress) {
        result = NewStaging(TempDir(), QStringLiteral("gzip.tmp"), FtpSmallLimit,
                            FFileSize <= FtpSmallLimit, data, FSysErrMsg);
        if (result == 0)
            result = Download(data.get());
        if (result == 0 && FZipCompress) {
            // The unpacked size is not known yet. An equal file has the size of the local one, so
            // that size chooses between memory and a file.
            result = NewStaging(TempDir(), QStringLiteral("unzip.tmp"), FtpSmallLimit,
                                sDest->size() <= FtpSmallLimit, decoded, FSysErrMsg);
            if (result == 0)
                result = ExtractSingleZipData(data.get(), decoded.get());
        } else if (result == 0) {
            int keyMode = -1;
            qint64 cSize = 0, uSize = 0;
            bool sizesStored = false;
            result = qv::ReadGzSizes(data.get(), keyMode, cSize, uSize, &sizesStored);
            if (result == 0)
                result = NewStaging(TempDir(), QStringLiteral("unzip.tmp"), FtpSmallLimit,
                                    uSize <= FtpSmallLimit, decoded, FSysErrMsg);
            // The header decides, as it does for a download: what a restore refuses must not
            // compare equal.
            if (result == 0 && keyMode < 0) {
                ReportProgress(acUnCompress, -uSize, false);
                result = InflateGzMembers(data.get(), decoded.get(), uSize, sizesStored);
            } else if (result == 0 && !FCrypting) {
                result = rcDecrypt;
            } else if (result == 0) {
                ReportProgress(acDecrypt, -data->size(), false);
                if (keyMode > 0)
                    FCrypting->SetKeyMode(keyMode);
                std::unique_ptr<QIODevice> decrypted;
                result = DecryptToStaging(data.get(), cSize, uSize <= FtpSmallLimit, decrypted);
                if (result == 0) {
                    ReportProgress(acUnCompress, -decrypted->size(), false);
                    result = InflateData(decrypted.get(), decoded.get(), decrypted->size(), false);
                }
            }
        }
    } else {
        result = NewStaging(TempDir(), QStringLiteral("compare.tmp"), FtpLargeLimit,
                            FFileSize <= FtpLargeLimit, decoded, FSysErrMsg);
        if (result == 0 && FCrypting) {
            result = NewStaging(TempDir(), QStringLiteral("encrypt.tmp"), FtpLargeLimit,
                                FFileSize <= FtpLargeLimit, data, FSysErrMsg);
            if (result == 0)
                result = Download(data.get());
            TEncFileHeader header;
            if (result == 0)
                result = DecryptEncFile(data.get(), decoded.get(), header);
        } else if (result == 0) {
            result = Download(decoded.get());
        }
    }
    // The downloaded form is no longer needed once it is decoded, so its memory or file is
    // released before the comparison.
    data.reset();
    if (result == 0)
        result = CompareStreams(sDest, decoded.get(), false);
    return result;
}

} // namespace qv
