#include "editor/ui/ShellFolderTree.h"

namespace qv {

} // namespace qv
