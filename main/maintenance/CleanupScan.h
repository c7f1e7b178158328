// The scan of a local cleanup: the scan roots of a run (the cleaned folder, or its drive folders
// each against the volume it names) and the walk of each root into the selection list, with the
// directory entries that give the list its structure for the confirmation viewer and the
// deletion. Links below the cleaned folder are neither listed nor entered.
#pragma once

#include <QString>

namespace qv {

class TCleanupEngine;
class TCleanupRules;
class TFileTransferList;

class TLocalCleanupScan
{
public:
    TLocalCleanupScan(TCleanupEngine& engine, const TCleanupRules& rules, TFileTransferList& list);

    // Checks the synchronisation folders of the run before the scan: the selected one, or the
    // mounted volume each drive folder of D names. False with Missing the first that does not
    // exist or cannot be read.
    bool CheckSyncDirs(const QString& d, QString& missing);
    // Scans the cleaned folder D (with a trailing '/'); the number of scan roots found.
    int ScanRoots(const QString& d);
    // Walks Root/RelDir (RelDir empty at the top) of the folder kind Kind; the sources of its
    // files are looked up below SyncDir/RelDir.
    void ScanLocalDir(const QString& Root, const QString& SyncDir, const QString& RelDir,
                      int Kind);

    // Selected files and root folders of all scans of the run.
    int Count = 0;

private:
    TCleanupEngine& FEngine;
    const TCleanupRules& FRules;
    TFileTransferList& FList;
};

} // namespace qv
