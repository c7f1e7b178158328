#include "files/CopyThread.h"

#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/WinShell.h"
#include "files/FileErrors.h"
#include "files/FileSummary.h"
#include "files/LongPaths.h"
#include "files/WatchBriefly.h"
#include "files/WorkerPool.h"
#include "platform/FileModes.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"
#include "platform/WinApiUtils.h"
#include "platform/WinError.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

namespace qv {

namespace {

constexpr int DefaultBufSize = 524288;


QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

TUniqueNameSource& NameSource()
{
    static TUniqueNameSource source;
    return source;
}

QString RandomNamePart()
{
    static constexpr char Chars[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString random;
    for (int i = 0; i < 6; ++i)
        random += QLatin1Char(Chars[QRandomGenerator::global()->bounded(62)]);
    return random;
}

// The longest start of Name whose encoded form takes at most Limit bytes, cut between
// characters, in one step: a name may be tens of thousands of bytes long.
QString LeadingPart(const QString& name, qsizetype limit)
{
    const QByteArray encoded = Native(name);
    if (encoded.size() <= limit)
        return name;
    qsizetype n = limit;
    // The continuation bytes of a UTF-8 sequence belong to the character before them.
    while (n > 0 && (quint8(encoded[n]) & 0xC0) == 0x80)
        --n;
    return QFile::decodeName(encoded.left(n));
}

// A new file Dir + Prefix + six random characters + Suffix, created exclusively (a link in its
// place is not followed): its descriptor, or −1 with the Windows code in Error.
int CreateUnique(const QString& dir, const QString& prefix, const QString& suffix, int flags,
                 mode_t mode, QString& name, int& error)
{
    const TUniqueNameSource& source = NameSource();
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = dir + prefix + (source ? source() : RandomNamePart()) + suffix;
        int fd;
        do
            fd = ::open(Native(name).constData(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST) {
            error = int(LastWinError(name));
            return -1;
        }
    }
    error = ERROR_FILE_EXISTS;
    return -1;
}

int OpenDest(const QString& fileName, bool overwrite, bool writeThrough, quint32 rights)
{
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL)
        | (writeThrough ? O_DSYNC : 0);
    int fd;
    do
        fd = ::open(Native(fileName).constData(), flags, rights ? mode_t(rights & 0777) : 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw EWriteFileStreamError(LastWinError(fileName));
    return fd;
}

// The Windows code behind a failed read or write of a device.
int DeviceError(const QIODevice* device, int fallback)
{
    const auto* file = dynamic_cast<const TExtFileStream*>(device);
    return file && file->LastError() ? file->LastError() : fallback;
}

// Reads up to Count bytes, asking again where a device hands out less before its end. The
// count; −1 on failure, with the Windows code in Error or an exception's text in Message.
qint64 ReadBlock(QIODevice* source, char* data, qint64 count, int& error, QString& message)
{
    error = 0;
    message.clear();
    qint64 done = 0;
    try {
        while (done < count) {
            qint64 got = source->read(data + done, count - done);
            if (got == 0 && source->isSequential() && source->waitForReadyRead(-1))
                got = source->read(data + done, count - done);
            if (got < 0) {
                error = DeviceError(source, ERROR_READ_FAULT);
                return -1;
            }
            if (got == 0)
                break;
            done += got;
        }
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
        return -1;
    }
    return done;
}

// Writes as the destination stream does: a write the system refuses raises
// EWriteFileStreamError; the count written.
qint64 WriteBlock(QIODevice* dest, const char* data, qint64 count)
{
    if (auto* file = dynamic_cast<TExtFileStream*>(dest)) {
        qint64 written = 0;
        if (const int rc = file->Write(data, count, written))
            throw EWriteFileStreamError(quint32(rc));
        return written;
    }
    const qint64 written = dest->write(data, count);
    if (written < 0)
        throw EWriteFileStreamError(ERROR_WRITE_FAULT);
    return written;
}

// Moves up to count bytes from source to dest inside the kernel, from both streams' positions,
// which move on by the bytes moved. Stops at the end of the source; usable turns False when
// the kernel cannot copy between these two files. In both cases the caller's buffer loop takes
// the rest and finds out what happened.
qint64 TransferDirect(TExtFileStream& source, TExtFileStream& dest, qint64 count, bool& usable)
{
    qint64 done = 0;
    while (done < count) {
        // From and at the file positions, which the kernel moves on: no seeks afterwards.
        const ssize_t n = ::copy_file_range(source.Handle(), nullptr, dest.Handle(), nullptr,
                                            size_t(count - done), 0);
        if (n > 0) {
            done += n;
            source.PositionMoved(n);
            dest.PositionMoved(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0)
                usable = false;
            break;
        }
    }
    return done;
}

// Whether the kernel may copy between the two devices (plain files without write-through, which
// it would not honour on every file system).
bool DirectPossible(QIODevice* source, QIODevice* dest)
{
    auto* writer = dynamic_cast<TWriteFileStream*>(dest);
    return dynamic_cast<TExtFileStream*>(source) && dynamic_cast<TExtFileStream*>(dest)
        && !(writer && writer->WriteThrough());
}

// Set once the owner's thread is through with one progress report.
using TReportLatch = std::atomic<bool>;

// Opens the latch when the report's call object goes: after the handler returned, or unrun
// when the call is dropped (the receiver went first), so a worker never waits for nothing.
class TReportRelease
{
public:
    explicit TReportRelease(std::shared_ptr<TReportLatch> latch)
        : FLatch(std::move(latch))
    {
    }
    TReportRelease(TReportRelease&&) noexcept = default;
    TReportRelease& operator=(TReportRelease&&) = delete;
    ~TReportRelease()
    {
        if (FLatch) {
            FLatch->store(true, std::memory_order_release);
            FLatch->notify_one();
        }
    }

private:
    std::shared_ptr<TReportLatch> FLatch;
};

// Waits for the latch. The owner mostly answers within some tens of microseconds: it is watched
// briefly before the worker sleeps.
void AwaitReport(const TReportLatch& latch)
{
    if (WatchBriefly([&] { return latch.load(std::memory_order_acquire); },
                     std::chrono::microseconds(50)))
        return;
    while (!latch.load(std::memory_order_acquire))
        latch.wait(false, std::memory_order_acquire);
}

} // namespace

// ---- TWriteFileStream

TWriteFileStream::TWriteFileStream(const QString& AFileName, bool Overwrite, quint32 WriteMode,
                                   quint16 /*ShareMode*/, quint32 rights)
    : TWriteFileStream(OpenDest(AFileName, Overwrite, WriteMode & FILE_FLAG_WRITE_THROUGH, rights),
                       AFileName, WriteMode & FILE_FLAG_WRITE_THROUGH)
{
}

TWriteFileStream::TWriteFileStream(int handle, const QString& fileName, bool writeThrough)
    : TExtFileStream(handle, fileName, WriteOnly)
    , FWriteThrough(writeThrough)
{
}

qint64 TWriteFileStream::Write(const void* Buffer, qint64 Count)
{
    qint64 written = 0;
    if (const int rc = TExtFileStream::Write(Buffer, Count, written))
        throw EWriteFileStreamError(quint32(rc));
    return written;
}

// ---- Staging and pending files

void SetUniqueNameSource(TUniqueNameSource source)
{
    NameSource() = std::move(source);
}

namespace {

// The name and descriptor of a new staging file.
std::pair<QString, int> NewStagingFile(const QString& dir, const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    QString fileName;
    int fd = -1;
    int error = ERROR_PATH_NOT_FOUND;
    // Without a folder the file would land in the current one.
    if (!dir.isEmpty())
        fd = CreateUnique(AddTrailingDelimiter(dir), stem + u'-', ext, O_RDWR, 0600, fileName,
                          error);
    if (fd < 0)
        throw EExtFileStreamError(
            _("Cannot create file \"%s\". %s"),
            {AddTrailingDelimiter(dir) + name, SystemErrorText(quint32(error))}, error);
    return {fileName, fd};
}

} // namespace

QString CreateOwnFile(const QString& name, int& error)
{
    int fd;
    do
        fd = ::open(Native(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    QString made = name;
    if (fd < 0 && errno != EEXIST) {
        error = int(LastWinError(name));
        return QString();
    }
    if (fd < 0) {
        const QString ext = GetExt(name);
        fd = CreateUnique(QString(), DelExt(name) + u'-', ext.isEmpty() ? QString() : u'.' + ext,
                          O_WRONLY, 0666, made, error);
        if (fd < 0)
            return QString();
    }
    ::close(fd);
    return made;
}

TStagingFile::TStagingFile(const QString& dir, const QString& name)
    : TStagingFile(NewStagingFile(dir, name))
{
}

TStagingFile::TStagingFile(const std::pair<QString, int>& file)
    : TExtFileStream(file.second, file.first, ReadWrite)
{
}

TStagingFile::~TStagingFile()
{
    close();
    ::unlink(Native(FileName()).constData());
}

std::unique_ptr<QIODevice> CreateStagingStream(const QString& dir, const QString& name,
                                               bool inMemory)
{
    if (!inMemory)
        return std::make_unique<TStagingFile>(dir, name);
    auto buffer = std::make_unique<QBuffer>();
    buffer->open(QIODevice::ReadWrite);
    return buffer;
}

TSpillingStagingStream::TSpillingStagingStream(const QString& dir, const QString& name,
                                               qint64 memoryLimit, bool inMemory)
    : FDir(dir)
    , FName(name)
    , FLimit(memoryLimit)
    , FInner(CreateStagingStream(dir, name, inMemory))
    , FInFile(!inMemory)
{
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

TSpillingStagingStream::~TSpillingStagingStream()
{
    close();
}

bool TSpillingStagingStream::seek(qint64 pos)
{
    return QIODevice::seek(pos) && FInner->seek(pos);
}

qint64 TSpillingStagingStream::readData(char* data, qint64 maxSize)
{
    return FInner->read(data, maxSize);
}

qint64 TSpillingStagingStream::writeData(const char* data, qint64 size)
{
    if (!FInFile && FInner->pos() + size > FLimit) {
        try {
            auto file = std::make_unique<TStagingFile>(FDir, FName);
            const QByteArray& held = static_cast<QBuffer*>(FInner.get())->data();
            qint64 written = 0;
            if (const int rc = file->Write(held.constData(), held.size(), written))
                throw EWriteFileStreamError(quint32(rc));
            if (written != held.size())
                throw EWriteFileStreamError(ERROR_DISK_FULL);
            if (!file->seek(FInner->pos()))
                throw EWriteFileStreamError(
                    quint32(file->LastError() ? file->LastError() : int(ERROR_SEEK)));
            FInner = std::move(file);
            FInFile = true;
        } catch (const EQvError& e) {
            FSpillError = e.Message();
            setErrorString(FSpillError);
            return -1;
        }
    }
    const qint64 written = FInner->write(data, size);
    const int err = errno;
    if (written < 0)
        setErrorString(FInner->errorString());
    errno = err;
    return written;
}

TPendingTarget::TPendingTarget(const QString& target, bool overwrite, quint32 writeMode)
    : FTarget(target)
    , FOverwrite(overwrite)
{
    struct stat st;
    if (!overwrite && ::lstat(Native(target).constData(), &st) == 0)
        throw EWriteFileStreamError(ERROR_FILE_EXISTS);
    const qsizetype slash = target.lastIndexOf(PathDelim);
    const QString dir = target.left(slash + 1);
    // The temporary name must stay within the length a name may have.
    const QString base = LeadingPart(target.mid(slash + 1), 200);
    const bool writeThrough = writeMode & FILE_FLAG_WRITE_THROUGH;
    int error = 0;
    // Private while it is written: it holds the restored data before they replace anything.
    const int fd = CreateUnique(dir, u'.' + base + u'.', QString(),
                                O_WRONLY | (writeThrough ? O_DSYNC : 0), 0600, FTempName, error);
    if (fd < 0)
        throw EWriteFileStreamError(quint32(error));
    FStream.reset(new TWriteFileStream(fd, FTempName, writeThrough));
    FSyncHandle = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (FSyncHandle < 0) {
        const quint32 code = LastWinError(FTempName);
        FStream.reset();
        ::unlink(Native(FTempName).constData());
        throw EWriteFileStreamError(code);
    }
}

TPendingTarget::~TPendingTarget()
{
    FStream.reset();
    if (FSyncHandle >= 0)
        ::close(FSyncHandle);
    if (!FCommitted)
        ::unlink(Native(FTempName).constData());
}

void TPendingTarget::ApplyBaseMode()
{
    if (FModeApplied)
        return;
    FModeApplied = true;
    const QByteArray temp = Native(FTempName);
    // The file replaced keeps its mode and owner; a new one gets the usual mode of new files.
    struct stat old;
    mode_t mode;
    if (::stat(Native(FTarget).constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
        // Only root can give the file back to its owner; otherwise it stays ours, without
        // set-id bits.
        if (::geteuid() != 0 || ::chown(temp.constData(), old.st_uid, old.st_gid) != 0)
            mode &= 0777;
    } else {
        mode = NewFileMode();
    }
    if (::chmod(temp.constData(), mode) != 0)
        qWarning("Cannot set the mode of \"%s\"", temp.constData());
}

int TPendingTarget::Commit()
{
    FStream.reset();
    ApplyBaseMode();
    // A file that replaces another is on disk before the name moves, so a power loss never
    // leaves an empty file in place of the good one; data the disk did not take must not
    // replace it at all. A new file replaces nothing; syncing each one would cost a disk round
    // trip per restored file.
    int rc = 0;
    struct stat existing;
    FWriteBackFailed
        = ::lstat(Native(FTarget).constData(), &existing) == 0 && ::fsync(FSyncHandle) != 0;
    if (FWriteBackFailed)
        rc = int(LastWinError(FTempName));
    else if (!FOverwrite)
        rc = XlRenameFile(FTempName, FTarget);
    else if (::rename(Native(FTempName).constData(), Native(FTarget).constData()) != 0)
        rc = int(LastWinError(FTarget));
    FCommitted = rc == 0;
    return rc;
}

// ---- TWorkerThread

TWorkerThread::TWorkerThread(int bufSize, TThreadPriority priority)
    : FBufSize(quint32(bufSize > 0 ? bufSize : DefaultBufSize))
    , FBuffer(std::make_unique_for_overwrite<char[]>(FBufSize))
    , FPriority(priority)
{
}

TWorkerThread::~TWorkerThread()
{
    StopAndWait();
}

void* TWorkerThread::operator new(std::size_t size)
{
    return ::operator new(size);
}

void TWorkerThread::operator delete(TWorkerThread* worker, std::destroying_delete_t)
{
    worker->StopAndWait();
    void* storage = dynamic_cast<void*>(worker);
    worker->~TWorkerThread();
    ::operator delete(storage);
}

void TWorkerThread::Start()
{
    BeforeStart();
    // The pool thread posts the last call to a given-up worker itself: once it is through with
    // it, the worker frees itself on the owner's thread, with what it was lent.
    FJob
        = std::make_shared<TPoolJob>([this] { Run(); },
                                     [this] {
                                         QMetaObject::invokeMethod(
                                             this, [this] { deleteLater(); }, Qt::QueuedConnection);
                                     },
                                     FPriority);
    CurrentWorkerPool().Run(FJob);
}

void TWorkerThread::SetPaused(bool paused)
{
    if (Done() || paused == FPaused)
        return;
    FPaused = paused;
    if (paused)
        FEvent.ResetEvent();
    else
        FEvent.SetEvent();
}

namespace {

// The worker the calling pool thread runs.
thread_local const TWorkerThread* RunningWorker = nullptr;

// How long a worker with queued reports keeps its first ones back.
constexpr std::chrono::milliseconds QueuedReportsHeld {20};

} // namespace

bool TWorkerThread::OnOwnThread() const
{
    return RunningWorker == this;
}

void TWorkerThread::ReportProgress(TFileAction Action, qint64 Count, bool SpeedLimit)
{
    if (!FOnProgress)
        return;
    FAction = Action;
    FCount = Count;
    FEnableSpLimit = SpeedLimit;
    if (!OnOwnThread()) {
        // Execute called directly, on the owner's thread.
        if (!FAbandoned)
            FOnProgress(FAction, FCount, FEnableSpLimit);
        return;
    }
    if (FReportsQueued) {
        const TQueuedReport report {Action, Count, SpeedLimit};
        QueueReport(&report);
        return;
    }
    // A blocking queued call of our own, which waits for the owner more cheaply.
    auto latch = std::make_shared<TReportLatch>(false);
    QMetaObject::invokeMethod(
        this,
        [this, release = TReportRelease(latch)] {
            if (!FAbandoned)
                FOnProgress(FAction, FCount, FEnableSpLimit);
        },
        Qt::QueuedConnection);
    AwaitReport(*latch);
}

void TWorkerThread::SetDone()
{
    FFinished.store(true, std::memory_order_release);
    // Reports still queued come first: Done means that the owner has seen them all.
    if (FReportsQueued && OnOwnThread()) {
        QueueReport(nullptr);
    } else {
        FDone.store(true, std::memory_order_release);
        // Wakes an owner that waits for events.
        if (OnOwnThread())
            QMetaObject::invokeMethod(
                this, [] {}, Qt::QueuedConnection);
    }
    FEndPosted.store(true, std::memory_order_release);
}

void TWorkerThread::QueueReport(const TQueuedReport* report)
{
    // The reports of a worker's first moments wait for its next report or its end: a small
    // file's copy then wakes its owner once, when it is done, and a larger one's are on their
    // way after a few milliseconds, far within any time-out.
    const bool hold = report && std::chrono::steady_clock::now() < FHoldReportsUntil;
    bool post;
    {
        std::lock_guard lock(FReportLock);
        if (report)
            FReports.push_back(*report);
        else
            FEndQueued = true;
        post = !hold && !std::exchange(FDeliveryPosted, true);
    }
    // One delivery takes what was queued meanwhile: reports that follow each other closely
    // wake the owner once.
    if (post)
        PostDelivery();
}

void TWorkerThread::PostDelivery()
{
    QMetaObject::invokeMethod(
        this, [this] { DeliverReports(); }, Qt::QueuedConnection);
}

void TWorkerThread::WaitIfPaused()
{
    // A paused worker hands over the reports it kept back before it waits: the owner sees
    // what it is held in.
    if (FReportsQueued && !FEvent.WaitFor(0)) {
        bool post;
        {
            std::lock_guard lock(FReportLock);
            post = !FReports.empty() && !std::exchange(FDeliveryPosted, true);
        }
        if (post)
            PostDelivery();
    }
    FEvent.WaitFor();
}

void TWorkerThread::DeliverReports()
{
    // A handler that runs the event loop must not deliver a later report before it returns:
    // the loop below delivers that one next.
    if (FDelivering)
        return;
    FDelivering = true;
    for (;;) {
        TQueuedReport report {};
        {
            std::lock_guard lock(FReportLock);
            if (FReports.empty()) {
                FDeliveryPosted = false;
                if (FEndQueued)
                    FDone.store(true, std::memory_order_release);
                break;
            }
            report = FReports.front();
            FReports.pop_front();
        }
        if (!FAbandoned && FOnProgress)
            FOnProgress(report.Action, report.Count, report.SpeedLimit);
    }
    FDelivering = false;
}

void TWorkerThread::StopAndWait()
{
    if (!FJob)
        return;
    if (!FJob->Ended()) {
        FAbandoned = true;
        CancelThread();
        FEvent.SetEvent();
        // A report the worker is blocked in is delivered (and skipped) here, or it would never
        // end.
        while (!FJob->WaitEnded(10))
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    FJob->ReleaseThread();
}

void TWorkerThread::Run()
{
    RunningWorker = this;
    FHoldReportsUntil = std::chrono::steady_clock::now() + QueuedReportsHeld;
    try {
        Execute();
    } catch (const std::exception& e) {
        EndUnexpected(QString::fromUtf8(e.what()));
    } catch (...) {
        EndUnexpected(QString());
    }
    if (!Finished())
        SetDone();
    RunningWorker = nullptr;
}

void TWorkerThread::EndUnexpected(const QString& message)
{
    FSysErrMsg = message;
    SetDone();
}

// ---- TCopyThread

TCopyThread::TCopyThread(const QString& ASourceName, const QString& ADestName, int ABufSize,
                         TThreadPriority APriority)
    : TWorkerThread(ABufSize, APriority)
    , SourceName(ASourceName)
    , DestName(ADestName)
    , SourceNameXL(ExtendedPath(ASourceName))
    , DestNameXL(ExtendedPath(ADestName))
{
}

TCopyThread::~TCopyThread()
{
    StopAndWait();
    UnhookLent();
    ReleaseStreams();
}

QString TCopyThread::TempDir() const
{
    // Looked at only when needed: it costs system calls, and most workers stage nothing. A
    // folder removed since the worker was set up is not used then.
    if (!fTmpDir.isEmpty() && QFileInfo(fTmpDir).isDir())
        return fTmpDir;
    return GetTempDir();
}

void TCopyThread::SetTempDir(const QString& dir)
{
    fTmpDir = dir.isEmpty() ? QString() : AddTrailingDelimiter(dir);
}

void TCopyThread::SetSourceData(const TFileData& data)
{
    SourceFileData = data;
    FSourceGiven = true;
}

void TCopyThread::SetNoWriteCache(bool value)
{
    FWriteMode
        = value ? FILE_FLAG_WRITE_THROUGH | FILE_FLAG_SEQUENTIAL_SCAN : FILE_FLAG_SEQUENTIAL_SCAN;
}

void TCopyThread::CancelThread()
{
    FUserBreak.store(true, std::memory_order_relaxed);
}

void TCopyThread::ReleaseStreams()
{
    sSource = nullptr;
    FSourceOwner.reset();
    sDest = nullptr;
    FDestOwner.reset();
}

void TCopyThread::SetSource(std::unique_ptr<QIODevice> stream)
{
    FSourceOwner = std::move(stream);
    sSource = FSourceOwner.get();
}

void TCopyThread::SetDest(std::unique_ptr<QIODevice> stream)
{
    FDestOwner = std::move(stream);
    sDest = FDestOwner.get();
}

QString TCopyThread::DestFileName() const
{
    return FPending ? FPending->TempName() : DestNameXL;
}

void TCopyThread::AttachEncryption(TEncryption* encryption)
{
    FLent = encryption;
    FCrypting = encryption;
    HookEncryption(encryption);
}

void TCopyThread::HookEncryption(TEncryption* encryption)
{
    if (!encryption)
        return;
    encryption->Event = &FEvent;
    encryption->OnProgress = [this](TFileAction action, qint64 count, bool speedLimit) {
        ReportProgress(action, count, speedLimit);
    };
}

void TCopyThread::UnhookLent()
{
    // The object may be lent to the next worker already: only hooks that are ours go.
    if (FLent && FLent->Event == &FEvent) {
        FLent->OnProgress = nullptr;
        FLent->Event = nullptr;
    }
}

void TCopyThread::BeforeStart()
{
    if (!FLent || FOwnCrypting)
        return;
    UnhookLent();
    FOwnCrypting = FLent->Clone();
    FCrypting = FOwnCrypting.get();
    HookEncryption(FCrypting);
}

void TCopyThread::Abandoned()
{
    std::lock_guard lock(FLentLock);
    UnhookLent();
    FLent = nullptr;
}

TStatusEvent TCopyThread::GetUserBreak()
{
    return [this] { return UserBreak(); };
}

bool TCopyThread::StoreSysError(quint32 Code)
{
    if (Code == 0)
        return false;
    FSysError = (Code & 0x07FF0000) ? Code : ((7u << 16) | (Code & 0xFFFF));
    return true;
}

int TCopyThread::WriteErrorResult(const EWriteFileStreamError& e, int otherCode)
{
    FSysErrMsg = e.Message();
    return e.ErrorCode() == ERROR_DISK_FULL ? rcDiskFull : otherCode;
}

int TCopyThread::ReadFailed(int code, int error, const QString& message)
{
    if (!message.isEmpty())
        FSysErrMsg = message;
    else
        // A source that ended early has no system error of its own.
        FSysError = quint32(error ? error : int(ERROR_HANDLE_EOF));
    return code;
}

qint64 TCopyThread::ReadBuffer(QIODevice* source, int failCode, int& result)
{
    int error = 0;
    QString message;
    const qint64 got = ReadBlock(source, FBuffer.get(), FBufSize, error, message);
    if (got < 0)
        result = ReadFailed(failCode, error, message);
    return got;
}

int TCopyThread::CommitDest()
{
    if (!FPending)
        return 0;
    const int rc = FPending->Commit();
    const bool writeBack = FPending->WriteBackFailed();
    FPending.reset();
    return !StoreSysError(quint32(rc)) ? 0 : writeBack ? rcWrite : rcRename;
}

void TCopyThread::FinishThread(int Result)
{
    WaitIfPaused();
    if (FDestIncomplete) {
        ReleaseStreams();
        FDestIncomplete = false;
        // The run already fails with Result and says so; a part that cannot be removed stays
        // behind as it would after a crash.
        if (Result != 0 && !FPending)
            (void)XlRemoveFile(DestNameXL, false);
    }
    if (Result == 0) {
        if (const int rc = CommitDest())
            Result = rc;
    } else {
        FPending.reset();
    }
    if (Result == 0 && FGrownTo > 0) {
        Result = rcSizeDiffersWarning;
        FSysErrMsg = SafeFormat(_("The file grew from %d to %d bytes while it was copied; the "
                                  "copy holds the first %d bytes"),
                                {SourceFileData.FileSize, FGrownTo, SourceFileData.FileSize});
    }
    FRatio = FCompress && UTotal > 0 ? qint32(std::llrint(double(CTotal) * 1000.0 / double(UTotal)))
                                     : 1000;
    if (FSysError != 0)
        FSysErrMsg = SysErrorText(FSysError);
    if (Result != 0)
        FError = FErrFlag | Result;
    if (FOwnCrypting) {
        // The key mode a stored header set stays with the object, as when it is used directly.
        std::lock_guard lock(FLentLock);
        if (FLent)
            FLent->SetKeyMode(FOwnCrypting->KeyMode());
    }
    SetDone();
}

void TCopyThread::EndUnexpected(const QString& message)
{
    if (Finished())
        return;
    FSysErrMsg = message;
    FinishThread(rcWrite);
}

int TCopyThread::OpenSource()
{
    // Without a destination nothing is opened: only whether the source is there counts.
    if ((!FSourceGiven || DestName.isEmpty()) && !FindFileData(SourceNameXL, SourceFileData))
        return rcNotFound;
    if (DestName.isEmpty())
        return rcCreate;
    try {
        // A file that was no link when it was listed is read only as that file: a link put in
        // its place since then (by whoever may write its folder) is never followed.
        const bool listedAsLink = (SourceFileData.FileAttr & faReparsePoint) != 0;
        auto source = std::make_unique<TExtFileStream>(
            SourceNameXL, quint16(fmOpenRead | fmShareDenyNone | (listedAsLink ? 0 : fmNoFollow)));
        // The data given were read before: the file is copied as large as it is now, as after a
        // look of our own.
        if (FSourceGiven)
            SourceFileData.FileSize = source->OpenedSize();
        // A link is copied as the file it leads to, whose size the listing does not give.
        if (SourceFileData.FileAttr & faReparsePoint) {
            SourceFileData.FileSize = source->size();
            SourceFileData.FileAttr &= ~faReparsePoint;
        }
        // Read-ahead matters only for a file that takes more than one buffer.
        if (SourceFileData.FileSize > qint64(FBufSize))
            ::posix_fadvise(source->Handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
        SetSource(std::move(source));
    } catch (const EQvError& e) {
        // A source that went since the owner read it is not found, as a look of our own would
        // have found it missing.
        TFileData now;
        if (FSourceGiven && !FindFileData(SourceNameXL, now))
            return rcNotFound;
        FSysErrMsg = e.Message();
        return rcOpen;
    }
    return 0;
}

int TCopyThread::OpenStreams()
{
    if (const int result = OpenSource())
        return result;
    return OpenDest();
}

int TCopyThread::OpenDest()
{
    // A pending target replaces the old file by renaming, whatever its attributes.
    if (Overwrite && !CommitOnSuccess && XlFileExists(DestNameXL))
        if (StoreSysError(quint32(XlFileSetAttr(DestNameXL, faArchive, true))))
            return rcAttributes;
    try {
        if (CommitOnSuccess) {
            FPending = std::make_unique<TPendingTarget>(DestNameXL, Overwrite, FWriteMode);
            SetDest(FPending->TakeStream());
        } else {
            // A copy never lets others do more with it than its source does, as cp makes it;
            // its owner, the run, reads and writes it until it is finished (the read-only
            // attribute comes at the end).
            quint32 rights = 0;
            if (const auto* source = dynamic_cast<const TExtFileStream*>(sSource);
                source && source->OpenedState().Mode != 0)
                rights = (source->OpenedState().Mode & 0777) | 0600;
            auto dest
                = std::make_unique<TWriteFileStream>(DestNameXL, Overwrite, FWriteMode, 0, rights);
            // Held while it is written: another run that meets the file (FileLockHeld) sees a
            // copy at work, not one an interrupted run left.
            (void)::flock(dest->Handle(), LOCK_EX | LOCK_NB);
            SetDest(std::move(dest));
        }
    } catch (const EQvError& e) {
        FSysErrMsg = e.Message();
        return rcCreate;
    }
    FDestIncomplete = true;
    return 0;
}

int TCopyThread::FinishDestFile(bool aCopyStorage, bool aCopyAltStreams, bool aCopyAcl,
                                const TFileTimestamps& TimeStamps, quint32 Attr)
{
    int result = 0;
    // All data are read: a source written meanwhile may have given parts of two versions.
    if (const auto* source = dynamic_cast<const TExtFileStream*>(sSource);
        source && source->OpenedState().Mode != 0) {
        TFileState now;
        FSourceChanged = source->CurrentState(now) && !now.SameData(source->OpenedState());
    }
    if (auto* file = dynamic_cast<TExtFileStream*>(sDest)) {
        if (FVerify && ::fsync(file->Handle()) != 0) {
            FSysError = LastWinError();
            result = rcWrite;
        }
        // Some file systems (NFS) report a full disk only when the file is closed.
        if (result == 0) {
            file->close();
            if (const int rc = file->LastError()) {
                FSysError = quint32(rc);
                result = rc == ERROR_DISK_FULL ? rcDiskFull : rcWrite;
            }
        }
    }
    ReleaseStreams();
    if (result != 0)
        return result;
    FDestIncomplete = false;

    const QString dest = DestFileName();
    if (aCopyAltStreams && StoreSysError(quint32(XlCopyAltDataStreams(SourceNameXL, dest))))
        result = rcAltStreamsWarning;
    if (result == 0 && aCopyStorage)
        result = CopyDocSummary();
    // The file takes the mode it will keep before access lists, times and attributes are
    // applied on top, but only after its xattrs are written: user xattrs need write access,
    // which the mode of a read-only file it replaces would take away from an ordinary user.
    if (FPending)
        FPending->ApplyBaseMode();
    if (result == 0 && aCopyAcl && StoreSysError(quint32(XlCopyFileAcl(SourceNameXL, dest))))
        result = rcPermissionsWarning;
    if (result == 0 && CopyTimeStamp
        && StoreSysError(
            quint32(XlSetFileTimestamps(dest, TimeStamps, CheckTime, CopyCreationTime, false))))
        result = rcTimeStampWarning;
    if (result == 0 && CopyAttr) {
        // The copy of a link is a file; a file without any other bit reads as normal.
        quint32 wanted = Attr & ~faReparsePoint & ~(ResetArchiveBit ? faArchive : 0);
        if (wanted == 0)
            wanted = faNormal;
        if (XlFileGetAttr(dest, false) != int(wanted)
            && StoreSysError(quint32(XlFileSetAttr(dest, wanted, false))))
            result = rcAttributesWarning;
    }
    if (const int rc = CommitDest())
        result = rc;
    return result;
}

int TCopyThread::CompleteDestFile(bool aCopyStorage, bool aCopyAltStreams, bool aCopyAcl)
{
    return FinishDestFile(aCopyStorage, aCopyAltStreams, aCopyAcl, SourceFileData.TimeStamps,
                          SourceFileData.FileAttr);
}

int TCopyThread::CopyDocSummary()
{
    TFileSummary summary;
    if (const int rc = ReadFileSummary(SourceName, summary)) {
        FSysError = quint32(rc);
        return rcSummaryWarning;
    }
    if (const int rc = WriteFileSummary(DestFileName(), summary)) {
        FSysError = quint32(rc);
        return rcSummaryWarning;
    }
    return 0;
}

int TCopyThread::CopyStreamData(QIODevice* Source, QIODevice* Dest, qint64 Length, bool SpeedLimit)
{
    return CopyData(Source, Dest, Length, SpeedLimit, true);
}

int TCopyThread::CopyData(QIODevice* source, QIODevice* dest, qint64 length, bool speedLimit,
                          bool withCrc)
{
    const TFileAction action = dest ? acCopy : acPrepare;
    // Data that need no checksum need not pass through the buffer: the kernel moves them.
    bool direct = !withCrc && dest && DirectPossible(source, dest);
    int result = 0;
    do {
        WaitIfPaused();
        const qint64 n = std::clamp<qint64>(length, 0, FBufSize);
        const qint64 moved = direct ? TransferDirect(*static_cast<TExtFileStream*>(source),
                                                     *static_cast<TExtFileStream*>(dest), n, direct)
                                    : 0;
        int error = 0;
        QString message;
        const qint64 got = ReadBlock(source, FBuffer.get(), n - moved, error, message);
        if (got < 0 || moved + got < n) {
            result = ReadFailed(rcRead, error, message);
        } else {
            UTotal += n;
            ReportProgress(action, UTotal, speedLimit);
            if (withCrc)
                FCrc = quint32(
                    crc32(FCrc, reinterpret_cast<const Bytef*>(FBuffer.get()), uInt(got)));
            if (dest && got > 0) {
                try {
                    if (WriteBlock(dest, FBuffer.get(), got) < got)
                        result = rcDiskFull;
                } catch (const EWriteFileStreamError& e) {
                    result = WriteErrorResult(e, rcWrite);
                }
            }
        }
        if (result == 0 && UserBreak())
            result = rcCancelled;
        length -= n;
    } while (length >= 1 && result == 0);
    CTotal = UTotal;
    return result;
}

int TCopyThread::CompareStreams(QIODevice* A, QIODevice* B, bool SpeedLimit)
{
    const qint64 size = A->size();
    const auto second = std::make_unique_for_overwrite<char[]>(FBufSize);
    ReportProgress(acVerify, -size, false);
    if (B->size() != size)
        return rcSizeDiffers;
    A->seek(0);
    B->seek(0);
    qint64 remaining = size, count = 0;
    int result = 0;
    do {
        WaitIfPaused();
        const qint64 n = std::min<qint64>(FBufSize, remaining);
        int error = 0;
        QString message;
        qint64 got = ReadBlock(A, FBuffer.get(), n, error, message);
        if (got < n) {
            result = ReadFailed(rcRead, error, message);
        } else {
            count += got;
            ReportProgress(acVerify, count, SpeedLimit);
            got = ReadBlock(B, second.get(), n, error, message);
            if (got < n)
                result = ReadFailed(rcRead2, error, message);
            else if (UserBreak())
                result = rcCancelled;
        }
        remaining -= n;
        if (result == 0 && std::memcmp(FBuffer.get(), second.get(), size_t(n)) != 0)
            result = rcDiffers;
    } while (remaining > 0 && result == 0);
    return result;
}

int TCopyThread::DeflateData(QIODevice* Source, QIODevice* Dest, bool SpeedLimit)
{
    const qint64 start = Dest->pos();
    int result = 0;
    const auto writeFailed = [this, &result](const std::exception& e) {
        if (const auto* w = dynamic_cast<const EWriteFileStreamError*>(&e)) {
            result = WriteErrorResult(*w, rcWrite);
        } else {
            FSysErrMsg = QString::fromUtf8(e.what());
            result = rcWrite;
        }
    };
    try {
        TZCompressionStream zip(Dest, FCompLevel, -15);
        qint64 got = 0;
        do {
            WaitIfPaused();
            int error = 0;
            QString message;
            got = ReadBlock(Source, FBuffer.get(), FBufSize, error, message);
            if (got < 0) {
                result = ReadFailed(rcRead, error, message);
                break;
            }
            UTotal += got;
            ReportProgress(acCompress, UTotal, SpeedLimit);
            FCrc = quint32(crc32(FCrc, reinterpret_cast<const Bytef*>(FBuffer.get()), uInt(got)));
            try {
                zip.Write(FBuffer.get(), got);
            } catch (const std::exception& e) {
                writeFailed(e);
            }
            if (result == 0 && UserBreak())
                result = rcCancelled;
        } while (got == qint64(FBufSize) && result == 0);
        if (result == 0)
            zip.Finish();
    } catch (const std::exception& e) {
        writeFailed(e);
    }
    if (result == 0 && Source->size() > 0 && Dest->pos() == start)
        result = rcDiskFull;
    return result;
}

int TCopyThread::InflateData(QIODevice* Source, QIODevice* Dest, qint64 ALength, bool SpeedLimit,
                             qint64 maxSize)
{
    // Nothing left to inflate reads as an empty stream, not as the rest of the device.
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    int result = 0;
    try {
        TZDecompressionStream unzip(ALength >= 1 ? Source : &empty, ALength, -15);
        qint64 count = 0, got = 0;
        do {
            WaitIfPaused();
            try {
                got = unzip.Read(FBuffer.get(), FBufSize);
                if (got < 0)
                    result = ReadFailed(rcRead, DeviceError(Source, ERROR_READ_FAULT), QString());
            } catch (const std::exception& e) {
                result = ReadFailed(rcRead, 0, QString::fromUtf8(e.what()));
            }
            if (result == 0 && maxSize >= 0 && got > maxSize - count)
                result = rcSizeDiffers;
            if (result != 0)
                break;
            FCrc = quint32(crc32(FCrc, reinterpret_cast<const Bytef*>(FBuffer.get()), uInt(got)));
            count += got;
            ReportProgress(acUnCompress, count, SpeedLimit);
            qint64 written = got;
            if (Dest && got > 0) {
                try {
                    written = WriteBlock(Dest, FBuffer.get(), got);
                } catch (const EWriteFileStreamError& e) {
                    result = WriteErrorResult(e, rcWrite);
                    written = 0;
                }
            }
            UTotal += written;
            if (result == 0 && written < got)
                result = rcDiskFull;
            if (result == 0 && UserBreak())
                result = rcCancelled;
        } while (got == qint64(FBufSize) && result == 0);
    } catch (const std::exception& e) {
        result = ReadFailed(rcRead, 0, QString::fromUtf8(e.what()));
    }
    return result;
}

int TCopyThread::InflateGzData(QIODevice* Source, QIODevice* Dest, bool SpeedLimit)
{
    return InflateData(Source, Dest, Source->size() - Source->pos() - 8, SpeedLimit);
}

int TCopyThread::OpenForVerify(const QString& FileName)
{
    const unsigned long pause = VerifyDelay * 1000UL / 25;
    QString message;
    for (int attempt = 0; attempt < 26; ++attempt) {
        try {
            auto stream
                = std::make_unique<TExtFileStream>(FileName, quint16(fmOpenRead | fmShareDenyNone));
            // The re-read must come from the disk, not from the pages our writes left cached.
            ::posix_fadvise(stream->Handle(), 0, 0, POSIX_FADV_DONTNEED);
            SetDest(std::move(stream));
            return 0;
        } catch (const EQvError& e) {
            message = e.Message();
        }
        QThread::msleep(pause);
    }
    FSysErrMsg = SafeFormat(QStringLiteral("%s (%dms)"), {message, qint64(VerifyDelay) * 1000});
    return rcVerifyOpen;
}

int TCopyThread::ChecksumStream(QIODevice* stream, int failCode)
{
    int result = 0;
    qint64 got = 0;
    do {
        WaitIfPaused();
        int error = 0;
        QString message;
        got = ReadBlock(stream, FBuffer.get(), FBufSize, error, message);
        if (got < 0)
            return ReadFailed(failCode, error, message);
        UTotal += got;
        FCrc = quint32(crc32(FCrc, reinterpret_cast<const Bytef*>(FBuffer.get()), uInt(got)));
        ReportProgress(acVerify, UTotal, true);
        if (UserBreak())
            result = rcCancelled;
    } while (got == qint64(FBufSize) && result == 0);
    return result;
}

int TCopyThread::VerifyByCrc()
{
    int result = OpenForVerify(DestNameXL);
    if (result != 0)
        return result;
    ReportProgress(acVerify, -UTotal, false);
    const quint32 expected = FCrc;
    FCrc = 0;
    UTotal = 0;
    result = ChecksumStream(sDest, rcVerify);
    if (result == 0 && FCrc != expected)
        result = rcVerify;
    FCrc = expected;
    sDest = nullptr;
    FDestOwner.reset();
    return result;
}

int TCopyThread::CopyPlain()
{
    int result = OpenStreams();
    if (result == 0) {
        ReportProgress(acCopy, -SourceFileData.FileSize, false);
        // Only a verification needs the checksum of a plain copy.
        result = HasHoles() ? CopyWithHoles(SourceFileData.FileSize)
                            : CopyData(sSource, sDest, SourceFileData.FileSize, true, FVerify);
        // A source that shrank ended the copy early; one that grew is copied as it was at the
        // start, so that a file still being written (a log) is backed up all the same. The
        // warning comes at the end of the run, once a verification has passed.
        const qint64 now = result == 0 ? sSource->size() : 0;
        if (result == 0)
            result = CompleteDestFile(CopyStorage, CopyAltStreams, CopyPermissions);
        if (result == 0 && now > SourceFileData.FileSize)
            FGrownTo = now;
    }
    if (result != 0)
        ReleaseStreams();
    return result;
}

bool TCopyThread::HasHoles() const
{
    const auto* source = dynamic_cast<const TExtFileStream*>(sSource);
    return source && dynamic_cast<const TExtFileStream*>(sDest)
        && source->OpenedState().Allocated < source->OpenedState().Size;
}

int TCopyThread::CopyWithHoles(qint64 length)
{
    auto* source = static_cast<TExtFileStream*>(sSource);
    auto* dest = static_cast<TExtFileStream*>(sDest);
    const int fd = source->Handle();
    qint64 pos = 0;
    int result = 0;
    while (result == 0 && pos < length) {
        // Where the kernel cannot tell, everything is data.
        const off_t data = ::lseek(fd, off_t(pos), SEEK_DATA);
        const qint64 dataStart = data >= 0 ? std::min<qint64>(data, length)
            : errno == ENXIO               ? length
                                           : pos;
        if (dataStart > pos) {
            // A hole stays one: nothing is read or written for it.
            WaitIfPaused();
            if (FVerify) {
                std::memset(FBuffer.get(), 0, FBufSize);
                for (qint64 left = dataStart - pos; left > 0; left -= FBufSize)
                    FCrc = quint32(crc32(FCrc, reinterpret_cast<const Bytef*>(FBuffer.get()),
                                         uInt(std::min<qint64>(left, FBufSize))));
            }
            UTotal += dataStart - pos;
            CTotal = UTotal;
            ReportProgress(acCopy, UTotal, false);
            pos = dataStart;
            if (UserBreak())
                result = rcCancelled;
            continue;
        }
        const off_t hole = ::lseek(fd, off_t(pos), SEEK_HOLE);
        const qint64 dataEnd = hole > pos ? std::min<qint64>(hole, length) : length;
        if (!source->seek(pos))
            result = ReadFailed(rcRead, source->LastError(), QString());
        else if (!dest->seek(pos))
            result = WriteErrorResult(EWriteFileStreamError(quint32(dest->LastError())), rcWrite);
        else
            result = CopyData(sSource, sDest, dataEnd - pos, true, FVerify);
        pos = dataEnd;
    }
    // A hole at the end is the size the file has.
    if (result == 0 && dest->size() < length)
        if (const int rc = dest->SetSize(length))
            result = WriteErrorResult(EWriteFileStreamError(quint32(rc)), rcWrite);
    return result;
}

int TCopyThread::CopyWithShell()
{
    if (!FindFileData(SourceName, SourceFileData))
        return rcNotFound;
    if (DestName.isEmpty())
        return rcCreate;
    const bool quiet = ShellCopy.Contains(scmQuiet) || SourceFileData.FileSize < 1048576;
    ReportProgress(acCopy, -1, false);
    int result = 0;
    if (StoreSysError(quint32(ShellCopyFile(nullptr, SourceName, DestName, quiet))))
        result = rcWrite;
    if (result == 0 && FVerify) {
        // The checksum of the source is what VerifyByCrc compares the copy with.
        UTotal = 0;
        try {
            SetSource(std::make_unique<TExtFileStream>(SourceNameXL,
                                                       quint16(fmOpenRead | fmShareDenyNone)));
        } catch (const EQvError& e) {
            FSysErrMsg = e.Message();
            result = rcVerify;
        }
        if (result == 0) {
            ReportProgress(acVerify, -SourceFileData.FileSize, false);
            FCrc = 0;
            result = ChecksumStream(sSource, rcVerify);
        }
        sSource = nullptr;
        FSourceOwner.reset();
    }
    if (result == 0 && CopyTimeStamp && CopyCreationTime
        && StoreSysError(quint32(
            XlSetFileTimestamps(DestNameXL, SourceFileData.TimeStamps, CheckTime, true, false))))
        result = rcTimeStampWarning;
    return result;
}

void TCopyThread::Execute()
{
    FinishThread(ShellCopy.Contains(scmCopy) ? CopyWithShell() : CopyPlain());
}

// ---- TCopyStreamThread

TCopyStreamThread::TCopyStreamThread(QIODevice* ASource, QIODevice* ADest, qint64 ALength,
                                     bool ASpeedLimit, int ABufSize, TThreadPriority APriority)
    : TWorkerThread(ABufSize, APriority)
    , FLength(ALength)
    , FSpeedLimit(ASpeedLimit)
    , sSource(ASource)
    , sDest(ADest)
{
}

TCopyStreamThread::~TCopyStreamThread()
{
    StopAndWait();
}

void TCopyStreamThread::Execute()
{
    bool direct = DirectPossible(sSource, sDest);
    int result = 0;
    do {
        const qint64 n = std::clamp<qint64>(FLength, 0, FBufSize);
        WaitIfPaused();
        const qint64 moved = direct
            ? TransferDirect(*static_cast<TExtFileStream*>(sSource),
                             *static_cast<TExtFileStream*>(sDest), n, direct)
            : 0;
        int error = 0;
        QString message;
        const qint64 got = ReadBlock(sSource, FBuffer.get(), n - moved, error, message);
        if (got < 0 || moved + got < n) {
            FSysErrMsg = !message.isEmpty()
                ? message
                : SysErrorText(quint32(error ? error : int(ERROR_HANDLE_EOF)));
            result = feRead;
        } else {
            FTotal += n;
            ReportProgress(acCopy, FTotal, FSpeedLimit);
            if (got > 0) {
                try {
                    if (WriteBlock(sDest, FBuffer.get(), got) < got)
                        result = feDiskFull;
                } catch (const EWriteFileStreamError& e) {
                    FSysErrMsg = e.Message();
                    result = e.ErrorCode() == ERROR_DISK_FULL ? feDiskFull : feWrite;
                } catch (const EQvError& e) {
                    FSysErrMsg = e.Message();
                    result = feWrite;
                }
            }
        }
        FLength -= n;
    } while (FLength > 0 && result == 0);
    FBuffer.reset();
    WaitIfPaused();
    if (result != 0)
        FError = int(faCopy) | result;
    SetDone();
}

void TCopyStreamThread::EndUnexpected(const QString& message)
{
    FSysErrMsg = message;
    FError = int(faCopy) | feWrite;
    SetDone();
}

// ---- The owner's side

bool WaitUntilDone(TWorkerThread& worker, const TTimeOutEvent& timedOut)
{
    // The tick bounds every round; reports and the worker's end wake the loop at once.
    QTimer tick;
    tick.start(10);
    while (!worker.Done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!worker.Done() && timedOut && timedOut())
            return false;
    }
    return true;
}

void AbandonWorker(TWorkerThread* worker)
{
    if (!worker)
        return;
    worker->FAbandoned = true;
    worker->Abandoned();
    worker->CancelThread();
    worker->FPaused = false;
    worker->FEvent.SetEvent();
    // Ended already, or never started: nothing else will free it. Otherwise its pool thread
    // does once Execute has returned. Either way it goes at the next processing of the owner's
    // events, also where the owner runs no event loop of its own (a deletion asked for outside
    // every loop would wait for one).
    if (!worker->FJob || worker->FJob->Abandon())
        QMetaObject::invokeMethod(
            worker, [worker] { worker->deleteLater(); }, Qt::QueuedConnection);
}

} // namespace qv
