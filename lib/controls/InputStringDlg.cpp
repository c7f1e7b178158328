/*
 * Asks for one line of text in a modal dialog. The constructor builds the widgets, Execute fills
 * them, runs the dialog and writes the typed text back only on OK, and EditLineText wraps both in
 * a dialog that lives for one call.
 */
#include "controls/InputStringDlg.h"

#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/DialogDomain.h"
#include "controls/WinUtilsUi.h"

#include <QLabel>
#include <QLineEdit>

#include <memory>

namespace qv {

namespace {

constexpr int DesignedWidth = 400;

} // namespace

TInputStringDialog::TInputStringDialog(QWidget* parent)
    : TInputDialogBase(parent)
{
    setWindowTitle(DlgText("Edit text"));
    Descriptor = NewDescriptor(QStringLiteral("Descriptor"), this);
    TextFeld = new QLineEdit(this);
    TextFeld->setObjectName(QStringLiteral("TextFeld"));
    btnOk = NewOkButton(this);
    btnCancel = NewCancelButton(this);
    LayoutField(Descriptor, TextFeld, NewButtonRow(nullptr, btnOk, btnCancel));
    // Measured once here, so each Execute starts from the designed width and not from one widened
    // by an earlier long text.
    defWidth = ScaleToFormPpi(DesignedWidth, this);
}

bool TInputStringDialog::Execute(QPoint aPos, const QString& titel, const QString& desc,
                                 QString& aText)
{
    // An empty title keeps the one already set, which is the constructor's default or that of an
    // earlier call.
    if (!titel.isEmpty())
        setWindowTitle(titel);
    Descriptor->setText(desc);
    TextFeld->setText(aText);
    TextFeld->setToolTip(desc);
    FitWidthToText(defWidth, aText, TextFeld->font());
    PositionForm(this, aPos, false);
    TextFeld->setFocus();
    TextFeld->selectAll();
    // Enter reaches the default OK button, Esc the Cancel button.
    if (ExecModal() != mrOk)
        return false;
    aText = TextFeld->text();
    return true;
}

bool EditLineText(QPoint aPos, const QString& titel, const QString& desc, QString& aText)
{
    TInputStringDialog dialog;
    return dialog.Execute(aPos, titel, desc, aText);
}

} // namespace qv
