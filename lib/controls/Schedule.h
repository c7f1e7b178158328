// The alternating-schedule dialog of automatic backups.
#pragma once

#include "base/BuConsts.h"
#include "controls/ProgramDialog.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPainter;
class QRadioButton;

namespace qv {

class TNumUpDown;
class TRadioGroup;
class TRangeEdit;

// Edits the alternating schedule of an automatic-backup slot: a cycle of steps in which the
// task runs in its own mode or alternates with differential or incremental runs; a daily cycle
// of whole weeks may do its full backup on a chosen weekday.
class TScheduleDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TScheduleDialog(QWidget* parent = nullptr);

    // OK stores the schedule and gives true; Cancel (and a run without a display) leaves it.
    // NextTime, the slot's next run, does not change what the window shows.
    bool Execute(TDateTime nextTime, TSchedule& aSched);

    TRadioGroup* rgSched;
    QGroupBox* rgZyk;
    QLabel* lbAktZyk;
    TRangeEdit* reAktZyk;
    TNumUpDown* udAktZyk;
    QLabel* lbZyklus;
    TRangeEdit* reZyklus;
    TNumUpDown* udZyklus;
    TRadioGroup* rgMode;
    QGroupBox* gbFull;
    // Monday ... Sunday, owner-drawn.
    QComboBox* cbFull;
    QGroupBox* gbStart;
    QRadioButton* rbImmediate;
    QRadioButton* rbSched;
    TNvButton* btnOk;
    TNvButton* btnCancel;

    // Draws one day of cbFull: an item of its list, or the edit part of the box.
    void cbFullDrawItem(QPainter& painter, int index, const QRect& rect, bool selected,
                        bool editPart);

protected:
    QList<TRangeEdit*> RangeEdits() const override { return {reZyklus, reAktZyk}; }
    void showEvent(QShowEvent* event) override;

private:
    void ShowSchedule();
    void rgSchedClick();
    void reZyklusChange();
    void rgModeClick();
    void cbFullChange();
    void SetAktZykEnabled(bool enabled);
    void SetStepsEnabled(bool enabled);
    void SetFullVisible(bool visible);
    void SetStepsRange(int max);
    void ScreenChanged();

    TSchedule FSched;
    int LastMode = 0;
    int FLastZyk = 0;
    int FPpi = 0;
    // Values set by the program are no choice of the user.
    bool FSetting = false;
};

bool EditAlternatingSchedule(TDateTime nextTime, TSchedule& aSched);

} // namespace qv
