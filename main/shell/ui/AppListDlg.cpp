/*
 * Puts a list of applications into a menu and lets the user edit that list in a dialog. The menu
 * part appends its entries behind the actions a menu already has and finds the clicked application
 * again by the number in the item's object name. The dialog part edits a working copy: a button
 * handler asks its questions, changes the copy and redraws through ShowList, and the caller's list
 * is replaced on OK alone. Paths and captions pass checks before they enter the copy, because an
 * entry must fit on one line of the settings file.
 */
#include "shell/ui/AppListDlg.h"

#include "controls/ProgramFilesProxy.h"

#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "controls/DialogDomain.h"
#include "controls/InputTextDlg.h"
#include "controls/WinUtilsUi.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// AddItems builds the object names from this prefix and ItemClicked cuts off the same length to
// get the index back, so both must keep using it.
const QString ItemPrefix = u"miApp"_s;

// Hands the widget back with its own type, so that creating, naming and storing it fit into one
// expression.
template<typename W> W* Named(W* w, const QString& name)
{
    w->setObjectName(name);
    return w;
}

// Where the questions asked from a button of the editor open.
QPoint BesideButton(const QWidget* button)
{
    return BottomLeftPosOffset(button, QPoint(-100, 10));
}

// Tests for either character by itself, as a lone carriage return would break up a stored line
// too.
bool HasLineBreak(const QString& s)
{
    return s.contains(u'\n') || s.contains(u'\r');
}

} // namespace

// --- TAppListMenu

TAppListMenu::TAppListMenu(const TAppList& list, QObject* parent)
    : QObject(parent)
    , FList(list)
{
}

// The old items must go first, while FMenu and MenuSize still describe the old menu. MenuSize then
// counts the actions the new menu brings along: with 3 of them, everything from index 3 on belongs
// to this class. A null menu just detaches.
void TAppListMenu::SetMenu(QMenu* menu)
{
    RemoveItems();
    FMenu = menu;
    MenuSize = menu ? int(menu->actions().size()) : 0;
    AddItems();
}

// MenuSize is deliberately not counted again here: it must stay the number of foreign actions.
// Call this after the list changes, since the item names hold positions in the list.
void TAppListMenu::UpdateMenu()
{
    RemoveItems();
    AddItems();
}

// Cuts the menu back from its end to MenuSize actions, separator included. An action that other
// code appends after SetMenu would therefore be removed as well.
void TAppListMenu::RemoveItems()
{
    if (!FMenu)
        return;
    while (FMenu->actions().size() > MenuSize) {
        QAction* last = FMenu->actions().constLast();
        // Taking the action out at once is what shortens the list and ends the loop; the deletion
        // comes later and would not do so in time.
        FMenu->removeAction(last);
        // Later: the list may be rebuilt from a handler of one of its own items.
        if (last->parent() == FMenu)
            last->deleteLater();
    }
}

void TAppListMenu::AddItems()
{
    if (!FMenu)
        return;
    // A menu without actions of its own needs no dividing line. The separator lies beyond
    // MenuSize, so RemoveItems takes it away with the entries.
    if (MenuSize > 0)
        FMenu->addSeparator();
    for (int i = 0; i < FList.Count(); ++i) {
        // The caption as the user typed it: an "&" in it is no shortcut.
        QString caption = FList.GetCaption(i);
        caption.replace(u'&', u"&&"_s);
        QAction* item = FMenu->addAction(caption);
        // The index is padded to two digits: entry 7 becomes "miApp07", entry 100 "miApp100".
        // ItemClicked reads either form, as toInt works in base 10 and ignores the leading zero.
        item->setObjectName(ItemPrefix + QString::number(i).rightJustified(2, u'0'));
        connect(item, &QAction::triggered, this, [this, item] { ItemClicked(item->objectName()); });
    }
}

// The index is checked against the list as it is now, so an item left from a longer list does
// nothing. The same goes for a name without a number or when no handler is set.
void TAppListMenu::ItemClicked(const QString& itemName)
{
    bool ok = false;
    const int index = itemName.mid(ItemPrefix.size()).toInt(&ok);
    if (!ok || index < 0 || index >= FList.Count() || !OnAppMenuClick)
        return;
    // A copy of its own, so the path outlasts a handler that changes the list or rebuilds the
    // menu.
    const QString path = FList.GetApp(index);
    RunShowingError([this, &path] { OnAppMenuClick(path); });
}

// --- TAppListDialog

TAppListDialog::TAppListDialog(QWidget* parent)
    : TInputDialogBase({u"ok"_s, u"cancel"_s, u"list-add"_s, u"list-rem"_s, u"list-repl"_s,
                        u"edit"_s, u"b-up"_s, u"b-down"_s},
                       parent)
{
    setObjectName(u"AppListDialog"_s);
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(DlgText("Edit application list"));
    setSizeGripEnabled(true);

    lbxStringList = Named(new QListWidget(this), u"lbxStringList"_s);
    lbxStringList->setSelectionMode(QAbstractItemView::SingleSelection);
    edAppPath = Named(new QLineEdit(this), u"edAppPath"_s);
    // Read-only, so that a path can change through the "Change" button alone and has to pass the
    // checks of ChooseApp.
    edAppPath->setReadOnly(true);
    lbAppPath = Named(new QLabel(DlgText("Path:"), this), u"lbAppPath"_s);
    lbAppPath->setBuddy(edAppPath);

    gbApp = Named(new QGroupBox(DlgText("Application"), this), u"gbApp"_s);
    btnAdd = Named(NewButton(DlgText("Add"), u"list-add"_s, gbApp), u"btnAdd"_s);
    btnDelete = Named(NewButton(DlgText("Remove"), u"list-rem"_s, gbApp), u"btnDelete"_s);
    btnEdit = Named(NewButton(DlgText("Change"), u"list-repl"_s, gbApp), u"btnEdit"_s);
    btnRename = Named(NewButton(DlgText("Rename"), u"edit"_s, gbApp), u"btnRename"_s);
    auto* app = new QVBoxLayout(gbApp);
    for (TNvButton* b : {btnAdd, btnDelete, btnEdit, btnRename})
        app->addWidget(b);

    gbOrder = Named(new QGroupBox(DlgText("Change order"), this), u"gbOrder"_s);
    UpBtn = Named(NewButton(QString(), u"b-up"_s, gbOrder), u"UpBtn"_s);
    UpBtn->setToolTip(DlgText("Move item up"));
    DownBtn = Named(NewButton(QString(), u"b-down"_s, gbOrder), u"DownBtn"_s);
    DownBtn->setToolTip(DlgText("Move item down"));
    auto* order = new QHBoxLayout(gbOrder);
    order->addWidget(UpBtn);
    order->addWidget(DownBtn);

    OKBtn = Named(NewOkButton(this), u"OKBtn"_s);
    CancelBtn = Named(NewCancelButton(this), u"CancelBtn"_s);

    auto* list = new QVBoxLayout;
    list->addWidget(lbxStringList, 1);
    auto* path = new QHBoxLayout;
    path->addWidget(lbAppPath);
    path->addWidget(edAppPath, 1);
    list->addLayout(path);
    auto* side = new QVBoxLayout;
    side->addWidget(gbApp);
    side->addWidget(gbOrder);
    side->addStretch(1);
    side->addWidget(OKBtn);
    side->addWidget(CancelBtn);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(list, 1);
    layout->addLayout(side);
    resize(ScaleToFormPpi(480, this), ScaleToFormPpi(320, this));

    // Programs have no extension here: "Programs" lists the executable files, "all" every file
    // (a desktop entry or a document opens through the desktop). The list is filtered by a proxy
    // on the executable bit, since the file system model does not filter by permissions; with
    // a proxy the dialog is always the toolkit's own, as a desktop's dialog would not keep to it.
    OpenDialog = Named(new QFileDialog(this, DlgText("Select application")), u"OpenDialog"_s);
    OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog->setFileMode(QFileDialog::ExistingFile);
    // Both filters use the same pattern, so only their texts tell them apart. The programs filter
    // must stay first: the code compares the selected filter with the first entry.
    OpenDialog->setNameFilters({DlgText("Programs") + u" (*)"_s, DlgText("all") + u" (*)"_s});
    FProgramsProxy = new TProgramFilesProxy(OpenDialog);
    OpenDialog->setProxyModel(FProgramsProxy);
    connect(OpenDialog, &QFileDialog::filterSelected, this, [this](const QString& nameFilter) {
        FProgramsProxy->SetProgramsOnly(nameFilter == OpenDialog->nameFilters().constFirst());
    });

    // ChooseApp and CaptionFor ask through these two function members instead of calling the
    // dialogs directly, so other functions can take their place.
    SelectApp = [this](const QString& dir, const QString& fileName, QString& picked) {
        return RunOpenDialog(dir, fileName, picked);
    };
    AskCaption = [](QPoint pos, const QString& title, QString& caption) {
        return InputText(pos, title, DlgText("Description:"), false, caption);
    };

    // Turns a handler into a slot without parameters. Handler and dialog are captured by value,
    // because the returned lambda runs long after this call has ended.
    auto guarded = [](void (TAppListDialog::*handler)(), TAppListDialog* self) {
        return [handler, self] { RunShowingError([handler, self] { (self->*handler)(); }); };
    };
    connect(btnAdd, &QAbstractButton::clicked, this, guarded(&TAppListDialog::btnAddClick, this));
    connect(btnDelete, &QAbstractButton::clicked, this,
            guarded(&TAppListDialog::btnDeleteClick, this));
    connect(btnEdit, &QAbstractButton::clicked, this, guarded(&TAppListDialog::btnEditClick, this));
    connect(btnRename, &QAbstractButton::clicked, this,
            guarded(&TAppListDialog::btnRenameClick, this));
    connect(UpBtn, &QAbstractButton::clicked, this, guarded(&TAppListDialog::UpBtnClick, this));
    connect(DownBtn, &QAbstractButton::clicked, this, guarded(&TAppListDialog::DownBtnClick, this));
    connect(lbxStringList, &QListWidget::currentRowChanged, this, [this] { lbxStringListClick(); });
    lbxStringList->setFocus();
}

// Edits FWorkList, a copy, so cancelling leaves aList as it was. True means the dialog was
// confirmed, not that something changed.
bool TAppListDialog::Execute(QPoint aPos, const QString& aTitle, const QString& appPath,
                             TAppList& aList)
{
    PositionForm(this, aPos, false);
    if (!aTitle.isEmpty())
        setWindowTitle(aTitle);
    FAppPath = appPath;
    FWorkList = aList;
    ShowList(0);
    lbxStringList->setFocus();
    if (ExecModal() != mrOk)
        return false;
    aList = FWorkList;
    return true;
}

// Rebuilds the list box from the working copy and selects row k. Any k outside the list, such as
// -1 for an empty one, leaves no row selected and the path field empty.
void TAppListDialog::ShowList(int k)
{
    // Without the blocker, clearing and filling would call lbxStringListClick on a half-built
    // list. As the signal is held back, the path field is set by hand below.
    const QSignalBlocker blocker(lbxStringList);
    lbxStringList->clear();
    for (int i = 0; i < FWorkList.Count(); ++i)
        lbxStringList->addItem(FWorkList.GetCaption(i));
    if (k >= 0 && k < FWorkList.Count()) {
        lbxStringList->setCurrentRow(k, QItemSelectionModel::ClearAndSelect);
        edAppPath->setText(FWorkList.GetApp(k));
    } else {
        edAppPath->clear();
    }
}

void TAppListDialog::lbxStringListClick()
{
    const int k = Selected();
    if (k >= 0)
        edAppPath->setText(FWorkList.GetApp(k));
}

// In Qt a row can be current without being selected. Such a row counts as none here, so the
// buttons do not act on an entry that is not highlighted.
int TAppListDialog::Selected() const
{
    const int row = lbxStringList->currentRow();
    if (row < 0 || row >= FWorkList.Count() || !lbxStringList->item(row)->isSelected())
        return -1;
    return row;
}

bool TAppListDialog::RunOpenDialog(const QString& dir, const QString& fileName, QString& picked)
{
    // The dialog object is kept between calls and with it the filter chosen last, so the proxy is
    // matched to it before the dialog opens.
    FProgramsProxy->SetProgramsOnly(OpenDialog->selectedNameFilter()
                                    == OpenDialog->nameFilters().constFirst());
    OpenDialog->setDirectory(dir);
    OpenDialog->selectFile(fileName);
    if (OpenDialog->exec() != QDialog::Accepted || OpenDialog->selectedFiles().isEmpty())
        return false;
    const QFileInfo file(OpenDialog->selectedFiles().constFirst());
    // A name typed into the dialog is not held to the filter of the list.
    if (!file.isFile() || (FProgramsProxy->ProgramsOnly() && !file.isExecutable()))
        return false;
    picked = file.absoluteFilePath();
    return true;
}

// On false, picked may already hold the refused path; the callers must not use it then.
bool TAppListDialog::ChooseApp(QWidget* button, const QString& dir, const QString& fileName,
                               QString& picked)
{
    if (!SelectApp(dir, fileName, picked))
        return false;
    // The settings file keeps one entry a line.
    if (HasLineBreak(picked)) {
        ErrorDialogAt(BesideButton(button), SafeFormat(DlgText("Invalid entry: \"%s\""), {picked}));
        return false;
    }
    return true;
}

// On entry caption holds the proposal, on true the accepted text. After a refusal the question
// returns with the refused text, so the user can correct it. "Edit|View" is refused for its "|",
// for example; cancelling is the only other way out.
bool TAppListDialog::CaptionFor(QWidget* button, const QString& path, QString& caption)
{
    const QString title = SafeFormat(DlgText("Application (%s)"), {QFileInfo(path).fileName()});
    for (;;) {
        if (!AskCaption(BesideButton(button), title, caption))
            return false;
        // An entry is stored as caption "|" path on one line and read back only with a
        // caption: any other text would lose the entry at the next start.
        if (!caption.isEmpty() && !caption.contains(u'|') && !HasLineBreak(caption))
            return true;
        ErrorDialogAt(BesideButton(button),
                      SafeFormat(DlgText("Invalid entry: \"%s\""), {caption}));
    }
}

// The file dialog starts in the folder of the selected entry, or in FAppPath when none is
// selected. The result of AddApp is taken as the row to select.
void TAppListDialog::btnAddClick()
{
    const int k = Selected();
    const QString dir = k >= 0 ? QFileInfo(FWorkList.GetApp(k)).absolutePath() : FAppPath;
    QString picked;
    if (!ChooseApp(btnAdd, dir, QString(), picked))
        return;
    QString caption = DelExt(QFileInfo(picked).fileName());
    if (!CaptionFor(btnAdd, picked, caption))
        return;
    ShowList(FWorkList.AddApp(caption, picked));
}

void TAppListDialog::btnDeleteClick()
{
    const int k = Selected();
    if (k < 0)
        return;
    if (!ConfirmDialogAt(
            BesideButton(btnDelete),
            SafeFormat(DlgText("Remove application: \"%s\"?"), {FWorkList.GetCaption(k)})))
        return;
    FWorkList.Delete(k);
    // The selection stays on the same row, where the next entry has moved up. Deleting row 2 of 3
    // gives min(2, 1) = 1, the new last row; deleting the only entry gives -1, which clears the
    // path field.
    ShowList(std::min(k, FWorkList.Count() - 1));
}

// Both questions come before the first change, so cancelling the second one keeps the old path
// together with the old caption. The proposed caption comes from the new file, not from the old
// entry.
void TAppListDialog::btnEditClick()
{
    const int k = Selected();
    if (k < 0)
        return;
    const QFileInfo current(FWorkList.GetApp(k));
    QString picked;
    if (!ChooseApp(btnEdit, current.absolutePath(), current.fileName(), picked))
        return;
    QString caption = DelExt(QFileInfo(picked).fileName());
    if (!CaptionFor(btnEdit, picked, caption))
        return;
    FWorkList.PutCaption(k, caption);
    FWorkList.PutApp(k, picked);
    ShowList(k);
}

void TAppListDialog::btnRenameClick()
{
    const int k = Selected();
    if (k < 0)
        return;
    // Here the present caption is the proposal; the path only supplies the file name for the
    // question's title.
    QString caption = FWorkList.GetCaption(k);
    if (!CaptionFor(btnRename, FWorkList.GetApp(k), caption))
        return;
    FWorkList.PutCaption(k, caption);
    ShowList(k);
}

void TAppListDialog::UpBtnClick()
{
    const int k = Selected();
    // Covers no selection (-1) and the first row (0), neither of which can move up.
    if (k <= 0)
        return;
    FWorkList.Exchange(k, k - 1);
    ShowList(k - 1);
}

// With 3 entries row 1 is the last that can move down. The selection follows the moved entry, as
// in UpBtnClick, so repeated clicks carry it further.
void TAppListDialog::DownBtnClick()
{
    const int k = Selected();
    if (k < 0 || k >= FWorkList.Count() - 1)
        return;
    FWorkList.Exchange(k, k + 1);
    ShowList(k + 1);
}

// The dialog has no parent and lives for this one call. The list is replaced only when the result
// is true.
bool EditAppList(QPoint aPos, const QString& aTitle, const QString& appPath, TAppList& aList)
{
    TAppListDialog dialog;
    return dialog.Execute(aPos, aTitle, appPath, aList);
}

} // namespace qv
