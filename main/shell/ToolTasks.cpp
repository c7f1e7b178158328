#include "shell/ToolTasks.h"

namespace qv {

} // namespace qv
