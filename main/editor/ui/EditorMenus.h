// The editor window's side of its navigation: the helper menu pmHelper (F12, and the right
// mouse button wherever no other menu applies), the task menu pmTask of the destination panel,
// the help menu, the keys the window previews, the page switches and the buttons that open
// menus. The steps of keys and items come from editor/EditorNavigation; the controls they name
// are found by name on the window, so a control that is not built yet is skipped.
#pragma once

#include "editor/EditorNavigation.h"

#include <QObject>

#include <utility>

class QAction;
class QMenu;
class QWidget;

namespace qv {

class TBackupForm;

class TEditorMenus : public QObject, public TNavigationView
{
    Q_OBJECT

public:
    // Builds the menus onto Form and connects its keys, page switches and menu buttons; the
    // object belongs to the form. What it uses of the form: the editor, pcMain, pcSelection
    // with tsTypes, pcTools, sbMenu with pmMain (its submenu "Help" is built anew), LoadListBtn
    // with pmFiles, DestPanel, bbtInfo, ShellTree and SourceList.
    static TEditorMenus* Install(TBackupForm& form);

    QMenu* pmHelper = nullptr;
    QMenu* pmTask = nullptr;
    QMenu* HelpMenu = nullptr;
    QAction* HomepageItem = nullptr;

    // F11: the hint of the focused control as a self-closing message.
    void ShowFocusedHint();

    // --- TNavigationView
    void FocusControl(const QString& name) override;
    void ClickControl(const QString& name) override;
    void CheckControl(const QString& name) override;
    void SelectRow(const QString& name, int row) override;
    void RunWindowHandler(TNavHandler handler) override;
    void SetTypesTabVisible(bool visible) override;
    void ToolsDirsChosen() override;
    bool SelectionFocused() const override;
    TSelectionPage CurrentSelectionPage() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TEditorMenus(TBackupForm& form);
    // The items below Root, their submenus made on the way.
    void FillMenu(QMenu* root, const TNavMenu& items);
    void ConnectPages();
    void ConnectButtons();
    TEditorNavigation& Navigation() const;
    QObject* Control(const QString& name) const;

    TBackupForm& FForm;
    // Items that click one control: enabled as that control is when their menu opens.
    QList<std::pair<QAction*, QString>> FClickItems;
};

// The call the window's constructor makes once its controls are built.
TEditorMenus* InstallEditorNavigation(TBackupForm& form);

} // namespace qv
