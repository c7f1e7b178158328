// The deletions of a local cleanup: the selected files of the list (then the folders that
// became empty), or the selected root folders with everything in them, each optionally moved
// to the user's trash, with their log lines, counters and progress. Every walk works on open
// folder descriptors below the cleaned folder and never follows a link: a folder swapped for a
// link while the run works is neither entered nor removed.
#pragma once

#include <QByteArray>
#include <QString>

namespace qv {

class TCleanupEngine;
class TFileTransferList;
class TRestoreHost;
struct TCleanupCounters;

class TLocalCleanupDeletion
{
public:
    // Root: the cleaned folder with a trailing '/'; the list's sources lie below it. Host
    // receives the exit status of a failed root-folder deletion at once.
    TLocalCleanupDeletion(TCleanupEngine& engine, TRestoreHost& host, const QString& Root);

    // Every selected file entry, then, unless "Retain empty directories", the empty folders
    // (the cleaned folder itself too unless "Retain empty root directories").
    void DeleteSelectedFiles(TFileTransferList& List, bool UseRecycleBin,
                             TCleanupCounters& counters);
    // Every selected entry as a folder tree (kept, emptied, with "Retain empty root
    // directories"); Counters.Dirs starts at 0.
    void DeleteSelectedDirs(TFileTransferList& List, bool UseRecycleBin,
                            TCleanupCounters& counters);

private:
    TCleanupEngine& FEngine;
    TRestoreHost& FHost;
    QString FRoot;
};

// For tests: called while a tree deletion or the empty-folder pass works, after a folder was
// opened and listed and before its subfolders are handled, with the folder's path below the
// cleaned folder.
extern void (*CleanupFolderListedHook)(const QByteArray& relative);

} // namespace qv
