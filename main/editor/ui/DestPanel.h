// The destination panel of the task editor: the kind of destination (a local or network folder
// or an FTP server), the destination box with its history, tools menu and text menu, the FTP
// address, "Start backup", the last backup, the totals and the log summary; over the
// destination logic (editor/DestinationEdit).
#pragma once

#include "editor/DestinationEdit.h"

#include <QGroupBox>

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace qv {

class TBackupForm;
class TShellFolderTree;

class TDestPanel : public QGroupBox, public TDestinationView
{
    Q_OBJECT

public:
    // Attaches itself to the editor's destination logic with the window dialogs.
    TDestPanel(TBackupEditor& editor, QWidget* parent = nullptr);
    ~TDestPanel() override;

    // Puts a panel in place of the one the window built, points the window's fields at its
    // controls, adds the placeholder button beside the folder field of the tools page and
    // connects everything.
    static TDestPanel* Install(TBackupForm& form);

    // The dialogs (not owned); null: the window dialogs.
    void SetDialogs(TDestinationDialogs* dialogs);
    // The folder field that PhPathBtn fills (the tools page's tree and edFolder).
    void SetShellTree(TShellFolderTree* tree);

    // --- TDestinationView
    TDestPage DestPage() const override;
    void ShowDestPage(TDestPage page) override;
    void CheckDestKind(bool ftp) override;
    void ShowFtpText(const QString& text) override;
    QString DestText() const override;
    void SetDestText(const QString& text) override;
    void SetDestCaret(int pos) override;
    void FocusDest() override;
    void ShowDestHistory(const QStringList& items, int selected) override;
    QStringList DestHistory() const override;
    void SetDestHint(const QString& hint) override;
    void ShowLocalDestItems(bool local) override;
    void ShowLogSummary(const QString& text) override;
    QPoint DestAnchorPos(TDestAnchor anchor) const override;

    // The last decision of ShowLocalDestItems, for the helper menu.
    bool LocalDestItems = true;

    // --- controls
    QRadioButton* rbWin;
    QRadioButton* rbFtp;
    QPushButton* StartBtn;
    QTabWidget* pcDest;
    QWidget* tsWin;
    QWidget* tsFtp;
    QComboBox* BuZiel;
    QToolButton* btnDestTools;
    QLineEdit* edtFtp;
    QToolButton* btnDestDir;
    QLabel* lblLastSave;
    QLabel* LastBuTime;
    QLabel* lblSum;
    QLabel* paTaskLog;
    QToolButton* PhPathBtn = nullptr;
    QMenu* pmDest;
    QAction* itmAccount;
    QAction* itmVolume;
    QAction* itmPlaceholder;
    QMenu* pmComboBox;
    QAction* itmCut;
    QAction* itmCopy;
    QAction* itmPaste;
    QAction* itmDelete;
    QAction* itmEditItem;
    QAction* itmClearList;

    // --- handlers
    void btnDestToolsClick();
    // Enables the items of the text menu for the box.
    void pmComboBoxPopup();
    void itmCutClick();
    void itmCopyClick();
    void itmPasteClick();
    void itmDeleteClick();

signals:
    // The helper items for a local destination are to be shown (else "FTP connection").
    void LocalDestItemsChanged(bool local);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a handler of the logic; no exception leaves it.
    void Guarded(const std::function<void()>& handler);

    TBackupEditor& FEditor;
    std::unique_ptr<TDestinationDialogs> FOwnDialogs;
    std::unique_ptr<TFolderFieldView> FField;
};

} // namespace qv
