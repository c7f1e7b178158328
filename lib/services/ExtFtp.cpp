#include "services/ExtFtp.h"

#include "files/CertUtils.h"
#include "platform/CodePage.h"
#include "services/FtpList.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <iterator>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Rounds of reconnect-and-retry around one operation before its failure stands: a server that
// drops every attempt must not hold a run for ever.
constexpr int MaxRetryRounds = 3;
constexpr int RetryPauseMs = 200;
constexpr int KeepAliveIdleMs = 30000;
constexpr int KeepAliveIntervalMs = 10000;
// QUIT is a courtesy: a server that does not answer it soon is left.
constexpr int QuitTimeoutMs = 3000;
// What a server may send in answer to one command, and in one listing; more is a broken or
// hostile server (a folder of a million and a half entries with every MLSD fact still lists).
constexpr qsizetype MaxReplyLineSize = 64 * 1024;
constexpr qsizetype MaxReplySize = 1024 * 1024;
constexpr qsizetype MaxListingSize = 256 * 1024 * 1024;
// The block of a stream transfer, and so the step of its work events: small enough that the
// first event (where a cancel is seen) comes before a server that refuses the data has closed
// the connection.
constexpr int TransferBlockSize = 1 << 16;

const QString CertError = u"Error verifying server certificate"_s;

QString FingerprintOf(X509* cert)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!X509_digest(cert, EVP_md5(), md, &len))
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), int(len)).toHex(':'));
}

// How each proxy type reaches the server: whether the proxy wants its own login first, the
// command that then names the server, and the forms of USER, PASS and (when the server asks for
// it) ACCT. In the forms %u is the user, %p the password, %h the server (with ":port" when that
// is not 21), %U the proxy's user and %P the proxy's password.
struct TProxyLogin
{
    bool ProxyLogin;
    QStringView HostCommand;
    QStringView User;
    QStringView Pass;
    QStringView Acct;
};

constexpr TProxyLogin ProxyLogins[] = {
    /* fpcmNone */ {false, {}, u"%u", u"%p", {}},
    /* fpcmUserSite */ {false, {}, u"%u@%h", u"%p", {}},
    /* fpcmSite */ {true, u"SITE", u"%u", u"%p", {}},
    /* fpcmOpen */ {true, u"OPEN", u"%u", u"%p", {}},
    /* fpcmUserPass */ {false, {}, u"%u@%U@%h", u"%p@%P", {}},
    /* fpcmTransparent */ {true, {}, u"%u", u"%p", {}},
    /* fpcmHttpProxyWithFtp */ {false, {}, u"%u@%h %U", u"%p", u"%P"},
};
static_assert(std::size(ProxyLogins) == fpcmHttpProxyWithFtp + 1);

// Form with its placeholders filled in one pass: the values are never read as forms themselves.
QString ExpandLoginForm(QStringView form, const QString& user, const QString& pass,
                        const QString& host, const QString& proxyUser, const QString& proxyPass)
{
    QString r;
    for (qsizetype i = 0; i < form.size(); ++i) {
        if (form[i] != u'%' || i + 1 == form.size()) {
            r += form[i];
            continue;
        }
        switch (form[++i].unicode()) {
        case u'u':
            r += user;
            break;
        case u'p':
            r += pass;
            break;
        case u'h':
            r += host;
            break;
        case u'U':
            r += proxyUser;
            break;
        case u'P':
            r += proxyPass;
            break;
        default:
            r += u'%';
            r += form[i];
        }
    }
    return r;
}

QString CleanErrorText(const QString& text)
{
    QString s = text;
    s.remove(u'\r');
    s.remove(u'\n');
    return s.trimmed();
}

} // namespace

TExtFtp::TExtFtp(const QString& path, const QString& root, const QString& cert, const QString& key,
                 const TSecretText& pwd)
    : FKeyPassword(pwd)
{
    FCertInfo.ValidUntil = DateTimeFromQDateTime(QDateTime::currentDateTime());
    InitContext(path, root, cert, key);
}

TExtFtp::TExtFtp()
    : TExtFtp(QString(), QString(), QString(), QString(), TSecretText())
{
}

TExtFtp::~TExtFtp()
{
    FControl.Close();
    if (FContext)
        SSL_CTX_free(FContext);
}

void TExtFtp::InitContext(const QString& path, const QString& root, const QString& cert,
                          const QString& key)
{
    ERR_clear_error();
    FContext = SSL_CTX_new(TLS_client_method());
    if (!FContext) {
        ERR_clear_error();
        return;
    }
    SSL_CTX_set_min_proto_version(FContext, TLS1_2_VERSION);
    // Data connections resume the control connection's session, and servers that insist on it
    // check every data connection: a TLS 1.3 ticket serves only one resumption, a TLS 1.2
    // session any number.
    SSL_CTX_set_max_proto_version(FContext, TLS1_2_VERSION);
    SSL_CTX_set_session_cache_mode(FContext, SSL_SESS_CACHE_CLIENT);
    SSL_CTX_set_app_data(FContext, this);
    SSL_CTX_set_default_verify_paths(FContext);
    SSL_CTX_set_verify(FContext, SSL_VERIFY_PEER, &TExtFtp::VerifyCallback);
    SSL_CTX_set_default_passwd_cb(FContext, &TExtFtp::PasswordCallback);
    SSL_CTX_set_default_passwd_cb_userdata(FContext, this);
    const QString dir = path.isEmpty() || path.endsWith(u'/') ? path : path + u'/';
    if (!root.isEmpty() && QFileInfo::exists(dir + root))
        SSL_CTX_load_verify_locations(FContext, QFile::encodeName(dir + root).constData(), nullptr);
    // The client certificate is the user's own: sent only when the user installed both files.
    if (!cert.isEmpty() && !key.isEmpty() && QFileInfo::exists(dir + cert)
        && QFileInfo::exists(dir + key)) {
        if (SSL_CTX_use_certificate_chain_file(FContext, QFile::encodeName(dir + cert).constData())
                != 1
            || SSL_CTX_use_PrivateKey_file(FContext, QFile::encodeName(dir + key).constData(),
                                           SSL_FILETYPE_PEM)
                != 1) {
            FClientCertError = TlsErrorText(u"The client certificate could not be loaded"_s);
            // Neither half of a broken pair is offered.
            SSL_CTX_use_certificate(FContext, nullptr);
        }
    }
    ERR_clear_error();
    FCanUseTls = true;
}

int TExtFtp::PasswordCallback(char* buf, int size, int, void* userdata)
{
    auto* self = static_cast<TExtFtp*>(userdata);
    QString pwd = self->FKeyPassword.Reveal();
    if (self->OnSSLPassword)
        self->OnSSLPassword(pwd);
    QByteArray bytes = pwd.toUtf8();
    const int n = int(qMin<qsizetype>(bytes.size(), size));
    std::memcpy(buf, bytes.constData(), size_t(n));
    bytes.fill('\0');
    pwd.fill(QChar(0));
    return n;
}

int TExtFtp::VerifyCallback(int preverifyOk, X509_STORE_CTX* store)
{
    SSL* ssl = static_cast<SSL*>(
        X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = static_cast<TExtFtp*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    // Confirmed and pinned certificates are judged by themselves, whoever signed them; the
    // authorities' mode judges the chain.
    if (X509_STORE_CTX_get_error_depth(store) > 0)
        return self->VerifyPeerMode == pvAuthorities ? preverifyOk : 1;
    // OpenSSL calls again for every flaw it finds in the same certificate: it is judged (and
    // the user asked) once per handshake.
    if (self->FVerdict < 0)
        self->FVerdict
            = self->JudgeCertificate(X509_STORE_CTX_get_current_cert(store), preverifyOk) ? 1 : 0;
    else if (self->VerifyPeerMode == pvAuthorities && !preverifyOk)
        self->FVerdict = 0;
    if (self->FVerdict == 0)
        self->FCertRejected = true;
    return self->FVerdict;
}

bool TExtFtp::JudgeCertificate(X509* cert, bool preverifyOk)
{
    const QString fingerprint = FingerprintOf(cert);
    // A data connection must reach the server the control connection was judged for.
    if (FDataHandshake)
        return fingerprint.compare(FFingerprint, Qt::CaseInsensitive) == 0;
    FFingerprint = fingerprint;
    FCertInfo = TCerticateInfo();
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert, &der);
    if (len > 0) {
        ReadCertificateInfo(QByteArray(reinterpret_cast<const char*>(der), len), FCertInfo);
        OPENSSL_free(der);
    }
    FCertInfo.Server = ServerName();
    // The one rendering of the fingerprint, whoever reads it: the confirmation shows what the
    // task then stores and compares.
    FCertInfo.Fingerprint = fingerprint;
    bool accepted;
    if (VerifyPeerMode == pvAuthorities)
        accepted = preverifyOk;
    else if (VerifyPeerMode <= pvNone)
        // The user chose to trust any server; the callers log that as a warning.
        accepted = true;
    else if (!FVerifying && !FAcceptedFingerprint.isEmpty())
        accepted = fingerprint.compare(FAcceptedFingerprint, Qt::CaseInsensitive) == 0;
    else if (VerifyPeerMode == 2)
        accepted = !PeerFingerprint.isEmpty()
            && fingerprint.compare(PeerFingerprint.trimmed(), Qt::CaseInsensitive) == 0;
    else
        // Nobody can be asked on a reconnect, nor without a callback: refused.
        accepted = FVerifying && OnConfirmCert && OnConfirmCert(FCertInfo);
    if (accepted && (VerifyPeerMode == pvConfirm || VerifyPeerMode == pvFingerprint))
        FAcceptedFingerprint = fingerprint;
    return accepted;
}

void TExtFtp::SetSecureTransfer(int mode)
{
    FRequestedMode = mode;
    FSecureMode = FCanUseTls && mode > 0 ? mode : 0;
}

void TExtFtp::SetParams(const TFtpConnectParams& ftpPar)
{
    SetSecureTransfer(ftpPar.SecureMode);
    Host = ftpPar.Host;
    Port = ftpPar.Port;
    Passive = ftpPar.Passive;
    ForceUtf8 = ftpPar.ForceUtf8;
    FUseKeepAlive = ftpPar.KeepAlive;
    UseIPv6 = ftpPar.UseIPv6;
    UseOpts = ftpPar.UseOpts;
    UseExts = ftpPar.UseExts;
    UseHost = ftpPar.UseHost;
    Username = ftpPar.Username;
    Password = ftpPar.Password;
    VerifyPeerMode = ftpPar.CertVerify;
    PeerFingerprint = ftpPar.Fingerprint;
    FWriteLog = ftpPar.WriteLog;
    CaseMode = ftpPar.CaseMode;
    UseQuotes = ftpPar.Quotes;
    ReplaceChars = ftpPar.InvalidChars;
    TimeOffset = ftpPar.TimeOffset;
    ConnectTimeout = ftpPar.ConnTimeout;
    ReadTimeout = ftpPar.ResponseTimeOut;
}

void TExtFtp::SetTempDir(const QString& dir)
{
    FTempDir = dir.isEmpty() || dir.endsWith(u'/') ? dir : dir + u'/';
}

QString TExtFtp::ServerName() const
{
    const QString scheme = FCanUseTls ? u"ftps"_s : u"ftp"_s;
    if (UseIPv6)
        return u"%1://[%2]:%3"_s.arg(scheme, Host).arg(Port);
    return u"%1://%2:%3"_s.arg(scheme, Host).arg(Port);
}

// ---- protocol log and errors ----

void TExtFtp::WriteLog(TLogKind kind, const QString& text)
{
    if (!FWriteLog || FLogName.isEmpty())
        return;
    static const char* const prefixes[] = {"Sent", "Recv", "Stat", "Err "};
    QFile f(FLogName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // Replies and the names in commands are the server's and the disks': one line each.
    const QString line
        = u"%1 %2: %3\n"_s.arg(QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss.zzz"_s),
                               QString::fromLatin1(prefixes[kind]), EscapeControlChars(text));
    f.write(line.toUtf8());
}

void TExtFtp::LogReconnect(const QString& text)
{
    WriteLog(lkError, u"Trying to reconnect - "_s + text);
}

void TExtFtp::SetIndyError(const QString& text)
{
    if (FStoredError.isEmpty())
        FStoredError = CleanErrorText(text);
}

QString TExtFtp::IndyError()
{
    QString result = FStoredError.isEmpty() ? u"Last FTP response: "_s + LastResponseString()
                                            : u"Reported error: "_s + FStoredError;
    FStoredError.clear();
    return result;
}

QString TExtFtp::LastResponseString() const
{
    QString s = QString::number(FLastCode) + u' ' + FLastLines.value(0);
    if (!FStoredError.isEmpty() && !s.contains(FStoredError, Qt::CaseInsensitive))
        s += u" ("_s + FStoredError + u')';
    return s;
}

bool TExtFtp::SupportsFeature(const QString& name) const
{
    for (const QString& f : FFeatures)
        if (f.section(u' ', 0, 0).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// ---- encoding and names ----

QByteArray TExtFtp::Encode(const QString& text) const
{
    switch (FEncoding) {
    case feUtf8:
        return text.toUtf8();
    case fe8Bit:
        return EncodeCp1252(text);
    default:
        return text.toLatin1();
    }
}

QString TExtFtp::Decode(const QByteArray& bytes) const
{
    if (FEncoding == feUtf8)
        return QString::fromUtf8(bytes);
    if (FEncoding == fe8Bit)
        return DecodeCp1252(bytes);
    return QString::fromLatin1(bytes);
}

void TExtFtp::ForceEncoding(TFtpEncoding value, bool useOpts)
{
    if (value == feUtf8) {
        if (useOpts) {
            const int code = SendCmd(u"OPTS UTF8 ON"_s);
            if (code != 200 && code != 220)
                SendCmd(u"OPTS UTF-8 NLST"_s);
        }
    } else if (useOpts) {
        SendCmd(u"OPTS UTF8 OFF"_s);
    }
    FEncoding = value;
}

void TExtFtp::SetEncoding(TFtpEncoding value)
{
    if (value != FEncoding)
        ForceEncoding(value, UseOpts);
}

QString TExtFtp::ModifyName(const QString& fName) const
{
    return ChangeTextCase(EscapeChars(fName, ReplaceChars), CaseMode);
}

QString TExtFtp::RetrieveName(const QString& fName) const
{
    return qv::RetrieveName(fName, ReplaceChars);
}

QString TExtFtp::MakeQuotedPath(const QString& s) const
{
    if (UseQuotes && s.contains(u' '))
        return u'"' + QString(s).replace(u"\""_s, u"\"\""_s) + u'"';
    return s;
}

// ---- control connection ----

void TExtFtp::SendLine(const QString& command)
{
    // A name from outside must not smuggle a second command onto the control connection.
    if (command.contains(u'\r') || command.contains(u'\n') || command.contains(QChar(0)))
        throw EFtpError(ekReply, u"Invalid character in FTP command"_s);
    const bool isPass = command.startsWith(u"PASS "_s, Qt::CaseInsensitive)
        || command.startsWith(u"ACCT "_s, Qt::CaseInsensitive);
    // A connection closed after a time-out is made anew by the callers' reconnect, never used.
    if (!FControl.IsOpen())
        throw EFtpError(ekClosed, u"Not connected."_s);
    WriteLog(lkSent, isPass ? command.left(4) + u" ***"_s : command);
    FControl.WriteAll(Encode(command) + "\r\n", ReadTimeout);
}

TExtFtp::TReply TExtFtp::ReadReply()
{
    try {
        return ReadReplyLines();
    } catch (const EFtpError& e) {
        // A reply that came too late, or was cut off at its limit, may still arrive or go on:
        // read on this connection, it would answer the next command.
        if (e.Kind == ekReadTimeout || e.Kind == ekReply) {
            FControl.Close();
            // The last reply is none: the one before belongs to another command.
            FLastCode = 0;
            FLastLines.clear();
        }
        throw;
    }
}

TExtFtp::TReply TExtFtp::ReadReplyLines()
{
    TReply reply;
    // The whole reply within the time-out: a server that trickles continuation lines must not
    // hold the run, nor one that sends them without end fill its memory or the protocol log.
    const QDeadlineTimer deadline = FtpDeadline(ReadTimeout);
    qsizetype size = 0;
    auto next = [&] {
        QByteArray l = FControl.ReadLine(deadline, MaxReplyLineSize);
        size += l.size() + 2;
        if (size > MaxReplySize)
            throw EFtpError(ekReply, u"Reply too long."_s);
        WriteLog(lkRecv, Decode(l));
        return l;
    };
    QByteArray line = next();
    auto codeOf = [](const QByteArray& l) {
        if (l.size() < 3 || !std::isdigit(uchar(l[0])) || !std::isdigit(uchar(l[1]))
            || !std::isdigit(uchar(l[2])))
            return -1;
        return l.left(3).toInt();
    };
    reply.Code = codeOf(line);
    if (reply.Code < 0)
        throw EFtpError(ekReply, u"Invalid reply from server: "_s + Decode(line));
    reply.Lines << Decode(line.mid(4));
    if (line.size() > 3 && line[3] == '-') {
        const QByteArray end = line.left(3) + ' ';
        for (;;) {
            line = next();
            if (line.startsWith(end) || line == end.trimmed()) {
                reply.Lines << Decode(line.mid(4));
                break;
            }
            reply.Lines << Decode(line);
        }
    }
    FLastCode = reply.Code;
    FLastLines = reply.Lines;
    // A server that ends the session says so with 421 and closes: that is a lost connection.
    if (reply.Code == 421)
        throw EFtpError(ekClosed, u"Connection closed by the server: "_s + reply.Lines.value(0));
    return reply;
}

TExtFtp::TReply TExtFtp::Command(const QString& command)
{
    SendLine(command);
    return ReadReply();
}

TExtFtp::TReply TExtFtp::Expect(const QString& command, std::initializer_list<int> expected)
{
    TReply reply = Command(command);
    for (int code : expected)
        if (reply.Code == code || (code < 10 && reply.Code / 100 == code))
            return reply;
    throw EFtpError(ekReply, QString::number(reply.Code) + u' ' + reply.Lines.value(0));
}

int TExtFtp::SendCmd(const QString& command, QStringList* reply)
{
    try {
        const TReply r = Command(command);
        if (reply)
            *reply = r.Lines;
        return r.Code;
    } catch (const EFtpError& e) {
        SetIndyError(e.Message);
        return e.Kind == ekReply ? FLastCode : 0;
    }
}

bool TExtFtp::Connected() const
{
    return FControl.IsAlive();
}

void TExtFtp::Disconnect()
{
    if (FControl.IsAlive()) {
        const int keep = ReadTimeout;
        ReadTimeout = QuitTimeoutMs;
        try {
            Command(u"QUIT"_s);
        } catch (const EFtpError&) {
        }
        ReadTimeout = keep;
    }
    FControl.Close();
}

void TExtFtp::ConnectOnce()
{
    FControl.Close();
    FCertRejected = false;
    FProtectData = false;
    FFeatures.clear();
    if (FRequestedMode >= 2 && !FCanUseTls)
        throw EFtpError(ekReply, u"TLS is not available"_s);
    if (FSecureMode > 0 && VerifyPeerMode == pvAuthorities) {
        // The authorities are trusted for the name connected to.
        X509_VERIFY_PARAM* param = SSL_CTX_get0_param(FContext);
        const QByteArray host = Host.toUtf8();
        unsigned char probe[sizeof(in6_addr)];
        if (inet_pton(AF_INET, host.constData(), probe) == 1
            || inet_pton(AF_INET6, host.constData(), probe) == 1) {
            X509_VERIFY_PARAM_set1_host(param, nullptr, 0);
            X509_VERIFY_PARAM_set1_ip_asc(param, host.constData());
        } else {
            X509_VERIFY_PARAM_set1_ip(param, nullptr, 0);
            X509_VERIFY_PARAM_set1_host(param, host.constData(), size_t(host.size()));
        }
    }
    const bool viaProxy = Proxy.ProxyType > fpcmNone;
    if (viaProxy) {
        if (Proxy.ProxyType > fpcmHttpProxyWithFtp)
            throw EFtpError(ekReply, u"Unknown FTP proxy type %1"_s.arg(Proxy.ProxyType));
        WriteLog(lkStatus,
                 u"Connection through FTP proxy: %1:%2"_s.arg(Proxy.Host).arg(Proxy.Port));
        FControl.Connect(Proxy.Host, Proxy.Port, UseIPv6, ConnectTimeout);
    } else {
        FControl.Connect(Host, Port, UseIPv6, ConnectTimeout);
    }
    FDataHandshake = false;
    FVerdict = -1;
    if (FSecureMode == 3) {
        FControl.StartTls(FContext, nullptr, ConnectTimeout);
        FProtectData = true;
    }
    TReply greeting = ReadReply();
    while (greeting.Code == 120)
        greeting = ReadReply();
    if (greeting.Code != 220)
        throw EFtpError(ekReply, QString::number(greeting.Code) + u' ' + greeting.Lines.value(0));
    FGreeting = greeting.Lines;
    // Through a proxy HOST would name the server to the proxy, not to the server.
    const bool sendHost = UseHost && !viaProxy;
    if (sendHost && FSecureMode != 3)
        Command(u"HOST "_s + Host);
    if (FSecureMode == 1 || FSecureMode == 2) {
        const TReply auth = Command(u"AUTH TLS"_s);
        if (auth.Code == 234) {
            FControl.StartTls(FContext, nullptr, ConnectTimeout);
            FProtectData = true;
        } else if (FSecureMode == 2) {
            throw EFtpError(ekReply,
                            u"The server refused TLS: "_s + QString::number(auth.Code) + u' '
                                + auth.Lines.value(0));
        }
        // Mode 1: the server offers no TLS, so the session goes on in clear.
    }
    if (FSecureMode == 3 && sendHost)
        Command(u"HOST "_s + Host);
    if (!FClientCertError.isEmpty())
        WriteLog(lkError, FClientCertError);
    Login();
}

void TExtFtp::LoginAs(const QString& user, const QString& pass, const std::optional<QString>& acct)
{
    TReply reply = Command(u"USER "_s + user);
    if (reply.Code == 331 || reply.Code == 332)
        reply = Command(u"PASS "_s + pass);
    if (reply.Code == 332 && acct)
        reply = Command(u"ACCT "_s + *acct);
    if (reply.Code != 230 && reply.Code != 202)
        throw EFtpError(ekReply, QString::number(reply.Code) + u' ' + reply.Lines.value(0));
}

void TExtFtp::LoginSequence()
{
    const int type = qBound(int(fpcmNone), Proxy.ProxyType, int(fpcmHttpProxyWithFtp));
    const TProxyLogin& how = ProxyLogins[type];
    const QString host = Port == 21 ? Host : Host + u':' + QString::number(Port);
    const QString pass = Password.Reveal();
    const QString proxyPass = Proxy.Password.Reveal();
    auto form = [&](QStringView f) {
        return ExpandLoginForm(f, Username, pass, host, Proxy.Username, proxyPass);
    };
    if (how.ProxyLogin)
        LoginAs(Proxy.Username, proxyPass, std::nullopt);
    if (!how.HostCommand.isEmpty())
        Expect(how.HostCommand.toString() + u' ' + host, {2});
    LoginAs(form(how.User), form(how.Pass),
            how.Acct.isEmpty() ? std::nullopt : std::optional<QString>(form(how.Acct)));
}

void TExtFtp::Login()
{
    LoginSequence();
    if (FProtectData) {
        Expect(u"PBSZ 0"_s, {2});
        Expect(u"PROT P"_s, {2});
    }
    const TReply feat = Command(u"FEAT"_s);
    if (feat.Code == 211)
        for (qsizetype i = 1; i + 1 < feat.Lines.size(); ++i)
            if (!feat.Lines[i].trimmed().isEmpty())
                FFeatures << feat.Lines[i].trimmed();
    FEncoding = SupportsFeature(u"UTF8"_s) ? feUtf8 : fe8Bit;
    Expect(u"TYPE I"_s, {2});
}

bool TExtFtp::DoConnect(int nRepeat, bool verify)
{
    FStoredError.clear();
    WriteLog(lkStatus, u"Connection to FTP server: %1:%2"_s.arg(Host).arg(Port));
    ValidDirectoryListing = false;
    ++FConnects;
    FVerifying = verify;
    bool ok = false;
    for (int i = 0; i < nRepeat; ++i) {
        try {
            ConnectOnce();
            ok = true;
            break;
        } catch (const EFtpError& e) {
            if (FCertRejected) {
                FControl.Close();
                FStoredError.clear();
                SetIndyError(CertError);
                WriteLog(lkError, u"Reported error: "_s + CertError);
                return false;
            }
            SetIndyError(e.Message);
        }
        if (i + 1 < nRepeat) {
            QThread::msleep(RetryPauseMs);
            FControl.Close();
        }
    }
    if (!ok) {
        FControl.Close();
        WriteLog(lkError, u"Reported error: "_s + FStoredError);
        return false;
    }
    try {
        if (ForceUtf8)
            ForceEncoding(feUtf8, UseOpts);
        else if (UseOpts && SupportsFeature(u"UTF8"_s) && SendCmd(u"OPTS UTF8 ON"_s) == 200)
            FEncoding = feUtf8;
    } catch (const EFtpError& e) {
        SetIndyError(e.Message);
    }
    FExtsInUse = UseExts || FControl.IsIPv6();
    return ReadCurrentDir();
}

bool TExtFtp::ReConnect(const QString& dir, bool check, bool updateList)
{
    if (check && Connected())
        return true;
    // Dir is often CurrentDir itself, which the login overwrites with the base directory.
    const QString target = dir;
    FControl.Close();
    if (!DoConnect(3, false))
        return false;
    // Connected elsewhere than the caller was: its next upload or deletion would act on another
    // folder. The connection goes, so that no later check takes it for one standing there.
    if (!target.isEmpty() && !ChangeToDir(target)) {
        FControl.Close();
        FCurrentDir = target;
        return false;
    }
    // The callers read sizes and times from the own list next; a failed listing leaves the
    // connection standing.
    if (updateList)
        GetFileList();
    return true;
}

// ---- data connections ----

void TExtFtp::OpenData(TFtpSocket& data, const QString& command)
{
    if (Passive) {
        QString host = FControl.PeerAddress();
        int port = -1;
        if (FExtsInUse) {
            const TReply reply = Command(u"EPSV"_s);
            static const QRegularExpression epsv(u"\\((.)\\1\\1(\\d+)\\1\\)"_s);
            const auto m = epsv.match(reply.Lines.value(0));
            if (reply.Code == 229 && m.hasMatch())
                port = m.captured(2).toInt();
            else if (FControl.IsIPv6())
                throw EFtpError(ekReply, QString::number(reply.Code) + u' ' + reply.Lines.value(0));
        }
        if (port < 0) {
            const TReply reply = Expect(u"PASV"_s, {227});
            static const QRegularExpression pasv(u"(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)"_s);
            const auto m = pasv.match(reply.Lines.value(0));
            if (!m.hasMatch())
                throw EFtpError(ekReply, u"Invalid reply to PASV: "_s + reply.Lines.value(0));
            // The address in the reply is ignored: the data connection goes to the server the
            // control connection reached, never to a third host the reply names.
            port = m.captured(5).toInt() * 256 + m.captured(6).toInt();
        }
        if (port <= 0 || port > 65535)
            throw EFtpError(ekReply, u"Invalid data port from server"_s);
        data.Connect(host, port, FControl.IsIPv6(), ConnectTimeout);
        const TReply reply = Command(command);
        if (reply.Code != 125 && reply.Code != 150)
            throw EFtpError(ekReply, QString::number(reply.Code) + u' ' + reply.Lines.value(0));
    } else {
        const int port = data.Listen(FControl);
        const QString local = FControl.LocalAddress();
        if (FExtsInUse)
            Expect(u"EPRT |%1|%2|%3|"_s.arg(FControl.IsIPv6() ? 2 : 1).arg(local).arg(port), {2});
        else
            Expect(u"PORT %1,%2,%3"_s.arg(QString(local).replace(u'.', u','))
                       .arg(port / 256)
                       .arg(port % 256),
                   {2});
        const TReply reply = Command(command);
        if (reply.Code != 125 && reply.Code != 150)
            throw EFtpError(ekReply, QString::number(reply.Code) + u' ' + reply.Lines.value(0));
        data.Accept(ConnectTimeout, FControl);
    }
    if (FProtectData) {
        FDataHandshake = true;
        FVerdict = -1;
        try {
            data.StartTls(FContext, SSL_get_session(FControl.Ssl()), ReadTimeout);
        } catch (...) {
            FDataHandshake = false;
            throw;
        }
        FDataHandshake = false;
    }
}

TExtFtp::TReply TExtFtp::FinishData(TFtpSocket& data)
{
    data.ShutdownTls(ReadTimeout);
    data.Close();
    return ReadReply();
}

int TExtFtp::Transfer(bool upload, const std::function<int()>& attempt)
{
    if (!ReConnect(FCurrentDir, true, true))
        return rcFtpConnect;
    FAbort = false;
    FControl.SetKeepAlive(FUseKeepAlive ? KeepAliveIdleMs : 0, KeepAliveIntervalMs);
    const int failed = upload ? rcFtpWrite : rcFtpRead;
    int result = 0;
    for (int round = 0;; ++round) {
        bool retry = false;
        try {
            const int code = attempt();
            if (code >= 400) {
                SetIndyError(QString::number(code) + u' ' + FLastLines.value(0));
                result = failed;
                retry = true;
            } else {
                result = 0;
            }
        } catch (const EFtpError& e) {
            SetIndyError(e.Message);
            switch (e.Kind) {
            case ekReadTimeout:
                result = rcFtpTimeout;
                retry = true;
                break;
            case ekSocket:
            case ekClosed:
                result = rcFtpClosed;
                retry = true;
                break;
            default:
                result = upload && FLastCode == 425 ? rcFtpDataConnection : failed;
            }
        } catch (const std::exception& e) {
            SetIndyError(QString::fromLocal8Bit(e.what()));
            result = failed;
        }
        if (!upload)
            FControl.SetKeepAlive(0, 0);
        if (!retry || FAbort || round + 1 >= MaxRetryRounds)
            break;
        LogReconnect(FStoredError);
        QThread::msleep(RetryPauseMs);
        const QString error = FStoredError;
        if (!ReConnect(FCurrentDir, false, true)) {
            result = rcFtpConnect;
            break;
        }
        // The reconnect clears the stored error; the failure that led to it stays readable.
        SetIndyError(error);
        if (!upload)
            FControl.SetKeepAlive(FUseKeepAlive ? KeepAliveIdleMs : 0, KeepAliveIntervalMs);
    }
    FControl.SetKeepAlive(0, 0);
    if (result == 0 && !ReConnect(FCurrentDir, true, true))
        result = rcFtpClosed;
    return result;
}

int TExtFtp::Flush(QIODevice& source, const QString& destFile, bool append)
{
    const qint64 start = append ? source.pos() : 0;
    const QString name = MakeQuotedPath(ModifyName(destFile));
    qint64 stored = 0;
    const bool live = OwnListLive() && !append;
    const quint64 connects = FConnects;
    const int result = Transfer(true, [&]() {
        // Whatever an attempt leaves on the server is not in the own list.
        ValidDirectoryListing = false;
        if (!source.seek(start))
            throw std::runtime_error("The stream cannot be positioned");
        TFtpSocket data;
        OpenData(data, (append ? u"APPE "_s : u"STOR "_s) + name);
        QByteArray buf(TransferBlockSize, Qt::Uninitialized);
        qint64 moved = 0;
        for (;;) {
            const qint64 n = source.read(buf.data(), buf.size());
            if (n < 0)
                throw std::runtime_error(source.errorString().toStdString());
            if (n == 0)
                break;
            data.WriteAll(buf.constData(), n, ReadTimeout);
            moved += n;
            if (OnWork)
                OnWork(wmWrite, moved);
        }
        const int code = FinishData(data).Code;
        stored = moved;
        return code;
    });
    // One attempt on the connection the own list was read on: the list gains the new file.
    if (result == 0 && live && connects == FConnects) {
        ValidDirectoryListing = true;
        NoteStored(destFile, stored);
    }
    return result;
}

int TExtFtp::Fill(const QString& sourceFile, QIODevice& dest)
{
    const qint64 start = dest.pos();
    const QString name = MakeQuotedPath(ModifyName(sourceFile));
    const int result = Transfer(false, [&]() {
        if (!dest.seek(start))
            throw std::runtime_error("The stream cannot be positioned");
        TFtpSocket data;
        OpenData(data, u"RETR "_s + name);
        QByteArray buf(TransferBlockSize, Qt::Uninitialized);
        qint64 moved = 0;
        for (;;) {
            const qint64 n = data.ReadSome(buf.data(), buf.size(), ReadTimeout);
            if (n == 0)
                break;
            if (dest.write(buf.constData(), n) != n)
                throw std::runtime_error(dest.errorString().toStdString());
            moved += n;
            if (OnWork)
                OnWork(wmRead, moved);
        }
        // What an earlier, longer attempt left behind the end is not part of the file.
        if (auto* file = qobject_cast<QFileDevice*>(&dest))
            file->resize(dest.pos());
        return FinishData(data).Code;
    });
    if (result == 0)
        dest.seek(0);
    return result;
}

int TExtFtp::CopyFile(const QString& sourceFile, const QString& destFile)
{
    if (!QFileInfo::exists(sourceFile))
        return rcOpen;
    if (destFile.isEmpty())
        return rcCreate;
    QFile f(sourceFile);
    if (!f.open(QIODevice::ReadOnly))
        return rcOpen;
    return Flush(f, destFile, false);
}

QStringList TExtFtp::ReadListing(const QString& command)
{
    TFtpSocket data;
    OpenData(data, command);
    // The whole listing within the time-out and its limit; the control connection then still
    // waits for the end of a transfer that was cut off, and is closed.
    const QDeadlineTimer deadline = FtpDeadline(ReadTimeout);
    QByteArray all;
    char buf[1 << 14];
    try {
        for (;;) {
            const qint64 n = data.ReadSome(buf, sizeof buf, deadline);
            if (n == 0)
                break;
            if (all.size() + n > MaxListingSize)
                throw EFtpError(ekReply, u"Directory listing too long."_s);
            all.append(buf, n);
        }
    } catch (const EFtpError&) {
        data.Close();
        FControl.Close();
        throw;
    }
    const TReply reply = FinishData(data);
    if (reply.Code >= 400)
        throw EFtpError(ekReply, QString::number(reply.Code) + u' ' + reply.Lines.value(0));
    QStringList lines;
    for (QByteArray line : all.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines << Decode(line);
    }
    return lines;
}

bool TExtFtp::RetrieveListing(const QString& command, QStringList& lines)
{
    if (!ReConnect(FCurrentDir, true, false))
        return false;
    for (int round = 0;; ++round) {
        try {
            lines = ReadListing(command);
            return true;
        } catch (const EFtpError& e) {
            SetIndyError(e.Message);
            if (e.Kind == ekReply || round + 1 >= MaxRetryRounds)
                return false;
        } catch (const std::exception& e) {
            SetIndyError(QString::fromLocal8Bit(e.what()));
            return false;
        }
        LogReconnect(FStoredError);
        QThread::msleep(RetryPauseMs);
        if (!ReConnect(FCurrentDir, false, false))
            return false;
    }
}

} // namespace qv
