// The task editor window "Configure backup task": the editor half of the backup-task window over
// the editor's logic (editor/BackupEditor). It owns the task data it edits and the task-file
// operations, shows the button column, the title bar with the main menu, the destination panel,
// the main pages with the source list and its selection pages, and the tools area; it opens
// modally through EditBackupTask and NewBackupTask and asks before changes are lost.
#pragma once

#include "editor/BackupEditor.h"
#include "editor/EditorScan.h"
#include "editor/EditorSettings.h"
#include "editor/SourceEdit.h"
#include "task/TaskData.h"
#include "task/TaskFiles.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QRadioButton;
class QSplitter;
class QTabWidget;
class QToolButton;
class QPushButton;

namespace qv {

class THistoryList;
class THistoryRecentTasks;
class TWindowTaskFileDialogs;
class TWindowSourceEditDialogs;
class TSourceListBox;
class TShellFolderTree;
class TSubDirPage;
class TFilesPage;
class TTypesPage;
class TDirectStart;
class TSettingsPage;
struct TFtpParams;

class TBackupForm : public QDialog,
                    public TEditorView,
                    public TSourceEditView,
                    public TTotalsView
{
    Q_OBJECT

public:
    explicit TBackupForm(QWidget* parent = nullptr);
    ~TBackupForm() override;

    TTaskData& Task() { return FTask; }
    TBackupEditor& Editor() { return *FEditor; }
    TTaskFiles& Files() { return *FFiles; }
    // The main window's automatic-backup slots and list of backup tasks (not owned); without
    // one, the task files know no slots.
    void SetHost(TTaskFileHost* host);
    // The task-file dialogs (not owned); tests put in scripted ones.
    void SetDialogs(TTaskFileDialogs* dialogs);
    // The interactive start of the open task (not owned); without one "Start backup" does
    // nothing.
    void SetDirectStart(TDirectStart* start) { FDirectStart = start; }
    TDirectStart* DirectStart() const { return FDirectStart; }
    // The program waits in the background: scans then show no status window.
    std::function<bool()> AppMinimized;
    // The editor's list of recently opened tasks.
    THistoryList& TaskList() const { return *FTaskList; }
    TRecentTaskList& RecentTasks() const;

    // --- the entries of the main window
    // Opens the task file ATaskName on page APageIndex; the file name when that file exists
    // after the editor closed, else empty.
    QString EditBackupTask(const QString& aTaskName, int aPageIndex);
    // A new task from the wizard (destination ADir, or the FTP server of AFtpPar with AFtp);
    // empty when the wizard was cancelled or no file exists afterwards.
    QString NewBackupTask(const QString& aDir, bool aFtp, const TFtpParams& aFtpPar);
    // The file dialog for the program's default task; false on Cancel.
    bool GetDefaultTask(QString& aDefaultTask);
    void UpdateLanguage();

    // --- the editor's keys of the program settings file
    // The record the window shows and keeps (not owned); null: one of its own.
    void SetSettings(TEditorSettings* settings);
    TEditorSettings& Settings() const { return *FSettings; }
    // The record read anew: recent tasks, destination history, last log.
    void ApplySettings();
    // What the window shows into the record: recent tasks, destinations, layout.
    void StoreSettings();
    // Places the window by the record (ARestore) or at its design size and ratios.
    void RestoreLayout(bool aRestore);
    void StoreLayout();

    // --- TEditorView
    bool IsEditorVisible() const override { return isVisible(); }
    // The steps of an opening (the task read, the pages filled) are running: a close is
    // refused meanwhile.
    bool IsOpening() const { return FOpening; }
    void ShowBusyStatus(const QString& titel, const QString& stat2, bool allowBreak,
                        int aInterval) override;
    void HideBusyStatus() override;
    void BusyStatusText(int index, const QString& text) override;
    bool BusyStopped() const override;
    void ProcessMessages() override;
    void EnableSave(bool enabled) override;
    void ShowTaskCaption(const QString& label, const QString& hint) override;
    void ShowMainPage(TEditorPage page) override;
    TEditorPage CurrentMainPage() const override;
    void ShowSelectionPage(TSelectionPage page) override;
    void ShowToolsPage(TToolsPage page) override;
    QPoint AnchorPos(TEditorAnchor anchor) const override;

    // --- TSourceEditView
    QString FolderText() const override;
    void SetFolderText(const QString& text) override;
    void EnableAddButton(bool enabled) override;
    void EnableFilterButton() override;
    bool ToolsShowDirs() const override;
    bool EditorActive() const override;
    void ClearTreeSelection() override;
    void FocusTree() override;

    // --- TTotalsView
    void ShowSumTotals(const QString& text) override;
    void ShowEntryTotals(const QString& included, const QString& excluded) override;
    void EnableUpdateButtons(bool enabled) override;

    // --- areas and controls
    QWidget* ButtonPanel = nullptr;
    QToolButton* NewTaskBtn = nullptr;
    QToolButton* sbSaveTask = nullptr;
    QToolButton* LoadTaskBtn = nullptr;
    QToolButton* LoadListBtn = nullptr;
    QToolButton* sbSaveTaskAs = nullptr;
    QToolButton* bbShortcut = nullptr;
    QToolButton* ProtBtn = nullptr;
    QToolButton* sbScheduler = nullptr;
    QToolButton* sbAuto = nullptr;
    QWidget* paTop = nullptr;
    QLabel* laTaskName = nullptr;
    QToolButton* sbMenu = nullptr;
    QMenu* pmMain = nullptr;
    QMenu* pmFiles = nullptr;
    QAction* itmSave = nullptr;
    QAction* itmTasks = nullptr;
    QAction* itmAddDir = nullptr;
    QAction* itmStartBackup = nullptr;
    QAction* itmSimBackup = nullptr;
    QWidget* DestPanel = nullptr;
    QRadioButton* rbWin = nullptr;
    QRadioButton* rbFtp = nullptr;
    QComboBox* BuZiel = nullptr;
    QPushButton* StartBtn = nullptr;
    QLabel* lblLastSave = nullptr;
    QLabel* LastBuTime = nullptr;
    QLabel* lblSum = nullptr;
    QSplitter* spMain = nullptr;
    QTabWidget* pcMain = nullptr;
    QWidget* tsDirectories = nullptr;
    QWidget* tsSettings = nullptr;
    QWidget* tsOptions = nullptr;
    QSplitter* spDirectories = nullptr;
    QWidget* paSourceList = nullptr;
    TSourceListBox* SourceList = nullptr;
    TShellFolderTree* ShellTree = nullptr;
    TSubDirPage* SubDirPage = nullptr;
    TFilesPage* FilesPage = nullptr;
    TTypesPage* TypesPage = nullptr;
    QTabWidget* pcSelection = nullptr;
    QWidget* tsSubDir = nullptr;
    QWidget* tsFiles = nullptr;
    QWidget* tsTypes = nullptr;
    QWidget* paRight = nullptr;
    QTabWidget* pcTools = nullptr;
    QWidget* tsDirs = nullptr;
    QWidget* tsFTypes = nullptr;
    QPushButton* bbBack = nullptr;
    QToolButton* bbtInfo = nullptr;
    QWidget* gbProcess = nullptr;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildButtonPanel();
    void BuildTitleBar();
    void BuildMenu();
    void BuildDestPanel();
    void BuildPages();
    void BuildTools();
    // The source list, the folder tree and the adding and removing of sources.
    void ConnectSources();
    // The selection pages below the source list.
    void ConnectSelectionPages();
    // The preview items of the source list's and the subfolder tree's menus.
    void ConnectPreviews(TSettingsPage& settingsPage);
    // The steps of every opening: the task, the pages, the layout.
    void FormShow();
    // "Update view" (F5): the selected source scanned again, every source located anew.
    void UpdateItemClick();
    // "Set default window size".
    void DefaultsizeItemClick();
    // The task-file operations anew after their host or dialogs changed.
    void RenewFiles();
    // Saves the task for the save prompt's "Yes"; false when it was not saved.
    bool SaveForPrompt(QPoint pos);
    // The handlers of the task-file buttons and menu items, guarded.
    void Guarded(const std::function<void()>& handler);

    TEditorSettings FOwnSettings;
    TEditorSettings* FSettings = &FOwnSettings;
    TTaskData FTask;
    std::unique_ptr<TBackupEditor> FEditor;
    std::unique_ptr<TWindowTaskFileDialogs> FOwnDialogs;
    TTaskFileDialogs* FDialogs;
    std::unique_ptr<TTaskFileHost> FNoHost;
    TTaskFileHost* FHost;
    std::unique_ptr<THistoryList> FTaskList;
    std::unique_ptr<THistoryRecentTasks> FRecent;
    std::unique_ptr<TTaskFiles> FFiles;
    std::unique_ptr<TWindowSourceEditDialogs> FEditDialogs;
    TDirectStart* FDirectStart = nullptr;
    bool FBusyShown = false;
    // The steps of an opening run (they may scan, serving the window meanwhile).
    bool FOpening = false;
    // The next opening shows the task as the wizard left it.
    bool FKeepTask = false;
};

} // namespace qv
