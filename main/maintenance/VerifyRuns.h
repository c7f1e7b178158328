// The verify runs: the local run (a folder, or a zip archive in one) and the FTP run, behind
// the interface the verify dialog's start calls, so that its tests run without them.
#pragma once

#include "base/BuConsts.h"

#include <QMetaObject>
#include <QString>

#include <memory>

namespace qv {

class TExtFtp;
class TRestoreHost;
class TRunProgress;
class TVerifyEngine;
struct TFtpParams;
struct TVerifyCounters;

class TVerifyRuns
{
public:
    virtual ~TVerifyRuns() = default;
    // Status, out: 0 the run took place; 1 the backup location was not found, 2 the selected
    // reference folder. brError (nothing written) when the run could not start.
    virtual TBuResult RunLocalVerify(TVerifyEngine& /*engine*/, TRestoreHost& /*host*/,
                                     bool /*Prompt*/, bool /*Quiet*/, int /*Mode*/, int /*Wait*/,
                                     int& status)
    {
        status = 1;
        return brError;
    }
    // The client the caller connected is engine.FTP, standing in the task's remote directory.
    virtual TBuResult RunFtpVerify(TVerifyEngine& /*engine*/, TRestoreHost& /*host*/,
                                   bool /*Prompt*/, bool /*Quiet*/, int /*Wait*/)
    {
        return brError;
    }
    // Creates and connects the client of an FTP run: a task that asks for TLS never logs in
    // without it.
    virtual bool ConnectFtp(const TFtpParams& ftpPar, std::unique_ptr<TExtFtp>& ftp);
};

class TProgramVerifyRuns : public TVerifyRuns
{
public:
    TBuResult RunLocalVerify(TVerifyEngine& engine, TRestoreHost& host, bool prompt, bool quiet,
                             int mode, int wait, int& status) override;
    TBuResult RunFtpVerify(TVerifyEngine& engine, TRestoreHost& host, bool prompt, bool quiet,
                           int wait) override;
};

// --- what the local and the FTP run do alike
// The run-progress display of a run: the host's, else one of its own that shows nothing.
class TVerifyProgress
{
public:
    explicit TVerifyProgress(TRestoreHost& host);
    ~TVerifyProgress();
    TVerifyProgress(const TVerifyProgress&) = delete;
    TVerifyProgress& operator=(const TVerifyProgress&) = delete;
    TRunProgress& Get() { return *FProgress; }
    // The host shows it: its final status can be seen and waits.
    bool Shown() const { return FShown; }

private:
    std::unique_ptr<TRunProgress> FOwn;
    TRunProgress* FProgress = nullptr;
    bool FShown = false;
};

// The display lent to the engine while a run compares: its pause and cancel reach the running
// worker and zip reader. The engine has no display again when the scope ends.
class TVerifyProgressScope
{
public:
    TVerifyProgressScope(TVerifyEngine& engine, TVerifyProgress& progress);
    ~TVerifyProgressScope();
    TVerifyProgressScope(const TVerifyProgressScope&) = delete;
    TVerifyProgressScope& operator=(const TVerifyProgressScope&) = delete;

private:
    TVerifyEngine& FEngine;
    QMetaObject::Connection FCancel, FPause;
};

// The waiting time of the display: hidden (negative) when Quiet, 0 (no closing by itself) when
// Prompt, else Wait.
int VerifyWaitValue(bool prompt, bool quiet, int wait);
// "Verify task: name.vfj" for a loaded task, else "Verifying".
QString VerifyTaskText(const TVerifyEngine& engine);
// "  Compare: " Backup and "  With: " Reference, to the mail and the log; the display's
// destination, source type and action.
void LogComparePair(TVerifyEngine& engine, const QString& Backup, const QString& Reference,
                    bool IsZip);
// Connects and checks a reference folder; a missing one is the detail line and one error.
bool CheckReferenceDir(TVerifyEngine& engine, TVerifyCounters& counters, QString& Dir, bool Quiet);
// The end of a run: the final status by the counters (Compared: a comparison was made), the
// exit status, the summary, end and status lines, the log shown when asked, the mail; the
// run's result.
TBuResult EndVerifyRun(TVerifyEngine& engine, TRestoreHost& host, TVerifyProgress& progress,
                       const TVerifyCounters& counters, bool compared, bool prompt, int waitValue);

} // namespace qv
