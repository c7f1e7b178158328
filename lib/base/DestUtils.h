// Destination and volume resolution: ":label:/dir" paths, drive-identifier folders, the destination
// folder of a task.
#pragma once

#include "base/BuConsts.h"

#include <QString>
#include <QtGlobal>

namespace qv {

// Destinations of the runs: volume-label paths, drive folders, destination folders of source
// folders, the status line of a destination and its connection before a run.
//
// A volume-label path ":<label>:/<rest>" names a folder on whatever volume carries that label
// now; it is resolved to the volume's mount point.

// 1: Path was a volume-label path and now begins with the volume's mount point, Volume is the
// label. 0: no volume-label path, nothing changed. 2: Path is empty or its volume is not
// mounted (with Prompt the user was asked to insert it until it came or they cancelled).
int ResolveVolumePath(QString& path, QString& volume, bool prompt);
// True for a volume-label path, with its Label and the Rest behind it (without leading
// delimiter).
bool SplitVolumePath(const QString& path, QString& label, QString& rest);
// Path with a volume-label path resolved; unchanged when there is none or it is not mounted.
QString ResolvedVolumePath(const QString& path, bool prompt);
// False only for an empty path or a volume-label path whose volume is not mounted.
bool VolumePathAvailable(const QString& path);
// ":<Label>:/<Path below its drive>" for a local Path and a Label; otherwise Path.
QString PathWithVolumeLabel(const QString& path, const QString& label);
// A volume-label path becomes its resolved path (empty when the volume does not come); a local
// path the volume-label form, or, when its volume has no label, empty after an error box.
QString ToggleVolumePath(const QString& path);
// The path kind of Path can be told, at once or after its share was connected again.
bool CheckPathAvailable(const QString& path);

// A byte size in the units the settings choose (decimal or binary).
QString SizeToStr(qint64 size, bool wholeRound);
// Name of destination directory mode 0 ... 7; with SplitSize > 0 the zip modes name it.
QString DestModeText(int mode, qint64 splitSize);

// "Lw?" for a German user interface, else "Drv?".
QString GetDefaultDriveId();
// The folder name, with trailing delimiter, of the drive folder of a source drive: the "?" of
// DriveId replaced by the drive's name (DriveName), or the name appended when DriveId has no
// "?"; "server/share/" for a network drive, also for a share mounted by GVfs; a text that is
// no full path is kept.
QString DriveDirName(const QString& driveId, const QString& drive);
// The drive name that the drive folder DirName stands for under DriveId (the reverse of
// DriveDirName; FindDriveByName gives its volume); empty when DriveId has no "?" or DirName
// does not fit it.
QString DriveLetterFromId(const QString& dirName, const QString& driveId);
// The destination folder of SourceDir for destination directory mode Mode.
QString GetDestDir(int mode, const QString& driveId, const QString& dest, const QString& sourceDir);
// Map "drive=replacement": a Path on that drive gets Replacement in place of the drive (used to
// read sources from a snapshot); any other Path, and every Path for a Map without "=" or with
// an empty replacement, stays.
QString ReplaceDriveByMap(const QString& path, const QString& map);

TFileSystem GetFileSystem(const QString& path);
QString FileSystemName(TFileSystem fs);
// The name of the file system that holds Path as a log names it: FileSystemName of FS, except
// where FS gathers several systems (fsExt4 stands for every native one, fsFat for the rest),
// which are named by the mount table's own type ("xfs", "tmpfs", "FAT32"), never as another.
QString FileSystemLogName(const QString& path, TFileSystem fs);

// Status line of a destination; State 0 local, 1 network (free space to be asked by the
// caller), 2 not available.
QString DestStatusTextEx(const QString& dest, int& state);
QString DestStatusText(const QString& dest);

// Makes a destination reachable before a run: resolves a volume-label path (asking for the
// medium unless Quiet), connects a share with User and Password (asking for a missing password
// unless Quiet; the caption is Title), and checks that a removable medium can be read. Path
// becomes the resolved path.
bool ConnectDestinationAs(const QString& title, const QString& user, const QString& password,
                          QString& path, bool quiet);
bool ConnectDestination(const QString& title, QString& path, bool quiet);

} // namespace qv
