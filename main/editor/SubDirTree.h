// The subfolder tree of the selected source with its tags, and the directory filters: the tree
// as nodes this unit owns (the page mirrors them), the tagging that keeps the images and the
// source's SubDirList consistent, the task's predefined folder patterns and their application.
#pragma once

#include "task/ExtList.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtCore/qnamespace.h>

#include <functional>
#include <memory>
#include <vector>

namespace qv {

class TBackupEditor;

// The images of the tree's nodes.
enum TDirImage : int {
    diNone = 0, // not tagged
    diExcluded = 1, // tagged, mode "All except tagged"
    diPartExcluded = 2, // something below is tagged, mode "All except tagged"
    diIncluded = 3, // tagged, mode "Tagged only" (also a locked root with tags)
    diPartIncluded = 4, // something below is tagged, mode "Tagged only"
};

// One folder of the tree. A node that was not expanded yet has one child without data (and
// with empty text), so that it can be expanded; its real children are listed on expansion.
struct TDirNode
{
    QString Text;
    TNodeData Data;
    // False only for the placeholder child.
    bool HasData = false;
    int Image = diNone;
    bool Expanded = false;
    TDirNode* Parent = nullptr;
    std::vector<std::unique_ptr<TDirNode>> Children;
};

// What the tree's logic asks of the page "Subdirectories". Every call has a default that does
// nothing, so that the logic runs before a page is installed.
class TSubDirTreeView
{
public:
    virtual ~TSubDirTreeView() = default;

    // The tree shows Root and what is below it anew (null: the tree is empty). The nodes stay
    // valid until the next ShowTree, or, for the children of a node, the next ShowChildren of
    // that node.
    virtual void ShowTree(TDirNode* /*root*/) { }
    // The children of Node were replaced.
    virtual void ShowChildren(TDirNode& /*node*/) { }
    // The images of the nodes changed.
    virtual void ShowImages() { }
    // The node is made visible and selected.
    virtual void SelectNode(TDirNode& /*node*/) { }
    virtual TDirNode* SelectedNode() const { return nullptr; }
    // The two radio buttons: shown or hidden, the one of the mode checked.
    virtual void ShowDirMode(bool /*visible*/, bool /*includeDirs*/) { }
    // The predefined patterns of the task; Rows (0-based) selected, the others not.
    virtual void ShowDirFilterList(const QStringList& /*lines*/) { }
    virtual void SelectDirFilterLines(const QList<int>& /*rows*/) { }
    virtual QList<int> SelectedDirFilterLines() const { return {}; }
    // The page "Subdirectories" is the one shown.
    virtual bool SubDirPageShown() const { return true; }
    // The list dialog "Patterns for directory selection" on List with Current as the current
    // line; true on OK with the list changed and Current the returned line.
    virtual bool EditDirFilterList(QStringList& /*list*/, QString& /*current*/) { return false; }
    // The text dialog for one pattern line; true on OK with Line changed.
    virtual bool EditDirFilterLine(QString& /*line*/) { return false; }
};

class TSubDirTree
{
public:
    explicit TSubDirTree(TBackupEditor& editor);
    ~TSubDirTree();
    TSubDirTree(const TSubDirTree&) = delete;
    TSubDirTree& operator=(const TSubDirTree&) = delete;

    // The page; null returns to the view that does nothing. Not owned.
    void SetView(TSubDirTreeView* view);

    // --- the tree
    // Clears the tree and, with a Root, lists it with the images Tags give (Tags becomes
    // MarkedDirs; not owned, it is a source's SubDirList). A locked root cannot be tagged and
    // shows no subfolders.
    void FillDirTree(const QString& root, TSubDirList* tags, bool includeSubDirs, bool locked);
    // The tree emptied: no source is shown.
    void RefreshDirTree();
    // Adds the subfolders of Node, which lists the folder RootDir (the link target of a link).
    void AddSubDirNodes(TDirNode& node, const QString& rootDir);
    // Tags or untags Node; nothing unless the hit is on the node's icon.
    void ToggleDirTag(TDirNode* node, bool onIcon);
    void SetSubtreeImage(TDirNode& node, int image);
    void UpdateParentImages(TDirNode& node, int image);
    // The shown source's tags are its own now: no entry is a filter's and no pattern applied.
    void DetachDirFilters();

    // --- the directory filters
    // The lines of the entry's DirMask applied (Add) or their tags taken away; with Refresh the
    // tree is filled again for the entry.
    void ApplyDirFilterList(TExtensionList& aList, bool add, bool refresh);
    // Shows the task's patterns with the entry's ones selected (lines no longer predefined are
    // dropped from DirMask) and the entry's mode, then applies its lines.
    void ShowDirFilters(TExtensionList& aList, bool refresh);
    // The task's predefined patterns shown anew (after the task was read).
    void ShowPredefinedFilters();

    // --- handlers of the page
    void DirTreeViewExpanding(TDirNode* node);
    void DirTreeViewCollapsing(TDirNode* node);
    // Node and OnIcon as the page found them after the press was handled: a press that expanded
    // or collapsed the node is never on its icon.
    void DirTreeViewMouseDown(TDirNode* node, bool onIcon, bool leftButton);
    // Space toggles the selected node, F11 shows what its image means.
    void DirTreeViewKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // Either radio button: IncludeChecked tells whether "Tagged only" is checked now.
    void rbExcludeDirsClick(bool includeChecked);
    void DirFilterListDblClick();
    void EditDirFilterBtnClick();
    void ApplyDirFilterBtnClick();
    void RemDirFilterBtnClick();

    // --- what the page and tests read
    TDirNode* Root() const { return FRoot.get(); }
    const TSubDirList* MarkedDirs() const { return FMarkedDirs; }
    bool IncludeSubDirs() const { return FIncludeSubDirs; }
    bool ExDirChanged() const { return FExDirChanged; }
    // The texts from the root down to the node, each followed by the delimiter.
    static QString GetNodePath(const TDirNode* node);
    // The text of the information box for an image (empty for diNone).
    static QString ImageText(int image);

private:
    TSubDirTreeView& View() const { return *FView; }
    TExtensionList* SelectedSource() const;
    // The source whose SubDirList the tree shows, with its position; null (and -1) once that
    // source is gone.
    TExtensionList* ShownSource(int* index = nullptr) const;
    TSubDirList* Marks() const;
    int ImageOf(const QString& path) const;
    bool Marked(const QString& path) const;
    void RemoveBelow(const QString& path);
    void ClearNodes();
    void SortChildren(TDirNode& node);
    void RunFilterButton(const std::function<void(TExtensionList&)>& work);
    QString BusyTitle() const;

    TBackupEditor& FEditor;
    TSubDirTreeView FNoView;
    TSubDirTreeView* FView;
    std::unique_ptr<TDirNode> FRoot;
    TSubDirList* FMarkedDirs = nullptr;
    bool FIncludeSubDirs = false;
    bool FExDirChanged = false;
    TDirNode* FLastTreeNode = nullptr;
    bool FIsCollapsing = false;
};

} // namespace qv
