// The Tools page without its widgets: the restore, verify and cleanup task lists, summaries, commands, task-list runners and openers.
#pragma once

namespace qv {

} // namespace qv
