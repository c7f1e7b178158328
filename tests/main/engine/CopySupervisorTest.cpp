#include "engine/CopySupervisor.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "files/WorkerPool.h"
#include "task/TaskData.h"

#include "CopyWorkerDoubles.h"
#include "EngineDoubles.h"
#include "TestUtils.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

class CopySupervisorTest : public ::testing::Test
{
protected:
    TTaskData task;
    TRunState state;
    test::TFakeProgress progress;
    test::TFakeClock clock;
    std::unique_ptr<TCopySupervisor> sup;

    TCopySupervisor& Sup()
    {
        if (!sup)
            sup = std::make_unique<TCopySupervisor>(task, state, progress, clock);
        return *sup;
    }
    // A fake worker started as the pending local copy.
    std::shared_ptr<test::TFakeWorkerState> StartFake(TLoans loans = {})
    {
        auto s = std::make_shared<test::TFakeWorkerState>();
        Sup().StartCopy(std::make_unique<test::TFakeWorker>(s, std::move(loans)));
        return s;
    }
    // Runs the script once the clock reached the given millisecond of the wait.
    void At(qint64 ms, std::function<void()> step)
    {
        const qint64 start = clock.Ticks;
        auto previous = clock.OnPass;
        auto done = std::make_shared<bool>(false);
        clock.OnPass = [=, this] {
            if (previous)
                previous();
            if (!*done && clock.Ticks - start >= ms) {
                *done = true;
                step();
            }
        };
    }
};

// ---- Time-outs

TEST_F(CopySupervisorTest, SilentWorkerIsAbandonedAfterTheTimeOutAndNeverWithoutOne)
{
    task.CopyTimeout = 60;
    auto s = StartFake();
    QString err = u"stale"_s;
    int ratio = -7;
    EXPECT_EQ(Sup().WaitForCopy(err, ratio), WorkerTimeoutError);
    // 1201 ticks of 50 ms without a report: a little over 60 s.
    EXPECT_EQ(Sup().WatchdogCount, 1201);
    EXPECT_EQ(clock.Ticks, 1201 * 50);
    EXPECT_TRUE(s->Abandoned);
    EXPECT_TRUE(s->Freed);
    EXPECT_TRUE(err.isEmpty());
    EXPECT_EQ(ratio, -7);
    EXPECT_EQ(Sup().CopyThread(), nullptr);
    EXPECT_FALSE(clock.WatchdogRunning());
    EXPECT_EQ(progress.StepPercent, 100);
    EXPECT_EQ(s->CallsAfterAbandon, 0);

    // Time-out detection off: a worker silent for an hour is still waited for.
    task.CopyTimeout = 0;
    sup.reset();
    auto s2 = StartFake();
    s2->ErrorCode = int(faCopy) | rcRead;
    s2->ErrorText = u"System error: I/O"_s;
    At(3600 * 1000, [s2] { s2->Done = true; });
    EXPECT_EQ(Sup().WaitForCopy(err, ratio), int(faCopy) | rcRead);
    EXPECT_FALSE(s2->Abandoned);
    EXPECT_EQ(err, u"System error: I/O"_s);
    EXPECT_EQ(ratio, 1000);
}

TEST_F(CopySupervisorTest, PausedWorkerIsNeverAbandoned)
{
    task.CopyTimeout = 60;
    auto s = StartFake();
    s->Paused = true;
    // Paused for five minutes, then it goes on and ends without another report.
    At(300 * 1000, [s] {
        s->Paused = false;
        s->Done = true;
    });
    QString err;
    int ratio = 0;
    EXPECT_EQ(Sup().WaitForCopy(err, ratio), 0);
    EXPECT_FALSE(s->Abandoned);

    // Reports keep a worker alive however long it takes.
    auto s2 = StartFake();
    s2->Handler(acCopy, -1000, true);
    for (int i = 1; i <= 10; ++i)
        At(i * 50 * 1000, [s2, i] { s2->Report(acCopy, i * 100); });
    At(10 * 50 * 1000 + 10, [s2] { s2->Done = true; });
    EXPECT_EQ(Sup().WaitForCopy(err, ratio), 0);
    EXPECT_FALSE(s2->Abandoned);
}

TEST_F(CopySupervisorTest, NewWorkerGetsItsWholeAllowance)
{
    task.CopyTimeout = 60;
    // The first worker ends after 50 silent seconds, leaving 1000 ticks behind.
    auto s = StartFake();
    At(50 * 1000, [s] { s->Done = true; });
    QString err;
    int ratio = 0;
    EXPECT_EQ(Sup().WaitForCopy(err, ratio), 0);
    ASSERT_GE(Sup().WatchdogCount, 999);

    const qint64 start = clock.Ticks;
    auto s2 = StartFake();
    EXPECT_EQ(Sup().WaitForCopy(err, ratio), WorkerTimeoutError);
    EXPECT_EQ(clock.Ticks - start, 1201 * 50);
}

TEST_F(CopySupervisorTest, FtpTransferIsStartedAndGivesItsTextAndSize)
{
    task.CopyTimeout = 60;
    auto s = std::make_shared<test::TFakeWorkerState>();
    s->ErrorText = u"Last FTP response: 226 Transfer complete"_s;
    s->Size = 4711;
    At(10, [s] { s->Done = true; });
    int result = -1;
    QString err;
    qint64 size = 0;
    Sup().WaitForFtpTransfer(std::make_unique<test::TFakeWorker>(s), result, err, size);
    EXPECT_TRUE(s->Started);
    EXPECT_TRUE(bool(s->Handler));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, s->ErrorText);
    EXPECT_EQ(size, 4711);
    EXPECT_TRUE(s->Freed);

    // Given up: 285, no text and no size from a thread that may still run.
    auto s2 = std::make_shared<test::TFakeWorkerState>();
    s2->ErrorText = u"late"_s;
    s2->Size = 99;
    Sup().WaitForFtpTransfer(std::make_unique<test::TFakeWorker>(s2), result, err, size);
    EXPECT_EQ(result, FtpWorkerTimeoutError);
    EXPECT_EQ(result, 285);
    EXPECT_TRUE(err.isEmpty());
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(s2->Abandoned);
    EXPECT_EQ(s2->CallsAfterAbandon, 0);

    auto s3 = std::make_shared<test::TFakeWorkerState>();
    Sup().WaitForFtpVerify(std::make_unique<test::TFakeWorker>(s3), result);
    EXPECT_EQ(result, FtpWorkerTimeoutError);
}

// Only the speed limit's handler holds a worker: without one, local copies need not wait for
// their reports; FTP transfers always do.
TEST_F(CopySupervisorTest, LocalCopiesQueueTheirReportsOnlyWithoutASpeedLimit)
{
    for (const int rate : {0, 100}) {
        SCOPED_TRACE(rate);
        task.MaxRate = rate;
        sup.reset();
        auto s = StartFake();
        EXPECT_EQ(s->ReportsQueued, rate == 0);
        s->Done = true;
        QString err;
        int ratio = 0;
        EXPECT_EQ(Sup().WaitForCopy(err, ratio), 0);

        auto ftp = std::make_shared<test::TFakeWorkerState>();
        ftp->Done = true;
        int result = -1;
        qint64 size = 0;
        Sup().WaitForFtpTransfer(std::make_unique<test::TFakeWorker>(ftp), result, err, size);
        EXPECT_FALSE(ftp->ReportsQueued);
    }
}

// ---- Speed

TEST_F(CopySupervisorTest, SpeedLimitHoldsTheRate)
{
    task.MaxRate = 100;
    const qint64 phase = 20 * 65536;
    Sup().CopyProgress(acCopy, -phase, true);
    const qint64 start = clock.Ticks;
    // The first report of 64 KiB waits until half the time reaches 65536 / 100 = 655.36 ms.
    Sup().CopyProgress(acCopy, 65536, true);
    EXPECT_EQ(clock.Ticks - start, 1312);
    EXPECT_EQ(clock.Slept, 1312);
    // Reports that follow at once hold 100 bytes per ms overall.
    for (qint64 done = 2 * 65536; done <= phase; done += 65536) {
        Sup().CopyProgress(acCopy, done, true);
        const qint64 elapsed = clock.Ticks - start;
        EXPECT_GE(double(elapsed), double(done) / 100.0) << done;
        EXPECT_LE(double(elapsed), double(done) / 100.0 + 1312.0) << done;
    }
    EXPECT_EQ(progress.StepPercent, 100);

    // Without the flag of the report there is no limit.
    const qint64 before = clock.Slept;
    Sup().CopyProgress(acCopy, -phase, false);
    Sup().CopyProgress(acCopy, 65536, false);
    EXPECT_EQ(clock.Slept, before);
}

TEST_F(CopySupervisorTest, PauseTimeIsKeptOutOfTheSpeed)
{
    test::TRecordingZipArchive zip;
    state.ZipArchive = &zip;
    auto s = StartFake();
    s->Report(acCopy, -10000000);
    clock.Ticks += 1000;
    s->Report(acCopy, 1000000);
    EXPECT_EQ(Sup().CopySpeed, 1000000);

    clock.Ticks += 500;
    Sup().WMPauseCopy(1);
    clock.Ticks += 10000;
    Sup().WMPauseCopy(0);
    clock.Ticks += 500;
    s->Report(acCopy, 2000000);
    EXPECT_EQ(Sup().CopyTime, 2000);
    EXPECT_EQ(Sup().CopySpeed, 1000000);
    EXPECT_EQ(s->PauseRequests, (std::vector<bool> {true, false}));
    EXPECT_EQ(zip.Calls, (QStringList {u"suspend"_s, u"resume"_s}));
    EXPECT_EQ(progress.Speed, SizeToStr(1000000, false) + u"/s"_s);

    // Two pauses between two reports both stay out.
    for (int i = 0; i < 2; ++i) {
        clock.Ticks += 250;
        Sup().WMPauseCopy(1);
        clock.Ticks += 5000;
        Sup().WMPauseCopy(0);
    }
    clock.Ticks += 500;
    s->Report(acCopy, 3000000);
    EXPECT_EQ(Sup().CopyTime, 3000);
    EXPECT_EQ(Sup().CopySpeed, 1000000);

    // A pause before a new phase began lies outside the phase's first measurement, and of a
    // pause running when it begins only the part after counts.
    Sup().WMPauseCopy(1);
    clock.Ticks += 4000;
    Sup().WMPauseCopy(0);
    s->Report(acCopy, -10000000);
    clock.Ticks += 1000;
    s->Report(acCopy, 1000000);
    EXPECT_EQ(Sup().CopyTime, 4000);
    EXPECT_EQ(Sup().CopySpeed, 1000000);
    Sup().WMPauseCopy(1);
    clock.Ticks += 3000;
    s->Report(acCopy, -10000000);
    clock.Ticks += 2000;
    Sup().WMPauseCopy(0);
    clock.Ticks += 1000;
    s->Report(acCopy, 1000000);
    EXPECT_EQ(Sup().CopyTime, 5000);
    EXPECT_EQ(Sup().CopySpeed, 1000000);
}

TEST_F(CopySupervisorTest, LongTimesAreCountedIn64Bits)
{
    // A time-out given as "practically never" must not overflow into "at once".
    task.CopyTimeout = 200000000;
    Sup().WatchdogCount = 1000;
    EXPECT_FALSE(Sup().CopyTimedOut());
    Sup().WatchdogCount = INT_MAX;
    EXPECT_FALSE(Sup().CopyTimedOut());

    // A clock past 2^32 ms (a machine up for 50 days), with a limit measured across that mark.
    task.MaxRate = 100;
    sup.reset();
    clock.Ticks = (qint64(1) << 32) - 500;
    auto s = StartFake();
    s->Report(acCopy, -(qint64(1) << 40));
    s->Report(acCopy, 65536);
    EXPECT_EQ(clock.Slept, 1312);

    // A pause of 25 days (more than 2^31 ms) is kept out of the speed, and the elapsed time of
    // the run goes on.
    task.MaxRate = 0;
    sup.reset();
    state.StartTime = clock.Now();
    auto s2 = StartFake();
    s2->Report(acCopy, -10000000);
    clock.Ticks += 1000;
    s2->Report(acCopy, 1000000);
    Sup().WMPauseCopy(1);
    clock.Ticks += qint64(25) * 24 * 3600 * 1000;
    Sup().WMPauseCopy(0);
    EXPECT_EQ(Sup().SuspTime, qint64(25) * 24 * 3600 * 1000);
    clock.Ticks += 1000;
    s2->Report(acCopy, 2000000);
    EXPECT_EQ(Sup().CopyTime, 2000);
    EXPECT_EQ(Sup().CopySpeed, 1000000);
    EXPECT_GT(progress.ElapsedMsecs, qint64(INT_MAX));
}

TEST_F(CopySupervisorTest, SpeedIsShownByTheWatchdogDuringWaits)
{
    auto s = StartFake();
    s->Report(acCopy, -4000000);
    clock.Ticks += 1000;
    s->Report(acCopy, 3000000);
    const QString shown = SizeToStr(3000000, false) + u"/s"_s;
    EXPECT_EQ(progress.Speed, shown);
    progress.Speed.clear();
    At(120, [s] {
        s->Report(acCopy, 4000000);
        s->Done = true;
    });
    QString err;
    int ratio = 0;
    EXPECT_EQ(Sup().WaitForCopy(err, ratio), 0);
    // Reports in a wait leave the text to the watchdog.
    EXPECT_EQ(progress.Speed, shown);
}

// ---- Cancel

TEST_F(CopySupervisorTest, CancelReleasesAPausedWorkerAndSetsTheStatus)
{
    struct Case
    {
        int wParam;
        TBuStatus status;
    };
    for (const Case c : {Case {0, bsCanceled}, Case {1, bsCancelAll}}) {
        test::TRecordingZipArchive zip;
        state.ZipArchive = &zip;
        state.BuStatus = bsOK;
        auto s = StartFake();
        Sup().WMPauseCopy(1);
        Sup().WMCancelCopy(c.wParam);
        EXPECT_EQ(s->Calls, (std::vector<std::string> {"start", "pause", "resume", "cancel"}));
        EXPECT_EQ(state.BuStatus, c.status);
        EXPECT_EQ(zip.Calls, (QStringList {u"suspend"_s, u"cancel"_s}));
        QString err;
        int ratio = 0;
        EXPECT_EQ(FileErrorIndex(Sup().WaitForCopy(err, ratio)), feCancelled);
        EXPECT_FALSE(s->Abandoned);
        state.ZipArchive = nullptr;
    }
}

// ---- Abandonment and what the worker was lent

struct TProbe
{
    int Uses = 0;
};

TEST_F(CopySupervisorTest, AbandonedWorkerKeepsWhatItWasLentAndTheRunLendsAnew)
{
    task.CopyTimeout = 1;
    TLentObject<TProbe> lender([] { return std::make_shared<TProbe>(); });
    TLoans loans;
    TProbe* lent = loans.Borrow(lender);
    std::weak_ptr<TProbe> watch = lender.Get();
    auto s = StartFake(std::move(loans));
    QString err;
    int ratio = 0;
    EXPECT_EQ(Sup().WaitForCopy(err, ratio), WorkerTimeoutError);
    ASSERT_TRUE(s->Abandoned);

    // The given-up thread still holds the object; the run lends another one.
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(lender.Current(), nullptr);
    TLoans next;
    EXPECT_NE(next.Borrow(lender), lent);
    // Nothing the run does afterwards reaches the given-up worker.
    Sup().WMPauseCopy(1);
    Sup().WMCancelCopy(0);
    EXPECT_EQ(s->CallsAfterAbandon, 0);
    // Its end frees the old object.
    s->EndThread();
    EXPECT_TRUE(watch.expired());

    // A worker that finished gives its objects back to the lender, which keeps lending them.
    TLoans more;
    TProbe* again = more.Borrow(lender);
    auto s2 = StartFake(std::move(more));
    s2->Done = true;
    EXPECT_EQ(Sup().WaitForCopy(err, ratio), 0);
    EXPECT_EQ(lender.Current(), again);
}

// A real worker thread that stalls until the test lets it go, then uses the object it was lent.
class TStallingWorker : public TWorkerThread
{
public:
    TStallingWorker(TProbe* probe, QSemaphore& release)
        : TWorkerThread(4096, QThread::NormalPriority)
        , FProbe(probe)
        , FRelease(release)
    {
    }
    void Execute() override
    {
        Tid = ::gettid();
        FRelease.acquire();
        ++FProbe->Uses;
        FError = int(faCopy) | rcCancelled;
    }

    std::atomic<pid_t> Tid {0};

private:
    TProbe* FProbe;
    QSemaphore& FRelease;
};

TEST_F(CopySupervisorTest, AbandonedThreadUsesItsObjectSafelyAndFreesItself)
{
    task.CopyTimeout = 1;
    clock.RunEvents = true;
    // The run's pool: the given-up thread is never handed the next worker.
    TWorkerPool pool;
    TWorkerPoolScope scope(pool);
    // Not made with make_shared: the object's memory goes with its last share, not with the
    // last weak pointer, so a use after that is seen.
    TLentObject<TProbe> lender([] { return std::shared_ptr<TProbe>(new TProbe); });
    QSemaphore release;
    TLoans loans;
    TProbe* lent = loans.Borrow(lender);
    std::weak_ptr<TProbe> watch = lender.Get();
    auto thread = std::make_unique<TStallingWorker>(lent, release);
    QPointer<TStallingWorker> alive = thread.get();
    Sup().StartCopy(std::make_unique<TFileCopyWorker>(std::move(thread), std::move(loans)));
    QString err;
    int ratio = 0;
    EXPECT_EQ(Sup().WaitForCopy(err, ratio), WorkerTimeoutError);
    EXPECT_EQ(lender.Current(), nullptr);
    ASSERT_FALSE(alive.isNull());

    // The next worker gets a fresh object and a new thread, and ends, while the old one still
    // blocks with its object.
    TLoans next;
    TProbe* fresh = next.Borrow(lender);
    EXPECT_NE(fresh, lent);
    QSemaphore go(1);
    // However slow the machine, this one is waited for to its end.
    Sup().CopyTimeout = 0;
    auto second = std::make_unique<TStallingWorker>(fresh, go);
    Sup().StartCopy(std::make_unique<TFileCopyWorker>(std::move(second), std::move(next)));
    EXPECT_EQ(Sup().WaitForCopy(err, ratio), int(faCopy) | rcCancelled);
    EXPECT_EQ(fresh->Uses, 1);
    EXPECT_EQ(pool.ThreadsCreated(), 2);
    ASSERT_FALSE(alive.isNull());
    // The given-up worker runs, on a thread of its own, however late a busy machine started it.
    for (int i = 0; alive->Tid.load() == 0 && i < 5000; ++i)
        QThread::msleep(1);
    EXPECT_NE(alive->Tid.load(), 0);
    EXPECT_EQ(lent->Uses, 0);
    EXPECT_FALSE(watch.expired());
    release.release();
    for (int i = 0; alive && i < 2000; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    EXPECT_TRUE(alive.isNull());
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(fresh->Uses, 1);
}

} // namespace
} // namespace qv
