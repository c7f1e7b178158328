// A real HTTPS server for tests (python's http.server over its ssl module) and a small HTTP
// proxy with basic authentication that tunnels CONNECT requests, both on 127.0.0.1 with
// ephemeral ports, started and stopped by the test. The server's certificate is made by openssl
// and names 127.0.0.1; a test trusts it through a root file of its own. Header-only.
#pragma once

#include "CertTestUtils.h"
#include "FtpServers.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QTemporaryDir>

namespace qv::test {

using namespace Qt::StringLiterals;

// "python3 script --root R --cert C --key K --log L [--tls-max 1.1] [--client-ca F]": serves
// the files below R (a missing one gives 404), one line per request in L ("GET /path", with
// --client-ca " client=" and the common name of the client's certificate checked against F, or
// "-" when none came); prints "PORT n".
inline const char* const HttpsServerScript = R"PY(
import argparse, functools, http.server, ssl, sys
ap = argparse.ArgumentParser()
ap.add_argument('--root'); ap.add_argument('--cert'); ap.add_argument('--key')
ap.add_argument('--log'); ap.add_argument('--tls-max', default='')
ap.add_argument('--client-ca', default='')
a = ap.parse_args()

def client(handler):
    cert = handler.connection.getpeercert()
    for rdn in (cert or {}).get('subject', ()):
        for k, v in rdn:
            if k == 'commonName': return v
    return '-'

class H(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args): pass
    def do_GET(self):
        extra = ' client=' + client(self) if a.client_ca else ''
        with open(a.log, 'a') as f: f.write('GET %s%s\n' % (self.path, extra))
        super().do_GET()

ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(a.cert, a.key)
if a.tls_max:
    ctx.set_ciphers('DEFAULT:@SECLEVEL=0')
    ctx.minimum_version = ssl.TLSVersion.MINIMUM_SUPPORTED
    ctx.maximum_version = {'1.0': ssl.TLSVersion.TLSv1, '1.1': ssl.TLSVersion.TLSv1_1}[a.tls_max]
if a.client_ca:
    ctx.verify_mode = ssl.CERT_OPTIONAL
    ctx.load_verify_locations(a.client_ca)
try:
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(H, directory=a.root))
except OSError as e:
    print('NOBIND', e, flush=True); sys.exit(3)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
print('PORT', server.server_address[1], flush=True)
server.serve_forever()
)PY";

// "python3 script --log L --user U --password P": an HTTP proxy that answers only CONNECT to
// 127.0.0.1, after basic authentication (407 otherwise); one line per request in L:
// "CONNECT host:port auth=ok|missing|wrong"; prints "PORT n".
inline const char* const ProxyServerScript = R"PY(
import argparse, base64, select, socket, socketserver, sys
ap = argparse.ArgumentParser()
ap.add_argument('--log'); ap.add_argument('--user'); ap.add_argument('--password')
a = ap.parse_args()
want = base64.b64encode(('%s:%s' % (a.user, a.password)).encode()).decode()

class H(socketserver.StreamRequestHandler):
    def handle(self):
        line = self.rfile.readline().decode('latin-1').strip()
        headers = {}
        while True:
            h = self.rfile.readline().decode('latin-1')
            if h in ('\r\n', '\n', ''): break
            k, _, v = h.partition(':')
            headers[k.strip().lower()] = v.strip()
        parts = line.split()
        auth = headers.get('proxy-authorization', '')
        state = 'missing' if not auth else ('ok' if auth == 'Basic ' + want else 'wrong')
        with open(a.log, 'a') as f: f.write('%s %s auth=%s\n' % (parts[0] if parts else '', parts[1] if len(parts) > 1 else '', state))
        if len(parts) < 2 or parts[0] != 'CONNECT':
            self.wfile.write(b'HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n'); return
        if state != 'ok':
            self.wfile.write(b'HTTP/1.1 407 Proxy Authentication Required\r\n'
                             b'Proxy-Authenticate: Basic realm="test"\r\nContent-Length: 0\r\n\r\n'); return
        host, _, port = parts[1].rpartition(':')
        if host not in ('127.0.0.1', 'localhost'):
            self.wfile.write(b'HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n'); return
        up = socket.create_connection(('127.0.0.1', int(port)))
        self.wfile.write(b'HTTP/1.1 200 Connection established\r\n\r\n'); self.wfile.flush()
        me = self.connection
        try:
            while True:
                r, _, _ = select.select([me, up], [], [], 30)
                if not r: break
                for s in r:
                    data = s.recv(65536)
                    if not data: return
                    (up if s is me else me).sendall(data)
        finally:
            up.close()

class S(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
try:
    server = S(('127.0.0.1', 0), H)
except OSError as e:
    print('NOBIND', e, flush=True); sys.exit(3)
print('PORT', server.server_address[1], flush=True)
server.serve_forever()
)PY";

// The HTTPS server of one test in a scratch folder of its own: Root holds what it serves, Cert
// its certificate (subject and "openssl req" extras as given; by default it names 127.0.0.1).
class THttpsServer
{
public:
    THttpsServer()
    {
        Root = FTmp.filePath(u"www"_s);
        QDir().mkpath(Root);
    }
    // The port; 0 when it did not start.
    int Start(const QString& subject = u"/CN=127.0.0.1"_s,
              const QStringList& extra = {u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s},
              const QString& tlsMax = QString(), const QString& clientCa = QString())
    {
        FServer.Stop();
        Cert = MakeCertificate(FTmp.path(), u"https"_s, subject, 30, extra);
        const QString script = FTmp.filePath(u"https.py"_s);
        WriteFile(script, HttpsServerScript);
        QStringList args {script,
                          u"--root"_s,
                          Root,
                          u"--cert"_s,
                          Cert.PemFile,
                          u"--key"_s,
                          FTmp.filePath(u"https.key"_s),
                          u"--log"_s,
                          LogFile()};
        if (!tlsMax.isEmpty())
            args << u"--tls-max"_s << tlsMax;
        if (!clientCa.isEmpty())
            args << u"--client-ca"_s << clientCa;
        Port = FServer.Start(Python, args);
        return Port;
    }
    void Stop() { FServer.Stop(); }
    // A file the server serves, at Path below its root ("qarvon/download/x.ver").
    void Put(const QString& path, const QByteArray& content) const
    {
        const QString file = Root + u'/' + path;
        QDir().mkpath(QFileInfo(file).absolutePath());
        WriteFile(file, content);
    }
    // "https://127.0.0.1:port/" + Path.
    QString Url(const QString& path = QString()) const
    {
        return u"https://127.0.0.1:%1/"_s.arg(Port) + path;
    }
    QString LogFile() const { return FTmp.filePath(u"requests.log"_s); }
    QStringList Requests() const
    {
        return QString::fromUtf8(ReadIfExists(LogFile())).split(u'\n', Qt::SkipEmptyParts);
    }

    QString Root;
    int Port = 0;
    TTestCertificate Cert;

private:
    QTemporaryDir FTmp;
    TServer FServer;
};

// The proxy of ProxyServerScript with its one account.
class TProxyServer
{
public:
    int Start(const QString& user, const QString& password)
    {
        const QString script = FTmp.filePath(u"proxy.py"_s);
        WriteFile(script, ProxyServerScript);
        Port = FServer.Start(
            Python, {script, u"--log"_s, LogFile(), u"--user"_s, user, u"--password"_s, password});
        return Port;
    }
    QString LogFile() const { return FTmp.filePath(u"proxy.log"_s); }
    QStringList Requests() const
    {
        return QString::fromUtf8(ReadIfExists(LogFile())).split(u'\n', Qt::SkipEmptyParts);
    }

    int Port = 0;

private:
    QTemporaryDir FTmp;
    TServer FServer;
};

} // namespace qv::test
