// Doubles of what the main program's control reaches outside itself: a main window that records
// what it was asked to show, later services that record their requests, and a job runner whose
// runs are scripted per task file. Header-only: link qv_shell to use it.
#pragma once

#include "base/ExitStatus.h"
#include "base/IniFileUtils.h"
#include "shell/MainProgram.h"
#include "task/FtpParams.h"
#include "task/TaskFiles.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>
#include <utility>

namespace qv::test {

class TRecordingView : public TMainWindowView
{
public:
    void ShowMainWindow(TMainPage page) override
    {
        Calls << QStringLiteral("show %1").arg(int(page));
        Visible = true;
    }
    bool IsMainWindowVisible() const override { return Visible; }
    void BringToFront() override { Calls << QStringLiteral("front"); }
    bool IsEditorVisible() const override { return EditorVisible; }
    void CloseMainWindow() override
    {
        Calls << QStringLiteral("close");
        Visible = false;
        Closed = true;
    }
    void ShowSplash(const QString& version, const QString& notice, const QString& hint) override
    {
        Calls << QStringLiteral("splash %1|%2|%3").arg(version, notice, hint);
        Splash = true;
    }
    void CloseSplash() override
    {
        if (Splash)
            Calls << QStringLiteral("splash closed");
        Splash = false;
    }
    bool IsSplashVisible() const override { return Splash; }
    int ShowStartDialog(const QString& title, const QString& taskName) override
    {
        Calls << QStringLiteral("start dialog %1|%2").arg(title, taskName);
        return StartDialogAnswer;
    }
    int IconStyleSource() const override { return IconSource; }
    int IconStyle() const override { return IconStyleNumber; }

    QStringList Calls;
    bool Visible = false, EditorVisible = false, Splash = false, Closed = false;
    int StartDialogAnswer = 2;
    // Where the icon style came from (0: the configuration file names none) and its number.
    int IconSource = 1, IconStyleNumber = 0;
};

class TRecordingServices : public TShellServices
{
public:
    QString EditBackupTask(const QString& taskName) override
    {
        Calls << QStringLiteral("edit %1").arg(taskName);
        return EditResult;
    }
    QString GetDefaultTask() override
    {
        Calls << QStringLiteral("pick default");
        return DefaultTaskPick;
    }
    TBuResult RunToolTasks(TMainPage kind, const QString& tasks, int action,
                           TInteraction interAct) override
    {
        Calls << QStringLiteral("tool %1 %2 %3 %4").arg(int(kind)).arg(tasks).arg(action).arg(int(interAct));
        return ToolResult;
    }
    int OpenToolTask(const QString& taskName) override
    {
        Calls << QStringLiteral("open tool %1").arg(taskName);
        return OpenToolAnswer;
    }
    TMainPage ToolsSubPage() const override { return ToolsPage; }
    void ShowLog(const QString& logName, bool modal) override
    {
        Calls << QStringLiteral("log %1 %2").arg(logName).arg(modal);
    }
    void DeleteOldLogFiles() override { Calls << QStringLiteral("delete old logs"); }
    void WeeklyUpdateCheck() override { Calls << QStringLiteral("update check"); }
    void ImportSettings(bool withPreferences) override
    {
        Calls << QStringLiteral("import %1").arg(withPreferences);
    }
    void ShowPreferences(int page) override { Calls << QStringLiteral("preferences %1").arg(page); }
    void ShowTrayIcon(const QString& iconName, const QString& tip, const QString& balloon) override
    {
        Calls << QStringLiteral("tray %1|%2|%3").arg(iconName, tip, balloon);
    }
    void ShowBalloon(const QString& text) override { Calls << QStringLiteral("balloon %1").arg(text); }
    void RemoveTrayIcon() override { Calls << QStringLiteral("tray removed"); }
    void BuildTaskMenu() override { Calls << QStringLiteral("task menu"); }
    void ResetTrayIcon() override { Calls << QStringLiteral("tray reset"); }
    void ShowTools(int subPage) override { Calls << QStringLiteral("tools page %1").arg(subPage); }
    QString NewBackupTask(const QString& dir, bool ftp, const TFtpParams& ftpPar) override
    {
        Calls << QStringLiteral("new %1|%2|%3").arg(dir).arg(ftp).arg(ftpPar.Host);
        return NewResult;
    }
    bool NewTbTask(QString& taskName) override
    {
        Calls << QStringLiteral("new tb %1").arg(taskName);
        if (TbResult.isEmpty())
            return false;
        taskName = TbResult;
        return true;
    }
    QString EditBackupTaskAt(const QString& taskName, int page) override
    {
        Calls << QStringLiteral("edit %1 at %2").arg(taskName).arg(page);
        return EditResult;
    }
    void CreateShortcut(const QString& taskFile) override
    {
        Calls << QStringLiteral("shortcut ") + taskFile;
    }
    void CreateMultiShortcut(const QString& name, const QString& description,
                             const QString& tasks) override
    {
        Calls << QStringLiteral("shortcuts %1|%2|%3").arg(name, description, tasks);
    }
    int GetSchedIndex(const QString& /*taskFile*/) override { return SchedIndex; }
    bool NewScheduledTask(QPoint /*pos*/, const QString& tasks) override
    {
        Calls << QStringLiteral("timer ") + tasks;
        return TimerMade;
    }
    void StartDirectBackup(QPoint pos, const QString& taskFile) override
    {
        Calls << QStringLiteral("start %1,%2 %3").arg(pos.x()).arg(pos.y()).arg(taskFile);
    }
    TRecentTaskList& EditorTaskList() override { return EditorList; }
    void LoadEditorSettings(const TUnicodeIniFile& ini) override
    {
        EditorIni << QStringLiteral("load ")
                + ini.ReadString(QStringLiteral("Backup"), QStringLiteral("LastDest"), QString());
    }
    void SaveEditorSettings(TUnicodeIniFile& ini) override
    {
        // What the program wrote before: the editor's keys come after all of it.
        EditorIni << QStringLiteral("save after ")
                + ini.ReadString(QStringLiteral("MyCleanup"), QStringLiteral("LastFile"),
                                 QStringLiteral("<none>"));
        ini.WriteString(QStringLiteral("Backup"), QStringLiteral("LastDest"), EditorLastDest);
    }
    void ToolTaskDeleted(TMainPage kind, const QString& relativeName) override
    {
        Calls << QStringLiteral("tool deleted %1 %2").arg(int(kind)).arg(relativeName);
    }

    // The editor's recent-task list: what it was told, "add name" and "rem name", in order.
    class TRecordingTaskList : public TRecentTaskList
    {
    public:
        void AddString(const QString& s) override { Calls << QStringLiteral("add ") + s; }
        void RemString(const QString& s) override { Calls << QStringLiteral("rem ") + s; }
        QStringList Calls;
    };

    QStringList Calls;
    // What "New", the new mail-profile task and the timer wizard answer.
    QString NewResult, TbResult;
    int SchedIndex = -1;
    bool TimerMade = true;
    QString EditResult, DefaultTaskPick;
    TBuResult ToolResult = brOK;
    int OpenToolAnswer = 4;
    TRecordingTaskList EditorList;
    // The editor's readings and writings of the settings file ("load <LastDest read>", "save
    // after <the cleanup page's last file>"), and the destination it writes.
    QStringList EditorIni;
    QString EditorLastDest;
    // The Tools page's sub-page while it is shown, mpBackup when another page is.
    TMainPage ToolsPage = mpBackup;
};

// One scripted run: what DoBackupJob returns, the status it leaves and the exit status it sets.
struct TScriptedRun
{
    TBuResult Result = brOK;
    TBuStatus Status = bsOK;
    int ExitCode = 0;
};

class TScriptedJobRunner : public TJobRunner
{
public:
    struct TCall
    {
        int Nr;
        TInteraction InterAct;
        TThreadPriority Priority;
        QString TaskPath;
    };

    TBuResult DoBackupJob(int nr, TInteraction interAct, TThreadPriority priority,
                          const QString& taskPath) override
    {
        Calls.push_back({nr, interAct, priority, taskPath});
        TScriptedRun run;
        auto& queue = Script[taskPath];
        if (!queue.empty()) {
            run = queue.front();
            queue.pop_front();
        }
        FStatus = run.Status;
        if (run.ExitCode != 0)
            qv::SetExitCode(run.ExitCode, nr);
        return run.Result;
    }
    TBuStatus LastBuStatus() const override { return FStatus; }
    void SetLastBuStatus(TBuStatus status) override { FStatus = status; }
    QString ReplSourceDir() const override { return ReplSource; }
    void SetBuAction(int action) override { BuAction = action; }

    // The task paths of the runs, in order.
    QStringList RunPaths() const
    {
        QStringList paths;
        for (const auto& c : Calls)
            paths << c.TaskPath;
        return paths;
    }

    QHash<QString, std::deque<TScriptedRun>> Script;
    std::vector<TCall> Calls;
    QString ReplSource;
    int BuAction = 0;

private:
    TBuStatus FStatus = bsOK;
};

// The environment of a program over the given services and engine, with the given window or
// none (the main window sets itself as the view when it is made); the rest as a start leaves it.
inline TMainProgramEnvironment ProgramEnvironment(TShellServices& services, TJobRunner& jobs,
                                                  TMainWindowView* view = nullptr)
{
    TMainProgramEnvironment env;
    env.View = view;
    env.Services = &services;
    env.Jobs = &jobs;
    return env;
}

} // namespace qv::test
