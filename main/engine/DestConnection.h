// How a backup run reaches its destination before the first source directory: the expected
// total, the FTP server (through the run's FTP client) or the local, removable or network folder
// (volume labels, share logon, medium prompts, write test), the destination root with the
// folder of a rotation step, the run mode written into the task, the method line and the time
// stamp of the previous run.
#pragma once

#include "base/BuConsts.h"
#include "base/Prompts.h"
#include "platform/DateTime.h"

#include <QPoint>
#include <QString>

namespace qv {

class TDestFileOps;
class TMainWindowServices;
class TRunFtp;
class TRunLog;
class TRunMail;
class TRunProgressView;
class TTaskData;
struct TRunState;

// What the run decided before it connects.
struct TDestConnectionParams
{
    // The destination with its placeholders expanded; for an FTP destination the text shown
    // for it.
    QString BaseDest;
    // The folder of the command-line switch "backupdir:"; empty when none was given.
    QString BuDir;
    // The automatic-backup slot (1 to 16) that runs the task, else 0 or -1.
    int Nr = 0;
    // The rotation cycle of that slot.
    TSchedule Schedule;
    // The run's wait value: only 0 lets the run ask for a share's password.
    int WaitValue = 0;
    // The run may ask for a medium or a destination.
    bool MediaPrompting = false;
    // The backup mode forced by the command line (0 none, 1 full, 2 differential, 3
    // incremental).
    int SpecMode = 0;
    // The run mode is full, and was decided by a rotation cycle or a forced mode.
    bool FullRun = false;
    // The cycle or forced mode is differential.
    bool DiffCycle = false;
    // The task's backup mode (0 update, 1 full, 2 differential, 3 incremental).
    int BackupMode = 0;
    // The display name of the run mode ("Update", "Full (new)", …).
    QString ModeText;
    // The caption of the share's password prompt.
    QString Title;
    // Where the FTP password prompts appear (the corner of the start button).
    QPoint PromptPos = CenterOnMainForm;
    // The volume label of the drive of the task's first source directory ("%volume%").
    QString FirstSourceLabel;
};

// How the connection ended; every outcome but dcOK skips the source loop.
enum TDestConnectResult : int {
    dcOK = 0,
    dcNotAvailable = 1, // exit status 2
    // A password prompt was cancelled: exit status 2 with an error text. (A quiet run that lacks
    // a password never gets here: its set-up ends it, CheckRunPasswords.)
    dcPasswordCancelled = 2,
    dcSubDirFailed = 3, // the folder of the rotation step could not be made: error text only
};

struct TDestConnection
{
    TDestConnectResult Result = dcNotAvailable;
    // Ends the run with this text when not empty (the final display, the log and the mail).
    QString ErrorText;
    // The exit status set (TExitStatus; exOK when none).
    int ExitStatus = 0;
    // The local folder after volume labels and "backupdir:" (empty for FTP).
    QString Path;
    // The current remote directory after it was set.
    QString FtpDir;
    // Kind of the local destination (GetPathKind).
    int PathKind = 0;
    // " (<position in the rotation cycle>)", shown behind the destination; empty otherwise.
    QString CycleText;
    // The value of the destination's time-stamp file, read only when the task clears its
    // destination.
    TDateTime PrevTimeStamp = 0;
};

// The steps of the connection, with the run's state and services. The task's archive-bit and
// clearing settings are changed for the run mode and stay changed after the run.
class TDestConnector
{
public:
    TDestConnector(TTaskData& task, TRunState& state, TRunLog& log, TRunProgressView& progress,
                   TRunMail& mail, TDestFileOps& fileOps, TMainWindowServices& mainWindow);

    // The run's FTP client (not owned); needed when the destination is an FTP server.
    void SetFtp(TRunFtp* ftp) { FFtp = ftp; }

    // Sets TotalSize, BaseDir and the task's TargetType in the run state and the task.
    TDestConnection ConnectDestination(const TDestConnectionParams& params);

private:
    bool ConnectFtp(const TDestConnectionParams& params, TDestConnection& r, QString& shownDest);
    bool AskFtpPassword(const TDestConnectionParams& params, const QString& prompt, QString& pwd,
                        TDestConnection& r, const QString& failText);
    bool ConnectLocal(const TDestConnectionParams& params, TDestConnection& r);
    bool WaitForMedium(const QString& path, bool mediaPrompting, QString& stepError);
    void WriteVolumeLines(const TDestConnection& r, bool shareWithAccount);
    void SetRunMode(const TDestConnectionParams& params, TDestConnection& r, bool& ok);
    void WriteMethodLines(const TDestConnectionParams& params, TDestConnection& r);
    void Fail(TDestConnection& r, int nr);
    void Both(int mode, const QString& line);

    TTaskData& FTask;
    TRunState& FState;
    TRunLog& FLog;
    TRunProgressView& FProgress;
    TRunMail& FMail;
    TDestFileOps& FFileOps;
    TMainWindowServices& FMainWindow;
    TRunFtp* FFtp = nullptr;
};

// The write test of a local destination: a test file can be made in the folder that the first
// source directory FirstSource gets below Base in the task's destination mode (the folder is
// made for the test and removed again when it was missing).
bool TestDestWritable(const QString& base, const QString& firstSource, int destMode,
                      const QString& driveId);

// The folder of a rotation step ("BD07", "BW12", "BD007" for cycles of 100 steps and more)
// before the letter of the run mode, and the position text without brackets ("day 3",
// "week 2", "Wednesday", "2. Wednesday").
QString CycleSubFolder(const TSchedule& schedule);
QString CyclePositionText(const TSchedule& schedule);

} // namespace qv
