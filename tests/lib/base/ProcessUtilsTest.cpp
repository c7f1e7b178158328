/*
 * Runs real programs (sh, python, sleep, seq) through the process routines and checks what comes
 * back: result codes, collected output, files the programs leave in a temporary folder, and
 * requests that reach the desktop or the prompts. The fixture installs recording doubles for the
 * desktop opener and the prompt service before a test and clears these hooks afterwards. Argument
 * tests send one awkward set of words through each way of starting a program and compare the JSON
 * that python writes with one expected list. The elevation test puts scripts named pkexec first in
 * PATH and, as root, starts this same executable again under another user.
 */
#include "base/ProcessUtils.h"
#include "base/Prompts.h"
#include "platform/ChildProcess.h"
#include "platform/WinApiUtils.h"
#include "platform/WinError.h"

#include "DesktopOpenerDouble.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// The assertions return from this helper only, so a caller carries on after a failure here. The
// file is closed before anyone runs it, because Linux refuses to execute a file that is still open
// for writing.
void WriteScript(const QString& name, const QByteArray& body)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Str(name);
    f.write("#!/bin/sh\n" + body);
    f.close();
    // Qt keeps one hex digit each for owner, user, group and other, so 0x7755 corresponds to mode
    // 755.
    ASSERT_TRUE(f.setPermissions(QFileDevice::Permissions(0x7755)));
}

// The command line of python printing its arguments (without the program and code) as JSON.
QString PythonArgsLine(const QString& sink)
{
    // The sink must be a callable expression without double quotes, since the whole code sits
    // inside one quoted field. With print it gives print(json.dumps(sys.argv[1:])). Text appended
    // to the result has to begin with a blank, or it would join the code field.
    return Python + QStringLiteral(" -c \"import json,sys; ") + sink
        + QStringLiteral("(json.dumps(sys.argv[1:]))\"");
}

QStringList JsonList(const QByteArray& json)
{
    QStringList list;
    // Text that is no valid JSON array gives an empty list, so a missing or cut file shows up as a
    // failed comparison in the caller.
    for (const QJsonValue& v : QJsonDocument::fromJson(json).array())
        list.append(v.toString());
    return list;
}

// The argument words of the quoting tests and the command-line text that carries them.
const QString TrickyLine
    = QStringLiteral("  \"a b\"   \"say \"\"hi\"\"\" $HOME;rm a|b * 'single' \"\" plain  ");
// Inside quotes a doubled quote stands for one quote character, so "say ""hi""" becomes say "hi".
// A lone "" is an argument of its own, empty but present. Characters special to a shell are plain
// text here, and $HOME;rm and a|b are split only by the blank between them. The null string
// compares equal to an empty one.
const QStringList TrickyArgs = {QStringLiteral("a b"),
                                QStringLiteral("say \"hi\""),
                                QStringLiteral("$HOME;rm"),
                                QStringLiteral("a|b"),
                                QStringLiteral("*"),
                                QStringLiteral("'single'"),
                                QString(),
                                QStringLiteral("plain")};

// Waits (bounded) for a process that is no child of ours to be gone.
bool ProcessGone(qint64 pid)
{
    // 500 rounds of 10 ms bound the wait to about five seconds.
    for (int i = 0; i < 500; ++i) {
        const QByteArray stat = ReadIfExists(QStringLiteral("/proc/%1/stat").arg(pid));
        // The state letter follows the program name in parentheses. A zombie counts as gone,
        // because reaping it is up to its new parent and not to this process.
        if (stat.isEmpty() || stat.contains(") Z "))
            return true;
        usleep(10000);
    }
    return false;
}

// Answers at once instead of showing a dialog, so no test blocks, and keeps each message request
// for the test to look at.
class TScriptedPrompts : public TPromptService
{
public:
    int Message(const TMessageRequest& r) override
    {
        Messages.push_back(r);
        return mrOk;
    }
    int TimedMessage(const TTimedMessageRequest& r) override
    {
        Timed.push_back(r);
        return mrOk;
    }
    // Cancels and leaves the password string untouched.
    int Password(const TPasswordRequest&, QString&) override { return mrCancel; }
    std::vector<TMessageRequest> Messages;
    std::vector<TTimedMessageRequest> Timed;
};

// Opener and Prompt are registered by address, so they must stay members that live until TearDown
// has taken the registrations back.
class ProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDesktopOpener(&Opener);
        SetPromptService(&Prompt);
    }
    void TearDown() override
    {
        // The display handler and the logon starter are lambdas that hold references to locals of
        // a test. They must be cleared here, or a later test could call into variables that no
        // longer exist.
        SetDesktopOpener(nullptr);
        SetPromptService(nullptr);
        SetTextDisplayHandler({});
        SetLogonStarter({});
    }
    QString Path(const QString& name) const { return Dir.filePath(name); }
    // Gives 0 when the file is missing or holds no number. Callers check for a value above 0
    // before they use kill, because kill with pid 0 signals the whole process group of the test.
    qint64 PidFrom(const QString& name) const
    {
        return ReadIfExists(Path(name)).trimmed().toLongLong();
    }

    QTemporaryDir Dir;
    TRecordingOpener Opener;
    TScriptedPrompts Prompt;
};

} // namespace

TEST(CommandLine, SplitsLikeTheSuitesQuotedFields)
{
    // The leading and trailing blanks of the line add no empty arguments; only a written "" does,
    // as the last check here shows as well.
    EXPECT_EQ(CommandLineArgs(QStringLiteral("prog") + TrickyLine),
              QStringList {QStringLiteral("prog")} + TrickyArgs);
    EXPECT_EQ(CommandLineArgs(QStringLiteral("   ")), QStringList());
    EXPECT_EQ(CommandLineArgs(QStringLiteral("\"/opt/my tools/run\" \"\"")),
              (QStringList {QStringLiteral("/opt/my tools/run"), QString()}));
}

// A quoted part may stand anywhere in a field, as users write options with a value; the
// field goes on up to the next blank or tab outside quotes.
TEST(CommandLine, QuotedPartsInsideAFieldBelongToIt)
{
    // In the third case the quote after a opens a quoted part, the doubled quotes before and after
    // c each give one quote character, the next quote closes the part, and d still belongs to the
    // field: ab "c"d.
    const struct
    {
        QString Line;
        QStringList Args;
    } cases[] = {
        {u"rsync -a --exclude=\"My Files\" /src /dst"_s,
         {u"rsync"_s, u"-a"_s, u"--exclude=My Files"_s, u"/src"_s, u"/dst"_s}},
        {u"tar -cf \"/media/u/My Disk/a.tar\"x y"_s,
         {u"tar"_s, u"-cf"_s, u"/media/u/My Disk/a.tarx"_s, u"y"_s}},
        {u"say a\"b \"\"c\"\"\"d e"_s, {u"say"_s, u"ab \"c\"d"_s, u"e"_s}},
        {u"prog\tone\t\"two three\""_s, {u"prog"_s, u"one"_s, u"two three"_s}},
        // An open quote runs to the end of the line.
        {u"prog \"open to the end"_s, {u"prog"_s, u"open to the end"_s}},
        // Only blanks and tabs separate: the writers of command lines quote nothing else, so a
        // line break or another control character belongs to its argument.
        {u"prog a\nb\u0001c\rd e"_s, {u"prog"_s, u"a\nb\u0001c\rd"_s, u"e"_s}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommandLineArgs(c.Line), c.Args) << Str(c.Line);
}

// Exit codes, signal deaths and start failures as results of all three waits.
TEST_F(ProcessTest, ResultsOfEndedPrograms)
{
    WriteScript(Path(QStringLiteral("plain")), "exit 0\n");
    // Takes the execute bits away again, leaving mode 644. The file exists but cannot be started,
    // even by root, which must give another error than a missing file.
    QFile::setPermissions(Path(QStringLiteral("plain")), QFileDevice::Permissions(0x6644));
    // A non-zero exit code comes back with the flag bit 0x20000000 set, so exit 3 gives
    // 0x20000003, while exit 0 stays a plain 0. Death by a signal counts as 128 plus its number:
    // SIGKILL is 9, so the code is 137. Errors from the start itself carry no flag.
    const struct
    {
        QString Line;
        int Result;
    } cases[] = {
        {QStringLiteral("sh -c \"exit 3\""), 0x20000003},
        {QStringLiteral("sh -c \"exit 0\""), 0},
        {QStringLiteral("sh -c \"exit 255\""), 0x200000FF},
        // A crash must never read as success.
        {QStringLiteral("sh -c \"ulimit -c 0; kill -SEGV $$\""), ExitCodeFlag | (128 + SIGSEGV)},
        {QStringLiteral("sh -c \"kill -KILL $$\""), ExitCodeFlag | (128 + SIGKILL)},
        {QStringLiteral("qv-no-such-program"), ERROR_FILE_NOT_FOUND},
        {Path(QStringLiteral("missing")), ERROR_FILE_NOT_FOUND},
        {Path(QStringLiteral("plain")), ERROR_ACCESS_DENIED},
        {Dir.path(), ERROR_ACCESS_DENIED},
        {QString(), ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // Two of the three waits are RunConsoleProgram with and without pfConsole; the third is
        // StartProcess followed by WaitForProcess. Each has to give the same result for a line.
        for (quint8 flags : {quint8(pfConsole), quint8(0)}) {
            QStringList out {QStringLiteral("old")};
            EXPECT_EQ(RunConsoleProgram(c.Line, Dir.path(), flags, 0, false, &out), c.Result)
                << Str(c.Line) << " flags " << int(flags);
        }
        // Zero or a flagged value means that the program did start. What remains is a start error,
        // which RunConsoleProgram returns but StartProcess throws.
        const int startError = c.Result & ExitCodeFlag || c.Result == 0 ? 0 : c.Result;
        if (startError) {
            EXPECT_THROW(StartProcess(c.Line, Dir.path()), EProcessError) << Str(c.Line);
        } else {
            const TProcessHandle h = StartProcess(c.Line, Dir.path());
            EXPECT_EQ(WaitForProcess(h, 0, false), c.Result) << Str(c.Line);
        }
    }
    // A missing working folder has its own error code, although the program itself could be found.
    EXPECT_EQ(RunConsoleProgram(QStringLiteral("true"), Path(QStringLiteral("none")), pfConsole, 0,
                                false),
              int(ERROR_DIRECTORY));
    // Handle 0 must be refused at once; with time-out 0 a real wait would have no limit.
    EXPECT_EQ(WaitForProcess(0, 0, false), int(ERROR_INVALID_HANDLE));
}

TEST_F(ProcessTest, StartErrorCarriesTheSystemText)
{
    try {
        StartProcess(QStringLiteral("qv-no-such-program"), QString());
        // Reached only if nothing was thrown. The try block is used in place of EXPECT_THROW
        // because the message is needed.
        FAIL() << "no error";
    } catch (const EProcessError& e) {
        EXPECT_EQ(e.Message(), WinErrorMessage(ERROR_FILE_NOT_FOUND));
    }
}

TEST_F(ProcessTest, ArgumentsReachTheProgramUnchanged)
{
    const QString line = PythonArgsLine(QStringLiteral("print")) + TrickyLine;
    QStringList out;
    ASSERT_EQ(RunConsoleProgram(line, QString(), pfConsole, 60000, false, &out), 0);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(JsonList(out.first().toUtf8()), TrickyArgs);
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("rm"))));

    // StartProcess hands back no output, so the program writes its arguments to a file in its
    // working folder.
    const TProcessHandle h = StartProcess(
        PythonArgsLine(QStringLiteral("open('args','w').write")) + TrickyLine, Dir.path());
    EXPECT_EQ(WaitForProcess(h, 0, false), 0);
    EXPECT_EQ(JsonList(ReadIfExists(Path(QStringLiteral("args")))), TrickyArgs);

    // Without this the file of the previous start could satisfy the check below even if the next
    // program wrote nothing.
    QFile::remove(Path(QStringLiteral("args")));
    // The list form skips the splitting of a command line, yet the program has to see the same
    // words.
    const TProcessHandle listed = StartProcessCommand(
        QStringList {
            Python, QStringLiteral("-c"),
            QStringLiteral("import json,sys; open('args','w').write(json.dumps(sys.argv[1:]))")}
            + TrickyArgs,
        Dir.path());
    EXPECT_EQ(WaitForProcess(listed, 0, false), 0);
    EXPECT_EQ(JsonList(ReadIfExists(Path(QStringLiteral("args")))), TrickyArgs);
    EXPECT_THROW(StartProcessCommand({QStringLiteral("qv-no-such-program")}, QString()),
                 EProcessError);
}

// An argument list is passed as it stands; added variables reach the child only, replacing ours;
// a signal death is told apart from the same exit code.
TEST_F(ProcessTest, CommandWithEnvironmentAndSignal)
{
    // Set in this process first, so that the child's value can be seen to win and ours to survive.
    qputenv("QV_TEST_REPLACED", "ours");
    const QStringList env {u"QV_TEST_ADDED=a b=c"_s, u"QV_TEST_REPLACED=theirs"_s};
    QStringList out;
    // Starts as true, so the false checked below proves that the call wrote it.
    bool signalled = true;
    // The second sh becomes $0 of the script and the last word $1. The added value holds a blank
    // and a second equals sign, so only the first one may end the name. The grep count of 1 shows
    // that the variable was replaced and not listed twice.
    ASSERT_EQ(RunConsoleCommand({u"sh"_s, u"-c"_s,
                                 u"printf '%s|%s|%s\\n' \"$1\" \"$QV_TEST_ADDED\" "
                                 "\"$QV_TEST_REPLACED\"; env | grep -c '^QV_TEST_REPLACED='"_s,
                                 u"sh"_s, u"\"x\" $(y) ;"_s},
                                QString(), pfConsole, 60000, false, &out, env, &signalled),
              0);
    EXPECT_EQ(out, (QStringList {u"\"x\" $(y) ;|a b=c|theirs"_s, u"1"_s}));
    EXPECT_FALSE(signalled);
    EXPECT_EQ(qgetenv("QV_TEST_REPLACED"), "ours");
    EXPECT_FALSE(qEnvironmentVariableIsSet("QV_TEST_ADDED"));
    qunsetenv("QV_TEST_REPLACED");

    // Both this run and the next end with code 137, one through SIGKILL and one through a plain
    // exit 137. Only the signalled result tells them apart.
    EXPECT_EQ(RunConsoleCommand({u"sh"_s, u"-c"_s, u"kill -KILL $$"_s}, QString(), pfConsole,
                                60000, false, nullptr, {}, &signalled),
              ExitCodeFlag | (128 + SIGKILL));
    EXPECT_TRUE(signalled);
    EXPECT_EQ(RunConsoleCommand({u"sh"_s, u"-c"_s, u"exit 137"_s}, QString(), pfConsole, 60000,
                                false, nullptr, {}, &signalled),
              ExitCodeFlag | 137);
    EXPECT_FALSE(signalled);
    // An entry with nothing before the equals sign names no variable and is refused as an invalid
    // parameter.
    EXPECT_EQ(RunConsoleCommand({u"true"_s}, QString(), pfConsole, 60000, false, nullptr,
                                {u"=x"_s}),
              int(ERROR_INVALID_PARAMETER));
}

// Standard error joins the pipe only when asked; lines are split at every kind of line break;
// output is read as UTF-8, else as Windows-1252.
TEST_F(ProcessTest, OutputIsCollectedAndDecoded)
{
    // The output holds CR LF, a lone LF and a lone CR. Three lines must result: CR LF is one
    // break, and a break at the very end starts no empty line.
    const QString line
        = QStringLiteral("sh -c \"printf 'one\\r\\ntwo\\nthree\\r'; printf 'err\\n' >&2; exit 2\"");
    QStringList out;
    EXPECT_EQ(RunConsoleProgram(line, QString(), pfConsole, 60000, false, &out), 0x20000002);
    EXPECT_EQ(out, (QStringList {u"one"_s, u"two"_s, u"three"_s}));
    // The same list is passed again and must be replaced, not added to, or the first three lines
    // would appear twice.
    EXPECT_EQ(RunConsoleProgram(line, QString(), pfConsole | pfStdErr, 60000, false, &out),
              0x20000002);
    EXPECT_EQ(out, (QStringList {u"one"_s, u"two"_s, u"three"_s, u"err"_s}));

    // The first bytes are UTF-8. In the second, fc and df do not form valid UTF-8, so the text is
    // read as Windows-1252 and gives the same word.
    const std::pair<const char*, QString> texts[] = {
        {"b'gr\\xc3\\xbc\\xc3\\x9fe\\n'", S(u"grüße")},
        {"b'gr\\xfc\\xdfe\\n'", S(u"grüße")},
    };
    for (const auto& [bytes, text] : texts) {
        const QString py = Python + QStringLiteral(" -c \"import sys; sys.stdout.buffer.write(")
            + QLatin1String(bytes) + QStringLiteral(")\"");
        EXPECT_EQ(RunConsoleProgram(py, QString(), pfConsole, 60000, false, &out), 0) << bytes;
        EXPECT_EQ(out, QStringList {text}) << bytes;
    }
}

// More than a pipe holds, while the program waits for nothing but its output to be read.
TEST_F(ProcessTest, LargeOutputArrivesWhole)
{
    // Each line is 6 digits, 57 letters and a line end, 64 bytes, so 32768 lines make 2 MiB. A
    // reader that first waited for the end of the program would hang, as the program would be
    // stuck on a full pipe.
    const QString py = Python
        + QStringLiteral(" -c \"import sys; [sys.stdout.write('%06d' % i + 'x' * 57 + '\\n')"
                         " for i in range(32768)]\"");
    QStringList expected;
    for (int i = 0; i < 32768; ++i)
        expected.append(QStringLiteral("%1").arg(i, 6, 10, QChar(u'0')) + QString(57, u'x'));
    // Covers a wait with a limit and one without. The lists are compared inside EXPECT_TRUE below
    // so that a failure does not print all their lines.
    for (int timeout : {120000, 0}) {
        QStringList out;
        ASSERT_EQ(RunConsoleProgram(py, QString(), pfConsole, timeout, false, &out), 0) << timeout;
        EXPECT_EQ(out.size(), 32768) << timeout;
        EXPECT_TRUE(out == expected) << timeout;
    }
}

// A program that writes without end must not take our memory with it: the head and the tail of
// its output stay, whole lines and whole characters, and one line in between says how much was
// left out.
TEST_F(ProcessTest, HugeOutputKeepsHeadAndTail)
{
    // The two limits plus 64 KiB of room for the note and for rounding to whole lines.
    const qsizetype bound
        = TChildProcess::OutputHeadLimit + TChildProcess::OutputTailLimit + (64 << 10);
    const QRegularExpression note(u"^\\[\\.\\.\\. (\\d+) bytes of output left out \\.\\.\\.\\]$"_s);

    // 3,000,000 numbered lines, 20,888,897 bytes.
    constexpr int lines = 3000000;
    // Each number takes its digits and one line end, so 10 counts 3 bytes.
    qint64 total = 0;
    for (int i = 1; i <= lines; ++i)
        total += QByteArray::number(i).size() + 1;
    QStringList out;
    ASSERT_EQ(RunConsoleProgram(u"seq 1 %1"_s.arg(lines), QString(), pfConsole, 0, false, &out), 0);
    ASSERT_GT(out.size(), 2);
    qsizetype kept = 0;
    for (const QString& l : out)
        kept += l.size() + 1;
    EXPECT_LT(kept, bound);
    const qsizetype at = out.indexOf(note);
    // Fails both for a missing note, where the index is -1, and for a note with no head before it.
    ASSERT_GT(at, 0);
    EXPECT_EQ(out.first(), u"1"_s);
    EXPECT_EQ(out.last(), QString::number(lines));
    // Every line before and after the note is whole and in order, and the note counts exactly
    // the bytes that are missing.
    qint64 keptBytes = 0;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (i == at)
            continue;
        // Before the note the index counts from the start, so index 0 holds 1. After it, lines are
        // counted back from the end: the last index gives 3000000 and the one before it 2999999.
        const int expected = i < at ? int(i) + 1 : lines - int(out.size() - 1 - i);
        ASSERT_EQ(out[i], QString::number(expected)) << i;
        keptBytes += out[i].size() + 1;
    }
    EXPECT_EQ(note.match(out[at]).captured(1).toLongLong(), total - keptBytes);

    // Without any line end, the cut still never splits a character: the text stays UTF-8.
    const QString py
        = Python + u" -c \"import sys; sys.stdout.buffer.write(b'\\xe2\\x82\\xac' * 4000000)\""_s;
    // The three bytes are one euro sign, written 4000000 times: 12000000 bytes and no line end.
    // The list is therefore one piece of head, the note and one piece of tail.
    ASSERT_EQ(RunConsoleProgram(py, QString(), pfConsole, 0, false, &out), 0);
    ASSERT_EQ(out.size(), 3);
    EXPECT_TRUE(note.match(out[1]).hasMatch()) << Str(out[1]);
    // A split character would make the bytes invalid as UTF-8, and reading them as Windows-1252
    // would put other characters here.
    for (int i : {0, 2}) {
        EXPECT_GT(out[i].size(), 0);
        EXPECT_EQ(out[i], QString(out[i].size(), QChar(0x20AC))) << i;
    }
    // Each kept character is one unit in the string but three bytes in the output.
    EXPECT_EQ(note.match(out[1]).captured(1).toLongLong(),
              12000000 - 3 * (out[0].size() + out[2].size()));
}

TEST_F(ProcessTest, TimeOutKeepsOrDropsTheOutput)
{
    const QString line = QStringLiteral("sh -c \"echo started; exec sleep 5\"");
    QStringList out {QStringLiteral("old")};
    EXPECT_EQ(RunConsoleProgram(QStringLiteral("sleep 5"), QString(), pfConsole, 2000, false, &out),
              WaitTimeout);
    // The old entry must go even though the program wrote nothing before the time-out.
    EXPECT_EQ(out, QStringList());
    // A negative time-out ends the wait too. Here the line written before the limit is handed
    // over, and the result is StillActive with the flag in place of WaitTimeout.
    EXPECT_EQ(RunConsoleProgram(line, QString(), pfConsole, -2000, true, &out),
              ExitCodeFlag | StillActive);
    EXPECT_EQ(out, QStringList {u"started"_s});
}

// A program that outlasts the wait runs on and may go on writing; with its own console it is
// ended when the wait ends, together with what it started.
TEST_F(ProcessTest, ProgramAfterTheWait)
{
    // The shell notes its own pid and then writes without end, so it would soon die if its output
    // could no longer be written once the wait is over.
    const QString writer
        = QStringLiteral("sh -c \"echo $$ > pid; while :; do echo more; sleep 0.01; done\"");
    EXPECT_EQ(RunConsoleProgram(writer, Dir.path(), pfConsole, 300, false), WaitTimeout);
    const qint64 pid = PidFrom(QStringLiteral("pid"));
    ASSERT_GT(pid, 0);
    // Watches for one second that the program does not end; the test then has to kill it itself.
    EXPECT_FALSE(WaitForChildEnd(pid, 1000)) << "the writer died";
    ::kill(pid_t(pid), SIGKILL);

    // The pid in the file is that of the background sleep, a child of the shell and so a
    // grandchild of this process. That is why ProcessGone looks at /proc instead of waiting for a
    // child.
    const QString tree = QStringLiteral("sh -c \"sleep 60 & echo $! > pid; wait\"");
    EXPECT_EQ(RunConsoleProgram(tree, Dir.path(), pfConsole | pfNewConsole, 300, false),
              WaitTimeout);
    const qint64 grandchild = PidFrom(QStringLiteral("pid"));
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(ProcessGone(grandchild));
}

TEST_F(ProcessTest, AbortEndsTheWaitWithoutTimeout)
{
    // A flag set before the call is no abort of it.
    AbortProcessWait();
    EXPECT_EQ(RunConsoleProgram(QStringLiteral("sh -c \"sleep 0.2; exit 4\""), QString(), pfConsole,
                                0, false),
              0x20000004);

    // The timer can fire only if the wait handles Qt events on this thread. With time-out 0
    // nothing but the abort can end the call before the program does.
    QTimer::singleShot(200, [] { AbortProcessWait(); });
    QStringList out {QStringLiteral("old")};
    // exec keeps the pid the shell has written, so the file names the sleep itself. The abort ends
    // the wait but not the program, hence the kill at the end.
    EXPECT_EQ(RunConsoleProgram(QStringLiteral("sh -c \"echo $$ > pid; exec sleep 30\""),
                                Dir.path(), pfConsole, 0, false, &out),
              WaitTimeout);
    EXPECT_EQ(out, QStringList());
    const qint64 pid = PidFrom(QStringLiteral("pid"));
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
}

// Output goes to the list when there is one, else to the text display only when asked.
TEST_F(ProcessTest, OutputDisplay)
{
    QStringList shown;
    SetTextDisplayHandler(
        [&](const QString& title, const QString& text) { shown << title << text; });
    const QString line = QStringLiteral("sh -c \"echo hello\"");
    QStringList out;
    // None of these three runs may show anything: the first has a list to fill, the second does
    // not ask for display, and the third has no output.
    RunConsoleProgram(line, QString(), pfConsole | pfShowOutput, 60000, false, &out);
    RunConsoleProgram(line, QString(), pfConsole, 60000, false);
    RunConsoleProgram(QStringLiteral("true"), QString(), pfConsole | pfShowOutput, 60000, false);
    EXPECT_EQ(shown, QStringList());
    RunConsoleProgram(line, QString(), pfConsole | pfShowOutput, 60000, false);
    EXPECT_EQ(shown, (QStringList {line, u"hello\n"_s}));

    // Without a handler the text falls back to the prompt service, as one message with the command
    // line and the output joined by a bar.
    SetTextDisplayHandler({});
    RunConsoleProgram(line, QString(), pfConsole | pfShowOutput, 60000, false);
    ASSERT_EQ(Prompt.Messages.size(), 1u);
    EXPECT_EQ(Prompt.Messages[0].Msg, line + QStringLiteral("|hello\n"));
}

TEST_F(ProcessTest, PipeFailureIsReportedWhenAsked)
{
    // The sanitizers' type check needs descriptors on its first look at the service.
    ShowErrorMessage(u"warm"_s, u"up"_s, dmActiveForm);
    // Drops the request recorded by the call above, which would upset the counts below.
    Prompt.Timed.clear();
    Prompt.Messages.clear();
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    // Finds the lowest free descriptor number. With 0 to 6 in use it is 7, and a limit of 7 allows
    // numbers up to 6 only, so no pipe can be opened.
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit tight = old;
    tight.rlim_cur = rlim_t(lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int quiet = RunConsoleProgram(QStringLiteral("true"), QString(), pfConsole, 1000, false);
    const int shown = RunConsoleProgram(QStringLiteral("true"), QString(), pfConsole | pfShowErrors,
                                        1000, false);
    // Restored before any check, because an assertion that returns early would leave the process
    // without free descriptors. Only the soft limit was lowered, so it may be raised again.
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(quiet, PipeCreateFailed);
    EXPECT_EQ(shown, PipeCreateFailed);
    // One request for two failures: only the run with pfShowErrors may report.
    ASSERT_EQ(Prompt.Timed.size(), 1u);
    EXPECT_EQ(Prompt.Timed[0].Caption, u"Error executing process"_s);
    EXPECT_EQ(Prompt.Timed[0].Msg, u"Stdout pipe creation failed"_s);
    EXPECT_EQ(Prompt.Timed[0].Type, mtError);
}

// Started programs get /dev/null as input, the given folder, and no descriptor of ours.
TEST_F(ProcessTest, StartedProgramGetsFolderAndNoDescriptorOfOurs)
{
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    // A fixed high number is easy to find in the listing. dup2 leaves the copy without the
    // close-on-exec flag, so a program would inherit it unless the start prevents that.
    ASSERT_EQ(::dup2(fd, 57), 57);
    // The shell puts in its own pid, so the listing shows the descriptors the started program
    // holds.
    const TProcessHandle h
        = StartProcess(QStringLiteral("sh -c \"pwd > out; ls -l /proc/$$/fd >> out\""), Dir.path());
    ::close(57);
    ::close(fd);
    EXPECT_EQ(WaitForProcess(h, 60000, false), 0);
    const QByteArray out = ReadIfExists(Path(QStringLiteral("out")));
    EXPECT_TRUE(out.startsWith(QFile::encodeName(Dir.path()) + '\n')) << out.constData();
    EXPECT_TRUE(out.contains(" 0 -> /dev/null")) << out.constData();
    EXPECT_FALSE(out.contains(" 57 -> ")) << out.constData();
}

TEST_F(ProcessTest, WaitForProcessTimeOut)
{
    TProcessHandle h = StartProcess(QStringLiteral("sleep 5"), QString());
    EXPECT_EQ(WaitForProcess(h, 2000, false), WaitTimeout);
    // The handle stays open after a time-out: the end can still be waited for.
    ::kill(pid_t(h), SIGTERM);
    // SIGTERM is 15, so the code is 143 with the flag.
    EXPECT_EQ(WaitForProcess(h, 0, false), ExitCodeFlag | (128 + SIGTERM));

    h = StartProcess(QStringLiteral("sleep 5"), QString());
    // With true as the last argument a time-out reads as StillActive with the flag, not as
    // WaitTimeout.
    EXPECT_EQ(WaitForProcess(h, 100, true), ExitCodeFlag | StillActive);
    ::kill(pid_t(h), SIGKILL);
}

// A handle let go of leaves no zombie behind.
TEST_F(ProcessTest, ClosedHandleIsReaped)
{
    const TProcessHandle h = StartProcess(QStringLiteral("true"), QString());
    // The handle value is the pid. An ended child keeps its entry in /proc until it is reaped, so
    // the program has to be over before the close is judged by that entry.
    ASSERT_TRUE(WaitForChildEnd(h, 60000));
    CloseProcessHandle(h);
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(h)));
}

TEST_F(ProcessTest, OtherUserThroughTheLogonStarter)
{
    const QString su = Path(QStringLiteral("su"));
    // Stands in for su: exits with 99 unless the options stand in the expected order, then runs
    // the fifth argument through a shell. Here a shell does read the command, so the words survive
    // only if they were quoted for it.
    WriteScript(su,
                "[ \"$1 $2 $3 $4 $6\" = '-l -s /bin/sh -c --' ] || exit 99\n"
                "/bin/sh -c \"$5\"\n");
    QStringList seen;
    // The starter notes what it was given and passes the path of the script on. The domain is
    // recorded but not handed to su.
    SetLogonStarter([&](const QString& user, const QString& domain, const QString& password,
                        const QStringList& command, const QString& workDir,
                        TProcessInformation& info) {
        seen << user << domain << password << workDir;
        return StartProcessViaSu(su, user, password, command, {}, workDir, info);
    });
    // The current user is named because the script changes no identity.
    const QString user = GetCurrentUserName();
    const TProcessHandle h = StartProcessAsUser(
        user, u"HOST"_s, u"secret"_s,
        PythonArgsLine(QStringLiteral("open('args','w').write")) + TrickyLine, Dir.path());
    EXPECT_EQ(WaitForProcess(h, 0, false), 0);
    EXPECT_EQ(seen, (QStringList {user, u"HOST"_s, u"secret"_s, Dir.path()}));
    EXPECT_EQ(JsonList(ReadIfExists(Path(QStringLiteral("args")))), TrickyArgs);

    // A refused logon: the error text ends with the code.
    WriteScript(su, "exit 1\n");
    try {
        StartProcessAsUser(user, QString(), u"wrong"_s, u"true"_s, QString());
        FAIL() << "no error";
    } catch (const EProcessError& e) {
        EXPECT_TRUE(e.Message().endsWith(u" (0x0000052E)"_s)) << Str(e.Message());
    }
}

// No starter is set here. An unknown name must end with the same code as a refused password.
TEST_F(ProcessTest, UnknownUserIsRefused)
{
    try {
        StartProcessAsUser(u"qv-no-such-user"_s, QString(), u"x"_s, u"true"_s, QString());
        FAIL() << "no error";
    } catch (const EProcessError& e) {
        EXPECT_TRUE(e.Message().endsWith(u" (0x0000052E)"_s)) << Str(e.Message());
    }
}

// "open": programs run and are waited for, documents and URLs go to the desktop.
TEST_F(ProcessTest, ShellExecuteOpen)
{
    // Exit 5 comes back flagged, and the file written by pwd shows that the folder was used.
    EXPECT_EQ(ShellExecuteWait(u"sh"_s, u"-c \"pwd > out; exit 5\""_s, Dir.path(), false, 0, false),
              0x20000005);
    EXPECT_EQ(ReadIfExists(Path(QStringLiteral("out"))), QFile::encodeName(Dir.path()) + '\n');
    EXPECT_EQ(ShellExecuteWait(u"sleep"_s, u"5"_s, QString(), false, 300, false), WaitTimeout);
    EXPECT_TRUE(Opener.Urls.isEmpty());

    QFile doc(Path(QStringLiteral("notes 1.txt")));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.close();
    // The relative name is looked up in the given folder, and the opener receives the full path as
    // a URL. A document is not waited for; 0 means that it was handed over.
    EXPECT_EQ(ShellExecuteWait(u"notes 1.txt"_s, QString(), Dir.path(), false, 0, false), 0);
    EXPECT_EQ(ShellExecuteWait(u"https://example.org/a b"_s, QString(), QString(), false, 0, false),
              0);
    EXPECT_EQ(ShellExecuteWait(u"missing.txt"_s, QString(), Dir.path(), false, 0, false),
              int(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ShellExecuteWait(u"sh"_s, QString(), Path(u"none"_s), false, 0, false),
              int(ERROR_DIRECTORY));
    // Only the document and the web address arrived; the missing file and the bad folder failed
    // before the opener was asked.
    ASSERT_EQ(Opener.Urls.size(), 2);
    EXPECT_EQ(Opener.Urls[0], QUrl::fromLocalFile(doc.fileName()));
    EXPECT_EQ(Opener.Urls[1].host(), u"example.org"_s);
    // When the desktop declines the document, the call returns 1155.
    Opener.Answer = false;
    EXPECT_EQ(ShellExecuteWait(doc.fileName(), QString(), QString(), false, 0, false), 1155);
}

namespace {

// The elevation routines as an ordinary user, with pkexec stand-ins in Folder.
void CheckElevation(const QString& folder)
{
    // Needs subfolders accept, decline and refuse, each with a pkexec script, and a work folder
    // the current user can write to.
    const QString out = folder + QStringLiteral("/work/out");
    const QString origPath = qEnvironmentVariable("PATH");
    const auto usePkexec = [&](const char* kind) {
        // Puts one script folder before the original PATH. Starting from the saved value keeps
        // earlier folders from piling up.
        qputenv("PATH", QFile::encodeName(folder + u'/' + QLatin1String(kind) + u':' + origPath));
    };
    // Cuts off the program name and the blank after it, since the elevation calls take program and
    // parameters apart.
    const QString py
        = PythonArgsLine(QStringLiteral("open('out','w').write")).mid(Python.size() + 1);
    TRecordingOpener opener;
    SetDesktopOpener(&opener);

    usePkexec("accept");
    EXPECT_EQ(ShellExecuteWait(Python, py + TrickyLine, folder + QStringLiteral("/work"), true,
                               60000, false),
              0);
    EXPECT_EQ(JsonList(ReadIfExists(out)), TrickyArgs);
    EXPECT_EQ(ShellExecuteWait(u"sh"_s, u"-c \"exit 5\""_s, QString(), true, 0, false), 0x20000005);
    QFile::remove(out);
    const QString oldCurrent = QDir::currentPath();
    // StartElevated takes no folder, so the relative name out depends on the current one. It is
    // put back right after the start.
    QDir::setCurrent(folder + QStringLiteral("/work"));
    EXPECT_TRUE(StartElevated(Python, py + QStringLiteral(" started")));
    QDir::setCurrent(oldCurrent);
    // StartElevated returns without waiting for the program, so the file is polled for up to about
    // ten seconds.
    for (int i = 0; i < 1000 && ReadIfExists(out).isEmpty(); ++i)
        usleep(10000);
    EXPECT_EQ(JsonList(ReadIfExists(out)), QStringList {u"started"_s});
    // A list is passed as it stands: no blank or quote of an argument splits or joins one.
    QFile::remove(out);
    QDir::setCurrent(folder + QStringLiteral("/work"));
    EXPECT_TRUE(StartElevated(
        Python,
        QStringList {u"-c"_s, u"import json,sys; open('out','w').write(json.dumps(sys.argv[1:]))"_s}
            + TrickyArgs));
    QDir::setCurrent(oldCurrent);
    for (int i = 0; i < 1000 && ReadIfExists(out).isEmpty(); ++i)
        usleep(10000);
    EXPECT_EQ(JsonList(ReadIfExists(out)), TrickyArgs);

    usePkexec("decline");
    // The decline script exits with 126, which must read as cancelled by the user; the refuse
    // script's 127 must read as access denied.
    EXPECT_EQ(ShellExecuteWait(u"true"_s, QString(), QString(), true, 0, false),
              int(ERROR_CANCELLED));
    EXPECT_FALSE(StartElevated(u"true"_s, QString()));
    usePkexec("refuse");
    EXPECT_EQ(ShellExecuteWait(u"true"_s, QString(), QString(), true, 0, false),
              int(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(StartElevated(u"true"_s, QString()));
    qputenv("PATH", QFile::encodeName(origPath));
    // Checked only where no real pkexec is installed, as a real one would ask for a password.
    if (QStandardPaths::findExecutable(u"pkexec"_s).isEmpty()) {
        EXPECT_EQ(ShellExecuteWait(u"true"_s, QString(), QString(), true, 0, false),
                  int(ERROR_CALL_NOT_IMPLEMENTED));
        EXPECT_FALSE(StartElevated(u"true"_s, QString()));
    }
    EXPECT_TRUE(opener.Urls.isEmpty());
    SetDesktopOpener(nullptr);
}

} // namespace

// pkexec is never really run: stand-ins that authorise, decline and refuse. As root nothing goes
// through pkexec (the stand-in would leave a mark); the checks as an ordinary user run this
// test again as nobody.
TEST(Elevation, ThroughPkexec)
{
    const QByteArray fakeDir = qgetenv("QV_TEST_PKEXEC_DIR");
    // Set only for the copy started below, which finds the folders ready and runs just the checks.
    if (!fakeDir.isEmpty()) {
        CheckElevation(QFile::decodeName(fakeDir));
        return;
    }
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"work"_s));
    // A temporary folder is closed to other users at first. Opening it lets nobody reach the
    // scripts, and the work folder must be writable for the output file.
    QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755));
    QFile::setPermissions(dir.filePath(u"work"_s), QFileDevice::Permissions(0x7777));
    // accept and marking run the command they are given, marking after creating the file named in
    // QV_MARK; the other two only exit.
    const std::pair<const char*, QByteArray> fakes[] = {
        {"accept", "exec \"$@\"\n"},
        {"decline", "exit 126\n"},
        {"refuse", "exit 127\n"},
        {"marking", ": > \"$QV_MARK\"\nexec \"$@\"\n"},
    };
    for (const auto& [kind, body] : fakes) {
        ASSERT_TRUE(QDir(dir.path()).mkdir(QLatin1String(kind)));
        WriteScript(dir.filePath(QLatin1String(kind) + QStringLiteral("/pkexec")), body);
    }
    if (geteuid() != 0) {
        CheckElevation(dir.path());
        return;
    }

    // Root: already elevated.
    const QString mark = dir.filePath(u"mark"_s);
    const QByteArray origPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir.filePath(u"marking"_s)) + ':' + origPath);
    qputenv("QV_MARK", QFile::encodeName(mark));
    // As root StartElevated has nothing to do and returns false, while ShellExecuteWait runs the
    // program directly. The absent mark proves that neither went through pkexec.
    EXPECT_FALSE(StartElevated(u"true"_s, QString()));
    EXPECT_EQ(ShellExecuteWait(u"sh"_s, u"-c \"exit 5\""_s, QString(), true, 0, false), 0x20000005);
    qputenv("PATH", origPath);
    EXPECT_FALSE(QFile::exists(mark));

    if (QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
        GTEST_SKIP() << "needs setpriv";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QV_TEST_PKEXEC_DIR"_s, dir.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Starts this executable as nobody, limited to this one test. The variable set above leads it
    // into the branch at the top.
    child.start(u"setpriv"_s,
                {u"--reuid=nobody"_s, u"--regid=nogroup"_s, u"--clear-groups"_s,
                 QCoreApplication::applicationFilePath(), u"--gtest_filter=Elevation.*"_s});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray out = child.readAll();
    // The build folder may be closed to nobody, which says nothing about the code under test.
    if (out.contains("Permission denied"))
        GTEST_SKIP() << "this program cannot be run as nobody here";
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // The exit code alone is not enough: a filter that matches no test would also end with 0.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}
