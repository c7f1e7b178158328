/*
 * Drives the modal time period dialog as a user would and checks the TTimePeriod that comes back
 * from SelectTimeSlot. A test hands a lambda to WhenShown before it calls SelectTimeSlot, and the
 * lambda works the controls while that call is still waiting. The lambda has to leave the dialog
 * closed, otherwise the call would not return. Stored supplies a period with recognisable values,
 * so a field that was lost, or changed without need, shows up in the comparison afterwards.
 */
#include "controls/TimeSlotDlg.h"

#include "base/BuConsts.h"
#include "controls/NumberEd.h"
#include "controls/RadioGroup.h"
#include "controls/ShowMessageDlg.h"

#include "TestUtils.h"
#include "TimeDialogTestUtils.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

namespace qv {
namespace {

using test::Activate;
using test::ClickRadio;
using test::WhenShown;

// Counts the days from 30 December 1899, day zero of TDateTime, so 1 January 1900 gives 2. The
// result is a whole number, which means midnight.
TDateTime Day(int y, int m, int d)
{
    return TDateTime(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

// UTC has no daylight saving jumps, so no date and time used here can be missing or ambiguous,
// whatever the time zone of the machine.
QDateTime Utc(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC);
}

// What a stored task brings along: every field far from the values the tests choose.
TTimePeriod Stored(TTimeMode mode)
{
    // DayTime is a fraction of a day: 0.25 is 06:00, the time the tests expect in FromDate next to
    // the date from Dat1.
    TTimePeriod p;
    p.Mode = mode;
    p.TmRef = trBoth;
    p.Days = 5;
    p.DayTime = 0.25;
    p.Dat1 = Day(2020, 1, 1);
    p.Dat2 = Day(2020, 2, 1);
    return p;
}

// Uses the mode as an index into the list, so the buttons must stand in the order of the
// enumeration, starting with tmAll at 0. QList::value gives a null pointer beyond the end; a
// caller with a mode after tmPrevDays has to map it to an offered one first.
QRadioButton* ModeButton(TTimeSlotDialog* d, TTimeMode mode)
{
    const QList<QRadioButton*> buttons
        = {d->rbTmAll,   d->rbTmNewer,    d->rbTmOlder,   d->rbTmSpan,
           d->rbTmToday, d->rbTmLastDays, d->rbTmPrevDays};
    return buttons.value(mode);
}

// Vertical centre of Control inside the band of Button: "beside" it.
bool Beside(const QWidget* control, const QWidget* button)
{
    // The geometry of the button is relative to its parent, so the control is mapped to that same
    // parent. It may sit deeper, but the parent must be one of its ancestors, as mapTo requires.
    const QWidget* group = button->parentWidget();
    const QRect c(control->mapTo(group, QPoint(0, 0)), control->size());
    const QRect b = button->geometry();
    return c.center().y() >= b.top() && c.center().y() <= b.bottom() && c.left() > b.right();
}

using TimeSlotDlgTest = test::TShownDialogTest;

// Goes through the seven modes of the dialog and varies the time reference and the way of
// confirming along with them, so both Enter and the OK button are covered without testing every
// combination.
TEST_F(TimeSlotDlgTest, EveryModeIsChosenAndStored)
{
    struct TCase
    {
        TTimeMode Mode;
        TTimeRef Ref;
        bool Enter;
    };
    const TCase cases[] = {
        {tmAll, trModify, false},      {tmNewer, trCreate, true},  {tmOlder, trBoth, false},
        {tmSpan, trModify, true},      {tmToday, trCreate, false}, {tmLastDays, trBoth, true},
        {tmPrevDays, trModify, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mode);
        WhenShown<TTimeSlotDialog>([&](TTimeSlotDialog* d) {
            Activate(d);
            ClickRadio(ModeButton(d, c.Mode));
            EXPECT_TRUE(ModeButton(d, c.Mode)->isChecked());
            // The start is set first: it lies after the stored end of 1 February 2020 and pulls
            // the end along, and the next line then gives the end its own value. Both dates are
            // expected back in every mode, even where their pickers are hidden.
            d->FromDate->setDateTime(Utc(2024, 3, 5, 14, 35, 50));
            d->ToDate->setDate(QDate(2024, 4, 1));
            // The number field is shown just in these two modes, so here it is typed into; in the
            // others it is hidden and gets its value directly.
            if (c.Mode == tmLastDays || c.Mode == tmPrevDays) {
                d->reDays->setFocus();
                // Without the selection the typed digits would join the stored 5 instead of
                // replacing it.
                d->reDays->selectAll();
                QTest::keyClicks(d->reDays, QStringLiteral("30"));
            } else {
                d->reDays->SetValue(30);
            }
            ClickRadio(d->rgTimeSelect->Button(c.Ref));
            // Return goes to the radio button and not to OK, which checks that the key confirms
            // the dialog from there as well.
            if (c.Enter)
                QTest::keyClick(ModeButton(d, c.Mode), Qt::Key_Return);
            else
                QTest::mouseClick(d->btnOk, Qt::LeftButton);
            // Way out if the confirmation did not work: the dialog ends as cancelled, so the
            // assertion on SelectTimeSlot fails instead of the test waiting for ever.
            if (d->isVisible())
                d->done(mrCancel);
        });
        // The dialog has no button for tmPrompt, so the expected mode can only come from the
        // choice made in it.
        TTimePeriod p = Stored(tmPrompt);
        ASSERT_TRUE(SelectTimeSlot(p));
        EXPECT_EQ(p.Mode, c.Mode);
        EXPECT_EQ(p.TmRef, c.Ref);
        EXPECT_EQ(p.Dat1, Day(2024, 3, 5));
        EXPECT_EQ(p.Dat2, Day(2024, 4, 1));
        // The seconds of the picker are dropped: 14:35 is minute 875 of the day.
        EXPECT_EQ(p.DayTime, 875 / 1440.0);
        EXPECT_EQ(p.Days, 30);
    }
    EXPECT_TRUE(Prompts.Messages.empty());
}

TEST_F(TimeSlotDlgTest, OpensWithTheStoredPeriodAndKeepsIt)
{
    // Runs past tmPrevDays up to tmPrompt to include modes without a button; they are expected to
    // open with "All" checked.
    for (int m = tmAll; m <= tmPrompt; ++m) {
        const auto mode = TTimeMode(m);
        SCOPED_TRACE(m);
        WhenShown<TTimeSlotDialog>([&](TTimeSlotDialog* d) {
            const TTimeMode shown = mode <= tmPrevDays ? mode : tmAll;
            EXPECT_TRUE(ModeButton(d, shown)->isChecked());
            EXPECT_EQ(d->FromDate->dateTime(), Utc(2020, 1, 1, 6, 0));
            EXPECT_EQ(d->ToDate->date(), QDate(2020, 2, 1));
            EXPECT_EQ(d->reDays->Value(), 5);
            EXPECT_EQ(d->rgTimeSelect->ItemIndex(), int(trBoth));
            QTest::keyClick(d->btnOk, Qt::Key_Return);
            if (d->isVisible())
                d->done(mrCancel);
        });
        TTimePeriod p = Stored(mode);
        ASSERT_TRUE(SelectTimeSlot(p));
        // Modes the dialog does not offer come back as "All"; nothing else changes.
        TTimePeriod expected = Stored(mode <= tmPrevDays ? mode : tmAll);
        EXPECT_EQ(p, expected);
    }
}

TEST_F(TimeSlotDlgTest, CancelSetsModeOffAndKeepsTheRest)
{
    enum TWay { wyButton, wyEscape, wyClose };
    // The three ways of leaving must have the same result, although the controls were changed
    // before: none of the edits may reach the period.
    for (TWay way : {wyButton, wyEscape, wyClose}) {
        SCOPED_TRACE(way);
        WhenShown<TTimeSlotDialog>([&](TTimeSlotDialog* d) {
            Activate(d);
            ClickRadio(d->rbTmSpan);
            d->FromDate->setDate(QDate(2023, 7, 7));
            d->ToDate->setDate(QDate(2023, 8, 8));
            d->rgTimeSelect->Button(trCreate)->click();
            if (way == wyButton)
                QTest::mouseClick(d->btnCancel, Qt::LeftButton);
            else if (way == wyEscape)
                QTest::keyClick(d->rbTmSpan, Qt::Key_Escape);
            else
                d->close();
            // The reverse of the way out in the other tests: if the dialog is still open it ends
            // with mrOk, so SelectTimeSlot reports success and the check below fails. Ending with
            // mrCancel would hide that the button or key did nothing.
            if (d->isVisible())
                d->done(mrOk);
        });
        TTimePeriod p = Stored(tmLastDays);
        EXPECT_FALSE(SelectTimeSlot(p));
        // Cancelling does write to the period: the mode turns from tmLastDays to tmOff, while
        // dates, days, time and reference stay.
        TTimePeriod expected = Stored(tmOff);
        EXPECT_EQ(p, expected);
    }
}

TEST_F(TimeSlotDlgTest, ControlsFollowTheChosenMode)
{
    struct TCase
    {
        TTimeMode Mode;
        QStringList Shown;
    };
    const TCase cases[] = {
        {tmAll, {}},
        {tmNewer, {"FromDate"}},
        {tmOlder, {"ToDate"}},
        {tmSpan, {"lbFrom", "FromDate", "lbTo", "ToDate"}},
        {tmToday, {"FromDate"}},
        {tmLastDays, {"reDays", "udDays", "lbDays"}},
        {tmPrevDays, {"reDays", "udDays", "lbDays"}},
    };
    WhenShown<TTimeSlotDialog>([&](TTimeSlotDialog* d) {
        const QSize size = d->size();
        // The names are collected in the order of this list, so the lists in the table above must
        // keep the same order to compare equal.
        const QList<QWidget*> adornments
            = {d->lbFrom, d->FromDate, d->lbTo, d->ToDate, d->reDays, d->udDays, d->lbDays};
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Mode);
            QRadioButton* button = ModeButton(d, c.Mode);
            ClickRadio(button);
            // Lets pending layout and show events run before visibility and geometry are read.
            QCoreApplication::processEvents();
            QStringList shown;
            // isVisibleTo(d) also takes the parents between the control and the dialog into
            // account, so a control inside a hidden panel counts as hidden.
            for (QWidget* w : adornments)
                if (w->isVisibleTo(d))
                    shown.append(w->objectName());
            EXPECT_EQ(shown, c.Shown);
            // FromDate serves two purposes: in tmToday the same picker shows a time of day instead
            // of a date.
            EXPECT_EQ(d->FromDate->displayFormat(),
                      c.Mode == tmToday ? PickerTimeFormat : PickerDateFormat);
            // Beside the checked button, overlapping nothing, in a window of constant size.
            QList<QRect> rects;
            // Only direct children are compared, because controls inside a panel necessarily
            // overlap the panel itself.
            for (QWidget* w : d->gbTimeSlot->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!w->isVisibleTo(d))
                    continue;
                const QRect r = w->geometry();
                // Compares each visible control with those collected before it, so every pair is
                // looked at once.
                for (const QRect& other : rects)
                    EXPECT_FALSE(r.intersects(other)) << w->objectName().toStdString();
                rects.append(r);
            }
            if (!c.Shown.isEmpty()) {
                const QWidget* first = d->findChild<QWidget*>(c.Shown.first());
                // In the two day modes the panel pnDays is what gets placed beside the button, so
                // its position is checked instead of that of the field.
                const QWidget* placed = c.Mode >= tmLastDays ? d->pnDays : first;
                EXPECT_TRUE(Beside(placed, button));
            }
            EXPECT_EQ(d->size(), size);
        }
        d->done(mrCancel);
    });
    TTimePeriod p;
    SelectTimeSlot(p);
}

TEST_F(TimeSlotDlgTest, DatesKeepTheirOrder)
{
    WhenShown<TTimeSlotDialog>([&](TTimeSlotDialog* d) {
        // Opened as stored, even with "from" after "to".
        EXPECT_EQ(d->FromDate->date(), QDate(2024, 5, 1));
        EXPECT_EQ(d->ToDate->date(), QDate(2024, 4, 1));
        // "from" later than "to" moves "to" along.
        d->FromDate->setDate(QDate(2024, 6, 10));
        EXPECT_EQ(d->ToDate->date(), QDate(2024, 6, 10));
        // Moving the start earlier breaks no order, so the end stays at 10 June and does not
        // follow back.
        d->FromDate->setDate(QDate(2024, 6, 2));
        EXPECT_EQ(d->ToDate->date(), QDate(2024, 6, 10));
        // "to" earlier than "from" moves "from" back, with its time of day.
        d->ToDate->setDate(QDate(2024, 5, 20));
        EXPECT_EQ(d->FromDate->dateTime(), Utc(2024, 5, 20, 6, 0));
        // A time of day is no date to compare.
        ClickRadio(d->rbTmToday);
        // Both pickers are at 20 May now. In tmToday the edit changes the time only, so even the
        // last minute of the day must not push the end to another date.
        d->FromDate->setTime(QTime(23, 59));
        EXPECT_EQ(d->ToDate->date(), QDate(2024, 5, 20));
        EXPECT_EQ(d->FromDate->date(), QDate(2024, 5, 20));
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
        if (d->isVisible())
            d->done(mrCancel);
    });
    TTimePeriod p = Stored(tmSpan);
    // Starts with the wrong order on purpose: opening alone must not correct it, only an edit
    // does.
    p.Dat1 = Day(2024, 5, 1);
    p.Dat2 = Day(2024, 4, 1);
    ASSERT_TRUE(SelectTimeSlot(p));
    EXPECT_EQ(p.Mode, tmToday);
    EXPECT_EQ(p.Dat1, Day(2024, 5, 20));
    EXPECT_EQ(p.Dat2, Day(2024, 5, 20));
    // 23:59 is minute 1439 of the day, and the new time is stored although the chosen mode is not
    // the one the dialog was opened with.
    EXPECT_EQ(p.DayTime, (23 * 60 + 59) / 1440.0);

    // Confirming a stored "from" after "to" unchanged keeps both.
    WhenShown<TTimeSlotDialog>([](TTimeSlotDialog* d) { d->btnOk->click(); });
    TTimePeriod q = Stored(tmNewer);
    q.Dat1 = Day(2024, 5, 1);
    q.Dat2 = Day(2024, 4, 1);
    // The copy has to be taken before the call, because SelectTimeSlot writes its result into q.
    const TTimePeriod stored = q;
    ASSERT_TRUE(SelectTimeSlot(q));
    EXPECT_EQ(q, stored);
}

// The accepted range is 1 to 9999. Each case first confirms a value just outside it, which must
// leave the dialog open, and then corrects it to 9999, which must close it.
TEST_F(TimeSlotDlgTest, DaysOutsideTheirRangeHoldTheDialog)
{
    struct TCase
    {
        QString Typed;
        bool Enter;
    };
    const TCase cases[] = {{QStringLiteral("0"), true},
                           {QStringLiteral("10000"), false},
                           {QStringLiteral("0"), false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed.toStdString() + (c.Enter ? " enter" : " click"));
        // The recorded messages outlive a pass of the loop; without clearing, the check for
        // exactly one message would fail from the second case on.
        Prompts.Messages.clear();
        bool held = false;
        bool refocused = false;
        WhenShown<TTimeSlotDialog>([&](TTimeSlotDialog* d) {
            Activate(d);
            d->reDays->setFocus();
            d->reDays->selectAll();
            QTest::keyClicks(d->reDays, c.Typed);
            if (c.Enter)
                QTest::keyClick(d->reDays, Qt::Key_Return);
            else
                QTest::mouseClick(d->btnOk, Qt::LeftButton);
            QCoreApplication::processEvents();
            // State is only noted here and judged after the dialog has closed, since the second
            // attempt below changes it.
            held = d->isVisible();
            refocused = d->reDays->hasFocus();
            d->reDays->selectAll();
            QTest::keyClicks(d->reDays, QStringLiteral("9999"));
            QTest::keyClick(d->reDays, Qt::Key_Return);
            if (d->isVisible())
                d->done(mrCancel);
        });
        TTimePeriod p = Stored(tmPrevDays);
        EXPECT_TRUE(SelectTimeSlot(p));
        EXPECT_TRUE(held);
        EXPECT_TRUE(refocused);
        EXPECT_EQ(p.Days, 9999);
        // One message in total: the refused value caused it and the corrected one added none. Its
        // text has to name the upper limit, even when the value typed was 0.
        ASSERT_EQ(Prompts.Messages.size(), 1u);
        EXPECT_EQ(Prompts.Messages[0].Type, mdtError);
        EXPECT_TRUE(Prompts.Messages[0].Msg.contains(QLatin1String("9999")));
    }
}

// A number out of range is refused only while its field is in use. With "All" chosen the field is
// hidden, so 0 must not hold the dialog; it is raised to 1, the lowest allowed value, and does not
// fall back to the stored 5.
TEST_F(TimeSlotDlgTest, HiddenDaysAreStoredInsideTheirRange)
{
    WhenShown<TTimeSlotDialog>([&](TTimeSlotDialog* d) {
        d->reDays->setText(QStringLiteral("0"));
        ClickRadio(d->rbTmAll);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
        if (d->isVisible())
            d->done(mrCancel);
    });
    TTimePeriod p = Stored(tmLastDays);
    ASSERT_TRUE(SelectTimeSlot(p));
    EXPECT_EQ(p.Mode, tmAll);
    EXPECT_EQ(p.Days, 1);
}

TEST_F(TimeSlotDlgTest, F11ShowsTheHintOfTheFocusedControl)
{
    WhenShown<TTimeSlotDialog>([&](TTimeSlotDialog* d) {
        Activate(d);
        ClickRadio(d->rbTmSpan);
        d->ToDate->setFocus();
        // The key goes to whichever widget really holds the focus; the hint shown proves that the
        // date picker is found from there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F11);
        ClickRadio(d->rbTmLastDays);
        d->reDays->setFocus();
        QTest::keyClick(d->reDays, Qt::Key_F11);
        d->done(mrCancel);
    });
    TTimePeriod p;
    SelectTimeSlot(p);
    // The order matters: the date hint was asked for first, the hint of the number field second.
    ASSERT_EQ(Prompts.Messages.size(), 2u);
    EXPECT_EQ(Prompts.Messages[0].Msg, u"Select date");
    EXPECT_EQ(Prompts.Messages[1].Msg, u"Number of days");
    EXPECT_EQ(Prompts.Messages[1].Type, mdtCustom);
}

TEST_F(TimeSlotDlgTest, StaticTextsAreTabStopsForAScreenReader)
{
    for (bool reader : {false, true}) {
        // Set before the dialog opens, because the focus policy is read as soon as it is shown.
        ScreenReaderActive = reader;
        // TabFocus is neither of the two expected results, so the check fails if the lambda never
        // runs.
        Qt::FocusPolicy policy = Qt::TabFocus;
        WhenShown<TTimeSlotDialog>([&](TTimeSlotDialog* d) {
            policy = d->lbDays->focusPolicy();
            d->done(mrCancel);
        });
        TTimePeriod p;
        SelectTimeSlot(p);
        EXPECT_EQ(policy, reader ? Qt::StrongFocus : Qt::NoFocus);
    }
    // The flag is global and would otherwise stay on for the tests that follow.
    ScreenReaderActive = false;
}

TEST_F(TimeSlotDlgTest, WithoutADisplayNothingIsChosen)
{
    // No lambda is registered, since no dialog is expected to open. The result must be the same as
    // after cancelling: false, with the mode set to tmOff and the rest kept.
    AllowOffscreenPrompts(false);
    TTimePeriod p = Stored(tmNewer);
    EXPECT_FALSE(SelectTimeSlot(p));
    EXPECT_EQ(p, Stored(tmOff));
}

} // namespace
} // namespace qv
