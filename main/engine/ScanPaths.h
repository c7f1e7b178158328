// The branch of the scan of a source tree that writes zip archives instead of folders
// (destination modes 4 to 7): the scan calls it at fixed points of its walk, the zip
// destinations fill it in.
#pragma once

#include "engine/CopyDecision.h"
#include "engine/CopyResult.h"
#include "engine/EngineTypes.h"

#include <QString>

namespace qv {

// What the scan keeps of one directory for the archive branch, from its entry to its end.
struct TArchiveDir
{
    QString SrcDir; // the source directory, with a trailing delimiter
    QString DestDir; // its destination folder (modes 6 and 7 write its archive there)
    // FTP destinations: its remote folder, which modes 6 and 7 upload to; empty for the
    // remote directory the walk has entered for it.
    QString RemoteDir;
    int Added = 0; // files of this directory that went into the archive
    bool DirEntryAdded = false; // modes 4 and 5: the directory's entry is in the archive
    bool ArchiveOpen = false; // modes 6 and 7: the directory's own archive is being written
};

// The calls of the scan, in the order it makes them for one directory: AddDirEntry (modes 4
// and 5, a selected directory, before its subdirectories), OpenDirArchive (modes 6 and 7, after
// the subdirectories, before the files), AddFile for each selected file, FinishDirectory.
// When the walk stops in between, FinishDirectory is not called; AbandonDirectory is, for a
// directory whose archive was opened.
class TArchiveScanPath
{
public:
    virtual ~TArchiveScanPath() = default;
    // Modes 4 and 5: adds the entry of Dir.SrcDir. False when the writer failed (logged); the
    // directory then counts as not selected.
    virtual bool AddDirEntry(TArchiveDir& dir, TScanDirContext& context) = 0;
    // Modes 6 and 7: creates Dir.DestDir and the directory's archive under a temporary name.
    // False when that failed (logged and counted): the directory's files are not scanned and
    // the directory is not finished.
    virtual bool OpenDirArchive(TArchiveDir& dir, TScanDirContext& context) = 0;
    // Every archive mode: counts, adds and evaluates one selected file; eoStop ends the walk.
    virtual TEvalOutcome AddFile(const TSelectedFile& file, TArchiveDir& dir,
                                 TScanDirContext& context)
        = 0;
    // After the directory's files: modes 4 and 5 take back the entry of a directory that added
    // nothing (with EmptyDirs); modes 6 and 7 write, verify and place the directory's archive.
    virtual void FinishDirectory(TArchiveDir& dir, TScanDirContext& context) = 0;
    // The walk stopped while the directory's archive was open: it is discarded with its
    // temporary file and parts.
    virtual void AbandonDirectory(TArchiveDir& dir) = 0;
};

} // namespace qv
