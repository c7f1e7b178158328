/*
 * Checks the tray icon functions, which find an icon by its owner object and a number. The fixture
 * replaces the output of balloons by a handler that records them, so tests can compare title, text
 * and icon without a desktop. Clicks are imitated by emitting the signals of the QSystemTrayIcon
 * that TrayIconOf returns, and arrive through TrayIconEvents. The last test covers what becomes of
 * icons when their owner is deleted.
 */
#include "controls/WinShellUi.h"

#include <QIcon>
#include <QPixmap>

#include "TestUtils.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// The filled pixmap makes the icon non-null; the tests then recognise it by its cache key, which
// copies of a QIcon share.
QIcon Picture(Qt::GlobalColor color)
{
    QPixmap pm(16, 16);
    pm.fill(color);
    return QIcon(pm);
}

} // namespace

class WinShellTray : public ::testing::Test
{
protected:
    struct TBalloon
    {
        QString Title, Text;
        qint64 Icon;
    };
    void SetUp() override
    {
        // The handler captures this fixture, so it has to be taken out again in TearDown before
        // the fixture is gone.
        SetTrayBalloonHandler(
            [this](QSystemTrayIcon&, const QString& title, const QString& text, const QIcon& icon) {
                // A null icon is recorded as 0, which lets a test tell "no picture" from a real
                // one.
                Balloons.push_back({title, text, icon.isNull() ? 0 : icon.cacheKey()});
            });
    }
    void TearDown() override
    {
        SetTrayBalloonHandler(nullptr);
        // Covers tests that leave their icon in place; where a test has removed it already, the
        // call just returns false.
        RemoveTrayIcon(&Owner, 1);
    }

    QObject Owner;
    std::vector<TBalloon> Balloons;
    const QIcon Red = Picture(Qt::red);
    const QIcon Blue = Picture(Qt::blue);
};

TEST_F(WinShellTray, AddShowsIconTipAndBalloon)
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    // The result depends on whether the machine has a tray, so it is compared with Qt's answer.
    // The icon object is expected in either case.
    EXPECT_EQ(AddTrayIcon(&Owner, 1, 0, Red, QString(), u"no title"_s, QString(200, u'x'), false),
              available);
    QSystemTrayIcon* icon = TrayIconOf(&Owner, 1);
    ASSERT_NE(icon, nullptr);
    // The tip of 200 characters is cut to 127.
    EXPECT_EQ(icon->toolTip(), QString(127, u'x'));
    EXPECT_EQ(icon->icon().cacheKey(), Red.cacheKey());
    EXPECT_TRUE(Balloons.empty()) << "a balloon without title";

    // Balloons: the balloon icon, else the tray icon, else the information symbol.
    AddTrayIconEx(&Owner, 1, 0, Red, Blue, QString(70, u't'), QString(300, u'b'), u"tip"_s, true);
    AddTrayIcon(&Owner, 1, 0, Red, u"T"_s, u"B"_s, u"tip"_s, true);
    AddTrayIcon(&Owner, 1, 0, QIcon(), u"T"_s, u"B"_s, u"tip"_s, true);
    ASSERT_EQ(Balloons.size(), 3u);
    // Titles are cut to 63 characters and texts to 255, here from 70 and 300.
    EXPECT_EQ(Balloons[0].Title, QString(63, u't'));
    EXPECT_EQ(Balloons[0].Text, QString(255, u'b'));
    EXPECT_EQ(Balloons[0].Icon, Blue.cacheKey());
    EXPECT_EQ(Balloons[1].Icon, Red.cacheKey());
    EXPECT_EQ(Balloons[2].Icon, 0);
    EXPECT_FALSE(icon->isVisible()) << "an icon without picture is hidden";
    EXPECT_EQ(TrayIconOf(&Owner, 1), icon) << "adding again keeps one icon";

    // A cut never splits a character outside the basic plane.
    AddTrayIcon(&Owner, 1, 0, Red, QString(), QString(), QString(126, u'x') + S(u"\U0001F600"),
                false);
    // The emoji takes two UTF-16 units, 128 in total. A cut at 127 would leave half of the pair,
    // so the whole character goes and 126 remain.
    EXPECT_EQ(icon->toolTip(), QString(126, u'x'));
}

TEST_F(WinShellTray, ModifyBalloonAndRemove)
{
    // Without an icon under this owner and number the calls return false and create nothing.
    EXPECT_FALSE(ModifyTrayIcon(&Owner, 1, Red, u"tip"_s, false));
    EXPECT_FALSE(ShowTrayBalloon(&Owner, 1, u"T"_s, u"B"_s, false));
    EXPECT_FALSE(RemoveTrayIcon(&Owner, 1));
    EXPECT_TRUE(Balloons.empty());

    AddTrayIcon(&Owner, 1, 0, Red, QString(), QString(), u"first"_s, false);
    QSystemTrayIcon* icon = TrayIconOf(&Owner, 1);
    // A null icon and an empty tip mean "leave as it is", so either can be changed without knowing
    // the other.
    ModifyTrayIcon(&Owner, 1, QIcon(), QString(), false);
    EXPECT_EQ(icon->toolTip(), u"first"_s);
    EXPECT_EQ(icon->icon().cacheKey(), Red.cacheKey());
    ChangeTrayIcon(&Owner, 1, Blue, false);
    EXPECT_EQ(icon->icon().cacheKey(), Blue.cacheKey());
    EXPECT_EQ(icon->toolTip(), u"first"_s);
    ModifyTrayIcon(&Owner, 1, QIcon(), u"second"_s, false);
    EXPECT_EQ(icon->toolTip(), u"second"_s);

    ShowTrayBalloon(&Owner, 1, QString(), u"no title"_s, false);
    ShowTrayBalloon(&Owner, 1, u"T"_s, u"B"_s, false);
    ASSERT_EQ(Balloons.size(), 1u);
    // The balloon was given no icon of its own and takes the present tray icon, which is blue
    // since the change above.
    EXPECT_EQ(Balloons[0].Icon, Blue.cacheKey());

    EXPECT_TRUE(RemoveTrayIcon(&Owner, 1));
    EXPECT_EQ(TrayIconOf(&Owner, 1), nullptr);
    EXPECT_FALSE(RemoveTrayIcon(&Owner, 1));
}

TEST_F(WinShellTray, CallbackSignals)
{
    struct TSignal
    {
        QObject* Wnd;
        int Id, Msg, Reason;
    };
    std::vector<TSignal> activated, clicked;
    // Ends the connections when the test is left. It is declared after the vectors and so
    // destroyed before them, which keeps the lambdas from writing to vectors that no longer exist.
    QObject receiver;
    QObject::connect(&TrayIconEvents(), &TTrayIconEvents::Activated, &receiver,
                     [&](QObject* wnd, int id, int msg, QSystemTrayIcon::ActivationReason reason) {
                         activated.push_back({wnd, id, msg, int(reason)});
                     });
    QObject::connect(&TrayIconEvents(), &TTrayIconEvents::BalloonClicked, &receiver,
                     [&](QObject* wnd, int id, int msg) {
                         clicked.push_back({wnd, id, msg, -1});
                     });

    // The third argument is the callback message; with 0 the icon reports nothing.
    AddTrayIcon(&Owner, 1, 0, Red, QString(), QString(), QString(), false);
    QSystemTrayIcon* icon = TrayIconOf(&Owner, 1);
    emit icon->activated(QSystemTrayIcon::Trigger);
    emit icon->messageClicked();
    EXPECT_TRUE(activated.empty()) << "no callback message, no signal";
    EXPECT_TRUE(clicked.empty());

    // Adding under the same owner and number keeps the icon object, so the pointer from above
    // still serves; only the message is new.
    AddTrayIcon(&Owner, 1, 0x8001, Red, QString(), QString(), QString(), false);
    emit icon->activated(QSystemTrayIcon::Context);
    emit icon->messageClicked();
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0].Wnd, &Owner);
    EXPECT_EQ(activated[0].Id, 1);
    EXPECT_EQ(activated[0].Msg, 0x8001);
    EXPECT_EQ(activated[0].Reason, int(QSystemTrayIcon::Context));
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0].Wnd, &Owner);
    EXPECT_EQ(clicked[0].Msg, 0x8001);
}

TEST_F(WinShellTray, IconsEndWithTheirWindow)
{
    auto* window = new QObject;
    // TearDown does not know these two icons, so they go away only through the deletion of their
    // owner.
    AddTrayIcon(window, 7, 0, Red, QString(), QString(), QString(), false);
    AddTrayIcon(window, 8, 0, Red, QString(), QString(), QString(), false);
    ASSERT_NE(TrayIconOf(window, 7), nullptr);
    delete window;
    EXPECT_EQ(TrayIconOf(window, 7), nullptr);
    EXPECT_EQ(TrayIconOf(window, 8), nullptr);
}
