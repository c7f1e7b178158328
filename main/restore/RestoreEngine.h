// The state a restore run shares between its parts: the options it reads, the password and key
// mode of the run, the filters, the worker or zip reader running now, and the services it
// reports to (status window during the scans, run-progress display during the pass, task log,
// main window). The scans, the restore pass and the worker control are parts of it.
#pragma once

#include "base/TextFilter.h"
#include "engine/BackupRun.h"
#include "engine/EngineServices.h"
#include "platform/DateTime.h"
#include "restore/RestoreOptions.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace qv {

class TCopyThread;
class TEncryption;
class TExtFtp;
class TRestorePass;
class TRestoreScans;
class TRestoreWorkers;
class TZipRead;

// The status window the scans show with a Cancel button: its status line, its information
// line and its stop flag. The default shows nothing and is never stopped.
class TRestoreStatusView
{
public:
    virtual ~TRestoreStatusView() = default;
    // Opens the window with Title, a Cancel button and a running bar (its stop flag cleared);
    // closes it again.
    virtual void Show(const QString& /*title*/) { }
    virtual void Close() { }
    virtual void SetStatus(const QString& /*text*/) { }
    virtual void SetInfo(const QString& /*text*/) { }
    virtual bool Stopped() const { return false; }
    // Lets the window's events be handled (the Cancel button); the default processes the
    // events of the calling thread.
    virtual void ProcessMessages();
};

class TRestoreEngine
{
public:
    explicit TRestoreEngine(TRestoreOptions& options);
    ~TRestoreEngine();
    TRestoreEngine(const TRestoreEngine&) = delete;
    TRestoreEngine& operator=(const TRestoreEngine&) = delete;

    TRestoreOptions& Options() { return FOptions; }
    const TRestoreOptions& Options() const { return FOptions; }

    // Services, not owned; null returns to the default, which shows and keeps nothing.
    void SetStatusView(TRestoreStatusView* view);
    TRestoreStatusView& Status() { return *FStatus; }
    // The run-progress display of the pass and the synchronisation scan; null while none is
    // shown (the parts that need it are then not called).
    void SetProgress(TRunProgressView* progress) { FProgress = progress; }
    TRunProgressView* Progress() const { return FProgress; }
    void SetLog(TRunLog* log);
    TRunLog& Log() { return *FLog; }
    // The mail report of the run; the default collects its lines and sends nothing.
    void SetMail(TRunMailReport* mail) { FMail = mail ? mail : &FNoMail; }
    TRunMailReport& Mail() { return *FMail; }
    void SetMainWindow(TMainWindowServices* main);
    TMainWindowServices& MainWindow() { return *FMain; }

    // Takes the filter of the options into RFilter; the filter's error text when it refuses
    // the filter text (RFilter then matches everything), else empty.
    QString ApplyFilter();

    TRestoreWorkers& Workers() { return *FWorkers; }
    TRestoreScans& Scans() { return *FScans; }
    TRestorePass& Pass() { return *FPass; }

    // Title of the run's prompts: the window's caption.
    QString Caption;
    // The password of the run (UTF-8), entered or taken from the fixed password; kept for the
    // rest of the run. KeyMode: that of the zip archive being read.
    QByteArray CryptPwd;
    int KeyMode = 0;
    // The user's file-name filter, tested on the name a file gets when restored.
    TTextFilter RFilter {true, true};
    // Names of security copies the tree scan leaves out, built by the run; matches nothing
    // until then.
    TTextFilter FFilter {false, true};
    // Masks of security-copy folders the tree scan does not enter; empty matches nothing.
    QString BakDirMask;
    QString SyncDirMask;
    // The decryption object of encrypted single files, made from CryptPwd.
    std::unique_ptr<TEncryption> Decryption;
    // The worker restoring one file, while it runs (owned by whoever waits for it).
    TCopyThread* CopyThread = nullptr;
    // The zip reader of the archive whose heading came last.
    std::unique_ptr<TZipRead> RZip;
    // The FTP client of an FTP restore, lent by the run.
    TExtFtp* FTP = nullptr;
    // Start of the run (local time).
    TDateTime StartTime = 0;
    // Subsequent action preset in the progress display.
    int RsAction = 0;

private:
    TRestoreOptions& FOptions;
    TRestoreStatusView FNoStatus;
    TRestoreStatusView* FStatus = &FNoStatus;
    TRunProgressView* FProgress = nullptr;
    TNoRunLog FNoLog;
    TRunLog* FLog = &FNoLog;
    TRunMailReport FNoMail;
    TRunMailReport* FMail = &FNoMail;
    TMainWindowServices FNoMain;
    TMainWindowServices* FMain = &FNoMain;
    std::unique_ptr<TRestoreWorkers> FWorkers;
    std::unique_ptr<TRestoreScans> FScans;
    std::unique_ptr<TRestorePass> FPass;
};

} // namespace qv
