// Adding, replacing and removing source directories: from the shell tree and the folder field,
// the folder picker, single files, dropped folders and files; the replacement of entries whose
// folder has gone, and the removal of entries together with what earlier backups stored of them
// (in a local or network destination, or on the task's FTP server).
#pragma once

#include "task/ExtList.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>

namespace qv {

class TBackupEditor;
class TTaskData;

// What adding and removing sources asks of the window besides the editor's own view: the
// folder field and the add button of the tools area, the shell tree, the file page's filter
// button.
class TSourceEditView
{
public:
    virtual ~TSourceEditView() = default;
    // The folder field "edFolder" of the tools area.
    virtual QString FolderText() const = 0;
    virtual void SetFolderText(const QString& text) = 0;
    // The button "Add to task".
    virtual void EnableAddButton(bool enabled) = 0;
    // The filter button of the file page.
    virtual void EnableFilterButton() = 0;
    // The tools area shows its directory page.
    virtual bool ToolsShowDirs() const = 0;
    // The editor is the active window.
    virtual bool EditorActive() const = 0;
    virtual void ClearTreeSelection() = 0;
    virtual void FocusTree() = 0;
};

// The dialogs adding and removing open.
class TSourceEditDialogs
{
public:
    virtual ~TSourceEditDialogs() = default;
    // "Select directory to be backed up" for a path that may hold placeholders; true with Dir
    // the chosen path.
    virtual bool SelectPlaceholderDir(QPoint pos, const QString& caption, QString& dir) = 0;
    // mrYes: remove and delete the backup; mrNo or mrOk: remove only; mrCancel: keep it.
    virtual int ConfirmRemoveDir(QPoint pos, const QString& sDir, const QString& dDir) = 0;
    // Items with check boxes; true on OK with Ticked one flag per item.
    virtual bool SelectListEntries(QPoint pos, const QString& title, const QString& desc,
                                   const QString& name, const QStringList& items,
                                   QList<bool>& ticked)
        = 0;
    // The shared folder picker; true with Dir the chosen folder.
    virtual bool BrowseDirectory(const QString& title, bool hidden, bool fileView,
                                 const QString& homeDir, QString& dir)
        = 0;
    // The open dialog for several existing files of any kind; true with Files their full
    // paths.
    virtual bool OpenFiles(const QString& title, const QString& initialDir, QStringList& files) = 0;
};

// Deletes below APath/ASubDir the files (with ADeleteFiles) and then every folder that became
// empty, APath itself only with ADeleteRoot; the lines of the engine's deletion go nowhere (the
// editor keeps no log: ALog has nothing to write to). Every path below APath is reached level by
// level without following a link, so a link put in the place of a folder of the backup leads
// nowhere; APath itself is taken as it leads. AGroup is the group letter of the deletion's
// error lines. True when everything could be deleted; ADeleted counts the deleted files.
bool ClearDestinationDir(const QString& APath, const QString& ASubDir, const QString& AGroup,
                         bool ADeleteRoot, bool ADeleteFiles, bool ALog, int& ADeleted);

class TSourceEdit
{
public:
    explicit TSourceEdit(TBackupEditor& editor);
    ~TSourceEdit();
    TSourceEdit(const TSourceEdit&) = delete;
    TSourceEdit& operator=(const TSourceEdit&) = delete;

    // The window's parts; null restores the least behaviour (no widgets, dialogs that are
    // cancelled). Not owned.
    void SetView(TSourceEditView* view);
    void SetDialogs(TSourceEditDialogs* dialogs);

    // The backup directory of the command line ("/backupdir:"), which the removal's deletion
    // puts in place of (a full path) or below (any other) the destination.
    QString BuDir;

    // The index of the new entry, or -1.
    int AddSourceDir(const QString& Path, bool AsFiles);
    // One entry of single files per folder for a comma list of file paths (QuotedFileList).
    void AddSelectedFiles(const QString& FileList);
    // A new folder for the entry at Index; a failed replacement leaves it exactly as it was.
    void ReplaceSourceDir(const QString& Title, int Index);

    // The shell tree's selection changed: the file-system paths of its selected nodes (empty
    // for a node that is no file-system folder).
    void ShellTreeViewChange(const QStringList& selectedPaths);
    // "Add to task" (also the tree dropped onto the list) with the file-system paths of the
    // tree's selected nodes.
    void AddBtnClick(const QStringList& selectedPaths);
    // "Add directory to task ...".
    void AddDirBtnClick();
    // "Select and add files to task".
    void btAddFileClick();
    // Paths dropped onto the editor from outside (local files of the drop).
    void DropFiles(const QStringList& paths);
    // "Replace selected directory ...".
    void pmiReplaceClick();
    // "Replace directories no longer available ...".
    void pmiReplDirClick();
    // "Remove all directories no longer available".
    void pmiRemoveClick();
    // Removes the selected entry (also the list dropped onto the tree), with its questions.
    void RemBtnClick();

private:
    struct TNewPath
    {
        QString VPath;
        QString SPath;
        QString VName;
        bool IsAvailable = false;
    };
    // Where the removal of an entry may delete its backup.
    struct TBackupPlace
    {
        // The backup is the entry's own: the box to delete it is offered.
        bool Own = false;
        bool Ftp = false;
        // The destination folder (local), or the FTP directory with placeholders expanded.
        QString Dest;
        // Dest was a volume-label path, and its volume was found.
        bool VolumeForm = false;
        bool VolumeFound = false;
        QString DDir;
    };

    QPoint At(int anchor) const;
    TNewPath ExaminePath(const QString& path) const;
    // The overlap question; true to go on.
    bool AcceptOverlap(int overlapping, const QString& path, QPoint pos) const;
    // A new entry goes right after the selected line (at the top with none).
    int InsertAfterSelection(std::unique_ptr<TExtensionList> entry);
    void AddFilesOfDir(const QString& dir, const QStringList& names);
    TBackupPlace BackupPlaceOf(int index) const;
    // The place is the backup of no other entry: not the destination itself, neither holding
    // nor inside the backup folder of another entry.
    bool BackupIsOwn(int index, const QString& dest, const QString& dDir) const;
    // Deleting DDir below the local Dest would reach a source of the task (the destination a
    // link to a folder above one, or another source inside the backup folder).
    bool DeletionReachesSource(const QString& dest, const QString& dDir) const;
    void DeleteFtpBackup(const TExtensionList& dir, const TBackupPlace& place);
    void DeleteLocalBackup(const TExtensionList& dir, const TBackupPlace& place);
    // The removal of the entry at Index from the task and the list, and what follows it.
    void RemoveEntry(int index);
    // The pages after entries went: the selected entry's pages, or an empty tree without one.
    void RefreshAfterRemoval();

    TBackupEditor& FEditor;
    class TNoView;
    class TNoDialogs;
    std::unique_ptr<TNoView> FNoView;
    std::unique_ptr<TNoDialogs> FNoDialogs;
    TSourceEditView* FView;
    TSourceEditDialogs* FDialogs;
};

} // namespace qv
