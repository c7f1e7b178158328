/*
 * Shows the folders of the file system in a tree and turns a selection there into text in the
 * folder field and signals for the window around it. A selection change runs through
 * ShellTreeViewChange, which fills the field, and the field's own change handler then renews its
 * hint. The buttons and the menu item add nothing themselves; their clicks are only passed on. The
 * source list moves the tree through SetTreePath, and a folder that cannot be found there leads to
 * the home folder instead.
 */
#include "editor/ui/ShellFolderTree.h"

#include "base/ExtSysUtils.h"
#include "platform/Gettext.h"

#include <QAction>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

TShellFolderTree::TShellFolderTree(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"paShellTree"_s);
    FolderModel = new QFileSystemModel(this);
    FolderModel->setObjectName(u"FolderModel"_s);
    // Without QDir::Files the model holds folders only, so a selected row is a directory.
    FolderModel->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::Drives);
    FolderModel->setReadOnly(true);
    // This makes the model load and watch the file system; the view needs its own root index below
    // to start at the same place.
    FolderModel->setRootPath(u"/"_s);

    ShellTreeView = new QTreeView(this);
    ShellTreeView->setObjectName(u"ShellTreeView"_s);
    ShellTreeView->setModel(FolderModel);
    ShellTreeView->setRootIndex(FolderModel->index(u"/"_s));
    ShellTreeView->setHeaderHidden(true);
    // Column 0 is the name; size, type and date are hidden.
    for (int column = 1; column < FolderModel->columnCount(); ++column)
        ShellTreeView->hideColumn(column);
    ShellTreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ShellTreeView->setDragEnabled(true);
    ShellTreeView->setContextMenuPolicy(Qt::CustomContextMenu);

    edFolder = new QLineEdit(this);
    edFolder->setObjectName(u"edFolder"_s);

    const auto button = [this](const char* name) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    AddBtn = button("AddBtn");
    AddBtn->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btFolder = button("btFolder");
    btFolder->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btAddFile = button("btAddFile");
    btAddFile->setIcon(style()->standardIcon(QStyle::SP_FileIcon));

    pmShellTree = new QMenu(this);
    itmAdd = pmShellTree->addAction(QString());
    itmAdd->setObjectName(u"itmAdd"_s);
    // Sets texts on the three buttons and the menu item, so all of them must have been created by
    // now.
    UpdateLanguage();

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(AddBtn, 1);
    buttons->addWidget(btFolder);
    buttons->addWidget(btAddFile);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ShellTreeView, 1);
    layout->addWidget(edFolder);
    layout->addLayout(buttons);

    connect(edFolder, &QLineEdit::textChanged, this, &TShellFolderTree::edFolderChange);
    // Has to come after setModel, which gives the view a new selection model; a connection to the
    // earlier one would stay silent.
    connect(ShellTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TShellFolderTree::ShellTreeViewChange);
    connect(ShellTreeView, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        pmShellTree->popup(ShellTreeView->viewport()->mapToGlobal(pos));
    });
    connect(AddBtn, &QToolButton::clicked, this, &TShellFolderTree::AddClicked);
    connect(itmAdd, &QAction::triggered, this, &TShellFolderTree::AddClicked);
    connect(btFolder, &QToolButton::clicked, this, &TShellFolderTree::AddDirClicked);
    connect(btAddFile, &QToolButton::clicked, this, &TShellFolderTree::AddFilesClicked);
}

void TShellFolderTree::UpdateLanguage()
{
    // Puts the plural caption back, so a caller that had chosen the singular must set it again
    // after a language change.
    SetAddCaption(true);
    AddBtn->setToolTip(_("Add to task"));
    btFolder->setToolTip(_("Select and add directory to task"));
    btAddFile->setToolTip(_("Select and add files to task"));
    itmAdd->setText(_("Add to task"));
}

void TShellFolderTree::SetAddCaption(bool plural)
{
    const QString caption
        = plural ? _("Add directories\r\nto task") : _("Add directory\r\nto task");
    // The line break in the message is part of the key for the translation and stays \r\n there;
    // only the text on the button gets a plain \n.
    AddBtn->setText(QString(caption).replace(u"\r\n"_s, u"\n"_s));
}

QString TShellFolderTree::FolderFieldHint(const QString& text, int textWidth, int boxWidth)
{
    // A text of 300 pixels in a box of 200 gets the hint; one of exactly 200 still fits and gets
    // none.
    return textWidth > boxWidth ? text : QString();
}

void TShellFolderTree::edFolderChange()
{
    const QString text = edFolder->text();
    edFolder->setToolTip(FolderFieldHint(text, edFolder->fontMetrics().horizontalAdvance(text),
                                         edFolder->contentsRect().width()));
}

void TShellFolderTree::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The text is the same but the room for it is not, so the hint is decided anew.
    edFolderChange();
}

QStringList TShellFolderTree::SelectedPaths() const
{
    QModelIndexList rows = ShellTreeView->selectionModel()->selectedRows();
    // selectedRows promises no order, so the rows are sorted by their vertical position in the
    // view, which is what the user sees.
    std::sort(rows.begin(), rows.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return ShellTreeView->visualRect(a).top() < ShellTreeView->visualRect(b).top();
    });
    QStringList paths;
    for (const QModelIndex& row : rows)
        paths << FolderModel->filePath(row);
    return paths;
}

void TShellFolderTree::ClearSelection()
{
    // Removes the selection but not the current index, so TreePath still returns the folder last
    // visited.
    ShellTreeView->selectionModel()->clearSelection();
}

void TShellFolderTree::ShellTreeViewChange()
{
    const QStringList paths = SelectedPaths();
    // Three selected folders give a count in the field, one gives its path. With none selected the
    // field keeps its text, and AddBtn then stays enabled as long as that text is not empty.
    if (paths.size() > 1)
        edFolder->setText(SafeFormat(_("%u directories selected!"), {int(paths.size())}));
    else if (paths.size() == 1)
        edFolder->setText(paths.front());
    AddBtn->setEnabled(!paths.isEmpty() || !edFolder->text().isEmpty());
    // Comes last so that receivers find the field and the button up to date. Selections made by
    // SetTreePath and ClearSelection arrive here as well.
    emit TreeSelectionChanged();
}

// --- what the source list asks

bool TShellFolderTree::IsTreeShown() const
{
    // Asks whether the tree would be seen if its window were shown: true in a window not opened
    // yet, false on a page that is hidden.
    return isVisibleTo(window());
}

QString TShellFolderTree::TreePath() const
{
    const QModelIndex current = ShellTreeView->currentIndex();
    return current.isValid() ? FolderModel->filePath(current) : QString();
}

void TShellFolderTree::SetTreePath(const QString& path)
{
    const QModelIndex index = path.isEmpty() ? QModelIndex() : FolderModel->index(path);
    if (!index.isValid() || !FolderModel->isDir(index)) {
        // Stops the recursion: ResetTreeRoot calls this method with the home folder, and if that
        // were missing too, the two would call each other without end.
        if (path != QDir::homePath())
            ResetTreeRoot();
        return;
    }
    // Opens the ancestors from the parent upwards, as a row inside a collapsed branch could not be
    // scrolled to.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        ShellTreeView->expand(up);
    // Replaces a multiple selection by this one row. The change reaches ShellTreeViewChange, which
    // writes the path into the field.
    ShellTreeView->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ShellTreeView->scrollTo(index);
}

void TShellFolderTree::ResetTreeRoot()
{
    SetTreePath(QDir::homePath());
}

void TShellFolderTree::RefreshTreeNode()
{
    const QModelIndex current = ShellTreeView->currentIndex();
    if (!current.isValid())
        return;
    // The model reads a folder's children on demand; this loads them if that has not happened yet.
    if (FolderModel->canFetchMore(current))
        FolderModel->fetchMore(current);
    // The selection does not change here, so no signal would refresh the field.
    edFolder->setText(FolderModel->filePath(current));
    ShellTreeView->scrollTo(current);
}

} // namespace qv
