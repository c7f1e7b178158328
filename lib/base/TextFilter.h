#pragma once

namespace qv {
} // namespace qv
