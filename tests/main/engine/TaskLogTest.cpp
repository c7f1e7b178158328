/*
 * Exercises a task log end to end against real files in a temporary folder: a test opens the log,
 * writes lines and errors, closes it, then compares the bytes on disk. Text is read back by a
 * separate python process, so encoding and line ends are judged independently of the Qt code that
 * wrote them. The fixture points the program-wide settings, folders, version and exit status at
 * test values and puts them back afterwards, while stubs record windows, prompts and waits. File
 * locks are checked from other processes, one of them a second start of this test binary. The
 * order is open, optional header and start line, lines, then close, which adds a blank line and
 * deletes the temporary copy.
 */
#include "engine/TaskLog.h"

#include "EventLogSink.h"
#include "TestUtils.h"
#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/InitProg.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/SystemInfo.h"
#include "platform/DateTime.h"
#include "platform/RegularFile.h"
#include "platform/WinApiUtils.h"
#include "task/TaskData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Python;
using test::S;
using test::Str;

// Handed to the log as its current time, so whatever is derived from it can be written out
// literally: the stamp "14:30:00.123", the moved file "Task 2024-03-05.log" and the temporary copy
// "QV 24-03-05 14-30-00.log".
const QDateTime Clock(QDate(2024, 3, 5), QTime(14, 30, 0, 123));

// The lines of a log as python reads them: it checks the byte-order mark, decodes strictly as
// UTF-8 and lets no line end in anything but CR LF.
QStringList PythonLines(const QString& file)
{
    // The split leaves an empty piece after the final CR LF, and [:-1] drops it. A blank line in
    // the log therefore stays visible: "a\r\n\r\n" gives ["a", ""], which is why many expectations
    // end with an empty string. A file holding just the byte-order mark gives an empty list.
    const QString script = uR"(import json, sys
data = open(sys.argv[1], "rb").read()
if not data.startswith(b"\xef\xbb\xbf"):
    sys.exit("no byte-order mark")
text = data[3:].decode("utf-8")
if text and not text.endswith("\r\n"):
    sys.exit("last line not ended by CR LF")
lines = text.split("\r\n")[:-1] if text else []
if any("\n" in l or "\r" in l for l in lines):
    sys.exit("a line break other than CR LF")
print(json.dumps(lines)))"_s;
    // The checks here are EXPECT, since ASSERT cannot be used in a function that returns a value.
    // If the script exits with an error it prints no JSON, so the result is an empty list and the
    // caller's comparison fails as well.
    QProcess p;
    p.start(Python, {u"-c"_s, script, file});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString() << " in " << Str(file);
    QStringList lines;
    for (const auto& line : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
        lines << line.toString();
    return lines;
}

// A missing or unreadable file gives the same empty result as an empty one, so an expectation of
// no bytes does not prove that the file exists.
QByteArray ReadBytes(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content; the data reaches the disk when the QFile is destroyed on return. The
// folder must exist already, hence the mkpath calls before it. A failed ASSERT leaves just this
// function, and the calling test runs on.
void WriteBytes(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The two answers are plain fields, so a test can change them after the log has been built and the
// next question sees the new value.
class TMainWindow : public TMainWindowServices
{
public:
    bool Portable = false;
    bool EventLog = false;
    bool IsPortable() const override { return Portable; }
    bool EventLogEnabled() const override { return EventLog; }
};

// Turns each window call into one string in a single list, so one comparison checks the texts as
// well as the order of opening, adding, closing and printing.
class TRecordingWindows : public TLogWindows
{
public:
    QStringList Calls;
    QByteArray Printed;
    void OpenListWindow(const QString& title, const QString& desc) override
    {
        Calls << u"open "_s + title + u" | "_s + desc;
    }
    void AddListWindowItem(const QString& text) override { Calls << u"add "_s + text; }
    void CloseListWindow() override { Calls << u"close"_s; }
    // The bytes are copied during the call because the printed file is the temporary copy, which
    // is gone once the log has been closed.
    bool PrintTextFile(const QString& fileName, const TPrinterSettings& /*settings*/,
                       int codePage) override
    {
        Calls << u"print "_s + QString::number(codePage);
        Printed = ReadBytes(fileName);
        return true;
    }
};

// Answers at once in place of a dialog, so no test waits for a user. Message texts are kept for
// comparison; the password request is cancelled and leaves its output argument untouched.
class TRecordingPrompts : public TPromptService
{
public:
    QStringList Messages;
    int Message(const TMessageRequest& request) override
    {
        Messages << request.Msg;
        return mrOk;
    }
    int TimedMessage(const TTimedMessageRequest& request) override
    {
        Messages << request.Msg;
        return mrOk;
    }
    int Password(const TPasswordRequest& /*request*/, QString& /*pwd*/) override
    {
        return mrCancel;
    }
};

// Mode "ab" creates a missing file and leaves existing content alone. LOCK_NB makes the script
// fail at once instead of queueing for the lock. The flush matters: without it "locked" would sit
// in the pipe buffer while the script blocks on its input.
const QString HoldScript = uR"(import fcntl, sys
f = open(sys.argv[1], "ab")
fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
print("locked", flush=True)
sys.stdin.read())"_s;

// The probe takes the lock itself when it can and gives it back by exiting. Because of "ab" it
// creates an empty file if none is there, so it should not be pointed at a file whose absence is
// checked later.
const QString TestLockScript = uR"(import fcntl, sys
f = open(sys.argv[1], "ab")
try:
    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
    print("free")
except BlockingIOError:
    print("held"))"_s;

// A process that holds an exclusive flock on a file until its input ends.
class TLockHolder
{
public:
    // Returns after the child has reported the lock, so a test can rely on the file being held
    // from the next statement on.
    explicit TLockHolder(const QString& file)
    {
        FProcess.start(Python, {u"-c"_s, HoldScript, file});
        EXPECT_TRUE(FProcess.waitForReadyRead(60000));
        EXPECT_EQ(FProcess.readLine().trimmed(), "locked");
    }
    // Closing the input ends the script's read; its exit then frees the lock. Waiting for that
    // keeps the lock from reaching into later steps.
    ~TLockHolder()
    {
        FProcess.closeWriteChannel();
        FProcess.waitForFinished(60000);
    }

private:
    QProcess FProcess;
};

// Whether another process finds an flock on the file.
bool LockedForOthers(const QString& file)
{
    const QByteArray out = test::RunTool(Python, {u"-c"_s, TestLockScript, file});
    return out.trimmed() == "held";
}

// The log reads its settings from program-wide variables, so the fixture saves them, sets its own
// and restores them. Every test gets a fresh temporary folder, which goes away with the fixture.
class TaskLogTest : public ::testing::Test
{
protected:
    // Saving comes before any assignment, or TearDown would restore test values. The folder "tmp"
    // is made here but "logs" is not, so tests that place a file there first have to create it.
    // The limit of 1000 binary kilobytes lies far above what the tests write, so nothing rotates
    // unless a test lowers it.
    void SetUp() override
    {
        FSettings = ProgramSettings;
        FTempDir = ActiveTempDir;
        FProgramLog = ProgramLogName;
        FVersion = PrgVersion;
        FErrorCount = ErrorCount;
        FExitStatus = LastExitStatus;
        ProgramSettings.Directories.LogDir = FDir.filePath(u"logs"_s);
        ProgramSettings.LogSettings.LogSize = 1000;
        ProgramSettings.LogSettings.DecimalSizes = false;
        ProgramSettings.LogSettings.MailLogPrefix = u"QV"_s;
        QDir(FDir.path()).mkdir(u"tmp"_s);
        ActiveTempDir = FDir.filePath(u"tmp"_s) + u'/';
        ProgramLogName = FDir.filePath(u"logs/Qarvon.log"_s);
        PrgVersion.InternalName = u"Quillon"_s;
        PrgVersion.Version = u"6.1.2.3"_s;
        ErrorCount = 0;
        LastExitStatus = 0;
        SetPromptService(&FPrompts);
    }

    // The prompt service is withdrawn first because it points to a member of this fixture, which
    // is about to be destroyed.
    void TearDown() override
    {
        SetPromptService(nullptr);
        ProgramSettings = FSettings;
        ActiveTempDir = FTempDir;
        ProgramLogName = FProgramLog;
        PrgVersion = FVersion;
        ErrorCount = FErrorCount;
        LastExitStatus = FExitStatus;
    }

    // Replaces the two sources of real time. Waiting records the requested milliseconds and
    // returns without sleeping, after running FOnWait if one is set. The hook is looked up at the
    // moment of the wait, so a test may set it before or after this call. The log refers to
    // members of the fixture and must not outlive it.
    std::unique_ptr<TTaskLog> MakeLog()
    {
        auto log = std::make_unique<TTaskLog>(FMain, FWindows);
        log->Now = [] { return Clock; };
        log->Wait = [this](int msecs) {
            FWaits << msecs;
            if (FOnWait)
                FOnWait();
        };
        return log;
    }

    QString LogFile(const QString& name) const { return FDir.filePath(u"logs/"_s + name); }

    QTemporaryDir FDir;
    TMainWindow FMain;
    TRecordingWindows FWindows;
    TRecordingPrompts FPrompts;
    QList<int> FWaits;
    // Stands for what other programs do while the log waits, such as letting go of a file.
    std::function<void()> FOnWait;

private:
    TQvSettings FSettings;
    QString FTempDir;
    QString FProgramLog;
    TFileVersionInfo FVersion;
    int FErrorCount = 0;
    int FExitStatus = 0;
};

// --- The level filter

TEST_F(TaskLogTest, LevelFilterOfTheLogMode)
{
    // Lines of each message level; a log mode lets through the ones listed.
    struct TCase
    {
        int LogMode;
        QList<int> Written;
    };
    // The low two bits of a log mode are its level, and 4 adds the warnings. Message modes work
    // alike: 5 is a level-1 warning and 6 a level-2 warning. So log mode 1 takes 5 (5 & 3 = 1) but
    // not 6, while log mode 5 takes 6 as well, though still not the plain level-2 line.
    const TCase cases[] = {
        {1, {1, 5}},       {5, {1, 5, 6}}, // short with warnings: also the level-2 warning lines
        {2, {1, 2, 5, 6}}, {6, {1, 2, 5, 6}}, {3, {1, 2, 3, 5, 6}}, {7, {1, 2, 3, 5, 6}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.LogMode);
        auto log = MakeLog();
        // The cases share one file name; the delete flag empties it, so lines of the previous case
        // cannot satisfy this one.
        ASSERT_EQ(log->OpenLogFile(c.LogMode | LogDeleteFlag, u"filter.log"_s, false), 0);
        EXPECT_EQ(log->CurrentLogMode(), c.LogMode & 3);
        for (int mode : {1, 2, 3, 5, 6}) {
            // A caller that asks first builds exactly the lines that are written.
            EXPECT_EQ(log->Takes(mode), c.Written.contains(mode)) << mode;
            log->WriteToLog(mode, u"level "_s + QString::number(mode));
        }
        log->CloseLogFile(false);
        QStringList expected;
        for (int mode : c.Written)
            expected << u"level "_s + QString::number(mode);
        // The blank line that closing the log appends.
        expected << QString();
        EXPECT_EQ(PythonLines(LogFile(u"filter.log"_s)), expected);
    }
}

TEST_F(TaskLogTest, LevelOffWithAMailReportWritesOnlyTheTemporaryCopy)
{
    // Level 0 means no log file, but the mail still needs a report, so a temporary copy is opened
    // at level 1.
    auto log = MakeLog();
    ASSERT_EQ(log->OpenLogFile(0, u"off.log"_s, true), 0);
    EXPECT_EQ(log->CurrentLogMode(), 0);
    EXPECT_EQ(log->TempMode, 1);
    ASSERT_TRUE(log->TempProt);
    EXPECT_EQ(log->TempLogName, FDir.filePath(u"tmp/QV 24-03-05 14-30-00.log"_s));
    // The temporary copy alone takes lines.
    EXPECT_TRUE(log->Takes(1));
    EXPECT_FALSE(log->Takes(2));
    log->WriteToLog(1, S(u"kurz: Straße"));
    log->WriteToLog(2, u"long"_s);
    // Closing the copy directly puts its lines on disk while the file still exists; CloseLogFile
    // would delete it. It also shows that the closing blank line is not part of the copy.
    log->fMail.Close();
    EXPECT_EQ(PythonLines(log->TempLogName), QStringList {S(u"kurz: Straße")});
    const QString temp = log->TempLogName;
    log->CloseLogFile(false);
    EXPECT_FALSE(QFileInfo::exists(LogFile(u"off.log"_s)));
    EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST_F(TaskLogTest, MailCopyIsCompleteWhenTheMailTakesIt)
{
    auto log = MakeLog();
    ASSERT_EQ(log->OpenLogFile(2, u"mail.log"_s, true), 0);
    log->WriteToLog(1, u"first"_s);
    log->WriteToLog(2, u"second"_s);
    const QString temp = log->TempLogName;
    // Everything written so far is in the file the mail attaches, and nothing comes after.
    EXPECT_EQ(log->CloseMailCopy(), temp);
    EXPECT_FALSE(log->TempProt);
    EXPECT_EQ(PythonLines(temp), (QStringList {u"first"_s, u"second"_s}));
    // This line still goes to the task log, but the copy is closed. Asking for the copy again must
    // return the same name and leave its content as it was.
    log->WriteToLog(1, u"after the mail"_s);
    EXPECT_EQ(log->CloseMailCopy(), temp);
    EXPECT_EQ(PythonLines(temp), (QStringList {u"first"_s, u"second"_s}));
    log->CloseLogFile(false);
    EXPECT_FALSE(QFileInfo::exists(temp));
    // A log without a copy gives no name.
    ASSERT_EQ(log->OpenLogFile(2, u"mail.log"_s, false), 0);
    EXPECT_TRUE(log->CloseMailCopy().isEmpty());
    log->CloseLogFile(false);
}

// --- Header, start line, time stamps, command line

TEST_F(TaskLogTest, WritesHeaderStartAndTimedVerboseLines)
{
    auto log = MakeLog();
    ASSERT_EQ(log->OpenLogFile(3, u"Task.log"_s, false), 0);
    EXPECT_EQ(log->LastLogFile(), LogFile(u"Task.log"_s));
    // Switched on beforehand to show that InitLog resets it: header and start line carry no stamp,
    // and a run begins without one until a step asks for it.
    log->LogTime = true;
    log->InitLog(u"Data backup"_s);
    EXPECT_FALSE(log->LogTime);
    const TDateTime start = DateTimeFromQDateTime(QDateTime(QDate(2024, 3, 5), QTime(14, 0, 0)));
    log->BeginLog(start, S(u"Ωμέγα"));
    // As the run's steps switch it, through the run's log.
    static_cast<TRunLog&>(*log).SetLogTime(true);
    EXPECT_TRUE(log->LogTime);
    EXPECT_EQ(static_cast<const TRunLog&>(*log).LogModeWord(), log->ActMode);
    // The stamp takes the place of leading blanks, so the indentation shrinks: six blanks leave
    // two after "14:30:00.123: ", two blanks leave none. The empty line that follows gets no
    // stamp.
    log->WriteToLog(2, u"      -> six blanks"_s);
    log->WriteToLog(2, QString());
    // A line break inside a line is a name's, never the log's.
    log->WriteToLog(2, u"  two\nlines"_s);
    log->CloseLogFile(false);

    const QString header = u"Quillon"_s + BitnessSuffix() + u" (6.1.2.3) [03] - Data backup"_s;
    EXPECT_EQ(log->LogHeader, header);
    EXPECT_EQ(PythonLines(LogFile(u"Task.log"_s)),
              (QStringList {header, u"  Operating system: "_s + GetWindowsVersionText(),
                            u"  ==> Start: "_s + TaskDateTimeText(start) + S(u" - Ωμέγα"),
                            u"  14:30:00.123:   -> six blanks"_s, QString(),
                            u"  14:30:00.123: two\\nlines"_s, QString()}));
}

TEST_F(TaskLogTest, CommandLineModeReplacesTheTaskMode)
{
    const QString file = LogFile(u"cmd.log"_s);
    QDir().mkpath(FDir.filePath(u"logs"_s));
    // Must be gone at the end, which shows that the command line's mode deletes previous entries
    // although the task's own mode has no delete flag.
    WriteBytes(file, "\xEF\xBB\xBFold entry\r\n");
    auto log = MakeLog();
    // 13: verbose, previous entries deleted, no error summary whatever the task says.
    log->CmdProtMode = 13;
    ASSERT_EQ(log->OpenLogFile(LogSummaryFlag | 1, u"cmd.log"_s, false), 0);
    EXPECT_EQ(log->CurrentLogMode(), 3);
    EXPECT_FALSE(log->ErrorSummary);
    log->WriteErrorToLog(u"B"_s, u"failed"_s);
    log->CloseLogFile(false);
    // No "(1) B:" before the text: the task asked for the summary, but the command line's mode
    // switched it off, and numbering goes with it.
    EXPECT_EQ(PythonLines(file), (QStringList {u"  *** failed"_s, QString()}));

    // 10: no log at all.
    log->CmdProtMode = 10;
    ASSERT_EQ(log->OpenLogFile(3, u"none.log"_s, false), 0);
    EXPECT_EQ(log->CurrentLogMode(), 0);
    log->CloseLogFile(false);
    EXPECT_FALSE(QFileInfo::exists(LogFile(u"none.log"_s)));
}

TEST_F(TaskLogTest, RelativeAndDefaultNamesLieInTheLogFolder)
{
    auto log = MakeLog();
    // None of the folders "logs", "sub" and "elsewhere" exists before this test; opening the log
    // has to create them.
    ASSERT_EQ(log->OpenLogFile(1, u"sub/Task.log"_s, false), 0);
    EXPECT_EQ(log->LastLogFile(), LogFile(u"sub/Task.log"_s));
    log->CloseLogFile(false);
    ASSERT_EQ(log->OpenLogFile(1, QString(), false), 0);
    EXPECT_EQ(log->LastLogFile(), ProgramLogName);
    log->CloseLogFile(false);
    const QString full = FDir.filePath(u"elsewhere/Full.log"_s);
    ASSERT_EQ(log->OpenLogFile(1, full, false), 0);
    EXPECT_EQ(log->LastLogFile(), full);
    log->CloseLogFile(false);
    // A run that writes nothing still leaves a byte-order mark and the closing blank line.
    EXPECT_EQ(PythonLines(full), QStringList {QString()});
}

// --- Size limit

TEST_F(TaskLogTest, RotatesAboveTheSizeLimitOfDecimalOrBinaryKilobytes)
{
    struct TCase
    {
        bool Decimal;
        qint64 Limit;
    };
    for (const TCase& c : {TCase {true, 1000}, TCase {false, 1024}}) {
        SCOPED_TRACE(c.Limit);
        // The file moved aside by the first case bears the same date as the second case's would,
        // and an existing target blocks the move.
        QDir(FDir.filePath(u"logs"_s)).removeRecursively();
        QDir().mkpath(FDir.filePath(u"logs"_s));
        ProgramSettings.LogSettings.LogSize = 1;
        ProgramSettings.LogSettings.DecimalSizes = c.Decimal;
        const QString file = LogFile(u"Task.log"_s);
        const QString moved = LogFile(u"Task 2024-03-05.log"_s);
        auto log = MakeLog();

        // Exactly at the limit: stays.
        const QByteArray atLimit = "\xEF\xBB\xBF" + QByteArray(c.Limit - 5, 'x') + "\r\n";
        WriteBytes(file, atLimit);
        ASSERT_EQ(log->OpenLogFile(1, u"Task.log"_s, false), 0);
        log->CloseLogFile(false);
        EXPECT_FALSE(QFileInfo::exists(moved));
        EXPECT_EQ(ReadBytes(file), atLimit + "\r\n");

        // One byte more: moved aside, and the new file says where to.
        const QByteArray above = "\xEF\xBB\xBF" + QByteArray(c.Limit - 4, 'x') + "\r\n";
        WriteBytes(file, above);
        ASSERT_EQ(log->OpenLogFile(1, u"Task.log"_s, false), 0);
        log->WriteToLog(u"new run"_s);
        log->CloseLogFile(false);
        EXPECT_EQ(ReadBytes(moved), above);
        EXPECT_EQ(PythonLines(file),
                  (QStringList {u"Continuation of \""_s + moved + u'"', QString(), u"new run"_s,
                                QString()}));

        // A second move on the same day fails: the run appends to the large file.
        WriteBytes(file, above);
        ASSERT_EQ(log->OpenLogFile(1, u"Task.log"_s, false), 0);
        log->WriteToLog(u"appended"_s);
        log->CloseLogFile(false);
        EXPECT_EQ(ReadBytes(file), above + "appended\r\n\r\n");
        EXPECT_EQ(ReadBytes(moved), above);
    }
}

TEST_F(TaskLogTest, ALimitOfFourGibibytesDoesNotWrapRound)
{
    // 4194304 KiB are 2^32 bytes: in 32 bits the limit would be 0 and every log would move.
    ProgramSettings.LogSettings.LogSize = 4194304;
    // SetUp chose binary sizes, so the factor is 1024. The file put here has 10 bytes, which a
    // limit wrapped to 0 would already move.
    QDir().mkpath(FDir.filePath(u"logs"_s));
    WriteBytes(LogFile(u"Task.log"_s), "\xEF\xBB\xBFsmall\r\n");
    auto log = MakeLog();
    ASSERT_EQ(log->OpenLogFile(1, u"Task.log"_s, false), 0);
    log->CloseLogFile(false);
    EXPECT_FALSE(QFileInfo::exists(LogFile(u"Task 2024-03-05.log"_s)));
    EXPECT_EQ(PythonLines(LogFile(u"Task.log"_s)), (QStringList {u"small"_s, QString()}));
}

// --- Errors

TEST_F(TaskLogTest, NumbersErrorsAndShowsThemInTheLiveWindow)
{
    auto log = MakeLog();
    log->ShowErrors = true;
    log->TaskCaption = u"Daily"_s;
    ASSERT_EQ(log->OpenLogFile(LogSummaryFlag | 2, u"err.log"_s, false), 0);
    log->WriteErrorToLog(u"B"_s, u"first"_s, u"detail 1"_s, u"detail 2"_s);
    // An empty group leaves out the blank and the letter: "(2): no group" instead of "(2) B: no
    // group".
    log->WriteErrorToLog(2, QString(), u"no group"_s);
    log->WriteErrorToLog(6, u"B"_s, u"a warning"_s); // warnings are never numbered
    // Level 3 is above the log's level 2, so the line is dropped and uses up no number; the next
    // error is (3), not (4).
    log->WriteErrorToLog(3, u"B"_s, u"verbose only"_s);
    log->WriteErrorToLog(u"S"_s, u"sync"_s, 0);
    log->WriteErrorSummary();
    log->CloseLogFile(false);
    EXPECT_EQ(PythonLines(LogFile(u"err.log"_s)),
              (QStringList {u"  *** (1) B: first"_s, u"      -> detail 1"_s, u"      -> detail 2"_s,
                            u"  *** (2): no group"_s, u"  *** a warning"_s, u"  *** (3) S: sync"_s,
                            u"  *** Summary of errors:"_s, u"      => (1) B: first"_s,
                            u"      => (2): no group"_s, u"      => (3) S: sync"_s, QString()}));
    // The window shows number and text but neither group nor details, and it gets no entry for the
    // warning or the dropped line.
    EXPECT_EQ(FWindows.Calls,
              (QStringList {u"open Daily | Summary of errors:"_s, u"add (1) first"_s,
                            u"add (2) no group"_s, u"add (3) sync"_s, u"close"_s}));
    EXPECT_FALSE(log->LogErrorList);
}

// Names come from disks and servers: whatever they hold, each line of the task log, of the mail
// copy, of the error list and of "QvErrors.log" stays one line, and no terminal gets a command.
TEST_F(TaskLogTest, NamesWithControlCharactersStayOnTheirLines)
{
    // Holds a line feed followed by text shaped like a genuine error entry, then a carriage return
    // and a terminal escape sequence. Written raw, it would forge an entry with the number 9 and
    // clear a terminal.
    const QString forged = u"a.txt\n  *** (9) B: forged\r\x1b[2J"_s;
    const QString shown = u"a.txt\\n  *** (9) B: forged\\r\\x1b[2J"_s;
    auto log = MakeLog();
    log->ShowErrors = true;
    ASSERT_EQ(log->OpenLogFile(LogSummaryFlag | 3, u"names.log"_s, true), 0);
    log->InitLog(u"Data backup"_s);
    log->BeginLog(DateTimeFromQDateTime(Clock), u"Daily\nforged start"_s);
    log->WriteToLog(2, u"      Copied: \""_s + forged + u'"');
    log->WriteErrorToLog(u"B"_s, u"Could not copy: "_s + forged, u"detail "_s + forged, QString());
    // The copy has to be read before CloseLogFile, which deletes it.
    const QString mailCopy = log->CloseMailCopy();
    const QStringList mailLines = PythonLines(mailCopy);
    // A status other than 0 is what makes the close below add an entry to "QvErrors.log", whose
    // start line is checked at the end.
    LastExitStatus = 4;
    log->CloseLogFile(true);

    const QStringList expected {u"      Copied: \""_s + shown + u'"',
                                u"  *** (1) B: Could not copy: "_s + shown,
                                u"      -> detail "_s + shown};
    const QStringList lines = PythonLines(LogFile(u"names.log"_s));
    // Header, system line, start line, copied line, error, one detail and the closing blank line.
    // The empty second detail yields no line. ASSERT guards the indexing that follows.
    ASSERT_EQ(lines.size(), 7) << Str(lines.join(u'|'));
    EXPECT_EQ(lines[2],
              u"  ==> Start: "_s + TaskDateTimeText(DateTimeFromQDateTime(Clock))
                  + u" - Daily\\nforged start"_s);
    EXPECT_EQ(lines.mid(3, 3), expected);
    EXPECT_EQ(mailLines.mid(3, 3), expected);
    // Entry 0 is the opening of the window. value() gives an empty string if the entry is missing,
    // where indexing would abort the test program.
    EXPECT_EQ(FWindows.Calls.value(1), u"add (1) Could not copy: "_s + shown);
    EXPECT_EQ(PythonLines(LogFile(u"QvErrors.log"_s)).value(1), lines[2]);
}

TEST_F(TaskLogTest, ShortLogsNumberNothingAndShowDetailsOnlyWithWarnings)
{
    // The summary flag is set in both modes, yet a log of level 1 gets neither numbers nor a
    // summary. The detail line appears with mode 5 because it follows the same rule as the level-2
    // warnings.
    for (int mode : {1, 5}) {
        SCOPED_TRACE(mode);
        auto log = MakeLog();
        ASSERT_EQ(log->OpenLogFile(LogSummaryFlag | LogDeleteFlag | mode, u"short.log"_s, false),
                  0);
        log->WriteErrorToLog(u"B"_s, u"failed"_s, u"why"_s, QString());
        log->WriteErrorSummary();
        log->CloseLogFile(false);
        QStringList expected {u"  *** failed"_s};
        if (mode == 5)
            expected << u"      -> why"_s;
        expected << QString();
        EXPECT_EQ(PythonLines(LogFile(u"short.log"_s)), expected);
    }
}

TEST_F(TaskLogTest, TheSummaryListsAtMostAHundredErrors)
{
    struct TCase
    {
        int Errors;
        QString Last;
    };
    // The cases sit around the edge: 100 errors are listed in full, 101 give 100 entries and a
    // remainder of 1, 150 give 100 entries and a remainder of 50.
    const TCase cases[] = {
        {100, u"      => (100) B: error 100"_s},
        {101, u"      => 1 more errors"_s},
        {150, u"      => 50 more errors"_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Errors);
        auto log = MakeLog();
        ASSERT_EQ(log->OpenLogFile(LogSummaryFlag | LogDeleteFlag | 2, u"sum.log"_s, false), 0);
        for (int i = 1; i <= c.Errors; ++i)
            log->WriteErrorToLog(u"B"_s, u"error "_s + QString::number(i));
        log->WriteErrorSummary();
        log->CloseLogFile(false);
        const QStringList lines = PythonLines(LogFile(u"sum.log"_s));
        const qsizetype summary = lines.indexOf(u"  *** Summary of errors:"_s);
        // Errors without details take one line apiece, so the zero-based index of the heading
        // equals their number.
        ASSERT_EQ(summary, c.Errors);
        // Leaves out the heading and the closing blank line. With 150 errors the file has 150 + 1
        // + 101 + 1 = 253 lines, and 253 - 150 - 2 = 101 remain.
        const QStringList listed = lines.mid(summary + 1, lines.size() - summary - 2);
        EXPECT_EQ(listed.size(), c.Errors > 100 ? 101 : 100);
        EXPECT_EQ(listed.first(), u"      => (1) B: error 1"_s);
        EXPECT_EQ(listed.last(), c.Last);
        if (c.Errors > 100) {
            EXPECT_EQ(listed.at(99), u"      => (100) B: error 100"_s);
        }
    }
}

// --- Locked and replaced files

// Run in a second process by TwoRunsOnOneNameGetTwoFiles: opens the log named by the
// environment, reports the file it got, writes a line and holds it until its input ends.
TEST(TaskLogChild, OpensTheLogOfTheParent)
{
    // In an ordinary run of the test program the variable is not set, so the test is skipped and
    // does not wait for input.
    const QString name = qEnvironmentVariable("QV_TASKLOG_CHILD");
    if (name.isEmpty())
        GTEST_SKIP() << "only as the second process of a test";
    TMainWindowServices main;
    TTaskLog log(main);
    ASSERT_EQ(log.OpenLogFile(1, name, false), 0);
    log.WriteToLog(u"child"_s);
    log.FlushLogFile(1);
    // The prefix lets the parent find this line among the output of the test framework, and endl
    // flushes it; the parent sends nothing before it has read it.
    std::cout << "LOG:" << Str(log.LastLogFile()) << std::endl;
    std::string rest;
    std::getline(std::cin, rest);
    log.CloseLogFile(false);
}

TEST_F(TaskLogTest, TwoRunsOnOneNameGetTwoFiles)
{
    // The holder's script creates the file but not its folder.
    QDir().mkpath(FDir.filePath(u"logs"_s));
    const QString name = LogFile(u"Task.log"_s);
    // Another program holds the task's log.
    TLockHolder holder(name);

    // A second run in a process of its own falls back to "-1" and holds it.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QV_TASKLOG_CHILD"_s, name);
    child.setProcessEnvironment(env);
    // Starts this same test binary, limited to the one child test, so the lock really belongs to
    // another process.
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=TaskLogChild.OpensTheLogOfTheParent"_s});
    QByteArray out;
    qsizetype at = -1;
    // Output arrives in pieces and is mixed with the framework's own, so the loop collects until
    // the "LOG:" line is complete. A timeout or an early exit of the child ends it, and the ASSERT
    // below then shows what was received.
    while ((at = out.indexOf("LOG:")) < 0 || out.indexOf('\n', at) < 0) {
        if (!child.waitForReadyRead(60000))
            break;
        out += child.readAllStandardOutput();
    }
    ASSERT_GE(at, 0) << out.toStdString();
    const QByteArray reported = out.mid(at, out.indexOf('\n', at) - at);
    EXPECT_EQ(reported.trimmed(), "LOG:" + name.chopped(4).toUtf8() + "-1.log");
    EXPECT_TRUE(LockedForOthers(LogFile(u"Task-1.log"_s)));

    // This run takes the next name.
    auto log = MakeLog();
    // "Task.log" is held by the script and "Task-1.log" by the child, so the search for a free
    // name has to go on to "-2".
    ASSERT_EQ(log->OpenLogFile(1, u"Task.log"_s, false), 0);
    EXPECT_EQ(log->LastLogFile(), LogFile(u"Task-2.log"_s));
    log->WriteToLog(u"parent"_s);
    log->CloseLogFile(false);

    // The line ends the child's wait. Its file is compared after it has exited, because the
    // closing blank line is written on the way out.
    child.write("\n");
    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    EXPECT_EQ(PythonLines(LogFile(u"Task-1.log"_s)), (QStringList {u"child"_s, QString()}));
    EXPECT_EQ(PythonLines(LogFile(u"Task-2.log"_s)), (QStringList {u"parent"_s, QString()}));
    // The holder created the file empty, and neither run may have left even a byte-order mark in
    // it.
    EXPECT_EQ(ReadBytes(name), QByteArray());
    // Closed, the file is free again.
    EXPECT_FALSE(LockedForOthers(LogFile(u"Task-2.log"_s)));
}

TEST_F(TaskLogTest, APipeInThePlaceOfTheLogIsPassedOver)
{
    QDir().mkpath(FDir.filePath(u"logs"_s));
    // A plain blocking open of a pipe for writing waits until someone reads from it. Nobody does
    // here, so an attempt to use it as a log would hang instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(LogFile(u"Task.log"_s)).constData(), 0600), 0);
    auto log = MakeLog();
    ASSERT_EQ(log->OpenLogFile(1, u"Task.log"_s, false), 0);
    EXPECT_EQ(log->LastLogFile(), LogFile(u"Task-1.log"_s));
    log->CloseLogFile(false);
}

TEST_F(TaskLogTest, AReplacedLogIsFollowed)
{
    auto log = MakeLog();
    ASSERT_EQ(log->OpenLogFile(2, u"Task.log"_s, false), 0);
    const QString file = log->LastLogFile();
    log->WriteToLog(u"before"_s);
    log->FlushLogFile(2);
    // The viewer saves by writing a new file and renaming it over the log.
    const QString saved = LogFile(u"saved.tmp"_s);
    // The literal is split because "e" and "d" are hexadecimal digits: in one piece, the escape
    // \xBF would swallow them.
    WriteBytes(saved,
               "\xEF\xBB\xBF"
               "edited\r\n");
    // After the rename the name leads to a different file, while an already open descriptor would
    // still lead to the old one. The log has to compare the two, or its lines would vanish with
    // the replaced file.
    ASSERT_EQ(::rename(QFile::encodeName(saved).constData(), QFile::encodeName(file).constData()),
              0);
    log->WriteToLog(u"after"_s);
    log->FlushLogFile(2);
    // Following the new file includes locking it, so other runs are still kept out.
    EXPECT_TRUE(LockedForOthers(file));

    // Removed, the log starts anew.
    ASSERT_TRUE(QFile::remove(file));
    log->WriteToLog(u"anew"_s);
    log->CloseLogFile(false);
    // Neither "edited" nor "after" is left: both were in the file that was removed, and the new
    // one starts with its own byte-order mark.
    EXPECT_EQ(PythonLines(file), (QStringList {u"anew"_s, QString()}));

    // And the replaced text got the lines written after the rename.
    ASSERT_EQ(log->OpenLogFile(2, u"Task2.log"_s, false), 0);
    log->WriteToLog(u"before"_s);
    log->FlushLogFile(2);
    const QString file2 = log->LastLogFile();
    WriteBytes(saved,
               "\xEF\xBB\xBF"
               "edited\r\n");
    ASSERT_EQ(::rename(QFile::encodeName(saved).constData(), QFile::encodeName(file2).constData()),
              0);
    log->WriteToLog(u"after"_s);
    log->CloseLogFile(false);
    // "before" went away with the file that was replaced; the viewer's text stays and the run's
    // next line is appended to it.
    EXPECT_EQ(PythonLines(file2), (QStringList {u"edited"_s, u"after"_s, QString()}));
}

TEST_F(TaskLogTest, ReleasedLogLetsOthersInAndKeepsItsLines)
{
    auto log = MakeLog();
    ASSERT_EQ(log->OpenLogFile(2, u"Task.log"_s, false), 0);
    const QString file = log->LastLogFile();
    log->WriteToLog(u"one"_s);
    // The argument is a level: 3 does not fit this log of level 2, so the call changes nothing and
    // the lock stays. The call with 2 below does let go.
    log->ReleaseLogFile(3); // not for a long log
    EXPECT_TRUE(LockedForOthers(file));
    log->ReleaseLogFile(2);
    EXPECT_FALSE(LockedForOthers(file));
    // Written without the lock being held; it must neither get lost nor change places with the
    // line before it.
    log->WriteToLog(u"while released"_s);
    log->ReopenLogFile(2);
    EXPECT_TRUE(LockedForOthers(file));
    log->CloseLogFile(false);
    EXPECT_EQ(PythonLines(file), (QStringList {u"one"_s, u"while released"_s, QString()}));
}

// --- The error log

TEST_F(TaskLogTest, AFailedRunIsAppendedToTheErrorLog)
{
    struct TCase
    {
        int Status;
        bool Portable;
        bool Written;
        int Counted;
    };
    // Status 0 is a success and leaves no trace. In the last case the status is a failure, but a
    // portable program neither writes the entry nor counts the error.
    const TCase cases[] = {
        {4, false, true, 1},
        {5, false, true, 0}, // cancelled: written, not counted
        {0, false, false, 0},
        {4, true, false, 0},
    };
    const QString errors = LogFile(u"QvErrors.log"_s);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Status);
        // Earlier cases wrote to the same file, and the later ones check that it does not exist.
        QFile::remove(errors);
        ErrorCount = 0;
        LastExitStatus = c.Status;
        FMain.Portable = c.Portable;
        auto log = MakeLog();
        ASSERT_EQ(log->OpenLogFile(1, u"Task.log"_s, false), 0);
        log->InitLog(u"Data backup"_s);
        log->BeginLog(DateTimeFromQDateTime(Clock), u"Daily"_s);
        log->CloseLogFile(true);
        EXPECT_EQ(ErrorCount, c.Counted);
        if (!c.Written) {
            EXPECT_FALSE(QFileInfo::exists(errors));
            continue;
        }
        EXPECT_EQ(PythonLines(errors),
                  (QStringList {log->LogHeader, log->LogBegin, u"  *** "_s + ExitCodeText(c.Status),
                                QString()}));
    }
    // Nobody held the error log in any case, so no attempt had to be repeated.
    EXPECT_TRUE(FWaits.isEmpty());
}

TEST_F(TaskLogTest, TheErrorLogIsTriedOnceMoreWhenAnotherRunHoldsIt)
{
    const QString errors = LogFile(u"QvErrors.log"_s);
    QDir().mkpath(FDir.filePath(u"logs"_s));
    LastExitStatus = 4;
    quint32 code = 0;
    // The holder lives in this very process. That works because the lock belongs to the opened
    // file, not to the process, so the log's own attempt to open it is refused.
    int holder = OpenLockedAppendFile(errors, code);
    ASSERT_GE(holder, 0);
    // The other run is done by the time of the second attempt.
    FOnWait = [&holder] {
        ::close(holder);
        holder = -1;
    };
    auto log = MakeLog();
    log->InitLog(u"Data backup"_s);
    log->CloseLogFile(true);
    // One wait of two seconds between the two attempts, recorded but not slept.
    EXPECT_EQ(FWaits, QList<int> {2000});
    // The same four lines as for an ordinary failed run, although BeginLog was not called here.
    EXPECT_EQ(PythonLines(errors).size(), 4);

    // Held through both attempts: the entry is dropped.
    holder = OpenLockedAppendFile(errors, code);
    ASSERT_GE(holder, 0);
    // Without the hook nobody lets go during the wait, so the second attempt fails too. The list
    // of waits is not cleared, which is why it then holds two entries.
    FOnWait = nullptr;
    const QByteArray before = ReadBytes(errors);
    log->CloseLogFile(true);
    EXPECT_EQ(FWaits, (QList<int> {2000, 2000}));
    EXPECT_EQ(ReadBytes(errors), before);
    ::close(holder);
}

// The log folder is made when it is missing; one that cannot be made is said once on the
// standard error output, however many runs fail.
TEST_F(TaskLogTest, TheErrorLogMakesItsFolderOrSaysOnceWhyNot)
{
    // The message handler is a plain function pointer, so the lambda cannot capture anything and
    // needs a static variable. Being static it survives the test, hence the clear() for a repeated
    // run.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler before
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
              if (type == QtWarningMsg)
                  warnings << msg;
          });
    LastExitStatus = 4;
    // Two levels are missing, "new" and "logs", and both have to be made.
    ProgramSettings.Directories.LogDir = FDir.filePath(u"new/logs"_s);
    auto log = MakeLog();
    log->InitLog(u"Data backup"_s);
    log->CloseLogFile(true);
    EXPECT_EQ(PythonLines(FDir.filePath(u"new/logs/QvErrors.log"_s)).size(), 4);
    EXPECT_TRUE(warnings.isEmpty()) << Str(warnings.join(u'\n'));

    // An ordinary file where a folder is needed makes it impossible to create "file/logs",
    // whatever rights the user has.
    WriteBytes(FDir.filePath(u"file"_s), "no folder");
    ProgramSettings.Directories.LogDir = FDir.filePath(u"file/logs"_s);
    for (int run = 0; run < 2; ++run) {
        log->InitLog(u"Data backup"_s);
        log->CloseLogFile(true);
    }
    // Restored before the last checks, since a failing ASSERT returns from the test and would
    // leave the handler installed.
    qInstallMessageHandler(before);
    ASSERT_EQ(warnings.size(), 1) << Str(warnings.join(u'\n'));
    EXPECT_TRUE(warnings[0].contains(FDir.filePath(u"file/logs/QvErrors.log"_s)))
        << Str(warnings[0]);
}

// --- Opening failures and the temporary copy

TEST_F(TaskLogTest, AFailedOpenIsReportedByBoxOrEventLog)
{
    // The log folder is a file: nothing can be made in it.
    WriteBytes(FDir.filePath(u"logs"_s), "no folder");
    auto log = MakeLog();
    // A mail report was asked for as well, but after a failed open there is no temporary copy
    // either. The name of the file is kept, because the message has to tell which one could not be
    // opened.
    const int code = log->OpenLogFile(2, u"Task.log"_s, true);
    EXPECT_NE(code, 0);
    EXPECT_EQ(log->CurrentLogMode(), 0);
    EXPECT_FALSE(log->TempProt);
    EXPECT_EQ(log->LastLogFile(), LogFile(u"Task.log"_s));
    log->WriteToLog(u"goes nowhere"_s);

    // The second argument chooses the way: true shows a message box, false writes to the event
    // log.
    log->CheckLogError(code, true);
    ASSERT_EQ(FPrompts.Messages.size(), 1);
    EXPECT_EQ(FPrompts.Messages[0],
              u"Error opening log file!\n"_s + SystemErrorText(quint32(code)) + u'\n'
                  + LogFile(u"Task.log"_s));

    const QString events = FDir.filePath(u"events.txt"_s);
    SetEventLogFile(events);
    log->CheckLogError(code, false); // the event source is not registered
    EXPECT_FALSE(QFileInfo::exists(events));
    FMain.EventLog = true;
    // A code of 0 is no error and reports nothing, so the single line expected below comes from
    // the call after it.
    log->CheckLogError(0, false);
    log->CheckLogError(code, false);
    SetEventLogFile(test::DefaultEventLogFile());
    EXPECT_EQ(ReadBytes(events), "Quillon: error [13] The task log could not be opened\n");
    // Still the one message from before: the event log path opens no box.
    EXPECT_EQ(FPrompts.Messages.size(), 1);
    log->CloseLogFile(false);
}

TEST_F(TaskLogTest, ThePrintedCopyHoldsTheRunAndIsDeletedAfterwards)
{
    auto log = MakeLog();
    log->TaskProtMode = LogPrintFlag | 1;
    // No mail report is asked for; the print flag alone brings about the temporary copy.
    ASSERT_EQ(log->OpenLogFile(LogPrintFlag | 1, u"Task.log"_s, false), 0);
    ASSERT_TRUE(log->TempProt);
    // Kept here because closing the log clears the name.
    const QString temp = log->TempLogName;
    log->WriteToLog(u"printed"_s);
    log->WriteToLog(2, u"not in a short log"_s);
    log->CloseLogFile(false);
    // 65001 is the Windows code page number of UTF-8, in keeping with the byte-order mark at the
    // start of the copy.
    EXPECT_EQ(FWindows.Calls, QStringList {u"print 65001"_s});
    // The copy follows the level of the log, so the level-2 line is missing, and it ends without
    // the closing blank line.
    EXPECT_EQ(FWindows.Printed, "\xEF\xBB\xBFprinted\r\n");
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_TRUE(log->TempLogName.isEmpty());

    // From the command line printing is off.
    FWindows.Calls.clear();
    log->CmdProtMode = 1;
    // The mail report still creates a temporary copy this time, so the missing print call is due
    // to the command line's mode and not to a lack of something to print.
    ASSERT_EQ(log->OpenLogFile(LogPrintFlag | 1, u"Task.log"_s, true), 0);
    log->CloseLogFile(false);
    EXPECT_TRUE(FWindows.Calls.isEmpty());
}

} // namespace
} // namespace qv
