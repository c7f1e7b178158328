// Workers facing sources that change after they were listed, targets that are replaced, and
// encryption objects lent to one worker after another.

#include "files/GzFormat.h"
#include "files/RestoreThread.h"
#include "files/WinCopyThread.h"
#include "files/ZStreams.h"
#include "files/ZipThreads.h"

#include "TestData.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int Buf = 65536;

mode_t ModeOf(const QString& name)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(name).constData(), &st);
    return st.st_mode & 07777;
}

TEST(SourceChanges, RestoreOverAPrivateFileKeepsItsMode)
{
    QTemporaryDir dir;
    const QString gz = dir.filePath(QStringLiteral("s.gz"));
    const QString target = dir.filePath(QStringLiteral("id_key"));
    WriteFile(gz, MakeGz("secret data"));
    WriteFile(target, "old secret");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(gz).constData(), 0644), 0);
    TGUnZipThread worker(gz, target, nullptr, true, Buf);
    worker.Overwrite = true;
    worker.SetTempDir(dir.path());
    worker.Execute();
    EXPECT_EQ(worker.ErrorCode(), 0);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("secret data"));
    EXPECT_EQ(ModeOf(target), mode_t(0600));
}

TEST(SourceChanges, FreeingOneWorkerLeavesTheNextOnesEncryptionHooks)
{
    TEncryption crypt(PasswordBytes(QStringLiteral("pw")), 3, Buf);
    auto first = std::make_unique<TDecryptThread>(QStringLiteral("/x/a.enc"),
                                                  QStringLiteral("/x/a"), &crypt, true, Buf);
    auto next = std::make_unique<TDecryptThread>(QStringLiteral("/x/b.enc"), QStringLiteral("/x/b"),
                                                 &crypt, true, Buf);
    first.reset();
    EXPECT_NE(crypt.Event, nullptr);
    EXPECT_TRUE(bool(crypt.OnProgress));
    next.reset();
    EXPECT_EQ(crypt.Event, nullptr);
}

// A started worker decrypts with a copy of the lent object; the key mode a header sets still
// reaches the lent object, as when the worker runs on the owner's thread.
TEST(SourceChanges, StartedWorkerHandsTheKeyModeBack)
{
    QTemporaryDir dir;
    const QString stored = dir.filePath(QStringLiteral("a.enc"));
    WriteFile(stored, EncFileHeader(3, 1588336496, 0x20) + Encrypt("data", QStringLiteral("pw")));
    TEncryption crypt(PasswordBytes(QStringLiteral("pw")), 1, Buf);
    auto worker = std::make_unique<TDecryptThread>(stored, dir.filePath(QStringLiteral("a")),
                                                   &crypt, true, Buf);
    worker->Start();
    ASSERT_TRUE(WaitUntilDone(*worker));
    EXPECT_EQ(worker->ErrorCode(), 0) << Str(worker->SysErrorMsg());
    EXPECT_EQ(crypt.KeyMode(), 3);
    EXPECT_EQ(crypt.Event, nullptr);
}

// Appends to the source between opening and writing, as a growing log file does.
class TGrowingZip : public TWinCopyThread
{
public:
    using TWinCopyThread::TWinCopyThread;
    int Run()
    {
        int r = OpenStreams();
        if (r != 0)
            return r;
        QFile f(SourceName);
        if (f.open(QIODevice::Append))
            f.write(QByteArray(5000, 'x'));
        f.close();
        r = WriteSingleZip(FCompress);
        if (r != 0)
            ReleaseStreams();
        return r;
    }
};

TEST(SourceChanges, ZipOfASourceThatGrewIsAnError)
{
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("log.txt"));
        WriteFile(source, "");
        TEncryption crypt(PasswordBytes(QStringLiteral("pw")), 3, Buf);
        TGrowingZip worker(source, dir.filePath(QStringLiteral("log.zip")),
                           encrypted ? &crypt : nullptr, TCopyOptions {coZipCompress, coCompress},
                           true, Buf);
        EXPECT_EQ(worker.Run() & 0xFF, 260 & 0xFF);
    }
}

// A source that hands out at most 1000 bytes a read, as pipes, network and FUSE file systems may.
class TShortReads : public QIODevice
{
public:
    explicit TShortReads(const QByteArray& data)
        : FData(data)
    {
        open(ReadOnly | Unbuffered);
    }
    qint64 size() const override { return FData.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>({maxSize, 1000, FData.size() - pos()});
        std::memcpy(data, FData.constData() + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FData;
};

// The ".enc" writer reading its source through such a device.
class TEncryptShortReads : public TWinCopyThread
{
public:
    using TWinCopyThread::TWinCopyThread;
    void Execute() override
    {
        int r = OpenStreams();
        if (r == 0) {
            QFile f(SourceName);
            r = f.open(QIODevice::ReadOnly) ? 0 : 258;
            SetSource(std::make_unique<TShortReads>(f.readAll()));
        }
        if (r == 0)
            r = EncryptToDest();
        else
            ReleaseStreams();
        FinishThread(r);
    }
};

TEST(SourceChanges, EncryptedCopyReadsPastShortReads)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("data"));
    const QString stored = dir.filePath(QStringLiteral("data.enc"));
    const QByteArray data = RandomBytes(3 * Buf + 7, 52);
    WriteFile(source, data);
    TEncryption crypt(PasswordBytes(QStringLiteral("pw")), 3, Buf);
    TEncryptShortReads writer(source, stored, &crypt, TCopyOptions {}, true, Buf);
    writer.Execute();
    ASSERT_EQ(writer.ErrorCode(), 0) << Str(writer.SysErrorMsg());

    const QString restored = dir.filePath(QStringLiteral("restored"));
    TDecryptThread reader(stored, restored, &crypt, true, Buf);
    reader.Execute();
    ASSERT_EQ(reader.ErrorCode(), 0) << Str(reader.SysErrorMsg());
    QFile f(restored);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == data);
}

// A source that stalls, as a read from a hung network share does: its first read waits until
// the test releases it, then hands out the data given and ends.
class TStalledSource : public QIODevice
{
public:
    TStalledSource() { open(ReadOnly | Unbuffered); }
    bool isSequential() const override { return true; }
    bool Waiting()
    {
        std::lock_guard lock(FMutex);
        return FWaiting;
    }
    void Release(const QByteArray& data)
    {
        std::lock_guard lock(FMutex);
        FData = data;
        FReleased = true;
        FChanged.notify_all();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        std::unique_lock lock(FMutex);
        FWaiting = true;
        FChanged.wait(lock, [this] { return FReleased; });
        const qint64 n = std::min<qint64>(maxSize, FData.size());
        std::memcpy(data, FData.constData(), size_t(n));
        FData.remove(0, n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    QByteArray FData;
    bool FWaiting = false;
    bool FReleased = false;
};

// Processes events until Watched is gone (an abandoned worker frees itself once it ended).
bool AwaitGone(const QPointer<QObject>& watched)
{
    for (int i = 0; watched && i < 2000; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    return watched.isNull();
}

// Starts Worker and gives it up as its owner's time-out would, once it waits for Source inside
// the encryption object (reading the salt, or the first block).
template<class TWorker>
QPointer<QObject> StartAndAbandon(std::unique_ptr<TWorker> worker, TStalledSource& source)
{
    QPointer<QObject> watch = worker.get();
    worker->Start();
    EXPECT_FALSE(WaitForWorker(worker, [&] { return source.Waiting(); }));
    return watch;
}

// The streams an abandoned zip worker borrows, and the worker, writing or reading an entry.
struct TStalledZipWorker
{
    TStalledSource* Source = nullptr;
    std::unique_ptr<TStalledSource> OwnedSource;
    std::unique_ptr<QBuffer> Dest = std::make_unique<QBuffer>();
    QPointer<QObject> Worker;

    TStalledZipWorker(bool read, TEncryption* crypt)
    {
        Dest->open(QIODevice::ReadWrite);
        if (read) {
            OwnedSource = std::make_unique<TStalledSource>();
            Source = OwnedSource.get();
            TZipFileInfo info;
            info.Flag = 1;
            info.Method = 99;
            info.KeyMode = 3;
            info.AesMethod = 8;
            info.CSize = 1000;
            Worker = StartAndAbandon(
                std::make_unique<TZipReadThread>(Source, Dest.get(), crypt, info, true, true, Buf),
                *Source);
        } else {
            auto source = std::make_unique<TStalledSource>();
            Source = source.get();
            Worker
                = StartAndAbandon(std::make_unique<TZipWriteThread>(
                                      std::move(source), crypt, Dest.get(), true, true, true, Buf),
                                  *Source);
        }
    }
    // Lets the worker go on with data of its own; true once it has ended.
    bool Release()
    {
        Source->Release(RandomBytes(100, 51));
        const bool gone = AwaitGone(Worker);
        // A worker that is still alive keeps what it borrowed.
        if (!gone) {
            (void)OwnedSource.release();
            (void)Dest.release();
        }
        return gone;
    }
};

// The owner lends its encryption object to the next worker once it gave up on a stalled one.
// The stalled one comes back to life while the next is half-way through its stream: what it
// then does must not reach the next one's keys, counter or code.
TEST(SourceChanges, AbandonedWorkerLeavesTheLentEncryptionAlone)
{
    const QByteArray data = RandomBytes(3 * Buf + 7, 50);
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "restore" : "backup");
        QTemporaryDir dir;
        TEncryption crypt(PasswordBytes(QStringLiteral("pw")), 3, Buf);
        TStalledZipWorker stalled(restore, &crypt);

        const QString plain = dir.filePath(QStringLiteral("b"));
        const QString stored = dir.filePath(QStringLiteral("b.enc"));
        std::unique_ptr<TCopyThread> next;
        if (restore) {
            WriteFile(stored,
                      EncFileHeader(3, 1588336496, 0x20) + Encrypt(data, QStringLiteral("pw")));
            next = std::make_unique<TDecryptThread>(stored, plain, &crypt, true, Buf);
        } else {
            WriteFile(plain, data);
            next = std::make_unique<TWinCopyThread>(plain, stored, &crypt, TCopyOptions {}, true,
                                                    Buf);
        }
        // Held after its first block, with its stream keyed and begun.
        TCopyThread* n = next.get();
        bool held = false;
        next->SetOnProgress([n, &held](TFileAction, qint64 count, bool) {
            if (count > 0 && !held) {
                held = true;
                n->SetPaused(true);
            }
        });
        next->Start();
        while (!next->Paused())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);

        EXPECT_TRUE(stalled.Release());
        next->SetPaused(false);
        ASSERT_TRUE(WaitUntilDone(*next));
        EXPECT_EQ(next->ErrorCode(), 0) << Str(next->SysErrorMsg());
        next.reset();

        QString restored = plain;
        if (!restore) {
            restored = dir.filePath(QStringLiteral("b2"));
            TEncryption check(PasswordBytes(QStringLiteral("pw")), 3, Buf);
            TDecryptThread decrypt(stored, restored, &check, true, Buf);
            decrypt.Execute();
            EXPECT_EQ(decrypt.ErrorCode(), 0);
        }
        QFile f(restored);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly) && f.readAll() == data);
    }
}

// The owner's run may end, and its encryption object go, while a worker it gave up on still
// waits inside that object.
TEST(SourceChanges, AbandonedWorkerOutlivesTheLentEncryption)
{
    for (const bool read : {false, true}) {
        SCOPED_TRACE(read ? "read" : "write");
        auto crypt = std::make_unique<TEncryption>(PasswordBytes(QStringLiteral("pw")), 3, Buf);
        TStalledZipWorker stalled(read, crypt.get());
        crypt.reset();
        EXPECT_TRUE(stalled.Release());
    }
}

} // namespace
