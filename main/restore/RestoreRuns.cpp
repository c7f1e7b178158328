/*
 * Hands each call on to the local or the FTP run. Both restore methods build a run object that
 * lives only for that call, and the connection goes through a static function, so nothing is kept
 * here between calls.
 */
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

bool TProgramRestoreRuns::ConnectFtp(const TFtpParams& ftpPar, std::unique_ptr<TExtFtp>& ftp)
{
    return TFtpRestoreRun::ConnectRestoreFtp(ftpPar, ftp);
}

} // namespace qv
