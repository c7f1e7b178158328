/*
 * Shows a modal dialog with one or two text fields and an optional check box. The constructor
 * builds all the widgets once; Execute then shows or hides them for the call, fills them from its
 * reference arguments, runs the dialog and writes the results back on OK. EnterText wraps this for
 * a single line of text.
 */
#include "controls/TextEingabeDlg.h"

#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/DialogDomain.h"
#include "controls/WinUtilsUi.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr int FieldWidth = 166;
constexpr int FrameMargin = 10;

} // namespace

TTextEingabe::TTextEingabe(QWidget* parent)
    : TInputDialogBase(parent)
{
    setWindowTitle(DlgText("Dialog"));
    Rahmen = new QFrame(this);
    Rahmen->setObjectName(QStringLiteral("Rahmen"));
    Rahmen->setFrameShape(QFrame::StyledPanel);
    Rahmen->setFrameShadow(QFrame::Sunken);
    Descriptor1 = new QLabel(Rahmen);
    Descriptor1->setObjectName(QStringLiteral("Descriptor1"));
    TextFeld1 = new QLineEdit(Rahmen);
    TextFeld1->setObjectName(QStringLiteral("TextFeld1"));
    Descriptor1->setBuddy(TextFeld1);
    Descriptor2 = new QLabel(Rahmen);
    Descriptor2->setObjectName(QStringLiteral("Descriptor2"));
    Textfeld2 = new QLineEdit(Rahmen);
    Textfeld2->setObjectName(QStringLiteral("Textfeld2"));
    Descriptor2->setBuddy(Textfeld2);
    Switch = new QCheckBox(Rahmen);
    Switch->setObjectName(QStringLiteral("Switch"));
    for (QLineEdit* edit : {TextFeld1, Textfeld2})
        edit->installEventFilter(this);

    const int margin = ScaleToFormPpi(FrameMargin, this);
    auto* grid = new QGridLayout(Rahmen);
    grid->setContentsMargins(margin, margin, margin, margin);
    // Before scaling, two fields of 166, this gap of 20 and two outer margins of 10 add up to 372,
    // the width fixed for the frame below.
    grid->setHorizontalSpacing(2 * margin);
    grid->addWidget(Descriptor1, 0, 0);
    grid->addWidget(TextFeld1, 1, 0);
    grid->addWidget(Descriptor2, 0, 1);
    grid->addWidget(Textfeld2, 1, 1);
    grid->addWidget(Switch, 2, 0, 1, 2);
    // Room for two fields side by side: the frame keeps this width with one field as well.
    Rahmen->setFixedWidth(2 * ScaleToFormPpi(FieldWidth, this) + 4 * margin);

    btnOk = NewOkButton(this);
    btnCancel = NewCancelButton(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Rahmen);
    layout->addLayout(NewButtonRow(nullptr, btnOk, btnCancel));
    // The dialog follows its layout's size hint, so it shrinks or grows as Execute hides or shows
    // widgets, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool TTextEingabe::Execute(QPoint aPos, const QString& titel, const QString& desc1,
                           const QString& desc2, const QString& swDesc, QString& aText,
                           QString& bText, TSwitchMode& tSw)
{
    setWindowTitle(titel);
    // Taken from the incoming value and used again after OK: a caller that passes tsNotVis gets it
    // back unchanged.
    const bool showSwitch = tSw != tsNotVis;
    Switch->setVisible(showSwitch);
    if (showSwitch) {
        Switch->setText(swDesc);
        Switch->setChecked(tSw == tsOn);
    }
    const bool two = !desc2.isEmpty();
    Descriptor2->setVisible(two);
    Textfeld2->setVisible(two);
    if (two) {
        Descriptor2->setText(desc2);
        // Both branches set the first field's width, because an earlier call on the same dialog
        // may have left the other one.
        TextFeld1->setFixedWidth(ScaleToFormPpi(FieldWidth, this));
        Textfeld2->setFixedWidth(ScaleToFormPpi(FieldWidth, this));
        Textfeld2->setText(bText);
        Textfeld2->setToolTip(desc2);
    } else {
        // The single field fills the frame between its margins: 372 - 20 = 352 before scaling.
        TextFeld1->setFixedWidth(Rahmen->width() - 2 * ScaleToFormPpi(FrameMargin, this));
    }
    TextFeld1->setText(aText);
    TextFeld1->setToolTip(desc1);
    Descriptor1->setText(desc1);
    // Comes after all texts and visibility are set, so the dialog has its final size when it is
    // positioned.
    adjustSize();
    PositionForm(this, aPos, false);
    TextFeld1->setFocus();
    // On any other result the caller's variables stay untouched.
    if (ExecModal() != mrOk)
        return false;
    aText = TextFeld1->text();
    if (two)
        bText = Textfeld2->text();
    if (showSwitch)
        tSw = Switch->isChecked() ? tsOn : tsOff;
    return true;
}

// The selection waits for the event loop, because the mouse press that brings the focus goes on to
// place the cursor and would clear it. With the field as the timer's context, nothing runs if it
// is destroyed first. The event itself is passed on to the base class.
bool TTextEingabe::eventFilter(QObject* watched, QEvent* event)
{
    // A field takes the focus with its whole text selected, also when clicked into.
    if (event->type() == QEvent::FocusIn)
        if (auto* edit = qobject_cast<QLineEdit*>(watched))
            QTimer::singleShot(0, edit, &QLineEdit::selectAll);
    return TInputDialogBase::eventFilter(watched, event);
}

bool EnterText(QPoint aPos, const QString& titel, const QString& desc, QString& aText)
{
    TTextEingabe dialog;
    // Placeholders for the reference parameters: the empty second description and tsNotVis keep
    // Execute from writing to either.
    QString bText;
    TSwitchMode tSw = tsNotVis;
    return dialog.Execute(aPos, titel, desc, QString(), QString(), aText, bText, tSw);
}

} // namespace qv
