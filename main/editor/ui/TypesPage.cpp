/*
 * Shows the included and excluded file types in two lists and forwards clicks to a TTypeSelection.
 * Run passes each action on only while such logic is attached; the logic then reads the marked
 * rows with SelectedRows and redraws with ShowTypeRows. That method stores the raw size in each
 * item, where TTypeRowDelegate picks it up to draw the gauge. The page keeps no type data outside
 * the list items, and it also serves the logic as its filter dialog.
 */
#include "editor/ui/TypesPage.h"

#include "base/DestUtils.h"
#include "base/Prompts.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"
#include "platform/QvErrors.h"
#include "task/ui/FilterDlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// IndexRole is stored on column 0 and SizeRole on column 2; a reader has to ask the same column.
constexpr int IndexRole = Qt::UserRole;
constexpr int SizeRole = Qt::UserRole + 1;

// The button has no parent yet; the page takes it over when its layout is put in place.
QToolButton* MakeButton(const QString& name, const QString& text, const QString& hint)
{
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

} // namespace

// The base class is not called, so background, selection, text and gauge are all drawn here. The
// painter is shared with the view, hence the save and restore around everything.
void TTypeRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    const QWidget* view = option.widget;
    // Scales a length to the view's resolution, or leaves it unchanged when the option carries no
    // widget.
    const auto s = [view](int v) { return view ? ScaleToFormPpi(v, view) : v; };
    const bool selected = option.state & QStyle::State_Selected;
    const QColor back
        = ColorToQColor(selected ? StyleColor(scButtonPressed, RGBColor(166, 202, 240))
                                 : StyleSystemColor(StyleColor(scListBox, clWindow)));
    const QColor fore = ColorToQColor(
        selected ? StyleFontColor(sfComboBoxItemSelected, RGBColor(0, 0, 128))
                 : StyleSystemColor(StyleFontColor(sfListItemTextNormal, clWindowText)));
    painter->save();
    const QRect r = option.rect;
    painter->fillRect(r, back);
    painter->setPen(fore);
    painter->setFont(option.font);
    const QFontMetrics fm(option.font);
    // Text begins 5 pixels in and is shortened to what remains: a first column 75 pixels wide
    // leaves 70 for the text.
    const int left = r.left() + 5;
    const int top = r.top() + 1;
    const QString text = index.data(Qt::DisplayRole).toString();
    switch (index.column()) {
    case 0:
        painter->drawText(QRect(left, top, r.width() - 5, r.height() - 1),
                          Qt::AlignLeft | Qt::AlignTop,
                          fm.elidedText(text, Qt::ElideRight, r.width() - 5));
        break;
    case 1:
        painter->drawText(QRect(left, top, r.width() - 6, r.height() - 1),
                          Qt::AlignLeft | Qt::AlignTop,
                          fm.elidedText(text, Qt::ElideRight, r.width() - 6));
        break;
    default: {
        // The size text starts at 12 scaled units, clear of the gauge, which spans units 2 to 8.
        // Unlike the other columns it is not elided.
        const int x = r.left();
        painter->drawText(QRect(x + s(12), top, r.width() - s(12), r.height() - 1),
                          Qt::AlignLeft | Qt::AlignTop, text);
        const TSizeGauge g = SizeGaugeOf(index.data(SizeRole).toLongLong());
        // Rectangles as the gauge is measured: right and bottom edges exclusive.
        const auto box = [&](int x1, int y1, int x2, int y2) {
            // QRect built from two points includes the second one, so 1 is taken off to make the
            // right and bottom edges exclusive.
            return QRect(QPoint(x + s(x1), top + s(y1)), QPoint(x + s(x2) - 1, top + s(y2) - 1));
        };
        painter->fillRect(box(2, 2, 8, 14), g.Large ? Qt::red : Qt::green);
        painter->setPen(Qt::black);
        // drawRect with a one-pixel pen paints one pixel beyond the rectangle's width and height;
        // the adjustment keeps the frame on the filled area.
        painter->drawRect(box(2, 2, 8, 14).adjusted(0, 0, -1, -1));
        // The inside of the frame runs from unit 3 to 13, ten units high. At Level 4 a small size
        // gets yellow from 9 to 13, four units rising from the bottom over green. A large size
        // gets yellow from 3 to 9, which leaves the lower four units red. Level 0 draws no yellow
        // for a small size and fills the whole inside for a large one.
        if (!g.Large && g.Level > 0)
            painter->fillRect(box(3, 13 - g.Level, 7, 13), Qt::yellow);
        else if (g.Large)
            painter->fillRect(box(3, 3, 7, 13 - g.Level), Qt::yellow);
        break;
    }
    }
    painter->restore();
}

TTypesPage::TTypesPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"TypesPage"_s);
    IncludeRB = new QRadioButton(_("Only these"));
    IncludeRB->setObjectName(u"IncludeRB"_s);
    IncludeRB->setToolTip(_("Back up only file types shown in window on left"));
    ExcludeRB = new QRadioButton(_("All except"));
    ExcludeRB->setObjectName(u"ExcludeRB"_s);
    ExcludeRB->setToolTip(_("Back up all except file types shown on right"));
    lvInclude = MakeList(_("Back up only these file types"));
    lvInclude->setObjectName(u"lvInclude"_s);
    lvExclude = MakeList(_("Never back up these file types"));
    lvExclude->setObjectName(u"lvExclude"_s);

    ExtFilterBtn
        = MakeButton(u"ExtFilterBtn"_s, _("Filter"), _("Apply a filter for file type selection"));
    AlleAnBtn = MakeButton(u"AlleAnBtn"_s, u"<<"_s, _("Include all file types"));
    AnBtn = MakeButton(u"AnBtn"_s, u"<"_s, _("Include selected file types"));
    AusBtn = MakeButton(u"AusBtn"_s, u">"_s, _("Exclude selected file types"));
    AlleAusBtn = MakeButton(u"AlleAusBtn"_s, u">>"_s, _("Exclude all file types"));
    btnTypesUpdate = MakeButton(u"btnTypesUpdate"_s, _("Update"), _("Update view"));
    // It starts disabled and EnableTypeControls does not touch it, so its state has to be set from
    // outside the page.
    btnTypesUpdate->setEnabled(false);
    IncludeSumme = new QLabel;
    IncludeSumme->setObjectName(u"IncludeSumme"_s);
    ExcludeSumme = new QLabel;
    ExcludeSumme->setObjectName(u"ExcludeSumme"_s);

    auto* buttons = new QVBoxLayout;
    buttons->addStretch();
    for (QToolButton* b : {ExtFilterBtn, AlleAnBtn, AnBtn, AusBtn, AlleAusBtn})
        buttons->addWidget(b);
    buttons->addStretch();
    // The widgets were made without a parent; this layout gives them to the page, which then owns
    // them. Being siblings also makes the two radio buttons exclude each other.
    auto* grid = new QGridLayout(this);
    grid->addWidget(IncludeRB, 0, 0);
    grid->addWidget(ExcludeRB, 0, 2);
    grid->addWidget(lvInclude, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(lvExclude, 1, 2);
    grid->addWidget(IncludeSumme, 2, 0);
    grid->addWidget(btnTypesUpdate, 2, 1);
    grid->addWidget(ExcludeSumme, 2, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    // FTypes is read when the click comes, not when connecting, so the logic can be exchanged
    // later. The inner lambda may dereference it because Run has checked it for null.
    connect(AnBtn, &QToolButton::clicked, this, [this] { Run([this] { FTypes->AnBtnClick(); }); });
    connect(AusBtn, &QToolButton::clicked, this,
            [this] { Run([this] { FTypes->AusBtnClick(); }); });
    connect(AlleAnBtn, &QToolButton::clicked, this,
            [this] { Run([this] { FTypes->AlleAnBtnClick(); }); });
    connect(AlleAusBtn, &QToolButton::clicked, this,
            [this] { Run([this] { FTypes->AlleAusBtnClick(); }); });
    connect(ExtFilterBtn, &QToolButton::clicked, this,
            [this] { Run([this] { FTypes->ExtFilterBtnClick(); }); });
    // Clicks only: checking a button from the task is no change of the task.
    connect(IncludeRB, &QRadioButton::clicked, this,
            [this] { Run([this] { FTypes->IncludeRBClick(true); }); });
    connect(ExcludeRB, &QRadioButton::clicked, this,
            [this] { Run([this] { FTypes->IncludeRBClick(false); }); });
    // A double click selects the row first, so the button handlers for the selection can be used.
    // The sides are crossed: a row in the excluded list is included, and the reverse.
    connect(lvExclude, &QTreeWidget::itemDoubleClicked, this,
            [this] { Run([this] { FTypes->AnBtnClick(); }); });
    connect(lvInclude, &QTreeWidget::itemDoubleClicked, this,
            [this] { Run([this] { FTypes->AusBtnClick(); }); });
    for (TTypeSide side : {tsInclude, tsExclude})
        connect(View(side)->header(), &QHeaderView::sectionClicked, this, [this, side](int column) {
            Run([this, side, column] { FTypes->lvColumnClick(side, column); });
        });
    // This goes straight to the signal and not through Run, so it also works with no logic
    // attached.
    connect(btnTypesUpdate, &QToolButton::clicked, this, &TTypesPage::UpdateClicked);
}

// The editor's logic may be gone already (the window frees it before its child widgets), so
// the page does not reach it here: the window detaches the page when the logic outlives it.
TTypesPage::~TTypesPage()
{
    // An override cursor belongs to the whole application and would outlive the page if it were
    // not taken back here.
    if (FWaitCursor)
        QApplication::restoreOverrideCursor();
}

QTreeWidget* TTypesPage::MakeList(const QString& hint)
{
    auto* lv = new QTreeWidget;
    lv->setToolTip(hint);
    lv->setRootIsDecorated(false);
    lv->setUniformRowHeights(true);
    lv->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lv->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The rows must stay in the order ShowTypeRows adds them, because row numbers are exchanged
    // with the logic as positions in the list.
    lv->setSortingEnabled(false);
    // A view does not own its delegate, so the list is made its parent to have it deleted with it.
    lv->setItemDelegate(new TTypeRowDelegate(lv));
    lv->setHeaderLabels({_("Type"), _("Count"), _("Size")});
    // Turning sorting off also makes the header unclickable, so this has to follow it; otherwise
    // lvColumnClick would not be reached.
    lv->header()->setSectionsClickable(true);
    lv->header()->setStretchLastSection(true);
    lv->setColumnWidth(0, ScaleToFormPpi(75, this));
    lv->setColumnWidth(1, ScaleToFormPpi(55, this));
    return lv;
}

void TTypesPage::SetTypeSelection(TTypeSelection* types)
{
    // The old logic is released from both roles, view and filter dialog, before the new one gets
    // them. Passing null therefore only detaches.
    if (FTypes) {
        FTypes->SetView(nullptr);
        FTypes->SetFilterDialog(nullptr);
    }
    FTypes = types;
    if (FTypes) {
        FTypes->SetView(this);
        FTypes->SetFilterDialog(this);
    }
}

void TTypesPage::Run(const std::function<void()>& handler)
{
    // This check protects the handlers, which use FTypes without testing it themselves.
    if (!FTypes)
        return;
    if (Guard)
        Guard(handler);
    else
        RunShowingError(handler);
}

void TTypesPage::ShowSums(const QString& included, const QString& excluded)
{
    IncludeSumme->setText(included);
    ExcludeSumme->setText(excluded);
}

void TTypesPage::EnableTypeControls(bool enabled)
{
    // The casts give the list a single element type, since it mixes two widget classes.
    // ExtFilterBtn and btnTypesUpdate are left out on purpose of the switch and keep their state.
    for (QWidget* w : {static_cast<QWidget*>(IncludeRB), static_cast<QWidget*>(ExcludeRB),
                       static_cast<QWidget*>(AlleAnBtn), static_cast<QWidget*>(AnBtn),
                       static_cast<QWidget*>(AlleAusBtn), static_cast<QWidget*>(AusBtn)})
        w->setEnabled(enabled);
    // TTypeListsPage::Install hooks in here, which is how its apply button learns of the change.
    if (OnTypeControlsEnabled)
        OnTypeControlsEnabled(enabled);
}

void TTypesPage::ShowInclMode(TIncludeMode mode)
{
    // Checking one button unchecks the other, so both are blocked to keep listeners from taking
    // this for a change. Any mode other than buInclude checks ExcludeRB.
    const QSignalBlocker a(IncludeRB);
    const QSignalBlocker b(ExcludeRB);
    (mode == buInclude ? IncludeRB : ExcludeRB)->setChecked(true);
}

void TTypesPage::ShowTypeRows(TTypeSide side, const QList<TTypeRow>& rows, int sortTag,
                              const QList<int>& selectRows)
{
    QTreeWidget* lv = View(side);
    // Clearing and reselecting would otherwise emit selection signals for a half-filled list;
    // painting is held back as well until the end.
    const QSignalBlocker blocker(lv);
    lv->setUpdatesEnabled(false);
    lv->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (const TTypeRow& row : rows) {
        auto* item = new QTreeWidgetItem(
            {row.Caption, QString::number(row.FileCount), SizeToStr(row.SizeCount, false)});
        item->setData(0, IndexRole, row.Index);
        // The visible text is already formatted and cannot be turned back into an exact size, so
        // the number is stored beside it for the gauge.
        item->setData(2, SizeRole, row.SizeCount);
        items << item;
    }
    lv->addTopLevelItems(items);
    QTreeWidgetItem* header = lv->headerItem();
    // The low four bits of the tag name the sorted column and SortDescending gives the direction.
    // A tag whose low bits are 2 puts the arrow on the size column; a value above 2 shows none.
    const int column = sortTag & 15;
    for (int c = 0; c < 3; ++c)
        header->setIcon(c,
                        c == column ? style()->standardIcon(
                            (sortTag & SortDescending) ? QStyle::SP_ArrowDown : QStyle::SP_ArrowUp)
                                    : QIcon());
    QTreeWidgetItem* last = nullptr;
    // Row numbers outside the list yield no item and are skipped, so last is the last valid row,
    // or null when there is none.
    for (int r : selectRows)
        if (QTreeWidgetItem* item = lv->topLevelItem(r)) {
            item->setSelected(true);
            last = item;
        }
    if (last) {
        // NoUpdate moves only the current item; the default would reduce a multiple selection to
        // this one row.
        lv->setCurrentItem(last, 0, QItemSelectionModel::NoUpdate);
        lv->scrollToItem(last, QAbstractItemView::EnsureVisible);
    }
    lv->setUpdatesEnabled(true);
}

QList<int> TTypesPage::SelectedRows(TTypeSide side) const
{
    QTreeWidget* lv = View(side);
    QList<int> rows;
    for (QTreeWidgetItem* item : lv->selectedItems())
        rows << lv->indexOfTopLevelItem(item);
    // Qt promises no order for selected items, so the positions are sorted to give callers
    // ascending rows.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TTypesPage::SetWaitCursor(bool on)
{
    // Override cursors are stacked, so a repeated request must not push or pop again. Two calls
    // with true followed by one with false leave the stack as it was.
    if (on == FWaitCursor)
        return;
    FWaitCursor = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool TTypesPage::EditTextFilter(const QString& titel, const QString& desc, bool showRegular,
                                bool showListBtn, TTextFilter& aFilter)
{
    return EditTextFilterAt(BottomRightPos(ExtFilterBtn), titel, desc, showRegular, showListBtn,
                            aFilter);
}

} // namespace qv
