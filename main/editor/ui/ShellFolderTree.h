// The folder tree of the editor's tools page "Directories" (ShellTreeView: every folder from the
// root, hidden ones too, several selectable), the folder field edFolder beside it and the
// buttons that add sources. The tree follows the source selected in the list (editor/
// SourceList); the buttons only signal.
#pragma once

#include "editor/SourceList.h"

#include <QWidget>

class QFileSystemModel;
class QLineEdit;
class QMenu;
class QAction;
class QToolButton;
class QTreeView;

namespace qv {

class TShellFolderTree : public QWidget, public TShellTreeView
{
    Q_OBJECT

public:
    explicit TShellFolderTree(QWidget* parent = nullptr);

    // The folders selected in the tree, in the tree's order.
    QStringList SelectedPaths() const;
    void ClearSelection();
    // The texts after a change of the interface language.
    void UpdateLanguage();
    // AddBtn reads "Add directories to task" or, when the tools page is chosen, "Add directory
    // to task".
    void SetAddCaption(bool plural);
    // The text of edFolder wider than its box: the hint shows it whole; no hint otherwise.
    static QString FolderFieldHint(const QString& text, int textWidth, int boxWidth);

    // --- TShellTreeView
    bool IsTreeShown() const override;
    QString TreePath() const override;
    void SetTreePath(const QString& path) override;
    void ResetTreeRoot() override;
    void RefreshTreeNode() override;

    QTreeView* ShellTreeView;
    QFileSystemModel* FolderModel;
    QLineEdit* edFolder;
    QToolButton* AddBtn;
    QToolButton* btFolder;
    QToolButton* btAddFile;
    QMenu* pmShellTree;
    QAction* itmAdd;

signals:
    // AddBtn "Add to task", also the tree's menu item of that name.
    void AddClicked();
    // btFolder "Select and add directory to task".
    void AddDirClicked();
    // btAddFile "Select and add files to task".
    void AddFilesClicked();
    // The user changed the tree's selection (edFolder shows it already).
    void TreeSelectionChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void edFolderChange();
    void ShellTreeViewChange();
};

} // namespace qv
