/*
 * Brings the remote copy of a source folder in line with the source by deleting, renaming or
 * moving aside the remote files and folders that are to go. A call sets up the name rules, the
 * file selection and the watch on the source, then walks depth first: the subfolders of a folder,
 * then its files, then the emptied folder itself. Requests to the server mostly use bare names, so
 * the client's current folder is shared state that each step has to restore before the next one
 * runs. The watch is asked again before changes, which ends the walk when the source disappears.
 * Both counters run through the whole recursion by reference.
 */
#include "engine/FtpSync.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/Masks.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "engine/CopySupervisor.h"
#include "engine/RunFtp.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"
#include "services/FtpList.h"
#include "services/FtpPaths.h"
#include "task/ExtList.h"
#include "task/SecCopies.h"
#include "task/TaskData.h"

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString Blanks6 = u"      "_s;
const QString Blanks8 = u"        "_s;
const QString Arrow = u"     -> "_s;
const QString SyncGroup = u"S"_s;
// A listing that fails stops the whole run, as a lost connection of the copies does.
const QString BackupGroup = u"B"_s;

// Servers and settings differ in the final slash, so "/a/b/" and "/a/b" count as the same folder;
// case still matters.
bool SameFtpDir(const QString& a, const QString& b)
{
    return ExcludeTrailingSlash(a) == ExcludeTrailingSlash(b);
}

} // namespace

// Keeps references, so the arguments must outlive the object. The selection stays empty here and
// is built by the first SyncFtpDestinationDir call.
TFtpDestSync::TFtpDestSync(const TTaskData& task, const TRunState& state, TRunLog& log,
                           TRunProgressView& progress, const TSelectionRun& selection, TRunFtp& ftp,
                           TCopyClock& clock)
    : FTask(task)
    , FState(state)
    , FLog(log)
    , FProgress(progress)
    , FSelectionRun(selection)
    , FFtp(ftp)
    , FClock(clock)
    , FNames(SyncNameSettingsOf(task))
    , FWatch(log)
{
}

// Entry for a whole source: the empty subDir marks the top level, and remoteFolder serves both as
// the text shown and as the folder the client must stand in.
bool TFtpDestSync::SyncFtpDir(const QString& source, const QString& remoteFolder,
                              TExtensionList& entry, int& delCount, int& fileCount)
{
    return SyncFtpDestinationDir(source, remoteFolder, QString(), remoteFolder, false, delCount,
                                 fileCount, entry);
}

bool TFtpDestSync::SyncFtpDestinationDir(const QString& source, const QString& ftpDest,
                                         const QString& subDir, const QString& ftpDir,
                                         bool selected, int& delCount, int& fileCount,
                                         TExtensionList& extList)
{
    // A call for a subfolder of the same source reuses the selection and the running watch. A
    // top-level call, the first call or a change of source builds them anew, so that nothing is
    // judged by the state of another source.
    if (subDir.isEmpty() || !FSelection || source != FWatch.Source()) {
        FNames = SyncNameSettingsOf(FTask);
        FSelection.emplace(FSelectionRun, FLog, [this] { return FClock.Now(); });
        FWatch.Start(source);
    }
    // What the top folder still holds interests no one above it, so this is dropped after the
    // walk.
    TDirLeft left;
    return Walk(source, ftpDest, subDir, ftpDir, selected, delCount, fileCount, extList, left);
}

// Brings the client back to dir and sends no request when it is already there. An empty dir means
// the path was not known; then one step up is made, which is right only when the client stands
// exactly one level below the goal.
bool TFtpDestSync::ReturnTo(const QString& dir, const QString& shown)
{
    if (!dir.isEmpty() && SameFtpDir(FFtp.CurrentDir(), dir))
        return true;
    if (dir.isEmpty() ? FFtp.ChangeOneDirUp() : FFtp.ChangeToDir(dir))
        return true;
    FLog.WriteErrorToLog(1, SyncGroup, _("Error changing to subdirectory on FTP server: ") + shown,
                         _("Last FTP response: ") + FFtp.ChangeDirResponse(), QString());
    return false;
}

void TFtpDestSync::ShowDeleted(int delCount)
{
    FProgress.WriteStatus(2, SyncDeletedText(delCount));
}

QString TFtpDestSync::Indent() const
{
    // Both low bits of the log mode must be set for the arrow: 7 & 3 is 3 and gives it, 6 & 3 is 2
    // and gives plain blanks.
    return (FLog.CurrentLogMode() & 3) == 3 ? Arrow : Blanks6;
}

// Handles one remote folder and those below it. False means that something failed or the walk was
// cut short; left tells the caller whether subfolders remain and whether the folder itself was
// deleted, and is meaningful only after a true result.
bool TFtpDestSync::Walk(const QString& source, const QString& ftpDest, const QString& subDir,
                        const QString& ftpDir, bool selected, int& delCount, int& fileCount,
                        TExtensionList& extList, TDirLeft& left)
{
    const int mode = FTask.SyncMode;
    // Any other mode removes nothing and counts as success.
    if (mode < 1 || mode > 3)
        return true;
    const bool top = subDir.isEmpty();
    // Nothing is removed below a source that cannot be read: every file would look gone.
    if (!FWatch.StillThere())
        return false;
    if (!FFtp.ReConnectListed(ftpDir, true)) {
        FLog.WriteErrorToLog(1, SyncGroup, _("FTP connection lost!"));
        FProgress.SetStopped(true);
        return false;
    }
    // The names below are relative: the client must stand in FtpDir. (A relative FtpDir of the
    // top is where the run left the client.)
    if (IsAbsoluteFtpPath(ftpDir) && !ReturnTo(ftpDir, ftpDir))
        return false;
    // Taken before going down, since it is the way back once this folder is finished.
    const QString parent = FFtp.CurrentDir();
    // Only the last part is needed, as the client already stands in the parent: "a/b" gives "b",
    // and "a" without a slash gives "a" because -1 + 1 is 0.
    const QString n = top ? QString() : subDir.mid(subDir.lastIndexOf(u'/') + 1);
    if (!top && !FFtp.ChangeToDir(n)) {
        FLog.WriteErrorToLog(1, SyncGroup,
                             _("Error changing to subdirectory on FTP server: ")
                                 + IncludeTrailingSlash(FFtp.CurrentDir()) + n,
                             FFtp.LastErrorText(), QString());
        return false;
    }
    const QString here = FFtp.CurrentDir();

    TDirectoryList dirs;
    // A failure here ends this folder only: the caller's loop returns to its own folder and goes
    // on with the next entry. A failed file listing in SyncFiles stops the run instead.
    if (!FFtp.GetDirList(dirs)) {
        FLog.WriteErrorToLog(1, SyncGroup,
                             _("Error reading directory list from FTP server - directory: ") + here,
                             FFtp.LastErrorText(), QString());
        return false;
    }
    bool result = true;
    // Counts the subfolders still on the server, including those kept on purpose and those whose
    // removal failed. A single one keeps this folder from being deleted.
    int subDirsLeft = 0;
    const QString s = SyncDirOf(source, subDir);
    for (int i = 0; i < dirs.Count(); ++i) {
        if (FProgress.Stopped() || FWatch.Lost()) {
            result = false;
            break;
        }
        const QString m = dirs.Strings(i);
        const QString sm = s + m + PathDelim;
        // The scan walks a link to a folder as a folder, so its copies are no leftovers.
        const bool exists = SyncSourceDirExists(sm, true);
        const bool tagged = extList.SubDirList.IndexOf(sm) >= 0;
        const TSyncDirStep step = SyncDirStep(mode, extList.IncludeDirs, selected, exists, tagged);
        bool ok = true;
        bool gone = false;
        if (step.Enter) {
            TDirLeft below;
            ok = Walk(source, ftpDest, SyncSubDirOf(subDir, m), here, step.Selected, delCount,
                      fileCount, extList, below);
            gone = below.Removed;
            // A walk that failed below may have left the client there; the names of the next
            // entries are relative to this folder.
            if (!ok && (FProgress.Stopped() || !ReturnTo(here, here))) {
                result = false;
                break;
            }
            // Only remaining subfolders hold this back; files still in the folder go with it. A
            // folder the walk below has already deleted is skipped, since a second removal would
            // find nothing.
            if (ok && step.RemoveWhenBare && !below.SubDirs && !gone && !FProgress.Stopped())
                ok = RemoveFtpDestSubDir(subDir, m, dirs, delCount, fileCount, gone);
        } else if (step.Remove) {
            ok = RemoveFtpDestSubDir(subDir, m, dirs, delCount, fileCount, gone);
        }
        if (!gone)
            ++subDirsLeft;
        result = ok && result;
    }

    // Without a file pass nobody knows what the folder holds.
    const bool filePass = result && (top || selected);
    // The three counts decide later whether the folder is empty. With 5 files listed, 4 examined
    // and 4 removed, one skipped file is still there and the folder stays; with 0 in all three it
    // was empty from the start and is deleted too.
    int listed = 0;
    int examined = 0;
    int removed = 0;
    bool madeFolder = false;
    if (filePass
        && !SyncFiles(source, ftpDest, subDir, dirs, delCount, fileCount, extList, listed, examined,
                      removed, madeFolder))
        return false;
    // A copies folder made during the file pass is not in dirs, which was read earlier, so it has
    // to be added here.
    left.SubDirs = subDirsLeft > 0 || madeFolder;
    // After a failure the client may still stand in this folder; the caller's loop takes it back.
    // The top level never changed folder and has nothing to undo.
    if (top || !result)
        return result && !FWatch.Lost();

    // The step up must come before the deletion, because n is a name relative to the parent.
    if (!ReturnTo(parent, parent.isEmpty() ? u".."_s : parent))
        return false;
    // A folder whose every file went is removed; the server keeps no empty folders of
    // synchronised sources.
    if (filePass && !left.SubDirs && listed == examined && removed == examined
        && FWatch.StillThere() && FFtp.DeleteDir(n)) {
        // Tells the caller's loop not to count this folder as left, so that a chain of emptied
        // folders can disappear from the bottom up.
        left.Removed = true;
        FLog.WriteToLog(3, Blanks6 + SafeFormat(_("Empty directory was deleted: \"%s\""), {n}));
    }
    return !FWatch.Lost();
}

// Judges each file of the current remote folder and deletes it, renames it or moves it into the
// copies folder. A file that cannot be changed is logged and passed over without failing the pass;
// it then keeps removed below examined, and so the folder in place.
bool TFtpDestSync::SyncFiles(const QString& source, const QString& ftpDest, const QString& subDir,
                             const TDirectoryList& dirs, int& delCount, int& fileCount,
                             TExtensionList& extList, int& listed, int& examined, int& removed,
                             bool& madeFolder)
{
    FLog.WriteToLog(
        3, Blanks6 + SafeFormat(_("Scanning FTP subdirectory: \"%s\""), {FFtp.CurrentDir()}));
    FProgress.SetPrompt(IncludeTrailingSlash(ftpDest) + subDir);
    TFileList files;
    if (!FFtp.GetFileList(files)) {
        FLog.WriteErrorToLog(1, BackupGroup, _("FTP connection lost!"), FFtp.LastErrorText(),
                             QString());
        FProgress.SetStopped(true);
        return false;
    }
    const bool top = subDir.isEmpty();
    const QString s = SyncDirOf(source, subDir);
    const TSecSettings& sec = FTask.SyncSec;
    const QString folder = sec.DirPrefix + ProgramSettings.SecCopySettings.SyncSuffix;
    bool folderThere = dirs.IndexOf(folder) >= 0;
    listed = files.Count();
    for (int i = 0; i < files.Count(); ++i) {
        const QString f = files.Strings(i);
        FLog.WriteToLog(
            3, Blanks6 + SafeFormat(_("File at FTP destination is being examined: \"%s\""), {f}));
        // Skipped names are left out of examined but are part of listed, which protects their
        // folder from deletion.
        if (IsSyncSkippedFile(f, top))
            continue;
        ++fileCount;
        ++examined;
        ShowSyncProgress(FProgress, fileCount, extList.SyncCount, FClock.Now(), FState.StartTime);
        // Lets pending events in, so a stop requested by the user is seen by the check that
        // follows.
        FClock.ProcessMessages();
        if (FProgress.Stopped())
            return false;

        // Only the extension tells what a remote file stands for: its headers are not read.
        TSyncName sn = SyncSourceName(QString(), f, FNames, false);
        // A backup copy is judged by the file it was made from: with ".old" as the fixed suffix,
        // "a.txt.old" is looked up in the source as "a.txt".
        if (FNames.BakFiles && HasFixedSuffix(sn.Name, FNames.BakFileSuffix, true))
            sn.Name = RemoveFixedSuffix(sn.Name, FNames.BakFileSuffix);
        const QString rel = SyncSubDirOf(subDir, f);
        if (!SyncFileGoes(FTask, *FSelection, s, f, sn, top, extList)) {
            FLog.WriteToLog(3,
                            Blanks8 + SafeFormat(_("Existing source file: \"%s\""), {s + sn.Name}));
        } else if (FTask.SyncFiles) {
            // Copies kept in place are never renamed once more.
            if (sec.DirMode != sdNone
                || IsOrdinarySyncFile(f, sec.FileSuffix, sn.Zip, sn.Gz, sn.Enc)) {
                // Asked again right before the change: the source may have gone since the
                // selection looked, and then the file would only seem deleted.
                if (!FWatch.StillThere())
                    return false;
                const QString target
                    = SyncCopyName(sn, sec.FileSuffix, FFtp.GetLocalFileTime(files, f));
                QString newName = target;
                bool ready = true;
                if (sec.DirMode == sdNone) {
                    // A suffix that adds nothing ("+") keeps the file under its own name: it
                    // stays rather than go in place of its copy.
                    if (target == f)
                        continue;
                    if (files.IndexOf(target) >= 0)
                        (void)FFtp.DeleteFile(target, true); // a failure shows in the rename
                } else {
                    newName = folder + u'/' + target;
                    // The folder is made when the first file needs it. After a failure the flag
                    // stays false, so the next file tries again.
                    if (!folderThere) {
                        folderThere = FFtp.MakeDir(folder);
                        madeFolder = madeFolder || folderThere;
                    }
                    // An older copy of the same name has to make way first. A result of 0 leaves
                    // the file where it is, and it is then logged as a failed rename.
                    ready = folderThere && FFtp.DeleteSubDirFile(folder, target) != 0;
                }
                const QString newRel = SyncSubDirOf(subDir, newName);
                if (ready && FFtp.RenameFile(f, newName, true)) {
                    ++delCount;
                    ++removed;
                    ShowDeleted(delCount);
                    FLog.WriteToLog(2,
                                    Indent()
                                        + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                                     {_("File"), rel, newRel}));
                } else {
                    FLog.WriteErrorToLog(1, SyncGroup,
                                         SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                                    {_("File"), rel, newRel}),
                                         FFtp.LastErrorText(), QString());
                }
            }
        } else {
            if (!FWatch.StillThere())
                return false;
            if (FFtp.DeleteFile(f, true)) {
                ++delCount;
                ++removed;
                ShowDeleted(delCount);
                FLog.WriteToLog(2, Indent() + SafeFormat(_("File was deleted: \"%s\""), {rel}));
            } else {
                FLog.WriteErrorToLog(1, SyncGroup,
                                     SafeFormat(_("Error deleting file: \"%s\""), {rel}),
                                     FFtp.LastErrorText(), QString());
            }
        }
        if (FProgress.Stopped())
            return false;
        FClock.ProcessMessages();
    }
    return true;
}

// Removes or sets aside the subfolder m of the client's current folder. True with gone still false
// means the folder was kept on purpose because it holds copies; false means that the attempt
// failed or the source is no longer there.
bool TFtpDestSync::RemoveFtpDestSubDir(const QString& subDir, const QString& m,
                                       const TDirectoryList& dirs, int& delCount, int& fileCount,
                                       bool& gone)
{
    gone = false;
    const QString rel = SyncSubDirOf(subDir, m);
    // Examined whatever happens to them, so that the next run's percentage counts them.
    const int count = FFtp.DirFiles(m);
    fileCount += count;
    const TSecSettings& sync = FTask.SyncSec;
    const bool bakFolder = FTask.BakFiles && MatchesMask(m, FTask.BakSec.DirPrefix + u'*');
    const QString keptLine = Blanks6
        + SafeFormat(_("Directory \"%s\" contains security copies and was not deleted"), {rel});

    if (FTask.SyncFiles) {
        // A folder that already bears the prefix is itself a copy, and renaming it again would add
        // one more prefix on each run.
        if (MatchesMask(m, sync.DirPrefix + u'*') || bakFolder) {
            FLog.WriteToLog(3, keptLine);
            return true;
        }
        if (!FWatch.StillThere())
            return false;
        // With "_" as prefix and an empty suffix, "docs" becomes "_docs" beside the original.
        const QString target = sync.DirPrefix + m + ExpandSyncDirSuffix(sync.DirSuffix);
        const QString targetRel = SyncSubDirOf(subDir, target);
        if (dirs.IndexOf(target) >= 0) {
            // Counts the files of the older copy, which are no leftovers of this run, so the
            // number is not added to delCount.
            int deleted = 0;
            (void)FFtp.RemoveTree(target, deleted); // a failure shows in the rename
        }
        if (!FFtp.RenameFile(m, target, true)) {
            FLog.WriteErrorToLog(1, SyncGroup,
                                 SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                            {_("Directory"), rel, targetRel}),
                                 FFtp.LastErrorText(), QString());
            return false;
        }
        gone = true;
        // Uses the count taken before the rename, since a rename of the whole folder reports no
        // files.
        delCount += count;
        ShowDeleted(delCount);
        FLog.WriteToLog(2,
                        Indent()
                            + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                         {_("Directory"), rel, targetRel})
                            + FileCountText(count, true));
        return true;
    }

    // When deleting, only backup folders are spared; folders with the synchronisation prefix get
    // no exception here.
    if (bakFolder) {
        FLog.WriteToLog(3, keptLine);
        return true;
    }
    if (!FWatch.StillThere())
        return false;
    int deleted = 0;
    const bool ok = FFtp.RemoveTree(m, deleted);
    // What went before a failure is gone all the same.
    delCount += deleted;
    ShowDeleted(delCount);
    if (!ok) {
        FLog.WriteErrorToLog(1, SyncGroup, SafeFormat(_("Error deleting directory: \"%s\""), {rel}),
                             FFtp.LastErrorText(), QString());
        return false;
    }
    // Set only after the whole tree went. A partly deleted folder still counts as left, which
    // keeps its parent from being removed.
    gone = true;
    FLog.WriteToLog(2,
                    Indent() + SafeFormat(_("Directory was deleted: \"%s\""), {rel})
                        + FileCountText(count, true));
    return true;
}

} // namespace qv
