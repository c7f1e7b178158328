/*
 * Checks how certificates are read into a TCerticateInfo and how their names are matched with a
 * host. The fixture's tests make certificates in a temporary folder, pass the bytes of the files
 * to ReadCertificateInfo and compare the record with the values the test certificate reports or
 * was made with. Matching names and taking the host from a record need no certificate, so that
 * test works on plain strings without the fixture.
 */
#include "files/CertUtils.h"

#include "CertTestUtils.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::ReadAll;
using test::S;

class CertUtilsTest : public ::testing::Test
{
protected:
    QTemporaryDir FDir;
};

TEST_F(CertUtilsTest, PemAndDerGiveWhatOpensslReads)
{
    const test::TTestCertificate cert = test::MakeCertificate(
        FDir.path(), QStringLiteral("server"),
        QStringLiteral("/C=DE/ST=Hessen/O=Qarvon Test/OU=Backup/CN=ftp.example.org"));
    const QString md5 = cert.Md5();
    const QString sha256 = cert.Sha256();
    // A fingerprint has two hex digits per byte and a separator between bytes: 16 * 3 - 1 = 47
    // characters for MD5, 95 for SHA-256.
    ASSERT_EQ(md5.size(), 16 * 3 - 1);
    ASSERT_EQ(sha256.size(), 32 * 3 - 1);
    const QDateTime notAfter = cert.NotAfter();
    // msecsTo() returns 0 for an invalid date, so without this check the comparison below could
    // pass on nothing.
    ASSERT_TRUE(notAfter.isValid());

    for (const QString& file : {cert.PemFile, cert.DerFile}) {
        SCOPED_TRACE(test::Str(file));
        TCerticateInfo info;
        ASSERT_TRUE(ReadCertificateInfo(ReadAll(file), info));
        EXPECT_EQ(info.Version, 3);
        // Kept as decimal text, since the largest unsigned 64-bit number has only 20 digits.
        EXPECT_EQ(info.SerialNumber, cert.SerialDecimal());
        // A random serial of openssl is far beyond 64 bits.
        EXPECT_GT(info.SerialNumber.size(), 20);
        // Server is the common name alone, while Issuer holds the whole line.
        EXPECT_EQ(info.Server, QStringLiteral("ftp.example.org"));
        EXPECT_EQ(info.Issuer, cert.IssuerLine());
        EXPECT_EQ(info.Issuer,
                  QStringLiteral("/C=DE/ST=Hessen/O=Qarvon Test/OU=Backup/"
                                 "CN=ftp.example.org"));
        EXPECT_EQ(info.Fingerprint, md5);
        EXPECT_EQ(info.Sha256Fingerprint, sha256);
        const QDateTime validUntil = QDateTimeFromDateTime(info.ValidUntil);
        EXPECT_LE(qAbs(validUntil.msecsTo(notAfter)), 1) << test::Str(validUntil.toString());
    }
}

TEST_F(CertUtilsTest, NamesWithoutCommonNameAndBeyondAscii)
{
    const QByteArray noCn = ReadAll(test::MakeCertificate(FDir.path(), QStringLiteral("nocn"),
                                                          QStringLiteral("/C=AT/O=No Name Ltd"))
                                        .PemFile);
    TCerticateInfo info;
    ASSERT_TRUE(ReadCertificateInfo(noCn, info));
    // Without a common name the whole subject line takes its place.
    EXPECT_EQ(info.Server, QStringLiteral("/C=AT/O=No Name Ltd"));
    EXPECT_EQ(info.Issuer, QStringLiteral("/C=AT/O=No Name Ltd"));

    const QString subject = S(u"/O=Müller & Söhne/CN=Sicherung Zürich");
    ASSERT_TRUE(ReadCertificateInfo(
        ReadAll(test::MakeCertificate(FDir.path(), QStringLiteral("utf8"), subject).DerFile),
        info));
    EXPECT_EQ(info.Server, S(u"Sicherung Zürich"));
    EXPECT_EQ(info.Issuer, subject);
}

TEST_F(CertUtilsTest, TheNamesAreTheAlternativeNamesElseTheCommonName)
{
    const struct
    {
        const char* Name;
        QString Subject;
        QStringList Extra;
        QStringList Names;
    } cases[] = {
        {"alternative names replace the common name",
         S(u"/CN=ignored.example.org"),
         {S(u"-addext"),
          S(u"subjectAltName=DNS:ftp.example.org,DNS:*.example.net,"
            "IP:127.0.0.1,IP:0:0:0:0:0:0:0:1,email:a@example.org")},
         {S(u"ftp.example.org"), S(u"*.example.net"), S(u"127.0.0.1"), S(u"::1")}},
        {"only the common name", S(u"/O=x/CN=backup.example.org"), {}, {S(u"backup.example.org")}},
        {"neither", S(u"/O=No Name Ltd"), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const test::TTestCertificate cert
            = test::MakeCertificate(FDir.path(), QStringLiteral("n"), c.Subject, 30, c.Extra);
        TCerticateInfo info;
        ASSERT_TRUE(ReadCertificateInfo(ReadAll(cert.PemFile), info));
        // The comparison includes the order. In the first case the common name and the e-mail
        // entry are left out, and the long IPv6 form comes back as ::1.
        EXPECT_EQ(info.Names, c.Names);
    }
}

TEST(CertNamesTest, WhichNamesCoverAHost)
{
    // A star stands for exactly one whole first label: *.example.org covers ftp.example.org, but
    // neither example.org nor a.ftp.example.org. It is refused as part of a label, directly above
    // a top-level domain and in addresses. Case and a final dot of the host do not count, and
    // addresses match by value, so ::1 covers 0:0::1.
    const struct
    {
        QStringList Names;
        QString Host;
        bool Covered;
    } cases[] = {
        {{S(u"ftp.example.org")}, S(u"ftp.example.org"), true},
        {{S(u"FTP.Example.ORG")}, S(u"ftp.example.org."), true},
        {{S(u"www.example.org"), S(u"ftp.example.org")}, S(u"ftp.example.org"), true},
        {{S(u"ftp.example.org")}, S(u"ftp.example.org.evil.net"), false},
        {{S(u"ftp.example.org")}, S(u"evil.net"), false},
        {{S(u"*.example.org")}, S(u"ftp.example.org"), true},
        {{S(u"*.example.org")}, S(u"example.org"), false},
        {{S(u"*.example.org")}, S(u"a.ftp.example.org"), false},
        {{S(u"*.org")}, S(u"example.org"), false},
        {{S(u"f*.example.org")}, S(u"ftp.example.org"), false},
        {{S(u"127.0.0.1")}, S(u"127.0.0.1"), true},
        {{S(u"127.0.0.1")}, S(u"127.0.0.2"), false},
        {{S(u"::1")}, S(u"0:0::1"), true},
        {{S(u"*.0.0.1")}, S(u"127.0.0.1"), false},
        {{S(u"localhost")}, S(u"127.0.0.1"), false},
        {{}, S(u"ftp.example.org"), false},
        {{S(u"ftp.example.org")}, QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CertNamesCoverHost(c.Names, c.Host), c.Covered)
            << test::Str(c.Names.join(u',')) << " / " << test::Str(c.Host);

    TCerticateInfo info;
    for (const auto& [server, host] :
         {std::pair {S(u"ftps://ftp.example.org:990"), S(u"ftp.example.org")},
          std::pair {S(u"ftps://[::1]:21"), S(u"::1")},
          std::pair {S(u"backup.example.org"), S(u"backup.example.org")}}) {
        // Scheme, port and the brackets of an IPv6 address have to go, while a bare name stays as
        // it is.
        info.Server = server;
        EXPECT_EQ(CertInfoHost(info), host);
    }
}

TEST_F(CertUtilsTest, NoCertificateLeavesTheRecord)
{
    const test::TTestCertificate cert
        = test::MakeCertificate(FDir.path(), QStringLiteral("c"), QStringLiteral("/CN=x"));
    const QByteArray der = ReadAll(cert.DerFile);
    const QByteArray key = ReadAll(FDir.filePath(QStringLiteral("c.key")));
    // Part of a certificate is not enough, and neither is a complete one with four more bytes
    // behind it: the data must be one certificate and nothing else.
    const struct
    {
        const char* Name;
        QByteArray Data;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("not a certificate")},
        {"cut DER", der.left(der.size() / 2)},
        {"DER with trailing bytes", der + QByteArray("junk")},
        {"private key", key},
        {"cut PEM", ReadAll(cert.PemFile).left(100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCerticateInfo info;
        // A marker that must survive: a failed read may not leave a half-filled record behind.
        info.Server = QStringLiteral("kept");
        EXPECT_FALSE(ReadCertificateInfo(c.Data, info));
        EXPECT_EQ(info.Server, QStringLiteral("kept"));
        EXPECT_TRUE(info.Fingerprint.isEmpty());
    }
}

} // namespace
} // namespace qv
