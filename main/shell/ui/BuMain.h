// The main window of the main program: the Control Panel with its page area and status bar,
// the owner of the splash screen and the start dialog. It shows the program control's state
// and hands what the user does to it; closing it ends the program unless it is to wait in the
// background.
#pragma once

#include "shell/MainProgram.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;

namespace qv {

class TStartScreen;

// The title of a page of the main window.
QString MainPageTitle(TMainPage page);

class TBuMainForm : public QMainWindow, public TMainWindowView
{
    Q_OBJECT

public:
    // The window of Program, which it hands itself to as its view; Program must outlive it.
    explicit TBuMainForm(TMainProgram& program, QWidget* parent = nullptr);
    // The program's end (its end action included) follows the window's destruction.
    ~TBuMainForm() override;

    TMainProgram& Program() const { return FProgram; }
    TMainPage Page() const { return FPage; }
    // Makes a page current.
    void ShowMainPage(TMainPage page);
    // Fills the three panels of the status bar.
    void ShowStatusBar();
    // Rescales the window for a monitor of another density: client size and smallest size,
    // and the status bar anew.
    void ScaleToDpi(int oldDpi, int newDpi);

    // --- TMainWindowView
    void ShowMainWindow(TMainPage page) override;
    bool IsMainWindowVisible() const override { return isVisible(); }
    void BringToFront() override;
    bool IsEditorVisible() const override { return false; }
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
    // The printers the system offers (tests give their own).
    std::function<QStringList()> PrinterNames;

    QLabel* laPageTitle;
    QLabel* sbProgram;
    QLabel* sbUser;
    QLabel* sbPrinter;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowAutoBackups(int slot);
    void SetPanelText(QLabel* panel, const QString& text);
    void MonitorChanged();
    // Value, given at 96 ppi, at the density the window is laid out for.
    int Scaled(int value) const;

    TMainProgram& FProgram;
    TMainPage FPage = mpBackup;
    // The density the window is laid out for.
    int FPpi = 96;
    std::unique_ptr<TStartScreen> FSplash;
};

} // namespace qv
