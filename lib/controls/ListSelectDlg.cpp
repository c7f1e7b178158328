/*
 * Shows a frameless pop-up list and reports the chosen line as an integer. Callers fill it line by
 * line or through Assign, each line carrying its number under ObjectRole, then call ShowList,
 * which sizes and places the window and returns at once. A click or Enter reaches lbSelectClick,
 * which hides the pop-up and passes the number to FOnSelect. The pop-up also hides, without
 * calling FOnSelect, when the application goes inactive or another of its windows is activated.
 */
#include "controls/ListSelectDlg.h"

#include "base/WinUtils.h"
#include "controls/WinUtilsUi.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr int ObjectRole = Qt::UserRole;
// Background of the selected line.
constexpr TColor SelectedColor = 0xF0CAA6;

// Sorted without regard to case, as pick lists of names are read.
class TPickLine : public QListWidgetItem
{
public:
    using QListWidgetItem::QListWidgetItem;

    // QListWidget sorts by this operator, so "apple" comes before "Bar"; comparing character codes
    // would put the capital first.
    bool operator<(const QListWidgetItem& other) const override
    {
        return text().compare(other.text(), Qt::CaseInsensitive) < 0;
    }
};

class TPickDelegate : public QStyledItemDelegate
{
public:
    TPickDelegate(const TListSelectDialog& owner, QObject* parent)
        : QStyledItemDelegate(parent)
        , FOwner(owner)
    {
    }

    // The height is the same for each line, which ShowList relies on when it multiplies ItemHeight
    // by the line count.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int inset = Inset();
        return QSize(option.fontMetrics.horizontalAdvance(index.data().toString()) + 2 * inset,
                     TListSelectDialog::ItemHeight);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        // The owner is asked at each paint, so a new background colour needs a repaint but no new
        // delegate.
        const QColor back
            = ColorToQColor(selected ? SelectedColor : StyleSystemColor(FOwner.BakColor()));
        painter->save();
        painter->fillRect(option.rect, back);
        // Black as on the light looks; a dark background (the dark look's window colour)
        // would swallow it.
        painter->setPen(back.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black));
        painter->setFont(option.font);
        // Inset adds 50 before dividing by 100 to round to whole pixels: a line height of 20 would
        // give (360 + 50) / 100 = 4.
        const int inset = Inset();
        const QRect text = option.rect.adjusted(inset, inset, 0, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          index.data().toString());
        painter->restore();
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.backgroundColor = back;
            const QWidget* widget = option.widget;
            QStyle* style = widget ? widget->style() : QApplication::style();
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
    }

private:
    // 18 % of the line height from the left and top edges.
    static int Inset() { return (TListSelectDialog::ItemHeight * 18 + 50) / 100; }

    const TListSelectDialog& FOwner;
};

} // namespace

TListSelectDialog::TListSelectDialog(QWidget* parent)
    : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    resize(304, 242);
    lbSelect = new QListWidget(this);
    lbSelect->setObjectName(QStringLiteral("lbSelect"));
    lbSelect->setSelectionMode(QAbstractItemView::SingleSelection);
    lbSelect->setUniformItemSizes(true);
    lbSelect->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The delegate is a child of lbSelect, itself a child of this dialog, so it does not outlive
    // the dialog it refers to.
    lbSelect->setItemDelegate(new TPickDelegate(*this, lbSelect));
    lbSelect->setSortingEnabled(FSorted);
    lbSelect->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lbSelect);
    connect(lbSelect, &QListWidget::clicked, this, &TListSelectDialog::lbSelectClick);

    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (isVisible() && state != Qt::ApplicationActive)
                    hide();
            });
}

void TListSelectDialog::Clear()
{
    lbSelect->clear();
}

void TListSelectDialog::AppendLine(const QString& text, int object)
{
    auto* line = new TPickLine(text);
    line->setData(ObjectRole, object);
    lbSelect->addItem(line);
}

// Replaces all lines. With sorting on they are already in order when index is applied, so it
// counts displayed rows, not positions in items. An index out of range, such as -1, sets no row.
void TListSelectDialog::Assign(const TListSelectItems& items, int index)
{
    lbSelect->clear();
    for (const TListSelectItem& item : items)
        AppendLine(item.Text, item.Object);
    if (index >= 0 && index < lbSelect->count())
        lbSelect->setCurrentRow(index);
}

// Appends without clearing. The lines all carry 0, so FOnSelect gets the same number whichever is
// picked.
void TListSelectDialog::AddList(const QStringList& items, const QString& prefix)
{
    for (const QString& item : items)
        AppendLine(prefix + item, 0);
}

void TListSelectDialog::Add(const QString& item)
{
    AppendLine(item, lbSelect->count());
}

void TListSelectDialog::AddItem(const QString& item, int index)
{
    AppendLine(item, index);
}

QString TListSelectDialog::GetItem(int index) const
{
    const QListWidgetItem* line = lbSelect->item(index);
    return line ? line->text() : QString();
}

int TListSelectDialog::Count() const
{
    return lbSelect->count();
}

void TListSelectDialog::SetBakColor(TColor color)
{
    if (color == FBakColor)
        return;
    FBakColor = color;
    ApplyBakColor();
}

void TListSelectDialog::ApplyBakColor()
{
    // Only the base colour is the list's own; the other roles follow the look.
    QPalette palette = lbSelect->palette();
    palette.setColor(QPalette::Base, ColorToQColor(StyleSystemColor(FBakColor)));
    lbSelect->setPalette(palette);
    lbSelect->viewport()->update();
}

// Turning sorting on orders the lines already present; turning it off leaves them where they are.
void TListSelectDialog::SetSorted(bool sorted)
{
    if (sorted == FSorted)
        return;
    FSorted = sorted;
    lbSelect->setSortingEnabled(sorted);
    if (sorted)
        lbSelect->sortItems();
}

// Does nothing for an empty list. AHeight caps the height and makes longer lists scroll; 0 means
// no cap.
void TListSelectDialog::ShowList(QPoint APos, int AHeight)
{
    const int count = lbSelect->count();
    if (count == 0)
        return;
    QStringList texts;
    texts.reserve(count);
    for (int i = 0; i < count; ++i)
        texts.append(lbSelect->item(i)->text());
    const int w = MaxItemWidth(texts, lbSelect->font());
    // FWidth is a minimum, used while the text plus 11 stays below it. With an FWidth of 200, w =
    // 180 gives 191 and so 200; w = 189 gives 200, which is not below, so the width is 189 + 22 =
    // 211.
    int width = w + 11 < FWidth ? FWidth : w + 22;
    const int h = count * ItemHeight;
    const bool scrolls = AHeight != 0 && h > AHeight;
    if (scrolls) {
        // The scroll bar takes its room from the lines, not from their texts.
        width = qMax(
            width,
            w + 22 + lbSelect->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, lbSelect));
    }
    resize(width, scrolls ? AHeight : h + 6);
    PositionForm(this, APos, false);
    show();
    if (QListWidgetItem* current = lbSelect->currentItem())
        lbSelect->scrollToItem(current);
    lbSelect->setFocus(Qt::PopupFocusReason);
}

void TListSelectDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    AdjustFormPos(this);
    // Qt counts a visible pop-up as active and tells it nothing when another window is
    // activated: that shows only in the other window's own activation.
    qApp->installEventFilter(this);
}

// The filter on qApp sees the events of the application's other objects too, so it is kept just
// while the pop-up is visible.
void TListSelectDialog::hideEvent(QHideEvent* event)
{
    qApp->removeEventFilter(this);
    QDialog::hideEvent(event);
}

void TListSelectDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // The background may be a system colour, which a new look decides.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        ApplyBakColor();
}

// Serves two installations: on lbSelect from the constructor on, and on qApp while visible. Any
// object can therefore arrive as watched, and it must prove to be a widget before the cast.
bool TListSelectDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() != this) {
        hide();
        return QDialog::eventFilter(watched, event);
    }
    // Enter picks the current line: the keyboard's way to the click.
    if (watched == lbSelect && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && lbSelect->currentIndex().isValid()) {
            lbSelectClick(lbSelect->currentIndex());
            // Stops the key at the qApp filter, so the filter on lbSelect does not handle the same
            // press again.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TListSelectDialog::lbSelectClick(const QModelIndex& index)
{
    // Hidden first, so that a window the handler opens is not held behind the pop-up's grab.
    hide();
    // The number is read before the handler starts, so the handler may refill the list.
    if (FOnSelect && index.isValid())
        FOnSelect(index.data(ObjectRole).toInt());
}

} // namespace qv
