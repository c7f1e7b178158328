// The facts of an X.509 certificate as the user is shown them.
#pragma once

#include "base/CertInfo.h"

#include <QByteArray>

namespace qv {

// Fills Info from a certificate in PEM or DER form: Server is the subject's common name (the
// whole subject where it has none); false, with Info unchanged, when the bytes hold no
// certificate.
bool ReadCertificateInfo(const QByteArray& certificate, TCerticateInfo& info);

} // namespace qv
