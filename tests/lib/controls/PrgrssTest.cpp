/*
 * Drives the two progress controls through their setters and step calls, then reads pixels of the
 * rendered picture back, so arithmetic and painting are verified together. The usual path is
 * SetUpAsWindows for known colours, Shot for the picture and ColorSpan for the filled part of a
 * row. Status and timer tests read the state back or count OnIncrement signals instead. Many
 * expected numbers rest on the defaults pinned down in CreatedState: width 151, block width 50,
 * increment 2 and interval 10.
 */
#include "controls/Prgrss.h"

#include "TestUtils.h"

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

constexpr TColor TestBar = 0x2040C0;

// Columns of one row in a colour: first one and count (-1, 0 when none).
struct TSpan
{
    int First = -1;
    int Count = 0;
};

// Matching pixels are counted across the whole width whether or not they touch, so First + Count
// is the end of the bar when its fill is unbroken.
TSpan ColorSpan(const QImage& image, int row, const QColor& color)
{
    TSpan span;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, row) == color.rgb()) {
            if (span.First < 0)
                span.First = x;
            ++span.Count;
        }
    return span;
}

QImage Shot(QWidget& widget)
{
    // grab() paints the widget without showing it, so no visible window is needed. Pixel positions
    // equal widget coordinates at a device pixel ratio of 1.
    return widget.grab().toImage();
}

// A bar as the suite's windows set it up, in a colour that no look uses.
void SetUpAsWindows(TNewProgressBar& bar)
{
    bar.SetBackColor(clBtnHighlight);
    bar.SetBorder(0);
    bar.SetTransparent(false);
    bar.SetBarColor(TestBar);
}

// Every test starts from the start look and leaves it behind.
class PrgrssTest : public ::testing::Test
{
protected:
    void SetUp() override { UseLook(false); }
    void TearDown() override { UseLook(false); }
    static void UseLook(bool dark)
    {
        SetDarkStyleName(QStringLiteral("Windows10 Dark"));
        UseDarkStyle(dark);
    }
};

TEST_F(PrgrssTest, CreatedState)
{
    TCustomProgress base;
    EXPECT_EQ(base.size(), QSize(150, 14));
    EXPECT_EQ(base.ProgressStatus(), psOff);
    EXPECT_FALSE(base.Animating());

    TNewProgressBar bar;
    EXPECT_EQ(bar.size(), QSize(151, 11));
    EXPECT_EQ(bar.sizeHint(), QSize(151, 11));
    EXPECT_EQ(bar.ProgressStatus(), psOff);
    EXPECT_FALSE(bar.Animating());
    EXPECT_EQ(bar.BarColor(), 0xA07000);
    EXPECT_EQ(bar.BackColor(), clBtnFace);
    EXPECT_EQ(bar.BarWidth(), 50);
    EXPECT_EQ(bar.Border(), 1);
    EXPECT_EQ(bar.Increment(), 2);
    EXPECT_EQ(bar.Interval(), 10);
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.Style(), npsNormal);
    EXPECT_TRUE(bar.Flat());
    EXPECT_TRUE(bar.Transparent());
}

TEST_F(PrgrssTest, PositionBarTable)
{
    // The frame takes one pixel on either side even with a border of 0: width 150 leaves 148
    // columns, and position 50 of 100 fills 74 from column 1. Border 1 leaves 146, hence 73 from
    // column 2. Border 5 is cut to a total inset of 4, which gives 150 - 8 = 142 columns. The
    // reversed range yields (25 - 100) / (0 - 100) = 0.75, and 148 * 0.75 = 111. The range of
    // 2000000000 in the last row fits a 32-bit int, but its product with 148 would not.
    struct TCase
    {
        int Width, Height, Border, Min, Max, Pos;
        int First, Count, Top, Bottom; // filled columns and rows [Top, Bottom)
    } cases[] = {
        {150, 11, 0, 0, 100, 50, 1, 74, 1, 10},
        {150, 11, 0, 0, 100, 0, -1, 0, 1, 10},
        {150, 11, 0, 0, 100, 100, 1, 148, 1, 10},
        {151, 11, 0, 0, 100, 40, 1, 60, 1, 10}, // 149 * 0.4 = 59.6, rounded
        {150, 11, 1, 0, 100, 50, 2, 73, 2, 9},
        {150, 11, 5, 0, 100, 100, 4, 142, 4, 7}, // inset limited by half the height
        {150, 11, 0, 50, 50, 50, -1, 0, 1, 10}, // empty range: no bar
        {150, 11, 0, 10, 20, 5, -1, 0, 1, 10}, // below Min: nothing visible
        {150, 11, 0, 0, 100, 150, 1, 149, 1, 10}, // above Max: over the right edge
        {150, 11, 0, 100, 0, 25, 1, 111, 1, 10}, // reversed range, as computed
        {150, 11, 0, -1000000000, 1000000000, 0, 1, 74, 1, 10}, // no overflow
    };
    for (const TCase& c : cases) {
        TNewProgressBar bar;
        SetUpAsWindows(bar);
        bar.resize(c.Width, c.Height);
        bar.SetBorder(c.Border);
        bar.SetMin(c.Min);
        bar.SetMax(c.Max);
        bar.SetPosition(c.Pos);
        const QImage shot = Shot(bar);
        const QColor barColor = ColorToQColor(TestBar);
        const TSpan span = ColorSpan(shot, c.Height / 2, barColor);
        EXPECT_EQ(span.First, c.First) << c.Border << " " << c.Pos;
        EXPECT_EQ(span.Count, c.Count) << c.Border << " " << c.Pos;
        // Without a bar First is -1, which is no valid column for the edge checks below.
        if (c.Count == 0)
            continue;
        EXPECT_EQ(shot.pixel(c.First, c.Top), barColor.rgb());
        EXPECT_NE(shot.pixel(c.First, c.Top - 1), barColor.rgb());
        EXPECT_EQ(shot.pixel(c.First, c.Bottom - 1), barColor.rgb());
        EXPECT_NE(shot.pixel(c.First, c.Bottom), barColor.rgb());
    }
}

TEST_F(PrgrssTest, FrameAndBackground)
{
    TNewProgressBar bar;
    SetUpAsWindows(bar);
    bar.SetPosition(50);
    const QColor shadow = ColorToQColor(clBtnShadow);
    const QColor highlight = ColorToQColor(clBtnHighlight);
    QImage shot = Shot(bar);
    EXPECT_EQ(shot.pixel(0, 0), shadow.rgb());
    EXPECT_EQ(shot.pixel(150, 10), shadow.rgb());
    EXPECT_EQ(shot.pixel(140, 5), highlight.rgb()); // the background

    // Without Flat the frame looks sunken: left and top stay in the shadow colour, right and
    // bottom take the highlight colour.
    bar.SetFlat(false);
    shot = Shot(bar);
    EXPECT_EQ(shot.pixel(0, 0), shadow.rgb());
    EXPECT_EQ(shot.pixel(150, 5), highlight.rgb());
    EXPECT_EQ(shot.pixel(70, 10), highlight.rgb());
    EXPECT_EQ(shot.pixel(0, 5), shadow.rgb());

    // Transparent: the palette colour the bar takes from its parent, not BackColor.
    QWidget parent;
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(10, 200, 30));
    parent.setPalette(palette);
    // Left transparent and at position 0, as created, so no bar covers column 140. Declared after
    // its parent, it is destroyed first and the parent never tries to delete it.
    TNewProgressBar inner(&parent);
    inner.SetBorder(0);
    inner.SetBackColor(clBtnHighlight);
    EXPECT_EQ(Shot(inner).pixel(140, 5), qRgb(10, 200, 30));
}

TEST_F(PrgrssTest, DarkLookColours)
{
    UseLook(true);
    TNewProgressBar bar;
    SetUpAsWindows(bar);
    bar.SetPosition(50);
    const QImage shot = Shot(bar);
    // The look's list colour lies too close to its panel colour, so the bar keeps its own.
    const TColor panel = StyleColor(scPanel, clBtnFace);
    // Premise of the background check: should the two colours of the look drift 50 or more apart,
    // the test stops here and not at a puzzling pixel.
    ASSERT_LT(ColorDistance(panel, StyleColor(scComboBox, clBtnFace)), 50);
    EXPECT_EQ(shot.pixel(140, 5), ColorToQColor(panel).rgb());
    EXPECT_EQ(shot.pixel(10, 5), ColorToQColor(TestBar).rgb());
    EXPECT_EQ(shot.pixel(0, 0), ColorToQColor(StyleSystemColor(clBtnShadow)).rgb());
}

TEST_F(PrgrssTest, StatusAndTimer)
{
    // Status and timer are separate: Pause(true) halts the timer but leaves psOn in place. Start
    // then finds the status unchanged and does nothing, so Pause(false) is what brings the timer
    // back.
    TNewProgressBar bar;
    bar.Start();
    EXPECT_EQ(bar.ProgressStatus(), psOn);
    EXPECT_TRUE(bar.Animating());
    bar.Pause(true);
    EXPECT_FALSE(bar.Animating());
    EXPECT_EQ(bar.ProgressStatus(), psOn);
    bar.Start(); // unchanged status: stays paused
    EXPECT_FALSE(bar.Animating());
    bar.Pause(false);
    EXPECT_TRUE(bar.Animating());
    bar.Stop();
    EXPECT_EQ(bar.ProgressStatus(), psOff);
    EXPECT_FALSE(bar.Animating());

    // Resuming a stopped or nudged bar leaves its timer off, so a later Stop is not needed.
    bar.Pause(false);
    EXPECT_FALSE(bar.Animating());
    bar.ChangeStatus(psNudge);
    bar.Pause(false);
    EXPECT_FALSE(bar.Animating());

    // A timer without a positive interval stays off until it gets one again.
    bar.Start();
    bar.SetInterval(0);
    EXPECT_FALSE(bar.Animating());
    bar.SetInterval(25);
    EXPECT_TRUE(bar.Animating());
    bar.Stop();
    bar.SetInterval(10);
    EXPECT_FALSE(bar.Animating());
}

TEST_F(PrgrssTest, TimerDrivesSteps)
{
    TNewProgressBar bar;
    bar.SetInterval(1);
    QSignalSpy steps(&bar, &TCustomProgress::OnIncrement);
    bar.Start();
    // Returns at the first signal or gives up after five seconds. Further ticks may slip in, hence
    // the lower bound of one step of 2.
    ASSERT_TRUE(steps.wait(5000));
    EXPECT_GE(bar.ProgressCurrent(), 2);
}

TEST_F(PrgrssTest, NudgeCountsIntervalPlusOneCalls)
{
    TNewProgressBar bar;
    QSignalSpy steps(&bar, &TCustomProgress::OnIncrement);
    bar.Nudge(); // not in psNudge: ignored
    bar.ChangeStatus(psNudge);
    EXPECT_FALSE(bar.Animating());
    // With the interval at 10, ten calls pass silently and the eleventh steps by the increment of
    // 2. The count then starts over, so eleven more are needed.
    for (int i = 0; i < 10; ++i)
        bar.Nudge();
    EXPECT_EQ(steps.count(), 0);
    bar.Nudge();
    EXPECT_EQ(steps.count(), 1);
    EXPECT_EQ(bar.ProgressCurrent(), 2);
    for (int i = 0; i < 11; ++i)
        bar.Nudge();
    EXPECT_EQ(steps.count(), 2);

    // Entering psNudge starts the count afresh.
    for (int i = 0; i < 7; ++i)
        bar.Nudge();
    // Seven calls are pending here. Had they survived the status change, the next ten would make
    // seventeen and cause a third step.
    bar.Stop();
    bar.ChangeStatus(psNudge);
    for (int i = 0; i < 10; ++i)
        bar.Nudge();
    EXPECT_EQ(steps.count(), 2);
}

TEST_F(PrgrssTest, StepOrder)
{
    TNewProgressBar bar;
    bar.SetIncrement(3);
    int seen = -1;
    QObject::connect(&bar, &TCustomProgress::OnIncrement, &bar,
                     [&] { seen = bar.ProgressCurrent(); });
    // The offset is advanced before the signal goes out, so a listener already reads 3. A missing
    // signal would leave -1.
    bar.Step();
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(bar.ProgressCurrent(), 3);
}

TEST_F(PrgrssTest, ReverseBlockTurnsAtTheEnd)
{
    TNewProgressBar bar;
    SetUpAsWindows(bar);
    bar.SetIncrement(1);
    // Choosing a moving style starts the bar by itself. No event loop runs in this test, so the
    // timer adds nothing to the steps made by hand.
    bar.SetStyle(npsReverse);
    EXPECT_EQ(bar.ProgressStatus(), psOn);
    EXPECT_TRUE(bar.Animating());
    EXPECT_EQ(bar.ProgressCurrent(), 0);
    for (int i = 0; i < 10; ++i)
        bar.Step();
    const QColor barColor = ColorToQColor(TestBar);
    TSpan span = ColorSpan(Shot(bar), 5, barColor);
    EXPECT_EQ(span.First, 11);
    EXPECT_EQ(span.Count, 50);

    for (int i = 10; i < 98; ++i)
        bar.Step();
    EXPECT_EQ(bar.ProgressCurrent(), 98);
    EXPECT_TRUE(bar.BarForward());
    span = ColorSpan(Shot(bar), 5, barColor);
    EXPECT_EQ(span.First + span.Count, 149);
    bar.Step(); // 99 = 151 - 50 - 2
    // Forwards the block starts at column 1 + offset, so 98 still leaves one column free on the
    // right. At 99 the offset restarts at 0 and the start becomes 100 - offset: flush with the
    // right end first, then 99.
    EXPECT_EQ(bar.ProgressCurrent(), 0);
    EXPECT_FALSE(bar.BarForward());
    span = ColorSpan(Shot(bar), 5, barColor);
    EXPECT_EQ(span.First, 100);
    EXPECT_EQ(span.Count, 50);
    bar.Step();
    EXPECT_EQ(ColorSpan(Shot(bar), 5, barColor).First, 99);
    for (int i = 1; i < 99; ++i)
        bar.Step();
    EXPECT_TRUE(bar.BarForward());

    // Reset starts forwards from the left again.
    for (int i = 0; i < 120; ++i)
        bar.Step();
    // Of the 120 steps 99 turn the bar backwards and 21 move it on, so Reset has an offset and a
    // direction to undo.
    EXPECT_FALSE(bar.BarForward());
    bar.Reset();
    EXPECT_EQ(bar.ProgressCurrent(), 0);
    EXPECT_TRUE(bar.BarForward());
}

TEST_F(PrgrssTest, ContinuousBlockRunsThrough)
{
    TNewProgressBar bar;
    SetUpAsWindows(bar);
    bar.SetStyle(npsContinuous);
    EXPECT_TRUE(bar.Animating());
    EXPECT_EQ(bar.ProgressCurrent(), 5);
    const QColor barColor = ColorToQColor(TestBar);
    // The offset is the column just behind the block, which starts at offset - 50 and is cut at
    // the frame: 5 leaves columns 1 to 4, 191 leaves 141 to 149. One bar is stepped through all
    // rows, so the offsets must rise and be reachable from 5 in steps of 2.
    struct TCase
    {
        int Offset, First, Count;
    } cases[] = {
        {5, 1, 4}, // entering from the left edge
        {51, 1, 50},
        {101, 51, 50},
        {191, 141, 9}, // leaving at the right edge
    };
    for (const TCase& c : cases) {
        while (bar.ProgressCurrent() < c.Offset)
            bar.Step();
        ASSERT_EQ(bar.ProgressCurrent(), c.Offset);
        const TSpan span = ColorSpan(Shot(bar), 5, barColor);
        EXPECT_EQ(span.First, c.First) << c.Offset;
        EXPECT_EQ(span.Count, c.Count) << c.Offset;
    }
    // 151 + 50 - 5 = 196 is the end: it starts again at 5.
    bar.Step();
    bar.Step();
    // Two steps from 191 give 195, still below the end. The third would give 197 and restarts at
    // 5, dropping the excess.
    EXPECT_EQ(bar.ProgressCurrent(), 195);
    bar.Step();
    EXPECT_EQ(bar.ProgressCurrent(), 5);
}

TEST_F(PrgrssTest, StyleSwitches)
{
    TNewProgressBar bar;
    bar.SetPosition(40);
    bar.SetStyle(npsNormal); // same style: no reset
    EXPECT_EQ(bar.Position(), 40);
    // Changing to npsContinuous keeps Position, but the way back to npsNormal stops the bar and
    // clears it to 0, so a position has to be set after the style.
    bar.SetStyle(npsContinuous);
    EXPECT_TRUE(bar.Animating());
    EXPECT_EQ(bar.Position(), 40);
    bar.SetStyle(npsNormal);
    EXPECT_FALSE(bar.Animating());
    EXPECT_EQ(bar.ProgressStatus(), psOff);
    EXPECT_EQ(bar.Position(), 0);

    // A stopped moving bar stays where it is until it is started again.
    bar.SetStyle(npsReverse);
    bar.Stop();
    EXPECT_FALSE(bar.Animating());
    bar.Start();
    EXPECT_TRUE(bar.Animating());
}

TEST_F(PrgrssTest, StripesMoveAndWrap)
{
    TCustomProgress base;
    const QColor fore = ColorToQColor(0xFF0000), back = ColorToQColor(0x0000FF);
    QImage shot = Shot(base);
    // Stripes at the top row: [14, 28], [42, 56], ... for offset 0 on a height of 14.
    EXPECT_EQ(shot.pixel(21, 1), fore.rgb());
    EXPECT_EQ(shot.pixel(7, 1), back.rgb());
    EXPECT_EQ(shot.pixel(21, 0), back.rgb());
    EXPECT_EQ(shot.pixel(135, 1), fore.rgb());
    // Seven steps of 2 shift the pattern by 14, half its period of 28, so the sampled columns swap
    // colours. Seven more reach 28, which wraps to 0.
    for (int i = 0; i < 7; ++i)
        base.Step();
    EXPECT_EQ(base.ProgressCurrent(), 14);
    shot = Shot(base);
    EXPECT_EQ(shot.pixel(7, 1), fore.rgb());
    EXPECT_EQ(shot.pixel(21, 1), back.rgb());
    for (int i = 0; i < 7; ++i)
        base.Step();
    EXPECT_EQ(base.ProgressCurrent(), 0);
}

// Pictures of the bars in both looks, for a look by eye.
TEST_F(PrgrssTest, Pictures)
{
    for (bool dark : {false, true}) {
        UseLook(dark);
        // Holds four bars of 151 x 11 with a margin of 10: 171 = 151 + 20, and 21 rows are a bar
        // plus its gap.
        QImage sheet(171, 4 * 21 + 10, QImage::Format_RGB32);
        sheet.fill(ColorToQColor(StyleSystemColor(clBtnFace)));
        QPainter p(&sheet);
        int y = 10;
        for (int pos : {0, 40, 100, -1}) {
            TNewProgressBar bar;
            bar.SetBackColor(clBtnHighlight);
            bar.SetBorder(0);
            bar.SetTransparent(false);
            if (pos < 0) {
                bar.SetStyle(npsContinuous);
                for (int i = 0; i < 40; ++i)
                    bar.Step();
            } else
                bar.SetPosition(pos);
            p.drawImage(10, y, Shot(bar));
            y += 21;
        }
        p.end();
        EXPECT_TRUE(sheet.save(dark ? QStringLiteral("progress-dark.png")
                                    : QStringLiteral("progress-light.png")));
    }
}

} // namespace
