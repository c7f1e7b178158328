/*
 * Keeps a tree of folder nodes for one backup source and turns clicks and keys into changes of
 * that source's SubDirList. FillDirTree stores the tag list and mode, makes the root and lists one
 * level; deeper levels are read when a node is expanded. The tag list holds paths and the nodes
 * hold images, and ToggleDirTag changes both together before it reports to FEditor. The list
 * belongs to the source, so the tagging code first checks that this source is still in the task.
 * The filter buttons remove the tags of the old patterns, change DirMask and apply it again.
 */
#include "editor/SubDirTree.h"

#include "base/LangUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "editor/BackupEditor.h"
#include "files/ExtFileTools.h"
#include "files/FindFiles.h"
#include "files/LongPaths.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"
#include "task/DirFilters.h"

#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Images 1 and 3 mean that the folder itself is tagged, 2 and 4 that something below it is, so one
// parity test serves both modes.
bool IsOdd(int image)
{
    return image % 2 == 1;
}

// Dir is Target or lies below it; both end in the delimiter.
bool IsSameOrBelow(const QString& dir, const QString& target)
{
    // The closing delimiter keeps a mere name prefix from matching: "/data/ab/" does not start
    // with "/data/a/". An empty Dir, which RealDir gives for a folder it cannot resolve, matches
    // nothing.
    return !dir.isEmpty() && dir.startsWith(target);
}

QString RealDir(const QString& dir)
{
    // Links along the path are resolved, so that a folder reached by different names can be
    // compared as text. Qt returns an empty path if the folder does not exist.
    const QString real = QFileInfo(dir).canonicalFilePath();
    return real.isEmpty() ? QString() : AddTrailingDelimiter(real);
}

} // namespace

// FView points at the view that does nothing until SetView installs a page, so the methods call
// View() without a null test. Because it may point into the object itself, a copied object would
// refer to the view of its original.
TSubDirTree::TSubDirTree(TBackupEditor& editor)
    : FEditor(editor)
    , FView(&FNoView)
{
}

TSubDirTree::~TSubDirTree() = default;

void TSubDirTree::SetView(TSubDirTreeView* view)
{
    FView = view ? view : &FNoView;
}

TExtensionList* TSubDirTree::SelectedSource() const
{
    return FEditor.ExtList();
}

// Finds the source by comparing the address of its SubDirList with FMarkedDirs. The stored pointer
// is compared but not followed, so the search also works after that source was deleted.
TExtensionList* TSubDirTree::ShownSource(int* index) const
{
    if (index)
        *index = -1;
    if (!FMarkedDirs)
        return nullptr;
    const auto& dirs = FEditor.Task().SourceDirs;
    for (size_t i = 0; i < dirs.size(); ++i)
        if (&dirs[i]->SubDirList == FMarkedDirs) {
            if (index)
                *index = int(i);
            return dirs[i].get();
        }
    return nullptr;
}

// The tags only while the source they belong to is still in the task: a source removed without
// the tree being emptied must not be written through a stale reference.
TSubDirList* TSubDirTree::Marks() const
{
    return ShownSource() ? FMarkedDirs : nullptr;
}

// Climbs to the root and puts each text in front. With "/" as the delimiter, a node "b" under "a"
// under the root "/src" gives "/src/a/b/". The root's text is the source path, which may end in
// the delimiter already, so it is treated apart.
QString TSubDirTree::GetNodePath(const TDirNode* node)
{
    if (!node)
        return QString();
    QStringList texts;
    for (const TDirNode* n = node; n; n = n->Parent)
        texts.prepend(n->Text);
    QString path = AddTrailingDelimiter(texts.takeFirst());
    for (const QString& text : std::as_const(texts))
        path += text + PathDelim;
    return path;
}

QString TSubDirTree::ImageText(int image)
{
    switch (image) {
    case diExcluded:
        return _("excluded");
    case diPartExcluded:
        return _("partially excluded");
    case diIncluded:
        return _("included");
    case diPartIncluded:
        return _("partially included");
    default:
        return QString();
    }
}

bool TSubDirTree::Marked(const QString& path) const
{
    const TSubDirList* marks = Marks();
    return marks && marks->IndexOf(path) >= 0;
}

// An exact match counts as tagged; otherwise one tag that starts with the path is enough for the
// partial image. With the tag "/src/a/b/", the folder "/src/a/b/" gets 1 and "/src/a/" gets 2. A
// tag on a folder above is not considered here; DirTreeViewExpanding passes that one down.
int TSubDirTree::ImageOf(const QString& path) const
{
    const TSubDirList* marks = Marks();
    if (!marks || marks->Count() == 0)
        return diNone;
    int image = diNone;
    if (marks->IndexOf(path) >= 0) {
        image = diExcluded;
    } else {
        for (int i = 0; i < marks->Count(); ++i)
            if ((*marks)[i].startsWith(path, Qt::CaseInsensitive)) {
                image = diPartExcluded;
                break;
            }
    }
    // In the mode "Tagged only" the images lie 2 higher: 1 becomes 3 and 2 becomes 4, while diNone
    // stays 0.
    if (image != diNone && FIncludeSubDirs)
        image += 2;
    return image;
}

// The folder and every tag below it: an untagged folder then has nothing tagged below it, also
// where its subfolders were never listed.
void TSubDirTree::RemoveBelow(const QString& path)
{
    TSubDirList* marks = Marks();
    if (!marks)
        return;
    // The loop runs over a copy of the paths, because Remove changes the list itself.
    const QStringList paths = marks->Paths();
    for (const QString& p : paths)
        if (p.startsWith(path, Qt::CaseInsensitive))
            marks->Remove(p);
}

void TSubDirTree::ClearNodes()
{
    // Cleared first, since it may point to a node that the next line destroys.
    FLastTreeNode = nullptr;
    FRoot.reset();
}

void TSubDirTree::SortChildren(TDirNode& node)
{
    // Names that differ only in case are equal in the first comparison; the exact one then gives
    // them a fixed order that does not depend on how the folders were found.
    std::stable_sort(node.Children.begin(), node.Children.end(),
                     [](const std::unique_ptr<TDirNode>& a, const std::unique_ptr<TDirNode>& b) {
                         const int c = a->Text.compare(b->Text, Qt::CaseInsensitive);
                         return c != 0 ? c < 0 : a->Text < b->Text;
                     });
}

void TSubDirTree::FillDirTree(const QString& root, TSubDirList* tags, bool includeSubDirs,
                              bool locked)
{
    ClearNodes();
    // The list and the mode must be set before the root is listed, because AddSubDirNodes gets its
    // images from ImageOf, which reads both.
    FMarkedDirs = tags;
    FIncludeSubDirs = includeSubDirs;
    FExDirChanged = false;
    if (!root.isEmpty()) {
        FRoot = std::make_unique<TDirNode>();
        FRoot->Text = root;
        FRoot->Data = TNodeData {AddTrailingDelimiter(root), AddTrailingDelimiter(root), locked};
        FRoot->HasData = true;
        if (!tags || tags->Count() == 0)
            FRoot->Image = diNone;
        else if (locked)
            FRoot->Image = diIncluded;
        else
            FRoot->Image = includeSubDirs ? diPartIncluded : diPartExcluded;
        if (!locked)
            AddSubDirNodes(*FRoot, root);
        FRoot->Expanded = true;
        SortChildren(*FRoot);
    }
    FLastTreeNode = nullptr;
    FIsCollapsing = false;
    View().ShowTree(FRoot.get());
}

void TSubDirTree::RefreshDirTree()
{
    FillDirTree(QString(), nullptr, false, false);
}

void TSubDirTree::AddSubDirNodes(TDirNode& node, const QString& rootDir)
{
    const QString folder = AddTrailingDelimiter(rootDir);
    const QString nodePath = GetNodePath(&node);
    // A link that leads back to the listed folder, the source or a folder above them would
    // show the tree inside itself.
    const QString realFolder = RealDir(folder);
    // The listed folder alone is not enough once a link has led out of the source. If "/src/x"
    // links to "/other" and that folder holds a link to "/src", then "/other/" does not match the
    // target, but the source "/src/" does, and the link is left out.
    const QString realSource = FRoot ? RealDir(FRoot->Data.LinkName) : QString();
    TSearchRec sr;
    for (int rc = FindFirstDirs(folder + u"*.*"_s, faAnyFile, sr); rc == 0; rc = FindNext(sr)) {
        if (!(sr.Attr & faDirectory) || !NotDotDir(sr.Name))
            continue;
        QString linkName;
        if (sr.Attr & faReparsePoint) {
            // Links are listed only if the task follows them, and one whose target cannot be
            // resolved is left out.
            if (!FEditor.Task().UseJunctions)
                continue;
            QString target;
            if (!ResolveLinkTarget(folder + sr.Name, target))
                continue;
            target = AddTrailingDelimiter(target);
            if (IsSameOrBelow(realFolder, target) || IsSameOrBelow(realSource, target))
                continue;
            linkName = target;
        } else {
            linkName = folder + sr.Name + PathDelim;
        }
        auto child = std::make_unique<TDirNode>();
        child->Text = sr.Name;
        // The node keeps two paths: the first follows the names in the tree, as the tags do, and
        // the second is the folder to read on expansion, which for a link is its target.
        child->Data = TNodeData {nodePath + sr.Name + PathDelim, linkName, false};
        child->HasData = true;
        child->Parent = &node;
        child->Image = ImageOf(child->Data.Directory);
        // The disk is not searched below the child yet, so a folder without subfolders gets a
        // placeholder too and can be expanded.
        auto placeholder = std::make_unique<TDirNode>();
        placeholder->Parent = child.get();
        child->Children.push_back(std::move(placeholder));
        node.Children.push_back(std::move(child));
    }
    FindClose(sr);
}

// Gives the image to the nodes below Node, not to Node itself. With diNone their own tags are
// removed as well; with a tagged image the list is left alone, as the tag above stands for them.
void TSubDirTree::SetSubtreeImage(TDirNode& node, int image)
{
    TSubDirList* marks = Marks();
    for (auto& child : node.Children) {
        child->Image = image;
        if (image == diNone && child->HasData && marks)
            marks->Remove(GetNodePath(child.get()));
        SetSubtreeImage(*child, image);
    }
}

// Climbs to the root and gives each folder above Node the partial image if one of its children has
// an image, otherwise the image passed in. After an untagging that stays diNone up to the first
// level with a tagged child and is partial from there on.
void TSubDirTree::UpdateParentImages(TDirNode& node, int image)
{
    TSubDirList* marks = Marks();
    const int partial = FIncludeSubDirs ? diPartIncluded : diPartExcluded;
    for (TDirNode* n = &node; TDirNode* p = n->Parent; n = p) {
        // A tag on a higher folder is moved down here. Suppose only "/src/g/" is tagged and
        // "/src/g/p/n/" was just untagged: the first round removes the tag of g and tags the
        // siblings of n, the second tags the siblings of p. The other listed subfolders so stay
        // tagged.
        if (p->Parent && marks)
            marks->Remove(GetNodePath(p->Parent));
        bool anyTagged = false;
        for (const auto& child : p->Children) {
            if (!child->HasData)
                continue;
            if (IsOdd(child->Image) && marks)
                marks->Add(GetNodePath(child.get()));
            if (child->Image != diNone)
                anyTagged = true;
        }
        if (anyTagged)
            image = partial;
        p->Image = image;
    }
}

void TSubDirTree::ToggleDirTag(TDirNode* node, bool onIcon)
{
    if (!node)
        return;
    int index = -1;
    TSubDirList* marks = ShownSource(&index) ? FMarkedDirs : nullptr;
    // A placeholder, a locked root and a tree whose source is gone cannot be tagged; the images
    // are still shown anew and the node selected.
    const bool canTag = onIcon && node->HasData && !node->Data.Locked && marks;
    bool changed = false;
    if (canTag) {
        const int b = FIncludeSubDirs ? 2 : 0;
        const QString path = GetNodePath(node);
        // The root gets no tag of its own: its listed children are tagged one by one and it takes
        // the partial image.
        if (node == FRoot.get() && node->Image == diNone) {
            for (auto& child : node->Children) {
                if (!child->HasData)
                    continue;
                marks->Add(GetNodePath(child.get()));
                child->Image = b + 1;
                SetSubtreeImage(*child, b + 1);
                changed = true;
            }
            // An empty source has nothing to tag: the root does not claim tags below it.
            if (changed)
                node->Image = b + 2;
        } else {
            // A folder without an image is tagged; one with any other image, the partial one
            // included, loses it together with the tags below.
            int image = diNone;
            if (node->Image == diNone) {
                marks->Add(path);
                image = b + 1;
            } else {
                // Node may be tagged only through its parent. The parent's tag is then replaced by
                // tags on its children, Node among them, and RemoveBelow takes Node's away again;
                // in the reverse order Node would stay tagged.
                if (IsOdd(node->Image) && node->Parent) {
                    TDirNode* parent = node->Parent;
                    const QString parentPath = GetNodePath(parent);
                    if (marks->IndexOf(parentPath) >= 0) {
                        marks->Remove(parentPath);
                        for (const auto& sibling : parent->Children)
                            if (sibling->HasData)
                                marks->Add(GetNodePath(sibling.get()));
                    }
                }
                RemoveBelow(path);
            }
            node->Image = image;
            SetSubtreeImage(*node, image);
            // Must come after Node has its new image, because the first round reads the images of
            // Node and its siblings.
            UpdateParentImages(*node, image);
            changed = true;
        }
    }
    if (changed) {
        // This is the position of the source the tree shows, found by ShownSource, and not the
        // editor's selection.
        FEditor.RewriteDirText(index);
        FExDirChanged = true;
        DetachDirFilters();
        FEditor.ChangeEditStatus(esChanged);
    }
    View().ShowImages();
    // Selected before the refresh, which may fill the tree anew and free the node.
    View().SelectNode(*node);
    if (changed && !FEditor.NoAutoUpdate)
        FEditor.RefreshSelectedDir(false, true, false);
}

// Follows a change made by hand, after which the patterns no longer describe the tags. With
// DirMask empty, the next ShowDirFilters has no pattern to apply over the user's choice.
void TSubDirTree::DetachDirFilters()
{
    TExtensionList* source = ShownSource();
    if (!source)
        return;
    // The tags stay, but as the user's own: none of them goes with a pattern any more.
    const QStringList paths = source->SubDirList.Paths();
    source->SubDirList.Clear();
    source->SubDirList.AddPaths(paths, false);
    source->DirMask.clear();
}

void TSubDirTree::ApplyDirFilterList(TExtensionList& aList, bool add, bool refresh)
{
    // The qualifier is needed because this method hides the namespace's function of the same name.
    // The tags change before the tree is filled, so that the new images show them.
    qv::ApplyDirFilterList(aList, add);
    if (refresh)
        FillDirTree(aList.SPath, &aList.SubDirList, aList.IncludeDirs,
                    aList.SubDirMode != sdmNormal);
}

void TSubDirTree::ShowPredefinedFilters()
{
    View().ShowDirFilterList(FEditor.Task().MaskExprs);
}

void TSubDirTree::ShowDirFilters(TExtensionList& aList, bool refresh)
{
    const bool folderThere = XlDirectoryExists(aList.SPath);
    ShowPredefinedFilters();
    const QStringList& predefined = FEditor.Task().MaskExprs;
    QList<int> rows;
    // Runs backwards so that removeAt does not shift lines still to be visited, and prepends to
    // keep their order. With the predefined lines a, b, c and the DirMask a, x, c, the rows become
    // 2, then 0 and 2, and x is dropped.
    for (qsizetype i = aList.DirMask.size() - 1; i >= 0; --i) {
        const qsizetype row = predefined.indexOf(aList.DirMask[i]);
        if (row >= 0)
            rows.prepend(int(row));
        else
            aList.DirMask.removeAt(i);
    }
    View().SelectDirFilterLines(rows);
    FMarkedDirs = &aList.SubDirList;
    View().ShowDirMode(aList.SubDirMode == sdmNormal, aList.IncludeDirs);
    if (refresh && !folderThere) {
        // The tree of the source shown before must not stay under this source's tags.
        FillDirTree(QString(), &aList.SubDirList, aList.IncludeDirs, true);
        // The patterns are still applied to the tags below, but the tree is not filled a second
        // time.
        refresh = false;
    }
    ApplyDirFilterList(aList, true, refresh);
}

// --- handlers

void TSubDirTree::DirTreeViewExpanding(TDirNode* node)
{
    if (!node || !node->HasData)
        return;
    FLastTreeNode = node;
    // The subfolders are read again at each expansion. The former child nodes are destroyed here,
    // so a pointer to one of them must not be kept across this call.
    node->Children.clear();
    AddSubDirNodes(*node, node->Data.LinkName);
    // Only the tagged folder is in the list, not its subfolders, so ImageOf finds no tag for them
    // and they take over the folder's image.
    if (IsOdd(node->Image))
        SetSubtreeImage(*node, node->Image);
    SortChildren(*node);
    node->Expanded = true;
    View().ShowChildren(*node);
}

void TSubDirTree::DirTreeViewCollapsing(TDirNode* node)
{
    if (node)
        node->Expanded = false;
    FIsCollapsing = true;
}

void TSubDirTree::DirTreeViewMouseDown(TDirNode* node, bool onIcon, bool leftButton)
{
    FIsCollapsing = false;
    if (!node)
        return;
    FLastTreeNode = nullptr;
    if (leftButton)
        ToggleDirTag(node, onIcon);
}

void TSubDirTree::DirTreeViewKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    TDirNode* node = View().SelectedNode();
    if (key == Qt::Key_Space
        && !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        ToggleDirTag(node, true);
    } else if (key == Qt::Key_F11 && node) {
        ShowTypedMessage(_("Select subdirectories") + u'\n' + _("Subdirectory") + u": "_s
                             + node->Text + u" - "_s + ImageText(node->Image),
                         mdtCustom);
    }
}

void TSubDirTree::rbExcludeDirsClick(bool includeChecked)
{
    if (!View().SubDirPageShown())
        return;
    TExtensionList* source = SelectedSource();
    if (!source)
        return;
    // The click has already moved the radio buttons, so they are set back to the stored mode.
    if (FEditor.UpdateBusy) {
        View().ShowDirMode(source->SubDirMode == sdmNormal, source->IncludeDirs);
        return;
    }
    if (source->SubDirMode != sdmNormal || source->IncludeDirs == includeChecked)
        return;
    // The tags stay and only their meaning changes; filling the tree anew turns image 1 into 3, or
    // 3 into 1.
    source->IncludeDirs = includeChecked;
    FillDirTree(source->SPath, &source->SubDirList, includeChecked, false);
    FEditor.RewriteDirText(FEditor.SelectedIndex());
    FEditor.ChangeEditStatus(esChanged);
    FEditor.RefreshSelectedDir(true, true, false);
}

void TSubDirTree::EditDirFilterBtnClick()
{
    QStringList& predefined = FEditor.Task().MaskExprs;
    const QList<int> rows = View().SelectedDirFilterLines();
    QString current;
    if (!rows.isEmpty() && rows.first() >= 0 && rows.first() < predefined.size())
        current = predefined[rows.first()];
    // The dialog gets a copy, so that cancelling leaves the task's patterns as they were.
    QStringList list = predefined;
    if (!View().EditDirFilterList(list, current))
        return;
    predefined = list;
    ShowPredefinedFilters();
    // The dialog may return another current line, so its row is looked up in the new list; if it
    // is not there, nothing is selected.
    const qsizetype row = predefined.indexOf(current);
    View().SelectDirFilterLines(row >= 0 ? QList<int> {int(row)} : QList<int> {});
    FEditor.ChangeEditStatus(esChanged);
}

void TSubDirTree::DirFilterListDblClick()
{
    QStringList& predefined = FEditor.Task().MaskExprs;
    const QList<int> rows = View().SelectedDirFilterLines();
    if (rows.isEmpty() || rows.first() < 0 || rows.first() >= predefined.size())
        return;
    const int row = rows.first();
    QString line = predefined[row];
    // An empty line is no pattern: it would tag nothing and only clutter the list.
    if (!View().EditDirFilterLine(line) || line.isEmpty())
        return;
    // A source that uses the old text keeps it in DirMask until ShowDirFilters next runs for it
    // and finds it no longer predefined.
    predefined[row] = line;
    ShowPredefinedFilters();
    View().SelectDirFilterLines({row});
    FEditor.ChangeEditStatus(esChanged);
}

QString TSubDirTree::BusyTitle() const
{
    // Drops the folder and the last extension: "daily.old.ini" gives "daily.old".
    const QString bare = QFileInfo(FEditor.Task().ActTaskName).completeBaseName();
    QString caption;
    switch (FEditor.ACaptType) {
    case ctNew:
        caption = _("New backup task");
        break;
    case ctNewTask:
        caption = _("New task: ") + bare;
        break;
    case ctBuTask:
        caption = _("Backup task") + u": "_s + bare;
        break;
    }
    return ProgramTitle() + u" - "_s + caption;
}

void TSubDirTree::RunFilterButton(const std::function<void(TExtensionList&)>& work)
{
    TExtensionList* source = SelectedSource();
    if (!source)
        return;
    FEditor.View().ShowBusyStatus(BusyTitle(), _("Applying directory filters"), false, 0);
    // The destructor hides the busy message however the work ends, also when it throws.
    struct THide
    {
        TEditorView& View;
        ~THide() { View.HideBusyStatus(); }
    } hide {FEditor.View()};
    work(*source);
}

void TSubDirTree::ApplyDirFilterBtnClick()
{
    // Stays false if no source is selected, because RunFilterButton then returns without calling
    // the function.
    bool done = false;
    RunFilterButton([this, &done](TExtensionList& source) {
        // The old tags must go while DirMask still holds the patterns they came from. The tree is
        // left alone here, as the second call fills it.
        ApplyDirFilterList(source, false, false);
        const QStringList& predefined = FEditor.Task().MaskExprs;
        const QList<int> rows = View().SelectedDirFilterLines();
        source.DirMask.clear();
        for (int row : rows)
            if (row >= 0 && row < predefined.size())
                source.DirMask.append(predefined[row]);
        // With no row selected, all predefined patterns are taken.
        if (rows.isEmpty())
            source.DirMask = predefined;
        ApplyDirFilterList(source, true, true);
        done = true;
    });
    if (!done)
        return;
    FEditor.RewriteDirText(FEditor.SelectedIndex());
    FEditor.RefreshSelectedDir(FEditor.NoAutoUpdate, true, false);
    FEditor.ChangeEditStatus(esChanged);
}

void TSubDirTree::RemDirFilterBtnClick()
{
    bool done = false;
    RunFilterButton([this, &done](TExtensionList& source) {
        // All pattern tags are removed, not just those of the selected rows; ShowDirFilters then
        // applies the patterns that remain. With a and b in DirMask and a selected, both lose
        // their tags and b is applied again.
        ApplyDirFilterList(source, false, true);
        const QStringList& predefined = FEditor.Task().MaskExprs;
        // Read before ShowDirFilters, which sets a new selection. No selection stands for all
        // rows.
        QList<int> rows = View().SelectedDirFilterLines();
        if (rows.isEmpty())
            for (int i = 0; i < predefined.size(); ++i)
                rows.append(i);
        for (int row : std::as_const(rows))
            if (row >= 0 && row < predefined.size())
                source.DirMask.removeAll(predefined[row]);
        ShowDirFilters(source, true);
        done = true;
    });
    if (!done)
        return;
    FEditor.RewriteDirText(FEditor.SelectedIndex());
    FEditor.RefreshSelectedDir(FEditor.NoAutoUpdate, true, false);
    FEditor.ChangeEditStatus(esChanged);
}

} // namespace qv
