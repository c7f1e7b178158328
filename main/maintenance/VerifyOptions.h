// The options of one verify task: where the backup lies and how it is laid out, what it is
// compared with, which files are taken, and how the run logs and reports. The verify dialog
// shows this record, task files (".vfj") and the program settings fill it, and the runs read it,
// so a verify task runs without the dialog.
#pragma once

#include "base/BuConsts.h"
#include "base/TextFilter.h"
#include "platform/DateTime.h"
#include "task/FtpParams.h"
#include "task/MailData.h"

#include <QString>
#include <QStringList>

namespace qv {

// Layouts of a backup.
enum TVerifyMode : int { vmSingle = 0, vmFolderZip = 1, vmZip = 2 };

struct TVerifyOptions
{
    // --- the backup
    int VerifyMode = vmSingle;
    bool VfFtp = false; // the backup lies in a directory of an FTP server
    TFtpParams FtpPar;
    // A folder (vmSingle), else the ".zip" file; may be in volume-label form (":label:/dir").
    QString Source;
    QStringList SourceHistory; // most recent first
    QString ZipBase; // vmFolderZip: the root folder below which the archives lie

    // --- compared with
    bool Origin = true; // the folders the backup was made from (drive folders), else Dest
    QString Dest;
    QStringList DestHistory;
    QString DriveIdent; // pattern of the drive folders; "?" stands for the drive

    // --- which files
    int AgeMode = 0; // 0 .. 11
    int TimeCount = 1; // 1 .. 999
    TDateTime Date = 0; // the chosen day (time of day 0)
    bool FilterRegular = false;
    TFilterMode FilterMode = fmOff;
    QString Filter = QStringLiteral("*"); // the filter text of RFilter
    bool UnpackCB = true; // "Examine compressed single files"
    bool NoDecrypt = false; // "No decryption of *.enc files"
    // Security copies left out; only DirPrefix, FileSuffix and Selection count, and Selection
    // is always both members.
    TSecSettings BakSec;
    TSecSettings SyncSec;

    // --- passwords and credentials; never logged or shown
    QString DefPwd; // fixed password of encrypted files
    QString UserAccount; // credentials for the backup location
    QString UserPwd;

    // --- reports
    int ProtMode = 0; // log mode bits
    QString TaskLogName; // log-name pattern; empty: the default name
    TMailMode MailMode = mmNone;
    TMailData MailData;
};

// The part of the options set aside while a task file is shown; closing the dialog brings them
// back.
struct TVOptions
{
    QString Source;
    QString ZBase;
    QString Dest;
    int RAMode = 0;
    int TmCount = 1;
    int PMode = 0;
    int BuMode = vmSingle;
    TDateTime Date = 0;
    bool Org = true;
    bool RegExp = false;
    bool UnPack = true;
    bool Decrypt = false;
    TSecSettings Bak;
    TSecSettings Sync;
    TFilterMode FilterMode = fmOff;
    QString DrvId;
    QString FilterString;
    TFtpParams FFtpPar;
};

} // namespace qv
