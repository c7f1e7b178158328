// Keeping an FTP destination in step with its source: the walk over the remote tree that
// removes, or keeps as synchronisation security copies, what has no source or left the
// selection, with the modes, the name mapping and the decisions of the local walk. Nothing is
// removed once the source cannot be reached; a lost connection stops the run.
#pragma once

#include "engine/DestSync.h"
#include "engine/EngineServices.h"
#include "engine/EngineTypes.h"
#include "engine/FileSelection.h"
#include "engine/RunSteps.h"

#include <QString>

#include <optional>

namespace qv {

class TCopyClock;
class TDirectoryList;
class TExtensionList;
class TRunFtp;
class TTaskData;

class TFtpDestSync : public TFtpSyncWalk
{
public:
    // The client Ftp is connected in the remote base folder; Clock gives the elapsed time and
    // runs the message loop between files. The selection is read at the start of each walk.
    explicit TFtpDestSync(const TTaskData& task, const TRunState& state, TRunLog& log,
                          TRunProgressView& progress, const TSelectionRun& selection, TRunFtp& ftp,
                          TCopyClock& clock);

    // The walk over RemoteFolder from its top, shown under that name.
    bool SyncFtpDir(const QString& source, const QString& remoteFolder, TExtensionList& entry,
                    int& delCount, int& fileCount) override;

    // Synchronises the remote folder SubDir (relative, "/" separated; empty for the top) below
    // FtpDir, the folder the client is in (entered again after a lost connection), with
    // Source/SubDir. FtpDest names the remote root in the lines. Selected tells that the
    // folder belongs to the selection (with IncludeDirs: a tagged folder or one below it).
    // DelCount counts the remote files removed or renamed, FileCount those examined. False
    // when an entry failed, the walk was cancelled, or the source is or became unavailable.
    bool SyncFtpDestinationDir(const QString& source, const QString& ftpDest, const QString& subDir,
                               const QString& ftpDir, bool selected, int& delCount, int& fileCount,
                               TExtensionList& extList);

private:
    // What a walk over one folder left of it.
    struct TDirLeft
    {
        bool SubDirs = true; // it still holds subdirectories (or nobody knows)
        bool Removed = false; // it was removed as empty
    };

    bool Walk(const QString& source, const QString& ftpDest, const QString& subDir,
              const QString& ftpDir, bool selected, int& delCount, int& fileCount,
              TExtensionList& extList, TDirLeft& left);
    // The file pass over the folder SubDir, the client's current folder; Dirs is its
    // directory list. Listed, Examined and Removed count its files; MadeFolder tells that the
    // security folder was created in it. False when the walk is to stop.
    bool SyncFiles(const QString& source, const QString& ftpDest, const QString& subDir,
                   const TDirectoryList& dirs, int& delCount, int& fileCount,
                   TExtensionList& extList, int& listed, int& examined, int& removed,
                   bool& madeFolder);
    // Removes, renames or keeps the remote subdirectory M of the current folder SubDir; Gone
    // tells that it is no longer there.
    bool RemoveFtpDestSubDir(const QString& subDir, const QString& m, const TDirectoryList& dirs,
                             int& delCount, int& fileCount, bool& gone);
    // Back into Dir after a step below it; false, logged, when that failed.
    bool ReturnTo(const QString& dir, const QString& shown);
    void ShowDeleted(int delCount);
    QString Indent() const;

    const TTaskData& FTask;
    const TRunState& FState;
    TRunLog& FLog;
    TRunProgressView& FProgress;
    const TSelectionRun& FSelectionRun;
    TRunFtp& FFtp;
    TCopyClock& FClock;
    TSyncNameSettings FNames;
    std::optional<TFileSelection> FSelection;
    TSyncSourceWatch FWatch;
};

} // namespace qv
