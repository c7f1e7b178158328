// The task log of a run and the program-wide error log "QvErrors.log": the level filter of the
// log mode, the numbered error list with its summary, the temporary copy for the mail report
// and for printing, and the locking that keeps two runs out of one file.
#pragma once

#include "engine/EngineServices.h"
#include "platform/DateTime.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace qv {

struct TPrinterSettings;

// True when a line of level Mode reaches a file of log mode LogMode: by its level, or as a
// warning line (Mode with LogWarningFlag) in a short log that has the warnings bit.
bool LogLevelPasses(int logMode, int mode);
// The start of the header line of every run in a log ("Quillon (6.4.0.0) [03] - ..."): the
// text by which the log viewer finds the runs' sections.
QString LogHeaderMark();

// The windows the log drives: the live error window and the printer. The main program fills
// them in; without it (tests, a run without display) nothing is shown or printed.
class TLogWindows
{
public:
    virtual ~TLogWindows() = default;
    // The shared list window, empty, in the upper right corner of the screen.
    virtual void OpenListWindow(const QString& /*title*/, const QString& /*desc*/) { }
    virtual void AddListWindowItem(const QString& /*text*/) { }
    virtual void CloseListWindow() { }
    // Prints an existing text file without the print dialog; false when nothing was printed.
    virtual bool PrintTextFile(const QString& /*fileName*/, const TPrinterSettings& /*settings*/,
                               int /*codePage*/)
    {
        return false;
    }
};

// A UTF-8 text file of the log, opened for appending under an exclusive lock, buffered, lines
// ended by CR LF. A file that is new or empty gets the byte-order mark. Before the buffer is
// written the file at the name is compared with the open one: when another program replaced or
// removed it (the text viewer saves by replacing), the name is opened again, so no line goes
// into a file nobody sees. Errors while writing are kept, not thrown: a run goes on.
class TLogTextFile
{
public:
    TLogTextFile() = default;
    ~TLogTextFile();
    TLogTextFile(const TLogTextFile&) = delete;
    TLogTextFile& operator=(const TLogTextFile&) = delete;

    // 0, or the Windows code of the failed open (ERROR_SHARING_VIOLATION: another run holds it).
    // KeepLines keeps what was written while the file was closed, for this file.
    quint32 Open(const QString& fileName, bool keepLines = false);
    bool IsOpen() const { return FHandle >= 0; }
    const QString& FileName() const { return FFileName; }
    // Size of the file when it was opened, before a byte-order mark was written to it.
    qint64 SizeAtOpen() const { return FSizeAtOpen; }
    // Empties the open file and writes the byte-order mark again.
    quint32 Clear();
    void WriteLine(const QString& line);
    // Writes the buffered lines; 0 or the Windows code of the failed write. Lines written
    // while the file is closed wait in the buffer for the next open.
    quint32 Flush();
    // Flushes and closes; the lock goes with the descriptor.
    quint32 Close();

private:
    // The open descriptor still shows the file at FFileName; else opens the name again.
    void FollowReplacedFile();
    quint32 AttachHandle(int handle, qint64 size);

    QString FFileName;
    int FHandle = -1;
    qint64 FSizeAtOpen = 0;
    QByteArray FBuffer;
};

// The task log and error log of the runs of one task window. Only the main thread calls it.
class TTaskLog : public TRunLog
{
public:
    explicit TTaskLog(TMainWindowServices& mainWindow);
    TTaskLog(TMainWindowServices& mainWindow, TLogWindows& windows);
    ~TTaskLog() override;

    // Opens the task log of log mode APm (ALogName, else the program's default log; a relative
    // name lies in the log folder) and, with MailLog or the print bit, the temporary copy;
    // creates the error list. 0, or the Windows code of the failed create or open.
    int OpenLogFile(int aPm, const QString& aLogName, bool mailLog);
    // Reports a failed OpenLogFile: a box with Prompt, else an event-log entry.
    void CheckLogError(int errorCode, bool prompt);
    // The header line and the operating-system line; clears LogTime.
    void InitLog(const QString& action);
    // The start line of the run.
    void BeginLog(TDateTime dt, const QString& desc);
    // At most 100 numbered error lines and a count of the rest.
    void WriteErrorSummary();
    // The entry of "QvErrors.log" when ErrorLog is set and the last run failed, then closes the
    // task log, prints and deletes the temporary copy and frees the error list.
    void CloseLogFile(bool errorLog);
    int CurrentLogMode() const override;
    bool Takes(int mode) const override;
    // Close the task log so that another program may use it, and open it again; both act only
    // when the task log's level is at least Mode.
    void ReleaseLogFile(int mode) override;
    void ReopenLogFile(int mode) override;
    void FlushLogFile(int mode) override;
    QString LastLogFile() const override { return FLastLogFile; }
    void SetLogTime(bool value) override { LogTime = value; }
    int LogModeWord() const override { return ActMode; }
    QString CloseMailCopy() override;

    // Where "today" and "now" come from (rotation date, temporary name, verbose time stamps);
    // the local time unless a test sets its own.
    std::function<QDateTime()> Now;
    // The pause between the two attempts at "QvErrors.log"; keeps the events flowing.
    std::function<void(int msecs)> Wait;

    QString LogHeader; // the header line of the current run
    QString LogBegin; // the start line of the current run
    QString TempLogName; // the temporary copy, empty when there is none
    int ActMode = 0; // level and warnings bit of the task log (0 = no task log)
    int TempMode = 0; // level and warnings bit of the temporary copy
    int TaskProtMode = 0; // the task's log mode word as the task reader set it
    bool TempProt = false; // the temporary copy is open
    bool ErrorSummary = false; // LogSummaryFlag of this run's mode word
    bool ShowErrors = false; // the task shows the live error window
    bool LogTime = false; // verbose lines get a time stamp
    std::unique_ptr<QStringList> LogErrorList; // numbered error lines of the run
    int CmdProtMode = -1; // log mode from the command line, negative when none
    QString TaskCaption; // title of the live error window: the task's caption in the editor
    TLogTextFile fProt; // the task log
    TLogTextFile fMail; // the temporary copy; the mail step closes it and clears TempProt

protected:
    void AddLine(int mode, const QString& msg) override;
    void AddError(int mode, const QString& gMsg, const QString& aMsg, const QString& eMsg1,
                  const QString& eMsg2) override;

private:
    // Opens Name, or the first of Name-1.log, Name-2.log, … that no run holds, moves it aside
    // at the size limit and empties it on request.
    int OpenTaskLogFile(const QString& name, bool deleteEntries);
    // Opens Name or the first of Name-1.log, Name-2.log, … that no run holds into fProt.
    int OpenFirstFreeName(const QString& name);
    void WriteErrorLogEntry();

    TMainWindowServices& FMainWindow;
    TLogWindows& FWindows;
    // The name the run asked for: ReopenLogFile searches from it again.
    QString FLogName;
    QString FLastLogFile;
    // The print bit counts only when the task's own mode word is in force.
    bool FPrintAllowed = false;
};

} // namespace qv
