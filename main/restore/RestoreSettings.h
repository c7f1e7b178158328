// Where restore options are kept: the program settings (sections "Restore", "RSource" and
// "RDestination": what the user last chose) and restore task files (".rsj": a whole restore job,
// written with mode 0600 since they may hold passwords), and the record set aside while a task
// file is open.
#pragma once

#include "base/BuConsts.h"
#include "restore/RestoreOptions.h"

#include <QString>

namespace qv {

class TMemIniFile;
class TUnicodeIniFile;

inline constexpr auto RestoreTaskExt = "rsj";

// The settings-file keys into Options as the program start reads them (the overwrite rule,
// the age mode, the drive identifier and the eight task-only switches are not read but set to
// their start values); LastSource the remembered location. Histories only when their section
// exists. A stored location or target goes on top of its history and is selected; an empty one
// selects the history's first entry.
void ReadRestoreSettings(const TMemIniFile& ini, TRestoreOptions& options, QString& lastSource);
// The same; FilterError: the filter's error text when the stored filter is refused (Filter then
// holds the match-all text), else empty.
void ReadRestoreSettings(const TMemIniFile& ini, TRestoreOptions& options, QString& lastSource,
                         QString& filterError);
// Rewrites the history sections (50 entries at most) and section "Restore" (emptied first).
// Raises EWriteError, changing nothing, when an entry or a value holds a line break; the caller
// saves the file (Close) and reports a failure.
void WriteRestoreSettings(TUnicodeIniFile& ini, const TRestoreOptions& options);

// Reads a task file into Options; keys that are absent take their defaults, some of which are
// the current values of Options (log mode, drive identifier, the target when the file names no
// location). A missing file reads as an empty one. FilterError: the filter's error text when
// the stored filter is refused, else empty. RsFtp is cleared first, as at every task load.
void ReadRestoreTaskFile(const QString& fileName, TRestoreOptions& options, QString& filterError);
// The same, but a file that exists and cannot be read leaves Options untouched and answers
// false with the error's text in ReadError.
[[nodiscard]] bool ReadRestoreTaskFile(const QString& fileName, TRestoreOptions& options,
                                       QString& filterError, QString& readError);
// Writes a task file, keeping its unknown sections; false with the error's text when the file
// cannot be written (the file on disk then stays as it was). The file is readable by its owner
// only, also when an older one is rewritten.
[[nodiscard]] bool WriteRestoreTaskFile(const QString& fileName, const TRestoreOptions& options,
                                        QString& error);

// The security-copy keys of section "Restore". A True key means those security copies are
// ignored; reading builds Selection from empty and sets DirMode to sdNone.
void ReadSecSettings(const TMemIniFile& IniFile, TSecSettings& BakSec, TSecSettings& SyncSec);
void WriteSecSettings(TUnicodeIniFile& IniFile, const TSecSettings& BakSec,
                      const TSecSettings& SyncSec);

// The texts of key "Date": the locale's order of day, month and year, always with four year
// digits so that no century is lost. Reading takes that form, the locale's own short form (a
// two-digit year read as the one nearest to today's) and ISO 8601; false when none fits.
QString RestoreDateText(TDateTime value);
[[nodiscard]] bool ReadRestoreDate(const QString& text, TDateTime& value);

// The window's own options, set aside before a task file is read ...
TROptions SaveOptions(const TRestoreOptions& options);
// ... and put back when the window closes: the values of TROptions, then the task-only switches
// off, no mail, no fixed password, no clearing of the target. A date after today (the latest
// the date field allows) is not put back.
void RestoreOptions(const TROptions& saved, TRestoreOptions& options);

} // namespace qv
