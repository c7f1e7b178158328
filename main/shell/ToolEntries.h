// The windows and runs of restore, verify and cleanup tasks as program control reaches them.
// Kind is mpRestore, mpVerify or mpCleanup. The subsystems of the three tools fill it in; the
// default has none: a run is logged as not available and ends with the status of an invalid
// task, and the windows open nothing.
#pragma once

#include "base/BuConsts.h"

#include <QString>

namespace qv {

enum TMainPage : int;

class TToolEntries
{
public:
    virtual ~TToolEntries() = default;
    // Runs one task file (it exists, or is read as empty) with the waiting time Wait, the action
    // SelAction preset after the run and the interaction mode; the run's result. The run sets
    // the exit status.
    virtual TBuResult RunTask(TMainPage kind, const QString& taskFile, int wait, int selAction,
                              TInteraction iaMode);
    // A new task of the kind for the backup task BuTask, or the task file edited, in the kind's
    // window; the task file the window read or wrote, empty when none.
    virtual QString NewTask(TMainPage kind, const QString& buTask);
    virtual QString EditTask(TMainPage kind, const QString& taskFile);
    // The windows go back to their first place; their settings are written to the program
    // settings file (at the program's end, once).
    virtual void ResetPositions() { }
    virtual void SaveSettings() { }
};

} // namespace qv
