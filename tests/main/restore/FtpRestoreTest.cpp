// The FTP restore run against pyftpdlib on 127.0.0.1, plain and with TLS: the stored forms our
// own upload worker and python write, their times from the listing or the header, link
// descriptions, names a server must not give us, the certificate swapped between scan and
// restore, TLS asked of a server without it, the server gone in the middle of a download,
// one version per target unattended, and an exception in the restore phase.
#include "restore/FtpRun.h"

#include "restore/FileTransferList.h"
#include "restore/FtpPass.h"
#include "restore/RestoreEngine.h"
#include "restore/RestoreSetup.h"

#include "base/ExitStatus.h"
#include "base/QvUtils.h"
#include "files/AesLib.h"
#include "files/CopyThread.h"
#include "platform/Gettext.h"
#include "services/ExtFtp.h"
#include "services/FtpThreads.h"

#include "lib/files/TestData.h"

#include "EngineDoubles.h"
#include "FakeMounts.h"
#include "FtpRestoreFixtures.h"
#include "FtpServers.h"
#include "RestoreFixtures.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// Both sides take this value: PyServerArgs hands it to the server and PyFtpParams to the client,
// so a refused login in these tests comes from the connection and not from a wrong password.
const QString Password = u"s3cret-Pw!"_s;
// Upload encrypts with this password and SetUp stores the same one as DefPwd, so encrypted files
// open without a prompt unless a test clears DefPwd.
const QByteArray CryptPassword = "Backup-Pass-1";
// The two times lie far apart on purpose: a restored file's time tells whether it came from the
// server's listing or from the header inside the gzip.
const qint64 ListedTime = 1700000000; // 2023-11-14
const qint64 HeaderTime = 1600000000; // 2020-09-13

class FtpRestoreTest : public test::TPyFtpTest
{
protected:
    // The base may skip the test, but a skip there returns from the base's SetUp alone. Hence the
    // check of IsSkipped before anything is built on FRoot and FTmp.
    void SetUp() override
    {
        test::TPyFtpTest::SetUp();
        if (IsSkipped())
            return;
        FBackup = FRoot + u"/backup"_s;
        QDir().mkpath(FBackup);
        FTarget = FTmp.filePath(u"target"_s);
        FHost.Display = nullptr;
        FSetup.SetHost(&FHost);
        // Each path is reported as ext4, so what the restore decides by file system does not
        // depend on where the temporary folder of the machine lies.
        FSetup.FileSystem = [](const QString&) { return fsExt4; };
        TRestoreOptions& o = FSetup.Options();
        o.RsFtp = true;
        o.FtpPar.Directory = u"/backup"_s;
        // With Origin off everything goes below Dest, keeping the subfolders of the backup. The
        // test of the drive folders turns Origin on and restores to the volumes instead.
        o.Origin = false;
        o.Dest = FTarget;
        o.Overwrite = orAll;
        o.GzUnpack = true;
        o.ZipUnpack = true;
        o.Junctions = true;
        o.ProtMode = 3;
        o.DefPwd = QString::fromUtf8(CryptPassword);
        FSetup.Engine().SetLog(&FLog);
        FSetup.Engine().SetMail(&FMail);
        // The confirmation service is set for the whole process, while FConfirm lives as long as
        // one test. TearDown takes it back, or the next user of the service would call a dead
        // object.
        SetConfirmService(&FConfirm);
    }
    void TearDown() override
    {
        SetConfirmService(nullptr);
        // The engine holds a plain pointer to the client that FSetup.FTP owns. It is cleared
        // first, so at no moment does it point to a freed client.
        FSetup.Engine().FTP = nullptr;
        FSetup.FTP.reset();
    }

    // Starts the server; with Tls on explicit TLS with the certificate Name made here.
    int StartServer(bool tls, const QStringList& extra = {}, const QString& certName = u"a"_s,
                    const QString& cmdLog = QString(), test::TServer* server = nullptr)
    {
        QStringList args = PyServerArgs(Password);
        // A second server gets a log of its own, so a test can tell which of the two received a
        // command. The replacement relies on FCmdLog standing as one whole argument in the list of
        // PyServerArgs.
        if (!cmdLog.isEmpty())
            args[args.indexOf(FCmdLog)] = cmdLog;
        if (tls) {
            // The function returns a port, so an ASSERT, which returns without a value, cannot be
            // used here. The failure is recorded and the start goes on.
            if (!test::HavePython("OpenSSL"))
                ADD_FAILURE() << "python3-openssl is not installed (tools/setup installs it)";
            // FCert holds the certificate of the latest TLS server. Tests with two servers pass
            // different names, "a" and "b", so the second start makes a new certificate and key
            // instead of overwriting the files of the first.
            FCert = test::MakeCertificate(FTmp.path(), certName, u"/CN=127.0.0.1"_s);
            args << u"--cert"_s << FCert.PemFile << u"--key"_s
                 << FTmp.filePath(certName + u".key"_s);
        }
        args << extra;
        // Without a server argument the fixture's own FServer is started. The result is the port;
        // callers check that it is above 0 before they connect.
        return (server ? *server : FServer).Start(test::Python, args);
    }

    TFtpConnectParams Params(int port, int secureMode) const
    {
        TFtpConnectParams p = test::PyFtpParams(port, Password);
        // Mode 0 is the plain connection; the tests use 1 and 2 where TLS is asked for.
        p.SecureMode = secureMode;
        // The run pins the certificate it was given, whatever the task's own check.
        p.CertVerify = pvNone;
        return p;
    }

    // The client the caller of the run connects, standing in the backup folder Dir.
    void Connect(int port, int secureMode, const QString& dir = u"/backup"_s)
    {
        // Host, port and mode go into the task's options as well as into the client. A test that
        // wants the two to differ must therefore change the options after Connect, which would
        // overwrite an earlier change.
        FSetup.Options().FtpPar.Host = u"127.0.0.1"_s;
        FSetup.Options().FtpPar.Port = port;
        FSetup.Options().FtpPar.SecureMode = secureMode;
        // The client stays in a local pointer until it is logged in and in its folder. If an
        // ASSERT fails, it is destroyed here and FSetup keeps what it had; the ASSERT leaves this
        // helper, not the test that called it.
        auto ftp = std::make_unique<TExtFtp>();
        ftp->SetLogname(FProtoLog);
        ftp->SetParams(Params(port, secureMode));
        ASSERT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
        ASSERT_TRUE(ftp->SetRemoteDir(dir)) << Str(ftp->IndyError());
        // In a test that connects once per case, this move frees the client of the case before.
        // The engine's plain pointer still names that one, so the next line must follow at once.
        FSetup.FTP = std::move(ftp);
        FSetup.Engine().FTP = FSetup.FTP.get();
    }

    // True is for the tests that act in FConfirm.Answer, between the scan and the restore; false
    // is the unattended run, which the second flag marks as the opposite of the first.
    TBuResult Run(bool interactive)
    {
        return TFtpRestoreRun(FSetup).RunFtpRestore(interactive, !interactive, 0);
    }

    // Uploads Data as Remote (in /backup) through our own upload worker in the stored form.
    void Upload(int port, int secureMode, const QByteArray& data, const QString& remote,
                bool compress, bool zip, bool encrypt)
    {
        // The upload has a client of its own, so it works before Connect has been called and
        // leaves the folder and state of FSetup.FTP alone.
        TExtFtp up;
        up.SetLogname(FProtoLog);
        up.SetParams(Params(port, secureMode));
        ASSERT_TRUE(up.DoConnect(1, true)) << Str(up.IndyError());
        ASSERT_TRUE(up.SetRemoteDir(u"/backup"_s));
        // Each upload rewrites the same source file; the stored name comes from Remote alone. The
        // caller has to choose an ending that fits the flags, such as ".gze" for compressed and
        // encrypted.
        const QString source = FTmp.filePath(u"upload.src"_s);
        test::WriteFixture(source, data, ListedTime);
        // The worker gets a plain pointer to this object, null when nothing is encrypted. It is
        // declared before the worker, so it is destroyed after it and outlives the thread's use of
        // it.
        std::unique_ptr<TEncryption> crypt;
        if (encrypt)
            crypt = std::make_unique<TEncryption>(CryptPassword, KeyModeOfPassword(CryptPassword),
                                                  65536);
        TCopyOptions options;
        // The option constants are bit positions, not masks, hence the shifts. A zip needs both
        // bits: the zip of the forms test passes compress and zip as true, the gzip form compress
        // alone.
        if (compress)
            options.Bits |= 1u << coCompress;
        if (zip)
            options.Bits |= 1u << coZipCompress;
        TWriteFtpThread w(&up, source, u"/backup"_s, remote, crypt.get(), options, true, 65536);
        // The error code is read after the wait, when the worker has finished. Before that it
        // would say nothing about the upload.
        w.Start();
        ASSERT_TRUE(WaitUntilDone(w));
        ASSERT_EQ(w.ErrorCode(), 0) << Str(up.IndyError());
        up.Disconnect();
    }

    // A link description as the backup writes it.
    void WriteLinkDescription(const QString& path, const QString& target, const char* kind)
    {
        // The text is a UTF-8 byte order mark, a heading, the target and the kind, each line ended
        // by CR LF. The "#" is no hex digit, so it ends the escape before it; a letter from A to F
        // there would be read as part of the last byte.
        test::WriteFixture(path,
                           "\xEF\xBB\xBF# Junction\r\n" + target.toUtf8() + "\r\n" + kind + "\r\n");
    }

    // Without an argument this is the log of FServer; a test with a second server passes that
    // server's log. The checks that no login or download was asked for rest on this text, not on
    // what the client reports.
    QString Commands(const QString& log = QString()) const
    {
        return QString::fromUtf8(test::ReadIfExists(log.isEmpty() ? FCmdLog : log));
    }

    // FBackup is the folder on disk that the server shows as "/backup"; tests change it directly
    // to play the server's side. FTarget lies beside the served root in the temporary folder, so a
    // name with "../" that got through would land in FTmp.
    QString FBackup, FTarget;
    test::TTestCertificate FCert;
    test::TRecordingRestoreHost FHost;
    TRestoreSetup FSetup;
    test::TRecordingLog FLog;
    test::TRecordingMailReport FMail;
    test::TTestConfirm FConfirm;
};

// ---- the stored forms, plain and with TLS

class FtpRestoreForms : public FtpRestoreTest, public ::testing::WithParamInterface<int>
{
};

// Each form is stored under its own ending and expected back without it: "c.txt.gze" as "c.txt",
// "sub/docs.qvlink" as the link "sub/docs". The contents all differ, so a file restored from the
// wrong source shows at once.
TEST_P(FtpRestoreForms, RestoresEveryFormWithItsTimeAndLinks)
{
    const int secureMode = GetParam();
    const int port = StartServer(secureMode > 0);
    ASSERT_GT(port, 0);
    const QByteArray plain = "plain text\n";
    const QByteArray gzipped = QByteArray("gzip made by python\n").repeated(300);
    const QByteArray sealed = QByteArray("compressed and encrypted by us\n").repeated(200);
    const QByteArray zipped = QByteArray("a single-file zip of ours\n").repeated(100);
    const QByteArray encrypted = "encrypted only\n";
    test::WriteFixture(FBackup + u"/a.txt"_s, plain, ListedTime);
    // Python writes the gzip, so the reader is tested on a file our own code did not make. The
    // header gets HeaderTime; the file itself is set to ListedTime afterwards, since writing it
    // leaves the current time.
    test::RunTool(test::Python,
                  {u"-c"_s,
                   u"import gzip,sys; f=gzip.GzipFile(filename='b.txt', mode='wb', "
                   u"fileobj=open(sys.argv[1],'wb'), mtime=int(sys.argv[2])); "
                   u"f.write(sys.argv[3].encode()); f.close()"_s,
                   FBackup + u"/b.txt.gz"_s, QString::number(HeaderTime),
                   QString::fromUtf8(gzipped)});
    test::SetUnixTime(FBackup + u"/b.txt.gz"_s, ListedTime);
    Upload(port, secureMode, sealed, u"c.txt.gze"_s, true, false, true);
    Upload(port, secureMode, zipped, u"d.txt.zip"_s, true, true, false);
    // This also makes "sub", which the rename below needs. Upload can write to "/backup" alone, so
    // the zip is moved into the subfolder on disk, behind the server's back.
    QDir().mkpath(FBackup + u"/sub/empty"_s);
    QFile::rename(FBackup + u"/d.txt.zip"_s, FBackup + u"/sub/d.txt.zip"_s);
    Upload(port, secureMode, encrypted, u"e.txt.enc"_s, false, false, true);
    WriteLinkDescription(FBackup + u"/sub/docs.qvlink"_s, u"/elsewhere/docs"_s, "1");
    // The times are set once all uploads and the move are done, so the listing gives ListedTime
    // for these files whatever time the upload left on them.
    for (const char* f : {"c.txt.gze", "sub/d.txt.zip", "e.txt.enc", "sub/docs.qvlink"})
        test::SetUnixTime(FBackup + u'/' + QString::fromLatin1(f), ListedTime);
    // An older copy in the target is replaced.
    test::WriteFixture(FTarget + u"/a.txt"_s, "old", 1000);

    Connect(port, secureMode);
    // Without this option there would be no reason for "sub/empty" to appear in the target, as no
    // file leads to it.
    FSetup.Options().EmptyDirs = true;
    FHost.Code = exOK;
    const TBuResult result = Run(false);

    EXPECT_EQ(result, brOK);
    EXPECT_EQ(FHost.Code, exOK) << Str(FLog.Lines().join(u'\n'));
    struct Want
    {
        const char16_t* name;
        QByteArray data;
        qint64 time;
    };
    // Four of these files lie directly in the target and "d.txt" in "sub", hence the count of 4
    // further down: a fifth file there, hidden or not, would be a leftover of the download.
    const Want want[] = {
        {u"a.txt", plain, ListedTime},
        // The header's time before the listing's.
        {u"b.txt", gzipped, HeaderTime},
        {u"c.txt", sealed, ListedTime},
        {u"sub/d.txt", zipped, ListedTime},
        {u"e.txt", encrypted, ListedTime},
    };
    for (const Want& w : want) {
        const QString path = FTarget + u'/' + QString::fromUtf16(w.name);
        SCOPED_TRACE(Str(path));
        EXPECT_EQ(test::ReadIfExists(path), w.data);
        // The time is compared if the file is there. A missing file has already failed the
        // comparison of its content, and a second failure would add nothing.
        if (QFileInfo::exists(path)) {
            EXPECT_EQ(test::UnixTimeOf(path), w.time);
        }
    }
    // The target "/elsewhere/docs" need not exist. The link is therefore checked by its target and
    // by isSymLink, since QFileInfo::exists follows a link and says false for a dangling one.
    EXPECT_EQ(QFileInfo(FTarget + u"/sub/docs"_s).symLinkTarget(), u"/elsewhere/docs"_s);
    EXPECT_TRUE(QFileInfo(FTarget + u"/sub/docs"_s).isSymLink());
    EXPECT_TRUE(QFileInfo(FTarget + u"/sub/empty"_s).isDir());
    // No staging file stays behind.
    EXPECT_EQ(QDir(FTarget).entryList(QDir::Files | QDir::Hidden).size(), 4);
    EXPECT_TRUE(FLog.Contains(_("Restored: ") + FTarget + u"/sub/d.txt"_s));
    EXPECT_TRUE(FMail.Sent);
    EXPECT_EQ(FMail.Subject, _("Restore on "));
    EXPECT_EQ(FMail.Status, u"  "_s + _("Status: ") + _("OK"));
    EXPECT_FALSE(FMail.Error);
    EXPECT_EQ(FLog.ErrorLines(), 0) << Str(FLog.Lines().join(u'\n'));
    if (secureMode > 0) {
        EXPECT_TRUE(FLog.Contains(_("Using secure connection (TLS)")));
        // The server never saw the password in the clear: the login came after AUTH TLS.
        const QString cmds = Commands();
        EXPECT_LT(cmds.indexOf(u"AUTH"_s), cmds.indexOf(u"PASS"_s));
    }
}

// The parameter is the secure mode itself, 0 or 1, and also chooses the name of the test: 0 gives
// "Plain", 1 gives "Tls".
INSTANTIATE_TEST_SUITE_P(PlainAndTls, FtpRestoreForms, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

// ---- to the source folders: drive folders name mounted volumes

TEST_F(FtpRestoreTest, DriveFoldersRestoreToTheirVolumes)
{
    test::TFakeMounts mounts;
    // The disks are faked, so no real stick is needed: the label STICK leads to sdc1, and sdc1 is
    // mounted on a plain folder. The numbers 8 and 33 are what Linux gives sdc1: major 8, and 16
    // minors per disk, so 2 * 16 + 1 = 33.
    mounts.AddStandardDisks();
    mounts.AddLabel(u"STICK"_s, u"sdc1"_s);
    const QString usb = mounts.Folder(u"usb"_s);
    mounts.Mount(usb, u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    // The three folders are the three possible outcomes: a drive folder whose volume is mounted, a
    // folder that does not fit the pattern "Drv?", and a drive folder whose volume is unknown.
    test::WriteFixture(FBackup + u"/DrvSTICK/docs/a.txt"_s, "on the stick", ListedTime);
    test::WriteFixture(FBackup + u"/Other/b.txt"_s, "no drive", ListedTime);
    test::WriteFixture(FBackup + u"/DrvNOPE/c.txt"_s, "on no volume", ListedTime);
    const struct
    {
        const char* what;
        const char16_t* dir;
        int exit;
        bool restored;
    } cases[] = {
        {"the folder holding the drive folders", u"/backup", exOK, true},
        {"inside a drive folder", u"/backup/DrvSTICK/docs", exOK, true},
        // Without a trailing "/" the drive folder itself is searched for drive folders.
        {"the drive folder itself", u"/backup/DrvSTICK", exSourceNotFound, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first two cases both restore this file. Left in place, the copy of the first would
        // let the second pass without restoring anything, and would fail the third.
        QFile::remove(usb + u"/docs/a.txt"_s);
        FSetup.Options().Origin = true;
        // The "?" is the place of the volume's name: "DrvSTICK" leads to the volume labelled
        // STICK, "DrvNOPE" to one that is not there.
        FSetup.Options().DriveIdent = u"Drv?"_s;
        FSetup.Options().FtpPar.Directory = QString::fromUtf16(c.dir);
        Connect(port, 0);
        // Connect has left the client in "/backup". It must stand in the same folder as the
        // options name, so it is moved to the folder of the case.
        ASSERT_TRUE(FSetup.FTP->SetRemoteDir(QString::fromUtf16(c.dir)));
        FHost.Code = exOK;
        FLog.Entries.clear();
        Run(false);
        EXPECT_EQ(FHost.Code, c.exit) << Str(FLog.Lines().join(u'\n'));
        EXPECT_EQ(QFileInfo::exists(usb + u"/docs/a.txt"_s), c.restored);
        // Files without a mounted volume must not end up on the one that is mounted, neither at
        // its root nor in a folder of their own.
        EXPECT_FALSE(QFileInfo::exists(usb + u"/b.txt"_s));
        EXPECT_FALSE(QFileInfo::exists(usb + u"/Other"_s));
        EXPECT_FALSE(QFileInfo::exists(usb + u"/c.txt"_s));
        // The drive folder of a volume that is not mounted is told, not passed over in silence.
        if (QString::fromUtf16(c.dir) == u"/backup"_s) {
            EXPECT_TRUE(FLog.Contains(u"The volume \"NOPE\" is not mounted"_s))
                << Str(FLog.Lines().join(u'\n'));
        }
    }
    // The log is emptied at the start of each case, so this message belongs to the last one, where
    // the search began inside the drive folder and found no drive folder there.
    EXPECT_TRUE(FLog.Contains(_("No information found to which source the files are to be "
                                "restored!")));
}

// ---- names a server must not give us

TEST_F(FtpRestoreTest, ServerNamesThatLeaveTheFolderAreRefused)
{
    const QString script = FTmp.filePath(u"evil.py"_s);
    test::WriteFile(script, test::EvilListingWrapper);
    QStringList args = PyServerArgs(Password);
    args.prepend(script);
    // The wrapper runs the server script with the rest of the arguments.
    const int port = FServer.Start(test::Python, args);
    ASSERT_GT(port, 0);
    test::WriteFixture(FBackup + u"/good.txt"_s, "good", ListedTime);
    // This file switches the wrapper on for the folder: the listing of "/backup" then also shows
    // "../evil". The file "evil" in the served root is what that name reaches.
    test::WriteFixture(FBackup + u"/evil-here"_s, "marker", ListedTime);
    test::WriteFixture(FRoot + u"/evil"_s, "outside", ListedTime);
    // Names a file system allows but a restore must not take: they would name another folder
    // or forge the log; "%002F" is what the task's escapes turn into "/".
    const QStringList hostile = {u"back\\slash"_s, u"ctl\x01name"_s, u"..%002Fup.txt"_s, u"..gz"_s};
    // A link is made under its name without ".qvlink": this one would be made at ".".
    WriteLinkDescription(FBackup + u"/..qvlink"_s, u"/elsewhere"_s, "2");
    for (const QString& name : hostile)
        test::WriteFixture(FBackup + u'/' + name, "hostile", ListedTime);
    QDir().mkpath(FBackup + u"/..%002Fdir"_s);
    test::WriteFixture(FBackup + u"/..%002Fdir/inner.txt"_s, "inner", ListedTime);

    Connect(port, 0);
    // The task's escapes: "%" and four hex digits stand for a character.
    FSetup.FTP->ReplaceChars = u":"_s;
    // The escapes had to be set after Connect, which makes a new client, and before this scan,
    // which reads the names. With them "..%002Fup.txt" becomes "../up.txt", as hex 002F is the
    // slash.
    const TBuResult result = Run(false);

    EXPECT_EQ(result, brOK);
    // A refused name is an error of one entry: the run itself still ends with brOK, and the exit
    // status tells of the errors.
    EXPECT_EQ(FHost.Code, exRunErrors);
    EXPECT_EQ(test::ReadIfExists(FTarget + u"/good.txt"_s), "good");
    // The target is FTmp/target, so a "../" that was followed would put these names directly into
    // FTmp. That is where the three checks look.
    EXPECT_FALSE(QFileInfo::exists(FTmp.filePath(u"evil"_s)));
    EXPECT_FALSE(QFileInfo::exists(FTmp.filePath(u"up.txt"_s)));
    EXPECT_FALSE(QFileInfo::exists(FTmp.filePath(u"dir"_s)));
    QStringList restored = QDir(FTarget).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    restored.sort();
    // The exact list also catches names no one thought of. "evil-here" is an ordinary name and is
    // restored like any other file.
    EXPECT_EQ(restored, (QStringList {u"evil-here"_s, u"good.txt"_s}));
    // Each refused name is one "R" line, control characters made visible; the names with a
    // "/" (raw or escaped) the client's listing drops before the run sees them.
    int refused = 0;
    for (const auto& e : FLog.Entries)
        if (e.IsError && e.Text.startsWith(u"R: "_s) && e.Text.contains(u"Unsafe file name"_s))
            ++refused;
    // The four are "back\slash", the name with the control character, "..gz" and "..qvlink". The
    // last two pass as stored names, but without their endings ".gz" and ".qvlink" both would
    // become ".".
    EXPECT_EQ(refused, 4) << Str(FLog.Lines().join(u'\n'));
    EXPECT_EQ(FMail.Status, u"  "_s + _("Status: ") + u"4 error(s) during restore"_s);
    EXPECT_TRUE(FLog.Contains(u"ctl\\x01name"_s));
    EXPECT_FALSE(FLog.Contains(u"ctl\x01name"_s));
    EXPECT_TRUE(FMail.Error);
}

// The table marks the borders of the rule: "..." and "x..y" are ordinary names while "." and ".."
// are not. U+0085 and U+009B are control characters, U+00A0 just after that range is allowed, and
// the line and paragraph separators are refused because they could break a log line.
TEST(FtpServerNames, UnsafeNamesAreTold)
{
    const struct
    {
        const char16_t* name;
        bool unsafe;
    } cases[] = {
        {u"", true},         {u".", true},          {u"..", true},         {u"a/b", true},
        {u"a\\b", true},     {u"a\tb", true},       {u"a\x7f", true},      {u"...", false},
        {u".hidden", false}, {u"x..y", false},      {u"Grüße.txt", false}, {u"c1\u0085next", true},
        {u"c1\u009b", true}, {u"line\u2028", true}, {u"para\u2029", true}, {u"nbsp\u00a0", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsUnsafeServerName(QString::fromUtf16(c.name)), c.unsafe)
            << Str(QString::fromUtf16(c.name));
    // A zero character cannot stand in the table, as fromUtf16 stops at the first one and would
    // give an empty name. It is built from a QChar instead.
    EXPECT_TRUE(IsUnsafeServerName(QString(QChar(0))));
}

// ---- every connection is checked

TEST_F(FtpRestoreTest, CertificateSwappedBetweenScanAndRestoreStopsTheRun)
{
    const int port = StartServer(true);
    ASSERT_GT(port, 0);
    test::WriteFixture(FBackup + u"/a.txt"_s, "a", ListedTime);
    Connect(port, 2);
    // While the user looks at the viewer the address answers with another certificate.
    test::TServer other;
    const QString otherLog = FTmp.filePath(u"other.log"_s);
    // The second server is declared outside the lambda, so it keeps running after the answer
    // returns and is there when the restore connects. Changing the port of the client sends that
    // connection to it.
    FConfirm.Answer = [&](TFileTransferList&) {
        const int second = StartServer(true, {}, u"b"_s, otherLog, &other);
        EXPECT_GT(second, 0);
        FSetup.FTP->Port = second;
        return true;
    };
    const TBuResult result = Run(true);

    // One call proves that the swap took place; without it the checks below could pass for another
    // reason.
    EXPECT_EQ(FConfirm.Calls, 1);
    // A changed certificate ends the run as a whole with brError. A failure of single files would
    // leave brOK and show in the exit status alone.
    EXPECT_EQ(result, brError);
    EXPECT_EQ(FHost.Code, exSourceNotFound);
    EXPECT_TRUE(FLog.Contains(_("Connection to FTP server failed")));
    EXPECT_FALSE(QFileInfo::exists(FTarget + u"/a.txt"_s));
    // The other server was refused in the handshake: it never saw a login.
    EXPECT_FALSE(Commands(otherLog).contains(u"PASS"_s)) << Str(Commands(otherLog));
    EXPECT_FALSE(Commands(otherLog).contains(u"USER"_s));
    EXPECT_TRUE(FMail.Error);
}

// After each file the main window hears of the progress: there the test swaps the server.
class TSwappingMain : public TMainWindowServices
{
public:
    std::function<void()> AfterFile;
    void SetProgressInfo(const QString& /*taskName*/, int /*percentage*/) override
    {
        // The exchange empties AfterFile before the call. The progress is reported again after
        // later files, and a second call would start a second server or stop one that is already
        // gone.
        if (AfterFile)
            std::exchange(AfterFile, nullptr)();
    }
};

TEST_F(FtpRestoreTest, ReconnectToAnotherCertificateInTheRestoreStopsIt)
{
    const int port = StartServer(true);
    ASSERT_GT(port, 0);
    test::WriteFixture(FBackup + u"/a.txt"_s, "a", ListedTime);
    test::WriteFixture(FBackup + u"/b.txt"_s, "b", ListedTime);
    Connect(port, 1);
    test::TServer other;
    const QString otherLog = FTmp.filePath(u"other.log"_s);
    TSwappingMain main;
    // Unlike the swap at the viewer, this one comes when a file is already restored: the client is
    // cut off and its port changed, so the next file forces a reconnect that meets certificate
    // "b".
    main.AfterFile = [&] {
        const int second = StartServer(true, {}, u"b"_s, otherLog, &other);
        EXPECT_GT(second, 0);
        // The connection breaks, and the address now answers with another certificate.
        FSetup.FTP->Disconnect();
        FSetup.FTP->Port = second;
    };
    FSetup.Engine().SetMainWindow(&main);
    const TBuResult result = Run(false);
    // The window is a local object and dies before TearDown runs, so the engine must not keep its
    // address.
    FSetup.Engine().SetMainWindow(nullptr);

    EXPECT_EQ(result, brError);
    EXPECT_EQ(FHost.Code, exSourceNotFound) << Str(FLog.Lines().join(u'\n'));
    // The first file came from the first server; the second is not fetched.
    EXPECT_EQ(QDir(FTarget).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_FALSE(Commands(otherLog).contains(u"PASS"_s)) << Str(Commands(otherLog));
    EXPECT_FALSE(Commands(otherLog).contains(u"RETR"_s));
    EXPECT_EQ(FMail.Status, u"  "_s + _("Status: ") + _("Connection to FTP server failed"));
}

TEST_F(FtpRestoreTest, TlsAskedOfAServerWithoutItNeverLogsIn)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    test::WriteFixture(FBackup + u"/a.txt"_s, "a", ListedTime);
    TFtpParams par;
    par.Host = u"127.0.0.1"_s;
    par.Port = port;
    par.Username = u"tester"_s;
    par.Password = Password;
    par.Directory = u"/backup"_s;
    par.CertVerify = pvNone;
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        par.SecureMode = mode;
        std::unique_ptr<TExtFtp> ftp;
        // The connection is asked for directly, without a run. On failure the caller must be left
        // without a client, so that nothing can go on with a half-made one.
        EXPECT_FALSE(TFtpRestoreRun::ConnectRestoreFtp(par, ftp));
        EXPECT_FALSE(ftp);
    }
    EXPECT_TRUE(Commands().contains(u"AUTH"_s));
    // This has to be checked before the plain Connect below, whose login puts a PASS into the same
    // log.
    EXPECT_FALSE(Commands().contains(u"PASS"_s)) << Str(Commands());

    // A client that went on in the clear anyway is not used for the restore.
    Connect(port, 0);
    // The client is connected in the clear while the options now ask for TLS. The run has to
    // compare the two itself, as the client would work for a download.
    FSetup.Options().FtpPar.SecureMode = 1;
    const TBuResult result = Run(false);
    EXPECT_EQ(result, brError);
    EXPECT_EQ(FHost.Code, exSourceNotFound);
    EXPECT_TRUE(FLog.Contains(u"Requested secure connection is not available"_s));
    EXPECT_TRUE(FLog.Contains(_("Connection to FTP server failed")));
    EXPECT_FALSE(QFileInfo::exists(FTarget + u"/a.txt"_s));
    EXPECT_FALSE(Commands().contains(u"RETR"_s));
}

// ---- the server gone in the middle of a download

TEST_F(FtpRestoreTest, ServerStoppedMidRunKeepsTheOldCopy)
{
    const int port = StartServer(false, {u"--fault"_s, u"die"_s});
    ASSERT_GT(port, 0);
    // Three times 1048576 bytes are 3145728, enough for the server to go while the file is still
    // on its way.
    const QByteArray big = test::RandomBytes(3 * 1048576, 7);
    test::WriteFixture(FBackup + u"/big.bin"_s, big, ListedTime);
    test::WriteFixture(FBackup + u"/later.txt"_s, "later", ListedTime);
    // The old copy has its own content and the time 1000, so the test sees both a replaced file
    // and one that was merely touched.
    test::WriteFixture(FTarget + u"/big.bin"_s, "the old copy", 1000);
    Connect(port, 0);
    const TBuResult result = Run(false);

    EXPECT_EQ(result, brOK);
    EXPECT_EQ(FHost.Code, exRunErrors);
    EXPECT_EQ(test::ReadAll(FTarget + u"/big.bin"_s), "the old copy");
    EXPECT_EQ(test::UnixTimeOf(FTarget + u"/big.bin"_s), 1000);
    // Whatever came before the server went: no staging file beside it.
    for (const QString& name : QDir(FTarget).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(name == u"big.bin"_s || name == u"later.txt"_s) << Str(name);
    EXPECT_TRUE(FLog.Contains(_("FTP connection lost!"))) << Str(FLog.Lines().join(u'\n'));
    EXPECT_TRUE(FMail.Error);
}

// ---- a cancel while the server withholds the end of a download

TEST_F(FtpRestoreTest, CancelWhileTheServerStallsKeepsTheOldCopy)
{
    const int port = StartServer(false, {u"--stall"_s, u"RETR"_s});
    ASSERT_GT(port, 0);
    test::WriteFixture(FBackup + u"/big.bin"_s, test::RandomBytes(1048576, 3), ListedTime);
    test::WriteFixture(FTarget + u"/big.bin"_s, "the old copy", 1000);
    TMainWindowServices main;
    TRunProgress progress(main);
    // The window refers to the progress and detaches from it in its destructor, so it is declared
    // after it and destroyed first.
    test::TCountingWaitWindow window(progress);
    FHost.Display = &progress;
    Connect(port, 0);
    // The user presses Stop while the download waits for the server's confirmation.
    QTimer::singleShot(300, &progress, [&progress] { progress.CancelRun(); });
    (void)Run(false);
    // The host belongs to the fixture and outlives the local progress, so the pointer is taken
    // back before the test ends.
    FHost.Display = nullptr;

    // The exit status is what counts for a cancel; the value returned by the run is left out on
    // purpose.
    EXPECT_EQ(FHost.Code, exCancelled);
    // Compared inside EXPECT_TRUE, a failure says no more than false. EXPECT_EQ would print the
    // content, which could be a megabyte of random bytes.
    EXPECT_TRUE(test::ReadAll(FTarget + u"/big.bin"_s) == "the old copy");
    EXPECT_EQ(test::UnixTimeOf(FTarget + u"/big.bin"_s), 1000);
    EXPECT_EQ(QDir(FTarget).entryList(QDir::Files | QDir::Hidden), QStringList {u"big.bin"_s});
    EXPECT_TRUE(FLog.Contains(_("Canceled by user"))) << Str(FLog.Lines().join(u'\n'));
}

// ---- a folder of the target the user cannot write

TEST_F(FtpRestoreTest, UnwritableFolderFailsItsFilesOnly)
{
    // The test rests on the mode of a folder, and such modes do not stop root. It therefore needs
    // an ordinary user.
    if (test::RanAsNobody())
        return;
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    test::WriteFixture(FBackup + u"/free.txt"_s, "free", ListedTime);
    test::WriteFixture(FBackup + u"/locked/a.txt"_s, "new", ListedTime);
    test::WriteFixture(FTarget + u"/locked/a.txt"_s, "old", 1000);
    // Mode 0555 lets the folder be listed and its files read, but no file can be made, renamed or
    // removed in it. It is set back right after the run, or the temporary folder could not be
    // cleared.
    ASSERT_EQ(::chmod(QFile::encodeName(FTarget + u"/locked"_s).constData(), 0555), 0);
    Connect(port, 0);
    const TBuResult result = Run(false);
    ::chmod(QFile::encodeName(FTarget + u"/locked"_s).constData(), 0755);

    EXPECT_EQ(result, brOK);
    EXPECT_EQ(FHost.Code, exRunErrors);
    EXPECT_EQ(test::ReadIfExists(FTarget + u"/free.txt"_s), "free");
    EXPECT_EQ(test::ReadAll(FTarget + u"/locked/a.txt"_s), "old");
    EXPECT_EQ(QDir(FTarget + u"/locked"_s).entryList(QDir::Files | QDir::Hidden),
              QStringList {u"a.txt"_s});
    // One line for the one file in the locked folder; "free.txt" beside it is restored as if
    // nothing had happened.
    EXPECT_EQ(FLog.ErrorLines(), 1) << Str(FLog.Lines().join(u'\n'));
    EXPECT_TRUE(FLog.Contains(_("Restoring") + u" a.txt"_s));
    EXPECT_EQ(FMail.Status, u"  "_s + _("Status: ") + u"1 error(s) during restore"_s);
}

// ---- unattended: one version per target

TEST_F(FtpRestoreTest, UnattendedRestoresTheNewerOfTwoEntriesForOneTarget)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    const struct
    {
        const char* what;
        qint64 plainTime, gzTime;
        QByteArray want;
    } cases[] = {
        {"the gzip is newer", ListedTime, ListedTime + 100, "from gz"},
        {"the plain file is newer", ListedTime + 100, ListedTime, "from plain"},
    };
    // "x" and "x.gz" both lead to the target "x". The gzip has no name and the time 0 in its
    // header, which means no time, so the listed times decide: in the first case 1700000100 beats
    // 1700000000 and the gzip is taken.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(FTarget).removeRecursively();
        test::WriteFixture(FBackup + u"/x"_s, "from plain", c.plainTime);
        test::RunTool(test::Python,
                      {u"-c"_s,
                       u"import gzip,sys; f=gzip.GzipFile(filename='', mode='wb', "
                       u"fileobj=open(sys.argv[1],'wb'), mtime=0); f.write(b'from gz'); "
                       u"f.close()"_s,
                       FBackup + u"/x.gz"_s});
        test::SetUnixTime(FBackup + u"/x.gz"_s, c.gzTime);
        Connect(port, 0);
        FLog.Entries.clear();
        EXPECT_EQ(Run(false), brOK);
        EXPECT_EQ(test::ReadIfExists(FTarget + u"/x"_s), c.want);
        EXPECT_EQ(test::UnixTimeOf(FTarget + u"/x"_s), std::max(c.plainTime, c.gzTime));
        // The content alone would not prove the choice: restoring both, the newer one last, ends
        // with the same file. The single "Restored" line shows that the older one was left out.
        int restoredLines = 0;
        for (const QString& line : FLog.Lines())
            restoredLines += line.contains(_("Restored: ")) ? 1 : 0;
        EXPECT_EQ(restoredLines, 1);
    }
}

// ---- the task's folder on the second connection

TEST_F(FtpRestoreTest, RelativeFolderIsTakenFromTheLoginFolderAndNothingIsMade)
{
    // The login starts in "/home": the task's "backup" is "/home/backup" there, never the
    // "/backup" of the root.
    const int port = StartServer(false, {u"--start"_s, u"/home"_s});
    ASSERT_GT(port, 0);
    test::WriteFixture(FRoot + u"/home/backup/a.txt"_s, "from home", ListedTime);
    test::WriteFixture(FBackup + u"/a.txt"_s, "decoy", ListedTime);
    // The relative folder is set in the options and given to the client alike. The decoy under the
    // root has the same file name, so taking "backup" from "/" would show in the content.
    FSetup.Options().FtpPar.Directory = u"backup"_s;
    Connect(port, 0, u"backup"_s);
    const TBuResult result = Run(false);

    EXPECT_EQ(result, brOK);
    EXPECT_EQ(FHost.Code, exOK) << Str(FLog.Lines().join(u'\n'));
    EXPECT_EQ(test::ReadIfExists(FTarget + u"/a.txt"_s), "from home");
    EXPECT_TRUE(FLog.Contains(u"FTP root directory: \"/home/backup/\""_s))
        << Str(FLog.Lines().join(u'\n'));
    // A restore has no reason to create folders on the server. A "/home/home" would be the trace
    // of the login folder being applied twice.
    EXPECT_FALSE(Commands().contains(u"MKD"_s)) << Str(Commands());
    EXPECT_FALSE(QFileInfo::exists(FRoot + u"/home/home"_s));
}

// ---- a quiet run never waits for a click

TEST_F(FtpRestoreTest, QuietRunWithoutWaitTimeDoesNotWait)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    test::WriteFixture(FBackup + u"/a.txt"_s, "a", ListedTime);
    TMainWindowServices main;
    TRunProgress progress(main);
    // The window ends each wait itself and counts it, so a run that waits by mistake fails at the
    // count below instead of hanging.
    test::TCountingWaitWindow window(progress);
    FHost.Display = &progress;
    Connect(port, 0);
    const TBuResult result = Run(false);
    FHost.Display = nullptr;

    EXPECT_EQ(result, brOK);
    EXPECT_EQ(test::ReadIfExists(FTarget + u"/a.txt"_s), "a");
    EXPECT_EQ(window.Waits, 0);
    EXPECT_FALSE(window.Visible);
}

// ---- a skip at the password prompt

TEST_F(FtpRestoreTest, SkipAfterAWrongPasswordIsASkip)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    Upload(port, 0, "encrypted only\n", u"e.txt.enc"_s, false, false, true);
    test::SetUnixTime(FBackup + u"/e.txt.enc"_s, ListedTime);
    test::WriteFixture(FTarget + u"/e.txt"_s, "the old copy", 1000);
    test::TScriptedPromptService prompts;
    // The first prompt is confirmed with the wrong password, and the second, which follows because
    // it is wrong, is answered with mrYes, which here leads to the skip.
    prompts.Answers = {mrOk, mrYes};
    prompts.Passwords = {u"not the password"_s};
    // SetUp has stored the right password as the default; with it the file would open and no
    // prompt would come.
    FSetup.Options().DefPwd.clear();
    Connect(port, 0);
    const TBuResult result = Run(false);

    EXPECT_EQ(result, brOK);
    // An ASSERT, because the next check reads the second prompt and must not run if there was just
    // one.
    ASSERT_EQ(prompts.Asked.size(), 2);
    EXPECT_TRUE(prompts.Asked[1].contains(u"is invalid! Please try again!"_s))
        << Str(prompts.Asked[1]);
    EXPECT_EQ(test::ReadAll(FTarget + u"/e.txt"_s), "the old copy");
    EXPECT_EQ(test::UnixTimeOf(FTarget + u"/e.txt"_s), 1000);
    EXPECT_EQ(QDir(FTarget).entryList(QDir::Files | QDir::Hidden), QStringList {u"e.txt"_s});
    EXPECT_TRUE(FLog.Contains(_("Skipped: ") + FTarget + u"/e.txt"_s))
        << Str(FLog.Lines().join(u'\n'));
    // A skip is the user's choice: it is logged as "Skipped", adds no error line and leaves the
    // exit status at exOK.
    EXPECT_EQ(FLog.ErrorLines(), 0) << Str(FLog.Lines().join(u'\n'));
    EXPECT_EQ(FHost.Code, exOK);
}

// ---- a folder that holds itself

TEST_F(FtpRestoreTest, FolderThatHoldsItselfEndsAtTheDepthLimit)
{
    const QString script = FTmp.filePath(u"loop.py"_s);
    test::WriteFile(script, test::LoopingFolderWrapper);
    QStringList args = PyServerArgs(Password);
    args.prepend(script);
    const int port = FServer.Start(test::Python, args);
    ASSERT_GT(port, 0);
    test::WriteFixture(FBackup + u"/a.txt"_s, "a", ListedTime);
    // The real folder "loop" makes the name appear in the listing of "deep". The wrapper drops
    // each "loop" from a path, so "/backup/deep/loop/loop" is "/backup/deep" again and shows the
    // same "loop" at every depth.
    QDir().mkpath(FBackup + u"/deep/loop"_s);
    Connect(port, 0);
    const TBuResult result = Run(false);

    EXPECT_EQ(result, brOK);
    EXPECT_EQ(FHost.Code, exRunErrors);
    EXPECT_EQ(test::ReadIfExists(FTarget + u"/a.txt"_s), "a");
    int tooDeep = 0;
    for (const auto& e : FLog.Entries)
        if (e.IsError && e.Text.startsWith(u"R: "_s) && e.Text.contains(u"nested too deeply"_s))
            ++tooDeep;
    // Each level holds a single "loop", so the limit is met once and gives one error, not one per
    // level. The file outside the chain is restored all the same.
    EXPECT_EQ(tooDeep, 1) << Str(FLog.Lines().join(u'\n'));
    EXPECT_EQ(FMail.Status, u"  "_s + _("Status: ") + u"1 error(s) during restore"_s);
}

// ---- errors that belong to no file

TEST_F(FtpRestoreTest, ConnectionLostAfterARestoredFileKeepsItInTheCount)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    test::WriteFixture(FBackup + u"/a.txt"_s, "a", ListedTime);
    test::WriteFixture(FBackup + u"/b.txt"_s, "b", ListedTime);
    Connect(port, 0);
    TSwappingMain main;
    main.AfterFile = [&] {
        // The first file is in; then the server is gone for good.
        FSetup.FTP->Disconnect();
        // With the server stopped as well as the client cut off, a reconnect finds nobody. With
        // the server still running, the run could simply log in again.
        FServer.Stop();
    };
    FSetup.Engine().SetMainWindow(&main);
    const TBuResult result = Run(false);
    FSetup.Engine().SetMainWindow(nullptr);

    // Losing the server during the restore is an error of the files still to come, so the result
    // stays brOK, unlike the refused certificate, which gives brError.
    EXPECT_EQ(result, brOK);
    EXPECT_EQ(FHost.Code, exRunErrors);
    EXPECT_EQ(QDir(FTarget).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_TRUE(FLog.Contains(_("FTP connection lost!")));
    EXPECT_TRUE(
        FLog.Contains(u"  "_s + _("Status: ") + u"1 error(s) during restore (1 files restored)"_s))
        << Str(FLog.Lines().join(u'\n'));
}

TEST_F(FtpRestoreTest, RemoteFolderGoneBeforeTheRestoreIsAnError)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    test::WriteFixture(FBackup + u"/a.txt"_s, "a", ListedTime);
    QDir().mkpath(FBackup + u"/sub"_s);
    // With this option the empty folder is part of the restore. Otherwise no step would go into
    // "sub" and its loss would pass unnoticed.
    FSetup.Options().EmptyDirs = true;
    Connect(port, 0);
    // While the user looks at the viewer the folder goes; it holds no file whose error
    // would tell.
    FConfirm.Answer = [&](TFileTransferList&) {
        // The folder is renamed on disk after the scan has listed it, so the list the restore
        // works from names a folder that is no longer there.
        EXPECT_TRUE(QDir(FBackup).rename(u"sub"_s, u"gone"_s));
        return true;
    };
    const TBuResult result = Run(true);

    EXPECT_EQ(result, brOK);
    EXPECT_EQ(FHost.Code, exRunErrors);
    EXPECT_EQ(test::ReadIfExists(FTarget + u"/a.txt"_s), "a");
    EXPECT_EQ(FLog.ErrorLines(), 1) << Str(FLog.Lines().join(u'\n'));
    EXPECT_TRUE(FLog.Contains(u"Could not change to FTP directory"_s));
    EXPECT_EQ(FMail.Status, u"  "_s + _("Status: ") + u"1 error(s) during restore"_s);
    EXPECT_TRUE(FMail.Error);
}

// ---- an exception in the restore phase

class TThrowingMain : public TMainWindowServices
{
public:
    void SetProgressInfo(const QString& /*taskName*/, int /*percentage*/) override
    {
        // The progress call is made from inside the restore phase, so the exception starts in the
        // middle of the run's own work, not in the network code.
        throw std::runtime_error("the main window went away");
    }
};

TEST_F(FtpRestoreTest, ExceptionInTheRestorePhaseIsExitStatusFour)
{
    const int port = StartServer(false);
    ASSERT_GT(port, 0);
    test::WriteFixture(FBackup + u"/a.txt"_s, "a", ListedTime);
    TThrowingMain main;
    FSetup.Engine().SetMainWindow(&main);
    Connect(port, 0);
    const TBuResult result = Run(false);
    FSetup.Engine().SetMainWindow(nullptr);

    // The exception must not leave the run: it returns as usual, and its text has to reach the log
    // and the status of the mail, since nobody watches an unattended run.
    EXPECT_EQ(result, brOK);
    EXPECT_EQ(FHost.Code, exRunErrors);
    EXPECT_TRUE(FLog.Contains(u"the main window went away"_s));
    EXPECT_TRUE(FMail.Error);
    EXPECT_TRUE(FMail.Status.contains(u"the main window went away"_s)) << Str(FMail.Status);
}

} // namespace
} // namespace qv
