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

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {



// Given to the server's arguments and to the client's parameters alike, and searched for in the
// protocol log. It has to stay distinctive enough that finding it in a log can only mean a leak.
const QString Password = u"s3cret-Pw!"_s;

// The fixed seed makes each call with the same size return the same bytes, so a failing transfer
// can be repeated exactly. Two calls therefore never give different contents, and a shorter result
// is the beginning of a longer one.
QByteArray RandomBytes(qsizetype size)
{
    // The buffer may start uninitialized because the loop below writes every byte of it.
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(4711);
    // The bound is exclusive, so values run from 0 to 255. CR, LF and NUL occur among them, and a
    // transfer in text mode would not pass unnoticed.
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

// Common ground of the tests below. A test starts a server first, because the port it gets is
// needed for Params(), then makes a client with Client() and connects it. Afterwards it compares
// three things: the files under FRoot, the commands the server logged (FCmdLog) and what the
// client wrote into its own protocol log (FProtoLog).
class ExtFtpTest : public TPyFtpTest
{
protected:
    // Starts pyftpdlib; with Tls the certificate "server" (made here) on explicit TLS.
    int StartPy(bool tls, const QString& fault = QString(), const QString& host = u"127.0.0.1"_s,
                const QString& certName = u"server"_s)
    {
        // The password goes into the server's arguments here and into the client's in Params(),
        // both from the same constant, so the login succeeds unless a test changes it.
        QStringList args = PyServerArgs(Password) << u"--host"_s << host;
        if (tls) {
            // ADD_FAILURE records the failure without leaving the function, so the reason stands
            // in the output before whatever goes wrong next.
            if (!HavePython("OpenSSL"))
                ADD_FAILURE() << "python3-openssl is not installed (tools/setup installs it)";
            // The certificate's name also names its key file: "server" gives server.key in the
            // temporary folder. A second call with another name makes a second certificate, and
            // FCert then holds that one.
            FCert = MakeCertificate(FTmp.path(), certName, u"/CN=127.0.0.1"_s);
            args << u"--cert"_s << FCert.PemFile << u"--key"_s
                 << FTmp.filePath(certName + u".key"_s);
        }
        if (!fault.isEmpty())
            args << u"--fault"_s << fault;
        // The result is the port. Callers take 0 as "did not start" and have to check it before
        // using it.
        return FServer.Start(Python, args);
    }

    // The tests use secureMode 0 for plain FTP, 1 for TLS if the server offers it, 2 for required
    // explicit TLS and 3 for implicit TLS.
    TFtpConnectParams Params(int port, int secureMode = 0) const
    {
        TFtpConnectParams p = PyFtpParams(port, Password);
        p.SecureMode = secureMode;
        return p;
    }

    // The client is returned unconnected, so a test can still set a callback or a proxy before
    // DoConnect. All clients of one test write to the same protocol log, which is why counts in
    // that log cover all of them.
    std::unique_ptr<TExtFtp> Client(const TFtpConnectParams& p)
    {
        auto ftp = std::make_unique<TExtFtp>();
        ftp->SetLogname(FProtoLog);
        ftp->SetParams(p);
        return ftp;
    }

    // Reads the server's command log afresh on each call, so the result is a snapshot and the
    // moment of the call matters. It is the server's view of the session, independent of what the
    // client claims to have sent.
    QString Commands() const { return QString::fromUtf8(ReadIfExists(FCmdLog)); }

    // Upload then download of a few MiB through Ftp, byte for byte.
    void RoundTrip(TExtFtp& ftp, const QString& name, const QString& serverFile)
    {
        // 3145745 bytes: large enough to need many blocks, and odd, so the last block is a partial
        // one for any even block size.
        const QByteArray payload = RandomBytes(3 * 1024 * 1024 + 17);
        QBuffer source;
        source.setData(payload);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        // A failed ASSERT leaves only this helper, and the calling test goes on. The text after <<
        // is evaluated only on failure, so a passing check does not use up the stored error.
        ASSERT_EQ(ftp.Flush(source, name, false), 0) << Str(ftp.IndyError());
        // Looking at the file on disk keeps an error made the same way in both directions from
        // cancelling itself out. The contents are compared inside EXPECT_TRUE, since EXPECT_EQ
        // would print megabytes on a mismatch.
        if (!serverFile.isEmpty()) {
            EXPECT_TRUE(ReadAll(serverFile) == payload);
        }
        QBuffer dest;
        ASSERT_TRUE(dest.open(QIODevice::ReadWrite));
        ASSERT_EQ(ftp.Fill(name, dest), 0) << Str(ftp.IndyError());
        // Fill has to leave the destination rewound, so that its caller can read from the start at
        // once.
        EXPECT_EQ(dest.pos(), 0);
        EXPECT_TRUE(dest.data() == payload) << "downloaded " << dest.data().size() << " bytes";
    }

    // Belongs to the TLS server started last. Tests take the fingerprint to pin from it, so it is
    // valid only after the server has been started.
    TTestCertificate FCert;
};

// ---- plain FTP ----

struct TDataMode
{
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* Name;
    bool Passive;
    bool UseExts;
    // The one command that may open data connections in this mode. The other three must not appear
    // in the server's log.
    const char* Command;
};

// Runs each test once per combination of Passive and UseExts. The test of foreign data connections
// further down uses the same cases and skips the passive ones.
class ExtFtpDataModes : public ExtFtpTest, public ::testing::WithParamInterface<TDataMode>
{
};

// The file would arrive intact by any of the four commands, so the round trip alone does not show
// that the settings were obeyed. The server's log is checked for that.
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
    // For the case Epsv this demands that PASV, EPRT and PORT are absent, so a silent change to
    // another mode fails the test although the data is right.
    for (const char* other : {"EPSV", "PASV", "EPRT", "PORT"}) {
        if (std::strcmp(other, GetParam().Command) != 0) {
            EXPECT_FALSE(cmds.contains(QString::fromLatin1(other) + u' ')) << other;
        }
    }
    ftp->Disconnect();
}

// All four combinations: passive gives PASV or, with the extensions, EPSV; active gives PORT or,
// with the extensions, EPRT.
INSTANTIATE_TEST_SUITE_P(Modes, ExtFtpDataModes,
                         ::testing::Values(TDataMode {"Pasv", true, false, "PASV"},
                                           TDataMode {"Epsv", true, true, "EPSV"},
                                           TDataMode {"Port", false, false, "PORT"},
                                           TDataMode {"Eprt", false, true, "EPRT"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ExtFtpTest, ListingAndDirectoriesOverIPv6)
{
    // A port of 0 is taken here as a machine without IPv6 and skips the test, where the other
    // tests would fail.
    const int port = StartPy(false, QString(), u"::1"_s);
    if (port == 0)
        GTEST_SKIP() << "this machine has no ::1 to listen on";
    // The space in the folder name checks that a name reaches the server whole and is not cut at
    // the first blank.
    QDir().mkpath(FRoot + u"/sub dir"_s);
    WriteFile(FRoot + u"/sub dir/a.txt"_s, "hello");
    TFtpConnectParams p = Params(port);
    p.Host = u"::1"_s;
    p.UseIPv6 = true;
    auto ftp = Client(p);
    ASSERT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
    EXPECT_EQ(ftp->ServerName(), u"ftps://[::1]:%1"_s.arg(port));
    ASSERT_TRUE(ftp->ChangeToDir(u"sub dir"_s)) << Str(ftp->IndyError());
    // The change was asked for by a relative name, but the client has to keep the absolute path.
    EXPECT_EQ(ftp->CurrentDir(), u"/sub dir"_s);
    QStringList lines;
    ASSERT_TRUE(ftp->RetrieveListing(u"NLST"_s, lines)) << Str(ftp->IndyError());
    EXPECT_EQ(lines, QStringList {u"a.txt"_s});
    // The list still holds the NLST result here. The size of 1 checked next shows that a listing
    // replaces the old lines and does not add to them.
    ASSERT_TRUE(ftp->RetrieveListing(u"MLSD"_s, lines)) << Str(ftp->IndyError());
    ASSERT_EQ(lines.size(), 1);
    // An MLSD line is a row of facts, then a space and the name, for example "type=file;size=5;
    // a.txt". Only the end is compared, because the facts and their order are up to the server.
    EXPECT_TRUE(lines[0].endsWith(u"; a.txt"_s)) << Str(lines[0]);
    // IPv6 needs the extended commands: they were used without being asked for.
    EXPECT_TRUE(Commands().contains(u"EPSV "_s));
}

// Covers an accepted and a refused login, because a refusal takes a different path through the
// client and could log the command in another way.
TEST_F(ExtFtpTest, ProtocolLogNeverHoldsThePassword)
{
    const int port = StartPy(false);
    ASSERT_GT(port, 0);
    auto ftp = Client(Params(port));
    ASSERT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
    ftp->Disconnect();
    // A refused login is logged too, still masked.
    TFtpConnectParams wrong = Params(port);
    // The wrong password contains the right one: "wrong-s3cret-Pw!". A single search for Password
    // thus finds a leak from either login.
    wrong.Password = TSecretText(u"wrong-"_s + Password);
    auto bad = Client(wrong);
    EXPECT_FALSE(bad->DoConnect(1, true));
    EXPECT_TRUE(bad->IndyError().startsWith(u"Reported error: 530"_s));

    const QString log = QString::fromUtf8(ReadAll(FProtoLog));
    EXPECT_FALSE(log.contains(Password)) << Str(log);
    // One masked line for each of the two logins. This also shows that the commands were really
    // logged, without which the search for the password would prove nothing.
    EXPECT_EQ(log.count(u"Sent: PASS ***"_s), 2) << Str(log);
    EXPECT_TRUE(log.contains(u"Stat: Connection to FTP server: 127.0.0.1:%1"_s.arg(port)));
    EXPECT_TRUE(log.contains(u"Sent: USER tester"_s));
}

// Reading the error hands it over and clears it. The first call gives the stored failure, the
// second falls back to the server's last reply, so code that needs the text twice has to keep it.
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
    // Whatever the server's reply looked like, the text given to the user has to be a single line.
    EXPECT_FALSE(first.contains(u'\n'));
    const QString second = ftp->IndyError();
    EXPECT_TRUE(second.startsWith(u"Last FTP response: "_s)) << Str(second);
}

// CR LF ends an FTP command, so this name sent as it stands would become two: "STOR a" and "DELE
// keep.txt". The upload has to fail before anything of it reaches the server.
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
    // The log shows that no second command arrived, the file that none was carried out.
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
    // A local file that cannot be opened and an empty target name have codes of their own, so the
    // caller can tell them from a failed transfer.
    EXPECT_EQ(ftp->CopyFile(FTmp.filePath(u"none"_s), u"x"_s), rcOpen);
    EXPECT_EQ(ftp->CopyFile(local, QString()), rcCreate);
    ASSERT_EQ(ftp->CopyFile(local, u"copy.bin"_s), 0) << Str(ftp->IndyError());
    EXPECT_TRUE(ReadAll(FRoot + u"/copy.bin"_s) == ReadAll(local));
}

// These conversions work on the object's settings alone, so no server is started and the client is
// never connected.
TEST_F(ExtFtpTest, NameConversions)
{
    TExtFtp ftp;
    ftp.ReplaceChars = u":"_s;
    // A colon is character 3A in hexadecimal, written as a percent sign and four digits: "a:b"
    // becomes "a%003Ab". RetrieveName is the way back.
    EXPECT_EQ(ftp.ModifyName(u"a:b"_s), u"a%003Ab"_s);
    EXPECT_EQ(ftp.RetrieveName(u"a%003Ab"_s), u"a:b"_s);
    ftp.ReplaceChars.clear();
    // With no characters to replace, nothing is decoded either. A file whose real name contains
    // "%003A" keeps it.
    EXPECT_EQ(ftp.RetrieveName(u"a%003Ab"_s), u"a%003Ab"_s);
    ftp.UseQuotes = true;
    // Quotes are added only where the path needs them. A quote inside is doubled and the whole is
    // wrapped, so the four characters a, blank, quote, b become eight.
    EXPECT_EQ(ftp.MakeQuotedPath(u"ab"_s), u"ab"_s);
    EXPECT_EQ(ftp.MakeQuotedPath(u"a \"b"_s), u"\"a \"\"b\""_s);
}

// ---- proxies ----

// A proxy stand-in as "python3 script --type T --server-port P --log L --proxyuser U
// --proxypass W": it logs every command line it receives into L (passwords too: what the proxy
// saw is the point), takes the login of proxy type T, reaches the test's server on 127.0.0.1:P
// and from then on relays the control connection. Data connections go to the server directly
// (the client ignores the address of a PASV reply and the server is on the same address).
const char* const ProxyScript = R"PY(
import argparse, socket, sys, threading
ap = argparse.ArgumentParser()
ap.add_argument('--type', type=int); ap.add_argument('--server-port', type=int)
ap.add_argument('--log'); ap.add_argument('--proxyuser'); ap.add_argument('--proxypass')
a = ap.parse_args()
lock = threading.Lock()

def record(line):
    with lock, open(a.log, 'a') as f: f.write(line + '\n')

class Conn:
    def __init__(self, sock): self.s = sock; self.f = sock.makefile('rb')
    def line(self):
        l = self.f.readline()
        if not l: raise EOFError
        return l.decode('utf-8').rstrip('\r\n')
    def send(self, text): self.s.sendall((text + '\r\n').encode('utf-8'))
    def reply(self):
        lines = [self.line()]
        if lines[0][3:4] == '-':
            while not (lines[-1][:3] == lines[0][:3] and lines[-1][3:4] == ' '):
                lines.append(self.line())
        return lines

def open_server(hostport):
    host, _, port = hostport.partition(':')
    # The stand-in reaches the test's own server only.
    if host != '127.0.0.1' or int(port or 21) != a.server_port: return None
    s = Conn(socket.create_connection(('127.0.0.1', a.server_port)))
    s.reply()
    return s

def relay_replies(up, c):
    try:
        while True:
            d = up.f.read1(65536)
            if not d: break
            c.s.sendall(d)
    except OSError: pass
    try: c.s.shutdown(socket.SHUT_WR)
    except OSError: pass

def login(c):
    t = a.type
    c.send('220 proxy stand-in ready')
    def take():
        line = c.line(); record(line); return line, line.partition(' ')[2]
    def forward(up, line):
        up.send(line); r = up.reply()
        for l in r: c.send(l)
        return r
    if t in (2, 3, 5):
        line, arg = take()
        if line != 'USER ' + a.proxyuser: c.send('530 not a proxy user'); return None
        c.send('331 proxy password, please')
        line, arg = take()
        if line != 'PASS ' + a.proxypass: c.send('530 wrong proxy password'); return None
        c.send('230 proxy login done')
    if t in (2, 3):
        line, arg = take()
        if not line.startswith(('SITE ' if t == 2 else 'OPEN ')): c.send('503 name the server'); return None
        up = open_server(arg)
        if not up: c.send('530 unknown server'); return None
        c.send('220 connected')
        return up
    line, arg = take()
    if not line.startswith('USER '): c.send('530 log in first'); return None
    if t == 5:
        up = open_server('127.0.0.1:%d' % a.server_port); forward(up, line); return up
    if t == 1:
        user, _, host = arg.rpartition('@')
        up = open_server(host)
        if not up: c.send('530 unknown server'); return None
        forward(up, 'USER ' + user); return up
    if t == 4:
        parts = arg.split('@')
        if len(parts) != 3 or parts[1] != a.proxyuser: c.send('530 wrong proxy user'); return None
        up = open_server(parts[2])
        if not up: c.send('530 unknown server'); return None
        forward(up, 'USER ' + parts[0])
        line, arg = take()
        pw, _, ppw = arg.rpartition('@')
        if ppw != a.proxypass: c.send('530 wrong proxy password'); return None
        forward(up, 'PASS ' + pw); return up
    if t == 6:
        userhost, _, puser = arg.partition(' ')
        user, _, host = userhost.rpartition('@')
        up = open_server(host) if puser == a.proxyuser else None
        if not up: c.send('530 unknown server or proxy user'); return None
        forward(up, 'USER ' + user)
        line, arg = take()
        up.send(line); r = up.reply()
        c.send('332 proxy account, please')
        line, arg = take()
        if line != 'ACCT ' + a.proxypass: c.send('530 wrong proxy account'); return None
        for l in r: c.send(l)
        return up
    return None

def serve(sock):
    c = Conn(sock)
    try:
        up = login(c)
        if not up: return
        threading.Thread(target=relay_replies, args=(up, c), daemon=True).start()
        while True:
            line = c.line(); record(line); up.send(line)
    except (EOFError, OSError):
        pass
    finally:
        sock.close()

srv = socket.socket(); srv.bind(('127.0.0.1', 0)); srv.listen(8)
print('PORT', srv.getsockname()[1], flush=True)
while True:
    s, _ = srv.accept()
    threading.Thread(target=serve, args=(s,), daemon=True).start()
)PY";

// Differs from the server's user "tester", so the log shows whose login a line belongs to. The
// table of proxy cases spells this name out, so a change here has to be made there too.
const QString ProxyUser = u"fwuser"_s;
// Shares no text with Password, so each of the two can be searched for in a log on its own. The
// table refers to it as %W.
const QString ProxyPassword = u"fw-Secret9"_s;

struct TProxyCase
{
    const char* Name;
    int Type;
    // What the proxy sees up to the server's session: %H the server with its port, %P the
    // password, %W the proxy's password.
    std::vector<const char*> Seen;
};

// GoogleTest finds this function through the parameter's type and prints the case's name. Without
// it a failure would show the raw bytes of the struct.
void PrintTo(const TProxyCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Two processes are involved: the FTP server in FServer and the proxy in FProxy. The server has to
// start first, because the proxy gets its port on the command line and connects to no other.
class ExtFtpProxy : public ExtFtpTest, public ::testing::WithParamInterface<TProxyCase>
{
protected:
    // Writes the script into the temporary folder and runs it. The type is passed as a plain
    // number, so the fpcm constants have to match the numbers the script's login() branches on.
    int StartProxy(int type, int serverPort)
    {
        const QString script = FTmp.filePath(u"proxy.py"_s);
        WriteFile(script, ProxyScript);
        FProxyLog = FTmp.filePath(u"proxy.log"_s);
        return FProxy.Start(Python,
                            {script, u"--type"_s, QString::number(type), u"--server-port"_s,
                             QString::number(serverPort), u"--log"_s, FProxyLog, u"--proxyuser"_s,
                             ProxyUser, u"--proxypass"_s, ProxyPassword});
    }
    // One entry for each command line received, passwords in clear. The empty piece after the last
    // line break is dropped, so the number of entries is the number of commands.
    QStringList ProxySaw() const
    {
        return QString::fromUtf8(ReadIfExists(FProxyLog)).split(u'\n', Qt::SkipEmptyParts);
    }
    // The parameters name the real server, and only the Proxy fields say where to connect. The
    // proxy's password is an argument so that a test can send a wrong one.
    std::unique_ptr<TExtFtp> ProxyClient(int type, int serverPort, int proxyPort,
                                         const QString& proxyPassword)
    {
        TFtpConnectParams p = Params(serverPort);
        // HOST would name the server to the proxy.
        p.UseHost = true;
        auto ftp = Client(p);
        ftp->Proxy.ProxyType = type;
        ftp->Proxy.Host = u"127.0.0.1"_s;
        ftp->Proxy.Port = proxyPort;
        ftp->Proxy.Username = ProxyUser;
        ftp->Proxy.Password = TSecretText(proxyPassword);
        return ftp;
    }

    QString FProxyLog;
    TServer FProxy;
};

// Checks one login from three sides: the exact lines the proxy received, the ordinary login that
// reached the server, and the client's log, which must hold neither password.
TEST_P(ExtFtpProxy, LogsInThroughTheProxyAndNoPasswordIsLogged)
{
    WriteFile(FRoot + u"/behind.txt"_s, "behind the proxy");
    const int port = StartPy(false);
    ASSERT_GT(port, 0);
    const int proxyPort = StartProxy(GetParam().Type, port);
    ASSERT_GT(proxyPort, 0);
    auto ftp = ProxyClient(GetParam().Type, port, proxyPort, ProxyPassword);
    ASSERT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
    // Behind the login the proxy is the server.
    ASSERT_TRUE(ftp->GetFileList()) << Str(ftp->IndyError());
    // Listing needs a data connection as well, so this shows that the session works beyond the
    // login.
    EXPECT_EQ(ftp->FileList().Names(), QStringList {u"behind.txt"_s});
    ftp->Disconnect();

    QStringList expected;
    for (const char* form : GetParam().Seen)
        expected << QString::fromLatin1(form)
                        .replace(u"%H"_s, u"127.0.0.1:%1"_s.arg(port))
                        .replace(u"%P"_s, Password)
                        .replace(u"%W"_s, ProxyPassword);
    // The proxy records a line before passing it on, so every command that has been answered is in
    // its log by now.
    const QStringList saw = ProxySaw();
    // Strictly greater, because the entry right after the expected ones is looked at below and has
    // to exist.
    ASSERT_GT(saw.size(), expected.size()) << Str(saw.join(u" | "_s));
    EXPECT_EQ(saw.mid(0, expected.size()), expected) << Str(saw.join(u" | "_s));
    // The server's own session follows; HOST went to nobody.
    EXPECT_FALSE(saw[expected.size()].startsWith(u"USER"_s)) << Str(saw[expected.size()]);
    EXPECT_FALSE(saw.join(u'\n').contains(u"HOST"_s));
    // However the login was wrapped for the proxy, the server must see a plain USER with its own
    // user name and then PASS.
    EXPECT_TRUE(Commands().startsWith(u"USER tester\nPASS\n"_s)) << Str(Commands());

    const QString log = QString::fromUtf8(ReadAll(FProtoLog));
    EXPECT_FALSE(log.contains(Password)) << Str(log);
    EXPECT_FALSE(log.contains(ProxyPassword)) << Str(log);
    // Derives the number of masked lines from the table. Site sends two PASS lines, UserPass only
    // one with both passwords in it, and UserHostProxyUser one PASS and one ACCT.
    const auto sent = [&](const QString& verb) {
        return int(std::count_if(expected.cbegin(), expected.cend(),
                                 [&](const QString& l) { return l.startsWith(verb); }));
    };
    EXPECT_EQ(log.count(u"Sent: PASS ***"_s), sent(u"PASS "_s)) << Str(log);
    EXPECT_EQ(log.count(u"Sent: ACCT ***"_s), sent(u"ACCT "_s)) << Str(log);
    EXPECT_TRUE(log.contains(u"Stat: Connection through FTP proxy: 127.0.0.1:%1"_s.arg(proxyPort)));
}

// Seen has to list the complete login in order. For UserPass the proxy splits the user line at
// each @ into user, proxy user and server, and the password line at its last @, so the order
// within a line matters as well.
INSTANTIATE_TEST_SUITE_P(
    Types, ExtFtpProxy,
    ::testing::Values(
        TProxyCase {"UserSite", fpcmUserSite, {"USER tester@%H", "PASS %P"}},
        TProxyCase {
            "Site", fpcmSite, {"USER fwuser", "PASS %W", "SITE %H", "USER tester", "PASS %P"}},
        TProxyCase {
            "Open", fpcmOpen, {"USER fwuser", "PASS %W", "OPEN %H", "USER tester", "PASS %P"}},
        TProxyCase {"UserPass", fpcmUserPass, {"USER tester@fwuser@%H", "PASS %P@%W"}},
        TProxyCase {
            "Transparent", fpcmTransparent, {"USER fwuser", "PASS %W", "USER tester", "PASS %P"}},
        TProxyCase {"UserHostProxyUser",
                    fpcmHttpProxyWithFtp,
                    {"USER tester@%H fwuser", "PASS %P", "ACCT %W"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// After the proxy's 530 the client has to stop. Going on would name the server, and then send its
// password, to a proxy that refused the login.
TEST_F(ExtFtpProxy, RefusedProxyLoginReachesNoServer)
{
    const int port = StartPy(false);
    ASSERT_GT(port, 0);
    const int proxyPort = StartProxy(fpcmSite, port);
    ASSERT_GT(proxyPort, 0);
    auto ftp = ProxyClient(fpcmSite, port, proxyPort, u"wrong"_s);
    EXPECT_FALSE(ftp->DoConnect(1, true));
    EXPECT_TRUE(ftp->IndyError().startsWith(u"Reported error: 530"_s));
    // The full list is compared, so one more command after the refusal, such as SITE, would fail
    // the test.
    EXPECT_EQ(ProxySaw(), (QStringList {u"USER fwuser"_s, u"PASS wrong"_s}));
    EXPECT_FALSE(Commands().contains(u"USER"_s));
    // An unknown type connects nowhere.
    auto unknown = ProxyClient(7, port, proxyPort, ProxyPassword);
    // Type 7 is none of those in the table. The count of 2 left from the first client shows that
    // the second sent the proxy nothing.
    EXPECT_FALSE(unknown->DoConnect(1, true));
    EXPECT_EQ(ProxySaw().size(), 2);
}

// ---- faults: bounded reconnect and retry ----

TEST_F(ExtFtpTest, DroppedDataConnectionIsRetriedAfterAReconnect)
{
    const int port = StartPy(false, u"drop"_s);
    ASSERT_GT(port, 0);
    // Several megabytes, so that the connection can break with part of the file delivered and part
    // still to come.
    const QByteArray payload = RandomBytes(3 * 1024 * 1024);
    WriteFile(FRoot + u"/big.bin"_s, payload);
    auto ftp = Client(Params(port));
    ASSERT_TRUE(ftp->DoConnect(1, true));
    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    ASSERT_EQ(ftp->Fill(u"big.bin"_s, dest), 0) << Str(ftp->IndyError());
    // The bytes received before the break must be neither doubled nor lost when the second attempt
    // fills the same buffer.
    EXPECT_TRUE(dest.data() == payload) << dest.data().size();
    EXPECT_TRUE(QString::fromUtf8(ReadAll(FProtoLog)).contains(u"Err : Trying to reconnect - "_s));
    // Exactly two: the broken transfer and its repetition. More would mean that retries go on
    // after success.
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
    // Each round can fail while writing or when the connection is closed, and timing decides which
    // comes last, so either code is accepted. The number of rounds is what must not vary.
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
    // The retry needs a new connection, and nobody is listening any more. The failure to connect
    // is therefore reported in place of the read error that started it.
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
    // Mode 2 accepts the certificate by its fingerprint alone. That is how the self-made one
    // passes here, although mode 3 refuses it.
    p.CertVerify = 2;
    // The pin as the task stores it may be upper case.
    p.Fingerprint = FCert.Md5().toUpper();
    auto ftp = Client(p);
    ASSERT_TRUE(ftp->CanUseTls());
    ASSERT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
    EXPECT_TRUE(ftp->IsSecure());
    // The client reports the fingerprint in lower case whatever the case of the pin, so the
    // comparison must not depend on case.
    EXPECT_EQ(ftp->Fingerprint(), FCert.Md5().toLower());
    RoundTrip(*ftp, u"secure.bin"_s, FRoot + u"/secure.bin"_s);
    // PROT P asks for encrypted data connections. Without it only the commands would be protected
    // and the file itself would travel in clear.
    EXPECT_TRUE(Commands().contains(u"PROT P"_s));
}

struct TCertCase
{
    const char* Name;
    // 0 checks nothing, 1 asks through OnConfirmCert, 2 compares with the pinned fingerprint, 3
    // relies on the system's authorities.
    int VerifyMode;
    bool WrongPin;
    bool WithCallback;
    // What the callback returns. It has no effect in cases without a callback.
    bool Answer;
    bool Connects;
};

// Each case is one policy and one answer, with the outcome of the connection as the expectation.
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
    // The wrong pin has the form of a real MD5 fingerprint, so it is refused for its value and not
    // for its format. The Confirm cases carry the right pin and still depend on the answer: in
    // mode 1 a matching pin does not replace the question.
    p.Fingerprint
        = GetParam().WrongPin ? u"00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff"_s : FCert.Md5();
    auto ftp = Client(p);
    int asked = 0;
    QString commandsWhenAsked;
    if (GetParam().WithCallback)
        ftp->OnConfirmCert = [&](const TCerticateInfo& info) {
            ++asked;
            // Taken while the handshake waits for the answer. A look at the log after DoConnect
            // could not tell whether USER came before or after the question.
            commandsWhenAsked = Commands();
            EXPECT_EQ(info.Server, u"ftps://127.0.0.1:%1"_s.arg(port));
            // What the user is shown is what the pin is stored and compared as.
            EXPECT_EQ(info.Fingerprint, FCert.Md5().toLower());
            EXPECT_EQ(info.Fingerprint, ftp->Fingerprint());
            return GetParam().Answer;
        };
    // DoConnect gets 3 here where other tests pass 1, and yet the question is counted once: a
    // refusal is final and must not be put to the user again.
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

// WrongPin and NoCheck carry the same wrong fingerprint. Mode 2 refuses it and mode 0 connects, so
// the pin counts only where the mode says so. ConfirmNobodyToAsk shows that without a callback the
// answer is no.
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

// An accepted certificate holds for the client's later connections too. A different one on
// reconnecting is refused outright, since the user's yes was given for the first.
TEST_F(ExtFtpTest, ReconnectToAnotherCertificateIsRefusedWithoutAsking)
{
    int port = StartPy(true);
    ASSERT_GT(port, 0);
    TFtpConnectParams p = Params(port, 2);
    p.CertVerify = 1;
    auto ftp = Client(p);
    int asked = 0;
    // Says yes to everything, so a second question would let the connection through. The refusal
    // below can then come only from comparing the certificates.
    ftp->OnConfirmCert = [&](const TCerticateInfo&) { return ++asked, true; };
    ASSERT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
    FServer.Stop();
    // Removes the first session's commands, so that the search for USER at the end covers the
    // second server alone.
    QFile::remove(FCmdLog);
    // The name "other" makes a new key and certificate. The new server has its own port, which is
    // set on the client before it reconnects.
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
    // Has to be checked before the second client connects, because both sessions go into the same
    // command log and the second one does log in.
    EXPECT_FALSE(Commands().contains(u"USER"_s));
    // "If available" goes on in clear when the server has no TLS.
    auto optional = Client(Params(port, 1));
    ASSERT_TRUE(optional->DoConnect(1, true)) << Str(optional->IndyError());
    EXPECT_FALSE(optional->IsSecure());
    RoundTrip(*optional, u"clear.bin"_s, FRoot + u"/clear.bin"_s);
}

// ---- hostile servers ----

struct THostileCase
{
    // Each case pairs one kind of endless answer with the limit that has to stop it.
    const char* Name;
    // Command and kind of flood, joined by an equals sign: "STAT=lines" answers STAT with lines
    // that never end.
    const char* Flood; // the switch "--flood"
    bool Listing; // the flooded command is the listing, else STAT
    // In milliseconds. The cases ended by size use 60000 so that the deadline does not come first,
    // while the trickling reply uses 1500 because it would take very long to reach a size limit.
    int ReadTimeout;
    const char* Text; // in the stored error
};

void PrintTo(const THostileCase& c, std::ostream* os)
{
    *os << c.Name;
}

class ExtFtpHostile : public ExtFtpTest, public ::testing::WithParamInterface<THostileCase>
{
};

// A reply or a listing without end is a failed command, by its deadline or its size, and the
// protocol log stays small; the client goes on with a new connection.
TEST_P(ExtFtpHostile, EndlessRepliesAndListingsFailTheCommand)
{
    const THostileCase& c = GetParam();
    // The server is started directly, since StartPy can pass on a fault but not this switch.
    const int port = FServer.Start(
        Python, PyServerArgs(Password) << u"--flood"_s << QString::fromLatin1(c.Flood));
    ASSERT_GT(port, 0);
    TFtpConnectParams p = Params(port);
    p.ResponseTimeOut = c.ReadTimeout;
    auto ftp = Client(p);
    ASSERT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
    if (c.Listing)
        EXPECT_FALSE(ftp->GetFileList());
    else
        EXPECT_EQ(ftp->SendCmd(u"STAT"_s), 0);
    // Kept in a variable, because a second call would no longer return the stored error.
    const QString error = ftp->IndyError();
    EXPECT_TRUE(error.contains(QString::fromLatin1(c.Text))) << Str(error);
    // The flood must not be copied into the log in full, or a server could fill the disk through
    // it.
    EXPECT_LT(QFileInfo(FProtoLog).size(), 4 * 1024 * 1024);
    EXPECT_EQ(ftp->CurrentDir(), u"/"_s);
    // The broken connection is not used again.
    QBuffer source;
    // The rest of the flood may still be waiting on the old connection and would be read as the
    // reply to the upload. Success here means that the client connected anew by itself.
    source.setData("after");
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    ASSERT_EQ(ftp->Flush(source, u"after.txt"_s, false), 0) << Str(ftp->IndyError());
    EXPECT_TRUE(ReadAll(FRoot + u"/after.txt"_s) == "after");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtFtpHostile,
    ::testing::Values(THostileCase {"EndlessReply", "STAT=lines", false, 60000, "Reply too long."},
                      THostileCase {"EndlessLine", "STAT=line", false, 60000,
                                    "Reply line too long."},
                      THostileCase {"TricklingReply", "STAT=slow", false, 1500, "Read timed out."},
                      THostileCase {"EndlessListing", "MLSD=listing", true, 60000,
                                    "Directory listing too long."}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TLateCase
{
    const char* Name;
    // The command and its delay in seconds: "MKD=1.5" holds back the reply to MKD. A number after
    // a colon picks one occurrence, so "CWD:3=1.5" delays the third CWD.
    const char* Late; // the switch "--late"
};

void PrintTo(const TLateCase& c, std::ostream* os)
{
    *os << c.Name;
}

// Runs the same sequence of changes in each case, with a different command's reply delayed.
class ExtFtpLateReply : public ExtFtpTest, public ::testing::WithParamInterface<TLateCase>
{
};

// A command carried out but answered after the time-out: the connection is made anew, so the
// late reply never answers the next command, and a change that went through counts as done.
TEST_P(ExtFtpLateReply, IsNeverTakenForTheNextCommandsReply)
{
    WriteFile(FRoot + u"/a.txt"_s, "a");
    QDir().mkpath(FRoot + u"/start"_s);
    const int port = FServer.Start(
        Python, PyServerArgs(Password) << u"--late"_s << QString::fromLatin1(GetParam().Late));
    ASSERT_GT(port, 0);
    TFtpConnectParams p = Params(port);
    // One second, shorter than the delay of 1.5 seconds, so the client gives up while the server
    // has already carried out the command.
    p.ResponseTimeOut = 1000;
    auto ftp = Client(p);
    ASSERT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
    // Moving to /start and back uses up the first directory changes, so that the numbered CWD of
    // the first case falls behind them.
    ASSERT_TRUE(ftp->ChangeToDir(u"/start"_s));
    ASSERT_TRUE(ftp->ChangeToDir(u"/"_s));

    // When the reply to MKD is late, the folder exists by the time the client is connected again.
    // Sending MKD once more would fail, so the client has to recognize that its change went
    // through.
    EXPECT_EQ(ftp->ChangeToNewDir(u"fresh"_s), 1) << Str(ftp->IndyError());
    EXPECT_EQ(ftp->CurrentDir(), u"/fresh"_s);
    QString dir;
    // CurrentDir is what the client remembers, while this asks the server. A late reply still
    // waiting would be taken for the answer here, and the two would differ.
    EXPECT_TRUE(ftp->ReadCurrentDir(dir)) << Str(ftp->IndyError());
    EXPECT_EQ(dir, u"/fresh"_s);
    ASSERT_TRUE(ftp->ChangeToDir(u"/"_s)) << Str(ftp->IndyError());
    // After a late RNTO a.txt is already gone, so a plain repetition would fail although the
    // rename was done. The deletion that follows has the same trap.
    EXPECT_TRUE(ftp->RenameFile(u"a.txt"_s, u"b.txt"_s, true)) << Str(ftp->IndyError());
    EXPECT_TRUE(ftp->DeleteFile(u"b.txt"_s, true)) << Str(ftp->IndyError());
    // The server's disk decides: both files are dealt with, and "fresh" was made exactly once
    // beside "start".
    EXPECT_EQ(QDir(FRoot).entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(FRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList {u"fresh"_s, u"start"_s}));
    // Shows that the delay really struck. Without a reconnect the test would have passed on
    // undisturbed commands.
    EXPECT_TRUE(QString::fromUtf8(ReadAll(FProtoLog)).contains(u"Trying to reconnect"_s));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtFtpLateReply,
                         ::testing::Values(TLateCase {"Cwd", "CWD:3=1.5"},
                                           TLateCase {"Mkd", "MKD=1.5"},
                                           TLateCase {"Rnto", "RNTO=1.5"},
                                           TLateCase {"Dele", "DELE=1.5"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// In active mode the data connection is taken only from the server the control connection
// reached: a connection from another address that comes first is dropped unread.
TEST_P(ExtFtpDataModes, ActiveDataConnectionOnlyFromTheServer)
{
    // In passive mode the client opens the data connections itself, so no stranger can get in
    // ahead of the server.
    if (GetParam().Passive)
        GTEST_SKIP() << "the client listens only in active mode";
    const QByteArray payload = RandomBytes(100000);
    WriteFile(FRoot + u"/real.bin"_s, payload);
    const int port = FServer.Start(Python, PyServerArgs(Password) << u"--intrude"_s);
    ASSERT_GT(port, 0);
    TFtpConnectParams p = Params(port);
    p.Passive = false;
    p.UseExts = GetParam().UseExts;
    auto ftp = Client(p);
    ASSERT_TRUE(ftp->DoConnect(1, true)) << Str(ftp->IndyError());
    QBuffer dest;
    ASSERT_TRUE(dest.open(QIODevice::ReadWrite));
    ASSERT_EQ(ftp->Fill(u"real.bin"_s, dest), 0) << Str(ftp->IndyError());
    // The first 20 bytes are printed on failure, which is enough to see whether they came from the
    // file or from the other connection.
    EXPECT_TRUE(dest.data() == payload) << dest.data().left(20).toStdString();
    // A listing comes over a data connection of its own and needs the same check of the sender as
    // a download.
    ASSERT_TRUE(ftp->GetFileList()) << Str(ftp->IndyError());
    EXPECT_EQ(ftp->FileList().Names(), QStringList {u"real.bin"_s});
}

// ---- vsftpd: TLS session reuse required on data connections, implicit TLS ----

class ExtFtpVsftpd : public ExtFtpTest
{
protected:
    // Replaces the inherited preparation without calling it, so the folder and log paths used here
    // are set here. There is no command log in these tests, and they look at the client's protocol
    // log instead.
    void SetUp() override
    {
        if (TVsftpd::Program().isEmpty())
            GTEST_SKIP() << "vsftpd is not installed (tools/setup installs it)";
        ASSERT_TRUE(FTmp.isValid());
        FRoot = FTmp.filePath(u"anon"_s);
        // Both folders have to be made before the permissions are set, because nothing can be
        // created in the root once it is read-only. The temporary folder is opened up as well,
        // since it is private to its owner at first and the server may run as another user.
        QDir().mkpath(FRoot + u"/up"_s);
        // The anonymous root must not be writable; uploads go into a writable folder in it.
        ::chmod(QFile::encodeName(FRoot).constData(), 0555);
        ::chmod(QFile::encodeName(FRoot + u"/up"_s).constData(), 0777);
        ::chmod(QFile::encodeName(FTmp.path()).constData(), 0755);
        FProtoLog = FTmp.filePath(u"QvFtp.log"_s);
    }

    // The certificate is copied only after the start, so that FCert matches the running server for
    // the pin.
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
        // Implicit TLS is mode 3, where the handshake comes before any FTP command. Explicit TLS
        // is mode 2, where the client asks for it on a plain connection.
        TFtpConnectParams p = Params(port, implicitTls ? 3 : 2);
        p.Username = u"anonymous"_s;
        p.CertVerify = 2;
        p.Fingerprint = FCert.Md5();
        auto ftp = Client(p);
        ASSERT_TRUE(ftp->DoConnect(1, true))
            << Str(ftp->IndyError()) << ReadIfExists(FTmp.filePath(u"vsftpd.log"_s)).toStdString();
        EXPECT_TRUE(ftp->IsSecure());
        // The root is read-only, so the upload has to happen in "up". The relative name given to
        // RoundTrip then matches the path under FRoot/up.
        ASSERT_TRUE(ftp->ChangeToDir(u"up"_s)) << Str(ftp->IndyError());
        RoundTrip(*ftp, u"vs.bin"_s, FRoot + u"/up/vs.bin"_s);
        const QString log = QString::fromUtf8(ReadAll(FProtoLog));
        // 522 is the reply to a data connection without the required session reuse. The client may
        // retry after a failure, so a successful transfer alone would not show that none was
        // refused.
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
