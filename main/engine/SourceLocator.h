// Where a source directory of a backup task is now: a directory bound to a medium's volume
// label is looked for on every mounted volume (asking for the medium when allowed), a share is
// connected with the task's account, a drive that is not ready is reported. Nothing is logged;
// the caller reads the result code.
#pragma once

#include "task/TaskData.h"

#include <QString>

namespace qv {

class TBackupSourceLocator : public TSourceLocator
{
public:
    // The settings read: NoVolCheck, SkipDir, DestMode and UserAccount of the task, read at
    // every call.
    explicit TBackupSourceLocator(const TTaskData& task);

    // Path: the stored folder; VolumeName: the label of the medium it is bound to, or empty.
    // Dir: the folder to read, with trailing delimiter. Drive: what names the drive folder at
    // the destination (the volume label for the destination modes with drive folders, else the
    // mount point with trailing delimiter, "//server/share" for a share). RelPath: Dir below
    // that drive with trailing delimiter, empty for the drive itself. Result: 0 available;
    // ERROR_INVALID_DRIVE not available (no such volume, not ready, no medium); ERROR_CONTINUE
    // the user chose to skip it; ERROR_CANCELLED the user closed the question; else the error
    // of the share connection.
    [[nodiscard]] int LocateSourceDir(const QString& path, const QString& volumeName, bool prompt,
                                      QString& dir, QString& drive, QString& relPath);
    int LocateSourceDir(const QString& path, const QString& volumeName, bool prompt,
                        QString& dir) override;

private:
    const TTaskData& FTask;
};

// The part of a folder that was stored for a medium labelled Label below the medium's mount
// point (with the trailing delimiter of Path), while the medium may be mounted elsewhere now or
// not at all: the rest of a volume-label path, the rest below the mount point where that
// volume is mounted at Path, else the rest behind the last component named like the label (as
// desktops name mount points), else the rest below the drive that holds Path now. Root gets
// what comes before the rest.
QString PathBelowMedium(const QString& path, const QString& label, QString& root);

} // namespace qv
