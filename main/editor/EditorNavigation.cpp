/*
 * Turns key presses and menu choices in the backup editor into lists of small steps and runs them
 * one after the other. Builder functions assemble the steps into tables for keys and menus;
 * FormKeyDown looks a key up in its table and hands the steps to RunSteps, which switches pages,
 * passes control names to the window and sends handler numbers on to RunHandler. Page switches
 * also refresh what the new page shows and hide the types tab when the selected source entry has
 * no use for it. Order within a list matters, since a page has to be shown before a control on it
 * can take the focus. Steps for the window need a view to be set, while page switches and the
 * editor's own handlers work without one.
 */
#include "editor/EditorNavigation.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/ProcessUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "editor/DestinationEdit.h"
#include "editor/EditorPreview.h"
#include "editor/FileFilters.h"
#include "editor/MethodSettings.h"
#include "editor/OptionPages.h"
#include "editor/SourceList.h"
#include "editor/SubDirTree.h"
#include "editor/TypeLists.h"
#include "editor/TypeSelection.h"
#include "platform/Gettext.h"
#include "shell/VersionInfo.h"
#include "task/ExtList.h"
#include "task/TaskData.h"

#include <Qt>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The builders from here to Handler pack one step each. A page or handler enumerator is stored in
// Arg as a plain int and RunSteps casts it back according to the kind, so a kind must be paired
// with its own enum: nothing checks that a number belongs to it.
TNavStep MainPage(TEditorPage page)
{
    return {nkMainPage, int(page), {}};
}
TNavStep SelPage(TSelectionPage page)
{
    return {nkSelectionPage, int(page), {}};
}
TNavStep Tools(TToolsPage page)
{
    return {nkToolsPage, int(page), {}};
}
// A gate rather than an action: RunSteps stops at it when the types tab is hidden, so the steps
// placed before it run in either case.
TNavStep IfTypes()
{
    return {nkIfTypesTab, 0, {}};
}
TNavStep Focus(const QString& name)
{
    return {nkFocus, 0, name};
}
TNavStep Click(const QString& name)
{
    return {nkClick, 0, name};
}
TNavStep Check(const QString& name)
{
    return {nkCheck, 0, name};
}
TNavStep Handler(TNavHandler handler)
{
    return {nkHandler, int(handler), {}};
}
// Opens one option sub-page. The row in lbOptions is selected only when a view is set, so the
// handler step is what shows the sub-page in any case. The index travels inside the handler
// number: OptionPage(3) gives nhOptionPage0 + 3, and RunHandler subtracts nhOptionPage0 to get 3
// back. The index must stay within 0 to 14, the range reserved in TNavHandler.
TNavSteps OptionPage(int index)
{
    return {MainPage(epOptions),
            {nkSelectRow, index, u"lbOptions"_s},
            Handler(TNavHandler(nhOptionPage0 + index))};
}

// The four base actions of the helper menu.
TNavSteps Sources()
{
    // The focus comes last because FocusControl takes only a control that is shown, and the tree
    // is on the page that the steps before it bring up. Menu items append their own click or check
    // after this, so those find the page open too.
    return {Tools(tpDirs), MainPage(epDirectories), SelPage(spSubDirs), Focus(u"DirTreeView"_s)};
}
TNavSteps Files()
{
    return {Tools(tpDirs), MainPage(epDirectories), SelPage(spFiles), Focus(u"FilterBtn"_s)};
}
// The main page comes before the gate and everything else after it. With the types tab hidden the
// user still lands on the directories page, but neither the selection page, the tools page nor the
// focus changes, and a click that a menu item appends is not carried out either.
TNavSteps TypesThen(const QString& focus)
{
    return {MainPage(epDirectories), IfTypes(), SelPage(spTypes), Tools(tpFileTypes), Focus(focus)};
}
TNavSteps Types()
{
    return TypesThen(u"lvInclude"_s);
}
TNavSteps TypeLists()
{
    return TypesThen(u"FilterListe"_s);
}

// Appends a single step to a list; joining two lists is done by QList's own operator. The list is
// taken by value, so a shared prefix such as subDirs in EditorKeys stays unchanged however many
// keys extend it.
TNavSteps operator+(TNavSteps steps, const TNavStep& more)
{
    steps.append(more);
    return steps;
}

} // namespace

// The main page is tested first, so the settings and options pages win even when the selection
// area is reported as focused. The FTP flag counts only when neither of them is shown and the
// selection area has no focus: an FTP task with the focus on the files page gets the filesel
// topic, not the ftp one.
QString HelpTopicOf(const THelpState& state)
{
    if (state.MainPage == epSettings)
        return u"qv-settings.html"_s;
    if (state.MainPage == epOptions)
        return u"qv-options.html"_s;
    if (state.SelectionFocused) {
        switch (state.SelectionPage) {
        case spFiles:
            return u"qv-selections.html#filesel"_s;
        case spTypes:
            return u"qv-selections.html#types"_s;
        default:
            return u"qv-selections.html#subdir"_s;
        }
    }
    return state.Ftp ? u"qv-task.html#ftp"_s : u"qv-task.html#budialog"_s;
}

// Each combination of key, Ctrl, Shift and focused control occurs once here, and a new entry
// should keep to that, because FormKeyDown runs only the first match. Letters with Ctrl alone
// mostly go to a page or control, those with Ctrl and Shift also run a handler there. Return and
// Enter are separate keys in Qt, the second being the one on the numeric keypad, so both are
// listed for paDriveId.
QList<TNavKey> EditorKeys()
{
    const TNavSteps subDirs {MainPage(epDirectories), SelPage(spSubDirs)};
    const TNavSteps files {MainPage(epDirectories), SelPage(spFiles)};
    return {
        {Qt::Key_F1, false, false, {}, {Handler(nhHelpBackup)}},
        {Qt::Key_F2, false, false, {}, {Handler(nhHelpOverview)}},
        {Qt::Key_F5, false, false, {}, {Handler(nhUpdateView)}},
        {Qt::Key_F10, false, false, {}, {Handler(nhMainMenu)}},
        {Qt::Key_F11, false, false, {}, {Handler(nhHint)}},
        {Qt::Key_F12, false, false, {}, {Handler(nhHelperMenu)}},
        {Qt::Key_Return, false, false, u"paDriveId"_s, {Handler(nhDriveId)}},
        {Qt::Key_Enter, false, false, u"paDriveId"_s, {Handler(nhDriveId)}},
        {Qt::Key_B, true, false, {}, subDirs + Focus(u"SelectedDirBox"_s)},
        {Qt::Key_D, true, false, {}, TNavSteps {Tools(tpDirs)} + subDirs + Click(u"btFolder"_s)},
        {Qt::Key_F, true, false, {}, files + Handler(nhShowFileFilters)},
        {Qt::Key_O, true, false, {}, {MainPage(epOptions), Focus(u"gbSync"_s)}},
        {Qt::Key_S, true, false, {}, {MainPage(epSettings), Focus(u"gbDestMode"_s)}},
        {Qt::Key_T,
         true,
         false,
         {},
         {Tools(tpDirs), MainPage(epDirectories), Click(u"btnDestDir"_s)}},
        {Qt::Key_U, true, false, {}, subDirs + Focus(u"rbExcludeDirs"_s)},
        {Qt::Key_Y,
         true,
         false,
         {},
         {MainPage(epDirectories), IfTypes(), SelPage(spTypes), Tools(tpFileTypes)}},
        {Qt::Key_A, true, true, {}, subDirs + Handler(nhApplyDirFilter)},
        {Qt::Key_B, true, true, {}, subDirs + Handler(nhBackupPreview)},
        {Qt::Key_D, true, true, {}, subDirs + Handler(nhEditDirFilter)},
        {Qt::Key_F, true, true, {}, files + Handler(nhFilterBtn)},
        {Qt::Key_Y,
         true,
         true,
         {},
         {MainPage(epDirectories), IfTypes(), SelPage(spTypes), Handler(nhExtFilterBtn),
          Handler(nhRefreshChanged), Tools(tpFileTypes), Focus(u"IncludeRB"_s)}},
    };
}

// Control names are plain strings matched by the window at run time, so renaming a control there
// without changing it here is not noticed by the compiler. The path gives the submenus from the
// outside in; items with equal paths belong to the same submenu.
TNavMenu HelperMenuItems()
{
    TNavMenu m;
    const QStringList local {_("Backup destination"), _("Local or network")};
    m.append({local, _("Select"), {Check(u"rbWin"_s)}});
    m.append({local, _("Select backup destination directory"), {Click(u"btnDestDir"_s)}});
    m.append(
        {local, _("Edit backup destination directory"), {Check(u"rbWin"_s), Focus(u"BuZiel"_s)}});
    // Runs as a handler on the editor's backup method part, so unlike the click steps around it
    // this item does not depend on a view.
    m.append({local,
              _("Connect to network resource using different credentials"),
              {Handler(nhAccount)}});
    m.append({local, _("Use volume name instead of mount point"), {Click(u"itmVolume"_s)}});
    m.append({local, _("Insert placeholder"), {Click(u"itmPlaceholder"_s)}});
    const QStringList ftp {_("Backup destination"), _("FTP server")};
    m.append({ftp, _("Select"), {Check(u"rbFtp"_s)}});
    // Enabled has to be switched off explicitly. Empty steps alone leave an item enabled, as
    // "Cancel" in the task menu shows.
    m.append({ftp, _("FTP connection"), {}, false});

    const QStringList dirs {_("Directories to be backed up")};
    m.append({dirs, _("Select and add directory to task"), Sources() + Click(u"btFolder"_s)});
    m.append({dirs, _("Select and add files to task"), Sources() + Click(u"btAddFile"_s)});
    m.append(
        {dirs, _("List of directories to be backed up"), Sources() + Focus(u"SelectedDirBox"_s)});
    m.append({dirs, _("Remove selected directory from task"), Sources() + Click(u"RemBtn"_s)});

    const QStringList sub {_("Detailed selections"), _("Subdirectories")};
    m.append({sub, _("Select"), Sources()});
    m.append({sub, _("All except tagged"), Sources() + Check(u"rbExcludeDirs"_s)});
    m.append({sub, _("Tagged only"), Sources() + Check(u"rbIncludeDirs"_s)});
    // Adds a third level to the path, so these items end up under Detailed selections,
    // Subdirectories, Directory filters.
    const QStringList filters = sub + QStringList {_("Directory filters")};
    m.append({filters, _("Edit"), Sources() + Click(u"EditDirFilterBtn"_s)});
    m.append({filters, _("Apply"), Sources() + Click(u"ApplyDirFilterBtn"_s)});
    m.append({filters, _("Remove"), Sources() + Click(u"RemDirFilterBtn"_s)});
    m.append({sub, _("Update view"), Sources() + Click(u"btnUpdate"_s)});

    const QStringList files {_("Detailed selections"), _("Files")};
    m.append({files, _("Select"), Files()});
    m.append({files, _("Edit filename filter"), Files() + Handler(nhFilterBtn)});
    m.append({files, _("Time slot"), Files() + Focus(u"cbTimeSlot"_s)});
    m.append({files, _("Update view"), Files() + Click(u"btnFilesUpdate"_s)});

    const QStringList types {_("Detailed selections"), _("Types")};
    m.append({types, _("Select"), Types()});
    m.append(
        {types, _("Apply a filter for file type selection"), Types() + Click(u"ExtFilterBtn"_s)});
    m.append({types, _("Include all file types"), Types() + Click(u"AlleAnBtn"_s)});
    m.append({types, _("Include selected file types"), Types() + Click(u"AnBtn"_s)});
    m.append({types, _("Exclude all file types"), Types() + Click(u"AlleAusBtn"_s)});
    m.append({types, _("Update view"), Types() + Click(u"btnTypesUpdate"_s)});

    const QStringList lists {_("Detailed selections"), _("Preconfigured file type lists")};
    m.append({lists, _("Select"), TypeLists()});
    m.append({lists, _("New"), TypeLists() + Click(u"NeuFilterBtn"_s)});
    m.append({lists, _("Update"), TypeLists() + Click(u"UpdateFilterBtn"_s)});
    m.append({lists, _("Apply"), TypeLists() + Click(u"UseFilter"_s)});
    m.append({lists, _("Remove"), TypeLists() + Click(u"DelFilterBtn"_s)});
    m.append({lists, _("Load"), TypeLists() + Click(u"LoadFilterBtn"_s)});
    m.append({lists, _("Save"), TypeLists() + Click(u"SaveFilterBtn"_s)});

    const QStringList settings {_("Task settings")};
    m.append({settings, _("Select"), {MainPage(epSettings), Focus(u"gbDestMode"_s)}});
    const QStringList single {_("Task settings"), _("Backup method"), _("Separate files")};
    const QList<std::pair<QString, QString>> singles {
        {_("Separate directories for drives"), u"rbDrives"_s},
        {_("Full original directory structure"), u"rbOrigin"_s},
        {_("Separated by root directory"), u"rbRoot"_s},
        {_("One directory without full path"), u"rbOneDir"_s}};
    // The button of the method is checked before the one for its variant, so that its click
    // handler has already run when the variant is chosen. The zip items below follow the same
    // order.
    for (const auto& [text, name] : singles)
        m.append({single, text, {MainPage(epSettings), Check(u"rbSingle"_s), Check(name)}});
    const QStringList zip {_("Task settings"), _("Backup method"), _("Zip archive(s)")};
    const QList<std::pair<QString, QString>> zips {
        {_("All files into one zip archive"), u"rbOneZip"_s},
        {_("Separated by root directory"), u"rbZipRoot"_s},
        {_("Separated by drive and subdirectory"), u"rbZipDir"_s},
        {_("Separated by subdirectory"), u"rbZipOrg"_s}};
    for (const auto& [text, name] : zips)
        m.append({zip, text, {MainPage(epSettings), Check(u"rbZip"_s), Check(name)}});
    m.append({zip, _("Name of zip archive"), {}, false});
    m.append({settings, _("Backup mode"), {MainPage(epSettings), Focus(u"BuModeCB"_s)}});
    m.append({settings, _("File processing"), {MainPage(epSettings), Focus(u"gbProcess"_s)}});
    m.append({settings, _("Miscellaneous"), {MainPage(epSettings), Focus(u"gbOther"_s)}});

    const QStringList options {_("Other options")};
    const QList<std::pair<QString, QString>> groups {
        {_("Synchronize backup directory"), u"gbSync"_s},
        {_("Security backup of old file versions"), u"gbSecure"_s},
        {_("Settings for automatic E-Mail delivery after backup"), u"gbMail"_s},
        {_("Apply external programs before and after backup"), u"gbExtProg"_s}};
    for (const auto& [text, name] : groups)
        m.append({options, text, {MainPage(epOptions), Focus(name)}});
    const QStringList misc {_("Other options"), _("Miscellaneous")};
    // The position in this list is the sub-page number passed to OptionPage, so the order must
    // match the option pages: "Log settings" is at position 3, the number TaskMenuItems uses too.
    // The 15 entries fill the reserved handler range exactly. A 16th would get nhOptionPage0 + 15,
    // which is nhMainMenu, and would open the main menu instead of a page; nhLastLogic has to grow
    // along with the list.
    const QStringList pages {_("Task description"), _("Task security"),       _("Log file"),
                             _("Log settings"),     _("Filename processing"), _("Junction points"),
                             _("Copy settings"),    _("Copy time out"),       _("Copy priority"),
                             _("Transfer speed"),   _("Timestamp file"),      _("Skip directories"),
                             _("Scan directories"), _("Power options"),       _("Removable media")};
    for (int i = 0; i < pages.size(); ++i)
        m.append({misc, pages[i], OptionPage(i)});
    return m;
}

// The items have no path, so they sit at the top level. "Cancel" is enabled but has no steps:
// choosing it runs an empty list and changes nothing.
TNavMenu TaskMenuItems()
{
    return {
        {{}, _("Save task"), {Click(u"sbSaveTask"_s)}},
        {{}, _("Save task as ..."), {Click(u"sbSaveTaskAs"_s)}},
        {{}, _("Start backup"), {Click(u"StartBtn"_s)}},
        {{}, _("Create Desktop shortcut ..."), {Click(u"bbShortcut"_s)}},
        {{}, _("Show all files to be backed up ..."), {Handler(nhBackupInfo)}},
        {{}, _("Log settings"), OptionPage(3)},
        {{}, _("Task description"), OptionPage(0)},
        {{}, _("Cancel"), {}},
    };
}

// The fourth value of an item is Enabled and the fifth NeedsHomepage, which is why "Homepage" has
// to spell out the first true to reach the second.
TNavMenu HelpMenuItems()
{
    return {
        {{}, _("Data backups"), {Handler(nhHelpBackup)}},
        {{}, _("Overview"), {Handler(nhHelpOverview)}},
        {{}, _("License"), {Handler(nhHelpLicense)}},
        // No change log and no references ship with the program.
        {{}, _("Changelog"), {}, false},
        {{}, _("References"), {}, false},
        {{}, _("Homepage"), {Handler(nhHomepage)}, true, true},
        {{}, _("Version"), {Handler(nhVersion)}},
    };
}

void TVersionInfoBox::ShowVersionInfo(QPoint /*pos*/)
{
    qv::ShowVersionInfo(dmActiveForm);
}

// The version box starts out as the object's own member, and SetVersionInfo goes back to it when
// given null, so FVersionBox is never null. It points into this very object, which a copy would
// get wrong; copying is deleted in the class.
TEditorNavigation::TEditorNavigation(TBackupEditor& editor)
    : FEditor(editor)
    , FVersionBox(&FOwnVersionBox)
{
}

// The table is built anew for each key press, and the first entry that fits is run. An entry
// without a control name fits wherever the focus is; Return fits only while paDriveId has it, and
// elsewhere the result is false. True means that the key was found in the table, even if its steps
// stopped early or had no view to act on.
bool TEditorNavigation::FormKeyDown(int key, bool ctrl, bool shift, const QString& focused)
{
    for (const TNavKey& k : EditorKeys()) {
        if (k.Key == key && k.Ctrl == ctrl && k.Shift == shift
            && (k.Focused.isEmpty() || k.Focused == focused)) {
            RunSteps(k.Steps);
            return true;
        }
    }
    return false;
}

// Steps run strictly in order and report no failure: a control step without a view is passed over
// and the next one still runs. The one thing that ends a list early is the gate for the types tab.
void TEditorNavigation::RunSteps(const TNavSteps& steps)
{
    for (const TNavStep& step : steps) {
        switch (step.Kind) {
        case nkMainPage:
            FEditor.View().ShowMainPage(TEditorPage(step.Arg));
            break;
        case nkSelectionPage:
            ShowSelectionPage(TSelectionPage(step.Arg));
            break;
        case nkToolsPage:
            ShowToolsPage(TToolsPage(step.Arg));
            break;
        case nkIfTypesTab:
            // Leaves the whole list, not just this step, so that nothing meant for the types page
            // is clicked or focused while another page is showing.
            if (!TypesTabShown()) {
                // The tab goes as well, should anything have shown it.
                if (FView)
                    FView->SetTypesTabVisible(false);
                return;
            }
            break;
        case nkFocus:
            if (FView)
                FView->FocusControl(step.Control);
            break;
        case nkClick:
            if (FView)
                FView->ClickControl(step.Control);
            break;
        case nkCheck:
            if (FView)
                FView->CheckControl(step.Control);
            break;
        case nkSelectRow:
            if (FView)
                FView->SelectRow(step.Control, step.Arg);
            break;
        case nkHandler:
            RunHandler(TNavHandler(step.Arg));
            break;
        }
    }
}

void TEditorNavigation::RunHandler(TNavHandler handler)
{
    // The option pages are handled as a range because only the first and the last number have an
    // enumerator; those between could not be named as cases. With nhOptionPage0 + 3 the difference
    // is 3, the sub-page to show. The test has to cover the range before the switch, whose default
    // would pass these numbers to the window.
    if (handler >= nhOptionPage0 && handler <= nhLastLogic) {
        FEditor.Options().ShowOptionPage(handler - nhOptionPage0);
        return;
    }
    switch (handler) {
    case nhHelpBackup:
        itmHelpBackupClick();
        break;
    case nhHelpOverview:
        ShowHelpTopic(u"qv-task.html"_s);
        break;
    case nhHelpLicense:
        ShowHelpTopic(u"qv-info.html#license"_s);
        break;
    case nhVersion:
        InfoItemClick();
        break;
    case nhHomepage:
        HomepageItemClick();
        break;
    case nhUpdateView:
        FEditor.Sources().UpdateItemClick();
        break;
    case nhShowFileFilters:
        FEditor.ShowFileFilters();
        break;
    case nhRefreshChanged:
        // Does the refresh only when the subfolder selection has changed, so Ctrl+Shift+Y, which
        // runs this step each time, causes no needless one.
        if (FEditor.SubDirs().ExDirChanged())
            FEditor.RefreshSelectedDir(true, false, false);
        break;
    case nhApplyDirFilter:
        FEditor.SubDirs().ApplyDirFilterBtnClick();
        break;
    case nhEditDirFilter:
        FEditor.SubDirs().EditDirFilterBtnClick();
        break;
    case nhFilterBtn:
        FEditor.Filters().FilterBtnClick();
        break;
    case nhExtFilterBtn:
        FEditor.Types().ExtFilterBtnClick();
        break;
    case nhBackupPreview:
        FEditor.Preview().pmiBackupPreviewClick();
        break;
    case nhBackupInfo:
        FEditor.Preview().pmiBackupInfoClick();
        break;
    case nhAccount:
        FEditor.Method().btnAccountClick();
        break;
    case nhDriveId:
        FEditor.Destination().paDriveIdClick();
        break;
    default:
        // Takes the menus and the hint, which belong to the window. A new handler number without a
        // case of its own ends up here as well and is silently dropped when no view is set.
        if (FView)
            FView->RunWindowHandler(handler);
        break;
    }
}

// Depends on the selected entry at the moment of the call, so it is asked again wherever it is
// needed instead of being stored. No selected entry counts as shown; an entry in any mode other
// than sdmNormal hides the tab.
bool TEditorNavigation::TypesTabShown() const
{
    const TExtensionList* entry = FEditor.ExtList();
    return !entry || entry->SubDirMode == sdmNormal;
}

// Shows the page and then brings its content up to date: the folder tree for the directories page,
// the chosen file type list for any other. The result is true for every page.
bool TEditorNavigation::ShowToolsPage(TToolsPage page)
{
    FEditor.View().ShowToolsPage(page);
    if (page == tpDirs)
        FEditor.SyncShellTree();
    else
        FEditor.TypeLists().FilterListeChange();
    return true;
}

// Asking for the types page while its tab is hidden leaves the current page as it is. The tab's
// visibility is set in every case and only after the switch, so when the tab has to go, a
// requested other page is already in front.
void TEditorNavigation::ShowSelectionPage(TSelectionPage page)
{
    // A hidden tab cannot be shown: the types page of an entry of selected files stays away.
    if (page != spTypes || TypesTabShown())
        FEditor.View().ShowSelectionPage(page);
    if (FView)
        FView->SetTypesTabVisible(TypesTabShown());
}

// Reacts to a page the user has already switched to, so it does not call ShowToolsPage, which
// would show the page again. Only the directories page needs work here.
void TEditorNavigation::pcToolsChange(TToolsPage page)
{
    if (page != tpDirs)
        return;
    FEditor.SyncShellTree();
    if (FView)
        FView->ToolsDirsChosen();
}

// Index 0 is a valid entry; a negative index means that none is selected. UpdateBusy keeps a
// switch from coming in between while the controls are being filled.
bool TEditorNavigation::pcSelectionChanging() const
{
    return FEditor.SelectedIndex() >= 0 && !FEditor.UpdateBusy;
}

void TEditorNavigation::pcSelectionChange(TSelectionPage page)
{
    // The refresh comes first so that the types page does not go on with figures from before the
    // subfolder change.
    if (page == spTypes && FEditor.SubDirs().ExDirChanged())
        FEditor.RefreshSelectedDir(true, true, false);
    // The tools page follows the selection page: types brings up the file type lists, any other
    // page the directories.
    ShowToolsPage(page == spTypes ? tpFileTypes : tpDirs);
    FEditor.ShowFileFilters();
}

// Clicking the tab that is already in front changes no page, so pcSelectionChange does not help
// there. This brings the file type lists back when the user has moved the tools area to the
// directories in the meantime.
void TEditorNavigation::pcSelectionMouseDown(TSelectionPage page)
{
    if (page == spTypes)
        ShowToolsPage(tpFileTypes);
}

// The file system of the destination is determined again at every switch of the main page, before
// the destination info is updated, so the task does not keep the type of an earlier destination.
// For the options page the current sub-page is shown again, not the first one.
void TEditorNavigation::pcMainChange(TEditorPage page)
{
    TTaskData& task = FEditor.Task();
    task.TargetType = GetFileSystem(task.Destination);
    FEditor.UpdateDestInfo();
    if (page == epOptions)
        FEditor.Options().ShowOptionPage(FEditor.Options().OptionPage());
}

// Without a view the selection area counts as unfocused, so the topic then depends on the main
// page and the FTP flag alone, and the spSubDirs put in as page has no effect.
QString TEditorNavigation::HelpTopic() const
{
    THelpState state;
    state.MainPage = FEditor.View().CurrentMainPage();
    state.SelectionFocused = FView && FView->SelectionFocused();
    state.Ftp = FEditor.Task().BuFtp;
    state.SelectionPage = FView ? FView->CurrentSelectionPage() : spSubDirs;
    return HelpTopicOf(state);
}

void TEditorNavigation::itmHelpBackupClick()
{
    ShowHelpTopic(HelpTopic());
}

QString TEditorNavigation::SourceHintText() const
{
    const TExtensionList* entry = FEditor.ExtList();
    if (!entry)
        return QString();
    return entry->Selected ? _("Backup of directory enabled") : _("Backup of directory disabled");
}

QUrl TEditorNavigation::Homepage() const
{
    return WebAddress(ProgramSettings.OtherSettings.Homepage);
}

// Without an address the click does nothing and shows no message; only a failed attempt to open
// the page is reported.
void TEditorNavigation::HomepageItemClick()
{
    const QUrl url = Homepage();
    if (url.isEmpty())
        return;
    if (!DesktopOpener().OpenUrl(url))
        ErrorDialogAt(FEditor.View().AnchorPos(eaCentre),
                      SafeFormat(_("The web page %s could not be opened."), {url.toString()}));
}

void TEditorNavigation::InfoItemClick()
{
    FVersionBox->ShowVersionInfo(FEditor.View().AnchorPos(eaCentre));
}

} // namespace qv
