// The file worker base (one object per file, run on a pool thread) and the copy worker: one
// file copied with its times, attributes, permissions and xattrs, written through a temporary
// name.
#pragma once

#include "files/AesLib.h"
#include "files/CBFunctions.h"
#include "files/ExtFileTools.h"
#include "files/FileErrors.h"
#include "files/ZStreams.h"

#include <QIODevice>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>

namespace qv {

class TPoolJob;

using TThreadPriority = QThread::Priority;

// Creation flags of a worker's destination (FWriteMode).
inline constexpr quint32 FILE_FLAG_WRITE_THROUGH = 0x80000000;
inline constexpr quint32 FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;

// The result an owner gives a local worker it stopped waiting for.
inline constexpr int WorkerTimeoutError = rcTimeout;

// ---- Streams

// The destination stream of every worker: write access only.
class TWriteFileStream : public TExtFileStream
{
public:
    // Creates AFileName, replacing an existing file with Overwrite and failing with
    // ERROR_FILE_EXISTS when it exists otherwise (a link in its place counts as existing and is not
    // followed). WriteMode with FILE_FLAG_WRITE_THROUGH makes every write reach the disk before it
    // returns. ShareMode is not enforced (see TExtFileStream). Raises EWriteFileStreamError.
    // A new file gets Rights (0: 0666) less the umask.
    TWriteFileStream(const QString& AFileName, bool Overwrite, quint32 WriteMode,
                     quint16 ShareMode = 0, quint32 rights = 0);
    // Writes Count bytes; raises EWriteFileStreamError when the system refuses any of them.
    qint64 Write(const void* Buffer, qint64 Count);
    using TExtFileStream::Write;

    [[nodiscard]] bool WriteThrough() const { return FWriteThrough; }

private:
    friend class TPendingTarget;
    TWriteFileStream(int handle, const QString& fileName, bool writeThrough);

    bool FWriteThrough = false;
};

// A staging file of a two-pass operation: a new file of its own, readable and writable by us
// alone, that goes when the object goes. Fixed names would let two workers (or two instances)
// overwrite each other's staged data.
class TStagingFile : public TExtFileStream
{
public:
    // Name "<stem><ext>" ("encrypt.tmp") becomes "<stem>-XXXXXX<ext>" in Dir with a random
    // XXXXXX, created exclusively with mode 0600. Raises EExtFileStreamError with the create text.
    TStagingFile(const QString& dir, const QString& name);
    ~TStagingFile() override;

private:
    explicit TStagingFile(const std::pair<QString, int>& file);
};

// A new empty file of our own for data that take another name once complete: Name itself, or
// when Name is taken (by anyone's file, folder or link) Name with "-" and six random characters
// put before its extension. Created exclusively, never through a link, with the mode of new
// files. The name made; empty with the Windows code in Error when none could be made.
QString CreateOwnFile(const QString& name, int& error);

// The six random characters of new staging and pending names. Tests set their own source, while
// no worker runs, to make names collide; an empty one restores the random source.
using TUniqueNameSource = std::function<QString()>;
void SetUniqueNameSource(TUniqueNameSource source);

// The temporary stream of a two-pass operation: in memory when InMemory, else a TStagingFile in
// Dir. Raises EExtFileStreamError when the file cannot be created.
std::unique_ptr<QIODevice> CreateStagingStream(const QString& dir, const QString& name,
                                               bool inMemory);

// The temporary stream of a two-pass operation whose size is known only once it is written: in
// memory while it holds at most MemoryLimit bytes, then in a TStagingFile in Dir (Name as there)
// that takes over what was written, so that a source that turns out larger than it was listed
// cannot fill the memory. Without InMemory (a source listed above the limit) it starts in the
// file, and the constructor raises EExtFileStreamError when that cannot be created; a file that
// cannot be created later fails the write that needed it (SpillError then holds the reason).
// A write the file refuses leaves the system's errno as the file left it.
class TSpillingStagingStream : public QIODevice
{
public:
    TSpillingStagingStream(const QString& dir, const QString& name, qint64 memoryLimit,
                           bool inMemory);
    ~TSpillingStagingStream() override;

    bool InFile() const { return FInFile; }
    const QString& SpillError() const { return FSpillError; }
    qint64 size() const override { return FInner->size(); }
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    QString FDir, FName;
    qint64 FLimit;
    std::unique_ptr<QIODevice> FInner;
    bool FInFile = false;
    QString FSpillError;
};

// A target written under a temporary name in its own folder and put in its place only when
// complete, so that a failed or cancelled write neither leaves a target that looks complete nor
// spoils the file that was there.
class TPendingTarget
{
public:
    // Creates the temporary file ".<name>.XXXXXX" beside Target (exclusively, with the mode a new
    // file gets) and its stream. Without Overwrite an existing Target fails at once with
    // ERROR_FILE_EXISTS.
    // Raises EWriteFileStreamError.
    TPendingTarget(const QString& target, bool overwrite, quint32 writeMode);
    // Removes the temporary file unless it was committed.
    ~TPendingTarget();
    TPendingTarget(const TPendingTarget&) = delete;
    TPendingTarget& operator=(const TPendingTarget&) = delete;

    // The stream, once; the caller closes it before Commit.
    std::unique_ptr<TWriteFileStream> TakeStream() { return std::move(FStream); }
    const QString& TempName() const { return FTempName; }
    // Gives the written file the mode of the file it replaces (or of a new file); it is private
    // (0600) until then.
    void ApplyBaseMode();
    const QString& Target() const { return FTarget; }
    // Renames the temporary file to Target; without Overwrite only while Target still does not
    // exist (ERROR_FILE_EXISTS). A file that replaces another is first written back to the disk;
    // when that fails, nothing is renamed. 0 or the Windows error code.
    [[nodiscard]] int Commit();
    // The last Commit failed because the data could not be written back.
    bool WriteBackFailed() const { return FWriteBackFailed; }

private:
    QString FTarget;
    QString FTempName;
    bool FOverwrite;
    bool FCommitted = false;
    bool FModeApplied = false;
    bool FWriteBackFailed = false;
    // A second descriptor of the temporary file, for the write-back: the mode the file takes
    // may no longer let us open it again.
    int FSyncHandle = -1;
    std::unique_ptr<TWriteFileStream> FStream;
};

// ---- Workers

// What every file worker shares. A worker is created not started, configured, started once with
// Start, polled with Done and freed by its owner; while it runs the owner touches only Paused,
// CancelThread and Done. The worker object lives on its owner's thread (the thread that created
// it); Start hands it to a thread of the current worker pool (WorkerPool.h), which runs it at its
// priority and runs nothing else meanwhile. Progress reports are delivered on the owner's thread,
// and the worker blocks until the handler returns, so a handler that sleeps holds a speed limit; an
// owner whose handler never holds the worker may let it queue its reports instead
// (SetReportsQueued). The pause event is waited on before every buffer. Freeing a worker whose run
// has not ended (delete, also through a base class or deleteLater) cancels it and waits for its end
// before any part of it is destroyed; its last reports are not delivered. A worker that is not
// freed with delete (one on the stack) is stopped only by the destructors of TCopyThread and
// TWorkerThread, after the parts of its descendants are gone: a descendant on the stack has to be
// done before it goes out of scope.
class TWorkerThread : public QObject
{
    Q_OBJECT
public:
    ~TWorkerThread() override;
    // A destructor runs after the destructors of the derived classes, whose parts the run may
    // still use: the run is stopped while the whole worker still exists.
    static void operator delete(TWorkerThread* worker, std::destroying_delete_t);
    // The allocation that pairs with it, so that a compiler that pairs allocations with their
    // deallocations sees one of ours and not the global one.
    static void* operator new(std::size_t size);

    // Hands the worker to the current worker pool, to run at the priority given at creation.
    void Start();
    // True once the results are final (published with release ordering).
    bool Done() const { return FDone.load(std::memory_order_acquire); }
    // The end is on its way to the owner's thread: Done follows once that thread has processed
    // the events posted to it. For an owner that watches for the end before it waits; set just
    // after the last post, so an owner may see Done a moment before it.
    bool EndPosted() const { return FEndPosted.load(std::memory_order_acquire); }
    qint32 ErrorCode() const { return FError; }
    const QString& SysErrorMsg() const { return FSysErrMsg; }
    bool Paused() const { return FPaused; }
    // Ignored once done or when unchanged; True holds the worker before its next buffer.
    void SetPaused(bool paused);
    void SetOnProgress(const TFileProgressEvent& handler) { FOnProgress = handler; }
    // Before Start. With Queued the worker does not wait for its reports: each is queued with
    // its values and the owner's thread delivers them in order, and Done becomes True there,
    // once the last report before the end was delivered. Those of the run's first 20 ms wait
    // for the next report, a pause or the end. For an owner whose handler never sleeps (no speed
    // limit): a small file then costs the owner one wake-up instead of three round trips.
    // Reports of a worker that was freed or given up are dropped as before.
    void SetReportsQueued(bool queued) { FReportsQueued = queued; }
    virtual void CancelThread() { }

    // The operation, on the calling thread when called directly (reports then reach the handler
    // at once). Ends by publishing the results.
    virtual void Execute() = 0;

protected:
    TWorkerThread(int bufSize, TThreadPriority priority);

    // Calls the handler on the owner's thread and waits for it; nothing without a handler.
    virtual void ReportProgress(TFileAction Action, qint64 Count, bool SpeedLimit);
    // Publishes the results: Done becomes True (with queued reports once they are delivered)
    // and the owner's wait wakes up.
    void SetDone();
    // SetDone was called: what the run's own thread asks instead of Done.
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    void WaitIfPaused();
    // For destructors of workers whose run may not have ended: resumes and cancels it and waits
    // for its end, delivering the reports it is blocked in meanwhile.
    void StopAndWait();
    // An exception that escaped Execute: the run must still end through its results.
    virtual void EndUnexpected(const QString& message);
    // On the owner's thread: just before the thread starts, and when the owner gives the worker
    // up (after which the worker must not touch what the owner lent it).
    virtual void BeforeStart() { }
    virtual void Abandoned() { }

    TEvent FEvent;
    bool FPaused = false;
    qint32 FError = 0;
    QString FSysErrMsg;
    TFileProgressEvent FOnProgress;
    TFileAction FAction = acNone;
    qint64 FCount = 0;
    bool FEnableSpLimit = false;
    quint32 FBufSize;
    std::unique_ptr<char[]> FBuffer;

private:
    // The run on the pool's thread: Execute, whose exceptions end it through its results.
    void Run();
    // Whether the calling thread is the one that runs this worker.
    bool OnOwnThread() const;

    struct TQueuedReport
    {
        TFileAction Action;
        qint64 Count;
        bool SpeedLimit;
    };
    // On the run's thread: queues a report, or the end when Report is null, and posts their
    // delivery unless one is posted already.
    void QueueReport(const TQueuedReport* report);
    void PostDelivery();
    // On the owner's thread: the queued reports in order, then the end if it was queued.
    void DeliverReports();

    friend void AbandonWorker(TWorkerThread* worker);

    std::atomic<bool> FDone {false};
    std::atomic<bool> FFinished {false};
    std::atomic<bool> FEndPosted {false};
    bool FReportsQueued = false;
    std::chrono::steady_clock::time_point FHoldReportsUntil; // the run's thread only
    std::mutex FReportLock;
    std::deque<TQueuedReport> FReports; // FReportLock
    bool FEndQueued = false; // FReportLock
    bool FDeliveryPosted = false; // FReportLock
    bool FDelivering = false; // owner's thread only
    bool FAbandoned = false; // owner's thread only
    TThreadPriority FPriority;
    // The run handed to the pool; null until Start.
    std::shared_ptr<TPoolJob> FJob;
};

enum TShellCopyMode : int {
    scmCopy, // copy with the system's file operation instead of the buffer loop
    scmQuiet, // without any user interface
};

// A set of TShellCopyMode.
struct TShellCopyModes
{
    quint8 Bits = 0;

    TShellCopyModes() = default;
    TShellCopyModes(std::initializer_list<TShellCopyMode> modes)
    {
        for (TShellCopyMode m : modes)
            Bits |= quint8(1u << m);
    }
    bool Contains(TShellCopyMode m) const { return Bits & (1u << m); }
};

// The worker of one file operation and the base of the compressing, encrypting, restoring and
// comparing workers. By itself it copies one file. Result codes are those of FileErrors.h before
// the action bits; ErrorCode carries ErrorType added to a non-zero result.
class TCopyThread : public TWorkerThread
{
    Q_OBJECT
public:
    // A BufSize below 1 gives 524288 bytes.
    TCopyThread(const QString& ASourceName, const QString& ADestName, int ABufSize,
                TThreadPriority APriority = QThread::NormalPriority);
    ~TCopyThread() override;

    // Options, set before Start.
    bool CheckTime = true; // replace invalid or future time stamps
    bool CopyAttr = true;
    bool CopyCreationTime = false; // all times, else the last-write time only
    bool CopyPermissions = false; // owner, mode and ACLs
    bool CopyStorage = false; // document summary (user xattrs)
    bool CopyAltStreams = false; // named streams (user xattrs)
    bool CopyTimeStamp = true;
    bool Overwrite = false;
    bool ResetArchiveBit = false;
    TShellCopyModes ShellCopy;
    quint32 VerifyDelay = 5; // seconds of retries when opening the destination to verify it
    // Writes the destination under a temporary name and renames it into place only when it is
    // complete; restores use it so that a failed restore keeps the file that was there.
    bool CommitOnSuccess = false;

    qint32 ErrorType() const { return FErrFlag; }
    qint32 Ratio() const { return FRatio; }
    // Once done: the source's size, modification or change time moved while its data were
    // read, so the copy may hold parts of two versions of it. The result does not say so.
    bool SourceChanged() const { return FSourceChanged; }
    // The folder for staging files, with a trailing delimiter: the one set while it is an
    // existing folder, else the user's temporary folder.
    QString TempDir() const;
    // Dir for TempDir, which looks whether it is a folder when a staging file is made.
    void SetTempDir(const QString& dir);
    // What the owner read of the source just before: OpenSource takes its attributes and times
    // instead of reading them again, and the size the file has when it is opened. A source that
    // cannot be read by then fails with rcNotFound as without it.
    void SetSourceData(const TFileData& data);
    void SetNoWriteCache(bool value);
    // The loops test the request after each buffer and end with rcCancelled.
    void CancelThread() override;
    // Closes source and destination; only while the thread does not run.
    void ReleaseStreams();

    void Execute() override;

protected:
    // The last step of every run: publishes the results. A run that failed before its
    // destination was complete removes that destination.
    virtual void FinishThread(int Result);

    // The kept system error: 0 keeps nothing (False); COM results as they are; other codes in
    // the Win32 facility.
    bool StoreSysError(quint32 Code);
    // The result of a failed write: rcDiskFull for a full disk, else otherCode; the message is
    // kept.
    [[nodiscard]] int WriteErrorResult(const EWriteFileStreamError& e, int otherCode);
    TStatusEvent GetUserBreak();
    // Borrows the encryption object: it waits on the pause event and reports through
    // ReportProgress. A started worker works on a copy of its own (FCrypting) and hands the key
    // mode it ends with back to the lent object, unless its owner gave it up.
    void AttachEncryption(TEncryption* encryption);

    // OpenSource, then OpenDest.
    [[nodiscard]] int OpenStreams();
    // Finds and opens the source (rcNotFound, rcOpen) and fills SourceFileData; an empty
    // destination name fails with rcCreate before the source is opened.
    [[nodiscard]] int OpenSource();
    // Creates the destination (rcAttributes, rcCreate): a pending target with CommitOnSuccess,
    // which FinishDestFile puts in place and a failed run removes.
    [[nodiscard]] int OpenDest();
    [[nodiscard]] int FinishDestFile(bool aCopyStorage, bool aCopyAltStreams, bool aCopyAcl,
                                     const TFileTimestamps& TimeStamps, quint32 Attr);
    [[nodiscard]] int CompleteDestFile(bool aCopyStorage, bool aCopyAltStreams, bool aCopyAcl);
    [[nodiscard]] int CopyDocSummary();
    // Dest may be null (the data are only read).
    [[nodiscard]] int CopyStreamData(QIODevice* Source, QIODevice* Dest, qint64 Length,
                                     bool SpeedLimit);
    [[nodiscard]] int CompareStreams(QIODevice* A, QIODevice* B, bool SpeedLimit);
    [[nodiscard]] int DeflateData(QIODevice* Source, QIODevice* Dest, bool SpeedLimit);
    // Dest may be null (the data are only checked). With maxSize, decoded data beyond that many
    // bytes end the run with rcSizeDiffers before they are written.
    [[nodiscard]] int InflateData(QIODevice* Source, QIODevice* Dest, qint64 ALength,
                                  bool SpeedLimit, qint64 maxSize = -1);
    [[nodiscard]] int InflateGzData(QIODevice* Source, QIODevice* Dest, bool SpeedLimit);
    [[nodiscard]] int OpenForVerify(const QString& FileName);
    [[nodiscard]] int VerifyByCrc();
    // A source that grows while it is copied (a log being written) is copied as it was at the
    // start; the run then ends with a warning instead of 0.
    [[nodiscard]] int CopyPlain();
    // The source is a file with holes, copied into a file: its holes stay holes.
    bool HasHoles() const;
    // CopyData of a plain copy of Length bytes that writes only the source's data and leaves
    // its holes as holes in the copy.
    [[nodiscard]] int CopyWithHoles(qint64 length);
    [[nodiscard]] int CopyWithShell();
    // Fills the buffer from source, asking again where a device hands out less before its end
    // (pipes, network and FUSE file systems do): the count, short only at the end; −1 after a
    // failure, whose cause is kept, with failCode in result.
    qint64 ReadBuffer(QIODevice* source, int failCode, int& result);

    // The name the destination has on disk until it is complete (the temporary name of a
    // pending target).
    QString DestFileName() const;
    // Source and destination as owned streams (sSource and sDest point to them). Descendants may
    // also point sSource or sDest at a borrowed stream and leave the owner empty.
    void SetSource(std::unique_ptr<QIODevice> stream);
    void SetDest(std::unique_ptr<QIODevice> stream);
    bool UserBreak() const { return FUserBreak.load(std::memory_order_relaxed); }

    void EndUnexpected(const QString& message) override;
    void BeforeStart() override;
    void Abandoned() override;

    bool FCompress = false;
    quint32 FSysError = 0;
    qint32 FErrFlag = 0x1000;
    QString SourceName, DestName;
    QString SourceNameXL, DestNameXL;
    QString fTmpDir; // as set, not checked; empty: the user's temporary folder (use TempDir)
    TFileData SourceFileData;
    QIODevice* sSource = nullptr;
    QIODevice* sDest = nullptr;
    quint32 FWriteMode = FILE_FLAG_SEQUENTIAL_SCAN;
    bool FVerify = false;
    TZCompressionLevel FCompLevel = zcDefault;
    quint32 FCrc = 0;
    qint64 UTotal = 0;
    qint64 CTotal = 0;
    qint32 FRatio = -1;
    TEncryption* FCrypting = nullptr;

private:
    [[nodiscard]] int CopyData(QIODevice* source, QIODevice* dest, qint64 length, bool speedLimit,
                               bool withCrc);
    // Reads Stream to its end into FCrc, counting UTotal, with verification reports.
    [[nodiscard]] int ChecksumStream(QIODevice* stream, int failCode);
    // code, keeping the exception's message or else the system error (ERROR_HANDLE_EOF for an
    // early end).
    [[nodiscard]] int ReadFailed(int code, int error, const QString& message);
    // Puts a pending target in its place; rcOK, rcWrite when its data could not be written back,
    // or rcRename.
    [[nodiscard]] int CommitDest();
    void HookEncryption(TEncryption* encryption);
    // Takes this worker's hooks off the lent object, where they are still there.
    void UnhookLent();

    // An owner that gave up on a stalled worker lends its object to the next one, or frees it,
    // while this thread may still wait inside the object for a read or write. So the thread
    // uses a copy and touches the lent object only under FLentLock, and never after Abandoned.
    TEncryption* FLent = nullptr;
    std::unique_ptr<TEncryption> FOwnCrypting;
    std::mutex FLentLock;

    std::atomic<bool> FUserBreak {false};
    std::unique_ptr<QIODevice> FSourceOwner, FDestOwner;
    std::unique_ptr<TPendingTarget> FPending;
    // The destination this run created is not complete yet: a failed run removes it rather
    // than leave a file that looks like a copy.
    bool FDestIncomplete = false;
    // The size a plain copy's source had grown to once its data were copied; 0 when it did not.
    qint64 FGrownTo = 0;
    // SourceFileData came from the owner (SetSourceData).
    bool FSourceGiven = false;
    bool FSourceChanged = false;
};

// Copies a given number of bytes from one open stream to another (archive segments); both
// streams are borrowed. ErrorCode: faCopy plus feRead (read failure), feWrite (write failure)
// or feDiskFull (a full disk or a short write).
class TCopyStreamThread : public TWorkerThread
{
    Q_OBJECT
public:
    TCopyStreamThread(QIODevice* ASource, QIODevice* ADest, qint64 ALength, bool ASpeedLimit,
                      int ABufSize, TThreadPriority APriority = QThread::NormalPriority);
    ~TCopyStreamThread() override;

    void Execute() override;

protected:
    void EndUnexpected(const QString& message) override;

private:
    qint64 FLength;
    qint64 FTotal = 0;
    bool FSpeedLimit;
    QIODevice* sSource;
    QIODevice* sDest;
};

// ---- The owner's side

// Waits on the calling (owner's) thread until Worker is done, processing the thread's events
// meanwhile, which delivers the worker's progress reports. Wakes when the worker reports or ends
// and at least every 10 ms, and asks TimedOut after each round. True when the worker is done;
// False when TimedOut answered True first.
bool WaitUntilDone(TWorkerThread& worker, const TTimeOutEvent& timedOut = {});

// Gives up a worker whose run may not have ended: it is resumed and asked to cancel, its reports
// no longer reach the owner, the encryption object lent to it is free for the next worker (or to
// be freed), and it frees itself on the owner's thread once its Execute has returned. Its thread
// is never terminated, not waited for and never given another worker.
void AbandonWorker(TWorkerThread* worker);

// WaitUntilDone; when TimedOut gave up, the worker is abandoned, Worker is left empty and the
// result is False. The owner then reports the time-out (WorkerTimeoutError, or its own code).
template<class TWorker>
bool WaitForWorker(std::unique_ptr<TWorker>& worker, const TTimeOutEvent& timedOut = {})
{
    if (WaitUntilDone(*worker, timedOut))
        return true;
    AbandonWorker(worker.release());
    return false;
}

} // namespace qv
