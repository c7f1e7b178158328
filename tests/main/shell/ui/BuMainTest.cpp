#include "shell/ui/BuMain.h"

#include "base/BuConsts.h"
#include "base/InitProg.h"
#include "base/QvUtils.h"
#include "base/WinUtils.h"
#include "controls/ShowMessageDlg.h"
#include "controls/ZipImages.h"
#include "shell/ui/QvStart.h"
#include "shell/ui/StartDlg.h"

#include "ScriptedPrompts.h"
#include "ShellDoubles.h"
#include "TestUtils.h"
#include "WhenShown.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace qv;
using namespace Qt::StringLiterals;
using test::EndsTheLoop;
using test::Str;

namespace {

class BuMainTest : public ::testing::Test
{
protected:
    test::TRecordingServices Services;
    test::TScriptedJobRunner Jobs;
    TMainProgram Program {test::ProgramEnvironment(Services, Jobs)};
    TBuMainForm Form {Program};
    QString SavedPrinter = ProgramSettings.PrinterSettings.PrtName;

    void SetUp() override
    {
        // The program decides when it ends, not the last window that closes.
        QApplication::setQuitOnLastWindowClosed(false);
        ProgramSettings.PrinterSettings.PrtName.clear();
        Form.PrinterNames = [] { return QStringList(); };
    }
    void TearDown() override
    {
        ProgramSettings.PrinterSettings.PrtName = SavedPrinter;
        QApplication::setQuitOnLastWindowClosed(true);
    }

    // Closes the shown window inside the event loop; true when that ended the application.
    bool CloseEndsTheProgram()
    {
        Form.ShowMainWindow(mpBackup);
        return EndsTheLoop([this] { Form.close(); });
    }

    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(&Form, Qt::Key(key), mods);
    }
};

TEST_F(BuMainTest, CaptionStatusBarAndSize)
{
    EXPECT_EQ(Program.View().IsMainWindowVisible(), false);
    Program.View().ShowMainWindow(mpBackup);
    EXPECT_TRUE(Form.isVisible());
    EXPECT_EQ(Form.windowTitle(), ProgramTitle() + u" - Control Panel"_s);
    EXPECT_EQ(Str(Form.laPageTitle->text()), "Data backups");

    EXPECT_EQ(Form.sbProgram->text(), ProgramTitleText(4));
    EXPECT_TRUE(Form.sbProgram->text().contains(u" ("_s));
    EXPECT_EQ(Form.sbUser->text(), u"User name: "_s + CurrentUserName);
    EXPECT_EQ(Str(Form.sbPrinter->text()), "No printer available");
    // Each panel is as wide as its text and a margin.
    EXPECT_EQ(Form.sbUser->width(), TextWidthInFont(Form.sbUser->text(), Form.sbUser->font()) + 25);

    // The smallest size is nine tenths of the design size.
    EXPECT_EQ(Form.minimumWidth(), Form.DefWidth * 9 / 10);
    EXPECT_EQ(Form.minimumHeight(), Form.DefHeight * 9 / 10);
    Form.resize(100, 100);
    EXPECT_EQ(Form.size(), Form.minimumSize());
    EXPECT_EQ(Program.Config.MinWidth, Form.MinWidth);
    EXPECT_EQ(Program.Config.DefHeight, Form.DefHeight);
    Form.hide();
}

TEST_F(BuMainTest, MonitorOfAnotherDensity)
{
    Form.ShowMainWindow(mpBackup);
    Form.resize(900, 640);
    Form.ScaleToDpi(96, 96);
    EXPECT_EQ(Form.size(), QSize(900, 640));
    Form.ScaleToDpi(96, 144);
    EXPECT_EQ(Form.size(), QSize(1350, 960));
    EXPECT_EQ(Form.minimumSize(), QSize(Form.MinWidth * 3 / 2, Form.MinHeight * 3 / 2));
    // The panels keep the width of their texts, with the margin at the new density.
    EXPECT_EQ(Form.sbUser->width(), TextWidthInFont(Form.sbUser->text(), Form.sbUser->font()) + 38);
    Form.ScaleToDpi(144, 96);
    EXPECT_EQ(Form.size(), QSize(900, 640));
    EXPECT_EQ(Form.sbUser->width(), TextWidthInFont(Form.sbUser->text(), Form.sbUser->font()) + 25);
    Form.hide();
}

TEST_F(BuMainTest, PrinterPanel)
{
    ProgramSettings.PrinterSettings.PrtName = u"Office"_s;
    Form.ShowStatusBar();
    EXPECT_EQ(Str(Form.sbPrinter->text()), "Printer: Office");
    EXPECT_FALSE(Services.Calls.contains(u"preferences 6"_s));

    // Printers installed but none chosen: the first one is taken and the preferences show
    // their printer page.
    ProgramSettings.PrinterSettings.PrtName.clear();
    Form.PrinterNames = [] { return QStringList {u"Laser"_s, u"Ink"_s}; };
    Form.ShowStatusBar();
    EXPECT_EQ(Str(Form.sbPrinter->text()), "Printer: Laser");
    EXPECT_EQ(Str(ProgramSettings.PrinterSettings.PrtName), "Laser");
    EXPECT_EQ(Services.Calls.count(u"preferences 6"_s), 1);
}

TEST_F(BuMainTest, CloseEndsTheProgramUnlessItWaitsInTheBackground)
{
    EXPECT_TRUE(CloseEndsTheProgram());
    EXPECT_FALSE(Form.isVisible());
    EXPECT_TRUE(Services.Calls.contains(u"tray removed"_s));
    EXPECT_FALSE(Services.Calls.contains(u"task menu"_s));

    // Waiting in the background: hidden, with the icon and its menu, the schedule timer running
    // when a slot waits.
    Services.Calls.clear();
    Program.EndActions.GoStandby = true;
    Program.WaitActive = true;
    EXPECT_FALSE(CloseEndsTheProgram());
    EXPECT_FALSE(Form.isVisible());
    EXPECT_FALSE(Program.EndActions.GoStandby);
    EXPECT_TRUE(Services.Calls.contains(u"task menu"_s));
    EXPECT_TRUE(Services.Calls.contains(u"tray |"_s + ProgramTitleText(3) + u"|"_s))
        << Str(Services.Calls.join(u'\n'));
    EXPECT_TRUE(Program.tmSchedule.isActive());

    Program.EndActions.GoStandby = true;
    Program.WaitActive = false;
    EXPECT_FALSE(CloseEndsTheProgram());
    EXPECT_FALSE(Program.tmSchedule.isActive());

    // An end action is due: the program ends whatever the background choice.
    Program.EndActions.GoStandby = true;
    Program.EndActions.DownTask = true;
    EXPECT_TRUE(CloseEndsTheProgram());
    Program.EndActions.DownTask = false;

    // EndProgram of the program control closes the window the same way.
    Form.ShowMainWindow(mpBackup);
    EXPECT_TRUE(EndsTheLoop([this] { Program.EndProgram(false); }));
    Form.ShowMainWindow(mpBackup);
    EXPECT_FALSE(EndsTheLoop([this] { Program.EndProgram(true); }));
    EXPECT_FALSE(Form.isVisible());
    // Waiting in the background, the program still ends by its menu.
    EXPECT_TRUE(EndsTheLoop([this] { Program.EndProgram(false); }));
}

// The window opens where and as large as it was closed; "/reset" brings back the design's.
TEST_F(BuMainTest, OpensWhereItWasLeft)
{
    Program.Config.FormPos.dpi = DesktopMonitors().at(0).Ppi;
    Form.ShowMainWindow(mpBackup);
    Form.resize(Form.minimumSize() + QSize(4, 6));
    Form.move(60, 70);
    const QPoint place = Form.pos();
    const QSize size = Form.size();
    Program.EndActions.GoStandby = true;
    EXPECT_FALSE(EndsTheLoop([this] { Form.close(); }));
    ASSERT_FALSE(Form.isVisible());
    // The place and size are kept inside today's work area, which offscreen is small, and the
    // size never below the smallest one.
    const auto restored = [this](TFormPos pos) {
        QSize client;
        const QPoint topLeft = RestoredFormPos(pos, DesktopMonitors(), Form.size(), client);
        return QRect(topLeft, client.expandedTo(Form.minimumSize()));
    };
    const QRect expected = restored(Program.Config.FormPos);
    EXPECT_EQ(expected,
              restored({place.x(), place.x(), place.y(), place.y(), size.width(), size.height(), 0,
                        Program.Config.FormPos.dpi}));
    Form.move(200, 150);
    Form.resize(Form.minimumSize());
    Form.ShowMainWindow(mpBackup);
    EXPECT_EQ(QRect(Form.pos(), Form.size()), expected);
    EXPECT_NE(Form.pos(), QPoint(200, 150));
    Form.hide();

    QTemporaryDir dir;
    Program.Cmd.ResetForm = true;
    Program.LoadFromIni(dir.filePath(u"Qarvon.ini"_s));
    const QRect reset = restored(Program.Config.FormPos);
    Form.move(200, 150);
    Form.ShowMainWindow(mpBackup);
    EXPECT_EQ(QRect(Form.pos(), Form.size()), reset);
    Form.hide();
}

// The icon-style question of this version's first start: the window tells the program where
// the style in force came from, a configuration file without the key.
TEST_F(BuMainTest, TellsWhereTheIconStyleCameFrom)
{
    QTemporaryDir dir;
    const QString savedCfg = CfgName;
    CfgName = dir.filePath(u"Qarvon.cfg"_s);
    QFile cfg(CfgName);
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("[Config]\nLanguage=en\n");
    cfg.close();
    InitZipImages(GetImageDir(), {});
    EXPECT_EQ(Program.View().IconStyleSource(), 0);
    EXPECT_EQ(Program.View().IconStyle(), 0);
    CfgName = savedCfg;
    InitZipImages(GetImageDir(), {});
}

TEST_F(BuMainTest, KeyboardShortcuts)
{
    test::TScriptedPromptService prompts;
    Form.ShowMainWindow(mpBackup);
    struct TRow
    {
        int Key;
        Qt::KeyboardModifiers Mods;
        TMainPage Page;
        int Slot; // AutoTaskNr after the key
        const char* Call = nullptr; // what the services were asked, if anything
    };
    const TRow rows[] = {
        // The Tools page and the timers are later parts: asked for, the page stays.
        {Qt::Key_R, Qt::ControlModifier, mpBackup, -1, "tools page 0"},
        {Qt::Key_V, Qt::ControlModifier, mpBackup, -1, "tools page 1"},
        {Qt::Key_C, Qt::ControlModifier, mpBackup, -1, "tools page 2"},
        {Qt::Key_P, Qt::ControlModifier, mpBackup, -1},
        {Qt::Key_3, Qt::ControlModifier, mpAutoTasks, 2},
        {Qt::Key_0, Qt::ControlModifier, mpAutoTasks, 9},
        {Qt::Key_9, Qt::ControlModifier | Qt::KeypadModifier, mpAutoTasks, 8},
        {Qt::Key_At, Qt::ControlModifier | Qt::ShiftModifier, mpAutoTasks, 11},
        {Qt::Key_6, Qt::ControlModifier | Qt::ShiftModifier, mpAutoTasks, 15},
        {Qt::Key_1, Qt::AltModifier | Qt::KeypadModifier, mpAutoTasks, 10},
        {Qt::Key_A, Qt::ControlModifier, mpAutoTasks, 0},
        // Leaving the page of the slots: none is shown.
        {Qt::Key_B, Qt::ControlModifier, mpBackup, -1},
        // Esc with Ctrl or Alt held does not close.
        {Qt::Key_Escape, Qt::ControlModifier, mpBackup, -1},
        {Qt::Key_Escape, Qt::AltModifier, mpBackup, -1},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Key);
        Services.Calls.clear();
        Key(row.Key, row.Mods);
        EXPECT_EQ(Form.Page(), row.Page);
        EXPECT_EQ(Form.laPageTitle->text(), MainPageTitle(row.Page));
        EXPECT_EQ(Program.AutoTaskNr, row.Slot);
        EXPECT_TRUE(Form.isVisible());
        if (row.Call) {
            EXPECT_EQ(Services.Calls, QStringList {QString::fromLatin1(row.Call)});
        }
    }
    // Without a connection to the user's timers their key says why instead of switching.
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_TRUE(prompts.Messages[0].Msg.contains(u"not available"_s));
    // Esc, also with Shift, closes the window.
    Key(Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_FALSE(Form.isVisible());
}

TEST_F(BuMainTest, SplashScreen)
{
    TMainWindowView& view = Program.View();
    EXPECT_FALSE(view.IsSplashVisible());
    view.ShowSplash(u"Qarvon 6.0"_s, u"2003 - 2026"_s, u"Starting Quillon"_s);
    ASSERT_NE(Form.Splash(), nullptr);
    TStartScreen& splash = *Form.Splash();
    EXPECT_TRUE(view.IsSplashVisible());
    EXPECT_EQ(splash.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    EXPECT_EQ(Str(splash.laVersion->text()), "Qarvon 6.0");
    EXPECT_EQ(Str(splash.laNotice->text()), "2003 - 2026");
    EXPECT_EQ(Str(splash.laHint->text()), "Starting Quillon");
    // The texts come a moment after the logo.
    EXPECT_EQ(splash.Timer.interval(), 100);
    EXPECT_FALSE(splash.laVersion->isVisible());
    EXPECT_FALSE(splash.Image->pixmap().isNull());
    EXPECT_TRUE(QTest::qWaitFor([&splash] { return splash.laHint->isVisible(); }));
    EXPECT_TRUE(splash.laVersion->isVisible());
    EXPECT_TRUE(splash.laNotice->isVisible());
    EXPECT_FALSE(splash.Timer.isActive());

    view.CloseSplash();
    EXPECT_FALSE(view.IsSplashVisible());
    EXPECT_EQ(Form.Splash(), nullptr);
}

TEST_F(BuMainTest, StartDialogShowsTheSlotOfTheProgram)
{
    // Windows that a person answers may open on the offscreen platform until the test ends.
    struct TModalWindowsAllowed
    {
        TModalWindowsAllowed() { AllowOffscreenPrompts(true); }
        ~TModalWindowsAllowed() { AllowOffscreenPrompts(false); }
    } allowed;
    QTemporaryDir dir;
    const QString task = dir.filePath(u"Daily.buj"_s);
    {
        QFile file(task);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Global]\nDestination=/media/backup\n");
    }
    Program.AutoTasks[5] = std::make_unique<TAutoTask>(task);
    bool autoShown = false;
    test::WhenShown<TStartDialog>(
        [&autoShown](TStartDialog* d) {
            autoShown = d->imgAuto->isVisible();
            QTest::mouseClick(d->btnEdit, Qt::LeftButton);
        },
        [] { ADD_FAILURE() << "start dialog not shown"; });
    EXPECT_EQ(Program.View().ShowStartDialog(u"Qarvon"_s, task), 6);
    EXPECT_TRUE(autoShown);
}

} // namespace

// The side buttons: each one's page with its header, the slot of the current task, and the
// error icon that stays until the user has seen the errors.
TEST_F(BuMainTest, SideButtons)
{
    test::TScriptedPromptService prompts;
    for (int i = 0; i < 16; ++i)
        Program.AutoTasks.push_back(std::make_unique<TAutoTask>(QString()));
    Program.AutoTasks[5]->TaskName = u"Daily"_s;
    Program.AutoTasks[5]->TaskPath = u"/tasks/Daily.buj"_s;
    Form.ShowMainWindow(mpBackup);

    Program.CurrentTask = u"/tasks/Other.buj"_s;
    Form.sbAuto->click();
    EXPECT_EQ(Form.Page(), mpAutoTasks);
    EXPECT_TRUE(Form.sbAuto->isChecked());
    EXPECT_EQ(Str(Form.laPageTitle->text()), "Backup schedules (Automatic backups)");
    EXPECT_EQ(Str(Form.HelpCaption()), "Backup schedules");
    EXPECT_EQ(Form.HelpTopic(), 1);
    EXPECT_EQ(Program.AutoTaskNr, 0);
    Program.CurrentTask = u"/tasks/Daily.buj"_s;
    Form.sbAuto->click();
    EXPECT_EQ(Program.AutoTaskNr, 5);
    Form.ShowAutoBackups(-3);
    EXPECT_EQ(Program.AutoTaskNr, 0);
    // Leaving the page keeps what was typed there.
    Form.ShowAutoBackups(5);
    auto* name = Form.findChild<QLineEdit*>(u"AutoTaskName"_s);
    ASSERT_NE(name, nullptr);
    name->setText(u"Daily (renamed)"_s);

    // Another slot shown from the page keeps what was typed for the first.
    name->setText(u"Daily (renamed)"_s);
    Form.ShowAutoBackups(0);
    EXPECT_EQ(Str(Program.AutoTasks[5]->TaskName), "Daily (renamed)");
    Form.ShowAutoBackups(5);

    // Without the user's timers the page stays, with its button, and the reason is shown.
    Form.sbScheduler->click();
    EXPECT_EQ(Form.Page(), mpAutoTasks);
    EXPECT_TRUE(Form.sbAuto->isChecked());
    EXPECT_FALSE(Form.sbScheduler->isChecked());
    ASSERT_EQ(prompts.Messages.size(), 1u);
    name->setText(u"Daily (renamed)"_s);

    const int savedErrors = ErrorCount;
    ErrorCount = 0;
    Form.sbBackup->click();
    EXPECT_EQ(Form.Page(), mpBackup);
    EXPECT_EQ(Program.AutoTaskNr, -1);
    EXPECT_EQ(Str(Program.AutoTasks[5]->TaskName), "Daily (renamed)");
    EXPECT_EQ(Str(Form.laPageTitle->text()), "Data backups");
    EXPECT_EQ(Form.HelpTopic(), 0);
    EXPECT_FALSE(Form.sbErrorStatus->isVisible());
    ErrorCount = 2;
    Form.sbBackup->click();
    EXPECT_TRUE(Form.sbErrorStatus->isVisible());
    Form.ShowAutoBackups(0);
    EXPECT_FALSE(Form.sbErrorStatus->isVisible());
    Form.sbBackup->click();
    EXPECT_TRUE(Form.sbErrorStatus->isVisible());
    // Closing the question changes nothing; "Ignore" forgets the errors without the log.
    prompts.ChoiceAnswers = {-1, 1};
    Form.sbErrorStatus->click();
    EXPECT_EQ(ErrorCount, 2);
    EXPECT_TRUE(Form.sbErrorStatus->isVisible());
    Services.Calls.clear();
    Form.sbErrorStatus->click();
    EXPECT_EQ(ErrorCount, 0);
    EXPECT_FALSE(Form.sbErrorStatus->isVisible());
    EXPECT_EQ(Services.Calls, QStringList {u"tray reset"_s});
    ASSERT_EQ(prompts.Choices.size(), 2u);
    EXPECT_EQ(prompts.Choices[0].Buttons, (QStringList {u"Yes"_s, u"Ignore"_s}));
    ErrorCount = savedErrors;

    Form.sbTools->click();
    EXPECT_EQ(Services.Calls.last(), u"tools page -1"_s);
    EXPECT_TRUE(Form.sbBackup->isChecked());
}

// The window's keys reach it whichever control has the focus; copying in a text field stays
// the field's.
TEST_F(BuMainTest, KeysWithTheFocusInAControl)
{
    for (int i = 0; i < 16; ++i)
        Program.AutoTasks.push_back(std::make_unique<TAutoTask>(QString()));
    Program.MyBackups = {{u"A.buj"_s, false}, {u"B.buj"_s, false}};
    Form.ShowMainWindow(mpBackup);
    auto* list = Form.findChild<QListWidget*>(u"lbMyBackups"_s);
    ASSERT_NE(list, nullptr);
    list->setCurrentRow(0);
    list->item(0)->setSelected(true);
    QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(Program.MyBackups.at(0).Text, u"B.buj"_s);
    QTest::keyClick(list, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(Form.Page(), mpAutoTasks);
    EXPECT_EQ(Program.AutoTaskNr, 2);
    auto* name = Form.findChild<QLineEdit*>(u"AutoTaskName"_s);
    ASSERT_NE(name, nullptr);
    QTest::keyClick(name, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(Services.Calls.filter(u"tools page"_s).isEmpty());
    QTest::keyClick(name, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(Form.Page(), mpBackup);
}

// Closing the window on the slot page writes what it shows.
TEST_F(BuMainTest, ClosingOnTheSlotPageKeepsItsSlot)
{
    for (int i = 0; i < 16; ++i)
        Program.AutoTasks.push_back(std::make_unique<TAutoTask>(QString()));
    Program.AutoTasks[1]->TaskName = u"Photos"_s;
    Program.AutoTasks[1]->TaskPath = u"/tasks/Photos.buj"_s;
    Form.ShowMainWindow(mpBackup);
    Form.ShowAutoBackups(1);
    Form.findChild<QLineEdit*>(u"AutoTaskName"_s)->setText(u"Holiday photos"_s);
    Program.EndActions.GoStandby = true;
    EXPECT_FALSE(EndsTheLoop([this] { Form.close(); }));
    EXPECT_EQ(Str(Program.AutoTasks[1]->TaskName), "Holiday photos");
}

TEST_F(BuMainTest, QuitButtonFollowsKeepRunning)
{
    Form.ShowMainWindow(mpBackup);
    EXPECT_EQ(Str(Form.sbExit->text()), "End");
    EXPECT_EQ(Str(Form.pmiQuit->text()), "Close Quillon");
    // The user's tick lets the program wait for its slots.
    Form.cbSysTray->click();
    EXPECT_TRUE(Program.WaitActive);
    EXPECT_EQ(Str(Form.sbExit->text()), "Standby");
    EXPECT_EQ(Str(Form.sbExit->toolTip()), "Move Quillon to background");
    EXPECT_EQ(Str(Form.pmiQuit->text()), "Move Quillon to background");
    Form.SetKeepRunning(false);
    EXPECT_EQ(Str(Form.sbExit->text()), "End");
}

// The quit button (and Esc) closes into the background while the box is ticked.
TEST_F(BuMainTest, QuitButtonClosesIntoTheBackgroundWhenTicked)
{
    Form.ShowMainWindow(mpBackup);
    Form.SetKeepRunning(true);
    EXPECT_FALSE(EndsTheLoop([this] { Form.sbExit->click(); }));
    EXPECT_FALSE(Form.isVisible());
    Form.ShowMainWindow(mpBackup);
    EXPECT_FALSE(EndsTheLoop([this] { Key(Qt::Key_Escape, Qt::NoModifier); }));
    EXPECT_FALSE(Form.isVisible());
    Form.ShowMainWindow(mpBackup);
    Form.SetKeepRunning(false);
    EXPECT_TRUE(EndsTheLoop([this] { Form.sbExit->click(); }));
}

// The services' record of "New" (not of the new mail-profile task).
const QRegularExpression NewTaskCall(u"^new (?!tb )"_s);

// With nothing to choose on the backup page its side button leads on: to a new task in a task
// folder without tasks, else to the tasks that lie there.
TEST_F(BuMainTest, BackupButtonWithAnEmptyListOffersNewOrOpen)
{
    QTemporaryDir dir;
    const QString savedTaskDir = ActiveTaskDir;
    ActiveTaskDir = dir.path() + u'/';
    Program.MyBackups = {{u"==> Office"_s, true}};
    Form.ShowMainWindow(mpBackup);
    EXPECT_TRUE(Services.Calls.filter(NewTaskCall).size() == 1)
        << Str(Services.Calls.join(u'\n'));

    QFile task(dir.filePath(u"Daily.buj"_s));
    ASSERT_TRUE(task.open(QIODevice::WriteOnly));
    task.close();
    Services.Calls.clear();
    bool opened = false;
    test::WhenShown<QFileDialog>(
        [&opened](QFileDialog* d) {
            opened = true;
            d->reject();
        },
        [] {});
    Form.sbBackup->click();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(Services.Calls.filter(NewTaskCall).isEmpty());
    ActiveTaskDir = savedTaskDir;
}

TEST_F(BuMainTest, TheToolWindowsWriteTheirSettingsOnceAtTheProgramsEnd)
{
    class TCountingEntries : public TToolEntries
    {
    public:
        void SaveSettings() override { ++Saves; }
        int Saves = 0;
    } entries;
    Program.SetToolEntries(&entries);
    EXPECT_TRUE(CloseEndsTheProgram());
    EXPECT_EQ(entries.Saves, 1);
    Form.ShowMainWindow(mpBackup);
    EXPECT_TRUE(EndsTheLoop([this] { Form.close(); }));
    EXPECT_EQ(entries.Saves, 1);
    Program.SetToolEntries(nullptr);
}
