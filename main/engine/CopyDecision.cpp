#include "engine/CopyDecision.h"

#include "base/WinDevUtils.h"
#include "files/FileAttributes.h"
#include "files/GzFormat.h"
#include "files/LongPaths.h"
#include "files/ZipBase.h"
#include "task/CompareSettings.h"
#include "task/TaskData.h"

using namespace Qt::StringLiterals;

namespace qv {

QString MethodFileName(const QString& dName, bool asZip, bool compressed, bool encrypted)
{
    if (asZip)
        return dName + u".zip"_s;
    if (compressed && encrypted)
        return dName + u".gze"_s;
    if (compressed)
        return dName + u".gz"_s;
    if (encrypted)
        return dName + u".enc"_s;
    return dName;
}

TCopyOptions CopyOptions(const TTaskData& task, bool compressed)
{
    TCopyOptions options;
    auto add = [&options](TCopyOption o) { options.Bits |= quint16(1u << o); };
    if (compressed)
        add(coCompress);
    if (task.CompressAsZip)
        add(coZipCompress);
    if (task.Verify)
        add(coVerify);
    if (task.NoWriteCache)
        add(coNoCache);
    return options;
}

QString CopyModeLetters(const TTaskData& task, bool compressed, bool encrypted)
{
    QString s = compressed ? u"C"_s : u"N"_s;
    if (encrypted)
        s += u'E';
    if (task.Verify)
        s += u'V';
    if (task.CopySummary)
        s += u'S';
    if (task.CopyAltStreams)
        s += u'A';
    if (task.CopyPermissions)
        s += u'P';
    if (task.CreationTime)
        s += u'T';
    if (task.CopyNoAttributes)
        s += u'X';
    return s;
}

qint64 RecordedSourceSize(const QString& eName, qint64 destSize, bool compressed, bool asZip,
                          bool encrypted)
{
    // A destination that cannot be read records no size: the comparison then keeps it.
    try {
        TGzFileInfo info;
        if (asZip)
            return GetZipFileInfo(eName, info) == 0 ? info.USize : 0;
        if (compressed)
            return GetGzFileInfo(eName, info) ? info.USize : 0;
        if (encrypted)
            return GetEncFileInfo(eName, info) ? info.USize : 0;
    } catch (const EExtFileStreamError&) {
        return 0;
    }
    return destSize;
}

bool ZipEncryptionChanged(const QString& eName, bool changedEnc, bool encrypts)
{
    if (!changedEnc)
        return false;
    try {
        TGzFileInfo info;
        return GetZipFileInfo(eName, info) == 0 && info.Encrypted != encrypts;
    } catch (const EExtFileStreamError&) {
        return false;
    }
}

qint64 TimeDifference(FILETIME sourceTime, FILETIME destTime)
{
    return FileTimeToUnixSeconds(sourceTime) - FileTimeToUnixSeconds(destTime);
}

namespace {

// Whether the time difference d (source minus destination) asks for a copy.
bool TimeAsksForCopy(int mode, qint64 d, qint64 delta, bool ignoreHour)
{
    if (mode == cmNewer) {
        bool copy = d > delta;
        if (copy && ignoreHour)
            copy = qAbs(d - 3600) > delta;
        return copy;
    }
    const qint64 ad = qAbs(d);
    bool copy = ad > delta;
    if (copy && ignoreHour)
        copy = qAbs(ad - 3600) > delta;
    return copy;
}

constexpr quint32 ComparedAttributes = faReadOnly | faHidden | faSysFile;

} // namespace

TCompareDecision CompareWithDestination(const TTaskData& task, int dstIgnore,
                                        const TFileInfo& source, bool dExist, const TFileInfo& dest,
                                        const TDestinationReaders& readers)
{
    TCompareDecision r;
    if (task.UseArch) {
        r.Outcome = dcArchiveBit;
        r.Copy = (source.Attr & faArchive) != 0;
        if (!dExist && !task.OnlyArch && !task.ClearDest)
            r.Copy = true;
        return r;
    }
    if (!dExist) {
        r.Copy = true;
        r.Outcome = dcNotPresent;
        return r;
    }
    if (!task.CopyNoAttributes
        && (source.Attr & ComparedAttributes) != (dest.Attr & ComparedAttributes))
        r.Result = coAttributesOnly;
    if (task.CompareMode == cmSize) {
        r.Outcome = dcSizeCompared;
    } else {
        const qint64 d = TimeDifference(source.FileTime, dest.FileTime);
        r.Copy = TimeAsksForCopy(task.CompareMode, d, task.DeltaTime,
                                 (dstIgnore & DstIgnoreHour) != 0);
        if (r.Copy)
            r.Outcome = dcTimeDiffers;
        else if (task.CompareMode == cmTimeSize)
            r.Outcome = dcSizeCompared;
    }
    if (r.Outcome == dcSizeCompared) {
        const qint64 recorded
            = source.Size > 0 && readers.RecordedSize ? readers.RecordedSize() : 0;
        r.Copy = source.Size > 0 && recorded > 0 && recorded != source.Size;
    }
    if (task.CompressAsZip && !r.Copy && readers.EncryptionChanged)
        r.Copy = readers.EncryptionChanged();
    return r;
}

bool HasFatSizeLimit(const QString& fsName)
{
    static const QString fatNames[]
        = {u"FAT"_s, u"FAT12"_s, u"FAT16"_s, u"FAT32"_s, u"vfat"_s, u"msdos"_s, u"umsdos"_s};
    const QString name = fsName.trimmed();
    for (const QString& n : fatNames) {
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool TooLargeForDestination(qint64 size, bool compressed, const QString& fsName)
{
    return !compressed && size >= FatFileSizeLimit && HasFatSizeLimit(fsName);
}

QString TDestinationVolume::FileSystemName(const QString& path)
{
    return GetVolumeFileSystem(path);
}

qint64 TDestinationVolume::FreeSpace(const QString& path)
{
    return PathDiskFree(path);
}

TDestinationVolume& SystemDestinationVolume()
{
    static TDestinationVolume volume;
    return volume;
}

bool FitsFreeSpace(qint64 size, bool compressed, const QString& dName, TDestinationVolume& volume)
{
    if (compressed || size < FatFileSizeLimit)
        return true;
    return volume.FreeSpace(dName) > size;
}

QString CopyTemporaryName(const QString& eName)
{
    const QString tName = eName + u".tmp"_s;
    if (XlFileExists(tName, false))
        return eName + u".~tmp"_s;
    return tName;
}

void RemoveOtherVariants(const QString& dName, const QString& eName, TDestFileSystem& fs)
{
    for (const QString& v :
         {dName, dName + u".zip"_s, dName + u".gz"_s, dName + u".gze"_s, dName + u".enc"_s}) {
        if (v != eName && fs.Exists(v))
            (void)fs.RemoveFile(v, true);
    }
}

} // namespace qv
