#include "restore/ui/ExternalViewer.h"

namespace qv {

} // namespace qv
