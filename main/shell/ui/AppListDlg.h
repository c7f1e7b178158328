// The user's utility programs in the windows: the items the list adds to a menu after the menu's
// own, and the editor of the list ("Edit application list").
#pragma once

#include "controls/InputDialogBase.h"
#include "shell/AppList.h"

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>

class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace qv {

class TProgramFilesProxy;

// Keeps the list's items at the end of a menu: a separator (when the menu had items of its
// own), then one item "miApp%2.2u" per entry.
class TAppListMenu : public QObject
{
    Q_OBJECT

public:
    explicit TAppListMenu(const TAppList& list, QObject* parent = nullptr);
    // Attaches Menu (nullptr: none): the list's items leave the former menu, the items Menu has
    // now are its built-in ones and stay, and the list's items follow them.
    void SetMenu(QMenu* menu);
    QMenu* Menu() const { return FMenu; }
    // The list's items built again from the entries.
    void UpdateMenu();
    // An item clicked: the program path of its entry.
    std::function<void(const QString& appPath)> OnAppMenuClick;

private:
    void RemoveItems();
    void AddItems();
    void ItemClicked(const QString& itemName);

    const TAppList& FList;
    QPointer<QMenu> FMenu;
    int MenuSize = 0;
};

// The editor of a list of utility programs: captions in a list with the selected entry's path
// below, adding, removing, changing and renaming entries and changing their order.
class TAppListDialog : public TInputDialogBase
{
    Q_OBJECT

public:
    explicit TAppListDialog(QWidget* parent = nullptr);

    // Edits a copy of AList at APos with the title ATitle (the window's own when empty); new
    // programs are looked for in AppPath first. True after OK, with AList replaced by the copy.
    bool Execute(QPoint aPos, const QString& aTitle, const QString& appPath, TAppList& aList);

    // How the editor asks (tests answer in their place):
    // a program file, starting in Dir with FileName preselected; false when cancelled;
    std::function<bool(const QString& dir, const QString& fileName, QString& picked)> SelectApp;
    // the caption of an entry at Pos in a text dialog titled Title, preset with Caption; false
    // when cancelled.
    std::function<bool(QPoint pos, const QString& title, QString& caption)> AskCaption;

    // The working copy the window shows.
    const TAppList& WorkList() const { return FWorkList; }

    QListWidget* lbxStringList;
    QLabel* lbAppPath;
    QLineEdit* edAppPath;
    QGroupBox* gbApp;
    TNvButton* btnAdd;
    TNvButton* btnDelete;
    TNvButton* btnEdit;
    TNvButton* btnRename;
    QGroupBox* gbOrder;
    TNvButton* UpBtn;
    TNvButton* DownBtn;
    TNvButton* OKBtn;
    TNvButton* CancelBtn;
    // "Select application": the executable files ("Programs") or all files.
    QFileDialog* OpenDialog;

    void btnAddClick();
    void btnDeleteClick();
    void btnEditClick();
    void btnRenameClick();
    void UpBtnClick();
    void DownBtnClick();

private:
    // Refills the list box and selects entry K (none when K is outside the list).
    void ShowList(int k);
    void lbxStringListClick();
    int Selected() const;
    // The caption question for the program Path, preset with Caption; refuses (with an error
    // box) a caption the settings file could not give back.
    bool CaptionFor(QWidget* button, const QString& path, QString& caption);
    // The file dialog; refuses a path the settings file cannot hold.
    bool ChooseApp(QWidget* button, const QString& dir, const QString& fileName, QString& picked);
    bool RunOpenDialog(const QString& dir, const QString& fileName, QString& picked);

    TAppList FWorkList;
    QString FAppPath;
    TProgramFilesProxy* FProgramsProxy;
};

// Creates the editor, runs Execute and frees it.
bool EditAppList(QPoint aPos, const QString& aTitle, const QString& appPath, TAppList& aList);

} // namespace qv
