// The suite's message box, with time-out.
#pragma once

#include "base/Prompts.h"

#include <QDialog>
#include <QPoint>
#include <QString>

class QLabel;
class QTimer;

namespace qv {

class TNvButton;
class TSvgImageList;

// The suite's message box: icon, caption and buttons chosen by a dialog type, the window
// caption taken from the text before a "|", and an optional self-closing timer.
class TShowMsgDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TShowMsgDialog(QWidget* parent = nullptr);
    ~TShowMsgDialog() override;

    // Shows the box modally; mrNone without a window for an empty Hint. Pos as for
    // PositionForm; Delay in seconds (0 = the box waits).
    int Execute(QPoint pos, const QString& hint, int delay, TMsgDialogType dlgType,
                TMsgDlgBtn defaultButton, TDefaultMonitor monitor);

    // The box closes itself (by its timer or any key).
    bool RunTimer() const { return FRunTimer; }
    TMsgDialogType DlgType() const { return FDlgType; }
    // The message shown, without the caption part.
    const QString& Caption() const { return FCaption; }
    TDefaultMonitor DefaultMonitor() const { return FDefaultMonitor; }

    QTimer* Timer;
    QLabel* stInfo;
    TSvgImageList* imlGlyphs;
    QLabel* imgIcon;
    TSvgImageList* imlIcons;
    TNvButton* btClose;
    TNvButton* btCenter;
    TNvButton* btLeft;

public slots:
    // Closing the window counts as Cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TimerTimer();
    void SetButton(TNvButton* button, const QString& caption, int glyph, int result,
                   bool isDefault);
    void ShowIcon(int index);
    // Sizes the window to the message and places text and buttons.
    void FitToMessage();

    bool FRunTimer = false;
    TMsgDialogType FDlgType = mdtInformation;
    QString FCaption;
    TDefaultMonitor FDefaultMonitor = dmActiveForm;
    bool FKeyPreview = false;
};

// The box open last, nullptr while none is open (a box opened while another one is open gets
// a window of its own).
TShowMsgDialog* CurrentMessageBox();

// True without a display: on the offscreen platform unless AllowOffscreenPrompts(true), and
// wherever no widget application exists.
bool PromptsUnattended();
// Tests that drive the windows allow them on the offscreen platform.
void AllowOffscreenPrompts(bool allow);

// A message box for the prompt service: created, shown and freed. Without a display a box that
// waits for a person is logged and answered mrCancel at once; a self-closing one is shown.
int ShowMessageWindow(const TMessageRequest& request);
// The timed standard dialog: stays on top; with Seconds > 0 it closes itself after that time
// with mrOk unless a button was pressed. Without a display it is answered like a message box.
int ShowTimedMessageWindow(const TTimedMessageRequest& request);

} // namespace qv
