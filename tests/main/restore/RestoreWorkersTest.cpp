// The worker control of the restore: the progress handler with a clock of the test, the rate
// display, and pause and cancel of real workers (an FTP download from pyftpdlib on 127.0.0.1
// and a local copy) while the wait runs the event loop.
#include "restore/RestoreWorkers.h"

#include "restore/RestoreEngine.h"

#include "base/DestUtils.h"
#include "files/CopyThread.h"
#include "files/FileErrors.h"
#include "services/FtpThreads.h"

#include "lib/files/TestData.h"

#include "EngineDoubles.h"
#include "FtpServers.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::TFakeProgress;

// Whole days count dates and the fraction the time of day, so .5 is noon. Adding FTick /
// MSecsPerDay moves this start on by FTick milliseconds.
const TDateTime RunStart = 45292.5; // 2024-01-01 12:00

// Fixture in which time passes only when a test changes FTick. The engine reports to a fake
// display that keeps the last values shown, so each expected rate can be worked out by hand.
class RestoreWorkersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The elapsed time is measured from here. With the clock below, FTick 1500 is shown as
        // 1500 ms elapsed.
        FEngine.StartTime = RunStart;
        FEngine.SetProgress(&FProgress);
        // Two clocks are replaced, a millisecond count for the rates and a date for the elapsed
        // time. Both read FTick, so they cannot drift apart.
        Workers().SetClock([this] { return FTick; },
                           [this] { return RunStart + double(FTick) / MSecsPerDay; });
    }
    // A test may end with the watchdog still running, so it is stopped here, before the members it
    // reports to are destroyed.
    void TearDown() override { Workers().StopWatchdog(); }
    TRestoreWorkers& Workers() { return FEngine.Workers(); }

    // Declared before FEngine because members are initialized in this order and the engine is
    // built from it.
    TRestoreOptions FOptions;
    TRestoreEngine FEngine {FOptions};
    TFakeProgress FProgress;
    qint64 FTick = 1000;
};

// A negative count announces a phase of that size, and later counts are totals within the phase.
// After -2000 at tick 1000, the count 500 at 1500 gives 500 / 2000 = 25 % and 500 bytes in 0.5 s =
// 1000 per second. The 600 in the same millisecond moves only the bar, so the next rate is still
// taken from 500: (2000 - 500) / 0.5 s = 3000.
TEST_F(RestoreWorkersTest, CopyProgressShowsStepRateAndElapsedTime)
{
    struct Step
    {
        const char* what;
        TFileAction action;
        qint64 count, tick;
        // From here on the fields are what the display must hold after the call. Values a call
        // leaves alone repeat those of the row before, so the order of the rows matters.
        TFileAction shownAction;
        int percent;
        quint32 speed;
        qint64 elapsed;
    };
    const Step steps[] = {
        {"no phase yet: no step and no rate", acCopy, 0, 1200, acNone, 0, 0, 0},
        {"a phase begins", acFtpRead, -2000, 1000, acFtpRead, 0, 0, 0},
        {"a quarter in half a second", acFtpRead, 500, 1500, acFtpRead, 25, 1000, 1500},
        {"within the same millisecond: the bar only", acFtpRead, 600, 1500, acFtpRead, 30, 1000,
         1500},
        {"the rest", acFtpRead, 2000, 2000, acFtpRead, 100, 3000, 2000},
        {"a second phase counts from 0 again", acDecrypt, -1000, 2000, acDecrypt, 0, 3000, 2000},
        {"its rate is its own, never negative", acDecrypt, 250, 2250, acDecrypt, 25, 1000, 2250},
        {"more than announced stops the bar at full", acDecrypt, 1500, 2500, acDecrypt, 100, 5000,
         2500},
    };
    Workers().StartWatchdog();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        FTick = s.tick;
        Workers().CopyProgress(s.action, s.count, true);
        EXPECT_EQ(FProgress.Action, s.shownAction);
        EXPECT_EQ(FProgress.StepPercent, s.percent);
        EXPECT_EQ(Workers().CopySpeed(), s.speed);
        EXPECT_EQ(FProgress.ElapsedMsecs, s.elapsed);
    }
    // Called directly instead of waiting for the timer. It turns the last rate, (1500 - 250) bytes
    // in 0.25 s = 5000, into the text shown.
    Workers().WatchdogTimer();
    EXPECT_EQ(FProgress.Speed, SizeToStr(5000, false) + u"/s"_s);
    // The next worker starts from nothing.
    Workers().StartWatchdog();
    EXPECT_EQ(Workers().CopySpeed(), 0u);
    // Without a progress display the values are still kept.
    FEngine.SetProgress(nullptr);
    Workers().CopyProgress(acCopy, -100, false);
    // 50 bytes in these 100 ms make the 500 per second expected below.
    FTick += 100;
    Workers().CopyProgress(acCopy, 50, false);
    EXPECT_EQ(Workers().CopySpeed(), 500u);
    // With no display set, the timer's handler has to cope with the null pointer as well.
    Workers().WatchdogTimer();
}

// Here the real timer has to fire: FTick stands still during the loop, and the rate of 1000 bytes
// in 1000 ms was fixed before it.
TEST_F(RestoreWorkersTest, WatchdogShowsTheRateFromTheEventLoopUntilStopped)
{
    Workers().StartWatchdog();
    Workers().CopyProgress(acCopy, -1000, false);
    FTick += 1000;
    Workers().CopyProgress(acCopy, 1000, false);
    EXPECT_TRUE(Workers().WatchdogRunning());
    QEventLoop loop;
    // Ends the loop after 30 seconds at the latest, so a watchdog that does not fire fails the
    // check of the text instead of hanging the test.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(30000);
    QTimer poll;
    // Looks every 20 ms whether the watchdog has written its text, and leaves the loop as soon as
    // it has.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!FProgress.Speed.isEmpty())
            loop.quit();
    });
    poll.start(20);
    loop.exec();
    EXPECT_EQ(FProgress.Speed, SizeToStr(1000, false) + u"/s"_s);
    Workers().StopWatchdog();
    EXPECT_FALSE(Workers().WatchdogRunning());
}

// The buttons can be pressed while no worker is set. CopyThread is null here, and none of the
// calls may touch it or mark the run as stopped.
TEST_F(RestoreWorkersTest, PauseAndCancelWithoutWorkerDoNothing)
{
    Workers().PauseResume(true);
    Workers().CancelRun();
    Workers().PauseResume(false);
    EXPECT_FALSE(FProgress.FStopped);
    EXPECT_EQ(FEngine.CopyThread, nullptr);
}

// A local copy of several buffers, held and let go or cancelled from its own progress reports,
// as the progress window's buttons do during the wait.
TEST_F(RestoreWorkersTest, PauseHoldsTheWorkerAndCancelEndsItEvenWhenPaused)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString source = tmp.filePath(u"source.bin"_s);
    // 4 MiB in buffers of 65536 bytes are 64 buffers, so much of the copy is still ahead when the
    // third report pauses it.
    const QByteArray data = test::RandomBytes(4 * 1048576, 99);
    test::WriteFile(source, data);
    struct Case
    {
        const char* what;
        bool cancel;
    };
    for (const Case& c : {Case {"resumed", false}, Case {"cancelled while paused", true}}) {
        SCOPED_TRACE(c.what);
        const QString dest = tmp.filePath(u"dest.bin"_s);
        auto worker = std::make_unique<TCopyThread>(source, dest, 65536);
        worker->CommitOnSuccess = true;
        worker->SetOnProgress([this](TFileAction a, qint64 count, bool limit) {
            Workers().CopyProgress(a, count, limit);
        });
        int reports = 0, reportsAtPause = -1;
        // Pauses once, on the third report. reportsAtPause is -1 until then and afterwards keeps
        // the count at which the pause was asked for.
        FProgress.OnStepProgress = [&](int) {
            ++reports;
            if (reportsAtPause < 0 && reports > 2) {
                reportsAtPause = reports;
                Workers().PauseResume(true);
            }
        };
        // Pause and cancel act on the worker set here, so it is set before the start. The
        // unique_ptr keeps the ownership.
        FEngine.CopyThread = worker.get();
        Workers().StartWatchdog();
        worker->Start();
        // Rounds count only after the pause, because the left side of && is checked first. The
        // slow start of a worker therefore does not use them up.
        int rounds = 0;
        // A paused worker never ends: the wait gives up after its rounds.
        EXPECT_FALSE(WaitUntilDone(*worker, [&] { return reportsAtPause > 0 && ++rounds > 30; }));
        EXPECT_TRUE(worker->Paused());
        // At most the report of the buffer it was in came after the pause.
        EXPECT_LE(reports, reportsAtPause + 1);
        // The cancel comes without a resume before it, so it has to wake the paused worker by
        // itself.
        if (c.cancel)
            Workers().CancelRun();
        else
            Workers().PauseResume(false);
        // A worker left paused would never end: the wait gives up long after a copy of 4 MiB.
        int guard = 0;
        ASSERT_TRUE(WaitUntilDone(*worker, [&] { return ++guard > 3000; }));
        Workers().StopWatchdog();
        if (c.cancel) {
            EXPECT_EQ(worker->ErrorCode(), worker->ErrorType() | rcCancelled);
            EXPECT_FALSE(QFile::exists(dest));
        } else {
            EXPECT_EQ(worker->ErrorCode(), 0);
            EXPECT_EQ(test::ReadAll(dest), data);
            // More than the one late report allowed above shows that the copy really went on after
            // the resume.
            EXPECT_GT(reports, reportsAtPause + 1);
        }
        // Once it is done, pause and cancel leave it as it ended.
        const int code = worker->ErrorCode();
        Workers().PauseResume(true);
        EXPECT_FALSE(worker->Paused());
        Workers().CancelRun();
        EXPECT_EQ(worker->ErrorCode(), code);
        // The worker is freed at the end of this round, so the engine must not keep its address.
        FEngine.CopyThread = nullptr;
        // The handler refers to counters of this round, which are gone in the next.
        FProgress.OnStepProgress = nullptr;
        QFile::remove(dest);
    }
}

// Fixture with a running FTP server and a connected client that the engine borrows. FRoot is the
// folder served, FLocal the one downloaded to.
class RestoreFtpWorker : public test::TPyFtpTest
{
protected:
    void SetUp() override
    {
        test::TPyFtpTest::SetUp();
        // A skip in the base class returns only from its own SetUp, so it has to be asked for here
        // before the server is started.
        if (IsSkipped())
            return;
        FEngine.SetProgress(&FProgress);
        FLocal = FTmp.filePath(u"local"_s);
        QDir().mkpath(FLocal);
        const int port = FServer.Start(test::Python, PyServerArgs(u"pw"_s));
        ASSERT_GT(port, 0);
        FFtp.SetParams(test::PyFtpParams(port, u"pw"_s));
        FFtp.SetLogname(FProtoLog);
        FFtp.SetTempDir(FTmp.path());
        // A failed ASSERT in SetUp also keeps the test body from running, so the tests can rely on
        // the connection.
        ASSERT_TRUE(FFtp.DoConnect(1, true)) << test::Str(FFtp.IndyError());
        FEngine.FTP = &FFtp;
    }

    TRestoreOptions FOptions;
    TRestoreEngine FEngine {FOptions};
    TFakeProgress FProgress;
    TExtFtp FFtp;
    QString FLocal;
};

TEST_F(RestoreFtpWorker, WaitRunsTheDownloadAndCancelEndsIt)
{
    const QByteArray data = test::RandomBytes(4 * 1048576, 7);
    test::WriteFile(FRoot + u"/big.bin"_s, data);
    // A gzip copy whose header carries the file's time, 2020-05-01 12:34:56 UTC.
    test::RunTool(test::Python,
                  {u"-c"_s,
                   u"import gzip,sys; d=open(sys.argv[1],'rb').read(); "
                   u"f=gzip.GzipFile(filename='big.bin', mode='wb', "
                   u"fileobj=open(sys.argv[2],'wb'), mtime=1588336496); f.write(d); f.close()"_s,
                   FRoot + u"/big.bin"_s, FRoot + u"/big.bin.gz"_s});
    struct Case
    {
        const char* what;
        const char16_t* remote;
        bool compressed;
        bool cancel;
        int code;
        quint32 modTime;
    };
    const Case cases[] = {
        {"plain, cancelled during the transfer", u"big.bin", false, true, int(faCopy) | rcCancelled,
         0},
        {"gzip, to its end", u"big.bin.gz", true, false, 0, 1588336496},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dest = FLocal + u"/big.bin"_s;
        const QString remote = QString::fromUtf16(c.remote);
        auto worker = std::make_unique<TReadFtpThread>(&FFtp, remote, dest,
                                                       QFileInfo(FRoot + u'/' + remote).size(),
                                                       nullptr, c.compressed, false, true, 65536);
        bool sawWorker = false, sawWatchdog = false;
        // Runs during the wait and notes that the worker is set and the watchdog runs just then.
        // Cancelling only above 0 % makes sure that data has begun to arrive.
        FProgress.OnStepProgress = [&](int percent) {
            sawWorker = FEngine.CopyThread != nullptr;
            sawWatchdog = FEngine.Workers().WatchdogRunning();
            if (c.cancel && percent > 0)
                FEngine.Workers().CancelRun();
        };
        // An error left from before: the wait takes it, so the next file does not see it.
        FFtp.SetIndyError(u"an earlier failure"_s);
        // The start values of code and modTime differ from those expected in either case, so the
        // wait has to write both, even the 0 after a cancel.
        int code = -1;
        QString errText;
        quint32 modTime = 1;
        // The wait takes over the worker and frees it, which is why the engine's pointer must be
        // null again afterwards.
        FEngine.Workers().WaitForFtpThread(std::move(worker), code, errText, modTime);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(modTime, c.modTime);
        EXPECT_TRUE(errText.contains(u"an earlier failure"_s)) << test::Str(errText);
        EXPECT_FALSE(FFtp.IndyError().contains(u"an earlier failure"_s));
        EXPECT_TRUE(sawWorker);
        EXPECT_TRUE(sawWatchdog);
        EXPECT_EQ(FEngine.CopyThread, nullptr);
        EXPECT_FALSE(FEngine.Workers().WatchdogRunning());
        if (c.cancel) {
            // Hidden files are listed too, so a partial download under a temporary name would be
            // noticed.
            EXPECT_EQ(QDir(FLocal).entryList(QDir::Files | QDir::Hidden), QStringList());
        } else {
            EXPECT_EQ(test::ReadAll(dest), data);
            EXPECT_EQ(FProgress.StepPercent, 100);
        }
        FProgress.OnStepProgress = nullptr;
        QFile::remove(dest);
    }
}

} // namespace
} // namespace qv
