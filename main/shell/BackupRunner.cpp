#include "shell/MainProgram.h"

namespace qv {

TBuResult TMainProgram::RunBackups(QString /*taskList*/, int /*mode*/, TThreadPriority /*priority*/,
                                   TInteraction /*interAct*/)
{
    return brOK;
}

} // namespace qv
