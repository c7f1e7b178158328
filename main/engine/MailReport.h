// The mail report of a run over the program's one mailer: the lines collected while the run
// goes, and at its end the mail itself (recipients filtered by the run's result, the subject's
// placeholders, the log attached as text, zip or encrypted zip, the outcome in the log).
#pragma once

#include "engine/BackupRun.h"
#include "platform/DateTime.h"
#include "services/Mailer.h"
#include "task/MailData.h"

#include <QString>

namespace qv {

class TRunLog;
struct TQvSettings;

// The status window while the mail goes out. This class shows nothing (a run without windows).
class TMailStatusView
{
public:
    virtual ~TMailStatusView() = default;
    // Shows the window with Caption and Text, a bar at 0 and no Cancel button.
    virtual void ShowBusyStatus(const QString& /*caption*/, const QString& /*text*/) { }
    virtual void HideBusyStatus() { }
    virtual bool StatusVisible() const { return false; }
    // The bar, 0 to 100.
    virtual void SetStatusProgress(int /*percent*/) { }
};

// The addresses of a recipient list that get the report of a run (Error: it had errors),
// joined by ",": empty entries and those with a leading "*" are left out, those with a leading
// "#" only after a run with errors (without the "#"); "%username%" becomes UserName.
QString MailRecipients(const QString& recipients, bool error, const QString& userName);
// End minus start as whole hours (not cut at a day), ":", minutes and seconds "nn:ss".
QString MailDurationText(TDateTime startTime, TDateTime endTime);

class TMailReport : public TRunMailReport
{
public:
    // Mailer: the program's one mailer, lent for the run. Log: the task log of the run, whose
    // copy for the mail is attached. Status: null for none.
    TMailReport(TmMailer& mailer, TRunLog& log, const TQvSettings& settings,
                TMailStatusView* status = nullptr);

    void InitMail(TMailMode mode, TDateTime startTime, const QString& action,
                  const QString& header) override;
    void AddToMail(const QString& line) override;
    // Never changes the run's result: the outcome goes to the log (and, in the prompting modes,
    // a failure to an error box). Raises only on an unexpected failure other than a zip error.
    void SendMail(TMailMode mode, const TMailData& data, TDateTime startTime, TDateTime endTime,
                  const QString& taskFile, const QString& subjectPrefix, const QString& summary,
                  const QString& status, bool error, TInteraction interAct) override;
    void SendMail(TMailMode mode, const TMailData& data, TDateTime startTime, TDateTime endTime,
                  const QString& taskFile, const QString& subjectPrefix, const QString& summary,
                  const QString& status, bool error, bool prompt);

    // The subject of a report: Data.Subject with its placeholders replaced, or the default of
    // SubjectPrefix and the start time when it is empty.
    QString MailSubject(const TMailData& data, TDateTime startTime, TDateTime endTime,
                        const QString& taskFile, const QString& subjectPrefix,
                        const QString& status) const;

    // The logon name and the computer name the placeholders and the recipients give.
    QString UserName;
    QString ComputerName;

private:
    void MailStart(TMailWorkMode mode, qint64 total);
    void MailProgress(TMailWorkMode mode, qint64 count);
    void MailEnd(TMailWorkMode mode);
    // The log as a zip archive in StageDir, which the send deletes.
    void AttachZippedLog(const TMailData& data, const QString& logName, const QString& stageDir);
    void ZipFailed(const QString& message);

    TmMailer& FMailer;
    TRunLog& FLog;
    const TQvSettings& FSettings;
    TMailStatusView FNoStatus;
    TMailStatusView& FStatus;
    qint64 MSize = 0;
};

} // namespace qv
