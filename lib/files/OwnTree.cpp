/*
 * Reaches folders of a tree one openat at a time, so that a link standing in for a level stops the
 * walk instead of leading it elsewhere. TOwnTree checks by text that a path lies in the tree,
 * opens the root by name with links followed, and hands the rest of the path to OpenFolderBelow.
 * OpenParent does so for the folder above an entry and gives back the entry's name. Failures
 * travel in errno, which OwnTreeError turns into a Windows code.
 */
#include "files/OwnTree.h"

#include "platform/WinError.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qv {

namespace {

constexpr int FolderFlags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A level that could not be opened as a folder: a link says so, whatever the call said.
int LevelError(int dirFd, const char* name, int err)
{
    struct stat st;
    // With O_DIRECTORY a link can fail with ENOTDIR just as a plain file does, so the entry itself
    // is looked at to tell the two apart.
    if ((err == ENOTDIR || err == ELOOP) && ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    return err;
}

} // namespace

int OpenFolderBelow(int dirFd, const QByteArray& relative, int flags)
{
    // Opening "." gives a descriptor of its own: the loop closes fd at each level, and DirFd stays
    // the caller's.
    int fd = ::openat(dirFd, ".", flags | FolderFlags);
    if (fd < 0)
        return -1;
    for (const QByteArray& level : relative.split('/')) {
        if (level.isEmpty() || level == ".")
            continue;
        // Kept apart from errno, which the close below may overwrite.
        int err = 0;
        int next = -1;
        if (level == "..") {
            err = EINVAL;
        } else {
            // Intermediate levels need no more than a handle.
            next = ::openat(fd, level.constData(), O_PATH | FolderFlags);
            if (next < 0)
                err = LevelError(fd, level.constData(), errno);
        }
        ::close(fd);
        if (next < 0) {
            errno = err;
            return -1;
        }
        fd = next;
    }
    if ((flags & O_PATH) == 0) {
        // The last level with the access the caller asked for, from the very folder found.
        const int opened = ::openat(fd, ".", flags | FolderFlags);
        const int err = errno;
        ::close(fd);
        errno = err;
        return opened;
    }
    return fd;
}

void TOwnFd::Reset(int fd)
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = fd;
}

TOwnTree::TOwnTree(const QString& root)
    : FRoot(root)
{
    while (FRoot.size() > 1 && FRoot.endsWith(u'/'))
        FRoot.chop(1);
}

bool TOwnTree::Holds(const QString& path) const
{
    if (FRoot.isEmpty())
        return false;
    if (FRoot == u"/")
        return path.startsWith(u'/');
    // The character after the root must be a slash: for the root "/a/b" the path "/a/b/c" is held,
    // "/a/bc" is not.
    return path.startsWith(FRoot) && (path.size() == FRoot.size() || path[FRoot.size()] == u'/');
}

int TOwnTree::OpenFolder(const QString& path, int flags) const
{
    if (!Holds(path)) {
        errno = EXDEV;
        return -1;
    }
    const TOwnFd root(
        ::open(QFile::encodeName(FRoot).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.IsOpen())
        return -1;
    // What is left starts with a slash ("/x/y"); the empty level this gives is skipped.
    return OpenFolderBelow(root.Get(), QFile::encodeName(path.mid(FRoot.size())), flags);
}

int TOwnTree::OpenParent(const QString& path, QByteArray& name, int flags) const
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    // "/a/b/" gives the parent "/a" and the name "b".
    const qsizetype slash = p.lastIndexOf(u'/');
    const QString parent = slash <= 0 ? QStringLiteral("/") : p.left(slash);
    name = QFile::encodeName(p.mid(slash + 1));
    if (!Holds(parent) || name.isEmpty() || name == "." || name == "..") {
        errno = name == ".." ? EINVAL : EXDEV;
        return -1;
    }
    return OpenFolder(parent, flags);
}

QByteArray HeldName(int fd, const QByteArray& name)
{
    return "/proc/self/fd/" + QByteArray::number(fd) + '/' + name;
}

int OwnTreeError(int err, const QString& path, bool forFolder)
{
    return err == ELOOP ? int(ERROR_STOPPED_ON_SYMLINK)
                        : int(WinErrorFromErrno(err, path, forFolder));
}

} // namespace qv
