// Finding what a local backup holds to restore: a tree of separate files (plain, ".gz", ".gze",
// ".enc", single-file zip, link descriptions, security copies merged into their originals), zip
// archives per directory, one zip archive; and the files of a restore target that have no copy
// in the backup.
#pragma once

#include <QString>

#include <memory>

namespace qv {

class TFileTransferList;
class TRestoreEngine;
struct TSecSettings;
class TZipRead;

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
    // Only a file that is certainly missing from a readable backup folder is an orphan: a
    // backup folder that cannot be read gives an error line and no orphans.
    void ScanSyncOrphans(const QString& backupDir, const QString& targetDir, const QString& relPath,
                         TFileTransferList& list, int& count);

    // The restore-side form of a relative backup path: without the security-copy folders of
    // sec (parts beginning with DirPrefix + DirSuffix, ignoring case) when sec includes
    // directories; the answer tells whether it does.
    static bool MapSecurityDirs(const TSecSettings& sec, const QString& relPath, QString& mapped);

    // A name taken from a backup's headers or archive directory that must not become a path:
    // absolute, with a ".." step, or holding NUL or another control character.
    static bool IsUnsafeBackupName(const QString& name);

    // The overwrite rule for a file of backup time T (Unix seconds) restored to Path; a file
    // left as it is counts in ExistCount.
    bool ShallRestore(const QString& path, qint64 t, int overwrite, int& existCount) const;

private:
    bool Stopped() const;
    void ShowCount(int selCount);
    // Opens the archive and reads its directory, asking again for the password while the
    // names do not decrypt; 0 or the result code.
    int ReadZipDirectory(const QString& zipPath, const QString& zipName,
                         std::unique_ptr<TZipRead>& zip);
    // The error line of a name refused by IsUnsafeBackupName.
    void ReportUnsafeName(const QString& name, const QString& where);
    // Whether the entry Path of the backup exists (not following a link): 1 yes, 0 certainly
    // not, -1 it cannot be told (errorCode then the system code).
    int BackupCopyExists(const QString& path, int& errorCode) const;

    TRestoreEngine& FEngine;
};

} // namespace qv
