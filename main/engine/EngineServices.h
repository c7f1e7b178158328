// What the engine's parts ask of each other across units: the task log, the run-progress
// display and the main window. Each is implemented by its own unit (TaskLog, RunProgress) or
// by the main program; a run without a main window uses TMainWindowServices itself.
#pragma once

#include "base/ProgressStyle.h"
#include "files/CBFunctions.h"
#include "task/LogSettings.h"

#include <QByteArray>
#include <QChar>
#include <QString>

#include <memory>

namespace qv {

// Writing to the task log of the current run. Levels: 1 short, 2 long, 3 verbose; a level
// with LogWarningFlag added is also a warning or detail line.
class TRunLog
{
public:
    virtual ~TRunLog() = default;

    void WriteToLog(int mode, const QString& msg) { AddLine(mode, msg); }
    void WriteToLog(const QString& msg) { AddLine(1, msg); }
    void WriteToLog() { AddLine(1, QString()); }

    // An error line with up to two detail lines; numbered into the error list when the
    // summary is on. gMsg is the caller's group letter ("B", "S", "D", …).
    void WriteErrorToLog(int mode, const QString& gMsg, const QString& aMsg,
                         const QString& eMsg1, const QString& eMsg2)
    {
        AddError(mode, gMsg, aMsg, eMsg1, eMsg2);
    }
    void WriteErrorToLog(const QString& gMsg, const QString& aMsg, const QString& eMsg1,
                         const QString& eMsg2)
    {
        AddError(1, gMsg, aMsg, eMsg1, eMsg2);
    }
    // One detail line "System error: …" with the system's text of errCode; none for 0.
    void WriteErrorToLog(int mode, const QString& gMsg, const QString& aMsg, int errCode);
    void WriteErrorToLog(const QString& gMsg, const QString& aMsg, int errCode)
    {
        WriteErrorToLog(1, gMsg, aMsg, errCode);
    }
    void WriteErrorToLog(int mode, const QString& gMsg, const QString& aMsg)
    {
        AddError(mode, gMsg, aMsg, QString(), QString());
    }
    void WriteErrorToLog(const QString& gMsg, const QString& aMsg)
    {
        AddError(1, gMsg, aMsg, QString(), QString());
    }

    // The level of the task log (0 = no log).
    virtual int CurrentLogMode() const = 0;
    // Whether a line of Mode reaches any log of the run; a line built for none is wasted work
    // (up-to-date lines of a large unchanged tree). Errors are always written.
    virtual bool Takes(int /*mode*/) const { return true; }
    virtual void FlushLogFile(int mode) = 0;
    // Full path of the task log opened last; "%logfile%" of the external programs.
    virtual QString LastLogFile() const = 0;
    // When the level is at least Mode: closes the task log so that another program may read or
    // write it, and opens LastLogFile again for appending.
    virtual void ReleaseLogFile(int mode) = 0;
    virtual void ReopenLogFile(int mode) = 0;
    // Whether the lines that follow carry the time of day (in the verbose mode); the lines
    // that open a source directory go without it. A log without time stamps ignores it.
    virtual void SetLogTime(bool /*value*/) { }
    // The log mode word of the run: the level (low two bits) and the warnings bit.
    virtual int LogModeWord() const { return CurrentLogMode(); }
    // Closes the run's copy of the log that the mail report attaches, when it is still open,
    // and gives its name; empty when the run has none.
    virtual QString CloseMailCopy() { return QString(); }

protected:
    virtual void AddLine(int mode, const QString& msg) = 0;
    virtual void AddError(int mode, const QString& gMsg, const QString& aMsg,
                          const QString& eMsg1, const QString& eMsg2)
        = 0;
};

// A log that keeps nothing, for the engine's routines called outside a run (the editor's scans
// and deletions); nothing is built for its lines.
class TNoRunLog : public TRunLog
{
public:
    int CurrentLogMode() const override { return 0; }
    bool Takes(int /*mode*/) const override { return false; }
    void FlushLogFile(int /*mode*/) override { }
    QString LastLogFile() const override { return QString(); }
    void ReleaseLogFile(int /*mode*/) override { }
    void ReopenLogFile(int /*mode*/) override { }

protected:
    void AddLine(int /*mode*/, const QString& /*msg*/) override { }
    void AddError(int /*mode*/, const QString& /*gMsg*/, const QString& /*aMsg*/,
                  const QString& /*eMsg1*/, const QString& /*eMsg2*/) override
    {
    }
};

// The lines of the run's mail report, collected while the run goes; the mail report sends them.
class TRunMail
{
public:
    virtual ~TRunMail() = default;
    virtual void AddToMail(const QString& line) = 0;
};

// Source type shown before the action in the progress display.
enum TSourceSelection : int { ssNoSrc, ssFile, ssDir, ssZip, ssTempZip };

// The run-progress display as a run drives it; the window shows it, a hidden run works the
// same. Stopped is the one stop signal of a scan.
class TRunProgressView
{
public:
    virtual ~TRunProgressView() = default;

    virtual bool Stopped() const = 0;
    virtual void SetStopped(bool value) = 0;
    virtual bool Paused() const = 0;
    // 0 free, 1 a dialog of the display is open, 2 the run waits for an external program.
    virtual int LockStatus() const = 0;
    virtual void SetLockStatus(int value) = 0;

    // Source type, action hint (when not empty), item size and item name at once; shown as by
    // Refresh.
    virtual void UpdatePrompt(TSourceSelection source, const QString& hint,
                              const QString& prompt, qint64 fileSize)
        = 0;
    virtual void UpdateTotalProgress(int value) = 0;
    virtual void WriteStatus(int index, const QString& text) = 0;
    // A Yes/No question and an error box; both lock the status updates while shown.
    virtual bool Confirm(const QString& msg) = 0;
    virtual void ShowError(const QString& msg) = 0;
    // The password prompt: mrOk with Pwd (UTF-8) set, mrYes for Skip, mrCancel.
    virtual int GetPassword(const QString& title, const QString& prompt, bool skip, QByteArray& pwd)
        = 0;
    // Shows the stored values: at once, unless the window was drawn less than a frame ago; then
    // the next frame of the refresh timer shows them.
    virtual void Refresh() = 0;

    virtual void SetDestination(const QString& path) = 0;
    virtual void SetPrompt(const QString& text) = 0;
    virtual void SetActionHint(const QString& text) = 0;
    virtual void SetAction(TFileAction action) = 0;
    virtual void SetSourceType(TSourceSelection source) = 0;
    virtual void SetSpeed(const QString& text) = 0;
    virtual void SetElapsedTime(qint64 msecs) = 0;
    virtual TNewProgressBarStyle StepStyle() const = 0;
    virtual void SetStepStyle(TNewProgressBarStyle style) = 0;
    virtual void SetStepProgress(int percent) = 0;
    virtual void SetStepAmount(qint64 size) = 0;
    virtual void SetTotalProgress(int percent) = 0;
    virtual void SetTempTotalProgress(int percent) = 0;
    virtual void SetTotalAmount(const QString& text) = 0;
    virtual void SetPauseEnabled(bool value) = 0;
};

// The display of a run that has none: it shows nothing, asks nothing (a password prompt is
// answered with Cancel) and is stopped only when the run itself stops.
std::unique_ptr<TRunProgressView> NewSilentRunProgress();

// The zip archive a run is writing, as the copy supervision and the evaluation of copies reach
// it; the zip destinations implement it around their archive writer.
class TZipArchiveControl
{
public:
    virtual ~TZipArchiveControl() = default;

    // Holds the writer's worker before its next buffer, and lets it go on.
    virtual void Suspend() = 0;
    virtual void Resume() = 0;
    // Resumes and cancels the writer's worker and flags the archive as cancelled.
    virtual void Cancel() = 0;
    // The archive of the whole run (destination modes 4 and 5) failed: the run must not finish
    // it as a good archive.
    virtual void SetError() = 0;
    // The archive of the current directory (destination modes 6 and 7) is freed and its
    // temporary file deleted with all its segments.
    virtual void DiscardDirArchive() = 0;
};

// What the engine asks of the main window. Without a main window (a test, a headless run)
// this class itself is used: it shows nothing.
class TMainWindowServices
{
public:
    virtual ~TMainWindowServices() = default;
    // The program's exit status and the number of the failed task (the process-wide values
    // of base/ExitStatus.h).
    virtual void SetExitCode(int code, int nr);
    virtual void SetProgressInfo(const QString& /*taskName*/, int /*percentage*/) { }
    virtual void StartIconAnimate(QChar /*series*/) { }
    virtual void StopIconAnimate(bool /*isBackup*/) { }
    // Taskbar progress has no common Linux interface: these do nothing.
    virtual void SetTaskBarState(int /*state*/) { }
    virtual void UpdateTaskBar(int /*position*/, int /*maxValue*/) { }
    // Temporary files of failed copies are removed.
    virtual bool DelTemp() const { return false; }
    // The main window runs the backups of the session's end; cancel does nothing then.
    virtual bool IdleBackup() const { return false; }
    virtual bool IsPortable() const { return false; }
    // 0 in the main instance, 1 or more in one started in parallel for a task.
    virtual int QvInstance() const { return 0; }
    virtual bool SoundOn() const { return false; }
    // Entries may be written to the event log (EventSourceRegistered).
    virtual bool EventLogEnabled() const;
};

} // namespace qv
