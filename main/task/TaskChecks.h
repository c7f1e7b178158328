// The checks of a backup task before the editor saves or starts it (destination path, layout,
// sources and destination, overlap, the questions about options that delete data), and the
// overlap search the editor uses when it adds a source directory.
#pragma once

#include "base/Prompts.h"
#include "task/TaskData.h"

#include <QPoint>
#include <QString>

namespace qv {

// What the checks ask of the editor that shows the task; every question goes through the
// prompt service. Without an editor this class itself serves: messages centred on the main
// window, no FTP settings dialog and no folder picker (both count as cancelled), and the
// editor's layout check made on the task data alone.
class TTaskCheckServices : public TTaskEditorServices
{
public:
    // Where the messages appear: the top-left corner of the editor's processing options.
    virtual QPoint MessagePos() const { return CenterOnMainForm; }
    // The editor's source list has a selected line.
    virtual bool HasSelectedSource(const TTaskData& task) const { return !task.SourceDirs.empty(); }
    // The layout fits the sources, with ANewDir (of volume AVolName) about to be added in place
    // of entry ASkipIndex (-1: added, none replaced); shows its own message when it does not.
    virtual bool CheckMethodForSources(const TTaskData& task, const QString& aNewDir,
                                       const QString& aVolName, int aSkipIndex);
    // The FTP settings dialog (of a backup when Backup) on page APage; true when confirmed,
    // with AFtpPar changed.
    virtual bool EditFtpSettings(TFtpParams& aFtpPar, bool backup, int aPage);
    // The shared folder picker starting at Dir; true with Dir the chosen folder.
    virtual bool BrowseDirectory(const QString& aTitle, bool hidden, bool fileView,
                                 const QString& homeDir, QString& dir);
};

// The checks that need the editor.
class TTaskChecks
{
public:
    TTaskChecks(TTaskData& task, TTaskCheckServices& editor);

    // The task may be saved or started: path, drive root, layout, settings, and the user's
    // answer to the warnings with ACaption appended. The first failing step shows its message
    // and ends it with false.
    bool ValidateTask(const QString& aCaption);
    // The destination is the root folder of the volume of a source, in a layout that does not
    // separate volumes.
    bool DestIsSourceDriveRoot() const;
    // Sources, destination and their overlap are in order (no path ends in a blank, which the
    // task file would drop). Normalises Destination, and may let
    // the user pick a destination folder or the FTP settings (the task then counts as changed).
    bool CheckTaskSettings();

private:
    // Normalises a local destination and refuses one that ends in a blank or overlaps a source.
    bool CheckLocalDestination();

    TTaskData& FTask;
    TTaskCheckServices& FEditor;
};

// The smallest part a split archive may have, as the editor's size field takes it.
inline constexpr qint64 MinZipPartSize = 65536;
// The task's split size is one the archives can be written with: 0 (one file) or at least
// MinZipPartSize. Only the zip layouts split.
bool ValidZipSize(const TTaskData& task);

// Every part of the path is a valid file name (the label of a volume-label path too); an empty
// path is valid.
bool CheckDestinationPath(const QString& aPath);
// Blanks at the end of each folder name removed, an empty name made "NewDir", the delimiters
// single; a path that is only its start (the root, "//", a volume label) ends with the delimiter.
QString NormalizeDestPath(const QString& path);
// The user accepts the options that delete data: the deletion of the sources after the backup,
// and the clearing of the destination before a full, differential or incremental backup into
// folders. ACaption is the question after each warning.
bool ConfirmRiskyOptions(const TTaskData& task, QPoint aPos, const QString& aCaption);
// Two sources have the same last folder name (compared as file names, without regard to
// case) in a layout that names destination folders after it: 3 always, 5 with two sources or
// more.
bool HasDuplicateLastDirNames(const TTaskData& task);
// The first entry other than ASkipIndex that is a folder tree holding APath (or APath itself);
// with AContained also the first entry of any kind that lies in APath. -1 for none.
int FindOverlappingSourceDir(const TTaskData& task, const QString& aPath, bool aContained,
                             int aSkipIndex);
int FindSourceDirContaining(const TTaskData& task, const QString& aPath, int aSkipIndex);

} // namespace qv
