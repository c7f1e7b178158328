#include "platform/RegularFile.h"

#include "platform/WinError.h"

#include <QFile>

#include <fcntl.h>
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

} // namespace qv
