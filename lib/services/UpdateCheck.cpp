/*
 * Fetches version texts and files over HTTPS with libcurl, decides whether the server's version is
 * newer, and downloads a file that takes its final name only after its digest check, if one was
 * asked for. Requests go through TExtHttp::Get, which hands the body piecewise to a sink: GetText
 * collects it in memory, ExecuteDownload writes it to a replacing file. TUpdateThread runs the
 * check on its own thread and reports through callbacks, while ExecuteDownload blocks its caller
 * and serves the event loop meanwhile. Cancelling and progress share one path, the OnWork hook
 * that libcurl's progress callback calls.
 */
#include "services/UpdateCheck.h"

#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/ProcessUtils.h"
#include "platform/Gettext.h"
#include "platform/ReplacingFile.h"
#include "platform/WinError.h"
#include "services/CurlUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString InvalidAddress = u"Invalid IP Address"_s;
const QString UnknownError = u"Unknown error"_s;
// 32 MiB: the buffer size CheckDigest asks for and also the upper limit HashOfStream puts on any
// requested size.
constexpr qint64 DownloadBufferSize = 33554432;

// A function-local static is built on first use, so SetDownloadViewFactory may be called during
// the start-up of other static objects without depending on their order.
TDownloadViewFactory& ViewFactory()
{
    static TDownloadViewFactory factory;
    return factory;
}

// What one request keeps between libcurl's callbacks.
struct TRequest
{
    TExtHttp* Http = nullptr;
    // Points to the caller's function object, which must outlive the transfer; Get runs the
    // transfer to its end before it returns, so a temporary lambda is enough.
    const std::function<bool(const char*, qint64)>* Sink = nullptr;
    QByteArray RootFile;
    // Tells a refusal by the sink from a failure of the network, since libcurl reports the refusal
    // merely as a write error.
    bool SinkRefused = false;
};

// libcurl takes any return value other than the number of bytes offered as a failure, so the sink
// accepts a block whole or ends the transfer.
size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* r = static_cast<TRequest*>(user);
    const size_t n = size * count;
    if (!(*r->Sink)(data, qint64(n))) {
        r->SinkRefused = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

// A non-zero return makes libcurl abort the transfer. It calls this also while no data arrives, so
// a cancel gets through on a stalled connection. The total is 0 as long as the size is unknown.
int Work(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    auto* r = static_cast<TRequest*>(user);
    if (r->Http->OnWork && !r->Http->OnWork(qint64(dlnow), qint64(dltotal)))
        return 1;
    return 0;
}

// The user's root file is trusted besides the system's authorities, never instead of them.
CURLcode SslContext(CURL*, void* context, void* user)
{
    auto* r = static_cast<TRequest*>(user);
    if (!r->RootFile.isEmpty())
        SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(context), r->RootFile.constData(),
                                      nullptr);
    // The result of loading the file is not passed on: a root file that cannot be read adds no
    // authority, and the peer is still verified against those already in the context.
    return CURLE_OK;
}

// Joins with exactly one slash where the folder lacks it: "certs" and "ca.pem" give
// "certs/ca.pem". An empty name stays empty instead of becoming the folder itself, because Get
// takes an empty root path as "none set".
QString InDir(const QString& dir, const QString& name)
{
    if (name.isEmpty())
        return QString();
    return dir.isEmpty() || dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

bool IsHttpsUrl(const QString& url)
{
    return url.startsWith(u"https://"_s, Qt::CaseInsensitive);
}

} // namespace

// --- HTTP client ---------------------------------------------------------------------------

TExtHttp::TExtHttp() = default;

TExtHttp::TExtHttp(const QString& path, const QString& root, const QString& cert,
                   const QString& key, const TSecretText& certPwd)
    : FRoot(InDir(path, root))
    , FCert(InDir(path, cert))
    , FKey(InDir(path, key))
    , FCertPwd(certPwd)
{
}

// Text is filled only on success; after a failure it is empty, even if part of the body had
// arrived.
bool TExtHttp::GetText(const QString& url, QString& text, QString& error)
{
    text.clear();
    QByteArray body;
    bool tooLong = false;
    const bool ok = Get(
        url,
        [&](const char* data, qint64 size) {
            // Tested before appending, so the collected body never exceeds MaxTextSize, whatever
            // length the server announces or sends.
            if (body.size() + size > MaxTextSize) {
                tooLong = true;
                return false;
            }
            body.append(data, size);
            return true;
        },
        error);
    // Replaces the general error that Get reports when a sink refuses data with the actual reason.
    if (tooLong)
        error = SafeFormat(_("The file \"%s\" on the server is too large."), {url});
    if (!ok)
        return false;
    text = QString::fromUtf8(body);
    return true;
}

// Returns true only for a complete transfer. The sink runs on the calling thread and may already
// have received part of the body when the result is false, so the caller has to discard what it
// collected.
bool TExtHttp::Get(const QString& url, const std::function<bool(const char*, qint64)>& sink,
                   QString& error)
{
    error.clear();
    if (!IsHttpsUrl(url)) {
        error = SafeFormat(_("Only HTTPS addresses are used for updates: \"%s\""), {url});
        return false;
    }
    if (!CurlTlsAvailable()) {
        error = u"Error creating SSL session."_s;
        return false;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        error = UnknownError;
        return false;
    }
    TRequest r;
    r.Http = this;
    r.Sink = &sink;
    if (!FRoot.isEmpty() && QFileInfo::exists(FRoot))
        r.RootFile = QFile::encodeName(FRoot);
    // libcurl writes into this array during the transfer, so it has to live until the handle is
    // cleaned up. Zeroed, its first character shows afterwards whether there is a detailed
    // message.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    // Get tests only the first address; this holds each redirect to HTTPS as well.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, HandleRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Turns HTTP statuses from 400 up into errors. Without it the body of a "not found" page would
    // reach the sink and be read as a version text or saved as the download.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for its time-outs, which matters because requests also run
    // on the update thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Qarvon");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(ReadTimeout));
    // There is no limit on the total time, so a large file may take long. Instead a transfer that
    // stays below 1 byte per second for the read time-out is ended. The option takes whole
    // seconds: 10000 ms become 10, and 500 ms would become 0, which switches the test off, hence
    // the minimum of 1.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(std::max(1, ReadTimeout / 1000)));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r);
    // Progress reporting is off by default in libcurl; without this line Work would not be called
    // and neither cancelling nor the progress display would function.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Work);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &r);

    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host asked for; VERIFYPEER alone checks
    // only the chain of issuers.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &SslContext);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &r);
    TCurlClientCertificate clientCert;
    clientCert.Set(curl, FCert, FKey, FCertPwd.Reveal());

    // Only the program's proxy setting counts, never the environment's.
    QByteArray proxyHost, proxyUser, proxyPassword;
    if (Proxy.UseProxy && !Proxy.Server.isEmpty()) {
        // A bare IPv6 address needs brackets, or its colons would be read as the start of a port:
        // "::1" becomes "[::1]". Text that has brackets or a scheme already is left as it is.
        QString host = Proxy.Server;
        if (host.contains(u':') && !host.startsWith(u'[') && !host.contains(u"://"_s))
            host = u'[' + host + u']';
        proxyHost = host.toUtf8();
        curl_easy_setopt(curl, CURLOPT_PROXY, proxyHost.constData());
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        if (Proxy.Port > 0)
            curl_easy_setopt(curl, CURLOPT_PROXYPORT, long(Proxy.Port));
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
        // Credentials are set only when both name and password are present; otherwise the proxy is
        // used without a login.
        if (!Proxy.Username.isEmpty() && !Proxy.Password.IsEmpty()) {
            proxyUser = Proxy.Username.toUtf8();
            proxyPassword = Proxy.Password.Reveal().toUtf8();
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
            curl_easy_setopt(curl, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        }
    } else {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }

    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    proxyPassword.fill('\0');
    if (rc == CURLE_OK)
        return true;
    // The order goes from the most specific cause to the least. After a refusal libcurl's own text
    // would speak of a write error, so it is not used; GetText and ExecuteDownload put their own
    // reason in its place.
    if (r.SinkRefused)
        error = UnknownError;
    else if (errorBuffer[0])
        error = QString::fromUtf8(errorBuffer).trimmed();
    else
        error = QString::fromUtf8(curl_easy_strerror(rc));
    return false;
}

// --- Server texts and versions -------------------------------------------------------------

QStringList ServerTextFields(const QString& text)
{
    // Line ends and "|" both separate fields: "1.2.3\r\nnote\r\n" gives "1.2.3" and "note". CR LF
    // is reduced to one character first, or each line end would add an empty field and shift the
    // positions that GetDownloadInfo reads.
    QString s = text;
    s.replace(u"\r\n"_s, u"\n"_s);
    QString cleaned;
    cleaned.reserve(s.size());
    for (const QChar c : std::as_const(s)) {
        if (c == u'\r' || c == u'\n')
            cleaned += u'|';
        else if (c.unicode() >= 32 && c.unicode() != 127 && c.unicode() != 0xFEFF)
            cleaned += c;
    }
    QStringList fields = cleaned.split(u'|');
    // Only empty fields at the end go; one in the middle stays, so that the fields after it keep
    // their index.
    while (!fields.isEmpty() && fields.last().trimmed().isEmpty())
        fields.removeLast();
    return fields;
}

// True if First is older than Second. The first Level groups are read as digits of base 100 and
// absent ones count as 0. With level 3, "1.2" is 10200 and "1.10.0" is 11000, so 1.2 is older,
// where comparing the texts would say otherwise. Groups past Level are ignored, and one that is no
// number counts as 0.
bool CompareVersionTexts(const QString& first, const QString& second, int level)
{
    // 64 bits: a server's text with groups above 99 must not overflow.
    const auto value = [level](const QString& text) {
        qint64 v = 0;
        int n = 0;
        if (!text.trimmed().isEmpty()) {
            const QStringList groups = text.split(u'.');
            for (; n < level && n < groups.size(); ++n) {
                bool ok = false;
                const int group = groups[n].trimmed().toInt(&ok);
                v = v * 100 + (ok ? group : 0);
            }
        }
        for (; n < level; ++n)
            v *= 100;
        return v;
    };
    return value(first) < value(second);
}

// --- Update thread -------------------------------------------------------------------------

TUpdateThread* TUpdateThread::Create(const QString& url, const QString& verName,
                                     const QString& version, const THttpProxyParams& proxy,
                                     const THttpSSLParams& ssl, int level,
                                     TStatusEvent onCheckTerminated,
                                     TUpdateTerminateEvent onTerminate, bool showFault)
{
    // The object deletes itself after its end handler has run, so the caller must not delete it
    // nor keep the pointer beyond that. The creating thread needs a running event loop, since both
    // the handler and the deletion are delivered through it.
    auto* thread
        = new TUpdateThread(url, verName, version, proxy, ssl, level, std::move(onCheckTerminated),
                            std::move(onTerminate), showFault);
    // The thread object lives on the creating thread, so this runs there, after run().
    connect(thread, &QThread::finished, thread, [thread] {
        // An exception from the owner's handler must not pass into Qt's event loop, and the
        // deletion below has to happen in either case.
        try {
            if (thread->FOnTerminate)
                thread->FOnTerminate(*thread);
        } catch (const std::exception& e) {
            qWarning("Update check: %s", e.what());
        }
        thread->deleteLater();
    });
    // Started only after the connection is made, so that even a very short run cannot finish
    // unnoticed.
    thread->start(QThread::LowPriority);
    return thread;
}

TUpdateThread::TUpdateThread(const QString& url, const QString& verName, const QString& version,
                             const THttpProxyParams& proxy, const THttpSSLParams& ssl, int level,
                             TStatusEvent onCheckTerminated, TUpdateTerminateEvent onTerminate,
                             bool showFault)
    : FUrl(url)
    , FVerName(verName)
    , FVersion(version)
    , FLevel(level)
    , FHttp(std::make_unique<TExtHttp>(ssl.Path, ssl.Root, ssl.Cert, ssl.Key, ssl.CertPwd))
    , FShowFault(showFault)
    , FOnTermCheck(std::move(onCheckTerminated))
    , FOnTerminate(std::move(onTerminate))
{
    FHttp->Proxy = proxy;
    FHttp->ReadTimeout = 10000;
    FHttp->HandleRedirects = true;
    // Returning false makes the progress callback abort the request, so setting FCancelled also
    // ends a transfer under way.
    FHttp->OnWork = [this](qint64, qint64) { return !FCancelled; };
}

TUpdateThread::~TUpdateThread()
{
    // The flag comes before the wait: it ends both a running transfer and the polling loop in
    // run(). The wait is needed because run() uses the members, and destroying a QThread that
    // still runs is fatal.
    FCancelled = true;
    wait();
}

bool TUpdateThread::Fetch(const QString& url, QString& text)
{
    QString error;
    if (FHttp->GetText(url, text, error))
        return true;
    FErrorMsg = error.isEmpty() ? UnknownError : error;
    return false;
}

void TUpdateThread::Check()
{
    // The failure is assumed first, so each early return below, including the one for an empty
    // answer, reports that no server was reached.
    FUpdateStatus = usNoServer;
    const QString url = FUrl.isEmpty() ? QString() : FUrl + FVerName;
    if (url.isEmpty()) {
        FErrorMsg = InvalidAddress;
        return;
    }
    QString text;
    if (!Fetch(url, text))
        return;
    const QStringList fields = ServerTextFields(text);
    if (fields.isEmpty())
        return;
    const QString serverVersion = fields.first().trimmed();
    if (CompareVersionTexts(FVersion, serverVersion, FLevel)) {
        FUpdateStatus = usAvail;
        // From here on FVersion holds the server's version instead of the installed one; without
        // an update it keeps the value given at creation.
        FVersion = serverVersion;
    } else {
        FUpdateStatus = usNotAvail;
    }
}

void TUpdateThread::run()
{
    // An exception that left run() would end the whole program, so it becomes an ordinary failed
    // check.
    try {
        Check();
    } catch (const std::exception&) {
        FUpdateStatus = usNoServer;
        FErrorMsg = UnknownError;
    }
    // The owner is told only when it can take the result (no progress or status window up).
    if (FOnTermCheck) {
        // Asks every 200 ms until the owner reports itself idle. The callback runs on this thread,
        // not on the one that created the object, and must be written for that.
        while (!FCancelled) {
            bool idle = false;
            FOnTermCheck(idle);
            if (idle)
                break;
            msleep(200);
        }
    }
    // Set last, because a cancelled transfer has already been recorded by Check as an unreachable
    // server.
    if (FCancelled)
        FUpdateStatus = usCancel;
}

// Reads where the download lies from a second server text. Two or more fields mean folder and
// file, a single one means a file in FUrl. On failure both results stay empty.
bool TUpdateThread::GetDownloadInfo(QString& url, QString& name, const QString& altUrl)
{
    name.clear();
    url.clear();
    if (FUrl.isEmpty()) {
        FErrorMsg = InvalidAddress;
        return false;
    }
    const QString location = NewExt(altUrl.isEmpty() ? FUrl + FVerName : altUrl, u"loc"_s);
    QString text;
    if (!Fetch(location, text))
        return false;
    const QStringList fields = ServerTextFields(text);
    QString folder = FUrl;
    QString file;
    if (fields.size() >= 2) {
        folder = fields[0].trimmed();
        file = fields[1].trimmed();
    } else if (!fields.isEmpty()) {
        file = fields[0].trimmed();
    }
    if (file.isEmpty())
        return false;
    // The name becomes a file in the program's download folder: it must not lead elsewhere.
    if (!IsValidFileName(file) || !NotDotDir(file)) {
        FErrorMsg = SafeFormat(_("The update server names no valid file: \"%s\""), {file});
        return false;
    }
    // Joined without a separator, so the folder has to bring its own final slash: "F/" and
    // "setup.bin" give "F/setup.bin". The scheme is not tested here; Get refuses anything but
    // HTTPS when the address is used.
    url = folder + file;
    name = file;
    return true;
}

// --- Digests -------------------------------------------------------------------------------

QString HashOfStream(int kind, QIODevice& stream, qint64 bufferSize)
{
    // Kind 0 is MD5, 1 is SHA-1 and 2 is SHA-256. The result is lower-case hex; an empty string
    // stands for an unknown kind or any failure, which cannot be confused with a digest because
    // that is never empty. Reading starts at the stream's current position.
    const EVP_MD* md = nullptr;
    switch (kind) {
    case 0:
        md = EVP_md5();
        break;
    case 1:
        md = EVP_sha1();
        break;
    case 2:
        md = EVP_sha256();
        break;
    default:
        return QString();
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        return QString();
    // The requested size is only a wish: 0 becomes 4096, and anything above 32 MiB is cut to that.
    QByteArray buffer(int(std::clamp<qint64>(bufferSize, 4096, DownloadBufferSize)),
                      Qt::Uninitialized);
    for (;;) {
        const qint64 n = stream.read(buffer.data(), buffer.size());
        // A read error must not count as the end of the data, or the digest of a part would be
        // returned as that of the whole.
        if (n < 0)
            return QString();
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), buffer.constData(), size_t(n)) != 1)
            return QString();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return QString();
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

// --- Download ------------------------------------------------------------------------------

void SetDownloadViewFactory(TDownloadViewFactory factory)
{
    ViewFactory() = std::move(factory);
}

namespace {

// The download blocks the calling thread, so windows are repainted only through these calls. Any
// event handler may run inside them, in the middle of a transfer. Without an application object
// nothing happens.
void ServeEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// Compares the digest file beside Url with the file Written, which becomes FileName; false with
// the error text.
bool CheckDigest(TExtHttp& http, const QString& url, const QString& written,
                 const QString& fileName, int hashCheck, TDownloadCheck& check, QString& errorText)
{
    struct TKind
    {
        int Kind;
        const char* Ext;
        QString Label;
    };
    const TKind sha256 {2, "sha256", u"SHA256"_s};
    const TKind md5 {0, "md5", u"MD5"_s};
    // SHA-256 is tried first. MD5 is added only on request and used only if the SHA-256 file gives
    // no text; a SHA-256 digest that does not match is final and does not lead on to MD5.
    QList<TKind> kinds {sha256};
    if (hashCheck == hcMd5)
        kinds << md5;
    QString expected;
    TKind used = sha256;
    for (const TKind& k : kinds) {
        QString text, error;
        if (http.GetText(NewExt(url, QString::fromLatin1(k.Ext)), text, error))
            expected = text.trimmed();
        // Remembered even when nothing was found, so that the message names the last kind tried.
        used = k;
        if (!expected.isEmpty())
            break;
    }
    if (expected.isEmpty()) {
        errorText = SafeFormat(_("%s hash file not found!"), {used.Label});
        return false;
    }
    QFile file(written);
    const QString actual = file.open(QIODevice::ReadOnly)
        ? HashOfStream(used.Kind, file, DownloadBufferSize)
        : QString();
    // The whole trimmed text of the digest file has to be the hex digest, in upper or lower case;
    // a file name beside it would make the comparison fail. An empty digest means the file could
    // not be opened or read, and counts as a mismatch.
    if (actual.isEmpty() || actual.compare(expected, Qt::CaseInsensitive) != 0) {
        errorText = SafeFormat(_("%s verification failed!"), {used.Label});
        return false;
    }
    // Set only after a match. An MD5 match sets it as well, but leaves a note for the user.
    check.Verified = true;
    check.Digest = used.Label;
    if (used.Kind == 0) {
        const QString note
            = SafeFormat(_("The download \"%s\" was checked only by its MD5 digest, which does "
                           "not protect against a forged file."),
                         {fileName});
        check.Notes << note;
        qWarning("%s", qUtf8Printable(note));
    }
    return true;
}

} // namespace

// Blocks until the file is in place or an error text is set. The steps depend on their order: open
// the temporary file, transfer, check the digest, commit. Each way out calls finish, so a view
// that was started is also closed.
bool ExecuteDownload(const QString& title, const QString& url, const QString& fileName,
                     const THttpProxyParams& proxy, const THttpSSLParams& ssl, int hashCheck,
                     QString& errorText, TDownloadCheck* check)
{
    errorText.clear();
    TDownloadCheck localCheck;
    TDownloadCheck& result = check ? *check : localCheck;
    // Cleared at once, so that an object used for an earlier download cannot pass on its result
    // after an early failure.
    result = TDownloadCheck();
    std::unique_ptr<TDownloadView> view = ViewFactory() ? ViewFactory()() : nullptr;
    if (view)
        view->Start(title, url, fileName);
    ServeEvents();
    const auto finish = [&] {
        if (view)
            view->Finish();
        ServeEvents();
    };

    TExtHttp http(ssl.Path, ssl.Root, ssl.Cert, ssl.Key, ssl.CertPwd);
    http.Proxy = proxy;
    // No real percentage is -1, so the first report always goes through; later ones reach the view
    // only when the rounded number changes. 512 of 2048 bytes show as 25.
    int shown = -1;
    http.OnWork = [&](qint64 received, qint64 total) {
        if (view && total > 0) {
            const int percent = int(std::lround(double(received) * 100.0 / double(total)));
            if (percent != shown) {
                shown = percent;
                view->Progress(percent);
            }
        }
        ServeEvents();
        // The view has no say here: this hook never cancels the transfer.
        return true;
    };
    {
        // Written under a name of its own: a broken transfer leaves nothing behind.
        TReplacingFile target(fileName);
        quint32 rc = target.Open(0666);
        if (rc != ERROR_SUCCESS) {
            errorText = SafeFormat(_("The file \"%s\" cannot be created: %s"),
                                   {fileName, WinErrorMessage(rc)});
            finish();
            return false;
        }
        if (view)
            view->Progress(0);
        const bool ok = http.Get(
            url,
            [&](const char* data, qint64 size) {
                // The code is kept outside the lambda because Get can pass on only that the sink
                // refused. Below, an rc other than ERROR_SUCCESS means that writing failed,
                // otherwise the text from Get stands.
                rc = target.Write(data, size);
                return rc == ERROR_SUCCESS;
            },
            errorText);
        if (!ok) {
            if (rc != ERROR_SUCCESS)
                errorText = SafeFormat(_("The file \"%s\" cannot be written: %s"),
                                       {fileName, WinErrorMessage(rc)});
            finish();
            return false;
        }
        if (view)
            view->Progress(100);
        // The digest file's own transfer is not the download's progress.
        http.OnWork = [](qint64, qint64) {
            ServeEvents();
            return true;
        };
        ServeEvents();

        // Checked before it takes the name: a file that does not match never stands there, and
        // an older one of the name is kept.
        if (hashCheck == hcNone) {
            const QString note = SafeFormat(
                _("The download \"%s\" was not checked against a digest; it is not offered to "
                  "be opened."),
                {fileName});
            result.Notes << note;
            qWarning("%s", qUtf8Printable(note));
        } else if (!CheckDigest(http, url, target.TempFileName(), fileName, hashCheck, result,
                                errorText)) {
            finish();
            return false;
        }
        if ((rc = target.Commit()) != ERROR_SUCCESS) {
            errorText = SafeFormat(_("The file \"%s\" cannot be written: %s"),
                                   {fileName, WinErrorMessage(rc)});
            // The digest belonged to the temporary file, which did not get its name, so the caller
            // must not see a verified result.
            result = TDownloadCheck();
            finish();
            return false;
        }
    }
    finish();
    return true;
}

// Returns the message for the user. The installer itself is not opened in any case: a verified one
// has its folder shown, an unverified one at most leads to the release page.
QString ShowDownloadedInstaller(const QString& fileName, bool verified, const QString& releasePage)
{
    if (verified) {
        const QString folder = QFileInfo(fileName).absolutePath();
        if (DesktopOpener().OpenUrl(QUrl::fromLocalFile(folder)))
            return SafeFormat(_("The new version was downloaded to \"%s\". Installers are not "
                                "started by the program on this system: the folder that holds "
                                "it is shown, install it from there."),
                              {fileName});
        return SafeFormat(_("The new version was downloaded to \"%s\". Installers are not "
                            "started by the program on this system, and its folder could not "
                            "be shown: install it from there."),
                          {fileName});
    }
    const QUrl page(releasePage);
    // The order matters: the opener is called last, so only a valid HTTPS address reaches the
    // desktop. If any part fails, the message below leaves out the page.
    const bool shown = !releasePage.isEmpty() && page.isValid()
        && page.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0
        && DesktopOpener().OpenUrl(page);
    if (shown)
        return SafeFormat(_("The download \"%s\" has no checked digest and is not offered to be "
                            "opened. The release page is shown instead."),
                          {fileName});
    return SafeFormat(
        _("The download \"%s\" has no checked digest and is not offered to be opened."),
        {fileName});
}

} // namespace qv
