/*
 * Builds the destination controls of the task editor and ties them to the destination logic in
 * both directions. User actions go from the controls to methods of TDestinationEdit, and the logic
 * changes the controls through the TDestinationView methods. Setters block signals where a change
 * made by the program could come back as user input. The logic is given plain pointers to the
 * panel, its dialogs and its folder field, so they are set after the controls exist and taken back
 * in the destructor. Install swaps the panel into a form and carries over history and text.
 */
#include "editor/ui/DestPanel.h"

#include "base/Prompts.h"
#include "controls/WinUtilsUi.h"
#include "editor/EditorLogs.h"
#include "editor/MethodSettings.h"
#include "editor/ui/BackupForm.h"
#include "editor/ui/DestDialogs.h"
#include "editor/ui/ShellFolderTree.h"
#include "platform/Gettext.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// edFolder and the selection of the folder tree beside it.
class TShellFolderField : public TFolderFieldView
{
public:
    explicit TShellFolderField(TShellFolderTree& tree)
        : FTree(tree)
    {
    }
    int SelectedTreeFolders() const override { return int(FTree.SelectedPaths().size()); }
    void ReplaceFolderSelection(const QString& text) override { FTree.edFolder->insert(text); }
    void SetFolderText(const QString& text) override { FTree.edFolder->setText(text); }
    void ClearTreeSelection() override { FTree.ClearSelection(); }

private:
    // Not owned; the tree has to outlive this field.
    TShellFolderTree& FTree;
};

} // namespace

// The controls and menus are made first, then the logic gets its view, then the signals are
// connected. The view methods use the controls without a null check, so SetView must not move up.
TDestPanel::TDestPanel(TBackupEditor& editor, QWidget* parent)
    : QGroupBox(parent)
    , FEditor(editor)
    , FOwnDialogs(std::make_unique<TWindowDestinationDialogs>())
{
    setObjectName(u"DestPanel"_s);
    auto* grid = new QGridLayout(this);
    auto* laDest = new QLabel(_("Destination:"), this);
    rbWin = new QRadioButton(_("Local or network"), this);
    rbWin->setObjectName(u"rbWin"_s);
    rbFtp = new QRadioButton(_("FTP server"), this);
    rbFtp->setObjectName(u"rbFtp"_s);
    rbWin->setChecked(true);
    StartBtn = new QPushButton(_("Start backup"), this);
    StartBtn->setObjectName(u"StartBtn"_s);

    pcDest = new QTabWidget(this);
    pcDest->setObjectName(u"pcDest"_s);
    // With the tab bar hidden the user can't switch pages; ShowDestPage does it, which is why the
    // tabs get empty captions.
    pcDest->tabBar()->hide();
    pcDest->setDocumentMode(true);
    tsWin = new QWidget;
    tsWin->setObjectName(u"tsWin"_s);
    auto* winLayout = new QHBoxLayout(tsWin);
    winLayout->setContentsMargins(0, 0, 0, 0);
    BuZiel = new QComboBox(tsWin);
    BuZiel->setObjectName(u"BuZiel"_s);
    BuZiel->setEditable(true);
    // Pressing Enter in the box doesn't add the typed text to the list; entries come in through
    // ShowDestHistory.
    BuZiel->setInsertPolicy(QComboBox::NoInsert);
    BuZiel->setMaxVisibleItems(DestHistoryShown);
    BuZiel->setMaxCount(MaxDestHistory);
    // Keeps a long path in the history from widening the box, and with it the whole panel.
    BuZiel->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    btnDestTools = new QToolButton(tsWin);
    btnDestTools->setObjectName(u"btnDestTools"_s);
    btnDestTools->setText(u"…"_s);
    btnDestTools->setToolTip(_("Destination options"));
    winLayout->addWidget(BuZiel, 1);
    winLayout->addWidget(btnDestTools);
    tsFtp = new QWidget;
    tsFtp->setObjectName(u"tsFtp"_s);
    auto* ftpLayout = new QHBoxLayout(tsFtp);
    ftpLayout->setContentsMargins(0, 0, 0, 0);
    edtFtp = new QLineEdit(tsFtp);
    edtFtp->setObjectName(u"edtFtp"_s);
    edtFtp->setReadOnly(true);
    ftpLayout->addWidget(edtFtp);
    pcDest->addTab(tsWin, QString());
    pcDest->addTab(tsFtp, QString());
    // A tab widget would otherwise take more height than the single row its pages need.
    pcDest->setFixedHeight(BuZiel->sizeHint().height());
    btnDestDir = new QToolButton(this);
    btnDestDir->setObjectName(u"btnDestDir"_s);

    lblLastSave = new QLabel(_("Last backed up:"), this);
    lblLastSave->setObjectName(u"lblLastSave"_s);
    LastBuTime = new QLabel(this);
    LastBuTime->setObjectName(u"LastBuTime"_s);
    paTaskLog = new QLabel(this);
    paTaskLog->setObjectName(u"paTaskLog"_s);
    paTaskLog->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter picks up the mouse release.
    paTaskLog->installEventFilter(this);
    lblSum = new QLabel(this);
    lblSum->setObjectName(u"lblSum"_s);
    lblSum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    grid->addWidget(laDest, 0, 0);
    grid->addWidget(rbWin, 0, 1);
    grid->addWidget(rbFtp, 0, 2);
    grid->addWidget(StartBtn, 0, 5, 2, 1);
    grid->addWidget(pcDest, 1, 0, 1, 4);
    grid->addWidget(btnDestDir, 1, 4);
    grid->addWidget(lblLastSave, 2, 0);
    grid->addWidget(LastBuTime, 2, 1, 1, 2);
    grid->addWidget(paTaskLog, 2, 3);
    grid->addWidget(lblSum, 2, 4, 1, 2);
    grid->setColumnStretch(3, 1);

    pmDest = new QMenu(this);
    pmDest->setObjectName(u"pmDest"_s);
    itmAccount = pmDest->addAction(_("Connect to network resource using different credentials"));
    itmVolume = pmDest->addAction(_("Use volume name instead of mount point"));
    itmPlaceholder = pmDest->addAction(_("Insert placeholder"));
    itmVolume->setObjectName(u"itmVolume"_s);
    itmPlaceholder->setObjectName(u"itmPlaceholder"_s);
    pmDest->addSeparator();
    // Has no handler: choosing it just closes the menu.
    pmDest->addAction(_("Cancel"));

    pmComboBox = new QMenu(this);
    pmComboBox->setObjectName(u"pmComboBox"_s);
    itmCut = pmComboBox->addAction(_("Cut selected text"));
    itmCopy = pmComboBox->addAction(_("Copy selected text"));
    itmPaste = pmComboBox->addAction(_("Paste from clipboard"));
    itmDelete = pmComboBox->addAction(_("Delete selected text"));
    pmComboBox->addSeparator();
    itmEditItem = pmComboBox->addAction(_("Edit list ..."));
    itmClearList = pmComboBox->addAction(_("Clear whole list"));

    TDestinationEdit& dest = FEditor.Destination();
    dest.SetView(this);
    dest.SetDialogs(FOwnDialogs.get());
    ShowDestPage(dpWin);

    // Turns a parameterless method of the logic into a slot that runs under Guarded. The method
    // pointer is captured by value, so the slots stay valid after this local lambda is gone.
    auto run = [this](void (TDestinationEdit::*handler)()) {
        return
            [this, handler] { Guarded([this, handler] { (FEditor.Destination().*handler)(); }); };
    };
    // clicked comes from the user's action and not from setChecked, so CheckDestKind doesn't set
    // off these handlers.
    connect(rbWin, &QRadioButton::clicked, this, run(&TDestinationEdit::rbWinClick));
    connect(rbFtp, &QRadioButton::clicked, this, run(&TDestinationEdit::rbFtpClick));
    connect(btnDestDir, &QToolButton::clicked, this, run(&TDestinationEdit::btnDestDirClick));
    connect(btnDestTools, &QToolButton::clicked, this, [this] { btnDestToolsClick(); });
    connect(itmAccount, &QAction::triggered, this,
            [this] { Guarded([this] { FEditor.Method().btnAccountClick(); }); });
    connect(itmVolume, &QAction::triggered, this, run(&TDestinationEdit::btnVolumeClick));
    connect(itmPlaceholder, &QAction::triggered, this, run(&TDestinationEdit::pmiPlaceholderClick));
    connect(itmCut, &QAction::triggered, this, [this] { itmCutClick(); });
    connect(itmCopy, &QAction::triggered, this, [this] { itmCopyClick(); });
    connect(itmPaste, &QAction::triggered, this, [this] { itmPasteClick(); });
    connect(itmDelete, &QAction::triggered, this, [this] { itmDeleteClick(); });
    connect(itmEditItem, &QAction::triggered, this, run(&TDestinationEdit::itmEditItemClick));
    connect(itmClearList, &QAction::triggered, this, run(&TDestinationEdit::itmClearListClick));
    // editTextChanged also fires when code changes the text; SetDestText and ShowDestHistory block
    // it for that reason. The argument is false here and true from the handlers of the text menu.
    connect(BuZiel, &QComboBox::editTextChanged, this,
            [this] { Guarded([this] { FEditor.Destination().BuZielChange(false); }); });
    // activated reports a choice made by the user, even of the entry that is already current;
    // setCurrentIndex doesn't emit it.
    connect(BuZiel, &QComboBox::activated, this, [this](int index) {
        Guarded([this, index] { FEditor.Destination().BuZielCloseUp(index); });
    });
    BuZiel->installEventFilter(this);
    QLineEdit* line = BuZiel->lineEdit();
    line->installEventFilter(this);
    // Replaces the line edit's standard menu with pmComboBox, whose items are enabled afresh each
    // time before it opens.
    line->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(line, &QLineEdit::customContextMenuRequested, this, [this, line](QPoint pos) {
        pmComboBoxPopup();
        pmComboBox->exec(line->mapToGlobal(pos));
    });
}

// Takes back the pointers the logic holds while FOwnDialogs and FField still exist, since members
// are destroyed after this body. The editor must still be alive at this point.
TDestPanel::~TDestPanel()
{
    TDestinationEdit& dest = FEditor.Destination();
    dest.SetView(nullptr);
    dest.SetDialogs(nullptr);
    dest.SetFolderField(nullptr);
}

void TDestPanel::Guarded(const std::function<void()>& handler)
{
    RunShowingError(handler);
}

// The caller keeps ownership, so the object must live until it is replaced here or the panel is
// destroyed.
void TDestPanel::SetDialogs(TDestinationDialogs* dialogs)
{
    FEditor.Destination().SetDialogs(dialogs ? dialogs : FOwnDialogs.get());
}

void TDestPanel::SetShellTree(TShellFolderTree* tree)
{
    // Detach before the reset: it destroys the previous field, and the logic would be left with a
    // dangling pointer. A null tree leaves the logic without a field.
    FEditor.Destination().SetFolderField(nullptr);
    FField.reset(tree ? new TShellFolderField(*tree) : nullptr);
    FEditor.Destination().SetFolderField(FField.get());
}

// Works in a fixed order: read the old box, put the new panel in the layout, delete the old panel,
// then point the form's fields at the new controls. The panel belongs to its parent widget, not to
// the caller.
TDestPanel* TDestPanel::Install(TBackupForm& form)
{
    // The window installs its pages itself; a second call finds the one it has.
    if (auto* existing = form.findChild<TDestPanel*>())
        return existing;
    QWidget* old = form.DestPanel;
    QWidget* host = old ? old->parentWidget() : &form;
    auto* panel = new TDestPanel(form.Editor(), host);
    QStringList history;
    QString text = form.Task().Destination;
    if (old) {
        // What the window put into its own box so far (the history of the settings file).
        if (form.BuZiel) {
            for (int i = 0; i < form.BuZiel->count(); ++i)
                history << form.BuZiel->itemText(i);
            // The text in the old box wins over the task's destination, even when it is empty.
            text = form.BuZiel->currentText();
        }
        // replaceWidget hands back the layout item of the old widget, which the caller has to
        // delete; null is fine when nothing was replaced.
        if (QLayout* layout = host->layout())
            delete layout->replaceWidget(old, panel);
        delete old;
    }
    form.Editor().Destination().SetHistory(history);
    // Set after the history, so the box ends up with this text whatever the history call left in
    // it.
    panel->SetDestText(text);
    form.DestPanel = panel;
    form.rbWin = panel->rbWin;
    form.rbFtp = panel->rbFtp;
    form.BuZiel = panel->BuZiel;
    form.StartBtn = panel->StartBtn;
    form.lblLastSave = panel->lblLastSave;
    form.LastBuTime = panel->LastBuTime;
    form.lblSum = panel->lblSum;

    // The placeholder button beside the folder field of the tools page.
    if (TShellFolderTree* tree = form.ShellTree) {
        panel->SetShellTree(tree);
        auto* button = new QToolButton(tree);
        button->setObjectName(u"PhPathBtn"_s);
        button->setText(u"%"_s);
        button->setToolTip(_("Insert placeholder"));
        if (QLayout* layout = tree->layout()) {
            auto* row = new QWidget(tree);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            // The row must take the field's place while the field is still in the tree's layout;
            // once moved to another parent, replaceWidget could no longer find it.
            delete layout->replaceWidget(tree->edFolder, row);
            tree->edFolder->setParent(row);
            rowLayout->addWidget(tree->edFolder, 1);
            button->setParent(row);
            rowLayout->addWidget(button);
        }
        panel->PhPathBtn = button;
        // With the panel as context object the connection ends when the panel is destroyed, even
        // if the button lives on.
        connect(button, &QToolButton::clicked, panel, [panel] {
            panel->Guarded([panel] { panel->FEditor.Destination().PhPathBtnClick(); });
        });
    }
    return panel;
}

// --- TDestinationView

TDestPage TDestPanel::DestPage() const
{
    // The visible page decides, not the radio buttons.
    return pcDest->currentWidget() == tsFtp ? dpFtp : dpWin;
}

// Changes the page and the directory button but not the radio buttons; CheckDestKind sets those.
void TDestPanel::ShowDestPage(TDestPage page)
{
    pcDest->setCurrentWidget(page == dpFtp ? tsFtp : tsWin);
    if (page == dpFtp) {
        btnDestDir->setIcon(QIcon::fromTheme(u"network-server"_s));
        btnDestDir->setToolTip(_("Backup destination on FTP server"));
    } else {
        btnDestDir->setIcon(QIcon::fromTheme(u"folder"_s));
        btnDestDir->setToolTip(_("Select backup destination directory"));
    }
    // fromTheme gives a null icon when the theme lacks the name; the text keeps the button
    // recognizable.
    if (btnDestDir->icon().isNull())
        btnDestDir->setText(page == dpFtp ? u"FTP"_s : u"…"_s);
}

// Sibling radio buttons are exclusive, and the checked one can't be unchecked directly. For ftp =
// false the first call therefore has no effect on a checked rbFtp, and checking rbWin then clears
// it; for ftp = true the first call does both.
void TDestPanel::CheckDestKind(bool ftp)
{
    const QSignalBlocker a(rbWin);
    const QSignalBlocker b(rbFtp);
    rbFtp->setChecked(ftp);
    rbWin->setChecked(!ftp);
}

void TDestPanel::ShowFtpText(const QString& text)
{
    edtFtp->setText(text);
    // Shows the start of an address that is longer than the field.
    edtFtp->setCursorPosition(0);
}

QString TDestPanel::DestText() const
{
    return BuZiel->currentText();
}

void TDestPanel::SetDestText(const QString& text)
{
    // Without the blocker editTextChanged would run BuZielChange(false) for text the user didn't
    // type.
    const QSignalBlocker block(BuZiel);
    BuZiel->setEditText(text);
}

void TDestPanel::SetDestCaret(int pos)
{
    BuZiel->lineEdit()->setCursorPosition(pos);
}

void TDestPanel::FocusDest()
{
    BuZiel->setFocus();
}

void TDestPanel::ShowDestHistory(const QStringList& items, int selected)
{
    const QSignalBlocker block(BuZiel);
    // Saved first because clear also empties the edit text, and adding items to an empty box makes
    // the first one current. With three items, selected = 1 shows the second; -1 or 3 brings the
    // saved text back.
    const QString text = BuZiel->currentText();
    BuZiel->clear();
    BuZiel->addItems(items);
    // Checked against the box rather than the list passed in, since the box drops entries beyond
    // MaxDestHistory.
    if (selected >= 0 && selected < BuZiel->count())
        BuZiel->setCurrentIndex(selected);
    else
        BuZiel->setEditText(text);
}

QStringList TDestPanel::DestHistory() const
{
    QStringList items;
    for (int i = 0; i < BuZiel->count(); ++i)
        items << BuZiel->itemText(i);
    return items;
}

void TDestPanel::SetDestHint(const QString& hint)
{
    BuZiel->setToolTip(hint);
}

void TDestPanel::ShowLocalDestItems(bool local)
{
    // Stored before the signal, so a slot that reads the field sees the new value.
    LocalDestItems = local;
    itmVolume->setVisible(local);
    itmPlaceholder->setVisible(local);
    itmAccount->setVisible(local);
    emit LocalDestItemsChanged(local);
}

void TDestPanel::ShowLogSummary(const QString& text)
{
    paTaskLog->setText(text);
}

// An anchor whose widget is missing falls through to the mouse position, so callers get a usable
// screen point in each case.
QPoint TDestPanel::DestAnchorPos(TDestAnchor anchor) const
{
    switch (anchor) {
    case daToolsBottomLeft:
        return BottomLeftPos(btnDestTools);
    case daToolsBottomRight:
        return BottomRightPos(btnDestTools);
    case daBoxBottomLeft:
        return BottomLeftPos(BuZiel);
    case daDriveId:
        // The panel lives on the settings page of the window.
        if (const QWidget* w = window()->findChild<QWidget*>(u"paDriveId"_s))
            return BottomRightPos(w);
        break;
    case daPhPathBtn:
        if (PhPathBtn)
            return BottomRightPos(PhPathBtn);
        break;
    }
    return QCursor::pos();
}

// --- handlers

void TDestPanel::btnDestToolsClick()
{
    // popup returns at once, unlike exec; the choice arrives later through the triggered signals.
    pmDest->popup(BottomLeftPos(btnDestTools));
}

void TDestPanel::pmComboBoxPopup()
{
    const QLineEdit* line = BuZiel->lineEdit();
    const QClipboard* clipboard = QApplication::clipboard();
    itmPaste->setEnabled(clipboard && !clipboard->text().isEmpty());
    const bool selected = line->hasSelectedText();
    itmCut->setEnabled(selected);
    itmCopy->setEnabled(selected);
    itmDelete->setEnabled(selected);
    // One remaining entry isn't enough: the item needs at least two.
    itmClearList->setEnabled(BuZiel->count() > 1);
}

void TDestPanel::itmCutClick()
{
    Guarded([this] {
        BuZiel->lineEdit()->cut();
        // Cutting changes the text, so BuZielChange(false) has already run through
        // editTextChanged; this call follows with true.
        FEditor.Destination().BuZielChange(true);
    });
}

void TDestPanel::itmCopyClick()
{
    Guarded([this] {
        BuZiel->lineEdit()->copy();
        // Made although copying leaves the text as it was, so no editTextChanged precedes it.
        FEditor.Destination().BuZielChange(true);
    });
}

void TDestPanel::itmPasteClick()
{
    Guarded([this] {
        BuZiel->lineEdit()->paste();
        FEditor.Destination().BuZielChange(true);
    });
}

void TDestPanel::itmDeleteClick()
{
    Guarded([this] {
        // del would remove the character after the caret if nothing were selected; pmComboBoxPopup
        // enables the item just for a selection.
        BuZiel->lineEdit()->del();
        FEditor.Destination().BuZielChange(true);
    });
}

// Watches without consuming: the result of the base class is returned, so the controls still
// handle their events.
bool TDestPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == paTaskLog) {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            Guarded([this] { FEditor.Logs().laTaskLogClick(); });
        return QGroupBox::eventFilter(watched, event);
    }
    // Focus and keys reach the box's line edit, the mouse the box as a whole.
    const bool line = watched == BuZiel->lineEdit();
    if (line || watched == BuZiel) {
        // Read before the line edit handles this event. On a key release it already reflects the
        // key press, which was handled earlier.
        const int caret = BuZiel->lineEdit()->cursorPosition();
        TDestinationEdit& dest = FEditor.Destination();
        const QEvent::Type type = event->type();
        if ((line && type == QEvent::FocusIn) || (!line && type == QEvent::Enter))
            dest.BuZielEnter();
        else if ((line && type == QEvent::FocusOut) || (!line && type == QEvent::Leave))
            dest.BuZielExit(caret);
        else if (line && type == QEvent::KeyRelease)
            dest.BuZielKeyUp(caret);
    }
    return QGroupBox::eventFilter(watched, event);
}

} // namespace qv
