/*
 * Runs the alternating schedule dialog as a user would and compares the schedule that comes back.
 * A test builds a TSchedule with Sched and passes it to Run with an action that clicks, types and
 * reads the controls; ExpectSched then checks the fields after the modal call has returned. The
 * cases cover how recurrence, backup mode and number of steps influence one another, which of them
 * restart the cycle, and that a cancelled dialog changes nothing. Message boxes are recorded in
 * Prompts, and the last test draws list items directly.
 */
#include "controls/Schedule.h"

#include "base/WinUtils.h"
#include "controls/NumberEd.h"
#include "controls/RadioGroup.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtilsUi.h"

#include "TestUtils.h"
#include "TimeDialogTestUtils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QRadioButton>
#include <QTest>

#include <functional>

namespace qv {
namespace {

using test::Activate;
using test::ClickRadio;
using test::WhenShown;

// Runs from 1 for Monday to 7 for Sunday, as QDate counts.
int Weekday()
{
    return QDate::currentDate().dayOfWeek();
}

// The default LastZyk of 5 differs from the 0 and 1000 expected after a new recurrence, so a 5 in
// the result shows that the running cycle was kept.
TSchedule Sched(int stepMode, int numZyk, TSchedMode mode, int aktZyk, int fullZyk = 0,
                int lastZyk = 5, int weekZyk = 1)
{
    TSchedule s;
    s.StepMode = stepMode;
    s.NumZyk = numZyk;
    s.SchedMode = mode;
    s.AktZyk = aktZyk;
    s.FullZyk = fullZyk;
    s.LastZyk = lastZyk;
    s.WeekZyk = weekZyk;
    return s;
}

void ExpectSched(const TSchedule& actual, const TSchedule& expected)
{
    EXPECT_EQ(actual.StepMode, expected.StepMode);
    EXPECT_EQ(actual.SchedMode, expected.SchedMode);
    EXPECT_EQ(actual.NumZyk, expected.NumZyk);
    EXPECT_EQ(actual.AktZyk, expected.AktZyk);
    EXPECT_EQ(actual.FullZyk, expected.FullZyk);
    EXPECT_EQ(actual.LastZyk, expected.LastZyk);
    EXPECT_EQ(actual.WeekZyk, expected.WeekZyk);
}

void Type(TRangeEdit* edit, const QString& text)
{
    // Selecting the old text first makes the typed keys replace it and not extend it.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

void Confirm(TScheduleDialog* d)
{
    QTest::mouseClick(d->btnOk, Qt::LeftButton);
    // A dialog that refuses OK would keep its modal call from returning, so the failure is
    // recorded and the dialog closed by force.
    if (d->isVisible()) {
        ADD_FAILURE() << "OK did not close the dialog";
        d->done(mrCancel);
    }
}

class ScheduleTest : public test::TShownDialogTest
{
protected:
    // Runs the dialog on Sched with Action; the result of EditAlternatingSchedule.
    bool Run(TSchedule& sched, std::function<void(TScheduleDialog*)> action)
    {
        // The action has to be registered first, since EditAlternatingSchedule returns when the
        // dialog has closed. An action that leaves it open ends in a cancel, so the test cannot
        // hang and Run gives false.
        WhenShown<TScheduleDialog>([action](TScheduleDialog* d) {
            Activate(d);
            action(d);
            if (d->isVisible())
                d->done(mrCancel);
        });
        return EditAlternatingSchedule(45000.5, sched);
    }
};

TEST_F(ScheduleTest, DailyCycleOfTwoWeeksTwiceIncremental)
{
    for (bool immediately : {true, false}) {
        SCOPED_TRACE(immediately);
        TSchedule s = Sched(0, 4, smNormal, 2, 0, 5, 3);
        ASSERT_TRUE(Run(s, [&](TScheduleDialog* d) {
            EXPECT_FALSE(d->rgMode->isEnabled());
            ClickRadio(d->rgSched->Button(1));
            EXPECT_EQ(d->reZyklus->Value(), 7);
            EXPECT_FALSE(d->reAktZyk->isEnabled());
            EXPECT_FALSE(d->udAktZyk->isEnabled());
            EXPECT_EQ(d->reAktZyk->Value(), Weekday());
            EXPECT_FALSE(d->gbFull->isVisible());
            ClickRadio(d->rgMode->Button(smIncr2));
            EXPECT_TRUE(d->gbFull->isVisible());
            EXPECT_TRUE(d->gbStart->isVisible());
            // These are the steps shown. With smIncr2 the stored number is twice that, which is
            // why 28 is expected below.
            Type(d->reZyklus, QStringLiteral("14"));
            EXPECT_FALSE(d->reAktZyk->isEnabled());
            EXPECT_EQ(d->reAktZyk->Value(), Weekday());
            EXPECT_TRUE(d->gbFull->isVisible());
            // The weekdays count from 0 for Monday here, so 2 is Wednesday.
            d->cbFull->setCurrentIndex(2);
            EXPECT_EQ(d->rbSched->text(), u"On next Wednesday");
            if (!immediately)
                ClickRadio(d->rbSched);
            Confirm(d);
        }));
        // A new recurrence restarts the cycle, "Immediately" with the next run.
        ExpectSched(
            s, Sched(1, 28, smIncr2, Weekday(), 2, immediately ? 0 : 1000, immediately ? 0 : 3));
    }
}

TEST_F(ScheduleTest, WeeklyRecurrencesKeepTheChosenStep)
{
    // Changing from daily to either weekly recurrence brings 4 steps, a limit of 52 and a current
    // step of 1 that can be edited. The weekday group disappears and the stored FullZyk of 4 comes
    // back as 0. LastZyk turns to 1000 because the recurrence has changed.
    for (int stepMode : {2, 3}) {
        SCOPED_TRACE(stepMode);
        TSchedule s = Sched(1, 7, smDiff, 4, 4);
        ASSERT_TRUE(Run(s, [&](TScheduleDialog* d) {
            ClickRadio(d->rgSched->Button(stepMode));
            EXPECT_EQ(d->reZyklus->Value(), 4);
            EXPECT_EQ(d->reZyklus->MaxValue(), 52);
            EXPECT_TRUE(d->reAktZyk->isEnabled());
            EXPECT_TRUE(d->udAktZyk->isEnabled());
            EXPECT_EQ(d->reAktZyk->Value(), 1);
            EXPECT_FALSE(d->gbFull->isVisible());
            Type(d->reAktZyk, QStringLiteral("3"));
            Confirm(d);
        }));
        ExpectSched(s, Sched(stepMode, 4, smDiff, 3, 0, 1000, 1));
    }
}

TEST_F(ScheduleTest, ShowsTheStoredScheduleAndKeepsIt)
{
    struct TCase
    {
        const char* Name;
        TSchedule Stored;
        int Steps; // shown
        bool AktEnabled;
        int Akt; // shown; 0 for today's weekday
        bool Full;
        TSchedule Expected;
    };
    // With smIncr2 and smDiff2 NumZyk holds twice the steps shown: 14 appears as 7, and 8 as 4. A
    // daily cycle of whole weeks ties the current step to the weekday, so in the first row the
    // stored 3 gives way to today's value and the field is locked. The other rows keep their
    // current step and leave it editable.
    const TCase cases[] = {
        {"daily weeks", Sched(1, 14, smDiff2, 3, 4), 7, false, 0, true,
         Sched(1, 14, smDiff2, Weekday(), 4)},
        {"daily", Sched(1, 10, smIncr, 6), 10, true, 6, false, Sched(1, 10, smIncr, 6)},
        // The range grows before the value is shown: nothing is cut.
        {"daily long", Sched(1, 60, smNormal, 17, 0, 9), 60, true, 17, false,
         Sched(1, 60, smNormal, 17, 0, 9)},
        {"weekly", Sched(2, 10, smIncr, 6, 0, 2), 10, true, 6, false,
         Sched(2, 10, smIncr, 6, 0, 2)},
        // Whole weeks mean nothing to a weekly recurrence: its step stays as chosen.
        {"weekly 14", Sched(2, 14, smDiff, 9, 0, 4), 14, true, 9, false,
         Sched(2, 14, smDiff, 9, 0, 4)},
        {"one per week 2x", Sched(3, 8, smIncr2, 2), 4, true, 2, false, Sched(3, 8, smIncr2, 2)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Run writes the result into its argument, so the row is copied and stays intact for the
        // comparisons inside the action.
        TSchedule s = c.Stored;
        ASSERT_TRUE(Run(s, [&](TScheduleDialog* d) {
            EXPECT_EQ(d->rgSched->ItemIndex(), c.Stored.StepMode);
            EXPECT_EQ(d->rgMode->ItemIndex(), int(c.Stored.SchedMode));
            EXPECT_TRUE(d->rgMode->isEnabled());
            EXPECT_TRUE(d->reZyklus->isEnabled());
            EXPECT_EQ(d->reZyklus->Value(), c.Steps);
            EXPECT_EQ(d->reZyklus->MaxValue(), c.Stored.StepMode == 1 ? 366 : 52);
            EXPECT_EQ(d->reAktZyk->MaxValue(), c.Steps);
            EXPECT_EQ(d->reAktZyk->isEnabled(), c.AktEnabled);
            EXPECT_EQ(d->udAktZyk->isEnabled(), c.AktEnabled);
            EXPECT_EQ(d->reAktZyk->Value(), c.Akt ? c.Akt : Weekday());
            EXPECT_EQ(d->gbFull->isVisible(), c.Full);
            EXPECT_EQ(d->gbStart->isVisible(), c.Full);
            EXPECT_EQ(d->cbFull->currentIndex(), c.Stored.FullZyk);
            if (c.Full) {
                EXPECT_EQ(d->rbSched->text(), u"On next Friday");
                // Going on with the running cycle.
                ClickRadio(d->rbSched);
            }
            Confirm(d);
        }));
        ExpectSched(s, c.Expected);
    }
}

TEST_F(ScheduleTest, NoRecurrenceDisablesTheSteps)
{
    TSchedule none = Sched(0, 7, smNormal, 1, 0, 6);
    ASSERT_TRUE(Run(none, [](TScheduleDialog* d) {
        // The controls are of different classes, so the list names QWidget* as their common type.
        for (QWidget* w : std::initializer_list<QWidget*> {d->reAktZyk, d->udAktZyk, d->reZyklus,
                                                           d->udZyklus, d->rgMode})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_FALSE(d->gbFull->isVisible());
        Confirm(d);
    }));
    // Seven steps read as a week, whatever the recurrence.
    ExpectSched(none, Sched(0, 7, smNormal, Weekday(), 0, 6));

    TSchedule daily = Sched(1, 14, smDiff2, 3, 4, 5);
    ASSERT_TRUE(Run(daily, [](TScheduleDialog* d) {
        ClickRadio(d->rgSched->Button(0));
        EXPECT_FALSE(d->reZyklus->isEnabled());
        EXPECT_FALSE(d->reAktZyk->isEnabled());
        EXPECT_FALSE(d->rgMode->isEnabled());
        EXPECT_EQ(d->rgMode->ItemIndex(), int(smNormal));
        EXPECT_FALSE(d->gbFull->isVisible());
        EXPECT_FALSE(d->gbStart->isVisible());
        Confirm(d);
    }));
    // The 14 stored under smDiff2 was shown as 7. Clearing the recurrence forces the mode to
    // smNormal, where nothing is doubled, so 7 is stored. FullZyk drops to 0 with its group
    // hidden, and 1000 marks the changed recurrence.
    EXPECT_EQ(daily.StepMode, 0);
    EXPECT_EQ(daily.SchedMode, smNormal);
    EXPECT_EQ(daily.NumZyk, 7);
    EXPECT_EQ(daily.FullZyk, 0);
    EXPECT_EQ(daily.LastZyk, 1000);
}

TEST_F(ScheduleTest, BackupModeTurnsADailyScheduleIntoAWeek)
{
    TSchedule daily = Sched(1, 10, smNormal, 4);
    ASSERT_TRUE(Run(daily, [](TScheduleDialog* d) {
        ClickRadio(d->rgMode->Button(smDiff));
        // Leaving smNormal on a daily schedule replaces the 10 steps with a week, which locks the
        // current step to today's weekday and brings up the weekday group. The limit stays at 366.
        EXPECT_EQ(d->reZyklus->Value(), 7);
        EXPECT_EQ(d->reZyklus->MaxValue(), 366);
        EXPECT_FALSE(d->reAktZyk->isEnabled());
        EXPECT_EQ(d->reAktZyk->Value(), Weekday());
        EXPECT_TRUE(d->gbFull->isVisible());
        ClickRadio(d->rgMode->Button(smNormal));
        EXPECT_FALSE(d->gbFull->isVisible());
        // Steps that are no whole weeks give the current step back.
        ClickRadio(d->rgMode->Button(smIncr));
        Type(d->reZyklus, QStringLiteral("9"));
        EXPECT_TRUE(d->reAktZyk->isEnabled());
        EXPECT_EQ(d->reAktZyk->Value(), 1);
        EXPECT_EQ(d->reAktZyk->MaxValue(), 9);
        EXPECT_FALSE(d->gbFull->isVisible());
        Confirm(d);
    }));
    // The recurrence stayed: the cycle goes on.
    ExpectSched(daily, Sched(1, 9, smIncr, 1, 0, 5));

    // A weekly recurrence is not pressed into a week: the same click leaves its 10 steps and its
    // current step of 3 alone.
    TSchedule weekly = Sched(2, 10, smNormal, 3);
    ASSERT_TRUE(Run(weekly, [](TScheduleDialog* d) {
        ClickRadio(d->rgMode->Button(smDiff));
        EXPECT_EQ(d->reZyklus->Value(), 10);
        EXPECT_EQ(d->reZyklus->MaxValue(), 52);
        EXPECT_TRUE(d->reAktZyk->isEnabled());
        EXPECT_EQ(d->reAktZyk->Value(), 3);
        EXPECT_FALSE(d->gbFull->isVisible());
        Confirm(d);
    }));
    ExpectSched(weekly, Sched(2, 10, smDiff, 3, 0, 5));
}

TEST_F(ScheduleTest, LimitsHoldTheDialog)
{
    struct TCase
    {
        int StepMode;
        bool Current; // type into the current step, else into the steps
        QString Bad;
        QString Good;
        int NumZyk;
        int AktZyk;
    };
    // Neither 366, which is 52 * 7 + 2, nor 1 makes whole weeks, so the daily rows keep a current
    // step of 1 and do not take today's weekday. In the last row the limit of 5 comes from the
    // schedule's own number of steps.
    const TCase cases[] = {
        {1, false, QStringLiteral("367"), QStringLiteral("366"), 366, 1},
        {1, false, QStringLiteral("0"), QStringLiteral("1"), 1, 1},
        {2, false, QStringLiteral("53"), QStringLiteral("52"), 52, 1},
        {3, true, QStringLiteral("6"), QStringLiteral("5"), 5, 5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Bad.toStdString());
        // The rows share one fixture, and the check below expects exactly one message for the row
        // at hand.
        Prompts.Messages.clear();
        TSchedule s = Sched(c.StepMode, 5, smNormal, 1);
        bool held = false;
        ASSERT_TRUE(Run(s, [&](TScheduleDialog* d) {
            TRangeEdit* edit = c.Current ? d->reAktZyk : d->reZyklus;
            Type(edit, c.Bad);
            // Return acts like OK: the bad number must be refused with the focus kept, the good
            // one must close the dialog. If it stayed open, Run would cancel it and the assertion
            // around Run would fail.
            QTest::keyClick(edit, Qt::Key_Return);
            QCoreApplication::processEvents();
            held = d->isVisible() && edit->hasFocus();
            Type(edit, c.Good);
            QTest::keyClick(edit, Qt::Key_Return);
        }));
        EXPECT_TRUE(held);
        ASSERT_EQ(Prompts.Messages.size(), 1u);
        EXPECT_EQ(Prompts.Messages[0].Type, mdtError);
        EXPECT_EQ(s.NumZyk, c.NumZyk);
        EXPECT_EQ(s.AktZyk, c.AktZyk);
    }
}

TEST_F(ScheduleTest, CancelLeavesTheSchedule)
{
    for (bool escape : {false, true}) {
        // Recurrence and mode are both changed before leaving by Escape or by the button, so a
        // dialog that wrote to the schedule before OK would be noticed.
        TSchedule s = Sched(2, 10, smIncr, 6, 0, 2, 1);
        EXPECT_FALSE(Run(s, [&](TScheduleDialog* d) {
            ClickRadio(d->rgSched->Button(1));
            ClickRadio(d->rgMode->Button(smDiff2));
            if (escape)
                QTest::keyClick(d->rgMode->Button(smDiff2), Qt::Key_Escape);
            else
                QTest::mouseClick(d->btnCancel, Qt::LeftButton);
        }));
        ExpectSched(s, Sched(2, 10, smIncr, 6, 0, 2, 1));
    }
}

TEST_F(ScheduleTest, WithoutADisplayNothingChanges)
{
    // The function is called directly because no dialog appears for an action to work on. It has
    // to return false at once.
    AllowOffscreenPrompts(false);
    TSchedule s = Sched(1, 14, smDiff, 3, 2);
    EXPECT_FALSE(EditAlternatingSchedule(0, s));
    ExpectSched(s, Sched(1, 14, smDiff, 3, 2));
}

TEST_F(ScheduleTest, F11ShowsHints)
{
    TSchedule s = Sched(1, 7, smDiff, 1);
    // The result is not looked at: the action leaves the dialog open, so Run cancels it. What
    // counts is one hint per focused control, in the order of the key presses.
    Run(s, [](TScheduleDialog* d) {
        d->reZyklus->setFocus();
        QTest::keyClick(d->reZyklus, Qt::Key_F11);
        d->cbFull->setFocus();
        QTest::keyClick(d->cbFull, Qt::Key_F11);
    });
    ASSERT_EQ(Prompts.Messages.size(), 2u);
    EXPECT_EQ(Prompts.Messages[0].Msg, u"Number of recurrent cycles");
    EXPECT_EQ(Prompts.Messages[1].Msg, u"Day of week");
    EXPECT_EQ(Prompts.Messages[1].Type, mdtCustom);
}

TEST_F(ScheduleTest, DayListIsDrawnInTheColoursOfTheLook)
{
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        UseLook(dark);
        // Created after the switch of looks, so that it is set up under the look being tested.
        TScheduleDialog d;
        // 18 pixels at 96 ppi, read by the list.
        EXPECT_EQ(d.cbFull->property(ItemHeightProperty).toInt(), ScaleToPpi(18, FormPpi(&d)));
        EXPECT_EQ(d.cbFull->view()->sizeHintForRow(0), d.cbFull->property(ItemHeightProperty));
        const QPalette palette = QApplication::palette();
        struct TCase
        {
            bool Selected;
            bool EditPart;
            QColor Background;
        };
        const TCase cases[] = {
            {false, true, palette.color(QPalette::Base)},
            {false, false, palette.color(QPalette::Base)},
            {true, false, palette.color(QPalette::Highlight)},
        };
        for (const TCase& c : cases) {
            QImage image(120, 20, QImage::Format_RGB32);
            // Magenta stands for pixels that were not painted; it would show up in the background
            // check below.
            image.fill(Qt::magenta);
            {
                // The inner block ends the painter before the image is read.
                QPainter painter(&image);
                d.cbFullDrawItem(painter, 6, image.rect(), c.Selected, c.EditPart);
            }
            // Sampled near the top right corner, away from the text. The loop then counts pixels
            // in the left half that differ from this background, and more than 20 of them are
            // taken as proof that letters were drawn.
            EXPECT_EQ(QColor(image.pixel(image.width() - 2, 1)), c.Background);
            // " Sunday" is written from the left.
            int inked = 0;
            for (int x = 0; x < 60; ++x)
                for (int y = 0; y < image.height(); ++y)
                    inked += QColor(image.pixel(x, y)) != c.Background;
            EXPECT_GT(inked, 20);
        }
    }
}

} // namespace
} // namespace qv
