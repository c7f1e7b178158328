/*
 * Lets the user reorder, remove and edit list entries in a modal dialog and hands the result back
 * only on OK. Execute fills the list widget from the caller's list, runs the dialog and reads the
 * rows back; until then the button handlers change only the widget, so cancelling leaves the
 * caller's data as it was. A value attached to an entry sits in its row's item under ObjectRole
 * and so travels with it through moves and edits. EditStringList and PruneStringList wrap one run
 * of a temporary dialog.
 */
#include "controls/EditHistListDlg.h"

#include "base/ExtSysUtils.h"
#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/DialogDomain.h"
#include "controls/InputTextDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtilsUi.h"

#include <QDebug>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

constexpr int ObjectRole = Qt::UserRole;

} // namespace

TEditHistListDialog::TEditHistListDialog(QWidget* parent)
    : TInputDialogBase({QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("b-up"),
                        QStringLiteral("b-down"), QStringLiteral("list-repl"),
                        QStringLiteral("list-rem")},
                       parent)
{
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(DlgText("Edit list entries"));
    setSizeGripEnabled(true);
    lbDesc = new QLabel(this);
    lbDesc->setObjectName(QStringLiteral("lbDesc"));
    lbxStringList = new QListWidget(this);
    lbxStringList->setObjectName(QStringLiteral("lbxStringList"));
    lbxStringList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbDesc->setBuddy(lbxStringList);

    gbMove = new QGroupBox(DlgText("Move entry"), this);
    UpBtn = NewButton(QString(), QStringLiteral("b-up"), gbMove);
    UpBtn->setObjectName(QStringLiteral("UpBtn"));
    UpBtn->setToolTip(DlgText("Move item up"));
    DownBtn = NewButton(QString(), QStringLiteral("b-down"), gbMove);
    DownBtn->setObjectName(QStringLiteral("DownBtn"));
    DownBtn->setToolTip(DlgText("Move item down"));
    auto* move = new QHBoxLayout(gbMove);
    move->addWidget(UpBtn);
    move->addWidget(DownBtn);
    btnDelete = NewButton(DlgText("Remove"), QStringLiteral("list-rem"), this);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnDelete->setToolTip(DlgText("Remove item"));
    btnEdit = NewButton(DlgText("Edit"), QStringLiteral("list-repl"), this);
    btnEdit->setObjectName(QStringLiteral("btnEdit"));
    btnEdit->setToolTip(DlgText("Edit item"));
    OKBtn = NewOkButton(this);
    CancelBtn = NewCancelButton(this);

    auto* side = new QVBoxLayout;
    side->addWidget(gbMove);
    side->addWidget(btnDelete);
    side->addWidget(btnEdit);
    side->addStretch(1);
    side->addWidget(OKBtn);
    side->addWidget(CancelBtn);
    auto* list = new QVBoxLayout;
    list->addWidget(lbDesc);
    list->addWidget(lbxStringList, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(list, 1);
    layout->addLayout(side);
    resize(ScaleToFormPpi(420, this), ScaleToFormPpi(300, this));

    connect(btnDelete, &QAbstractButton::clicked, this, &TEditHistListDialog::btnDeleteClick);
    connect(btnEdit, &QAbstractButton::clicked, this, &TEditHistListDialog::btnEditClick);
    connect(UpBtn, &QAbstractButton::clicked, this, &TEditHistListDialog::UpBtnClick);
    connect(DownBtn, &QAbstractButton::clicked, this, &TEditHistListDialog::DownBtnClick);
    lbxStringList->setFocus();
}

// The result is true only after OK; on false hList, hObjects and aIndex are untouched. Moving is
// always offered, while aDelete and aEdit just show or hide their buttons.
bool TEditHistListDialog::Execute(QPoint aPos, const QString& titel, const QString& desc,
                                  QStringList& hList, bool aDelete, bool aEdit, int& aIndex,
                                  QVariantList* hObjects)
{
    PositionForm(this, aPos, false);
    if (!titel.isEmpty())
        setWindowTitle(titel);
    lbDesc->setText(desc);
    lbxStringList->clear();
    btnDelete->setVisible(aDelete);
    btnEdit->setVisible(aEdit);
    for (int i = 0; i < hList.size(); ++i) {
        auto* item = new QListWidgetItem(hList[i], lbxStringList);
        // QVariantList::value gives an invalid QVariant past the end, so hObjects may be shorter
        // than hList.
        if (hObjects)
            item->setData(ObjectRole, hObjects->value(i));
    }
    // The entry is remembered by text, not by row, because moves and removals shift the rows while
    // the dialog is open.
    QString remembered;
    bool hasRemembered = false;
    if (aIndex >= 0 && aIndex < hList.size()) {
        remembered = hList[aIndex];
        hasRemembered = true;
        lbxStringList->setCurrentRow(aIndex, QItemSelectionModel::ClearAndSelect);
    }
    lbxStringList->setFocus();
    // With nobody there to answer, exec() would wait for a click that never comes, so the call
    // counts as cancelled.
    if (PromptsUnattended()) {
        qInfo().noquote() << "List not edited (no display):" << windowTitle();
        return false;
    }
    if (exec() != mrOk)
        return false;
    hList.clear();
    if (hObjects)
        hObjects->clear();
    for (int i = 0; i < lbxStringList->count(); ++i) {
        hList.append(lbxStringList->item(i)->text());
        if (hObjects)
            hObjects->append(lbxStringList->item(i)->data(ObjectRole));
    }
    // With editing on, the preselected text may have been rewritten and a search could miss it, so
    // the focused row is reported, -1 for an empty list.
    if (aEdit) {
        aIndex = lbxStringList->currentRow();
    } else if (hasRemembered) {
        // The first match ignoring case wins. With "b" preselected in a, b, c and moved up once,
        // the search gives 0; had it been removed, -1 stays.
        aIndex = -1;
        for (int i = 0; i < hList.size() && aIndex < 0; ++i)
            if (hList[i].compare(remembered, Qt::CaseInsensitive) == 0)
                aIndex = i;
    }
    return true;
}

// The selection model promises no order for its rows, and the handlers depend on ascending row
// numbers.
QList<int> TEditHistListDialog::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : lbxStringList->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Takes the lower row out and puts it back at the upper position. That is a swap only for
// neighbours, which is what the move handlers pass; with a = 1 and b = 3, rows 1 and 2 would both
// slide down.
void TEditHistListDialog::SwapRows(int a, int b)
{
    if (a > b)
        std::swap(a, b);
    QListWidgetItem* lower = lbxStringList->takeItem(b);
    lbxStringList->insertItem(a, lower);
}

void TEditHistListDialog::SelectRows(const QList<int>& rows, int focus)
{
    QItemSelectionModel* model = lbxStringList->selectionModel();
    model->clearSelection();
    for (int row : rows)
        model->select(lbxStringList->model()->index(row, 0), QItemSelectionModel::Select);
    // NoUpdate moves the focus without touching the selection just built.
    if (focus >= 0)
        model->setCurrentIndex(lbxStringList->model()->index(focus, 0),
                               QItemSelectionModel::NoUpdate);
}

void TEditHistListDialog::btnDeleteClick()
{
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    const int focused = lbxStringList->currentRow();
    // Goes from the last row to the first, so that the numbers still to come in rows stay valid.
    // takeItem gives up ownership of the item, hence the delete.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        delete lbxStringList->takeItem(*it);
    const int count = lbxStringList->count();
    if (count == 0)
        return;
    // Keeps the focus at the same row number or, past the end, on the last row: five entries with
    // rows 3 and 4 removed and row 4 focused leave three, so row 2 is chosen.
    const int row = focused >= 0 && focused < count ? focused : count - 1;
    lbxStringList->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void TEditHistListDialog::btnEditClick()
{
    const int row = lbxStringList->currentRow();
    if (row < 0)
        return;
    QString text = lbxStringList->item(row)->text();
    if (!InputTextWithHistory(BottomRightPos(btnEdit), DlgText("Edit item"), lbDesc->text(), false,
                              QString(), nullptr, false, text))
        return;
    // The edited row is skipped, so a change of case alone is accepted. A text equal to another
    // row's, ignoring case, is refused and the entry keeps its old text.
    for (int i = 0; i < lbxStringList->count(); ++i)
        if (i != row && lbxStringList->item(i)->text().compare(text, Qt::CaseInsensitive) == 0) {
            ErrorDialogAt(TopLeftPos(btnEdit),
                          SafeFormat(DlgText("Item \"%s\" already exists!"), {text}), dmActiveForm);
            return;
        }
    lbxStringList->item(row)->setText(text);
    lbxStringList->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

// Rows already at the top, and rows that have just moved there, block the following ones.
void TEditHistListDialog::UpBtnClick()
{
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    lbxStringList->selectionModel()->clearSelection();
    QList<int> moved;
    int limit = 0;
    // limit is the topmost row a selected entry may still move to. With rows 0, 1 and 3 selected,
    // 0 and 1 stay and raise limit to 2, then 3 moves to 2: the entries pile up at the top without
    // changing places among themselves.
    for (int r : rows) {
        int pos = r;
        if (r > limit) {
            SwapRows(r, r - 1);
            pos = r - 1;
        }
        moved.append(pos);
        if (pos == limit)
            ++limit;
    }
    SelectRows(moved, moved.first());
}

void TEditHistListDialog::DownBtnClick()
{
    QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    // Works from the bottom row up, so that an entry moves out of the way before the one above it
    // follows. With rows 1, 3 and 4 of five selected, 4 and 3 stay and lower limit to 2, then 1
    // moves to 2.
    std::reverse(rows.begin(), rows.end());
    lbxStringList->selectionModel()->clearSelection();
    QList<int> moved;
    int limit = lbxStringList->count() - 1;
    for (int r : rows) {
        int pos = r;
        if (r < limit) {
            SwapRows(r, r + 1);
            pos = r + 1;
        }
        moved.append(pos);
        if (pos == limit)
            --limit;
    }
    // moved runs from the bottom up here, so the focus goes to the lowest of the selected entries.
    SelectRows(moved, moved.first());
}

bool EditStringList(QPoint aPos, const QString& titel, const QString& desc, QStringList& hList,
                    bool aDelete, bool aEdit, int& aIndex, QVariantList* hObjects)
{
    TEditHistListDialog dialog;
    return dialog.Execute(aPos, titel, desc, hList, aDelete, aEdit, aIndex, hObjects);
}

bool PruneStringList(QPoint aPos, const QString& titel, const QString& desc, QStringList& hList,
                     QVariantList* hObjects)
{
    // -1 preselects nothing; the index that comes back is dropped.
    int index = -1;
    return EditStringList(aPos, titel, desc, hList, true, false, index, hObjects);
}

} // namespace qv
