/*
 * Runs three list windows built on TInputDialogBase: one to pick and optionally edit entries, one
 * to tick entries, and one that displays lines. The first two copy the caller's list into a
 * QListWidget, run exec() and write to the caller's references after an accepted result, so a
 * cancel leaves them as they were. The display window exists once, behind a QPointer:
 * ShowListWindow runs it modally, while OpenListWindow, AddListWindowItem and CloseListWindow,
 * called in that order, use it non-modally. When PromptsUnattended() holds, the modal paths log
 * the title and return without waiting for input.
 */
#include "controls/ListDialogs.h"

#include "base/ExtSysUtils.h"
#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/CommaText.h"
#include "controls/DialogDomain.h"
#include "controls/InputStringDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtilsUi.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace qv {

namespace {

const QStringList ListIcons
    = {QStringLiteral("ok"),       QStringLiteral("cancel"),    QStringLiteral("list-add"),
       QStringLiteral("list-rem"), QStringLiteral("list-repl"), QStringLiteral("arrow-rev-green"),
       QStringLiteral("b-up"),     QStringLiteral("b-down"),    QStringLiteral("query-green"),
       QStringLiteral("close")};

// Where dialogs opened from a button of these windows sit.
QPoint BesideButton(const QWidget* button)
{
    return BottomLeftPosOffset(button, QPoint(-100, 10));
}

} // namespace

// --- TSelectFromListDialog

TSelectFromListDialog::TSelectFromListDialog(QWidget* parent)
    : TInputDialogBase(ListIcons, parent)
{
    setWindowTitle(DlgText("Select item from list"));
    auto* main = new QHBoxLayout(this);

    auto* paList = new QVBoxLayout;
    lbDesc = NewDescriptor(QStringLiteral("lbDesc"), this);
    lbxStringList = new QListWidget(this);
    lbxStringList->setMinimumSize(ScaleToFormPpi(260, this), ScaleToFormPpi(220, this));
    paList->addWidget(lbDesc);
    paList->addWidget(lbxStringList, 1);
    main->addLayout(paList, 1);

    auto* paEdit = new QVBoxLayout;
    // The five buttons are children of the group, so Execute removes them all from view by hiding
    // gbxEdit.
    gbxEdit = new QGroupBox(DlgText("Edit items"), this);
    auto* edit = new QVBoxLayout(gbxEdit);
    btnInsert = NewButton(DlgText("Add"), QStringLiteral("list-add"), gbxEdit);
    btnInsert->setToolTip(DlgText("Add item"));
    btnDelete = NewButton(DlgText("Remove"), QStringLiteral("list-rem"), gbxEdit);
    btnDelete->setToolTip(DlgText("Remove selected items"));
    btnEdit = NewButton(DlgText("Change"), QStringLiteral("list-repl"), gbxEdit);
    btnEdit->setToolTip(DlgText("Edit item"));
    btnDefault = NewButton(DlgText("Default"), QStringLiteral("arrow-rev-green"), gbxEdit);
    btnDefault->setToolTip(DlgText("Reset to default values"));
    btnDelAll = NewButton(DlgText("Remove all"), QStringLiteral("list-rem"), gbxEdit);
    btnDelAll->setToolTip(DlgText("Remove all items"));
    for (TNvButton* b : {btnInsert, btnDelete, btnEdit, btnDefault, btnDelAll})
        edit->addWidget(b);
    paEdit->addWidget(gbxEdit);

    gbxMove = new QGroupBox(DlgText("Move item"), this);
    auto* move = new QHBoxLayout(gbxMove);
    UpBtn = NewButton(QString(), QStringLiteral("b-up"), gbxMove);
    UpBtn->setToolTip(DlgText("Move item up"));
    DownBtn = NewButton(QString(), QStringLiteral("b-down"), gbxMove);
    DownBtn->setToolTip(DlgText("Move item down"));
    move->addWidget(UpBtn);
    move->addWidget(DownBtn);
    paEdit->addWidget(gbxMove);
    paEdit->addStretch(1);

    lbHint = new QLabel(this);
    lbHint->setWordWrap(true);
    paEdit->addWidget(lbHint);
    btnPrompt = NewButton(DlgText("Prompt"), QStringLiteral("query-green"), this);
    // Execute passes this result on, so its caller can tell Prompt (mrYes) from a pick by double
    // click (mrOk).
    btnPrompt->SetModalResult(mrYes);
    paEdit->addWidget(btnPrompt);
    OKBtn = NewOkButton(this);
    CancelBtn = NewCancelButton(this);
    paEdit->addWidget(OKBtn);
    paEdit->addWidget(CancelBtn);
    main->addLayout(paEdit);

    connect(btnInsert, &QPushButton::clicked, this, &TSelectFromListDialog::InsertClick);
    connect(btnEdit, &QPushButton::clicked, this, &TSelectFromListDialog::EditClick);
    connect(btnDelete, &QPushButton::clicked, this, &TSelectFromListDialog::DeleteClick);
    connect(btnDelAll, &QPushButton::clicked, this, &TSelectFromListDialog::DelAllClick);
    connect(btnDefault, &QPushButton::clicked, this, &TSelectFromListDialog::DefaultClick);
    connect(UpBtn, &QPushButton::clicked, this, [this] { Move(-1); });
    connect(DownBtn, &QPushButton::clicked, this, [this] { Move(1); });
    connect(lbxStringList, &QListWidget::itemDoubleClicked, this,
            &TSelectFromListDialog::DoubleClicked);
}

// Fills the dialog from the arguments, runs it and hands the outcome back through list and text. A
// cancel returns mrCancel with both untouched; other modal results are returned unchanged.
int TSelectFromListDialog::Execute(QPoint pos, const QString& titel, const QString& desc,
                                   const QString& /*hint*/, TSelectOptions options, int cols,
                                   TTextChange convert, const QString& defaults, QStringList& list,
                                   QString& text, bool showCancel, TCheckEntry checkEntry)
{
    setWindowTitle(titel);
    CancelBtn->setVisible(showCancel);
    FCheckEntry = std::move(checkEntry);
    lbDesc->setText(desc);
    lbHint->clear();
    // Options are a bit mask made with SelectOption: soEdit (1u << 1 = 2) with soMulti (1u << 3 =
    // 8) gives 10. Here 10 & 2 = 2 converts to true, while soOrder tests 10 & 4 = 0 and hides the
    // move group.
    FEdit = options & SelectOption(soEdit);
    btnPrompt->setVisible(options & SelectOption(soPrompt));
    FNoConfirm = options & SelectOption(soNoConfirm);
    gbxEdit->setVisible(FEdit);
    gbxMove->setVisible(options & SelectOption(soOrder));
    btnDefault->setVisible(!defaults.isEmpty());
    btnDelAll->setVisible(options & SelectOption(soDelAll));

    DefDelimitedText = defaults;
    lbxStringList->setToolTip(desc);
    lbxStringList->clear();
    lbxStringList->addItems(list);
    // cols matters just as one or more than one: 2 and 5 both give a top-to-bottom flow that wraps
    // where the height runs out.
    if (cols > 1) {
        lbxStringList->setFlow(QListView::TopToBottom);
        lbxStringList->setWrapping(true);
    }
    const bool multi = options & SelectOption(soMulti);
    lbxStringList->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection
                                          : QAbstractItemView::SingleSelection);
    // Preselects the first entry equal to text without regard to case, so "abc" finds "ABC".
    // Stopping there keeps a later duplicate from becoming current.
    for (int i = 0; i < lbxStringList->count(); ++i)
        if (lbxStringList->item(i)->text().compare(text, Qt::CaseInsensitive) == 0) {
            lbxStringList->setCurrentRow(i);
            break;
        }
    adjustSize();
    PositionForm(this, pos, false);

    // Leaves before exec(), which would block until someone answers; the caller sees an ordinary
    // cancel.
    if (PromptsUnattended()) {
        qInfo().noquote() << "List not shown (no display):" << titel;
        return mrCancel;
    }
    const int result = exec();
    // QDialog::Rejected, the result of Escape or of closing the window, is folded into mrCancel,
    // so callers have one value to test.
    if (result == mrCancel || result == QDialog::Rejected)
        return mrCancel;

    // Read from the widget after exec(), so insertions, removals and moves are included. Index i
    // here is row i of the widget, which the selection code below relies on.
    QStringList entries;
    for (int i = 0; i < lbxStringList->count(); ++i)
        entries << ChangeTextCase(lbxStringList->item(i)->text(), convert);
    // Without soEdit the caller's list keeps its contents and case, although text is still taken
    // from the converted entries.
    if (FEdit)
        list = entries;
    QListWidgetItem* current = lbxStringList->currentItem();
    // An accepted result can therefore still come with an empty text.
    if (!current)
        text.clear();
    else if (multi) {
        // Entries are joined in row order, not in the order they were clicked: rows 0 and 2 of a,
        // b, c give "a|c".
        QStringList selected;
        for (int i = 0; i < lbxStringList->count(); ++i)
            if (lbxStringList->item(i)->isSelected())
                selected << entries.at(i);
        text = selected.join(QLatin1Char('|'));
    } else
        text = entries.at(lbxStringList->row(current));
    return result;
}

// For callers that need just accepted or not. Prompt counts as accepted, so Execute is the one to
// call where it matters.
bool TSelectFromListDialog::Select(QPoint pos, const QString& titel, const QString& desc,
                                   const QString& hint, TSelectOptions options, int cols,
                                   TTextChange convert, const QString& defaults, QStringList& list,
                                   QString& text, bool showCancel, TCheckEntry checkEntry)
{
    return Execute(pos, titel, desc, hint, options, cols, convert, defaults, list, text, showCancel,
                   std::move(checkEntry))
        != mrCancel;
}

// True means go ahead. FNoConfirm short-circuits the test, so no question is opened at all.
bool TSelectFromListDialog::Confirm(QWidget* button, const QString& question)
{
    return FNoConfirm || ConfirmDialogAt(BesideButton(button), question, mbYes, dmActiveForm);
}

bool TSelectFromListDialog::EditEntry(QPoint pos, const QString& title, QString& entry) const
{
    return EditLineText(pos, title, lbDesc->text(), entry);
}

void TSelectFromListDialog::ShowInvalid(const QString& entry)
{
    ErrorDialogAt(MousePos(), SafeFormat(DlgText("Invalid entry: \"%s\""), {entry}));
}

void TSelectFromListDialog::InsertClick()
{
    QString entry;
    if (!EditEntry(BesideButton(btnInsert), DlgText("Add item"), entry))
        return;
    // An empty std::function tests as false, so without a check each text is accepted; calling an
    // empty one would throw.
    if (FCheckEntry && !FCheckEntry(entry)) {
        ShowInvalid(entry);
        return;
    }
    auto* item = new QListWidgetItem(entry);
    lbxStringList->addItem(item);
    if (lbxStringList->isSortingEnabled())
        lbxStringList->sortItems();
    // Made current by pointer rather than by row, since sorting may have moved it away from the
    // end.
    lbxStringList->setCurrentItem(item);
}

// Works on a copy of the text; the item keeps its old text unless both the input dialog and the
// check accept the new one.
void TSelectFromListDialog::EditClick()
{
    QListWidgetItem* item = lbxStringList->currentItem();
    if (!item)
        return;
    QString entry = item->text();
    if (!EditEntry(BesideButton(btnEdit), DlgText("Edit item"), entry))
        return;
    if (FCheckEntry && !FCheckEntry(entry)) {
        ShowInvalid(entry);
        return;
    }
    item->setText(entry);
}

// Removes all selected rows in extended selection, otherwise the current row. The mode was set by
// Execute from soMulti.
void TSelectFromListDialog::DeleteClick()
{
    if (lbxStringList->selectionMode() == QAbstractItemView::ExtendedSelection) {
        if (!Confirm(btnDelete, DlgText("Remove all selected items?")))
            return;
        // Runs from the last row to the first, because taking a row moves the later ones up. With
        // rows 1 and 2 selected, counting upwards would take row 1, leave the old row 2 at
        // position 1 and step past it.
        for (int i = lbxStringList->count() - 1; i >= 0; --i)
            if (lbxStringList->item(i)->isSelected())
                delete lbxStringList->takeItem(i);
        return;
    }
    QListWidgetItem* item = lbxStringList->currentItem();
    if (!item)
        return;
    if (!Confirm(btnDelete, SafeFormat(DlgText("Remove item: \"%s\"?"), {item->text()})))
        return;
    // The row must be read while the item is still in the list. takeItem then releases ownership,
    // hence the delete.
    const int row = lbxStringList->row(item);
    delete lbxStringList->takeItem(row);
    // Keeps a row current so that removals can be repeated without a new click: after taking row 2
    // of three, qMin(2, 1) gives row 1; after taking row 0, the next entry is at row 0.
    const int count = lbxStringList->count();
    if (count == 0)
        lbxStringList->setCurrentRow(-1);
    else
        lbxStringList->setCurrentRow(qMin(row, count - 1));
}

// Empties the widget alone; the caller's list follows when Execute is accepted with soEdit.
void TSelectFromListDialog::DelAllClick()
{
    if (Confirm(btnDelAll, DlgText("Clear whole list") + QLatin1Char('?')))
        lbxStringList->clear();
}

void TSelectFromListDialog::DefaultClick()
{
    if (!Confirm(btnDefault, DlgText("Reset to default values") + QLatin1Char('?')))
        return;
    lbxStringList->clear();
    lbxStringList->addItems(CommaTextToList(DefDelimitedText));
}

void TSelectFromListDialog::Move(int delta)
{
    const int row = lbxStringList->currentRow();
    const int target = row + delta;
    // row needs its own test: with no current row it is -1, and a delta of 1 would give target 0,
    // which can pass the other two.
    if (row < 0 || target < 0 || target >= lbxStringList->count())
        return;
    // The target needs no correction after the removal: moving row 1 of three down leaves two rows
    // and inserts at 2, the end. Taking the item out also makes it lose the current row, so it is
    // set again.
    QListWidgetItem* item = lbxStringList->takeItem(row);
    lbxStringList->insertItem(target, item);
    lbxStringList->setCurrentItem(item);
}

void TSelectFromListDialog::DoubleClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    // In a list without editing, a double click is the pick. The item is made current first
    // because Execute reads currentItem() once done() has ended exec().
    if (!FEdit) {
        lbxStringList->setCurrentItem(item);
        done(mrOk);
        return;
    }
    QString entry = item->text();
    if (EditEntry(MousePosOffset(QPoint(-20, 20)), DlgText("Edit item"), entry))
        item->setText(entry);
}

// One-off use of the dialog, with Cancel shown and an empty check, so new entries are not tested.
bool SelectFromList(QPoint pos, const QString& titel, const QString& desc, const QString& hint,
                    TSelectOptions options, int cols, TTextChange convert, const QString& defaults,
                    QStringList& list, QString& text)
{
    TSelectFromListDialog dialog(QApplication::activeWindow());
    return dialog.Select(pos, titel, desc, hint, options, cols, convert, defaults, list, text, true,
                         {});
}

// --- TSelectListItemsDialog

TSelectListItemsDialog::TSelectListItemsDialog(QWidget* parent)
    : TInputDialogBase(ListIcons, parent)
{
    setWindowTitle(DlgText("Select items"));
    auto* main = new QVBoxLayout(this);
    laDesc = NewDescriptor(QStringLiteral("laDesc"), this);
    laName = NewDescriptor(QStringLiteral("laName"), this);
    clItems = new QListWidget(this);
    // Sorting means a row number is no index into the caller's list; Execute therefore stores that
    // index in each item.
    clItems->setSortingEnabled(true);
    clItems->setMinimumSize(ScaleToFormPpi(300, this), ScaleToFormPpi(200, this));
    main->addWidget(laDesc);
    main->addWidget(laName);
    main->addWidget(clItems, 1);
    btSelNone = NewButton(QString(), QStringLiteral("list-rem"), this);
    btSelNone->setToolTip(DlgText("Select none"));
    btSelAll = NewButton(QString(), QStringLiteral("list-add"), this);
    btSelAll->setToolTip(DlgText("Select all"));
    OKBtn = NewOkButton(this);
    CancelBtn = NewCancelButton(this);
    auto* row = new QHBoxLayout;
    row->addWidget(btSelNone);
    row->addWidget(btSelAll);
    row->addStretch(1);
    row->addWidget(OKBtn);
    row->addWidget(CancelBtn);
    main->addLayout(row);
    connect(btSelNone, &QPushButton::clicked, this, [this] { TickAll(false); });
    connect(btSelAll, &QPushButton::clicked, this, [this] { TickAll(true); });
}

void TSelectListItemsDialog::TickAll(bool ticked)
{
    for (int i = 0; i < clItems->count(); ++i)
        clItems->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

// Returns true after writing the ticks back; any result but mrOk returns false and leaves each
// Value alone.
bool TSelectListItemsDialog::Execute(QPoint pos, const QString& title, const QString& desc,
                                     const QString& name, QList<TListEntry>& list)
{
    setWindowTitle(title);
    laDesc->setText(desc);
    laName->setText(name);
    clItems->clear();
    for (qsizetype i = 0; i < list.size(); ++i) {
        auto* item = new QListWidgetItem(list.at(i).Text);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState((list.at(i).Value & 1) ? Qt::Checked : Qt::Unchecked);
        item->setData(Qt::UserRole, int(i));
        item->setToolTip(name);
        clItems->addItem(item);
    }
    adjustSize();
    PositionForm(this, pos, false);
    if (PromptsUnattended()) {
        qInfo().noquote() << "List not shown (no display):" << title;
        return false;
    }
    if (exec() != mrOk)
        return false;
    for (int i = 0; i < clItems->count(); ++i) {
        const QListWidgetItem* item = clItems->item(i);
        TListEntry& entry = list[item->data(Qt::UserRole).toInt()];
        // Changes bit 0 and keeps the rest: a Value of 6 becomes 7 when ticked, and 7 becomes 6
        // when unticked.
        entry.Value = item->checkState() == Qt::Checked ? (entry.Value | 1) : (entry.Value & ~1);
    }
    return true;
}

bool SelectListEntries(QPoint pos, const QString& title, const QString& desc, const QString& name,
                       QList<TListEntry>& list)
{
    TSelectListItemsDialog dialog(QApplication::activeWindow());
    return dialog.Execute(pos, title, desc, name, list);
}

// --- TShowStringListDialog

TShowStringListDialog::TShowStringListDialog(QWidget* parent)
    : TInputDialogBase(ListIcons, parent)
{
    // CustomizeWindowHint drops the default title bar controls and WindowTitleHint restores just
    // the title, so CancelBtn stands in for the usual close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* main = new QVBoxLayout(this);
    laDesc = NewDescriptor(QStringLiteral("laDesc"), this);
    lbStrings = new QListWidget(this);
    lbStrings->setSelectionMode(QAbstractItemView::SingleSelection);
    lbStrings->setMinimumSize(ScaleToFormPpi(360, this), ScaleToFormPpi(180, this));
    main->addWidget(laDesc);
    main->addWidget(lbStrings, 1);
    paBottom = new QWidget(this);
    auto* bottom = new QHBoxLayout(paBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    laStatus = new QLabel(paBottom);
    laStatus->setWordWrap(true);
    CancelBtn = NewButton(DlgText("Close"), QStringLiteral("close"), paBottom);
    CancelBtn->SetModalResult(mrCancel);
    CancelBtn->SetCancel(true);
    CancelBtn->setDefault(true);
    bottom->addWidget(laStatus, 1);
    bottom->addWidget(CancelBtn);
    main->addWidget(paBottom);
}

void TShowStringListDialog::Execute(QPoint pos, const QString& titel, const QString& desc,
                                    const QString& status, const QStringList& list)
{
    setWindowTitle(titel);
    laDesc->setText(desc);
    laStatus->setText(status);
    lbStrings->clear();
    lbStrings->addItems(list);
    // The shared window may last have been used by ShowList, which hides this panel and makes the
    // window non-modal; both are set back here.
    paBottom->show();
    setModal(true);
    adjustSize();
    PositionForm(this, pos, false);
    if (PromptsUnattended()) {
        qInfo().noquote() << "List not shown (no display):" << titel;
        return;
    }
    exec();
}

void TShowStringListDialog::Execute(QPoint pos, const QString& titel, const QString& desc,
                                    const QStringList& list)
{
    Execute(pos, titel, desc, QString(), list);
}

// Starts an empty list and returns without blocking; lines follow through AddListItem. The status
// line and Close button go with the hidden panel, and CloseList ends the display.
void TShowStringListDialog::ShowList(TStatusListPos pos, const QString& titel, const QString& desc)
{
    setWindowTitle(titel);
    laDesc->setText(desc);
    lbStrings->clear();
    paBottom->hide();
    setModal(false);
    adjustSize();
    // Shown first: the frame, which the corner margins count from, is known then.
    show();
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    const QSize size = frameGeometry().size();
    QPoint at;
    switch (pos) {
    case spTopLeft:
        at = QPoint(5, 5);
        break;
    case spTopRight:
        at = QPoint(area.width() - size.width() - 5, 5);
        break;
    case spBottomLeft:
        at = QPoint(5, area.height() - size.height() - 5);
        break;
    case spBottomRight:
        at = QPoint(area.width() - size.width() - 5, area.height() - size.height() - 5);
        break;
    case spCenter:
        at = area.center() - QPoint(size.width() / 2, size.height() / 2);
        break;
    }
    move(at);
}

void TShowStringListDialog::AddListItem(const QString& s)
{
    lbStrings->addItem(s);
}

// Hides without destroying: the lines stay until the next Execute or ShowList clears them.
void TShowStringListDialog::CloseList()
{
    hide();
}

namespace {

// Returned by reference so that CreateListWindow can set it. The QPointer turns null if the window
// is destroyed, and the next use then builds a new one.
QPointer<TShowStringListDialog>& SharedListWindow()
{
    static QPointer<TShowStringListDialog> window;
    return window;
}

TShowStringListDialog& CreateListWindow()
{
    // Created without a parent, so the destruction of another window does not take it along.
    if (!SharedListWindow())
        SharedListWindow() = new TShowStringListDialog();
    return *SharedListWindow();
}

} // namespace

TShowStringListDialog* ListWindow()
{
    return SharedListWindow();
}

void ShowListWindow(QPoint pos, const QString& titel, const QString& desc, const QString& status,
                    const QStringList& list)
{
    CreateListWindow().Execute(pos, titel, desc, status, list);
}

void OpenListWindow(TStatusListPos pos, const QString& titel, const QString& desc)
{
    CreateListWindow().ShowList(pos, titel, desc);
}

// Does not create the window: without an earlier ShowListWindow or OpenListWindow the text is
// dropped.
void AddListWindowItem(const QString& text)
{
    if (ListWindow())
        ListWindow()->AddListItem(text);
}

void CloseListWindow()
{
    if (ListWindow())
        ListWindow()->CloseList();
}

} // namespace qv
