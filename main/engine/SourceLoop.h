// The loop of a backup run over the task's source directories: each checked directory is
// located (also by its medium's label), its destination folder or archive prepared and, where
// the run mode asks for it, cleared; it is synchronised before or after its copies, scanned and
// copied, reported, its archive of the root directory finished, its destination folder tidied,
// and the old security-copy folders removed. A directory that is not found sets exit status 3
// and counts one error; the loop goes on with the next one.
#pragma once

#include "engine/CopyDecision.h"
#include "engine/DestFileOps.h"
#include "engine/RunContext.h"

namespace qv {

class TSourceLoop : public TRunSourceLoop
{
public:
    // The file-system calls at the destination and its volume, for the copies and for the
    // tidying of the destination folders.
    explicit TSourceLoop(TDestFileSystem& fs = SystemDestFileSystem(),
                         TDestinationVolume& volume = SystemDestinationVolume());

    void RunSourceLoop(TRunContext& context) override;

private:
    TDestFileSystem& FFs;
    TDestinationVolume& FVolume;
};

// The folder a source directory gets below the destination in layout DestMode, with trailing
// delimiter (empty for layout 2 and for the zip layouts 4 and 5): Drive and RelPath as the
// source locator gives them; the drive folder of the layouts 0 and 6 is named by DriveId.
QString SourceDestFolder(int destMode, const QString& driveId, const QString& drive,
                         const QString& relPath);

// The archive name of a root directory in layout 5: the directory's last folder (the drive
// folder for a drive root), then the task's name pattern from its first "-" on with its
// placeholders expanded, with ".zip" unless it ends so.
QString RootArchiveName(const QString& dir, const QString& relPath, const QString& driveId,
                        const QString& drive, const QString& pattern, const QString& volumeLabel,
                        int counter);

} // namespace qv
