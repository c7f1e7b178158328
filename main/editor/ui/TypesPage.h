// The "Types" page of the editor's selection area: the types a source backs up only (left) or
// never (right) with the count and size of their files, a size gauge beside each size, the
// mode's radio buttons, the buttons that move types and the extension filter, the two sums.
#pragma once

#include "editor/TypeSelection.h"

#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

class QLabel;
class QRadioButton;
class QToolButton;

namespace qv {

// Paints a row of a type list: the colours of the look, the texts, the size gauge.
class TTypeRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

class TTypesPage : public QWidget, public TTypesView, public TTypeFilterDialog
{
    Q_OBJECT

public:
    explicit TTypesPage(QWidget* parent = nullptr);
    ~TTypesPage() override;

    // Where the page's handlers go (not owned); the page installs itself as its view and its
    // filter dialog, and null takes it out again (due before the page goes while the logic
    // stays).
    void SetTypeSelection(TTypeSelection* types);
    // The sums below the lists.
    void ShowSums(const QString& included, const QString& excluded);

    // --- TTypesView
    void EnableTypeControls(bool enabled) override;
    void ShowInclMode(TIncludeMode mode) override;
    void ShowTypeRows(TTypeSide side, const QList<TTypeRow>& rows, int sortTag,
                      const QList<int>& selectRows) override;
    QList<int> SelectedRows(TTypeSide side) const override;
    void SetWaitCursor(bool on) override;

    // --- TTypeFilterDialog: the filter dialog at the corner of ExtFilterBtn
    bool EditTextFilter(const QString& titel, const QString& desc, bool showRegular,
                        bool showListBtn, TTextFilter& aFilter) override;

    // The type-list panel's "Apply" follows the enabled state of the type controls.
    std::function<void(bool)> OnTypeControlsEnabled;
    // Runs a handler; an exception is shown, never passed to the event loop. The window may
    // put in the program's own.
    std::function<void(const std::function<void()>&)> Guard;

    QTreeWidget* lvInclude = nullptr;
    QTreeWidget* lvExclude = nullptr;
    QRadioButton* IncludeRB = nullptr;
    QRadioButton* ExcludeRB = nullptr;
    QToolButton* ExtFilterBtn = nullptr;
    QToolButton* AlleAnBtn = nullptr;
    QToolButton* AnBtn = nullptr;
    QToolButton* AusBtn = nullptr;
    QToolButton* AlleAusBtn = nullptr;
    QToolButton* btnTypesUpdate = nullptr;
    QLabel* IncludeSumme = nullptr;
    QLabel* ExcludeSumme = nullptr;

signals:
    // btnTypesUpdate was clicked: the window rescans the selected source.
    void UpdateClicked();

private:
    QTreeWidget* View(TTypeSide side) const { return side == tsInclude ? lvInclude : lvExclude; }
    QTreeWidget* MakeList(const QString& hint);
    void Run(const std::function<void()>& handler);

    TTypeSelection* FTypes = nullptr;
    bool FWaitCursor = false;
};

} // namespace qv
