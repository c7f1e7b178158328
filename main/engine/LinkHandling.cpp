/*
 * Decides, folder by folder, how a source walk treats links and mount points, and writes and reads
 * the small text files that describe them. HandleDirectory either hands the walk on through the
 * scan continuation or ends it at that folder. Before following a link it compares paths and
 * device and inode numbers with the folders already entered, so that a loop ends. Those folders
 * form a chain of stack objects, each pointing to the one above, so a link of the chain is valid
 * only while the call that made it is running.
 */
#include "engine/LinkHandling.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/WinDevUtils.h"
#include "files/FileAttributes.h"
#include "files/FileUtils.h"
#include "files/OwnTree.h"
#include "platform/Gettext.h"
#include "platform/MountRoot.h"
#include "platform/PlatformDefs.h"
#include "platform/WinError.h"
#include "task/TaskData.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString Blanks6 = u"      "_s;

// Flags of 0 make statx follow a symbolic link in the last component, so a link yields the
// identity of the folder it leads to. On false, the contents of s must not be used.
bool StatDir(const QString& path, struct statx& s)
{
    return ::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_TYPE | STATX_INO, &s)
        == 0;
}

// An inode number is unique only within one file system, so the device numbers must match as well.
bool SameEntry(const struct statx& a, const struct statx& b)
{
    return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor
        && a.stx_ino == b.stx_ino;
}

} // namespace

// Climbs the path one parent at a time and compares each identity with that of dir. A parent that
// cannot be read is skipped and the climb goes on; it ends where GetParentDir returns the same
// path or an empty one.
bool MountLeadsToAncestor(const QString& dir)
{
    struct statx self;
    if (!StatDir(dir, self))
        return false;
    QString up = WithoutTrailingDelimiter(dir);
    for (;;) {
        const QString parent = GetParentDir(up);
        if (parent == up || parent.isEmpty())
            return false;
        struct statx s;
        if (StatDir(parent, s) && SameEntry(s, self))
            return true;
        up = parent;
    }
}

TWalkedFolder TWalkedFolder::Of(const QString& dir, const TWalkedFolder* up)
{
    // A folder that cannot be read keeps Known false but still carries Up, so the chain above it
    // stays reachable.
    TWalkedFolder folder;
    folder.Up = up;
    struct statx s;
    if (StatDir(WithoutTrailingDelimiter(dir), s)) {
        folder.Known = true;
        // Major number in the high half, minor in the low half: major 8, minor 1 gives
        // 0x0000000800000001. The cast must come before the shift, or the major number would be
        // lost from a 32-bit value.
        folder.Dev = quint64(s.stx_dev_major) << 32 | s.stx_dev_minor;
        folder.Ino = s.stx_ino;
    }
    return folder;
}

// An unreadable dir counts as not on the way, and unreadable folders in the chain are passed over,
// since their zero numbers identify nothing.
bool TWalkedFolder::OnTheWay(const QString& dir) const
{
    const TWalkedFolder target = Of(dir, nullptr);
    if (!target.Known)
        return false;
    for (const TWalkedFolder* f = this; f; f = f->Up)
        if (f->Known && f->Dev == target.Dev && f->Ino == target.Ino)
            return true;
    return false;
}

QString LinkFileName(const QString& destDir)
{
    return WithoutTrailingDelimiter(destDir) + u'.' + QString::fromUtf16(LinkFileExt);
}

QString OldLinkFileName(const QString& destDir)
{
    return NewExt(WithoutTrailingDelimiter(destDir), QString::fromUtf16(LinkFileExt));
}

QByteArray LinkFileContent(const QString& target, int kind)
{
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += "# Junction\r\n";
    bytes += target.toUtf8() + "\r\n";
    bytes += QByteArray::number(kind) + "\r\n";
    return bytes;
}

// Both outputs are reset first, so a false return leaves an empty target and lkNone. A current
// file that is malformed does not end the search: the older name is still tried.
bool ReadLinkFile(const QString& destDir, QString& target, int& kind)
{
    target.clear();
    kind = lkNone;
    for (const QString& name : {LinkFileName(destDir), OldLinkFileName(destDir)}) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // The size limit keeps a large unrelated file of the same name from being loaded whole.
        QByteArray bytes = f.read(64 * 1024);
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        const QList<QByteArray> lines = bytes.split('\n');
        if (lines.size() < 3 || lines[0].trimmed() != "# Junction")
            continue;
        // Only the CR of the line end is removed; trimming would damage a target whose name ends
        // in a space.
        QByteArray t = lines[1];
        if (t.endsWith('\r'))
            t.chop(1);
        bool ok = false;
        const int k = lines[2].trimmed().toInt(&ok);
        if (!ok || t.isEmpty() || (k != lkJunction && k != lkSymbolicLink))
            continue;
        target = QString::fromUtf8(t);
        kind = k;
        return true;
    }
    return false;
}

// A differing device number reveals another file system, but a bind mount within the same one
// keeps the number, hence the additional IsMountRoot test. A path that is its own parent gives
// false.
bool IsMountPointDir(const QString& dir)
{
    const QString d = WithoutTrailingDelimiter(dir);
    const QString parent = GetParentDir(d);
    struct statx self, up;
    if (parent == d || !StatDir(d, self) || !StatDir(parent, up))
        return false;
    return self.stx_dev_major != up.stx_dev_major || self.stx_dev_minor != up.stx_dev_minor
        || IsMountRoot(self);
}

bool GetDirLinkInfo(const QString& dir, int attr, QString& target, quint8& kind)
{
    // Links come first: the mount test follows them, so a link into another file system would
    // otherwise pass for a mount point.
    if (GetReparseInfo(dir, attr, target, kind))
        return true;
    if (!IsMountPointDir(dir))
        return false;
    target = WithoutTrailingDelimiter(dir);
    kind = lkJunction;
    return true;
}

QString TLinkWalk::SrcDir() const
{
    return AddTrailingDelimiter(SubDir.isEmpty() ? Root : AddTrailingDelimiter(Root) + SubDir);
}

QString TLinkWalk::DestDir() const
{
    return SubDir.isEmpty() ? DestRoot : AddTrailingDelimiter(DestRoot) + SubDir;
}

TLinkHandling::TLinkHandling(const TTaskData& task, const TRunState& state, TRunLog& log,
                             TDestFileOps& destOps, TFtpLinkWriter* ftp)
    : FTask(task)
    , FState(state)
    , FLog(log)
    , FDestOps(destOps)
    , FFtp(ftp)
{
}

TLinkOutcome TLinkHandling::HandleDirectory(const TLinkWalk& walk, TLinkScanContinuation& scan)
{
    const QString srcDir = walk.SrcDir();
    TLinkWalk next = walk;
    QString target;
    quint8 kind = lkNone;
    if (walk.SubDir.isEmpty() || !GetDirLinkInfo(srcDir, int(walk.DirAttr), target, kind)) {
        next.LastLink = srcDir;
        // Lives on this stack frame, so next.Way may be used only during ContinueWalk.
        const TWalkedFolder here = TWalkedFolder::Of(srcDir, walk.Way);
        next.Way = &here;
        scan.ContinueWalk(next);
        return loNoLink;
    }

    const QString msg = SafeFormat(kind == lkJunction ? _("Directory junction: \"%s\" => \"%s\"")
                                                      : _("Symbolic link: \"%s\" => \"%s\""),
                                   {srcDir, target});
    if (FTask.UseJunctions) {
        // GetDirLinkInfo reports a mount point as lkJunction too; the missing reparse point tells
        // them apart, and only a mount needs the climb through its parents.
        const bool mount = !IsReparsePoint(WithoutTrailingDelimiter(srcDir));
        // The path test sees a link to a folder above the walk's root; a loop of links leads
        // to a folder the walk went through by another path, which only its identity tells.
        if (IsSubPath(target, walk.LastLink) || (walk.Way && walk.Way->OnTheWay(srcDir))
            || (mount && MountLeadsToAncestor(srcDir))) {
            FLog.WriteToLog(3, Blanks6 + msg + u" - "_s + _("recursive (skipped)"));
            return loRecursive;
        }
        FLog.WriteToLog(2, Blanks6 + msg);
        next.LastLink = target;
        const TWalkedFolder here = TWalkedFolder::Of(srcDir, walk.Way);
        next.Way = &here;
        RelocateFollowed(walk, target, kind, next);
        scan.ContinueWalk(next);
        return loFollowed;
    }

    const bool archive = FState.DestMode >= 4 && FState.DestMode <= 7;
    if (FTask.IgnoreJunctions || target.isEmpty() || archive) {
        FLog.WriteToLog(3, Blanks6 + msg + u" - "_s + _("ignored"));
        return loIgnored;
    }
    if (FState.BuFtp) {
        if (FFtp)
            FFtp->WriteFtpLinkFile(walk.DestDir(), target, kind);
    } else {
        WriteLinkFile(walk.DestDir(), target, kind);
    }
    FLog.WriteToLog(3, Blanks6 + msg + u" - "_s + _("write info"));
    return loInfoWritten;
}

void TLinkHandling::RelocateFollowed(const TLinkWalk& walk, const QString& target, int kind,
                                     TLinkWalk& next)
{
    // In these cases next keeps the walk's Root, SubDir and DestRoot, so the linked content is
    // backed up under the link's own place.
    if (!FTask.FollowJunctions || FState.DestMode != 0 || FState.BuFtp)
        return;
    // A share named by its server is no drive of its own to give a drive folder.
    QString drive, rel;
    if (!SplitDrivePath(target, drive, rel) || drive.startsWith(UncPrefix))
        return;
    if (!FTask.IgnoreJunctions)
        WriteLinkFile(walk.DestDir(), target, kind);
    // With SubDir empty, SrcDir gives the target itself and DestDir gives DestRoot unchanged.
    next.Root = target;
    next.SubDir.clear();
    next.DestRoot = GetDestDir(0, FTask.DriveId, FState.BaseDir, target);
    const int attr = FileGetAttr(target, true);
    // A failed query becomes 0, because -1 converted to unsigned would set every attribute bit.
    next.DirAttr = attr == -1 ? 0 : quint32(attr);
    next.DirTimestamps = GetDirTimestamps(target, true);
}

bool TLinkHandling::WriteLinkFile(const QString& destDir, const QString& target, int kind)
{
    const QString name = LinkFileName(destDir);
    const QString folder = GetParentDir(name);
    if (!FDestOps.CreateDestDir(folder, true))
        return false;
    // The file is made in the very folder the destination operations found, and a link in its
    // place is never written through: it stays as it is, and the log says so.
    int folderFd = -1;
    int rc = FDestOps.FileSystem().OpenFolder(folder, folderFd);
    const TOwnFd held(folderFd);
    QFile f;
    if (rc == 0) {
        // Only the last path component is passed, as openat resolves it relative to the opened
        // folder.
        const QByteArray file = QFile::encodeName(name.mid(name.lastIndexOf(PathDelim) + 1));
        // O_NOFOLLOW makes the open fail when the name is a symbolic link, while O_TRUNC empties
        // an existing regular file.
        const int fd = ::openat(held.Get(), file.constData(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        rc = fd >= 0 ? 0 : OwnTreeError(errno, name);
        // AutoCloseHandle passes the descriptor to f only when open succeeds; after a failure it
        // must be closed here.
        if (fd >= 0 && !f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            rc = ERROR_OPEN_FAILED;
        }
    }
    if (rc == ERROR_STOPPED_ON_SYMLINK)
        (void)FDestOps.ReportLink(name, u"B"_s);
    if (rc != 0)
        return false;
    const QByteArray bytes = LinkFileContent(target, kind);
    // QFile buffers its writes, so without the flush a full disk could go unnoticed until the
    // destructor, which reports nothing.
    return f.write(bytes) == bytes.size() && f.flush();
}

} // namespace qv
