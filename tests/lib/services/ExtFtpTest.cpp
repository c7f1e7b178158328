// The FTP client against real servers on 127.0.0.1: pyftpdlib (plain, TLS, scripted faults)
// and vsftpd (TLS that requires session reuse on data connections, implicit TLS).
#include "services/ExtFtp.h"

#include "CertTestUtils.h"
#include "FtpServers.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {



const QString Password = u"s3cret-Pw!"_s;

QByteArray RandomBytes(qsizetype size)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(4711);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

class ExtFtpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HavePython("pyftpdlib"))
            GTEST_SKIP() << "python3-pyftpdlib is not installed (tools/setup installs it)";
        ASSERT_TRUE(FTmp.isValid());
        FRoot = FTmp.filePath(u"root"_s);
        QDir().mkpath(FRoot);
        FCmdLog = FTmp.filePath(u"commands.log"_s);
        FProtoLog = FTmp.filePath(u"QvFtp.log"_s);
    }

    // Starts pyftpdlib; with Tls the certificate "server" (made here) on explicit TLS.
    int StartPy(bool tls, const QString& fault = QString(), const QString& host = u"127.0.0.1"_s,
                const QString& certName = u"server"_s)
    {
        const QString script = FTmp.filePath(u"server.py"_s);
        WriteFile(script, PyFtpServerScript);
        QStringList args {script,          u"--root"_s, FRoot,       u"--cmdlog"_s, FCmdLog,
                          u"--password"_s, Password,    u"--host"_s, host};
        if (tls) {
            if (!HavePython("OpenSSL"))
                ADD_FAILURE() << "python3-openssl is not installed (tools/setup installs it)";
            FCert = MakeCertificate(FTmp.path(), certName, u"/CN=127.0.0.1"_s);
            args << u"--cert"_s << FCert.PemFile << u"--key"_s
                 << FTmp.filePath(certName + u".key"_s);
        }
        if (!fault.isEmpty())
            args << u"--fault"_s << fault;
        return FServer.Start(Python, args);
    }

    TFtpConnectParams Params(int port, int secureMode = 0) const
    {
        TFtpConnectParams p;
        p.Host = u"127.0.0.1"_s;
        p.Port = port;
        p.Username = u"tester"_s;
        p.Password = TSecretText(Password);
        p.SecureMode = secureMode;
        p.WriteLog = true;
        p.ConnTimeout = 10000;
        p.ResponseTimeOut = 10000;
        return p;
    }

    std::unique_ptr<TExtFtp> Client(const TFtpConnectParams& p)
    {
        auto ftp = std::make_unique<TExtFtp>();
        ftp->SetLogname(FProtoLog);
        ftp->SetParams(p);
        return ftp;
    }

    QString Commands() const { return QString::fromUtf8(ReadIfExists(FCmdLog)); }

    // Upload then download of a few MiB through Ftp, byte for byte.
    void RoundTrip(TExtFtp& ftp, const QString& name, const QString& serverFile)
    {
        const QByteArray payload = RandomBytes(3 * 1024 * 1024 + 17);
        QBuffer source;
        source.setData(payload);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        ASSERT_EQ(ftp.Flush(source, name, false), 0) << Str(ftp.IndyError());
        if (!serverFile.isEmpty()) {
            EXPECT_TRUE(ReadAll(serverFile) == payload);
        }
        QBuffer dest;
        ASSERT_TRUE(dest.open(QIODevice::ReadWrite));
        ASSERT_EQ(ftp.Fill(name, dest), 0) << Str(ftp.IndyError());
        EXPECT_EQ(dest.pos(), 0);
        EXPECT_TRUE(dest.data() == payload) << "downloaded " << dest.data().size() << " bytes";
    }

    QTemporaryDir FTmp;
    QString FRoot, FCmdLog, FProtoLog;
    TTestCertificate FCert;
    TServer FServer;
};

// ---- plain FTP ----

struct TDataMode
{
    const char* Name;
    bool Passive;
    bool UseExts;
    const char* Command;
};

class ExtFtpDataModes : public ExtFtpTest, public ::testing::WithParamInterface<TDataMode>
{
};

TEST_P(ExtFtpDataModes, UploadThenDownloadIsByteIdentical)
{
    const int port = StartPy(false);
    ASSERT_GT(port, 0);
    TFtpConnectParams p = Params(port);
    p.Passive = GetParam().Passive;
    p.UseExts = GetParam().UseExts;
    auto ftp = Client(p);
    ASSERT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
    EXPECT_EQ(ftp->RemoteDir(), u"/"_s);
    RoundTrip(*ftp, u"data.bin"_s, FRoot + u"/data.bin"_s);
    // The data connections were opened the way asked for, and by no other.
    const QString cmds = Commands();
    EXPECT_TRUE(cmds.contains(QString::fromLatin1(GetParam().Command) + u' ')) << Str(cmds);
    for (const char* other : {"EPSV", "PASV", "EPRT", "PORT"}) {
        if (std::strcmp(other, GetParam().Command) != 0) {
            EXPECT_FALSE(cmds.contains(QString::fromLatin1(other) + u' ')) << other;
        }
    }
    ftp->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Modes, ExtFtpDataModes,
                         ::testing::Values(TDataMode {"Pasv", true, false, "PASV"},
                                           TDataMode {"Epsv", true, true, "EPSV"},
                                           TDataMode {"Port", false, false, "PORT"},
                                           TDataMode {"Eprt", false, true, "EPRT"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ExtFtpTest, ListingAndDirectoriesOverIPv6)
{
    const int port = StartPy(false, QString(), u"::1"_s);
    if (port == 0)
        GTEST_SKIP() << "this machine has no ::1 to listen on";
    QDir().mkpath(FRoot + u"/sub dir"_s);
    WriteFile(FRoot + u"/sub dir/a.txt"_s, "hello");
    TFtpConnectParams p = Params(port);
    p.Host = u"::1"_s;
    p.UseIPv6 = true;
    auto ftp = Client(p);
    ASSERT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
    EXPECT_EQ(ftp->ServerName(), u"ftps://[::1]:%1"_s.arg(port));
    ASSERT_TRUE(ftp->ChangeToDir(u"sub dir"_s)) << Str(ftp->IndyError());
    EXPECT_EQ(ftp->CurrentDir(), u"/sub dir"_s);
    QStringList lines;
    ASSERT_TRUE(ftp->RetrieveListing(u"NLST"_s, lines)) << Str(ftp->IndyError());
    EXPECT_EQ(lines, QStringList {u"a.txt"_s});
    ASSERT_TRUE(ftp->RetrieveListing(u"MLSD"_s, lines)) << Str(ftp->IndyError());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(u"; a.txt"_s)) << Str(lines[0]);
    // IPv6 needs the extended commands: they were used without being asked for.
    EXPECT_TRUE(Commands().contains(u"EPSV "_s));
}

TEST_F(ExtFtpTest, ProtocolLogNeverHoldsThePassword)
{
    const int port = StartPy(false);
    ASSERT_GT(port, 0);
    auto ftp = Client(Params(port));
    ASSERT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
    ftp->Disconnect();
    // A refused login is logged too, still masked.
    TFtpConnectParams wrong = Params(port);
    wrong.Password = TSecretText(u"wrong-"_s + Password);
    auto bad = Client(wrong);
    EXPECT_FALSE(bad->DoConnect(1, true));
    EXPECT_TRUE(bad->IndyError().startsWith(u"Reported error: 530"_s));

    const QString log = QString::fromUtf8(ReadAll(FProtoLog));
    EXPECT_FALSE(log.contains(Password)) << Str(log);
    EXPECT_EQ(log.count(u"Sent: PASS ***"_s), 2) << Str(log);
    EXPECT_TRUE(log.contains(u"Stat: Connection to FTP server: 127.0.0.1:%1"_s.arg(port)));
    EXPECT_TRUE(log.contains(u"Sent: USER tester"_s));
}

TEST_F(ExtFtpTest, ErrorTextIsReadOnce)
{
    const int port = StartPy(false);
    ASSERT_GT(port, 0);
    auto ftp = Client(Params(port));
    ASSERT_TRUE(ftp->DoConnect(1, true));
    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    EXPECT_EQ(ftp->Fill(u"missing.bin"_s, dest), rcFtpRead);
    const QString first = ftp->IndyError();
    EXPECT_TRUE(first.startsWith(u"Reported error: 550"_s)) << Str(first);
    EXPECT_FALSE(first.contains(u'\n'));
    const QString second = ftp->IndyError();
    EXPECT_TRUE(second.startsWith(u"Last FTP response: "_s)) << Str(second);
}

TEST_F(ExtFtpTest, NamesCannotCarryASecondCommand)
{
    const int port = StartPy(false);
    ASSERT_GT(port, 0);
    WriteFile(FRoot + u"/keep.txt"_s, "keep");
    auto ftp = Client(Params(port));
    ASSERT_TRUE(ftp->DoConnect(1, true));
    QBuffer source;
    source.setData("x");
    source.open(QIODevice::ReadOnly);
    EXPECT_EQ(ftp->Flush(source, u"a\r\nDELE keep.txt"_s, false), rcFtpWrite);
    EXPECT_FALSE(Commands().contains(u"DELE"_s));
    EXPECT_TRUE(QFile::exists(FRoot + u"/keep.txt"_s));
}

TEST_F(ExtFtpTest, CopyFileChecksItsArguments)
{
    const int port = StartPy(false);
    ASSERT_GT(port, 0);
    auto ftp = Client(Params(port));
    ASSERT_TRUE(ftp->DoConnect(1, true));
    const QString local = FTmp.filePath(u"local.bin"_s);
    WriteFile(local, RandomBytes(100000));
    EXPECT_EQ(ftp->CopyFile(FTmp.filePath(u"none"_s), u"x"_s), rcOpen);
    EXPECT_EQ(ftp->CopyFile(local, QString()), rcCreate);
    ASSERT_EQ(ftp->CopyFile(local, u"copy.bin"_s), 0) << Str(ftp->IndyError());
    EXPECT_TRUE(ReadAll(FRoot + u"/copy.bin"_s) == ReadAll(local));
}

TEST_F(ExtFtpTest, NameConversions)
{
    TExtFtp ftp;
    ftp.ReplaceChars = u":"_s;
    EXPECT_EQ(ftp.ModifyName(u"a:b"_s), u"a%003Ab"_s);
    EXPECT_EQ(ftp.RetrieveName(u"a%003Ab"_s), u"a:b"_s);
    ftp.ReplaceChars.clear();
    EXPECT_EQ(ftp.RetrieveName(u"a%003Ab"_s), u"a%003Ab"_s);
    ftp.UseQuotes = true;
    EXPECT_EQ(ftp.MakeQuotedPath(u"ab"_s), u"ab"_s);
    EXPECT_EQ(ftp.MakeQuotedPath(u"a \"b"_s), u"\"a \"\"b\""_s);
}

// ---- faults: bounded reconnect and retry ----

TEST_F(ExtFtpTest, DroppedDataConnectionIsRetriedAfterAReconnect)
{
    const int port = StartPy(false, u"drop"_s);
    ASSERT_GT(port, 0);
    const QByteArray payload = RandomBytes(3 * 1024 * 1024);
    WriteFile(FRoot + u"/big.bin"_s, payload);
    auto ftp = Client(Params(port));
    ASSERT_TRUE(ftp->DoConnect(1, true));
    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    ASSERT_EQ(ftp->Fill(u"big.bin"_s, dest), 0) << Str(ftp->IndyError());
    EXPECT_TRUE(dest.data() == payload) << dest.data().size();
    EXPECT_TRUE(QString::fromUtf8(ReadAll(FProtoLog)).contains(u"Err : Trying to reconnect - "_s));
    EXPECT_EQ(Commands().count(u"RETR big.bin"_s), 2);
}

TEST_F(ExtFtpTest, FailingUploadsEndAfterThreeRounds)
{
    const int port = StartPy(false, u"failwrite"_s);
    ASSERT_GT(port, 0);
    auto ftp = Client(Params(port));
    ASSERT_TRUE(ftp->DoConnect(1, true));
    QBuffer source;
    source.setData(RandomBytes(2 * 1024 * 1024));
    source.open(QIODevice::ReadOnly);
    const int result = ftp->Flush(source, u"up.bin"_s, false);
    EXPECT_TRUE(result == rcFtpWrite || result == rcFtpClosed) << result;
    EXPECT_EQ(Commands().count(u"STOR up.bin"_s), 3);
}

TEST_F(ExtFtpTest, ServerGoneMidTransferGivesConnectFailure)
{
    const int port = StartPy(false, u"die"_s);
    ASSERT_GT(port, 0);
    WriteFile(FRoot + u"/big.bin"_s, RandomBytes(3 * 1024 * 1024));
    auto ftp = Client(Params(port));
    ASSERT_TRUE(ftp->DoConnect(1, true));
    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    EXPECT_EQ(ftp->Fill(u"big.bin"_s, dest), rcFtpConnect);
    EXPECT_TRUE(ftp->IndyError().startsWith(u"Reported error: "_s));
    EXPECT_FALSE(ftp->Connected());
}

// ---- TLS with pyftpdlib ----

TEST_F(ExtFtpTest, ExplicitTlsRoundTripWithPinnedFingerprint)
{
    const int port = StartPy(true);
    ASSERT_GT(port, 0);
    TFtpConnectParams p = Params(port, 2);
    p.CertVerify = 2;
    // The pin as the task stores it may be upper case.
    p.Fingerprint = FCert.Md5().toUpper();
    auto ftp = Client(p);
    ASSERT_TRUE(ftp->CanUseTls());
    ASSERT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
    EXPECT_TRUE(ftp->IsSecure());
    EXPECT_EQ(ftp->Fingerprint(), FCert.Md5().toLower());
    RoundTrip(*ftp, u"secure.bin"_s, FRoot + u"/secure.bin"_s);
    EXPECT_TRUE(Commands().contains(u"PROT P"_s));
}

struct TCertCase
{
    const char* Name;
    int VerifyMode;
    bool WrongPin;
    bool WithCallback;
    bool Answer;
    bool Connects;
};

class ExtFtpCertDecision : public ExtFtpTest, public ::testing::WithParamInterface<TCertCase>
{
};

// The certificate is judged inside the handshake: a refusal happens before the login, so the
// server never sees the user name, let alone the password.
TEST_P(ExtFtpCertDecision, IsTakenBeforeTheLogin)
{
    const int port = StartPy(true);
    ASSERT_GT(port, 0);
    TFtpConnectParams p = Params(port, 2);
    p.CertVerify = GetParam().VerifyMode;
    p.Fingerprint
        = GetParam().WrongPin ? u"00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff"_s : FCert.Md5();
    auto ftp = Client(p);
    int asked = 0;
    QString commandsWhenAsked;
    if (GetParam().WithCallback)
        ftp->OnConfirmCert = [&](const TCerticateInfo& info) {
            ++asked;
            commandsWhenAsked = Commands();
            EXPECT_EQ(info.Server, u"ftps://127.0.0.1:%1"_s.arg(port));
            return GetParam().Answer;
        };
    EXPECT_EQ(ftp->DoConnect(3, true), GetParam().Connects);
    if (GetParam().WithCallback) {
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(commandsWhenAsked.contains(u"USER"_s)) << Str(commandsWhenAsked);
    }
    if (!GetParam().Connects) {
        EXPECT_EQ(ftp->IndyError(), u"Reported error: Error verifying server certificate"_s);
        EXPECT_FALSE(Commands().contains(u"USER"_s)) << Str(Commands());
        EXPECT_FALSE(Commands().contains(u"PASS"_s));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtFtpCertDecision,
    ::testing::Values(TCertCase {"WrongPin", 2, true, false, false, false},
                      TCertCase {"RightPin", 2, false, false, false, true},
                      TCertCase {"ConfirmNobodyToAsk", 1, false, false, false, false},
                      TCertCase {"ConfirmRefused", 1, false, true, false, false},
                      TCertCase {"ConfirmAccepted", 1, false, true, true, true},
                      // The system's authorities never signed this one.
                      TCertCase {"SelfSignedUntrusted", 3, false, false, false, false},
                      // No check is the user's explicit choice.
                      TCertCase {"NoCheck", 0, true, false, false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ExtFtpTest, ReconnectToAnotherCertificateIsRefusedWithoutAsking)
{
    int port = StartPy(true);
    ASSERT_GT(port, 0);
    TFtpConnectParams p = Params(port, 2);
    p.CertVerify = 1;
    auto ftp = Client(p);
    int asked = 0;
    ftp->OnConfirmCert = [&](const TCerticateInfo&) { return ++asked, true; };
    ASSERT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
    FServer.Stop();
    QFile::remove(FCmdLog);
    port = StartPy(true, QString(), u"127.0.0.1"_s, u"other"_s);
    ASSERT_GT(port, 0);
    ftp->Port = port;
    EXPECT_FALSE(ftp->ReConnect(u"/"_s, false, false));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ftp->IndyError(), u"Reported error: Error verifying server certificate"_s);
    EXPECT_FALSE(Commands().contains(u"USER"_s));
}

TEST_F(ExtFtpTest, RequiredTlsNeverFallsBackToClearText)
{
    const int port = StartPy(false);
    ASSERT_GT(port, 0);
    auto required = Client(Params(port, 2));
    EXPECT_FALSE(required->DoConnect(1, true));
    EXPECT_FALSE(Commands().contains(u"USER"_s));
    // "If available" goes on in clear when the server has no TLS.
    auto optional = Client(Params(port, 1));
    ASSERT_TRUE(optional->DoConnect(1, true)) << Str(optional->IndyError());
    EXPECT_FALSE(optional->IsSecure());
    RoundTrip(*optional, u"clear.bin"_s, FRoot + u"/clear.bin"_s);
}

// ---- vsftpd: TLS session reuse required on data connections, implicit TLS ----

class ExtFtpVsftpd : public ExtFtpTest
{
protected:
    void SetUp() override
    {
        if (TVsftpd::Program().isEmpty())
            GTEST_SKIP() << "vsftpd is not installed (tools/setup installs it)";
        ASSERT_TRUE(FTmp.isValid());
        FRoot = FTmp.filePath(u"anon"_s);
        QDir().mkpath(FRoot + u"/up"_s);
        // The anonymous root must not be writable; uploads go into a writable folder in it.
        ::chmod(QFile::encodeName(FRoot).constData(), 0555);
        ::chmod(QFile::encodeName(FRoot + u"/up"_s).constData(), 0777);
        ::chmod(QFile::encodeName(FTmp.path()).constData(), 0755);
        FProtoLog = FTmp.filePath(u"QvFtp.log"_s);
    }

    int StartVsftpd(bool implicitTls)
    {
        const int port = FVs.Start(FTmp.path(), FRoot, implicitTls);
        FCert = FVs.Cert;
        return port;
    }

    void RoundTripWith(bool implicitTls)
    {
        const int port = StartVsftpd(implicitTls);
        ASSERT_GT(port, 0);
        TFtpConnectParams p = Params(port, implicitTls ? 3 : 2);
        p.Username = u"anonymous"_s;
        p.CertVerify = 2;
        p.Fingerprint = FCert.Md5();
        auto ftp = Client(p);
        ASSERT_TRUE(ftp->DoConnect(1, true))
            << Str(ftp->IndyError()) << ReadIfExists(FTmp.filePath(u"vsftpd.log"_s)).toStdString();
        EXPECT_TRUE(ftp->IsSecure());
        ASSERT_TRUE(ftp->ChangeToDir(u"up"_s)) << Str(ftp->IndyError());
        RoundTrip(*ftp, u"vs.bin"_s, FRoot + u"/up/vs.bin"_s);
        const QString log = QString::fromUtf8(ReadAll(FProtoLog));
        EXPECT_FALSE(log.contains(u"Recv: 522"_s)) << "data connection refused: " << Str(log);
    }

    TVsftpd FVs;
};

TEST_F(ExtFtpVsftpd, ExplicitTlsWithRequiredSessionReuse)
{
    RoundTripWith(false);
}

TEST_F(ExtFtpVsftpd, ImplicitTls)
{
    RoundTripWith(true);
}

} // namespace
