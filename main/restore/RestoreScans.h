// Finding what a local backup holds to restore: a tree of separate files (plain, ".gz", ".gze",
// ".enc", single-file zip, link descriptions, security copies merged into their originals), zip
// archives per directory, one zip archive; and the files of a restore target that have no copy
// in the backup.
#pragma once

#include <QString>

namespace qv {

class TFileTransferList;
class TRestoreEngine;

class TRestoreScans
{
public:
    explicit TRestoreScans(TRestoreEngine& engine);

    // 1 when the archive Dir/ZipName exists and, when its entry names are encrypted, a
    // password is known or was entered; 3 when it does not exist; else the prompt's result.
    int CheckZipArchive(const QString& Dir, const QString& ZipName);

    void ScanZipArchive(const QString& backupDir, const QString& zipName, const QString& targetDir,
                        int overwrite, int ageType, quint32 threshold, TFileTransferList& list,
                        int& selCount, int& foundCount, int& existCount);
    void ScanZipFolders(const QString& backupDir, const QString& zipName, const QString& targetDir,
                        const QString& relPath, int overwrite, int ageType, quint32 threshold,
                        TFileTransferList& list, int& selCount, int& foundCount, int& existCount);
    void ScanBackupTree(const QString& backupDir, const QString& targetDir, const QString& relPath,
                        int overwrite, int ageType, quint32 threshold, bool links,
                        TFileTransferList& list, int& selCount, int& foundCount, int& existCount);
    void ScanSyncOrphans(const QString& backupDir, const QString& targetDir,
                         const QString& relPath, TFileTransferList& list, int& count);

private:
    TRestoreEngine& FEngine;
};

} // namespace qv
