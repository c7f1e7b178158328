// What the setups of the tool windows (restore, verify) share: the log and the mail report of
// one run, the unit words of the age selection and the file filter of a task's options.
#pragma once

#include "base/BuConsts.h"
#include "base/TextFilter.h"
#include "engine/TaskLog.h"
#include "task/MailData.h"

#include <QString>

#include <memory>

namespace qv {

class TRestoreHost;
class TRunMailReport;
class TMainWindowServices;

// What the log of a tool run is opened with.
struct TToolLogSettings
{
    int ProtMode = 0;
    QString TaskLogName; // pattern; empty: the default log name
    QString JobName; // the task file the pattern's placeholders name
    TMailMode MailMode = mmNone;
    TMailMode MailLogMode = mmNone; // the log goes with the mail
    QString Caption; // the window's caption, the run's title
    QString Action; // the heading of the log ("Restore files from backup", ...)
};

// The log and the mail report of one run of a tool task over the host's main window. Prompt: a
// log file that cannot be opened is shown in a box.
class TToolRunReports
{
public:
    TToolRunReports(TRestoreHost& host, const TToolLogSettings& settings, bool prompt);
    ~TToolRunReports();
    TToolRunReports(const TToolRunReports&) = delete;
    TToolRunReports& operator=(const TToolRunReports&) = delete;

    // Closes the log once; the engine must not use it afterwards.
    void Close();
    bool Closed() const { return FClosed; }

    TMainWindowServices& Main;
    TTaskLog Log;
    // The host's mail report over Log; null without a mailer.
    std::unique_ptr<TRunMailReport> Mail;

private:
    bool FClosed = false;
};

// "days", "weeks", "months", "years" for the unit index 0 .. 3 of the age selection.
QString AgeUnitText(int unit);

// Filter takes the stored filter of a task (regular flag, mode, text; an empty text matches
// everything). The filter's error text when it refuses the text (it then matches everything),
// else empty.
QString ApplyTaskFilter(TTextFilter& filter, bool regular, TFilterMode mode, const QString& text);

} // namespace qv
