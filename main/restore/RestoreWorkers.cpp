/*
 * Turns the counts a worker reports into a percentage and a rate sample, while a timer in the
 * event loop shows the latest rate. A negative count opens a phase and carries its size; later
 * counts are measured against that size. The FTP wait publishes its worker through the engine's
 * CopyThread, which is how pause and cancel reach it. The scope class ties the display's signals
 * to those two calls for as long as the engine holds the display.
 */
#include "restore/RestoreWorkers.h"

#include "restore/RestoreEngine.h"

#include "base/DestUtils.h"
#include "engine/RunProgress.h"
#include "files/CopyThread.h"
#include "files/ZipRead.h"
#include "services/ExtFtp.h"
#include "services/FtpThreads.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr int WatchdogInterval = 500; // ms

qint64 SteadyMsecs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

TRestoreWorkers::TRestoreWorkers(TRestoreEngine& engine)
    : FEngine(engine)
    , FWatchdog(std::make_unique<QTimer>())
{
    FWatchdog->setInterval(WatchdogInterval);
    // The connection has no context object; it ends with the timer, which this object owns, so the
    // captured pointer does not outlive it.
    QObject::connect(FWatchdog.get(), &QTimer::timeout, [this] { WatchdogTimer(); });
    SetClock({}, {});
}

// Defined here because the header only forward-declares QTimer, and deleting the timer needs the
// complete type.
TRestoreWorkers::~TRestoreWorkers() = default;

void TRestoreWorkers::SetClock(std::function<qint64()> tickCount, std::function<TDateTime()> now)
{
    // An empty function selects the system clock; the constructor passes two, so both members can
    // be called from then on.
    FTickCount = tickCount ? std::move(tickCount) : std::function<qint64()>(SteadyMsecs);
    FNow = now ? std::move(now) : std::function<TDateTime()>([] { return qv::Now(); });
}

bool TRestoreWorkers::WatchdogRunning() const
{
    return FWatchdog->isActive();
}

void TRestoreWorkers::CopyProgress(TFileAction AAction, qint64 ACount, bool /*ASpeedLimit*/)
{
    TRunProgressView* progress = FEngine.Progress();
    // A count of -4096 announces a phase of 4096.
    if (ACount < 0) {
        FSize = -ACount;
        // A worker with several phases (download, then decryption) counts each from 0: the
        // next rate sample measures the new phase only, never a negative difference.
        FLastCount = 0;
        FLastCopyTime = FTickCount();
        if (progress) {
            progress->SetAction(AAction);
            progress->SetStepProgress(0);
        }
        return;
    }
    // Without a size there is no percentage, and dividing by it must be avoided; no rate sample is
    // taken either.
    if (FSize <= 0) {
        if (progress)
            progress->SetStepProgress(0);
        return;
    }
    if (progress) {
        // A stored form may decode to more than its phase announced: the bar stops at full.
        const double percent = std::min(double(ACount) / double(FSize) * 100.0, 100.0);
        // With a size of 200, a count of 50 shows 25 and a count of 300 shows 100.
        progress->SetStepProgress(int(std::lround(percent)));
    }
    const qint64 now = FTickCount();
    // A report within the same millisecond is skipped, which avoids a division by zero. FLastCount
    // stays as it was, so those bytes fall into the next sample.
    if (now > FLastCopyTime) {
        // 50000 more bytes after 200 ms give 250000 per second; a count that falls back gives 0.
        const double rate = double(std::max<qint64>(ACount - FLastCount, 0)) * 1000.0
            / double(now - FLastCopyTime);
        FCopySpeed
            = quint32(std::min(std::llround(rate), qint64(std::numeric_limits<quint32>::max())));
        FLastCopyTime = now;
        FLastCount = ACount;
        if (progress)
            progress->SetElapsedTime(
                qint64(std::llround((FNow() - FEngine.StartTime) * MSecsPerDay)));
    }
}

void TRestoreWorkers::WatchdogTimer()
{
    if (TRunProgressView* progress = FEngine.Progress())
        progress->SetSpeed(SizeToStr(FCopySpeed, false) + u"/s"_s);
}

void TRestoreWorkers::StartWatchdog()
{
    FLastCopyTime = FTickCount();
    FLastCount = 0;
    FCopySpeed = 0;
    FWatchdog->start();
}

void TRestoreWorkers::StopWatchdog()
{
    FWatchdog->stop();
}

void TRestoreWorkers::WaitForFtpThread(std::unique_ptr<TReadFtpThread> worker, int& Code,
                                       QString& ErrText, quint32& ModTime)
{
    // Set first, so that a null worker leaves 0, an empty text and 0.
    Code = 0;
    ErrText.clear();
    ModTime = 0;
    if (!worker)
        return;
    StartWatchdog();
    worker->SetOnProgress([this](TFileAction action, qint64 count, bool speedLimit) {
        CopyProgress(action, count, speedLimit);
    });
    // Published before the start, so that a pause or cancel handled during the wait finds the
    // worker.
    FEngine.CopyThread = worker.get();
    worker->Start();
    // Sleeps in the event loop until the worker reports or ends: pause and cancel of the
    // progress display are handled meanwhile.
    WaitUntilDone(*worker);
    ModTime = worker->ModTime();
    Code = worker->ErrorCode();
    // Read in every case: reading clears the stored error, which must not reach the next file.
    if (FEngine.FTP)
        ErrText = FEngine.FTP->IndyError();
    // Cleared before the worker is destroyed; otherwise PauseResume and CancelRun could follow a
    // dangling pointer.
    FEngine.CopyThread = nullptr;
    worker.reset();
    StopWatchdog();
}

void TRestoreWorkers::PauseResume(bool pause)
{
    TCopyThread* worker = FEngine.CopyThread;
    if (worker && !worker->Done())
        worker->SetPaused(pause);
}

void TRestoreWorkers::CancelRun()
{
    if (TCopyThread* worker = FEngine.CopyThread) {
        // The pause is lifted before the cancel, so the worker is not asked to stop while still
        // held.
        worker->SetPaused(false);
        if (!worker->Done())
            worker->CancelThread();
    }
    if (FEngine.RZip)
        FEngine.RZip->Cancel();
}

void TRestoreWorkers::ShowZipEntryName(int /*Index*/, const QString& Name)
{
    FEngine.Status().SetInfo(Name);
}

TRunProgressScope::TRunProgressScope(TRestoreEngine& engine, TRunProgress& progress)
    : FEngine(engine)
{
    FEngine.SetProgress(&progress);
    // The display is the context object, so the connection also ends if the display is destroyed
    // first. The workers are looked up when the signal arrives.
    FCancel = QObject::connect(&progress, &TRunProgress::CancelRequested, &progress,
                               [&engine](bool /*all*/) { engine.Workers().CancelRun(); });
    FPause = QObject::connect(&progress, &TRunProgress::PauseRequested, &progress,
                              [&engine](bool pause) { engine.Workers().PauseResume(pause); });
}

TRunProgressScope::~TRunProgressScope()
{
    // The display may outlive this scope; without disconnecting, its buttons would still call into
    // the engine.
    QObject::disconnect(FCancel);
    QObject::disconnect(FPause);
    FEngine.SetProgress(nullptr);
}

} // namespace qv
