/*
 * Lays out, paints and runs two image buttons: a push button that can end its dialog, and a speed
 * button that can stay down within a group. Both keep their glyph source in a TButtonDraw; each
 * paint measures the caption again, asks CalcButtonLayout for positions and draws glyph and
 * caption over a background from the style. The setters store a value and request a repaint, so no
 * layout is cached. The speed button handles the mouse itself: press and move change only its
 * look, release changes the down state, tells the siblings and then emits clicked. A bound action
 * follows the down state and can also set it, and comparing the two values stops the notifications
 * from looping.
 */
#include "controls/NvButtons.h"

#include <QAction>
#include <QDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace qv {

// --- layout

TButtonGeometry CalcButtonLayout(QSize client, QSize glyph, QSize text, TButtonLayout layout,
                                 int margin, int spacing, bool rightToLeft)
{
    // Mirroring exchanges left and right only; glyph-above and glyph-below layouts are the same in
    // both directions.
    if (rightToLeft) {
        if (layout == blGlyphLeft)
            layout = blGlyphRight;
        else if (layout == blGlyphRight)
            layout = blGlyphLeft;
    }
    const int w = client.width(), h = client.height();
    TButtonGeometry g;
    const bool horizontal = layout == blGlyphLeft || layout == blGlyphRight;
    // The axis across the layout is settled first and depends on neither margin nor spacing;
    // adding 1 before halving puts an odd spare pixel in front of the glyph.
    if (horizontal)
        g.GlyphPos.setY((h - glyph.height() + 1) / 2);
    else
        g.GlyphPos.setX((w - glyph.width() + 1) / 2);
    // With only one part there is nothing to separate. This also turns a spacing of -1 into 0, so
    // a lone glyph is centred and not set at a third of the room: 16 wide in 23 gives (23 - 16 +
    // 1) / 2 = 4.
    if (text.width() == 0 || glyph.width() == 0)
        spacing = 0;
    const int free = horizontal ? w : h;
    const int glyphLen = horizontal ? glyph.width() : glyph.height();
    const int textLen = horizontal ? text.width() : text.height();
    if (margin == -1) {
        // Both automatic: the free room is split in three, before, between and after the parts. In
        // 100 with a glyph of 16 and a caption of 40, margin and spacing are 44 / 3 = 14 and the
        // remaining 16 falls behind the caption. With a fixed spacing of 4 the block is centred
        // instead, at (100 - 60 + 1) / 2 = 20.
        if (spacing == -1) {
            margin = (free - (glyphLen + textLen)) / 3;
            spacing = margin;
        } else
            margin = (free - (glyphLen + spacing + textLen) + 1) / 2;
    } else if (spacing == -1)
        spacing = (free - margin - glyphLen - textLen) / 2;

    QPoint textPos;
    // The margin counts from the edge the glyph sits at, and the caption follows inwards. For
    // blGlyphRight with width 100, margin 20, spacing 4, glyph 16 and caption 40, the glyph starts
    // at 64 and the caption at 20.
    switch (layout) {
    case blGlyphLeft:
        g.GlyphPos.setX(margin);
        textPos.setX(margin + glyph.width() + spacing);
        break;
    case blGlyphRight:
        g.GlyphPos.setX(w - margin - glyph.width());
        textPos.setX(g.GlyphPos.x() - spacing - text.width());
        break;
    case blGlyphTop:
        g.GlyphPos.setY(margin);
        textPos.setY(margin + glyph.height() + spacing);
        break;
    case blGlyphBottom:
        g.GlyphPos.setY(h - margin - glyph.height());
        textPos.setY(g.GlyphPos.y() - spacing - text.height());
        break;
    }
    if (horizontal)
        textPos.setY((h - text.height() + 1) / 2);
    else
        textPos.setX((w - text.width() + 1) / 2);
    g.TextRect = QRect(textPos, text);
    return g;
}

QSize TButtonDraw::CaptionSize(const QFontMetrics& metrics, const QString& caption, int width) const
{
    // The zero size is what makes CalcButtonLayout and ContentSize leave out the gap beside the
    // glyph.
    if (caption.isEmpty())
        return QSize(0, 0);
    const int flags = Qt::TextShowMnemonic | (FWordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
    // Width matters only with word wrap, where it sets the line breaks. The height of 0 is no
    // limit, as the bounding rectangle grows to what the text needs.
    return metrics.boundingRect(QRect(0, 0, qMax(width, 1), 0), flags, caption).size();
}

QRect TButtonDraw::Draw(QPainter& painter, const QWidget& widget, const QRect& client,
                        QPoint offset, const QString& caption, TButtonLayout layout, int margin,
                        int spacing, TButtonState state, bool /*transparent*/, bool rightToLeft)
{
    FImageSize = FImages ? FImages->ImageSize() : QSize(0, 0);
    // An unset or out-of-range index, or an image list that has been destroyed (FImages is then
    // null), counts as no glyph, and the caption takes the whole area.
    const QSize glyph = (FImages && FImageIndex >= 0 && FImageIndex < FImages->Count())
        ? FImageSize
        : QSize(0, 0);
    const QSize text = CaptionSize(widget.fontMetrics(), caption, client.width());
    const TButtonGeometry g
        = CalcButtonLayout(client.size(), glyph, text, layout, margin, spacing, rightToLeft);
    // The layout works from (0, 0). Moving glyph and caption by the same shift keeps them together
    // when a pressed button passes an offset.
    const QPoint shift = client.topLeft() + offset;
    // Of the states only bsDisabled matters here, for the pixmap and the text colour; the pressed
    // look comes from the caller's offset and background.
    if (!glyph.isEmpty()) {
        const QPixmap pixmap = FImages->Pixmap(
            FImageIndex, glyph, state == bsDisabled ? QIcon::Disabled : QIcon::Normal,
            widget.devicePixelRatioF());
        painter.drawPixmap(QRect(g.GlyphPos + shift, glyph), pixmap);
    }
    const QRect textRect = g.TextRect.translated(shift);
    if (!caption.isEmpty()) {
        const QPalette::ColorGroup group
            = state == bsDisabled ? QPalette::Disabled : QPalette::Active;
        painter.setPen(widget.palette().color(group, QPalette::ButtonText));
        // These flags must agree with those in CaptionSize, or the text would break differently
        // from the rectangle measured for it. TextDontClip lets a caption larger than the button
        // run over its rectangle.
        const int flags = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextDontClip
            | (FWordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
        painter.drawText(textRect, flags, caption);
    }
    return textRect;
}

namespace {

// Size of glyph, spacing and caption together, plus the given frame.
QSize ContentSize(const TButtonDraw& draw, const QWidget& widget, const QString& caption,
                  TButtonLayout layout, int spacing, QSize frame)
{
    const QSize glyph
        = (draw.FImages && draw.FImageIndex >= 0) ? draw.FImages->ImageSize() : QSize(0, 0);
    // The very large width keeps word wrap from breaking lines, so the preferred size is that of
    // the unwrapped caption.
    const QSize text = draw.CaptionSize(widget.fontMetrics(), caption, QWIDGETSIZE_MAX / 2);
    // An automatic spacing of -1 adds nothing to the preferred size. A 16x16 glyph left of a 40x13
    // caption with spacing 4 gives 60x16, and a frame of 8x6 makes that 68x22.
    const int gap = (glyph.isEmpty() || text.isEmpty()) ? 0 : qMax(spacing, 0);
    QSize size;
    if (layout == blGlyphLeft || layout == blGlyphRight)
        size = QSize(glyph.width() + gap + text.width(), qMax(glyph.height(), text.height()));
    else
        size = QSize(qMax(glyph.width(), text.width()), glyph.height() + gap + text.height());
    return size + frame;
}

} // namespace

// --- TNvButton

TNvButton::TNvButton(QWidget* parent)
    : QPushButton(parent)
{
    Init();
}

TNvButton::TNvButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent)
{
    Init();
}

void TNvButton::Init()
{
    // Connected during construction, so this runs before handlers connected later: they find the
    // dialog already finished, and a modal result they set counts only from the next click.
    connect(this, &QPushButton::clicked, this, &TNvButton::Clicked);
}

void TNvButton::Clicked()
{
    if (FModalResult == 0)
        return;
    // Outside a QDialog the modal result has no effect.
    if (auto* dialog = qobject_cast<QDialog*>(window()))
        dialog->done(FModalResult);
}

void TNvButton::SetLayout(TButtonLayout layout)
{
    if (layout == FLayout)
        return;
    FLayout = layout;
    updateGeometry();
    update();
}

void TNvButton::SetMargin(int margin)
{
    if (margin == FMargin || margin < -1)
        return;
    // The margin is not part of sizeHint, so a repaint is enough; layout, spacing and glyph also
    // need updateGeometry.
    FMargin = margin;
    update();
}

void TNvButton::SetSpacing(int spacing)
{
    if (spacing == FSpacing)
        return;
    FSpacing = spacing;
    updateGeometry();
    update();
}

void TNvButton::SetImages(TCustomImageList* images)
{
    if (images == FButtonDraw.FImages)
        return;
    // Without this the button would go on reacting to the previous list. Disconnecting a link that
    // was never made does nothing.
    disconnect(FImageChangeLink);
    // The list is only referenced through a QPointer, not owned; the button keeps working without
    // a glyph once the list is gone.
    FButtonDraw.FImages = images;
    if (images)
        FImageChangeLink = connect(images, &TCustomImageList::Changed, this, [this] {
            updateGeometry();
            update();
        });
    updateGeometry();
    update();
}

void TNvButton::SetImageIndex(int index)
{
    if (index == FButtonDraw.FImageIndex)
        return;
    FButtonDraw.FImageIndex = index;
    updateGeometry();
    update();
}

void TNvButton::SetWordWrap(bool wrap)
{
    FButtonDraw.FWordWrap = wrap;
    updateGeometry();
    update();
}

void TNvButton::SetCancel(bool cancel)
{
    FCancel = cancel;
    // The shortcut is created when first needed, belongs to the button as its child, and is
    // afterwards only switched on and off. It goes through click(), so Esc also applies the modal
    // result.
    if (cancel && !FCancelShortcut) {
        FCancelShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        FCancelShortcut->setContext(Qt::WindowShortcut);
        connect(FCancelShortcut, &QShortcut::activated, this, [this] {
            if (isVisible() && isEnabled())
                click();
        });
    }
    if (FCancelShortcut)
        FCancelShortcut->setEnabled(cancel);
}

QSize TNvButton::sizeHint() const
{
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // No frame is added here because sizeFromContents adds the style's own bevel and margins.
    const QSize content = ContentSize(FButtonDraw, *this, text(), FLayout, FSpacing, QSize(0, 0));
    return style()->sizeFromContents(QStyle::CT_PushButton, &opt, content, this);
}

void TNvButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // Text and icon are emptied so that the style supplies just the bevel; Draw places both by
    // this button's own layout rules.
    opt.text.clear();
    opt.icon = QIcon();
    p.drawControl(QStyle::CE_PushButtonBevel, opt);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
    QPoint offset;
    // A checked button is drawn shifted like a pressed one, by the distance the style prescribes.
    const bool pressed = isDown() || isChecked();
    if (pressed)
        offset = QPoint(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &opt, this),
                        style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &opt, this));
    const TButtonState state = !isEnabled() ? bsDisabled : (pressed ? bsDown : bsUp);
    FButtonDraw.Draw(p, *this, contents, offset, text(), FLayout, FMargin, FSpacing, state, true,
                     layoutDirection() == Qt::RightToLeft);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &opt, this);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

void TNvButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click is a second press.
    mousePressEvent(event);
}

void TNvButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange)
        update();
    QPushButton::changeEvent(event);
}

// --- TNvSpeedButton

TNvSpeedButton::TNvSpeedButton(QWidget* parent)
    : QAbstractButton(parent)
{
    resize(23, 22);
    // Clicking a speed button leaves the keyboard focus where it was, for example in an edit the
    // button acts on.
    setFocusPolicy(Qt::NoFocus);
}

void TNvSpeedButton::SetAllowAllUp(bool allow)
{
    if (allow == FAllowAllUp)
        return;
    FAllowAllUp = allow;
    UpdateExclusive();
}

void TNvSpeedButton::SetGroupIndex(int index)
{
    if (index == FGroupIndex)
        return;
    FGroupIndex = index;
    // A button that joins a group while down releases the member that was down, and the members
    // take over its AllowAllUp.
    UpdateExclusive();
}

void TNvSpeedButton::SetDown(bool down)
{
    // Without a group a button cannot stay down, so a request for down becomes up.
    if (FGroupIndex == 0)
        down = false;
    if (down == FDown)
        return;
    // Reached only when a down button is asked to go up. Without AllowAllUp that is refused, and
    // the button is released by a sibling going down, through ButtonPressed.
    if (FDown && !FAllowAllUp)
        return;
    // FDown must be set before the action is. setChecked makes the action emit changed, which
    // leads back into ActionChanged; there the two values already agree, so SetDown is not entered
    // again.
    FDown = down;
    FState = down ? bsExclusive : bsUp;
    if (FAction && FAction->isCheckable())
        FAction->setChecked(down);
    update();
    if (down)
        UpdateExclusive();
}

void TNvSpeedButton::UpdateExclusive()
{
    // Also a button that is up tells its group: that is how AllowAllUp, switched on or off,
    // reaches the other buttons.
    if (FGroupIndex == 0 || !parentWidget())
        return;
    // A group consists of the direct children of one parent; equal group numbers under different
    // parents do not affect each other. The list includes this button, which ButtonPressed skips.
    const auto siblings
        = parentWidget()->findChildren<TNvSpeedButton*>(QString(), Qt::FindDirectChildrenOnly);
    for (TNvSpeedButton* sibling : siblings)
        sibling->ButtonPressed(this);
}

void TNvSpeedButton::ButtonPressed(TNvSpeedButton* sender)
{
    if (sender == this || sender->FGroupIndex != FGroupIndex)
        return;
    // The release is written directly, since SetDown would refuse it without AllowAllUp. With A
    // down in group 1, SetDown(true) on B calls ButtonPressed(B) on A, and A goes up along with
    // its action.
    if (sender->FDown && FDown) {
        FDown = false;
        FState = bsUp;
        if (FAction && FAction->isCheckable())
            FAction->setChecked(false);
        update();
    }
    FAllowAllUp = sender->FAllowAllUp;
}

void TNvSpeedButton::SetFlat(bool flat)
{
    if (flat == FFlat)
        return;
    FFlat = flat;
    update();
}

void TNvSpeedButton::SetTransparent(bool transparent)
{
    if (transparent == FTransparent)
        return;
    FTransparent = transparent;
    // An opaque button fills its whole rectangle in paintEvent, so Qt can skip painting the
    // background beneath it. The attribute has to change together with that fill.
    setAttribute(Qt::WA_OpaquePaintEvent, !transparent);
    update();
}

void TNvSpeedButton::SetLayout(TButtonLayout layout)
{
    if (layout == FLayout)
        return;
    FLayout = layout;
    update();
}

void TNvSpeedButton::SetMargin(int margin)
{
    if (margin == FMargin || margin < -1)
        return;
    FMargin = margin;
    update();
}

void TNvSpeedButton::SetSpacing(int spacing)
{
    if (spacing == FSpacing)
        return;
    FSpacing = spacing;
    update();
}

void TNvSpeedButton::SetImages(TCustomImageList* images)
{
    if (images == FButtonDraw.FImages)
        return;
    disconnect(FImageChangeLink);
    FButtonDraw.FImages = images;
    if (images)
        FImageChangeLink = connect(images, &TCustomImageList::Changed, this, [this] { update(); });
    update();
}

void TNvSpeedButton::SetImageIndex(int index)
{
    if (index == FButtonDraw.FImageIndex)
        return;
    FButtonDraw.FImageIndex = index;
    update();
}

void TNvSpeedButton::SetAction(QAction* action)
{
    // This covers signals from the action to the button. The click link runs the other way, from
    // button to action, and needs its own disconnect below.
    if (FAction)
        disconnect(FAction, nullptr, this, nullptr);
    disconnect(FActionClick);
    FAction = action;
    if (!action)
        return;
    connect(action, &QAction::changed, this, &TNvSpeedButton::ActionChanged);
    // With the action as context object the link ends when the action is destroyed. Passing null
    // to SetAction unbinds but leaves caption, glyph and down state as they are.
    FActionClick = connect(this, &QAbstractButton::clicked, action, [this] { TriggerAction(); });
    ActionChanged();
}

void TNvSpeedButton::TriggerAction()
{
    if (!FAction)
        return;
    if (FAction->isCheckable() && FGroupIndex != 0) {
        // The click has already given the action the button's new Down state (SetDown);
        // trigger() would toggle it once more and undo the click.
        if (FAction->isEnabled())
            emit FAction->triggered(FAction->isChecked());
        return;
    }
    // Also taken by a checkable action on a button without a group: trigger() toggles the action,
    // while the button stays up because SetDown turns down into up for group 0.
    FAction->trigger();
}

void TNvSpeedButton::ActionChanged()
{
    if (!FAction)
        return;
    setText(FAction->text());
    setEnabled(FAction->isEnabled());
    setToolTip(FAction->toolTip());
    // The group has to be set before the checked state below, as SetDown accepts down only with a
    // group. Setting a dynamic property does not emit changed, so a later change of "GroupIndex"
    // or "ImageIndex" is picked up with the action's next change. Without these properties the
    // button keeps its own values.
    const QVariant group = FAction->property("GroupIndex");
    if (group.isValid())
        SetGroupIndex(group.toInt());
    const QVariant image = FAction->property("ImageIndex");
    if (image.isValid())
        SetImageIndex(image.toInt());
    if (FAction->isCheckable() && FAction->isChecked() != FDown) {
        // The action is the authority here, also for releasing a button of a group.
        const bool allowAllUp = FAllowAllUp;
        FAllowAllUp = true;
        SetDown(FAction->isChecked());
        FAllowAllUp = allowAllUp;
    }
}

QSize TNvSpeedButton::sizeHint() const
{
    // The frame leaves 4 pixels left and right and 3 above and below; the minimum equals the size
    // set in the constructor.
    return ContentSize(FButtonDraw, *this, text(), FLayout, FSpacing, QSize(8, 6))
        .expandedTo(QSize(23, 22));
}

bool TNvSpeedButton::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void TNvSpeedButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        event->ignore();
        return;
    }
    // Only the look changes on a press; FDown waits for the release. The base class is not called,
    // so isDown() does not reflect the press and clicked has to be emitted by mouseReleaseEvent.
    if (!FDown) {
        FState = bsDown;
        update();
    }
    FDragging = true;
}

void TNvSpeedButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!FDragging)
        return;
    // Dragging off the button shows it up again and dragging back shows it pressed; one that is
    // already down looks the same throughout.
    TButtonState state = FDown ? bsExclusive : bsUp;
    if (rect().contains(event->position().toPoint()))
        state = FDown ? bsExclusive : bsDown;
    if (state != FState) {
        FState = state;
        update();
    }
}

void TNvSpeedButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!FDragging || event->button() != Qt::LeftButton)
        return;
    FDragging = false;
    const bool doClick = rect().contains(event->position().toPoint());
    if (FGroupIndex == 0) {
        // Up again; a button without group never stays down.
        FState = bsUp;
        // leaveEvent does nothing during a drag, so the hover mark is dropped here when the button
        // is released outside.
        FMouseInControl = FMouseInControl && doClick;
        update();
    } else if (doClick) {
        // Without AllowAllUp a click on a button that is down changes nothing here, yet
        // clicked(true) still follows.
        SetDown(!FDown);
        if (FDown)
            update();
    } else {
        if (FDown)
            FState = bsExclusive;
        update();
    }
    // Emitted last, when down state, siblings and action are settled; TriggerAction relies on
    // this. A release outside the button emits nothing.
    if (doClick)
        emit clicked(FDown);
}

void TNvSpeedButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // No drag starts in this case, so the release that follows is ignored: a quick second click on
    // a button that is down reports DoubleClicked and does not release it. A button that is up
    // takes it as a normal press.
    if (FDown)
        emit DoubleClicked();
    else
        mousePressEvent(event);
}

void TNvSpeedButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    QWidget* grabber = QWidget::mouseGrabber();
    // Hover is tracked for flat buttons only, and not while another widget holds the mouse, so
    // dragging from elsewhere across a toolbar does not light up its buttons.
    if (FFlat && !FMouseInControl && isEnabled() && !FDragging
        && (grabber == nullptr || grabber == this)) {
        FMouseInControl = true;
        update();
    }
}

void TNvSpeedButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    if (FFlat && FMouseInControl && isEnabled() && !FDragging) {
        FMouseInControl = false;
        update();
    }
}

void TNvSpeedButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        // FDown is kept while the button is disabled, which lets enabling it restore the held
        // look.
        if (!isEnabled()) {
            FState = bsDisabled;
            FMouseInControl = false;
        } else if (FState == bsDisabled)
            FState = (FDown && FGroupIndex != 0) ? bsExclusive : bsUp;
        update();
    }
    QAbstractButton::changeEvent(event);
}

void TNvSpeedButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // SetDown can write FState while the button is disabled, so the state to draw is worked out
    // again from isEnabled().
    TButtonState state = FState;
    if (!isEnabled())
        state = bsDisabled;
    else if (state == bsDisabled)
        state = (FDown && FGroupIndex != 0) ? bsExclusive : bsUp;
    if (!FTransparent)
        p.fillRect(rect(), palette().color(QPalette::Button));

    const bool pressed = state == bsDown || state == bsExclusive;
    QStyleOption opt;
    opt.initFrom(this);
    opt.state &= ~QStyle::State_MouseOver;
    if (FMouseInControl)
        opt.state |= QStyle::State_MouseOver;
    opt.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
    if (state == bsExclusive)
        opt.state |= QStyle::State_On;
    QPoint offset;
    if (FFlat) {
        // A flat button at rest gets no panel, just glyph and caption. Its content shifts only
        // during a press, not while it is held down, whereas a raised button shifts in both cases.
        if (FMouseInControl || pressed) {
            opt.state |= QStyle::State_AutoRaise;
            style()->drawPrimitive(QStyle::PE_PanelButtonTool, &opt, &p, this);
        }
        if (state == bsDown)
            offset = QPoint(1, 0);
    } else {
        style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &opt, &p, this);
        if (state == bsExclusive && !FMouseInControl) {
            // A button held down by its group: dithered face.
            QBrush dither(palette().color(QPalette::Light), Qt::Dense4Pattern);
            p.fillRect(rect().adjusted(2, 2, -2, -2), dither);
        }
        if (pressed)
            offset = QPoint(1, 1);
    }
    FButtonDraw.Draw(p, *this, rect(), offset, text(), FLayout, FMargin, FSpacing, state,
                     FTransparent, layoutDirection() == Qt::RightToLeft);
}

} // namespace qv
