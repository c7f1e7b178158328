// The FTP verify run against pyftpdlib on 127.0.0.1, plain and with TLS: the stored forms of our
// own upload worker, python and 7zz compared with their sources, a changed and a missing
// reference, encrypted zip archives and the password prompt, drive folders of the remote path,
// the server gone in the middle of a run, a certificate swapped between connections, names a
// server must not give us, and the age selection of one day.
#include "maintenance/VerifyFtp.h"

#include "maintenance/VerifyEngine.h"
#include "maintenance/VerifyOptions.h"

#include "base/ExitStatus.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "engine/RunProgress.h"
#include "files/AesLib.h"
#include "files/CopyThread.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "services/ExtFtp.h"
#include "services/FtpThreads.h"

#include "EngineDoubles.h"
#include "FakeMounts.h"
#include "FtpServers.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "lib/files/TestData.h"
#include "main/restore/FtpRestoreFixtures.h"
#include "main/restore/RestoreFixtures.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;
using test::WriteFixture;

const QString Password = u"s3cret-Pw!"_s;
const QByteArray CryptPassword = "Backup-Pass-1";
const qint64 ListedTime = 1700000000; // 2023-11-14

// After each file the main window hears of the progress: there a test acts on the server.
class TActingMain : public TMainWindowServices
{
public:
    std::function<void()> AfterFile;
    void SetProgressInfo(const QString& /*taskName*/, int /*percentage*/) override
    {
        if (AfterFile)
            std::exchange(AfterFile, nullptr)();
    }
};

class VerifyFtpTest : public test::TPyFtpTest
{
protected:
    void SetUp() override
    {
        test::TPyFtpTest::SetUp();
        if (IsSkipped())
            return;
        FBackup = FRoot + u"/backup"_s;
        QDir().mkpath(FBackup);
        FSource = FTmp.filePath(u"source"_s);
        QDir().mkpath(FSource);
        FProgress = std::make_unique<TRunProgress>(FHost.RunServices());
        FWindow = std::make_unique<test::TCountingWaitWindow>(*FProgress);
        FHost.Display = FProgress.get();
        FEngine.SetLog(&FLog);
        FEngine.SetMail(&FMail);
        O.VfFtp = true;
        O.FtpPar.Directory = u"/backup"_s;
        O.Origin = false;
        O.Dest = FSource;
        O.UnpackCB = true;
        O.DriveIdent = u"Drv?"_s;
    }
    void TearDown() override
    {
        FEngine.FTP = nullptr;
        FFtp.reset();
        FEngine.SetLog(nullptr);
        FEngine.SetMail(nullptr);
        FEngine.SetMainWindow(nullptr);
        if (FProgress)
            FProgress->SetWindow(nullptr);
    }

    // Starts the server; with Tls on explicit TLS with the certificate Name made here.
    int StartServer(bool tls, const QStringList& extra = {}, const QString& certName = u"a"_s,
                    const QString& cmdLog = QString(), test::TServer* server = nullptr)
    {
        QStringList args = PyServerArgs(Password);
        if (!cmdLog.isEmpty())
            args[args.indexOf(FCmdLog)] = cmdLog;
        if (tls) {
            if (!test::HavePython("OpenSSL"))
                ADD_FAILURE() << "python3-openssl is not installed (tools/setup installs it)";
            const test::TTestCertificate cert
                = test::MakeCertificate(FTmp.path(), certName, u"/CN=127.0.0.1"_s);
            args << u"--cert"_s << cert.PemFile << u"--key"_s
                 << FTmp.filePath(certName + u".key"_s);
        }
        args << extra;
        return (server ? *server : FServer).Start(test::Python, args);
    }

    TFtpConnectParams Params(int port, int secureMode) const
    {
        TFtpConnectParams p = test::PyFtpParams(port, Password);
        p.SecureMode = secureMode;
        // The run pins the certificate it was given, whatever the task's own check.
        p.CertVerify = pvNone;
        return p;
    }

    // The client the start connects, standing in the task's remote directory.
    void Connect(int port, int secureMode)
    {
        O.FtpPar.Host = u"127.0.0.1"_s;
        O.FtpPar.Port = port;
        O.FtpPar.SecureMode = secureMode;
        auto ftp = std::make_unique<TExtFtp>();
        ftp->SetLogname(FProtoLog);
        ftp->SetParams(Params(port, secureMode));
        ASSERT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
        ASSERT_TRUE(ftp->SetRemoteDir(IncludeLeadingSlash(O.FtpPar.Directory)))
            << Str(ftp->IndyError());
        FFtp = std::move(ftp);
        FEngine.FTP = FFtp.get();
    }

    TBuResult Run(bool prompt = false)
    {
        FHost.Codes.clear();
        FHost.Code = exOK;
        FLog.Entries.clear();
        FMail = test::TRecordingMailReport();
        return VerifyOnFtp(FEngine, FHost, prompt, !prompt, 0);
    }

    // Uploads Data as Remote (in /backup) through our own upload worker in the stored form.
    void Upload(int port, int secureMode, const QByteArray& data, const QString& remote,
                bool compress, bool zip, bool encrypt)
    {
        TExtFtp up;
        up.SetLogname(FProtoLog);
        up.SetParams(Params(port, secureMode));
        ASSERT_TRUE(up.DoConnect(1, true)) << Str(up.IndyError());
        ASSERT_TRUE(up.SetRemoteDir(u"/backup"_s));
        const QString source = FTmp.filePath(u"upload.src"_s);
        WriteFixture(source, data, ListedTime);
        std::unique_ptr<TEncryption> crypt;
        if (encrypt)
            crypt = std::make_unique<TEncryption>(CryptPassword, KeyModeOfPassword(CryptPassword),
                                                  65536);
        TCopyOptions options;
        if (compress)
            options.Bits |= 1u << coCompress;
        if (zip)
            options.Bits |= 1u << coZipCompress;
        TWriteFtpThread w(&up, source, u"/backup"_s, remote, crypt.get(), options, true, 65536);
        w.Start();
        ASSERT_TRUE(WaitUntilDone(w));
        ASSERT_EQ(w.ErrorCode(), 0) << Str(up.IndyError());
        up.Disconnect();
    }

    // A single-file zip archive of Data under the entry name Name, AES-256 encrypted by 7zz
    // with Pwd (none: stored as it is).
    void SevenZip(const QString& archive, const QString& name, const QByteArray& data,
                  const QByteArray& pwd)
    {
        const QString work = FTmp.filePath(u"7z-work"_s);
        QDir(work).removeRecursively();
        QDir().mkpath(work);
        WriteFixture(work + u'/' + name, data, ListedTime);
        QStringList args {u"a"_s, u"-tzip"_s, u"-bso0"_s, u"-bsp0"_s};
        if (!pwd.isEmpty())
            args << u"-mem=AES256"_s << u"-p"_s + QString::fromUtf8(pwd);
        args << archive << name;
        QProcess p;
        p.setWorkingDirectory(work);
        p.start(u"7zz"_s, args);
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    QString Commands(const QString& log = QString()) const
    {
        return QString::fromUtf8(test::ReadIfExists(log.isEmpty() ? FCmdLog : log));
    }
    std::string Dump() const { return Str(FLog.Lines().join(u'\n')); }
    QString StatusLine() const
    {
        for (const QString& line : FLog.Lines())
            if (line.startsWith(u"  "_s + _("Status: ")))
                return line;
        return QString();
    }
    // The "V" error lines whose text holds Part.
    int Errors(const QString& part) const
    {
        int n = 0;
        for (const auto& e : FLog.Entries)
            if (e.IsError && e.Text.contains(part))
                ++n;
        return n;
    }
    bool Logged(const QString& part) const
    {
        for (const QString& line : FLog.Lines())
            if (line.contains(part))
                return true;
        return false;
    }

    QString FBackup, FSource;
    test::TRecordingRestoreHost FHost;
    std::unique_ptr<TRunProgress> FProgress;
    std::unique_ptr<test::TCountingWaitWindow> FWindow;
    test::TRecordingLog FLog;
    test::TRecordingMailReport FMail;
    TVerifyOptions O;
    TVerifyEngine FEngine {O};
    std::unique_ptr<TExtFtp> FFtp;
};

// ---- a verified tree, plain and with TLS

class VerifyFtpForms : public VerifyFtpTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(VerifyFtpForms, EveryStoredFormVerifiesAgainstItsSource)
{
    const int secureMode = GetParam();
    const int port = StartServer(secureMode > 0);
    ASSERT_GT(port, 0);
    const std::pair<const char16_t*, QByteArray> sources[] = {
        {u"plain.txt", "plain text\n"},
        {u"sub/deep/nested.txt", "nested, written by python's side of the test\n"},
        {u"gz.txt", test::RandomBytes(200000, 3)},
        {u"gze.txt", "compressed and encrypted\n"},
        {u"enc.txt", "encrypted only\n"},
        {u"zip.txt", "in a single-file zip\n"},
        {u"7z.txt", "in a zip archive of 7zz\n"},
    };
    for (const auto& [rel, data] : sources)
        WriteFixture(FSource + u'/' + QString::fromUtf16(rel), data, ListedTime);
    WriteFixture(FBackup + u"/plain.txt"_s, sources[0].second, ListedTime);
    WriteFixture(FBackup + u"/sub/deep/nested.txt"_s, sources[1].second, ListedTime);
    Upload(port, secureMode, sources[2].second, u"gz.txt.gz"_s, true, false, false);
    Upload(port, secureMode, sources[3].second, u"gze.txt.gze"_s, true, false, true);
    Upload(port, secureMode, sources[4].second, u"enc.txt.enc"_s, false, false, true);
    Upload(port, secureMode, sources[5].second, u"zip.txt.zip"_s, false, true, false);
    SevenZip(FBackup + u"/7z.txt.zip"_s, u"7z.txt"_s, sources[6].second, QByteArray());
    // The backup's own files are never compared: they have no source.
    WriteFixture(FBackup + u"/$TimeStamp.qvu"_s, "stamp", ListedTime);
    WriteFixture(FBackup + u"/sub/folder.qvlink"_s, "\xEF\xBB\xBF# Junction\r\n/x\r\n2\r\n",
                 ListedTime);
    O.DefPwd = QString::fromUtf8(CryptPassword);
    // Not consulted on FTP: an ".enc" there is always decrypted.
    O.NoDecrypt = true;
    Connect(port, secureMode);
    const TBuResult result = Run();

    EXPECT_EQ(result, brOK);
    EXPECT_TRUE(FHost.Codes.empty()) << Dump();
    EXPECT_EQ(StatusLine(), u"  "_s + _("Status: ") + u"OK (7 files verified)"_s) << Dump();
    EXPECT_TRUE(Logged(u"      Verified: sub/deep/nested.txt"_s)) << Dump();
    EXPECT_FALSE(Logged(u"qvlink"_s)) << Dump();
    EXPECT_FALSE(Logged(u"$TimeStamp"_s)) << Dump();
    EXPECT_EQ(Logged(_("Using secure connection (TLS)")), secureMode > 0);
    EXPECT_TRUE(FMail.Lines.contains(u"  "_s + _("Directory") + u": "_s + FtpUrl(O.FtpPar)));
    EXPECT_EQ(FMail.Subject, _("Verified on "));
    EXPECT_FALSE(FMail.Error);
    // The client is handed back disconnected.
    EXPECT_FALSE(FFtp->Connected());
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, VerifyFtpForms, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

// ---- differences

TEST_F(VerifyFtpTest, ChangedAndMissingReferencesFailTheRun)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    WriteFixture(FBackup + u"/same.txt"_s, "same", ListedTime);
    WriteFixture(FBackup + u"/sub/changed.txt"_s, "original", ListedTime);
    WriteFixture(FBackup + u"/sub/gone.txt"_s, "no source left", ListedTime);
    WriteFixture(FSource + u"/same.txt"_s, "same", ListedTime);
    WriteFixture(FSource + u"/sub/changed.txt"_s, "origiNal", ListedTime);
    Connect(port, 0);
    const TBuResult result = Run();

    EXPECT_EQ(result, brOK);
    EXPECT_EQ(FHost.Code, exRunErrors) << Dump();
    EXPECT_EQ(Errors(u"sub/changed.txt"_s), 1) << Dump();
    EXPECT_TRUE(Logged(u"      => "_s + _("Verification failed") + u": "_s + FSource
                       + u"/sub/changed.txt"_s))
        << Dump();
    EXPECT_EQ(Errors(u"sub/gone.txt"_s), 1) << Dump();
    EXPECT_TRUE(Logged(_("Reference file not found: ") + FSource + u"/sub/gone.txt"_s));
    EXPECT_EQ(StatusLine(),
              u"  "_s + _("Status: ") + u"2 errors during verification (3 files verified)"_s)
        << Dump();
    EXPECT_TRUE(FMail.Error);
}

// ---- encrypted zip archives

TEST_F(VerifyFtpTest, EncryptedZipAsksOnceAndLaterZipsTakeThePasswordFirst)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    // The files of a level come before its folders: the first archive is the root's.
    SevenZip(FBackup + u"/first.txt.zip"_s, u"first.txt"_s, "first", CryptPassword);
    QDir().mkpath(FBackup + u"/later"_s);
    SevenZip(FBackup + u"/later/second.txt.zip"_s, u"second.txt"_s, "second", CryptPassword);
    SevenZip(FBackup + u"/later/open.txt.zip"_s, u"open.txt"_s, "not encrypted", QByteArray());
    WriteFixture(FSource + u"/first.txt"_s, "first", ListedTime);
    WriteFixture(FSource + u"/later/second.txt"_s, "second", ListedTime);
    WriteFixture(FSource + u"/later/open.txt"_s, "not encrypted", ListedTime);

    const struct
    {
        const char* what;
        QStringList typed; // the passwords the prompt is answered with; none: a fixed password
        int prompts;
        bool secondInvalid;
    } cases[] = {
        {"the right password at once", {QString::fromUtf8(CryptPassword)}, 1, false},
        {"a wrong one first", {u"wrong"_s, QString::fromUtf8(CryptPassword)}, 2, true},
        {"the task's fixed password", {}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TScriptedPromptService prompts;
        for (const QString& pwd : c.typed) {
            prompts.Answers.push_back(mrOk);
            prompts.Passwords.push_back(pwd);
        }
        O.DefPwd = c.typed.isEmpty() ? QString::fromUtf8(CryptPassword) : QString();
        Connect(port, 0);
        const TBuResult result = Run(true);

        EXPECT_EQ(result, brOK);
        EXPECT_TRUE(FHost.Codes.empty()) << Dump();
        EXPECT_EQ(StatusLine(), u"  "_s + _("Status: ") + u"OK (3 files verified)"_s) << Dump();
        // Asked only at the first archive; the later ones take the password without a word.
        QStringList asked;
        for (const QString& a : prompts.Asked)
            if (a.contains(u"first.txt.zip"_s))
                asked << a;
        EXPECT_EQ(prompts.Asked.size(), c.prompts) << Str(prompts.Asked.join(u'\n'));
        EXPECT_EQ(asked.size(), c.prompts);
        if (c.prompts > 0) {
            EXPECT_FALSE(asked.first().contains(u"invalid"_s)) << Str(asked.first());
        }
        if (c.secondInvalid) {
            EXPECT_TRUE(asked.last().contains(u"invalid"_s)) << Str(asked.last());
        }
    }
}

TEST_F(VerifyFtpTest, WrongFixedPasswordFailsTheArchiveOnce)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    SevenZip(FBackup + u"/first.txt.zip"_s, u"first.txt"_s, "first", CryptPassword);
    WriteFixture(FSource + u"/first.txt"_s, "first", ListedTime);
    O.DefPwd = u"not the password"_s;
    test::TScriptedPromptService prompts;
    Connect(port, 0);
    const TBuResult result = Run();

    EXPECT_EQ(result, brOK);
    EXPECT_EQ(FHost.Code, exRunErrors) << Dump();
    EXPECT_TRUE(prompts.Asked.isEmpty());
    EXPECT_EQ(Errors(u"first.txt.zip"_s), 1) << Dump();
}

// ---- a ".gz" whose data is encrypted

// A compressed single file whose name does not say it is encrypted: the first comparison fails
// the decryption, and the next round asks for the password (a fixed one is tried once). The
// server closes the control connection at the 8th download of its life: a comparison that went
// round without asking ends there instead of running forever.
TEST_F(VerifyFtpTest, GzHoldingEncryptedDataAsksForThePasswordInsteadOfLooping)
{
    int port = StartServer(false);
    ASSERT_GT(port, 0);
    const QByteArray data = test::RandomBytes(30000, 7);
    Upload(port, 0, data, u"x.txt.gze"_s, true, false, true);
    ASSERT_TRUE(QFile::rename(FBackup + u"/x.txt.gze"_s, FBackup + u"/x.txt.gz"_s));
    WriteFixture(FSource + u"/x.txt"_s, data, ListedTime);
    const QString right = QString::fromUtf8(CryptPassword);
    const QString invalid = u"invalid"_s;

    const struct
    {
        const char* what;
        bool attended;
        QString fixed; // the task's password; empty: typed in
        std::vector<int> answers;
        std::deque<QString> typed;
        int prompts;
        int exit; // exOK: verified
    } cases[] = {
        {"the right password typed", true, QString(), {mrOk}, {right}, 1, exOK},
        {"a wrong one first", true, QString(), {mrOk, mrOk}, {u"wrong"_s, right}, 2, exOK},
        {"a wrong fixed password", false, u"wrong"_s, {}, {}, 0, exRunErrors},
        {"the right fixed password", false, right, {}, {}, 0, exOK},
        {"unattended, nobody answers", false, QString(), {}, {}, 1, exCancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FServer.Stop();
        QFile::remove(FCmdLog);
        port = StartServer(false, {u"--drop-before"_s, u"RETR:8"_s});
        ASSERT_GT(port, 0);
        test::TScriptedPromptService prompts;
        prompts.Answers.assign(c.answers.begin(), c.answers.end());
        prompts.Passwords = c.typed;
        O.DefPwd = c.fixed;
        Connect(port, 0);
        const TBuResult result = Run(c.attended);

        EXPECT_LT(Commands().count(u"RETR "_s), 8) << "went round without asking";
        EXPECT_EQ(prompts.Asked.size(), c.prompts) << Str(prompts.Asked.join(u'\n'));
        if (c.prompts > 0) {
            EXPECT_TRUE(prompts.Asked.first().contains(u"x.txt.gz"_s))
                << Str(prompts.Asked.first());
            EXPECT_FALSE(prompts.Asked.first().contains(invalid)) << "no password was tried yet";
        }
        if (c.prompts > 1) {
            EXPECT_TRUE(prompts.Asked.last().contains(invalid)) << Str(prompts.Asked.last());
        }
        EXPECT_EQ(Errors(_("FTP connection lost!")), 0) << Dump();
        if (c.exit == exOK) {
            EXPECT_EQ(result, brOK);
            EXPECT_TRUE(FHost.Codes.empty()) << Dump();
            EXPECT_EQ(StatusLine(), u"  "_s + _("Status: ") + u"OK (1 file verified)"_s) << Dump();
        } else {
            EXPECT_EQ(FHost.Code, c.exit) << Dump();
            EXPECT_FALSE(Logged(u"      Verified: x.txt.gz"_s)) << Dump();
            // A fixed password fails the file once; a prompt nobody answers skips it.
            EXPECT_EQ(Errors(u"x.txt.gz"_s), c.exit == exRunErrors ? 1 : 0) << Dump();
        }
    }
}

// ---- folders the walk cannot list or come back from

// The server script started through this wrapper refuses to list every folder that holds a file
// "unlisted-here" (550, as for a folder the server's user may enter but not read); changing into
// it works.
const char* const UnlistedFolderWrapper = R"PY(
import errno, runpy, sys
from pyftpdlib.filesystems import AbstractedFS
plain = AbstractedFS.listdir
def listdir(self, path):
    names = plain(self, path)
    if 'unlisted-here' in names:
        raise PermissionError(errno.EACCES, 'Permission denied')
    return names
AbstractedFS.listdir = listdir
script = sys.argv[1]
sys.argv = sys.argv[1:]
runpy.run_path(script, run_name='__main__')
)PY";

// The server script started through this wrapper ("wrapper N script ..."): the N-th CDUP of the
// server's life goes to "/" instead of the parent, and from then on that session may not change
// to the parent by name either, as a server that moved the client elsewhere might.
const char* const StrayCdupWrapper = R"PY(
import runpy, sys
from pyftpdlib.handlers import FTPHandler
bad = int(sys.argv[1])
cdups = [0]
plain_cwd = FTPHandler.ftp_CWD
def ftp_CDUP(self, path):
    cdups[0] += 1
    if cdups[0] == bad:
        self.refused = path
        return plain_cwd(self, self.fs.ftp2fs('/'))
    return self.ftp_CWD(path)
def ftp_CWD(self, path):
    if getattr(self, 'refused', None) == path:
        self.respond('550 Refused by the test.')
        return
    return plain_cwd(self, path)
FTPHandler.ftp_CDUP = ftp_CDUP
FTPHandler.ftp_CWD = ftp_CWD
script = sys.argv[2]
sys.argv = sys.argv[2:]
runpy.run_path(script, run_name='__main__')
)PY";

// A folder the server lets the client enter but not list holds files that were not verified:
// an error and a failed run, never "No files found" (also when the counting pass found nothing).
TEST_F(VerifyFtpTest, AFolderThatCannotBeListedFailsTheRun)
{
    test::TFakeMounts mounts;
    mounts.AddStandardDisks();
    mounts.AddLabel(u"STICK"_s, u"sdc1"_s);
    const QString usb = mounts.Folder(u"usb"_s);
    mounts.Mount(usb, u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
    const QString script = FTmp.filePath(u"unlisted.py"_s);
    test::WriteFile(script, UnlistedFolderWrapper);
    QStringList args = PyServerArgs(Password);
    args.prepend(script);
    const int port = FServer.Start(test::Python, args);
    ASSERT_GT(port, 0);
    for (const char16_t* dir : {u"/locked", u"/DrvSTICK"}) {
        WriteFixture(FBackup + QString::fromUtf16(dir) + u"/a.txt"_s, "a", ListedTime);
        WriteFixture(FBackup + QString::fromUtf16(dir) + u"/unlisted-here"_s, "", ListedTime);
    }
    WriteFixture(FSource + u"/a.txt"_s, "a", ListedTime);
    WriteFixture(usb + u"/a.txt"_s, "a", ListedTime);
    const struct
    {
        const char* what;
        bool origin;
        const char16_t* dir;
        const char16_t* unlisted;
    } cases[] = {
        {"the task's folder", false, u"/backup/locked", u"/backup/locked"},
        {"a drive folder as the task's folder", true, u"/backup/DrvSTICK", u"/backup/DrvSTICK"},
        {"a drive folder in the task's folder", true, u"/backup", u"/backup/DrvSTICK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        O.Origin = c.origin;
        O.FtpPar.Directory = QString::fromUtf16(c.dir);
        Connect(port, 0);
        const TBuResult result = Run();

        EXPECT_EQ(result, brOK);
        EXPECT_EQ(FHost.Code, exRunErrors) << Dump();
        EXPECT_EQ(
            Errors(u"Could not list FTP directory: \""_s + QString::fromUtf16(c.unlisted) + u'"'),
            1)
            << Dump();
        EXPECT_FALSE(Logged(u"Verified: "_s)) << Dump();
        EXPECT_TRUE(FMail.Error);
    }
}

// The client did not come back to the parent after a subfolder (the server's CDUP went to "/"
// and the parent refused by name): the rest of that level is one error, not compared from where
// the client stands. "/" holds the same folders, so a walk going on there would verify them.
TEST_F(VerifyFtpTest, NotBackInTheParentEndsThatLevelWithOneError)
{
    const QString script = FTmp.filePath(u"cdup.py"_s);
    test::WriteFile(script, StrayCdupWrapper);
    // The counting pass makes the first two, the comparison of the first folder the third.
    const int port
        = FServer.Start(test::Python, QStringList {script, u"3"_s} + PyServerArgs(Password));
    ASSERT_GT(port, 0);
    for (const char16_t* rel : {u"a/x.txt", u"b/y.txt"}) {
        const QString r = QString::fromUtf16(rel);
        WriteFixture(FBackup + u'/' + r, "same", ListedTime);
        WriteFixture(FRoot + u'/' + r, "same", ListedTime);
        WriteFixture(FSource + u'/' + r, "same", ListedTime);
    }
    Connect(port, 0);
    const TBuResult result = Run();

    EXPECT_EQ(result, brOK);
    EXPECT_EQ(FHost.Code, exRunErrors) << Dump();
    EXPECT_EQ(Errors(u"Could not change to FTP directory: \"/backup\""_s), 1) << Dump();
    EXPECT_EQ(FLog.Lines().filter(u"      Verified: "_s).size(), 1) << Dump();
    EXPECT_EQ(Commands().count(u"RETR "_s), 1) << Str(Commands());
}

// ---- drive folders of the remote path

TEST_F(VerifyFtpTest, DriveFoldersCompareWithTheirVolumes)
{
    test::TFakeMounts mounts;
    mounts.AddStandardDisks();
    mounts.AddLabel(u"STICK"_s, u"sdc1"_s);
    const QString usb = mounts.Folder(u"usb"_s);
    mounts.Mount(usb, u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    WriteFixture(FBackup + u"/DrvSTICK/docs/a.txt"_s, "on the stick", ListedTime);
    WriteFixture(FBackup + u"/Other/b.txt"_s, "no drive", ListedTime);
    WriteFixture(usb + u"/docs/a.txt"_s, "on the stick", ListedTime);
    const struct
    {
        const char* what;
        const char16_t* dir;
        const char16_t* with; // the reference folder below the volume
        const char16_t* verified; // the relative name the log tells
    } cases[] = {
        {"the folder holding the drive folders", u"/backup", u"/", u"docs/a.txt"},
        {"the drive folder itself", u"/backup/DrvSTICK", u"/", u"docs/a.txt"},
        {"inside a drive folder", u"/backup/DrvSTICK/docs", u"/docs", u"a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        O.Origin = true;
        O.FtpPar.Directory = QString::fromUtf16(c.dir);
        Connect(port, 0);
        Run();
        EXPECT_TRUE(FHost.Codes.empty()) << Dump();
        EXPECT_EQ(StatusLine(), u"  "_s + _("Status: ") + u"OK (1 file verified)"_s) << Dump();
        const QString with = QString::fromUtf16(c.with);
        EXPECT_TRUE(Logged(u"  "_s + _("With: ") + (with == u"/"_s ? usb + u'/' : usb + with)))
            << Dump();
        EXPECT_TRUE(Logged(u"      Verified: "_s + QString::fromUtf16(c.verified))) << Dump();
    }

    // No drive folder and none in it: nothing could be compared, which is no success.
    O.FtpPar.Directory = u"/backup/Other"_s;
    Connect(port, 0);
    Run();
    EXPECT_EQ(FHost.Code, exRunErrors) << Dump();
    EXPECT_TRUE(FMail.Error);
}

// ---- the connection

TEST_F(VerifyFtpTest, ServerGoneAfterAFileFailsTheRunInsteadOfCancellingIt)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    WriteFixture(FBackup + u"/a.txt"_s, "a", ListedTime);
    WriteFixture(FBackup + u"/b.txt"_s, "b", ListedTime);
    WriteFixture(FBackup + u"/sub/c.txt"_s, "c", ListedTime);
    for (const char16_t* name : {u"a.txt", u"b.txt", u"sub/c.txt"})
        WriteFixture(FSource + u'/' + QString::fromUtf16(name), "x", ListedTime);
    // The first file differs anyway; the others would too, had they been compared.
    Connect(port, 0);
    TActingMain main;
    main.AfterFile = [&] {
        FFtp->Disconnect();
        FServer.Stop();
    };
    FEngine.SetMainWindow(&main);
    const TBuResult result = Run();

    EXPECT_EQ(result, brOK);
    EXPECT_EQ(FHost.Code, exRunErrors) << Dump();
    EXPECT_EQ(Errors(_("FTP connection lost!")), 1) << Dump();
    // One file failed, then the connection was lost: two errors, one file compared.
    EXPECT_EQ(StatusLine(),
              u"  "_s + _("Status: ") + u"2 errors during verification (1 file verified)"_s)
        << Dump();
}

TEST_F(VerifyFtpTest, ServerGoneBeforeAComparisonStopsTheRunAsFailed)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    Upload(port, 0, "secret", u"s.txt.enc"_s, false, false, true);
    WriteFixture(FSource + u"/s.txt"_s, "secret", ListedTime);
    Connect(port, 0);
    test::TScriptedPromptService prompts;
    prompts.Answers = {mrOk};
    prompts.Passwords = {QString::fromUtf8(CryptPassword)};
    // While the user types the password the server goes away.
    prompts.WhileAsked = [&] { FServer.Stop(); };
    const TBuResult result = Run(true);

    EXPECT_EQ(result, brOK);
    EXPECT_TRUE(FProgress->Stopped());
    EXPECT_EQ(FHost.Code, exRunErrors) << Dump();
    EXPECT_EQ(Errors(_("FTP connection lost!")), 1) << Dump();
    EXPECT_NE(StatusLine().indexOf(u"1 error during verification"_s), -1) << Dump();
    EXPECT_TRUE(FMail.Error);
}

TEST_F(VerifyFtpTest, ReconnectToAnotherCertificateComparesNothingOverIt)
{
    const int port = StartServer(true);
    ASSERT_GT(port, 0);
    WriteFixture(FBackup + u"/a.txt"_s, "a", ListedTime);
    WriteFixture(FBackup + u"/b.txt"_s, "b", ListedTime);
    WriteFixture(FSource + u"/a.txt"_s, "a", ListedTime);
    WriteFixture(FSource + u"/b.txt"_s, "b", ListedTime);
    // The task trusts any certificate; the run still holds on to the first it saw.
    Connect(port, 1);
    test::TServer other;
    const QString otherLog = FTmp.filePath(u"other.log"_s);
    TActingMain main;
    main.AfterFile = [&] {
        const int second = StartServer(true, {}, u"b"_s, otherLog, &other);
        EXPECT_GT(second, 0);
        // The connection breaks, and the address now answers with another certificate.
        FFtp->Disconnect();
        FFtp->Port = second;
    };
    FEngine.SetMainWindow(&main);
    const TBuResult result = Run();

    EXPECT_EQ(result, brOK);
    EXPECT_EQ(FHost.Code, exRunErrors) << Dump();
    EXPECT_EQ(Errors(_("FTP connection lost!")), 1) << Dump();
    EXPECT_TRUE(other.Running());
    EXPECT_FALSE(Commands(otherLog).contains(u"USER"_s)) << Str(Commands(otherLog));
    EXPECT_FALSE(Commands(otherLog).contains(u"RETR"_s));
    // The pin was the run's: the client's own setting is back.
    EXPECT_EQ(FFtp->VerifyPeerMode, int(pvNone));
}

TEST_F(VerifyFtpTest, ClientInTheClearIsNotReadWhenTlsWasAskedFor)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    WriteFixture(FBackup + u"/a.txt"_s, "a", ListedTime);
    WriteFixture(FSource + u"/a.txt"_s, "a", ListedTime);
    Connect(port, 0);
    O.FtpPar.SecureMode = 1;
    const TBuResult result = Run();

    EXPECT_EQ(result, brError);
    EXPECT_EQ(FHost.Code, exSourceNotFound);
    EXPECT_TRUE(Logged(u"  *** Requested secure connection is not available on connection with "
                       u"\"127.0.0.1\"!"_s))
        << Dump();
    EXPECT_TRUE(FMail.Lines.contains(u"  *** Requested secure connection is not available\r\non "
                                     u"connection with \"127.0.0.1\"!"_s));
    EXPECT_FALSE(Commands().contains(u"RETR"_s));
    EXPECT_TRUE(FMail.Error);
}

// ---- names a server must not give us

TEST_F(VerifyFtpTest, NamesThatLeaveTheFolderAreErrorsNotReferences)
{
    const QString script = FTmp.filePath(u"evil.py"_s);
    test::WriteFile(script, test::EvilListingWrapper);
    QStringList args = PyServerArgs(Password);
    args.prepend(script);
    const int port = FServer.Start(test::Python, args);
    ASSERT_GT(port, 0);
    WriteFixture(FBackup + u"/good.txt"_s, "good", ListedTime);
    WriteFixture(FBackup + u"/back\\slash"_s, "hostile", ListedTime);
    WriteFixture(FSource + u"/good.txt"_s, "good", ListedTime);
    WriteFixture(FSource + u"/back\\slash"_s, "hostile", ListedTime);
    Connect(port, 0);
    const TBuResult result = Run();

    EXPECT_EQ(result, brOK);
    EXPECT_EQ(FHost.Code, exRunErrors) << Dump();
    EXPECT_TRUE(Logged(u"      Verified: good.txt"_s)) << Dump();
    EXPECT_EQ(Errors(u"Unsafe file name"_s), 1) << Dump();
}

TEST_F(VerifyFtpTest, FolderThatHoldsItselfEndsAtTheDepthLimit)
{
    const QString script = FTmp.filePath(u"loop.py"_s);
    test::WriteFile(script, test::LoopingFolderWrapper);
    QStringList args = PyServerArgs(Password);
    args.prepend(script);
    const int port = FServer.Start(test::Python, args);
    ASSERT_GT(port, 0);
    WriteFixture(FBackup + u"/a.txt"_s, "a", ListedTime);
    WriteFixture(FSource + u"/a.txt"_s, "a", ListedTime);
    QDir().mkpath(FBackup + u"/deep/loop"_s);
    Connect(port, 0);
    const TBuResult result = Run();

    EXPECT_EQ(result, brOK);
    EXPECT_EQ(FHost.Code, exRunErrors);
    EXPECT_EQ(Errors(u"nested too deeply"_s), 1) << Dump();
    EXPECT_TRUE(Logged(u"      Verified: a.txt"_s));
}

// ---- the age selection

TEST_F(VerifyFtpTest, OnlyThisDateTakesTheFilesOfThatDay)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    const QDate day(2024, 3, 1);
    const auto at = [&](int daysAfter, int secs) {
        return QDateTime(day.addDays(daysAfter), QTime(0, 0)).toSecsSinceEpoch() + secs;
    };
    WriteFixture(FBackup + u"/before.txt"_s, "before", at(0, -1));
    WriteFixture(FBackup + u"/morning.txt"_s, "morning", at(0, 0));
    WriteFixture(FBackup + u"/night.txt"_s, "night", at(0, 86399));
    WriteFixture(FBackup + u"/next.txt"_s, "next", at(1, 0));
    // Only the files of the day have sources: a file taken by mistake would be missing.
    WriteFixture(FSource + u"/morning.txt"_s, "morning", ListedTime);
    WriteFixture(FSource + u"/night.txt"_s, "night", ListedTime);
    O.AgeMode = 11;
    O.Date = DateTimeFromQDateTime(QDateTime(day, QTime(0, 0)));
    Connect(port, 0);
    const TBuResult result = Run();

    EXPECT_EQ(result, brOK);
    EXPECT_TRUE(FHost.Codes.empty()) << Dump();
    EXPECT_EQ(StatusLine(), u"  "_s + _("Status: ") + u"OK (2 files verified)"_s) << Dump();
    EXPECT_TRUE(Logged(u"      Verified: night.txt"_s));
    EXPECT_FALSE(Logged(u"next.txt"_s));
}

} // namespace
} // namespace qv
