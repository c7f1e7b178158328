#include "files/ZipRead.h"

#include "files/FileAttributes.h"
#include "files/LongPaths.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <functional>

namespace qv {

namespace {

// Step results before the reader adds 256 (the message indexes of FileErrors).

// Entries that run over part boundaries are gathered in memory up to this size, else in a
// staging file.
constexpr qint64 GatherMemLimit = 52428800;

// The result code reported for a step result: the message index with the error severity.
int ReadResult(int step)
{
    return (step & 0xFF) + 0x100;
}

QString StreamErrorText(QIODevice* stream)
{
    const auto* file = dynamic_cast<const TExtFileStream*>(stream);
    return file && file->LastError() ? SysErrorText(quint32(file->LastError())) : QString();
}

// The central directory as one stream over the parts it is spread across: at the end of a
// part, reading goes on at the start of the next one, so a record may straddle a boundary.
// Buffered, so that the small records do not each cost a system call.
class TDirectoryReader : public QIODevice
{
public:
    TDirectoryReader(TZipSegment& part, int lastPart,
                     const std::function<int(TZipSegment&)>& openNext)
        : FPart(part)
        , FLastPart(lastPart)
        , FOpenNext(openNext)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    // A part after the one being read is missing or cannot be opened.
    bool PartMissing() const { return FPartMissing; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        for (;;) {
            QIODevice* stream = FPart.Stream();
            if (!stream)
                return -1;
            const qint64 n = stream->read(data, maxSize);
            if (n > 0)
                return n;
            // The end of a part reads as -1 as well.
            if (stream->pos() < stream->size() || FPart.Index() >= FLastPart)
                return -1;
            if (FOpenNext(FPart) != 0) {
                FPartMissing = true;
                return -1;
            }
        }
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    TZipSegment& FPart;
    int FLastPart;
    std::function<int(TZipSegment&)> FOpenNext;
    bool FPartMissing = false;
};

} // namespace

TZipRead::TZipRead(const QString& ZipName, const QByteArray& Password, int AKeyMode, int ABufSize)
try : TZip(ZipName, Password, AKeyMode, ABufSize, fmOpenRead | fmShareExclusive) {
} catch (const EExtFileStreamError& e) {
    throw EZipError(_("Error opening \"%s\""), {ZipName}, 258, e.Message());
}

TZipRead::~TZipRead()
{
    ClearFileList();
}

void TZipRead::ReadDirectory(const TDirStat& Callback)
{
    const QString failText = _("Error reading from \"%s\"");
    TZipDirInfo info;
    if (const int rc = ReadZipDirInfo(FStream.get(), info))
        throw EZipError(failText, {ZName}, rc);
    FNumSeg = info.LastDisk;
    FCurSeg = info.LastDisk;
    ClearFileList();
    bod = info.DirOffset;

    int rc = 0;
    bool nameFailed = false;
    TZipSegment part;
    if (OpenSegment(quint16(info.DirDisk), part) != 0)
        rc = ReadResult(feNextSegment);
    else if (!part.Stream()->seek(info.DirOffset))
        rc = rcRead;
    if (rc == 0) {
        TDirectoryReader reader(part, FCurSeg,
                                [this](TZipSegment& p) { return OpenNextSegment(p); });
        QString target;
        for (qint64 i = 0; i < info.EntryCount; ++i) {
            QCoreApplication::processEvents();
            TZipEntryHeader entry;
            rc = ReadZipCentralHeader(&reader, entry);
            if (reader.PartMissing())
                rc = ReadResult(feNextSegment);
            if (rc != 0)
                break;
            QString name = ZipListName(entry);
            if (FEncryption && (entry.Flags & zfEncryptedName) && !entry.NameRecord.isEmpty()) {
                // The name was encrypted with the strength the entry's AES field states, which
                // need not be the key mode this reader was opened with.
                if (entry.Aes && entry.Aes->Mode >= 1 && entry.Aes->Mode <= 3)
                    FEncryption->SetKeyMode(entry.Aes->Mode);
                QByteArray plain = entry.Name;
                if (DecryptName(entry.NameRecord, plain))
                    name = ZipListName(plain, entry.Flags & zfUtf8Name);
                else
                    nameFailed = true;
            }
            if (FOnReadDirStatus)
                FOnReadDirStatus(int(i), name);
            if (Callback)
                Callback(int(i), name);
            auto header = std::make_unique<TPkHeader>(entry);
            // The one check every extraction target passes; an entry it refuses is kept in
            // the list so that the user sees it, but is never written.
            if (!ZipEntryTarget(QStringLiteral("/"), name, target))
                header->ErrCode = ZipUnsafeNameError;
            FileList.Add(name, std::move(header));
        }
    }
    part.Close();
    if (rc == 0 && nameFailed)
        rc = ReadResult(11);
    if (rc != 0)
        throw EZipError(failText, {ZName}, rc);
}

QString TZipRead::Filename(int Index) const
{
    return Index >= 0 && Index < FileList.Count() ? FileList.Name(Index) : QString();
}

bool TZipRead::IsEncrypted(int Index) const
{
    return Index >= 0 && Index < FileList.Count() && (FileList.Header(Index).GpFlag & zfEncrypted);
}

int TZipRead::ReadEntryHeader(QIODevice* stream, const TPkHeader& pkHeader, TZipFileInfo& info)
{
    if (pkHeader.Offset < 0 || !stream->seek(pkHeader.Offset) || !ReadZipLocalHeader(stream, info))
        return feRead;
    if (info.Flag & zfDataDescriptor) {
        info.Crc = pkHeader.CRC;
        info.CSize = pkHeader.CSize;
        info.USize = pkHeader.USize;
    }
    if (info.CSize < 0 || info.USize < 0)
        return feRead;
    if (FEncryption && info.KeyMode >= 1 && info.KeyMode <= 3)
        FEncryption->SetKeyMode(info.KeyMode);
    return 0;
}

int TZipRead::GatherEntry(TZipSegment& part, const TZipFileInfo& info,
                          std::unique_ptr<QIODevice>& gathered, QString& msg)
{
    // The compressed size counts too: a forged one must not make the memory stream grow.
    const bool inMemory = info.USize <= GatherMemLimit && info.CSize <= GatherMemLimit;
    try {
        gathered = CreateStagingStream(fZipTmpDir, QStringLiteral("zip.tmp"), inMemory);
    } catch (const EQvError& e) {
        msg = e.Message();
        return feCreate;
    }
    QIODevice* stream = part.Stream();
    qint64 done = std::min(info.CSize, stream->size() - stream->pos());
    int rc = CopyStream(stream, gathered.get(), done, false, msg);
    while (rc == 0 && done < info.CSize) {
        if (OpenNextSegment(part) != 0)
            return feNextSegment;
        stream = part.Stream();
        const qint64 n = std::min(info.CSize - done, stream->size());
        rc = CopyStream(stream, gathered.get(), n, false, msg);
        done += n;
    }
    if (rc == 0 && !gathered->seek(0))
        rc = feRead;
    return rc;
}

int TZipRead::RunWorker(std::unique_ptr<TZipReadThread> worker, QString& msg)
{
    worker->SetTempDir(fZipTmpDir);
    ZipThread = worker.get();
    worker->Start();
    int rc = feTimeout;
    if (WaitUntilDone(*worker, FOnTimeout)) {
        rc = worker->ErrorCode() & 0xFF;
        msg = worker->SysErrorMsg();
    } else {
        // A worker we gave up on is cancelled and freed only after its thread has ended: it
        // still holds the archive's streams and encryption object. A pause requested
        // meanwhile would hold it for ever.
        ZipThread = nullptr;
        worker->SetPaused(false);
        worker->CancelThread();
        WaitUntilDone(*worker);
    }
    ZipThread = nullptr;
    worker.reset();
    return rc;
}

int TZipRead::RunEntry(const TPkHeader& pkHeader, TRunKind kind, const QString& destName,
                       std::unique_ptr<QIODevice> ref, QString& msg)
{
    TZipSegment part;
    if (FNumSeg < 1 || pkHeader.Segment == FCurSeg)
        part = ArchiveSegment();
    else if (OpenSegment(pkHeader.Segment, part) != 0)
        return feNextSegment;
    TZipFileInfo info;
    if (ReadEntryHeader(part.Stream(), pkHeader, info) != 0) {
        msg = StreamErrorText(part.Stream());
        return feRead;
    }
    QIODevice* source = part.Stream();
    std::unique_ptr<QIODevice> gathered;
    if (part.OwnsStream() && info.CSize > source->size() - source->pos()) {
        if (const int rc = GatherEntry(part, info, gathered, msg))
            return rc;
        source = gathered.get();
    }
    const bool speedLimit = !FIsTemp;
    std::unique_ptr<TZipReadThread> worker;
    if (kind == rkExtract)
        worker = std::make_unique<TZipReadThread>(source, destName, FEncryption.get(), info, false,
                                                  speedLimit, FBufferSize, FPriority, FOnProgress);
    else
        worker = std::make_unique<TZipCompareThread>(source, std::move(ref), FEncryption.get(),
                                                     info, false, speedLimit, FBufferSize,
                                                     FPriority, FOnProgress);
    return RunWorker(std::move(worker), msg);
}

void TZipRead::ExtractToFile(int Index, const QString& DestFilename, bool ResetArchiveBit)
{
    const QString failText = _("Error reading from \"%s\"");
    if (Index < 0 || Index >= FileList.Count())
        throw EZipError(failText, {ZName}, rcRead);
    const TPkHeader& header = FileList.Header(Index);
    if ((header.GpFlag & zfEncrypted) && !FEncryption)
        throw EZipError(failText, {ZName}, ReadResult(11));
    ExtractToFile(header, DestFilename, ResetArchiveBit);
}

void TZipRead::ExtractToFile(const TPkHeader& pkHeader, const QString& DestFilename,
                             bool ResetArchiveBit)
{
    QString msg;
    int rc = 0;
    // An existing file, read-only or not, stays as it is until the worker renames the complete
    // new one over it: a failed extraction must not have changed it.
    if (pkHeader.ErrCode == ZipUnsafeNameError) {
        rc = int(ZipUnsafeNameError);
        msg = SafeFormat(_("The entry \"%s\" would be written outside the destination folder"),
                         {ZipListName(pkHeader.FName, pkHeader.GpFlag & zfUtf8Name)});
    }
    if (rc == 0)
        rc = RunEntry(pkHeader, rkExtract, ExtendedPath(DestFilename), nullptr, msg);
    if (rc != 0) {
        FErrorFlag = (rc & 0xFF) == 5 || (rc & 0xFF) == 7;
        throw EZipError(_("Error reading from \"%s\""), {ZName}, ReadResult(rc), msg);
    }
    // Some writers leave the time 0 or out of range: such an entry has no time to give, and the
    // file keeps the time of its extraction, with its attributes set as usual.
    if (const int error = XlSetFileDosTime(DestFilename, qint32(pkHeader.TimeStamp), true);
        error != 0 && error != ERROR_INVALID_PARAMETER)
        throw EZipError(_("Error setting timestamps of \"%s\""), {DestFilename}, 527,
                        SysErrorText(quint32(error)));
    quint32 attr = pkHeader.Attr;
    if (ResetArchiveBit)
        attr &= ~faArchive;
    if (const int error = XlFileSetAttr(DestFilename, attr, false))
        throw EZipError(_("Error setting attributes of \"%s\""), {DestFilename}, 518,
                        SysErrorText(quint32(error)));
}

bool TZipRead::ExtractToStream(int Index, QIODevice* sDest)
{
    if (Index < 0 || Index >= FileList.Count())
        return false;
    const TPkHeader& header = FileList.Header(Index);
    QString msg;
    int rc = feRead;
    // Only the archive file is read: the offset of an entry in an earlier part means nothing
    // there.
    if ((FNumSeg < 1 || header.Segment == FCurSeg) && header.Offset >= 0
        && FStream->seek(header.Offset))
        rc = RunWorker(std::make_unique<TZipReadThread>(FStream.get(), sDest, false, !FIsTemp,
                                                        FBufferSize, FPriority, FOnProgress),
                       msg);
    sDest->seek(0);
    if (rc != 0)
        throw EZipError(_("Error extracting from \"%s\""), {ZName}, ReadResult(rc), msg);
    return true;
}

bool TZipRead::ExtractToStream(const QString& Filename, QIODevice* sDest)
{
    const int index = FileList.IndexOf(Filename);
    return index >= 0 && ExtractToStream(index, sDest);
}

void TZipRead::CompareToFile(int Index, const QString& DestFilename)
{
    if (Index < 0 || Index >= FileList.Count())
        return;
    const TPkHeader& header = FileList.Header(Index);
    if ((header.GpFlag & zfEncrypted) && !FEncryption)
        throw EZipError(_("Error reading from \"%s\""), {ZName}, ReadResult(11));
    CompareToFile(header, DestFilename);
}

void TZipRead::CompareToFile(const TPkHeader& pkHeader, const QString& RefFilename)
{
    QString msg;
    int rc = 0;
    std::unique_ptr<QIODevice> ref;
    if (!XlFileExists(RefFilename, false)) {
        rc = 14;
    } else {
        try {
            ref = std::make_unique<TExtFileStream>(ExtendedPath(RefFilename),
                                                   quint16(fmOpenRead | fmShareDenyNone));
        } catch (const EQvError& e) {
            rc = feCreate;
            msg = e.Message();
        }
    }
    if (rc == 0)
        rc = RunEntry(pkHeader, rkCompare, QString(), std::move(ref), msg);
    if (rc != 0) {
        FErrorFlag = (rc & 0xFF) == 12;
        throw EZipError(_("Error comparing file from \"%s\" to \"%s\""),
                        {ZName, QFileInfo(RefFilename).fileName()}, ReadResult(rc), msg);
    }
}

void TZipRead::Cancel()
{
    if (ZipThread && !ZipThread->Done())
        ZipThread->CancelThread();
}

} // namespace qv
