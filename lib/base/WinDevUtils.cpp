#include "base/WinDevUtils.h"

#include "base/PathUtils.h"
#include "platform/Gettext.h"
#include "platform/MountTable.h"
#include "platform/NetShares.h"
#include "platform/PlatformDefs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <dirent.h>
#include <sys/statvfs.h>

namespace qv {

namespace {

// Folders where desktops mount removable media, each volume in a folder of its own.
const QString MediaSlots[] = {QStringLiteral("/media"), QStringLiteral("/run/media")};

struct TDriveLocation
{
    int Kind = dkUnknown;
    QString Drive;
    QString Rest;
    // Where the path lies on this machine (the connected folder of a share).
    QString Local;
    bool HasMount = false;
    TMountEntry Mount;
};

bool IsNetworkPath(const QString& path)
{
    return path.size() > 2 && path.startsWith(UncPrefix) && path[2] != PathDelim;
}

QString RestBelow(const QString& dir, const QString& path)
{
    if (path.size() <= dir.size())
        return QString();
    return dir == PathDelimStr ? path.mid(1) : path.mid(dir.size() + 1);
}

bool IsStrictlyBelow(const QString& dir, const QString& path)
{
    return path != dir && IsPathAtOrBelow(dir, path);
}

int KindOfMount(const TMountEntry& mount)
{
    if (IsNetworkFsType(mount.FsType))
        return dkRemote;
    if (mount.FsType == u"tmpfs" || mount.FsType == u"ramfs")
        return dkRamDisk;
    const TBlockDeviceInfo dev = BlockDeviceInfo(MountDeviceName(mount));
    if (dev.Optical)
        return dkCdRom;
    if (dev.Removable || dev.Usb)
        return dkRemovable;
    return dkFixed;
}

// WithKind: also tell the drive kind, which asks sysfs; without it the kind is only told apart
// as available or not.
TDriveLocation LocateLocal(const QString& absPath, bool withKind)
{
    TDriveLocation loc;
    const QString lookup = MountLookupPath(absPath);
    loc.Local = lookup;
    loc.Drive = PathDelimStr;
    loc.Rest = lookup.mid(1);
    QList<TMountEntry> table;
    if (lookup.isEmpty() || !ReadMountTable(table))
        return loc;

    const QString gvfsRoot = MountLookupPath(TGioNetShares::DefaultGvfsRoot());
    if (IsStrictlyBelow(gvfsRoot, lookup)) {
        const QString below = RestBelow(gvfsRoot, lookup);
        const qsizetype p = below.indexOf(PathDelim);
        loc.Drive = gvfsRoot + PathDelim + (p < 0 ? below : below.left(p));
        loc.Rest = p < 0 ? QString() : below.mid(p + 1);
        loc.Kind = QFileInfo(loc.Drive).isDir() ? dkRemote : dkNoRootDir;
        return loc;
    }

    const int i = FindMount(table, lookup);
    if (i < 0) {
        loc.Kind = dkNoRootDir;
        return loc;
    }
    loc.HasMount = true;
    loc.Mount = table[i];
    loc.Drive = loc.Mount.MountPoint;
    loc.Rest = RestBelow(loc.Drive, lookup);
    for (const QString& slot : MediaSlots) {
        if (IsStrictlyBelow(slot, lookup) && !IsPathAtOrBelow(slot, loc.Drive)) {
            loc.Kind = dkNoRootDir;
            return loc;
        }
    }
    loc.Kind = withKind ? KindOfMount(loc.Mount) : dkFixed;
    return loc;
}

TDriveLocation Locate(const QString& path, bool withKind = true)
{
    if (IsNetworkPath(path)) {
        TDriveLocation loc;
        TNetPathParts parts;
        if (!SplitNetPath(path, parts)) {
            loc.Kind = dkNoRootDir;
            return loc;
        }
        loc.Drive = UncPrefix + parts.Server + PathDelim + parts.Share;
        loc.Rest = parts.Rest;
        loc.Local = NetShares().LocalPath(path);
        loc.Kind = loc.Local.isEmpty() ? dkNoRootDir : dkRemote;
        return loc;
    }
    if (path.startsWith(PathDelim))
        return LocateLocal(path, withKind);
    // The drive of a relative path is that of the current folder.
    return LocateLocal(AddPath(QDir::currentPath(), path), withKind);
}

bool Available(const TDriveLocation& loc)
{
    return loc.Kind != dkUnknown && loc.Kind != dkNoRootDir;
}

bool CanOpenDir(const QString& dir)
{
    DIR* d = ::opendir(QFile::encodeName(dir).constData());
    if (!d)
        return false;
    ::closedir(d);
    return true;
}

// The folder whose volume is asked: the local folder of a share, else the drive itself.
QString QueryRoot(const TDriveLocation& loc)
{
    if (IsNetworkPath(loc.Drive))
        return NetShares().LocalPath(loc.Drive);
    return loc.Drive;
}

bool StatVolume(const QString& path, struct statvfs& st)
{
    const TDriveLocation loc = Locate(path, false);
    if (!Available(loc))
        return false;
    // A folder that is still to be created is asked through the nearest one that exists.
    QString dir = loc.Local;
    while (!dir.isEmpty() && !QFileInfo(dir).isDir()) {
        const QString parent = GetParentDir(dir);
        if (parent == dir)
            break;
        dir = parent;
    }
    return !dir.isEmpty() && ::statvfs(QFile::encodeName(dir).constData(), &st) == 0;
}

QString SafeName(const QString& name)
{
    const QString s = ReplaceInvalidChars(name.trimmed(), u'_');
    return NotDotDir(s) && !s.isEmpty() ? s : QString();
}

// The name of a mount before other volumes are looked at: its label, else the last component of
// its mount point, "root" for "/".
QString BaseNameOfMount(const TMountEntry& mount, const QList<TVolumeLabel>& labels)
{
    const QString label = SafeName(MountVolumeLabel(mount, labels));
    if (!label.isEmpty())
        return label;
    if (mount.MountPoint == PathDelimStr)
        return QStringLiteral("root");
    return SafeName(ExtractLastDir(mount.MountPoint));
}

bool IsVisible(const QList<TMountEntry>& table, int i)
{
    for (int j = i + 1; j < table.size(); ++j) {
        if (table[j].MountPoint == table[i].MountPoint)
            return false;
    }
    return true;
}

bool SameVolume(const TMountEntry& a, const TMountEntry& b)
{
    return a.Major == b.Major && a.Minor == b.Minor;
}

// A visible mount with the names that can stand for it.
struct TNamedMount
{
    TMountEntry Mount;
    QString Base;
    // Base + "-" + the first eight digits of the UUID; empty without UUID.
    QString ByUuid;
    // Base + "-" + eight hex digits of a digest of the mount point.
    QString ByPlace;
    // The name in use: Base when no other mounted volume has that name, else ByUuid when that
    // tells it apart, else ByPlace.
    QString Name;
};

QString UuidTag(const QString& uuid)
{
    QString tag;
    for (QChar c : uuid) {
        if (c.isLetterOrNumber() && c.unicode() < 128)
            tag += c.toLower();
        if (tag.size() == 8)
            break;
    }
    return tag;
}

QString PlaceTag(const QString& mountPoint)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(mountPoint), QCryptographicHash::Sha256)
            .toHex()
            .left(8));
}

// The visible mounts in the order the lookups take them: first the roots of file systems, then
// folders of them mounted elsewhere. Names are unique among them, except for mounts of one
// volume, which share their name.
QList<TNamedMount> NamedMounts()
{
    QList<TNamedMount> list;
    QList<TMountEntry> table;
    if (!ReadMountTable(table))
        return list;
    const QList<TVolumeLabel> labels = ReadVolumeLabels();
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < table.size(); ++i) {
            const TMountEntry& m = table[i];
            if ((m.Root == PathDelimStr) != (pass == 0) || !IsVisible(table, i))
                continue;
            TNamedMount n;
            n.Mount = m;
            n.Base = BaseNameOfMount(m, labels);
            const QString uuid = UuidTag(MountVolumeUuid(m, labels));
            if (!uuid.isEmpty())
                n.ByUuid = n.Base + u'-' + uuid;
            n.ByPlace = n.Base + u'-' + PlaceTag(m.MountPoint);
            list.append(n);
        }
    }
    for (TNamedMount& n : list) {
        bool clash = false;
        bool uuidClash = n.ByUuid.isEmpty();
        for (const TNamedMount& o : list) {
            if (SameVolume(o.Mount, n.Mount) || o.Base.compare(n.Base, Qt::CaseInsensitive) != 0)
                continue;
            clash = true;
            uuidClash = uuidClash || o.ByUuid.compare(n.ByUuid, Qt::CaseInsensitive) == 0;
        }
        n.Name = !clash ? n.Base : !uuidClash ? n.ByUuid : n.ByPlace;
    }
    return list;
}

// Visits the visible mounts (not covered by a later one at the same place) from index First,
// and "/" wherever it stands: first the roots of file systems, then folders of them mounted
// elsewhere. The first mount that Match accepts wins; its mount point with a trailing delimiter
// is returned.
template<typename F> QString FirstMount(int first, F match)
{
    QList<TMountEntry> table;
    if (!ReadMountTable(table))
        return QString();
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < table.size(); ++i) {
            const TMountEntry& m = table[i];
            if ((m.Root == PathDelimStr) != (pass == 0)
                || (i < first && m.MountPoint != PathDelimStr))
                continue;
            bool covered = false;
            for (int j = i + 1; j < table.size() && !covered; ++j)
                covered = table[j].MountPoint == m.MountPoint;
            if (!covered && match(m))
                return AddTrailingDelimiter(m.MountPoint);
        }
    }
    return QString();
}

} // namespace

bool SplitDrivePath(const QString& path, QString& drive, QString& rest)
{
    drive.clear();
    rest.clear();
    if (!path.startsWith(PathDelim))
        return false;
    const TDriveLocation loc = Locate(path, false);
    drive = loc.Drive;
    rest = loc.Rest;
    if (!rest.isEmpty() && path.endsWith(PathDelim))
        rest += PathDelim;
    return true;
}

QString ExtractFileDrive(const QString& path)
{
    QString drive;
    QString rest;
    SplitDrivePath(path, drive, rest);
    return drive;
}

int GetDriveKind(const QString& fileName)
{
    return Locate(fileName).Kind;
}

int GetPathKind(const QString& path)
{
    if (!path.startsWith(PathDelim))
        return pkNoDrive;
    if (IsNetworkPath(path))
        return pkNetwork;
    switch (GetDriveKind(path)) {
    case dkRemovable:
    case dkCdRom:
        return pkRemovable;
    case dkRemote:
        return pkNetwork;
    case dkFixed:
    case dkRamDisk:
        return pkLocal;
    default:
        return pkNotAvailable;
    }
}

bool IsLocalDrivePath(const QString& path)
{
    const int kind = GetPathKind(path);
    return kind == pkLocal || kind == pkRemovable;
}

bool IsFixedDrivePath(const QString& path)
{
    return GetPathKind(path) == pkLocal;
}

bool IsRemovableDrive(const QString& path)
{
    const int kind = GetDriveKind(path);
    return kind == dkRemovable || kind == dkNoRootDir;
}

bool GetDriveLabel(const QString& fileName, QString& label)
{
    const TDriveLocation loc = Locate(fileName, false);
    const QString root = QueryRoot(loc);
    if (!Available(loc) || root.isEmpty() || !CanOpenDir(root)) {
        label = _("not available");
        return false;
    }
    label = loc.HasMount ? MountVolumeLabel(loc.Mount, ReadVolumeLabels()).trimmed() : QString();
    return true;
}

bool IsDriveReady(const QString& fileName)
{
    QString label;
    return GetDriveLabel(fileName, label);
}

QString FindDriveByLabel(const QString& label, int firstDrive)
{
    const QList<TVolumeLabel> labels = ReadVolumeLabels();
    return FirstMount(firstDrive, [&](const TMountEntry& m) {
        const QString l = MountVolumeLabel(m, labels).trimmed();
        return !l.isEmpty() && l.compare(label.trimmed(), Qt::CaseInsensitive) == 0;
    });
}

bool IsUsbDrive(const QString& path)
{
    const TDriveLocation loc = Locate(path, false);
    return loc.HasMount && BlockDeviceInfo(MountDeviceName(loc.Mount)).Usb;
}

qint64 PathDiskFree(const QString& path)
{
    struct statvfs st;
    if (!StatVolume(path, st))
        return 0;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

qint64 PathDiskSize(const QString& path)
{
    struct statvfs st;
    if (!StatVolume(path, st))
        return 0;
    return qint64(st.f_blocks) * qint64(st.f_frsize);
}

QString GetVolumeLabel(const QString& drive)
{
    QString label;
    return GetDriveLabel(drive, label) ? label : QString();
}

QString GetVolumeFileSystem(const QString& drive)
{
    TDriveLocation loc = Locate(drive, false);
    if (IsNetworkPath(drive)) {
        if (loc.Local.isEmpty())
            return QString();
        loc = Locate(loc.Local, false);
    }
    if (!Available(loc) || !loc.HasMount)
        return QString();
    const QString type = loc.Mount.FsType;
    if (type == u"ntfs" || type == u"ntfs3" || type == u"fuseblk")
        return QStringLiteral("NTFS");
    if (type == u"vfat")
        return QStringLiteral("FAT32");
    if (type == u"msdos")
        return QStringLiteral("FAT");
    if (type == u"exfat")
        return QStringLiteral("exFAT");
    return type;
}

QString MountPointVolumeName(const QString& mountPoint)
{
    if (!mountPoint.startsWith(PathDelim))
        return QString();
    const QString lookup = MountLookupPath(mountPoint);
    QList<TMountEntry> table;
    if (!ReadMountTable(table))
        return QString();
    const int i = FindMount(table, lookup);
    if (i < 0 || table[i].MountPoint != lookup || !table[i].Source.startsWith(u"/dev/"))
        return QString();
    return table[i].Source;
}

QString DriveName(const QString& drive)
{
    const TDriveLocation loc = Locate(drive, false);
    if (Available(loc) && loc.HasMount) {
        for (const TNamedMount& n : NamedMounts()) {
            if (n.Mount.Id == loc.Mount.Id)
                return n.Name;
        }
        return BaseNameOfMount(loc.Mount, ReadVolumeLabels());
    }
    if (drive == PathDelimStr)
        return QStringLiteral("root");
    return SafeName(ExtractLastDir(drive));
}

QString FindDriveByName(const QString& name)
{
    if (name.isEmpty())
        return QString();
    const QList<TNamedMount> mounts = NamedMounts();
    for (const TNamedMount& n : mounts) {
        if (n.Name.compare(name, Qt::CaseInsensitive) == 0)
            return AddTrailingDelimiter(n.Mount.MountPoint);
    }
    // A name given while another volume of the same name was mounted stays this volume's name;
    // one that fits two volumes (copies of one stick share their UUID) names none.
    const TNamedMount* found = nullptr;
    for (const TNamedMount& n : mounts) {
        if (n.ByUuid.compare(name, Qt::CaseInsensitive) != 0
            && n.ByPlace.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (found && !SameVolume(found->Mount, n.Mount))
            return QString();
        if (!found)
            found = &n;
    }
    return found ? AddTrailingDelimiter(found->Mount.MountPoint) : QString();
}

} // namespace qv
