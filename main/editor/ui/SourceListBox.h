// The source list of the editor page "Directories to be backed up": the owner-drawn check list
// SelectedDirBox (one line per source, unavailable ones grey), the buttons beside it, its menu
// pmFolder and the hint over its lines. It shows the editor's source list (editor/SourceList)
// and hands the user's clicks to it; removing and replacing are only signalled.
#pragma once

#include "editor/SourceList.h"

#include <QListWidget>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QToolButton;

namespace qv {

class TBackupEditor;
class TCustomImageList;

// The check list itself: a click (by mouse or keys) is one signal, setting lines or the
// selection from the program is none.
class TDirCheckList : public QListWidget
{
    Q_OBJECT

public:
    explicit TDirCheckList(QWidget* parent = nullptr);

    // The item data that tells an available source (drawn normally, can be ticked).
    static constexpr int AvailableRole = Qt::UserRole + 1;

    // Item height and text start, in pixels.
    int ItemHeight() const;

signals:
    void DirClicked();
    void MouseMovedTo(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void MouseLeft();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    friend class TSourceListBox;
    bool FMouseDown = false;
    // Lines or the selection are being set by the program.
    int FSetting = 0;
};

class TSourceListBox : public QWidget, public TSourceListView
{
    Q_OBJECT

public:
    // Shows the editor's source list from now on (and no more when it goes).
    explicit TSourceListBox(TBackupEditor& editor, QWidget* parent = nullptr);
    ~TSourceListBox() override;

    // How the handlers run: the window passes its guard (which shows and logs an exception);
    // the default logs it.
    std::function<void(const std::function<void()>&)> RunHandler;
    // The images of the sort button (2 unsorted, 3 sorted); without them it shows a text.
    void SetImages(TCustomImageList* images);
    // Takes the hint down (the editor was deactivated, the mouse is over the selection area).
    void HideHint();
    // Every line fitted to the width again.
    void RefitTexts();
    // The texts after a change of the interface language.
    void UpdateLanguage();

    // --- TSourceListView
    void InsertItem(int index, const QString& text, bool checked, bool enabled) override;
    void DeleteItem(int index) override;
    void ClearItems() override;
    void SetItem(int index, const QString& text, bool checked, bool enabled) override;
    QString ItemText(int index) const override;
    int ItemIndex() const override;
    void SetItemIndex(int index) override;
    int FitWidth() const override;
    int TextWidth(const QString& text) const override;
    void Repaint() override;
    void ShowSortState(bool sorted) override;
    void EnableDirMenu(bool replace, bool replaceMissing, bool removeMissing) override;
    void ShowTypesTab(bool visible) override;

    TDirCheckList* SelectedDirBox;
    QToolButton* SortBtn;
    QToolButton* UpBtn;
    QToolButton* DownBtn;
    QToolButton* RemBtn;
    QMenu* pmFolder;
    QAction* itmAddDir;
    QAction* pmiRescan;
    QAction* pmiReplace;
    QAction* pmiReplDir;
    QAction* pmiRemove;
    QLabel* HintWin;

signals:
    // RemBtn "Remove selected directory from task".
    void RemoveClicked();
    // "Add directory to task ...".
    void AddDirClicked();
    // "Replace selected directory ...".
    void ReplaceClicked();
    // "Replace directories no longer available ...".
    void ReplaceMissingClicked();
    // "Remove all directories no longer available".
    void RemoveMissingClicked();
    // The tab "Types" of the selection area is to be shown or hidden.
    void TypesTabVisible(bool visible);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Run(const std::function<void()>& handler);
    void ItemChanged(QListWidgetItem* item);
    void ShowHintAt(QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void FillItem(QListWidgetItem& item, const QString& text, bool checked, bool enabled);

    TBackupEditor& FEditor;
    TCustomImageList* FImages = nullptr;
    bool FSorted = false;
};

} // namespace qv
