// The options of one restore: where the backup lies and how it is laid out, where the files go,
// which versions and files are taken, what is restored besides the contents, and how the run
// logs and reports. The restore window shows this record, the task files and the program
// settings fill it, and the scans and the restore pass read it, so a restore runs without the
// window.
#pragma once

#include "base/BuConsts.h"
#include "base/TextFilter.h"
#include "platform/DateTime.h"
#include "task/FtpParams.h"
#include "task/MailData.h"

#include <QString>
#include <QStringList>

namespace qv {

// Restore modes.
enum TRestoreMode : int { rmSingle = 0, rmFolderZip = 1, rmZip = 2 };

// Overwrite rules (the index of the window's radio group).
enum TOverwriteRule : int { orAll = 0, orOlder = 1, orNone = 2 };

struct TRestoreOptions
{
    // --- where from
    QString Source; // a folder, ":label:/rest", or in the zip modes a ".zip" file
    QStringList SourceHistory; // most recent first
    bool RsFtp = false;
    TFtpParams FtpPar;
    int RestMode = rmSingle;

    // --- where to
    bool Origin = false; // to the source folders named by the backup's drive folders
    QString Dest; // the selected folder
    QStringList DestHistory;
    QString DriveIdent; // pattern of the drive folders, "?" for the drive

    // --- which files
    int Overwrite = orOlder;
    int DeltaTime = 2; // seconds, at least 1
    bool DstIgnore = false; // a one-hour difference counts as equal
    int AgeMode = 0; // 0 .. 11
    int TimeCount = 1; // 1 .. 999; the unit follows from AgeMode
    TDateTime Date = 0; // the chosen day (time of day 0)
    bool FilterRegular = false;
    TFilterMode FilterMode = fmOff;
    QString Filter; // the filter text of RFilter
    bool SecurityCopies = false; // "Take security copies into account"
    TSecSettings BakSec;
    TSecSettings SyncSec;

    // --- how
    bool GzUnpack = true; // "gz/gze"
    bool ZipUnpack = false; // "zip files"
    bool NoDecrypt = false; // "No decryption of *.enc files"
    bool EmptyDirs = false;
    bool ResArchive = false; // "Reset archive bit"
    bool Sync = false; // delete target files that are not in the backup
    bool CreationTime = false;
    bool Perms = false;
    bool Summary = false;
    bool Junctions = false;
    bool AltStreams = false;
    bool ClearDest = false; // set only by a task file
    QString DefPwd; // fixed password of encrypted files; never logged or shown
    QString UserAccount; // credentials for the backup location
    QString UserPwd;

    // --- reports
    int ProtMode = 0; // log mode bits
    QString TaskLogName; // log-name pattern
    TMailMode MailMode = mmNone;
    TMailData MailData;
};

// The part of the options set aside while a task file is open; closing the window brings them
// back.
struct TROptions
{
    QString Source;
    QString Dest;
    int Overwrite = orOlder;
    int RAMode = 0;
    int TmCount = 1;
    int PMode = 0;
    int DTime = 2;
    int RMode = rmSingle;
    TDateTime Date = 0;
    bool DIgnore = false;
    bool RegExp = false;
    bool Org = false;
    bool SecEnabled = false;
    bool GzPack = true;
    bool ZipPack = false;
    bool Decrypt = false; // the box that switches decryption off
    bool ResArc = false;
    TSecSettings Bak;
    TSecSettings Sync;
    TFilterMode FilterMode = fmOff;
    QString DrvId;
    QString FilterString;
    TFtpParams FFtpPar;
};

// The unit of the period age modes 3 to 10 (0 days, 1 weeks, 2 months, 3 years); 0 otherwise.
inline int AgeUnitOf(int ageMode)
{
    return ageMode >= 3 && ageMode <= 10 ? (ageMode - 3) / 2 : 0;
}

} // namespace qv
