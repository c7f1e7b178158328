/*
 * Builds the main window and links its pages, tray icon and log views to the program object. Side
 * buttons and shortcut keys meet in the same handlers; for the backup, schedule and timer pages
 * these set title and help context, and ShowMainPage swaps the widget in the stack. FPage holds
 * the page in front and decides which shortcuts apply and when the slot being edited must be
 * stored. The "keep running" box, mirrored in the configuration, shapes the exit button and tells
 * closeEvent whether the close button ends the program or hides the window. The constructor must
 * create controls before the routines that fill them.
 */
#include "shell/ui/BuMain.h"

#include "base/BuConsts.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/WinUtils.h"
#include "controls/QvUtilsUi.h"
#include "controls/SelectDlg.h"
#include "controls/WinUtilsUi.h"
#include "controls/ZipImages.h"
#include "files/FileUtils.h"
#include "platform/Gettext.h"
#include "shell/AutoSlots.h"
#include "shell/DeleteTasks.h"
#include "shell/NotifyIcon.h"
#include "shell/StartBackups.h"
#include "shell/TaskSummary.h"
#include "shell/ui/AppListDlg.h"
#include "shell/ui/AutoBackupPage.h"
#include "shell/ui/BackupPage.h"
#include "shell/ui/DeleteTaskDialogs.h"
#include "shell/ui/LogViews.h"
#include "shell/ui/QvStart.h"
#include "shell/ui/StartDlg.h"
#include "shell/ui/TaskbarMenu.h"
#include "shell/ui/ToolsPage.h"
#include "shell/ui/TrayIconUi.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Unscaled sizes, taken as 96 ppi by the constructor's call of ScaleToDpi. The minimum is nine
// tenths of them, 774 by 540.
constexpr int DesignWidth = 860;
constexpr int DesignHeight = 600;

// The slot a digit key stands for: 1 ... 9, and 10 for 0; 0 for any other key. Shifted digits
// of the usual layout count as their digits.
int DigitOf(int key)
{
    // Qt numbers the digit keys consecutively, so the difference is the digit itself: Key_7 gives
    // 7.
    if (key >= Qt::Key_1 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    if (key == Qt::Key_0)
        return 10;
    // With Shift held, the key arrives as the character it types, so the position in this table
    // gives the digit. Ctrl+Shift+3 comes as the number sign, index 2, and returns 3; HandleKey
    // turns that into slot index 12. Six entries are enough because shifted digits above 6 open no
    // slot there.
    static const int shifted[] = {Qt::Key_Exclam, Qt::Key_At,      Qt::Key_NumberSign,
                                  Qt::Key_Dollar, Qt::Key_Percent, Qt::Key_AsciiCircum};
    for (int i = 0; i < 6; ++i)
        if (key == shifted[i])
            return i + 1;
    return 0;
}

} // namespace

// A value outside the listed pages falls through the switch and gives an empty title.
QString MainPageTitle(TMainPage page)
{
    switch (page) {
    case mpBackup:
        return _("Data backups");
    case mpAutoTasks:
        return _("Backup schedules") + u" ("_s + _("Automatic backups") + u")"_s;
    case mpScheduler:
        return _("The user's systemd timers");
    case mpRestore:
        return _("Restore");
    case mpVerify:
        return _("Verify");
    case mpCleanup:
        return _("Cleanup");
    }
    return QString();
}

// The order of the steps matters. The stack must exist before the pages that become its children,
// the main menu before pmiBuRun, pmiBuEdit and pmiQuit are touched, and the status labels before
// ShowCaptions, which ends by writing their texts. Everything created with a parent belongs to
// Qt's object tree; the log views and the tray objects are held by unique pointers.
TBuMainForm::TBuMainForm(TMainProgram& program, QWidget* parent)
    : QMainWindow(parent)
    , DefWidth(DesignWidth)
    , DefHeight(DesignHeight)
    , MinWidth(DesignWidth * 9 / 10)
    , MinHeight(DesignHeight * 9 / 10)
    , PrinterNames([] { return QPrinterInfo::availablePrinterNames(); })
    , FProgram(program)
{
    setObjectName(u"BuMainForm"_s);
    FProgram.SetView(*this);
    FProgram.Config.DefWidth = DefWidth;
    FProgram.Config.DefHeight = DefHeight;
    FProgram.Config.MinWidth = MinWidth;
    FProgram.Config.MinHeight = MinHeight;

    auto* client = new QWidget(this);
    auto* clientLayout = new QHBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    BuildSideButtons();
    clientLayout->addWidget(ButtonPanel);
    auto* right = new QWidget(client);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(6, 0, 6, 0);
    BuildTitlePanel();
    rightLayout->addWidget(pnTitle);
    pcMain = new QStackedWidget(right);
    pcMain->setObjectName(u"pcMain"_s);
    // With no dialogs passed in, the page uses the suite's own.
    BackupPage = new TBackupPage(*this, nullptr, pcMain);
    tsBackup = BackupPage;
    pcMain->addWidget(BackupPage);
    AutoPage = new TAutoBackupPage(*this, FProgram, pcMain);
    tsAutoBackup = AutoPage;
    pcMain->addWidget(AutoPage);
    tsScheduler = NewPage(u"tsScheduler"_s);
    ToolsPage = new TToolTasksPage(*this, pcMain);
    tsTools = ToolsPage;
    pcMain->addWidget(ToolsPage);
    rightLayout->addWidget(pcMain, 1);
    clientLayout->addWidget(right, 1);
    setCentralWidget(client);
    FLogViews = std::make_unique<TLogViews>(FProgram, this);
    FTrayLayer = std::make_unique<TWindowTrayLayer>();
    // A tray click comes from the event loop, so the call is wrapped in RunGuarded, like the
    // saving of settings on close.
    FTrayLayer->Clicked = [this](bool rightButton, QPoint pos) {
        FProgram.RunGuarded([this, rightButton, pos] { FProgram.TrayIconClick(rightButton, pos); });
    };
    FNotifyIcon = std::make_unique<TNotifyIcon>(*FTrayLayer);
    FTaskbarMenu = std::make_unique<TTaskbarMenu>(*this);
    FNotifyIcon->OnBuildTaskMenu = [this] { FTaskbarMenu->BuildTaskMenu(); };
    FProgram.Services().SetNotifyIcon(FNotifyIcon.get());
    BuildMainMenu();
    BackupPage->StartBackups = [this](QPoint pos) { StartBackups(pos); };
    BackupPage->AddSchedule = [this](QPoint pos, const QString& taskName, bool noPrompt) {
        // The qualifier selects the free function of the namespace. The last argument lets it
        // bring the schedule page forward on the slot it reports.
        return qv::AddSchedule(FProgram, pos, taskName, noPrompt,
                               [this](int slot) { ShowAutoBackups(slot); });
    };
    connect(BackupPage, &TBackupPage::TaskButtonsEnabled, this, [this](bool hasTask) {
        pmiBuRun->setEnabled(hasTask);
        pmiBuEdit->setEnabled(hasTask);
    });
    // The connection above hears only later changes of the summary, so the two menu entries get
    // their starting state from the page directly.
    pmiBuRun->setEnabled(BackupPage->Summary().State == ssRead);
    pmiBuEdit->setEnabled(BackupPage->Summary().State == ssRead);

    auto newPanel = [this](const QString& name) {
        auto* panel = new QLabel(this);
        panel->setObjectName(name);
        panel->setTextFormat(Qt::PlainText);
        statusBar()->addWidget(panel);
        return panel;
    };
    sbProgram = newPanel(u"sbProgram"_s);
    sbUser = newPanel(u"sbUser"_s);
    sbPrinter = newPanel(u"sbPrinter"_s);
    statusBar()->setSizeGripEnabled(true);
    ShowCaptions();

    // Installed on the application, so eventFilter sees the events of every object in the main
    // thread and has to sort out those that concern this window.
    qApp->installEventFilter(this);
    WatchMinimizing();
    ShowMainPage(mpBackup);
    SetPageTitle(MainPageTitle(mpBackup));
    SetHelpContext(_("Data backups"), mpBackup);
    UpdateExitButton();
    resize(DefWidth, DefHeight);
    setMinimumSize(MinWidth, MinHeight);
    // The sizes set just above are unscaled. On a 96 ppi monitor this call returns at once, and
    // the status bar then gets its height from showEvent instead.
    ScaleToDpi(96, FormPpi(this));
}

// The log views go first, while the program object they were built on is still whole. The services
// lose their pointer to the notify icon before the members are destroyed, so they are not left
// holding a dangling one; FNotifyIcon itself stays valid through the last line.
TBuMainForm::~TBuMainForm()
{
    CloseSplash();
    FLogViews.reset();
    FProgram.Destroy();
    FProgram.Services().SetNotifyIcon(nullptr);
    FNotifyIcon->RemoveIcon();
}

// Needs pcMain, which becomes the parent and therefore the owner of the new, empty page.
QWidget* TBuMainForm::NewPage(const QString& name)
{
    auto* page = new QWidget(pcMain);
    page->setObjectName(name);
    pcMain->addWidget(page);
    return page;
}

// The buttons get only names and icons here; their texts come from ShowCaptions. A click on a page
// button checks it before its handler runs, so a handler that does not change the page has to put
// the old button back with CheckPageButton.
void TBuMainForm::BuildSideButtons()
{
    ButtonPanel = new QWidget(this);
    ButtonPanel->setObjectName(u"ButtonPanel"_s);
    auto* layout = new QVBoxLayout(ButtonPanel);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* group = new QButtonGroup(ButtonPanel);
    group->setExclusive(true);
    auto newButton = [this, layout](const QString& name, const QString& icon, bool checkable) {
        auto* button = new QToolButton(ButtonPanel);
        button->setObjectName(name);
        button->setIcon(QIcon(u":/qarvon/"_s + icon + u".svg"_s));
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setCheckable(checkable);
        button->setMinimumWidth(96);
        layout->addWidget(button);
        return button;
    };
    sbBackup = newButton(u"sbBackup"_s, u"backup"_s, true);
    sbAuto = newButton(u"sbAuto"_s, u"schedules"_s, true);
    sbTools = newButton(u"sbTools"_s, u"tools"_s, true);
    sbScheduler = newButton(u"sbScheduler"_s, u"timers"_s, true);
    // In an exclusive group, checking one button releases the others. The exit button stays out of
    // it, since it stands for no page.
    for (QToolButton* button : {sbBackup, sbAuto, sbTools, sbScheduler})
        group->addButton(button);
    layout->addStretch(1);
    sbExit = newButton(u"sbExit"_s, u"exit"_s, false);
    sbBackup->setChecked(true);

    connect(sbBackup, &QToolButton::clicked, this,
            [this] { FProgram.RunHandler([this] { sbBackupClick(); }); });
    connect(sbAuto, &QToolButton::clicked, this,
            [this] { FProgram.RunHandler([this] { sbAutoClick(); }); });
    connect(sbTools, &QToolButton::clicked, this,
            [this] { FProgram.RunHandler([this] { sbToolsClick(); }); });
    connect(sbScheduler, &QToolButton::clicked, this,
            [this] { FProgram.RunHandler([this] { sbTaskSchedulerClick(); }); });
    connect(sbExit, &QToolButton::clicked, this, [this] { sbExitClick(); });
}

// Writes the captions of controls built elsewhere, so the side buttons, the title panel and the
// three status labels must all exist before the call.
void TBuMainForm::ShowCaptions()
{
    sbBackup->setText(_("Backups"));
    sbBackup->setToolTip(_("Manage backup tasks"));
    sbAuto->setText(_("Time schedules"));
    sbAuto->setToolTip(_("Configure backup time schedules"));
    sbTools->setText(_("Tools"));
    sbTools->setToolTip(_("Restore, Verify and Cleanup"));
    sbScheduler->setText(_(" Timers "));
    sbScheduler->setToolTip(_("Use the user's systemd timers"));
    sbErrorStatus->setToolTip(_("Errors have occurred"));
    cbSysTray->setText(_("Keep running in background"));
    sbUtils->setToolTip(_("Run utility program"));
    sbMenu->setToolTip(_("Open menu"));
    ShowStatusTexts();
}

void TBuMainForm::BuildTitlePanel()
{
    pnTitle = new QWidget(this);
    pnTitle->setObjectName(u"pnTitle"_s);
    auto* layout = new QHBoxLayout(pnTitle);
    layout->setContentsMargins(0, 4, 0, 4);
    laPageTitle = new QLabel(pnTitle);
    laPageTitle->setObjectName(u"laPageTitle"_s);
    laPageTitle->setTextFormat(Qt::PlainText);
    QFont font = laPageTitle->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    laPageTitle->setFont(font);
    layout->addWidget(laPageTitle);
    sbErrorStatus = new QToolButton(pnTitle);
    sbErrorStatus->setObjectName(u"sbErrorStatus"_s);
    sbErrorStatus->setIcon(QIcon(u":/qarvon/error-status.svg"_s));
    sbErrorStatus->setIconSize(QSize(24, 24));
    sbErrorStatus->setAutoRaise(true);
    // Hidden until sbBackupClick finds a positive error count.
    sbErrorStatus->setVisible(false);
    layout->addWidget(sbErrorStatus);
    layout->addStretch(1);
    cbSysTray = new QCheckBox(pnTitle);
    cbSysTray->setObjectName(u"cbSysTray"_s);
    layout->addWidget(cbSysTray);
    auto newButton = [this, layout](const QString& name, const QString& icon) {
        auto* button = new QToolButton(pnTitle);
        button->setObjectName(name);
        button->setIcon(QIcon(u":/qarvon/"_s + icon + u".svg"_s));
        button->setIconSize(QSize(24, 24));
        button->setAutoRaise(true);
        layout->addWidget(button);
        return button;
    };
    sbUtils = newButton(u"sbUtils"_s, u"utils"_s);
    sbMenu = newButton(u"sbMenu"_s, u"menu"_s);

    connect(sbErrorStatus, &QToolButton::clicked, this,
            [this] { FProgram.RunHandler([this] { sbErrorStatusClick(); }); });
    // Only the user's click counts: the program ticks the box itself when a slot needs it.
    connect(cbSysTray, &QCheckBox::clicked, this, [this](bool checked) {
        // While the window is hidden, a click changes neither the waiting state nor the
        // configuration.
        if (!isVisible())
            return;
        // WaitActive decides in closeEvent whether the schedule timer starts once the window
        // hides; Config.SysTray is what showEvent puts back into the box.
        FProgram.WaitActive = checked;
        FProgram.Config.SysTray = checked;
        UpdateExitButton();
    });
    connect(sbUtils, &QToolButton::clicked, this, [this] { sbUtilsClick(); });
    connect(sbMenu, &QToolButton::clicked, this, [this] { sbMenuClick(); });
}

// Switches the stack and FPage only. Title, help context and, except for the tool pages, the side
// button are left to the caller. Restore, Verify and Cleanup share one widget, so they differ here
// only by the value kept in FPage.
void TBuMainForm::ShowMainPage(TMainPage page)
{
    // Leaving the page of the slots: what it shows is stored, and no slot is shown there any
    // longer.
    if (FPage == mpAutoTasks && page != mpAutoTasks) {
        // Must run while AutoTaskNr still names the slot on display; the -1 that follows marks
        // that none is shown.
        AutoPage->StoreAutoTask(FProgram.AutoTaskNr);
        FProgram.AutoTaskNr = -1;
    }
    FPage = page;
    // The error icon belongs to the backup page.
    if (page != mpBackup)
        sbErrorStatus->setVisible(false);
    switch (page) {
    case mpBackup:
        pcMain->setCurrentWidget(tsBackup);
        break;
    case mpAutoTasks:
        pcMain->setCurrentWidget(tsAutoBackup);
        break;
    case mpScheduler:
        pcMain->setCurrentWidget(tsScheduler);
        break;
    case mpRestore:
    case mpVerify:
    case mpCleanup:
        pcMain->setCurrentWidget(tsTools);
        // sbToolsClick has taken back the check that the click made, so the button is pressed
        // here, when the page really comes forward.
        sbTools->setChecked(true);
        break;
    }
}

void TBuMainForm::SetPageTitle(const QString& title)
{
    laPageTitle->setText(title);
}

void TBuMainForm::SetHelpContext(const QString& caption, int page)
{
    FHelpCaption = caption;
    FHelpTopic = page;
}

void TBuMainForm::sbBackupClick()
{
    sbBackup->setChecked(true);
    // Set before the page change, which hides the icon only for the other pages and so leaves it
    // alone here.
    sbErrorStatus->setVisible(ErrorCount > 0);
    SetPageTitle(MainPageTitle(mpBackup));
    SetHelpContext(_("Data backups"), mpBackup);
    ShowMainPage(mpBackup);
    if (SelectCurrentBackupTask())
        return;
    // Comment lines do not count as tasks: a list holding nothing but comments is treated like an
    // empty one. One real task is enough to stop here, even though none could be selected.
    for (const TTaskListItem& item : std::as_const(FProgram.MyBackups))
        if (!item.Comment)
            return;
    // Nothing to choose from yet: a folder without tasks leads to a new one, else to the
    // tasks that lie there.
    if (CountFilesInDir(ActiveTaskDir, false, u"buj"_s) == 0)
        NewBackupTask();
    else
        OpenBackupTasks();
}

// Opens the slot found for the current task. A negative search result ends up as slot 0 in
// ShowAutoBackups.
void TBuMainForm::sbAutoClick()
{
    ShowAutoBackups(FProgram.AutoTaskIndexOf(FProgram.CurrentTask, 0));
}

// Slot is a zero-based index, so Ctrl+1 arrives as 0. Negative values become 0, but there is no
// upper limit here, so callers must pass an existing slot. The list is refreshed before the slot
// is shown.
void TBuMainForm::ShowAutoBackups(int slot)
{
    sbAuto->setChecked(true);
    SetPageTitle(MainPageTitle(mpAutoTasks));
    SetHelpContext(_("Backup schedules"), mpAutoTasks);
    // Coming from another page, no slot is on display and there is nothing to store. If the page
    // is already in front, ShowMainPage would store nothing, so the edits of the slot shown are
    // stored here before another replaces them.
    if (FPage != mpAutoTasks)
        ShowMainPage(mpAutoTasks);
    else
        AutoPage->StoreAutoTask(FProgram.AutoTaskNr);
    if (slot < 0)
        slot = 0;
    AutoPage->UpdateSchedules(slot);
    AutoPage->ShowAutoTask(slot);
    AutoPage->UpdateSlotButtonHints();
}

void TBuMainForm::ShowTaskScheduler(int taskIndex)
{
    if (!FProgram.SchedulerAvailable) {
        // The click has already checked the scheduler button although the page does not change.
        // The old button is pressed again before the message opens, so the two agree while it is
        // up.
        CheckPageButton();
        ErrorDialog(FProgram.Services().TaskSchedulerErrorText(FProgram.TaskSchedStatus));
        return;
    }
    sbScheduler->setChecked(true);
    SetPageTitle(MainPageTitle(mpScheduler));
    SetHelpContext(MainPageTitle(mpScheduler), mpScheduler);
    ShowMainPage(mpScheduler);
    (void)taskIndex;
}

void TBuMainForm::sbTaskSchedulerClick()
{
    ShowTaskScheduler(BackupPage->SchedIndex());
}

void TBuMainForm::sbToolsClick()
{
    // The Tools page presses its button itself once it is shown.
    CheckPageButton();
    FProgram.Services().ShowTools(-1);
}

// Brings the side buttons back into line with FPage. Calling setChecked emits no clicked signal,
// so no page handler runs, and the exclusive group releases the wrongly pressed button.
void TBuMainForm::CheckPageButton()
{
    switch (FPage) {
    case mpBackup:
        sbBackup->setChecked(true);
        break;
    case mpAutoTasks:
        sbAuto->setChecked(true);
        break;
    case mpScheduler:
        sbScheduler->setChecked(true);
        break;
    case mpRestore:
    case mpVerify:
    case mpCleanup:
        sbTools->setChecked(true);
        break;
    }
}

// Also reached by Escape, so that key follows the "keep running" box too.
void TBuMainForm::sbExitClick()
{
    FProgram.EndProgram(cbSysTray->isChecked());
}

void TBuMainForm::PopupBelow(QMenu* menu, QToolButton* button)
{
    if (menu->isEmpty())
        return;
    // The menu hangs from the button's bottom-right corner with the right edges aligned: a corner
    // at x 1000 and a menu 180 wide put its left edge at 820. This keeps a menu at the window's
    // right side from starting beyond the button.
    const QPoint corner = button->mapToGlobal(QPoint(button->width(), button->height()));
    menu->popup(QPoint(corner.x() - menu->sizeHint().width(), corner.y()));
}

void TBuMainForm::sbMenuClick()
{
    PopupBelow(pmMain, sbMenu);
}

void TBuMainForm::sbUtilsClick()
{
    PopupBelow(pmUtils, sbUtils);
}

void TBuMainForm::sbErrorStatusClick()
{
    TChoiceRequest request;
    request.Pos = CenterOnMainForm;
    request.Title = ProgramTitle();
    request.Caption
        = _("Errors have occurred during backups!\r\nDo you want to display the error log?");
    request.Type = mtConfirmation;
    request.Buttons = {_("Yes"), _("Ignore")};
    // The answer is the index of the button: 0 for "Yes", 1 for "Ignore". A negative answer leaves
    // the error count and the icon as they are, so the user can come back to them.
    const int answer = Prompts().Choice(request);
    if (answer < 0)
        return;
    // Both answers acknowledge the errors. With the count at zero, sbBackupClick does not bring
    // the icon back until new errors are counted.
    ErrorCount = 0;
    if (answer == 0)
        ShowErrorLog();
    sbErrorStatus->setVisible(false);
    FProgram.Services().ResetTrayIcon();
}

// --- what the pages serve (until they are put in, the least of it)

bool TBuMainForm::SelectCurrentBackupTask()
{
    return BackupPage->SelectCurrentBackupTask();
}

void TBuMainForm::NewBackupTask()
{
    BackupPage->NewTask();
}

void TBuMainForm::OpenBackupTasks()
{
    BackupPage->OpenTasks();
}

// Collects what the start routine needs from the backup page: the corner for its questions, the
// button's text as title, and callbacks for making a new task and refreshing the summary. The
// selected task files are read at the moment of the call.
void TBuMainForm::StartBackups(QPoint pos)
{
    FProgram.RunHandler([this, pos] {
        TStartBackupsPage page;
        page.Pos = pos;
        page.Title = BackupPage->bbBuStart->text();
        page.NewTask = [this] { BackupPage->NewTask(); };
        page.ShowSummary = [this] { BackupPage->lbMyBackupsClick(); };
        StartSelectedBackups(FProgram, BackupPage->SelectedTaskFiles(), page);
    });
}

void TBuMainForm::UpdateSchedules(int selIndex)
{
    AutoPage->UpdateSchedules(selIndex);
}

void TBuMainForm::ShowErrorLog()
{
    FLogViews->ShowErrorLogClick();
}

void TBuMainForm::ShowLog(const QString& logName, bool modal)
{
    FLogViews->ShowLog(logName, modal);
}

void TBuMainForm::CloseLogView()
{
    FLogViews->CloseLogView();
}

bool TBuMainForm::KeepRunning() const
{
    return cbSysTray->isChecked();
}

void TBuMainForm::SetKeepRunning(bool on)
{
    // Setting the box from code does not emit clicked, so the handler in BuildTitlePanel stays
    // silent; the configuration and the exit button have to be updated here. WaitActive is left
    // unchanged.
    cbSysTray->setChecked(on);
    FProgram.Config.SysTray = on;
    UpdateExitButton();
}

// The exit button and the menu's quit entry carry the same hint, so the main menu must have been
// built before the first call. Call this after each change of the box.
void TBuMainForm::UpdateExitButton()
{
    const bool standby = cbSysTray->isChecked();
    sbExit->setIcon(QIcon(standby ? u":/qarvon/standby.svg"_s : u":/qarvon/exit.svg"_s));
    sbExit->setText(standby ? _("Standby") : _("End"));
    const QString hint = standby ? _("Move Quillon to background") : _("Close Quillon");
    sbExit->setToolTip(hint);
    pmiQuit->setText(hint);
}

void TBuMainForm::SetPanelText(QLabel* panel, const QString& text)
{
    panel->setText(text);
    // The width is fixed to the text just set, so it has to be computed anew whenever the text or
    // the resolution changes. At 96 ppi a text 100 pixels wide gets a panel of 125.
    panel->setFixedWidth(TextWidthInFont(text, panel->font()) + Scaled(25));
}

void TBuMainForm::ShowStatusBar()
{
    statusBar()->setFixedHeight(Scaled(26));
    // A reference, so the printer chosen below is written straight into the program settings.
    QString& printer = ProgramSettings.PrinterSettings.PrtName;
    if (printer.isEmpty()) {
        // Printers are asked for only while none is set. An empty PrinterNames function counts as
        // no printers, and the panel then says so.
        const QStringList printers = PrinterNames ? PrinterNames() : QStringList();
        if (!printers.isEmpty()) {
            // Printers came since the settings were made: the first one is taken, and the
            // user is shown where to choose another.
            printer = printers.first();
            FProgram.Services().ShowPreferences(6);
        }
    }
    ShowStatusTexts();
}

void TBuMainForm::ShowStatusTexts()
{
    SetPanelText(sbProgram, ProgramTitleText(4));
    SetPanelText(sbUser, UserNameText());
    const QString& printer = ProgramSettings.PrinterSettings.PrtName;
    SetPanelText(sbPrinter,
                 printer.isEmpty() ? _("No printer available") : _("Printer") + u": "_s + printer);
}

// Moves the window from one resolution to another. Equal or non-positive values change nothing.
// FPpi is set first because Scaled reads it.
void TBuMainForm::ScaleToDpi(int oldDpi, int newDpi)
{
    if (oldDpi == newDpi || oldDpi <= 0 || newDpi <= 0)
        return;
    FPpi = newDpi;
    // The size is read before the minimum changes, because a larger minimum can enlarge the window
    // at once. Going from 96 to 144 ppi, the minimum width rises from 774 to 1161; a window 860
    // wide would be pushed to 1161 and then scaled to about 1741 instead of 1290.
    const QSize client = size();
    // Always computed from the unscaled minimum, so rounding does not add up over several monitor
    // changes. It comes before the resize, since on the way to a lower resolution the old minimum
    // would hold the window too large.
    setMinimumSize(Scaled(MinWidth), Scaled(MinHeight));
    resize(ScaleBetweenPpi(client.width(), oldDpi, newDpi),
           ScaleBetweenPpi(client.height(), oldDpi, newDpi));
    ShowStatusBar();
}

int TBuMainForm::Scaled(int value) const
{
    return ScaleToPpi(value, FPpi);
}

void TBuMainForm::MonitorChanged()
{
    // A move between monitors of equal resolution ends in ScaleToDpi's first test and leaves the
    // size alone.
    ScaleToDpi(FPpi, FormPpi(this));
}

void TBuMainForm::ShowMainWindow(TMainPage page)
{
    // If the window was hidden, showEvent runs first and stops the schedule timer; the page is
    // chosen afterwards.
    showNormal();
    BringToFront();
    // The page is shown as its side button shows it: the backup page with the current task
    // selected, the slot page on the current task's slot.
    FProgram.RunHandler([this, page] {
        switch (page) {
        case mpBackup:
            sbBackupClick();
            break;
        case mpAutoTasks:
            sbAutoClick();
            break;
        case mpScheduler:
            sbTaskSchedulerClick();
            break;
        case mpRestore:
        case mpVerify:
        case mpCleanup:
            // Relies on mpRestore, mpVerify and mpCleanup being consecutive: they give 0, 1 and 2,
            // the same numbers that Ctrl+R, Ctrl+V and Ctrl+C pass.
            FProgram.Services().ShowTools(page - mpRestore);
            break;
        }
    });
}

void TBuMainForm::BringToFront()
{
    raise();
    activateWindow();
}

void TBuMainForm::ShowSplash(const QString& version, const QString& notice, const QString& hint)
{
    // The start screen is created on the first call and reused by later ones, until CloseSplash
    // destroys it.
    if (!FSplash)
        FSplash = std::make_unique<TStartScreen>();
    FSplash->ShowMsg(version, notice, hint);
}

void TBuMainForm::CloseSplash()
{
    FSplash.reset();
}

bool TBuMainForm::IsSplashVisible() const
{
    return FSplash && FSplash->isVisible();
}

int TBuMainForm::IconStyleSource() const
{
    return GetIconStyleSource();
}

int TBuMainForm::IconStyle() const
{
    return GetIconStyle();
}

int TBuMainForm::ShowStartDialog(const QString& title, const QString& taskName)
{
    // Without the qualifier the name would find this method itself, which hides the free function.
    return qv::ShowStartDialog(title, taskName, &FProgram.AutoTasks);
}

void TBuMainForm::showEvent(QShowEvent* event)
{
    // Where and how large the user left it, kept inside the work area of today's monitors.
    RestoreForm(FProgram.Config.FormPos, this);
    QMainWindow::showEvent(event);
    FProgram.AppMinimized = false;
    // The native window may not exist yet, hence the null test. This event comes again on each
    // showing, and the unique connection keeps MonitorChanged from being called several times for
    // one move.
    if (QWindow* handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, &TBuMainForm::MonitorChanged,
                Qt::UniqueConnection);
    // While the window is shown the user starts the slots; the timer runs again when it hides.
    FProgram.tmSchedule.stop();
    setWindowTitle(ProgramTitle() + u" - "_s + _("Control Panel"));
    // The configuration is the source here. The clicked handler does not run for this, so the exit
    // button is updated separately.
    cbSysTray->setChecked(FProgram.Config.SysTray);
    UpdateExitButton();
    ShowStatusBar();
    if (FPage == mpBackup)
        FProgram.RunHandler([this] { SelectCurrentBackupTask(); });
    if (ProgramSettings.LogSettings.LogDelSettings.Auto == 2)
        FProgram.Services().DeleteOldLogFiles();
}

void TBuMainForm::StoreWindowState()
{
    // What the slot page shows is part of the settings written now.
    if (FPage == mpAutoTasks)
        AutoPage->StoreAutoTask(FProgram.AutoTaskNr);
    // The position goes into the configuration before SaveToIni, otherwise the file would keep the
    // previous one.
    StoreForm(FProgram.Config.FormPos, this);
    // A settings file that cannot be written must not keep the window from closing.
    FProgram.RunGuarded([this] { FProgram.SaveToIni(); });
}

// Either ends the program or sends it to the background. With the box ticked, the window's close
// button sets GoStandby, so the event is refused and the window only hides. With the box clear, or
// with DownTask set whatever the box says, the event is accepted and the application quits. A
// window that is already hidden skips the storing of its state.
void TBuMainForm::closeEvent(QCloseEvent* event)
{
    TMainProgram& p = FProgram;
    p.Services().RemoveTrayIcon();
    if (isVisible()) {
        // Closed by the window's own close button: the check box says whether the program
        // waits in the background (the program's own closes say it themselves).
        if (event->spontaneous())
            p.EndActions.GoStandby = cbSysTray->isChecked();
        StoreWindowState();
    }
    // The log viewer belongs to the window: it goes also when the window only hides. The help
    // opens in the desktop's browser, which is not the program's to close.
    FLogViews->CloseLogView();
    if (p.EndActions.DownTask || !p.EndActions.GoStandby) {
        // The program ends; its end action follows when the window is destroyed. The windows
        // of the tools keep their settings after the program's own.
        if (!FToolSettingsSaved) {
            // A close event can arrive more than once on the way out; the flag, set before the
            // saving starts, keeps the tool settings from being written again.
            FToolSettingsSaved = true;
            p.RunGuarded([&p] { p.ToolEntries().SaveSettings(); });
        }
        event->accept();
        // Accepting the event only closes the window; this is what ends the event loop.
        QCoreApplication::quit();
        return;
    }
    // The program waits in the background for its automatic backups.
    event->ignore();
    hide();
    // The wish for standby holds for one close only. Left set, it would turn a later close that
    // asks for nothing into another hiding.
    p.EndActions.GoStandby = false;
    p.Services().BuildTaskMenu();
    p.Services().ShowTrayIcon(QString(), ProgramTitleText(3),
                              ProgramSettings.ViewSettings.ShowNotifications
                                  ? _("will remain active to perform scheduled backups!")
                                  : QString());
    // The counterpart of the stop in showEvent: with the window hidden, the timer runs only if the
    // program is to wait for its schedules.
    if (p.WaitActive)
        p.tmSchedule.start();
    else
        p.tmSchedule.stop();
}

// Returns true when the key is used up, so callers pass on only the rest. The backup page's
// shortcuts count only while FPage says it is in front; the others work on all pages.
bool TBuMainForm::HandleKey(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const int key = event->key();
    if (key == Qt::Key_Escape && !ctrl && !alt) {
        sbExitClick();
        return true;
    }
    if (key == Qt::Key_F10 && !ctrl && !alt) {
        sbMenuClick();
        return true;
    }
    if (alt && !ctrl && FPage == mpBackup) {
        switch (key) {
        case Qt::Key_Down:
            BackupPage->bbBuDown->click();
            return true;
        case Qt::Key_Up:
            BackupPage->bbBuUp->click();
            return true;
        case Qt::Key_B:
            // The key is used up even when the button is disabled, so it does not reach the
            // focused control instead.
            if (BackupPage->bbBuStart->isEnabled())
                BackupPage->bbBuStart->click();
            return true;
        case Qt::Key_L:
            if (BackupPage->bbBuViewLog->isEnabled())
                BackupPage->bbBuViewLog->click();
            return true;
        default:
            break;
        }
    }
    if (ctrl && !alt && key == Qt::Key_E && FPage == mpBackup) {
        FProgram.RunHandler([this] { BackupPage->EditCurrentBackupTask(0); });
        return true;
    }
    if (alt && !ctrl && (mods & Qt::KeypadModifier) && key >= Qt::Key_1 && key <= Qt::Key_6) {
        // Keypad 1 to 6 give the indices 10 to 15, the same slots as Ctrl+Shift with these digits.
        FProgram.RunHandler([this, key] { ShowAutoBackups(9 + key - Qt::Key_0); });
        return true;
    }
    if (ctrl && !alt) {
        // Plain Ctrl covers the first ten slots: Ctrl+1 gives index 0 and Ctrl+0, read as digit
        // 10, gives index 9. With Shift, 1 to 6 continue at 10 to 15. Shifted digits above 6 match
        // neither test and end as unhandled.
        const int digit = DigitOf(key);
        if (digit > 0 && shift && digit <= 6) {
            FProgram.RunHandler([this, digit] { ShowAutoBackups(9 + digit); });
            return true;
        }
        if (digit > 0 && !shift) {
            FProgram.RunHandler([this, digit] { ShowAutoBackups(digit - 1); });
            return true;
        }
        switch (key) {
        case Qt::Key_A:
            FProgram.RunHandler([this] { ShowAutoBackups(0); });
            return true;
        case Qt::Key_B:
            FProgram.RunHandler([this] { sbBackupClick(); });
            return true;
        case Qt::Key_R:
            FProgram.RunHandler([this] { FProgram.Services().ShowTools(0); });
            return true;
        case Qt::Key_V:
            FProgram.RunHandler([this] { FProgram.Services().ShowTools(1); });
            return true;
        case Qt::Key_C:
            FProgram.RunHandler([this] { FProgram.Services().ShowTools(2); });
            return true;
        case Qt::Key_P:
            FProgram.RunHandler([this] { sbTaskSchedulerClick(); });
            return true;
        default:
            break;
        }
    }
    return false;
}

// Serves keys that reach the window itself, which eventFilter leaves out.
void TBuMainForm::keyPressEvent(QKeyEvent* event)
{
    if (!HandleKey(event))
        QMainWindow::keyPressEvent(event);
}

bool TBuMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // The window's keys come first, whichever of its controls has the focus; copying,
    // pasting and selecting all stay with the text fields.
    if (event->type() == QEvent::KeyPress && watched != this && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == this) {
        // The type test above makes this cast valid. Dialogs and other top-level windows have a
        // different window(), so their keys pass through untouched.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool textField = qobject_cast<QLineEdit*>(watched)
            || qobject_cast<QPlainTextEdit*>(watched) || qobject_cast<QTextEdit*>(watched)
            || qobject_cast<QAbstractSpinBox*>(watched);
        // The modifiers must be exactly Ctrl. In a text field Ctrl+C therefore copies instead of
        // opening the tool that HandleKey assigns to it, while Ctrl+Shift+C still goes to the
        // window.
        const bool editKey = key->modifiers() == Qt::ControlModifier
            && (key->key() == Qt::Key_A || key->key() == Qt::Key_C || key->key() == Qt::Key_V);
        if (!(textField && editKey) && HandleKey(key))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace qv
