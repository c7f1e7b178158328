/*
 * Holds the entries of a restore or cleanup run for the user to confirm, and turns them into a
 * directory tree, file rows, selection states and captions. Start takes the request and borrows
 * the file list, Fill builds the tree (or a flat list when directories are deleted), and End drops
 * everything again. The selection lives in the IsSelected flags of the list entries; node images
 * are derived from them and must be kept in step. Rows are list indexes held in FFileIndex, so
 * sorting reorders indexes and leaves the list alone. Changes are announced to the view, which
 * then asks for the texts and images.
 */
#include "restore/ConfirmModel.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/Masks.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"

#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Only the pointer is kept, so whoever registers an object has to replace it or set null before
// destroying it.
TConfirmFileActions* Actions = nullptr;

// Only the letters A to Z are folded: the order of the name column is the suite's text order,
// not the locale's.
int CompareText(const QString& a, const QString& b)
{
    // Folding goes to upper case, which puts "_" after the letters. If one text is the start of
    // the other, the shorter comes first: "ab" before "ABC".
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x -= u'a' - u'A';
        if (y >= u'a' && y <= u'z')
            y -= u'a' - u'A';
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Leading, trailing and doubled delimiters give no empty names, and an empty path gives an empty
// list. AddDirNode relies on this when it counts path levels.
QStringList Names(const QString& path)
{
    return path.split(PathDelim, Qt::SkipEmptyParts);
}

} // namespace

QString DateTimeText(TDateTime value)
{
    // Years 1 to 9999; outside them (and for NaN) there is no date to convert.
    if (!(value >= -693593.0 && value < 2958466.0))
        return u"???"_s;
    const QDateTime wall = QDateTimeFromDateTime(value);
    if (!wall.isValid())
        return u"???"_s;
    const QLocale locale;
    QString text = locale.toString(wall.date(), QLocale::ShortFormat);
    // Midnight counts as a date without a time, so only the date is shown for it.
    if (wall.time() != QTime(0, 0)) {
        QString timeFormat = locale.timeFormat(QLocale::LongFormat);
        // The wall clock has no zone to show.
        timeFormat.remove(u't');
        text += u' ' + locale.toString(wall.time(), timeFormat.trimmed());
    }
    return text;
}

// Cuts at the last "(" and takes the blank before it along: in "Data (3+5)" it stands at 5, and
// the first 4 characters remain. Being the last one, it leaves parentheses in the name itself
// alone when a count follows. At position 0 or 1 nothing would remain as a name, and -1 means
// there is none, so the text comes back unchanged.
QString StripCountSuffix(const QString& text)
{
    const qsizetype open = text.lastIndexOf(u'(');
    if (open <= 1)
        return text;
    return text.left(open - 1);
}

void SetConfirmFileActions(TConfirmFileActions* actions)
{
    Actions = actions;
}

TConfirmFileActions* ConfirmFileActions()
{
    return Actions;
}

// The view is held by reference and must outlive the model.
TConfirmModel::TConfirmModel(TConfirmView& view)
    : FView(view)
{
}

// The list is borrowed and must stay alive until End. Nothing is built here; that is left to Fill.
void TConfirmModel::Start(const TConfirmRequest& request, TFileTransferList& list)
{
    // Has to come first: End wipes the password and the list pointer, and would wipe the new ones
    // if they were already set.
    End();
    FRequest = request;
    FFileList = &list;
    FDirMode = request.CMode == cmCleanUpDirs;
    // Deleting directories sets both flags, so tests of FCleanMode cover both cleanups and
    // FDirMode tells them apart.
    FCleanMode = request.CMode == cmCleanupFiles || request.CMode == cmCleanUpDirs;
    FEmptyDirs = request.ShowEmpty;
    FShowCounts = true;
    FSelectCount = 0;
    FindIndex = 0;
    FHitIndex = -1;
    FCountText.clear();
    FSizeText.clear();
}

// Rows and tree are emptied and the view is told before the list pointer goes, so no row index
// outlives the list. The other request fields stay, and titles and labels can still be read.
void TConfirmModel::End()
{
    ClearTree();
    FFileIndex.clear();
    FUFileIndex.clear();
    FView.RowsReset();
    FFileList = nullptr;
    // The password was lent for this run only.
    FRequest.ACryptPwd.fill('\0');
    FRequest.ACryptPwd.clear();
}

// Neither branch counts the selection itself. Until UpdateSelectionInfo has run, ConfirmYes sees
// the 0 set by Start.
void TConfirmModel::Fill()
{
    if (FDirMode) {
        FShowCounts = true;
        ShowDirList();
    } else {
        BuildTree();
    }
}

// --- texts

QString TConfirmModel::Title() const
{
    QString title;
    switch (FRequest.CMode) {
    case cmRestore:
    case cmRestoreZip:
        title = _("Restore files");
        break;
    case cmCleanupFiles:
        title = SafeFormat(_("Delete %s"), {_("files")});
        break;
    case cmCleanUpDirs:
        title = SafeFormat(_("Delete %s"), {_("directories")});
        break;
    }
    if (!FRequest.Taskname.isEmpty())
        title += u" ["_s + FRequest.Taskname + u" ]"_s;
    return title;
}

QString TConfirmModel::DirLabel() const
{
    switch (FRequest.CMode) {
    case cmRestore:
        return _("From directory:");
    case cmRestoreZip:
        return _("From zip archive:");
    default:
        return _("Root directory:");
    }
}

QString TConfirmModel::DestLabel() const
{
    switch (FRequest.CMode) {
    case cmRestore:
    case cmRestoreZip:
        return FRequest.sDest;
    case cmCleanupFiles:
        return FRequest.sDest.isEmpty() ? _("Select files:") : FRequest.sDest;
    case cmCleanUpDirs:
        return _("Select directories:");
    }
    return {};
}

QString TConfirmModel::ConfirmText() const
{
    if (!FCleanMode)
        return _("Should all selected files be restored?");
    return SafeFormat(_("Should all selected %s be deleted?"),
                      {FDirMode ? _("directories") : _("files")});
}

// The first two parts bring their own line break and are left out with it when empty; the filter
// text ends the note without one.
QString TConfirmModel::NoteText() const
{
    QString text;
    if (!FRequest.sAlter.isEmpty())
        text += FRequest.sAlter + u'\n';
    if (!FRequest.sTypen.isEmpty())
        text += FRequest.sTypen + u'\n';
    text += FRequest.sFilter;
    return text;
}

QString TConfirmModel::SizeCaption() const
{
    return FDirMode ? QString() : _("Size");
}

QString TConfirmModel::BaseText() const
{
    return WithoutTrailingDelimiter(FRequest.Source);
}

QString TConfirmModel::NoMatchText() const
{
    return FDirMode ? _("No matching directories found!") : _("No matching files found!");
}

// Trusts the count of the last UpdateSelectionInfo, so each change of IsSelected must be followed
// by that call.
bool TConfirmModel::ConfirmYes()
{
    if (FSelectCount > 0)
        return true;
    ErrorDialog(SafeFormat(_("No %s selected!"), {FDirMode ? _("directories") : _("files")}));
    return false;
}

// --- entries

const TFileTransferInfo& TConfirmModel::Entry(int index) const
{
    // Stands in when no list is set, so callers get a valid reference and an entry of type ftNone.
    static const TFileTransferInfo none(ftNone, QString(), QString(), 0, 0, 0);
    return FFileList ? FFileList->GetFileTransferInfo(index) : none;
}

bool TConfirmModel::IsFileItem(int index) const
{
    return IsFileEntry(Entry(index).FType);
}

bool TConfirmModel::IsDirItem(int index) const
{
    return IsDirEntry(Entry(index).FType, FEmptyDirs);
}

// Visits the file entries that follow a directory in the list, up to the next directory. The
// number is the directory's index plus one, which is also the index of the entry after it: a
// directory at 4 has number 5, and the loop starts at 5. A number of 0 marks a node without an
// entry of its own and visits nothing. Entries that are neither files nor directories, such as
// errors, are passed over without ending the loop.
template<typename F> void TConfirmModel::ForOwnFiles(int number, F visit) const
{
    if (!FFileList || number <= 0)
        return;
    // A new listing ends a directory as well: its heading comes before its first directory.
    for (int i = number; i < FFileList->Count(); ++i) {
        const TFileType type = Entry(i).FType;
        if (IsDirEntry(type, FEmptyDirs) || type == ftRoot)
            break;
        if (IsFileEntry(type))
            visit(i);
    }
}

// Size column, size sort and total all go through here, so they agree on which of the two sizes
// counts.
qint64 TConfirmModel::ShownSize(const TFileTransferInfo& info) const
{
    return FCleanMode ? info.FSize : info.USize;
}

// --- the tree

void TConfirmModel::ClearTree()
{
    // These pointers and the lookup tables refer to nodes owned by FRoots and have to be dropped
    // before the nodes are destroyed.
    FCurrent = nullptr;
    FRootNode = nullptr;
    FFindNode = nullptr;
    FTreeOrder.clear();
    FNodeOfEntry.clear();
    FRootIndex.clear();
    const bool had = !FRoots.empty();
    FRoots.clear();
    if (had)
        FView.TreeRebuilt();
}

// The parent's Children, or FRoots for a top node, owns the new node. The returned pointer stays
// valid when those vectors grow, as only the unique_ptr moves. There is no check for an existing
// name; that is the part of FindOrAdd.
TConfirmNode* TConfirmModel::NewNode(TConfirmNode* parent, const QString& name)
{
    auto node = std::make_unique<TConfirmNode>();
    node->Name = name;
    node->Parent = parent;
    TConfirmNode* result = node.get();
    if (parent) {
        parent->ChildIndex.insert(name, result);
        parent->Children.push_back(std::move(node));
    } else {
        FRoots.push_back(std::move(node));
    }
    return result;
}

// Names compare exactly: "Data" and "data" are two directories here, and merging their nodes
// would hide the files of one of them.
TConfirmNode* TConfirmModel::FindOrAdd(TConfirmNode* parent, const QString& name)
{
    if (parent) {
        if (TConfirmNode* child = parent->ChildIndex.value(name))
            return child;
        return NewNode(parent, name);
    }
    // Only top nodes made here are in FRootIndex. Heading nodes come straight from NewNode in
    // BuildTree and are not found, so two listings with the same heading text stay apart.
    if (TConfirmNode* top = FRootIndex.value(name))
        return top;
    TConfirmNode* top = NewNode(nullptr, name);
    FRootIndex.insert(name, top);
    return top;
}

QString TConfirmModel::RelativeOf(const QString& path) const
{
    return FRootDir.isEmpty() ? path : MakeRelativePath(FRootDir, path);
}

// Finds or creates the node of a directory, climbing from the previous directory's node where
// possible, because neighbours in the list often share most of their path. After "a/b/c", the path
// "a/d" has one name in common: the climb goes from c over b to a, and only "d" is looked up below
// it.
TConfirmNode* TConfirmModel::AddDirNode(TConfirmNode* Last, const QString& Path)
{
    const QString relative = RelativeOf(Path);
    const QStringList names = Names(relative);
    if (Last && Last->Number > 0) {
        // Number is one-based, so the directory's own entry is one below it.
        const QString lastRelative = RelativeOf(Entry(Last->Number - 1).FSource);
        const qsizetype common = Names(GetCommonPath(relative, lastRelative)).size();
        if (common > 0) {
            QStringList rest = Names(lastRelative).mid(common);
            TConfirmNode* node = Last;
            bool climbed = true;
            while (!rest.isEmpty()) {
                node = node->Parent;
                rest.removeLast();
                // Each node passed must carry the expected name. If the climb leaves the tree or
                // meets another name, the path is walked from the root instead.
                if (!node || (!rest.isEmpty() && node->Name != rest.last())) {
                    climbed = false;
                    break;
                }
            }
            if (climbed) {
                for (qsizetype i = common; i < names.size(); ++i)
                    node = FindOrAdd(node, names[i]);
                return node;
            }
        }
    }
    // The full walk from the listing's heading node. A path equal to the root has no names left
    // and yields the heading node itself, which thus gets the root directory's files. Without a
    // heading the start is null, and FindOrAdd makes the first name a top node.
    TConfirmNode* node = FRootNode;
    for (const QString& name : names)
        node = FindOrAdd(node, name);
    // A list without a root heading, and a directory that names nothing below it.
    return node ? node : FindOrAdd(nullptr, Path);
}

// Completes the suffix that BuildTree began with the node's own count, and adds the node's whole
// sum to Total. A node with 3 files and children of 2 and 5 reads " (3+7)" and passes on 10; a
// leaf with 3 loses the plus sign and reads " (3)". It appends to the suffix, so it may run only
// once per tree.
void TConfirmModel::AddTreeCounts(TConfirmNode* Node, int& Total)
{
    // A negative count marks a node without a directory entry of its own, made only as a step on a
    // path or as a heading.
    if (Node->OwnCount < 0) {
        Node->OwnCount = 0;
        Node->Suffix = u" (0+"_s;
    }
    int sub = 0;
    if (!Node->Children.empty()) {
        for (const auto& child : Node->Children)
            AddTreeCounts(child.get(), sub);
        Node->Suffix += QString::number(sub) + u')';
    } else {
        Node->Suffix.chop(1);
        Node->Suffix += u')';
    }
    Total += Node->OwnCount + sub;
}

// A directory without files gives ofAll, since 0 equals 0. This lets a node that only holds
// subdirectories become checked when all its children are.
TConfirmModel::TOwnFiles TConfirmModel::DirSelectionState(const TConfirmNode* node) const
{
    int total = 0;
    int selected = 0;
    ForOwnFiles(node->Number, [&](int i) {
        ++total;
        if (Entry(i).IsSelected)
            ++selected;
    });
    if (selected == total)
        return ofAll;
    return selected == 0 ? ofNone : ofSome;
}

// Keeps the directory's entry in step with its image. Grayed counts as selected: the directory
// takes part as soon as something in it does.
void TConfirmModel::SetNodeState(TConfirmNode* node, int state)
{
    node->ImageIndex = state;
    if (node->Number > 0 && FFileList)
        FFileList->GetFileTransferInfo(node->Number - 1).IsSelected = state != nsUnchecked;
}

namespace {

enum TChildStates { csNone, csAllChecked, csAllUnchecked, csMixed };

// Reads the images of the direct children only, so these must be up to date. csNone means there
// are no children, not that none is checked. One grayed child is enough for csMixed.
TChildStates ChildStates(const TConfirmNode* node)
{
    if (node->Children.empty())
        return csNone;
    bool checked = false;
    bool unchecked = false;
    for (const auto& child : node->Children) {
        if (child->ImageIndex == nsChecked)
            checked = true;
        else if (child->ImageIndex == nsUnchecked)
            unchecked = true;
        else
            return csMixed;
    }
    if (checked && unchecked)
        return csMixed;
    return checked ? csAllChecked : csAllUnchecked;
}

} // namespace

// Recomputes the node and then each ancestor, in this order because each level reads the images of
// the level below. A null node does nothing, so callers can pass the parent of a top node.
void TConfirmModel::UpdateNodeState(TConfirmNode* Node)
{
    for (TConfirmNode* node = Node; node; node = node->Parent) {
        const TChildStates children = ChildStates(node);
        const TOwnFiles own = DirSelectionState(node);
        int state = nsGrayed;
        if (children == csMixed)
            state = nsGrayed;
        else if ((children == csAllChecked || children == csNone) && own == ofAll)
            state = nsChecked;
        else if (children == csAllChecked)
            state = nsGrayed;
        else if (children == csNone && own == ofSome)
            state = nsGrayed;
        else if (own == ofNone)
            state = FEmptyDirs ? nsGrayed : nsUnchecked;
        SetNodeState(node, state);
    }
}

// The states the entries give, children first: a scan that left entries out shows them so.
void TConfirmModel::ComputeStates(TConfirmNode* node)
{
    for (const auto& child : node->Children)
        ComputeStates(child.get());
    const TChildStates children = ChildStates(node);
    const TOwnFiles own = DirSelectionState(node);
    int state = nsGrayed;
    if ((children == csAllChecked || children == csNone) && own == ofAll)
        state = nsChecked;
    else if ((children == csNone || children == csAllUnchecked) && own == ofNone)
        state = FEmptyDirs ? nsGrayed : nsUnchecked;
    SetNodeState(node, state);
}

// Lists the nodes parent first, in display order, for FindDir and SelectAll. Children go on the
// stack in reverse so that the first one is popped first. The explicit stack saves a recursion on
// deep trees.
void TConfirmModel::BuildTreeOrder()
{
    FTreeOrder.clear();
    std::vector<TConfirmNode*> stack;
    for (auto it = FRoots.rbegin(); it != FRoots.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        TConfirmNode* node = stack.back();
        stack.pop_back();
        FTreeOrder.push_back(node);
        for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it)
            stack.push_back(it->get());
    }
}

void TConfirmModel::BuildTree()
{
    ClearTree();
    FRootDir.clear();
    if (!FFileList)
        return;
    const int count = FFileList->Count();
    int dirCount = 0;
    for (int i = 0; i < count; ++i)
        if (IsDirItem(i))
            ++dirCount;
    // Above the limit the counts are left out, and TreeClick then toggles only nodes without
    // children.
    FShowCounts = dirCount <= MaxCountedDirs;

    TConfirmNode* last = nullptr;
    for (int i = 0; i < count; ++i) {
        const TFileTransferInfo& info = Entry(i);
        if (info.FType == ftRoot) {
            // Paths of the following directories are taken relative to this heading, until the
            // next one.
            FRootDir = info.FSource;
            FRootNode = NewNode(nullptr, FFileList->Strings(i));
            // The previous directory belongs to another listing: no shortcut from it.
            last = nullptr;
        } else if (info.FType == ftDir || (info.FType == ftEmpty && FEmptyDirs)) {
            int own = 0;
            if (info.FType == ftDir)
                ForOwnFiles(i + 1, [&own](int) { ++own; });
            TConfirmNode* node = AddDirNode(last, info.FSource);
            if (FShowCounts) {
                node->OwnCount = own;
                node->Suffix = u" ("_s + QString::number(own) + u'+';
            }
            // Set only after AddDirNode, as the next directory uses this number to find the path
            // of its predecessor.
            node->Number = i + 1;
            FNodeOfEntry.insert(i, node);
            last = node;
        }
        FView.ProcessMessages();
    }
    // States and sums need the complete tree, so they wait until all entries are in.
    for (const auto& root : FRoots) {
        ComputeStates(root.get());
        if (FShowCounts) {
            int total = 0;
            AddTreeCounts(root.get(), total);
        }
    }
    BuildTreeOrder();
    FView.TreeRebuilt();
    TConfirmNode* first = FRoots.empty() ? nullptr : FRoots.front().get();
    SelectNode(first);
    FView.CurrentNodeChanged(first);
}

// --- rows

void TConfirmModel::ResetSort()
{
    // Only the indicator is reset; the rows stay in list order. Column 0 now counts as the current
    // one, so a click on it sorts in descending order.
    FReverse = false;
    FColumn = 0;
    FView.SortIndicatorChanged(0, false);
}

void TConfirmModel::SelectNode(TConfirmNode* node)
{
    FCurrent = node;
    ShowFilesOfNode(node);
}

void TConfirmModel::ShowFilesOfNode(TConfirmNode* node)
{
    FFileIndex.clear();
    if (node && node->Number > 0 && FFileList) {
        // An error entry directly after the directory replaces its files as the only row.
        const int first = node->Number;
        if (first < FFileList->Count() && Entry(first).FType == ftError)
            FFileIndex.append(first);
        else
            ForOwnFiles(first, [this](int i) { FFileIndex.append(i); });
    }
    // The copy in list order is what SortRows starts from.
    FUFileIndex = FFileIndex;
    ResetSort();
    FView.RowsReset();
}

void TConfirmModel::ShowDirList()
{
    FFileIndex.clear();
    if (FFileList)
        for (int i = 0; i < FFileList->Count(); ++i)
            if (IsDirItem(i))
                FFileIndex.append(i);
    FUFileIndex = FFileIndex;
    ResetSort();
    FView.RowsReset();
}

// Gives -1 for a row outside the current rows; callers test for it before they use the entry.
int TConfirmModel::RowItem(int row) const
{
    return row >= 0 && row < FFileIndex.size() ? FFileIndex[row] : -1;
}

QString TConfirmModel::Caption(int row) const
{
    return FFileList ? FFileList->Strings(RowItem(row)) : QString();
}

bool TConfirmModel::IsErrorRow(int row) const
{
    return RowItem(row) >= 0 && Entry(RowItem(row)).FType == ftError;
}

// Images come in pairs, the even one for unselected and the next for selected: an encrypted,
// uncompressed file that is selected gets 6 + 1 = 7. Error rows have a single image, as they
// cannot be selected.
int TConfirmModel::ImageIndex(int row) const
{
    const TFileTransferInfo& info = Entry(RowItem(row));
    int image = 0;
    if (info.FType == ftError)
        return 12;
    if (info.FType == ftLink)
        image = 2;
    else if (info.FType == ftDir || info.FType == ftEmpty)
        image = 10;
    else if (info.Encrypted && info.Compressed)
        image = 8;
    else if (info.Encrypted)
        image = 6;
    else if (info.Compressed)
        image = 4;
    return image + (info.IsSelected ? 1 : 0);
}

QString TConfirmModel::DateText(int row) const
{
    if (RowItem(row) < 0 || IsErrorRow(row))
        return {};
    return DateTimeText(Entry(RowItem(row)).FTimeStamp);
}

QString TConfirmModel::SizeText(int row) const
{
    if (FDirMode || RowItem(row) < 0 || IsErrorRow(row))
        return {};
    return SizeToStr(ShownSize(Entry(RowItem(row))), false);
}

bool TConfirmModel::IsHighlighted(int row) const
{
    // The hit is a list index, not a row, so the highlight stays with its file when the rows are
    // sorted.
    return FHitIndex >= 0 && RowItem(row) == FHitIndex;
}

QString TConfirmModel::RowHint(int row) const
{
    if (FCleanMode || RowItem(row) < 0)
        return {};
    const TFileTransferInfo& info = Entry(RowItem(row));
    return info.FType == ftFile ? _("Restore to: ") + info.FDest : QString();
}

// --- selection

void TConfirmModel::ToggleRow(int row)
{
    const int item = RowItem(row);
    if (item < 0 || !FFileList || Entry(item).FType == ftError)
        return;
    TFileTransferInfo& info = FFileList->GetFileTransferInfo(item);
    info.IsSelected = !info.IsSelected;
    if (!FDirMode && FCurrent) {
        int selected = 0;
        int total = 0;
        // The rows are the files of the current node, so counting them gives its state. With one
        // of 3 files switched off, 2 of 3 make the node grayed, and its ancestors turn grayed too,
        // since each then has a grayed child.
        for (int i : std::as_const(FFileIndex)) {
            if (!IsFileItem(i))
                continue;
            ++total;
            if (Entry(i).IsSelected)
                ++selected;
        }
        int state = nsGrayed;
        // A node with children is not unchecked here even without a selected file, because
        // directories below it may still be selected.
        if (selected == 0)
            state = FEmptyDirs || !FCurrent->Children.empty() ? nsGrayed : nsUnchecked;
        else if (selected == total)
            state = nsChecked;
        SetNodeState(FCurrent, state);
        UpdateNodeState(FCurrent->Parent);
        FView.NodeStatesChanged();
    }
    UpdateSelectionInfo();
    FView.RowsChanged();
}

// Sets the node, its entry, its files and everything below to one value; error entries keep
// theirs. The list must be set, which TreeClick checks, and the ancestors are left to the caller.
void TConfirmModel::SetSubtree(TConfirmNode* node, bool value)
{
    node->ImageIndex = value ? nsChecked : nsUnchecked;
    if (node->Number > 0) {
        FFileList->GetFileTransferInfo(node->Number - 1).IsSelected = value;
        ForOwnFiles(node->Number,
                    [this, value](int i) { FFileList->GetFileTransferInfo(i).IsSelected = value; });
    }
    for (const auto& child : node->Children)
        SetSubtree(child.get(), value);
}

void TConfirmModel::TreeClick(TConfirmNode* node, bool toggle)
{
    if (toggle && node && FFileList) {
        if (!FShowCounts && !node->Children.empty()) {
            InfoDialog(_("Since there are too many subdirectories\r\nonly selection of the lowest "
                         "branch is possible!"));
        } else {
            // Only a fully checked node is switched off; unchecked and grayed ones become checked.
            SetSubtree(node, node->ImageIndex != nsChecked);
            UpdateNodeState(node->Parent);
            FView.NodeStatesChanged();
        }
    }
    // Also runs for a click without a toggle and for a null node, which empties the rows.
    SelectNode(node);
    FView.CurrentNodeChanged(node);
    UpdateSelectionInfo();
}

void TConfirmModel::SelectAll(bool value)
{
    if (!FFileList)
        return;
    for (int i = 0; i < FFileList->Count(); ++i)
        if (IsFileItem(i) || IsDirItem(i))
            FFileList->GetFileTransferInfo(i).IsSelected = value;
    // In directory mode no tree is built and the loop has nothing to do.
    for (TConfirmNode* node : FTreeOrder)
        node->ImageIndex = value ? nsChecked : nsUnchecked;
    FView.NodeStatesChanged();
    // Rebuilding the rows also puts them back in list order.
    if (FDirMode)
        ShowDirList();
    else
        ShowFilesOfNode(FCurrent);
    UpdateSelectionInfo();
}

// Counts over the whole list, not just the rows shown, and takes either directories or files,
// depending on the mode.
void TConfirmModel::UpdateSelectionInfo()
{
    int count = 0;
    qint64 total = 0;
    if (FFileList) {
        for (int i = 0; i < FFileList->Count(); ++i) {
            const TFileTransferInfo& info = Entry(i);
            if (!info.IsSelected || !(FDirMode ? IsDirItem(i) : IsFileItem(i)))
                continue;
            ++count;
            total += ShownSize(info);
        }
    }
    FSelectCount = count;
    FSizeText = FDirMode ? QString() : _("Total: ") + SizeToStr(total, false);
    if (count == 0)
        FCountText.clear();
    else if (count == 1)
        FCountText = FDirMode ? _("1 directory selected") : _("1 file selected");
    else
        FCountText
            = SafeFormat(u"%u "_s + (FDirMode ? _("directories selected") : _("files selected")),
                         {unsigned(count)});
    FView.SelectionInfoChanged();
}

// --- sorting

void TConfirmModel::SortByColumn(int column)
{
    // A second click on the same column turns the order round, another column starts ascending:
    // clicks on 1, 1, 0 give ascending, descending, ascending.
    FReverse = column == FColumn && !FReverse;
    FColumn = column;
    FView.SortIndicatorChanged(FColumn, FReverse);
    SortRows();
    FView.RowsReset();
}

void TConfirmModel::SortRows()
{
    // Starting from list order each time, the stable sort leaves equal entries in that order,
    // whatever was sorted before.
    FFileIndex = FUFileIndex;
    if (!FFileList)
        return;
    const auto compare = [this](qint32 a, qint32 b) {
        const TFileTransferInfo& x = Entry(a);
        const TFileTransferInfo& y = Entry(b);
        int result = 0;
        switch (FColumn) {
        case 0:
            result = CompareText(FFileList->Strings(a), FFileList->Strings(b));
            break;
        case 1:
            result = x.FTimeStamp < y.FTimeStamp ? -1 : (x.FTimeStamp > y.FTimeStamp ? 1 : 0);
            break;
        default: {
            // The size the column shows: the cleanups list stored sizes only.
            const qint64 sx = ShownSize(x);
            const qint64 sy = ShownSize(y);
            result = sx < sy ? -1 : (sx > sy ? 1 : 0);
        }
        }
        // Negating the result keeps equal entries equal, so they stay in list order in a
        // descending sort as well.
        return FReverse ? -result : result;
    };
    std::stable_sort(FFileIndex.begin(), FFileIndex.end(),
                     [&compare](qint32 a, qint32 b) { return compare(a, b) < 0; });
}

// --- searching

QString TConfirmModel::SearchMask(const QString& text)
{
    // A text with a wildcard is used as it stands; otherwise it may occur anywhere in the name:
    // "doc" becomes "*doc*".
    if (text.contains(u'*') || text.contains(u'?'))
        return text;
    return u'*' + text + u'*';
}

// FindIndex counts nodes in a directory search and list entries in a file search, so a change
// between the two has to begin here and not with FindNext.
void TConfirmModel::Find(const QString& text, bool dirSearch)
{
    FindIndex = 0;
    FindNext(text, dirSearch);
}

void TConfirmModel::FindNext(const QString& text, bool dirSearch)
{
    const QString mask = SearchMask(text);
    if (dirSearch)
        FindDir(mask);
    else
        FindFile(mask);
}

void TConfirmModel::FindDir(const QString& mask)
{
    const int count = int(FTreeOrder.size());
    // A search that ran to the end leaves the index at the count, and the next one begins at the
    // top again.
    if (FindIndex < 0 || FindIndex >= count)
        FindIndex = 0;
    while (FindIndex < count) {
        TConfirmNode* node = FTreeOrder[FindIndex++];
        if (MatchesMask(node->Text(), mask)) {
            FFindNode = node;
            // A directory hit removes the highlight of an earlier file hit.
            FHitIndex = -1;
            SelectNode(node);
            FView.CurrentNodeChanged(node);
            return;
        }
    }
    ErrorDialog(_("No matching directories found!"));
}

void TConfirmModel::FindFile(const QString& mask)
{
    const int count = FFileList ? FFileList->Count() : 0;
    if (FindIndex < 0 || FindIndex >= count)
        FindIndex = 0;
    while (FindIndex < count) {
        const int hit = FindIndex++;
        if (!IsFileItem(hit) || !MatchesMask(FFileList->Strings(hit), mask))
            continue;
        // Files follow their directory in the list, so the nearest directory entry before the hit
        // is the one that holds it.
        int dir = hit - 1;
        while (dir >= 0 && !IsDirItem(dir))
            --dir;
        TConfirmNode* node = dir >= 0 ? NodeOfEntry(dir) : nullptr;
        if (!node)
            break;
        // The directory's rows must be loaded before the hit can be turned into a row number for
        // ShowRow.
        SelectNode(node);
        FView.CurrentNodeChanged(node);
        FHitIndex = hit;
        FView.ShowRow(int(FFileIndex.indexOf(hit)));
        FView.RowsChanged();
        return;
    }
    ErrorDialog(_("No matching files found!"));
}

} // namespace qv
