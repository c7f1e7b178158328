// Windows-style attributes on Linux: read-only from the mode, the other bits in the user.qv.*
// xattrs, the emulated archive bit.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace qv {

// A file time: 100-nanosecond ticks since 1601-01-01 00:00 UTC (UTC unless a routine says
// otherwise). 0 is the zero file time.
using FILETIME = quint64;

// Ticks of the Unix epoch 1970-01-01 00:00 UTC.
inline constexpr FILETIME UnixEpochFileTime = 116444736000000000ULL;
inline constexpr quint64 FileTimeTicksPerSecond = 10000000ULL;
// What an entry's time beyond the reach of a file time reads as: later than every date that
// converts, yet small enough to pass through signed 64-bit arithmetic.
inline constexpr FILETIME OutOfRangeFileTime = 0x7000000000000000ULL;

// File attribute bits in their Windows values, as the engine, the zip and gzip headers and the
// task files carry them.
inline constexpr quint32 faReadOnly = 0x1;
inline constexpr quint32 faHidden = 0x2;
inline constexpr quint32 faSysFile = 0x4;
inline constexpr quint32 faVolumeID = 0x8;
inline constexpr quint32 faDirectory = 0x10;
inline constexpr quint32 faArchive = 0x20;
inline constexpr quint32 faNormal = 0x80;
inline constexpr quint32 faTemporary = 0x100;
inline constexpr quint32 faSparseFile = 0x200;
inline constexpr quint32 faReparsePoint = 0x400;
inline constexpr quint32 faCompressed = 0x800;
inline constexpr quint32 faOffline = 0x1000;
inline constexpr quint32 faNotContentIndexed = 0x2000;
inline constexpr quint32 faEncrypted = 0x4000;
inline constexpr quint32 faAnyFile = 0x1FF;

// Reparse tags of the two kinds of link: a directory link reads as a junction, every other
// symbolic link (to a file, or one whose target is missing) as a symbolic link.
inline constexpr quint32 IO_REPARSE_TAG_MOUNT_POINT = 0xA0000003;
inline constexpr quint32 IO_REPARSE_TAG_SYMLINK = 0xA000000C;

// The attribute data of an entry: attribute bits, the three times and the size (0 for
// directories and links).
struct TFileAttributeData
{
    quint32 FileAttributes = 0;
    FILETIME CreationTime = 0;
    FILETIME LastAccessTime = 0;
    FILETIME LastWriteTime = 0;
    qint64 FileSize = 0;
};

// One entry of a directory listing: the attribute data, the reparse tag of a link and the
// entry's name.
struct TWin32FindData : TFileAttributeData
{
    quint32 Reserved0 = 0;
    QString FileName;
};

// How Linux entries read as attributes:
// - directory and reparse point from lstat; a link to a directory has both bits, and so has a
//   link whose text ends with "/" (a junction) while its target is missing;
// - read-only: a file without the owner's write bit; a directory also by the stored bit;
// - hidden: the name begins with "." or the stored bit;
// - hidden, system, temporary, offline and not-content-indexed (and read-only of a directory)
//   are kept in the xattr "user.qv.attr" as hexadecimal text ("0x2006");
// - archive: set unless the xattr "user.qv.archive" holds the entry's current modification
//   time, size and inode as "<seconds>.<nine-digit nanoseconds> <size> <inode>", so every
//   change, and every copy that brings the xattr along, sets it again; always set where the
//   entry cannot carry user xattrs;
// - normal (0x80) when a file has no other bit.
// The creation time is the birth time where the file system records it, else the
// modification time. Times before 1601 read as 0, times a file time cannot hold as
// OutOfRangeFileTime.

// The data of Path itself (links not followed), or with FollowLink of a link's target when the
// target can be resolved (a dangling link gives its own data); 0 or a Windows error code.
[[nodiscard]] int ReadEntryData(const QString& path, bool followLink, TWin32FindData& data);

// ReadEntryData for callers that ask only whether the entry can be read: a missing entry gives
// ERROR_FILE_NOT_FOUND also where its folder is missing (ERROR_PATH_NOT_FOUND there), which
// spares the look at the folder that tells the two apart.
[[nodiscard]] int ReadEntryDataIfThere(const QString& path, bool followLink, TWin32FindData& data);

// The data of the entry Name in the open directory DirFd (links not followed), for listings;
// Path is the entry's full encoded name. FileName is left to the caller.
[[nodiscard]] int ReadEntryDataAt(int dirFd, const QByteArray& name, const QByteArray& path,
                                  TWin32FindData& data);

// The attributes, −1 when they cannot be read.
int FileGetAttr(const QString& path, bool followLink);

// Sets the attributes that an entry can keep: read-only, hidden, system, archive, temporary,
// offline, not content indexed; directory, reparse-point and normal bits are ignored. 0 or a
// Windows error code (50 when bits other than archive must be kept where the file system, or a
// link itself, cannot keep them). A hidden bit implied by a leading "." needs no storing and
// cannot be cleared. The changes go through a descriptor of the entry found at Path, so a link
// put in its place meanwhile is never followed.
[[nodiscard]] int FileSetAttr(const QString& path, quint32 attr, bool followLink);
// Whether a regular file this process has just created with the owner's read and write bits
// (and others no more than its source allows) and written only data to (no xattrs) already has
// the attributes Attr: FileSetAttr would change nothing on it. Name is the file's name; a
// leading "." is its hidden bit.
bool NewFileHasAttr(QStringView name, quint32 attr);
// Gives the folder Dir, which the run has just made, the permission bits of the folder Source
// less the umask, and every right of its owner, who writes into it: others may do no more in it
// than in Source. A link at Dir is not followed. 0 or a Windows error code.
[[nodiscard]] int SetNewFolderMode(const QString& source, const QString& dir);
// For tests: called by FileSetAttr with the entry's name once it has read the entry it holds,
// before it changes anything.
extern void (*SetAttrHeldHook)(const QByteArray& path);

} // namespace qv
