#include "shell/ToolEntries.h"

#include "base/ExitStatus.h"
#include "base/QvUtils.h"
#include "platform/Gettext.h"
#include "shell/MainProgram.h"

using namespace Qt::StringLiterals;

namespace qv {

TBuResult TToolEntries::RunTask(TMainPage kind, const QString& taskFile, int /*wait*/,
                                int /*selAction*/, TInteraction /*iaMode*/)
{
    const QString what = kind == mpRestore ? _("Restoring (task %s)")
        : kind == mpVerify                 ? _("Verifying (task %s)")
                                           : _("Cleaning up (task %s)");
    WriteProgramLog(
        SafeFormat(_("%s is not available in this version."), {SafeFormat(what, {taskFile})}));
    // The program cannot carry out what the task asks: the status of an invalid task.
    SetExitCode(exInvalidTask, 0);
    return brError;
}

QString TToolEntries::NewTask(TMainPage /*kind*/, const QString& /*buTask*/)
{
    return QString();
}

QString TToolEntries::EditTask(TMainPage /*kind*/, const QString& /*taskFile*/)
{
    return QString();
}

} // namespace qv
