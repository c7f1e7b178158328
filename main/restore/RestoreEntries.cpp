#include "restore/RestoreEntries.h"

namespace qv {

} // namespace qv
