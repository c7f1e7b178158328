#include "editor/ui/SourceEditDialogs.h"

namespace qv {

} // namespace qv
