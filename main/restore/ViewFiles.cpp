#include "restore/ViewFiles.h"

namespace qv {

} // namespace qv
