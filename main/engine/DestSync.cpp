/*
 * Takes out of a backup destination what its source no longer has or the task no longer selects:
 * such an entry is renamed to a security copy, moved to the trash or deleted. SyncDestinationDir
 * opens the starting folder and hands it to SyncDir, which walks the subfolders first, then judges
 * the files through SyncFileGoes, and last may remove the folder itself. Changes go through the
 * descriptors of TSyncFolder, while paths built as text serve the log and the lookups in the
 * source. FWatch is asked before files or folders go, because a vanished source would make its
 * whole backup look obsolete; once it reports a loss, Halted ends the walk. CountSyncFiles fills
 * the SyncCount that the progress is measured against, so it belongs before the walk.
 */
#include "engine/DestSync.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/Masks.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "base/WinDevUtils.h"
#include "base/WinShell.h"
#include "engine/LinkHandling.h"
#include "files/ExtFileTools.h"
#include "files/FileUtils.h"
#include "files/GzFormat.h"
#include "files/LongPaths.h"
#include "files/OwnTree.h"
#include "files/ZipBase.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"
#include "platform/WinError.h"
#include "task/SecCopies.h"
#include "task/TaskData.h"

#include <QFile>

#include <cmath>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Arrow is as wide as Blanks8. It replaces Blanks6 in the line of a result when the verbose log
// has already written the line of the entry above it.
const QString Blanks6 = u"      "_s;
const QString Blanks8 = u"        "_s;
const QString Arrow = u"     -> "_s;
const QString SyncGroup = u"S"_s;
// The folder that file-system checkers keep at the root of a volume.
const QString LostAndFound = u"lost+found"_s;

// Both walks split a listing with this test: what passes is a candidate for recursion, the rest is
// counted and judged as files.
bool IsSubDirEntry(const TWin32FindData& e)
{
    // A link to a directory is no subdirectory of the destination: it goes as a file.
    return (e.FileAttributes & faDirectory) && !(e.FileAttributes & faReparsePoint);
}

// The sign is dropped first, because some destination operations return an error negated: 5 and −5
// give the same text.
QString SystemErrorDetail(int code)
{
    return SafeFormat(_("System error: %s"), {SystemErrorText(quint32(std::abs(code)))});
}

// The device and inode of the directory Dir (links followed).
bool DirIdentity(const QString& dir, quint64& dev, quint64& ino)
{
    struct stat st;
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Dev and Ino are written on success only, so after a false they hold whatever the caller put
    // there.
    dev = quint64(st.st_dev);
    ino = quint64(st.st_ino);
    return true;
}

// The backup removes a file system's trash only where the shell offers one for a whole tree:
// the Windows file systems that have one and the native file systems of this system.
bool TreeTrashAvailable(TFileSystem fs)
{
    // On any other type RemoveDestSubDir deletes the tree for good even when the task uses the
    // recycle bin. Single files do not pass this test: DeleteDestFile sends them to the trash
    // whatever the type.
    return fs == fsNtfs || fs == fsReFS || fs == fsExt4 || fs == fsBTRFS;
}

// Path relative to Base when it lies below it, else Path relative to Other.
QString RelativeTo(const QString& base, const QString& other, const QString& path)
{
    // With Base /b, Other /b/docs and Path /b/docs/x/a.txt the result is docs/x/a.txt; with an
    // empty Base it is x/a.txt.
    return MakeRelativePath(!base.isEmpty() && IsSubPath(base, path) ? base : other, path);
}

} // namespace

// A folder of the destination, held open from its listing to the last change in it. The
// file-system calls reach its entries by a name through the descriptor, so that a folder above
// it that is renamed, or replaced by a link, meanwhile leads nowhere else; and no level below
// the walk's root is ever opened through a link.
class TSyncFolder
{
public:
    // The folder Dir of the tree Root (the user may have made Root itself a link to another
    // disk). 0 or the errno: ELOOP for a link, ENOTDIR for no folder, EXDEV for a Dir outside
    // Root.
    int Open(const QString& root, const QString& dir)
    {
        return Take(TOwnTree(root).OpenFolder(dir, O_RDONLY));
    }
    // The subfolder Name of Parent; 0 or the errno as Open.
    int OpenSub(const TSyncFolder& parent, const QString& name)
    {
        return Take(OpenFolderBelow(parent.Fd(), QFile::encodeName(name), O_RDONLY));
    }
    int Fd() const { return FFd.Get(); }
    // The folder and its entry Name as the path routines take them.
    QString Held() const { return QFile::decodeName(HeldName(Fd(), QByteArray()).chopped(1)); }
    // The name goes through the descriptor, so it serves for calls only while this object holds
    // the folder. Log lines use the readable path (d + name) instead.
    QString Held(const QString& name) const
    {
        return QFile::decodeName(HeldName(Fd(), QFile::encodeName(name)));
    }

private:
    // Turns the result of an open call into 0 or its errno, and has to be called directly on that
    // result, before anything else can change errno.
    int Take(int fd)
    {
        // Saved before Reset, since closing a descriptor held before could overwrite errno.
        const int err = errno;
        // A failed open is stored too, so that the object does not go on standing for the folder
        // it held before.
        FFd.Reset(fd);
        return fd >= 0 ? 0 : err;
    }

    TOwnFd FFd;
};

// ---- Names

TSyncNameSettings SyncNameSettingsOf(const TTaskData& task)
{
    // The few task settings that decide how a name at the destination maps to its source. Encrypt
    // is a number in the task, and any value above 0 counts as on.
    TSyncNameSettings s;
    s.Compress = task.Compress;
    s.CompressAsZip = task.CompressAsZip;
    s.Encrypt = task.Encrypt > 0;
    s.BakFiles = task.BakFiles;
    s.BakFileSuffix = task.BakSec.FileSuffix;
    return s;
}

// Works back from a file name at the destination to the name its source would have, and notes in
// the flags what was stripped. With Compress on, a.txt.gz gives a.txt with Gz, and a.txt.gze gives
// a.txt with Gz and Enc. With ReadHeaders and BakFiles the name stored in the archive is used
// instead, so that a copy whose file name carries a suffix still leads to its source.
TSyncName SyncSourceName(const QString& dir, const QString& fileName,
                         const TSyncNameSettings& settings, bool readHeaders)
{
    TSyncName r;
    r.Name = fileName;
    const QString ext = GetExt(fileName).toLower();
    const bool bak = readHeaders && settings.BakFiles;
    if (settings.CompressAsZip && ext == u"zip"_s) {
        if (!bak) {
            r.Name = DelExt(fileName);
            r.Zip = r.ExtRemoved = true;
            return r;
        }
        // The stored name of the one entry; only its last component, since it comes from a
        // file at the destination and names the target of a rename.
        try {
            TGzFileInfo info;
            // Here 0 is the success, whereas GetGzFileInfo below answers true; the two tests must
            // not be made alike.
            if (GetZipFileInfo(AddPath(dir, fileName), info) == 0) {
                const QString name = GzNameComponent(info.Filename);
                if (!name.isEmpty()) {
                    r.Name = name;
                    r.Zip = r.ExtRemoved = true;
                }
            }
        } catch (const EQvError&) {
        }
        // An archive that cannot be read, or that stores no name, keeps its full file name and no
        // kind flag, so SyncFileGoes judges it as a plain file.
        return r;
    }
    if (settings.Compress && (ext == u"gz"_s || ext == u"gze"_s)) {
        if (!bak) {
            r.Name = DelExt(fileName);
            r.Gz = r.ExtRemoved = true;
            r.Enc = ext == u"gze"_s;
            return r;
        }
        try {
            TGzFileInfo info;
            if (GetGzFileInfo(AddPath(dir, fileName), info) && !info.Filename.isEmpty()) {
                r.Name = info.Filename;
                r.Gz = r.ExtRemoved = true;
                r.Enc = ext == u"gze"_s;
            }
        } catch (const EQvError&) {
        }
        return r;
    }
    // Enc is set by the extension alone, but the extension is removed only for an encrypting task.
    // Otherwise a.txt.enc stays the name that is looked for in the source, as an ordinary file
    // there may be called that.
    if (ext == u"enc"_s) {
        r.Enc = true;
        if (settings.Encrypt) {
            r.Name = DelExt(fileName);
            r.ExtRemoved = true;
        }
    }
    // A backup security copy left beside its file is judged by its source.
    if (bak && HasFixedSuffix(r.Name, settings.BakFileSuffix, true))
        r.Name = RemoveFixedSuffix(r.Name, settings.BakFileSuffix);
    return r;
}

// ---- What both walks share

QString SyncDirOf(const QString& root, const QString& subDir)
{
    // The trailing delimiter lets callers append an entry name directly, and gives source paths
    // the form in which SubDirList is searched.
    return AddTrailingDelimiter(subDir.isEmpty() ? root : AddPath(root, subDir));
}

// Has no leading delimiter at the first level: an empty SubDir and x give x, then x and y give
// x/y. An empty SubDir is how the walk recognises the top folder.
QString SyncSubDirOf(const QString& subDir, const QString& name)
{
    return subDir.isEmpty() ? name : subDir + PathDelim + name;
}

// Gz is tested before Enc because a .gze file has both flags set. A plain file gives an empty
// string.
QString SyncKindExt(const TSyncName& sn)
{
    if (sn.Zip)
        return u".zip"_s;
    if (sn.Gz)
        return sn.Enc ? u".gze"_s : u".gz"_s;
    if (sn.Enc)
        return u".enc"_s;
    return QString();
}

// The suffix goes into the source name and the kind extension is put back behind it, so the copy
// of a.txt.gz still ends in .gz. Where ExtRemoved is false, as for a .enc file of a task that does
// not encrypt, the extension is still part of Name and must not be added twice.
QString SyncCopyName(const TSyncName& sn, const QString& suffix, FILETIME fileTime)
{
    const QString name = SyncSecurityCopyName(sn.Name, suffix, fileTime);
    return sn.ExtRemoved ? name + SyncKindExt(sn) : name;
}

// Files that pass are neither counted nor judged. In SyncDir they also keep their folder from
// being removed as empty.
bool IsSyncSkippedFile(const QString& fileName, bool top)
{
    return IsOwnSpecialFile(top, fileName) || IsLinkFile(fileName);
}

bool SyncSourceDirExists(const QString& sn, bool followLinks)
{
    // A folder whose state cannot be read counts as there, so that nothing below a folder the
    // walk may not look into is taken for gone.
    const QString dir = WithoutTrailingDelimiter(sn);
    // The link itself is looked at, not its target, so that FollowLinks can decide below whether a
    // linked folder counts as a source folder.
    const int attr = XlFileGetAttr(dir, false);
    if (attr == -1)
        return !XlPathMissing(dir);
    // A file that now bears the folder's name does not stand for the folder: the folder counts as
    // gone.
    if (!(quint32(attr) & faDirectory))
        return false;
    // A link counts only when links are followed and it leads to a folder. Otherwise its copy at
    // the destination is treated like that of a deleted folder.
    if (quint32(attr) & faReparsePoint)
        return followLinks && XlDirectoryExists(dir, true);
    return true;
}

// Decides from the flags alone what happens to one destination folder, without touching the disk.
// Mode 1 looks only at whether the source folder exists, mode 2 leaves alone what is outside the
// selection, and mode 3 also removes what was left out of it. With IncludeDirs the tagged folders
// are the selection, without it they are the exceptions.
TSyncDirStep SyncDirStep(int mode, bool includeDirs, bool selected, bool exists, bool tagged)
{
    TSyncDirStep step;
    if (mode == 1) {
        step.Enter = exists;
        step.Selected = true;
        step.Remove = !exists;
    } else if (!includeDirs) {
        // Tags are exclusions here. In mode 2 a tagged folder gets neither Enter nor Remove and
        // stays untouched, whether or not its source exists.
        if (!tagged) {
            step.Enter = exists;
            step.Selected = true;
            step.Remove = !exists;
        } else {
            step.Remove = mode == 3; // left out of the backup
        }
    } else if (exists) {
        // An untagged folder is walked for the tagged ones below it; once it holds none any
        // more it is no part of the backup.
        step.Enter = true;
        // Selected is inherited: below a tagged folder each subfolder counts as selected without a
        // tag of its own.
        step.Selected = selected || tagged;
        step.RemoveWhenBare = !step.Selected && mode == 3;
    } else {
        // A folder with no source goes in mode 2 only if it is tagged or lies below a tagged one;
        // mode 3 removes it in either case.
        step.Remove = selected || tagged || mode == 3;
    }
    return step;
}

// True when the file F of the destination has to go. The first half finds out whether the copy is
// obsolete by its source and its kind, the second half combines that with the selection according
// to the mode. S must end with a delimiter, since names are appended to it directly.
bool SyncFileGoes(const TTaskData& task, const TFileSelection& selection, const QString& s,
                  const QString& f, const TSyncName& sn, bool top, const TExtensionList& extList)
{
    const int mode = task.SyncMode;
    // Only the tagged folders belong to the selection, never the files at the top.
    if (mode == 3 && extList.IncludeDirs && top)
        return true;
    const QString src = s + sn.Name;
    // Only a missing file or folder counts as gone; a source that cannot be read is there.
    const bool missing = XlPathMissing(src);
    // For a.txt.gz with Gz set, a missing a.txt normally makes the copy obsolete. If the type of
    // a.txt.gz is in AktNoComp, the source may itself be a file named a.txt.gz, so the copy goes
    // only when that is missing as well.
    bool remove = false;
    if (sn.Zip)
        remove = missing;
    else if (sn.Gz)
        // A file of a type that is never compressed keeps its name, ".gz" included.
        remove = missing && (!task.AktNoComp.contains(FileTypeKey(f)) || XlPathMissing(s + f));
    else if (task.Compress && !task.AktNoComp.contains(FileTypeKey(sn.Name)))
        remove = true; // the backup stores such a file compressed: a plain copy is left over
    else if (task.Encrypt > 0 && !sn.Enc)
        remove = true; // and an encrypting task stores none in plain
    else
        remove = missing;
    // Mode 1 ends here: the selection has no say, and only the state of the copy counts.
    if (mode < 2)
        return remove;
    QString typeKey;
    // Type and filter are tested on the source name, so a.txt.gz is judged as a.txt.
    bool sel = selection.IsTypeSelected(sn.Name, extList, typeKey)
        && (!extList.FFilter || extList.FFilter->MatchesFilter(sn.Name));
    TFileInfo info;
    // The conditions on the file's data need its source. When that is missing or its data cannot
    // be read, the verdict by name stands.
    if (sel && !missing && XlGetFileInfo(src, info))
        sel = selection.IsFileSelected(info, extList);
    // Both reasons are needed in mode 2: a file whose source is gone stays if it is not selected.
    // Files at the top stay when only tagged folders are backed up.
    if (mode == 2)
        return remove && sel && !(top && extList.IncludeDirs);
    // One reason is enough in mode 3: a file whose source still exists goes too once it is no
    // longer selected.
    return remove || !sel;
}

QString SyncDeletedText(int delCount)
{
    return CountText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), delCount,
                     true);
}

// A SyncCount of 0 leaves the bar alone and avoids the division by zero. FileCount can exceed
// SyncCount, because the walk also examines files that CountSyncFiles left out, hence the cap: 150
// files of 120 make 125, shown as 100. The difference of the two times is in days.
void ShowSyncProgress(TRunProgressView& progress, int fileCount, quint32 syncCount, TDateTime now,
                      TDateTime start)
{
    if (syncCount > 0)
        progress.SetStepProgress(int(qMin<qint64>(100, qint64(fileCount) * 100 / syncCount)));
    // In 64 bits: 25 days of milliseconds overflow 32 bits.
    progress.SetElapsedTime(qint64(std::llround((now - start) * MSecsPerDay)));
}

TSyncSourceWatch::TSyncSourceWatch(TRunLog& log)
    : FLog(log)
{
}

void TSyncSourceWatch::Start(const QString& source)
{
    FSource = source;
    FLost = false;
    // FKnown stays false when the source cannot be identified at the start; StillThere then relies
    // on SyncSourceAccessible alone.
    FKnown = DirIdentity(WithoutTrailingDelimiter(source), FDev, FIno);
}

// Compares device and inode with those from Start, because the path alone is not enough: after a
// disk is unmounted its empty mount point is still a readable folder, and the whole backup would
// look obsolete against it.
bool TSyncSourceWatch::StillThere()
{
    // A loss is final until the next Start. A source that comes back halfway does not resume the
    // walk, and the error is logged once.
    if (FLost)
        return false;
    quint64 dev = 0;
    quint64 ino = 0;
    const bool same = !FKnown || (DirIdentity(FSource, dev, ino) && dev == FDev && ino == FIno);
    if (same && SyncSourceAccessible(FSource))
        return true;
    FLost = true;
    // The same folder still being there means that access to it failed; a different or missing
    // folder is reported as a path not found.
    const int rc
        = same && XlDirectoryExists(FSource, true) ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
    FLog.WriteErrorToLog(1, SyncGroup, SafeFormat(DirErrorFormat(rc), {FSource}));
    return false;
}

// ---- Trash

int TSyncTrash::MoveFileToTrash(int dirFd, const QString& name, const QString& path)
{
    // The entry is looked up in DirFd without following a link, so a link to a folder passes as a
    // file, in line with IsSubDirEntry.
    struct stat st;
    const QByteArray n = QFile::encodeName(name);
    if (::fstatat(dirFd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return int(LastWinError(path));
    // A folder put in the file's place is no file to go.
    if (S_ISDIR(st.st_mode))
        return ERROR_ACCESS_DENIED;
    return ShellTrashEntryAt(dirFd, n, path);
}

int TSyncTrash::MoveDirToTrash(int dirFd, const QString& name, const QString& path)
{
    return ShellTrashEntryAt(dirFd, QFile::encodeName(name), path);
}

// One object for the whole process, created at the first call, so a walk can keep the reference.
TSyncTrash& SystemSyncTrash()
{
    static TSyncTrash trash;
    return trash;
}

// Tells whether a missing entry below Source really means a deleted one. The folder must exist,
// its volume must report a size, and the process must be allowed to list it (R_OK) and to reach
// its entries (X_OK). AT_EACCESS checks the effective user, as opening a file does, and not the
// real one.
bool SyncSourceAccessible(const QString& source)
{
    const QString dir = WithoutTrailingDelimiter(source);
    if (dir.isEmpty() || !XlDirectoryExists(dir, true))
        return false;
    // A volume that does not answer cannot tell which files are gone.
    if (PathDiskSize(dir) <= 0)
        return false;
    // Without the right to list and search it every entry below would read as missing.
    return ::faccessat(AT_FDCWD, QFile::encodeName(dir).constData(), R_OK | X_OK, AT_EACCESS) == 0;
}

// ---- The walk

TDestSync::TDestSync(const TTaskData& task, const TRunState& state, TRunLog& log,
                     TRunProgressView& progress, TFileSelection& selection, TDestFileOps& destOps,
                     TDestFileSystem& fs, TSyncTrash& trash, const TClock& clock)
    : FTask(task)
    , FState(state)
    , FLog(log)
    , FProgress(progress)
    , FSelection(selection)
    , FDestOps(destOps)
    , FFs(fs)
    , FTrash(trash)
    , FClock(clock)
    , FNames(SyncNameSettingsOf(task))
    , FMode(task.SyncMode)
    , FWatch(log)
{
}

// Callers tell the two reasons apart by FWatch.Lost: a lost source makes the result false, while a
// stop by the user keeps the result so far.
bool TDestSync::Halted() const
{
    return FWatch.Lost() || FProgress.Stopped();
}

// Concerns the system's own folders at the root of a volume: lost+found, or one that is both
// hidden and system. If /mnt/d is a mount point, /mnt/d/lost+found is left alone, but
// /mnt/d/docs/lost+found is an ordinary folder. The mount point is asked for last, so only for the
// few candidates.
bool TDestSync::IsSkippedRootDir(const QString& d, const TWin32FindData& entry)
{
    const quint32 attr = entry.FileAttributes;
    const bool hiddenSystem = (attr & faHidden) && (attr & faSysFile);
    if (!hiddenSystem && entry.FileName != LostAndFound)
        return false;
    const QString dir = WithoutTrailingDelimiter(d);
    return dir == QString(PathDelim) || IsMountPointDir(dir);
}

void TDestSync::ShowDeleted(int delCount)
{
    FProgress.WriteStatus(2, SyncDeletedText(delCount));
}

// Adds the files of one folder and those below it to SyncCount, which therefore has to be 0 before
// the first call. The prompt shows the sum as it grows.
void TDestSync::CountSyncFiles(const QString& source, const QString& dest, const QString& subDir,
                               TExtensionList& extList)
{
    const bool top = subDir.isEmpty();
    const QString d = SyncDirOf(dest, subDir);
    const QString s = SyncDirOf(source, subDir);
    // What the walk will not enter is not counted either.
    TSyncFolder folder;
    // A folder that cannot be opened or listed counts nothing and is passed over in silence; the
    // walk writes the error when it gets there.
    std::vector<TWin32FindData> entries;
    if (folder.Open(OwnRoot(dest), d) != 0 || FFs.ListDirectory(folder.Held(), entries) != 0)
        return;
    for (const auto& e : entries) {
        if (!IsSubDirEntry(e) || IsSkippedRootDir(d, e))
            continue;
        if (FProgress.Stopped())
            return;
        // SubDirList is searched by the path in the source with a trailing delimiter, not by the
        // path at the destination.
        const bool tagged = extList.SubDirList.IndexOf(s + e.FileName + PathDelim) >= 0;
        // Enters tagged folders when tags include and untagged ones when they exclude. The walk
        // itself also enters untagged folders when tags include, so the count is an estimate.
        if (FMode == 1 || tagged == extList.IncludeDirs)
            CountSyncFiles(source, dest, SyncSubDirOf(subDir, e.FileName), extList);
    }
    if (FProgress.Stopped())
        return;
    quint32 count = 0;
    for (const auto& e : entries) {
        if (IsSubDirEntry(e) || IsSyncSkippedFile(e.FileName, top))
            continue;
        if (FMode == 1) {
            ++count;
            continue;
        }
        // False: the name alone decides here, and no archive is opened for the count.
        const TSyncName sn = SyncSourceName(d, e.FileName, FNames, false);
        QString typeKey;
        if (FSelection.IsTypeSelected(sn.Name, extList, typeKey)
            && (!extList.FFilter || extList.FFilter->MatchesFilter(sn.Name)))
            ++count;
    }
    extList.SyncCount += count;
    FProgress.UpdatePrompt(
        ssDir, _("is being synchronized"),
        dest + u" - "_s + _("Found: ")
            + CountText(_("No files"), _("1 file"), _("%u files"), int(extList.SyncCount), true),
        0);
}

QString TDestSync::OwnRoot(const QString& dest) const
{
    // Below the run's destination every level is the run's own; the destination itself, or a
    // walk's own root outside it, is taken as its name leads. The destination folder the file
    // operations hold comes first: below it even the folder of a rotation step is the run's own.
    const QString held = FFs.OwnRoot().Root();
    if (!held.isEmpty() && IsSubPath(held, dest))
        return held;
    // With BaseDir /b, a Dest of /b/docs gives /b, so docs itself may not be a link. A Dest of
    // /srv/x outside it gives /srv/x, which may be one.
    return !FState.BaseDir.isEmpty() && IsSubPath(FState.BaseDir, dest) ? FState.BaseDir : dest;
}

// Err is an errno, as the Open methods of TSyncFolder return it, and is translated here. The calls
// of FFs already return Windows codes and must not be passed in.
void TDestSync::LogFolderError(int err, const QString& dir)
{
    const int rc = OwnTreeError(err, dir, true);
    FLog.WriteErrorToLog(1, SyncGroup, SafeFormat(DirErrorFormat(rc), {dir}), rc);
}

bool TDestSync::SyncDestinationDir(const QString& source, const QString& dest,
                                   const QString& subDir, bool selected, int& delCount,
                                   int& fileCount, TExtensionList& extList)
{
    const bool top = subDir.isEmpty();
    // A later call for a subfolder of the same source keeps the identity taken first, and with it
    // a loss already found.
    if (top || source != FWatch.Source())
        FWatch.Start(source);
    // Other modes mean that nothing is to be synchronized, which counts as success.
    if (FMode < 1 || FMode > 3)
        return true;
    if (!SourceStillThere())
        return false;
    // Set before anything is opened: RemoveEmptyDir and the methods for the security-copy folders
    // open their paths from FRoot, so they depend on this call.
    FRoot = OwnRoot(dest);
    const QString d = SyncDirOf(dest, subDir);
    TSyncFolder folder;
    // SyncDir normally writes the line naming the folder. It is not reached here, so the line is
    // written first to give the error its context.
    if (const int err = folder.Open(FRoot, d)) {
        FLog.WriteToLog(3, Blanks6 + SafeFormat(_("Current directory: \"%s\""), {d}));
        LogFolderError(err, d);
        return false;
    }
    // No parent is held for the starting folder. RemoveEmptyDir opens the one above it when it
    // needs it.
    return SyncDir(folder, nullptr, source, dest, subDir, selected, delCount, fileCount, extList);
}

// Walks one folder that is already open. Subfolders come before files, so a failure below also
// keeps the files of this folder from being judged. False means that something here or deeper
// failed or that the source was lost. One descriptor stays open for each level of depth.
bool TDestSync::SyncDir(const TSyncFolder& folder, const TSyncFolder* parent, const QString& source,
                        const QString& dest, const QString& subDir, bool selected, int& delCount,
                        int& fileCount, TExtensionList& extList)
{
    const bool top = subDir.isEmpty();
    const QString d = SyncDirOf(dest, subDir);
    const QString s = SyncDirOf(source, subDir);
    FLog.WriteToLog(3, Blanks6 + SafeFormat(_("Current directory: \"%s\""), {d}));

    std::vector<TWin32FindData> entries;
    // The listing is taken once, before any change. Folders for security copies that the walk
    // creates here later are therefore not visited by it.
    const int listRc = FFs.ListDirectory(folder.Held(), entries);
    bool result = listRc == 0;
    if (listRc != 0)
        FLog.WriteErrorToLog(1, SyncGroup, SafeFormat(DirErrorFormat(listRc), {d}), listRc);

    // Counts the subfolders as listed, including those removed in the loop below: only a folder
    // that had none when the walk came to it can be removed as empty.
    int subDirs = 0;
    // Entries the walk leaves alone keep D from being removed as empty.
    bool keptEntries = false;
    for (const auto& e : entries) {
        if (Halted())
            break;
        if (!IsSubDirEntry(e))
            continue;
        if (IsSkippedRootDir(d, e)) {
            keptEntries = true;
            continue;
        }
        ++subDirs;
        const QString n = e.FileName;
        const QString sn = s + n + PathDelim;
        const bool exists = SyncSourceDirExists(sn, FTask.UseJunctions);
        const bool tagged = extList.SubDirList.IndexOf(sn) >= 0;
        const TSyncDirStep step = SyncDirStep(FMode, extList.IncludeDirs, selected, exists, tagged);
        // Used for a folder whose source is gone or left out, and for one that turned out bare
        // after its walk. The write time goes along because the name of a security copy can be
        // built from it.
        auto remove = [&] {
            return RemoveDestSubDir(folder, dest, subDir, n, e.LastWriteTime, delCount, fileCount);
        };
        bool ok = true;
        if (step.Enter) {
            TSyncFolder sub;
            if (const int err = sub.OpenSub(folder, n)) {
                // Gone since the listing: nothing left to do. Anything else in its place, a link
                // above all, is no folder of the destination's to walk.
                if (err != ENOENT) {
                    LogFolderError(err, d + n);
                    ok = false;
                }
            } else {
                ok = SyncDir(sub, &folder, source, dest, SyncSubDirOf(subDir, n), step.Selected,
                             delCount, fileCount, extList);
                // Reached only when the walk below succeeded. The subfolder is listed anew,
                // because that walk may have removed the last tagged folder in it.
                if (ok && step.RemoveWhenBare && !Halted()) {
                    std::vector<TWin32FindData> inside;
                    // A listing that fails counts as if there were subfolders, so that in doubt
                    // the folder stays.
                    bool hasSubDirs = FFs.ListDirectory(sub.Held(), inside) != 0;
                    for (const auto& i : inside)
                        hasSubDirs = hasSubDirs || IsSubDirEntry(i);
                    if (!hasSubDirs)
                        ok = remove();
                }
            }
        } else if (step.Remove) {
            ok = remove();
        }
        // A failure is remembered, but the other subfolders are still walked.
        result = ok && result;
    }

    // FilesOfD counts the files judged, RemovedOfD those that really left D. Skipped files appear
    // in neither, which is why KeptEntries speaks for them.
    int filesOfD = 0;
    int removedOfD = 0;
    // Without a file pass D keeps whatever files it has.
    const bool filePass = result && !Halted() && (top || selected);
    // Holds when no file pass takes place: any file in the listing then counts as left.
    bool filesLeft = false;
    for (const auto& e : entries)
        filesLeft = filesLeft || !IsSubDirEntry(e);
    // The pass needs a clean result from the subfolders and a selected folder. The top is always
    // included, and SyncFileGoes decides what its files belong to.
    if (filePass) {
        FLog.WriteToLog(3, Blanks6 + SafeFormat(_("Scan for files in \"%s\""), {d}));
        FProgress.SetPrompt(d);
        for (const auto& e : entries) {
            if (IsSubDirEntry(e))
                continue;
            if (IsSyncSkippedFile(e.FileName, top)) {
                keptEntries = true;
                continue;
            }
            ++filesOfD;
            if (!SyncFile(folder, source, dest, subDir, e, delCount, fileCount, removedOfD,
                          extList))
                result = false;
            // Leaves before the clean-up of empty folders, since the files not yet examined make
            // the counts incomplete.
            if (Halted())
                return result && !FWatch.Lost();
            FFs.ProcessEvents();
        }
    }

    // Only a task that deletes obsolete files also deletes their backup copies, so only then can
    // it have emptied those folders. A folder whose own name starts with the prefix of the
    // security folders is left out.
    if (!FTask.SyncFiles && FTask.BakFiles && FTask.BakSec.DirMode != sdNone && !Halted()
        && !MatchesMask(ExtractLastDir(WithoutTrailingDelimiter(d)), FTask.BakSec.DirPrefix + u'*'))
        RemoveEmptyBakFolders(dest, subDir, d);

    // Three files judged and three removed leave D empty. If one of them failed or stayed, the
    // counts differ and D is kept.
    if (filePass)
        filesLeft = filesOfD != removedOfD;
    // SourceStillThere comes last because it reads the disk and may write an error line. The top
    // folder is never removed.
    if (!top && subDirs == 0 && !keptEntries && !filesLeft && FTask.EmptyDirs && result && !Halted()
        && SourceStillThere())
        result = RemoveEmptyDir(parent, d);
    return result && !FWatch.Lost();
}

bool TDestSync::RemoveEmptyDir(const TSyncFolder* parent, const QString& d)
{
    const QString dir = WithoutTrailingDelimiter(d);
    // D goes from the folder above it, where the walk found it.
    TSyncFolder above;
    if (!parent) {
        if (const int err = above.Open(FRoot, GetParentDir(dir))) {
            LogFolderError(err, GetParentDir(dir));
            return false;
        }
        parent = &above;
    }
    const QString held = parent->Held(ExtractLastDir(dir));
    // Remembered so that a folder that could not be removed gets back the attributes it had,
    // read-only included.
    const int attr = FFs.GetAttr(held, false);
    (void)FFs.ChangeAttr(held, faReadOnly, true); // a failure shows in the removal
    if (const int rc = FFs.RemoveDir(held)) {
        FLog.WriteErrorToLog(1, SyncGroup, SafeFormat(_("Error deleting directory: \"%s\""), {d}),
                             rc);
        if (attr != -1)
            (void)FFs.SetAttr(held, quint32(attr), false);
        return false;
    }
    FLog.WriteToLog(3, Blanks6 + SafeFormat(_("Empty directory was deleted: \"%s\""), {d}));
    return true;
}

// Judges one file and carries out the verdict. True means that it may stay or was dealt with;
// false that an attempt failed or the source was lost.
bool TDestSync::SyncFile(const TSyncFolder& folder, const QString& source, const QString& dest,
                         const QString& subDir, const TWin32FindData& entry, int& delCount,
                         int& fileCount, int& removedOfD, const TExtensionList& extList)
{
    const bool top = subDir.isEmpty();
    const QString d = SyncDirOf(dest, subDir);
    const QString s = SyncDirOf(source, subDir);
    const QString f = entry.FileName;
    const QString path = d + f;
    FLog.WriteToLog(
        3, Blanks6 + SafeFormat(_("File at destination is being examined: \"%s\""), {path}));
    FLog.WriteToLog(3,
                    Blanks8 + SizeToStr(entry.FileSize, false) + u' '
                        + FileAttrToStr(entry.FileAttributes) + u' '
                        + TimeStampToStr(FileTimeToLocalDateTime(entry.LastWriteTime)));
    ++fileCount;

    // An archive header is read through the held folder, so it comes from the file that was listed
    // here even if a folder above has been renamed since.
    const TSyncName sn = SyncSourceName(folder.Held(), f, FNames, true);
    const QString src = s + sn.Name;
    // These are the files that SyncFileGoes sends away without looking at their source. They count
    // in FileCount but do not move the progress.
    if (!(FMode == 3 && extList.IncludeDirs && top))
        ShowSyncProgress(FProgress, fileCount, extList.SyncCount, FClock(), FState.StartTime);
    if (!SyncFileGoes(FTask, FSelection, s, f, sn, top, extList)) {
        FLog.WriteToLog(3, Blanks8 + SafeFormat(_("Existing source file: \"%s\""), {src}));
        return true;
    }
    // When obsolete files are kept as security copies, their older backup copies stay as well.
    if (FTask.SyncFiles)
        return RenameToSecurityCopy(folder, dest, subDir, d, entry, sn, delCount, removedOfD);
    // Asked here because the next step already deletes; DeleteDestFile asks once more for the file
    // itself.
    if (!SourceStillThere())
        return false;
    // The copies go before the file because they are found through its name. If the file went
    // first and the run ended there, nothing would lead to them any more.
    if (FTask.BakFiles && FTask.BakSec.DirMode != sdNone)
        DeleteBakCopies(dest, subDir, d, sn);
    return DeleteDestFile(folder, dest, path, delCount, removedOfD);
}

// Renames an obsolete file to its security copy, in place or in the folder that DirMode asks for.
// A file that is such a copy already, or whose copy would have the same path, stays as it is and
// counts as success.
bool TDestSync::RenameToSecurityCopy(const TSyncFolder& folder, const QString& dest,
                                     const QString& subDir, const QString& d,
                                     const TWin32FindData& entry, const TSyncName& sn,
                                     int& delCount, int& removedOfD)
{
    const TSecSettings& sec = FTask.SyncSec;
    const QString path = d + entry.FileName;
    // Copies kept in place are never renamed once more.
    if (sec.DirMode == sdNone
        && !IsOrdinarySyncFile(entry.FileName, sec.FileSuffix, sn.Zip, sn.Gz, sn.Enc))
        return true;
    if (!SourceStillThere())
        return false;
    // The suffix is expanded with the file's own write time, not with the time of the run.
    const QString target = SyncCopyName(sn, sec.FileSuffix, entry.LastWriteTime);
    const QString p = sec.DirPrefix + ProgramSettings.SecCopySettings.SyncSuffix;
    const QString dir = WithoutTrailingDelimiter(d);
    const QString base
        = !FState.BaseDir.isEmpty() && IsSubPath(FState.BaseDir, dir) ? FState.BaseDir : dest;
    const QString rel = MakeRelativePath(base, dir);
    QString folderPath;
    // Take base /b, dest /b/home/docs and SubDir x, so that rel is home/docs/x. The file then goes
    // to /b/home/docs/x (sdNone), /b/home/docs/x/P (sdSubDir), /b/home/docs/P/x (sdSepDir),
    // /b/home/P/docs/x (sdRootDrive) or /b/P/home/docs/x (the others), where P is p.
    switch (sec.DirMode) {
    case sdNone:
        folderPath = dir;
        break;
    case sdSubDir:
        folderPath = AddPath(dir, p);
        break;
    case sdSepDir:
        folderPath = AddPath(AddPath(dest, p), subDir);
        break;
    case sdRootDrive: {
        // A rel of one level has no delimiter: it is all drive, and rest stays empty.
        const qsizetype cut = rel.indexOf(PathDelim);
        const QString drive = cut < 0 ? rel : rel.left(cut);
        const QString rest = cut < 0 ? QString() : rel.mid(cut + 1);
        folderPath = AddPath(AddPath(AddPath(base, drive), p), rest);
        break;
    }
    default: // sdRootDir, sdRootDate
        folderPath = AddPath(AddPath(base, p), rel);
        break;
    }
    // A suffix that adds nothing ("+") keeps the file under its own name: it stays rather than
    // go in place of its copy.
    if (folderPath == dir && target == entry.FileName)
        return true;
    const QString targetPath = AddPath(folderPath, target);
    // Returns false so that the callers can log and leave in one statement. It expects a Windows
    // code.
    const auto failed = [&](int rc) {
        FLog.WriteErrorToLog(2, SyncGroup,
                             SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                        {_("File"), MakeRelativePath(dest, path),
                                         MakeRelativePath(dest, targetPath) + u" ("_s
                                             + FileAttrToStr(entry.FileAttributes) + u')'}),
                             SystemErrorDetail(rc), QString());
        return false;
    };
    TSyncFolder into;
    if (folderPath != dir) {
        // CreateDirLogged writes its own error line, so none is added here.
        if (!FDestOps.CreateDirLogged(folderPath, SyncGroup, true))
            return false;
        // Open returns an errno, which has to be translated before failed can take it.
        if (const int err = into.Open(FRoot, folderPath))
            return failed(int(WinErrorFromErrno(err, folderPath, true)));
    }
    // For a copy kept in place the folder already held is used, and into stays unopened.
    const TSyncFolder& to = folderPath == dir ? folder : into;
    // Rename never replaces, so an older copy of the same name has to go first.
    if (FFs.Exists(to.Held(target)))
        (void)FFs.RemoveFile(to.Held(target), true); // a failure shows in the rename
    // A rename keeps the entry's modes and attributes with it.
    if (const int rc = FFs.Rename(folder.Held(entry.FileName), to.Held(target)))
        return failed(rc);
    // A file turned into a security copy counts as deleted in the totals shown.
    ++delCount;
    // A copy in a folder below D, as with sdSubDir, still fills D. The file is then not counted as
    // removed, and D is not taken for empty.
    if (!IsSubPath(dir, folderPath))
        ++removedOfD;
    ShowDeleted(delCount);
    const bool verbose = (FLog.CurrentLogMode() & 3) == 3;
    FLog.WriteToLog(2,
                    (verbose ? Arrow : Blanks6)
                        + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                     {_("File"), MakeRelativePath(dest, path),
                                      MakeRelativePath(dest, targetPath)}));
    return true;
}

bool TDestSync::DeleteDestFile(const TSyncFolder& folder, const QString& dest, const QString& path,
                               int& delCount, int& removedOfD)
{
    // Asked again although SyncFile has just done so: deleting the backup copies in between may
    // have taken a while.
    if (!SourceStillThere())
        return false;
    const QString rel = MakeRelativePath(dest, path);
    const QString name = ExtractLastDir(path);
    int rc = 0;
    QString msg;
    if (FTask.UseRecycler) {
        rc = FTrash.MoveFileToTrash(folder.Fd(), name, path);
        msg = _("File was moved to Recycle Bin: \"%s\"");
    } else {
        // The second argument clears the read-only attribute, so that it does not keep an obsolete
        // file at the destination.
        rc = FFs.RemoveFile(folder.Held(name), true);
        msg = _("File was deleted: \"%s\"");
    }
    // On an error neither counter moves, so the folder is not taken for empty afterwards.
    if (rc != 0) {
        FLog.WriteErrorToLog(1, SyncGroup, SafeFormat(_("Error deleting file: \"%s\""), {rel}), rc);
        return false;
    }
    ++removedOfD;
    ++delCount;
    ShowDeleted(delCount);
    if ((FLog.CurrentLogMode() & 3) == 3)
        FLog.WriteToLog(3, Arrow + SafeFormat(msg, {rel}));
    else
        FLog.WriteToLog(2, Blanks6 + SafeFormat(msg, {rel}));
    return true;
}

// Names the folders in which the backup would have put security copies of files from D. Except
// with sdRootDate the path is only computed and need not exist, so callers have to cope with a
// missing folder.
QStringList TDestSync::BakSecurityFolders(const QString& dest, const QString& subDir,
                                          const QString& d)
{
    const TSecSettings& sec = FTask.BakSec;
    const QString p = sec.DirPrefix + sec.DirSuffix;
    const QString dir = WithoutTrailingDelimiter(d);
    const QString base
        = !FState.BaseDir.isEmpty() && IsSubPath(FState.BaseDir, dir) ? FState.BaseDir : dest;
    const QString rel = MakeRelativePath(base, dir);
    switch (sec.DirMode) {
    case sdNone:
        return {};
    case sdSubDir:
        return {AddPath(dir, p)};
    case sdSepDir:
        return {AddPath(AddPath(dest, p), subDir)};
    case sdRootDir:
        return {AddPath(AddPath(base, p), rel)};
    default: // sdRootDate, sdRootDrive: below the first folder level, where the backup puts them
        break;
    }
    // A rel of home/docs/x is split into drive home and rest docs/x. With base /b, sdRootDrive
    // then gives /b/home/P/docs/x, and sdRootDate one such path for each dated folder in /b/home.
    const qsizetype cut = rel.indexOf(PathDelim);
    const QString drive = cut < 0 ? rel : rel.left(cut);
    const QString rest = cut < 0 ? QString() : rel.mid(cut + 1);
    const QString parent = AddPath(base, drive);
    if (sec.DirMode == sdRootDrive)
        return {AddPath(AddPath(parent, p), rest)};
    QStringList folders;
    std::vector<TWin32FindData> entries;
    TSyncFolder held;
    // If the parent cannot be opened or listed, the list stays empty and no error is written.
    if (held.Open(FRoot, parent) == 0 && FFs.ListDirectory(held.Held(), entries) == 0) {
        const QString mask = p + u"-?\??\?-?\?-?\?"_s;
        for (const auto& e : entries) {
            if (IsSubDirEntry(e) && MatchesMask(e.FileName, mask))
                folders << AddPath(AddPath(parent, e.FileName), rest);
        }
    }
    return folders;
}

bool TDestSync::OpenBakFolder(const QString& folder, TSyncFolder& held)
{
    const int err = held.Open(FRoot, folder);
    // A missing folder holds no copies; a link or a file in its place is none of the run's.
    if (err != 0 && err != ENOENT)
        LogFolderError(err, folder);
    return err == 0;
}

// Deletes the backup security copies of one obsolete file. A failure is logged but not returned,
// so the file itself is still deleted, and the copies are not added to the count of deleted files.
void TDestSync::DeleteBakCopies(const QString& dest, const QString& subDir, const QString& d,
                                const TSyncName& sn)
{
    const TSecSettings& sec = FTask.BakSec;
    const QString inserted
        = sec.FileSuffix.isEmpty() ? QString() : SuffixToMask(u"."_s + sec.FileSuffix);
    // The mask is built like the name of a copy: the source name with the suffix pattern inserted,
    // then the kind extension. For a.txt.gz it ends in .gz, so copies of another kind do not
    // match.
    const QString mask
        = InsertSuffix(sn.Name, inserted) + (sn.ExtRemoved ? SyncKindExt(sn) : QString());
    for (const QString& folder : BakSecurityFolders(dest, subDir, d)) {
        std::vector<TWin32FindData> entries;
        TSyncFolder held;
        if (!OpenBakFolder(folder, held) || FFs.ListDirectory(held.Held(), entries) != 0)
            continue;
        for (const auto& e : entries) {
            // Unlike IsSubDirEntry this test also passes over links to folders.
            if ((e.FileAttributes & faDirectory) || !MatchesMask(e.FileName, mask))
                continue;
            const QString path = AddPath(folder, e.FileName);
            const QString rel = RelativeTo(FState.BaseDir, dest, path);
            if (const int rc = FFs.RemoveFile(held.Held(e.FileName), true))
                FLog.WriteErrorToLog(1, SyncGroup,
                                     SafeFormat(_("Error deleting file: \"%s\""), {rel}), rc);
            else
                FLog.WriteToLog(3, Blanks6 + SafeFormat(_("File was deleted: \"%s\""), {rel}));
        }
    }
}

// Removes the folder of copies that belongs to D if it is empty, and none above it. As SyncDir
// calls this after the subfolders, the folder one level up gets its turn when the walk returns
// there. A folder that cannot be opened or listed is passed over without an error line.
void TDestSync::RemoveEmptyBakFolders(const QString& dest, const QString& subDir, const QString& d)
{
    for (const QString& folder : BakSecurityFolders(dest, subDir, d)) {
        std::vector<TWin32FindData> entries;
        TSyncFolder above;
        TSyncFolder held;
        if (above.Open(FRoot, GetParentDir(folder)) != 0
            || held.OpenSub(above, ExtractLastDir(folder)) != 0
            || FFs.ListDirectory(held.Held(), entries) != 0 || !entries.empty())
            continue;
        // Leaves the loop altogether, since a lost source holds for the remaining folders too.
        if (!SourceStillThere())
            return;
        if (const int rc = FFs.RemoveDir(above.Held(ExtractLastDir(folder))))
            FLog.WriteErrorToLog(1, SyncGroup,
                                 SafeFormat(_("Error deleting directory: \"%s\""), {folder}), rc);
        else
            FLog.WriteToLog(
                3, Blanks6 + SafeFormat(_("Empty directory was deleted: \"%s\""), {folder}));
    }
}

// Takes a whole folder N out of the destination: renamed to a security copy with SyncFiles,
// otherwise moved to the trash or deleted. A folder that itself holds security copies is kept,
// which is no failure. The files inside are not judged one by one, only counted.
bool TDestSync::RemoveDestSubDir(const TSyncFolder& folder, const QString& dest,
                                 const QString& subDir, const QString& n, FILETIME dirTime,
                                 int& delCount, int& fileCount)
{
    const QString destSub = WithoutTrailingDelimiter(SyncDirOf(dest, subDir));
    const QString p = AddPath(destSub, n);
    const QString held = folder.Held(n);
    const QString rel = MakeRelativePath(dest, p);
    FProgress.SetPrompt(p);
    const TSecSettings& sync = FTask.SyncSec;
    const TSecSettings& bak = FTask.BakSec;
    const QString keptLine = Blanks6
        + SafeFormat(_("Directory \"%s\" contains security copies and was not deleted"), {n});
    const bool verbose = (FLog.CurrentLogMode() & 3) == 3;

    if (FTask.SyncFiles) {
        // With sdNone the renamed folder itself begins with the prefix; in the other modes p0 is
        // the name of the folder that collects the copies.
        const QString p0 = sync.DirMode == sdNone
            ? sync.DirPrefix
            : sync.DirPrefix + ProgramSettings.SecCopySettings.SyncSuffix;
        // The folders of security copies have no counterpart in the source and would look obsolete
        // in each run. Without this test the copies would be renamed once more.
        if (MatchesMask(n, p0 + u'*')
            || (FTask.BakFiles && bak.DirMode != sdNone && MatchesMask(n, bak.DirPrefix + u'*'))) {
            FLog.WriteToLog(3, keptLine);
            return true;
        }
        if (!SourceStillThere())
            return false;
        const QString suffix = ExpandSyncFileSuffix(sync.DirSuffix, dirTime);
        QString folderPath = destSub;
        // With n docs, prefix ~ and a suffix that expands to _old, sdNone gives ~docs_old beside
        // the original. The other modes give docs_old inside the collecting folder.
        QString name = sync.DirPrefix + n + suffix;
        TSyncFolder into;
        if (sync.DirMode != sdNone) {
            name = n + suffix;
            const QString base = !FState.BaseDir.isEmpty() && IsSubPath(FState.BaseDir, destSub)
                ? FState.BaseDir
                : dest;
            // For the folder /b/home/docs/x with base /b, dest /b/home/docs and SubDir x, the copy
            // goes to /b/home/docs/x/P, /b/home/docs/P/x or, for the remaining modes,
            // /b/P/home/docs/x, where P is p0.
            if (sync.DirMode == sdSubDir)
                folderPath = AddPath(destSub, p0);
            else if (sync.DirMode == sdSepDir)
                folderPath = AddPath(AddPath(dest, p0), subDir);
            else
                folderPath = AddPath(AddPath(base, p0), MakeRelativePath(base, destSub));
            if (!FDestOps.CreateDirLogged(folderPath, SyncGroup, true))
                return false;
            if (const int err = into.Open(FRoot, folderPath)) {
                LogFolderError(err, folderPath);
                return false;
            }
        }
        const TSyncFolder& to = sync.DirMode == sdNone ? folder : into;
        const QString target = AddPath(folderPath, name);
        // An older copy of the same name has to go because Rename never replaces. If it cannot be
        // deleted, that is logged and the rename is tried all the same; its own result decides.
        if (FFs.Exists(to.Held(name)) && !DeleteDirTreeAt(to.Fd(), QFile::encodeName(name)))
            FLog.WriteErrorToLog(1, SyncGroup,
                                 SafeFormat(_("Error deleting directory: \"%s\""),
                                            {MakeRelativePath(dest, target)}));
        // Counted before the rename, because held names the folder at its old place.
        const int count = CountFilesInDir(held, true, QString());
        if (const int rc = FFs.Rename(held, to.Held(name))) {
            FLog.WriteErrorToLog(2, SyncGroup,
                                 SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                            {_("Directory"), rel, MakeRelativePath(dest, target)}),
                                 rc);
            return false;
        }
        // Added to both totals, so that the progress takes the files of the folder as examined.
        delCount += count;
        fileCount += count;
        ShowDeleted(delCount);
        FLog.WriteToLog(2,
                        (verbose ? Arrow : Blanks6)
                            + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                         {_("Directory"), rel, MakeRelativePath(dest, target)})
                            + FileCountText(count, true));
        return true;
    }

    if (FTask.BakFiles && MatchesMask(n, bak.DirPrefix + u'*')) {
        FLog.WriteToLog(3, keptLine);
        return true;
    }
    if (!SourceStillThere())
        return false;
    // Has to be counted while the tree is still there; it is corrected below if the deletion stops
    // halfway.
    int count = CountFilesInDir(held, true, QString());
    QString msg;
    if (FTask.UseRecycler && TreeTrashAvailable(FTask.TargetType)) {
        // A failed move to the trash ends here. The tree is not deleted for good instead, and
        // nothing is counted.
        if (const int rc = FTrash.MoveDirToTrash(folder.Fd(), n, p)) {
            FLog.WriteErrorToLog(1, SyncGroup,
                                 SafeFormat(_("Error deleting directory: \"%s\""), {rel}), rc);
            return false;
        }
        msg = _("Directory was moved to Recycle Bin: \"%s\"");
    } else {
        // The tree goes through the descriptors of its folders, never through a link.
        if (!DeleteDirTreeAt(folder.Fd(), QFile::encodeName(n))) {
            // What went before the failure is gone all the same.
            count -= CountFilesInDir(held, true, QString());
            delCount += count;
            fileCount += count;
            ShowDeleted(delCount);
            FLog.WriteErrorToLog(1, SyncGroup,
                                 SafeFormat(_("Error deleting directory: \"%s\""), {rel}));
            return false;
        }
        msg = _("Directory was deleted: \"%s\"");
    }
    delCount += count;
    fileCount += count;
    ShowDeleted(delCount);
    const QString line = SafeFormat(msg, {rel}) + FileCountText(count, true);
    if (verbose)
        FLog.WriteToLog(3, Arrow + line);
    else
        FLog.WriteToLog(2, Blanks6 + line);
    return true;
}

} // namespace qv
