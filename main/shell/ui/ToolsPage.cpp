#include "shell/ui/ToolsPage.h"

namespace qv {

} // namespace qv
