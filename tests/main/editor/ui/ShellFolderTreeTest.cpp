/*
 * Checks the folder tree of the editor against real folders in a temporary directory: moving to a
 * path, falling back to the home folder, following the source selected in the editor, and the
 * folder field with its tool tip. The fixture shows the tree, because the editor leaves a hidden
 * tree where it is. Only the test of the selected source needs an editor, which it builds locally
 * and connects through SetShellTree().
 */
#include "editor/ui/ShellFolderTree.h"

#include "editor/BackupEditor.h"
#include "editor/SourceList.h"
#include "task/TaskData.h"

#include "EditorDoubles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

class ShellFolderTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FTree.resize(300, 400);
        FTree.show();
    }
    // Creates the folder with its missing parents and returns its path without a trailing slash,
    // the form TreePath() is compared with.
    QString Folder(const QString& name)
    {
        QDir().mkpath(FDir.filePath(name));
        return FDir.filePath(name);
    }

    QTemporaryDir FDir;
    TShellFolderTree FTree;
};

TEST_F(ShellFolderTreeTest, TheTreeMovesToFoldersAndBackHome)
{
    const QString hidden = Folder(u".hidden/inner"_s);
    FTree.SetTreePath(hidden);
    EXPECT_EQ(FTree.TreePath(), hidden);
    FTree.RefreshTreeNode();
    EXPECT_EQ(FTree.edFolder->text(), hidden);
    EXPECT_EQ(FTree.SelectedPaths(), QStringList {hidden});

    // A folder that does not exist sends the tree to the home folder instead of leaving it at the
    // last path.
    FTree.SetTreePath(FDir.filePath(u"missing"_s));
    EXPECT_EQ(FTree.TreePath(), QDir::homePath());
    FTree.SetTreePath(hidden);
    FTree.ResetTreeRoot();
    EXPECT_EQ(FTree.TreePath(), QDir::homePath());
    // Files are no nodes of the tree.
    EXPECT_TRUE(FTree.FolderModel->filter() & QDir::Hidden);
    EXPECT_FALSE(FTree.FolderModel->filter() & QDir::Files);
}

TEST_F(ShellFolderTreeTest, TheTreeFollowsTheSelectedSource)
{
    TTaskData task;
    test::TRecordingEditorView view;
    TBackupEditor editor(task, view);
    editor.Sources().SetShellTree(&FTree);
    // The two names differ only in case, so a lookup that ignored case could land on the wrong
    // folder.
    const QString upper = Folder(u"Docs"_s);
    const QString lower = Folder(u"docs"_s);
    for (const QString& path : {upper, lower}) {
        auto e = std::make_unique<TExtensionList>(task.DefaultPeriod(), sdmNormal);
        // The entry's path ends in a slash, while the tree reports the folder without it.
        e->VPath = e->SPath = path + u'/';
        e->IsAvailable = true;
        task.SourceDirs.push_back(std::move(e));
        editor.Sources().InsertEntry(int(task.SourceDirs.size()) - 1);
    }
    editor.Sources().SetSelectedIndex(1);
    editor.Sources().SyncShellTree();
    EXPECT_EQ(FTree.TreePath(), lower);
    EXPECT_EQ(FTree.edFolder->text(), lower);
    editor.Sources().SetSelectedIndex(0);
    editor.Sources().SyncShellTree();
    EXPECT_EQ(FTree.TreePath(), upper);

    // Hidden in the tools area: the tree stays where it is.
    FTree.hide();
    editor.Sources().SetSelectedIndex(1);
    editor.Sources().SyncShellTree();
    EXPECT_EQ(FTree.TreePath(), upper);
    editor.Sources().SetShellTree(nullptr);
}

TEST_F(ShellFolderTreeTest, TheFolderFieldHintsOnlyATextWiderThanItself)
{
    // The two numbers are the widths of the text and of the field: 10 and 100 give no hint, 100
    // and 100 still fit, and 101 against 100 gives the full text.
    EXPECT_EQ(TShellFolderTree::FolderFieldHint(u"/a"_s, 10, 100), QString());
    EXPECT_EQ(TShellFolderTree::FolderFieldHint(u"/a"_s, 100, 100), QString());
    EXPECT_EQ(TShellFolderTree::FolderFieldHint(u"/a"_s, 101, 100), u"/a"_s);

    // 400 characters cannot fit into a tree 300 pixels wide; the short text set afterwards must
    // also clear the old hint.
    const QString longText = u"/very/long"_s.repeated(40);
    FTree.edFolder->setText(longText);
    EXPECT_EQ(FTree.edFolder->toolTip(), longText);
    FTree.edFolder->setText(u"/a"_s);
    EXPECT_TRUE(FTree.edFolder->toolTip().isEmpty());
}

TEST_F(ShellFolderTreeTest, SeveralSelectedFoldersAreCounted)
{
    const QString a = Folder(u"a"_s);
    const QString b = Folder(u"b"_s);
    FTree.SetTreePath(a);
    const QModelIndex other = FTree.FolderModel->index(b);
    // Select without Clear adds to the selection, so the folder from SetTreePath() stays selected
    // and two are counted.
    FTree.ShellTreeView->selectionModel()->select(
        other, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(FTree.SelectedPaths(), (QStringList {a, b}));
    EXPECT_EQ(FTree.edFolder->text(), u"2 directories selected!"_s);
    FTree.ClearSelection();
    EXPECT_TRUE(FTree.SelectedPaths().isEmpty());
}

} // namespace
} // namespace qv
