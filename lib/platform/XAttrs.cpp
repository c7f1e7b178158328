#include "platform/XAttrs.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

// Listing relative to a directory came with Linux 6.13, under one number on every architecture
// that numbers its new calls alike; the C library may not know it yet.
#if !defined(SYS_listxattrat) && (defined(__x86_64__) && !defined(__ILP32__) || defined(__aarch64__))
#define SYS_listxattrat 465
#endif

namespace qv {

bool IsXAttrUnsupported(int err)
{
    // EPERM: user attributes are refused on links, devices and pipes.
    return err == ENOTSUP || err == EOPNOTSUPP || err == EPERM;
}

int ListXAttrs(const QByteArray& path, bool followLink, QList<QByteArray>& names)
{
    names.clear();
    QByteArray buffer(1024, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = followLink ? ::listxattr(path.constData(), buffer.data(), buffer.size())
                                     : ::llistxattr(path.constData(), buffer.data(), buffer.size());
        if (n >= 0) {
            buffer.truncate(n);
            break;
        }
        if (errno != ERANGE)
            return errno;
        // The list grew meanwhile: ask for its size and try again.
        const ssize_t size = followLink ? ::listxattr(path.constData(), nullptr, 0)
                                        : ::llistxattr(path.constData(), nullptr, 0);
        if (size < 0)
            return errno;
        buffer.resize(size + 256);
    }
    for (const QByteArray& name : buffer.split('\0'))
        if (!name.isEmpty())
            names.append(name);
    return 0;
}

long ListXAttrNamesAt(int dirFd, const char* name, const char* path, char* buffer,
                      unsigned long size)
{
#ifdef SYS_listxattrat
    // An older kernel has no such call (ENOSYS); a container's filter may refuse calls it does
    // not know (EPERM, which listing never answers otherwise).
    static std::atomic<bool> missing {false};
    if (dirFd != AT_FDCWD && !missing.load(std::memory_order_relaxed)) {
        const long n = ::syscall(SYS_listxattrat, dirFd, name, AT_SYMLINK_NOFOLLOW, buffer, size);
        if (n >= 0 || (errno != ENOSYS && errno != EPERM))
            return n;
        missing.store(true, std::memory_order_relaxed);
    }
#else
    (void)dirFd;
    (void)name;
#endif
    return ::llistxattr(path, buffer, size);
}

int GetXAttr(const QByteArray& path, const char* name, bool followLink, QByteArray& value)
{
    value.resize(256);
    for (;;) {
        const ssize_t n = followLink
            ? ::getxattr(path.constData(), name, value.data(), value.size())
            : ::lgetxattr(path.constData(), name, value.data(), value.size());
        if (n >= 0) {
            value.truncate(n);
            return 0;
        }
        if (errno != ERANGE) {
            value.clear();
            return errno;
        }
        const ssize_t size = followLink ? ::getxattr(path.constData(), name, nullptr, 0)
                                        : ::lgetxattr(path.constData(), name, nullptr, 0);
        if (size < 0) {
            value.clear();
            return errno;
        }
        value.resize(size + 64);
    }
}

int SetXAttr(const QByteArray& path, const char* name, const QByteArray& value, bool followLink)
{
    const int rc = followLink
        ? ::setxattr(path.constData(), name, value.constData(), value.size(), 0)
        : ::lsetxattr(path.constData(), name, value.constData(), value.size(), 0);
    return rc == 0 ? 0 : errno;
}

int RemoveXAttr(const QByteArray& path, const char* name, bool followLink)
{
    const int rc = followLink ? ::removexattr(path.constData(), name)
                              : ::lremovexattr(path.constData(), name);
    return rc == 0 || errno == ENODATA ? 0 : errno;
}

} // namespace qv
