// The local copies of a backup scan: each copy runs in a worker of the file engine, started with
// what the run lends it and left running while the scan goes on; it is finished and evaluated
// when the next copy is due or its directory is done, and copied again by a new worker after a
// change of storage medium. Also the aged security copies of unchanged files, and the
// evaluation's services for folder destinations.
#pragma once

#include "engine/CopyDecision.h"
#include "engine/CopyResult.h"
#include "engine/CopySupervisor.h"
#include "engine/LocalCopyFinish.h"

#include <QString>
#include <QThread>

#include <functional>

namespace qv {

class TEncryption;
class TTaskData;

// What the evaluation of a copy asks of a folder destination: directories are made through
// the destination operations; there is no FTP client to reconnect.
class TLocalResultServices : public TCopyResultServices
{
public:
    explicit TLocalResultServices(TDestFileOps& ops);

    bool CreateDestDir(const QString& dir, bool subDir) override;
    // False: a folder destination has no connection.
    bool ReConnect() override;

private:
    TDestFileOps& FOps;
};

// The run's values the workers of local copies get.
struct TLocalCopyRun
{
    // Lends each worker the run's encryption object; null when the run does not encrypt. A
    // worker that was given up keeps its object, and the next one gets a fresh one. The
    // decision's TDecisionRun::Encryption must agree (set or null) with it: it names the files.
    TLentObject<TEncryption>* Encryption = nullptr;
    QString TempDir; // staging files of the workers; the user's temporary folder when missing
    int MaxWaitTime = 2; // seconds a verifying worker keeps trying to open its destination
    QThread::Priority CopyPriority = QThread::NormalPriority;
    bool DelTemp = true; // temporary files of failed copies are removed
    // The local date and time of the age limits; the system's clock when empty.
    std::function<TDateTime()> Now;
};

// The values of a run of Task: the program's private temporary folder (the configured one when
// it exists or can be made), the settings' MaxWaitTime and the task's copy priority.
TLocalCopyRun LocalCopyRunOf(const TTaskData& task, const TQvSettings& settings);

// The launcher of the scan's local copies and the host of their finishing. Main thread only;
// at most one copy is pending. The references must outlive it, and a scan that ends early
// gives its pending copy up (FinishFailedCopy) before the directory it belongs to goes.
class TLocalCopyLauncher : public TCopyLauncher, public TFinishHost
{
public:
    TLocalCopyLauncher(const TTaskData& task, const TLocalCopyRun& run, TRunState& state,
                       TRunLog& log, TRunProgressView& progress, TCopySupervisor& supervisor,
                       TDestFileOps& ops, TDestinationVolume& volume,
                       TCopyResultServices& services);
    TLocalCopyLauncher(const TLocalCopyLauncher&) = delete;
    TLocalCopyLauncher& operator=(const TLocalCopyLauncher&) = delete;

    // TCopyLauncher
    bool CopyPending() const override;
    // FinishLocalCopy, then EvaluateCopyResult; a new medium (eoCopyAgain) copies the same file
    // again with a new worker until the evaluation continues or stops.
    TEvalOutcome FinishPendingCopy() override;
    void FinishFailedCopy() override;
    // A copy still pending is first given up (FinishFailedCopy): one worker at a time.
    void StartCopy(const TCopyProps& props, TCopyOptions options, TScanDirContext& dir) override;
    void DeleteAgedVersions(const QString& destDir, const QString& destName, const QString& eName,
                            TScanDirContext& dir) override;
    int MediumChanges() const override { return FMediumChanges; }

    // TFinishHost
    int WaitForCopy(QString& errMsg, int& ratio) override;
    bool SourceChanged() override;
    void CopyAgain() override;
    qint64 DiskFree(const QString& path) override;
    TDateTime Now() override;

    // The pending copy, or the last one (then not Valid).
    const TCopyProps& PendingCopy() const { return FProps; }

private:
    TFinishSettings FinishSettings(const TScanDirContext& dir) const;
    // The worker for FProps with FOptions, started through the supervision.
    void StartWorker();
    // The same file again, on the medium the user put in.
    void RepeatCopy();

    const TTaskData& FTask;
    TLocalCopyRun FRun;
    TRunState& FState;
    TRunLog& FLog;
    TRunProgressView& FProgress;
    TCopySupervisor& FSupervisor;
    TDestFileOps& FOps;
    TDestinationVolume& FVolume;
    TCopyResultServices& FServices;

    TCopyProps FProps;
    int FMediumChanges = 0;
    TCopyOptions FOptions;
    TScanDirContext* FDir = nullptr; // of the pending copy
};

} // namespace qv
