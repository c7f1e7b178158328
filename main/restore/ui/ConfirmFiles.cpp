/*
 * Shows the entries of a restore as a directory tree and a file list, lets the user tick, search
 * and sort them, and reports whether the restore was confirmed. The window keeps no selection of
 * its own: mouse and keys are passed to FModel, which answers through the view callbacks
 * (TreeRebuilt, RowsReset, RowsChanged and the like), and these bring the widgets up to date. A
 * run goes through Prepare, the modal loop and Finish, and the caller's list is lent to the model
 * for just that time. Viewing and comparing are handed to the installed file actions, whose runs
 * start and end with those of the window. At the end of the code a service makes one window on the
 * first request, reuses it for later ones and deletes it when the program quits.
 */
#include "restore/ui/ConfirmFiles.h"

#include "restore/ViewFiles.h"
#include "restore/ui/ExternalViewer.h"

#include "base/BuConsts.h"
#include "base/Prompts.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Design sizes at 96 ppi.
constexpr int ImageHeight = 16;
constexpr int DateColumnWidth = 120;
constexpr int SizeColumnWidth = 70;
// What the name column must leave free at 96 ppi: 120 for the date and 70 for the size, which
// leaves 25 over.
constexpr int OtherColumnsWidth = 215;
constexpr int MinNameWidth = 150;
// The caption starts 35 pixels into the cell at 96 ppi (1 before the image, 32 for the image, 2
// after it), so a reserve of 40 leaves 5 pixels before the next column.
constexpr int NameTextReserve = 40;
constexpr int ColumnTextReserve = 6;
// Client widths of the two layouts and the list's width in the tree layout, as they stand.
constexpr int TreeClientWidth = 741;
constexpr int DirClientWidth = 381;
constexpr int TreeListWidth = 371;
constexpr int ClientHeight = 520;

enum TRowImage : int { riError = 12 };

// Gives back the widget it was passed with its own type, so that creating, naming and assigning
// fit in one expression.
template<typename W> W* Named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// The rows as the viewer draws them: the check image, the caption cut to the name column, the
// error line across the whole row, the search hit on the pressed-button colour.
class TConfirmRowDelegate : public QStyledItemDelegate
{
public:
    // Model and rows are held by reference and must be alive whenever the view paints. The view is
    // also the parent, so it deletes the delegate.
    TConfirmRowDelegate(const TConfirmModel& model, const TConfirmRows& rows, QTreeView* view)
        : QStyledItemDelegate(view)
        , FModel(model)
        , FRows(rows)
        , FView(view)
    {
    }

    // Paints the whole cell without calling the base class, so the style's own selection and hover
    // marks do not appear. What a row shows comes from the model alone.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const int row = index.row();
        const QColor back = FModel.IsHighlighted(row)
            ? ColorToQColor(StyleColor(scButtonPressed, RGBColor(0xA6, 0xCA, 0xF0)))
            : ColorToQColor(StyleColor(scListView, clWindow));
        // The view uses the same painter for the following cells, so pen and font have to be put
        // back at the end.
        painter->save();
        painter->fillRect(option.rect, back);
        painter->setPen(ColorToQColor(StyleFontColor(sfWindowTextNormal, clWindowText)));
        painter->setFont(option.font);
        const QFontMetrics metrics(option.font);
        const bool error = FModel.IsErrorRow(row);
        if (index.column() == 0) {
            const QSize image = FView->iconSize();
            const QRect imageRect(option.rect.left() + 1, option.rect.top() + 1, image.width(),
                                  image.height());
            FRows.RowImage(FModel.ImageIndex(row)).paint(painter, imageRect);
            const int left = imageRect.right() + 1 + 2;
            const QString caption = FModel.Caption(row);
            QRect textRect(left, option.rect.top(), option.rect.right() - left,
                           option.rect.height());
            // An error caption is left uncut because its row spans all columns. Other captions are
            // cut by the width of the name column, with the reserve taken off for the image in
            // front.
            const QString shown = error
                ? caption
                : metrics.elidedText(caption, Qt::ElideRight,
                                     FView->columnWidth(0)
                                         - ScaleToFormPpi(NameTextReserve, FView));
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              shown);
        } else if (!error) {
            // Date and size columns. An error row draws nothing here, or it would paint over its
            // own caption.
            const QString text = index.data(Qt::DisplayRole).toString();
            const int width = option.rect.width() - ScaleToFormPpi(ColumnTextReserve, FView);
            painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              metrics.elidedText(text, Qt::ElideRight, width));
        }
        painter->restore();
    }

    // Leaves room for the image with one pixel above and below, or for the text with four pixels
    // more. With a 16 pixel image and a font 15 high this is the larger of 18 and 19, so 19. The
    // result does not depend on the row, which the uniform row heights of the list rely on.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(
            qMax(QFontMetrics(option.font).height() + 4, FView->iconSize().height() + 2));
        return size;
    }

private:
    const TConfirmModel& FModel;
    const TConfirmRows& FRows;
    QTreeView* FView;
};

// The way back from AddItems, which stores the node's address as a number. The pointer is good
// only while the model keeps that node; a null item, or one without the value, gives null.
TConfirmNode* NodeOfItem(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<TConfirmNode*>(item->data(0, Qt::UserRole).value<quintptr>())
                : nullptr;
}

// Holds the node's ImageIndex as last drawn, beside the node's address in Qt::UserRole, so that
// UpdateItemImages can tell which items have changed.
constexpr int StateRole = Qt::UserRole + 1;

} // namespace

// --- rows

TConfirmRows::TConfirmRows(const TConfirmModel& model, QObject* parent)
    : QAbstractTableModel(parent)
    , FModel(model)
{
}

// The row images are looked up by the model's ImageIndex, so their order is fixed by the model and
// must be kept by the caller.
void TConfirmRows::SetImages(const QList<QIcon>& rowImages, const QIcon& down, const QIcon& up)
{
    FRowImages = rowImages;
    FDown = down;
    FUp = up;
    Changed();
}

// All three header sections are announced, since the column that was sorted before has to lose its
// arrow as well.
void TConfirmRows::SetSortIndicator(int column, bool up)
{
    FSortColumn = column;
    FSortUp = up;
    emit headerDataChanged(Qt::Horizontal, 0, 2);
}

// The rows live in the model and are not copied, so the reset just makes the view forget what it
// knew and ask again. The header is announced too because the caption of the size column also
// comes from the model.
void TConfirmRows::Reset()
{
    beginResetModel();
    endResetModel();
    emit headerDataChanged(Qt::Horizontal, 0, 2);
}

// For rows that stay the same in number: with five rows it reports cells (0,0) to (4,2). Without
// rows there is no valid last index, so nothing is sent. A changed number of rows needs Reset.
void TConfirmRows::Changed()
{
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 2));
}

// A valid parent has no rows. Without this the tree view would find the whole list again below
// each row.
int TConfirmRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FModel.RowCount();
}

int TConfirmRows::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TConfirmRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return FModel.Caption(row);
        case 1:
            return FModel.DateText(row);
        default:
            return FModel.SizeText(row);
        }
    case Qt::DecorationRole:
        // QList::value gives an empty icon for an index outside the list, so rows asked for before
        // SetImages ran are harmless.
        return index.column() == 0 ? QVariant(FRowImages.value(FModel.ImageIndex(row)))
                                   : QVariant();
    // The index of the row's entry in the file list, which differs from the row number once rows
    // are sorted or filtered by the model.
    case Qt::UserRole:
        return FModel.RowItem(row);
    default:
        return {};
    }
}

QVariant TConfirmRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case 0:
            return _("Name");
        case 1:
            return _("Date");
        default:
            return FModel.SizeCaption();
        }
    }
    // The arrow is delivered as a header icon because the header's own sort indicator is switched
    // off.
    if (role == Qt::DecorationRole && section == FSortColumn)
        return FSortUp ? FUp : FDown;
    // The same arrow by its icon name, which can be compared where two pictures cannot.
    if (role == Qt::UserRole && section == FSortColumn)
        return FSortUp ? u"b-up"_s : u"b-down"_s;
    return {};
}

// --- the window

TConfirmFiles::TConfirmFiles(QWidget* parent)
    : TDefaultIconDialog({u"ok"_s, u"cancel"_s, u"list-add"_s, u"list-rem"_s, u"doc-view"_s,
                          u"b-up"_s, u"b-down"_s, u"compress"_s, u"crypt"_s, u"comp-crypt"_s,
                          u"error"_s},
                         parent)
    , FModel(*this)
{
    // This call replaces all window flags, so anything not listed, such as a maximize button, is
    // not asked for. It belongs before the first show, because changing flags hides a visible
    // window.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(_("Restore files"));
    FRows = new TConfirmRows(FModel, this);

    lblDir = Named(NewPlainLabel(this), "lblDir");
    auto* pnBase = Named(new QFrame(this), "pnBase");
    pnBase->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnBase->setAutoFillBackground(true);
    lblBase = Named(NewPlainLabel(pnBase, true), "lblBase");
    lblDest = Named(NewPlainLabel(pnBase, true), "lblDest");
    ColorPathLabels();
    for (QLabel* label : {lblBase, lblDest})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* baseLayout = new QVBoxLayout(pnBase);
    baseLayout->setContentsMargins(6, 3, 6, 3);
    baseLayout->addWidget(lblBase);
    baseLayout->addWidget(lblDest);

    // Left: the tree and its buttons.
    auto* leftSide = Named(new QWidget(this), "pnLeftSide");
    tvFiles = Named(new QTreeWidget(leftSide), "tvFiles");
    tvFiles->setHeaderHidden(true);
    tvFiles->setColumnCount(1);
    tvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    tvFiles->setUniformRowHeights(true);
    tvFiles->setExpandsOnDoubleClick(true);
    pnLeft = Named(new QWidget(leftSide), "pnLeft");
    // Puts its buttons into pnLeft, which therefore has to exist before the first call.
    const auto iconButton = [this](const QString& icon, const QString& hint, const char* name) {
        TNvButton* button = Named(NewButton(QString(), icon, 0, pnLeft), name);
        button->setToolTip(hint);
        return button;
    };
    bbExpand = iconButton(u"list-add"_s, _("Show all directories"), "bbExpand");
    bbCollaps = iconButton(u"list-rem"_s, _("Show only root directories"), "bbCollaps");
    btSelNone = Named(new QPushButton(pnLeft), "btSelNone");
    btSelNone->setToolTip(_("Deselect all"));
    // Push buttons in a dialog are auto-default, so one with the focus would take Enter away from
    // the default button. The other plain buttons on this side switch it off for the same reason.
    btSelNone->setAutoDefault(false);
    btSelAll = Named(new QPushButton(pnLeft), "btSelAll");
    btSelAll->setToolTip(_("Select all"));
    btSelAll->setAutoDefault(false);
    gbSearch = Named(new QGroupBox(_("Search"), pnLeft), "gbSearch");
    rbDir = Named(new QRadioButton(_("Directory"), gbSearch), "rbDir");
    rbFile = Named(new QRadioButton(_("File"), gbSearch), "rbFile");
    rbFile->setChecked(true);
    edSearch = Named(new QLineEdit(gbSearch), "edSearch");
    btSearch = Named(new QPushButton(_("Find"), gbSearch), "btSearch");
    btSearch->setToolTip(_("Search for matching file or directory"));
    btSearch->setAutoDefault(false);
    btSearchNext = Named(new QPushButton(_("Find next"), gbSearch), "btSearchNext");
    btSearchNext->setToolTip(_("Search for next matching file or directory"));
    btSearchNext->setAutoDefault(false);
    auto* searchLayout = new QGridLayout(gbSearch);
    searchLayout->addWidget(rbDir, 0, 0);
    searchLayout->addWidget(rbFile, 0, 1);
    searchLayout->addWidget(edSearch, 1, 0, 1, 2);
    searchLayout->addWidget(btSearch, 2, 0);
    searchLayout->addWidget(btSearchNext, 2, 1);
    auto* buttonRow = new QHBoxLayout;
    for (QPushButton* button : {static_cast<QPushButton*>(bbExpand),
                                static_cast<QPushButton*>(bbCollaps), btSelNone, btSelAll})
        buttonRow->addWidget(button);
    buttonRow->addStretch(1);
    auto* pnLeftLayout = new QVBoxLayout(pnLeft);
    pnLeftLayout->setContentsMargins(0, 0, 0, 0);
    pnLeftLayout->addLayout(buttonRow);
    pnLeftLayout->addWidget(gbSearch);
    auto* leftLayout = new QVBoxLayout(leftSide);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(tvFiles, 1);
    leftLayout->addWidget(pnLeft);

    // Right: the file list and the confirmation.
    auto* rightSide = Named(new QWidget(this), "pnRightSide");
    lvFiles = Named(new QTreeView(rightSide), "lvFiles");
    lvFiles->setRootIsDecorated(false);
    lvFiles->setItemsExpandable(false);
    // The view measures one row and uses that height for all, which keeps long lists fast. It
    // holds because the delegate gives each row the same height.
    lvFiles->setUniformRowHeights(true);
    lvFiles->setAllColumnsShowFocus(true);
    // What is selected is each entry's check image; the view's own selection would only hide it.
    lvFiles->setSelectionMode(QAbstractItemView::NoSelection);
    lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFiles->setModel(FRows);
    lvFiles->setItemDelegate(new TConfirmRowDelegate(FModel, *FRows, lvFiles));
    // Without tracking, mouse moves arrive only while a button is down, and the hint for the row
    // under the pointer would not appear.
    lvFiles->setMouseTracking(true);
    // The widths are shared out by AdjustColumns; a stretching last section would change the size
    // column behind its back.
    lvFiles->header()->setStretchLastSection(false);
    lvFiles->header()->setSectionsClickable(true);
    lvFiles->header()->setSortIndicatorShown(false);
    lvFiles->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pnRight = Named(new QWidget(rightSide), "pnRight");
    lbCount = Named(NewPlainLabel(pnRight), "lbCount");
    lbSize = Named(NewPlainLabel(pnRight), "lbSize");
    lbSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* pnHinweis = Named(new QFrame(pnRight), "pnHinweis");
    pnHinweis->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnHinweis->setAutoFillBackground(true);
    lblHinweis = Named(NewPlainLabel(pnHinweis, true), "lblHinweis");
    lblHinweis->setWordWrap(true);
    auto* hinweisLayout = new QVBoxLayout(pnHinweis);
    hinweisLayout->setContentsMargins(6, 3, 6, 3);
    hinweisLayout->addWidget(lblHinweis);
    auto* pnConfirm = Named(new QFrame(pnRight), "pnConfirm");
    pnConfirm->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnConfirm->setAutoFillBackground(true);
    lblConfirm = Named(NewPlainLabel(pnConfirm, true), "lblConfirm");
    lblConfirm->setStyleSheet(u"color: red"_s);
    lblConfirm->setWordWrap(true);
    lblConfirm->setAlignment(Qt::AlignCenter);
    auto* confirmLayout = new QVBoxLayout(pnConfirm);
    confirmLayout->setContentsMargins(6, 3, 6, 3);
    confirmLayout->addWidget(lblConfirm);
    btSettings = Named(NewButton(QString(), u"doc-view"_s, 0, pnRight), "btSettings");
    btSettings->setToolTip(_("Settings for file preview and comparison"));
    // Carries 0 where the No button carries mrCancel: its click goes to OKBtnClick, which asks the
    // model before the window may close.
    OKBtn = Named(NewButton(_("Yes"), u"ok"_s, 0, pnRight), "OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = Named(NewButton(_("No"), u"cancel"_s, mrCancel, pnRight), "CancelBtn");
    CancelBtn->SetCancel(true);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(lbCount, 1);
    countRow->addWidget(lbSize, 1);
    auto* okRow = new QHBoxLayout;
    okRow->addWidget(btSettings);
    okRow->addStretch(1);
    okRow->addWidget(OKBtn);
    okRow->addWidget(CancelBtn);
    auto* pnRightLayout = new QVBoxLayout(pnRight);
    pnRightLayout->setContentsMargins(0, 0, 0, 0);
    pnRightLayout->addLayout(countRow);
    pnRightLayout->addWidget(pnHinweis);
    pnRightLayout->addWidget(pnConfirm);
    pnRightLayout->addLayout(okRow);
    auto* rightLayout = new QVBoxLayout(rightSide);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(lvFiles, 1);
    rightLayout->addWidget(pnRight);

    VSplitter = Named(new QSplitter(Qt::Horizontal, this), "VSplitter");
    VSplitter->addWidget(leftSide);
    VSplitter->addWidget(rightSide);
    VSplitter->setChildrenCollapsible(false);
    VSplitter->setStretchFactor(0, 1);
    VSplitter->setStretchFactor(1, 1);

    auto* main = new QVBoxLayout(this);
    main->addWidget(lblDir);
    main->addWidget(pnBase);
    main->addWidget(VSplitter, 1);

    pmFiles = Named(new QMenu(this), "pmFiles");
    itView = pmFiles->addAction(_("Show file"));
    itCompare = pmFiles->addAction(_("Compare file"));

    // The tool tip flag makes the label a window of its own although it has a parent, so it is
    // placed in screen coordinates and may reach beyond the dialog.
    HintWin = Named(new QLabel(this, Qt::ToolTip), "HintWin");
    HintWin->setAutoFillBackground(true);
    // Targets come from the backup: never read as markup.
    HintWin->setTextFormat(Qt::PlainText);
    HintWin->setMargin(ScaleToFormPpi(2, this));

    // Runs after both lists and the two selection buttons exist, since it sets icon sizes and
    // icons on them.
    MakeImages();
    resize(TreeClientWidth, ScaleToFormPpi(ClientHeight, this));
    // The list's share of the tree layout. LayoutFor gives the tree the rest: 741 - 371 = 370.
    pnWidth = TreeListWidth;

    connect(OKBtn, &QPushButton::clicked, this, &TConfirmFiles::OKBtnClick);
    connect(btSearch, &QPushButton::clicked, this, &TConfirmFiles::btSearchClick);
    connect(btSearchNext, &QPushButton::clicked, this, &TConfirmFiles::btSearchNextClick);
    connect(bbExpand, &QPushButton::clicked, this, &TConfirmFiles::bbExpandClick);
    connect(bbCollaps, &QPushButton::clicked, this, &TConfirmFiles::bbCollapsClick);
    connect(btSelAll, &QPushButton::clicked, this, [this] { FModel.SelectAll(true); });
    connect(btSelNone, &QPushButton::clicked, this, [this] { FModel.SelectAll(false); });
    // A change between directory and file makes the earlier search position meaningless, so the
    // model starts afresh. The clicked signal is used because it is not sent when code checks a
    // button.
    for (QRadioButton* radio : {rbDir, rbFile})
        connect(radio, &QRadioButton::clicked, this, [this] {
            FModel.ResetSearch();
            edSearch->setFocus();
        });
    connect(btSettings, &QPushButton::clicked, this,
            [this] { RunShowingError([this] { btSettingsClick(); }); });
    connect(itView, &QAction::triggered, this, &TConfirmFiles::ViewClick);
    connect(itCompare, &QAction::triggered, this, &TConfirmFiles::CompareClick);
    connect(lvFiles->header(), &QHeaderView::sectionClicked, this,
            [this](int section) { FModel.SortByColumn(section); });
    // The caption is cut by the column width and an error line runs across all columns, so the
    // whole viewport is painted again, not just the resized column.
    connect(lvFiles->header(), &QHeaderView::sectionResized, this,
            [this] { lvFiles->viewport()->update(); });
    // Moving the splitter changes the width of the list without resizing the window, so
    // resizeEvent would not notice it.
    connect(VSplitter, &QSplitter::splitterMoved, this, &TConfirmFiles::AdjustColumns);
    connect(tvFiles, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        // Keys move through the tree as well; clicks are handled where the mouse went down.
        TConfirmNode* node = NodeOfItem(current);
        // Skipped when the model already stands on this node, which keeps a change that came from
        // the model from going round again.
        if (node && node != FModel.CurrentNode()) {
            FModel.SelectNode(node);
            FModel.UpdateSelectionInfo();
        }
    });
    // Mouse events go to a view's viewport and key events to the view itself, which is why the
    // list is watched in both places.
    tvFiles->viewport()->installEventFilter(this);
    lvFiles->viewport()->installEventFilter(this);
    lvFiles->installEventFilter(this);
    edSearch->installEventFilter(this);
}

TConfirmFiles::~TConfirmFiles()
{
    // The list a run lent is never touched after it ended.
    FModel.End();
    // Settings are saved only after Init was given a file name. The file actions must still be
    // installed at this point, so the window has to be deleted before they are taken away.
    if (TConfirmFileActions* actions = ConfirmFileActions(); actions && !FIniName.isEmpty())
        RunShowingError([actions] { actions->SaveSettings(); });
}

// The first name that is not empty wins; later calls and empty names change nothing, so the file
// actions read their settings once for each window.
void TConfirmFiles::Init(const QString& AIniName)
{
    if (!FIniName.isEmpty() || AIniName.isEmpty())
        return;
    FIniName = AIniName;
    if (TConfirmFileActions* actions = ConfirmFileActions())
        RunShowingError([actions, this] { actions->Init(FIniName); });
}

// Draws an image twice as wide as high, with the check box in the left half and the base icon in
// the right. A negative state means no check box, and the base icon then stands in the middle.
QIcon TConfirmFiles::CheckedImage(int checkState, const QIcon& base) const
{
    const int size = ScaleToFormPpi(ImageHeight, this);
    const qreal ratio = devicePixelRatioF();
    // The pixmap is made in device pixels and painted in logical ones. A size of 16 at a ratio of
    // 1.5 gives 48 by 24 device pixels, while the drawing below still counts in 32 by 16.
    QPixmap pixmap(QSize(2 * size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    if (checkState >= 0) {
        QStyleOptionButton option;
        option.rect = QRect(1, 1, size - 2, size - 2);
        option.state = QStyle::State_Enabled
            | (checkState == nsChecked      ? QStyle::State_On
                   : checkState == nsGrayed ? QStyle::State_NoChange
                                            : QStyle::State_Off);
        option.palette = palette();
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, this);
        base.paint(&painter, QRect(size, 0, size, size));
    } else {
        // With a size of 16 the icon covers 8 to 24 of the 32 pixels.
        base.paint(&painter, QRect(size / 2, 0, size, size));
    }
    // The painter must let go of the pixmap before the icon takes it over.
    painter.end();
    return QIcon(pixmap);
}

void TConfirmFiles::MakeImages()
{
    const int size = ScaleToFormPpi(ImageHeight, this);
    tvFiles->setIconSize(QSize(2 * size, size));
    lvFiles->setIconSize(QSize(2 * size, size));
    const auto glyph = [this](const char* name) {
        return Images()->Icon(Images()->IndexOf(QLatin1String(name)));
    };
    const QIcon file = style()->standardIcon(QStyle::SP_FileIcon);
    const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
    // The order is part of the numbering the model uses: each base yields an unchecked and then a
    // checked image, so base number n lands at 2n and 2n + 1. "crypt" is number 3 and gives 6 and
    // 7. A new base anywhere but in the model's order would shift the images behind it.
    const QList<QIcon> bases = {file,
                                style()->standardIcon(QStyle::SP_FileLinkIcon),
                                glyph("compress"),
                                glyph("crypt"),
                                glyph("comp-crypt"),
                                folder};
    QList<QIcon> rows;
    for (const QIcon& base : bases) {
        rows << CheckedImage(nsUnchecked, base) << CheckedImage(nsChecked, base);
    }
    // Follows the six pairs at 0 to 11 and so gets index 12.
    rows << CheckedImage(-1, glyph("error"));
    FRows->SetImages(rows, glyph("b-down"), glyph("b-up"));
    // Indexed by a node's ImageIndex: unchecked, checked, then grayed for a folder that is partly
    // selected.
    FTreeImages = {CheckedImage(nsUnchecked, folder), CheckedImage(nsChecked, folder),
                   CheckedImage(nsGrayed, folder)};
    btSelAll->setIcon(CheckedImage(nsChecked, file));
    btSelNone->setIcon(CheckedImage(nsUnchecked, file));
    btSelAll->setIconSize(QSize(2 * size, size));
    btSelNone->setIconSize(QSize(2 * size, size));
    UpdateItemImages();
}

// --- runs

bool TConfirmFiles::Prepare(const TConfirmRequest& request, TFileTransferList& list)
{
    // Start comes first because the title, the layout mode and all texts below are read from the
    // model afterwards.
    FModel.Start(request, list);
    if (TConfirmFileActions* actions = ConfirmFileActions())
        RunShowingError([actions, &request, this] {
            actions->StartRun(request.ACryptPwd, request.AKeyMode, FModel.Title());
        });
    UpdateFileActions();
    // With no entries the user gets a message in place of the window. Finish still has to run, as
    // both the model and the file actions have already begun a run.
    if (request.Anzahl == 0) {
        InfoDialog(FModel.NoMatchText());
        Finish();
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    LayoutFor(FModel.DirMode());
    FModel.Fill();
    QApplication::restoreOverrideCursor();
    setWindowTitle(FModel.Title());
    lblDir->setText(FModel.DirLabel());
    lblDest->setText(FModel.DestLabel());
    lblConfirm->setText(FModel.ConfirmText());
    lblHinweis->setText(FModel.NoteText());
    // The parent is the sunken frame around the note. Hiding it as well avoids an empty box when
    // there is no note.
    lblHinweis->parentWidget()->setVisible(!lblHinweis->text().isEmpty());
    lblBase->setText(FModel.BaseText());
    FRows->Reset();
    AdjustColumns();
    FModel.UpdateSelectionInfo();
    return true;
}

// Closes what Prepare opened. The model lets go of the list before the file actions end their run.
// When a copy was in progress, done() has already called EndRun, so EndRun has to bear a second
// call.
void TConfirmFiles::Finish()
{
    HideHint();
    FModel.End();
    if (TConfirmFileActions* actions = ConfirmFileActions())
        RunShowingError([actions] { actions->EndRun(); });
}

// The list has to stay alive until this returns. False stands both for a refusal and for a request
// without entries. The window is merely hidden afterwards and serves the next call.
bool TConfirmFiles::Execute(const TConfirmRequest& request, TFileTransferList& list)
{
    if (!Prepare(request, list))
        return false;
    const bool result = ExecModal() == mrOk;
    Finish();
    return result;
}

void TConfirmFiles::LayoutFor(bool dirMode)
{
    QWidget* leftSide = VSplitter->widget(0);
    // In directory mode the tree side disappears and the list fills the window at a width of 381;
    // otherwise both sides share 741. The height the user chose is kept in either case.
    leftSide->setVisible(!dirMode);
    // The smallest size must be that of the new layout before the window takes its width.
    VSplitter->updateGeometry();
    layout()->invalidate();
    layout()->activate();
    if (dirMode) {
        resize(DirClientWidth, height());
    } else {
        resize(TreeClientWidth, height());
        VSplitter->setSizes({TreeClientWidth - pnWidth, pnWidth});
    }
}

void TConfirmFiles::done(int result)
{
    // The run of the file actions ends at once, so that the viewer is not started afterwards
    // on a copy the end of the run removes.
    if (TConfirmFileActions* actions = ConfirmFileActions(); actions && actions->Busy())
        RunShowingError([actions] { actions->EndRun(); });
    TDefaultIconDialog::done(result);
}

// When the model's ConfirmYes returns false the window stays open and the selection can still be
// changed.
void TConfirmFiles::OKBtnClick()
{
    if (FModel.ConfirmYes())
        done(mrOk);
}

// --- the view of the model

void TConfirmFiles::AddItems(QTreeWidgetItem* parentItem, const TConfirmNode* node)
{
    // Goes down the tree depth first, so each parent item exists before its children. Without a
    // parent item the node becomes a top-level one.
    auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(tvFiles);
    item->setText(0, node->Text());
    item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(node)));
    item->setData(0, StateRole, node->ImageIndex);
    item->setIcon(0, FTreeImages.value(node->ImageIndex));
    // The way from node to item, needed when the model names a node; the item's own data serves
    // the opposite direction.
    FItems.insert(node, item);
    for (const auto& child : node->Children)
        AddItems(item, child.get());
}

void TConfirmFiles::TreeRebuilt()
{
    // Clearing and filling would otherwise send currentItemChanged, and its handler could pass the
    // model a node that it has already dropped.
    const QSignalBlocker blocker(tvFiles);
    tvFiles->clear();
    // The map holds items that clear() has just deleted, so it must be emptied together with the
    // tree.
    FItems.clear();
    for (const auto& root : FModel.Roots())
        AddItems(nullptr, root.get());
    // Roots are opened, deeper levels start closed.
    for (int i = 0; i < tvFiles->topLevelItemCount(); ++i)
        tvFiles->topLevelItem(i)->setExpanded(true);
}

void TConfirmFiles::UpdateItemImages()
{
    // Walks over all items but touches only those whose node has another state than the one
    // stored, since setting an icon makes the view repaint. State and icon are written together so
    // that the next comparison is right.
    for (auto it = FItems.cbegin(); it != FItems.cend(); ++it) {
        if (it.value()->data(0, StateRole).toInt() == it.key()->ImageIndex)
            continue;
        it.value()->setData(0, StateRole, it.key()->ImageIndex);
        it.value()->setIcon(0, FTreeImages.value(it.key()->ImageIndex));
    }
}

void TConfirmFiles::NodeStatesChanged()
{
    UpdateItemImages();
}

// The change comes from the model, so the tree's signal is held back and does not return there. A
// node without an item, null included, leaves the tree with no current item.
void TConfirmFiles::CurrentNodeChanged(TConfirmNode* node)
{
    QTreeWidgetItem* item = FItems.value(node);
    const QSignalBlocker blocker(tvFiles);
    tvFiles->setCurrentItem(item);
    if (item)
        tvFiles->scrollToItem(item);
}

// A reset makes the view forget its spanned rows, so the span has to be set after it. Just row 0
// is asked, as an error line stands there.
void TConfirmFiles::RowsReset()
{
    FRows->Reset();
    if (FModel.RowCount() > 0)
        lvFiles->setFirstColumnSpanned(0, QModelIndex(), FModel.IsErrorRow(0));
}

void TConfirmFiles::RowsChanged()
{
    FRows->Changed();
    lvFiles->viewport()->update();
}

void TConfirmFiles::SortIndicatorChanged(int column, bool up)
{
    FRows->SetSortIndicator(column, up);
}

void TConfirmFiles::SelectionInfoChanged()
{
    lbCount->setText(FModel.CountText());
    lbSize->setText(FModel.SizeTotalText());
}

// A negative row, such as a search without a hit, leaves the list where it is. The row shown also
// becomes the one that Space toggles.
void TConfirmFiles::ShowRow(int row)
{
    if (row < 0)
        return;
    const QModelIndex index = FRows->index(row, 0);
    lvFiles->setCurrentIndex(index);
    lvFiles->scrollTo(index);
}

// Called very often while the model fills, so only every 256th call runs the event loop. The
// counter goes on across runs, and the first pass of a later run may therefore come sooner.
void TConfirmFiles::ProcessMessages()
{
    // Only what is not input: the window is not shown yet, and its caller must not be re-entered.
    if (++FProcessed % 256 == 0)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// --- columns, tree items

void TConfirmFiles::AdjustColumns()
{
    // The dates come in the user's format: where that is wider than the column's design width,
    // the column grows and the name column gives up the difference.
    static const TDateTime widest = QDate(1899, 12, 30).daysTo(QDate(2000, 12, 28)) + 0.99999;
    // The sample moment is the last second of 28 December 2000, with two digits in day, month,
    // hour, minute and second. Its text is measured on each call, so a changed font or date format
    // takes effect.
    const int designedDate = ScaleToFormPpi(DateColumnWidth, this);
    const int date = qMax(designedDate,
                          lvFiles->fontMetrics().horizontalAdvance(DateTimeText(widest))
                              + ScaleToFormPpi(12, this));
    const int size = ScaleToFormPpi(SizeColumnWidth, this);
    // For a list 371 wide at 96 ppi this gives 371 - 215 = 156, just above the minimum of 150. If
    // the dates need 140 instead of 120, the name column gives up 20 and ends at 136: the minimum
    // applies before the difference is taken off.
    const int name = qMax(lvFiles->width() - ScaleToFormPpi(OtherColumnsWidth, this),
                          ScaleToFormPpi(MinNameWidth, this))
        - (date - designedDate);
    lvFiles->setColumnWidth(0, name);
    lvFiles->setColumnWidth(1, date);
    lvFiles->setColumnWidth(2, size);
}

QTreeWidgetItem* TConfirmFiles::ItemOfNode(const TConfirmNode* node) const
{
    return FItems.value(node);
}

// Gives -1 for no item, else the state last drawn, which may lag behind the node until
// UpdateItemImages has run.
int TConfirmFiles::ItemState(const QTreeWidgetItem* item)
{
    return item ? item->data(0, StateRole).toInt() : -1;
}

QRect TConfirmFiles::ToggleArea(const QTreeWidgetItem* item) const
{
    const QRect rect = tvFiles->visualItemRect(item);
    // The check box is the left half of the node's image, which the style draws after its
    // focus margin.
    const int margin = tvFiles->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    // With a 32 pixel image and a style margin of 2 the strip is 3 + 16 + 2 = 21 pixels wide. It
    // takes the full row height, so the box need not be hit exactly.
    return QRect(rect.left(), rect.top(), margin + tvFiles->iconSize().width() / 2 + 2,
                 rect.height());
}

// --- mouse and keys

void TConfirmFiles::tvFilesMouseDown(const QPoint& pos)
{
    QTreeWidgetItem* item = tvFiles->itemAt(pos);
    if (!item)
        return;
    // Worked out before the item becomes current, because that may scroll the tree and move the
    // item away from under the pointer.
    const bool toggle = ToggleArea(item).contains(pos);
    {
        // The model is to hear of this click once, through TreeClick, and not first as a plain
        // change of the current item.
        const QSignalBlocker blocker(tvFiles);
        tvFiles->setCurrentItem(item);
    }
    FModel.TreeClick(NodeOfItem(item), toggle);
}

void TConfirmFiles::lvFilesMouseDown(const QPoint& pos, Qt::MouseButton button)
{
    const QModelIndex index = lvFiles->indexAt(pos);
    if (button == Qt::LeftButton) {
        if (index.isValid()) {
            // The event filter keeps the press from the view, so the current row, which Space acts
            // on, has to be set by hand.
            lvFiles->setCurrentIndex(index);
            FModel.ToggleRow(index.row());
        }
    } else if (button == Qt::RightButton) {
        ContextMenuAt(pos, true);
    }
}

// With run false the menu is only prepared and returned, its actions enabled for the row at pos.
// The result is null when the model's mode offers no menu.
QMenu* TConfirmFiles::ContextMenuAt(const QPoint& pos, bool run)
{
    if (FModel.ContextMode() == cmNone)
        return nullptr;
    const QModelIndex index = lvFiles->indexAt(pos);
    // Remembered for ViewClick and CompareClick, which have no position of their own. A place
    // below the last row gives -1, for which RowItem has to answer with a negative index.
    FContextRow = index.isValid() ? index.row() : -1;
    const int item = FModel.RowItem(FContextRow);
    const bool isFile
        = item >= 0 && FModel.FileList() && IsFileEntry(FModel.FileList()->GetFileType(item));
    // Sets both actions afresh from settings and mode before they are narrowed for this row.
    // Without it an action switched off for a directory would stay off for the next file.
    UpdateFileActions();
    // One copy at a time: while one is unpacked the menu offers nothing.
    const TConfirmFileActions* actions = ConfirmFileActions();
    const bool idle = actions && !actions->Busy();
    itView->setEnabled(itView->isEnabled() && isFile && idle);
    itCompare->setEnabled(itCompare->isEnabled() && isFile && idle);
    if (run)
        pmFiles->exec(lvFiles->viewport()->mapToGlobal(pos));
    return pmFiles;
}

void TConfirmFiles::ViewClick()
{
    TConfirmFileActions* actions = ConfirmFileActions();
    // The entry is looked up at the moment of the click, and a row or list that is gone ends the
    // call quietly.
    const int item = FModel.RowItem(FContextRow);
    if (!actions || item < 0 || !FModel.FileList())
        return;
    // The file actions may unpack a copy with the event loop running, so the window can be closed
    // before this returns; done() then ends their run.
    RunShowingError([&] { actions->ViewFile(*FModel.FileList(), item); });
}

void TConfirmFiles::CompareClick()
{
    TConfirmFileActions* actions = ConfirmFileActions();
    const int item = FModel.RowItem(FContextRow);
    if (!actions || item < 0 || !FModel.FileList())
        return;
    RunShowingError([&] { actions->CompareFile(*FModel.FileList(), item); });
}

// Covers what settings and mode allow, without looking at a row. Comparing needs the mode cmAll,
// while viewing is also offered in the others that have a menu.
void TConfirmFiles::UpdateFileActions()
{
    const TConfirmFileActions* actions = ConfirmFileActions();
    itView->setEnabled(actions && actions->CanView());
    itCompare->setEnabled(actions && FModel.ContextMode() == cmAll && actions->CanCompare());
}

void TConfirmFiles::btSettingsClick()
{
    TConfirmFileActions* actions = ConfirmFileActions();
    if (actions && actions->EditSettings())
        UpdateFileActions();
}

void TConfirmFiles::lvFilesMouseMove(const QPoint& pos, const QPoint& globalPos)
{
    const QModelIndex index = lvFiles->indexAt(pos);
    const QString hint = index.isValid() ? FModel.RowHint(index.row()) : QString();
    if (hint.isEmpty()) {
        HideHint();
        return;
    }
    // Font and colours are set at each move, so a new look applies to the next hint without
    // further notice.
    HintWin->setFont(lvFiles->font());
    QPalette palette = HintWin->palette();
    palette.setColor(QPalette::Window, ColorToQColor(StyleSystemColor(clInfoBk)));
    palette.setColor(QPalette::WindowText, ColorToQColor(StyleSystemColor(clInfoText)));
    HintWin->setPalette(palette);
    HintWin->setText(hint);
    const QFontMetrics metrics(lvFiles->font());
    HintWin->resize(metrics.horizontalAdvance(hint) + ScaleToFormPpi(10, this),
                    metrics.height() + ScaleToFormPpi(3, this));
    // The distance keeps the hint from lying under the pointer. There it would take the mouse from
    // the list, whose Leave event hides it again, and it would flicker.
    HintWin->move(globalPos + QPoint(ScaleToFormPpi(10, this), ScaleToFormPpi(10, this)));
    HintWin->show();
}

void TConfirmFiles::HideHint()
{
    HintWin->hide();
}

QString TConfirmFiles::HintText() const
{
    return HintWin->text();
}

bool TConfirmFiles::HintVisible() const
{
    return HintWin->isVisible();
}

bool TConfirmFiles::eventFilter(QObject* watched, QEvent* event)
{
    // Qt does not let exceptions pass out of event handling, so they are caught and shown here.
    // The event then counts as handled and the widget does not act on it a second time.
    try {
        if (watched == tvFiles->viewport()) {
            if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter)
                HideHint();
            if (event->type() == QEvent::MouseButtonPress) {
                auto* mouse = static_cast<QMouseEvent*>(event);
                QTreeWidgetItem* item = tvFiles->itemAt(mouse->position().toPoint());
                // Left of the item lies the branch sign, which the tree keeps for itself.
                if (mouse->button() == Qt::LeftButton && item
                    && mouse->position().x() >= tvFiles->visualItemRect(item).left()) {
                    tvFilesMouseDown(mouse->position().toPoint());
                    // The tree must not see a press that was handled here, or it would change its
                    // current item itself and report it to the model again.
                    return true;
                }
            }
        } else if (watched == lvFiles->viewport()) {
            switch (event->type()) {
            case QEvent::MouseButtonPress:
            // Qt sends the second press of a quick pair as a double click. Taken as an ordinary
            // press, it toggles again, so two fast clicks leave the row as it was.
            case QEvent::MouseButtonDblClick: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                lvFilesMouseDown(mouse->position().toPoint(), mouse->button());
                return true;
            }
            case QEvent::MouseMove: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                lvFilesMouseMove(mouse->position().toPoint(), mouse->globalPosition().toPoint());
                break;
            }
            case QEvent::Leave:
                HideHint();
                break;
            default:
                break;
            }
        } else if (watched == edSearch && event->type() == QEvent::KeyPress) {
            // Enter in the search field searches; it must not also answer "Yes".
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                btSearchClick();
                return true;
            }
        } else if (watched == lvFiles && event->type() == QEvent::KeyPress) {
            // Space toggles the current row, as a click does.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space
                && lvFiles->currentIndex().isValid()) {
                FModel.ToggleRow(lvFiles->currentIndex().row());
                return true;
            }
        }
    } catch (const std::exception& e) {
        ErrorDialog(QString::fromUtf8(e.what()));
        return true;
    }
    return TDefaultIconDialog::eventFilter(watched, event);
}

void TConfirmFiles::showEvent(QShowEvent* event)
{
    // The native window exists only from the first show on, so its screen signal is connected here
    // and not in the constructor. The dialog is shown once for each run, and the unique connection
    // keeps MakeImages from being called several times for one change.
    TDefaultIconDialog::showEvent(event);
    // The check images are drawn for the monitor's density.
    if (QWindow* handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, &TConfirmFiles::MakeImages,
                Qt::UniqueConnection);
    ApplyToolTipSetting(this);
    ColorPathLabels();
    btSettings->setEnabled(ConfirmFileActions() != nullptr);
    UpdateFileActions();
    // With the focus on No, pressing Space right after the window opens does not confirm the
    // restore.
    CancelBtn->setFocus();
    AdjustColumns();
}

void TConfirmFiles::ColorPathLabels()
{
    // Green for where the files are, blue for where they go: the dark look needs lighter
    // shades to stay readable.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    // Lightness runs from 0 to 255: a window colour of #202020 has 32 and gets the light shades,
    // #f0f0f0 has 240 and gets the plain ones. The style sheets belong to the labels, so the style
    // change they cause does not reach the window's changeEvent, which calls this method.
    lblBase->setStyleSheet(dark ? u"color: #7ed67e"_s : u"color: green"_s);
    lblDest->setStyleSheet(dark ? u"color: #8fb8ff"_s : u"color: blue"_s);
}

void TConfirmFiles::resizeEvent(QResizeEvent* event)
{
    TDefaultIconDialog::resizeEvent(event);
    AdjustColumns();
}

void TConfirmFiles::changeEvent(QEvent* event)
{
    TDefaultIconDialog::changeEvent(event);
    // The hint is a window of its own and would otherwise stay on the screen above another
    // program.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        HideHint();
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
        MakeImages();
        if (lblBase && lblDest)
            ColorPathLabels();
    }
}

void TConfirmFiles::btSearchClick()
{
    FModel.Find(edSearch->text(), rbDir->isChecked());
}

void TConfirmFiles::btSearchNextClick()
{
    FModel.FindNext(edSearch->text(), rbDir->isChecked());
}

void TConfirmFiles::bbExpandClick()
{
    tvFiles->expandAll();
}

void TConfirmFiles::bbCollapsClick()
{
    tvFiles->collapseAll();
    // Collapsing closes the roots as well, which would hide the directories just below. The root
    // node's item is opened again, or the first top-level item when that node has none.
    if (QTreeWidgetItem* root = ItemOfNode(FModel.RootNode()))
        root->setExpanded(true);
    else if (tvFiles->topLevelItemCount() > 0)
        tvFiles->topLevelItem(0)->setExpanded(true);
}

// --- the service

namespace {

// Null until the first request and again after UninstallConfirmService.
TConfirmFiles* Window = nullptr;

class TConfirmFilesService : public TConfirmService
{
public:
    bool Execute(const TConfirmRequest& request, TFileTransferList& list) override
    {
        if (!Window) {
            Window = new TConfirmFiles;
            // Needed once for each window, as Init ignores later names.
            Window->Init(IniName);
        }
        return Window->Execute(request, list);
    }
};

// Constructed before main() runs, when no widget may be made yet. It therefore holds nothing, and
// the window waits for the first Execute.
TConfirmFilesService Service;

// Made on the first call, so its construction does not depend on the order in which the program's
// static objects are set up.
TViewFiles& FileActions()
{
    static TViewFiles actions(&SelectExternalPrograms);
    return actions;
}

} // namespace

// May be called more than once: file actions that are already installed are kept, and the quit
// signal is connected a single time.
void InstallConfirmService()
{
    SetConfirmService(&Service);
    if (!ConfirmFileActions())
        SetConfirmFileActions(&FileActions());
    // What viewing copies a run that never ended (a crash, a kill) left behind go at start,
    // not only when the window is first made.
    RemoveStaleViewFolders(ViewFoldersDir());
    static bool connected = false;
    // Without an application object there is nothing to connect to. The flag then stays false, so
    // that a later call can still do it.
    if (!connected && qApp) {
        connected = true;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, &UninstallConfirmService);
    }
}

// The window goes before the file actions are taken away, because its destructor saves through
// them. It also has to go before the application object does, which the connection to aboutToQuit
// ensures.
void UninstallConfirmService()
{
    // A service or file actions that someone else has installed meanwhile are left in place.
    if (&ConfirmService() == &Service)
        SetConfirmService(nullptr);
    // The window writes the viewer's settings as it goes.
    delete Window;
    // Makes a second call harmless and lets a later request build a new window.
    Window = nullptr;
    if (ConfirmFileActions() == &FileActions())
        SetConfirmFileActions(nullptr);
}

TConfirmFiles* ConfirmFilesWindow()
{
    return Window;
}

} // namespace qv
