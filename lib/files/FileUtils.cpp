#include "files/FileUtils.h"

#include "platform/MountRoot.h"

#include "base/PathUtils.h"
#include "files/ExtFileTools.h"
#include "files/FindFiles.h"
#include "platform/CodePage.h"
#include "platform/PlatformDefs.h"
#include "platform/WinError.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace qv {

void (*DeleteTreeListedHook)(const QByteArray& relative) = nullptr;

namespace {

const QString AllEntries = QStringLiteral("*.*");

bool DirectoryExists(const QString& dir)
{
    struct stat st;
    return ::stat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates Path with every missing parent; 0 or the errno of the step that failed.
int MakeDirs(const QByteArray& path)
{
    struct stat st;
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0)
        if (const int err = MakeDirs(path.left(slash)))
            return err;
    if (::mkdir(path.constData(), 0777) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

// The text of the link as a full path, without a trailing delimiter; empty when it cannot be
// read or is not UTF-8.
QString LinkText(const QString& link)
{
    char text[PATH_MAX];
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), text, sizeof text);
    if (n <= 0 || size_t(n) == sizeof text)
        return QString();
    const QByteArray bytes(text, qsizetype(n));
    if (!IsValidUtf8(bytes))
        return QString();
    const qsizetype slash = link.lastIndexOf(PathDelim);
    const QString folder = slash < 0 ? QString()
        : slash == 0                 ? QString(PathDelim)
                                     : link.left(slash);
    return WithoutTrailingDelimiter(MakeCanonicalPath(
        MakeCanonicalPath(QDir::currentPath(), folder), QFile::decodeName(bytes)));
}

bool IsLink(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Calls Visit for every entry of Dir but "." and ".."; False when the folder cannot be listed.
// Entries without a valid name come as InvalidEntries of the search record.
template<typename TVisit>
bool ListEntries(const QString& dir, const QString& mask, quint32 attr, TVisit&& visit,
                 QList<TInvalidEntry>* invalid = nullptr)
{
    TSearchRec sr;
    int rc = FindFirst(AddTrailingDelimiter(dir) + mask, attr, sr);
    const bool listed = rc == 0 || rc == ERROR_FILE_NOT_FOUND;
    for (; rc == 0; rc = FindNext(sr))
        if (NotDotDir(sr.Name) && !visit(sr))
            break;
    if (invalid)
        *invalid = sr.InvalidEntries;
    FindClose(sr);
    return listed;
}

bool IsSubFolder(const TSearchRec& sr)
{
    return (sr.Attr & faDirectory) && !(sr.Attr & faReparsePoint);
}

constexpr unsigned MountStatxMask = STATX_TYPE | STATX_MODE | STATX_INO;

int StatEntry(int dirFd, const char* name, int flags, struct statx& s)
{
    return ::statx(dirFd, name, flags, MountStatxMask, &s) == 0 ? 0 : errno;
}

// A folder on another device, or the root of any mount (a bind mount of the same file system
// included), is a mount point. On Windows a volume mounted into a folder is a reparse point,
// which walks never enter; a Linux mount looks like a plain folder, so the walks ask.
bool IsMountPoint(const struct statx& parent, const struct statx& folder)
{
    return parent.stx_dev_major != folder.stx_dev_major
        || parent.stx_dev_minor != folder.stx_dev_minor || IsMountRoot(folder);
}

int CountFiles(const QString& dir, bool recursive, const QString& mask)
{
    int count = 0;
    struct statx self;
    if (recursive && StatEntry(AT_FDCWD, QFile::encodeName(dir).constData(), 0, self) == 0)
        ListEntries(dir, AllEntries, faAnyFile, [&](const TSearchRec& sr) {
            const QString folder = AddTrailingDelimiter(dir) + sr.Name;
            struct statx s;
            if (IsSubFolder(sr)
                && StatEntry(AT_FDCWD, QFile::encodeName(folder).constData(), AT_SYMLINK_NOFOLLOW,
                             s)
                    == 0
                && !IsMountPoint(self, s))
                count += CountFiles(folder, true, mask);
            return true;
        });
    QList<TInvalidEntry> invalid;
    ListEntries(
        dir, mask, faAnyFile & ~faDirectory,
        [&](const TSearchRec&) {
            ++count;
            return true;
        },
        &invalid);
    return count + int(invalid.size());
}

struct TDeleteCounters
{
    int Deleted = 0;
    int Failed = 0;
    int Removed = 0;
};

bool SameEntry(const struct statx& a, const struct statx& b)
{
    return a.stx_ino == b.stx_ino && a.stx_dev_major == b.stx_dev_major
        && a.stx_dev_minor == b.stx_dev_minor;
}

// What a folder was before the walk made it writable.
struct TFolderMode
{
    mode_t Mode = 0;
    bool MadeWritable = false;

    void Restore(int fd) const
    {
        if (MadeWritable)
            ::fchmod(fd, Mode);
    }
};

// Deletes everything in the folder open as Fd, which it takes over, and returns the folder's
// descriptor again (-1 when the way back to it was lost); AllDeleted tells whether the folder
// is empty now. The walk enters subfolders without following links, so a folder replaced by a
// link while the walk runs leads nowhere outside the tree. While it works below a subfolder it
// holds no descriptor of the folder above: one per level would put a limit on the depth. It
// comes back up through the subfolder's "..", and goes on only in the very folder it left
// (same device and inode): a subfolder moved elsewhere meanwhile never leads the walk into a
// folder outside the tree.
int EmptyFolder(int fd, const QByteArray& relative, TDeleteCounters& counters, bool& allDeleted,
                TFolderMode& folderMode)
{
    // An entry that stays (it cannot be named, read or deleted) keeps the folder.
    allDeleted = true;
    const auto stays = [&] {
        ++counters.Failed;
        allDeleted = false;
    };
    struct statx self;
    if (StatEntry(fd, "", AT_EMPTY_PATH, self) != 0) {
        stays();
        return fd;
    }
    // A folder without the owner's write bit reads as read-only, which never keeps its
    // entries from being deleted; a folder that stays gets its mode back.
    folderMode.Mode = self.stx_mode & 07777;
    folderMode.MadeWritable
        = !(folderMode.Mode & S_IWUSR) && ::fchmod(fd, folderMode.Mode | S_IWUSR) == 0;

    // The listing reads through a duplicate, so that Fd stays for the deletions.
    const int listFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        stays();
        return fd;
    }
    QList<QByteArray> folders, files;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                stays();
            break;
        }
        const QByteArray entryName(entry->d_name);
        if (entryName == "." || entryName == "..")
            continue;
        if (!IsValidUtf8(entryName)) {
            stays();
            continue;
        }
        struct statx s;
        if (const int err = StatEntry(fd, entryName.constData(), AT_SYMLINK_NOFOLLOW, s)) {
            // An entry deleted since the folder was read is gone already.
            if (err != ENOENT)
                stays();
            continue;
        }
        (S_ISDIR(s.stx_mode) ? folders : files).append(entryName);
    }
    ::closedir(dir);
    if (DeleteTreeListedHook)
        DeleteTreeListedHook(relative);

    for (const QByteArray& folder : folders) {
        int sub = ::openat(fd, folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            if (errno != ENOENT)
                stays();
            continue;
        }
        struct statx s;
        if (StatEntry(sub, "", AT_EMPTY_PATH, s) != 0 || IsMountPoint(self, s)) {
            ::close(sub);
            stays();
            continue;
        }
        ::close(fd);
        bool subDeleted = false;
        TFolderMode subMode;
        sub = EmptyFolder(sub, relative.isEmpty() ? folder : relative + '/' + folder, counters,
                          subDeleted, subMode);
        fd = sub < 0 ? -1 : ::openat(sub, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct statx back;
        if (fd >= 0 && (StatEntry(fd, "", AT_EMPTY_PATH, back) != 0 || !SameEntry(back, self))) {
            ::close(fd);
            fd = -1;
        }
        bool removed = false;
        if (!subDeleted) {
            allDeleted = false; // its own failures are counted
        } else if (fd >= 0) {
            removed = ::unlinkat(fd, folder.constData(), AT_REMOVEDIR) == 0;
            if (removed)
                ++counters.Removed;
            else
                stays();
        }
        if (sub >= 0) {
            if (!removed)
                subMode.Restore(sub);
            ::close(sub);
        }
        if (fd < 0) {
            // The folder is no longer where the walk left it: nothing more is deleted here.
            stays();
            return -1;
        }
    }
    for (const QByteArray& file : files) {
        if (::unlinkat(fd, file.constData(), 0) == 0)
            ++counters.Deleted;
        else
            stays();
    }
    return fd;
}

} // namespace

int GetReparseKind(const QString& path)
{
    qint64 size;
    FILETIME fileTime;
    quint32 attr, res;
    if (!GetFileInfoParts(path, size, fileTime, attr, res, true) || !(attr & faReparsePoint))
        return lkNone;
    return res == IO_REPARSE_TAG_MOUNT_POINT ? lkJunction
        : res == IO_REPARSE_TAG_SYMLINK      ? lkSymbolicLink
                                             : lkNone;
}

bool GetReparseInfo(const QString& path, int attr, QString& target, quint8& linkType)
{
    target.clear();
    linkType = lkNone;
    if (attr == -1 || !(attr & faReparsePoint))
        return false;
    const QString link = WithoutTrailingDelimiter(path);
    linkType = quint8(GetReparseKind(link));
    target = GetLinkTarget(link);
    // A link whose target is missing still leads somewhere: its own text names where.
    if (target.isEmpty() && linkType != lkNone)
        target = LinkText(link);
    return linkType != lkNone;
}

bool GetReparseTarget(const QString& path, int attr, QString& target)
{
    quint8 linkType;
    return GetReparseInfo(path, attr, target, linkType);
}

bool IsReparsePoint(const QString& path)
{
    const int attr = FileGetAttr(path, false);
    return attr != -1 && (attr & faReparsePoint);
}

int CreateJunction(const QString& linkDir, const QString& targetDir)
{
    const QString link = WithoutTrailingDelimiter(linkDir);
    const bool linkIsDir = DirectoryExists(link);
    if (linkIsDir && !IsEmptyDirectory(link))
        return ERROR_DIR_NOT_EMPTY;

    QString target;
    const bool raw = targetDir.startsWith(QStringLiteral("\\??\\"), Qt::CaseInsensitive);
    if (raw) {
        target = targetDir.mid(4);
    } else {
        if (targetDir.isEmpty())
            return ERROR_INVALID_PARAMETER;
        target = WithoutTrailingDelimiter(MakeCanonicalPath(QDir::currentPath(), targetDir));
        struct stat st;
        if (::stat(QFile::encodeName(target).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            return ERROR_DIRECTORY;
    }

    const QByteArray linkPath = QFile::encodeName(link);
    if (linkIsDir) {
        // The empty folder (or link to an empty folder) gives way to the link.
        const int rc
            = IsLink(link) ? ::unlink(linkPath.constData()) : ::rmdir(linkPath.constData());
        if (rc != 0)
            return int(LastWinError(link, true));
    } else {
        struct stat st;
        if (::lstat(linkPath.constData(), &st) == 0)
            return ERROR_ALREADY_EXISTS;
        const qsizetype slash = link.lastIndexOf(PathDelim);
        const QString parent = slash > 0 ? link.left(slash) : QString();
        if (const int err = parent.isEmpty() ? 0 : MakeDirs(QFile::encodeName(parent)))
            return int(WinErrorFromErrno(err, parent, true));
    }
    // The delimiter at the end keeps the link a folder link while the folder is missing, and
    // never lets it lead to a file.
    if (!raw && !target.endsWith(PathDelim))
        target += PathDelim;
    if (::symlink(QFile::encodeName(target).constData(), linkPath.constData()) != 0)
        return int(LastWinError(link, true));
    return 0;
}

bool IsEmptyDirectory(const QString& dir)
{
    bool empty = true;
    QList<TInvalidEntry> invalid;
    ListEntries(
        dir, AllEntries, faAnyFile,
        [&](const TSearchRec&) {
            empty = false;
            return false;
        },
        &invalid);
    return empty && invalid.isEmpty();
}

bool HasNoSubDirs(const QString& dir)
{
    bool none = true;
    QList<TInvalidEntry> invalid;
    ListEntries(
        dir, AllEntries, faAnyFile,
        [&](const TSearchRec& sr) {
            none = !(sr.Attr & faDirectory);
            return none;
        },
        &invalid);
    for (const TInvalidEntry& entry : invalid)
        none = none && !(entry.Attr & faDirectory);
    return none;
}

int CountFilesInDir(const QString& dir, bool recursive, const QString& ext)
{
    const QString mask = ext.isEmpty()
        ? AllEntries
        : QStringLiteral("*.") + (ext.startsWith(u'.') ? ext.mid(1) : ext);
    return CountFiles(dir, recursive, mask);
}

bool DeleteDirTree(const QString& dir, bool deleteRoot)
{
    const QString root = WithoutTrailingDelimiter(dir);
    if (!DirectoryExists(root))
        return true;
    TDeleteCounters counters;
    const QByteArray path = QFile::encodeName(root);
    const bool link = IsLink(root);
    if (link && deleteRoot) {
        if (::unlink(path.constData()) != 0)
            ++counters.Failed;
    } else {
        // A folder named by the caller is taken as it is, a link only when it was one.
        int fd = ::open(path.constData(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
        if (fd < 0) {
            ++counters.Failed;
        } else {
            bool allDeleted = false;
            TFolderMode mode;
            fd = EmptyFolder(fd, QByteArray(), counters, allDeleted, mode);
            bool removed = false;
            if (allDeleted && deleteRoot) {
                removed = ::rmdir(path.constData()) == 0;
                if (!removed)
                    ++counters.Failed;
            }
            if (fd >= 0) {
                if (!removed)
                    mode.Restore(fd);
                ::close(fd);
            }
        }
    }
    return counters.Failed == 0;
}

bool DeleteDirTreeAt(int dirFd, const QByteArray& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/'))
        return false;
    int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct statx parent, self;
    // A mount in the folder's place is no part of the tree, as inside it.
    if (StatEntry(dirFd, "", AT_EMPTY_PATH, parent) != 0
        || StatEntry(fd, "", AT_EMPTY_PATH, self) != 0 || IsMountPoint(parent, self)) {
        ::close(fd);
        return false;
    }
    TDeleteCounters counters;
    bool allDeleted = false;
    TFolderMode mode;
    fd = EmptyFolder(fd, QByteArray(), counters, allDeleted, mode);
    const bool removed = allDeleted && ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0;
    if (fd >= 0) {
        if (!removed)
            mode.Restore(fd);
        ::close(fd);
    }
    return removed && counters.Failed == 0;
}

bool TryReadDirectory(const QString& dir, int& errorCode)
{
    if (!DirectoryExists(dir)) {
        errorCode = ERROR_PATH_NOT_FOUND;
        return false;
    }
    TSearchRec sr;
    errorCode = FindFirst(AddTrailingDelimiter(dir) + AllEntries, faAnyFile, sr);
    FindClose(sr);
    return errorCode == 0;
}

bool CanReadDirectory(const QString& dir)
{
    int errorCode;
    return TryReadDirectory(dir, errorCode);
}

} // namespace qv
