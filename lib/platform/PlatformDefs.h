// The path and zip-name delimiters, the network-path prefix and the line break of written text
// files.
#pragma once

#include <QChar>
#include <QString>

namespace qv {

// The one path delimiter of the suite: wherever a path rule speaks of "\" it means this.
inline constexpr QChar PathDelim = u'/';
inline constexpr char16_t PathDelimChar = u'/';
inline const QString PathDelimStr = QStringLiteral("/");

// Delimiter of zip entry names and FTP paths.
inline constexpr QChar UnixPathDelim = u'/';

// Prefix of a network path ("//server/share/dir").
inline const QString UncPrefix = QStringLiteral("//");

// Line break of every text file the suite writes (ini files, logs).
inline const QString LineBreak = QStringLiteral("\r\n");

} // namespace qv
