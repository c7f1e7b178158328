// A real SMTP server for tests (aiosmtpd), on 127.0.0.1 with an ephemeral port, started and
// stopped by the test: plain, STARTTLS or implicit TLS with a certificate made by openssl,
// AUTH LOGIN / PLAIN / CRAM-MD5 with one account, and scripted faults. Every message it
// accepts is saved as a file, which ParseMail reads with python's email package, so the test
// sees the message as an independent reader does. Header-only.
#pragma once

#include "CertTestUtils.h"
#include "FtpServers.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv::test {

using namespace Qt::StringLiterals;

// aiosmtpd as "python3 script --dir D [--tls none|starttls|implicit --cert C --key K]
// [--client-ca F] [--user U --password P] [--mechs "LOGIN PLAIN CRAM-MD5"] [--noauth]
// [--auth-tls-only] [--refuse ADDR]... [--drop WHAT] [--tls-max 1.1]": prints "PORT n" when
// it listens. Each accepted message is saved as D/mail-N.eml with its envelope in
// D/mail-N.json ("from", "rcpt", "tls", "auth" = the mechanism that logged in or null,
// "client_cert" = the common name of the client's certificate or null). D/events.jsonl gets
// one line per connection, TLS handshake and AUTH attempt ("event", "tls", "mechanism",
// "login", "ok"); D/wire.log every line the client sent outside the message data, as Python's
// repr of the bytes, prefixed "TLS " or "PLAIN " (AUTH exchanges included, so a test sees
// what a client gave away). --mechs: the mechanisms offered (default all three); --noauth:
// none, and no AUTH line in the EHLO reply; --auth-tls-only: AUTH offered only once TLS is
// up; --refuse: RCPT of that address answered 550; --drop: the connection is closed without
// a reply at the greeting (GREETING), at a command (EHLO, STARTTLS, AUTH, MAIL, RCPT, DATA)
// or after the message data (MESSAGE); --client-ca: a client certificate is asked for and
// checked against F; --tls-max: the newest TLS version the server speaks.
inline const char* const AioSmtpServerScript = R"PY(
import argparse, asyncio, base64, hmac, hashlib, json, os, ssl, sys, time
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, MISSING

ap = argparse.ArgumentParser()
ap.add_argument('--dir'); ap.add_argument('--tls', default='none')
ap.add_argument('--cert'); ap.add_argument('--key'); ap.add_argument('--client-ca')
ap.add_argument('--user', default='tester'); ap.add_argument('--password', default='')
ap.add_argument('--mechs', default='LOGIN PLAIN CRAM-MD5')
ap.add_argument('--noauth', action='store_true'); ap.add_argument('--auth-tls-only', action='store_true')
ap.add_argument('--refuse', action='append', default=[]); ap.add_argument('--drop', default='')
ap.add_argument('--tls-max', default='')
a = ap.parse_args()
refused = {r.lower() for r in a.refuse}
offered = [] if a.noauth else a.mechs.split()
counter = [0]

def event(**kw):
    with open(os.path.join(a.dir, 'events.jsonl'), 'a') as f:
        f.write(json.dumps(kw) + '\n')

def tls_of(server):
    t = server.transport
    return t is not None and t.get_extra_info('ssl_object') is not None

def client_cert(server):
    t = server.transport
    obj = t.get_extra_info('ssl_object') if t is not None else None
    cert = obj.getpeercert() if obj is not None else None
    if not cert: return None
    for rdn in cert.get('subject', ()):
        for k, v in rdn:
            if k == 'commonName': return v
    return ''

def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login == a.user.encode()
          and auth_data.password == a.password.encode())
    event(event='auth', mechanism=mechanism, tls=tls_of(server), ok=ok,
          login=auth_data.login.decode('utf-8', 'replace') if isinstance(auth_data, LoginPassword) else None)
    if ok: session.mechanism = mechanism
    return AuthResult(success=ok, handled=False)

class Handler:
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        return [r for r in responses if not (a.noauth and r[4:].startswith('AUTH'))]

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in refused:
            return '550 5.1.1 <%s>: Recipient address rejected' % address
        envelope.rcpt_tos.append(address)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        counter[0] += 1
        base = os.path.join(a.dir, 'mail-%d' % counter[0])
        with open(base + '.json', 'w') as f:
            json.dump({'from': envelope.mail_from, 'rcpt': envelope.rcpt_tos,
                       'tls': tls_of(server), 'auth': getattr(session, 'mechanism', None),
                       'client_cert': client_cert(server)}, f)
        with open(base + '.eml.part', 'wb') as f:
            f.write(envelope.original_content)
        os.rename(base + '.eml.part', base + '.eml')
        return '250 OK queued as %d' % counter[0]

    async def auth_CRAM__MD5(self, server, args):
        challenge = ('<%d.%d@smtp.test>' % (os.getpid(), time.time_ns())).encode()
        answer = await server.challenge_auth(challenge)
        if answer is MISSING:
            return AuthResult(success=False, handled=True)
        login, _, digest = answer.decode('utf-8', 'replace').rpartition(' ')
        want = hmac.new(a.password.encode(), challenge, hashlib.md5).hexdigest()
        ok = login == a.user and hmac.compare_digest(digest, want)
        event(event='auth', mechanism='CRAM-MD5', tls=tls_of(server), ok=ok, login=login)
        if ok: server.session.mechanism = 'CRAM-MD5'
        return AuthResult(success=ok, handled=False)

class Server(SMTP):
    _wired = False
    _in_data = False
    _greeted = False

    def connection_made(self, transport):
        starttls = self.transport is not None
        super().connection_made(transport)
        if starttls:
            event(event='tls', tls=True, client_cert=client_cert(self))
            return
        event(event='connect', tls=tls_of(self))
        reader = self._reader
        until = reader.readuntil
        async def readuntil(separator=b'\n'):
            return self._got(await until(separator))
        reader.readuntil = readuntil

    def _drop(self):
        self.transport.abort()
        raise ConnectionResetError('dropped by the test')

    def _got(self, data):
        if self._in_data:
            if data == b'.\r\n':
                self._in_data = False
                if a.drop == 'MESSAGE': self._drop()
            return data
        with open(os.path.join(a.dir, 'wire.log'), 'a') as f:
            f.write(('TLS ' if tls_of(self) else 'PLAIN ') + repr(data) + '\n')
        verb = data.split(b' ', 1)[0].split(b':', 1)[0].strip().upper().decode('ascii', 'replace')
        if a.drop and verb == a.drop: self._drop()
        return data

    async def push(self, status):
        text = status if isinstance(status, str) else status.decode('ascii', 'replace')
        if not self._greeted:
            self._greeted = True
            if a.drop == 'GREETING':
                self.transport.abort(); return
        if text.startswith('354'): self._in_data = True
        await super().push(status)

def context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    if a.tls_max:
        ctx.set_ciphers('DEFAULT:@SECLEVEL=0')
        ctx.minimum_version = ssl.TLSVersion.MINIMUM_SUPPORTED
        ctx.maximum_version = {'1.0': ssl.TLSVersion.TLSv1, '1.1': ssl.TLSVersion.TLSv1_1,
                               '1.2': ssl.TLSVersion.TLSv1_2}[a.tls_max]
    if a.client_ca:
        ctx.verify_mode = ssl.CERT_OPTIONAL
        ctx.load_verify_locations(a.client_ca)
    return ctx

loop = asyncio.new_event_loop()
asyncio.set_event_loop(loop)
ctx = context() if a.tls != 'none' else None
excluded = [m for m in ('LOGIN', 'PLAIN', 'CRAM-MD5') if m not in offered]
def factory():
    return Server(Handler(), hostname='smtp.test', loop=loop,
                  tls_context=ctx if a.tls == 'starttls' else None,
                  auth_require_tls=a.auth_tls_only, authenticator=authenticator,
                  auth_exclude_mechanism=excluded)
try:
    server = loop.run_until_complete(loop.create_server(
        factory, '127.0.0.1', 0, ssl=ctx if a.tls == 'implicit' else None))
except OSError as e:
    print('NOBIND', e, flush=True); sys.exit(3)
print('PORT', server.sockets[0].getsockname()[1], flush=True)
loop.run_forever()
)PY";

// Reads a saved message with python's email package (the default policy: headers decoded,
// RFC 2047 words and RFC 2231 parameters undone) and prints what the test checks as JSON.
inline const char* const MailParserScript = R"PY(
import base64, email, json, sys
from email import policy
raw = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(raw, policy=policy.default)
def structure(p):
    if p.is_multipart():
        return p.get_content_type() + '(' + ','.join(structure(c) for c in p.iter_parts()) + ')'
    return p.get_content_type()
defects = []
parts = []
for p in msg.walk():
    defects += ['%s: %s' % (p.get_content_type(), type(d).__name__) for d in p.defects]
    for k, v in p.items():
        defects += ['%s: %s' % (k, type(d).__name__) for d in getattr(v, 'defects', ())]
    if p.is_multipart(): continue
    data = p.get_payload(decode=True) or b''
    text = None
    if p.get_content_maintype() == 'text':
        try: text = p.get_content().replace('\r\n', '\n')
        except Exception as e: defects.append('text: ' + repr(e))
    parts.append({'type': p.get_content_type(), 'content_type': p.get('Content-Type', ''),
                  'charset': p.get_content_charset(), 'cte': p.get('Content-Transfer-Encoding', ''),
                  'disposition': p.get_content_disposition(), 'filename': p.get_filename(),
                  'data': base64.b64encode(data).decode(), 'text': text})
headers = {}
addresses = {}
for k, v in msg.items():
    headers.setdefault(k.lower(), str(v))
    if hasattr(v, 'addresses'):
        addresses.setdefault(k.lower(), [[x.display_name, x.addr_spec] for x in v.addresses])
raw_headers = raw.split(b'\r\n\r\n', 1)[0].decode('ascii', 'replace')
print(json.dumps({'structure': structure(msg), 'headers': headers, 'addresses': addresses,
                  'raw_headers': raw_headers, 'parts': parts, 'defects': defects,
                  'eightbit_headers': any(b > 127 for b in raw.split(b'\r\n\r\n', 1)[0])}))
)PY";

struct TMailbox
{
    QString Name;
    QString Address;
    friend bool operator==(const TMailbox&, const TMailbox&) = default;
};

inline void PrintTo(const TMailbox& m, std::ostream* os)
{
    *os << '"' << m.Name.toStdString() << "\" <" << m.Address.toStdString() << '>';
}

// One leaf part of a received message.
struct TMailPart
{
    QString Type; // "text/plain", without parameters
    QString ContentType; // the whole header
    QString Charset;
    QString TransferEncoding;
    QString Disposition; // "attachment", "inline" or empty
    QString FileName; // decoded
    QByteArray Data; // the decoded bytes
    QString Text; // text parts: decoded with their charset, line ends as "\n"
};

// A message the server accepted, as python's email package reads it, with its envelope.
struct TReceivedMail
{
    QString File;
    // "multipart/mixed(multipart/alternative(text/plain,text/html),application/zip)"
    QString Structure;
    QList<TMailPart> Parts;
    // Problems the parser found in the message's form; a sound message has none.
    QStringList Defects;
    // The header block as it came, lines joined by CRLF.
    QString RawHeaders;
    bool EightBitHeaders = false;
    QString EnvelopeFrom;
    QStringList EnvelopeTo;
    bool Tls = false;
    QString AuthMechanism; // empty: the client did not log in
    QString ClientCert; // the common name of the client's certificate; empty: none
    QJsonObject Headers; // lower-case name: decoded value (first of that name)
    QJsonObject AddressHeaders;

    bool Has(const QString& name) const { return Headers.contains(name.toLower()); }
    QString Header(const QString& name) const { return Headers.value(name.toLower()).toString(); }
    QList<TMailbox> Addresses(const QString& name) const
    {
        QList<TMailbox> list;
        for (const QJsonValue& v : AddressHeaders.value(name.toLower()).toArray())
            list << TMailbox {v.toArray().at(0).toString(), v.toArray().at(1).toString()};
        return list;
    }
    // The attachment parts, in order.
    QList<TMailPart> Attachments() const
    {
        QList<TMailPart> list;
        for (const TMailPart& p : Parts)
            if (p.Disposition == u"attachment"_s)
                list << p;
        return list;
    }
};

// Reads the message file Eml (and its envelope beside it) with python's email package.
inline TReceivedMail ParseMail(const QString& eml)
{
    TReceivedMail mail;
    mail.File = eml;
    QTemporaryDir tmp;
    const QString script = tmp.filePath(u"parse.py"_s);
    WriteFile(script, MailParserScript);
    const QJsonObject o = QJsonDocument::fromJson(RunTool(Python, {script, eml})).object();
    mail.Structure = o.value(u"structure"_s).toString();
    mail.RawHeaders = o.value(u"raw_headers"_s).toString();
    mail.EightBitHeaders = o.value(u"eightbit_headers"_s).toBool();
    mail.Headers = o.value(u"headers"_s).toObject();
    mail.AddressHeaders = o.value(u"addresses"_s).toObject();
    for (const QJsonValue& d : o.value(u"defects"_s).toArray())
        mail.Defects << d.toString();
    for (const QJsonValue& v : o.value(u"parts"_s).toArray()) {
        const QJsonObject p = v.toObject();
        TMailPart part;
        part.Type = p.value(u"type"_s).toString();
        part.ContentType = p.value(u"content_type"_s).toString();
        part.Charset = p.value(u"charset"_s).toString();
        part.TransferEncoding = p.value(u"cte"_s).toString();
        part.Disposition = p.value(u"disposition"_s).toString();
        part.FileName = p.value(u"filename"_s).toString();
        part.Data = QByteArray::fromBase64(p.value(u"data"_s).toString().toLatin1());
        part.Text = p.value(u"text"_s).toString();
        mail.Parts << part;
    }
    QString json = eml;
    json.replace(u".eml"_s, u".json"_s);
    const QJsonObject env = QJsonDocument::fromJson(ReadAll(json)).object();
    mail.EnvelopeFrom = env.value(u"from"_s).toString();
    for (const QJsonValue& r : env.value(u"rcpt"_s).toArray())
        mail.EnvelopeTo << r.toString();
    mail.Tls = env.value(u"tls"_s).toBool();
    mail.AuthMechanism = env.value(u"auth"_s).toString();
    mail.ClientCert = env.value(u"client_cert"_s).toString();
    return mail;
}

enum TSmtpTls { smtpPlain, smtpStartTls, smtpImplicit };

// How the server of AioSmtpServerScript is started.
struct TSmtpServerOptions
{
    TSmtpTls Tls = smtpPlain;
    // The one account; logins are possible only with a password.
    QString User = u"tester"_s;
    QString Password;
    QStringList Mechanisms {u"LOGIN"_s, u"PLAIN"_s, u"CRAM-MD5"_s};
    bool NoAuth = false;
    bool AuthTlsOnly = false;
    QStringList Refuse;
    // GREETING, EHLO, STARTTLS, AUTH, MAIL, RCPT, DATA or MESSAGE.
    QString Drop;
    // The server's certificate: subject and further "openssl req" arguments. 127.0.0.1 as the
    // subject's name and an IP entry, so that it names the server the tests connect to.
    QString CertSubject = u"/CN=127.0.0.1"_s;
    QStringList CertExtra {u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s};
    // A client certificate is asked for and checked against this file.
    QString ClientCa;
    // "1.0", "1.1" or "1.2": the newest TLS version the server speaks.
    QString TlsMax;
};

// The server of one test in a scratch folder of its own: its certificate (made with
// openssl when TLS is on), the saved messages and its logs. Skips the test when aiosmtpd is
// missing. Started again, it starts afresh: new certificate, no messages.
class TSmtpServer
{
public:
    // The port; 0 (and a failure or skip) when it did not start.
    int Start(const TSmtpServerOptions& options = {})
    {
        if (!HavePython("aiosmtpd")) {
            [] { GTEST_SKIP() << "python3-aiosmtpd is not installed (tools/setup installs it)"; }();
            return 0;
        }
        EXPECT_TRUE(FTmp.isValid());
        // A server started again begins with no messages and empty logs.
        FServer.Stop();
        Dir = FTmp.filePath(u"smtp"_s);
        QDir(Dir).removeRecursively();
        QDir().mkpath(Dir);
        const QString script = FTmp.filePath(u"smtpserver.py"_s);
        WriteFile(script, AioSmtpServerScript);
        QStringList args {script, u"--dir"_s, Dir, u"--user"_s, options.User};
        if (!options.Password.isEmpty())
            args << u"--password"_s << options.Password;
        args << u"--mechs"_s << options.Mechanisms.join(u' ');
        if (options.NoAuth)
            args << u"--noauth"_s;
        if (options.AuthTlsOnly)
            args << u"--auth-tls-only"_s;
        for (const QString& r : options.Refuse)
            args << u"--refuse"_s << r;
        if (!options.Drop.isEmpty())
            args << u"--drop"_s << options.Drop;
        if (options.Tls != smtpPlain) {
            Cert = MakeCertificate(FTmp.path(), u"smtp"_s, options.CertSubject, 30,
                                   options.CertExtra);
            args << u"--tls"_s << (options.Tls == smtpStartTls ? u"starttls"_s : u"implicit"_s)
                 << u"--cert"_s << Cert.PemFile << u"--key"_s << FTmp.filePath(u"smtp.key"_s);
        }
        if (!options.ClientCa.isEmpty())
            args << u"--client-ca"_s << options.ClientCa;
        if (!options.TlsMax.isEmpty())
            args << u"--tls-max"_s << options.TlsMax;
        Port = FServer.Start(Python, args);
        return Port;
    }
    void Stop() { FServer.Stop(); }

    // The saved messages, oldest first.
    QStringList MessageFiles() const
    {
        QStringList files;
        for (int n = 1; QFile::exists(MessageFile(n)); ++n)
            files << MessageFile(n);
        return files;
    }
    QString MessageFile(int n) const { return Dir + u"/mail-%1.eml"_s.arg(n); }
    // The N-th saved message (1 = the first), read by python's email package.
    TReceivedMail Mail(int n = 1) const
    {
        EXPECT_TRUE(QFile::exists(MessageFile(n))) << "no message " << n << " in " << Str(Dir);
        return ParseMail(MessageFile(n));
    }
    // The lines the client sent outside the message data (AUTH exchanges included).
    QString WireLog() const { return QString::fromUtf8(ReadIfExists(Dir + u"/wire.log"_s)); }
    // Connections, handshakes and AUTH attempts, one JSON object each.
    QList<QJsonObject> Events() const
    {
        QList<QJsonObject> list;
        for (const QByteArray& line : ReadIfExists(Dir + u"/events.jsonl"_s).split('\n'))
            if (!line.isEmpty())
                list << QJsonDocument::fromJson(line).object();
        return list;
    }
    QList<QJsonObject> AuthEvents() const
    {
        QList<QJsonObject> list;
        for (const QJsonObject& e : Events())
            if (e.value(u"event"_s).toString() == u"auth"_s)
                list << e;
        return list;
    }
    // A scratch folder beside the server's, removed with it.
    QString ScratchDir() const { return FTmp.path(); }

    int Port = 0;
    QString Dir;
    TTestCertificate Cert;

private:
    QTemporaryDir FTmp;
    TServer FServer;
};

// A port on 127.0.0.1 where nothing listens, for a server that cannot be reached.
inline int ClosedPort()
{
    return FreePort();
}

} // namespace qv::test
