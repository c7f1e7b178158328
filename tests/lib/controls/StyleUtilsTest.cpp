/*
 * Checks the switch between the start look and a dark look, the colour helpers that depend on it,
 * and the reading of the desktop's dark preference over D-Bus. The look belongs to the whole
 * application: SetDarkStyleName names it, UseDarkStyle applies it, and the tests then read the
 * application palette and the colour functions. The fixture therefore resets it before and after
 * each test. The preference test talks to a mock portal on a private bus, so the user's own
 * desktop settings have no influence.
 */
#include "controls/StyleUtils.h"

#include "PrivateBus.h"
#include "TestUtils.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// Counts palette changes of the application. A filter on qApp also sees the events of other
// objects, so the watched object is compared too; returning false lets every event through.
struct TPaletteChanges : QObject
{
    int Count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
            ++Count;
        return false;
    }
};

// Every test starts from the start look and leaves it behind.
class StyleUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetLook(); }
    void TearDown() override { ResetLook(); }
    // Switches back while a real dark name is set, and only then makes the native name the dark
    // one. In that final state UseDarkStyle(true) changes nothing.
    static void ResetLook()
    {
        SetDarkStyleName(QStringLiteral("Windows10 Dark"));
        UseDarkStyle(false);
        SetDarkStyleName(QString::fromLatin1(NativeStyleName));
    }
};

// The expected values agree with the root mean square of the three channel differences, rounded.
// Differences of 3, 4 and 0 give sqrt(25 / 3) = 2.89, so 3; pure red against black gives
// sqrt(65025 / 3) = 147.2, so 147. clBtnFace against clBlack has to give the maximum of 255 in
// either order, and 0 against itself.
TEST_F(StyleUtilsTest, ColorDistanceTable)
{
    struct TCase
    {
        TColor A, B;
        int Expected;
    } cases[] = {
        {clBlack, clBlack, 0},
        {clBlack, clWhite, 255},
        {clBlack, clBtnFace, 255},
        {clBtnFace, clBlack, 255},
        {RGBColor(255, 0, 0), clBlack, 147},
        {RGBColor(10, 20, 30), RGBColor(13, 24, 30), 3},
        {clBtnFace, clBtnFace, 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ColorDistance(c.A, c.B), c.Expected) << std::hex << c.A << " " << c.B;
}

TEST_F(StyleUtilsTest, DarkLookNeedsItsNameAndSwitchesOnce)
{
    const QColor lightWindow = QApplication::palette().color(QPalette::Window);
    // Both names are the start look: nothing changes.
    UseDarkStyle(true);
    EXPECT_FALSE(IsCustomStyleActive());
    // With no custom look active the second argument comes back unchanged; under the dark look
    // below, the same call gives the window colour.
    EXPECT_EQ(StyleColor(scPanel, clBtnFace), clBtnFace);

    SetDarkStyleName(QStringLiteral("Windows10 Dark"));
    TPaletteChanges changes;
    qApp->installEventFilter(&changes);
    UseDarkStyle(true);
    UseDarkStyle(true);
    // The second call finds the look already active and must not send another palette change.
    EXPECT_EQ(changes.Count, 1);
    qApp->removeEventFilter(&changes);
    EXPECT_TRUE(IsCustomStyleActive());
    EXPECT_EQ(ActiveStyleName(), QStringLiteral("Windows10 Dark"));
    const QColor darkWindow = QApplication::palette().color(QPalette::Window);
    EXPECT_LT(darkWindow.lightness(), 100);
    EXPECT_EQ(StyleColor(scPanel, clBtnFace), QColorToColor(darkWindow));
    EXPECT_NE(StyleFontColor(sfListItemTextNormal, clBlack), clBlack);
    // System colours come back as the plain colours of the dark look.
    EXPECT_EQ(StyleSystemColor(clWindow),
              QColorToColor(QApplication::palette().color(QPalette::Base)));
    // A plain RGB colour passes through untouched; only system colours are looked up in the look.
    EXPECT_EQ(StyleSystemColor(RGBColor(1, 2, 3)), RGBColor(1, 2, 3));

    UseDarkStyle(false);
    EXPECT_FALSE(IsCustomStyleActive());
    // Compares which side of 150 the lightness falls on, not the exact colour.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).lightness() > 150,
              lightWindow.lightness() > 150);
    // In the start look the system colour stays symbolic instead of being resolved.
    EXPECT_EQ(StyleSystemColor(clWindow), clWindow);
}

TEST_F(StyleUtilsTest, UnknownLookStays)
{
    // No look has this name, so the request to go dark leaves the start look active.
    SetDarkStyleName(QStringLiteral("Carbon"));
    UseDarkStyle(true);
    EXPECT_FALSE(IsCustomStyleActive());
}

TEST_F(StyleUtilsTest, ColoursConvert)
{
    EXPECT_EQ(ColorToQColor(RGBColor(0x12, 0x34, 0x56)), QColor(0x12, 0x34, 0x56));
    // TColor holds red in the lowest byte, so 0x12, 0x34, 0x56 turns into 0x563412.
    EXPECT_EQ(QColorToColor(QColor(0x12, 0x34, 0x56)), 0x563412);
    EXPECT_FALSE(ColorToQColor(clNone).isValid());
    EXPECT_EQ(ColorToQColor(clHighlight), QApplication::palette().color(QPalette::Highlight));
}

TEST_F(StyleUtilsTest, DesktopPreferenceFromPortal)
{
    TPrivateBus bus;
    if (!bus.Running())
        GTEST_SKIP() << "dbus-daemon is missing";
    // No portal: light.
    EXPECT_FALSE(IsSystemDarkMode(*bus.Bus));
    const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    ASSERT_TRUE(bus.StartMock(service,
                              {QStringLiteral("--session"), service, path,
                               QStringLiteral("org.freedesktop.portal.Settings")}));
    // Gives the mock's Read method a new fixed reply. The code is a Python snippet run by the
    // mock, and variant_level=1 wraps the number in a variant, as the "v" signature needs.
    const auto answer = [&](const char* code) {
        bus.Call(service, path, QStringLiteral("org.freedesktop.DBus.Mock"),
                 QStringLiteral("AddMethod"),
                 {QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"),
                  QStringLiteral("ss"), QStringLiteral("v"), QString::fromLatin1(code)});
    };
    answer("ret = dbus.UInt32(1, variant_level=1)");
    EXPECT_TRUE(IsSystemDarkMode(*bus.Bus));
    // Of the three replies tried, 1 alone means dark; 2 and 0 both come out as light.
    answer("ret = dbus.UInt32(2, variant_level=1)");
    EXPECT_FALSE(IsSystemDarkMode(*bus.Bus));
    answer("ret = dbus.UInt32(0, variant_level=1)");
    EXPECT_FALSE(IsSystemDarkMode(*bus.Bus));
}

TEST_F(StyleUtilsTest, GrabBothLooks)
{
    SetDarkStyleName(QStringLiteral("Windows10 Dark"));
    for (bool dark : {false, true}) {
        UseDarkStyle(dark);
        // Created after the switch, so the widget is built under the look being grabbed. The
        // layout hands the label and button to w, which deletes them.
        QWidget w;
        auto* layout = new QVBoxLayout(&w);
        layout->addWidget(new QLabel(QStringLiteral("A label on the window")));
        layout->addWidget(new QPushButton(QStringLiteral("Button")));
        w.resize(240, 90);
        const QImage image = w.grab().toImage();
        // The pixel lies near the corner, away from the label and button, so it shows the window
        // background. Lightness runs from 0 to 255, and 128 splits dark from light.
        EXPECT_EQ(image.pixelColor(3, 3).lightness() < 128, dark);
        // Saved to the working directory for viewing by eye; the test does not depend on it.
        image.save(QStringLiteral("style-%1.png")
                       .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
}

} // namespace
