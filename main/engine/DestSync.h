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

// ---- What the walks over local and remote destinations share

// Root/SubDir with a trailing delimiter.
QString SyncDirOf(const QString& root, const QString& subDir);
// SubDir/Name, or Name at the top: a path below the destination root as the lines show it.
QString SyncSubDirOf(const QString& subDir, const QString& name);

// The extension the backup gave a stored file: ".zip", ".gze", ".gz", ".enc" or none.
QString SyncKindExt(const TSyncName& sn);

// The name of the synchronisation security copy of the destination file SN stands for: made
// from the source name with Suffix (FileTime for "%fdate%"), followed by the kind extension
// that the mapping took off.
QString SyncCopyName(const TSyncName& sn, const QString& suffix, FILETIME fileTime);

// Files at a destination that stand for no source file: the backup's own files at the top and
// the link descriptions, from which a restore recreates the links.
bool IsSyncSkippedFile(const QString& fileName, bool top);

// The source folder SN counts as there when it is a directory (a link to one only with
// FollowLinks), or when its state cannot be read.
bool SyncSourceDirExists(const QString& sn, bool followLinks);

// What a walk does with a destination subdirectory.
struct TSyncDirStep
{
    bool Enter = false; // walk into it
    bool Selected = false; // the selection it passes on when entered
    // Entered unselected: it goes afterwards when it has no subdirectories left.
    bool RemoveWhenBare = false;
    bool Remove = false; // remove it at once
};

// The step for a destination subdirectory in Mode, with its source there (Exists) and listed
// in the entry's subdirectory list (Tagged); Selected is the selection of its parent.
TSyncDirStep SyncDirStep(int mode, bool includeDirs, bool selected, bool exists, bool tagged);

// Whether the destination file F in the folder of the source folder S (with a trailing
// delimiter), standing for the source name of SN, is to go: its source is gone, the backup
// would store it in another form, or (modes 2 and 3) the selection says so.
bool SyncFileGoes(const TTaskData& task, const TFileSelection& selection, const QString& s,
                  const QString& f, const TSyncName& sn, bool top, const TExtensionList& extList);

// "No files deleted", "1 file deleted", "%u files deleted".
QString SyncDeletedText(int delCount);

// The percentage of FileCount in SyncCount (when there is one) and the elapsed time since
// Start.
void ShowSyncProgress(TRunProgressView& progress, int fileCount, quint32 syncCount, TDateTime now,
                      TDateTime start);

// The source root of a walk, watched so that nothing is removed once it is gone: a root that
// cannot be read, or that is another directory than at the start (a drive that goes away can
// leave an empty folder of the same name), stops every removal, with one error line.
class TSyncSourceWatch
{
public:
    explicit TSyncSourceWatch(TRunLog& log);

    // A new walk over Source.
    void Start(const QString& source);
    const QString& Source() const { return FSource; }
    // False, once logged, when the source root can no longer be reached.
    bool StillThere();
    bool Lost() const { return FLost; }

private:
    TRunLog& FLog;
    QString FSource;
    bool FKnown = false;
    quint64 FDev = 0;
    quint64 FIno = 0;
    bool FLost = false;
};

// The trash of removed destination entries: the entry Name of the open folder DirFd, which Path
// names for the trash's record; 0 or the Windows error. The base class uses the desktop's trash;
// tests point it elsewhere.
class TSyncTrash
{
public:
    virtual ~TSyncTrash() = default;
    // A folder in the file's place stays.
    virtual int MoveFileToTrash(int dirFd, const QString& name, const QString& path);
    virtual int MoveDirToTrash(int dirFd, const QString& name, const QString& path);
};

// A destination folder the walk holds open (DestSync.cpp).
class TSyncFolder;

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
    // Below the run's destination (or Dest, when it lies elsewhere) every folder is the walk's
    // own: opened without following a link and held open from its listing to its changes.
    QString OwnRoot(const QString& dest) const;
    void LogFolderError(int err, const QString& dir);
    // SyncDestinationDir for Folder, the open D; Parent is the folder D was opened in, null
    // when it is not held.
    bool SyncDir(const TSyncFolder& folder, const TSyncFolder* parent, const QString& source,
                 const QString& dest, const QString& subDir, bool selected, int& delCount,
                 int& fileCount, TExtensionList& extList);
    // Removes D, which the walk emptied, from Parent.
    bool RemoveEmptyDir(const TSyncFolder* parent, const QString& d);
    // Removes, renames or keeps the destination folder N of Folder (Dest/SubDir) that has no
    // source.
    bool RemoveDestSubDir(const TSyncFolder& folder, const QString& dest, const QString& subDir,
                          const QString& n, FILETIME dirTime, int& delCount, int& fileCount);

    bool SyncFile(const TSyncFolder& folder, const QString& source, const QString& dest,
                  const QString& subDir, const TWin32FindData& entry, int& delCount, int& fileCount,
                  int& removedOfD, const TExtensionList& extList);
    bool RenameToSecurityCopy(const TSyncFolder& folder, const QString& dest, const QString& subDir,
                              const QString& d, const TWin32FindData& entry, const TSyncName& sn,
                              int& delCount, int& removedOfD);
    bool DeleteDestFile(const TSyncFolder& folder, const QString& dest, const QString& path,
                        int& delCount, int& removedOfD);
    void DeleteBakCopies(const QString& dest, const QString& subDir, const QString& d,
                         const TSyncName& sn);
    void RemoveEmptyBakFolders(const QString& dest, const QString& subDir, const QString& d);
    // The folders that hold the backup security copies of files in D (wildcards in a dated
    // folder's name resolved).
    QStringList BakSecurityFolders(const QString& dest, const QString& subDir, const QString& d);
    // Opens a security folder of the backup; False when it is missing or no folder of the
    // run's (logged).
    bool OpenBakFolder(const QString& folder, TSyncFolder& held);

    // False, once logged, when the source root can no longer be reached; the walk then stops.
    bool SourceStillThere() { return FWatch.StillThere(); }
    bool Halted() const;
    bool IsSkippedRootDir(const QString& d, const TWin32FindData& entry);
    void ShowDeleted(int delCount);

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
    TSyncSourceWatch FWatch;
    QString FRoot; // the own root of the walk going on
};

// True when Source can be walked: a directory that can be listed and searched on a volume that
// answers.
bool SyncSourceAccessible(const QString& source);

} // namespace qv
