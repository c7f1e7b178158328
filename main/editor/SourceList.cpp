#include "editor/SourceList.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"
#include "base/WinDevUtils.h"
#include "editor/BackupEditor.h"
#include "editor/EditorScan.h"
#include "files/FileUtils.h"
#include "files/LongPaths.h"
#include "platform/Gettext.h"
#include "task/TaskData.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Below this length a path is not shortened any further: the shortening has nothing left to
// take away.
constexpr int MinFitLength = 5;

} // namespace

// A list text such as "C:\...\Docs" hides part of the path, so the hint keeps both lines. For a
// plain "C:\Docs" the path is already readable, and the hint is cut to what follows the first line
// break, the totals.
TDirHint DirHintLines(const QString& itemText, const QString& hintText)
{
    TDirHint hint;
    const qsizetype lineBreak = hintText.indexOf(u'\n');
    hint.BothLines = itemText.contains(u"..."_s) || itemText.contains(u'%');
    // A one-line text (an entry that is not available) has no totals line to keep.
    if (hint.BothLines || lineBreak < 0)
        hint.Text = hintText;
    else
        hint.Text = hintText.mid(lineBreak + 1);
    return hint;
}

// FLocator takes its pointer from FPlainLocator, so FPlainLocator must stay declared before it in
// the class.
TSourceList::TSourceList(TBackupEditor& editor)
    : FEditor(editor)
    , FPlainLocator(std::make_unique<TPlainSourceLocator>())
    , FLocator(FPlainLocator.get())
    , FDeferred(std::make_unique<QObject>())
{
}

// Defined here because the header only forward-declares TPlainSourceLocator and QObject, and
// unique_ptr needs the complete types to delete them.
TSourceList::~TSourceList() = default;

void TSourceList::SetView(TSourceListView* view)
{
    FView = view;
}

void TSourceList::SetShellTree(TShellTreeView* tree)
{
    FTree = tree;
}

void TSourceList::SetLocator(TSourceLocator* locator)
{
    // Falling back to the plain locator keeps FLocator non-null, which TestAvailable relies on.
    FLocator = locator ? locator : FPlainLocator.get();
}

void TSourceList::SetPageRefresh(TPageRefresh refresh)
{
    FRefresh = std::move(refresh);
}

void TSourceList::UpdateTypeStatistics(int index)
{
    if (FRefresh.UpdateTypeStatistics)
        FRefresh.UpdateTypeStatistics(index, true, true, true, true);
    else
        FEditor.UpdateTypeStatistics(index, true, true, true, true);
}

void TSourceList::RefreshSelectedDir()
{
    if (FRefresh.RefreshSelectedDir)
        FRefresh.RefreshSelectedDir(true, true, true);
    else
        FEditor.RefreshSelectedDir(true, true, true);
}

TExtensionList* TSourceList::Entry(int index) const
{
    return FEditor.Entry(index);
}

int TSourceList::Count() const
{
    return int(FEditor.Task().SourceDirs.size());
}

// --- lines and selection

int TSourceList::SelectedIndex() const
{
    // With a view its own index counts, since the user can change it there; FItemIndex is read
    // only without one. An index at or past FLineCount is reported as no selection.
    const int index = FView ? FView->ItemIndex() : FItemIndex;
    return index >= 0 && index < FLineCount ? index : -1;
}

void TSourceList::SetSelectedIndex(int index)
{
    if (index < 0 || index >= FLineCount)
        index = -1;
    FItemIndex = index;
    if (FView)
        FView->SetItemIndex(index);
}

void TSourceList::WriteLine(int index)
{
    // The entry must already be in SourceDirs and have its line; otherwise nothing is written.
    const TExtensionList* e = Entry(index);
    if (!e || !FView || index >= FLineCount)
        return;
    FView->SetItem(index, GetDirDisplayText(*e, true, false), e->Selected, e->IsAvailable);
}

int TSourceList::InsertEntry(int index)
{
    const TExtensionList* e = Entry(index);
    if (!e || index > FLineCount)
        return -1;
    const int selected = SelectedIndex();
    if (FView)
        FView->InsertItem(index, GetDirDisplayText(*e, true, false), e->Selected, e->IsAvailable);
    ++FLineCount;
    if (FEditor.LastIndex >= index)
        ++FEditor.LastIndex;
    if (selected >= index)
        SetSelectedIndex(selected + 1);
    if (!FSortDirs)
        return index;
    // Sorting moves the owning pointers but not the entries, so e stays valid and its new index
    // can be found by address.
    SortEntries();
    const auto& dirs = FEditor.Task().SourceDirs;
    const auto found
        = std::find_if(dirs.begin(), dirs.end(), [e](const auto& d) { return d.get() == e; });
    return int(found - dirs.begin());
}

void TSourceList::DeleteEntry(int index)
{
    if (index < 0 || index >= FLineCount)
        return;
    auto& dirs = FEditor.Task().SourceDirs;
    // The caller may have taken the entry out already; then only its line is left over.
    if (int(dirs.size()) == FLineCount)
        dirs.erase(dirs.begin() + index);
    // Invalidates every queued refresh, since one of them may hold the address of the entry just
    // removed.
    ++FGeneration;
    const int selected = SelectedIndex();
    if (FView)
        FView->DeleteItem(index);
    --FLineCount;
    if (FEditor.LastIndex == index)
        FEditor.LastIndex = -1;
    else if (FEditor.LastIndex > index)
        --FEditor.LastIndex;
    // A selection below the removed line moves up with its entry. If the removed line was itself
    // selected, whatever line the view now selects is taken over, or none without a view.
    if (selected > index)
        SetSelectedIndex(selected - 1);
    else if (selected == index)
        SetSelectedIndex(FView ? FView->ItemIndex() : -1);
}

void TSourceList::SetEntryAvailable(int index, bool available)
{
    TExtensionList* e = Entry(index);
    if (!e)
        return;
    e->IsAvailable = available;
    WriteLine(index);
}

void TSourceList::ShowSourceEntry(const TExtensionList& entry)
{
    // The reader emptied SourceDirs before it read: lines left from before go.
    while (FLineCount > Count()) {
        --FLineCount;
        if (FView)
            FView->DeleteItem(FLineCount);
    }
    if (FView)
        FView->InsertItem(FLineCount, GetDirDisplayText(entry, true, false), entry.Selected,
                          entry.IsAvailable);
    ++FLineCount;
    // An entry appended to a sorted list leaves it unsorted.
    if (FSortDirs)
        UpdateOrderButtons(false);
}

void TSourceList::ClearDirList()
{
    FEditor.Task().SourceDirs.clear();
    ClearLines();
}

void TSourceList::ClearLines()
{
    ++FGeneration;
    FLineCount = 0;
    FItemIndex = -1;
    if (FView)
        FView->ClearItems();
    // The index named an entry of a line that went; the next one must not take its place.
    FEditor.LastIndex = -1;
    UpdateOrderButtons(false);
}

bool TSourceList::MatchSourceDirs()
{
    // Only the counts are compared; when they are equal, the existing lines and the selection stay
    // untouched.
    if (FLineCount == Count())
        return false;
    ClearLines();
    for (int i = 0; i < Count(); ++i) {
        const TExtensionList& e = *Entry(i);
        if (FView)
            FView->InsertItem(i, GetDirDisplayText(e, true, false), e.Selected, e.IsAvailable);
        ++FLineCount;
    }
    return true;
}

// --- texts

QString TSourceList::LinePath(const TExtensionList& dir) const
{
    return FEditor.Task().NoVolCheck ? dir.VPath : PathWithVolumeLabel(dir.VPath, dir.VName);
}

QString TSourceList::Summary(const TExtensionList& dir, bool shortText) const
{
    return dir.IsAvailable ? TimePeriodText(dir, shortText) : u" ("_s + _("not available") + u")"_s;
}

QString TSourceList::GetDirDisplayText(const TExtensionList& dir, bool fitWidth,
                                       bool withCounts) const
{
    // Only the path is shortened; the summary keeps its full length and counts towards the width.
    const QString summary = Summary(dir, fitWidth);
    QString path = LinePath(dir);
    if (fitWidth) {
        if (FView) {
            const int width = FView->FitWidth();
            // Each round asks for two characters less, so a path of 30 characters is next asked
            // for at 28. It ends when the text fits or the path is down to MinFitLength.
            while (path.size() > MinFitLength && FView->TextWidth(path + summary) > width) {
                const QString shorter = ShortenPath(path, int(path.size()) - 2);
                // ShortenPath may be unable to take anything more away; without this exit the loop
                // would never end.
                if (shorter.size() >= path.size())
                    break;
                path = shorter;
            }
        }
    } else {
        // Placeholders are expanded only in the full text, which is why DirHintLines treats a "%"
        // in the list text like a shortened path.
        path = ExpandPathPlaceholders(path);
    }
    QString text = path + summary;
    if (withCounts)
        text += u"\n   "_s + TotalsText(dir.ICount, dir.IBytes);
    return text;
}

void TSourceList::RewriteDirText(int index)
{
    WriteLine(index);
}

void TSourceList::RefitTexts()
{
    for (int i = 0; i < FLineCount; ++i)
        WriteLine(i);
}

bool TSourceList::DirHint(int index, TDirHint& hint) const
{
    if (!ProgramSettings.ViewSettings.ShowToolTips || FEditor.UpdateBusy)
        return false;
    const TExtensionList* e = Entry(index);
    if (!e || index >= FLineCount)
        return false;
    const QString text = e->IsAvailable ? GetDirDisplayText(*e, false, true) : _("not available");
    const QString itemText = FView ? FView->ItemText(index) : GetDirDisplayText(*e, true, false);
    hint = DirHintLines(itemText, text);
    return !hint.Text.isEmpty();
}

void TSourceList::GetCommonSourceLabel(QString& label) const
{
    // Cleared first, so that every early return below leaves an empty label.
    label.clear();
    const auto& dirs = FEditor.Task().SourceDirs;
    if (dirs.empty())
        return;
    // Placeholders and volume-label paths are resolved first, so that sources written in different
    // forms are compared by their actual drive.
    const auto driveOf = [](const TExtensionList& e) {
        return ExtractFileDrive(ResolvedVolumePath(ExpandPathPlaceholders(e.VPath), false));
    };
    const QString drive = driveOf(*dirs.front());
    if (drive.isEmpty())
        return;
    for (const auto& e : dirs)
        if (driveOf(*e) != drive)
            return;
    if (!GetDriveLabel(drive, label))
        label.clear();
}

// --- availability, menu, tree

bool TSourceList::TestAvailable(const TExtensionList& entry) const
{
    QString dir;
    if (FLocator->LocateSourceDir(entry.SPath, entry.VName, false, dir) != 0)
        return false;
    int errorCode = 0;
    return XlCanReadDirectory(dir, errorCode);
}

void TSourceList::RefreshSourceAvailability()
{
    int changed = 0;
    for (int i = 0; i < Count(); ++i) {
        TExtensionList& e = *Entry(i);
        const bool available = TestAvailable(e);
        if (available != e.IsAvailable)
            ++changed;
        e.IsAvailable = available;
        WriteLine(i);
    }
    if (FView)
        FView->Repaint();
    // The pages are read again only when the sole source came or went. With several sources, only
    // the flags and lines change.
    if (Count() == 1 && changed == 1)
        RefreshSelectedDir();
}

void TSourceList::DeviceChanged(TDeviceChange change)
{
    if (change == dcArrival || change == dcRemoveComplete)
        RefreshSourceAvailability();
}

void TSourceList::SyncShellTree()
{
    if (!FTree || !FTree->IsTreeShown())
        return;
    const TExtensionList* e = Entry(SelectedIndex());
    const QString target = e ? e->SPath : QString();
    // An unusable path leaves the tree at its start, never an error.
    if (target.isEmpty() || !SameDirName(target, FTree->TreePath())) {
        if (!target.isEmpty() && CanReadDirectory(target))
            FTree->SetTreePath(WithoutTrailingDelimiter(target));
        else
            FTree->ResetTreeRoot();
    }
    FTree->RefreshTreeNode();
}

void TSourceList::UpdateDirMenu()
{
    // An empty list leaves both flags false, which disables all three menu items.
    bool anyAvailable = false;
    bool anyMissing = false;
    for (const auto& e : FEditor.Task().SourceDirs) {
        anyAvailable = anyAvailable || e->IsAvailable;
        anyMissing = anyMissing || !e->IsAvailable;
    }
    if (FView)
        FView->EnableDirMenu(anyAvailable, anyMissing, anyMissing);
}

void TSourceList::SelectFirstAvailableDir()
{
    const auto& dirs = FEditor.Task().SourceDirs;
    const auto found
        = std::find_if(dirs.begin(), dirs.end(), [](const auto& e) { return e->IsAvailable; });
    SetSelectedIndex(found == dirs.end() ? -1 : int(found - dirs.begin()));
}

// --- order

bool TSourceList::UpdateOrderButtons(bool sorted)
{
    // Records and shows the state without sorting anything; the returned state lets SortBtnClick
    // decide whether to sort.
    FSortDirs = sorted;
    if (FView)
        FView->ShowSortState(sorted);
    return FSortDirs;
}

void TSourceList::SortEntries()
{
    auto& dirs = FEditor.Task().SourceDirs;
    // Both entries are remembered by address, because their indices lose their meaning once the
    // order changes. Where there was none, the index stays -1.
    const TExtensionList* shown = Entry(FEditor.LastIndex);
    const TExtensionList* selected = Entry(SelectedIndex());
    // By the text the line shows at any width, so that the order does not depend on the
    // window's size; equal texts keep their order.
    std::vector<std::pair<QString, std::unique_ptr<TExtensionList>>> keyed;
    keyed.reserve(dirs.size());
    // std::move is only a cast here: the key is complete before the pair takes the entry over.
    // From then until the refill below, SourceDirs holds null pointers, so nothing in between may
    // read entries through it.
    for (auto& e : dirs)
        keyed.emplace_back(LinePath(*e) + Summary(*e, true), std::move(e));
    // Case is ignored: "b", "A", "c" become "A", "b", "c", and a LastIndex of 0 for "b" becomes 1.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    });
    int shownIndex = -1;
    int selectedIndex = -1;
    for (size_t i = 0; i < keyed.size(); ++i) {
        dirs[i] = std::move(keyed[i].second);
        if (dirs[i].get() == shown)
            shownIndex = int(i);
        if (dirs[i].get() == selected)
            selectedIndex = int(i);
    }
    FEditor.LastIndex = shownIndex;
    RefitTexts();
    SetSelectedIndex(selectedIndex);
}

void TSourceList::MoveSelected(int delta)
{
    if (Count() <= 1)
        return;
    // Ordering by hand ends sorting, even when the selected line is already at the edge and cannot
    // move.
    UpdateOrderButtons(false);
    const int index = SelectedIndex();
    const int other = index + delta;
    if (index < 0 || other < 0 || other >= Count())
        return;
    auto& dirs = FEditor.Task().SourceDirs;
    std::swap(dirs[size_t(index)], dirs[size_t(other)]);
    WriteLine(index);
    WriteLine(other);
    // Either of the two swapped entries may be the shown one, so LastIndex is corrected in both
    // directions.
    if (FEditor.LastIndex == index)
        FEditor.LastIndex = other;
    else if (FEditor.LastIndex == other)
        FEditor.LastIndex = index;
    SetSelectedIndex(other);
    FEditor.ChangeEditStatus(esChanged);
}

void TSourceList::UpBtnClick()
{
    MoveSelected(-1);
}

void TSourceList::DownBtnClick()
{
    MoveSelected(1);
}

void TSourceList::SortBtnClick()
{
    if (Count() == 0)
        return;
    // Switching sorting off leaves the entries in their present order; the earlier one is not
    // restored.
    if (UpdateOrderButtons(!FSortDirs))
        SortEntries();
    FEditor.ChangeEditStatus(esChanged);
}

// --- handlers

void TSourceList::DeferRefresh(int index)
{
    // The entry's address is captured rather than its index, since lines may be moved or sorted
    // before the queued call runs. FDeferred is the call's receiver, so destroying the list also
    // discards pending calls that would use this.
    const TExtensionList* entry = Entry(index);
    const quint64 generation = FGeneration;
    QMetaObject::invokeMethod(
        FDeferred.get(), [this, entry, generation] { RunDeferredRefresh(entry, generation); },
        Qt::QueuedConnection);
}

// The pointer is only compared, never dereferenced, as the entry may be gone. The generation is
// needed besides the search, because a new entry could be allocated at a removed one's address.
void TSourceList::RunDeferredRefresh(const TExtensionList* entry, quint64 generation)
{
    // The list may have changed since the click: only the clicked entry, where it is now.
    if (generation != FGeneration)
        return;
    const auto& dirs = FEditor.Task().SourceDirs;
    const auto found = std::find_if(dirs.begin(), dirs.end(),
                                    [entry](const auto& d) { return d.get() == entry; });
    if (found == dirs.end())
        return;
    UpdateTypeStatistics(int(found - dirs.begin()));
}

void TSourceList::SelectedDirBoxClick()
{
    const int index = SelectedIndex();
    TExtensionList* e = Entry(index);
    if (FEditor.UpdateBusy || !e)
        return;
    // Tested at every click, so that a folder that came or went since the last test is handled by
    // its present state.
    const bool available = TestAvailable(*e);
    if (available != e->IsAvailable) {
        e->IsAvailable = available;
        WriteLine(index);
    }
    // A click on the entry already shown only brings the tree back to it; no pages are read again.
    if (index == FEditor.LastIndex) {
        SyncShellTree();
    } else if (available) {
        // Runs after this handler has returned, when the pages are switched and LastIndex already
        // names the clicked entry.
        DeferRefresh(index);
        FEditor.View().ShowSelectionPage(spSubDirs);
        if (FView)
            FView->ShowTypesTab(e->SubDirMode == sdmNormal);
        FEditor.View().ShowToolsPage(tpDirs);
        SyncShellTree();
        FEditor.LastIndex = index;
    } else {
        SetSelectedIndex(FEditor.LastIndex);
    }
    UpdateDirMenu();
}

void TSourceList::SelectedDirBoxClickCheck(int index, bool checked)
{
    TExtensionList* e = Entry(index);
    if (!e)
        return;
    // The view has already drawn the new tick by now, so refusing it means writing the line back
    // from the unchanged entry.
    if (FEditor.UpdateBusy) {
        // The tick is not taken: the line shows the entry again.
        WriteLine(index);
        return;
    }
    e->Selected = checked;
    FEditor.ChangeEditStatus(esChanged);
    FEditor.ShowFileTotals();
}

void TSourceList::btnUpdateClick()
{
    if (Count() == 0)
        return;
    RefreshSelectedDir();
    RefreshSourceAvailability();
}

void TSourceList::UpdateItemClick()
{
    FEditor.View().ShowMainPage(epDirectories);
    btnUpdateClick();
    // Called separately because btnUpdateClick returns early on an empty list, while the folder
    // tree is to be updated in that case too.
    itUpdateTreeClick();
}

void TSourceList::itUpdateTreeClick()
{
    if (FTree)
        FTree->RefreshTreeNode();
}

} // namespace qv
