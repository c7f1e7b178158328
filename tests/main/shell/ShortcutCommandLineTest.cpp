// The option text of a desktop shortcut as the main program reads it when the shortcut starts.
#include "shell/CommandLine.h"
#include "task/ShortcutOptions.h"

#include "base/ProcessUtils.h"
#include "base/WinShell.h"

#include "TestUtils.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// Takes an argument text through both stages: CommandLineArgs splits it into arguments, then the
// parser fills cmd, which it was given at construction. The environment is fixed, with a set date
// and an empty password callback, so the result does not depend on the day or the machine.
TCommandLine ParseLine(const QString& line)
{
    TCommandLine cmd = InitialCommandLine(false);
    TCommandLineEnvironment env;
    env.ProgramDir = u"/opt/qv/"_s;
    env.ProgramName = u"Qarvon"_s;
    env.Today = QDate(2026, 12, 1);
    env.PasswordFromEnvironment = [] { return QString(); };
    TCommandLineParser parser(cmd, env);
    parser.ParseArguments(CommandLineArgs(line));
    return cmd;
}

// The options are joined to the task path without a separator, so the text must begin with a blank
// of its own. Without it the first switch would run into the file name and the check of CmdTasks
// would fail.
TCommandLine Parse(const QString& options)
{
    return ParseLine(u"/home/anna/Daily.buj"_s + options);
}

TEST(ShortcutCommandLineTest, TheMainProgramDoesWhatWasChosen)
{
    // One chosen status and action, with the fields the parser must set for them. An action may
    // land in different fields: saStandby leaves down at dmNone and sets suspend, while saLockDown
    // gives dmShutdown together with lockDown.
    struct Case
    {
        int status;
        TInteraction mode;
        TShortcutAction action;
        TDownMode down;
        bool lockDown;
        TSuspendMode suspend;
    };
    const Case cases[] = {
        {0, iaQuiet, saNone, dmNone, false, smNone},
        {1, iaDelay, saStandby, dmNone, false, smStandby},
        {2, iaPrompt, saHibernate, dmNone, false, smHibernate},
        {3, iaErrorPrompt, saLogoff, dmLogOff, false, smNone},
        {4, iaQuietError, saRestart, dmRestart, false, smNone},
        {1, iaDelay, saShutdown, dmShutdown, false, smNone},
        {1, iaDelay, saLockDown, dmShutdown, true, smNone},
        {1, iaDelay, saHybridDown, dmHybrid, false, smNone},
    };
    for (const Case& c : cases) {
        // Parallel and NoSplash get opposite values in both passes, so a mix-up of the two
        // switches would show. ActionChangeable stays false throughout, yet AllowAction is
        // expected to follow parallel.
        for (const bool parallel : {false, true}) {
            TShortcutOptions opt;
            opt.Status = c.status;
            opt.Action = c.action;
            opt.Parallel = parallel;
            opt.NoSplash = !parallel;
            opt.ActionChangeable = false;
            opt.ActErr = 6;
            // The quotes enclose the whole switch because its path contains a blank; SubDir must
            // come back as the one path "/media/My Disk", without them.
            opt.Kept = u" \"/backupdir:/media/My Disk\""_s;
            const QString text = ShortcutOptionsText(opt);
            const TCommandLine cmd = Parse(text);
            const std::string row = Str(text);
            EXPECT_EQ(cmd.CmdTasks, u"/home/anna/Daily.buj"_s) << row;
            EXPECT_EQ(cmd.InterActiveMode, c.mode) << row;
            EXPECT_EQ(cmd.LogOffMode, c.down) << row;
            EXPECT_EQ(cmd.LockDown, c.lockDown) << row;
            EXPECT_EQ(cmd.SuspendMode, c.suspend) << row;
            EXPECT_EQ(cmd.BuParallel, parallel) << row;
            EXPECT_EQ(cmd.NoSplash, !parallel) << row;
            EXPECT_EQ(cmd.AllowAction, parallel) << row;
            EXPECT_EQ(cmd.NoActionOnError, 6) << row;
            EXPECT_EQ(cmd.SubDir, u"/media/My Disk"_s) << row;

            // Opened again and confirmed unchanged, the shortcut still does the same.
            TShortcutOptions again;
            // The second round starts from the text alone. Its parsed result is compared with the
            // first one, not the two texts, so a different spelling is allowed as long as the
            // effect is the same.
            ReadShortcutOptions(text, again);
            const TCommandLine cmd2 = Parse(ShortcutOptionsText(again));
            EXPECT_EQ(cmd2.InterActiveMode, cmd.InterActiveMode) << row;
            EXPECT_EQ(cmd2.LogOffMode, cmd.LogOffMode) << row;
            EXPECT_EQ(cmd2.LockDown, cmd.LockDown) << row;
            EXPECT_EQ(cmd2.SuspendMode, cmd.SuspendMode) << row;
            EXPECT_EQ(cmd2.BuParallel, cmd.BuParallel) << row;
            EXPECT_EQ(cmd2.NoSplash, cmd.NoSplash) << row;
            EXPECT_EQ(cmd2.AllowAction, cmd.AllowAction) << row;
            EXPECT_EQ(cmd2.NoActionOnError, cmd.NoActionOnError) << row;
            EXPECT_EQ(cmd2.SubDir, cmd.SubDir) << row;
        }
    }
}

TEST(ShortcutCommandLineTest, AnEndActionWithoutChoiceStaysInForce)
{
    TShortcutOptions opt;
    // The table above has no row for a power-off. The test sets no action after reading, so the
    // switch has to pass through reading and writing and still give dmPowerOff.
    ReadShortcutOptions(u"/prompt:quiet /end:poweroff"_s, opt);
    EXPECT_EQ(Parse(ShortcutOptionsText(opt)).LogOffMode, dmPowerOff);
}

// A kept switch of the same kind would come after the one chosen and take its place.
TEST(ShortcutCommandLineTest, AChosenActionAndMaskOverrideKeptOnes)
{
    TShortcutOptions opt;
    // Two end actions and a mask are there to be replaced, and /nosound has to survive. With
    // saShutdown and 5 chosen, a standby left in the text would show in SuspendMode and the old
    // mask as 3.
    ReadShortcutOptions(u"/prompt:quiet /end:poweroff /end:standby /erractions:3 /nosound"_s, opt);
    opt.Action = saShutdown;
    opt.ActErr = 5;
    TCommandLine cmd = Parse(ShortcutOptionsText(opt));
    EXPECT_EQ(cmd.LogOffMode, dmShutdown);
    EXPECT_EQ(cmd.SuspendMode, smNone);
    EXPECT_EQ(cmd.NoActionOnError, 5);
    EXPECT_FALSE(cmd.SoundOn);

    // The same record is read into again. Power-off shows in LogOffMode and hibernation in
    // SuspendMode, so both fields are checked: the new choice must arrive and the old one must be
    // gone.
    ReadShortcutOptions(u"/prompt:quiet /end:poweroff"_s, opt);
    opt.Action = saHibernate;
    opt.ActErr = 0;
    cmd = Parse(ShortcutOptionsText(opt));
    EXPECT_EQ(cmd.LogOffMode, dmNone);
    EXPECT_EQ(cmd.SuspendMode, smHibernate);
}

// The editor writes the options into a desktop entry: what the desktop starts is what was chosen,
// with the entry's own quoting of blanks, quotes and percent signs in between.
TEST(ShortcutCommandLineTest, TheOptionsSurviveTheDesktopEntry)
{
    QTemporaryDir dir;
    TShortcutOptions opt;
    opt.Status = 3;
    opt.Action = saHibernate;
    opt.ActErr = 2;
    // Inside the quoted switch a doubled quote stands for one quote, so the folder read back is
    // /media/100% "new" disk. The percent signs and backticks of the zip name must arrive
    // unexpanded.
    opt.Kept = u" \"/backupdir:/media/100% \"\"new\"\" disk\" /zipname:%date%-`week`"_s;
    const QString line = u"\"/home/anna/My Tasks/Daily.buj\""_s + ShortcutOptionsText(opt);
    const QString link = dir.filePath(u"Qv-Bu-Daily.desktop"_s);
    ASSERT_EQ(WriteShortcut(link, u"/opt/qv/Qarvon"_s, line, QString(), u"Daily"_s, false), S_OK);
    QString target, arguments, workDir, description;
    ASSERT_TRUE(ReadShortcut(link, target, arguments, workDir, description));
    EXPECT_EQ(target, u"/opt/qv/Qarvon"_s);
    // The split arguments are compared, not the raw texts, because the entry may quote the same
    // arguments in another way.
    EXPECT_EQ(CommandLineArgs(arguments), CommandLineArgs(line));
    const TCommandLine cmd = ParseLine(arguments);
    // CmdTasks keeps the quotes around a path with a blank, while SubDir below comes without its
    // enclosing ones.
    EXPECT_EQ(cmd.CmdTasks, u"\"/home/anna/My Tasks/Daily.buj\""_s);
    EXPECT_EQ(cmd.InterActiveMode, iaErrorPrompt);
    EXPECT_EQ(cmd.SuspendMode, smHibernate);
    EXPECT_EQ(cmd.NoActionOnError, 2);
    EXPECT_EQ(cmd.SubDir, u"/media/100% \"new\" disk"_s);
    EXPECT_EQ(cmd.AltZip, u"%date%-`week`"_s);
}

} // namespace
} // namespace qv
