/*
 * Opens the placeholder picker for each kind of list, works its radio buttons, cycle field and
 * buttons like a user, and compares the returned placeholder text. Nearly everything goes through
 * Pick, which queues the actions, calls the blocking SelectPlaceholder and hands back its result.
 * The expected captions and results stand in parallel lists gathered in one table, which a single
 * case walks completely. Further cases follow the jumps from one list to another, the limits of
 * the cycle, the ways to cancel, and what a calling edit field makes of the result.
 */
#include "controls/PlaceholderDlg.h"

#include "base/WinUtils.h"
#include "controls/NumberEd.h"
#include "controls/NvButtons.h"
#include "controls/ShowMessageDlg.h"

#include "DialogTestUtils.h"
#include "TestUtils.h"
#include "WindowTestFixture.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include <functional>

namespace qv {
namespace {

using test::S;
using test::Str;
using test::WhenShown;

// The point handed to each picker; the placement check computes the wanted corner from the same
// value.
const QPoint Pos(120, 80);

using TAction = std::function<void(TPlaceHolderDialog*)>;

using PlaceholderDlgTest = test::TWindowTest;

// Clicks on the radio mark, where a user clicks.
void Choose(TPlaceholderGroup* group, int index)
{
    // The index is the row within the group, counted from 0. A real click is sent instead of
    // setting the state, so the picker reacts as it would to a user.
    QRadioButton* button = group->Button(index);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// Looks on the page that is current right now. After a choice that opens another list it has to be
// called again, since the earlier pointer still means the old group. It returns null if the page
// holds no such group.
TPlaceholderGroup* ShownGroup(TPlaceHolderDialog* d)
{
    return d->pcPlaceholders->currentWidget()->findChild<TPlaceholderGroup*>();
}

QStringList Captions(const TPlaceholderGroup* group)
{
    QStringList captions;
    for (int i = 0; i < group->Count(); ++i)
        captions.append(group->Button(i)->text());
    return captions;
}

// Runs the picker with Act inside it; Act ends it, else the test fails and cancels.
QString Pick(TPhType pt, const TAction& act, const QString& action = QString())
{
    // Must come before SelectPlaceholder, which blocks until the picker closes. The action is
    // captured by copy, so the queued script does not depend on the caller's object. An action
    // that forgets to close the picker is reported as a failure, and the cancel lets the blocking
    // call return.
    WhenShown<TPlaceHolderDialog>([act](TPlaceHolderDialog* d) {
        act(d);
        if (d->isVisible()) {
            ADD_FAILURE() << "picker still open";
            d->done(mrCancel);
        }
    });
    return SelectPlaceholder(Pos, pt, action);
}

void Ok(TPlaceHolderDialog* d)
{
    QTest::mouseClick(d->OKBtn, Qt::LeftButton);
}

// What one picker type has to show and return. Captions and Results are parallel: row i of one
// belongs to row i of the other, so both need the same length.
struct TList
{
    TPhType Type;
    QStringList Captions;
    // Empty for the items that open another list.
    QStringList Results;
    // The row selected when the picker opens, or -1 for none; OK without a choice then returns an
    // empty string.
    int Selected;
};

// Captions and results pair up by position, 12 of each, so a new row has to go into both lists at
// the same place. These lists must also stay above Lists, which copies from them: globals of one
// source file are initialised in the order they are defined.
const QStringList DateCaptions = {S(u"Date (e.g. 2010-12-04)"),
                                  S(u"Year and week (e.g. 2009-53)"),
                                  S(u"Short day of the week (e.g. Mon,Tue)"),
                                  S(u"Long day of the week (e.g. Monday)"),
                                  S(u"Number of day of week (Monday = 1)"),
                                  S(u"Day of year (001 .. 365)"),
                                  S(u"Week of year (01 .. 53)"),
                                  S(u"Day of month (01 .. 31)"),
                                  S(u"Week of month (1 .. 6)"),
                                  S(u"Month of year (01 .. 12)"),
                                  S(u"Name of month (e.g. January)"),
                                  S(u"Year (e.g. 2010)")};
const QStringList DateResults
    = {S(u"%date%"), S(u"%yaw%"), S(u"%dow%"), S(u"%ldow%"),  S(u"%dnw%"),    S(u"%day%"),
       S(u"%week%"), S(u"%dom%"), S(u"%wom%"), S(u"%month%"), S(u"%lmonth%"), S(u"%year%")};
const QStringList ExtCaptions = {S(u"Date and time"),    S(u"Filename of task"),
                                 S(u"Destination path"), S(u"Name of zip archive"),
                                 S(u"System directory"), S(u"Backup task path"),
                                 S(u"Qarvon path"),      S(u"User name"),
                                 S(u"Password"),         S(u"Log file"),
                                 S(u"Backup status")};
// The first entry is empty because "Date and time" opens the date list instead of returning
// anything itself.
const QStringList ExtResults
    = {QString(),        S(u"%taskname%"), S(u"%dest%"),     S(u"%zipname%"),
       S(u"%sysdir%"),   S(u"%taskdir%"),  S(u"%progpath%"), S(u"%username%"),
       S(u"%password%"), S(u"%logfile%"),  S(u"%status%")};
// Ordered so that the shorter log list is a prefix: its first 7 rows leave out the destination
// path, the drive and the volume name.
const QStringList LogCaptions = {S(u"Date (e.g. 2010-12-04)"),
                                 S(u"Time (000000 .. 235959)"),
                                 S(u"Year and week (e.g. 2009-53)"),
                                 S(u"Year and month (e.g. 2019-07)"),
                                 S(u"Year (e.g. 2010)"),
                                 S(u"User name"),
                                 S(u"Computer name"),
                                 S(u"Destination path"),
                                 S(u"Drive of destinatiom"),
                                 S(u"Volume name of destination")};
const QStringList LogResults
    = {S(u"%date%"),     S(u"%time%"),         S(u"%yaw%"),  S(u"%yam%"),   S(u"%year%"),
       S(u"%username%"), S(u"%computername%"), S(u"%dest%"), S(u"%drive%"), S(u"%volume%")};

// The date rows are reused with shifted positions. For ptTime they are rows 0 to 11 and "Other" is
// row 12; for ptPortable "Device name" takes row 0 and the dates move to 1 to 12. ptPreEx takes
// the first 9 external rows and so lacks "Log file" and "Backup status".
const TList Lists[] = {
    {ptTime, DateCaptions + QStringList {S(u"Other")}, DateResults + QStringList {QString()}, 0},
    {ptPath,
     {S(u"My Documents"), S(u"Application data"), S(u"User profile"), S(u"Desktop"),
      S(u"Favorites"), S(u"Program files"), S(u"Qarvon path"), S(u"User name"), S(u"Computer name"),
      S(u"Other environment variables")},
     {S(u"%perspath%"), S(u"%apppath%"), S(u"%profile%"), S(u"%desktop%"), S(u"%favorites%"),
      S(u"%progfiles%"), S(u"%progpath%"), S(u"%username%"), S(u"%computername%"), QString()},
     -1},
    {ptMail,
     {S(u"Task name"), S(u"User name"), S(u"Computer name"), S(u"Start time of action"),
      S(u"End time of action"), S(u"Duration of action"), S(u"Status of action")},
     {S(u"%taskname%"), S(u"%username%"), S(u"%computername%"), S(u"%start%"), S(u"%end%"),
      S(u"%duration%"), S(u"%status%")},
     -1},
    {ptPreEx, ExtCaptions.first(9), ExtResults.first(9), 1},
    {ptPostEx, ExtCaptions, ExtResults, 1},
    {ptBuLog, LogCaptions, LogResults, -1},
    {ptOtherLog, LogCaptions.first(7), LogResults.first(7), -1},
    {ptPortable, QStringList {S(u"Device name")} + DateCaptions,
     QStringList {S(u"%device%")} + DateResults, -1},
};

// Runs without the window fixture, so the picker has to give up by itself and return an empty
// text.
TEST(PlaceholderDlgUnattended, EmptyWithoutDisplay)
{
    ASSERT_TRUE(PromptsUnattended());
    EXPECT_TRUE(SelectPlaceholder(Pos, ptTime, QString()).isEmpty());
}

// Each list is opened once to check its look and its answer without a choice, then once more for
// each row that has a result. The expected height is 105 percent of the group's size hint, cut to
// a whole number, plus the button panel: a hint of 250 gives 262 plus the panel.
TEST_F(PlaceholderDlgTest, EveryListReturnsItsPlaceholders)
{
    for (const TList& list : Lists) {
        SCOPED_TRACE(int(list.Type));
        // The list shown first, its captions and its first selection; OK without a choice.
        const QString first = Pick(list.Type, [&](TPlaceHolderDialog* d) {
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Insert placeholder"));
            TPlaceholderGroup* group = ShownGroup(d);
            EXPECT_EQ(Captions(group), list.Captions);
            EXPECT_EQ(group->ItemIndex(), list.Selected);
            // The window is as high as the list and the buttons, not as the longest list.
            EXPECT_EQ(d->height(), group->sizeHint().height() * 105 / 100 + d->pnBottom->height());
            EXPECT_GE(group->geometry().top(), 0);
            EXPECT_LE(group->geometry().bottom(), d->pcPlaceholders->height());
            EXPECT_LE(d->pnBottom->geometry().bottom(), d->height());
            // At the point, moved into the work area where it would leave it (the platform
            // puts the frame or the client there: the frame is known once shown).
            const QPoint want
                = PlaceAtPoint(d->frameGeometry(), Pos, false, DesktopMonitors()).topLeft();
            EXPECT_TRUE(d->frameGeometry().topLeft() == want || d->geometry().topLeft() == want);
            Ok(d);
        });
        // For ptTime row 0 is selected, so OK returns %date%; for ptPreEx row 1 gives %taskname%.
        // A list with Selected at -1 gives an empty string.
        EXPECT_EQ(first, list.Selected < 0 ? QString() : list.Results.at(list.Selected));
        for (int i = 0; i < list.Results.size(); ++i) {
            // These rows open another list, so choosing one and pressing OK would return a value
            // of that other list. SwitchingLists follows them.
            if (list.Results.at(i).isEmpty())
                continue;
            SCOPED_TRACE(Str(list.Captions.at(i)));
            // A new picker for each row, so no selection carries over from the row before.
            EXPECT_EQ(Pick(list.Type,
                           [&](TPlaceHolderDialog* d) {
                               Choose(ShownGroup(d), i);
                               Ok(d);
                           }),
                      list.Results.at(i));
        }
    }
}

TEST_F(PlaceholderDlgTest, SwitchingLists)
{
    // "Date and time" of the external programs, then a date.
    for (TPhType pt : {ptPreEx, ptPostEx}) {
        EXPECT_EQ(Pick(pt,
                       [](TPlaceHolderDialog* d) {
                           // Row 0 is "Date and time". It switches the page without closing the
                           // picker, and row 11 of the date list then decides the result.
                           Choose(ShownGroup(d), 0);
                           EXPECT_EQ(d->pcPlaceholders->currentWidget(), d->tsDateTime);
                           Choose(d->DaPlaceHolderRG, 11);
                           Ok(d);
                       }),
                  QStringLiteral("%year%"));
    }
    // A row that opens no other list returns its own placeholder from the first page.
    EXPECT_EQ(Pick(ptPreEx,
                   [](TPlaceHolderDialog* d) {
                       Choose(d->PreExPlaceHolderRG, 2);
                       Ok(d);
                   }),
              QStringLiteral("%dest%"));

    // Time, Other, Other: back on the Time list with its first item.
    EXPECT_EQ(Pick(ptTime,
                   [](TPlaceHolderDialog* d) {
                       // Goes back and forth between two lists: row 12 of the date list opens the
                       // Time list, and row 11 of the Time list returns to the dates.
                       Choose(d->DaPlaceHolderRG, 12);
                       EXPECT_EQ(d->pcPlaceholders->currentWidget(), d->tsTime);
                       EXPECT_EQ(d->TmPlaceHolderRG->ItemIndex(), 0);
                       // Row 4 has a cycle and so brings up the cycle field. This gives the later
                       // return to the list something to reset.
                       Choose(d->TmPlaceHolderRG, 4);
                       EXPECT_TRUE(d->reCycle->isVisible());
                       Choose(d->TmPlaceHolderRG, 11);
                       EXPECT_EQ(d->pcPlaceholders->currentWidget(), d->tsDateTime);
                       EXPECT_EQ(d->DaPlaceHolderRG->ItemIndex(), 0);
                       Choose(d->DaPlaceHolderRG, 12);
                       // On the second visit the earlier choices are forgotten: row 0 is selected
                       // again and the cycle controls are hidden. That is why OK returns %time%
                       // and not a weekly cycle.
                       EXPECT_EQ(d->pcPlaceholders->currentWidget(), d->tsTime);
                       EXPECT_EQ(d->TmPlaceHolderRG->ItemIndex(), 0);
                       EXPECT_FALSE(d->reCycle->isVisible());
                       EXPECT_FALSE(d->udCycle->isVisible());
                       // The window follows the height of the list shown.
                       EXPECT_EQ(d->height(),
                                 d->TmPlaceHolderRG->sizeHint().height() * 105 / 100
                                     + d->pnBottom->height());
                       Ok(d);
                   }),
              QStringLiteral("%time%"));

    // File paths, "Other environment variables": the system list.
    EXPECT_EQ(
        Pick(ptPath,
             [](TPlaceHolderDialog* d) {
                 Choose(d->PaPlaceHolderRG, 9);
                 // Looked up after the choice, because the page has changed by then.
                 TPlaceholderGroup* group = ShownGroup(d);
                 EXPECT_EQ(group, d->SyPlaceholderRG);
                 EXPECT_EQ(
                     Captions(group),
                     (QStringList {S(u"User application data"), S(u"User local application data"),
                                   S(u"All users profile"), S(u"Public files"), S(u"Program files"),
                                   S(u"Common program files"), S(u"Program files (x86)"),
                                   S(u"Common program files (x86)"), S(u"Program data")}));
                 // Row 6 is "Program files (x86)"; the parentheses belong to the placeholder
                 // itself and have to come back unchanged.
                 Choose(group, 6);
                 Ok(d);
             }),
        QStringLiteral("%programfiles(x86)%"));
}

TEST_F(PlaceholderDlgTest, TimeListAndItsCycle)
{
    // The simple items of the Time list and the alternating ones with their longest cycle.
    const struct
    {
        int Row;
        // Empty for a row without a cycle. The typed values touch the limits on purpose: 366 and
        // 12 are the largest allowed for their rows, 2 is the smallest for any.
        QString Typed;
        QString Result;
        // The largest cycle the field accepts for this row; 0 marks a row without a cycle, where
        // both cycle controls have to stay hidden.
        qint64 Max;
    } cases[] = {
        {0, QString(), S(u"%time%"), 0},         {1, QString(), S(u"%hour%"), 0},
        {2, QString(), S(u"%minute%"), 0},       {3, S(u"366"), S(u"%d#366%"), 366},
        {4, S(u"4"), S(u"%w#4%"), 53},           {5, S(u"12"), S(u"%m#12%"), 12},
        {6, S(u"2"), S(u"%v#2%"), 99},           {7, QString(), S(u"%username%"), 0},
        {8, QString(), S(u"%computername%"), 0}, {9, QString(), S(u"%volume%"), 0},
        {10, QString(), S(u"%mode%"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Row);
        EXPECT_EQ(Pick(ptTime,
                       [&](TPlaceHolderDialog* d) {
                           // The Time list is not the first one shown; row 12, "Other", leads to
                           // it.
                           Choose(d->DaPlaceHolderRG, 12);
                           Choose(d->TmPlaceHolderRG, c.Row);
                           const bool cycle = c.Max > 0;
                           EXPECT_EQ(d->reCycle->isVisible(), cycle);
                           EXPECT_EQ(d->udCycle->isVisible(), cycle);
                           if (cycle) {
                               EXPECT_EQ(d->reCycle->MaxValue(), c.Max);
                               EXPECT_EQ(d->reCycle->MinValue(), 2);
                               EXPECT_EQ(d->udCycle->Associate(), d->reCycle);
                               // Beside its row, right of the caption.
                               const QRect row = d->TmPlaceHolderRG->Button(c.Row)->geometry();
                               const QRect field = d->reCycle->geometry();
                               // Centres may differ by one pixel, as an even and an odd height
                               // cannot share an exact middle.
                               EXPECT_LE(qAbs(field.center().y() - row.center().y()), 1);
                               EXPECT_GT(
                                   field.left(),
                                   row.left()
                                       + d->TmPlaceHolderRG->Button(c.Row)->sizeHint().width());
                               EXPECT_LE(d->udCycle->geometry().right(),
                                         d->TmPlaceHolderRG->contentsRect().right());
                               // Selecting first makes the typed digits replace the value in the
                               // field instead of being added to it.
                               d->reCycle->selectAll();
                               QTest::keyClicks(d->reCycle, c.Typed);
                           }
                           Ok(d);
                       }),
                  c.Result);
    }
}

TEST_F(PlaceholderDlgTest, CycleBeyondItsRange)
{
    // Collects the messages that the last checks read, so it has to exist before the first picker
    // opens.
    test::TRecordingPrompts prompts;
    // A cycle of versions kept when weeks are chosen is cut to 53.
    EXPECT_EQ(Pick(ptTime,
                   [](TPlaceHolderDialog* d) {
                       Choose(d->DaPlaceHolderRG, 12);
                       // Row 6 allows up to 99, so 90 is accepted here. Only the change to row 4,
                       // whose limit is 53, makes it too large.
                       Choose(d->TmPlaceHolderRG, 6);
                       d->reCycle->setFocus();
                       d->reCycle->selectAll();
                       QTest::keyClicks(d->reCycle, QStringLiteral("90"));
                       Choose(d->TmPlaceHolderRG, 4);
                       EXPECT_EQ(d->reCycle->Value(), 53);
                       Ok(d);
                   }),
              QStringLiteral("%w#53%"));
    // Enter with a typed cycle beyond 53 keeps the window open and says why.
    EXPECT_EQ(Pick(ptTime,
                   [](TPlaceHolderDialog* d) {
                       Choose(d->DaPlaceHolderRG, 12);
                       Choose(d->TmPlaceHolderRG, 4);
                       d->reCycle->setFocus();
                       d->reCycle->selectAll();
                       // One above the limit, and typed after the row was chosen, so this time no
                       // change of row cuts it down and Enter has to refuse it.
                       QTest::keyClicks(d->reCycle, QStringLiteral("54"));
                       QTest::keyClick(d->reCycle, Qt::Key_Return);
                       EXPECT_TRUE(d->isVisible());
                       EXPECT_EQ(d->reCycle->selectedText(), QStringLiteral("54"));
                       // No selectAll is needed here: the refusal left "54" selected, so typing
                       // replaces it.
                       QTest::keyClicks(d->reCycle, QStringLiteral("52"));
                       QTest::keyClick(d->reCycle, Qt::Key_Return);
                   }),
              QStringLiteral("%w#52%"));
    // One message for both pickers together: the silent cut to 53 reports nothing, only the
    // refused Enter does.
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Type, mdtError);
    EXPECT_TRUE(prompts.Messages[0].Msg.contains(QStringLiteral("53")))
        << Str(prompts.Messages[0].Msg);
}

TEST_F(PlaceholderDlgTest, CancelReturnsNothing)
{
    const TAction closes[] = {
        [](TPlaceHolderDialog* d) { QTest::mouseClick(d->CancelBtn, Qt::LeftButton); },
        [](TPlaceHolderDialog* d) {
            // The key goes to the radio button that was just chosen, not to the dialog, so Escape
            // has to work from inside the list as well.
            QTest::keyClick(d->DaPlaceHolderRG->Button(3), Qt::Key_Escape);
        },
        [](TPlaceHolderDialog* d) { d->close(); },
    };
    for (const TAction& close : closes) {
        EXPECT_TRUE(Pick(ptTime, [&](TPlaceHolderDialog* d) {
                        // Chosen first so that there is something to return; an empty result then
                        // comes from cancelling and not from a missing choice.
                        Choose(d->DaPlaceHolderRG, 3);
                        close(d);
                    }).isEmpty());
    }
}

TEST_F(PlaceholderDlgTest, MailCaptionNamesTheAction)
{
    // The empty name is a case of its own: the title then ends with the blank after "for".
    for (const QString& action : {S(u"Backup"), QString()}) {
        Pick(
            ptMail,
            [&](TPlaceHolderDialog* d) {
                EXPECT_EQ(d->MaPlaceHolderRG->title(), QStringLiteral("Placeholder for ") + action);
                // Only the mail list gets the action's name; the date list keeps the bare title,
                // without a blank at the end.
                EXPECT_EQ(d->DaPlaceHolderRG->title(), QStringLiteral("Placeholder for"));
                // The whole caption fits.
                EXPECT_GE(d->MaPlaceHolderRG->width(),
                          d->MaPlaceHolderRG->fontMetrics().horizontalAdvance(
                              d->MaPlaceHolderRG->title()));
                d->done(mrCancel);
            },
            action);
    }
}

TEST_F(PlaceholderDlgTest, CallerInsertsAtTheCursor)
{
    QLineEdit edit(QStringLiteral("Backup-.zip"));
    // Position 7 lies between the hyphen and the dot. Inserting the 5 characters of %yaw% there
    // moves the cursor to 7 + 5 = 12, right behind the placeholder, where a user can go on typing.
    edit.setCursorPosition(7);
    edit.insert(Pick(ptTime, [](TPlaceHolderDialog* d) {
        Choose(d->DaPlaceHolderRG, 1);
        Ok(d);
    }));
    EXPECT_EQ(edit.text(), QStringLiteral("Backup-%yaw%.zip"));
    EXPECT_EQ(edit.cursorPosition(), 12);
    // A cancelled picker leaves the text as it is.
    edit.insert(Pick(ptTime, [](TPlaceHolderDialog* d) { d->done(mrCancel); }));
    // insert() also deletes selected text, even when given an empty string. Nothing is selected
    // here, so cancelling changes nothing.
    EXPECT_EQ(edit.text(), QStringLiteral("Backup-%yaw%.zip"));
}

} // namespace
} // namespace qv
