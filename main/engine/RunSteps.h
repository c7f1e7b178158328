// The self-contained steps a backup run takes around its source directories: the
// synchronisation of one source's destination, the removal of dated security-copy folders that
// are too old, the numbered security copies of a zip archive that a new one replaces, the
// overlap test before clearing, the lines that open a source directory and name its
// destination, the shown text of an external program's command, and the "%mode%" placeholder.
#pragma once

#include "engine/DestFileOps.h"
#include "engine/DestSync.h"
#include "engine/RunContext.h"
#include "platform/DateTime.h"

#include <QString>

namespace qv {

class TDestFileOps;
class TExtensionList;
class TRunLog;
struct TScanCounters;
struct TSecSettings;

// The walk that synchronises a remote folder with its source (TFtpDestSync, FtpSync.h).
// DelCount counts the remote files removed, FileCount those examined. False on an error.
class TFtpSyncWalk
{
public:
    virtual ~TFtpSyncWalk() = default;
    virtual bool SyncFtpDir(const QString& source, const QString& remoteFolder,
                            TExtensionList& entry, int& delCount, int& fileCount)
        = 0;
};

// The steps of one run, on the run's context.
class TRunSteps
{
public:
    // The synchronisation walks the destination through Fs, the file system the context's
    // DestOps were made with, and moves to Trash.
    explicit TRunSteps(TRunContext& context, TDestFileSystem& fs = SystemDestFileSystem(),
                       TSyncTrash& trash = SystemSyncTrash());

    // Synchronises the destination folder DestFolder of the source directory Entry, found at
    // Source: the counted files, the walk, the status lines. The run's SyncDeleted grows by the
    // files removed. False when the source was not available (one error counted) or the walk
    // reported an error.
    bool SyncLocalDestination(TExtensionList& entry, const QString& source,
                              const QString& destFolder);
    // The same for the remote folder RemoteFolder (DestFolder as the lines show it).
    bool SyncFtpDestination(TExtensionList& entry, const QString& source, const QString& destFolder,
                            const QString& remoteFolder, TFtpSyncWalk& walk);

    // Removes the dated security-copy folders in Root that are older than the task's limit.
    void DeleteOldSecurityDirs(const QString& root);
    // The same for each of Roots, with one heading and one summary. A dated folder is deleted
    // without following a link: one that is a link stays, and so does whatever it leads to.
    void DeleteOldSecurityDirs(const QStringList& roots);
    // The folders that hold the dated security-copy folders of a source whose files go to
    // DestFolder below BaseDir: the finishing of copies puts them into the first folder level
    // below BaseDir on a file's way, so that is DestFolder's first level, or, for a source that
    // goes into BaseDir itself, BaseDir and each folder in it (links are no such folder).
    QStringList DatedFolderRoots(const QString& baseDir, const QString& destFolder);

    // The lines that open source directory Position (1-based; negative for one not selected)
    // at Folder, bound to VolumeName when not empty. Source is the folder actually read (it
    // differs from Folder while a snapshot replaces its prefix).
    void WriteSourceHeader(int position, const QString& folder, const QString& volumeName,
                           const QString& source = QString());
    // "Dest.: " lines of the source directory being opened.
    void WriteDestLine(const QString& text);

    // True when no source directory listed before Position (0-based, checked or not) is Folder
    // or holds it.
    bool IsOverlapFree(const QString& folder, int position) const;

private:
    // True when Source can be read; else its error is shown, mailed, logged and counted.
    bool SourceReady(const QString& source);
    void BeginSync(const QString& destFolder);
    // The action hint with the number of files the walk is expected to look at.
    void ShowExpected(const TExtensionList& entry);
    bool EndSync(bool ok, int deletedBefore);

    TRunContext& FContext;
    TDestFileSystem& FFs;
    TSyncTrash& FTrash;
};

// Moves the existing archive Archive into its numbered security copies (".01", ".02", … by the
// suffix of Sec) before a new archive takes its name; errors count in Counters. At least one
// copy ("01") is kept, also when Sec keeps fewer than two versions. The parts of a split archive
// go with it. Today is the run's date, for the age of the copies.
void RotateArchiveSecurityCopies(const QString& archive, const TSecSettings& sec, TDestFileOps& ops,
                                 TRunLog& log, TScanCounters& counters, TDateTime today);

// The command line of an external program as the log shows it: "Hidden command line" when
// the task hides its commands (CmdEnc 1); Command unchanged for Code below -1; else the
// placeholders expanded, the exit-code placeholder by Code (empty for -1).
QString CommandLogText(const QString& command, int code, int cmdEnc,
                       const class TExternalPrograms& programs);

// Text with every "%mode%" (any case) replaced by the method of Mode: 0 "Updt", 1 "Full",
// 2 "Diff", 3 "Incr".
QString ExpandModePlaceholder(const QString& text, int mode);

} // namespace qv
