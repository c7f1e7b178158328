// The task editor without its window: the editor half of the backup-task window. It holds the
// editor's state (edit state, caption, the source shown on the pages, the busy flag), serves
// the task-file operations and the task reader as their editor, and joins the parts of the
// editor (source list, scans, type, subfolder and file selections, adding and removing
// sources), which call each other only through it. The window (ui/BackupForm) implements the
// views; tests use recording doubles, so every part runs without a display.
#pragma once

#include "base/BuConsts.h"
#include "base/TimePeriod.h"
#include "task/TaskFiles.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

namespace qv {

class TEditorScan;
class TTypeSelection;
class TSubDirTree;
class TFileFilters;
class TSourceList;
class TSourceEdit;
class TTextFilter;
class TMethodSettings;
class TDestinationEdit;
class TOptionPages;
class TEditorLogs;
class TEditorPreview;
class TTypeLists;
class TEditorNavigation;

// The main pages of the editor, as EditBackupTask numbers them.
enum TEditorPage : int { epDirectories = 0, epSettings = 1, epOptions = 2 };
// The pages of the selection area below the source list.
enum TSelectionPage : int { spSubDirs = 0, spFiles = 1, spTypes = 2 };
// The pages of the tools area.
enum TToolsPage : int { tpDirs = 0, tpFileTypes = 1 };

// Places of the window at which the editor's questions and messages appear.
enum TEditorAnchor : int {
    eaCentre, // centred on the editor
    eaProcessGroup, // the top-left corner of the group "File processing"
    eaAddButton, // just below the button "Add to task"
    eaRemoveButton, // the top-left corner of the remove button
    eaRemoveButtonBottom, // the bottom-right corner of the remove button
    eaSizeGroup, // the top-right corner of the group "File size"
    eaMouse, // the mouse position
};

// What the editor's logic asks of its window besides the views of its parts.
class TEditorView
{
public:
    virtual ~TEditorView() = default;

    virtual bool IsEditorVisible() const = 0;
    // The busy state of scans and filter walks: the shared status window (unless the program
    // waits in the background) with its title, second line, optional Cancel button and the
    // interval of its running bar; the editor is disabled meanwhile.
    virtual void ShowBusyStatus(const QString& titel, const QString& stat2, bool allowBreak,
                                int aInterval)
        = 0;
    virtual void HideBusyStatus() = 0;
    // Line 1 (the folder being read) or 2 (what was found) of the status window.
    virtual void BusyStatusText(int index, const QString& text) = 0;
    // Cancel was pressed in the status window.
    virtual bool BusyStopped() const = 0;
    // Lets the window handle what is pending (the status window's Cancel among it).
    virtual void ProcessMessages() = 0;

    // The save button and the menu item "Save".
    virtual void EnableSave(bool enabled) = 0;
    // The task caption on the title bar and its hint.
    virtual void ShowTaskCaption(const QString& label, const QString& hint) = 0;
    virtual void ShowMainPage(TEditorPage page) = 0;
    virtual TEditorPage CurrentMainPage() const = 0;
    virtual void ShowSelectionPage(TSelectionPage page) = 0;
    virtual void ShowToolsPage(TToolsPage page) = 0;
    // The screen position of an anchor.
    virtual QPoint AnchorPos(TEditorAnchor anchor) const = 0;
};

class TBackupEditor : public TTaskFileEditor
{
public:
    // Not owned: the task and the window.
    TBackupEditor(TTaskData& task, TEditorView& view);
    ~TBackupEditor() override;
    TBackupEditor(const TBackupEditor&) = delete;
    TBackupEditor& operator=(const TBackupEditor&) = delete;

    TTaskData& Task() const { return FTask; }
    TEditorView& View() const { return *FView; }

    // The parts, owned by the editor.
    TSourceList& Sources() const { return *FSources; }
    TEditorScan& Scan() const { return *FScan; }
    TTypeSelection& Types() const { return *FTypes; }
    TSubDirTree& SubDirs() const { return *FSubDirs; }
    TFileFilters& Filters() const { return *FFilters; }
    TSourceEdit& Edit() const { return *FEdit; }
    TMethodSettings& Method() const { return *FMethod; }
    TDestinationEdit& Destination() const { return *FDestination; }
    TOptionPages& Options() const { return *FOptions; }
    TEditorLogs& Logs() const { return *FLogs; }
    TEditorPreview& Preview() const { return *FPreview; }
    TTypeLists& TypeLists() const { return *FTypeLists; }
    TEditorNavigation& Navigation() const { return *FNavigation; }

    // --- state shared by the parts
    // The source whose pages are shown; -1 when none.
    int LastIndex = -1;
    // A part fills controls: change handlers neither mark the task changed nor re-apply.
    bool UpdateBusy = false;
    // The selected source has more than 5000 files: changes do not rescan by themselves.
    bool NoAutoUpdate = false;
    TEditStatus EditStatus = esNew;
    TACaptionType ACaptType = ctNew;
    // The main page to show at the next opening.
    int ShowPageIndex = 0;
    bool FirstInit = true;

    // The entry at Index of the source list, null for none; the entry selected in the list.
    TExtensionList* Entry(int index) const;
    int SelectedIndex() const;
    TExtensionList* ExtList() const { return Entry(SelectedIndex()); }

    // --- services of the frame
    // Stores the state and enables saving unless it is esSaved.
    void ChangeEditStatus(TEditStatus aStatus) override;
    // Change handler of plain controls: nothing while hidden or busy, else the destination
    // information is refreshed and the task changed.
    void SetChanged();
    void UpdateTaskCaption();
    void UpdateTaskCaption(TACaptionType kind) override;
    // Opens Task().ActTaskName or sets up a new task; true when the file was read.
    bool InitTask();
    // 0 go on, 1 a new task was discarded, 2 stop.
    int AskSaveChanges() override;
    // The "Yes" of the save prompt, with Pos for its questions: the checks, the warnings about
    // risky options and the save; false when the task was not saved. Set by the window.
    std::function<bool(QPoint pos)> SaveTask;

    // --- the calls between the parts
    bool ScanSourceDir(TExtensionList& dir, bool showStatus);
    void RescanSourceDirs(bool all, bool showStatus) override;
    void ShowFileTotals() override;
    void UpdateTypeStatistics(int index, bool showStatus, bool rescan, bool buildTree,
                              bool keepSelection);
    void UpdateTypeStatistics() override;
    void RefreshSelectedDir(bool showStatus, bool rescan, bool buildTree);
    void ShowDirFilters(TExtensionList& aList, bool refresh);
    void RefreshDirTree();
    void ShowFilterMask(const TTextFilter* filter);
    void ShowFileFilters();
    QString GetDirDisplayText(const TExtensionList& dir, bool fitWidth, bool withCounts) const;
    QString GetDirDisplayText(const TExtensionList& dir) const override;
    // The list line of the entry at Index written anew.
    void RewriteDirText(int index);
    void RefreshSourceAvailability();
    void SyncShellTree();
    void UpdateDirMenu();
    void SelectFirstAvailableDir();
    int SelectedSourceIndex(const TTaskData& task) const override;
    int AddSourceDir(TTaskData& task, const QString& aDir, TSubDirMode aMode) override;
    int AddSourceDir(const QString& path, bool asFiles);
    void UpdateMethodControls();
    void UpdateDestInfo() override;
    // The layout check, the method and destination refreshes the task files and the task reader
    // ask for.
    bool CheckMethodForSources(const TTaskData& task, const QString& aNewDir,
                               const QString& aVolName, int aSkipIndex) override;
    void ShowDestMode() override;
    void ShowBackupMode() override;
    void UpdateOptionControls() override;
    int SetSyncMode(int mode) override;
    void AddDestinationHistory(const QString& dest) override;
    void ShowDriveId(const QString& driveId) override;
    void ShowFtpAddress(const QString& url) override;

    // --- the task reader's editor
    void ShowSourceEntry(const TExtensionList& entry) override;
    void ShowDirectoriesPage() override;
    void ShowStatus(const QString& title, const QString& info) override;
    void HideStatus() override;
    void RefreshAfterRead() override;
    void ScanSourceDir(TExtensionList& entry) override;
    void ShowToolsPage() override;
    void ShowSelectionPage() override;

private:
    // The settings, destination and options pages show the task anew (after a read, for a new
    // task).
    void RefreshTaskPages();

    TTaskData& FTask;
    TEditorView* FView;
    std::unique_ptr<TSourceList> FSources;
    std::unique_ptr<TEditorScan> FScan;
    std::unique_ptr<TTypeSelection> FTypes;
    std::unique_ptr<TSubDirTree> FSubDirs;
    std::unique_ptr<TFileFilters> FFilters;
    std::unique_ptr<TSourceEdit> FEdit;
    std::unique_ptr<TMethodSettings> FMethod;
    std::unique_ptr<TDestinationEdit> FDestination;
    std::unique_ptr<TOptionPages> FOptions;
    std::unique_ptr<TEditorLogs> FLogs;
    std::unique_ptr<TEditorPreview> FPreview;
    std::unique_ptr<TTypeLists> FTypeLists;
    std::unique_ptr<TEditorNavigation> FNavigation;
};

} // namespace qv
