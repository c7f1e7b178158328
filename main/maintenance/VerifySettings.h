// Where verify options are kept: verify task files (".vfj": a whole verify task, written with
// mode 0600 since they may hold passwords), the program settings (sections "Verify", "VSource"
// and "VDestination": what the user last chose), the record set aside while a task file is
// shown, the age selection as the run uses it, and the values a new verify task takes over
// from the backup task it is made for.
#pragma once

#include "base/BuConsts.h"
#include "maintenance/VerifyOptions.h"
#include "restore/ToolTaskKeys.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace qv {

class TMemIniFile;
class TUnicodeIniFile;

inline constexpr auto VerifyTaskExt = "vfj";

// --- task files
// Reads a task file into Options in the order the reader keeps (keys that are absent take
// their defaults, some of which are the current values of Options: log mode, drive
// identifier). VfFtp is cleared first. A file that exists and cannot be read leaves Options
// untouched and answers false with the error's text in ReadError. FilterError: the filter's
// error text when the stored filter is refused (Filter then holds the match-all text), else
// empty. A layout other than vmSingle whose Source does not end in ".zip" reads as vmSingle;
// mail is on only with a server and recipients; a user password only with a user.
[[nodiscard]] bool ReadVerifyTaskFile(const QString& fileName, TVerifyOptions& options,
                                      QString& filterError, QString& readError);
// Writes a task file, keeping its unknown sections (section "Global" of older versions is
// dropped); false with the error's text when the file cannot be written (the file on disk then
// stays as it was). The file is readable by its owner only, also when an older one is
// rewritten. "Directory" is written only for vmFolderZip; "Password" only with a fixed password.
[[nodiscard]] bool WriteVerifyTaskFile(const QString& fileName, const TVerifyOptions& options,
                                       QString& error);

// The four security-copy keys of section "Verify" (BakPrefix, BakSuffix, SyncPrefix,
// SyncSuffix), with the program's security-copy settings as defaults; Selection of both
// becomes both members.
void ReadSecCopyNames(const TMemIniFile& Ini, TSecSettings& BakSec, TSecSettings& SyncSec);
void WriteSecCopyNames(TUnicodeIniFile& Ini, const TSecSettings& BakSec,
                       const TSecSettings& SyncSec);
// The program's security-copy prefixes and suffixes with both members selected.
void DefaultSecCopyNames(TSecSettings& bakSec, TSecSettings& syncSec);

// --- the dialog's own settings in the program settings file
// Histories only when their section exists; LastSource the remembered location (also put on
// top of the location history). Afterwards AgeMode 0, Origin checked, ZipBase empty, the drive
// identifier the program's default.
void ReadVerifySettings(const TMemIniFile& ini, TVerifyOptions& options, QString& lastSource);
// Rewrites the history sections (50 entries at most) and section "Verify" (emptied first).
// Raises EWriteError, changing nothing, when an entry or a value holds a line break; the caller
// saves the file and reports a failure.
void WriteVerifySettings(TUnicodeIniFile& ini, const TVerifyOptions& options);

// --- the record set aside while a task file is shown
TVOptions SaveOptions(const TVerifyOptions& options);
// The values of TVOptions back (a date after today + 365 days is not put back), then no fixed
// password, both security-copy selections both members, no mail.
void RestoreOptions(const TVOptions& saved, TVerifyOptions& options);

// --- the age selection
struct TVerifyAge
{
    QString Text; // "Only files older than 3 days", "All files"
    quint32 RefTime = 0; // seconds since 1970-01-01 UTC of the local reference moment
    int Kind = 0; // 0 all, 1 older, 2 since, 3 only that day
};
// The age selection of the options, with Today the current local date.
TVerifyAge GetAgeFilter(const TVerifyOptions& options, TDateTime today);

// --- a new task for a backup task
// The values taken over from the backup task file BuTask (".buj"): layout, location, the
// comparison folder (empty: compare with the source), drive identifier, compression, security
// copies, credentials, FTP settings; defaults when the file does not exist. The rest of Options
// is left as it is.
struct TVerifyTakeOver
{
    bool Found = false; // the backup task file was read
    bool Ftp = false;
    QString Source; // empty: the location is not known (the field keeps its text)
    QString ZipBase;
    QString Dest; // empty: compare with the source
    QString DriveIdent;
    int VerifyMode = vmSingle;
    bool UnComp = false;
    TSecSettings BakSec;
    TSecSettings SyncSec;
    QString UserAccount;
    QString UserPwd;
    TFtpParams FtpPar; // with CaseMode tcNone and the directory before its first placeholder
    // The backup task file exists but cannot be read (Found is false, the defaults are given).
    QString Error;
};
TVerifyTakeOver ReadVerifyTakeOver(const QString& buTask);
// The zip name of a backup as a search pattern: the text before its first '%' followed by "*";
// unchanged when it holds no '%'.
QString ZipNamePattern(const QString& zipName);

// --- what verify and cleanup task files share (with restore: restore/ToolTaskKeys.h)

// The connection and report sections: "Ftp" (from the defaults), "Mail" with key "SendMail" of
// Section (mail only with a server and recipients) and "User" (its password only with a user).
void ReadTaskConnection(const TMemIniFile& ini, const QString& section, TFtpParams& ftpPar,
                        TMailMode& mailMode, TMailData& mailData, QString& userAccount,
                        QString& userPwd);
// Writes section "Ftp", key "SendMail" of Section, sections "Mail" and "User", in this order;
// the passwords as stored-password text, the account's only with an account.
void WriteTaskConnection(TUnicodeIniFile& ini, const QString& section, const TFtpParams& ftpPar,
                         TMailMode mailMode, const TMailData& mailData, const QString& userAccount,
                         const QString& userPwd);

// The values of a backup task file that every task made for it takes over.
struct TBackupTaskValues
{
    bool Ftp = false; // [Global] FtpBackup
    QString Destination; // [Global] Destination as stored; empty for an FTP backup
    QString DriveId; // [Global] DriveId, the program's default identifier when missing
    // Section "Ftp" of an FTP backup with CaseMode tcNone and its directory cut before the
    // first component holding a placeholder; the defaults for a local backup.
    TFtpParams FtpPar;
    // Its security-copy names, with empty selections.
    TSecSettings BakSec;
    TSecSettings SyncSec;
    QString UserAccount;
    QString UserPwd; // only with an account
};
// The backup task file buTask opened for reading: null when there is no such file, and null
// with the reason in Error when it exists but cannot be read.
std::unique_ptr<TUnicodeIniFile> OpenBackupTask(const QString& buTask, QString& error);
void ReadBackupTaskValues(const TMemIniFile& ini, TBackupTaskValues& values);

} // namespace qv
