// The information window: its size from the text and the font, its place at a point, centred or
// kept inside the work area, the anchor of the schedule summary, the buttons each call shows and
// what each answers, the file list, the status lines, and one window at a time.

#include "shell/ui/InfoDlg.h"

#include "base/Prompts.h"
#include "controls/ListSelectDlg.h"
#include "controls/NvButtons.h"
#include "controls/WinUtilsUi.h"

#include "TestUtils.h"
#include "WhenShown.h"
#include "lib/controls/WindowTestFixture.h"

#include <QCursor>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using namespace qv;
using namespace Qt::StringLiterals;
using test::WhenShown;

// Checks the window at two levels. The layout, rectangle and anchor functions are called directly
// with made-up monitors and font sizes, so their expected pixels do not depend on the machine. The
// fixture then opens real dialogs through Run, which arms a callback, enters the blocking Execute
// and returns the modal result the callback caused. The last tests use the free functions
// ShowScheduleInfoWindow and ShowInfoDialog, which share one open window reported by
// OpenInfoDialog.
void Click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, button->height() / 2));
}

// Defaults describe a primary screen at 96 pixels per inch; a secondary one has to pass false for
// primary, as the fallback centre depends on it.
TMonitorInfo Monitor(QRect bounds, QRect workArea, int ppi = 96, bool primary = true)
{
    return TMonitorInfo {bounds, workArea, ppi, primary};
}

// The exclusive right and bottom edges, as the placement rules count them.
QPoint BottomRight(const QRect& r)
{
    // QRect::right() and bottom() are one less than these sums: x 1460 with width 400 gives 1860
    // here, but right() gives 1859.
    return QPoint(r.x() + r.width(), r.y() + r.height());
}

// --- size

TEST(InfoWindowLayoutTest, HeightFollowsTheLinesAndWidthKeepsTheDesign)
{
    // Inputs come first, then the expected results. The client height is 15 + 51 + 25 plus
    // infoHeight, with the fixed parts scaled by the density, and plus the status room when
    // showStat is set. For the wide line that is 91 + 10 + 16 = 117 high and 400 + 75 + 20 = 495
    // wide.
    const struct
    {
        const char* what;
        int ppi, fontHeight, lineSpacing, lines, widest, defaultWidth;
        bool showStat;
        int margin, lineHeight, infoHeight;
        QSize client;
    } cases[] = {
        // h = 1.2 × 12 = 14.4 → 14; 15 + 51 + 25 + (10 + 3 × 14).
        {"three lines, narrow", 96, 12, 14, 3, 100, 384, false, 10, 14, 52, {384, 143}},
        // Room for the status lines: 2h + m more.
        {"three lines with status", 96, 12, 14, 3, 100, 384, true, 10, 14, 52, {384, 181}},
        // The widest line + 75 + 2 m.
        {"one wide line", 96, 13, 15, 1, 400, 384, false, 10, 16, 26, {495, 117}},
        {"font height given negative", 96, -12, 14, 3, 100, 384, false, 10, 14, 52, {384, 143}},
        // Every designed size doubles; 1.2 × 24 = 28.8 → 29.
        {"twice the density", 192, 24, 28, 3, 100, 768, false, 20, 29, 107, {768, 289}},
        // A font whose lines are further apart than 1.2 heights gets its own spacing, else the
        // last lines of a long summary would be cut.
        {"wide line spacing", 96, 12, 19, 20, 100, 384, false, 10, 19, 390, {384, 481}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The line height is the larger of the rounded 1.2 font heights and the line spacing: a
        // height of 13 gives 15.6, so 16 wins over a spacing of 15, while 12 gives 14 and loses to
        // a spacing of 19.
        const TInfoWindowLayout layout = InfoWindowLayout(
            c.ppi, c.fontHeight, c.lineSpacing, c.lines, c.widest, c.defaultWidth, c.showStat);
        EXPECT_EQ(layout.Margin, c.margin);
        EXPECT_EQ(layout.LineHeight, c.lineHeight);
        EXPECT_EQ(layout.InfoHeight, c.infoHeight);
        EXPECT_EQ(layout.ClientSize, c.client);
    }
}

// --- place

TEST(InfoWindowRectTest, PlacedAtThePointCentredOrKeptInsideTheWorkArea)
{
    // A screen with a panel at the bottom and a dock at the right, and a second one to its right
    // with a panel at the bottom.
    const TMonitorList monitors {
        Monitor({0, 0, 1920, 1080}, {0, 0, 1880, 1040}),
        Monitor({1920, 0, 1280, 1024}, {1920, 0, 1280, 984}, 96, false),
    };
    // The bounds, work area and density are twice those of the first screen, but the frame stays
    // 400 × 200, so only the margins double: 3760 - 40 - 400 = 3320 and 2080 - 60 - 200 = 1820.
    const TMonitorList dense {Monitor({0, 0, 3840, 2160}, {0, 0, 3760, 2080}, 192)};
    const QRect frame(0, 0, 400, 200);
    const QRect mainWindow(100, 100, 800, 600);
    // With bottomRight set, pos is where the frame's bottom-right corner goes, otherwise its
    // top-left corner. The margins apply only on a side where the frame would leave the work area.
    // On the first screen 1919 lies beyond 1880, so x becomes 1880 - 20 - 400 = 1460, and y
    // becomes 1040 - 30 - 200 = 810.
    const struct
    {
        const char* what;
        TMonitorList monitors;
        QPoint pos;
        bool bottomRight;
        QRect expected;
    } cases[] = {
        {"bottom-right corner of the screen: 20 from the right, 30 from the bottom",
         monitors,
         {1919, 1079},
         true,
         {1460, 810, 400, 200}},
        {"the same at twice the density: 40 and 60",
         dense,
         {3839, 2159},
         true,
         {3320, 1820, 400, 200}},
        // Its right edge overlaps nothing there; only the bottom panel pushes it up.
        {"the corner of the second screen stays on it",
         monitors,
         {3199, 1023},
         true,
         {2799, 754, 400, 200}},
        {"bottom-right corner inside the area: where asked",
         monitors,
         {1000, 700},
         true,
         {600, 500, 400, 200}},
        {"top-left corner inside the area: where asked",
         monitors,
         {100, 120},
         false,
         {100, 120, 400, 200}},
        {"near the top-left corner: 20 from the left and the top",
         monitors,
         {30, 40},
         true,
         {20, 20, 400, 200}},
        {"(-1, -1) centres on the main window", monitors, {-1, -1}, false, {300, 300, 400, 200}},
        {"(-1, -1) centres whatever BottomRight says",
         monitors,
         {-1, -1},
         true,
         {300, 300, 400, 200}},
        {"any two negative coordinates centre", monitors, {-50, -50}, true, {300, 300, 400, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Centring takes half the difference of the sizes: 100 + (800 - 400) / 2 = 300 across and
        // 100 + (600 - 200) / 2 = 300 down.
        EXPECT_EQ(InfoWindowRect(frame, c.pos, c.bottomRight, mainWindow, c.monitors), c.expected);
    }
    // Without a main window the primary work area is the centre.
    EXPECT_EQ(InfoWindowRect(frame, {-1, -1}, true, QRect(), monitors), QRect(740, 420, 400, 200));
}

TEST(ScheduleInfoAnchorTest, NearTheCornerOfTheNotificationArea)
{
    // Starts at y = 30, so an anchor measured from the screen's top instead of the work area's
    // would show up as a wrong number. The exclusive edges are 1920 and 1040.
    const QRect area(0, 30, 1920, 1010);
    const struct
    {
        const char* what;
        int edge;
        QPoint anchor;
    } cases[] = {
        {"no panel known", -1, {1870, 990}},    {"panel at the bottom", 3, {1870, 990}},
        {"panel at the right", 2, {1870, 990}}, {"panel at the left", 0, {50, 990}},
        {"panel at the top", 1, {1970, 80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The anchor lies 50 pixels from the edges: 1920 - 50 = 1870 and 1040 - 50 = 990. With the
        // panel at the top it is 1970, 50 beyond the right edge, and 30 + 50 = 80 down.
        EXPECT_EQ(ScheduleInfoAnchor(area, c.edge), c.anchor);
    }
    // Anchored there, the summary keeps its corner 50 pixels from the edges; from a panel at
    // the left or the top it is pushed back to the margins.
    const TMonitorList monitors {Monitor({0, 0, 1920, 1080}, area)};
    const QRect frame(0, 0, 400, 300);
    // The anchor is used as the bottom-right corner, hence true in these three calls.
    EXPECT_EQ(BottomRight(InfoWindowRect(frame, ScheduleInfoAnchor(area, -1), true, {}, monitors)),
              QPoint(1870, 990));
    // From x = 50 a 400 wide frame would start at -350, so it moves to the left margin of 20; y
    // stays at 990 - 300 = 690.
    EXPECT_EQ(InfoWindowRect(frame, ScheduleInfoAnchor(area, 0), true, {}, monitors).topLeft(),
              QPoint(20, 690));
    // Both directions are corrected: the right edge 1970 is pulled in to 1900, giving x = 1500,
    // and the top at 80 - 300 = -220 moves to 30 + 20 = 50.
    EXPECT_EQ(InfoWindowRect(frame, ScheduleInfoAnchor(area, 1), true, {}, monitors).topLeft(),
              QPoint(1500, 50));
}

// --- the window

class InfoDlgTest : public test::TWindowTest
{
protected:
    // Runs the window with Act answering it; Execute's result.
    int Run(TShowInfoDialog& dialog, const QString& text, QPoint pos, bool bottomRight,
            bool showDesktopBtn, bool showStat, TGetStrings files,
            const std::function<void(TShowInfoDialog*)>& act)
    {
        // Set only inside the callback, so a call that returns without opening a window fails the
        // test even if its result looks right.
        bool shown = false;
        // Must be armed before Execute, which blocks in the dialog; act runs while that call is
        // still waiting.
        WhenShown<TShowInfoDialog>(
            [&](TShowInfoDialog* d) {
                shown = true;
                act(d);
                // An act that only looks at the window leaves it open. Closing it here lets
                // Execute return, while a result that act has already chosen is kept.
                if (d->isVisible())
                    d->done(mrNone);
            },
            [] { ADD_FAILURE() << "the information window was not shown"; });
        const int result = dialog.Execute(u"Qarvon 6.4.0.3"_s, text, u"Control Panel"_s, pos,
                                          bottomRight, showDesktopBtn, showStat, std::move(files));
        EXPECT_TRUE(shown);
        return result;
    }

    // Recomputes the dialog's line height from the font really in use, so the checks hold with
    // whatever font is installed. Adding 5 before dividing by 10 rounds in whole numbers: 12
    // pixels give 149 / 10 = 14, and 13 give 161 / 10 = 16.
    static int LineHeight(const QLabel* label)
    {
        const QFont font = label->font();
        const int scaled = (QFontInfo(font).pixelSize() * 12 + 5) / 10;
        return qMax(scaled, QFontMetrics(font).lineSpacing());
    }
};

TEST_F(InfoDlgTest, ThreeLinesGetTheirHeightAndANarrowTextTheDesignedWidth)
{
    TShowInfoDialog dialog;
    // The pixel counts below hold at this density only, so another one stops the test here.
    ASSERT_EQ(FormPpi(&dialog), 96);
    EXPECT_EQ(dialog.DefaultWidth, 384);
    Run(dialog, u"Slot A - daily\r\nSlot B - weekly\r\nSlot C - at logoff"_s, {100, 100}, false,
        false, false, nullptr, [](TShowInfoDialog* d) {
            const int h = LineHeight(d->laInfo);
            // The margin of 10 plus three lines; the text's CRLF pairs count as one break each.
            EXPECT_EQ(d->laInfo->height(), 10 + 3 * h);
            EXPECT_EQ(d->width(), 384);
            EXPECT_EQ(d->height(), 15 + 51 + 25 + 10 + 3 * h);
            EXPECT_EQ(d->laInfo->text(), u"Slot A - daily\nSlot B - weekly\nSlot C - at logoff"_s);
            // The whole text is in the label and the label inside the top panel.
            EXPECT_LE(d->laInfo->sizeHint().height(), d->laInfo->height());
            EXPECT_LE(d->laInfo->geometry().bottom(), d->pnTop->height());
            EXPECT_EQ(d->pnBottom->height(), 51);
            // The two panels fill the client height with no gap, so the top one takes all that the
            // 51 pixels of the bottom one leave.
            EXPECT_EQ(d->pnTop->height() + d->pnBottom->height(), d->height());
        });
    EXPECT_EQ(dialog.windowTitle(), u"Qarvon 6.4.0.3"_s);
}

TEST_F(InfoDlgTest, AWideLineWidensTheWindow)
{
    TShowInfoDialog dialog;
    const QString line(120, u'W');
    // Measured with the label's own font, as the window's width follows from that.
    const int widest = QFontMetrics(dialog.laInfo->font()).horizontalAdvance(line);
    Run(dialog, u"short\r\n"_s + line, {100, 100}, false, false, false, nullptr,
        [&](TShowInfoDialog* d) {
            // The text plus 75 and two margins of 10; the designed width of 384 no longer decides.
            EXPECT_EQ(d->width(), widest + 75 + 20);
            EXPECT_GE(d->laInfo->width(), widest);
        });
}

TEST_F(InfoDlgTest, MinusOneCentresOnTheMainWindowWhateverBottomRightSays)
{
    // Both values must give the same place, because the centring request overrides the corner
    // choice.
    for (bool bottomRight : {false, true}) {
        SCOPED_TRACE(bottomRight ? "bottom-right" : "top-left");
        QWidget owner;
        owner.setGeometry(60, 40, 700, 500);
        owner.show();
        TShowInfoDialog dialog(&owner);
        Run(dialog, u"text"_s, CenterOnMainForm, bottomRight, false, false, nullptr,
            [&](TShowInfoDialog* d) {
                // Whole-pixel rounding can move a centre when a size is odd, so a total of one
                // pixel over both axes is accepted.
                EXPECT_LE((d->frameGeometry().center() - owner.frameGeometry().center())
                              .manhattanLength(),
                          1);
            });
    }
    // A window of its own (as ShowInfoDialog makes it) finds the program's main window.
    QMainWindow main;
    // The dialog below gets no owner, so this visible QMainWindow is its only hint where to
    // centre.
    main.setGeometry(20, 30, 600, 480);
    main.show();
    TShowInfoDialog dialog;
    Run(dialog, u"text"_s, CenterOnMainForm, true, false, false, nullptr, [&](TShowInfoDialog* d) {
        EXPECT_LE((d->frameGeometry().center() - main.frameGeometry().center()).manhattanLength(),
                  1);
    });
}

TEST_F(InfoDlgTest, TheButtonsEachCallShowsAndWhatTheyAnswer)
{
    const TGetStrings files = [](QStringList& list) { list << u"a.txt"_s; };
    // Each row gives the window's options, one way of answering it and the result Execute must
    // return. Closing by button, Escape, Enter or the window itself all count as cancel.
    const struct
    {
        const char* what;
        bool desktopBtn;
        bool withFiles;
        std::function<void(TShowInfoDialog*)> act;
        int result;
    } cases[] = {
        {"Close", false, false, [](TShowInfoDialog* d) { Click(d->btClose); }, mrCancel},
        {"Escape", true, true, [](TShowInfoDialog* d) { QTest::keyClick(d, Qt::Key_Escape); },
         mrCancel},
        {"Enter: Close is the default", true, false,
         [](TShowInfoDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, mrCancel},
        {"closing the window", false, false, [](TShowInfoDialog* d) { d->close(); }, mrCancel},
        {"the command button", true, false, [](TShowInfoDialog* d) { Click(d->btOpen); }, mrYes},
        {"Start immediate backup", false, true, [](TShowInfoDialog* d) { Click(d->btStart); },
         mrContinue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new dialog for each row keeps buttons or results of the row before from affecting it.
        TShowInfoDialog dialog;
        // An empty callback means there are no files, which hides both the list button and the
        // start button. The command button depends on its own flag alone.
        const int result = Run(dialog, u"text"_s, {100, 100}, false, c.desktopBtn, false,
                               c.withFiles ? files : nullptr, [&](TShowInfoDialog* d) {
                                   EXPECT_TRUE(d->btClose->isVisible());
                                   // Checked before acting, since the action closes the window and
                                   // hides its buttons.
                                   EXPECT_EQ(d->btOpen->isVisible(), c.desktopBtn);
                                   EXPECT_EQ(d->btShowList->isVisible(), c.withFiles);
                                   EXPECT_EQ(d->btStart->isVisible(), c.withFiles);
                                   if (c.desktopBtn) {
                                       EXPECT_EQ(d->btOpen->text(), u"Control Panel"_s);
                                   }
                                   c.act(d);
                               });
        EXPECT_EQ(result, c.result);
    }
    // The caller's "continue".
    EXPECT_EQ(mrContinue, 11);
}

TEST_F(InfoDlgTest, ShowFilesPopsUpTheListBesideTheButton)
{
    TShowInfoDialog dialog;
    int calls = 0;
    // Counts its calls and delivers names out of alphabetical order, so sorting by the list would
    // be noticed.
    const TGetStrings files = [&calls](QStringList& list) {
        ++calls;
        list << u"zeta.doc"_s << u"alpha.doc"_s << u"mid.doc"_s;
    };
    Run(dialog, u"Watching"_s, {100, 100}, false, false, false, files, [&](TShowInfoDialog* d) {
        EXPECT_EQ(d->btShowList->toolTip(), u"Show files"_s);
        EXPECT_EQ(d->btStart->toolTip(), u"Start immediate backup"_s);
        Click(d->btShowList);
        // Lets pending events run before the list's visibility and position are read.
        QCoreApplication::processEvents();
        TListSelectDialog* list = d->FileListDlg;
        ASSERT_TRUE(list->isVisible());
        // The list opens on top without ending the information window.
        EXPECT_TRUE(d->isVisible());
        // In the callback's order, on the tooltip background.
        ASSERT_EQ(list->Count(), 3);
        EXPECT_EQ(list->GetItem(0), u"zeta.doc"_s);
        EXPECT_EQ(list->GetItem(2), u"mid.doc"_s);
        EXPECT_EQ(list->BakColor(), clInfoBk);
        // Compares frame corners: the list starts 5 pixels right of the button's top-right corner
        // and 15 above it.
        EXPECT_EQ(list->frameGeometry().topLeft(), TopRightPos(d->btShowList) + QPoint(5, -15));
        // Shown again, the list is filled anew, not added to.
        list->hide();
        Click(d->btShowList);
        EXPECT_EQ(list->Count(), 3);
        list->hide();
    });
    // One call for each click and none on opening the window, so the files are fetched when asked
    // for.
    EXPECT_EQ(calls, 2);
}

TEST_F(InfoDlgTest, AFailingFileListShowsNothingAndTheWindowStays)
{
    TShowInfoDialog dialog;
    // Throws before adding a name; the exception must be stopped in the click's handling and not
    // reach the event loop.
    const TGetStrings files = [](QStringList&) { throw std::runtime_error("no access"); };
    const int result = Run(dialog, u"Watching"_s, {100, 100}, false, false, false, files,
                           [](TShowInfoDialog* d) {
                               Click(d->btShowList);
                               EXPECT_FALSE(d->FileListDlg->isVisible());
                               EXPECT_TRUE(d->isVisible());
                               // The window still works after the failure: starting the backup
                               // gives its usual answer.
                               Click(d->btStart);
                           });
    EXPECT_EQ(result, mrContinue);
}

TEST_F(InfoDlgTest, StatusLinesShowInTheRoomLeftForThem)
{
    TShowInfoDialog dialog;
    Run(dialog, u"Line 1\r\nLine 2"_s, {100, 100}, false, false, true, nullptr,
        [](TShowInfoDialog* d) {
            // Asking for status lines only reserves their room; the labels stay hidden until
            // ShowStatus supplies texts.
            EXPECT_FALSE(d->laStatus->isVisible());
            EXPECT_FALSE(d->laFiles->isVisible());
            d->ShowStatus(u"Next check: 10:15"_s, u"Files: 3"_s);
            EXPECT_TRUE(d->laStatus->isVisible());
            EXPECT_TRUE(d->laFiles->isVisible());
            EXPECT_EQ(d->laStatus->text(), u"Next check: 10:15"_s);
            EXPECT_EQ(d->laFiles->text(), u"Files: 3"_s);
            // Below the text, one above the other, inside the top panel.
            EXPECT_GE(d->laStatus->y(), d->laInfo->geometry().bottom());
            EXPECT_GE(d->laFiles->y(), d->laStatus->geometry().bottom());
            EXPECT_LE(d->laFiles->geometry().bottom(), d->pnTop->height());
        });
}

TEST_F(InfoDlgTest, ScheduleSummaryAtTheCornerOfTheWorkAreaOneAtATime)
{
    const QRect area = DesktopMonitors().value(0).WorkArea;
    ASSERT_FALSE(area.isEmpty());
    // The expected corner is computed from the first monitor, so the pointer is put on that one.
    QCursor::setPos(area.center());
    // Differs from mrCancel, so the later check also proves that the inner call was made and
    // returned.
    int nested = -1;
    WhenShown<TShowInfoDialog>(
        [&](TShowInfoDialog* d) {
            // The open window is registered while it runs, and the check after the call shows that
            // it is cleared again.
            EXPECT_EQ(OpenInfoDialog(), d);
            EXPECT_EQ(d->windowTitle(), u"Qarvon"_s);
            // The frame, title bar included, ends 50 pixels from both edges of the work area.
            EXPECT_EQ(BottomRight(d->frameGeometry()), BottomRight(area) - QPoint(50, 50));
            EXPECT_TRUE(d->btOpen->isVisible());
            EXPECT_EQ(d->btOpen->text(), u"Control Panel"_s);
            EXPECT_FALSE(d->btShowList->isVisible());
            EXPECT_FALSE(d->btStart->isVisible());
            // A second summary while this one is open is not shown.
            nested = ShowScheduleInfoWindow(u"Qarvon"_s, u"other"_s);
            // The general function obeys the same limit: it returns cancel at once instead of
            // opening a second modal window inside this callback.
            EXPECT_EQ(
                ShowInfoDialog(u"t"_s, u"x"_s, QString(), {10, 10}, false, false, false, nullptr),
                mrCancel);
            // The command button ends the outer window, whose caller receives mrYes although the
            // inner calls were cancelled.
            Click(d->btOpen);
        },
        [] { ADD_FAILURE() << "the schedule summary was not shown"; });
    EXPECT_EQ(ShowScheduleInfoWindow(u"Qarvon"_s, u"A - daily\r\nB - weekly"_s), mrYes);
    EXPECT_EQ(nested, mrCancel);
    EXPECT_EQ(OpenInfoDialog(), nullptr);
}

TEST_F(InfoDlgTest, WithoutADisplayNothingIsShown)
{
    // With offscreen prompts refused, the call has to return by itself; no callback is armed here
    // that could close a window.
    AllowOffscreenPrompts(false);
    EXPECT_EQ(
        ShowInfoDialog(u"t"_s, u"x"_s, u"Control Panel"_s, {10, 10}, false, true, false, nullptr),
        mrCancel);
    // The refused call must not leave a window registered, as that would make later calls return
    // cancel.
    EXPECT_EQ(OpenInfoDialog(), nullptr);
}

} // namespace
