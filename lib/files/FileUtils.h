// Symbolic links (the reparse points and junctions of Windows) and directory helpers.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace qv {

// Links and the directory questions the runs share. Links are symbolic links; a junction is a
// symbolic link to a directory. Walks and deletions never follow a link met inside a tree: a
// link is counted or removed as itself.

// Link kinds.
inline constexpr int lkNone = 0;
inline constexpr int lkJunction = 1; // a link to a directory
inline constexpr int lkSymbolicLink = 2; // a link to a file, or one whose target is missing

// The link kind of the entry; 0 when it is no link or is not found.
int GetReparseKind(const QString& path);
// With Attr (the caller's attributes of the entry, −1 for unknown) carrying the reparse-point
// bit: the kind and the full path the link leads to (empty when the target is missing); True
// for a link. Otherwise False, an empty Target and kind 0.
bool GetReparseInfo(const QString& path, int attr, QString& target, quint8& linkType);
bool GetReparseTarget(const QString& path, int attr, QString& target);
// The entry itself (not followed) is a link.
bool IsReparsePoint(const QString& path);

// Makes LinkDir a link to the folder TargetDir; 0 or a Windows error code. An existing LinkDir
// must be an empty folder (145 otherwise, and nothing changes) and is replaced by the link; a
// missing one gets its missing parents. TargetDir is made a full path; a target that does not
// exist (yet) gives a dangling link, a target that is a file ERROR_DIRECTORY. A TargetDir beginning
// with
// "\??\" is taken as the link text unchanged.
[[nodiscard]] int CreateJunction(const QString& linkDir, const QString& targetDir);

// True when Dir lists no entry but "." and ".."; also when it cannot be listed (a missing
// folder counts as empty).
bool IsEmptyDirectory(const QString& dir);
// As IsEmptyDirectory, counting only folders (a link to a folder included).
bool HasNoSubDirs(const QString& dir);
// The files of Dir matching "*." + Ext (a leading dot of Ext ignored, all files for an empty
// Ext), hidden ones included; with Recursive those of every subfolder as well, except folders
// where another file system is mounted.
int CountFilesInDir(const QString& dir, bool recursive, const QString& ext);
// Deletes every file and folder below Dir, and Dir itself with DeleteRoot; True when nothing
// failed. A folder that keeps an entry stays, with every folder above it. Dir may be a link:
// with DeleteRoot the link alone is removed, else the folder it leads to is emptied.
// A folder that cannot be listed, an entry that cannot be read and a mounted file system met
// inside count as failures; mounts are never entered.
[[nodiscard]] bool DeleteDirTree(const QString& dir, bool deleteRoot);
// Deletes the folder Name of the open folder DirFd (a handle of O_PATH is enough) with everything
// below it, as DeleteDirTree does, never following a link: a link in Name's place is neither
// entered nor removed (False). True when the folder is gone; False when Name is missing too.
[[nodiscard]] bool DeleteDirTreeAt(int dirFd, const QByteArray& name);
// For tests: called by DeleteDirTree after it has listed a folder and before it enters its
// subfolders, with the folder's path below Dir (empty for Dir itself).
extern void (*DeleteTreeListedHook)(const QByteArray& relative);
// Dir is an existing folder (links followed) and can be listed; ErrorCode 0, the error of the
// listing, or 3 when it is no folder.
bool TryReadDirectory(const QString& dir, int& errorCode);
bool CanReadDirectory(const QString& dir);

} // namespace qv
