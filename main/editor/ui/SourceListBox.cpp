/*
 * Shows the backup sources as lines with a tick box and hands the user's actions to the editor's
 * source list, which keeps the data. Clicks, ticks and the move and sort buttons go through Run
 * into that list, while adding, replacing and removing are only signalled. The list changes the
 * display through methods such as SetItem and SetItemIndex, which raise FSetting so that the
 * widget's change signals are not taken for user actions. The box registers as the list's view in
 * its constructor and withdraws in its destructor, so the editor must outlive it.
 */
#include "editor/ui/SourceListBox.h"

#include "base/Prompts.h"
#include "controls/ImageList.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtilsUi.h"
#include "editor/BackupEditor.h"
#include "platform/Gettext.h"
#include "platform/QvErrors.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr TColor clNavy = RGBColor(0, 0, 128);

// Draws a line as the look wants it: the tick box where the style puts it, then the text 5
// pixels right of the rest of the line, on the colours of a pressed button when selected and
// grey when the source is not available.
class TDirItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const bool selected = opt.state & QStyle::State_Selected;
        const bool available = index.data(TDirCheckList::AvailableRole).toBool();
        const QColor listColor = ColorToQColor(StyleColor(scListBox, clWindow));
        TColor background = StyleColor(scListBox, clWindow);
        TColor text = StyleFontColor(sfListItemTextNormal, clWindowText);
        if (selected) {
            background = StyleColor(scButtonPressed, RGBColor(166, 202, 240));
            text = StyleFontColor(sfComboBoxItemSelected, clNavy);
        }
        // Comes after the selection's colours on purpose: an unavailable source that is selected
        // keeps the pressed background but has grey text.
        if (!available)
            text = StyleFontColor(sfListItemTextDisabled, clGrayText);

        painter->save();
        // The whole line gets the list's colour first; the selection colour is painted later, and
        // only to the right of the tick box.
        painter->fillRect(opt.rect, listColor);
        // Asks the style for the place of the box, the same place the inherited delegate uses to
        // recognise a click on it.
        const QRect check
            = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
        QStyleOptionViewItem checkOpt(opt);
        checkOpt.rect = check;
        // The box looks the same in selected and unselected lines, since its background is not the
        // selection's.
        checkOpt.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected);
        checkOpt.state |= opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        if (!available)
            checkOpt.state &= ~QStyle::State_Enabled;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &checkOpt, painter, widget);

        QRect rect = opt.rect;
        // QRect::right is the last pixel inside, hence the 1. A box covering pixels 2 to 17 lets
        // the background start at 18 and the text at 23.
        rect.setLeft(check.right() + 1);
        painter->fillRect(rect, ColorToQColor(background));
        painter->setPen(ColorToQColor(text));
        painter->setFont(opt.font);
        painter->drawText(rect.adjusted(5, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The list decides the height, so that painting, hint placement and FitWidth count with
        // the same value.
        const auto* list = qobject_cast<const TDirCheckList*>(option.widget);
        if (list)
            size.setHeight(list->ItemHeight());
        return size;
    }
};

} // namespace

// --- the check list

TDirCheckList::TDirCheckList(QWidget* parent)
    : QListWidget(parent)
{
    setObjectName(u"SelectedDirBox"_s);
    setItemDelegate(new TDirItemDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The view then measures one line and uses it for the rest, which holds because ItemHeight
    // depends on the font and scaling, not on the text.
    setUniformItemSizes(true);
    // Without tracking, moves would arrive only with a button held, and those are the ones
    // ShowHintAt ignores.
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QListWidget::currentRowChanged, this, [this](int) {
        // Keys move the selection: a click as well. The mouse tells its own on release.
        if (FSetting == 0 && !FMouseDown)
            emit DirClicked();
    });
}

int TDirCheckList::ItemHeight() const
{
    // With a font 16 pixels high and no scaling a line is 20 pixels high.
    return fontMetrics().height() + ScaleToFormPpi(4, this);
}

void TDirCheckList::mousePressEvent(QMouseEvent* event)
{
    // Set before the base class runs, because that changes the current row; otherwise one mouse
    // click would emit DirClicked on the press and again on the release.
    FMouseDown = true;
    QListWidget::mousePressEvent(event);
}

void TDirCheckList::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class toggles a tick box during this call, so a click on the box reports the tick
    // first and DirClicked after it.
    QListWidget::mouseReleaseEvent(event);
    const bool wasDown = FMouseDown;
    FMouseDown = false;
    // Needs a press that began here, the left button and a line under the pointer; a click into
    // the empty area below the lines reports nothing. A click on the line already selected does
    // count.
    if (wasDown && event->button() == Qt::LeftButton && itemAt(event->position().toPoint()))
        emit DirClicked();
}

void TDirCheckList::mouseMoveEvent(QMouseEvent* event)
{
    QListWidget::mouseMoveEvent(event);
    emit MouseMovedTo(event->position().toPoint(), event->buttons(), event->modifiers());
}

void TDirCheckList::leaveEvent(QEvent* event)
{
    QListWidget::leaveEvent(event);
    emit MouseLeft();
}

// --- the list with its buttons

TSourceListBox::TSourceListBox(TBackupEditor& editor, QWidget* parent)
    : QWidget(parent)
    , FEditor(editor)
{
    setObjectName(u"paSelectedDirs"_s);
    SelectedDirBox = new TDirCheckList(this);

    const auto button = [this](const char* name) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        return b;
    };
    SortBtn = button("SortBtn");
    SortBtn->setCheckable(true);
    UpBtn = button("UpBtn");
    UpBtn->setArrowType(Qt::UpArrow);
    DownBtn = button("DownBtn");
    DownBtn->setArrowType(Qt::DownArrow);
    RemBtn = button("RemBtn");
    RemBtn->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));

    auto* buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    for (QToolButton* b : {SortBtn, UpBtn, DownBtn})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(RemBtn);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(SelectedDirBox, 1);
    layout->addLayout(buttons);

    pmFolder = new QMenu(this);
    pmFolder->setObjectName(u"pmFolder"_s);
    itmAddDir = pmFolder->addAction(QString());
    pmiRescan = pmFolder->addAction(QString());
    pmFolder->addSeparator();
    pmiReplace = pmFolder->addAction(QString());
    pmiReplDir = pmFolder->addAction(QString());
    pmiRemove = pmFolder->addAction(QString());
    UpdateLanguage();
    itmAddDir->setObjectName(u"itmAddDir"_s);
    pmiRescan->setObjectName(u"pmiRescan"_s);
    pmiReplace->setObjectName(u"pmiReplace"_s);
    pmiReplDir->setObjectName(u"pmiReplDir"_s);
    pmiRemove->setObjectName(u"pmiRemove"_s);

    // The window flag makes the label a window of its own, which may reach beyond the list; as a
    // child it is still deleted with this box.
    HintWin = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
    HintWin->setObjectName(u"HintWin"_s);
    HintWin->setAutoFillBackground(true);
    // Folder names may contain characters such as < or &, which automatic detection could take for
    // markup.
    HintWin->setTextFormat(Qt::PlainText);
    HintWin->setContentsMargins(ScaleToFormPpi(4, this), 0, ScaleToFormPpi(4, this), 0);
    HintWin->hide();

    // The handlers below keep this reference, so it has to stay valid as long as the box can send
    // signals.
    TSourceList& list = FEditor.Sources();
    connect(SelectedDirBox, &TDirCheckList::DirClicked, this,
            [this, &list] { Run([&list] { list.SelectedDirBoxClick(); }); });
    // Fires for changes made by code too; ItemChanged sorts those out.
    connect(SelectedDirBox, &QListWidget::itemChanged, this, &TSourceListBox::ItemChanged);
    connect(SelectedDirBox, &TDirCheckList::MouseMovedTo, this, &TSourceListBox::ShowHintAt);
    connect(SelectedDirBox, &TDirCheckList::MouseLeft, this, &TSourceListBox::HideHint);
    // The position is relative to the viewport, not to the list's frame, so it is mapped from
    // there.
    connect(SelectedDirBox, &QWidget::customContextMenuRequested, this,
            [this](QPoint pos) { pmFolder->popup(SelectedDirBox->viewport()->mapToGlobal(pos)); });
    connect(UpBtn, &QToolButton::clicked, this,
            [this, &list] { Run([&list] { list.UpBtnClick(); }); });
    connect(DownBtn, &QToolButton::clicked, this,
            [this, &list] { Run([&list] { list.DownBtnClick(); }); });
    connect(SortBtn, &QToolButton::clicked, this, [this, &list] {
        Run([&list] { list.SortBtnClick(); });
        // The button shows the list's state, not its own.
        SortBtn->setChecked(FSorted);
    });
    connect(pmiRescan, &QAction::triggered, this,
            [this, &list] { Run([&list] { list.btnUpdateClick(); }); });
    connect(RemBtn, &QToolButton::clicked, this, &TSourceListBox::RemoveClicked);
    connect(itmAddDir, &QAction::triggered, this, &TSourceListBox::AddDirClicked);
    connect(pmiReplace, &QAction::triggered, this, &TSourceListBox::ReplaceClicked);
    connect(pmiReplDir, &QAction::triggered, this, &TSourceListBox::ReplaceMissingClicked);
    connect(pmiRemove, &QAction::triggered, this, &TSourceListBox::RemoveMissingClicked);

    ShowSortState(list.SortDirs());
    // Registered only now that the buttons, the menu and the hint exist, as the list may call the
    // view's methods from here on.
    list.SetView(this);
    // Lines the list had before it was shown here.
    for (int i = 0; i < list.ItemCount(); ++i) {
        const TExtensionList* e = FEditor.Entry(i);
        if (e)
            InsertItem(i, QString(), e->Selected, e->IsAvailable);
    }
    // The lines above were inserted without text; the list is asked to supply it, fitted to the
    // width.
    list.RefitTexts();
}

void TSourceListBox::UpdateLanguage()
{
    SortBtn->setToolTip(_("Sort directories alphabetically"));
    UpBtn->setToolTip(_("Move selected directory up"));
    DownBtn->setToolTip(_("Move selected directory down"));
    RemBtn->setToolTip(_("Remove selected directory from task"));
    itmAddDir->setText(_("Add directory to task ..."));
    pmiRescan->setText(_("Rescan selected directory ..."));
    pmiReplace->setText(_("Replace selected directory ..."));
    pmiReplDir->setText(_("Replace directories no longer available ..."));
    pmiRemove->setText(_("Remove all directories no longer available"));
    RefitTexts();
}

TSourceListBox::~TSourceListBox()
{
    // Otherwise the source list, which lives on in the editor, would keep a pointer to a destroyed
    // view.
    FEditor.Sources().SetView(nullptr);
}

void TSourceListBox::Run(const std::function<void()>& handler)
{
    // An owner can set RunHandler to put its own error handling around the handlers; without one,
    // RunShowingError does it.
    if (RunHandler)
        RunHandler(handler);
    else
        RunShowingError(handler);
}

void TSourceListBox::SetImages(TCustomImageList* images)
{
    FImages = images;
    // Repeats the current state so that the button changes at once between its text and an image.
    // Null images bring the text back.
    ShowSortState(FSorted);
}

void TSourceListBox::RefitTexts()
{
    FEditor.Sources().RefitTexts();
}

void TSourceListBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The room for the texts depends on the width, so the source list must fit them again.
    RefitTexts();
}

// --- lines

void TSourceListBox::FillItem(QListWidgetItem& item, const QString& text, bool checked,
                              bool enabled)
{
    // Each setter below can raise itemChanged on a line already in the list, which ItemChanged
    // would pass on as a tick by the user. Being a count and not a flag, it also allows nested
    // use; every increment needs its decrement.
    ++SelectedDirBox->FSetting;
    item.setText(text);
    item.setData(TDirCheckList::AvailableRole, enabled);
    // An unavailable source stays enabled and selectable, so the user can still pick it, for
    // example to replace it. Only the tick is locked, and it goes on showing its stored state.
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (enabled)
        flags |= Qt::ItemIsUserCheckable;
    item.setFlags(flags);
    item.setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    --SelectedDirBox->FSetting;
}

void TSourceListBox::InsertItem(int index, const QString& text, bool checked, bool enabled)
{
    auto* item = new QListWidgetItem;
    // Filled before it joins the list, so the line appears complete from the start.
    FillItem(*item, text, checked, enabled);
    ++SelectedDirBox->FSetting;
    SelectedDirBox->insertItem(index, item);
    --SelectedDirBox->FSetting;
}

void TSourceListBox::DeleteItem(int index)
{
    ++SelectedDirBox->FSetting;
    // takeItem hands over ownership, hence the delete; for an index without a line it returns
    // null, which delete accepts. Taking out the current line moves the current row, and FSetting
    // keeps that from counting as a click.
    delete SelectedDirBox->takeItem(index);
    --SelectedDirBox->FSetting;
}

void TSourceListBox::ClearItems()
{
    // The hint describes a line that is about to vanish, and no mouse move need follow to remove
    // it.
    HideHint();
    ++SelectedDirBox->FSetting;
    SelectedDirBox->clear();
    --SelectedDirBox->FSetting;
}

void TSourceListBox::SetItem(int index, const QString& text, bool checked, bool enabled)
{
    // An index without a line is ignored.
    if (QListWidgetItem* item = SelectedDirBox->item(index))
        FillItem(*item, text, checked, enabled);
}

QString TSourceListBox::ItemText(int index) const
{
    const QListWidgetItem* item = SelectedDirBox->item(index);
    return item ? item->text() : QString();
}

int TSourceListBox::ItemIndex() const
{
    // Returns -1 when no line is current.
    return SelectedDirBox->currentRow();
}

void TSourceListBox::SetItemIndex(int index)
{
    // Selecting by code must not emit DirClicked, or the source list would be told of its own
    // change as a click. An index of -1 leaves no line current.
    ++SelectedDirBox->FSetting;
    SelectedDirBox->setCurrentRow(index);
    --SelectedDirBox->FSetting;
}

int TSourceListBox::FitWidth() const
{
    // The pixels a text may use. One line height is taken off for the tick box and the gap before
    // the text: a viewport of 300 with lines of 20 leaves 280.
    return SelectedDirBox->viewport()->width() - SelectedDirBox->ItemHeight();
}

int TSourceListBox::TextWidth(const QString& text) const
{
    // Measured with the list's own font, the one the delegate draws with, so the result can be
    // compared with FitWidth.
    return SelectedDirBox->fontMetrics().horizontalAdvance(text);
}

void TSourceListBox::Repaint()
{
    // The lines are drawn on the viewport, so that is what has to be updated.
    SelectedDirBox->viewport()->update();
}

void TSourceListBox::ShowSortState(bool sorted)
{
    // Remembered for SetImages and for the click on SortBtn, which toggles the button by itself
    // and must then be set back to the list's state.
    FSorted = sorted;
    SortBtn->setChecked(sorted);
    if (FImages) {
        const QSize size = SortBtn->iconSize();
        // Image 3 stands for sorted, 2 for unsorted.
        SortBtn->setIcon(QIcon(FImages->Pixmap(sorted ? 3 : 2, size, QIcon::Normal)));
        SortBtn->setText(QString());
    } else {
        SortBtn->setText(u"A-Z"_s);
    }
}

void TSourceListBox::EnableDirMenu(bool replace, bool replaceMissing, bool removeMissing)
{
    pmiReplace->setEnabled(replace);
    pmiReplDir->setEnabled(replaceMissing);
    pmiRemove->setEnabled(removeMissing);
}

void TSourceListBox::ShowTypesTab(bool visible)
{
    emit TypesTabVisible(visible);
}

// --- handlers

void TSourceListBox::ItemChanged(QListWidgetItem* item)
{
    // Changes made by FillItem end here; only those of the user go on.
    if (SelectedDirBox->FSetting != 0 || !item)
        return;
    // Row and state are read before the handler runs and copied into it, so it does not depend on
    // the item if the source list rewrites its lines meanwhile.
    const int row = SelectedDirBox->row(item);
    const bool checked = item->checkState() == Qt::Checked;
    Run([this, row, checked] { FEditor.Sources().SelectedDirBoxClickCheck(row, checked); });
}

void TSourceListBox::HideHint()
{
    HintWin->hide();
}

void TSourceListBox::ShowHintAt(QPoint pos, Qt::MouseButtons buttons,
                                Qt::KeyboardModifiers modifiers)
{
    // While dragging or with Shift held nothing changes: a hint already shown stays where it is,
    // and no new one appears.
    if (buttons != Qt::NoButton || (modifiers & Qt::ShiftModifier))
        return;
    const QModelIndex index = SelectedDirBox->indexAt(pos);
    TDirHint hint;
    // The pointer is below the last line, or the source list has no hint for this one; an earlier
    // hint must not remain.
    if (!index.isValid() || !FEditor.Sources().DirHint(index.row(), hint)) {
        HideHint();
        return;
    }
    const QStringList lines = hint.Text.split(u'\n');
    const QFontMetrics metrics(SelectedDirBox->font());
    int width = 0;
    // The widest line sets the width. Lines of 120 and 180 pixels give a window 190 wide without
    // scaling, and with a font height of 16 it is 2 * (16 + 3) = 38 high.
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const int lineHeight = metrics.height() + ScaleToFormPpi(3, this);
    // For a line from pixel 40 to 59 the hint starts at 38 when it covers the line, and at 58 when
    // it shows only the totals.
    const QRect row = SelectedDirBox->visualRect(index);
    // Both lines cover the line itself; the totals alone go just below it.
    const int y = (hint.BothLines ? row.top() : row.bottom() + 1) - 2;
    HintWin->setFont(SelectedDirBox->font());
    QPalette palette = HintWin->palette();
    palette.setColor(QPalette::Window, ColorToQColor(StyleSystemColor(clInfoBk)));
    palette.setColor(QPalette::WindowText, ColorToQColor(StyleSystemColor(clInfoText)));
    HintWin->setPalette(palette);
    HintWin->setText(hint.Text);
    HintWin->setFixedSize(width + ScaleToFormPpi(10, this), int(lines.size()) * lineHeight);
    // HintWin is a window of its own and is placed in screen coordinates, 20 pixels in from the
    // viewport's left edge.
    HintWin->move(SelectedDirBox->viewport()->mapToGlobal(QPoint(20, y)));
    HintWin->show();
    HintWin->raise();
}

} // namespace qv
