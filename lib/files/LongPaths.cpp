/*
 * Puts one common gate before the file operations: a path with exactly two leading slashes counts
 * as remote and gets a fixed answer without any access, while other paths go through ExtendedPath
 * to the worker functions. The fixed answer depends on the return type: NetError where a Windows
 * error code is returned, otherwise a neutral value such as false, 0 or −1. Removing, renaming and
 * replacing are done here with direct system calls on names encoded by Native, and errno is turned
 * into Windows codes.
 */
#include "files/LongPaths.h"

#include "base/PathUtils.h"
#include "files/FileCopy.h"
#include "files/FileUtils.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"
#include "platform/WinError.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qv {

namespace {

constexpr int NetError = ERROR_BAD_NETPATH;

// Exactly two leading delimiters: three or more name the local root, as the system reads them.
bool Remote(const QString& path)
{
    return path.startsWith(QStringLiteral("//")) && !path.startsWith(QStringLiteral("///"));
}

bool Remote(const QString& path1, const QString& path2)
{
    return Remote(path1) || Remote(path2);
}

// System calls take the name as bytes in the file system's encoding. Callers keep the returned
// array in a variable, since constData is valid only as long as the array lives.
QByteArray Native(const QString& path)
{
    return QFile::encodeName(ExtendedPath(path));
}

int RemoveDirectory(QString dir)
{
    // With a trailing slash lstat would follow a link to a folder, and the link test below would
    // miss it. The size test keeps "/" itself whole.
    while (dir.size() > 1 && dir.endsWith(PathDelim))
        dir.chop(1);
    const QByteArray p = Native(dir);
    struct stat st;
    if (::lstat(p.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // A link to a folder goes as a junction does: the link alone.
        if (::stat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return ERROR_DIRECTORY;
        // rmdir refuses a link, so the link is removed as a file; the folder it leads to keeps its
        // content.
        return ::unlink(p.constData()) == 0 ? 0 : int(LastWinError(dir, true));
    }
    // rmdir removes only an empty folder, so no content can go with it.
    return ::rmdir(p.constData()) == 0 ? 0 : int(LastWinError(dir, true));
}

// The error comes in as a parameter because XlPathMissing makes system calls of its own, which can
// change errno before it is used.
int RenameError(int err, const QString& oldName, const QString& newName)
{
    // A missing source is 2; a missing folder of the target 3.
    if (err == ENOENT)
        return int(WinErrorFromErrno(err, XlPathMissing(oldName) ? oldName : newName));
    return int(WinErrorFromErrno(err, oldName, true));
}

// Moves without ever replacing a file: the flag makes the system test for the target and rename in
// one step, so nothing can appear under the new name in between.
int Rename(const QString& oldName, const QString& newName)
{
    const QByteArray from = Native(oldName);
    const QByteArray to = Native(newName);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two codes lead to the fallback. EINVAL also comes for a folder moved into itself;
    // the plain rename below then fails with it again.
    if (errno != EINVAL && errno != ENOSYS)
        return RenameError(errno, oldName, newName);
    // The file system cannot refuse to replace (NFS, some FUSE file systems). A file moves as a
    // new hard link, which never replaces anything; a folder can only replace an empty folder,
    // so after the test below nothing with content can be lost.
    struct stat st;
    if (::lstat(from.constData(), &st) != 0)
        return RenameError(errno, oldName, newName);
    if (S_ISDIR(st.st_mode)) {
        if (::lstat(to.constData(), &st) == 0)
            return ERROR_ALREADY_EXISTS;
        return ::rename(from.constData(), to.constData()) == 0
            ? 0
            : RenameError(errno, oldName, newName);
    }
    if (::link(from.constData(), to.constData()) != 0)
        return RenameError(errno, oldName, newName);
    if (::unlink(from.constData()) != 0) {
        // Saved first, because the unlink that takes back the new name can overwrite errno.
        // Without taking it back, the file would stay under both names.
        const int err = errno;
        ::unlink(to.constData());
        return RenameError(err, oldName, newName);
    }
    return 0;
}

// With FollowLink a link whose target cannot be resolved reads as missing.
bool LastWriteOf(const QString& path, bool followLink, TDateTime& value)
{
    TWin32FindData data;
    return ReadEntryData(ExtendedPath(path), followLink, data) == 0
        && !(data.FileAttributes & faDirectory)
        && !(followLink && (data.FileAttributes & faReparsePoint))
        && TryFileTimeToLocalDateTime(data.LastWriteTime, value);
}

} // namespace

// Paths are passed on unchanged, so applying it twice, as Native can, does no harm.
QString ExtendedPath(const QString& path)
{
    return path;
}

// mkpath also succeeds when the folder is already there. The second test follows links, so a link
// to a folder is accepted.
bool XlForceDirectories(const QString& dir)
{
    return !dir.isEmpty() && !Remote(dir) && QDir().mkpath(ExtendedPath(dir))
        && XlDirectoryExists(dir, true);
}

int XlRemoveDir(const QString& dir)
{
    return Remote(dir) ? NetError : RemoveDirectory(dir);
}

// The attribute is cleared on the entry itself, not through a link. When that fails, its code is
// returned and the folder is not touched.
int XlRemoveDirForced(const QString& dir, bool clearReadOnly)
{
    if (clearReadOnly)
        if (const int rc = XlChangeFileAttr(dir, faReadOnly, true, false))
            return rc;
    return XlRemoveDir(dir);
}

bool XlDirectoryExists(const QString& dir, bool followLink)
{
    if (Remote(dir))
        return false;
    // The test for −1 must come before the mask: −1 has every bit set, so a failed lookup would
    // otherwise pass as a folder.
    const int attr = FileGetAttr(ExtendedPath(dir), followLink);
    return attr != -1 && (attr & faDirectory)
        && !(followLink && (attr & faReparsePoint)); // a dangling link read as itself
}

// True is no proof that the folder exists: for a remote path this gives true while
// XlDirectoryExists gives false.
bool XlIsEmptyDirectory(const QString& dir)
{
    // A folder that cannot be listed counts as empty.
    return Remote(dir) || IsEmptyDirectory(ExtendedPath(dir));
}

bool XlFileExists(const QString& path, bool followLink)
{
    return !Remote(path) && FileExists(ExtendedPath(path), followLink);
}

// Not the opposite of XlFileExists: for "//host/a" both give false.
bool XlPathMissing(const QString& path)
{
    return !Remote(path) && PathMissing(ExtendedPath(path));
}

int XlRemoveFile(const QString& path, bool clearReadOnly)
{
    if (Remote(path))
        return NetError;
    const QByteArray name = Native(path);
    // A read-only file needs no clearing to be deleted: only the folder's write right counts.
    // The clearing would go by name and could land on the target of a link put in the file's
    // place. What it would report stays: 2 for an entry that is not there.
    struct stat st;
    if (clearReadOnly && ::lstat(name.constData(), &st) != 0)
        return ERROR_FILE_NOT_FOUND;
    // unlink never follows a link, so a link goes and its target stays.
    return ::unlink(name.constData()) == 0 ? 0 : int(LastWinError(path));
}

// A remote path counts as not existing, so the result is 0 here, where XlRemoveFile would give
// NetError.
int XlRemoveFileIfExists(const QString& path, bool clearReadOnly)
{
    // A link is a file of its own here, even when nothing is at its end.
    return XlFileExists(path, false) ? XlRemoveFile(path, clearReadOnly) : 0;
}

bool XlDeleteFile(const QString& path, bool clearReadOnly)
{
    return XlRemoveFile(path, clearReadOnly) == 0;
}

int XlRenameFile(const QString& oldName, const QString& newName)
{
    return Remote(oldName, newName) ? NetError : Rename(oldName, newName);
}

// The counterpart of XlRenameFile for a target that may exist: rename swaps the new file in as one
// step, so the target name never goes missing in between. Folders are refused on both sides. A
// move to another file system fails, as rename does not copy.
int XlReplaceFile(const QString& oldName, const QString& newName)
{
    if (Remote(oldName, newName))
        return NetError;
    const QByteArray from = Native(oldName);
    const QByteArray to = Native(newName);
    struct stat st;
    if (::lstat(from.constData(), &st) != 0)
        return RenameError(errno, oldName, newName);
    if (S_ISDIR(st.st_mode))
        return ERROR_ACCESS_DENIED;
    // A failing lstat is no error here, since the target need not exist.
    if (::lstat(to.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return ERROR_ACCESS_DENIED;
    return ::rename(from.constData(), to.constData()) == 0 ? 0
                                                           : RenameError(errno, oldName, newName);
}

// The sign tells which step failed: a code from the rename comes back as it is, one from the
// attributes negated. With a negative result, −5 for a code 5, the file already has its new name.
int XlRenameAndSetAttr(const QString& oldName, const QString& newName, quint32 attr)
{
    if (const int rc = XlRenameFile(oldName, newName))
        return rc;
    return -XlFileSetAttr(newName, attr, true);
}

bool XlGetFileInfo(const QString& path, TFileInfo& info)
{
    if (Remote(path)) {
        // Called for its effect on info, so that callers find defined values even after false.
        GetFileInfo(QString(), info, false); // the defaults of a name that is not found
        return false;
    }
    return GetFileInfo(ExtendedPath(path), info, false);
}

// A negative descriptor means that no folder is open, and the entry is looked up by path. Remote
// paths take the same way to get the same defaults.
bool XlGetFileInfoAt(int dirFd, const QString& path, TFileInfo& info)
{
    if (dirFd < 0 || Remote(path))
        return XlGetFileInfo(path, info);
    return GetFileInfoAt(dirFd, ExtendedPath(path), info, false);
}

// FindEntry takes the name literally, so a file called "a*" is found as itself and not as a mask.
// A folder counts as not found, and findData then stays unchanged. The search record is closed on
// either outcome.
bool XlGetFindData(const QString& path, TWin32FindData& findData)
{
    if (Remote(path))
        return false;
    TSearchRec sr;
    const bool found
        = FindEntry(ExtendedPath(path), faAnyFile, sr) == 0 && !(sr.Attr & faDirectory);
    if (found)
        findData = sr.FindData;
    FindClose(sr);
    return found;
}

// A result of 0 does not tell a remote path from an empty file.
qint64 XlGetFileSize(const QString& path)
{
    return Remote(path) ? 0 : GetFileSize64(ExtendedPath(path));
}

int XlFileGetAttr(const QString& path, bool followLink)
{
    return Remote(path) ? -1 : FileGetAttr(ExtendedPath(path), followLink);
}

int XlFileSetAttr(const QString& path, quint32 attr, bool followLink)
{
    // Bits outside the mask are dropped silently, not reported: 0x0030 is passed on as 0x0020.
    return Remote(path) ? NetError : FileSetAttr(ExtendedPath(path), attr & 0x31A7, followLink);
}

int XlChangeFileAttr(const QString& path, quint32 attr, bool clear, bool followLink)
{
    return Remote(path) ? NetError : ChangeFileAttr(ExtendedPath(path), attr, clear, followLink);
}

FILETIME XlGetFileLastWriteTime(const QString& path)
{
    return Remote(path) ? 0 : GetFileLastWriteTime(ExtendedPath(path));
}

// The result 0 stands for no time: a missing entry, a folder, a remote path or, with followLink, a
// link that cannot be resolved. XlFileAgeOr lets the caller choose that value, and reads a link's
// own time.
TDateTime XlFileAge(const QString& path, bool followLink)
{
    TDateTime value = 0;
    return !Remote(path) && LastWriteOf(path, followLink, value) ? value : 0;
}

TDateTime XlFileAgeOr(const QString& path, TDateTime def)
{
    TDateTime value = 0;
    return !Remote(path) && LastWriteOf(path, false, value) ? value : def;
}

int XlSetFileDosTime(const QString& path, qint32 dosTime, bool followLink)
{
    return Remote(path) ? NetError : SetFileDosTime(ExtendedPath(path), dosTime, followLink);
}

int XlSetFileWriteTime(const QString& path, FILETIME localFileTime, bool followLink)
{
    return Remote(path) ? NetError
                        : SetFileWriteTimeLocal(ExtendedPath(path), localFileTime, followLink);
}

TDateTime XlDirectoryAge(const QString& path, bool followLink)
{
    return Remote(path) ? 0 : GetDirectoryAge(ExtendedPath(path), followLink);
}

TFileTimestamps XlGetDirTimestamps(const QString& path, bool followLink)
{
    return Remote(path) ? TFileTimestamps() : GetDirTimestamps(ExtendedPath(path), followLink);
}

int XlSetFileTimestamps(const QString& path, const TFileTimestamps& timestamps, bool checkTime,
                        bool allTimes, bool followLink)
{
    return Remote(path)
        ? NetError
        : SetFileTimestamps(ExtendedPath(path), timestamps, checkTime, allTimes, followLink);
}

int XlSetDirTimestamps(const QString& path, const TFileTimestamps& timestamps, bool checkTime,
                       bool allTimes)
{
    // A root directory reports success with nothing set, so callers need no special case for it.
    if (IsRootDir(path))
        return 0;
    return XlSetFileTimestamps(path, timestamps, checkTime, allTimes, false);
}

bool XlIsReparsePoint(const QString& path)
{
    return !Remote(path) && IsReparsePoint(ExtendedPath(path));
}

int XlCreateJunction(const QString& linkDir, const QString& targetDir)
{
    return Remote(linkDir, targetDir)
        ? NetError
        : CreateJunction(ExtendedPath(linkDir), ExtendedPath(targetDir));
}

// With no return value, a refusal can only be thrown. The source is tested first, so it is the one
// named when both are remote.
void XlCopyFileBuffered(const QString& source, const QString& dest, int attr, int bufSize)
{
    if (Remote(source))
        throw ECopyError(_("Error opening \"%s\""), {source}, NetError);
    if (Remote(dest))
        throw ECopyError(_("Error creating \"%s\""), {dest}, NetError);
    CopyFileBuffered(ExtendedPath(source), ExtendedPath(dest), attr, bufSize);
}

int XlCopyFileAcl(const QString& source, const QString& dest)
{
    return Remote(source, dest) ? NetError : CopyFileAcl(ExtendedPath(source), ExtendedPath(dest));
}

int XlCopyAltDataStreams(const QString& source, const QString& dest)
{
    return Remote(source, dest) ? NetError
                                : CopyAltDataStreams(ExtendedPath(source), ExtendedPath(dest));
}

int XlDeleteOlderFiles(const QString& dir, const QString& mask, TDateTime before)
{
    return Remote(dir) ? 0 : DeleteOlderFiles(ExtendedPath(dir), mask, before);
}

int XlDeleteOlderFiles(const QString& dir, const QString& mask, TDateTime before, int& held)
{
    // Set before the remote test, so the caller gets a defined count on that way out too.
    held = 0;
    return Remote(dir) ? 0 : DeleteOlderUnlockedFiles(ExtendedPath(dir), mask, before, held);
}

bool XlCanReadDirectory(const QString& dir, int& errorCode)
{
    if (Remote(dir)) {
        errorCode = NetError;
        return false;
    }
    return TryReadDirectory(ExtendedPath(dir), errorCode);
}

int XlFindFirst(const QString& path, quint32 attr, TSearchRec& searchRec)
{
    if (Remote(path)) {
        // Ends a search the record may still hold from earlier use, so that a later FindNext
        // cannot carry on with the old folder.
        FindClose(searchRec);
        return NetError;
    }
    return FindFirst(ExtendedPath(path), attr, searchRec);
}

} // namespace qv
