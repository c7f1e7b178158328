/*
 * Paints progress bars, either as a moving pattern or as a filled share of a range. The timer or
 * Nudge calls Step, which advances the shared offset FProgressCurrent, wraps it and requests a
 * repaint. TCustomProgress draws slanted stripes from that offset. TNewProgressBar has its own
 * wrapping and painting: its normal style shows a position with the timer off, the other two move
 * a block.
 */
#include "controls/Prgrss.h"

#include <QPainter>
#include <QPolygon>
#include <QTimer>

#include <cstdlib>

namespace qv {

namespace {

// a * b / c rounded half away from zero; c must not be 0.
qint64 MulDiv(qint64 a, qint64 b, qint64 c)
{
    // The product must fit into 64 bits. Half the divisor is added to the absolute value before
    // dividing, so 1 * 5 / 2 gives 3 and -1 * 5 / 2 gives -3.
    const qint64 product = a * b;
    const qint64 quotient = (std::llabs(product) + std::llabs(c) / 2) / std::llabs(c);
    return (product < 0) != (c < 0) ? -quotient : quotient;
}

// Fills the columns [x1, x2) and rows [y1, y2); nothing when either span is empty.
void FillSpan(QPainter& p, int x1, int y1, int x2, int y2, const QColor& color)
{
    if (x2 > x1 && y2 > y1)
        p.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), color);
}

} // namespace

// --- TCustomProgress

TCustomProgress::TCustomProgress(QWidget* parent)
    : QWidget(parent)
    , FProgressTimer(new QTimer(this))
{
    resize(150, 14);
    FProgressTimer->setInterval(FProgressInterval);
    connect(FProgressTimer, &QTimer::timeout, this, &TCustomProgress::Step);
}

void TCustomProgress::Start()
{
    ChangeStatus(psOn);
}

void TCustomProgress::Stop()
{
    ChangeStatus(psOff);
}

void TCustomProgress::Pause(bool paused)
{
    // Resuming must not wake a bar that is stopped or nudged: its timer would run on after a
    // later Stop, which finds the status unchanged.
    SetTimerEnabled(!paused && FProgressStatus == psOn);
}

void TCustomProgress::Nudge()
{
    // Counts calls instead of time: with an interval of 50 the 51st call makes a step. In other
    // states calls are ignored.
    if (FProgressStatus != psNudge)
        return;
    if (++NudgeCounter > FProgressInterval) {
        NudgeCounter = 0;
        Step();
    }
}

bool TCustomProgress::Animating() const
{
    // False for a paused bar and for one moved by Nudge, since neither has a running timer.
    return FProgressTimer->isActive();
}

QSize TCustomProgress::sizeHint() const
{
    return QSize(150, 14);
}

void TCustomProgress::Step()
{
    FProgressCurrent += FIncr;
    // Emitted before the wrap, so a receiver can see an offset beyond the end of the range.
    emit OnIncrement();
    WrapOffset();
    update();
}

void TCustomProgress::ChangeStatus(TProgressStatus status)
{
    // Start on a bar that is on but paused changes nothing; Pause(false) resumes it.
    if (status == FProgressStatus)
        return;
    FProgressStatus = status;
    SetTimerEnabled(status == psOn);
    if (status == psNudge)
        NudgeCounter = 0;
    update();
}

void TCustomProgress::SetProgressInterval(int interval)
{
    // An interval of zero or less stops the timer but keeps FTimerEnabled, so a later positive
    // interval starts it again.
    FProgressInterval = interval;
    if (interval > 0)
        FProgressTimer->setInterval(interval);
    UpdateTimer();
}

void TCustomProgress::SetTimerEnabled(bool enabled)
{
    FTimerEnabled = enabled;
    UpdateTimer();
}

void TCustomProgress::UpdateTimer()
{
    // A timer without a positive interval never fires, rather than firing on every pass of the
    // event loop.
    const bool run = FTimerEnabled && FProgressInterval > 0;
    // A running timer is left alone, because another start would begin its interval anew.
    if (run && !FProgressTimer->isActive())
        FProgressTimer->start();
    else if (!run)
        FProgressTimer->stop();
}

void TCustomProgress::WrapOffset()
{
    // The stripes repeat every two heights, so at height 14 an offset of 28 looks the same as 0.
    if (FProgressCurrent >= 2 * height())
        FProgressCurrent = 0;
}

void TCustomProgress::resizeEvent(QResizeEvent* event)
{
    // A lower bar has a shorter period, and the old offset may already lie beyond it.
    WrapOffset();
    QWidget::resizeEvent(event);
}

void TCustomProgress::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width(), h = height();
    p.fillRect(rect(), ColorToQColor(FProgressBackColor));
    // With a height of zero the loop below would not advance and would never end.
    if (h <= 0)
        return;
    const QColor bar = ColorToQColor(FProgressForeColor);
    p.setPen(bar);
    p.setBrush(bar);
    // Each stripe reaches two heights to the left of xs, so the loop runs past the right edge to
    // cover the lower corner.
    for (int x = 0; x <= w + h; x += 2 * h) {
        const int xs = x + FProgressCurrent;
        p.drawPolygon(QPolygon(
            {QPoint(xs - h, 1), QPoint(xs, 1), QPoint(xs - h, h - 1), QPoint(xs - 2 * h, h - 1)}));
    }
}

// --- TNewProgressBar

TNewProgressBar::TNewProgressBar(QWidget* parent)
    : TCustomProgress(parent)
{
    resize(151, 11);
    FProgressForeColor = 0xA07000;
    FProgressBackColor = clBtnFace;
    Reset();
}

template<typename T> void TNewProgressBar::Change(T& field, T value)
{
    if (field == value)
        return;
    field = value;
    update();
}

// The normal style returns to position 0 with the timer off, while the moving styles start the
// timer and go back to their first offset.
void TNewProgressBar::Reset()
{
    if (FStyle == npsNormal) {
        FPos = 0;
        ChangeStatus(psOff);
    } else {
        ChangeStatus(psOn);
        if (FStyle == npsReverse) {
            FProgressCurrent = 0;
            FBarFwd = true;
        } else
            FProgressCurrent = FBarWidth / 10;
    }
    update();
}

void TNewProgressBar::SetBackColor(TColor color)
{
    FProgressBackColor = color;
    update();
}

void TNewProgressBar::SetBarColor(TColor color)
{
    FProgressForeColor = color;
    update();
}

void TNewProgressBar::SetBarWidth(int width)
{
    Change(FBarWidth, width);
}

void TNewProgressBar::SetBorder(int border)
{
    Change(FBorder, border);
}

void TNewProgressBar::SetFlat(bool flat)
{
    Change(FFlat, flat);
}

void TNewProgressBar::SetMax(int max)
{
    Change(FMax, max);
}

void TNewProgressBar::SetMin(int min)
{
    Change(FMin, min);
}

void TNewProgressBar::SetPosition(int position)
{
    Change(FPos, position);
}

void TNewProgressBar::SetStyle(TNewProgressBarStyle style)
{
    if (style == FStyle)
        return;
    FStyle = style;
    // Switching to the normal style also clears the position, so set the style first.
    Reset();
}

void TNewProgressBar::SetTransparent(bool transparent)
{
    Change(FTrans, transparent);
}

QSize TNewProgressBar::sizeHint() const
{
    return QSize(151, 11);
}

void TNewProgressBar::WrapOffset()
{
    const int w = width();
    switch (FStyle) {
    case npsNormal:
        break;
    case npsReverse:
        // With a width of 151 and a block of 40 the direction flips at offset 109, and the offset
        // counts from the opposite edge.
        if (FProgressCurrent >= w - FBarWidth - 2) {
            FProgressCurrent = 0;
            FBarFwd = !FBarFwd;
        }
        break;
    case npsContinuous:
        // Wraps once the block has all but left on the right, at 151 + 40 - 4 = 187 for the same
        // sizes, and restarts at 4 as Reset does.
        if (FProgressCurrent >= w + FBarWidth - FBarWidth / 10)
            FProgressCurrent = FBarWidth / 10;
        break;
    }
}

void TNewProgressBar::paintEvent(QPaintEvent*)
{
    TColor back = FProgressBackColor, bar = FProgressForeColor;
    if (IsCustomStyleActive()) {
        back = StyleColor(scPanel, FProgressBackColor);
        bar = StyleColor(scComboBox, FProgressForeColor);
        // The look's own bar colour would vanish against its panel.
        if (ColorDistance(back, bar) < 50)
            bar = StyleSystemColor(FProgressForeColor);
    }
    // Transparent means filled with the widget's own background colour.
    const QColor backColor = FTrans ? palette().color(backgroundRole()) : ColorToQColor(back);

    QPainter p(this);
    const int w = width(), h = height();
    p.setPen(ColorToQColor(StyleSystemColor(clBtnShadow)));
    p.setBrush(backColor);
    p.drawRect(0, 0, w - 1, h - 1);
    if (!FFlat) {
        p.setPen(ColorToQColor(StyleSystemColor(clBtnHighlight)));
        p.drawLine(w - 1, 0, w - 1, h - 1);
        p.drawLine(0, h - 1, w - 1, h - 1);
    }

    // The margin includes the one-pixel frame. In a low bar it shrinks so that some rows remain:
    // height 4 with border 2 gives 1 instead of 3.
    int m = FBorder + 1;
    if (h / 2 < m)
        m = h / 2 - 1;
    const QColor barColor = ColorToQColor(bar);
    switch (FStyle) {
    case npsNormal:
        // Equal limits would divide by zero, so no bar is drawn.
        if (FMax != FMin) {
            // Widening before the subtraction avoids overflow with extreme limits. At width 151
            // and m = 1, position 25 of 0 to 100 gives 149 * 25 / 100, rounded to 37.
            const qint64 len = MulDiv(qint64(FPos) - FMin, w - 2 * m, qint64(FMax) - FMin);
            // Beyond the right edge nothing shows.
            FillSpan(p, m, m, int(std::min<qint64>(m + len, w)), h - m, barColor);
        }
        break;
    case npsReverse: {
        // On the way back the offset is measured from the right: 151 - 40 - 1 - 0 = 110, so the
        // block ends at 150, just inside the frame.
        const int x = FBarFwd ? m + FProgressCurrent : w - FBarWidth - m - FProgressCurrent;
        FillSpan(p, x, m, x + FBarWidth, h - m, barColor);
        break;
    }
    case npsContinuous: {
        const int right = std::min(FProgressCurrent, w - m);
        // The offset is the right end of the block. At 30 a block of 40 is still growing from the
        // margin; at 100 it covers 60 to 100.
        const int left = FProgressCurrent - FBarWidth > 1 ? FProgressCurrent - FBarWidth : m;
        FillSpan(p, left, m, right, h - m, barColor);
        break;
    }
    }
}

} // namespace qv
