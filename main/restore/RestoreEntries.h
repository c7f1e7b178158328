// The entry points of the restore: unattended runs, new and saved restore tasks in the window.
// The window is made on first use by the factory that the window library installs; without one
// (no windows, tests) the entries keep the window's logic alone and show nothing.
#pragma once

#include "base/BuConsts.h"
#include "restore/ToolSetupParts.h"
#include "shell/ToolEntries.h"

#include <QString>

#include <memory>

namespace qv {

class TRestoreHost;
class TRestoreRuns;
class TRestoreSetup;

// The restore window as the entries hold it: its logic.
class TRestoreWindow
{
public:
    virtual ~TRestoreWindow() = default;
    virtual TRestoreSetup& WindowSetup() = 0;
};

// Makes the one restore window over Host.
class TRestoreWindowFactory
{
public:
    virtual ~TRestoreWindowFactory() = default;
    virtual std::unique_ptr<TRestoreWindow> MakeRestoreWindow(TRestoreHost& host) = 0;
};

// Not owned; null: none. Installed once at the program's start, before the first entry.
void SetRestoreWindowFactory(TRestoreWindowFactory* factory);
TRestoreWindowFactory* RestoreWindowFactory();

class TRestoreEntries
{
public:
    // Host and Runs (not owned) outlive the entries. The window made on first use lives as long
    // as the entries.
    TRestoreEntries(TRestoreHost& host, TRestoreRuns& runs);
    ~TRestoreEntries();
    TRestoreEntries(const TRestoreEntries&) = delete;
    TRestoreEntries& operator=(const TRestoreEntries&) = delete;

    TBuResult RunRestoreTask(const QString& TaskFile, int WtDel, int SelAction,
                             TInteraction IaMode);
    QString NewRestoreTask(const QString& BuTask);
    QString EditRestoreTask(const QString& RestFile);
    void ResetRestoreDialogPosition();
    // Writes the window's settings once: the window's end writes nothing afterwards.
    void SaveRestoreDialogSettings();

    // The window's logic; null before the first entry that needs it.
    TRestoreSetup* Setup() const { return FWindow.Setup(); }
    // The program settings file the window reads on first use; empty: the program's.
    QString SettingsFile;

private:
    TRestoreSetup& Window();

    TRestoreHost& FHost;
    TRestoreRuns& FRuns;
    TToolWindowSlot<TRestoreSetup, TRestoreWindow> FWindow;
};

// Program control's tool entries with the restore served; verify and cleanup stay with the
// defaults of TToolEntries.
class TRestoreToolEntries : public TChainedToolEntries
{
public:
    explicit TRestoreToolEntries(TRestoreEntries& restore);

protected:
    TBuResult RunOwnTask(const QString& taskFile, int wait, int selAction,
                         TInteraction iaMode) override;
    QString NewOwnTask(const QString& buTask) override;
    QString EditOwnTask(const QString& taskFile) override;
    void ResetOwnPosition() override;
    void SaveOwnSettings() override;

private:
    TRestoreEntries& FRestore;
};

} // namespace qv
