#include "engine/CopySupervisor.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/ProcessUtils.h"
#include "files/WatchBriefly.h"
#include "task/TaskData.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Keeps what a given-up worker was lent: a child of the worker object, so it goes only when
// the worker frees itself, after its thread has ended.
class TLoanKeeper : public QObject
{
public:
    TLoanKeeper(std::vector<std::shared_ptr<void>> shares, QObject* owner)
        : QObject(owner)
        , FShares(std::move(shares))
    {
    }

private:
    std::vector<std::shared_ptr<void>> FShares;
};

constexpr int WatchdogInterval = 50; // ms
constexpr qint64 WatchdogTicksPerSecond = 1000 / WatchdogInterval;

} // namespace

// ---- TLoans

std::vector<std::shared_ptr<void>> TLoans::Retire()
{
    std::vector<std::shared_ptr<void>> shares;
    for (TItem& item : FItems) {
        item.Lender->Retire(item.Object);
        shares.push_back(std::move(item.Object));
    }
    FItems.clear();
    return shares;
}

// ---- TSystemCopyClock

TSystemCopyClock::TSystemCopyClock()
    : FWatchdog(std::make_unique<QTimer>())
{
    FWatchdog->setInterval(WatchdogInterval);
    QObject::connect(FWatchdog.get(), &QTimer::timeout, [this] {
        if (FTick)
            FTick();
    });
}

TSystemCopyClock::~TSystemCopyClock() = default;

qint64 TSystemCopyClock::TickCount()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TDateTime TSystemCopyClock::Now()
{
    return qv::Now();
}

void TSystemCopyClock::Sleep(int msecs)
{
    QThread::msleep(ulong(std::max(msecs, 0)));
}

void TSystemCopyClock::WaitPass(bool fullSpeed)
{
    if (!fullSpeed)
        QThread::msleep(1);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TSystemCopyClock::ProcessMessages()
{
    QCoreApplication::processEvents();
}

void TSystemCopyClock::StartWatchdog(std::function<void()> tick)
{
    FTick = std::move(tick);
    FWatchdog->start();
}

void TSystemCopyClock::StopWatchdog()
{
    FWatchdog->stop();
    FTick = nullptr;
}

// ---- TFileCopyWorker

TFileCopyWorker::TFileCopyWorker(std::unique_ptr<TWorkerThread> worker, TLoans loans)
    : TCopyWorker(std::move(loans))
    , FThread(std::move(worker))
{
}

TFileCopyWorker::~TFileCopyWorker() = default;

void TFileCopyWorker::SetOnProgress(const TFileProgressEvent& handler)
{
    FThread->SetOnProgress(handler);
}

void TFileCopyWorker::SetReportsQueued(bool queued)
{
    FThread->SetReportsQueued(queued);
}

void TFileCopyWorker::Start()
{
    FThread->Start();
}

bool TFileCopyWorker::Done() const
{
    return FThread->Done();
}

bool TFileCopyWorker::EndPosted() const
{
    return FThread->EndPosted();
}

bool TFileCopyWorker::Paused() const
{
    return FThread->Paused();
}

void TFileCopyWorker::SetPaused(bool paused)
{
    FThread->SetPaused(paused);
}

void TFileCopyWorker::CancelThread()
{
    FThread->CancelThread();
}

int TFileCopyWorker::ErrorCode() const
{
    return FThread->ErrorCode();
}

QString TFileCopyWorker::ErrorText() const
{
    return FThread->SysErrorMsg();
}

int TFileCopyWorker::Ratio() const
{
    const auto* copy = dynamic_cast<const TCopyThread*>(FThread.get());
    return copy ? copy->Ratio() : 1000;
}

bool TFileCopyWorker::SourceChanged() const
{
    const auto* copy = dynamic_cast<const TCopyThread*>(FThread.get());
    return copy && copy->SourceChanged();
}

void TFileCopyWorker::Abandon(std::vector<std::shared_ptr<void>> shares)
{
    TWorkerThread* thread = FThread.release();
    if (!shares.empty())
        new TLoanKeeper(std::move(shares), thread);
    AbandonWorker(thread);
}

// ---- TCopySupervisor

TCopySupervisor::TCopySupervisor(const TTaskData& task, TRunState& state,
                                 TRunProgressView& progress, TCopyClock& clock)
    : CopyTimeout(task.CopyTimeout)
    , MaxRate(task.MaxRate)
    , FullSpeed(task.FullSpeed)
    , FState(state)
    , FProgress(progress)
    , FClock(clock)
{
}

TCopySupervisor::~TCopySupervisor()
{
    DisableWatchdog();
}

TFileProgressEvent TCopySupervisor::ProgressHandler()
{
    return [this](TFileAction action, qint64 count, bool speedLimit) {
        CopyProgress(action, count, speedLimit);
    };
}

void TCopySupervisor::StartWorker(TCopyWorker& worker)
{
    worker.SetOnProgress(ProgressHandler());
    RestartMeasurement();
    CopySpeed = 0;
    // Ticks a previous wait left would shorten the new worker's allowance before its first
    // report.
    WatchdogCount = 0;
    worker.Start();
}

void TCopySupervisor::StartCopy(std::unique_ptr<TCopyWorker> worker)
{
    FCopyThread = std::move(worker);
    // Only the speed limit makes the handler hold a worker; without it a small file's copy need
    // not wait for the run's thread to take each report.
    FCopyThread->SetReportsQueued(MaxRate <= 0);
    StartWorker(*FCopyThread);
}

void TCopySupervisor::CopyProgress(TFileAction action, qint64 count, bool speedLimit)
{
    const bool sizeProgress = ProgramSettings.ViewSettings.SizeProgress;
    if (count < 0) {
        FProgress.Refresh();
        FSize = -count;
        FProgress.SetStepAmount(FSize);
        if (action == acSegmentCopy && sizeProgress && FState.TotalSize > 0)
            FProgress.UpdateTotalProgress(
                int(std::trunc(double(FSize) / double(FState.TotalSize) * 100.0)));
        FProgress.SetAction(action);
        FProgress.SetStepProgress(0);
        RestartMeasurement();
    } else if (FSize <= 0) {
        FProgress.SetStepProgress(0);
    } else {
        FProgress.SetStepProgress(int(std::lround(double(count) / double(FSize) * 100.0)));
        if (sizeProgress && FState.TotalSize > 0)
            FProgress.SetTempTotalProgress(
                int(std::trunc(double(count) / double(FState.TotalSize) * 100.0)));
        FProgress.SetElapsedTime(
            qint64(std::llround((FClock.Now() - FState.StartTime) * MSecsPerDay)));
        const int rate = speedLimit ? MaxRate : 0;
        const qint64 tick = FClock.TickCount();
        qint64 dt = tick - LastTick;
        if (rate > 0) {
            // Halving the time matches measuring from the tick before the previous sleep:
            // each sleep counts towards two intervals.
            const double due = double(count - LastCount) / double(rate);
            while (double(dt / 2) < due) {
                FClock.Sleep(1);
                dt = FClock.TickCount() - LastTick;
            }
        }
        if (speedLimit && dt > 0) {
            CopyVol += count - LastCount;
            CopyTime += dt - SuspTime;
            SuspTime = 0;
            if (CopyTime > 0)
                CopySpeed = std::llround(double(CopyVol) / double(CopyTime)) * 1000;
            LastTick = tick;
            LastCount = count;
        }
        if (!FWatchdogRunning)
            ShowSpeed();
    }
    WatchdogCount = 0;
}

void TCopySupervisor::RestartMeasurement()
{
    LastTick = FClock.TickCount();
    LastCount = 0;
    // The next measurement counts from here: a pause before lies outside it, and one that is
    // running counts from now, or it would be taken out of time it never was part of.
    SuspTime = 0;
    if (SavedSuspTime >= 0)
        SavedSuspTime = LastTick;
}

void TCopySupervisor::ShowSpeed()
{
    if (CopySpeed > 0)
        FProgress.SetSpeed(SizeToStr(CopySpeed, false) + u"/s"_s);
}

bool TCopySupervisor::CopyTimedOut() const
{
    // In 64 bits: a time-out of more than 107374182 seconds overflows 32 bits of ticks.
    return CopyTimeout > 0 && qint64(WatchdogCount) > qint64(CopyTimeout) * WatchdogTicksPerSecond;
}

TTimeOutEvent TCopySupervisor::TimeoutHandler()
{
    return [this] { return CopyTimedOut(); };
}

void TCopySupervisor::EnableWatchdog()
{
    if (FWatchdogRunning)
        return;
    FWatchdogRunning = true;
    FClock.StartWatchdog([this] { WatchdogTimer(); });
}

void TCopySupervisor::DisableWatchdog()
{
    if (!FWatchdogRunning)
        return;
    FWatchdogRunning = false;
    FClock.StopWatchdog();
}

void TCopySupervisor::WatchdogTimer()
{
    ++WatchdogCount;
    ShowSpeed();
}

bool TCopySupervisor::WaitUntilFinished(TCopyWorker& worker)
{
    EnableWatchdog();
    // A small file's copy mostly ends within moments of this wait: watching for its end saves
    // the run's thread a sleep and a wake-up per file. Not where the task asks to leave the
    // processor to others.
    if (FullSpeed && !worker.Done()
        && WatchBriefly([&worker] { return worker.EndPosted(); }, std::chrono::microseconds(200)))
        FClock.ProcessMessages();
    while (!worker.Done()) {
        if (CopyTimedOut())
            return false;
        FClock.WaitPass(FullSpeed);
        // A paused worker never times out.
        if (worker.Paused())
            WatchdogCount = 0;
    }
    return true;
}

void TCopySupervisor::AbandonCopyThread()
{
    std::unique_ptr<TCopyWorker> worker = std::move(FCopyThread);
    // What it was lent stays with its thread; the run lends fresh objects from now on.
    worker->Abandon(worker->Loans().Retire());
}

void TCopySupervisor::FinishWait()
{
    FCopyThread.reset();
    FProgress.SetStepProgress(100);
    FClock.ProcessMessages();
    DisableWatchdog();
}

int TCopySupervisor::WaitForCopy(QString& errMsg, int& ratio)
{
    errMsg.clear();
    FSourceChanged = false;
    if (!FCopyThread)
        return rcOK;
    int result;
    if (WaitUntilFinished(*FCopyThread)) {
        ratio = FCopyThread->Ratio();
        result = FCopyThread->ErrorCode();
        FSourceChanged = FCopyThread->SourceChanged();
        if (result != 0)
            errMsg = FCopyThread->ErrorText();
    } else {
        AbandonCopyThread();
        result = WorkerTimeoutError;
    }
    FinishWait();
    return result;
}

void TCopySupervisor::WaitForFtpTransfer(std::unique_ptr<TCopyWorker> worker, int& result,
                                         QString& errMsg, qint64& size)
{
    errMsg.clear();
    size = 0;
    EnableWatchdog();
    FCopyThread = std::move(worker);
    StartWorker(*FCopyThread);
    if (WaitUntilFinished(*FCopyThread)) {
        result = FCopyThread->ErrorCode();
        errMsg = FCopyThread->ErrorText();
        size = FCopyThread->TransferredSize();
    } else {
        // Its byte count belongs to a thread that still runs: none is read.
        AbandonCopyThread();
        result = FtpWorkerTimeoutError;
    }
    FinishWait();
}

void TCopySupervisor::WaitForFtpVerify(std::unique_ptr<TCopyWorker> worker, int& result)
{
    QString errMsg;
    qint64 size = 0;
    WaitForFtpTransfer(std::move(worker), result, errMsg, size);
}

void TCopySupervisor::PauseBookkeeping(bool pause)
{
    const qint64 now = FClock.TickCount();
    if (pause) {
        if (SavedSuspTime < 0)
            SavedSuspTime = now;
    } else if (SavedSuspTime >= 0) {
        // Added up: two pauses between one pair of reports both stay out of the speed.
        SuspTime += now - SavedSuspTime;
        SavedSuspTime = -1;
    }
}

void TCopySupervisor::WMPauseCopy(int wParam)
{
    const bool pause = wParam != 0;
    if (FCopyThread && !FCopyThread->Done()) {
        FCopyThread->SetPaused(pause);
        PauseBookkeeping(pause);
    }
    if (FState.ZipArchive) {
        if (pause)
            FState.ZipArchive->Suspend();
        else
            FState.ZipArchive->Resume();
        PauseBookkeeping(pause);
    }
}

void TCopySupervisor::WMCancelCopy(int wParam)
{
    if (FCopyThread) {
        FCopyThread->SetPaused(false);
        if (!FCopyThread->Done())
            FCopyThread->CancelThread();
    }
    if (FState.ZipArchive)
        FState.ZipArchive->Cancel();
    FState.BuStatus = wParam != 0 ? bsCancelAll : bsCanceled;
}

void TCopySupervisor::WMAbortWait()
{
    AbortProcessWait();
}

} // namespace qv
