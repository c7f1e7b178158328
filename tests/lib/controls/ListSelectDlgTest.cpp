/*
 * Tests a pop-up list for its size and place, the number it reports, the ways it closes and its
 * colours. ShowList() returns while the list is still open; a choice arrives later through
 * FOnSelect, which the fixture stores in Reported. Rows and numbers are separate things: sorting
 * moves the lines, but each keeps the number it was added with. Many tests call hide() between
 * showings so that the next ShowList() starts from a closed window.
 */
#include "controls/ListSelectDlg.h"

#include "TestUtils.h"
#include "base/WinUtils.h"
#include "controls/StyleUtils.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <optional>

using namespace qv;
using qv::test::Str;

namespace {

class ListSelectDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Picker.FOnSelect = [this](int index) { Reported = index; };
    }

    void Fill(int count)
    {
        // The zero-padded numbers make alphabetical order equal to numerical order, so a sorting
        // list leaves row i at item i.
        for (int i = 0; i < count; ++i)
            Picker.AddItem(QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0')), i);
    }

    int WidestItem() const
    {
        QStringList texts;
        for (int i = 0; i < Picker.Count(); ++i)
            texts.append(Picker.GetItem(i));
        // Measured with the font of the list itself, so the expected widths follow the fonts of
        // the machine.
        return MaxItemWidth(texts, Picker.lbSelect->font());
    }

    void Click(int row)
    {
        QListWidgetItem* line = Picker.lbSelect->item(row);
        ASSERT_NE(line, nullptr);
        const QPoint center = Picker.lbSelect->visualItemRect(line).center();
        // The click goes to the window and not to the list widget, so it takes the way of a real
        // mouse event. The point therefore has to be mapped from the viewport to the window.
        QTest::mouseClick(Picker.windowHandle(), Qt::LeftButton, {},
                          Picker.lbSelect->viewport()->mapTo(&Picker, center));
    }

    static QRect WorkArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    TListSelectDialog Picker;
    // Empty means nothing was reported, which a plain int could not tell from the valid number 0.
    std::optional<int> Reported;
};

} // namespace

TEST_F(ListSelectDlgTest, EmptyListShowsNothing)
{
    Picker.ShowList(QPoint(100, 100), 0);
    EXPECT_FALSE(Picker.isVisible());
}

TEST_F(ListSelectDlgTest, WidthFollowsTheWidestItemOrTheMinimum)
{
    Picker.Add(QStringLiteral("short"));
    Picker.Add(QStringLiteral("a noticeably longer line"));
    const int w = WidestItem();
    // The minimum wins only when it exceeds the widest text by more than 11 pixels.
    const struct
    {
        // A minimum of w + 11 still gives w + 22, but w + 12 is taken as it stands, so the
        // slightly larger minimum makes the window 10 pixels narrower.
        int MinWidth;
        int Expected;
    } cases[] = {{0, w + 22}, {w + 11, w + 22}, {w + 12, w + 12}, {w + 200, w + 200}};
    for (const auto& c : cases) {
        Picker.FWidth = c.MinWidth;
        Picker.ShowList(QPoint(50, 50), 0);
        EXPECT_EQ(Picker.width(), c.Expected) << "minimum " << c.MinWidth;
        Picker.hide();
    }
}

TEST_F(ListSelectDlgTest, HeightIsSeventeenPerItemUpToTheLimit)
{
    const struct
    {
        int Items;
        // 0 means no limit. The height is 17 per item plus 6: 5 * 17 + 6 = 91 and 20 * 17 + 6 =
        // 346. Forty items would need 686 and are cut to 300. Ten items with a limit of 170 still
        // get 176, because the limit equals their rows alone, 10 * 17, and does not cut.
        int Limit;
        int Expected;
    } cases[] = {{5, 0, 91}, {5, 300, 91}, {40, 300, 300}, {10, 170, 176}, {20, 0, 346}};
    for (const auto& c : cases) {
        // Fill() appends, so the lines of the previous case have to go first.
        Picker.Clear();
        Fill(c.Items);
        Picker.ShowList(QPoint(50, 20), c.Limit);
        EXPECT_EQ(Picker.height(), c.Expected) << c.Items << " items, limit " << c.Limit;
        EXPECT_EQ(Picker.lbSelect->visualItemRect(Picker.lbSelect->item(0)).height(),
                  TListSelectDialog::ItemHeight);
        Picker.hide();
    }
}

TEST_F(ListSelectDlgTest, ScrollingListKeepsItsTextsClearOfTheScrollBar)
{
    Fill(40);
    Picker.ShowList(QPoint(50, 20), 300);
    QApplication::processEvents();
    const QWidget* bar = Picker.lbSelect->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // The text is taken to begin 3 pixels inside the viewport, and even the widest one must end
    // before the scroll bar.
    const int textRight
        = Picker.lbSelect->viewport()->mapTo(&Picker, QPoint(0, 0)).x() + 3 + WidestItem();
    EXPECT_LE(textRight, bar->mapTo(&Picker, QPoint(0, 0)).x());
}

TEST_F(ListSelectDlgTest, OpensAtThePointInsideTheWorkArea)
{
    Fill(8);
    const QRect area = WorkArea();
    Picker.ShowList(area.topLeft() + QPoint(100, 80), 0);
    EXPECT_EQ(Picker.pos(), area.topLeft() + QPoint(100, 80));
    Picker.hide();

    // Near the right and bottom edges it moves in, keeping the margins of the work area.
    Picker.ShowList(QPoint(area.right() - 5, area.bottom() - 5), 0);
    const QRect r = Picker.frameGeometry();
    EXPECT_TRUE(area.contains(r)) << r.x() << "," << r.y();
    // The distance is 20 pixels on the right and 30 at the bottom. The + 1 on both sides turns the
    // last pixel inside into the edge.
    EXPECT_EQ(r.right() + 1, area.right() + 1 - 20);
    EXPECT_EQ(r.bottom() + 1, area.bottom() + 1 - 30);
}

TEST_F(ListSelectDlgTest, ClickReportsTheItemsNumberAndCloses)
{
    // AddList lines report 0, Add lines the count before them, AddItem lines their own number.
    Picker.SetSorted(false);
    Picker.AddList({QStringLiteral("x"), QStringLiteral("y")}, QStringLiteral("> "));
    Picker.Add(QStringLiteral("third"));
    Picker.AddItem(QStringLiteral("fourth"), 1252);
    EXPECT_EQ(Picker.GetItem(0), QStringLiteral("> x"));
    // An index past the end gives an empty string.
    EXPECT_EQ(Picker.GetItem(9), QString());
    // "x" and "y" report 0, "third" reports 2 because two lines stood before it, and "fourth"
    // reports the number given to it. Sorting is off, so the rows keep this order.
    const int expected[] = {0, 0, 2, 1252};
    for (int row = 0; row < 4; ++row) {
        // Cleared for each row, or a click without effect could pass on the number of the row
        // before.
        Reported.reset();
        Picker.ShowList(QPoint(60, 60), 0);
        ASSERT_TRUE(Picker.isVisible());
        Click(row);
        EXPECT_EQ(Reported, expected[row]) << "row " << row;
        EXPECT_FALSE(Picker.isVisible());
    }
}

TEST_F(ListSelectDlgTest, SortedListReportsTheNumbersOfTheMovedLines)
{
    // Sorted without regard to case; each line keeps the number Add gave it.
    for (const char* s : {"delta", "Alpha", "charlie", "bravo"})
        Picker.Add(QLatin1String(s));
    // A new list sorts without being asked. Add() numbered "delta" 0 and "Alpha" 1, so the click
    // on row 0, now "Alpha", must report 1.
    EXPECT_EQ(Picker.GetItem(0), QStringLiteral("Alpha"));
    EXPECT_EQ(Picker.GetItem(3), QStringLiteral("delta"));
    Picker.ShowList(QPoint(60, 60), 0);
    Click(0);
    EXPECT_EQ(Reported, 1);
}

TEST_F(ListSelectDlgTest, AssignTakesNumbersAndSelectsTheGivenLine)
{
    Picker.SetSorted(false);
    Picker.Add(QStringLiteral("replaced"));
    // Assign() drops the lines already there, and its last argument is the row to select, here
    // UTF-8 with the number 65001.
    Picker.Assign({{QStringLiteral("Windows-1252"), 1252}, {QStringLiteral("UTF-8"), 65001}}, 1);
    ASSERT_EQ(Picker.Count(), 2);
    EXPECT_EQ(Picker.lbSelect->currentRow(), 1);
    // Enter picks the selected line, as a click would.
    Picker.ShowList(QPoint(60, 60), 0);
    QTest::keyClick(Picker.lbSelect, Qt::Key_Return);
    EXPECT_EQ(Reported, 65001);
    EXPECT_FALSE(Picker.isVisible());
}

TEST_F(ListSelectDlgTest, ClickElsewhereOrAnotherWindowClosesWithoutReport)
{
    Fill(3);
    QWidget other;
    other.setGeometry(400, 300, 200, 150);
    other.show();
    // The window must be on screen before its handle can take the click below.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    Picker.ShowList(QPoint(60, 60), 0);
    ASSERT_TRUE(Picker.isVisible());
    // Through the window system, where Qt's pop-up handling sees it.
    QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_FALSE(Picker.isVisible());

    Picker.ShowList(QPoint(60, 60), 0);
    ASSERT_TRUE(Picker.isVisible());
    // Escape is the second way to close, after the click outside. The third, further down, is
    // another window becoming active.
    QTest::keyClick(Picker.lbSelect, Qt::Key_Escape);
    EXPECT_FALSE(Picker.isVisible());

    QWidget owner;
    owner.setGeometry(20, 20, 200, 150);
    owner.show();
    QApplication::setActiveWindow(&owner);
    Picker.ShowList(QPoint(60, 60), 0);
    ASSERT_TRUE(Picker.isVisible());
    QApplication::setActiveWindow(&other);
    EXPECT_FALSE(Picker.isVisible());

    // Checked once for all three ways of closing, as Reported is not reset in between.
    EXPECT_FALSE(Reported.has_value());
    // The lines stay for the next showing.
    EXPECT_EQ(Picker.Count(), 3);
}

TEST_F(ListSelectDlgTest, ColoursAndPicturesInBothLooks)
{
    // Names the style that UseDarkStyle(true) switches to, so it has to come before the loop.
    SetDarkStyleName(QStringLiteral("Windows10 Dark"));
    const QString dir = QCoreApplication::applicationDirPath();
    for (const bool dark : {false, true}) {
        UseDarkStyle(dark);
        // A new list for each look, used instead of the fixture's, so that it is created under the
        // style being tested.
        TListSelectDialog picker;
        picker.SetSorted(false);
        for (const char* s : {"Western European (Windows) - (1252)", "Unicode (UTF-8) - (65001)",
                              "Cyrillic (Windows) - (1251)", "Central European (ISO) - (28592)"})
            picker.Add(QLatin1String(s));
        picker.lbSelect->setCurrentRow(1);
        picker.ShowList(QPoint(40, 40), 0);
        QApplication::processEvents();
        const QImage shot = picker.grab().toImage();
        const QString name = dir
            + (dark ? QStringLiteral("/ListSelectDlg-dark.png")
                    : QStringLiteral("/ListSelectDlg-light.png"));
        ASSERT_TRUE(shot.save(name)) << Str(name);

        const QPoint offset = picker.lbSelect->viewport()->mapTo(&picker, QPoint(0, 0));
        // Reads one pixel below the top of a row, near its left end, where the background shows
        // and not the text.
        const auto pixel = [&](int row, int x) {
            const QRect r = picker.lbSelect->visualItemRect(picker.lbSelect->item(row));
            return shot.pixelColor(offset + QPoint(r.left() + x, r.top() + 1));
        };
        // The selected row has the same colour in both looks, while the other rows follow the
        // window colour of the style.
        EXPECT_EQ(pixel(1, 1), QColor(0xA6, 0xCA, 0xF0));
        EXPECT_EQ(pixel(0, 1), ColorToQColor(StyleSystemColor(clWindow)));

        // The texts stand out from their backgrounds.
        const auto darkest = [&](int row) {
            const QRect r
                = picker.lbSelect->visualItemRect(picker.lbSelect->item(row)).translated(offset);
            // The result is the span between the lightest and the darkest pixel of the row, not
            // the darkest value. It is 0 for an even area and large for dark text on light as well
            // as light on dark, so one limit serves both looks.
            int lo = 255, hi = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const int l = shot.pixelColor(x, y).lightness();
                    lo = qMin(lo, l);
                    hi = qMax(hi, l);
                }
            return hi - lo;
        };
        EXPECT_GT(darkest(0), 150) << (dark ? "dark" : "light");
        EXPECT_GT(darkest(1), 150) << (dark ? "dark" : "light");

        picker.SetBakColor(clInfoBk);
        QApplication::processEvents();
        // A fresh picture is needed, since pixel() keeps reading the one taken before the colour
        // changed.
        const QImage info = picker.grab().toImage();
        const QRect r0 = picker.lbSelect->visualItemRect(picker.lbSelect->item(0));
        EXPECT_EQ(info.pixelColor(offset + QPoint(r0.left() + 1, r0.top() + 1)),
                  ColorToQColor(StyleSystemColor(clInfoBk)));
    }
    // The style applies to the whole program, so the light look is restored for the tests that
    // follow.
    UseDarkStyle(false);
}
