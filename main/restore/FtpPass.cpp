#include "restore/FtpPass.h"

namespace qv {

} // namespace qv
