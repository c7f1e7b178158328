// One backup task run from its task file as the main program runs it without the editor: the
// engine's parts for one task (the task data, its log, the run-progress display without a
// window, the loop over the source directories, the run and the run entry) put together.
#pragma once

#include "base/BuConsts.h"
#include "engine/BackupRun.h"
#include "engine/MailReport.h"
#include "engine/RunEntry.h"
#include "engine/RunProgress.h"
#include "engine/SourceLoop.h"
#include "engine/TaskLog.h"
#include "files/CopyThread.h"
#include "task/TaskData.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace qv {

class TMainWindowServices;

// What the command line gives a run besides the task file.
struct TJobInputs
{
    // "mode:", "timeslot:", "backupdir:", the caller, the action after the run, the slot.
    TBackupRunInputs Run;
    // "zip:": the archive name of the run in place of the task's pattern.
    QString CmdZip;
    // The task names of the automatic-backup slots, slot 1 first, for the lines of a slot
    // whose task file is missing.
    QStringList SlotTaskNames;
    // A source folder in place of the task's; the task file is then not updated.
    QString ReplSourceDir;
    // A network account in place of the task's, never stored.
    QString CmdAccount;
    QString CmdPassword;
    // Priority of the copy workers.
    TThreadPriority Priority = QThread::NormalPriority;
    // The program's mailer, lent for the mail report (not owned); null: no mail is sent.
    TmMailer* Mailer = nullptr;
    // The status window while the mail goes out (not owned); null: none.
    TMailStatusView* MailStatus = nullptr;
    // Makes the run's snapshot when the task asks for one; null: no snapshot is made. Not owned.
    TRunSnapshots* Snapshots = nullptr;
};

class TBackupJob
{
public:
    // Progress: a display of the caller's (not owned); null for a display of the job's own,
    // which has no window.
    explicit TBackupJob(TMainWindowServices& mainWindow, TJobInputs inputs = {},
                        TRunProgress* progress = nullptr);
    ~TBackupJob();
    TBackupJob(const TBackupJob&) = delete;
    TBackupJob& operator=(const TBackupJob&) = delete;

    // Runs the task file TaskPath for the automatic-backup slot Nr (1 to 16; 0 or below for
    // other starts) with InterAct. The exit status goes to the main window; the task stays
    // loaded after the run. Never raises.
    TBuResult RunTaskFile(int nr, TInteraction interAct, const QString& taskPath);

    TTaskData& Task() { return FTask; }
    TTaskLog& Log() { return FLog; }
    TRunProgress& Progress() { return FProgress; }
    TBackupRun& Run() { return FRun; }

private:
    TJobInputs FInputs;
    TTaskData FTask;
    TTaskLog FLog;
    std::unique_ptr<TRunProgress> FOwnProgress;
    TRunProgress& FProgress;
    TSourceLoop FLoop;
    std::unique_ptr<TMailReport> FMail;
    TBackupRun FRun;
    TRunEntry FEntry;
};

} // namespace qv
