#include "shell/ui/BuMain.h"

#include "base/BuConsts.h"
#include "base/QvUtils.h"
#include "base/WinUtils.h"
#include "controls/QvUtilsUi.h"
#include "controls/WinUtilsUi.h"
#include "controls/ZipImages.h"
#include "platform/Gettext.h"
#include "shell/ui/QvStart.h"
#include "shell/ui/StartDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPrinterInfo>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr int DesignWidth = 860;
constexpr int DesignHeight = 600;

// The slot a digit key stands for: 1 ... 9, and 10 for 0; 0 for any other key. Shifted digits
// of the usual layout count as their digits.
int DigitOf(int key)
{
    if (key >= Qt::Key_1 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    if (key == Qt::Key_0)
        return 10;
    static const int shifted[] = {Qt::Key_Exclam, Qt::Key_At,      Qt::Key_NumberSign,
                                  Qt::Key_Dollar, Qt::Key_Percent, Qt::Key_AsciiCircum};
    for (int i = 0; i < 6; ++i)
        if (key == shifted[i])
            return i + 1;
    return 0;
}

} // namespace

QString MainPageTitle(TMainPage page)
{
    switch (page) {
    case mpBackup:
        return _("Backup tasks");
    case mpAutoTasks:
        return _("Automatic backups");
    case mpScheduler:
        return _("Windows Task Scheduler");
    case mpRestore:
        return _("Restore");
    case mpVerify:
        return _("Verify");
    case mpCleanup:
        return _("Cleanup");
    }
    return QString();
}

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

    auto* pages = new QWidget(this);
    pages->setObjectName(u"pcMain"_s);
    auto* layout = new QVBoxLayout(pages);
    laPageTitle = new QLabel(pages);
    laPageTitle->setObjectName(u"laPageTitle"_s);
    laPageTitle->setTextFormat(Qt::PlainText);
    QFont font = laPageTitle->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    laPageTitle->setFont(font);
    layout->addWidget(laPageTitle);
    layout->addStretch(1);
    setCentralWidget(pages);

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

    ShowMainPage(mpBackup);
    resize(DefWidth, DefHeight);
    setMinimumSize(MinWidth, MinHeight);
    ScaleToDpi(96, FormPpi(this));
}

TBuMainForm::~TBuMainForm()
{
    CloseSplash();
    FProgram.Destroy();
}

void TBuMainForm::ShowMainPage(TMainPage page)
{
    // Leaving the page of the slots: none is shown there any longer.
    if (FPage == mpAutoTasks && page != mpAutoTasks)
        FProgram.AutoTaskNr = -1;
    FPage = page;
    laPageTitle->setText(MainPageTitle(page));
}

void TBuMainForm::ShowAutoBackups(int slot)
{
    ShowMainPage(mpAutoTasks);
    FProgram.AutoTaskNr = slot - 1;
}

void TBuMainForm::SetPanelText(QLabel* panel, const QString& text)
{
    panel->setText(text);
    panel->setFixedWidth(TextWidthInFont(text, panel->font()) + Scaled(25));
}

void TBuMainForm::ShowStatusBar()
{
    statusBar()->setFixedHeight(Scaled(26));
    SetPanelText(sbProgram, ProgramTitleText(4));
    SetPanelText(sbUser, UserNameText());
    QString& printer = ProgramSettings.PrinterSettings.PrtName;
    if (printer.isEmpty()) {
        const QStringList printers = PrinterNames ? PrinterNames() : QStringList();
        if (!printers.isEmpty()) {
            // Printers came since the settings were made: the first one is taken, and the
            // user is shown where to choose another.
            printer = printers.first();
            FProgram.Services().ShowPreferences(6);
        }
    }
    SetPanelText(sbPrinter,
                 printer.isEmpty() ? _("No printer available") : _("Printer") + u": "_s + printer);
}

void TBuMainForm::ScaleToDpi(int oldDpi, int newDpi)
{
    if (oldDpi == newDpi || oldDpi <= 0 || newDpi <= 0)
        return;
    FPpi = newDpi;
    const QSize client = size();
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
    ScaleToDpi(FPpi, FormPpi(this));
}

void TBuMainForm::ShowMainWindow(TMainPage page)
{
    ShowMainPage(page);
    showNormal();
    BringToFront();
}

void TBuMainForm::BringToFront()
{
    raise();
    activateWindow();
}

void TBuMainForm::ShowSplash(const QString& version, const QString& notice, const QString& hint)
{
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
    return qv::ShowStartDialog(title, taskName, &FProgram.AutoTasks);
}

void TBuMainForm::showEvent(QShowEvent* event)
{
    // Where and how large the user left it, kept inside the work area of today's monitors.
    RestoreForm(FProgram.Config.FormPos, this);
    QMainWindow::showEvent(event);
    FProgram.AppMinimized = false;
    if (QWindow* handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, &TBuMainForm::MonitorChanged,
                Qt::UniqueConnection);
    // While the window is shown the user starts the slots; the timer runs again when it hides.
    FProgram.tmSchedule.stop();
    setWindowTitle(ProgramTitle() + u" - "_s + _("Control Panel"));
    ShowStatusBar();
    if (ProgramSettings.LogSettings.LogDelSettings.Auto == 2)
        FProgram.Services().DeleteOldLogFiles();
}

void TBuMainForm::closeEvent(QCloseEvent* event)
{
    TMainProgram& p = FProgram;
    p.Services().RemoveTrayIcon();
    if (isVisible()) {
        StoreForm(p.Config.FormPos, this);
        // A settings file that cannot be written must not keep the window from closing.
        p.RunGuarded([&p] { p.SaveToIni(); });
    }
    if (p.EndActions.DownTask || !p.EndActions.GoStandby) {
        // The program ends; its end action follows when the window is destroyed.
        event->accept();
        QCoreApplication::quit();
        return;
    }
    // The program waits in the background for its automatic backups.
    event->ignore();
    hide();
    p.EndActions.GoStandby = false;
    p.Services().BuildTaskMenu();
    p.Services().ShowTrayIcon(QString(), ProgramTitleText(3),
                              ProgramSettings.ViewSettings.ShowNotifications
                                  ? _("will remain active to perform scheduled backups!")
                                  : QString());
    if (p.WaitActive)
        p.tmSchedule.start();
    else
        p.tmSchedule.stop();
}

void TBuMainForm::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const int key = event->key();
    if (key == Qt::Key_Escape && !ctrl && !alt) {
        close();
        return;
    }
    if (alt && !ctrl && (mods & Qt::KeypadModifier) && key >= Qt::Key_1 && key <= Qt::Key_6) {
        ShowAutoBackups(10 + key - Qt::Key_0);
        return;
    }
    if (ctrl && !alt) {
        const int digit = DigitOf(key);
        if (digit > 0 && shift && digit <= 6) {
            ShowAutoBackups(10 + digit);
            return;
        }
        if (digit > 0 && !shift) {
            ShowAutoBackups(digit);
            return;
        }
        switch (key) {
        case Qt::Key_A:
            ShowAutoBackups(1);
            return;
        case Qt::Key_B:
            ShowMainPage(mpBackup);
            return;
        case Qt::Key_R:
            ShowMainPage(mpRestore);
            return;
        case Qt::Key_V:
            ShowMainPage(mpVerify);
            return;
        case Qt::Key_C:
            ShowMainPage(mpCleanup);
            return;
        case Qt::Key_P:
            ShowMainPage(mpScheduler);
            return;
        default:
            break;
        }
    }
    QMainWindow::keyPressEvent(event);
}

} // namespace qv
