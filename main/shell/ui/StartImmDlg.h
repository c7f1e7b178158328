// The start-now question before an automatic backup is started from the notification menu:
// perform it only, or perform it and then put the computer into standby or hibernation.
#pragma once

#include "base/WinUtils.h"
#include "controls/InputDialogBase.h"

#include <QPoint>
#include <QSize>
#include <QString>

namespace qv {

class TNvButton;
class TStartImmImages;

// Top-left corner of the dialog of size Frame opened for the point Pos: 20 pixels above and left
// of it, yet at least 10 pixels from the left and top edges of the work area of Pos's monitor.
QPoint StartImmDialogPos(QPoint pos, QSize frame, const TMonitorList& monitors);

class TStartImmDialog : public TInputDialogBase
{
    Q_OBJECT

public:
    explicit TStartImmDialog(QWidget* parent = nullptr);
    ~TStartImmDialog() override;
    // Above and left of Pos; mrOk, mrYes (standby), mrNo (hibernation) or mrCancel. Without a
    // display: mrCancel at once.
    int Execute(QPoint Pos, const QString& TaskName);

    TNvButton* bbBackup;
    TNvButton* bbStandby;
    TNvButton* bbHibernate;
    TNvButton* bbCancel;

public slots:
    // Esc and the window's close button answer as Cancel does.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ScaleIcons();
    // Places the window's frame for FPos; once more when shown, as the frame's size is known
    // only then.
    void PlaceWindow();

    TStartImmImages* FImages;
    QPoint FPos;
};

int ShowStartImmDialog(QPoint Pos, const QString& TaskName);

} // namespace qv
