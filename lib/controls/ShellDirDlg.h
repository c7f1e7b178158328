// The directory picker: folder tree with desktop, documents, file-system and share roots.
#pragma once

#include "controls/InputDialogBase.h"
#include "controls/ShellTreeModel.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QSplitter;
class QTreeView;

namespace qv {

// What the tree is rooted at.
enum TShellRootKind { rkDesktop, rkDocuments, rkComputer, rkNetwork, rkFolder };

// The folders the network root shows: the shares GVfs has mounted below the user's runtime
// folder and the network file systems of the mount table, by their remote names.
QList<TShellRoot> NetworkRoots();

// "<free> free of <size>" of the volume that holds Path; empty when it cannot be asked.
QString VolumeSpaceText(const QString& path);

// The counters of a deletion for good.
struct TDeleteCounts
{
    int Dirs = 0;
    int Files = 0;
    int Failures = 0;
};
// Deletes the folder Dir with everything below it, counting what goes and what fails. Links
// are removed as themselves and never entered, Dir included; a folder where a file system is
// mounted is neither entered nor removed (a failure), nor is "/". A folder that keeps an entry
// stays, with every folder above it.
void DeleteDirCounted(const QString& dir, TDeleteCounts& counts);

// The folder picker of the suite: a folder tree, optionally the files of the chosen folder, its
// volume's free space and the history of the last chosen folders. One instance is shared.
class TShellDirDialog : public TInputDialogBase
{
    Q_OBJECT

public:
    explicit TShellDirDialog(QWidget* parent = nullptr);

    // True when confirmed; Dir then holds the chosen folder with a trailing delimiter.
    // ZipAsFiles has no choice to make: zip archives are always files here.
    bool Execute(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                 const QString& HomeDir, QString& Dir);
    void LoadFromIni(const QString& IniName, const QString& Section);
    void SaveToIni();

    void NavigateTo(const QString& Dir);
    void ShowFileList(bool Show);
    void AddToDirList(const QString& s);
    // The folder of the tree's current node, empty without one.
    QString SelectedPath() const;
    TShellRootKind RootKind() const { return FRootKind; }

    QString FDefaultDir;
    QString FIniName;
    QString FIniSection;
    QStringList DirList;

    QWidget* panRoot = nullptr;
    TNvSpeedButton* spbDesktop = nullptr;
    TNvSpeedButton* spbMyFiles = nullptr;
    TNvSpeedButton* spbComputer = nullptr;
    TNvSpeedButton* spbNetwork = nullptr;
    QSplitter* Splitter = nullptr;
    QTreeView* ShellTreeView = nullptr;
    QWidget* PanelRight = nullptr;
    QTreeView* ShellListView = nullptr;
    QLabel* laDir = nullptr;
    QComboBox* cbxSelectedDir = nullptr;
    TNvSpeedButton* spbHome = nullptr;
    TNvSpeedButton* spbUp = nullptr;
    TNvSpeedButton* spbNew = nullptr;
    QCheckBox* cbxFiles = nullptr;
    QLabel* laVolHint = nullptr;
    TNvButton* btbOK = nullptr;
    TNvButton* btbCancel = nullptr;
    QMenu* PopupMenu = nullptr;
    QAction* itmNew = nullptr;
    QAction* itmDelete = nullptr;
    QAction* itmUpdate = nullptr;
    QAction* itmCancel = nullptr;
    TSvgImageList* imlRoots = nullptr;
    TShellTreeModel* TreeModel = nullptr;
    TShellFolderModel* FileModel = nullptr;

    void spbDesktopClick();
    void spbMyFilesClick();
    void spbComputerClick();
    void spbNetworkClick();
    void spbHomeClick();
    void spbUpClick();
    void spbNewClick();
    void itmDeleteClick();
    void itmUpdateClick();
    void cbxFilesClick();
    void btbOKClick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void SetRoot(TShellRootKind kind, const QString& folder = QString());
    void DownRootButton(TShellRootKind kind);
    // Selects Path when the tree has it, expanded one level, and shows it.
    bool SelectPath(const QString& path);
    void ShowSelected();
    void ShellTreeViewChange();
    void cbxSelectedDirChange(const QString& text);
    void cbxSelectedDirCloseUp(int index);
    void PopupMenuPopup(const QPoint& pos);
    void FormResize();
    void FormKeyDown(QKeyEvent* key, bool& handled);
    void FormAfterMonitorDpiChanged();
    void RenameFailed(const QString& path, const QString& newName);
    void UpdateVolHint();
    QDir::Filters HiddenFilter() const;
    QDir::Filters FolderFilter() const;
    void SetListedKinds();
    void FillDirCombo();
    void SetComboText(const QString& text);
    // A new file-system model for the tree: the way to read its folders again.
    void NewFolderModel();

    TShellRootKind FRootKind = rkComputer;
    QString FRootFolder;
    bool FHidden = false;
    bool FFileView = false;
    bool FTyping = false;
    // Until the user moves in the tree, it keeps the folder chosen for them in sight.
    bool FFollowSelection = false;
    int FTreeWidth = 0;
    int FFileWidth = 0;
};

// The shared instance, nullptr before it is first needed.
TShellDirDialog* ShellDirDialog();
// The shared instance, created (owned by the application, without stored settings) when there
// is none yet.
TShellDirDialog& CreateShellDirDialog();

bool BrowseDirectoryEx(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                       const QString& HomeDir, QString& Dir);
bool BrowseDirectory(const QString& ATitle, bool Hidden, bool FileView, const QString& HomeDir,
                     QString& Dir);

} // namespace qv
