/*
 * Opens the log of a tool run, makes the mail report over it and closes the log once; the other
 * functions stand alone and take the log, host or dialogs they use as arguments. Failures go two
 * ways: a failed start writes its own log heading and sends a mail, while a run that raised adds a
 * line to its log and sets the exit code.
 */
#include "restore/ToolRunReports.h"

#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/InitProg.h"
#include "base/LogNames.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "engine/BackupRun.h"
#include "engine/EngineServices.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "restore/RestoreSetup.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace qv {

TToolRunReports::TToolRunReports(TRestoreHost& host, const TToolLogSettings& settings, bool prompt)
    : Main(host.RunServices())
    , Log(Main)
{
    const QString logName = ExpandLogNameOfTask(settings.TaskLogName, settings.JobName);
    // Both modes must be set: a log mode without a mail mode gives false.
    const bool mailLog = settings.MailMode != mmNone && settings.MailLogMode != mmNone;
    Log.TaskProtMode = settings.ProtMode;
    Log.TaskCaption = settings.Caption;
    Log.CheckLogError(Log.OpenLogFile(settings.ProtMode, logName, mailLog), prompt);
    Log.InitLog(settings.Action);
    // Mail is declared after Log, so it is destroyed before the log it was made over.
    Mail = host.MakeMailReport(Log);
}

TToolRunReports::~TToolRunReports()
{
    Close();
}

void TToolRunReports::Close()
{
    if (FClosed)
        return;
    // Set before the call, so that a close that raises is not repeated by the destructor.
    FClosed = true;
    Log.CloseLogFile(false);
}

void ReportFailedStart(TTaskLog& log, TRunMailReport& mail, const TToolLogSettings& task,
                       const TMailData& mailData, const QString& heading, const QString& doneOn,
                       TInteraction iaMode, const QString& message)
{
    // One reading serves the log heading and the mail, so their times agree.
    const TDateTime now = Now();
    log.BeginLog(now, heading);
    log.WriteToLog(1, u"  *** "_s + message);
    // The message is already in the log here, so it remains when the mail raises. Exceptions not
    // derived from std::exception pass to the caller.
    try {
        mail.InitMail(task.MailMode, now, task.Action, heading);
        mail.SendMail(task.MailMode, mailData, now, now, task.JobName, doneOn,
                      u"  *** "_s + message, u"  "_s + _("Status: ") + message, true, iaMode);
    } catch (const std::exception& e) {
        log.WriteToLog(1, u"  *** "_s + QString::fromUtf8(e.what()));
    }
}

TBuResult ToolRunFailed(TRunLog& log, TRestoreHost& host, const QString& text, const char* what)
{
    // A text "Verify failed" with the reason "disk full" gives "  *** Verify failed (disk full)".
    log.WriteToLog(1, u"  *** "_s + text + u" ("_s + QString::fromUtf8(what) + u')');
    host.SetExitCode(exRunErrors);
    return brError;
}

TToolKeepAwake::TToolKeepAwake(TRestoreHost& host)
    : FHost(host)
{
    FHost.KeepAwake(true);
}

void TToolKeepAwake::Release()
{
    // The flag lets an early Release be followed by the destructor without a second
    // KeepAwake(false).
    if (FHeld) {
        FHeld = false;
        FHost.KeepAwake(false);
    }
}

QString AgeUnitText(int unit)
{
    switch (unit) {
    case 1:
        return _("weeks");
    case 2:
        return _("months");
    case 3:
        return _("years");
    // Takes 0 and also an index outside 0 to 3.
    default:
        return _("days");
    }
}

QString ApplyTaskFilter(TTextFilter& filter, bool regular, TFilterMode mode, const QString& text)
{
    filter.SetRegular(regular);
    filter.SetMode(mode);
    try {
        filter.SetFilter(text.isEmpty() ? filter.MatchAll() : text);
    } catch (const EFilterError& e) {
        return e.Message();
    }
    return QString();
}

QString InvalidTaskText(const QString& filterError)
{
    QString message = _("Invalid task configuration");
    if (!filterError.isEmpty())
        message += u" ("_s + filterError + u')';
    return message;
}

QString SecCopySelectionText(const TSecSettings& sec)
{
    if (sec.Selection.IsEmpty())
        return _("none");
    // With both kinds selected the result is two lines, directories first, with no line break at
    // the end.
    QStringList lines;
    if (sec.Selection.Contains(ssDirs))
        lines << SafeFormat(_("Directories with prefix \"%s\""), {sec.DirPrefix});
    if (sec.Selection.Contains(ssFiles))
        lines << SafeFormat(_("Files with suffix \"%s\""), {sec.FileSuffix});
    return lines.join(u'\n');
}

bool BrowseBackupLocation(TRestoreDialogs& dialogs, const QString& title, QString& location)
{
    const QString docs = GetDocumentsDir();
    QString label;
    QString rest;
    QString root;
    QString start = docs;
    if (!location.isEmpty()) {
        const bool volume = SplitVolumePath(location, label, rest);
        const QString resolved = ResolvedVolumePath(location, true);
        // A volume that is not there leaves the documents folder as the start.
        if (!volume || resolved != location) {
            start = GetExistingParentDir(resolved, docs);
            // Cutting rest off the end leaves the place of the volume: "/media/usb/backup/daily"
            // with the rest "backup/daily" gives "/media/usb/".
            if (volume)
                root = resolved.left(resolved.size() - rest.size());
        }
    }
    QString dir = start;
    if (!dialogs.BrowseDirectory(title, docs, dir))
        return false;
    // For a plain path root is empty and the chosen folder is kept as picked; the same holds for a
    // folder outside the volume.
    if (!root.isEmpty() && dir.startsWith(root))
        dir = PathWithVolumeLabel(dir, label);
    location = dir;
    return true;
}

} // namespace qv
