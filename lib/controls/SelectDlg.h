// The choice dialog (a list of buttons with hints).
#pragma once

#include "base/PrinterSettings.h"
#include "base/Prompts.h"

#include <QCheckBox>
#include <QDialog>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

class QLabel;

namespace qv {

class TNvButton;
class TSvgImageList;

// The captions of the choice dialog's buttons, in order.
using TButtonArray = QStringList;

// A check box whose caption wraps at its width.
class TWrapCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    using QCheckBox::QCheckBox;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QRect IndicatorRect() const;
    QRect TextRect(int width) const;
};

// A question box with the caller's buttons, three to a row, a last button that cancels and an
// optional check box. Execute returns the index of the pressed button (0-based), -1 for the
// cancel button, Esc or the window closed; 256 is added to a result of 0 or more while the check
// box is ticked. Without caller buttons the cancel button is the only one and returns 0.
class TSelectDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TSelectDialog(QWidget* parent = nullptr);

    // ButtonWidth 0 = 105 pixels at 96 ppi. PreSelection: low byte = index of the focused button
    // (n = the cancel button; above n, or -1, also the cancel button); a positive value with
    // bit 8 ticks the check box at start. DefaultButton captions the cancel button ("Cancel"
    // when empty). Without a display nobody could answer: -1 at once.
    int Execute(QPoint APos, const QString& ATitle, const QString& ACaption, TMsgDlgType DlgType,
                TFontStyles ACaptionFormat, const TButtonArray& AButtons, const QString& AOption,
                int ButtonWidth, int PreSelection, const QString& DefaultButton);

    QWidget* imgIcon = nullptr;
    QLabel* stCaption = nullptr;
    TWrapCheckBox* cbOption = nullptr;
    TSvgImageList* imlIcons = nullptr;
    // Caller buttons, then the cancel button; created anew for every showing.
    QList<TNvButton*> Buttons;
    int Selection = -1;
    bool ActiveScreenReader = false;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Creates the buttons and lays the window out for the current texts.
    void Arrange();
    void ButtonClick(int index);

    int FBw = 105;
    int FPreSel = -1;
    int FIconIndex = -1;
    QString FCaption;
    QString FOption;
    QString FDefault;
    TButtonArray FButtons;
};

// Creates the dialog, runs Execute at APos (not above the point) and frees it.
int ChoiceDialogAt(QPoint APos, const QString& ATitle, const QString& ACaption, TMsgDlgType DlgType,
                   TFontStyles ACaptionFormat, const TButtonArray& AButtons,
                   const QString& AOption = QString(), int ButtonWidth = 0, int PreSelection = -1,
                   const QString& DefaultButton = QString());
// ChoiceDialogAt centred on the owner window (else the active one).
int ChoiceDialog(const QString& ATitle, const QString& ACaption, TMsgDlgType DlgType,
                 TFontStyles ACaptionFormat, const TButtonArray& AButtons,
                 const QString& AOption = QString(), int ButtonWidth = 0, int PreSelection = -1,
                 const QString& DefaultButton = QString());

} // namespace qv
