// What the services that speak through libcurl (the mailer, the update check) share: the
// library's one-time set-up, whether it can speak TLS, and the user's client certificate.
#pragma once

#include <QByteArray>
#include <QString>

typedef void CURL;

namespace qv {

// Sets libcurl up once per process; every service calls it before its first handle.
void CurlGlobalInit();
// Whether libcurl was built with TLS (after setting it up).
bool CurlTlsAvailable();

// The user's client certificate on a handle: offered only when both files exist; the names and
// the pass phrase are kept here for the handle's lifetime, the pass phrase wiped afterwards.
class TCurlClientCertificate
{
public:
    TCurlClientCertificate() = default;
    ~TCurlClientCertificate() { FPassword.fill('\0'); }
    TCurlClientCertificate(const TCurlClientCertificate&) = delete;
    TCurlClientCertificate& operator=(const TCurlClientCertificate&) = delete;

    // False when the certificate is not installed (nothing is set then).
    bool Set(CURL* curl, const QString& certFile, const QString& keyFile,
             const QString& passPhrase);

private:
    QByteArray FCert;
    QByteArray FKey;
    QByteArray FPassword;
};

} // namespace qv
