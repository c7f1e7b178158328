/*
 * Drives the folder dialog TShellDirDialog on a real temporary folder tree and checks what it
 * selects, returns, creates, renames, deletes and remembers. A dialog test arms a callback with
 * WhenShown and then calls the blocking Execute or BrowseDirectory; the callback works the tree,
 * the edit field and the buttons and ends the dialog. The folder argument carries the start folder
 * in and, after OK, the chosen folder with a trailing slash out. Other tests call the counted
 * delete, the history and the tree model directly.
 */
#include "controls/ShellDirDlg.h"

#include "DialogTestUtils.h"
#include "TestUtils.h"
#include "WindowTestFixture.h"
#include "base/IniFileUtils.h"
#include "controls/InputStringDlg.h"
#include "controls/NvButtons.h"
#include "controls/SelectDlg.h"
#include "controls/ShowMessageDlg.h"
#include "platform/MountTable.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace qv;
using namespace Qt::StringLiterals;
using namespace qv::test;

namespace {

QString Documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Writes a small file, which is closed when f leaves the scope. A failed open ends just this
// helper, so the calling test goes on with the failure recorded.
void MakeFile(const QString& name, const QByteArray& data = "x")
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << Str(name);
    f.write(data);
}

// A folder tree: a/b (with a file), c, and a file f where a folder might be wanted.
class ShellDirDlgTest : public TWindowTest
{
protected:
    void SetUp() override
    {
        TWindowTest::SetUp();
        ASSERT_TRUE(FDir.isValid());
        Root = FDir.path();
        for (const char* sub : {"a/b", "c"})
            QDir().mkpath(P(QString::fromLatin1(sub)));
        MakeFile(P(u"a/b/file.txt"_s));
        MakeFile(P(u"f"_s));
        // The dialog falls back to this folder when the start folder is missing, so it has to
        // exist for the tests that expect to land there.
        QDir().mkpath(Documents());
    }
    QString P(const QString& sub) const { return Root + u'/' + sub; }

    // Runs the dialog with Action and returns what Execute gave.
    static bool Run(TShellDirDialog& d, std::function<void(TShellDirDialog*)> action, QString& dir,
                    const QString& home = QString(), bool fileView = false)
    {
        // Has to be armed before Execute, which blocks until the dialog ends. The reference dir is
        // both input and output, and cancelling must leave it alone.
        WhenShown<TShellDirDialog>(std::move(action));
        return d.Execute(u"Pick"_s, false, fileView, true, home, dir);
    }

    QTemporaryDir FDir;
    QString Root;
};

TEST_F(ShellDirDlgTest, NavigatesSelectsAndReturnsTheFolder)
{
    TShellDirDialog d;
    QString dir = P(u"a/b"_s);
    EXPECT_TRUE(Run(
        d,
        [this](TShellDirDialog* w) {
            EXPECT_EQ(w->cbxSelectedDir->currentText(), P(u"a/b"_s));
            EXPECT_TRUE(w->spbComputer->Down());
            EXPECT_TRUE(w->btbOK->isEnabled());
            EXPECT_TRUE(w->laVolHint->text().contains(u" free of "_s));
            EXPECT_FALSE(w->cbxFiles->isVisible());
            // Another folder chosen in the tree; Enter confirms.
            w->ShellTreeView->setCurrentIndex(w->TreeModel->IndexOfPath(P(u"c"_s)));
            EXPECT_EQ(w->cbxSelectedDir->currentText(), P(u"c"_s));
            QTest::keyClick(w->ShellTreeView, Qt::Key_Return);
        },
        dir));
    // Paths inside the dialog have no trailing slash, but the returned one has: c is shown and
    // kept in the history as ".../c" and comes back as ".../c/".
    EXPECT_EQ(dir, P(u"c/"_s));
    EXPECT_EQ(d.DirList, QStringList {P(u"c"_s)});

    // Cancel leaves the folder as it was.
    EXPECT_FALSE(Run(
        d, [](TShellDirDialog* w) { w->btbCancel->click(); }, dir));
    EXPECT_EQ(dir, P(u"c/"_s));
}

TEST_F(ShellDirDlgTest, StartFolders)
{
    TShellDirDialog d;
    // No folder at all: the desktop, nothing chosen, and Enter does not close.
    QString dir;
    EXPECT_FALSE(Run(
        d,
        [](TShellDirDialog* w) {
            EXPECT_EQ(w->RootKind(), rkDesktop);
            EXPECT_TRUE(w->spbDesktop->Down());
            EXPECT_TRUE(w->SelectedPath().isEmpty());
            EXPECT_FALSE(w->btbOK->isEnabled());
            QTest::keyClick(w->ShellTreeView, Qt::Key_Return);
            EXPECT_TRUE(w->isVisible());
            w->btbCancel->click();
        },
        dir));
    EXPECT_TRUE(dir.isEmpty());

    // A folder that is gone opens the documents; none given opens the default folder.
    dir = P(u"gone"_s);
    EXPECT_FALSE(Run(
        d,
        [](TShellDirDialog* w) {
            EXPECT_EQ(w->SelectedPath(), Documents());
            EXPECT_EQ(w->RootKind(), rkComputer);
            w->btbCancel->click();
        },
        dir));
    dir.clear();
    EXPECT_FALSE(Run(
        d,
        [this](TShellDirDialog* w) {
            EXPECT_EQ(w->SelectedPath(), P(u"a"_s));
            w->btbCancel->click();
        },
        dir, P(u"a"_s)));
}

TEST_F(ShellDirDlgTest, TypedFolderIsFollowedWithoutLosingTheText)
{
    TShellDirDialog d;
    QString dir = P(u"c"_s);
    EXPECT_TRUE(Run(
        d,
        [this](TShellDirDialog* w) {
            QLineEdit* edit = w->cbxSelectedDir->lineEdit();
            edit->clear();
            QTest::keyClicks(edit, P(u"a/"_s));
            // The tree follows as soon as the typed text names a folder, but it must not write its
            // own form back into the field: that would drop the slash just typed, and the next key
            // would give "ax" instead of "a/x".
            EXPECT_EQ(w->SelectedPath(), P(u"a"_s));
            EXPECT_EQ(edit->text(), P(u"a/"_s));
            EXPECT_TRUE(w->btbOK->isEnabled());
            QTest::keyClicks(edit, u"x"_s);
            EXPECT_EQ(edit->text(), P(u"a/x"_s));
            EXPECT_FALSE(w->btbOK->isEnabled());
            QTest::keyClick(edit, Qt::Key_Return); // OK is disabled: nothing happens
            EXPECT_TRUE(w->isVisible());
            // Backspace and b turn a/x into a/b, which exists, so OK is enabled again and Return
            // closes the dialog with a/b/.
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, u"b"_s);
            QTest::keyClick(edit, Qt::Key_Return);
        },
        dir));
    EXPECT_EQ(dir, P(u"a/b/"_s));
}

TEST_F(ShellDirDlgTest, CreatesFolders)
{
    TRecordingPrompts prompts;
    TShellDirDialog d;
    QString dir = P(u"a"_s);
    EXPECT_TRUE(Run(
        d,
        [this, &prompts](TShellDirDialog* w) {
            // Armed before the key press, because Ctrl+N opens a second modal dialog and returns
            // after that one has closed.
            WhenShown<TInputStringDialog>([](TInputStringDialog* in) {
                EXPECT_TRUE(in->windowTitle().endsWith(u"/a"_s));
                EXPECT_EQ(in->Descriptor->text(), u"New subdirectory:"_s);
                in->TextFeld->setText(u"new one"_s);
                QTest::keyClick(in->TextFeld, Qt::Key_Return);
            });
            QTest::keyClick(w->ShellTreeView, Qt::Key_N, Qt::ControlModifier);
            EXPECT_EQ(w->SelectedPath(), P(u"a/new one"_s));
            EXPECT_TRUE(QFileInfo(P(u"a/new one"_s)).isDir());
            EXPECT_TRUE(prompts.Messages.empty());

            // Below a file no folder can be made.
            w->ShellTreeView->setCurrentIndex(w->TreeModel->IndexOfPath(Root));
            WhenShown<TInputStringDialog>([](TInputStringDialog* in) {
                // Typed while Root is selected, so the path runs through the plain file f and
                // creating it has to fail.
                in->TextFeld->setText(u"f/x"_s);
                QTest::keyClick(in->TextFeld, Qt::Key_Return);
            });
            w->itmNew->trigger();
            EXPECT_EQ(w->SelectedPath(), Root);
            ASSERT_EQ(prompts.Messages.size(), 1u);
            EXPECT_EQ(prompts.Messages[0].Msg,
                      u"Could not create directory:\r\n"_s + P(u"f/x"_s) + u'!');
            EXPECT_EQ(prompts.Messages[0].Type, mdtError);
            w->btbOK->click();
        },
        dir));
    EXPECT_EQ(dir, Root + u'/');
}

TEST_F(ShellDirDlgTest, RenamesInPlaceButNeverOverAnotherEntry)
{
    TRecordingPrompts prompts;
    TShellDirDialog d;
    QDir().mkpath(P(u"a/empty"_s));
    QString dir = P(u"a/b"_s);
    EXPECT_TRUE(Run(
        d,
        [this, &prompts](TShellDirDialog* w) {
            // F2 opens the tree's in-place editor, a line edit that can be found below the tree
            // while the edit lasts.
            QTest::keyClick(w->ShellTreeView, Qt::Key_F2);
            auto* editor = w->ShellTreeView->findChild<QLineEdit*>();
            ASSERT_TRUE(editor);
            editor->selectAll();
            QTest::keyClicks(editor, u"renamed"_s);
            QTest::keyClick(editor, Qt::Key_Return); // ends the edit, not the dialog
            QCoreApplication::processEvents();
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(QFileInfo::exists(P(u"a/renamed/file.txt"_s)));
            EXPECT_FALSE(QFileInfo::exists(P(u"a/b"_s)));
            EXPECT_TRUE(prompts.Messages.empty());

            // An empty folder of the new name would be replaced by a plain rename.
            const QModelIndex renamed = w->TreeModel->IndexOfPath(P(u"a/renamed"_s));
            // Calls setData as the editor would. The first name is taken, and the second holds a
            // slash, so it would move the folder instead of renaming it. Both calls return false,
            // add one message each and leave the disk alone.
            EXPECT_FALSE(w->TreeModel->setData(renamed, u"empty"_s));
            EXPECT_FALSE(w->TreeModel->setData(renamed, u"x/y"_s));
            EXPECT_TRUE(QFileInfo::exists(P(u"a/renamed/file.txt"_s)));
            EXPECT_TRUE(QFileInfo(P(u"a/empty"_s)).isDir());
            ASSERT_EQ(prompts.Messages.size(), 2u);
            EXPECT_TRUE(prompts.Messages[0].Msg.startsWith(u"Could not rename directory:"_s));
            // The top-level folder keeps its name.
            EXPECT_FALSE(w->TreeModel->flags(w->TreeModel->index(0, 0)) & Qt::ItemIsEditable);
            w->ShellTreeView->setCurrentIndex(renamed);
            w->btbOK->click();
        },
        dir));
    EXPECT_EQ(dir, P(u"a/renamed/"_s));
}

// Answers the delete question with the button Index (0 for good, 1 to the trash).
void AnswerDelete(int index, const QString& path)
{
    // Just queues the answer, so it must be called before the delete is triggered. The click
    // closes the question and hands the index to the dialog that asked.
    WhenShown<TSelectDialog>([index, path](TSelectDialog* s) {
        EXPECT_EQ(s->windowTitle(), u"Delete directory"_s);
        EXPECT_EQ(s->stCaption->text(), u"Delete \""_s + path + u'"');
        ASSERT_EQ(s->Buttons.size(), 3);
        EXPECT_EQ(s->Buttons[0]->text(), u"Definitely"_s);
        EXPECT_EQ(s->Buttons[1]->text(), u"To recycle bin"_s);
        s->Buttons[index]->click();
    });
}

TEST_F(ShellDirDlgTest, DeletesToTheTrash)
{
    TRecordingPrompts prompts;
    TShellDirDialog d;
    const QString trash
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Trash"_s;
    // Stops the test before it deletes anything if the data folder does not lie below the home
    // folder.
    ASSERT_TRUE(trash.startsWith(QDir::homePath())) << Str(trash);
    QString dir = P(u"a/b"_s);
    // The result is False because the dialog ends with Cancel; the deletion made inside it has
    // already happened and is not undone.
    EXPECT_FALSE(Run(
        d,
        [this, &prompts](TShellDirDialog* w) {
            AnswerDelete(1, P(u"a/b"_s));
            w->itmDelete->trigger();
            ASSERT_EQ(prompts.Messages.size(), 1u);
            EXPECT_EQ(prompts.Messages[0].Msg, P(u"a/b"_s) + u" moved to Recycle Bin!"_s);
            EXPECT_EQ(prompts.Messages[0].Type, mdtInformation);
            // After the delete the selection moves to the parent, so the next question is about
            // the folder a.
            EXPECT_EQ(w->SelectedPath(), P(u"a"_s));

            // Cancel deletes nothing.
            WhenShown<TSelectDialog>([](TSelectDialog* s) { s->Buttons.last()->click(); });
            w->itmDelete->trigger();
            EXPECT_TRUE(QFileInfo(P(u"a"_s)).isDir());
            w->btbCancel->click();
        },
        dir));
    EXPECT_FALSE(QFileInfo::exists(P(u"a/b"_s)));
    // The trash keeps the folder under files/ and its origin in a .trashinfo file of the same name
    // under info/, as the desktop trash layout wants it. So a/b becomes files/b with its file
    // inside.
    EXPECT_TRUE(QFileInfo::exists(trash + u"/files/b/file.txt"_s));
    QFile info(trash + u"/info/b.trashinfo"_s);
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_TRUE(info.readAll().contains(QFile::encodeName(P(u"a/b"_s))));
}

TEST_F(ShellDirDlgTest, DeletesForGoodWithoutFollowingLinks)
{
    TRecordingPrompts prompts;
    QTemporaryDir outside;
    MakeFile(outside.path() + u"/keep.txt"_s);
    const QString gone = P(u"gone"_s);
    QDir().mkpath(gone + u"/empty"_s);
    MakeFile(gone + u"/ro.txt"_s);
    QFile::setPermissions(gone + u"/ro.txt"_s, QFile::ReadOwner);
    // Two links lead out of the tree, one to a folder and one to a file. A delete that followed
    // them would take keep.txt with it.
    ASSERT_TRUE(QFile::link(outside.path(), gone + u"/outlink"_s));
    ASSERT_TRUE(QFile::link(outside.path() + u"/keep.txt"_s, gone + u"/filelink"_s));

    TShellDirDialog d;
    QString dir = gone;
    EXPECT_FALSE(Run(
        d,
        [&](TShellDirDialog* w) {
            AnswerDelete(0, gone);
            w->itmDelete->trigger();
            ASSERT_EQ(prompts.Messages.size(), 1u);
            // The folders counted are gone, empty and outlink, and the files are ro.txt and
            // filelink: a link counts by what it points to, but the link alone is removed.
            EXPECT_EQ(prompts.Messages[0].Msg, u"3 directories with 2 files deleted!"_s);
            EXPECT_EQ(w->SelectedPath(), Root);
            w->btbCancel->click();
        },
        dir));
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_TRUE(QFileInfo::exists(outside.path() + u"/keep.txt"_s));
}

TEST(DeleteDirCountedTest, CountsAndLinks)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    QTemporaryDir outside;
    MakeFile(outside.path() + u"/keep.txt"_s);

    // A read-only file and an empty folder: two folders and one file.
    QDir().mkpath(root + u"/t1/sub"_s);
    MakeFile(root + u"/t1/ro.txt"_s);
    QFile::setPermissions(root + u"/t1/ro.txt"_s, QFile::ReadOwner);
    TDeleteCounts c1;
    DeleteDirCounted(root + u"/t1/"_s, c1);
    EXPECT_EQ(c1.Dirs, 2);
    EXPECT_EQ(c1.Files, 1);
    EXPECT_EQ(c1.Failures, 0);
    EXPECT_FALSE(QFileInfo::exists(root + u"/t1"_s));

    // A chosen link is removed as itself, with its trailing delimiter too.
    ASSERT_TRUE(QFile::link(outside.path(), root + u"/lnk"_s));
    TDeleteCounts c2;
    DeleteDirCounted(root + u"/lnk/"_s, c2);
    // A link to a folder counts as one folder. With a trailing slash the system resolves the path
    // to the link's target, so the function must not act on the path exactly as given.
    EXPECT_EQ(c2.Dirs, 1);
    EXPECT_EQ(c2.Failures, 0);
    EXPECT_FALSE(QFileInfo(root + u"/lnk"_s).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.path() + u"/keep.txt"_s));

    // Never the root, nor what is not there.
    for (const QString& path : {u"/"_s, root + u"/missing"_s, u"relative"_s}) {
        TDeleteCounts c;
        DeleteDirCounted(path, c);
        // A refused path counts as one failure and nothing else, whether it is the root, missing
        // or relative.
        EXPECT_EQ(c.Failures, 1) << Str(path);
        EXPECT_EQ(c.Dirs + c.Files, 0) << Str(path);
    }
    EXPECT_TRUE(QFileInfo(u"/"_s).isDir());
}

TEST_F(ShellDirDlgTest, DefaultFolderButtonAndFolderUp)
{
    TRecordingPrompts prompts;
    TShellDirDialog d;
    QString dir = P(u"c"_s);
    EXPECT_TRUE(Run(
        d,
        [this](TShellDirDialog* w) {
            EXPECT_TRUE(w->spbHome->isVisible());
            EXPECT_EQ(w->spbHome->toolTip(), u"Default: "_s + P(u"a/b"_s));
            // Ctrl+H jumps to the default folder, Ctrl+U goes up one level and Ctrl+D opens the
            // documents, so a/b, a and the documents folder follow one another.
            QTest::keyClick(w->ShellTreeView, Qt::Key_H, Qt::ControlModifier);
            EXPECT_EQ(w->SelectedPath(), P(u"a/b"_s));
            EXPECT_TRUE(w->spbComputer->Down());
            QTest::keyClick(w->ShellTreeView, Qt::Key_U, Qt::ControlModifier);
            EXPECT_EQ(w->SelectedPath(), P(u"a"_s));
            // Above the documents the whole file system opens at their parent.
            QTest::keyClick(w->ShellTreeView, Qt::Key_D, Qt::ControlModifier);
            EXPECT_EQ(w->RootKind(), rkDocuments);
            EXPECT_EQ(w->SelectedPath(), Documents());
            w->spbUp->click();
            EXPECT_EQ(w->RootKind(), rkComputer);
            EXPECT_EQ(w->SelectedPath(), QFileInfo(Documents()).path());
            w->btbOK->click();
        },
        dir, P(u"a/b"_s)));
    EXPECT_EQ(dir, QFileInfo(Documents()).path() + u'/');

    // A default folder that is gone: the error, and it leaves the history.
    d.DirList = QStringList {P(u"gone"_s), P(u"c"_s)};
    EXPECT_FALSE(Run(
        d,
        [this, &prompts](TShellDirDialog* w) {
            w->spbHome->click();
            ASSERT_EQ(prompts.Messages.size(), 1u);
            EXPECT_EQ(prompts.Messages[0].Msg, u"Directory not found:\r\n"_s + P(u"gone"_s) + u'!');
            // The missing folder was put into the history by hand so that its removal can be seen:
            // of two entries one stays, in the list and in the combo box.
            EXPECT_EQ(w->DirList, QStringList {P(u"c"_s)});
            EXPECT_EQ(w->cbxSelectedDir->count(), 1);
            w->btbCancel->click();
        },
        dir, P(u"gone"_s)));

    // The root of a file system becomes the tree's own root; no default, no button.
    EXPECT_FALSE(Run(
        d,
        [](TShellDirDialog* w) {
            w->spbHome->click();
            EXPECT_EQ(w->RootKind(), rkFolder);
            EXPECT_EQ(w->SelectedPath(), u"/"_s);
            w->btbCancel->click();
        },
        dir, u"/"_s));
    EXPECT_FALSE(Run(
        d,
        [](TShellDirDialog* w) {
            EXPECT_FALSE(w->spbHome->isVisible());
            w->btbCancel->click();
        },
        dir));
}

TEST_F(ShellDirDlgTest, HistoryIsMostRecentFirstAndKeepsFifteen)
{
    TShellDirDialog d;
    // Sixteen entries go in, 0 to 15, and the limit is 15, so the oldest, 0, drops out: 15 is
    // first and 1 is last.
    for (int i = 0; i < 16; ++i)
        d.AddToDirList(P(QString::number(i)));
    ASSERT_EQ(d.DirList.size(), 15);
    EXPECT_EQ(d.DirList.first(), P(u"15"_s));
    EXPECT_EQ(d.DirList.last(), P(u"1"_s));
    // An entry that is there already moves to the front instead of appearing twice, so the size
    // stays 15.
    d.AddToDirList(P(u"7"_s));
    EXPECT_EQ(d.DirList.first(), P(u"7"_s));
    EXPECT_EQ(d.DirList.size(), 15);
    // Names that differ in case are different folders here.
    d.AddToDirList(P(u"Data"_s));
    d.AddToDirList(P(u"data"_s));
    EXPECT_EQ(d.DirList.mid(0, 2), (QStringList {P(u"data"_s), P(u"Data"_s)}));
    d.AddToDirList(QString());
    EXPECT_EQ(d.DirList.first(), P(u"data"_s));
    EXPECT_EQ(d.cbxSelectedDir->count(), 15);
}

TEST_F(ShellDirDlgTest, IniSectionRoundTrip)
{
    const QString iniName = P(u"Qarvon.ini"_s);
    {
        TMemIniFile ini(iniName);
        ini.WriteString(u"Other"_s, u"Keep"_s, u"yes"_s);
        ini.WriteString(u"Directories"_s, u"History0"_s, P(u"c"_s));
        // The empty entry must be skipped without ending the list, so c and a load as two entries.
        ini.WriteString(u"Directories"_s, u"History1"_s, QString());
        ini.WriteString(u"Directories"_s, u"History2"_s, P(u"a"_s));
        ini.WriteInteger(u"Directories"_s, u"Top"_s, 120);
        ini.WriteInteger(u"Directories"_s, u"Left"_s, 140);
        ini.WriteInteger(u"Directories"_s, u"DirWidth"_s, 250);
        ini.WriteInteger(u"Directories"_s, u"FileWidth"_s, 380);
        ini.WriteBool(u"Directories"_s, u"Fileview"_s, true);
        // An extra key that must not survive saving: it is missing from the key list expected
        // below, while the section Other keeps its value.
        ini.WriteString(u"Directories"_s, u"Stale"_s, u"x"_s);
        ini.UpdateFile();
    }
    TShellDirDialog d;
    d.LoadFromIni(iniName, u"Directories"_s);
    EXPECT_EQ(d.DirList, (QStringList {P(u"c"_s), P(u"a"_s)}));
    EXPECT_TRUE(d.cbxFiles->isChecked());

    // Without the file view the stored choice shows no files.
    QString dir = P(u"a"_s);
    // fileView is false here: the files stay hidden although Fileview is stored as true, and the
    // stored choice must survive for the next call.
    EXPECT_FALSE(Run(
        d,
        [](TShellDirDialog* w) {
            EXPECT_FALSE(w->cbxFiles->isVisible());
            EXPECT_FALSE(w->PanelRight->isVisible());
            w->btbCancel->click();
        },
        dir));
    EXPECT_TRUE(Run(
        d,
        [this](TShellDirDialog* w) {
            EXPECT_TRUE(w->cbxFiles->isVisible());
            EXPECT_TRUE(w->PanelRight->isVisible());
            EXPECT_EQ(w->cbxSelectedDir->count(), 2);
            w->ShellTreeView->setCurrentIndex(w->TreeModel->IndexOfPath(P(u"a/b"_s)));
            w->btbOK->click();
        },
        dir, QString(), true));

    const TMemIniFile ini(iniName);
    EXPECT_EQ(ini.ReadString(u"Other"_s, u"Keep"_s, QString()), u"yes"_s);
    EXPECT_EQ(ini.ReadSection(u"Directories"_s),
              (QStringList {u"History0"_s, u"History1"_s, u"History2"_s, u"Top"_s, u"Left"_s,
                            u"DirWidth"_s, u"FileWidth"_s, u"Fileview"_s}));
    // Confirming a/b puts it in front of c and a, so History0 is a/b, History1 is c and History2
    // is a.
    EXPECT_EQ(ini.ReadString(u"Directories"_s, u"History0"_s, QString()), P(u"a/b"_s));
    EXPECT_EQ(ini.ReadString(u"Directories"_s, u"History2"_s, QString()), P(u"a"_s));
    EXPECT_TRUE(ini.ReadBool(u"Directories"_s, u"Fileview"_s, false));
    EXPECT_GT(ini.ReadInteger(u"Directories"_s, u"DirWidth"_s, 0), 0);
    EXPECT_GT(ini.ReadInteger(u"Directories"_s, u"FileWidth"_s, 0), 0);

    // A second window reads back what the first one wrote.
    TShellDirDialog again;
    again.LoadFromIni(iniName, u"Directories"_s);
    EXPECT_EQ(again.DirList, d.DirList);
    EXPECT_EQ(again.pos(), d.pos());
}

TEST_F(ShellDirDlgTest, NetworkRootsFromGvfsAndTheMountTable)
{
    // An ordinary folder is enough here; its name in the gvfs form, smb-share with server nas and
    // share data, is what yields the caption //nas/data.
    const QString gvfs = qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/gvfs"_s;
    const QString share = gvfs + u"/smb-share:server=nas,share=data"_s;
    QDir().mkpath(share + u"/docs"_s);
    QDir().mkpath(P(u"mnt/nfs/x"_s));
    // Uses the Linux mountinfo format: the fifth field is the mount point, and after the dash come
    // the file system type and the source. The ext4 line is local and gives no root, the gvfs line
    // leads to the share folder below it, and the nfs4 line gives its own mount point, so two
    // roots result.
    MakeFile(P(u"mountinfo"_s),
             "20 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
             "21 20 0:50 / "
                 + QFile::encodeName(gvfs)
                 + " rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
                   "22 20 0:51 / "
                 + QFile::encodeName(P(u"mnt/nfs"_s)) + " rw - nfs4 srv:/export rw\n");
    TMountSources sources;
    sources.MountInfo = P(u"mountinfo"_s);
    // Replaces the mount table beyond this test's own objects, so the default sources are put back
    // at the end.
    SetMountSources(sources);

    const QList<TShellRoot> roots = NetworkRoots();
    ASSERT_EQ(roots.size(), 2);
    EXPECT_EQ(roots[0].Path, share);
    EXPECT_EQ(roots[0].Caption, u"//nas/data"_s);
    EXPECT_EQ(roots[1].Path, P(u"mnt/nfs"_s));
    EXPECT_EQ(roots[1].Caption, u"srv:/export ("_s + P(u"mnt/nfs"_s) + u')');

    TShellDirDialog d;
    QString dir = share + u"/docs"_s;
    EXPECT_TRUE(Run(
        d,
        [](TShellDirDialog* w) {
            EXPECT_EQ(w->RootKind(), rkNetwork);
            EXPECT_TRUE(w->spbNetwork->Down());
            ASSERT_EQ(w->TreeModel->rowCount(), 2);
            EXPECT_EQ(w->TreeModel->index(1, 0).data().toString(),
                      w->TreeModel->Roots()[1].Caption);
            // Up from a share's folder: the share, then the folder that holds it.
            w->spbUp->click();
            EXPECT_TRUE(TShellTreeModel::IsTopLevel(w->ShellTreeView->currentIndex()));
            w->btbOK->click();
        },
        dir));
    EXPECT_EQ(dir, share + u'/');
    SetMountSources(TMountSources());
}

TEST_F(ShellDirDlgTest, TreeModelStaysConsistent)
{
    TShellFolderModel folders;
    folders.setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
    folders.setRootPath(u"/"_s);
    TShellTreeModel tree;
    // Created before the model gets its folders and roots, so the tester also watches those
    // changes. It reports a broken rule as a warning.
    QAbstractItemModelTester tester(&tree, QAbstractItemModelTester::FailureReportingMode::Warning);
    tree.SetFolderModel(&folders);
    // An empty caption makes the entry show its folder name, a; the second entry shows Cee.
    tree.SetRoots({{P(u"a"_s), QString()}, {P(u"c"_s), u"Cee"_s}});
    ASSERT_EQ(tree.rowCount(), 2);
    EXPECT_EQ(tree.index(1, 0).data().toString(), u"Cee"_s);
    EXPECT_EQ(tree.index(0, 0).data().toString(), u"a"_s);

    // The spy has to exist before fetchMore, because the folder is read in the background and a
    // signal sent earlier would be missed. a1 and a2 are created first, so the listing can reach
    // three names with b.
    QSignalSpy loaded(&folders, &QFileSystemModel::directoryLoaded);
    QDir().mkpath(P(u"a/a2"_s));
    QDir().mkpath(P(u"a/a1"_s));
    tree.fetchMore(tree.index(0, 0));
    // Checks the count before each wait and gives up when a wait times out, so a listing that
    // stays incomplete fails the ASSERT below instead of hanging.
    while (tree.rowCount(tree.index(0, 0)) < 3 && loaded.wait())
        ;
    const QModelIndex top = tree.index(0, 0);
    ASSERT_EQ(tree.rowCount(top), 3);
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        const QModelIndex child = tree.index(i, 0, top);
        EXPECT_EQ(tree.parent(child), top);
        names << tree.FilePath(child);
    }
    names.sort();
    EXPECT_EQ(names, (QStringList {P(u"a/a1"_s), P(u"a/a2"_s), P(u"a/b"_s)}));
    EXPECT_EQ(tree.FilePath(tree.IndexOfPath(P(u"a/b"_s))), P(u"a/b"_s));
    // Only what lies below a top-level folder is in the tree.
    EXPECT_FALSE(tree.IndexOfPath(Root).isValid());
    // ab begins with the same letter as the root a but does not lie below it, so comparing path
    // prefixes has to include the slash.
    EXPECT_FALSE(tree.IndexOfPath(P(u"ab"_s)).isValid());
}

TEST_F(ShellDirDlgTest, SharedInstanceKeepsItsHistory)
{
    // The shared dialog is created by the first BrowseDirectory, so this holds as long as no
    // earlier test has left one behind.
    EXPECT_EQ(ShellDirDialog(), nullptr);
    QString dir = P(u"c"_s);
    WhenShown<TShellDirDialog>([](TShellDirDialog* w) { w->btbOK->click(); });
    EXPECT_TRUE(BrowseDirectory(u"One"_s, true, true, QString(), dir));
    TShellDirDialog* first = ShellDirDialog();
    ASSERT_NE(first, nullptr);
    WhenShown<TShellDirDialog>([this](TShellDirDialog* w) {
        EXPECT_EQ(w->windowTitle(), u"Two"_s);
        // The folder confirmed in the first call is still at the top, since both calls use the
        // same dialog.
        EXPECT_EQ(w->cbxSelectedDir->itemText(0), P(u"c"_s));
        w->btbCancel->click();
    });
    EXPECT_FALSE(BrowseDirectory(u"Two"_s, false, false, QString(), dir));
    EXPECT_EQ(ShellDirDialog(), first);
    EXPECT_EQ(dir, P(u"c/"_s));

    // Without a display nobody answers: False at once.
    AllowOffscreenPrompts(false);
    EXPECT_FALSE(BrowseDirectory(u"Three"_s, false, false, QString(), dir));
    delete first;
}

} // namespace
