#include "controls/InputStringDlg.h"

#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/DialogDomain.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>

namespace qv {

namespace {

constexpr int DesignedWidth = 400;

} // namespace

TInputStringDialog::TInputStringDialog(QWidget* parent)
    : TInputDialogBase({QStringLiteral("ok"), QStringLiteral("cancel")}, parent)
{
    setWindowTitle(DlgText("Edit text"));
    Descriptor = new QLabel(this);
    Descriptor->setObjectName(QStringLiteral("Descriptor"));
    Descriptor->setWordWrap(true);
    TextFeld = new QLineEdit(this);
    TextFeld->setObjectName(QStringLiteral("TextFeld"));
    Descriptor->setBuddy(TextFeld);
    btnOk = NewOkButton(this);
    btnCancel = NewCancelButton(this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Descriptor);
    layout->addWidget(TextFeld);
    layout->addSpacing(ScaleToFormPpi(6, this));
    layout->addLayout(buttons);
    defWidth = ScaleToFormPpi(DesignedWidth, this);
}

bool TInputStringDialog::Execute(QPoint aPos, const QString& titel, const QString& desc,
                                 QString& aText)
{
    if (!titel.isEmpty())
        setWindowTitle(titel);
    Descriptor->setText(desc);
    TextFeld->setText(aText);
    TextFeld->setToolTip(desc);
    const int needed = TextWidthInFont(aText, TextFeld->font()) + ScaleToFormPpi(20, this);
    resize(qMax(defWidth, needed), sizeHint().height());
    PositionForm(this, aPos, false);
    TextFeld->setFocus();
    TextFeld->selectAll();
    // Enter reaches the default OK button, Esc the Cancel button.
    if (exec() != mrOk)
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
