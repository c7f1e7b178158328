#include "controls/RangeEditCheck.h"

#include "controls/NumberEd.h"

namespace qv {

bool RangeEditsInRange(std::initializer_list<TRangeEdit*> edits)
{
    for (TRangeEdit* edit : edits) {
        // Equal limits mean no range.
        if (!edit->isEnabled() || !edit->isVisibleTo(edit->window())
            || edit->MinValue() == edit->MaxValue())
            continue;
        const qint64 value = edit->Value();
        if (value >= edit->MinValue() && value <= edit->MaxValue())
            continue;
        // Enter on the default button leaves the edit focused: leaving it now raises the
        // range error through the edit's own display, which also returns the focus.
        if (edit->hasFocus())
            edit->clearFocus();
        else
            edit->setFocus(Qt::OtherFocusReason);
        return false;
    }
    return true;
}

} // namespace qv
