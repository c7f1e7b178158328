// Control of the restore workers: progress and transfer rate, the waits for a restore worker
// and an FTP download worker with the event loop going, and pause and cancel from the
// run-progress display.
#pragma once

#include "files/CBFunctions.h"
#include "platform/DateTime.h"

#include <QMetaObject>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace qv {

class TCopyThread;
class TReadFtpThread;
class TRestoreEngine;
class TRunProgress;

class TRestoreWorkers
{
public:
    explicit TRestoreWorkers(TRestoreEngine& engine);
    ~TRestoreWorkers();
    TRestoreWorkers(const TRestoreWorkers&) = delete;
    TRestoreWorkers& operator=(const TRestoreWorkers&) = delete;

    // The progress handler of the workers and the zip reader.
    void CopyProgress(TFileAction AAction, qint64 ACount, bool ASpeedLimit);
    // Shows the transfer rate; every 500 ms while a worker runs.
    void WatchdogTimer();
    // The rate display runs from Start to Stop, around every wait for a worker; Start also
    // resets the transfer values (last time now, last count 0, rate 0).
    void StartWatchdog();
    void StopWatchdog();
    // Runs an FTP download worker (Engine.CopyThread while it runs) and waits for it with the
    // event loop going: Code its result, ErrText the client's last error,
    // ModTime the remote file's time.
    void WaitForFtpThread(std::unique_ptr<TReadFtpThread> worker, int& Code, QString& ErrText,
                          quint32& ModTime);
    // Pause (true) or resume the running worker.
    void PauseResume(bool pause);
    // Cancels the running worker and a running zip extraction.
    void CancelRun();
    // The status window's information line while a zip directory is read.
    void ShowZipEntryName(int Index, const QString& Name);

    // The clocks of the rate and of the elapsed time: a millisecond count that never goes back
    // and the local wall-clock time. Null keeps the system's; tests set their own.
    void SetClock(std::function<qint64()> tickCount, std::function<TDateTime()> now);
    // Bytes per second of the last sample; the total of the current phase.
    quint32 CopySpeed() const { return FCopySpeed; }
    qint64 PhaseSize() const { return FSize; }
    bool WatchdogRunning() const;

private:
    TRestoreEngine& FEngine;
    std::unique_ptr<QTimer> FWatchdog;
    std::function<qint64()> FTickCount;
    std::function<TDateTime()> FNow;
    qint64 FSize = 0;
    qint64 FLastCopyTime = 0;
    qint64 FLastCount = 0;
    quint32 FCopySpeed = 0;
};

// The run-progress display lent to the engine while a run's pass works: its Stop and Pause
// buttons reach the worker running then. The engine has no display again when it ends.
class TRunProgressScope
{
public:
    TRunProgressScope(TRestoreEngine& engine, TRunProgress& progress);
    ~TRunProgressScope();
    TRunProgressScope(const TRunProgressScope&) = delete;
    TRunProgressScope& operator=(const TRunProgressScope&) = delete;

private:
    TRestoreEngine& FEngine;
    QMetaObject::Connection FCancel, FPause;
};

} // namespace qv
