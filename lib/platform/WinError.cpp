/*
 * Translates errno values into the Windows codes the suite works with, and those codes into text
 * for the user. A failed call's errno enters through LastWinError, or directly when the caller
 * already holds the value, and the resulting number can later be given to WinErrorMessage. The
 * first step loses detail: several errno values share one code, so the errno cannot be recovered
 * from it. Nothing is stored between calls.
 */
#include "platform/WinError.h"

#include "platform/Gettext.h"

#include <QFileInfo>

#include <cerrno>

namespace qv {

// Path is looked at only for ENOENT and forFolder only for EEXIST. Err is a copy, so the
// file-system queries made for ENOENT cannot disturb the value being mapped even if they change
// errno.
quint32 WinErrorFromErrno(int err, const QString& path, bool forFolder)
{
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        // With "/a/b/c.txt", a missing "/a/b" gives 3 and an existing one gives 2. The check runs
        // after the failed call, so it sees the folders as they are now. Without a path the answer
        // is 2.
        if (!path.isEmpty()) {
            const QFileInfo info(path);
            const QString parent = info.absolutePath();
            if (!parent.isEmpty() && !QFileInfo(parent).isDir())
                return ERROR_PATH_NOT_FOUND;
        }
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    // EWOULDBLOCK has the same value on Linux, so it lands here too and cannot get a case label of
    // its own.
    case EAGAIN:
        return ERROR_LOCK_VIOLATION;
    case EEXIST:
        return forFolder ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
    case ENOSPC:
    // An exhausted quota counts as a full disk, so tests for code 112 catch both.
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case ENOTDIR:
        return ERROR_DIRECTORY;
    case EISDIR:
        // Windows also answers "access denied" when a folder is opened as if it were a file.
        return ERROR_ACCESS_DENIED;
    case EIO:
        return ERROR_IO_DEVICE;
    // A refused connection gets 53, just like an unreachable host; this mapping does not produce
    // 1225.
    case ECONNREFUSED:
        return ERROR_BAD_NETPATH;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
        return ERROR_BAD_NETPATH;
    case ECONNRESET:
    case ECONNABORTED:
        return ERROR_NETNAME_DELETED;
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENODEV:
    case ENXIO:
        return ERROR_INVALID_DRIVE;
    case ENOSYS:
    // ENOTSUP equals EOPNOTSUPP on Linux and is covered by this label; listing it as well would be
    // a duplicate case.
    case EOPNOTSUPP:
        return ERROR_NOT_SUPPORTED;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    case EFBIG:
        return ERROR_FILE_TOO_LARGE;
    case ESPIPE:
        return ERROR_SEEK;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case ECANCELED:
        return ERROR_CANCELLED;
    case EINTR:
        // Nothing is retried here; an interrupted call reaches the caller as 995.
        return ERROR_OPERATION_ABORTED;
    case EILSEQ:
        return ERROR_INVALID_NAME;
    case ENOMEDIUM:
        return ERROR_NOT_READY;
    // Linux file systems report damaged on-disk structures with this value.
    case EUCLEAN:
        return ERROR_FILE_CORRUPT;
    default:
        // An errno without a case becomes 31, not 0, so an unknown failure is never taken for
        // success.
        return ERROR_GEN_FAILURE;
    }
}

// Call it directly after the failed call: a cleanup call in between, such as close, may overwrite
// errno. Successful calls generally leave errno alone, so the result means nothing unless a
// failure was seen first.
quint32 LastWinError(const QString& path, bool forFolder)
{
    return WinErrorFromErrno(errno, path, forFolder);
}

QString WinErrorMessage(quint32 code)
{
    // Takes bits 16 to 26 and so ignores the severity bit 31. 0x80070005 gives facility 7 and low
    // word 5, hence "Access denied"; 0x80040005 gives facility 4 and no text. A plain code such as
    // 112 has facility 0.
    const quint32 facility = (code >> 16) & 0x7FF;
    if (facility != 0 && facility != 7)
        return QString();
    switch (code & 0xFFFF) {
    // clang-format off
    case ERROR_SUCCESS: return _("No error");
    case ERROR_INVALID_FUNCTION: return _("Function not supported");
    case ERROR_FILE_NOT_FOUND: return _("File not found");
    case ERROR_PATH_NOT_FOUND: return _("Path not found");
    case ERROR_TOO_MANY_OPEN_FILES: return _("Too many open files");
    case ERROR_ACCESS_DENIED: return _("Access denied");
    case ERROR_INVALID_HANDLE: return _("Invalid file handle");
    case ERROR_NOT_ENOUGH_MEMORY: return _("Not enough memory");
    case ERROR_INVALID_DATA: return _("Invalid data");
    case ERROR_OUTOFMEMORY: return _("Out of memory");
    case ERROR_INVALID_DRIVE: return _("Device or volume not found");
    case ERROR_NOT_SAME_DEVICE: return _("Cannot move the file to another file system");
    case ERROR_NO_MORE_FILES: return _("No more files");
    case ERROR_WRITE_PROTECT: return _("The medium is write-protected or mounted read-only");
    case ERROR_NOT_READY: return _("The device is not ready");
    case ERROR_CRC: return _("Data error (checksum)");
    case ERROR_SEEK: return _("Cannot seek on this file");
    case ERROR_WRITE_FAULT: return _("Cannot write to the device");
    case ERROR_READ_FAULT: return _("Cannot read from the device");
    case ERROR_GEN_FAILURE: return _("The operation failed");
    case ERROR_SHARING_VIOLATION: return _("The file is in use by another process");
    case ERROR_LOCK_VIOLATION: return _("A part of the file is locked by another process");
    case ERROR_HANDLE_EOF: return _("Unexpected end of file");
    case ERROR_HANDLE_DISK_FULL: return _("The disk is full");
    case ERROR_NOT_SUPPORTED: return _("Operation not supported");
    case ERROR_BAD_NETPATH: return _("Network path not found");
    case ERROR_NETWORK_BUSY: return _("The network is busy");
    case ERROR_UNEXP_NET_ERR: return _("Unexpected network error");
    case ERROR_NETNAME_DELETED: return _("The network connection was lost");
    case ERROR_NETWORK_ACCESS_DENIED: return _("Network access denied");
    case ERROR_BAD_NET_NAME: return _("Network name not found");
    case ERROR_FILE_EXISTS: return _("The file exists");
    case ERROR_CANNOT_MAKE: return _("Cannot create the file or folder");
    case ERROR_ALREADY_ASSIGNED: return _("The network resource is already connected");
    case ERROR_INVALID_PASSWORD: return _("Invalid password");
    case ERROR_INVALID_PARAMETER: return _("Invalid argument");
    case ERROR_BROKEN_PIPE: return _("The pipe has been closed");
    case ERROR_OPEN_FAILED: return _("Cannot open the file or device");
    case ERROR_BUFFER_OVERFLOW: return _("File name too long");
    case ERROR_DISK_FULL: return _("Not enough space on the disk");
    case ERROR_CALL_NOT_IMPLEMENTED: return _("Function not available on this system");
    case ERROR_INSUFFICIENT_BUFFER: return _("Buffer too small");
    case ERROR_INVALID_NAME: return _("Invalid file, folder or volume name");
    case ERROR_DIR_NOT_EMPTY: return _("The folder is not empty");
    case ERROR_BUSY: return _("The resource is busy");
    case ERROR_ALREADY_EXISTS: return _("Cannot create a file or folder that already exists");
    case ERROR_BAD_EXE_FORMAT: return _("The file is not a program this system can run");
    case ERROR_FILENAME_EXCED_RANGE: return _("File name or path too long");
    case ERROR_FILE_TOO_LARGE: return _("File too large");
    case WAIT_TIMEOUT: return _("The wait operation timed out");
    case ERROR_DIRECTORY: return _("Not a folder");
    // The errno mapping does not yield 681; ELOOP becomes 1921, which has its own text below.
    case ERROR_STOPPED_ON_SYMLINK: return _("A symbolic link stands in the way; it was not followed");
    case ERROR_OPERATION_ABORTED: return _("The operation was interrupted");
    case ERROR_PROCESS_ABORTED: return _("The process terminated unexpectedly");
    case ERROR_IO_DEVICE: return _("Input/output error on the device");
    case ERROR_NO_ASSOCIATION: return _("No program is set to open this file or address");
    case ERROR_DEVICE_ALREADY_REMEMBERED: return _("The network connection is already remembered");
    case ERROR_SESSION_CREDENTIAL_CONFLICT: return _("The share is already connected with another user name");
    case ERROR_CANCELLED: return _("The operation was cancelled");
    case ERROR_CONNECTION_REFUSED: return _("Connection refused");
    case ERROR_PRIVILEGE_NOT_HELD: return _("A required privilege is not held");
    case ERROR_LOGON_FAILURE: return _("Unknown user name or bad password");
    case ERROR_FILE_CORRUPT: return _("The file or folder is corrupted and unreadable");
    case ERROR_TIMEOUT: return _("The operation timed out");
    case ERROR_CANT_RESOLVE_FILENAME: return _("Too many levels of symbolic links");
    case ERROR_NOT_CONNECTED: return _("The network connection does not exist");
    case ERROR_NOT_A_REPARSE_POINT: return _("Not a symbolic link");
    // These socket numbers do not come from the errno mapping, which turns the same conditions
    // into 64, 1460 and 53. They have texts for callers that hold such a code from elsewhere.
    case WSAECONNRESET: return _("Connection reset by peer");
    case WSAETIMEDOUT: return _("Connection timed out");
    case WSAECONNREFUSED: return _("Connection refused");
    case WSAEHOSTUNREACH: return _("Host unreachable");
    // clang-format on
    default:
        // ERROR_CONTINUE, for one, has no text and ends here, so callers need a fallback for an
        // empty result.
        return QString();
    }
}

} // namespace qv
