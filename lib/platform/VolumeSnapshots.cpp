/*
 * Makes, removes and keeps track of read-only snapshots of a volume, through btrfs ioctls or the
 * LVM command line tools. SnapshotProviderFor picks the provider for a volume; its Create fills a
 * TVolumeSnapshot whose Device is the folder to read from, and its Remove takes that same
 * structure back. TSnapshotRecords writes such structures to small files together with the
 * identity of the running process, so that a later run can tell which snapshots lost their owner
 * and remove them through the provider named in the record. The program paths and the mount folder
 * come from one process-wide TSnapshotTools.
 */
#include "platform/VolumeSnapshots.h"

#include "platform/ChildProcess.h"
#include "platform/MountTable.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace qv {

using namespace Qt::StringLiterals;

namespace {

// The inode number of a btrfs subvolume's root folder.
constexpr ino_t BtrfsSubvolumeRootInode = 256;
// Create puts the btrfs snapshots in this folder at the root of the subvolume. Remove refuses a
// path whose parent folder has another name, so changing it would orphan the snapshots already
// made.
const QString SnapshotFolderName = u".qv-snapshots"_s;

TSnapshotTools DefaultTools()
{
    TSnapshotTools tools;
    tools.AsRoot = ::geteuid() == 0;
    if (!tools.AsRoot) {
        // Nobody else may create folders in /run; the mounts of a user's runs go to the user's
        // own runtime folder.
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!runtime.isEmpty())
            tools.MountBase = runtime + u"/qarvon-snapshots"_s;
    }
    return tools;
}

// The one set of tools that the commands here use, built on the first call. The reference is to
// the shared object itself, so what SetSnapshotTools assigns also shows through references taken
// earlier.
TSnapshotTools& Tools()
{
    static TSnapshotTools tools = DefaultTools();
    return tools;
}

// A path set in the tools wins. The system folders are searched second because a user's PATH often
// lacks sbin. If nothing is found the bare name is returned, and the failure then shows when the
// command is started.
QString Program(const QString& given, const QString& name)
{
    if (!given.isEmpty())
        return given;
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {u"/usr/sbin"_s, u"/sbin"_s, u"/usr/bin"_s});
    return found.isEmpty() ? name : found;
}

struct TCommandResult
{
    // Stays -1 when the pipe or the start failed, with the reason in Output. TLvmSnapshots::Remove
    // relies on this to tell a check that did not run from one that found no volume.
    int ExitCode = -1;
    QString Output;
};

// Runs Program with Args and waits for its end; a privileged command goes through pkexec when
// we are not root.
TCommandResult RunCommand(const QString& program, const QStringList& args, bool privileged)
{
    const TSnapshotTools& tools = Tools();
    QStringList command;
    if (privileged && !tools.AsRoot)
        command << Program(tools.Pkexec, u"pkexec"_s);
    command << program << args;
    TCommandResult result;
    TChildProcess child;
    // The pipe has to be set up before Start, as the child's output is collected through it.
    if (!child.CapturePipe(true)) {
        result.Output = QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    if (const quint32 rc = child.Start(command, QString()); rc != 0) {
        result.Output = u"cannot start "_s + command.front();
        return result;
    }
    child.WaitForEnd(-1);
    result.ExitCode = child.ExitCode();
    result.Output = QString::fromLocal8Bit(child.TakeOutput()).trimmed();
    return result;
}

// Builds a text such as "lvcreate (5): message"; without output the colon part is left out.
QString CommandError(const QString& what, const TCommandResult& r)
{
    return what + u" ("_s + QString::number(r.ExitCode) + u")"_s
        + (r.Output.isEmpty() ? QString() : u": "_s + r.Output);
}

QString Errno(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Missing rights and a read-only file system are reported as access denied; other errors become a
// veto of the provider.
HRESULT FromErrno(int err)
{
    return err == EPERM || err == EACCES || err == EROFS ? E_ACCESSDENIED : VSS_E_PROVIDER_VETO;
}

// Owns a descriptor and closes it at the end of the scope, which covers the early returns. A
// negative one, from a failed open, is allowed and left alone. Copying is deleted because two
// owners would close the same number twice.
class TFd
{
public:
    explicit TFd(int fd)
        : FFd(fd)
    {
    }
    ~TFd()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

// Leaves "/" as it is, since the loop stops at one character.
QString WithoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// The inode number alone proves nothing, as other file systems use 256 for ordinary files; it
// counts together with the btrfs magic number and the folder type.
bool IsBtrfsSubvolumeRoot(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    struct statfs fs
    {
    };
    struct stat st
    {
    };
    return ::statfs(p.constData(), &fs) == 0 && fs.f_type == BTRFS_SUPER_MAGIC
        && ::stat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_ino == BtrfsSubvolumeRootInode;
}

// A subvolume nested in another: its path relative to that one's root and its tree.
struct TNestedSubvolume
{
    QString Path;
    // Lets PlaceNestedSnapshot check that the path still leads to the subvolume that was listed.
    quint64 TreeId = 0;
};

// The slash is added before the comparison so that "data2" does not count as below "data". An
// empty folder stands for the root of the subvolume and holds every relative path.
bool AtOrBelow(const QString& path, const QString& folder)
{
    return folder.isEmpty() || path == folder || path.startsWith(folder + u'/');
}

// The subvolumes directly below the subvolume whose root folder Fd is open. One the user cannot
// reach is not listed: nothing of it could be read live either.
bool ChildSubvolumes(int fd, const QString& prefix, QList<TNestedSubvolume>& children, int& err)
{
    struct btrfs_ioctl_get_subvol_rootref_args refs
    {
    };
    for (;;) {
        // The kernel returns a limited number of entries per call and reports EOVERFLOW when more
        // remain. The entries it did fill in are valid then, so they are handled before the next
        // round.
        const bool more = ::ioctl(fd, BTRFS_IOC_GET_SUBVOL_ROOTREF, &refs) != 0;
        if (more && errno != EOVERFLOW) {
            err = errno;
            return false;
        }
        for (int i = 0; i < refs.num_items; ++i) {
            struct btrfs_ioctl_ino_lookup_user_args lookup
            {
            };
            // An entry gives just the tree and the folder it hangs in; this second call turns them
            // into a path and a name. The two are joined without a separator, so the path must
            // bring its own closing slash.
            lookup.dirid = refs.rootref[i].dirid;
            lookup.treeid = refs.rootref[i].treeid;
            if (::ioctl(fd, BTRFS_IOC_INO_LOOKUP_USER, &lookup) != 0) {
                if (errno == EACCES)
                    continue;
                err = errno;
                return false;
            }
            lookup.path[sizeof(lookup.path) - 1] = 0;
            lookup.name[sizeof(lookup.name) - 1] = 0;
            children << TNestedSubvolume {prefix + QFile::decodeName(lookup.path)
                                              + QFile::decodeName(lookup.name),
                                          lookup.treeid};
        }
        if (!more || refs.num_items == 0)
            return true;
        // The next call starts behind the last tree seen: after an entry with tree 300 it asks
        // from 301 on. A round without entries has ended the loop above, so there is a last entry
        // here and the loop cannot repeat the same request.
        refs.min_treeid = refs.rootref[refs.num_items - 1].treeid + 1;
        refs.num_items = 0;
    }
}

// Returns 0 on failure. No subvolume has tree 0, so a caller that compares the result with a
// listed tree sees a failure as a mismatch.
quint64 SubvolumeTree(int fd)
{
    struct btrfs_ioctl_get_subvol_info_args info
    {
    };
    // Some kernels answer a positive number for success.
    return ::ioctl(fd, BTRFS_IOC_GET_SUBVOL_INFO, &info) >= 0 ? info.treeid : 0;
}

// The subvolumes nested at any depth in the subvolume whose root is Root, parents before their
// children, down to those that Wanted accepts (a relative path).
bool NestedSubvolumes(const QString& root, const std::function<bool(const QString&)>& wanted,
                      QList<TNestedSubvolume>& nested, QString& error)
{
    // Works through a queue that starts with the root itself, the empty path. A child is appended
    // while its parent is being handled, which gives the order of parents first; callers walk the
    // list forwards to build and backwards to remove. A child that is not wanted is not queued
    // either, so nothing below it is looked at.
    nested.clear();
    QStringList pending {QString()};
    while (!pending.isEmpty()) {
        const QString rel = pending.takeFirst();
        const QString dir = rel.isEmpty() ? root : root + u'/' + rel;
        const int fd = ::open(QFile::encodeName(dir).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved at once for the case that open failed; otherwise ChildSubvolumes overwrites it
        // with its own error.
        int err = errno;
        QList<TNestedSubvolume> children;
        const bool listed
            = fd >= 0 && ChildSubvolumes(fd, rel.isEmpty() ? rel : rel + u'/', children, err);
        if (fd >= 0)
            ::close(fd);
        if (!listed) {
            error = dir + u": the nested subvolumes cannot be listed: "_s
                + QString::fromLocal8Bit(std::strerror(err));
            return false;
        }
        for (const TNestedSubvolume& child : std::as_const(children)) {
            if (!wanted(child.Path))
                continue;
            nested << child;
            pending << child.Path;
        }
    }
    return true;
}

// Reads the flags first and changes one bit, so that the others are kept. The flag belongs to a
// single subvolume: those nested inside have their own and need their own call. The value in err
// means something only when false is returned.
bool SetReadOnly(const QString& subvolume, bool on, int& err)
{
    const int fd = ::open(QFile::encodeName(subvolume).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    quint64 flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, BTRFS_IOC_SUBVOL_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | BTRFS_SUBVOL_RDONLY : flags & ~quint64(BTRFS_SUBVOL_RDONLY);
        done = ::ioctl(fd, BTRFS_IOC_SUBVOL_SETFLAGS, &flags) == 0;
    }
    err = errno;
    if (fd >= 0)
        ::close(fd);
    return done;
}

// Snapshots the subvolume Fd is open on as Name in the folder Target is open on.
bool SnapshotInto(int source, int target, const QByteArray& name, bool readOnly, int& err)
{
    struct btrfs_ioctl_vol_args_v2 args
    {
    };
    args.fd = source;
    args.flags = readOnly ? BTRFS_SUBVOL_RDONLY : 0;
    // The name is copied without a length check, so callers must pass one that fits the field. The
    // structure is zeroed, which provides the closing NUL.
    std::memcpy(args.name, name.constData(), size_t(name.size()));
    const bool made = ::ioctl(target, BTRFS_IOC_SNAP_CREATE_V2, &args) == 0;
    err = errno;
    return made;
}

bool DestroySubvolume(const QString& path, int& err)
{
    const QFileInfo info(path);
    // A subvolume is removed by name through its parent folder, so it is the parent that is
    // opened.
    const int parent
        = ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct btrfs_ioctl_vol_args args
    {
    };
    const QByteArray n = QFile::encodeName(info.fileName());
    std::memcpy(args.name, n.constData(),
                size_t(std::min<qsizetype>(n.size(), BTRFS_PATH_NAME_MAX)));
    const bool done = parent >= 0 && ::ioctl(parent, BTRFS_IOC_SNAP_DESTROY, &args) == 0;
    err = errno;
    if (parent >= 0)
        ::close(parent);
    // A subvolume or parent folder that is already gone counts as removed, which lets an
    // interrupted removal be run again.
    return done || err == ENOENT;
}

// Puts a writable snapshot of the subvolume Live (of tree TreeId) in place of its empty stand-in
// Place inside a snapshot.
bool PlaceNestedSnapshot(const QString& live, quint64 treeId, const QString& place, int& err)
{
    const TFd from(::open(QFile::encodeName(live).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (from.Get() < 0) {
        err = errno;
        return false;
    }
    // The path may have been swapped since it was listed: only that subvolume is taken.
    if (SubvolumeTree(from.Get()) != treeId) {
        err = ESTALE;
        return false;
    }
    const QFileInfo info(place);
    const TFd into(::open(QFile::encodeName(info.path()).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const QByteArray name = QFile::encodeName(info.fileName());
    if (into.Get() < 0 || ::unlinkat(into.Get(), name.constData(), AT_REMOVEDIR) != 0) {
        err = errno;
        return false;
    }
    // Made writable because deeper snapshots may have to be placed inside this one; Create
    // switches it to read-only at the end.
    return SnapshotInto(from.Get(), into.Get(), name, false, err);
}

// Removes the snapshot at Path with the snapshots placed inside it, deepest first; each is made
// writable first, since nothing can be removed from a read-only subvolume.
bool DestroySnapshotTree(const QString& path, QString& error, int& err)
{
    QList<TNestedSubvolume> nested;
    if (!NestedSubvolumes(
            path, [](const QString&) { return true; }, nested, error)) {
        // NestedSubvolumes reports its failure as text only, so a general error number stands in
        // for callers that turn err into a result code.
        err = EIO;
        return false;
    }
    if (!nested.isEmpty()) {
        if (!SetReadOnly(path, false, err)) {
            error = path + u": "_s + QString::fromLocal8Bit(std::strerror(err));
            return false;
        }
        for (const TNestedSubvolume& n : std::as_const(nested))
            if (!SetReadOnly(path + u'/' + n.Path, false, err)) {
                error = path + u'/' + n.Path + u": "_s + QString::fromLocal8Bit(std::strerror(err));
                return false;
            }
    }
    // The list has parents before children, so going backwards removes "a/b" before "a". A
    // subvolume that still holds another one cannot be removed.
    for (qsizetype i = nested.size() - 1; i >= 0; --i)
        if (!DestroySubvolume(path + u'/' + nested[i].Path, err)) {
            error = path + u'/' + nested[i].Path + u": "_s
                + QString::fromLocal8Bit(std::strerror(err));
            return false;
        }
    if (!DestroySubvolume(path, err)) {
        error = path + u": "_s + QString::fromLocal8Bit(std::strerror(err));
        return false;
    }
    return true;
}

QByteArray ReadSmallFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString BootId()
{
    return QString::fromLatin1(ReadSmallFile(u"/proc/sys/kernel/random/boot_id"_s)).trimmed();
}

// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks after boot. A process
// id used again by a later process has another start time.
QString ProcessStartTime(qint64 pid)
{
    const QByteArray stat = ReadSmallFile(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
    // The program name stands in parentheses and may itself contain blanks or a closing
    // parenthesis, so the fields are counted from the last one. The first field after it is number
    // 3, which puts number 22 at index 19.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return QString();
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // After the name come the state (field 3) and on; the start time is field 22.
    return fields.size() > 19 ? QString::fromLatin1(fields[19]) : QString();
}

} // namespace

TSnapshotTools SnapshotTools()
{
    return Tools();
}

void SetSnapshotTools(const TSnapshotTools& tools)
{
    Tools() = tools;
}

// ---- btrfs

bool TBtrfsSnapshots::Supports(const QString& volume)
{
    return IsBtrfsSubvolumeRoot(WithoutTrailingSlash(volume));
}

HRESULT TBtrfsSnapshots::Create(const QString& volume, const QString& name, TVolumeSnapshot& snap,
                                QString& error)
{
    const QString origin = WithoutTrailingSlash(volume);
    if (!Supports(origin)) {
        error = origin + u": not the root of a btrfs subvolume"_s;
        return VSS_E_VOLUME_NOT_SUPPORTED;
    }
    const QByteArray n = QFile::encodeName(name);
    // The name becomes a single path component inside the snapshot folder. The length check also
    // protects the fixed-size field that SnapshotInto copies it to.
    if (n.isEmpty() || n.size() > BTRFS_SUBVOL_NAME_MAX || n.contains('/')) {
        error = name + u": not a snapshot name"_s;
        return VSS_E_PROVIDER_VETO;
    }
    // A snapshot holds the subvolumes nested in its own as empty folders: each one a source
    // lies in, or that lies below a source, is snapshotted into its place.
    QStringList reach;
    for (const QString& folder : std::as_const(FReach)) {
        // Links are resolved so that the real place of the folder is compared with the volume. The
        // result is empty for a folder that does not exist, and then the path is used as given.
        const QString real = QFileInfo(folder).canonicalFilePath();
        const QString path = WithoutTrailingSlash(real.isEmpty() ? folder : real);
        if (AtOrBelow(path, origin))
            reach << (path == origin ? QString()
                                     : path.mid(origin == u"/"_s ? 1 : origin.size() + 1));
    }
    QList<TNestedSubvolume> nested;
    const auto wanted = [&reach](const QString& rel) {
        // The folder of the snapshots holds ours and other runs' ones.
        if (AtOrBelow(rel, SnapshotFolderName))
            return false;
        // Both directions are needed. For a source in "home/ann", the subvolume "home" lies on the
        // way to it and "home/ann/mail" lies below it, so both are taken, while "var" is left out.
        return std::any_of(reach.begin(), reach.end(), [&rel](const QString& r) {
            return AtOrBelow(rel, r) || AtOrBelow(r, rel);
        });
    };
    if (!reach.isEmpty() && !NestedSubvolumes(origin, wanted, nested, error))
        return VSS_E_PROVIDER_VETO;

    const QString holder = origin + u'/' + SnapshotFolderName;
    // A folder left from an earlier snapshot is used again. Mode 0700 keeps other users out of the
    // snapshots, which still hold files with their old permissions.
    if (::mkdir(QFile::encodeName(holder).constData(), 0700) != 0 && errno != EEXIST) {
        const int err = errno;
        error = holder + u": "_s + Errno(err);
        return FromErrno(err);
    }
    const TFd source(::open(QFile::encodeName(origin).constData(), O_RDONLY | O_DIRECTORY));
    const TFd target(::open(QFile::encodeName(holder).constData(), O_RDONLY | O_DIRECTORY));
    if (source.Get() < 0 || target.Get() < 0) {
        const int err = errno;
        error = origin + u": "_s + Errno(err);
        return FromErrno(err);
    }
    int err = 0;
    // With nested snapshots to place, the snapshot is made read-only once they are in.
    if (!SnapshotInto(source.Get(), target.Get(), n, nested.isEmpty(), err)) {
        error = holder + u'/' + name + u": "_s + Errno(err);
        return FromErrno(err);
    }
    const QString made = holder + u'/' + name;
    // A snapshot that cannot be completed goes again.
    const auto abandon = [&made, &error, &err](const QString& what) {
        error = what + Errno(err);
        QString ignored;
        int ignoredErr = 0;
        (void)DestroySnapshotTree(made, ignored, ignoredErr);
        return FromErrno(err);
    };
    for (const TNestedSubvolume& sub : std::as_const(nested)) {
        const QString live = origin + u'/' + sub.Path;
        if (!PlaceNestedSnapshot(live, sub.TreeId, made + u'/' + sub.Path, err))
            return abandon(live + u": the nested subvolume cannot be snapshotted: "_s);
    }
    if (!nested.isEmpty()) {
        // The outer snapshot and the nested ones are switched one by one, as the flag does not
        // carry over. The loop stops at the first failure so that err still holds its cause for
        // abandon.
        bool done = SetReadOnly(made, true, err);
        for (qsizetype i = 0; done && i < nested.size(); ++i)
            done = SetReadOnly(made + u'/' + nested[i].Path, true, err);
        if (!done)
            return abandon(made + u": cannot be made read-only: "_s);
    }
    // Filled in only after the whole snapshot is complete, so on failure the caller's structure is
    // untouched. A btrfs snapshot can be read in place, without a mount, so Device is the same
    // path as Snapshot.
    snap.Provider = Name();
    snap.Volume = origin;
    snap.Name = name;
    snap.Origin = origin;
    snap.Snapshot = made;
    snap.Device = snap.Snapshot;
    return S_OK;
}

HRESULT TBtrfsSnapshots::Remove(const TVolumeSnapshot& snap, QString& error)
{
    // A record written before its snapshot was made names where the snapshot goes.
    const QFileInfo info(snap.Snapshot.isEmpty() ? WithoutTrailingSlash(snap.Volume) + u'/'
                                 + SnapshotFolderName + u'/' + snap.Name
                                                 : snap.Snapshot);
    // Only what this provider made is removed: a subvolume in the snapshot folder.
    if (snap.Name.isEmpty() || info.fileName() != snap.Name
        || QFileInfo(info.path()).fileName() != SnapshotFolderName) {
        error = info.filePath() + u": not a snapshot of ours"_s;
        return VSS_E_OBJECT_NOT_FOUND;
    }
    // A snapshot that is already gone is a success, so that the caller can drop its record.
    if (!info.exists())
        return S_OK;
    if (!IsBtrfsSubvolumeRoot(info.filePath())) {
        error = info.filePath() + u": not a btrfs subvolume"_s;
        return VSS_E_OBJECT_NOT_FOUND;
    }
    int err = 0;
    if (!DestroySnapshotTree(info.filePath(), error, err))
        return FromErrno(err);
    // The folder goes when it holds no other snapshot.
    (void)::rmdir(QFile::encodeName(info.path()).constData());
    return S_OK;
}

// ---- LVM

QString TLvmSnapshots::LogicalVolume(const QString& volume, QString& fsType)
{
    // Returns "group/volume", or an empty string when the path is not itself a mount point, its
    // source is not a device path or lvs does not know the device. fsType is set as soon as the
    // mount is found, even if the result is empty in the end.
    QList<TMountEntry> table;
    if (!ReadMountTable(table))
        return QString();
    const QString point = MountLookupPath(volume);
    const int index = FindMount(table, point);
    if (index < 0 || table[index].MountPoint != point || !table[index].Source.startsWith(u'/'))
        return QString();
    fsType = table[index].FsType;
    const TCommandResult r = RunCommand(Program(Tools().Lvs, u"lvs"_s),
                                        {u"--noheadings"_s, u"--separator"_s, u"/"_s, u"-o"_s,
                                         u"vg_name,lv_name"_s, table[index].Source},
                                        true);
    // The answer must be exactly one name pair: several lines or a message do not match. The
    // result later goes into command lines and the /dev path.
    static const QRegularExpression lvName(u"^[A-Za-z0-9+_.-]+/[A-Za-z0-9+_.-]+$"_s);
    return r.ExitCode == 0 && lvName.match(r.Output).hasMatch() ? r.Output : QString();
}

bool TLvmSnapshots::Supports(const QString& volume)
{
    QString fsType;
    // Asks lvs, so without root rights this check alone already goes through pkexec.
    return !LogicalVolume(volume, fsType).isEmpty();
}

HRESULT TLvmSnapshots::Create(const QString& volume, const QString& name, TVolumeSnapshot& snap,
                              QString& error)
{
    QString fsType;
    const QString origin = LogicalVolume(volume, fsType);
    if (origin.isEmpty()) {
        error = volume + u": not on a logical volume"_s;
        return VSS_E_VOLUME_NOT_SUPPORTED;
    }
    const TSnapshotTools& tools = Tools();
    const QString vg = origin.section(u'/', 0, 0);
    const QString made = vg + u'/' + name;
    // The size is the space for blocks that change on the origin while the snapshot exists: 20 GiB
    // for an origin of 100 GiB. If more than that changes, LVM invalidates the snapshot.
    TCommandResult r = RunCommand(Program(tools.Lvcreate, u"lvcreate"_s),
                                  {u"--snapshot"_s, u"--permission"_s, u"r"_s, u"--extents"_s,
                                   u"20%ORIGIN"_s, u"--name"_s, name, origin},
                                  true);
    if (r.ExitCode != 0) {
        error = CommandError(u"lvcreate"_s, r);
        return VSS_E_PROVIDER_VETO;
    }
    // Filled in before the folder and the mount are made, because the failure paths below pass it
    // to Remove to take the logical volume away again.
    snap.Provider = Name();
    snap.Volume = WithoutTrailingSlash(volume);
    snap.Name = name;
    snap.Origin = origin;
    snap.Snapshot = made;
    snap.Device = tools.MountBase + u'/' + name;
    if (!QDir().mkpath(snap.Device)) {
        error = snap.Device + u": cannot be made"_s;
        QString ignored;
        (void)Remove(snap, ignored);
        return VSS_E_PROVIDER_VETO;
    }
    // An XFS snapshot carries the UUID of its origin, which is mounted already.
    const QString options = fsType == u"xfs"_s ? u"ro,nouuid"_s : u"ro"_s;
    r = RunCommand(Program(tools.Mount, u"mount"_s),
                   {u"-o"_s, options, u"/dev/"_s + made, snap.Device}, true);
    if (r.ExitCode != 0) {
        error = CommandError(u"mount"_s, r);
        QString ignored;
        (void)Remove(snap, ignored);
        return VSS_E_PROVIDER_VETO;
    }
    return S_OK;
}

HRESULT TLvmSnapshots::Remove(const TVolumeSnapshot& given, QString& error)
{
    const TSnapshotTools& tools = Tools();
    TVolumeSnapshot snap = given;
    // Works on a copy so that the missing fields of such a record can be filled in; a record that
    // already names its snapshot skips the lookup.
    if (snap.Snapshot.isEmpty() && snap.Name.startsWith(u"qv-snap-"_s)) {
        // A record written before its snapshot was made: the volume group is looked up by the
        // snapshot's name; a name no volume group has was never made.
        const TCommandResult r = RunCommand(
            Program(tools.Lvs, u"lvs"_s),
            {u"--noheadings"_s, u"--separator"_s, u"/"_s, u"-o"_s, u"vg_name,lv_name"_s}, true);
        if (r.ExitCode != 0) {
            error = CommandError(u"lvs"_s, r);
            return VSS_E_PROVIDER_VETO;
        }
        // lvs indents its lines, hence the trimming. The slash in the comparison makes the whole
        // volume name count, not just its ending.
        for (const QString& line : r.Output.split(u'\n'))
            if (line.trimmed().endsWith(u'/' + snap.Name))
                snap.Snapshot = line.trimmed();
        if (snap.Snapshot.isEmpty())
            return S_OK;
        snap.Device = tools.MountBase + u'/' + snap.Name;
    }
    // lvremove runs with --yes and would delete whatever it is given, so the name must have the
    // form that NewSnapshotName produces. An empty name fails here too.
    static const QRegularExpression ours(u"^[A-Za-z0-9+_.-]+/qv-snap-[0-9-]+$"_s);
    if (!ours.match(snap.Snapshot).hasMatch()) {
        error = snap.Snapshot + u": not a snapshot of ours"_s;
        return VSS_E_OBJECT_NOT_FOUND;
    }
    // The mount has to go before the volume, as LVM does not remove one that is in use.
    if (!snap.Device.isEmpty() && QFileInfo::exists(snap.Device)) {
        // Unmounted already (a crashed run's mount is gone after a reboot): the removal goes on.
        (void)RunCommand(Program(tools.Umount, u"umount"_s), {snap.Device}, true);
        (void)QDir().rmdir(snap.Device);
    }
    const TCommandResult r
        = RunCommand(Program(tools.Lvremove, u"lvremove"_s), {u"--yes"_s, snap.Snapshot}, true);
    if (r.ExitCode != 0) {
        // A volume that no longer exists is what was wanted.
        const TCommandResult check
            = RunCommand(Program(tools.Lvs, u"lvs"_s), {u"--noheadings"_s, snap.Snapshot}, true);
        if (check.ExitCode != 0 && check.ExitCode != -1)
            return S_OK;
        error = CommandError(u"lvremove"_s, r);
        return VSS_E_PROVIDER_VETO;
    }
    return S_OK;
}

// ---- none

HRESULT TNoSnapshots::Create(const QString& volume, const QString&, TVolumeSnapshot&,
                             QString& error)
{
    error = volume + u": no snapshots on this volume"_s;
    return VSS_E_VOLUME_NOT_SUPPORTED;
}

HRESULT TNoSnapshots::Remove(const TVolumeSnapshot& snap, QString& error)
{
    error = snap.Name + u": no provider"_s;
    return VSS_E_OBJECT_NOT_FOUND;
}

// btrfs is asked first, as its check needs no command and no extra rights; a btrfs volume on LVM
// is therefore handled by btrfs. The result is never null: without support the caller gets a
// provider whose calls fail with a message.
std::unique_ptr<TSnapshotProvider> SnapshotProviderFor(const QString& volume)
{
    auto btrfs = std::make_unique<TBtrfsSnapshots>();
    if (btrfs->Supports(volume))
        return btrfs;
    auto lvm = std::make_unique<TLvmSnapshots>();
    if (lvm->Supports(volume))
        return lvm;
    return std::make_unique<TNoSnapshots>();
}

// The counterpart for records, which store the provider's name. An unknown name gives a provider
// whose Remove fails, so RemoveLeftovers keeps the record and logs the error.
std::unique_ptr<TSnapshotProvider> SnapshotProviderNamed(const QString& name)
{
    if (name == u"btrfs"_s)
        return std::make_unique<TBtrfsSnapshots>();
    if (name == u"lvm"_s)
        return std::make_unique<TLvmSnapshots>();
    return std::make_unique<TNoSnapshots>();
}

// Says whether snapshots are possible on this machine at all, not on a given volume. File systems
// that need a device stand in the list after a tab without "nodev", and the line end keeps longer
// names from matching.
bool SnapshotsAvailable()
{
    const QByteArray fs = ReadSmallFile(u"/proc/filesystems"_s);
    if (fs.contains("\tbtrfs\n"))
        return true;
    return QFileInfo::exists(u"/dev/mapper/control"_s)
        && !QStandardPaths::findExecutable(u"lvcreate"_s, {u"/usr/sbin"_s, u"/sbin"_s}).isEmpty();
}

// ---- Records

namespace {

const QString RecordSuffix = u".snap"_s;

// One "Key=Value" per line. Process id, start time and boot id together identify the running
// process, because a process id alone is used again after a while or after a reboot.
QString RecordText(const TVolumeSnapshot& s)
{
    const qint64 pid = ::getpid();
    QStringList lines {u"Provider="_s + s.Provider,
                       u"Volume="_s + s.Volume,
                       u"Name="_s + s.Name,
                       u"Device="_s + s.Device,
                       u"Origin="_s + s.Origin,
                       u"Snapshot="_s + s.Snapshot,
                       u"Pid="_s + QString::number(pid),
                       u"Start="_s + ProcessStartTime(pid),
                       u"Boot="_s + BootId()};
    return lines.join(u'\n') + u'\n';
}

} // namespace

// Replaces an existing record of the same name, so it can be written again once more is known
// about the snapshot. True means that the text has been handed to the disk with fsync; without
// that, a crash could leave a snapshot that no record names.
bool TSnapshotRecords::Add(const TVolumeSnapshot& snap)
{
    if (!QDir().mkpath(FFolder))
        return false;
    QFile f(FFolder + u'/' + snap.Name + RecordSuffix);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = RecordText(snap).toUtf8();
    return f.write(text) == text.size() && f.flush() && ::fsync(f.handle()) == 0;
}

void TSnapshotRecords::Remove(const QString& name)
{
    QFile::remove(FFolder + u'/' + name + RecordSuffix);
}

// Gives the records whose process no longer runs. The calling process counts as running, so its
// own snapshots are not in the list.
QList<TVolumeSnapshot> TSnapshotRecords::Leftovers() const
{
    QList<TVolumeSnapshot> result;
    const QString boot = BootId();
    const QStringList files = QDir(FFolder).entryList({u"*"_s + RecordSuffix}, QDir::Files);
    for (const QString& file : files) {
        QHash<QString, QString> values;
        const QList<QByteArray> lines = ReadSmallFile(FFolder + u'/' + file).split('\n');
        for (const QByteArray& line : lines) {
            // Split at the first equals sign, so a value such as a path may contain more of them.
            // Lines without a key are ignored.
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                values.insert(QString::fromUtf8(line.left(eq)),
                              QString::fromUtf8(line.mid(eq + 1)));
        }
        const qint64 pid = values.value(u"Pid"_s).toLongLong();
        // All three must agree: the same boot, a recorded start time, and a process with this id
        // that has that start time now. With no such process ProcessStartTime returns an empty
        // string, which cannot equal the recorded one.
        const bool running = pid > 0 && values.value(u"Boot"_s) == boot
            && !values.value(u"Start"_s).isEmpty()
            && ProcessStartTime(pid) == values.value(u"Start"_s);
        if (running)
            continue;
        TVolumeSnapshot s;
        s.Provider = values.value(u"Provider"_s);
        s.Volume = values.value(u"Volume"_s);
        s.Name = values.value(u"Name"_s);
        s.Device = values.value(u"Device"_s);
        s.Origin = values.value(u"Origin"_s);
        s.Snapshot = values.value(u"Snapshot"_s);
        // A record names the snapshot it is kept for; one that does not is not ours to act on.
        if (s.Name + RecordSuffix == file)
            result << s;
    }
    return result;
}

// Returns how many were removed. The record is deleted only after the provider reports success, so
// a failed removal is tried again at the next call. The log function may be empty.
int TSnapshotRecords::RemoveLeftovers(const std::function<void(const QString&)>& log)
{
    int removed = 0;
    for (const TVolumeSnapshot& s : Leftovers()) {
        QString error;
        const HRESULT hr = SnapshotProviderNamed(s.Provider)->Remove(s, error);
        if (Succeeded(hr)) {
            Remove(s.Name);
            ++removed;
            if (log)
                log(u"- Removed the snapshot \""_s + s.Name + u"\" left by an earlier run ("_s
                    + s.Volume + u')');
        } else if (log) {
            log(u"ERROR : The snapshot \""_s + s.Name
                + u"\" left by an earlier run cannot be "
                  u"removed: "_s
                + error);
        }
    }
    return removed;
}

// Gives a name such as "qv-snap-4711-1700000000000-1". The counter separates names made in the
// same millisecond, the process id those of different processes. After the prefix there are only
// digits and hyphens, which TLvmSnapshots::Remove insists on, so both must be changed together.
QString NewSnapshotName()
{
    static QAtomicInt counter;
    return u"qv-snap-"_s + QString::number(::getpid()) + u'-'
        + QString::number(QDateTime::currentMSecsSinceEpoch()) + u'-'
        + QString::number(counter.fetchAndAddRelaxed(1) + 1);
}

} // namespace qv
