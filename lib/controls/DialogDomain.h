// The text domain of the shared dialogs.
#pragma once

#include <QString>

namespace qv {

// The shared dialogs of this library translate in their own text domain, not the program's.
inline constexpr const char* DialogsDomain = "dialogs-svg";

// Translation of a literal of the shared dialogs.
QString DlgText(const char* text);

} // namespace qv
