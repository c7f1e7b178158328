/*
 * Lets the user edit a copy of a schedule record and writes it back only on OK. Execute fills
 * FSched, the show event loads it into the controls through ShowSchedule, and after exec the
 * controls are read back. In between, the click and change handlers keep the step range, the
 * current step and the full-backup groups consistent with each other. FSetting silences the
 * handler of the step count while code changes the edits, and FLastZyk carries the value that goes
 * back into LastZyk.
 */
#include "controls/Schedule.h"

#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/NumberEd.h"
#include "controls/RadioGroup.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StyleUtils.h"
#include "controls/StyledCombo.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"

#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <QtDebug>

namespace qv {

namespace {

// Values are button indexes of rgSched. The two weekly choices, 2 and 3, have no name here and are
// tested as greater than stDaily.
enum TStepMode { stNone = 0, stDaily = 1 };

constexpr int DailyMaxSteps = 366;
constexpr int WeeklyMaxSteps = 52;
constexpr int DesignItemHeight = 18;
// LastZyk of a cycle that starts again.
constexpr int RestartZyk = 1000;

// 1 for Monday to 7 for Sunday, which doubles as the step number in a cycle of whole weeks. The
// index of cbFull counts from 0 instead.
int TodaysWeekday()
{
    return QDate::currentDate().dayOfWeek();
}

// In these modes the record holds twice the number of steps shown: 7 in the edit is stored as 14
// by Execute and halved again by ShowSchedule.
bool IsDoubleMode(int schedMode)
{
    return schedMode == smDiff2 || schedMode == smIncr2;
}

// A daily schedule with a multiple of 7 steps runs in whole weeks.
bool IsWeekCycle(qint64 steps)
{
    // The first test keeps 0 out, since 0 % 7 is 0 as well.
    return steps > 0 && steps % 7 == 0;
}

} // namespace

TScheduleDialog::TScheduleDialog(QWidget* parent)
    : TProgramDialog(parent)
{
    setWindowTitle(_("Alternating schedule"));

    rgSched = new TRadioGroup(_("Recurrence"), this);
    rgSched->setObjectName(QStringLiteral("rgSched"));
    rgSched->SetColumns(2);
    // The order matters: the index is stored as StepMode. Two columns put None and Daily in the
    // first, the weekly choices in the second.
    rgSched->SetItems({_("None"), _("Daily"), _("Weekly"), _("1 per week")});
    rgSched->SetItemIndex(stNone);
    connect(rgSched, &TRadioGroup::Click, this, &TScheduleDialog::rgSchedClick);

    rgZyk = new QGroupBox(_("Steps"), this);
    rgZyk->setObjectName(QStringLiteral("rgZyk"));
    const auto stepEdit = [this](const char* name, const QString& hint) {
        auto* edit = new TRangeEdit(rgZyk);
        edit->setObjectName(QLatin1String(name));
        edit->setToolTip(hint);
        edit->setAlignment(Qt::AlignRight);
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000"))
                            + ScaleToFormPpi(12, this));
        return edit;
    };
    reAktZyk = stepEdit("reAktZyk", _("Number of current cycle"));
    reZyklus = stepEdit("reZyklus", _("Number of recurrent cycles"));
    reZyklus->SetMinValue(1);
    // Only a starting limit; ShowSchedule replaces it with 366 or 52 before the dialog is seen.
    reZyklus->SetMaxValue(31);
    reZyklus->SetValue(7);
    reAktZyk->SetMinValue(1);
    reAktZyk->SetMaxValue(7);
    reAktZyk->SetValue(1);
    udAktZyk = new TNumUpDown(rgZyk);
    udAktZyk->setObjectName(QStringLiteral("udAktZyk"));
    udAktZyk->SetAssociate(reAktZyk);
    udZyklus = new TNumUpDown(rgZyk);
    udZyklus->setObjectName(QStringLiteral("udZyklus"));
    udZyklus->SetAssociate(reZyklus);
    lbAktZyk = new QLabel(_("Current step:"), rgZyk);
    lbAktZyk->setObjectName(QStringLiteral("lbAktZyk"));
    lbAktZyk->setBuddy(reAktZyk);
    lbZyklus = new QLabel(_("Steps per cycle:"), rgZyk);
    lbZyklus->setObjectName(QStringLiteral("lbZyklus"));
    lbZyklus->setBuddy(reZyklus);
    // Connected after the first values are set, because the handler uses rgMode and gbFull, which
    // are created further down.
    connect(reZyklus, &QLineEdit::textChanged, this, &TScheduleDialog::reZyklusChange);
    auto* stepsLayout = new QGridLayout(rgZyk);
    stepsLayout->addWidget(lbAktZyk, 0, 0);
    stepsLayout->addWidget(reAktZyk, 0, 1);
    stepsLayout->addWidget(lbZyklus, 1, 0);
    stepsLayout->addWidget(reZyklus, 1, 1);
    // The arrows sit right of the edits, outside the layout.
    stepsLayout->setColumnMinimumWidth(2, udZyklus->sizeHint().width());

    rgMode = new TRadioGroup(_("Backup mode"), this);
    rgMode->setObjectName(QStringLiteral("rgMode"));
    // The index is cast straight to TSchedMode in Execute, so the entries have to stay in the
    // order of that enum.
    rgMode->SetItems({_("As defined in task"), _("1x As defined in task + Differential"),
                      _("1x As defined in task + Incremental"),
                      _("2x As defined in task + Differential"),
                      _("2x As defined in task + Incremental")});
    rgMode->SetItemIndex(smNormal);
    connect(rgMode, &TRadioGroup::Click, this, &TScheduleDialog::rgModeClick);

    gbFull = new QGroupBox(_("Full backup on"), this);
    gbFull->setObjectName(QStringLiteral("gbFull"));
    cbFull = new TOwnerDrawComboBox(
        gbFull,
        [this](QPainter& painter, int index, const QRect& rect, bool selected, bool editPart) {
            cbFullDrawItem(painter, index, rect, selected, editPart);
        });
    cbFull->setObjectName(QStringLiteral("cbFull"));
    cbFull->setToolTip(_("Day of week"));
    cbFull->addItems({_("Monday"), _("Tuesday"), _("Wednesday"), _("Thursday"), _("Friday"),
                      _("Saturday"), _("Sunday")});
    // Set in unscaled design units; the call at the end of the constructor scales it to the form's
    // resolution.
    cbFull->setProperty(ItemHeightProperty, DesignItemHeight);
    connect(cbFull, &QComboBox::currentIndexChanged, this, &TScheduleDialog::cbFullChange);
    auto* fullLayout = new QVBoxLayout(gbFull);
    fullLayout->addWidget(cbFull);
    fullLayout->addStretch(1);

    gbStart = new QGroupBox(_("Start backup cycle"), this);
    gbStart->setObjectName(QStringLiteral("gbStart"));
    rbImmediate = new QRadioButton(_("Immediately"), gbStart);
    rbImmediate->setObjectName(QStringLiteral("rbImmediate"));
    rbImmediate->setChecked(true);
    rbSched = new QRadioButton(gbStart);
    rbSched->setObjectName(QStringLiteral("rbSched"));
    auto* startLayout = new QVBoxLayout(gbStart);
    startLayout->addWidget(rbImmediate);
    startLayout->addWidget(rbSched);
    // Shown and hidden with the choices: the window keeps its size.
    for (QWidget* group : {static_cast<QWidget*>(gbFull), static_cast<QWidget*>(gbStart)}) {
        QSizePolicy policy = group->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        group->setSizePolicy(policy);
    }
    // The days were added before the signal was connected, so the caption of rbSched has to be
    // filled in once by hand.
    cbFullChange();

    btnOk = NewProgramOkButton(this);
    btnCancel = NewProgramCancelButton(this);

    auto* grid = new QGridLayout;
    grid->addWidget(rgSched, 0, 0);
    grid->addWidget(rgZyk, 0, 1);
    grid->addWidget(rgMode, 1, 0, 1, 2);
    grid->addWidget(gbFull, 2, 0);
    grid->addWidget(gbStart, 2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(ScaleToFormPpi(4, this));
    layout->addLayout(NewButtonRow(nullptr, btnOk, btnCancel));
    layout->setSizeConstraint(QLayout::SetFixedSize);

    FPpi = FormPpi(this);
    ScaleComboItemHeights(this, DefaultPpi, FPpi);
}

bool TScheduleDialog::Execute(TDateTime, TSchedule& aSched)
{
    // Without a user to answer, the result is the same as after Cancel: false, with the caller's
    // record unchanged.
    if (PromptsUnattended()) {
        qInfo().noquote() << "Alternating schedule not shown (no display)";
        return false;
    }
    // Has to come before exec, whose show event loads the controls from FSched.
    FSched = aSched;
    LastMode = FSched.StepMode;
    PositionForm(this, CenterOnMainForm, false);
    if (exec() != mrOk)
        return false;

    FSched.StepMode = rgSched->ItemIndex();
    FSched.SchedMode = TSchedMode(rgMode->ItemIndex());
    const int steps = int(reZyklus->Value());
    FSched.NumZyk = IsDoubleMode(FSched.SchedMode) ? 2 * steps : steps;
    // A weekly recurrence keeps the step the user chose, whatever the number of steps.
    if (!IsWeekCycle(FSched.NumZyk) || FSched.StepMode > stDaily)
        FSched.AktZyk = int(qBound(qint64(1), reAktZyk->Value(), qint64(qMax(1, steps))));
    else
        FSched.AktZyk = TodaysWeekday();
    FSched.FullZyk = FSched.StepMode == stDaily ? cbFull->currentIndex() : 0;
    // The dialog is already hidden here, so isVisible would be false for every child; isVisibleTo
    // tells whether the group itself was shown. SetFullVisible switches both groups together, so
    // this also covers the start choice.
    if (gbFull->isVisibleTo(this) && rbImmediate->isChecked()) {
        FSched.WeekZyk = 0;
        FSched.LastZyk = 0;
    } else {
        // Either the value the record came with, or RestartZyk once the recurrence was changed.
        FSched.LastZyk = FLastZyk;
    }
    aSched = FSched;
    return true;
}

void TScheduleDialog::showEvent(QShowEvent* event)
{
    ShowSchedule();
    TProgramDialog::showEvent(event);
    // The native window exists by the time of the show event. The unique connection keeps a
    // repeated show from adding a second call per screen change.
    if (QWindow* handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, &TScheduleDialog::ScreenChanged,
                Qt::UniqueConnection);
}

void TScheduleDialog::ScreenChanged()
{
    const int ppi = FormPpi(this);
    ScaleComboItemHeights(this, FPpi, ppi);
    // Remembered as the base of the next scaling, which goes from the previous resolution to the
    // new one and not from the design size.
    FPpi = ppi;
}

void TScheduleDialog::SetAktZykEnabled(bool enabled)
{
    reAktZyk->setEnabled(enabled);
    udAktZyk->setEnabled(enabled);
}

void TScheduleDialog::SetStepsEnabled(bool enabled)
{
    reZyklus->setEnabled(enabled);
    udZyklus->setEnabled(enabled);
}

void TScheduleDialog::SetFullVisible(bool visible)
{
    gbFull->setVisible(visible);
    gbStart->setVisible(visible);
}

void TScheduleDialog::SetStepsRange(int max)
{
    // The range first: the old one would cut the new value.
    reZyklus->SetMaxValue(max);
}

void TScheduleDialog::ShowSchedule()
{
    // Without this, setting the step count would run reZyklusChange, which resets the current step
    // and the visible groups halfway through loading.
    FSetting = true;
    const int stepMode = FSched.StepMode;
    rgMode->SetItemIndex(FSched.SchedMode);
    SetStepsRange(stepMode == stDaily ? DailyMaxSteps : WeeklyMaxSteps);
    reZyklus->SetValue(IsDoubleMode(FSched.SchedMode) ? FSched.NumZyk / 2 : FSched.NumZyk);
    reAktZyk->SetMinValue(1);
    // Read back from the edit, so the limit is the number of steps as shown, already halved in the
    // double modes.
    reAktZyk->SetMaxValue(reZyklus->Value());
    reAktZyk->SetValue(1);
    // SetItemIndex emits no Click, so the mode is recorded here for rgSchedClick to compare with.
    LastMode = stepMode;
    rgSched->SetItemIndex(stepMode);
    cbFull->setCurrentIndex(qBound(0, FSched.FullZyk, 6));

    if (stepMode == stNone) {
        SetAktZykEnabled(false);
        SetStepsEnabled(false);
        rgMode->setEnabled(false);
    } else {
        // In a daily cycle of whole weeks the step follows the calendar: the edit is locked and
        // shows today's weekday in place of the stored step.
        const bool aktEnabled = stepMode > stDaily || !IsWeekCycle(FSched.NumZyk);
        SetAktZykEnabled(aktEnabled);
        reAktZyk->SetValue(aktEnabled ? FSched.AktZyk : TodaysWeekday());
        SetStepsEnabled(true);
        rgMode->setEnabled(true);
    }
    // The full-backup day belongs to a daily cycle of whole weeks.
    SetFullVisible(stepMode == stDaily && FSched.SchedMode != smNormal
                   && IsWeekCycle(FSched.NumZyk));
    cbFullChange();
    FLastZyk = FSched.LastZyk;
    FSetting = false;
}

void TScheduleDialog::rgSchedClick()
{
    const int index = rgSched->ItemIndex();
    // Choosing the current recurrence again keeps the entered steps.
    if (index == LastMode)
        return;
    FSetting = true;
    SetFullVisible(false);
    // Stays set even if the user returns to the first recurrence, since only ShowSchedule reloads
    // the record's value.
    FLastZyk = RestartZyk;
    if (index != stNone) {
        SetStepsEnabled(true);
        reAktZyk->SetValue(1);
        if (index == stDaily) {
            SetStepsRange(DailyMaxSteps);
            // 7 steps make a whole week, hence the locked step and today's weekday below; on a
            // Wednesday the edit shows 3.
            reZyklus->SetValue(7);
            reAktZyk->SetMaxValue(7);
            SetAktZykEnabled(false);
            reAktZyk->SetValue(TodaysWeekday());
            SetFullVisible(rgMode->ItemIndex() != smNormal);
        } else {
            SetStepsRange(WeeklyMaxSteps);
            reZyklus->SetValue(4);
            reAktZyk->SetMaxValue(4);
            SetAktZykEnabled(true);
            reAktZyk->SetValue(1);
        }
        rgMode->setEnabled(true);
    } else {
        SetAktZykEnabled(false);
        SetStepsEnabled(false);
        rgMode->setEnabled(false);
        // Emits no Click, so rgModeClick does not run.
        rgMode->SetItemIndex(smNormal);
    }
    LastMode = index;
    FSetting = false;
}

void TScheduleDialog::reZyklusChange()
{
    if (FSetting)
        return;
    const qint64 steps = reZyklus->Value();
    reAktZyk->SetMinValue(1);
    // A count of 0 still leaves the valid range 1..1.
    reAktZyk->SetMaxValue(qMax<qint64>(1, steps));
    // Evaluated at every text change: typing 14 passes through 1, which unlocks the step and hides
    // the full-backup groups, and then 14, which locks it to the weekday again.
    const bool weekCycle = rgSched->ItemIndex() == stDaily && IsWeekCycle(steps);
    SetAktZykEnabled(!weekCycle);
    reAktZyk->SetValue(weekCycle ? TodaysWeekday() : 1);
    SetFullVisible(rgMode->ItemIndex() != smNormal && weekCycle);
}

void TScheduleDialog::rgModeClick()
{
    // Only a daily schedule turns into a cycle of a week with its full-backup day.
    if (rgSched->ItemIndex() != stDaily)
        return;
    FSetting = true;
    SetStepsRange(DailyMaxSteps);
    // Every choice of mode in a daily schedule, even back to smNormal, replaces the entered number
    // of steps with 7.
    reZyklus->SetValue(7);
    reAktZyk->SetMinValue(1);
    reAktZyk->SetMaxValue(7);
    SetAktZykEnabled(false);
    reAktZyk->SetValue(TodaysWeekday());
    SetFullVisible(rgMode->ItemIndex() != smNormal);
    FSetting = false;
}

void TScheduleDialog::cbFullChange()
{
    // Keeps the start choice in step with the chosen day, such as "On next Friday" in English.
    rbSched->setText(_("On next ") + cbFull->currentText());
}

void TScheduleDialog::cbFullDrawItem(QPainter& painter, int index, const QRect& rect, bool selected,
                                     bool editPart)
{
    DrawComboItemText(*cbFull, painter, index, rect, selected, editPart);
}

// True only after OK; otherwise aSched keeps its contents.
bool EditAlternatingSchedule(TDateTime nextTime, TSchedule& aSched)
{
    TScheduleDialog dialog;
    return dialog.Execute(nextTime, aSched);
}

} // namespace qv
