/*
 * Tests the SVG icon collection: loading built-in images by name, rendering them at a given size,
 * replacing single images, and swapping a whole group for another design. Most checks render to a
 * pixmap and measure how much of it is painted, which catches images that load but draw nothing.
 * The last test also changes program-wide state (arguments, zip images, PrgPath) and puts it back
 * at its end.
 */
#include "controls/SvgIconCollection.h"
#include "controls/ZipImages.h"

#include "base/InitProg.h"

#include "TestUtils.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

using namespace qv;
using namespace qv::test;

namespace {

// The order matters: the tests expect the collection to keep it, so index 5 has to be "warning".
// The list width in the last test also counts on ten names.
const QStringList DialogIcons = {"ok",      "cancel",    "close",       "error", "arrow-rev-green",
                                 "warning", "info-blue", "query-green", "key",   "eye"};

// Share of pixels that are not transparent.
double Coverage(const QImage& image)
{
    // Partly transparent pixels count in full, so smooth edges add to the share. 64 painted pixels
    // in a 16 x 16 image give 64 / 256 = 0.25. The image must not be empty, as its area is the
    // divisor.
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 0;
    return double(opaque) / (image.width() * image.height());
}

TEST(SvgIconCollection, BuiltinImagesRenderAtTheSizeAsked)
{
    TSvgIconCollection icons;
    ASSERT_TRUE(icons.AddBuiltin(QStringLiteral("dialogs"), DialogIcons));
    ASSERT_EQ(icons.Count(), DialogIcons.size());
    for (int i = 0; i < icons.Count(); ++i) {
        EXPECT_EQ(icons.Item(i).IconName, DialogIcons[i]);
        EXPECT_TRUE(TSvgIconCollection::IsValidSvg(icons.Item(i).SvgText)) << Str(DialogIcons[i]);
        const QPixmap pm = icons.Pixmap(i, 32);
        EXPECT_EQ(pm.size(), QSize(32, 32));
        const double covered = Coverage(pm.toImage());
        // A tenth is a low bar that thin drawings still pass, while a blank rendering fails.
        EXPECT_GT(covered, 0.1) << Str(DialogIcons[i]);
        // A sharp 2x image for high-density screens.
        const QPixmap hd = icons.Pixmap(i, 32, 2.0);
        // size() counts device pixels, 32 * 2.0 = 64; the pixel ratio makes the image still take
        // up 32 units on screen.
        EXPECT_EQ(hd.size(), QSize(64, 64));
        EXPECT_EQ(hd.devicePixelRatio(), 2.0);
    }
    EXPECT_EQ(icons.IndexOf(QStringLiteral("warning")), 5);
    // Names are matched by case, and -1 means not found.
    EXPECT_EQ(icons.IndexOf(QStringLiteral("Warning")), -1);
    EXPECT_EQ(icons.Icon(QStringLiteral("ok")).pixmap(24).size(), QSize(24, 24));
    EXPECT_TRUE(icons.Icon(QStringLiteral("nothing")).isNull());

    // An unknown name makes the call fail and leaves the collection as it was.
    EXPECT_FALSE(icons.AddBuiltin(QStringLiteral("dialogs"), {QStringLiteral("no-such-icon")}));
    EXPECT_EQ(icons.Count(), DialogIcons.size());
}

TEST(SvgIconCollection, OnlySvgImagesReplaceAnImage)
{
    TSvgIconCollection icons;
    ASSERT_TRUE(icons.AddBuiltin(QStringLiteral("dialogs"), {QStringLiteral("ok")}));
    const QByteArray ok = icons.Item(0).SvgText;
    int changes = 0;
    QObject::connect(&icons, &TSvgIconCollection::Changed, [&] { ++changes; });
    // Two ways to be refused: text that is no SVG, and index 1 when only index 0 exists. Neither
    // may alter the image or emit Changed.
    EXPECT_FALSE(icons.SetSvgText(0, "not an image"));
    EXPECT_FALSE(icons.SetSvgText(1, ok));
    EXPECT_EQ(icons.Item(0).SvgText, ok);
    EXPECT_EQ(changes, 0);
    // The rectangle fills the whole view box, so all 256 pixels of a 16 x 16 rendering are painted
    // and the coverage is exactly 1.0.
    const QByteArray square = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
                              "<rect width='10' height='10' fill='#000'/></svg>";
    EXPECT_TRUE(icons.SetSvgText(0, square));
    EXPECT_EQ(changes, 1);
    EXPECT_DOUBLE_EQ(Coverage(icons.Pixmap(0, 16).toImage()), 1.0);
}

// Both styles side by side, grabbed for a look: <build>/tests/lib/controls/icons-32.png.
TEST(SvgIconCollection, IconListAt32Pixels)
{
    const QString savedPath = PrgPath;
    SetProgramArguments({QStringLiteral("/design:plain")});
    InitZipImages(QStringLiteral(QV_IMAGE_DIR), {QStringLiteral("dialogs")});

    TSvgIconCollection builtin, plain;
    ASSERT_TRUE(builtin.AddBuiltin(QStringLiteral("dialogs"), DialogIcons));
    ASSERT_TRUE(plain.AddBuiltin(QStringLiteral("dialogs"), DialogIcons));
    // Only the plain collection is passed in, so the built-in one stays as the reference. Both
    // were filled from the same list, so equal indexes mean the same icon.
    ReplaceGroupIcons(QStringLiteral("dialogs"), {&plain});
    for (int i = 0; i < plain.Count(); ++i)
        EXPECT_NE(plain.Item(i).SvgText, builtin.Item(i).SvgText) << Str(DialogIcons[i]);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    for (const TSvgIconCollection* icons : {&builtin, &plain}) {
        auto* list = new QListWidget;
        list->setViewMode(QListView::IconMode);
        list->setIconSize(QSize(32, 32));
        list->setGridSize(QSize(96, 64));
        list->setFlow(QListView::LeftToRight);
        list->setWrapping(false);
        // Ten grid cells of 96 plus 8 spare pixels make 968, which keeps all the icons in one
        // unwrapped row.
        list->setFixedSize(96 * 10 + 8, 72);
        for (int i = 0; i < icons->Count(); ++i)
            list->addItem(new QListWidgetItem(icons->Icon(i), icons->Item(i).IconName));
        layout->addWidget(
            new QLabel(icons == &builtin ? QStringLiteral("built-in") : QStringLiteral("plain")));
        layout->addWidget(list);
    }
    // The window is never shown, so it gets its size from the layout here, before the grab.
    window.adjustSize();
    const QPixmap shot = window.grab();
    // Written beside the test program, wherever the test is started from.
    const QString file = QCoreApplication::applicationDirPath() + QStringLiteral("/icons-32.png");
    EXPECT_TRUE(shot.save(file));
    EXPECT_FALSE(shot.isNull());

    // These settings are global, so they are reset for the tests that run later in the same
    // process.
    SetProgramArguments({});
    ZipImageCollection().Clear();
    PrgPath = savedPath;
}

} // namespace
