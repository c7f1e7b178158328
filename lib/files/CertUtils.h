// The facts of an X.509 certificate as the user is shown them.
#pragma once

#include "base/CertInfo.h"

#include <QByteArray>

namespace qv {

// Fills Info from a certificate in PEM or DER form: Server is the subject's common name (the
// whole subject where it has none); false, with Info unchanged, when the bytes hold no
// certificate.
bool ReadCertificateInfo(const QByteArray& certificate, TCerticateInfo& info);

// The host of Info.Server: the host of a URL ("ftps://[::1]:990" gives "::1"), else the text.
QString CertInfoHost(const TCerticateInfo& info);
// Whether one of Names covers Host: equal ignoring case (a final dot aside), a wildcard only as
// the whole leftmost label of a name of at least three labels ("*.example.org" covers
// "ftp.example.org", neither "example.org" nor "a.ftp.example.org"), IP addresses only by the
// same address.
bool CertNamesCoverHost(const QStringList& names, const QString& host);

} // namespace qv
