// The changes a backup run makes at its destination: renames, directory creation, attribute
// changes and deletions, each retried while the destination is briefly locked, logged and
// counted. The file-system calls go through TDestFileSystem, so tests can inject faults.
#pragma once

#include "base/BuConsts.h"
#include "base/StringUtils.h"
#include "engine/EngineServices.h"
#include "files/FileAttributes.h"
#include "files/OwnTree.h"
#include "platform/DateTime.h"

#include <QSet>
#include <QString>

#include <vector>

namespace qv {

class TTaskData;

// The attribute bits a destination entry can be given: read-only, hidden, system, archive,
// normal, temporary, offline, not content indexed.
inline constexpr quint32 SettableAttrMask = 0x31A7;

// The file-system calls of the destination operations, each as the long-path routines make it
// (0 or a Windows error code). The base class makes the real calls; a test overrides what it
// wants to fail.
//
// With an own root (SetOwnRoot, the destination folder of a run) the tree below it is the
// program's own: every call on a path below the root reaches it from the root one level at a
// time without following a symbolic link, and works on the last level itself. A link met on the
// way, by whoever put it in the place of a folder, stands in the way: the call does nothing and
// answers ERROR_STOPPED_ON_SYMLINK (a query: not there). The root itself is taken as its name
// leads, since the user may have made it a link to another disk.
class TDestFileSystem
{
public:
    virtual ~TDestFileSystem() = default;

    // Empty: every path is taken as it leads.
    void SetOwnRoot(const QString& root) { FTree = TOwnTree(root); }
    const TOwnTree& OwnRoot() const { return FTree; }

    // Never replaces an existing NewName.
    virtual int Rename(const QString& oldName, const QString& newName);
    // Renames the file OldName over the file NewName in one step, once the data of OldName are
    // on the disk: after a crash NewName holds the one or the other, never neither or a part.
    virtual int Replace(const QString& oldName, const QString& newName);
    virtual int GetAttr(const QString& path, bool followLink);
    virtual int SetAttr(const QString& path, quint32 attr, bool followLink);
    virtual int ChangeAttr(const QString& path, quint32 attr, bool clear);
    // An entry of any kind (a dangling link too).
    virtual bool Exists(const QString& path);
    virtual bool DirectoryExists(const QString& dir);
    // Dir with every missing level.
    virtual int CreateDirectories(const QString& dir);
    virtual int RemoveFile(const QString& path, bool clearReadOnly);
    virtual int RemoveDir(const QString& dir);
    // The entries of Dir without "." and ".." in the order of their names; links are listed as
    // themselves.
    virtual int ListDirectory(const QString& dir, std::vector<TWin32FindData>& entries);
    // A handle (O_PATH) of the folder Dir for lookups in it, which the caller closes: 0, or the
    // error with Fd −1.
    virtual int OpenFolder(const QString& dir, int& fd);
    virtual void Sleep(qint64 msecs);
    // Lets the message loop run between the files of a long deletion.
    virtual void ProcessEvents();

private:
    // Path lies below the own root: the calls go through the tree.
    bool Own(const QString& path) const;

    TOwnTree FTree;
};

// The own root of Fs for a scope: the destination folder of a run while its sources are backed
// up; the root before comes back at the end.
class TOwnRootScope
{
public:
    TOwnRootScope(TDestFileSystem& fs, const QString& root);
    ~TOwnRootScope();
    TOwnRootScope(const TOwnRootScope&) = delete;
    TOwnRootScope& operator=(const TOwnRootScope&) = delete;

private:
    TDestFileSystem& FFs;
    QString FBefore;
};

// The process's real calls.
TDestFileSystem& SystemDestFileSystem();

// The settings the operations read.
struct TDestOptions
{
    bool CopyNoAttributes = false; // renamed files keep no attributes
    TTextChange FnMode = tcNone; // case of the directory names created
    TFileSystem TargetType = fsNotAvail; // fsRemote: a missing directory is looked for twice
    int MaxWaitTime = 2; // seconds; the pause between attempts is a fifth of it
};

TDestOptions DestOptionsOf(const TTaskData& task, const TQvSettings& settings);

// The pause between two attempts: MaxWaitTime * 1000 / 5 ms, never negative.
qint64 RetryPause(int maxWaitTime);

class TDestFileOps
{
public:
    TDestFileOps(const TDestOptions& options, TRunLog& log, TRunProgressView& progress,
                 TDestFileSystem& fs = SystemDestFileSystem());

    // 0, the error of a failed rename, or the negated error of the attributes (Attr −1 keeps
    // them) when the entry has its new name. Names in the success line are relative to BaseDir.
    // With Taken, a first attempt that finds NewName taken ends it: Taken is set, nothing is
    // logged, and the error is returned.
    [[nodiscard]] int RenameLogged(const QString& baseDir, const QString& oldName,
                                   const QString& newName, QString& errText, int mode, qint32 attr,
                                   bool* taken = nullptr);
    // True when Dir exists afterwards; GMsg is the group letter of the error line.
    bool CreateDirLogged(const QString& dir, const QString& gMsg, bool subDir);
    bool CreateDestDir(const QString& dir, bool subDir);
    // 0, ERROR_FILE_NOT_FOUND when Path is missing, or the system error. Known: Attr is taken
    // as it is, without looking at the current attributes first.
    int SetAttrLogged(const QString& path, quint32 attr, bool known, const QString& gMsg);
    // True also when the file is not there. The error line names the file relative to Dir.
    bool FileDelete(const QString& dir, const QString& filename);
    bool FileDelete(const QString& filename);
    // RenameLogged with the attributes of U (none with CopyNoAttributes); errors count in
    // ECnt, attribute failures in WCnt.
    int FileRename(const QString& dir, const QString& u, const QString& s, int& eCnt, int& wCnt);
    int FileRename(const QString& u, const QString& s, int& eCnt, int& wCnt);
    // The rename of a finished copy: FileRename, or with BeforeAttr that of a file whose
    // attributes are set right after it (neither read before the rename nor set after it). With
    // Taken, a taken S ends it at once: Taken is set and nothing is logged, counted or renamed.
    // The rename never replaces: nothing needs to look for S first.
    int FileRenameCopy(const QString& u, const QString& s, bool beforeAttr, int& eCnt, int& wCnt,
                       bool* taken = nullptr);
    // The finished copy U takes the place of the old copy S in one step (TDestFileSystem::
    // Replace), so that S never goes missing; for a copy whose attributes are set after it. 0, or
    // the error of the last attempt, which is logged: S is then as it was.
    int FileReplaceCopy(const QString& u, const QString& s);
    // Deletes the files of APath matching AMask last written (local time) before ADate.
    void DeleteOldFiles(const QString& aPath, const QString& aMask, TDateTime aDate);
    // Deletes the tree BaseDir/SubDir bottom-up: its files when DeleteFiles, then every
    // directory that became empty, BaseDir itself only with RemoveTop. False on a failure;
    // a cancel ends it with the result so far.
    bool DeleteDestinationFiles(const QString& baseDir, const QString& subDir, const QString& gMsg,
                                bool removeTop, bool deleteFiles, bool log, int total, int offset,
                                int& deleted, int& errors);
    bool DeleteDestinationFiles(const QString& baseDir, const QString& subDir, const QString& gMsg,
                                bool removeTop, bool deleteFiles, bool log, int& deleted);

    // The error line of a link found where the run expects a folder or file of its own (Path),
    // which is left alone; once per path. True when the line was written now.
    bool ReportLink(const QString& path, const QString& gMsg);

    qint64 RetryPause() const { return FRetryPause; }
    // The calls the operations make.
    TDestFileSystem& FileSystem() const { return FFs; }

private:
    // RenameLogged with Attr set afterwards (−1: none), counted as FileRename counts.
    int RenameCounted(const QString& dir, const QString& u, const QString& s, qint32 attr,
                      int& eCnt, int& wCnt, bool* taken = nullptr);
    // The attributes a rename carries over: those of U, none with CopyNoAttributes.
    qint32 CarriedAttr(const QString& u);
    QString CasedNewLevels(const QString& dir);
    void ShowDeleted(int count, int total, int deleted);

    TDestOptions FOptions;
    TRunLog& FLog;
    TRunProgressView& FProgress;
    TDestFileSystem& FFs;
    qint64 FRetryPause = 0;
    QSet<QString> FLinksReported;
};

} // namespace qv
