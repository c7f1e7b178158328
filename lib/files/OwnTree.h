// A folder tree the program keeps as its own, such as a backup's destination, and the folders
// below it opened one level at a time without following a link.
#pragma once

#include <QByteArray>
#include <QString>

namespace qv {

// Opens the folder Relative ("a/b"; empty for DirFd's own folder) below the open folder DirFd,
// one level at a time, never through a symbolic link: a folder replaced by a link leads nowhere.
// Flags is O_PATH (a handle for the *at calls) or O_RDONLY (for listing); O_DIRECTORY,
// O_NOFOLLOW and O_CLOEXEC are added. The descriptor, or -1 with errno: ELOOP when a level is a
// link, ENOTDIR when it is no folder, EINVAL for a ".." level.
[[nodiscard]] int OpenFolderBelow(int dirFd, const QByteArray& relative, int flags);

// An open descriptor that closes when it goes.
class TOwnFd
{
public:
    TOwnFd() = default;
    explicit TOwnFd(int fd)
        : FFd(fd)
    {
    }
    ~TOwnFd() { Reset(); }
    TOwnFd(const TOwnFd&) = delete;
    TOwnFd& operator=(const TOwnFd&) = delete;

    int Get() const { return FFd; }
    bool IsOpen() const { return FFd >= 0; }
    void Reset(int fd = -1);

private:
    int FFd = -1;
};

// The tree below Root. Root itself is taken as its name leads (a destination the user made a
// link to another disk is followed); every level below it is the tree's own and is opened
// without following a link. Only the name of the root is kept: nothing holds a medium that is
// to be changed.
class TOwnTree
{
public:
    TOwnTree() = default;
    explicit TOwnTree(const QString& root);

    const QString& Root() const { return FRoot; }
    bool IsEmpty() const { return FRoot.isEmpty(); }
    // Path is the root or lies below it.
    bool Holds(const QString& path) const;
    // The folder Path (the root or a folder below it), opened as OpenFolderBelow does; -1 with
    // errno, EXDEV for a path outside the tree.
    [[nodiscard]] int OpenFolder(const QString& path, int flags) const;
    // The folder that holds Path's last level (Path below the root), and that level's name in
    // Name; -1 with errno as OpenFolder.
    [[nodiscard]] int OpenParent(const QString& path, QByteArray& name, int flags) const;

private:
    QString FRoot; // without a trailing delimiter but for "/"
};

// A name for calls that take only a path: Name in the folder open as Fd, reached through the
// descriptor, so that no name above it is looked up again.
QByteArray HeldName(int fd, const QByteArray& name);

// The code of a failed call in an own tree from its errno: ELOOP there means a link stood in
// the way and was not followed (ERROR_STOPPED_ON_SYMLINK), not a loop of links.
int OwnTreeError(int err, const QString& path, bool forFolder = false);

} // namespace qv
