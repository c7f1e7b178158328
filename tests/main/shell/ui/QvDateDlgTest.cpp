// The date-selection dialog shown offscreen and answered by the test: what OK writes back on
// either page, what Cancel, Escape and closing leave, the clamped count, the kept unit and the
// preview under a clock at a month's end.

#include "shell/ui/QvDateDlg.h"

#include "base/BuConsts.h"
#include "controls/NumberEd.h"
#include "shell/LogFiles.h"

#include "TestUtils.h"
#include "lib/controls/WindowTestFixture.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace qv {

// Looked up where the record lives.
inline bool operator==(const TDateSelection& a, const TDateSelection& b)
{
    // The date is compared together with its time of day, so a result that kept the 0.75 of its
    // input would not equal a whole day.
    return a.Mode == b.Mode && a.Count == b.Count && a.Auto == b.Auto && a.Date == b.Date;
}

// Google Test calls this when a comparison fails, so the message shows the four fields instead of
// raw bytes.
inline void PrintTo(const TDateSelection& s, std::ostream* os)
{
    *os << "{mode " << s.Mode << ", count " << s.Count << ", auto " << s.Auto << ", date " << s.Date
        << '}';
}

namespace {

using namespace Qt::StringLiterals;
using test::WhenShown;

// A whole number of days counted from 30 December 1899, so it stands for midnight: 1 January 1900
// gives 2. Adding a fraction sets the time, as + 0.75 gives 18:00.
TDateTime Day(int y, int m, int d)
{
    return TDateTime(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

void Click(QAbstractButton* button)
{
    // The click lands near the left edge because a radio button reacts only on its indicator and
    // label. In a wide widget the default click at the centre could fall on empty space and change
    // nothing.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, button->height() / 2));
}

class QvDateDlgTest : public test::TWindowTest
{
protected:
    // Runs Execute on Selection with Act answering the dialog; the result of Execute.
    bool Run(TDateSelection& selection, const std::function<void(TSelectDateDialog*)>& act)
    {
        TSelectDateDialog dialog;
        // The clock reads Now when it is called, which keeps the previews independent of the real
        // date.
        dialog.Clock = [this] { return Now; };
        bool answered = false;
        // The answer has to be registered before Execute, which does not come back until the
        // dialog is closed.
        WhenShown<TSelectDateDialog>(
            [&](TSelectDateDialog* d) {
                answered = true;
                act(d);
                // An act that leaves the dialog open would block Execute for good, so it is
                // cancelled here. A test that expects OK then fails on the result instead of
                // hanging.
                if (d->isVisible())
                    d->done(mrCancel);
            },
            [] { ADD_FAILURE() << "the date dialog was not shown"; });
        const bool result
            = dialog.Execute(CenterOnScreen, u"Delete Log files older than"_s, selection);
        // Without this check, a test that expects false would also pass if no dialog had been
        // answered.
        EXPECT_TRUE(answered);
        EXPECT_EQ(dialog.windowTitle(), u"Delete Log files older than"_s);
        return result;
    }

    // Noon at the end of April: two months back is the end of February.
    TDateTime Now = Day(2026, 4, 30) + 0.5;
    test::TRecordingPrompts Prompts;
};

TEST_F(QvDateDlgTest, OkWritesModeCountAndTheWholeDayWhateverThePage)
{
    // Selections are written as mode, count, auto and date. Mode 0 is the fixed date, and modes 1
    // to 4 are days, weeks, months and years. Auto has no part in the dialog's answers here and
    // must come back as it went in.
    const struct
    {
        const char* what;
        TDateSelection in;
        std::function<void(TSelectDateDialog*)> act;
        TDateSelection out;
    } cases[] = {
        {"fixed page, date picked",
         {0, 5, 2, Day(2026, 1, 10) + 0.75},
         [](TSelectDateDialog* d) {
             // The input carries 18:00, and the result must be midnight of the picked day. The
             // next case shows that the time is dropped even if the date is not touched.
             d->DateTimePicker->setDate(QDate(2026, 2, 3));
             Click(d->OKBtn);
         },
         {0, 5, 2, Day(2026, 2, 3)}},
        {"fixed page, date as it was",
         {0, 5, 2, Day(2026, 1, 10) + 0.75},
         [](TSelectDateDialog* d) { QTest::keyClick(d->DateTimePicker, Qt::Key_Return); },
         {0, 5, 2, Day(2026, 1, 10)}},
        {"relative page, weeks and 3",
         {0, 1, 2, Day(2026, 1, 10)},
         [](TSelectDateDialog* d) {
             Click(d->rbRelative);
             // The unit index is one less than the mode, so index 1 comes back as mode 2.
             d->cbTimeUnit->setCurrentIndex(1);
             d->reCount->setFocus();
             // The old count is selected so that typing replaces it; otherwise the 3 would be
             // added to the 1 already there.
             d->reCount->selectAll();
             QTest::keyClicks(d->reCount, u"3"_s);
             Click(d->OKBtn);
         },
         // The picker's date, not the cut-off the relative date gives.
         {2, 3, 2, Day(2026, 1, 10)}},
        {"relative back to fixed",
         {3, 4, 1, Day(2025, 12, 24)},
         [](TSelectDateDialog* d) {
             // Going back to the fixed page resets only the mode: the count of 4 is still written,
             // although that page does not use it.
             Click(d->rbFixed);
             Click(d->OKBtn);
         },
         {0, 4, 1, Day(2025, 12, 24)}},
        {"a count above the range",
         {4, 1500, 2, Day(2025, 1, 1)},
         [](TSelectDateDialog* d) {
             // The count is already limited when the dialog opens, so 1500 shows as 999 before OK
             // is clicked. The next case does the same at the lower end, where 0 becomes 1.
             EXPECT_EQ(d->reCount->Value(), 999);
             Click(d->OKBtn);
         },
         {4, 999, 2, Day(2025, 1, 1)}},
        {"a count below the range",
         {1, 0, 2, Day(2025, 1, 1)},
         [](TSelectDateDialog* d) {
             EXPECT_EQ(d->reCount->Value(), 1);
             Click(d->OKBtn);
         },
         {1, 1, 2, Day(2025, 1, 1)}},
        {"units kept over the switches",
         {2, 7, 2, Day(2025, 1, 1)},
         [](TSelectDateDialog* d) {
             // A round trip through the other page must lose neither the week unit nor the count
             // of 7.
             Click(d->rbFixed);
             EXPECT_EQ(d->pcMode->currentWidget(), d->tsFixed);
             Click(d->rbRelative);
             EXPECT_EQ(d->pcMode->currentWidget(), d->tsRelative);
             EXPECT_EQ(d->cbTimeUnit->currentIndex(), 1);
             EXPECT_EQ(d->reCount->Value(), 7);
             Click(d->OKBtn);
         },
         {2, 7, 2, Day(2025, 1, 1)}},
    };
    for (const auto& c : cases) {
        // Run changes the selection in place, so each case works on a copy and the table stays as
        // it is.
        TDateSelection selection = c.in;
        EXPECT_TRUE(Run(selection, c.act)) << c.what;
        EXPECT_EQ(selection, c.out) << c.what;
    }
    // Counts out of range are corrected without a message.
    EXPECT_TRUE(Prompts.Messages.empty());
}

TEST_F(QvDateDlgTest, CancelEscapeAndClosingLeaveTheSelection)
{
    const std::function<void(TSelectDateDialog*)> answers[] = {
        [](TSelectDateDialog* d) {
            // Values are changed before cancelling; with untouched controls, a dialog that wrote
            // them back by mistake could go unnoticed.
            Click(d->rbRelative);
            d->reCount->SetValue(9);
            Click(d->CancelBtn);
        },
        [](TSelectDateDialog* d) {
            d->DateTimePicker->setDate(QDate(2020, 1, 1));
            QTest::keyClick(d, Qt::Key_Escape);
        },
        [](TSelectDateDialog* d) { d->close(); },
    };
    for (const auto& answer : answers) {
        TDateSelection selection {0, 5, 2, Day(2026, 1, 10) + 0.75};
        EXPECT_FALSE(Run(selection, answer));
        // The 0.75 matters here: OK would have cut it to midnight, so even a write-back of the
        // same day would be seen.
        EXPECT_EQ(selection, (TDateSelection {0, 5, 2, Day(2026, 1, 10) + 0.75}));
    }
}

TEST_F(QvDateDlgTest, RelativeModesOpenOnTheirUnitWithThePreview)
{
    const QString unitTexts[] = {u"day(s)"_s, u"week(s)"_s, u"month(s)"_s, u"year(s)"_s};
    const struct
    {
        int mode, count;
        QDate preview;
    } cases[] = {
        {1, 3, QDate(2026, 4, 27)},
        {2, 1, QDate(2026, 4, 23)},
        {3, 2, QDate(2026, 2, 28)},
        {4, 1, QDate(2025, 4, 30)},
    };
    // Counting back from 30 April 2026, 3 days give 27 April and one week gives 23 April. Two
    // months would give 30 February, which becomes the 28th.
    for (const auto& c : cases) {
        TDateSelection selection {c.mode, c.count, 2, Day(2026, 1, 1)};
        EXPECT_FALSE(Run(selection, [&](TSelectDateDialog* d) {
            EXPECT_TRUE(d->rbRelative->isChecked());
            EXPECT_EQ(d->pcMode->currentWidget(), d->tsRelative);
            EXPECT_EQ(d->cbTimeUnit->currentIndex(), c.mode - 1);
            EXPECT_EQ(d->reCount->toolTip(), u"Number of "_s + unitTexts[c.mode - 1]);
            // The expected text is built with the default locale and the shared display format, so
            // the test does not depend on the machine's language.
            EXPECT_EQ(d->laDate->text(), u"< "_s + QLocale().toString(c.preview, DispDateFormat))
                << "mode " << c.mode;
            // Another unit names itself in the hint and moves the preview.
            d->cbTimeUnit->setCurrentIndex(c.mode % 4);
            // The mode taken modulo 4 is the index of the following unit: mode 1 moves on to
            // weeks, and mode 4 wraps round to days at index 0.
            EXPECT_EQ(d->reCount->toolTip(), u"Number of "_s + unitTexts[c.mode % 4]);
            EXPECT_NE(d->laDate->text(), u"< "_s + QLocale().toString(c.preview, DispDateFormat));
            Click(d->CancelBtn);
        }));
    }
    // The fixed date opens on its own page with the stored date.
    TDateSelection fixed {0, 3, 2, Day(2025, 6, 15)};
    EXPECT_FALSE(Run(fixed, [](TSelectDateDialog* d) {
        EXPECT_TRUE(d->rbFixed->isChecked());
        EXPECT_EQ(d->pcMode->currentWidget(), d->tsFixed);
        EXPECT_EQ(d->DateTimePicker->date(), QDate(2025, 6, 15));
        // The count is loaded for a fixed date too, ready for a switch to the relative page.
        EXPECT_EQ(d->reCount->Value(), 3);
        Click(d->CancelBtn);
    }));
}

TEST_F(QvDateDlgTest, TheRelativeDateCountsBackFromTheInjectedClock)
{
    TSelectDateDialog dialog;
    dialog.Clock = [] { return Day(2024, 3, 31) + 0.25; };
    // The arguments are mode and count. One month before 31 March 2024 falls on 29 February
    // because of the leap year, and the 06:00 of the clock is kept.
    EXPECT_EQ(dialog.GetRelativeDate(3, 1), Day(2024, 2, 29) + 0.25);
    EXPECT_EQ(dialog.GetRelativeDate(4, 1), Day(2023, 3, 31) + 0.25);
    EXPECT_EQ(dialog.GetRelativeDate(2, 2), Day(2024, 3, 17) + 0.25);
}

} // namespace
} // namespace qv
