// The entries of cleanup as program control calls them: the unattended run of a task file over
// the program's runs on real folders (the exit status of each outcome, the log lines, what is
// left of the tree), the run's flags, icon, keep-awake, log and mail over scripted runs, the
// tool entries chained before the verify ones, the dialog made once and its settings written
// once.
#include "maintenance/CleanupEntries.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "base/IniFileUtils.h"
#include "base/QvUtils.h"
#include "engine/BackupRun.h"
#include "maintenance/CleanupEngine.h"
#include "maintenance/CleanupRuns.h"
#include "maintenance/CleanupSettings.h"
#include "maintenance/CleanupSetup.h"
#include "platform/LoginService.h"
#include "restore/RestoreEngine.h"
#include "restore/RestoreSetup.h"
#include "services/ExtFtp.h"
#include "shell/MainProgram.h"
#include "shell/ToolEntries.h"

#include "LoginServiceDouble.h"
#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <optional>
#include <stdexcept>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

// Collects what the mail reports of a run were given. It belongs to the host and not to the
// report, so the values can still be read after the run has dropped its report object. The tables
// assign an empty record before each case, so Sends then counts the mails of that case alone.
struct TMailRecord
{
    int Inits = 0;
    int Sends = 0;
    TMailMode Mode = mmNone;
    QString Header;
    QString Action;
    QString Subject;
    QString Summary;
    QString Status;
    bool Error = false;
};

// Writes into a record owned elsewhere, which has to outlive the report. A second SendMail
// overwrites the text fields of the first and only the counters add up, so a test reads the last
// mail's texts together with the number of mails.
class TRecordingMail : public TRunMailReport
{
public:
    explicit TRecordingMail(TMailRecord& record)
        : FRecord(record)
    {
    }
    void InitMail(TMailMode mode, TDateTime startTime, const QString& action,
                  const QString& header) override
    {
        // The base still gets the call, so the state it keeps for the report is set up as in a
        // real run. SendMail below does not call the base: it records and stops there.
        TRunMailReport::InitMail(mode, startTime, action, header);
        ++FRecord.Inits;
        FRecord.Action = action;
        FRecord.Header = header;
    }
    void SendMail(TMailMode mode, const TMailData&, TDateTime, TDateTime, const QString&,
                  const QString& subjectPrefix, const QString& summary, const QString& status,
                  bool error, TInteraction) override
    {
        ++FRecord.Sends;
        FRecord.Mode = mode;
        FRecord.Subject = subjectPrefix;
        FRecord.Summary = summary;
        FRecord.Status = status;
        FRecord.Error = error;
    }

private:
    TMailRecord& FRecord;
};

// Records the icon calls in order, as "start C" for series C and "stop" at the end. The exit code
// is dropped here because TRecordingHost keeps it in its own Code.
class TRecordingMain : public TMainWindowServices
{
public:
    QStringList Calls;
    void SetExitCode(int, int) override { }
    void StartIconAnimate(QChar series) override { Calls << u"start "_s + series; }
    void StopIconAnimate(bool) override { Calls << u"stop"_s; }
};

// The host keeps the system awake as the program does (the logind inhibitor) and records it.
class TRecordingHost : public TRestoreHost
{
public:
    // Holds -1 until something sets a status. The tables do not reset it between cases, so a run
    // that sets no status shows the value of the case before and fails wherever the next row
    // expects another one.
    int Code = -1;
    QStringList Awake;
    TMailRecord Mail;
    TRecordingMain Main;
    QStringList Actions;

    TMainWindowServices& RunServices() override { return Main; }
    int ExitCode() const override { return Code; }
    void SetExitCode(int code) override { Code = code; }
    // Records the switch and then passes it to the base. Both halves are needed: Awake shows the
    // order of the calls, and the forwarded call is what reaches the login service double, where
    // the inhibitor itself is checked.
    void KeepAwake(bool on) override
    {
        Awake << (on ? u"on"_s : u"off"_s);
        TRestoreHost::KeepAwake(on);
    }
    // Keeps the numeric value of the result. The scripted table expects this list to stay empty
    // after an unattended run.
    void PerformAction(TBuResult result) override { Actions << QString::number(int(result)); }
    std::unique_ptr<TRunMailReport> MakeMailReport(TRunLog&) override
    {
        // Each report made here writes into the same Mail member, so a test finds the mail of the
        // run and that of the entry in one place.
        return std::make_unique<TRecordingMail>(Mail);
    }
};

// The scan's status window of a person who pressed Cancel.
class TCancelledStatus : public TRestoreStatusView
{
public:
    // Stopped() answers with this flag from the first time it is asked, so a scan with Cancel set
    // ends without deleting, however few folders the tree has.
    bool Cancel = false;
    bool Stopped() const override { return Cancel; }
    void ProcessMessages() override { }
};

// The program's runs, with the status window the test controls.
class TWatchedRuns : public TProgramCleanupRuns
{
public:
    TCancelledStatus Status;
    TBuResult RunLocalCleanup(TCleanupEngine& engine, TRestoreHost& host, bool Prompt, bool Quiet,
                              int Wait, QString& Missing) override
    {
        // The engine gets a bare pointer to a member of this object, so it is handed over just
        // before the run and taken back after it. The run itself is the program's own; only the
        // window differs.
        engine.SetStatusView(&Status);
        const TBuResult result
            = TProgramCleanupRuns::RunLocalCleanup(engine, host, Prompt, Quiet, Wait, Missing);
        engine.SetStatusView(nullptr);
        return result;
    }
};

// Runs that answer as scripted and keep how they were called.
class TScriptedRuns : public TCleanupRuns
{
public:
    TBuResult Result = brOK;
    // Empty means that the run leaves no exit status, so the entry has to find one itself. With a
    // value, Answer writes it to the host as a run that reports its own outcome would.
    std::optional<int> SetsExit;
    // The folder the local run names as not found, handed back through its last parameter. Empty
    // names none, and then the entry falls back on the task's directory in its message.
    QString Missing;
    bool Connects = true;
    bool Throws = false;
    QStringList Calls;
    // Set by the fixture's SetUp. Answer dereferences it whenever SetsExit has a value, so it must
    // be set before such a run.
    TRecordingHost* Host = nullptr;
    // Called with the engine in the middle of a run, which lets a test look at state that exists
    // just then, such as the loaded options or a held inhibitor. It may be empty.
    std::function<void(TCleanupEngine&)> During;

    TBuResult RunLocalCleanup(TCleanupEngine& engine, TRestoreHost&, bool Prompt, bool Quiet,
                              int Wait, QString& missing) override
    {
        Calls << Call(u"local"_s, Prompt, Quiet, Wait);
        missing = Missing;
        return Answer(engine);
    }
    TBuResult RunFtpCleanup(TCleanupEngine& engine, TRestoreHost&, bool Prompt, bool Quiet,
                            int Wait) override
    {
        Calls << Call(u"ftp"_s, Prompt, Quiet, Wait);
        // The client must be in the engine before the FTP run starts, because the run takes it
        // from there and has no parameter for it.
        EXPECT_NE(engine.FTP, nullptr);
        return Answer(engine);
    }
    // Hands out a client that was never connected, so no server is needed. On failure the pointer
    // stays null, and the entry is expected not to start the FTP run.
    bool ConnectFtp(const TFtpParams&, std::unique_ptr<TExtFtp>& ftp) override
    {
        Calls << u"connect"_s;
        if (Connects)
            ftp = std::make_unique<TExtFtp>();
        return Connects;
    }

private:
    // The order matters: During sees the engine first, then the exception leaves before a status
    // is set or a result returned. A raising run therefore leaves the entry with nothing but the
    // exception to report from.
    TBuResult Answer(TCleanupEngine& engine)
    {
        if (During)
            During(engine);
        if (Throws)
            throw std::runtime_error("volume vanished");
        if (SetsExit)
            Host->Code = *SetsExit;
        return Result;
    }
    // Names only the flags that are set, so a missing word is a checked value too: prompt false,
    // quiet true and wait 5 give "local quiet wait 5", and both flags false give "local wait 5".
    static QString Call(const QString& what, bool prompt, bool quiet, int wait)
    {
        return what + (prompt ? u" prompt"_s : QString()) + (quiet ? u" quiet"_s : QString())
            + u" wait "_s + QString::number(wait);
    }
};

// The login service is a global pointer. The destructor clears it, so the next test does not find
// a pointer to a double that is gone.
class TLoginScope
{
public:
    explicit TLoginScope(TLoginService& service) { SetLoginService(&service); }
    ~TLoginScope() { SetLoginService(nullptr); }
};

// Two sets of entries share one host: Entries works over scripted runs and shows what the entry
// itself does, Real works over the program's runs and shows the effect on a real folder tree. Both
// use the same settings file in the temporary folder.
class CleanupEntriesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Runs.Host = &Host;
        // Both settings files are moved into the temporary folder before an entry is called, since
        // making the dialog reads this file and saving writes it.
        Entries.SettingsFile = Path(u"Qarvon.ini"_s);
        Real.SettingsFile = Path(u"Qarvon.ini"_s);
        QDir().mkpath(Path(u"backup"_s));
    }

    QString Path(const QString& name) const { return Dir.path() + u'/' + name; }

    // A log that cannot be opened reads as empty. Checks that a line is absent therefore also pass
    // when the run wrote no log, while checks that a line is present fail.
    QString ReadLog() const
    {
        QFile f(Path(u"cleanup.log"_s));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(f.readAll());
    }

    // A file DaysOld days old.
    void Write(const QString& name, int daysOld) const
    {
        // Makes the folders on the way first, so "backup/sub/old.txt" works on a tree that was
        // just removed.
        QDir().mkpath(QFileInfo(Path(name)).path());
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("data of " + name.toUtf8());
        // Written out first: the close must not touch the time set.
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-daysOld),
                                  QFileDevice::FileModificationTime));
    }

    // A task that deletes the files of backup/ older than 30 days, logged long into
    // cleanup.log, with a mail report.
    QString WriteTask(const QString& name,
                      const std::function<void(TCleanupOptions&)>& change = nullptr)
    {
        TCleanupOptions o;
        o.Dir = Path(u"backup"_s);
        o.Subject = coFiles;
        o.AgeMode = 1;
        o.TimeCount = 30;
        o.ProtMode = 2;
        o.TaskLogName = Path(u"cleanup.log"_s);
        o.MailMode = mmAlways;
        o.MailData.SMTP = u"127.0.0.1"_s;
        o.MailData.Recipients = u"admin@example.org"_s;
        // The FTP and share passwords are filled in although the task is local. The run table
        // searches the log for exactly these two texts.
        o.FtpPar.Username = u"tester"_s;
        o.FtpPar.Password = u"Ftp-Secret-2"_s;
        o.UserAccount = u"share-user"_s;
        o.UserPwd = u"Share-Secret-3"_s;
        // The change comes last, so a case can override any default above, for example clear Dir
        // or set another Subject. A null function leaves the defaults as they are.
        if (change)
            change(o);
        QString error;
        const QString file = Path(name);
        // Only a non-fatal check fits here: ASSERT_TRUE returns without a value and would not
        // compile in a function that returns the file name.
        EXPECT_TRUE(WriteCleanupTaskFile(file, o, error)) << error.toStdString();
        return file;
    }

    // Members are destroyed in reverse order, so the entries go before the host and runs they were
    // built on, and the folder is removed last.
    QTemporaryDir Dir;
    // The keep-awake of every run reaches this login service, never the system's.
    test::TRecordingLoginService Login;
    // Declared after Login and so destroyed before it: the global pointer is cleared while the
    // double it names still exists.
    TLoginScope LoginScope {Login};
    test::TScriptedPromptService Prompts;
    TRecordingHost Host;
    TScriptedRuns Runs;
    TCleanupEntries Entries {Host, Runs};
    TWatchedRuns RealRuns;
    TCleanupEntries Real {Host, RealRuns};
};

// --- the unattended run over the program's runs

// A folder of another user keeps its files and counts as deletion errors (a read-only folder of
// one's own is made writable for the deletion): as root the table runs as nobody on a folder
// that root made. An ordinary user who runs it has no such folder and leaves that case out.
TEST_F(CleanupEntriesTest, RunCleanupTaskEndsWithTheExitStatusOfEachOutcome)
{
    // Kept outside the block below because the folder must still exist while the table runs as the
    // other user. The root process removes it at the end of the test.
    std::unique_ptr<QTemporaryDir> foreignRoot;
    // The folder is made by a root process that does not find the variable set. The process
    // working as nobody finds its path there and uses that folder instead of making one.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QV_TEST_FOREIGN_BACKUP")) {
        foreignRoot = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(foreignRoot->isValid());
        // Others may list and enter the folder but not write to it. Deleting a file needs write
        // permission on its folder, so nobody can find old.txt and select it, but the deletion
        // fails.
        const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::ExeOther;
        ASSERT_TRUE(QFile::setPermissions(foreignRoot->path(), open));
        const QString file = foreignRoot->path() + u"/old.txt"_s;
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("root's file");
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-60),
                                  QFileDevice::FileModificationTime));
        f.close();
        // The environment carries the path to the run as nobody, which reads it back into
        // "foreign" further down.
        qputenv("QV_TEST_FOREIGN_BACKUP", foreignRoot->path().toLocal8Bit());
    }
    const bool ranThere = test::RanAsNobody();
    if (foreignRoot)
        qunsetenv("QV_TEST_FOREIGN_BACKUP");
    // When the table has already run as nobody there is nothing left for this process to do, and
    // going on would repeat it as root.
    if (ranThere)
        return;
    // Left empty for root, for whom the folder would be no obstacle, and for an ordinary user
    // without the variable. An empty path makes the loop skip the "deletion errors" case.
    const QString foreign
        = ::geteuid() != 0 ? qEnvironmentVariable("QV_TEST_FOREIGN_BACKUP") : QString();

    const QString notFound = u"  *** Could not find directory: \""_s;
    // The whole tree in sorted order, as the loop sorts what it finds. It is the expected rest of
    // the cases that must not delete anything.
    const QStringList whole {u"new.txt"_s, u"old.txt"_s, u"sub/new.txt"_s, u"sub/old.txt"_s};
    const struct
    {
        // Returns and Exit are checked apart because they can disagree: with deletion errors the
        // run returns brOK, as it went through to its end, while the exit status is exRunErrors.
        const char* Name;
        std::function<void(TCleanupOptions&)> Task;
        bool Foreign; // the folder cleaned up is root's
        bool Cancel; // Cancel pressed during the scan
        TInteraction IaMode;
        TBuResult Returns;
        int Exit;
        QString Line; // a line of the log; empty: none looked for
        QStringList Left; // the files left in the folder cleaned up
    } cases[] = {
        {"cleaned up",
         nullptr,
         false,
         false,
         iaQuiet,
         brOK,
         exOK,
         QString(),
         {u"new.txt"_s, u"sub/new.txt"_s}},
        {"folder missing", [this](TCleanupOptions& o) { o.Dir = Path(u"gone"_s); }, false, false,
         iaQuiet, brError, exSourceNotFound, notFound + Path(u"gone"_s) + u'"', whole},
        {"synchronisation folder missing",
         [this](TCleanupOptions& o) {
             // A missing synchronisation folder has to stop the run. Taken as an empty source, it
             // would make the files of the backup look like files whose source is gone.
             o.Sync = csSelect;
             o.SyncDir = Path(u"source-gone"_s);
         },
         false, false, iaQuiet, brError, exSourceNotFound, notFound + Path(u"source-gone"_s),
         whole},
        {"deletion errors",
         [&foreign](TCleanupOptions& o) { o.Dir = foreign; },
         true,
         false,
         iaQuiet,
         brOK,
         exRunErrors,
         QString(),
         {u"old.txt"_s}},
        {"cancelled during the scan", nullptr, false, true, iaDelay, brError, exCancelled,
         u"  *** Canceled by user"_s, whole},
        {"refused filter",
         [](TCleanupOptions& o) {
             // The open bracket is never closed, so this is no valid regular expression. The run
             // must refuse the task and leave the tree whole instead of cleaning up without the
             // filter.
             o.FilterRegular = true;
             o.FilterMode = fmInclude;
             o.Filter = u"(unclosed"_s;
         },
         false, false, iaQuiet, brError, exInvalidTask, u"  *** Invalid task configuration"_s,
         whole},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Foreign && foreign.isEmpty())
            continue;
        // A fresh tree: two files 60 days old, two of today.
        QDir(Path(u"backup"_s)).removeRecursively();
        Write(u"backup/old.txt"_s, 60);
        Write(u"backup/new.txt"_s, 0);
        Write(u"backup/sub/old.txt"_s, 60);
        Write(u"backup/sub/new.txt"_s, 0);
        // Each case gets a task file of its own, run0.cuj, run1.cuj and so on, so no case can pick
        // up the task of the one before.
        const QString task = WriteTask(u"run"_s + QString::number(n++) + u".cuj"_s, c.Task);
        // Removed so that the lines found below come from this case and not from an earlier one.
        QFile::remove(Path(u"cleanup.log"_s));
        Host.Mail = {};
        Prompts.Asked.clear();
        RealRuns.Status.Cancel = c.Cancel;
        EXPECT_EQ(Real.RunCleanupTask(task, 0, 0, c.IaMode), c.Returns);
        EXPECT_EQ(Host.Code, c.Exit);
        const QString log = ReadLog();
        if (!c.Line.isEmpty()) {
            EXPECT_TRUE(log.contains(c.Line)) << log.toStdString();
        }
        for (const QString& secret : {u"Ftp-Secret-2"_s, u"Share-Secret-3"_s})
            EXPECT_FALSE(log.contains(secret)) << "passwords are never logged";
        // Every outcome is mailed: the run's report, or the entry's line when it did not run.
        EXPECT_GE(Host.Mail.Sends, 1);
        EXPECT_EQ(Host.Mail.Subject, u"Cleanup on "_s);
        // The error flag follows the exit status and not the returned result: "deletion errors"
        // returns brOK and is still mailed as an error.
        EXPECT_EQ(Host.Mail.Error, c.Exit != exOK);
        // The tree left.
        const QString root = c.Foreign ? foreign : Path(u"backup"_s);
        QStringList left;
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        // Cuts off the root and the slash after it, so "<root>/sub/new.txt" becomes "sub/new.txt".
        // QDirIterator promises no order, hence the sort before the comparison.
        while (it.hasNext())
            left << it.next().mid(root.size() + 1);
        left.sort();
        EXPECT_EQ(left, c.Left);
        EXPECT_TRUE(Prompts.Asked.isEmpty()) << Prompts.Asked.join(u'|').toStdString();
    }

    // A size that cannot be read comes only from the dialog (a task file stores a number): its
    // start is refused by the run with its own box, as an invalid task, deleting nothing.
    TCleanupSetup* setup = Real.Setup();
    // The dialog object exists by now because the runs above went through Real. Before the first
    // cleanup entry Setup() returns null.
    ASSERT_NE(setup, nullptr);
    setup->Options().Dir = Path(u"backup"_s);
    setup->Options().Sync = csNoSync;
    setup->Options().DelVol = true;
    setup->Options().VolSize = u"a lot"_s;
    setup->Options().AgeMode = 0;
    Prompts.Asked.clear();
    EXPECT_EQ(setup->StartClick(), brError);
    EXPECT_EQ(Host.Code, exInvalidTask);
    EXPECT_EQ(Prompts.Asked, QStringList {u"Invalid size value!"_s});
    // The tree is that of the last case in the table, the refused filter, which deleted nothing.
    // So old.txt was still there for this start to lose.
    EXPECT_TRUE(QFileInfo::exists(Path(u"backup/old.txt"_s)));
}

// --- the unattended run over scripted runs

struct TStartCase
{
    // The fields up to Throws say how the scripted runs behave; those from Returns on are what the
    // entry must make of it. Ran is false where the entry has to give up before it starts a run.
    const char* Name;
    TInteraction IaMode;
    std::function<void(TCleanupOptions&)> Task;
    TBuResult Result;
    std::optional<int> SetsExit;
    QString Missing;
    bool Connects;
    bool Throws;
    TBuResult Returns;
    int Exit;
    // The line after "  *** ", empty when none is written.
    QString Line;
    // The entry wrote and mailed its own line.
    bool Mailed;
    bool Ran;
};

// Follows the division of work between entry and runs: where a local run fails, the entry writes
// the line and mails it, and where an FTP run has set its status, the entry adds nothing. An
// exception is logged by the entry but not mailed.
TEST_F(CleanupEntriesTest, StartCleanReportsWhatTheRunsLeaveToIt)
{
    const QString notFound = u"Could not find directory: \""_s;
    const auto none = [](TCleanupOptions&) {};
    // Nothing connects to this address: the scripted ConnectFtp answers from its Connects flag.
    const auto ftp = [](TCleanupOptions& o) {
        o.CuFtp = true;
        o.FtpPar.Host = u"127.0.0.1"_s;
        o.FtpPar.Port = 1;
    };
    // The row without a status guards against a failure that passes for success: the run returns
    // brError, sets no exit status and names no folder, and the entry must still end with
    // exSourceNotFound and name the task's directory.
    const std::vector<TStartCase> cases {
        {"cleaned up",
         iaQuiet,
         none,
         brOK,
         {},
         QString(),
         true,
         false,
         brOK,
         exOK,
         QString(),
         false,
         true},
        {"deletion errors", iaQuiet, none, brOK, exRunErrors, QString(), true, false, brOK,
         exRunErrors, QString(), false, true},
        {"failure without a status is no success",
         iaQuiet,
         none,
         brError,
         {},
         QString(),
         true,
         false,
         brError,
         exSourceNotFound,
         notFound + Path(u"backup"_s) + u'"',
         true,
         true},
        {"folder missing",
         iaPrompt,
         none,
         brError,
         {},
         Path(u"backup"_s),
         true,
         false,
         brError,
         exSourceNotFound,
         notFound + Path(u"backup"_s) + u'"',
         true,
         true},
        {"no folder",
         iaQuiet,
         [](TCleanupOptions& o) { o.Dir.clear(); },
         brOK,
         {},
         QString(),
         true,
         false,
         brError,
         exSourceNotFound,
         notFound + u'"',
         true,
         false},
        {"cancelled in the scan", iaDelay, none, brError, exCancelled, QString(), true, false,
         brError, exCancelled, u"Canceled by user"_s, true, true},
        {"invalid size", iaQuiet, none, brError, exInvalidTask, QString(), true, false, brError,
         exInvalidTask, u"Invalid task configuration"_s, true, true},
        {"a run that raised",
         iaQuiet,
         none,
         brOK,
         {},
         QString(),
         true,
         true,
         brError,
         exRunErrors,
         u"Unexpected error (volume vanished)"_s,
         false,
         true},
        {"FTP server not reached",
         iaQuiet,
         ftp,
         brOK,
         {},
         QString(),
         false,
         false,
         brError,
         exSourceNotFound,
         u"Connection to FTP server failed: "_s,
         true,
         false},
        {"FTP cancelled in the scan", iaQuiet, ftp, brOK, exCancelled, QString(), true, false, brOK,
         exCancelled, QString(), false, true},
        {"FTP without its secure connection", iaQuiet, ftp, brError, exSourceNotFound, QString(),
         true, false, brError, exSourceNotFound, QString(), false, true},
    };
    int n = 0;
    for (const TStartCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString task = WriteTask(u"run"_s + QString::number(n++) + u".cuj"_s, c.Task);
        QFile::remove(Path(u"cleanup.log"_s));
        Host.Mail = {};
        Host.Actions.clear();
        Prompts.Asked.clear();
        Runs.Calls.clear();
        Runs.Result = c.Result;
        Runs.SetsExit = c.SetsExit;
        Runs.Missing = c.Missing;
        Runs.Connects = c.Connects;
        Runs.Throws = c.Throws;
        EXPECT_EQ(Entries.RunCleanupTask(task, 7, 0, c.IaMode), c.Returns);
        EXPECT_EQ(Host.Code, c.Exit);
        // A "connect" alone does not count as a run. In "FTP server not reached" it is the one
        // call recorded, so Ran is false.
        EXPECT_EQ(!Runs.Calls.filter(u"local"_s).isEmpty()
                      || !Runs.Calls.filter(u"ftp"_s).isEmpty(),
                  c.Ran)
            << Runs.Calls.join(u'|').toStdString();
        const QString log = ReadLog();
        // The prefix "  *** " marks the error lines of the log, so its absence shows that the
        // entry added no message of its own.
        if (c.Line.isEmpty()) {
            EXPECT_FALSE(log.contains(u"  *** "_s)) << log.toStdString();
        } else {
            EXPECT_TRUE(log.contains(u"  *** "_s + c.Line)) << log.toStdString();
        }
        if (c.Mailed) {
            const QString header = u"Cleanup task: "_s + QFileInfo(task).fileName();
            EXPECT_TRUE(log.contains(header)) << log.toStdString();
            EXPECT_EQ(Host.Mail.Sends, 1);
            EXPECT_EQ(Host.Mail.Mode, mmAlways);
            EXPECT_EQ(Host.Mail.Header, header);
            EXPECT_EQ(Host.Mail.Action, u"Clean up backup directory"_s);
            EXPECT_EQ(Host.Mail.Subject, u"Cleanup on "_s);
            // Compared by its beginning, since a message may go on after the part in the table:
            // "Connection to FTP server failed: " is followed by a reason that the table leaves
            // out.
            EXPECT_TRUE(Host.Mail.Summary.startsWith(u"  *** "_s + c.Line));
            EXPECT_TRUE(Host.Mail.Status.startsWith(u"  Status: "_s + c.Line))
                << Host.Mail.Status.toStdString();
            EXPECT_TRUE(Host.Mail.Error);
        } else {
            // The scripted runs send no mail themselves, so any mail counted here would come from
            // the entry.
            EXPECT_EQ(Host.Mail.Sends, 0);
        }
        // A box only for a person who watches.
        if (c.IaMode == iaPrompt && c.Mailed) {
            // Of the rows with a line of the entry's own, "folder missing" is the one that runs
            // with iaPrompt, so it alone expects a box. The box holds the bare text without the
            // log prefix.
            EXPECT_EQ(Prompts.Asked, QStringList {c.Line});
        } else {
            EXPECT_TRUE(Prompts.Asked.isEmpty()) << Prompts.Asked.join(u'|').toStdString();
        }
        // The unattended run performs no end action itself.
        EXPECT_TRUE(Host.Actions.isEmpty());
    }
}

TEST_F(CleanupEntriesTest, InteractionModesGiveTheRunsFlagsTheIconAndTheAction)
{
    // The program's settings are global to the test binary, so the log mode is saved here and put
    // back at the end. The checks in between are non-fatal, so a failed one does not skip the
    // restoring.
    const int savedLog = ProgramSettings.LogSettings.LogMode;
    ProgramSettings.LogSettings.LogMode = 1;
    const QString task = WriteTask(u"flags.cuj"_s);
    // Of the five modes one asks, two are quiet, and iaDelay and iaNone are neither. The 5 is the
    // wait passed to RunCleanupTask below and must arrive unchanged.
    const std::vector<std::pair<TInteraction, QString>> cases {
        {iaPrompt, u"local prompt wait 5"_s},
        {iaDelay, u"local wait 5"_s},
        {iaNone, u"local wait 5"_s},
        {iaQuiet, u"local quiet wait 5"_s},
        {iaQuietError, u"local quiet wait 5"_s},
    };
    Runs.Result = brOK;
    for (const auto& [mode, call] : cases) {
        SCOPED_TRACE(int(mode));
        Runs.Calls.clear();
        Host.Main.Calls.clear();
        Runs.During = [&task](TCleanupEngine& engine) {
            // The log mode of the task file wins over the program's.
            EXPECT_EQ(engine.Options().ProtMode, 2);
            EXPECT_EQ(engine.CuAction, 3);
            EXPECT_TRUE(engine.LoadedTask);
            EXPECT_EQ(engine.CJobName, task);
            EXPECT_TRUE(engine.Caption.contains(u"flags"_s)) << engine.Caption.toStdString();
        };
        EXPECT_EQ(Entries.RunCleanupTask(task, 5, 3, mode), brOK);
        EXPECT_EQ(Runs.Calls, QStringList {call});
        const bool quiet = mode == iaQuiet || mode == iaQuietError;
        // The icon is animated in the two quiet modes. The start must be matched by a stop, so the
        // pair is compared as a whole.
        const QStringList icon = quiet ? QStringList {u"start C"_s, u"stop"_s} : QStringList {};
        EXPECT_EQ(Host.Main.Calls, icon);
    }
    // Without its own log mode a task logs as the program's settings say for cleanup runs.
    Runs.During = [](TCleanupEngine& engine) { EXPECT_EQ(engine.Options().ProtMode, 0); };
    const QString plain = Path(u"plain.cuj"_s);
    {
        // Written by hand with nothing but the directory, because WriteTask stores a log mode, and
        // this part needs a task that has none.
        const auto ini = TUnicodeIniFile::CreateForWrite(plain, true);
        ini->WriteString(u"Cleanup"_s, u"Directory"_s, Path(u"backup"_s));
        ini->Close();
    }
    EXPECT_EQ(Entries.RunCleanupTask(plain, 0, 0, iaQuiet), brOK);
    // With this value the task without a log mode runs with ProtMode 2, while the setting of 1
    // gave 0 just before. The two runs together show that the program's setting is read anew for
    // each run.
    ProgramSettings.LogSettings.LogMode = 0x20 | 2;
    Runs.During = [](TCleanupEngine& engine) { EXPECT_EQ(engine.Options().ProtMode, 2); };
    EXPECT_EQ(Entries.RunCleanupTask(plain, 0, 0, iaQuiet), brOK);
    ProgramSettings.LogSettings.LogMode = savedLog;
}

TEST_F(CleanupEntriesTest, TheInhibitorIsHeldWhileTheRunWorksAndReleasedOnEveryPath)
{
    test::TRecordingLoginService& login = Login;
    const QString good = WriteTask(u"good.cuj"_s);
    const QString empty = WriteTask(u"empty.cuj"_s, [](TCleanupOptions& o) { o.Dir.clear(); });
    // The number of the inhibitor looked at. Each run takes one, also the run without a folder, so
    // the count goes up by one per case and the check never looks at an inhibitor released
    // earlier.
    int granted = 0;
    bool held = false;
    // Asks while the run is at work. Looking after the run would show only the release and not
    // that the inhibitor had been held.
    Runs.During = [&](TCleanupEngine&) { held = login.InhibitorHeld(granted); };
    struct
    {
        const char* Name;
        QString Task;
        bool Throws;
    } cases[] = {{"run", good, false}, {"raising run", good, true}, {"no folder", empty, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        held = false;
        Host.Awake.clear();
        Runs.Throws = c.Throws;
        Entries.RunCleanupTask(c.Task, 0, 0, iaQuiet);
        // Without a folder the entry gives up before it calls the run, so During never sets
        // "held". The on and off pair is still expected for that case.
        if (c.Task != empty) {
            EXPECT_TRUE(held);
        }
        EXPECT_FALSE(login.InhibitorHeld(granted)) << "released at the end";
        EXPECT_EQ(Host.Awake, (QStringList {u"on"_s, u"off"_s}));
        ++granted;
    }
    ASSERT_FALSE(login.Calls.isEmpty());
    EXPECT_TRUE(login.Calls.front().startsWith(u"Inhibit(sleep:idle|"_s))
        << login.Calls.front().toStdString();
}

TEST_F(CleanupEntriesTest, EachRunReadsItsOwnTaskAndTheDialogKeepsItsOwnValues)
{
    const QString a = WriteTask(u"a.cuj"_s);
    const QString b = WriteTask(u"b.cuj"_s, [this](TCleanupOptions& o) {
        o.Dir = Path(u"other"_s);
        o.Subject = coDirs;
    });
    QStringList seen;
    Runs.During = [&](TCleanupEngine& engine) {
        // Records folder and subject as the run sees them. Task a gives "<dir>/backup 0" for
        // coFiles and task b gives "<dir>/other 1" for coDirs, so values carried over from a into
        // b would show.
        seen << engine.Options().Dir + u' ' + QString::number(engine.Options().Subject);
    };
    EXPECT_EQ(Entries.RunCleanupTask(a, 0, 0, iaQuiet), brOK);
    EXPECT_EQ(Entries.RunCleanupTask(b, 0, 0, iaQuiet), brOK);
    EXPECT_EQ(seen, (QStringList {Path(u"backup"_s) + u" 0"_s, Path(u"other"_s) + u" 1"_s}));
    ASSERT_NE(Entries.Setup(), nullptr);
    EXPECT_FALSE(Entries.Setup()->LoadedTask);
    EXPECT_EQ(Entries.Setup()->Options().Subject, coFiles) << "the dialog's own object";
    // Both tasks store an AgeMode of 1. The 2 here shows that the dialog has kept its own value
    // and took over nothing from the runs.
    EXPECT_EQ(Entries.Setup()->Options().AgeMode, 2);
}

// --- the tool entries

class TRecordingNext : public TToolEntries
{
public:
    // The answers brStandby and "next" differ from what the cleanup entries return in this test,
    // so the returned value alone tells which side served a call.
    QStringList Calls;
    TBuResult RunTask(TMainPage kind, const QString& taskFile, int, int, TInteraction) override
    {
        Calls << u"run "_s + QString::number(int(kind)) + u' ' + QFileInfo(taskFile).fileName();
        return brStandby;
    }
    QString NewTask(TMainPage kind, const QString&) override
    {
        Calls << u"new "_s + QString::number(int(kind));
        return u"next"_s;
    }
    QString EditTask(TMainPage kind, const QString&) override
    {
        Calls << u"edit "_s + QString::number(int(kind));
        return u"next"_s;
    }
    void ResetPositions() override { Calls << u"reset"_s; }
    void SaveSettings() override { Calls << u"save"_s; }
};

TEST_F(CleanupEntriesTest, ToolEntriesServeCleanupAndPassTheRestOn)
{
    TRecordingNext next;
    TCleanupToolEntries tools(Entries, next);
    const QString task = WriteTask(u"tool.cuj"_s);

    EXPECT_EQ(tools.RunTask(mpVerify, Path(u"v.vfj"_s), 0, 0, iaQuiet), brStandby);
    EXPECT_EQ(tools.NewTask(mpRestore, QString()), u"next"_s);
    EXPECT_EQ(tools.EditTask(mpVerify, QString()), u"next"_s);
    EXPECT_EQ(next.Calls,
              (QStringList {u"run "_s + QString::number(int(mpVerify)) + u" v.vfj"_s,
                            u"new "_s + QString::number(int(mpRestore)),
                            u"edit "_s + QString::number(int(mpVerify))}));
    // The three calls passed on must not make the cleanup dialog. It is made by the first entry
    // that needs it.
    EXPECT_EQ(Entries.Setup(), nullptr) << "no dialog before a cleanup entry";

    next.Calls.clear();
    EXPECT_EQ(tools.RunTask(mpCleanup, task, 4, 0, iaQuiet), brOK);
    EXPECT_TRUE(next.Calls.isEmpty());
    EXPECT_EQ(Runs.Calls, QStringList {u"local quiet wait 4"_s});
    EXPECT_EQ(tools.EditTask(mpCleanup, task), task);
    EXPECT_TRUE(next.Calls.isEmpty());

    tools.ResetPositions();
    tools.SaveSettings();
    // Unlike the task calls, these two go to both sides: the next entries record them, and the
    // cleanup settings file appears as well.
    EXPECT_EQ(next.Calls, (QStringList {u"reset"_s, u"save"_s}));
    EXPECT_TRUE(QFileInfo::exists(Path(u"Qarvon.ini"_s))) << "the dialog's settings were written";
    // Written once: the program's end does not write them again.
    QFile::remove(Path(u"Qarvon.ini"_s));
    Entries.SaveCleanupDialogSettings();
    EXPECT_FALSE(QFileInfo::exists(Path(u"Qarvon.ini"_s)));
}

TEST_F(CleanupEntriesTest, TheDialogIsMadeOnceAndKeepsItsSettingsBetweenEntries)
{
    {
        // Prepares the settings of an earlier session: one remembered folder and an age of mode 4
        // with count 3. The dialog made below must take them up.
        const auto ini = TUnicodeIniFile::CreateForWrite(Path(u"Qarvon.ini"_s), true);
        ini->WriteString(u"CSource"_s, u"History0"_s, Path(u"old-backup"_s));
        ini->WriteInteger(u"Cleanup"_s, u"Mode"_s, 4);
        ini->WriteInteger(u"Cleanup"_s, u"TimeCount"_s, 3);
        ini->Close();
    }
    // The backup task named here does not exist. The call returns an empty name, yet the dialog
    // has been made and stands on a new task with the remembered age.
    const QString first = Entries.NewCleanupTask(Path(u"missing.buj"_s));
    EXPECT_TRUE(first.isEmpty());
    TCleanupSetup* setup = Entries.Setup();
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(setup->Options().DirHistory.contains(Path(u"old-backup"_s)));
    EXPECT_EQ(setup->Options().AgeMode, 4) << "the age of the last use";
    EXPECT_EQ(setup->Options().TimeCount, 3);
    EXPECT_EQ(setup->EditStatus, esNew);
    EXPECT_EQ(setup->Options().Sync, csNoSync);
    EXPECT_TRUE(setup->Options().DriveIdent.contains(u'?'));

    const QString edited = Entries.EditCleanupTask(WriteTask(u"edit.cuj"_s));
    // The same object must serve the second entry. A dialog made anew would lose what the first
    // one had read or been given.
    EXPECT_EQ(Entries.Setup(), setup);
    EXPECT_EQ(edited, Path(u"edit.cuj"_s));
    EXPECT_EQ(Entries.CleanupBackupDir(Path(u"backup/%date%"_s), u"D-"_s), QString());
    // The folder is cut before its placeholder, so "backup/%date%" becomes "backup/". The drive
    // prefix gets a question mark for the volume part: "D-" becomes "D-?".
    EXPECT_EQ(setup->Options().Dir, Path(u"backup/"_s));
    EXPECT_EQ(setup->Options().DriveIdent, u"D-?"_s);
}

} // namespace
