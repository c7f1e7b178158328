/*
 * Checks helpers for widgets: placing windows on the screen, scaling glyphs and item heights with
 * the pixel density, focus of static texts, tool tips, and combo histories. The tests build small
 * widget trees on the stack and compare geometry or properties after a call. Several put a control
 * inside a panel, so that a helper that looked only at direct children would fail. The expected
 * positions rely on the offscreen platform, where windows have no decoration.
 */
#include "controls/WinUtilsUi.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include "TestUtils.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// --- On the (offscreen) desktop

QRect WorkArea()
{
    // The available geometry leaves out areas such as a task bar, so it can be smaller than the
    // screen.
    return QGuiApplication::primaryScreen()->availableGeometry();
}

TEST(WinUtilsDesktop, WindowPlacedOffscreenStaysInsideTheWorkArea)
{
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    const QRect area = WorkArea();
    // The third start has its left edge still on the screen while the rest of the window sticks
    // out, so testing the corner alone would not be enough.
    for (const QPoint start : {QPoint(5000, 5000), QPoint(-5000, -5000), QPoint(area.right(), 0)}) {
        QWidget w;
        w.resize(300, 200);
        w.move(start);
        AdjustFormPos(&w);
        EXPECT_TRUE(area.contains(w.frameGeometry())) << start.x() << "," << start.y();

        // FitIntoWorkArea corrects the two variables in place and needs no widget, only the size.
        int left = start.x(), top = start.y();
        FitIntoWorkArea(left, top, 300, 200);
        EXPECT_TRUE(area.contains(QRect(left, top, 300, 200))) << start.x();
    }
}

TEST(WinUtilsDesktop, PositionFormCentresOrPlacesAtAPoint)
{
    const QRect area = WorkArea();
    QWidget w;
    w.resize(300, 200);
    w.move(40, 60);

    PositionForm(&w, {-1, 0}, false);
    // Centres of integer rectangles can differ by a pixel through rounding, hence the tolerance of
    // 1.
    EXPECT_LE((w.frameGeometry().center() - area.center()).manhattanLength(), 1);

    // A negative y keeps the present top, while the 10 is taken as the new left edge.
    const int top = w.frameGeometry().top();
    PositionForm(&w, {10, -5}, false);
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(10, top));

    // With true as last argument the y names the bottom edge: 400 less the height of 200 puts the
    // top at 200.
    PositionForm(&w, {50, 400}, true);
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(50, 200));

    // Asked far outside the screen: still inside.
    PositionForm(&w, {9000, 9000}, false);
    EXPECT_TRUE(area.contains(w.frameGeometry()));

    // Centred on the window that owns it.
    QWidget owner;
    owner.setGeometry(100, 100, 500, 400);
    QDialog dialog(&owner);
    dialog.resize(200, 100);
    PositionForm(&dialog, {-1, -1}, false);
    EXPECT_LE((dialog.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(),
              1);
}

TEST(WinUtilsDesktop, CornersOfControlsInScreenCoordinates)
{
    QWidget window;
    window.setGeometry(100, 200, 400, 300);
    QFrame frame(&window);
    frame.setGeometry(5, 7, 200, 200);
    QPushButton button(&frame);
    button.setGeometry(10, 20, 80, 30);
    window.show();

    const QPoint origin = button.mapToGlobal(QPoint(0, 0));
    // The offsets of the nested parents add up: 5 + 10 across and 7 + 20 down.
    EXPECT_EQ(origin, window.mapToGlobal(QPoint(15, 27)));
    EXPECT_EQ(TopLeftPos(&button), origin);
    // The corners lie just past the last pixel: a height of 30 gives an offset of 30, where
    // QRect::bottom would give 29.
    EXPECT_EQ(BottomLeftPos(&button), origin + QPoint(0, 30));
    EXPECT_EQ(TopRightPos(&button), origin + QPoint(80, 0));
    EXPECT_EQ(BottomRightPos(&button), origin + QPoint(80, 30));
    // Offsets count from the corner asked for, so 30 down with -15 leaves 15.
    EXPECT_EQ(BottomRightPosOffset(&button, {5, -15}), origin + QPoint(85, 15));
    EXPECT_EQ(BottomLeftPosXY(&button, 1, 2), origin + QPoint(1, 32));
    EXPECT_EQ(TopRightPosXY(&button, -3, 4), origin + QPoint(77, 4));
    EXPECT_EQ(TopLeftPosOffset(&button, {1, 1}), origin + QPoint(1, 1));
    // A window gives its frame's own corners.
    const QRect f = window.frameGeometry();
    // Built from width and height, because QRect::bottomRight would be one pixel short in both
    // directions.
    EXPECT_EQ(BottomRightPos(&window), f.topLeft() + QPoint(f.width(), f.height()));
    EXPECT_EQ(MousePosOffset({3, 4}), MousePos() + QPoint(3, 4));
}

TEST(WinUtilsDesktop, FitClientToControl)
{
    QWidget form;
    form.resize(500, 500);
    QFrame panel(&form);
    panel.setGeometry(10, 10, 300, 300);
    QPushButton button(&panel);
    button.setGeometry(20, 30, 80, 25);
    FitClientToControl(&form, &button, 5);
    // Position of the button summed over its parents, plus its size and the margin of 5: 115 by
    // 70.
    EXPECT_EQ(form.size(), QSize(10 + 20 + 80 + 5, 10 + 30 + 25 + 5));
    form.resize(500, 500);
    FitClientWidthToControl(&form, &button, 5);
    EXPECT_EQ(form.size(), QSize(115, 500));
}

// --- Density and control helpers

QIcon SomeIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

TEST(WinUtilsControls, ButtonGlyphsGrowFrom120Percent)
{
    QWidget form;
    QFrame panel(&form);
    QPushButton withIcon(&panel);
    withIcon.setIcon(SomeIcon());
    withIcon.setIconSize({16, 16});
    QToolButton tool(&form);
    tool.setIcon(SomeIcon());
    tool.setIconSize({16, 16});
    QPushButton noIcon(&form);
    noIcon.setIconSize({16, 16});
    QDialog child(&form); // a window of its own scales itself
    QPushButton inChild(&child);
    inChild.setIcon(SomeIcon());
    inChild.setIconSize({16, 16});

    // 110 / 96 is about 1.15 and stays below the threshold of 1.2, so nothing grows.
    ScaleButtonGlyphs(&form, 96, 110);
    EXPECT_EQ(withIcon.iconSize(), QSize(16, 16));

    // 120 / 96 is 1.25, which turns 16 into 20. Nested buttons grow too, but one without an icon
    // keeps its size.
    ScaleButtonGlyphs(&form, 96, 120);
    EXPECT_EQ(withIcon.iconSize(), QSize(20, 20));
    EXPECT_EQ(tool.iconSize(), QSize(20, 20));
    EXPECT_EQ(noIcon.iconSize(), QSize(16, 16));
    EXPECT_EQ(inChild.iconSize(), QSize(16, 16));

    // Scales from the present size and not from the first one: 20 doubles to 40.
    ScaleButtonGlyph(&tool, 96, 192);
    EXPECT_EQ(tool.iconSize(), QSize(40, 40));
    ScaleButtonGlyph(&tool, 192, 96); // shrinking is below 120 %
    EXPECT_EQ(tool.iconSize(), QSize(40, 40));
}

TEST(WinUtilsControls, ComboItemHeightsFollowThePpi)
{
    QWidget form;
    QFrame panel(&form);
    QComboBox ownerDrawn(&panel);
    // The property marks a combo box whose item height is to be scaled; a box without it is passed
    // over and must not gain it.
    ownerDrawn.setProperty(ItemHeightProperty, 20);
    QComboBox plain(&form);

    ScaleComboItemHeights(&form, 96, 96);
    EXPECT_EQ(ownerDrawn.property(ItemHeightProperty).toInt(), 20);
    // 20 * 144 / 96 is 30.
    ScaleComboItemHeights(&form, 96, 144);
    EXPECT_EQ(ownerDrawn.property(ItemHeightProperty).toInt(), 30);
    // Unlike glyphs, heights also shrink: 30 * 120 / 144 is 25.
    ScaleComboItemHeights(&form, 144, 120);
    EXPECT_EQ(ownerDrawn.property(ItemHeightProperty).toInt(), 25);
    EXPECT_FALSE(plain.property(ItemHeightProperty).isValid());
}

TEST(WinUtilsControls, StaticTextsBecomeTabStops)
{
    QWidget form;
    QFrame panel(&form);
    QLabel label(QStringLiteral("Status"), &panel);
    QLineEdit readOnly(&form);
    readOnly.setReadOnly(true);
    QPlainTextEdit readOnlyMemo(&form);
    readOnlyMemo.setReadOnly(true);
    QLineEdit editable(&form);
    // Taken before the first call, to show that a field open for editing is left alone both times.
    const Qt::FocusPolicy editablePolicy = editable.focusPolicy();

    SetStaticTabStops(&form, true);
    EXPECT_EQ(label.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(readOnly.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(readOnlyMemo.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(editable.focusPolicy(), editablePolicy);

    SetStaticTabStops(&form, false);
    EXPECT_EQ(label.focusPolicy(), Qt::NoFocus);
    // Switching off does not treat the two alike: a label loses the focus altogether, while a
    // read-only field can still be clicked, for instance to copy its text.
    EXPECT_EQ(readOnly.focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(editable.focusPolicy(), editablePolicy);
}

// Counts the tool-tip requests that reach it.
class TTipCounter : public QWidget
{
public:
    using QWidget::QWidget;
    int Tips = 0;

protected:
    bool event(QEvent* e) override
    {
        // Counts on arrival, so a request that is filtered out before it reaches the widget leaves
        // the count at 0.
        if (e->type() == QEvent::ToolTip)
            ++Tips;
        return QWidget::event(e);
    }
};

void AskTip(QWidget& w)
{
    // sendEvent delivers at once, so the counters can be read right after the call without an
    // event loop.
    QHelpEvent e(QEvent::ToolTip, QPoint(1, 1), w.mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(&w, &e);
}

TEST(WinUtilsControls, ShowHintsSwitchesToolTipsOfTheChildren)
{
    TTipCounter form;
    TTipCounter panel(&form);
    TTipCounter nested(&panel);
    for (QWidget* w : {static_cast<QWidget*>(&form), static_cast<QWidget*>(&panel),
                       static_cast<QWidget*>(&nested)})
        w->setToolTip(QStringLiteral("hint"));

    // Affects the descendants at any depth, not just the direct children.
    SetShowHints(&form, false);
    AskTip(form);
    AskTip(panel);
    AskTip(nested);
    EXPECT_EQ(form.Tips, 1); // the control itself is left alone
    EXPECT_EQ(panel.Tips, 0);
    EXPECT_EQ(nested.Tips, 0);

    SetShowHints(&form, true);
    AskTip(nested);
    EXPECT_EQ(nested.Tips, 1);
}

TEST(WinUtilsControls, AppendToEditAndComboHistory)
{
    QLineEdit edit;
    edit.setText(QStringLiteral("/home/user"));
    // With the whole text selected, a plain insert would replace it; the helper has to append and
    // leave the cursor at the end without a selection.
    edit.selectAll();
    AppendToEdit(edit, QStringLiteral("/%date%"));
    EXPECT_EQ(edit.text(), "/home/user/%date%");
    EXPECT_FALSE(edit.hasSelectedText());
    EXPECT_EQ(edit.cursorPosition(), edit.text().size());

    QComboBox combo;
    combo.setEditable(true);
    AddComboEntry(combo, QStringLiteral("first"));
    combo.setEditText(QStringLiteral("second"));
    // Takes the text from the edit line and puts it at the top, which moves the older entry down.
    UpdateComboHistory(combo);
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), "second");
    EXPECT_EQ(combo.itemText(1), "first");
}

} // namespace
