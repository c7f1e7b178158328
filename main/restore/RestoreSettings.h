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
// exists.
void ReadRestoreSettings(const TMemIniFile& ini, TRestoreOptions& options, QString& lastSource);
// Rewrites the history sections (50 entries at most) and section "Restore" (emptied first).
void WriteRestoreSettings(TUnicodeIniFile& ini, const TRestoreOptions& options);

// Reads a task file into Options; keys that are absent take their defaults, some of which are
// the current values of Options (log mode, drive identifier). A missing file reads as an empty
// one. FilterError: the filter's error text when the stored filter is refused, else empty.
void ReadRestoreTaskFile(const QString& FileName, TRestoreOptions& options, QString& filterError);
// Writes a task file, keeping its unknown sections; false with the error's text when the file
// cannot be written.
bool WriteRestoreTaskFile(const QString& FileName, const TRestoreOptions& options,
                          QString& error);

void ReadSecSettings(const TMemIniFile& IniFile, TSecSettings& BakSec, TSecSettings& SyncSec);
void WriteSecSettings(TUnicodeIniFile& IniFile, const TSecSettings& BakSec,
                      const TSecSettings& SyncSec);

// The window's own options, set aside before a task file is read ...
TROptions SaveOptions(const TRestoreOptions& options);
// ... and put back when the window closes: the values of TROptions, then the task-only switches
// off, no mail, no fixed password, no clearing of the target.
void RestoreOptions(const TROptions& saved, TRestoreOptions& options);

} // namespace qv
