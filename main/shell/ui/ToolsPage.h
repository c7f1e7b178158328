// The Tools page of the main window.
#pragma once

namespace qv {

} // namespace qv
