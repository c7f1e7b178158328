#include "files/CopyThread.h"

#include "files/ExtFileTools.h"
#include "files/FileAttributes.h"
#include "files/FileErrors.h"
#include "files/WorkerPool.h"
#include "platform/WinApiUtils.h"
#include "platform/WinError.h"

#include "TestData.h"
#include "TestUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// A write-back that fails cannot be had from a real file system on demand: this program's own
// fsync, which the library's calls reach instead of the system's, fails while this is set.
std::atomic<bool> FailWriteBack {false};

} // namespace

extern "C" int fsync(int fd)
{
    if (FailWriteBack.load()) {
        errno = EIO;
        return -1;
    }
    return int(::syscall(SYS_fsync, fd));
}

namespace {

constexpr int Buf = 65536;
constexpr int Copy = 0x1000; // the action bits of a copy

struct TReport
{
    TFileAction Action;
    qint64 Count;
    bool SpeedLimit;
    bool operator==(const TReport&) const = default;
};

void PrintTo(const TReport& r, std::ostream* os)
{
    *os << "{" << int(r.Action) << ", " << r.Count << ", " << r.SpeedLimit << "}";
}

// 2020-05-01 12:34:56.7891234 UTC.
constexpr qint64 OldSeconds = 1588336496;
constexpr qint64 OldNanoseconds = 789123400;
constexpr FILETIME OldTime
    = UnixEpochFileTime + FILETIME(OldSeconds) * FileTimeTicksPerSecond + 7891234;

// A copy worker as the descendants use it: plain copy, then verification when asked; and the
// building blocks of the descendants, run on the calling thread.
class TTestWorker : public TCopyThread
{
public:
    using TCopyThread::TCopyThread;

    bool Verify = false;

    void Execute() override
    {
        if (ShellCopy.Contains(scmCopy))
            return TCopyThread::Execute();
        FVerify = Verify;
        int result = CopyPlain();
        if (result == 0 && Verify)
            result = VerifyByCrc();
        FinishThread(result);
    }

    int Compare(QIODevice* a, QIODevice* b) { return CompareStreams(a, b, true); }
    int CopyStream(QIODevice* source, QIODevice* dest, qint64 length)
    {
        return CopyStreamData(source, dest, length, true);
    }
    int Deflate(QIODevice* source, QIODevice* dest) { return DeflateData(source, dest, true); }
    int Inflate(QIODevice* source, QIODevice* dest, qint64 length)
    {
        return InflateData(source, dest, length, true);
    }
    quint32 Crc() const { return FCrc; }
    qint64 Total() const { return UTotal; }
    void ResetCounts()
    {
        FCrc = 0;
        UTotal = 0;
    }
    const QString& Message() const { return FSysErrMsg; }
};

// A worker that records the scheduling policy it runs under and then runs a local event loop
// until a call posted to that loop from another thread ends it.
class TLoopWorker : public TWorkerThread
{
public:
    explicit TLoopWorker(TThreadPriority priority = QThread::NormalPriority)
        : TWorkerThread(Buf, priority)
    {
    }
    ~TLoopWorker() override { StopAndWait(); }

    bool RunLoop = true;
    std::atomic<QEventLoop*> Loop {nullptr};
    int Policy = -1;
    pid_t Tid = 0;
    bool Quit = false;

    void Execute() override
    {
        Policy = ::sched_getscheduler(0);
        Tid = ::gettid();
        if (RunLoop) {
            QEventLoop loop;
            Loop.store(&loop);
            Quit = loop.exec() == 7;
            Loop.store(nullptr);
        }
        SetDone();
    }
};

// A worker whose run escapes with an exception after its first report.
class TThrowingWorker : public TWorkerThread
{
public:
    TThrowingWorker()
        : TWorkerThread(Buf, QThread::NormalPriority)
    {
    }
    ~TThrowingWorker() override { StopAndWait(); }

    pid_t Tid = 0;

    void Execute() override
    {
        Tid = ::gettid();
        ReportProgress(acCopy, -1, false);
        throw std::runtime_error("worn out");
    }
};

class CopyThreadTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    std::vector<TReport> reports;
    // Called after a report was recorded, on the thread that received it.
    std::function<void(const TReport&)> onReport;

    QString Path(const QString& name) const { return tmp.path() + u'/' + name; }
    QString Write(const QString& name, const QByteArray& data) const
    {
        const QString path = Path(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Str(path);
        f.write(data);
        return path;
    }
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static bool Exists(const QString& path)
    {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    }
    static struct stat Stat(const QString& path)
    {
        struct stat st = {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << Str(path);
        return st;
    }
    QStringList Entries() const
    {
        return QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    static void SetOldTime(const QString& path)
    {
        TFileTimestamps ts;
        ts.Valid = true;
        ts.LastWriteTime = ts.LastAccessTime = ts.CreationTime = OldTime;
        ASSERT_EQ(SetFileTimestamps(path, ts, false, true, false), 0);
    }
    void Listen(TWorkerThread& worker)
    {
        worker.SetOnProgress([this](TFileAction a, qint64 c, bool l) {
            reports.push_back({a, c, l});
            if (onReport)
                onReport(reports.back());
        });
    }
    // Starts the worker and waits as an owner does; its result.
    int Run(TWorkerThread& worker)
    {
        Listen(worker);
        worker.Start();
        EXPECT_TRUE(WaitUntilDone(worker));
        return worker.ErrorCode();
    }
    // The reports of one buffer loop over Size bytes: the phase, then the running totals.
    static void AddLoop(std::vector<TReport>& list, TFileAction action, qint64 size)
    {
        list.push_back({action, -size, false});
        qint64 done = 0;
        do {
            done = std::min<qint64>(done + Buf, size);
            list.push_back({action, done, true});
        } while (done < size);
    }
};

TEST_F(CopyThreadTest, PlainCopiesKeepBytesTimesAndAttributes)
{
    enum TMode { Plain, Verified, WriteThrough, Shell };
    const struct
    {
        qint64 Size;
        TMode Mode;
    } cases[] = {
        {0, Plain},
        {0, Verified},
        {1, Plain},
        {Buf - 1, Verified},
        {Buf, Plain},
        {Buf, Verified},
        {Buf + 1, Plain},
        {5 * 1048576 + 3, Plain},
        {5 * 1048576 + 3, Verified},
        {Buf + 1, WriteThrough},
        {Buf + 1, Shell},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.Size << " mode " << c.Mode);
        reports.clear();
        const QByteArray data = RandomBytes(c.Size, unsigned(c.Size));
        const QString source = Write(u"source"_s, data);
        const QString dest = Path(u"dest"_s);
        QFile::remove(dest);
        ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0444), 0);
        SetOldTime(source);

        TTestWorker worker(source, dest, Buf);
        worker.Verify = c.Mode == Verified;
        worker.SetNoWriteCache(c.Mode == WriteThrough);
        if (c.Mode == Shell)
            worker.ShellCopy = {scmCopy};
        ASSERT_EQ(Run(worker), 0) << Str(worker.SysErrorMsg());

        EXPECT_EQ(Read(dest), data);
        const struct stat st = Stat(dest);
        EXPECT_EQ(st.st_mtim.tv_sec, OldSeconds);
        EXPECT_EQ(st.st_mtim.tv_nsec, OldNanoseconds);
        EXPECT_EQ(FileGetAttr(dest, false), FileGetAttr(source, false));
        EXPECT_EQ(FileGetAttr(dest, false) & faReadOnly, faReadOnly);
        EXPECT_EQ(worker.Ratio(), 1000);

        std::vector<TReport> expected;
        if (c.Mode == Shell) {
            expected.push_back({acCopy, -1, false});
        } else {
            AddLoop(expected, acCopy, c.Size);
            if (c.Mode == Verified) {
                // The re-read ends with the first short read, which a full last buffer
                // needs one more call to meet.
                AddLoop(expected, acVerify, c.Size);
                if (c.Size % Buf == 0 && c.Size > 0)
                    expected.push_back({acVerify, c.Size, true});
            }
        }
        EXPECT_EQ(reports, expected);
        ::chmod(QFile::encodeName(dest).constData(), 0644);
    }
}

TEST_F(CopyThreadTest, FailuresBeforeTheDataKeepWhatWasThere)
{
    const QString source = Write(u"source"_s, "new");
    const struct
    {
        const char* Name;
        QString Source;
        QString Dest;
        bool Overwrite;
        bool Commit;
        std::function<void()> Setup;
        int Code;
        quint32 SysError; // the system error the message names, 0 for none
        QByteArray DestAfter;
    } cases[] = {
        {"missing source",
         Path(u"none"_s),
         Path(u"d1"_s),
         true,
         false,
         {},
         Copy | 270,
         0,
         "<missing>"},
        {"empty destination name", source, QString(), true, false, {}, Copy | 257, 0, "<missing>"},
        {"missing destination folder",
         source,
         Path(u"no/d2"_s),
         true,
         false,
         {},
         Copy | 257,
         ERROR_PATH_NOT_FOUND,
         "<missing>"},
        {"existing destination", source, Path(u"d3"_s), false, false,
         [&] { Write(u"d3"_s, "old"); }, Copy | 257, ERROR_FILE_EXISTS, "old"},
        {"existing destination, committed", source, Path(u"d4"_s), false, true,
         [&] { Write(u"d4"_s, "old"); }, Copy | 257, ERROR_FILE_EXISTS, "old"},
        {"link in the destination's place", source, Path(u"d5"_s), false, false,
         [&] { QFile::link(Path(u"target5"_s), Path(u"d5"_s)); }, Copy | 257, ERROR_FILE_EXISTS,
         "<missing>"},
        {"read-only destination replaced", source, Path(u"d6"_s), true, false,
         [&] { ::chmod(QFile::encodeName(Write(u"d6"_s, "old")).constData(), 0444); }, 0, 0, "new"},
        {"read-only destination replaced, committed", source, Path(u"d7"_s), true, true,
         [&] { ::chmod(QFile::encodeName(Write(u"d7"_s, "old")).constData(), 0444); }, 0, 0, "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Setup)
            c.Setup();
        TCopyThread worker(c.Source, c.Dest, Buf);
        worker.Overwrite = c.Overwrite;
        worker.CommitOnSuccess = c.Commit;
        EXPECT_EQ(Run(worker), c.Code);
        if (c.SysError) {
            EXPECT_TRUE(worker.SysErrorMsg().contains(WinErrorMessage(c.SysError)))
                << Str(worker.SysErrorMsg());
        }
        if (!c.Dest.isEmpty()) {
            EXPECT_EQ(Read(c.Dest), c.DestAfter);
        }
    }
    EXPECT_FALSE(Exists(Path(u"target5"_s)));
    // No temporary file of a pending target is left behind.
    for (const QString& name : Entries())
        EXPECT_FALSE(name.startsWith(u'.')) << Str(name);
}

// The owner's data of the source stand in for the worker's own look at it, except for what may
// have changed since: a file that grew is copied whole, one that went is not found.
TEST_F(CopyThreadTest, SourceDataGivenByTheOwner)
{
    const struct
    {
        const char* Name;
        QString Source;
        QByteArray Content; // written after the owner's look, which saw 4 bytes
        int Code;
        QByteArray DestAfter;
    } cases[] = {
        {"grown since", Path(u"grown"_s), "0123456789", 0, "0123456789"},
        {"shrunk since", Path(u"shrunk"_s), "01", 0, "01"},
        {"gone since", Path(u"gone"_s), QByteArray(), Copy | 270, "<missing>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (!c.Content.isNull())
            Write(QFileInfo(c.Source).fileName(), c.Content);
        TFileData data;
        data.FileName = QFileInfo(c.Source).fileName();
        data.FileSize = 4;
        data.FileAttr = faArchive;
        const QString dest = c.Source + u".copy"_s;
        TCopyThread worker(c.Source, dest, Buf);
        worker.SetSourceData(data);
        EXPECT_EQ(Run(worker), c.Code) << Str(worker.SysErrorMsg());
        EXPECT_EQ(Read(dest), c.DestAfter);
    }
}

// A file listed as a file and replaced by a link since, by whoever may write its folder, is not
// read through the link; one listed as a link is copied as the file it leads to.
TEST_F(CopyThreadTest, ALinkPutInPlaceOfAListedFileIsNotFollowed)
{
    const QString secret = Write(u"secret"_s, "secret data");
    for (const bool listedAsLink : {false, true}) {
        SCOPED_TRACE(listedAsLink ? "listed as a link" : "listed as a file");
        const QString source = Path(listedAsLink ? u"link"_s : u"swapped"_s);
        ASSERT_TRUE(QFile::link(secret, source));
        TFileData data;
        data.FileName = QFileInfo(source).fileName();
        data.FileSize = 11;
        data.FileAttr = faArchive | (listedAsLink ? faReparsePoint : 0);
        const QString dest = source + u".copy"_s;
        TCopyThread worker(source, dest, Buf);
        worker.SetSourceData(data);
        const int rc = Run(worker);
        if (listedAsLink) {
            EXPECT_EQ(rc, 0) << Str(worker.SysErrorMsg());
            EXPECT_EQ(Read(dest), "secret data");
        } else {
            EXPECT_EQ(FileResultCode(rc), rcOpen) << rc;
            EXPECT_EQ(Read(dest), "<missing>");
        }
    }
}

TEST_F(CopyThreadTest, PausedWorkerWaitsAndCancelLeavesNoCopy)
{
    const QByteArray data = RandomBytes(4 * Buf, 7);
    const QString source = Write(u"source"_s, data);
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "in place");
        reports.clear();
        const QString dest = Path(commit ? u"dest-commit"_s : u"dest"_s);
        if (commit)
            Write(u"dest-commit"_s, "previous");
        TCopyThread worker(source, dest, Buf);
        worker.Overwrite = true;
        worker.CommitOnSuccess = commit;
        // Pause and cancel as the first report comes in, before any buffer.
        onReport = [&](const TReport&) {
            worker.SetPaused(true);
            worker.CancelThread();
            onReport = nullptr;
        };
        Listen(worker);
        worker.Start();
        int rounds = 0;
        EXPECT_FALSE(WaitUntilDone(worker, [&] { return ++rounds == 20; }));
        EXPECT_EQ(reports.size(), 1u);
        EXPECT_TRUE(worker.Paused());

        worker.SetPaused(false);
        ASSERT_TRUE(WaitUntilDone(worker));
        EXPECT_EQ(worker.ErrorCode(), Copy | 128);
        EXPECT_EQ(Read(dest), commit ? QByteArray("previous") : QByteArray("<missing>"));
    }
    EXPECT_EQ(Entries(), (QStringList {u"dest-commit"_s, u"source"_s}));
}

TEST_F(CopyThreadTest, SlowHandlerHoldsTheWorker)
{
    const QString source = Write(u"source"_s, RandomBytes(8 * Buf, 3));
    const QString dest = Path(u"dest"_s);
    TCopyThread worker(source, dest, Buf);
    bool heldBack = true;
    onReport = [&](const TReport& r) {
        if (r.Count < 0)
            return;
        // Whatever the worker has written stays as it is while the handler takes its time.
        const qint64 before = QFileInfo(dest).size();
        QThread::msleep(5);
        const qint64 after = QFileInfo(dest).size();
        heldBack = heldBack && before == after && before <= r.Count && before >= r.Count - Buf;
    };
    ASSERT_EQ(Run(worker), 0);
    EXPECT_TRUE(heldBack);
    std::vector<TReport> expected;
    AddLoop(expected, acCopy, 8 * Buf);
    EXPECT_EQ(reports, expected);
}

TEST_F(CopyThreadTest, ReportsReachTheOwnersThread)
{
    const QByteArray data = RandomBytes(3 * Buf, 5);
    const QString source = Write(u"source"_s, data);
    for (const bool threaded : {true, false}) {
        SCOPED_TRACE(threaded ? "own thread" : "called on the owner's thread");
        reports.clear();
        const QString dest = Path(threaded ? u"d1"_s : u"d2"_s);
        bool onMain = true;
        onReport = [&](const TReport&) {
            onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        };
        TCopyThread worker(source, dest, Buf);
        if (threaded) {
            ASSERT_EQ(Run(worker), 0);
        } else {
            Listen(worker);
            worker.Execute();
            EXPECT_TRUE(worker.Done());
            EXPECT_EQ(worker.ErrorCode(), 0);
        }
        EXPECT_TRUE(onMain);
        EXPECT_EQ(reports.size(), 4u);
        EXPECT_EQ(Read(dest), data);
    }
}

TEST_F(CopyThreadTest, DroppedReportReleasesTheWorker)
{
    // The owner's queue may lose a report unrun (its receiver or the application went first):
    // the worker goes on instead of waiting for an answer that never comes.
    const QByteArray data = RandomBytes(3 * Buf, 42);
    const QString source = Write(u"source"_s, data);
    const QString dest = Path(u"dest"_s);
    TCopyThread worker(source, dest, Buf);
    Listen(worker);
    worker.Start();
    for (int i = 0; !worker.Done() && i < 100000; ++i) {
        QCoreApplication::removePostedEvents(&worker, QEvent::MetaCall);
        QThread::usleep(100);
    }
    ASSERT_TRUE(worker.Done());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(worker.ErrorCode(), 0);
    EXPECT_EQ(Read(dest), data);
}

// ---- Queued reports (an owner without a speed limit)

TEST_F(CopyThreadTest, QueuedReportsArriveInOrderBeforeDoneWithoutHoldingTheWorker)
{
    TWorkerPool pool;
    TWorkerPoolScope scope(pool);
    const QByteArray data = RandomBytes(3 * Buf, 60);
    const QString source = Write(u"source"_s, data);
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "in place");
        reports.clear();
        const QString dest = Path(commit ? u"dest-commit"_s : u"dest"_s);
        TCopyThread worker(source, dest, Buf);
        worker.CommitOnSuccess = commit;
        worker.SetReportsQueued(true);
        bool onMain = true, doneTooEarly = false, ranAhead = false;
        onReport = [&](const TReport& r) {
            onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
            doneTooEarly = doneTooEarly || worker.Done();
            // While the owner still holds the first report the worker copies the whole file
            // and puts it in its place.
            for (int i = 0; r.Count < 0 && i < 5000 && !ranAhead; ++i) {
                ranAhead = Read(dest) == data;
                QThread::msleep(1);
            }
        };
        ASSERT_EQ(Run(worker), 0);
        EXPECT_TRUE(onMain);
        EXPECT_FALSE(doneTooEarly);
        EXPECT_TRUE(ranAhead);
        // Done came after every report: none is left for later.
        std::vector<TReport> expected;
        AddLoop(expected, acCopy, 3 * Buf);
        EXPECT_EQ(reports, expected);
        QCoreApplication::processEvents();
        EXPECT_EQ(reports, expected);
    }
    EXPECT_EQ(pool.ThreadsCreated(), 1);
}

// An owner that watches for the end before it waits: the end is posted once the worker is
// through, and Done still waits for the owner to take the reports.
TEST_F(CopyThreadTest, TheEndIsPostedBeforeTheOwnerHasSeenIt)
{
    TWorkerPool pool;
    TWorkerPoolScope scope(pool);
    const QByteArray data = RandomBytes(2 * Buf, 62);
    const QString source = Write(u"source"_s, data);
    for (const bool queued : {true, false}) {
        SCOPED_TRACE(queued ? "queued" : "blocking");
        reports.clear();
        TCopyThread worker(source, Path(queued ? u"dest-q"_s : u"dest-b"_s), Buf);
        worker.SetReportsQueued(queued);
        Listen(worker);
        EXPECT_FALSE(worker.EndPosted());
        worker.Start();
        if (queued) {
            // Nothing reaches the owner before its events run.
            for (int i = 0; i < 5000 && !worker.EndPosted(); ++i)
                QThread::msleep(1);
            ASSERT_TRUE(worker.EndPosted());
            EXPECT_FALSE(worker.Done());
            EXPECT_TRUE(reports.empty());
        }
        ASSERT_TRUE(WaitUntilDone(worker));
        // The worker says so right after its last post, which the owner may have taken already.
        for (int i = 0; i < 5000 && !worker.EndPosted(); ++i)
            QThread::msleep(1);
        EXPECT_TRUE(worker.EndPosted());
        EXPECT_EQ(worker.ErrorCode(), 0);
        std::vector<TReport> expected;
        AddLoop(expected, acCopy, 2 * Buf);
        EXPECT_EQ(reports, expected);
    }
}

TEST_F(CopyThreadTest, QueuedReportsKeepPauseCancelAndTheEnd)
{
    TWorkerPool pool;
    TWorkerPoolScope scope(pool);
    const QByteArray data = RandomBytes(4 * Buf, 61);
    const QString source = Write(u"source"_s, data);
    const std::vector<TReport> announced {{acCopy, -4 * Buf, false}};
    enum { resumed, cancelled, freed };
    for (const int how : {resumed, cancelled, freed}) {
        SCOPED_TRACE(how);
        reports.clear();
        const QString dest = Path(u"dest"_s + QString::number(how));
        std::vector<TReport> heard;
        {
            TCopyThread worker(source, dest, Buf);
            worker.SetReportsQueued(true);
            // Held before its first buffer: the phase is announced, nothing is copied and the
            // worker is not done, however long the owner waits.
            worker.SetPaused(true);
            Listen(worker);
            worker.Start();
            int rounds = 0;
            EXPECT_FALSE(WaitUntilDone(worker, [&] { return ++rounds == 20; }));
            EXPECT_EQ(reports, announced);
            EXPECT_FALSE(worker.Done());
            EXPECT_FALSE(Exists(dest) && QFileInfo(dest).size() > 0);
            if (how == cancelled)
                worker.CancelThread();
            if (how != freed) {
                worker.SetPaused(false);
                ASSERT_TRUE(WaitUntilDone(worker));
            }
            if (how == resumed) {
                EXPECT_EQ(worker.ErrorCode(), 0);
                EXPECT_EQ(Read(dest), data);
                EXPECT_EQ(reports.size(), 5u);
            }
            if (how == cancelled) {
                EXPECT_EQ(worker.ErrorCode(), Copy | 128);
            }
            // Freed while paused: it is released, cancelled and waited for.
            heard = reports;
        }
        // Nothing it queued reaches the owner after it went, and a stopped copy leaves none.
        QCoreApplication::processEvents();
        EXPECT_EQ(reports, heard);
        if (how == freed) {
            EXPECT_EQ(reports, announced);
        }
        if (how != resumed) {
            EXPECT_FALSE(Exists(dest));
        }
    }
    // An exception that escapes the run ends it all the same, after its report.
    reports.clear();
    TThrowingWorker thrower;
    thrower.SetReportsQueued(true);
    EXPECT_EQ(Run(thrower), 0);
    EXPECT_EQ(thrower.SysErrorMsg(), u"worn out"_s);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(pool.ThreadsCreated(), 1);
}

// A worker that reports, takes its time, reports again and then waits for the owner's word.
class TSlowReporter : public TWorkerThread
{
public:
    TSlowReporter()
        : TWorkerThread(Buf, QThread::NormalPriority)
    {
    }
    ~TSlowReporter() override { StopAndWait(); }

    QSemaphore Go;

    void Execute() override
    {
        ReportProgress(acCopy, -2, false);
        QThread::msleep(60);
        ReportProgress(acCopy, 1, true);
        TimedOut = !Go.tryAcquire(1, 10000);
        ReportProgress(acCopy, 2, true);
        SetDone();
    }
    std::atomic<bool> TimedOut {false};
};

TEST_F(CopyThreadTest, QueuedReportsOfALongRunReachTheOwnerWhileItRuns)
{
    // Only a run's first moments keep their reports back: later ones are delivered at once,
    // with those kept before them, while the worker still runs.
    TSlowReporter worker;
    worker.SetReportsQueued(true);
    onReport = [&](const TReport& r) {
        if (r.Count == 1)
            worker.Go.release();
    };
    EXPECT_EQ(Run(worker), 0);
    EXPECT_FALSE(worker.TimedOut.load());
    EXPECT_EQ(reports, (std::vector<TReport> {{acCopy, -2, false}, {acCopy, 1, true}, {acCopy, 2, true}}));
}

TEST_F(CopyThreadTest, FreeingAWorkerWithUndeliveredReportsDropsThem)
{
    const QByteArray data = RandomBytes(2 * Buf, 63);
    const QString source = Write(u"source"_s, data);
    for (int i = 0; i < 20; ++i) {
        const QString dest = Path(u"dest"_s + QString::number(i));
        {
            TCopyThread worker(source, dest, Buf);
            worker.SetReportsQueued(true);
            Listen(worker);
            worker.Start();
            // Its reports wait in the owner's queue when it goes, delivered or not.
            if (i % 2)
                QThread::msleep(2);
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(reports.empty());
    }
}

TEST_F(CopyThreadTest, WorkerThreadRunsPostedEvents)
{
    // Workers run no event loop of their own, but one that opens a local loop gets the calls
    // posted to it, also while it waits for them.
    TLoopWorker worker;
    worker.Start();
    QEventLoop* loop = nullptr;
    while (!(loop = worker.Loop.load()))
        QThread::usleep(100);
    QMetaObject::invokeMethod(
        loop, [loop] { loop->exit(7); }, Qt::QueuedConnection);
    ASSERT_TRUE(WaitUntilDone(worker));
    EXPECT_TRUE(worker.Quit);
}

TEST_F(CopyThreadTest, WorkerThreadsRunAtTheirPriority)
{
    const struct
    {
        TThreadPriority Priority;
        int StarterPolicy;
        int Policy;
    } cases[] = {
        {QThread::NormalPriority, SCHED_OTHER, SCHED_OTHER},
        {QThread::IdlePriority, SCHED_OTHER, SCHED_IDLE},
        // Normal is not whatever the starting thread runs at.
        {QThread::NormalPriority, SCHED_IDLE, SCHED_OTHER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Priority << " from " << c.StarterPolicy);
        TLoopWorker worker(c.Priority);
        worker.RunLoop = false;
        std::thread starter([&] {
            const sched_param param {};
            ASSERT_EQ(::pthread_setschedparam(::pthread_self(), c.StarterPolicy, &param), 0);
            worker.Start();
        });
        starter.join();
        ASSERT_TRUE(WaitUntilDone(worker));
        EXPECT_EQ(worker.Policy, c.Policy);
    }
}

TEST_F(CopyThreadTest, SourceChangingDuringTheCopy)
{
    const QByteArray data = RandomBytes(4 * Buf, 11);
    const auto grow = [](const QString& s) {
        QFile f(s);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(1000, 'x'));
    };
    // A file that grows (a log being written) is copied as it was at the start, with a warning
    // (size mismatch), also when the copy is verified.
    constexpr int Grew = Copy | 0x200 | 21;
    const struct
    {
        const char* Name;
        std::function<void(const QString&)> Change;
        bool Verify;
        int Code;
    } cases[] = {
        {"shrinks", [](const QString& s) { QFile::resize(s, Buf + 10); }, false, Copy | 260},
        {"grows", grow, false, Grew},
        {"grows, verified", grow, true, Grew},
        {"grows after the copy", {}, true, Grew},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = Write(u"source"_s, data);
        const QString dest = Path(u"dest"_s);
        QFile::remove(dest);
        TTestWorker worker(source, dest, Buf);
        worker.Verify = c.Verify;
        onReport = [&](const TReport& r) {
            if (r.Action == acCopy && r.Count == (c.Change ? Buf : 4 * Buf))
                (c.Change ? c.Change : grow)(source);
        };
        EXPECT_EQ(Run(worker), c.Code);
        if (c.Code == Grew) {
            EXPECT_EQ(Read(dest), data);
            EXPECT_TRUE(worker.SysErrorMsg().contains(QString::number(4 * Buf + 1000)))
                << Str(worker.SysErrorMsg());
            EXPECT_TRUE(FileErrorText(c.Code).startsWith(u"Warning - "_s));
        } else {
            // An early end has no system error of its own.
            EXPECT_EQ(worker.SysErrorMsg(), SysErrorText(ERROR_HANDLE_EOF));
            EXPECT_FALSE(Exists(dest));
        }
    }
}

TEST_F(CopyThreadTest, FileSizeLimitIsAWriteError)
{
    const QString source = Write(u"source"_s, RandomBytes(4 * Buf, 13));
    const QString dest = Path(u"dest"_s);
    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "through the buffer" : "copied by the kernel");
        TTestWorker worker(source, dest, Buf);
        worker.Verify = verify;
        struct rlimit saved = {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 2 * Buf + 100;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        Run(worker);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_EQ(worker.ErrorCode(), Copy | 261);
        EXPECT_TRUE(worker.SysErrorMsg().contains(WinErrorMessage(ERROR_FILE_TOO_LARGE)))
            << Str(worker.SysErrorMsg());
        EXPECT_FALSE(Exists(dest));
    }
}

TEST_F(CopyThreadTest, FullDiskAtStreamLevel)
{
    if (!QFileInfo::exists(u"/dev/full"_s))
        GTEST_SKIP() << "no /dev/full";
    const QByteArray data = RandomBytes(3 * Buf, 17);
    const QString source = Write(u"source"_s, data);
    const QString full = u"/dev/full"_s;
    const QString diskFull = WinErrorMessage(ERROR_DISK_FULL);

    TWriteFileStream stream(full, true, FILE_FLAG_SEQUENTIAL_SCAN);
    try {
        stream.Write(data.constData(), 10);
        ADD_FAILURE() << "no exception";
    } catch (const EWriteFileStreamError& e) {
        EXPECT_EQ(e.ErrorCode(), quint32(ERROR_DISK_FULL));
    }

    const struct
    {
        const char* Name;
        std::function<int(TTestWorker&, QIODevice&, QIODevice&)> Step;
    } steps[] = {
        {"copy",
         [&](TTestWorker& w, QIODevice& s, QIODevice& d) {
             return w.CopyStream(&s, &d, data.size());
         }},
        {"deflate", [](TTestWorker& w, QIODevice& s, QIODevice& d) { return w.Deflate(&s, &d); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        TTestWorker worker(source, full, Buf);
        TExtFileStream in(source, fmOpenRead);
        TWriteFileStream out(full, true, FILE_FLAG_SEQUENTIAL_SCAN);
        EXPECT_EQ(step.Step(worker, in, out), 263);
        EXPECT_TRUE(worker.Message().contains(diskFull)) << Str(worker.Message());
    }

    TExtFileStream in(source, fmOpenRead);
    TWriteFileStream out(full, true, FILE_FLAG_SEQUENTIAL_SCAN);
    TCopyStreamThread copier(&in, &out, data.size(), true, Buf);
    EXPECT_EQ(Run(copier), Copy | 7);
    EXPECT_TRUE(copier.SysErrorMsg().contains(diskFull)) << Str(copier.SysErrorMsg());
}

TEST_F(CopyThreadTest, VerificationDetectsAFlippedByte)
{
    const QString source = Write(u"source"_s, RandomBytes(3 * Buf + 9, 19));
    const QString dest = Path(u"dest"_s);
    TTestWorker worker(source, dest, Buf);
    worker.Verify = true;
    // The copy is complete when verification starts: change it on disk.
    onReport = [&](const TReport& r) {
        if (r.Action != acVerify || r.Count >= 0)
            return;
        QFile f(dest);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(2 * Buf + 1);
        const char c = f.read(1)[0];
        f.seek(2 * Buf + 1);
        f.write(QByteArray(1, char(c ^ 0x10)));
    };
    EXPECT_EQ(Run(worker), Copy | 268);
}

TEST_F(CopyThreadTest, CompareStreams)
{
    const QByteArray data = RandomBytes(2 * Buf + 5, 23);
    QByteArray lastByte = data;
    lastByte[lastByte.size() - 1] = char(lastByte.back() ^ 1);
    const struct
    {
        const char* Name;
        QByteArray Other;
        int Code;
        size_t Reports; // the phase and one per buffer compared
    } cases[] = {
        {"equal", data, 0, 4},
        {"last byte differs", lastByte, 286, 4},
        {"sizes differ", data.left(data.size() - 1), 277, 1},
        {"other one empty", QByteArray(), 277, 1},
    };
    const QString a = Write(u"a"_s, data);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        reports.clear();
        const QString b = Write(u"b"_s, c.Other);
        TTestWorker worker(a, b, Buf);
        Listen(worker);
        TExtFileStream sa(a, fmOpenRead), sb(b, fmOpenRead);
        EXPECT_EQ(worker.Compare(&sa, &sb), c.Code);
        EXPECT_EQ(reports.size(), c.Reports);
    }
}

TEST_F(CopyThreadTest, DeflateAndInflateMatchZlib)
{
    for (const qint64 size : {qint64(0), qint64(3 * Buf + 7)}) {
        SCOPED_TRACE(size);
        // Half random, half repeated, so that the data compress somewhat.
        QByteArray data = RandomBytes(size / 2, 29);
        data += QByteArray(size - data.size(), 'q');
        const QString source = Write(u"source"_s, data);
        const QString packed = Path(u"packed"_s);
        const QString unpacked = Path(u"unpacked"_s);
        TTestWorker worker(source, packed, Buf);
        {
            TExtFileStream in(source, fmOpenRead);
            TWriteFileStream out(packed, true, FILE_FLAG_SEQUENTIAL_SCAN);
            ASSERT_EQ(worker.Deflate(&in, &out), 0);
        }
        EXPECT_EQ(worker.Total(), size);
        const QByteArray check
            = RunTool(Python,
                      {u"-c"_s,
                       u"import sys,zlib\n"
                       "raw=open(sys.argv[1],'rb').read()\n"
                       "src=open(sys.argv[2],'rb').read()\n"
                       "print(zlib.decompressobj(-15).decompress(raw)==src, zlib.crc32(src))"_s,
                       packed, source});
        EXPECT_EQ(check.trimmed(), "True " + QByteArray::number(worker.Crc()));

        const quint32 crc = worker.Crc();
        worker.ResetCounts();
        {
            TExtFileStream in(packed, fmOpenRead);
            TWriteFileStream out(unpacked, true, FILE_FLAG_SEQUENTIAL_SCAN);
            ASSERT_EQ(worker.Inflate(&in, &out, in.size()), 0) << Str(worker.Message());
        }
        EXPECT_EQ(Read(unpacked), data);
        EXPECT_EQ(worker.Crc(), crc);
        EXPECT_EQ(worker.Total(), size);

        // Damaged data end as a read failure with the inflater's message.
        QByteArray damaged = Read(packed);
        if (damaged.size() > 4) {
            damaged.truncate(damaged.size() / 2);
            Write(u"packed"_s, damaged);
            TExtFileStream in(packed, fmOpenRead);
            EXPECT_EQ(worker.Inflate(&in, nullptr, in.size()), 260);
            EXPECT_FALSE(worker.Message().isEmpty());
        }
    }
}

TEST_F(CopyThreadTest, StagingFilesAreUniqueAndPrivate)
{
    const QRegularExpression pattern(u"^encrypt-[A-Za-z0-9]{6}\\.tmp$"_s);
    {
        std::vector<std::unique_ptr<QIODevice>> files;
        QStringList names;
        for (int i = 0; i < 20; ++i) {
            files.push_back(CreateStagingStream(tmp.path(), u"encrypt.tmp"_s, false));
            auto* file = dynamic_cast<TExtFileStream*>(files.back().get());
            ASSERT_NE(file, nullptr);
            const QString name = QFileInfo(file->FileName()).fileName();
            EXPECT_TRUE(pattern.match(name).hasMatch()) << Str(name);
            EXPECT_EQ(Stat(file->FileName()).st_mode & 07777, 0600u);
            names << name;
        }
        names.removeDuplicates();
        EXPECT_EQ(names.size(), 20);
        // Staged data are read back from the start.
        QIODevice& first = *files.front();
        ASSERT_EQ(first.write("staged"), 6);
        ASSERT_TRUE(first.seek(0));
        EXPECT_EQ(first.readAll(), "staged");
        EXPECT_EQ(Entries().size(), 20);
    }
    EXPECT_TRUE(Entries().isEmpty());

    auto memory = CreateStagingStream(tmp.path(), u"gzip.tmp"_s, true);
    EXPECT_EQ(dynamic_cast<TExtFileStream*>(memory.get()), nullptr);
    EXPECT_TRUE(Entries().isEmpty());

    // A worker stages in the folder it is given when that exists, else in the private one.
    TCopyThread worker(u"a"_s, u"b"_s, Buf);
    EXPECT_EQ(worker.TempDir(), GetTempDir());
    worker.SetTempDir(tmp.path());
    EXPECT_EQ(worker.TempDir(), tmp.path() + u'/');
    worker.SetTempDir(Path(u"missing"_s));
    EXPECT_EQ(worker.TempDir(), GetTempDir());
    // The folder counts as it is when a staging file is made, not as it was when it was set: one
    // that went meanwhile gives the private one, one that came meanwhile is used.
    const QString later = Path(u"later"_s);
    worker.SetTempDir(later);
    ASSERT_TRUE(QDir().mkdir(later));
    EXPECT_EQ(worker.TempDir(), later + u'/');
    ASSERT_TRUE(QDir().rmdir(later));
    EXPECT_EQ(worker.TempDir(), GetTempDir());

    for (const QString& dir : {Path(u"missing"_s), QString()}) {
        try {
            TStagingFile file(dir, u"unzip.tmp"_s);
            ADD_FAILURE() << "created in " << Str(dir);
        } catch (const EExtFileStreamError& e) {
            EXPECT_EQ(e.ErrorCode(), int(ERROR_PATH_NOT_FOUND)) << Str(dir);
        }
    }
}

// A name the generator picks that is taken already, by a file or by a link to a place where
// none is, is left as it is: creation goes on with the next name, and gives up with 80.
TEST_F(CopyThreadTest, StagingNamesThatAreTakenAreNeverOpened)
{
    QStringList picks;
    SetUniqueNameSource([&] {
        const QString name = QString(6, QChar(char16_t(u'A' + picks.size() % 3)));
        picks << name;
        return name;
    });
    struct TRestore
    {
        ~TRestore() { SetUniqueNameSource({}); }
    } restore;
    const QString outside = Path(u"outside"_s);
    const struct
    {
        QString Taken, Link, Free; // the first two picks are taken, the third is free
        std::function<QString()> Create; // the name of the new file
    } cases[] = {
        {u"encrypt-AAAAAA.tmp"_s, u"encrypt-BBBBBB.tmp"_s, u"encrypt-CCCCCC.tmp"_s,
         [&] { return TStagingFile(tmp.path(), u"encrypt.tmp"_s).FileName(); }},
        {u".target.AAAAAA"_s, u".target.BBBBBB"_s, u".target.CCCCCC"_s,
         [&] {
             TPendingTarget pending(Path(u"target"_s), true, FILE_FLAG_SEQUENTIAL_SCAN);
             pending.TakeStream()->Write("new", 3);
             return pending.TempName();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.Free));
        picks.clear();
        const QString taken = Write(c.Taken, "the user's");
        ASSERT_EQ(::chmod(QFile::encodeName(taken).constData(), 0644), 0);
        ASSERT_TRUE(QFile::link(outside, Path(c.Link)));
        EXPECT_EQ(c.Create(), Path(c.Free));
        EXPECT_EQ(picks.size(), 3);
        EXPECT_EQ(Read(taken), "the user's");
        EXPECT_EQ(Stat(taken).st_mode & 07777, 0644u);
        EXPECT_TRUE(S_ISLNK(Stat(Path(c.Link)).st_mode));
        EXPECT_FALSE(Exists(outside));
        // Only the new file went with its object.
        EXPECT_EQ(Entries(), (QStringList {c.Taken, c.Link}));
        QFile::remove(taken);
        QFile::remove(Path(c.Link));
    }

    SetUniqueNameSource([] { return u"AAAAAA"_s; });
    const QString taken = Write(u"encrypt-AAAAAA.tmp"_s, "the user's");
    const QString takenToo = Write(u".target.AAAAAA"_s, "the user's too");
    try {
        TStagingFile file(tmp.path(), u"encrypt.tmp"_s);
        ADD_FAILURE() << "created " << Str(file.FileName());
    } catch (const EExtFileStreamError& e) {
        EXPECT_EQ(e.ErrorCode(), int(ERROR_FILE_EXISTS));
    }
    try {
        TPendingTarget pending(Path(u"target"_s), true, FILE_FLAG_SEQUENTIAL_SCAN);
        ADD_FAILURE() << "created " << Str(pending.TempName());
    } catch (const EWriteFileStreamError& e) {
        EXPECT_EQ(e.ErrorCode(), quint32(ERROR_FILE_EXISTS));
    }
    EXPECT_EQ(Read(taken), "the user's");
    EXPECT_EQ(Read(takenToo), "the user's too");
    EXPECT_EQ(Entries(), (QStringList {u".target.AAAAAA"_s, u"encrypt-AAAAAA.tmp"_s}));
}

TEST_F(CopyThreadTest, PendingTargetAppearsOnlyWhenCommitted)
{
    const QString target = Path(u"restored"_s);
    {
        TPendingTarget pending(target, false, FILE_FLAG_SEQUENTIAL_SCAN);
        EXPECT_EQ(QFileInfo(pending.TempName()).path(), tmp.path());
        EXPECT_TRUE(QFileInfo(pending.TempName()).fileName().startsWith(u".restored."_s));
        pending.TakeStream()->Write("data", 4);
        EXPECT_FALSE(Exists(target));
        EXPECT_EQ(pending.Commit(), 0);
        EXPECT_FALSE(Exists(pending.TempName()));
    }
    EXPECT_EQ(Read(target), "data");

    // Without Overwrite an existing target is refused at once, and also when it appears later.
    try {
        TPendingTarget pending(target, false, FILE_FLAG_SEQUENTIAL_SCAN);
        ADD_FAILURE() << "no exception";
    } catch (const EWriteFileStreamError& e) {
        EXPECT_EQ(e.ErrorCode(), quint32(ERROR_FILE_EXISTS));
    }
    const QString later = Path(u"later"_s);
    {
        TPendingTarget pending(later, false, FILE_FLAG_SEQUENTIAL_SCAN);
        Write(u"later"_s, "other");
        EXPECT_NE(pending.Commit(), 0);
    }
    EXPECT_EQ(Read(later), "other");
    {
        TPendingTarget pending(target, true, FILE_FLAG_SEQUENTIAL_SCAN);
        pending.TakeStream()->Write("half", 4);
    }
    EXPECT_EQ(Read(target), "data");
    EXPECT_EQ(Entries(), (QStringList {u"later"_s, u"restored"_s}));
}

// Data the disk did not take must not replace the file that was there: a failed write-back is
// a failed copy.
TEST_F(CopyThreadTest, FailedWriteBackKeepsTheOldFile)
{
    const QString target = Write(u"target"_s, "the good old file");
    {
        TPendingTarget pending(target, true, FILE_FLAG_SEQUENTIAL_SCAN);
        pending.TakeStream()->Write("new data", 8);
        FailWriteBack = true;
        EXPECT_NE(pending.Commit(), 0);
        FailWriteBack = false;
        EXPECT_TRUE(pending.WriteBackFailed());
    }
    EXPECT_EQ(Read(target), "the good old file");
    EXPECT_EQ(Entries(), QStringList {u"target"_s});

    // A worker that writes under a temporary name reports it as a write error.
    const QString source = Write(u"source"_s, RandomBytes(3 * Buf, 44));
    TCopyThread worker(source, target, Buf);
    worker.Overwrite = true;
    worker.CommitOnSuccess = true;
    FailWriteBack = true;
    const int code = Run(worker);
    FailWriteBack = false;
    EXPECT_EQ(code, Copy | 261);
    EXPECT_FALSE(worker.SysErrorMsg().isEmpty());
    EXPECT_EQ(Read(target), "the good old file");
    EXPECT_EQ(Entries(), (QStringList {u"source"_s, u"target"_s}));
}

// The temporary name of a target takes at most 200 bytes of its name, cut between characters
// and found in one step, also for a name of tens of thousands of bytes.
TEST_F(CopyThreadTest, PendingNamesOfLongTargetsAreCutBetweenCharacters)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const struct
    {
        const char* What;
        QString Name;
    } cases[] = {
        {"short", u"short.txt"_s},
        {"65535 bytes", QString(65535, u'x')},
        {"two-byte characters", QString(300, QChar(0xE9))},
        {"three-byte characters", QString(100, QChar(0x20AC))},
        {"four-byte characters after one byte", u"a"_s + emoji.repeated(60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // The longest start of whole characters within 200 bytes.
        QString expected;
        for (const char32_t ch : c.Name.toUcs4()) {
            const QString one = QString::fromUcs4(&ch, 1);
            if ((expected + one).toUtf8().size() > 200)
                break;
            expected += one;
        }
        const QString target = Path(c.Name);
        TPendingTarget pending(target, true, FILE_FLAG_SEQUENTIAL_SCAN);
        const QString temp = QFileInfo(pending.TempName()).fileName();
        EXPECT_EQ(temp.left(temp.size() - 7), u'.' + expected);
        EXPECT_EQ(temp.right(7).left(1), u"."_s);
        EXPECT_TRUE(Exists(pending.TempName()));
        pending.TakeStream()->Write("data", 4);
        // A name longer than a file system allows cannot be put in place.
        const bool fits = c.Name.toUtf8().size() <= 255;
        EXPECT_EQ(pending.Commit() == 0, fits);
        if (fits) {
            EXPECT_EQ(Read(target), "data");
        }
        QFile::remove(target);
    }
    EXPECT_TRUE(Entries().isEmpty()) << Str(Entries().join(u' '));
}

TEST_F(CopyThreadTest, FinishingOptions)
{
    const bool xattrs
        = QProcess::execute(u"setfattr"_s,
                            {u"-n"_s, u"user.probe"_s, u"-v"_s, u"1"_s, Write(u"probe"_s, "p")})
        == 0;
    const struct
    {
        const char* Name;
        std::function<void(const QString&)> Prepare;
        std::function<void(TCopyThread&)> Configure;
        std::function<void(const QString& source, const QString& dest)> Check;
        bool NeedsXattrs;
    } cases[] = {
        {"archive bit reset",
         [](const QString& s) { ASSERT_EQ(FileSetAttr(s, faReadOnly | faArchive, false), 0); },
         [](TCopyThread& w) { w.ResetArchiveBit = true; },
         [](const QString&, const QString& d) {
             EXPECT_EQ(FileGetAttr(d, false), int(faReadOnly));
         },
         true},
        {"no time stamp, no attributes",
         [](const QString& s) { ASSERT_EQ(FileSetAttr(s, faReadOnly | faArchive, false), 0); },
         [](TCopyThread& w) {
             w.CopyTimeStamp = false;
             w.CopyAttr = false;
         },
         [](const QString&, const QString& d) {
             EXPECT_NE(Stat(d).st_mtim.tv_sec, OldSeconds);
             EXPECT_EQ(FileGetAttr(d, false) & faReadOnly, 0);
         },
         false},
        {"permissions",
         [](const QString& s) { ASSERT_EQ(::chmod(QFile::encodeName(s).constData(), 0604), 0); },
         [](TCopyThread& w) { w.CopyPermissions = true; },
         [](const QString&, const QString& d) { EXPECT_EQ(Stat(d).st_mode & 07777, 0604u); },
         false},
        {"streams",
         [](const QString& s) {
             ASSERT_EQ(
                 QProcess::execute(u"setfattr"_s, {u"-n"_s, u"user.note"_s, u"-v"_s, u"kept"_s, s}),
                 0);
         },
         [](TCopyThread& w) { w.CopyAltStreams = true; },
         [](const QString&, const QString& d) {
             QProcess p;
             p.start(u"getfattr"_s, {u"--only-values"_s, u"-n"_s, u"user.note"_s, d});
             ASSERT_TRUE(p.waitForFinished());
             EXPECT_EQ(p.readAllStandardOutput(), "kept");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.NeedsXattrs && !xattrs)
            continue;
        const QString source = Write(u"source"_s, "content");
        SetOldTime(source);
        c.Prepare(source);
        const QString dest = Path(u"dest"_s);
        QFile::remove(dest);
        TCopyThread worker(source, dest, Buf);
        c.Configure(worker);
        ASSERT_EQ(Run(worker), 0) << Str(worker.SysErrorMsg());
        c.Check(source, dest);
        ::chmod(QFile::encodeName(source).constData(), 0644);
        ::chmod(QFile::encodeName(dest).constData(), 0644);
    }
}

TEST_F(CopyThreadTest, LinkIsCopiedAsItsTarget)
{
    const QByteArray data = RandomBytes(Buf + 3, 31);
    const QString target = Write(u"target"_s, data);
    const QString link = Path(u"link"_s);
    ASSERT_TRUE(QFile::link(target, link));
    const QString dest = Path(u"dest"_s);
    TCopyThread worker(link, dest, Buf);
    ASSERT_EQ(Run(worker), 0);
    EXPECT_EQ(Read(dest), data);
    EXPECT_FALSE(S_ISLNK(Stat(dest).st_mode));
    EXPECT_EQ(reports.front(), (TReport {acCopy, -(Buf + 3), false}));
}

TEST_F(CopyThreadTest, StreamCopy)
{
    const QByteArray data = RandomBytes(3 * Buf + 5, 37);
    const QString source = Write(u"source"_s, data);
    const struct
    {
        qint64 Length;
        int Code;
    } cases[] = {
        {2 * Buf + 1, 0}, {0, 0}, {data.size(), Copy | 4}, // seven bytes short of the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Length);
        reports.clear();
        const QString dest = Write(u"dest"_s, "abc");
        TExtFileStream in(source, fmOpenRead);
        TExtFileStream out(dest, fmOpenReadWrite);
        ASSERT_TRUE(in.seek(7));
        ASSERT_TRUE(out.seek(3));
        TCopyStreamThread copier(&in, &out, c.Length, false, Buf);
        EXPECT_EQ(Run(copier), c.Code);
        if (c.Code == 0) {
            EXPECT_EQ(Read(dest), "abc" + data.mid(7, c.Length));
            EXPECT_EQ(reports.back(), (TReport {acCopy, c.Length, false}));
            // The streams and the descriptors below them agree on where the copy ended.
            EXPECT_EQ(in.pos(), 7 + c.Length);
            EXPECT_EQ(out.pos(), 3 + c.Length);
            EXPECT_EQ(::lseek(in.Handle(), 0, SEEK_CUR), in.pos());
            EXPECT_EQ(::lseek(out.Handle(), 0, SEEK_CUR), out.pos());
        } else {
            EXPECT_FALSE(copier.SysErrorMsg().isEmpty());
        }
    }
}

TEST_F(CopyThreadTest, StalledWorkerIsAbandoned)
{
    // A worker held on its pause event stalls before its first buffer.
    const QString source = Write(u"source"_s, RandomBytes(4 * Buf, 40));
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued reports" : "blocking reports");
        reports.clear();
        const QString dest = Path(queued ? u"dest-queued"_s : u"dest"_s);
        auto worker = std::make_unique<TCopyThread>(source, dest, Buf);
        QPointer<TCopyThread> watch = worker.get();
        worker->SetReportsQueued(queued);
        Listen(*worker);
        worker->SetPaused(true);
        worker->Start();
        int rounds = 0;
        EXPECT_FALSE(WaitForWorker(worker, [&] { return ++rounds == 3; }));
        EXPECT_EQ(worker, nullptr);
        EXPECT_EQ(rounds, 3);
        // The phase total may be announced before the pause; nothing reaches the owner after.
        const size_t reported = reports.size();

        // Abandoned, it sees the cancel request, ends and frees itself.
        for (int i = 0; watch && i < 1000; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QThread::msleep(5);
        }
        EXPECT_TRUE(watch.isNull());
        EXPECT_EQ(reports.size(), reported);
        EXPECT_FALSE(Exists(dest));
    }
}

TEST_F(CopyThreadTest, FreeingARunningWorkerStopsIt)
{
    const QString source = Write(u"source"_s, RandomBytes(64 * Buf, 41));
    const QString dest = Path(u"dest"_s);
    {
        TCopyThread worker(source, dest, Buf);
        Listen(worker);
        worker.Start();
        // Freed without waiting: the report it blocks in is released and it ends, cancelled.
        while (reports.empty())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    EXPECT_LE(reports.size(), 2u);
    EXPECT_FALSE(Exists(dest));
}

// A descendant with parts of its own that its run uses after every report.
class TCountingWorker : public TCopyThread
{
public:
    using TCopyThread::TCopyThread;
    std::vector<qint64> Counts = std::vector<qint64>(1000);

protected:
    void ReportProgress(TFileAction action, qint64 count, bool speedLimit) override
    {
        TCopyThread::ReportProgress(action, count, speedLimit);
        Counts.push_back(count);
    }
};

// Freed while its run goes on, a descendant is stopped before any part of it is destroyed.
TEST_F(CopyThreadTest, FreeingARunningDescendantStopsItFirst)
{
    const QString source = Write(u"source"_s, RandomBytes(64 * Buf, 42));
    const QString dest = Path(u"dest"_s);
    auto worker = std::make_unique<TCountingWorker>(source, dest, Buf);
    QPointer<TCopyThread> watch = worker.get();
    Listen(*worker);
    worker->Start();
    while (reports.size() < 2)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Freed through a base class, as an owner that keeps it as one does.
    std::unique_ptr<TWorkerThread> base(worker.release());
    base.reset();
    EXPECT_TRUE(watch.isNull());
    EXPECT_FALSE(Exists(dest));
}

// ---- Workers on the threads of a pool

// Copies, pauses, cancels, a thrown exception and a slow handler, one after the other: each
// worker ends with its own result, and all of them run on the one thread the pool made.
TEST_F(CopyThreadTest, WorkersInARowShareOneThreadAndKeepTheirResults)
{
    TWorkerPool pool;
    TWorkerPoolScope scope(pool);
    const QByteArray data = RandomBytes(3 * Buf, 50);
    const QString source = Write(u"source"_s, data);
    // Started, paused at its first report, and still held ten rounds later.
    const auto startPaused = [this](TCopyThread& worker) {
        onReport = [this, &worker](const TReport&) {
            worker.SetPaused(true);
            onReport = nullptr;
        };
        Listen(worker);
        worker.Start();
        int rounds = 0;
        EXPECT_FALSE(WaitUntilDone(worker, [&] { return ++rounds == 10; }));
    };
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        reports.clear();
        onReport = nullptr;
        const QString dest = Path(u"dest"_s + QString::number(i));
        switch (i % 4) {
        case 0: { // a plain copy, held by a slow handler
            TCopyThread worker(source, dest, Buf);
            bool heldBack = true;
            onReport = [&](const TReport& r) {
                if (r.Count < 0)
                    return;
                const qint64 before = QFileInfo(dest).size();
                QThread::msleep(2);
                heldBack = heldBack && QFileInfo(dest).size() == before && before <= r.Count;
            };
            EXPECT_EQ(Run(worker), 0);
            EXPECT_TRUE(heldBack);
            EXPECT_EQ(Read(dest), data);
            EXPECT_EQ(reports.size(), 4u);
            break;
        }
        case 1: { // paused at its first report, then resumed
            TCopyThread worker(source, dest, Buf);
            startPaused(worker);
            EXPECT_EQ(reports.size(), 1u);
            worker.SetPaused(false);
            ASSERT_TRUE(WaitUntilDone(worker));
            EXPECT_EQ(worker.ErrorCode(), 0);
            EXPECT_EQ(Read(dest), data);
            break;
        }
        case 2: { // paused, then cancelled while paused
            TCopyThread worker(source, dest, Buf);
            startPaused(worker);
            worker.CancelThread();
            worker.SetPaused(false);
            ASSERT_TRUE(WaitUntilDone(worker));
            EXPECT_EQ(worker.ErrorCode(), Copy | 128);
            EXPECT_FALSE(Exists(dest));
            break;
        }
        case 3: { // an exception escapes its run
            TThrowingWorker worker;
            EXPECT_EQ(Run(worker), 0);
            EXPECT_EQ(worker.SysErrorMsg(), u"worn out"_s);
            EXPECT_EQ(reports.size(), 1u);
            break;
        }
        }
    }
    EXPECT_EQ(pool.ThreadsCreated(), 1);
}

// One thread takes every priority in turn: each worker runs at its own.
TEST_F(CopyThreadTest, PooledThreadTakesEachWorkersPriority)
{
    TWorkerPool pool;
    TWorkerPoolScope scope(pool);
    std::vector<pid_t> tids;
    for (const TThreadPriority priority :
         {QThread::IdlePriority, QThread::NormalPriority, QThread::IdlePriority,
          QThread::IdlePriority, QThread::HighPriority, QThread::NormalPriority}) {
        SCOPED_TRACE(priority);
        TLoopWorker worker(priority);
        worker.RunLoop = false;
        worker.Start();
        ASSERT_TRUE(WaitUntilDone(worker));
        EXPECT_EQ(worker.Policy, priority == QThread::IdlePriority ? SCHED_IDLE : SCHED_OTHER);
        tids.push_back(worker.Tid);
    }
    EXPECT_EQ(pool.ThreadsCreated(), 1);
    EXPECT_EQ(std::count(tids.begin(), tids.end(), tids.front()), qsizetype(tids.size()));
}

// An ordinary user may not take a thread out of the idle policy: a worker of normal priority
// after one of idle priority gets another thread rather than run at idle priority.
TEST_F(CopyThreadTest, OrdinaryUsersWorkersKeepTheirPriorityToo)
{
    if (RanAsNobody())
        return;
    TWorkerPool pool;
    TWorkerPoolScope scope(pool);
    for (const TThreadPriority priority : {QThread::IdlePriority, QThread::NormalPriority,
                                           QThread::IdlePriority, QThread::NormalPriority}) {
        SCOPED_TRACE(priority);
        TLoopWorker worker(priority);
        worker.RunLoop = false;
        worker.Start();
        ASSERT_TRUE(WaitUntilDone(worker));
        EXPECT_EQ(worker.Policy, priority == QThread::IdlePriority ? SCHED_IDLE : SCHED_OTHER);
    }
    EXPECT_LE(pool.ThreadsCreated(), 2);
}

// A stalled worker's thread is never handed another worker: the next one gets a new thread
// while the stalled one still blocks, and the given-up worker frees itself once its run ends.
TEST_F(CopyThreadTest, AbandonedWorkersThreadIsNotReused)
{
    TWorkerPool pool;
    TWorkerPoolScope scope(pool);
    auto stalled = std::make_unique<TLoopWorker>();
    TLoopWorker* stalledRaw = stalled.get();
    QPointer<TLoopWorker> watch = stalled.get();
    stalled->Start();
    QEventLoop* loop = nullptr;
    while (!(loop = stalled->Loop.load()))
        QThread::usleep(100);
    int rounds = 0;
    EXPECT_FALSE(WaitForWorker(stalled, [&] { return ++rounds == 3; }));
    ASSERT_EQ(stalled, nullptr);

    std::vector<pid_t> tids;
    for (int i = 0; i < 3; ++i) {
        TLoopWorker next;
        next.RunLoop = false;
        next.Start();
        ASSERT_TRUE(WaitUntilDone(next));
        tids.push_back(next.Tid);
    }
    EXPECT_EQ(stalledRaw->Loop.load(), loop) << "the stalled worker still blocks";
    EXPECT_NE(tids[0], stalledRaw->Tid);
    EXPECT_EQ(tids[1], tids[0]);
    EXPECT_EQ(tids[2], tids[0]);
    EXPECT_EQ(pool.ThreadsCreated(), 2);

    // Let go, it ends and frees itself on this thread; its thread leaves the pool.
    QMetaObject::invokeMethod(
        loop, [loop] { loop->exit(7); }, Qt::QueuedConnection);
    for (int i = 0; watch && i < 1000; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
    EXPECT_TRUE(watch.isNull());
    TLoopWorker last;
    last.RunLoop = false;
    last.Start();
    ASSERT_TRUE(WaitUntilDone(last));
    EXPECT_EQ(last.Tid, tids[0]);
    EXPECT_EQ(pool.ThreadsCreated(), 2);
}

// Freed while it runs, a pooled worker is cancelled and waited for; its thread serves the next.
TEST_F(CopyThreadTest, FreeingAPooledWorkerStopsItAndKeepsTheThread)
{
    TWorkerPool pool;
    TWorkerPoolScope scope(pool);
    const QString source = Write(u"source"_s, RandomBytes(64 * Buf, 51));
    const QString dest = Path(u"dest"_s);
    {
        auto worker = std::make_unique<TCountingWorker>(source, dest, Buf);
        Listen(*worker);
        worker->Start();
        while (reports.size() < 2)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        std::unique_ptr<TWorkerThread> base(worker.release());
        base.reset();
    }
    EXPECT_FALSE(Exists(dest));
    reports.clear();
    TCopyThread next(source, dest, Buf);
    EXPECT_EQ(Run(next), 0);
    EXPECT_EQ(QFileInfo(dest).size(), 64 * Buf);
    EXPECT_EQ(pool.ThreadsCreated(), 1);
}

// A pool that goes while its worker runs leaves the worker to end on its thread, which the
// worker then frees.
TEST_F(CopyThreadTest, WorkerOutlivesItsPool)
{
    const QByteArray data = RandomBytes(3 * Buf, 52);
    const QString source = Write(u"source"_s, data);
    const QString dest = Path(u"dest"_s);
    TCopyThread worker(source, dest, Buf);
    {
        TWorkerPool pool;
        TWorkerPoolScope scope(pool);
        worker.SetPaused(true);
        Listen(worker);
        worker.Start();
        // The pool has an idle thread as well as the busy one.
        TLoopWorker other;
        other.RunLoop = false;
        other.Start();
        ASSERT_TRUE(WaitUntilDone(other));
        EXPECT_EQ(pool.ThreadsCreated(), 2);
    }
    worker.SetPaused(false);
    ASSERT_TRUE(WaitUntilDone(worker));
    EXPECT_EQ(worker.ErrorCode(), 0);
    EXPECT_EQ(Read(dest), data);
}

} // namespace
