/*
 * Carries out a restore from a local or mounted backup location, from the check of the source to
 * the mail report. RunLocalRestore is the entry: it resets the run's state, connects the source,
 * lets ScanTargets fill one transfer list, has that list confirmed or takes it unasked, and hands
 * it to the restore pass. For separate files it can then delete target files without a copy in the
 * backup. The scan methods share fields for the source, the target, its file system and the
 * counters, so they rely on RunLocalRestore having set these first. Errors logged during the scans
 * are counted; those of the first scan keep the deletion from running, and the count also shapes
 * the final status.
 */
#include "restore/LocalRun.h"

#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/StringUtils.h"
#include "base/WinDevUtils.h"
#include "base/WinNet.h"
#include "engine/EngineTypes.h"
#include "engine/RunProgress.h"
#include "engine/TaskLog.h"
#include "files/FileUtils.h"
#include "files/LongPaths.h"
#include "files/OwnTree.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"
#include "restore/AgeFilter.h"
#include "restore/ConfirmSelection.h"
#include "restore/FileTransferList.h"
#include "restore/RestorePass.h"
#include "restore/RestoreScans.h"
#include "restore/RestoreSetup.h"
#include "restore/RestoreWorkers.h"
#include "task/LogSettings.h"
#include "task/SecCopies.h"
#include "task/TaskData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString ErrorGroup = u"R"_s;
const QString ErrorLine = u"  *** "_s;
const QString RunLine = u"  ==> "_s;
const QString SyncLine = u"  ->  "_s;

// The slash stays with the folder, so that FolderPart and NamePart joined give the path back:
// "/b/set/data.zip" splits into "/b/set/" and "data.zip". A path without a slash has an empty
// folder part.
QString FolderPart(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

// Without a slash lastIndexOf gives -1, so the name starts at 0 and is the whole text; a path that
// ends in a slash has an empty name.
QString NamePart(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// Symbolic links, which stand for junctions and directory links, can be made on every file
// system but the FAT family.
bool MakesLinks(TFileSystem fs)
{
    // fsNotAvail is treated like the FAT family: such a target gets no links, and
    // ReportFileSystemLimits says so when links were asked for.
    return fs != fsFat && fs != fsExtFat && fs != fsNotAvail;
}

// 0 when Dir can be listed now, else the system's code.
int FolderError(const QString& dir)
{
    // The open itself is the test, nothing is read. O_DIRECTORY makes it fail on anything but a
    // folder, and O_RDONLY makes it fail on a folder that exists but may not be read.
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return int(WinErrorFromErrno(errno, dir, true));
    ::close(fd);
    return 0;
}

// The run's log while the scans write to it: the error lines are counted, so that a scan that
// failed in part is never reported as a success.
class TCountingLog : public TRunLog
{
public:
    explicit TCountingLog(TRunLog& log)
        : FLog(log)
    {
    }
    // Adds up over the life of the object. RunLocalRestore uses one object for the first scan and
    // for the scan of the orphans, so the final status sees the errors of both.
    int Errors = 0;
    int CurrentLogMode() const override { return FLog.CurrentLogMode(); }
    bool Takes(int mode) const override { return FLog.Takes(mode); }
    void FlushLogFile(int mode) override { FLog.FlushLogFile(mode); }
    QString LastLogFile() const override { return FLog.LastLogFile(); }
    void ReleaseLogFile(int mode) override { FLog.ReleaseLogFile(mode); }
    void ReopenLogFile(int mode) override { FLog.ReopenLogFile(mode); }
    void SetLogTime(bool value) override { FLog.SetLogTime(value); }
    int LogModeWord() const override { return FLog.LogModeWord(); }
    QString CloseMailCopy() override { return FLog.CloseMailCopy(); }

protected:
    void AddLine(int mode, const QString& msg) override { FLog.WriteToLog(mode, msg); }
    void AddError(int mode, const QString& gMsg, const QString& aMsg, const QString& eMsg1,
                  const QString& eMsg2) override
    {
        // A line with the warning flag is passed on but not counted, so a scan that gave nothing
        // but warnings neither stops the synchronisation nor turns the status into an error.
        if ((mode & LogWarningFlag) == 0)
            ++Errors;
        FLog.WriteErrorToLog(mode, gMsg, aMsg, eMsg1, eMsg2);
    }

private:
    // Borrowed, not owned: the wrapped log has to outlive this object.
    TRunLog& FLog;
};

// The connection made for the backup location goes at every end of the run.
class TNetConnectionScope
{
public:
    TNetConnectionScope() = default;
    // Runs also when the source turned out to be missing, since the object is created before the
    // connection is tried. The result is dropped because nothing later in the run depends on it.
    ~TNetConnectionScope() { (void)CancelNetConnection(); }
    // A copy would end the connection a second time, possibly while the run still reads from it.
    TNetConnectionScope(const TNetConnectionScope&) = delete;
    TNetConnectionScope& operator=(const TNetConnectionScope&) = delete;
};

} // namespace

TLocalRestoreRun::TLocalRestoreRun(TRestoreSetup& setup)
    : FSetup(setup)
{
}

TFileSystem TLocalRestoreRun::TargetFileSystem(const QString& target) const
{
    // A target that does not exist yet is made on the volume of the folder above it.
    const QString existing = GetExistingParentDir(target, QString());
    // If no existing folder is found above the target, the target path itself is asked.
    return FSetup.FileSystem(existing.isEmpty() ? target : existing);
}

// Turns the suffixes and prefixes of those security copies that were not selected for the restore
// into exclusions. File names go into one filter text for engine.FFilter, folder names into the
// two folder masks. A kind whose Selection contains ssFiles or ssDirs adds no mask for it.
void TLocalRestoreRun::BuildSecurityFilter()
{
    const TRestoreOptions& o = FSetup.Options();
    TRestoreEngine& engine = FSetup.Engine();
    // Cleared first, so that masks of an earlier run on the same engine do not stay in force when
    // this one sets none.
    engine.BakDirMask.clear();
    engine.SyncDirMask.clear();
    QString f;
    if (o.SecurityCopies) {
        if (!o.BakSec.Selection.Contains(ssFiles) && !o.BakSec.FileSuffix.isEmpty()) {
            // One mask a suffix, so that a list of suffixes excludes each of them.
            for (const QString& part : o.BakSec.FileSuffix.split(u';', Qt::SkipEmptyParts)) {
                // A part is cut before its first '#': "old#1" gives the mask "*.old*|". A part
                // without '#' is converted by SuffixToMask instead.
                const qsizetype hash = part.indexOf(u'#');
                f += u"*."_s + (hash >= 0 ? part.left(hash) : SuffixToMask(part)) + u"*|"_s;
            }
        }
        // The masks made above each end in '|'. It joins them to the mask added here; when none is
        // added the last one is cut off, so "*.a*|*.b*|" becomes "*.a*|*.b*".
        if (!o.SyncSec.Selection.Contains(ssFiles) && !o.SyncSec.FileSuffix.isEmpty())
            f += u"*."_s + SyncSuffixToMask(o.SyncSec.FileSuffix) + u'*';
        else if (f.endsWith(u'|'))
            f.chop(1);
        // "<.*" matches no file name: the filter is on for the folders alone.
        if (!o.BakSec.Selection.Contains(ssDirs) && !o.BakSec.DirPrefix.isEmpty()) {
            engine.BakDirMask = SuffixToMask(o.BakSec.DirPrefix) + u'*';
            if (f.isEmpty())
                f = u"<.*"_s;
        }
        if (!o.SyncSec.Selection.Contains(ssDirs) && !o.SyncSec.DirPrefix.isEmpty()) {
            engine.SyncDirMask = o.SyncSec.DirPrefix + u'*';
            if (f.isEmpty())
                f = u"<.*"_s;
        }
    }
    try {
        // The text is set before the mode: if SetFilter throws, fmExclude is not reached and the
        // handler switches the filter off. With no masks the mode must be fmOff, as excluding by
        // the match-all text would leave out every name.
        engine.FFilter.SetFilter(f.isEmpty() ? engine.FFilter.MatchAll() : f);
        engine.FFilter.SetMode(f.isEmpty() ? fmOff : fmExclude);
    } catch (const EFilterError& e) {
        // A suffix that makes no mask excludes nothing rather than everything.
        engine.FFilter.SetMode(fmOff);
        engine.Log().WriteErrorToLog(ErrorGroup, e.Message());
    }
}

// Scans the zip archives kept per directory and returns the target count that RunLocalRestore
// tests: 1 when the run may go on, -1 when it is to end with the message that the archive was not
// found.
int TLocalRestoreRun::ScanFolderZips(TFileTransferList& list, const QString& target, int ageType,
                                     quint32 threshold)
{
    TRestoreScans& scans = FSetup.Engine().Scans();
    const int check = scans.CheckZipArchive(FSourceDir, FArchiveName);
    if (check == 3)
        return -1;
    // Any other result than 1 adds no entries but still counts as a target, so the run goes on
    // with what the list holds and reports that no matching files were found.
    if (check != 1)
        return 1;
    // Entries already in the list, such as the target line added by ScanFromDriveFolder, lie
    // before this index and take no part in the version choice.
    const int first = list.Count();
    scans.ScanZipFolders(FSourceDir, FArchiveName, target, QString(), FSetup.Options().Overwrite,
                         ageType, threshold, list, FSelCount, FFoundCount, FExistCount);
    // SelectNewestVersions changes the selection in place, so the indexes selected before it are
    // kept for comparison. If 4, 5 and 6 were selected and afterwards 6 alone still is, 4 and 5 go
    // into FOlderVersions. Entries that were unselected from the start are not recorded there.
    std::vector<int> selected;
    for (int i = first; i < list.Count(); ++i)
        if (list.GetSelected(i))
            selected.push_back(i);
    // The indexes stored in FOlderVersions below are positions in this list. They stay valid as
    // long as no entry is inserted, removed or moved before the unattended run reads them.
    SelectNewestVersions(list);
    // What the version choice left out stays out also when nobody confirms the list.
    for (int i : selected)
        if (!list.GetSelected(i))
            FOlderVersions.insert(i);
    return 1;
}

// Derives the target from the first part of the source path that is a drive folder. Returns 1
// after a scan of separate files, the result of ScanFolderZips for archives, and 0 when the volume
// is not mounted or no part names a drive.
int TLocalRestoreRun::ScanFromDriveFolder(TFileTransferList& list, int ageType, quint32 threshold)
{
    const TRestoreOptions& o = FSetup.Options();
    const QStringList parts = FSourceDir.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString name = DriveLetterFromId(parts[i], o.DriveIdent);
        if (name.isEmpty())
            continue;
        // The drive folder names a volume; its mount point stands for the drive's root.
        const QString root = FindDriveByName(name);
        if (root.isEmpty()) {
            // A deeper part that also looks like a drive folder is only a folder of that
            // drive: taking it would restore onto another volume.
            FSetup.Engine().Log().WriteToLog(
                1, ErrorLine + SafeFormat(_("The volume \"%s\" is not mounted"), {name}));
            return 0;
        }
        // FSourceDir ends in a slash, so the last part is empty and the rest keeps its slash. For
        // "/b/X/docs/" with X as the drive folder and "/mnt/x" as its mount point, rest is "docs/"
        // and the target "/mnt/x/docs/". For "/b/X/" rest is empty and the target is the root of
        // the drive.
        const QString rest = parts.mid(i + 1).join(u'/');
        FTarget = AddTrailingDelimiter(root) + rest;
        // A target that is a whole drive is remembered here, because RunLocalRestore refuses to
        // synchronise as soon as FDriveRoots has an entry.
        if (rest.isEmpty())
            FDriveRoots << FTarget;
        FTargetFs = TargetFileSystem(FTarget);
        // A heading line for the target, not a file. Its type ftTarget sets it apart from the
        // ftFile entries.
        list.AddItem(u"=> "_s + FTarget, ftTarget, QString(), QString(), 0, 0);
        // Every mode but rmSingle takes the archive scan below, whose -1 for a missing archive is
        // passed on unchanged.
        if (o.RestMode == rmSingle) {
            FSetup.Engine().Scans().ScanBackupTree(
                FSourceDir, FTarget, QString(), o.Overwrite, ageType, threshold,
                o.Junctions && MakesLinks(FTargetFs), list, FSelCount, FFoundCount, FExistCount);
            return 1;
        }
        return ScanFolderZips(list, FTarget, ageType, threshold);
    }
    return 0;
}

// Restores several volumes in one run: each subfolder that names a mounted drive is scanned into
// the same list with that drive's root as its target. Returns the number of drives scanned; 0
// makes the run fail for want of a target.
int TLocalRestoreRun::ScanBackupRoot(TFileTransferList& list, int ageType, quint32 threshold)
{
    const TRestoreOptions& o = FSetup.Options();
    TRestoreEngine& engine = FSetup.Engine();
    FTarget.clear();
    int count = 0;
    // Links in the backup root are not entered, as the tree scan enters none below it.
    const QFileInfoList folders
        = QDir(FSourceDir)
              .entryInfoList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDir::Name);
    for (const QFileInfo& folder : folders) {
        // The count so far is returned after a stop. RunLocalRestore asks for the stop again after
        // the scan and ends before the partial list is used.
        if (engine.Status().Stopped())
            break;
        if (folder.isSymLink())
            continue;
        const QString name = DriveLetterFromId(folder.fileName(), o.DriveIdent);
        if (name.isEmpty())
            continue;
        const QString root = FindDriveByName(name);
        if (root.isEmpty()) {
            // An unmounted volume is left out and the other drive folders are still scanned,
            // unlike in ScanFromDriveFolder, where the one volume is the whole target.
            engine.Log().WriteToLog(
                1, ErrorLine + SafeFormat(_("The volume \"%s\" is not mounted"), {name}));
            continue;
        }
        const QString drive = AddTrailingDelimiter(root);
        // With two drives FTarget becomes a text such as "/mnt/c/, /mnt/d/", fit for the dialog
        // and the report but not a path. The entry in FDriveRoots keeps the synchronisation from
        // using it as one.
        FTarget += (FTarget.isEmpty() ? QString() : u", "_s) + drive;
        FDriveRoots << drive;
        FTargetFs = TargetFileSystem(drive);
        list.AddItem(u"=> "_s + drive, ftTarget, QString(), QString(), 0, 0);
        engine.Scans().ScanBackupTree(AddTrailingDelimiter(FSourceDir + folder.fileName()), drive,
                                      QString(), o.Overwrite, ageType, threshold,
                                      o.Junctions && MakesLinks(FTargetFs), list, FSelCount,
                                      FFoundCount, FExistCount);
        ++count;
    }
    return count;
}

// Chooses the scan and returns the number of targets: above 0 the list was filled for them, 0
// means that no place to restore to was found, -1 that the archive is missing. For a restore to
// the source folders, the drive is either part of the source path or, for separate files, named by
// the folders directly below it.
int TLocalRestoreRun::ScanTargets(TFileTransferList& list, int ageType, quint32 threshold)
{
    const TRestoreOptions& o = FSetup.Options();
    TRestoreScans& scans = FSetup.Engine().Scans();
    if (o.Origin) {
        bool inDriveFolder = false;
        for (const QString& part : FSourceDir.split(u'/'))
            if (!DriveLetterFromId(part, o.DriveIdent).isEmpty())
                inDriveFolder = true;
        if (inDriveFolder)
            return ScanFromDriveFolder(list, ageType, threshold);
        // Archives need a drive folder in their own path; without one nothing tells where their
        // files came from, and the result is 0.
        return o.RestMode == rmSingle ? ScanBackupRoot(list, ageType, threshold) : 0;
    }
    // The folder need not exist yet: it is made by RunLocalRestore once the list has been
    // accepted, so a declined restore leaves no new folder behind.
    FTarget = o.Dest;
    FTargetFs = TargetFileSystem(FTarget);
    switch (o.RestMode) {
    case rmSingle:
        scans.ScanBackupTree(FSourceDir, FTarget, QString(), o.Overwrite, ageType, threshold,
                             o.Junctions && MakesLinks(FTargetFs), list, FSelCount, FFoundCount,
                             FExistCount);
        return 1;
    case rmFolderZip:
        return ScanFolderZips(list, FTarget, ageType, threshold);
    default:
        scans.ScanZipArchive(FSourceDir, FArchiveName, FTarget, o.Overwrite, ageType, threshold,
                             list, FSelCount, FFoundCount, FExistCount);
        return 1;
    }
}

// Tells which requested extras the target cannot hold. These are notices: the options stay as they
// are and the run goes on. It must come after ScanTargets, which sets FTargetFs.
void TLocalRestoreRun::ReportFileSystemLimits(bool interactive)
{
    const TRestoreOptions& o = FSetup.Options();
    const QString where = _("destination");
    QStringList texts;
    if (o.Perms && !CarriesPermissions(FTargetFs))
        texts << SafeFormat(_("The file system at the %s does not support file permissions!"),
                            {where});
    // Document summaries and alternate data streams both depend on extended attributes, so one
    // file system can bring up both messages.
    if (o.Summary && !KeepsXattrs(FTargetFs))
        texts << SafeFormat(_("The file system at the %s does not support document summaries!"),
                            {where});
    if (o.AltStreams && !KeepsXattrs(FTargetFs))
        texts << SafeFormat(_("The file system at the %s does not support alternate data streams!"),
                            {where});
    if (o.Junctions && !MakesLinks(FTargetFs))
        texts << SafeFormat(
            _("The file system at the %s does not support creating of symbolic links!"), {where});
    for (const QString& text : texts) {
        if (interactive)
            InfoDialog(text);
        FSetup.Engine().Log().WriteToLog(2, ErrorLine + text);
    }
}

// Deletes the selected files that ScanSyncOrphans listed and returns how many went. Failures are
// added to the caller's error count and do not end the loop; a stop does, and what was deleted
// until then stays deleted. Folders are left to RemoveEmptyDirs.
int TLocalRestoreRun::DeleteOrphans(TFileTransferList& list, const QString& target, int& errors)
{
    TRestoreEngine& engine = FSetup.Engine();
    TRunProgressView* progress = engine.Progress();
    // The target's folders are reached level by level without following a link, so that a
    // folder swapped for a link since the scan never leads the deletion outside the target.
    const TOwnTree tree(target);
    // Serves the texts for display and log, where "/t/a/b.txt" below "/t/" appears as "a/b.txt".
    // The deletion itself works with the full path in FDest.
    const QString base = AddTrailingDelimiter(target);
    int count = 0;
    for (int i = 0; i < list.Count(); ++i) {
        const TFileTransferInfo& e = list.GetFileTransferInfo(i);
        if (e.FType != ftFile || !e.IsSelected)
            continue;
        if (progress && progress->Stopped())
            break;
        const QString rel = ExtractRelativePath(base, e.FDest);
        if (progress) {
            progress->UpdatePrompt(ssFile, _("is being deleted"), rel, 0);
            progress->Refresh();
        }
        int rc = 0;
        QByteArray name;
        // OpenParent yields the opened folder and puts the last part of the path into name, and
        // unlinkat then works relative to that folder. O_PATH is enough for this and needs no read
        // permission on the folder. Without AT_REMOVEDIR unlinkat refuses a folder and removes a
        // link itself, not what it points to.
        const TOwnFd parent(tree.OpenParent(e.FDest, name, O_PATH));
        if (!parent.IsOpen())
            rc = OwnTreeError(errno, e.FDest);
        else if (::unlinkat(parent.Get(), name.constData(), 0) != 0)
            rc = OwnTreeError(errno, e.FDest);
        if (rc == 0) {
            ++count;
            engine.Log().WriteToLog(2,
                                    u"      "_s + SafeFormat(_("File was deleted: \"%s\""), {rel}));
        } else {
            ++errors;
            engine.Log().WriteErrorToLog(ErrorGroup,
                                         SafeFormat(_("Error deleting file: \"%s\""), {rel}), rc);
        }
        // Lets a click on the stop button arrive, which the test at the head of the loop sees
        // before the next file is deleted.
        QCoreApplication::processEvents();
    }
    return count;
}

namespace {

// Removes the folders below the folder open as DirFd that hold no file, each relative to its
// opened parent, so that a folder swapped for a link is never entered. True when nothing
// stayed.
bool RemoveEmptyBelow(int dirFd, const std::function<bool()>& stopped)
{
    // The names are gathered before anything is removed, so that the folder does not change under
    // readdir. The listing is also closed before the recursion, which keeps the number of open
    // descriptors per level small.
    QList<QByteArray> names;
    {
        // closedir closes the descriptor given to fdopendir, so a duplicate is handed over and
        // dirFd stays usable for the calls below. Both share one read position: a second listing
        // through dirFd would begin where this one ended.
        const int listFd = ::dup(dirFd);
        DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!d) {
            // fdopendir takes over the descriptor only on success; after a failure it still has to
            // be closed here.
            if (listFd >= 0)
                ::close(listFd);
            return false;
        }
        while (const dirent* e = ::readdir(d)) {
            const QByteArray name(e->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(d);
    }
    // Counts the entries that stay. A folder with one file and two empty subfolders loses both
    // subfolders, ends with 1 and is itself kept by the caller.
    int n = 0;
    for (const QByteArray& name : names) {
        if (stopped())
            return false;
        struct stat st;
        // A link is an entry that stays, whatever it points to.
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISDIR(st.st_mode)) {
            // An entry that could not be examined is counted as well, so that in doubt the folder
            // above it is kept.
            ++n;
            continue;
        }
        // What cannot be read may hold files.
        const TOwnFd child(OpenFolderBelow(dirFd, name, O_RDONLY));
        // The order matters: the folder is opened, emptied and then removed. AT_REMOVEDIR works on
        // an empty folder alone, so a file that appeared in the meantime makes the removal fail
        // and the folder counts as one that stays.
        if (!child.IsOpen() || !RemoveEmptyBelow(child.Get(), stopped)
            || ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) != 0)
            ++n;
    }
    // A stop gives false even when nothing stayed, so that no caller goes on to remove the folder
    // above.
    return n == 0 && !stopped();
}

} // namespace

// Removes the empty folders below Base and Rel, then that folder itself if nothing stayed in it.
// The result speaks of the contents: true when they are gone or the folder was not there, false
// when something stayed, the folder could not be opened for another reason, or the run was
// stopped.
bool TLocalRestoreRun::RemoveEmptyDirs(const QString& Base, const QString& Rel)
{
    const QString dir = Rel.isEmpty() ? Base : AddPath(Base, Rel);
    // Base is taken as the user named it; every level below it is opened without following
    // a link.
    const TOwnTree tree(Base);
    const TOwnFd fd(tree.OpenFolder(WithoutTrailingDelimiter(dir), O_RDONLY));
    if (!fd.IsOpen())
        // No folder there (or a link in its place) leaves nothing to remove.
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
    TRunProgressView* progress = FSetup.Engine().Progress();
    // Without a progress view there is nothing to stop the run with, and the test gives false.
    const std::function<bool()> stopped = [progress] { return progress && progress->Stopped(); };
    if (!RemoveEmptyBelow(fd.Get(), stopped))
        return false;
    QByteArray name;
    // An emptied Base is removed too, by its path, so the target folder itself can disappear here.
    // A folder below it is removed relative to its opened parent.
    if (Rel.isEmpty()) {
        (void)XlRemoveDir(WithoutTrailingDelimiter(dir));
    } else {
        const TOwnFd parent(tree.OpenParent(WithoutTrailingDelimiter(dir), name, O_PATH));
        if (parent.IsOpen())
            (void)::unlinkat(parent.Get(), name.constData(), AT_REMOVEDIR);
    }
    return true;
}

// Reports on two ways. Problems before the run begins set Status (1 for a source that is missing
// or not available, 2 for a missing destination) and return brError. Later outcomes go to the
// host's exit code, the log and the mail, while the returned value comes from the progress
// display, except that a failed or cancelled scan returns brError directly.
TBuResult TLocalRestoreRun::RunLocalRestore(bool Interactive, bool Quiet, int Wait, int& Status)
{
    TRestoreOptions& o = FSetup.Options();
    TRestoreEngine& engine = FSetup.Engine();
    TRestoreHost& host = FSetup.Host();
    TRunLog& log = engine.Log();
    TRunMailReport& mail = engine.Mail();
    // Null when the log is of another type; the run then does without the log's start entry and
    // its error summary.
    TTaskLog* taskLog = dynamic_cast<TTaskLog*>(&log);

    // What the run needs to begin with.
    Status = 0;
    // The scans add to these fields, so a second run on the same object would otherwise count on
    // from the first. FOlderVersions holds positions in a list that lives for one run.
    FSourceDir.clear();
    FArchiveName.clear();
    FTarget.clear();
    FDriveRoots.clear();
    FOlderVersions.clear();
    FSelCount = FFoundCount = FExistCount = 0;
    if (o.Source.isEmpty())
        Status = 1;
    else if (!o.Origin && o.Dest.isEmpty())
        Status = 2;

    const TNetConnectionScope connection;
    // The backup location, connected and present.
    if (Status == 0) {
        if (o.RestMode == rmSingle) {
            FSourceDir = AddTrailingDelimiter(o.Source);
        } else {
            FSourceDir = FolderPart(o.Source);
            FArchiveName = NamePart(o.Source);
        }
        bool available
            = ConnectDestinationAs(_("Restore files"), o.UserAccount, o.UserPwd, FSourceDir, Quiet);
        if (available) {
            FSourceDir = AddTrailingDelimiter(FSourceDir);
            // A single archive has to be there as a file. For archives per directory the folder is
            // enough at this point; whether the archive exists is found out by ScanFolderZips.
            available = o.RestMode == rmZip ? QFileInfo(FSourceDir + FArchiveName).isFile()
                                            : XlDirectoryExists(FSourceDir);
        }
        if (!available)
            Status = 1;
    }
    // Ends before the report has begun, so no mail is sent and Status alone carries the reason.
    if (Status != 0)
        return brError;

    // From here the run counts as failed until its final status says otherwise.
    bool errorFlag = true;
    FSetup.UpdateOptionControls();
    // A filter error does not end the run. Its text is held back until the report has begun, so
    // that it is logged below the report's start.
    const QString filterError = engine.ApplyFilter();
    const TAgeFilter age = GetAgeFilter(o.AgeMode, o.TimeCount, o.Date, Now());
    QString ageText = age.AgeText;

    QString modeText;
    switch (o.Overwrite) {
    case orOlder:
        modeText = _("overwrite older files");
        break;
    case orNone:
        modeText = _("overwrite no files");
        break;
    default:
        modeText = _("overwrite all files");
        break;
    }

    // A quiet run keeps the display hidden also without a waiting time.
    const int waitValue = Quiet ? (Wait > 0 ? -Wait : -1) : (Interactive ? 0 : Wait);
    // The mail function below refers to this text and to errorFlag and reads them when it is
    // called, so both must have their final values by then.
    QString statusText;

    TRestoreStatusView& status = engine.Status();
    if (!Quiet)
        status.Show(o.RestMode == rmZip ? _("Scanning zip archive") : _("Scanning directories"));
    status.ProcessMessages();

    BuildSecurityFilter();

    // The start of the report, written once the scans have ended, also when they failed.
    const QString description = FSetup.LoadedTask
        ? _("Restore task") + u": "_s + QFileInfo(FSetup.RJobName).fileName()
        : _("Restoring");
    // Sets the start time from which the elapsed time is measured. As it is called after the scan
    // and the confirmation, the time spent on these is not part of it.
    const auto beginReport = [&] {
        engine.StartTime = Now();
        if (taskLog)
            taskLog->BeginLog(engine.StartTime, description);
        mail.InitMail(o.MailMode, engine.StartTime, _("Restore files from backup"), description);
    };
    const auto sendMail = [&](const QString& summary) {
        // The mail never changes the result.
        try {
            mail.SendMail(o.MailMode, o.MailData, engine.StartTime, Now(), FSetup.RJobName,
                          _("Restore on "), summary, u"  "_s + _("Status: ") + statusText,
                          errorFlag, Interactive ? iaPrompt : iaQuiet);
        } catch (const std::exception& e) {
            log.WriteToLog(
                1, ErrorLine + _("Sending mail") + u" ("_s + QString::fromUtf8(e.what()) + u')');
        }
    };

    // The targets and what the backup holds for them.
    TFileTransferList list;
    int targetCount = 0;
    TCountingLog scanLog(log);
    // The scans write through the counting log. The engine's own log is put back on both ways out
    // of the scan, as scanLog is a local object that the engine must not keep after the run.
    engine.SetLog(&scanLog);
    try {
        targetCount = ScanTargets(list, age.AgeType, age.Threshold);
        engine.SetLog(&log);
    } catch (const std::exception& e) {
        engine.SetLog(&log);
        status.Close();
        // What the scans raise ends the run as failed, never as a restore of part of a list;
        // the report says so under its own start, in the log and the mail.
        beginReport();
        statusText = _("Unexpected error");
        const QString line = ErrorLine + statusText + u" ("_s + QString::fromUtf8(e.what()) + u')';
        log.WriteToLog(1, line);
        mail.AddToMail(line);
        host.SetExitCode(exRunErrors);
        // errorFlag still has its first value, true, so the mail reports a failed run.
        sendMail(line);
        return brError;
    }

    if (targetCount > 0)
        ReportFileSystemLimits(Interactive);

    // A cancel of the scan ends the run before its report.
    status.ProcessMessages();
    const bool scanStopped = status.Stopped();
    status.Close();
    if (scanStopped) {
        host.SetExitCode(exCancelled);
        return brError;
    }

    // Whether to go on: the user confirms the list, an unattended run takes it.
    const QString destText
        = o.Origin ? _("to source directory") + u" ("_s + FTarget + u')' : _("to: ") + o.Dest;
    // When go stays false, message becomes the result line in log and mail; failed decides whether
    // that counts as an error.
    bool go = false;
    QString message;
    // A run that found no place to restore to, or no archive, has failed.
    bool failed = false;
    if (targetCount == 0) {
        message = _("No information found to which source the files are to be restored!");
        failed = true;
        if (Interactive)
            InfoDialog(message);
    } else if (targetCount < 0) {
        message = SafeFormat(_("Zip archive not found: \"%s\""), {FSourceDir + FArchiveName});
        failed = true;
        if (Interactive)
            InfoDialog(message);
    } else if (Interactive) {
        const QString shownSource = o.RestMode == rmFolderZip ? FolderPart(o.Source) : o.Source;
        // Nothing selected is no failure. If files were left out because they exist already, their
        // number is added, so that the user can tell this from an empty backup.
        if (FSelCount == 0) {
            message = _("No matching files for Restore found!");
            if (FExistCount > 0)
                message += u"\r\n"_s
                    + CountText(QString(), _("1 file is "), _("%u files are "), FExistCount, true)
                    + (o.Overwrite == orOlder ? _("up to date!") : _("already existing!"));
            InfoDialog(message);
            // With synchronisation the run goes on although there is nothing to restore, since the
            // target may hold files to delete. The restore pass is then skipped because FSelCount
            // is 0.
            go = o.Sync;
        } else {
            TConfirmRequest request;
            request.CMode = o.RestMode == rmZip ? cmRestoreZip : cmRestore;
            request.ContextMode = cmAll;
            request.Taskname = QFileInfo(FSetup.RJobName).fileName();
            request.Source = shownSource;
            request.sDest = o.Origin
                ? _("to source directory") + u" ("_s + ShortenPath(FTarget, 80) + u')'
                : _("to: ") + ShortenPath(o.Dest, 80);
            request.sAlter = SafeFormat(_("Mode: %s"), {modeText});
            request.sTypen = SafeFormat(_("Age: %s"), {ageText});
            request.sFilter = SafeFormat(_("Filter: %s"), {FSetup.Display().FilterText});
            request.ACryptPwd = engine.CryptPwd;
            request.AKeyMode = engine.KeyMode;
            request.ShowEmpty = o.EmptyDirs;
            request.Anzahl = FSelCount;
            go = ConfirmFileSelection(request, list);
            message = go ? QString() : _("Canceled by user");
        }
    } else {
        go = o.Sync || FSelCount > 0;
        message = FSelCount > 0 ? QString() : _("No matching files for Restore found!");
        if (go) {
            // Everything the scans listed, but one version of each file: the versions the
            // version choice left out would overwrite the newest one.
            for (int i = 0; i < list.Count(); ++i)
                list.SetSelected(i, !FOlderVersions.contains(i));
        }
    }

    // The start of the report.
    beginReport();
    QString modeCaption;
    switch (o.RestMode) {
    case rmFolderZip:
        modeCaption = _("Zip archives per directory");
        break;
    case rmZip:
        modeCaption = _("Zip archive(s)");
        break;
    default:
        modeCaption = _("Separate files");
        break;
    }
    log.WriteToLog(1, u"  "_s + _("Restore from") + u' ' + modeCaption);
    const QString fromLine = u"  "_s + _("From: ") + FSourceDir + u' ' + destText;
    log.WriteToLog(1, fromLine);
    mail.AddToMail(fromLine);
    // Added after the confirmation has used ageText, as the dialog shows the filter on a line of
    // its own.
    if (engine.RFilter.Mode() != fmOff)
        ageText += u" ["_s + FSetup.Display().FilterText + u']';
    log.WriteToLog(1, u"  "_s + _("Selection: ") + ageText);
    if (!filterError.isEmpty())
        log.WriteErrorToLog(ErrorGroup, filterError);

    // Keeps this value when nothing is restored or the folder cannot be made. Those outcomes are
    // told by the exit code, the log and the mail.
    int progressResult = srNoAction;
    QString textLine;
    if (!go) {
        // Nothing to restore or synchronise.
        const QString line = RunLine + message;
        mail.AddToMail(line);
        log.WriteToLog(1, line);
        // A missing target or archive comes first, then errors of the scan. What remains ends as
        // OK, which includes a backup without matching files and a list the user declined.
        if (failed) {
            statusText = message;
            host.SetExitCode(exSourceNotFound);
        } else if (scanLog.Errors > 0) {
            statusText = SafeFormat(_("%u error(s) during restore"), {scanLog.Errors});
            host.SetExitCode(exRunErrors);
        } else {
            statusText = _("OK");
            errorFlag = false;
        }
    } else if (!o.Origin && !XlDirectoryExists(o.Dest) && !XlForceDirectories(o.Dest)) {
        // The selected folder cannot be made.
        if (Interactive)
            ErrorDialog(SafeFormat(_("Could not create directory:\r\n\"%s\""), {o.Dest}));
        // The dialog's text has a line break; this one has none because it goes into single lines
        // of the log and the mail. errorFlag stays true.
        statusText = SafeFormat(_("Could not create directory: \"%s\""), {o.Dest});
        textLine = ErrorLine + statusText;
        log.WriteToLog(1, textLine);
        host.SetExitCode(exDestNotAvailable);
    } else {
        // The host may lend a visible display; otherwise one is made here and given the waiting
        // time -1. It is declared before progressScope and so outlives the scope that ties it to
        // the engine.
        TRunProgress* shown = host.Progress();
        std::unique_ptr<TRunProgress> own;
        if (!shown)
            own = std::make_unique<TRunProgress>(host.RunServices());
        TRunProgress& progress = shown ? *shown : *own;
        const TRunProgressScope progressScope(engine, progress);
        progress.ShowProgress(nullptr, description, _("Destination"),
                              o.Origin ? _("to source directory") : o.Dest, poAction | poPause,
                              engine.RsAction, shown ? waitValue : -1, false);
        QCoreApplication::processEvents();
        int restored = 0;
        int warnings = 0;
        int errors = 0;
        // Those of the synchronisation: they are errors of the run, not files left unrestored.
        int syncErrors = 0;
        int deleted = 0;
        // Set once the scan for orphans begins. Without it the end lines say nothing about deleted
        // files.
        bool synchronised = false;

        // The target emptied on request.
        if (o.ClearDest && !o.Origin) {
            // Done after the confirmation and before the restore pass. A restore to the source
            // folders leaves this out, as o.Dest is not its target.
            if (DeleteDirTree(o.Dest, false)) {
                log.WriteToLog(
                    2,
                    u"      "_s
                        + SafeFormat(_("Contents of directory was deleted: \"%s\""), {o.Dest}));
            } else {
                statusText
                    = SafeFormat(_("Error deleting contents of directory: \"%s\""), {o.Dest});
                log.WriteErrorToLog(ErrorGroup, statusText);
                // The negative value marks the failed clearing. It skips the restore pass and the
                // synchronisation and leads to the first branch of the final status, where
                // statusText is still needed as the detail line.
                errors = -1;
            }
        }

        bool unexpected = false;
        try {
            if (errors == 0 && FSelCount > 0)
                engine.Pass().RestoreLocalFiles(list, restored, errors, warnings);
            progressResult = 2;
            progress.SetSpeed(QString());

            // The synchronisation: files of the target without a copy in the backup go.
            // After an error of the scan nothing is deleted: what it could not read may be
            // what the target's files are copies of.
            if (o.RestMode == rmSingle && o.Sync && (errors != 0 || scanLog.Errors > 0)) {
                // The error test is for "not 0", so it also covers the -1 of a failed clearing.
                // The line tells the user that the synchronisation was asked for but left out.
                log.WriteToLog(1,
                               SyncLine + _("Synchronize") + u": "_s + FTarget + u" ("_s
                                   + _("not carried out after errors") + u')');
            } else if (o.RestMode == rmSingle && o.Sync) {
                if (restored == 0)
                    log.WriteToLog(1, SyncLine + _("No matching files for Restore found!"));
                if (!FDriveRoots.isEmpty()) {
                    // A drive root is never compared with a backup: what else the volume
                    // holds would be taken for files deleted since the backup.
                    log.WriteToLog(
                        1,
                        SyncLine + _("Synchronize") + u": "_s
                            + SafeFormat(_("not carried out, \"%s\" is the root of a drive"),
                                         {FDriveRoots.join(u", "_s)}));
                } else {
                    synchronised = true;
                    log.WriteToLog(1, SyncLine + _("Synchronize") + u": "_s + FTarget);
                    // The list and its counter are reused for the orphans. From here on they no
                    // longer describe the restored files, whose number is kept in restored.
                    FSelCount = 0;
                    list.Clear();
                    progress.SetSourceType(ssNoSrc);
                    progress.SetPrompt(_("Scanning directories for synchronizing"));
                    progress.SetStepStyle(npsContinuous);
                    progress.Refresh();
                    QCoreApplication::processEvents();
                    engine.SetLog(&scanLog);
                    engine.Scans().ScanSyncOrphans(FSourceDir, FTarget, QString(), list, FSelCount);
                    engine.SetLog(&log);
                    if (FSelCount > 0) {
                        // An unattended run deletes without asking; an interactive one shows the
                        // orphans first, and a refusal leaves the target as it is.
                        bool yes = true;
                        if (Interactive) {
                            TProgressWindow* window = progress.Window();
                            // The display gives way to the dialog and is shown again afterwards
                            // only if it was visible before.
                            const bool visible = window && window->IsVisible();
                            if (visible)
                                window->CloseWindow();
                            TConfirmRequest request;
                            request.CMode = cmCleanupFiles;
                            request.ContextMode = cmView;
                            request.Taskname = QFileInfo(FSetup.RJobName).fileName();
                            request.Source = FTarget;
                            request.sDest = SafeFormat(_("will be synchronized with \"%s\""),
                                                       {ShortenPath(o.Source, 40)});
                            request.sFilter
                                = SafeFormat(_("Filter: %s"), {FSetup.Display().FilterText});
                            request.Anzahl = FSelCount;
                            yes = ConfirmFileSelection(request, list);
                            if (visible)
                                window->ShowWindow();
                        }
                        if (yes) {
                            progress.SetPrompt(_("Deleting files"));
                            // Tested after the confirmation and directly before the deletion,
                            // because the dialog can stay open for any length of time.
                            if (const int rc = FolderError(FSourceDir); rc != 0) {
                                // The backup went while the orphans were listed: every file
                                // of the target would now look deleted from it.
                                ++syncErrors;
                                log.WriteErrorToLog(
                                    ErrorGroup,
                                    SafeFormat(_("Error reading backup directory, nothing "
                                                 "deleted in \"%s\""),
                                               {FTarget}),
                                    rc);
                            } else {
                                deleted = DeleteOrphans(list, FTarget, syncErrors);
                                // The whole target is searched, so folders that were empty before
                                // the deletion go as well. This is left out when empty folders are
                                // wanted or when there were no orphans.
                                if (!o.EmptyDirs && list.Count() > 0)
                                    RemoveEmptyDirs(FTarget, QString());
                            }
                        }
                    }
                    progress.SetStepStyle(npsNormal);
                }
            }

            // The final status, the end lines.
            const QString sync = synchronised && deleted > 0
                ? CountText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"),
                            deleted, true)
                : QString();
            // Takes restored by reference, so the texts made after the correction in the error
            // branch show the corrected number.
            const auto restoredText = [&restored] {
                return CountText(_("No files restored"), _("1 file restored"),
                                 _("%u files restored"), restored, true);
            };
            TResultStatus mode = psOK;
            QString line1;
            QString line2;
            // Red is the preset for every outcome; the OK branch alone changes it to blue.
            qint32 color = StatusRed;
            // The order of the branches is their rank: failed clearing, errors, warnings, stop,
            // OK. A run that was stopped after an error therefore ends as an error, not as
            // cancelled.
            if (errors < 0) {
                mode = psError;
                // The detail has to move to line1 before statusText is replaced by the general
                // text.
                line1 = statusText;
                statusText = _(" - Error on restore!");
                host.SetExitCode(exRunErrors);
            } else if (errors > 0 || syncErrors > 0 || scanLog.Errors > 0) {
                mode = psError;
                // The files the pass failed on were counted as restored.
                restored = std::max(0, restored - errors);
                // With 10 files counted, 2 errors of the pass and 1 of the synchronisation, the
                // text names 8 restored files and 3 errors. Errors of the scans and the
                // synchronisation do not lower the number of restored files, since these were
                // never counted among them.
                const int all = errors + syncErrors + scanLog.Errors;
                line1 = restoredText() + u" - "_s
                    + CountText(QString(), _("1 error"), _("%u errors"), all, true);
                statusText = SafeFormat(_("%u error(s) during restore"), {all});
                host.SetExitCode(exRunErrors);
            } else if (warnings > 0) {
                // Warnings alone are shown as an error and set the same exit code as errors;
                // errorFlag stays true for the mail.
                mode = psError;
                line1 = SafeFormat(_("%u warning(s) during restore"), {warnings}) + u" - "_s
                    + SafeFormat(_("%u files restored"), {restored});
                statusText = SafeFormat(_("%u warning(s) during restore"), {warnings});
                host.SetExitCode(exRunErrors);
            } else if (progress.Stopped()) {
                mode = psCancel;
                line1 = _("Canceled by user") + u" - "_s + restoredText();
                line2 = sync;
                statusText = _("Canceled by user");
                host.SetExitCode(exCancelled);
            } else {
                color = StatusBlue;
                progress.SetTotalProgress(100);
                line1 = restoredText();
                line2 = sync;
                statusText = _("OK");
                errorFlag = false;
            }
            // A quiet run passes a negative waiting time: 10 becomes -10, and 0 becomes -1. An
            // interactive run passes 0, any other the time as given. Without a lent display no
            // status is shown and the result follows from the outcome.
            if (shown)
                progressResult = progress.ShowStatus(mode, _("Restore finished"), line1, line2,
                                                     color, waitValue);
            else
                progressResult = mode == psCancel ? srCanceled : srNoAction;

            if (taskLog)
                taskLog->WriteErrorSummary();
            const TDateTime now = Now();
            const QString endLine = RunLine + _("End") + u": "_s + TaskDateTimeText(now);
            // Times are counted in days, so a difference of 0.25 gives 21600000 milliseconds. The
            // lower limit of 0 covers a clock that was set back during the run.
            const qint64 msecs
                = std::max<qint64>(0, std::llround((now - engine.StartTime) * MSecsPerDay));
            mail.AddToMail(endLine);
            log.WriteToLog(
                1, endLine + u" - "_s + _("Elapsed time: ") + TRunProgress::ElapsedTimeText(msecs));
            // Also serves as the summary of the mail sent at the end.
            textLine = u"  "_s + _("Status: ") + statusText + u" ("_s + restoredText()
                + (sync.isEmpty() ? QString() : u" - "_s + sync) + u')';
            mail.AddToMail(textLine);
            log.WriteToLog(1, textLine);
            // The result is a set of bits, of which this one asks for the log. The log is flushed
            // first, so that the file shown contains the end lines just written.
            if (progressResult & srShowLog) {
                log.FlushLogFile(1);
                host.ShowLog(log.LastLogFile());
            }
        } catch (const EQvError& e) {
            unexpected = true;
            statusText = _("Unexpected error");
            log.WriteToLog(1, ErrorLine + statusText + u" ("_s + e.Message() + u')');
        } catch (const std::exception& e) {
            unexpected = true;
            statusText = _("Unexpected error");
            log.WriteToLog(1,
                           ErrorLine + statusText + u" ("_s + QString::fromUtf8(e.what()) + u')');
        }
        // The final status may not have been reached, so the display is ended here. The summary is
        // emptied, as it could stem from before the exception; statusText tells the mail what
        // happened.
        if (unexpected) {
            progress.Terminate();
            textLine.clear();
            host.SetExitCode(exRunErrors);
        }
    }

    // Each way that got past the scan and was not cancelled there comes through here, after its
    // log lines have been written.
    sendMail(textLine);
    return StatusResultToBuResult(progressResult);
}

} // namespace qv
