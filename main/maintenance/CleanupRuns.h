// The cleanup runs: the local run (a local or network folder) and the FTP run, behind the
// interface the cleanup dialog's start calls, so that its tests run without them; and the frame
// both runs share: the decision to go on (confirmation viewer or not), the start of the report,
// the selection lines, the run-progress display, the final status, the end lines and the mail.
#pragma once

#include "base/BuConsts.h"
#include "maintenance/VerifyRuns.h"

#include <QString>

#include <memory>

namespace qv {

class TCleanupEngine;
class TCleanupRules;
class TExtFtp;
class TFileTransferList;
class TRestoreHost;
class TRunProgress;
struct TCleanupCounters;
struct TCleanupOptions;
struct TFtpParams;

class TCleanupRuns
{
public:
    virtual ~TCleanupRuns() = default;
    // brError with the exit status 5 (cancelled during the scan) or 6 (an invalid size or
    // filter), or with Missing the folder that was not found (the location, or a
    // synchronisation folder; the caller reports "Could not find directory").
    virtual TBuResult RunLocalCleanup(TCleanupEngine& /*engine*/, TRestoreHost& /*host*/,
                                      bool /*Prompt*/, bool /*Quiet*/, int /*Wait*/,
                                      QString& missing)
    {
        missing.clear();
        return brError;
    }
    // The client the caller connected is engine.FTP, standing in the task's remote directory.
    virtual TBuResult RunFtpCleanup(TCleanupEngine& /*engine*/, TRestoreHost& /*host*/,
                                    bool /*Prompt*/, bool /*Quiet*/, int /*Wait*/)
    {
        return brError;
    }
    // Creates and connects the client of an FTP run: a task that asks for TLS never logs in
    // without it.
    virtual bool ConnectFtp(const TFtpParams& ftpPar, std::unique_ptr<TExtFtp>& ftp);
};

class TProgramCleanupRuns : public TCleanupRuns
{
public:
    TBuResult RunLocalCleanup(TCleanupEngine& engine, TRestoreHost& host, bool prompt, bool quiet,
                              int wait, QString& missing) override;
    TBuResult RunFtpCleanup(TCleanupEngine& engine, TRestoreHost& host, bool prompt, bool quiet,
                            int wait) override;
};

// "Cleanup task: weekly.cuj" for a loaded task, else "Cleanup".
QString CleanupTaskText(const TCleanupEngine& engine);
// "will be synchronized with source directory", "will be synchronized with "%s"" (the folder
// shortened to 40 characters), or empty.
QString CleanupSyncText(const TCleanupOptions& options);

// What the local and the FTP run do alike, from the decision to go on to the mail.
class TCleanupRunFrame
{
public:
    TCleanupRunFrame(TCleanupEngine& engine, TRestoreHost& host, const TCleanupRules& rules,
                     bool prompt, bool quiet, int wait);
    ~TCleanupRunFrame();
    TCleanupRunFrame(const TCleanupRunFrame&) = delete;
    TCleanupRunFrame& operator=(const TCleanupRunFrame&) = delete;

    // Whether to delete: no scan root, nothing selected, or the viewer declined give the status
    // text and false; the viewer (Prompt) shows Location and SyncText. Unattended, every entry
    // is selected.
    bool Decide(TFileTransferList& list, int count, int roots, const QString& location,
                const QString& syncText);
    // The start line of the log and the start of the mail (StartTime is now).
    void BeginReport();
    // "  Directory: " MailDir to the mail, the mode and selection lines, "  Directory: " LogDir
    // and the sync line to the log.
    void LogSelection(const QString& mailDir, const QString& logDir, const QString& syncText);
    // The run-progress display with Destination (lent to the engine until the frame ends).
    void ShowProgress(const QString& destination);
    TRunProgress& Display();
    // The final status by the counters (error style, cancelled, or OK), the exit status, the
    // error summary, the end and summary lines, the log shown when asked.
    void FinishDeletion(const TCleanupCounters& counters);
    // What escaped the deletion: the display closed, "Unexpected error", the "  *** Unexpected
    // error (…)" line, exit status 4.
    void Unexpected(const QString& what);
    // A failed step after the display was shown (the FTP reconnection): StatusText, ExitCode,
    // the display closed, the end lines written, no final status.
    void Failed(const QString& statusText, int exitCode);
    // Nothing deleted: "  ==> " and the status text to mail and log.
    void NotProceeding();
    // The mail; the run's result.
    TBuResult End();

    QString StatusText;
    bool ErrorFlag = true;
    bool Proceeded = false;
    QString Summary;

private:
    struct TData;
    std::unique_ptr<TData> D;
};

} // namespace qv
