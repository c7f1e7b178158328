// The dialog that names the external viewer and comparison programs.
#pragma once

namespace qv {

} // namespace qv
