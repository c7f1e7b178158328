#include "files/WorkerPool.h"

#include "files/WatchBriefly.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace qv {

namespace {

// The event dispatcher of a pool thread. A worker runs one operation and no event loop, so
// the one Qt would create (a main context of its own, an eventfd) is pure start-up and tear-down
// cost per thread. Posted events still reach objects of the thread whenever it processes events;
// timers and socket notifiers do not run there.
class TWorkerDispatcher : public QAbstractEventDispatcher
{
public:
    bool processEvents(QEventLoop::ProcessEventsFlags flags) override
    {
        emit awake();
        bool woken = FWoken.exchange(false, std::memory_order_acquire);
        QCoreApplication::sendPostedEvents();
        if (!woken && (flags & QEventLoop::WaitForMoreEvents)) {
            emit aboutToBlock();
            FWoken.wait(false, std::memory_order_acquire);
            FWoken.store(false, std::memory_order_relaxed);
            emit awake();
            QCoreApplication::sendPostedEvents();
            woken = true;
        }
        return woken;
    }
    void registerSocketNotifier(QSocketNotifier*) override { }
    void unregisterSocketNotifier(QSocketNotifier*) override { }
    void registerTimer(int, qint64, Qt::TimerType, QObject*) override
    {
        qWarning("A timer started in a file worker's thread never fires");
    }
    bool unregisterTimer(int) override { return false; }
    bool unregisterTimers(QObject*) override { return false; }
    QList<TimerInfo> registeredTimers(QObject*) const override { return {}; }
    int remainingTime(int) override { return -1; }
    void wakeUp() override
    {
        FWoken.store(true, std::memory_order_release);
        FWoken.notify_one();
    }
    void interrupt() override { wakeUp(); }

private:
    std::atomic<bool> FWoken {false};
};

// The scheduling policy a priority stands for, as QThread gives it under the ordinary policy:
// the idle policy for IdlePriority, the ordinary one for every other.
int PolicyOf(QThread::Priority priority)
{
    return priority == QThread::IdlePriority ? SCHED_IDLE : SCHED_OTHER;
}

thread_local TWorkerPool* InstalledPool = nullptr;

} // namespace

struct TPoolCore
{
    std::mutex Lock;
    // The threads that belong to the pool, idle or busy; one that leaves moves to its job.
    std::vector<std::unique_ptr<TPoolThread>> Threads;
    // The idle ones, the one that ran last at the end (its caches are warm).
    std::vector<TPoolThread*> Idle;
    bool Closing = false;
    int Created = 0;
};

// One thread of a pool: runs the jobs handed to it until it leaves the pool or the pool goes.
class TPoolThread : public QThread
{
public:
    TPoolThread(std::shared_ptr<TPoolCore> core, std::shared_ptr<TPoolJob> first)
        : FCore(std::move(core))
        , FNext(std::move(first))
        , FPolicy(PolicyOf(FNext->FPriority))
    {
        setEventDispatcher(new TWorkerDispatcher);
    }

    // Under the core's lock, on an idle thread: whether it runs under Policy, switching it to
    // that policy before it wakes (a thread woken under the idle policy would wait for a free
    // processor). An ordinary user may not take a thread out of the idle policy.
    bool TakePolicy(int policy)
    {
        if (policy != FPolicy) {
            const sched_param param {};
            if (::pthread_setschedparam(FHandle, policy, &param) != 0)
                return false;
            FPolicy = policy;
        }
        return true;
    }
    int Policy() const { return FPolicy; }
    void Hand(const std::shared_ptr<TPoolJob>& job)
    {
        FNext = job;
        FHanded.store(true, std::memory_order_release);
    }
    void Wake() { FWake.notify_one(); }

protected:
    void run() override
    {
        std::shared_ptr<TPoolJob> job;
        {
            std::lock_guard lock(FCore->Lock);
            FHandle = ::pthread_self();
            // What it got may not be what it asked for: an ordinary user's thread started by
            // one under the idle policy stays there.
            FPolicy = ::sched_getscheduler(0);
            job = std::move(FNext);
        }
        for (;;) {
            try {
                job->FBody();
            } catch (...) {
                // The worker's own run keeps its exceptions; nothing else runs here.
            }
            bool abandoned = false;
            bool leave = false;
            {
                std::lock_guard lock(FCore->Lock);
                {
                    std::lock_guard jobLock(job->FLock);
                    job->FEnded = true;
                    abandoned = job->FAbandoned;
                    leave = abandoned || FCore->Closing;
                    if (leave) {
                        // The job's owner frees this thread once it is through with the job.
                        auto self = std::find_if(FCore->Threads.begin(), FCore->Threads.end(),
                                                 [this](const std::unique_ptr<TPoolThread>& t) {
                                                     return t.get() == this;
                                                 });
                        job->FLeft = std::move(*self);
                        FCore->Threads.erase(self);
                    }
                }
                if (!leave)
                    FCore->Idle.push_back(this);
            }
            job->FEnd.notify_all();
            if (abandoned && job->FAfterAbandoned)
                job->FAfterAbandoned();
            job.reset();
            if (leave)
                return;
            // A run that copies many small files hands over the next one within moments.
            (void)WatchBriefly([this] { return FHanded.load(std::memory_order_acquire); },
                               std::chrono::microseconds(200));
            std::unique_lock lock(FCore->Lock);
            FWake.wait(lock, [this] { return FNext || FCore->Closing; });
            if (!FNext)
                return;
            FHanded.store(false, std::memory_order_relaxed);
            job = std::move(FNext);
        }
    }

private:
    std::shared_ptr<TPoolCore> FCore;
    // Guarded by the core's lock.
    std::shared_ptr<TPoolJob> FNext;
    std::condition_variable FWake;
    // FNext was set: what a thread watches before it sleeps.
    std::atomic<bool> FHanded {false};
    pthread_t FHandle {};
    int FPolicy;
};

// ---- TPoolJob

TPoolJob::TPoolJob(std::function<void()> body, std::function<void()> afterAbandoned,
                   QThread::Priority priority)
    : FBody(std::move(body))
    , FAfterAbandoned(std::move(afterAbandoned))
    , FPriority(priority)
{
}

TPoolJob::~TPoolJob() = default;

bool TPoolJob::Ended() const
{
    std::lock_guard lock(FLock);
    return FEnded;
}

bool TPoolJob::WaitEnded(int msecs)
{
    std::unique_lock lock(FLock);
    return FEnd.wait_for(lock, std::chrono::milliseconds(msecs), [this] { return FEnded; });
}

bool TPoolJob::Abandon()
{
    std::lock_guard lock(FLock);
    FAbandoned = true;
    return FEnded;
}

void TPoolJob::ReleaseThread()
{
    std::unique_ptr<TPoolThread> left;
    {
        std::lock_guard lock(FLock);
        left = std::move(FLeft);
    }
    if (left)
        left->wait();
}

// ---- TWorkerPool

TWorkerPool::TWorkerPool()
    : FCore(std::make_shared<TPoolCore>())
{
}

TWorkerPool::~TWorkerPool()
{
    std::vector<std::unique_ptr<TPoolThread>> idle;
    {
        std::lock_guard lock(FCore->Lock);
        FCore->Closing = true;
        for (TPoolThread* thread : FCore->Idle) {
            auto it = std::find_if(
                FCore->Threads.begin(), FCore->Threads.end(),
                [thread](const std::unique_ptr<TPoolThread>& t) { return t.get() == thread; });
            idle.push_back(std::move(*it));
            FCore->Threads.erase(it);
        }
        FCore->Idle.clear();
    }
    for (const auto& thread : idle) {
        thread->Wake();
        thread->wait();
    }
}

void TWorkerPool::Run(const std::shared_ptr<TPoolJob>& job)
{
    std::unique_lock lock(FCore->Lock);
    // The idle thread that ran last, of those already at the job's policy, else of any that can
    // take it.
    const int policy = PolicyOf(job->FPriority);
    std::vector<TPoolThread*>& idle = FCore->Idle;
    auto chosen = std::find_if(idle.rbegin(), idle.rend(),
                               [policy](TPoolThread* t) { return t->Policy() == policy; });
    if (chosen == idle.rend())
        chosen = std::find_if(idle.rbegin(), idle.rend(),
                              [policy](TPoolThread* t) { return t->TakePolicy(policy); });
    if (chosen != idle.rend()) {
        TPoolThread* thread = *chosen;
        idle.erase(std::next(chosen).base());
        thread->Hand(job);
        lock.unlock();
        thread->Wake();
        return;
    }
    auto thread = std::make_unique<TPoolThread>(FCore, job);
    TPoolThread* started = thread.get();
    FCore->Threads.push_back(std::move(thread));
    ++FCore->Created;
    // An explicit policy makes the new thread wait until its creator has applied it, one more
    // sleep and wake per thread. Normal priority under the ordinary policy is what it would
    // inherit anyway.
    int ownPolicy = 0;
    sched_param param {};
    const bool inherit = job->FPriority == QThread::NormalPriority
        && ::pthread_getschedparam(::pthread_self(), &ownPolicy, &param) == 0
        && ownPolicy == SCHED_OTHER;
    started->start(inherit ? QThread::InheritPriority : job->FPriority);
}

int TWorkerPool::ThreadsCreated() const
{
    std::lock_guard lock(FCore->Lock);
    return FCore->Created;
}

// ---- The pool in use

TWorkerPoolScope::TWorkerPoolScope(TWorkerPool& pool)
    : FPrevious(InstalledPool)
{
    InstalledPool = &pool;
}

TWorkerPoolScope::~TWorkerPoolScope()
{
    InstalledPool = FPrevious;
}

namespace {

std::mutex ProcessPoolLock;
TWorkerPool* ProcessPool = nullptr;

void EndProcessPool()
{
    TWorkerPool* pool = nullptr;
    {
        std::lock_guard lock(ProcessPoolLock);
        pool = std::exchange(ProcessPool, nullptr);
    }
    delete pool;
}

// Without an application object the process's pool ends with the other statics.
struct TProcessPoolEnd
{
    ~TProcessPoolEnd() { EndProcessPool(); }
};

} // namespace

TWorkerPool& CurrentWorkerPool()
{
    if (InstalledPool)
        return *InstalledPool;
    static TProcessPoolEnd end;
    std::lock_guard lock(ProcessPoolLock);
    if (!ProcessPool) {
        ProcessPool = new TWorkerPool;
        // Its idle threads end while Qt is still complete, before any static goes.
        if (QCoreApplication::instance())
            qAddPostRoutine(EndProcessPool);
    }
    return *ProcessPool;
}

} // namespace qv
