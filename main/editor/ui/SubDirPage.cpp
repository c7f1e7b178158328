#include "editor/ui/SubDirPage.h"

namespace qv {

} // namespace qv
