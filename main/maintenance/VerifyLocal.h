// The verify run for a backup in a local or network folder (or a zip archive in one): the
// checks of the backup location and the reference folder, the reference found from the drive
// folders of the backup, the exclusion of security copies, the comparison chosen by layout.
#pragma once

#include "base/BuConsts.h"

namespace qv {

class TRestoreHost;
class TVerifyEngine;

// Mode: the layout (TVerifyMode). Status, out: 0 the run took place, 1 the backup location was
// not found, 2 the selected reference folder; brError, with nothing written, when not 0.
TBuResult VerifyLocal(TVerifyEngine& engine, TRestoreHost& host, bool Prompt, bool Quiet, int Mode,
                      int Wait, int& Status);
// The security-copy exclusions of the options into the engine (FFilter, BakDirMask,
// SyncDirMask).
void BuildSecurityFilter(TVerifyEngine& engine);

} // namespace qv
