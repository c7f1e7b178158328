/*
 * Restores one file from its encrypted, gzip or single-entry zip form, or checks such a file
 * against a reference. Each thread's Execute runs one method that opens the streams, decodes and
 * returns a result code, which goes to FinishThread. Encrypted archives are decoded in two steps,
 * first decrypted into a staging stream and then inflated from there, while plain ones go straight
 * to the target. The decoding steps share FCrc and UTotal, so these are reset before data whose
 * CRC is to be checked. The compare thread reuses the gzip and zip decoding, with a bounded
 * staging stream as its target, and then compares that with the reference.
 */
#include "files/RestoreThread.h"

#include "files/FileErrors.h"
#include "files/ZipFormat.h"

#include <zlib.h>

#include <memory>

namespace qv {

namespace {


// Encrypted data up to this size (1 MiB) are staged in memory during a restore.
constexpr qint64 DecryptMemLimit = 1048576;
// The same limit for a compare (50 MiB), measured on the reference and, for encrypted gzip data,
// on the stored data too.
constexpr qint64 CompareMemLimit = 52428800;

// Leaves the stream at the first byte after the header. A key mode of 0 in the header keeps the
// mode Crypt already has; Crypt may be null, the header is then only read.
int EncHeaderResult(TEncryption* crypt, QIODevice* stream, TEncFileHeader& header)
{
    quint8 keyMode = 0;
    if (!ReadEncFileHeader(stream, keyMode, header))
        return feRead;
    if (keyMode != 0 && crypt)
        crypt->SetKeyMode(keyMode);
    return 0;
}

// A break by the user is kept apart from a failed decryption, so that a cancelled run is not
// reported as a wrong key or damaged data.
int DecryptResult(TOpResult r)
{
    return r == orOk ? 0 : r == orUserBreak ? rcCancelled : rcDecrypt;
}

// A staging stream that takes at most Limit bytes: damaged data that expand without end then
// stop one byte past the reference instead of filling memory or the disk.
class TBoundedStream : public QIODevice
{
public:
    TBoundedStream(std::unique_ptr<QIODevice> inner, qint64 limit)
        : FInner(std::move(inner))
        , FLimit(limit)
    {
        // Unbuffered, since read-ahead would move the inner stream's position past the outer one,
        // and the room left for writing is taken from the inner position.
        open(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
    bool Overflowed() const { return FOverflowed; }
    qint64 size() const override { return FInner->size(); }
    // Both positions must move together: reads and writes go by the inner stream's own.
    bool seek(qint64 pos) override { return QIODevice::seek(pos) && FInner->seek(pos); }

protected:
    qint64 readData(char* data, qint64 maxSize) override { return FInner->read(data, maxSize); }
    qint64 writeData(const char* data, qint64 size) override
    {
        // With a limit of 101 and the position at 100, a write of 10 bytes has room for 1: that
        // byte is written, 1 is returned and the overflow is noted. The max keeps the room at 0
        // when a seek went past the limit.
        const qint64 room = std::max<qint64>(0, FLimit - FInner->pos());
        if (size > room)
            FOverflowed = true;
        const qint64 n = std::min(size, room);
        return n > 0 ? FInner->write(data, n) : 0;
    }

private:
    std::unique_ptr<QIODevice> FInner;
    qint64 FLimit;
    bool FOverflowed = false;
};

// The central entry of a single-file archive; the stream goes back where it was.
bool ReadSingleCentral(QIODevice* source, TZipEntryHeader& entry)
{
    const qint64 data = source->pos();
    TZipDirInfo dir;
    const bool ok = ReadZipDirInfo(source, dir) == rcOK && dir.LastDisk == 0 && dir.EntryCount == 1
        && source->seek(dir.DirOffset) && ReadZipCentralHeader(source, entry) == rcOK;
    // The seek comes first in the condition, so the stream goes back even when the directory could
    // not be read.
    return source->seek(data) && ok;
}

} // namespace

// ---- TDecryptThread

TDecryptThread::TDecryptThread(const QString& ASourceName, const QString& ADestName,
                               TEncryption* AEncryption, bool, int ABufSize,
                               TThreadPriority APriority)
    : TCopyThread(ASourceName, ADestName, ABufSize, APriority)
{
    AttachEncryption(AEncryption);
    CommitOnSuccess = true;
    if (AEncryption)
        FErrFlag = faDecrypt;
}

// Without an encryption the source is simply copied.
void TDecryptThread::Execute()
{
    FinishThread(FCrypting ? DecryptToDest() : CopyPlain());
}

// The header is read first, as it sets the key mode; the rest of the source, up to its end, is
// then decrypted into the destination. Only a full success reaches FinishDestFile, each failure
// releases the streams instead.
int TDecryptThread::DecryptToDest()
{
    int result = OpenStreams();
    if (result != 0) {
        ReleaseStreams();
        return result;
    }
    ReportProgress(acDecrypt, -SourceFileData.FileSize, true);
    TEncFileHeader header;
    result = EncHeaderResult(FCrypting, sSource, header);
    if (result == 0)
        result = DecryptResult(FCrypting->DecryptStreamEx(
            sSource, sDest, sSource->size() - sSource->pos(), true, GetUserBreak()));
    if (result == 0) {
        // A time of 0 in the header means none was stored: the target then takes the source file's
        // own. 0xFFFF does the same for the attributes.
        if (header.UnixTime != 0)
            SourceFileData.TimeStamps.LastWriteTime = UnixSecondsToFileTime(header.UnixTime);
        const quint32 attr = header.Attr == 0xFFFF ? SourceFileData.FileAttr : header.Attr;
        result = FinishDestFile(false, CopyAltStreams, CopyPermissions, SourceFileData.TimeStamps,
                                attr);
    } else {
        ReleaseStreams();
    }
    return result;
}

// ---- TGUnZipThread

TGUnZipThread::TGUnZipThread(const QString& ASourceName, const QString& ADestName,
                             TEncryption* AEncryption, bool, int ABufSize,
                             TThreadPriority APriority)
    : TCopyThread(ASourceName, ADestName, ABufSize, APriority)
{
    AttachEncryption(AEncryption);
    CommitOnSuccess = true;
    FErrFlag = faGunzip;
}

void TGUnZipThread::Execute()
{
    FinishThread(GUnzipFile());
}

int TGUnZipThread::ReadEncHeader(QIODevice* Stream, TEncFileHeader& Header)
{
    return EncHeaderResult(FCrypting, Stream, Header);
}

int TGUnZipThread::CheckEncHeader(QIODevice* Stream)
{
    TEncFileHeader header;
    return ReadEncHeader(Stream, header);
}

// Checks against the FCrc and UTotal left by the last inflating, so it has to follow that
// directly.
int TGUnZipThread::CheckGzTrailer(QIODevice* Stream, qint64 USize)
{
    return qv::CheckGzTrailer(Stream, USize, FCrc, UTotal, FSysErrMsg);
}

int TGUnZipThread::ReadGzHeader(QIODevice* Stream, QString& Name, quint32& UnixTime, int& KeyMode,
                                qint64& CSize, qint64& USize)
{
    return qv::ReadGzHeader(Stream, Name, UnixTime, KeyMode, CSize, USize);
}

int TGUnZipThread::ReadGzSizes(QIODevice* Stream, int& KeyMode, qint64& CSize, qint64& USize)
{
    return qv::ReadGzSizes(Stream, KeyMode, CSize, USize);
}

// Inflates gzip members that stand one after another until the source ends, each checked against
// its own trailer. The source must stand after the first member's header, whose sizes the caller
// has read. On return FCrc covers the whole output, not just the last member.
int TGUnZipThread::InflateGzMembers(QIODevice* source, QIODevice* dest, qint64 uSize,
                                    bool sizesStored)
{
    const qint64 start = source->pos();
    quint32 crc = 0;
    int result = 0;
    for (;;) {
        const qint64 before = UTotal;
        // The CRC starts anew for each member while UTotal runs on, so a member's length is the
        // difference from the value before it.
        FCrc = 0;
        result = InflateGzData(source, dest, true);
        const qint64 member = UTotal - before;
        // The trailer is compared with the header's size only when the header held one; −1 says
        // there is none to compare.
        if (result == 0)
            result = qv::CheckGzTrailer(source, sizesStored ? uSize : -1, FCrc, member, FSysErrMsg);
        // Joins the CRC so far with this member's as if both had been computed in one go; the
        // member's length is needed for that. For the first member the result is its own CRC.
        crc = quint32(crc32_combine(crc, FCrc, member));
        if (result != 0 || source->pos() >= source->size())
            break;
        int keyMode = -1;
        qint64 cSize = 0;
        // Whatever follows a member must be another plain gzip header. Stray bytes, or a member
        // marked as encrypted (a key mode of 0 or more), count as damage. The call also refreshes
        // uSize and sizesStored for the next round.
        if (qv::ReadGzSizes(source, keyMode, cSize, uSize, &sizesStored) != 0 || keyMode >= 0) {
            result = rcCorrupt;
            break;
        }
    }
    FCrc = crc;
    // Counted from behind the first header, so trailers and the headers of later members are
    // included.
    CTotal = source->pos() - start;
    return result;
}

// Decrypts Length bytes into a new staging stream and rewinds it for reading. When the stream
// cannot be created Staging is left as it was, so callers may use it only after a result of 0.
int TGUnZipThread::DecryptToStaging(QIODevice* source, qint64 length, bool inMemory,
                                    std::unique_ptr<QIODevice>& staging)
{
    try {
        staging = CreateStagingStream(TempDir(), QStringLiteral("encrypt.tmp"), inMemory);
    } catch (const EQvError& e) {
        FSysErrMsg = e.Message();
        return rcCreate;
    }
    const int result = DecryptResult(
        FCrypting->DecryptStreamEx(source, staging.get(), length, true, GetUserBreak()));
    staging->seek(0);
    return result;
}

int TGUnZipThread::GUnzipFile()
{
    // The destination is a pending target: a header that fails leaves the old file as it was.
    int result = OpenStreams();
    QString name;
    quint32 unixTime = 0;
    int keyMode = -1;
    qint64 cSize = 0, uSize = 0;
    bool sizesStored = false;
    if (result == 0)
        result = qv::ReadGzHeader(sSource, name, unixTime, keyMode, cSize, uSize, &sizesStored);
    // A key mode of 0 or more marks encrypted data; without an encryption there is no way to go
    // on.
    if (result == 0 && keyMode >= 0 && !FCrypting)
        result = rcDecrypt;
    if (result == 0 && keyMode < 0) {
        ReportProgress(acUnCompress, -uSize, false);
        result = InflateGzMembers(sSource, sDest, uSize, sizesStored);
    } else if (result == 0) {
        ReportProgress(acDecrypt, -sSource->size(), false);
        if (keyMode > 0)
            FCrypting->SetKeyMode(keyMode);
        std::unique_ptr<QIODevice> staging;
        // The trailer at the end is no part of the encrypted data and is left out of the length.
        result = DecryptToStaging(sSource, sSource->size() - sSource->pos() - GzTrailerSize,
                                  sSource->size() <= DecryptMemLimit, staging);
        if (result == 0) {
            ReportProgress(acUnCompress, -staging->size(), false);
            result = InflateData(staging.get(), sDest, staging->size(), false);
        }
    }
    if (result != 0) {
        ReleaseStreams();
        return result;
    }
    if (unixTime != 0)
        SourceFileData.TimeStamps.LastWriteTime = UnixSecondsToFileTime(unixTime);
    return FinishDestFile(false, false, CopyPermissions, SourceFileData.TimeStamps,
                          SourceFileData.FileAttr);
}

// Expects the source at the local header of the archive's only entry. UnixTime is set as soon as
// the header has been accepted, even if the data fail afterwards.
int TGUnZipThread::ExtractSingleZip(QIODevice* Source, QIODevice* Dest, quint32& UnixTime)
{
    TZipFileInfo info;
    if (!ReadZipLocalHeader(Source, info))
        return feHeader;
    // A zip written as a stream leaves the local sizes 0: restoring by them would give an empty
    // file that passes the CRC check.
    TZipEntryHeader central;
    if (info.Flag & zfDataDescriptor) {
        if (!ReadSingleCentral(Source, central))
            return feHeader;
        info.Crc = central.Crc;
        info.CSize = central.CSize;
        info.USize = central.USize;
    }
    // Checked before any decoding, so that a damaged header cannot send the reading past the end
    // of the source.
    if (info.CSize < 0 || info.CSize > Source->size() - Source->pos())
        return feHeader;
    UnixTime = quint32(DosTimeToUnixSeconds(qint32(info.TimeStamp)));
    int result = 0;
    // The decoding adds to both, so values left from earlier data would spoil the CRC and the
    // count.
    FCrc = 0;
    UTotal = 0;
    // Bit 0 of the flags marks an encrypted entry.
    if ((info.Flag & 1) == 0) {
        ReportProgress(acUnCompress, -info.USize, false);
        result = DecodeData(Source, Dest, info.CSize, info.Method == zmDeflated, info.USize, true);
        if (result == 0 && FCrc != info.Crc)
            result = rcRead;
        return result;
    }
    if (!FCrypting)
        return rcDecrypt;
    if (info.KeyMode > 0)
        FCrypting->SetKeyMode(info.KeyMode);
    ReportProgress(acDecrypt, -info.CSize, false);
    std::unique_ptr<QIODevice> staging;
    result = DecryptToStaging(Source, info.CSize, info.CSize <= DecryptMemLimit, staging);
    // Our archives always deflate encrypted data; other tools store what does not shrink.
    const bool haveCentral
        = (info.Flag & zfDataDescriptor) != 0 || ReadSingleCentral(Source, central);
    // An AES entry keeps its real method in its extra field, read here from the central entry.
    // When that cannot be read the data are taken as deflated.
    const bool stored = haveCentral && central.Aes && central.Aes->Method == zmStored;
    if (result == 0) {
        ReportProgress(acUnCompress, -staging->size(), false);
        result = DecodeData(staging.get(), Dest, staging->size(), !stored, info.USize, false);
    }
    return result;
}

int TGUnZipThread::DecodeData(QIODevice* source, QIODevice* dest, qint64 length, bool deflated,
                              qint64 uSize, bool speedLimit)
{
    // Data that expand without end stop at the declared size instead of filling the disk, and
    // a size that differs fails before the CRC is looked at. Stored data are as long as they
    // are declared.
    const qint64 start = UTotal;
    int result = 0;
    if (deflated)
        result = InflateData(source, dest, length, speedLimit, uSize);
    else if (length != uSize)
        result = rcSizeDiffers;
    else
        result = CopyStreamData(source, dest, length, speedLimit);
    // Catches data that end early: with 500 bytes declared and 300 inflated the result is
    // rcSizeDiffers, though the inflating itself succeeded.
    if (result == 0 && UTotal - start != uSize)
        result = rcSizeDiffers;
    return result;
}

// For callers with no use for the entry's time.
int TGUnZipThread::ExtractSingleZipData(QIODevice* Source, QIODevice* Dest)
{
    quint32 unixTime = 0;
    return ExtractSingleZip(Source, Dest, unixTime);
}

// ---- TUnZipThread

TUnZipThread::TUnZipThread(const QString& ASourceName, const QString& ADestName,
                           TEncryption* AEncryption, bool ASuspend, int ABufSize,
                           TThreadPriority APriority)
    : TGUnZipThread(ASourceName, ADestName, AEncryption, ASuspend, ABufSize, APriority)
{
}

void TUnZipThread::Execute()
{
    FinishThread(UnzipFile());
}

int TUnZipThread::UnzipFile()
{
    int result = OpenStreams();
    if (result == 0)
        result = ExtractSingleZipData(sSource, sDest);
    if (result == 0)
        return CompleteDestFile(false, false, CopyPermissions);
    ReleaseStreams();
    return result;
}

// ---- TCompareThread

TCompareThread::TCompareThread(const QString& AVerifyName, const QString& ARefName,
                               TEncryption* AEncryption, bool ACompress, bool AZipCompress,
                               bool ASuspend, int ABufSize, TThreadPriority APriority)
    : TGUnZipThread(AVerifyName, ARefName, AEncryption, ASuspend, ABufSize, APriority)
    , FGzCompress(ACompress)
    , FZipCompress(AZipCompress)
{
    // The "destination" is the reference here, which is only read, so there is nothing to put in
    // place at the end.
    CommitOnSuccess = false;
    // The same order as the choice in Compare: zip before gzip before encryption alone.
    FErrFlag = AZipCompress ? faZip : ACompress ? faGunzip : AEncryption ? faDecrypt : 0;
}

// The streams are released on every outcome, and before the result is handed on.
void TCompareThread::Execute()
{
    const int result = Compare();
    ReleaseStreams();
    FinishThread(result);
}

// DestNameXL is the reference and SourceNameXL the file being verified. The codes tell which one
// failed: rcNotFound and rcOpen for the reference, rcNotFound2 and rcOpen2 for the verified file.
int TCompareThread::Compare()
{
    TFileData refData;
    if (!FindFileData(DestNameXL, refData))
        return rcNotFound;
    if (!FindFileData(SourceNameXL, SourceFileData))
        return rcNotFound2;
    try {
        SetDest(
            std::make_unique<TExtFileStream>(DestNameXL, quint16(fmOpenRead | fmShareDenyNone)));
    } catch (const EQvError& e) {
        FSysErrMsg = e.Message();
        return rcOpen;
    }
    try {
        SetSource(
            std::make_unique<TExtFileStream>(SourceNameXL, quint16(fmOpenRead | fmShareDenyNone)));
    } catch (const EQvError& e) {
        FSysErrMsg = e.Message();
        return rcOpen2;
    }
    // Must be set before CompareExpanded, which chooses between memory and disk by it.
    FRefSize = sDest->size();
    // The archive forms go first, as they may be encrypted as well and then handle the decryption
    // themselves; only a file that is neither is decrypted as a whole.
    if (FZipCompress)
        return CompareExpanded(QStringLiteral("unzip.tmp"), &TCompareThread::ExpandZip);
    if (FGzCompress)
        return CompareExpanded(QStringLiteral("gzip.tmp"), &TCompareThread::ExpandGz);
    if (FCrypting)
        return CompareExpanded(QStringLiteral("encrypt.tmp"), &TCompareThread::ExpandEncrypted);
    return CompareStreams(sDest, sSource, true);
}

// Expand writes the restored data of sSource into the staging stream, which is then compared with
// the reference from its start. Expand's own error is returned without comparing.
int TCompareThread::CompareExpanded(const QString& stagingName,
                                    int (TCompareThread::*expand)(QIODevice*))
{
    std::unique_ptr<TBoundedStream> staging;
    try {
        staging = std::make_unique<TBoundedStream>(
            CreateStagingStream(TempDir(), stagingName, FRefSize <= CompareMemLimit),
            StagingBound());
    } catch (const EQvError& e) {
        FSysErrMsg = e.Message();
        return rcCreate;
    }
    int result = (this->*expand)(staging.get());
    // Taken before the returns below, so the size is known for a failed expansion too.
    FStaged = staging->size();
    // What the bound cut off is no failure of the disk: the restored data are longer.
    if (staging->Overflowed())
        return rcSizeDiffers;
    if (result == 0) {
        ReportProgress(acVerify, -staging->size(), false);
        result = CompareStreams(sDest, staging.get(), false);
    }
    return result;
}

int TCompareThread::ExpandZip(QIODevice* staging)
{
    return ExtractSingleZipData(sSource, staging);
}

int TCompareThread::ExpandEncrypted(QIODevice* staging)
{
    ReportProgress(acDecrypt, -sSource->size(), false);
    // Has to come before the decryption: it moves the source past the header and sets the key
    // mode.
    int result = CheckEncHeader(sSource);
    if (result == 0)
        result = DecryptResult(FCrypting->DecryptStreamEx(
            sSource, staging, sSource->size() - sSource->pos(), true, GetUserBreak()));
    return result;
}

// Mirrors GUnzipFile with the staging stream as its target. Encrypted data pass through two
// stages, first decrypted into one of their own and then inflated into the bounded one.
int TCompareThread::ExpandGz(QIODevice* staging)
{
    int keyMode = -1;
    qint64 cSize = 0, uSize = 0;
    bool sizesStored = false;
    int result = qv::ReadGzSizes(sSource, keyMode, cSize, uSize, &sizesStored);
    if (result != 0)
        return result;
    // The header decides, as it does for a restore: what a restore refuses must not verify.
    if (keyMode < 0) {
        ReportProgress(acUnCompress, -cSize, false);
        return InflateGzMembers(sSource, staging, uSize, sizesStored);
    }
    if (!FCrypting)
        return rcDecrypt;
    ReportProgress(acDecrypt, -sSource->size(), false);
    if (keyMode > 0)
        FCrypting->SetKeyMode(keyMode);
    std::unique_ptr<QIODevice> decrypted;
    // The stage holds the stored data, whatever the reference's size: a large stored file
    // compared with a small reference must not be held in memory.
    const qint64 stored = sSource->size() - sSource->pos() - GzTrailerSize;
    // With a reference of 1 MiB and 60 MiB of stored data the second condition fails, and the
    // stage is not kept in memory.
    result = DecryptToStaging(sSource, stored,
                              FRefSize <= CompareMemLimit && stored <= CompareMemLimit, decrypted);
    if (result == 0) {
        ReportProgress(acUnCompress, -decrypted->size(), false);
        result = InflateData(decrypted.get(), staging, decrypted->size(), false);
    }
    return result;
}

} // namespace qv
