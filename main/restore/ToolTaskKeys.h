// What the task files and the settings of the tools (restore, verify, cleanup) share: the
// histories of their folder fields, the ranges their keys are read in, the filter keys, the
// reading of a task file and its crash-safe writing readable by its owner only, the check of
// the texts of the settings before they are written, the drive identifier (the program's, and
// its placeholder), and the locations that name a zip archive or a file.
#pragma once

#include "base/TextFilter.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

class TMemIniFile;
class TUnicodeIniFile;

// Value when it lies in Low .. High, else Def.
int InRangeOr(int value, int low, int high, int def);
// A count field's value: 1 to 999, so that what the field shows is what is written back.
int ClampedCount(int value);

// Puts a folder on top of its history (at most DefaultHistoryCount entries) and answers the
// text the field then shows: the text itself, or for an empty text the history's first entry
// (an empty text changes nothing). Paths compare exactly: folders whose names differ only in
// case are two.
QString PutOnHistoryTop(QStringList& history, const QString& text);

// "Regular", "FilterMode" and "Filter" of Section, the text checked by the filter itself: a
// text it refuses is not kept but replaced by the match-all text, and its error is handed on
// in FilterError (else empty).
void ReadTaskFilterKeys(const TMemIniFile& ini, const QString& section, bool& regular,
                        TFilterMode& mode, QString& text, QString& filterError);
void WriteTaskFilterKeys(TMemIniFile& ini, const QString& section, bool regular, TFilterMode mode,
                         const QString& text);

// Reads a task file through ReadKeys. A missing file reads as an empty one; a file that exists
// and cannot be read is not handed to ReadKeys: false with the error's text in ReadError.
[[nodiscard]] bool ReadToolTaskFile(const QString& fileName,
                                    const std::function<void(const TUnicodeIniFile&)>& readKeys,
                                    QString& readError);
// Writes a task file through WriteKeys, keeping its unknown sections (section "Global" of older
// versions is dropped, the marker section gets program and version); false with the error's
// text when the file cannot be written, which then stays as it was. The file is readable by
// its owner only, also when an older one is rewritten.
[[nodiscard]] bool WriteToolTaskFile(const QString& fileName,
                                     const std::function<void(TUnicodeIniFile&)>& writeKeys,
                                     QString& error);

// Raises EWriteError ("Error writing to "%s"" with the file's name) when one of Texts holds a
// line break, which would break the lines of the settings file: checked before the first
// change, so that the file is left as it was and the caller may still save its other sections.
void CheckSettingsTexts(const TUnicodeIniFile& ini, const QStringList& texts);

// The program's drive identifier, or the default one when none is set.
QString DefaultDriveIdent();
// A drive identifier always holds its placeholder '?': appended when missing.
QString WithDrivePlaceholder(const QString& driveId);

// The location ends in ".zip" (in any case).
bool IsZipLocation(const QString& location);
// Name with ".zip" appended unless it ends so.
QString WithZipExt(const QString& name);
// The layout of a restore or verify location as read from a file: 0 separate files, 1 zip
// archives per folder, 2 one zip archive. A value out of range, and a zip layout whose location
// does not end in ".zip", read as separate files.
int CheckedZipLayout(int layout, const QString& location);
// The location names a file, and not a folder that has a dot in its name: it ends in ".zip" or
// is an existing file (never when it ends in '/').
bool LocationNamesFile(const QString& location);
// The folder of a file's path with its trailing '/'; empty for a name without a folder.
QString FolderOfFile(const QString& path);

} // namespace qv
