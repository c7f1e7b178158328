#include "editor/ui/FilesPage.h"

namespace qv {

} // namespace qv
