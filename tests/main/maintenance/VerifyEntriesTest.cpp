// The entries of verification as program control calls them: the unattended run of a task file
// with its log, mail, exit status and keep-awake, the entries that open the dialog, the tool
// entries chained before the restore's, and the settings written once.
#include "maintenance/VerifyEntries.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "base/IniFileUtils.h"
#include "base/QvUtils.h"
#include "engine/BackupRun.h"
#include "maintenance/VerifyEngine.h"
#include "maintenance/VerifyRuns.h"
#include "maintenance/VerifySettings.h"
#include "maintenance/VerifySetup.h"
#include "platform/LoginService.h"
#include "restore/RestoreSetup.h"
#include "shell/MainProgram.h"
#include "shell/ToolEntries.h"

#include "LoginServiceDouble.h"
#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

// Lives in the host and not in the report, because the entry owns the report through a unique_ptr
// and may have destroyed it by the time a test looks at what was mailed.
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

// Stands in for the mail report at the point of sending and copies what it receives into the
// host's record, which must outlive it as it is held by reference.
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
        // The base class still gets its start values; only the sending is replaced.
        TRunMailReport::InitMail(mode, startTime, action, header);
        ++FRecord.Inits;
        FRecord.Action = action;
        FRecord.Header = header;
    }
    // Does not call the base class, so no mail goes out although the task file names a server and
    // a recipient. Sends is a count rather than a flag, so a message sent twice would be noticed.
    void SendMail(TMailMode mode, const TMailData& /*data*/, TDateTime /*startTime*/,
                  TDateTime /*endTime*/, const QString& /*taskFile*/, const QString& subjectPrefix,
                  const QString& summary, const QString& status, bool error,
                  TInteraction /*interAct*/) override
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

// Lists the icon calls in order, so a test can see that a start is followed by its stop. The exit
// code is ignored here because the tests read it from the host.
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
    // Starts at a value set by no run, and is kept between the cases of a test unless the entry or
    // a scripted run changes it.
    int Code = -1;
    QStringList Awake;
    TMailRecord Mail;
    TRecordingMain Main;
    QStringList Actions;

    TMainWindowServices& RunServices() override { return Main; }
    int ExitCode() const override { return Code; }
    void SetExitCode(int code) override { Code = code; }
    // Notes the switch and then passes it on, so both can be checked: that the entry asked in
    // pairs, and that the inhibitor really was taken and released at the login service.
    void KeepAwake(bool on) override
    {
        Awake << (on ? u"on"_s : u"off"_s);
        TRestoreHost::KeepAwake(on);
    }
    void PerformAction(TBuResult result) override { Actions << QString::number(int(result)); }
    // The record is a member of this host, so the reference in the report holds for as long as the
    // host does.
    std::unique_ptr<TRunMailReport> MakeMailReport(TRunLog&) override
    {
        return std::make_unique<TRecordingMail>(Mail);
    }
};

// Runs that answer as scripted and keep how they were called.
class TScriptedRuns : public TVerifyRuns
{
public:
    TBuResult Result = brOK;
    int Status = 0;
    // Empty means that the run leaves the host's exit code alone, which is a different case from a
    // run that sets one.
    std::optional<int> SetsExit;
    bool Connects = true;
    bool Throws = false;
    QStringList Calls;
    // Not owned; the fixture sets it in SetUp, and it must be set before a case uses SetsExit.
    TRecordingHost* Host = nullptr;
    // Called with the engine in the middle of the run, the one moment at which a test can see the
    // task's options in the engine or the inhibitor being held.
    std::function<void(TVerifyEngine&)> During;

    // The call is noted before the answer is given, so a run that throws is listed as well. Mode
    // becomes part of the text, as in "local 0" or "local 1".
    TBuResult RunLocalVerify(TVerifyEngine& engine, TRestoreHost&, bool Prompt, bool Quiet,
                             int Mode, int Wait, int& status) override
    {
        Calls << Call(u"local "_s + QString::number(Mode), Prompt, Quiet, Wait);
        return Answer(engine, status);
    }
    // An FTP run has no status to hand back, so the one from Answer is dropped and only the result
    // counts. The entry must have given the engine its connection before it comes here.
    TBuResult RunFtpVerify(TVerifyEngine& engine, TRestoreHost&, bool Prompt, bool Quiet,
                           int Wait) override
    {
        Calls << Call(u"ftp"_s, Prompt, Quiet, Wait);
        EXPECT_NE(engine.FTP, nullptr);
        int status = 0;
        return Answer(engine, status);
    }
    bool ConnectFtp(const TFtpParams&, std::unique_ptr<TExtFtp>&) override
    {
        Calls << u"connect"_s;
        return Connects;
    }

private:
    // The order matters: During comes first so that it also sees a run that throws, and the throw
    // comes before status and exit code are written, so a run that raised leaves both as the entry
    // had them.
    TBuResult Answer(TVerifyEngine& engine, int& status)
    {
        if (During)
            During(engine);
        if (Throws)
            throw std::runtime_error("worker vanished");
        status = Status;
        if (SetsExit)
            Host->Code = *SetsExit;
        return Result;
    }
    // Puts a flag into the text only when it is set, so a quiet run with a wait of 5 reads "local
    // 0 quiet wait 5" and one comparison covers the mode and the flags together.
    static QString Call(const QString& what, bool prompt, bool quiet, int wait)
    {
        return what + (prompt ? u" prompt"_s : QString()) + (quiet ? u" quiet"_s : QString())
            + u" wait "_s + QString::number(wait);
    }
};

// Installs the service for the whole program and takes it away again on destruction, so the next
// test does not find a pointer to a double that is gone.
class TLoginScope
{
public:
    explicit TLoginScope(TLoginService& service) { SetLoginService(&service); }
    ~TLoginScope() { SetLoginService(nullptr); }
};

// Gives each test its own folder, login service, prompts, host, runs and entries. The entries are
// the real code; what surrounds them is scripted or recorded.
class VerifyEntriesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Runs.Host = &Host;
        // Keeps the settings in the temporary folder, so the tests neither read nor write those of
        // the person running them.
        Entries.SettingsFile = Path(u"Qarvon.ini"_s);
        // Both folders exist in every test. A missing folder is played by the status of the
        // scripted run, not by removing it.
        QDir().mkpath(Path(u"backup"_s));
        QDir().mkpath(Path(u"reference"_s));
    }

    QString Path(const QString& name) const { return Dir.path() + u'/' + name; }

    // A log that does not exist reads as empty, so a check for a missing line also holds when
    // nothing was logged at all, while a check for an expected line fails.
    QString ReadLog() const
    {
        QFile f(Path(u"verify.log"_s));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(f.readAll());
    }

    // A verify task of backup/ against reference/, logged long into verify.log, with a mail
    // report.
    QString WriteTask(const QString& name,
                      const std::function<void(TVerifyOptions&)>& change = nullptr)
    {
        // The task is complete and valid as it stands, and the change is applied last, so a case
        // can clear or replace one value and leave the rest working. The three passwords differ,
        // so that a leak can be traced to its field.
        TVerifyOptions o;
        o.Source = Path(u"backup"_s);
        o.Origin = false;
        o.Dest = Path(u"reference"_s);
        o.ProtMode = 2;
        o.TaskLogName = Path(u"verify.log"_s);
        // With this mode a mail is wanted for every outcome. Where a test still expects none, the
        // entry has left the mail to the run, which is scripted here and sends nothing.
        o.MailMode = mmAlways;
        o.MailData.SMTP = u"127.0.0.1"_s;
        o.MailData.Recipients = u"admin@example.org"_s;
        o.DefPwd = u"Fixed-Secret-1"_s;
        o.FtpPar.Username = u"tester"_s;
        o.FtpPar.Password = u"Ftp-Secret-2"_s;
        o.UserAccount = u"share-user"_s;
        o.UserPwd = u"Share-Secret-3"_s;
        if (change)
            change(o);
        QString error;
        const QString file = Path(name);
        // Goes through the program's own writer, so what the entry reads has also passed through
        // the task file format.
        EXPECT_TRUE(WriteVerifyTaskFile(file, o, error)) << error.toStdString();
        return file;
    }

    QTemporaryDir Dir;
    // The keep-awake of every run reaches this login service, never the system's.
    test::TRecordingLoginService Login;
    // Members are destroyed in reverse order: Entries and Host go first while the service is still
    // installed, then this scope removes it, and only then does Login itself disappear.
    TLoginScope LoginScope {Login};
    test::TScriptedPromptService Prompts;
    TRecordingHost Host;
    TScriptedRuns Runs;
    // Declared last because it is built from Host and Runs, which must exist before it and outlast
    // it.
    TVerifyEntries Entries {Host, Runs};
};

// --- the unattended run

struct TStartCase
{
    // One row holds what the task and the scripted run contribute (IaMode to Throws, without the
    // expectations) and then what the entry must make of it, from Returns on.
    const char* Name;
    TInteraction IaMode;
    std::function<void(TVerifyOptions&)> Task;
    TBuResult Result;
    // What the run reports beside its result: in the rows below 1 stands for a missing backup and
    // 2 for a missing reference folder, while 0 adds no message.
    int Status;
    std::optional<int> SetsExit;
    bool Connects;
    bool Throws;
    TBuResult Returns;
    int Exit;
    // The line after "  *** ", empty when none is written.
    QString Line;
    // The entry's own message, which is mailed (a run that raised is only logged).
    bool Mailed;
    // The run was called.
    bool Ran;
};

// Goes through the outcomes of an unattended run and checks for each the returned result, the exit
// status, the log, the mail and the message box. Either the run itself ends the job, or the entry
// writes its own message because the run could not start or found no folder.
TEST_F(VerifyEntriesTest, StartVerifyEndsWithTheExitStatusOfEachOutcome)
{
    const QString notFound = u"Could not find directory: \""_s;
    const auto none = [](TVerifyOptions&) {};
    // The order has a use, since the host's exit code is not reset between rows: "cancelled"
    // leaves exCancelled behind, and the next row expects exRunErrors, which shows that the entry
    // does not take over an old code.
    const std::vector<TStartCase> cases {
        {"verified", iaQuiet, none, brOK, 0, {}, true, false, brOK, exOK, QString(), false, true},
        {"differences", iaQuiet, none, brOK, 0, exRunErrors, true, false, brOK, exRunErrors,
         QString(), false, true},
        {"cancelled", iaDelay, none, brError, 0, exCancelled, true, false, brError, exCancelled,
         QString(), false, true},
        {"failure without a status is no success",
         iaQuiet,
         none,
         brError,
         0,
         {},
         true,
         false,
         brError,
         exRunErrors,
         QString(),
         false,
         true},
        {"a run that raised",
         iaQuiet,
         none,
         brOK,
         0,
         {},
         true,
         true,
         brError,
         exRunErrors,
         u"Unexpected error during verification (worker vanished)"_s,
         false,
         true},
        {"backup folder missing",
         iaQuiet,
         none,
         brError,
         1,
         {},
         true,
         false,
         brError,
         exSourceNotFound,
         notFound + Path(u"backup"_s) + u"\" (S)"_s,
         true,
         true},
        {"reference folder missing",
         iaPrompt,
         none,
         brError,
         2,
         {},
         true,
         false,
         brError,
         exSourceNotFound,
         notFound + Path(u"reference"_s) + u"\" (D)"_s,
         true,
         true},
        {"archive missing",
         iaQuiet,
         [this](TVerifyOptions& o) {
             // The same status 1 as for a missing folder gives a different text here, because the
             // backup is an archive file. Its message spans three lines, which also tests how the
             // log writes line breaks.
             o.Source = Path(u"backup/QV-Zip.zip"_s);
             o.VerifyMode = vmZip;
         },
         brError,
         1,
         {},
         true,
         false,
         brError,
         exSourceNotFound,
         u"File\n\""_s + Path(u"backup/QV-Zip.zip"_s) + u"\"\nnot found!"_s,
         true,
         true},
        {"FTP server not reached",
         iaQuiet,
         [](TVerifyOptions& o) {
             // With Connects false the entry has to stop after the connection attempt, so no FTP
             // run may be listed and the exit status is that of a source not found.
             o.VfFtp = true;
             o.FtpPar.Host = u"127.0.0.1"_s;
             o.FtpPar.Port = 1;
         },
         brOK,
         0,
         {},
         false,
         false,
         brError,
         exSourceNotFound,
         u"Connection to FTP server failed: "_s,
         true,
         false},
        {"no backup location",
         iaQuiet,
         [](TVerifyOptions& o) { o.Source.clear(); },
         brOK,
         0,
         {},
         true,
         false,
         brError,
         exInvalidTask,
         u"Please specify the directory to be verified!"_s,
         true,
         false},
        {"no reference folder",
         iaDelay,
         [](TVerifyOptions& o) { o.Dest.clear(); },
         brOK,
         0,
         {},
         true,
         false,
         brError,
         exInvalidTask,
         u"Please specify the directory used for verification!"_s,
         true,
         false},
        {"refused filter",
         iaQuiet,
         [](TVerifyOptions& o) {
             // The group is never closed, so this is no valid regular expression, and the entry
             // has to refuse the task before it starts a run.
             o.FilterRegular = true;
             o.FilterMode = fmExclude;
             o.Filter = u"(unclosed"_s;
         },
         brOK,
         0,
         {},
         true,
         false,
         brError,
         exInvalidTask,
         u"Invalid task configuration"_s,
         true,
         false},
    };
    int n = 0;
    for (const TStartCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new file name for each row, so that no row can read the task of the one before.
        const QString task = WriteTask(u"run"_s + QString::number(n++) + u".vfj"_s, c.Task);
        // The log has the same path in every row; a line left from an earlier one could satisfy or
        // spoil the checks below.
        QFile::remove(Path(u"verify.log"_s));
        Host.Mail = {};
        Host.Actions.clear();
        Prompts.Asked.clear();
        Runs.Calls.clear();
        Runs.Result = c.Result;
        Runs.Status = c.Status;
        Runs.SetsExit = c.SetsExit;
        Runs.Connects = c.Connects;
        Runs.Throws = c.Throws;
        // The third argument is the wait and the fourth the end action. The second is the
        // program's log mode, here 0, which gives way to the 2 in the task file.
        EXPECT_EQ(Entries.RunVerifyTask(task, 0, 7, 0, c.IaMode), c.Returns);
        EXPECT_EQ(Host.Code, c.Exit);
        // Looks for a local or FTP run only, because a connection attempt is listed in Calls too
        // and does not count as a run.
        EXPECT_EQ(!Runs.Calls.filter(u"local"_s).isEmpty()
                      || !Runs.Calls.filter(u"ftp"_s).isEmpty(),
                  c.Ran)
            << Runs.Calls.join(u'|').toStdString();
        const QString log = ReadLog();
        // Checked for each row, since the failing ones write texts of their own in which a value
        // from the task could turn up.
        for (const QString& secret :
             {u"Fixed-Secret-1"_s, u"Ftp-Secret-2"_s, u"Share-Secret-3"_s}) {
            EXPECT_FALSE(log.contains(secret)) << "passwords are never logged";
            EXPECT_FALSE(Host.Mail.Summary.contains(secret) || Host.Mail.Status.contains(secret));
        }
        // Line and Mailed are separate on purpose: the run that raised has a line in the log but
        // sends no mail, so neither can be derived from the other.
        if (c.Line.isEmpty()) {
            EXPECT_FALSE(log.contains(u"  *** "_s)) << log.toStdString();
        } else {
            // The log keeps a message on one line, its line breaks written as "\n".
            const QString line = QString(c.Line).replace(u'\n', u"\\n"_s);
            EXPECT_TRUE(log.contains(u"  *** "_s + line)) << log.toStdString();
        }
        if (c.Mailed) {
            const QString header = u"Verify task: "_s + QFileInfo(task).fileName();
            EXPECT_TRUE(log.contains(header)) << log.toStdString();
            EXPECT_EQ(Host.Mail.Sends, 1);
            EXPECT_EQ(Host.Mail.Mode, mmAlways);
            EXPECT_EQ(Host.Mail.Header, header);
            EXPECT_EQ(Host.Mail.Action, u"Verify backed-up files"_s);
            EXPECT_EQ(Host.Mail.Subject, u"Verified on "_s);
            // Compares the beginning only, as more may follow: the expected text for the FTP
            // server ends at the colon, before the reason for the failure.
            EXPECT_TRUE(Host.Mail.Summary.startsWith(u"  *** "_s + c.Line));
            EXPECT_TRUE(Host.Mail.Status.startsWith(u"  Status: "_s + c.Line))
                << Host.Mail.Status.toStdString();
            EXPECT_TRUE(Host.Mail.Error);
        } else {
            EXPECT_EQ(Host.Mail.Sends, 0);
        }
        // A box only for a person who watches.
        if (c.IaMode == iaPrompt && c.Mailed) {
            // Asked is a list, so this looks for a prompt equal to the whole line, without the "
            // *** " that log and mail put before it.
            EXPECT_TRUE(Prompts.Asked.contains(c.Line)) << Prompts.Asked.join(u'|').toStdString();
        } else {
            EXPECT_TRUE(Prompts.Asked.isEmpty()) << Prompts.Asked.join(u'|').toStdString();
        }
        // The unattended run performs no end action itself.
        EXPECT_TRUE(Host.Actions.isEmpty());
    }
}

// Shows how the mode of interaction turns into the run's two flags: iaPrompt sets prompt, the two
// quiet modes set quiet, and iaDelay and iaNone set neither. Wait and end action are passed on
// unchanged in all of them.
TEST_F(VerifyEntriesTest, InteractionModesGiveTheRunsFlagsTheIconAndTheAction)
{
    const QString task = WriteTask(u"flags.vfj"_s);
    const std::vector<std::pair<TInteraction, QString>> cases {
        {iaPrompt, u"local 0 prompt wait 5"_s},
        {iaDelay, u"local 0 wait 5"_s},
        {iaNone, u"local 0 wait 5"_s},
        {iaQuiet, u"local 0 quiet wait 5"_s},
        {iaQuietError, u"local 0 quiet wait 5"_s},
    };
    Runs.Result = brOK;
    for (const auto& [mode, call] : cases) {
        SCOPED_TRACE(int(mode));
        Runs.Calls.clear();
        Host.Main.Calls.clear();
        // These checks have to be made during the run, because the engine holds the task's options
        // then. The log mode 2 comes from the file although the call passes 0.
        Runs.During = [](TVerifyEngine& engine) {
            // The log mode of the task file wins over the program's.
            EXPECT_EQ(engine.Options().ProtMode, 2);
            EXPECT_EQ(engine.VfAction, 3);
            EXPECT_TRUE(engine.CryptPwd.isEmpty());
            EXPECT_TRUE(engine.LoadedTask);
        };
        EXPECT_EQ(Entries.RunVerifyTask(task, 0, 5, 3, mode), brOK);
        // Compares the whole list, so a second run or an unexpected connection attempt would fail
        // as well.
        EXPECT_EQ(Runs.Calls, QStringList {call});
        // The animated icon belongs to the quiet modes only; in the others the list must stay
        // empty, without even a lone stop.
        const bool quiet = mode == iaQuiet || mode == iaQuietError;
        const QStringList icon = quiet ? QStringList {u"start V"_s, u"stop"_s} : QStringList {};
        EXPECT_EQ(Host.Main.Calls, icon);
    }
}

// Follows the keep-awake through a run that ends normally, one that throws and a task refused
// before its run, since each leaves the entry by a different path and none may keep the system
// awake afterwards.
TEST_F(VerifyEntriesTest, TheInhibitorIsHeldWhileTheRunWorksAndReleasedOnEveryPath)
{
    test::TRecordingLoginService& login = Login;
    const QString good = WriteTask(u"good.vfj"_s);
    const QString empty = WriteTask(u"empty.vfj"_s, [](TVerifyOptions& o) { o.Source.clear(); });
    // Index of the inhibitor the current case obtains, counted from 0. It goes up by one at the
    // end of each case, so the third case asks about inhibitor 2 and cannot be answered by an
    // earlier, released one.
    int granted = 0;
    bool held = false;
    Runs.During = [&](TVerifyEngine&) { held = login.InhibitorHeld(granted); };
    struct
    {
        const char* Name;
        QString Task;
        bool Throws;
    } cases[] = {{"run", good, false}, {"raising run", good, true}, {"no location", empty, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Cleared for each case, or the value of the run before would count for a run that never
        // called During.
        held = false;
        Host.Awake.clear();
        Runs.Throws = c.Throws;
        Entries.RunVerifyTask(c.Task, 0, 0, 0, iaQuiet);
        // The task without a location ends before the run, so During never looks. That it took and
        // released the inhibitor all the same is seen from the two checks below.
        if (!c.Task.contains(u"empty"_s)) {
            EXPECT_TRUE(held);
        }
        EXPECT_FALSE(login.InhibitorHeld(granted)) << "released at the end";
        EXPECT_EQ(Host.Awake, (QStringList {u"on"_s, u"off"_s}));
        ++granted;
    }
    ASSERT_FALSE(login.Calls.isEmpty());
    // The inhibitor must cover sleep and idle together, and asking for it is the first thing the
    // login service sees.
    EXPECT_TRUE(login.Calls.front().startsWith(u"Inhibit(sleep:idle|"_s))
        << login.Calls.front().toStdString();
}

TEST_F(VerifyEntriesTest, AReadableTaskIsReadAgainByTheNextRun)
{
    // Two tasks in a row: the second run sees its own task, not what the first left.
    const QString a = WriteTask(u"a.vfj"_s);
    const QString b = WriteTask(u"b.vfj"_s, [this](TVerifyOptions& o) {
        o.Source = Path(u"backup/other.zip"_s);
        o.VerifyMode = vmFolderZip;
        o.ZipBase = Path(u"backup"_s);
    });
    QStringList seen;
    // Notes the source as each run sees it; after the entry has returned, the engine's options
    // could no longer be read this way.
    Runs.During = [&](TVerifyEngine& engine) { seen << engine.Options().Source; };
    EXPECT_EQ(Entries.RunVerifyTask(a, 0, 0, 0, iaQuiet), brOK);
    EXPECT_EQ(Entries.RunVerifyTask(b, 0, 0, 0, iaQuiet), brOK);
    EXPECT_EQ(seen, (QStringList {Path(u"backup"_s), Path(u"backup/other.zip"_s)}));
    // The second task's mode vmFolderZip arrives as 1, where the first one ran with 0. If the
    // second call were missing, value() would give an empty text and the test would fail rather
    // than crash.
    EXPECT_EQ(Runs.Calls.value(1), u"local 1 quiet wait 0"_s);
}

// --- the tool entries

class TRecordingNext : public TToolEntries
{
public:
    // The answers of this double, brStandby and "next", are not what the verify entries return in
    // these tests, so a result shows which of the two served the call.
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

// Checks the link in the chain of tools: a verify page is served here and goes no further, other
// pages go to the next entries unchanged, and resetting or saving concerns both.
TEST_F(VerifyEntriesTest, ToolEntriesServeVerificationAndPassTheRestOn)
{
    TRecordingNext next;
    TVerifyToolEntries tools(Entries, next);
    const QString task = WriteTask(u"tool.vfj"_s);

    EXPECT_EQ(tools.RunTask(mpRestore, Path(u"r.rsj"_s), 0, 0, iaQuiet), brStandby);
    EXPECT_EQ(tools.NewTask(mpCleanup, QString()), u"next"_s);
    EXPECT_EQ(tools.EditTask(mpRestore, QString()), u"next"_s);
    EXPECT_EQ(next.Calls,
              (QStringList {u"run "_s + QString::number(int(mpRestore)) + u" r.rsj"_s,
                            u"new "_s + QString::number(int(mpCleanup)),
                            u"edit "_s + QString::number(int(mpRestore))}));
    // The dialog is made on demand, so calls that are only passed on must not create it.
    EXPECT_EQ(Entries.Setup(), nullptr) << "no dialog before a verify entry";

    next.Calls.clear();
    EXPECT_EQ(tools.RunTask(mpVerify, task, 4, 0, iaQuiet), brOK);
    EXPECT_TRUE(next.Calls.isEmpty());
    EXPECT_EQ(Runs.Calls, QStringList {u"local 0 quiet wait 4"_s});
    // The run used the task's values; the dialog keeps its own.
    ASSERT_NE(Entries.Setup(), nullptr);
    // An unattended run loads its task into an engine of its own. If it used the dialog's options,
    // the task's folder and its password would remain there and could end up in the saved
    // settings.
    EXPECT_FALSE(Entries.Setup()->LoadedTask);
    EXPECT_NE(Entries.Setup()->Options().Source, Path(u"backup"_s));
    EXPECT_TRUE(Entries.Setup()->Options().DefPwd.isEmpty());

    tools.ResetPositions();
    // Saves on both sides: the next entries get their call, and the verify dialog writes its
    // settings file.
    tools.SaveSettings();
    EXPECT_EQ(next.Calls, (QStringList {u"reset"_s, u"save"_s}));
    EXPECT_TRUE(QFileInfo::exists(Path(u"Qarvon.ini"_s))) << "the dialog's settings were written";
    // Written once: the program's end does not write them again.
    QFile::remove(Path(u"Qarvon.ini"_s));
    // The file was removed first, so a second write would show by its being there again.
    Entries.SaveVerifySettings();
    EXPECT_FALSE(QFileInfo::exists(Path(u"Qarvon.ini"_s)));
}

TEST_F(VerifyEntriesTest, TheDialogIsMadeOnceAndKeepsItsSettingsBetweenEntries)
{
    {
        // Has to be written before the first entry is called, because the settings are read when
        // the dialog is made.
        const auto ini = TUnicodeIniFile::CreateForWrite(Path(u"Qarvon.ini"_s), true);
        ini->WriteString(u"VSource"_s, u"History0"_s, Path(u"old-backup"_s));
        ini->WriteString(u"Verify"_s, u"Source"_s, Path(u"old-backup"_s));
        ini->Close();
    }
    // The named backup task does not exist, so there is no new task file to return, yet the dialog
    // is made and takes the start values checked below.
    const QString first = Entries.NewVerifyTask(Path(u"missing.buj"_s));
    EXPECT_TRUE(first.isEmpty());
    // Kept to compare the address later: the edit entry has to return to this same dialog, with
    // its history, and not make a second one.
    TVerifySetup* setup = Entries.Setup();
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(setup->Options().SourceHistory.contains(Path(u"old-backup"_s)));
    EXPECT_EQ(setup->EditStatus, esNew);
    // Without a backup task: compared with the documents folder, separate files, unpacking off.
    EXPECT_FALSE(setup->Options().Origin);
    EXPECT_EQ(setup->Options().VerifyMode, vmSingle);
    EXPECT_FALSE(setup->Options().UnpackCB);

    const QString edited = Entries.EditVerifyTask(WriteTask(u"edit.vfj"_s));
    EXPECT_EQ(Entries.Setup(), setup);
    EXPECT_EQ(edited, Path(u"edit.vfj"_s));
}

} // namespace
