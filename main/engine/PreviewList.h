// The preview list of a source directory: what the selection of a run takes from its tree (or
// leaves out), read with the run's own rules, in the form the selection preview shows.
#pragma once

#include "engine/FileSelection.h"
#include "task/ExtList.h"
#include "task/SelectionPreview.h"

#include <QString>

namespace qv {

// How a preview walks a source.
struct TPreviewWalk
{
    // The list shows what the selection leaves out instead of what it takes.
    bool Invert = false;
    // Folder lines carry the full path, else "./" and the path below the source.
    bool FullPath = false;
    // The archive bit decides as in the run, where the run's file rules apply it.
    bool CheckArchive = false;
    // Folders that are links are walked (the task includes files from junctions).
    bool UseJunctions = false;
    // Creation times in the time column, else last-write times.
    bool ShowCrTm = false;
};

// Adds the lines of the folder Root/SubDir and, where the rules allow, of its subfolders to
// List: a folder whose files are listed as "*" + folder with the number of its file lines, a
// folder that the tags leave out as "#" + folder, each listed file as " name|time|size".
// LastLink is the real folder of the nearest link above (empty at the start), Include whether
// the folder lies inside a tagged folder (false at the start). Count and Size grow by the files
// listed. A folder that cannot be read gets its line and nothing below it.
void ListBackupFiles(TFileSelection& selection, const TPreviewWalk& walk, const QString& root,
                     const QString& subDir, const QString& lastLink, bool include, int& count,
                     qint64& size, TPreviewList& list, const TExtensionList& dir);

} // namespace qv
