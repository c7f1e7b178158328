/*
 * Mirrors a tree of TDirNode as tree items and hands presses, keys, expansions and button clicks
 * to the TSubDirTree given to SetSubDirTree. An item keeps its node's address and FItems leads
 * back from node to item, so replaced nodes have to come in through ShowTree or ShowChildren
 * before the old addresses are used again. Calls to the tree go through Run, which drops them
 * while no tree is set. Expansions the page makes itself are held back by FMirroring or blocked
 * signals, so they don't return as the user's. The Update button is passed on as a signal instead.
 */
#include "editor/ui/SubDirPage.h"

#include "base/Prompts.h"
#include "controls/InputTextDlg.h"
#include "controls/ListDialogs.h"
#include "platform/Gettext.h"
#include "platform/QvErrors.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Screen position of the widget's lower left corner, where the dialogs for the filters are placed.
QPoint BelowLeft(const QWidget* w)
{
    return w->mapToGlobal(w->rect().bottomLeft());
}

// A folder with the mark of its tag: a cross for excluded, a tick for included, a dot where
// only something below is tagged.
QPixmap PaintDirImage(int image, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out on a 16-unit grid and scaled by s: at size 32 s is 2, so the
    // folder's left edge at 1 * s lies at 2 pixels and the mark's pen is 4.4 pixels wide.
    const qreal s = size / 16.0;
    QPainterPath folder;
    folder.moveTo(1 * s, 3 * s);
    folder.lineTo(6 * s, 3 * s);
    folder.lineTo(7.5 * s, 4.5 * s);
    folder.lineTo(15 * s, 4.5 * s);
    folder.lineTo(15 * s, 13.5 * s);
    folder.lineTo(1 * s, 13.5 * s);
    folder.closeSubpath();
    p.setPen(QPen(QColor(0x9a, 0x74, 0x1c), s));
    p.setBrush(QColor(0xf2, 0xc9, 0x4c));
    p.drawPath(folder);
    // The colour tells excluded (red) from included (green), the shape tells a tag from a partial
    // one. An image with no case below keeps the plain folder, whatever colour was chosen here.
    const bool excluded = image == diExcluded || image == diPartExcluded;
    const QColor mark = excluded ? QColor(0xc6, 0x28, 0x28) : QColor(0x2e, 0x7d, 0x32);
    p.setPen(QPen(mark, 2.2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(mark);
    switch (image) {
    case diExcluded:
        p.drawLine(QPointF(8 * s, 7 * s), QPointF(14 * s, 13 * s));
        p.drawLine(QPointF(14 * s, 7 * s), QPointF(8 * s, 13 * s));
        break;
    case diIncluded:
        p.drawLine(QPointF(7.5 * s, 10 * s), QPointF(10 * s, 12.5 * s));
        p.drawLine(QPointF(10 * s, 12.5 * s), QPointF(14.5 * s, 6.5 * s));
        break;
    case diPartExcluded:
    case diPartIncluded:
        // Without this the round 2.2 * s pen would add 1.1 * s around the dot and make its radius
        // 3.4 * s instead of 2.3 * s.
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(11.5 * s, 10 * s), 2.3 * s, 2.3 * s);
        break;
    default:
        break;
    }
    return pm;
}

} // namespace

// --- the tree widget

TDirTreeWidget::TDirTreeWidget(QWidget* parent)
    : QTreeWidget(parent)
{
}

// Rebuilds the style option for the item and asks the style where the decoration goes, so the hit
// area follows the current style. A null item gives an empty rectangle, which contains no point.
QRect TDirTreeWidget::IconRect(QTreeWidgetItem* item) const
{
    if (!item)
        return QRect();
    const QModelIndex index = indexFromItem(item, 0);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    // The style reserves room for an icon only if the option says there is one. The text is set as
    // well because the layout of the line takes both into account.
    option.features |= QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
    option.icon = item->icon(0);
    option.decorationSize = iconSize().isValid() ? iconSize() : QSize(16, 16);
    option.text = item->text(0);
    return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
}

void TDirTreeWidget::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(pos);
    // Read before the base class handles the press, since that may toggle the item; afterwards the
    // old state could no longer be told.
    const bool wasExpanded = item && item->isExpanded();
    const bool left = event->button() == Qt::LeftButton;
    QTreeWidget::mousePressEvent(event);
    // The press may have expanded the item (its children are then new) but never removed it.
    const bool toggled = item && item->isExpanded() != wasExpanded;
    // A press on the expand arrow may shift or rebuild what lies below, so a toggling press is
    // never reported as a hit on the icon. On empty space item is null and onIcon false, but
    // OnMouseDown is still called.
    const bool onIcon = item && !toggled && IconRect(item).contains(pos);
    if (OnMouseDown)
        OnMouseDown(item, onIcon, left);
}

// Space and F11 are kept from the base class, even when no OnKeyDown is set, so the item view's
// own use of Space doesn't interfere. Other keys, such as the arrows, work as usual.
void TDirTreeWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_F11) {
        if (OnKeyDown)
            OnKeyDown(event->key(), event->modifiers());
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// --- the page

TSubDirPage::TSubDirPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"SubDirPage"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* modeRow = new QHBoxLayout;
    rbExcludeDirs = new QRadioButton(_("All except tagged"), this);
    rbExcludeDirs->setObjectName(u"rbExcludeDirs"_s);
    // The two radio buttons share a parent and so exclude each other; checking one here is enough
    // to give the pair a defined state.
    rbExcludeDirs->setChecked(true);
    rbIncludeDirs = new QRadioButton(_("Tagged only"), this);
    rbIncludeDirs->setObjectName(u"rbIncludeDirs"_s);
    btnUpdate = new QPushButton(_("Update"), this);
    btnUpdate->setObjectName(u"btnUpdate"_s);
    btnUpdate->setToolTip(_("Rescan selected directory"));
    // The page never enables this button itself; whoever handles UpdateClicked has to.
    btnUpdate->setEnabled(false);
    modeRow->addWidget(rbExcludeDirs);
    modeRow->addWidget(rbIncludeDirs);
    modeRow->addStretch(1);
    modeRow->addWidget(btnUpdate);
    layout->addLayout(modeRow);

    auto* body = new QHBoxLayout;
    DirTreeView = new TDirTreeWidget(this);
    DirTreeView->setObjectName(u"DirTreeView"_s);
    DirTreeView->setHeaderHidden(true);
    DirTreeView->setColumnCount(1);
    DirTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DirTreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    DirTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    DirTreeView->setAllColumnsShowFocus(true);
    // The root gets no expand arrow of its own; the levels below it do.
    DirTreeView->setRootIsDecorated(false);
    DirTreeView->setSortingEnabled(false);
    DirTreeView->setIndentation(35);
    DirTreeView->setIconSize(QSize(16, 16));
    DirTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    body->addWidget(DirTreeView, 3);

    gbDirFilter = new QGroupBox(_("Directory filters"), this);
    gbDirFilter->setObjectName(u"gbDirFilter"_s);
    auto* filterLayout = new QVBoxLayout(gbDirFilter);
    DirFilterList = new QListWidget(gbDirFilter);
    DirFilterList->setObjectName(u"DirFilterList"_s);
    DirFilterList->setToolTip(_("Predefined filters for subdirectories"));
    DirFilterList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    filterLayout->addWidget(DirFilterList, 1);
    auto* buttons = new QHBoxLayout;
    const auto makeButton = [&](const QString& name, const QString& caption, const QString& hint) {
        auto* b = new QPushButton(caption, gbDirFilter);
        b->setObjectName(name);
        b->setToolTip(hint);
        buttons->addWidget(b);
        return b;
    };
    EditDirFilterBtn = makeButton(u"EditDirFilterBtn"_s, _("Edit"), _("Edit directory filter"));
    ApplyDirFilterBtn = makeButton(u"ApplyDirFilterBtn"_s, _("Apply"),
                                   _("Apply selected filters to subdirectories"));
    RemDirFilterBtn = makeButton(u"RemDirFilterBtn"_s, _("Remove"), _("Remove selected filters"));
    filterLayout->addLayout(buttons);
    body->addWidget(gbDirFilter, 2);
    layout->addLayout(body, 1);

    // The item is turned into its node before Run, and the handler gets the node by value. A press
    // beside the items passes a null node. The handlers use FTree untested because Run returns
    // first when it is null.
    DirTreeView->OnMouseDown = [this](QTreeWidgetItem* item, bool onIcon, bool leftButton) {
        TDirNode* node = NodeOf(item);
        Run([this, node, onIcon, leftButton] {
            FTree->DirTreeViewMouseDown(node, onIcon, leftButton);
        });
    };
    DirTreeView->OnKeyDown = [this](int key, Qt::KeyboardModifiers modifiers) {
        Run([this, key, modifiers] { FTree->DirTreeViewKeyDown(key, modifiers); });
    };
    connect(DirTreeView, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        // ShowChildren expands items with signals on; without this test the tree would be told of
        // its own change as if the user had made it.
        if (FMirroring)
            return;
        TDirNode* node = NodeOf(item);
        Run([this, node] { FTree->DirTreeViewExpanding(node); });
    });
    connect(DirTreeView, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (FMirroring)
            return;
        TDirNode* node = NodeOf(item);
        Run([this, node] { FTree->DirTreeViewCollapsing(node); });
    });
    // Shared by both buttons: clicked comes after the state has changed, so rbIncludeDirs alone
    // tells the new mode.
    const auto modeClicked = [this] {
        const bool include = rbIncludeDirs->isChecked();
        Run([this, include] { FTree->rbExcludeDirsClick(include); });
    };
    // clicked rather than toggled: a change of mode toggles both buttons and would call the
    // handler twice, and setChecked from ShowDirMode would call it too.
    connect(rbExcludeDirs, &QRadioButton::clicked, this, modeClicked);
    connect(rbIncludeDirs, &QRadioButton::clicked, this, modeClicked);
    connect(btnUpdate, &QPushButton::clicked, this, &TSubDirPage::UpdateClicked);
    connect(DirFilterList, &QListWidget::itemDoubleClicked, this,
            [this] { Run([this] { FTree->DirFilterListDblClick(); }); });
    connect(EditDirFilterBtn, &QPushButton::clicked, this,
            [this] { Run([this] { FTree->EditDirFilterBtnClick(); }); });
    connect(ApplyDirFilterBtn, &QPushButton::clicked, this,
            [this] { Run([this] { FTree->ApplyDirFilterBtnClick(); }); });
    connect(RemDirFilterBtn, &QPushButton::clicked, this,
            [this] { Run([this] { FTree->RemDirFilterBtnClick(); }); });
}

// The tree isn't owned and would keep a pointer to a dead view. It must therefore outlive the page
// or be taken out with SetSubDirTree first.
TSubDirPage::~TSubDirPage()
{
    if (FTree)
        FTree->SetView(nullptr);
}

// The former tree loses its view before the new one gets it, then the new root is shown at once. A
// null root leaves the tree widget empty.
void TSubDirPage::SetSubDirTree(TSubDirTree* tree)
{
    if (FTree)
        FTree->SetView(nullptr);
    FTree = tree;
    if (FTree) {
        FTree->SetView(this);
        ShowTree(FTree->Root());
    }
}

void TSubDirPage::Run(const std::function<void()>& handler)
{
    if (!FTree)
        return;
    if (Guard)
        Guard(handler);
    else
        RunShowingError(handler);
}

QIcon TSubDirPage::DirImage(int image)
{
    // Built at the first call, when the application object that pixmaps need exists, and shared
    // from then on. The position in the list serves as the image number, so the loop has to run in
    // the order of the constants.
    static const QList<QIcon> icons = [] {
        QList<QIcon> list;
        for (int i = diNone; i <= diPartIncluded; ++i) {
            QIcon icon;
            icon.addPixmap(PaintDirImage(i, 16));
            icon.addPixmap(PaintDirImage(i, 32));
            list.append(icon);
        }
        return list;
    }();
    // A number outside the list, such as -1, gets the first icon.
    return icons.value(image, icons.first());
}

// The address is read from the item without touching the node, so this works even after the node
// is gone; the result may be used only while the node lives.
TDirNode* TSubDirPage::NodeOf(QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    return reinterpret_cast<TDirNode*>(item->data(0, Qt::UserRole).value<quintptr>());
}

// Builds the item and, through AddChildItems, its whole subtree, and enters each item in FItems.
// The item returned has no parent yet: the caller must put it into the tree.
QTreeWidgetItem* TSubDirPage::MakeItem(TDirNode& node)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, node.Text);
    item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(&node)));
    if (node.HasData) {
        item->setIcon(0, DirImage(node.Image));
        // The link name is shown only where it differs from the directory; an equal one clears the
        // hint.
        item->setToolTip(
            0, node.Data.LinkName == node.Data.Directory ? QString() : node.Data.LinkName);
    }
    FItems.insert(&node, item);
    AddChildItems(item, node);
    return item;
}

void TSubDirPage::AddChildItems(QTreeWidgetItem* item, TDirNode& node)
{
    for (auto& child : node.Children)
        item->addChild(MakeItem(*child));
}

// The item's descendants leave the map: their nodes are gone or about to go.
void TSubDirPage::Forget(QTreeWidgetItem* item)
{
    // The entries are removed by address alone, since the nodes may no longer exist. The item
    // passed in keeps its own entry, as its node stays.
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        FItems.remove(NodeOf(child));
        Forget(child);
    }
}

void TSubDirPage::ShowTree(TDirNode* root)
{
    const QSignalBlocker blocker(DirTreeView);
    FMirroring = true;
    // The map goes first, so it never points to items that clear() has deleted.
    FItems.clear();
    DirTreeView->clear();
    if (root) {
        QTreeWidgetItem* item = MakeItem(*root);
        DirTreeView->addTopLevelItem(item);
        // Expanding works only once the item belongs to a tree widget, hence after
        // addTopLevelItem.
        item->setExpanded(root->Expanded);
    }
    FMirroring = false;
}

// Replaces the items below a node while the node's own item stays, so a press being handled on it
// keeps a valid item. A node without an item is ignored.
void TSubDirPage::ShowChildren(TDirNode& node)
{
    QTreeWidgetItem* item = ItemOf(&node);
    if (!item)
        return;
    FMirroring = true;
    // Forget walks the child items and must run before they are deleted; otherwise FItems would
    // keep dead nodes, which ShowImages reads.
    Forget(item);
    qDeleteAll(item->takeChildren());
    AddChildItems(item, node);
    item->setExpanded(node.Expanded);
    FMirroring = false;
}

void TSubDirPage::ShowImages()
{
    for (auto it = FItems.cbegin(); it != FItems.cend(); ++it)
        if (it.key()->HasData)
            it.value()->setIcon(0, DirImage(it.key()->Image));
}

void TSubDirPage::SelectNode(TDirNode& node)
{
    QTreeWidgetItem* item = ItemOf(&node);
    if (!item)
        return;
    // scrollToItem may open collapsed parents; with the signals blocked that isn't reported as an
    // expansion by the user.
    const QSignalBlocker blocker(DirTreeView);
    DirTreeView->setCurrentItem(item);
    DirTreeView->scrollToItem(item);
}

TDirNode* TSubDirPage::SelectedNode() const
{
    return NodeOf(DirTreeView->currentItem());
}

void TSubDirPage::ShowDirMode(bool visible, bool includeDirs)
{
    rbExcludeDirs->setVisible(visible);
    rbIncludeDirs->setVisible(visible);
    // The mode is set even while the buttons are hidden, so it is right when they appear again.
    // Checking the wanted button unchecks the other.
    const QSignalBlocker b1(rbExcludeDirs);
    const QSignalBlocker b2(rbIncludeDirs);
    (includeDirs ? rbIncludeDirs : rbExcludeDirs)->setChecked(true);
}

void TSubDirPage::ShowDirFilterList(const QStringList& lines)
{
    const QSignalBlocker blocker(DirFilterList);
    DirFilterList->clear();
    DirFilterList->addItems(lines);
}

void TSubDirPage::SelectDirFilterLines(const QList<int>& rows)
{
    const QSignalBlocker blocker(DirFilterList);
    DirFilterList->clearSelection();
    // Rows outside the list have no item and are skipped.
    for (int row : rows)
        if (QListWidgetItem* item = DirFilterList->item(row))
            item->setSelected(true);
    // NoUpdate moves only the current row. With rows 2 and 5 both stay selected and 2 becomes
    // current; the plain call could reduce the selection to row 2.
    if (!rows.isEmpty())
        DirFilterList->setCurrentRow(rows.first(), QItemSelectionModel::NoUpdate);
}

QList<int> TSubDirPage::SelectedDirFilterLines() const
{
    QList<int> rows;
    // Going by row gives the numbers in ascending order, whatever order the lines were selected
    // in.
    for (int i = 0; i < DirFilterList->count(); ++i)
        if (DirFilterList->item(i)->isSelected())
            rows.append(i);
    return rows;
}

// False also while a parent is hidden, for example when another tab is in front.
bool TSubDirPage::SubDirPageShown() const
{
    return isVisible();
}

bool TSubDirPage::EditDirFilterList(QStringList& list, QString& current)
{
    return SelectFromList(BelowLeft(EditDirFilterBtn), _("Patterns for directory selection"),
                          _("Text pattern:"), QString(),
                          SelectOption(soEdit) | SelectOption(soOrder) | SelectOption(soDelAll)
                              | SelectOption(soNoConfirm),
                          0, tcNone, QString(), list, current);
}

bool TSubDirPage::EditDirFilterLine(QString& line)
{
    // The prompt is the caption of the group box, so the two read alike.
    return InputText(BelowLeft(DirFilterList), _("Patterns for directory selection"),
                     gbDirFilter->title(), false, line);
}

} // namespace qv
