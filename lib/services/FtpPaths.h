// Remote paths of FTP servers: "/" separated, built and taken apart by the engine, the restore,
// verification and cleanup runs and the directory picker.
#pragma once

#include <QString>

namespace qv {

// Path + "/" unless Path is empty or already ends with "/".
QString IncludeTrailingSlash(const QString& path);
// "/" + Path unless it starts with "/"; an empty path becomes "/".
QString IncludeLeadingSlash(const QString& path);
// Path without one final "/".
QString ExcludeTrailingSlash(const QString& path);
// Path is not empty and starts with "/".
bool IsAbsoluteFtpPath(const QString& path);
// The part after the last of the Delimiters characters; all of Path when none occurs.
QString ExtractAfterLastDelimiter(const QString& delimiters, const QString& path);
// The part before the last "/" or "\", without it; empty when neither occurs.
QString ExtractFtpParentDir(const QString& path);
// Dir + "/" + Name, or Name alone when Dir is empty.
QString JoinFtpPath(const QString& dir, const QString& name);
// Both with every "\" turned into "/": when Path starts with Base (ignoring case), the rest of
// Path after Base; else empty.
QString ExtractFtpRelativePath(const QString& base, const QString& path);

} // namespace qv
