/*
 * Keeps a source's included and excluded type lists with their totals and shows them as two sorted
 * views. A move handler takes the shown entry, moves types between its lists, rewrites the
 * source's text and ends in UpdateTypeStatistics, which rescans if asked, lets an active extension
 * filter set the mode and refills both views through ShowRows. Rows carry the position of their
 * type in the list, so a selection survives sorting, while IncludeItem and ExcludeItem tell the
 * next refill which row to select. FShown ties the rows to their entry; the moves do nothing while
 * another one is selected.
 */
#include "editor/TypeSelection.h"

#include "base/TextFilter.h"
#include "editor/BackupEditor.h"
#include "editor/SourceList.h"
#include "platform/Gettext.h"
#include "task/TaskData.h"

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr qint64 MiB = 1048576;

int RoundHalfEven(double x)
{
    // The default rounding mode of the processor: halves go to the even neighbour.
    return int(std::nearbyint(x));
}

// A filter object may exist and still be off; a mode other than fmOff takes the choice of types
// away from the lists.
bool ExtFilterOn(const TExtensionList& dir)
{
    return dir.EFilter && dir.EFilter->Mode() != fmOff;
}

TExtListData DataCopy(const TTypeList& list, int i)
{
    return list.Data(i) ? *list.Data(i) : TExtListData {};
}

template<typename T> int Sign(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

int SortTagAfterClick(int sortTag, int column)
{
    // From tag 0 (type, ascending) a click on column 0 gives 16, a click on column 1 gives 17, and
    // a second click on column 1 gives 1.
    bool descending = (sortTag & SortDescending) != 0;
    if ((sortTag & 15) == column)
        descending = !descending;
    else
        descending = column != 0;
    return column + (descending ? SortDescending : 0);
}

int CompareTypeRows(const TTypeRow& a, const TTypeRow& b, int sortTag)
{
    int r = 0;
    switch (sortTag & 15) {
    case 1:
        r = Sign(a.FileCount, b.FileCount);
        break;
    case 2:
        r = Sign(a.SizeCount, b.SizeCount);
        break;
    default:
        r = QString::localeAwareCompare(a.Caption.toCaseFolded(), b.Caption.toCaseFolded());
        break;
    }
    return (sortTag & SortDescending) ? -r : r;
}

void SortTypeRows(QList<TTypeRow>& rows, int sortTag)
{
    // Equal rows keep the order of the list, whatever the view showed before.
    std::sort(rows.begin(), rows.end(), [sortTag](const TTypeRow& a, const TTypeRow& b) {
        const int r = CompareTypeRows(a, b, sortTag);
        // std::sort does not keep equal elements in place, so the position decides; it stays
        // ascending even when the sort is descending.
        return r != 0 ? r < 0 : a.Index < b.Index;
    });
}

int RowToSelect(const QList<TTypeRow>& rows, int item)
{
    if (item >= 0) {
        for (int r = 0; r < rows.size(); ++r)
            if (rows[r].Index == item)
                return r;
        return -1;
    }
    if (rows.isEmpty())
        return -1;
    // An item of -1 asks for row 0 and -4 for row 3; with two rows left, -4 selects row 1. The
    // 64-bit type keeps the negation of the smallest int from overflowing.
    const qint64 r = -qint64(item) - 1;
    return r < rows.size() ? int(r) : int(rows.size()) - 1;
}

TSizeGauge SizeGaugeOf(qint64 size)
{
    TSizeGauge g;
    // Up to 100 KiB a step is 20 KiB, above that 200 KiB with 5 added: 51200 bytes give 2.5,
    // rounded to the even 2, and 307200 give 1.5, rounded to 2, plus 5, thus 7.
    if (size <= MiB) {
        if (size > 1024)
            g.Level = size <= 102400 ? RoundHalfEven(double(size) / 20480)
                                     : RoundHalfEven(double(size) / 204800) + 5;
    } else {
        g.Large = true;
        g.Level = size <= 10 * MiB ? RoundHalfEven(double(size) / 2097152)
                                   : RoundHalfEven(double(size) / 20971520) + 5;
    }
    // Only the large box can pass the top: 1 GiB gives 51 + 5 = 56, which is cut to 10.
    g.Level = std::min(g.Level, 10);
    return g;
}

void DeleteTypeItem(TTypeList& list, int index)
{
    if (index < 0 || index >= list.Count())
        return;
    // The list is built anew without the type, because a record holds its own position in Index
    // and those behind the gap move down by one.
    TTypeList rest;
    for (int i = 0; i < list.Count(); ++i) {
        if (i == index)
            continue;
        const int j = rest.Add(list[i]);
        if (j < 0)
            continue;
        TExtListData data = DataCopy(list, i);
        data.Index = j;
        rest.SetData(j, std::make_unique<TExtListData>(data));
    }
    list = std::move(rest);
}

int MoveTypeItem(TExtensionList& entry, TTypeSide from, int index)
{
    TTypeList& source = from == tsInclude ? entry.Include : entry.Exclude;
    TTypeList& target = from == tsInclude ? entry.Exclude : entry.Include;
    if (index < 0 || index >= source.Count())
        return -1;
    const QString name = source[index];
    TExtListData data = DataCopy(source, index);
    int pos = target.IndexOf(name);
    if (pos < 0) {
        pos = target.Add(name);
        data.Index = pos;
        target.SetData(pos, std::make_unique<TExtListData>(data));
    } else {
        // A task file may name a type in both lists: the two become one.
        TExtListData merged = DataCopy(target, pos);
        merged.Index = pos;
        merged.FileCount += data.FileCount;
        merged.SizeCount += data.SizeCount;
        target.SetData(pos, std::make_unique<TExtListData>(merged));
    }
    // What one side loses the other gains: moving a type with 3 files out of Include has sign -1,
    // so ICount falls by 3 and ECount rises by 3.
    const int sign = from == tsInclude ? -1 : 1;
    entry.ICount += sign * data.FileCount;
    entry.ECount -= sign * data.FileCount;
    entry.IBytes += sign * data.SizeCount;
    entry.EBytes -= sign * data.SizeCount;
    DeleteTypeItem(source, index);
    return pos;
}

TTypeSelection::TTypeSelection(TBackupEditor& editor)
    : FEditor(editor)
{
}

void TTypeSelection::ResetItems()
{
    IncludeItem = ExcludeItem = -1;
}

// The pages are filled under UpdateBusy, so that setting the radio buttons does not run
// IncludeRBClick as a user's choice. The edit status found at the start is put back at the end, so
// that a mere refresh does not count as an edit; callers that did change the task set esChanged
// afterwards.
void TTypeSelection::UpdateTypeStatistics(int index, bool showStatus, bool rescan, bool buildTree,
                                          bool keepSelection)
{
    TExtensionList* entry = FEditor.Entry(index);
    if (!entry) {
        FEditor.RefreshDirTree();
        return;
    }
    if (!entry->IsAvailable)
        buildTree = keepSelection = false;
    const bool wasBusy = FEditor.UpdateBusy;
    FEditor.UpdateBusy = true;
    if (FView)
        FView->SetWaitCursor(true);
    const TEditStatus status = FEditor.EditStatus;

    // A failed scan leaves DoUpdate as it was, so a rescan that is due is tried again at the next
    // refresh.
    if ((rescan || entry->DoUpdate) && entry->Selected && FEditor.ScanSourceDir(*entry, showStatus))
        entry->DoUpdate = false;

    FEditor.ShowDirFilters(*entry, buildTree);
    FEditor.ShowFilterMask(entry->FFilter.get());

    if (ExtFilterOn(*entry)) {
        // The run reads the lists with the mode: it must be the filter's, or an including
        // filter would back up types it rejects.
        entry->InclMode = entry->EFilter->Mode() == fmInclude ? buInclude : buExclude;
        if (FView)
            FView->EnableTypeControls(false);
    } else if (FView) {
        FView->EnableTypeControls(true);
    }
    if (FView)
        FView->ShowInclMode(entry->InclMode);

    FShown = entry;
    ShowRows(tsInclude, entry->Include, IncludeItem);
    ShowRows(tsExclude, entry->Exclude, ExcludeItem);

    FEditor.ShowFileTotals();
    if (!keepSelection) {
        FEditor.Sources().SetSelectedIndex(-1);
        FEditor.RefreshDirTree();
    }

    FEditor.ChangeEditStatus(status);
    if (FView)
        FView->SetWaitCursor(false);
    FEditor.UpdateBusy = wasBusy;
}

void TTypeSelection::ShowRows(TTypeSide side, const TTypeList& list, int item)
{
    // FRows is filled without a view too, since MoveRows and lvColumnClick translate view rows
    // through it.
    QList<TTypeRow>& rows = FRows[side];
    rows.clear();
    rows.reserve(list.Count());
    for (int i = 0; i < list.Count(); ++i) {
        const TExtListData* data = list.Data(i);
        TTypeRow row;
        row.Caption = list[i] == NoExtensionType ? _("<none>") : list[i];
        row.Index = i;
        row.FileCount = data ? data->FileCount : 0;
        row.SizeCount = data ? data->SizeCount : 0;
        rows << row;
    }
    SortTypeRows(rows, FSortTag[side]);
    const int sel = RowToSelect(rows, item);
    if (FView)
        FView->ShowTypeRows(side, rows, FSortTag[side],
                            sel >= 0 ? QList<int> {sel} : QList<int> {});
}

void TTypeSelection::RefreshSelectedDir(bool showStatus, bool rescan, bool buildTree)
{
    if (FEditor.Task().SourceDirs.empty())
        return;
    // Should this leave nothing selected, the index names no entry and UpdateTypeStatistics only
    // refreshes the subfolder tree.
    if (FEditor.SelectedIndex() < 0)
        FEditor.SelectFirstAvailableDir();
    UpdateTypeStatistics(FEditor.SelectedIndex(), showStatus, rescan, buildTree, true);
}

void TTypeSelection::ShowNoEntry()
{
    // With no entry shown, ShownSelected returns null and the move buttons do nothing.
    FShown = nullptr;
    const TTypeList none {};
    ShowRows(tsInclude, none, -1);
    ShowRows(tsExclude, none, -1);
    FEditor.RefreshDirTree();
    FEditor.ShowFileTotals();
}

TExtensionList* TTypeSelection::ShownSelected() const
{
    TExtensionList* entry = FEditor.ExtList();
    return entry && entry == FShown ? entry : nullptr;
}

void TTypeSelection::MoveRows(TExtensionList& entry, TTypeSide from, const QList<int>& rows)
{
    const QList<TTypeRow>& shown = FRows[from];
    const TTypeList& source = from == tsInclude ? entry.Include : entry.Exclude;
    QList<int> indexes;
    // Rows outside the view or the list are dropped here and duplicates below, as a second move of
    // the same position would take another type.
    for (int r : rows)
        if (r >= 0 && r < shown.size() && shown[r].Index < source.Count())
            indexes << shown[r].Index;
    if (indexes.isEmpty())
        return;
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    // From the highest down, so that the positions still to move stay where they were.
    int last = -1;
    for (qsizetype i = indexes.size() - 1; i >= 0; --i)
        last = MoveTypeItem(entry, from, indexes[i]);
    // The receiving side selects the type moved last, the one of the lowest position. The losing
    // side selects by row: rows 2 and 3 moved out of Exclude give -3, so row 2; out of Include
    // they give -4, so row 3, or the last one if fewer remain.
    if (from == tsExclude) {
        IncludeItem = last;
        ExcludeItem = -(rows.first() + 1);
    } else {
        ExcludeItem = last;
        IncludeItem = -(rows.last() + 1);
    }
}

void TTypeSelection::MoveAll(TExtensionList& entry, TTypeSide from)
{
    TTypeList& source = from == tsInclude ? entry.Include : entry.Exclude;
    for (int i = source.Count() - 1; i >= 0; --i)
        (void)MoveTypeItem(entry, from, i);
    // Whatever the lists held, nothing is left on the emptied side.
    if (from == tsInclude) {
        entry.ICount = 0;
        entry.IBytes = 0;
    } else {
        entry.ECount = 0;
        entry.EBytes = 0;
    }
    ResetItems();
}

void TTypeSelection::AfterMove(TExtensionList& /*entry*/)
{
    const int index = FEditor.SelectedIndex();
    FEditor.RewriteDirText(index);
    UpdateTypeStatistics(index, true, !FEditor.NoAutoUpdate, false, true);
    // Comes last, because UpdateTypeStatistics puts back the status it found.
    FEditor.ChangeEditStatus(esChanged);
}

void TTypeSelection::AnBtnClick()
{
    TExtensionList* entry = ShownSelected();
    if (!entry || ExtFilterOn(*entry) || !FView)
        return;
    const QList<int> rows = FView->SelectedRows(tsExclude);
    if (rows.isEmpty())
        return;
    MoveRows(*entry, tsExclude, rows);
    AfterMove(*entry);
}

void TTypeSelection::AusBtnClick()
{
    TExtensionList* entry = ShownSelected();
    if (!entry || ExtFilterOn(*entry) || !FView)
        return;
    const QList<int> rows = FView->SelectedRows(tsInclude);
    if (rows.isEmpty())
        return;
    MoveRows(*entry, tsInclude, rows);
    AfterMove(*entry);
}

void TTypeSelection::AlleAnBtnClick()
{
    TExtensionList* entry = ShownSelected();
    if (!entry || ExtFilterOn(*entry))
        return;
    MoveAll(*entry, tsExclude);
    AfterMove(*entry);
}

void TTypeSelection::AlleAusBtnClick()
{
    TExtensionList* entry = ShownSelected();
    if (!entry || ExtFilterOn(*entry))
        return;
    MoveAll(*entry, tsInclude);
    AfterMove(*entry);
}

void TTypeSelection::IncludeRBClick(bool includeChecked)
{
    if (FEditor.UpdateBusy)
        return;
    if (TExtensionList* entry = FEditor.ExtList()) {
        entry->InclMode = includeChecked ? buInclude : buExclude;
        FEditor.RewriteDirText(FEditor.SelectedIndex());
    }
    FEditor.ChangeEditStatus(esChanged);
}

void TTypeSelection::ExtFilterBtnClick()
{
    TExtensionList* entry = FEditor.ExtList();
    if (!entry || !FDialog)
        return;
    if (FDialog->EditTextFilter(_("Filter for file extensions"), _("Backup files"), true, true,
                                *entry->EFilter)) {
        // The rescan counts the files under the new filter, and the refresh locks or frees the
        // type controls to match its mode.
        RefreshSelectedDir(true, true, false);
        FEditor.ChangeEditStatus(esChanged);
    }
    FEditor.RewriteDirText(FEditor.SelectedIndex());
}

void TTypeSelection::lvColumnClick(TTypeSide side, int column)
{
    if (column < 0 || column > 2)
        return;
    // The view reports rows in the old order, so they are turned into list positions before the
    // sort and back into rows after it.
    QList<int> selected;
    if (FView)
        for (int r : FView->SelectedRows(side))
            if (r >= 0 && r < FRows[side].size())
                selected << FRows[side][r].Index;
    FSortTag[side] = SortTagAfterClick(FSortTag[side], column);
    SortTypeRows(FRows[side], FSortTag[side]);
    QList<int> rows;
    for (int r = 0; r < FRows[side].size(); ++r)
        if (selected.contains(FRows[side][r].Index))
            rows << r;
    if (FView)
        FView->ShowTypeRows(side, FRows[side], FSortTag[side], rows);
}

} // namespace qv
