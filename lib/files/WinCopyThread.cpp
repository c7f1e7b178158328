/*
 * Writes one backup file in the form its options select, and can read it back to check it. A run
 * opens source and destination, writes headers, data and trailer, then either completes the
 * destination or releases both streams. Compressed data that are to be encrypted pass through a
 * staging stream first: deflate fills it, then the cipher reads it from the start. Write and
 * verify steps share FCrc, UTotal, CTotal and the open streams, so a verify step must follow the
 * write step of the same form. Results travel as codes, 0 for success, with the system's text in
 * FSysErrMsg.
 */
#include "files/WinCopyThread.h"

#include "files/FileErrors.h"
#include "files/GzFormat.h"
#include "files/ZipFormat.h"
#include "platform/WinError.h"

#include <QFileInfo>
#include <QtEndian>

namespace qv {

namespace {

// Encrypted data up to this size are staged in memory, larger ones in a file.
constexpr qint64 MemoryStagingLimit = 52428800;

// Writes all bytes; raises EWriteFileStreamError when the system refuses or writes less.
void WriteAll(QIODevice* dest, const char* data, qint64 count)
{
    // A file stream returns the system's code, which the exception carries on. Other devices
    // report just a count, so they get the general ERROR_WRITE_FAULT.
    if (auto* file = dynamic_cast<TExtFileStream*>(dest)) {
        qint64 written = 0;
        if (const int rc = file->Write(data, count, written))
            throw EWriteFileStreamError(quint32(rc));
        // A short write without an error code counts as a full disk.
        if (written < count)
            throw EWriteFileStreamError(ERROR_DISK_FULL);
        return;
    }
    if (dest->write(data, count) != count)
        throw EWriteFileStreamError(ERROR_WRITE_FAULT);
}

void WriteAll(QIODevice* dest, const QByteArray& data)
{
    WriteAll(dest, data.constData(), data.size());
}

// The type of the argument decides how many bytes are written, so callers cast first:
// quint32(0x01020304) gives the four bytes 04 03 02 01, a quint64 gives eight.
template<class T> QByteArray LittleEndian(T value)
{
    QByteArray bytes(int(sizeof(T)), Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Turns standard exceptions of the cipher into orError, so that callers have one result to switch
// on.
TOpResult Encrypt(TEncryption* crypt, QIODevice* source, QIODevice* dest, const TStatusEvent& brk)
{
    try {
        return crypt->EncryptStreamEx(source, dest, true, brk);
    } catch (const std::exception&) {
        return orError;
    }
}

} // namespace

// Zip is tested before gzip because coCompress together with coZipCompress still means a zip file.
// Encryption decides only when neither is set: an encrypted gzip file reports faGzip, not
// faEncrypt. The order matches the branches of TWinCopyThread::Execute.
TFileErrorAction StoredFormAction(TCopyOptions options, bool encrypted)
{
    if (options.Contains(coZipCompress))
        return faZip;
    if (options.Contains(coCompress))
        return faGzip;
    return encrypted ? faEncrypt : faCopy;
}

// ---- TWriteWatch

TWriteWatch::TWriteWatch(QIODevice* dest)
    : FDest(dest)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 TWriteWatch::writeData(const char* data, qint64 size)
{
    const qint64 n = FDest->write(data, size);
    // Later refusals are ignored: they may just follow from the first one, whose cause is the one
    // to report.
    if (n != size && !FRefused && FOtherText.isEmpty()) {
        // The file stream names the cause of the write that just failed.
        const auto* file = dynamic_cast<const TExtFileStream*>(FDest);
        if (file && !dynamic_cast<const TStagingFile*>(file)) {
            FRefused = true;
            FCode = file->LastError();
        } else {
            FOtherText = FDest->errorString();
        }
    }
    return n;
}

int TWriteWatch::Result(int otherResult, QString& sysErrorMsg) const
{
    // The cipher's own result stands unless the file refused a write. FCode 0 then means a short
    // write without a cause and gives rcDiskFull, as ERROR_DISK_FULL itself does; another code,
    // such as ERROR_WRITE_FAULT, gives rcWrite with its own text.
    if (!FRefused) {
        if (!FOtherText.isEmpty())
            sysErrorMsg = FOtherText;
        return otherResult;
    }
    sysErrorMsg = SysErrorText(quint32(FCode != 0 ? FCode : int(ERROR_DISK_FULL)));
    return FCode != 0 && FCode != ERROR_DISK_FULL ? rcWrite : rcDiskFull;
}

// ---- TGZipThread

TGZipThread::TGZipThread(const QString& ASourceName, const QString& ADestName,
                         TEncryption* AEncryption, bool /*ASuspend*/, int ABufSize,
                         TThreadPriority APriority)
    : TCopyThread(ASourceName, ADestName, ABufSize, APriority)
    , FName(QFileInfo(ASourceName).fileName())
{
    FCompress = true;
    AttachEncryption(AEncryption);
    FErrFlag = faGzip;
}

void TGZipThread::Execute()
{
    FinishThread(GZipFile());
}

// The choice rests on the size before compression, as the deflated size is not yet known: 52428800
// bytes still stay in memory, one more goes to a file in the temporary folder.
int TGZipThread::CreateStaging(qint64 size, std::unique_ptr<QIODevice>& staging)
{
    try {
        staging = CreateStagingStream(TempDir(), QStringLiteral("encrypt.tmp"),
                                      size <= MemoryStagingLimit);
    } catch (const EQvError& e) {
        FSysErrMsg = e.Message();
        return rcCreate;
    }
    return 0;
}

int TGZipThread::EncryptResult(QIODevice* source)
{
    // The cipher writes through the watch, so a full disk comes back as rcDiskFull instead of
    // rcEncrypt.
    TWriteWatch dest(sDest);
    switch (Encrypt(FCrypting, source, &dest, GetUserBreak())) {
    case orOk:
        // A break requested too late for the cipher to notice still cancels the file.
        return UserBreak() ? rcCancelled : 0;
    case orUserBreak:
        return rcCancelled;
    default:
        return dest.Result(rcEncrypt, FSysErrMsg);
    }
}

int TGZipThread::GZipFile()
{
    int result = OpenStreams();
    if (result != 0) {
        ReleaseStreams();
        return result;
    }
    // Key mode -1 marks a plain gzip file in the header; VerifyGzFile takes a negative mode as the
    // sign to inflate instead of decrypt.
    const int keyMode = FCrypting ? FCrypting->KeyMode() : -1;
    const auto time = quint32(FileTimeToUnixSeconds(SourceFileData.TimeStamps.LastWriteTime));
    result = WriteGzHeader(sDest, FName, time, keyMode, FSysErrMsg);
    // Taken after the header, so that CTotal later counts the stored data alone.
    const qint64 dataStart = sDest->pos();
    std::unique_ptr<QIODevice> staging;
    if (result == 0 && FCrypting)
        result = CreateStaging(SourceFileData.FileSize, staging);
    if (result == 0) {
        // Before a phase the size is passed negated; running counts within a phase are positive,
        // as in EncryptToDest.
        ReportProgress(acCompress, -SourceFileData.FileSize, false);
        result = DeflateData(sSource, staging ? staging.get() : sDest, !FCrypting);
        // A source that grew or shrank since its size was listed fails here, before a trailer can
        // make the file look complete.
        if (result == 0 && SourceFileData.FileSize != UTotal)
            result = rcRead;
    }
    if (result == 0 && FCrypting) {
        ReportProgress(acEncrypt, -staging->size(), false);
        // Deflating left the position at the end; without the rewind the cipher would find nothing
        // to read.
        staging->seek(0);
        result = EncryptResult(staging.get());
    }
    if (result == 0) {
        CTotal = sDest->pos() - dataStart;
        // An encrypted file gets 0 in place of the CRC of its contents. VerifyGzFile accordingly
        // compares no CRC for that form.
        result = WriteGzTrailer(sDest, FCrypting ? 0 : FCrc, CTotal, UTotal, FSysErrMsg);
    }
    // A staging file removes itself.
    staging.reset();
    if (result != 0)
        ReleaseStreams();
    else
        result = CompleteDestFile(CopyStorage, CopyAltStreams, CopyPermissions);
    return result;
}

// Empty input is never deflated, even with Compress: it takes the encrypt-only or the copy branch.
// The caller opens, completes and releases the streams.
int TGZipThread::CompressStream(QIODevice* Stream, bool Compress)
{
    const qint64 start = sDest->pos();
    const qint64 size = Stream->size() - Stream->pos();
    int result = 0;
    if (FCrypting) {
        if (size > 0 && Compress) {
            ReportProgress(acCompress, -size, false);
            std::unique_ptr<QIODevice> staging;
            result = CreateStaging(size, staging);
            if (result == 0) {
                result = DeflateData(Stream, staging.get(), false);
                if (result == 0 && size != UTotal)
                    result = rcRead;
            }
            if (result == 0) {
                ReportProgress(acEncrypt, -staging->size(), false);
                staging->seek(0);
                result = EncryptResult(staging.get());
            }
        } else {
            // Nothing on this path counts the source bytes, so the total is set from the stream's
            // size.
            UTotal = size;
            ReportProgress(acEncrypt, -size, false);
            result = EncryptResult(Stream);
        }
    } else {
        if (size > 0 && Compress) {
            ReportProgress(acCompress, -size, false);
            result = DeflateData(Stream, sDest, true);
        } else {
            ReportProgress(acCopy, -size, false);
            result = CopyStreamData(Stream, sDest, size, true);
        }
        if (result == 0 && size != UTotal)
            result = rcRead;
    }
    CTotal = sDest->pos() - start;
    return result;
}

// Sizes and CRC are known only after the data, so the local header goes out first and is patched
// in place afterwards; the central directory and end records follow. The destination must be open
// at position 0, since the patch offsets are used as positions in the file. Streams stay open on
// success and on failure, for the caller to finish.
int TGZipThread::WriteSingleZip(bool Compress)
{
    const qint64 size = SourceFileData.FileSize;
    TZipEntryHeader entry;
    bool utf8 = false;
    entry.Name = EncodeZipName(QFileInfo(SourceName).fileName(), utf8);
    entry.Flags = quint16(zfSingleFile | (utf8 ? zfUtf8Name : 0));
    entry.TimeStamp = quint32(FileTimeToDosTime(SourceFileData.TimeStamps.LastWriteTime));
    entry.ExternalAttr = SourceFileData.FileAttr;
    TPKExtraEncField aes;
    if (FCrypting) {
        aes.Mode = quint8(FCrypting->KeyMode());
        // Encrypted entries are deflated whatever the caller asked for. This must precede
        // SetZipEntryValues, so that header and data agree.
        Compress = true;
    }
    SetZipEntryValues(entry, zkFile, size, Compress, FCrypting ? &aes : nullptr);
    int result = 0;
    try {
        WriteAll(sDest, BuildZipLocalHeader(entry));
        result = CompressStream(sSource, Compress);
        // The headers were chosen by the listed size (method, zip64, AES version): a file that
        // changed meanwhile would be stored under the wrong ones.
        if (result == 0 && UTotal != size)
            result = rcRead;
        if (result != 0)
            return result;
        entry.Crc = FCrc;
        entry.CSize = CTotal;
        entry.USize = UTotal;
        // The patches below move the position; this is where the central directory has to start.
        const qint64 end = sDest->pos();
        if (ZipStoresCrc(entry)) {
            sDest->seek(ZipLocalCrcOffset);
            WriteAll(sDest, LittleEndian(FCrc));
        }
        if (entry.Zip64) {
            sDest->seek(ZipLocalZip64Offset(int(entry.Name.size())));
            // The zip64 field holds the uncompressed size first, the plain header fields below the
            // compressed one first. Swapping either pair makes the entry unreadable.
            WriteAll(sDest, LittleEndian(quint64(UTotal)) + LittleEndian(quint64(CTotal)));
        } else {
            sDest->seek(ZipLocalSizesOffset);
            WriteAll(sDest, LittleEndian(quint32(CTotal)) + LittleEndian(quint32(UTotal)));
        }
        sDest->seek(end);
        // The central entry carries zip64 values only where they are needed.
        entry.Zip64 = false;
        const QByteArray central = BuildZipCentralHeader(entry);
        WriteAll(sDest, central);
        // With data ending at 1000 and a central entry of 60 bytes, DirOffset is 1000, DirSize 60
        // and EndOffset 1060.
        TZipDirInfo info;
        info.DiskEntries = 1;
        info.EntryCount = 1;
        info.DirSize = central.size();
        info.DirOffset = end;
        info.EndOffset = end + central.size();
        info.Zip64 = ZipNeedsZip64End(info);
        WriteAll(sDest, BuildZipEndRecords(info, true));
    } catch (const EQvError& e) {
        FSysErrMsg = e.Message();
        result = feWrite;
    }
    return result;
}

int TGZipThread::VerifyGzFile()
{
    int result = OpenForVerify(DestNameXL);
    if (result != 0)
        return result;
    // The CRC left by GZipFile is saved before the counters are cleared, because inflating
    // computes FCrc anew. The comparison is thus with the data read from the source, not just with
    // the file's own trailer.
    const quint32 expected = FCrc;
    QString name;
    quint32 time = 0;
    int keyMode = -1;
    qint64 cSize = 0, uSize = 0;
    result = ReadGzHeader(sDest, name, time, keyMode, cSize, uSize);
    FCrc = 0;
    UTotal = 0;
    if (result == 0 && keyMode < 0) {
        ReportProgress(acVerify, -uSize, false);
        // Without a destination the data are inflated only to be counted and summed.
        result = InflateGzData(sDest, nullptr, true);
        if (result == 0 && FCrc != expected)
            result = rcVerify;
    } else if (result == 0) {
        ReportProgress(acVerify, -cSize, false);
        if (!FCrypting) {
            result = rcVerify;
        } else {
            try {
                const TOpResult r
                    = FCrypting->DecryptStreamEx(sDest, nullptr, cSize, true, GetUserBreak());
                result = r == orOk ? 0 : r == orUserBreak ? rcCancelled : rcVerify;
            } catch (const std::exception&) {
                result = rcVerify;
            }
        }
    }
    ReleaseStreams();
    return result;
}

// Reads the local header and the data behind it, not the central directory. Plain entries are held
// against the CRC and size stored in that header; encrypted ones pass or fail by the result of the
// decryption.
int TGZipThread::VerifySingleZip()
{
    int result = OpenForVerify(DestNameXL);
    if (result != 0)
        return result;
    TZipFileInfo info;
    if (!ReadZipLocalHeader(sDest, info)) {
        ReleaseStreams();
        return feHeader;
    }
    FCrc = 0;
    UTotal = 0;
    if (FCrypting) {
        ReportProgress(acVerify, -info.CSize, false);
        // A key mode below 1 leaves the encryption object's mode as it is.
        if (info.KeyMode >= 1)
            FCrypting->SetKeyMode(info.KeyMode);
        try {
            const TOpResult r
                = FCrypting->DecryptStreamEx(sDest, nullptr, info.CSize, true, GetUserBreak());
            result = r == orOk ? 0 : r == orUserBreak ? rcCancelled : rcVerify;
        } catch (const std::exception&) {
            result = rcVerify;
        }
    } else {
        ReportProgress(acVerify, -info.USize, false);
        if (info.Method == zmDeflated)
            result = InflateData(sDest, nullptr, info.CSize, true);
        else
            result = CopyStreamData(sDest, nullptr, info.CSize, true);
        if (result == 0 && (FCrc != info.Crc || UTotal != info.USize))
            result = rcVerify;
    }
    ReleaseStreams();
    return result;
}

int TGZipThread::CopyEncrypted()
{
    const int result = OpenStreams();
    if (result != 0) {
        ReleaseStreams();
        return result;
    }
    return EncryptToDest();
}

// Writes the file header, the cipher's header, the encrypted blocks and the cipher's trailer, in
// that order. The cipher writes its own parts through the watch, while blocks go straight to the
// file and report a refusal by exception. Both ways keep a failing medium apart from a failing
// cipher.
int TGZipThread::EncryptToDest()
{
    int result = 0;
    ReportProgress(acEncrypt, -SourceFileData.FileSize, false);
    TWriteWatch dest(sDest);
    try {
        WriteAll(
            sDest,
            EncFileHeader(FCrypting->KeyMode(),
                          quint32(FileTimeToUnixSeconds(SourceFileData.TimeStamps.LastWriteTime)),
                          quint16(SourceFileData.FileAttr)));
        if (!FCrypting->WriteHeader(&dest))
            result = dest.Result(rcEncrypt, FSysErrMsg);
    } catch (const EWriteFileStreamError& e) {
        result = WriteErrorResult(e, rcWrite);
    } catch (const EQvError& e) {
        FSysErrMsg = e.Message();
        result = rcEncrypt;
    }
    if (result == 0) {
        qint64 got = 0;
        // A full buffer means more may follow. With a buffer of 65536, a file of 100000 bytes
        // takes two reads (65536, 34464), one of 131072 takes three, the last returning 0. An
        // empty file passes through once with no bytes.
        do {
            WaitIfPaused();
            got = ReadBuffer(sSource, rcRead, result);
            if (got < 0)
                break;
            UTotal += got;
            ReportProgress(acEncrypt, UTotal, true);
            try {
                // Encrypts in place: the buffer no longer holds the source data afterwards.
                FCrypting->EncryptBlock(FBuffer.get(), quint32(got));
                WriteAll(sDest, FBuffer.get(), got);
            } catch (const EWriteFileStreamError& e) {
                result = WriteErrorResult(e, rcWrite);
            } catch (const EQvError& e) {
                FSysErrMsg = e.Message();
                result = rcEncrypt;
            }
            if (result == 0 && UserBreak())
                result = rcCancelled;
        } while (got == qint64(FBufSize) && result == 0);
    }
    if (result == 0 && !FCrypting->WriteTrailer(&dest))
        result = dest.Result(rcEncrypt, FSysErrMsg);
    if (result == 0 && SourceFileData.FileSize != UTotal)
        result = rcRead;
    // Counts the source bytes only; the headers and the trailer are left out.
    CTotal = UTotal;
    if (result != 0)
        ReleaseStreams();
    else
        result = CompleteDestFile(CopyStorage, CopyAltStreams, CopyPermissions);
    return result;
}

// Needs the encryption object and the UTotal that EncryptToDest left. All bytes behind the header
// are decrypted without being kept, and anything but orOk or a user break becomes rcVerify.
int TGZipThread::VerifyEncrypted()
{
    int result = OpenForVerify(DestNameXL);
    if (result != 0)
        return result;
    ReportProgress(acVerify, -UTotal, false);
    quint8 keyMode = 0;
    TEncFileHeader header;
    if (!ReadEncFileHeader(sDest, keyMode, header)) {
        result = feRead;
    } else {
        if (keyMode >= 1)
            FCrypting->SetKeyMode(keyMode);
        try {
            const TOpResult r = FCrypting->DecryptStreamEx(
                sDest, nullptr, sDest->size() - sDest->pos(), true, GetUserBreak());
            result = r == orOk ? 0 : r == orUserBreak ? rcCancelled : rcVerify;
        } catch (const std::exception&) {
            result = rcVerify;
        }
    }
    ReleaseStreams();
    return result;
}

// ---- TWinCopyThread

TWinCopyThread::TWinCopyThread(const QString& ASourceName, const QString& ADestName,
                               TEncryption* AEncryption, TCopyOptions AOptions, bool ASuspend,
                               int ABufSize, TThreadPriority APriority)
    : TGZipThread(ASourceName, ADestName, AEncryption, ASuspend, ABufSize, APriority)
{
    // Replaces the true set by the gzip base constructor, as FErrFlag below replaces its faGzip.
    FCompress = AOptions.Contains(coCompress);
    FZipCompress = AOptions.Contains(coZipCompress);
    FVerify = AOptions.Contains(coVerify);
    Overwrite = AOptions.Contains(coOverwrite);
    CopyStorage = AOptions.Contains(coStorage);
    CopyAltStreams = AOptions.Contains(coAltStreams);
    CopyPermissions = AOptions.Contains(coPermissions);
    CopyAttr = AOptions.Contains(coAttributes);
    CopyTimeStamp = AOptions.Contains(coTimeStamp);
    CopyCreationTime = AOptions.Contains(coCreationTime);
    CheckTime = AOptions.Contains(coCheckTime);
    SetNoWriteCache(AOptions.Contains(coNoCache));
    ResetArchiveBit = AOptions.Contains(coResetArchive);
    FErrFlag = StoredFormAction(AOptions, AEncryption != nullptr);
}

// Exactly one form is written: a shell copy comes before every other option, then zip, gzip,
// encrypted and plain. Verification starts only after the write step succeeded, and every path
// ends in the one FinishThread call.
void TWinCopyThread::Execute()
{
    // Verifying turns on the write-through destination even without coNoCache, and does so before
    // a branch opens it.
    if (FVerify)
        SetNoWriteCache(true);
    int result = 0;
    if (ShellCopy.Contains(scmCopy)) {
        result = CopyWithShell();
        if (result == 0 && FVerify)
            result = VerifyByCrc();
    } else if (FZipCompress) {
        result = OpenStreams();
        if (result == 0)
            result = WriteSingleZip(FCompress);
        // The document summary is not copied to a zip file, whatever CopyStorage says.
        if (result == 0)
            result = CompleteDestFile(false, CopyAltStreams, CopyPermissions);
        else
            ReleaseStreams();
        if (result == 0 && FVerify)
            result = VerifySingleZip();
    } else if (FCompress) {
        result = GZipFile();
        if (result == 0 && FVerify)
            result = VerifyGzFile();
    } else if (FCrypting) {
        result = CopyEncrypted();
        if (result == 0 && FVerify)
            result = VerifyEncrypted();
    } else {
        result = CopyPlain();
        if (result == 0 && FVerify)
            result = VerifyByCrc();
    }
    FinishThread(result);
}

} // namespace qv
