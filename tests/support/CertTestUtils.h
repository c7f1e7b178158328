/*
 * Makes throwaway certificates for tests and reads their properties back through the openssl tool,
 * so expected values come from a source other than the code under test. MakeCertificate writes a
 * key, a PEM and a DER file and returns the two certificate paths. The readers then run openssl on
 * the PEM file at each call and keep no result, so that file must still exist when they are
 * called.
 */
#pragma once

#include "TestUtils.h"

#include <QDateTime>
#include <QDir>
#include <QString>
#include <QStringList>

namespace qv::test {

// A self-signed certificate made by the openssl tool, and what that tool reads from it.
struct TTestCertificate
{
    QString PemFile;
    QString DerFile;

    // The value of "name=value" that "openssl x509 -noout <args>" prints.
    QString Field(const QStringList& args) const
    {
        const QString out = QString::fromUtf8(RunTool(QStringLiteral("openssl"),
                                                      QStringList {QStringLiteral("x509"),
                                                                   QStringLiteral("-noout"),
                                                                   QStringLiteral("-in"), PemFile}
                                                          + args))
                                .trimmed();
        // Cuts at the first '=' only, so a value with its own '=' stays whole: "issuer=/CN=a"
        // gives "/CN=a". Without any '=', indexOf gives -1 and the whole output is returned.
        return out.mid(out.indexOf(u'=') + 1);
    }
    QString Md5() const { return Field({QStringLiteral("-fingerprint"), QStringLiteral("-md5")}); }
    QString Sha256() const
    {
        return Field({QStringLiteral("-fingerprint"), QStringLiteral("-sha256")});
    }
    // The serial number in decimal (openssl prints hex), converted by python.
    QString SerialDecimal() const
    {
        const QString hex = Field({QStringLiteral("-serial")});
        // Serials can be longer than 64 bits, which python's integers hold without overflow; "0A"
        // gives "10".
        return QString::fromLatin1(
                   RunTool(Python,
                           {QStringLiteral("-c"), QStringLiteral("print(int('%1', 16))").arg(hex)}))
            .trimmed();
    }
    QString IssuerLine() const
    {
        return Field(
            {QStringLiteral("-issuer"), QStringLiteral("-nameopt"), QStringLiteral("compat")});
    }
    QDateTime NotAfter() const
    {
        QString end = Field(
            {QStringLiteral("-enddate"), QStringLiteral("-dateopt"), QStringLiteral("iso_8601")});
        // "2030-01-02 03:04:05Z" becomes "2030-01-02T03:04:05Z", and its Z makes the result UTC.
        // Text that doesn't parse gives an invalid QDateTime.
        return QDateTime::fromString(end.replace(u' ', u'T'), Qt::ISODate);
    }
};

// Key and certificate in Dir, named after Name; Extra: more arguments of "openssl req", e.g.
// "-addext" "subjectAltName=DNS:ftp.example.org".
inline TTestCertificate MakeCertificate(const QString& dir, const QString& name,
                                        const QString& subject, int days = 30,
                                        const QStringList& extra = {})
{
    TTestCertificate cert;
    // The key's path isn't part of the result; a caller that needs it must build dir/name.key
    // itself.
    const QString key = QDir(dir).filePath(name + QStringLiteral(".key"));
    cert.PemFile = QDir(dir).filePath(name + QStringLiteral(".pem"));
    cert.DerFile = QDir(dir).filePath(name + QStringLiteral(".der"));
    // -nodes leaves the key unencrypted, so openssl asks for no passphrase; -utf8 lets the subject
    // hold non-ASCII characters.
    RunTool(QStringLiteral("openssl"),
            QStringList {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-utf8"),
                         QStringLiteral("-newkey"), QStringLiteral("ec"),
                         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                         QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                         QStringLiteral("-out"), cert.PemFile, QStringLiteral("-days"),
                         QString::number(days), QStringLiteral("-subj"), subject}
                + extra);
    // Must follow the first run, whose PEM file it re-encodes; both files hold the same
    // certificate.
    RunTool(QStringLiteral("openssl"),
            {QStringLiteral("x509"), QStringLiteral("-in"), cert.PemFile,
             QStringLiteral("-outform"), QStringLiteral("DER"), QStringLiteral("-out"),
             cert.DerFile});
    return cert;
}

} // namespace qv::test
