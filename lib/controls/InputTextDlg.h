// A text input with history and character table.
#pragma once

#include "controls/InputDialogBase.h"
#include "controls/StyledCombo.h"

#include <QPoint>
#include <QStringList>

class QLabel;

namespace qv {

// One line of text in a combo box with an optional history and character table.
class TInputTextDialog : public TInputDialogBase
{
    Q_OBJECT

public:
    explicit TInputTextDialog(QWidget* parent = nullptr);

    // True with AText := the typed text (which then heads the box's list) on OK.
    bool Execute(QPoint aPos, const QString& titel, const QString& desc, bool showTable,
                 const QString& aFontName, QString& aText);

    QLabel* Descriptor;
    TStyledComboBox* TextFeld;
    TNvButton* CharTabBtn;
    TNvButton* btnOk;
    TNvButton* btnCancel;
    QString FIniName;
    QString FIniSection;
    // The designed client width.
    int defWidth;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CharTabBtnClick();
};

// Without a history the box starts empty; with one it lists a copy of AHistory (sorted when
// Sorted), and on OK AHistory becomes the box's updated list.
bool InputTextWithHistory(QPoint aPos, const QString& titel, const QString& desc, bool showTable,
                          const QString& aFontName, QStringList* aHistory, bool sorted,
                          QString& aText);
bool InputText(QPoint aPos, const QString& titel, const QString& desc, bool showTable,
               QString& aText);

} // namespace qv
