// Doubles of what the pages of the main window reach: a window that records the page switches,
// the log views and the check box "Keep running in background", and the scripted dialogs of the
// time-schedule page. Header-only: link qv_shell_ui to use it.
#pragma once

#include "shell/ui/AutoBackupPage.h"
#include "shell/ui/MainPages.h"

#include "TaskFileDoubles.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qv::test {

class TRecordingPageHost : public TMainPageHost
{
public:
    explicit TRecordingPageHost(TMainProgram& program)
        : FProgram(program)
    {
    }

    TMainProgram& Program() const override { return FProgram; }
    TMainPage Page() const override { return ShownPage; }
    void ShowMainPage(TMainPage page) override
    {
        Calls << QStringLiteral("page %1").arg(int(page));
        ShownPage = page;
    }
    void SetPageTitle(const QString& title) override { Calls << QStringLiteral("title ") + title; }
    void SetHelpContext(const QString& caption, int page) override
    {
        Calls << QStringLiteral("help %1 %2").arg(caption).arg(page);
    }
    void ShowBackupTasks() override { Calls << QStringLiteral("backup tasks"); }
    void ShowAutoBackups(int slot) override { Calls << QStringLiteral("auto %1").arg(slot); }
    void ShowTaskScheduler(int taskIndex) override
    {
        Calls << QStringLiteral("scheduler %1").arg(taskIndex);
    }
    bool SelectCurrentBackupTask() override
    {
        Calls << QStringLiteral("select current");
        return true;
    }
    void UpdateSchedules(int selIndex) override
    {
        Calls << QStringLiteral("schedules %1").arg(selIndex);
    }
    bool KeepRunning() const override { return Keep; }
    void SetKeepRunning(bool on) override
    {
        Calls << QStringLiteral("keep %1").arg(on);
        Keep = on;
    }
    void ShowLog(const QString& logName, bool modal) override
    {
        Calls << QStringLiteral("log %1 %2").arg(logName).arg(modal);
    }
    void CloseLogView() override { Calls << QStringLiteral("log closed"); }

    QStringList Calls;
    bool Keep = false;
    TMainPage ShownPage = mpAutoTasks;

private:
    TMainProgram& FProgram;
};

class TScriptedAutoBackupDialogs : public TAutoBackupDialogs
{
public:
    // The file dialog: its answers (Files) and the requests it was given (Requests).
    TScriptedTaskFileDialogs FileDialog;
    // The alternating schedule the dialog's OK gives; none cancels it.
    std::optional<TSchedule> Schedule;
    int ScheduleDialogs = 0;

    bool SelectTaskFile(const TTaskFileDialogs::TFileRequest& request, QString& fileName) override
    {
        return FileDialog.OpenFile(request, fileName);
    }
    bool EditAlternatingSchedule(TDateTime /*nextTime*/, TSchedule& aSched) override
    {
        ++ScheduleDialogs;
        if (!Schedule)
            return false;
        aSched = *Schedule;
        return true;
    }
};

} // namespace qv::test
