/*
 * Calls TRunEntry::DoBackupJob with a scripted runner in place of the real backup and checks what
 * happens around a run: log, archive name, exit status, tray icon, message boxes and the run
 * status written back to the task file. The tests write real task files into a temporary folder;
 * DoBackupJob loads them into Task, and the runner notes what it finds in Task and Log before it
 * returns or throws. Two more tests call the helpers for archive names and destination texts
 * directly. Settings, paths and exit status are program-wide, so the fixture saves them before a
 * test and puts them back afterwards.
 */
#include "engine/RunEntry.h"

#include "EventLogSink.h"
#include "FakeMounts.h"
#include "ScriptedPrompts.h"
#include "TestUtils.h"
#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "base/InitProg.h"
#include "base/Placeholders.h"
#include "engine/EngineServices.h"
#include "engine/RunContext.h"
#include "engine/TaskLog.h"
#include "main/task/TaskTestUtils.h"
#include "platform/DateTime.h"
#include "platform/QvErrors.h"
#include "platform/WinError.h"
#include "task/TaskData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;
using test::WriteWithPython;

// All dates in the expected texts come from this one moment, such as "2024-03-05" in archive names
// and "2024-03-05 14:30:00" for LastBackup.
const QDateTime Clock(QDate(2024, 3, 5), QTime(14, 30, 0));

// The main window of the runs: the exit status goes on to the program's values (the log reads
// them when it closes), the rest is recorded.
class TEntryMainWindow : public TMainWindowServices
{
public:
    // The calls in their order, as exit code and slot number; the number is 0 for a task that was
    // not started from a slot.
    std::vector<std::pair<int, int>> Codes;
    QStringList Icons;
    // Read through EventLogEnabled, so a test can switch the event log on or off between two runs.
    bool EventLog = false;

    void SetExitCode(int code, int nr) override
    {
        Codes.push_back({code, nr});
        TMainWindowServices::SetExitCode(code, nr);
    }
    void StartIconAnimate(QChar series) override { Icons << u"start "_s + series; }
    // A stop that is not meant for a backup is noted as "stop?", so comparing with "stop" checks
    // the flag as well.
    void StopIconAnimate(bool isBackup) override { Icons << (isBackup ? u"stop"_s : u"stop?"_s); }
    bool EventLogEnabled() const override { return EventLog; }
};

// The run itself: records its call and what it found prepared, writes one line, and returns
// its scripted result or throws.
class TRunnerDouble : public TBackupRunner
{
public:
    // Task and log are held by reference, because the runner must see them as DoBackupJob has
    // prepared them at the moment of the call.
    TRunnerDouble(TTaskData& task, TTaskLog& log)
        : FTask(task)
        , FLog(log)
    {
    }

    TBuResult Result = brOK;
    // Called inside the run, after the values are noted and the log line is written. A test uses
    // it to change the task as a real run would, or to throw.
    std::function<void()> During;

    // The fields from here on describe the latest call. They keep their old values when a run is
    // not reached, so Calls is what tells whether there was one.
    int Calls = 0;
    int Nr = 0;
    QString TaskPath;
    TInteraction InterAct = iaNone;
    int LogMode = -1;
    QString LogFile;
    QString ZipName;
    QThread::Priority Priority = QThread::InheritPriority;
    QString ActTaskName;
    QString Destination;
    size_t Sources = 0;

    void PrepareRun(const QString& zipName, QThread::Priority copyPriority) override
    {
        // The values are only kept here; they become visible in ZipName and Priority when
        // RunBackupTask follows.
        FPreparedZipName = zipName;
        FPreparedPriority = copyPriority;
    }

    TBuResult RunBackupTask(int nr, const QString& taskPath, TInteraction interAct) override
    {
        ++Calls;
        Nr = nr;
        TaskPath = taskPath;
        InterAct = interAct;
        // Mode and file have to be read during the run: the log is closed afterwards and its mode
        // then is 0.
        LogMode = FLog.CurrentLogMode();
        LogFile = FLog.LastLogFile();
        ZipName = FPreparedZipName;
        Priority = FPreparedPriority;
        // The prepared values hold for one run. A second run without PrepareRun would show an
        // empty name and the inherited priority instead of the old ones.
        FPreparedZipName.clear();
        FPreparedPriority = QThread::InheritPriority;
        ActTaskName = FTask.ActTaskName;
        Destination = FTask.Destination;
        Sources = FTask.SourceDirs.size();
        // Written before During, so that this line stands above the line of an exception in the
        // log.
        FLog.WriteToLog(1, u"  the run"_s);
        if (During)
            During();
        return Result;
    }

private:
    TTaskData& FTask;
    TTaskLog& FLog;
    QString FPreparedZipName;
    QThread::Priority FPreparedPriority = QThread::InheritPriority;
};

// An editor that counts the rescans asked of it.
class TScanningEditor : public TTaskEditorServices
{
public:
    QStringList Scanned;
    int StatusShown = 0;
    // Notes the path only. The entry's stored numbers stay as they are, so a changed SyncCount
    // after a scan does not come from here.
    void ScanSourceDir(TExtensionList& entry) override { Scanned << entry.SPath; }
    void ShowStatus(const QString& title, const QString&) override
    {
        // A call with an empty title is not counted as a status shown.
        if (!title.isEmpty())
            ++StatusShown;
    }
};

// The lines of a log file without its byte-order mark.
QStringList FileLines(const QString& file)
{
    QFile f(file);
    // A file that is missing or cannot be read gives an empty list, so a test that counts lines
    // fails on it without a separate check.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList lines = text.split(u"\r\n"_s);
    // The line break at the end of the file leaves one empty piece, and just that one is removed.
    // "a\r\n\r\n" splits into "a", "" and "", and the result is "a" and "": the empty line written
    // when a log is closed stays visible.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray FileBytes(const QString& file)
{
    QFile f(file);
    // An unreadable file gives an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString DateTimeText()
{
    // The fixed time in the form that the log's start and error lines carry.
    return TaskDateTimeText(DateTimeFromQDateTime(Clock));
}

// The members depend on each other in the order of their declaration: Log takes Main, Runner takes
// Task and Log, and Entry takes them all. Changing the order would hand out references to objects
// that do not exist yet.
class RunEntryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Everything that the lines below overwrite is saved first; a new program-wide value set
        // here needs its line in TearDown too.
        FSettings = ProgramSettings;
        FProgramLog = ProgramLogName;
        FTaskDir = ActiveTaskDir;
        FVersion = PrgVersion;
        FErrorCount = ErrorCount;
        FExitStatus = LastExitStatus;
        FFailedTask = FailedTask;
        ProgramSettings.Directories.LogDir = Path(u"logs"_s);
        ProgramSettings.LogSettings.LogSize = 1000;
        ProgramSettings.LogSettings.MailLogPrefix = u"QV"_s;
        // The 7 is the delay that the tests expect of a box that closes itself.
        ProgramSettings.ViewSettings.AutoWaitTime = 7;
        ProgramLogName = Path(u"logs/Qarvon.log"_s);
        // The folder "logs" is not created here, so a log found in it also shows that its folder
        // was made when it was needed.
        QDir().mkpath(Path(u"tasks"_s));
        QDir().mkpath(Path(u"src"_s));
        QDir().mkpath(Path(u"dest"_s));
        ActiveTaskDir = Path(u"tasks/"_s);
        // Name and version appear in the first line of a log, and the name also in front of an
        // entry of the event log.
        PrgVersion.InternalName = u"Quillon"_s;
        PrgVersion.Version = u"6.1.2.3"_s;
        ErrorCount = 0;
        LastExitStatus = 0;
        FailedTask = 0;
        // The log and the placeholders each have a clock of their own, and both are set to the
        // same time. Waiting is replaced by nothing, so no test is held up by it.
        Log.Now = [] { return Clock; };
        Log.Wait = [](int) {};
        SetPlaceholderClock([] { return Clock; });
    }

    void TearDown() override
    {
        // The placeholder clock is program-wide as well; an empty function takes the fixed time
        // away from later tests.
        SetPlaceholderClock({});
        ProgramSettings = FSettings;
        ProgramLogName = FProgramLog;
        ActiveTaskDir = FTaskDir;
        PrgVersion = FVersion;
        ErrorCount = FErrorCount;
        LastExitStatus = FExitStatus;
        FailedTask = FFailedTask;
    }

    QString Path(const QString& sub) const { return Dir.filePath(sub); }

    // A task file as an older version wrote it (UTF-16 with byte-order mark), with one source.
    QString WriteTask(const QString& name, const QString& global, const QString& dir000 = {})
    {
        const QString file = Path(u"tasks/"_s + name);
        // The standard destination is added only when the caller's text has none, as the section
        // would otherwise hold the key twice. Without it an empty line stays in its place.
        const QString dest
            = global.contains(u"Destination="_s) ? QString() : u"Destination="_s + Path(u"dest"_s);
        // The stored count of 4 is the base of the later checks: a recorded run makes it 5, an
        // unrecorded one leaves it. The file count and byte count are there so that the entry has
        // statistics.
        WriteWithPython(
            file,
            u"[Global]\n%1\nBackupCount=4\nDirCount=1\n%2\n"
            "[Dir000]\nSource=%3\nFileCount=3\nByteCountH=0\nByteCountL=300\n%4\n"_s.arg(
                dest, global, Path(u"src"_s), dir000),
            u"utf-16"_s);
        return file;
    }

    // Keys of the task file as python's configparser reads it.
    QString ReadKey(const QString& file, const QString& section, const QString& key)
    {
        const QByteArray out
            = test::RunTool(test::Python,
                            {u"-c"_s,
                             u"import configparser, sys\n"
                             "c = configparser.ConfigParser(interpolation=None)\n"
                             "c.optionxform = str\n"
                             "c.read_string(open(sys.argv[1], 'rb').read().decode('utf-16'))\n"
                             "print(c.get(sys.argv[2], sys.argv[3], fallback='<none>'))\n"_s,
                             file, section, key});
        return QString::fromUtf8(out).trimmed();
    }

    QTemporaryDir Dir;
    test::TScriptedPromptService Prompts;
    TTaskData Task;
    TEntryMainWindow Main;
    TTaskLog Log {Main};
    TRunnerDouble Runner {Task, Log};
    TRunEntry Entry {Task, Log, Runner, Main, ProgramSettings};

private:
    TQvSettings FSettings;
    QString FProgramLog;
    QString FTaskDir;
    TFileVersionInfo FVersion;
    int FErrorCount = 0;
    int FExitStatus = 0;
    int FFailedTask = 0;
};

// --- A task file that is not there

TEST_F(RunEntryTest, MissingTaskFileInQuietModeGoesToTheDefaultLogAndTheEventLog)
{
    // The path lies in the task folder but no file is written there.
    const QString gone = Path(u"tasks/weekly.buj"_s);
    test::TEventLogSink events;
    Main.EventLog = true;
    EXPECT_EQ(Entry.DoBackupJob(0, iaQuiet, QThread::LowPriority, gone), brError);

    EXPECT_EQ(Runner.Calls, 0);
    EXPECT_TRUE(Prompts.Messages.empty()) << "no box in the quiet mode";
    EXPECT_TRUE(Main.Icons.isEmpty());
    ASSERT_EQ(Main.Codes.size(), 1u);
    // The missing task is reported with its own exit code and slot 0.
    EXPECT_EQ(Main.Codes[0], std::make_pair(int(exTaskNotFound), 0));
    EXPECT_EQ(LastExitStatus, exTaskNotFound);
    const QStringList lines = FileLines(ProgramLogName);
    // Four lines: the heading, the start, the error, and the empty line that closing the log adds.
    ASSERT_EQ(lines.size(), 4) << Str(lines.join(u'\n'));
    EXPECT_TRUE(lines[0].startsWith(u"Quillon"_s)) << Str(lines[0]);
    EXPECT_TRUE(lines[0].endsWith(u"(6.1.2.3) [01] - Data backup"_s)) << Str(lines[0]);
    // A task in the task folder is named relative to it.
    EXPECT_EQ(lines[1], u"  ==> Start: "_s + DateTimeText() + u" - Backup task: weekly.buj"_s);
    EXPECT_EQ(lines[2], u"  *** "_s + DateTimeText() + u" - File not found: "_s + gone);
    EXPECT_EQ(lines[3], QString());
    // The sink's whole text is compared, so this is also the only event.
    EXPECT_EQ(events.Entries(), u"Quillon: error [14] Backup task not found: "_s + gone + u'\n');
    const QStringList errors = FileLines(Path(u"logs/QvErrors.log"_s));
    ASSERT_EQ(errors.size(), 4);
    // The error log repeats the start line of the default log but has its own wording for the
    // error in the line after it.
    EXPECT_EQ(errors[1], lines[1]);
    EXPECT_EQ(errors[2], u"  *** Task not found!"_s);
    EXPECT_FALSE(Log.fProt.IsOpen());

    // Without the event source nothing is written in its place, and still no box comes.
    Main.EventLog = false;
    EXPECT_EQ(Entry.DoBackupJob(0, iaQuiet, QThread::LowPriority, gone), brError);
    // Each entry ends with a line break, so the count of 1 means that the second run added none.
    EXPECT_EQ(events.Entries().count(u'\n'), 1);
    EXPECT_TRUE(Prompts.Messages.empty());
}

TEST_F(RunEntryTest, MissingTaskFileShowsABoxThatClosesItselfWhenNobodyIsAsked)
{
    // Outside the task folder on purpose, so that the start line cannot shorten the path.
    const QString gone = Path(u"elsewhere/daily.buj"_s);
    // Modes that ask somebody wait for an answer and have no delay. The others get the
    // AutoWaitTime of 7 from SetUp, so that an unattended run goes on.
    const struct
    {
        TInteraction Mode;
        int Delay;
    } cases[] = {{iaPrompt, 0}, {iaErrorPrompt, 0}, {iaDelay, 7}, {iaQuietError, 7}, {iaNone, 7}};
    test::TEventLogSink events;
    Main.EventLog = true;
    for (const auto& c : cases) {
        // The list is emptied for each mode, so the size of 1 and Messages[0] belong to this call.
        Prompts.Messages.clear();
        EXPECT_EQ(Entry.DoBackupJob(0, c.Mode, QThread::NormalPriority, gone), brError);
        ASSERT_EQ(Prompts.Messages.size(), 1u) << c.Mode;
        EXPECT_EQ(Prompts.Messages[0].Msg, u"File\r\n\""_s + gone + u"\"\r\nnot found!"_s);
        EXPECT_EQ(Prompts.Messages[0].Type, mdtError);
        EXPECT_EQ(Prompts.Messages[0].Delay, c.Delay) << c.Mode;
    }
    EXPECT_TRUE(events.Entries().isEmpty()) << "the event takes the box's place only in iaQuiet";
    // Outside the task folder the start line names the full path.
    EXPECT_TRUE(FileLines(ProgramLogName)
                    .contains(u"  ==> Start: "_s + DateTimeText() + u" - Backup task: "_s + gone));
    EXPECT_EQ(Runner.Calls, 0);
}

TEST_F(RunEntryTest, MissingTaskFileOfASlotNamesTheSlot)
{
    const QString gone = Path(u"tasks/gone.buj"_s);
    // Slots count from 1 but the names from 0: slot 3 takes the name at index 2, "Weekly".
    Entry.SlotTaskNames = {u"Daily"_s, u"Photos"_s, u"Weekly"_s};
    EXPECT_EQ(Entry.DoBackupJob(3, iaPrompt, QThread::NormalPriority, gone), brError);
    const QStringList lines = FileLines(ProgramLogName);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[1], u"  ==> Start: "_s + DateTimeText() + u" - Automatic backup 3: Weekly"_s);
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    // The slot is also named in front of the message in the box, by number and without the task's
    // name.
    EXPECT_EQ(Prompts.Messages[0].Msg,
              u"Automatic backup 3: File\r\n\""_s + gone + u"\"\r\nnot found!"_s);
    EXPECT_EQ(Main.Codes, (std::vector<std::pair<int, int>> {{exTaskNotFound, 3}}));
    // The number of the slot is kept program-wide along with the exit code.
    EXPECT_EQ(FailedTask, 3);
}

// --- A task file that cannot be read

// The locator of a medium whose prompt was closed: the reader stops.
class TClosedPromptLocator : public TSourceLocator
{
public:
    int LocateSourceDir(const QString& path, const QString&, bool, QString& dir) override
    {
        // The path is handed back unchanged; the return value alone tells the reader that the
        // search was cancelled.
        dir = path;
        return ERROR_CANCELLED;
    }
};

TEST_F(RunEntryTest, UnreadableTaskOpensNoLogAndLeavesTheExitStatus)
{
    // The task names a log of its own, so the check further down can show that not even this one
    // was opened.
    const QString file = WriteTask(u"stick.buj"_s, u"LogName=Stick.log\nLogFile=2"_s);
    TClosedPromptLocator locator;
    Task.SetLocator(&locator);
    // The task before in a list failed; its failure is recorded once, not again here.
    LastExitStatus = exSourceNotFound;
    EXPECT_EQ(Entry.DoBackupJob(2, iaQuietError, QThread::NormalPriority, file), brError);
    // The locator is a local object while Task belongs to the fixture, so it must be detached
    // before the test ends.
    Task.SetLocator(nullptr);

    EXPECT_EQ(Runner.Calls, 0);
    EXPECT_TRUE(Main.Codes.empty());
    EXPECT_EQ(LastExitStatus, exSourceNotFound);
    // Neither the task's log nor the default log nor the error log may appear, unlike for a task
    // file that is missing.
    EXPECT_FALSE(QFileInfo::exists(Path(u"logs/Stick.log"_s)));
    EXPECT_FALSE(QFileInfo::exists(ProgramLogName));
    EXPECT_FALSE(QFileInfo::exists(Path(u"logs/QvErrors.log"_s)));
    EXPECT_EQ(ErrorCount, 0);
    // A quiet run's icon stops animating.
    EXPECT_EQ(Main.Icons, (QStringList {u"start B"_s, u"stop"_s}));
}

// A task file that is there but cannot be read is a task the run cannot find: exit status 1
// and the lines of a missing task in the default log and "QvErrors.log", also when nobody saw
// a box. Only the modes that may show one get the reader's box; the quiet ones wait for nobody.
TEST_F(RunEntryTest, UnreadableTaskFileIsRecordedAsNotFound)
{
    if (test::RanAsNobody())
        return;
    const QString locked = WriteTask(u"locked.buj"_s, u"LogName=Locked.log"_s);
    // Mode 0 takes away all rights to the file, also from its owner; only a superuser could still
    // read it.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    const QString pipe = Path(u"tasks/pipe.buj"_s);
    // Opening a pipe for reading normally blocks until somebody writes to it. Nobody does here, so
    // a run that opened it that way would hang and the test would not end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The prompting modes and iaDelay get one box, the two quiet modes none. All cases must still
    // leave the same codes and log lines.
    const struct
    {
        QString File;
        TInteraction Mode;
        size_t Boxes;
    } cases[] = {{locked, iaPrompt, 1},     {locked, iaDelay, 1}, {locked, iaQuiet, 0},
                 {locked, iaQuietError, 0}, {pipe, iaQuiet, 0},   {pipe, iaErrorPrompt, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.File) + " " + std::to_string(c.Mode));
        Prompts.Messages.clear();
        Main.Codes.clear();
        LastExitStatus = exOK;
        // Both logs are removed before each case, so the four lines counted below come from a
        // single run.
        QFile::remove(ProgramLogName);
        QFile::remove(Path(u"logs/QvErrors.log"_s));
        EXPECT_EQ(Entry.DoBackupJob(0, c.Mode, QThread::NormalPriority, c.File), brError);
        EXPECT_EQ(Runner.Calls, 0);
        ASSERT_EQ(Prompts.Messages.size(), c.Boxes);
        if (c.Boxes > 0) {
            EXPECT_EQ(Prompts.Messages[0].Msg, u"Could not read from file:\r\n"_s + c.File);
        }
        EXPECT_EQ(Main.Codes, (std::vector<std::pair<int, int>> {{exTaskNotFound, 0}}));
        const QStringList lines = FileLines(ProgramLogName);
        ASSERT_EQ(lines.size(), 4) << Str(lines.join(u'\n'));
        EXPECT_EQ(lines[1],
                  u"  ==> Start: "_s + DateTimeText() + u" - Backup task: "_s
                      + QFileInfo(c.File).fileName());
        EXPECT_EQ(lines[2],
                  u"  *** "_s + DateTimeText() + u" - Could not read from file: "_s + c.File);
        const QStringList errors = FileLines(Path(u"logs/QvErrors.log"_s));
        ASSERT_EQ(errors.size(), 4);
        EXPECT_EQ(errors[2], u"  *** Task not found!"_s);
        // The task could not be read, so its LogName is unknown and the lines go to the default
        // log instead.
        EXPECT_FALSE(QFileInfo::exists(Path(u"logs/Locked.log"_s)));
    }
}

// --- The run and its run status

TEST_F(RunEntryTest, AGoodRunGetsItsLogAndArchiveNameAndWritesItsRunStatus)
{
    // With its counts and SyncCount=5 the entry has complete statistics, so it is not scanned
    // before the run; the same 5 is found again at the end.
    const QString file = WriteTask(
        u"daily.buj"_s, u"LogName=Daily.log\nLogFile=2\nZipName=Data-%date%"_s, u"SyncCount=5"_s);
    Runner.During = [&] {
        Task.SourceDirs[0]->ICount = 12;
        // The number does not fit into 32 bits: 5000000000 is 1 * 4294967296 + 705032704, so the
        // high part that is read back below must be 1.
        Task.SourceDirs[0]->IBytes = 5000000000;
        Task.RunStartTime = DateTimeFromQDateTime(Clock);
    };
    EXPECT_EQ(Entry.DoBackupJob(0, iaDelay, QThread::LowestPriority, file), brOK);

    ASSERT_EQ(Runner.Calls, 1);
    EXPECT_EQ(Runner.Nr, 0);
    EXPECT_EQ(Runner.TaskPath, file);
    EXPECT_EQ(Runner.InterAct, iaDelay);
    EXPECT_EQ(Runner.ActTaskName, file);
    EXPECT_EQ(Runner.Destination, Path(u"dest"_s));
    EXPECT_EQ(Runner.Sources, 1u);
    EXPECT_EQ(Runner.LogMode, 2);
    EXPECT_EQ(Runner.LogFile, Path(u"logs/Daily.log"_s));
    EXPECT_EQ(Runner.ZipName, u"Data-2024-03-05.zip"_s);
    EXPECT_EQ(Runner.Priority, QThread::LowestPriority);
    EXPECT_TRUE(Entry.DoBackup);
    EXPECT_TRUE(Main.Icons.isEmpty()) << "only quiet runs animate the icon";

    // The stored 4 plus this run.
    EXPECT_EQ(ReadKey(file, u"Global"_s, u"BackupCount"_s), u"5"_s);
    // LastBackup is taken from the RunStartTime that the runner set during the run.
    EXPECT_EQ(ReadKey(file, u"Global"_s, u"LastBackup"_s), u"2024-03-05 14:30:00"_s);
    EXPECT_EQ(ReadKey(file, u"Dir000"_s, u"FileCount"_s), u"12"_s);
    EXPECT_EQ(ReadKey(file, u"Dir000"_s, u"ByteCountH"_s), u"1"_s);
    EXPECT_EQ(ReadKey(file, u"Dir000"_s, u"SyncCount"_s), u"5"_s);
    // The log was closed after the run: its last line is the empty one of closing.
    EXPECT_FALSE(Log.fProt.IsOpen());
    EXPECT_EQ(FileLines(Path(u"logs/Daily.log"_s)), (QStringList {u"  the run"_s, QString()}));
}

TEST_F(RunEntryTest, AFailedRunAndARunFromAReplacementSourceLeaveTheTaskFile)
{
    // An error alone keeps the run from being recorded, and so does a replacement source, even
    // when the run itself ended well or asks for a shutdown.
    const struct
    {
        TBuResult Result;
        bool Replaced;
    } cases[] = {{brError, false}, {brOK, true}, {brShutdown, true}};
    for (const auto& c : cases) {
        const QString file = WriteTask(u"keep.buj"_s, u"LogName=Keep.log"_s);
        const QByteArray before = FileBytes(file);
        Task.ReplSourceDir = c.Replaced ? Path(u"dest"_s) : QString();
        Runner.Result = c.Result;
        // A changed file count gives the task something new to save, so a status written by
        // mistake would show in the bytes of the file.
        Runner.During = [&] { Task.SourceDirs[0]->ICount = 99; };
        EXPECT_EQ(Entry.DoBackupJob(0, iaPrompt, QThread::NormalPriority, file), c.Result);
        EXPECT_EQ(FileBytes(file), before) << c.Result << c.Replaced;
        EXPECT_EQ(ReadKey(file, u"Global"_s, u"BackupCount"_s), u"4"_s);
    }
    Task.ReplSourceDir.clear();
}

TEST_F(RunEntryTest, LogNameHoldsTheTaskNameAndTheExpandedDestination)
{
    // The third case takes its destination from this variable, which tests that a placeholder
    // inside the destination is expanded too.
    const test::TEnvVar var("QV_RUN_ENTRY_DEST", Path(u"dest"_s));
    const struct
    {
        const char16_t* Global;
        QString Expected;
    } cases[] = {
        {u"LogName=%taskname%-run.log\nLogFile=2", Path(u"logs/named-run.log"_s)},
        {u"LogName=%dest%/%taskname%.log\nLogFile=2", Path(u"dest/named.log"_s)},
        // The destination's own placeholders are expanded before it names the log's folder.
        {u"LogName=%dest%/x.log\nLogFile=2\nDestination=%evar(QV_RUN_ENTRY_DEST)%/%year%",
         Path(u"dest/2024/x.log"_s)},
        // An FTP destination gives no local folder: the program's log is used.
        {u"LogName=%dest%/x.log\nLogFile=2\nFtpBackup=1", Path(u"logs/Qarvon.log"_s)},
    };
    // The folder that the third case arrives at with %year% and the fixed clock.
    QDir().mkpath(Path(u"dest/2024"_s));
    for (const auto& c : cases) {
        const QString file = WriteTask(u"named.buj"_s, QString::fromUtf16(c.Global));
        Entry.DoBackupJob(0, iaNone, QThread::NormalPriority, file);
        EXPECT_EQ(Runner.LogFile, c.Expected) << Str(QString::fromUtf16(c.Global));
        EXPECT_EQ(Runner.LogMode, 2);
    }
}

TEST_F(RunEntryTest, StaleStatisticsAreScannedAgainBeforeTheRun)
{
    TScanningEditor editor;
    Task.SetEditor(&editor);
    // No statistics stored: stale.
    const QString file = WriteTask(u"stale.buj"_s, QString(), QString());
    WriteWithPython(
        file,
        u"[Global]\nDirCount=2\n[Dir000]\nSource=%1\nSyncCount=5\n"
        "[Dir001]\nSource=%1\nFileCount=1\nByteCountH=0\nByteCountL=1\nEnabled=0\n"_s.arg(
            Path(u"src"_s)),
        u"utf-16"_s);
    // The first entry has no counts and is stale. The second has them and is not even selected,
    // but is scanned as well because it comes after a stale one.
    Entry.DoBackupJob(0, iaPrompt, QThread::NormalPriority, file);
    EXPECT_EQ(editor.Scanned.size(), 2) << "the later entries are rebuilt too";
    // The stored 5 is gone after the scan, so the old synchronisation count no longer applies.
    EXPECT_EQ(Task.SourceDirs[0]->SyncCount, 0u);
    EXPECT_EQ(editor.StatusShown, 1);

    // A task that rescans before each run: every selected one, and quiet runs show no status.
    editor.Scanned.clear();
    editor.StatusShown = 0;
    // Both entries have complete statistics now, so the scan is caused by ScanDirectories alone
    // and not by missing numbers.
    WriteWithPython(file,
                    u"[Global]\nDirCount=2\nScanDirectories=1\n[Dir000]\nSource=%1\nFileCount=1\n"
                    "ByteCountH=0\nByteCountL=1\nSyncCount=5\n[Dir001]\nSource=%1\nFileCount=1\n"
                    "ByteCountH=0\nByteCountL=1\n"
                    "Enabled=0\nSyncCount=5\n"_s.arg(Path(u"src"_s)),
                    u"utf-16"_s);
    Entry.DoBackupJob(0, iaQuiet, QThread::NormalPriority, file);
    EXPECT_EQ(editor.Scanned.size(), 1);
    EXPECT_EQ(Task.SourceDirs[0]->SyncCount, 0u);
    // The entry that is not selected is left out of this scan and keeps its count, other than in
    // the first part.
    EXPECT_EQ(Task.SourceDirs[1]->SyncCount, 5u);
    EXPECT_EQ(editor.StatusShown, 0);
    // The editor is a local object and Task outlives it, so the pointer is taken back.
    Task.SetEditor(nullptr);
}

// --- Exceptions of the run

TEST_F(RunEntryTest, AnExceptionOfTheRunIsLoggedAndTheNextTaskStillRuns)
{
    // One case for each kind of exception: the program's own, a standard one, and a thrown value
    // that carries no text and so gets a line without brackets.
    const struct
    {
        std::function<void()> Throw;
        QString Line;
    } cases[] = {
        {[] { throw EQvError(u"Disk full"_s); },
         u"  *** Unexpected error during backup (Disk full)"_s},
        {[] { throw std::runtime_error("bad state"); },
         u"  *** Unexpected error during backup (bad state)"_s},
        {[] { throw 17; }, u"  *** Unexpected error during backup"_s},
    };
    for (const auto& c : cases) {
        // The file is written anew for each case, and its bytes are kept to show later that a
        // broken run changes nothing in it.
        const QString file = WriteTask(u"boom.buj"_s, u"LogName=Boom.log\nLogFile=258"_s);
        const QByteArray before = FileBytes(file);
        Main.Codes.clear();
        Main.Icons.clear();
        LastExitStatus = exOK;
        Runner.Result = brOK;
        Runner.During = c.Throw;
        EXPECT_EQ(Entry.DoBackupJob(1, iaQuiet, QThread::NormalPriority, file), brError);
        // The exception itself does not leave DoBackupJob; it becomes this exit code, reported
        // with the slot.
        EXPECT_EQ(Main.Codes, (std::vector<std::pair<int, int>> {{exRunErrors, 1}}));
        EXPECT_EQ(LastExitStatus, exRunErrors);
        EXPECT_FALSE(Log.fProt.IsOpen()) << "the log is closed all the same";
        EXPECT_EQ(Log.CurrentLogMode(), 0);
        EXPECT_EQ(Main.Icons, (QStringList {u"start B"_s, u"stop"_s}));
        // The line written before the exception is kept, the error follows it, and the empty line
        // shows a regular close.
        EXPECT_EQ(FileLines(Path(u"logs/Boom.log"_s)),
                  (QStringList {u"  the run"_s, c.Line, QString()}));
        EXPECT_EQ(FileBytes(file), before);
        EXPECT_TRUE(
            FileLines(Path(u"logs/QvErrors.log"_s)).contains(u"  *** Errors during backup!"_s));
    }
    // The next task of the list runs as usual.
    Runner.During = nullptr;
    const QString next = WriteTask(u"next.buj"_s, u"LogName=Next.log"_s);
    EXPECT_EQ(Entry.DoBackupJob(2, iaQuiet, QThread::NormalPriority, next), brOK);
    EXPECT_EQ(ReadKey(next, u"Global"_s, u"BackupCount"_s), u"5"_s);
}

// --- Destination text and archive names

TEST_F(RunEntryTest, ArchiveNamesFromPatternsAndTheCommandLine)
{
    Task.BackupCount = 4;
    // ".zip" is added unless the name already ends with it in any case: "Archive.ZIP" stays, while
    // "Archive.zip.old" gets a second one because only the end counts. An empty pattern gives a
    // standard name with the date, and a slash in the pattern stays, so "%year%/%month%" names
    // 03.zip in the folder 2024.
    const struct
    {
        const char16_t* Pattern;
        const char16_t* Name;
    } cases[] = {
        {u"", u"QV-Zip-2024-03-05.zip"},
        {u"Archive", u"Archive.zip"},
        {u"Archive.ZIP", u"Archive.ZIP"},
        {u"Archive.zip.old", u"Archive.zip.old.zip"},
        {u"Data-%date%", u"Data-2024-03-05.zip"},
        {u"%year%/%month%", u"2024/03.zip"},
        // Without a source there is no label.
        {u"Vol-%volume%", u"Vol-.zip"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeZipName(Task, QString::fromUtf16(c.Pattern)), QString::fromUtf16(c.Name))
            << Str(QString::fromUtf16(c.Pattern));

    // The name given on the command line takes the place of the task's pattern.
    const QString file = WriteTask(u"zip.buj"_s, u"ZipName=Task-%date%"_s);
    // The given name goes through the same completion as a pattern: "Given" becomes "Given.zip".
    Entry.CmdZip = u"Given"_s;
    Entry.DoBackupJob(0, iaNone, QThread::NormalPriority, file);
    EXPECT_EQ(Runner.ZipName, u"Given.zip"_s);
    // With an empty CmdZip the pattern from the task file counts again.
    Entry.CmdZip.clear();
    Entry.DoBackupJob(0, iaNone, QThread::NormalPriority, file);
    EXPECT_EQ(Runner.ZipName, u"Task-2024-03-05.zip"_s);
}

TEST_F(RunEntryTest, DestinationTextAndTheLabelOfTheFirstSource)
{
    test::TFakeMounts mounts;
    mounts.AddStandardDisks();
    // The label belongs to the device and not to the folder, so it takes this entry and the mount
    // of the same device below to get from a path to "STICK".
    mounts.AddLabel(u"STICK"_s, u"sdc1"_s);
    const QString stick = mounts.Folder(u"stick"_s);
    mounts.Mount(stick, u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
    QDir().mkpath(stick + u"/docs"_s);

    TTaskData task;
    task.BackupCount = 3;
    task.Destination = u"/backup/%volume%/%v#2%"_s;
    // The counter's text is computed and not written out, so the checks below depend only on where
    // it is put and on the count of 3.
    const QString counter = ExpandDatePlaceholders(u"%v#2%"_s, 3);
    // Without a source the label is empty, and the destination keeps both slashes around it:
    // "/backup//".
    EXPECT_EQ(GetFirstSourceLabel(task), QString());
    EXPECT_EQ(ExpandDestinationText(task), u"/backup//"_s + counter);
    auto e = std::make_unique<TExtensionList>(task.DefaultPeriod(), sdmNormal);
    e->VPath = e->SPath = stick + u"/docs"_s;
    // The entry now belongs to the task and e is empty, so the later change has to go through
    // SourceDirs.
    task.SourceDirs.push_back(std::move(e));
    EXPECT_EQ(GetFirstSourceLabel(task), u"STICK"_s);
    EXPECT_EQ(ExpandDestinationText(task), u"/backup/STICK/"_s + counter);
    // Archive names use the same label and counter as the destination text.
    EXPECT_EQ(MakeZipName(task, u"%volume%-%v#2%"_s), u"STICK-"_s + counter + u".zip"_s);
    // A source whose drive cannot be read gives no label.
    task.SourceDirs.front()->VPath = u":ABSENT:/docs"_s;
    EXPECT_EQ(GetFirstSourceLabel(task), QString());
    EXPECT_EQ(ExpandDestinationText(task), u"/backup//"_s + counter);
    task.BuFtp = true;
    // An FTP task has no local destination text, whatever its Destination holds; this is why a log
    // name with %dest% falls back to the program's log there.
    EXPECT_EQ(ExpandDestinationText(task), QString());
}

} // namespace
} // namespace qv
