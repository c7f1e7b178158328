#include "controls/StyledCombo.h"

#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace qv {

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
    opt.subControls &= ~QStyle::SC_ComboBoxArrow;
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
}

} // namespace qv
