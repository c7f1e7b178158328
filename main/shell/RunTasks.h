// The parallel task runner: a worker thread that starts one batch instance of the main program
// per task file and waits for them, so that the main window stays responsive and its caller can
// poll for the end.
#pragma once

#include "base/ProcessUtils.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>

namespace qv {

class TRunTasks : public QThread
{
public:
    // Program: the executable of the children; BaseArgs: their switches without "/xinst:" and
    // the task file, each one argument as it stands. The thread starts at once; StartPaused lets
    // the caller add a whole batch before the first child starts.
    TRunTasks(const QString& program, const QStringList& baseArgs, bool startPaused = false);
    // Children that still run are let go of: each one is a batch run of its own and ends by
    // itself. Tasks not started yet are dropped.
    ~TRunTasks() override;

    // Adds a task unless the list holds it already (the same name exactly). False
    // when the runner has finished and takes no more tasks: the caller needs a new runner.
    bool AddTask(const QString& name);
    // While paused no further child is started, and the runner does not finish.
    void SetPaused(bool value);
    // The work loop has ended (the list became empty).
    bool Finished() const { return FFinished; }

    // Called on the main thread with the text of a child that could not be started; without a
    // handler the text goes to the prompt service as an error box.
    std::function<void(const QString& msg)> OnStartError;

protected:
    void run() override;

private:
    struct TEntry
    {
        QString Name;
        TProcessHandle Handle = 0;
        bool Done = false;
    };

    // Hands the text of a failed start to the main thread, which shows it; never waits for it.
    void ReportStartError(const QString& msg);
    // Waits up to Ms for the destructor's stop; true when it came.
    bool StopRequested(int ms);

    const QString FProgram;
    const QStringList FBaseArgs;
    // Guards everything below it.
    mutable QMutex FLock;
    QWaitCondition FWake;
    QList<TEntry> FTasks;
    bool FPaused;
    bool FStop = false;
    std::atomic<bool> FFinished {false};
};

} // namespace qv
