// The mode new files get from the process's file-mode creation mask.
#pragma once

#include <sys/types.h>

namespace qv {

// The process's umask, read without changing it: setting it to learn it, as umask(2) alone
// allows, would let a file that another thread creates meanwhile go out without any mask.
// Read once (the suite never changes its mask); where /proc does not tell, learnt by setting
// it at the first call.
mode_t ProcessUmask();
// The mode of a file created with 0666: 0666 less the umask.
mode_t NewFileMode();

} // namespace qv
