#include "shell/RunTasks.h"

#include "base/ExtSysUtils.h"
#include "base/Prompts.h"
#include "platform/Gettext.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The pause between two passes, and the longest wait for one child within a pass.
constexpr int PassInterval = 100;

} // namespace

TRunTasks::TRunTasks(const QString& program, const QStringList& baseArgs, bool startPaused)
    : FProgram(program)
    , FBaseArgs(baseArgs)
    , FPaused(startPaused)
{
    start(QThread::NormalPriority);
}

TRunTasks::~TRunTasks()
{
    {
        QMutexLocker lock(&FLock);
        FStop = true;
        FWake.wakeAll();
    }
    wait();
}

bool TRunTasks::AddTask(const QString& name)
{
    QMutexLocker lock(&FLock);
    if (FFinished)
        return false;
    for (const TEntry& entry : std::as_const(FTasks)) {
        // File names are case-sensitive: another case is another task file.
        if (entry.Name == name)
            return true;
    }
    FTasks.append({name});
    return true;
}

void TRunTasks::SetPaused(bool value)
{
    QMutexLocker lock(&FLock);
    if (FFinished || FPaused == value)
        return;
    FPaused = value;
    if (!value)
        FWake.wakeAll();
}

void TRunTasks::ReportStartError(const QString& msg)
{
    // The object lives on the main thread: the call runs there, and is dropped when the runner
    // is freed before it was delivered.
    QMetaObject::invokeMethod(
        this,
        [this, msg] {
            if (OnStartError)
                OnStartError(msg);
            else
                ErrorDialog(msg);
        },
        Qt::QueuedConnection);
}

bool TRunTasks::StopRequested(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!FStop && FWake.wait(&FLock, deadline)) { }
    return FStop;
}

void TRunTasks::run()
{
    QMutexLocker lock(&FLock);
    for (;;) {
        while (FPaused && !FStop)
            FWake.wait(&FLock);
        if (FStop)
            break;

        for (qsizetype i = 0; i < FTasks.size(); ++i) {
            TEntry& entry = FTasks[i];
            if (entry.Handle != 0 || entry.Done)
                continue;
            // Every part is one argument of the child: a task name with blanks or quotes
            // reaches it whole.
            const QStringList command = QStringList {FProgram} + FBaseArgs
                + QStringList {u"/xinst:"_s + QString::number(i + 1), entry.Name};
            try {
                entry.Handle = StartProcessCommand(command, QString());
            } catch (const EProcessError& e) {
                ReportStartError(SafeFormat(_("Error on starting Quillon: %s"), {e.Message()}));
                entry.Done = true;
            }
        }

        // The children are waited for without the lock, so that the main thread can add tasks
        // meanwhile. Only this thread removes entries, so the positions stay valid.
        QList<std::pair<qsizetype, TProcessHandle>> running;
        for (qsizetype i = 0; i < FTasks.size(); ++i) {
            if (FTasks[i].Handle != 0 && !FTasks[i].Done)
                running.append({i, FTasks[i].Handle});
        }
        lock.unlock();
        QList<qsizetype> ended;
        for (const auto& [index, handle] : std::as_const(running)) {
            if (WaitForProcess(handle, PassInterval, false) != WaitTimeout)
                ended.append(index);
        }
        lock.relock();
        for (const qsizetype index : std::as_const(ended))
            FTasks[index].Done = true;
        for (qsizetype i = FTasks.size() - 1; i >= 0; --i) {
            if (FTasks[i].Done)
                FTasks.removeAt(i);
        }

        if (StopRequested(PassInterval))
            break;
        // A paused runner is about to receive tasks: it stays.
        if (FTasks.isEmpty() && !FPaused) {
            FFinished = true;
            return;
        }
    }
    for (const TEntry& entry : std::as_const(FTasks)) {
        if (entry.Handle != 0 && !entry.Done)
            CloseProcessHandle(entry.Handle);
    }
    FTasks.clear();
    FFinished = true;
}

} // namespace qv
