// Drives and volumes on Linux: the mount point that holds a path, its kind (local, removable,
// network), label and serial.
#pragma once

#include <QString>
#include <QtGlobal>

namespace qv {

// Drives and volumes. A drive is the mount point of the file system that holds a path, or the
// "//server/share" of a network path; a share mounted by GVfs is the share's folder below the
// GVfs root. Paths are compared with the mount table after their links are resolved, so a path
// reached through a link belongs to the volume it really lies on.

// Drive kinds (GetDriveKind).
inline constexpr int dkUnknown = 0; // the mount table cannot be read
inline constexpr int dkNoRootDir = 1; // nothing mounted where the path expects a volume
inline constexpr int dkRemovable = 2; // removable media, and every disk on the USB bus
inline constexpr int dkFixed = 3;
inline constexpr int dkRemote = 4;
inline constexpr int dkCdRom = 5;
inline constexpr int dkRamDisk = 6;

// Path kinds (GetPathKind).
inline constexpr int pkNotAvailable = 0;
inline constexpr int pkLocal = 1;
inline constexpr int pkNoDrive = 2;
inline constexpr int pkRemovable = 3;
inline constexpr int pkNetwork = 4;

// Drive of Path and the part of Path below it (no leading delimiter; empty for the drive
// itself; with the trailing delimiter of Path). False, with both empty, for a relative or empty
// path. Rest is taken from the path with its links resolved, so Drive + "/" + Rest always names the
// same place.
bool SplitDrivePath(const QString& path, QString& drive, QString& rest);
// The drive of Path; empty for a relative or empty path.
QString ExtractFileDrive(const QString& path);

int GetDriveKind(const QString& fileName);
// 0 not available, 1 local, 2 no drive part (relative or empty), 3 removable, 4 network.
// A path below /media or /run/media counts as not available while no volume is mounted there
// (the medium is out), and so does a GVfs share folder that is not mounted: a run must never
// write into the empty folder in place of the volume.
int GetPathKind(const QString& path);
bool IsLocalDrivePath(const QString& path);
bool IsFixedDrivePath(const QString& path);
bool IsRemovableDrive(const QString& path);

// The label of the volume of FileName, trimmed, possibly empty; False with the text
// "not available" when no readable volume is there.
bool GetDriveLabel(const QString& fileName, QString& label);
bool IsDriveReady(const QString& fileName);
// The mount point (with trailing delimiter) of the first mounted volume whose label equals
// Label without regard to case; the first FirstDrive file systems of the mount table are passed
// over, but never "/": callers pass 2 to skip the floppy drives of other systems, and the root
// volume is the first drive here. A volume's own root is preferred to folders of it mounted
// elsewhere. Empty for none.
QString FindDriveByLabel(const QString& label, int firstDrive);
// The block device behind the drive of Path is attached through USB.
bool IsUsbDrive(const QString& path);

// Bytes free for the caller, and the size, of the volume of Path; 0 when it cannot be asked.
qint64 PathDiskFree(const QString& path);
qint64 PathDiskSize(const QString& path);

// Label and file-system name of the volume of Drive (a drive, a path on it or a share); empty
// on failure. The names are "NTFS", "FAT32", "FAT", "exFAT", or the system's own ("ext4",
// "btrfs", "xfs", "cifs").
QString GetVolumeLabel(const QString& drive);
QString GetVolumeFileSystem(const QString& drive);
// The block device mounted exactly at MountPoint ("/dev/sdb1"); empty when none is, or for an
// empty MountPoint.
QString MountPointVolumeName(const QString& mountPoint);

// The name that stands for a drive in the names of drive folders: its volume label, else the
// last component of its mount point, "root" for "/". When another mounted volume has the same
// name (two sticks with one label, two volumes mounted at ".../x/data" and ".../y/data"), "-"
// and the first eight letters and digits of the volume's UUID follow, or, without a UUID that
// tells them apart, eight hex digits of a digest of the mount point; so no two volumes write
// into one tree, and the name of a volume only depends on what else is mounted under its name.
// Mounts of one volume share its name. Characters that are not allowed in file names become
// "_". A drive that is not mounted is named by the last component of its text.
QString DriveName(const QString& drive);
// The mount point (with trailing delimiter) of the mounted volume that DriveName calls Name,
// compared without regard to case; also of the volume that a name with the UUID or mount-point
// suffix stands for while no other volume of that name is mounted. Empty for none, and for a
// name that fits two volumes.
QString FindDriveByName(const QString& name);

} // namespace qv
