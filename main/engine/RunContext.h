// What the phases of one backup run share: the values the set-up decided, the run's counters,
// the destination that was connected, and the services the run owns while its source
// directories are worked through. The run (BackupRun) fills it; the loop over the source
// directories (SourceLoop) reads and updates it; the completion reads what the loop left.
#pragma once

#include "base/BuConsts.h"
#include "engine/DestConnection.h"
#include "engine/EngineTypes.h"
#include "engine/FileSelection.h"

#include <QByteArray>
#include <QString>
#include <QThread>

namespace qv {

class TBackupSourceLocator;
class TCopyClock;
class TCopySupervisor;
class TDestFileOps;
class TEncryption;
class TFtpLinkWriter;
class TFtpScanPath;
class TFtpSyncWalk;
class TMainWindowServices;
class TRunFtp;
class TRunLog;
class TRunMail;
class TRunProgressView;
class TTaskData;
class TZipDestination;
struct TQvSettings;

// The run's counters: what the scans count, and the destination files deleted by clearing and
// by synchronisation.
struct TRunCounters
{
    TScanCounters Scan;
    int ClearDeleted = 0;
    int SyncDeleted = 0;
};

// The run's own state, set anew by every run.
struct TRunValues
{
    // ---- Arguments of the run
    // The automatic-backup slot (1 to 16) that runs the task; -1 for a start from the task
    // window (and a listed task with actions allowed); 0 for other unattended starts.
    int Nr = 0;
    QString TaskPath;
    TInteraction InterAct = iaPrompt;

    // ---- Set-up
    QString Title; // "Automatic backup 3: …", "Backup task: …", "New backup task"
    QString Header; // Title with the mode suffix (" (F)", " (D)+(Encrypted)", …)
    int WaitValue = 0; // the progress display's wait value of the interaction mode
    bool Prompting = false; // the user may be asked (iaPrompt, iaErrorPrompt)
    bool MediaPrompting = false; // a medium or destination may be asked for (also iaQuietError)
    bool SyncOn = false; // this run synchronises
    int RunMode = 0; // 0 update, 1 full, 2 differential, 3 incremental
    QString ModeText; // "Update", "Full (new)", "Differential", "Incremental"
    bool Rotation = false; // the run is a step of a slot's rotation cycle
    bool FullRun = false; // a cycle or a forced mode made this a full run
    bool DiffCycle = false; // a cycle or a forced mode made this a differential run
    bool LockTaken = false; // this run created the lock file and removes it at its end
    QByteArray ActPwd; // the encryption password in force (UTF-8); empty: no encryption
    bool Encrypt = false; // this run encrypts
    int KeyMode = 3; // 1 for 128-bit, 3 for 256-bit keys

    // ---- Start-up and destination
    QString BaseDest; // the destination after its placeholders were expanded
    // A snapshot in use: the source prefix it replaces, "=", the snapshot's path; else empty.
    QString ReplSourceDrv;
    TDestConnection Dest; // what the destination connection found
    bool DestOk = false; // the source loop runs

    // ---- Results
    TRunCounters Counters;
    QString ErrorText; // ends the run with this text when not empty
    QString StatusLine;
    bool SyncErrors = false; // a synchronisation step reported errors
    bool ProgramFailed = false; // an external program before or after the backup failed

    // ---- What the source loop leaves for the completion
    QString LastDestFolder; // destination folder of the last directory worked on
    QString LastSecurityRoot; // its security root (empty for the one-zip layouts)
    bool ZipWriterFailed = false; // the run's archive (layout 4) could not be created
};

// The services of the run while its source directories are worked through. Nothing is owned:
// the run owns them and keeps them alive from the destination connection to the completion.
struct TRunContext
{
    TTaskData& Task;
    TRunState& State;
    TRunValues& Run;
    TRunLog& Log;
    TRunMail& Mail;
    TRunProgressView& Progress;
    TMainWindowServices& MainWindow;
    const TQvSettings& Settings;
    // The sleeps and message loop of the waits, and the one supervision of the copy workers.
    TCopyClock& Clock;
    TCopySupervisor& Supervisor;
    TDestFileOps& DestOps;
    // The task's source locator (also installed in the task with SetLocator).
    TBackupSourceLocator& Locator;
    // The time slot and name filters from the command line for the file selection.
    TSelectionRun Selection;
    // The encryption of single-file copies (layouts 0 to 3) when the run encrypts; else null.
    TEncryption* Encryption = nullptr;
    // The archives of the zip layouts (4 to 7); null for the folder layouts.
    TZipDestination* Zip = nullptr;
    // The FTP client and the scan's FTP branch for an FTP destination; null otherwise.
    TRunFtp* Ftp = nullptr;
    TFtpScanPath* FtpScan = nullptr;
    TFtpLinkWriter* FtpLinks = nullptr;
    // The synchronisation walk of an FTP destination; null otherwise.
    TFtpSyncWalk* FtpSync = nullptr;
};

// The loop over the task's source directories, between the destination connection and the
// completion of the run. It ends early when the user cancels or stops the run.
class TRunSourceLoop
{
public:
    virtual ~TRunSourceLoop() = default;
    virtual void RunSourceLoop(TRunContext& context) = 0;
};

// A backup run of the task loaded in the engine object, from its set-up to its result. The
// caller has opened the task's log and made the run's archive name; it closes the log after.
class TBackupRunner
{
public:
    virtual ~TBackupRunner() = default;
    virtual TBuResult RunBackupTask(int nr, const QString& taskPath, TInteraction interAct) = 0;
    // What the caller made for the next run just before RunBackupTask: the run's archive name
    // (from the command line's or the task's pattern) and the priority of its copy workers.
    virtual void PrepareRun(const QString& /*zipName*/, QThread::Priority /*copyPriority*/) { }
};

} // namespace qv
