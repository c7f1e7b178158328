/*
 * Holds the bodies of the worker threads that write, verify, extract and compare single zip
 * entries. In each Execute one method works out a result code (0 for success), then the streams
 * are released and FinishThread gets the code. Extraction and comparison share DecodeEntry and
 * differ in where the decoded bytes go: a given stream, a pending file that is committed at the
 * end, or a sink that checks them against a reference. Writing sends deflated data through the
 * cipher as they come, while reading decrypts an entry completely into staging before it decodes
 * anything.
 */
#include "files/ZipThreads.h"

#include "files/FileErrors.h"
#include "files/LongPaths.h"
#include "platform/WinError.h"

#include <cstring>
#include <openssl/crypto.h>
#include <vector>

namespace qv {

namespace {

// Encrypted entries up to this stored size are decrypted into memory, larger ones into a file.
constexpr qint64 DecryptMemLimit = 1048576;

// Takes the decoded data of an entry and compares them with the reference as they come, so
// that nothing is staged: an entry may expand to a thousand times its stored size. A write
// that meets a difference is refused, which ends the decoding.
class TCompareSink : public QIODevice
{
public:
    // The reference is borrowed and read from its current position, so the caller must position it
    // first and keep it alive longer than the sink.
    explicit TCompareSink(QIODevice* reference)
        : FRef(reference)
    {
        // QIODevice refuses writes on a device that is not open, so without this no data would
        // reach writeData.
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    // 0, rcSizeDiffers (the decoded data run past the reference), rcDiffers or rcRead2.
    int Result() const { return FResult; }
    const QString& Message() const { return FMessage; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        // The first result sticks: later chunks are refused without reading the reference further,
        // so they cannot replace the reason that ended the comparison.
        if (FResult != 0)
            return -1;
        FBuffer.resize(size);
        qint64 done = 0;
        // A read may deliver less than was asked for. The loop fills the whole chunk before
        // comparing, so a short read alone does not count as a difference.
        while (done < size) {
            const qint64 n = FRef->read(FBuffer.data() + done, size - done);
            if (n < 0) {
                // Only a TExtFileStream can tell its system error. For another device, or when the
                // stored error is 0, the text of ERROR_READ_FAULT stands in.
                const auto* file = dynamic_cast<const TExtFileStream*>(FRef);
                FMessage = SysErrorText(
                    quint32(file && file->LastError() ? file->LastError() : int(ERROR_READ_FAULT)));
                FResult = rcRead2;
                return -1;
            }
            if (n == 0)
                break;
            done += n;
        }
        // The reference gave no more bytes before the chunk was full: with 1000 bytes left for a
        // chunk of 4096, done stays at 1000 and the sizes differ. The content is not compared in
        // that case.
        if (done < size)
            FResult = rcSizeDiffers;
        else if (std::memcmp(FBuffer.constData(), data, size_t(size)) != 0)
            FResult = rcDiffers;
        return FResult == 0 ? size : -1;
    }

private:
    QIODevice* FRef;
    QByteArray FBuffer;
    int FResult = 0;
    QString FMessage;
};

// Encrypts what is written to it and passes it on to dest: the data of one AES stream, whose
// header the caller writes before and whose trailer after. A refused write or a failing cipher
// ends the data; Failed tells, and the destination keeps its own error.
class TEncryptingSink : public QIODevice
{
public:
    TEncryptingSink(TEncryption* crypt, QIODevice* dest)
        : FCrypt(crypt)
        , FDest(dest)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    ~TEncryptingSink() override
    {
        // The buffer receives each chunk before it is encrypted. OPENSSL_cleanse is used because a
        // plain memset just before the memory is freed may be optimised away.
        if (!FBuffer.empty())
            OPENSSL_cleanse(FBuffer.data(), FBuffer.size());
    }
    bool Failed() const { return FFailed; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        // A lost chunk leaves a gap in the encrypted stream, so nothing may follow it.
        if (FFailed)
            return -1;
        if (size <= 0)
            return 0;
        // The buffer only grows; a smaller chunk uses its front part, which is why the calls below
        // pass size and not the buffer's size.
        if (FBuffer.size() < size_t(size))
            FBuffer.resize(size_t(size));
        // EncryptBlock works in place, and data is the caller's constant memory, so a copy is
        // encrypted.
        std::memcpy(FBuffer.data(), data, size_t(size));
        try {
            FCrypt->EncryptBlock(FBuffer.data(), quint32(size));
            // A partial write counts as a failure too, since the rest of the chunk is not sent
            // again.
            FFailed = FDest->write(FBuffer.data(), size) != size;
        } catch (const std::exception&) {
            // The exception becomes a flag here, so that it does not travel through the deflating
            // code that called write.
            FFailed = true;
        }
        return FFailed ? -1 : size;
    }

private:
    TEncryption* FCrypt;
    QIODevice* FDest;
    std::vector<char> FBuffer;
    bool FFailed = false;
};

} // namespace

// ---- TZipThread ----

TZipThread::TZipThread(const QString& ASourceName, TEncryption* AEncryption, bool ACompress,
                       bool ASuspend, bool ASpeedLimit, int ABufSize, TThreadPriority APriority,
                       const TFileProgressEvent& AOnProgress)
    : TGZipThread(ASourceName, QString(), AEncryption, ASuspend, ABufSize, APriority)
    , FSpeedLimit(ASpeedLimit)
{
    FErrFlag = faZip;
    FCompress = ACompress;
    SetOnProgress(AOnProgress);
}

// ---- TZipWriteThread ----

TZipWriteThread::TZipWriteThread(const QString& AFileName, TEncryption* AEncryption,
                                 QIODevice* ZStream, bool ACompress, bool ASuspend,
                                 bool ASpeedLimit, int ABufSize, TThreadPriority APriority,
                                 const TFileProgressEvent& AOnProgress)
    // The AES field of an entry states deflated data for every non-empty source.
    : TZipThread(AFileName, AEncryption, ACompress || AEncryption, ASuspend, ASpeedLimit, ABufSize,
                 APriority, AOnProgress)
{
    // A plain pointer, not handed over like the source in the other constructor: the caller keeps
    // the stream and must leave it alive until the thread has ended.
    sDest = ZStream;
}

// The empty file name passed on makes WriteEntryData use the stream set here instead of opening a
// file.
TZipWriteThread::TZipWriteThread(std::unique_ptr<QIODevice> ASource, TEncryption* AEncryption,
                                 QIODevice* ZStream, bool ACompress, bool ASuspend,
                                 bool ASpeedLimit, int ABufSize, TThreadPriority APriority,
                                 const TFileProgressEvent& AOnProgress)
    : TZipWriteThread(QString(), AEncryption, ZStream, ACompress, ASuspend, ASpeedLimit, ABufSize,
                      APriority, AOnProgress)
{
    SetSource(std::move(ASource));
}

void TZipWriteThread::Execute()
{
    const int result = WriteEntryData();
    ReleaseStreams();
    FinishThread(result);
}

// A source name takes precedence over a stream set before. The data start at the source's current
// position, and without a destination the source is merely read through to its end.
int TZipWriteThread::WriteEntryData()
{
    if (!SourceName.isEmpty()) {
        try {
            SetSource(std::make_unique<TExtFileStream>(SourceNameXL,
                                                       quint16(fmOpenRead | fmShareDenyNone)));
        } catch (const EQvError& e) {
            FSysErrMsg = e.Message();
            return rcOpen;
        }
    } else if (!sSource) {
        return rcNoStream;
    }
    // Only a source with bytes left takes the encrypting route; an empty one goes to
    // CompressStream even when encryption is set.
    if (sDest && FCrypting && FCompress && sSource->size() > sSource->pos())
        return DeflateEncrypted();
    if (sDest)
        return CompressStream(sSource, FCompress);
    const qint64 size = sSource->size() - sSource->pos();
    // Each phase starts by reporting its total negated, such as -5000 for 5000 bytes to come.
    ReportProgress(acPrepare, -size, false);
    return CopyStreamData(sSource, nullptr, size, false);
}

// Writes header, encrypted deflated data and trailer in this order. All three go through the
// watch, so that a refused write at any stage can be reported instead of rcEncrypt.
int TZipWriteThread::DeflateEncrypted()
{
    // Deflated data go through the cipher as they come: nothing is staged, which for a large
    // entry would cost a file written and read once more.
    const qint64 start = sDest->pos();
    const qint64 size = sSource->size() - sSource->pos();
    TWriteWatch dest(sDest);
    // The encryption reports no reason of its own; a medium that refused a write is the reason.
    const auto encryptFailed = [this, &dest] { return dest.Result(rcEncrypt, FSysErrMsg); };
    ReportProgress(acCompress, -size, false);
    if (!FCrypting->WriteHeader(&dest))
        return encryptFailed();
    TEncryptingSink sink(FCrypting, &dest);
    int result = DeflateData(sSource, &sink, true);
    // Asked before the result of DeflateData, because a write refused by the sink also ends the
    // deflating, and that code would hide the real cause.
    if (sink.Failed())
        return encryptFailed();
    // The source must yield what it promised at the start. If a file shrinks while it is read and
    // gives 9000 of 10000 bytes, the entry fails here and gets no trailer.
    if (result == 0 && size != UTotal)
        result = rcRead;
    if (result == 0 && !FCrypting->WriteTrailer(&dest))
        return encryptFailed();
    if (result == 0 && UserBreak())
        result = rcCancelled;
    // Measured on the destination, so header and trailer count as well: from position 100 to 1128
    // makes 1028. The early returns above leave CTotal unset.
    CTotal = sDest->pos() - start;
    return result;
}

// ---- TZipVerifyThread ----

TZipVerifyThread::TZipVerifyThread(TEncryption* AEncryption, quint32 ACrc, QIODevice* ZStream,
                                   qint64 ALength, qint64 USize, bool ACompress, bool ASuspend,
                                   bool ASpeedLimit, int ABufSize, TThreadPriority APriority,
                                   const TFileProgressEvent& AOnProgress)
    : TZipThread(QString(), AEncryption, ACompress, ASuspend, ASpeedLimit, ABufSize, APriority,
                 AOnProgress)
    , FLength(ALength)
    , FSize(USize)
    , FExpectedCrc(ACrc)
{
    // Borrowed from the caller, who must have positioned it at the entry's stored data; the check
    // does not seek.
    sSource = ZStream;
}

void TZipVerifyThread::Execute()
{
    const int result = CheckEntryData();
    ReleaseStreams();
    FinishThread(result);
}

// Decodes without a destination, so nothing is kept. An encrypted entry is judged by the outcome
// of DecryptStreamEx alone; the expected CRC is compared only for unencrypted ones.
int TZipVerifyThread::CheckEntryData()
{
    if (!sSource)
        return rcNoStream;
    FCrc = 0;
    if (FCrypting) {
        ReportProgress(acVerify, -FLength, false);
        // Starts as an error, so that an exception from the decryption ends as rcVerify.
        TOpResult r = orError;
        try {
            r = FCrypting->DecryptStreamEx(sSource, nullptr, FLength, true, GetUserBreak());
        } catch (const std::exception& e) {
            FSysErrMsg = QString::fromUtf8(e.what());
        }
        return r == orOk ? 0 : r == orUserBreak ? rcCancelled : rcVerify;
    }
    ReportProgress(acVerify, -FSize, false);
    const int result = FCompress ? InflateData(sSource, nullptr, FLength, true)
                                 : CopyStreamData(sSource, nullptr, FLength, true);
    // After an error or a cancel the CRC covers only part of the data, so the earlier code is
    // returned.
    if (result != 0)
        return result;
    return FCrc == FExpectedCrc ? 0 : rcVerify;
}

// ---- TZipReadThread ----

TZipReadThread::TZipReadThread(QIODevice* ZStream, const QString& AFileName,
                               TEncryption* AEncryption, const TZipFileInfo& AZipInfo,
                               bool ASuspend, bool ASpeedLimit, int ABufSize,
                               TThreadPriority APriority, const TFileProgressEvent& AOnProgress)
    : TUnZipThread(QString(), AFileName, AEncryption, ASuspend, ABufSize, APriority)
    , FZipInfo(AZipInfo)
    , FSpeedLimit(ASpeedLimit)
{
    FErrFlag = faZip;
    // ExtractData commits its target itself, because the outcome of the commit is part of its
    // result.
    CommitOnSuccess = false;
    SetOnProgress(AOnProgress);
    sSource = ZStream;
}

TZipReadThread::TZipReadThread(QIODevice* ZStream, QIODevice* ADest, TEncryption* AEncryption,
                               const TZipFileInfo& AZipInfo, bool ASuspend, bool ASpeedLimit,
                               int ABufSize, TThreadPriority APriority,
                               const TFileProgressEvent& AOnProgress)
    : TZipReadThread(ZStream, QString(), AEncryption, AZipInfo, ASuspend, ASpeedLimit, ABufSize,
                     APriority, AOnProgress)
{
    sDest = ADest;
}

TZipReadThread::TZipReadThread(QIODevice* ZStream, QIODevice* ADest, bool ASuspend,
                               bool ASpeedLimit, int ABufSize, TThreadPriority APriority,
                               const TFileProgressEvent& AOnProgress)
    : TZipReadThread(ZStream, ADest, nullptr, TZipFileInfo(), ASuspend, ASpeedLimit, ABufSize,
                     APriority, AOnProgress)
{
    // The entry's description is still blank here; ReadLocalHeader fills it, so the source must
    // stand at the local header. As no encryption is passed, an encrypted entry ends with
    // rcDecrypt.
    RdLocalHeader = true;
}

void TZipReadThread::Execute()
{
    const int result = ExtractData();
    ReleaseStreams();
    FinishThread(result);
}

int TZipReadThread::ReadLocalHeader()
{
    if (!RdLocalHeader)
        return 0;
    // Sizes and CRC left to a data descriptor would decode as an empty entry that passes.
    if (!ReadZipLocalHeader(sSource, FZipInfo) || (FZipInfo.Flag & zfDataDescriptor))
        return rcRead;
    return 0;
}

int TZipReadThread::ExtractData()
{
    if (!sSource)
        return rcNoStream;
    // Without a file name the data go straight into the given stream, and a failure leaves there
    // what was decoded so far.
    if (DestName.isEmpty()) {
        if (!sDest)
            return rcNoStream;
        if (const int rc = ReadLocalHeader())
            return rc;
        return DecodeEntry(FZipInfo, sDest);
    }
    // A failed extraction keeps the file that was there and leaves no partial one behind.
    std::unique_ptr<TPendingTarget> pending;
    // Declared after pending and therefore destroyed before it, so the stream is gone first on an
    // early exit as well.
    std::unique_ptr<TWriteFileStream> dest;
    try {
        pending = std::make_unique<TPendingTarget>(DestNameXL, true, FWriteMode);
        dest = pending->TakeStream();
    } catch (const EQvError& e) {
        FSysErrMsg = e.Message();
        return rcCreate;
    }
    int result = DecodeEntry(FZipInfo, dest.get());
    if (result == 0) {
        // Some file systems (NFS) report a full disk only when the file is closed.
        dest->close();
        if (const int rc = dest->LastError()) {
            StoreSysError(quint32(rc));
            result = rc == ERROR_DISK_FULL ? rcDiskFull : rcWrite;
        }
    }
    // The stream must be gone before Commit puts the file in place.
    dest.reset();
    // Commit runs only after a complete decoding; otherwise pending is destroyed uncommitted. A
    // failed write-back is told apart from a failed rename.
    if (result == 0 && StoreSysError(quint32(pending->Commit())))
        result = pending->WriteBackFailed() ? rcWrite : rcRename;
    return result;
}

// Reads from the source's current position. The CRC is compared only for unencrypted entries, and
// only when the decoding itself succeeded, so that an earlier error keeps its code.
int TZipReadThread::DecodeEntry(const TZipFileInfo& info, QIODevice* dest)
{
    FCrc = 0;
    UTotal = 0;
    if (!(info.Flag & zfEncrypted)) {
        ReportProgress(acUnCompress, -info.USize, false);
        const int result
            = DecodeData(sSource, dest, info.CSize, info.Method == zmDeflated, info.USize, true);
        return result == 0 && FCrc != info.Crc ? rcRead : result;
    }
    if (!FCrypting)
        return rcDecrypt;
    ReportProgress(acDecrypt, -info.CSize, false);
    // The strength belongs to the entry, not to the archive, so it is set before each decryption.
    // Other values leave the current mode as it is.
    if (info.KeyMode >= 1 && info.KeyMode <= 3)
        FCrypting->SetKeyMode(info.KeyMode);
    // A staging file removes itself.
    std::unique_ptr<QIODevice> staging;
    // An entry of exactly 1048576 stored bytes is still decrypted in memory, one of 1048577 in a
    // file.
    int result = DecryptToStaging(sSource, info.CSize, info.CSize <= DecryptMemLimit, staging);
    if (result == 0) {
        ReportProgress(acUnCompress, -staging->size(), false);
        // The length is that of the staging data, since CSize also counts what surrounds the
        // encrypted data. The compression method comes from the AES field, not from info.Method.
        result = DecodeData(staging.get(), dest, staging->size(), info.AesMethod != zmStored,
                            info.USize, false);
    }
    return result;
}

// ---- TZipCompareThread ----

TZipCompareThread::TZipCompareThread(QIODevice* ZStream, std::unique_ptr<QIODevice> aRef,
                                     TEncryption* AEncryption, const TZipFileInfo& AZipInfo,
                                     bool ASuspend, bool ASpeedLimit, int ABufSize,
                                     TThreadPriority APriority,
                                     const TFileProgressEvent& AOnProgress)
    : TZipReadThread(ZStream, static_cast<QIODevice*>(nullptr), AEncryption, AZipInfo, ASuspend,
                     ASpeedLimit, ABufSize, APriority, AOnProgress)
{
    // The reference takes the destination's place and belongs to the thread from here on; it is
    // only read.
    SetDest(std::move(aRef));
}

TZipCompareThread::TZipCompareThread(QIODevice* ZStream, const QString& ARefName,
                                     TEncryption* AEncryption, const TZipFileInfo& AZipInfo,
                                     bool ASuspend, bool ASpeedLimit, int ABufSize,
                                     TThreadPriority APriority,
                                     const TFileProgressEvent& AOnProgress)
    : TZipReadThread(ZStream, ARefName, AEncryption, AZipInfo, ASuspend, ASpeedLimit, ABufSize,
                     APriority, AOnProgress)
{
}

void TZipCompareThread::Execute()
{
    const int result = CompareWithFile();
    ReleaseStreams();
    FinishThread(result);
}

int TZipCompareThread::CompareWithFile()
{
    if (!DestName.isEmpty()) {
        // Checked before opening, so that a missing reference is reported as rcNotFound and not as
        // rcOpen.
        if (!XlFileExists(DestNameXL, false))
            return rcNotFound;
        try {
            SetDest(std::make_unique<TExtFileStream>(DestNameXL,
                                                     quint16(fmOpenRead | fmShareDenyNone)));
        } catch (const EQvError& e) {
            FSysErrMsg = e.Message();
            return rcOpen;
        }
    } else if (!sDest) {
        return rcNoStream;
    }
    if (!sSource)
        return rcNoStream;
    if (const int rc = ReadLocalHeader())
        return rc;
    return CompareData(sDest);
}

int TZipCompareThread::CompareData(QIODevice* ref)
{
    // A declared size of 5000 against a reference of 5001 bytes settles the matter without
    // decoding.
    if (ref->size() != FZipInfo.USize)
        return rcSizeDiffers;
    // The sink reads from the current position, so the reference has to start at 0.
    ref->seek(0);
    TCompareSink sink(ref);
    const int result = DecodeEntry(FZipInfo, &sink);
    if (sink.Result() != 0) {
        // The refused write ended the decoding: the comparison's result is the one to report.
        FSysErrMsg = sink.Message();
        return sink.Result();
    }
    if (result != 0)
        return result;
    // The decoded data may end early although all of them matched: 4000 bytes for a declared 5000
    // leave the reference at 4000, which is a size difference.
    return ref->pos() == ref->size() ? 0 : rcSizeDiffers;
}

} // namespace qv
