// The mount table from /proc/self/mountinfo, block-device facts from /sys and volume labels: what
// stands for drives on Linux.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace qv {

// The volumes of the machine as the kernel and udev describe them: the mount table of the
// process, the volume labels and the block devices behind the mounts. Where udev keeps no links
// for a device (containers, systems without udev), blkid reads its label and UUID. Everything
// here only reads; the sources can be pointed at fixture files so that tests never depend on the
// mounts of the machine they run on.

// One line of the mount table.
struct TMountEntry
{
    int Id = 0;
    int ParentId = 0;
    // Device number of the mounted file system (0:n for those without a block device, and for
    // btrfs).
    quint32 Major = 0;
    quint32 Minor = 0;
    // The folder of the file system that appears at the mount point ("/" unless bind-mounted).
    QString Root;
    QString MountPoint;
    // With its subtype: "fuse.sshfs".
    QString FsType;
    // "/dev/sdb1", "//nas/data", "server:/export", "tmpfs".
    QString Source;
};

// Where the layer reads.
struct TMountSources
{
    QString MountInfo = QStringLiteral("/proc/self/mountinfo");
    QString ByLabelDir = QStringLiteral("/dev/disk/by-label");
    QString ByUuidDir = QStringLiteral("/dev/disk/by-uuid");
    // Where the device nodes are that blkid is asked about.
    QString DevDir = QStringLiteral("/dev");
    QString SysClassBlock = QStringLiteral("/sys/class/block");
    QString SysDevBlock = QStringLiteral("/sys/dev/block");
    // The blkid program; empty: looked for in PATH and the system's program folders.
    QString Blkid;
};

TMountSources MountSources();
// Redirects the layer (tests); the default-constructed record returns to the system's files.
void SetMountSources(const TMountSources& sources);

// The lines of a mountinfo text; lines that do not parse are left out.
QList<TMountEntry> ParseMountInfo(const QByteArray& text);
// The current mount table; False when it cannot be read. The system's table is read again
// only after the kernel reports a change, so frequent callers pay little.
bool ReadMountTable(QList<TMountEntry>& table);

// Path made absolute and clean with the links of its existing part resolved, so that it can be
// compared with mount points. Empty for a relative path.
QString MountLookupPath(const QString& path);
// True when Path (absolute and clean) is Dir or lies below it.
bool IsPathAtOrBelow(const QString& dir, const QString& path);
// Index of the mount that holds Path (given as MountLookupPath returns it): the longest mount
// point at or above it, of equal ones the later, which covers the earlier. −1 for none.
int FindMount(const QList<TMountEntry>& table, const QString& path);

// The kernel name of the block device of a mount ("sdb1", "dm-0"); empty when it has none.
QString MountDeviceName(const TMountEntry& mount);

struct TBlockDeviceInfo
{
    bool Exists = false;
    // The disk reports removable media (cards, sticks, optical drives).
    bool Removable = false;
    // The device is attached through USB.
    bool Usb = false;
    bool Optical = false;
};
// What sysfs tells of a block device; a partition answers for its disk, a mapped device (an
// encrypted or logical volume) for the devices below it.
TBlockDeviceInfo BlockDeviceInfo(const QString& deviceName);

struct TVolumeLabel
{
    QString Label;
    QString Device; // kernel name of the block device
    // The file system's UUID as the system writes it ("0d3f…-…", "A1B2-C3D4"); may be empty.
    QString Uuid;
};
// Every volume udev names by label or UUID, with the escapes of the link names decoded, and
// every mounted block device that udev has no link for, as blkid reads it (a device that blkid
// cannot read is left out). The Label of an entry may be empty.
QList<TVolumeLabel> ReadVolumeLabels();
// The label and UUID that blkid reads from the superblock of the device node Node; without
// blkid, those of an ext file system read directly. False when neither can read the device or
// finds a file system. No cache file is used, so an answer never describes a medium that was
// there before.
bool ProbeVolume(const QString& node, TVolumeLabel& volume);
// The label and UUID of an ext2, ext3 or ext4 file system from its superblock, read from the
// device node or image file Node; what answers when blkid is not installed. False when Node
// cannot be read or holds no such file system.
bool ReadExtSuperblock(const QString& node, TVolumeLabel& volume);
// The label of the volume mounted by Mount; empty when it has none.
QString MountVolumeLabel(const TMountEntry& mount, const QList<TVolumeLabel>& labels);
// The UUID of the volume mounted by Mount; empty when none is known.
QString MountVolumeUuid(const TMountEntry& mount, const QList<TVolumeLabel>& labels);

// cifs, smb3, smbfs, nfs, nfs4, fuse.sshfs and the GVfs mount.
bool IsNetworkFsType(const QString& fsType);

} // namespace qv
