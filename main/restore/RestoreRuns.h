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
    // The FTP run's own connection: a task that asks for TLS never logs in without it.
    bool ConnectFtp(const TFtpParams& ftpPar, std::unique_ptr<TExtFtp>& ftp) override;
};

} // namespace qv
