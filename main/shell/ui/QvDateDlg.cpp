/*
 * Edits a TDateSelection in a modal dialog, either as a fixed day or as a count of days, weeks,
 * months or years before now. Execute loads the record into the controls, runs the dialog and
 * writes the controls back only after OK. The page shown in pcMode, not the radio buttons, decides
 * which mode is stored. Changes of the count or the unit lead to ShowPreview, which works out the
 * resulting day and shows it beside the unit.
 */
#include "shell/ui/QvDateDlg.h"

#include "base/Prompts.h"
#include "controls/NumberEd.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"
#include "shell/LogFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Day zero of a TDateTime, whose whole part counts days from here: 2.0 is 1 January 1900.
const QDate BaseDate(1899, 12, 30);

// The floor drops the time of day, so 2.0 and 2.75 both give 1 January 1900.
QDate DateOf(TDateTime value)
{
    return BaseDate.addDays(qint64(std::floor(value)));
}

} // namespace

TSelectDateDialog::TSelectDateDialog(QWidget* parent)
    : TProgramDialog(parent)
{
    setObjectName(u"SelectDateDialog"_s);
    rbFixed = new QRadioButton(_("Fixed date"), this);
    rbFixed->setObjectName(u"rbFixed"_s);
    rbRelative = new QRadioButton(_("Relative date"), this);
    rbRelative->setObjectName(u"rbRelative"_s);
    // A switch toggles both buttons, one off and one on; the test lets only the newly ticked one
    // act.
    connect(rbFixed, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            rbFixedClick();
    });
    connect(rbRelative, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            rbRelativeClick();
    });

    pcMode = new QStackedWidget(this);
    pcMode->setObjectName(u"pcMode"_s);
    tsFixed = new QWidget(pcMode);
    tsFixed->setObjectName(u"tsFixed"_s);
    laSelectDate = new QLabel(_("Select date:"), tsFixed);
    laSelectDate->setObjectName(u"laSelectDate"_s);
    DateTimePicker = new QDateTimeEdit(tsFixed);
    DateTimePicker->setObjectName(u"DateTimePicker"_s);
    // Whole days only: UTC keeps the picker clear of daylight-saving gaps.
    DateTimePicker->setTimeSpec(Qt::UTC);
    DateTimePicker->setCalendarPopup(true);
    DateTimePicker->setDisplayFormat(PickerDateFormat);
    DateTimePicker->setToolTip(_("Select date"));
    laSelectDate->setBuddy(DateTimePicker);
    auto* fixedLayout = new QHBoxLayout(tsFixed);
    fixedLayout->setContentsMargins(0, 0, 0, 0);
    fixedLayout->addWidget(laSelectDate);
    fixedLayout->addWidget(DateTimePicker);
    fixedLayout->addStretch(1);

    tsRelative = new QWidget(pcMode);
    tsRelative->setObjectName(u"tsRelative"_s);
    reCount = new TRangeEdit(tsRelative);
    reCount->setObjectName(u"reCount"_s);
    reCount->setAlignment(Qt::AlignRight);
    reCount->SetMinValue(1);
    reCount->SetMaxValue(999);
    reCount->SetValue(1);
    reCount->setFixedWidth(reCount->fontMetrics().horizontalAdvance(u"00000"_s)
                           + ScaleToFormPpi(12, this));
    udCount = new TNumUpDown(tsRelative);
    udCount->setObjectName(u"udCount"_s);
    udCount->SetAssociate(reCount);
    cbTimeUnit = new QComboBox(tsRelative);
    cbTimeUnit->setObjectName(u"cbTimeUnit"_s);
    cbTimeUnit->addItems({_("day(s)"), _("week(s)"), _("month(s)"), _("year(s)")});
    // The order of the units is fixed by their numbers: index + 1 is the unit that GetRelativeDate
    // and TDateSelection::Mode use, so index 0 must stay days.
    cbTimeUnit->setCurrentIndex(0);
    laDate = new QLabel(tsRelative);
    laDate->setObjectName(u"laDate"_s);
    auto* relativeLayout = new QHBoxLayout(tsRelative);
    relativeLayout->setContentsMargins(0, 0, 0, 0);
    relativeLayout->setSpacing(0);
    relativeLayout->addWidget(reCount);
    // The arrows sit right of the edit, outside the layout.
    relativeLayout->addSpacing(udCount->sizeHint().width() + ScaleToFormPpi(6, this));
    relativeLayout->addWidget(cbTimeUnit);
    relativeLayout->addSpacing(ScaleToFormPpi(10, this));
    relativeLayout->addWidget(laDate, 1);
    // Connected only after the start values are set and laDate exists, because both handlers write
    // the preview into that label.
    connect(reCount, &QLineEdit::textChanged, this, &TSelectDateDialog::reCountChange);
    connect(cbTimeUnit, &QComboBox::currentIndexChanged, this,
            &TSelectDateDialog::cbTimeUnitChange);

    pcMode->addWidget(tsFixed);
    pcMode->addWidget(tsRelative);
    // The preview needs room for the longest date of the user's format.
    laDate->setMinimumWidth(laDate->fontMetrics().horizontalAdvance(
                                u"< "_s + QLocale().toString(QDate(2028, 12, 28), DispDateFormat))
                            + ScaleToFormPpi(4, this));

    OKBtn = NewProgramOkButton(this);
    OKBtn->setObjectName(u"OKBtn"_s);
    CancelBtn = NewProgramCancelButton(this);
    CancelBtn->setObjectName(u"CancelBtn"_s);

    auto* radios = new QHBoxLayout;
    radios->addWidget(rbFixed);
    radios->addSpacing(ScaleToFormPpi(16, this));
    radios->addWidget(rbRelative);
    radios->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(radios);
    layout->addSpacing(ScaleToFormPpi(6, this));
    layout->addWidget(pcMode);
    layout->addSpacing(ScaleToFormPpi(10, this));
    layout->addLayout(NewButtonRow(nullptr, OKBtn, CancelBtn));
    // The dialog keeps the size its layout asks for, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The click handlers do nothing while the dialog is hidden, so the page has to be chosen here
    // as well as the button.
    rbFixed->setChecked(true);
    pcMode->setCurrentWidget(tsFixed);
    SetCountHint();
}

bool TSelectDateDialog::Execute(QPoint APos, const QString& ATitle, TDateSelection& DateSel)
{
    PositionForm(this, APos, false);
    setWindowTitle(ATitle);
    SetCountHint();
    // The radio buttons toggled in here find the dialog still hidden, so their handlers do not
    // call SetMode a second time.
    SetMode(DateSel.Mode);
    reCount->SetValue(DateSel.Count);
    // Set in either mode, so that a switch to the fixed page starts from the day in the record.
    DateTimePicker->setDate(DateOf(DateSel.Date));
    if (ExecModal() != mrOk)
        return false;
    // The fixed page gives 0, otherwise the unit's index + 1: "week(s)" at index 1 is stored as
    // mode 2.
    DateSel.Mode = pcMode->currentWidget() == tsFixed ? 0 : cbTimeUnit->currentIndex() + 1;
    // The hidden relative page may have been left holding a value outside the range.
    DateSel.Count = int(qBound(reCount->MinValue(), reCount->Value(), reCount->MaxValue()));
    // Stored as whole days, so 45000.75 comes back as 45000.0. In a relative mode this is still
    // the picker's day, not the day of the preview.
    DateSel.Date = TDateTime(BaseDate.daysTo(DateTimePicker->date()));
    return true;
}

TDateTime TSelectDateDialog::GetRelativeDate(int AUnit, int ACount) const
{
    return RelativeDate(Clock ? Clock() : Now(), AUnit, ACount);
}

// A negative mode opens the relative page and leaves the unit alone. With four units, mode 2
// selects index 1 and mode 9 is cut to 4, which selects index 3, the years.
void TSelectDateDialog::SetMode(int AMode)
{
    if (AMode == 0) {
        rbFixed->setChecked(true);
        pcMode->setCurrentWidget(tsFixed);
        return;
    }
    rbRelative->setChecked(true);
    pcMode->setCurrentWidget(tsRelative);
    // A unit beyond the list (a hand-edited setting) stands for the largest one.
    if (AMode > 0)
        cbTimeUnit->setCurrentIndex(qMin(AMode, cbTimeUnit->count()) - 1);
    // Called directly because the combo box sends no signal when the index stays the same.
    ShowPreview();
}

QList<TRangeEdit*> TSelectDateDialog::RangeEdits() const
{
    return {reCount};
}

void TSelectDateDialog::rbFixedClick()
{
    // Acts only on a change made in the open dialog. SetMode then finds the button already ticked,
    // so no second toggle follows.
    if (isVisible())
        SetMode(0);
}

void TSelectDateDialog::rbRelativeClick()
{
    // -1 keeps the unit that was last selected when the user comes back to this page.
    if (isVisible())
        SetMode(-1);
}

void TSelectDateDialog::reCountChange()
{
    ShowPreview();
}

void TSelectDateDialog::cbTimeUnitChange()
{
    SetCountHint();
    ShowPreview();
}

void TSelectDateDialog::SetCountHint()
{
    reCount->setToolTip(_("Number of ") + cbTimeUnit->currentText());
}

// A count of 2 with "week(s)" at index 1 asks for GetRelativeDate(2, 2). The count is taken as
// typed; only Execute bounds it to the range of the edit.
void TSelectDateDialog::ShowPreview()
{
    const TDateTime date = GetRelativeDate(cbTimeUnit->currentIndex() + 1, int(reCount->Value()));
    laDate->setText(u"< "_s + QLocale().toString(DateOf(date), DispDateFormat));
}

bool SelectDate(QPoint APos, const QString& ATitle, TDateSelection& DateSel)
{
    // Without an active window the parent is null, and the dialog opens as a window of its own.
    TSelectDateDialog dialog(QApplication::activeWindow());
    return dialog.Execute(APos, ATitle, DateSel);
}

} // namespace qv
