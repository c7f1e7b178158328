/*
 * Presents chosen folders of a file-system model as the top-level rows of a one-column tree, with
 * the source's own subtrees below them. A top-level index carries a null internal pointer and its
 * row is the root's position in FRoots; a deeper index reuses the row and internal pointer of its
 * source index. Queries go through mapToSource to the source model, while the source's change
 * signals come back through the Source handlers, which translate them for the views. FRoots and
 * FRootIndexes run in parallel, and an invalid entry in FRootIndexes marks a root without a source
 * index.
 */
#include "controls/ShellTreeModel.h"

#include "base/PathUtils.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace qv {

TShellTreeModel::TShellTreeModel(QObject* parent)
    : QAbstractProxyModel(parent)
{
}

// Swaps the source inside one reset, because indexes held by views carry internal pointers of the
// former model. Null is accepted: the roots then stay as rows without children.
void TShellTreeModel::SetFolderModel(TShellFolderModel* model)
{
    beginResetModel();
    // Without this, signals of the former model would still be translated as if they came from the
    // new one.
    for (const QMetaObject::Connection& link : std::as_const(FLinks))
        disconnect(link);
    FLinks.clear();
    FModel = model;
    QAbstractProxyModel::setSourceModel(model);
    if (model) {
        FLinks << connect(model, &QAbstractItemModel::dataChanged, this,
                          &TShellTreeModel::SourceDataChanged)
               << connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                          &TShellTreeModel::SourceRowsAboutToBeInserted)
               << connect(model, &QAbstractItemModel::rowsInserted, this,
                          &TShellTreeModel::SourceRowsInserted)
               << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                          &TShellTreeModel::SourceRowsAboutToBeRemoved)
               << connect(model, &QAbstractItemModel::rowsRemoved, this,
                          &TShellTreeModel::SourceRowsRemoved)
               << connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
                          &TShellTreeModel::SourceLayoutAboutToBeChanged)
               << connect(model, &QAbstractItemModel::layoutChanged, this,
                          &TShellTreeModel::SourceLayoutChanged)
               << connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
                          &TShellTreeModel::SourceAboutToBeReset)
               << connect(model, &QAbstractItemModel::modelReset, this,
                          &TShellTreeModel::SourceReset);
    }
    ResolveRoots();
    endResetModel();
}

void TShellTreeModel::SetRoots(const QList<TShellRoot>& roots)
{
    beginResetModel();
    FRoots = roots;
    // IndexOfPath compares roots with a cleaned path as plain strings, so "/home/u/" has to be
    // stored as "/home/u" to match.
    for (TShellRoot& root : FRoots)
        root.Path = QDir::cleanPath(root.Path);
    ResolveRoots();
    endResetModel();
}

void TShellTreeModel::ResolveRoots()
{
    // Looking a folder up adds its nodes to the source model; while the roots are not complete
    // nothing of that reaches the views.
    const QList<TShellRoot> roots = FRoots;
    FRoots.clear();
    FRootIndexes.clear();
    FSettingRoots = true;
    // Persistent indexes follow their folders when source rows shift or are sorted, and turn
    // invalid when the folder goes. A folder that is not found still adds an invalid entry, which
    // keeps the positions equal to those of FRoots.
    QList<QPersistentModelIndex> indexes;
    for (const TShellRoot& root : roots)
        indexes << QPersistentModelIndex(FModel ? FModel->index(root.Path) : QModelIndex());
    FSettingRoots = false;
    FRoots = roots;
    FRootIndexes = indexes;
}

// Takes the roots in order. A root itself matches by path alone, even without a source index; with
// the root "/home/u", the path "/home/u/docs" is looked up in the source and mapped back.
QModelIndex TShellTreeModel::IndexOfPath(const QString& path) const
{
    if (!FModel || path.isEmpty())
        return {};
    const QString clean = QDir::cleanPath(path);
    for (qsizetype i = 0; i < FRoots.size(); ++i) {
        if (clean == FRoots.at(i).Path)
            return createIndex(int(i), 0, nullptr);
        if (!FRootIndexes.at(i).isValid() || !IsSubPath(FRoots.at(i).Path, clean))
            continue;
        const QModelIndex source = FModel->index(clean);
        if (source.isValid() && InTree(source))
            return mapFromSource(source);
    }
    return {};
}

QString TShellTreeModel::FilePath(const QModelIndex& index) const
{
    if (IsTopLevel(index))
        return index.row() < FRoots.size() ? FRoots.at(index.row()).Path : QString();
    const QModelIndex source = mapToSource(index);
    return source.isValid() ? FModel->filePath(source) : QString();
}

// Gives the position in FRoots, or -1. When two roots share a folder, the first one counts.
int TShellTreeModel::RootNumber(const QModelIndex& source) const
{
    for (qsizetype i = 0; i < FRootIndexes.size(); ++i)
        if (FRootIndexes.at(i).isValid() && FRootIndexes.at(i) == source)
            return int(i);
    return -1;
}

// Climbs from the index through its parents until it meets a root. A root is in the tree itself;
// an invalid index is not.
bool TShellTreeModel::InTree(const QModelIndex& source) const
{
    for (QModelIndex s = source.siblingAtColumn(0); s.isValid(); s = s.parent())
        if (RootNumber(s) >= 0)
            return true;
    return false;
}

// Climbs from each root to the top of the source, since removing an ancestor takes the root along:
// dropping the row of "/home/u" also removes the root "/home/u/docs".
bool TShellTreeModel::RemovesRoot(const QModelIndex& parent, int first, int last) const
{
    for (const QPersistentModelIndex& root : FRootIndexes)
        for (QModelIndex s = root; s.isValid(); s = s.parent())
            if (s.parent() == parent && s.row() >= first && s.row() <= last)
                return true;
    return false;
}

QModelIndex TShellTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column != 0)
        return {};
    if (!parent.isValid())
        return row < FRoots.size() ? createIndex(row, 0, nullptr) : QModelIndex();
    const QModelIndex sourceParent = mapToSource(parent);
    if (!sourceParent.isValid())
        return {};
    const QModelIndex source = FModel->index(row, 0, sourceParent);
    return source.isValid() ? createIndex(row, 0, source.internalPointer()) : QModelIndex();
}

QModelIndex TShellTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || IsTopLevel(child))
        return {};
    // Directly below a root, the source parent is the root's folder, which mapFromSource turns
    // into its top-level row.
    return mapFromSource(mapToSource(child).parent());
}

int TShellTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(FRoots.size());
    const QModelIndex source = mapToSource(parent);
    return source.isValid() ? FModel->rowCount(source) : 0;
}

int TShellTreeModel::columnCount(const QModelIndex& /*parent*/) const
{
    return 1;
}

bool TShellTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return !FRoots.isEmpty();
    const QModelIndex source = mapToSource(parent);
    return source.isValid() && FModel->hasChildren(source);
}

QVariant TShellTreeModel::data(const QModelIndex& index, int role) const
{
    if (IsTopLevel(index) && index.row() < FRoots.size()) {
        const TShellRoot& root = FRoots.at(index.row());
        if (role == Qt::ToolTipRole)
            return root.Path;
        // A root without a caption falls through to the source for its name; the full path is
        // shown only when there is no source index to ask.
        if ((role == Qt::DisplayRole || role == Qt::EditRole)
            && (!root.Caption.isEmpty() || !FRootIndexes.at(index.row()).isValid()))
            return root.Caption.isEmpty() ? root.Path : root.Caption;
    }
    const QModelIndex source = mapToSource(index);
    return source.isValid() ? FModel->data(source, role) : QVariant();
}

Qt::ItemFlags TShellTreeModel::flags(const QModelIndex& index) const
{
    const QModelIndex source = mapToSource(index);
    // A root without a source index keeps an enabled row that cannot be selected or edited.
    if (!source.isValid())
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    Qt::ItemFlags f = FModel->flags(source) & ~(Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    if (IsTopLevel(index))
        f &= ~Qt::ItemIsEditable;
    return f;
}

bool TShellTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const QModelIndex source = mapToSource(index);
    if (role != Qt::EditRole || !source.isValid() || IsTopLevel(index))
        return false;
    const QString name = value.toString();
    if (name == source.data().toString())
        return true;
    const QString path = FModel->filePath(source);
    const QString target = AddPath(GetParentDir(path), name);
    // rename(2) silently replaces an empty folder of the new name, so what is there stays.
    struct stat st;
    // lstat looks at the entry itself, so a link whose target is gone also counts as taken.
    const bool taken = ::lstat(QFile::encodeName(target).constData(), &st) == 0;
    // The name checks come before setData in the condition, so the source is asked to rename only
    // once they have passed. A slash would make the name reach into another folder.
    if (name.isEmpty() || name.contains(u'/') || name == u"." || name == u".." || taken
        || !FModel->setData(source, name, role)) {
        emit RenameFailed(path, name);
        return false;
    }
    return true;
}

// The invisible parent has no source index, so the list of roots never asks for more. Below it,
// fetched rows arrive through the row insertion handlers.
bool TShellTreeModel::canFetchMore(const QModelIndex& parent) const
{
    const QModelIndex source = mapToSource(parent);
    return source.isValid() && FModel->canFetchMore(source);
}

void TShellTreeModel::fetchMore(const QModelIndex& parent)
{
    const QModelIndex source = mapToSource(parent);
    if (source.isValid())
        FModel->fetchMore(source);
}

QModelIndex TShellTreeModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || !FModel)
        return {};
    if (IsTopLevel(proxyIndex))
        return proxyIndex.row() < FRootIndexes.size()
            ? QModelIndex(FRootIndexes.at(proxyIndex.row()))
            : QModelIndex();
    // Row and internal pointer were taken from a source index, which is enough to build it again.
    return FModel->MakeIndex(proxyIndex.row(), 0, proxyIndex.internalPointer());
}

// A folder that is a root maps to its top-level row, even if it also lies below another root.
// Whether the index is in the tree is not tested here, so that has to be settled beforehand with
// InTree.
QModelIndex TShellTreeModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.column() != 0)
        return {};
    const int root = RootNumber(sourceIndex);
    if (root >= 0)
        return createIndex(root, 0, nullptr);
    return createIndex(sourceIndex.row(), 0, sourceIndex.internalPointer());
}

void TShellTreeModel::SourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                        const QList<int>& roles)
{
    if (FSettingRoots || topLeft.column() > 0)
        return;
    const QModelIndex parent = topLeft.parent();
    if (InTree(parent))
        emit dataChanged(mapFromSource(topLeft), mapFromSource(bottomRight.siblingAtColumn(0)),
                         roles);
    // A root's siblings may lie outside the tree, so roots get a signal of their own. If the root
    // at position 1 sits in source row 7 and rows 5 to 9 change, proxy row 1 is reported.
    for (qsizetype i = 0; i < FRootIndexes.size(); ++i) {
        const QPersistentModelIndex& root = FRootIndexes.at(i);
        if (root.isValid() && root.parent() == parent && root.row() >= topLeft.row()
            && root.row() <= bottomRight.row()) {
            const QModelIndex top = createIndex(int(i), 0, nullptr);
            emit dataChanged(top, top, roles);
        }
    }
}

void TShellTreeModel::SourceRowsAboutToBeInserted(const QModelIndex& parent, int first, int last)
{
    // The flag carries the decision over to SourceRowsInserted, so that endInsertRows is called
    // only after a matching beginInsertRows.
    FInserting = !FSettingRoots && InTree(parent);
    if (FInserting)
        beginInsertRows(mapFromSource(parent), first, last);
}

void TShellTreeModel::SourceRowsInserted()
{
    if (FInserting)
        endInsertRows();
    FInserting = false;
}

void TShellTreeModel::SourceRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    FRemoving = false;
    FResetting = false;
    if (FSettingRoots)
        return;
    // Tested before InTree because a root may lie below another one; a plain row removal there
    // would leave its top-level row unreported.
    if (RemovesRoot(parent, first, last)) {
        // A top-level folder went away: its row stays, empty.
        FResetting = true;
        beginResetModel();
    } else if (InTree(parent)) {
        FRemoving = true;
        beginRemoveRows(mapFromSource(parent), first, last);
    }
}

void TShellTreeModel::SourceRowsRemoved()
{
    if (FRemoving)
        endRemoveRows();
    if (FResetting)
        endResetModel();
    FRemoving = false;
    FResetting = false;
}

void TShellTreeModel::SourceLayoutAboutToBeChanged()
{
    FInLayout = !FSettingRoots;
    if (!FInLayout)
        return;
    // Emitted before the list is taken, so that persistent indexes views create in response are
    // included.
    emit layoutAboutToBeChanged();
    FLayoutProxy = persistentIndexList();
    FLayoutSource.clear();
    // The mapping has to happen while the old rows still hold. The source then moves these
    // persistent indexes itself: a folder sorted from row 2 to row 0 is found at row 0 afterwards.
    for (const QModelIndex& proxy : std::as_const(FLayoutProxy))
        FLayoutSource << QPersistentModelIndex(mapToSource(proxy));
}

void TShellTreeModel::SourceLayoutChanged()
{
    if (!FInLayout)
        return;
    FInLayout = false;
    QModelIndexList moved;
    // An index that did not survive still gets an invalid entry, as both lists passed on must
    // match position by position.
    for (const QPersistentModelIndex& source : std::as_const(FLayoutSource))
        moved << (source.isValid() ? mapFromSource(source) : QModelIndex());
    changePersistentIndexList(FLayoutProxy, moved);
    FLayoutProxy.clear();
    FLayoutSource.clear();
    emit layoutChanged();
}

void TShellTreeModel::SourceAboutToBeReset()
{
    beginResetModel();
}

void TShellTreeModel::SourceReset()
{
    // A source reset invalidates the persistent root indexes, so the folders are looked up again
    // before views may query the rows.
    ResolveRoots();
    endResetModel();
}

} // namespace qv
