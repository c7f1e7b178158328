// How a backup run watches its copy workers: the progress handler with the speed limit, the
// waits that keep the message loop running, the time-out watchdog that gives up a silent
// worker, and the pause and cancel requests of the progress display. The clock and the worker
// are seams, so that the supervision runs the same against a test's fakes.
#pragma once

#include "engine/EngineServices.h"
#include "engine/EngineTypes.h"
#include "files/CBFunctions.h"
#include "files/CopyThread.h"
#include "files/FileErrors.h"
#include "platform/DateTime.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace qv {

class TTaskData;

// The result an FTP transfer gets when the run stopped waiting for it.
inline constexpr int FtpWorkerTimeoutError = FileResult(fsError, feFtpTimeout);

// ---- Lent objects

// Something a run lends its workers (the encryption object, the FTP client).
class TLendable
{
public:
    virtual ~TLendable() = default;
    // The borrower holding Object was given up while its thread may still use it: the next
    // loan is a fresh object.
    virtual void Retire(const std::shared_ptr<void>& object) = 0;
};

// An object the run lends, in shared ownership: a worker holds a share for as long as its
// thread may touch the object, so nothing is freed under a live thread; after a worker was
// given up the run lends a fresh object, so two threads never use one.
template<class T> class TLentObject : public TLendable
{
public:
    // Make builds each object from the run's own settings, never from the one it replaces
    // (a given-up thread may still be using that one).
    using TMaker = std::function<std::shared_ptr<T>()>;
    explicit TLentObject(TMaker make)
        : FMake(std::move(make))
    {
    }

    // The object lent now; the same one until a borrower was given up.
    std::shared_ptr<T> Get()
    {
        if (!FObject)
            FObject = FMake();
        return FObject;
    }
    // The object lent now without making one; null when none is.
    T* Current() const { return FObject.get(); }

    void Retire(const std::shared_ptr<void>& object) override
    {
        if (object && object.get() == static_cast<void*>(FObject.get()))
            FObject.reset();
    }

private:
    TMaker FMake;
    std::shared_ptr<T> FObject;
};

// What one worker was lent, with the lender of each object.
class TLoans
{
public:
    // The object the lender lends now, shared with this set of loans.
    template<class T> T* Borrow(TLentObject<T>& lender)
    {
        std::shared_ptr<T> object = lender.Get();
        T* result = object.get();
        FItems.push_back({std::move(object), &lender});
        return result;
    }
    // The borrower was given up: every lender lends a fresh object from now on. The shares are
    // handed back, for the given-up thread to keep.
    std::vector<std::shared_ptr<void>> Retire();

private:
    struct TItem
    {
        std::shared_ptr<void> Object;
        TLendable* Lender;
    };
    std::vector<TItem> FItems;
};

// ---- Seams

// The supervision's clock and message loop.
class TCopyClock
{
public:
    virtual ~TCopyClock() = default;
    // Milliseconds of a clock that never goes back: the speed, the limit and the pauses.
    virtual qint64 TickCount() = 0;
    // The wall-clock time, for the elapsed time of the run.
    virtual TDateTime Now() = 0;
    // Holds the calling thread (the speed limit holds the reporting worker so).
    virtual void Sleep(int msecs) = 0;
    // One pass of a wait: lets the message loop run once; without FullSpeed after a pause of
    // 1 ms, which leaves the processor to others.
    virtual void WaitPass(bool fullSpeed) = 0;
    virtual void ProcessMessages() = 0;
    // The watchdog: Tick every 50 ms on this thread, while the message loop runs, until stopped.
    virtual void StartWatchdog(std::function<void()> tick) = 0;
    virtual void StopWatchdog() = 0;
};

// The system's clock: a monotonic millisecond count, which does not wrap like a 32-bit tick
// counter, and a Qt timer as the watchdog.
class TSystemCopyClock : public TCopyClock
{
public:
    TSystemCopyClock();
    ~TSystemCopyClock() override;

    qint64 TickCount() override;
    TDateTime Now() override;
    void Sleep(int msecs) override;
    // Waits in the event loop for the next event (a report, the worker's end, the watchdog),
    // which wakes it at once: no busy loop even at full speed.
    void WaitPass(bool fullSpeed) override;
    void ProcessMessages() override;
    void StartWatchdog(std::function<void()> tick) override;
    void StopWatchdog() override;

private:
    std::unique_ptr<QTimer> FWatchdog;
    std::function<void()> FTick;
};

// One worker of a copy as the supervision sees it: a file-engine worker, an FTP transfer, or a
// test's fake. Created not started; while it runs only Done, Paused, SetPaused and
// CancelThread are asked; its results are read once it is done.
class TCopyWorker
{
public:
    explicit TCopyWorker(TLoans loans = {})
        : FLoans(std::move(loans))
    {
    }
    virtual ~TCopyWorker() = default;

    virtual void SetOnProgress(const TFileProgressEvent& handler) = 0;
    // Before Start: the handler never holds the worker, which need not wait for its reports
    // (TWorkerThread::SetReportsQueued). Workers that cannot queue them ignore it.
    virtual void SetReportsQueued(bool /*queued*/) { }
    virtual void Start() = 0;
    virtual bool Done() const = 0;
    // The worker has ended and its end is posted to the owner's thread: Done follows when that
    // thread processes its events. Workers that cannot tell answer false.
    virtual bool EndPosted() const { return false; }
    virtual bool Paused() const = 0;
    virtual void SetPaused(bool paused) = 0;
    // The worker ends with the cancel code after its current buffer.
    virtual void CancelThread() = 0;

    virtual int ErrorCode() const = 0;
    // What a failed copy shows beside its code: the system error of a local copy, the FTP
    // client's last error text of a transfer.
    virtual QString ErrorText() const = 0;
    // Compression ratio in per mille.
    virtual int Ratio() const = 0;
    // Bytes an FTP transfer moved; 0 for the others.
    virtual qint64 TransferredSize() const { return 0; }
    // The source was written to while it was read (TCopyThread::SourceChanged).
    virtual bool SourceChanged() const { return false; }

    // The run gives the worker up while its thread may still run: it is cancelled, released
    // from a pause, and ends and frees itself, keeping Shares (what it was lent) until its
    // thread has ended. Its thread is never terminated, waited for or used again. Nothing of
    // this object is asked afterwards.
    virtual void Abandon(std::vector<std::shared_ptr<void>> shares) = 0;

    TLoans& Loans() { return FLoans; }

private:
    TLoans FLoans;
};

// A worker of the file engine (TWinCopyThread and its relatives) as a copy worker. Freeing a
// running one cancels it and waits for its end.
class TFileCopyWorker : public TCopyWorker
{
public:
    explicit TFileCopyWorker(std::unique_ptr<TWorkerThread> worker, TLoans loans = {});
    ~TFileCopyWorker() override;

    TWorkerThread* Thread() const { return FThread.get(); }

    void SetOnProgress(const TFileProgressEvent& handler) override;
    void SetReportsQueued(bool queued) override;
    void Start() override;
    bool Done() const override;
    bool EndPosted() const override;
    bool Paused() const override;
    void SetPaused(bool paused) override;
    void CancelThread() override;
    int ErrorCode() const override;
    QString ErrorText() const override;
    // 1000 (nothing saved) for a worker that does not compress.
    int Ratio() const override;
    bool SourceChanged() const override;
    // The engine's abandonment; the shares go with the worker object, which its thread frees
    // only after it has ended. Its streams are closed by the thread itself when the cancel
    // reaches it: another thread must not close them under a running read or write.
    void Abandon(std::vector<std::shared_ptr<void>> shares) override;

private:
    std::unique_ptr<TWorkerThread> FThread;
};

// ---- The supervision

// The watch over the one pending worker of a backup run (at most one is pending) and the
// measurement of the copy speed over the whole run. Main thread only: workers report through
// calls the file engine delivers on this thread.
class TCopySupervisor
{
public:
    TCopySupervisor(const TTaskData& task, TRunState& state, TRunProgressView& progress,
                    TCopyClock& clock);
    // A worker still pending is freed: cancelled and waited for.
    ~TCopySupervisor();
    TCopySupervisor(const TCopySupervisor&) = delete;
    TCopySupervisor& operator=(const TCopySupervisor&) = delete;

    // From the task: seconds without a report before a worker is given up (0: never),
    // kByte/s (0: no limit), and whether the waits yield without pausing.
    int CopyTimeout;
    int MaxRate;
    bool FullSpeed;

    // Watchdog ticks since the last progress report.
    int WatchdogCount = 0;
    // The measured speed in bytes per second; 64 bits, as a fast disk passes 2 GB/s.
    qint64 CopySpeed = 0;
    // Bytes and milliseconds counted into the speed, over the whole run.
    qint64 CopyVol = 0;
    qint64 CopyTime = 0;
    // Pause time not yet taken out of CopyTime, and the tick the current pause began at (-1
    // while none is running).
    qint64 SuspTime = 0;
    qint64 SavedSuspTime = -1;
    // Tick and byte count of the last measurement, and the total of the current phase.
    qint64 LastTick = 0;
    qint64 LastCount = 0;
    qint64 FSize = 0;

    // The pending worker (none while no copy is pending).
    TCopyWorker* CopyThread() const { return FCopyThread.get(); }
    // Starts a local copy, which the scan waits for later with WaitForCopy.
    void StartCopy(std::unique_ptr<TCopyWorker> worker);

    // The progress handler of every copy worker and of the zip writer.
    void CopyProgress(TFileAction action, qint64 count, bool speedLimit);
    TFileProgressEvent ProgressHandler();

    // Waits for the pending local copy: its result code, or WorkerTimeoutError when it was
    // given up. ErrMsg gets the worker's error text for a failed copy; Ratio its compression
    // ratio when it finished.
    [[nodiscard]] int WaitForCopy(QString& errMsg, int& ratio);
    // The copy WaitForCopy waited for last read a source that was written to meanwhile.
    bool SourceChanged() const { return FSourceChanged; }
    // Starts an FTP upload or comparison and waits for it; a transfer given up ends with
    // FtpWorkerTimeoutError, an empty text and no size.
    void WaitForFtpTransfer(std::unique_ptr<TCopyWorker> worker, int& result, QString& errMsg,
                            qint64& size);
    void WaitForFtpVerify(std::unique_ptr<TCopyWorker> worker, int& result);

    // The pending worker has been silent for longer than CopyTimeout.
    bool CopyTimedOut() const;
    // CopyTimedOut as the zip writer's time-out handler.
    TTimeOutEvent TimeoutHandler();
    // The watchdog runs during every wait for a worker (the zip destinations use these around
    // the waits of their writer).
    void EnableWatchdog();
    void DisableWatchdog();
    void WatchdogTimer();

    // The progress display's requests: pause (1) or resume (0); cancel this task (0) or all
    // tasks (1); end the wait for an external program.
    void WMPauseCopy(int wParam);
    void WMCancelCopy(int wParam);
    void WMAbortWait();

private:
    // Runs the message loop until the worker is done (True) or timed out (False).
    bool WaitUntilFinished(TCopyWorker& worker);
    void StartWorker(TCopyWorker& worker);
    void AbandonCopyThread();
    void FinishWait();
    void ShowSpeed();
    void RestartMeasurement();
    void PauseBookkeeping(bool pause);

    TRunState& FState;
    TRunProgressView& FProgress;
    TCopyClock& FClock;
    std::unique_ptr<TCopyWorker> FCopyThread;
    bool FWatchdogRunning = false;
    bool FSourceChanged = false;
};

} // namespace qv
