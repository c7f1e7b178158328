// One or two lines of text with an optional switch.
#pragma once

#include "controls/InputDialogBase.h"

#include <QPoint>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;

namespace qv {

enum TSwitchMode { tsNotVis = 0, tsOff = 1, tsOn = 2 };

// One or two lines of text and an optional switch.
class TTextEingabe : public TInputDialogBase
{
    Q_OBJECT

public:
    explicit TTextEingabe(QWidget* parent = nullptr);

    // An empty Desc2 shows one field; tsNotVis hides the switch. On OK BText is set only when
    // the second field was shown, TSw only when the switch was.
    bool Execute(QPoint aPos, const QString& titel, const QString& desc1, const QString& desc2,
                 const QString& swDesc, QString& aText, QString& bText, TSwitchMode& tSw);

    QFrame* Rahmen;
    QLabel* Descriptor1;
    QLineEdit* TextFeld1;
    QLabel* Descriptor2;
    QLineEdit* Textfeld2;
    QCheckBox* Switch;
    TNvButton* btnOk;
    TNvButton* btnCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

bool EnterText(QPoint aPos, const QString& titel, const QString& desc, QString& aText);

} // namespace qv
