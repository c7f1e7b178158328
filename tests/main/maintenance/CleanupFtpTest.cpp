// The FTP cleanup run against pyftpdlib on 127.0.0.1, plain and with TLS: files selected by their
// age as the server lists it in UTC, the selection list the viewer is shown, the log lines of
// both log modes, root folders deleted whole or emptied, synchronisation with a folder and with
// drive folders, sources that cannot be seen, a certificate swapped before the deletion, a folder
// the server will not enter, a name that leads out of its folder, and a cancelled scan.
#include "maintenance/CleanupFtp.h"

#include "maintenance/CleanupEngine.h"
#include "maintenance/CleanupOptions.h"

#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "restore/ConfirmSelection.h"
#include "restore/FileTransferList.h"
#include "restore/RestoreEngine.h"
#include "services/ExtFtp.h"

#include "EngineDoubles.h"
#include "FakeMounts.h"
#include "FtpServers.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "ZoneScope.h"
#include "main/restore/FtpRestoreFixtures.h"
#include "main/restore/RestoreFixtures.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;
using test::WriteFixture;

// Given to both the server's arguments and the client's parameters, so the two always agree.
const QString Password = u"s3cret-Pw!"_s;

// The status window of the scan: it records what it was shown and is cancelled at the
// StopAt-th folder the scan enters.
class TScanStatus : public TRestoreStatusView
{
public:
    QStringList Calls;
    // Zero never cancels. With 1 the first status text already sets the flag, and the scan must
    // stop before it enters another folder.
    int StopAt = 0;
    void Show(const QString& title) override
    {
        Calls << u"show "_s + title;
        // A newly shown window starts without a cancel, so a stop from one scan does not end the
        // next.
        FStopped = false;
    }
    void Close() override { Calls << u"close"_s; }
    void SetStatus(const QString& text) override
    {
        Calls << u"status "_s + text;
        // Folders are counted only while a limit is set, because the left side of the condition is
        // tested first.
        if (StopAt > 0 && ++FEntered >= StopAt)
            FStopped = true;
    }
    void SetInfo(const QString& /*text*/) override { }
    bool Stopped() const override { return FStopped; }
    void ProcessMessages() override { }

private:
    bool FStopped = false;
    int FEntered = 0;
};

// One row of the selection list as the viewer got it.
struct TRow
{
    // The members in the order the expected rows of the list test write them. The defaulted
    // comparison lets whole vectors be compared with EXPECT_EQ.
    TFileType Type;
    QString Name;
    QString Source;
    bool Compressed = false;
    bool Selected = false;
    friend bool operator==(const TRow&, const TRow&) = default;
};

// GoogleTest prints the rows through this operator when a comparison fails; without it a failure
// would show raw bytes.
std::ostream& operator<<(std::ostream& os, const TRow& r)
{
    return os << int(r.Type) << " \"" << Str(r.Name) << "\" \"" << Str(r.Source) << "\""
              << (r.Compressed ? " compressed" : "") << (r.Selected ? " selected" : "");
}

// The server started through this wrapper refuses to enter any folder named "locked", and
// folders named "later" once a file "lock-now" is in its root.
const char* const LockedFolderWrapper = R"PY(
import os, runpy, sys
from pyftpdlib.handlers import FTPHandler
root = sys.argv[sys.argv.index('--root') + 1]
plain = FTPHandler.ftp_CWD
def ftp_CWD(self, path):
    name = os.path.basename(path.rstrip('/'))
    if name == 'locked' or (name == 'later' and os.path.exists(os.path.join(root, 'lock-now'))):
        self.respond('550 No access.'); return
    return plain(self, path)
FTPHandler.ftp_CWD = ftp_CWD
script = sys.argv[1]
sys.argv = sys.argv[1:]
runpy.run_path(script, run_name='__main__')
)PY";

// Joins a real FTP server, the client and the engine. A test fills FBackup, changes O, calls
// Connect and then Run, and afterwards looks at the folder, the log, the mail and the commands the
// server received.
class CleanupFtpTest : public test::TPyFtpTest
{
protected:
    void SetUp() override
    {
        test::TPyFtpTest::SetUp();
        // A skip in the base SetUp leaves only that function, so this one has to ask for it and
        // stop as well.
        if (IsSkipped())
            return;
        FBackup = FRoot + u"/backup"_s;
        QDir().mkpath(FBackup);
        // The engine takes bare pointers to members of the fixture, and the confirm service is
        // global. TearDown takes them all back.
        FEngine.SetLog(&FLog);
        FEngine.SetMail(&FMail);
        FEngine.SetStatusView(&FStatus);
        SetConfirmService(&FConfirm);
        O.CuFtp = true;
        O.FtpPar.Directory = u"/backup"_s;
        O.Subject = coFiles;
        O.AgeMode = 1;
        O.TimeCount = 30;
        O.FilterMode = fmOff;
        O.Sync = csNoSync;
        O.Unpack = true;
        O.HasCrypt = true;
        O.EmptyDirs = false;
        O.EmptyRoot = true;
        O.ProtMode = 2;
        // The question mark stands for the volume's name: a folder DrvSTICK belongs to the volume
        // STICK, while a folder called Other matches no drive.
        O.DriveIdent = u"Drv?"_s;
        FEngine.FtpText = u"ftp://127.0.0.1/backup"_s;
    }
    void TearDown() override
    {
        SetConfirmService(nullptr);
        // The engine lets go of the client before it is destroyed, so it never points to a deleted
        // object. This also runs after a skipped SetUp, where setting the pointers to null changes
        // nothing.
        FEngine.FTP = nullptr;
        FFtp.reset();
        FEngine.SetLog(nullptr);
        FEngine.SetMail(nullptr);
        FEngine.SetStatusView(nullptr);
    }

    // Starts the server (through Wrapper when given); with Tls on explicit TLS with the
    // certificate Name made here.
    int StartServer(bool tls, const QString& certName = u"a"_s, const QString& cmdLog = QString(),
                    test::TServer* server = nullptr, const char* wrapper = nullptr)
    {
        QStringList args = PyServerArgs(Password);
        // Replaces the log path among the arguments, so that a second server writes its commands
        // to a file of its own and the two can be told apart.
        if (!cmdLog.isEmpty())
            args[args.indexOf(FCmdLog)] = cmdLog;
        if (tls) {
            if (!test::HavePython("OpenSSL"))
                ADD_FAILURE() << "python3-openssl is not installed (tools/setup installs it)";
            // The certificate is made under the given name, so "a" and "b" give two different
            // certificates for the same address. The swap test relies on this.
            const test::TTestCertificate cert
                = test::MakeCertificate(FTmp.path(), certName, u"/CN=127.0.0.1"_s);
            args << u"--cert"_s << cert.PemFile << u"--key"_s
                 << FTmp.filePath(certName + u".key"_s);
        }
        if (wrapper) {
            const QString script = FTmp.filePath(u"wrapper.py"_s);
            test::WriteFile(script, wrapper);
            // The wrapper goes in front of the server's script. It patches the handler, drops its
            // own name from the arguments and then runs the script it finds there.
            args.prepend(script);
        }
        // Returns the port the server listens on. The tests stop unless it is above zero.
        return (server ? *server : FServer).Start(test::Python, args);
    }

    // The client the start connects, standing in the task's remote directory.
    void Connect(int port, int secureMode)
    {
        // The task and the client get the same port and security mode. A test that needs them to
        // differ changes O after this call.
        O.FtpPar.Host = u"127.0.0.1"_s;
        O.FtpPar.Port = port;
        O.FtpPar.SecureMode = secureMode;
        TFtpConnectParams p = test::PyFtpParams(port, Password);
        p.SecureMode = secureMode;
        // The run pins the certificate it was given, whatever the task's own check.
        p.CertVerify = pvNone;
        auto ftp = std::make_unique<TExtFtp>();
        ftp->SetLogname(FProtoLog);
        ftp->SetParams(p);
        // A failed ASSERT leaves Connect but not the test that called it. The client is kept in a
        // local pointer until it is connected and in its folder, so a failure hands nothing new to
        // the engine.
        ASSERT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
        ASSERT_TRUE(ftp->SetRemoteDir(O.FtpPar.Directory)) << Str(ftp->IndyError());
        // The fixture owns the client and the engine only points to it. Moving the new one in
        // destroys the client of the round before, so the engine's pointer has to be renewed right
        // after.
        FFtp = std::move(ftp);
        FEngine.FTP = FFtp.get();
    }

    // Prompt: interactive (the viewer is asked); otherwise unattended and quiet, unless Quiet
    // says otherwise.
    TBuResult Run(bool prompt = false, bool quiet = true)
    {
        // Clears what the last run left, so tests can call Run several times. Codes lists the
        // statuses set, and an empty list shows that the run set none; Code starts as exOK for the
        // same reason.
        FHost.Codes.clear();
        FHost.Code = exOK;
        FLog.Entries.clear();
        // Assigned in place and not made anew, because the engine still holds a pointer to this
        // member.
        FMail = test::TRecordingMailReport();
        // With prompt on, quiet is always false whatever the caller passed, since a run that asks
        // cannot be quiet.
        return CleanFtp(FEngine, FHost, prompt, prompt ? false : quiet, 0);
    }

    // The file or folder gets a modification time Days days ago.
    static void Age(const QString& path, int days)
    {
        QProcess p;
        // The touch command also changes the time of a folder, which a QFile cannot open. The root
        // folder tests depend on that.
        p.start(u"touch"_s, {u"-d"_s, QString::number(days) + u" days ago"_s, path});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    // Sixty days against the limit of 30 set in SetUp, so these files are well past it. Files made
    // by New carry the present time.
    void Old(const QString& rel) { Age(WriteFixture(FBackup + u'/' + rel, "old"), 60); }
    void New(const QString& rel) { WriteFixture(FBackup + u'/' + rel, "new"); }
    bool Exists(const QString& rel) const { return QFileInfo::exists(FBackup + u'/' + rel); }

    // The commands as the server received them, by default from the log of the main server. That
    // log grows over the rounds of a test, so counts taken from it are sums.
    QString Commands(const QString& log = QString()) const
    {
        return QString::fromUtf8(test::ReadIfExists(log.isEmpty() ? FCmdLog : log));
    }
    std::string Dump() const { return Str(FLog.Lines().join(u'\n')); }
    // Looks for the translated word, so the check does not depend on the language. It returns an
    // empty string when the run wrote no status line.
    QString StatusLine() const
    {
        for (const QString& line : FLog.Lines())
            if (line.startsWith(u"  "_s + _("Status: ")))
                return line;
        return QString();
    }
    // The level the first line holding Part was written with; 0 when there is none.
    int LevelOf(const QString& part) const
    {
        for (const auto& e : FLog.Entries)
            if (e.Text.contains(part))
                return e.Mode;
        return 0;
    }
    static std::vector<TRow> Rows(const TFileTransferList& list)
    {
        // Copies the values out, so a test can compare them after the viewer's callback has
        // returned and the list is gone.
        std::vector<TRow> rows;
        for (int i = 0; i < list.Count(); ++i) {
            const TFileTransferInfo& e = list.GetFileTransferInfo(i);
            rows.push_back({e.FType, list.Strings(i), e.FSource, e.Compressed, e.IsSelected});
        }
        return rows;
    }

    QString FBackup;
    test::TRecordingRestoreHost FHost;
    test::TRecordingLog FLog;
    test::TRecordingMailReport FMail;
    test::TTestConfirm FConfirm;
    TScanStatus FStatus;
    // Has to be declared before the engine that is built on it. The tests change O after that
    // point and expect the run to follow, so the engine must work with this object and not with a
    // copy.
    TCleanupOptions O;
    TCleanupEngine FEngine {O};
    std::unique_ptr<TExtFtp> FFtp;
};

// ---- files by age, plain and with TLS

class CleanupFtpModes : public CleanupFtpTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(CleanupFtpModes, OldFilesGoNewOnesStayAndEmptiedFoldersFollow)
{
    // Mode 0 is the plain connection and 2 the one with TLS. The server gets a certificate for the
    // second only.
    const int secureMode = GetParam();
    const int port = StartServer(secureMode > 0);
    ASSERT_GT(port, 0);
    // Both rounds use one server and one folder. The files are written again each time, and the
    // command log goes on, so the expected logins are 2 after the first round and 4 after the
    // second.
    for (const bool retainEmpty : {false, true}) {
        SCOPED_TRACE(retainEmpty ? "retain empty directories" : "delete empty directories");
        Old(u"old.txt"_s);
        New(u"new.txt"_s);
        Old(u"sub/old2.txt"_s);
        New(u"sub/new2.txt"_s);
        Old(u"gone/old3.txt"_s);
        O.EmptyDirs = retainEmpty;
        Connect(port, secureMode);
        const TBuResult result = Run();

        EXPECT_EQ(result, brOK);
        EXPECT_TRUE(FHost.Codes.empty()) << Dump();
        EXPECT_FALSE(Exists(u"old.txt"_s));
        EXPECT_FALSE(Exists(u"sub/old2.txt"_s));
        EXPECT_FALSE(Exists(u"gone/old3.txt"_s));
        EXPECT_TRUE(Exists(u"new.txt"_s));
        EXPECT_TRUE(Exists(u"sub/new2.txt"_s));
        // The folder that only held an old file goes with it, unless empty folders are kept.
        EXPECT_EQ(Exists(u"gone"_s), retainEmpty);
        EXPECT_TRUE(QFileInfo::exists(FBackup));
        EXPECT_EQ(StatusLine(), u"  "_s + _("Status: ") + u"OK (3 files deleted)"_s) << Dump();
        // Only "gone" can be emptied: "sub" still holds new2.txt and stays in both rounds. That
        // makes one deleted directory when empty ones are not retained, and no such line when they
        // are.
        EXPECT_EQ(FLog.Contains(u"      1 directory deleted"_s), !retainEmpty) << Dump();
        EXPECT_EQ(FLog.Contains(u"Using secure connection (TLS)"_s), secureMode > 0);
        EXPECT_TRUE(FMail.Sent);
        EXPECT_EQ(FMail.Subject, _("Cleanup on "));
        EXPECT_FALSE(FMail.Error);
        // The scan's connection was closed: the deletion came over a second one.
        EXPECT_EQ(Commands().count(u"USER "_s), 2 * (retainEmpty ? 2 : 1)) << Str(Commands());
    }
}

INSTANTIATE_TEST_SUITE_P(Plain, CleanupFtpModes, ::testing::Values(0));
INSTANTIATE_TEST_SUITE_P(Tls, CleanupFtpModes, ::testing::Values(2));

// The server lists times in UTC; the limit is the local midnight of the day: a file exactly at
// it is not older, one a second earlier is, in zones on both sides of UTC.
TEST_F(CleanupFtpTest, AgeLimitIsLocalMidnightAgainstTheUtcTimesListed)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    const QDate day(2024, 3, 1);
    // Tokyo is nine hours ahead of UTC, so its midnight of 1 March is 15:00 UTC on 29 February; in
    // Los Angeles it is 08:00 UTC on 1 March. A limit taken at midnight UTC would be wrong in both
    // zones, in opposite directions.
    for (const char* zone : {"Asia/Tokyo", "America/Los_Angeles"}) {
        SCOPED_TRACE(zone);
        const test::TZoneScope scope(zone);
        const qint64 midnight
            = QDateTime(day, QTime(0, 0), QTimeZone(QByteArray(zone))).toSecsSinceEpoch();
        // One second before the limit and therefore older. The file at the limit itself must stay,
        // which shows that the comparison is strict.
        WriteFixture(FBackup + u"/before.txt"_s, "before", midnight - 1);
        WriteFixture(FBackup + u"/at.txt"_s, "at", midnight);
        // Ten hours into the local day. In Tokyo that is 01:00 UTC on 1 March, in Los Angeles
        // 18:00 UTC.
        WriteFixture(FBackup + u"/hours.txt"_s, "hours", midnight + 10 * 3600);
        O.AgeMode = 5;
        // A TDateTime counts days from 30 December 1899, so 1 March 2024 is 45352. The missing
        // fraction means midnight.
        O.Date = TDateTime(QDate(1899, 12, 30).daysTo(day));
        Connect(port, 0);
        Run();

        EXPECT_FALSE(Exists(u"before.txt"_s)) << Dump();
        EXPECT_TRUE(Exists(u"at.txt"_s)) << Dump();
        EXPECT_TRUE(Exists(u"hours.txt"_s)) << Dump();
    }
}

// ---- the selection list

TEST_F(CleanupFtpTest, ListHoldsEveryFolderAndFoldersWithoutFilesAreEmptyEntries)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    Old(u"old.txt"_s);
    New(u"a/new.txt"_s);
    Old(u"a/b/x.txt.gz"_s);
    Old(u"a/b/c/report.pdf.enc"_s);
    std::vector<TRow> rows;
    // Takes a copy of the list as the viewer gets it and declines, so the same run also shows that
    // a refusal deletes nothing.
    FConfirm.Answer = [&](TFileTransferList& list) {
        rows = Rows(list);
        return false;
    };
    Connect(port, 0);
    const TBuResult result = Run(true);

    EXPECT_EQ(FConfirm.Calls, 1);
    // A folder's own files come before its subfolders, and each folder below the top is closed by
    // a ftDirUp row, innermost first: c, b, a. The .gz and .enc endings are gone from the shown
    // names but kept in the source paths, and only the .gz file is marked as compressed.
    const std::vector<TRow> expected {
        {ftRoot, u"/backup"_s, QString(), false, false},
        {ftDir, u"./"_s, QString(), false, true},
        {ftFile, u"old.txt"_s, u"old.txt"_s, false, true},
        // No file of its own is selected: the folder stays in the list as an empty entry.
        {ftEmpty, u"./a"_s, u"a"_s, false, true},
        {ftDir, u"./a/b"_s, u"a/b"_s, false, true},
        {ftFile, u"x.txt"_s, u"a/b/x.txt.gz"_s, true, true},
        {ftDir, u"./a/b/c"_s, u"a/b/c"_s, false, true},
        {ftFile, u"report.pdf"_s, u"a/b/c/report.pdf.enc"_s, false, true},
        {ftDirUp, QString(), u"c"_s, false, false},
        {ftDirUp, QString(), u"b"_s, false, false},
        {ftDirUp, QString(), u"a"_s, false, false},
    };
    EXPECT_EQ(rows, expected);
    // Declined in the viewer: nothing is deleted.
    EXPECT_EQ(result, brOK);
    EXPECT_TRUE(Exists(u"old.txt"_s));
    EXPECT_TRUE(Exists(u"a/b/x.txt.gz"_s));
    EXPECT_TRUE(FLog.Contains(u"  ==> "_s + _("Canceled by user"))) << Dump();
    EXPECT_FALSE(Commands().contains(u"DELE"_s));
}

TEST_F(CleanupFtpTest, FilesTheViewerLeftOutStay)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    Old(u"a/one.txt"_s);
    Old(u"b/two.txt"_s);
    FConfirm.Answer = [&](TFileTransferList& list) {
        // The row is found by its name, since its index depends on the folder rows around it.
        for (int i = 0; i < list.Count(); ++i)
            if (list.Strings(i) == u"one.txt"_s)
                list.SetSelected(i, false);
        return true;
    };
    Connect(port, 0);
    Run(true);

    EXPECT_TRUE(Exists(u"a/one.txt"_s));
    EXPECT_FALSE(Exists(u"b/two.txt"_s));
    // The last file of "b" is gone, and empty folders are not retained here, so the folder goes
    // too. Folder "a" keeps its deselected file and so stays.
    EXPECT_FALSE(Exists(u"b"_s));
    EXPECT_EQ(StatusLine(), u"  "_s + _("Status: ") + u"OK (1 file deleted)"_s) << Dump();
}

// ---- the log lines

TEST_F(CleanupFtpTest, LogModeThreeNamesOnlyTheFileAfterItsFolderLine)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    // The same deletion in two log modes. Mode 2 names the path below the backup folder, mode 3
    // just the file, because the folder line before it already tells where it lies.
    const struct
    {
        int protMode;
        const char16_t* deleted;
    } cases[] = {{2, u"      File was deleted: \"sub/old.txt\""},
                 {3, u"      File was deleted: \"old.txt\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protMode);
        Old(u"sub/old.txt"_s);
        New(u"sub/new.txt"_s);
        O.ProtMode = c.protMode;
        Connect(port, 0);
        Run();

        const QStringList lines = FLog.Lines();
        const qsizetype folder = lines.indexOf(u"   => Current FTP directory: \"/backup/sub\""_s);
        const qsizetype deleted = lines.indexOf(QString::fromUtf16(c.deleted));
        // indexOf gives -1 for a missing line. This check has to come first in meaning: with -1
        // for the folder, any found file line would pass the next one.
        EXPECT_GE(folder, 0) << Dump();
        EXPECT_GT(deleted, folder) << Dump();
        EXPECT_EQ(LevelOf(u"File was deleted"_s), 2);
        EXPECT_EQ(LevelOf(u"   => FTP root directory: \"/backup/\""_s), 3) << Dump();
        EXPECT_FALSE(Exists(u"sub/old.txt"_s));
    }
}

// ---- root folders

TEST_F(CleanupFtpTest, OldRootFoldersGoWholeOrAreEmptied)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    for (const bool retainRoot : {false, true}) {
        SCOPED_TRACE(retainRoot ? "retain empty root directories" : "delete them");
        // The files themselves are new; the age of the root folder alone decides. Its time is set
        // after the files are written, because creating an entry in a folder renews the folder's
        // time.
        WriteFixture(FBackup + u"/old1/f1.txt"_s, "1");
        WriteFixture(FBackup + u"/old1/deeper/f2.txt"_s, "2");
        Age(FBackup + u"/old1"_s, 60);
        WriteFixture(FBackup + u"/new1/f3.txt"_s, "3");
        // A file at the top is no root folder, however old.
        Old(u"top.txt"_s);
        O.Subject = coDirs;
        O.EmptyRoot = retainRoot;
        Connect(port, 0);
        const TBuResult result = Run();

        EXPECT_EQ(result, brOK);
        EXPECT_TRUE(FHost.Codes.empty()) << Dump();
        EXPECT_EQ(Exists(u"old1"_s), retainRoot);
        EXPECT_FALSE(Exists(u"old1/f1.txt"_s));
        EXPECT_FALSE(Exists(u"old1/deeper"_s));
        EXPECT_TRUE(Exists(u"new1/f3.txt"_s));
        EXPECT_TRUE(Exists(u"top.txt"_s));
        EXPECT_TRUE(FLog.Contains(u"   => Subdirectory: old1"_s)) << Dump();
        EXPECT_TRUE(FLog.Contains(u"      Directory was deleted: \"old1\""_s)) << Dump();
        EXPECT_EQ(StatusLine(),
                  u"  "_s + _("Status: ") + u"OK (1 directory deleted - 2 files deleted)"_s)
            << Dump();
        // The next round starts from an empty folder again, so nothing left from this one, such as
        // new1 or top.txt, can affect its counts.
        QDir(FBackup).removeRecursively();
        QDir().mkpath(FBackup);
    }
}

TEST_F(CleanupFtpTest, RootFolderThatCannotBeDeletedIsAnErrorWithExitStatusFour)
{
    // The wrapped server answers 550 when the client wants to enter "locked", so the folder can be
    // listed from above but not emptied.
    const int port = StartServer(false, u"a"_s, QString(), nullptr, LockedFolderWrapper);
    ASSERT_GT(port, 0);
    WriteFixture(FBackup + u"/locked/f.txt"_s, "kept");
    Age(FBackup + u"/locked"_s, 60);
    WriteFixture(FBackup + u"/open/g.txt"_s, "gone");
    Age(FBackup + u"/open"_s, 60);
    O.Subject = coDirs;
    O.EmptyRoot = false;
    Connect(port, 0);
    Run();

    EXPECT_TRUE(Exists(u"locked/f.txt"_s));
    // One folder that fails must not keep the others from being deleted. The error shows in the
    // exit status and the mail instead.
    EXPECT_FALSE(Exists(u"open"_s));
    EXPECT_EQ(FHost.Code, exRunErrors) << Dump();
    EXPECT_TRUE(FLog.Contains(u"Error deleting directory: \"locked\""_s)) << Dump();
    EXPECT_TRUE(FMail.Error);
}

// ---- synchronisation

TEST_F(CleanupFtpTest, FilesWhoseSourceIsGoneGoWithTheSyncFolder)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    const QString source = FTmp.filePath(u"source"_s);
    // The source holds sub/kept.txt and top.txt but no sub/gone.txt, so just that file of the
    // backup has lost its source.
    WriteFixture(source + u"/sub/kept.txt"_s, "source");
    WriteFixture(source + u"/top.txt"_s, "source");
    // A file of the same name at another level is no source.
    WriteFixture(source + u"/gone.txt"_s, "elsewhere");
    Old(u"sub/kept.txt"_s);
    Old(u"sub/gone.txt"_s);
    Old(u"top.txt"_s);
    O.Sync = csSelect;
    O.SyncDir = source;
    // Age plays no part with mode 0. The missing source alone selects the files, although those of
    // the backup are 60 days old.
    O.AgeMode = 0;
    Connect(port, 0);
    Run();

    EXPECT_TRUE(FHost.Codes.empty()) << Dump();
    EXPECT_TRUE(Exists(u"sub/kept.txt"_s));
    EXPECT_TRUE(Exists(u"top.txt"_s));
    EXPECT_FALSE(Exists(u"sub/gone.txt"_s));
    EXPECT_TRUE(FLog.Contains(
        u"    "_s + SafeFormat(_("will be synchronized with \"%s\""), {ShortenPath(source, 40)})))
        << Dump();
}

TEST_F(CleanupFtpTest, SyncFolderThatCannotBeSeenDeletesNothing)
{
    // An unreadable source must not be taken for an empty one. In that case a.txt would count as a
    // file without a source and be deleted.
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    Old(u"a.txt"_s);
    const QString missing = FTmp.filePath(u"no-such-folder"_s);
    O.Sync = csSelect;
    O.SyncDir = missing;
    Connect(port, 0);
    const TBuResult result = Run();

    // The run returns brOK although it deleted nothing; the failure is carried by the exit status,
    // the log and the mail.
    EXPECT_EQ(result, brOK);
    EXPECT_EQ(FHost.Code, exSourceNotFound);
    EXPECT_TRUE(Exists(u"a.txt"_s));
    EXPECT_TRUE(FLog.Contains(u"  *** Could not find directory: \""_s + missing + u'"')) << Dump();
    EXPECT_TRUE(FMail.Sent);
    EXPECT_TRUE(FMail.Error);
    EXPECT_FALSE(Commands().contains(u"DELE"_s));
}

TEST_F(CleanupFtpTest, DriveFoldersAreComparedWithTheVolumesTheyName)
{
    // Sets up a volume labelled STICK on sdc1 and mounts it on a folder of the test. A drive
    // folder DrvSTICK can then be traced to its source without a real disk.
    test::TFakeMounts mounts;
    mounts.AddStandardDisks();
    mounts.AddLabel(u"STICK"_s, u"sdc1"_s);
    const QString usb = mounts.Folder(u"usb"_s);
    mounts.Mount(usb, u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
    WriteFixture(usb + u"/docs/kept.txt"_s, "source");
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    // The remote directory may stand above, at or inside the drive folder. Inside it, the rest of
    // the path is carried over to the volume: /backup/DrvSTICK/docs is compared with the folder
    // docs on the stick.
    const struct
    {
        const char* what;
        const char16_t* dir;
        const char16_t* target; // the name of the source-drive entry
    } cases[] = {
        {"the folder holding the drive folders", u"/backup", u"/ <=>"},
        {"the drive folder itself", u"/backup/DrvSTICK", u"/ <=>"},
        {"inside a drive folder", u"/backup/DrvSTICK/docs", u"/docs <=>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again in each round because the round before has deleted gone.txt.
        Old(u"DrvSTICK/docs/kept.txt"_s);
        Old(u"DrvSTICK/docs/gone.txt"_s);
        // Not a drive folder: not scanned against anything.
        Old(u"Other/docs/gone.txt"_s);
        O.Sync = csOrigin;
        O.FtpPar.Directory = QString::fromUtf16(c.dir);
        QString target;
        FConfirm.Answer = [&](TFileTransferList& list) {
            for (int i = 0; i < list.Count(); ++i)
                if (list.GetFileType(i) == ftTarget)
                    target = list.Strings(i);
            return true;
        };
        Connect(port, 0);
        Run(true);

        EXPECT_TRUE(FHost.Codes.empty()) << Dump();
        // Shows which source was compared: the mount folder, then the path within the volume, then
        // the mark the list adds.
        EXPECT_EQ(target, usb + QString::fromUtf16(c.target));
        EXPECT_TRUE(Exists(u"DrvSTICK/docs/kept.txt"_s));
        EXPECT_FALSE(Exists(u"DrvSTICK/docs/gone.txt"_s));
        EXPECT_TRUE(Exists(u"Other/docs/gone.txt"_s));
        EXPECT_EQ(StatusLine(), u"  "_s + _("Status: ") + u"OK (1 file deleted)"_s) << Dump();
    }

    // A drive folder whose volume is not there: nothing could tell which sources are gone.
    O.FtpPar.Directory = u"/backup"_s;
    Old(u"DrvSTICK/docs/gone.txt"_s);
    Old(u"DrvNOSUCH/gone.txt"_s);
    Connect(port, 0);
    Run();
    EXPECT_EQ(FHost.Code, exSourceNotFound) << Dump();
    // The stick is there and its gone.txt has no source, yet the file stays: one drive folder
    // without its volume stops the whole run, not just its own part.
    EXPECT_TRUE(Exists(u"DrvSTICK/docs/gone.txt"_s));
    EXPECT_TRUE(Exists(u"DrvNOSUCH/gone.txt"_s));
}

// ---- the connection

TEST_F(CleanupFtpTest, CertificateSwappedBeforeTheDeletionDeletesNothing)
{
    const int port = StartServer(true);
    ASSERT_GT(port, 0);
    Old(u"a.txt"_s);
    Connect(port, 2);
    // While the user looks at the viewer the address answers with another certificate.
    test::TServer other;
    const QString otherLog = FTmp.filePath(u"other.log"_s);
    // The viewer's callback lies between scan and deletion, and the deletion connects anew.
    // Changing the port here sends that second connection to the other server.
    FConfirm.Answer = [&](TFileTransferList&) {
        const int second = StartServer(true, u"b"_s, otherLog, &other);
        EXPECT_GT(second, 0);
        FFtp->Port = second;
        return true;
    };
    Run(true);

    EXPECT_EQ(FConfirm.Calls, 1);
    EXPECT_EQ(FHost.Code, exSourceNotFound);
    EXPECT_TRUE(FLog.Contains(_("Connection to FTP server failed"))) << Dump();
    EXPECT_TRUE(Exists(u"a.txt"_s));
    // The other server was refused in the handshake: it never saw a login.
    EXPECT_TRUE(other.Running());
    // The other server is still running, so the missing login comes from the client's refusal and
    // not from a server that had ended.
    EXPECT_FALSE(Commands(otherLog).contains(u"USER"_s)) << Str(Commands(otherLog));
    EXPECT_TRUE(FMail.Error);
    // The pin was the run's: the client's own setting is back.
    EXPECT_EQ(FFtp->VerifyPeerMode, int(pvNone));
}

TEST_F(CleanupFtpTest, ClientInTheClearIsNotReadWhenTlsWasAskedFor)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    Old(u"a.txt"_s);
    Connect(port, 0);
    // Set after connecting, so the task asks for TLS while the client stands on a plain
    // connection. The run must compare the two and not rely on the connection it was given.
    O.FtpPar.SecureMode = 1;
    const TBuResult result = Run();

    EXPECT_EQ(result, brError);
    EXPECT_EQ(FHost.Code, exSourceNotFound);
    EXPECT_TRUE(FLog.Contains(u"  *** Requested secure connection is not available on connection "
                              u"with \"127.0.0.1\"!"_s))
        << Dump();
    // The mail breaks the message over two lines where the log keeps it on one, so the two texts
    // are checked separately.
    EXPECT_TRUE(FMail.Lines.contains(u"  *** Requested secure connection is not available\r\non "
                                     u"connection with \"127.0.0.1\"!"_s));
    EXPECT_TRUE(Exists(u"a.txt"_s));
    // Refused before anything was listed: neither form of the listing command reached the server.
    EXPECT_FALSE(Commands().contains(u"LIST"_s) || Commands().contains(u"MLSD"_s));
}

// ---- what the server gives

TEST_F(CleanupFtpTest, FolderTheServerWillNotEnterIsPassedOver)
{
    const int port = StartServer(false, u"a"_s, QString(), nullptr, LockedFolderWrapper);
    ASSERT_GT(port, 0);
    Old(u"locked/old.txt"_s);
    Old(u"open/old.txt"_s);
    O.EmptyDirs = true;
    std::vector<TRow> rows;
    FConfirm.Answer = [&](TFileTransferList& list) {
        rows = Rows(list);
        return true;
    };
    Connect(port, 0);
    const TBuResult result = Run(true);

    EXPECT_EQ(result, brOK);
    // A folder that cannot be read in the scan is no error. Its files were never selected, so no
    // deletion has failed.
    EXPECT_TRUE(FHost.Codes.empty()) << Dump();
    EXPECT_TRUE(Exists(u"locked/old.txt"_s));
    EXPECT_FALSE(Exists(u"open/old.txt"_s));
    for (const TRow& r : rows)
        EXPECT_FALSE(r.Source.startsWith(u"locked"_s)) << r;
    EXPECT_EQ(StatusLine(), u"  "_s + _("Status: ") + u"OK (1 file deleted)"_s) << Dump();
}

// Files are deleted by name where the client stands: a folder that cannot be entered at the
// deletion leaves its files as errors, and a file of the same name elsewhere alone.
TEST_F(CleanupFtpTest, FolderThatCannotBeEnteredAtTheDeletionKeepsItsFiles)
{
    const int port = StartServer(false, u"a"_s, QString(), nullptr, LockedFolderWrapper);
    ASSERT_GT(port, 0);
    // A new file with the same name as one in "later", but in the folder above. If the client
    // failed to enter "later" and still sent the bare name, this is the file that would go.
    New(u"old.txt"_s);
    Old(u"later/old.txt"_s);
    Old(u"later/two.txt"_s);
    Old(u"other/three.txt"_s);
    FConfirm.Answer = [&](TFileTransferList&) {
        // The marker is written after the scan. So "later" could be listed and its files selected,
        // and the server refuses it only when the deletion wants to enter.
        WriteFixture(FRoot + u"/lock-now"_s, "");
        return true;
    };
    Connect(port, 0);
    Run(true);

    EXPECT_TRUE(Exists(u"old.txt"_s));
    EXPECT_TRUE(Exists(u"later/old.txt"_s));
    EXPECT_TRUE(Exists(u"later/two.txt"_s));
    EXPECT_FALSE(Exists(u"other/three.txt"_s));
    EXPECT_EQ(FHost.Code, exRunErrors) << Dump();
    // One error line for each of the two files in "later", so each file left behind is reported by
    // name.
    EXPECT_EQ(FLog.ErrorLines(), 2) << Dump();
    EXPECT_TRUE(FLog.Contains(u"Error deleting file: \"later/old.txt\""_s)) << Dump();
    // The single DELE is the one for three.txt. Nothing was sent for the files in the closed
    // folder.
    EXPECT_EQ(Commands().count(u"DELE "_s), 1) << Str(Commands());
}

TEST_F(CleanupFtpTest, NameThatLeadsOutOfItsFolderIsNotDeleted)
{
    const QString script = FTmp.filePath(u"evil.py"_s);
    test::WriteFile(script, test::EvilListingWrapper);
    QStringList args = PyServerArgs(Password);
    args.prepend(script);
    const int port = FServer.Start(test::Python, args);
    ASSERT_GT(port, 0);
    Old(u"evil-here"_s);
    // What "../evil" in the backup folder names.
    WriteFixture(FRoot + u"/evil"_s, "outside");
    // With age switched off, a file cannot be kept merely for being new. The one outside the
    // folder must be spared because of its name.
    O.AgeMode = 0;
    Connect(port, 0);
    Run();

    EXPECT_TRUE(QFileInfo::exists(FRoot + u"/evil"_s));
    // The ordinary file is deleted, which shows that the run did work through the listing and did
    // not simply stop.
    EXPECT_FALSE(Exists(u"evil-here"_s));
    EXPECT_FALSE(Commands().contains(u"DELE ../evil"_s)) << Str(Commands());
}

TEST_F(CleanupFtpTest, CancelledScanDeletesNothingAndEndsWithExitStatusFive)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    Old(u"top.txt"_s);
    Old(u"a/one.txt"_s);
    Old(u"b/two.txt"_s);
    // Cancels at the first folder the scan reports, with two more still to come.
    FStatus.StopAt = 1;
    Connect(port, 0);
    // Not quiet, although nobody is asked, because this test needs the status window that carries
    // the cancel.
    const TBuResult result = Run(false, false);

    EXPECT_EQ(result, brOK);
    EXPECT_EQ(FHost.Code, exCancelled);
    EXPECT_EQ(FStatus.Calls.value(0), u"show "_s + _("Scanning directories"));
    // One status text means that the scan entered no folder after the cancel.
    EXPECT_EQ(FStatus.Calls.filter(u"status "_s).size(), 1) << Str(FStatus.Calls.join(u','));
    EXPECT_EQ(FStatus.Calls.last(), u"close"_s);
    EXPECT_TRUE(Exists(u"top.txt"_s));
    EXPECT_TRUE(Exists(u"a/one.txt"_s));
    EXPECT_TRUE(Exists(u"b/two.txt"_s));
    EXPECT_FALSE(Commands().contains(u"DELE"_s));
    // A cancelled FTP scan ends with its exit status alone and sends no report.
    EXPECT_FALSE(FMail.Sent);
}

} // namespace
} // namespace qv
