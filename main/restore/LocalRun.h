// The restore run from a local, removable or network folder: the settings of the window, the
// connection to the backup location, the targets and scans, the confirmation, the log and mail
// report, the restore pass, the synchronisation of the target and the final status.
#pragma once

#include "base/BuConsts.h"

#include <QString>

namespace qv {

class TRestoreSetup;

class TLocalRestoreRun
{
public:
    explicit TLocalRestoreRun(TRestoreSetup& setup);

    // Status, out: 0, or 1 when the backup location is empty or not available, 2 when the
    // selected target is empty. The exit status is set through the setup's host.
    TBuResult RunLocalRestore(bool Interactive, bool Quiet, int Wait, int& Status);
    // After the deletions of a synchronisation: removes Base\Rel and the folders below it that
    // hold no file; links are not followed. False when something stayed or the run stopped.
    bool RemoveEmptyDirs(const QString& Base, const QString& Rel);

private:
    TRestoreSetup& FSetup;
};

} // namespace qv
