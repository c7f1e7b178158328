#include "restore/LocalRun.h"

#include "restore/RestoreSetup.h"

namespace qv {

TLocalRestoreRun::TLocalRestoreRun(TRestoreSetup& setup)
    : FSetup(setup)
{
}

TBuResult TLocalRestoreRun::RunLocalRestore(bool /*Interactive*/, bool /*Quiet*/, int /*Wait*/,
                                            int& Status)
{
    Status = 0;
    return brError;
}

bool TLocalRestoreRun::RemoveEmptyDirs(const QString& /*Base*/, const QString& /*Rel*/)
{
    return false;
}

} // namespace qv
