// The update check and the download of a new installer: the HTTPS client (libcurl) with the
// user's client certificate and the program's proxy, the background thread that compares the
// server's version file with the program's version, the download's address from the location
// file, the download with its digest check, and the digests of streams (OpenSSL's EVP).
#pragma once

#include "base/SecretText.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class QIODevice;

namespace qv {

// The proxy of the update check, filled by the main program from its proxy settings with the
// password deciphered.
struct THttpProxyParams
{
    bool UseProxy = false;
    QString Server;
    QString Username;
    TSecretText Password;
    int Port = 0;
};

// The files of the user's own client certificate in Path ("qarvonroot.pem", "qarvon.crt",
// "qarvon.key") and the key's pass phrase. Root, when it exists, is trusted in addition to the
// system's authorities; the certificate is offered only when both it and its key exist.
struct THttpSSLParams
{
    QString Path;
    QString Root;
    QString Cert;
    QString Key;
    TSecretText CertPwd;

    void Init(const QString& path, const QString& root, const QString& cert, const QString& key,
              const TSecretText& certPwd)
    {
        Path = path;
        Root = root;
        Cert = cert;
        Key = key;
        CertPwd = certPwd;
    }
};

// The HTTPS client of the update check. Only "https:" addresses are fetched, redirects only to
// "https:" ones; the server's certificate is checked against the system's authorities (and the
// user's root file) and its name, with TLS 1.2 at least. Each request is a connection of its
// own, so one object may serve one thread after another, never two at once.
class TExtHttp
{
public:
    // Without a client certificate.
    TExtHttp();
    TExtHttp(const QString& path, const QString& root, const QString& cert, const QString& key,
             const TSecretText& certPwd);

    THttpProxyParams Proxy;
    // Milliseconds a connection may take to open and a transfer may stand still.
    int ReadTimeout = 10000;
    bool HandleRedirects = true;
    // Raised during a transfer with the bytes received and the expected total (0 when the
    // server did not say); false ends the transfer.
    std::function<bool(qint64 received, qint64 total)> OnWork;

    // The body of Url, at most MaxTextSize bytes; false with the error text otherwise.
    bool GetText(const QString& url, QString& text, QString& error);
    // The body of Url handed to Sink in pieces (false from it ends the transfer).
    bool Get(const QString& url, const std::function<bool(const char*, qint64)>& sink,
             QString& error);

    static constexpr qint64 MaxTextSize = 1 << 20;

private:
    QString FRoot;
    QString FCert;
    QString FKey;
    TSecretText FCertPwd;
};

// The server's version file and location file: line breaks (CR, LF or CRLF) and "|" separate
// the fields, other control characters are dropped; empty trailing fields do not count.
QStringList ServerTextFields(const QString& text);

// True when Second is a higher version than First, both read as Level dotted groups (missing
// groups count as 0, text that is no number as 0).
bool CompareVersionTexts(const QString& first, const QString& second, int level);

enum TUpdateStatus : int {
    usNotAvail, // the server answered, no newer version
    usAvail, // a newer version exists
    usCancel, // the check was cancelled
    usNoServer, // no usable answer
};

// The check of the server's version file on a thread of its own, at low priority.
class TUpdateThread final : public QThread
{
    Q_OBJECT
public:
    // Asked by the thread, on the thread, whether the owner may be told of the result now;
    // the owner answers from state its main thread keeps current and touches no window.
    using TStatusEvent = std::function<void(bool& IsIdle)>;
    // Runs on the main thread when the check has ended; the object is freed when it returns.
    using TUpdateTerminateEvent = std::function<void(TUpdateThread& thread)>;

    // Starts the check of Url + VerName against Version at once. Without OnCheckTerminated the
    // result is handed over as soon as it is there.
    static TUpdateThread* Create(const QString& url, const QString& verName, const QString& version,
                                 const THttpProxyParams& proxy, const THttpSSLParams& ssl,
                                 int level, TStatusEvent onCheckTerminated,
                                 TUpdateTerminateEvent onTerminate, bool showFault);
    ~TUpdateThread() override;

    // Ends the check: a request under way is broken off, and the owner is not waited for.
    void Cancel() { FCancelled = true; }

    // On the main thread, from the on-terminate handler: the download's full address and its
    // file name from the location file beside the version file (or beside AltUrl when given).
    // False with ErrorMsg set when it cannot be read, or when the name is no plain file name.
    bool GetDownloadInfo(QString& url, QString& name, const QString& altUrl = QString());

    // Read in the on-terminate handler.
    TUpdateStatus UpdateStatus() const { return FUpdateStatus; }
    // The program's version, or the server's after a positive check.
    const QString& Version() const { return FVersion; }
    const QString& ErrorMsg() const { return FErrorMsg; }
    bool ShowFault() const { return FShowFault; }

protected:
    void run() override;

private:
    TUpdateThread(const QString& url, const QString& verName, const QString& version,
                  const THttpProxyParams& proxy, const THttpSSLParams& ssl, int level,
                  TStatusEvent onCheckTerminated, TUpdateTerminateEvent onTerminate,
                  bool showFault);
    void Check();
    bool Fetch(const QString& url, QString& text);

    QString FUrl;
    QString FVerName;
    QString FVersion;
    QString FErrorMsg;
    int FLevel = 4;
    std::unique_ptr<TExtHttp> FHttp;
    std::atomic<bool> FCancelled {false};
    bool FShowFault = false;
    TUpdateStatus FUpdateStatus = usNoServer;
    TStatusEvent FOnTermCheck;
    TUpdateTerminateEvent FOnTerminate;
};

// The digest of a download, as the program settings store the choice.
enum THashCheck : int {
    hcNone = 0, // kept as a stored value; such a download is never offered to be opened
    hcMd5 = 1, // the earlier choice: a ".sha256" file is used when there is one, else ".md5"
    hcSha256 = 2,
};

// What a download's check found, beyond its result.
struct TDownloadCheck
{
    // The file matched a digest ("SHA256" or "MD5" in Digest).
    bool Verified = false;
    QString Digest;
    // Lines for the program's log (a weak or missing check).
    QStringList Notes;
};

// What the window "Download file" shows of a download on the main thread.
class TDownloadView
{
public:
    virtual ~TDownloadView() = default;
    // Shown, not modal, and brought to the front.
    virtual void Start(const QString& title, const QString& url, const QString& fileName) = 0;
    // 0 to 100.
    virtual void Progress(int percent) = 0;
    virtual void Finish() = 0;
};
using TDownloadViewFactory = std::function<std::unique_ptr<TDownloadView>()>;
// Installed by the program's windows; without one a download shows nothing.
void SetDownloadViewFactory(TDownloadViewFactory factory);

// Downloads Url into FileName on the main thread, serving its events, and checks its digest as
// HashCheck asks. True when the file is there and, unless HashCheck is hcNone, its digest
// matched. A download that failed or did not match is deleted; a file that had the name before
// is then left as it was.
bool ExecuteDownload(const QString& title, const QString& url, const QString& fileName,
                     const THttpProxyParams& proxy, const THttpSSLParams& ssl, int hashCheck,
                     QString& errorText, TDownloadCheck* check = nullptr);

// The digest of the rest of Stream as lower-case hex digits: kind 0 MD5, 1 SHA-1, 2 SHA-256,
// read in blocks of BufferSize; empty when the stream cannot be read or the kind is unknown.
QString HashOfStream(int kind, QIODevice& stream, qint64 bufferSize);

// What the program does with a downloaded installer: it never starts it. A checked file's
// folder is shown on the desktop, an unchecked one is not offered and ReleasePage (when given)
// is shown instead. The text says what was done, for the user.
QString ShowDownloadedInstaller(const QString& fileName, bool verified, const QString& releasePage);

} // namespace qv
