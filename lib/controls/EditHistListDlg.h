// Editing a history list: reorder and delete entries.
#pragma once

#include "controls/InputDialogBase.h"

#include <QPoint>
#include <QStringList>
#include <QVariantList>

class QGroupBox;
class QLabel;
class QListWidget;

namespace qv {

// Removes, edits and reorders the entries of a list.
class TEditHistListDialog : public TInputDialogBase
{
    Q_OBJECT

public:
    explicit TEditHistListDialog(QWidget* parent = nullptr);

    // HList (with HObjects, the values its entries carry, when given) becomes the edited list
    // on OK. AIndex: the row to preselect; on OK the focused row with AEdit, else the new row
    // of the preselected entry (-1 when removed).
    bool Execute(QPoint aPos, const QString& titel, const QString& desc, QStringList& hList,
                 bool aDelete, bool aEdit, int& aIndex, QVariantList* hObjects = nullptr);

    QLabel* lbDesc;
    QListWidget* lbxStringList;
    QGroupBox* gbMove;
    TNvButton* UpBtn;
    TNvButton* DownBtn;
    TNvButton* btnDelete;
    TNvButton* btnEdit;
    TNvButton* OKBtn;
    TNvButton* CancelBtn;

    void btnDeleteClick();
    void btnEditClick();
    void UpBtnClick();
    void DownBtnClick();

private:
    QList<int> SelectedRows() const;
    void SwapRows(int a, int b);
    void SelectRows(const QList<int>& rows, int focus);
};

bool EditStringList(QPoint aPos, const QString& titel, const QString& desc, QStringList& hList,
                    bool aDelete, bool aEdit, int& aIndex, QVariantList* hObjects = nullptr);
// Removing allowed, editing off, nothing preselected.
bool PruneStringList(QPoint aPos, const QString& titel, const QString& desc, QStringList& hList,
                     QVariantList* hObjects = nullptr);

} // namespace qv
