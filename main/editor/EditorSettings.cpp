#include "editor/EditorSettings.h"

namespace qv {

} // namespace qv
