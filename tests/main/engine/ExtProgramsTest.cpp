/*
 * Runs real scripts and system programs through TExternalPrograms and compares the status, code,
 * log lines and prompts that result. The fixture gives each test a fresh temporary folder that
 * serves as the task folder, and Run() builds the object under test from the shared Context, Log
 * and Progress, so a test changes those first and runs afterwards. Scripts made by ArgsScript()
 * leave what they received in args.txt, and ArgsSeen() reads it back. The prompt service is
 * registered outside the fixture, so it is set before and cleared after each test.
 */
#include "engine/ExtPrograms.h"

#include "base/DesktopEntry.h"
#include "base/ProcessUtils.h"
#include "base/Prompts.h"
#include "base/StringUtils.h"
#include "platform/WinApiUtils.h"
#include "platform/WinError.h"

#include "DesktopOpenerDouble.h"
#include "EngineDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// Answers the password prompt from the test and keeps what it was asked.
class TPasswordPrompts : public TPromptService
{
public:
    int Message(const TMessageRequest& r) override
    {
        Messages << r.Msg;
        // Answering OK at once keeps a test from blocking on a dialog; the text stays in Messages.
        return mrOk;
    }
    int TimedMessage(const TTimedMessageRequest& r) override
    {
        Messages << r.Msg;
        return mrOk;
    }
    int Password(const TPasswordRequest& r, QString& pwd) override
    {
        // Title and prompt are joined with a bar so that one string comparison covers both.
        Requests << r.Title + u'|' + r.Prompt;
        // Tests for null, not for empty: an empty but non-null Answer would count as a confirmed
        // empty password. On Cancel pwd is left untouched.
        if (Answer.isNull())
            return mrCancel;
        pwd = Answer;
        return mrOk;
    }
    QString Answer; // null: Cancel
    QStringList Requests;
    QStringList Messages;
};

// The default wait value holds just the switch that lets a program run. Tests add further flags to
// it, and a time limit in the low bits; without one the wait is unlimited.
constexpr int Enabled = ExtProgEnabled;

class ExtProgramsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the framework skip the test body, so no test works with paths
        // in a folder that does not exist.
        ASSERT_TRUE(Dir.isValid());
        Context.TaskDir = Dir.path();
        // The task file and the destination are just paths for the placeholders; the fixture
        // creates neither.
        Context.ActTaskName = Dir.filePath(u"Daily.buj"_s);
        Context.BaseDest = Dir.filePath(u"dest"_s);
        SetPromptService(&Prompts);
    }
    // Prompts is a member and dies with the fixture, so the registered pointer must be cleared
    // before that.
    void TearDown() override { SetPromptService(nullptr); }

    // With the defaults an exit code must be below 1 to succeed. A status of -1 stands for a
    // program run before the backup; 0 or 3, as some tests pass, is the status of a finished run
    // and selects the rules for a program after it.
    TExtProgResult Run(const QString& command, int wait = Enabled, int errorLevel = 1,
                       int status = -1, TInteraction interAct = iaQuiet)
    {
        // A new object for each call makes changes to Context between two runs count, however the
        // constructor takes it.
        TExternalPrograms programs(Context, Log, Progress);
        return programs.RunExternalProgram({command, errorLevel, wait}, interAct, status);
    }

    // A script in the task folder; Mode as chmod takes it.
    QString Script(const QString& name, const QByteArray& body, mode_t mode = 0700)
    {
        const QString path = Dir.filePath(name);
        test::WriteFile(path, body, mode);
        return path;
    }
    // A script that writes each of its arguments on a line of "args.txt", then the password
    // variable on one line of its own.
    QString ArgsScript()
    {
        // The output goes beside the script, whatever the working directory is. The first printf
        // replaces the file and the second appends, so the argument a without a password gives the
        // lines "a" and "env:".
        return Script(u"args.sh"_s,
                      "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n"
                      "printf 'env:%s\\n' \"$QARVON_TASK_PASSWORD\" >> "
                      "\"$(dirname \"$0\")/args.txt\"\n");
    }
    QStringList ArgsSeen()
    {
        // The final newline is removed before splitting, as it would add an empty last item. An
        // empty text still splits into one empty string, not into an empty list.
        QString text = QString::fromUtf8(test::ReadIfExists(Dir.filePath(u"args.txt"_s)));
        if (text.endsWith(u'\n'))
            text.chop(1);
        return text.split(u'\n');
    }

    QTemporaryDir Dir;
    TExtProgContext Context;
    test::TRecordingLog Log;
    test::TFakeProgress Progress;
    TPasswordPrompts Prompts;
};

// Statuses and codes from real exit codes, against the rule of each program.
TEST_F(ExtProgramsTest, ExitCodesAgainstTheRule)
{
    const QString three = Script(u"three.sh"_s, "#!/bin/sh\nexit 3\n");
    struct TCase
    {
        QString Command;
        int ErrorLevel;
        int Status;
        int WantStatus;
        int WantCode;
        const char* Line;
    };
    // Before the backup the error level is the first refused code: 3 passes with level 5 but fails
    // with level 3 or 1. The last two rows use the rules after the backup, where the named
    // constants take the place of a limit.
    const TCase cases[] = {
        {u"/bin/true"_s, 1, -1, epSuccess, 0, "External program was successful: /bin/true"},
        {u"true"_s, 1, -1, epSuccess, 0, "External program was successful: true"},
        {three, 1, -1, epRejected, 3, "Returned errorlevel = 3"},
        {three, 5, -1, epSuccess, 3, "returned accepted errorlevel: 3"},
        {three, 3, -1, epRejected, 3, "Returned errorlevel = 3"},
        {three, PostIgnoreErrorLevel, 0, epSuccess, 3, "returned accepted errorlevel: 3"},
        {three, PostNotIfCanceled, 0, epRejected, 3, "Returned errorlevel = 3"},
    };
    for (const TCase& c : cases) {
        // Old entries are dropped so that the expected line can only come from this run.
        Log.Entries.clear();
        const TExtProgResult result = Run(c.Command, Enabled, c.ErrorLevel, c.Status);
        EXPECT_EQ(result.Status, c.WantStatus) << Str(c.Command) << " " << c.ErrorLevel;
        EXPECT_EQ(result.Code, c.WantCode) << Str(c.Command);
        EXPECT_TRUE(Log.Contains(QString::fromLatin1(c.Line))) << Str(Log.Lines().join(u'\n'));
    }
    // Rejected programs reach only the log here, because the runs above are quiet.
    EXPECT_TRUE(Progress.Errors.isEmpty());
    // Not switched on, or no command: nothing runs.
    EXPECT_EQ(Run(three, 0).Status, epNotRun);
    EXPECT_EQ(Run(QString()).Status, epNotRun);
}

TEST_F(ExtProgramsTest, MissingProgramIsNotFoundAndShownOnlyWhenPrompting)
{
    // The spaces in the name force quoting: the program name must end at the closing quote,
    // leaving arg as its argument, and the log repeats the quoted form.
    const QString missing = Dir.filePath(u"no such program"_s);
    TExtProgResult result = Run(QuoteIfSpace(missing) + u" arg"_s);
    EXPECT_EQ(result.Status, epNotFound);
    EXPECT_EQ(result.Code, 0);
    EXPECT_TRUE(Log.Contains(u"  ### External program not found: \""_s + missing + u"\" arg"_s))
        << Str(Log.Lines().join(u'\n'));
    EXPECT_TRUE(Progress.Errors.isEmpty());
    EXPECT_EQ(Run(u"qv-no-such-program-anywhere"_s).Status, epNotFound);
    EXPECT_EQ(Run(u"qv-no-such-program-anywhere"_s, Enabled, 1, -1, iaPrompt).Status, epNotFound);
    // Three runs failed but one error was shown, so the two quiet ones added nothing.
    ASSERT_EQ(Progress.Errors.size(), 1);
    EXPECT_EQ(Progress.Errors[0], u"External program not found:\nqv-no-such-program-anywhere"_s);
}

// A program a signal ended did not finish: no exit code rule makes that a success.
TEST_F(ExtProgramsTest, KilledProgramFails)
{
    // The shell kills itself, $$ being its own process id, so exit 0 is not reached and cannot
    // pass for a result.
    const QString killed = Script(u"killed.sh"_s, "#!/bin/sh\nkill -KILL $$\nexit 0\n");
    // Both rules are lenient on purpose: 255 accepts each code from 0 to 254, and the other
    // accepts the codes a finished program returns. The signal must still lead to a failure.
    for (const auto& [errorLevel, status] : {std::pair {255, -1}, {PostIgnoreErrorLevel, 0}}) {
        Log.Entries.clear();
        const TExtProgResult result = Run(killed, Enabled, errorLevel, status);
        EXPECT_EQ(result.Status, epFailed) << errorLevel;
        EXPECT_EQ(result.Code, int(ERROR_PROCESS_ABORTED));
        EXPECT_TRUE(Log.Contains(u"Error executing: "_s + killed + u" -> Ended by signal 9"_s))
            << Str(Log.Lines().join(u'\n'));
    }
}

// Wait results that carry no 8-bit exit code are failures, whatever the rule accepts.
TEST_F(ExtProgramsTest, ExitCodeOutsideEightBitsIsNeverAccepted)
{
    TExternalPrograms programs(Context, Log, Progress);
    // No program x is started; the made-up wait results go straight to EvaluateProgramEnd(),
    // because a real process cannot exit with such values.
    const TExternalProg ignoreAll {u"x"_s, PostIgnoreErrorLevel, Enabled};
    const TExternalProg before {u"x"_s, 255, Enabled};
    for (const int r : {ExitCodeFlag, ExitCodeFlag | 0x10000, ExitCodeFlag | StillActive}) {
        EXPECT_EQ(programs.EvaluateProgramEnd(ignoreAll, true, r, false, u"x"_s, false).Status,
                  epRejected)
            << r;
        EXPECT_EQ(programs.EvaluateProgramEnd(before, false, r, false, u"x"_s, false).Status,
                  epRejected)
            << r;
    }
    // The counter-check: with 255, the largest eight-bit code, the same rule accepts the result,
    // so the refusals above come from the values and not from the rule.
    EXPECT_EQ(programs.EvaluateProgramEnd(ignoreAll, true, ExitCodeFlag | 255, false, u"x"_s, false)
                  .Status,
              epSuccess);
}

// The values of placeholders land inside the arguments they were written in and are never read
// by a shell.
TEST_F(ExtProgramsTest, HostileDestinationArrivesAsOneArgument)
{
    const QString script = ArgsScript();
    const QString pwned = Dir.filePath(u"pwned"_s);
    // The values try a closing quote, command substitution, the operators & and |, and backticks;
    // each would create the file pwned if a shell read it. The last one holds placeholders, which
    // must not be expanded a second time.
    const QString hostile[] = {
        u"x\"; touch "_s + pwned + u"; echo \""_s,
        u"$(touch "_s + pwned + u")"_s,
        u"a b & touch "_s + pwned + u" | `touch "_s + pwned + u"`"_s,
        u"%HOME% %status% %taskname%"_s,
    };
    for (const QString& label : hostile) {
        // Without this, a run that wrote nothing could pass on the arguments of the previous one.
        QFile::remove(Dir.filePath(u"args.txt"_s));
        Context.BaseDest = Dir.filePath(label);
        // The placeholder stands bare, in quotes and upper case, inside a word and after an equals
        // sign. A destination "/t/a b" must give "/t/a b" twice, then "pre/t/a bpost" and
        // "--to=/t/a b": four arguments despite the space. The env line stays empty as no password
        // is asked for.
        const TExtProgResult result
            = Run(script + u" %dest% \"%DEST%\" pre%dest%post --to=%dest%"_s);
        EXPECT_EQ(result.Status, epSuccess) << Str(label);
        const QString dest = Context.BaseDest;
        EXPECT_EQ(
            ArgsSeen(),
            (QStringList {dest, dest, u"pre"_s + dest + u"post"_s, u"--to="_s + dest, u"env:"_s}))
            << Str(label);
        EXPECT_FALSE(QFileInfo::exists(pwned)) << Str(label);
    }
}

// Every kind of program starts without a shell reading its command line.
TEST_F(ExtProgramsTest, ProgramKinds)
{
    const QByteArray body = "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n";
    struct TCase
    {
        QString Name;
        QByteArray Text;
        mode_t Mode;
    };
    // The rows cross two properties: with or without a #! line, and executable or not. Only the
    // first can be started by the system directly; the kernel refuses text without #! and files
    // without the execute bit, so the others need an interpreter started for them.
    const TCase cases[] = {
        {u"shebang.sh"_s, "#!/bin/sh\n" + body, 0700},
        {u"shebang-not-executable.sh"_s, "#!/bin/sh -e\n" + body, 0600},
        {u"plain.sh"_s, body, 0700},
        {u"plain-not-executable"_s, body, 0600},
    };
    for (const TCase& c : cases) {
        QFile::remove(Dir.filePath(u"args.txt"_s));
        Script(c.Name, c.Text, c.Mode);
        // Relative names are found in the task folder.
        EXPECT_EQ(Run(c.Name + u" \"one two\" three"_s).Status, epSuccess) << Str(c.Name);
        EXPECT_EQ(ArgsSeen(), (QStringList {u"one two"_s, u"three"_s})) << Str(c.Name);
    }

    // A desktop entry runs its Exec line, with its own quoting, without the field codes.
    const QString out = Dir.filePath(u"entry out.txt"_s);
    // With sh -c the first argument after the script becomes $0, so the output path lands there
    // and only the last argument is printed. The percent sign and the $(x) have to survive the
    // quoting of the Exec line unchanged.
    ASSERT_EQ(WriteDesktopFile(
                  Dir.filePath(u"entry.desktop"_s), u"Desktop Entry"_s,
                  {{u"Type"_s, u"Application"_s},
                   {u"Name"_s, u"Entry"_s},
                   {u"Exec"_s,
                    DesktopExecFromArgs({u"/bin/sh"_s, u"-c"_s, u"printf '%s|' \"$@\" > \"$0\""_s,
                                         out, u"$(x) 100%"_s})
                        + u" %f"_s}}),
              0u);
    EXPECT_EQ(Run(u"entry.desktop ignored"_s).Status, epSuccess) << Str(Log.Lines().join(u'\n'));
    // One item only: neither the field code %f nor the word "ignored" from the command line was
    // passed on.
    EXPECT_EQ(test::ReadIfExists(out), "$(x) 100%|");

    // A link entry is handed to the desktop; there is no process to wait for.
    test::TRecordingOpener opener;
    SetDesktopOpener(&opener);
    ASSERT_EQ(WriteDesktopFile(Dir.filePath(u"link.desktop"_s), u"Desktop Entry"_s,
                               {{u"Type"_s, u"Link"_s}, {u"URL"_s, u"https://example.org/"_s}}),
              0u);
    EXPECT_EQ(Run(u"link.desktop"_s).Status, epSuccess);
    // From here the opener refuses, which must turn the same entry into a failure with an error
    // code.
    opener.Answer = false;
    const TExtProgResult refused = Run(u"link.desktop"_s);
    // The opener is local to this test, so it is unregistered once the last link has been run.
    SetDesktopOpener(nullptr);
    EXPECT_EQ(refused.Status, epFailed);
    EXPECT_EQ(refused.Code, int(ERROR_NO_ASSOCIATION));
    // Two addresses recorded means the refused run also got as far as the desktop.
    EXPECT_EQ(opener.Urls,
              (QList<QUrl> {QUrl(u"https://example.org/"_s), QUrl(u"https://example.org/"_s)}));
    // An entry without a command line is refused with its reason.
    ASSERT_EQ(WriteDesktopFile(Dir.filePath(u"empty.desktop"_s), u"Desktop Entry"_s,
                               {{u"Type"_s, u"Application"_s}}),
              0u);
    EXPECT_EQ(Run(u"empty.desktop"_s).Status, epFailed);
}

TEST_F(ExtProgramsTest, TimeOut)
{
    // Shown console: the program is ended when the wait ends.
    const int wait = Enabled | ExtProgShowConsole | 1;
    TExtProgResult result = Run(u"sleep 30"_s, wait);
    EXPECT_EQ(result.Status, epFailed);
    EXPECT_EQ(result.Code, int(WAIT_TIMEOUT));
    EXPECT_TRUE(Log.Contains(u"  ### Time out executing external program: sleep 30"_s));

    // The flag turns the time-out into a success, yet the code remains WAIT_TIMEOUT, so a caller
    // can still tell it from a normal end.
    result = Run(u"sleep 30"_s, wait | ExtProgIgnoreTimeout);
    EXPECT_EQ(result.Status, epSuccess);
    EXPECT_EQ(result.Code, int(WAIT_TIMEOUT));
    EXPECT_TRUE(Progress.Questions.isEmpty());

    // When prompting is allowed the answer decides: yes makes the time-out a success, no a
    // failure. Both prompting modes ask, hence two questions below.
    Progress.ConfirmAnswers = {true};
    EXPECT_EQ(Run(u"sleep 30"_s, wait, 1, -1, iaPrompt).Status, epSuccess);
    Progress.ConfirmAnswers = {false};
    EXPECT_EQ(Run(u"sleep 30"_s, wait, 1, -1, iaErrorPrompt).Status, epFailed);
    ASSERT_EQ(Progress.Questions.size(), 2);
    EXPECT_EQ(Progress.Questions[0],
              u"Time out executing external program: sleep 30\nContinue backup?"_s);
}

// Without a time limit the Cancel button of the display ends the wait like a time-out.
TEST_F(ExtProgramsTest, CancelEndsTheWait)
{
    TExternalPrograms programs(Context, Log, Progress);
    programs.ShowExternalProgram(u"External program before backup"_s, u"sleep 30"_s);
    EXPECT_EQ(Progress.LockStatus(), 2);
    EXPECT_EQ(Progress.Prompt, u"sleep 30"_s);
    EXPECT_EQ(Progress.Destination, Context.BaseDest);
    // The timer can fire only if the wait handles events. If it did not, sleep would end normally
    // after 30 seconds with code 0, and the result would be a success instead of the expected
    // failure.
    QTimer::singleShot(200, [] { AbortProcessWait(); });
    const TExtProgResult result = programs.RunExternalProgram(
        {u"sleep 30"_s, 1, Enabled | ExtProgShowConsole}, iaQuiet, -1);
    EXPECT_EQ(result.Status, epFailed);
    EXPECT_EQ(result.Code, int(WAIT_TIMEOUT));
}

// The program may write the task log, which is released for it and opened again afterwards.
TEST_F(ExtProgramsTest, LogFileWrittenByTheProgram)
{
    // The folder name contains a space, so the script finds the right file only if the log path
    // arrives as a single argument.
    Log.LogFile = Dir.filePath(u"log folder/Daily.log"_s);
    test::WriteFile(Log.LogFile, "first line\n");
    const QString script
        = Script(u"log.sh"_s, "#!/bin/sh\nprintf 'from the program\\n' >> \"$1\"\n");
    EXPECT_EQ(Run(script + u" %LogFile%"_s).Status, epSuccess);
    EXPECT_EQ(test::ReadAll(Log.LogFile), "first line\nfrom the program\n");
    // The order matters: the log is released before the program appends to it and reopened
    // afterwards.
    EXPECT_EQ(Log.FileCalls, (QStringList {u"release 1"_s, u"reopen 1"_s}));

    Log.FileCalls.clear();
    // A command that does not name the log leaves it open, so neither call is made.
    EXPECT_EQ(Run(u"/bin/true"_s).Status, epSuccess);
    EXPECT_TRUE(Log.FileCalls.isEmpty());
}

// The password reaches the program in its argument and in the environment, and no log line or
// prompt shows it.
TEST_F(ExtProgramsTest, PasswordMaskedAndInTheEnvironment)
{
    const QString script = ArgsScript();
    // The password itself contains a placeholder, a space, quotes and a command substitution. All
    // of it must arrive unchanged, while the separate %dest% in the command is expanded.
    const QString password = u"s3cr%dest%t \"$(id)\""_s;
    Prompts.Answer = password;
    Log.Level = 3;
    const TExtProgResult result = Run(script + u" --pw=%password% %dest%"_s);
    EXPECT_EQ(result.Status, epSuccess);
    EXPECT_EQ(ArgsSeen(),
              (QStringList {u"--pw="_s + password, Context.BaseDest, u"env:"_s + password}));
    // The variable is meant for the started program only and must not remain in the environment of
    // this process.
    EXPECT_FALSE(qEnvironmentVariableIsSet("QARVON_TASK_PASSWORD"));

    ASSERT_EQ(Prompts.Requests.size(), 1);
    EXPECT_EQ(Prompts.Requests[0],
              u"External program before backup|Executing the external program:\n"_s + script
                  + u" --pw=<password prompt> "_s + Context.BaseDest + u"\nrequires a password!"_s);
    // The log line quotes the whole argument because the mask contains a space, while the prompt
    // above shows the command as it was written.
    EXPECT_TRUE(Log.Contains(u"Starting external program: "_s + script
                             + u" \"--pw=<password prompt>\" "_s + Context.BaseDest))
        << Str(Log.Lines().join(u'\n'));
    // Searching for the first characters also finds a password that was cut, or changed further on
    // by expansion or quoting.
    for (const QString& line : Log.Lines())
        EXPECT_FALSE(line.contains(u"s3cr"_s)) << Str(line);

    // A failing program shows the masked command in its error lines too.
    Log.Entries.clear();
    Script(u"fail.sh"_s, "#!/bin/sh\nexit 7\n");
    // Exit code 7 is rejected under the default level 1, and iaPrompt sends the error to Progress
    // as well, so both outputs are searched.
    EXPECT_EQ(Run(u"fail.sh %password%"_s, Enabled, 1, -1, iaPrompt).Status, epRejected);
    for (const QString& line : Log.Lines() + Progress.Errors)
        EXPECT_FALSE(line.contains(u"s3cr"_s)) << Str(line);

    // Cancelled: nothing runs.
    QFile::remove(Dir.filePath(u"args.txt"_s));
    // A null answer is Cancel. The old args.txt is gone by now, so its absence afterwards shows
    // that the script did not start.
    Prompts.Answer = QString();
    EXPECT_EQ(Run(script + u" %password%"_s).Status, epFailed);
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath(u"args.txt"_s)));
}

TEST_F(ExtProgramsTest, HiddenCommandLines)
{
    Context.CmdEnc = 1;
    Log.Level = 3;
    // The three commands succeed, return 1 and do not exist, so the log lines of each outcome are
    // checked for the hidden argument.
    Run(u"/bin/true secret-arg"_s);
    Run(u"/bin/false secret-arg"_s);
    Run(u"/no/program secret-arg"_s);
    // Without this check the loop would also pass on an empty log.
    ASSERT_FALSE(Log.Lines().isEmpty());
    for (const QString& line : Log.Lines()) {
        EXPECT_FALSE(line.contains(u"secret-arg"_s)) << Str(line);
        EXPECT_TRUE(line.contains(u"Hidden command line"_s)) << Str(line);
    }
}

TEST_F(ExtProgramsTest, ExpandProgramCommand)
{
    Context.ZipName = u"/d/Backup.zip"_s;
    Log.LogFile = u"/logs/Daily.log"_s;
    TExternalPrograms programs(Context, Log, Progress);
    // With the initial DestMode %zipname% gives an empty text although ZipName is set, hence the
    // two bars in a row below. The password appears as its mask, and %status% becomes the second
    // parameter, empty in the first call.
    const QString text = u"%TASKNAME%|%dest%|%zipname%|%taskdir%|%password%|%logfile%|%status%"_s;
    const QString expanded = Context.ActTaskName + u'|' + Context.BaseDest + u"||"_s + Dir.path()
        + u"|<password prompt>|/logs/Daily.log|"_s;
    EXPECT_EQ(programs.ExpandProgramCommand(text, QString()), expanded);
    EXPECT_EQ(programs.ExpandProgramCommand(u"%status%"_s, u"3"_s), u"3"_s);
    // DestMode 4 makes the zip name available; a new object is built so that it works with the
    // changed context.
    Context.DestMode = 4;
    EXPECT_EQ(TExternalPrograms(Context, Log, Progress).ExpandProgramCommand(u"%zipname%"_s, {}),
              u"/d/Backup.zip"_s);
    // The status of the run reaches the program after the backup.
    const QString script = ArgsScript();
    // The run status 3, not the script's own exit code, is what replaces %status%.
    EXPECT_EQ(Run(script + u" %status%"_s, Enabled, 0, 3).Status, epSuccess);
    EXPECT_EQ(ArgsSeen(), (QStringList {u"3"_s, u"env:"_s}));
}

// As root the program needs no elevation and runs directly.
TEST_F(ExtProgramsTest, ElevatedRunsDirectlyWhenAlreadyElevated)
{
    // Without root the elevated start would take another path than the direct one tested here, so
    // the test is skipped.
    if (!IsElevated())
        GTEST_SKIP() << "needs root";
    const QString script = ArgsScript();
    EXPECT_EQ(Run(script + u" a"_s, Enabled | ExtProgElevated).Status, epSuccess);
    EXPECT_EQ(ArgsSeen(), (QStringList {u"a"_s, u"env:"_s}));
}

} // namespace
} // namespace qv
