// The time-slot dialog of automatic backups.
#pragma once

#include "base/TimePeriod.h"
#include "controls/ProgramDialog.h"

class QDateTimeEdit;
class QGridLayout;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace qv {

class TNumUpDown;
class TRadioGroup;
class TRangeEdit;

// Chooses the file-date filter of a source folder.
class TTimeSlotDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TTimeSlotDialog(QWidget* parent = nullptr);

    // OK stores the choice and gives true; Cancel (and a run without a display, where nobody
    // can answer) sets Mode to tmOff, leaves the rest and gives false.
    bool Execute(TTimePeriod& timeSlot);

    QGroupBox* gbTimeSlot;
    QRadioButton* rbTmAll;
    QRadioButton* rbTmNewer;
    QRadioButton* rbTmOlder;
    QRadioButton* rbTmSpan;
    QRadioButton* rbTmToday;
    QRadioButton* rbTmLastDays;
    QRadioButton* rbTmPrevDays;
    QLabel* lbFrom;
    QLabel* lbTo;
    // Start date, or the time of day for "Today from".
    QDateTimeEdit* FromDate;
    QDateTimeEdit* ToDate;
    QWidget* pnDays;
    TRangeEdit* reDays;
    TNumUpDown* udDays;
    QLabel* lbDays;
    TRadioGroup* rgTimeSelect;
    TNvButton* btnOk;
    TNvButton* btnCancel;

protected:
    QList<TRangeEdit*> RangeEdits() const override { return {reDays}; }
    void showEvent(QShowEvent* event) override;

private:
    // The radio buttons in the order of the modes tmAll ... tmPrevDays.
    QList<QRadioButton*> ModeButtons() const;
    TTimeMode CheckedMode() const;
    void UpdateDateControls();
    void rbTmClick();
    void FromDateChange();
    void ToDateChange();
    // Shows dates or the time of day; the value stays whole.
    void SetFromShowsTime(bool time);
    void PlaceInRow(QWidget* control, int row, int column);

    QGridLayout* FGrid;
    bool FFromShowsTime = false;
    // Values set by the program are no choice of the user.
    bool FSetting = false;
};

bool SelectTimeSlot(TTimePeriod& timeSlot);

} // namespace qv
