/*
 * Paints small round on/off indicators. The base class holds the state and the two colours and
 * asks for a repaint when one is set; the subclasses set their default colours and draw the
 * circle. Its diameter follows the widget's height alone.
 */
#include "controls/Indicators.h"

#include <QEvent>
#include <QPainter>

namespace qv {

namespace {

// The circle that fills the pixels [x1, x2) x [y1, y2) with a one-pixel rim.
QRectF CircleBox(int x1, int y1, int x2, int y2)
{
    // A one-pixel pen is centred on its path, so the half-pixel shift puts the rim exactly on
    // pixels: 0 to 16 gives a box at 0.5 with side 15, and the stroke covers 0 to 16.
    return QRectF(x1 + 0.5, y1 + 0.5, x2 - x1 - 1, y2 - y1 - 1);
}

} // namespace

// --- TCustomIndicator

TCustomIndicator::TCustomIndicator(QWidget* parent)
    : QWidget(parent)
{
    resize(16, 16);
}

void TCustomIndicator::SetColorOff(TColor color)
{
    FColorOff = color;
    update();
}

void TCustomIndicator::SetColorOn(TColor color)
{
    FColorOn = color;
    update();
}

QSize TCustomIndicator::sizeHint() const
{
    return QSize(16, 16);
}

void TCustomIndicator::SetIndicateState(bool on)
{
    FIndicate = on;
    update();
}

void TCustomIndicator::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

// --- TSpotIndicator

TSpotIndicator::TSpotIndicator(QWidget* parent)
    : TCustomIndicator(parent)
{
    FColorOff = clWhite;
    FColorOn = clRed;
}

void TSpotIndicator::SetBorder(int border)
{
    if (border == FBorder)
        return;
    FBorder = border;
    update();
}

void TSpotIndicator::paintEvent(QPaintEvent*)
{
    const int h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::white);
    p.setPen(ColorToQColor(clGray));
    p.drawEllipse(CircleBox(0, 0, h, h));
    // The lower right half of the rim in the lighter grey: the spot looks sunken.
    p.setPen(ColorToQColor(clSilver));
    // Angles count in sixteenths of a degree, counter-clockwise from three o'clock: from 225, the
    // lower left, over the bottom to 45, the upper right.
    p.drawPie(CircleBox(0, 0, h, h), 225 * 16, 180 * 16);
    // Covers the straight edges of the pie, so it must follow it.
    p.drawEllipse(CircleBox(1, 1, h - 1, h - 1));
    // A disabled spot hides its state.
    const TColor spot = !isEnabled() ? clBtnFace : FIndicate ? FColorOn : FColorOff;
    p.setBrush(ColorToQColor(spot));
    const int inset = FBorder + 1;
    p.drawEllipse(CircleBox(inset, inset, h - inset, h - inset));
}

// --- TLamp

TLamp::TLamp(QWidget* parent)
    : TCustomIndicator(parent)
{
    FColorOff = clGray;
    FColorOn = 0x1BBCE4;
    FIndicate = true;
}

void TLamp::paintEvent(QPaintEvent*)
{
    const int h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Width 0 is a cosmetic pen, one pixel wide at any scale.
    p.setPen(QPen(ColorToQColor(clGray), 0));
    p.setBrush(ColorToQColor(FIndicate ? FColorOn : FColorOff));
    p.drawEllipse(CircleBox(0, 0, h - 1, h - 1));
}

} // namespace qv
