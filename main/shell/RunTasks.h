// The parallel task runner: a worker thread that starts one batch instance of the main program
// per task file and waits for them, so that the main window stays responsive and its caller can
// poll for the end.
#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

namespace qv {

class TRunTasks : public QThread
{
public:
    // Program: the executable of the children; BaseArgs: their switches without "/xinst:" and
    // the task file. The thread starts at once, not paused.
    TRunTasks(const QString& program, const QStringList& baseArgs);
    ~TRunTasks() override;

    // Adds a task unless the list holds it already (compared without regard to case).
    void AddTask(const QString& name);
    // While paused no further child is started.
    void SetPaused(bool value);
    // The work loop has ended (the list became empty).
    bool Finished() const;

    // Called on the main thread with the text of a child that could not be started; without a
    // handler the text goes to the prompt service as an error box.
    std::function<void(const QString& msg)> OnStartError;

protected:
    void run() override;
};

} // namespace qv
