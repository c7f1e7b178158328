// Quoting and unquoting of freedesktop desktop-entry values and Exec lines (what a Windows
// shortcut's command line is here).
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <utility>

namespace qv {

// Desktop entry files (".desktop", the key-value files of launchers, autostart entries and file
// associations). Values are handled as plain texts here; the string escapes of the file format
// are applied when writing and undone when reading.

// Keys of one group in the order they are written.
using TDesktopKeys = QList<std::pair<QString, QString>>;

// The Exec value that starts Args[0] with the other arguments: an argument that is empty or
// holds a reserved character is put in double quotes with '"', '`', '$' and '\' escaped by a
// backslash; every '%' is written "%%" so that no argument is taken as a field code.
QString DesktopExecFromArgs(const QStringList& args);

// The arguments of an Exec value as launchers split it: blanks separate, double quotes (with
// the backslash escapes above), single quotes and a backslash outside quotes protect. Field
// codes stay in place. False for an unterminated quote or a trailing backslash.
bool DesktopExecToArgs(const QString& exec, QStringList& args);

// Args with the field codes replaced as a launcher does when it starts the entry without
// files: "%%" is "%", the file and URL codes vanish (a standalone one with its argument), "%i"
// becomes "--icon" Icon, "%c" Name and "%k" Location.
QStringList ExpandDesktopFieldCodes(const QStringList& args, const QString& name,
                                    const QString& icon, const QString& location);

// The string escapes of the format: "\\", "\n", "\t", "\r", and "\s" for blanks at either end
// (readers may trim them).
QString EscapeDesktopValue(const QString& value);
// Unknown escapes are kept as written.
QString UnescapeDesktopValue(const QString& value);

// Writes a file with one group, UTF-8, replacing an existing file only when the new one is
// complete. The file is executable where it is readable, since desktops start only launchers
// that are. Returns a Windows error code (0 on success).
[[nodiscard]] quint32 WriteDesktopFile(const QString& fileName, const QString& group,
                                       const TDesktopKeys& keys);

// The keys of Group (the first of equal keys wins), values unescaped; blanks and tabs around
// keys and values are dropped. Returns a Windows error code: 2 or 3 when the file is missing, 5
// when it is no regular file (a folder, pipe or device), 223 when it is larger than 1 MiB, 13
// when it is not valid UTF-8 or lacks the group.
quint32 ReadDesktopFile(const QString& fileName, const QString& group,
                        QMap<QString, QString>& keys);

} // namespace qv
