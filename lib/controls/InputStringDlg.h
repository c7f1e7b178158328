// A one-line text input.
#pragma once

#include "controls/InputDialogBase.h"

#include <QPoint>

class QLabel;
class QLineEdit;

namespace qv {

// One line of text in a plain edit field.
class TInputStringDialog : public TInputDialogBase
{
    Q_OBJECT

public:
    explicit TInputStringDialog(QWidget* parent = nullptr);

    bool Execute(QPoint aPos, const QString& titel, const QString& desc, QString& aText);

    QLabel* Descriptor;
    QLineEdit* TextFeld;
    TNvButton* btnOk;
    TNvButton* btnCancel;
    int defWidth;
};

bool EditLineText(QPoint aPos, const QString& titel, const QString& desc, QString& aText);

} // namespace qv
