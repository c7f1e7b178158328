/*
 * Turns the lines of a run into one mail and sends it through the mailer it was lent. InitMail
 * empties the mailer's body and opens it with a title and the start line, AddToMail appends to it,
 * and SendMail decides by mode and result whether a mail goes out, fills in the mailer's fields,
 * sends and logs the outcome. SendMail adds to the body but does not clear it, so InitMail has to
 * run first, or older text would go along. The guard objects and the three progress methods serve
 * only while the send is under way.
 */
#include "engine/MailReport.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "engine/EngineServices.h"
#include "files/ZipWrite.h"
#include "platform/Gettext.h"
#include "platform/WinApiUtils.h"
#include "task/TaskData.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString ErrorLine = u"  *** "_s;
const QString RunLine = u"  ==> "_s;
const QString ProgramName = u"Quillon"_s;

// Seconds are cut, so two runs started within the same minute get the same text in the subject.
QString PlaceholderTime(TDateTime value)
{
    return QDateTimeFromDateTime(value).toString(u"yyyy-MM-dd HH:mm"_s);
}

// Without an application object there is no event queue to serve. With one, pending events are
// handled in the middle of the send, so other handlers of the program can run before this returns.
void LetMessagesRun()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// Closes the status window on every way out of the send.
class TBusyStatus
{
public:
    TBusyStatus(TMailStatusView& view, bool show, const QString& caption)
        : FView(view)
        , FShown(show)
    {
        // The events are served once here so that the window can paint before the blocking send
        // begins.
        if (FShown) {
            FView.ShowBusyStatus(caption, _("Sending mail"));
            LetMessagesRun();
        }
    }
    ~TBusyStatus() { Hide(); }
    TBusyStatus(const TBusyStatus&) = delete;
    TBusyStatus& operator=(const TBusyStatus&) = delete;
    void Hide()
    {
        if (FShown)
            FView.HideBusyStatus();
        // Makes a second call do nothing: SendMail hides the window itself before it reports, and
        // the destructor then finds the work done.
        FShown = false;
    }

private:
    TMailStatusView& FView;
    bool FShown;
};

// Takes the report's handlers off the mailer and switches its protocol log off.
class TMailerHandlers
{
public:
    // Installs nothing itself. It is created before the handlers are set, so an exception at a
    // later point of the send still takes them off.
    explicit TMailerHandlers(TmMailer& mailer)
        : FMailer(mailer)
    {
    }
    ~TMailerHandlers()
    {
        FMailer.WriteLogFile = false;
        // The handlers hold a pointer to the report. Left in place, a later mail through the same
        // mailer could call into a report that is already gone.
        FMailer.OnBeginSend = nullptr;
        FMailer.OnSending = nullptr;
        FMailer.OnEndSend = nullptr;
    }
    TMailerHandlers(const TMailerHandlers&) = delete;
    TMailerHandlers& operator=(const TMailerHandlers&) = delete;

private:
    TmMailer& FMailer;
};

} // namespace

// Works entry by entry in list order. "a, #b, *c" gives "a" after a run without errors and "a,b"
// after one with errors; "c" gets nothing either way.
QString MailRecipients(const QString& recipients, bool error, const QString& userName)
{
    QStringList kept;
    for (QString entry : recipients.split(u',')) {
        entry = entry.trimmed();
        if (entry.isEmpty() || entry.startsWith(u'*'))
            continue;
        if (entry.startsWith(u'#')) {
            if (!error)
                continue;
            entry = entry.mid(1).trimmed();
            // A lone "#" would otherwise put an empty address into the list.
            if (entry.isEmpty())
                continue;
        }
        // Done after the tests for the markers, so a user name that itself begins with "#" or "*"
        // is not taken for one.
        entry.replace(u"%username%"_s, userName, Qt::CaseInsensitive);
        kept << entry;
    }
    return kept.join(u',');
}

QString MailDurationText(TDateTime startTime, TDateTime endTime)
{
    // Whole seconds: the difference of two day fractions is never exact.
    const qint64 secs = std::max<qint64>(0, std::llround((endTime - startTime) * 86400.0));
    // 93784 seconds give "26:03:04": 93784 / 3600 is 26, the remaining 184 seconds are 3 minutes
    // and 4 seconds. An end before the start was raised to 0 above and gives "0:00:00".
    return QString::number(secs / 3600) + u':'
        + QStringLiteral("%1:%2")
              .arg(secs % 3600 / 60, 2, 10, QChar(u'0'))
              .arg(secs % 60, 2, 10, QChar(u'0'));
}

// Without a status view FStatus refers to the report's own FNoStatus, so the other methods call it
// without a null test. FNoStatus must stay declared before FStatus, as members are initialised in
// the order of their declaration.
TMailReport::TMailReport(TmMailer& mailer, TRunLog& log, const TQvSettings& settings,
                         TMailStatusView* status)
    // The program reads the logon name once at its start; a run without the program reads it.
    : UserName(CurrentUserName.isEmpty() ? GetCurrentUserName() : CurrentUserName)
    , ComputerName(GetLocalComputerName())
    , FMailer(mailer)
    , FLog(log)
    , FSettings(settings)
    , FStatus(status ? *status : FNoStatus)
{
}

void TMailReport::InitMail(TMailMode mode, TDateTime startTime, const QString& action,
                           const QString& header)
{
    TRunMailReport::InitMail(mode, startTime, action, header);
    if (mode == mmNone)
        return;
    // The mailer outlives the run, so the text of an earlier mail could still stand in its body.
    FMailer.ClearBody();
    QString title = ProgramTitleText(4);
    if (!action.isEmpty())
        title += u" - "_s + action;
    FMailer.AddToBody(title);
    FMailer.AddToBody(RunLine + _("Start: ") + TaskDateTimeText(startTime) + u" - "_s
                      + EscapeControlChars(header));
}

void TMailReport::AddToMail(const QString& line)
{
    // The base class gets the line as it came; only the mail gets the escaped form.
    TRunMailReport::AddToMail(line);
    // Each line of the run stays one line of the mail, whatever the names in it hold.
    if (Mode != mmNone)
        FMailer.AddToBody(EscapeControlChars(line));
}

QString TMailReport::MailSubject(const TMailData& data, TDateTime startTime, TDateTime endTime,
                                 const QString& taskFile, const QString& subjectPrefix,
                                 const QString& status) const
{
    if (data.Subject.isEmpty())
        return ProgramName + u": "_s + subjectPrefix + TaskDateTimeText(startTime);
    // Matched to MailPlaceholders by position, so a new placeholder needs its value at the same
    // index. The computer name fills two positions.
    const QString values[] = {
        QFileInfo(taskFile).completeBaseName(),
        UserName,
        ComputerName,
        PlaceholderTime(startTime),
        PlaceholderTime(endTime),
        MailDurationText(startTime, endTime),
        status,
        ComputerName,
    };
    // Checks the number of entries only; two values in the wrong order would still compile.
    static_assert(std::size(values) == MailPlaceholders.size());
    QString subject = data.Subject;
    for (size_t i = 0; i < MailPlaceholders.size(); ++i)
        subject.replace(MailPlaceholders[i].toString(), values[i], Qt::CaseInsensitive);
    return subject;
}

// For callers that know only yes or no: true allows the status window and an error box, false
// leaves the outcome to the log.
void TMailReport::SendMail(TMailMode mode, const TMailData& data, TDateTime startTime,
                           TDateTime endTime, const QString& taskFile, const QString& subjectPrefix,
                           const QString& summary, const QString& status, bool error, bool prompt)
{
    SendMail(mode, data, startTime, endTime, taskFile, subjectPrefix, summary, status, error,
             prompt ? iaPrompt : iaQuiet);
}

void TMailReport::SendMail(TMailMode mode, const TMailData& data, TDateTime startTime,
                           TDateTime endTime, const QString& taskFile, const QString& subjectPrefix,
                           const QString& summary, const QString& status, bool error,
                           TInteraction interAct)
{
    // The copy of the log is complete now, whether it goes out or not.
    const QString logName = FLog.CloseMailCopy();
    const bool quiet = IsQuietMode(interAct);
    // mmError without errors ends here, as does mmNone.
    if (!(mode == mmAlways || (mode == mmError && error)))
        return;
    // The log has a mode of its own, so a mail that goes out after every run can carry the log
    // only after errors.
    const bool attachLog = data.LogMode == mmAlways || (data.LogMode == mmError && error);

    if (FLog.CurrentLogMode() >= 3) {
        // One figure tells the mode and the result: mode number n is logged as n after a run
        // without errors and as n + 4 after one with errors.
        QString line = SafeFormat(
            _("Preparing mail delivery (Mode: %u - SMTP: %s:%u - Security: %s)"),
            {int(mode) + (error ? 4 : 0), data.SMTP, data.Port, SecureModeText(data.SecureMode)});
        if (attachLog) {
            line += u' ' + _("with attached log");
            if (data.ZipMode != zmNo)
                line += u" ("_s + _("zip") + u')';
        }
        FLog.WriteToLog(3, RunLine + line);
    }

    // Tested before the handlers and the status window are set up, so the early return has nothing
    // to undo. The list can also come out empty when its entries are all marked "#" and the run
    // had no errors.
    const QString recipients = MailRecipients(data.Recipients, error, UserName);
    if (recipients.isEmpty()) {
        FLog.WriteToLog(
            1,
            ErrorLine + _("No recipients specified to receive a mail after backup without errors"));
        return;
    }

    // Neither the staging folder of the zip, nor the protocol log, nor the handlers into this
    // report outlive the send: the mailer stays with the program.
    std::unique_ptr<QTemporaryDir> stageDir;
    // Locals are destroyed in reverse order: the status window closes first, then the handlers
    // come off, and the staging folder goes last, after the send has read the zip in it.
    TMailerHandlers handlers(FMailer);
    FMailer.OnBeginSend = [this](TMailWorkMode m, qint64 total) { MailStart(m, total); };
    FMailer.OnSending = [this](TMailWorkMode m, qint64 count) { MailProgress(m, count); };
    FMailer.OnEndSend = [this](TMailWorkMode m) { MailEnd(m); };
    FMailer.ContinueOnFailedRecipient = true;
    TBusyStatus busy(FStatus, !quiet, MakeCaption(_("Backup task"), taskFile));

    FMailer.Subject = MailSubject(data, startTime, endTime, taskFile, subjectPrefix, status);
    // Follows the lines that AddToMail collected during the run.
    if (!summary.isEmpty())
        FMailer.AddToBody(summary);
    // The report goes to the task's recipients alone, whatever an earlier mail of the program's
    // mailer left.
    FMailer.Recipients = MailAddressList(recipients);
    FMailer.CCList.clear();
    FMailer.BCCList.clear();
    FMailer.HTMLBody.clear();
    FMailer.Host = data.SMTP;
    FMailer.Port = data.Port;
    FMailer.UserId = data.Username;
    FMailer.Password = data.Password;
    FMailer.SecureTransfer = data.SecureMode;
    FMailer.PinnedFingerprint = data.CertFingerprint;
    FMailer.HeloName = ProgramName;
    FMailer.Priority = error ? mpHigh : mpNormal;
    FMailer.Logname = GetLogDir() + u"QvSmtp.log"_s;
    FMailer.WriteLogFile = FSettings.OtherSettings.SMTPLog;

    QString senderAddress;
    // A sender without "@" can only be a display name, so the reply address serves as the mail
    // address behind it. With "@" it is the address itself and the program's name is displayed.
    if (!data.Sender.contains(u'@')) {
        FMailer.From = {data.Sender, data.ReplyTo};
        senderAddress = data.ReplyTo;
    } else {
        FMailer.From = {ProgramName, data.Sender};
        senderAddress = data.Sender;
    }

    // Files attached to an earlier mail would otherwise be sent again.
    FMailer.Attachments.clear();
    if (attachLog && !logName.isEmpty()) {
        if (data.ZipMode != zmNo) {
            const QString base = ForcedDirOrDefault(ActiveTempDir, GetProgramTempDir());
            // QTemporaryDir replaces the X's with random characters and deletes the folder
            // together with the object.
            if (!base.isEmpty())
                stageDir = std::make_unique<QTemporaryDir>(AddPath(base, u"QvMail-XXXXXX"_s));
            // The pointer is null when no base folder was found; an object that is not valid means
            // the folder could not be created.
            if (!stageDir || !stageDir->isValid())
                ZipFailed(SafeFormat(_("Could not create directory: \"%s\""), {base}));
            else
                AttachZippedLog(data, logName, stageDir->path());
        } else {
            FMailer.Attachments << logName + u"|text/plain; charset=utf-8"_s;
        }
    }
    for (const QString& entry : MailAttachmentEntries(data.Attachments)) {
        // An entry is a path, optionally followed by "|" and more. Only the path is tested, while
        // the whole entry is handed to the mailer.
        const QString file = entry.section(u'|', 0, 0).trimmed();
        // A file that is missing by now, or a folder, is passed over without a message, and the
        // mail goes out without it.
        if (!file.isEmpty() && QFileInfo(file).isFile())
            FMailer.Attachments << entry.trimmed();
    }

    FMailer.ClearExtraHeaders();
    FMailer.AddExtraHeader(u"User-Agent"_s, ProgramTitleText(3));
    if (!senderAddress.isEmpty())
        FMailer.AddExtraHeader(u"Sender"_s, senderAddress);
    if (!data.ReplyTo.isEmpty())
        FMailer.AddExtraHeader(u"Reply-To"_s, data.ReplyTo);

    bool sent = false;
    QString failure;
    try {
        sent = FMailer.Send();
    } catch (const std::exception& e) {
        // Kept as text so that a thrown error is reported like a refused one. Exceptions of other
        // types pass to the caller, and the guards above still clean up.
        failure = QString::fromUtf8(e.what());
    }
    // Closed before the log lines and a possible error box, so the box does not compete with a
    // busy window.
    busy.Hide();

    // A true result is not enough: one failed recipient in the error list already leads to the
    // failure report below.
    if (sent && FMailer.ErrorList().isEmpty()) {
        FLog.WriteToLog(
            1, RunLine + SafeFormat(_("Mail notifications were sent to: %s"), {recipients}));
        return;
    }
    const QString text
        = SafeFormat(_("Error during mail delivery (SMTP: %s:%u)"), {data.SMTP, data.Port});
    FLog.WriteToLog(1, ErrorLine + text);
    QStringList details;
    // For a failed recipient ErrMsg is set into the sentence as the one who was not reached; for
    // other errors it is the whole message.
    for (const TSendError& e : FMailer.ErrorList())
        details << (e.ErrType == seFailedRecipient
                        ? SafeFormat(_("Could not deliver mail to %s!"), {e.ErrMsg})
                        : e.ErrMsg);
    if (!failure.isEmpty())
        details << failure;
    if (FLog.CurrentLogMode() >= 3)
        for (const QString& d : details)
            FLog.WriteToLog(3, u"      - "_s + d);
    // The box shows the details at any log level, while the log gets them only from level 3 on.
    if (interAct == iaPrompt || interAct == iaErrorPrompt)
        ErrorDialog(details.isEmpty() ? text : text + u"\n"_s + details.join(u'\n'));
}

void TMailReport::AttachZippedLog(const TMailData& data, const QString& logName,
                                  const QString& stageDir)
{
    // A name of its own in a private folder: nobody can put a file or a link in its place.
    const QString zipName = AddPath(stageDir, QFileInfo(logName).completeBaseName() + u".zip"_s);
    try {
        // The key is used for zmEncrypt alone and goes in as UTF-8 bytes.
        const QByteArray password
            = data.ZipMode == zmEncrypt ? data.CryptKey.toUtf8() : QByteArray();
        TZipWrite zip(zipName, QFileInfo(logName).absolutePath(), password, 0, 0);
        zip.SetTempDir(stageDir);
        zip.AddFile(logName, true);
        // Must follow the last AddFile: a zip archive ends with the directory of its entries, and
        // readers need it to find them.
        zip.WriteDirectory();
    } catch (const EZipError& e) {
        ZipFailed(e.Message());
        return;
    }
    if (QFileInfo::exists(zipName))
        FMailer.Attachments << zipName + u"|zip"_s;
}

void TMailReport::ZipFailed(const QString& message)
{
    // The mail still goes out, without the log.
    FLog.WriteToLog(
        1,
        ErrorLine
            + SafeFormat(_("Error creating zip compressed log file as mail attachment (%s)"),
                         {message}));
}

void TMailReport::MailStart(TMailWorkMode mode, qint64 total)
{
    // Only the write phase counts for the bar; its total is the 100 percent that MailProgress
    // divides by.
    if (mode == mwmWrite)
        MSize = total;
}

void TMailReport::MailProgress(TMailWorkMode mode, qint64 count)
{
    // An unknown or zero total would mean a division by zero.
    if (mode != mwmWrite || !FStatus.StatusVisible() || MSize <= 0)
        return;
    // 750 of 3000 bytes give 25.
    FStatus.SetStatusProgress(int(std::lround(double(count) * 100.0 / double(MSize))));
    LetMessagesRun();
}

void TMailReport::MailEnd(TMailWorkMode mode)
{
    if (mode != mwmWrite || !FStatus.StatusVisible())
        return;
    // Fills the bar even when the last progress call fell short of the total or no usable total
    // was given.
    FStatus.SetStatusProgress(100);
    LetMessagesRun();
}

} // namespace qv
