// What the confirmation viewer shows of a run's transfer list, without its window: the tree of
// directories with their file counts and check states, the rows of the chosen directory (or of
// every directory in the directory layout), the selection kept consistent between rows, tree
// and entries, the counts and totals, sorting and searching, and the texts of each mode. The
// viewer changes nothing of an entry but IsSelected.
#pragma once

#include "platform/DateTime.h"
#include "restore/ConfirmSelection.h"
#include "restore/FileTransferList.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace qv {

// Check states of a tree node, which are also its image indexes.
enum TNodeState : int { nsUnchecked = 0, nsChecked = 1, nsGrayed = 2 };

// One directory of the tree. Name and count suffix are kept apart, so that a name with
// parentheses in it is never mistaken for a count.
struct TConfirmNode
{
    QString Name;
    QString Suffix; // " (3+12)", " (2)", or empty while counts are off
    int OwnCount = -1; // files of its own the suffix counts; -1 while it has no suffix
    int Number = 0; // list index of its directory entry + 1; 0: none
    int ImageIndex = nsChecked;
    TConfirmNode* Parent = nullptr;
    std::vector<std::unique_ptr<TConfirmNode>> Children;
    QHash<QString, TConfirmNode*> ChildIndex; // children by name

    QString Text() const { return Name + Suffix; }
};

// The text of a tree node without its count suffix: what stands before the last "(" less the
// blank before it; a text whose last "(" is its first or second character, or that has none, is
// returned whole.
QString StripCountSuffix(const QString& text);

// The date column's text: short date and long time, the time left out at midnight; "???" for a
// value that is no date.
QString DateTimeText(TDateTime value);

// Up to this many directory entries the tree shows counts and toggles whole subtrees.
inline constexpr int MaxCountedDirs = 5000;

// The "Show file" and "Compare file" commands of the file list and their settings, which the
// windows install. Without them the menu items are there but disabled.
class TConfirmFileActions
{
public:
    virtual ~TConfirmFileActions() = default;
    // Reads the viewer and comparison settings from the program's settings file, once.
    virtual void Init(const QString& AIniName) = 0;
    // Writes them back into the file Init named (the viewer goes at the end of the program).
    virtual void SaveSettings() = 0;
    // A run of the viewer opens: the caller's password (often empty), the archive's key mode
    // and the window's title; the copies and password of the run before are forgotten.
    virtual void StartRun(const QByteArray& cryptPwd, int keyMode, const QString& title) = 0;
    // Whether "Show file" can work: no viewer set up (the desktop opens the file), or one that
    // exists.
    virtual bool CanView() const = 0;
    // Whether a comparison program is set up and exists.
    virtual bool CanCompare() const = 0;
    // A copy is being unpacked: no second request is taken meanwhile.
    virtual bool Busy() const = 0;
    // Opens the backup copy of entry index (unpacked or decrypted as needed) in the viewer.
    virtual void ViewFile(const TFileTransferList& list, int index) = 0;
    // Compares the backup copy of entry index with the file at its target.
    virtual void CompareFile(const TFileTransferList& list, int index) = 0;
    // "Settings for file preview and comparison"; true when they were changed.
    virtual bool EditSettings() = 0;
    // Deletes the temporary copies made since the run's viewer opened.
    virtual void EndRun() = 0;
};

// Not owned; null removes it.
void SetConfirmFileActions(TConfirmFileActions* actions);
TConfirmFileActions* ConfirmFileActions();

// What the model tells its window; tests record it.
class TConfirmView
{
public:
    virtual ~TConfirmView() = default;
    // The tree was built anew or emptied: its items are to be made again from Roots().
    virtual void TreeRebuilt() = 0;
    // Node images changed (after a toggle, select all, a row click).
    virtual void NodeStatesChanged() = 0;
    // The model chose this node (a search hit): it is to be selected and shown in the tree.
    virtual void CurrentNodeChanged(TConfirmNode* node) = 0;
    // The rows were replaced or reordered.
    virtual void RowsReset() = 0;
    // The contents of the rows changed (selection).
    virtual void RowsChanged() = 0;
    // Sort arrow of a column: "b-up" when Up, else "b-down"; the other columns have none.
    virtual void SortIndicatorChanged(int column, bool up) = 0;
    // Counts and totals texts changed.
    virtual void SelectionInfoChanged() = 0;
    // Row is to be scrolled into view.
    virtual void ShowRow(int row) = 0;
    // Called after every entry while a tree is built, so the program stays responsive.
    virtual void ProcessMessages() = 0;
};

// The state of one run of the viewer.
class TConfirmModel
{
public:
    explicit TConfirmModel(TConfirmView& view);

    // Takes the request's mode, password, empty-directory setting and list and resets every
    // per-run field. The list stays the caller's; End forgets it.
    void Start(const TConfirmRequest& request, TFileTransferList& list);
    // Empties tree and rows and forgets the list.
    void End();
    // BuildTree, or ShowDirList in the directory layout.
    void Fill();

    // --- texts of the run
    QString Title() const; // with " [" task " ]"
    QString DirLabel() const; // lblDir
    QString DestLabel() const; // lblDest
    QString ConfirmText() const; // lblConfirm
    QString NoteText() const; // lblHinweis
    QString SizeCaption() const; // third column, empty in the directory layout
    QString BaseText() const; // lblBase: Source without trailing delimiter
    // The no-match box of a run with Anzahl 0.
    QString NoMatchText() const;
    // True when "Yes" may close the window; else the error box was shown.
    bool ConfirmYes();

    // --- the tree
    void BuildTree();
    // The node of a directory path (see BuildTree): found or made below RootNode, starting from
    // the node of the previous directory entry where the two paths share a leading part.
    TConfirmNode* AddDirNode(TConfirmNode* Last, const QString& Path);
    void AddTreeCounts(TConfirmNode* Node, int& Total);
    void UpdateNodeState(TConfirmNode* Node);
    const std::vector<std::unique_ptr<TConfirmNode>>& Roots() const { return FRoots; }
    // Nodes in the tree's own order (depth first).
    const std::vector<TConfirmNode*>& TreeOrder() const { return FTreeOrder; }
    TConfirmNode* RootNode() const { return FRootNode; }
    TConfirmNode* CurrentNode() const { return FCurrent; }
    // The node of the directory entry at list index index; null when it has none.
    TConfirmNode* NodeOfEntry(int index) const { return FNodeOfEntry.value(index); }

    // --- rows
    // Makes node the selected node and shows its rows (ShowFilesOfNode).
    void SelectNode(TConfirmNode* node);
    void ShowFilesOfNode(TConfirmNode* node);
    void ShowDirList();
    int RowCount() const { return int(FFileIndex.size()); }
    // List index of a row; -1 outside the rows.
    int RowItem(int row) const;
    const TIndexArray& FileIndex() const { return FFileIndex; }
    const TIndexArray& UFileIndex() const { return FUFileIndex; }

    // Row contents.
    QString Caption(int row) const;
    int ImageIndex(int row) const;
    QString DateText(int row) const;
    QString SizeText(int row) const;
    bool IsErrorRow(int row) const;
    // Drawn as selected: the hit of the last file search.
    bool IsHighlighted(int row) const;
    // "Restore to: " + target for a file row in a restore mode; empty otherwise.
    QString RowHint(int row) const;

    // --- selection
    // Left click on a row.
    void ToggleRow(int row);
    // Click on a node; toggle when it hit the node's icon. Selects the node and shows its rows.
    void TreeClick(TConfirmNode* node, bool toggle);
    void SelectAll(bool value);
    void UpdateSelectionInfo();
    int SelectCount() const { return FSelectCount; }
    QString CountText() const { return FCountText; }
    QString SizeTotalText() const { return FSizeText; }

    // --- sorting
    void SortByColumn(int column);
    int SortColumn() const { return FColumn; }
    bool SortReverse() const { return FReverse; }

    // --- searching
    static QString SearchMask(const QString& text);
    // "Find": from the start.
    void Find(const QString& text, bool dirSearch);
    // "Find next".
    void FindNext(const QString& text, bool dirSearch);
    void ResetSearch() { FindIndex = 0; }
    // The node the last directory search found.
    TConfirmNode* FindNode() const { return FFindNode; }

    // --- state of the run
    bool DirMode() const { return FDirMode; }
    bool CleanMode() const { return FCleanMode; }
    bool ShowCounts() const { return FShowCounts; }
    bool EmptyDirs() const { return FEmptyDirs; }
    TConfMode Mode() const { return FRequest.CMode; }
    TContextMode ContextMode() const { return FRequest.ContextMode; }
    const TConfirmRequest& Request() const { return FRequest; }
    TFileTransferList* FileList() const { return FFileList; }

    int FindIndex = 0;

private:
    const TFileTransferInfo& Entry(int index) const;
    bool IsFileItem(int index) const;
    bool IsDirItem(int index) const;
    // The file entries of a directory entry at Index: those after it up to the next directory
    // entry; Visit is called with each list index.
    template<typename F> void ForOwnFiles(int number, F visit) const;
    void ComputeStates(TConfirmNode* node);
    void BuildTreeOrder();
    enum TOwnFiles { ofAll, ofSome, ofNone };
    TOwnFiles DirSelectionState(const TConfirmNode* node) const;
    void SetNodeState(TConfirmNode* node, int state);
    void SetSubtree(TConfirmNode* node, bool value);
    TConfirmNode* FindOrAdd(TConfirmNode* parent, const QString& name);
    TConfirmNode* NewNode(TConfirmNode* parent, const QString& name);
    QString RelativeOf(const QString& path) const;
    void ResetSort();
    void ClearTree();
    void SortRows();
    qint64 ShownSize(const TFileTransferInfo& info) const;
    void FindDir(const QString& mask);
    void FindFile(const QString& mask);

    TConfirmView& FView;
    TConfirmRequest FRequest;
    TFileTransferList* FFileList = nullptr;
    bool FDirMode = false;
    bool FCleanMode = false;
    bool FShowCounts = true;
    bool FEmptyDirs = false;
    int FSelectCount = 0;
    QString FCountText;
    QString FSizeText;
    int FColumn = 0;
    bool FReverse = false;
    int FHitIndex = -1;
    QString FRootDir;
    std::vector<std::unique_ptr<TConfirmNode>> FRoots;
    QHash<QString, TConfirmNode*> FRootIndex;
    std::vector<TConfirmNode*> FTreeOrder;
    QHash<int, TConfirmNode*> FNodeOfEntry;
    TConfirmNode* FRootNode = nullptr;
    TConfirmNode* FCurrent = nullptr;
    TConfirmNode* FFindNode = nullptr;
    TIndexArray FFileIndex;
    TIndexArray FUFileIndex;
};

} // namespace qv
