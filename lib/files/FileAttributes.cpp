#include "files/FileAttributes.h"

#include "platform/FileModes.h"
#include "platform/XAttrs.h"
#include "platform/WinError.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace qv {

void (*SetAttrHeldHook)(const QByteArray& path) = nullptr;

namespace {

constexpr unsigned StatxMask
    = STATX_TYPE | STATX_MODE | STATX_INO | STATX_ATIME | STATX_MTIME | STATX_SIZE | STATX_BTIME;

// Bits without a Linux counterpart, kept in the xattr. A directory's read-only bit is kept
// there too: on Windows it does not stop writing into the folder, so it never becomes a mode.
quint32 StoredMask(bool isDir)
{
    return faHidden | faSysFile | faTemporary | faOffline | faNotContentIndexed
        | (isDir ? faReadOnly : 0);
}

FILETIME FromTimestamp(const statx_timestamp& t)
{
    constexpr qint64 ticksPerSecond = qint64(FileTimeTicksPerSecond);
    constexpr qint64 epochSeconds = qint64(UnixEpochFileTime) / ticksPerSecond;
    constexpr qint64 lastSeconds
        = (qint64(OutOfRangeFileTime) - qint64(UnixEpochFileTime)) / ticksPerSecond;
    if (t.tv_sec >= lastSeconds)
        return OutOfRangeFileTime;
    if (t.tv_sec < -epochSeconds)
        return 0;
    return FILETIME((t.tv_sec + epochSeconds) * ticksPerSecond + t.tv_nsec / 100);
}

QByteArrayView LastComponent(QByteArrayView path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.sliced(slash + 1);
}

bool NameHidden(QByteArrayView name)
{
    return name.startsWith('.') && name != "." && name != "..";
}

// "<seconds>.<nanoseconds> <size> <inode>" of the entry's current content. Copying tools carry
// the xattr over together with time and size; the inode tells the copy from the file that was
// backed up.
QByteArray ArchiveRecord(const struct statx& s)
{
    return QByteArray::number(qint64(s.stx_mtime.tv_sec)) + '.'
        + QByteArray::number(s.stx_mtime.tv_nsec).rightJustified(9, '0') + ' '
        + QByteArray::number(quint64(s.stx_size)) + ' ' + QByteArray::number(quint64(s.stx_ino));
}

// Which of our two xattrs an entry may have. Most entries have neither, and one listing tells
// so where two reads would; a name the listing shows is still read, which decides as before.
struct TOwnXAttrs
{
    bool Stored = true;
    bool Archive = true;
};

// Follow is true for the name of a held descriptor ("/proc/self/fd/<n>"), which leads to the
// entry itself. Where the names cannot be listed in one go, both may be there.
// DirFd and Name, where given, name the same entry as Path (not followed): the listing takes the
// short way.
TOwnXAttrs OwnXAttrsOf(const QByteArray& path, bool follow = false, int dirFd = AT_FDCWD,
                       const char* name = nullptr)
{
    char names[1024];
    const ssize_t n = follow ? ::listxattr(path.constData(), names, sizeof names)
        : name               ? ListXAttrNamesAt(dirFd, name, path.constData(), names, sizeof names)
                             : ::llistxattr(path.constData(), names, sizeof names);
    if (n < 0)
        return {};
    TOwnXAttrs own {false, false};
    for (QByteArrayView rest(names, n); !rest.isEmpty();) {
        const qsizetype end = rest.indexOf('\0');
        const QByteArrayView name = end < 0 ? rest : rest.first(end);
        own.Stored = own.Stored || name == XAttrStoredAttr;
        own.Archive = own.Archive || name == XAttrArchive;
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
    }
    return own;
}

quint32 ReadStoredBits(const QByteArray& path, bool follow = false,
                       const TOwnXAttrs& own = TOwnXAttrs())
{
    QByteArray value;
    if (!own.Stored || GetXAttr(path, XAttrStoredAttr, follow, value) != 0)
        return 0;
    bool ok = false;
    const quint32 bits = value.trimmed().toUInt(&ok, 0);
    return ok ? bits : 0;
}

bool ArchiveCleared(const QByteArray& path, const struct statx& s, bool follow = false,
                    const TOwnXAttrs& own = TOwnXAttrs())
{
    QByteArray value;
    return own.Archive && GetXAttr(path, XAttrArchive, follow, value) == 0
        && value == ArchiveRecord(s);
}

bool CanCarryXAttrs(const struct statx& s)
{
    return S_ISREG(s.stx_mode) || S_ISDIR(s.stx_mode);
}

// Fills Data from the statx result of an entry; LinkToDir tells whether a link's target is a
// directory. DirFd and EntryName, where given, name the entry Path names.
void FillData(const struct statx& s, bool linkToDir, QByteArrayView name, const QByteArray& path,
              TFileAttributeData& data, int dirFd = AT_FDCWD, const char* entryName = nullptr)
{
    const bool isDir = S_ISDIR(s.stx_mode);
    const bool isLink = S_ISLNK(s.stx_mode);
    quint32 attr = 0;
    if (isDir)
        attr |= faDirectory;
    if (isLink)
        attr |= faReparsePoint | (linkToDir ? faDirectory : 0);
    if (!isLink && !isDir && !(s.stx_mode & S_IWUSR))
        attr |= faReadOnly;
    if (isDir && !(s.stx_mode & S_IWUSR))
        attr |= faReadOnly;
    if (NameHidden(name))
        attr |= faHidden;
    if (CanCarryXAttrs(s)) {
        const TOwnXAttrs own = OwnXAttrsOf(path, false, dirFd, entryName);
        attr |= ReadStoredBits(path, false, own) & StoredMask(isDir);
        if (!ArchiveCleared(path, s, false, own))
            attr |= faArchive;
    } else {
        attr |= faArchive;
    }
    if (attr == 0)
        attr = faNormal;

    data.FileAttributes = attr;
    data.LastAccessTime = FromTimestamp(s.stx_atime);
    data.LastWriteTime = FromTimestamp(s.stx_mtime);
    data.CreationTime
        = (s.stx_mask & STATX_BTIME) ? FromTimestamp(s.stx_btime) : data.LastWriteTime;
    data.FileSize = S_ISREG(s.stx_mode) ? qint64(s.stx_size) : 0;
}

int StatAt(int dirFd, const char* name, bool follow, struct statx& s, int flags = 0)
{
    return ::statx(dirFd, name, flags | (follow ? 0 : AT_SYMLINK_NOFOLLOW), StatxMask, &s) == 0
        ? 0
        : errno;
}

// An entry held by a descriptor that names it without following a link at its name, and
// without the right to read it, which a changing of attributes does not need. The descriptor
// allows no fchmod or fsetxattr; its name below "/proc/self/fd" leads to the very entry it
// holds, whatever the entry's name has come to mean since.
struct TEntryHandle
{
    int Fd = -1;
    QByteArray Path;

    TEntryHandle() = default;
    TEntryHandle(const TEntryHandle&) = delete;
    TEntryHandle& operator=(const TEntryHandle&) = delete;
    ~TEntryHandle() { Close(); }

    void Close()
    {
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
    }
    // 0 or the errno.
    int Open(const QByteArray& name)
    {
        Close();
        Fd = ::open(name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (Fd < 0)
            return errno;
        Path = "/proc/self/fd/" + QByteArray::number(Fd);
        return 0;
    }
    // 0 or the errno; without /proc the entry cannot be reached safely, and nothing changes.
    int Chmod(mode_t mode) const
    {
        if (::chmod(Path.constData(), mode) == 0)
            return 0;
        return errno == ENOENT ? ENOTSUP : errno;
    }
};

// A link leads to a folder, or its text ends with the delimiter: such a link can only ever lead
// to a folder, and stays a folder link (a junction) while its target is missing.
bool LinkPointsToDir(int dirFd, const char* name)
{
    struct statx target;
    if (StatAt(dirFd, name, true, target) == 0)
        return S_ISDIR(target.stx_mode);
    char text[PATH_MAX];
    const ssize_t n = ::readlinkat(dirFd, name, text, sizeof text);
    return n > 0 && text[n - 1] == '/';
}

// The final target of a link, empty when it cannot be resolved (errno tells why).
QByteArray RealPath(const QByteArray& path)
{
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return QByteArray();
    QByteArray result(real);
    std::free(real);
    return result;
}

} // namespace

namespace {

void FillEntry(int dirFd, const QByteArray& name, const QByteArray& path, const struct statx& s,
               TWin32FindData& data)
{
    const bool linkToDir = S_ISLNK(s.stx_mode) && LinkPointsToDir(dirFd, name.constData());
    FillData(s, linkToDir, LastComponent(name), path, data, dirFd, name.constData());
    data.Reserved0 = !S_ISLNK(s.stx_mode) ? 0
        : linkToDir                       ? IO_REPARSE_TAG_MOUNT_POINT
                                          : IO_REPARSE_TAG_SYMLINK;
}

} // namespace

int ReadEntryDataAt(int dirFd, const QByteArray& name, const QByteArray& path, TWin32FindData& data)
{
    struct statx s;
    if (const int err = StatAt(dirFd, name.constData(), false, s))
        return int(WinErrorFromErrno(err, QFile::decodeName(path)));
    FillEntry(dirFd, name, path, s, data);
    return 0;
}

namespace {

int ReadEntry(const QString& path, bool followLink, bool exactMissing, TWin32FindData& data)
{
    const QByteArray p = QFile::encodeName(path);
    struct statx s;
    if (const int err = StatAt(AT_FDCWD, p.constData(), false, s))
        return !exactMissing && err == ENOENT ? int(ERROR_FILE_NOT_FOUND)
                                              : int(WinErrorFromErrno(err, path));
    if (S_ISLNK(s.stx_mode) && followLink) {
        const QByteArray target = RealPath(p);
        struct statx t;
        if (!target.isEmpty() && StatAt(AT_FDCWD, target.constData(), false, t) == 0) {
            FillEntry(AT_FDCWD, target, target, t, data);
            return 0;
        }
    }
    FillEntry(AT_FDCWD, p, p, s, data);
    return 0;
}

} // namespace

int ReadEntryData(const QString& path, bool followLink, TWin32FindData& data)
{
    return ReadEntry(path, followLink, true, data);
}

int ReadEntryDataIfThere(const QString& path, bool followLink, TWin32FindData& data)
{
    return ReadEntry(path, followLink, false, data);
}

int FileGetAttr(const QString& path, bool followLink)
{
    TWin32FindData data;
    return ReadEntryData(path, followLink, data) == 0 ? int(data.FileAttributes) : -1;
}

bool NewFileHasAttr(QStringView name, quint32 attr)
{
    // No record of ours: the archive bit is set. No stored bits, and writable by its owner.
    if (!(attr & faArchive) || !(NewFileMode() & S_IWUSR))
        return false;
    const bool dotName = name.startsWith(u'.') && name != u"." && name != u"..";
    const quint32 own = attr & ~(dotName ? quint32(faHidden) : 0u);
    return (own & (StoredMask(false) | faReadOnly)) == 0;
}

int SetNewFolderMode(const QString& source, const QString& dir)
{
    struct stat from;
    if (::stat(QFile::encodeName(source).constData(), &from) != 0)
        return int(LastWinError(source, true));
    const int fd = ::open(QFile::encodeName(dir).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return int(LastWinError(dir, true));
    struct stat now;
    int rc = 0;
    if (::fstat(fd, &now) != 0) {
        rc = int(LastWinError(dir, true));
    } else {
        // The group bit a parent hands down stays: it decides the group of what comes in.
        const mode_t wanted
            = (from.st_mode & 0777 & ~ProcessUmask()) | S_IRWXU | (now.st_mode & S_ISGID);
        if ((now.st_mode & 07777) != wanted && ::fchmod(fd, wanted) != 0)
            rc = int(LastWinError(dir, true));
    }
    ::close(fd);
    return rc;
}

int FileSetAttr(const QString& path, quint32 attr, bool followLink)
{
    QByteArray p = QFile::encodeName(path);
    // Every change goes to the entry the descriptor holds, never to a name looked up again: a
    // link put in the entry's place meanwhile would lead the change to its target.
    TEntryHandle entry;
    if (const int err = entry.Open(p))
        return int(WinErrorFromErrno(err, path));
    struct statx s;
    if (const int err = StatAt(entry.Fd, "", false, s, AT_EMPTY_PATH))
        return int(WinErrorFromErrno(err, path));
    if (S_ISLNK(s.stx_mode) && followLink) {
        p = RealPath(p);
        if (p.isEmpty())
            return int(LastWinError(path));
        if (const int err = entry.Open(p))
            return int(WinErrorFromErrno(err, path));
        if (const int err = StatAt(entry.Fd, "", false, s, AT_EMPTY_PATH))
            return int(WinErrorFromErrno(err, path));
    }
    if (S_ISLNK(s.stx_mode)) {
        // A link has no mode of its own and carries no user xattrs.
        const quint32 wanted = attr & (StoredMask(false) | faReadOnly)
            & ~(NameHidden(LastComponent(p)) ? faHidden : 0);
        return wanted ? int(ERROR_NOT_SUPPORTED) : 0;
    }
    const QByteArray& held = entry.Path;
    if (SetAttrHeldHook)
        SetAttrHeldHook(p);

    const bool isDir = S_ISDIR(s.stx_mode);
    mode_t mode = s.stx_mode & 07777;
    const auto setMode = [&](mode_t newMode) {
        if (const int err = entry.Chmod(newMode))
            return int(WinErrorFromErrno(err, path));
        mode = newMode;
        return 0;
    };
    // User xattrs need write access; a read-only entry of ours gets it for the moment.
    const auto withAccess = [&](auto&& write) {
        int err = write();
        if (err == EACCES && !(mode & S_IWUSR) && entry.Chmod(mode | S_IWUSR) == 0) {
            err = write();
            entry.Chmod(mode);
        }
        return err;
    };

    const bool wantReadOnly = attr & faReadOnly;
    if (!wantReadOnly && !(mode & S_IWUSR))
        if (const int rc = setMode(mode | S_IWUSR))
            return rc;

    if (CanCarryXAttrs(s)) {
        const TOwnXAttrs own = OwnXAttrsOf(held, true);
        const quint32 stored
            = attr & StoredMask(isDir) & ~(NameHidden(LastComponent(p)) ? faHidden : 0);
        if (stored != (ReadStoredBits(held, true, own) & StoredMask(isDir))) {
            const int err = withAccess([&] {
                return stored
                    ? SetXAttr(held, XAttrStoredAttr, "0x" + QByteArray::number(stored, 16), true)
                    : RemoveXAttr(held, XAttrStoredAttr, true);
            });
            if (err && !(IsXAttrUnsupported(err) && !stored))
                return IsXAttrUnsupported(err) ? int(ERROR_NOT_SUPPORTED)
                                               : int(WinErrorFromErrno(err, path));
        }
        // Where the record cannot be kept the archive bit stays set: the safe direction, the
        // file is copied again.
        const bool wantArchive = attr & faArchive;
        if (wantArchive != !ArchiveCleared(held, s, true, own)) {
            const int err = withAccess([&] {
                return wantArchive ? RemoveXAttr(held, XAttrArchive, true)
                                   : SetXAttr(held, XAttrArchive, ArchiveRecord(s), true);
            });
            if (err && !IsXAttrUnsupported(err))
                return int(WinErrorFromErrno(err, path));
        }
    } else if (attr & StoredMask(isDir) & ~(NameHidden(LastComponent(p)) ? faHidden : 0)) {
        return int(ERROR_NOT_SUPPORTED);
    }

    if (wantReadOnly && !isDir && (mode & 0222))
        return setMode(mode & ~mode_t(0222));
    return 0;
}

} // namespace qv
