// Types the scan, the copy paths and the run services share: the record of the pending copy,
// the scan's counters and the per-file result of a copy.
#pragma once

#include "base/BuConsts.h"
#include "files/ExtFileTools.h"

#include <QString>
#include <QStringList>

namespace qv {

class TZipArchiveControl;

// Per-file result of a backup copy besides the file-operation result codes (FileErrors.h).
enum TCopyOutcome : int {
    coUnchanged = 1,
    coCopied = 2,
    coDestFull = 3,
    coTooLarge = 4, // too large for the destination's file system
    coAttributesOnly = 5,
};

// What the scan does after a copy was evaluated.
enum TEvalOutcome : int {
    eoContinue = 0,
    eoStop = 1,
    eoCopyAgain = 2, // after a change of storage medium
};

// The file whose copy is pending in a scan.
struct TCopyProps
{
    QString SName; // full path of the source
    QString RName; // where to read it from (the snapshot's path, or SName)
    QString DName; // destination name before the method's extension
    QString EName; // final destination name
    QString TName; // name the worker writes to; empty for zip entries
    QString DDir;
    QString ErrMsg;
    TFileInfo SInfo;
    TFileTimestamps Timestamps;
    bool DExist = false;
    bool Valid = false;
    FILETIME LwTime = 0; // last-write time of the existing destination file, 0 when none
    int CRatio = -1; // compression ratio in per mille, -1 when none
};

// The counters of one scan; the run turns them into the statistics and the summary.
struct TScanCounters
{
    int FileCount = 0; // handled (compared, copied or not)
    int CopyCount = 0; // copied, with or without a warning
    int ErrorCount = 0;
    int WarningCount = 0; // copied with a warning
    qint64 CopiedBytes = 0;
    qint64 ByteCount = 0; // of the handled files
    qint64 FailedBytes = 0;
};

// The state of one backup run that the scan, the copy paths and the run services share. The
// run sets it up before the first scan; each field says who changes it.
struct TRunState
{
    // Why a stopped scan stopped: set by the evaluation of copies and by the cancel messages.
    TBuStatus BuStatus = bsOK;
    // Time-outs still allowed; set from the task's TimeOutMax when the run starts.
    int TimeOutCount = 5;
    // Expected total of the run in bytes from the stored statistics, 0 when unknown.
    qint64 TotalSize = 0;
    // The destination is an FTP server.
    bool BuFtp = false;
    // The task's destination layout (0 to 3 folders, 4 to 7 zip archives); set when the run
    // starts.
    int DestMode = 0;
    // The destination folder of the task, below which the drive folders lie; set when the run
    // starts.
    QString BaseDir;
    // When the run started; the progress display counts the elapsed time from it.
    TDateTime StartTime = 0;
    // The zip archive being written, set by the zip destinations while one is open (not owned).
    TZipArchiveControl* ZipArchive = nullptr;
    // File system of the source being backed up; set by the run for each source.
    TFileSystem SourceType = fsNotAvail;
    // Archive layouts: the sources to delete after the backup (task DeleteFile), queued by the
    // evaluation of their copies and deleted only once their archive is in place.
    QStringList ArchivedSources;
};

// True when files of the file system carry owners, modes and ACLs worth copying: NTFS, LTFS,
// remote, ReFS, Btrfs and the native file systems of this system (fsExt4).
bool CarriesPermissions(TFileSystem fs);
// True when files of the file system keep user xattrs (their streams and summaries): NTFS,
// ReFS, Btrfs and the native file systems of this system.
bool KeepsXattrs(TFileSystem fs);

// True when either external program of a task is switched on.
bool ExtActive(int preFlags, int postFlags);

} // namespace qv
