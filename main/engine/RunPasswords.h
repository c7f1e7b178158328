// The passwords a backup run would have to ask for before it starts, and the end of a quiet run
// that lacks one: nobody watches such a run, so it must not wait at a prompt.
#pragma once

#include "base/BuConsts.h"
#include "engine/EngineServices.h"
#include "task/TaskData.h"

#include <QString>

namespace qv {

enum TMissingPassword : int {
    mpNone,
    // The task encrypts without a fixed, stored password.
    mpEncryption,
    // The FTP destination names a user without a stored password.
    mpFtpServer,
    // The FTP proxy names a user without a stored password.
    mpFtpProxy,
};

// The first password the run of Task would ask for; a network share is left out, since a run
// asks for its password only when it may prompt at all and else connects without one.
TMissingPassword MissingRunPassword(const TTaskData& task);
// The reason shown for a missing password; empty for mpNone.
QString MissingPasswordText(TMissingPassword missing);

// Called by the run's set-up right after its configuration check, with the begin line written.
// True when the run may go on. In a quiet mode (iaQuiet, iaQuietError) a missing password ends
// the run as an invalid task: the error line with the task file and the reason, exit status 6
// for slot Nr, and the error entry of the run's end when the event log is enabled; the run then
// returns brError without asking anything.
bool CheckRunPasswords(const TTaskData& task, int nr, const QString& taskPath,
                       TInteraction interAct, TRunLog& log, TMainWindowServices& mainWindow);

} // namespace qv
