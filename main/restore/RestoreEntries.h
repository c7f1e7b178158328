// The entry points of the restore: unattended runs, new and saved restore tasks in the window.
#pragma once

namespace qv {

} // namespace qv
