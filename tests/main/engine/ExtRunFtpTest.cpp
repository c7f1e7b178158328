// The run's FTP client around the suite's client, against pyftpdlib on 127.0.0.1: the
// operations of the run on a real server, and the lending of the client to the workers (a
// worker given up keeps its client; the run goes on with a fresh one in the same folder, which
// meets an accepted certificate without asking again).

#include "engine/ExtRunFtp.h"

#include "engine/CopySupervisor.h"
#include "files/FileErrors.h"

#include "FtpServers.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::ReadAll;
using test::Str;

const QString Password = u"lend me"_s;

class ExtRunFtpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!test::HavePython("pyftpdlib"))
            GTEST_SKIP() << "python3-pyftpdlib is not installed (tools/setup installs it)";
        ASSERT_TRUE(FTmp.isValid());
        Root = FTmp.filePath(u"root"_s);
        ASSERT_TRUE(QDir().mkpath(Root));
    }

    int StartPy(bool tls, const QStringList& extra = {})
    {
        const QString script = FTmp.filePath(u"server.py"_s);
        test::WriteFile(script, test::PyFtpServerScript);
        QStringList args {
            script,          u"--root"_s, Root, u"--cmdlog"_s, FTmp.filePath(u"cmd.log"_s),
            u"--password"_s, Password};
        args << extra;
        if (tls) {
            if (!test::HavePython("OpenSSL"))
                ADD_FAILURE() << "python3-openssl is not installed (tools/setup installs it)";
            Cert = test::MakeCertificate(FTmp.path(), u"server"_s, u"/CN=127.0.0.1"_s);
            args << u"--cert"_s << Cert.PemFile << u"--key"_s << FTmp.filePath(u"server.key"_s);
        }
        return Server.Start(test::Python, args);
    }

    TFtpParams Params(int port) const
    {
        TFtpParams p;
        p.Host = u"127.0.0.1"_s;
        p.Port = port;
        p.Username = u"tester"_s;
        p.Password = Password;
        p.CaseMode = tcNone;
        p.CertVerify = pvNone;
        p.WriteLog = true;
        p.ConnTimeout = p.ResponseTimeOut = 20000;
        return p;
    }

    std::unique_ptr<TExtRunFtp> Connected(const TFtpParams& p, TConfirmPeerCert confirm = {})
    {
        auto ftp = std::make_unique<TExtRunFtp>(TCertInfos(), std::move(confirm));
        ftp->SetTempDir(FTmp.filePath(u"tmp"_s));
        QDir().mkpath(FTmp.filePath(u"tmp"_s));
        ftp->SetLogName(FTmp.filePath(u"QvFtp.log"_s));
        ftp->SetParams(p);
        EXPECT_TRUE(ftp->DoConnect(1)) << Str(ftp->LastErrorText());
        return ftp;
    }

    QTemporaryDir FTmp;
    QString Root;
    test::TServer Server;
    test::TTestCertificate Cert;
};

TEST_F(ExtRunFtpTest, OperationsOfTheRunOnARealServer)
{
    const int port = StartPy(false);
    ASSERT_GT(port, 0);
    auto ftp = Connected(Params(port));
    EXPECT_EQ(ftp->GreetingCode(), 220);
    EXPECT_FALSE(ftp->IsSecure());
    QStringList reply;
    EXPECT_EQ(ftp->SendCmd(u"NOOP"_s, reply), 200);

    ASSERT_TRUE(ftp->ForceDir(u"/a/b"_s)) << Str(ftp->LastErrorText());
    EXPECT_EQ(ftp->CurrentDir(), u"/a/b"_s);
    ASSERT_EQ(ftp->Flush("one", u"one.txt"_s, false), 0) << Str(ftp->LastErrorText());
    ASSERT_EQ(ftp->Flush(" more", u"one.txt"_s, true), 0);
    QByteArray back;
    ASSERT_EQ(ftp->Fill(u"one.txt"_s, back), 0);
    EXPECT_EQ(back, QByteArray("one more"));
    EXPECT_TRUE(ReadAll(Root + u"/a/b/one.txt"_s) == "one more");
    EXPECT_NE(ftp->Fill(u"none.txt"_s, back), 0);
    EXPECT_TRUE(back.isEmpty());

    // A folder made without entering it.
    ASSERT_TRUE(ftp->MakeDir(u"c"_s)) << Str(ftp->LastErrorText());
    EXPECT_EQ(ftp->CurrentDir(), u"/a/b"_s);
    EXPECT_TRUE(QFileInfo(Root + u"/a/b/c"_s).isDir());
    ASSERT_TRUE(ftp->ChangeToDir(u"c"_s));
    ASSERT_EQ(ftp->Flush("x", u"x.txt"_s, false), 0);
    ASSERT_TRUE(ftp->ChangeToDir(u"/a"_s));
    ASSERT_EQ(ftp->Flush("top", u"top.txt"_s, false), 0);

    // Clearing without subfolders keeps them; with them everything below goes, the folder
    // stays.
    int count = -1;
    ASSERT_TRUE(ftp->DeleteTree(u"/a/b"_s, false, count)) << Str(ftp->LastErrorText());
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(QFileInfo::exists(Root + u"/a/b/one.txt"_s));
    EXPECT_TRUE(QFileInfo::exists(Root + u"/a/b/c/x.txt"_s));
    EXPECT_EQ(ftp->CurrentDir(), u"/a"_s);
    ASSERT_TRUE(ftp->ChangeToDir(u"/"_s));
    ASSERT_TRUE(ftp->DeleteTree(u"/a"_s, true, count)) << Str(ftp->LastErrorText());
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(QDir(Root + u"/a"_s).isEmpty(QDir::Files | QDir::NoDotAndDotDot))
        << Str(QDir(Root + u"/a"_s).entryList().join(u' '));
    EXPECT_TRUE(QFileInfo(Root + u"/a"_s).isDir());
    ftp->Disconnect();
    // Reconnecting lands in the folder asked for.
    ASSERT_TRUE(ftp->ReConnect(u"/a"_s)) << Str(ftp->LastErrorText());
    EXPECT_EQ(ftp->CurrentDir(), u"/a"_s);
}

TEST_F(ExtRunFtpTest, WorkerGivenUpKeepsItsClientAndTheRunGoesOnWithAFreshOne)
{
    const int port = StartPy(true);
    ASSERT_GT(port, 0);
    TFtpParams p = Params(port);
    p.SecureMode = 2;
    p.CertVerify = pvConfirm;
    int asked = 0;
    auto ftp = Connected(p, [&](const TCerticateInfo&) {
        ++asked;
        return true;
    });
    EXPECT_TRUE(ftp->IsSecure());
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(ftp->ForceDir(u"/work"_s));
    const QString local = FTmp.filePath(u"local.txt"_s);
    test::WriteFile(local, "local bytes");

    TExtFtp* first = &ftp->Client();
    TFtpTransferJob job {.LocalName = local, .RemoteDir = u"/work"_s, .RemoteName = u"l.txt"_s};
    std::unique_ptr<TCopyWorker> worker = ftp->MakeUploadWorker(job, nullptr, TLoans());
    ASSERT_NE(worker, nullptr);
    // Given up as the supervision gives a worker up: it keeps what it was lent.
    worker->Abandon(worker->Loans().Retire());
    worker.reset();

    // The run still knows where it was, and goes on there with a client of its own.
    EXPECT_EQ(ftp->CurrentDir(), u"/work"_s);
    ASSERT_TRUE(ftp->ReConnect(ftp->CurrentDir())) << Str(ftp->LastErrorText());
    EXPECT_NE(&ftp->Client(), first);
    EXPECT_EQ(ftp->CurrentDir(), u"/work"_s);
    EXPECT_TRUE(ftp->IsSecure());
    // The certificate accepted before is compared, not asked about again.
    EXPECT_EQ(asked, 1);

    // The fresh client's worker uploads.
    std::unique_ptr<TCopyWorker> next = ftp->MakeUploadWorker(job, nullptr, TLoans());
    ASSERT_NE(next, nullptr);
    next->Start();
    while (!next->Done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(next->ErrorCode(), 0) << Str(next->ErrorText());
    EXPECT_EQ(next->TransferredSize(), 11);
    next.reset();
    EXPECT_TRUE(ReadAll(Root + u"/work/l.txt"_s) == "local bytes");
    // The worker given up goes with what it kept.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
// A listing the server refuses in the middle of a deletion is a failed deletion for the run,
// with the server's text, not an error that ends the run; the client is back where it began.
TEST_F(ExtRunFtpTest, RefusedListingFailsTheDeletionAndTheRunGoesOn)
{
    ASSERT_TRUE(QDir().mkpath(Root + u"/t/sub"_s));
    test::WriteFile(Root + u"/t/sub/a.txt"_s, "a");
    const int port = StartPy(false, {u"--reply"_s, u"MLSD=550 Listing failed."_s});
    ASSERT_GT(port, 0);
    auto ftp = Connected(Params(port));
    int count = 0;
    EXPECT_FALSE(ftp->DeleteTree(u"/t"_s, true, count));
    EXPECT_TRUE(ftp->LastErrorText().contains(u"Listing failed"_s)) << Str(ftp->LastErrorText());
    EXPECT_FALSE(ftp->RemoveTree(u"t"_s, count));
    EXPECT_EQ(ftp->DeleteEmptyDirs(u"/t"_s, nullptr), 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(QFileInfo::exists(Root + u"/t/sub/a.txt"_s));
    EXPECT_EQ(ftp->CurrentDir(), u"/"_s);
}

} // namespace qv
