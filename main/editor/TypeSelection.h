// The file-type selection of a source: its two type lists as the "Types" page shows them
// (sorting, the rows selected after a refill, the size gauge), the moves of types between
// them, the mode and the extension filter; and the refresh of the editor's pages for one
// source after a selection change, a rescan or an edit.
#pragma once

#include "base/BuConsts.h"
#include "task/ExtList.h"

#include <QList>
#include <QString>

namespace qv {

class TBackupEditor;
class TTextFilter;

// The two lists of the page: what is backed up only / what is never backed up.
enum TTypeSide : int { tsInclude = 0, tsExclude = 1 };

// One row of a type list view.
struct TTypeRow
{
    QString Caption; // the type, "<none>" for files without extension
    int Index = 0; // the position of the type in its list
    int FileCount = 0;
    qint64 SizeCount = 0;
};

// The sort state of a view: the column (0 type, 1 count, 2 size) in the low four bits, plus
// this for descending.
inline constexpr int SortDescending = 16;
// The state after a click on Column's header: the same column turns round; another starts
// descending for count and size, ascending for the type.
int SortTagAfterClick(int sortTag, int column);
// Below zero when A sorts before B.
int CompareTypeRows(const TTypeRow& a, const TTypeRow& b, int sortTag);
void SortTypeRows(QList<TTypeRow>& rows, int sortTag);
// The row to select after a refill for the remembered item v: v >= 0 the row of the type at
// position v of its list; v < 0 the row -v-1, or the last one when there are fewer. -1 none.
int RowToSelect(const QList<TTypeRow>& rows, int item);

// The gauge drawn beside a size: a green box with a yellow bar of Level (0-10) up to 1 MiB,
// above a red box whose yellow top leaves a red column of Level.
struct TSizeGauge
{
    bool Large = false;
    int Level = 0;
    friend bool operator==(const TSizeGauge&, const TSizeGauge&) = default;
};
TSizeGauge SizeGaugeOf(qint64 size);

// Deletes the type at Index; the types behind it get their new positions.
void DeleteTypeItem(TTypeList& list, int index);
// Moves the type at Index of one list to the end of the other (or onto that list's entry of
// the same type) with its statistics and the entry's totals; its new position.
int MoveTypeItem(TExtensionList& entry, TTypeSide from, int index);

// The controls of the "Types" page.
class TTypesView
{
public:
    virtual ~TTypesView() = default;
    // The radio buttons, the four move buttons (and the type-list panel's "Apply").
    virtual void EnableTypeControls(bool enabled) = 0;
    // Checks IncludeRB for buInclude, ExcludeRB else, without a click.
    virtual void ShowInclMode(TIncludeMode mode) = 0;
    // Refills a view with Rows in this order, its header showing SortTag, and selects the
    // rows at the positions given (scrolled into view).
    virtual void ShowTypeRows(TTypeSide side, const QList<TTypeRow>& rows, int sortTag,
                              const QList<int>& selectRows)
        = 0;
    // The selected rows of a view, by position, ascending.
    virtual QList<int> SelectedRows(TTypeSide side) const = 0;
    virtual void SetWaitCursor(bool on) = 0;
};

// The filter dialog for the extension filter.
class TTypeFilterDialog
{
public:
    virtual ~TTypeFilterDialog() = default;
    virtual bool EditTextFilter(const QString& titel, const QString& desc, bool showRegular,
                                bool showListBtn, TTextFilter& aFilter)
        = 0;
};

class TTypeSelection
{
public:
    explicit TTypeSelection(TBackupEditor& editor);

    // Not owned; null for none.
    void SetView(TTypesView* view) { FView = view; }
    void SetFilterDialog(TTypeFilterDialog* dialog) { FDialog = dialog; }

    // Refreshes the pages for the entry at Index (rescanned first with Rescan or when due);
    // an index that names no entry empties the subfolder tree and nothing else.
    void UpdateTypeStatistics(int index, bool showStatus, bool rescan, bool buildTree,
                              bool keepSelection);
    void RefreshSelectedDir(bool showStatus, bool rescan, bool buildTree);
    // The task has no sources (left): both views empty, the subfolder tree too, the totals of
    // none.
    void ShowNoEntry();
    // The rows the views select after their next refill: the first ones.
    void ResetItems();

    // --- handlers of the page
    void AnBtnClick(); // also a double click in lvExclude
    void AusBtnClick(); // also a double click in lvInclude and in the type-list box
    void AlleAnBtnClick();
    void AlleAusBtnClick();
    void IncludeRBClick(bool includeChecked);
    void ExtFilterBtnClick();
    void lvColumnClick(TTypeSide side, int column);

    // The moves of the handlers on Entry: the rows (view positions, ascending) of the view
    // From; all types of From.
    void MoveRows(TExtensionList& entry, TTypeSide from, const QList<int>& rows);
    void MoveAll(TExtensionList& entry, TTypeSide from);

    // Which row each view selects after its next refill (see RowToSelect).
    int IncludeItem = -1;
    int ExcludeItem = -1;
    int SortTag(TTypeSide side) const { return FSortTag[side]; }
    // The rows a view shows, in its order.
    const QList<TTypeRow>& Rows(TTypeSide side) const { return FRows[side]; }

private:
    void ShowRows(TTypeSide side, const TTypeList& list, int item);
    // The selected entry when the views show it; null otherwise.
    TExtensionList* ShownSelected() const;
    void AfterMove(TExtensionList& entry);

    TBackupEditor& FEditor;
    TTypesView* FView = nullptr;
    TTypeFilterDialog* FDialog = nullptr;
    int FSortTag[2] = {0, 0};
    QList<TTypeRow> FRows[2];
    const TExtensionList* FShown = nullptr;
};

} // namespace qv
