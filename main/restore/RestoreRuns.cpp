#include "restore/RestoreRuns.h"

#include "restore/FtpRun.h"
#include "restore/LocalRun.h"

namespace qv {

TBuResult TProgramRestoreRuns::RunLocalRestore(TRestoreSetup& setup, bool Interactive, bool Quiet,
                                               int Wait, int& Status)
{
    return TLocalRestoreRun(setup).RunLocalRestore(Interactive, Quiet, Wait, Status);
}

TBuResult TProgramRestoreRuns::RunFtpRestore(TRestoreSetup& setup, bool Interactive, bool Quiet,
                                             int Wait)
{
    return TFtpRestoreRun(setup).RunFtpRestore(Interactive, Quiet, Wait);
}

} // namespace qv
