// How the user moves about the editor: its keys, the helper menu of every page and group, the
// page switches with what each refreshes, and the help topics. Keys and menu items are data
// (lists of steps) that one small interpreter runs; the window carries the steps out on its
// controls, which it finds by their names, so a control that is not built is simply skipped.
#pragma once

#include "editor/BackupEditor.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace qv {

// What one step of a key or a menu item does.
enum TNavStepKind : int {
    nkMainPage, // Arg: the main page (TEditorPage)
    nkSelectionPage, // Arg: the selection page (TSelectionPage)
    nkToolsPage, // Arg: the tools page (TToolsPage), refreshed (ShowToolsPage)
    nkIfTypesTab, // the steps after it run only while the tab "Types" is shown
    nkFocus, // Control gets the focus when it is visible and enabled
    nkClick, // Control (a button or a menu item) is clicked when it exists and is enabled
    nkCheck, // Control (a radio button) is checked, its click handler runs
    nkSelectRow, // row Arg of the list Control is selected
    nkHandler, // handler Arg (TNavHandler)
};

// The handlers a step may call. Up to nhLastLogic they are the editor's own; the rest are the
// window's (menus and the hint of the focused control).
enum TNavHandler : int {
    nhHelpBackup, // "Data backups": the help topic of the editor's state
    nhHelpOverview,
    nhHelpLicense,
    nhVersion,
    nhHomepage,
    nhUpdateView, // "Update view"
    nhShowFileFilters, // the page "Files" loaded from the selected entry
    nhRefreshChanged, // the selected entry's type statistics anew when its subfolders changed
    nhApplyDirFilter,
    nhEditDirFilter,
    nhFilterBtn, // the file-name filter
    nhExtFilterBtn, // the type filter
    nhBackupPreview, // "Show all files to be backed up ..." of the selected entry
    nhBackupInfo, // "Show all files to be backed up ..." of every ticked entry
    nhAccount, // "Connect to network resource using different credentials"
    nhDriveId, // edit the drive identifier
    nhOptionPage0, // option sub-page 0 ... 14: nhOptionPage0 + index
    nhLastLogic = nhOptionPage0 + 14,
    nhMainMenu, // pmMain at the bottom-right corner of sbMenu
    nhHelperMenu, // pmHelper at the window's top-right corner
    nhHint, // the focused control's hint as a self-closing message
};

struct TNavStep
{
    TNavStepKind Kind = nkHandler;
    int Arg = 0;
    QString Control;
};
using TNavSteps = QList<TNavStep>;

// One key of the window: Key is a Qt::Key; Ctrl and Shift must match (other modifiers are not
// looked at); with Focused set the key counts only while that control has the focus.
struct TNavKey
{
    int Key = 0;
    bool Ctrl = false;
    bool Shift = false;
    QString Focused;
    TNavSteps Steps;
};

// One item of a menu, below the submenus of Path. An item without action is shown disabled.
struct TNavMenuItem
{
    QStringList Path;
    QString Text;
    TNavSteps Steps;
    bool Enabled = true;
    // Shown only while the program has a home page address.
    bool NeedsHomepage = false;
};
using TNavMenu = QList<TNavMenuItem>;

// The editor's state the help topic depends on.
struct THelpState
{
    TEditorPage MainPage = epDirectories;
    // The selection pages (their tabs or a control on them) have the focus.
    bool SelectionFocused = false;
    TSelectionPage SelectionPage = spSubDirs;
    bool Ftp = false;
};

// The help page and anchor for the state (first match wins).
QString HelpTopicOf(const THelpState& state);

// The tables, with the texts in the interface language of the moment.
QList<TNavKey> EditorKeys();
TNavMenu HelperMenuItems();
TNavMenu TaskMenuItems();
TNavMenu HelpMenuItems();

// What the window does for the steps.
class TNavigationView
{
public:
    virtual ~TNavigationView() = default;
    // The control of that name exists, is shown and enabled, and gets the focus (a group box
    // hands it to its first control that takes it).
    virtual void FocusControl(const QString& name) = 0;
    // Clicks the button or triggers the menu item of that name when it exists and is enabled.
    virtual void ClickControl(const QString& name) = 0;
    // Checks the radio button or check box of that name (running its click handler) unless it
    // is checked already or disabled.
    virtual void CheckControl(const QString& name) = 0;
    virtual void SelectRow(const QString& name, int row) = 0;
    // The window's own handlers (nhMainMenu and after).
    virtual void RunWindowHandler(TNavHandler handler) = 0;
    // Shows or hides the tab "Types" of the selection area.
    virtual void SetTypesTabVisible(bool visible) = 0;
    // The user chose the tools page "Directories": the folder tree gets the focus and the add
    // button its singular caption.
    virtual void ToolsDirsChosen() = 0;
    // The editor's state for the help topic: the selection pages have the focus, the page
    // they show.
    virtual bool SelectionFocused() const = 0;
    virtual TSelectionPage CurrentSelectionPage() const = 0;
};

// The program's version information box (tests put in their own).
class TVersionInfoBox
{
public:
    virtual ~TVersionInfoBox() = default;
    // The program's version box centred on the active window's monitor; Pos (the centre of the
    // active window) is where a box of a test's own may appear.
    virtual void ShowVersionInfo(QPoint pos);
};

class TEditorNavigation
{
public:
    explicit TEditorNavigation(TBackupEditor& editor);
    TEditorNavigation(const TEditorNavigation&) = delete;
    TEditorNavigation& operator=(const TEditorNavigation&) = delete;

    // The window side (not owned; null: steps for the window are skipped).
    void SetView(TNavigationView* view) { FView = view; }
    // The version box (not owned; null: the program title in an info box).
    void SetVersionInfo(TVersionInfoBox* box) { FVersionBox = box ? box : &FOwnVersionBox; }

    // --- keys and menus
    // A key pressed anywhere in the window (the window previews them); Focused is the name of
    // the control with the focus. True when the key was the editor's.
    bool FormKeyDown(int key, bool ctrl, bool shift, const QString& focused);
    void RunSteps(const TNavSteps& steps);
    void RunHandler(TNavHandler handler);

    // --- pages
    bool ShowToolsPage(TToolsPage page);
    void ShowSelectionPage(TSelectionPage page);
    // The tab "Types" is shown: no source entry is selected or the selected one is a folder
    // tree with subfolder selection.
    bool TypesTabShown() const;
    // The user chose another tools page.
    void pcToolsChange(TToolsPage page);
    // The user may switch the selection pages: a source entry is selected and the editor is
    // not filling its controls.
    bool pcSelectionChanging() const;
    void pcSelectionChange(TSelectionPage page);
    // A click on the selection tabs while Page is shown.
    void pcSelectionMouseDown(TSelectionPage page);
    void pcMainChange(TEditorPage page);

    // --- help
    QString HelpTopic() const;
    void itmHelpBackupClick();
    // The text F11 shows on the source list: the check mark of the selected entry; empty
    // without a selected entry.
    QString SourceHintText() const;
    // The home page address of the program settings, empty for none.
    QUrl Homepage() const;
    void HomepageItemClick();
    void InfoItemClick();

private:
    TBackupEditor& FEditor;
    TNavigationView* FView = nullptr;
    TVersionInfoBox FOwnVersionBox;
    TVersionInfoBox* FVersionBox = nullptr;
};

} // namespace qv
