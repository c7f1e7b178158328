/*
 * Builds the task editor window and serves as the view its parts call back. The constructor
 * creates the frames, connects the pages to the editor object and then makes the file operations;
 * handlers run through Guarded, which turns an exception into a message. EditBackupTask and
 * NewBackupTask open the window modally: FormShow sets up or keeps the task, restores the layout
 * and refreshes the selected source, reject asks about unsaved changes, and hiding stores layout
 * and settings. FTask, the settings record and FFiles are shared by these steps; handlers look
 * FFiles up when they run, as it may have been replaced.
 */
#include "editor/ui/BackupForm.h"

#include "base/ExtSysUtils.h"
#include "base/InitProg.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "controls/HistoryList.h"
#include "controls/QvUtilsUi.h"
#include "controls/StatWind.h"
#include "controls/WinUtilsUi.h"
#include "editor/BackupEditor.h"
#include "editor/DirectStart.h"
#include "editor/EditorLogs.h"
#include "editor/EditorPreview.h"
#include "editor/FileFilters.h"
#include "editor/SourceEdit.h"
#include "editor/SourceList.h"
#include "editor/SubDirTree.h"
#include "editor/TypeSelection.h"
#include "editor/DestinationEdit.h"
#include "editor/TypeLists.h"
#include "editor/ui/DestPanel.h"
#include "editor/ui/EditorLogDialogs.h"
#include "editor/EditorNavigation.h"
#include "editor/ui/EditorMenus.h"
#include "editor/ui/FilesPage.h"
#include "editor/ui/OptionsPage.h"
#include "editor/ui/SettingsPage.h"
#include "editor/ui/SyncGroups.h"
#include "editor/ui/ShellFolderTree.h"
#include "editor/ui/SourceEditDialogs.h"
#include "editor/ui/SourceListBox.h"
#include "editor/ui/SubDirPage.h"
#include "editor/ui/TypeListsPage.h"
#include "editor/ui/TypesPage.h"
#include "platform/Gettext.h"
#include "task/FtpParams.h"
#include "task/TaskChecks.h"
#include "task/ui/TaskFileDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The design client size at 96 pixels per inch, and the design shares of the tools area in the
// client width and of the selections area in the main pages' height (per mille).
constexpr int DesignWidth = EditorDesignWidth;
constexpr int DesignHeight = EditorDesignHeight;
constexpr int DesignToolsWidth = 230;
constexpr int DesignPagesHeight = 470;
constexpr int DesignSelectionsHeight = 300;
const int Pcw = PerMille(DesignToolsWidth, DesignWidth);
// 300 of 470 is about 638 per mille; RestoreLayout applies this share to the actual height.
const int Psh = PerMille(DesignSelectionsHeight, DesignPagesHeight);
constexpr int RecentTaskCount = 25;

QToolButton* ColumnButton(QWidget* parent, const QString& name, const QString& text,
                          QStyle::StandardPixmap icon)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setIconSize(QSize(24, 24));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    // The buttons take the full width of the column, whatever the length of their captions.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

// A page whose controls come with later work: it shows its title, so that switching to it
// shows the page.
QWidget* LaterPage(const QString& name, const QString& title)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(title, page);
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    layout->addWidget(label);
    return page;
}

} // namespace

TBackupForm::TBackupForm(QWidget* parent)
    : QDialog(parent)
    , FOwnDialogs(std::make_unique<TWindowTaskFileDialogs>(this))
    , FDialogs(FOwnDialogs.get())
    , FNoHost(std::make_unique<TNoTaskFileHost>())
    , FHost(FNoHost.get())
    , FTaskList(std::make_unique<THistoryList>(this))
{
    setObjectName(u"BackupForm"_s);
    setWindowTitle(MakeCaption(_("Configure backup task"), QString()));
    setAcceptDrops(true);
    // Made before the pages, because they are connected to its parts further down.
    FEditor = std::make_unique<TBackupEditor>(FTask, *this);
    // Saving from the question about unsaved changes runs through this; its result tells whether
    // the save succeeded and the window may close.
    FEditor->SaveTask = [this](QPoint pos) { return SaveForPrompt(pos); };
    FTaskList->SetMaxLen(RecentTaskCount);
    FTaskList->SetShowHotKeys(false);
    FRecent = std::make_unique<THistoryRecentTasks>(*FTaskList);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    BuildButtonPanel();
    root->addWidget(ButtonPanel);

    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(4, 4, 4, 4);
    BuildTitleBar();
    bodyLayout->addWidget(paTop);
    BuildDestPanel();
    bodyLayout->addWidget(DestPanel);
    spMain = new QSplitter(Qt::Horizontal, body);
    spMain->setObjectName(u"spMain"_s);
    BuildPages();
    spMain->addWidget(pcMain);
    BuildTools();
    spMain->addWidget(paRight);
    spMain->setStretchFactor(0, 3);
    spMain->setStretchFactor(1, 1);
    bodyLayout->addWidget(spMain, 1);
    root->addWidget(body, 1);
    // The order matters from here: BuildMenu makes itmAddDir, which ConnectSources connects, and
    // the source list and the subfolder page must exist before ConnectPreviews adds to their
    // menus.
    BuildMenu();
    ConnectSources();
    ConnectSelectionPages();
    TDestPanel::Install(*this);
    connect(StartBtn, &QPushButton::clicked, this, [this] {
        Guarded([this] {
            // Looked up at the click, so it may be set after the window is built; without it the
            // button does nothing.
            if (FDirectStart)
                FDirectStart->StartBtnClick();
        });
    });
    TSettingsPage* settingsPage = TSettingsPage::Install(*this);
    TOptionsPage* optionsPage = TOptionsPage::Install(*this);
    // The settings page supplies these groups, but they are shown on the options page. Changing a
    // widget's parent hides it in Qt, hence the explicit show.
    optionsPage->paSyncArea->layout()->addWidget(settingsPage->SyncGroups());
    settingsPage->SyncGroups()->show();
    ConnectPreviews(*settingsPage);
    TEditorLogCommands::Install(*this);
    InstallEditorNavigation(*this);
    TTypeListsPage::Install(*this);

    // The operations work on the task, the editor, the dialogs, the host and the recent list, so
    // they are made when all of these exist.
    FFiles = std::make_unique<TTaskFiles>(FTask, *FEditor, *FDialogs, *FHost, *FRecent);
    resize(ScaleToFormPpi(DesignWidth, this), ScaleToFormPpi(DesignHeight, this));
    // The window can shrink to four fifths of its design size, scaled to the resolution.
    setMinimumSize(ScaleToFormPpi(DesignWidth * 4 / 5, this),
                   ScaleToFormPpi(DesignHeight * 4 / 5, this));
    FTask.SetTaskDefaults();
}

TBackupForm::~TBackupForm()
{
    // The operations unhook the editor from the task data when they go, so they go while the
    // editor is still there.
    FFiles.reset();
    // The pages tell the editor when they go, so they go while it is there.
    FEditor->Sources().SetShellTree(nullptr);
    FEditor->Scan().SetTotalsView(nullptr);
    TypesPage->SetTypeSelection(nullptr);
    // Qt would delete the child widgets only in the base class destructor, after the members of
    // this class, FEditor among them, are gone. Only direct children are listed, since a widget
    // deletes its own children; listing those too would delete them twice.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void TBackupForm::SetHost(TTaskFileHost* host)
{
    // Null falls back to the window's own host object, so FHost can be dereferenced without a
    // test. The operations were given the old host when they were made, so they are made anew.
    FHost = host ? host : FNoHost.get();
    RenewFiles();
}

void TBackupForm::SetDialogs(TTaskFileDialogs* dialogs)
{
    FDialogs = dialogs ? dialogs : FOwnDialogs.get();
    RenewFiles();
}

void TBackupForm::RenewFiles()
{
    // The operations hook the editor into the task data and unhook it when they go: the old
    // ones must go first, or the task would be read without the editor seeing its sources.
    FFiles.reset();
    FFiles = std::make_unique<TTaskFiles>(FTask, *FEditor, *FDialogs, *FHost, *FRecent);
}

TRecentTaskList& TBackupForm::RecentTasks() const
{
    return *FRecent;
}

void TBackupForm::BuildButtonPanel()
{
    ButtonPanel = new QWidget(this);
    ButtonPanel->setObjectName(u"ButtonPanel"_s);
    auto* layout = new QVBoxLayout(ButtonPanel);
    layout->setContentsMargins(2, 4, 2, 4);
    NewTaskBtn = ColumnButton(ButtonPanel, u"NewTaskBtn"_s, _("New"), QStyle::SP_FileIcon);
    sbSaveTask = ColumnButton(ButtonPanel, u"sbSaveTask"_s, _("Save"), QStyle::SP_DialogSaveButton);
    LoadTaskBtn
        = ColumnButton(ButtonPanel, u"LoadTaskBtn"_s, _("Open"), QStyle::SP_DialogOpenButton);
    LoadTaskBtn->setToolTip(_("Open backup task"));
    LoadListBtn
        = ColumnButton(ButtonPanel, u"LoadListBtn"_s, _("Open"), QStyle::SP_FileDialogDetailedView);
    LoadListBtn->setToolTip(_("Recently-opened tasks"));
    sbSaveTaskAs
        = ColumnButton(ButtonPanel, u"sbSaveTaskAs"_s, _("Save as"), QStyle::SP_DriveFDIcon);
    for (QToolButton* b : {NewTaskBtn, sbSaveTask, LoadTaskBtn, LoadListBtn, sbSaveTaskAs})
        layout->addWidget(b);
    layout->addStretch(1);
    bbShortcut = ColumnButton(ButtonPanel, u"bbShortcut"_s, _("Shortcut"), QStyle::SP_DesktopIcon);
    ProtBtn
        = ColumnButton(ButtonPanel, u"ProtBtn"_s, _("Show log"), QStyle::SP_FileDialogContentsView);
    sbScheduler
        = ColumnButton(ButtonPanel, u"sbScheduler"_s, _("Timers"), QStyle::SP_BrowserReload);
    sbScheduler->setToolTip(_("Use the user's systemd timers"));
    sbAuto = ColumnButton(ButtonPanel, u"sbAuto"_s, _("Time schedule"), QStyle::SP_MediaPlay);
    for (QToolButton* b : {bbShortcut, ProtBtn, sbScheduler, sbAuto}) {
        layout->addWidget(b);
        // Shortcuts, logs, timers and schedules come with the editor's later pages.
        b->setEnabled(false);
    }

    // The member function is called on whatever FFiles points to at the click, so the connections
    // stay valid after RenewFiles has replaced the object.
    auto guard = [this](void (TTaskFiles::*op)()) {
        return [this, op] { Guarded([this, op] { ((*FFiles).*op)(); }); };
    };
    connect(NewTaskBtn, &QToolButton::clicked, this, guard(&TTaskFiles::NewTaskItemClick));
    connect(sbSaveTask, &QToolButton::clicked, this, guard(&TTaskFiles::SaveTaskItemClick));
    connect(LoadTaskBtn, &QToolButton::clicked, this, guard(&TTaskFiles::OpenTaskItemClick));
    connect(sbSaveTaskAs, &QToolButton::clicked, this, guard(&TTaskFiles::SaveTaskAsItemClick));
}

void TBackupForm::BuildTitleBar()
{
    paTop = new QWidget(this);
    paTop->setObjectName(u"paTop"_s);
    auto* layout = new QHBoxLayout(paTop);
    layout->setContentsMargins(6, 2, 2, 2);
    laTaskName = new QLabel(paTop);
    laTaskName->setObjectName(u"laTaskName"_s);
    QFont font = laTaskName->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    laTaskName->setFont(font);
    layout->addWidget(laTaskName, 1);
    sbMenu = new QToolButton(paTop);
    sbMenu->setObjectName(u"sbMenu"_s);
    sbMenu->setText(_("Menu"));
    sbMenu->setAutoRaise(true);
    layout->addWidget(sbMenu);
}

void TBackupForm::BuildMenu()
{
    pmMain = new QMenu(this);
    pmMain->setObjectName(u"pmMain"_s);
    // The action keeps its own copy of the handler, because the function object passed in ends
    // with the statement.
    auto guarded = [this](const std::function<void()>& handler) {
        return [this, handler] { Guarded(handler); };
    };
    QMenu* task = pmMain->addMenu(_("Backup task"));
    task->addAction(_("New ..."), this, guarded([this] { FFiles->NewTaskItemClick(); }));
    task->addAction(_("New for Thunderbird ..."), this,
                    guarded([this] { FFiles->TbTaskItemClick(); }));
    task->addAction(_("Open ..."), this, guarded([this] { FFiles->OpenTaskItemClick(); }));
    task->addAction(_("Open from task directory ..."), this,
                    guarded([this] { FFiles->OpenDefaultItemClick(); }));
    // Kept in a member so that EnableSave can switch it together with the button.
    itmSave = task->addAction(_("Save"), this, guarded([this] { FFiles->SaveTaskItemClick(); }));
    task->addAction(_("Save as ..."), this, guarded([this] { FFiles->SaveTaskAsItemClick(); }));
    task->addAction(_("Reset count ..."), this, guarded([this] { FFiles->ResetCountItemClick(); }));
    task->addAction(_("Import ..."), this, guarded([this] { FFiles->ImportItemClick(); }));
    task->addAction(_("Export ..."), this, guarded([this] { FFiles->ExportItemClick(); }));
    task->addSeparator();
    QMenu* recent = task->addMenu(_("Recently-opened tasks"));
    itmTasks = recent->menuAction();
    // One list of recent tasks feeds two menus: this submenu and the separate pmFiles.
    FTaskList->SetMenu(recent);
    pmFiles = new QMenu(this);
    FTaskList->SetMenu2(pmFiles);
    FTaskList->OnAutoItemClick = [this](QObject* /*sender*/, const QString& item) {
        Guarded([this, item] { FFiles->LoadFromListClick(item); });
    };

    // Items whose actions come with the editor's later pages are shown disabled.
    const auto later
        = [](QMenu* menu, const QString& text) { menu->addAction(text)->setEnabled(false); };
    QMenu* actions = pmMain->addMenu(_("Actions"));
    itmStartBackup = actions->addAction(_("Start backup"), this, guarded([this] {
        if (FDirectStart)
            FDirectStart->StartBtnClick();
    }));
    itmSimBackup = actions->addAction(_("Simulate backup ..."), this, guarded([this] {
        if (FDirectStart)
            FDirectStart->itmSimBackupClick();
    }));
    // The simulation is not offered.
    itmSimBackup->setVisible(false);
    actions->addSeparator();
    // Gets no handler here; ConnectSources connects it once the source editing has its view and
    // dialogs.
    itmAddDir = actions->addAction(_("Add directory to task ..."));
    later(actions, _("Verify backup ..."));
    QMenu* scheduled = actions->addMenu(_("Scheduled tasks"));
    later(scheduled, _("Add current backup task"));
    later(scheduled, _("Edit scheduled task"));
    QMenu* shortcut = actions->addMenu(_("Create Desktop shortcut"));
    later(shortcut, _("for current task ..."));
    later(shortcut, _("for several tasks ..."));
    QMenu* logs = actions->addMenu(_("Logs"));
    QMenu* current = logs->addMenu(_("Current log"));
    current->addAction(_("Show ..."), this, guarded([this] { FEditor->Logs().ProtViewClick(); }));
    current->addAction(_("Delete ..."), this,
                       guarded([this] { FEditor->Logs().ProtDelClick(); }));
    logs->addAction(_("Show other ..."), this,
                    guarded([this] { FEditor->Logs().ViewLogFileItemClick(); }));
    actions->addSeparator();
    actions->addAction(_("Set default window size"), this,
                       guarded([this] { DefaultsizeItemClick(); }));
    // F5 works as the shortcut of this action, whereas F6 is handled in keyPressEvent.
    actions->addAction(_("Update view"), QKeySequence(Qt::Key_F5), this,
                       guarded([this] { UpdateItemClick(); }));
    // The help menu, and the way sbMenu opens pmMain, come with the editor's navigation.
    pmMain->addMenu(_("Help"));
}

void TBackupForm::BuildDestPanel()
{
    // The destination panel's own widget takes this place (TDestPanel::Install).
    DestPanel = new QWidget(this);
    DestPanel->setObjectName(u"DestPanel"_s);
}

void TBackupForm::BuildPages()
{
    pcMain = new QTabWidget(spMain);
    pcMain->setObjectName(u"pcMain"_s);
    tsDirectories = new QWidget;
    tsDirectories->setObjectName(u"tsDirectories"_s);
    auto* dirLayout = new QVBoxLayout(tsDirectories);
    dirLayout->setContentsMargins(2, 2, 2, 2);
    spDirectories = new QSplitter(Qt::Vertical, tsDirectories);
    spDirectories->setObjectName(u"spDirectories"_s);
    paSourceList = new QWidget(spDirectories);
    paSourceList->setObjectName(u"paSourceList"_s);
    // The empty frame gets its layout now, because ConnectSources adds the list through layout(),
    // which would be null otherwise. The pages below are prepared in the same way.
    new QVBoxLayout(paSourceList);
    spDirectories->addWidget(paSourceList);
    pcSelection = new QTabWidget(spDirectories);
    pcSelection->setObjectName(u"pcSelection"_s);
    tsSubDir = new QWidget;
    tsSubDir->setObjectName(u"tsSubDir"_s);
    new QVBoxLayout(tsSubDir);
    tsFiles = new QWidget;
    tsFiles->setObjectName(u"tsFiles"_s);
    new QVBoxLayout(tsFiles);
    tsTypes = new QWidget;
    tsTypes->setObjectName(u"tsTypes"_s);
    new QVBoxLayout(tsTypes);
    // The order of these tabs must match TSelectionPage, as ShowSelectionPage uses the value as
    // the tab index.
    pcSelection->addTab(tsSubDir, _("Subdirectories"));
    pcSelection->addTab(tsFiles, _("Files"));
    pcSelection->addTab(tsTypes, _("Types"));
    spDirectories->addWidget(pcSelection);
    spDirectories->setStretchFactor(0, 1);
    spDirectories->setStretchFactor(1, 2);
    dirLayout->addWidget(spDirectories);
    // The order of the main tabs must match TEditorPage: ShowMainPage and CurrentMainPage cast
    // between the two, and FormShow takes the start page as a tab index.
    pcMain->addTab(tsDirectories, _("Directories to be backed up"));
    tsSettings = LaterPage(u"tsSettings"_s, _("Task settings"));
    pcMain->addTab(tsSettings, _("Task settings"));
    tsOptions = LaterPage(u"tsOptions"_s, _("Other options"));
    pcMain->addTab(tsOptions, _("Other options"));
    // The anchor of the save prompt and the source list's questions, until the settings page
    // with its group "File processing" comes.
    gbProcess = pcSelection;
}

void TBackupForm::BuildTools()
{
    paRight = new QWidget(spMain);
    paRight->setObjectName(u"paRight"_s);
    auto* layout = new QVBoxLayout(paRight);
    layout->setContentsMargins(0, 0, 0, 0);
    pcTools = new QTabWidget(paRight);
    pcTools->setObjectName(u"pcTools"_s);
    tsDirs = new QWidget;
    tsDirs->setObjectName(u"tsDirs"_s);
    new QVBoxLayout(tsDirs);
    tsFTypes = LaterPage(u"tsFTypes"_s, _("File types"));
    // ShowToolsPage casts TToolsPage to the tab index, so the order counts here too; ToolsShowDirs
    // compares widgets and does not depend on it.
    pcTools->addTab(tsDirs, _("Directories"));
    pcTools->addTab(tsFTypes, _("File types"));
    layout->addWidget(pcTools, 1);
    auto* paClose = new QWidget(paRight);
    paClose->setObjectName(u"paClose"_s);
    auto* closeLayout = new QHBoxLayout(paClose);
    closeLayout->setContentsMargins(2, 2, 2, 2);
    bbtInfo = new QToolButton(paClose);
    bbtInfo->setObjectName(u"bbtInfo"_s);
    bbtInfo->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    bbtInfo->setToolTip(_("Version"));
    bbBack = new QPushButton(_("Close"), paClose);
    bbBack->setObjectName(u"bbBack"_s);
    closeLayout->addWidget(bbtInfo);
    closeLayout->addStretch(1);
    closeLayout->addWidget(bbBack);
    layout->addWidget(paClose);
    // Goes through the same reject as the Escape key, and so through the question about unsaved
    // changes.
    connect(bbBack, &QPushButton::clicked, this, &TBackupForm::reject);
}

void TBackupForm::ConnectSources()
{
    SourceList = new TSourceListBox(*FEditor, paSourceList);
    paSourceList->layout()->setContentsMargins(0, 0, 0, 0);
    paSourceList->layout()->addWidget(SourceList);
    ShellTree = new TShellFolderTree(tsDirs);
    tsDirs->layout()->setContentsMargins(0, 0, 0, 0);
    tsDirs->layout()->addWidget(ShellTree);
    // A folder dragged from the tree onto the editor is added as a dropped one.
    ShellTree->ShellTreeView->setDragEnabled(true);
    // The destructor takes this pointer back before the tree is deleted.
    FEditor->Sources().SetShellTree(ShellTree);
    FEditDialogs = std::make_unique<TWindowSourceEditDialogs>(this);
    // The handlers below keep a reference to this object, which belongs to the editor. That holds
    // because the destructor deletes the widgets, and their connections with them, before the
    // editor goes.
    TSourceEdit& edit = FEditor->Edit();
    edit.SetView(this);
    edit.SetDialogs(FEditDialogs.get());
    // The list box runs its own handlers through this, so that their exceptions end in Guarded
    // too.
    SourceList->RunHandler = [this](const std::function<void()>& handler) { Guarded(handler); };

    const auto guarded = [this](const std::function<void()>& handler) {
        return [this, handler] { Guarded(handler); };
    };
    connect(SourceList, &TSourceListBox::RemoveClicked, this,
            guarded([&edit] { edit.RemBtnClick(); }));
    connect(SourceList, &TSourceListBox::AddDirClicked, this,
            guarded([&edit] { edit.AddDirBtnClick(); }));
    connect(SourceList, &TSourceListBox::ReplaceClicked, this,
            guarded([&edit] { edit.pmiReplaceClick(); }));
    connect(SourceList, &TSourceListBox::ReplaceMissingClicked, this,
            guarded([&edit] { edit.pmiReplDirClick(); }));
    connect(SourceList, &TSourceListBox::RemoveMissingClicked, this,
            guarded([&edit] { edit.pmiRemoveClick(); }));
    // Hiding a tab keeps its index, so the numbers of the other tabs stay as they are.
    connect(SourceList, &TSourceListBox::TypesTabVisible, this, [this](bool visible) {
        pcSelection->setTabVisible(pcSelection->indexOf(tsTypes), visible);
    });
    // The selected paths are read at the click, not when the connection is made.
    connect(ShellTree, &TShellFolderTree::AddClicked, this,
            guarded([this, &edit] { edit.AddBtnClick(ShellTree->SelectedPaths()); }));
    connect(ShellTree, &TShellFolderTree::AddDirClicked, this,
            guarded([&edit] { edit.AddDirBtnClick(); }));
    connect(ShellTree, &TShellFolderTree::AddFilesClicked, this,
            guarded([&edit] { edit.btAddFileClick(); }));
    connect(ShellTree, &TShellFolderTree::TreeSelectionChanged, this,
            guarded([this, &edit] { edit.ShellTreeViewChange(ShellTree->SelectedPaths()); }));
    connect(itmAddDir, &QAction::triggered, this, guarded([&edit] { edit.AddDirBtnClick(); }));
}

void TBackupForm::ConnectSelectionPages()
{
    const auto guard = [this](const std::function<void()>& handler) { Guarded(handler); };
    // The three pages share one rescan, which is why EnableUpdateButtons switches their buttons
    // together.
    const auto rescan = [this] { Guarded([this] { FEditor->Sources().btnUpdateClick(); }); };
    SubDirPage = new TSubDirPage(tsSubDir);
    tsSubDir->layout()->setContentsMargins(0, 0, 0, 0);
    tsSubDir->layout()->addWidget(SubDirPage);
    SubDirPage->SetSubDirTree(&FEditor->SubDirs());
    // The page's own handlers do not pass through a connection made here, so they are handed the
    // guard to run in.
    SubDirPage->Guard = guard;
    connect(SubDirPage, &TSubDirPage::UpdateClicked, this, rescan);
    FilesPage = new TFilesPage(tsFiles);
    tsFiles->layout()->setContentsMargins(0, 0, 0, 0);
    tsFiles->layout()->addWidget(FilesPage);
    FilesPage->SetFileFilters(&FEditor->Filters());
    FilesPage->Guard = guard;
    connect(FilesPage, &TFilesPage::UpdateClicked, this, rescan);
    TypesPage = new TTypesPage(tsTypes);
    tsTypes->layout()->setContentsMargins(0, 0, 0, 0);
    tsTypes->layout()->addWidget(TypesPage);
    TypesPage->SetTypeSelection(&FEditor->Types());
    TypesPage->Guard = guard;
    connect(TypesPage, &TTypesPage::UpdateClicked, this, rescan);
    // The window passes the totals on to the types page, so it is registered only after that page
    // exists.
    FEditor->Scan().SetTotalsView(this);
}

void TBackupForm::ConnectPreviews(TSettingsPage& settingsPage)
{
    TEditorPreview& preview = FEditor->Preview();
    const auto item = [this](QMenu* menu, const QString& name, const QString& text,
                             const std::function<void()>& handler) {
        QAction* action = menu->addAction(text, this, [this, handler] { Guarded(handler); });
        action->setObjectName(name);
        return action;
    };
    // The source list's menu: what the selected source takes and leaves, and by the archive bit.
    QMenu* folder = SourceList->pmFolder;
    folder->addSeparator();
    item(folder, u"pmiPreview"_s, _("Show all selected files ..."),
         [&preview] { preview.PreviewBtnClick(); });
    item(folder, u"pmiExludePreview"_s, _("Show all excluded files ..."),
         [&preview] { preview.pmiExludePreviewClick(); });
    QAction* backup = item(folder, u"pmiBackupPreview"_s, _("Show all files to be backed up ..."),
                           [&preview] { preview.pmiBackupPreviewClick(); });
    QAction* notBackup
        = item(folder, u"pmiNoBackupPreview"_s, _("Show all files not to be backed up ..."),
               [&preview] { preview.pmiNoBackupPreviewClick(); });
    // The two captured actions belong to the folder menu, so this function must not be called once
    // that menu is gone.
    settingsPage.ShowPreviewItems = [this, backup, notBackup](bool shown) {
        backup->setVisible(shown);
        notBackup->setVisible(shown);
        // And the backup information of the task menu (built with the navigation).
        if (auto* task = findChild<QMenu*>(u"pmTask"_s)) {
            // The action is found by its translated caption, so the text here must stay equal to
            // the one that menu uses, or the action keeps its visibility.
            for (QAction* action : task->actions())
                if (action->text() == _("Show all files to be backed up ..."))
                    action->setVisible(shown);
        }
    };
    // The subfolder tree's menu.
    auto* tree = new QMenu(this);
    tree->setObjectName(u"pmTree"_s);
    item(tree, u"itmPreview2"_s, _("Show all selected files ..."),
         [&preview] { preview.PreviewBtnClick(); });
    item(tree, u"itmExcludePreview2"_s, _("Show all excluded files ..."),
         [&preview] { preview.pmiExludePreviewClick(); });
    QWidget* view = SubDirPage->DirTreeView;
    connect(view, &QWidget::customContextMenuRequested, this, [this, tree, view](QPoint pos) {
        // Without a selected source there is nothing to preview, so no menu opens.
        if (FEditor->ExtList())
            tree->popup(view->mapToGlobal(pos));
    });
}

void TBackupForm::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag without local paths is not accepted, and Qt then delivers no drop for it.
    if (!DroppedLocalPaths(*event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TBackupForm::dropEvent(QDropEvent* event)
{
    const QStringList paths = DroppedLocalPaths(*event->mimeData());
    event->acceptProposedAction();
    // The drag may have started in another program, so the window comes to the front before the
    // paths are handled.
    activateWindow();
    raise();
    Guarded([this, paths] { FEditor->Edit().DropFiles(paths); });
}

// --- TSourceEditView

QString TBackupForm::FolderText() const
{
    return ShellTree->edFolder->text();
}

void TBackupForm::SetFolderText(const QString& text)
{
    ShellTree->edFolder->setText(text);
}

void TBackupForm::EnableAddButton(bool enabled)
{
    ShellTree->AddBtn->setEnabled(enabled);
}

void TBackupForm::EnableFilterButton() { }

bool TBackupForm::ToolsShowDirs() const
{
    return pcTools->currentWidget() == tsDirs;
}

bool TBackupForm::EditorActive() const
{
    return isActiveWindow();
}

void TBackupForm::ClearTreeSelection()
{
    ShellTree->ClearSelection();
}

void TBackupForm::FocusTree()
{
    ShellTree->ShellTreeView->setFocus();
}

// --- TTotalsView

void TBackupForm::ShowSumTotals(const QString& text)
{
    lblSum->setText(text);
}

void TBackupForm::ShowEntryTotals(const QString& included, const QString& excluded)
{
    TypesPage->ShowSums(included, excluded);
}

void TBackupForm::EnableUpdateButtons(bool enabled)
{
    SubDirPage->btnUpdate->setEnabled(enabled);
    FilesPage->btnFilesUpdate->setEnabled(enabled);
    TypesPage->btnTypesUpdate->setEnabled(enabled);
}

// Exceptions must not travel through Qt's event loop, so handlers run in here and the message,
// read as UTF-8, is shown at the window's centre. What the handler did before it threw is not
// undone, so a caller that needs the outcome passes it out in a variable, as reject does.
// Exceptions not derived from std::exception pass through.
void TBackupForm::Guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        ErrorDialogAt(AnchorPos(eaCentre), QString::fromUtf8(e.what()));
    }
}

// --- entries

QString TBackupForm::EditBackupTask(const QString& aTaskName, int aPageIndex)
{
    if (QWidget* top = parentWidget())
        top->activateWindow();
    if (isVisible()) {
        // An editor open already is closed first (it may ask to save its task). A refused
        // close keeps it on its own task: given the other name, a save would write this task's
        // data over the other one's file.
        close();
        // QDialog turns a close into reject, which may refuse; the window is then still visible
        // and the caller gets an empty name.
        if (isVisible())
            return QString();
    }
    FTask.ActTaskName = aTaskName;
    // An empty name stands for no file and stays out of the recent tasks.
    if (!aTaskName.isEmpty())
        AddTaskToHistory(*FRecent, aTaskName);
    setSizeGripEnabled(true);
    // Used for one opening: FormShow clamps it to the tabs there are and sets it back to 0.
    FEditor->ShowPageIndex = aPageIndex;
    exec();
    // Read again after the modal loop, since another task may have been opened or saved meanwhile.
    // A name without a file on disk yields an empty string.
    const QString name = FTask.ActTaskName;
    return !name.isEmpty() && QFileInfo(name).isFile() ? name : QString();
}

QString TBackupForm::NewBackupTask(const QString& aDir, bool aFtp, const TFtpParams& aFtpPar)
{
    // A result of 2 ends the call here: the window is not shown and the caller gets an empty name.
    if (FFiles->ApplyWizardTask(aDir, aFtp, aFtpPar) == 2)
        return QString();
    setSizeGripEnabled(true);
    // The wizard's task is shown as it is: the opening must not reset it to a new task.
    FEditor->ShowPageIndex = 0;
    FKeepTask = true;
    exec();
    const QString name = FTask.ActTaskName;
    return !name.isEmpty() && QFileInfo(name).isFile() ? name : QString();
}

bool TBackupForm::GetDefaultTask(QString& aDefaultTask)
{
    TTaskFileDialogs::TFileRequest request;
    request.Title = _("Select default backup task");
    // For "/data/tasks/daily.buj" the dialog starts in /data/tasks with the file name daily.buj.
    // With no default yet, or when its folder is gone, it starts in ActiveTaskDir.
    const QString folder = QFileInfo(aDefaultTask).absolutePath();
    request.InitialDir
        = !aDefaultTask.isEmpty() && QFileInfo(folder).isDir() ? folder : ActiveTaskDir;
    request.FileName = QFileInfo(aDefaultTask).fileName();
    request.DefaultExt = u"buj"_s;
    // Captions and patterns alternate, separated by bars: first the tasks, then all files.
    request.Filter = SafeFormat(_("Backup tasks|*.%s"), {u"buj"_s}) + u'|' + _("all|*.*");
    QString chosen;
    // The caller's value is overwritten only after a choice; a cancel leaves it as it was.
    if (!FDialogs->OpenFile(request, chosen))
        return false;
    aDefaultTask = chosen;
    return true;
}

void TBackupForm::UpdateLanguage()
{
    setWindowTitle(MakeCaption(_("Configure backup task"), QString()));
    FEditor->ShowFileTotals();
    FEditor->UpdateTaskCaption();
    ShowMainPage(epDirectories);
    ShowSelectionPage(spSubDirs);
    ShowToolsPage(tpDirs);
}

// --- showing and closing

void TBackupForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Guarded([this] { FormShow(); });
}

void TBackupForm::FormShow()
{
    FOpening = true;
    // The flag is cleared even when a step below throws; otherwise reject would refuse to close
    // the window from then on.
    const auto opened = qScopeGuard([this] { FOpening = false; });
    FEditor->FirstInit = false;
    if (FKeepTask) {
        // Used up here, so that the next opening goes through InitTask again.
        FKeepTask = false;
        FEditor->UpdateTaskCaption(FTask.ActTaskName.isEmpty() ? ctNew : ctNewTask);
    } else {
        FEditor->InitTask();
    }
    // Filling the field must not look like typing: with signals on, the change handlers would run
    // for a text that comes from the task itself.
    BuZiel->blockSignals(true);
    BuZiel->setEditText(FTask.Destination);
    BuZiel->blockSignals(false);
    rbFtp->setChecked(FTask.BuFtp);
    rbWin->setChecked(!FTask.BuFtp);
    LastBuTime->setText(FTask.LastBackupText);
    lblLastSave->setVisible(!FTask.LastBackupText.isEmpty());
    ShowSelectionPage(spSubDirs);
    // An index outside the tabs is clamped: with three tabs, 7 opens the last one and -1 the
    // first.
    pcMain->setCurrentIndex(qBound(0, FEditor->ShowPageIndex, pcMain->count() - 1));
    FEditor->ShowPageIndex = 0;
    RestoreLayout(true);
    // The refresh below depends on whether a source can be reached, so this is found out first.
    FEditor->RefreshSourceAvailability();
    ShowToolsPage(tpDirs);
    FEditor->LastIndex = -1;
    // "Always scan directories on opening the task editor".
    const bool scan = ProgramSettings.StartSettings.ScanOnStart;
    // The setting is passed twice, for the status display and for the rescan.
    FEditor->RefreshSelectedDir(scan, scan, true);
    raise();
    activateWindow();
}

void TBackupForm::reject()
{
    // While the opening runs, the modal loop has not started yet: a close then would leave it
    // running for a hidden window. And while a scan runs the editor is disabled and its lists
    // are being rebuilt: the status window's Cancel ends the scan, the close comes after.
    if (FOpening || !isEnabled())
        return;
    // Stays false when the question or the save throws: Guarded has shown the error by then, and
    // the window must stay open so that the changes are not lost.
    bool mayClose = false;
    Guarded([this, &mayClose] { mayClose = FEditor->AskSaveChanges() < 2; });
    if (!mayClose)
        return;
    // Closes a status window that may still be open, before the dialog itself goes.
    HideBusyStatus();
    QDialog::reject();
}

void TBackupForm::hideEvent(QHideEvent* event)
{
    // Stored on hiding, so that the ways out of the dialog need not do it themselves, and before
    // the base class runs, while window and splitters still have their sizes.
    StoreLayout();
    StoreSettings();
    QDialog::hideEvent(event);
}

void TBackupForm::keyPressEvent(QKeyEvent* event)
{
    // Takes plain F6 only; other keys go on to QDialog, which handles Escape and Enter.
    if (event->key() == Qt::Key_F6 && event->modifiers() == Qt::NoModifier) {
        Guarded([this] { FEditor->Sources().itUpdateTreeClick(); });
        return;
    }
    QDialog::keyPressEvent(event);
}

void TBackupForm::UpdateItemClick()
{
    FEditor->Sources().UpdateItemClick();
}

void TBackupForm::DefaultsizeItemClick()
{
    FSettings->SetDefaultSize();
    RestoreLayout(false);
}

void TBackupForm::SetSettings(TEditorSettings* settings)
{
    // The record is used in place, not copied: hiding the window writes into it, so the caller's
    // record must stay alive until another one is set or the window is gone.
    FSettings = settings ? settings : &FOwnSettings;
    ApplySettings();
}

void TBackupForm::ApplySettings()
{
    // The type lists are worked on directly in the record, which is why StoreSettings has nothing
    // to write back for them.
    FEditor->TypeLists().SetTypeLists(&FSettings->TypeLists);
    FTaskList->AssignList(FSettings->TaskList);
    FEditor->Destination().SetHistory(FSettings->DestHistory);
    // The cast fails for the plain placeholder of BuildDestPanel, and the text is then left out.
    if (auto* panel = qobject_cast<TDestPanel*>(DestPanel))
        panel->SetDestText(FSettings->LastDest);
    FTask.LastLogFile = FSettings->LastLog;
    ShellTree->edFolder->setText(FSettings->LastDir);
}

void TBackupForm::StoreSettings()
{
    FSettings->TaskList = FTaskList->Items();
    QStringList destinations;
    // The history is cut to its first MaxDestHistory entries, in the order of the drop-down list.
    for (int i = 0; i < BuZiel->count() && i < MaxDestHistory; ++i)
        destinations << BuZiel->itemText(i);
    FSettings->DestHistory = destinations;
    // Stored apart from the history, as the text in the field need not be one of its entries.
    FSettings->LastDest = BuZiel->currentText();
    FSettings->LastLog = FTask.LastLogFile;
    FSettings->LastDir = ShellTree->edFolder->text();
}

// The window gets its size first and the splitters follow, because their shares are taken from the
// resulting width and height. With aRestore false the stored values are passed over and the design
// shares are used.
void TBackupForm::RestoreLayout(bool aRestore)
{
    TFormProps& form = FSettings->UForm;
    if (aRestore) {
        // While UseDefault is set, the size given in the constructor stays.
        if (!form.UseDefault) {
            RestoreForm(form.FormPos, this);
            if (form.ws == ewsMaximized)
                setWindowState(Qt::WindowMaximized);
        }
    } else {
        // A maximised window is brought back to normal first, so that the new size takes effect.
        setWindowState(Qt::WindowNoState);
        const QSize size = FSettings->DefaultClientSize(FormPpi(this));
        resize(size);
    }
    const int clientWidth = width();
    const int toolsWidth
        = aRestore ? ToolsAreaWidth(form.CWidth, Pcw, clientWidth) : FromPerMille(Pcw, clientWidth);
    // The two widths add up to the client width: 1200 with a tools area of 300 gives 900 and 300.
    // The lower bound avoids a negative size when the tools area would be wider than the window.
    spMain->setSizes({qMax(0, clientWidth - toolsWidth), toolsWidth});
    // Before its first layout the splitter can be lower than designed, so at least the scaled
    // design height counts. QSplitter spreads a difference between the sum of the sizes and its
    // real height by their relative weight.
    const int pagesHeight = qMax(spDirectories->height(), ScaleToFormPpi(DesignPagesHeight, this));
    const int selections = aRestore ? SelectionsAreaHeight(form.SHeight, Psh, pagesHeight)
                                    : FromPerMille(Psh, pagesHeight);
    // With the design share, 638 per mille of 600 pixels give about 383 to the selections and
    // leave 217 to the source list.
    spDirectories->setSizes({qMax(0, pagesHeight - selections), selections});
    // The next restore then uses the position that StoreLayout has put into the record.
    form.UseDefault = false;
}

void TBackupForm::StoreLayout()
{
    const QList<int> tools = spMain->sizes();
    const QList<int> pages = spDirectories->sizes();
    const int ws = isMaximized() ? ewsMaximized : ewsNormal;
    // The list's value() gives 0 instead of reading past the end if a splitter reports fewer
    // parts.
    StoreLayoutRatios(FSettings->UForm, ws, tools.value(1), width(), pages.value(1),
                      pages.value(0) + pages.value(1));
    // A maximised window leaves the normal position stored earlier untouched, so it can go back to
    // it later.
    if (ws == ewsNormal)
        StoreForm(FSettings->UForm.FormPos, this);
}

bool TBackupForm::SaveForPrompt(QPoint pos)
{
    // The checks come first, then the question about risky options; a no from either ends the call
    // with nothing saved.
    TTaskChecks checks(FTask, *FEditor);
    if (!checks.CheckTaskSettings())
        return false;
    if (!ConfirmRiskyOptions(FTask, pos, _("Do you really want to save this task?")))
        return false;
    if (!FTask.ActTaskName.isEmpty())
        FFiles->SaveCurrentTask();
    else
        FFiles->ConfirmAndSaveTask(false);
    // A save that failed or was cancelled keeps the editor open: closing would lose the changes.
    return FEditor->EditStatus == esSaved;
}

// --- TEditorView

void TBackupForm::ShowBusyStatus(const QString& titel, const QString& stat2, bool allowBreak,
                                 int aInterval)
{
    // An unset AppMinimized counts as not minimised. When minimised, no status window appears, but
    // the editor is disabled all the same, and reject refuses to close it in that state.
    if (!AppMinimized || !AppMinimized()) {
        StatusWindow().ShowStatus(CenterOnScreen, titel, stat2, allowBreak, aInterval);
        FBusyShown = true;
    }
    setEnabled(false);
}

void TBackupForm::HideBusyStatus()
{
    // The status window is not this form's own, so it is closed only if ShowBusyStatus has opened
    // it.
    if (FBusyShown && StatusWindow().isVisible())
        StatusWindow().close();
    FBusyShown = false;
    setEnabled(true);
    // Raising is left out for a hidden editor, as this is also called while nothing is shown.
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

void TBackupForm::BusyStatusText(int index, const QString& text)
{
    if (!FBusyShown)
        return;
    if (index == 1)
        StatusWindow().SetStatus(text);
    else
        StatusWindow().SetInfo(text);
}

bool TBackupForm::BusyStopped() const
{
    // Without a status window there is no Cancel to press, so the work is not reported as stopped.
    return FBusyShown && StatusWindow().Stopped;
}

void TBackupForm::ProcessMessages()
{
    // Lets the status window repaint and take its Cancel during long work. Other events are
    // handled too, so code called from here must expect handlers to run in between; user input to
    // the editor is held off because ShowBusyStatus has disabled it.
    QCoreApplication::processEvents();
}

void TBackupForm::EnableSave(bool enabled)
{
    sbSaveTask->setEnabled(enabled);
    // The item is made by BuildMenu, later than the button, so it may not be there yet.
    if (itmSave)
        itmSave->setEnabled(enabled);
}

void TBackupForm::ShowTaskCaption(const QString& label, const QString& hint)
{
    laTaskName->setText(label);
    paTop->setToolTip(hint);
}

void TBackupForm::ShowMainPage(TEditorPage page)
{
    pcMain->setCurrentIndex(int(page));
}

TEditorPage TBackupForm::CurrentMainPage() const
{
    return TEditorPage(pcMain->currentIndex());
}

void TBackupForm::ShowSelectionPage(TSelectionPage page)
{
    pcSelection->setCurrentIndex(int(page));
    // The navigation decides anew at each call whether the types tab is offered. If the tab to be
    // hidden is the current one, Qt moves on to another.
    pcSelection->setTabVisible(pcSelection->indexOf(tsTypes),
                               FEditor->Navigation().TypesTabShown());
}

void TBackupForm::ShowToolsPage(TToolsPage page)
{
    pcTools->setCurrentIndex(int(page));
}

// The points are in screen coordinates, ready for placing a dialog or a menu.
QPoint TBackupForm::AnchorPos(TEditorAnchor anchor) const
{
    switch (anchor) {
    case eaProcessGroup:
        return gbProcess->mapToGlobal(QPoint(0, 0));
    case eaMouse:
        return QCursor::pos();
    case eaAddButton:
        // The lower left corner, so that what opens there does not cover the button.
        return ShellTree->AddBtn->mapToGlobal(QPoint(0, ShellTree->AddBtn->height()));
    case eaSizeGroup:
        // The upper right corner, so that a dialog opens beside the group.
        return FilesPage->gbSize->mapToGlobal(QPoint(FilesPage->gbSize->width(), 0));
    case eaRemoveButton:
        return SourceList->RemBtn->mapToGlobal(QPoint(0, 0));
    case eaRemoveButtonBottom:
        return SourceList->RemBtn->mapToGlobal(
            QPoint(SourceList->RemBtn->width(), SourceList->RemBtn->height()));
    case eaCentre:
    default:
        // Needs no widget but the window itself, so Guarded can use it for errors from whichever
        // page.
        return mapToGlobal(rect().center());
    }
}

} // namespace qv
