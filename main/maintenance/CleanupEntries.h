// The entry points of cleanup: unattended runs of cleanup task files, new tasks for a backup
// task or a backup destination, saved tasks in the dialog. The dialog is made on first use by
// the factory that the window library installs; without one (no windows, tests) the entries
// keep the dialog's logic alone and show nothing.
#pragma once

#include "base/BuConsts.h"
#include "restore/ToolSetupParts.h"
#include "shell/ToolEntries.h"

#include <QString>

#include <memory>

namespace qv {

class TCleanupRuns;
class TCleanupSetup;
class TRestoreHost;
class TToolScheduler;
struct TFtpParams;

// The cleanup dialog as the entries hold it: its logic.
class TCleanupWindow
{
public:
    virtual ~TCleanupWindow() = default;
    virtual TCleanupSetup& WindowSetup() = 0;
};

// Makes the one cleanup dialog over Host.
class TCleanupWindowFactory
{
public:
    virtual ~TCleanupWindowFactory() = default;
    virtual std::unique_ptr<TCleanupWindow> MakeCleanupWindow(TRestoreHost& host) = 0;
};

// Not owned; null: none. Installed once at the program's start, before the first entry.
void SetCleanupWindowFactory(TCleanupWindowFactory* factory);
TCleanupWindowFactory* CleanupWindowFactory();

class TCleanupEntries
{
public:
    // Host, Runs and Scheduler (not owned; Scheduler may be null) outlive the entries. The
    // dialog made on first use lives as long as the entries.
    TCleanupEntries(TRestoreHost& host, TCleanupRuns& runs, TToolScheduler* scheduler = nullptr);
    ~TCleanupEntries();
    TCleanupEntries(const TCleanupEntries&) = delete;
    TCleanupEntries& operator=(const TCleanupEntries&) = delete;

    TBuResult RunCleanupTask(const QString& TaskFile, int WtDel, int SelAction,
                             TInteraction IaMode);
    QString NewCleanupTask(const QString& BuTask);
    QString EditCleanupTask(const QString& CleanFile);
    // The dialog for a backup destination (the task editor's and the main window's menus).
    QString CleanupBackupDir(const QString& dir, const QString& driveId);
    QString CleanupBackupFtp(const TFtpParams& ftpParams, const QString& driveId);
    void ResetCleanupDialogPosition();
    // Writes the dialog's settings once: the dialog's end writes nothing afterwards.
    void SaveCleanupDialogSettings();

    // The dialog's logic; null before the first entry that needs it.
    TCleanupSetup* Setup() const { return FDialog.Setup(); }
    // The program settings file the dialog reads on first use; empty: the program's.
    QString SettingsFile;

private:
    TCleanupSetup& Dialog();

    TRestoreHost& FHost;
    TCleanupRuns& FRuns;
    TToolScheduler* FScheduler;
    TToolWindowSlot<TCleanupSetup, TCleanupWindow> FDialog;
};

// Program control's tool entries with cleanup served; the other kinds go to Next.
class TCleanupToolEntries : public TChainedToolEntries
{
public:
    TCleanupToolEntries(TCleanupEntries& cleanup, TToolEntries& next);

protected:
    TBuResult RunOwnTask(const QString& taskFile, int wait, int selAction,
                         TInteraction iaMode) override;
    QString NewOwnTask(const QString& buTask) override;
    QString EditOwnTask(const QString& taskFile) override;
    void ResetOwnPosition() override;
    void SaveOwnSettings() override;

private:
    TCleanupEntries& FCleanup;
};

} // namespace qv
