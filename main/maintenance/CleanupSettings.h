// Where cleanup options are kept: cleanup task files (".cuj": a whole cleanup task, with the
// old meaning of "Mode" in files without "TimeCount", written with mode 0600 since they may
// hold passwords), the program settings (sections "Cleanup", "CSource" and "CSyncDir": what the
// user last chose), the record set aside while a task file is shown, the security-copy age as
// one number, and the values a new cleanup task takes over from the backup task it is made for.
#pragma once

#include "maintenance/CleanupOptions.h"

#include <QString>

namespace qv {

class TMemIniFile;
class TUnicodeIniFile;

inline constexpr auto CleanupTaskExt = "cuj";

// --- task files
// Reads a task file into Options in the order the reader keeps (keys that are absent take
// their defaults, some of which are the current values of Options: log mode, drive
// identifier). CuFtp is cleared first. A file that exists and cannot be read leaves Options
// untouched and answers false with the error's text in ReadError. FilterError: the filter's
// error text when the stored filter is refused (Filter then holds the match-all text), else
// empty. A date after Today + 365 days, or one that does not parse, gives Today. Mail is on only
// with a server and recipients; a user password only with a user.
[[nodiscard]] bool ReadCleanupTaskFile(const QString& fileName, TCleanupOptions& options,
                                       TDateTime today, QString& filterError, QString& readError);
// Writes a task file, keeping its unknown sections (section "Global" is dropped); false with
// the error's text when the file cannot be written (the file on disk then stays as it was).
// The file is readable by its owner only, also when an older one is rewritten. A size text
// that does not parse is written as 104857600.
[[nodiscard]] bool WriteCleanupTaskFile(const QString& fileName, const TCleanupOptions& options,
                                        QString& error);

// The eight security-copy keys of section "Cleanup" (BakDirs, BakFiles, BakPrefix, BakSuffix
// and the same for Sync), with the program's security-copy names as defaults; each
// BDateSeparator follows from its file suffix.
void ReadCleanupSecCopies(const TMemIniFile& ini, TSecSettings& bakSec, TSecSettings& syncSec);
void WriteCleanupSecCopies(TUnicodeIniFile& ini, const TSecSettings& bakSec,
                           const TSecSettings& syncSec);
// The program's security-copy prefixes and suffixes with empty selections.
void DefaultCleanupSecCopies(TSecSettings& bakSec, TSecSettings& syncSec);

// "SecOptions": bits 0 to 11 the count, bits 12 to 15 the unit (0 weeks, 1 months, 2 years;
// other values read as weeks), bit 16 the box checked. 4102 is six months, switched off.
int CleanupSecOptions(const TCleanupOptions& options);
void SetCleanupSecOptions(TCleanupOptions& options, int value);

// The space to free as bytes: the size text parsed (an empty text is 0); false when it does not
// parse. CleanupSpaceOrDefault gives 104857600 then.
bool ParseCleanupSpace(const QString& text, qint64& bytes);
qint64 CleanupSpaceOrDefault(const QString& text);
// A number of bytes as the size text the dialog shows.
QString CleanupSpaceText(qint64 bytes);

// --- the dialog's own settings in the program settings file
// Section "Cleanup" and the two histories (the first entry of each becomes the field's text);
// Types falls back to all when the type list is empty. No old-format rule here.
void ReadCleanupSettings(const TMemIniFile& ini, TCleanupOptions& options, TDateTime today);
// Rewrites the history sections (50 entries at most) and section "Cleanup" (emptied first).
// Raises EWriteError, changing nothing, when an entry or a value holds a line break; the caller
// saves the file and reports a failure.
void WriteCleanupSettings(TUnicodeIniFile& ini, const TCleanupOptions& options);

// --- the record set aside while a task file is shown
TDOptions SaveCleanupOptions(const TCleanupOptions& options);
// The values of TDOptions back, then "Retain empty root directories" unchecked and no mail.
void RestoreCleanupOptions(const TDOptions& saved, TCleanupOptions& options);

// --- a new task for a backup task
// The values taken over from the backup task file buTask (".buj"): FTP or not, the location (a
// folder, or the FTP settings with CaseMode tcNone), each cut before its first component that
// holds a placeholder; the drive identifier ('?' appended when missing); the security-copy
// names with empty selections; the credentials. Without the file: the user's documents folder,
// the default drive identifier, default FTP settings.
struct TCleanupTakeOver
{
    bool Found = false; // the backup task file was read
    bool Ftp = false;
    QString Dir;
    TFtpParams FtpPar;
    QString DriveIdent;
    TSecSettings BakSec;
    TSecSettings SyncSec;
    QString UserAccount;
    QString UserPwd;
    // The backup task file exists but cannot be read (Found is false, the defaults are given).
    QString Error;
};
TCleanupTakeOver ReadCleanupTakeOver(const QString& buTask);

} // namespace qv
