/*
 * Turns the bytes of an X.509 certificate into displayable facts, and decides whether a list of
 * certificate names covers a host. Reading parses PEM or DER into an owned OpenSSL object, from
 * which small helpers each pull one text or date. The name list gathered there has the form the
 * matching half expects: DNS names and addresses as text. Matching needs no certificate and shares
 * no state with reading.
 */
#include "files/CertUtils.h"

#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <memory>

namespace qv {

namespace {

struct TX509Free
{
    void operator()(X509* cert) const { X509_free(cert); }
};
using TX509Ptr = std::unique_ptr<X509, TX509Free>;

// The form is chosen by content: a BEGIN marker anywhere selects PEM, where the first certificate
// block is read and text before it is skipped. Null means that nothing could be parsed.
TX509Ptr ParseCertificate(const QByteArray& data)
{
    if (data.isEmpty())
        return nullptr;
    if (data.contains("-----BEGIN")) {
        // The BIO reads the caller's bytes in place without copying them, so data must outlive it.
        BIO* bio = BIO_new_mem_buf(data.constData(), int(data.size()));
        if (!bio)
            return nullptr;
        TX509Ptr cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
        BIO_free(bio);
        return cert;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    // d2i_X509 moves p past what it consumed, which is why a separate pointer is passed and
    // compared with the end afterwards.
    TX509Ptr cert(d2i_X509(nullptr, &p, long(data.size())));
    // Trailing bytes mean the data is something else that happens to begin like a certificate.
    if (cert && p != reinterpret_cast<const unsigned char*>(data.constData()) + data.size())
        return nullptr;
    return cert;
}

QString Asn1Text(const ASN1_STRING* value)
{
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    // A negative length signals a failed conversion; no buffer was allocated then, so there is
    // nothing to free.
    if (length < 0)
        return QString();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
    OPENSSL_free(utf8);
    return text;
}

QString AttributeName(const ASN1_OBJECT* object)
{
    const int nid = OBJ_obj2nid(object);
    if (nid != NID_undef)
        return QString::fromLatin1(OBJ_nid2sn(nid));
    // A type OpenSSL has no name for is shown as its dotted number; the last argument 1 asks for
    // that form.
    char buffer[128];
    OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    return QString::fromLatin1(buffer);
}

// "/C=DE/O=Example/CN=Example CA", values in full Unicode.
QString NameLine(const X509_NAME* name)
{
    QString line;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        line += u'/' + AttributeName(X509_NAME_ENTRY_get_object(entry)) + u'='
            + Asn1Text(X509_NAME_ENTRY_get_data(entry));
    }
    return line;
}

QString CommonName(const X509_NAME* name)
{
    // Starting at -1 searches from the first entry, so the first of several common names wins.
    const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0)
        return QString();
    return Asn1Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
}

// Goes through a BIGNUM because serial numbers can be longer than any built-in integer; the result
// is decimal.
QString SerialText(const ASN1_INTEGER* serial)
{
    BIGNUM* number = ASN1_INTEGER_to_BN(serial, nullptr);
    if (!number)
        return QString();
    char* digits = BN_bn2dec(number);
    const QString text = digits ? QString::fromLatin1(digits) : QString();
    OPENSSL_free(digits);
    BN_free(number);
    return text;
}

QString Digest(const X509* cert, const EVP_MD* type)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!type || !X509_digest(cert, type, md, &length))
        return QString();
    // Upper-case hex pairs joined by colons: the 16 bytes of an MD5 digest give 47 characters.
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(md), int(length)).toHex(':').toUpper());
}

// An address in the text form inet_ntop gives, so that equal addresses compare equal; empty
// for a text that is no address.
QString CanonicalAddress(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    unsigned char bytes[16];
    char out[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET, latin.constData(), bytes) == 1)
        return QString::fromLatin1(inet_ntop(AF_INET, bytes, out, sizeof out));
    if (inet_pton(AF_INET6, latin.constData(), bytes) == 1)
        return QString::fromLatin1(inet_ntop(AF_INET6, bytes, out, sizeof out));
    return QString();
}

// The length alone tells IPv4 from IPv6. The output matches CanonicalAddress, and any other length
// gives an empty text, which AlternativeNames drops.
QString AddressText(const ASN1_OCTET_STRING* address)
{
    char out[INET6_ADDRSTRLEN];
    const int length = ASN1_STRING_length(address);
    const unsigned char* bytes = ASN1_STRING_get0_data(address);
    if (length == 4)
        return QString::fromLatin1(inet_ntop(AF_INET, bytes, out, sizeof out));
    if (length == 16)
        return QString::fromLatin1(inet_ntop(AF_INET6, bytes, out, sizeof out));
    return QString();
}

// The DNS names and IP addresses of the subject's alternative names.
QStringList AlternativeNames(const X509* cert)
{
    QStringList names;
    auto* general = static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    // Null is the normal result for a certificate without this extension.
    if (!general)
        return names;
    for (int i = 0; i < sk_GENERAL_NAME_num(general); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(general, i);
        QString text;
        if (name->type == GEN_DNS)
            text = Asn1Text(name->d.dNSName);
        else if (name->type == GEN_IPADD)
            text = AddressText(name->d.iPAddress);
        if (!text.isEmpty())
            names << text;
    }
    GENERAL_NAMES_free(general);
    return names;
}

QString NormalHostName(const QString& name)
{
    QString n = name.trimmed().toLower();
    if (n.endsWith(u'.'))
        n.chop(1);
    return n;
}

// An address host is settled first and never reaches the wildcard rules. Otherwise both names are
// normalised before comparison.
bool NameCoversHost(const QString& certName, const QString& host)
{
    const QString address = CanonicalAddress(host);
    if (!address.isEmpty())
        return CanonicalAddress(certName) == address;
    const QString name = NormalHostName(certName);
    const QString h = NormalHostName(host);
    if (name.isEmpty() || h.isEmpty())
        return false;
    if (name == h)
        return true;
    if (!name.startsWith(u"*."))
        return false;
    // "*.org" would cover a whole top-level domain.
    const QString rest = name.mid(1);
    // The rest keeps its leading dot: "*.example.org" leaves ".example.org" with two dots and
    // passes, while "*.org" leaves ".org" with one and is refused.
    if (rest.count(u'.') < 2 || rest.contains(u'*'))
        return false;
    // What precedes the rest must be one non-empty label: "ftp.example.org" leaves "ftp", but
    // "a.ftp.example.org" leaves "a.ftp", whose dot rules it out.
    return h.endsWith(rest) && h.size() > rest.size()
        && !h.left(h.size() - rest.size()).contains(u'.');
}

TDateTime ExpiryTime(const ASN1_TIME* time)
{
    struct tm t = {};
    if (!time || !ASN1_TIME_to_tm(time, &t))
        return 0;
    // struct tm counts years from 1900 and months from 0, while QDate takes the calendar values.
    const QDateTime utc(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday),
                        QTime(t.tm_hour, t.tm_min, t.tm_sec), Qt::UTC);
    return DateTimeFromQDateTime(utc);
}

} // namespace

bool ReadCertificateInfo(const QByteArray& certificate, TCerticateInfo& info)
{
    const TX509Ptr cert = ParseCertificate(certificate);
    if (!cert)
        return false;
    // Filled apart from info, which is assigned only at the end.
    TCerticateInfo result;
    // The encoded version is zero-based: a version 3 certificate stores 2.
    result.Version = int(X509_get_version(cert.get())) + 1;
    result.SerialNumber = SerialText(X509_get0_serialNumber(cert.get()));
    const X509_NAME* subject = X509_get_subject_name(cert.get());
    result.Server = CommonName(subject);
    if (result.Server.isEmpty())
        result.Server = NameLine(subject);
    result.Names = AlternativeNames(cert.get());
    const QString commonName = CommonName(subject);
    // The common name stands in only when no DNS name or address was found. Server would not do
    // here, since it may hold the whole subject line.
    if (result.Names.isEmpty() && !commonName.isEmpty())
        result.Names << commonName;
    result.Issuer = NameLine(X509_get_issuer_name(cert.get()));
    result.Fingerprint = Digest(cert.get(), EVP_md5());
    result.Sha256Fingerprint = Digest(cert.get(), EVP_sha256());
    result.ValidUntil = ExpiryTime(X509_get0_notAfter(cert.get()));
    info = result;
    return true;
}

QString CertInfoHost(const TCerticateInfo& info)
{
    if (!info.Server.contains(u"://"))
        return info.Server.trimmed();
    return QUrl(info.Server).host();
}

bool CertNamesCoverHost(const QStringList& names, const QString& host)
{
    for (const QString& name : names)
        if (NameCoversHost(name, host))
            return true;
    return false;
}

} // namespace qv
