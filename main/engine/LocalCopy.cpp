#include "engine/LocalCopy.h"

#include "base/BuConsts.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "files/AesLib.h"
#include "files/FileErrors.h"
#include "files/LongPaths.h"
#include "files/WinCopyThread.h"
#include "platform/DateTime.h"
#include "task/TaskData.h"

#include <algorithm>

namespace qv {

// ---- TLocalResultServices

TLocalResultServices::TLocalResultServices(TDestFileOps& ops)
    : FOps(ops)
{
}

bool TLocalResultServices::CreateDestDir(const QString& dir, bool subDir)
{
    return FOps.CreateDestDir(dir, subDir);
}

bool TLocalResultServices::ReConnect()
{
    return false;
}

// ---- TLocalCopyRun

TLocalCopyRun LocalCopyRunOf(const TTaskData& task, const TQvSettings& settings)
{
    TLocalCopyRun run;
    run.TempDir = ForcedDirOrDefault(ActiveTempDir, GetProgramTempDir());
    run.MaxWaitTime = settings.OtherSettings.MaxWaitTime;
    // The stored priority counts as the thread priorities do, from idle (0) to time-critical
    // (6); anything else is the normal one.
    run.CopyPriority = task.TaskPriority >= QThread::IdlePriority
            && task.TaskPriority <= QThread::TimeCriticalPriority
        ? QThread::Priority(task.TaskPriority)
        : QThread::NormalPriority;
    return run;
}

// ---- TLocalCopyLauncher

TLocalCopyLauncher::TLocalCopyLauncher(const TTaskData& task, const TLocalCopyRun& run,
                                       TRunState& state, TRunLog& log, TRunProgressView& progress,
                                       TCopySupervisor& supervisor, TDestFileOps& ops,
                                       TDestinationVolume& volume, TCopyResultServices& services)
    : FTask(task)
    , FRun(run)
    , FState(state)
    , FLog(log)
    , FProgress(progress)
    , FSupervisor(supervisor)
    , FOps(ops)
    , FVolume(volume)
    , FServices(services)
{
}

TFinishSettings TLocalCopyLauncher::FinishSettings(const TScanDirContext& dir) const
{
    TFinishSettings s = FinishSettingsOf(FTask);
    // Per file: a type that is never compressed is copied plain, and keeps its streams.
    s.Compressed = FOptions.Contains(coCompress) || FOptions.Contains(coZipCompress);
    s.Encrypted = FRun.Encryption != nullptr;
    s.FolderDestination = FState.DestMode < 4;
    s.DestHasXattrs = KeepsXattrs(FTask.TargetType);
    s.SourceHasAcls = CarriesPermissions(FState.SourceType);
    s.DelTemp = FRun.DelTemp;
    s.BaseDir = FState.BaseDir;
    s.DestRoot = dir.DestRoot;
    s.SourceRoot = dir.Root;
    return s;
}

bool TLocalCopyLauncher::CopyPending() const
{
    return FProps.Valid && FSupervisor.CopyThread() != nullptr;
}

void TLocalCopyLauncher::StartCopy(const TCopyProps& props, TCopyOptions options,
                                   TScanDirContext& dir)
{
    // Never two workers: one the caller did not finish is given up, without its temporary file.
    // Its own directory may be gone by now: the lines name it below this one's root.
    FDir = &dir;
    if (CopyPending())
        FinishFailedCopy();
    FProps = props;
    FProps.Valid = true;
    FOptions = options;
    StartWorker();
}

void TLocalCopyLauncher::StartWorker()
{
    TLoans loans;
    TEncryption* encryption = FRun.Encryption ? loans.Borrow(*FRun.Encryption) : nullptr;
    auto thread = std::make_unique<TWinCopyThread>(FProps.RName, FProps.TName, encryption, FOptions,
                                                   true, FTask.TaskBufferSize, FRun.CopyPriority);
    thread->SetTempDir(FRun.TempDir);
    // A plain copy of the file the scan listed needs no second look at it: the worker takes the
    // size of the file it opens, and its attributes and times go into no header. A snapshot's
    // file is another file than the one listed.
    if (!encryption && !FOptions.Contains(coCompress) && !FOptions.Contains(coZipCompress)
        && FProps.RName == FProps.SName) {
        TFileData data;
        data.FileName = FProps.SName.mid(FProps.SName.lastIndexOf(u'/') + 1);
        data.FileSize = FProps.SInfo.Size;
        data.FileAttr = FProps.SInfo.Attr;
        data.TimeStamps = FProps.Timestamps;
        thread->SetSourceData(data);
    }
    thread->VerifyDelay = quint32(std::max(FRun.MaxWaitTime, 0));
    FSupervisor.StartCopy(std::make_unique<TFileCopyWorker>(std::move(thread), std::move(loans)));
}

TEvalOutcome TLocalCopyLauncher::FinishPendingCopy()
{
    if (!CopyPending())
        return eoContinue;
    TScanDirContext& dir = *FDir;
    for (;;) {
        TLocalCopyFinish finish(FinishSettings(dir), FLog, FState, FOps, dir.Counters, *this);
        const int result = finish.FinishLocalCopy(FProps);
        FProps.Valid = false;
        TCopyResult evaluation(FTask, FState, FLog, FProgress, FServices);
        const TEvalOutcome outcome = evaluation.EvaluateCopyResult(result, FProps, dir);
        if (outcome != eoCopyAgain)
            return outcome;
        ++FMediumChanges;
        RepeatCopy();
    }
}

void TLocalCopyLauncher::RepeatCopy()
{
    // The new medium holds its own version of the file, or none.
    TFileInfo info;
    FProps.DExist = XlGetFileInfo(FProps.EName, info);
    FProps.LwTime = FProps.DExist ? info.FileTime : 0;
    FProps.TName = CopyTemporaryName(FProps.EName);
    if (XlFileExists(FProps.TName, false))
        (void)XlRemoveFile(FProps.TName, true);
    FProps.ErrMsg.clear();
    FProps.CRatio = -1;
    FProps.Valid = true;
    StartWorker();
}

void TLocalCopyLauncher::FinishFailedCopy()
{
    if (!CopyPending()) {
        FProps.Valid = false;
        return;
    }
    if (TCopyWorker* worker = FSupervisor.CopyThread(); !worker->Done()) {
        // A paused worker would wait for its pause to end before it saw the cancel.
        worker->SetPaused(false);
        worker->CancelThread();
    }
    int ratio = -1;
    int result = FSupervisor.WaitForCopy(FProps.ErrMsg, ratio);
    FProps.Valid = false;
    // A copy that was complete before the stop reached it ends with the scan all the same: the
    // old file stays as it was.
    if ((result & fsError) == 0 && FileResultCode(result) != FileErrorCancelled)
        result = FileErrorCancelled;
    TLocalCopyFinish finish(FinishSettings(*FDir), FLog, FState, FOps, FDir->Counters, *this);
    finish.DiscardCopy(FProps, result);
}

void TLocalCopyLauncher::DeleteAgedVersions(const QString& destDir, const QString& destName,
                                            const QString& eName, TScanDirContext& dir)
{
    TFileInfo info;
    const FILETIME lwTime = XlGetFileInfo(eName, info) ? info.FileTime : 0;
    TLocalCopyFinish finish(FinishSettings(dir), FLog, FState, FOps, dir.Counters, *this);
    finish.DeleteAgedVersions(destDir, AddPath(destDir, destName), eName, lwTime);
}

int TLocalCopyLauncher::WaitForCopy(QString& errMsg, int& ratio)
{
    return FSupervisor.WaitForCopy(errMsg, ratio);
}

bool TLocalCopyLauncher::SourceChanged()
{
    return FSupervisor.SourceChanged();
}

void TLocalCopyLauncher::CopyAgain()
{
    FProps.ErrMsg.clear();
    FProps.CRatio = -1;
    StartWorker();
}

qint64 TLocalCopyLauncher::DiskFree(const QString& path)
{
    return FVolume.FreeSpace(path);
}

TDateTime TLocalCopyLauncher::Now()
{
    return FRun.Now ? FRun.Now() : qv::Now();
}

} // namespace qv
