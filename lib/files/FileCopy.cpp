#include "files/FileCopy.h"

#include "base/PathUtils.h"
#include "files/ExtFileTools.h"
#include "files/FileAttributes.h"
#include "files/FindFiles.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"
#include "platform/RegularFile.h"
#include "platform/WinApiUtils.h"
#include "platform/WinError.h"
#include "platform/XAttrs.h"

#include <QFile>
#include <QStringList>

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <type_traits>

namespace qv {

void (*DeleteListedHook)() = nullptr;

namespace {

constexpr int DefaultBufSize = 262144;

bool StatOf(const QString& path, bool followLink, struct stat& st)
{
    const QByteArray p = QFile::encodeName(path);
    return (followLink ? ::stat(p.constData(), &st) : ::lstat(p.constData(), &st)) == 0;
}

// Names that lead to one file: copying it onto itself would truncate it first.
bool SameFile(const QString& source, const QString& dest)
{
    struct stat s, d;
    return StatOf(source, true, s) && StatOf(dest, true, d) && s.st_dev == d.st_dev
        && s.st_ino == d.st_ino;
}

// The source's permission bits for a new copy; the owner keeps the right to write, since the
// read-only attribute is not part of the data.
quint32 NewFileRights(const TExtFileStream& source)
{
    struct stat st;
    if (::fstat(source.Handle(), &st) != 0)
        return 0;
    return quint32(st.st_mode & 0777) | S_IWUSR | S_IRUSR;
}

enum TCopyStep { csDone, csRead, csWrite };

struct TCopyOutcome
{
    TCopyStep Step = csDone;
    int Code = 0;
};

// Copies In to Out and closes both. Reads until the end of the file: a short read is not the end
// on every file system. On failure the partial Out is removed when Out's name is that very file
// (not a device, nor a link to the file).
TCopyOutcome CopyData(TExtFileStream& in, TExtFileStream& out, int bufSize)
{
    struct stat created;
    const bool regular = ::fstat(out.Handle(), &created) == 0 && S_ISREG(created.st_mode);
    QByteArray buffer(bufSize > 0 ? bufSize : DefaultBufSize, Qt::Uninitialized);
    TCopyOutcome result;
    for (;;) {
        qint64 got = 0;
        if (const int code = in.Read(buffer.data(), buffer.size(), got)) {
            result = {csRead, code};
            break;
        }
        if (got == 0)
            break;
        qint64 put = 0;
        int code = out.Write(buffer.constData(), got, put);
        if (code == 0 && put < got)
            code = ERROR_DISK_FULL;
        if (code) {
            result = {csWrite, code};
            break;
        }
    }
    in.close();
    out.close();
    // Some file systems (network ones, quotas) report a failed write only when the file closes.
    if (result.Step == csDone && out.LastError())
        result = {csWrite, out.LastError()};
    struct stat named;
    if (result.Step != csDone && regular && StatOf(out.FileName(), false, named)
        && named.st_dev == created.st_dev && named.st_ino == created.st_ino)
        ::unlink(QFile::encodeName(out.FileName()).constData());
    return result;
}

std::unique_ptr<TExtFileStream> OpenSource(const QString& source)
{
    return std::make_unique<TExtFileStream>(source, quint16(fmOpenRead | fmShareDenyNone));
}

std::unique_ptr<TExtFileStream> CreateDest(const QString& dest, const TExtFileStream& source)
{
    return std::make_unique<TExtFileStream>(dest, quint16(fmCreate), NewFileRights(source));
}

// ---- Access lists

struct TAclFree
{
    void operator()(void* acl) const { acl_free(acl); }
};
using TAcl = std::unique_ptr<std::remove_pointer_t<acl_t>, TAclFree>;

// More than the owner, group and other entries that the permission bits express.
bool Extended(const TAcl& acl)
{
    return acl && acl_equiv_mode(acl.get(), nullptr) != 0;
}

bool AclUnsupported(int err)
{
    return err == ENOTSUP || err == EOPNOTSUPP;
}

// The ACL of the given type; where the file system keeps none, the access ACL the permission
// bits give and no default ACL. 0 or the errno.
int ReadAcl(const QByteArray& path, acl_type_t type, mode_t mode, TAcl& acl)
{
    acl.reset(acl_get_file(path.constData(), type));
    if (acl)
        return 0;
    if (!AclUnsupported(errno))
        return errno;
    if (type == ACL_TYPE_ACCESS)
        acl.reset(acl_from_mode(mode));
    return 0;
}

// Sets the ACL of the given type; an ACL the permission bits already hold needs no support
// from the file system. 0 or a Windows error code.
int WriteAcl(const QByteArray& path, acl_type_t type, const TAcl& acl, const QString& name)
{
    if (!acl || acl_set_file(path.constData(), type, acl.get()) == 0)
        return 0;
    if (!AclUnsupported(errno))
        return int(LastWinError(name));
    const bool needed = type == ACL_TYPE_ACCESS ? Extended(acl) : acl_entries(acl.get()) > 0;
    return needed ? int(ERROR_NOT_SUPPORTED) : 0;
}

// ---- Deletion

// Lists Dir and deletes what it wants from the very folder it listed: a folder renamed away and
// replaced by a link meanwhile never has the link's target emptied in its place. Only files
// this call removed count, not those gone by other hands.
// With Held, a file an open file holds an flock on stays and is counted there.
int DeleteMatching(const QString& dir, const QString& mask,
                   const std::function<bool(const TSearchRec&)>& wanted, int* held = nullptr)
{
    // A mask may bring a folder part of its own.
    const qsizetype slash = mask.lastIndexOf(PathDelim);
    const QString folder
        = slash < 0 ? AddTrailingDelimiter(dir) : AddTrailingDelimiter(dir) + mask.left(slash + 1);
    const QString nameMask = mask.mid(slash + 1);
    const int dirFd = ::open(folder.isEmpty() ? "." : QFile::encodeName(folder).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    QList<QByteArray> names;
    // How each chosen file was when it was chosen: one changed since is left.
    QList<struct stat> listed;
    TSearchRec sr;
    for (int rc = FindFirstAt(dirFd, folder, nameMask, faAnyFile & ~faDirectory, sr); rc == 0;
         rc = FindNext(sr)) {
        if (!wanted(sr))
            continue;
        names.append(QFile::encodeName(sr.Name));
        struct stat st = {};
        if (::fstatat(dirFd, names.last().constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            st.st_ino = 0;
        listed.append(st);
    }
    FindClose(sr);
    if (DeleteListedHook)
        DeleteListedHook();
    int count = 0;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray& name = names.at(i);
        if (!held) {
            if (::unlinkat(dirFd, name.constData(), 0) == 0)
                ++count;
            continue;
        }
        const quint32 code
            = DeleteUnlessLockedAt(dirFd, name, folder + QFile::decodeName(name),
                                   listed.at(i).st_ino != 0 ? &listed.at(i) : nullptr);
        if (code == ERROR_SUCCESS)
            ++count;
        else if (code == ERROR_SHARING_VIOLATION)
            ++*held;
    }
    ::close(dirFd);
    return count;
}

} // namespace

bool FileExists(const QString& fileName, bool followLink)
{
    struct stat st;
    if (!StatOf(fileName, followLink, st))
        return false;
    if (S_ISLNK(st.st_mode) && StatOf(fileName, true, st))
        return !S_ISDIR(st.st_mode);
    return !S_ISDIR(st.st_mode);
}

int CopyFileSimple(const QString& source, const QString& dest, int bufSize)
{
    if (SameFile(source, dest))
        return 0;
    std::unique_ptr<TExtFileStream> in, out;
    try {
        in = OpenSource(source);
        out = CreateDest(dest, *in);
    } catch (const EExtFileStreamError& e) {
        return e.ErrorCode();
    }
    return CopyData(*in, *out, bufSize).Code;
}

void CopyFileBuffered(const QString& source, const QString& dest, int attr, int bufSize)
{
    if (SameFile(source, dest))
        return;
    if (!FileExists(source) || dest.isEmpty())
        throw ECopyError(_("File not found: \"%s\""), {source}, ERROR_FILE_NOT_FOUND);
    const FILETIME lastWrite = GetFileLastWriteTime(source);
    const quint32 newAttr = quint32(attr < 0 ? FileGetAttr(source, true) : attr) & 0xFFFF;

    std::unique_ptr<TExtFileStream> in;
    try {
        in = OpenSource(source);
    } catch (const EExtFileStreamError& e) {
        throw ECopyError(_("Error opening \"%s\""), {source}, e.ErrorCode());
    }
    const QString creating = _("Error creating \"%s\"");
    if (FileExists(dest))
        if (const int rc = FileSetAttr(dest, faArchive, true))
            throw ECopyError(creating, {dest}, rc);
    std::unique_ptr<TExtFileStream> out;
    try {
        out = CreateDest(dest, *in);
    } catch (const EExtFileStreamError& e) {
        throw ECopyError(creating, {dest}, e.ErrorCode());
    }
    const TCopyOutcome copied = CopyData(*in, *out, bufSize);
    if (copied.Step == csRead)
        throw ECopyError(_("Error reading from \"%s\""), {source}, copied.Code);
    if (copied.Step == csWrite)
        throw ECopyError(_("Error writing to \"%s\""), {dest}, copied.Code);
    if (const int rc = SetFileWriteTimeUtc(dest, lastWrite, true))
        throw ECopyError(_("Error setting timestamps of \"%s\""), {dest}, rc);
    if (const int rc = FileSetAttr(dest, newAttr, true))
        throw ECopyError(_("Error setting attributes of \"%s\""), {dest}, rc);
}

int CopyFileAcl(const QString& source, const QString& dest)
{
    const QByteArray src = QFile::encodeName(source);
    const QByteArray dst = QFile::encodeName(dest);
    struct stat s, d;
    if (::stat(src.constData(), &s) != 0)
        return int(LastWinError(source));
    TAcl access, defaults;
    if (const int err = ReadAcl(src, ACL_TYPE_ACCESS, s.st_mode, access))
        return int(WinErrorFromErrno(err, source));
    if (S_ISDIR(s.st_mode))
        if (const int err = ReadAcl(src, ACL_TYPE_DEFAULT, s.st_mode, defaults))
            return int(WinErrorFromErrno(err, source));
    if (::stat(dst.constData(), &d) != 0)
        return int(LastWinError(dest));

    // The owner first: changing it clears the set-id bits, which the mode then brings back.
    int ownerCode = 0;
    const uid_t uid = s.st_uid != d.st_uid ? s.st_uid : uid_t(-1);
    const gid_t gid = s.st_gid != d.st_gid ? s.st_gid : gid_t(-1);
    if ((uid != uid_t(-1) || gid != gid_t(-1)) && ::chown(dst.constData(), uid, gid) != 0) {
        if (errno != EPERM)
            return int(LastWinError(dest));
        ownerCode = ERROR_PRIVILEGE_NOT_HELD;
    }
    if (::chmod(dst.constData(), s.st_mode & 07777) != 0)
        return int(LastWinError(dest));
    if (const int rc = WriteAcl(dst, ACL_TYPE_ACCESS, access, dest))
        return rc;
    if (S_ISDIR(d.st_mode))
        if (const int rc = WriteAcl(dst, ACL_TYPE_DEFAULT, defaults, dest))
            return rc;
    return ownerCode;
}

int CopyAltDataStreams(const QString& source, const QString& dest)
{
    // The streams as the listing names them (":<name>:$DATA", the data itself "::$DATA"); the
    // stored attribute bits belong to the file as well.
    QList<QByteArray> names;
    TWin32FindStream info;
    int rc = FindFirstStream(source, info);
    if (rc == ERROR_NOT_SUPPORTED)
        return 0; // a file system without user xattrs: Source has no streams
    for (; rc == 0; rc = FindNextStream(info)) {
        // The type follows the last colon: a name may hold ':' and '$' itself.
        const QString name = info.Name.mid(1, info.Name.lastIndexOf(u':') - 1);
        if (!name.isEmpty())
            names.append("user." + QFile::encodeName(name));
    }
    if (info.FindHandle != InvalidFindHandle)
        FindStreamClose(info.FindHandle);
    if (rc != ERROR_HANDLE_EOF)
        return rc;
    names.append(XAttrStoredAttr);

    const QByteArray src = QFile::encodeName(source);
    const QByteArray dst = QFile::encodeName(dest);
    for (const QByteArray& name : names) {
        QByteArray value;
        // Gone since the listing, or no stored bits: nothing to copy.
        const int got = GetXAttr(src, name.constData(), false, value);
        if (got == ENODATA || IsXAttrUnsupported(got))
            continue;
        if (got)
            return int(WinErrorFromErrno(got, source));
        if (const int err = SetXAttr(dst, name.constData(), value, true))
            return IsXAttrUnsupported(err) ? int(ERROR_NOT_SUPPORTED)
                                           : int(WinErrorFromErrno(err, dest));
    }
    return 0;
}

bool DeleteFileForced(const QString& fileName)
{
    // Deleting asks for the folder's write right alone: a read-only, hidden or system file goes
    // as it is. Its mode is left alone, since a change by name could meet a link put in the
    // file's place and change the link's target instead.
    return DeleteFileIfExists(fileName);
}

bool DeleteFileIfExists(const QString& fileName)
{
    return !FileExists(fileName, false) || ::unlink(QFile::encodeName(fileName).constData()) == 0;
}

int DeleteFilesByMask(const QString& dir, const QString& mask)
{
    return DeleteMatching(dir, mask, [](const TSearchRec&) { return true; });
}

int DeleteOlderFiles(const QString& dir, const QString& mask, TDateTime before)
{
    return DeleteMatching(dir, mask,
                          [before](const TSearchRec& sr) { return sr.TimeStamp < before; });
}

int DeleteOlderUnlockedFiles(const QString& dir, const QString& mask, TDateTime before, int& held)
{
    held = 0;
    return DeleteMatching(
        dir, mask, [before](const TSearchRec& sr) { return sr.TimeStamp < before; }, &held);
}

} // namespace qv
