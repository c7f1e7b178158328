// The notification icon's menu on the main window, and closing the main window into the
// notification area.
#include "shell/ui/TaskbarMenu.h"

#include "base/BuConsts.h"
#include "base/InitProg.h"
#include "base/ProcessUtils.h"
#include "base/QvUtils.h"
#include "controls/ShowMessageDlg.h"
#include "platform/LoginService.h"
#include "shell/ToolTasks.h"
#include "shell/VersionInfo.h"
#include "shell/ui/BackupPage.h"
#include "shell/ui/BuMain.h"
#include "shell/ui/StartImmDlg.h"

#include "DesktopOpenerDouble.h"
#include "LoginServiceDouble.h"
#include "ScriptedPrompts.h"
#include "ShellDoubles.h"
#include "TestUtils.h"
#include "WhenShown.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <functional>

using namespace qv;
using namespace Qt::StringLiterals;
using test::EndsTheLoop;
using test::Str;

namespace {

// The services of a program with windows, recording the calls of the menu too.
class TMenuServices : public test::TRecordingServices
{
public:
    void CheckForUpdate() override { Calls << u"check for update"_s; }
    void ShowEditorLog() override { Calls << u"editor log"_s; }
};

// Scripted runs; DuringRun happens while each of them goes on.
class THookedJobs : public test::TScriptedJobRunner
{
public:
    TBuResult DoBackupJob(int nr, TInteraction interAct, TThreadPriority priority,
                          const QString& taskPath) override
    {
        if (DuringRun)
            DuringRun();
        return test::TScriptedJobRunner::DoBackupJob(nr, interAct, priority, taskPath);
    }
    std::function<void()> DuringRun;
};

// The login service of the end actions for as long as the program lives: nothing of this
// machine is suspended, shut down or logged off.
struct TLoginScope
{
    explicit TLoginScope(test::TRecordingLoginService& login) { SetLoginService(&login); }
    ~TLoginScope() { SetLoginService(nullptr); }
};

// The items of Menu by object name, or their captions for unnamed ones, visible ones only.
QStringList Items(const QMenu* menu)
{
    QStringList items;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator() && a->isVisible())
            items << (a->objectName().isEmpty() ? a->text() : a->objectName());
    return items;
}

QAction* Item(const QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text || a->objectName() == text)
            return a;
    return nullptr;
}

class TaskbarMenuTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString SavedIniName = IniName, SavedPrgPath = PrgPath, SavedTaskDir = ActiveTaskDir;
    test::TRecordingLoginService Login;
    TLoginScope LoginScope {Login};
    test::TScriptedPromptService Prompts;
    TMenuServices Services;
    THookedJobs Jobs;
    TMainProgram Program {test::ProgramEnvironment(Services, Jobs)};
    TBuMainForm Form {Program};
    TTaskbarMenu& Menu = Form.TaskbarMenu();

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        IniName = Dir.filePath(u"Qarvon.ini"_s);
        PrgPath = Dir.path() + u'/';
        ActiveTaskDir = Dir.path() + u'/';
        QApplication::setQuitOnLastWindowClosed(false);
        Form.PrinterNames = [] { return QStringList(); };
    }
    void TearDown() override
    {
        Menu.pmTaskbar->hide();
        // No end action is left for the window's destruction.
        Program.EndActions.DownTask = false;
        Program.EndActions.LogOffMode = dmNone;
        IniName = SavedIniName;
        PrgPath = SavedPrgPath;
        ActiveTaskDir = SavedTaskDir;
        QApplication::setQuitOnLastWindowClosed(true);
    }

    void Slots(const QMap<int, QString>& names)
    {
        Program.AutoTasks.clear();
        for (int i = 1; i <= AutoTaskSlots; ++i) {
            auto slot = std::make_unique<TAutoTask>(QString());
            slot->TaskName = names.value(i);
            if (!slot->TaskName.isEmpty())
                slot->TaskPath = Dir.filePath(slot->TaskName + u".buj"_s);
            Program.AutoTasks.push_back(std::move(slot));
        }
    }

    // The window's own close button, as the window system sends it.
    void CloseByTheWindowsButton()
    {
        QCloseEvent event;
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::instance()->notify(&Form, &event);
    }
};

// The items of the menu in their order; the hybrid ones, which here would only repeat the power
// off, are hidden.
TEST_F(TaskbarMenuTest, Items)
{
    EXPECT_EQ(Items(Menu.pmTaskbar),
              (QStringList {u"itQuillon"_s, u"itStartBackup"_s, u"itRestore"_s, u"itVerify"_s,
                            u"itCleanup"_s, u"itStandby"_s, u"itShutdown"_s, u"itLogoff"_s,
                            u"itShow"_s, u"itTaskbaricon"_s, u"itUtils"_s, u"pmiCheckUpdate1"_s,
                            u"itResetProgram"_s, u"itQuitProgram"_s, u"itCancel"_s}));
    EXPECT_EQ(Str(Menu.itQuillon->text()), "Quillon");
    EXPECT_TRUE(Menu.itQuillon->font().bold());
    EXPECT_FALSE(Menu.itQuillon->icon().isNull());
    EXPECT_EQ(Items(Menu.itShutdown),
              (QStringList {u"itBackupOff"_s, u"itBackupRestart"_s, u"itShutdownOff"_s,
                            u"itShutdownRestart"_s}));
    EXPECT_EQ(Items(Menu.itUtils),
              (QStringList {u"itSched"_s, u"itExtRestore"_s, u"itRunAs"_s, u"itMailBackup"_s,
                            u"itDeviceBackup"_s, u"itSentinel"_s}));
    EXPECT_EQ(Menu.itRestore->menuAction()->data().toInt(), 1);
    EXPECT_EQ(Menu.itVerify->menuAction()->data().toInt(), 2);
    EXPECT_EQ(Menu.itCleanup->menuAction()->data().toInt(), 3);
}

TEST_F(TaskbarMenuTest, StartBackupsSubmenu)
{
    const struct
    {
        const char* what;
        bool hasSlots;
        QMap<int, QString> names;
        QStringList items;
    } cases[] = {
        {"no slots", false, {}, {}},
        {"slots without names", true, {}, {u"All \"By request\""_s}},
        {"named slots",
         true,
         {{11, u"Weekly"_s}, {16, u"Monthly"_s}, {4, u"Tom & Jerry"_s}},
         {u"All \"By request\""_s, u"4 - Tom && Jerry"_s, u"B - Weekly"_s, u"10 - Monthly"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Program.AutoTasks.clear();
        if (c.hasSlots)
            Slots(c.names);
        Menu.BuildTaskMenu();
        QStringList texts;
        for (const QAction* a : Menu.itStartBackup->actions())
            texts << a->text();
        EXPECT_EQ(texts, c.items);
        EXPECT_EQ(Menu.itStartBackup->isEnabled(), c.hasSlots);
    }
}

// A slot's item asks the start-now question and runs the slot when it is answered.
TEST_F(TaskbarMenuTest, StartBackupItemRunsItsSlot)
{
    Slots({{11, u"Weekly"_s}});
    Menu.BuildTaskMenu();
    QAction* item = Item(Menu.itStartBackup, u"itmAuto11"_s);
    ASSERT_NE(item, nullptr);
    AllowOffscreenPrompts(true);
    QString caption;
    test::WhenShown<TStartImmDialog>(
        [&caption](TStartImmDialog* d) {
            caption = d->windowTitle();
            d->bbBackup->click();
        },
        [] { ADD_FAILURE() << "no start-now question"; });
    item->trigger();
    AllowOffscreenPrompts(false);
    EXPECT_EQ(Str(caption), "Backup task: Weekly");
    EXPECT_EQ(Jobs.RunPaths(), QStringList {Dir.filePath(u"Weekly.buj"_s)});
    EXPECT_EQ(Jobs.Calls.at(0).Nr, 11);
    EXPECT_FALSE(Program.TaskActive);
    EXPECT_TRUE(Login.Calls.isEmpty());

    // A rebuild while the item's handler still runs (the runner changed the slots) leaves it
    // intact until the handler is done.
    Jobs.Calls.clear();
    test::WhenShown<TStartImmDialog>(
        [this](TStartImmDialog* d) {
            Menu.BuildTaskMenu();
            d->bbCancel->click();
        },
        [] {});
    AllowOffscreenPrompts(true);
    Item(Menu.itStartBackup, u"itmAuto11"_s)->trigger();
    AllowOffscreenPrompts(false);
    EXPECT_TRUE(Jobs.Calls.empty());
}

// The recent tasks below "Open dialog ...": an entry opens its task, one whose file is gone is
// reported and leaves the list.
TEST_F(TaskbarMenuTest, RecentToolTasks)
{
    class TRecordingEntries : public TToolEntries
    {
    public:
        QString EditTask(TMainPage kind, const QString& taskFile) override
        {
            Calls << u"edit %1 %2"_s.arg(int(kind)).arg(taskFile);
            return QString();
        }
        QStringList Calls;
    } entries;
    Program.SetToolEntries(&entries);
    QFile task(Dir.filePath(u"Mail.rsj"_s));
    ASSERT_TRUE(task.open(QIODevice::WriteOnly));
    task.close();
    Program.MyRestores = {{u"Gone.rsj"_s, false}, {u"Mail.rsj"_s, false}};
    Program.ToolTasks().ShowPage(mpRestore);

    Menu.Popup(QPoint(100, 100));
    EXPECT_EQ(Items(Menu.itRestore),
              (QStringList {u"itOpenRestore"_s, u"Gone.rsj"_s, u"Mail.rsj"_s}));
    EXPECT_EQ(Items(Menu.itVerify), QStringList {u"itOpenVerify"_s});
    Item(Menu.itRestore, u"Mail.rsj"_s)->trigger();
    EXPECT_EQ(entries.Calls, QStringList {u"edit 3 "_s + Dir.filePath(u"Mail.rsj"_s)});
    EXPECT_TRUE(Prompts.Asked.isEmpty());

    Item(Menu.itRestore, u"Gone.rsj"_s)->trigger();
    ASSERT_EQ(Prompts.Asked.size(), 1);
    EXPECT_TRUE(Prompts.Asked[0].contains(Dir.filePath(u"Gone.rsj"_s))) << Str(Prompts.Asked[0]);
    Menu.pmTaskbar->hide();
    Menu.Popup(QPoint(100, 100));
    EXPECT_EQ(Items(Menu.itRestore), (QStringList {u"itOpenRestore"_s, u"Mail.rsj"_s}));
    Program.SetToolEntries(nullptr);
}

TEST_F(TaskbarMenuTest, IconStyleItems)
{
    Program.Config.OldIcon = 2;
    Menu.Popup(QPoint(100, 100));
    EXPECT_TRUE(Menu.itOldIcon->isChecked());
    EXPECT_FALSE(Menu.itWhiteIcon->isChecked());
    Menu.itYellowIcon->trigger();
    EXPECT_EQ(Program.Config.OldIcon, 1);
    EXPECT_TRUE(Menu.itYellowIcon->isChecked());
    EXPECT_FALSE(Menu.itOldIcon->isChecked());
    EXPECT_EQ(ReadIniInteger(IniName, u"Config"_s, u"OldIcon"_s, -1), 1);
}

// Standby, shutdown and logoff: with backups only when they did not fail, without backups at
// once; the program ends with the end action for the window's destruction to perform.
TEST_F(TaskbarMenuTest, EndActionItems)
{
    Slots({{5, u"Evening"_s}});
    Program.AutoTasks[4]->BuProcess = asLogoff;
    // Due at any time of the day.
    Program.AutoTasks[4]->NextTime = 0;
    const QString evening = Dir.filePath(u"Evening.buj"_s);

    Menu.itStandbyNoBack->trigger();
    EXPECT_EQ(Login.Calls, QStringList {u"Sleep(suspend)"_s});
    EXPECT_TRUE(Jobs.Calls.empty());
    // Sleep follows failed backups too.
    Jobs.Script[evening] = {{brError}};
    Login.Calls.clear();
    Menu.itStandbyBack->trigger();
    EXPECT_EQ(Jobs.RunPaths(), QStringList {evening});
    EXPECT_EQ(Login.Calls, QStringList {u"Sleep(suspend)"_s});

    const struct
    {
        QAction* item;
        bool backupFails;
        bool ends;
        TDownMode mode;
    } cases[] = {
        {Menu.itBackupOff, true, false, dmNone},
        {Menu.itBackupOff, false, true, dmShutdown},
        {Menu.itBackupRestart, false, true, dmRestart},
        {Menu.itLogoffBack, true, false, dmNone},
        {Menu.itLogoffBack, false, true, dmLogOff},
        {Menu.itShutdownOff, true, true, dmPowerOff},
        {Menu.itShutdownRestart, true, true, dmRestart},
        {Menu.itLogoffNoBack, true, true, dmLogOff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.item->objectName()) + (c.backupFails ? " failing" : ""));
        Jobs.Script[evening] = {{c.backupFails ? brError : brOK}};
        Program.EndActions.DownTask = false;
        Form.ShowMainWindow(mpBackup);
        EXPECT_EQ(EndsTheLoop([&c] { c.item->trigger(); }), c.ends);
        EXPECT_EQ(Program.EndActions.DownTask, c.ends);
        if (c.ends) {
            EXPECT_EQ(Program.EndActions.LogOffMode, c.mode);
        }
    }
    Program.EndActions.DownTask = false;
    Form.ShowMainWindow(mpBackup);
    EXPECT_TRUE(EndsTheLoop([this] { Menu.itQuitProgram->trigger(); }));
    EXPECT_FALSE(Program.EndActions.DownTask);
}

// Told to stop while the backups before a shutdown or a logoff run: the program ends, and
// leaves the session as it is.
TEST_F(TaskbarMenuTest, StopSignalDuringTheBackupsEndsWithoutTheEndAction)
{
    Slots({{5, u"Evening"_s}});
    Program.AutoTasks[4]->BuProcess = asLogoff;
    Program.AutoTasks[4]->NextTime = 0;
    Jobs.DuringRun = [this] { Program.Interrupt(); };
    Form.ShowMainWindow(mpBackup);
    // Outside the event loop: what the item leaves is seen before the program's own end, which
    // the stop signal arranged, comes.
    Menu.itBackupOff->trigger();
    EXPECT_EQ(Jobs.RunPaths(), QStringList {Dir.filePath(u"Evening.buj"_s)});
    EXPECT_FALSE(Program.EndActions.DownTask);
    EXPECT_FALSE(Form.isVisible());
}

TEST_F(TaskbarMenuTest, ShowItems)
{
    Menu.itShowLog->trigger();
    Menu.pmiCheckUpdate1->trigger();
    EXPECT_TRUE(Services.Calls.contains(u"editor log"_s));
    EXPECT_TRUE(Services.Calls.contains(u"check for update"_s));

    Menu.itShowVersion->trigger();
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_EQ(Prompts.Messages[0].Msg, VersionInfoText());
    EXPECT_EQ(Prompts.Messages[0].Pos, CenterOnMainForm);
    EXPECT_EQ(Prompts.Messages[0].Monitor, dmPrimary);

    QDir().mkpath(Dir.filePath(u"qve-help"_s));
    for (const char* page : {"index.html", "qv-info.html"}) {
        QFile f(Dir.filePath(u"qve-help/"_s + QString::fromLatin1(page)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    test::TRecordingOpener opener;
    SetDesktopOpener(&opener);
    Menu.itShowHelp->trigger();
    Menu.itShowLicense->trigger();
    SetDesktopOpener(nullptr);
    ASSERT_EQ(opener.Urls.size(), 2);
    EXPECT_EQ(opener.Urls[0].toLocalFile(), Dir.filePath(u"qve-help/index.html"_s));
    EXPECT_EQ(opener.Urls[1].toLocalFile(), Dir.filePath(u"qve-help/qv-info.html"_s));
    EXPECT_EQ(Str(opener.Urls[1].fragment()), "license");
}

// "Restore files" starts the stand-alone restore from the program folder with the destination
// of the task shown, as one argument.
TEST_F(TaskbarMenuTest, RestoreFilesStartsTheStandAloneRestore)
{
    const QString stub = Dir.filePath(u"QvRecover"_s);
    QFile f(stub);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
            "mv \"$0.tmp\" \"$0.argv\"\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Program.FtpBackup = false;
    Form.BackupPage->edBuDest->setText(u"/media/backup disk/%date%/daily"_s);
    Menu.itRestFiles->trigger();
    const QString argv = stub + u".argv"_s;
    ASSERT_TRUE(QTest::qWaitFor([&argv] { return QFile::exists(argv); }, 20000));
    QFile out(argv);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll().toStdString(), "/path:/media/backup disk/\n");
}

// Closing the shown window by its own button: with "Keep running in background" the program
// hides in the notification area (the log viewer goes with the window); once an end action was
// asked for, the same close ends the program.
TEST_F(TaskbarMenuTest, ClosingTheMainWindow)
{
    const bool savedNotifications = ProgramSettings.ViewSettings.ShowNotifications;
    ProgramSettings.ViewSettings.ShowNotifications = true;
    QFile log(Dir.filePath(u"Daily.log"_s));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("a line of the log\n");
    log.close();

    Form.ShowMainWindow(mpBackup);
    Form.ShowLog(log.fileName(), false);
    const auto viewerShown = [this] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &Form && w->isVisible() && !qobject_cast<QMenu*>(w))
                return true;
        return false;
    };
    ASSERT_TRUE(viewerShown());
    Form.cbSysTray->setChecked(true);
    Services.Calls.clear();
    EXPECT_FALSE(EndsTheLoop([this] { CloseByTheWindowsButton(); }));
    EXPECT_FALSE(Form.isVisible());
    EXPECT_FALSE(viewerShown());
    EXPECT_FALSE(Program.EndActions.GoStandby);
    // Back from the notification area, the window comes without the viewer it had.
    Form.ShowMainWindow(mpBackup);
    EXPECT_FALSE(viewerShown());
    EXPECT_TRUE(Services.Calls.contains(u"tray |"_s + ProgramTitleText(3)
                                        + u"|will remain active to perform scheduled backups!"_s))
        << Str(Services.Calls.join(u'\n'));

    Form.ShowMainWindow(mpBackup);
    Program.EndActions.DownTask = true;
    Program.EndActions.LogOffMode = dmLogOff;
    EXPECT_TRUE(EndsTheLoop([this] { CloseByTheWindowsButton(); }));
    ProgramSettings.ViewSettings.ShowNotifications = savedNotifications;
}

} // namespace
