#include "editor/ui/TypesPage.h"

namespace qv {

} // namespace qv
