#pragma once

#include <initializer_list>

namespace qv {

class TRangeEdit;

// Whether every shown and enabled edit with a range holds a value inside its range, checked before
// a dialog takes its values. Otherwise the first such edit gets the focus back: one that still had
// it shows its range error now, one that was left has shown it then. False in that case.
bool RangeEditsInRange(std::initializer_list<TRangeEdit*> edits);

} // namespace qv
