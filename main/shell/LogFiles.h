// The program's log files as the main window shows and deletes them: the names of the task logs
// and side logs, what the shared viewer is asked to show, the deletion of one log and of the
// old logs by age. Logs a run is writing into are never deleted. The viewer and the dialogs are
// the windows' (ui/LogViews), reached through TLogViewer and TLogDialogs; tests put in doubles.
#pragma once

#include "base/BuConsts.h"
#include "platform/DateTime.h"

#include <QPoint>
#include <QString>

#include <functional>

namespace qv {

class TMainProgram;

// The point Count units before Now, with Now's time of day: unit 1 days, 2 weeks, 3 calendar
// months, any other value years. A month step keeps the day of the month, reduced to the last
// day of a shorter month (March 31 less one month is February 28 or 29).
TDateTime RelativeDate(TDateTime now, int unit, int count);

// The cut-off of a selection: RelativeDate of its mode and count for the modes 1 to 4, its
// Date for any other mode.
TDateTime LogDeletionLimit(const TDateSelection& selection, TDateTime now);

// Deletes the "*.log" files of Folder (not of its subfolders) whose local time stamp is earlier
// than the limit of Selection, read-only ones too; the number deleted. A log whose lock a run
// holds stays and is not counted (Held receives how many stayed so).
int DeleteOldLogFiles(const QString& folder, const TDateSelection& selection, TDateTime now,
                      int* held = nullptr);

// The default log (the program's own), and the side logs in the log folder.
QString DefaultLogFile();
QString ErrorLogFile();
QString FtpLogFile();
QString MailLogFile();

// "Log files|*.log|all|*.*", translated: the filter of the viewer and of the open-file dialog.
QString LogFileFilter();

// What the open-file dialog of SelectLogFile is asked.
struct TOpenLogRequest
{
    QString Title;
    // The folder it starts in; its file name field is empty.
    QString Folder;
    QString DefaultExt;
    QString Filter;
};

// "Load log": another log file chosen with OpenLog, starting in the folder of AName or in the
// log folder; true with the chosen file in AName.
bool SelectLogFile(const std::function<bool(const TOpenLogRequest&, QString&)>& openLog,
                   QString& AName);

// How a log is shown in the shared viewer: a task log with section and error navigation and
// every button, or a side log (error, FTP, mail) without navigation and filter, modal, with a
// smaller set of buttons.
enum TLogViewKind { lvTaskLog, lvSideLog };

// The shared viewer as the log commands use it; the windows implement it.
class TLogViewer
{
public:
    virtual ~TLogViewer() = default;
    // Shows FileName (the viewer reports a file it cannot read itself), at the end of the text.
    // Modal: the viewer waits; else it stays open beside the main window.
    virtual void ShowLogFile(TLogViewKind kind, const QString& fileName, bool modal, int codePage)
        = 0;
    // Closes the shared viewer when it is shown.
    virtual void CloseLogView() = 0;
    // Reloads the shared viewer's file when it is shown.
    virtual void UpdateLogView() = 0;
};

// The dialogs the log commands open; the windows implement them, tests script them.
class TLogDialogs
{
public:
    virtual ~TLogDialogs() = default;
    // The open-file dialog: true and the chosen file when the user confirmed.
    virtual bool OpenLogFile(const TOpenLogRequest& request, QString& fileName) = 0;
    // The date-selection dialog on the selection; true when confirmed (only then is it changed).
    virtual bool SelectDate(QPoint APos, const QString& ATitle, TDateSelection& DateSel) = 0;
};

// The log commands of the main window over the program's state.
class TLogFiles
{
public:
    TLogFiles(TMainProgram& program, TLogViewer& viewer, TLogDialogs& dialogs);

    // An empty name shows the default log. A missing file asks whether to select another one
    // or to show the default log; the viewer is closed first in any case.
    void ShowLog(const QString& ALogName, bool AShowModal);
    // The open-file dialog in the folder of AName (the log folder when it is empty or missing);
    // true and the chosen file in AName when the user confirmed.
    bool SelectLogFile(QString& AName);

    // The log of the current task: of the task of the Tools page's sub-page while that page is
    // shown, else of CurrentTask.
    QString CurrentTaskLog() const;
    void ShowCurrentTaskLog();
    void DeleteCurrentTaskLog();
    // "Show other log ...".
    void ShowOtherLog();
    void ShowErrorLog();
    void ShowFtpLog();
    void ShowMailLog();
    void DeleteFtpLog();
    void DeleteMailLog();
    // "Delete old log files ...": the date dialog on a copy of the settings' selection, the
    // deletion in the log folder and the number deleted.
    void DeleteOldLogFilesByDate();

private:
    // Deletes a log the user confirmed; a log a run writes into stays, and the user is told.
    void DeleteConfirmedLog(const QString& fileName);
    void DeleteSideLog(const QString& fileName, const QString& question);

    TMainProgram& FProgram;
    TLogViewer& FViewer;
    TLogDialogs& FDialogs;
};

} // namespace qv
