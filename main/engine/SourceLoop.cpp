/*
 * Takes the source directories of a backup run one after another, from finding the folder to
 * tidying up after its copy. RunSourceLoop opens the scope for the destination's own folders and
 * starts TLoop, whose Run hands the selected directories to Entry; Entry locates, prepares,
 * synchronises, copies, reports and runs the tail for local or FTP destinations. TDirWork carries
 * the paths of one directory through these steps, while the shared TRunContext holds the status,
 * the services and the counters of the whole run. The counters are noted in FBefore before the
 * work on a directory starts, because Report shows differences. Layout 4 keeps one archive open
 * across directories; layout 5 begins and finishes one per directory.
 */
#include "engine/SourceLoop.h"

#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/LogNames.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "engine/CopySupervisor.h"
#include "engine/LocalCopy.h"
#include "engine/RunEntry.h"
#include "engine/RunFtp.h"
#include "engine/RunSteps.h"
#include "engine/SourceLocator.h"
#include "engine/SourceScan.h"
#include "engine/ZipDestination.h"
#include "files/AesLib.h"
#include "files/FileAttributes.h"
#include "files/FileErrors.h"
#include "files/LongPaths.h"
#include "files/ZipBase.h"
#include "files/ZipWrite.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"
#include "task/CompareSettings.h"
#include "task/ExtList.h"
#include "task/TaskData.h"

#include <cmath>
#include <memory>

#include <optional>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString ErrorGroup = u"B"_s;
const QString Blanks6 = u"      "_s;
const QString Heading = u"  ->  "_s;
const QString Stars = u"  *** "_s;
const QString StatusArrow = u"    => "_s;
const QString ResultArrow = u"   => "_s;
const QString UploadTempFile = u"QvTemp.zip"_s;

// Layout 4 writes one archive for the run, layout 5 one for each source directory. Neither has a
// destination folder per source, so most folder steps are skipped for them.
bool RunArchiveLayout(int destMode)
{
    return destMode == 4 || destMode == 5;
}

// In these layouts a source goes below a folder named after its drive, and that folder is also the
// security root.
bool DriveFolderLayout(int destMode)
{
    return destMode == 0 || destMode == 6;
}

QString AttrText(quint32 attr)
{
    return u" ("_s + FileAttrToStr(attr) + u')';
}

// Whole days of a date-time value.
double DayOf(TDateTime value)
{
    // The whole part is the day, the fraction the time. A previous run at 45000.9 and a start at
    // 45001.1 are different days, so ClearingAllowed lets the later run clear; 45001.1 and 45001.8
    // are the same day, so it does not.
    return std::floor(value);
}

// What the loop knows of the directory it works on.
struct TDirWork
{
    TDirWork(int index, TExtensionList& entry)
        : Index(index)
        , Entry(entry)
    {
    }

    // 0-based position in the task's list; the header lines show Index + 1.
    int Index = 0;
    // A reference into the task's list: what Entry and Report store here (IsAvailable, ICount,
    // IBytes) stays with the task after the loop.
    TExtensionList& Entry;
    QString Dir; // the folder found, with trailing delimiter
    // The volume label or the mount point, as the locator chose it; it names the drive folder at
    // the destination.
    QString Drive;
    QString RelPath;
    // Local: the full destination folder; FTP: the folder below the FTP directory. Empty for
    // the layouts 4 and 5.
    QString DestFolder;
    QString FtpDest; // FTP: the remote folder of the copies
    // Local: the drive folder for layouts 0 and 6, else the base folder. FTP: the drive folder's
    // bare name for layouts 0 and 6, else empty. Empty for layouts 4 and 5.
    QString SecurityRoot;
    TFileTimestamps Times; // of the source folder; not valid for a drive root and on FTP
    quint32 Attr = faDirectory;
    bool RootArchive = false; // layout 5: this directory's archive is open
};

// One run of the loop.
class TLoop
{
public:
    TLoop(TRunContext& context, TDestFileSystem& fs, TDestinationVolume& volume)
        : C(context)
        , FSteps(context, fs)
        , FFs(fs)
        , FVolume(volume)
    {
        if (C.Encryption) {
            // Each worker gets its own object of the run's password and key mode; one that was
            // given up keeps its own, the next worker a fresh one.
            TEncryption* model = C.Encryption;
            // The factory holds a bare pointer to the run's object, which therefore has to live as
            // long as workers may still ask for a clone.
            FLender = std::make_unique<TLentObject<TEncryption>>(
                [model] { return std::shared_ptr<TEncryption>(model->Clone()); });
        }
    }

    void Run();

private:
    // The directory goes on, is passed over, or ends the loop.
    enum TNext { nxGo, nxNext, nxStop };

    int Layout() const { return C.Task.DestMode; }
    // A status other than bsOK counts as cancelled, bsFull included, not just a stop by the user.
    bool Cancelled() const { return C.State.BuStatus != bsOK || C.Progress.Stopped(); }
    // A reference to the run's totals: an increment through it counts for the whole run at once.
    TScanCounters& Counters() { return C.Run.Counters.Scan; }
    void MailAndLog(int level, const QString& line)
    {
        C.Mail.AddToMail(line);
        C.Log.WriteToLog(level, line);
    }

    TNext Entry(int index, TExtensionList& entry);
    void ReportNotFound(const TDirWork& w, int code, bool skipped);
    void SetDstIgnore();
    TNext PrepareFtp(TDirWork& w);
    TNext PrepareLocal(TDirWork& w);
    // Layouts 4 and 5: the archive of the run or of this root directory. False when its writer
    // could not be made: the loop ends.
    bool BeginArchive(TDirWork& w);
    void WriteSourceWarnings();
    bool ClearingAllowed(const TDirWork& w, const QString& folder);
    void ClearLocal(TDirWork& w);
    void ClearFtp(TDirWork& w);
    void Synchronise(TDirWork& w);
    void Copy(TDirWork& w);
    void Report(TDirWork& w);
    void FinishRootArchive(TDirWork& w);
    void FtpTail(TDirWork& w);
    void LocalTail(TDirWork& w);
    void RemoveEmptyDestFolders(const TDirWork& w);
    void StampDestFolders(const TDirWork& w);
    // Attributes (unless the task keeps none, or layout 2) and times of a destination folder.
    void SetFolderAttr(const QString& folder, quint32 attr);
    void SetFolderTimes(const QString& folder, const TFileTimestamps& times);
    void RemoveEmptySource(const TDirWork& w);
    bool IsEmptyDir(const QString& dir);

    TRunContext& C;
    TRunSteps FSteps;
    TDestFileSystem& FFs;
    TDestinationVolume& FVolume;
    std::unique_ptr<TLentObject<TEncryption>> FLender;
    // The totals as they were when the current directory began; Report subtracts them to get the
    // directory's own figures.
    TScanCounters FBefore;
    // Worked out anew for each source by SetDstIgnore and handed to the copy decision.
    int FDstIgnore = 0;
    // In layout 4 it keeps its value from the directory that began the archive, so later
    // directories name the same one in their "Dest.: " line.
    QString FArchiveName; // of the archive being written (layouts 4 and 5)
};

void TLoop::Run()
{
    // Without the parts of its destination kind nothing could be copied: one error, no scan.
    if (C.State.BuFtp && (!C.Ftp || !C.FtpScan)) {
        const QString text = _("Connection to FTP server failed");
        C.Mail.AddToMail(Stars + text);
        C.Log.WriteErrorToLog(ErrorGroup, text);
        ++Counters().ErrorCount;
        return;
    }
    // The archive layouts 4 to 7 cannot write without C.Zip. Just layout 4 sets ZipWriterFailed,
    // because it alone has an archive that belongs to the run as a whole.
    if (Layout() >= 4 && Layout() <= 7 && !C.Zip) {
        const QString text = _("Error writing to zip archive");
        C.Mail.AddToMail(Stars + text);
        C.Log.WriteErrorToLog(ErrorGroup, text);
        ++Counters().ErrorCount;
        C.Run.ZipWriterFailed = Layout() == 4;
        return;
    }
    auto& dirs = C.Task.SourceDirs;
    for (int i = 0; i < int(dirs.size()); ++i) {
        // A stopped run passes the rest over without a line.
        if (C.Progress.Stopped())
            break;
        TExtensionList& entry = *dirs[size_t(i)];
        if (!entry.Selected) {
            // Directories that are not selected appear at log mode 2 and above, with a negative
            // position: index 2 is written as -3. Adding 1 first gives index 0 a sign too.
            if (C.Log.CurrentLogMode() >= 2)
                FSteps.WriteSourceHeader(-(i + 1), entry.SPath, QString());
            continue;
        }
        if (Entry(i, entry) == nxStop)
            break;
    }
}

// nxNext passes over a directory that was not found or whose FTP folder could not be made; nxStop
// ends the loop, for a closed question, a failed archive, a stop or a status other than bsOK.
TLoop::TNext TLoop::Entry(int index, TExtensionList& entry)
{
    TDirWork w(index, entry);

    // Lock status 1 covers just the locating, which may ask for a medium. Both ways out set it
    // back to 0, so a new return in between must do the same.
    C.Progress.SetLockStatus(1);
    // Taken before the destination is prepared, so that errors from clearing or from an early
    // synchronisation are part of the directory's count in Report.
    FBefore = Counters();
    int code = C.Locator.LocateSourceDir(entry.SPath, entry.VName, C.Run.MediaPrompting, w.Dir,
                                         w.Drive, w.RelPath);
    const bool skipped = code == ERROR_CONTINUE;
    // A closed question ends the loop without a header, an error line or a counted error.
    if (code == ERROR_CANCELLED) {
        C.Progress.SetLockStatus(0);
        return nxStop;
    }
    // A folder that was located must also be readable. The check gets code as well, and
    // ReportNotFound builds its message from it.
    bool found = code == 0;
    C.Progress.SetLockStatus(0);
    if (found)
        found = XlCanReadDirectory(w.Dir, code);
    entry.IsAvailable = found;

    // Must come before SetDstIgnore, which compares this file system with the target's. The source
    // warnings and the permission copy rely on it later.
    C.State.SourceType = GetFileSystem(w.Dir);
    SetDstIgnore();

    // Written before the test for a missing source, so that the error stands below the heading of
    // its directory. The fourth argument is filled just while a mapping such as a snapshot
    // replaces the drive.
    FSteps.WriteSourceHeader(
        index + 1, w.Dir, entry.VName,
        C.Run.ReplSourceDrv.isEmpty() ? QString() : ReplaceDriveByMap(w.Dir, C.Run.ReplSourceDrv));
    if (C.Log.CurrentLogMode() >= 2)
        C.Log.WriteToLog(
            1, u"    "_s + SafeFormat(_("Filter: %s"), {TimePeriodText(entry, false).trimmed()}));

    if (!found) {
        ReportNotFound(w, code, skipped);
        return nxNext;
    }

    const TNext prepared = C.State.BuFtp ? PrepareFtp(w) : PrepareLocal(w);
    if (prepared != nxGo)
        return prepared;

    // Cleared destinations need no synchronisation.
    const bool sync = C.Run.SyncOn && !C.Task.ClearDest && !RunArchiveLayout(Layout());
    if (sync) {
        // Before or after the copy is the task's choice. The heading that follows sets the copy's
        // lines apart from those of the synchronisation.
        if (C.Task.SyncBefore && !C.Progress.Stopped())
            Synchronise(w);
        MailAndLog(1, Heading + _("Data backup"));
    }
    Copy(w);
    Report(w);
    // After the copy the status must be bsOK: once the copy has ended with another status, no
    // destination files are removed by comparison.
    if (sync && !C.Task.SyncBefore && C.State.BuStatus == bsOK)
        Synchronise(w);

    if (C.State.BuFtp)
        FtpTail(w);
    else
        LocalTail(w);

    // Recorded for a stopped directory too, but not for one that was passed over; then the values
    // of an earlier directory remain.
    C.Run.LastDestFolder = w.DestFolder;
    C.Run.LastSecurityRoot = w.SecurityRoot;

    if (C.State.BuStatus != bsOK)
        return nxStop;
    // Dated security copies are cleaned up just for local folder layouts with BakFiles on, and not
    // once the run has left bsOK.
    if (!C.State.BuFtp && !RunArchiveLayout(Layout()) && C.Task.BakFiles)
        FSteps.DeleteOldSecurityDirs(FSteps.DatedFolderRoots(C.State.BaseDir, w.DestFolder));
    return nxNext;
}

// A medium the user chose to skip is still logged, mailed and counted as an error and sets the
// exit code. What it is spared is the error box, as are runs without prompting and tasks with
// SkipDir.
void TLoop::ReportNotFound(const TDirWork& w, int code, bool skipped)
{
    const QString text = SafeFormat(DirErrorFormat(code), {w.Dir});
    C.MainWindow.SetExitCode(exSourceNotFound, C.Run.Nr);
    if (C.Run.MediaPrompting && !skipped && !C.Task.SkipDir)
        C.Progress.ShowError(text);
    C.Mail.AddToMail(Stars + text);
    C.Log.WriteErrorToLog(ErrorGroup, text, code);
    ++Counters().ErrorCount;
}

void TLoop::SetDstIgnore()
{
    // An automatic rule decides for each source: one hour is ignored only between different
    // file systems of which one keeps local times.
    FDstIgnore = C.Task.DstIgnore;
    // With the automatic bit set, the value is rebuilt from that bit alone, plus the hour bit when
    // IgnoreDstHour agrees for this pair of file systems. Without it the task's value stands
    // unchanged. Starting from the task's value keeps one source's result from reaching the next.
    if (FDstIgnore & DstIgnoreAuto)
        FDstIgnore = IgnoreDstHour(C.Task.DstIgnore, C.State.SourceType, C.Task.TargetType)
            ? DstIgnoreAuto | DstIgnoreHour
            : DstIgnoreAuto;
}

// ---- Destinations

bool TLoop::BeginArchive(TDirWork& w)
{
    const bool oneArchive = Layout() == 4;
    // Layout 4 takes the name already fixed for the run; layout 5 forms one from the directory.
    // The label of the first source is looked up just when the pattern holds a "%" and so may need
    // it.
    const QString name = oneArchive
        ? C.Zip->Values().ZipName
        : RootArchiveName(w.Dir, w.RelPath, C.Task.DriveId, w.Drive, C.Task.ZipName,
                          C.Task.ZipName.contains(u'%') ? GetFirstSourceLabel(C.Task) : QString(),
                          C.Task.BackupCount);
    TArchivePlace place;
    // For FTP the archive is built in a local temporary file, and the place names a remote folder
    // and file instead of a FinalName.
    if (C.State.BuFtp) {
        FArchiveName = name;
        place.TempName = C.Zip->NewUploadTempName(UploadTempFile);
        if (place.TempName.isEmpty()) {
            // Logged there; the run's archive reports itself at the completion.
            if (oneArchive)
                C.Run.ZipWriterFailed = true;
            else
                ++Counters().ErrorCount;
            return false;
        }
        place.ShownName = name;
        place.RemoteDir = C.Run.Dest.FtpDir;
        place.RemoteName = name;
    } else {
        // A local archive is written under a name made from the final one, so the final name stays
        // free of a half-written file until the archive is placed.
        FArchiveName = AddTrailingDelimiter(C.State.BaseDir) + name;
        place.FinalName = FArchiveName;
        place.TempName = InsertSuffix(FArchiveName, u".tmp"_s);
        place.ShownName = FArchiveName;
        (void)C.DestOps.CreateDirLogged(C.State.BaseDir, ErrorGroup, false);
    }
    try {
        // The run's archive takes the drive of the directory that begins it as its base; a root
        // archive takes its own source folder.
        const QString baseDir = oneArchive ? w.Drive : w.Dir;
        std::unique_ptr<TZipWrite> zip = C.State.BuFtp
            ? C.Zip->CreateWriter(place.TempName, baseDir)
            : C.Zip->CreateOwnWriter(place, baseDir);
        // An archive that is uploaded is staged here: its workers need no speed limit.
        zip->SetIsTemp(C.State.BuFtp);
        // Ownership of the writer passes to C.Zip here, so settings such as SetIsTemp have to be
        // made before; zip is empty afterwards.
        C.Zip->BeginRunArchive(std::move(zip), place);
    } catch (const EZipError& e) {
        C.Log.WriteErrorToLog(ErrorGroup, FileErrorText(e.ZipError()), e.Message(),
                              e.SysErrorMsg());
        // The run's archive reports itself at the completion; a root directory's counts here.
        if (oneArchive)
            C.Run.ZipWriterFailed = true;
        else
            ++Counters().ErrorCount;
        return false;
    }
    // Tells FinishRootArchive that there is something to close. It stays false in layout 4, whose
    // archive must outlive this directory.
    w.RootArchive = !oneArchive;
    C.Progress.SetDestination((C.State.BuFtp ? C.State.BaseDir + u'/' + name : FArchiveName)
                              + C.Run.Dest.CycleText);
    // The connection would only time out while the archive is built.
    if (C.State.BuFtp && C.Ftp)
        C.Ftp->Disconnect();
    return true;
}

// Run has checked C.Ftp before the first directory, so it can be dereferenced here. A remote
// folder that cannot be made costs this directory alone; a failed archive ends the loop.
TLoop::TNext TLoop::PrepareFtp(TDirWork& w)
{
    TRunFtp& ftp = *C.Ftp;
    const QString ftpDir = C.Run.Dest.FtpDir;
    if (RunArchiveLayout(Layout())) {
        // Layout 5 begins an archive for each directory, layout 4 just when none is open yet.
        if ((Layout() == 5 || !C.Zip->Archive()) && !BeginArchive(w))
            return nxStop;
        const QString shown = C.State.BaseDir + u'/' + FArchiveName;
        FSteps.WriteDestLine(shown);
        w.FtpDest = ftpDir;
        C.Progress.SetDestination(
            (C.State.BaseDir.endsWith(u'/') ? C.State.BaseDir : C.State.BaseDir + u'/')
            + FArchiveName);
        C.Clock.ProcessMessages();
        return nxGo;
    }

    w.DestFolder
        = WithoutTrailingDelimiter(SourceDestFolder(Layout(), C.Task.DriveId, w.Drive, w.RelPath));
    // A lone "/" would be appended to the FTP directory as a folder; it means the FTP directory
    // itself.
    if (w.DestFolder == u"/"_s)
        w.DestFolder.clear();
    // The delimiter is added just where it is missing: "/" and "docs" give "/docs", "/backup" and
    // "docs" give "/backup/docs".
    w.FtpDest = w.DestFolder.isEmpty()
        ? ftpDir
        : (ftpDir.endsWith(u'/') ? ftpDir : ftpDir + u'/') + w.DestFolder;
    if (DriveFolderLayout(Layout()))
        w.SecurityRoot = WithoutTrailingDelimiter(DriveDirName(C.Task.DriveId, w.Drive));
    if (!ftp.ForceDir(w.FtpDest)) {
        C.Log.WriteErrorToLog(ErrorGroup,
                              _("Error changing to subdirectory on FTP server: ") + w.FtpDest,
                              ftp.LastErrorText(), QString());
        ++Counters().ErrorCount;
        return nxNext;
    }
    C.Log.WriteToLog(3, Blanks6 + SafeFormat(_("Current FTP directory: \"%s\""), {w.FtpDest}));
    const QString shown
        = (C.State.BaseDir.endsWith(u'/') ? C.State.BaseDir : C.State.BaseDir + u'/')
        + w.DestFolder;
    C.Progress.SetDestination(shown);
    C.Clock.ProcessMessages();
    FSteps.WriteDestLine(shown);
    // Clearing follows the destination line, so that its messages appear below the folder they
    // concern.
    if (C.Task.ClearDest && ClearingAllowed(w, w.FtpDest))
        ClearFtp(w);
    return C.Progress.Stopped() ? nxStop : nxGo;
}

TLoop::TNext TLoop::PrepareLocal(TDirWork& w)
{
    if (RunArchiveLayout(Layout())) {
        // The same rule as for FTP: layout 4 goes on with the open archive, layout 5 begins a new
        // one.
        if ((Layout() == 5 || !C.Zip->Archive()) && !BeginArchive(w))
            return nxStop;
        FSteps.WriteDestLine(FArchiveName);
        C.Clock.ProcessMessages();
        return nxGo;
    }

    WriteSourceWarnings();
    w.DestFolder = AddTrailingDelimiter(C.State.BaseDir)
        + SourceDestFolder(Layout(), C.Task.DriveId, w.Drive, w.RelPath);
    w.SecurityRoot = DriveFolderLayout(Layout())
        ? AddTrailingDelimiter(C.State.BaseDir) + DriveDirName(C.Task.DriveId, w.Drive)
        : C.State.BaseDir;
    C.Progress.SetDestination(C.State.BaseDir + C.Run.Dest.CycleText);
    C.Clock.ProcessMessages();
    FSteps.WriteDestLine(w.DestFolder);

    // Clearing comes before the attributes are read and before CreateDirLogged, which sees to it
    // that the folder is there for the copy.
    if (C.Task.ClearDest && ClearingAllowed(w, w.DestFolder))
        ClearLocal(w);

    if (!w.RelPath.isEmpty()) {
        // Read before the copy and set by StampDestFolders after it, because deleting copied
        // source files would change the source folder's own modification time. An attribute value
        // of -1 means it could not be read; plain faDirectory is used then.
        const int attr = XlFileGetAttr(w.Dir, true);
        w.Attr = attr == -1 ? quint32(faDirectory) : quint32(attr);
        w.Times = XlGetDirTimestamps(w.Dir, true);
    } else {
        // A drive root gives its folder no attributes and no times.
        w.Attr = faDirectory;
        w.Times.Reset();
    }
    if (C.Progress.Stopped())
        return nxStop;
    (void)C.DestOps.CreateDirLogged(w.DestFolder, ErrorGroup, true);
    return nxGo;
}

// Writes warnings at level 2 and changes no setting: the copy goes on with the same options.
void TLoop::WriteSourceWarnings()
{
    const TFileSystem fs = C.State.SourceType;
    const QString where = _("source");
    // Streams and summaries are user xattrs here, permissions owners, modes and ACLs.
    if (C.Task.CopyAltStreams && !KeepsXattrs(fs))
        C.Log.WriteToLog(
            2,
            Stars
                + SafeFormat(
                    _("The file system at the %s does not support alternate data streams!"),
                    {where}));
    if (C.Task.CopySummary && !KeepsXattrs(fs))
        C.Log.WriteToLog(
            2,
            Stars
                + SafeFormat(_("The file system at the %s does not support document summaries!"),
                             {where}));
    if (C.Task.CopyPermissions && !CarriesPermissions(fs))
        C.Log.WriteToLog(
            2,
            Stars
                + SafeFormat(_("The file system at the %s does not support file permissions!"),
                             {where}));
}

// ---- Clearing

bool TLoop::ClearingAllowed(const TDirWork& w, const QString& folder)
{
    // With "/data/" listed first and "/data/docs/" second, the second is refused: clearing its
    // folder could remove what the first has just copied there.
    if (!FSteps.IsOverlapFree(w.Dir, w.Index)) {
        // An earlier source directory was copied into this folder already.
        const QString text
            = SafeFormat(_("Overlapping directory was not deleted: \"%s\""), {folder});
        C.Mail.AddToMail(Stars + text);
        C.Log.WriteErrorToLog(ErrorGroup, text);
        return false;
    }
    // Differential and incremental runs clear once a day, on the day's first run.
    if (C.Task.UseArch)
        return DayOf(C.State.StartTime) > DayOf(C.Run.Dest.PrevTimeStamp);
    return true;
}

void TLoop::ClearLocal(TDirWork& w)
{
    C.Progress.UpdatePrompt(ssDir, _("is being deleted"), w.DestFolder, 0);
    C.Clock.ProcessMessages();
    int count = 0;
    // ICount is the file count of this directory's last scan that was not cancelled. The error
    // counter is handed over to the deletion, so the failure branch below adds nothing to it,
    // unlike ClearFtp.
    const bool ok = C.DestOps.DeleteDestinationFiles(
        w.DestFolder, QString(), ErrorGroup, false, true, true, w.Entry.ICount,
        C.Run.Counters.ClearDeleted, count, Counters().ErrorCount);
    if (ok) {
        C.Run.Counters.ClearDeleted += count;
        if (count >= 1) {
            const QString text = Heading
                + SafeFormat(_("Contents of directory was deleted: \"%s\""), {w.DestFolder});
            C.Mail.AddToMail(text);
            C.Log.WriteToLog(1, text + FileCountText(count, true));
        }
    } else {
        const QString text
            = SafeFormat(_("Error deleting contents of directory: \"%s\""), {w.DestFolder});
        C.Mail.AddToMail(Stars + text);
        C.Log.WriteErrorToLog(ErrorGroup, text);
    }
}

void TLoop::ClearFtp(TDirWork& w)
{
    TRunFtp& ftp = *C.Ftp;
    C.Progress.UpdatePrompt(ssDir, _("is being deleted"), w.FtpDest, 0);
    C.Progress.SetStepStyle(npsContinuous);
    int count = 0;
    if (ftp.DeleteTree(w.FtpDest, true, count)) {
        C.Run.Counters.ClearDeleted += count;
        // The status line shows the total over the directories so far, the log line this folder's
        // share: after 5 files earlier and 3 here they say 8 and 3.
        C.Progress.WriteStatus(2,
                               CountText(_("No files deleted"), _("1 file deleted"),
                                         _("%u files deleted"), C.Run.Counters.ClearDeleted, true));
        if (count >= 1) {
            const QString text
                = Heading + SafeFormat(_("Contents of directory was deleted: \"%s\""), {w.FtpDest});
            C.Mail.AddToMail(text);
            C.Log.WriteToLog(1, text + FileCountText(count, true));
        }
    } else {
        const QString text
            = SafeFormat(_("Error deleting contents of directory: \"%s\""), {w.FtpDest});
        C.Progress.WriteStatus(2, text);
        C.Mail.AddToMail(Stars + text);
        C.Log.WriteErrorToLog(ErrorGroup, text);
        // DeleteTree is given no error counter, so the failure is counted here.
        ++Counters().ErrorCount;
    }
    // The tree went with its files: the copies need the folder again.
    (void)ftp.ForceDir(w.FtpDest);
    C.Progress.SetStepStyle(npsNormal);
}

// ---- Synchronisation, copy and report

void TLoop::Synchronise(TDirWork& w)
{
    // On FTP a run without a synchronisation walk counts as successful, and nothing is compared.
    const bool ok = C.State.BuFtp
        ? (!C.FtpSync
           || FSteps.SyncFtpDestination(w.Entry, w.Dir, w.DestFolder, w.FtpDest, *C.FtpSync))
        : FSteps.SyncLocalDestination(w.Entry, w.Dir, w.DestFolder);
    // Set but not cleared here, so one failing directory marks the whole run.
    if (!ok)
        C.Run.SyncErrors = true;
}

void TLoop::Copy(TDirWork& w)
{
    TLocalCopyRun copyRun = LocalCopyRunOf(C.Task, C.Settings);
    // The copy workers borrow their own clones from the lender, which is null for an unencrypted
    // run; the copy decision uses the run's object directly.
    copyRun.Encryption = FLender.get();
    TDecisionRun decision;
    decision.Encryption = C.Encryption;
    decision.ChangedEnc = C.Task.EncChg;
    decision.DstIgnore = FDstIgnore;
    const bool archive = Layout() >= 4 && Layout() <= 7;
    const TSourceRun run {.Task = C.Task,
                          .State = C.State,
                          .Log = C.Log,
                          .Progress = C.Progress,
                          .MainWindow = C.MainWindow,
                          .Clock = C.Clock,
                          .Supervisor = C.Supervisor,
                          .Settings = C.Settings,
                          .Selection = C.Selection,
                          .CopyRun = copyRun,
                          .Decision = decision,
                          .Archive = archive ? C.Zip : nullptr,
                          .Ftp = C.State.BuFtp ? C.FtpScan : nullptr,
                          .FtpLinks = C.FtpLinks};
    TSourceBackup backup(run, FFs, FVolume);
    // DestFolder is empty for layouts 4 and 5 and for an FTP source that goes straight into the
    // FTP directory; the base folder stands in for it.
    const QString destRoot = w.DestFolder.isEmpty() ? C.State.BaseDir : w.DestFolder;
    backup.BackupSource(w.Dir, destRoot, C.State.BuFtp ? w.FtpDest : QString(), C.Run.Prompting,
                        Counters(), w.Entry);
}

// The counters run on over the whole run, so the figures here are differences: with 120 files in
// FBefore and 170 now, ICount becomes 50.
void TLoop::Report(TDirWork& w)
{
    const TScanCounters& now = Counters();
    // The expected totals of the next run come only from scans that were not cancelled.
    if (C.State.BuStatus == bsOK || C.State.BuStatus == bsFull) {
        w.Entry.ICount = now.FileCount - FBefore.FileCount;
        w.Entry.IBytes = now.ByteCount - FBefore.ByteCount;
    }
    const QString status = _("Status: ")
        + CountText(_("No files copied"), _("1 file copied"), _("%u files copied"),
                    now.CopyCount - FBefore.CopyCount, true)
        + (C.Task.Verify ? u" "_s + _("and verified") : QString());
    // The mail gets the status without the number of errors; the log line adds it when there were
    // some.
    C.Mail.AddToMail(StatusArrow + status);
    const int errors = now.ErrorCount - FBefore.ErrorCount;
    C.Log.WriteToLog(
        1,
        StatusArrow + status
            + (errors > 0 ? u" ("_s
                       + CountText(QString(), _("1 error"), _("%u errors"), errors, true) + u')'
                          : QString()));
    FBefore = now;
}

// ---- After the copies

void TLoop::FinishRootArchive(TDirWork& w)
{
    if (!w.RootArchive || !C.Zip)
        return;
    // Cleared before the archive is finished or discarded, so that a second call does nothing.
    w.RootArchive = false;
    // A stopped run needs no connection, since its archive is discarded. When the reconnection
    // fails, the archive cannot be uploaded and is discarded as well.
    if (C.State.BuFtp && !Cancelled()) {
        // The upload needs the connection that was closed while the archive was built.
        if (!C.Ftp || !C.Ftp->ReConnect(w.FtpDest)) {
            C.Log.WriteErrorToLog(ErrorGroup, _("FTP connection lost!"));
            const QString text = _("Connection to FTP server failed");
            C.Progress.SetPrompt(text);
            MailAndLog(1, Stars + text);
            ++Counters().ErrorCount;
            C.Zip->DiscardRunArchive();
            return;
        }
    }
    // Discards the archive of a stopped run, else writes, verifies and places or uploads it.
    (void)C.Zip->FinishRunArchive(Counters(), C.Run.Prompting);
}

void TLoop::FtpTail(TDirWork& w)
{
    if (Layout() == 5) {
        FinishRootArchive(w);
        return;
    }
    // An empty DestFolder stands for the FTP directory itself, which must not be searched for
    // empty folders to delete. In layout 4 the archive is still open for the directories to come.
    if (RunArchiveLayout(Layout()) || w.DestFolder.isEmpty() || !C.Ftp)
        return;
    TRunFtp& ftp = *C.Ftp;
    if (C.Task.EmptyDirs && !Cancelled()) {
        const QString text = _("Deleting empty directories");
        C.Progress.UpdatePrompt(ssDir, text, w.FtpDest, 0);
        C.Progress.SetStepStyle(npsContinuous);
        C.Log.WriteToLog(2, ResultArrow + text);
        // The callback is handed along so that a stop can break off the walk through the remote
        // tree.
        const int count = ftp.DeleteEmptyDirs(w.FtpDest, [this] { return Cancelled(); });
        C.Progress.SetStepStyle(npsNormal);
        C.Log.WriteToLog(3,
                         Blanks6
                             + CountText(_("No directory deleted"), _("1 directory deleted"),
                                         _("%u directories deleted"), count, true));
    }
    // The next directory starts from the FTP directory.
    (void)ftp.SetRemoteDir(C.Run.Dest.FtpDir);
}

void TLoop::LocalTail(TDirWork& w)
{
    // Comes before the test for a cancelled run, because the open archive of a stopped run has to
    // be discarded too. Layouts 4 and 5 then leave at the next test, as they have no DestFolder.
    if (Layout() == 5)
        FinishRootArchive(w);
    // A stopped scan leaves its directories unfinished; so does the loop.
    if (Cancelled() || w.DestFolder.isEmpty() || IsRootDir(w.DestFolder))
        return;
    // A folder without entries is a candidate for removal, any other gets the source's attributes
    // and times.
    if (FFs.DirectoryExists(w.DestFolder)) {
        if (IsEmptyDir(w.DestFolder))
            RemoveEmptyDestFolders(w);
        else
            StampDestFolders(w);
    }
    // Last, because StampDestFolders still reads permissions from the source folder and attributes
    // from the folders above it.
    RemoveEmptySource(w);
}

// A folder that cannot be listed counts as not empty, so a read error does not lead to its
// removal.
bool TLoop::IsEmptyDir(const QString& dir)
{
    std::vector<TWin32FindData> entries;
    return FFs.ListDirectory(dir, entries) == 0 && entries.empty();
}

// Climbs from the source's folder towards the base: with base "/b" and "/b/C/docs/", it removes
// "docs" and then "C" if that is empty now, and ends at "/b".
void TLoop::RemoveEmptyDestFolders(const TDirWork& w)
{
    if (!C.Task.EmptyDirs || RunArchiveLayout(Layout()))
        return;
    const QString base = C.State.BaseDir;
    QString folder = WithoutTrailingDelimiter(w.DestFolder);
    // Up to the destination's base folder, which stays.
    while (IsSubPath(base, folder) && !SamePath(base, folder) && IsEmptyDir(folder)) {
        // Kept for the log and for restoring: the attributes are replaced below to allow the
        // removal, and a folder that stays must get them back.
        const int attr = FFs.GetAttr(folder, false);
        // A read-only folder could not be removed.
        if (!C.Task.CopyNoAttributes)
            (void)FFs.SetAttr(folder, faArchive, false);
        if (const int rc = FFs.RemoveDir(folder); rc != 0) {
            C.Log.WriteToLog(3,
                             Blanks6 + SafeFormat(_("Error deleting directory: \"%s\""), {folder})
                                 + AttrText(attr == -1 ? 0 : quint32(attr)));
            C.Log.WriteToLog(
                3, u"      => "_s + SafeFormat(_("System error: %s"), {SystemErrorText(rc)}));
            if (!C.Task.CopyNoAttributes && attr != -1)
                (void)FFs.SetAttr(folder, quint32(attr), false);
            // A folder that could not be removed keeps its parents from being empty, so the climb
            // ends here.
            return;
        }
        C.Log.WriteToLog(3,
                         Blanks6 + SafeFormat(_("Empty directory was deleted: \"%s\""), {folder}));
        folder = GetParentDir(folder);
    }
}

void TLoop::SetFolderAttr(const QString& folder, quint32 attr)
{
    // Layout 2 has no folder of its own for a source: the target would be the base folder, whose
    // attributes stay as they are.
    if (!C.Task.CopyNoAttributes && Layout() != 2)
        (void)C.DestOps.SetAttrLogged(folder, attr, false, ErrorGroup);
}

void TLoop::SetFolderTimes(const QString& folder, const TFileTimestamps& times)
{
    // Times are not valid for a drive root, and such a folder keeps its own.
    if (!times.Valid)
        return;
    // A failure is logged as a warning and the run goes on; it is not added to the error counter
    // here.
    if (const int rc = XlSetDirTimestamps(folder, times, true, C.Task.CreationTime); rc != 0)
        C.Log.WriteErrorToLog(2 + LogWarningFlag, ErrorGroup,
                              FileErrorText(rcTimeStampWarning, folder), rc);
    else
        C.Log.WriteToLog(3,
                         Blanks6
                             + SafeFormat(_("Set timestamp: \"%s\" => %s"),
                                          {folder, FileTimeToStr(times.LastWriteTime)}));
}

// Must run after the copy: writing files into a folder changes its modification time, which would
// undo the stamp.
void TLoop::StampDestFolders(const TDirWork& w)
{
    const QString folder = WithoutTrailingDelimiter(w.DestFolder);
    SetFolderAttr(folder, w.Attr);
    if (w.Times.Valid) {
        SetFolderTimes(folder, w.Times);
        // The layouts that keep the source's path give its folders above the source directory
        // their attributes and times too, up to the drive.
        const int layout = Layout();
        if (layout == 0 || layout == 1 || layout == 6 || layout == 7) {
            // Source and destination climb in step. In layout 1 with base "/b", "/home/u/docs"
            // belongs to "/b/home/u/docs"; the loop stamps "/b/home/u" from "/home/u", then
            // "/b/home" from "/home", and ends when the destination reaches "/b".
            QString source = GetParentDir(WithoutTrailingDelimiter(w.Dir));
            QString dest = GetParentDir(folder);
            while (!IsRootDir(source) && !SamePath(source, w.Drive)
                   && IsSubPath(C.State.BaseDir, dest) && !SamePath(C.State.BaseDir, dest)) {
                if (const int attr = XlFileGetAttr(source, true); attr != -1)
                    SetFolderAttr(dest, quint32(attr));
                SetFolderTimes(dest, XlGetDirTimestamps(source, true));
                source = GetParentDir(source);
                dest = GetParentDir(dest);
            }
        }
    }
    // Just the source directory's own folder gets the permissions, not the folders above it. A
    // failure is logged as a warning.
    if (C.Task.CopyPermissions && CarriesPermissions(C.State.SourceType)) {
        if (const int rc = XlCopyFileAcl(w.Dir, folder); rc != 0)
            C.Log.WriteErrorToLog(2 + LogWarningFlag, ErrorGroup,
                                  FileErrorText(rcPermissionsWarning, folder), rc);
    }
}

void TLoop::RemoveEmptySource(const TDirWork& w)
{
    // Bit value 2: the emptied source directory itself goes too.
    if (!C.Task.DeleteFile || !(C.Task.DelSourceDelDir & 2) || IsRootDir(w.Dir)
        || !XlDirectoryExists(w.Dir, false) || !XlIsEmptyDirectory(w.Dir))
        return;
    const QString dir = WithoutTrailingDelimiter(w.Dir);
    // Read before the removal, for the error text.
    const int attr = XlFileGetAttr(dir, false);
    if (const int rc = XlRemoveDir(dir); rc == 0)
        C.Log.WriteToLog(3, Blanks6 + SafeFormat(_("Empty directory was deleted: \"%s\""), {dir}));
    else
        C.Log.WriteErrorToLog(ErrorGroup,
                              SafeFormat(_("Error deleting directory: \"%s\""), {dir})
                                  + AttrText(attr == -1 ? 0 : quint32(attr)),
                              rc);
}

} // namespace

// The result is relative to the base folder. For RelPath "home/docs/", mode 3 gives "docs/", modes
// 1 and 7 "home/docs/", and modes 0 and 6 the drive folder followed by "home/docs/". An empty
// result puts the source straight into the base folder.
QString SourceDestFolder(int destMode, const QString& driveId, const QString& drive,
                         const QString& relPath)
{
    switch (destMode) {
    case 2:
    case 4:
    case 5:
        return QString();
    case 3: {
        // Just the last folder name counts, so "a/docs/" and "b/docs/" share the destination
        // "docs/". A drive itself has no last folder and goes into the base folder.
        const QString last = ExtractLastDir(relPath);
        return last.isEmpty() ? QString() : AddTrailingDelimiter(last);
    }
    case 1:
    case 7:
        return AddTrailingDelimiter(relPath);
    default:
        return DriveDirName(driveId, drive) + AddTrailingDelimiter(relPath);
    }
}

// The pattern lends the part from its first dash on: folder "docs" with "all-daily.zip" becomes
// "docs-daily.zip", with "all.zip" just "docs.zip". A source that is a whole drive is named after
// its drive folder.
QString RootArchiveName(const QString& dir, const QString& relPath, const QString& driveId,
                        const QString& drive, const QString& pattern, const QString& volumeLabel,
                        int counter)
{
    const QString folder = relPath.isEmpty()
        ? WithoutTrailingDelimiter(DriveDirName(driveId, drive))
        : ExtractLastDir(dir);
    const qsizetype dash = pattern.indexOf(u'-');
    QString name = folder
        + (dash >= 0 ? ExpandPlaceholders(pattern.mid(dash), volumeLabel, counter) : QString());
    // Compared without regard to case, so a pattern ending in ".ZIP" gets no second extension.
    if (!name.endsWith(u".zip"_s, Qt::CaseInsensitive))
        name += u".zip"_s;
    return name;
}

// Keeps references, so both objects have to outlive the loop object.
TSourceLoop::TSourceLoop(TDestFileSystem& fs, TDestinationVolume& volume)
    : FFs(fs)
    , FVolume(volume)
{
}

void TSourceLoop::RunSourceLoop(TRunContext& context)
{
    // The destination folder is taken as the user named it (it may be a link to another disk);
    // the folders below it are the run's own, and none of them is ever followed.
    const QString root = context.State.BuFtp ? QString() : context.Run.Dest.Path;
    // Both scopes are declared before the loop and last until this function returns, so they cover
    // the whole run. On FTP the root is empty.
    TOwnRootScope own(FFs, root);
    std::optional<TOwnRootScope> ownOps;
    // DestOps may work on another file system object than the loop, and that one needs its own
    // scope; for the same object a second scope would be redundant.
    if (&context.DestOps.FileSystem() != &FFs)
        ownOps.emplace(context.DestOps.FileSystem(), root);
    TLoop loop(context, FFs, FVolume);
    loop.Run();
}

} // namespace qv
