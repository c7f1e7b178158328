/*
 * Writes a zip archive as one file or, with fMaxSize of 1 or more, as numbered parts. Each entry
 * goes the same way: its local header is written first, a worker thread produces the data, the
 * header is completed in place with CRC and sizes, and then the entry joins FileList.
 * WriteDirectory turns that list into the central directory and end records, so it comes after the
 * last entry; Verify then reads the entries back. FStream is the part being written and FCurSeg
 * its number. A failed entry is cut off again, and FErrorFlag tells whether the archive can still
 * take further entries.
 */
#include "files/ZipWrite.h"

#include "base/PathUtils.h"
#include "files/FileErrors.h"
#include "files/LongPaths.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"
#include "platform/WinApiUtils.h"
#include "platform/WinError.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>
#include <zlib.h>

namespace qv {

namespace {

// Compressed or encrypted data of a split archive up to this size are staged in memory.
constexpr qint64 MemoryStageLimitBytes = 52428800;
// Threads that derive the keys of coming entries while the current one is written: one key
// costs about as much as writing a small entry.
constexpr int KeyThreads = 2;

// Zip fields are little-endian on any host: 0x04034B50 becomes the bytes 50 4B 03 04.
QByteArray Le32(quint32 v)
{
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray Le64(quint64 v)
{
    QByteArray b(8, Qt::Uninitialized);
    qToLittleEndian(v, b.data());
    return b;
}

// Shared by the two checks in WriteFileEntry: a size other than the listed one, and a second read
// whose CRC differs from the first.
QString ChangedText()
{
    return _("The file was changed while it was being added");
}

// File times count steps of 100 ns, so each millisecond is worth 10000. A time the DOS format
// cannot hold comes back as -1 and is stored as 0 here, whereas AddFileCore keeps the -1 as
// 0xFFFFFFFF.
quint32 NowDosTime()
{
    const FILETIME now = UnixEpochFileTime + quint64(QDateTime::currentMSecsSinceEpoch()) * 10000;
    const qint32 dos = FileTimeToDosTime(now);
    return dos == -1 ? 0 : quint32(dos);
}

// Reads through to another stream and keeps the CRC of what passed, so that a copy pass checks
// the data against the CRC of the first pass.
class TCrcReader : public QIODevice
{
public:
    explicit TCrcReader(QIODevice* source)
        : FSource(source)
    {
        // Without Unbuffered, QIODevice would read ahead into its own buffer, and the CRC would
        // cover bytes nobody asked for, for instance when the source has grown past the entry's
        // length.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    quint32 Crc() const { return FCrc; }
    // Sequential means no seeking: every byte passes once and in order, which the running CRC
    // depends on.
    bool isSequential() const override { return true; }

protected:
    // The source's return value goes through unchanged, so end of data and errors look the same to
    // the copying worker as without the reader. The CRC moves on only for bytes really delivered.
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = FSource->read(data, maxSize);
        if (n > 0)
            FCrc = quint32(crc32(FCrc, reinterpret_cast<const Bytef*>(data), uInt(n)));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Borrowed: the source must live as long as the reader does.
    QIODevice* FSource;
    quint32 FCrc = 0;
};

// Strips the action bits a worker adds above its result code. What is left can be compared with
// the fe codes and gets its own 256 added in FailAdd.
int LowByte(int code)
{
    return code & 0xFF;
}

// The code of a write the archive's medium refused: a full disk (the run stops as at a full
// destination), else a write error; either fails the archive.
int WriteFailure(const EQvError& e)
{
    // The cast yields null for other error types, which therefore count as plain write errors.
    const auto* refused = dynamic_cast<const EWriteFileStreamError*>(&e);
    return refused && refused->ErrorCode() == ERROR_DISK_FULL ? int(feDiskFull) : int(feWrite);
}

} // namespace

// ---- Construction ----

TZipWrite::TZipWrite(const QString& ZipName, const QString& BasicDirectory, qint64 AMaxSize,
                     const QByteArray& Password, int AKeyMode, int ABufSize)
try : TZip(ZipName, Password, AKeyMode, ABufSize, fmCreate), fMaxSize(AMaxSize) {
    FBaseDir = AddTrailingDelimiter(BasicDirectory);
    // A limit below 1 means one undivided file. In a split archive the signature must precede the
    // first entry, and as it moves the stream position it counts towards the size of the first
    // part.
    if (fMaxSize >= 1)
        WriteArchive(BuildZipSpanSignature());
} catch (const EQvError& e) {
    // When this handler runs, the base and the members are already destroyed, so it may use only
    // the parameters, hence ZipName and not ZName.
    throw EZipError(_("Error creating \"%s\""), {ZipName}, 257, e.Message());
}

TZipWrite::TZipWrite(const QString& ZipName, const QString& BasicDirectory,
                     const QByteArray& Password, int AKeyMode, int ABufSize)
    : TZipWrite(ZipName, BasicDirectory, 0, Password, AKeyMode, ABufSize)
{
}

// Key threads can still be running here if WriteDirectory was not reached, for example after a
// failed entry.
TZipWrite::~TZipWrite()
{
    if (FEncryption)
        FEncryption->StopKeysAhead();
    FileList.Clear();
}

// An empty or missing folder falls back to the system's temporary one. The folder is checked here
// once; if it cannot take a staging file later, the entry being added fails with feCreate.
void TZipWrite::SetTempDir(const QString& Dir)
{
    fZipTmpDir
        = !Dir.isEmpty() && XlDirectoryExists(Dir) ? AddTrailingDelimiter(Dir) : GetTempDir();
}

// 50 MiB (50 × 1048576). WriteFileEntry uses the value twice: to choose where a stage starts, and
// as the size at which a stage in memory moves to a file.
qint64 TZipWrite::MemoryStageLimit() const
{
    return MemoryStageLimitBytes;
}

qint64 TZipWrite::SegmentDiskFree() const
{
    return ZipDiskFree(ZName);
}

// ---- Small helpers ----

TZipStream& TZipWrite::Archive()
{
    // FStream is null after a failed NewSegment or CutBack and after the archive was deleted or
    // renamed. The exception turns a write attempted then into an ordinary feWrite through
    // WriteFailure.
    if (!FStream)
        throw EWriteFileStreamError(ERROR_INVALID_HANDLE);
    return *FStream;
}

// Repeats until all bytes are taken, since one Write may accept fewer: of 100 bytes with 60
// accepted, the next call offers the 40 from offset 60. A call that accepts nothing is raised as a
// full disk, which callers see as feDiskFull.
void TZipWrite::WriteArchive(const QByteArray& bytes)
{
    TZipStream& stream = Archive();
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = stream.Write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            throw EWriteFileStreamError(ERROR_DISK_FULL);
        done += n;
    }
}

// Runs a worker to its end; whatever the outcome, it is done on return and the streams it borrowed
// may be used again. While it runs, ZipThread lets Cancel, Suspend and Resume reach it. Without
// askTimeout no timeout handler is passed to the wait.
void TZipWrite::RunWorker(TWorkerThread& worker, bool askTimeout, bool& timedOut)
{
    ZipThread = &worker;
    worker.Start();
    timedOut = !WaitUntilDone(worker, askTimeout ? FOnTimeout : TTimeOutEvent());
    if (timedOut) {
        // The worker writes into our streams: it must have ended before they are touched. A
        // pause requested meanwhile would hold it forever.
        ZipThread = nullptr;
        // ZipThread was cleared first, so a Suspend arriving during the second wait finds no
        // worker and cannot pause this one again.
        worker.SetPaused(false);
        worker.CancelThread();
        WaitUntilDone(worker);
    }
    ZipThread = nullptr;
}

// Copies length bytes from the source's current position, so successive calls carry on where the
// last one stopped. A null dest stands for the current part and is resolved on each call, because
// NewSegment replaces FStream between calls. The result has no action bits.
int TZipWrite::CopyPart(QIODevice* source, qint64 length, bool speedLimit, QString& msg,
                        QIODevice* dest)
{
    if (!dest)
        dest = FStream.get();
    if (!dest)
        return feWrite;
    TCopyStreamThread worker(source, dest, length, speedLimit, FBufferSize, FPriority);
    worker.SetOnProgress(FOnProgress);
    bool timedOut = false;
    RunWorker(worker, false, timedOut);
    msg = worker.SysErrorMsg();
    return LowByte(worker.ErrorCode());
}

// True when ASpace more bytes would pass the part's limit. With fMaxSize 1000 and the position at
// 970, 30 bytes end exactly at 1000 and still fit, while 31 do not. An undivided archive never
// needs a new part.
bool TZipWrite::CheckSegment(qint64 ASpace) const
{
    return fMaxSize >= 1 && FStream && FStream->pos() + ASpace > fMaxSize;
}

// Closes the current part, gives it its numbered name and starts an empty file under the archive's
// name. So the newest part is the one called ZName, and parts 0 to FCurSeg - 1 bear numbered
// names. Returns 0, feDiskFull or feNewSegment. After a failure FStream stays null, which makes
// FailAdd set FErrorFlag; the system's text, if there is one, is in FSegmentMsg.
int TZipWrite::NewSegment()
{
    if (fMaxSize < 1)
        return 0;
    FStream.reset();
    // Network paths skip the space check. Elsewhere the handler is asked when the free space does
    // not exceed one full part; its answer true ends the run, false goes on regardless.
    if (!ZName.startsWith(QStringLiteral("//"))) {
        const qint64 free = SegmentDiskFree();
        if (free <= fMaxSize && FOnFullDisk && FOnFullDisk())
            return feDiskFull;
    }
    const QString part = ZipSegmentName(ZName, FCurSeg);
    // Clears the part's name for the rename that follows.
    int rc = XlRemoveFileIfExists(part, false);
    if (rc == 0)
        rc = XlRenameFile(ExtendedPath(ZName), part);
    if (rc == 0) {
        try {
            FStream = std::make_unique<TZipStream>(ExtendedPath(ZName), fmCreate);
        } catch (const EExtFileStreamError& e) {
            // An exception without an error code must not leave rc at 0, which would count as
            // success and raise FCurSeg with no stream open.
            rc = e.ErrorCode() ? e.ErrorCode() : int(ERROR_WRITE_FAULT);
        }
    }
    if (rc == 0)
        ++FCurSeg;
    else
        FSegmentMsg = SysErrorText(quint32(rc));
    FNumSeg = FCurSeg;
    if (rc == ERROR_DISK_FULL)
        return feDiskFull;
    return rc == 0 ? 0 : feNewSegment;
}

// Takes the archive back to the state before an entry whose local header began at offset in the
// given part. With a header in part 1 and FCurSeg 3, the file under the archive's name and part 2
// are deleted, part 1 gets the archive's name back, and it is cut at offset. False means the
// earlier state could not be restored, and callers then set FErrorFlag.
bool TZipWrite::CutBack(quint16 segment, qint64 offset)
{
    if (!FStream)
        return false;
    if (segment != FCurSeg) {
        // The entry began in an earlier part: the parts it started go, and the part that holds
        // its local header takes the archive's name again.
        FStream.reset();
        const QString archive = ExtendedPath(ZName);
        bool ok = XlRemoveFileIfExists(archive, false) == 0;
        for (int i = segment + 1; ok && i < FCurSeg; ++i)
            ok = XlRemoveFileIfExists(ZipSegmentName(ZName, i), false) == 0;
        ok = ok && XlRenameFile(ZipSegmentName(ZName, segment), archive) == 0;
        if (!ok)
            return false;
        try {
            // Opened for reading and writing, not with fmCreate, which would discard the entries
            // already in this part.
            FStream = std::make_unique<TZipStream>(archive, quint16(fmOpenReadWrite));
        } catch (const EQvError&) {
            return false;
        }
        FCurSeg = segment;
        FNumSeg = std::max(FCurSeg, 1);
    }
    // SetSize returns 0 on success. The seek puts the next write exactly at the cut.
    return FStream->SetSize(offset) == 0 && FStream->seek(offset);
}

void TZipWrite::FailAdd(const QString& pattern, int code, const QString& msg, quint16 segment,
                        qint64 offset, bool headerWritten)
{
    // A short write leaves the part open: its partial entry goes as after any other failure.
    const bool cut = !headerWritten || CutBack(segment, offset);
    // Set when the medium refused a write, the partial entry could not be removed, or no part is
    // open. After other failures, such as an unreadable source or a cancel, the archive ends
    // cleanly at the previous entry and can take more.
    FErrorFlag = code == feWrite || code == feDiskFull || !cut || !FStream;
    throw EZipError(pattern, {ZName}, code + 256, msg);
}

void TZipWrite::CheckEntryName(const QString& pattern, const QString& name)
{
    if (!name.contains(u'\\'))
        return;
    // Nothing was written: the archive stays usable for the next entry.
    FErrorFlag = !FStream;
    throw EZipError(pattern, {ZName}, ZipBackslashNameError,
                    SafeFormat(_("The name \"%s\" holds a backslash, which zip archives read back "
                                 "as a folder separator: it cannot be stored in a zip archive"),
                               {name}));
}

// With FEncNames the real name, already encoded, goes encrypted into NameRecord, and the visible
// name becomes a number. Entries are listed only once finished, so Count() + 1 is the one-based
// place of this entry: with 4 listed, it gets 5. Encoding has to come first, because EncryptName
// works on the encoded bytes.
int TZipWrite::SetEntryName(TZipEntryHeader& entry, const QString& name)
{
    bool utf8 = false;
    entry.Name = EncodeZipName(name, utf8);
    entry.Flags = utf8 ? zfUtf8Name : 0;
    if (!FEncNames)
        return 0;
    if (!EncryptName(entry.Name, entry.NameRecord))
        return feEncrypt;
    entry.Name = ZipNumberName(quint32(FileList.Count() + 1));
    entry.Flags |= zfEncryptedName;
    return 0;
}

// Patches the local header, whose values are known only after the data were produced. The header
// must lie in the current part, so in a split archive this runs before the data are copied in.
void TZipWrite::CompleteLocalHeader(const TZipEntryHeader& entry, qint64 offset, quint32 crc,
                                    qint64 uSize, qint64 cSize)
{
    TZipStream& stream = Archive();
    const qint64 end = stream.pos();
    QByteArray fields;
    // The 32-bit sizes directly follow the CRC field, so both can go out in one write. When the
    // entry keeps no CRC, the patch starts 4 bytes later and the CRC field stays as the header was
    // built.
    if (ZipStoresCrc(entry)) {
        stream.seek(offset + ZipLocalCrcOffset);
        fields = Le32(crc);
    } else {
        stream.seek(offset + ZipLocalSizesOffset);
    }
    // In a zip64 entry the real sizes belong in the extra field, which lies behind the name, and
    // the 32-bit size fields are left alone.
    if (entry.Zip64) {
        WriteArchive(fields);
        stream.seek(offset + ZipLocalZip64Offset(int(entry.Name.size())));
        // The zip64 field holds the uncompressed size first, the reverse of the 32-bit pair below.
        WriteArchive(Le64(quint64(uSize)) + Le64(quint64(cSize)));
    } else {
        WriteArchive(fields + Le32(quint32(cSize)) + Le32(quint32(uSize)));
    }
    // Back to where writing stopped: behind the data in an undivided archive, directly behind the
    // header when the data are still to be copied in.
    stream.seek(end);
}

// Spreads the entry's data over as many parts as it takes. With fMaxSize 1000, the position at 400
// and 2700 bytes, 600 fill the current part, two new parts take 1000 each and a third takes the
// last 100. Data that end exactly at the limit open no further part.
int TZipWrite::CopyIntoParts(QIODevice* source, qint64 length, QString& msg)
{
    const qint64 room = fMaxSize - Archive().pos();
    int rc = 0;
    if (room >= length) {
        // The negative amount announces the size of the step about to start, as the entry count
        // does in Verify.
        NotifyProgress(acZipCopy, -length);
        rc = CopyPart(source, length, false, msg);
    } else {
        qint64 rest = length;
        if (room > 0) {
            NotifyProgress(acZipCopy, -room);
            rc = CopyPart(source, room, !FIsTemp, msg);
            rest -= room;
        }
        // Does nothing after a failure or a cancel, so the first error code is the one that is
        // kept.
        const auto nextPart = [&] {
            if (rc == 0 && !FCanceled && (rc = NewSegment()) != 0)
                msg = FSegmentMsg;
        };
        nextPart();
        // Strictly greater: a rest of exactly fMaxSize is left to the final copy below, so no
        // empty part is opened behind it.
        while (rc == 0 && !FCanceled && rest > fMaxSize) {
            NotifyProgress(acSegmentCopy, -fMaxSize);
            rc = CopyPart(source, fMaxSize, !FIsTemp, msg);
            rest -= fMaxSize;
            nextPart();
        }
        if (rc == 0 && !FCanceled) {
            NotifyProgress(acSegmentCopy, -rest);
            rc = CopyPart(source, rest, !FIsTemp, msg);
            rest = 0;
        }
        // A cancel between two copies leaves rc at 0 with data outstanding; it needs a code, or
        // the caller would list a truncated entry as complete.
        if (rc == 0 && rest > 0)
            rc = feCancelled;
    }
    return rc;
}

// ---- Files ----

TWin32FindData TZipWrite::LookUp(const QString& sourceName)
{
    // A missing file gives feNotFound, one that exists but cannot be queried gives feRead with the
    // system's text. Both arise before anything is written, so FErrorFlag is cleared and other
    // files can still be added.
    const QString pattern = _("Error adding file to \"%s\"");
    if (!XlFileExists(sourceName, false)) {
        FErrorFlag = false;
        throw EZipError(pattern, {ZName}, 256 + feNotFound);
    }
    TWin32FindData data;
    if (!XlGetFindData(ExtendedPath(sourceName), data)) {
        FErrorFlag = false;
        throw EZipError(pattern, {ZName}, 256 + feRead, LastSysErrorText());
    }
    return data;
}

// Of the AddFile overloads, those with a FileName store that name as given, while the others
// derive it from SourceName relative to FBaseDir. Those without FileData look the file up first,
// so a missing source throws before the archive is touched.
void TZipWrite::AddFile(const QString& SourceName, bool ACompress)
{
    int ratio = 0;
    AddFile(SourceName, ratio, ACompress);
}

void TZipWrite::AddFile(const QString& SourceName, int& ARatio, bool ACompress)
{
    AddFileCore(SourceName, MakeRelativePath(FBaseDir, SourceName), LookUp(SourceName), ARatio,
                ACompress);
}

void TZipWrite::AddFile(const QString& SourceName, const TWin32FindData& FileData, bool ACompress)
{
    int ratio = 0;
    AddFileCore(SourceName, MakeRelativePath(FBaseDir, SourceName), FileData, ratio, ACompress);
}

void TZipWrite::AddFile(const QString& SourceName, const QString& FileName, bool ACompress)
{
    int ratio = 0;
    AddFile(SourceName, FileName, ratio, ACompress);
}

void TZipWrite::AddFile(const QString& SourceName, const QString& FileName, int& ARatio,
                        bool ACompress)
{
    AddFileCore(SourceName, FileName, LookUp(SourceName), ARatio, ACompress);
}

void TZipWrite::AddFile(const QString& SourceName, const QString& FileName,
                        const TWin32FindData& FileData, int& ARatio, bool ACompress)
{
    AddFileCore(SourceName, FileName, FileData, ARatio, ACompress);
}

// The data and attributes come from SourceName, the entry's name from FilePath relative to the
// base directory, and size and time from FileData.
void TZipWrite::AddFileFrom(const QString& SourceName, const QString& FilePath,
                            const TWin32FindData& FileData, int& ARatio, bool ACompress)
{
    AddFileCore(SourceName, MakeRelativePath(FBaseDir, FilePath), FileData, ARatio, ACompress);
}

// Adds the files directly in Directory that match the masks, without descending into subfolders.
// Count is raised for each file added and not reset first. A file that fails with EZipError does
// not stop the others; its system message goes to ErrList, which may be null.
void TZipWrite::AddFiles(const QString& Directory, const QString& Filter, const QString& SubDir,
                         int& Count, QStringList* ErrList)
{
    const QString prefix = SubDir.isEmpty() ? QString() : SubDir + PathDelim;
    for (const QString& mask : Filter.split(u';')) {
        // A doubled or trailing semicolon, as in "*.txt;;*.doc;", yields empty masks.
        if (mask.isEmpty())
            continue;
        TSearchRec sr;
        for (int rc = FindFirst(AddPath(Directory, mask), faAnyFile, sr); rc == 0;
             rc = FindNext(sr)) {
            if (!NotDotDir(sr.Name) || (sr.Attr & faDirectory))
                continue;
            try {
                AddFile(AddPath(Directory, sr.Name), prefix + sr.Name, true);
                ++Count;
            } catch (const EZipError& e) {
                if (ErrList)
                    ErrList->append(e.SysErrorMsg());
            }
        }
        FindClose(sr);
    }
}

// Prepares the header from the listed size, has WriteFileEntry write header and data, and lists
// the entry only when that succeeded. Every failure leaves through FailAdd, which throws, so the
// code after each check may rely on its success.
void TZipWrite::AddFileCore(const QString& sourceName, const QString& fileName,
                            const TWin32FindData& fileData, int& aRatio, bool aCompress)
{
    const QString pattern = _("Error adding file to \"%s\"");
    const qint64 size = fileData.FileSize;
    TZipEntryHeader entry;
    const qint32 time = FileTimeToDosTime(fileData.LastWriteTime);
    entry.TimeStamp = quint32(time); // −1 gives 0xFFFFFFFF
    if (FCanceled)
        FailAdd(pattern, feCancelled, QString(), 0, 0, false);
    CheckEntryName(pattern, fileName);
    if (const int rc = SetEntryName(entry, fileName))
        FailAdd(pattern, rc, QString(), 0, 0, false);
    // Encrypted data come from the worker as a deflated stream. The flag also steers
    // WriteFileEntry: in a split archive, false would have the plain source file copied into the
    // parts.
    if (FEncrypt)
        aCompress = true;
    SetZipEntryValues(entry, zkFile, size, aCompress, FEncrypt ? &PkExtraCrypt : nullptr);

    qint64 offset = 0;
    quint16 segment = 0;
    QString msg;
    const int rc = WriteFileEntry(sourceName, entry, size, aCompress, offset, segment, msg);
    // An offset of 0 or more means that writing the header had begun and must be undone; -1 means
    // there is nothing to cut.
    if (rc != 0)
        FailAdd(pattern, rc, msg, segment, offset, offset >= 0);

    aRatio = -1;
    // The ratio is in thousandths: 250 stored bytes of 1000 give 250. It stays -1 for uncompressed
    // or empty files and when nothing was saved. USize equals size here, since WriteFileEntry
    // rejects a difference, so the division is never by zero.
    if (aCompress && size >= 1) {
        const qint64 ratio = std::llround(double(entry.CSize) * 1000.0 / double(entry.USize));
        aRatio = ratio >= 1000 ? -1 : int(ratio);
    }
    // The data are already in the archive, so unreadable attributes only lead to a default and do
    // not fail the entry.
    int attr = XlFileGetAttr(sourceName, true);
    if (attr < 0)
        attr = int(faArchive);
    const TPKExtraEncField aes = entry.Aes.value_or(TPKExtraEncField());
    const bool encrypted = entry.Aes.has_value();
    // Segment and offset locate the local header. The directory, Verify and RemLastDir all find
    // the entry through them.
    FileList.Add(fileName,
                 std::make_unique<TPkHeader>(entry.Name, entry.NameRecord, 0, 0, entry.TimeStamp,
                                             entry.Crc, quint16(attr), entry.Version, entry.Flags,
                                             entry.Method, encrypted ? aes.Version : 0,
                                             encrypted ? aes.Mode : 0, encrypted ? aes.Method : 0,
                                             segment, offset, entry.CSize, entry.USize));
}

// Writes header and data in one of three ways. Undivided, the worker writes straight behind the
// header. Split and compressed, it writes to a stage that is copied into the parts afterwards.
// Split and uncompressed, it only computes CRC and size, and the file is then read again into the
// parts. The split ways defer the copy because the header can be completed only while its part is
// still the current one.
int TZipWrite::WriteFileEntry(const QString& sourceName, TZipEntryHeader& entry, qint64 size,
                              bool compress, qint64& offset, quint16& segment, QString& msg)
{
    offset = -1; // nothing written yet
    segment = quint16(FCurSeg);
    // The worker must produce what the header announces: deflated data exactly when the method
    // (or the AES field's method) says so.
    const bool deflate
        = entry.Method == zmDeflated || (entry.Aes && entry.Aes->Method == zmDeflated);
    try {
        const QByteArray header = BuildZipLocalHeader(entry);
        // A local header is kept whole within one part; only the data may run across parts.
        if (CheckSegment(header.size())) {
            if (const int rc = NewSegment()) {
                msg = FSegmentMsg;
                return rc;
            }
        }
        // Read again because NewSegment may have raised FCurSeg. The offset is set before the
        // write, so a header written only in part is cut off too.
        segment = quint16(FCurSeg);
        offset = Archive().pos();
        WriteArchive(header);
    } catch (const EQvError& e) {
        msg = e.Message();
        return WriteFailure(e);
    }

    const bool split = fMaxSize >= 1;
    std::unique_ptr<TSpillingStagingStream> staging;
    std::unique_ptr<QIODevice> copySource;
    QIODevice* dest = nullptr;
    if (!split) {
        dest = FStream.get();
    } else if (compress) {
        // The listed size only tells where to start: the source may have grown since it was
        // listed, so the stage moves to a file once it passes the limit.
        const qint64 limit = MemoryStageLimit();
        try {
            staging = std::make_unique<TSpillingStagingStream>(
                fZipTmpDir, QStringLiteral("zip.tmp"), limit, size <= limit);
        } catch (const EQvError&) {
            return feCreate;
        }
        dest = staging.get();
    }
    // Every entry of the archive is keyed by the same password: from the first file on, the
    // keys of the next ones are made ahead.
    if (FEncryption && !FEncryption->DerivesKeysAhead())
        FEncryption->DeriveKeysAhead(KeyThreads);
    TZipWriteThread worker(sourceName, FEncryption.get(), dest, deflate, false,
                           split ? false : !FIsTemp, FBufferSize, FPriority, FOnProgress);
    worker.SetTempDir(fZipTmpDir);
    bool timedOut = false;
    RunWorker(worker, true, timedOut);
    msg = worker.SysErrorMsg();
    // A cancel outranks a timeout, and a timeout outranks the worker's code: RunWorker cancels a
    // worker that timed out, so its own code would hide the reason.
    const int rc = FCanceled ? feCancelled : timedOut ? feTimeout : LowByte(worker.ErrorCode());
    // When the stage could not move to a file, the worker sees just a failed write. Reporting
    // feCreate tells it apart from a failure of the archive's medium, for which FailAdd would set
    // FErrorFlag although the archive itself took no harm.
    if (rc != 0 && staging && !staging->SpillError().isEmpty()) {
        msg = staging->SpillError();
        return feCreate;
    }
    if (rc != 0)
        return rc;
    entry.Crc = worker.Crc();
    entry.USize = worker.BytesRead();
    // Without a destination the worker wrote nothing, and the file will be stored as it is, so its
    // stored size is the number of bytes read.
    entry.CSize = dest ? worker.BytesWritten() : worker.BytesRead();
    // Method, zip64 field and AES version were chosen by the listed size.
    if (entry.USize != size) {
        msg = ChangedText();
        return feRead;
    }

    try {
        if (split && !compress) {
            // Caught here because the outer handler would pass a source that cannot be opened
            // through WriteFailure and report it as a write error of the archive.
            try {
                copySource = std::make_unique<TExtFileStream>(
                    ExtendedPath(sourceName), quint16(fmOpenRead | fmShareDenyNone));
            } catch (const EQvError& e) {
                msg = e.Message();
                return feOpen;
            }
        }
        // Must precede CopyIntoParts: once that starts a new part, FStream no longer holds this
        // header.
        CompleteLocalHeader(entry, offset, entry.Crc, entry.USize, entry.CSize);
        if (!split)
            return 0;
        if (staging) {
            // The worker left the stage positioned at its end.
            staging->seek(0);
            return CopyIntoParts(staging.get(), entry.CSize, msg);
        }
        // The file is read a second time: what goes into the parts must be what the CRC was
        // computed over.
        TCrcReader reader(copySource.get());
        if (const int copied = CopyIntoParts(&reader, entry.CSize, msg))
            return copied;
        if (reader.Crc() != entry.Crc) {
            msg = ChangedText();
            return feRead;
        }
    } catch (const EQvError& e) {
        msg = e.Message();
        return WriteFailure(e);
    }
    return 0;
}

// ---- Streams and directories ----

void TZipWrite::AddStream(std::unique_ptr<QIODevice> ASource, const QString& AName, bool ACompress)
{
    const QString pattern = _("Error adding stream to \"%s\"");
    CheckEntryName(pattern, AName);
    // Measured before the source is handed to the worker below, from its present position and not
    // from its start. A null source counts as empty here, and the worker then reports rcNoStream.
    const qint64 size = ASource ? ASource->size() - ASource->pos() : 0;
    TZipEntryHeader entry;
    entry.Name = EncodeZipOemName(AName);
    entry.TimeStamp = NowDosTime();
    // No encryption field is passed, and the worker gets no encryption object: stream entries stay
    // plain even in an encrypted archive, which CheckEntry allows for.
    SetZipEntryValues(entry, zkStream, size, ACompress, nullptr);
    const quint16 segment = quint16(FCurSeg);
    // Remains 0 after a failure only if Archive() threw; CutBack then finds no stream and
    // truncates nothing.
    qint64 offset = 0;
    try {
        offset = Archive().pos();
        WriteArchive(BuildZipLocalHeader(entry));
    } catch (const EQvError& e) {
        FailAdd(pattern, WriteFailure(e), e.Message(), segment, offset, true);
    }
    // Deflation follows the method set in the header, not ACompress, so that header and data
    // agree.
    TZipWriteThread worker(std::move(ASource), nullptr, FStream.get(), entry.Method == zmDeflated,
                           false, !FIsTemp, FBufferSize, FPriority, FOnProgress);
    worker.SetTempDir(fZipTmpDir);
    bool timedOut = false;
    RunWorker(worker, true, timedOut);
    const int rc = timedOut ? feTimeout : LowByte(worker.ErrorCode());
    if (rc != 0)
        FailAdd(pattern, rc, worker.SysErrorMsg(), segment, offset, true);
    entry.Crc = worker.Crc();
    entry.USize = worker.BytesRead();
    entry.CSize = worker.BytesWritten();
    try {
        CompleteLocalHeader(entry, offset, entry.Crc, entry.USize, entry.CSize);
    } catch (const EQvError& e) {
        FailAdd(pattern, WriteFailure(e), e.Message(), segment, offset, true);
    }
    FileList.Add(AName,
                 std::make_unique<TPkHeader>(entry.Name, TByteBuffer(), 0, 0, entry.TimeStamp,
                                             entry.Crc, quint16(faArchive), entry.Version,
                                             entry.Flags, entry.Method, 0, 0, 0, segment, offset,
                                             entry.CSize, entry.USize));
}

// Adds an entry without data. A folder that does not exist, or is the base directory itself and so
// has no relative name, is passed over silently.
void TZipWrite::AddDir(const QString& DirName)
{
    if (!XlDirectoryExists(DirName, false))
        return;
    QString name = MakeRelativePath(FBaseDir, DirName);
    if (name.isEmpty())
        return;
    const QString pattern = _("Error adding directory to \"%s\"");
    CheckEntryName(pattern, name);
    // Other readers tell a folder by the "/" that ends its name: without it they extract the
    // entry as an empty file.
    if (!name.endsWith(u'/'))
        name += u'/';
    TZipEntryHeader entry;
    if (const int rc = SetEntryName(entry, name))
        FailAdd(pattern, rc, QString(), 0, 0, false);
    // SetEntryName replaced the name with a number, which lost the slash. It is needed on the
    // visible name too; the one in the encrypted name is already in place.
    if (entry.Flags & zfEncryptedName)
        entry.Name += '/';
    SetZipEntryValues(entry, zkDirectory, 0, false, FEncrypt ? &PkExtraCrypt : nullptr);
    QString dir = DirName;
    // Trailing delimiters are removed before the time is queried, but a lone root delimiter is
    // kept.
    while (dir.size() > 1 && dir.endsWith(PathDelim))
        dir.chop(1);
    entry.TimeStamp = quint32(GetDirectoryDosTime(ExtendedPath(dir), true));

    quint16 segment = quint16(FCurSeg);
    qint64 offset = -1;
    int rc = 0;
    QString msg;
    try {
        const QByteArray header = BuildZipLocalHeader(entry);
        // If no new part can be started, offset stays -1 and FailAdd has nothing to cut.
        if (CheckSegment(header.size()) && (rc = NewSegment()) != 0) {
            msg = FSegmentMsg;
        } else {
            segment = quint16(FCurSeg);
            offset = Archive().pos();
            WriteArchive(header);
        }
    } catch (const EQvError& e) {
        rc = WriteFailure(e);
        msg = e.Message();
    }
    if (rc != 0)
        FailAdd(pattern, rc, msg, segment, offset, offset >= 0);
    int attr = XlFileGetAttr(DirName, true);
    if (attr < 0)
        attr = int(faDirectory);
    const bool aes = entry.Aes.has_value();
    FileList.Add(name,
                 std::make_unique<TPkHeader>(entry.Name, entry.NameRecord, 0, 0, entry.TimeStamp, 0,
                                             quint16(attr), entry.Version, entry.Flags, zmStored,
                                             aes ? 2 : 0, aes ? entry.Aes->Mode : 0, 0, segment,
                                             offset, 0, 0));
}

// Withdraws the last entry if it is a folder and returns its name, else an empty string. This
// works only for the last entry, because CutBack discards everything behind its local header. The
// entry leaves the list even when the cut fails, and FErrorFlag then marks the archive.
QString TZipWrite::RemLastDir()
{
    if (FileList.IsEmpty())
        return QString();
    const int last = FileList.Count() - 1;
    const TPkHeader& header = FileList.Header(last);
    if (!header.IsDir)
        return QString();
    if (!CutBack(header.Segment, header.Offset))
        FErrorFlag = true;
    const QString name = FileList.Name(last);
    FileList.Delete(last);
    return name;
}

// ---- Directory ----

void TZipWrite::WriteDirectory()
{
    // No entry follows: keys made ahead are of no use any more.
    if (FEncryption)
        FEncryption->StopKeysAhead();
    // All records are built before the first is written: their total size decides whether a new
    // part is needed, and a record that cannot be built fails before any directory data reach the
    // archive.
    const int count = FileList.Count();
    std::vector<QByteArray> records;
    records.reserve(size_t(count));
    qint64 total = 0;
    const QString entryPattern = _("Error writing directory entry: \"%s\"");
    for (int i = 0; i < count; ++i) {
        try {
            records.push_back(BuildZipCentralHeader(FileList.Header(i).CentralEntry()));
        } catch (const EQvError& e) {
            throw EZipError(entryPattern, {FileList.Name(i)}, 261, e.Message());
        }
        total += records.back().size();
    }
    TZipDirInfo info;
    info.EntryCount = count;
    int first = 0;
    try {
        // A reader takes the directory whole from the last part; one that would straddle two
        // parts while it fits into one starts a new part.
        if (count > 0 && total <= fMaxSize && CheckSegment(total) && NewSegment() != 0)
            throw EZipError(entryPattern, {FileList.Name(0)}, 261, FSegmentMsg);
        info.DirDisk = FCurSeg;
        info.DirOffset = Archive().size();
        Archive().seek(info.DirOffset);
        for (int i = 0; i < count; ++i) {
            const QByteArray& record = records[size_t(i)];
            // A directory larger than a part is divided between records, never inside one.
            if (CheckSegment(record.size())) {
                if (NewSegment() != 0)
                    throw EZipError(entryPattern, {FileList.Name(i)}, 261, FSegmentMsg);
                // Index of the first record in the newest part, from which DiskEntries follows: of
                // 10 records with the last break before index 7, 3 are in the last part.
                first = i;
                // A break before the very first record moves the start of the directory to the
                // beginning of the new part.
                if (i == 0) {
                    info.DirDisk = FCurSeg;
                    info.DirOffset = 0;
                }
            }
            WriteArchive(record);
            info.DirSize += record.size();
        }
    } catch (const EZipError&) {
        throw;
    } catch (const EQvError& e) {
        throw EZipError(entryPattern, {FileList.Name(std::min(first, count - 1))}, 261,
                        e.Message());
    }
    info.LastDisk = FCurSeg;
    info.DiskEntries = count - first;
    try {
        // The end records go into the same part as the last directory record. The info must be
        // filled in before ZipNeedsZip64End judges it.
        info.EndOffset = Archive().pos();
        info.Zip64 = ZipNeedsZip64End(info);
        WriteArchive(BuildZipEndRecords(info));
    } catch (const EQvError& e) {
        throw EZipError(_("Error writing end record"), 261, e.Message());
    }
}

// ---- Verification ----

void TZipWrite::Verify()
{
    // Checks the entries in the order of the list and throws at the first bad one. A cancel ends
    // the loop without an exception, so a normal return does not prove that all entries were
    // checked.
    const int count = FileList.Count();
    if (FOnVerifyProgress)
        FOnVerifyProgress(acZipVerify, -count, !FIsTemp);
    // Progress is counted in entries here; with the handler removed, the workers send no reports
    // of their own. It is not put back afterwards.
    SetOnProgress({});
    // The checks move the archive stream; later writes go to its end.
    const auto restore = qScopeGuard([this] {
        if (FStream)
            FStream->seek(FStream->size());
    });
    for (int i = 0; i < count && !FCanceled; ++i) {
        if (FOnVerifyProgress)
            FOnVerifyProgress(acZipVerify, i, !FIsTemp);
        QString msg;
        if (const int rc = VerifyEntry(i, msg))
            throw EZipError(_("Error verifying \"%s\""), {FileList.Name(i)}, rc, msg);
    }
}

// Runs one check with the stream positioned at the entry's data. Unlike CopyPart it returns the
// code with its action bits, and Verify passes it on that way.
int TZipWrite::CheckEntry(QIODevice* stream, const TPkHeader& header, QString& msg)
{
    // Entries that are not encrypted (streams in an encrypted archive) are checked by CRC.
    TEncryption* crypt = header.GpFlag & zfEncrypted ? FEncryption.get() : nullptr;
    TZipVerifyThread worker(crypt, header.CRC, stream, header.CSize, header.USize,
                            header.CompMethod != zmStored, false, !FIsTemp, FBufferSize, FPriority,
                            FOnProgress);
    bool timedOut = false;
    RunWorker(worker, true, timedOut);
    msg = worker.SysErrorMsg();
    return timedOut ? faZip | WorkerTimeoutError : worker.ErrorCode();
}

namespace {

// Moves stream from a local header to the entry's data; False when it is no local header.
bool SkipLocalHeader(QIODevice* stream, qint64 offset)
{
    if (!stream->seek(offset))
        return false;
    const QByteArray fixed = stream->read(ZipLocalHeaderSize);
    if (fixed.size() != ZipLocalHeaderSize
        || qFromLittleEndian<quint32>(fixed.constData()) != ZipLocalSignature)
        return false;
    // The lengths of name and extra field stand at offsets 26 and 28 of the 30-byte header. With
    // the header at 100, a name of 8 bytes and an extra field of 20, the data start at 158.
    const qint64 names = qFromLittleEndian<quint16>(fixed.constData() + 26)
        + qFromLittleEndian<quint16>(fixed.constData() + 28);
    return stream->seek(offset + ZipLocalHeaderSize + names);
}

} // namespace

// Finds the entry's data in one of three places: in the open stream, wholly within one earlier
// part, or spread over several parts, which are first joined in a staging stream. Entries without
// stored data pass unread.
int TZipWrite::VerifyEntry(int index, QString& msg)
{
    const TPkHeader& header = FileList.Header(index);
    if (header.CSize < 1)
        return 0;
    constexpr int readError = int(faZip) | rcRead;
    if (fMaxSize < 1 || header.Segment == FCurSeg) {
        if (!FStream || !SkipLocalHeader(FStream.get(), header.Offset))
            return readError;
        return CheckEntry(FStream.get(), header, msg);
    }
    // An open error of the part is passed on as it is.
    TExtFileStream part(ZipSegmentName(ZName, header.Segment),
                        quint16(fmOpenRead | fmShareDenyNone));
    if (!SkipLocalHeader(&part, header.Offset))
        return readError;
    const qint64 start = part.pos();
    if (start + header.CSize <= part.size())
        return CheckEntry(&part, header, msg);

    std::unique_ptr<QIODevice> staging;
    try {
        staging = CreateStagingStream(fZipTmpDir, QStringLiteral("zip.tmp"),
                                      header.USize <= MemoryStageLimitBytes);
    } catch (const EQvError& e) {
        msg = e.Message();
        return faZip | 257;
    }
    // Mirrors CopyIntoParts: 2700 bytes starting at 400 in a part of 1000 are gathered as 600,
    // 1000, 1000 and 100. The first chunk ends with its part, later ones start at offset 0 of
    // theirs.
    qint64 need = header.CSize;
    qint64 chunk = part.size() - start;
    QIODevice* from = &part;
    std::unique_ptr<TExtFileStream> next;
    for (int seg = header.Segment; need > 0;) {
        if (CopyPart(from, chunk, !FIsTemp, msg, staging.get()) != 0)
            return readError;
        need -= chunk;
        if (need <= 0)
            break;
        // Running out of parts with bytes still due means the parts hold less than the entry's
        // recorded size.
        if (++seg > FCurSeg)
            return readError;
        // The newest part has no numbered name; it is read through the stream that is already
        // open.
        if (seg == FCurSeg) {
            from = FStream.get();
            if (!from || !from->seek(0))
                return readError;
            chunk = std::min(need, FStream->size());
        } else {
            const QString name = ZipSegmentName(ZName, seg);
            try {
                next
                    = std::make_unique<TExtFileStream>(name, quint16(fmOpenRead | fmShareDenyNone));
            } catch (const EQvError& e) {
                msg = e.Message();
                return faZip | int(feNextSegment);
            }
            from = next.get();
            chunk = std::min(need, next->size());
        }
    }
    staging->seek(0);
    return CheckEntry(staging.get(), header, msg);
}

// ---- Whole archive ----

void TZipWrite::DeleteZipFile()
{
    // The stream is closed before its file is removed. Numbered parts go first, then the file
    // under the archive's own name; the first one that cannot be deleted raises the error.
    FStream.reset();
    const auto remove = [](const QString& name) {
        if (const int rc = XlRemoveFileIfExists(name, false))
            throw EZipError(SafeFormat(QStringLiteral("%s: %s"), {_("Error deleting file"), name}),
                            294, SysErrorText(quint32(rc)));
    };
    for (int i = 0; i < FCurSeg; ++i)
        remove(ZipSegmentName(ZName, i));
    remove(ExtendedPath(ZName));
}

void TZipWrite::RenameZipFile(const QString& NewName)
{
    // Closes the archive, so nothing can be added afterwards. The numbered parts and the file
    // under the archive's name are renamed alike, as a split archive is found through matching
    // names.
    FStream.reset();
    const auto rename = [](const QString& from, const QString& to) {
        if (const int rc = XlRenameFile(from, to))
            throw EZipError(SafeFormat(QStringLiteral("%s: %s"), {_("Error renaming file"), from}),
                            295, SysErrorText(quint32(rc)));
    };
    for (int i = 0; i < FCurSeg; ++i)
        rename(ZipSegmentName(ZName, i), ZipSegmentName(NewName, i));
    rename(ExtendedPath(ZName), ExtendedPath(NewName));
}

// ---- Control ----

void TZipWrite::Cancel()
{
    // A paused worker is released first so that it can notice the cancel. FCanceled is set even
    // when no worker runs: it stops the next AddFileCore and the loops of CopyIntoParts and
    // Verify.
    if (ZipThread) {
        ZipThread->SetPaused(false);
        if (!ZipThread->Done())
            ZipThread->CancelThread();
    }
    FCanceled = true;
}

// Affects only the worker running at this moment; between two workers the call does nothing and is
// not remembered.
void TZipWrite::Suspend()
{
    if (ZipThread && !ZipThread->Done())
        ZipThread->SetPaused(true);
}

void TZipWrite::Resume()
{
    if (ZipThread && !ZipThread->Done())
        ZipThread->SetPaused(false);
}

} // namespace qv
