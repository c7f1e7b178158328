// The editor window's navigation on a real window: the keys it previews (page and focus), the
// helper, task and help menus, the page switches the user makes, F11's hint and the help
// topics through a recording opener.

#include "editor/ui/EditorMenus.h"

#include "base/BuConsts.h"
#include "base/InitProg.h"
#include "base/ProcessUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "editor/ui/BackupForm.h"
#include "editor/ui/SourceListBox.h"

#include "DesktopOpenerDouble.h"
#include "ScriptedPrompts.h"
#ifndef QV_TEST_SUPPORT_DIR
// The support folder beside this test's folder, where the task-file script lies.
#define QV_TEST_SUPPORT_DIR QT_TESTCASE_SOURCEDIR "/../../../support"
#endif
#include "TaskFixture.h"
#include "TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv::test {
namespace {

// Drives the editor's keys, menus, tabs and help with widget events and triggered actions, then
// reads back which pages are shown and which control has the focus. The fixture creates a source
// and a destination folder, writes a task file over them and opens the form on it. Open also
// stores the menus that InstallEditorNavigation returns, so FMenus belongs to the form opened
// last. Tests that change a global, such as PrgPath or the homepage address, put it back at their
// end.
class TRecordingVersionBox : public TVersionInfoBox
{
public:
    void ShowVersionInfo(QPoint /*pos*/) override { ++Shown; }
    int Shown = 0;
};

// The item Text below the submenus Path of Menu; null when there is none.
QAction* MenuItem(QMenu* menu, const QStringList& path, const QString& text)
{
    // Each pass goes one level down: {"Detailed selections", "Files"} finds the first submenu in
    // the top menu and the second one inside it. An empty path skips the loop, and the text is
    // looked up in the menu itself, as for "License".
    for (const QString& part : path) {
        QMenu* sub = nullptr;
        for (QAction* a : menu->actions()) {
            // Texts are compared whole, so a mnemonic "&" in an action's text would make the
            // search miss it. If two submenus share a title, the last one is taken.
            if (a->menu() && a->text() == part)
                sub = a->menu();
        }
        if (!sub)
            return nullptr;
        menu = sub;
    }
    for (QAction* a : menu->actions()) {
        // Entries that open a submenu are passed over, so a submenu title is not mistaken for an
        // item of the same text. Here the first match wins.
        if (!a->menu() && a->text() == text)
            return a;
    }
    return nullptr;
}

class EditorMenusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FSource = FDir.filePath(u"source"_s);
        // mkpath creates the source folder along with "sub", so both files below have a folder to
        // go into.
        ASSERT_TRUE(QDir().mkpath(FSource + u"/sub"_s));
        WriteFile(FSource + u"/a.txt"_s, "a");
        WriteFile(FSource + u"/sub/b.doc"_s, "bb");
        FDest = FDir.filePath(u"dest"_s);
        ASSERT_TRUE(QDir().mkpath(FDest));
    }

    // Writes a task with one source folder and returns its path. The optional object is handed to
    // SourceFixture with the folder, so a test can set single fields of the entry, such as its
    // kind and filter.
    QString WriteTask(const QString& name, const QJsonObject& source = {})
    {
        const QString path = FDir.filePath(name);
        WriteTaskFixture(path,
                         {{u"destination"_s, FDest},
                          {u"sources"_s, QJsonArray {SourceFixture(FSource, source)}}});
        return path;
    }

    // The editor with its navigation, opened on Task (none: a new task), shown and active.
    std::unique_ptr<TBackupForm> Open(const QString& task)
    {
        auto form = std::make_unique<TBackupForm>();
        // Nothing here loads the task explicitly: it is read in the course of showing the form, so
        // the navigation and the task name have to be in place before show().
        FMenus = InstallEditorNavigation(*form);
        form->Task().ActTaskName = task;
        form->show();
        form->activateWindow();
        // Focus checks need an active window, because focusWidget() gives null for an inactive
        // application. This is an EXPECT because the fatal gtest checks can only be used in
        // functions that return void, and this one returns the form.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        EXPECT_FALSE(form->IsOpening());
        return form;
    }

    // Gives the control the focus and sends it the key. The event is addressed to the control, not
    // to the window, so the editor acts on it only if it previews the keys of its children.
    static void Press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        target->setFocus();
        QTest::keyClick(target, key, mods);
    }
    // The focus is on the control Name or inside it (a group); while the window has no such
    // control yet it stayed on Before.
    static void ExpectFocusIn(TBackupForm& form, const QString& name, QWidget* before)
    {
        QWidget* focused = QApplication::focusWidget();
        auto* control = form.findChild<QWidget*>(name);
        if (!control) {
            EXPECT_EQ(focused, before) << name.toStdString();
            return;
        }
        EXPECT_TRUE(focused && (focused == control || control->isAncestorOf(focused)))
            << name.toStdString() << " " << (focused ? focused->objectName().toStdString() : "");
    }
    static QString Focused()
    {
        QWidget* w = QApplication::focusWidget();
        // A lost focus gives an empty name, so the comparison in the test fails instead of a null
        // pointer being used.
        return w ? w->objectName() : QString();
    }

    void TearDown() override
    {
        // Closes popup menus that a test left open, for instance when a failed assertion ended it
        // early. An open popup takes mouse and keyboard input and would disturb the next test.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* menu = qobject_cast<QMenu*>(w))
                menu->close();
        }
    }

    QTemporaryDir FDir;
    QString FSource;
    QString FDest;
    TScriptedPromptService FPrompts;
    // Null until Open has run; the fixture does not delete it.
    TEditorMenus* FMenus = nullptr;
};

// The keys from inside an editable control: the page each shows and the control it focuses.
TEST_F(EditorMenusTest, KeysShowPagesAndFocusControls)
{
    auto form = Open(WriteTask(u"Task.buj"_s));
    ASSERT_GE(form->Editor().SelectedIndex(), 0);
    struct TCase
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int main;
        int selection;
        int tools;
        const char* focus;
    };
    // The columns are the expected main page, selection page, tools page and focus. Of these keys
    // only Ctrl+Y, which leads to selection page 2, goes with tools page 1. Ctrl+F and Ctrl+Y name
    // BuZiel because the focus stays where the key was pressed.
    const TCase cases[] = {
        {"ctrl+b", Qt::Key_B, Qt::ControlModifier, 0, 0, 0, "SelectedDirBox"},
        {"ctrl+u", Qt::Key_U, Qt::ControlModifier, 0, 0, 0, "rbExcludeDirs"},
        {"ctrl+f", Qt::Key_F, Qt::ControlModifier, 0, 1, 0, "BuZiel"},
        {"ctrl+y", Qt::Key_Y, Qt::ControlModifier, 0, 2, 1, "BuZiel"},
        {"ctrl+s", Qt::Key_S, Qt::ControlModifier, 1, 0, 0, "gbDestMode"},
        {"ctrl+o", Qt::Key_O, Qt::ControlModifier, 2, 0, 0, "gbSync"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every round starts on main page 1, so the cases that end on page 0 or 2 prove a switch.
        // Ctrl+S ends where it started and is told apart by the focus.
        form->pcMain->setCurrentIndex(1);
        form->pcSelection->setCurrentIndex(0);
        form->pcTools->setCurrentIndex(0);
        Press(form->BuZiel, c.key, c.mods);
        EXPECT_EQ(form->pcMain->currentIndex(), c.main);
        // The zeros for the inner pages in the Ctrl+S and Ctrl+O rows are not compared; those two
        // leave the first main page out of view.
        if (c.main == 0) {
            EXPECT_EQ(form->pcSelection->currentIndex(), c.selection);
            EXPECT_EQ(form->pcTools->currentIndex(), c.tools);
        }
        ExpectFocusIn(*form, QString::fromLatin1(c.focus), form->BuZiel);
    }
    // A key that is not the editor's reaches the control.
    form->BuZiel->setEditText(QString());
    // The text was emptied before, so "x" shows that the key arrived exactly once. A preview that
    // swallowed plain keys would leave the field empty.
    Press(form->BuZiel, Qt::Key_X);
    EXPECT_EQ(form->BuZiel->currentText(), u"x"_s);

    Press(form->BuZiel, Qt::Key_F12);
    // Visibility is read right after the key press, so the menu has to be popped up without
    // waiting for a choice; a blocking menu would hold the test here.
    EXPECT_TRUE(FMenus->pmHelper->isVisible());
    FMenus->pmHelper->close();
    Press(form->BuZiel, Qt::Key_F10);
    EXPECT_TRUE(form->pmMain->isVisible());
    form->pmMain->close();
}

// An entry of selected files has no types page: Ctrl+Y and the items under "Types" show only
// the first main page.
TEST_F(EditorMenusTest, TypesStayAwayForAnEntryOfFiles)
{
    auto form = Open(WriteTask(u"Files.buj"_s, {{u"kind"_s, 1}, {u"filter"_s, u"a.txt"_s}}));
    ASSERT_GE(form->Editor().SelectedIndex(), 0);
    const int types = form->pcSelection->indexOf(form->tsTypes);
    form->pcMain->setCurrentIndex(1);
    Press(form->BuZiel, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(form->pcMain->currentIndex(), 0);
    EXPECT_EQ(form->pcSelection->currentIndex(), 0);
    EXPECT_FALSE(form->pcSelection->isTabVisible(types));
    // Puts the selection on page 1 so that the menu item below can be seen to leave it there. From
    // page 0 a jump to the first page would go unnoticed.
    Press(form->BuZiel, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(form->pcSelection->currentIndex(), 1);
    EXPECT_FALSE(form->pcSelection->isTabVisible(types));

    form->pcMain->setCurrentIndex(2);
    QAction* item = MenuItem(FMenus->pmHelper, {u"Detailed selections"_s, u"Types"_s}, u"Select"_s);
    ASSERT_NE(item, nullptr);
    // trigger() does nothing on a disabled action, so getting from main page 2 to 0 shows that the
    // item stays usable for an entry of files.
    item->trigger();
    EXPECT_EQ(form->pcMain->currentIndex(), 0);
    EXPECT_EQ(form->pcSelection->currentIndex(), 1);
    EXPECT_EQ(form->pcTools->currentIndex(), 0);
    EXPECT_FALSE(form->pcSelection->isTabVisible(types));
}

TEST_F(EditorMenusTest, HelperItemsShowTheirPageAndControl)
{
    auto form = Open(WriteTask(u"Task.buj"_s));
    struct TCase
    {
        QStringList path;
        QString text;
        int main;
        int selection;
        const char* focus;
    };
    // A selection of -1 or a null focus means that this column is not checked. The path is needed
    // because "Select" occurs in several submenus.
    const TCase cases[] = {
        {{u"Detailed selections"_s, u"Files"_s}, u"Time slot"_s, 0, 1, "cbTimeSlot"},
        {{u"Detailed selections"_s, u"Files"_s}, u"Select"_s, 0, 1, "FilterBtn"},
        {{u"Detailed selections"_s, u"Subdirectories"_s}, u"Select"_s, 0, 0, "DirTreeView"},
        {{u"Directories to be backed up"_s},
         u"List of directories to be backed up"_s,
         0,
         0,
         "SelectedDirBox"},
        {{u"Detailed selections"_s, u"Types"_s}, u"Select"_s, 0, 2, "lvInclude"},
        {{u"Backup destination"_s, u"Local or network"_s},
         u"Edit backup destination directory"_s,
         0,
         -1,
         "BuZiel"},
        {{u"Other options"_s, u"Miscellaneous"_s}, u"Log settings"_s, 2, -1, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Main page and focus are reset so that no case passes on what the one before left behind.
        // The selection page is not reset: "Select" under "Subdirectories" has to bring it from 1
        // back to 0, and the one under "Types" takes it from 0 to 2.
        form->pcMain->setCurrentIndex(0);
        form->SourceList->setFocus();
        QAction* item = MenuItem(FMenus->pmHelper, c.path, c.text);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isEnabled());
        item->trigger();
        EXPECT_EQ(form->pcMain->currentIndex(), c.main);
        if (c.selection >= 0) {
            EXPECT_EQ(form->pcSelection->currentIndex(), c.selection);
        }
        if (c.focus) {
            EXPECT_EQ(Focused(), QString::fromLatin1(c.focus));
        }
        // The option list, once its page is built, shows the item's entry.
        if (auto* list = form->findChild<QListWidget*>(u"lbOptions"_s); list && c.main == 2) {
            EXPECT_EQ(list->currentRow(), 3);
        }
    }
    // "All except tagged" checks its radio button through its click.
    form->findChild<QAbstractButton*>(u"rbIncludeDirs"_s)->click();
    // The opposite button was clicked just before, so the checked state below has to come from
    // this menu item and not from the way the task was opened.
    MenuItem(FMenus->pmHelper, {u"Detailed selections"_s, u"Subdirectories"_s},
             u"All except tagged"_s)
        ->trigger();
    EXPECT_TRUE(form->findChild<QAbstractButton*>(u"rbExcludeDirs"_s)->isChecked());
    // The fixture's destination is a local folder; for it the FTP item must be present but greyed
    // out.
    EXPECT_FALSE(
        MenuItem(FMenus->pmHelper, {u"Backup destination"_s, u"FTP server"_s}, u"FTP connection"_s)
            ->isEnabled());
}

// A click on a selection tab is refused without a selected entry; with one, the tools page
// follows the selection page.
TEST_F(EditorMenusTest, SelectionTabsNeedAnEntry)
{
    // Clicks the middle of the tab as a user would, since it is the user's click that can be
    // refused; calling setCurrentIndex would bypass the tab bar's input. processEvents runs
    // whatever the click has queued before the page is read.
    const auto clickTab = [](TBackupForm& form, int index) {
        QTabBar* bar = form.pcSelection->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        QCoreApplication::processEvents();
    };
    {
        // A new task has no source, hence the negative index. The block destroys this form before
        // the second one is opened.
        auto form = Open(QString());
        ASSERT_LT(form->Editor().SelectedIndex(), 0);
        clickTab(*form, 1);
        EXPECT_EQ(form->pcSelection->currentIndex(), 0);
    }
    auto form = Open(WriteTask(u"Task.buj"_s));
    clickTab(*form, 2);
    EXPECT_EQ(form->pcSelection->currentIndex(), 2);
    // Selection page 2 takes the tools to page 1 and selection page 1 takes them back to 0, the
    // same pairs as with Ctrl+Y and Ctrl+F.
    EXPECT_EQ(form->pcTools->currentIndex(), 1);
    clickTab(*form, 1);
    EXPECT_EQ(form->pcSelection->currentIndex(), 1);
    EXPECT_EQ(form->pcTools->currentIndex(), 0);
    // Back to the folders by their tab: the tree gets the focus.
    form->pcTools->setCurrentIndex(1);
    QTabBar* tools = form->pcTools->tabBar();
    // The tools were moved to page 1 beforehand because a click on the tab already in front
    // changes no page.
    QTest::mouseClick(tools, Qt::LeftButton, {}, tools->tabRect(0).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(form->pcTools->currentIndex(), 0);
    EXPECT_EQ(Focused(), u"ShellTreeView"_s);
}

// F11: the check mark of the selected source, the hint of another control, nothing on a tree.
TEST_F(EditorMenusTest, HintKeyShowsASelfClosingMessage)
{
    auto form = Open(WriteTask(u"Task.buj"_s));
    ASSERT_GE(form->Editor().SelectedIndex(), 0);
    Press(form->SourceList->SelectedDirBox, Qt::Key_F11);
    Press(form->LoadListBtn, Qt::Key_F11);
    QWidget* tree = form->findChild<QWidget*>(u"ShellTreeView"_s);
    // The tree gets a hint of its own first. Without one, its silence would only show that there
    // was nothing to display.
    tree->setToolTip(u"Folders"_s);
    Press(tree, Qt::Key_F11);
    // Three presses give two messages, in the order of the presses. The ASSERT keeps the indexes
    // below in range when one is missing.
    ASSERT_EQ(FPrompts.Messages.size(), 2u);
    EXPECT_EQ(FPrompts.Messages[0].Msg, u"|Backup of directory enabled"_s);
    EXPECT_EQ(FPrompts.Messages[0].Type, mdtCustom);
    EXPECT_EQ(FPrompts.Messages[1].Msg, u"|Recently-opened tasks"_s);
}

TEST_F(EditorMenusTest, HelpTopicsFollowTheWindow)
{
    const QString savedPath = PrgPath;
    QDir root(QStringLiteral(QT_TESTCASE_SOURCEDIR));
    // Four steps up from tests/main/editor/ui pass through editor, main and tests to the top
    // folder, from which the program path is built.
    for (int i = 0; i < 4; ++i)
        root.cdUp();
    PrgPath = root.filePath(u"apps/Qarvon"_s) + u'/';
    TRecordingOpener opener;
    SetDesktopOpener(&opener);
    auto form = Open(WriteTask(u"Task.buj"_s));
    // Presses the key and returns the file name of the address opened, with its section if it has
    // one, such as "qv-task.html#ftp". No address, or more than one, gives an empty string, which
    // matches none of the expected topics.
    const auto topic = [&](QWidget* target, Qt::Key key) {
        opener.Urls.clear();
        Press(target, key);
        if (opener.Urls.size() != 1)
            return QString();
        const QUrl url = opener.Urls[0];
        return url.fileName() + (url.hasFragment() ? u'#' + url.fragment() : QString());
    };
    EXPECT_EQ(topic(form->SourceList->SelectedDirBox, Qt::Key_F1), u"qv-task.html#budialog"_s);
    // Only the task changes here. The same box then leads to another section, so the topic has to
    // be worked out at each key press.
    form->Task().BuFtp = true;
    EXPECT_EQ(topic(form->SourceList->SelectedDirBox, Qt::Key_F1), u"qv-task.html#ftp"_s);
    // Shows the files page first, as a control on a hidden page cannot take the focus that Press
    // gives it.
    Press(form->BuZiel, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(topic(form->findChild<QWidget*>(u"cbTimeSlot"_s), Qt::Key_F1),
              u"qv-selections.html#filesel"_s);
    Press(form->BuZiel, Qt::Key_S, Qt::ControlModifier);
    // One control yields two topics: F1 goes by the page that Ctrl+S has just shown, while F2
    // opens the task topic without a section.
    EXPECT_EQ(topic(form->BuZiel, Qt::Key_F1), u"qv-settings.html"_s);
    EXPECT_EQ(topic(form->BuZiel, Qt::Key_F2), u"qv-task.html"_s);
    opener.Urls.clear();
    MenuItem(FMenus->HelpMenu, {}, u"License"_s)->trigger();
    ASSERT_EQ(opener.Urls.size(), 1);
    EXPECT_EQ(opener.Urls[0].fragment(), u"license"_s);
    EXPECT_TRUE(FPrompts.Asked.isEmpty());
    // The opener is a local of this test, so the global pointer must be cleared before it goes.
    SetDesktopOpener(nullptr);
    PrgPath = savedPath;
}

// The right mouse button: the task menu on the destination panel, the helper menu elsewhere;
// "Homepage" only with an address; the info button through the version box.
TEST_F(EditorMenusTest, MenusOfTheWindow)
{
    const QString saved = ProgramSettings.OtherSettings.Homepage;
    ProgramSettings.OtherSettings.Homepage.clear();
    auto form = Open(WriteTask(u"Task.buj"_s));
    const auto rightClick = [](QWidget* w) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                                w->mapToGlobal(QPoint(2, 2)));
        // sendEvent delivers at once. A widget that ignores a context menu event lets it pass to
        // its parents, which is how a right click on a plain label can reach the window.
        QApplication::sendEvent(w, &event);
    };
    rightClick(form->DestPanel);
    EXPECT_TRUE(FMenus->pmTask->isVisible());
    EXPECT_FALSE(FMenus->pmHelper->isVisible());
    // The start comes with the interactive start: its item follows the button.
    EXPECT_EQ(MenuItem(FMenus->pmTask, {}, u"Start backup"_s)->isEnabled(),
              form->StartBtn->isEnabled());
    // Closed by hand because the next check wants this menu hidden, and that must not depend on
    // the helper menu pushing it away.
    FMenus->pmTask->close();
    rightClick(form->laTaskName);
    EXPECT_TRUE(FMenus->pmHelper->isVisible());
    EXPECT_FALSE(FMenus->pmTask->isVisible());
    FMenus->pmHelper->close();

    ASSERT_NE(FMenus->HomepageItem, nullptr);
    EXPECT_FALSE(FMenus->HomepageItem->isVisible());
    ProgramSettings.OtherSettings.Homepage = u"https://qarvon.example/"_s;
    // Stands in for opening the menu. The address was set after the form was built, so the item's
    // visibility has to be refreshed on each opening and not just once at the start.
    emit FMenus->HelpMenu->aboutToShow();
    EXPECT_TRUE(FMenus->HomepageItem->isVisible());
    ProgramSettings.OtherSettings.Homepage = saved;

    TRecordingVersionBox box;
    form->Editor().Navigation().SetVersionInfo(&box);
    form->bbtInfo->click();
    MenuItem(FMenus->HelpMenu, {}, u"Version"_s)->trigger();
    // One call comes from the info button and one from the "Version" item.
    EXPECT_EQ(box.Shown, 2);
    EXPECT_TRUE(FPrompts.Messages.empty());
    // The box was declared after the form and is destroyed before it, so the navigation must let
    // go of it here.
    form->Editor().Navigation().SetVersionInfo(nullptr);
}

} // namespace
} // namespace qv::test
