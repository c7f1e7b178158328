#include "platform/RegularFile.h"

#include "platform/WinError.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qv {

namespace {

// 0 when Fd is a regular file, else the Windows code (5 for every other kind of entry).
quint32 RegularFileStatus(int fd, const QString& fileName, struct stat* info)
{
    if (::fstat(fd, info) != 0)
        return LastWinError(fileName);
    return S_ISREG(info->st_mode) ? quint32(ERROR_SUCCESS) : quint32(ERROR_ACCESS_DENIED);
}

// Reads and writes of Fd, opened without blocking, block again.
quint32 MakeBlocking(int fd, const QString& fileName)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        return ERROR_SUCCESS;
    return LastWinError(fileName);
}

} // namespace

int OpenRegularFile(const QString& fileName, quint32& code, struct stat* st)
{
    const int fd
        = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        code = LastWinError(fileName);
        return -1;
    }
    struct stat own;
    code = RegularFileStatus(fd, fileName, st ? st : &own);
    if (code == ERROR_SUCCESS)
        code = MakeBlocking(fd, fileName);
    if (code == ERROR_SUCCESS)
        return fd;
    ::close(fd);
    return -1;
}

int OpenLockedAppendFile(const QString& fileName, quint32& code, struct stat* st)
{
    const QByteArray native = QFile::encodeName(fileName);
    struct stat own;
    struct stat* info = st ? st : &own;
    for (;;) {
        // Not blocking: a pipe in the place of the log must not hold the run.
        const int fd = ::open(native.constData(),
                              O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd < 0) {
            code = LastWinError(fileName);
            return -1;
        }
        code = RegularFileStatus(fd, fileName, info);
        if (code == ERROR_SUCCESS && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            code = errno == EWOULDBLOCK ? quint32(ERROR_SHARING_VIOLATION) : LastWinError(fileName);
        if (code == ERROR_SUCCESS) {
            // Between our open and our lock the file may have been moved away (a size limit)
            // or replaced: then the lock is on a file the name no longer shows.
            struct stat now;
            if (::stat(native.constData(), &now) != 0 || now.st_dev != info->st_dev
                || now.st_ino != info->st_ino) {
                ::close(fd);
                continue;
            }
            code = MakeBlocking(fd, fileName);
        }
        if (code == ERROR_SUCCESS)
            return fd;
        ::close(fd);
        return -1;
    }
}

bool FileLockHeld(const QString& fileName)
{
    quint32 code = 0;
    const int fd = OpenRegularFile(fileName, code);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

quint32 DeleteUnlessLockedAt(int dirFd, const QByteArray& name, const QString& shownName,
                             const struct stat* listed)
{
    // A name swapped for another file between the open and the lock is tried again, a few
    // times: someone keeps replacing it, and it is left to them.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::openat(dirFd, name.constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        // A file without read right may still be written; opening it to write changes nothing.
        if (fd < 0 && errno == EACCES)
            fd = ::openat(dirFd, name.constData(),
                          O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            // A link (ELOOP), or a file this user can neither read nor write: no writer of
            // this user holds it open, so it goes as it is. Any other failure (no descriptor
            // left, an I/O error) says nothing about a lock: the file stays.
            if (errno != ELOOP && errno != EACCES)
                return LastWinError(shownName);
            return ::unlinkat(dirFd, name.constData(), 0) == 0 ? quint32(ERROR_SUCCESS)
                                                               : LastWinError(shownName);
        }
        struct stat locked;
        quint32 code = ::fstat(fd, &locked) == 0 ? quint32(ERROR_SUCCESS) : LastWinError(shownName);
        if (code == ERROR_SUCCESS && S_ISREG(locked.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            code
                = errno == EWOULDBLOCK ? quint32(ERROR_SHARING_VIOLATION) : LastWinError(shownName);
        if (code != ERROR_SUCCESS) {
            ::close(fd);
            return code;
        }
        struct stat now;
        if (::fstatat(dirFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0
            || now.st_dev != locked.st_dev || now.st_ino != locked.st_ino) {
            ::close(fd);
            continue;
        }
        // Written to or replaced since the caller chose it: a run had it meanwhile.
        if (listed
            && (listed->st_ino != locked.st_ino || listed->st_dev != locked.st_dev
                || listed->st_mtim.tv_sec != locked.st_mtim.tv_sec
                || listed->st_mtim.tv_nsec != locked.st_mtim.tv_nsec)) {
            ::close(fd);
            return ERROR_SHARING_VIOLATION;
        }
        code = ::unlinkat(dirFd, name.constData(), 0) == 0 ? quint32(ERROR_SUCCESS)
                                                           : LastWinError(shownName);
        ::close(fd);
        return code;
    }
    return ERROR_SHARING_VIOLATION;
}

quint32 DeleteUnlessLocked(const QString& fileName)
{
    const qsizetype slash = fileName.lastIndexOf(u'/');
    const QByteArray folder = slash < 0 ? QByteArray(".")
        : slash == 0                    ? QByteArray("/")
                                        : QFile::encodeName(fileName.left(slash));
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return LastWinError(fileName);
    const quint32 code
        = DeleteUnlessLockedAt(dirFd, QFile::encodeName(fileName.mid(slash + 1)), fileName);
    ::close(dirFd);
    return code;
}

} // namespace qv
