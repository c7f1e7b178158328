// The unattended entry of a backup run: one task file loaded, its log opened and its archive
// name made, the run handed over, the run status written back, the log closed. A missing or
// unreadable task file is recorded in the program's default log and reported by a box or an
// event-log entry.
// Also the destination text, the label of the first source and the archive name of a task.
#pragma once

#include "base/BuConsts.h"
#include "engine/EngineServices.h"
#include "files/CopyThread.h"
#include "task/TaskData.h"

#include <QString>
#include <QStringList>

namespace qv {

class TBackupRunner;
class TMainWindowServices;
class TTaskLog;
struct TQvSettings;

// The task's local destination with its placeholders expanded ("%volume%" by the label of the
// first source, "%evar(…)%", date, time, user and the counter BackupCount); empty for an FTP
// destination.
QString ExpandDestinationText(const TTaskData& task);
// The volume label of the drive of the first source directory's stored path; empty when the
// task has no source directory or the label cannot be read.
QString GetFirstSourceLabel(const TTaskData& task);
// The archive name of a run from Pattern: its placeholders expanded as in the destination, or
// "QV-Zip-" and today's date ("yyyy-mm-dd") for an empty Pattern; ".zip" appended unless the
// name ends with it in any letter case.
QString MakeZipName(const TTaskData& task, const QString& pattern);

// The update of the task file after a run reports its failures in the run's log.
class TRunLogLineSink : public TTaskLogSink
{
public:
    explicit TRunLogLineSink(TRunLog& log)
        : FLog(log)
    {
    }
    void WriteLine(const QString& line) override { FLog.WriteToLog(1, line); }

private:
    TRunLog& FLog;
};

// Runs one task file for the main window (automatic-backup slots, the schedule timer, task
// files of the command line, the start dialog). Main thread only; the main window calls it for
// one task at a time and again while it returns brRepeat.
class TRunEntry
{
public:
    TRunEntry(TTaskData& task, TTaskLog& log, TBackupRunner& runner,
              TMainWindowServices& mainWindow, const TQvSettings& settings);

    // Loads ATaskPath into the task data, opens its log, makes the run's archive name, runs it
    // and writes its run status back unless it failed. Nr is the automatic-backup slot (1 to
    // 16) that starts the run, 0 or below for other starts. Every exception of the run ends
    // here: it is logged, the exit status becomes exRunErrors and the result brError, so the
    // next task of a list still runs.
    TBuResult DoBackupJob(int nr, TInteraction interAct, TThreadPriority priority,
                          const QString& aTaskPath);

    // The archive name given on the command line; empty when none.
    QString CmdZip;
    // The task names of the automatic-backup slots, slot 1 first, for the lines of a slot
    // whose task file is missing.
    QStringList SlotTaskNames;
    // A real backup, not the editor's simulation; the entry always sets it.
    bool DoBackup = false;
    // What the last call handed to the run: its archive name and the copy workers' priority.
    QString ZipName;
    TThreadPriority CopyPriority = QThread::NormalPriority;

private:
    // Reason empty: the file is missing, which a box or the event log also reports. Otherwise
    // the reader's text of a file it could not read; the reader has shown its own box.
    void TaskNotFound(int nr, TInteraction interAct, const QString& aTaskPath,
                      const QString& reason = QString());
    // Rescans the sources whose statistics are stale (every selected one with ScanDirs).
    void RescanSources(TInteraction interAct);
    void LogUnexpectedError(int nr, const QString& detail);

    TTaskData& FTask;
    TTaskLog& FLog;
    TBackupRunner& FRunner;
    TMainWindowServices& FMainWindow;
    const TQvSettings& FSettings;
};

} // namespace qv
