// Extended attributes of files, by path or descriptor, without following links.
#pragma once

#include <QByteArray>
#include <QList>

namespace qv {

// User extended attributes ("user.*") of a file-system entry. They carry what other systems keep
// beside a file's data: the attribute bits that Linux has no mode bit for, the archive-bit
// record, document summary properties and alternate data streams. Results are errno values
// (0 = success); FollowLink false works on a link itself (which cannot carry user attributes).

// Names the suite keeps for its own bookkeeping. The stored attribute bits belong to the file
// and travel with it; the archive record describes the state of this very file and must not.
inline constexpr char XAttrOwnPrefix[] = "user.qv.";
inline constexpr char XAttrStoredAttr[] = "user.qv.attr";
inline constexpr char XAttrArchive[] = "user.qv.archive";

// True for the errors that mean "this file system (or this kind of entry) keeps no user
// attributes", as opposed to a real failure.
bool IsXAttrUnsupported(int err);

// Paths are the encoded names (QFile::encodeName).

// The names of every extended attribute of the entry, in the order the system lists them.
int ListXAttrs(const QByteArray& path, bool followLink, QList<QByteArray>& names);
// The raw list of names (each ended by a zero byte) of the entry Name in the open directory
// DirFd, not following a link at Name, into Buffer: its length, or -1 with errno set. A kernel
// that cannot list relative to a directory gets Path, the entry's full name, instead: the
// answer is the same, only the lookup of every level of Path costs more.
long ListXAttrNamesAt(int dirFd, const char* name, const char* path, char* buffer,
                      unsigned long size);
// ENODATA when the entry has no such attribute.
int GetXAttr(const QByteArray& path, const char* name, bool followLink, QByteArray& value);
[[nodiscard]] int SetXAttr(const QByteArray& path, const char* name, const QByteArray& value,
                           bool followLink);
// Removing a missing attribute succeeds.
[[nodiscard]] int RemoveXAttr(const QByteArray& path, const char* name, bool followLink);

} // namespace qv
