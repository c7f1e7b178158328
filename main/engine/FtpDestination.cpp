#include "engine/FtpDestination.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "engine/CopyDecision.h"
#include "engine/DestFileOps.h"
#include "engine/FileSelection.h"
#include "engine/RunFtp.h"
#include "files/ExtFileTools.h"
#include "files/FileAttributes.h"
#include "files/FileErrors.h"
#include "platform/Gettext.h"
#include "services/FtpPaths.h"
#include "task/CompareSettings.h"
#include "task/SecCopies.h"
#include "task/TaskData.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString Blanks6 = u"      "_s;
const QString Blanks9 = u"         "_s;
const QString Blanks10 = u"          "_s;
const QString Stars = u"  *** "_s;
const QString Arrow = u"   => "_s;
const QString ErrorGroup = u"B"_s;

// The comparison with the remote file, as kept for the log lines.
enum TFtpOutcome : int {
    foNoTime = 0, // not there, or no remote time
    foOlder = 1,
    foWithin = 2, // within the tolerance: the sizes decide
    foNewer = 3,
    foArchiveBit = 4,
};

// The result of a transfer whose connection could not be brought back.
constexpr int FtpConnectionClosed = FileResult(fsError, feFtpClosed);
// The remote time of a replaced file could not be set.
constexpr int FtpTimeStampWarning = int(faCopy) | rcTimeStampWarning;

// The pause of a wait with the message loop running.
constexpr int WaitStepMs = 100;
// Attempts of a change on the server for the archive uploads.
constexpr int ChangeAttempts = 5;

// The extension of Name with its ".", empty when it has none.
QString DottedExt(const QString& name)
{
    const QString ext = GetExt(name);
    return ext.isEmpty() ? QString() : u"."_s + ext;
}

QString RemotePath(const QString& dir, const QString& name)
{
    return dir.isEmpty() ? name : IncludeTrailingSlash(dir) + name;
}

QString RenamedText(const QString& from, const QString& to)
{
    return SafeFormat(_("%s was renamed: \"%s\" to \"%s\""), {_("File"), from, to});
}

QString RenameErrorText(const QString& from, const QString& to)
{
    return SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), from, to});
}

QString CurrentDirText(const QString& dir)
{
    return SafeFormat(_("Current FTP directory: \"%s\""), {dir});
}

QString ChangeDirErrorText(const QString& dir)
{
    return _("Error changing to subdirectory on FTP server: ") + dir;
}

} // namespace

QString FtpAsideName(const QString& eName)
{
    return eName + u".~tmp"_s;
}

// ---- TFtpDestination

TFtpDestination::TResultServices::TResultServices(TRunFtp& ftp)
    : FFtp(ftp)
{
}

bool TFtpDestination::TResultServices::CreateDestDir(const QString& /*dir*/, bool /*subDir*/)
{
    // The server's folders are made while the scan enters them, never by the evaluation.
    return false;
}

bool TFtpDestination::TResultServices::ReConnect()
{
    return FFtp.ReConnect(FFtp.CurrentDir());
}

TFtpDestination::TFtpDestination(const TTaskData& task, TRunState& state, TRunLog& log,
                                 TRunProgressView& progress, TCopyClock& clock,
                                 TCopySupervisor& supervisor, TRunFtp& ftp,
                                 const TFtpDestinationRun& run)
    : FTask(task)
    , FState(state)
    , FLog(log)
    , FProgress(progress)
    , FClock(clock)
    , FSupervisor(supervisor)
    , FFtp(ftp)
    , FRun(run)
    , FResultServices(ftp)
{
}

QString TFtpDestination::FtpDir() const
{
    return FLevels.empty() ? FFtp.CurrentDir() : FLevels.back().FtpDir;
}

void TFtpDestination::LostConnection(const QString& text, TScanDirContext& dir)
{
    FLog.WriteErrorToLog(ErrorGroup, text, FFtp.LastErrorText(), QString());
    ++dir.Counters.ErrorCount;
    FProgress.SetStopped(true);
    FState.BuStatus = bsBroken;
}

bool TFtpDestination::EnterDirectory(const QString& ftpRoot, const QString& subDir,
                                     TScanDirContext& dir)
{
    // A new source starts from its own root.
    if (subDir.isEmpty())
        FLevels.clear();
    TRemoteLevel level;
    level.Context = &dir;
    level.SubDir = subDir;
    level.CurrentDir = FFtp.CurrentDir();
    if (!FFtp.ReConnectListed(level.CurrentDir, true)) {
        FLog.WriteToLog(1, Stars + _("FTP connection lost!"));
        ++dir.Counters.ErrorCount;
        FProgress.SetStopped(true);
        // A run that lost its server did not end well, whichever step noticed it.
        FState.BuStatus = bsBroken;
        return false;
    }
    if (subDir.isEmpty()) {
        level.FtpDir = level.CurrentDir;
        FLevels.push_back(level);
        return true;
    }

    // The levels between the folder the client is in and the one of this directory: more
    // than one when the directories between were not selected and so never entered.
    const QString path = RemotePath(ftpRoot, subDir);
    QString rel = level.CurrentDir.isEmpty() || !IsAbsoluteFtpPath(path)
        ? QString()
        : ExtractFtpRelativePath(IncludeTrailingSlash(level.CurrentDir), path);
    const bool absolute = rel.isEmpty() && IsAbsoluteFtpPath(path);
    if (rel.isEmpty())
        rel = path;
    QStringList names = rel.split(u'/', Qt::SkipEmptyParts);
    if (absolute && !names.isEmpty())
        names[0].prepend(u'/');
    level.FtpDir = absolute ? path : RemotePath(level.CurrentDir, names.join(u'/'));

    int r = 0;
    for (const QString& name : std::as_const(names)) {
        r = FFtp.ChangeToNewDir(name);
        if (r < 0) {
            FLog.WriteErrorToLog(3, ErrorGroup, ChangeDirErrorText(name), FFtp.LastErrorText(),
                                 QString());
            break;
        }
        ++level.Levels;
        if (r > 0)
            FLog.WriteToLog(3, Blanks6 + SafeFormat(_("Creating subdirectory: \"%s\""), {name}));
    }
    if (r < 0) {
        FLog.WriteErrorToLog(ErrorGroup, ChangeDirErrorText(level.FtpDir), FFtp.LastErrorText(),
                             QString());
        ++dir.Counters.ErrorCount;
        // The levels that were entered are left again: the next directory is entered from
        // where this one started, not from a folder half-way to it.
        if (level.Levels > 0) {
            if (!level.CurrentDir.isEmpty())
                (void)FFtp.ChangeToDir(level.CurrentDir);
            else
                for (int i = 0; i < level.Levels && FFtp.ChangeOneDirUp(); ++i) { }
        }
        return false;
    }
    FLevels.push_back(level);
    return true;
}

bool TFtpDestination::ListDirectory(TScanDirContext& dir)
{
    if (FFtp.GetFileList()) {
        FLog.WriteToLog(3, Blanks6 + CurrentDirText(FtpDir()));
        return true;
    }
    LostConnection(_("FTP connection lost!"), dir);
    return false;
}

void TFtpDestination::InvalidateListing()
{
    FFtp.InvalidateListing();
}

bool TFtpDestination::TakeLevel(const TScanDirContext& dir, TRemoteLevel& level)
{
    for (auto it = FLevels.end(); it != FLevels.begin();) {
        --it;
        if (it->Context == &dir && it->SubDir == dir.SubDir) {
            level = *it;
            FLevels.erase(it, FLevels.end());
            return true;
        }
    }
    return false;
}

void TFtpDestination::LeaveDirectory(TScanDirContext& dir)
{
    TRemoteLevel level;
    if (!TakeLevel(dir, level))
        return;
    bool ok = true;
    QString failure;
    QString current = level.CurrentDir;
    if (current.isEmpty()) {
        for (int i = 0; i < level.Levels && ok; ++i)
            ok = FFtp.ChangeOneDirUp();
        failure = _("\"DirUp\" error on FTP server");
        current = FFtp.CurrentDir();
    } else {
        ok = FFtp.ChangeToDir(current);
        failure = ChangeDirErrorText(current);
    }
    if (ok)
        FLog.WriteToLog(3, Blanks6 + u"<- "_s + CurrentDirText(current));
    else
        LostConnection(failure, dir);
}

void TFtpDestination::ChangeOneDirUp(TScanDirContext& dir)
{
    TRemoteLevel level;
    if (!TakeLevel(dir, level))
        return;
    // As many levels as were entered for the directory: one, unless the directories between
    // were not selected.
    for (int i = 0; i < level.Levels && FFtp.ChangeOneDirUp(); ++i) { }
}

void TFtpDestination::WaitSeconds(int seconds)
{
    const qint64 until = FClock.TickCount() + qint64(seconds) * 1000;
    while (FClock.TickCount() < until) {
        FClock.Sleep(WaitStepMs);
        FClock.ProcessMessages();
    }
}

int TFtpDestination::UploadFile(const TFtpTransferJob& job, QString& errMsg, qint64& size)
{
    int result = rcOK;
    for (int attempt = 0;; ++attempt) {
        TLoans loans;
        TEncryption* encryption = FRun.Encryption ? loans.Borrow(*FRun.Encryption) : nullptr;
        FSupervisor.WaitForFtpTransfer(FFtp.MakeUploadWorker(job, encryption, std::move(loans)),
                                       result, errMsg, size);
        if (FileErrorIndex(result) != feFtpClosed || attempt > 0)
            return result;
        // The server closed the connection: once more, on a new one.
        WaitSeconds(2);
        FLog.WriteToLog(3,
                        Arrow + _("FTP connection broken - try to reconnect") + u" ("_s
                            + TimeStampToStr(FClock.Now()) + u')');
        if (!FFtp.ReConnect(job.RemoteDir))
            return result;
        // What the broken transfer left.
        (void)FFtp.DeleteExistingFile(job.RemoteName);
        FLog.WriteToLog(3, Arrow + CurrentDirText(job.RemoteDir));
    }
}

int TFtpDestination::VerifyFile(const TFtpTransferJob& job)
{
    TLoans loans;
    TEncryption* encryption = FRun.Encryption ? loans.Borrow(*FRun.Encryption) : nullptr;
    int result = rcOK;
    FSupervisor.WaitForFtpVerify(FFtp.MakeCompareWorker(job, encryption, std::move(loans)), result);
    return result;
}

bool TFtpDestination::RemoteExists(const QString& name)
{
    return FFtp.FtpFileExists(name);
}

bool TFtpDestination::RenameLogged(const QString& from, const QString& to, int level)
{
    if (FFtp.RenameFile(from, to, false)) {
        FLog.WriteToLog(3, Blanks6 + RenamedText(from, to));
        return true;
    }
    FLog.WriteErrorToLog(level, ErrorGroup, RenameErrorText(from, to), FFtp.LastErrorText(),
                         QString());
    return false;
}

bool TFtpDestination::DeleteLogged(const QString& name)
{
    if (FFtp.DeleteFile(name, false)) {
        FLog.WriteToLog(3, Blanks6 + SafeFormat(_("File was deleted: \"%s\""), {name}));
        return true;
    }
    FLog.WriteErrorToLog(ErrorGroup, SafeFormat(_("Error deleting file: \"%s\""), {name}),
                         FFtp.LastErrorText(), QString());
    return false;
}

TEvalOutcome TFtpDestination::CopyFile(const TSelectedFile& file, TScanDirContext& dir)
{
    TScanCounters& counters = dir.Counters;
    const qint64 size = file.SInfo.Size;
    ++counters.FileCount;
    counters.ByteCount += size;

    const bool compressed = FTask.Compress && !FTask.AktNoComp.contains(FileTypeKey(file.SName));
    const bool encrypted = FRun.Encryption != nullptr;
    const bool asZip = FTask.CompressAsZip;
    // Only a file stored as it is has a remote size to compare with the source.
    const bool plain = !compressed && !asZip && !encrypted;
    const QString dName = file.DestName;
    const QString eName = MethodFileName(dName, asZip, compressed, encrypted);
    const QString ftpDir = FtpDir();
    const bool exists = FFtp.FtpFileExists(eName);

    bool copy = false;
    int outcome = foNoTime;
    TDateTime remoteTime = 0;
    if (FTask.UseArch) {
        outcome = foArchiveBit;
        const bool archived = (file.SInfo.Attr & faArchive) != 0;
        if (exists) {
            copy = archived;
        } else {
            copy = archived || (!FTask.OnlyArch && !FTask.ClearDest);
            if (copy)
                outcome = foNoTime;
        }
    } else if (!exists) {
        copy = true;
    } else {
        outcome = FTask.CompareMode == cmSize
            ? foWithin
            : FFtp.CheckTimeStamp(eName, file.SInfo.DateTime, FTask.DeltaTime, remoteTime);
        if (outcome == foWithin)
            copy = FTask.CompareMode >= cmTimeSize && plain && FFtp.CheckSize(eName, size);
        else if (FTask.CompareMode == cmNewer)
            copy = outcome < foWithin;
        else
            copy = true;
    }

    FLog.WriteToLog(3,
                    Blanks6
                        + SafeFormat(_("File at FTP destination is being examined: \"%s\""),
                                     {RemotePath(FFtp.CurrentDir(), eName)}));
    // New files too go through the temporary name: an upload cut short whose remains cannot
    // be deleted must not stand under the final name with a fresh time, which would make it
    // look up to date to every later run.
    const QString tName = eName + u".tmp"_s;
    TCopyProps props = CopyPropsOf(file, dName, eName, tName, ftpDir, exists,
                                   remoteTime > 1 ? LocalDateTimeToFileTime(remoteTime) : 0);

    const QString below = MakeRelativePath(dir.Root, file.SName);
    int result = coUnchanged;
    if (!FProgress.Stopped() && copy) {
        if ((FLog.CurrentLogMode() & 3) == 3) {
            QString dest;
            switch (outcome) {
            case foNoTime:
                dest = _("not present");
                break;
            case foArchiveBit:
                dest = _("Archive bit is set");
                break;
            case foWithin:
                dest = u'(' + SizeToStr(size, false) + u')';
                break;
            default:
                dest = TimeStampToStr(remoteTime);
            }
            WriteCopyStartLines(FLog, FTask, below, file.SInfo, tName, compressed, encrypted,
                                outcome == foWithin ? Blanks9 : Blanks10, dest);
        }
        FProgress.UpdatePrompt(ssFile, QString(), file.SName, size);
        // A task switched to another copy method leaves no old form behind; a form that is the
        // backup of another source file stays.
        for (const QString& v : MethodFileNames(dName)) {
            if (v != eName && !StoredFormOfOtherSource(file.SName, v.mid(dName.size())))
                (void)FFtp.DeleteExistingFile(v);
        }
        // What an earlier upload cut short left.
        (void)FFtp.DeleteExistingFile(tName);

        int rc = rcOK;
        qint64 moved = 0;
        if (!FFtp.ReConnect(ftpDir)) {
            rc = FtpConnectionClosed;
        } else {
            TFtpTransferJob job;
            job.LocalName = file.RName;
            job.RemoteDir = ftpDir;
            job.RemoteName = tName;
            job.Compress = compressed;
            job.ZipCompress = asZip;
            job.BufferSize = FTask.TaskBufferSize;
            job.Priority = FRun.CopyPriority;
            rc = UploadFile(job, props.ErrMsg, moved);
            if (rc == rcOK && FTask.Verify) {
                FLog.WriteToLog(3, Blanks6 + _("Verifying") + u": \""_s + tName + u'"');
                job.FileSize = moved;
                rc = VerifyFile(job);
            }
        }
        if (FileErrorIndex(rc) == feFtpClosed)
            FLog.WriteErrorToLog(ErrorGroup, _("FTP connection lost!"));
        result = rc == rcOK ? coCopied : rc;
        if (rc == rcOK || (rc & 0xF00) == fsWarning) {
            result = ReplaceRemoteFile(props, result);
        } else if (RemoteExists(tName) && !FFtp.DeleteFile(tName, false)) {
            // The old file, when there was one, is still in place; only the new data go.
            FLog.WriteErrorToLog(ErrorGroup, SafeFormat(_("Error deleting file: \"%s\""), {tName}),
                                 FFtp.LastErrorText(), QString());
        }
    } else if (!copy) {
        if (outcome == foArchiveBit)
            FLog.WriteToLog(
                3,
                Blanks6
                    + SafeFormat(_("Skipped - archive bit not set at source: \"%s\""), {below}));
        else
            WriteUpToDateLines(FLog, below, file.SInfo, QString(), Blanks10, remoteTime);
    }

    TCopyResult evaluation(FTask, FState, FLog, FProgress, FResultServices);
    const TEvalOutcome next = evaluation.EvaluateCopyResult(result, props, dir);
    // An FTP server is never full: no copy is asked for again.
    return next == eoStop ? eoStop : eoContinue;
}

int TFtpDestination::ReplaceRemoteFile(const TCopyProps& props, int result)
{
    const QString& eName = props.EName;
    const QString& tName = props.TName;
    // Without security copies the old file goes only once the new one stands under its name:
    // it is renamed aside first and, should the new one's rename fail, put back; the new data
    // then stay under TName.
    QString aside;
    if (props.DExist) {
        if (FTask.BakFiles) {
            FFtp.InvalidateListing();
            // The old file the task keeps is never replaced by a rename on top of it (most
            // servers would let it go without a word): the new data wait under TName.
            if (!MakeSecurityCopy(props))
                return rcRename;
        } else {
            aside = FtpAsideName(eName);
            (void)FFtp.DeleteExistingFile(aside);
            if (!RenameLogged(eName, aside, 3))
                return rcRename;
        }
    }
    if (!RenameLogged(tName, eName, 3)) {
        if (!aside.isEmpty())
            (void)RenameLogged(aside, eName, 1);
        return rcRename;
    }
    if (!aside.isEmpty() && !FFtp.DeleteFile(aside, false))
        FLog.WriteErrorToLog(ErrorGroup, SafeFormat(_("Error deleting file: \"%s\""), {aside}),
                             FFtp.LastErrorText(), QString());
    if (!FFtp.SetTimeStampFromFile(props.SName, eName, !FTask.UseArch && FTask.CompareMode == 0))
        FLog.WriteErrorToLog(2 + LogWarningFlag, ErrorGroup,
                             Arrow + FileErrorText(FtpTimeStampWarning, eName),
                             FFtp.LastErrorText(), QString());
    return result;
}

bool TFtpDestination::MakeSecurityCopy(const TCopyProps& props)
{
    const TSecSettings& sec = FTask.BakSec;
    const QString& eName = props.EName;
    const QString& dName = props.DName;
    const QString x = eName != dName ? DottedExt(eName) : QString();

    // The suffix: none for a copy that keeps its name in a folder of its own.
    QString s;
    if (sec.DirMode == sdNone || !sec.FileSuffix.isEmpty()) {
        FILETIME fileTime = props.LwTime;
        // The file's date is known from the listing also when the comparison did not read it.
        if (fileTime == 0 && sec.FileSuffix.contains(u"%fdate%"_s, Qt::CaseInsensitive)) {
            TDateTime remoteTime = 0;
            (void)FFtp.CheckTimeStamp(eName, 0, 0, remoteTime);
            if (remoteTime > 1)
                fileTime = LocalDateTimeToFileTime(remoteTime);
        }
        s = u"."_s
            + (fileTime != 0 ? ExpandBakFileSuffix(sec.FileSuffix, fileTime)
                             : ExpandBakDirSuffix(sec.FileSuffix));
    }

    // Every folder mode keeps the copies in a folder of the file's own remote folder.
    QString folder;
    const QString folderName = sec.DirPrefix + sec.DirSuffix;
    if (sec.DirMode != sdNone && !folderName.isEmpty()) {
        const int r = FFtp.ChangeToNewDir(folderName);
        if (r < 0) {
            FLog.WriteErrorToLog(ErrorGroup,
                                 SafeFormat(_("Could not create directory: \"%s\""), {folderName}),
                                 FFtp.LastErrorText(), QString());
        } else {
            folder = folderName;
            if (r > 0)
                FLog.WriteToLog(3,
                                Blanks6 + SafeFormat(_("Creating subdirectory: \"%s\""), {folder}));
        }
    }
    auto inFolder = [&folder](const QString& name) { return RemotePath(folder, name); };

    QString b;
    // Numbered versions need the place of the number; without it every version had one name.
    if (sec.MaxHist < 2 || !s.contains(u'#')) {
        b = InsertSuffix(dName, s) + x;
        if (folder.isEmpty() && b == eName) {
            // A copy in the file's own folder under the file's own name is no copy.
            return false;
        }
        if (FFtp.DeleteExistingFile(b) < 0)
            FLog.WriteErrorToLog(ErrorGroup,
                                 SafeFormat(_("Error deleting file: \"%s\""), {inFolder(b)}),
                                 FFtp.LastErrorText(), QString());
    } else {
        const int digits = sec.MaxHist < 10 ? 1 : 2;
        auto version = [&](int k, int width) {
            QString sk = s;
            sk.replace(u'#', QString::number(k).rightJustified(width, u'0'));
            return InsertSuffix(dName, sk) + x;
        };
        // First the plan from what is there, then the changes, newest number first.
        struct TStep
        {
            QString From; // empty: delete To
            QString To;
            bool DeleteFirst = false;
        };
        std::vector<TStep> plan;
        for (int k = 99; k >= 2; --k) {
            QString older = version(k - 1, k >= 11 ? 2 : 1);
            if (k <= 10 && !RemoteExists(older))
                older = version(k - 1, 2);
            const QString target = version(k, digits);
            if (k <= sec.MaxHist && RemoteExists(older))
                plan.push_back({older, target, k == sec.MaxHist && RemoteExists(target)});
            else if (RemoteExists(target))
                plan.push_back({QString(), target, false});
        }
        QStringList movedAway;
        for (const TStep& step : plan) {
            if (step.From.isEmpty()) {
                // Moved up already by a step before.
                if (!movedAway.contains(step.To))
                    (void)DeleteLogged(step.To);
                continue;
            }
            if (step.DeleteFirst && !DeleteLogged(step.To))
                continue;
            if (FFtp.RenameFile(step.From, step.To, false)) {
                movedAway << step.From;
                FLog.WriteToLog(3, Blanks6 + RenamedText(inFolder(step.From), inFolder(step.To)));
            } else {
                FLog.WriteErrorToLog(ErrorGroup,
                                     RenameErrorText(inFolder(step.From), inFolder(step.To)),
                                     FFtp.LastErrorText(), QString());
            }
        }
        b = version(1, digits);
    }
    if (!folder.isEmpty())
        (void)FFtp.ChangeOneDirUp();
    return RenameLogged(eName, inFolder(b), 1);
}

// ---- TFtpZipTransfers

TFtpZipTransfers::TFtpZipTransfers(TRunFtp& ftp, TCopySupervisor& supervisor, TCopyClock& clock,
                                   int bufferSize, QThread::Priority priority, int maxWaitTime)
    : FFtp(ftp)
    , FSupervisor(supervisor)
    , FClock(clock)
    , FBufferSize(bufferSize)
    , FPriority(priority)
    , FRetryPause(RetryPause(maxWaitTime))
{
}

bool TFtpZipTransfers::EnterDir(const QString& remoteDir, QString& errText)
{
    // An empty folder is the one the client is in.
    if (FFtp.ReConnect(remoteDir.isEmpty() ? FFtp.CurrentDir() : remoteDir))
        return true;
    errText = FFtp.LastErrorText();
    return false;
}

TFtpTransferJob TFtpZipTransfers::Job(const QString& localName, const QString& remoteName) const
{
    TFtpTransferJob job;
    job.LocalName = localName;
    job.RemoteDir = FFtp.CurrentDir();
    job.RemoteName = remoteName;
    job.BufferSize = FBufferSize;
    job.Priority = FPriority;
    return job;
}

void TFtpZipTransfers::Pause()
{
    if (FRetryPause > 0)
        FClock.Sleep(int(FRetryPause));
    FClock.ProcessMessages();
}

bool TFtpZipTransfers::DeleteRemoteFile(const QString& remoteDir, const QString& name,
                                        QString& errText)
{
    if (!EnterDir(remoteDir, errText))
        return false;
    for (int attempt = 1;; ++attempt) {
        if (FFtp.DeleteExistingFile(name) >= 0)
            return true;
        errText = FFtp.LastErrorText();
        if (attempt == ChangeAttempts)
            return false;
        Pause();
    }
}

int TFtpZipTransfers::Upload(const QString& localName, const QString& remoteDir,
                             const QString& remoteName, QString& errText, qint64& size)
{
    size = 0;
    if (!EnterDir(remoteDir, errText))
        return FileResult(fsError, feFtpConnect);
    int result = rcOK;
    FSupervisor.WaitForFtpTransfer(
        FFtp.MakeUploadWorker(Job(localName, remoteName), nullptr, TLoans()), result, errText,
        size);
    return result;
}

int TFtpZipTransfers::VerifyUpload(const QString& localName, const QString& remoteDir,
                                   const QString& remoteName, QString& errText)
{
    if (!EnterDir(remoteDir, errText))
        return FileResult(fsError, feFtpConnect);
    TFtpTransferJob job = Job(localName, remoteName);
    job.FileSize = QFileInfo(localName).size();
    int result = rcOK;
    FSupervisor.WaitForFtpVerify(FFtp.MakeCompareWorker(job, nullptr, TLoans()), result);
    return result;
}

bool TFtpZipTransfers::RenameRemoteFile(const QString& remoteDir, const QString& oldName,
                                        const QString& newName, QString& errText)
{
    if (!EnterDir(remoteDir, errText))
        return false;
    for (int attempt = 1;; ++attempt) {
        if (FFtp.RenameFile(oldName, newName, true))
            return true;
        errText = FFtp.LastErrorText();
        if (attempt == ChangeAttempts)
            return false;
        Pause();
    }
}

// ---- TFtpLinkUpload

TFtpLinkUpload::TFtpLinkUpload(TRunFtp& ftp)
    : FFtp(ftp)
{
}

void TFtpLinkUpload::WriteFtpLinkFile(const QString& destDir, const QString& target, int kind)
{
    // The description lies beside the link's folder, in the remote folder of its parent, where
    // the client is while the parent's subdirectories are walked.
    (void)FFtp.Flush(LinkFileContent(target, kind), QFileInfo(LinkFileName(destDir)).fileName(),
                     false);
}

} // namespace qv
