// The restore run from a local, removable or network folder: the settings of the window, the
// connection to the backup location, the targets and scans, the confirmation, the log and mail
// report, the restore pass, the synchronisation of the target and the final status.
#pragma once

#include "base/BuConsts.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace qv {

class TFileTransferList;
class TRestoreSetup;

class TLocalRestoreRun
{
public:
    explicit TLocalRestoreRun(TRestoreSetup& setup);

    // Status, out: 0, or 1 when the backup location is empty or not available, 2 when the
    // selected target is empty. The exit status is set through the setup's host.
    TBuResult RunLocalRestore(bool Interactive, bool Quiet, int Wait, int& Status);
    // After the deletions of a synchronisation: removes Base\Rel and the folders below it that
    // hold no file; links are not followed. False when something stayed or the run stopped.
    bool RemoveEmptyDirs(const QString& Base, const QString& Rel);

private:
    // The security-copy exclusions of the tree scan (BakDirMask, SyncDirMask, FFilter).
    void BuildSecurityFilter();
    // The targets and the scans; the target count (0 none, -1 the archive is missing).
    int ScanTargets(TFileTransferList& list, int ageType, quint32 threshold);
    // One target inside a drive folder of the backup, or the drive roots of a backup root.
    int ScanFromDriveFolder(TFileTransferList& list, int ageType, quint32 threshold);
    int ScanBackupRoot(TFileTransferList& list, int ageType, quint32 threshold);
    // The archive check and the scan of zip archives per directory into Target.
    int ScanFolderZips(TFileTransferList& list, const QString& target, int ageType,
                       quint32 threshold);
    // The file system of a target; that of its nearest existing folder while it is missing.
    TFileSystem TargetFileSystem(const QString& target) const;
    // Reports the options the target's file system cannot carry.
    void ReportFileSystemLimits(bool interactive);
    // Deletes the selected orphans of List below Target; the count of deleted files.
    int DeleteOrphans(TFileTransferList& list, const QString& target, int& errors);

    TRestoreSetup& FSetup;
    // Working values of one run.
    QString FSourceDir;
    QString FArchiveName;
    QString FTarget;
    // The folders the run restores into when they are drive roots (mount points).
    QStringList FDriveRoots;
    TFileSystem FTargetFs = fsNotAvail;
    int FSelCount = 0;
    int FFoundCount = 0;
    int FExistCount = 0;
    // The list entries that the version choice deselected.
    QSet<int> FOlderVersions;
};

} // namespace qv
