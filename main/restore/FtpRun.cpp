#include "restore/FtpRun.h"

#include "restore/RestoreSetup.h"

namespace qv {

TFtpRestoreRun::TFtpRestoreRun(TRestoreSetup& setup)
    : FSetup(setup)
{
}

TBuResult TFtpRestoreRun::RunFtpRestore(bool /*Interactive*/, bool /*Quiet*/, int /*Wait*/)
{
    return brError;
}

} // namespace qv
