// What the setups of the tool windows (restore, verify, cleanup) share: the log and the mail
// report of one run (lent to the engine), the report of a start that failed, the log line of a
// run that raised, the keep-awake of a run, the unit words of the age selection, the file
// filter of a task's options, the texts of security copies and invalid tasks and the folder
// picker of a backup location.
#pragma once

#include "base/BuConsts.h"
#include "base/TextFilter.h"
#include "engine/TaskLog.h"
#include "task/MailData.h"

#include <QString>

#include <memory>

namespace qv {

class TRestoreDialogs;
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

// The log settings of a run of a task with Options (a tool's options record: ProtMode,
// TaskLogName, MailMode, MailData) from the task file JobName.
template<class TOptions>
TToolLogSettings ToolLogSettings(const TOptions& options, const QString& jobName,
                                 const QString& caption, const QString& action)
{
    return {options.ProtMode,
            options.TaskLogName,
            jobName,
            options.MailMode,
            options.MailData.LogMode,
            caption,
            action};
}

// The reports of one run lent to the tool's engine (SetLog, SetMail, SetMainWindow) from their
// making until Close or their end.
template<class TEngine> class TLentRunReports
{
public:
    TLentRunReports(TEngine& engine, TRestoreHost& host, const TToolLogSettings& settings,
                    bool prompt)
        : FEngine(engine)
        , FReports(host, settings, prompt)
        , Main(FReports.Main)
        , Log(FReports.Log)
    {
        FEngine.SetLog(&Log);
        FEngine.SetMail(FReports.Mail.get());
        FEngine.SetMainWindow(&Main);
    }
    ~TLentRunReports() { Close(); }
    TLentRunReports(const TLentRunReports&) = delete;
    TLentRunReports& operator=(const TLentRunReports&) = delete;

    void Close()
    {
        if (FReports.Closed())
            return;
        FEngine.SetMail(nullptr);
        FEngine.SetLog(nullptr);
        FEngine.SetMainWindow(nullptr);
        FReports.Close();
    }

private:
    TEngine& FEngine;
    TToolRunReports FReports;

public:
    TMainWindowServices& Main;
    TTaskLog& Log;
};

// What an unattended start that failed without a run that said why (Message) leaves: the log's
// heading Heading ("Verify task: name.vfj") with the line "  *** " + Message, and the task's mail
// report of the failure (Task: its mail mode, task file and title; MailData; DoneOn, "Verified
// on ", in the subject); a mail that cannot be made is logged.
void ReportFailedStart(TTaskLog& log, TRunMailReport& mail, const TToolLogSettings& task,
                       const TMailData& mailData, const QString& heading, const QString& doneOn,
                       TInteraction iaMode, const QString& message);

// What a run raised (What) ends it as failed: "  *** " + Text + " (" + What + ")" in the log
// and exit status exRunErrors; brError.
TBuResult ToolRunFailed(TRunLog& log, TRestoreHost& host, const QString& text, const char* what);

// Keeps the system and the display awake (the host's keep-awake) from its making until Release
// or its end, also when the set-up of a run raises before the run could end in order.
class TToolKeepAwake
{
public:
    explicit TToolKeepAwake(TRestoreHost& host);
    ~TToolKeepAwake() { Release(); }
    TToolKeepAwake(const TToolKeepAwake&) = delete;
    TToolKeepAwake& operator=(const TToolKeepAwake&) = delete;
    void Release();

private:
    TRestoreHost& FHost;
    bool FHeld = true;
};

// "days", "weeks", "months", "years" for the unit index 0 .. 3 of the age selection.
QString AgeUnitText(int unit);

// Filter takes the stored filter of a task (regular flag, mode, text; an empty text matches
// everything). The filter's error text when it refuses the text (it then matches everything),
// else empty.
QString ApplyTaskFilter(TTextFilter& filter, bool regular, TFilterMode mode, const QString& text);

// "Invalid task configuration", followed by the filter's error text in brackets when there is
// one: what a task whose filter was refused is told.
QString InvalidTaskText(const QString& filterError);

// The security copies a selection names: "none", or the lines "Directories with prefix "%s""
// and "Files with suffix "%s"" of the kinds selected.
QString SecCopySelectionText(const TSecSettings& sec);

// The folder picker Title for the backup location Location (local or network; possibly in
// volume-label form): it starts at the nearest existing folder of the location (the documents
// folder by default, and also when the volume of a volume-label path is not there); a folder
// chosen on the volume of a volume-label location is written back in that form. False when
// cancelled (Location unchanged).
bool BrowseBackupLocation(TRestoreDialogs& dialogs, const QString& title, QString& location);

} // namespace qv
