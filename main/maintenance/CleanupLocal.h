// The cleanup of a local or network folder: checks, connection, scan, the free-space
// restriction, confirmation, deletion, final status, log and mail.
#pragma once

#include "base/BuConsts.h"

#include <QString>

namespace qv {

class TCleanupEngine;
class TRestoreHost;

// Prompt: interactive (boxes, the confirmation viewer, a final status that waits); Quiet: no
// status window and no boxes, the progress display hidden; Wait: seconds the final status of an
// unattended run waits. brError: see TCleanupRuns::RunLocalCleanup.
TBuResult CleanLocal(TCleanupEngine& engine, TRestoreHost& host, bool Prompt, bool Quiet,
                     int wait, QString& missing);

} // namespace qv
