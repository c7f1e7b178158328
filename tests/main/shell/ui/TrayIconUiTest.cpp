// The notification icon on the desktop: the program's pictures, the system tray icon the layer
// keeps with its tip and balloons, the clicks handed on, and, where the machine has what it
// takes, a real X display with a panel's watcher and a notification daemon on a bus of the
// test's own that receive the balloon of the main window going into the background.

#include "shell/ui/TrayIconUi.h"

#include "base/BuConsts.h"
#include "base/QvUtils.h"
#include "controls/WinShellUi.h"
#include "shell/MainProgram.h"
#include "shell/NotifyIcon.h"
#include "shell/ui/BuMain.h"

#include "PrivateBus.h"
#include "ShellDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::Str;

QStringList AllTrayIcons()
{
    QStringList names {u"BIC"_s, u"BICC"_s, u"BICB"_s, u"BICA"_s};
    for (const QChar series : u"BRVC"_s) {
        for (int frame = 0; frame < 6; ++frame)
            names << QString(series) + u'M' + QString::number(frame);
        if (series != u'B')
            names << QString(series) + u"IC"_s;
    }
    return names;
}

TEST(TrayIconUi, EveryPictureIsThereAndDrawsInTheIconSizes)
{
    TWindowTrayLayer layer;
    const QStringList names = AllTrayIcons();
    ASSERT_EQ(names.size(), 31);
    QList<QImage> drawn;
    for (const QString& name : names) {
        SCOPED_TRACE(Str(name));
        EXPECT_TRUE(layer.HasIcon(name));
        QSvgRenderer renderer(u":/qarvon/tray/"_s + name + u".svg"_s);
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.viewBox(), QRect(0, 0, 32, 32));
        const QIcon icon = TWindowTrayLayer::TrayIcon(name);
        ASSERT_FALSE(icon.isNull());
        for (const int size : {16, 24, 32, 48}) {
            const QImage image = icon.pixmap(size, size).toImage();
            EXPECT_EQ(image.size(), QSize(size, size));
            // Something is drawn in the middle, where every picture has its subject.
            EXPECT_GT(qAlpha(image.pixel(size / 2, size / 2 + size / 8)), 0) << size;
        }
        drawn << icon.pixmap(32, 32).toImage();
    }
    // No two pictures are the same: each frame turns, each series has its colour.
    for (qsizetype i = 0; i < drawn.size(); ++i)
        for (qsizetype j = i + 1; j < drawn.size(); ++j)
            EXPECT_NE(drawn[i], drawn[j]) << Str(names[i]) << " " << Str(names[j]);
    for (const QString& name : {u"BM6"_s, u"XIC"_s, QString(), u"../logo"_s})
        EXPECT_FALSE(layer.HasIcon(name)) << Str(name);
}

class TrayIconLayer : public ::testing::Test
{
protected:
    struct TBalloon
    {
        QString Title, Text;
        qint64 IconKey;
    };

    void SetUp() override
    {
        FSavedIcon = QApplication::windowIcon();
        QPixmap appPicture(16, 16);
        appPicture.fill(Qt::darkGreen);
        AppIcon = QIcon(appPicture);
        QApplication::setWindowIcon(AppIcon);
        SetTrayBalloonHandler(
            [this](QSystemTrayIcon&, const QString& title, const QString& text, const QIcon& icon) {
                Balloons.push_back({title, text, icon.cacheKey()});
            });
    }
    void TearDown() override
    {
        SetTrayBalloonHandler(nullptr);
        QApplication::setWindowIcon(FSavedIcon);
    }

    QSystemTrayIcon* SystemIcon() { return TrayIconOf(&Layer, TWindowTrayLayer::TaskBarId); }

    QIcon FSavedIcon;
    QIcon AppIcon;
    std::vector<TBalloon> Balloons;
    TWindowTrayLayer Layer;
};

TEST_F(TrayIconLayer, TheSystemIconCarriesPictureTipAndBalloons)
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    EXPECT_EQ(Layer.Add(u"BICC"_s, u"Quillon 6.4.0"_s, u"Quillon"_s, u"is checking"_s), available);
    QSystemTrayIcon* icon = SystemIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTip(), u"Quillon 6.4.0"_s);
    EXPECT_TRUE(icon->isVisible());
    const qint64 yellow = icon->icon().cacheKey();
    // The balloon shows the application's icon.
    ASSERT_EQ(Balloons.size(), 1u);
    EXPECT_EQ(Balloons[0].Title, u"Quillon"_s);
    EXPECT_EQ(Balloons[0].Text, u"is checking"_s);
    EXPECT_EQ(Balloons[0].IconKey, AppIcon.cacheKey());
    // No menu of Qt's own: a right click is the program's.
    EXPECT_EQ(icon->contextMenu(), nullptr);

    // A picture the program lacks keeps the one shown, an empty tip the tip.
    EXPECT_EQ(Layer.Modify(u"BM6"_s, QString()), available);
    EXPECT_EQ(icon->icon().cacheKey(), yellow);
    EXPECT_EQ(icon->toolTip(), u"Quillon 6.4.0"_s);
    EXPECT_EQ(Layer.Modify(u"RM2"_s, u"restoring"_s), available);
    EXPECT_NE(icon->icon().cacheKey(), yellow);
    EXPECT_EQ(icon->toolTip(), u"restoring"_s);
    EXPECT_EQ(SystemIcon(), icon) << "changed, not made anew";

    EXPECT_EQ(Layer.Balloon(QString(), u"nothing"_s), available);
    EXPECT_EQ(Layer.Balloon(u"Quillon"_s, u"will remain"_s), available);
    ASSERT_EQ(Balloons.size(), 2u);
    EXPECT_EQ(Balloons[1].Text, u"will remain"_s);

    EXPECT_TRUE(Layer.Remove());
    EXPECT_EQ(SystemIcon(), nullptr);
    EXPECT_FALSE(Layer.Remove());
    EXPECT_FALSE(Layer.Modify(u"BIC"_s, u"tip"_s));
    EXPECT_FALSE(Layer.Balloon(u"Quillon"_s, u"gone"_s));
    EXPECT_EQ(Balloons.size(), 2u);

    // Without a picture of its own the icon shows the application's.
    Layer.Add(QString(), u"tip"_s, QString(), QString());
    ASSERT_NE(SystemIcon(), nullptr);
    EXPECT_EQ(SystemIcon()->icon().cacheKey(), AppIcon.cacheKey());
    EXPECT_TRUE(SystemIcon()->isVisible());
    EXPECT_EQ(Balloons.size(), 2u);
}

TEST_F(TrayIconLayer, LeftAndRightClicksReachTheProgramWithTheMousePosition)
{
    std::vector<std::pair<bool, QPoint>> clicks;
    Layer.Clicked
        = [&clicks](bool rightButton, QPoint pos) { clicks.emplace_back(rightButton, pos); };
    TWindowTrayLayer other;
    int otherClicks = 0;
    other.Clicked = [&otherClicks](bool, QPoint) { ++otherClicks; };
    Layer.Add(u"BIC"_s, u"tip"_s, QString(), QString());
    other.Add(u"BIC"_s, u"tip"_s, QString(), QString());
    QSystemTrayIcon* icon = SystemIcon();
    ASSERT_NE(icon, nullptr);

    QCursor::setPos(120, 80);
    const QPoint where = QCursor::pos();
    for (const auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context,
                              QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick})
        emit icon->activated(reason);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0], std::make_pair(false, where));
    EXPECT_EQ(clicks[1], std::make_pair(true, where));
    EXPECT_EQ(otherClicks, 0);

    // The icon of another window, and a removed icon, do not reach it.
    emit TrayIconOf(&other, TWindowTrayLayer::TaskBarId)->activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(otherClicks, 1);
    Layer.Remove();
    emit TrayIconEvents().Activated(&Layer, 2, TWindowTrayLayer::TrayCallbackMsg,
                                    QSystemTrayIcon::Trigger);
    EXPECT_EQ(clicks.size(), 2u);
}

// --- a real desktop

// Set in the child run under the X server: the notification daemon's log file.
const char* const ChildVariable = "QV_TEST_TRAY_NOTIFY_LOG";
const QString TrayTestName = u"TrayIconDesktop.HidingTheMainWindowSendsTheNotification"_s;
const QString RemainText = u"will remain active to perform scheduled backups!"_s;

bool LogHolds(const QString& logFile, const QString& text)
{
    QFile file(logFile);
    return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text);
}

// In the child: the main window closes into the background on a desktop with a notification
// area, and the daemon hears of it.
void HideIntoTheNotificationArea(const QString& logFile)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "the desktop reports no notification area";
    QApplication::setQuitOnLastWindowClosed(false);
    ProgramSettings.ViewSettings.ShowNotifications = true;
    test::TScriptedJobRunner jobs;
    TMainProgramEnvironment env;
    env.Jobs = &jobs;
    TMainProgram program(std::move(env));
    program.Create();
    TBuMainForm form(program);
    form.PrinterNames = [] { return QStringList(); };
    form.ShowMainWindow(mpBackup);
    form.SetKeepRunning(true);
    ASSERT_TRUE(form.cbSysTray->isChecked());
    form.sbExit->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.NotifyIcon().InTaskBar());
    // The notification goes out through the bus; bounded, never timed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return LogHolds(logFile, RemainText); }, 20000));
    form.NotifyIcon().RemoveIcon();
}

TEST(TrayIconDesktop, HidingTheMainWindowSendsTheNotification)
{
    if (qEnvironmentVariableIsSet(ChildVariable)) {
        HideIntoTheNotificationArea(qEnvironmentVariable(ChildVariable));
        return;
    }
    const QString xvfbRun = QStandardPaths::findExecutable(u"xvfb-run"_s);
    if (xvfbRun.isEmpty() || QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty())
        GTEST_SKIP() << "xvfb-run is missing: no X server to show a notification area on";
    test::TPrivateBus bus;
    if (!bus.Running())
        GTEST_SKIP() << "dbus-daemon is missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString logFile = dir.filePath(u"notify.log"_s);
    if (!bus.StartMock(
            u"org.freedesktop.Notifications"_s,
            {u"--session"_s, u"--template"_s, u"notification_daemon"_s, u"-l"_s, logFile}))
        GTEST_SKIP() << "python3-dbusmock's notification daemon does not start";
    ASSERT_TRUE(bus.StartMock(u"org.kde.StatusNotifierWatcher"_s,
                              {u"--session"_s, u"--template"_s,
                               QStringLiteral(QV_TEST_SUPPORT_DIR "/status_notifier_watcher.py")}))
        << "the panel's watcher did not start";

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.Address);
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    env.insert(QString::fromLatin1(ChildVariable), logFile);
    // The generic desktop, whatever the machine runs; the X libraries' own allocations are not
    // this test's.
    env.remove(u"XDG_CURRENT_DESKTOP"_s);
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(xvfbRun,
                {u"-a"_s, u"timeout"_s, u"120"_s, QCoreApplication::applicationFilePath(),
                 u"--gtest_filter="_s + TrayTestName});
    ASSERT_TRUE(child.waitForStarted());
    if (!child.waitForFinished(180000)) {
        child.terminate();
        if (!child.waitForFinished(10000))
            child.kill();
        child.waitForFinished(10000);
        FAIL() << "the run on the X server did not end";
    }
    const QString output = QString::fromUtf8(child.readAll());
    if (output.contains(u"[  SKIPPED ]"_s)) {
        const qsizetype at = output.indexOf(u"Skipped\n"_s);
        GTEST_SKIP() << Str(at >= 0 ? output.mid(at + 8).section(u'\n', 0, 0)
                                    : u"the run on the X server was skipped"_s);
    }
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << Str(output);
    ASSERT_EQ(child.exitCode(), 0) << Str(output);
    ASSERT_TRUE(output.contains(u"[  PASSED  ] 1 test"_s)) << Str(output);
    // The daemon got the call, with the program's title and the text.
    EXPECT_TRUE(LogHolds(logFile, u"Notify "_s))
        << Str(QString::fromUtf8(test::ReadIfExists(logFile)));
    EXPECT_TRUE(LogHolds(logFile, u" \""_s + ProgramTitle() + u"\" \""_s + RemainText + u'"'))
        << Str(QString::fromUtf8(test::ReadIfExists(logFile)));
}

} // namespace
} // namespace qv
