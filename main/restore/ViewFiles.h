// Viewing and comparing files of a backup from the confirmation viewer.
#pragma once

namespace qv {

} // namespace qv
