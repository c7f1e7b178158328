// The scan of one source tree of a backup run: walks it depth first, selects directories and
// files, mirrors the directories at the destination, hands each selected file to the copy path
// of the destination kind (folder, zip archive, FTP server) and finishes every directory
// (empty directories, attributes, time stamps, permissions, the source's archive attribute,
// emptied source directories).
#pragma once

#include "engine/CopyDecision.h"
#include "engine/CopyResult.h"
#include "engine/DestFileOps.h"
#include "engine/EngineServices.h"
#include "engine/EngineTypes.h"
#include "engine/FileSelection.h"
#include "engine/LinkHandling.h"
#include "engine/LocalCopy.h"
#include "engine/ScanPaths.h"
#include "files/ExtFileTools.h"
#include "files/FindFiles.h"

#include <QString>

namespace qv {

class TCopyClock;
class TCopySupervisor;
class TExtensionList;
class TTaskData;
struct TQvSettings;

// The branch of the scan for FTP destinations, called at fixed points of the walk of each
// directory: EnterDirectory (a selected directory, before its subdirectories; not in the
// layouts with one archive of the run, 4 and 5), then for a directory whose files are scanned
// ListDirectory (layouts 0 to 3), CopyFile for each selected file (layouts 0 to 3),
// InvalidateListing, and LeaveDirectory (not for the source root, nor in layouts 4 and 5). A
// directory that could not be listed is left with ChangeOneDirUp at once; nothing is left once
// the run stopped.
class TFtpScanPath
{
public:
    virtual ~TFtpScanPath() = default;
    // Checks the connection and changes into the remote folder FtpRoot + "/" + SubDir, creating
    // it when missing. False when it cannot be entered (logged and counted there): the
    // directory then counts as not selected.
    virtual bool EnterDirectory(const QString& ftpRoot, const QString& subDir, TScanDirContext& dir)
        = 0;
    // Reads the listing of the current remote folder, which the comparisons of its files use.
    // False when it cannot be read (logged there, BuStatus set): the run stops.
    virtual bool ListDirectory(TScanDirContext& dir) = 0;
    // Compares, uploads and evaluates one selected file; eoStop ends the walk.
    virtual TEvalOutcome CopyFile(const TSelectedFile& file, TScanDirContext& dir) = 0;
    // The cached listing of the current remote folder is no longer valid.
    virtual void InvalidateListing() = 0;
    // After its files: back to the remote folder the walk came from.
    virtual void LeaveDirectory(TScanDirContext& dir) = 0;
    // The source directory could not be listed: one remote level up.
    virtual void ChangeOneDirUp(TScanDirContext& dir) = 0;
};

// What the scan of one source reaches. Nothing is owned; Archive and Ftp are null when the
// destination is no archive or no FTP server.
struct TSourceScanServices
{
    const TTaskData& Task;
    TRunState& State;
    TRunLog& Log;
    TRunProgressView& Progress;
    TMainWindowServices& MainWindow;
    // The sleep and the message loop of the pause.
    TCopyClock& Clock;
    TFileSelection& Selection;
    TLinkHandling& Links;
    TCopyDecision& Decision;
    // The decision's values; FileSystemName is filled for each source.
    TDecisionRun& DecisionRun;
    // The pending local copy.
    TCopyLauncher& Launcher;
    TDestFileOps& DestOps;
    TDestFileSystem& DestFs;
    TDestinationVolume& Volume;
    TArchiveScanPath* Archive = nullptr;
    TFtpScanPath* Ftp = nullptr;
    // The program shows the total progress by bytes, not by files.
    bool SizeProgress = false;
};

class TSourceScan : public TLinkScanContinuation
{
public:
    explicit TSourceScan(const TSourceScanServices& services);

    // One directory of the source tree: the run calls it for the source root (SubDir and
    // LastLink empty, Selected false), the scan for each subdirectory. Stopping is signalled
    // through the progress display's Stopped and the run state's BuStatus.
    void BackupDirectory(const QString& root, const QString& destRoot, const QString& ftpRoot,
                         const QString& subDir, const QString& lastLink,
                         TFileTimestamps& dirTimestamps, quint32 dirAttr, bool selected,
                         bool askUser, TScanCounters& counters, const TExtensionList& extList);

    // The total progress after a file: handled files F and bytes B against TotalSize.
    void ShowTotalProgress(int fileCount, qint64 byteCount);

    // The walk goes on in a directory, through a followed link with its new root.
    void ContinueWalk(const TLinkWalk& walk) override;

private:
    struct TDirFrame;

    void ScanDirectory(const TLinkWalk& walk, TDirFrame& frame);
    // Step 3: the destination directory of a selected directory; False when it cannot be made.
    bool PrepareDestination(const TLinkWalk& walk, TDirFrame& frame, TScanDirContext& context,
                            TArchiveDir& archiveDir);
    // Returns False when the listing failed.
    bool BackupSubdirectories(const TLinkWalk& walk, TDirFrame& frame, bool dirSelected,
                              bool passDown, TScanDirContext& context);
    // The destination directory the run made for this directory, known to TDecisionRun as
    // fresh (FreshDir) before its files are copied.
    void KnowFreshDestination(const QString& destDir);
    // False when the walk stopped.
    bool ScanFiles(const TLinkWalk& walk, TDirFrame& frame, TScanDirContext& context,
                   TArchiveDir& archiveDir, bool archiveOpened);
    TEvalOutcome HandFile(const TSelectedFile& file, const QString& destDir,
                          TScanDirContext& context, TArchiveDir& archiveDir, bool& skipRest);
    // The walk ends in this directory: a pending local copy is given up, an open directory
    // archive discarded.
    void Unwind(TArchiveDir& archiveDir, bool archiveOpened);
    void ResetArchiveAttribute(const TLinkWalk& walk, const TScanDirContext& context,
                               TScanCounters& counters);
    void FinishDestDirectory(const TLinkWalk& walk);
    void DeleteEmptySource(const TLinkWalk& walk);
    // The expected total grows to what was found.
    void UpdateTotalSize(int fileCount, qint64 byteCount);
    void ReportInvalidNames(const QString& dir, const QList<TInvalidEntry>& entries,
                            TScanCounters& counters);
    QString DestName(const QString& fileName) const;

    static bool IsArchiveModeOf(int destMode);
    bool ArchiveMode() const;
    bool RunArchiveMode() const; // one archive for the run or per root (4 and 5)
    bool DirArchiveMode() const; // one archive per directory (6 and 7)
    bool FtpDestination() const;
    bool LocalDestination() const;

    TSourceScanServices FServices;
    TDirFrame* FFrame = nullptr;
};

// What the run hands the scan of one source: its services, the values of the run and of this
// source, and the branches of archive and FTP destinations (null when not used).
struct TSourceRun
{
    const TTaskData& Task;
    TRunState& State;
    TRunLog& Log;
    TRunProgressView& Progress;
    TMainWindowServices& MainWindow;
    TCopyClock& Clock;
    // The run's one supervision of its copy workers.
    TCopySupervisor& Supervisor;
    const TQvSettings& Settings;
    TSelectionRun Selection;
    TLocalCopyRun CopyRun;
    // Encryption, ChangedEnc and DstIgnore of this source.
    TDecisionRun Decision;
    TArchiveScanPath* Archive = nullptr;
    TFtpScanPath* Ftp = nullptr;
    TFtpLinkWriter* FtpLinks = nullptr;
};

// The scan of one source with the real parts: selection, links, copy decision, the launcher of
// local copies with their finishing and evaluation, and the destination operations. Built by
// the run for each source; the references of Run must outlive it.
class TSourceBackup
{
public:
    explicit TSourceBackup(const TSourceRun& run, TDestFileSystem& fs = SystemDestFileSystem(),
                           TDestinationVolume& volume = SystemDestinationVolume());
    TSourceBackup(const TSourceBackup&) = delete;
    TSourceBackup& operator=(const TSourceBackup&) = delete;

    // The run's call for the source Entry: the walk of Root (the entry's path) into DestRoot
    // (FtpRoot on FTP servers), with the root's own times and attributes; the source's file
    // system becomes the run's SourceType.
    void BackupSource(const QString& root, const QString& destRoot, const QString& ftpRoot,
                      bool askUser, TScanCounters& counters, const TExtensionList& entry);

    TSourceScan& Scan() { return FScan; }
    TLocalCopyLauncher& Launcher() { return FLauncher; }

private:
    TRunState& FState;
    TDestFileOps FOps;
    TFileSelection FSelection;
    TLinkHandling FLinks;
    TLocalResultServices FResultServices;
    TLocalCopyLauncher FLauncher;
    TCopyDecision FDecision;
    TDecisionRun FDecisionRun;
    TSourceScan FScan;
};

} // namespace qv
