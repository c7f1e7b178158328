// The restore run from an FTP server: the scan of the remote backup into the transfer list, the
// confirmation, the log and mail report, the second connection, the restore of the selected
// entries and the final status.
#pragma once

#include "base/BuConsts.h"

#include <QString>

namespace qv {

class TRestoreSetup;

class TFtpRestoreRun
{
public:
    explicit TFtpRestoreRun(TRestoreSetup& setup);

    // The client the caller connected is the setup's FTP (lent as Engine().FTP); the caller
    // frees it after the run. The exit status is set through the setup's host.
    TBuResult RunFtpRestore(bool Interactive, bool Quiet, int Wait);

private:
    TRestoreSetup& FSetup;
};

} // namespace qv
