// Doubles of the copy supervision's seams: a clock whose time moves only when the supervision
// sleeps or waits, with a script run on every pass of a wait, and a worker whose state the test
// keeps and sets. Header-only: link qv_engine to use it.
#pragma once

#include "engine/CopySupervisor.h"

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv::test {

class TFakeClock : public TCopyClock
{
public:
    qint64 Ticks = 0; // ms
    TDateTime Start = 46000.0; // Now() at tick 0
    int PassMs = 1; // how long each pass of a wait takes
    // Delivers the events of real workers on every pass.
    bool RunEvents = false;
    // The test's script, run after every pass of a wait.
    std::function<void()> OnPass;
    qint64 Passes = 0;
    qint64 Slept = 0; // ms
    int MessageRounds = 0;

    bool WatchdogRunning() const { return bool(FTick); }

    qint64 TickCount() override { return Ticks; }
    TDateTime Now() override { return Start + double(Ticks) / MSecsPerDay; }
    // Holds the thread: the watchdog fires at the next pass, once, as a timer does.
    void Sleep(int msecs) override
    {
        Slept += msecs;
        Ticks += msecs;
    }
    void WaitPass(bool /*fullSpeed*/) override
    {
        ++Passes;
        Ticks += PassMs;
        if (RunEvents)
            QCoreApplication::processEvents();
        if (FTick && Ticks >= FNextTick) {
            while (FNextTick <= Ticks)
                FNextTick += 50;
            FTick();
        }
        if (OnPass)
            OnPass();
    }
    void ProcessMessages() override { ++MessageRounds; }
    void StartWatchdog(std::function<void()> tick) override
    {
        FTick = std::move(tick);
        FNextTick = Ticks + 50;
    }
    void StopWatchdog() override { FTick = nullptr; }

private:
    std::function<void()> FTick;
    qint64 FNextTick = 0;
};

// What the test sees of a fake worker, also after the supervision freed or gave it up.
struct TFakeWorkerState
{
    bool Started = false;
    bool Done = false;
    bool Paused = false;
    bool Cancelled = false;
    bool Abandoned = false;
    bool Freed = false;
    // The supervision let the worker queue its reports.
    bool ReportsQueued = false;
    // A cancel ends the worker with the cancel code, once it is not held by a pause.
    bool EndsOnCancel = true;
    int ErrorCode = 0;
    QString ErrorText;
    int Ratio = 1000;
    qint64 Size = 0;
    std::vector<bool> PauseRequests;
    // Every call in order: "start", "pause", "resume", "cancel", "abandon".
    std::vector<std::string> Calls;
    TFileProgressEvent Handler;
    // What the given-up "thread" still holds, until EndThread.
    std::vector<std::shared_ptr<void>> KeptShares;
    // Calls that reached the worker after it was given up.
    int CallsAfterAbandon = 0;

    void Report(TFileAction action, qint64 count, bool speedLimit = true)
    {
        Handler(action, count, speedLimit);
    }
    void EndThread() { KeptShares.clear(); }
};

class TFakeWorker : public TCopyWorker
{
public:
    explicit TFakeWorker(std::shared_ptr<TFakeWorkerState> state, TLoans loans = {})
        : TCopyWorker(std::move(loans))
        , S(std::move(state))
    {
    }
    ~TFakeWorker() override { S->Freed = true; }

    void SetOnProgress(const TFileProgressEvent& handler) override
    {
        Touch();
        S->Handler = handler;
    }
    void SetReportsQueued(bool queued) override
    {
        Touch();
        S->ReportsQueued = queued;
    }
    void Start() override
    {
        Touch();
        S->Started = true;
        S->Calls.push_back("start");
    }
    bool Done() const override
    {
        Touch();
        return S->Done;
    }
    bool Paused() const override
    {
        Touch();
        return S->Paused;
    }
    void SetPaused(bool paused) override
    {
        Touch();
        if (S->Done || paused == S->Paused)
            return;
        S->Paused = paused;
        S->PauseRequests.push_back(paused);
        S->Calls.push_back(paused ? "pause" : "resume");
    }
    void CancelThread() override
    {
        Touch();
        S->Cancelled = true;
        S->Calls.push_back("cancel");
        if (S->EndsOnCancel && !S->Paused) {
            S->Done = true;
            S->ErrorCode = int(faCopy) | rcCancelled;
        }
    }
    int ErrorCode() const override
    {
        Touch();
        return S->ErrorCode;
    }
    QString ErrorText() const override
    {
        Touch();
        return S->ErrorText;
    }
    int Ratio() const override
    {
        Touch();
        return S->Ratio;
    }
    qint64 TransferredSize() const override
    {
        Touch();
        return S->Size;
    }
    void Abandon(std::vector<std::shared_ptr<void>> shares) override
    {
        Touch();
        S->Abandoned = true;
        S->Calls.push_back("abandon");
        S->KeptShares = std::move(shares);
    }

private:
    void Touch() const
    {
        if (S->Abandoned)
            ++S->CallsAfterAbandon;
    }
    std::shared_ptr<TFakeWorkerState> S;
};

} // namespace qv::test
