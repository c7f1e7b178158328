/*
 * Adds modal results to the buttons of the shared input dialog and reports a plain rejection as
 * mrCancel.
 */
#include "controls/DefaultIconDialog.h"

#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/NvButtons.h"
#include "controls/WinUtilsUi.h"

namespace qv {

TDefaultIconDialog::TDefaultIconDialog(const QStringList& icons, QWidget* parent)
    : TInputDialogBase(icons, QStringLiteral("default"), 16, parent)
{
}

TNvButton* TDefaultIconDialog::NewButton(const QString& caption, const QString& icon,
                                         int modalResult, QWidget* parent)
{
    TNvButton* button = TInputDialogBase::NewButton(caption, icon, parent);
    button->SetModalResult(modalResult);
    // Buttons with a glyph alone are not widened.
    if (!caption.isEmpty())
        button->setMinimumWidth(ScaleToFormPpi(88, this));
    return button;
}

void TDefaultIconDialog::done(int result)
{
    // Esc and the close box end in QDialog::Rejected; other results pass unchanged.
    TInputDialogBase::done(result == QDialog::Rejected ? int(mrCancel) : result);
}

} // namespace qv
