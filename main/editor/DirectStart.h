// The interactive start of the task open in the editor: the checks and questions before the run,
// the archive name of a one-archive task, the task's log around the run, the run repeated while
// the user asks for it in the progress window, the bookkeeping afterwards and the action after
// the run. Also the editor as the window a run talks to (TBackupRunWindow): the log shown from
// the final display, the last-backup label, the window that was active put back on top, and the
// snapshot thread's status texts handed to the main thread.
#pragma once

#include "base/AutoTask.h"
#include "base/BuConsts.h"
#include "engine/BackupRun.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <vector>

namespace qv {

class TBackupEditor;
class TMailStatusView;
class TmMailer;
class TRunProgress;
class TTaskFiles;

// What the start asks of the main window.
class TDirectStartHost
{
public:
    virtual ~TDirectStartHost() = default;
    // The main window as the run reports to it (exit status, icon, progress tip).
    virtual TMainWindowServices& RunServices() = 0;
    // The run-progress display with its window (not owned); null: the start makes one of its
    // own, without a window.
    virtual TRunProgress* Progress() { return nullptr; }
    // The program's mailer and the status window of the mail report (not owned); null: none.
    virtual TmMailer* Mailer() { return nullptr; }
    virtual TMailStatusView* MailStatus() { return nullptr; }
    // Some automatic-backup slot with an alternating schedule runs the task file ATask.
    virtual bool CheckSchedule(const QString& aTask) const = 0;
    // The program's exit status.
    virtual void SetExitCode(int code) = 0;
    // The action after a run (shutdown, logoff, standby, hibernate; others do nothing).
    virtual void PerformAction(TBuResult result) = 0;
    // The count of unacknowledged unsuccessful runs, and its display.
    virtual void SetErrorCount(int count) = 0;
    virtual TStatusStyle StatusStyle() const = 0;
    // An end action of the computer is under way: windows stay as they are.
    virtual bool DownTask() const = 0;
    // The start modes of the slots, slot 1 first (which of them offers actions after the run).
    virtual std::vector<TAutoStart> SlotStarts() const { return {}; }
    // A run begins or ends: the program does not end in between.
    virtual void RunStarted() { }
    virtual void RunEnded() { }
};

// What the start asks of the editor's window.
class TDirectStartView
{
public:
    virtual ~TDirectStartView() = default;
    // The bottom-left corner of the start button on the screen.
    virtual QPoint StartButtonCorner() const = 0;
    // The window the run's display belongs to.
    virtual QObject* Owner() = 0;
    // The text dialog with Titel and the label Desc; true on OK with AText the entered text.
    virtual bool EnterText(QPoint aPos, const QString& titel, const QString& desc, QString& aText)
        = 0;
    // Keeps the window of the program that is active now (none when none is).
    virtual void RememberActiveWindow() = 0;
    // Puts the kept window on top without moving or sizing it, where the desktop lets one
    // window raise another; nothing when none was kept.
    virtual void RaiseRememberedWindow() = 0;
    virtual void RestoreApplication() = 0;
    // The "Last backed up:" label.
    virtual void ShowLastBackup(const QString& text) = 0;
    // The shared text viewer reads its file again when it is shown.
    virtual void ReloadLogViewer() = 0;
};

class TDirectStart : public QObject, public TBackupRunWindow
{
public:
    // Not owned: the editor with its task, and the main window.
    TDirectStart(TBackupEditor& editor, TDirectStartHost& host);
    ~TDirectStart() override;
    TDirectStart(const TDirectStart&) = delete;
    TDirectStart& operator=(const TDirectStart&) = delete;

    // Not owned; null: none (nothing is shown, text questions count as cancelled).
    void SetView(TDirectStartView* view) { FView = view; }
    // The form's task-file operations (they are made anew when the form's dialogs change).
    std::function<TTaskFiles&()> Files;
    // The client of an FTP destination (not owned); null: the run's own.
    TRunFtpFactory* FtpFactory = nullptr;
    // The snapshots of the runs (not owned); null: the program's snapshot thread.
    TRunSnapshots* Snapshots = nullptr;

    // The start button, "Start backup" of the menus, and the hidden "Simulate backup ...":
    // the open task, with the questions at the start button's bottom-left corner.
    void StartBtnClick();
    void itmSimBackupClick() { StartBtnClick(); }
    // Runs the open task (ATaskName empty) or the task file ATaskName loaded into the editor;
    // questions appear at APos. Never raises.
    void StartDirectBackup(QPoint aPos, const QString& aTaskName);
    // The prompt line of the progress window. Any thread may call it: the text is handed to
    // the main thread, which alone changes the display.
    void ShowVssStatus(const QString& text);

    // The archive name of the last start.
    QString ZipName;
    // The result of the last run; brError when the last start did not run.
    TBuResult LastResult = brError;
    // The runs of the last start (more than one when the user asked for a repeat).
    int RunCount = 0;

    // --- TBackupRunWindow
    QObject* Owner() override;
    bool TaskWindowVisible() const override;
    void LastAppToFront() override;
    bool DownTask() const override;
    void RestoreApplication() override;
    void ShowLog() override;
    void ShowLastBackup(TDateTime time) override;

private:
    void Start(QPoint aPos, const QString& aTaskName);
    // The archive name of the run; false when the start stops here.
    bool MakeArchiveName(QPoint aPos);
    TBuResult Run(QPoint aPos);
    TTaskFiles& TaskFiles() const;

    TBackupEditor& FEditor;
    TDirectStartHost& FHost;
    TDirectStartView* FView = nullptr;
    // The display of the run going on; null between runs.
    TRunProgress* FProgress = nullptr;
};

} // namespace qv
