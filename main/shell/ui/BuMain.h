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

class TAppListMenu;
class TAutoBackupPage;
class TBackupPage;
class TLanguageList;
class TLogViews;
class TNotifyIcon;
class TStartScreen;
class TTaskbarMenu;
class TToolTasksPage;
class TWindowTrayLayer;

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
    // The notification area (BuMainEvents.cpp).
    bool IsModalFormOpen() const override;
    bool IsMainWindowActive() const override;
    bool AnyProgramWindowVisible() const override;
    bool IsMessageBoxVisible() const override;
    void RestoreApplication() override;
    void CloseAllWindows() override;
    QPoint CursorPos() const override;
    void ShowTrayMenu(QPoint pos) override;
    int ShowScheduleInfo(const QString& title, const QString& text) override;
    int ShowStartImmDialog(QPoint pos, const QString& taskName) override;
    void RebuildTaskSummary() override;
    // The main menu (BuMainMenu.cpp).
    void ResetMainWindowPlacement(int flags) override;
    // The stand-alone restore for the destination of the backup page's task, or for its zip
    // archive (the utilities menu and the notification menu).
    void RestoreFilesClick();
    void RestoreZipClick();
    void LanguageChanged() override;

    // The notification icon, its layer and its menu.
    TNotifyIcon& NotifyIcon() const { return *FNotifyIcon; }
    TWindowTrayLayer& TrayLayer() const { return *FTrayLayer; }
    TTaskbarMenu& TaskbarMenu() const { return *FTaskbarMenu; }
    // The log commands, which the notification icon's menu shares with the main menu.
    TLogViews& LogViews() const { return *FLogViews; }
    // The restore and cleanup dialogs are visible (set by the program once they exist; a
    // dialog that was never made is not visible).
    std::function<bool()> ToolDialogVisible;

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
    // What closing keeps: the slot page's edits, the window's place and the settings.
    void StoreWindowState();
    // A key of the window's table; false when it is none.
    bool HandleKey(QKeyEvent* event);
    // The side button of the page shown is the pressed one (after a switch was refused).
    void CheckPageButton();
    void BuildSideButtons();
    void BuildTitlePanel();
    // The captions and hints of the side buttons and the title panel and the texts of the
    // status bar in the language in use (again after a change of language).
    void ShowCaptions();
    // The status bar's texts: the program, the user, the printer of the settings.
    void ShowStatusTexts();
    void BuildMainMenu();
    // The program control hears when all the program's windows were minimised and when one
    // came back (BuMainEvents.cpp).
    void WatchMinimizing();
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
    std::unique_ptr<TWindowTrayLayer> FTrayLayer;
    std::unique_ptr<TNotifyIcon> FNotifyIcon;
    std::unique_ptr<TTaskbarMenu> FTaskbarMenu;
    std::unique_ptr<TAppListMenu> FAppListMenu;
    // The languages of the menu "Language" (a child of the window).
    TLanguageList* FLanguages = nullptr;
    // The utility list's editor at the utilities button; the menu anew after OK.
    void EditUtilities();
};

} // namespace qv
