// The main window of the main program: the Control Panel with its page area and status bar,
// the owner of the splash screen and the start dialog. It shows the program control's state
// and hands what the user does to it; closing it ends the program unless it is to wait in the
// background.
#pragma once

#include "shell/MainProgram.h"
#include "shell/ui/MainPages.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;

namespace qv {

class TAutoBackupPage;
class TBackupPage;
class TLogViews;
class TStartScreen;
class TToolTasksPage;

// The title of a page of the main window.
QString MainPageTitle(TMainPage page);

class TBuMainForm : public QMainWindow, public TMainWindowView, public TMainPageHost
{
    Q_OBJECT

public:
    // The window of Program, which it hands itself to as its view; Program must outlive it.
    explicit TBuMainForm(TMainProgram& program, QWidget* parent = nullptr);
    // The program's end (its end action included) follows the window's destruction.
    ~TBuMainForm() override;

    // --- TMainPageHost
    TMainProgram& Program() const override { return FProgram; }
    TMainPage Page() const override { return FPage; }
    void ShowMainPage(TMainPage page) override;
    void SetPageTitle(const QString& title) override;
    void SetHelpContext(const QString& caption, int page) override;
    void ShowBackupTasks() override { sbBackupClick(); }
    void ShowAutoBackups(int slot) override;
    void ShowTaskScheduler(int taskIndex) override;
    bool SelectCurrentBackupTask() override;
    void UpdateSchedules(int selIndex) override;
    bool KeepRunning() const override;
    void SetKeepRunning(bool on) override;
    void ShowLog(const QString& logName, bool modal) override;
    void CloseLogView() override;

    // The caption and page number of the context-help item.
    QString HelpCaption() const { return FHelpCaption; }
    int HelpTopic() const { return FHelpTopic; }
    // The quit button and menu item as "Standby" while the program keeps running in the
    // background, else as "End".
    void UpdateExitButton();

    // --- the side buttons and the title panel
    void sbBackupClick();
    void sbAutoClick();
    void sbTaskSchedulerClick();
    void sbToolsClick();
    void sbExitClick();
    void sbMenuClick();
    void sbUtilsClick();
    void sbErrorStatusClick();
    // Fills the three panels of the status bar.
    void ShowStatusBar();
    // Rescales the window for a monitor of another density: client size and smallest size,
    // and the status bar anew.
    void ScaleToDpi(int oldDpi, int newDpi);

    // --- TMainWindowView
    void ShowMainWindow(TMainPage page) override;
    bool IsMainWindowVisible() const override { return isVisible(); }
    void BringToFront() override;
    bool IsEditorVisible() const override { return EditorVisible && EditorVisible(); }
    void CloseMainWindow() override { close(); }
    void ShowSplash(const QString& version, const QString& notice, const QString& hint) override;
    void CloseSplash() override;
    bool IsSplashVisible() const override;
    int ShowStartDialog(const QString& title, const QString& taskName) override;
    // The icon sets' own answer: the icon style in force and where it came from.
    int IconStyleSource() const override;
    int IconStyle() const override;

    TStartScreen* Splash() const { return FSplash.get(); }

    // Client size of the design and the smallest size the window can be given, at 96 ppi.
    int DefWidth, DefHeight, MinWidth, MinHeight;
    // The task editor is shown (set by the program once the editor window exists).
    std::function<bool()> EditorVisible;
    // The printers the system offers (tests give their own).
    std::function<QStringList()> PrinterNames;

    QWidget* ButtonPanel;
    QToolButton* sbBackup;
    QToolButton* sbAuto;
    QToolButton* sbTools;
    QToolButton* sbScheduler;
    QToolButton* sbExit;
    QWidget* pnTitle;
    QLabel* laPageTitle;
    QToolButton* sbErrorStatus;
    QCheckBox* cbSysTray;
    QToolButton* sbUtils;
    QToolButton* sbMenu;
    QMenu* pmMain;
    QMenu* pmUtils;
    QAction* pmiQuit;
    QAction* pmiDelete;
    QAction* pmiBuRun;
    QAction* pmiBuEdit;
    QAction* pmiEditCurrentLog;
    QStackedWidget* pcMain;
    QWidget* tsBackup;
    TBackupPage* BackupPage;
    QWidget* tsAutoBackup;
    TAutoBackupPage* AutoPage;
    QWidget* tsScheduler;
    QWidget* tsTools;
    TToolTasksPage* ToolsPage;
    QLabel* sbProgram;
    QLabel* sbUser;
    QLabel* sbPrinter;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A key of the window's table; false when it is none.
    bool HandleKey(QKeyEvent* event);
    // The side button of the page shown is the pressed one (after a switch was refused).
    void CheckPageButton();
    void BuildSideButtons();
    void BuildTitlePanel();
    void BuildMainMenu();
    // A page of pcMain; the pages of later parts show what is missing.
    QWidget* NewPage(const QString& name);
    // The selected backup tasks started, with Pos the corner for the questions.
    void StartBackups(QPoint pos);
    void NewBackupTask();
    void OpenBackupTasks();
    void ShowErrorLog();
    // Pops Menu up right-aligned below the bottom-right corner of Button.
    void PopupBelow(QMenu* menu, QToolButton* button);
    void SetPanelText(QLabel* panel, const QString& text);
    void MonitorChanged();
    // Value, given at 96 ppi, at the density the window is laid out for.
    int Scaled(int value) const;

    TMainProgram& FProgram;
    TMainPage FPage = mpBackup;
    QString FHelpCaption;
    int FHelpTopic = 0;
    // The density the window is laid out for.
    int FPpi = 96;
    // The tools' windows wrote their settings (once, at the program's end).
    bool FToolSettingsSaved = false;
    std::unique_ptr<TStartScreen> FSplash;
    std::unique_ptr<TLogViews> FLogViews;
};

} // namespace qv
