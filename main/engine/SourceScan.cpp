#include "engine/SourceScan.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "engine/CopySupervisor.h"
#include "engine/FileSelection.h"
#include "engine/ScanPaths.h"
#include "files/FileAttributes.h"
#include "files/FileErrors.h"
#include "files/FileUtils.h"
#include "files/FindFiles.h"
#include "files/LongPaths.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"
#include "task/ExtList.h"
#include "task/TaskData.h"

#include <QFileInfo>

#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString Blanks6 = u"      "_s;
const QString ErrorGroup = u"B"_s;
const QString AllEntries = u"*.*"_s;

// The files of a directory listing: every kind but directories.
constexpr quint32 FileListAttr = faReadOnly | faHidden | faSysFile | faArchive | faNormal;

// How long the scan sleeps between two looks at a paused display.
constexpr int PauseSleepMs = 100;
// The least time between two passes of the message loop while files are scanned.
constexpr qint64 MessagePassMs = 10;

QString AttrText(quint32 attr)
{
    return u" ("_s + FileAttrToStr(attr) + u')';
}

} // namespace

// What one call of BackupDirectory keeps for the walk in its directory, also when a followed
// link moves the walk (the continuation reaches it through FFrame).
struct TSourceScan::TDirFrame
{
    QString FtpRoot;
    bool AskUser = false;
    TScanCounters& Counters;
    const TExtensionList& ExtList;
    bool IsRoot = false; // the run's call for the source root
    bool IsLink = false; // the directory is a link or a mount point
    TDirSelection Selection;
    bool DestMade = false; // PrepareDestination made the destination directory itself
    // The folders the walk is in, this one first, while its subdirectories are walked.
    const TWalkedFolder* Way = nullptr;
};

TSourceScan::TSourceScan(const TSourceScanServices& services)
    : FServices(services)
{
    Q_ASSERT_X(!IsArchiveModeOf(FServices.State.DestMode) || FServices.Archive, "TSourceScan",
               "an archive layout needs its archive branch");
    Q_ASSERT_X(!FServices.State.BuFtp || FServices.Ftp, "TSourceScan",
               "an FTP destination needs its FTP branch");
}

bool TSourceScan::IsArchiveModeOf(int destMode)
{
    return destMode >= 4 && destMode <= 7;
}

bool TSourceScan::ArchiveMode() const
{
    return IsArchiveModeOf(FServices.State.DestMode) && FServices.Archive;
}

bool TSourceScan::RunArchiveMode() const
{
    return ArchiveMode() && FServices.State.DestMode <= 5;
}

bool TSourceScan::DirArchiveMode() const
{
    return ArchiveMode() && FServices.State.DestMode >= 6;
}

bool TSourceScan::FtpDestination() const
{
    return FServices.State.BuFtp && FServices.Ftp;
}

bool TSourceScan::LocalDestination() const
{
    return !RunArchiveMode() && !FtpDestination();
}

void TSourceScan::BackupDirectory(const QString& root, const QString& destRoot,
                                  const QString& ftpRoot, const QString& subDir,
                                  const QString& lastLink, TFileTimestamps& dirTimestamps,
                                  quint32 dirAttr, bool selected, bool askUser,
                                  TScanCounters& counters, const TExtensionList& extList)
{
    if (subDir.isEmpty() && LocalDestination()) {
        // The destination's file system decides the size limit of every file of this source.
        FServices.DecisionRun.FileSystemName = FServices.Volume.FileSystemName(destRoot);
        // A destination root that is not there yet (with EmptyDirs it is made only for its
        // first file) must not count as entered: the decision makes only what lies below the
        // directory entered last.
        TDecisionRun& run = FServices.DecisionRun;
        if (SamePath(run.CurDir, destRoot) && !FServices.DestFs.DirectoryExists(destRoot))
            run.CurDir = GetExistingParentDir(destRoot, QString());
        run.FreshDir.clear();
    }

    TLinkWalk walk {root, destRoot, subDir, lastLink, dirTimestamps, dirAttr};
    walk.Way = FFrame ? FFrame->Way : nullptr;
    const QString srcDir = walk.SrcDir();
    QString target;
    quint8 kind = lkNone;
    TDirFrame frame {ftpRoot, askUser, counters, extList, false, false, {}};
    frame.IsRoot = subDir.isEmpty();
    frame.IsLink = !frame.IsRoot && GetDirLinkInfo(srcDir, int(dirAttr), target, kind);
    frame.Selection = FServices.Selection.SelectDirectory(srcDir, frame.IsRoot, selected,
                                                          frame.IsLink, dirAttr, extList);
    if (!frame.Selection.Enter) {
        UpdateTotalSize(counters.FileCount, counters.ByteCount);
        return;
    }

    TDirFrame* outer = std::exchange(FFrame, &frame);
    if (frame.Selection.Selected) {
        // Goes on in ContinueWalk unless the directory is a link that is not followed.
        FServices.Links.HandleDirectory(walk, *this);
    } else {
        walk.LastLink = srcDir;
        const TWalkedFolder here = TWalkedFolder::Of(srcDir, walk.Way);
        walk.Way = &here;
        ScanDirectory(walk, frame);
    }
    FFrame = outer;
}

void TSourceScan::ContinueWalk(const TLinkWalk& walk)
{
    if (FFrame)
        ScanDirectory(walk, *FFrame);
}

bool TSourceScan::PrepareDestination(const TLinkWalk& walk, TDirFrame& frame,
                                     TScanDirContext& context, TArchiveDir& archiveDir)
{
    if (FtpDestination() && !RunArchiveMode())
        return FServices.Ftp->EnterDirectory(frame.FtpRoot, walk.SubDir, context);
    if (walk.SubDir.isEmpty() && FServices.Task.EmptyDirs)
        return true;
    if (RunArchiveMode())
        return FServices.Archive->AddDirEntry(archiveDir, context);
    // With EmptyDirs the directory is made only for its first copied file.
    if (FServices.Task.EmptyDirs)
        return true;
    const QString destDir = walk.DestDir();
    const bool existed = FServices.DestFs.DirectoryExists(destDir);
    if (FServices.DestOps.CreateDestDir(destDir, !walk.SubDir.isEmpty())) {
        frame.DestMade = !existed;
        return true;
    }
    ++frame.Counters.ErrorCount;
    return false;
}

void TSourceScan::ScanDirectory(const TLinkWalk& walk, TDirFrame& frame)
{
    frame.Way = walk.Way;
    const QString srcDir = walk.SrcDir();
    TScanCounters& counters = frame.Counters;
    TScanDirContext context {counters, walk.Root, walk.DestRoot, walk.SubDir, frame.AskUser};
    TArchiveDir archiveDir;
    archiveDir.SrcDir = srcDir;
    archiveDir.DestDir = walk.DestDir();

    bool selected = frame.Selection.Selected;
    bool passDown = frame.Selection.PassDown;
    if (selected) {
        FServices.Log.WriteToLog(3,
                                 Blanks6 + SafeFormat(_("Current directory: \"%s\""), {srcDir})
                                     + AttrText(walk.DirAttr));
        if (!PrepareDestination(walk, frame, context, archiveDir))
            selected = passDown = false;
        if (FServices.Progress.Stopped())
            return;
    }

    bool listed = true;
    if (((frame.ExtList.IncludeDirs && !frame.IsLink) || selected) && !FServices.Progress.Stopped())
        listed = BackupSubdirectories(walk, frame, selected, passDown, context);
    if (FServices.Progress.Stopped())
        return;

    // Files directly in the root of a source of tagged directories stay out; the layouts with
    // one archive per directory still write the root's archive, with no file in it.
    const bool scanFiles = listed && selected;
    const bool rootArchiveOnly = frame.IsRoot && !frame.Selection.FilesSelected;
    if (!scanFiles || (rootArchiveOnly && !DirArchiveMode())) {
        UpdateTotalSize(counters.FileCount, counters.ByteCount);
        return;
    }

    bool archiveOpened = false;
    bool finish = true;
    if (DirArchiveMode()) {
        archiveOpened = FServices.Archive->OpenDirArchive(archiveDir, context);
        finish = archiveOpened;
    } else if (FtpDestination() && !ArchiveMode()) {
        if (!FServices.Ftp->ListDirectory(context)) {
            FServices.Progress.SetStopped(true);
            return;
        }
    }

    if (finish) {
        if (frame.DestMade && LocalDestination() && !ArchiveMode())
            KnowFreshDestination(walk.DestDir());
        const bool scanned
            = rootArchiveOnly || ScanFiles(walk, frame, context, archiveDir, archiveOpened);
        FServices.DecisionRun.FreshDir.clear();
        if (!scanned)
            return;
        if (FtpDestination())
            FServices.Ftp->InvalidateListing();
        if (ArchiveMode())
            FServices.Archive->FinishDirectory(archiveDir, context);
        if (LocalDestination() && FServices.Launcher.CopyPending()) {
            // Its evaluation may ask for another medium: nothing of the run holds the full one.
            FServices.DecisionRun.LookFolder.Release();
            const TEvalOutcome outcome = FServices.Launcher.FinishPendingCopy();
            ShowTotalProgress(counters.FileCount, counters.ByteCount);
            if (outcome == eoStop)
                return;
        }
        if (FServices.Progress.Stopped())
            return;
        ResetArchiveAttribute(walk, context, counters);
        if (LocalDestination() && !walk.SubDir.isEmpty())
            FinishDestDirectory(walk);
        DeleteEmptySource(walk);
    }

    if (FtpDestination() && !RunArchiveMode() && !walk.SubDir.isEmpty()
        && !FServices.Progress.Stopped())
        FServices.Ftp->LeaveDirectory(context);
    UpdateTotalSize(counters.FileCount, counters.ByteCount);
}

bool TSourceScan::BackupSubdirectories(const TLinkWalk& walk, TDirFrame& frame, bool dirSelected,
                                       bool passDown, TScanDirContext& context)
{
    const QString srcDir = walk.SrcDir();
    TSearchRec sr;
    // The files are read by the scan of the files; here only folders count.
    int rc = FindFirstDirs(srcDir + AllEntries, faAnyFile, sr);
    // Nothing at all to list is an empty directory, not an error.
    if (rc == ERROR_FILE_NOT_FOUND)
        rc = ERROR_NO_MORE_FILES;
    QString lastName;
    // While a snapshot stands in for the volume, a folder it does not hold came after it (the
    // snapshots' own folder among them): nothing of it is read, so it is not entered.
    const QString& snapshotMap = FServices.Selection.Run().ReplSourceDrv;
    while (rc == 0) {
        lastName = sr.Name;
        if ((sr.Attr & faDirectory) && NotDotDir(sr.Name)
            && (snapshotMap.isEmpty()
                || XlDirectoryExists(ReplaceDriveByMap(AddPath(srcDir, sr.Name), snapshotMap),
                                     false))) {
            TFileTimestamps timestamps;
            FileTimestampsOf(timestamps, sr.FindData);
            BackupDirectory(walk.Root, walk.DestRoot, frame.FtpRoot, AddPath(walk.SubDir, sr.Name),
                            walk.LastLink, timestamps, sr.Attr, passDown, frame.AskUser,
                            frame.Counters, frame.ExtList);
            if (FServices.Progress.Stopped())
                break;
        }
        rc = FindNext(sr);
    }
    const QList<TInvalidEntry> invalid = sr.InvalidEntries;
    FindClose(sr);
    if (FServices.Progress.Stopped())
        return true;
    if (dirSelected) {
        QList<TInvalidEntry> dirs;
        for (const TInvalidEntry& e : invalid)
            if (e.Attr & faDirectory)
                dirs << e;
        ReportInvalidNames(srcDir, dirs, frame.Counters);
    }
    if (rc == 0 || rc == ERROR_NO_MORE_FILES)
        return true;
    if (dirSelected || !frame.ExtList.IncludeDirs) {
        const QString text = rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND
            ? _("Directory \"%s\" not found!")
            : _("Error accessing directory: \"%s\"");
        FServices.Log.WriteErrorToLog(ErrorGroup,
                                      SafeFormat(text, {srcDir}) + u" ("_s + lastName + u')', rc);
        ++frame.Counters.ErrorCount;
        // The root entered no remote level of its own.
        if (dirSelected && FtpDestination() && !RunArchiveMode() && !walk.SubDir.isEmpty())
            FServices.Ftp->ChangeOneDirUp(context);
    }
    return false;
}

void TSourceScan::KnowFreshDestination(const QString& destDir)
{
    // The run made the directory; what is in it now are the levels of the source's
    // subdirectories and what the run wrote into them, which one listing tells.
    TDecisionRun& run = FServices.DecisionRun;
    std::vector<TWin32FindData> entries;
    if (FServices.DestFs.ListDirectory(destDir, entries) != 0)
        return;
    run.FreshNames.clear();
    for (const TWin32FindData& e : entries)
        run.FreshNames.insert(AddPath(destDir, e.FileName));
    run.FreshDir = destDir;
    run.FreshMedium = FServices.Launcher.MediumChanges();
}

bool TSourceScan::ScanFiles(const TLinkWalk& walk, TDirFrame& frame, TScanDirContext& context,
                            TArchiveDir& archiveDir, bool archiveOpened)
{
    const QString srcDir = walk.SrcDir();
    const QString destDir = walk.DestDir();
    const QString rootDir = AddTrailingDelimiter(walk.Root);
    TScanCounters& counters = frame.Counters;
    FServices.Progress.UpdatePrompt(ssDir, _("is being scanned:"), srcDir, 0);
    FServices.Log.WriteToLog(3, Blanks6 + SafeFormat(_("Scan for files in \"%s\""), {srcDir}));

    TSearchRec sr;
    int rc = FindFirst(srcDir + AllEntries, FileListAttr, sr);
    // A directory without files.
    if (rc == ERROR_FILE_NOT_FOUND)
        rc = ERROR_NO_MORE_FILES;
    bool skipRest = false;
    qint64 lastPass = FServices.Clock.TickCount() - MessagePassMs;
    while (rc == 0) {
        while (FServices.Progress.Paused()) {
            FServices.Clock.Sleep(PauseSleepMs);
            FServices.Clock.ProcessMessages();
        }
        TFileInfo info;
        FileInfoFromSearchRec(info, sr);
        QString typeKey;
        TEvalOutcome outcome = eoContinue;
        if (FServices.Selection.ApplyFileRules(rootDir, srcDir, info, frame.ExtList, counters,
                                               typeKey)
            == frCompare) {
            FServices.Progress.SetStepProgress(0);
            TSelectedFile file;
            file.SName = srcDir + info.Name;
            file.RName = ReplaceDriveByMap(file.SName, FServices.Selection.Run().ReplSourceDrv);
            file.DestName = DestName(info.Name);
            file.SInfo = info;
            FileTimestampsOf(file.Timestamps, sr.FindData);
            outcome = HandFile(file, destDir, context, archiveDir, skipRest);
            ShowTotalProgress(counters.FileCount, counters.ByteCount);
        }
        // Checked after every entry, so that a cancel in a large directory of files that are
        // not selected ends the walk at once too.
        if (outcome == eoStop || FServices.Progress.Stopped()) {
            FindClose(sr);
            Unwind(archiveDir, archiveOpened);
            return false;
        }
        if (skipRest)
            break;
        // A pass costs system calls and more, too much for each of many small files that are
        // up to date; a stop is seen a few milliseconds later at most.
        if (const qint64 now = FServices.Clock.TickCount();
            now - lastPass >= MessagePassMs || now < lastPass) {
            FServices.Clock.ProcessMessages();
            lastPass = now;
        }
        rc = FindNext(sr);
    }
    ReportInvalidNames(srcDir, sr.InvalidEntries, counters);
    if (!skipRest && rc != ERROR_NO_MORE_FILES) {
        FServices.Log.WriteErrorToLog(ErrorGroup, _("Error scanning directory: ") + srcDir, rc);
        ++counters.ErrorCount;
    }
    FindClose(sr);
    return true;
}

TEvalOutcome TSourceScan::HandFile(const TSelectedFile& file, const QString& destDir,
                                   TScanDirContext& context, TArchiveDir& archiveDir,
                                   bool& skipRest)
{
    if (ArchiveMode())
        return FServices.Archive->AddFile(file, archiveDir, context);
    if (FtpDestination())
        return FServices.Ftp->CopyFile(file, context);
    const TFileDecision d
        = FServices.Decision.DecideFile(file, destDir, FServices.DecisionRun, context);
    // The destination directory cannot be made: the directory's other files cannot go there
    // either.
    if (d.SkipDirectory)
        skipRest = true;
    return d.StopWalk ? eoStop : eoContinue;
}

void TSourceScan::Unwind(TArchiveDir& archiveDir, bool archiveOpened)
{
    // No worker outlives the scan: the pending copy is given up as a failed one, without its
    // temporary file.
    if (LocalDestination() && FServices.Launcher.CopyPending())
        FServices.Launcher.FinishFailedCopy();
    if (archiveOpened)
        FServices.Archive->AbandonDirectory(archiveDir);
}

void TSourceScan::ResetArchiveAttribute(const TLinkWalk& walk, const TScanDirContext& context,
                                        TScanCounters& counters)
{
    if (!FServices.Task.ArchBit || walk.SubDir.isEmpty() || context.ArchiveKept
        || !(walk.DirAttr & faArchive))
        return;
    const QString dir = AddPath(walk.Root, walk.SubDir);
    if (const int rc = XlChangeFileAttr(dir, faArchive, true, true); rc != 0) {
        FServices.Log.WriteErrorToLog(ErrorGroup,
                                      SafeFormat(_("Error setting attributes of \"%s\""), {dir})
                                          + AttrText(walk.DirAttr),
                                      rc);
        ++counters.ErrorCount;
    }
}

void TSourceScan::FinishDestDirectory(const TLinkWalk& walk)
{
    const QString destDir = walk.DestDir();
    if (!FServices.DestFs.DirectoryExists(destDir))
        return;
    std::vector<TWin32FindData> entries;
    if (FServices.Task.EmptyDirs && FServices.DestFs.ListDirectory(destDir, entries) == 0
        && entries.empty()) {
        // A read-only directory could not be removed.
        if (!FServices.Task.CopyNoAttributes)
            (void)FServices.DestFs.SetAttr(destDir, faArchive, false);
        if (const int rc = FServices.DestFs.RemoveDir(destDir); rc == 0) {
            FServices.Log.WriteToLog(
                3, Blanks6 + SafeFormat(_("Empty directory was deleted: \"%s\""), {destDir}));
        } else {
            FServices.Log.WriteErrorToLog(
                ErrorGroup,
                SafeFormat(_("Error deleting directory: \"%s\""), {destDir})
                    + AttrText(walk.DirAttr),
                rc);
            if (!FServices.Task.CopyNoAttributes)
                (void)FServices.DestFs.SetAttr(destDir, walk.DirAttr, false);
        }
        return;
    }
    if (!FServices.Task.CopyNoAttributes)
        (void)FServices.DestOps.SetAttrLogged(destDir, walk.DirAttr, false, ErrorGroup);
    if (walk.DirTimestamps.Valid) {
        if (const int rc = XlSetFileTimestamps(destDir, walk.DirTimestamps, true,
                                               FServices.Task.CreationTime, true);
            rc != 0)
            FServices.Log.WriteErrorToLog(2 + LogWarningFlag, ErrorGroup,
                                          FileErrorText(rcTimeStampWarning, destDir), rc);
    }
    if (FServices.Task.CopyPermissions && CarriesPermissions(FServices.State.SourceType)) {
        if (const int rc = XlCopyFileAcl(AddPath(walk.Root, walk.SubDir), destDir); rc != 0)
            FServices.Log.WriteErrorToLog(2 + LogWarningFlag, ErrorGroup,
                                          FileErrorText(rcPermissionsWarning, destDir), rc);
    }
}

void TSourceScan::DeleteEmptySource(const TLinkWalk& walk)
{
    // Never the source root, even when it became empty.
    if (!FServices.Task.DeleteFile || !(FServices.Task.DelSourceDelDir & 1)
        || walk.SubDir.isEmpty())
        return;
    const QString dir = AddPath(walk.Root, walk.SubDir);
    if (!XlIsEmptyDirectory(dir))
        return;
    if (const int rc = XlRemoveDir(dir); rc == 0)
        FServices.Log.WriteToLog(
            3, Blanks6 + SafeFormat(_("Empty directory was deleted: \"%s\""), {dir}));
    else
        FServices.Log.WriteErrorToLog(
            ErrorGroup,
            SafeFormat(_("Error deleting directory: \"%s\""), {dir}) + AttrText(walk.DirAttr), rc);
}

void TSourceScan::UpdateTotalSize(int fileCount, qint64 byteCount)
{
    if (FServices.SizeProgress) {
        if (FServices.State.TotalSize < byteCount) {
            FServices.State.TotalSize = byteCount;
            FServices.Progress.SetTotalAmount(SizeToStr(byteCount, false));
        }
    } else if (FServices.State.TotalSize < fileCount) {
        FServices.State.TotalSize = fileCount;
        FServices.Progress.SetTotalAmount(FileCountText(fileCount, false));
    }
}

void TSourceScan::ShowTotalProgress(int fileCount, qint64 byteCount)
{
    // More found than expected raises the expected total at once, not only when the directory
    // is done: the percentage never passes 100.
    UpdateTotalSize(fileCount, byteCount);
    if (FServices.State.TotalSize <= 0)
        return;
    const double done = FServices.SizeProgress ? double(byteCount) : double(fileCount);
    const int percent = int(std::trunc(100.0 / double(FServices.State.TotalSize) * done));
    FServices.MainWindow.SetProgressInfo(
        DelExt(QFileInfo(FServices.Task.LoadedTaskName).fileName()), percent);
    FServices.Progress.SetTotalProgress(percent);
}

void TSourceScan::ReportInvalidNames(const QString& dir, const QList<TInvalidEntry>& entries,
                                     TScanCounters& counters)
{
    // A name that is not valid text cannot be opened again under any name the scan could
    // give it: it is reported, never copied under a changed name.
    for (const TInvalidEntry& e : entries) {
        FServices.Log.WriteErrorToLog(
            ErrorGroup,
            SafeFormat(_("Invalid file name: \"%s\""), {dir + QString::fromUtf8(e.Name)}),
            int(ERROR_INVALID_NAME));
        ++counters.ErrorCount;
    }
}

QString TSourceScan::DestName(const QString& fileName) const
{
    QString name = ChangeTextCase(fileName, FServices.Task.FnMode);
    if (FServices.Task.ReplMode == cpSimple)
        name = ReplaceInvalidChars(name, FServices.Task.ReplChar);
    return name;
}

// ---- TSourceBackup

namespace {

// The date filters count from the day the run started, also for a source scanned after
// midnight.
TClock RunStartClock(const TRunState& state)
{
    if (state.StartTime == 0)
        return Now;
    return [start = state.StartTime] { return start; };
}

} // namespace

TSourceBackup::TSourceBackup(const TSourceRun& run, TDestFileSystem& fs, TDestinationVolume& volume)
    : FState(run.State)
    , FOps(DestOptionsOf(run.Task, run.Settings), run.Log, run.Progress, fs)
    , FSelection(run.Selection, run.Log, RunStartClock(run.State))
    , FLinks(run.Task, run.State, run.Log, FOps, run.FtpLinks)
    , FResultServices(FOps)
    , FLauncher(run.Task, run.CopyRun, run.State, run.Log, run.Progress, run.Supervisor, FOps,
                volume, FResultServices)
    , FDecision(run.Task, run.Log, run.Progress, FOps, fs, volume, FLauncher)
    , FDecisionRun(run.Decision)
    , FScan({.Task = run.Task,
             .State = run.State,
             .Log = run.Log,
             .Progress = run.Progress,
             .MainWindow = run.MainWindow,
             .Clock = run.Clock,
             .Selection = FSelection,
             .Links = FLinks,
             .Decision = FDecision,
             .DecisionRun = FDecisionRun,
             .Launcher = FLauncher,
             .DestOps = FOps,
             .DestFs = fs,
             .Volume = volume,
             .Archive = run.Archive,
             .Ftp = run.Ftp,
             .SizeProgress = run.Settings.ViewSettings.SizeProgress})
{
}

void TSourceBackup::BackupSource(const QString& root, const QString& destRoot,
                                 const QString& ftpRoot, bool askUser, TScanCounters& counters,
                                 const TExtensionList& entry)
{
    FState.SourceType = GetFileSystem(root);
    FDecisionRun.CurDir = destRoot;
    FDecisionRun.FreshDir.clear();
    TFileTimestamps timestamps = GetDirTimestamps(root, true);
    const int attr = FileGetAttr(root, true);
    FScan.BackupDirectory(root, destRoot, ftpRoot, QString(), QString(), timestamps,
                          attr == -1 ? 0 : quint32(attr), false, askUser, counters, entry);
}

} // namespace qv
