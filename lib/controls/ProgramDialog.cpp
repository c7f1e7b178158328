#include "controls/ProgramDialog.h"

#include "base/Prompts.h"
#include "controls/NumberEd.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"

namespace qv {

bool RangeEditsInRange(const QList<TRangeEdit*>& edits)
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

TNvButton* TProgramDialog::NewProgramOkButton(QWidget* parent)
{
    TNvButton* button = NewButton(_("OK"), QStringLiteral("ok"), parent);
    button->setObjectName(QStringLiteral("btnOk"));
    button->setDefault(true);
    button->SetModalResult(mrOk);
    return button;
}

TNvButton* TProgramDialog::NewProgramCancelButton(QWidget* parent)
{
    TNvButton* button = NewButton(_("Cancel"), QStringLiteral("cancel"), parent);
    button->setObjectName(QStringLiteral("btnCancel"));
    button->SetCancel(true);
    button->SetModalResult(mrCancel);
    return button;
}

void TProgramDialog::showEvent(QShowEvent* event)
{
    TInputDialogBase::showEvent(event);
    if (FHintsFollowSetting)
        ApplyToolTipSetting(this);
}

void TProgramDialog::done(int result)
{
    if (result == mrOk && !RangeEditsInRange(RangeEdits()))
        return;
    TInputDialogBase::done(result);
}

} // namespace qv
