// The threads the file workers run on: a pool keeps the threads of finished workers and hands
// each newly started worker to an idle one, so that a run of many small files does not create
// and join a thread per file.
#pragma once

#include <QThread>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace qv {

class TPoolThread;
struct TPoolCore;

// One worker's turn on a pool thread, shared by the worker's owner and the thread.
class TPoolJob
{
public:
    TPoolJob(std::function<void()> body, std::function<void()> afterAbandoned,
             QThread::Priority priority);
    ~TPoolJob();
    TPoolJob(const TPoolJob&) = delete;
    TPoolJob& operator=(const TPoolJob&) = delete;

    // The owner's side. Ended: the thread is through with Body (and with AfterAbandoned) and
    // touches nothing of the worker any more.
    bool Ended() const;
    // Waits up to msecs for the end; True once ended.
    bool WaitEnded(int msecs);
    // Gives the job up: its thread is never handed another job and runs AfterAbandoned once
    // Body returned. True when the job had ended already (AfterAbandoned then never runs).
    bool Abandon();
    // Once ended: a thread that left the pool with this job (given up, or the pool went while
    // it ran) is waited for, which is brief as it has nothing left to do, and freed.
    void ReleaseThread();

private:
    friend class TPoolThread;
    friend class TWorkerPool;

    std::function<void()> FBody;
    std::function<void()> FAfterAbandoned;
    QThread::Priority FPriority;
    mutable std::mutex FLock;
    std::condition_variable FEnd;
    bool FEnded = false;
    bool FAbandoned = false;
    std::unique_ptr<TPoolThread> FLeft;
};

// Threads that run one job at a time each, at the job's priority. A job goes to an idle thread,
// else to a new one; a thread whose job was given up leaves the pool (a stalled worker may
// block in it for ever), and a new thread takes its place when one is needed. Owner's thread
// only. Freeing the pool ends its idle threads and waits for them; a thread still busy ends
// after its job, and the job's owner frees it (ReleaseThread).
class TWorkerPool
{
public:
    TWorkerPool();
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    // Runs Job on a thread of the pool.
    void Run(const std::shared_ptr<TPoolJob>& job);
    // Threads the pool has created so far.
    int ThreadsCreated() const;

private:
    std::shared_ptr<TPoolCore> FCore;
};

// Installs Pool as the pool of the workers started on this thread for its lifetime (a run owns
// its pool so); the previous one comes back when it goes.
class TWorkerPoolScope
{
public:
    explicit TWorkerPoolScope(TWorkerPool& pool);
    ~TWorkerPoolScope();
    TWorkerPoolScope(const TWorkerPoolScope&) = delete;
    TWorkerPoolScope& operator=(const TWorkerPoolScope&) = delete;

private:
    TWorkerPool* FPrevious;
};

// The pool installed on this thread; without one the process's own pool, which ends its
// threads when the application object goes (or at exit when there is none).
TWorkerPool& CurrentWorkerPool();

} // namespace qv
