// The editor's navigation without its window: the help topic of every state, the shipped help
// pages at those topics, the home page setting, the version box and the items without action.

#include "editor/EditorNavigation.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/ProcessUtils.h"
#include "base/QvUtils.h"
#include "shell/SettingsFile.h"
#include "shell/VersionInfo.h"
#include "task/TaskData.h"

#include "DesktopOpenerDouble.h"
#include "EditorDoubles.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// The help pages as they ship, in the source tree beside the program's sources.
QString ShippedProgramDir()
{
    // The test's own source folder is tests/main/editor.
    QDir dir(QStringLiteral(QT_TESTCASE_SOURCEDIR));
    for (int i = 0; i < 3; ++i)
        dir.cdUp();
    return dir.filePath(u"apps/Qarvon"_s) + u'/';
}

// Installs a recording opener and the shipped program folder for the lifetime of the object.
class THelpScope
{
public:
    THelpScope()
        : FSavedPath(PrgPath)
    {
        PrgPath = ShippedProgramDir();
        SetDesktopOpener(&Opener);
    }
    ~THelpScope()
    {
        SetDesktopOpener(nullptr);
        PrgPath = FSavedPath;
    }
    test::TRecordingOpener Opener;

private:
    QString FSavedPath;
};

// What the window was asked to do, one line a step.
class TRecordingNavigationView : public TNavigationView
{
public:
    void FocusControl(const QString& name) override { Calls << u"focus "_s + name; }
    void ClickControl(const QString& name) override { Calls << u"click "_s + name; }
    void CheckControl(const QString& name) override { Calls << u"check "_s + name; }
    void SelectRow(const QString& name, int row) override
    {
        Calls << u"row %1 %2"_s.arg(name).arg(row);
    }
    void RunWindowHandler(TNavHandler handler) override
    {
        Calls << u"window %1"_s.arg(int(handler));
    }
    void SetTypesTabVisible(bool visible) override
    {
        Calls << (visible ? u"types shown"_s : u"types hidden"_s);
    }
    void ToolsDirsChosen() override { Calls << u"tree focused"_s; }
    bool SelectionFocused() const override { return Focused; }
    TSelectionPage CurrentSelectionPage() const override { return Page; }
    bool Focused = false;
    TSelectionPage Page = spSubDirs;
    QStringList Calls;
};

// The steps of a menu item, the editor's page calls and the window's in one list.
QStringList StepsOf(const TNavMenu& menu, const QStringList& path, const QString& text)
{
    TTaskData task;
    test::TRecordingEditorView view;
    TBackupEditor editor(task, view);
    TRecordingNavigationView nav;
    editor.Navigation().SetView(&nav);
    for (const TNavMenuItem& item : menu) {
        if (item.Path == path && item.Text == text) {
            editor.Navigation().RunSteps(item.Steps);
            QStringList calls = view.Calls;
            return calls + nav.Calls;
        }
    }
    return {u"<no item>"_s};
}

class TRecordingVersionBox : public TVersionInfoBox
{
public:
    void ShowVersionInfo(QPoint pos) override { Shown << pos; }
    QList<QPoint> Shown;
};

TEST(EditorNavigationTest, HelpTopicFollowsPageFocusAndDestination)
{
    struct TCase
    {
        TEditorPage page;
        bool selectionFocused;
        TSelectionPage selection;
        bool ftp;
        const char* topic;
    };
    const TCase cases[] = {
        {epSettings, true, spFiles, true, "qv-settings.html"},
        {epOptions, true, spTypes, true, "qv-options.html"},
        {epDirectories, true, spFiles, true, "qv-selections.html#filesel"},
        {epDirectories, true, spTypes, false, "qv-selections.html#types"},
        {epDirectories, true, spSubDirs, true, "qv-selections.html#subdir"},
        // The focus in the source list: the page of the task, by its destination.
        {epDirectories, false, spFiles, true, "qv-task.html#ftp"},
        {epDirectories, false, spTypes, false, "qv-task.html#budialog"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.topic);
        EXPECT_EQ(HelpTopicOf({c.page, c.selectionFocused, c.selection, c.ftp}),
                  QString::fromLatin1(c.topic));
    }
}

// Every topic the editor opens ships as a page with its anchor, and the opener gets the page
// with the anchor as fragment; a page that is missing says that help is not available.
TEST(EditorNavigationTest, ShippedPagesHoldEveryTopic)
{
    THelpScope scope;
    test::TScriptedPromptService prompts;
    const QStringList topics {u"qv-task.html#budialog"_s,
                              u"qv-task.html#ftp"_s,
                              u"qv-task.html"_s,
                              u"qv-settings.html"_s,
                              u"qv-options.html"_s,
                              u"qv-selections.html#filesel"_s,
                              u"qv-selections.html#types"_s,
                              u"qv-selections.html#subdir"_s,
                              u"qv-info.html#license"_s};
    for (const QString& topic : topics) {
        SCOPED_TRACE(topic.toStdString());
        const QString page = topic.section(u'#', 0, 0);
        const QString anchor = topic.section(u'#', 1);
        QFile file(GetHelpFileName() + page);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        if (!anchor.isEmpty()) {
            EXPECT_TRUE(html.contains(u"id=\""_s + anchor + u'"'));
        }
        scope.Opener.Urls.clear();
        ShowHelpTopic(topic);
        ASSERT_EQ(scope.Opener.Urls.size(), 1);
        EXPECT_EQ(scope.Opener.Urls[0].toLocalFile(), GetHelpFileName() + page);
        EXPECT_EQ(scope.Opener.Urls[0].fragment(), anchor);
    }
    EXPECT_TRUE(prompts.Asked.isEmpty());

    scope.Opener.Urls.clear();
    ShowHelpTopic(u"qv-none.html"_s);
    EXPECT_TRUE(scope.Opener.Urls.isEmpty());
    EXPECT_EQ(prompts.Asked, QStringList {u"Help is not available on this system!"_s});
}

// F1 and the help items through the editor: the state is read from the editor and its view.
TEST(EditorNavigationTest, HelpKeysOpenTheirTopics)
{
    THelpScope scope;
    test::TScriptedPromptService prompts;
    TTaskData task;
    test::TRecordingEditorView view;
    TBackupEditor editor(task, view);
    TEditorNavigation& nav = editor.Navigation();
    const auto opened = [&](const std::function<void()>& action) {
        scope.Opener.Urls.clear();
        action();
        if (scope.Opener.Urls.size() != 1)
            return QString();
        const QUrl url = scope.Opener.Urls[0];
        return QFileInfo(url.toLocalFile()).fileName()
            + (url.hasFragment() ? u'#' + url.fragment() : QString());
    };
    EXPECT_EQ(opened([&] { nav.FormKeyDown(Qt::Key_F1, false, false, {}); }),
              u"qv-task.html#budialog"_s);
    task.BuFtp = true;
    EXPECT_EQ(opened([&] { nav.FormKeyDown(Qt::Key_F1, false, false, {}); }),
              u"qv-task.html#ftp"_s);
    view.MainPage = epOptions;
    EXPECT_EQ(opened([&] { nav.itmHelpBackupClick(); }), u"qv-options.html"_s);
    EXPECT_EQ(opened([&] { nav.FormKeyDown(Qt::Key_F2, false, false, {}); }), u"qv-task.html"_s);
    EXPECT_EQ(opened([&] { nav.RunHandler(nhHelpLicense); }), u"qv-info.html#license"_s);
    // With Ctrl or Shift held F1 is no key of the editor.
    scope.Opener.Urls.clear();
    EXPECT_FALSE(nav.FormKeyDown(Qt::Key_F1, true, false, {}));
    EXPECT_FALSE(nav.FormKeyDown(Qt::Key_F1, false, true, {}));
    EXPECT_TRUE(scope.Opener.Urls.isEmpty());
    EXPECT_TRUE(prompts.Asked.isEmpty());
}

// Only a web address with a host is ever handed to the desktop.
TEST(EditorNavigationTest, HomepageTakesOnlyWebAddresses)
{
    struct TCase
    {
        const char* setting;
        const char* url;
    };
    const TCase cases[] = {
        {"", ""},
        {"   ", ""},
        {"https://qarvon.example/", "https://qarvon.example/"},
        {" http://qarvon.example/start ", "http://qarvon.example/start"},
        {"HTTPS://qarvon.example", "https://qarvon.example"},
        {"file:///usr/bin/xterm", ""},
        {"/usr/bin/xterm", ""},
        {"javascript:alert(1)", ""},
        {"ftp://qarvon.example/", ""},
        {"http://", ""},
        {"http://exa mple.org/", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(WebAddress(QString::fromLatin1(c.setting)).toString(),
                  QString::fromLatin1(c.url));
    }
}

// The address lives in the program settings, key "Homepage" of [Config], empty by default.
TEST(EditorNavigationTest, HomepageSettingIsReadAndWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList saved {PrgPath,       CfgName,       IniName,
                             ActiveTaskDir, ActiveTempDir, ProgramLogName};
    PrgPath = dir.filePath(u"prog/"_s);
    CfgName = dir.filePath(u"Qarvon.cfg"_s);
    const QString ini = dir.filePath(u"Qarvon.ini"_s);
    TMainConfig main;
    main.DefTaskDir = dir.filePath(u"tasks/"_s);
    TQvSettings settings;
    SetDefaultSettings(settings);
    EXPECT_TRUE(settings.OtherSettings.Homepage.isEmpty());
    test::WriteFile(ini, "[Config]\nHomepage=https://qarvon.example/help\n");
    ASSERT_TRUE(LoadSettingsFile(ini, settings, main));
    EXPECT_EQ(settings.OtherSettings.Homepage, u"https://qarvon.example/help"_s);
    settings.OtherSettings.Homepage = u"https://qarvon.example/"_s;
    SaveSettingsFile(settings, main);
    EXPECT_EQ(ReadIniString(ini, u"Config"_s, u"Homepage"_s, u"<missing>"_s),
              u"https://qarvon.example/"_s);
    test::WriteFile(ini, "[Config]\nWaitTime=3\n");
    ASSERT_TRUE(LoadSettingsFile(ini, settings, main));
    EXPECT_TRUE(settings.OtherSettings.Homepage.isEmpty());
    PrgPath = saved[0];
    CfgName = saved[1];
    IniName = saved[2];
    ActiveTaskDir = saved[3];
    ActiveTempDir = saved[4];
    ProgramLogName = saved[5];
}

TEST(EditorNavigationTest, HomepageOpensTheSettingAndReportsAFailure)
{
    test::TRecordingOpener opener;
    SetDesktopOpener(&opener);
    test::TScriptedPromptService prompts;
    const QString saved = ProgramSettings.OtherSettings.Homepage;
    TTaskData task;
    test::TRecordingEditorView view;
    TBackupEditor editor(task, view);
    TEditorNavigation& nav = editor.Navigation();

    ProgramSettings.OtherSettings.Homepage.clear();
    nav.HomepageItemClick();
    EXPECT_TRUE(opener.Urls.isEmpty());

    ProgramSettings.OtherSettings.Homepage = u"https://qarvon.example/"_s;
    nav.HomepageItemClick();
    ASSERT_EQ(opener.Urls.size(), 1);
    EXPECT_EQ(opener.Urls[0], QUrl(u"https://qarvon.example/"_s));
    EXPECT_TRUE(prompts.Asked.isEmpty());

    opener.Answer = false;
    nav.HomepageItemClick();
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Type, mdtError);
    EXPECT_TRUE(prompts.Messages[0].Msg.contains(u"https://qarvon.example/"_s));

    ProgramSettings.OtherSettings.Homepage = saved;
    SetDesktopOpener(nullptr);
}

// "Version" and the info button: the program's version box, centred on the active window's
// monitor, unless another box was installed.
TEST(EditorNavigationTest, VersionBoxShowsTheProgramsBoxOrTheInstalledOne)
{
    test::TScriptedPromptService prompts;
    TTaskData task;
    test::TRecordingEditorView view;
    TBackupEditor editor(task, view);
    TEditorNavigation& nav = editor.Navigation();
    nav.RunHandler(nhVersion);
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Msg, VersionInfoText());
    EXPECT_TRUE(prompts.Messages[0].Msg.startsWith(ProgramTitleText(4)));
    EXPECT_EQ(prompts.Messages[0].Type, mdtInformation);
    EXPECT_EQ(prompts.Messages[0].Pos, CenterOnMainForm);
    EXPECT_EQ(prompts.Messages[0].Monitor, dmActiveForm);

    TRecordingVersionBox box;
    nav.SetVersionInfo(&box);
    nav.InfoItemClick();
    EXPECT_EQ(box.Shown, QList<QPoint> {view.AnchorPos(eaCentre)});
    EXPECT_EQ(prompts.Messages.size(), 1u);
    nav.SetVersionInfo(nullptr);
    nav.InfoItemClick();
    EXPECT_EQ(prompts.Messages.size(), 2u);
}

// Items run their steps in order: pages first, then the window's controls by name.
TEST(EditorNavigationTest, ItemsRunTheirSteps)
{
    const TNavMenu helper = HelperMenuItems();
    EXPECT_EQ(StepsOf(helper, {u"Backup destination"_s, u"Local or network"_s},
                      u"Edit backup destination directory"_s),
              (QStringList {u"check rbWin"_s, u"focus BuZiel"_s}));
    EXPECT_EQ(StepsOf(helper, {u"Task settings"_s, u"Backup method"_s, u"Zip archive(s)"_s},
                      u"Separated by subdirectory"_s),
              (QStringList {u"main 1"_s, u"check rbZip"_s, u"check rbZipOrg"_s}));
    EXPECT_EQ(StepsOf(helper, {u"Directories to be backed up"_s},
                      u"Remove selected directory from task"_s),
              (QStringList {u"tools 0"_s, u"main 0"_s, u"selection 0"_s, u"types shown"_s,
                            u"focus DirTreeView"_s, u"click RemBtn"_s}));
    // Without a selected entry the types are there to be shown.
    EXPECT_EQ(StepsOf(helper, {u"Detailed selections"_s, u"Preconfigured file type lists"_s},
                      u"Remove"_s),
              (QStringList {u"main 0"_s, u"selection 2"_s, u"tools 1"_s, u"types shown"_s,
                            u"focus FilterListe"_s, u"click DelFilterBtn"_s}));
    EXPECT_EQ(StepsOf(helper, {u"Other options"_s, u"Miscellaneous"_s}, u"Power options"_s),
              (QStringList {u"main 2"_s, u"row lbOptions 13"_s}));
    const TNavMenu task = TaskMenuItems();
    EXPECT_EQ(StepsOf(task, {}, u"Log settings"_s),
              (QStringList {u"main 2"_s, u"row lbOptions 3"_s}));
    EXPECT_EQ(StepsOf(task, {}, u"Start backup"_s), QStringList {u"click StartBtn"_s});

    // The window's own keys go to the window; the tools page chosen by the user focuses the tree.
    TTaskData data;
    test::TRecordingEditorView view;
    TBackupEditor editor(data, view);
    TRecordingNavigationView nav;
    editor.Navigation().SetView(&nav);
    for (int key : {int(Qt::Key_F10), int(Qt::Key_F11), int(Qt::Key_F12)})
        EXPECT_TRUE(editor.Navigation().FormKeyDown(key, false, false, {}));
    editor.Navigation().pcToolsChange(tpFileTypes);
    editor.Navigation().pcToolsChange(tpDirs);
    EXPECT_EQ(nav.Calls,
              (QStringList {u"window %1"_s.arg(int(nhMainMenu)), u"window %1"_s.arg(int(nhHint)),
                            u"window %1"_s.arg(int(nhHelperMenu)), u"tree focused"_s}));
    // The help topic reads the view's focus and page.
    nav.Focused = true;
    nav.Page = spTypes;
    EXPECT_EQ(editor.Navigation().HelpTopic(), u"qv-selections.html#types"_s);
}

// The items that have nothing to do are exactly these four, disabled; every other item acts.
TEST(EditorNavigationTest, ItemsWithoutActionAreDisabled)
{
    std::set<QString> disabled;
    for (const TNavMenu& menu : {HelperMenuItems(), TaskMenuItems(), HelpMenuItems()}) {
        for (const TNavMenuItem& item : menu) {
            if (!item.Enabled) {
                disabled.insert(item.Text);
                EXPECT_TRUE(item.Steps.isEmpty()) << item.Text.toStdString();
            } else if (item.Text != u"Cancel"_s) {
                EXPECT_FALSE(item.Steps.isEmpty()) << item.Text.toStdString();
            }
        }
    }
    EXPECT_EQ(disabled,
              (std::set<QString> {u"Changelog"_s, u"References"_s, u"FTP connection"_s,
                                  u"Name of zip archive"_s}));
}

// The page switches the user makes: refused without a selected entry; the tools page follows
// the selection page.
TEST(EditorNavigationTest, SelectionSwitchesNeedAnEntryAndMoveTheTools)
{
    TTaskData task;
    test::TRecordingEditorView view;
    TBackupEditor editor(task, view);
    TEditorNavigation& nav = editor.Navigation();
    EXPECT_FALSE(nav.pcSelectionChanging());
    EXPECT_TRUE(nav.TypesTabShown());
    view.Calls.clear();
    nav.pcSelectionChange(spTypes);
    nav.pcSelectionChange(spFiles);
    nav.pcSelectionMouseDown(spFiles);
    nav.pcSelectionMouseDown(spTypes);
    EXPECT_EQ(view.Calls, (QStringList {u"tools 1"_s, u"tools 0"_s, u"tools 1"_s}));

    // Without a selected entry Ctrl+Y shows the types; the steps of the key in order.
    view.Calls.clear();
    EXPECT_TRUE(nav.FormKeyDown(Qt::Key_Y, true, false, {}));
    EXPECT_EQ(view.Calls, (QStringList {u"main 0"_s, u"selection 2"_s, u"tools 1"_s}));
    // Return is the editor's only on the drive-identifier panel.
    EXPECT_FALSE(nav.FormKeyDown(Qt::Key_Return, false, false, u"BuZiel"_s));
}

} // namespace
} // namespace qv
