// The utility programs in the windows: the list's items after a menu's own and their clicks, and
// the editor of the list, shown offscreen with its file dialog and caption question answered by
// a script, and once each the real file dialog (executables only under "Programs") and the real
// caption question.

#include "shell/ui/AppListDlg.h"

#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "WhenShown.h"

#include "controls/InputTextDlg.h"
#include "controls/ShowMessageDlg.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::Str;

// Exercises a list of captions and paths in two places: the menu items built from it and the
// dialog that edits it. A dialog test first queues scripted answers and registers a callback with
// WhenShown, then calls Execute, which returns after the callback has clicked through the editor
// and closed it. The callback acts on the dialog's own widgets, so each click runs the real
// handlers, whose questions land in TScript or the scripted prompt service. Answers must be queued
// before the click that uses them. Tests that open the dialog hold a TModalWindowsAllowed for
// their whole scope.
struct TModalWindowsAllowed
{
    TModalWindowsAllowed() { AllowOffscreenPrompts(true); }
    // Switches the permission off instead of restoring an earlier value, so an inner guard would
    // end it for an outer one too.
    ~TModalWindowsAllowed() { AllowOffscreenPrompts(false); }
};

// Flattens a menu into one string per action, "objectName:text", with "----" for a separator, so
// that order, names and texts are compared in one step.
QStringList Texts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* a : menu.actions())
        texts << (a->isSeparator() ? u"----"_s : a->objectName() + u':' + a->text());
    return texts;
}

// A utilities menu with seven items of its own: commands, a separator and a submenu.
void FillBuiltIn(QMenu& menu)
{
    // The object names derive from the texts, "One" giving "miOne", and have to match BuiltIn
    // below.
    for (const QString& name : {u"One"_s, u"Two"_s, u"Three"_s})
        menu.addAction(name)->setObjectName(u"mi"_s + name);
    menu.addSeparator();
    // A submenu appears in its parent's actions() as its menuAction(), so the object name goes on
    // that action and not on the QMenu.
    menu.addMenu(u"Sub"_s)->menuAction()->setObjectName(u"miSub"_s);
    menu.addAction(u"Six"_s)->setObjectName(u"miSix"_s);
    menu.addAction(u"Seven"_s)->setObjectName(u"miSeven"_s);
}

// What Texts() gives for a menu fresh from FillBuiltIn: seven actions at indexes 0 to 6, the
// separator among them. Tests that count positions rely on this number.
const QStringList BuiltIn = {u"miOne:One"_s, u"miTwo:Two"_s, u"miThree:Three"_s, u"----"_s,
                             u"miSub:Sub"_s, u"miSix:Six"_s, u"miSeven:Seven"_s};

TEST(AppListMenu, TheListsItemsFollowTheMenusOwn)
{
    QMenu menu;
    FillBuiltIn(menu);
    // Keeps the action pointers, so the later comparison proves that the same objects survive a
    // rebuild and not merely equal texts.
    const QList<QAction*> own = menu.actions();
    TAppList list;
    list.AddApp(u"Editor"_s, u"/usr/bin/editor"_s);
    list.AddApp(u"Tom & Jerry"_s, u"/opt/tj"_s);
    TAppListMenu apps(list);
    apps.SetMenu(&menu);
    EXPECT_EQ(apps.Menu(), &menu);
    // The ampersand is doubled in the item's text because Qt reads a single one in a menu as the
    // mark of a shortcut letter.
    EXPECT_EQ(Texts(menu),
              (BuiltIn + QStringList {u"----"_s, u"miApp00:Editor"_s, u"miApp01:Tom && Jerry"_s}));
    // Index 7 is the separator after the seven own items, so the list's items begin at 8.
    for (QAction* a : menu.actions().mid(8)) {
        EXPECT_TRUE(a->isEnabled());
        EXPECT_FALSE(a->isChecked());
        EXPECT_TRUE(a->shortcut().isEmpty());
    }

    // Rebuilt: the seven stay as they are, only the list's items change.
    list.Delete(0);
    // One entry is left after the deletion and ten are added, which makes eleven, numbered 00 to
    // 10. The last action is therefore miApp10 and the menu holds 7 + 1 + 11 = 19 actions.
    for (int i = 0; i < 10; ++i)
        list.AddApp(u"Tool "_s + QString::number(i), u"/opt/t"_s);
    apps.UpdateMenu();
    EXPECT_EQ(menu.actions().mid(0, 7), own);
    EXPECT_EQ(menu.actions().size(), 7 + 1 + 11);
    EXPECT_EQ(menu.actions().constLast()->objectName(), u"miApp10"_s);
    list.Clear();
    apps.UpdateMenu();
    // The separator depends on the menu having items of its own, not on the list having entries,
    // so it stays when the list is empty.
    EXPECT_EQ(Texts(menu), BuiltIn + QStringList {u"----"_s});

    // Another menu: the first one gets back its own items only; one without items of its own
    // gets no separator.
    list.AddApp(u"Editor"_s, u"/usr/bin/editor"_s);
    QMenu empty;
    apps.SetMenu(&empty);
    EXPECT_EQ(Texts(menu), BuiltIn);
    EXPECT_EQ(Texts(empty), QStringList {u"miApp00:Editor"_s});
    apps.SetMenu(nullptr);
    EXPECT_TRUE(empty.actions().isEmpty());
    EXPECT_EQ(apps.Menu(), nullptr);
    // With no menu set, an update has to leave the earlier menus alone and not bring the list's
    // items back.
    apps.UpdateMenu();
    EXPECT_EQ(Texts(menu), BuiltIn);
}

TEST(AppListMenu, AClickHandsOverThePathOfItsEntry)
{
    test::TScriptedPromptService prompts;
    QMenu menu;
    FillBuiltIn(menu);
    TAppList list;
    list.AddApp(u"A"_s, u"/opt/a"_s);
    list.AddApp(u"B"_s, u"/opt/b"_s);
    TAppListMenu apps(list);
    QStringList started;
    apps.OnAppMenuClick = [&started](const QString& path) { started << path; };
    apps.SetMenu(&menu);
    // Index 9 is the second entry and 8 the first. Clicking them in reverse shows that the path
    // follows the item and not the order of the clicks.
    menu.actions().at(9)->trigger();
    menu.actions().at(8)->trigger();
    // The menu's own items are not the list's.
    menu.actions().at(0)->trigger();
    EXPECT_EQ(started, (QStringList {u"/opt/b"_s, u"/opt/a"_s}));

    // A name without a number, and an item whose entry is gone, do nothing.
    started.clear();
    QAction* second = menu.actions().at(9);
    // The menu is deliberately not updated, so the second item still exists while the list has
    // just one entry left.
    list.Delete(1);
    second->trigger();
    second->setObjectName(u"miAppXY"_s);
    second->trigger();
    EXPECT_TRUE(started.isEmpty());

    // A failing handler is shown, not thrown into the event loop.
    apps.OnAppMenuClick = [](const QString&) { throw std::runtime_error("cannot start"); };
    // The exception has to be caught inside the click's handling and turned into one error message
    // at the prompt service.
    EXPECT_NO_THROW(menu.actions().at(8)->trigger());
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Type, mdtError);

    // Rebuilding from a click of one of the list's own items is safe.
    apps.OnAppMenuClick = [&apps](const QString&) { apps.UpdateMenu(); };
    menu.actions().at(8)->trigger();
    // No event loop runs here, so objects handed to deleteLater would stay around. Sending the
    // deferred deletions by hand makes them happen before the count: seven own items, the
    // separator and the one remaining entry give 9.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(menu.actions().size(), 9);
}

// --- the editor with its questions scripted

struct TFileAnswer
{
    // True stands for a confirmed dialog and false for a cancelled one.
    bool Ok = true;
    QString Picked;
};
struct TCaptionAnswer
{
    bool Ok = true;
    QString Caption;
};

// What the editor asked, and its answers in turn.
struct TScript
{
    // Both queues are used from the front, one answer for each question.
    std::deque<TFileAnswer> Files;
    std::deque<TCaptionAnswer> Captions;
    QStringList FileAsked; // "dir|file"
    QStringList CaptionAsked; // "title|preset"
    QList<QPoint> CaptionPos;

    // Replaces the dialog's two questions with ones answered from the queues. The handlers capture
    // this, so the script must stay in place, unmoved, for as long as the dialog can ask.
    void Install(TAppListDialog& d)
    {
        d.SelectApp = [this](const QString& dir, const QString& fileName, QString& picked) {
            // Recorded before the queue is looked at, so a question without an answer still shows
            // up in the record.
            FileAsked << dir + u'|' + fileName;
            if (Files.empty()) {
                // Fails the test without stopping it. Returning false then counts as a cancel, so
                // the editor carries on and the callback can still close it.
                ADD_FAILURE() << "file dialog not scripted";
                return false;
            }
            const TFileAnswer a = Files.front();
            Files.pop_front();
            // Handed over even when the answer is a cancel, so a test can check that the editor
            // ignores text that comes with one.
            picked = a.Picked;
            return a.Ok;
        };
        d.AskCaption = [this](QPoint pos, const QString& title, QString& caption) {
            // The caption parameter works both ways: it arrives holding the preset and leaves
            // holding the answer, so the preset has to be noted before it is overwritten.
            CaptionAsked << title + u'|' + caption;
            CaptionPos << pos;
            if (Captions.empty()) {
                ADD_FAILURE() << "caption not scripted";
                return false;
            }
            const TCaptionAnswer a = Captions.front();
            Captions.pop_front();
            caption = a.Caption;
            return a.Ok;
        };
    }
};

QStringList Shown(const TAppListDialog& d)
{
    QStringList rows;
    for (int i = 0; i < d.lbxStringList->count(); ++i)
        rows << d.lbxStringList->item(i)->text();
    return rows;
}

// Asks for the selection and not the current row, as the two can differ in a list widget; -1 means
// that nothing is selected.
int SelectedRow(const TAppListDialog& d)
{
    const QList<QListWidgetItem*> items = d.lbxStringList->selectedItems();
    return items.isEmpty() ? -1 : d.lbxStringList->row(items.first());
}

// The place where a question about a button should appear: its lower left corner on the screen,
// moved 100 to the left and 10 down. A button 25 high at (300, 200) gives (200, 235).
QPoint Beside(const QWidget* button)
{
    return button->mapToGlobal(QPoint(0, button->height())) + QPoint(-100, 10);
}

// Captions and file names differ in case, so a test can tell whether a value came from the caption
// or from the path.
TAppList ThreeApps()
{
    TAppList list;
    list.AddApp(u"A"_s, u"/p/a"_s);
    list.AddApp(u"B"_s, u"/p/b"_s);
    list.AddApp(u"C"_s, u"/p/c"_s);
    return list;
}

// One long session in which each step starts from the rows and the selection the previous one
// left, so inserting or moving a step changes the expectations after it.
TEST(AppListDialog, EditsACopyThatOkHandsBack)
{
    TModalWindowsAllowed allowed;
    test::TScriptedPromptService prompts;
    TAppList list = ThreeApps();
    TAppListDialog dialog;
    TScript script;
    script.Install(dialog);
    bool shown = false;
    test::WhenShown<TAppListDialog>(
        [&](TAppListDialog* d) {
            shown = true;
            EXPECT_EQ(d->windowTitle(), u"Edit list of utility programs"_s);
            EXPECT_EQ(Shown(*d), (QStringList {u"A"_s, u"B"_s, u"C"_s}));
            EXPECT_EQ(SelectedRow(*d), 0);
            EXPECT_EQ(d->edAppPath->text(), u"/p/a"_s);
            EXPECT_TRUE(d->edAppPath->isReadOnly());

            // Add with entry 0 selected: its folder, no file name, the name without extension.
            script.Files.push_back({true, u"/x/new.tool"_s});
            script.Captions.push_back({true, u"New"_s});
            d->btnAdd->click();
            // takeFirst also empties the record, so the next step finds its own question at the
            // front. Nothing follows the bar because adding proposes no file name.
            EXPECT_EQ(script.FileAsked.takeFirst(), u"/p|"_s);
            EXPECT_EQ(script.CaptionAsked.takeFirst(), u"Application (new.tool)|new"_s);
            EXPECT_EQ(script.CaptionPos.takeFirst(), Beside(d->btnAdd));
            // The new entry goes to the end, not next to the selected one, and becomes the
            // selection.
            EXPECT_EQ(Shown(*d), (QStringList {u"A"_s, u"B"_s, u"C"_s, u"New"_s}));
            EXPECT_EQ(SelectedRow(*d), 3);
            EXPECT_EQ(d->edAppPath->text(), u"/x/new.tool"_s);

            // Up and down keep the entry selected; not past either end.
            d->UpBtn->click();
            EXPECT_EQ(Shown(*d), (QStringList {u"A"_s, u"B"_s, u"New"_s, u"C"_s}));
            EXPECT_EQ(SelectedRow(*d), 2);
            // The first click takes the entry from row 2 back to row 3; the second meets the end
            // of the list and must change nothing.
            d->DownBtn->click();
            d->DownBtn->click();
            EXPECT_EQ(Shown(*d), (QStringList {u"A"_s, u"B"_s, u"C"_s, u"New"_s}));
            EXPECT_EQ(SelectedRow(*d), 3);
            d->lbxStringList->setCurrentRow(0);
            EXPECT_EQ(d->edAppPath->text(), u"/p/a"_s);
            d->UpBtn->click();
            EXPECT_EQ(Shown(*d), (QStringList {u"A"_s, u"B"_s, u"C"_s, u"New"_s}));
            EXPECT_EQ(SelectedRow(*d), 0);

            // Rename: titled with the file name, preset with the caption.
            d->lbxStringList->setCurrentRow(3);
            script.Captions.push_back({true, u"Renamed"_s});
            d->btnRename->click();
            EXPECT_EQ(script.CaptionAsked.takeFirst(), u"Application (new.tool)|New"_s);
            EXPECT_EQ(script.CaptionPos.takeFirst(), Beside(d->btnRename));
            EXPECT_EQ(Shown(*d).at(3), u"Renamed"_s);
            EXPECT_EQ(d->edAppPath->text(), u"/x/new.tool"_s);

            // Change: the entry's folder and file, the new file's name as caption.
            d->lbxStringList->setCurrentRow(1);
            EXPECT_EQ(d->edAppPath->text(), u"/p/b"_s);
            script.Files.push_back({true, u"/q/other.sh"_s});
            script.Captions.push_back({true, u"Other"_s});
            d->btnEdit->click();
            EXPECT_EQ(script.FileAsked.takeFirst(), u"/p|b"_s);
            EXPECT_EQ(script.CaptionAsked.takeFirst(), u"Application (other.sh)|other"_s);
            EXPECT_EQ(script.CaptionPos.takeFirst(), Beside(d->btnEdit));
            EXPECT_EQ(Shown(*d), (QStringList {u"A"_s, u"Other"_s, u"C"_s, u"Renamed"_s}));
            EXPECT_EQ(SelectedRow(*d), 1);
            EXPECT_EQ(d->edAppPath->text(), u"/q/other.sh"_s);

            // Remove asks beside its button; No keeps the entry, Yes selects the next one.
            prompts.Answers = {mrNo, mrYes};
            d->btnDelete->click();
            EXPECT_EQ(Shown(*d).size(), 4);
            d->btnDelete->click();
            // Fatal, because the lines below index into the messages. Both questions were
            // recorded, the refused one at index 0.
            ASSERT_EQ(prompts.Messages.size(), 2u);
            EXPECT_EQ(prompts.Messages[1].Msg, u"Remove application: \"Other\"?"_s);
            EXPECT_EQ(prompts.Messages[1].Type, mdtConfirm);
            EXPECT_EQ(prompts.Messages[1].Pos, Beside(d->btnDelete));
            EXPECT_EQ(Shown(*d), (QStringList {u"A"_s, u"C"_s, u"Renamed"_s}));
            // The row number stays at 1 while the entry below moves up into it, so the path shown
            // is now that of C.
            EXPECT_EQ(SelectedRow(*d), 1);
            EXPECT_EQ(d->edAppPath->text(), u"/p/c"_s);
            // The last entry removed: the new last one is selected.
            d->lbxStringList->setCurrentRow(2);
            prompts.Answers = {mrYes};
            d->btnDelete->click();
            EXPECT_EQ(Shown(*d), (QStringList {u"A"_s, u"C"_s}));
            EXPECT_EQ(SelectedRow(*d), 1);

            // Nothing changed before OK.
            EXPECT_EQ(list.Count(), 3);
            d->OKBtn->click();
        },
        [] { ADD_FAILURE() << "no editor"; });
    EXPECT_TRUE(
        dialog.Execute(QPoint(50, 60), u"Edit list of utility programs"_s, u"/prog/"_s, list));
    EXPECT_TRUE(shown);
    TAppList expected;
    expected.AddApp(u"A"_s, u"/p/a"_s);
    expected.AddApp(u"C"_s, u"/p/c"_s);
    EXPECT_TRUE(list == expected);
    // An answer left over would mean that the editor asked fewer questions than expected.
    EXPECT_TRUE(script.Files.empty() && script.Captions.empty());
}

TEST(AppListDialog, CancelLeavesTheList)
{
    TModalWindowsAllowed allowed;
    test::TScriptedPromptService prompts;
    const TAppList before = ThreeApps();
    TAppList list = before;
    TAppListDialog dialog;
    TScript script;
    script.Install(dialog);
    test::WhenShown<TAppListDialog>(
        [&](TAppListDialog* d) {
            // Row 0 is selected at the start, so A goes and B takes its place. Moving B down gives
            // C, B with B still selected, and the rename turns that into C, Z.
            prompts.Answers = {mrYes};
            d->btnDelete->click();
            d->DownBtn->click();
            script.Captions.push_back({true, u"Z"_s});
            d->btnRename->click();
            EXPECT_EQ(Shown(*d), (QStringList {u"C"_s, u"Z"_s}));
            d->CancelBtn->click();
        },
        [] { ADD_FAILURE() << "no editor"; });
    EXPECT_FALSE(dialog.Execute(QPoint(50, 60), QString(), u"/prog/"_s, list));
    EXPECT_TRUE(list == before);
    // Without a title the window keeps its own.
    EXPECT_EQ(dialog.windowTitle(), u"Edit application list"_s);

    // Through EditAppList, closed by Esc.
    test::WhenShown<TAppListDialog>([](TAppListDialog* d) { d->reject(); },
                                    [] { ADD_FAILURE() << "no editor"; });
    EXPECT_FALSE(EditAppList(QPoint(50, 60), u"T"_s, u"/prog/"_s, list));
    EXPECT_TRUE(list == before);
}

TEST(AppListDialog, WithoutSelectionOnlyAddActsAndStartsInTheProgramFolder)
{
    TModalWindowsAllowed allowed;
    test::TScriptedPromptService prompts;
    TAppList list;
    list.AddApp(u"Only"_s, u"/p/only"_s);
    TAppListDialog dialog;
    TScript script;
    script.Install(dialog);
    test::WhenShown<TAppListDialog>(
        [&](TAppListDialog* d) {
            // The last entry removed: nothing is selected and no path shown.
            prompts.Answers = {mrYes};
            d->btnDelete->click();
            EXPECT_TRUE(Shown(*d).isEmpty());
            EXPECT_EQ(SelectedRow(*d), -1);
            EXPECT_TRUE(d->edAppPath->text().isEmpty());
            // The casts give the braced list a single element type, which it needs for its type to
            // be deduced.
            for (QAbstractButton* b : {static_cast<QAbstractButton*>(d->btnDelete),
                                       static_cast<QAbstractButton*>(d->btnEdit),
                                       static_cast<QAbstractButton*>(d->btnRename),
                                       static_cast<QAbstractButton*>(d->UpBtn),
                                       static_cast<QAbstractButton*>(d->DownBtn)})
                b->click();
            // The one message is the removal question from above; none of the five clicks may add
            // another.
            EXPECT_EQ(prompts.Messages.size(), 1u);
            EXPECT_TRUE(script.FileAsked.isEmpty() && script.CaptionAsked.isEmpty());

            // The file dialog cancelled: no caption asked; the caption cancelled: nothing added.
            script.Files = {{false, QString()}, {true, u"/bin/tool"_s}, {true, u"/bin/tool"_s}};
            d->btnAdd->click();
            EXPECT_TRUE(script.CaptionAsked.isEmpty());
            script.Captions = {{false, u"ignored"_s}};
            d->btnAdd->click();
            EXPECT_TRUE(Shown(*d).isEmpty());
            // With no entry to take a folder from, the program folder passed to Execute is used,
            // just as it was given.
            EXPECT_EQ(script.FileAsked, (QStringList {u"/prog/|"_s, u"/prog/|"_s}));

            // A caption the settings file could not give back is asked again.
            prompts.Messages.clear();
            // The first two answers are refused, one for its bar and one for being empty, and each
            // brings an error message and another question. The third is accepted.
            script.Captions = {{true, u"a|b"_s}, {true, QString()}, {true, u"Tool"_s}};
            d->btnAdd->click();
            ASSERT_EQ(prompts.Messages.size(), 2u);
            EXPECT_EQ(prompts.Messages[0].Type, mdtError);
            EXPECT_EQ(prompts.Messages[0].Msg, u"Invalid entry: \"a|b\""_s);
            // Skips the question from the cancelled run. Each repeat is preset with the text just
            // refused: first "tool" from the file name, then "a|b", then nothing.
            EXPECT_EQ(script.CaptionAsked.mid(1),
                      (QStringList {u"Application (tool)|tool"_s, u"Application (tool)|a|b"_s,
                                    u"Application (tool)|"_s}));
            EXPECT_EQ(Shown(*d), QStringList {u"Tool"_s});
            EXPECT_EQ(SelectedRow(*d), 0);

            // A path the settings file cannot hold on one line is refused.
            prompts.Messages.clear();
            // No caption answer is queued, so a caption question here would fail the test: the
            // path has to be refused before one is asked.
            script.Files = {{true, u"/bin/two\nlines"_s}};
            d->btnAdd->click();
            ASSERT_EQ(prompts.Messages.size(), 1u);
            EXPECT_EQ(prompts.Messages[0].Type, mdtError);
            EXPECT_EQ(Shown(*d), QStringList {u"Tool"_s});
            d->OKBtn->click();
        },
        [] { ADD_FAILURE() << "no editor"; });
    EXPECT_TRUE(dialog.Execute(QPoint(50, 60), u"T"_s, u"/prog/"_s, list));
    TAppList expected;
    expected.AddApp(u"Tool"_s, u"/bin/tool"_s);
    EXPECT_TRUE(list == expected);
}

TEST(AppListDialog, TheControlsAndTheirHints)
{
    TModalWindowsAllowed allowed;
    test::TScriptedPromptService prompts;
    TAppList list = ThreeApps();
    TAppListDialog dialog;
    test::WhenShown<TAppListDialog>(
        [&](TAppListDialog* d) {
            EXPECT_EQ(d->gbApp->title(), u"Application"_s);
            EXPECT_EQ(d->gbOrder->title(), u"Change order"_s);
            EXPECT_EQ(d->btnAdd->text(), u"Add"_s);
            EXPECT_EQ(d->btnDelete->text(), u"Remove"_s);
            EXPECT_EQ(d->btnEdit->text(), u"Change"_s);
            EXPECT_EQ(d->btnRename->text(), u"Rename"_s);
            EXPECT_EQ(d->lbAppPath->text(), u"Path:"_s);
            EXPECT_TRUE(d->OKBtn->isDefault());
            EXPECT_EQ(d->OpenDialog->windowTitle(), u"Select application"_s);
            EXPECT_EQ(d->OpenDialog->nameFilters(),
                      (QStringList {u"Programs (*)"_s, u"all (*)"_s}));
            d->activateWindow();
            // Qt gives a widget the keyboard focus only in an active window, so the hints could
            // not be told apart before this.
            ASSERT_TRUE(QTest::qWaitForWindowActive(d));
            // F11: the focused control's hint, for the path its label.
            d->UpBtn->setFocus();
            // The key goes to the dialog itself, which has to find the focused control on its own.
            QTest::keyClick(d, Qt::Key_F11);
            d->DownBtn->setFocus();
            QTest::keyClick(d, Qt::Key_F11);
            d->edAppPath->setFocus();
            QTest::keyClick(d, Qt::Key_F11);
            d->reject();
        },
        [] { ADD_FAILURE() << "no editor"; });
    dialog.Execute(QPoint(50, 60), u"T"_s, u"/prog/"_s, list);
    // One message for each F11, in the order in which the controls had the focus.
    ASSERT_EQ(prompts.Messages.size(), 3u);
    EXPECT_EQ(prompts.Messages[0].Msg, u"Move item up"_s);
    EXPECT_EQ(prompts.Messages[1].Msg, u"Move item down"_s);
    EXPECT_EQ(prompts.Messages[2].Msg, u"Path:"_s);
    EXPECT_EQ(prompts.Messages[2].Type, mdtCustom);
}

// --- the real file dialog and caption question

// The names the file dialog lists in its folder once it has read it.
QStringList Listed(QFileDialog* d)
{
    // The object name belongs to Qt's own widget dialog, so this depends on a native platform
    // dialog not being used. The texts returned on failure match no expected list and show the
    // cause in the test's output.
    auto* view = d->findChild<QListView*>(u"listView"_s);
    if (!view)
        return {u"<no view>"_s};
    // The view's model holds what the user would see, after the dialog's filters.
    QAbstractItemModel* shown = view->model();
    // The folder is read on a thread of the model's; it holds a subfolder, which is always
    // listed.
    if (!QTest::qWaitFor([&] { return shown->rowCount(view->rootIndex()) > 0; }, 10000))
        return {u"<not read>"_s};
    // Lets updates already queued by the model arrive before the rows are read.
    QCoreApplication::processEvents();
    QStringList names;
    // Fetched again, since an index taken before events were handled may no longer be valid.
    const QModelIndex root = view->rootIndex();
    for (int r = 0; r < shown->rowCount(root); ++r)
        names << shown->index(r, 0, root).data().toString();
    // Sorted so that the comparison does not hang on the order in which the view shows the names.
    names.sort();
    return names;
}

// Types a name and confirms as a user would, so the dialog's own checks run. Read the listing
// first, as confirming may close the dialog.
void Accept(QFileDialog* d, const QString& name)
{
    d->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(name);
    auto* box = d->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(box);
    // Found by role because the button's text can vary with the dialog's mode and language.
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole)
            button->click();
}

TEST(AppListDialog, ProgramsAreTheExecutableFilesAndAllIsEveryFile)
{
    TModalWindowsAllowed allowed;
    test::TScriptedPromptService prompts;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The execute bits are what sets this file apart from the next two. ASSERT_NO_FATAL_FAILURE is
    // needed because a fatal failure inside a helper returns from the helper alone.
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(dir.filePath(u"tool"_s), "#!/bin/sh\n", mode_t(0755)));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(dir.filePath(u"notes.txt"_s), "x", mode_t(0644)));
    ASSERT_NO_FATAL_FAILURE(
        test::WriteFile(dir.filePath(u"viewer.desktop"_s), "[Desktop Entry]\n", mode_t(0644)));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"sub"_s)));

    TAppList list;
    TAppListDialog dialog;
    // Only the caption is scripted here.
    QStringList captions;
    // Leaves the caption as it came, so the preset made from the file name becomes the entry's
    // caption. SelectApp is not replaced, so the real file dialog opens.
    dialog.AskCaption = [&captions](QPoint, const QString& title, QString& caption) {
        captions << title + u'|' + caption;
        return true;
    };
    QStringList listed, listedAll;
    bool fileDialogShown = false;
    test::WhenShown<TAppListDialog>(
        [&](TAppListDialog* d) {
            // A file that is not executable typed in under "Programs" is not taken.
            test::WhenShown<QFileDialog>(
                [&](QFileDialog* f) {
                    fileDialogShown = true;
                    EXPECT_EQ(f->windowTitle(), u"Select application"_s);
                    EXPECT_EQ(QDir(f->directory()).absolutePath(), QDir(dir.path()).absolutePath());
                    EXPECT_EQ(f->selectedNameFilter(), u"Programs (*)"_s);
                    // Copied to the outer variables and compared after Execute, when both dialogs
                    // are closed.
                    listed = Listed(f);
                    Accept(f, u"notes.txt"_s);
                },
                [] { ADD_FAILURE() << "no file dialog"; });
            d->btnAdd->click();
            EXPECT_TRUE(Shown(*d).isEmpty());

            // Registered anew for each click, and before it, because the click does not return
            // until the file dialog is closed.
            test::WhenShown<QFileDialog>([&](QFileDialog* f) { Accept(f, u"tool"_s); },
                                         [] { ADD_FAILURE() << "no file dialog"; });
            d->btnAdd->click();
            EXPECT_EQ(Shown(*d), QStringList {u"tool"_s});

            // Under "all" a desktop entry is taken: it opens through the desktop.
            test::WhenShown<QFileDialog>(
                [&](QFileDialog* f) {
                    f->selectNameFilter(u"all (*)"_s);
                    // Selecting a filter from code does not emit this signal in Qt; a user's
                    // choice does. Emitting it by hand lets whatever listens to it react as it
                    // would then.
                    emit f->filterSelected(u"all (*)"_s);
                    listedAll = Listed(f);
                    Accept(f, u"viewer.desktop"_s);
                },
                [] { ADD_FAILURE() << "no file dialog"; });
            d->btnAdd->click();
            EXPECT_EQ(Shown(*d), (QStringList {u"tool"_s, u"viewer"_s}));
            d->OKBtn->click();
        },
        [] { ADD_FAILURE() << "no editor"; });
    ASSERT_TRUE(dialog.Execute(QPoint(50, 60), u"T"_s, dir.path() + u'/', list));
    EXPECT_TRUE(fileDialogShown);
    // The text file and the desktop entry have no execute bit and are filtered out, while the
    // folder stays so that one can move into it.
    EXPECT_EQ(listed, (QStringList {u"sub"_s, u"tool"_s}));
    EXPECT_EQ(listedAll, (QStringList {u"notes.txt"_s, u"sub"_s, u"tool"_s, u"viewer.desktop"_s}));
    // Two questions for three files: the refused notes.txt must not get as far as the caption.
    EXPECT_EQ(
        captions,
        (QStringList {u"Application (tool)|tool"_s, u"Application (viewer.desktop)|viewer"_s}));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetApp(0), dir.filePath(u"tool"_s));
    EXPECT_EQ(list.GetApp(1), dir.filePath(u"viewer.desktop"_s));
}

TEST(AppListDialog, TheCaptionIsAskedInTheTextDialog)
{
    TModalWindowsAllowed allowed;
    test::TScriptedPromptService prompts;
    TAppList list = ThreeApps();
    TAppListDialog dialog;
    QString title, desc, preset;
    test::WhenShown<TAppListDialog>(
        [&](TAppListDialog* d) {
            // Selects C, whose path ends in "c". The title is therefore expected with the small
            // letter and the preset with the capital one.
            d->lbxStringList->setCurrentRow(2);
            // Has to be in place before the click on Rename, which opens the text dialog and waits
            // for it to close.
            test::WhenShown<TInputTextDialog>(
                [&](TInputTextDialog* t) {
                    title = t->windowTitle();
                    desc = t->Descriptor->text();
                    preset = t->TextFeld->currentText();
                    t->TextFeld->setEditText(u"Third"_s);
                    t->btnOk->click();
                },
                [] { ADD_FAILURE() << "no text dialog"; });
            d->btnRename->click();
            d->OKBtn->click();
        },
        [] { ADD_FAILURE() << "no editor"; });
    ASSERT_TRUE(dialog.Execute(QPoint(50, 60), u"T"_s, u"/prog/"_s, list));
    EXPECT_EQ(title, u"Application (c)"_s);
    EXPECT_EQ(desc, u"Description:"_s);
    EXPECT_EQ(preset, u"C"_s);
    EXPECT_EQ(list.GetCaption(2), u"Third"_s);
}

} // namespace
} // namespace qv
