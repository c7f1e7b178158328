/*
 * Carries a cleanup run through the steps around the deletion itself: confirming the selection,
 * opening log and mail, showing progress, turning the counters into a final status and sending the
 * mail. Decide leaves its verdict in Proceeded; a refusal is reported through NotProceeding, while
 * an accepted run lends its display to the engine in ShowProgress and finishes in FinishDeletion,
 * Failed or Unexpected. Each of these leaves StatusText, Summary and ErrorFlag for End, which has
 * to come last because it mails them and takes the display back. BeginReport belongs before End,
 * since it sets the start time that the mail reports.
 */
#include "maintenance/CleanupRuns.h"

#include "base/ExitStatus.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/StringUtils.h"
#include "engine/RunProgress.h"
#include "engine/TaskLog.h"
#include "maintenance/CleanupEngine.h"
#include "maintenance/CleanupFtp.h"
#include "maintenance/CleanupLocal.h"
#include "maintenance/CleanupRules.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "restore/ConfirmSelection.h"
#include "restore/FileTransferList.h"
#include "restore/FtpRun.h"
#include "restore/RestoreSetup.h"
#include "task/TaskData.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <exception>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString RunLine = u"  ==> "_s;
const QString ErrorLine = u"  *** "_s;

} // namespace

// --- the runs of the program

bool TCleanupRuns::ConnectFtp(const TFtpParams& ftpPar, std::unique_ptr<TExtFtp>& ftp)
{
    // The restore's connection: TLS asked for is required, so a server without it never sees
    // the login.
    return TFtpRestoreRun::ConnectRestoreFtp(ftpPar, ftp);
}

TBuResult TProgramCleanupRuns::RunLocalCleanup(TCleanupEngine& engine, TRestoreHost& host,
                                               bool prompt, bool quiet, int wait, QString& missing)
{
    return CleanLocal(engine, host, prompt, quiet, wait, missing);
}

TBuResult TProgramCleanupRuns::RunFtpCleanup(TCleanupEngine& engine, TRestoreHost& host,
                                             bool prompt, bool quiet, int wait)
{
    return CleanFtp(engine, host, prompt, quiet, wait);
}

// With a loaded task the text ends in the file name of CJobName without its folder, so
// "/jobs/docs.x" gives "Cleanup task: docs.x". The log, the mail and the progress display share
// this text.
QString CleanupTaskText(const TCleanupEngine& engine)
{
    if (engine.LoadedTask)
        return _("Cleanup task") + u": "_s + QFileInfo(engine.CJobName).fileName();
    return _("Cleanup");
}

// Any mode other than csOrigin and csSelect gives an empty string, which LogSelection takes as no
// line to write.
QString CleanupSyncText(const TCleanupOptions& options)
{
    switch (options.Sync) {
    case csOrigin:
        return _("will be synchronized with source directory");
    case csSelect:
        return SafeFormat(_("will be synchronized with \"%s\""),
                          {ShortenPath(options.SyncDir, 40)});
    default:
        return QString();
    }
}

// --- the frame

struct TCleanupRunFrame::TData
{
    // Engine, host and rules are kept as references, so all three must outlive the frame; the
    // frame's destructor may still call the engine.
    TData(TCleanupEngine& engine, TRestoreHost& host, const TCleanupRules& rules, bool prompt,
          bool quiet, int wait)
        : Engine(engine)
        , Host(host)
        , Rules(rules)
        , Prompt(prompt)
        , Quiet(quiet)
        , WaitValue(VerifyWaitValue(prompt, quiet, wait))
        , Progress(host)
    {
    }

    TCleanupEngine& Engine;
    TRestoreHost& Host;
    const TCleanupRules& Rules;
    const bool Prompt;
    const bool Quiet;
    const int WaitValue;
    TVerifyProgress Progress;
    // Empty until BeginReport fills it, or ShowProgress when no report was begun.
    QString Description;
    // The display is lent to the engine: its Stopped is the deletion's cancel flag.
    bool Lent = false;
    // Stays srNoAction unless a final status was displayed. FinishDeletion tests it for srShowLog
    // and End converts it to the run's result.
    int Result = srNoAction;

    bool DirMode() const { return Engine.Options().Subject == coDirs; }
    // Without the host's display nobody could see the final status, let alone close it.
    int StatusWait() const { return Progress.Shown() ? WaitValue : -1; }
    // Ends the display and closes its window if one is still visible. Lent stays true, so the
    // engine keeps its pointer until End or the destructor withdraws it.
    void CloseDisplay()
    {
        // Before the deletion nothing was shown.
        if (!Lent)
            return;
        TRunProgress& display = Progress.Get();
        (void)display.Terminate();
        if (TProgressWindow* window = display.Window(); window && window->IsVisible())
            window->CloseWindow();
    }
    QString CountsText(const TCleanupCounters& counters) const
    {
        const QString files = TCleanupEngine::FilesDeletedText(counters.Files);
        return DirMode() ? TCleanupEngine::DirsDeletedText(counters.Dirs) + u" - "_s + files
                         : files;
    }
    // The end line to mail and log, the summary line to the log.
    void WriteEnd(const QString& summary)
    {
        TRunLog& log = Engine.Log();
        // Only a TTaskLog can write an error summary; with another kind of log this step is
        // skipped. It precedes the end line so that the errors stand inside the run's report.
        if (auto* taskLog = dynamic_cast<TTaskLog*>(&log))
            taskLog->WriteErrorSummary();
        const QString endLine = RunLine + _("End") + u": "_s + TaskDateTimeText(Now());
        Engine.Mail().AddToMail(endLine);
        log.WriteToLog(1, endLine);
        // The summary is not added to the mail here because End hands it to SendMail separately.
        log.WriteToLog(1, summary);
    }
};

TCleanupRunFrame::TCleanupRunFrame(TCleanupEngine& engine, TRestoreHost& host,
                                   const TCleanupRules& rules, bool prompt, bool quiet, int wait)
    : D(std::make_unique<TData>(engine, host, rules, prompt, quiet, wait))
{
}

// Covers a frame that is destroyed without End, for instance while an exception unwinds: the
// display lives in D, and the engine would otherwise keep a pointer to a destroyed object.
TCleanupRunFrame::~TCleanupRunFrame()
{
    if (D->Lent)
        D->Engine.SetProgress(nullptr);
}

// Returns true when the deletion may start. On false, StatusText holds the reason, which
// NotProceeding then writes to mail and log. Dialogs appear only with Prompt; otherwise the
// outcome is left in StatusText alone.
bool TCleanupRunFrame::Decide(TFileTransferList& list, int count, int roots,
                              const QString& location, const QString& syncText)
{
    Proceeded = false;
    const bool dirs = D->DirMode();
    // Tested before the count, because without a root there is nothing to find: roots 0 and count
    // 0 reports the missing synchronizing info, not the missing matches.
    if (roots <= 0) {
        StatusText = _("No info found for synchronizing with origin!");
        if (D->Prompt)
            InfoDialog(StatusText);
        return false;
    }
    if (count <= 0) {
        StatusText = dirs ? _("No matching directories found!")
                          : _("No matching files for Cleanup found!");
        if (D->Prompt)
            InfoDialog(StatusText);
        return false;
    }
    if (D->Prompt) {
        TConfirmRequest request;
        request.CMode = dirs ? cmCleanUpDirs : cmCleanupFiles;
        // The list names no destination: viewing is all its menu can offer.
        request.ContextMode = dirs ? cmNone : cmView;
        request.Taskname = QFileInfo(D->Engine.CJobName).fileName();
        request.Source = location;
        request.sDest = syncText;
        request.sAlter
            = dirs ? _("Directories only") : SafeFormat(_("Mode: %s"), {D->Rules.TypeText});
        request.sTypen = SafeFormat(_("Age: %s"), {D->Rules.Age.Text});
        request.sFilter = SafeFormat(_("Filter: %s"), {D->Engine.FilterText});
        request.ShowEmpty = false;
        request.Anzahl = count;
        if (!ConfirmFileSelection(request, list)) {
            StatusText = _("Canceled by user");
            return false;
        }
    } else {
        // Nobody is asked in this mode, so every entry of the list is marked for deletion.
        for (int i = 0; i < list.Count(); ++i)
            list.SetSelected(i, true);
    }
    Proceeded = true;
    return true;
}

// The start time is set first because the log header, the mail header and later End all read it
// from the engine.
void TCleanupRunFrame::BeginReport()
{
    TCleanupEngine& engine = D->Engine;
    engine.StartTime = Now();
    D->Description = CleanupTaskText(engine);
    if (auto* taskLog = dynamic_cast<TTaskLog*>(&engine.Log()))
        taskLog->BeginLog(engine.StartTime, D->Description);
    engine.Mail().InitMail(engine.Options().MailMode, engine.StartTime,
                           _("Clean up backup directory"), D->Description);
}

// The mail receives only its directory line; mode, selection, directory and synchronization go to
// the log. The directory comes as two texts so that mail and log can word it differently.
void TCleanupRunFrame::LogSelection(const QString& mailDir, const QString& logDir,
                                    const QString& syncText)
{
    TCleanupEngine& engine = D->Engine;
    const TCleanupOptions& o = engine.Options();
    TRunLog& log = engine.Log();
    const QString directory = u"  "_s + _("Directory") + u": "_s;
    engine.Mail().AddToMail(directory + mailDir);
    QString mode;
    switch (o.Subject) {
    case coDirs:
        mode = _("Delete root directories");
        break;
    case coBakFiles:
        mode = _("Delete security backups");
        break;
    default:
        mode = _("Delete files");
        break;
    }
    log.WriteToLog(1, u"  "_s + SafeFormat(_("Mode: %s"), {mode}));
    // Built up from the age text, then the filter in brackets, then the types, each only if in
    // use: "Only files older than 3 days", filter text "a*" and one type give: Only files older
    // than 3 days [a*] of type "TMP".
    QString selection = D->Rules.Age.Text;
    if (o.FilterMode != fmOff)
        selection += u" ["_s + engine.FilterText + u']';
    if (D->Rules.TypeMode != ctAll)
        selection += u' ' + D->Rules.TypeText;
    log.WriteToLog(1, u"  "_s + _("Selection: ") + selection);
    log.WriteToLog(1, directory + logDir);
    if (o.Sync != csNoSync && !syncText.isEmpty())
        log.WriteToLog(1, u"    "_s + syncText);
}

// From here on a stop requested in the display reaches the engine. CloseDisplay does nothing
// before this call, as it depends on Lent.
void TCleanupRunFrame::ShowProgress(const QString& destination)
{
    TRunProgress& display = D->Progress.Get();
    if (D->Description.isEmpty())
        D->Description = CleanupTaskText(D->Engine);
    // Only the after-run action is offered: a deletion has no pause.
    display.ShowProgress(nullptr, D->Description, _("Directory"), destination, poAction,
                         D->Engine.CuAction, D->StatusWait(), false);
    D->Engine.SetProgress(&display);
    D->Lent = true;
    // Lets the window appear before the deletion starts.
    QCoreApplication::processEvents();
}

TRunProgress& TCleanupRunFrame::Display()
{
    return D->Progress.Get();
}

// Errors outrank a cancel: a run stopped after 2 errors reports the 2 errors and exits with
// exRunErrors, not exCancelled. Only the error and success branches show a final status; a
// cancelled run closes its display at once and leaves Result at srNoAction.
void TCleanupRunFrame::FinishDeletion(const TCleanupCounters& counters)
{
    TRunProgress& display = D->Progress.Get();
    TRestoreHost& host = D->Host;
    const bool dirs = D->DirMode();
    const QString heading = _("Cleanup completed");
    const QString files = TCleanupEngine::FilesDeletedText(counters.Files);
    display.SetSpeed(QString());
    if (counters.Errors > 0) {
        const QString errors = TCleanupEngine::ErrorsText(counters.Errors);
        const QString text = dirs ? TCleanupEngine::DirsDeletedText(counters.Dirs) + u" - "_s
                + errors + u" ("_s + files + u')'
                                  : files + u" - "_s + errors;
        D->Result
            = display.ShowStatus(psError, heading, text, QString(), StatusRed, D->StatusWait());
        StatusText = SafeFormat(_("%u error(s) on deleting"), {counters.Errors});
        host.SetExitCode(exRunErrors);
    } else if (display.Stopped()) {
        D->CloseDisplay();
        StatusText = _("Canceled by user");
        host.SetExitCode(exCancelled);
    } else {
        display.SetTotalProgress(100);
        const QString text = dirs
            ? TCleanupEngine::DirsDeletedText(counters.Dirs) + u" ("_s + files + u')'
            : files;
        D->Result = display.ShowStatus(psOK, heading, text, QString(), StatusBlue, D->StatusWait());
        StatusText = _("OK");
        ErrorFlag = false;
    }
    Summary = u"  "_s + _("Status: ") + StatusText + u" ("_s + D->CountsText(counters) + u')';
    D->WriteEnd(Summary);
    // Result is tested as a bit mask, since the request to see the log can come together with
    // other flags. This follows WriteEnd, and the log is flushed first, so that the file shown
    // already contains the end and summary lines.
    if (D->Result & srShowLog) {
        TRunLog& log = D->Engine.Log();
        log.FlushLogFile(1);
        host.ShowLog(log.LastLogFile());
    }
}

// Writes a single error line with the reason and no end line, unlike Failed. Proceeded is left as
// it was, so End still derives its result from Result.
void TCleanupRunFrame::Unexpected(const QString& what)
{
    D->CloseDisplay();
    StatusText = _("Unexpected error");
    ErrorFlag = true;
    // The final status was not reached: the run's result is that of a run that ended.
    D->Result = srNoAction;
    Summary = ErrorLine + StatusText + u" ("_s + what + u')';
    D->Engine.Log().WriteToLog(1, Summary);
    D->Host.SetExitCode(exRunErrors);
}

// Ends a run that could not do its work: the summary carries the counts of fresh counters, and log
// and mail still get their regular end line.
void TCleanupRunFrame::Failed(const QString& statusText, int exitCode)
{
    StatusText = statusText;
    ErrorFlag = true;
    D->Result = srNoAction;
    D->Host.SetExitCode(exitCode);
    D->CloseDisplay();
    Summary = u"  "_s + _("Status: ") + StatusText + u" ("_s + D->CountsText({}) + u')';
    D->WriteEnd(Summary);
}

void TCleanupRunFrame::NotProceeding()
{
    Proceeded = false;
    // Taken before StatusText is overwritten below, as this line is the only place where the
    // reason from Decide is reported. The run then counts as successful: status OK, no error and
    // an empty summary.
    const QString line = RunLine + StatusText;
    D->Engine.Mail().AddToMail(line);
    D->Engine.Log().WriteToLog(1, line);
    Summary.clear();
    StatusText = _("OK");
    ErrorFlag = false;
}

// Sends the mail, withdraws the display from the engine and returns the result. An exception from
// the mail is logged and swallowed, so the withdrawal and the result are reached regardless.
TBuResult TCleanupRunFrame::End()
{
    TCleanupEngine& engine = D->Engine;
    const TCleanupOptions& o = engine.Options();
    // The mail never changes the result.
    try {
        engine.Mail().SendMail(o.MailMode, o.MailData, engine.StartTime, Now(), engine.CJobName,
                               _("Cleanup on "), Summary, u"  "_s + _("Status: ") + StatusText,
                               ErrorFlag, D->Prompt ? iaPrompt : iaQuiet);
    } catch (const std::exception& e) {
        engine.Log().WriteToLog(
            1, ErrorLine + _("Sending mail") + u" ("_s + QString::fromUtf8(e.what()) + u')');
    } catch (...) {
        engine.Log().WriteToLog(1, ErrorLine + _("Sending mail"));
    }
    if (D->Lent) {
        engine.SetProgress(nullptr);
        // Cleared so that the destructor does not reset the engine's progress a second time.
        D->Lent = false;
    }
    // A run that did not proceed returns brOK, whatever Result holds.
    return Proceeded ? StatusResultToBuResult(D->Result) : brOK;
}

} // namespace qv
