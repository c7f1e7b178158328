// The certificate a TLS server offered, as the user is asked to accept it.
#pragma once

#include "platform/DateTime.h"

#include <QString>

namespace qv {

// The certificate a TLS server offered, as the user is asked to accept it.
struct TCerticateInfo
{
    // 1 to 3, as the certificate states it.
    int Version = 0;
    // The whole serial number in decimal: serials of up to 20 bytes fit no integer type.
    QString SerialNumber;
    QString Server;
    // "/attribute=value" parts, e.g. "/C=DE/O=Example/CN=Example CA".
    QString Issuer;
    // Digests of the DER form as upper-case hex byte pairs joined by ":". MD5 alone is no
    // basis for trust, as MD5 collisions can be made: the user compares the SHA-256 one.
    QString Fingerprint;
    QString Sha256Fingerprint;
    TDateTime ValidUntil = 0;
};

} // namespace qv
