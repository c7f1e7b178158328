/*
 * Decides, one source file at a time, whether it is copied into a destination folder, and starts
 * the copy or logs why there is none. DecideFile builds the destination name, looks up the file
 * there and hands both sides to CompareWithDestination, which opens the old file only if times and
 * attributes leave the question open. A file to be copied first waits for the pending copy; then
 * its temporary name is picked, old forms are removed, the directory is entered and the worker is
 * launched. TDecisionRun carries what is known of the current directory from file to file, so
 * FreshDir, FreshNames and CurDir must change together.
 */
#include "engine/CopyDecision.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "base/WinDevUtils.h"
#include "engine/CopyResult.h"
#include "engine/FileSelection.h"
#include "files/ExtFileTools.h"
#include "files/FileAttributes.h"
#include "files/FileErrors.h"
#include "files/GzFormat.h"
#include "files/LongPaths.h"
#include "files/ZipBase.h"
#include "platform/Gettext.h"
#include "platform/RegularFile.h"
#include "platform/WinError.h"
#include "task/CompareSettings.h"
#include "task/TaskData.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

// The order of the tests matters: zip wins over both other flags, so a compressed and encrypted
// zip of "a.txt" is "a.txt.zip", and ".gze" must be tested before ".gz" and ".enc".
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

// Each form starts with dName, so cutting off its length gives the suffix back. Called with an
// empty name, the list holds the bare suffixes, the first one empty.
QStringList MethodFileNames(const QString& dName)
{
    return {dName, dName + u".zip"_s, dName + u".gz"_s, dName + u".gze"_s, dName + u".enc"_s};
}

TCopyProps CopyPropsOf(const TSelectedFile& file, const QString& dName, const QString& eName,
                       const QString& tName, const QString& dDir, bool dExist, FILETIME lwTime)
{
    TCopyProps props;
    props.Valid = true;
    props.CRatio = -1;
    props.SName = file.SName;
    props.RName = file.RName;
    props.DName = dName;
    props.EName = eName;
    props.TName = tName;
    props.DDir = dDir;
    props.SInfo = file.SInfo;
    props.Timestamps = file.Timestamps;
    props.DExist = dExist;
    props.LwTime = lwTime;
    return props;
}

TCopyOptions CopyOptions(const TTaskData& task, bool compressed)
{
    TCopyOptions options;
    // Each option is a bit position, not a mask, and the result is cut to 16 bits: an option
    // numbered 16 or higher would be lost here.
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
    // The first letter is there for each copy; the others follow in fixed order. A compressed,
    // encrypted copy with verification gives "CEV".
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

// Tests the flags in the same precedence as MethodFileName, so that the reader fits the extension
// of eName.
qint64 RecordedSourceSize(const QString& eName, qint64 destSize, bool compressed, bool asZip,
                          bool encrypted)
{
    // A destination that cannot be read records no size: the comparison then keeps it.
    try {
        TGzFileInfo info;
        // The zip reader reports success as 0, the gzip and encryption readers as true; mixing
        // them up would turn good files into unreadable ones.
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

// A zip that cannot be read counts as unchanged, so an unreadable file is not written again for
// this reason alone. With changedEnc off, the file is not opened.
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
    // Positive when the source is newer; the cmNewer test relies on this sign.
    return FileTimeToUnixSeconds(sourceTime) - FileTimeToUnixSeconds(destTime);
}

namespace {

// Whether the time difference d (source minus destination) asks for a copy.
bool TimeAsksForCopy(int mode, qint64 d, qint64 delta, bool ignoreHour)
{
    // An older source never asks for a copy in this mode, however large the difference.
    if (mode == cmNewer) {
        bool copy = d > delta;
        // Only a difference close to exactly one hour is excused. With delta 2, d = 3601 gives 1
        // and no copy, while d = 7200 gives 3600 and still a copy.
        if (copy && ignoreHour)
            copy = qAbs(d - 3600) > delta;
        return copy;
    }
    // The other modes look at the distance in either direction: with delta 2 and the hour ignored,
    // d = -3599 becomes 3599, is 1 away from the hour and asks for no copy.
    const qint64 ad = qAbs(d);
    bool copy = ad > delta;
    if (copy && ignoreHour)
        copy = qAbs(ad - 3600) > delta;
    return copy;
}

// The archive attribute is left out, so a difference in it alone never leads to coAttributesOnly.
constexpr quint32 ComparedAttributes = faReadOnly | faHidden | faSysFile;

} // namespace

// Touches no file itself: whatever must be read from the destination comes through the readers,
// and both may be unset, in which case that test is passed over.
TCompareDecision CompareWithDestination(const TTaskData& task, int dstIgnore,
                                        const TFileInfo& source, bool dExist, const TFileInfo& dest,
                                        const TDestinationReaders& readers)
{
    TCompareDecision r;
    // Archive mode looks at neither times nor sizes nor attributes, and keeps dcArchiveBit as
    // outcome even for a file missing at the destination.
    if (task.UseArch) {
        r.Outcome = dcArchiveBit;
        r.Copy = (source.Attr & faArchive) != 0;
        // A missing file is copied even with its bit clear, unless the task wants only files with
        // the bit or clears the destination.
        if (!dExist && !task.OnlyArch && !task.ClearDest)
            r.Copy = true;
        return r;
    }
    if (!dExist) {
        r.Copy = true;
        r.Outcome = dcNotPresent;
        return r;
    }
    // Noted before the times are compared, and it counts only if no copy follows: a started copy
    // replaces it with coCopied.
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
    // Reached by cmSize directly, and by cmTimeSize only when the times asked for no copy.
    if (r.Outcome == dcSizeCompared) {
        const qint64 recorded
            = source.Size > 0 && readers.RecordedSize ? readers.RecordedSize() : 0;
        // Both sizes must be known and above 0. A source of 500 bytes against a recorded 480 is
        // copied; against 0, the mark of an unreadable destination, it is not.
        r.Copy = source.Size > 0 && recorded > 0 && recorded != source.Size;
    }
    // Asked last, because it opens the zip, and only when nothing else has led to a copy yet.
    if (task.CompressAsZip && !r.Copy && readers.EncryptionChanged)
        r.Copy = readers.EncryptionChanged();
    return r;
}

// The whole name is compared, not a part of it: "vFAT" matches, "exfat" does not, though it
// contains "fat".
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
    // The limit itself is refused: 4294967295 bytes pass, 4294967296 do not.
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

// Smaller files return before the volume is asked, so an ordinary file costs no query of the free
// space.
bool FitsFreeSpace(qint64 size, bool compressed, const QString& dName, TDestinationVolume& volume,
                   qint64 needed)
{
    if (compressed || size < FatFileSizeLimit)
        return true;
    // Free space must exceed the need, not just equal it. For a 5 GiB file with 1 GiB of data, 2
    // GiB free are enough; with needed at -1 more than 5 GiB are asked for.
    return volume.FreeSpace(dName) > (needed >= 0 ? std::min(needed, size) : size);
}

// Only the first name is tested. The second may be taken by a leftover, which DecideFile removes
// before the copy starts.
QString CopyTemporaryName(const QString& eName)
{
    const QString tName = eName + u".tmp"_s;
    if (XlFileExists(tName, false))
        return eName + u".~tmp"_s;
    return tName;
}

// When the first look finds something, the other overload looks again and may still return ".tmp",
// for instance if the file has gone meanwhile. The flag then stays false, so the caller must check
// the name once more.
QString CopyTemporaryName(const QString& eName, TDestFileSystem& fs, bool& free)
{
    free = !fs.Exists(eName + u".tmp"_s);
    return free ? eName + u".tmp"_s : CopyTemporaryName(eName);
}

bool StoredFormOfOtherSource(const QString& sName, const QString& suffix)
{
    if (!suffix.isEmpty())
        return XlFileExists(sName + suffix, false);
    // The bare suffixes are tried in turn, skipping the empty one; the length test makes sure that
    // something is left of the name to look up.
    for (const QString& ext : MethodFileNames(QString())) {
        if (!ext.isEmpty() && sName.size() > ext.size() && sName.endsWith(ext)
            && XlFileExists(sName.chopped(ext.size()), false))
            return true;
    }
    return false;
}

// Only the last extension is taken off and put back, so the method's extension stays at the end; a
// name without one gets no trailing dot.
QString DuplicateCopyName(const QString& eName)
{
    const QString ext = GetExt(eName);
    return InsertSuffix(DelExt(eName), u"-dup"_s) + (ext.isEmpty() ? QString() : u"."_s + ext);
}

void RemoveOtherVariants(const QString& dName, const QString& eName, const QString& sName,
                         TDestFileSystem& fs, const std::function<bool(const QString&)>& knownFree)
{
    // The source is looked at only for a form that is there, so that an ordinary run pays
    // nothing for it.
    for (const QString& v : MethodFileNames(dName)) {
        // The cheap tests come first: the form now being written is kept, names known to be free
        // need no lookup, and only a form that exists has the source folder searched.
        if (v != eName && !(knownFree && knownFree(v)) && fs.Exists(v)
            && !StoredFormOfOtherSource(sName, v.mid(dName.size())))
            (void)fs.RemoveFile(v, true);
    }
}

// ---- TCopyDecision

namespace {

const QString Blanks6 = u"      "_s;
const QString Blanks9 = u"         "_s;
const QString ErrorGroup = u"B"_s;

} // namespace

// Builds its texts without asking whether a log takes them, so DecideFile calls it only at log
// level 3.
void WriteCopyStartLines(TRunLog& log, const TTaskData& task, const QString& below,
                         const TFileInfo& source, const QString& tName, bool compressed,
                         bool encrypted, const QString& detailIndent, const QString& dest)
{
    log.WriteToLog(3,
                   Blanks6
                       + SafeFormat(CopyActionText(false, compressed, encrypted),
                                    {below, SizeToStr(source.Size, false), tName})
                       + u" ["_s + CopyModeLetters(task, compressed, encrypted) + u']');
    log.WriteToLog(3,
                   detailIndent + u' ' + FileAttrToStr(source.Attr) + u' '
                       + TimeStampToStr(source.DateTime) + u" -> "_s + dest);
}

void WriteUpToDateLines(TRunLog& log, const QString& below, const TFileInfo& source,
                        const QString& archived, const QString& detailIndent, TDateTime destTime)
{
    const int logMode = log.CurrentLogMode();
    // The two low bits hold the level. Level 2 with the warnings bit gives a line at 2, marked
    // with an asterisk; level 3 stays at 3 with or without the bit.
    const int mode = (logMode & 3) == 2 && (logMode & LogWarningFlag) ? 2 : 3;
    if (log.Takes(mode)) {
        const QString text = SafeFormat(_("File at destination is up to date: \"%s\""), {below})
            + u" ("_s + SizeToStr(source.Size, false) + u')' + archived;
        log.WriteToLog(mode, (mode == 2 ? u"      * "_s : Blanks6) + text);
    }
    if (log.Takes(3))
        log.WriteToLog(3,
                       detailIndent + u' ' + FileAttrToStr(source.Attr) + u' '
                           + TimeStampToStr(source.DateTime) + u" <-> "_s
                           + TimeStampToStr(destTime));
}

// Keeps references only: everything passed in must outlive this object.
TCopyDecision::TCopyDecision(const TTaskData& task, TRunLog& log, TRunProgressView& progress,
                             TDestFileOps& ops, TDestFileSystem& fs, TDestinationVolume& volume,
                             TCopyLauncher& launcher)
    : FTask(task)
    , FLog(log)
    , FProgress(progress)
    , FOps(ops)
    , FFs(fs)
    , FVolume(volume)
    , FLauncher(launcher)
{
}

// The descriptor returned stays owned by this object, so callers must not close it, and it is good
// only until the next Open for another folder or Release.
int TLookFolder::Open(const QString& dir, int medium, TDestFileSystem& fs, int* error)
{
    if (error)
        *error = 0;
    if (FFd && FDir == dir && FMedium == medium)
        return *FFd;
    // Let go before the new folder is opened, so a failure leaves nothing cached and the next call
    // tries again, as it must for a directory that is made only later.
    Release();
    // A handle to the folder alone: no right to read it is needed, and nothing is read through it.
    int fd = -1;
    if (const int rc = fs.OpenFolder(dir, fd)) {
        if (error)
            *error = rc;
        return -1;
    }
    // The descriptor is closed when the last copy of this object lets go of it, not at the first.
    FFd = std::shared_ptr<const int>(new int(fd), [](const int* held) {
        ::close(*held);
        delete held;
    });
    FDir = dir;
    FMedium = medium;
    return fd;
}

// Gives up only this object's share; a copy made earlier would still keep the folder open.
void TLookFolder::Release()
{
    FFd.reset();
    FDir.clear();
}

// Holds only while the run is in the directory it made, on the same medium. Names are compared
// exactly, so each name a copy may create must be entered in FreshNames in the same spelling.
bool TCopyDecision::KnownFree(const QString& path, const QString& destDir,
                              const TDecisionRun& run) const
{
    return !run.FreshDir.isEmpty() && run.FreshDir == destDir
        && run.FreshMedium == FLauncher.MediumChanges() && !run.FreshNames.contains(path);
}

QString TCopyDecision::BelowRoot(const QString& sName, const TScanDirContext& dir) const
{
    return MakeRelativePath(dir.Root, sName);
}

bool TCopyDecision::EnterDestDir(const QString& destDir, const QString& sourceDir,
                                 TDecisionRun& run)
{
    // Files of the same directory end here, without any access to the disk.
    if (destDir.compare(run.CurDir, Qt::CaseInsensitive) == 0)
        return true;
    // The levels about to be made, from DestDir upwards, above what it shares with the
    // directory entered last.
    const QString common = GetCommonPath(destDir, run.CurDir);
    // Filled before CreateDestDir runs, since afterwards no level would be missing. Coming from
    // "/d/a" to "/d/b/c" with "/d/b" missing, it holds "/d/b/c", then "/d/b".
    QStringList newLevels;
    for (QString d = destDir;
         AddTrailingDelimiter(d).length() > common.length() && !FFs.DirectoryExists(d);) {
        newLevels << d;
        // At the root the parent is the path itself; without this test the loop would not end.
        const QString parent = GetParentDir(d);
        if (parent == d)
            break;
        d = parent;
    }
    // On failure CurDir and the fresh state stay as they were, so the directory does not count as
    // entered.
    if (!FOps.CreateDestDir(destDir, true))
        return false;
    // Made just now: whatever is in it from here on, the run put there.
    if (!newLevels.isEmpty() && newLevels.first() == destDir) {
        run.FreshDir = destDir;
        run.FreshNames.clear();
        run.FreshMedium = FLauncher.MediumChanges();
    } else if (run.FreshDir != destDir) {
        run.FreshDir.clear();
    }
    // New levels get the times of their source directories, so a mirrored tree looks as old
    // as its source.
    QString source = sourceDir;
    for (const QString& level : std::as_const(newLevels)) {
        // Others may do no more in the copy of a folder than in the folder.
        if (const int rc = SetNewFolderMode(source, level); rc != 0)
            FLog.WriteErrorToLog(2 + LogWarningFlag, ErrorGroup,
                                 FileErrorText(FileResult(fsWarning, fePermissions), level), rc);
        const TFileTimestamps ts = XlGetDirTimestamps(source, true);
        // Failures from here on are logged as warnings only; the directory exists and can take
        // files.
        if (ts.Valid) {
            const int rc = XlSetDirTimestamps(level, ts, false, FTask.CreationTime);
            if (rc != 0)
                FLog.WriteErrorToLog(2 + LogWarningFlag, ErrorGroup,
                                     FileErrorText(FileResult(fsWarning, feTimeStamp), level), rc);
            else
                FLog.WriteToLog(3,
                                Blanks6
                                    + SafeFormat(_("Set timestamp: \"%s\" => %s"),
                                                 {level, FileTimeToStr(ts.LastWriteTime)}));
        }
        // The source climbs in step with the levels, which run from the deepest upwards: "/s/b/c"
        // stamps "/d/b/c", then "/s/b" stamps "/d/b".
        source = GetParentDir(source);
    }
    run.CurDir = destDir;
    return true;
}

// The early returns for a link, a stop or a directory that cannot be made leave the file out of
// FileCount and ByteCount.
TFileDecision TCopyDecision::DecideFile(const TSelectedFile& file, const QString& destDir,
                                        TDecisionRun& run, TScanDirContext& dir)
{
    TFileDecision r;
    const qint64 size = file.SInfo.Size;
    // A file type listed in AktNoComp is stored uncompressed even in a compressing task, which
    // also changes its destination name.
    const bool compressed = FTask.Compress && !FTask.AktNoComp.contains(FileTypeKey(file.SName));
    const bool encrypted = run.Encryption != nullptr;
    const QString dName = AddPath(destDir, file.DestName);
    const QString eName = MethodFileName(dName, FTask.CompressAsZip, compressed, encrypted);
    TFileInfo dInfo;
    bool dExist = false;
    if (KnownFree(eName, destDir, run)) {
        SetMissingFileInfo(dInfo);
    } else {
        // Through the open destination directory where the name lies directly in it.
        int folderError = 0;
        // A DestName with a folder part of its own does not lie directly in destDir, so the open
        // folder is not used for it. A folder that does not exist yet also gives -1, and the
        // decision goes on.
        const int folder = SameDirName(GetParentDir(eName), destDir)
            ? run.LookFolder.Open(destDir, FLauncher.MediumChanges(), FFs, &folderError)
            : -1;
        if (folderError == ERROR_STOPPED_ON_SYMLINK) {
            // The directory is the run's own: a link in its place (or above it) leads elsewhere,
            // and nothing of this directory goes there.
            if (FOps.ReportLink(WithoutTrailingDelimiter(destDir), ErrorGroup))
                ++dir.Counters.ErrorCount;
            r.SkipDirectory = true;
            return r;
        }
        dExist = XlGetFileInfoAt(folder, eName, dInfo);
        // The old file's versions and attributes are handled by name: no shortcut from here.
        if (dExist)
            run.FreshDir.clear();
    }

    // The destination is read only when the comparison needs it, and then once.
    qint64 recorded = -1;
    auto recordedSize = [&] {
        // -1 means not read yet; 0 is a valid answer for an unreadable file and must not cause a
        // second read.
        if (recorded < 0)
            recorded
                = RecordedSourceSize(eName, dInfo.Size, compressed, FTask.CompressAsZip, encrypted);
        return recorded;
    };
    // The readers refer to local variables, so they may be used only during this call.
    const TDestinationReaders readers {
        recordedSize, [&] { return ZipEncryptionChanged(eName, run.ChangedEnc, encrypted); }};
    const TCompareDecision c
        = CompareWithDestination(FTask, run.DstIgnore, file.SInfo, dExist, dInfo, readers);
    r.Result = c.Result;
    bool copy = c.Copy;
    // Checked only when a copy is wanted: a large file that is up to date is no error.
    if (copy && TooLargeForDestination(size, compressed, run.FileSystemName)) {
        copy = false;
        r.Result = coTooLarge;
    }

    if (!copy) {
        NotCopied(r, file, c, destDir, eName, dExist, dInfo, dir);
    } else {
        // One copy is pending at a time. Finishing it only here lets unchanged files be compared
        // while the worker is still writing.
        if (FLauncher.CopyPending()) {
            // Its evaluation may ask for another medium: nothing of the run holds the full one.
            run.LookFolder.Release();
            if (FLauncher.FinishPendingCopy() == eoStop) {
                r.StopWalk = true;
                return r;
            }
        }
        // Asked after the wait above, during which a stop may have come; from here on the
        // destination is changed.
        if (FProgress.Stopped())
            return r;
        // Always looked up: a failed copy removes its temporary file, which must not be one
        // that came behind the run's back.
        bool tmpFree = false;
        QString tName = CopyTemporaryName(eName, FFs, tmpFree);
        // A temporary copy that an interrupted run left under the first name is the program's
        // own, unless this source folder holds a file of that name, whose copy it may be, a
        // worker of another run still writes it, or the folder is one this run made (what is
        // there came behind its back): it goes, so that nothing of the interrupted run outlives
        // this one.
        if (!tmpFree && run.FreshDir != destDir && !FileLockHeld(eName + u".tmp"_s)
            && !XlFileExists(
                AddPath(GetParentDir(file.SName), QFileInfo(eName).fileName() + u".tmp"_s), false)
            && FFs.RemoveFile(eName + u".tmp"_s, true) == 0) {
            // The second name is the program's own as well.
            if (FFs.Exists(tName))
                (void)FFs.RemoveFile(tName, true);
            // The first name has just been freed, so the later removal of a leftover can be
            // skipped.
            tName = eName + u".tmp"_s;
            tmpFree = true;
        }
        const QString below = BelowRoot(file.SName, dir);
        if ((FLog.CurrentLogMode() & 3) == 3) {
            QString dest;
            switch (c.Outcome) {
            case dcNotPresent:
                dest = _("not present");
                break;
            case dcArchiveBit:
                dest = _("Archive bit is set");
                break;
            case dcSizeCompared:
                dest = u'(' + SizeToStr(recordedSize(), false) + u')';
                break;
            default:
                dest = TimeStampToStr(dInfo.DateTime);
            }
            WriteCopyStartLines(FLog, FTask, below, file.SInfo, tName, compressed, encrypted,
                                Blanks9, dest);
        }
        FProgress.UpdatePrompt(ssFile, QString(), file.SName, size);
        // Done only for a file to be copied; an unchanged one keeps its other forms.
        RemoveOtherVariants(dName, eName, file.SName, FFs,
                            [&](const QString& v) { return KnownFree(v, destDir, run); });
        // The directory is made only once a file asks for a copy, so a folder with unchanged files
        // alone creates nothing here. The times come from SName's folder, not from RName, which
        // may lie in a snapshot.
        if (!EnterDestDir(destDir, GetParentDir(file.SName), run)) {
            ++dir.Counters.ErrorCount;
            r.SkipDirectory = true;
            return r;
        }
        // A leftover of an earlier copy cut short. Where the look above found nothing, the
        // worker's exclusive create still refuses a file that came since.
        if (!tmpFree && FFs.Exists(tName))
            (void)FFs.RemoveFile(tName, true);
        // Only a plain copy keeps the holes of a file; the other forms write every byte.
        const bool plain = !compressed && !encrypted && !FTask.CompressAsZip;
        // Comes after the pending copy has finished and leftovers are gone, so the free space
        // already reflects both. The data size is fetched only for large plain files, the only
        // ones it can make a difference for.
        if (!FitsFreeSpace(size, compressed, dName, FVolume,
                           plain && size >= FatFileSizeLimit ? GetFileDataSize(file.RName) : -1)) {
            FLog.WriteErrorToLog(
                ErrorGroup,
                SafeFormat(_("Not enough free space on \"%s\" to copy file \"%s\""),
                           {ExtractFileDrive(dName), eName})
                    + u" ("_s + SizeToStr(size, false) + u')');
            ++dir.Counters.ErrorCount;
            r.NoSpace = true;
        } else {
            const TCopyProps props = CopyPropsOf(file, dName, eName, tName, destDir, dExist,
                                                 dExist ? dInfo.FileTime : 0);
            // Every name the copy may leave, also after a repeat or beside a file that came
            // meanwhile.
            if (run.FreshDir == destDir)
                run.FreshNames.unite(QSet<QString> {eName, eName + u".tmp"_s, eName + u".~tmp"_s,
                                                    DuplicateCopyName(eName)});
            FLauncher.StartCopy(props, CopyOptions(FTask, compressed), dir);
            // Means started, not succeeded: the outcome is judged when FinishPendingCopy runs, for
            // this method at the next file to be copied.
            r.Result = coCopied;
        }
    }
    // Counts files that were copied, unchanged, too large or without space alike.
    ++dir.Counters.FileCount;
    dir.Counters.ByteCount += size;
    return r;
}

// The first two cases return early, so a file with changed attributes or one that is too large has
// neither its old versions deleted nor its archive bit reset.
void TCopyDecision::NotCopied(TFileDecision& r, const TSelectedFile& file,
                              const TCompareDecision& c, const QString& destDir,
                              const QString& eName, bool dExist, const TFileInfo& dInfo,
                              TScanDirContext& dir)
{
    const QString below = BelowRoot(file.SName, dir);
    const qint64 size = file.SInfo.Size;
    if (r.Result == coAttributesOnly) {
        FLog.WriteToLog(3,
                        Blanks9 + u' ' + FileAttrToStr(file.SInfo.Attr) + u' '
                            + TimeStampToStr(file.SInfo.DateTime) + u" -> "_s
                            + FileAttrToStr(dInfo.Attr) + u' ' + TimeStampToStr(dInfo.DateTime));
        (void)FOps.SetAttrLogged(eName, file.SInfo.Attr, false, ErrorGroup);
        return;
    }
    if (r.Result == coTooLarge) {
        FLog.WriteErrorToLog(
            ErrorGroup,
            SafeFormat(_("File size exceeds maximum of 4GB for FAT32 destinations: \"%s\""),
                       {below})
                + u" ("_s + SizeToStr(size, false) + u')');
        // The size is counted here as failed and again in ByteCount when DecideFile goes on.
        dir.Counters.FailedBytes += size;
        ++dir.Counters.ErrorCount;
        return;
    }
    // An age limit below one week turns the deletion off, as does the directory mode sdRootDate.
    if (dExist && FTask.BakFiles && FTask.BakSec.AgeInWeeks >= 1
        && FTask.BakSec.DirMode != sdRootDate)
        FLauncher.DeleteAgedVersions(destDir, file.DestName, eName, dir);
    QString archived;
    // The destination already holds this file, so the bit at the source can be cleared without a
    // copy. In archive mode there is nothing to clear, as a file that gets here has the bit off.
    if (c.Outcome != dcArchiveBit && FTask.ArchBit && (file.SInfo.Attr & faArchive)) {
        const int rc = XlChangeFileAttr(file.SName, faArchive, true, false);
        if (rc == 0) {
            archived = u" (A)"_s;
        } else {
            FLog.WriteErrorToLog(2 + LogWarningFlag, ErrorGroup,
                                 FileErrorText(FileResult(fsWarning, feAttributes), file.SName)
                                     + u' ' + FileAttrToStr(file.SInfo.Attr),
                                 rc);
            ++dir.Counters.ErrorCount;
        }
    }
    // Nothing was compared in archive mode, so the line must not call the destination up to date.
    if (c.Outcome == dcArchiveBit) {
        FLog.WriteToLog(
            3, Blanks6 + SafeFormat(_("Skipped - archive bit not set at source: \"%s\""), {below}));
        return;
    }
    // The destination file exists here: outside archive mode a missing one asks for a copy, and if
    // too large it has returned above. So dInfo holds a real time.
    WriteUpToDateLines(FLog, below, file.SInfo, archived, Blanks9, dInfo.DateTime);
}

} // namespace qv
