/*
 * Checks the conversion between the choices of the shortcut dialog and the switches on a command
 * line, in both directions. The conversion tests write a TShortcutOptions as text, read text into
 * a record that holds presets, and compare records or texts again. Switches the dialog has no
 * choice for travel in Kept and are written behind the generated ones. The other tests split task
 * names and slot texts and call the error action dialog, a callback that is installed for the
 * whole program.
 */
#include "task/ShortcutOptions.h"

#include "TestUtils.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

TShortcutOptions Opts(int status, bool parallel, bool noSplash, bool changeable,
                      TShortcutAction action, qint32 actErr = 0, const QString& kept = {})
{
    TShortcutOptions o;
    o.Status = status;
    o.Parallel = parallel;
    o.NoSplash = noSplash;
    o.ActionChangeable = changeable;
    o.Action = action;
    o.ActErr = actErr;
    o.Kept = kept;
    return o;
}

// What the dialog shows of a text: read into its presets, as it opens.
TShortcutOptions Read(const QString& text)
{
    TShortcutOptions o;
    ReadShortcutOptions(text, o);
    return o;
}

TEST(ShortcutOptionsTest, ChoicesComeBackFromTheirText)
{
    struct Case
    {
        TShortcutOptions opt;
        const char16_t* text;
    };
    // Status 0 to 4 is written as quiet, delay, wait, error and silent. Standby and hibernate go
    // out as /suspend, the other actions as /end, and saNone writes nothing. Kept brings its own
    // leading blank, because it is appended as it is.
    const Case cases[] = {
        {Opts(1, false, true, true, saNone), u" /prompt:delay /hide"},
        {Opts(0, false, false, true, saStandby), u" /prompt:quiet /suspend:standby"},
        {Opts(2, false, true, true, saHibernate), u" /prompt:wait /hide /suspend:hibernate"},
        {Opts(3, false, false, true, saLogoff), u" /prompt:error /end:logoff"},
        {Opts(4, false, true, true, saRestart), u" /prompt:silent /hide /end:restart"},
        {Opts(1, false, true, true, saShutdown), u" /prompt:delay /hide /end:shutdown"},
        {Opts(0, false, false, true, saLockDown), u" /prompt:quiet /end:lockdown"},
        {Opts(2, false, true, true, saHybridDown), u" /prompt:wait /hide /end:hybrid"},
        // Switches the dialog does not show follow the generated ones as they were.
        {Opts(1, false, true, true, saNone, 0, u" /force \"/backupdir:/media/My Disk\""_s),
         u" /prompt:delay /hide /force \"/backupdir:/media/My Disk\""},
        {Opts(3, false, true, true, saShutdown, 0, u" /taskdir:/home/anna/tasks"_s),
         u" /prompt:error /hide /end:shutdown /taskdir:/home/anna/tasks"},
    };
    for (const Case& c : cases) {
        const QString text = ShortcutOptionsText(c.opt);
        EXPECT_EQ(text, QString::fromUtf16(c.text));
        EXPECT_EQ(Read(text), c.opt) << Str(text);
    }
}

// Parallel processing, the fixed action and the error mask are written, but the dialog opens
// them as kept switches, so that they come back unchanged after the generated ones.
TEST(ShortcutOptionsTest, SwitchesTheDialogDoesNotShowAreKept)
{
    struct Case
    {
        TShortcutOptions opt;
        const char16_t* text;
        const char16_t* reread;
    };
    // Reading moves the three switches into Kept in the order of the text, so a rewrite puts them
    // last: /parallel stands before /hide at first and behind it after the second writing.
    const Case cases[] = {
        {Opts(1, true, true, true, saNone), u" /prompt:delay /parallel /hide",
         u" /prompt:delay /hide /parallel"},
        {Opts(1, false, true, false, saShutdown, 3),
         u" /prompt:delay /hide /noaction /end:shutdown /erractions:3",
         u" /prompt:delay /hide /end:shutdown /noaction /erractions:3"},
        // With parallel tasks the action stays changeable whatever the box says.
        {Opts(0, true, false, false, saLogoff, 5),
         u" /prompt:quiet /parallel /end:logoff /erractions:5",
         u" /prompt:quiet /end:logoff /parallel /erractions:5"},
    };
    for (const Case& c : cases) {
        const QString text = ShortcutOptionsText(c.opt);
        EXPECT_EQ(text, QString::fromUtf16(c.text));
        // The fields must stay at their presets here. If reading set Parallel and also kept
        // /parallel, the next text would hold the switch twice.
        TShortcutOptions back = Read(text);
        EXPECT_FALSE(back.Parallel);
        EXPECT_EQ(back.ActErr, 0);
        EXPECT_TRUE(back.ActionChangeable);
        EXPECT_EQ(back.Action, c.opt.Action);
        EXPECT_EQ(ShortcutOptionsText(back), QString::fromUtf16(c.reread));
        // And a second round changes nothing more.
        EXPECT_EQ(ShortcutOptionsText(Read(ShortcutOptionsText(back))), ShortcutOptionsText(back));
    }
}

TEST(ShortcutOptionsTest, ReadingTakesAbbreviationsAndDropsWhatIsNoSwitch)
{
    TShortcutOptions o = Opts(1, false, false, true, saNone);
    ReadShortcutOptions(u"/prompt:silent /end:shutdown /hide"_s, o);
    EXPECT_EQ(o.Status, 4);
    EXPECT_EQ(o.Action, saShutdown);
    EXPECT_TRUE(o.NoSplash);
    // The writer uses its own order, so /hide, which was read last, comes out before /end.
    EXPECT_EQ(ShortcutOptionsText(o), u" /prompt:silent /hide /end:shutdown"_s);

    struct Case
    {
        const char16_t* text;
        int status;
        TShortcutAction action;
        const char16_t* kept;
    };
    // Names and values may be shortened, case is ignored and "-" counts like "/": "-pr:wa -su:hib"
    // gives status 2 and saHibernate. A word that is no switch is dropped, and so is an unknown
    // value of /prompt or /suspend, which leaves the preset. A kept "-force" is rewritten as
    // "/force", and a quoted switch keeps its quotes.
    const Case cases[] = {
        {u"-pr:wa -su:hib", 2, saHibernate, u""},
        {u"/PROMPT:Error /E:Lock", 3, saLockDown, u""},
        {u"daily.buj /h", 1, saNone, u""},
        {u"/prompt:never /suspend:later", 1, saNone, u""},
        // An end action the dialog has no choice for is kept, since the main program acts
        // on it.
        {u"/end:poweroff", 1, saNone, u" /end:poweroff"},
        {u"/erractions:3 /parallel -force", 1, saNone, u" /erractions:3 /parallel /force"},
        {u"\"/backupdir:/media/My Disk\" /x", 1, saNone, u" \"/backupdir:/media/My Disk\" /x"},
        // An empty name is no abbreviation of a shown switch.
        {u"/ /:shutdown", 1, saNone, u" / /:shutdown"},
        {u"", 1, saNone, u""},
    };
    for (const Case& c : cases) {
        // No row expects " /old" back: reading replaces Kept and does not add to it, even for an
        // empty text.
        TShortcutOptions r = Opts(1, false, false, true, saNone, 0, u" /old"_s);
        ReadShortcutOptions(QString::fromUtf16(c.text), r);
        const std::string row = Str(QString::fromUtf16(c.text));
        EXPECT_EQ(r.Status, c.status) << row;
        EXPECT_EQ(r.Action, c.action) << row;
        EXPECT_EQ(r.Kept, QString::fromUtf16(c.kept)) << row;
    }
    EXPECT_TRUE(Read(u"/h"_s).NoSplash);
}

TEST(ShortcutOptionsTest, TaskAndSlotTexts)
{
    EXPECT_EQ(ShortcutTaskNames(u"\"/home/anna/My Tasks/Daily.buj\""_s),
              QStringList {u"/home/anna/My Tasks/Daily.buj"_s});
    EXPECT_EQ(ShortcutTaskNames(u"a.buj \"b c.buj\"  d.buj"_s),
              (QStringList {u"a.buj"_s, u"b c.buj"_s, u"d.buj"_s}));
    EXPECT_TRUE(ShortcutTaskNames(QString()).isEmpty());

    const QStringList entries = AutoTaskEntries(u"\"2: Daily backup\",\"11: Photos\""_s);
    // The entries are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(entries, (QStringList {u"2: Daily backup"_s, u"11: Photos"_s}));
    // The number is what stands before the colon. 0 means all automatic backups and gets a text
    // without a number, and an entry without a number counts as 1.
    EXPECT_EQ(AutoTaskEntryNumber(entries[1]), 11);
    EXPECT_EQ(AutoTaskEntryText(entries[0]), u"Automatic backup 2: Daily backup"_s);
    EXPECT_EQ(AutoTaskEntryNumber(u"0: All \"By request\""_s), 0);
    EXPECT_EQ(AutoTaskEntryText(u"0: All \"By request\""_s),
              u"Automatic backups: All \"By request\""_s);
    EXPECT_EQ(AutoTaskEntryNumber(u"x: odd"_s), 1);
}

TEST(ShortcutOptionsTest, ErrorActionDialogIsAskedOnlyWhenInstalled)
{
    qint32 mask = 4;
    EXPECT_FALSE(ShowErrorActionDialog({10, 20}, u"Shutdown"_s, mask));
    EXPECT_EQ(mask, 4);
    QString asked;
    SetErrorActionDialog([&](QPoint, const QString& action, qint32& m) {
        asked = action;
        // The mask comes in with its old bits, so 4 combined with 3 gives the 7 expected below.
        m |= 3;
        return true;
    });
    EXPECT_TRUE(ShowErrorActionDialog({10, 20}, u"Shutdown"_s, mask));
    EXPECT_EQ(mask, 7);
    EXPECT_EQ(asked, u"Shutdown"_s);
    // The callback refers to a local variable of this test and must be gone before that variable
    // is.
    SetErrorActionDialog(nullptr);
}

} // namespace
} // namespace qv
