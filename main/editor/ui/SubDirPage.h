// (being written)
#pragma once

namespace qv {

} // namespace qv
