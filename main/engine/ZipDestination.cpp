/*
 * Packs the files selected by a scan into zip archives, one for the whole run or one for each
 * directory, built under a temporary name and put in place only when complete. BeginRunArchive or
 * OpenDirArchive hands a writer to Begin, AddDirEntry and AddFile fill it, and FinishRunArchive or
 * FinishDirectory leads to CompleteArchive, which then renames the archive into its folder or
 * uploads it. One archive is open at a time: FZip is its writer, FPlace holds its names, and
 * FState.ZipArchive points here so that the run can suspend, cancel or mark it. Sources are
 * released for deletion only after the archive has reached its place; a discarded or failed one
 * makes FResult keep them.
 */
#include "engine/ZipDestination.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "engine/CopyResult.h"
#include "engine/CopySupervisor.h"
#include "engine/DestFileOps.h"
#include "engine/FileSelection.h"
#include "engine/RunSteps.h"
#include "files/FileErrors.h"
#include "files/LongPaths.h"
#include "files/ZipBase.h"
#include "files/ZipWrite.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"
#include "task/TaskData.h"

#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString ErrorGroup = u"B"_s;
const QString Blanks6 = u"      "_s;
const QString Arrow = u"   => "_s;

// The listing's data of a file as the writer takes them.
TWin32FindData FindDataOf(const TSelectedFile& file)
{
    TWin32FindData data;
    data.FileName = file.SInfo.Name;
    data.FileAttributes = file.SInfo.Attr;
    data.FileSize = file.SInfo.Size;
    data.LastWriteTime = file.SInfo.FileTime;
    // The write time of the listing comes first; the separately read one only fills in where the
    // listing gave 0. Without valid timestamps the creation and access times keep their initial
    // values.
    if (file.Timestamps.Valid) {
        data.CreationTime = file.Timestamps.CreationTime;
        data.LastAccessTime = file.Timestamps.LastAccessTime;
        if (data.LastWriteTime == 0)
            data.LastWriteTime = file.Timestamps.LastWriteTime;
    }
    return data;
}

// "z01", "z02", …: the extension of segment Index (from 0).
QString SegmentExt(int index)
{
    // Padding never shortens a number: index 0 gives "z01", index 9 gives "z10" and index 99 gives
    // "z100".
    return u"z"_s + QString::number(index + 1).rightJustified(2, u'0');
}

} // namespace

// The text starts with a blank because callers append it directly to a name. Three parts give the
// size followed by "3 segments"; a single part shows the size alone.
QString ZipUploadInfo(int parts, qint64 size)
{
    if (parts > 1)
        return u" ("_s + SizeToStr(size, false) + u" - "_s + QString::number(parts) + u' '
            + _("segments") + u')';
    return u" ("_s + SizeToStr(size, false) + u')';
}

TZipDestination::TZipDestination(const TTaskData& task, const TZipRunValues& values,
                                 TRunState& state, TRunLog& log, TRunProgressView& progress,
                                 TCopyResult& result, TDestFileOps& ops,
                                 TCopySupervisor& supervisor, TZipFtpTransfers* ftp)
    : FTask(task)
    , FValues(values)
    , FState(state)
    , FLog(log)
    , FProgress(progress)
    , FResult(result)
    , FOps(ops)
    , FSupervisor(supervisor)
    , FFtp(ftp)
{
}

// An archive still open here is unfinished, so its temporary parts are deleted. This also clears
// the pointer in FState, which would otherwise refer to a destroyed object.
TZipDestination::~TZipDestination()
{
    DiscardArchive();
}

// In these two modes one archive stays open over all directories, so FinishDirectory must not
// complete it but only takes back an empty directory's entry.
bool TZipDestination::IsRunArchive() const
{
    return FTask.DestMode == 4 || FTask.DestMode == 5;
}

// CompleteArchive calls this after the writer is gone, so the name comes from FPlace, which has to
// stay unchanged until then.
QString TZipDestination::NotCreatedName() const
{
    return FTask.DestMode == 4 && !FDirArchive ? DelExt(FPlace.TempName) : FPlace.ShownName;
}

// ---- Opening and closing

QString TZipDestination::NewUploadTempName(const QString& zipName)
{
    const QString base = FValues.TempDir.isEmpty() ? GetProgramTempDir() : FValues.TempDir;
    // Without a private folder there is no safe place: never the current folder.
    std::unique_ptr<QTemporaryDir> folder;
    // QTemporaryDir replaces the X letters by random ones, so archives of the same name from two
    // runs get separate folders below one temporary directory.
    if (!base.isEmpty())
        folder = std::make_unique<QTemporaryDir>(AddPath(base, u"QvTemp-XXXXXX"_s));
    // The pointer is null when there is no base folder and invalid when creating the folder
    // failed. Both are logged here, and the empty result tells the caller to give up.
    if (!folder || !folder->isValid()) {
        FLog.WriteErrorToLog(ErrorGroup,
                             SafeFormat(_("Could not create directory: \"%s\""), {base}),
                             folder ? folder->errorString() : QString(), QString());
        return QString();
    }
    // It becomes the archive's when the writer is handed in: an archive open meanwhile keeps
    // its own.
    FNextUploadDir = std::move(folder);
    return AddPath(FNextUploadDir->path(), zipName);
}

std::unique_ptr<TZipWrite> TZipDestination::CreateWriter(const QString& tempName,
                                                         const QString& baseDir) const
{
    return std::make_unique<TZipWrite>(tempName, baseDir, FValues.MaxZipSize, FValues.CryptPwd,
                                       FValues.KeyMode, FValues.TaskBufferSize);
}

std::unique_ptr<TZipWrite> TZipDestination::CreateOwnWriter(TArchivePlace& place,
                                                            const QString& baseDir) const
{
    int error = 0;
    const QString own = CreateOwnFile(place.TempName, error);
    if (own.isEmpty())
        throw EZipError(_("Error creating \"%s\""), {place.TempName}, 257,
                        SafeFormat(_("Cannot create file \"%s\". %s"),
                                   {place.TempName, SystemErrorText(quint32(error))}));
    // The place takes over the name that was really created, since discarding, renaming and the
    // messages all work from TempName later.
    place.TempName = own;
    try {
        return CreateWriter(own, baseDir);
    } catch (const EZipError&) {
        (void)XlRemoveFileIfExists(own, false);
        throw;
    }
}

// Expects that no archive is open: both callers discard an earlier one first, because its
// temporary files could no longer be found once FPlace is overwritten. The writer gets its
// settings before it becomes reachable through FState.
void TZipDestination::Begin(std::unique_ptr<TZipWrite> zip, const TArchivePlace& place,
                            bool dirArchive)
{
    zip->SetTempDir(FValues.TempDir);
    zip->SetEncryptNames(FTask.EncryptFilenames);
    zip->SetOnProgress(FSupervisor.ProgressHandler());
    zip->SetOnVerifyProgress(FSupervisor.ProgressHandler());
    zip->SetOnTimeout(FSupervisor.TimeoutHandler());
    zip->SetThreadPriority(FValues.Priority);
    FZip = std::move(zip);
    FPlace = place;
    FDirArchive = dirArchive;
    // Moving leaves FNextUploadDir null, so a later archive cannot inherit this folder.
    FUploadDir = std::move(FNextUploadDir);
    FState.ZipArchive = this;
}

void TZipDestination::BeginRunArchive(std::unique_ptr<TZipWrite> zip, const TArchivePlace& place)
{
    DiscardArchive();
    Begin(std::move(zip), place, false);
}

void TZipDestination::Closed()
{
    // Only this object's own registration is cleared; the state may already point to something
    // else.
    if (FState.ZipArchive == this)
        FState.ZipArchive = nullptr;
    // Destroying the QTemporaryDir deletes the folder with whatever is left in it, unless
    // OfferTempArchive switched that off. Closed therefore has to come after the last use of the
    // temporary archive.
    FUploadDir.reset();
}

// May be called with no archive open, and then only does the clean-up of Closed. The number of
// parts has to be read while the writer exists, and the writer goes before its files are deleted.
void TZipDestination::DiscardArchive()
{
    if (FZip) {
        const int parts = FZip->NumberOfSegments();
        FZip.reset();
        // What cannot be deleted stays under its temporary name: nothing takes it for the
        // archive.
        (void)DeleteSplitZip(FPlace.TempName, parts);
        // The files added so far are lost with the archive, so their sources must not be deleted
        // as if they had been saved.
        FResult.KeepArchivedSources();
    }
    Closed();
}

// ---- The scan's archive branch

bool TZipDestination::AddDirEntry(TArchiveDir& dir, TScanDirContext& context)
{
    dir.DirEntryAdded = false;
    // The root gets no entry when empty directories are not kept.
    if (!FZip || (context.SubDir.isEmpty() && FTask.EmptyDirs))
        return true;
    // AddDir can return without having added an entry. Comparing the counts records whether this
    // directory really has its own, and FinishDirectory relies on that before it removes the last
    // one.
    const int before = FZip->Entries().Count();
    try {
        FZip->AddDir(dir.SrcDir);
    } catch (const EZipError& e) {
        FLog.WriteErrorToLog(ErrorGroup, _("Error writing to zip archive"), e.SysErrorMsg(),
                             QString());
        // A full medium stops the run here as it would at the next file.
        if (FileErrorIndex(e.ZipError()) == feDiskFull) {
            // The evaluation is made for its effect on the run; its outcome can be ignored because
            // false is returned in either case.
            TCopyProps props;
            props.SName = dir.SrcDir;
            (void)FResult.EvaluateCopyResult(coDestFull, props, context);
        }
        return false;
    }
    dir.DirEntryAdded = FZip->Entries().Count() > before;
    return true;
}

bool TZipDestination::OpenDirArchive(TArchiveDir& dir, TScanDirContext& context)
{
    DiscardArchive();
    dir.ArchiveOpen = false;
    TArchivePlace place;
    // For the subdirectory "a/b" and the archive name "x.zip" this shows "a/b/x.zip"; for the root
    // it shows the archive name alone.
    place.ShownName = (context.SubDir.isEmpty() ? QString() : AddTrailingDelimiter(context.SubDir))
        + FValues.ZipName;
    if (FState.BuFtp) {
        place.TempName = NewUploadTempName(FValues.ZipName);
        if (place.TempName.isEmpty()) {
            ++context.Counters.ErrorCount;
            return false;
        }
        place.RemoteDir = dir.RemoteDir;
        place.RemoteName = FValues.ZipName;
    } else {
        if (!FOps.CreateDestDir(dir.DestDir, !context.SubDir.isEmpty())) {
            ++context.Counters.ErrorCount;
            return false;
        }
        place.FinalName = AddPath(dir.DestDir, FValues.ZipName);
        // The temporary file lies beside the final one, so finishing the archive is a rename
        // within one folder and not a copy.
        place.TempName = InsertSuffix(place.FinalName, u".tmp"_s);
    }
    FLog.WriteToLog(2, Arrow + _("Write to zip archive: ") + place.ShownName);
    try {
        // An upload is staged in a private folder, where its name is free. In the destination
        // folder the file is created first to claim the name, and CreateOwnWriter changes
        // place.TempName accordingly, so Begin must follow it.
        std::unique_ptr<TZipWrite> zip = FState.BuFtp ? CreateWriter(place.TempName, dir.SrcDir)
                                                      : CreateOwnWriter(place, dir.SrcDir);
        // Uploaded archives are staged locally: their workers need no speed limit.
        zip->SetIsTemp(FState.BuFtp);
        Begin(std::move(zip), place, true);
    } catch (const EZipError& e) {
        FLog.WriteErrorToLog(ErrorGroup, e.Message(), e.SysErrorMsg(), QString());
        ++context.Counters.ErrorCount;
        // A folder made for this failed upload is dropped, or the next call of Begin would take it
        // over.
        FNextUploadDir.reset();
        return false;
    }
    dir.ArchiveOpen = true;
    return true;
}

TEvalOutcome TZipDestination::AddFile(const TSelectedFile& file, TArchiveDir& dir,
                                      TScanDirContext& context)
{
    TScanCounters& counters = context.Counters;
    // Files and bytes are counted before the result is known, so a file that fails is included
    // too.
    ++counters.FileCount;
    counters.ByteCount += file.SInfo.Size;
    int result = coCopied;

    TCopyProps props;
    props.Valid = true;
    // Stays at -1 unless the writer sets a ratio.
    props.CRatio = -1;
    props.SName = file.SName;
    props.RName = file.RName;
    props.DName = file.DestName;
    props.DDir = dir.DestDir;
    props.SInfo = file.SInfo;
    props.Timestamps = file.Timestamps;
    props.DExist = false;

    FProgress.UpdatePrompt(ssFile, QString(), file.SName, file.SInfo.Size);
    FLog.WriteToLog(3, Blanks6 + _("Add to zip archive: ") + file.DestName);
    const bool compress = FTask.Compress && !FTask.AktNoComp.contains(FileTypeKey(file.SName));
    if (!FZip) {
        // The archive was discarded: nothing can take the file.
        result = int(faZip) | rcWrite;
    } else {
        // Each file starts with a fresh count, so waiting during an earlier one does not add to
        // it. The watchdog is switched off again below, after an EZipError as well.
        FSupervisor.WatchdogCount = 0;
        FSupervisor.EnableWatchdog();
        try {
            FZip->AddFileFrom(file.RName, file.SName, FindDataOf(file), props.CRatio, compress);
            ++dir.Added;
        } catch (const EZipError& e) {
            const int code = e.ZipError();
            // A full medium is turned into the general result for a full destination, which
            // EvaluateCopyResult also gets from AddDirEntry; other zip errors keep their code.
            result = FileErrorIndex(code) == feDiskFull ? int(coDestFull) : code;
            props.ErrMsg = e.SysErrorMsg();
            FLog.WriteErrorToLog(3, ErrorGroup,
                                 FileErrorText(code, MakeRelativePath(context.Root, file.SName)),
                                 e.SysErrorMsg(), QString());
        }
        FSupervisor.DisableWatchdog();
    }
    return FResult.EvaluateCopyResult(result, props, context);
}

void TZipDestination::FinishDirectory(TArchiveDir& dir, TScanDirContext& context)
{
    if (IsRunArchive()) {
        // Only the directory's own entry is taken back: a directory below a selected one that
        // got none must not take its parent's.
        if (FTask.EmptyDirs && dir.Added == 0 && dir.DirEntryAdded && FZip) {
            const QString name = FZip->RemLastDir();
            if (!name.isEmpty()) {
                // Clearing the flag keeps a second call for the same directory from taking back an
                // entry that belongs to another.
                dir.DirEntryAdded = false;
                FLog.WriteToLog(
                    3, Blanks6 + SafeFormat(_("Empty directory was deleted: \"%s\""), {name}));
            }
        }
        return;
    }
    if (!dir.ArchiveOpen)
        return;
    // Cleared before anything else happens, so that a later AbandonDirectory for this directory
    // does nothing.
    dir.ArchiveOpen = false;
    if (!FZip || !FDirArchive)
        return; // discarded meanwhile
    // A subdirectory without added files leaves no archive behind, while the archive of the root
    // is completed even when it is empty.
    if (dir.Added == 0 && !context.SubDir.isEmpty()) {
        const QString shown = FPlace.ShownName;
        DiscardArchive();
        FLog.WriteToLog(2, Arrow + _("Delete empty zip archive: ") + shown);
        return;
    }
    CompleteArchive(context.Counters, context.AskUser);
}

void TZipDestination::AbandonDirectory(TArchiveDir& dir)
{
    // A run archive is left alone here, because it also holds the files of other directories.
    if (dir.ArchiveOpen && FDirArchive)
        DiscardArchive();
    dir.ArchiveOpen = false;
}

bool TZipDestination::FinishRunArchive(TScanCounters& counters, bool askUser)
{
    if (!FZip)
        return false;
    // An archive of a stopped or failed run is incomplete. Discarding it before CompleteArchive
    // leaves an older archive at the destination untouched.
    if (FState.BuStatus != bsOK || FProgress.Stopped()) {
        DiscardArchive();
        return false;
    }
    return CompleteArchive(counters, askUser);
}

void TZipDestination::DiscardRunArchive()
{
    DiscardArchive();
}

// ---- Finishing an archive

bool TZipDestination::CompleteArchive(TScanCounters& counters, bool askUser)
{
    int code = 0;
    // SetError leads here too: an archive marked as bad gets no directory, is deleted under its
    // temporary name and is counted as one error.
    if (FZip->ErrorFlag()) {
        // A failed write left the archive unfinishable.
        code = int(faZip) | rcWrite;
    } else {
        FSupervisor.WatchdogCount = 0;
        FSupervisor.EnableWatchdog();
        try {
            FZip->WriteDirectory();
            // Only an archive for a local folder is verified at this point; an upload is checked
            // part by part in CopyZipToFtp after its transfer. A failed check sets the code just
            // as a failed write does, so the archive is not put in place.
            if (!FState.BuFtp && FTask.Verify) {
                FProgress.SetSourceType(ssZip);
                FProgress.SetAction(acZipVerify);
                FZip->Verify();
                FLog.WriteToLog(
                    2,
                    Blanks6 + SafeFormat(_("Zip archive \"%s\" was verified"), {FPlace.ShownName}));
            }
        } catch (const EZipError& e) {
            code = e.ZipError();
            FLog.WriteErrorToLog(ErrorGroup, e.Message(), e.SysErrorMsg(), QString());
        }
        FSupervisor.DisableWatchdog();
    }
    // The count is read before the writer is destroyed, and the writer is gone before its files
    // are renamed or uploaded. From here on the run no longer reaches the archive through FState,
    // but FPlace and FUploadDir are still needed, so Closed waits until the end.
    const int parts = FZip->NumberOfSegments();
    FZip.reset();
    if (FState.ZipArchive == this)
        FState.ZipArchive = nullptr;

    bool placed = false;
    if (code != 0) {
        (void)DeleteSplitZip(FPlace.TempName, parts);
        FLog.WriteErrorToLog(
            ErrorGroup, SafeFormat(_("Zip archive \"%s\" was not created!"), {NotCreatedName()}),
            FileErrorText(code), QString());
        ++counters.ErrorCount;
    } else if (FState.BuFtp) {
        placed = UploadToFtp(counters, askUser);
    } else {
        placed = PlaceInFolder(counters);
    }
    // This decides about the originals: they may be deleted only when the archive is in its folder
    // or on the server.
    if (placed)
        FResult.DeleteArchivedSources(counters, askUser);
    else
        FResult.KeepArchivedSources();
    Closed();
    return placed;
}

bool TZipDestination::PlaceInFolder(TScanCounters& counters)
{
    const QString& finalName = FPlace.FinalName;
    int rc = 0;
    bool oldBlocked = false;
    // Only here are older archives kept as security copies, numbered with the start time of the
    // run, or the current time when none is set.
    if (FTask.DestMode == 4 && FTask.BakFiles) {
        // The older archive of the run becomes a numbered security copy; when it could not be
        // moved (logged), the new one must not take its place.
        if (XlFileExists(finalName))
            RotateArchiveSecurityCopies(finalName, FTask.BakSec, FOps, FLog, counters,
                                        FState.StartTime > 0 ? FState.StartTime : Now());
        // The second look at the name shows whether the rotation moved the old archive away. If it
        // is still there, the code for an existing file is reported without trying the rename.
        rc = XlFileExists(finalName)
            ? int(ERROR_ALREADY_EXISTS)
            : RenameSplitZip(FPlace.TempName, finalName, FValues.MaxWaitTime);
    } else {
        // The older archive goes only once the new one has taken its place, every part of it.
        rc = ReplaceSplitZip(FPlace.TempName, finalName, FValues.MaxWaitTime, &oldBlocked);
    }
    if (rc == 0)
        return true;
    // The flag can be set only by ReplaceSplitZip. It tells an old archive that could not be
    // removed from a rename that failed, so that the message names the right file.
    if (oldBlocked)
        FLog.WriteErrorToLog(ErrorGroup, SafeFormat(_("Error deleting file: \"%s\""), {finalName}),
                             rc);
    else
        // The new archive stays under its temporary name.
        FLog.WriteErrorToLog(ErrorGroup,
                             SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""),
                                        {_("File"), FPlace.TempName, finalName}),
                             rc);
    ++counters.ErrorCount;
    return false;
}

bool TZipDestination::UploadToFtp(TScanCounters& counters, bool askUser)
{
    FProgress.SetSourceType(ssTempZip);
    int parts = 0;
    qint64 size = 0;
    // The run's one archive may be kept when it does not reach the server: its parts stay
    // until that is decided.
    const bool mayKeep = FTask.DestMode == 4 && askUser && FSaveFolder;
    // The last argument tells the copy to delete each local part as it goes, which must not happen
    // while the user may still be asked. Parts and size are filled in on failure as well and
    // appear in both log lines.
    const int rc
        = CopyZipToFtp(FPlace.TempName, FPlace.RemoteDir, FPlace.RemoteName, parts, size, !mayKeep);
    if (rc != 0) {
        FLog.WriteToLog(1,
                        u"  *** "_s + _("Error writing to FTP server: ") + FPlace.RemoteName
                            + ZipUploadInfo(parts, size));
        ++counters.ErrorCount;
        if (mayKeep)
            OfferTempArchive(parts, counters);
        return false;
    }
    // The copy left the local parts in place for the question, so they are deleted here after
    // success. Parts counts the main file too: 3 parts are 2 numbered segments and the archive
    // itself.
    if (mayKeep)
        (void)DeleteSplitZip(FPlace.TempName, parts - 1);
    FLog.WriteToLog(
        2,
        Arrow + SafeFormat(_("Zip archive \"%s\" was copied to FTP server"), {FPlace.RemoteName})
            + (FTask.Verify ? u" "_s + _("and verified") : QString()) + ZipUploadInfo(parts, size));
    return true;
}

void TZipDestination::OfferTempArchive(int parts, TScanCounters& counters)
{
    // Turns the number of parts back into numbered segments: 3 parts give 2, a single file gives
    // 0.
    const int segments = std::max(parts - 1, 0);
    const QString tempDir = FValues.TempDir.isEmpty() ? GetProgramTempDir() : FValues.TempDir;
    // The lock status covers both dialogs and the copying after them; no branch returns early, so
    // it is set back at the end.
    FProgress.SetLockStatus(1);
    QString folder;
    if (FProgress.Confirm(_("Error copying zip archive to FTP server!") + u'\n'
                          + _("Save temporary zip archive?")))
        folder = FSaveFolder->ChooseFolder(_("Copy temporary zip archive file to"), tempDir);
    // The name is empty when the user declined to save as well as when no folder was chosen; in
    // both cases the temporary archive is deleted.
    if (folder.isEmpty()) {
        (void)DeleteSplitZip(FPlace.TempName, segments);
    } else {
        const QString target = AddPath(folder, FPlace.RemoteName);
        // In the temporary folder itself the archive only moves out of its upload folder.
        const bool move = SamePath(folder, tempDir);
        // A rename leaves nothing behind, but after a copy the temporary parts still have to be
        // deleted. If copying fails they are not touched.
        int rc = 0;
        if (move)
            rc = RenameSplitZip(FPlace.TempName, target, FValues.MaxWaitTime);
        else
            rc = CopySplitZip(FPlace.TempName, target);
        if (rc == 0) {
            if (!move)
                (void)DeleteSplitZip(FPlace.TempName, segments);
            FLog.WriteToLog(
                3,
                Blanks6 + u"=> "_s
                    + SafeFormat(_("Temporary zip archive saved as \"%s\""), {target})
                    + (parts >= 2 ? u" ("_s + QString::number(parts) + u" S)"_s : QString()));
        } else {
            // The temporary archive is the only whole one: it stays where it is, with its folder.
            if (FUploadDir)
                FUploadDir->setAutoRemove(false);
            FLog.WriteErrorToLog(
                ErrorGroup,
                SafeFormat(_("Error copying file: \"%s\" to \"%s\""), {FPlace.TempName, target}),
                rc);
            ++counters.ErrorCount;
            // The error line names the target that was not reached; this one tells the user where
            // the archive can really be found.
            FLog.WriteToLog(
                1,
                Blanks6 + u"=> "_s
                    + SafeFormat(_("Temporary zip archive saved as \"%s\""), {FPlace.TempName}));
        }
    }
    FProgress.SetLockStatus(0);
}

int TZipDestination::CopyZipToFtp(const QString& zipFile, const QString& remoteDir,
                                  const QString& remoteName, int& parts, qint64& size,
                                  bool deleteLocal)
{
    int segments = 0;
    try {
        segments = GetZipSegmentCount(zipFile);
    } catch (const EQvError&) {
        // When the count cannot be read the archive is treated as unsplit, and only the main file
        // is transferred.
        segments = 0;
    }
    size = GetZipTotalSize(zipFile);
    parts = segments + 1;
    const QString tempRemote = InsertSuffix(remoteName, u".tmp"_s);
    int result = 0;
    // The numbered segments go first and the main file last. With 2 segments the rounds 0 and 1
    // handle z01 and z02, and round 2 handles the archive name itself, so the main file appears on
    // the server only after its segments.
    for (int i = 0; i <= segments; ++i) {
        const bool last = i == segments;
        const QString local = last ? zipFile : ZipSegmentName(zipFile, i);
        const QString temp = last ? tempRemote : NewExt(tempRemote, SegmentExt(i));
        const QString final = last ? remoteName : NewExt(remoteName, SegmentExt(i));
        FProgress.SetPrompt(final);
        // After the first failure nothing more is uploaded, but the loop runs on so that the
        // remaining local parts are still deleted when that was asked for.
        if (result == 0) {
            QString errText;
            int rc = 0;
            qint64 moved = 0;
            // A missing connection is reported as a connect error, and that code also keeps the
            // steps below from using the null pointer.
            if (!FFtp)
                rc = FileResult(fsError, feFtpConnect);
            else if (!FFtp->DeleteRemoteFile(remoteDir, temp, errText))
                rc = rcDelete;
            else
                rc = FFtp->Upload(local, remoteDir, temp, errText, moved);
            if (rc == 0 && FTask.Verify)
                rc = FFtp->VerifyUpload(local, remoteDir, temp, errText);
            // The old remote part is deleted only after the new one has been uploaded and, if
            // wanted, verified, so a failed transfer leaves it in place. A failure of either step
            // here is reported as a failed rename.
            if (rc == 0
                && (!FFtp->DeleteRemoteFile(remoteDir, final, errText)
                    || !FFtp->RenameRemoteFile(remoteDir, temp, final, errText)))
                rc = rcRename;
            if (rc != 0) {
                FLog.WriteErrorToLog(ErrorGroup, FileErrorText(rc, temp), errText, QString());
                if (FFtp) {
                    // Removing the partial upload is only an attempt: its error text is dropped,
                    // and the code of the first failure remains the result.
                    QString ignored;
                    FFtp->DeleteRemoteFile(remoteDir, temp, ignored);
                }
                result = rc;
            }
        }
        if (deleteLocal)
            (void)XlRemoveFileIfExists(local, false);
    }
    return result;
}

// ---- The archive as the run reaches it

void TZipDestination::Suspend()
{
    // The writer is null between archives and while one is being renamed or uploaded, so the
    // request then has no effect. Resume, Cancel and SetError keep to the same rule.
    if (FZip)
        FZip->Suspend();
}

void TZipDestination::Resume()
{
    if (FZip)
        FZip->Resume();
}

void TZipDestination::Cancel()
{
    if (FZip)
        FZip->Cancel();
}

void TZipDestination::SetError()
{
    // Nothing is deleted at this moment; the mark takes effect in CompleteArchive, which then
    // refuses to finish the archive.
    if (FZip)
        FZip->SetErrorFlag(true);
}

void TZipDestination::DiscardDirArchive()
{
    // An archive of one directory can be dropped at once. The run's archive stays open but is
    // marked, so it is not put in place at the end.
    if (FDirArchive)
        DiscardArchive();
    else
        SetError();
}

} // namespace qv
