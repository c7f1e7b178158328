// The folder-tree model under the directory picker.
#pragma once

#include <QAbstractProxyModel>
#include <QFileSystemModel>
#include <QList>
#include <QPersistentModelIndex>
#include <QString>

namespace qv {

// The file-system model with its index identity open to the folder tree, which maps its own
// indexes back the way Qt's identity proxy does.
class TShellFolderModel : public QFileSystemModel
{
    Q_OBJECT

public:
    using QFileSystemModel::QFileSystemModel;

    QModelIndex MakeIndex(int row, int column, void* node) const
    {
        return createIndex(row, column, node);
    }
};

// One top-level folder of the tree; an empty Caption shows the folder's own name.
struct TShellRoot
{
    QString Path;
    QString Caption;
};

// The folder tree of the directory picker: a set of top-level folders (the desktop, the
// documents, "/" or the mounted network shares), each with its subtree from the file-system
// model. One column.
class TShellTreeModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit TShellTreeModel(QObject* parent = nullptr);

    void SetFolderModel(TShellFolderModel* model);
    TShellFolderModel* FolderModel() const { return FModel; }
    void SetRoots(const QList<TShellRoot>& roots);
    const QList<TShellRoot>& Roots() const { return FRoots; }

    // The node of Path (at or below a top-level folder, compared as written); invalid else.
    QModelIndex IndexOfPath(const QString& path) const;
    QString FilePath(const QModelIndex& index) const;
    static bool IsTopLevel(const QModelIndex& index)
    {
        return index.isValid() && !index.internalPointer();
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Top-level folders are not renamed.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Renames a folder; never over an existing entry. RenameFailed reports a refusal.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

signals:
    void RenameFailed(const QString& path, const QString& newName);

private:
    // The top-level number of a source node that is a root, else -1.
    int RootNumber(const QModelIndex& source) const;
    // The source node is a root or lies below one.
    bool InTree(const QModelIndex& source) const;
    // A root lies in rows First..Last of Parent or below them.
    bool RemovesRoot(const QModelIndex& parent, int first, int last) const;
    void ResolveRoots();

    void SourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QList<int>& roles);
    void SourceRowsAboutToBeInserted(const QModelIndex& parent, int first, int last);
    void SourceRowsInserted();
    void SourceRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void SourceRowsRemoved();
    void SourceLayoutAboutToBeChanged();
    void SourceLayoutChanged();
    void SourceAboutToBeReset();
    void SourceReset();

    TShellFolderModel* FModel = nullptr;
    QList<TShellRoot> FRoots;
    QList<QPersistentModelIndex> FRootIndexes;
    QList<QMetaObject::Connection> FLinks;
    bool FSettingRoots = false;
    bool FInserting = false;
    bool FRemoving = false;
    bool FResetting = false;
    bool FInLayout = false;
    QModelIndexList FLayoutProxy;
    QList<QPersistentModelIndex> FLayoutSource;
};

} // namespace qv
