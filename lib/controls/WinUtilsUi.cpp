/*
 * Places windows on the desktop, finds the screen corners of controls, scales pixel sizes to a
 * monitor's density and adjusts groups of child controls. Placement works on frame rectangles: a
 * target rectangle is computed against the monitor list and only then applied with a move. The
 * corner functions all start from one screen rectangle, and the ScaleToForm functions from the
 * density of the widget's screen. Changes to many controls go through one recursive walk that
 * stops at nested windows. The only state kept here is a shared event filter for tool tips;
 * everything else lives in the widgets.
 */
#include "controls/WinUtilsUi.h"

#include "base/BuConsts.h"
#include "controls/IniFileUtilsUi.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QWidget>

namespace qv {

namespace {

// Every widget below Parent that is not a window of its own, depth first.
template<typename F> void ForEachChildControl(QWidget* parent, const F& action)
{
    if (!parent)
        return;
    // The walk runs over the live child list, so an action must not add, remove or reparent
    // children of the parent being walked.
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // A child window is skipped together with everything below it, because the recursion
        // continues only from children that pass this test.
        if (!w || w->isWindow())
            continue;
        action(w);
        ForEachChildControl(w, action);
    }
}

// A window gives its frame, a control its rectangle mapped to the screen.
QRect ScreenRect(const QWidget* control)
{
    // Null gives an empty rectangle at the origin, so the corner functions return (0, 0), plus any
    // offset, for a null control.
    if (!control)
        return QRect();
    if (control->isWindow())
        return control->frameGeometry();
    return QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
}

QScreen* ScreenOf(const QWidget* widget)
{
    QScreen* screen = widget ? widget->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

// The work area of the monitor where the user works: that of the active window, else the
// primary one.
QRect ActiveWorkArea(const QWidget* except)
{
    const QWidget* active = QApplication::activeWindow();
    // A form that is itself active does not tell where the user was working, so it is excluded and
    // the primary screen is taken.
    QScreen* screen = active && active != except ? active->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

// --- Placement on the desktop

void AdjustFormPos(QWidget* form)
{
    if (!form)
        return;
    // frameGeometry and move both count the title bar and borders, so the fitted corner can be
    // applied without a correction.
    form->move(FitIntoWorkArea(form->frameGeometry(), DesktopMonitors()).topLeft());
}

void PositionForm(QWidget* form, QPoint pos, bool above)
{
    if (!form)
        return;
    const QRect frame = form->frameGeometry();
    const TMonitorList monitors = DesktopMonitors();
    QRect r;
    if (pos == QPoint(-1, 0)) {
        r = FitIntoWorkArea(CenterRect(frame, ActiveWorkArea(form)), monitors);
    } else if (pos == QPoint(-1, -1)) {
        const QWidget* owner = form->parentWidget() ? form->parentWidget()->window() : nullptr;
        // A form without a parent is centred on the active window. If there is none, or it is the
        // form itself, ActiveWorkArea below ends at the primary screen.
        if (!owner || owner == form)
            owner = QApplication::activeWindow();
        const QRect area = owner && owner != form ? owner->frameGeometry() : ActiveWorkArea(form);
        r = FitIntoWorkArea(CenterRect(frame, area), monitors);
    } else {
        r = PlaceAtPoint(frame, pos, above, monitors);
    }
    form->move(r.topLeft());
}

void FitClientToControl(QWidget* form, const QWidget* control, int margin)
{
    // mapTo needs the form to be an ancestor of the control, so an unrelated control leaves the
    // size alone.
    if (!form || !control || !form->isAncestorOf(control))
        return;
    const QPoint p = control->mapTo(form, QPoint(0, 0));
    // For a control of 100 x 30 at (10, 20) and a margin of 8, the client area becomes 118 x 58.
    form->resize(p.x() + control->width() + margin, p.y() + control->height() + margin);
}

void FitClientWidthToControl(QWidget* form, const QWidget* control, int margin)
{
    if (!form || !control || !form->isAncestorOf(control))
        return;
    const QPoint p = control->mapTo(form, QPoint(0, 0));
    form->resize(p.x() + control->width() + margin, form->height());
}

// --- Corners

QPoint TopLeftPos(const QWidget* control)
{
    return ScreenRect(control).topLeft();
}

QPoint TopLeftPosOffset(const QWidget* control, QPoint offset)
{
    return TopLeftPos(control) + offset;
}

QPoint BottomLeftPos(const QWidget* control)
{
    const QRect r = ScreenRect(control);
    // QRect::bottom() would be one pixel less: for y 100 and height 25 it is 124, while this gives
    // 125, the first row below the control.
    return QPoint(r.x(), r.y() + r.height());
}

QPoint BottomLeftPosOffset(const QWidget* control, QPoint offset)
{
    return BottomLeftPos(control) + offset;
}

QPoint BottomLeftPosXY(const QWidget* control, int x, int y)
{
    return BottomLeftPos(control) + QPoint(x, y);
}

QPoint TopRightPos(const QWidget* control)
{
    const QRect r = ScreenRect(control);
    return QPoint(r.x() + r.width(), r.y());
}

QPoint TopRightPosOffset(const QWidget* control, QPoint offset)
{
    return TopRightPos(control) + offset;
}

QPoint TopRightPosXY(const QWidget* control, int x, int y)
{
    return TopRightPos(control) + QPoint(x, y);
}

QPoint BottomRightPos(const QWidget* control)
{
    const QRect r = ScreenRect(control);
    // The point lies just outside the rectangle on both axes: a control of 80 x 25 at (10, 100)
    // gives (90, 125).
    return QPoint(r.x() + r.width(), r.y() + r.height());
}

QPoint BottomRightPosOffset(const QWidget* control, QPoint offset)
{
    return BottomRightPos(control) + offset;
}

// --- Pixel density

int FormPpi(const QWidget* form)
{
    const QScreen* screen = ScreenOf(form);
    // With no screen at all, the default density keeps the scaling functions below usable.
    return screen ? MonitorInfo(*screen).Ppi : DefaultPpi;
}

int ScaleToFormPpi(int value, const QWidget* form)
{
    return ScaleToPpi(value, FormPpi(form));
}

int ScaleToFormDpi(int value, const QWidget* form)
{
    return ScaleToFormPpi(value, form);
}

QPoint ScalePointToFormPpi(int x, int y, const QWidget* form)
{
    const int ppi = FormPpi(form);
    return QPoint(ScaleToPpi(x, ppi), ScaleToPpi(y, ppi));
}

QPoint ScalePointToFormPpi(QPoint p, const QWidget* form)
{
    return ScalePointToFormPpi(p.x(), p.y(), form);
}

namespace {

bool GrowsEnough(int fromPpi, int toPpi)
{
    // The division drops the fraction: 96 to 115 gives 119 and fails, 96 to 120 gives 125 and
    // passes. Shrinking never passes, and the first test prevents a division by zero.
    return fromPpi > 0 && 100 * toPpi / fromPpi >= 120;
}

} // namespace

void ScaleButtonGlyph(QWidget* control, int fromPpi, int toPpi)
{
    auto* button = qobject_cast<QAbstractButton*>(control);
    if (!button || button->icon().isNull() || !GrowsEnough(fromPpi, toPpi))
        return;
    const QSize s = button->iconSize();
    // The result replaces the size it was computed from, so repeating the call scales again: from
    // 96 to 144, 16 pixels become 24, then 36.
    button->setIconSize(QSize(ScaleBetweenPpi(s.width(), fromPpi, toPpi),
                              ScaleBetweenPpi(s.height(), fromPpi, toPpi)));
}

void ScaleButtonGlyphs(QWidget* parent, int fromPpi, int toPpi)
{
    if (!GrowsEnough(fromPpi, toPpi))
        return;
    ForEachChildControl(parent, [&](QWidget* w) { ScaleButtonGlyph(w, fromPpi, toPpi); });
}

void ScaleComboItemHeights(QWidget* parent, int fromPpi, int toPpi)
{
    // Unlike button icons, item heights follow every change of density, downwards and below 120 %
    // too.
    if (fromPpi == toPpi || fromPpi <= 0)
        return;
    ForEachChildControl(parent, [&](QWidget* w) {
        auto* combo = qobject_cast<QComboBox*>(w);
        if (!combo)
            return;
        bool ok = false;
        const int height = combo->property(ItemHeightProperty).toInt(&ok);
        // A combo without the property, or with one that is no positive number, is left as it is.
        // The stored height now belongs to ToPpi, which must be FromPpi of the next call.
        if (ok && height > 0)
            combo->setProperty(ItemHeightProperty, ScaleBetweenPpi(height, fromPpi, toPpi));
    });
}

// --- Control helpers

QLabel* NewBuddyLabel(const QString& caption, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    // The label belongs to Parent; setting the buddy does not make it own that widget.
    label->setBuddy(buddy);
    return label;
}

QLabel* NewPlainLabel(QWidget* parent, bool bold)
{
    auto* label = new QLabel(parent);
    // By default QLabel detects markup by itself, and a text such as "<b>x</b>" would lose its
    // tags and appear bold.
    label->setTextFormat(Qt::PlainText);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

void SetStaticTabStops(QWidget* parent, bool tabStop)
{
    ForEachChildControl(parent, [&](QWidget* w) {
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // A label whose text can be selected keeps taking the focus by a click.
            const bool selectable = label->textInteractionFlags() & Qt::TextSelectableByMouse;
            // StrongFocus accepts both Tab and click, so switching tab stops off has to choose
            // what remains: clicks for selectable text, otherwise nothing.
            label->setFocusPolicy(tabStop ? Qt::StrongFocus
                                          : (selectable ? Qt::ClickFocus : Qt::NoFocus));
            return;
        }
        bool readOnly = false;
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            readOnly = edit->isReadOnly();
        else if (auto* text = qobject_cast<QTextEdit*>(w))
            readOnly = text->isReadOnly();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            readOnly = plain->isReadOnly();
        // Editable fields keep their policy. Read-only ones still take a click when they stop
        // being tab stops, so their text can be selected and copied.
        if (readOnly)
            w->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    });
}

namespace {

// Swallows the tool-tip requests of the controls whose hints are switched off.
class THintFilter : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        Q_UNUSED(watched);
        // True ends the delivery of the event, so the control never shows its tip; events of other
        // types pass through.
        return event->type() == QEvent::ToolTip;
    }
};

THintFilter& HintFilter()
{
    // One filter serves all controls because it holds no state, and removing it needs the same
    // object that was installed.
    static THintFilter filter;
    return filter;
}

} // namespace

// Reaches only the controls that exist now; those added later need another call. Repeating a call
// is harmless, since Qt keeps a filter once per object and ignores the removal of one not
// installed.
void SetShowHints(QWidget* control, bool value)
{
    ForEachChildControl(control, [&](QWidget* w) {
        if (value)
            w->removeEventFilter(&HintFilter());
        else
            w->installEventFilter(&HintFilter());
    });
}

void ApplyToolTipSetting(QWidget* form)
{
    SetShowHints(form, ProgramSettings.ViewSettings.ShowToolTips);
}

void AppendToEdit(QLineEdit& edit, const QString& s)
{
    edit.setText(edit.text() + s);
    edit.setFocus();
    edit.deselect();
    // The length is read back from the edit because a maximum length may have cut the text. The
    // cursor is set last, so that neither the new text nor the focus change decides its place.
    edit.setCursorPosition(int(edit.text().size()));
}

void AddComboEntry(QComboBox& combo, const QString& s)
{
    AddComboHistory(combo, s);
}

void UpdateComboHistory(QComboBox& combo)
{
    // currentText returns a separate string, so the entry stays intact while the combo's list is
    // changed.
    AddComboEntry(combo, combo.currentText());
}

} // namespace qv
