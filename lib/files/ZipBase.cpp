#include "files/ZipBase.h"

#include "base/PathUtils.h"
#include "files/FileCopy.h"
#include "files/FileErrors.h"
#include "files/LongPaths.h"
#include "platform/PlatformDefs.h"
#include "platform/WinApiUtils.h"
#include "platform/WinError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QThread>

#include <sys/statvfs.h>

#include <utility>

namespace qv {

namespace {

constexpr int DefaultBufSize = 524288;
constexpr quint16 ReadShared = fmOpenRead | fmShareDenyNone;
// Disk numbers are 16-bit in central entries: more parts cannot be true.
constexpr quint32 MaxParts = 0x10000;

std::unique_ptr<TExtFileStream> OpenShared(const QString& fileName)
{
    return std::make_unique<TExtFileStream>(ExtendedPath(fileName), ReadShared);
}

} // namespace

// ---- TPkHeader ----

TPkHeader::TPkHeader(const QByteArray& Fn, const TByteBuffer& Eb, quint32 Ec, quint32 Al,
                     quint32 Ts, quint32 Chk, quint16 AA, quint16 AV, quint16 AF, quint16 AM,
                     quint16 EV, quint16 ED, quint16 EM, quint16 SM, qint64 Ofs, qint64 CSz,
                     qint64 USz)
    : FName(Fn)
    , EBuffer(Eb)
    , ErrCode(Ec)
    , TimeStamp(Ts)
    , CRC(Chk)
    , PkVersion(AV)
    , GpFlag(AF)
    , Attr(AA)
    , CompMethod(AM)
    , DirLength(Al)
    , Segment(SM)
    , EncMode(ED)
    , EncVers(EV)
    , EncMeth(EM)
    , Offset(Ofs)
    , CSize(CSz)
    , USize(USz)
{
    ComputeFlags();
}

TPkHeader::TPkHeader(const TPkHeader& aPkHeader, qint64 Ofs)
    : TPkHeader(aPkHeader)
{
    Offset = Ofs;
    ComputeFlags();
}

TPkHeader::TPkHeader(const TZipEntryHeader& central)
    : TPkHeader(central.Name, TByteBuffer(), 0, quint32(central.RecordLength), central.TimeStamp,
                central.Crc, quint16(central.ExternalAttr), central.Version, central.Flags,
                central.Method, central.Aes ? central.Aes->Version : 0,
                central.Aes ? central.Aes->Mode : 0, central.Aes ? central.Aes->Method : 0,
                central.DiskStart, central.Offset, central.CSize, central.USize)
{
}

void TPkHeader::ComputeFlags()
{
    IsDir = CSize == 0 && USize == 0;
    Zip64 = quint64(Offset) >= ZipMax32 || quint64(CSize) >= ZipMax32 || quint64(USize) >= ZipMax32;
}

TZipEntryHeader TPkHeader::CentralEntry() const
{
    TZipEntryHeader e;
    e.Version = PkVersion;
    e.Flags = GpFlag;
    e.Method = CompMethod;
    e.TimeStamp = TimeStamp;
    e.Crc = CRC;
    e.CSize = CSize;
    e.USize = USize;
    e.Name = FName;
    if (EncMode != 0) {
        TPKExtraEncField aes;
        aes.Version = EncVers;
        aes.Mode = quint8(EncMode);
        aes.Method = EncMeth;
        e.Aes = aes;
    }
    e.NameRecord = EBuffer;
    e.DiskStart = Segment;
    e.ExternalAttr = Attr;
    e.Offset = Offset;
    return e;
}

// ---- EZipError ----

EZipError::EZipError(const QString& ErrString, int ErrCode, const QString& ASysErrMsg)
    : EQvError(ErrString)
    , FZipError(ErrCode | faZip)
    , FSysErrorMsg(ASysErrMsg)
{
}

EZipError::EZipError(const QString& pattern, std::initializer_list<TFormatArg> args, int ErrCode,
                     const QString& ASysErrMsg)
    : EZipError(SafeFormat(pattern, args), ErrCode, ASysErrMsg)
{
}

// ---- TZipStream ----

qint64 TZipStream::Write(const void* Buffer, qint64 Count)
{
    qint64 written = 0;
    const int rc = TExtFileStream::Write(Buffer, Count, written);
    if (written < 0)
        throw EWriteFileStreamError(quint32(rc ? rc : int(ERROR_WRITE_FAULT)));
    return written;
}

// ---- TZipEntryList ----

int TZipEntryList::IndexOf(const QString& name) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Name == name)
            return int(i);
    return -1;
}

void TZipEntryList::Add(const QString& name, std::unique_ptr<TPkHeader> header)
{
    FItems.push_back({name, std::move(header)});
}

void TZipEntryList::Delete(int index)
{
    FItems.erase(FItems.begin() + index);
}

// ---- TZipSegment ----

void TZipSegment::Close()
{
    FStream = nullptr;
    FOwned.reset();
}

// ---- TZip ----

TZip::TZip(const QString& ZipName, const QByteArray& Password, int AKeyMode, int ABufSize,
           quint16 AMode)
    : FBufferSize(ABufSize >= 1 ? ABufSize : DefaultBufSize)
    , FStream(std::make_unique<TZipStream>(ExtendedPath(ZipName), AMode))
    , fZipTmpDir(GetTempDir())
    , ZName(ZipName)
{
    InitEncryption(Password, AKeyMode);
}

TZip::~TZip()
{
    FEncryption.reset();
    FileList.Clear();
    FStream.reset();
}

void TZip::InitEncryption(const QByteArray& Password, int AKeyMode)
{
    FEncryption.reset();
    FEncrypt = !Password.isEmpty();
    if (FEncrypt) {
        FEncryption = std::make_unique<TEncryption>(Password, AKeyMode, FBufferSize);
        FEncryption->OnProgress = FOnProgress;
        PkExtraCrypt.Mode = quint8(FEncryption->KeyMode());
    }
    FEncNames = FEncNames && FEncrypt;
}

void TZip::SetOnProgress(const TFileProgressEvent& handler)
{
    FOnProgress = handler;
    if (FEncryption)
        FEncryption->OnProgress = handler;
}

qint64 TZip::FilePosition() const
{
    return FStream ? FStream->pos() : -1;
}

void TZip::SetFilePosition(qint64 position)
{
    if (FStream)
        FStream->seek(position);
}

int TZip::CopyToZip(TZip& AZip, qint64 SLength)
{
    QString msg;
    if (!FStream || !AZip.FStream)
        return 5;
    return CopyStream(FStream.get(), AZip.FStream.get(), SLength, false, msg);
}

void TZip::NotifyProgress(TFileAction AAction, qint64 ACount)
{
    if (!FOnProgress)
        return;
    FOnProgress(AAction, ACount, false);
    QCoreApplication::processEvents();
}

bool TZip::EncryptName(const QByteArray& Name, TByteBuffer& Buffer)
{
    if (Name.isEmpty() || !FEncryption)
        return false;
    return EncryptZipName(*FEncryption, Name, Buffer);
}

bool TZip::DecryptName(const TByteBuffer& Buffer, QByteArray& Name)
{
    if (Name.isEmpty() || !FEncryption)
        return false;
    return DecryptZipName(*FEncryption, Buffer, Name);
}

TZipSegment TZip::ArchiveSegment()
{
    TZipSegment part;
    part.FIndex = quint16(FCurSeg);
    part.FStream = FStream.get();
    return part;
}

int TZip::OpenSegment(quint16 Seg, TZipSegment& part)
{
    part.Close();
    part.FIndex = Seg;
    if (Seg == FCurSeg) {
        part.FStream = FStream.get();
        return part.FStream ? 0 : feNextSegment;
    }
    const QString name = ZipSegmentName(ZName, Seg);
    if (!XlFileExists(name))
        return feNextSegment;
    try {
        part.FOwned = OpenShared(name);
    } catch (const std::exception&) {
        return feNextSegment;
    }
    part.FStream = part.FOwned.get();
    return 0;
}

int TZip::OpenNextSegment(TZipSegment& part)
{
    if (part.FIndex >= FCurSeg) {
        part.Close();
        return feNextSegment;
    }
    const int rc = OpenSegment(quint16(part.FIndex + 1), part);
    if (rc == 0 && !part.OwnsStream())
        part.FStream->seek(0);
    return rc;
}

int TZip::CopyStream(QIODevice* ASource, QIODevice* ADest, qint64 ALength, bool ASpeedLimit,
                     QString& AMsg)
{
    TCopyStreamThread worker(ASource, ADest, ALength, ASpeedLimit, FBufferSize, FPriority);
    worker.SetOnProgress(FOnProgress);
    worker.Start();
    WaitUntilDone(worker);
    AMsg = worker.SysErrorMsg();
    return worker.ErrorCode() & 0xFF;
}

// ---- Archives on disk ----

int GetZipFileInfo(const QString& FileName, TGzFileInfo& Info)
{
    if (!XlFileExists(FileName))
        return 2;
    int result = 2;
    {
        const auto stream = OpenShared(FileName);
        Info.UnixTime = quint32(QDateTime::currentSecsSinceEpoch());
        Info.Count = ZipEntryCount(stream.get());
        TZipFileInfo header;
        if (Info.Count > 0 && ReadZipLocalHeader(stream.get(), header)) {
            Info.Filename = header.Filename;
            Info.UnixTime = quint32(DosTimeToUnixSeconds(qint32(header.TimeStamp)));
            Info.Encrypted = header.Flag & zfEncrypted;
            Info.CSize = header.CSize;
            Info.USize = header.USize;
            Info.EncMode = Info.Encrypted ? header.KeyMode : -1;
            result = Info.Count == 1 && (header.Flag & zfSingleFile) ? 0 : 1;
        }
    }
    if (result != 2)
        Info.Attr = quint16(XlFileGetAttr(FileName, false));
    return result;
}

bool IsFlaggedSingleZip(const QString& Name)
{
    TGzFileInfo info;
    return GetZipFileInfo(Name + QStringLiteral(".zip"), info) == 0;
}

bool ZipHasEncryptedNames(const QString& ZipName, int& KeyMode)
{
    KeyMode = -1;
    const QString first = GetZipSegmentCount(ZipName) > 0 ? ZipSegmentName(ZipName, 0) : ZipName;
    if (!XlFileExists(first))
        return false;
    const auto stream = OpenShared(first);
    SkipZipSpanSignature(stream.get());
    TZipFileInfo header;
    if (!ReadZipLocalHeader(stream.get(), header))
        return false;
    KeyMode = header.KeyMode;
    return header.Flag & zfEncryptedName;
}

qint64 GetZipTotalSize(const QString& ZipName)
{
    if (!XlFileExists(ZipName))
        return 0;
    qint64 total = 0;
    const int count = GetZipSegmentCount(ZipName);
    for (int i = 0; i < count; ++i)
        total += XlGetFileSize(ZipSegmentName(ZipName, i));
    return total + XlGetFileSize(ZipName);
}

int GetZipSegmentCount(const QString& ZipName)
{
    if (!XlFileExists(ZipName))
        return 0;
    const auto stream = OpenShared(ZipName);
    TZipEndRecord end;
    if (!ReadZipEndRecord(stream.get(), end))
        return 0;
    if (!ZipEndShowsZip64(end))
        return end.ThisDisk;
    TZip64Locator locator;
    if (!ReadZip64Locator(stream.get(), end.Position, locator) || locator.TotalDisks < 1
        || locator.TotalDisks > MaxParts)
        return 0;
    return int(locator.TotalDisks - 1);
}

QString ZipSegmentName(const QString& ZipName, int Index)
{
    return ExtendedPath(
        NewExt(ZipName, QStringLiteral("z%1").arg(Index + 1, 2, 10, QLatin1Char('0'))));
}

int DeleteSplitZip(const QString& ZipName, int Count)
{
    if (!XlFileExists(ZipName))
        return 0;
    if (Count < 0)
        Count = GetZipSegmentCount(ZipName);
    // Linux deletes a file without its write bit; the read-only attribute still protects a part
    // here, as it would where the attribute is the file system's own.
    const auto remove = [](const QString& name) {
        const int attr = XlFileGetAttr(name, false);
        if (attr >= 0 && (attr & faReadOnly))
            return int(ERROR_ACCESS_DENIED);
        return XlRemoveFileIfExists(name, false);
    };
    for (int i = 0; i < Count; ++i)
        if (const int rc = remove(ZipSegmentName(ZipName, i)))
            return rc;
    return remove(ExtendedPath(ZipName));
}

int CopySplitZip(const QString& SourceZip, const QString& DestZip)
{
    if (!XlFileExists(SourceZip))
        return 2;
    constexpr int BufSize = 262144;
    try {
        const int count = GetZipSegmentCount(SourceZip);
        for (int i = 0; i < count; ++i)
            CopyFileBuffered(ZipSegmentName(SourceZip, i), ZipSegmentName(DestZip, i), -1, BufSize);
        CopyFileBuffered(ExtendedPath(SourceZip), ExtendedPath(DestZip), -1, BufSize);
    } catch (const ECopyError& e) {
        return e.ErrorCode();
    }
    return 0;
}

namespace {

// The renames of one archive's parts: with a timeout a failed rename is tried again, as long as
// all of them together have made at most 25 attempts.
class TPartRenames
{
public:
    explicit TPartRenames(int timeout)
        : FWait(timeout > 0 ? unsigned(timeout) * 1000 / 25 : 0)
    {
    }
    int Rename(const QString& from, const QString& to, bool replace = false)
    {
        int rc = 0;
        do {
            rc = replace ? XlReplaceFile(from, to) : XlRenameFile(from, to);
            if (FWait == 0)
                break;
            if (rc != 0)
                QThread::msleep(FWait);
            ++FAttempts;
        } while (rc != 0 && FAttempts <= 25);
        return rc;
    }

private:
    unsigned long FWait;
    int FAttempts = 0;
};

// A free name beside Part for keeping it while a new archive takes its place.
QString AsideName(const QString& part)
{
    QString name = part + QStringLiteral(".old");
    for (int i = 2; !XlPathMissing(name) && i < 1000; ++i)
        name = part + QStringLiteral(".old") + QString::number(i);
    return name;
}

bool IsReadOnlyFile(const QString& name)
{
    const int attr = XlFileGetAttr(name, false);
    return attr >= 0 && (attr & faReadOnly);
}

} // namespace

void (*ReplaceSplitZipHook)() = nullptr;

int RenameSplitZip(const QString& OldZip, const QString& NewZip, int Timeout)
{
    if (!XlFileExists(OldZip))
        return 2;
    TPartRenames renames(Timeout);
    const int count = GetZipSegmentCount(OldZip);
    for (int i = 0; i < count; ++i)
        if (const int rc = renames.Rename(ZipSegmentName(OldZip, i), ZipSegmentName(NewZip, i)))
            return rc;
    return renames.Rename(ExtendedPath(OldZip), ExtendedPath(NewZip));
}

int ReplaceSplitZip(const QString& NewZip, const QString& OldZip, int Timeout, bool* OldBlocked)
{
    bool blocked = false;
    if (!OldBlocked)
        OldBlocked = &blocked;
    *OldBlocked = false;
    if (!XlFileExists(NewZip))
        return 2;
    if (!XlFileExists(OldZip))
        return RenameSplitZip(NewZip, OldZip, Timeout);
    int newCount = 0;
    int oldCount = 0;
    const auto codeOf = [](const EExtFileStreamError& e) {
        return e.ErrorCode() != 0 ? e.ErrorCode() : int(ERROR_ACCESS_DENIED);
    };
    try {
        newCount = GetZipSegmentCount(NewZip);
    } catch (const EExtFileStreamError& e) {
        return codeOf(e);
    }
    try {
        oldCount = GetZipSegmentCount(OldZip);
    } catch (const EExtFileStreamError& e) {
        *OldBlocked = true;
        return codeOf(e);
    }
    // What deleting the old archive would refuse, replacing it refuses too.
    for (int i = 0; i < oldCount; ++i) {
        if (IsReadOnlyFile(ZipSegmentName(OldZip, i))) {
            *OldBlocked = true;
            return ERROR_ACCESS_DENIED;
        }
    }
    if (IsReadOnlyFile(OldZip)) {
        *OldBlocked = true;
        return ERROR_ACCESS_DENIED;
    }

    TPartRenames renames(Timeout);
    // Old parts moved aside (name, aside name) and new parts moved in, to put back on failure.
    QList<std::pair<QString, QString>> aside;
    int movedIn = 0;
    const auto putBack = [&] {
        for (int i = movedIn - 1; i >= 0; --i)
            (void)XlRenameFile(ZipSegmentName(OldZip, i), ZipSegmentName(NewZip, i));
        for (auto it = aside.crbegin(); it != aside.crend(); ++it)
            (void)XlRenameFile(it->second, it->first);
    };
    for (int i = 0; i < newCount; ++i) {
        const QString part = ZipSegmentName(OldZip, i);
        if (XlPathMissing(part))
            continue;
        // A folder of that name is nobody's part: it stays where it is.
        const QString keep = AsideName(part);
        if (const int rc = XlDirectoryExists(part, false) ? int(ERROR_ALREADY_EXISTS)
                                                          : renames.Rename(part, keep)) {
            putBack();
            *OldBlocked = true;
            return rc;
        }
        aside.append({part, keep});
    }
    for (; movedIn < newCount; ++movedIn) {
        if (const int rc
            = renames.Rename(ZipSegmentName(NewZip, movedIn), ZipSegmentName(OldZip, movedIn))) {
            putBack();
            return rc;
        }
    }
    if (ReplaceSplitZipHook)
        ReplaceSplitZipHook();
    if (const int rc = renames.Rename(ExtendedPath(NewZip), ExtendedPath(OldZip), true)) {
        putBack();
        return rc;
    }
    // The new archive is in place: what is left of the old one goes.
    for (const auto& [part, keep] : std::as_const(aside))
        (void)XlRemoveFileIfExists(keep, false);
    for (int i = newCount; i < oldCount; ++i)
        (void)XlRemoveFileIfExists(ZipSegmentName(OldZip, i), false);
    return 0;
}

qint64 ZipDiskFree(const QString& zipName)
{
    const QString dir = QFileInfo(zipName).absolutePath();
    if (dir.startsWith(QStringLiteral("//")))
        return -1;
    struct statvfs st;
    if (::statvfs(QFile::encodeName(dir).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

// ---- Extraction targets ----

bool ZipEntryTarget(const QString& folder, const QString& entryName, QString& target)
{
    target.clear();
    if (folder.isEmpty() || entryName.contains(QChar(0)))
        return false;
    QStringList steps;
    for (const QString& step : QString(entryName).replace(u'\\', u'/').split(u'/')) {
        if (step == QStringLiteral(".."))
            return false;
        if (!step.isEmpty() && step != QStringLiteral("."))
            steps += step;
    }
    if (steps.isEmpty())
        return false;
    const QString base = QDir::cleanPath(folder);
    const QString prefix = base.endsWith(PathDelim) ? base : base + PathDelim;
    target = prefix + steps.join(PathDelim);
    return true;
}

} // namespace qv
