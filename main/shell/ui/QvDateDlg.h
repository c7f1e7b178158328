// The date-selection dialog: a point in the past as a fixed date or as a number of days, weeks,
// months or years before now, edited in a TDateSelection record.
#pragma once

#include "base/BuConsts.h"
#include "controls/ProgramDialog.h"
#include "platform/DateTime.h"

#include <QPoint>

#include <functional>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QRadioButton;
class QStackedWidget;

namespace qv {

class TNumUpDown;
class TRangeEdit;

class TSelectDateDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TSelectDateDialog(QWidget* parent = nullptr);

    // Shows the dialog modally at APos for DateSel with the caption ATitle; true when closed
    // with OK, and only then is DateSel changed (Mode, Count and Date; Auto stays). Without a
    // display nobody can answer: false at once.
    bool Execute(QPoint APos, const QString& ATitle, TDateSelection& DateSel);

    // The point ACount units (1 days, 2 weeks, 3 months, else years) before the clock's now.
    TDateTime GetRelativeDate(int AUnit, int ACount) const;
    // 0: the fixed date; otherwise the relative page, with the unit AMode - 1 when positive.
    void SetMode(int AMode);

    // The current date and time; empty: the clock.
    std::function<TDateTime()> Clock;

    QRadioButton* rbFixed;
    QRadioButton* rbRelative;
    QStackedWidget* pcMode;
    QWidget* tsFixed;
    QWidget* tsRelative;
    QLabel* laSelectDate;
    QDateTimeEdit* DateTimePicker;
    TRangeEdit* reCount;
    TNumUpDown* udCount;
    QComboBox* cbTimeUnit;
    QLabel* laDate;
    TNvButton* OKBtn;
    TNvButton* CancelBtn;

protected:
    QList<TRangeEdit*> RangeEdits() const override;

private:
    void rbFixedClick();
    void rbRelativeClick();
    void reCountChange();
    void cbTimeUnitChange();
    void SetCountHint();
    void ShowPreview();
};

// Runs the dialog once for DateSel; its result.
bool SelectDate(QPoint APos, const QString& ATitle, TDateSelection& DateSel);

} // namespace qv
