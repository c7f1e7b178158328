/*
 * Runs the connector that opens a backup destination and checks its result together with the
 * traces it leaves in the run state, the task, the log, the mail, the progress display and the
 * recorded exit codes. A test sets fields of the fixture's task and parameters, calls the Connect
 * helper, which builds a new connector around those shared objects, and then reads them back.
 * Derived fixtures add a fake gio for network shares and a fake server for FTP. The label tests at
 * the end use no fake volumes: they mount a real ext4 image on a loop device. Log, mail and task
 * outlive a connection, so tests that connect several times clear or reset what would blur the
 * next check.
 */
#include "engine/DestConnection.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "base/DestUtils.h"
#include "base/WinNet.h"
#include "engine/DestFileOps.h"
#include "engine/EngineTypes.h"
#include "engine/TimeStampFile.h"
#include "platform/MountTable.h"
#include "platform/NetShares.h"
#include "task/TaskData.h"

#include "EngineDoubles.h"
#include "FakeGio.h"
#include "FakeMounts.h"
#include "LoopVolume.h"
#include "NetSharesDouble.h"
#include "RunFtpDouble.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <sys/mount.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::TFakeMounts;

// Stands in for the main window and keeps the reported exit codes in call order. An empty list
// therefore proves that nothing was reported, which the result's own ExitStatus cannot show.
class TExitCodes : public TMainWindowServices
{
public:
    // Pairs of exit code and task number, in the order SetExitCode receives them.
    std::vector<std::pair<int, int>> Codes;
    void SetExitCode(int code, int nr) override { Codes.push_back({code, nr}); }
};

// One run's services around a machine of fixture volumes: the system disk, a card reader and
// a USB disk (sdc1 labelled "STICK").
class DestConnectionTest : public ::testing::Test
{
protected:
    std::unique_ptr<TFakeMounts> M = std::make_unique<TFakeMounts>();
    TTaskData Task;
    TRunState State;
    test::TRecordingLog Log;
    test::TFakeProgress Progress;
    test::TRecordingMail Mail;
    TExitCodes Main;
    test::TScriptedPromptService Prompts;
    test::TFakeRunFtp Ftp;
    TDestConnectionParams Params;
    QString Source;

    // Labels sdc1 without mounting it, so a test that wants the USB disk has to mount it itself.
    // The one selected source of 10 files and 1000 bytes is the base of the totals checked later.
    void SetUp() override
    {
        M->AddStandardDisks();
        M->AddLabel(u"STICK"_s, u"sdc1"_s);
        Source = M->Folder(u"src"_s);
        AddSource(Source, 10, 1000, true);
        Params.Title = u"Backup task: daily"_s;
        Params.ModeText = u"Update"_s;
    }
    void TearDown() override
    {
        (void)CancelNetConnection();
        SetNetShares(nullptr);
        // ProgramSettings is a global. A test that switches on SizeProgress would otherwise change
        // the totals of whichever test runs next.
        ProgramSettings = TQvSettings();
    }

    // Sets count and size by hand, so the totals under test do not depend on what the folder
    // holds.
    void AddSource(const QString& path, int count, qint64 bytes, bool selected)
    {
        auto e = std::make_unique<TExtensionList>(Task.DefaultPeriod(), sdmNormal);
        e->SPath = path;
        e->ICount = count;
        e->IBytes = bytes;
        e->Selected = selected;
        Task.SourceDirs.push_back(std::move(e));
    }
    // Makes the file operations and the connector anew for each call, while Task, State, Log and
    // Mail stay. Settings changed between two calls take effect, but so does whatever the first
    // call wrote into the task, and log lines pile up until the test clears them.
    TDestConnection Connect()
    {
        // The options are taken from the task and the settings at this moment; changing either one
        // later would not be seen through this object if it were kept.
        TDestFileOps ops(DestOptionsOf(Task, ProgramSettings), Log, Progress);
        TDestConnector connector(Task, State, Log, Progress, Mail, ops, Main);
        connector.SetFtp(&Ftp);
        // Starts the lock count at zero, so a test that finds zero afterwards knows that this
        // run's locks and unlocks balanced.
        Progress.FLockStatus = 0;
        return connector.ConnectDestination(Params);
    }
    QString LogText() const { return Log.Lines().join(u'\n'); }
    QString MailText() const { return Mail.Lines.join(u'\n'); }
};

// Follows a plain local path from start to end. The selected sources give 10 + 5 = 15 files and
// 1000 + 500 = 1500 bytes; the unselected one, with 100 files, must not show up in either total.
TEST_F(DestConnectionTest, LocalDestinationIsMadeAndDescribed)
{
    AddSource(M->Folder(u"src2"_s), 5, 500, true);
    AddSource(M->Folder(u"off"_s), 100, 100000, false);
    Params.BaseDest = M->Path(u"dest/daily"_s);
    const TDestConnection r = Connect();
    EXPECT_EQ(r.Result, dcOK);
    EXPECT_TRUE(r.ErrorText.isEmpty());
    EXPECT_EQ(r.ExitStatus, exOK);
    EXPECT_TRUE(Main.Codes.empty());
    EXPECT_EQ(State.BaseDir, Params.BaseDest);
    EXPECT_TRUE(QFileInfo(Params.BaseDest).isDir());
    EXPECT_EQ(r.PathKind, 1);
    EXPECT_EQ(Task.TargetType, fsExt4);
    // The selected sources only, by file count unless progress is shown by size.
    EXPECT_EQ(State.TotalSize, 15);
    EXPECT_EQ(Progress.TotalAmountText, u"15 files"_s);
    EXPECT_EQ(Progress.FLockStatus, 0);
    EXPECT_TRUE(MailText().contains(u"  Destination volume: "_s)) << test::Str(MailText());
    EXPECT_TRUE(LogText().contains(u"  File system: Ext4"_s)) << test::Str(LogText());
    // The same line is expected word for word in both mail and log, so it is built once.
    const QString method = u"  Backup mode: Update to \""_s + Params.BaseDest + u'"';
    EXPECT_TRUE(Mail.Lines.contains(method)) << test::Str(MailText());
    EXPECT_TRUE(Log.Lines().contains(method));
    // The verbose log tells how files are compared.
    EXPECT_TRUE(Log.Lines().contains(QString(15, u' ') + u"Compare timestamps"_s))
        << test::Str(LogText());

    // The second connection has to replace the total. If it added to the first one, the result
    // would be 1515 instead of 1500.
    ProgramSettings.ViewSettings.SizeProgress = true;
    Connect();
    EXPECT_EQ(State.TotalSize, 1500);
}

TEST_F(DestConnectionTest, DestinationThatCannotBeWrittenIsNotAvailable)
{
    // A plain file takes the place of the parent folder, so "file/daily" cannot be created
    // whatever rights the test runs with. A folder without write permission would not stop root.
    test::WriteFile(M->Path(u"file"_s), "x");
    Params.Nr = 3;
    Params.BaseDest = M->Path(u"file/daily"_s);
    const TDestConnection r = Connect();
    EXPECT_EQ(r.Result, dcNotAvailable);
    EXPECT_EQ(r.ExitStatus, exDestNotAvailable);
    ASSERT_EQ(Main.Codes.size(), 1u);
    // The task number from Params.Nr travels with the code to the main window.
    EXPECT_EQ(Main.Codes[0], std::make_pair(int(exDestNotAvailable), 3));
    const QString text = u"Directory \""_s + Params.BaseDest + u"\" not available for backup!"_s;
    EXPECT_EQ(r.ErrorText, text);
    EXPECT_TRUE(
        Log.Lines().contains(u"  *** Could not write to path \""_s + Params.BaseDest + u"\"!"_s))
        << test::Str(LogText());
    EXPECT_TRUE(Log.Lines().contains(u"  *** "_s + text));
    EXPECT_TRUE(Mail.Lines.contains(u"  *** "_s + text));
    EXPECT_FALSE(MailText().contains(u"Backup mode"_s));
    // A failed connection must leave no base directory behind that later steps could write to.
    EXPECT_TRUE(State.BaseDir.isEmpty());
    EXPECT_EQ(Progress.FLockStatus, 0);
}

// A relative BuDir is appended to the destination and an absolute one takes its place. The second
// call also shows that the base is worked out afresh and not built on the "/extra/sub" left in
// State by the first.
TEST_F(DestConnectionTest, BackupDirSwitchReplacesOrExtendsTheDestination)
{
    Params.BaseDest = M->Path(u"dest"_s);
    Params.BuDir = u"extra/sub"_s;
    EXPECT_EQ(Connect().Result, dcOK);
    EXPECT_EQ(State.BaseDir, Params.BaseDest + u"/extra/sub"_s);
    Params.BuDir = M->Path(u"other"_s);
    EXPECT_EQ(Connect().Result, dcOK);
    EXPECT_EQ(State.BaseDir, Params.BuDir);
    EXPECT_TRUE(QFileInfo(Params.BuDir).isDir());
}

TEST_F(DestConnectionTest, UnmountedVolumeLabelInAQuietRunAsksNothing)
{
    Params.BaseDest = u":NOPE:/daily"_s;
    Params.MediaPrompting = false;
    const TDestConnection r = Connect();
    EXPECT_EQ(r.Result, dcNotAvailable);
    EXPECT_EQ(r.ExitStatus, exDestNotAvailable);
    // The message quotes the destination as it was given, label included, since no real path was
    // found for it.
    EXPECT_EQ(r.ErrorText, u"Directory \":NOPE:/daily\" not available for backup!"_s);
    EXPECT_TRUE(Prompts.Asked.isEmpty());
    // With media prompting the resolver asks until the user gives up.
    Params.MediaPrompting = true;
    // One answer is enough: cancelling ends the questions, hence exactly one entry in Asked.
    Prompts.Answers = {mrCancel};
    EXPECT_EQ(Connect().Result, dcNotAvailable);
    EXPECT_EQ(Prompts.Asked.size(), 1);
}

// Goes through three cases in one machine: a disk found by its label, the same disk by plain path,
// and a card reader that becomes ready only after the second question.
TEST_F(DestConnectionTest, LabelledUsbDiskAndRemovableMediumThatIsOut)
{
    const QString usb = M->Folder(u"usb"_s);
    // Linux gives each SCSI disk 16 minor numbers under major 8, so sdc begins at 32 and sdc1 is
    // 8:33. The card's sdb1 is 8:17 by the same count.
    M->Mount(usb, u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
    // Written in lower case on purpose, while the disk is labelled "STICK": labels are matched
    // without regard to case, and the mail shows the disk's own spelling.
    Params.BaseDest = u":stick:/backup"_s;
    TDestConnection r = Connect();
    EXPECT_EQ(r.Result, dcOK) << test::Str(LogText());
    EXPECT_EQ(State.BaseDir, usb + u"/backup"_s);
    EXPECT_EQ(r.PathKind, 3);
    EXPECT_TRUE(Mail.Lines.join(u'\n').contains(u"  Destination volume: STICK - "_s))
        << test::Str(MailText());

    Params.BaseDest = usb + u"/plain"_s;
    EXPECT_EQ(Connect().Result, dcOK);
    EXPECT_TRUE(QFileInfo(Params.BaseDest).isDir());

    // A card reader whose medium cannot be read: asked for with media prompting only.
    const QString card = M->Path(u"mnt/card"_s);
    // The card is entered in the mount table, but its mount folder does not exist yet. That is
    // what makes the drive count as not ready, and creating the folder is what later makes it
    // ready.
    M->Mount(card, u"vfat"_s, u"/dev/sdb1"_s, 8, 17);
    Params.BaseDest = card + u"/backup"_s;
    Params.MediaPrompting = false;
    r = Connect();
    EXPECT_EQ(r.Result, dcNotAvailable);
    EXPECT_TRUE(Prompts.Asked.isEmpty());
    EXPECT_TRUE(Log.Lines().contains(u"  *** Drive \""_s + Params.BaseDest + u"\" not ready!"_s))
        << test::Str(LogText());

    Params.MediaPrompting = true;
    // Two retries are needed. After the first one the folder is still missing, so the question
    // comes again; during the second question the folder appears and the retry succeeds.
    Prompts.Answers = {mrRetry, mrRetry};
    QList<int> lockWhileAsked;
    // Runs while a question is open, before its answer is handed back. The question is already in
    // Asked by then, so a size of 2 means the second one.
    Prompts.WhileAsked = [&] {
        lockWhileAsked << Progress.FLockStatus;
        if (Prompts.Asked.size() == 2)
            QDir().mkpath(card);
    };
    r = Connect();
    EXPECT_EQ(r.Result, dcOK) << test::Str(LogText());
    ASSERT_EQ(Prompts.Asked.size(), 2);
    EXPECT_EQ(Prompts.Asked[0],
              u"Drive \""_s + Params.BaseDest + u"\" not ready!\r\nPlease insert medium!"_s);
    EXPECT_TRUE(QFileInfo(Params.BaseDest).isDir());
    // The progress display holds its updates while the question is open.
    EXPECT_EQ(lockWhileAsked, (QList<int> {1, 1}));
    EXPECT_EQ(Progress.FLockStatus, 0);
}

// A share the system has already mounted is treated as a usable path: it is recognised as remote,
// but no connection is made and no password is asked for.
TEST_F(DestConnectionTest, MountedNetworkFileSystemNeedsNoLogon)
{
    test::TRecordingNetShares net;
    SetNetShares(&net);
    const QString share = M->Folder(u"share"_s);
    M->Mount(share, u"cifs"_s, u"//nas/pub"_s, 0, 60);
    // The share has to be known in both places: the fake mount table says what is mounted at the
    // path, and the shares double reports it as a network mount.
    net.NetworkMounts.insert(share, u"//nas/pub"_s);
    Params.BaseDest = share + u"/backup"_s;
    const TDestConnection r = Connect();
    EXPECT_EQ(r.Result, dcOK) << test::Str(LogText());
    EXPECT_EQ(r.PathKind, 4);
    EXPECT_EQ(Task.TargetType, fsRemote);
    EXPECT_TRUE(MailText().contains(u"  Destination volume: //nas/pub - "_s))
        << test::Str(MailText());
    // The double records its calls as text, so a logon attempt would show up as "Add(".
    EXPECT_FALSE(net.Calls.join(u' ').contains(u"Add("_s));
    EXPECT_TRUE(Prompts.Asked.isEmpty());
}

// Adds a fake gio program and an SMB destination for user "bob". No password is stored, so each
// test decides whether one is asked for, refused, or put into the task.
class DestShareTest : public DestConnectionTest
{
protected:
    test::TFakeGio Gio;

    void SetUp() override
    {
        DestConnectionTest::SetUp();
        Task.UserAccount = u"bob"_s;
        Params.BaseDest = u"//nas/data/backup"_s;
    }
    // Looks for the password in the log, the mail, and the arguments and environment gio was
    // started with. Only the ARGV lines of gio's log are searched, because the STDIN lines are the
    // one place where the password is expected.
    bool SecretAnywhere() const
    {
        return LogText().contains(u"secret"_s) || MailText().contains(u"secret"_s)
            || Gio.Log().filter(u"ARGV"_s).join(u' ').contains(u"secret"_s)
            || test::TFakeGio::Read(Gio.LogFile + u".env"_s).contains(u"secret"_s);
    }
};

TEST_F(DestShareTest, PasswordIsAskedAndFedToGioOnStandardInputOnly)
{
    // With WaitValue 0 the user is there to be asked; the unattended test sets 5 and expects no
    // question.
    Params.WaitValue = 0;
    Prompts.Answers = {mrOk};
    Prompts.Passwords = {u"secret"_s};
    const TDestConnection r = Connect();
    ASSERT_EQ(r.Result, dcOK) << test::Str(LogText());
    ASSERT_EQ(Prompts.Asked.size(), 1);
    EXPECT_EQ(
        Prompts.Asked[0],
        u"Network connection to \"//nas/data/backup\" for user \"bob\" requires a password!"_s);
    const QStringList runs = Gio.Log();
    ASSERT_GE(runs.size(), 2) << test::Str(runs.join(u'\n'));
    // The address handed to gio carries the user but stops at the share. The subfolder "backup" is
    // not part of the mount and is added to the local path afterwards.
    EXPECT_EQ(runs[0], u"ARGV [mount] [smb://bob@nas/data/]"_s);
    // User first and password last; the field between them is left open here.
    EXPECT_TRUE(runs[1].startsWith(u"STDIN [bob] ["_s) && runs[1].endsWith(u"[secret]"_s))
        << test::Str(runs[1]);
    EXPECT_FALSE(SecretAnywhere());
    // The run writes into the share's mount, never to a local "//nas" path.
    EXPECT_TRUE(State.BaseDir.startsWith(TGioNetShares::DefaultGvfsRoot()))
        << test::Str(State.BaseDir);
    EXPECT_TRUE(State.BaseDir.endsWith(u"/backup"_s));
    EXPECT_TRUE(QFileInfo(State.BaseDir).isDir());
    EXPECT_TRUE(Log.Lines().contains(u"  ==> Connected as \"bob\""_s)) << test::Str(LogText());
    // The password stays out of the task.
    EXPECT_TRUE(Task.UserPwd.isEmpty());
}

// Cancelling has a result of its own, dcPasswordCancelled, but the same exit status as an
// unreachable destination. The empty gio log proves that the run stopped before any mount was
// tried.
TEST_F(DestShareTest, CancelledPasswordPromptFailsTheRunWithoutConnecting)
{
    Params.WaitValue = 0;
    Prompts.Answers = {mrCancel};
    const TDestConnection r = Connect();
    EXPECT_EQ(r.Result, dcPasswordCancelled);
    EXPECT_EQ(r.ExitStatus, exDestNotAvailable);
    EXPECT_FALSE(r.ErrorText.isEmpty());
    EXPECT_TRUE(Gio.Log().isEmpty());
    EXPECT_TRUE(LogText().contains(u"password prompt canceled by user"_s)) << test::Str(LogText());
    EXPECT_TRUE(MailText().contains(r.ErrorText));
}

// Nobody can answer in an unattended run, so the connection is tried with what the task holds.
// Without a password it fails and the reason is logged; with a stored one the same call succeeds.
TEST_F(DestShareTest, UnattendedRunTriesWithoutAPassword)
{
    Params.WaitValue = 5;
    const TDestConnection r = Connect();
    EXPECT_TRUE(Prompts.Asked.isEmpty());
    EXPECT_EQ(r.Result, dcNotAvailable);
    EXPECT_EQ(r.ExitStatus, exDestNotAvailable);
    EXPECT_TRUE(Gio.Log().contains(u"STDIN [bob] [] []"_s)
                || Gio.Log().join(u'\n').contains(u"[bob]"_s))
        << test::Str(Gio.Log().join(u'\n'));
    EXPECT_TRUE(LogText().contains(u"  *** Error connecting to network resource: "_s))
        << test::Str(LogText());
    // A stored password is used without asking.
    Task.UserPwd = u"secret"_s;
    EXPECT_EQ(Connect().Result, dcOK) << test::Str(LogText());
    EXPECT_TRUE(Prompts.Asked.isEmpty());
    EXPECT_FALSE(SecretAnywhere());
}

// --- FTP

class DestFtpTest : public DestConnectionTest
{
protected:
    // BuFtp sends the connector down the FTP branch. Ftp.Dirs lists the folders that exist on the
    // fake server, so "/backup" can be opened straight away. The address in BaseDest has to name
    // the same host, port and folder as FtpPar, because tests compare it with State.BaseDir.
    void SetUp() override
    {
        DestConnectionTest::SetUp();
        State.BuFtp = true;
        Task.FtpPar.Host = u"ftp.example"_s;
        Task.FtpPar.Port = 2100;
        Task.FtpPar.Username = u"bob"_s;
        Task.FtpPar.Password = u"pw"_s;
        Task.FtpPar.Directory = u"/backup"_s;
        Task.FtpPar.ConnAttempts = 3;
        Ftp.Dirs << u"/backup"_s;
        Params.BaseDest = u"ftp://ftp.example:2100/backup"_s;
        Params.PromptPos = QPoint(10, 20);
    }
};

TEST_F(DestFtpTest, ConnectedServerIsDescribedInTheVerboseLog)
{
    // Mode 1 asks for TLS but accepts a server without it: the session goes on in clear, the
    // result stays dcOK, and the notice is the only sign of it.
    Task.FtpPar.SecureMode = 1;
    Ftp.Tls = false;
    const TDestConnection r = Connect();
    EXPECT_EQ(r.Result, dcOK) << test::Str(LogText());
    EXPECT_EQ(r.FtpDir, u"/backup"_s);
    EXPECT_EQ(State.BaseDir, Params.BaseDest);
    EXPECT_EQ(Ftp.Attempts, 3);
    EXPECT_EQ(Ftp.Params.Password, u"pw"_s);
    const QStringList lines = Log.Lines();
    // Checks that each line is present, not their order. A missing line is printed together with
    // the whole log.
    for (
        const QString& expected :
        {u"  *** Requested secure connection is not available on connection with \"ftp.example\"!"_s,
         u"   => Connection to FTP server established"_s, u"   => User name: bob"_s,
         u"   => FTP welcome message:"_s, u"      Welcome to the test server"_s,
         u"   => FTP status query:"_s, u"      Response code: 211"_s, u"      Status line"_s,
         u"   => Supported features: EPSV MDTM SIZE UTF8"_s, u"      => Directory: /backup"_s,
         u"  Backup mode: Update to \"ftp://ftp.example:2100/backup\""_s})
        EXPECT_TRUE(lines.contains(expected)) << test::Str(expected) << "\n"
                                              << test::Str(LogText());
    // The mail breaks the notice over two lines where the log has one. Taking two entries from the
    // first half onwards also proves that the halves follow each other directly.
    EXPECT_EQ(Mail.Lines.mid(
                  Mail.Lines.indexOf(u"  *** Requested secure connection is not available"_s), 2),
              (QStringList {u"  *** Requested secure connection is not available"_s,
                            u"on connection with \"ftp.example\"!"_s}));
    EXPECT_EQ(Progress.Prompt, u"Connection to FTP server established"_s);
    EXPECT_EQ(Progress.Destination, Params.BaseDest);
}

TEST_F(DestFtpTest, SessionInClearAndUncheckedCertificateAreLogged)
{
    const QString missing
        = u"  *** Requested secure connection is not available on connection with \"ftp.example\"!"_s;
    const QString unchecked = u"   => Warning: the certificate of the FTP server is not checked"_s;
    // The notice is expected when TLS was asked for and the session is in clear; the warning when
    // the session is secure but CertVerify is pvNone. The first row has pvNone as well, yet no
    // warning, because without TLS there is no certificate to check.
    struct TCase
    {
        const char* Name;
        int SecureMode;
        int CertVerify;
        bool Secure; // the session the server agreed to
        bool Missing;
        bool Unchecked;
    };
    const TCase cases[] = {
        {"no TLS asked", 0, pvNone, false, false, false},
        {"TLS if available, server declined", 1, pvAuthorities, false, true, false},
        {"TLS, authorities", 1, pvAuthorities, true, false, false},
        {"TLS without a check", 2, pvNone, true, false, true},
        {"implicit, confirmed", 3, pvConfirm, true, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Connect appends to both lists. Without clearing them, the notice from the second row
        // would still be found in the third, where none is expected.
        Log.Entries.clear();
        Mail.Lines.clear();
        Task.FtpPar.SecureMode = c.SecureMode;
        Task.FtpPar.CertVerify = c.CertVerify;
        Ftp.Secure = c.Secure;
        EXPECT_EQ(Connect().Result, dcOK) << test::Str(LogText());
        const QStringList lines = Log.Lines();
        EXPECT_EQ(lines.contains(missing), c.Missing) << test::Str(LogText());
        EXPECT_EQ(lines.contains(unchecked), c.Unchecked) << test::Str(LogText());
        // The warning is one in a short log that shows warnings.
        for (const auto& e : Log.Entries) {
            // The text alone is not enough: the mode decides at which log level the line is shown,
            // so it is checked too.
            if (e.Text == unchecked) {
                EXPECT_EQ(e.Mode, 2 + LogWarningFlag);
            }
        }
        EXPECT_EQ(Mail.Lines.contains(u"  *** Requested secure connection is not available"_s)
                      && Mail.Lines.contains(u"on connection with \"ftp.example\"!"_s),
                  c.Missing);
    }
}

// FTP uses 230 for a completed login and 502 for a command that is not implemented. Neither is an
// error for the connection; the welcome and status sections are just left out, while the feature
// list still appears.
TEST_F(DestFtpTest, OtherGreetingsAndRefusedStatusWriteNothing)
{
    Ftp.Greeting = 230;
    Ftp.StatCode = 502;
    EXPECT_EQ(Connect().Result, dcOK);
    EXPECT_FALSE(LogText().contains(u"welcome"_s));
    EXPECT_FALSE(LogText().contains(u"status query"_s));
    EXPECT_TRUE(LogText().contains(u"Supported features"_s));
    // Outside the verbose mode nothing is asked.
    Log.Entries.clear();
    // Emptied so that the search for STAT covers the second run alone.
    Ftp.Calls.clear();
    Log.Level = 2;
    EXPECT_EQ(Connect().Result, dcOK);
    EXPECT_FALSE(Ftp.Calls.contains(u"cmd STAT"_s));
}

TEST_F(DestFtpTest, MissingPasswordsAreAskedAndGivenToTheConnectionOnly)
{
    Task.FtpPar.Password.clear();
    // The proxy must be switched on for its password to matter. With the server's password cleared
    // as well, two questions follow, the server's first and the proxy's second.
    Task.FtpPar.Proxy.Mode = 1;
    Task.FtpPar.Proxy.Server = u"proxy"_s;
    Task.FtpPar.Proxy.Port = 8021;
    Task.FtpPar.Proxy.Username = u"carol"_s;
    Prompts.Answers = {mrOk, mrOk};
    Prompts.Passwords = {u"server-pw"_s, u"proxy-pw"_s};
    EXPECT_EQ(Connect().Result, dcOK);
    ASSERT_EQ(Prompts.Asked.size(), 2);
    EXPECT_EQ(
        Prompts.Asked[0],
        u"Connection to FTP server: ftp.example:2100\r\nfor user: bob\r\nrequires a password!"_s);
    EXPECT_EQ(
        Prompts.Asked[1],
        u"Connection to FTP proxy server: proxy:8021\r\nfor user: carol\r\nrequires a password!"_s);
    // The answers reach the connection's copy of the parameters, while the task's own fields stay
    // empty and so cannot be saved with the task.
    EXPECT_EQ(Ftp.Params.Password, u"server-pw"_s);
    EXPECT_EQ(Ftp.Params.Proxy.Password, u"proxy-pw"_s);
    EXPECT_TRUE(Task.FtpPar.Password.isEmpty());
    EXPECT_TRUE(Task.FtpPar.Proxy.Password.isEmpty());
    // Both passwords end in "-pw", so one search covers the two.
    EXPECT_FALSE(LogText().contains(u"-pw"_s));
}

// Either password prompt can be cancelled, and each must name its own server kind in the error
// text, report the failure, and stop before the connection is opened.
TEST_F(DestFtpTest, CancelledPasswordPromptEndsTheRunAsAFailure)
{
    struct TCase
    {
        bool Proxy;
        QString Text;
    };
    for (const TCase& c :
         {TCase {false, u"Connection to FTP server failed: password prompt canceled by user"_s},
          TCase {true,
                 u"Connection to FTP proxy server failed: password prompt canceled by user"_s}}) {
        SCOPED_TRACE(c.Proxy);
        Log.Entries.clear();
        Mail.Lines.clear();
        Main.Codes.clear();
        Ftp.Calls.clear();
        // Each row leaves exactly one password missing. For the proxy row the server's password is
        // filled in, so that the single cancel answers the proxy's question; for the server row
        // the proxy is off.
        Task.FtpPar.Password = c.Proxy ? u"pw"_s : QString();
        Task.FtpPar.Proxy.Mode = c.Proxy ? 1 : 0;
        Task.FtpPar.Proxy.Username = u"carol"_s;
        Prompts.Answers = {mrCancel};
        const TDestConnection r = Connect();
        EXPECT_EQ(r.Result, dcPasswordCancelled);
        EXPECT_EQ(r.ErrorText, c.Text);
        EXPECT_EQ(r.ExitStatus, exDestNotAvailable);
        ASSERT_FALSE(Main.Codes.empty());
        EXPECT_EQ(Main.Codes.back().first, exDestNotAvailable);
        EXPECT_FALSE(Ftp.Calls.join(u' ').contains(u"connect"_s));
        EXPECT_TRUE(Log.Lines().contains(u"  *** "_s + c.Text)) << test::Str(LogText());
        EXPECT_TRUE(Mail.Lines.contains(u"  *** "_s + c.Text));
        // The mail still names the server, although no connection was made to it.
        EXPECT_TRUE(Mail.Lines.contains(u"  ==> FTP server: "_s + Params.BaseDest));
    }
}

// Steps through the ways an FTP destination can fail or be extended: connection refused, remote
// folder missing, relative and absolute BuDir, and a subfolder the server will not create.
TEST_F(DestFtpTest, FailedConnectionAndDirectories)
{
    Ftp.ConnectAnswer = false;
    TDestConnection r = Connect();
    EXPECT_EQ(r.Result, dcNotAvailable);
    EXPECT_EQ(r.ExitStatus, exDestNotAvailable);
    // The result holds the short text; the server's reason in brackets goes to the log only.
    EXPECT_EQ(r.ErrorText, u"Connection to FTP server failed"_s);
    EXPECT_TRUE(
        Log.Lines().contains(u"  *** Connection to FTP server failed (Connection refused)"_s))
        << test::Str(LogText());
    EXPECT_EQ(Progress.Prompt, u"Connection to FTP server failed"_s);

    Ftp.ConnectAnswer = true;
    // BaseDest still ends in "/backup", yet the error names "/missing": the remote folder is taken
    // from the task's FTP settings and not from the address.
    Task.FtpPar.Directory = u"/missing"_s;
    Log.Entries.clear();
    r = Connect();
    EXPECT_EQ(r.Result, dcNotAvailable);
    EXPECT_EQ(r.ErrorText, u"Could not create directory:\r\n\"/missing\""_s);
    ASSERT_EQ(Log.ErrorLines(), 1);
    EXPECT_TRUE(Log.Lines().contains(u"B: Could not create directory: \"/missing\""_s));
    EXPECT_TRUE(Log.Lines().contains(u"Response code: 550"_s));

    // "backupdir:" extends the remote directory; a full path is refused and the task's stays.
    Task.FtpPar.Directory = u"/backup"_s;
    Params.BuDir = u"extra"_s;
    r = Connect();
    EXPECT_EQ(r.Result, dcOK);
    EXPECT_TRUE(Ftp.Calls.contains(u"force /backup/extra"_s));
    EXPECT_EQ(r.FtpDir, u"/backup/extra"_s);
    EXPECT_EQ(State.BaseDir, Params.BaseDest + u"/extra"_s);
    // The run goes on with the task's own folder. BaseDir equal to BaseDest also shows that
    // "/extra" from the run before has not stuck.
    Params.BuDir = u"/abs"_s;
    r = Connect();
    EXPECT_TRUE(Log.Lines().contains(u"  *** Invalid FTP destination directory: /abs"_s));
    EXPECT_EQ(State.BaseDir, Params.BaseDest);
    Ftp.ForceDirAnswer = false;
    Params.BuDir = u"extra2"_s;
    r = Connect();
    EXPECT_EQ(r.Result, dcNotAvailable);
    EXPECT_EQ(r.ErrorText, u"Could not create directory:\r\n\"/backup/extra2\""_s);
}

TEST_F(DestFtpTest, PreviousTimeStampIsReadWhenTheDestinationIsCleared)
{
    // The stored bytes are read back as 45000.75, but only once ClearDest is set. Before that the
    // file is there as well and the time stamp still stays 0.
    Ftp.Files.insert(u"/backup/$TimeStamp.qvu"_s, QByteArray::fromHex("0000000018f9e540"));
    EXPECT_EQ(Connect().PrevTimeStamp, 0);
    Task.ClearDest = true;
    EXPECT_EQ(Connect().PrevTimeStamp, 45000.75);
}

// --- Run mode and rotation

TEST_F(DestConnectionTest, RunModeAndRotationFolder)
{
    // A row holds the schedule and mode going in, then the three task flags, the rotation folder
    // and the cycle text coming out. An empty Folder means that the destination itself is used.
    struct TCase
    {
        const char* Name;
        int Nr, SpecMode, StepMode;
        TSchedMode SchedMode;
        int NumZyk, AktZyk;
        bool FullRun, DiffCycle, TaskUseArch;
        // Expected
        bool UseArch, ArchBit, ClearDest;
        QString Folder, Cycle;
    };
    const TCase cases[] = {
        {"plain", 0, 0, 0, smNormal, 0, 0, false, false, false, false, false, false, u""_s, u""_s},
        {"forced full", 0, 1, 0, smNormal, 0, 0, true, false, false, false, true, false, u""_s,
         u""_s},
        {"forced diff", 0, 2, 0, smNormal, 0, 0, false, true, false, true, false, true, u""_s,
         u""_s},
        {"forced incr", 0, 3, 0, smNormal, 0, 0, false, false, false, true, true, true, u""_s,
         u""_s},
        {"slot without steps", 2, 0, 0, smDiff, 7, 1, true, true, false, false, false, false, u""_s,
         u""_s},
        {"daily normal", 1, 0, 1, smNormal, 14, 10, false, false, false, false, false, false,
         u"BD10"_s, u" (2. Wednesday)"_s},
        {"daily 120", 1, 0, 1, smNormal, 120, 7, false, false, false, false, false, false,
         u"BD007"_s, u" (day 7)"_s},
        {"week of 7", 1, 0, 1, smNormal, 7, 1, false, false, false, false, false, false, u"BD01"_s,
         u" (Monday)"_s},
        {"weekly full", 1, 0, 2, smDiff, 4, 1, true, true, true, false, true, false, u"BW01F"_s,
         u" (week 1)"_s},
        {"weekly diff", 1, 0, 3, smDiff, 4, 2, false, true, false, true, false, true, u"BW02D"_s,
         u" (week 2)"_s},
        {"daily incr", 1, 0, 1, smIncr, 5, 3, false, false, false, true, true, true, u"BD03I"_s,
         u" (day 3)"_s},
    };
    Log.Level = 2;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The connector writes the chosen mode back into the task, so the flags must be set again
        // for each row or the previous row's result would become the next one's input.
        Task.UseArch = c.TaskUseArch;
        Task.ArchBit = false;
        // A full step of a task that uses the archive bit stops clearing.
        Task.ClearDest = c.TaskUseArch;
        Params.Nr = c.Nr;
        Params.SpecMode = c.SpecMode;
        // A fresh schedule clears what the row before has set, and the fields of this row are
        // filled in afterwards.
        Params.Schedule = TSchedule();
        Params.Schedule.StepMode = c.StepMode;
        Params.Schedule.SchedMode = c.SchedMode;
        Params.Schedule.NumZyk = c.NumZyk;
        Params.Schedule.AktZyk = c.AktZyk;
        Params.FullRun = c.FullRun;
        Params.DiffCycle = c.DiffCycle;
        // Each row gets a folder of its own, so the check for an existing directory cannot be met
        // by one that an earlier row created.
        Params.BaseDest = M->Path(u"dest/"_s + QString::fromLatin1(c.Name));
        const TDestConnection r = Connect();
        EXPECT_EQ(r.Result, dcOK);
        EXPECT_EQ(Task.UseArch, c.UseArch);
        EXPECT_EQ(Task.ArchBit, c.ArchBit);
        EXPECT_EQ(Task.ClearDest, c.ClearDest);
        EXPECT_EQ(r.CycleText, c.Cycle);
        const QString base
            = c.Folder.isEmpty() ? Params.BaseDest : Params.BaseDest + u'/' + c.Folder;
        EXPECT_EQ(State.BaseDir, base);
        EXPECT_TRUE(QFileInfo(base).isDir());
    }
}

TEST_F(DestConnectionTest, RotationFolderThatCannotBeMadeSkipsTheSources)
{
    Params.BaseDest = M->Path(u"dest"_s);
    // A file with the rotation folder's name blocks its creation, while the destination above it
    // stays usable. This separates dcSubDirFailed from dcNotAvailable.
    test::WriteFile(Params.BaseDest + u"/BD01"_s, "in the way");
    Params.Nr = 1;
    Params.Schedule.StepMode = 1;
    Params.Schedule.NumZyk = 5;
    Params.Schedule.AktZyk = 1;
    const TDestConnection r = Connect();
    EXPECT_EQ(r.Result, dcSubDirFailed);
    EXPECT_EQ(r.ErrorText, u"Could not create directory:\r\n\""_s + Params.BaseDest + u"/BD01\""_s);
    // Unlike an unreachable destination, this failure sets no exit status and reports nothing to
    // the main window; the caller learns of it through Result and ErrorText.
    EXPECT_EQ(r.ExitStatus, exOK);
    EXPECT_TRUE(Main.Codes.empty());
    EXPECT_TRUE(Mail.Lines.contains(u"  *** Could not create directory: \""_s + Params.BaseDest
                                    + u"/BD01\""_s));
}

TEST_F(DestConnectionTest, MethodLinesAndThePreviousTimeStamp)
{
    Params.BaseDest = M->Path(u"dest"_s);
    QDir().mkpath(Params.BaseDest);
    // The folder has to exist before the stamp can be written into it; 0 means that the write
    // succeeded.
    ASSERT_EQ(WriteTimeStamp(Params.BaseDest, 45000.75), 0);
    Task.UseArch = true;
    Task.ArchBit = true;
    Task.OnlyArch = true;
    // The stamp is on disk, but without ClearDest it is not read and the result stays 0.
    EXPECT_EQ(Connect().PrevTimeStamp, 0);
    EXPECT_TRUE(Log.Lines().contains(
        QString(15, u' ') + u"Archive bit: Use + Reset (Only files with archive bit set)"_s))
        << test::Str(LogText());

    Log.Entries.clear();
    // The test leaves UseArch and ArchBit as they were, yet the archive bit line must be gone for
    // this full run, and the previous stamp is now delivered.
    Task.ClearDest = true;
    Params.ModeText = u"Full (new)"_s;
    Params.BackupMode = 1;
    EXPECT_EQ(Connect().PrevTimeStamp, 45000.75);
    EXPECT_FALSE(LogText().contains(u"Archive bit"_s));

    Log.Entries.clear();
    Task.ClearDest = false;
    // In this mode the line names the zip archives and takes no notice of ModeText, which still
    // says "Full (new)".
    Task.DestMode = 4;
    Connect();
    EXPECT_TRUE(Log.Lines().contains(u"  Backup mode: Create new zip archives"_s));
}

// --- A volume label of a real file system, found without udev

TEST(DestConnectionLabelTest, LabelOfALoopMountedImageIsResolved)
{
    // Has to come before any mounting, which belongs in a private mount namespace. When it returns
    // true there is nothing left to do here.
    if (test::RanInMountNamespace())
        return;
    const QString blkid = QStandardPaths::findExecutable(u"blkid"_s);
    if (blkid.isEmpty())
        GTEST_SKIP() << "no blkid";
    QTemporaryDir dir;
    const QString mountPoint = dir.filePath(u"mnt"_s);
    if (!test::MountLabelledImage(dir.filePath(u"disk.img"_s), u"QvLoop"_s, mountPoint)) {
        // Tells two reasons apart: a failure already recorded by the helper must stay a failure,
        // while a machine without a usable loop device only skips the test.
        if (!HasFailure())
            GTEST_SKIP() << "no loop device to mount on";
        return;
    }

    TTaskData task;
    auto e = std::make_unique<TExtensionList>(task.DefaultPeriod(), sdmNormal);
    e->SPath = dir.path();
    task.SourceDirs.push_back(std::move(e));
    task.DestMode = 2;
    TRunState state;
    test::TRecordingLog log;
    test::TFakeProgress progress;
    test::TRecordingMail mail;
    TExitCodes mainWindow;
    TDestFileOps ops(DestOptionsOf(task, ProgramSettings), log, progress);
    TDestConnector connector(task, state, log, progress, mail, ops, mainWindow);
    TDestConnectionParams params;
    // Lower case against the image's "QvLoop", to check on a real file system that case does not
    // matter.
    params.BaseDest = u":qvloop:/daily"_s;
    params.ModeText = u"Update"_s;
    const TDestConnection r = connector.ConnectDestination(params);
    EXPECT_EQ(r.Result, dcOK) << test::Str(log.Lines().join(u'\n'));
    // The temporary folder may be reached through a symbolic link, while the mount table lists
    // resolved paths, so the expected path is made canonical first.
    EXPECT_EQ(state.BaseDir, QFileInfo(mountPoint).canonicalFilePath() + u"/daily"_s);
    EXPECT_TRUE(QFileInfo(mountPoint + u"/daily"_s).isDir());
    EXPECT_EQ(task.TargetType, fsExt4);
    EXPECT_TRUE(mail.Lines.join(u'\n').contains(u"  Destination volume: QvLoop - "_s))
        << test::Str(mail.Lines.join(u'\n'));
    // Has to happen before the temporary folder goes out of scope, because its removal would
    // otherwise run into the mounted image.
    QProcess::execute(u"umount"_s, {mountPoint});
}


// A labelled ext4 image on a loop device, mounted for one test in the test's private mount
// namespace, with link folders as a machine without udev has them (empty); unmounted at the
// end whatever the test did.
class LoopLabelTest : public ::testing::Test
{
protected:
    // Runs before the fixture's temporary folder is destroyed, so the image is gone from the
    // folder when that is deleted. The mount sources are global and go back to their defaults for
    // the next test.
    void TearDown() override
    {
        // MNT_DETACH takes the mount out of the tree even if something still uses it, so a test
        // that stopped halfway leaves nothing behind. The flag avoids a second unmount after
        // Unmount has done its work.
        if (FMounted)
            (void)::umount2(QFile::encodeName(MountPoint).constData(), MNT_DETACH);
        SetMountSources(TMountSources());
    }

    // Fatal assertions and skips return from this function only, not from the test, and they need
    // a void function. A test must therefore check IsSkipped and HasFatalFailure after the call.
    void MountImage()
    {
        ASSERT_TRUE(FDir.isValid());
        // Made canonical here, so that it can be compared directly with the paths resolved from
        // the mount table.
        MountPoint = QFileInfo(FDir.path()).canonicalFilePath() + u"/mnt"_s;
        ASSERT_TRUE(QDir().mkpath(FDir.filePath(u"links"_s)));
        if (!test::MountLabelledImage(FDir.filePath(u"volume.img"_s), u"QVTESTLBL"_s, MountPoint)) {
            // The callers stop at a fatal failure or a skip.
            if (HasFailure())
                FAIL() << "the image could not be made";
            GTEST_SKIP() << "no loop device to mount on";
        }
        // Set only after the mount has succeeded, so TearDown does not try to unmount a plain
        // folder.
        FMounted = true;
    }

    void Unmount()
    {
        // A plain unmount without flags fails with EBUSY while a file or folder on the volume is
        // in use. The test thus also notices if a connection has kept something open.
        ASSERT_EQ(::umount2(QFile::encodeName(MountPoint).constData(), 0), 0);
        FMounted = false;
    }

    // The system's mount table and empty link folders; Blkid names the program asked (a
    // missing one leaves the superblock to be read directly).
    void UseSources(const QString& blkid)
    {
        // Both folders point to the same empty directory, so no label or UUID link can answer and
        // the label has to come from blkid or from the volume itself.
        TMountSources src;
        src.ByLabelDir = FDir.filePath(u"links"_s);
        src.ByUuidDir = FDir.filePath(u"links"_s);
        src.Blkid = blkid;
        SetMountSources(src);
    }

    // Works like the helper of the fake-volume fixture, but sets no FTP double and keeps media
    // prompting off, so an unknown label fails at once instead of waiting for an answer.
    TDestConnection Connect(const QString& dest)
    {
        TDestFileOps ops(DestOptionsOf(Task, ProgramSettings), Log, Progress);
        TDestConnector connector(Task, State, Log, Progress, Mail, ops, Main);
        TDestConnectionParams params;
        params.BaseDest = dest;
        params.ModeText = u"Update"_s;
        params.MediaPrompting = false;
        return connector.ConnectDestination(params);
    }

    QString MountPoint;
    TTaskData Task;
    TRunState State;
    test::TRecordingLog Log;
    test::TFakeProgress Progress;
    test::TRecordingMail Mail;
    TExitCodes Main;
    test::TScriptedPromptService Prompts;

private:
    QTemporaryDir FDir;
    bool FMounted = false;
};

// Checks the resolver directly and then through a whole connection, first with the volume mounted
// and then after it has gone, when the label must lead nowhere.
TEST_F(LoopLabelTest, LabelResolvesToItsMountUntilItIsUnmounted)
{
    if (test::RanInMountNamespace())
        return;
    MountImage();
    // MountImage may have given up without ending this test; going on would use an empty or
    // unmounted path.
    if (IsSkipped() || HasFatalFailure())
        return;
    auto e = std::make_unique<TExtensionList>(Task.DefaultPeriod(), sdmNormal);
    e->SPath = MountPoint;
    Task.SourceDirs.push_back(std::move(e));
    Task.DestMode = 2;

    // Through blkid, then with only the superblock to read.
    for (const QString& blkid : {QString(), u"/nonexistent/blkid"_s}) {
        UseSources(blkid);
        QString path = u":QVTESTLBL:/dir"_s;
        QString volume;
        // Path and volume are changed in place: on success the call returns 1, the label part
        // becomes the mount point and volume receives the label. For ":QVTESTLBL:/dir" that gives
        // the mount point followed by "/dir".
        EXPECT_EQ(ResolveVolumePath(path, volume, false), 1) << test::Str(blkid);
        EXPECT_EQ(path, MountPoint + u"/dir"_s);
        EXPECT_EQ(volume, u"QVTESTLBL"_s);
        const TDestConnection r = Connect(u":qvtestlbl:/dir"_s);
        EXPECT_EQ(r.Result, dcOK) << test::Str(Log.Lines().join(u'\n'));
        EXPECT_EQ(State.BaseDir, MountPoint + u"/dir"_s);
        EXPECT_TRUE(QFileInfo(MountPoint + u"/dir"_s).isDir());
        EXPECT_TRUE(Main.Codes.empty());
    }

    Unmount();
    UseSources(QString());
    QString path = u":QVTESTLBL:/dir"_s;
    QString volume;
    // An unmounted label gives 2 and leaves both arguments as they were, so the path can still be
    // shown to the user with its label.
    EXPECT_EQ(ResolveVolumePath(path, volume, false), 2);
    EXPECT_EQ(path, u":QVTESTLBL:/dir"_s);
    EXPECT_TRUE(volume.isEmpty());
    const TDestConnection r = Connect(u":QVTESTLBL:/dir"_s);
    EXPECT_EQ(r.Result, dcNotAvailable);
    EXPECT_EQ(r.ExitStatus, exDestNotAvailable);
    // After the unmount the mount point is an ordinary folder on the host's disk. A directory made
    // there would mean that the backup had gone to the wrong volume.
    EXPECT_FALSE(QFileInfo::exists(MountPoint + u"/dir"_s)) << "nothing is written in its place";
    EXPECT_TRUE(Prompts.Asked.isEmpty());
}

} // namespace
} // namespace qv
