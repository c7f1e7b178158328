// The long-path routines (names are native on Linux, so they pass unchanged) and the file
// operations built on them.
#pragma once

#include "files/ExtFileTools.h"
#include "files/FileAttributes.h"
#include "files/FindFiles.h"
#include "platform/DateTime.h"

#include <QString>

namespace qv {

// The file operations of the engine and the runs, on the names they are given. Linux has no
// short path limit that a name form would lift, so ExtendedPath returns every name as it is;
// the callers keep using it and the operations below. Error codes are 0 or the Windows code.
//
// A network name "//server/share/..." is reached through the share layer, never as a local
// path (the system would read it as "/server/share/..."): every operation refuses it with 53
// (bad network path), or its value for a failure (False, 0, −1, the default).

QString ExtendedPath(const QString& path);

// Creates Dir with every missing parent; True when it is a folder afterwards.
[[nodiscard]] bool XlForceDirectories(const QString& dir);
// Removes an empty folder; a link to a folder is removed as itself.
[[nodiscard]] int XlRemoveDir(const QString& dir);
// With ClearReadOnly the read-only attribute is cleared first; its failure stops the removal.
[[nodiscard]] int XlRemoveDirForced(const QString& dir, bool clearReadOnly);
// A folder, or a link to one; with FollowLink a link counts only when its target is there.
bool XlDirectoryExists(const QString& dir, bool followLink = true);
bool XlIsEmptyDirectory(const QString& dir);
// A file (folders do not count); with FollowLink a link counts only when its target is there.
bool XlFileExists(const QString& path, bool followLink = true);
bool XlPathMissing(const QString& path);
// Deletes the entry (a link as itself). A read-only file is deleted like any other, since only
// the folder's write right counts; ClearReadOnly changes no mode and keeps its result for an
// entry that cannot be read: 2, also when its folder is missing.
[[nodiscard]] int XlRemoveFile(const QString& path, bool clearReadOnly);
// 0 when there is no file (a link is one, even a dangling one), else XlRemoveFile.
[[nodiscard]] int XlRemoveFileIfExists(const QString& path, bool clearReadOnly);
[[nodiscard]] bool XlDeleteFile(const QString& path, bool clearReadOnly);
// Moves or renames a file or folder within its file system; never replaces an existing target
// (183). 17 to another file system.
[[nodiscard]] int XlRenameFile(const QString& oldName, const QString& newName);
// Renames the file OldName over the file NewName in one step (a reader sees the one or the
// other, never neither). Only a finished archive or copy taking the place of its older version
// does this; every other file operation refuses to replace. A folder is neither moved nor replaced
// (ERROR_ACCESS_DENIED).
[[nodiscard]] int XlReplaceFile(const QString& oldName, const QString& newName);
// XlRenameFile, then the attributes of the renamed entry (links followed): the rename's error,
// or the negated error of setting the attributes, so that a negative value means the entry has
// its new name but not the attributes.
[[nodiscard]] int XlRenameAndSetAttr(const QString& oldName, const QString& newName, quint32 attr);
bool XlGetFileInfo(const QString& path, TFileInfo& info);
// XlGetFileInfo of Path, looked up in DirFd, an open folder that holds it; DirFd negative looks
// up the whole path.
bool XlGetFileInfoAt(int dirFd, const QString& path, TFileInfo& info);
// The listing data of the entry; True when it is there and no folder.
bool XlGetFindData(const QString& path, TWin32FindData& findData);
qint64 XlGetFileSize(const QString& path);
int XlFileGetAttr(const QString& path, bool followLink);
// Sets Attr AND 0x31A7 (read-only, hidden, system, archive, normal, temporary, offline, not
// content indexed).
[[nodiscard]] int XlFileSetAttr(const QString& path, quint32 attr, bool followLink);
[[nodiscard]] int XlChangeFileAttr(const QString& path, quint32 attr, bool clear, bool followLink);
FILETIME XlGetFileLastWriteTime(const QString& path);
// The local last-write time; 0 when the entry is missing or a folder.
TDateTime XlFileAge(const QString& path, bool followLink);
// The same of the entry itself (links not followed), Default when it cannot be read.
TDateTime XlFileAgeOr(const QString& path, TDateTime def);
[[nodiscard]] int XlSetFileDosTime(const QString& path, qint32 dosTime, bool followLink);
[[nodiscard]] int XlSetFileWriteTime(const QString& path, FILETIME localFileTime, bool followLink);
TDateTime XlDirectoryAge(const QString& path, bool followLink);
TFileTimestamps XlGetDirTimestamps(const QString& path, bool followLink);
[[nodiscard]] int XlSetFileTimestamps(const QString& path, const TFileTimestamps& timestamps,
                                      bool checkTime, bool allTimes, bool followLink);
// 0 without any action for a root (the file system's root or a share); links not followed.
[[nodiscard]] int XlSetDirTimestamps(const QString& path, const TFileTimestamps& timestamps,
                                     bool checkTime, bool allTimes);
bool XlIsReparsePoint(const QString& path);
[[nodiscard]] int XlCreateJunction(const QString& linkDir, const QString& targetDir);
void XlCopyFileBuffered(const QString& source, const QString& dest, int attr, int bufSize);
[[nodiscard]] int XlCopyFileAcl(const QString& source, const QString& dest);
[[nodiscard]] int XlCopyAltDataStreams(const QString& source, const QString& dest);
[[nodiscard]] int XlDeleteOlderFiles(const QString& dir, const QString& mask, TDateTime before);
// The same, leaving the files whose flock an open file holds (a log a run writes into); Held
// receives how many stayed so.
[[nodiscard]] int XlDeleteOlderFiles(const QString& dir, const QString& mask, TDateTime before,
                                     int& held);
bool XlCanReadDirectory(const QString& dir, int& errorCode);
int XlFindFirst(const QString& path, quint32 attr, TSearchRec& searchRec);

} // namespace qv
