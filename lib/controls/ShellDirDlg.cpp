/*
 * Lets the user pick a folder from a tree, from a history box or by typing, with an optional file
 * list beside the tree. SetRoot decides which part of the file system the tree covers, SelectPath
 * chooses a folder inside it, and NavigateTo combines both for a given path. While the window is
 * visible, a change of the tree's current folder runs ShellTreeViewChange, which updates the text
 * box, OK button, space hint and file list. The text box holds the answer Execute returns. One
 * shared dialog serves the Browse functions, so history, widths and check box carry over between
 * calls.
 */
#include "controls/ShellDirDlg.h"

#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/NumberUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/WinDevUtils.h"
#include "base/WinShell.h"
#include "base/WinUtils.h"
#include "controls/DialogDomain.h"
#include "controls/InputStringDlg.h"
#include "controls/SelectDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtilsUi.h"
#include "controls/ZipImages.h"
#include "files/LongPaths.h"
#include "platform/MountRoot.h"
#include "platform/MountTable.h"
#include "platform/NetShares.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Limits the stored history and is also the number of rows the open box shows, so the whole
// history is visible without scrolling.
constexpr int MaxDirList = 15;
constexpr int RootGlyphSize = 48;
constexpr int RootGroup = 1;

// A full path that names an existing folder (links followed).
bool IsExistingFolder(const QString& path)
{
    // A relative path is refused even when it exists, since it would depend on the current
    // directory of the process.
    return QDir::isAbsolutePath(path) && QFileInfo(path).isDir();
}

QString CleanDir(const QString& path)
{
    // Brings paths to one spelling, without a trailing slash or doubled separators: "/data//x/"
    // becomes "/data/x". Empty stays empty and means no folder to the callers.
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

// The root of a file system, or a folder where one is mounted.
bool IsDriveRoot(const QString& dir)
{
    return dir == u"/" || SameDirName(ExtractFileDrive(dir), dir);
}

dev_t DeviceOf(const struct statx& stx)
{
    return makedev(stx.stx_dev_major, stx.stx_dev_minor);
}

// Removes the real folder Name of the open folder ParentFd (on device ParentDev) with what it
// holds; True when it is gone.
bool DeleteFolderAt(int parentFd, const QByteArray& name, dev_t parentDev, TDeleteCounts& counts)
{
    // Everything below works on names relative to open folders, so deep trees need no long path
    // strings, and a renamed parent does not lead the deletion elsewhere.
    struct statx stx;
    if (::statx(parentFd, name.constData(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE, &stx) != 0
        || !S_ISDIR(stx.stx_mode) || IsMountRoot(stx) || DeviceOf(stx) != parentDev) {
        // Another file system mounted here is a volume of its own, never emptied from here.
        ++counts.Failures;
        return false;
    }
    // O_NOFOLLOW makes the open fail if the name has become a link since statx looked at it.
    const int fd
        = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ++counts.Failures;
        return false;
    }
    // A read-only folder loses its contents all the same, as the shell's deletion does it.
    constexpr mode_t ownerWrite = S_IWUSR | S_IXUSR;
    // Removing entries needs write and search permission on the folder itself: 0555 becomes 0755
    // here. The result is not checked, because removals that are still refused are counted below.
    if ((stx.stx_mode & ownerWrite) != ownerWrite)
        ::fchmod(fd, (stx.stx_mode & 07777) | ownerWrite);
    // On success the stream owns fd, so closedir closes it and nothing else may. Until then fd
    // remains usable for the calls relative to it; only when fdopendir fails must it be closed by
    // hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        ++counts.Failures;
        return false;
    }
    // The names are collected first and removed afterwards, because it is unspecified what readdir
    // returns for a folder that changes while it is being read.
    QList<QByteArray> folders, files;
    // Covers reading errors and the plain entries, not the subfolders: a subfolder that stays
    // makes the final AT_REMOVEDIR fail, since the folder is not empty.
    bool filesGone = true;
    // readdir gives null both at the end and on an error, and only errno tells the two apart.
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray entry(e->d_name);
        if (entry == "." || entry == "..")
            continue;
        struct stat st;
        if (::fstatat(fd, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ++counts.Failures;
            filesGone = false;
            continue;
        }
        struct stat target;
        // A link to a folder is sorted with the folders so that it counts as a directory. A link
        // whose target is missing or is a file goes with the files.
        const bool folderLink = S_ISLNK(st.st_mode)
            && ::fstatat(fd, entry.constData(), &target, 0) == 0 && S_ISDIR(target.st_mode);
        if (S_ISDIR(st.st_mode) || folderLink)
            folders << entry;
        else
            files << entry;
        // Looking up the target of a dangling link leaves errno set, which would pass for a read
        // error after the loop.
        errno = 0;
    }
    if (errno != 0) {
        ++counts.Failures;
        filesGone = false;
    }
    // The type is looked up again just before removal. Real folders recurse with this folder's
    // device as the limit; a name that can no longer be read takes the same way and is counted as
    // a failure there.
    for (const QByteArray& entry : std::as_const(folders)) {
        struct stat st;
        if (::fstatat(fd, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(st.st_mode)) {
            // The link goes, never what it leads to.
            if (::unlinkat(fd, entry.constData(), 0) == 0)
                ++counts.Dirs;
            else
                ++counts.Failures;
        } else
            DeleteFolderAt(fd, entry, DeviceOf(stx), counts);
    }
    for (const QByteArray& entry : std::as_const(files)) {
        if (::unlinkat(fd, entry.constData(), 0) == 0)
            ++counts.Files;
        else {
            ++counts.Failures;
            filesGone = false;
        }
    }
    ::closedir(dir);
    // With entries left the folder cannot be removed, and their failures are already counted.
    if (!filesGone)
        return false;
    if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0) {
        ++counts.Dirs;
        return true;
    }
    ++counts.Failures;
    return false;
}

QPointer<TShellDirDialog>& SharedDialog()
{
    // The QPointer turns null when the dialog is destroyed, so a later caller sees that it is gone
    // instead of holding a dangling pointer.
    static QPointer<TShellDirDialog> dialog;
    return dialog;
}

} // namespace

// --- free functions

QList<TShellRoot> NetworkRoots()
{
    QList<TShellRoot> roots;
    const QString gvfs = TGioNetShares::DefaultGvfsRoot();
    // Each subfolder is one share. Its caption is //server/share when the name can be parsed,
    // otherwise the folder name itself.
    const QStringList names = QDir(gvfs).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        TGvfsShare share;
        roots << TShellRoot {
            AddPath(gvfs, name),
            ParseGvfsShareName(name, share) ? u"//"_s + share.Server + u'/' + share.Share : name};
    }
    QList<TMountEntry> table;
    // An unreadable mount table is no error here; the shares found so far are still returned.
    if (ReadMountTable(table))
        for (const TMountEntry& mount : std::as_const(table)) {
            // The GVfs file system itself is its shares, listed above.
            if (!IsNetworkFsType(mount.FsType) || IsPathAtOrBelow(gvfs, mount.MountPoint))
                continue;
            // A mount point can occur more than once in the table, and the tree should show it as
            // one root.
            const bool known = std::any_of(roots.cbegin(), roots.cend(), [&](const TShellRoot& r) {
                return r.Path == mount.MountPoint;
            });
            if (!known)
                roots << TShellRoot {mount.MountPoint,
                                     mount.Source + u" ("_s + mount.MountPoint + u')'};
        }
    return roots;
}

QString VolumeSpaceText(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QString dir = AddTrailingDelimiter(path);
    const qint64 size = PathDiskSize(dir);
    // Without a known size there is nothing to compare the free space with, so the hint stays
    // empty.
    if (size <= 0)
        return QString();
    const QChar sep = FormatSettings().DecimalSeparator;
    return FormatByteSize(PathDiskFree(dir), false, false, sep) + DlgText(" free of ")
        + FormatByteSize(size, false, false, sep);
}

void DeleteDirCounted(const QString& dir, TDeleteCounts& counts)
{
    const QString path = CleanDir(dir);
    // A relative path and the file system root are refused before anything is opened. The counts
    // are added to and never reset here, so the caller starts with fresh ones.
    if (!QDir::isAbsolutePath(path) || path == u"/") {
        ++counts.Failures;
        return;
    }
    const QFileInfo info(path);
    // Links in the parent part of the path are followed; only the last name is treated as itself
    // by the calls below.
    const int parentFd
        = ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        ++counts.Failures;
        return;
    }
    const QByteArray name = QFile::encodeName(info.fileName());
    struct statx stx;
    if (::statx(parentFd, name.constData(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &stx) != 0)
        ++counts.Failures;
    else if (S_ISLNK(stx.stx_mode)) {
        // A chosen link to a folder is removed as itself.
        if (::unlinkat(parentFd, name.constData(), 0) == 0)
            ++counts.Dirs;
        else
            ++counts.Failures;
    } else {
        // The device of the parent is the reference: if the chosen folder lies on another one,
        // DeleteFolderAt refuses it. The empty name with AT_EMPTY_PATH asks about the open
        // descriptor itself.
        struct statx parent;
        if (::statx(parentFd, "", AT_EMPTY_PATH, STATX_TYPE, &parent) != 0)
            ++counts.Failures;
        else
            DeleteFolderAt(parentFd, name, DeviceOf(parent), counts);
    }
    ::close(parentFd);
}

// --- TShellDirDialog

TShellDirDialog::TShellDirDialog(QWidget* parent)
    : TInputDialogBase({u"ok"_s, u"cancel"_s, u"folder-new"_s, u"folder-up"_s, u"folder-home"_s},
                       parent)
{
    setObjectName(u"ShellDirDialog"_s);
    setWindowTitle(DlgText("Select directory"));
    setSizeGripEnabled(true);
    imlRoots = new TSvgImageList(RootGlyphSize, this);
    imlRoots->AddBuiltin(u"dialogs"_s, {u"desktop"_s, u"documents"_s, u"computer"_s, u"net"_s});
    ReplaceGroupIcons(u"dialogs"_s, {imlRoots->Collection()});

    auto* main = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    main->addLayout(top, 1);

    panRoot = new QWidget(this);
    auto* roots = new QVBoxLayout(panRoot);
    roots->setContentsMargins(0, 0, 0, 0);
    auto newRoot = [this, roots](const QString& caption, int image) {
        auto* b = new TNvSpeedButton(panRoot);
        b->setText(caption);
        b->SetImages(imlRoots);
        b->SetImageIndex(image);
        b->SetGroupIndex(RootGroup);
        // All buttons may be up, which is the state when the tree shows a single folder that
        // belongs to none of them.
        b->SetAllowAllUp(true);
        b->SetFlat(true);
        b->SetLayout(blGlyphTop);
        // Without focus the buttons leave the keyboard to the tree and the text box; shortcuts
        // reach them through FormKeyDown.
        b->setFocusPolicy(Qt::NoFocus);
        roots->addWidget(b);
        return b;
    };
    spbDesktop = newRoot(DlgText("Desktop"), 0);
    spbMyFiles = newRoot(DlgText("Documents"), 1);
    spbComputer = newRoot(DlgText("Computer"), 2);
    spbNetwork = newRoot(DlgText("Network"), 3);
    roots->addStretch(1);
    top->addWidget(panRoot);

    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setChildrenCollapsible(false);
    ShellTreeView = new QTreeView(Splitter);
    ShellTreeView->setObjectName(u"ShellTreeView"_s);
    ShellTreeView->setHeaderHidden(true);
    ShellTreeView->setUniformRowHeights(true);
    ShellTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    ShellTreeView->setEditTriggers(QAbstractItemView::EditKeyPressed
                                   | QAbstractItemView::SelectedClicked);
    ShellTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    TreeModel = new TShellTreeModel(this);
    // The tree model gets its folder source before the view is attached to it.
    NewFolderModel();
    ShellTreeView->setModel(TreeModel);
    PanelRight = new QWidget(Splitter);
    auto* right = new QVBoxLayout(PanelRight);
    right->setContentsMargins(0, 0, 0, 0);
    ShellListView = new QTreeView(PanelRight);
    ShellListView->setObjectName(u"ShellListView"_s);
    ShellListView->setRootIsDecorated(false);
    ShellListView->setItemsExpandable(false);
    ShellListView->setUniformRowHeights(true);
    ShellListView->setSortingEnabled(true);
    ShellListView->sortByColumn(0, Qt::AscendingOrder);
    ShellListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FileModel = new TShellFolderModel(this);
    ShellListView->setModel(FileModel);
    right->addWidget(ShellListView);
    Splitter->addWidget(ShellTreeView);
    Splitter->addWidget(PanelRight);
    top->addWidget(Splitter, 1);
    FTreeWidth = ScaleToFormPpi(300, this);
    FFileWidth = ScaleToFormPpi(420, this);
    ShellTreeView->setMinimumSize(ScaleToFormPpi(160, this), ScaleToFormPpi(300, this));
    // The window starts without the file list; ShowFileList brings the pane in and widens the
    // window for it.
    PanelRight->hide();

    auto* dirRow = new QHBoxLayout;
    laDir = new QLabel(DlgText("Directory:"), this);
    cbxSelectedDir = new QComboBox(this);
    cbxSelectedDir->setEditable(true);
    // Enter must not add the text to the list, because AddToDirList alone keeps the order and the
    // limit of the history.
    cbxSelectedDir->setInsertPolicy(QComboBox::NoInsert);
    cbxSelectedDir->setMaxVisibleItems(MaxDirList);
    cbxSelectedDir->setToolTip(DlgText("Directory"));
    cbxSelectedDir->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    cbxSelectedDir->setMinimumContentsLength(20);
    laDir->setBuddy(cbxSelectedDir);
    auto newTool = [this](const QString& icon, const QString& hint) {
        auto* b = new TNvSpeedButton(this);
        b->SetImages(Images());
        b->SetImageIndex(Images()->IndexOf(icon));
        b->setToolTip(hint);
        b->SetFlat(true);
        const int side = ScaleToFormPpi(30, this);
        b->setFixedSize(side, side);
        return b;
    };
    spbHome = newTool(u"folder-home"_s, DlgText("Go to default folder"));
    spbUp = newTool(u"folder-up"_s, DlgText("One folder up"));
    spbNew = newTool(u"folder-new"_s, DlgText("Create new folder"));
    dirRow->addWidget(laDir);
    dirRow->addWidget(cbxSelectedDir, 1);
    dirRow->addWidget(spbHome);
    dirRow->addWidget(spbUp);
    dirRow->addWidget(spbNew);
    main->addLayout(dirRow);

    auto* bottom = new QHBoxLayout;
    cbxFiles = new QCheckBox(DlgText("Show files"), this);
    laVolHint = new QLabel(this);
    laVolHint->setObjectName(u"laVolHint"_s);
    btbOK = NewOkButton(this);
    btbOK->setObjectName(u"btbOK"_s);
    // OK records the folder in the history before the window closes.
    btbOK->SetModalResult(mrNone);
    btbCancel = NewCancelButton(this);
    btbCancel->setObjectName(u"btbCancel"_s);
    bottom->addWidget(cbxFiles);
    bottom->addSpacing(ScaleToFormPpi(12, this));
    bottom->addWidget(laVolHint, 1);
    bottom->addWidget(btbOK);
    bottom->addWidget(btbCancel);
    main->addLayout(bottom);

    PopupMenu = new QMenu(this);
    itmNew = PopupMenu->addAction(DlgText("Create folder"));
    itmDelete = PopupMenu->addAction(DlgText("Delete folder"));
    PopupMenu->addSeparator();
    itmUpdate = PopupMenu->addAction(DlgText("Update"));
    itmCancel = PopupMenu->addAction(DlgText("Cancel"));

    connect(spbDesktop, &QAbstractButton::clicked, this, &TShellDirDialog::spbDesktopClick);
    connect(spbMyFiles, &QAbstractButton::clicked, this, &TShellDirDialog::spbMyFilesClick);
    connect(spbComputer, &QAbstractButton::clicked, this, &TShellDirDialog::spbComputerClick);
    connect(spbNetwork, &QAbstractButton::clicked, this, &TShellDirDialog::spbNetworkClick);
    connect(spbHome, &QAbstractButton::clicked, this, &TShellDirDialog::spbHomeClick);
    connect(spbUp, &QAbstractButton::clicked, this, &TShellDirDialog::spbUpClick);
    connect(spbNew, &QAbstractButton::clicked, this, &TShellDirDialog::spbNewClick);
    connect(itmNew, &QAction::triggered, this, &TShellDirDialog::spbNewClick);
    connect(itmDelete, &QAction::triggered, this, &TShellDirDialog::itmDeleteClick);
    connect(itmUpdate, &QAction::triggered, this, &TShellDirDialog::itmUpdateClick);
    // clicked, unlike toggled, is silent when LoadFromIni sets the tick, so loading does not
    // resize the window.
    connect(cbxFiles, &QCheckBox::clicked, this, &TShellDirDialog::cbxFilesClick);
    connect(btbOK, &QAbstractButton::clicked, this, &TShellDirDialog::btbOKClick);
    // textEdited reports only what the user types. Text set through SetComboText does not come
    // back here, which would otherwise make tree and box drive each other.
    connect(cbxSelectedDir->lineEdit(), &QLineEdit::textEdited, this,
            &TShellDirDialog::cbxSelectedDirChange);
    connect(cbxSelectedDir, &QComboBox::activated, this, &TShellDirDialog::cbxSelectedDirCloseUp);
    // setModel gives the view its selection model, so this connection has to come after it. It
    // survives an update, since NewFolderModel exchanges only the source inside TreeModel.
    connect(ShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TShellDirDialog::ShellTreeViewChange);
    connect(ShellTreeView, &QWidget::customContextMenuRequested, this,
            &TShellDirDialog::PopupMenuPopup);
    connect(Splitter, &QSplitter::splitterMoved, this, &TShellDirDialog::FormResize);
    connect(TreeModel, &TShellTreeModel::RenameFailed, this, &TShellDirDialog::RenameFailed);
    // Folders read later are sorted in, which moves the chosen one out of sight.
    connect(
        TreeModel, &QAbstractItemModel::layoutChanged, this,
        [this] {
            if (FFollowSelection)
                ShowSelected();
        },
        Qt::QueuedConnection);

    SetListedKinds();
    resize(ScaleToFormPpi(560, this), ScaleToFormPpi(480, this));
    PositionForm(this, CenterOnScreen, false);
}

void TShellDirDialog::NewFolderModel()
{
    // Kept until the tree model has switched to the new source; deleting it earlier would leave
    // TreeModel with a dead pointer.
    TShellFolderModel* old = TreeModel->FolderModel();
    auto* model = new TShellFolderModel(this);
    model->setReadOnly(false);
    model->setFilter(FolderFilter());
    // Without a root path the model never reads a folder's entries.
    model->setRootPath(u"/"_s);
    model->sort(0, Qt::AscendingOrder);
    // A rename keeps the node, so the tree reports no change of the current folder.
    connect(model, &QFileSystemModel::fileRenamed, this, &TShellDirDialog::ShellTreeViewChange);
    TreeModel->SetFolderModel(model);
    delete old;
}

QDir::Filters TShellDirDialog::HiddenFilter() const
{
    return FHidden ? QDir::Hidden | QDir::System : QDir::Filters();
}

QDir::Filters TShellDirDialog::FolderFilter() const
{
    return QDir::Dirs | QDir::NoDotAndDotDot | HiddenFilter();
}

void TShellDirDialog::SetListedKinds()
{
    // Execute comes through here on every call; setting the filter only when it differs spares the
    // tree a needless refiltering.
    if (TreeModel->FolderModel()->filter() != FolderFilter())
        TreeModel->FolderModel()->setFilter(FolderFilter());
    FileModel->setFilter(QDir::Files | QDir::NoDotAndDotDot | HiddenFilter());
}

bool TShellDirDialog::Execute(const QString& ATitle, bool Hidden, bool FileView,
                              bool /*ZipAsFiles*/, const QString& HomeDir, QString& Dir)
{
    setWindowTitle(ATitle);
    FDefaultDir = HomeDir;
    FHidden = Hidden;
    FFileView = FileView;
    SetListedKinds();
    // The window is still hidden and ShellTreeViewChange returns at once, so the text and the
    // space hint have to be set by hand afterwards.
    NavigateTo(Dir);
    SetComboText(SelectedPath());
    UpdateVolHint();
    cbxFiles->setVisible(FileView);
    // The tick is left from the previous call or the loaded settings, but it counts only when the
    // caller allows the file list.
    ShowFileList(FileView && cbxFiles->isChecked());
    if (PromptsUnattended()) {
        qInfo().noquote() << "Directory picker not shown (no display):" << ATitle;
        return false;
    }
    if (exec() != mrOk)
        return false;
    // Dir is written only after OK, so a cancelled call leaves the caller's value alone. The text
    // box is the source, not the tree, and the result carries a trailing delimiter.
    Dir = AddTrailingDelimiter(cbxSelectedDir->currentText());
    return true;
}

QString TShellDirDialog::SelectedPath() const
{
    return TreeModel->FilePath(ShellTreeView->currentIndex());
}

void TShellDirDialog::DownRootButton(TShellRootKind kind)
{
    // The position in this array has to equal the enum value of the kind. A kind beyond the four
    // matches no position and leaves all buttons up.
    TNvSpeedButton* const buttons[] = {spbDesktop, spbMyFiles, spbComputer, spbNetwork};
    for (int i = 0; i < 4; ++i)
        buttons[i]->SetDown(i == kind);
}

void TShellDirDialog::SetRoot(TShellRootKind kind, const QString& folder)
{
    QList<TShellRoot> roots;
    // Falls back to the home folder when the system names no desktop or documents folder.
    auto home = [](QString dir) { return dir.isEmpty() ? QDir::homePath() : dir; };
    switch (kind) {
    case rkDesktop:
        roots << TShellRoot {home(GetDesktopFolder()), QString()};
        break;
    case rkDocuments:
        roots << TShellRoot {home(GetMyDocumentsFolder()), QString()};
        break;
    case rkComputer:
        roots << TShellRoot {u"/"_s, QString()};
        break;
    case rkNetwork:
        roots = NetworkRoots();
        break;
    case rkFolder:
        roots << TShellRoot {CleanDir(folder), QString()};
        break;
    }
    DownRootButton(kind);
    // Setting equal roots again would rebuild the tree for nothing. Kind, number, paths and
    // captions are compared; the new path is cleaned first, so "/home/x/" equals a stored
    // "/home/x". The network list is read afresh each time, so a new share counts as a difference.
    const bool same = kind == FRootKind && roots.size() == TreeModel->Roots().size()
        && std::equal(roots.cbegin(), roots.cend(), TreeModel->Roots().cbegin(),
                      [](const TShellRoot& a, const TShellRoot& b) {
                          return CleanDir(a.Path) == b.Path && a.Caption == b.Caption;
                      });
    FRootKind = kind;
    if (!same)
        TreeModel->SetRoots(roots);
}

bool TShellDirDialog::SelectPath(const QString& path)
{
    // A path outside the current roots gives an invalid index: the result is false and the
    // selection stays, so the caller can choose another root and try again.
    const QModelIndex index = TreeModel->IndexOfPath(path);
    if (!index.isValid())
        return false;
    // Opens the branches above the folder, from its parent up to the root, so that the row is
    // visible when it is scrolled to.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        ShellTreeView->expand(p);
    ShellTreeView->setCurrentIndex(index);
    ShellTreeView->expand(index);
    ShowSelected();
    // Folders are read in the background and sorted in later. Until the user presses a key, or
    // clicks or turns the wheel in the tree, each new layout scrolls back to this folder.
    FFollowSelection = true;
    return true;
}

void TShellDirDialog::ShowSelected()
{
    const QModelIndex current = ShellTreeView->currentIndex();
    if (current.isValid())
        ShellTreeView->scrollTo(current);
}

void TShellDirDialog::NavigateTo(const QString& Dir)
{
    // An empty path stands for the default folder. If that is empty too, the desktop is shown with
    // nothing selected.
    QString s = CleanDir(Dir.isEmpty() ? FDefaultDir : Dir);
    if (s.isEmpty()) {
        SetRoot(rkDesktop);
        ShellTreeView->setCurrentIndex(QModelIndex());
        ShellTreeView->clearSelection();
        return;
    }
    // A missing folder is replaced by the documents folder, or by the current directory if there
    // is none, instead of leaving the tree without a selection.
    if (!IsExistingFolder(s)) {
        s = GetMyDocumentsFolder();
        if (s.isEmpty())
            s = QDir::currentPath();
        SetRoot(rkComputer);
    } else {
        const QList<TShellRoot> shares = NetworkRoots();
        // A folder on a network share is shown below that share, anything else below the file
        // system root. This root has to be set before SelectPath can find the folder.
        const bool onShare = std::any_of(shares.cbegin(), shares.cend(), [&s](const TShellRoot& r) {
            return IsSubPath(r.Path, s);
        });
        SetRoot(onShare ? rkNetwork : rkComputer);
    }
    SelectPath(s);
}

void TShellDirDialog::SetComboText(const QString& text)
{
    cbxSelectedDir->setEditText(text);
}

void TShellDirDialog::UpdateVolHint()
{
    laVolHint->setText(VolumeSpaceText(cbxSelectedDir->currentText()));
}

void TShellDirDialog::FillDirCombo()
{
    // clear() also empties the edit line, so the text is saved first and put back after the list
    // has been filled.
    const QString text = cbxSelectedDir->currentText();
    cbxSelectedDir->clear();
    cbxSelectedDir->addItems(DirList);
    SetComboText(text);
}

void TShellDirDialog::ShellTreeViewChange()
{
    // Selections made while the window is hidden are preparation; Execute and showEvent set the
    // dependent controls themselves.
    if (!isVisible())
        return;
    const QString path = SelectedPath();
    // While the user types, the selection follows the text. Writing the tree's path back would
    // change the line under the cursor.
    if (!FTyping) {
        btbOK->setEnabled(!path.isEmpty() && IsExistingFolder(path));
        SetComboText(path);
    }
    UpdateVolHint();
    // The list is refreshed only while its pane is shown; ShowFileList sets the folder when the
    // pane opens.
    if (PanelRight->isVisible())
        ShellListView->setRootIndex(FileModel->setRootPath(cbxSelectedDir->currentText()));
}

void TShellDirDialog::cbxSelectedDirChange(const QString& text)
{
    const bool exists = IsExistingFolder(text);
    // Typing "/home/user" moves the tree to "/", then to "/home". At "/home/u", if no such folder
    // exists, the tree stays and only the OK button is disabled until the text names a folder
    // again.
    if (exists) {
        // The tree follows the typed folder without taking over the text.
        FTyping = true;
        // The cheap attempt stays within the current root; NavigateTo changes the root when the
        // folder lies outside it.
        if (!SelectPath(text))
            NavigateTo(text);
        FTyping = false;
    }
    btbOK->setEnabled(exists);
    UpdateVolHint();
}

void TShellDirDialog::cbxSelectedDirCloseUp(int index)
{
    // Picking an entry moves the tree, and the selection change then updates text, button and
    // hint.
    if (index >= 0 && index < cbxSelectedDir->count())
        NavigateTo(cbxSelectedDir->itemText(index));
}

void TShellDirDialog::spbDesktopClick()
{
    SetRoot(rkDesktop);
    // If this root was already shown, SetRoot leaves the tree alone, so the explicit selection is
    // what returns the user to the top.
    ShellTreeView->setCurrentIndex(TreeModel->index(0, 0));
    ShellTreeView->setFocus();
}

void TShellDirDialog::spbMyFilesClick()
{
    SetRoot(rkDocuments);
    ShellTreeView->setCurrentIndex(TreeModel->index(0, 0));
    ShellTreeView->setFocus();
}

void TShellDirDialog::spbComputerClick()
{
    SetRoot(rkComputer);
    ShellTreeView->setCurrentIndex(TreeModel->index(0, 0));
    ShellTreeView->setFocus();
}

void TShellDirDialog::spbNetworkClick()
{
    SetRoot(rkNetwork);
    ShellTreeView->setCurrentIndex(TreeModel->index(0, 0));
    ShellTreeView->setFocus();
}

void TShellDirDialog::spbUpClick()
{
    const QModelIndex current = ShellTreeView->currentIndex();
    // Read before SetRoot, which may replace the roots and with them the selection.
    const QString path = SelectedPath();
    if (!current.isValid()) {
        SetRoot(rkComputer);
        // With nothing selected there is no parent to go to, so the file system root is offered as
        // a starting point.
        ShellTreeView->setCurrentIndex(TreeModel->index(0, 0));
    } else if (FRootKind == rkDocuments || TShellTreeModel::IsTopLevel(current)) {
        // Above a top-level folder lies the whole file system.
        SetRoot(rkComputer);
        SelectPath(GetParentDir(path));
    } else
        ShellTreeView->setCurrentIndex(current.parent());
    ShowSelected();
    ShellTreeView->setFocus();
}

void TShellDirDialog::spbHomeClick()
{
    if (FDefaultDir.isEmpty())
        return;
    const QString dir = CleanDir(FDefaultDir);
    // The folder must be one that could be entered.
    if (IsExistingFolder(dir) && ::access(QFile::encodeName(dir).constData(), X_OK) == 0) {
        // On a network view or for a mounted volume the default folder becomes the only root, so
        // its content starts at the top instead of deep in the whole file system. Other folders
        // are shown in their place below "/".
        if (FRootKind == rkNetwork || IsDriveRoot(dir)) {
            SetRoot(rkFolder, dir);
            ShellTreeView->setCurrentIndex(TreeModel->index(0, 0));
        } else {
            SetRoot(rkComputer);
            SelectPath(dir);
        }
        ShowSelected();
    } else {
        ErrorDialog(SafeFormat(DlgText("Directory not found:\r\n%s!"), {FDefaultDir}));
        // A default folder that cannot be entered is also dropped from the history, where it would
        // be a dead entry.
        DirList.removeOne(FDefaultDir);
        FillDirCombo();
        if (cbxSelectedDir->count() > 0)
            cbxSelectedDir->setCurrentIndex(0);
    }
    ShellTreeView->setFocus();
}

void TShellDirDialog::spbNewClick()
{
    const QString current = SelectedPath();
    if (current.isEmpty())
        return;
    QString name;
    // A cancelled input and a name of blanks alone both end here without a message.
    if (!EditLineText(BottomLeftPos(spbNew), current, DlgText("New subdirectory:"), name)
        || name.trimmed().isEmpty())
        return;
    // Cleaning joins the parts into the spelling the tree uses: "/data" and "a//b" give
    // "/data/a/b", which SelectPath then looks for.
    const QString dir = QDir::cleanPath(AddPath(current, name));
    if (XlForceDirectories(dir)) {
        // The new folder is shown below the file system root, where it can be found whichever root
        // was active before.
        SetRoot(rkComputer);
        SelectPath(dir);
    } else
        ErrorDialog(SafeFormat(DlgText("Could not create directory:\r\n%s!"), {dir}));
    ShellTreeView->setFocus();
}

void TShellDirDialog::itmDeleteClick()
{
    const QString path = SelectedPath();
    if (path.isEmpty())
        return;
    // Button 0 deletes for good, button 1 uses the recycle bin, and cancel or Esc gives -1, which
    // ends the method before anything has changed.
    const int choice
        = ChoiceDialog(DlgText("Delete directory"), SafeFormat(DlgText("Delete \"%s\""), {path}),
                       mtConfirmation, fsBold, {DlgText("Definitely"), DlgText("To recycle bin")});
    if (choice < 0)
        return;
    // Moves the selection to the parent first, so that the tree does not stand on a folder that is
    // about to disappear. The path to delete was saved above.
    spbUpClick();
    bool failed = false;
    // The low byte is the button; a ticked check box would add 256, though this call offers none.
    if ((choice & 0xFF) == 1) {
        failed = ShellDeleteDir(this, AddTrailingDelimiter(path), true, false) != S_OK;
        if (!failed)
            InfoDialog(SafeFormat(DlgText("%s moved to Recycle Bin!"), {path}));
    } else {
        TDeleteCounts counts;
        DeleteDirCounted(path, counts);
        // A partly deleted folder counts as failed; what was removed up to then stays removed.
        failed = counts.Failures > 0;
        if (!failed)
            InfoDialog(SafeFormat(DlgText("%u directories with %u files deleted!"),
                                  {counts.Dirs, counts.Files}));
    }
    if (failed)
        ErrorDialog(SafeFormat(DlgText("Error deleting directory:\r\n%s!"), {path}));
    // Runs after a failure as well, since some of the contents may be gone all the same.
    itmUpdateClick();
}

void TShellDirDialog::itmUpdateClick()
{
    // The model reads every folder it shows again; the selection is kept, or its nearest
    // folder that still exists.
    const QString path = SelectedPath();
    // A new source model has nothing cached, so the path is saved beforehand and looked up again
    // in it.
    NewFolderModel();
    if (!path.isEmpty() && !SelectPath(path))
        SelectPath(GetExistingParentDir(path, QString()));
    // Called directly because the current folder may be the same as before, and text, OK button
    // and file list still have to match the disk.
    ShellTreeViewChange();
}

void TShellDirDialog::PopupMenuPopup(const QPoint& pos)
{
    const QModelIndex index = ShellTreeView->indexAt(pos);
    // A right click on a folder selects it, so the menu acts on the row under the mouse. On empty
    // space it keeps the current folder.
    if (index.isValid())
        ShellTreeView->setCurrentIndex(index);
    const bool selected = !SelectedPath().isEmpty();
    itmNew->setEnabled(selected);
    itmDelete->setEnabled(selected);
    PopupMenu->popup(ShellTreeView->viewport()->mapToGlobal(pos));
}

void TShellDirDialog::RenameFailed(const QString& path, const QString& newName)
{
    ErrorDialog(
        SafeFormat(DlgText("Could not rename directory:\r\n%s!"), {path + u" -> "_s + newName}));
}

void TShellDirDialog::ShowFileList(bool Show)
{
    QList<int> sizes = Splitter->sizes();
    // The widths the user dragged are saved before the pane changes. While the pane is hidden its
    // size says nothing, so only the tree's width is taken.
    if (PanelRight->isVisible() && sizes.size() == 2) {
        FTreeWidth = sizes.at(0);
        FFileWidth = sizes.at(1);
    } else if (!sizes.isEmpty() && sizes.at(0) > 0)
        FTreeWidth = sizes.at(0);
    // The part of the window outside the splitter, such as margins and root buttons. Adding the
    // pane widths to it makes the window grow and shrink while the tree keeps its width: at 96 ppi
    // the defaults add 420 and the handle.
    const int others = width() - Splitter->width();
    PanelRight->setVisible(Show);
    if (Show) {
        // A typed folder that exists becomes the tree's selection first, because the list is
        // filled from the selection.
        const QString dir = cbxSelectedDir->currentText();
        if (IsExistingFolder(dir))
            SelectPath(dir);
        Splitter->setSizes({FTreeWidth, FFileWidth});
        resize(others + FTreeWidth + Splitter->handleWidth() + FFileWidth, height());
        ShellListView->setRootIndex(FileModel->setRootPath(SelectedPath()));
    } else {
        ShellListView->setRootIndex(QModelIndex());
        Splitter->setSizes({FTreeWidth, 0});
        resize(others + FTreeWidth, height());
    }
    // The text now follows the tree again, which also replaces typed text that names no folder.
    SetComboText(SelectedPath());
    UpdateVolHint();
    btbOK->setEnabled(IsExistingFolder(cbxSelectedDir->currentText()));
}

void TShellDirDialog::cbxFilesClick()
{
    if (isVisible())
        ShowFileList(cbxFiles->isChecked());
}

void TShellDirDialog::FormResize()
{
    if (!isVisible() || !cbxFiles->isChecked() || !PanelRight->isVisible())
        return;
    // At least 1, because the width is a divisor in the next line.
    const int charWidth = qMax(1, ShellListView->fontMetrics().horizontalAdvance(u'0'));
    const int chars = ShellListView->viewport()->width() / charWidth;
    // Column widths in characters. The last three take 44, and the name column gets the rest with
    // 4 to spare: 100 characters give 52 + 44 = 96. Below 60 characters the name column stays at
    // its minimum of 12.
    const int widths[] = {qMax(12, chars - 48), 12, 15, 17};
    for (int i = 0; i < 4; ++i)
        ShellListView->setColumnWidth(i, widths[i] * charWidth);
}

void TShellDirDialog::resizeEvent(QResizeEvent* event)
{
    TInputDialogBase::resizeEvent(event);
    FormResize();
}

void TShellDirDialog::AddToDirList(const QString& s)
{
    if (s.isEmpty())
        return;
    // Folder names are told apart by case here.
    const qsizetype p = DirList.indexOf(s);
    // A folder used again moves to the front instead of appearing twice. A new one pushes out the
    // oldest when 15 are stored, so the list never grows beyond the limit here.
    if (p >= 0)
        DirList.move(p, 0);
    else {
        if (DirList.size() >= MaxDirList)
            DirList.removeLast();
        DirList.prepend(s);
    }
    FillDirCombo();
}

void TShellDirDialog::btbOKClick()
{
    // Comes before done, which writes the settings, so that the chosen folder is already in the
    // saved history.
    AddToDirList(cbxSelectedDir->currentText());
    done(mrOk);
}

void TShellDirDialog::showEvent(QShowEvent* event)
{
    TInputDialogBase::showEvent(event);
    FormAfterMonitorDpiChanged();
    // The native window may not exist before the first showing, hence the connection here.
    // UniqueConnection keeps repeated showings of the shared dialog from adding further ones.
    if (QWindow* handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, &TShellDirDialog::FormAfterMonitorDpiChanged,
                Qt::UniqueConnection);
    spbHome->setVisible(!FDefaultDir.isEmpty());
    spbHome->setToolTip(DlgText("Default: ") + FDefaultDir);
    FillDirCombo();
    // Execute selected the folder while the window was hidden; selecting it again now scrolls to
    // it at the real size and updates the dependent controls.
    const QString text = cbxSelectedDir->currentText();
    if (IsExistingFolder(text))
        SelectPath(text);
    // The filter on the application sees keys before the focused control does, so the shortcuts
    // work from every control. hideEvent removes it, and a hidden dialog does not listen.
    qApp->installEventFilter(this);
    FormResize();
}

void TShellDirDialog::hideEvent(QHideEvent* event)
{
    qApp->removeEventFilter(this);
    TInputDialogBase::hideEvent(event);
}

bool TShellDirDialog::event(QEvent* event)
{
    const bool result = TInputDialogBase::event(event);
    if (event->type() == QEvent::WindowActivate) {
        // Activation brings the chosen folder back into view and gives the tree the keyboard.
        ShowSelected();
        ShellTreeView->setFocus();
    }
    return result;
}

void TShellDirDialog::FormAfterMonitorDpiChanged()
{
    imlRoots->SetSize(ScaleToFormPpi(RootGlyphSize, this));
}

bool TShellDirDialog::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // A click or a turn of the wheel in the tree means the user is looking elsewhere; later layout
    // changes must not scroll back to the selection.
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel) && widget
        && ShellTreeView->isAncestorOf(widget))
        FFollowSelection = false;
    // The filter receives the events of the whole application, so everything but key presses is
    // passed on untouched.
    if (event->type() != QEvent::KeyPress)
        return false;
    FFollowSelection = false;
    // A name being edited in the tree keeps its keys.
    if (!widget || widget->window() != this
        || ShellTreeView->indexWidget(ShellTreeView->currentIndex())
        || (widget != ShellTreeView && ShellTreeView->isAncestorOf(widget)))
        return false;
    bool handled = false;
    FormKeyDown(static_cast<QKeyEvent*>(event), handled);
    return handled;
}

void TShellDirDialog::FormKeyDown(QKeyEvent* key, bool& handled)
{
    // Enter on the numeric pad carries the keypad modifier, which would otherwise spoil the
    // comparisons below.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_F5 && mods == Qt::NoModifier) {
        itmUpdateClick();
        handled = true;
    } else if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
               && !(mods & Qt::ControlModifier)) {
        // Enter is consumed even when OK is disabled, so it cannot trigger another button while
        // the text names no folder.
        if (btbOK->isEnabled())
            btbOK->click();
        handled = true;
    } else if (mods == Qt::ControlModifier) {
        TNvSpeedButton* button = nullptr;
        switch (key->key()) {
        case Qt::Key_C:
            button = spbComputer;
            break;
        case Qt::Key_D:
            button = spbMyFiles;
            break;
        case Qt::Key_H:
            button = spbHome;
            break;
        case Qt::Key_N:
            button = spbNew;
            break;
        case Qt::Key_T:
            button = spbDesktop;
            break;
        case Qt::Key_U:
            button = spbUp;
            break;
        case Qt::Key_W:
            button = spbNetwork;
            break;
        default:
            break;
        }
        // The home button is hidden without a default folder; Ctrl+H is then not consumed and goes
        // on to the focused control.
        if (button && button->isVisible()) {
            button->click();
            handled = true;
        }
    }
}

void TShellDirDialog::done(int result)
{
    // OK, cancel, Esc and closing the window all end here, so position, widths and history are
    // saved whatever the answer was.
    SaveToIni();
    TInputDialogBase::done(result);
}

void TShellDirDialog::LoadFromIni(const QString& IniName, const QString& Section)
{
    // Remembered even when the file does not exist yet, because SaveToIni needs both names to
    // create the entries later.
    FIniName = IniName;
    FIniSection = Section;
    if (Section.isEmpty() || !QFileInfo::exists(IniName))
        return;
    DirList.clear();
    const TMemIniFile ini(IniName);
    for (int i = 0; i < MaxDirList; ++i) {
        const QString s = ini.ReadString(Section, u"History"_s + QString::number(i), QString());
        // Gaps in the numbering are skipped, and the order of the remaining entries is kept.
        if (!s.isEmpty())
            DirList << s;
    }
    const int top = ini.ReadInteger(Section, u"Top"_s, 0);
    const int left = ini.ReadInteger(Section, u"Left"_s, pos().x());
    // The stored width is raised to a usable minimum at the current scaling. Without an entry the
    // present width is the default, so a missing value changes nothing.
    FTreeWidth
        = qMax(ScaleToFormPpi(160, this), ini.ReadInteger(Section, u"DirWidth"_s, FTreeWidth));
    FFileWidth
        = qMax(ScaleToFormPpi(100, this), ini.ReadInteger(Section, u"FileWidth"_s, FFileWidth));
    Splitter->setSizes({FTreeWidth, PanelRight->isVisible() ? FFileWidth : 0});
    cbxFiles->setChecked(ini.ReadBool(Section, u"Fileview"_s, false));
    // 0 is the default for a missing entry and means that no position is stored, so the window is
    // centred.
    if (top == 0)
        PositionForm(this, CenterOnMainForm, false);
    else
        move(left, top);
}

void TShellDirDialog::SaveToIni()
{
    // Without an earlier LoadFromIni with both names nothing is written.
    if (FIniName.isEmpty() || FIniSection.isEmpty())
        return;
    const QList<int> sizes = Splitter->sizes();
    // The sizes are taken from the splitter now, since dragging does not update the fields. A
    // hidden file pane keeps its last known width.
    if (!sizes.isEmpty() && sizes.at(0) > 0)
        FTreeWidth = sizes.at(0);
    if (PanelRight->isVisible() && sizes.size() == 2)
        FFileWidth = sizes.at(1);
    try {
        TMemIniFile ini(FIniName);
        // Erasing first removes leftovers: after five stored folders a list of three would
        // otherwise keep History3 and History4.
        ini.EraseSection(FIniSection);
        for (qsizetype i = 0; i < DirList.size(); ++i)
            ini.WriteString(FIniSection, u"History"_s + QString::number(i), DirList.at(i));
        ini.WriteInteger(FIniSection, u"Top"_s, pos().y());
        ini.WriteInteger(FIniSection, u"Left"_s, pos().x());
        ini.WriteInteger(FIniSection, u"DirWidth"_s, FTreeWidth);
        ini.WriteInteger(FIniSection, u"FileWidth"_s, FFileWidth);
        ini.WriteBool(FIniSection, u"Fileview"_s, cbxFiles->isChecked());
        ini.UpdateFile();
    } catch (const EQvError& e) {
        // The settings are a convenience; the choice the user made stands without them.
        qWarning().noquote() << e.Message();
    }
}

// --- the shared instance

TShellDirDialog* ShellDirDialog()
{
    // Null until CreateShellDirDialog has run, and again after the dialog has been destroyed.
    return SharedDialog();
}

TShellDirDialog& CreateShellDirDialog()
{
    // Created on first use without a parent and then kept, so that later calls find the same
    // history, widths and settings.
    if (!SharedDialog())
        SharedDialog() = new TShellDirDialog();
    return *SharedDialog();
}

bool BrowseDirectoryEx(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                       const QString& HomeDir, QString& Dir)
{
    return CreateShellDirDialog().Execute(ATitle, Hidden, FileView, ZipAsFiles, HomeDir, Dir);
}

bool BrowseDirectory(const QString& ATitle, bool Hidden, bool FileView, const QString& HomeDir,
                     QString& Dir)
{
    // The true for ZipAsFiles fills the parameter only; Execute does not use it.
    return BrowseDirectoryEx(ATitle, Hidden, FileView, true, HomeDir, Dir);
}

} // namespace qv
