// The options of one cleanup task: the backup location cleaned up, what is deleted (files, the
// root folders below the location, or only security copies), how objects are chosen (age, name
// filter, types, vanished source, free space), how deletion works and how the run logs and
// reports. The cleanup dialog shows this record, task files (".cuj") and the program settings
// fill it, and the runs read it, so a cleanup task runs without the dialog.
#pragma once

#include "base/BuConsts.h"
#include "base/TextFilter.h"
#include "platform/DateTime.h"
#include "task/FtpParams.h"
#include "task/MailData.h"

#include <QString>
#include <QStringList>

namespace qv {

// What a cleanup deletes ("Subject" of the task file).
enum TCleanupObject : int { coFiles = 0, coDirs = 1, coBakFiles = 2 };
// What the source of a file is looked up in ("Sync"): off, the folders the backup was made
// from (found through its drive folders), the folder SyncDir.
enum TCleanupSync : int { csNoSync = 0, csOrigin = 1, csSelect = 2 };
// The type selection ("Types"): all, only the listed types, all but them.
enum TCleanupTypes : int { ctAll = 0, ctInclude = 1, ctExclude = 2 };
// The unit of "Delete security copies older than".
enum TSecAgeUnit : int { suWeeks = 0, suMonths = 1, suYears = 2 };

// The space "Delete only the oldest files to free at least this disk space:" starts with, and
// what a size text that cannot be read is stored as.
inline constexpr qint64 DefaultCleanupSpace = 104857600;

struct TCleanupOptions
{
    // --- the location
    QString Dir; // cbDir; may be in volume-label form (":label:/dir")
    QStringList DirHistory; // most recent first
    bool CuFtp = false; // the location is a directory of an FTP server
    TFtpParams FtpPar;
    QString UserAccount; // credentials for the location; never logged or shown
    QString UserPwd;

    // --- what is deleted and how it is chosen
    int Subject = coFiles;
    int AgeMode = 2; // 0 all, 1 days, 2 weeks, 3 months, 4 years, 5 before Date, 6 since Date
    int TimeCount = 4; // 1 .. 999
    TDateTime Date = 0; // time of day 0
    bool FilterRegular = false; // DFilter, case-insensitive
    TFilterMode FilterMode = fmOff;
    QString Filter = QStringLiteral("*");
    int Types = ctAll;
    QString TypeList; // comma-separated extensions without the dot
    bool Unpack = true; // "Examine compressed single files"
    bool HasCrypt = true; // "Consider enc files"
    int Sync = csNoSync;
    QString SyncDir;
    QStringList SyncDirHistory;
    QString DriveIdent; // pattern of the drive folders; '?' stands for the drive
    bool DelVol = false; // free-space mode (local, without synchronisation)
    QString VolSize; // edVolSize: a size text ("100 MB", "2 GiB")

    // --- how
    bool Recycle = false; // "Use Recycle Bin": the freedesktop trash
    bool EmptyDirs = false; // "Retain empty directories"
    bool EmptyRoot = false; // "Retain empty root directories"
    // Security copies made by backups and by synchronisation: kept when files are deleted,
    // deleted when only security copies are. DirPrefix, FileSuffix, Selection and
    // BDateSeparator count.
    TSecSettings BakSec;
    TSecSettings SyncSec;
    bool SecAge = false; // "Delete security copies older than"
    int SecCount = 6; // 1 .. 999
    int SecUnit = suMonths;

    // --- reports
    int ProtMode = 0; // log mode bits
    QString TaskLogName; // log-name pattern; empty: the default name
    TMailMode MailMode = mmNone;
    TMailData MailData;
};

// The part of the options set aside while a task file is shown; closing the dialog brings them
// back. The location, the FTP choice, the account, the mail and the log name are not part of it.
struct TDOptions
{
    int DeleteMode = 2; // AgeMode
    int SyncMd = csNoSync;
    int TmCount = 4;
    int SMode = coFiles;
    int PMode = 0;
    int SecMode = 4102; // the SecOptions value
    qint64 VolSize = DefaultCleanupSpace;
    TDateTime Date = 0;
    bool Incl = false;
    bool Excl = false;
    bool DelVol = false;
    bool Unpack = true;
    bool NoCrypt = true; // HasCrypt
    bool EmptyDirs = false;
    bool Recycle = false;
    TSecSettings Bak;
    TSecSettings Sync;
    QString SDir;
    QString DrvId;
    QString Types;
    bool RegExp = false;
    TFilterMode FilterMode = fmOff;
    QString FilterString;
    TFtpParams FFtpPar;
};

} // namespace qv
