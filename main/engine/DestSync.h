// Keeping a local or network destination in step with its source: destination files and
// folders whose source is gone, or that no longer belong to the selection, are deleted, moved
// to the trash or kept as synchronisation security copies. The walk goes over the destination
// and never changes the source.
#pragma once

#include "engine/DestFileOps.h"
#include "engine/EngineServices.h"
#include "engine/EngineTypes.h"
#include "engine/FileSelection.h"
#include "files/FileAttributes.h"
#include "task/ExtList.h"

#include <QString>

namespace qv {

class TTaskData;

// The source name a destination file stands for, and how the backup stored it.
struct TSyncName
{
    QString Name;
    bool Zip = false; // a one-entry zip archive
    bool Gz = false; // gzip-compressed ("gze" when Enc is set too)
    bool Enc = false; // encrypted
    // The method's extension (".zip", ".gz", ".gze", ".enc") was taken off the name.
    bool ExtRemoved = false;
};

// The task's settings the name mapping reads.
struct TSyncNameSettings
{
    bool Compress = false;
    bool CompressAsZip = false;
    bool Encrypt = false;
    bool BakFiles = false; // names may carry backup security-copy suffixes
    QString BakFileSuffix;
};

TSyncNameSettings SyncNameSettingsOf(const TTaskData& task);

// The source name of the destination file FileName in Dir. With ReadHeaders false only the
// extension counts; otherwise, when backup security copies are kept, the name stored in a gzip
// header or in a one-entry zip archive is taken, and a backup suffix is taken off the others.
TSyncName SyncSourceName(const QString& dir, const QString& fileName,
                         const TSyncNameSettings& settings, bool readHeaders);

// The trash of removed destination entries; 0 or the Windows error. The base class uses the
// desktop's trash; tests point it elsewhere.
class TSyncTrash
{
public:
    virtual ~TSyncTrash() = default;
    virtual int MoveFileToTrash(const QString& path);
    virtual int MoveDirToTrash(const QString& dir);
};

TSyncTrash& SystemSyncTrash();

class TDestSync
{
public:
    // The file-system calls go through Fs, the same object DestOps was made with.
    TDestSync(const TTaskData& task, const TRunState& state, TRunLog& log,
              TRunProgressView& progress, TFileSelection& selection, TDestFileOps& destOps,
              TDestFileSystem& fs = SystemDestFileSystem(), TSyncTrash& trash = SystemSyncTrash(),
              const TClock& clock = Now);

    // Adds the destination files below Dest/SubDir that the walk will examine to
    // ExtList.SyncCount and shows the running total.
    void CountSyncFiles(const QString& source, const QString& dest, const QString& subDir,
                        TExtensionList& extList);

    // Synchronises Dest/SubDir with Source/SubDir; Selected tells that the directory belongs to
    // the selection (with IncludeDirs: a tagged folder or one below it). DelCount counts the
    // destination files removed or renamed, FileCount those examined. False when an entry
    // failed, the walk was cancelled, or the source is or became unavailable: nothing is
    // removed once the source is gone.
    bool SyncDestinationDir(const QString& source, const QString& dest, const QString& subDir,
                            bool selected, int& delCount, int& fileCount, TExtensionList& extList);

private:
    // Removes, renames or keeps the destination folder Dest/SubDir/N that has no source.
    bool RemoveDestSubDir(const QString& dest, const QString& subDir, const QString& n,
                          FILETIME dirTime, int& delCount, int& fileCount);

    bool SyncFile(const QString& source, const QString& dest, const QString& subDir,
                  const TWin32FindData& entry, int& delCount, int& fileCount, int& removedOfD,
                  const TExtensionList& extList);
    bool RenameToSecurityCopy(const QString& dest, const QString& subDir, const QString& d,
                              const TWin32FindData& entry, const TSyncName& sn, int& delCount,
                              int& removedOfD);
    bool DeleteDestFile(const QString& dest, const QString& path, int& delCount, int& removedOfD);
    void DeleteBakCopies(const QString& dest, const QString& subDir, const QString& d,
                         const TSyncName& sn);
    void RemoveEmptyBakFolders(const QString& dest, const QString& subDir, const QString& d);
    // The folders that hold the backup security copies of files in D (wildcards in a dated
    // folder's name resolved).
    QStringList BakSecurityFolders(const QString& dest, const QString& subDir, const QString& d);

    // False, once logged, when the source root can no longer be reached; the walk then stops.
    bool SourceStillThere();
    bool Halted() const;
    bool IsSkippedRootDir(const QString& d, const TWin32FindData& entry);
    bool IsSkippedFile(const QString& fileName, bool top) const;
    void ShowDeleted(int delCount);
    void ShowProgress(int fileCount, quint32 syncCount);

    const TTaskData& FTask;
    const TRunState& FState;
    TRunLog& FLog;
    TRunProgressView& FProgress;
    TFileSelection& FSelection;
    TDestFileOps& FDestOps;
    TDestFileSystem& FFs;
    TSyncTrash& FTrash;
    TClock FClock;
    TSyncNameSettings FNames;
    int FMode = 0;
    QString FSource; // the source root of the walk going on
    // The source root as the walk found it: a drive that goes away can leave an empty folder
    // of the same name, which is another directory.
    bool FSourceKnown = false;
    quint64 FSourceDev = 0;
    quint64 FSourceIno = 0;
    bool FSourceLost = false;
};

// True when Source can be walked: a directory that can be listed and searched on a volume that
// answers.
bool SyncSourceAccessible(const QString& source);

} // namespace qv
