// The entry points of verification: unattended runs of verify task files, new tasks for a
// backup task or a backup destination, saved tasks in the dialog. The dialog is made on first
// use by the factory that the window library installs; without one (no windows, tests) the
// entries keep the dialog's logic alone and show nothing.
#pragma once

#include "base/BuConsts.h"
#include "restore/ToolSetupParts.h"
#include "shell/ToolEntries.h"

#include <QString>

#include <memory>

namespace qv {

class TRestoreHost;
class TToolScheduler;
class TVerifyRuns;
class TVerifySetup;
struct TFtpParams;

// The verify dialog as the entries hold it: its logic.
class TVerifyWindow
{
public:
    virtual ~TVerifyWindow() = default;
    virtual TVerifySetup& WindowSetup() = 0;
};

// Makes the one verify dialog over Host.
class TVerifyWindowFactory
{
public:
    virtual ~TVerifyWindowFactory() = default;
    virtual std::unique_ptr<TVerifyWindow> MakeVerifyWindow(TRestoreHost& host) = 0;
};

// Not owned; null: none. Installed once at the program's start, before the first entry.
void SetVerifyWindowFactory(TVerifyWindowFactory* factory);
TVerifyWindowFactory* VerifyWindowFactory();

class TVerifyEntries
{
public:
    // Host, Runs and Scheduler (not owned; Scheduler may be null) outlive the entries. The
    // dialog made on first use lives as long as the entries.
    TVerifyEntries(TRestoreHost& host, TVerifyRuns& runs, TToolScheduler* scheduler = nullptr);
    ~TVerifyEntries();
    TVerifyEntries(const TVerifyEntries&) = delete;
    TVerifyEntries& operator=(const TVerifyEntries&) = delete;

    TBuResult RunVerifyTask(const QString& TaskFile, int PMode, int WtDel, int SelAction,
                            TInteraction IaMode);
    QString VerifyBackupDir(const QString& BuTask, const QString& Source, const QString& Base,
                            const QString& Dest, const QString& DriveId, int DestMode, bool UnComp);
    QString VerifyBackupFtp(const TFtpParams& FtpParams, const QString& BuTask, const QString& Dest,
                            const QString& DriveId);
    QString NewVerifyTask(const QString& BuTask);
    QString EditVerifyTask(const QString& VerFile);
    void ResetVerifyDialogPosition();
    // Writes the dialog's settings once: the dialog's end writes nothing afterwards.
    void SaveVerifySettings();

    // The dialog's logic; null before the first entry that needs it.
    TVerifySetup* Setup() const { return FDialog.Setup(); }
    // The program settings file the dialog reads on first use; empty: the program's.
    QString SettingsFile;

private:
    TVerifySetup& Dialog();

    TRestoreHost& FHost;
    TVerifyRuns& FRuns;
    TToolScheduler* FScheduler;
    TToolWindowSlot<TVerifySetup, TVerifyWindow> FDialog;
};

// Program control's tool entries with verification served; the other kinds go to Next.
class TVerifyToolEntries : public TChainedToolEntries
{
public:
    TVerifyToolEntries(TVerifyEntries& verify, TToolEntries& next);

protected:
    TBuResult RunOwnTask(const QString& taskFile, int wait, int selAction,
                         TInteraction iaMode) override;
    QString NewOwnTask(const QString& buTask) override;
    QString EditOwnTask(const QString& taskFile) override;
    void ResetOwnPosition() override;
    void SaveOwnSettings() override;

private:
    TVerifyEntries& FVerify;
};

} // namespace qv
