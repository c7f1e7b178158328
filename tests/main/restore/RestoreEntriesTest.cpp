// The entries of the restore as program control calls them: an unattended run of a task file
// with its log, mail, exit status and flags, a new restore for the destination of a backup
// task, and the settings written once.
#include "restore/RestoreEntries.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/IniFileUtils.h"
#include "base/PathUtils.h"
#include "base/WinDevUtils.h"
#include "engine/BackupRun.h"
#include "restore/RestoreSettings.h"
#include "restore/RestoreSetup.h"
#include "shell/MainProgram.h"
#include "task/Crypt.h"

#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

// Filled by TRecordingMail but owned by the host, so the values can still be checked after the run
// has destroyed its mail report. Assigning an empty record clears the counters between cases.
struct TMailRecord
{
    int Inits = 0;
    int Sends = 0;
    TMailMode Mode = mmNone;
    QString Header;
    QString Subject;
    QString Summary;
    QString Status;
    bool Error = false;
};

class TRecordingMail : public TRunMailReport
{
public:
    // Keeps a reference, not a copy, so the record has to outlive the report.
    explicit TRecordingMail(TMailRecord& record)
        : FRecord(record)
    {
    }
    // Passes the call on first, so the base class still does its own preparation, and then notes
    // the header the entry chose.
    void InitMail(TMailMode mode, TDateTime startTime, const QString& action,
                  const QString& header) override
    {
        TRunMailReport::InitMail(mode, startTime, action, header);
        ++FRecord.Inits;
        FRecord.Header = header;
    }
    // Replaces the sending and does not call the base class, so no mail leaves the test. Mode,
    // subject, summary, status and error flag are stored; a second send overwrites them and shows
    // only in the counter.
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

// Notes icon calls in their order. The series letter becomes part of the text, so series R is kept
// as "start R". The exit code given here is dropped, because the tests read the one stored in
// TRecordingHost.
class TRecordingMain : public TMainWindowServices
{
public:
    QStringList Calls;
    void SetExitCode(int, int) override { }
    void StartIconAnimate(QChar series) override { Calls << u"start "_s + series; }
    void StopIconAnimate(bool) override { Calls << u"stop"_s; }
};

class TRecordingHost : public TRestoreHost
{
public:
    // The tests do not reset this between runs. An expected exOK after a failed case therefore
    // also shows that the entry writes the code itself.
    int Code = -1;
    QStringList Awake;
    TMailRecord Mail;
    TRecordingMain Main;

    TMainWindowServices& RunServices() override { return Main; }
    int ExitCode() const override { return Code; }
    void SetExitCode(int code) override { Code = code; }
    // Collects the switches in order, so a test can tell "on" during the run from "on, off" after
    // it.
    void KeepAwake(bool on) override { Awake << (on ? u"on"_s : u"off"_s); }
    // A report made here writes into the one Mail member, so tests that expect a count clear that
    // member before the run.
    std::unique_ptr<TRunMailReport> MakeMailReport(TRunLog&) override
    {
        return std::make_unique<TRecordingMail>(Mail);
    }
};

// Runs that answer as scripted and keep how they were called.
class TScriptedRuns : public TRestoreRuns
{
public:
    TBuResult Result = brOK;
    // Handed out through the status parameter of the local run only; the FTP run has no such
    // parameter.
    int Status = 0;
    // When empty, the run leaves the host's exit code alone, which lets a test separate a code set
    // by the run from one chosen by the entry.
    std::optional<int> SetsExit;
    bool Connects = true;
    QStringList Calls;
    TRecordingHost* Host = nullptr;
    // Called in the middle of a local run, to check state that the entry changes again once the
    // run has returned. The FTP run does not call it.
    std::function<void(TRestoreSetup&)> During;

    // The call is noted first, then During sees the setup, and only then are status and exit code
    // set, so During still finds the exit code from before the run's own result.
    TBuResult RunLocalRestore(TRestoreSetup& setup, bool Interactive, bool Quiet, int Wait,
                              int& status) override
    {
        Calls << SafeCall(u"local"_s, Interactive, Quiet, Wait);
        if (During)
            During(setup);
        status = Status;
        if (SetsExit)
            Host->Code = *SetsExit;
        return Result;
    }
    TBuResult RunFtpRestore(TRestoreSetup&, bool Interactive, bool Quiet, int Wait) override
    {
        Calls << SafeCall(u"ftp"_s, Interactive, Quiet, Wait);
        if (SetsExit)
            Host->Code = *SetsExit;
        return Result;
    }
    // Leaves the connection pointer as it was. With Connects true the entry goes on to
    // RunFtpRestore, which ignores its setup here, so no server is needed.
    bool ConnectFtp(const TFtpParams&, std::unique_ptr<TExtFtp>&) override
    {
        Calls << u"connect"_s;
        return Connects;
    }

private:
    // Builds the text the tests compare as a whole. Flags that are off leave no trace and the wait
    // is always there: quiet with wait 5 gives "local quiet wait 5", and neither flag gives "local
    // wait 5".
    static QString SafeCall(const QString& what, bool interactive, bool quiet, int wait)
    {
        return what + (interactive ? u" interactive"_s : QString())
            + (quiet ? u" quiet"_s : QString()) + u" wait "_s + QString::number(wait);
    }
};

class RestoreEntriesTest : public testing::Test
{
protected:
    // Runs needs the host before a test uses SetsExit, because it writes the code through that
    // pointer. The settings file is moved into the temporary folder so that the tests write there.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Runs.Host = &Host;
        Entries.SettingsFile = Path(u"Qarvon.ini"_s);
    }

    QString Path(const QString& name) const { return Dir.path() + u'/' + name; }

    // Returns an empty text when the log cannot be opened. A check that a line is absent thus also
    // passes when no log was written at all.
    QString ReadLog() const
    {
        QFile f(Path(u"restore.log"_s));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(f.readAll());
    }

    // A restore task from Source to Dest, logged long into restore.log, with a mail report.
    QString WriteTask(const QString& name,
                      const std::function<void(TRestoreOptions&)>& change = nullptr)
    {
        // The log path set below must match the one in ReadLog, or the checks of the log find
        // nothing.
        TRestoreOptions o;
        o.Source = Path(u"backup"_s);
        o.Dest = Path(u"target"_s);
        o.ProtMode = 2;
        o.TaskLogName = Path(u"restore.log"_s);
        o.MailMode = mmAlways;
        o.MailData.SMTP = u"127.0.0.1"_s;
        o.MailData.Recipients = u"admin@example.org"_s;
        // Runs after the defaults and before the file is written, so a test can override any of
        // them.
        if (change)
            change(o);
        QString error;
        const QString file = Path(name);
        // EXPECT rather than ASSERT, because ASSERT macros return without a value and cannot be
        // used in a function that returns one. A failed write is reported and the test goes on.
        EXPECT_TRUE(WriteRestoreTaskFile(file, o, error)) << error.toStdString();
        return file;
    }

    // Declared first and so destroyed last: the folder is still there while the other members are
    // being destroyed.
    QTemporaryDir Dir;
    test::TScriptedPromptService Prompts;
    TRecordingHost Host;
    TScriptedRuns Runs;
    // Works on the Host and Runs above, which is why tests can change them between runs. Being the
    // last member it is destroyed first, while both still exist.
    TRestoreEntries Entries {Host, Runs};
};

// --- the unattended run

struct TStartCase
{
    const char* Name;
    TInteraction IaMode;
    TBuResult Result;
    // What the scripted run reports: 1 leads to the line for the missing location, marked (S), and
    // 2 to the one for the missing target, marked (D), unless the run has set an exit code itself.
    int Status;
    std::optional<int> SetsExit;
    int Exit;
    // The entry's own line after "  *** ", empty when it writes none.
    QString Line;
    // Whether the line is also shown to the user, which is expected in prompt mode only.
    bool Box;
};

// Result, status and the exit code set by the run decide together. Status 2 without a code gives
// exSourceNotFound and a line with the target; status 2 with exDestNotAvailable keeps that code
// and adds no line. An error with neither still ends as exRunErrors, so a failure does not pass
// for success.
TEST_F(RestoreEntriesTest, StartRestoreReportsFailuresWithTheirExitStatus)
{
    const QString task = WriteTask(u"run.rsj"_s);
    const QString notFound = u"Could not find directory: \""_s;
    const std::vector<TStartCase> cases {
        {"quiet, location missing",
         iaQuiet,
         brError,
         1,
         {},
         exSourceNotFound,
         notFound + Path(u"backup"_s) + u"\" (S)"_s,
         false},
        {"prompt, target missing",
         iaPrompt,
         brError,
         2,
         {},
         exSourceNotFound,
         notFound + Path(u"target"_s) + u"\" (D)"_s,
         true},
        {"delay, cancelled", iaDelay, brError, 0, exCancelled, exCancelled, u"Canceled by user"_s,
         false},
        {"target not created: the run's status stays", iaQuiet, brError, 2, exDestNotAvailable,
         exDestNotAvailable, QString(), false},
        {"errors of the run", iaQuiet, brOK, 0, exRunErrors, exRunErrors, QString(), false},
        {"success", iaQuiet, brOK, 0, {}, exOK, QString(), false},
        {"failure without a status is no success",
         iaQuiet,
         brError,
         0,
         {},
         exRunErrors,
         QString(),
         false},
    };
    // All cases share one Entries object, so they also show that nothing from an earlier failure
    // is left in the next run.
    for (const TStartCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Log, mail and prompts are cleared for each case, as the checks below look for missing
        // lines and exact counts.
        QFile::remove(Path(u"restore.log"_s));
        Host.Mail = {};
        Prompts.Asked.clear();
        Runs.Result = c.Result;
        Runs.Status = c.Status;
        Runs.SetsExit = c.SetsExit;
        // The result of the run comes back unchanged, apart from the exit code: "errors of the
        // run" returns brOK and still ends with exRunErrors.
        EXPECT_EQ(Entries.RunRestoreTask(task, 7, 0, c.IaMode), c.Result);
        EXPECT_EQ(Host.Code, c.Exit);
        const QString log = ReadLog();
        // Without a line of its own the entry must not send a mail either.
        if (c.Line.isEmpty()) {
            EXPECT_FALSE(log.contains(u"  *** "_s)) << log.toStdString();
            EXPECT_EQ(Host.Mail.Sends, 0);
        } else {
            EXPECT_TRUE(log.contains(u"Restore task: run.rsj"_s)) << log.toStdString();
            EXPECT_TRUE(log.contains(u"  *** "_s + c.Line)) << log.toStdString();
            EXPECT_EQ(Host.Mail.Sends, 1);
            EXPECT_EQ(Host.Mail.Mode, mmAlways);
            EXPECT_EQ(Host.Mail.Header, u"Restore task: run.rsj"_s);
            EXPECT_EQ(Host.Mail.Subject, u"Restore on "_s);
            EXPECT_EQ(Host.Mail.Status, u"  Status: "_s + c.Line);
            EXPECT_TRUE(Host.Mail.Error);
        }
        // Compares whole texts, so the box has to show the line without the "  *** " that the log
        // puts before it.
        EXPECT_EQ(Prompts.Asked.contains(c.Line), c.Box && !c.Line.isEmpty());
        if (!c.Box) {
            EXPECT_TRUE(Prompts.Asked.isEmpty()) << Prompts.Asked.join(u'|').toStdString();
        }
    }
}

// Of the numbers passed to the entry, 5 has to arrive as the wait of the run and 3 as RsAction of
// the engine. Only iaPrompt makes the run interactive, and only the two quiet modes make it quiet
// and start the icon.
TEST_F(RestoreEntriesTest, InteractionModesGiveTheRunsFlagsAndTheIcon)
{
    const QString task = WriteTask(u"flags.rsj"_s);
    const std::vector<std::pair<TInteraction, QString>> cases {
        {iaPrompt, u"local interactive wait 5"_s}, {iaDelay, u"local wait 5"_s},
        {iaErrorPrompt, u"local wait 5"_s},        {iaNone, u"local wait 5"_s},
        {iaQuiet, u"local quiet wait 5"_s},        {iaQuietError, u"local quiet wait 5"_s},
    };
    Runs.Result = brOK;
    for (const auto& [mode, call] : cases) {
        SCOPED_TRACE(int(mode));
        Runs.Calls.clear();
        Host.Main.Calls.clear();
        Host.Awake.clear();
        // Checked from inside the run: keeping awake must already be on and not yet off. The full
        // pair is compared after the return.
        Runs.During = [this](TRestoreSetup&) { EXPECT_EQ(Host.Awake, QStringList {u"on"_s}); };
        EXPECT_EQ(Entries.RunRestoreTask(task, 5, 3, mode), brOK);
        EXPECT_EQ(Runs.Calls, QStringList {call});
        const bool quiet = mode == iaQuiet || mode == iaQuietError;
        const QStringList icon = quiet ? QStringList {u"start R"_s, u"stop"_s} : QStringList {};
        EXPECT_EQ(Host.Main.Calls, icon);
        EXPECT_EQ(Host.Awake, (QStringList {u"on"_s, u"off"_s}));
        // ASSERT, because the next line dereferences the pointer.
        ASSERT_NE(Entries.Setup(), nullptr);
        EXPECT_EQ(Entries.Setup()->Engine().RsAction, 3);
    }
}

// The opening parenthesis is never closed, so the text is not a valid regular expression. The
// entry has to find this before it calls a run, which the empty call list proves.
TEST_F(RestoreEntriesTest, InvalidFilterEndsTheRunBeforeTheScan)
{
    const QString task = WriteTask(u"filter.rsj"_s, [](TRestoreOptions& o) {
        o.FilterRegular = true;
        o.FilterMode = fmInclude;
        o.Filter = u"(unclosed"_s;
    });
    for (TInteraction mode : {iaQuiet, iaDelay}) {
        SCOPED_TRACE(int(mode));
        QFile::remove(Path(u"restore.log"_s));
        Runs.Calls.clear();
        Host.Mail = {};
        EXPECT_EQ(Entries.RunRestoreTask(task, 0, 0, mode), brError);
        EXPECT_EQ(Host.Code, exInvalidTask);
        EXPECT_TRUE(Runs.Calls.isEmpty());
        EXPECT_TRUE(ReadLog().contains(u"  *** Invalid task configuration"_s))
            << ReadLog().toStdString();
        EXPECT_EQ(Host.Mail.Sends, 1);
        // Only the start is compared, so further details after this text are allowed.
        EXPECT_TRUE(Host.Mail.Status.startsWith(u"  Status: Invalid task configuration"_s));
        // Nobody watches: the refused filter is not shown in a box.
        EXPECT_TRUE(Prompts.Asked.isEmpty()) << Prompts.Asked.join(u'|').toStdString();
    }
    // The next task is valid again.
    const QString good = WriteTask(u"good.rsj"_s);
    // Uses the same Entries object, so the refused filter and its exit code must not carry over.
    EXPECT_EQ(Entries.RunRestoreTask(good, 0, 0, iaQuiet), brOK);
    EXPECT_EQ(Host.Code, exOK);
}

// A task file that exists and cannot be read is an invalid task: the options the window holds
// from the task before are never run.
TEST_F(RestoreEntriesTest, AnUnreadableTaskEndsTheRunWithItsError)
{
    // What follows relies on removed permissions making the file unreadable, which does not hold
    // for a privileged account on Unix. When the helper returns true, nothing more is done here.
    if (test::RanAsNobody())
        return;
    // The task's own log settings are unknown: the program's own log mode holds.
    const int logMode = ProgramSettings.LogSettings.LogMode;
    // ProgramSettings is shared by the whole program, so the old mode is kept above and put back
    // at the end of the test.
    ProgramSettings.LogSettings.LogMode = 16 | 2;
    const QString good = WriteTask(u"good.rsj"_s);
    const QString locked = WriteTask(u"locked.rsj"_s);
    // An empty set of permissions takes away all access, while the file itself still exists.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    const QString error = u"Error reading from \""_s + locked + u'"';
    for (TInteraction mode : {iaQuiet, iaDelay, iaPrompt}) {
        SCOPED_TRACE(int(mode));
        // Runs a valid task first in each pass, so the entry holds usable options at the moment
        // the locked task fails. Without it the test could not show that old options are not run.
        ASSERT_EQ(Entries.RunRestoreTask(good, 0, 0, iaQuiet), brOK);
        // Removes what the good run left behind, so the log, calls, mail and prompts below belong
        // to the locked task alone.
        QFile::remove(Path(u"restore.log"_s));
        Runs.Calls.clear();
        Host.Mail = {};
        Prompts.Asked.clear();
        EXPECT_EQ(Entries.RunRestoreTask(locked, 0, 0, mode), brError);
        EXPECT_EQ(Host.Code, exInvalidTask);
        EXPECT_TRUE(Runs.Calls.isEmpty()) << Runs.Calls.join(u'|').toStdString();
        const QString log = ReadLog();
        EXPECT_TRUE(log.contains(u"Restore task: locked.rsj"_s)) << log.toStdString();
        EXPECT_TRUE(log.contains(u"  *** "_s + error)) << log.toStdString();
        EXPECT_EQ(Host.Mail.Sends, 1);
        EXPECT_EQ(Host.Mail.Status, u"  Status: "_s + error);
        EXPECT_TRUE(Host.Mail.Error);
        // Only a run with prompts shows it, once.
        EXPECT_EQ(Prompts.Asked, mode == iaPrompt ? QStringList {error} : QStringList {})
            << Prompts.Asked.join(u'|').toStdString();
    }
    // Gives the owner access again before the temporary folder is cleaned up.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ProgramSettings.LogSettings.LogMode = logMode;
}

// A failed connection ends the run before RunFtpRestore, so "connect" is the only call, and the
// code is the same as for a missing local location.
TEST_F(RestoreEntriesTest, FtpConnectionFailureIsStatusThree)
{
    const QString task = WriteTask(u"ftp.rsj"_s, [](TRestoreOptions& o) {
        o.RsFtp = true;
        o.FtpPar.Host = u"127.0.0.1"_s;
        o.FtpPar.Port = 2121;
        o.FtpPar.Directory = u"/backup"_s;
    });
    Runs.Connects = false;
    EXPECT_EQ(Entries.RunRestoreTask(task, 0, 0, iaQuiet), brError);
    EXPECT_EQ(Runs.Calls, QStringList {u"connect"_s});
    EXPECT_EQ(Host.Code, exSourceNotFound);
    EXPECT_TRUE(
        ReadLog().contains(u"  *** Connection to FTP server failed: ftp://127.0.0.1:2121"_s))
        << ReadLog().toStdString();

    // Connected, the run's own failure with its status is not a connection failure.
    Runs.Connects = true;
    // The list is compared as a whole below, so the first attempt has to be removed.
    Runs.Calls.clear();
    Runs.Result = brError;
    Runs.SetsExit = exDestNotAvailable;
    // The first attempt wrote the very line whose absence is checked below.
    QFile::remove(Path(u"restore.log"_s));
    EXPECT_EQ(Entries.RunRestoreTask(task, 0, 0, iaQuiet), brError);
    EXPECT_EQ(Runs.Calls, (QStringList {u"connect"_s, u"ftp quiet wait 0"_s}));
    EXPECT_EQ(Host.Code, exDestNotAvailable);
    EXPECT_FALSE(ReadLog().contains(u"Connection to FTP server failed"_s));
}

TEST_F(RestoreEntriesTest, ARunResetsClearDestAndKeepsTheTaskOptions)
{
    const QString task
        = WriteTask(u"keep.rsj"_s, [this](TRestoreOptions& o) { o.Dest = Path(u"elsewhere"_s); });
    {
        // Only other writers of task files set it.
        const auto ini = TUnicodeIniFile::CreateForWrite(task, false);
        // Added to the task file just written. Its other entries must survive this, since the
        // destination "elsewhere" is checked after the run.
        ini->WriteBool(u"Restore"_s, u"ClearDest"_s, true);
        ini->Close();
    }
    // ClearDest has to be in force while the run works and be off again in the options afterwards,
    // so both moments are checked.
    Runs.During = [](TRestoreSetup& setup) { EXPECT_TRUE(setup.Options().ClearDest); };
    EXPECT_EQ(Entries.RunRestoreTask(task, 0, 0, iaQuiet), brOK);
    TRestoreSetup& setup = *Entries.Setup();
    EXPECT_FALSE(setup.Options().ClearDest);
    EXPECT_EQ(setup.Options().Dest, Path(u"elsewhere"_s));
    // The job name is the full path, not just the file name that the log header shows.
    EXPECT_EQ(setup.RJobName, task);
    // No password for encrypted files may be left in the engine after the run.
    EXPECT_TRUE(setup.Engine().CryptPwd.isEmpty());
}

// For mpRestore the calls reach the entries. For mpVerify, EditTask gives an empty name and
// RunTask an error with exInvalidTask, and the count of runs stays at 1.
TEST_F(RestoreEntriesTest, ToolEntriesServeRestoreAndLeaveTheOthers)
{
    TRestoreToolEntries tools(Entries);
    const QString task = WriteTask(u"tool.rsj"_s);
    EXPECT_EQ(tools.RunTask(mpRestore, task, 0, 0, iaQuiet), brOK);
    EXPECT_EQ(Runs.Calls.size(), 1);
    // The window is not there: nothing is shown, the name read stays the result.
    EXPECT_EQ(tools.EditTask(mpRestore, task), task);
    EXPECT_EQ(tools.EditTask(mpVerify, task), QString());
    // Set to success first, so that the status found after the refused call must come from that
    // call.
    LastExitStatus = exOK;
    EXPECT_EQ(tools.RunTask(mpVerify, Path(u"v.vfj"_s), 0, 0, iaQuiet), brError);
    EXPECT_EQ(LastExitStatus, exInvalidTask);
    EXPECT_EQ(Runs.Calls.size(), 1);
}

// --- a new restore for a backup task

struct TBackupCase
{
    const char* Name;
    // Written to the task as a plain number. Together with AsZip it decides the expected restore
    // mode: 4 gives rmZip, 6 gives rmFolderZip, and 0 gives rmSingle even with AsZip on.
    int DestMode;
    // "Compress" and "CompressAsZip" of the task.
    bool Compress;
    bool AsZip;
    QString Destination; // below the temporary folder
    // The extension is added only if it is missing: "all" is expected as all.zip, while part.zip
    // stays as it is.
    QString ZipName; // empty: none in the task
    // The restore needs a "?" in the identifier: "Vol" is expected as "Vol?", and "Drv?" is taken
    // over unchanged.
    QString DriveId;
    // Expected, with "$T" for the temporary folder, "$S" the source, "$R" the source below its
    // drive and "$D" its drive (mount point).
    QString Location;
    // Also decides the expected Origin flag, which is on exactly when this is empty.
    QString Target; // empty: to the source folders
    int RestMode;
    // Expected for Compress without AsZip; with both on, Zip is expected instead, not both.
    bool Gz;
    bool Zip;
    QString DriveIdent;
};

// Writes a backup task for each case, asks for a new restore from it and compares the options
// derived. The expected paths are put together at run time, because the temporary folder and its
// drive differ between machines.
TEST_F(RestoreEntriesTest, RestoreDirOffersTheBackupOfATask)
{
    const QString src = Path(u"home/docs"_s);
    // The folder has to exist, since QStorageInfo below looks up the mount point that holds it.
    ASSERT_TRUE(QDir().mkpath(src));
    QString drive;
    QString rel;
    ASSERT_TRUE(SplitDrivePath(src, drive, rel));
    // The drive of the source as the system tells it: the mount point that holds it.
    ASSERT_EQ(WithoutTrailingDelimiter(drive), QStorageInfo(src).rootPath());
    const auto expand = [&](QString text, const QString& driveId) {
        // Must come before "$D" is replaced, because "$DNAME" starts with the same characters and
        // would otherwise become the drive followed by "NAME".
        text.replace(u"$DNAME"_s, DriveDirName(driveId, drive));
        text.replace(u"$T"_s, Dir.path());
        text.replace(u"$S"_s, src);
        text.replace(u"$R"_s, rel);
        text.replace(u"$D"_s, drive);
        return text;
    };
    const std::vector<TBackupCase> cases {
        {"separate folders per drive, plain",
         0,
         false,
         false,
         u"bak"_s,
         {},
         u"Drv?"_s,
         u"$T/bak"_s,
         {},
         rmSingle,
         false,
         false,
         u"Drv?"_s},
        {"full structure, gzip",
         1,
         true,
         false,
         u"bak/"_s,
         {},
         u"Drv?"_s,
         u"$T/bak/$R"_s,
         u"$S"_s,
         rmSingle,
         true,
         false,
         u"Drv?"_s},
        {"one zip archive", 4, true, true, u"bak"_s, u"all"_s, u"Drv?"_s, u"$T/bak/all.zip"_s,
         u"$D"_s, rmZip, false, true, u"Drv?"_s},
        {"zip archives per drive and folder, id without ?",
         6,
         true,
         true,
         u"bak"_s,
         u"part.zip"_s,
         u"Vol"_s,
         u"$T/bak/$DNAME$R/part.zip"_s,
         {},
         rmFolderZip,
         false,
         true,
         u"Vol?"_s},
        {"date placeholder cut",
         0,
         true,
         true,
         u"bak/%date%"_s,
         {},
         u"Drv?"_s,
         u"$T/bak/"_s,
         {},
         rmSingle,
         false,
         true,
         u"Drv?"_s},
    };
    for (const TBackupCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString buj = Path(u"task.buj"_s);
        // Starts each case without the old file, so that a ZipName from an earlier case cannot
        // stay in it.
        QFile::remove(buj);
        {
            const auto ini = TUnicodeIniFile::CreateForWrite(buj, true);
            ini->WriteString(u"Global"_s, u"Destination"_s, Path(c.Destination));
            ini->WriteInteger(u"Global"_s, u"DestMode"_s, c.DestMode);
            ini->WriteBool(u"Global"_s, u"Compress"_s, c.Compress);
            ini->WriteBool(u"Global"_s, u"CompressAsZip"_s, c.AsZip);
            ini->WriteString(u"Global"_s, u"DriveId"_s, c.DriveId);
            if (!c.ZipName.isEmpty())
                ini->WriteString(u"Global"_s, u"ZipName"_s, c.ZipName);
            ini->WriteString(u"Dir000"_s, u"Source"_s, src);
            ini->WriteString(u"User"_s, u"Username"_s, u"anna"_s);
            // Stored encrypted, while the options are expected to hold the plain text, so the
            // entry has to decrypt it on the way.
            ini->WriteString(u"User"_s, u"Password"_s, EncryptStoredPassword(u"s3cret"_s));
            ini->Close();
        }
        EXPECT_EQ(Entries.NewRestoreTask(buj), QString());
        const TRestoreSetup& setup = *Entries.Setup();
        const TRestoreOptions& o = setup.Options();
        // Uses the identifier as the task has it, so for "Vol" the folder name is built without
        // the added "?".
        const QString location = expand(c.Location, c.DriveId);
        EXPECT_EQ(o.Source, location);
        // value(0) gives an empty text for an empty list, so a missing history fails the
        // comparison and does not stop the program.
        EXPECT_EQ(o.SourceHistory.value(0), location);
        EXPECT_EQ(o.Origin, c.Target.isEmpty());
        // With no target the files go back to their source folders, and Dest is left unchecked.
        if (!c.Target.isEmpty()) {
            EXPECT_EQ(o.Dest, expand(c.Target, c.DriveId));
        }
        EXPECT_EQ(o.RestMode, c.RestMode);
        EXPECT_FALSE(o.RsFtp);
        EXPECT_EQ(o.GzUnpack, c.Gz);
        EXPECT_EQ(o.ZipUnpack, c.Zip);
        EXPECT_EQ(o.DriveIdent, c.DriveIdent);
        EXPECT_EQ(o.AgeMode, 0);
        EXPECT_EQ(o.UserAccount, u"anna"_s);
        EXPECT_EQ(o.UserPwd, u"s3cret"_s);
        EXPECT_EQ(setup.BuJobName, buj);
        // The result counts as a new task: the backup file is remembered as its origin, but not as
        // a loaded restore task.
        EXPECT_EQ(setup.EditStatus, esNew);
        EXPECT_FALSE(setup.LoadedTask);
    }

    // Without the backup task: defaults, zip files, to the source folders, no account.
    EXPECT_EQ(Entries.NewRestoreTask(Path(u"missing.buj"_s)), QString());
    // The same Entries object has just served the cases above, so the empty account, password and
    // job name also show that their values were cleared.
    const TRestoreOptions& o = Entries.Setup()->Options();
    EXPECT_TRUE(o.ZipUnpack);
    EXPECT_FALSE(o.GzUnpack);
    EXPECT_TRUE(o.Origin);
    EXPECT_TRUE(o.UserAccount.isEmpty());
    EXPECT_TRUE(o.UserPwd.isEmpty());
    EXPECT_TRUE(Entries.Setup()->BuJobName.isEmpty());
}

// The directory is cut before the first folder with a placeholder, and what follows is dropped
// too: "/backups/%date%/daily" becomes "/backups/". The date of a past backup is not known from
// the task.
TEST_F(RestoreEntriesTest, RestoreDirOfAnFtpBackupCutsItsDirectory)
{
    const QString buj = Path(u"ftp.buj"_s);
    {
        const auto ini = TUnicodeIniFile::CreateForWrite(buj, true);
        ini->WriteBool(u"Global"_s, u"FtpBackup"_s, true);
        // CompressAsZip is not written, so gzip is expected and not zip.
        ini->WriteBool(u"Global"_s, u"Compress"_s, true);
        ini->WriteString(u"Dir000"_s, u"Source"_s, Path(u"src"_s));
        ini->WriteString(u"Ftp"_s, u"Host"_s, u"127.0.0.1"_s);
        ini->WriteString(u"Ftp"_s, u"SubDir"_s, u"/backups/%date%/daily"_s);
        ini->Close();
    }
    EXPECT_EQ(Entries.NewRestoreTask(buj), QString());
    const TRestoreOptions& o = Entries.Setup()->Options();
    EXPECT_TRUE(o.RsFtp);
    EXPECT_EQ(o.RestMode, rmSingle);
    EXPECT_EQ(o.FtpPar.Host, u"127.0.0.1"_s);
    EXPECT_EQ(o.FtpPar.Directory, u"/backups/"_s);
    EXPECT_TRUE(o.GzUnpack);
    EXPECT_FALSE(o.ZipUnpack);
    // Separate folders per drive: back to the source folders.
    EXPECT_TRUE(o.Origin);
}

// --- settings

TEST_F(RestoreEntriesTest, SettingsAreWrittenOnce)
{
    const QString ini = Entries.SettingsFile;
    // Before any entry there is no window and nothing to write.
    Entries.SaveRestoreDialogSettings();
    EXPECT_FALSE(QFileInfo::exists(ini));

    // The first entry creates the setup, and from then on there are settings to write.
    EXPECT_EQ(Entries.RunRestoreTask(WriteTask(u"s.rsj"_s), 0, 0, iaQuiet), brOK);
    Entries.SaveRestoreDialogSettings();
    ASSERT_TRUE(QFileInfo::exists(ini));
    {
        const auto read = TUnicodeIniFile::CreateForRead(ini);
        EXPECT_TRUE(read->SectionExists(u"Restore"_s));
    }
    // With the file gone, any later write would create it again and be noticed by the last check.
    ASSERT_TRUE(QFile::remove(ini));
    // What the window's end would write goes nowhere.
    Entries.Setup()->SaveToIni();
    // Neither the setup's own SaveToIni nor a second call may write after the first save, so the
    // file must stay away.
    Entries.SaveRestoreDialogSettings();
    EXPECT_FALSE(QFileInfo::exists(ini));
}

} // namespace
