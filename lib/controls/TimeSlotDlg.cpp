/*
 * Lets the user choose a date filter in a modal dialog and carries it to and from a TTimePeriod.
 * Execute loads the controls, runs the dialog and reads them back only after OK. Each change of
 * the radio buttons leads to UpdateDateControls, which moves the two date pickers and the days
 * panel into the chosen row, so several modes share the same controls and values. The change
 * handlers keep the start date from passing the end date, except while FSetting marks changes made
 * by the program. Grid rows, the list from ModeButtons and the TTimeMode values must keep the same
 * order.
 */
#include "controls/TimeSlotDlg.h"

#include "base/BuConsts.h"
#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/NumberEd.h"
#include "controls/RadioGroup.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QtDebug>

#include <cmath>

namespace qv {

namespace {

// The constructor puts button number i into row i, so these rows must follow the order of
// ModeButtons.
enum TRow { rwAll, rwNewer, rwOlder, rwSpan, rwToday, rwLastDays, rwPrevDays };
// Columns of fixed widths with gaps of their own between them, so that shown and hidden
// controls never change the width of the window.
enum TColumn {
    clButton,
    clGap1,
    clFromLabel,
    clGap2,
    clPicker,
    clGap3,
    clToLabel,
    clGap4,
    clSpanTo,
    clRest
};

// Day 0 of a TDateTime; a value of 2 is therefore 1 January 1900.
const QDate BaseDate(1899, 12, 30);

// The pickers hold local wall-clock values; UTC keeps them clear of daylight-saving gaps.
QDateTime PickerValue(TDateTime date, TDateTime time)
{
    // Takes the whole days from Date and only the fraction from Time, so 0.75 becomes 64800000 ms
    // or 18:00. The upper bound matters for a fraction just below 1, which could round up to a
    // full day and wrap to 00:00.
    double days = 0;
    const double fraction = std::fabs(std::modf(time, &days));
    const qint64 msecs
        = qBound(qint64(0), qint64(std::llround(fraction * MSecsPerDay)), qint64(86399999));
    return QDateTime(BaseDate.addDays(qint64(std::trunc(date))), QTime(0, 0).addMSecs(int(msecs)),
                     Qt::UTC);
}

TDateTime DateOf(const QDateTimeEdit* picker)
{
    // Counts whole days from the same base as PickerValue, so a date survives the round trip; the
    // time of day is left out.
    return TDateTime(BaseDate.daysTo(picker->date()));
}

QDateTimeEdit* NewPicker(const QString& name, QWidget* parent)
{
    auto* picker = new QDateTimeEdit(parent);
    picker->setObjectName(name);
    // Has to match the UTC values from PickerValue, or the picker may convert them and show
    // another hour.
    picker->setTimeSpec(Qt::UTC);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(PickerDateFormat);
    picker->setToolTip(_("Select date"));
    return picker;
}

} // namespace

TTimeSlotDialog::TTimeSlotDialog(QWidget* parent)
    : TProgramDialog(parent)
{
    setWindowTitle(_("Select time slot for backup"));

    gbTimeSlot = new QGroupBox(_("Time slot"), this);
    gbTimeSlot->setObjectName(QStringLiteral("gbTimeSlot"));
    const auto radio = [this](const char* name, const QString& text) {
        auto* button = new QRadioButton(text, gbTimeSlot);
        button->setObjectName(QLatin1String(name));
        // The signal comes from both the button that loses the check and the one that gains it;
        // reacting only to the latter gives one update per change. Unlike a click signal, it also
        // covers setChecked calls.
        connect(button, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                rbTmClick();
        });
        return button;
    };
    rbTmAll = radio("rbTmAll", _("All"));
    rbTmNewer = radio("rbTmNewer", _("All since"));
    rbTmOlder = radio("rbTmOlder", _("All before"));
    rbTmSpan = radio("rbTmSpan", _("Time period"));
    rbTmToday = radio("rbTmToday", _("Today from"));
    rbTmLastDays = radio("rbTmLastDays", _("Not older than"));
    rbTmPrevDays = radio("rbTmPrevDays", _("Older than"));

    lbFrom = new QLabel(_("from:"), gbTimeSlot);
    lbFrom->setObjectName(QStringLiteral("lbFrom"));
    lbTo = new QLabel(_("to:"), gbTimeSlot);
    lbTo->setObjectName(QStringLiteral("lbTo"));
    FromDate = NewPicker(QStringLiteral("FromDate"), gbTimeSlot);
    ToDate = NewPicker(QStringLiteral("ToDate"), gbTimeSlot);
    lbFrom->setBuddy(FromDate);
    lbTo->setBuddy(ToDate);
    // Connected only after both pickers exist, since each handler reads both.
    connect(FromDate, &QDateTimeEdit::dateTimeChanged, this, &TTimeSlotDialog::FromDateChange);
    connect(ToDate, &QDateTimeEdit::dateTimeChanged, this, &TTimeSlotDialog::ToDateChange);

    pnDays = new QWidget(gbTimeSlot);
    pnDays->setObjectName(QStringLiteral("pnDays"));
    reDays = new TRangeEdit(pnDays);
    reDays->setObjectName(QStringLiteral("reDays"));
    reDays->setToolTip(_("Number of days"));
    reDays->setAlignment(Qt::AlignRight);
    reDays->SetMinValue(1);
    reDays->SetMaxValue(9999);
    reDays->SetValue(1);
    // Room for five digits, one more than the maximum of 9999 needs, plus some space for the
    // frame.
    reDays->setFixedWidth(reDays->fontMetrics().horizontalAdvance(QStringLiteral("00000"))
                          + ScaleToFormPpi(12, this));
    udDays = new TNumUpDown(pnDays);
    udDays->setObjectName(QStringLiteral("udDays"));
    udDays->SetAssociate(reDays);
    lbDays = new QLabel(_("days"), pnDays);
    lbDays->setObjectName(QStringLiteral("lbDays"));
    lbDays->setBuddy(reDays);
    auto* daysLayout = new QHBoxLayout(pnDays);
    daysLayout->setContentsMargins(0, 0, 0, 0);
    daysLayout->setSpacing(0);
    daysLayout->addWidget(reDays);
    // The arrows sit right of the edit, outside the layout.
    daysLayout->addSpacing(udDays->sizeHint().width() + ScaleToFormPpi(6, this));
    daysLayout->addWidget(lbDays);

    FGrid = new QGridLayout(gbTimeSlot);
    FGrid->setHorizontalSpacing(0);
    const int wideGap = ScaleToFormPpi(10, this);
    const int gap = ScaleToFormPpi(4, this);
    // The gap between a label and its picker is narrow, the other two are wide.
    for (int column : {clGap1, clGap2, clGap3, clGap4})
        FGrid->addItem(new QSpacerItem(column == clGap2 || column == clGap4 ? gap : wideGap, 0,
                                       QSizePolicy::Fixed),
                       0, column);
    const QList<QRadioButton*> buttons = ModeButtons();
    for (int row = 0; row < buttons.size(); ++row)
        FGrid->addWidget(buttons.at(row), row, clButton);
    FGrid->addWidget(lbFrom, rwSpan, clFromLabel);
    FGrid->addWidget(lbTo, rwSpan, clToLabel);
    // Starting places only; PlaceInRow moves these controls whenever the mode asks for another
    // row.
    FGrid->addWidget(FromDate, rwNewer, clPicker);
    FGrid->addWidget(ToDate, rwOlder, clPicker);
    FGrid->addWidget(pnDays, rwLastDays, clPicker, Qt::AlignLeft);
    // The last column takes surplus width, so the others stay together on the left.
    FGrid->setColumnStretch(clRest, 1);

    // Room for every arrangement, so the window keeps its size when the choice changes.
    const int dateWidth = FromDate->sizeHint().width();
    // The format is switched briefly just to measure the wider of the two. The limits are cleared
    // afterwards because the time format narrows them to a single day.
    FromDate->setDisplayFormat(PickerTimeFormat);
    const int pickerWidth = qMax(dateWidth, FromDate->sizeHint().width());
    FromDate->setDisplayFormat(PickerDateFormat);
    FromDate->clearMinimumDateTime();
    FromDate->clearMaximumDateTime();
    FromDate->setMinimumWidth(pickerWidth);
    ToDate->setMinimumWidth(pickerWidth);
    FGrid->setColumnMinimumWidth(clFromLabel, lbFrom->sizeHint().width());
    FGrid->setColumnMinimumWidth(clPicker, qMax(pickerWidth, pnDays->sizeHint().width()));
    FGrid->setColumnMinimumWidth(clToLabel, lbTo->sizeHint().width());
    FGrid->setColumnMinimumWidth(clSpanTo, pickerWidth);
    // Gives rows that hold just a radio button the same height as those with a picker, so moving a
    // control does not shift the rows.
    const int rowHeight = qMax(FromDate->sizeHint().height(), pnDays->sizeHint().height());
    for (int row = 0; row < buttons.size(); ++row)
        FGrid->setRowMinimumHeight(row, rowHeight);

    rgTimeSelect = new TRadioGroup(_("Timestamp"), this);
    rgTimeSelect->setObjectName(QStringLiteral("rgTimeSelect"));
    rgTimeSelect->SetColumns(3);
    // The item index is cast to TTimeRef in Execute, so the items must stay in the order of that
    // enum.
    rgTimeSelect->SetItems({_("Modified"), _("Created"), _("Both")});
    rgTimeSelect->SetItemIndex(trModify);

    btnOk = NewProgramOkButton(this);
    btnCancel = NewProgramCancelButton(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbTimeSlot);
    layout->addWidget(rgTimeSelect);
    layout->addSpacing(ScaleToFormPpi(4, this));
    layout->addLayout(NewButtonRow(nullptr, btnOk, btnCancel));
    // Ties the window to the layout's size hint, which the minimum sizes above keep constant
    // across the modes.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Must come last: the toggle runs UpdateDateControls, which needs the grid, the pickers and
    // the days panel.
    rbTmAll->setChecked(true);
}

QList<QRadioButton*> TTimeSlotDialog::ModeButtons() const
{
    return {rbTmAll, rbTmNewer, rbTmOlder, rbTmSpan, rbTmToday, rbTmLastDays, rbTmPrevDays};
}

// The position in the list is the mode itself. With no button checked the result is tmAll.
TTimeMode TTimeSlotDialog::CheckedMode() const
{
    const QList<QRadioButton*> buttons = ModeButtons();
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons.at(i)->isChecked())
            return TTimeMode(i);
    return tmAll;
}

bool TTimeSlotDialog::Execute(TTimePeriod& timeSlot)
{
    if (PromptsUnattended()) {
        qInfo().noquote() << "Time-slot selection not shown (no display)";
        timeSlot.Mode = tmOff;
        return false;
    }
    // Without this flag, loading one date could push the other. A stored pair whose start lies
    // after its end is therefore shown as it is.
    FSetting = true;
    FromDate->setDateTime(PickerValue(timeSlot.Dat1, timeSlot.DayTime));
    ToDate->setDateTime(PickerValue(timeSlot.Dat2, 0));
    reDays->SetValue(timeSlot.Days);
    const QList<QRadioButton*> buttons = ModeButtons();
    // Modes outside this range, such as tmOff from an earlier cancel, select "All". The lookup
    // uses the mode as an index into the list.
    QRadioButton* checked = timeSlot.Mode >= tmNewer && timeSlot.Mode <= tmPrevDays
        ? buttons.at(timeSlot.Mode)
        : rbTmAll;
    checked->setChecked(true);
    rgTimeSelect->SetItemIndex(timeSlot.TmRef);
    FSetting = false;
    // Called explicitly, because checking a button that is already checked sends no signal.
    UpdateDateControls();

    PositionForm(this, CenterOnMainForm, false);
    checked->setFocus();
    if (exec() != mrOk) {
        timeSlot.Mode = tmOff;
        return false;
    }
    // Both dates are stored whatever the mode, so values in hidden pickers are kept as well.
    timeSlot.Dat1 = DateOf(FromDate);
    timeSlot.Dat2 = DateOf(ToDate);
    const QTime time = FromDate->time();
    // Minutes as a fraction of a day: 18:30 gives 1110 / 1440, about 0.771. Seconds are dropped.
    timeSlot.DayTime = (time.hour() * 60 + time.minute()) / 1440.0;
    // An edit the choice hid may have been left holding a value outside its range.
    timeSlot.Days = int(qBound(reDays->MinValue(), reDays->Value(), reDays->MaxValue()));
    timeSlot.Mode = CheckedMode();
    // Without a selected item TmRef keeps its former value.
    if (rgTimeSelect->ItemIndex() >= 0)
        timeSlot.TmRef = TTimeRef(rgTimeSelect->ItemIndex());
    return true;
}

void TTimeSlotDialog::showEvent(QShowEvent* event)
{
    UpdateDateControls();
    TProgramDialog::showEvent(event);
}

void TTimeSlotDialog::rbTmClick()
{
    UpdateDateControls();
}

void TTimeSlotDialog::PlaceInRow(QWidget* control, int row, int column)
{
    // A widget can have only one place in the layout, so it leaves the old cell before it gets the
    // new one.
    FGrid->removeWidget(control);
    FGrid->addWidget(control, row, column, Qt::AlignLeft | Qt::AlignVCenter);
    control->show();
}

void TTimeSlotDialog::UpdateDateControls()
{
    // Hides everything first and then shows what the mode needs, so the result does not depend on
    // the mode shown before.
    pnDays->hide();
    // Dates are the normal display, and only tmToday switches to the time. Leaving that mode thus
    // brings the date back without a case of its own.
    SetFromShowsTime(false);
    const TTimeMode mode = CheckedMode();
    lbFrom->setVisible(mode == tmSpan);
    lbTo->setVisible(mode == tmSpan);
    FromDate->hide();
    ToDate->hide();
    switch (mode) {
    case tmNewer:
        PlaceInRow(FromDate, rwNewer, clPicker);
        break;
    case tmOlder:
        PlaceInRow(ToDate, rwOlder, clPicker);
        break;
    case tmSpan:
        PlaceInRow(FromDate, rwSpan, clPicker);
        PlaceInRow(ToDate, rwSpan, clSpanTo);
        break;
    case tmToday:
        SetFromShowsTime(true);
        PlaceInRow(FromDate, rwToday, clPicker);
        break;
    // Both modes share one panel, so the number of days carries over when the user switches
    // between them.
    case tmLastDays:
    case tmPrevDays:
        PlaceInRow(pnDays, mode == tmLastDays ? rwLastDays : rwPrevDays, clPicker);
        break;
    default:
        break;
    }
}

void TTimeSlotDialog::SetFromShowsTime(bool time)
{
    if (time == FFromShowsTime)
        return;
    FFromShowsTime = time;
    // A format without date sections pins the range to the shown day: the whole value and the
    // full range come back afterwards.
    const QDateTime value = FromDate->dateTime();
    // The old state is restored rather than cleared, because Execute may reach this point while it
    // holds the flag itself.
    const bool setting = FSetting;
    FSetting = true;
    FromDate->setDisplayFormat(time ? PickerTimeFormat : PickerDateFormat);
    FromDate->clearMinimumDateTime();
    FromDate->clearMaximumDateTime();
    FromDate->setDateTime(value);
    FSetting = setting;
}

void TTimeSlotDialog::FromDateChange()
{
    // While the time of day is shown, an edit says nothing about the date range, so the end date
    // stays untouched.
    if (FSetting || FFromShowsTime)
        return;
    // Only the dates count: the time of day belongs to "Today from".
    if (FromDate->date() > ToDate->date())
        ToDate->setDate(FromDate->date());
}

void TTimeSlotDialog::ToDateChange()
{
    // The mirror of FromDateChange: an end moved from 10 May to 5 May pulls a start of 8 May back
    // to 5 May. The signal this sends in turn finds equal dates and changes nothing more. Setting
    // only the date leaves the time of day in FromDate intact.
    if (FSetting)
        return;
    if (FromDate->date() > ToDate->date())
        FromDate->setDate(ToDate->date());
}

bool SelectTimeSlot(TTimePeriod& timeSlot)
{
    // The dialog has no parent and lives for this one call. TimeSlot supplies the values shown
    // first and receives the result.
    TTimeSlotDialog dialog;
    return dialog.Execute(timeSlot);
}

} // namespace qv
