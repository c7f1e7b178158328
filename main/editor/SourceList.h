// The source-directory list of the editor: the line of each source, selection, ticks, order and
// sorting, availability after clicks and device changes, the hint over a line, and the shell
// tree of the tools area that follows the selected source. The task's SourceDirs are the list
// in list order; the check list of the window only shows them.
#pragma once

#include "task/ExtList.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace qv {

class TBackupEditor;
class TSourceLocator;
class TPlainSourceLocator;

// What the source list asks of the check list that shows it (SelectedDirBox with its buttons
// and menu). Line I shows SourceDirs[I]: its text, its tick (Selected) and whether it is
// enabled (IsAvailable; a disabled line is drawn grey and cannot be ticked, but can be
// selected). Setting lines or the selection from here never calls the handlers back.
class TSourceListView
{
public:
    virtual ~TSourceListView() = default;

    virtual void InsertItem(int index, const QString& text, bool checked, bool enabled) = 0;
    virtual void DeleteItem(int index) = 0;
    virtual void ClearItems() = 0;
    virtual void SetItem(int index, const QString& text, bool checked, bool enabled) = 0;
    virtual QString ItemText(int index) const = 0;
    // The selected line, -1 for none.
    virtual int ItemIndex() const = 0;
    virtual void SetItemIndex(int index) = 0;
    // The width a line's text may take (the list's width less its item height) and the width
    // of a text in the list's font, in pixels.
    virtual int FitWidth() const = 0;
    virtual int TextWidth(const QString& text) const = 0;
    virtual void Repaint() = 0;
    // The sort button shows whether the list is sorted.
    virtual void ShowSortState(bool sorted) = 0;
    // The menu items "Replace selected directory ...", "Replace directories no longer
    // available ..." and "Remove all directories no longer available".
    virtual void EnableDirMenu(bool replace, bool replaceMissing, bool removeMissing) = 0;
    // The tab "Types" of the selection area (only sources of whole folder trees have types).
    virtual void ShowTypesTab(bool visible) = 0;
};

// What the source list asks of the folder tree of the tools area.
class TShellTreeView
{
public:
    virtual ~TShellTreeView() = default;
    // The tools area shows the page with the tree.
    virtual bool IsTreeShown() const = 0;
    // The folder of the tree's current node; empty for none.
    virtual QString TreePath() const = 0;
    virtual void SetTreePath(const QString& path) = 0;
    // The tree goes back to its start: the user's home.
    virtual void ResetTreeRoot() = 0;
    // The current node is read again, the folder field takes its path, and it is scrolled into
    // view.
    virtual void RefreshTreeNode() = 0;
};

// Device notifications that the window's device watcher passes on.
enum TDeviceChange : int {
    dcArrival, // a volume came
    dcRemoveComplete, // a volume went
    dcOther, // anything else (a removal asked for, a configuration change): nothing to do
};

// The hint over a line: its text and whether it shows both lines (the full path and the
// totals) on the line itself, or only the totals one row lower.
struct TDirHint
{
    QString Text;
    bool BothLines = false;
};

// The hint for a line whose list text is ItemText, from the full text HintText (path and
// summary, line break, totals): both lines when the list text was shortened ("...") or holds a
// placeholder ("%"), else only the second line. A text of one line stays as it is.
TDirHint DirHintLines(const QString& itemText, const QString& hintText);

// How the list has the editor's pages refreshed; the defaults go through the editor's calls of
// the same names. Tests record the calls in their place.
struct TPageRefresh
{
    std::function<void(int index, bool showStatus, bool rescan, bool buildTree, bool keepSelection)>
        UpdateTypeStatistics;
    std::function<void(bool showStatus, bool rescan, bool buildTree)> RefreshSelectedDir;
};

class TSourceList
{
public:
    explicit TSourceList(TBackupEditor& editor);
    ~TSourceList();
    TSourceList(const TSourceList&) = delete;
    TSourceList& operator=(const TSourceList&) = delete;

    // The views; null when there is none (then the list keeps its selection itself). Not owned.
    void SetView(TSourceListView* view);
    void SetShellTree(TShellTreeView* tree);
    // The search for source folders used by the availability tests (that of the task data);
    // null restores the plain one, which never asks. Not owned.
    void SetLocator(TSourceLocator* locator);
    // An empty member restores the editor's call.
    void SetPageRefresh(TPageRefresh refresh);

    // --- lines and selection
    int ItemCount() const { return FLineCount; }
    int SelectedIndex() const;
    void SetSelectedIndex(int index);
    // Gives the entry already put at Index of SourceDirs its line (ticked as its Selected,
    // enabled as its IsAvailable). While the list is sorted the entry is moved to its sorted
    // place; the result is the index at which it stands. LastIndex follows the entry it named.
    int InsertEntry(int index);
    // Removes the line at Index and the entry with it; when the caller has taken the entry out
    // of SourceDirs already, only the line goes. LastIndex follows the entry it named (-1 when
    // that was the removed one).
    void DeleteEntry(int index);
    // The entry at Index is available or not: the flag, the line's enabled state and its text.
    void SetEntryAvailable(int index, bool available);
    // A source read from the task file gets its line at the end (it is appended to SourceDirs
    // right after).
    void ShowSourceEntry(const TExtensionList& entry);
    // Empties the list and SourceDirs; sorting goes off and no entry is shown.
    void ClearDirList();
    // The task-file operations empty SourceDirs themselves for a new task or one they open:
    // when the lines no longer match the entries, the list starts afresh from SourceDirs as
    // ClearDirList leaves it (no entry shown or selected, sorting off); true then.
    bool MatchSourceDirs();

    // --- texts
    QString GetDirDisplayText(const TExtensionList& dir, bool fitWidth, bool withCounts) const;
    void RewriteDirText(int index);
    // Every line gets its text again (the list's width changed).
    void RefitTexts();
    // The hint over line Index; false when none is to be shown (tool tips off, a refresh
    // running, no such line).
    bool DirHint(int index, TDirHint& hint) const;
    // The volume label shared by all sources; empty when they are on different drives, there
    // are none, or the label cannot be read.
    void GetCommonSourceLabel(QString& label) const;

    // --- availability, menu, tree
    void RefreshSourceAvailability();
    void DeviceChanged(TDeviceChange change);
    void SyncShellTree();
    void UpdateDirMenu();
    void SelectFirstAvailableDir();

    // --- order
    bool SortDirs() const { return FSortDirs; }
    bool UpdateOrderButtons(bool sorted);

    // --- handlers of the list, its buttons and menu items
    // The user selected a line (by mouse or keys).
    void SelectedDirBoxClick();
    // The user ticked or unticked line Index.
    void SelectedDirBoxClickCheck(int index, bool checked);
    void UpBtnClick();
    void DownBtnClick();
    void SortBtnClick();
    // The three update buttons and "Rescan selected directory ...".
    void btnUpdateClick();
    // "Update view" (F5).
    void UpdateItemClick();
    // "Update" of the folder tree (F6).
    void itUpdateTreeClick();

private:
    // Empties the lines and forgets the selection; the entries stay.
    void ClearLines();
    TExtensionList* Entry(int index) const;
    int Count() const;
    bool TestAvailable(const TExtensionList& entry) const;
    QString LinePath(const TExtensionList& dir) const;
    QString Summary(const TExtensionList& dir, bool shortText) const;
    void WriteLine(int index);
    void MoveSelected(int delta);
    // Puts SourceDirs into the order of their texts; the shown and the selected entry stay
    // shown and selected.
    void SortEntries();
    void UpdateTypeStatistics(int index);
    void RefreshSelectedDir();
    void DeferRefresh(int index);
    void RunDeferredRefresh(const TExtensionList* entry, quint64 generation);

    TBackupEditor& FEditor;
    TSourceListView* FView = nullptr;
    TShellTreeView* FTree = nullptr;
    std::unique_ptr<TPlainSourceLocator> FPlainLocator;
    TSourceLocator* FLocator;
    TPageRefresh FRefresh;
    // Receives the deferred refreshes; they go with it.
    std::unique_ptr<QObject> FDeferred;
    // Counts removals, so that a deferred refresh never runs for an entry that went.
    quint64 FGeneration = 0;
    int FLineCount = 0;
    int FItemIndex = -1;
    bool FSortDirs = false;
};

} // namespace qv
