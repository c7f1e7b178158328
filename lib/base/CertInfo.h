// The certificate a TLS server offered, as the user is asked to accept it.
#pragma once

#include "base/SecretText.h"
#include "platform/DateTime.h"

#include <QString>
#include <QStringList>

namespace qv {

// The certificate a TLS server offered, as the user is asked to accept it.
struct TCerticateInfo
{
    // 1 to 3, as the certificate states it.
    int Version = 0;
    // The whole serial number in decimal: serials of up to 20 bytes fit no integer type.
    QString SerialNumber;
    // The server the user connected to, as "ftps://host:port" (a bare host name also does).
    QString Server;
    // The names the certificate is valid for: its DNS names and IP addresses, or, when it has
    // none, its subject's common name.
    QStringList Names;
    // "/attribute=value" parts, e.g. "/C=DE/O=Example/CN=Example CA".
    QString Issuer;
    // Digests of the DER form as upper-case hex byte pairs joined by ":". MD5 alone is no
    // basis for trust, as MD5 collisions can be made: the user compares the SHA-256 one.
    QString Fingerprint;
    QString Sha256Fingerprint;
    TDateTime ValidUntil = 0;
};

// The files of the user's own client certificate, in CertDir; used only when all of them exist.
struct TCertInfos
{
    QString CertDir;
    QString RootCertFile;
    QString CertFile;
    QString KeyFile;
    TSecretText Password;
};

} // namespace qv
