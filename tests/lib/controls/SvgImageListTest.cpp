/*
 * Renders an SVG image list at a chosen size and judges the result by its pixels, then changes the
 * size and one image and counts the change signals. The steps share one list, so the later ones
 * depend on the images added first.
 */
#include "controls/SvgImageList.h"

#include "TestUtils.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

TEST(SvgImageList, DrawsBuiltinImagesAtItsSizeAndGreysDisabled)
{
    TSvgImageList list(24);
    ASSERT_TRUE(list.AddBuiltin(QStringLiteral("dialogs"),
                                {QStringLiteral("close"), QStringLiteral("error")}));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ImageSize(), QSize(24, 24));
    EXPECT_EQ(list.IndexOf(QStringLiteral("error")), 1);
    const QImage normal = list.Pixmap(1, QSize(24, 24), QIcon::Normal).toImage();
    const QImage disabled = list.Pixmap(1, QSize(24, 24), QIcon::Disabled).toImage();
    ASSERT_EQ(normal.size(), QSize(24, 24));
    // Counts strongly coloured pixels, because the disabled image should differ from the normal
    // one in saturation, not in size.
    int saturated = 0, greySaturated = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            saturated += normal.pixelColor(x, y).hsvSaturation() > 100 ? 1 : 0;
            greySaturated += disabled.pixelColor(x, y).hsvSaturation() > 100 ? 1 : 0;
        }
    EXPECT_GT(saturated, 20);
    EXPECT_LT(greySaturated, saturated / 4);
    // The two images have the indexes 0 and 1, so index 2 must give a null pixmap.
    EXPECT_TRUE(list.Pixmap(2, QSize(24, 24), QIcon::Normal).isNull());

    int changes = 0;
    QObject::connect(&list, &TCustomImageList::Changed, [&changes] { ++changes; });
    list.SetSize(36);
    EXPECT_EQ(list.ImageSize(), QSize(36, 36));
    list.Collection()->SetSvgText(
        0,
        QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
                          "<rect width='16' height='16' fill='#00f'/></svg>"));
    // One signal for the new size and one for the new SVG text.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(list.Pixmap(0, QSize(8, 8), QIcon::Normal).toImage().pixelColor(4, 4),
              QColor(Qt::blue));
}

} // namespace
