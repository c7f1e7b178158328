// The start-now question: where it opens for a point, its caption and captions, its four wide
// icons, and the answer of each button and key.

#include "shell/ui/StartImmDlg.h"

#include "base/Prompts.h"
#include "controls/ImageList.h"
#include "controls/NvButtons.h"
#include "controls/WinUtilsUi.h"

#include "TestUtils.h"
#include "WhenShown.h"
#include "lib/controls/WindowTestFixture.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace qv;
using namespace Qt::StringLiterals;
using test::WhenShown;

// Sends a press and release to the button's centre, so the answer passes through its mouse
// handling instead of a direct call of click().
void Click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// Whether any pixel of the columns [From, To) is drawn.
bool Drawn(const QImage& image, int from, int to)
{
    // One pixel with an alpha other than 0 is enough. The columns are not checked against the
    // width, so the caller has to keep them inside the image.
    for (int y = 0; y < image.height(); ++y)
        for (int x = from; x < to; ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
    return false;
}

TEST(StartImmDialogPosTest, AboveAndLeftOfThePointInsideTheWorkArea)
{
    const TMonitorList monitors {
        {QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048), 96, true},
        {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 984), 96, false},
    };
    const QSize frame(445, 124);
    // The expected corner is the point less the frame and 20, then raised to at least 10 inside
    // the work area's left and top edges. For {1000, 800}: 1000 - 445 - 20 = 535 and 800 - 124 -
    // 20 = 656. For {60, 60} both come out negative and become 0 + 10 and 32 + 10. For {2000, 30}
    // x would be 1535, on the first screen, and becomes 1920 + 10.
    const struct
    {
        const char* what;
        QPoint pos;
        QPoint expected;
    } cases[] = {
        {"room enough: 20 above and left of the frame", {1000, 800}, {535, 656}},
        {"near the top-left corner: 10 from the edges, below a top panel", {60, 60}, {10, 42}},
        {"near the left edge only", {100, 700}, {10, 556}},
        {"near the top of the second screen", {2000, 30}, {1930, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StartImmDialogPos(c.pos, frame, monitors), c.expected);
    }
}

class StartImmDlgTest : public test::TWindowTest
{
protected:
    // Runs the dialog for the point and the task with Act answering it; the result.
    int Run(QPoint pos, const QString& task, const std::function<void(TStartImmDialog*)>& act)
    {
        // Set by the callback, so that a call which returns without asking can't pass. WhenShown
        // comes before the call because the dialog is answered while the call is still running.
        bool shown = false;
        WhenShown<TStartImmDialog>(
            [&](TStartImmDialog* d) {
                shown = true;
                act(d);
                // An act that only looks leaves the dialog open, and done lets the call return.
                // One that has answered has already hidden it, so its result is kept.
                if (d->isVisible())
                    d->done(mrNone);
            },
            [] { ADD_FAILURE() << "the start-now dialog was not shown"; });
        const int result = ShowStartImmDialog(pos, task);
        EXPECT_TRUE(shown);
        return result;
    }
};

TEST_F(StartImmDlgTest, EachButtonAndKeyGivesItsResult)
{
    const struct
    {
        const char* what;
        std::function<void(TStartImmDialog*)> act;
        int result;
    } cases[] = {
        {"Perform backup", [](TStartImmDialog* d) { Click(d->bbBackup); }, mrOk},
        {"then standby", [](TStartImmDialog* d) { Click(d->bbStandby); }, mrYes},
        {"then hibernate", [](TStartImmDialog* d) { Click(d->bbHibernate); }, mrNo},
        {"Cancel", [](TStartImmDialog* d) { Click(d->bbCancel); }, mrCancel},
        {"Enter: backup is the default",
         [](TStartImmDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, mrOk},
        {"Escape", [](TStartImmDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, mrCancel},
        {"closing the window", [](TStartImmDialog* d) { d->close(); }, mrCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A button or key without effect would end in Run's mrNone, which is none of the expected
        // results.
        EXPECT_EQ(Run({400, 400}, u"B - Weekly"_s, c.act), c.result);
    }
}

TEST_F(StartImmDlgTest, NearTheTopLeftCornerItMovesTo10From10)
{
    const QRect area = DesktopMonitors().value(0).WorkArea;
    ASSERT_FALSE(area.isEmpty());
    // 40 is less than the frame's width or height plus 20, so both axes are held at the margin of
    // 10.
    Run(area.topLeft() + QPoint(40, 40), u"all"_s, [&](TStartImmDialog* d) {
        EXPECT_EQ(d->frameGeometry().topLeft(), area.topLeft() + QPoint(10, 10));
        EXPECT_EQ(d->size(), QSize(445, 124));
        EXPECT_EQ(d->windowTitle(), u"Backup task: all"_s);
    });
    // With room, the dialog stands above and left of the point.
    const QPoint pos = area.topLeft() + QPoint(600, 500);
    Run(pos, u"1 - Daily"_s,
        [&](TStartImmDialog* d) { EXPECT_EQ(BottomRightPos(d) + QPoint(20, 20), pos); });
}

TEST_F(StartImmDlgTest, CaptionsWrapAndEveryButtonHasItsWideIcon)
{
    Run({400, 400}, u"B - Weekly"_s, [](TStartImmDialog* d) {
        EXPECT_EQ(d->bbBackup->text(), u"Perform backup"_s);
        EXPECT_EQ(d->bbStandby->text(), u"Perform backup,\nthen standby"_s);
        EXPECT_EQ(d->bbHibernate->text(), u"Perform backup,\nthen hibernate"_s);
        EXPECT_EQ(d->bbCancel->text(), u"Cancel"_s);
        for (TNvButton* button : {d->bbBackup, d->bbStandby, d->bbHibernate, d->bbCancel}) {
            SCOPED_TRACE(button->objectName().toStdString());
            TCustomImageList* images = button->Images();
            // A failing ASSERT leaves just this lambda; Run still closes the dialog afterwards.
            ASSERT_NE(images, nullptr);
            EXPECT_EQ(images->ImageSize(), QSize(48, 32));
            const QImage image
                = images->Pixmap(button->ImageIndex(), images->ImageSize(), QIcon::Normal)
                      .toImage();
            // Has to hold before Drawn reads up to column 47, which a smaller image would not
            // have.
            ASSERT_EQ(image.size(), QSize(48, 32));
            EXPECT_TRUE(Drawn(image, 0, 48));
            // The two-part icons show what follows the backup in their right half.
            if (button == d->bbStandby || button == d->bbHibernate) {
                EXPECT_TRUE(Drawn(image, 0, 24));
                EXPECT_TRUE(Drawn(image, 24, 48));
            }
            // The whole caption fits the button.
            EXPECT_GE(button->width(),
                      button->fontMetrics().horizontalAdvance(u"then hibernate"_s));
        }
    });
}

TEST_F(StartImmDlgTest, WithoutADisplayNothingStarts)
{
    // No WhenShown is set up here: the call has to return by itself, with the same result as the
    // Cancel button.
    AllowOffscreenPrompts(false);
    EXPECT_EQ(ShowStartImmDialog({400, 400}, u"all"_s), mrCancel);
}

} // namespace
