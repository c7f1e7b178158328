// The confirmation viewer: the modal window in which a restore or cleanup run shows what its scan
// found, as a tree of directories with a list of the chosen directory's files (or as a list of
// directories for the cleanup of whole directories), and lets the user change the selection
// before anything is written or deleted.
#pragma once

#include "controls/DefaultIconDialog.h"
#include "restore/ConfirmModel.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>

class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class QGroupBox;
class QFrame;

namespace qv {

// The rows of the file list, made on demand from the model's index array.
class TConfirmRows : public QAbstractTableModel
{
    Q_OBJECT

public:
    TConfirmRows(const TConfirmModel& model, QObject* parent);

    // The row images in the order of TConfirmModel::ImageIndex; the header arrows.
    void SetImages(const QList<QIcon>& rowImages, const QIcon& down, const QIcon& up);
    void SetSortIndicator(int column, bool up);
    void Reset();
    void Changed();
    QIcon RowImage(int index) const { return FRowImages.value(index); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const TConfirmModel& FModel;
    QList<QIcon> FRowImages;
    QIcon FDown;
    QIcon FUp;
    int FSortColumn = 0;
    bool FSortUp = false;
};

class TConfirmFiles : public TDefaultIconDialog, public TConfirmView
{
    Q_OBJECT

public:
    explicit TConfirmFiles(QWidget* parent = nullptr);
    ~TConfirmFiles() override;

    // Acts once, with a name: remembers the settings file and has the file actions read their
    // settings from it.
    void Init(const QString& AIniName);
    // One run: true when closed with "Yes" while something was selected. With Anzahl 0 only the
    // no-match box is shown.
    bool Execute(const TConfirmRequest& request, TFileTransferList& list);
    // The window as Execute shows it, without showing it; false (after the no-match box) when
    // the run found nothing. Finish ends such a run.
    bool Prepare(const TConfirmRequest& request, TFileTransferList& list);
    void Finish();
    // Closed while a copy is being unpacked for viewing: that copy is for nobody now.
    void done(int result) override;

    TConfirmModel& Model() { return FModel; }
    TConfirmRows* Rows() const { return FRows; }
    // The tree item of a node; null when it has none.
    QTreeWidgetItem* ItemOfNode(const TConfirmNode* node) const;
    // The check state a tree item shows (its node's image index).
    static int ItemState(const QTreeWidgetItem* item);
    // Where a click toggles the node of Item: the check box of its image.
    QRect ToggleArea(const QTreeWidgetItem* item) const;
    QString HintText() const;
    bool HintVisible() const;
    void AdjustColumns();

    QLabel* lblDir;
    QLabel* lblBase = nullptr;
    QLabel* lblDest = nullptr;
    QTreeWidget* tvFiles;
    QSplitter* VSplitter;
    QWidget* pnLeft;
    QPushButton* bbExpand;
    QPushButton* bbCollaps;
    QPushButton* btSelNone;
    QPushButton* btSelAll;
    QGroupBox* gbSearch;
    QRadioButton* rbDir;
    QRadioButton* rbFile;
    QLineEdit* edSearch;
    QPushButton* btSearch;
    QPushButton* btSearchNext;
    QTreeView* lvFiles;
    QWidget* pnRight;
    QLabel* lbCount;
    QLabel* lbSize;
    QLabel* lblHinweis;
    QLabel* lblConfirm;
    TNvButton* btSettings;
    TNvButton* OKBtn;
    TNvButton* CancelBtn;
    QMenu* pmFiles;
    QAction* itView;
    QAction* itCompare;

    // TConfirmView
    void TreeRebuilt() override;
    void NodeStatesChanged() override;
    void CurrentNodeChanged(TConfirmNode* node) override;
    void RowsReset() override;
    void RowsChanged() override;
    void SortIndicatorChanged(int column, bool up) override;
    void SelectionInfoChanged() override;
    void ShowRow(int row) override;
    void ProcessMessages() override;

    // Handlers, public for the tests.
    void OKBtnClick();
    void btSearchClick();
    void btSearchNextClick();
    void bbExpandClick();
    void bbCollapsClick();
    void lvFilesMouseDown(const QPoint& pos, Qt::MouseButton button);
    void lvFilesMouseMove(const QPoint& pos, const QPoint& globalPos);
    void tvFilesMouseDown(const QPoint& pos);
    // "Settings for file preview and comparison": the menu items follow the new settings.
    void btSettingsClick();
    // Opens the context menu of the row at Pos (viewport coordinates); the menu is returned
    // without being run when Run is false.
    QMenu* ContextMenuAt(const QPoint& pos, bool run);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void ColorPathLabels();
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void MakeImages();
    QIcon CheckedImage(int checkState, const QIcon& base) const;
    void UpdateItemImages();
    void AddItems(QTreeWidgetItem* parentItem, const TConfirmNode* node);
    void LayoutFor(bool dirMode);
    void HideHint();
    void ViewClick();
    void CompareClick();
    // "Show file" and "Compare file" as the file actions allow them.
    void UpdateFileActions();

    TConfirmModel FModel;
    TConfirmRows* FRows;
    QString FIniName;
    QLabel* HintWin;
    QList<QIcon> FTreeImages;
    QHash<const TConfirmNode*, QTreeWidgetItem*> FItems;
    int FContextRow = -1;
    int FProcessed = 0;
    int pnWidth = 0;
};

// Installs the viewer as the confirmation service of the runs: the window is made on the first
// request, reads the settings of the program's settings file and stays until the program ends.
void InstallConfirmService();
// Removes it again and frees the window (the end of the program, tests).
void UninstallConfirmService();
// The window the service made; null before the first request.
TConfirmFiles* ConfirmFilesWindow();

} // namespace qv
