// The editor's keys in the program settings file: window layout, folder field, destination
// history, last log, named type lists and recently opened tasks.
#pragma once

namespace qv {

} // namespace qv
