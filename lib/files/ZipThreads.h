// The zip workers: compress or encrypt one entry into the archive, verify, extract or compare one
// entry.
#pragma once

#include "files/RestoreThread.h"
#include "files/WinCopyThread.h"
#include "files/ZipFormat.h"

#include <QIODevice>
#include <QString>

#include <memory>

namespace qv {

// The workers of the archive classes: each produces, checks, extracts or compares the data of
// one zip entry. They follow the worker protocol of TWorkerThread (created not started, so
// ASuspend changes nothing; started with Start; polled with Done) and end with a result code
// plus the zip action bits faZip. Streams passed as QIODevice* are borrowed and not touched by
// the owner until the worker is done; streams passed as std::unique_ptr are handed over. The
// speed-limit arguments are kept, but the reports carry the flags of each run.

// The base of the writing and verifying workers.
class TZipThread : public TGZipThread
{
    Q_OBJECT
protected:
    TZipThread(const QString& ASourceName, TEncryption* AEncryption, bool ACompress, bool ASuspend,
               bool ASpeedLimit, int ABufSize, TThreadPriority APriority,
               const TFileProgressEvent& AOnProgress);

    bool FSpeedLimit;
};

// Produces the data of a new entry from a file or stream at the position of ZStream: deflated
// with ACompress, as one AES stream over the deflated data with an encryption object (every
// non-empty source is then deflated). Without ZStream only the CRC and size are computed
// (reported as acPrepare). Crc, BytesRead and BytesWritten are the entry's CRC and sizes.
// Results: rcCreate staging file, rcOpen source cannot be opened, rcRead read failure or a
// source that changed its size, rcWrite/rcDiskFull write failure or full disk, rcEncrypt
// encryption failed, rcNoStream no source, rcCancelled cancelled.
class TZipWriteThread : public TZipThread
{
    Q_OBJECT
public:
    TZipWriteThread(const QString& AFileName, TEncryption* AEncryption, QIODevice* ZStream,
                    bool ACompress, bool ASuspend, bool ASpeedLimit, int ABufSize,
                    TThreadPriority APriority = QThread::NormalPriority,
                    const TFileProgressEvent& AOnProgress = {});
    // The source from its position to its end; the worker frees it at the end of its run.
    TZipWriteThread(std::unique_ptr<QIODevice> ASource, TEncryption* AEncryption,
                    QIODevice* ZStream, bool ACompress, bool ASuspend, bool ASpeedLimit,
                    int ABufSize, TThreadPriority APriority = QThread::NormalPriority,
                    const TFileProgressEvent& AOnProgress = {});

    qint64 BytesRead() const { return UTotal; }
    qint64 BytesWritten() const { return CTotal; }

    void Execute() override;

protected:
    [[nodiscard]] int WriteEntryData();
    // The non-empty source deflated and encrypted into one AES stream at the destination.
    [[nodiscard]] int DeflateEncrypted();
};

// Re-reads ALength bytes of entry data from the position of ZStream: with an encryption object
// as one AES stream (its authentication code decides), else inflated (ACompress) or read and
// checked against ACrc. rcVerify when the data do not verify, rcRead read failure,
// rcCancelled cancelled.
class TZipVerifyThread : public TZipThread
{
    Q_OBJECT
public:
    TZipVerifyThread(TEncryption* AEncryption, quint32 ACrc, QIODevice* ZStream, qint64 ALength,
                     qint64 USize, bool ACompress, bool ASuspend, bool ASpeedLimit, int ABufSize,
                     TThreadPriority APriority = QThread::NormalPriority,
                     const TFileProgressEvent& AOnProgress = {});

    void Execute() override;

protected:
    [[nodiscard]] int CheckEntryData();

    qint64 FLength;
    qint64 FSize;
    quint32 FExpectedCrc;
};

// Decodes one entry from ZStream, positioned at its data, as its local-header facts AZipInfo
// describe it: inflated or copied and checked by CRC, or decrypted (staged in memory up to
// 1 MiB of stored data, else in "encrypt.tmp" in TempDir) and then inflated, or copied when
// the AES field names the stored method (written so by other tools). Results: rcCreate the
// destination or staging file cannot be created, rcRead CRC mismatch, read failure or unusable
// local header, rcWrite/rcDiskFull write failure or full disk, rcDecrypt encrypted without
// encryption object or not decrypting, rcNoStream no source or destination stream,
// rcSizeDiffers the data do not decode to the declared size (nothing past it is written),
// rcRename the finished file cannot be put in place, rcCancelled cancelled.
class TZipReadThread : public TUnZipThread
{
    Q_OBJECT
public:
    // Into the file AFileName, written under a temporary name beside it that replaces an
    // existing file only once the entry was decoded completely.
    TZipReadThread(QIODevice* ZStream, const QString& AFileName, TEncryption* AEncryption,
                   const TZipFileInfo& AZipInfo, bool ASuspend, bool ASpeedLimit, int ABufSize,
                   TThreadPriority APriority = QThread::NormalPriority,
                   const TFileProgressEvent& AOnProgress = {});
    // Into ADest from its position.
    TZipReadThread(QIODevice* ZStream, QIODevice* ADest, TEncryption* AEncryption,
                   const TZipFileInfo& AZipInfo, bool ASuspend, bool ASpeedLimit, int ABufSize,
                   TThreadPriority APriority = QThread::NormalPriority,
                   const TFileProgressEvent& AOnProgress = {});
    // Without encryption: the local header at the position of ZStream is read first. A header
    // that leaves its sizes to a data descriptor cannot be decoded from here (rcRead).
    TZipReadThread(QIODevice* ZStream, QIODevice* ADest, bool ASuspend, bool ASpeedLimit,
                   int ABufSize, TThreadPriority APriority = QThread::NormalPriority,
                   const TFileProgressEvent& AOnProgress = {});

    const TZipFileInfo& ZipInfo() const { return FZipInfo; }

    void Execute() override;

protected:
    [[nodiscard]] int ExtractData();
    [[nodiscard]] int DecodeEntry(const TZipFileInfo& info, QIODevice* dest);
    // Reads the local header at the source's position when RdLocalHeader is set; rcOK or rcRead.
    [[nodiscard]] int ReadLocalHeader();

    TZipFileInfo FZipInfo;
    bool RdLocalHeader = false;
    bool FSpeedLimit;
};

// Decodes one entry as TZipReadThread does and compares the data with a reference file while
// they come, without staging them: rcOK when equal, rcSizeDiffers sizes differ, rcDiffers
// contents differ, rcRead2 the reference cannot be read, rcNotFound a named reference is
// missing, rcOpen it cannot be opened, besides the decoding results. The reference stream is freed
// at the end of the run.
class TZipCompareThread : public TZipReadThread
{
    Q_OBJECT
public:
    TZipCompareThread(QIODevice* ZStream, std::unique_ptr<QIODevice> aRef, TEncryption* AEncryption,
                      const TZipFileInfo& AZipInfo, bool ASuspend, bool ASpeedLimit, int ABufSize,
                      TThreadPriority APriority = QThread::NormalPriority,
                      const TFileProgressEvent& AOnProgress = {});
    TZipCompareThread(QIODevice* ZStream, const QString& ARefName, TEncryption* AEncryption,
                      const TZipFileInfo& AZipInfo, bool ASuspend, bool ASpeedLimit, int ABufSize,
                      TThreadPriority APriority = QThread::NormalPriority,
                      const TFileProgressEvent& AOnProgress = {});

    void Execute() override;

protected:
    [[nodiscard]] int CompareWithFile();
    [[nodiscard]] int CompareData(QIODevice* ref);
};

} // namespace qv
