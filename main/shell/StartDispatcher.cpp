#include "shell/MainProgram.h"

namespace qv {

void TMainProgram::tmStartTimer() { }

void TMainProgram::tmScheduleTimer() { }

void TMainProgram::tmResumeTimer() { }

bool TMainProgram::ErrorMaskAllowsAction() const
{
    return true;
}

void TMainProgram::ApplyRunResultAction(int /*result*/) { }

void TMainProgram::CloseSplash(int /*interval*/) { }

QStringList TMainProgram::ChildSwitches() const
{
    return {};
}

} // namespace qv
