// The file-time comparison settings of a task.
#pragma once

#include "controls/ProgramDialog.h"

#include <QPoint>

class QCheckBox;
class QGroupBox;
class QRadioButton;
class QSpinBox;

namespace qv {

// "Settings for file comparison": compare mode, time tolerance and the daylight-saving rule.
class TTimeCompareDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TTimeCompareDialog(QWidget* parent = nullptr);

    // The full form of a backup task; without IsBackup the mode is hidden and set to 0.
    bool Execute(QPoint aPos, bool bottomPos, bool isBackup, bool noSzComp, int& aMode, int& aDiff,
                 bool& aDlSt);
    // Tolerance and rule only; no mode is changed.
    bool Execute(QPoint aPos, int& aDiff, bool& aDlSt);
    // Also sizes the window for its form: the mode panel as high as it was made, less the two
    // rows of the size choices when they are hidden, above the tolerance and the buttons.
    void Prepare(bool isBackup, bool noSzComp, int& aMode, int aDiff, bool aDlSt);
    void TakeValues(int& aMode, int& aDiff, bool& aDlSt) const;

    QWidget* pnTop;
    QWidget* pnCenter;
    QWidget* pnBottom;
    QGroupBox* gbMode;
    QRadioButton* rbNewer;
    QRadioButton* rbExact;
    QRadioButton* rbTimeSize;
    QRadioButton* rbSizeOnly;
    QGroupBox* gbTime;
    QSpinBox* reTimeDiff;
    QCheckBox* cbDstIgnore;
    TNvButton* btnOk;
    TNvButton* btnCancel;

private:
    // The mode panel's height with all four choices, at the pixel density it was measured at.
    int FTopHeight;
    int FTopPpi;
};

bool EditCompareSettings(QPoint aPos, bool bottomPos, bool isBackup, bool noSzComp, int& aMode,
                         int& aDiff, bool& aDlSt);
bool EditTimeTolerance(QPoint aPos, int& aDiff, bool& aDlSt);

} // namespace qv
