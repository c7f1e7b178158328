/*
 * Checks where buttons place glyph and caption, how speed buttons stay down or come up in a group,
 * how they follow a bound QAction, and what they paint. The layout is tried as a calculation on
 * sizes alone, from a table. The other cases build real widgets, send them synthetic mouse and key
 * events, and then read back states, signal counts or the pixels of a grabbed picture. Parents and
 * the image list are declared before the widgets that use them, so they are destroyed last.
 */
#include "controls/NvButtons.h"

#include "TestUtils.h"

#include <QAction>
#include <QActionGroup>
#include <QDialog>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qv;

namespace {

QIcon SolidIcon(QColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// Traced for the second row: glyph, spacing and caption take 16 + 4 + 40 = 60 of 100 pixels, so
// the glyph starts at (100 - 60) / 2 = 20 and the caption at 20 + 16 + 4 = 40. Vertically each
// part is centred by itself, at (30 - 16) / 2 = 7 and (30 - 14) / 2 = 8. The first row rounds
// halves up: 59 / 2 gives 30 and 9 / 2 gives 5.
TEST(ButtonLayout, Table)
{
    struct TCase
    {
        QSize Client, Glyph, Text;
        TButtonLayout Layout;
        // With both at -1, the free 100 - 16 - 40 = 44 pixels give gaps of 14, which puts the
        // caption at 14 + 16 + 14 = 44. A given margin is measured from the glyph's side: at the
        // right with margin 3 the glyph sits at 100 - 3 - 16 = 81.
        int Margin, Spacing;
        bool Rtl;
        QPoint Glyph_;
        QRect TextRect;
    } cases[] = {
        // A glyph alone on top is centred both ways; spacing drops to 0.
        {{75, 25}, {16, 16}, {0, 0}, blGlyphTop, -1, 4, false, {30, 5}, {38, 21, 0, 0}},
        // Glyph left of a caption, centred block.
        {{100, 30}, {16, 16}, {40, 14}, blGlyphLeft, -1, 4, false, {20, 7}, {40, 8, 40, 14}},
        // Right to left turns glyph-left into glyph-right.
        {{100, 30}, {16, 16}, {40, 14}, blGlyphLeft, -1, 4, true, {64, 7}, {20, 8, 40, 14}},
        // Spacing -1 with margin -1 shares the free room in thirds.
        {{100, 30}, {16, 16}, {40, 14}, blGlyphLeft, -1, -1, false, {14, 7}, {44, 8, 40, 14}},
        // Given margin, spacing -1: the rest halves.
        {{100, 30}, {16, 16}, {40, 14}, blGlyphLeft, 4, -1, false, {4, 7}, {40, 8, 40, 14}},
        // Glyph at the bottom with a given margin.
        {{60, 60}, {16, 16}, {30, 12}, blGlyphBottom, 2, 4, false, {22, 42}, {15, 26, 30, 12}},
        // Glyph right with a given margin.
        {{100, 30}, {16, 16}, {40, 14}, blGlyphRight, 3, 4, false, {81, 7}, {37, 8, 40, 14}},
    };
    for (const TCase& c : cases) {
        const TButtonGeometry g
            = CalcButtonLayout(c.Client, c.Glyph, c.Text, c.Layout, c.Margin, c.Spacing, c.Rtl);
        EXPECT_EQ(g.GlyphPos, c.Glyph_) << c.Layout << " " << c.Margin << " " << c.Spacing;
        EXPECT_EQ(g.TextRect, c.TextRect) << c.Layout << " " << c.Margin << " " << c.Spacing;
    }
}

TEST(SpeedButton, GroupsAndDown)
{
    QWidget parent;
    TNvSpeedButton alone(&parent);
    alone.SetDown(true);
    EXPECT_FALSE(alone.Down()) << "a button without group never stays down";

    // A QWidget cannot be copied; the array works because C++17 builds each element in place.
    TNvSpeedButton b[3]
        = {TNvSpeedButton(&parent), TNvSpeedButton(&parent), TNvSpeedButton(&parent)};
    for (int i = 0; i < 3; ++i) {
        b[i].SetGroupIndex(1);
        b[i].setGeometry(30 * i, 0, 23, 22);
    }
    parent.show();
    b[0].SetDown(true);
    QTest::mouseClick(&b[1], Qt::LeftButton);
    EXPECT_FALSE(b[0].Down());
    EXPECT_TRUE(b[1].Down());
    // Without AllowAllUp a second click keeps it down.
    QTest::mouseClick(&b[1], Qt::LeftButton);
    EXPECT_TRUE(b[1].Down());
    // The button that is down refuses a release from code just as it refused one from a click.
    b[1].SetDown(false);
    EXPECT_TRUE(b[1].Down());

    // AllowAllUp reaches the whole group; then a second click releases.
    b[0].SetAllowAllUp(true);
    EXPECT_TRUE(b[2].AllowAllUp());
    QTest::mouseClick(&b[1], Qt::LeftButton);
    EXPECT_FALSE(b[1].Down());

    // A press dragged outside and released there does not click.
    int clicks = 0;
    QObject::connect(&b[2], &QAbstractButton::clicked, [&clicks] { ++clicks; });
    QTest::mousePress(&b[2], Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(b[2].State(), bsDown);
    // x = 60 is outside the button, which is 23 pixels wide. The event lists the left button as
    // held but names no button as its cause, as in a drag. The button has to look up again while
    // the mouse is still pressed.
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 5), b[2].mapToGlobal(QPointF(60, 5)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&b[2], &move);
    EXPECT_EQ(b[2].State(), bsUp);
    QTest::mouseRelease(&b[2], Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(b[2].Down());
    QTest::mouseClick(&b[2], Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(b[2].Down());

    // Switching AllowAllUp off on a button that is up reaches the group as well.
    ASSERT_FALSE(b[0].Down());
    b[0].SetAllowAllUp(false);
    EXPECT_FALSE(b[1].AllowAllUp());
    EXPECT_FALSE(b[2].AllowAllUp());
    // b[2] is down from its earlier click; this one would release it if AllowAllUp were still on.
    QTest::mouseClick(&b[2], Qt::LeftButton);
    EXPECT_TRUE(b[2].Down());
}

// The two actions share no QActionGroup. They exclude each other through the buttons: checking the
// second action puts b down, group index 2 releases a, and a then unchecks its own action.
TEST(SpeedButton, ActionDrivesDown)
{
    QWidget parent;
    TNvSpeedButton a(&parent), b(&parent);
    QAction first(QStringLiteral("First")), second(QStringLiteral("Second"));
    for (QAction* action : {&first, &second}) {
        action->setCheckable(true);
        action->setProperty("GroupIndex", 2);
    }
    second.setProperty("ImageIndex", 3);
    a.SetAction(&first);
    b.SetAction(&second);
    EXPECT_EQ(a.GroupIndex(), 2);
    EXPECT_EQ(b.ImageIndex(), 3);
    EXPECT_EQ(b.text(), QStringLiteral("Second"));
    first.setChecked(true);
    EXPECT_TRUE(a.Down());
    second.setChecked(true);
    EXPECT_TRUE(b.Down());
    EXPECT_FALSE(a.Down());
    EXPECT_FALSE(first.isChecked());
}

// One click is one change of a bound action: checked once, triggered once.
TEST(SpeedButton, ClickingAnActionBoundButtonTriggersItOnce)
{
    QWidget parent;
    parent.resize(100, 30);
    TNvSpeedButton button(&parent), other(&parent);
    other.move(30, 0);
    QAction checkable(QStringLiteral("Checkable"));
    checkable.setCheckable(true);
    checkable.setProperty("GroupIndex", 3);
    button.SetAction(&checkable);
    // Without this the second click would leave the button down and the action checked.
    button.SetAllowAllUp(true);
    parent.show();
    // A click counts in triggered, a change of the checked state in toggled; a button that both
    // sets the state and triggers the action would show up as an extra count.
    QSignalSpy triggered(&checkable, &QAction::triggered);
    QSignalSpy toggled(&checkable, &QAction::toggled);

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(checkable.isChecked());
    EXPECT_TRUE(button.Down());
    ASSERT_EQ(triggered.size(), 1);
    EXPECT_TRUE(triggered[0][0].toBool());
    EXPECT_EQ(toggled.size(), 1);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(checkable.isChecked());
    EXPECT_FALSE(button.Down());
    ASSERT_EQ(triggered.size(), 2);
    EXPECT_FALSE(triggered[1][0].toBool());
    EXPECT_EQ(toggled.size(), 2);

    // Actions of an exclusive group: a click checks its own, releases the other's button.
    QActionGroup group(&parent);
    QAction first(QStringLiteral("First"), &group), second(QStringLiteral("Second"), &group);
    for (QAction* action : {&first, &second}) {
        action->setCheckable(true);
        action->setProperty("GroupIndex", 4);
    }
    // Checked before it is bound, so SetAction itself has to bring the button down.
    first.setChecked(true);
    QSignalSpy groupTriggered(&group, &QActionGroup::triggered);
    button.SetAction(&first);
    other.SetAction(&second);
    ASSERT_TRUE(button.Down());
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_TRUE(second.isChecked());
    EXPECT_FALSE(first.isChecked());
    EXPECT_TRUE(other.Down());
    EXPECT_FALSE(button.Down());
    EXPECT_EQ(groupTriggered.size(), 1);

    // A button bound to another action triggers only the new one.
    QAction plain(QStringLiteral("Plain"));
    QSignalSpy firstTriggered(&first, &QAction::triggered);
    QSignalSpy plainTriggered(&plain, &QAction::triggered);
    // plain replaces first. The old bindings must be gone: first gets no trigger, and checkable,
    // bound before that, stays at its two.
    button.SetAction(&plain);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(plainTriggered.size(), 1);
    EXPECT_EQ(firstTriggered.size(), 0);
    EXPECT_EQ(triggered.size(), 2);
}

TEST(NvButton, MarginSpacingAndModalResults)
{
    TNvButton button(QStringLiteral("&Close"));
    button.SetMargin(-2);
    EXPECT_EQ(button.Margin(), -1);
    button.SetMargin(3);
    EXPECT_EQ(button.Margin(), 3);
    button.SetMargin(-1);
    EXPECT_EQ(button.Margin(), -1);

    QDialog dialog;
    auto* yes = new TNvButton(QStringLiteral("&Yes"), &dialog);
    // 6 and 2 differ from QDialog's own codes, 0 for rejected and 1 for accepted, so the value
    // exec() returns has to come from the button.
    yes->SetModalResult(6);
    auto* cancel = new TNvButton(QStringLiteral("Cancel"), &dialog);
    cancel->SetModalResult(2);
    cancel->SetCancel(true);
    cancel->move(0, 40);
    // exec() blocks, so the click is queued beforehand and runs inside the dialog's event loop.
    QTimer::singleShot(0, yes, [yes] { QTest::mouseClick(yes, Qt::LeftButton); });
    EXPECT_EQ(dialog.exec(), 6);
    // Escape goes to the dialog itself; its default handling would return 0, so a 2 shows that the
    // cancel button took over.
    QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_EQ(dialog.exec(), 2);
}

TEST(NvButton, DisabledGlyphIsGreyedAndPicturesLookRight)
{
    TIconImageList images(QSize(16, 16));
    images.Add(SolidIcon(Qt::red));
    QWidget window;
    window.resize(260, 50);
    TNvButton enabled(QStringLiteral("Enabled"), &window),
        disabled(QStringLiteral("Disabled"), &window);
    for (TNvButton* b : {&enabled, &disabled}) {
        b->SetImages(&images);
        b->SetImageIndex(0);
        b->SetLayout(blGlyphLeft);
        b->resize(110, 36);
    }
    disabled.move(120, 0);
    disabled.setEnabled(false);
    TNvSpeedButton speed(&window);
    speed.SetImages(&images);
    speed.SetImageIndex(0);
    speed.SetFlat(true);
    speed.move(235, 0);
    window.show();
    // geometry() of a direct child is in window coordinates, so it can index this picture of the
    // whole window when one unit is one pixel.
    const QImage shot = window.grab().toImage();
    shot.save(QStringLiteral("nvbuttons.png"));

    // Find the glyph of each button: the enabled one is pure red, the disabled one is not.
    const auto reddest = [&shot](QRect area) {
        int best = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Measures how far red stands above the other two channels: pure red gives 255 - 0
                // = 255, while white and every grey give 0. The light button face therefore does
                // not count as red.
                best = qMax(best, c.red() - (c.green() + c.blue()) / 2);
            }
        return best;
    };
    EXPECT_GT(reddest(enabled.geometry()), 200);
    EXPECT_LT(reddest(disabled.geometry()), 120);
    EXPECT_GT(reddest(speed.geometry()), 200);

    // The image list's change repaints with the new glyph.
    images.Replace(0, SolidIcon(Qt::blue));
    // This picture holds the button alone. One pixel of pure blue is enough and ends both loops.
    const QImage after = enabled.grab().toImage();
    bool blue = false;
    for (int y = 0; y < after.height() && !blue; ++y)
        for (int x = 0; x < after.width() && !blue; ++x)
            blue = after.pixelColor(x, y) == QColor(Qt::blue);
    EXPECT_TRUE(blue);
}

} // namespace
