// The update check and download against python's http.server over TLS on 127.0.0.1: newer,
// same and older versions, a missing server, refused certificates, the location file, digests
// checked against python's hashlib, a proxy with basic authentication, and what becomes of a
// downloaded installer.
#include "services/UpdateCheck.h"

#include "DesktopOpenerDouble.h"
#include "HttpsServers.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// The location test puts its file beside this one under the same base name, with .ver replaced by
// .loc.
const QString VerName = u"qv-setup-x64-64.ver"_s;
const QString Folder = u"qarvon/download/"_s;

// A fixed seed gives the same bytes in each run, so a failing digest can be reproduced. The array
// may start uninitialised because the loop writes all of it; bounded(256) yields 0 to 255.
QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

// The digest as python's hashlib makes it.
QString PyDigest(const QString& algorithm, const QString& file)
{
    // The algorithm and path reach python through sys.argv instead of being pasted into the
    // script, so a path with quotes or blanks needs no escaping. The line break that print adds is
    // trimmed, because the digests are compared exactly.
    return QString::fromLatin1(RunTool(Python,
                                       {u"-c"_s,
                                        u"import hashlib,sys; print(hashlib.new(sys.argv[1], "
                                        u"open(sys.argv[2],'rb').read()).hexdigest())"_s,
                                        algorithm, file}))
        .trimmed();
}

// What the on-terminate handler copied out of the thread, so that a test has no need to touch the
// thread once Check has returned.
struct TCheckResult
{
    // Tells a check that ended from one that hung: Status starts as usNoServer, which is also a
    // real result, so Status alone could not show the difference.
    bool Ended = false;
    TUpdateStatus Status = usNoServer;
    QString Version;
    QString Error;
    bool ShowFault = false;
    // Filled only when Status is usAvail; otherwise these keep their defaults, since no location
    // is asked for.
    bool LocationOk = false;
    QString LocationUrl, LocationName, LocationError;
};

// A server with its certificate trusted through the root file of the certificate folder.
class UpdateCheckTest : public ::testing::Test
{
protected:
    // Init is given only the file names. The folder is still empty here: StartServer adds the root
    // file, and the client certificate test adds and removes the other two between its checks.
    void SetUp() override
    {
        ASSERT_TRUE(FTmp.isValid());
        FCertDir = FTmp.filePath(u"certs"_s);
        QDir().mkpath(FCertDir);
        FSsl.Init(FCertDir, u"qarvonroot.pem"_s, u"qarvon.crt"_s, u"qarvon.key"_s,
                  TSecretText(u"VelkraMotisfen"_s));
        SetDesktopOpener(&FOpener);
    }
    // Both hooks are set through free functions and would outlive the test. The opener is a member
    // of this fixture and a view factory may refer to a local of the test body, so leaving either
    // in place would let a later test call into a destroyed object.
    void TearDown() override
    {
        SetDesktopOpener(nullptr);
        SetDownloadViewFactory({});
    }

    bool StartServer(const QString& subject = u"/CN=127.0.0.1"_s,
                     const QStringList& extra = {u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s},
                     const QString& tlsMax = QString(), const QString& clientCa = QString())
    {
        if (FServer.Start(subject, extra, tlsMax, clientCa) <= 0)
            return false;
        // Has to follow Start and has to be repeated after each one, as the root file must hold
        // the certificate of the server that is running now.
        Trust(FServer.Cert.PemFile);
        return true;
    }
    void Trust(const QString& pem) const
    {
        // QFile::copy does not overwrite, so without the removal the root of an earlier server
        // would stay in place and the new one would be refused.
        QFile::remove(FCertDir + u"/qarvonroot.pem"_s);
        QFile::copy(pem, FCertDir + u"/qarvonroot.pem"_s);
    }

    // Runs one check to its end, with the location read in the on-terminate handler as the
    // main window does; Loc: the alternative address given to GetDownloadInfo.
    TCheckResult Check(const QString& url, const QString& version,
                       TUpdateThread::TStatusEvent onCheck = {}, bool cancel = false,
                       const QString& loc = QString())
    {
        // The callback below writes to r and loop by reference. Both live in this frame, which
        // stays in place while loop.exec() waits for the callback to quit the loop.
        TCheckResult r;
        QEventLoop loop;
        TUpdateThread* thread = TUpdateThread::Create(
            url, VerName, version, FProxy, FSsl, 4, std::move(onCheck),
            [&](TUpdateThread& t) {
                r.Ended = true;
                r.Status = t.UpdateStatus();
                r.Version = t.Version();
                // Read before GetDownloadInfo is called. The same ErrorMsg is read again after it
                // for LocationError, so the fault of the check and that of the location stay
                // apart.
                r.Error = t.ErrorMsg();
                r.ShowFault = t.ShowFault();
                // A check that finds a newer version therefore causes a second request, for the
                // location file. Tests that count requests or proxy tunnels depend on this.
                if (r.Status == usAvail) {
                    r.LocationOk = t.GetDownloadInfo(r.LocationUrl, r.LocationName, loc);
                    r.LocationError = t.ErrorMsg();
                }
                loop.quit();
            },
            true);
        // A cancelled check has to pass through the on-terminate callback too, since only that
        // sets Ended and leaves the loop in time.
        if (cancel)
            thread->Cancel();
        // Only a guard against a hang: the check ends by itself.
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        // If the guard timer ended the loop, Ended is still false and the test fails here, even
        // where the expected status equals the default usNoServer.
        EXPECT_TRUE(r.Ended);
        return r;
    }

    QTemporaryDir FTmp;
    QString FCertDir;
    THttpSSLParams FSsl;
    // Left at its defaults except in the proxy test, which fills it in and changes it between
    // checks, as each Check passes it on anew.
    THttpProxyParams FProxy;
    THttpsServer FServer;
    TRecordingOpener FOpener;
};

// --- Versions and server texts -------------------------------------------------------------

TEST(UpdateVersionTest, VersionTextsCompareByGroups)
{
    const struct
    {
        const char16_t* First;
        const char16_t* Second;
        int Level;
        bool Higher;
    } cases[] = {
        {u"9.3.1.0", u"9.4", 4, true}, // 9.4 counts as 9.4.0.0
        {u"9.3.1.0", u"9.3.1.0", 4, false},
        {u"9.3", u"9.3.0.0", 4, false},
        {u"9.3.0.0", u"9.3", 4, false},
        {u"9.3.1.0", u"9.3.0.9", 4, false},
        {u"9.3.1.0", u"9.3.1.1", 4, true},
        {u"9.3.1.1", u"9.3.1.2", 3, false}, // the fourth group is not compared
        {u"9.3.1.0", u"10.0", 4, true},
        {u"9.3.1.0", u"", 4, false},
        {u"", u"0.0.0.1", 4, true},
        {u"9.3.1.0", u"x.y", 4, false}, // no numbers: 0
        {u"9.3.1.0", u"9.3.1.0beta", 4, false},
        {u"9.3.1.0", u"99999.1", 4, true}, // no overflow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(S(c.First) + u" < "_s + S(c.Second)));
        EXPECT_EQ(CompareVersionTexts(S(c.First), S(c.Second), c.Level), c.Higher);
    }
}

TEST(UpdateVersionTest, ServerTextsSplitAtLineBreaksAndBars)
{
    // Empty fields are dropped, so a text of line breaks alone gives an empty list and not a list
    // with one empty entry. A byte-order mark and a tab inside a field vanish: the fifth case
    // yields 9.4.0 and nothing for the blank line after it.
    const struct
    {
        const char16_t* Text;
        QStringList Fields;
    } cases[] = {
        {u"9.4.0.0", {u"9.4.0.0"_s}},
        {u"9.4.0.0\r\nWhat is new\r\n", {u"9.4.0.0"_s, u"What is new"_s}},
        // Files written on Linux end their lines with LF alone.
        {u"9.4.0.0\nWhat is new\n", {u"9.4.0.0"_s, u"What is new"_s}},
        {u"9.4.0.0|2026-12-01", {u"9.4.0.0"_s, u"2026-12-01"_s}},
        {u"\uFEFF9.4\t.0\r\n\r\n", {u"9.4.0"_s}},
        {u"https://mirror.example/dl/\r\nsetup.exe",
         {u"https://mirror.example/dl/"_s, u"setup.exe"_s}},
        {u"\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(S(c.Text)));
        EXPECT_EQ(ServerTextFields(S(c.Text)), c.Fields);
    }
}

// --- Digests -------------------------------------------------------------------------------

TEST(HashOfStreamTest, DigestsMatchHashlibFromTheCurrentPosition)
{
    QTemporaryDir tmp;
    // With blocks of 65536 bytes, 300000 bytes make four full blocks and a last one of 37856, so
    // the short final read is covered as well.
    const QByteArray data = RandomBytes(300000, 77);
    const QString whole = tmp.filePath(u"whole.bin"_s);
    const QString tail = tmp.filePath(u"tail.bin"_s);
    WriteFile(whole, data);
    // Holds the 299000 bytes that remain after the seek to 1000 below, so hashlib can digest
    // exactly the part that HashOfStream should see.
    WriteFile(tail, data.mid(1000));
    const struct
    {
        int Kind;
        const char16_t* Name;
    } kinds[] = {{0, u"md5"}, {1, u"sha1"}, {2, u"sha256"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(Str(S(k.Name)));
        // Blocks smaller than the data, so that it is read in several.
        QFile f(whole);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(HashOfStream(k.Kind, f, 65536), PyDigest(S(k.Name), whole));
        // The first call has left the file at its end, and hashing goes on from the current
        // position, so without this seek the second digest would be that of no data. The next
        // block size is far larger than the file, which must not matter either.
        ASSERT_TRUE(f.seek(1000));
        EXPECT_EQ(HashOfStream(k.Kind, f, 33554432), PyDigest(S(k.Name), tail));
    }
    // No data is not a failure: the result is the SHA-256 of zero bytes, not an empty text. An
    // empty text is what the unknown kind below gives.
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    EXPECT_EQ(HashOfStream(2, empty, 4096),
              u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s);
    QBuffer some;
    some.setData("abc");
    some.open(QIODevice::ReadOnly);
    // Kinds 0, 1 and 2 are the ones used above. Another number gives an empty text and does not
    // fall back to one of them.
    EXPECT_TRUE(HashOfStream(7, some, 4096).isEmpty());
}

// --- The check -----------------------------------------------------------------------------

TEST_F(UpdateCheckTest, NewerSameAndOlderVersions)
{
    ASSERT_TRUE(StartServer());
    const struct
    {
        const char* Name;
        QByteArray Served;
        TUpdateStatus Status;
        QString Version;
    } cases[] = {
        {"newer", "9.4", usAvail, u"9.4"_s},
        {"same", "9.3.1.0\r\n", usNotAvail, u"9.3.1.0"_s},
        {"older", "9.2.9.9", usNotAvail, u"9.3.1.0"_s},
        {"first line only", "9.3.1.0\r\n9.9.9.9\r\n", usNotAvail, u"9.3.1.0"_s},
        {"first line only, LF", "9.3.1.0\n9.9\n", usNotAvail, u"9.3.1.0"_s},
        {"empty answer", "", usNoServer, u"9.3.1.0"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FServer.Put(Folder + VerName, c.Served);
        const TCheckResult r = Check(FServer.Url(Folder), u"9.3.1.0"_s);
        EXPECT_EQ(r.Status, c.Status);
        EXPECT_EQ(r.Version, c.Version);
        // Holds for the empty answer too: it ends as usNoServer without a text, whereas a request
        // that fails gives a reason, as the next test shows.
        EXPECT_EQ(r.Error, QString());
        EXPECT_TRUE(r.ShowFault);
    }
    // The log gathers the requests of all the cases, and the first case also fetches the location
    // file, so only the first entry is sure to be the version file.
    EXPECT_EQ(FServer.Requests().first(), u"GET /qarvon/download/qv-setup-x64-64.ver"_s);
}

TEST_F(UpdateCheckTest, NoServerGivesAReasonAndNoStatus)
{
    ASSERT_TRUE(StartServer());
    // The cases fail at different points: before any connection, at a closed port, at a file that
    // a running server does not have, and with a plain http address on the TLS port.
    const struct
    {
        const char* Name;
        QString Url;
        QString Error; // empty: any text
    } cases[] = {
        {"no address", QString(), u"Invalid IP Address"_s},
        {"nothing listens", u"https://127.0.0.1:%1/"_s.arg(FreePort()), QString()},
        {"no version file", FServer.Url(u"nowhere/"_s), QString()},
        {"plain HTTP", u"http://127.0.0.1:%1/"_s.arg(FServer.Port), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCheckResult r = Check(c.Url, u"9.3.1.0"_s);
        EXPECT_EQ(r.Status, usNoServer);
        EXPECT_EQ(r.Version, u"9.3.1.0"_s);
        EXPECT_FALSE(r.Error.isEmpty());
        // The exact text is fixed only for the missing address; for the others it is enough that
        // there is one.
        if (!c.Error.isEmpty()) {
            EXPECT_EQ(r.Error, c.Error);
        }
    }
}

TEST_F(UpdateCheckTest, ServersWithoutAValidCertificateAreRefused)
{
    // Each case spoils one thing and keeps the rest right, so the refusal can have only that
    // cause. The TLS 1.1 server, for example, has a matching certificate that is trusted.
    const struct
    {
        const char* Name;
        QString Subject;
        QStringList Extra;
        bool Trusted;
        QString TlsMax;
    } cases[] = {
        {"trusted by nobody",
         u"/CN=127.0.0.1"_s,
         {u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s},
         false,
         QString()},
        {"names another host",
         u"/CN=update.example.org"_s,
         {u"-addext"_s, u"subjectAltName=DNS:update.example.org"_s},
         true,
         QString()},
        {"TLS 1.1 only",
         u"/CN=127.0.0.1"_s,
         {u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s},
         true,
         u"1.1"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(StartServer(c.Subject, c.Extra, c.TlsMax));
        // StartServer has just installed the root, so the untrusted case must take it away
        // afterwards; done earlier, the removal would be undone.
        if (!c.Trusted)
            QFile::remove(FCertDir + u"/qarvonroot.pem"_s);
        FServer.Put(Folder + VerName, "9.9");
        const TCheckResult r = Check(FServer.Url(Folder), u"9.3.1.0"_s);
        EXPECT_EQ(r.Status, usNoServer);
        EXPECT_FALSE(r.Error.isEmpty());
        // Nothing was asked of a server that was not trusted.
        EXPECT_TRUE(FServer.Requests().isEmpty()) << Str(FServer.Requests().join(u'\n'));
    }
}

// The client certificate is the user's own: offered only when its files are installed.
TEST_F(UpdateCheckTest, ClientCertificateOnlyWhenInstalled)
{
    // Kept apart from the certificate folder, so that the client files are found only in the cases
    // that copy them there.
    const QString made = FTmp.filePath(u"made"_s);
    QDir().mkpath(made);
    const TTestCertificate client = MakeCertificate(made, u"client"_s, u"/CN=Quillon Client"_s);
    // The client certificate is handed to the server as its own client CA, which lets the server
    // accept it without a separate authority.
    ASSERT_TRUE(StartServer(u"/CN=127.0.0.1"_s, {u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s},
                            QString(), client.PemFile));
    // The same version as the one checked, so a successful check ends as usNotAvail and asks for
    // no location file. That leaves exactly one request in the log for each case that gets
    // through.
    FServer.Put(Folder + VerName, "9.3.1.0");
    const struct
    {
        const char* Name;
        bool Installed;
        QString Phrase;
        TUpdateStatus Status;
        // The client name the server should log: "-" when none was presented, empty when no
        // request may arrive at all.
        QString Presented;
    } cases[] = {
        {"not installed", false, u"VelkraMotisfen"_s, usNotAvail, u"-"_s},
        {"installed", true, u"VelkraMotisfen"_s, usNotAvail, u"Quillon Client"_s},
        {"wrong pass phrase", true, u"stale"_s, usNoServer, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts without client files: leftovers of the case before would count as
        // installed, and QFile::copy would not replace them.
        QFile::remove(FCertDir + u"/qarvon.crt"_s);
        QFile::remove(FCertDir + u"/qarvon.key"_s);
        if (c.Installed) {
            QFile::copy(client.PemFile, FCertDir + u"/qarvon.crt"_s);
            // Writes the key encrypted with AES-256, so it can be loaded only with the right pass
            // phrase. The last case gives another phrase, and the check must then fail instead of
            // going on without a client certificate.
            RunTool(u"openssl"_s,
                    {u"pkey"_s, u"-in"_s, made + u"/client.key"_s, u"-aes256"_s, u"-passout"_s,
                     u"pass:VelkraMotisfen"_s, u"-out"_s, FCertDir + u"/qarvon.key"_s});
        }
        FSsl.CertPwd = TSecretText(c.Phrase);
        // Requests() reads this log, so removing it limits the comparison below to the current
        // case.
        QFile::remove(FServer.LogFile());
        const TCheckResult r = Check(FServer.Url(Folder), u"9.3.1.0"_s);
        EXPECT_EQ(r.Status, c.Status) << Str(r.Error);
        if (c.Presented.isEmpty()) {
            EXPECT_TRUE(FServer.Requests().isEmpty());
        } else {
            EXPECT_EQ(
                FServer.Requests(),
                QStringList {u"GET /qarvon/download/qv-setup-x64-64.ver client="_s + c.Presented});
        }
    }
}

TEST_F(UpdateCheckTest, TheOwnerIsToldOnlyWhenIdleAndACancelledCheckEndsAtOnce)
{
    ASSERT_TRUE(StartServer());
    FServer.Put(Folder + VerName, "9.4");
    // Atomic, so the count is right whichever thread runs the callback.
    std::atomic<int> asked {0};
    // The owner answers busy, busy, idle: the count reaches 3 at the third question, and only then
    // is the result delivered.
    const TCheckResult r
        = Check(FServer.Url(Folder), u"9.3.1.0"_s, [&](bool& isIdle) { isIdle = ++asked >= 3; });
    // Exactly three also shows that the owner is not asked again once it has said it is idle.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(r.Status, usAvail);

    // An owner that is never idle does not keep a cancelled check alive.
    const TCheckResult c = Check(
        FServer.Url(Folder), u"9.3.1.0"_s, [](bool& isIdle) { isIdle = false; }, true);
    // The server still offers 9.4, which gave usAvail above, so the cancel takes precedence over
    // what the check could have found.
    EXPECT_EQ(c.Status, usCancel);
}

TEST_F(UpdateCheckTest, TheLocationFileNamesTheDownload)
{
    ASSERT_TRUE(StartServer());
    FServer.Put(Folder + VerName, "9.4");
    // A single line is a file name and is joined to the folder that was checked. Two lines are a
    // folder and a name, joined to each other, so that address does not depend on the test server.
    // The name becomes a local file name later, so one that contains a path, or is "..", is
    // refused.
    const struct
    {
        const char* Name;
        QByteArray Location;
        bool Ok;
        QString Url; // after the server's address
        QString File;
    } cases[] = {
        {"one line", "qv-setup-9.4.exe\r\n", true, Folder + u"qv-setup-9.4.exe"_s,
         u"qv-setup-9.4.exe"_s},
        {"folder and name", "https://127.0.0.1/elsewhere/\r\nqv-9.4.exe", true, QString(),
         u"qv-9.4.exe"_s},
        {"no name", "\r\n", false, QString(), QString()},
        {"a path", "../../.profile", false, QString(), QString()},
        {"a folder", "..", false, QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FServer.Put(Folder + u"qv-setup-x64-64.loc"_s, c.Location);
        const TCheckResult r = Check(FServer.Url(Folder), u"9.3.1.0"_s);
        // Without usAvail the callback never asks for the location, and the comparisons below
        // would only see defaults.
        ASSERT_EQ(r.Status, usAvail);
        EXPECT_EQ(r.LocationOk, c.Ok);
        EXPECT_EQ(r.LocationName, c.File);
        if (c.Ok && !c.Url.isEmpty()) {
            EXPECT_EQ(r.LocationUrl, FServer.Url(c.Url));
        }
        if (c.Ok && c.Url.isEmpty()) {
            EXPECT_EQ(r.LocationUrl, u"https://127.0.0.1/elsewhere/qv-9.4.exe"_s);
        }
        // A refused location leaves no half-made address behind.
        if (!c.Ok) {
            EXPECT_TRUE(r.LocationUrl.isEmpty());
        }
    }
    // The alternative address's own location file.
    FServer.Put(u"alt/other.loc"_s, "alt-setup.exe");
    // The loop has left ".." in the usual location file, which is refused, so success here can
    // only come from alt/other.loc. Its address is derived from the alternative one by replacing
    // .ver with .loc.
    const TCheckResult alt
        = Check(FServer.Url(Folder), u"9.3.1.0"_s, {}, false, FServer.Url(u"alt/other.ver"_s));
    EXPECT_TRUE(alt.LocationOk);
    // The alternative address decides only where the location file is read. The bare name in it is
    // still joined to the folder that was checked, not to alt/.
    EXPECT_EQ(alt.LocationUrl, FServer.Url(Folder + u"alt-setup.exe"_s));
}

TEST_F(UpdateCheckTest, ThroughAProxyWithBasicAuthentication)
{
    ASSERT_TRUE(StartServer());
    FServer.Put(Folder + VerName, "9.4");
    TProxyServer proxy;
    ASSERT_GT(proxy.Start(u"proxyuser"_s, u"pr0xy-pw"_s), 0);
    FProxy.UseProxy = true;
    FProxy.Server = u"127.0.0.1"_s;
    FProxy.Port = proxy.Port;
    FProxy.Username = u"proxyuser"_s;
    FProxy.Password = TSecretText(u"pr0xy-pw"_s);
    const TCheckResult r = Check(FServer.Url(Folder), u"9.3.1.0"_s);
    EXPECT_EQ(r.Status, usAvail) << Str(r.Error);
    // HTTPS goes through a proxy as a CONNECT tunnel, so the proxy logs host and port but never
    // the path. Each file fetched opens a tunnel of its own.
    const QString tunnel = u"CONNECT 127.0.0.1:%1 "_s.arg(FServer.Port);
    // The version file, then the location file that the owner reads.
    EXPECT_EQ(proxy.Requests(), (QStringList {tunnel + u"auth=ok"_s, tunnel + u"auth=ok"_s}));

    FProxy.Password = TSecretText(u"wrong"_s);
    EXPECT_EQ(Check(FServer.Url(Folder), u"9.3.1.0"_s).Status, usNoServer);
    // Without both user name and password no credentials are sent.
    FProxy.Password = TSecretText();
    EXPECT_EQ(Check(FServer.Url(Folder), u"9.3.1.0"_s).Status, usNoServer);
    // mid(2) skips the two tunnels of the successful check. The two failed checks add one entry
    // each, as neither gets as far as a location file.
    EXPECT_EQ(proxy.Requests().mid(2),
              (QStringList {tunnel + u"auth=wrong"_s, tunnel + u"auth=missing"_s}));
    // A proxy that is switched off is not used, nor one from the environment.
    FProxy.UseProxy = false;
    // The right password is back, so a proxy used by mistake would let the check succeed. Only the
    // count of four entries at the end can show that it was left out.
    FProxy.Password = TSecretText(u"pr0xy-pw"_s);
    // Nothing listens on this port, so a check that followed the environment would end as
    // usNoServer.
    const QByteArray envProxy = u"http://127.0.0.1:%1"_s.arg(FreePort()).toLatin1();
    qputenv("https_proxy", envProxy);
    qputenv("HTTPS_PROXY", envProxy);
    qputenv("all_proxy", envProxy);
    const TUpdateStatus direct = Check(FServer.Url(Folder), u"9.3.1.0"_s).Status;
    // The environment belongs to the whole process, so it is cleaned before anything else runs
    // that could pick the proxy up.
    qunsetenv("https_proxy");
    qunsetenv("HTTPS_PROXY");
    qunsetenv("all_proxy");
    EXPECT_EQ(direct, usAvail);
    EXPECT_EQ(proxy.Requests().size(), 4);
}

// --- The download --------------------------------------------------------------------------

class TRecordingView : public TDownloadView
{
public:
    // Holds a reference because the factory gives the view away in a unique_ptr, while the test
    // reads the events after the download. The list must outlive the view.
    explicit TRecordingView(QStringList& events)
        : FEvents(events)
    {
    }
    void Start(const QString& title, const QString& url, const QString& fileName) override
    {
        // Only the file name is kept, as the temporary folder differs from run to run.
        FEvents << u"start %1 %2 %3"_s.arg(title, url, QFileInfo(fileName).fileName());
    }
    void Progress(int percent) override
    {
        // Repeats in a row are recorded once: 0, 0, 40, 40, 100 becomes 0, 40, 100. The number of
        // calls depends on how the data arrives and must not matter.
        if (FEvents.isEmpty() || FEvents.last() != u"progress %1"_s.arg(percent))
            FEvents << u"progress %1"_s.arg(percent);
    }
    void Finish() override { FEvents << u"finish"_s; }

private:
    QStringList& FEvents;
};

TEST_F(UpdateCheckTest, ADownloadCountsOnlyWithAMatchingDigest)
{
    ASSERT_TRUE(StartServer());
    const QByteArray installer = RandomBytes(3 << 20, 5);
    FServer.Put(u"dl/setup.exe"_s, installer);
    const QString served = FServer.Root + u"/dl/setup.exe"_s;
    const QString sha256 = PyDigest(u"sha256"_s, served);
    const QString md5 = PyDigest(u"md5"_s, served);
    // A well-formed SHA-256 of another file, so the case fails on the value and not on the form.
    const QString wrong = PyDigest(u"sha256"_s, FServer.Cert.PemFile);
    // Choosing SHA-256 is strict: a matching MD5 file does not stand in for a missing SHA-256 one.
    // Choosing MD5 still prefers a SHA-256 file if there is one, which is why the useless "0000"
    // beside it does no harm. Letter case and a trailing line break in the digest file are
    // ignored. Without a check the download succeeds, but Verified stays false, so callers must
    // not take Result as proof of a check.
    const struct
    {
        const char* Name;
        int HashCheck;
        QByteArray Sha256File; // empty: none
        QByteArray Md5File;
        bool Result;
        bool Verified;
        QString Error;
        bool Kept;
    } cases[] = {
        {"SHA-256, upper case with a line break",
         hcSha256,
         sha256.toUpper().toLatin1() + "\r\n",
         {},
         true,
         true,
         QString(),
         true},
        {"SHA-256 does not match",
         hcSha256,
         wrong.toLatin1(),
         {},
         false,
         false,
         u"SHA256 verification failed!"_s,
         false},
        {"SHA-256 file missing",
         hcSha256,
         {},
         md5.toLatin1(),
         false,
         false,
         u"SHA256 hash file not found!"_s,
         false},
        {"MD5 chosen, SHA-256 there", hcMd5, sha256.toLatin1(), "0000", true, true, QString(),
         true},
        {"MD5 chosen, MD5 only", hcMd5, {}, md5.toLatin1() + "\n", true, true, QString(), true},
        {"MD5 does not match",
         hcMd5,
         {},
         "d41d8cd98f00b204e9800998ecf8427e",
         false,
         false,
         u"MD5 verification failed!"_s,
         false},
        {"MD5 file missing", hcMd5, {}, {}, false, false, u"MD5 hash file not found!"_s, false},
        {"no check", hcNone, {}, {}, true, false, QString(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The server's folder lasts through the whole loop, so a digest file of the case before
        // would otherwise be found.
        QFile::remove(FServer.Root + u"/dl/setup.sha256"_s);
        QFile::remove(FServer.Root + u"/dl/setup.md5"_s);
        if (!c.Sha256File.isEmpty())
            FServer.Put(u"dl/setup.sha256"_s, c.Sha256File);
        if (!c.Md5File.isEmpty())
            FServer.Put(u"dl/setup.md5"_s, c.Md5File);
        const QString target = FTmp.filePath(u"setup.exe"_s);
        // Makes sure that a file found afterwards came from this case.
        QFile::remove(target);
        // The error and the notes start with old content to show that ExecuteDownload clears both,
        // also when it succeeds.
        QString error = u"stale"_s;
        TDownloadCheck check;
        check.Notes << u"stale"_s;
        const bool ok = ExecuteDownload(u"Download"_s, FServer.Url(u"dl/setup.exe"_s), target,
                                        FProxy, FSsl, c.HashCheck, error, &check);
        EXPECT_EQ(ok, c.Result);
        EXPECT_EQ(error, c.Error);
        EXPECT_EQ(check.Verified, c.Verified);
        EXPECT_EQ(QFile::exists(target), c.Kept);
        if (c.Kept) {
            EXPECT_EQ(ReadAll(target), installer);
        }
        // One note is expected when only MD5 vouches for the file or when nothing was checked. The
        // case that chose MD5 but found a SHA-256 file gets none, because Digest then does not
        // name MD5. Failed downloads have no notes either; their reason is in error.
        const bool weak = c.Verified && check.Digest == u"MD5"_s;
        EXPECT_EQ(check.Notes.size(), weak || c.HashCheck == hcNone ? 1 : 0)
            << Str(check.Notes.join(u'\n'));
        // Nothing but the download's own files is left in the folder.
        EXPECT_EQ(QDir(FTmp.path()).entryList(QDir::Files | QDir::Hidden).size(), c.Kept ? 1 : 0);
    }
}

TEST_F(UpdateCheckTest, AFailedDownloadLeavesNothingAndTheWindowFollowsIt)
{
    ASSERT_TRUE(StartServer());
    QStringList events;
    SetDownloadViewFactory([&] { return std::make_unique<TRecordingView>(events); });
    const QByteArray installer = RandomBytes(1 << 20, 9);
    FServer.Put(u"dl/setup.exe"_s, installer);
    FServer.Put(u"dl/setup.sha256"_s,
                PyDigest(u"sha256"_s, FServer.Root + u"/dl/setup.exe"_s).toLatin1());
    const QString target = FTmp.filePath(u"setup.exe"_s);
    QString error;
    ASSERT_TRUE(ExecuteDownload(u"Download file"_s, FServer.Url(u"dl/setup.exe"_s), target, FProxy,
                                FSsl, hcSha256, error));
    // Guards the indexes below: start, progress 0, progress 100 and finish are the least that can
    // be there.
    ASSERT_GE(events.size(), 4);
    EXPECT_EQ(events.first(),
              u"start Download file %1 setup.exe"_s.arg(FServer.Url(u"dl/setup.exe"_s)));
    EXPECT_EQ(events[1], u"progress 0"_s);
    EXPECT_EQ(events.last(), u"finish"_s);
    EXPECT_EQ(events[events.size() - 2], u"progress 100"_s);

    // A missing file and a missing server: no file, and an older one of the name is left alone.
    events.clear();
    // Replaces the installer just downloaded with known content, so that any later write to the
    // target is noticed.
    WriteFile(target, "older");
    EXPECT_FALSE(ExecuteDownload(u"Download file"_s, FServer.Url(u"dl/missing.exe"_s), target,
                                 FProxy, FSsl, hcSha256, error));
    EXPECT_TRUE(error.contains(u"404"_s)) << Str(error);
    // The view is closed on failure too, so a window does not stay open after an error.
    EXPECT_EQ(events.last(), u"finish"_s);
    EXPECT_FALSE(ExecuteDownload(u"Download file"_s,
                                 u"https://127.0.0.1:%1/setup.exe"_s.arg(FreePort()), target,
                                 FProxy, FSsl, hcSha256, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadAll(target), "older");
    // Only the older file is left, so no partial download stays behind under another name.
    EXPECT_EQ(QDir(FTmp.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // A download that does not match its digest never takes the name, nor does one whose digest
    // is missing.
    FServer.Put(u"dl/setup.sha256"_s, QByteArray(64, '0'));
    // Sixty-four zeros have the length of a SHA-256 digest and do not match the installer.
    EXPECT_FALSE(ExecuteDownload(u"Download file"_s, FServer.Url(u"dl/setup.exe"_s), target, FProxy,
                                 FSsl, hcSha256, error));
    EXPECT_EQ(error, u"SHA256 verification failed!"_s);
    QFile::remove(FServer.Root + u"/dl/setup.sha256"_s);
    // The server never had a setup.md5, and the SHA-256 file that MD5 would accept instead has
    // just been removed, so no digest is left to check against.
    EXPECT_FALSE(ExecuteDownload(u"Download file"_s, FServer.Url(u"dl/setup.exe"_s), target, FProxy,
                                 FSsl, hcMd5, error));
    EXPECT_EQ(error, u"MD5 hash file not found!"_s);
    EXPECT_EQ(ReadAll(target), "older");
    EXPECT_EQ(QDir(FTmp.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A target that cannot be created.
    EXPECT_FALSE(ExecuteDownload(u"Download file"_s, FServer.Url(u"dl/setup.exe"_s),
                                 FTmp.filePath(u"no/such/dir/setup.exe"_s), FProxy, FSsl, hcSha256,
                                 error));
    EXPECT_TRUE(error.contains(u"no/such/dir/setup.exe"_s)) << Str(error);
}

TEST_F(UpdateCheckTest, ADownloadedInstallerIsNeverStarted)
{
    const QString file = FTmp.filePath(u"setup.exe"_s);
    WriteFile(file, "MZ");
    const QString shown = ShowDownloadedInstaller(file, true, u"https://example.org/r"_s);
    ASSERT_EQ(FOpener.Urls.size(), 1);
    // For a verified file the folder is opened, not the file: handing the installer itself to the
    // desktop could start it.
    EXPECT_EQ(FOpener.Urls[0], QUrl::fromLocalFile(FTmp.path()));
    EXPECT_TRUE(shown.contains(file)) << Str(shown);

    // An unverified file leads to the given web page instead, and its folder is not opened.
    FOpener.Urls.clear();
    ShowDownloadedInstaller(file, false, u"https://example.org/releases"_s);
    EXPECT_EQ(FOpener.Urls, (QList<QUrl> {QUrl(u"https://example.org/releases"_s)}));

    // An unchecked file is not offered, and only a web page stands in for it.
    FOpener.Urls.clear();
    // The page address is here the installer's own file address, which would start it if it were
    // opened.
    ShowDownloadedInstaller(file, false, QUrl::fromLocalFile(file).toString());
    ShowDownloadedInstaller(file, false, QString());
    // The list is not cleared between the two calls, so this covers both the file address and the
    // empty one.
    EXPECT_TRUE(FOpener.Urls.isEmpty());
}

} // namespace
