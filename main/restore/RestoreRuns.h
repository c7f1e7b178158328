// The restore runs of the program: the local run and the FTP run.
#pragma once

#include "restore/RestoreSetup.h"

namespace qv {

class TProgramRestoreRuns : public TRestoreRuns
{
public:
    TBuResult RunLocalRestore(TRestoreSetup& setup, bool Interactive, bool Quiet, int Wait,
                              int& Status) override;
    TBuResult RunFtpRestore(TRestoreSetup& setup, bool Interactive, bool Quiet,
                            int Wait) override;
};

} // namespace qv
