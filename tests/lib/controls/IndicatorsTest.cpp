/*
 * Checks the defaults, the colours and the drawing of two small indicator widgets by grabbing them
 * into images and reading single pixels. The widgets are not shown on screen, since grab() renders
 * hidden ones too. Expected colours pass through ColorToQColor(), so a TColor is not compared with
 * a pixel directly. The last test writes pictures for the eye and checks only that saving works.
 */
#include "controls/Indicators.h"

#include "TestUtils.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// The size of the image, not of the widget, gives the middle, because grab() delivers device
// pixels. With a side of 16 this is pixel 8, just right of and below the exact centre.
QRgb Centre(QWidget& widget)
{
    const QImage shot = widget.grab().toImage();
    return shot.pixel(shot.width() / 2, shot.height() / 2);
}

QRgb Rgb(TColor color)
{
    return ColorToQColor(color).rgb();
}

TEST(IndicatorsTest, CreatedState)
{
    TSpotIndicator spot;
    EXPECT_EQ(spot.size(), QSize(16, 16));
    EXPECT_EQ(spot.ColorOff(), clWhite);
    EXPECT_EQ(spot.ColorOn(), 0x0000FF);
    EXPECT_FALSE(spot.Indicate());
    EXPECT_EQ(spot.Border(), 2);

    TLamp lamp;
    EXPECT_EQ(lamp.size(), QSize(16, 16));
    EXPECT_EQ(lamp.ColorOff(), 0x808080);
    EXPECT_EQ(lamp.ColorOn(), 0x1BBCE4);
    EXPECT_TRUE(lamp.LightOn());
}

TEST(IndicatorsTest, SpotShowsStateAndDisabled)
{
    TSpotIndicator spot;
    spot.SetColorOff(0x00FF00);
    EXPECT_EQ(Centre(spot), Rgb(0x00FF00));
    spot.SetIndicate(true);
    EXPECT_EQ(Centre(spot), Rgb(0x0000FF));
    spot.SetColorOn(0xFF0000);
    EXPECT_EQ(Centre(spot), Rgb(0xFF0000));

    // Disabled: the button face whatever the state.
    spot.setEnabled(false);
    EXPECT_EQ(Centre(spot), Rgb(clBtnFace));
    spot.SetIndicate(false);
    EXPECT_EQ(Centre(spot), Rgb(clBtnFace));
    spot.setEnabled(true);
    EXPECT_EQ(Centre(spot), Rgb(0x00FF00));
}

TEST(IndicatorsTest, SpotRingAndBorder)
{
    TSpotIndicator spot;
    // At this size rim, white ring and spot lie far enough apart to be read at fixed pixels. The
    // coordinates hold for a device pixel ratio of 1.
    spot.resize(32, 32);
    spot.SetIndicate(true);
    QImage shot = spot.grab().toImage();
    // The dark rim on the upper left half, the light one on the lower right, white between rim and
    // spot.
    EXPECT_NEAR(qRed(shot.pixel(0, 16)), 0x80, 12);
    EXPECT_NEAR(qRed(shot.pixel(31, 16)), 0xC0, 12);
    EXPECT_GE(qGray(shot.pixel(16, 2)), 245);
    EXPECT_EQ(shot.pixel(16, 5), Rgb(0x0000FF));

    // A wider border shrinks the spot: row 5 had the spot colour with a border of 2 and is white
    // with 8, so the spot is now looked for in row 12.
    spot.SetBorder(8);
    shot = spot.grab().toImage();
    EXPECT_GE(qGray(shot.pixel(16, 5)), 245);
    EXPECT_EQ(shot.pixel(16, 12), Rgb(0x0000FF));
}

TEST(IndicatorsTest, LampFollowsLightOn)
{
    TLamp lamp;
    EXPECT_EQ(Centre(lamp), Rgb(0x1BBCE4));
    lamp.SetLightOn(false);
    EXPECT_EQ(Centre(lamp), Rgb(0x808080));
    lamp.SetColorOff(0x00FF00);
    EXPECT_EQ(Centre(lamp), Rgb(0x00FF00));
}

// Pictures of the lamps, magnified, for a look by eye.
TEST(IndicatorsTest, Pictures)
{
    // Five pictures of 16 pixels at a step of 24 from x = 8 end at 104 + 16 = 120, inside the
    // width of 152.
    QImage sheet(6 * 24 + 8, 32, QImage::Format_RGB32);
    sheet.fill(ColorToQColor(clBtnFace));
    QPainter p(&sheet);
    int x = 8;
    auto add = [&](QWidget& w) {
        w.setAttribute(Qt::WA_NoSystemBackground);
        QImage shot(w.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::transparent);
        w.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        p.drawImage(x, 8, shot);
        x += 24;
    };
    TSpotIndicator spotOff, spotOn, spotDisabled;
    spotOn.SetIndicate(true);
    spotDisabled.SetIndicate(true);
    spotDisabled.setEnabled(false);
    TLamp lampOn, lampOff;
    lampOff.SetLightOn(false);
    for (QWidget* w : {static_cast<QWidget*>(&spotOff), static_cast<QWidget*>(&spotOn),
                       static_cast<QWidget*>(&spotDisabled), static_cast<QWidget*>(&lampOn),
                       static_cast<QWidget*>(&lampOff)})
        add(*w);
    // The painter must finish with the sheet before it is saved and scaled.
    p.end();
    EXPECT_TRUE(sheet.save(QStringLiteral("indicators.png")));
    EXPECT_TRUE(sheet.scaled(sheet.size() * 6).save(QStringLiteral("indicators-x6.png")));
}

} // namespace
