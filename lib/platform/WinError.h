// The Windows error codes the suite tests, errno mapped onto them, and their message texts.
#pragma once

#include <QString>
#include <QtGlobal>

namespace qv {

// The Windows error numbers the suite tests and reports. Inside the suite every operating-system
// failure is carried as one of these codes, so the suite's rules ("code 112 means disk full",
// "code 2 means not found") hold on Linux too.
enum TWinError : quint32 {
    ERROR_SUCCESS = 0,
    ERROR_INVALID_FUNCTION = 1,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_DATA = 13,
    ERROR_OUTOFMEMORY = 14,
    ERROR_INVALID_DRIVE = 15,
    ERROR_NOT_SAME_DEVICE = 17,
    ERROR_NO_MORE_FILES = 18,
    ERROR_WRITE_PROTECT = 19,
    ERROR_NOT_READY = 21,
    ERROR_CRC = 23,
    ERROR_SEEK = 25,
    ERROR_WRITE_FAULT = 29,
    ERROR_READ_FAULT = 30,
    ERROR_GEN_FAILURE = 31,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_LOCK_VIOLATION = 33,
    ERROR_HANDLE_EOF = 38,
    ERROR_HANDLE_DISK_FULL = 39,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_BAD_NETPATH = 53,
    ERROR_NETWORK_BUSY = 54,
    ERROR_UNEXP_NET_ERR = 59,
    ERROR_NETNAME_DELETED = 64,
    ERROR_NETWORK_ACCESS_DENIED = 65,
    ERROR_BAD_NET_NAME = 67,
    ERROR_FILE_EXISTS = 80,
    ERROR_CANNOT_MAKE = 82,
    ERROR_ALREADY_ASSIGNED = 85,
    ERROR_INVALID_PASSWORD = 86,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_BROKEN_PIPE = 109,
    ERROR_OPEN_FAILED = 110,
    ERROR_BUFFER_OVERFLOW = 111,
    ERROR_DISK_FULL = 112,
    ERROR_CALL_NOT_IMPLEMENTED = 120,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_INVALID_NAME = 123,
    ERROR_DIR_NOT_EMPTY = 145,
    ERROR_BUSY = 170,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_BAD_EXE_FORMAT = 193,
    ERROR_FILENAME_EXCED_RANGE = 206,
    ERROR_FILE_TOO_LARGE = 223,
    // A wait ended before what it waited for did.
    WAIT_TIMEOUT = 258,
    ERROR_DIRECTORY = 267,
    // A level of a path the program keeps as its own is a symbolic link, which it never follows.
    ERROR_STOPPED_ON_SYMLINK = 681,
    ERROR_OPERATION_ABORTED = 995,
    ERROR_PROCESS_ABORTED = 1067,
    ERROR_IO_DEVICE = 1117,
    ERROR_NO_ASSOCIATION = 1155,
    ERROR_DEVICE_ALREADY_REMEMBERED = 1202,
    ERROR_SESSION_CREDENTIAL_CONFLICT = 1219,
    ERROR_CANCELLED = 1223,
    ERROR_CONNECTION_REFUSED = 1225,
    ERROR_CONTINUE = 1246,
    ERROR_PRIVILEGE_NOT_HELD = 1314,
    ERROR_LOGON_FAILURE = 1326,
    ERROR_FILE_CORRUPT = 1392,
    ERROR_TIMEOUT = 1460,
    ERROR_CANT_RESOLVE_FILENAME = 1921,
    ERROR_NOT_CONNECTED = 2250,
    ERROR_NOT_A_REPARSE_POINT = 4390,
    WSAECONNRESET = 10054,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTUNREACH = 10065,
};

// The Windows error code of an errno value. Path is the name the failed call was given: a
// missing entry is reported as 3 (path not found) when its parent folder is missing too.
// ForFolder reports an existing target as 183 (the code for folders) instead of 80.
quint32 WinErrorFromErrno(int err, const QString& path = QString(), bool forFolder = false);

// The Windows error code of the calling thread's current errno.
quint32 LastWinError(const QString& path = QString(), bool forFolder = false);

// The suite's own user-visible text of a Windows error number (bits 0 to 15 of a code with
// facility 0 or 7); empty when the table has no text for it.
QString WinErrorMessage(quint32 code);

} // namespace qv
