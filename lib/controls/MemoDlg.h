// Editing a multi-line text.
#pragma once

#include "controls/InputDialogBase.h"

#include <QPoint>

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace qv {

// Several lines of text, or a comma text shown one entry per line.
class TMemoDialog : public TInputDialogBase
{
    Q_OBJECT

public:
    explicit TMemoDialog(QWidget* parent = nullptr);

    // On OK AText := the lines as comma text, or each line followed by a line break.
    bool Execute(QPoint aPos, const QString& titel, const QString& desc, QString& aText,
                 bool useCommaText);

    QWidget* paTop;
    QLabel* Descriptor;
    QPlainTextEdit* Memo;
    QWidget* paBottom;
    TNvButton* btnOk;
    TNvButton* btnCancel;

private:
    QStringList Lines() const;
};

bool EditCommaTextLines(QPoint aPos, const QString& titel, const QString& desc, QString& aText);
bool EditMemoText(QPoint aPos, const QString& titel, const QString& desc, QString& aText);

} // namespace qv
