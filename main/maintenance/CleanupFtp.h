// The cleanup of a directory on an FTP server: the scan of the remote tree into the selection
// list, the confirmation, a second connection (which must show the certificate of the first),
// the deletion of files or root folders, the empty-folder pass, final status, log and mail.
#pragma once

#include "base/BuConsts.h"

namespace qv {

class TCleanupEngine;
class TRestoreHost;

// The client the caller connected is engine.FTP, standing in the task's remote directory; the
// caller frees it. Parameters as CleanLocal. A cancelled scan gives brOK with exit status 5.
TBuResult CleanFtp(TCleanupEngine& engine, TRestoreHost& host, bool Prompt, bool Quiet, int wait);

} // namespace qv
