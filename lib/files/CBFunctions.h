// The progress callback of every worker and the pause event.
#pragma once

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>
#include <QtGlobal>

#include <functional>

namespace qv {

// The kind of work a progress report is about.
enum TFileAction : int {
    acNone,
    acCopy,
    acCompress,
    acUnCompress,
    acEncrypt,
    acDecrypt,
    acVerify,
    acZipVerify,
    acAddVerify,
    acFtpWrite,
    acFtpRead,
    acScan,
    acZipCopy,
    acSegmentCopy,
    acPrepare,
};

// Progress of a file operation. A negative count starts a phase of -count bytes (or entries;
// -1: size unknown); a count of 0 or more is the running total of the phase. After a report
// with ASpeedLimit set the handler may sleep to hold a transfer-rate limit: the operation waits
// until it returns.
using TFileProgressEvent
    = std::function<void(TFileAction AAction, qint64 ACount, bool ASpeedLimit)>;

// Cancel query of long stream work: True stops the work, which then ends as cancelled.
using TStatusEvent = std::function<bool()>;

// Asked while an archive waits for one of its workers: True gives up the wait.
using TTimeOutEvent = std::function<bool()>;

// Asked before a new volume is started on a nearly full drive: True ends the write.
using TConfirmEvent = std::function<bool()>;

// Manual-reset event: the pause switch of a worker. While it is reset, WaitFor blocks every
// thread that asks it; setting it releases them all until it is reset again.
class TEvent
{
public:
    explicit TEvent(bool initialState = true)
        : FSignaled(initialState)
    {
    }
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void SetEvent()
    {
        QMutexLocker lock(&FMutex);
        FSignaled = true;
        FCondition.wakeAll();
    }
    void ResetEvent()
    {
        QMutexLocker lock(&FMutex);
        FSignaled = false;
    }
    // True when the event is set; False when TimeoutMs (-1: no limit) ran out first.
    bool WaitFor(int timeoutMs = -1)
    {
        QMutexLocker lock(&FMutex);
        QDeadlineTimer deadline
            = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
        while (!FSignaled)
            if (!FCondition.wait(&FMutex, deadline))
                return FSignaled;
        return true;
    }

private:
    QMutex FMutex;
    QWaitCondition FCondition;
    bool FSignaled;
};

} // namespace qv
