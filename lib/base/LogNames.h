// Log-file names of tasks and the destination tokens and placeholders in them.
#pragma once

#include <QString>

namespace qv {

// Log names of tasks and the expansion of destination texts.
//
// A log name may hold the tokens of LogNamePlaceholders and "%taskname%" (the task file's name
// without folder and extension). A name that begins with "%dest%" lies in the destination;
// other relative names lie in the log folder. Values that stand for one name (task, volume,
// user, computer) are inserted as one name: a "/" in them becomes "_", a value made of dots
// only becomes underscores, and a leading ":" becomes "_". A name whose pattern is relative
// stays relative even when a token at its start is empty. Where no name can be made the
// result is ProgramLogName.

// The tokens of LogNamePlaceholders replaced in table order, every occurrence, without regard
// to case: "%dest%" by Dest, "%drive%" by its drive (both without trailing delimiter, so the
// root gives an empty text), "%volume%" by the label of a volume-label Dest, else by the label
// of the volume of a local Dest, else by nothing.
QString ExpandDestPlaceholders(const QString& text, const QString& dest);

// A destination path: "%volume%" replaced by Volume, the user and computer placeholders by one
// name each (as in log names), each "%evar(NAME)%" by the variable NAME when it is set and not
// empty, then ExpandDatePlaceholders with Counter.
QString ExpandPlaceholders(const QString& text, const QString& volume, int counter);

// "%NAME%", "${NAME}" and "$NAME" replaced by the value of the environment variable NAME (names
// are exact, as the system keeps them); a variable that is unset or empty leaves its token as
// written. Values are not expanded again.
QString ExpandEnvVariables(const QString& text);

// The log file from Pattern: empty for an empty Pattern and for "%taskname%" without TaskFile;
// ProgramLogName when Pattern begins with "%dest%" and Dest is empty or its volume is absent;
// with WithLogDir a relative name is placed in the log folder.
QString ExpandLogName(const QString& pattern, const QString& taskFile, const QString& dest,
                      bool withLogDir);
QString ExpandLogNameOfTask(const QString& pattern, const QString& taskFile);
QString ExpandLogNameOfDest(const QString& pattern, const QString& taskFile, const QString& dest);
QString ExpandLogNameInLogDir(const QString& pattern, const QString& taskFile, bool withLogDir);

// The log file of a backup task file from [Global] LogName, Destination and BackupCount and
// [Dir000] Volume; ProgramLogName when the file or the name is missing or the destination of a
// "%dest%" name is not available.
QString GetTaskLogName(const QString& taskFile);
// The log file named by LogName in Section of a restore, verify or cleanup task file; the
// destination tokens give nothing there.
QString GetSectionLogName(const QString& section, const QString& taskFile);

} // namespace qv
