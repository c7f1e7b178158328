// File copy and deletion helpers.
#pragma once

#include "platform/DateTime.h"

#include <QString>

namespace qv {

// Small synchronous copies and deletions. Results are Windows error codes (0 = success); only
// CopyFileBuffered raises.

// The entry is there and is no folder; a link to a folder counts as a folder. With FollowLink a
// link counts only when its target is there.
bool FileExists(const QString& fileName, bool followLink = true);

// Copies the data of one file, without times or attributes. Nothing happens when Dest is Source
// itself (the same file under another name or through a link). A new Dest gets the permission
// bits of Source, writable by its owner. A copy that fails after Dest was created removes the
// partial Dest, so that nothing looks like a complete copy. A BufSize below 1 means 256 KiB.
[[nodiscard]] int CopyFileSimple(const QString& source, const QString& dest, int bufSize);
// As CopyFileSimple, then gives Dest the last-write time of Source and the attributes Attr (those
// of Source when Attr is negative). An existing read-only Dest is replaced. Raises ECopyError
// with the Windows error code of the failing step.
void CopyFileBuffered(const QString& source, const QString& dest, int attr, int bufSize);
// Gives Dest the access list of Source: owner and group, permission bits and the POSIX access
// ACL, and a folder's default ACL. Where we may not change the owner the rest is still set and
// the result is 1314; 50 when Dest's file system cannot keep an ACL that goes beyond the
// permission bits.
[[nodiscard]] int CopyFileAcl(const QString& source, const QString& dest);
// Copies the user xattrs of Source (its named streams, and the stored attribute bits) to Dest;
// the archive record stays with Source. 50 when Dest cannot keep user xattrs.
[[nodiscard]] int CopyAltDataStreams(const QString& source, const QString& dest);

// Deletions never follow a link: a link is removed as itself. A folder (or a link to one) is no
// file: they return True and leave it.
// Deletes the entry whatever its attributes (read-only, hidden, system), without changing them:
// only the folder's write right counts. False when the deletion fails.
[[nodiscard]] bool DeleteFileForced(const QString& fileName);
// Deletes the entry without touching its attributes.
[[nodiscard]] bool DeleteFileIfExists(const QString& fileName);
// Deletes every file of Dir matching Mask as DeleteFileForced does, hidden and system files
// included; the number this call deleted (a file gone meanwhile does not count). The files go
// from the folder that was listed, even when Dir's name has come to lead elsewhere meanwhile.
[[nodiscard]] int DeleteFilesByMask(const QString& dir, const QString& mask);
// As DeleteFilesByMask for the files whose local last-write time is earlier than Before.
[[nodiscard]] int DeleteOlderFiles(const QString& dir, const QString& mask, TDateTime before);
// As DeleteOlderFiles, except that a file an open file holds an flock on (a log a run writes
// into) stays; Held receives how many stayed so (DeleteUnlessLockedAt).
[[nodiscard]] int DeleteOlderUnlockedFiles(const QString& dir, const QString& mask,
                                           TDateTime before, int& held);
// For tests: called by DeleteFilesByMask and DeleteOlderFiles between listing the folder and
// deleting what they chose.
extern void (*DeleteListedHook)();

} // namespace qv
