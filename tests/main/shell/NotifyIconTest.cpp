// The notification icon without its widgets, against a recording notification area: the style
// and error pictures, when the icon is added, changed or given a balloon, the program control's
// animation on the start timer's ticks, and the services that reach the icon.

#include "shell/NotifyIcon.h"

#include "LoginServiceDouble.h"
#include "ProgramStartScope.h"
#include "ShellDoubles.h"
#include "TestUtils.h"
#include "TrayLayerDouble.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "base/InitProg.h"
#include "base/QvUtils.h"
#include "platform/LoginService.h"
#include "shell/MainProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::Str;

class NotifyIconTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ProgramSettings.ViewSettings.ShowNotifications = true;
        ErrorCount = 0;
        Services.SetNotifyIcon(&Icon);
    }
    void TearDown() override
    {
        ProgramSettings = FSavedSettings;
        ErrorCount = FSavedErrors;
    }

    // The modify calls from the Index'th call of the layer on.
    QStringList CallsFrom(qsizetype index) const { return Layer.Calls.mid(index); }

    TQvSettings FSavedSettings = ProgramSettings;
    int FSavedErrors = ErrorCount;
    test::TRecordingTrayLayer Layer;
    TNotifyIcon Icon {Layer};
    TShellServices Services;
};

TEST_F(NotifyIconTest, TheStyleChoosesThePictureAndFallsBackToTheWhiteArrow)
{
    const struct
    {
        int Style;
        QStringList Missing;
        QString Icon;
    } cases[] = {
        {0, {}, u"BIC"_s},
        {1, {}, u"BICC"_s},
        {2, {}, u"BICB"_s},
        // Out of range: the default.
        {7, {}, u"BIC"_s},
        {1, {u"BICC"_s}, u"BIC"_s},
        {2, {u"BICB"_s}, u"BIC"_s},
        // Without any picture of its own, the application's icon.
        {1, {u"BICC"_s, u"BIC"_s}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Style);
        test::TRecordingTrayLayer layer;
        for (const QString& name : c.Missing)
            layer.Icons.remove(name);
        TNotifyIcon icon(layer);
        icon.LoadIcons(c.Style);
        EXPECT_EQ(icon.NotifyIcon, c.Icon);
        EXPECT_EQ(icon.ErrorIcon, u"BICA"_s);
    }
}

TEST_F(NotifyIconTest, CountedErrorsShowTheErrorIcon)
{
    Icon.LoadIcons(1);
    EXPECT_EQ(Icon.CurrentTrayIcon(), u"BICC"_s);
    ErrorCount = 1;
    EXPECT_EQ(Icon.CurrentTrayIcon(), u"BICA"_s);
    // The icon of the services follows the count when it is shown next.
    Services.ShowTrayIcon(QString(), u"tip"_s, QString());
    ErrorCount = 0;
    Services.ShowTrayIcon(QString(), u"tip 2"_s, QString());
    ErrorCount = -1;
    EXPECT_EQ(Icon.CurrentTrayIcon(), u"BICC"_s);
    EXPECT_EQ(Layer.Calls, (QStringList {u"add BICA|tip||"_s, u"modify BICC|tip 2"_s}));
}

TEST_F(NotifyIconTest, AnIconThatIsThereIsChangedUnlessItGetsABalloon)
{
    EXPECT_TRUE(Icon.ShowTrayIcon(u"BIC"_s, QString(), QString(), u"tip"_s));
    EXPECT_TRUE(Icon.InTaskBar());
    EXPECT_TRUE(Icon.ShowTrayIcon(u"BM1"_s, QString(), u"ignored"_s, u"tip 2"_s));
    // A balloon adds the icon anew, with it.
    EXPECT_TRUE(Icon.ShowTrayIcon(u"BIC"_s, u"Quillon"_s, u"text"_s, u"tip 3"_s));
    EXPECT_EQ(Layer.Calls,
              (QStringList {u"add BIC|tip||"_s, u"modify BM1|tip 2"_s, u"remove"_s,
                            u"add BIC|tip 3|Quillon|text"_s}));
    EXPECT_EQ(Layer.Shown, QStringList {u"Quillon|text"_s});
    EXPECT_EQ(Icon.Tip(), u"tip 3"_s);

    // The icon vanished behind the program's back (the desktop's panel restarted): the change
    // fails and the icon is added again.
    Layer.Calls.clear();
    Layer.Present = false;
    EXPECT_TRUE(Icon.ShowTrayIcon(u"BM2"_s, QString(), QString(), u"tip"_s));
    EXPECT_EQ(Layer.Calls, (QStringList {u"modify BM2|tip"_s, u"remove"_s, u"add BM2|tip||"_s}));

    Icon.RemoveIcon();
    EXPECT_FALSE(Icon.InTaskBar());
    // Removing what is not there asks nothing of the desktop.
    Layer.Calls.clear();
    Icon.RemoveIcon();
    EXPECT_TRUE(Layer.Calls.isEmpty());
}

TEST_F(NotifyIconTest, WithNotificationsOffNoBalloonIsShown)
{
    ProgramSettings.ViewSettings.ShowNotifications = false;
    EXPECT_TRUE(Icon.ShowTrayIcon(u"BIC"_s, u"Quillon"_s, u"text"_s, u"tip"_s));
    // On the icon that is there: the balloon call without title, whose result is returned.
    EXPECT_TRUE(Icon.ShowTrayMessage(u"BIC"_s, u"Quillon"_s, u"text"_s, u"tip"_s));
    Layer.Available = false;
    EXPECT_FALSE(Icon.ShowTrayMessage(u"BIC"_s, u"Quillon"_s, u"text"_s, u"tip"_s));
    Layer.Available = true;
    Icon.RemoveIcon();
    // An icon that is not there is added, without balloon.
    EXPECT_TRUE(Icon.ShowTrayMessage(u"BICA"_s, u"Quillon"_s, u"text"_s, u"tip"_s));
    EXPECT_TRUE(Layer.Shown.isEmpty()) << Str(Layer.Shown.join(u'\n'));
    EXPECT_EQ(Layer.Calls,
              (QStringList {u"add BIC|tip||"_s, u"balloon |text"_s, u"balloon |text"_s, u"remove"_s,
                            u"add BICA|tip||"_s}));

    // With notifications on, the same calls show their balloons.
    ProgramSettings.ViewSettings.ShowNotifications = true;
    EXPECT_TRUE(Icon.ShowTrayMessage(u"BIC"_s, u"Quillon"_s, u"here"_s, u"tip"_s));
    // A message without title shows nothing.
    EXPECT_TRUE(Icon.ShowTrayMessage(u"BIC"_s, QString(), u"nothing"_s, u"tip"_s));
    Icon.RemoveIcon();
    EXPECT_TRUE(Icon.ShowTrayMessage(u"BIC"_s, u"Quillon"_s, u"added"_s, u"tip 2"_s));
    EXPECT_EQ(Layer.Shown, (QStringList {u"Quillon|here"_s, u"Quillon|added"_s}));
    EXPECT_EQ(Layer.Calls.last(), u"add BIC|tip 2|Quillon|added"_s);
}

TEST_F(NotifyIconTest, AFailedAddIsTriedAgainByTheNextCall)
{
    Layer.Available = false;
    EXPECT_FALSE(Icon.ShowTrayIcon(u"BIC"_s, QString(), QString(), u"tip"_s));
    EXPECT_FALSE(Icon.InTaskBar());
    EXPECT_FALSE(Icon.ShowTrayIcon(u"BM1"_s, QString(), QString(), u"tip"_s));
    Layer.Available = true;
    EXPECT_FALSE(Icon.InTaskBar());
    EXPECT_TRUE(Icon.ShowTrayMessage(u"BIC"_s, u"Quillon"_s, u"text"_s, u"tip"_s));
    EXPECT_TRUE(Icon.InTaskBar());
    // Never a change of an icon that was not added, never a removal of it.
    EXPECT_EQ(
        Layer.Calls,
        (QStringList {u"add BIC|tip||"_s, u"add BM1|tip||"_s, u"add BIC|tip|Quillon|text"_s}));
}

TEST_F(NotifyIconTest, TheServicesReachTheIcon)
{
    // The balloons carry the program's title.
    const QString title = ProgramTitle();
    ASSERT_FALSE(title.isEmpty());
    int menus = 0;
    Icon.OnBuildTaskMenu = [&menus] { ++menus; };

    // The start dispatcher's balloon, then the one that follows on the icon.
    Services.ShowTrayIcon(QString(), u"tip"_s, u"is checking for pending backups!"_s);
    Services.ShowBalloon(u"will remain active to perform scheduled backups!"_s);
    Services.ShowTrayIcon(u"RIC"_s, u"tip 2"_s, QString());
    ErrorCount = 3;
    Services.ShowTrayIcon(QString(), u"tip 3"_s, QString());
    // The errors were seen: the normal picture with the tip it had.
    ErrorCount = 0;
    Services.ResetTrayIcon();
    Services.BuildTaskMenu();
    Services.RemoveTrayIcon();
    // Not shown: a reset leaves it away, a balloon brings it with the program's title as tip.
    Services.ResetTrayIcon();
    Services.ShowBalloon(u"is closed because there are no more pending backups this day!"_s);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(Layer.Calls,
              (QStringList {
                  u"add BIC|tip|"_s + title + u"|is checking for pending backups!"_s,
                  u"balloon "_s + title + u"|will remain active to perform scheduled backups!"_s,
                  u"modify RIC|tip 2"_s,
                  u"modify BICA|tip 3"_s,
                  u"modify BIC|tip 3"_s,
                  u"remove"_s,
                  u"add BIC|tip 3|"_s + title
                      + u"|is closed because there are no more pending backups this day!"_s,
              }));

    // Without the icon of the windows the calls do nothing.
    Services.SetNotifyIcon(nullptr);
    Layer.Calls.clear();
    Services.ShowTrayIcon(QString(), u"tip"_s, u"balloon"_s);
    Services.ShowBalloon(u"balloon"_s);
    Services.ResetTrayIcon();
    Services.RemoveTrayIcon();
    Services.BuildTaskMenu();
    EXPECT_TRUE(Layer.Calls.isEmpty());
    EXPECT_EQ(menus, 1);
}

// --- the program control's animation

class NotifyIconAnimation : public NotifyIconTest
{
protected:
    TMainProgramEnvironment Environment()
    {
        TMainProgramEnvironment env;
        env.View = &View;
        env.Services = &Services;
        env.Jobs = &Jobs;
        return env;
    }

    test::TRecordingView View;
    test::TScriptedJobRunner Jobs;
};

TEST_F(NotifyIconAnimation, TheTimersTicksTurnTheFramesAndTheTipShowsTheProgress)
{
    TMainProgram program(Environment());
    const QString title = ProgramTitleText(3);
    Services.ShowTrayIcon(QString(), title, QString());
    program.StartIconAnimate(u'V');
    program.SetProgressInfo(u"Daily"_s, 42);
    const qsizetype start = Layer.Calls.size();
    // Six ticks of the real timer; a loaded machine may need its time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Layer.Calls.size() >= start + 6; }, 30000));
    program.StopIconAnimate(false);

    const QString tip = title + u"\r\nDaily - 42%"_s;
    ASSERT_GE(Layer.Calls.size(), 3 + 6 + 1);
    EXPECT_EQ(Layer.Calls.mid(0, 3),
              (QStringList {u"add BIC|"_s + title + u"||"_s, u"modify VM1|"_s + title,
                            u"modify VM1|"_s + tip}));
    QStringList frames;
    for (const char* frame : {"VM2", "VM3", "VM4", "VM5", "VM0", "VM1"})
        frames << u"modify "_s + QLatin1StringView(frame) + u'|' + tip;
    EXPECT_EQ(Layer.Calls.mid(start, 6), frames);
    EXPECT_EQ(Layer.Calls.last(), u"modify VIC|"_s + title);
    // The icon was never added again.
    EXPECT_EQ(Layer.Calls.filter(u"add "_s).size(), 1);
    EXPECT_EQ(program.tmStart.interval(), 5000);
    EXPECT_FALSE(program.tmStart.isActive());
}

TEST_F(NotifyIconAnimation, EachKindOfRunEndsOnItsOwnIcon)
{
    TMainProgram program(Environment());
    Services.ShowTrayIcon(QString(), u"tip"_s, QString());
    const struct
    {
        QChar Series;
        int Errors;
        QString Icon;
    } cases[] = {
        {u'R', 0, u"RIC"_s},
        {u'V', 0, u"VIC"_s},
        {u'C', 2, u"CIC"_s},
        // A backup ends on the normal or the error icon.
        {u'B', 0, u"BIC"_s},
        {u'B', 1, u"BICA"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(QString(c.Series)));
        ErrorCount = c.Errors;
        program.StartIconAnimate(c.Series);
        program.tmStartTimer();
        program.StopIconAnimate(c.Series == u'B');
        EXPECT_EQ(Layer.Calls.mid(Layer.Calls.size() - 3),
                  (QStringList {u"modify "_s + c.Series + u"M1|"_s + ProgramTitleText(3),
                                u"modify "_s + c.Series + u"M2|"_s + ProgramTitleText(3),
                                u"modify "_s + c.Icon + u'|' + ProgramTitleText(3)}));
    }
}

// --- the icons at start

class NotifyIconStart : public NotifyIconAnimation
{
protected:
    void SetUp() override
    {
        NotifyIconAnimation::SetUp();
        ASSERT_TRUE(FDir.isValid());
        FStart.emplace(FDir.filePath(u"prog/"_s), Login);
    }
    void TearDown() override
    {
        FStart.reset();
        SetExitCode(exOK, 0);
        NotifyIconAnimation::TearDown();
    }

    // The settings file of a start without "/ini:", with the icon style Style.
    static void WriteSettings(int style)
    {
        const QString file = qEnvironmentVariable("XDG_CONFIG_HOME") + u"/Qarvon6/Qarvon.ini"_s;
        QDir().mkpath(QFileInfo(file).path());
        const auto ini = TUnicodeIniFile::CreateForWrite(file, true);
        ini->WriteInteger(ConfigSection.toString(), u"ErrorCount"_s, 0);
        ini->WriteInteger(ConfigSection.toString(), u"OldIcon"_s, style);
        ini->Close();
    }

    QTemporaryDir FDir;
    test::TRecordingLoginService Login;
    std::optional<test::TProgramStartScope> FStart;
};

TEST_F(NotifyIconStart, TheIconsComeFromTheStyleOfTheSettings)
{
    const struct
    {
        int Style;
        bool YellowMissing;
        QString Icon;
    } cases[] = {
        {1, false, u"BICC"_s},
        {2, false, u"BICB"_s},
        {1, true, u"BIC"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Style);
        WriteSettings(c.Style);
        if (c.YellowMissing)
            Layer.Icons.remove(u"BICC"_s);
        Icon.NotifyIcon = u"unset"_s;
        TMainProgram program(Environment());
        program.Create();
        program.InitProgram();
        EXPECT_EQ(Icon.NotifyIcon, c.Icon);
        EXPECT_EQ(Icon.ErrorIcon, u"BICA"_s);
        program.Destroy();
    }
}

} // namespace
} // namespace qv
