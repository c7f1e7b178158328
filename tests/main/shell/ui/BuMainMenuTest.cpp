// The main window's menus as the user reaches them: the items are found by their captions and
// triggered; the companions are stand-ins in a temporary program folder, the help folder is the
// one that ships, the desktop and the later services are recording doubles.

#include "shell/ui/BuMain.h"

#include "DesktopOpenerDouble.h"
#include "ScriptedPrompts.h"
#include "ShellDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/LangUtils.h"
#include "base/QvUtils.h"
#include "base/WinUtils.h"
#include "shell/ui/BackupPage.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace qv;
using namespace Qt::StringLiterals;
using test::Str;

namespace {

class TMenuServices : public test::TRecordingServices
{
public:
    void ResetEditorPlacement(int flags) override
    {
        Calls << QStringLiteral("editor placement %1").arg(flags);
    }
    void UpdateEditorLanguage() override { Calls << u"editor language"_s; }
    void ExportSettings() override { Calls << u"export"_s; }
    void CheckForUpdate() override { Calls << u"check for update"_s; }
};

// The captions of a menu's items, separators as "-".
QStringList Captions(const QMenu* menu)
{
    QStringList captions;
    for (const QAction* action : menu->actions())
        captions << (action->isSeparator() ? u"-"_s : action->text());
    return captions;
}

QAction* Item(const QMenu* menu, const QString& caption)
{
    for (QAction* action : menu->actions())
        if (action->text() == caption)
            return action;
    return nullptr;
}

QMenu* SubMenu(const QMenu* menu, const QString& caption)
{
    QAction* action = Item(menu, caption);
    return action ? action->menu() : nullptr;
}

class BuMainMenuTest : public ::testing::Test
{
protected:
    TMenuServices Services;
    test::TScriptedJobRunner Jobs;
    TMainProgram Program {test::ProgramEnvironment(Services, Jobs)};
    TBuMainForm Form {Program};
    QTemporaryDir Dir;
    QString SavedPrgPath = PrgPath;
    test::TRecordingOpener Opener;
    test::TScriptedPromptService Prompts;

    void SetUp() override
    {
        QApplication::setQuitOnLastWindowClosed(false);
        Form.PrinterNames = [] { return QStringList(); };
        ASSERT_TRUE(Dir.isValid());
        PrgPath = Dir.path() + u'/';
        ASSERT_TRUE(QFile::link(QStringLiteral(QV_HELP_DIR), PrgPath + u"qve-help"_s));
        SetDesktopOpener(&Opener);
    }
    void TearDown() override
    {
        SetDesktopOpener(nullptr);
        PrgPath = SavedPrgPath;
        QApplication::setQuitOnLastWindowClosed(true);
    }
    // Triggers the item Path ("View/Set to default size") of the main menu.
    void Trigger(const QString& path)
    {
        QMenu* menu = Form.pmMain;
        const QStringList parts = path.split(u'/');
        for (qsizetype i = 0; i + 1 < parts.size() && menu; ++i)
            menu = SubMenu(menu, parts[i]);
        ASSERT_NE(menu, nullptr) << Str(path);
        emit menu->aboutToShow();
        QAction* item = Item(menu, parts.last());
        ASSERT_NE(item, nullptr) << Str(path) << " in " << Str(Captions(menu).join(u'|'));
        item->trigger();
    }
};

// The suite's companions first, seven items, the restore program's two ways in a submenu of
// their own; "Restore files" passes the destination field cut before its placeholder.
TEST_F(BuMainMenuTest, UtilitiesMenuStartsTheCompanions)
{
    EXPECT_EQ(Captions(Form.pmUtils).mid(0, 7),
              (QStringList {u"Configure backup schedules"_s, u"External Restore program"_s, u"-"_s,
                            u"Start Backup under different account"_s, u"Thunderbird mail backup"_s,
                            u"Portable device backup"_s, u"Real time backup with QvSentinel"_s}));
    QMenu* restore = SubMenu(Form.pmUtils, u"External Restore program"_s);
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(Captions(restore), (QStringList {u"Restore files"_s, u"Restore from zip archive"_s}));

    test::WriteFile(PrgPath + u"QvRecover"_s,
                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/argv.part\"\n"
                    "mv \"$(dirname \"$0\")/argv.part\" \"$(dirname \"$0\")/argv.txt\"\n",
                    mode_t(0755));
    Form.BackupPage->edBuDest->setText(u"/media/anna/My Disk/%date%/"_s);
    Program.FtpBackup = false;
    Item(restore, u"Restore files"_s)->trigger();
    const QString argv = PrgPath + u"argv.txt"_s;
    ASSERT_TRUE(test::RunEventsUntil([&argv] { return QFile::exists(argv); }));
    EXPECT_EQ(test::ReadAll(argv), "/path:/media/anna/My Disk/\n");

    // A companion that is not there is named as the menu starts it.
    Item(Form.pmUtils, u"Portable device backup"_s)->trigger();
    EXPECT_EQ(Prompts.Asked, QStringList {u"Program \"QvDeviceSaver\" not found!"_s});
}

// "Set to default position" and then "Set to default size" leave the window at 50, 50 with its
// design client size, and the record says so, so that a window shown again comes back there.
TEST_F(BuMainMenuTest, DefaultPositionAndSize)
{
    Form.ShowMainWindow(mpBackup);
    Form.move(200, 120);
    Form.resize(1000, 700);
    Services.Calls.clear();
    Trigger(u"View/Set to default position"_s);
    Trigger(u"View/Set to default size"_s);
    EXPECT_TRUE(test::RunEventsUntil([this] { return Form.pos() == QPoint(50, 50); }))
        << Form.pos().x() << "," << Form.pos().y();
    EXPECT_EQ(Form.size(), QSize(Form.DefWidth, Form.DefHeight));
    EXPECT_EQ(Services.Calls, (QStringList {u"editor placement 1"_s, u"editor placement 2"_s}));
    const TFormPos& pos = Program.Config.FormPos;
    EXPECT_EQ(QPoint(pos.xprim, pos.yprim), QPoint(50, 50));
    EXPECT_EQ(QSize(pos.w, pos.h), QSize(Form.DefWidth, Form.DefHeight));

    // Reset while hidden: it reappears at the first place.
    Form.hide();
    Form.move(300, 200);
    Program.ResetWindowPlacement(1);
    Form.ShowMainWindow(mpBackup);
    EXPECT_TRUE(test::RunEventsUntil([this] { return Form.pos() == QPoint(50, 50); }))
        << Form.pos().x() << "," << Form.pos().y();
    Form.hide();
}

// The help items: F1 opens the topic of the page shown under its caption, F2 the contents, and
// the licence its section; the web pages are offered only with an address, the donation never.
TEST_F(BuMainMenuTest, HelpItems)
{
    Form.ShowMainWindow(mpBackup);
    Form.SetHelpContext(u"Verify"_s, mpVerify);
    QMenu* help = SubMenu(Form.pmMain, u"Help"_s);
    ASSERT_NE(help, nullptr);
    emit help->aboutToShow();
    EXPECT_EQ(Captions(help).first(), u"Verify"_s);
    Form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
    QTest::keyClick(&Form, Qt::Key_F1);
    QTest::keyClick(&Form, Qt::Key_F2);
    Trigger(u"Help/License"_s);
    ASSERT_EQ(Opener.Urls.size(), 3) << Str(Prompts.Asked.join(u'|'));
    const QString pages = PrgPath + u"qve-help/"_s;
    EXPECT_EQ(Opener.Urls[0].toLocalFile(), pages + u"qv-panel.html"_s);
    EXPECT_EQ(Opener.Urls[0].fragment(), u"verify"_s);
    EXPECT_EQ(Opener.Urls[1].toLocalFile(), pages + u"index.html"_s);
    EXPECT_EQ(Opener.Urls[2].toLocalFile(), pages + u"qv-info.html"_s);
    EXPECT_EQ(Opener.Urls[2].fragment(), u"license"_s);
    EXPECT_TRUE(Prompts.Asked.isEmpty());

    const TQvOtherSettings saved = ProgramSettings.OtherSettings;
    ProgramSettings.OtherSettings.Homepage.clear();
    ProgramSettings.OtherSettings.DownloadPage = u"https://qarvon.example/download"_s;
    emit help->aboutToShow();
    EXPECT_FALSE(Item(help, u"Homepage"_s)->isVisible());
    EXPECT_TRUE(Item(help, u"Download"_s)->isVisible());
    EXPECT_FALSE(Item(help, u"Donate"_s)->isVisible());
    Trigger(u"Help/Download"_s);
    EXPECT_EQ(Opener.Urls.last(), QUrl(u"https://qarvon.example/download"_s));
    ProgramSettings.OtherSettings = saved;

    Trigger(u"Help/Check for update ..."_s);
    Trigger(u"Help/References"_s);
    EXPECT_TRUE(Services.Calls.contains(u"check for update"_s));
    ASSERT_EQ(Prompts.Asked.size(), 1);
    EXPECT_TRUE(Prompts.Asked[0].contains(u"zlib"_s));
    Form.hide();
}

// The preference pages in their order, the printer page only with a printer; export and import
// reach the services, the import after its question.
TEST_F(BuMainMenuTest, PreferencesExportAndImport)
{
    QMenu* preferences = SubMenu(Form.pmMain, u"Preferences"_s);
    ASSERT_NE(preferences, nullptr);
    const QStringList pages {u"View ..."_s,         u"Program start ..."_s,   u"Shutdown ..."_s,
                             u"Copy options ..."_s, u"Security copies ..."_s, u"Log file ..."_s,
                             u"Printer ..."_s,      u"Directories ..."_s,     u"Other ..."_s};
    EXPECT_EQ(Captions(preferences).mid(0, 9), pages);
    const QString savedPrinter = ProgramSettings.PrinterSettings.PrtName;
    ProgramSettings.PrinterSettings.PrtName = u"Office"_s;
    for (const QString& page : pages)
        Trigger(u"Preferences/"_s + page);
    QStringList expected;
    for (int i = 0; i < 9; ++i)
        expected << QStringLiteral("preferences %1").arg(i);
    EXPECT_EQ(Services.Calls, expected);
    ProgramSettings.PrinterSettings.PrtName.clear();
    emit preferences->aboutToShow();
    EXPECT_FALSE(Item(preferences, u"Printer ..."_s)->isEnabled());
    ProgramSettings.PrinterSettings.PrtName = savedPrinter;

    Services.Calls.clear();
    Prompts.ChoiceAnswers = {256};
    Trigger(u"Tasks and preferences/Export"_s);
    Trigger(u"Tasks and preferences/Import"_s);
    EXPECT_EQ(Services.Calls, (QStringList {u"export"_s, u"import 1"_s}));
}

// A language of the menu: stored, and the window anew in it: the menus built again (the old ones
// go), the page shown built again, the check box as wide as its caption and a margin. The
// language in use again changes nothing.
TEST_F(BuMainMenuTest, LanguageMenu)
{
    QTemporaryDir cfg;
    ASSERT_TRUE(cfg.isValid());
    const QString savedCfg = CfgName;
    const TLangCodeString savedLang = CurrentLangCode;
    CfgName = cfg.filePath(u"Qarvon.cfg"_s);
    CurrentLangCode = u"en"_s;
    Form.ShowMainWindow(mpBackup);
    Form.ShowMainPage(mpVerify);
    QMenu* language = SubMenu(Form.pmMain, u"Language"_s);
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(Captions(language).size(), 11);
    QAction* english = Item(language, u"English"_s);
    ASSERT_NE(english, nullptr);
    int checked = 0;
    for (const QAction* item : language->actions())
        checked += item->isChecked() ? 1 : 0;
    EXPECT_EQ(checked, 1);

    QPointer<QMenu> oldMenu = Form.pmMain;
    Services.Calls.clear();
    english->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(CfgName));
    EXPECT_TRUE(Services.Calls.isEmpty());
    EXPECT_EQ(Form.pmMain, oldMenu.data());

    Item(language, u"German"_s)->trigger();
    ASSERT_TRUE(test::RunEventsUntil([&oldMenu] { return oldMenu.isNull(); }));
    EXPECT_EQ(ReadIniString(CfgName, u"Language"_s, u"LangID"_s, QString()), u"de"_s);
    EXPECT_EQ(Services.Calls, (QStringList {u"editor language"_s, u"tools page 1"_s}));
    QMenu* rebuilt = SubMenu(Form.pmMain, u"Language"_s);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(Captions(rebuilt).size(), 11);
    EXPECT_TRUE(Item(rebuilt, u"German"_s)->isChecked());
    EXPECT_EQ(Captions(Form.pmUtils).value(6), u"Real time backup with QvSentinel"_s);
    EXPECT_EQ(Form.windowTitle(), MakeCaption(u"Control Panel"_s, QString()));
    // The keys of the help items belong to the new menu only.
    int f1 = 0;
    for (const QAction* action : Form.actions())
        f1 += action->shortcut() == QKeySequence(Qt::Key_F1) ? 1 : 0;
    EXPECT_EQ(f1, 1);
    EXPECT_EQ(Form.cbSysTray->width(),
              TextWidthInFont(Form.cbSysTray->text(), Form.cbSysTray->font()) + 30);

    ChangeLanguage(savedLang);
    CfgName = savedCfg;
    Form.hide();
}

// After a switch of language the side buttons, the title panel and the status bar show the texts
// of the new language: the texts they had before (here marked as stale) are all replaced.
TEST_F(BuMainMenuTest, LanguageSwitchRenewsTheWindowTexts)
{
    QTemporaryDir cfg;
    ASSERT_TRUE(cfg.isValid());
    const QString savedCfg = CfgName;
    const TLangCodeString savedLang = CurrentLangCode;
    CfgName = cfg.filePath(u"Qarvon.cfg"_s);
    CurrentLangCode = u"en"_s;
    const QString savedPrinter = ProgramSettings.PrinterSettings.PrtName;
    ProgramSettings.PrinterSettings.PrtName = u"Office"_s;
    const QString stale = u"stale"_s;
    for (QToolButton* button : {Form.sbBackup, Form.sbAuto, Form.sbTools, Form.sbScheduler}) {
        button->setText(stale);
        button->setToolTip(stale);
    }
    for (QToolButton* button : {Form.sbErrorStatus, Form.sbUtils, Form.sbMenu})
        button->setToolTip(stale);
    Form.cbSysTray->setText(stale);
    for (QLabel* panel : {Form.sbProgram, Form.sbUser, Form.sbPrinter})
        panel->setText(stale);

    Program.SetLanguageClick(u"de"_s);
    EXPECT_EQ(Form.sbBackup->text(), u"Backups"_s);
    EXPECT_EQ(Form.sbBackup->toolTip(), u"Manage backup tasks"_s);
    EXPECT_EQ(Form.sbAuto->text(), u"Time schedules"_s);
    EXPECT_EQ(Form.sbAuto->toolTip(), u"Configure backup time schedules"_s);
    EXPECT_EQ(Form.sbTools->text(), u"Tools"_s);
    EXPECT_EQ(Form.sbTools->toolTip(), u"Restore, Verify and Cleanup"_s);
    EXPECT_EQ(Form.sbScheduler->text(), u" Timers "_s);
    EXPECT_EQ(Form.sbScheduler->toolTip(), u"Use the user's systemd timers"_s);
    EXPECT_EQ(Form.sbErrorStatus->toolTip(), u"Errors have occurred"_s);
    EXPECT_EQ(Form.sbUtils->toolTip(), u"Run utility program"_s);
    EXPECT_EQ(Form.sbMenu->toolTip(), u"Open menu"_s);
    EXPECT_EQ(Form.cbSysTray->text(), u"Keep running in background"_s);
    EXPECT_EQ(Form.sbProgram->text(), ProgramTitleText(4));
    EXPECT_EQ(Form.sbUser->text(), UserNameText());
    EXPECT_EQ(Form.sbPrinter->text(), u"Printer: Office"_s);

    ProgramSettings.PrinterSettings.PrtName = savedPrinter;
    ChangeLanguage(savedLang);
    CfgName = savedCfg;
}

} // namespace
