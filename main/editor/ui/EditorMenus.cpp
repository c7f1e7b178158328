/*
 * Connects the editor window's menus, keys, tabs and menu buttons to the navigation logic, and
 * carries out what that logic asks of the window. User input arrives through Qt signals or the
 * application-wide event filter and goes to TEditorNavigation, mostly inside RunShowingError. The
 * navigation answers through the view methods, which find controls by object name and skip those
 * that are absent or disabled. Install must run after the form's controls are built, because the
 * constructor uses them directly.
 */
#include "editor/ui/EditorMenus.h"

#include "base/Prompts.h"
#include "editor/BackupEditor.h"
#include "editor/ui/BackupForm.h"
#include "editor/ui/ShellFolderTree.h"
#include "editor/ui/SourceListBox.h"
#include "platform/Gettext.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHash>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The widget that takes the focus for Widget: itself, or for a container that takes none (a
// group box) its first control in the tab order that is shown and enabled.
QWidget* FocusTarget(QWidget* widget)
{
    if (widget->focusPolicy() != Qt::NoFocus)
        return widget;
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        // The bit test also admits controls with strong or wheel focus, as both policies contain
        // the tab bit. A child on a hidden page is not visible and is passed over.
        if ((child->focusPolicy() & Qt::TabFocus) && child->isVisible() && child->isEnabled())
            return child;
    }
    return nullptr;
}

} // namespace

TEditorMenus* InstallEditorNavigation(TBackupForm& form)
{
    return TEditorMenus::Install(form);
}

TEditorMenus* TEditorMenus::Install(TBackupForm& form)
{
    // The window installs its pages itself; a second call finds the one it has.
    if (auto* existing = form.findChild<TEditorMenus*>())
        return existing;
    auto* menus = new TEditorMenus(form);
    // The view is set only after the constructor has finished, so the navigation cannot call into
    // a half-built object.
    form.Editor().Navigation().SetView(menus);
    return menus;
}

TEditorMenus::TEditorMenus(TBackupForm& form)
    : QObject(&form)
    , FForm(form)
{
    setObjectName(u"EditorMenus"_s);
    pmHelper = new QMenu(&form);
    pmHelper->setObjectName(u"pmHelper"_s);
    FillMenu(pmHelper, HelperMenuItems());
    pmTask = new QMenu(&form);
    pmTask->setObjectName(u"pmTask"_s);
    FillMenu(pmTask, TaskMenuItems());
    connect(pmTask, &QMenu::aboutToShow, this, [this] {
        // Each control is looked up again at every opening, so one built or disabled since then is
        // judged as it is now. A name that leads to no button, or to an action, leaves the item
        // disabled.
        for (const auto& [action, name] : std::as_const(FClickItems)) {
            const auto* button = qobject_cast<QAbstractButton*>(Control(name));
            action->setEnabled(button && button->isEnabled());
        }
    });

    // The help submenu of the main menu is built from the same table as everything else.
    for (QAction* action : form.pmMain->actions()) {
        // The submenu is recognised by its translated caption, so it is found only if the main
        // menu was built in the language now in use; otherwise a new one is added below.
        if (action->menu() && action->text() == _("Help"))
            HelpMenu = action->menu();
    }
    if (!HelpMenu)
        HelpMenu = form.pmMain->addMenu(_("Help"));
    HelpMenu->setObjectName(u"HelpMenu"_s);
    // Emptied first, or the entries the window had put there would stand beside those from the
    // table.
    HelpMenu->clear();
    FillMenu(HelpMenu, HelpMenuItems());
    // The homepage can become known after the menu is built, so the item is checked at each
    // opening; the direct check below sets the state until then.
    connect(HelpMenu, &QMenu::aboutToShow, this, [this] {
        if (HomepageItem)
            HomepageItem->setVisible(!Navigation().Homepage().isEmpty());
    });
    if (HomepageItem)
        HomepageItem->setVisible(!Navigation().Homepage().isEmpty());

    ConnectPages();
    ConnectButtons();
    // The window previews every key of its controls.
    qApp->installEventFilter(this);
}

TEditorNavigation& TEditorMenus::Navigation() const
{
    return FForm.Editor().Navigation();
}

QObject* TEditorMenus::Control(const QString& name) const
{
    // A widget wins over an action of the same name, and null means that neither exists yet.
    if (QWidget* widget = FForm.findChild<QWidget*>(name))
        return widget;
    return FForm.findChild<QAction*>(name);
}

void TEditorMenus::FillMenu(QMenu* root, const TNavMenu& items)
{
    // Submenus are keyed by their whole path. A path of "A" then "B" gives the keys "A\n" and
    // "A\nB\n", so a "B" under another parent gets a menu of its own, while items with the same
    // path share one. The table lasts for this call only.
    QHash<QString, QMenu*> submenus;
    for (const TNavMenuItem& item : items) {
        QMenu* menu = root;
        QString key;
        for (const QString& part : item.Path) {
            key += part + u'\n';
            // The reference into the hash must be used up before the next lookup, because an
            // insertion may move the entries.
            QMenu*& sub = submenus[key];
            if (!sub)
                sub = menu->addMenu(part);
            menu = sub;
        }
        QAction* action = menu->addAction(item.Text);
        action->setEnabled(item.Enabled);
        if (item.NeedsHomepage)
            HomepageItem = action;
        // Only an item whose single step is a click can mirror one control; an item with more
        // steps keeps the state its table entry gives.
        if (item.Steps.size() == 1 && item.Steps.front().Kind == nkClick)
            FClickItems.append({action, item.Steps.front().Control});
        // Copied because the action fires long after this call, when the caller's table may be
        // gone.
        const TNavSteps steps = item.Steps;
        connect(action, &QAction::triggered, this, [this, steps] {
            RunShowingError([this, &steps] { Navigation().RunSteps(steps); });
        });
    }
}

void TEditorMenus::ConnectPages()
{
    TBackupForm& f = FForm;
    // The tab index is cast straight to the page type, so the order of the tabs must match the
    // order of TEditorPage; the same holds for the selection and tools tabs below.
    connect(f.pcMain, &QTabWidget::currentChanged, this, [this](int index) {
        RunShowingError([this, index] { Navigation().pcMainChange(TEditorPage(index)); });
    });
    connect(f.pcSelection, &QTabWidget::currentChanged, this, [this](int index) {
        // The index is -1 when no tab is left, and page changes made while the editor is updating
        // itself are not passed on.
        if (index < 0 || FForm.Editor().UpdateBusy)
            return;
        RunShowingError([this, index] { Navigation().pcSelectionChange(TSelectionPage(index)); });
    });
    // The user's own switches: a click on a tab is refused when it may not change the page;
    // the page it shows afterwards decides the tools page.
    connect(f.pcSelection, &QTabWidget::tabBarClicked, this, [this] {
        // tabBarClicked comes before the tab bar switches, so the zero timer puts the call off
        // until the click has been handled and the new page is current.
        QTimer::singleShot(0, this, [this] {
            RunShowingError([this] { Navigation().pcSelectionMouseDown(CurrentSelectionPage()); });
        });
    });
    connect(f.pcTools, &QTabWidget::tabBarClicked, this, [this](int index) {
        // The page before the click is kept for comparison: from page 0, a click on tab 2 later
        // finds 2 and reports it, while a click on tab 0 finds no change and reports nothing.
        const int before = FForm.pcTools->currentIndex();
        QTimer::singleShot(0, this, [this, before, index] {
            if (index < 0 || FForm.pcTools->currentIndex() == before)
                return;
            RunShowingError(
                [this] { Navigation().pcToolsChange(TToolsPage(FForm.pcTools->currentIndex())); });
        });
    });
}

void TEditorMenus::ConnectButtons()
{
    TBackupForm& f = FForm;
    // The main menu opens at the bottom-right corner of its button, as F10 opens it.
    f.sbMenu->setMenu(nullptr);
    // With no menu attached, a click arrives as a plain clicked signal, and RunWindowHandler
    // chooses where the menu opens.
    f.sbMenu->setPopupMode(QToolButton::DelayedPopup);
    f.sbMenu->setToolTip(_("Open menu"));
    connect(f.sbMenu, &QToolButton::clicked, this, [this] { RunWindowHandler(nhMainMenu); });
    // The recently opened tasks open at the mouse.
    f.LoadListBtn->setMenu(nullptr);
    f.LoadListBtn->setPopupMode(QToolButton::DelayedPopup);
    connect(f.LoadListBtn, &QToolButton::clicked, this,
            [this] { FForm.pmFiles->popup(QCursor::pos()); });
    // The version box goes through the navigation, which the main window fills later.
    disconnect(f.bbtInfo, &QToolButton::clicked, &f, nullptr);
    // The disconnect above drops the window's own slots for this signal; without it they would run
    // beside this one.
    connect(f.bbtInfo, &QToolButton::clicked, this,
            [this] { RunShowingError([this] { Navigation().InfoItemClick(); }); });
}

// Installed on the application, this sees the events of every object in the program, so each case
// first checks what is being watched. Returning true stops the event there.
bool TEditorMenus::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Keys on the tab bar could switch the page, so they are swallowed before the navigation
        // sees them when the page may not change.
        if (watched == FForm.pcSelection->tabBar() && !Navigation().pcSelectionChanging())
            return true;
        auto* widget = qobject_cast<QWidget*>(watched);
        // Keys of dialogs and other top-level windows pass untouched, as do events sent to objects
        // that are not widgets.
        if (!widget || widget->window() != &FForm)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        const bool shift = key->modifiers() & Qt::ShiftModifier;
        // Stays false unless FormKeyDown claims the key. A key that its control ignores climbs to
        // the parent widget, and the filter then sees it again under the parent's name.
        bool handled = false;
        RunShowingError([&] {
            handled = Navigation().FormKeyDown(key->key(), ctrl, shift, widget->objectName());
        });
        return handled;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        // Swallowing the press also keeps tabBarClicked from being emitted, so the handler in
        // ConnectPages does not run for a refused click.
        return watched == FForm.pcSelection->tabBar() && !Navigation().pcSelectionChanging();
    case QEvent::ContextMenu: {
        // The event climbs from the control under the mouse to the window: the first that
        // has no menu of its own passes it on.
        QMenu* menu = watched == FForm.DestPanel ? pmTask : watched == &FForm ? pmHelper : nullptr;
        if (!menu)
            return false;
        menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    default:
        return false;
    }
}

// --- TNavigationView

void TEditorMenus::FocusControl(const QString& name)
{
    auto* widget = qobject_cast<QWidget*>(Control(name));
    // A control on a page that is not showing counts as invisible, so the step is dropped, not put
    // off.
    if (!widget || !widget->isVisible() || !widget->isEnabled())
        return;
    if (QWidget* target = FocusTarget(widget))
        target->setFocus(Qt::OtherFocusReason);
}

void TEditorMenus::ClickControl(const QString& name)
{
    QObject* control = Control(name);
    // click and trigger send the same signals as the user's own action, so the connected handlers
    // run as usual.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        if (button->isEnabled())
            button->click();
    } else if (auto* action = qobject_cast<QAction*>(control)) {
        if (action->isEnabled())
            action->trigger();
    }
}

void TEditorMenus::CheckControl(const QString& name)
{
    auto* button = qobject_cast<QAbstractButton*>(Control(name));
    // A click on a checked box would clear it, so only an unchecked one is clicked. setChecked
    // would not do, as it emits no clicked signal.
    if (button && button->isEnabled() && !button->isChecked())
        button->click();
}

void TEditorMenus::SelectRow(const QString& name, int row)
{
    QObject* control = Control(name);
    // A QListWidget is an item view too, so it has to be tested first; other views get the row
    // counted below their root index.
    if (auto* list = qobject_cast<QListWidget*>(control))
        list->setCurrentRow(row);
    else if (auto* view = qobject_cast<QAbstractItemView*>(control); view && view->model())
        view->setCurrentIndex(view->model()->index(row, 0, view->rootIndex()));
}

void TEditorMenus::RunWindowHandler(TNavHandler handler)
{
    switch (handler) {
    case nhMainMenu:
        FForm.pmMain->popup(
            FForm.sbMenu->mapToGlobal(QPoint(FForm.sbMenu->width(), FForm.sbMenu->height())));
        break;
    case nhHelperMenu:
        pmHelper->popup(FForm.mapToGlobal(QPoint(FForm.width(), 0)));
        break;
    case nhHint:
        ShowFocusedHint();
        break;
    // Handlers other than these three are ignored here.
    default:
        break;
    }
}

void TEditorMenus::ShowFocusedHint()
{
    QWidget* focused = QApplication::focusWidget();
    if (!focused || focused->window() != &FForm)
        return;
    QString text;
    // The directory list gets its text from the navigation, a tree gives none, and other controls
    // show their tooltip. An empty text opens no message.
    if (focused == FForm.SourceList->SelectedDirBox)
        text = Navigation().SourceHintText();
    else if (!qobject_cast<QTreeView*>(focused))
        text = focused->toolTip();
    // The bar keeps a hint that holds one from being read as a caption.
    if (!text.isEmpty())
        ShowTypedMessage(u'|' + text, mdtCustom);
}

void TEditorMenus::SetTypesTabVisible(bool visible)
{
    // The tab is found through its page, so the call holds wherever the tab stands.
    FForm.pcSelection->setTabVisible(FForm.pcSelection->indexOf(FForm.tsTypes), visible);
}

void TEditorMenus::ToolsDirsChosen()
{
    FForm.FocusTree();
    FForm.ShellTree->SetAddCaption(false);
}

bool TEditorMenus::SelectionFocused() const
{
    const QWidget* focused = QApplication::focusWidget();
    return focused && (focused == FForm.pcSelection || FForm.pcSelection->isAncestorOf(focused));
}

TSelectionPage TEditorMenus::CurrentSelectionPage() const
{
    // Clamped to the three pages: -1, when no tab is current, becomes 0.
    return TSelectionPage(qBound(0, FForm.pcSelection->currentIndex(), 2));
}

} // namespace qv
