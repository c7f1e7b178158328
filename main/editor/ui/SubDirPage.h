// The page "Subdirectories" of the editor's selection area: the subfolder tree of the selected
// source with its tag images, the two modes, and the group "Directory filters" with the task's
// predefined patterns.
#pragma once

#include "editor/SubDirTree.h"

#include <QHash>
#include <QIcon>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

class QGroupBox;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace qv {

// The tree: reports a press once the view has handled it (and whether that press expanded or
// collapsed the item, which is then no hit on the icon) and the keys it gets.
class TDirTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit TDirTreeWidget(QWidget* parent = nullptr);

    // Where the item's icon is drawn, in viewport coordinates.
    QRect IconRect(QTreeWidgetItem* item) const;

    std::function<void(QTreeWidgetItem* item, bool onIcon, bool leftButton)> OnMouseDown;
    std::function<void(int key, Qt::KeyboardModifiers modifiers)> OnKeyDown;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class TSubDirPage : public QWidget, public TSubDirTreeView
{
    Q_OBJECT

public:
    explicit TSubDirPage(QWidget* parent = nullptr);
    ~TSubDirPage() override;

    // Where the page's handlers go (not owned); the page installs itself as its view.
    void SetSubDirTree(TSubDirTree* tree);
    // Runs a handler; an exception is shown, never passed to the event loop. The window may
    // put in the program's own.
    std::function<void(const std::function<void()>&)> Guard;

    // The images of the tree, by TDirImage.
    static QIcon DirImage(int image);
    // The node an item of the tree shows; null for none.
    TDirNode* NodeOf(QTreeWidgetItem* item) const;
    QTreeWidgetItem* ItemOf(const TDirNode* node) const { return FItems.value(node); }

    // --- TSubDirTreeView
    void ShowTree(TDirNode* root) override;
    void ShowChildren(TDirNode& node) override;
    void ShowImages() override;
    void SelectNode(TDirNode& node) override;
    TDirNode* SelectedNode() const override;
    void ShowDirMode(bool visible, bool includeDirs) override;
    void ShowDirFilterList(const QStringList& lines) override;
    void SelectDirFilterLines(const QList<int>& rows) override;
    QList<int> SelectedDirFilterLines() const override;
    bool SubDirPageShown() const override;
    bool EditDirFilterList(QStringList& list, QString& current) override;
    bool EditDirFilterLine(QString& line) override;

    TDirTreeWidget* DirTreeView = nullptr;
    QRadioButton* rbExcludeDirs = nullptr;
    QRadioButton* rbIncludeDirs = nullptr;
    QPushButton* btnUpdate = nullptr;
    QGroupBox* gbDirFilter = nullptr;
    QListWidget* DirFilterList = nullptr;
    QPushButton* EditDirFilterBtn = nullptr;
    QPushButton* ApplyDirFilterBtn = nullptr;
    QPushButton* RemDirFilterBtn = nullptr;

signals:
    // btnUpdate was clicked: the window rescans the selected source.
    void UpdateClicked();

private:
    void Run(const std::function<void()>& handler);
    QTreeWidgetItem* MakeItem(TDirNode& node);
    void AddChildItems(QTreeWidgetItem* item, TDirNode& node);
    void Forget(QTreeWidgetItem* item);

    TSubDirTree* FTree = nullptr;
    QHash<const TDirNode*, QTreeWidgetItem*> FItems;
    // Set while the page mirrors the nodes: the expansions it makes are no user's.
    bool FMirroring = false;
};

} // namespace qv
