/*
 * Passes the requests of an interactive start on to the main program, which is held by reference
 * and must outlive this host. The pointers handed out stay the main program's own, so callers must
 * not delete them, while the slot starts are collected into a new list on each call.
 */
#include "editor/ProgramStartHost.h"

#include "base/ExitStatus.h"
#include "shell/AutoSlots.h"
#include "shell/MainProgram.h"

namespace qv {

TProgramStartHost::TProgramStartHost(TMainProgram& program)
    : FProgram(program)
{
}

TMainWindowServices& TProgramStartHost::RunServices()
{
    return FProgram;
}

TRunProgress* TProgramStartHost::Progress()
{
    return FProgram.Progress;
}

TmMailer* TProgramStartHost::Mailer()
{
    return FProgram.Mailer.get();
}

TMailStatusView* TProgramStartHost::MailStatus()
{
    return FProgram.MailStatus;
}

bool TProgramStartHost::CheckSchedule(const QString& aTask) const
{
    // The qualified name is needed: inside the class, plain CheckSchedule finds this one-argument
    // member, which hides the function of the namespace.
    return ::qv::CheckSchedule(FProgram, aTask);
}

void TProgramStartHost::SetExitCode(int code)
{
    // The start is a pass of its own: what failed before it is no longer reported.
    BeginExitPass();
    FProgram.SetExitCode(code, 0);
}

void TProgramStartHost::PerformAction(TBuResult result)
{
    FProgram.EndActions.PerformAction(result);
}

void TProgramStartHost::SetErrorCount(int count)
{
    ErrorCount = count;
    // The tray icon goes back on 0, while the callback hears each count.
    if (count == 0)
        FProgram.Services().ResetTrayIcon();
    if (ErrorCountShown)
        ErrorCountShown(count);
}

TStatusStyle TProgramStartHost::StatusStyle() const
{
    return FProgram.Cmd.StatusStyle;
}

bool TProgramStartHost::DownTask() const
{
    return FProgram.EndActions.DownTask;
}

std::vector<TAutoStart> TProgramStartHost::SlotStarts() const
{
    std::vector<TAutoStart> starts;
    for (const auto& slot : FProgram.AutoTasks)
        starts.push_back(slot->BuProcess);
    return starts;
}

void TProgramStartHost::RunStarted()
{
    FProgram.RunStarted();
}

void TProgramStartHost::RunEnded()
{
    FProgram.RunEnded();
}

} // namespace qv
