// Whole backup runs to real FTP servers on 127.0.0.1: task files written by python, run
// through the job as the main program runs them, and the server's folder on the local disk
// compared with the sources. pyftpdlib (an account, plain FTP, scripted faults) and vsftpd
// (anonymous, explicit TLS with session reuse required, implicit TLS).

#include "engine/BackupJob.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "engine/RunProgress.h"
#include "engine/TimeStampFile.h"
#include "files/AesLib.h"
#include "services/ExtFtp.h"
#include "services/FtpThreads.h"
#include "task/Crypt.h"

#include "FakeMounts.h"
#include "FtpServers.h"
#include "RunFiles.h"
#include "RunFolders.h"
#include "TaskFixture.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "lib/files/TestData.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Lines;
using test::ReadAll;
using test::ReadIfExists;
using test::SourceFixture;
using test::Str;
using test::Tree;

const QString FtpPassword = u"ftp pass 7"_s;
const QString CryptPassword = u"run-password 1"_s;

struct TJobRun
{
    TBuResult Result = brError;
    int Exit = -1;
    QStringList Log;
};

QString Text(const QStringList& lines)
{
    return lines.join(u'\n');
}

bool HasText(const QStringList& lines, const QString& part)
{
    for (const QString& l : lines)
        if (l.contains(part))
            return true;
    return false;
}

int CountText(const QStringList& lines, const QString& part)
{
    int n = 0;
    for (const QString& l : lines)
        n += l.contains(part) ? 1 : 0;
    return n;
}

class FtpBackupJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!test::HavePython("pyftpdlib"))
            GTEST_SKIP() << "python3-pyftpdlib is not installed (tools/setup installs it)";
        ASSERT_TRUE(FDir.isValid());
        Mounts = std::make_unique<test::TFakeMounts>();
        Mounts->AddStandardDisks();
        Base = FDir.path();
        Src = Base + u"/data"_s;
        ServerRoot = Base + u"/server"_s;
        TaskFile = Base + u"/tasks/job.buj"_s;
        LogFile = Base + u"/logs/job.log"_s;
        for (const char* sub : {"logs", "tmp", "settings", "tasks", "server", "scratch"})
            ASSERT_TRUE(QDir().mkpath(Base + u'/' + QString::fromLatin1(sub)));

        Folders = std::make_unique<test::TRunFolders>(Base);

        // Larger than the chunks of a transfer, smaller than a staging file.
        QByteArray binary(300000, '\0');
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((qint64(i) * 7919) % 251);
        Content = {
            {u"alpha/a.txt"_s, "alpha a\n"},
            {u"alpha/sub/b.txt"_s, QByteArray("bee ").repeated(1000)},
            {u"alpha/sub/deep/c.dat"_s, binary},
            {u"beta/d.txt"_s, "delta\n"},
        };
        for (auto it = Content.begin(); it != Content.end(); ++it)
            ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u'/' + it.key(), it.value()));
    }

    void TearDown() override
    {
        Py.Stop();
        Vs.Stop();
    }

    // pyftpdlib on ServerRoot with the account "tester" (with Tls: explicit TLS required);
    // the port.
    int StartPy(const QString& fault = QString(), bool tls = false, const QStringList& extra = {})
    {
        const QString script = Base + u"/server.py"_s;
        test::WriteFile(script, test::PyFtpServerScript);
        QStringList args {script,   u"--root"_s,     ServerRoot, u"--cmdlog"_s,
                          CmdLog(), u"--password"_s, FtpPassword};
        if (!fault.isEmpty())
            args << u"--fault"_s << fault;
        args << extra;
        if (tls) {
            if (!test::HavePython("OpenSSL"))
                ADD_FAILURE() << "python3-openssl is not installed (tools/setup installs it)";
            Cert = test::MakeCertificate(Base, u"server"_s, u"/CN=127.0.0.1"_s);
            args << u"--cert"_s << Cert.PemFile << u"--key"_s << Base + u"/server.key"_s;
        }
        return Py.Start(test::Python, args);
    }
    QString CmdLog() const { return Base + u"/commands.log"_s; }
    QStringList Commands() const { return Lines(CmdLog()); }

    // The description of a task that backs up alpha and beta to the server on Port into
    // RemoteDir, each source in the folder of its name (layout 3).
    QJsonObject Desc(int port, const QString& remoteDir = u"/backup"_s, int layout = 3) const
    {
        QJsonObject ftp {
            {u"Host"_s, u"127.0.0.1"_s},  {u"Port"_s, port},
            {u"Username"_s, u"tester"_s}, {u"Password"_s, EncryptStoredPassword(FtpPassword)},
            {u"SubDir"_s, remoteDir},     {u"UseFTPS"_s, 0},
            {u"ChangeNames"_s, 0},        {u"Timeout"_s, 20000},
            {u"ConnTimeout"_s, 20000},    {u"LogFile"_s, 1},
        };
        return QJsonObject {
            {u"ftp"_s, true},
            {u"destination"_s, remoteDir},
            {u"layout"_s, layout},
            {u"zip_name"_s, u"arch"_s},
            {u"log"_s, QJsonObject {{u"mode"_s, 3 | 0x100}, {u"name"_s, LogFile}}},
            {u"sources"_s,
             QJsonArray {SourceFixture(Src + u"/alpha"_s), SourceFixture(Src + u"/beta"_s)}},
            {u"sections"_s, QJsonObject {{u"Ftp"_s, ftp}}},
        };
    }
    static void SetFtp(QJsonObject& desc, const QString& key, const QJsonValue& value)
    {
        QJsonObject sections = desc[u"sections"_s].toObject();
        QJsonObject ftp = sections[u"Ftp"_s].toObject();
        ftp[key] = value;
        sections[u"Ftp"_s] = ftp;
        desc[u"sections"_s] = sections;
    }

    TJobRun Run(const QJsonObject& desc)
    {
        test::WriteTaskFixture(TaskFile, desc);
        BeginExitPass();
        TJobRun r;
        {
            TBackupJob job(Main, TJobInputs(), nullptr);
            r.Result = job.RunTaskFile(0, iaQuiet, TaskFile);
        }
        r.Exit = LastExitStatus;
        r.Log = Lines(LogFile);
        QFile::remove(LogFile);
        return r;
    }

    // The remote tree below Remote (a folder on the local disk) holds exactly the sources, each
    // with Extension, byte for byte (plain form only).
    void ExpectMirror(const QString& remote, const QString& extension = QString(),
                      bool compareBytes = true)
    {
        QStringList expected;
        for (const QString& rel : Content.keys())
            expected << rel + extension;
        expected.sort();
        QStringList files = Tree(remote);
        files.removeAll(TimeStampFileName);
        EXPECT_EQ(files, expected) << Str(files.join(u' '));
        if (!compareBytes)
            return;
        for (auto it = Content.begin(); it != Content.end(); ++it)
            EXPECT_TRUE(ReadAll(remote + u'/' + it.key()) == it.value()) << Str(it.key());
    }
    static void ExpectClean(const TJobRun& r)
    {
        EXPECT_EQ(r.Exit, exOK) << Str(Text(r.Log));
        EXPECT_TRUE(HasText(r.Log, u"  Status: OK - Elapsed time: "_s)) << Str(Text(r.Log));
        EXPECT_FALSE(HasText(r.Log, u"  *** "_s)) << Str(Text(r.Log));
    }
    // A source file with new bytes and a time a minute later than the copy's, beyond the
    // tolerance of the comparison.
    void Change(const QString& rel, const QByteArray& bytes)
    {
        Content[rel] = bytes;
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u'/' + rel, bytes));
        QFile f(Src + u'/' + rel);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                  QFileDevice::FileModificationTime));
    }
    int Stores() const
    {
        int n = 0;
        for (const QString& c : Commands())
            n += c.startsWith(u"STOR "_s) ? 1 : 0;
        return n;
    }

    QTemporaryDir FDir;
    std::unique_ptr<test::TFakeMounts> Mounts;
    QString Base, Src, ServerRoot, TaskFile, LogFile;
    QMap<QString, QByteArray> Content;
    TMainWindowServices Main;
    test::TServer Py;
    test::TVsftpd Vs;
    test::TTestCertificate Cert;

private:
    std::unique_ptr<test::TRunFolders> Folders;
};

// ---- pyftpdlib

TEST_F(FtpBackupJobTest, PlainBackupMirrorsTheSourcesAndASecondRunUploadsNothing)
{
    const int port = StartPy();
    ASSERT_GT(port, 0);
    const QJsonObject d = Desc(port);
    const TJobRun first = Run(d);
    ExpectClean(first);
    ExpectMirror(ServerRoot + u"/backup"_s);
    // Every file went up under a temporary name or its own, once.
    EXPECT_EQ(Stores(), Content.size()) << Str(Text(Commands()));
    EXPECT_EQ(CountText(first.Log, u"Copied: "_s), Content.size()) << Str(Text(first.Log));
    // The protocol log of the connection, without the password.
    const QByteArray protocol = ReadIfExists(Base + u"/logs/QvFtp.log"_s);
    EXPECT_FALSE(protocol.isEmpty());
    EXPECT_FALSE(protocol.contains(FtpPassword.toUtf8()));

    const TJobRun second = Run(d);
    ExpectClean(second);
    EXPECT_EQ(Stores(), Content.size()) << "the second run uploaded again";
    EXPECT_EQ(CountText(second.Log, u"Copied: "_s), 0) << Str(Text(second.Log));
    ExpectMirror(ServerRoot + u"/backup"_s);

    // A changed file goes up again, replacing the old one.
    ASSERT_NO_FATAL_FAILURE(Change(u"beta/d.txt"_s, "delta, changed\n"));
    const TJobRun third = Run(d);
    ExpectClean(third);
    EXPECT_EQ(Stores(), Content.size() + 1);
    ExpectMirror(ServerRoot + u"/backup"_s);
}

TEST_F(FtpBackupJobTest, CompressedAndEncryptedFilesRestoreWithTheReader)
{
    const int port = StartPy();
    ASSERT_GT(port, 0);
    QJsonObject d = Desc(port);
    d[u"form"_s] = u"gzip"_s;
    d[u"no_compress"_s] = QJsonArray();
    d[u"encrypt"_s] = 3;
    d[u"password"_s] = EncryptStoredPassword(CryptPassword);
    d[u"verify"_s] = true;
    const TJobRun r = Run(d);
    ExpectClean(r);
    ExpectMirror(ServerRoot + u"/backup"_s, u".gze"_s, false);
    // Nothing of the sources is readable on the server.
    for (auto it = Content.begin(); it != Content.end(); ++it)
        EXPECT_FALSE(
            ReadAll(ServerRoot + u"/backup/"_s + it.key() + u".gze"_s).contains(it.value().left(6)))
            << Str(it.key());

    // Each file comes back through the download worker with the run's password.
    TExtFtp ftp;
    TFtpConnectParams p;
    p.Host = u"127.0.0.1"_s;
    p.Port = port;
    p.Username = u"tester"_s;
    p.Password = TSecretText(FtpPassword);
    p.ConnTimeout = p.ResponseTimeOut = 20000;
    ftp.SetParams(p);
    ftp.SetTempDir(Base + u"/scratch"_s);
    ASSERT_TRUE(ftp.DoConnect(1, true)) << Str(ftp.IndyError());
    for (auto it = Content.begin(); it != Content.end(); ++it) {
        SCOPED_TRACE(Str(it.key()));
        const QString remote = u"/backup/"_s + it.key() + u".gze"_s;
        const qsizetype slash = remote.lastIndexOf(u'/');
        ASSERT_TRUE(ftp.ChangeToDir(remote.left(slash))) << Str(ftp.IndyError());
        const QString restored = Base + u"/scratch/restored"_s;
        QFile::remove(restored);
        TEncryption reader(CryptPassword.toUtf8(), 3, 65536);
        TReadFtpThread read(&ftp, remote.mid(slash + 1), restored,
                            QFileInfo(ServerRoot + remote).size(), &reader, true, false, true,
                            65536);
        read.Execute();
        EXPECT_EQ(read.ErrorCode(), 0) << Str(read.SysErrorMsg()) << Str(ftp.IndyError());
        EXPECT_TRUE(ReadAll(restored) == it.value());
    }
    ftp.Disconnect();
}

TEST_F(FtpBackupJobTest, ReplacedFilesBecomeSecurityCopiesOnTheServer)
{
    const int port = StartPy();
    ASSERT_GT(port, 0);
    QJsonObject d = Desc(port);
    d[u"security"_s] = QJsonObject {{u"files"_s, true}};
    ExpectClean(Run(d));
    const QByteArray old = Content[u"beta/d.txt"_s];
    ASSERT_NO_FATAL_FAILURE(Change(u"beta/d.txt"_s, "delta, the second\n"));
    const TJobRun r = Run(d);
    ExpectClean(r);
    const QString beta = ServerRoot + u"/backup/beta"_s;
    EXPECT_TRUE(ReadAll(beta + u"/d.txt"_s) == Content[u"beta/d.txt"_s]);
    // The old file is kept beside or below, under another name.
    QStringList copies = Tree(beta);
    copies.removeAll(u"d.txt"_s);
    ASSERT_EQ(copies.size(), 1) << Str(Tree(beta).join(u' ')) << Str(Text(r.Log));
    EXPECT_TRUE(ReadAll(beta + u'/' + copies[0]) == old) << Str(copies[0]);
    // The rest of the backup is untouched.
    EXPECT_TRUE(ReadAll(ServerRoot + u"/backup/alpha/a.txt"_s) == Content[u"alpha/a.txt"_s]);
}

TEST_F(FtpBackupJobTest, SynchronisationRemovesTheFileWhoseSourceWasDeleted)
{
    const int port = StartPy();
    ASSERT_GT(port, 0);
    QJsonObject d = Desc(port);
    d[u"sync"_s] = QJsonObject {{u"mode"_s, 1}};
    ExpectClean(Run(d));
    const QString gone = ServerRoot + u"/backup/alpha/sub/b.txt"_s;
    ASSERT_TRUE(QFileInfo::exists(gone));
    ASSERT_TRUE(QFile::remove(Src + u"/alpha/sub/b.txt"_s));
    Content.remove(u"alpha/sub/b.txt"_s);
    const TJobRun r = Run(d);
    ExpectClean(r);
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_TRUE(HasText(r.Log, u"Synchronization: 1 file deleted"_s)) << Str(Text(r.Log));
    ExpectMirror(ServerRoot + u"/backup"_s);
}

TEST_F(FtpBackupJobTest, RunArchiveIsUploaded)
{
    const int port = StartPy();
    ASSERT_GT(port, 0);
    QJsonObject d = Desc(port, u"/backup"_s, 4);
    d[u"form"_s] = u"zip"_s;
    const TJobRun r = Run(d);
    ExpectClean(r);
    EXPECT_TRUE(HasText(r.Log, u"was copied to FTP server"_s)) << Str(Text(r.Log));
    QStringList files = Tree(ServerRoot + u"/backup"_s);
    files.removeAll(TimeStampFileName);
    ASSERT_EQ(files.size(), 1) << Str(files.join(u' '));
    const QString zip = ServerRoot + u"/backup/"_s + files[0];
    EXPECT_TRUE(files[0].endsWith(u".zip"_s)) << Str(files[0]);
    // Sound for an outside reader, with every source file in it.
    EXPECT_EQ(test::ZipFileNames(zip),
              (QStringList {u"a.txt"_s, u"b.txt"_s, u"c.dat"_s, u"d.txt"_s}));
    // No temporary archive stays behind.
    EXPECT_FALSE(QFileInfo::exists(Base + u"/tmp/QvTemp.zip"_s));
}

// The archives of the other zip layouts, built locally and uploaded one by one: each sound,
// together holding every source file, none left in the temporary folder.
TEST_F(FtpBackupJobTest, ArchivesPerFolderAreUploaded)
{
    const int port = StartPy();
    ASSERT_GT(port, 0);
    for (const int layout : {5, 6, 7}) {
        SCOPED_TRACE(layout);
        QDir(ServerRoot + u"/backup"_s).removeRecursively();
        QJsonObject d = Desc(port, u"/backup"_s, layout);
        d[u"form"_s] = u"zip"_s;
        d[u"zip_name"_s] = u"-bak"_s;
        const TJobRun r = Run(d);
        ExpectClean(r);
        QStringList archives = Tree(ServerRoot + u"/backup"_s);
        archives.removeAll(TimeStampFileName);
        ASSERT_FALSE(archives.isEmpty());
        QStringList entries;
        for (const QString& rel : archives) {
            EXPECT_TRUE(rel.endsWith(u".zip"_s)) << Str(rel);
            entries << test::ZipFileNames(ServerRoot + u"/backup/"_s + rel);
        }
        entries.sort();
        EXPECT_EQ(entries, (QStringList {u"a.txt"_s, u"b.txt"_s, u"c.dat"_s, u"d.txt"_s}))
            << Str(archives.join(u' '));
        EXPECT_FALSE(QFileInfo::exists(Base + u"/tmp/QvTemp.zip"_s));
    }
}

TEST_F(FtpBackupJobTest, VanishedServerIsAClearErrorAndLosesNothing)
{
    int port = StartPy();
    ASSERT_GT(port, 0);
    const QJsonObject d = Desc(port);
    ExpectClean(Run(d));
    const QMap<QString, QByteArray> before = [&] {
        QMap<QString, QByteArray> m;
        for (const QString& rel : Tree(ServerRoot))
            m[rel] = ReadAll(ServerRoot + u'/' + rel);
        return m;
    }();
    Py.Stop();
    test::WriteFile(Src + u"/beta/d.txt"_s, "delta, never sent\n");
    const TJobRun r = Run(d);
    EXPECT_EQ(r.Exit, exDestNotAvailable) << Str(Text(r.Log));
    EXPECT_TRUE(HasText(r.Log, u"  *** Connection to FTP server failed ("_s)) << Str(Text(r.Log));
    // The server's files and the sources are as they were.
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_TRUE(ReadAll(ServerRoot + u'/' + it.key()) == it.value()) << Str(it.key());
    EXPECT_EQ(Tree(ServerRoot).size(), before.size());
    EXPECT_EQ(Tree(Src).size(), Content.size());
}

TEST_F(FtpBackupJobTest, ServerThatDiesDuringTheRunFailsTheRestClearly)
{
    // The verification download of the large file ends the server: that file and the folder
    // after it fail, each with its error, and the run ends with errors.
    Content[u"alpha/big.bin"_s] = test::RandomBytes(3 * 1024 * 1024, 11);
    test::WriteFile(Src + u"/alpha/big.bin"_s, Content[u"alpha/big.bin"_s]);
    const int port = StartPy(u"die"_s);
    ASSERT_GT(port, 0);
    QJsonObject d = Desc(port);
    d[u"verify"_s] = true;
    const TJobRun r = Run(d);
    EXPECT_EQ(r.Exit, exRunErrors) << Str(Text(r.Log));
    EXPECT_TRUE(HasText(r.Log, u"*** Error - Could not connect to FTP server: \"big.bin\""_s))
        << Str(Text(r.Log));
    EXPECT_TRUE(
        HasText(r.Log, u"  *** Error changing to subdirectory on FTP server: /backup/beta"_s))
        << Str(Text(r.Log));
    EXPECT_TRUE(HasText(r.Log, u"  Status: 2 errors during backup"_s)) << Str(Text(r.Log));
    // The sources stay; on the server no file stands under its final name half written.
    EXPECT_EQ(Tree(Src).size(), Content.size());
    for (const QString& rel : Tree(ServerRoot + u"/backup"_s)) {
        if (Content.contains(rel)) {
            EXPECT_TRUE(ReadAll(ServerRoot + u"/backup/"_s + rel) == Content[rel]) << Str(rel);
        }
    }
}

// An upload the server never confirms is given up after the task's time-out; the run goes on
// with a new connection, in the folder it works in and never in the login folder, where
// unrelated files carry the sources' names.
TEST_F(FtpBackupJobTest, GivenUpUploadLeavesEverythingOutsideTheDestinationAlone)
{
    // The deepest folder is backed up first: the first upload, which stalls, has two more files
    // of its folder after it.
    for (const char* name : {"c2.dat", "c3.dat"}) {
        const QString rel = u"alpha/sub/deep/"_s + QString::fromLatin1(name);
        Content[rel] = "deep " + QByteArray(name);
        test::WriteFile(Src + u'/' + rel, Content[rel]);
    }
    const QMap<QString, QByteArray> outside {{u"c.dat"_s, "login c"},
                                             {u"c2.dat"_s, "login c2"},
                                             {u"c3.dat"_s, "login c3"},
                                             {u"deep/c.dat"_s, "login deep c"},
                                             {u"d.txt"_s, "login d"}};
    for (auto it = outside.begin(); it != outside.end(); ++it) {
        test::WriteFile(ServerRoot + u'/' + it.key(), it.value());
        QFile f(ServerRoot + u'/' + it.key());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)),
                                  QFileDevice::FileModificationTime));
    }
    const int port = StartPy(QString(), false, {u"--stall"_s, u"STOR"_s});
    ASSERT_GT(port, 0);
    QJsonObject d = Desc(port);
    // The server's reply is waited for longer than the run waits for the upload.
    SetFtp(d, u"Timeout"_s, 6000);
    d[u"keys"_s] = QJsonObject {{u"Timeout"_s, 2}};
    const TJobRun r = Run(d);
    EXPECT_NE(r.Exit, exOK) << Str(Text(r.Log));

    QStringList outsideNow;
    for (const QString& rel : Tree(ServerRoot))
        if (!rel.startsWith(u"backup/"_s))
            outsideNow << rel;
    EXPECT_EQ(outsideNow, outside.keys()) << Str(Text(r.Log));
    for (auto it = outside.begin(); it != outside.end(); ++it)
        EXPECT_TRUE(ReadAll(ServerRoot + u'/' + it.key()) == it.value()) << Str(it.key());
    // Every file but the given-up one reached the destination.
    int mirrored = 0;
    for (auto it = Content.begin(); it != Content.end(); ++it)
        mirrored += ReadIfExists(ServerRoot + u"/backup/"_s + it.key()) == it.value() ? 1 : 0;
    EXPECT_EQ(mirrored, Content.size() - 1) << Str(Tree(ServerRoot).join(u' '));

    // The given-up upload ends after the client's own time-out, which closes its connection;
    // it goes before the test does.
    for (int i = 0; i < 3000 && !Commands().contains(u"STALLED SESSION CLOSED"_s); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    EXPECT_TRUE(Commands().contains(u"STALLED SESSION CLOSED"_s));
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(10);
    }
}

// Names the server lists reach the task log and the protocol log with their control characters
// escaped: one with an escape sequence is deleted by the synchronisation, one with CR, which no
// FTP command can carry, fails its deletion and says so on one line.
TEST_F(FtpBackupJobTest, ServerNamesWithControlCharactersAreLoggedEscaped)
{
    const int port = StartPy();
    ASSERT_GT(port, 0);
    QJsonObject d = Desc(port);
    d[u"sync"_s] = QJsonObject {{u"mode"_s, 1}};
    ExpectClean(Run(d));
    const QString dir = ServerRoot + u"/backup/alpha/"_s;
    test::WriteFile(dir + u"stale\x1b[2J.txt"_s, "stale");
    test::WriteFile(dir + u"cr\rname.txt"_s, "cr");
    const QString protocolLog = Base + u"/logs/QvFtp.log"_s;
    QFile::remove(protocolLog);
    const TJobRun r = Run(d);
    EXPECT_FALSE(QFileInfo::exists(dir + u"stale\x1b[2J.txt"_s));
    EXPECT_TRUE(QFileInfo::exists(dir + u"cr\rname.txt"_s));
    EXPECT_TRUE(HasText(r.Log, u"stale\\x1b[2J.txt"_s)) << Str(Text(r.Log));
    EXPECT_TRUE(HasText(r.Log, u"cr\\rname.txt"_s)) << Str(Text(r.Log));
    EXPECT_FALSE(HasText(r.Log, u"\x1b"_s));
    EXPECT_FALSE(HasText(r.Log, u"\r"_s));
    const QByteArray protocol = ReadIfExists(protocolLog);
    EXPECT_TRUE(protocol.contains("DELE stale\\x1b[2J.txt")) << protocol.toStdString();
    EXPECT_FALSE(protocol.contains('\x1b'));
    EXPECT_FALSE(protocol.contains('\r'));
}

// Nobody can confirm a certificate in an unattended run: it is refused in the handshake,
// before the account is sent; one the task pins connects.
TEST_F(FtpBackupJobTest, UnattendedRunRefusesACertificateToConfirm)
{
    const int port = StartPy(QString(), true);
    ASSERT_GT(port, 0);
    QJsonObject d = Desc(port);
    SetFtp(d, u"UseFTPS"_s, 2);
    SetFtp(d, u"PeerVerify"_s, pvConfirm);
    const TJobRun refused = Run(d);
    EXPECT_EQ(refused.Exit, exDestNotAvailable) << Str(Text(refused.Log));
    EXPECT_TRUE(HasText(refused.Log, u"  *** Connection to FTP server failed ("_s))
        << Str(Text(refused.Log));
    EXPECT_FALSE(HasText(Commands(), u"USER"_s)) << Str(Text(Commands()));
    EXPECT_TRUE(Tree(ServerRoot).isEmpty());

    SetFtp(d, u"PeerVerify"_s, pvFingerprint);
    SetFtp(d, u"PeerFingerprint"_s, Cert.Md5());
    const TJobRun pinned = Run(d);
    ExpectClean(pinned);
    EXPECT_TRUE(HasText(pinned.Log, u"Using secure connection (TLS)"_s));
    ExpectMirror(ServerRoot + u"/backup"_s);
}

// ---- vsftpd

class FtpBackupVsftpdTest : public FtpBackupJobTest
{
protected:
    void SetUp() override
    {
        FtpBackupJobTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (test::TVsftpd::Program().isEmpty())
            GTEST_SKIP() << "vsftpd is not installed (tools/setup installs it)";
        Anon = Base + u"/anon"_s;
        ASSERT_TRUE(QDir().mkpath(Anon + u"/up"_s));
        // The anonymous root must not be writable; the uploads go into a writable folder.
        ::chmod(QFile::encodeName(Anon).constData(), 0555);
        ::chmod(QFile::encodeName(Anon + u"/up"_s).constData(), 0777);
        ::chmod(QFile::encodeName(Base).constData(), 0755);
    }
    void TearDown() override
    {
        ::chmod(QFile::encodeName(Anon).constData(), 0755);
        FtpBackupJobTest::TearDown();
    }

    QJsonObject VsDesc(int port, int secureMode) const
    {
        QJsonObject d = Desc(port, u"/up/backup"_s);
        SetFtp(d, u"Username"_s, u"anonymous"_s);
        SetFtp(d, u"Password"_s, EncryptStoredPassword(u"guest"_s));
        SetFtp(d, u"UseFTPS"_s, secureMode);
        if (secureMode > 0) {
            SetFtp(d, u"PeerVerify"_s, pvFingerprint);
            SetFtp(d, u"PeerFingerprint"_s, Vs.Cert.Md5());
        }
        return d;
    }

    void BackupTwice(bool tls, bool implicitTls)
    {
        const int port = Vs.Start(Base + u"/vs"_s, Anon, implicitTls, tls);
        ASSERT_GT(port, 0);
        const QJsonObject d = VsDesc(port, !tls ? 0 : implicitTls ? 3 : 2);
        const TJobRun first = Run(d);
        ExpectClean(first);
        if (tls) {
            EXPECT_TRUE(HasText(first.Log, u"Using secure connection (TLS)"_s));
        }
        ExpectMirror(Anon + u"/up/backup"_s);
        // Data connections were never refused for a missing session reuse.
        const QString protocol = QString::fromUtf8(ReadIfExists(Base + u"/logs/QvFtp.log"_s));
        EXPECT_FALSE(protocol.contains(u"Recv: 522"_s)) << Str(protocol);

        // The times were set on the server (by MDTM with a time): nothing goes up again.
        const TJobRun second = Run(d);
        ExpectClean(second);
        EXPECT_EQ(CountText(second.Log, u"Copied: "_s), 0) << Str(Text(second.Log));
        ExpectMirror(Anon + u"/up/backup"_s);
    }

    QString Anon;
};

TEST_F(FtpBackupVsftpdTest, PlainFtp)
{
    BackupTwice(false, false);
}

TEST_F(FtpBackupVsftpdTest, ExplicitTlsWithSessionReuse)
{
    BackupTwice(true, false);
}

TEST_F(FtpBackupVsftpdTest, ImplicitTls)
{
    BackupTwice(true, true);
}

} // namespace
} // namespace qv
