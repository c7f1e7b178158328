// Path and file-name utilities.
#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

namespace qv {

// File and directory names as text. The delimiter is PathDelim; a full path begins with it. The
// drive part of a full path is the root "/", of a network path "//server/share" the server and
// share; a relative path has none. Names are case-sensitive, so path identity is exact; masks
// and extensions match without regard to case. Only GetExistingParentDir looks at the file
// system.

// Dir with a trailing delimiter; an empty Dir stays empty.
QString AddTrailingDelimiter(const QString& dir);
// Dir without trailing delimiters; the root "/" stays.
QString WithoutTrailingDelimiter(const QString& dir);

// Equal directory names, trailing delimiter ignored; two empty names are equal.
bool SameDirName(const QString& dir1, const QString& dir2);

// Text after the last "." of the last path component; empty when it has none.
QString GetExt(const QString& fileName);
// FileName without the last "." of its last component and what follows it.
QString DelExt(const QString& fileName);
// DelExt(FileName) + "." + Ext (a leading "." of Ext dropped); no extension for an empty Ext;
// empty for an empty FileName.
QString NewExt(const QString& fileName, const QString& ext);
// Mode 0: keep FileName when its extension already equals Ext (ignoring case), else append Ext;
// mode 1: NewExt; other modes: append Ext after dropping one trailing ".". An Ext given with
// its "." never equals the extension in mode 0 and is always appended (name.zip.zip).
QString SetExt(const QString& fileName, const QString& ext, int mode);

// Dir + delimiter + Name; the other one alone when one of them is empty.
QString AddPath(const QString& dir, const QString& name);
// Name with DefExt added when Name holds no "." at all, placed in Dir unless Name is a full
// path or Dir is empty.
QString ExpandToPath(const QString& dir, const QString& name, const QString& defExt);
// DelExt(FileName) + Suffix + Ext ("." put before an Ext that lacks it).
QString InsertSuffixExt(const QString& fileName, const QString& suffix, const QString& ext);
// Suffix inserted before the file's own extension.
QString InsertSuffix(const QString& fileName, const QString& suffix);

// The suite's file-mask match, ignoring case; False for an empty mask.
bool FileMatchesMask(const QString& mask, const QString& fileName);

// For display in limited space: the directory names next to the last component are replaced by
// "..." (as few as needed), else "..." and the tail. Paths shorter than MaxLen stay.
QString ShortenPath(const QString& path, int maxLen);

// The directory above Dir without trailing delimiter: "/a/b/" gives "/a", "/a" gives "/", "/"
// and a name without delimiter stay, "//server/share" gives "//server".
QString GetParentDir(const QString& dir);
// The last component of Dir after removing one trailing delimiter.
QString ExtractLastDir(const QString& dir);

// True when Path is Dir or lies below it; False for an empty Dir.
bool IsSubPath(const QString& dir, const QString& path);
// True for "", the root and a network server-and-share path, each with or without trailing
// delimiter.
bool IsRootDir(const QString& path);
// Equal paths, trailing delimiter ignored; False for an empty Dir1.
bool SamePath(const QString& dir1, const QString& dir2);
// True when Path begins with the delimiter.
bool ContainsFullPath(const QString& path);

// Path relative to BaseDir when it lies below it, empty for BaseDir itself, else Path.
QString MakeRelativePath(const QString& baseDir, const QString& path);
// The file FileName as a path from the folder BaseDir, with ".." steps where it lies outside
// it; FileName unchanged when it has no drive part (a relative name, a volume-label path) or
// lies on another drive than BaseDir (another network share, a local path from a share).
QString ExtractRelativePath(const QString& baseDir, const QString& fileName);
// Path when it is a full path, else joined to BaseDir.
QString MakeAbsolutePath(const QString& baseDir, const QString& path);
// Path when it is a full path, else BaseDir + delimiter + Path (a leading delimiter for an empty
// BaseDir) with "." and ".." resolved as text; links are not followed. ".." never climbs above
// the root or the share of a network path, as the system itself resolves "/..".
QString MakeCanonicalPath(const QString& baseDir, const QString& path);

// The leading whole components both paths share, taken from Path1 with its delimiter (unless
// Path1 ends there without one); empty when they share nothing.
QString GetCommonPath(const QString& path1, const QString& path2);

// Dir when it is an existing directory, else its nearest existing parent; Default for an empty
// or relative Dir and for a network path (it is never a local directory).
QString GetExistingParentDir(const QString& dir, const QString& defaultDir);

// Without drive letters there is nothing to replace: Path is returned as given.
QString SetDriveLetter(const QString& path, const QString& drive);
// Path relative to its drive part ("/a/b" gives "a/b"); unchanged without a drive part.
QString StripDrive(const QString& path);

// Control codes and " * / : < > ? \ | are refused, so the names the suite creates stay valid on
// FAT, exFAT, NTFS and SMB destinations and in zip archives.
bool IsValidFileName(const QString& name);
QString ReplaceInvalidChars(const QString& name, QChar ch);

// False for "." and ".."; the second form also for a name beginning with one of Chars.
bool NotDotDir(const QString& name);
bool NotDotDir(const QString& name, QStringView chars);

} // namespace qv
