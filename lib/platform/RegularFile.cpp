#include "platform/RegularFile.h"

#include "platform/WinError.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qv {

int OpenRegularFile(const QString& fileName, quint32& code, struct stat* st)
{
    const int fd
        = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        code = LastWinError(fileName);
        return -1;
    }
    struct stat own;
    struct stat* info = st ? st : &own;
    if (::fstat(fd, info) != 0) {
        code = LastWinError(fileName);
    } else if (!S_ISREG(info->st_mode)) {
        code = ERROR_ACCESS_DENIED;
    } else {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
            code = ERROR_SUCCESS;
            return fd;
        }
        code = LastWinError(fileName);
    }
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
        if (::fstat(fd, info) != 0) {
            code = LastWinError(fileName);
        } else if (!S_ISREG(info->st_mode)) {
            code = ERROR_ACCESS_DENIED;
        } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            code = errno == EWOULDBLOCK ? quint32(ERROR_SHARING_VIOLATION) : LastWinError(fileName);
        } else {
            // Between our open and our lock the file may have been moved away (a size limit)
            // or replaced: then the lock is on a file the name no longer shows.
            struct stat now;
            if (::stat(native.constData(), &now) != 0 || now.st_dev != info->st_dev
                || now.st_ino != info->st_ino) {
                ::close(fd);
                continue;
            }
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
                code = ERROR_SUCCESS;
                return fd;
            }
            code = LastWinError(fileName);
        }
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

} // namespace qv
