/*
 * Paints combo boxes in the colours of the active look. For owner-drawn boxes the closed field
 * comes from the widget's paint event and the list rows from an item delegate; both try the
 * DrawItem callback first and fall back to DrawComboItemText, so field and list stay alike. The
 * editable box is either a drop-down or a plain field, depending on FStyle, which showPopup and
 * paintEvent both consult.
 */
#include "controls/StyledCombo.h"

#include "controls/StyleUtils.h"
#include "controls/WinUtilsUi.h"

#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>

namespace qv {

namespace {

class TOwnerDrawDelegate : public QStyledItemDelegate
{
public:
    // The combo is parent as well as target, so the delegate does not outlive it and FCombo stays
    // valid.
    explicit TOwnerDrawDelegate(TOwnerDrawComboBox* combo)
        : QStyledItemDelegate(combo)
        , FCombo(combo)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        // DrawItem is read at each paint, so a callback assigned later takes effect with the next
        // repaint.
        if (FCombo->DrawItem)
            FCombo->DrawItem(*painter, index.row(), option.rect, selected, false);
        else
            DrawComboItemText(*FCombo, *painter, index.row(), option.rect, selected, false);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        bool ok = false;
        // An unset property converts to 0 with ok false and the row keeps its default height; a
        // value of 24 makes it 24 high and leaves the width alone.
        const int height = FCombo->property(ItemHeightProperty).toInt(&ok);
        if (ok && height > 0)
            size.setHeight(height);
        return size;
    }

private:
    TOwnerDrawComboBox* FCombo;
};

} // namespace

TOwnerDrawComboBox::TOwnerDrawComboBox(QWidget* parent, TDrawItem draw)
    : QComboBox(parent)
    , DrawItem(std::move(draw))
{
    setItemDelegate(new TOwnerDrawDelegate(this));
}

void TOwnerDrawComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field
        = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // currentIndex() is -1 when nothing is chosen, so a callback must accept that;
    // DrawComboItemText then paints just the background.
    if (DrawItem)
        DrawItem(painter, currentIndex(), field, false, true);
    else
        DrawComboItemText(*this, painter, currentIndex(), field, false, true);
}

void DrawComboItemText(const QComboBox& combo, QPainter& painter, int index, const QRect& rect,
                       bool selected, bool editPart)
{
    TColor text;
    TColor background;
    if (editPart) {
        text = StyleFontColor(sfComboBoxItemNormal, clWindowText);
        background = StyleColor(scComboBox, clWindow);
    } else if (selected) {
        text = StyleFontColor(sfListItemTextSelected, clWindowText);
        background = StyleSystemColor(clHighlight);
    } else {
        text = StyleFontColor(sfListItemTextNormal, clWindowText);
        background = StyleColor(scListBox, clWindow);
    }
    // The list uses one painter for many rows, so pen and font must not leak into the next one.
    painter.save();
    painter.fillRect(rect, ColorToQColor(background));
    painter.setPen(ColorToQColor(text));
    painter.setFont(combo.font());
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QLatin1Char(' ') + combo.itemText(index));
    painter.restore();
}

TStyledComboBox::TStyledComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The list order is the owner's (most recent first); sorting is set explicitly.
    setDuplicatesEnabled(true);
}

void TStyledComboBox::SetStyle(TComboBoxStyle style)
{
    if (style == FStyle)
        return;
    FStyle = style;
    // showPopup only refuses to open a list; one that is already open has to be closed here.
    if (style == csSimple)
        hidePopup();
    update();
}

void TStyledComboBox::showPopup()
{
    if (FStyle == csSimple)
        return;
    QComboBox::showPopup();
}

void TStyledComboBox::paintEvent(QPaintEvent* event)
{
    if (FStyle != csSimple) {
        QComboBox::paintEvent(event);
        return;
    }
    // The frame of the box without its arrow: the field reads as a plain edit.
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // The line edit is a child widget that paints its own text, so the frame is enough here.
    opt.subControls &= ~QStyle::SC_ComboBoxArrow;
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
}

} // namespace qv
