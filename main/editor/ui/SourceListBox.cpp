#include "editor/ui/SourceListBox.h"

namespace qv {

} // namespace qv
