/*
 * Gives local and FTP verify runs their common frame, from the display to the closing report. The
 * program's runs object only passes its calls on to VerifyLocal and VerifyOnFtp. A run picks its
 * display through TVerifyProgress and lends it to the engine for the time of a
 * TVerifyProgressScope. Results gather in TVerifyCounters, and EndVerifyRun turns them into the
 * final status, exit code, log lines and mail. Since the mail and log lines quote the status text,
 * the status has to be settled before either is written.
 */
#include "maintenance/VerifyRuns.h"

#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/StringUtils.h"
#include "engine/RunProgress.h"
#include "engine/TaskLog.h"
#include "files/AesLib.h"
#include "files/LongPaths.h"
#include "maintenance/VerifyEngine.h"
#include "maintenance/VerifyFtp.h"
#include "maintenance/VerifyLocal.h"
#include "platform/Gettext.h"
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

bool TVerifyRuns::ConnectFtp(const TFtpParams& ftpPar, std::unique_ptr<TExtFtp>& ftp)
{
    // The restore's connection: TLS asked for is required, so a server without it never sees
    // the login.
    return TFtpRestoreRun::ConnectRestoreFtp(ftpPar, ftp);
}

TBuResult TProgramVerifyRuns::RunLocalVerify(TVerifyEngine& engine, TRestoreHost& host, bool Prompt,
                                             bool Quiet, int Mode, int Wait, int& Status)
{
    return VerifyLocal(engine, host, Prompt, Quiet, Mode, Wait, Status);
}

TBuResult TProgramVerifyRuns::RunFtpVerify(TVerifyEngine& engine, TRestoreHost& host, bool Prompt,
                                           bool Quiet, int Wait)
{
    return VerifyOnFtp(engine, host, Prompt, Quiet, Wait);
}

// --- the display

TVerifyProgress::TVerifyProgress(TRestoreHost& host)
    : FProgress(host.Progress())
    , FShown(FProgress != nullptr)
{
    // FShown is already set here: members are initialized in the order of their declaration, so it
    // recorded whether the host gave a display. Filling FProgress now leaves it false, and
    // EndVerifyRun relies on that to avoid waiting on a display nobody sees.
    if (!FProgress) {
        FOwn = std::make_unique<TRunProgress>(host.RunServices());
        FProgress = FOwn.get();
    }
}

TVerifyProgress::~TVerifyProgress() = default;

TVerifyProgressScope::TVerifyProgressScope(TVerifyEngine& engine, TVerifyProgress& progress)
    : FEngine(engine)
{
    TRunProgress& display = progress.Get();
    FEngine.SetProgress(&display);
    // The lambdas hold a reference to the engine, so the engine must outlive this scope. Both
    // connection handles are kept because a lambda can only be disconnected through its handle.
    FCancel = QObject::connect(&display, &TRunProgress::CancelRequested, &display,
                               [&engine](bool /*all*/) { engine.CancelRun(); });
    FPause = QObject::connect(&display, &TRunProgress::PauseRequested, &display,
                              [&engine](bool pause) { engine.PauseResume(pause); });
}

TVerifyProgressScope::~TVerifyProgressScope()
{
    // The host's display can live on after the run. Left connected, a later click would still
    // reach this engine, and each further run would add another pair of handlers.
    QObject::disconnect(FCancel);
    QObject::disconnect(FPause);
    FEngine.SetProgress(nullptr);
}

// Quiet wins over Prompt. With Wait 10 a quiet run gives -10 and with Wait 0 it gives -1; a
// prompting run gives 0 and any other run gives 10 or 0 unchanged.
int VerifyWaitValue(bool Prompt, bool Quiet, int Wait)
{
    // A quiet run keeps the display hidden also without a waiting time: -0 would wait.
    if (Quiet)
        return Wait > 0 ? -Wait : -1;
    return Prompt ? 0 : Wait;
}

QString VerifyTaskText(const TVerifyEngine& engine)
{
    if (engine.LoadedTask)
        return _("Verify task") + u": "_s + QFileInfo(engine.VJobName).fileName();
    return _("Verifying");
}

void LogComparePair(TVerifyEngine& engine, const QString& Backup, const QString& Reference,
                    bool IsZip)
{
    const QString compare = u"  "_s + _("Compare: ") + Backup;
    const QString with = u"  "_s + _("With: ") + Reference;
    engine.Mail().AddToMail(compare);
    engine.Log().WriteToLog(1, compare);
    engine.Mail().AddToMail(with);
    engine.Log().WriteToLog(1, with);
    TRunProgressView& progress = engine.Progress();
    progress.SetDestination(Reference);
    progress.SetSourceType(IsZip ? ssZip : ssDir);
    progress.SetAction(acScan);
    progress.SetPrompt(QString());
    progress.Refresh();
    // Lets the display repaint and a waiting cancel or pause request arrive before the comparison
    // starts. Event handlers can therefore run inside this call.
    QCoreApplication::processEvents();
}

bool CheckReferenceDir(TVerifyEngine& engine, TVerifyCounters& counters, QString& Dir, bool Quiet)
{
    // The connection comes first because a network folder may not be visible before it. Dir is
    // passed on by reference, so the check and the message below use it as it stands after the
    // connection attempt.
    if (ConnectDestination(_("Verify files"), Dir, Quiet) && XlDirectoryExists(Dir))
        return true;
    engine.Log().WriteToLog(2,
                            u"      => "_s + SafeFormat(_("Directory \"%s\" not found!"), {Dir}));
    ++counters.ErrorCount;
    return false;
}

// The order of the branches decides what is reported. Nothing compared comes first, then problems,
// then a cancel: a run canceled after finding 2 missing files still reports those 2 and ends with
// exRunErrors, not exCancelled.
TBuResult EndVerifyRun(TVerifyEngine& engine, TRestoreHost& host, TVerifyProgress& progress,
                       const TVerifyCounters& counters, bool Compared, bool Prompt, int WaitValue)
{
    TRunProgress& display = progress.Get();
    TRunLog& log = engine.Log();
    TRunMailReport& mail = engine.Mail();
    const TVerifyOptions& o = engine.Options();
    // Without the host's display nobody could see the final status, let alone close it.
    const int wait = progress.Shown() ? WaitValue : -1;

    display.SetSpeed(QString());
    // A canceled run shows no final status, so this value stays and no log is opened for it.
    int result = srNoAction;
    QString statusText;
    bool errorFlag = true;
    const QString verified = TVerifyEngine::FilesVerifiedText(counters.FileCount);
    // Missing files count as errors in the status line: 2 missing and 1 error make 3 problems,
    // while the display gets both numbers separately.
    const quint32 problems = counters.MissingCount + counters.ErrorCount;
    if (!Compared) {
        // Nothing was compared, so nothing was shown to match: the run has failed.
        const QString text
            = _("No information found concerning with which source the files are to be compared!");
        result = display.ShowStatus(psError, _("Verification completed"), text, QString(),
                                    StatusRed, wait);
        statusText = _("Verification failed - ") + text;
        host.SetExitCode(exRunErrors);
    } else if (problems > 0) {
        result = display.ShowStatus(
            psError, _("Verification completed"), verified,
            TVerifyEngine::MissingAndErrorsText(counters.MissingCount, counters.ErrorCount),
            StatusRed, wait);
        statusText
            = SafeFormat(_("%s during verification"),
                         {CountText(QString(), _("1 error"), _("%u errors"), problems, true)});
        host.SetExitCode(exRunErrors);
    } else if (display.Stopped()) {
        (void)display.Terminate();
        if (TProgressWindow* window = display.Window(); window && window->IsVisible())
            window->CloseWindow();
        statusText = _("Canceled by user");
        host.SetExitCode(exCancelled);
    } else if (counters.FileCount > 0) {
        // The two branches without problems leave the host's exit code as it is.
        result = display.ShowStatus(psOK, _("Verification completed"), verified, _("No errors"),
                                    StatusBlue, wait);
        statusText = _("OK");
        errorFlag = false;
    } else {
        result = display.ShowStatus(psOK, _("Verification completed"), _("No files found"),
                                    QString(), StatusBlue, wait);
        statusText = _("OK");
        errorFlag = false;
    }

    // Only a TTaskLog has the error summary; for another kind of log the cast gives null and the
    // step is skipped.
    if (auto* taskLog = dynamic_cast<TTaskLog*>(&log))
        taskLog->WriteErrorSummary();
    const QString endLine = RunLine + _("End") + u": "_s + TaskDateTimeText(Now());
    mail.AddToMail(endLine);
    log.WriteToLog(1, endLine);
    const QString statusLine = u"  "_s + _("Status: ") + statusText + u" ("_s + verified + u')';
    log.WriteToLog(1, statusLine);
    // The result is a set of bits, so the wish to see the log is tested by mask. Flushing first
    // puts the end and status lines into the file before it is shown.
    if (result & srShowLog) {
        log.FlushLogFile(1);
        host.ShowLog(log.LastLogFile());
    }
    // The mail never changes the result.
    try {
        mail.SendMail(o.MailMode, o.MailData, engine.StartTime, Now(), engine.VJobName,
                      _("Verified on "), statusLine, u"  "_s + _("Status: ") + statusText,
                      errorFlag, Prompt ? iaPrompt : iaQuiet);
    } catch (const std::exception& e) {
        log.WriteToLog(
            1, ErrorLine + _("Sending mail") + u" ("_s + QString::fromUtf8(e.what()) + u')');
    }
    // Dropped only after the report, so the decryption state of this run is not carried into the
    // next one.
    engine.Decryption.reset();
    return StatusResultToBuResult(result);
}

} // namespace qv
