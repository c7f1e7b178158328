// The mailer: the message's form as python's email package reads it, and delivery to aiosmtpd
// on 127.0.0.1 in plain, STARTTLS and implicit-TLS modes, with its logins, certificate checks
// and faults.
#include "services/Mailer.h"

#include "platform/WinApiUtils.h"

#include "CertTestUtils.h"
#include "PrivateHome.h"
#include "SmtpServers.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace qv {
// gtest finds this printer by argument-dependent lookup, so it has to stay in the namespace of
// TSendError. Without it a failed comparison of error lists would not show each entry as {type,
// "text"}.
inline void PrintTo(const TSendError& e, std::ostream* os)
{
    *os << '{' << int(e.ErrType) << ", \"" << e.ErrMsg.toStdString() << "\"}";
}
} // namespace qv

namespace {

// Shared by Start() and Login(), so that server and client agree unless a test sets another one.
// Several tests search the wire or the protocol log for this text, so it should be nothing that
// turns up there by chance.
const QString Password = u"s3cret-Pw!x"_s;

// Joins the mailer's errors as "type: text" entries for failure messages, and gives an empty
// string when there are none. The error text is filled in by the last arg(), so a %1 inside it is
// left as it stands.
QString ErrorText(const TmMailer& mailer)
{
    QStringList lines;
    for (const TSendError& e : mailer.ErrorList())
        lines << u"%1: %2"_s.arg(int(e.ErrType)).arg(e.ErrMsg);
    return lines.join(u"; "_s);
}

// The generator is seeded with a fixed value, so the same size and seed give the same bytes in
// each run and a failure can be repeated. Pass another seed to get different content.
QByteArray RandomBytes(qsizetype size, quint32 seed = 4711)
{
    // The array starts uninitialised, which is allowed only because the loop below fills each
    // byte.
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

// A mailer addressed to the test's server, with a sender, one recipient, a subject and a
// body, and its protocol log in the scratch folder.
class MailerTest : public ::testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can rely on the scratch
    // folder being there.
    void SetUp() override
    {
        ASSERT_TRUE(FTmp.isValid());
        FLog = FTmp.filePath(u"QvSmtp.log"_s);
        Prepare(FMailer);
    }

    // Also serves the mailers that tests build for themselves. Port and SecureTransfer are left
    // out: they depend on the running server and are set by Start() or copied from FMailer. All
    // mailers prepared here write to the same log file.
    void Prepare(TmMailer& mailer) const
    {
        mailer.Host = u"127.0.0.1"_s;
        mailer.HeloName = u"Quillon"_s;
        mailer.From = {u"Quillon"_s, u"sender@example.org"_s};
        mailer.Recipients = {{QString(), u"to@example.org"_s}};
        mailer.Subject = u"Report"_s;
        mailer.Body = QStringList {u"First line"_s, u"Second line"_s};
        mailer.Logname = FLog;
        mailer.WriteLogFile = true;
    }

    // Starts the server and points the mailer at it; false when it did not start.
    bool Start(const TSmtpServerOptions& options, TSecTransfer mode = stNone)
    {
        // The caller's options are const, so the default password goes into a copy. It matches the
        // one Login() sets, which lets a test pass {} and still log in.
        TSmtpServerOptions o = options;
        if (o.Password.isEmpty())
            o.Password = Password;
        // The port changes with each start, so a mailer other than FMailer must get its port from
        // here after this call.
        FMailer.Port = FServer.Start(o);
        FMailer.SecureTransfer = mode;
        return FMailer.Port > 0;
    }

    // Sets both halves of the credentials, since a user name or a password alone leads to no login
    // at all (see CredentialsOnlyWhenBothAreSet).
    void Login(TmMailer& mailer) const
    {
        mailer.UserId = u"tester"_s;
        mailer.Password = Password;
    }

    // A mailer that trusts the server's own certificate as its root (the way the user's
    // root-certificate file is trusted), so that the system's check passes.
    std::unique_ptr<TmMailer> TrustingMailer() const
    {
        // Call this after the server has started: the certificate, the port and the TLS mode are
        // read from the fixture at this moment, and a later restart does not reach the mailer
        // returned.
        TCertInfos certs;
        // The settings hold a folder and a file name apart, so the full path of the server's
        // certificate is split in two.
        certs.CertDir = QFileInfo(FServer.Cert.PemFile).absolutePath();
        certs.RootCertFile = QFileInfo(FServer.Cert.PemFile).fileName();
        auto mailer = std::make_unique<TmMailer>(certs);
        Prepare(*mailer);
        mailer->Port = FMailer.Port;
        mailer->SecureTransfer = FMailer.SecureTransfer;
        return mailer;
    }

    // The message as SaveToFile writes it, read by python's email package.
    TReceivedMail Saved(TmMailer& mailer)
    {
        // The counter goes up before use, giving saved-1.eml, saved-2.eml and so on, so a test
        // that saves in a loop does not read the file of an earlier round.
        const QString file = FTmp.filePath(u"saved-%1.eml"_s.arg(++FSaved));
        // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(mailer.SaveToFile(file));
        // The envelope file the parser reads beside it.
        WriteFile(QString(file).replace(u".eml"_s, u".json"_s), "{}");
        return ParseMail(file);
    }

    QString ProtocolLog() const { return QString::fromUtf8(ReadIfExists(FLog)); }

    // Declared first and so destroyed last: the server and the mailer are gone before the folder
    // with their files is removed.
    QTemporaryDir FTmp;
    QString FLog;
    TmMailer FMailer;
    // One server object per test. Tests that need several configurations call Stop() before each
    // new start.
    TSmtpServer FServer;
    int FSaved = 0;
};

// --- The message's form ------------------------------------------------------------------

TEST_F(MailerTest, HeadersAreEncodedAndBlindCopiesStayOutOfThem)
{
    // A name outside ASCII has to travel as an encoded word while the address beside it stays
    // readable.
    FMailer.From = {u"Jürgen Müller"_s, u"jm@example.org"_s};
    FMailer.Recipients
        = {{u"Ann Example"_s, u"ann@example.org"_s}, {QString(), u"bob@example.org"_s}};
    // The comma belongs to the display name. If it were written unquoted or unencoded, the reader
    // would take it for the end of an address and find two entries instead of one.
    FMailer.CCList = {{u"Ødegård, Kari"_s, u"kari@example.org"_s}};
    FMailer.BCCList = {{u"Hidden"_s, u"hidden@example.org"_s}};
    FMailer.Priority = mpHigh;
    FMailer.AddExtraHeader(u"User-Agent"_s, u"Quillon 1.2.3"_s);
    FMailer.AddExtraHeader(u"Sender"_s, u"jm@example.org"_s);
    FMailer.AddExtraHeader(u"Reply-To"_s, u"Zoë <reply@example.org>"_s);
    // Differs from the line above in the case of the header name too, so this also checks that
    // extra headers are matched without regard to case.
    FMailer.AddExtraHeader(u"reply-to"_s, u"Zoë Ärger <reply@example.org>"_s);
    // Mixes characters of two, three and four UTF-8 bytes and is longer than the 75 characters an
    // encoded word may have. The text must therefore be split into several words and come back
    // with no space lost or added at the seams.
    const QString subject = u"Quillon: Sicherung über 2 Tage – ✓ 完了 🚀 and a good deal of plain "
                            u"text to make the subject longer than any one encoded word"_s;
    FMailer.Subject = subject;

    const TReceivedMail m = Saved(FMailer);
    EXPECT_TRUE(m.Defects.isEmpty()) << Str(m.Defects.join(u", "_s));
    // The raw header block must be pure ASCII, whatever the names and the subject contain.
    EXPECT_FALSE(m.EightBitHeaders);
    EXPECT_EQ(m.Header(u"Subject"_s), subject);
    EXPECT_EQ(m.Addresses(u"From"_s),
              (QList<TMailbox> {{u"Jürgen Müller"_s, u"jm@example.org"_s}}));
    EXPECT_EQ(m.Addresses(u"To"_s),
              (QList<TMailbox> {{u"Ann Example"_s, u"ann@example.org"_s},
                                {QString(), u"bob@example.org"_s}}));
    EXPECT_EQ(m.Addresses(u"Cc"_s),
              (QList<TMailbox> {{u"Ødegård, Kari"_s, u"kari@example.org"_s}}));
    // The later value of the same name replaced the first.
    EXPECT_EQ(m.Addresses(u"Reply-To"_s),
              (QList<TMailbox> {{u"Zoë Ärger"_s, u"reply@example.org"_s}}));
    EXPECT_EQ(m.Addresses(u"Sender"_s), (QList<TMailbox> {{QString(), u"jm@example.org"_s}}));
    EXPECT_EQ(m.Header(u"User-Agent"_s), u"Quillon 1.2.3"_s);
    EXPECT_EQ(m.Header(u"X-Priority"_s), u"2 (High)"_s);
    EXPECT_EQ(m.Header(u"MIME-Version"_s), u"1.0"_s);
    // The part after the @ is the domain of the sender's address set above.
    EXPECT_TRUE(m.Header(u"Message-ID"_s).endsWith(u"@example.org>"_s))
        << Str(m.Header(u"Message-ID"_s));
    EXPECT_TRUE(m.Has(u"Date"_s));
    EXPECT_FALSE(m.Has(u"Bcc"_s));
    EXPECT_FALSE(m.RawHeaders.contains(u"hidden"_s, Qt::CaseInsensitive)) << Str(m.RawHeaders);
    // 998 is the mail format's limit for a line without its CRLF. The headers are ASCII, so
    // counting characters here is the same as counting octets.
    for (const QString& line : m.RawHeaders.split(u"\r\n"_s))
        EXPECT_LE(line.size(), 998) << Str(line);
}

TEST_F(MailerTest, SubjectsKeepTheirText)
{
    // Subject is what the mailer is given and Read what python must return. They differ only where
    // a line break is flattened to one space. The row of rockets tests the split between encoded
    // words, since each rocket takes four bytes that must stay together. The two runs of 100
    // letters leave a single place to fold.
    const struct
    {
        QString Subject;
        QString Read;
    } cases[] = {
        {u"Plain ASCII"_s, u"Plain ASCII"_s},
        {u"Grüße aus Köln"_s, u"Grüße aus Köln"_s},
        {u"€ 10 – ½ price"_s, u"€ 10 – ½ price"_s},
        // Text that looks like an encoded word is not decoded by the reader.
        {u"=?UTF-8?B?SGFsbG8=?= literally"_s, u"=?UTF-8?B?SGFsbG8=?= literally"_s},
        {u"🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀"_s, u"🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀"_s},
        {QString(100, u'x') + u' ' + QString(100, u'y'),
         QString(100, u'x') + u' ' + QString(100, u'y')},
        // A line break writes no header of its own.
        {u"Report\r\nBcc: evil@example.org"_s, u"Report Bcc: evil@example.org"_s},
    };
    // The same mailer is used for all rounds and only the subject changes, so a difference between
    // rounds comes from the subject.
    for (const auto& c : cases) {
        FMailer.Subject = c.Subject;
        const TReceivedMail m = Saved(FMailer);
        EXPECT_EQ(m.Header(u"Subject"_s), c.Read) << Str(c.Subject);
        EXPECT_FALSE(m.Has(u"Bcc"_s)) << Str(c.Subject);
        EXPECT_TRUE(m.Defects.isEmpty()) << Str(c.Subject) << Str(m.Defects.join(u", "_s));
    }
}

TEST_F(MailerTest, BodiesFollowTheContentType)
{
    const QStringList latin {u"Grüße,"_s, u"the backup ended."_s};
    const QStringList euro {u"Costs: 5 €"_s, u"Ελληνικά"_s};
    const QStringList html {u"<html><body><p>Grüße</p></body></html>"_s};
    // 1500 characters of two bytes each make 3000 octets in UTF-8 on one line, well over the 998
    // that 8bit transport allows, so the part has to change to quoted-printable.
    const QStringList longLine {QString(1500, u'ä') + u" end"_s};
    const struct
    {
        const char* Name;
        TContentType Type;
        QStringList Body;
        QStringList Html;
        QString Structure;
        // One charset for each expected part, in the order of the parts. The length of this list
        // is also the number of parts the message must have.
        QStringList Charsets;
        // Applies to all parts of the case.
        QString Encoding;
    } cases[] = {
        {"latin-1 plain", ctAscii, latin, {}, u"text/plain"_s, {u"iso-8859-1"_s}, u"8bit"_s},
        // Characters beyond Latin-1 are kept: the part goes in UTF-8.
        {"beyond latin-1", ctAscii, euro, {}, u"text/plain"_s, {u"utf-8"_s}, u"8bit"_s},
        {"utf-8 plain", ctUtf8, latin, {}, u"text/plain"_s, {u"utf-8"_s}, u"8bit"_s},
        {"html alone", ctHtml, {}, html, u"text/html"_s, {u"iso-8859-1"_s}, u"8bit"_s},
        {"html with plain",
         ctHtml,
         latin,
         html,
         u"multipart/alternative(text/plain,text/html)"_s,
         {u"iso-8859-1"_s, u"iso-8859-1"_s},
         u"8bit"_s},
        // No line of 8bit transport is longer than 998 octets.
        {"long line", ctUtf8, longLine, {}, u"text/plain"_s, {u"utf-8"_s}, u"quoted-printable"_s},
    };
    for (const auto& c : cases) {
        FMailer.ContentType = c.Type;
        FMailer.Body = c.Body;
        FMailer.HTMLBody = c.Html;
        const TReceivedMail m = Saved(FMailer);
        EXPECT_EQ(m.Structure, c.Structure) << c.Name;
        EXPECT_TRUE(m.Defects.isEmpty()) << c.Name << Str(m.Defects.join(u", "_s));
        // Fatal, because the loop below uses the same index for both lists and would run past the
        // end of Charsets.
        ASSERT_EQ(m.Parts.size(), c.Charsets.size()) << c.Name;
        for (qsizetype i = 0; i < m.Parts.size(); ++i) {
            EXPECT_EQ(m.Parts[i].Charset, c.Charsets[i]) << c.Name;
            EXPECT_EQ(m.Parts[i].TransferEncoding, c.Encoding) << c.Name;
            // In a multipart/alternative message the two parts carry different texts, so the
            // expected lines are picked by the part's own type.
            const QStringList& lines = m.Parts[i].Type == u"text/html"_s ? c.Html : c.Body;
            // Each line is closed by a line break, the last one included: the two latin lines come
            // back as "Grüße,\nthe backup ended.\n".
            EXPECT_EQ(m.Parts[i].Text, lines.join(u'\n') + u'\n') << c.Name;
        }
    }
}

TEST_F(MailerTest, AttachmentTypesFollowTheLine)
{
    const QString dir = FTmp.filePath(u"files"_s);
    QDir().mkpath(dir);
    // Large enough to fill many base64 lines, with all sorts of byte values, so a fault at a line
    // or block boundary shows in the comparison of the data.
    const QByteArray zip = RandomBytes(70000);
    // The line with a single dot is what SMTP uses to end a message, and other lines starting with
    // a dot lose it unless the client doubles it. The text also lacks a final line break and holds
    // one character outside ASCII.
    const QByteArray log = "Line 1\nZeile 2 \xc3\xbc\n.\n.starts with a dot\nlast";
    // These are random bytes and no picture, so the image/png expected below can only come from
    // the file's name.
    const QByteArray png = RandomBytes(300, 2);
    WriteFile(dir + u"/QvLog.zip"_s, zip);
    WriteFile(dir + u"/QvLog.txt"_s, log);
    WriteFile(dir + u"/picture.png"_s, png);
    WriteFile(dir + u"/Bericht über Ähren.dat"_s, "data");
    WriteFile(dir + u"/notes.qvunknown"_s, "x");
    // An entry is a path, optionally followed by a bar and a type. The five entries cover a short
    // type name, a full content type with charset, no bar, a bar with nothing after it, and an
    // extension with no known type; the last must fall back to application/octet-stream.
    FMailer.Attachments = QStringList {
        dir + u"/QvLog.zip|zip"_s,   dir + u"/QvLog.txt|text/plain; charset=utf-8"_s,
        dir + u"/picture.png"_s,     dir + u"/Bericht über Ähren.dat|"_s,
        dir + u"/notes.qvunknown"_s,
    };
    // In the order of the attachment list above, since the loop compares by position. The text
    // file is expected with CRLF line ends and a closing line break, while the base64 parts must
    // match byte for byte.
    const struct
    {
        QString Type;
        QString FileName;
        QString Encoding;
        QByteArray Data;
    } expected[] = {
        {u"application/zip"_s, u"QvLog.zip"_s, u"base64"_s, zip},
        {u"text/plain"_s, u"QvLog.txt"_s, u"8bit"_s,
         QByteArray(log).replace("\n", "\r\n") + "\r\n"},
        {u"image/png"_s, u"picture.png"_s, u"base64"_s, png},
        {u"application/octet-stream"_s, u"Bericht über Ähren.dat"_s, u"base64"_s, "data"},
        {u"application/octet-stream"_s, u"notes.qvunknown"_s, u"base64"_s, "x"},
    };
    // Sent over SMTP and not just saved, because only the real transfer puts the lines with
    // leading dots to the test.
    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(FMailer.Send()) << Str(ErrorText(FMailer));
    const TReceivedMail m = FServer.Mail();
    EXPECT_TRUE(m.Defects.isEmpty()) << Str(m.Defects.join(u", "_s));
    EXPECT_TRUE(m.Structure.startsWith(u"multipart/mixed(text/plain,"_s)) << Str(m.Structure);
    const QList<TMailPart> parts = m.Attachments();
    // Guards the indexing in the loop and the direct use of parts[1] after it.
    ASSERT_EQ(parts.size(), std::size(expected));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].Type, expected[i].Type) << i;
        EXPECT_EQ(parts[i].FileName, expected[i].FileName) << i;
        EXPECT_EQ(parts[i].TransferEncoding, expected[i].Encoding) << i;
        EXPECT_EQ(parts[i].Data, expected[i].Data) << i;
    }
    // As python writes it back.
    EXPECT_EQ(parts[1].ContentType, u"text/plain; charset=\"utf-8\"; name=\"QvLog.txt\""_s);
    // Text is the decoded form with plain line feeds, unlike Data above, and shows that the
    // declared charset fits the bytes.
    EXPECT_EQ(parts[1].Text, QString::fromUtf8(log) + u'\n');
}

TEST_F(MailerTest, AMissingAttachmentFailsBeforeConnecting)
{
    // The server runs although nothing should reach it: only then does the empty event list at the
    // end prove that the mailer did not connect.
    ASSERT_TRUE(Start({}));
    FMailer.Attachments = QStringList {FTmp.filePath(u"gone.zip|zip"_s)};
    EXPECT_FALSE(FMailer.Send());
    ASSERT_EQ(FMailer.ErrorList().size(), 1);
    EXPECT_EQ(FMailer.ErrorList()[0].ErrType, seUnknown);
    // The message must name the path itself, without the type that follows the bar in the
    // attachment entry.
    EXPECT_TRUE(FMailer.ErrorList()[0].ErrMsg.contains(FTmp.filePath(u"gone.zip"_s)))
        << Str(ErrorText(FMailer));
    // Saving has to fail for the same reason as sending.
    EXPECT_FALSE(FMailer.SaveToFile(FTmp.filePath(u"out.eml"_s)));
    EXPECT_TRUE(FServer.Events().isEmpty());
}

// --- Delivery ----------------------------------------------------------------------------

TEST_F(MailerTest, DeliversToRecipientsCopiesAndBlindCopies)
{
    ASSERT_TRUE(Start({}));
    // The empty entries after the last comma must not become recipients; the envelope below shows
    // two addresses from this list.
    FMailer.Recipients = MailAddressList(u"to1@example.org, Two <to2@example.org>,,"_s);
    FMailer.CCList = {{QString(), u"cc@example.org"_s}};
    FMailer.BCCList = {{QString(), u"bcc@example.org"_s}};
    FMailer.AddExtraHeader(u"Reply-To"_s, u"reply@example.org"_s);
    int connected = 0, disconnected = 0, ended = 0;
    // Both start at -1, a value no size can have, so a callback that is not called fails the
    // comparisons below.
    qint64 total = -1, last = -1;
    FMailer.OnConnected = [&] { ++connected; };
    FMailer.OnDisconnected = [&] { ++disconnected; };
    FMailer.OnBeginSend = [&](TMailWorkMode mode, qint64 size) {
        EXPECT_EQ(mode, mwmWrite);
        total = size;
    };
    // Only the latest count is kept. It is compared with the total at the end, so the callback
    // must report the bytes sent so far and not the size of each block.
    FMailer.OnSending = [&](TMailWorkMode, qint64 count) { last = count; };
    FMailer.OnEndSend = [&](TMailWorkMode) { ++ended; };
    ASSERT_TRUE(FMailer.Send()) << Str(ErrorText(FMailer));
    EXPECT_TRUE(FMailer.ErrorList().isEmpty());
    const TReceivedMail m = FServer.Mail();
    EXPECT_EQ(m.EnvelopeFrom, u"sender@example.org"_s);
    // The envelope names all who get the mail, in the order To, Cc, Bcc. The blind copy appears
    // here and nowhere in the headers.
    EXPECT_EQ(m.EnvelopeTo,
              (QStringList {u"to1@example.org"_s, u"to2@example.org"_s, u"cc@example.org"_s,
                            u"bcc@example.org"_s}));
    EXPECT_EQ(
        m.Addresses(u"To"_s),
        (QList<TMailbox> {{QString(), u"to1@example.org"_s}, {u"Two"_s, u"to2@example.org"_s}}));
    EXPECT_EQ(m.Addresses(u"Reply-To"_s), (QList<TMailbox> {{QString(), u"reply@example.org"_s}}));
    EXPECT_FALSE(m.RawHeaders.contains(u"bcc"_s, Qt::CaseInsensitive));
    EXPECT_EQ(m.Parts.size(), 1);
    EXPECT_EQ(m.Parts[0].Text, u"First line\nSecond line\n"_s);
    EXPECT_FALSE(m.Tls);
    EXPECT_TRUE(m.AuthMechanism.isEmpty());
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(disconnected, 1);
    EXPECT_EQ(ended, 1);
    // The size announced is the message's, known without writing it anywhere.
    EXPECT_EQ(total, ReadAll(FServer.MessageFile(1)).size());
    EXPECT_EQ(last, total);
    EXPECT_TRUE(FServer.WireLog().contains(u"EHLO Quillon"_s)) << Str(FServer.WireLog());
}

// Runs each transfer mode against a server that offers it and, for the modes that allow it,
// against one that does not. Explicit goes on in clear when STARTTLS is missing, and none stays in
// clear even when it is offered. All rounds must log in and deliver.
TEST_F(MailerTest, TlsModes)
{
    const struct
    {
        const char* Name;
        TSmtpTls Server;
        TSecTransfer Mode;
        bool Tls;
    } cases[] = {
        {"none on a plain server", smtpPlain, stNone, false},
        {"none ignores STARTTLS", smtpStartTls, stNone, false},
        {"explicit", smtpStartTls, stExplicit, true},
        {"explicit without STARTTLS", smtpPlain, stExplicit, false},
        {"required", smtpStartTls, stRequired, true},
        {"implicit", smtpImplicit, stImplicit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSmtpServerOptions o;
        o.Tls = c.Server;
        // Set by hand because this test starts the server directly and not through Start(), which
        // would fill in the default.
        o.Password = Password;
        FServer.Stop();
        FMailer.Port = FServer.Start(o);
        ASSERT_GT(FMailer.Port, 0);
        FMailer.SecureTransfer = c.Mode;
        // Has to come after the port and the mode are set on FMailer, from which they are copied.
        auto mailer = TrustingMailer();
        Login(*mailer);
        ASSERT_TRUE(mailer->Send()) << Str(ErrorText(*mailer));
        const TReceivedMail m = FServer.Mail();
        EXPECT_EQ(m.Tls, c.Tls);
        EXPECT_FALSE(m.AuthMechanism.isEmpty());
        // Over an unencrypted connection only the challenge method may be used. Under TLS the
        // choice among the methods offered is left open here.
        if (!c.Tls) {
            EXPECT_EQ(m.AuthMechanism, u"CRAM-MD5"_s);
        }
    }
}

TEST_F(MailerTest, RequiredTlsWithoutStartTlsSendsNothing)
{
    ASSERT_TRUE(Start({}, stRequired));
    // With credentials set, the mailer has something it could send, which gives the checks for a
    // missing AUTH their meaning.
    Login(FMailer);
    EXPECT_FALSE(FMailer.Send());
    EXPECT_EQ(
        FMailer.ErrorList(),
        (TSendErrors {
            {seNoSecure, u"The mail server offers no STARTTLS, which the settings require."_s}}));
    EXPECT_TRUE(FServer.MessageFiles().isEmpty());
    EXPECT_TRUE(FServer.AuthEvents().isEmpty());
    EXPECT_FALSE(FServer.WireLog().contains(u"AUTH"_s)) << Str(FServer.WireLog());
}

TEST_F(MailerTest, LoginsOverTlsUseTheMechanismOffered)
{
    for (const QString& mechanism : {u"PLAIN"_s, u"LOGIN"_s, u"CRAM-MD5"_s}) {
        SCOPED_TRACE(Str(mechanism));
        FServer.Stop();
        TSmtpServerOptions o;
        o.Tls = smtpImplicit;
        // Offering just one mechanism forces the choice, so the one the server records must be the
        // one of this round.
        o.Mechanisms = {mechanism};
        ASSERT_TRUE(Start(o, stImplicit));
        auto mailer = TrustingMailer();
        Login(*mailer);
        ASSERT_TRUE(mailer->Send()) << Str(ErrorText(*mailer));
        EXPECT_EQ(FServer.Mail().AuthMechanism, mechanism);
    }
}

// No password leaves the machine in clear: a plain connection logs in only by a challenge.
TEST_F(MailerTest, NoPlainOrLoginOverAPlainConnection)
{
    const struct
    {
        const char* Name;
        QStringList Offered;
        bool NoAuth;
        TSecTransfer Mode;
        // Empty when the mail must go out; otherwise the exact text of the single error expected.
        QString Error;
    } cases[] = {
        {"challenge offered", {u"LOGIN"_s, u"PLAIN"_s, u"CRAM-MD5"_s}, false, stNone, QString()},
        {"explicit falls back to a challenge",
         {u"PLAIN"_s, u"CRAM-MD5"_s},
         false,
         stExplicit,
         QString()},
        {"no challenge",
         {u"LOGIN"_s, u"PLAIN"_s},
         false,
         stNone,
         u"The mail server offers no challenge authentication (CRAM-MD5) on an unencrypted "
         u"connection, and the password is not sent in clear: use TLS."_s},
        {"explicit, no challenge",
         {u"LOGIN"_s, u"PLAIN"_s},
         false,
         stExplicit,
         u"The mail server offers no challenge authentication (CRAM-MD5) on an unencrypted "
         u"connection, and the password is not sent in clear: use TLS."_s},
        {"no authentication",
         {},
         true,
         stNone,
         u"The mail server offers no authentication, but a user name and password are set."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FServer.Stop();
        TSmtpServerOptions o;
        o.Mechanisms = c.Offered;
        o.NoAuth = c.NoAuth;
        ASSERT_TRUE(Start(o, c.Mode));
        Login(FMailer);
        // The result is kept so that the checks of the wire run for both outcomes, before the test
        // separates success from failure.
        const bool sent = FMailer.Send();
        const QString wire = FServer.WireLog();
        EXPECT_FALSE(wire.contains(u"AUTH PLAIN"_s, Qt::CaseInsensitive)) << Str(wire);
        EXPECT_FALSE(wire.contains(u"AUTH LOGIN"_s, Qt::CaseInsensitive)) << Str(wire);
        EXPECT_FALSE(wire.contains(Password)) << Str(wire);
        // AUTH LOGIN sends the password alone in base64, which is the form searched for here. AUTH
        // PLAIN encodes it together with the user name, so that case is caught by the command
        // check above.
        EXPECT_FALSE(wire.contains(QString::fromLatin1(Password.toUtf8().toBase64()))) << Str(wire);
        if (c.Error.isEmpty()) {
            EXPECT_TRUE(sent) << Str(ErrorText(FMailer));
            EXPECT_EQ(FServer.Mail().AuthMechanism, u"CRAM-MD5"_s);
        } else {
            EXPECT_FALSE(sent);
            // FMailer is used in all rounds, so an exact match with one entry also shows that
            // Send() drops the errors of the round before.
            EXPECT_EQ(FMailer.ErrorList(), (TSendErrors {{seSmtp, c.Error}}));
            EXPECT_TRUE(FServer.MessageFiles().isEmpty());
            EXPECT_TRUE(FServer.AuthEvents().isEmpty());
        }
    }
}

TEST_F(MailerTest, CredentialsOnlyWhenBothAreSet)
{
    ASSERT_TRUE(Start({}));
    // A user name without a password, then a password without a user name: both must deliver
    // without trying to log in, although the server offers authentication.
    FMailer.UserId = u"tester"_s;
    ASSERT_TRUE(FMailer.Send()) << Str(ErrorText(FMailer));
    EXPECT_TRUE(FServer.Mail().AuthMechanism.isEmpty());
    FMailer.UserId.clear();
    FMailer.Password = Password;
    ASSERT_TRUE(FMailer.Send()) << Str(ErrorText(FMailer));
    // The server was not restarted, so this is its second message.
    EXPECT_TRUE(FServer.Mail(2).AuthMechanism.isEmpty());
    EXPECT_TRUE(FServer.AuthEvents().isEmpty());
}

TEST_F(MailerTest, AWrongPasswordFailsTheLogin)
{
    ASSERT_TRUE(Start({}));
    FMailer.UserId = u"tester"_s;
    FMailer.Password = u"wrong"_s;
    EXPECT_FALSE(FMailer.Send());
    EXPECT_EQ(FMailer.ErrorList(), (TSendErrors {{seSmtp, u"Authentication Failed"_s}}));
    EXPECT_TRUE(FServer.MessageFiles().isEmpty());
}

// The size announced at the start is the message's own: nothing is written to find it, so a
// name planted in the temporary folder is neither followed nor touched.
TEST_F(MailerTest, TheMessageIsBuiltOnceWithoutStagingFiles)
{
    // Must be set up before the temporary folder is asked for and before the mailer is built,
    // whose default log name comes from that folder. FMailer was made with the fixture, too early
    // for this, hence the local mailer.
    TPrivateHome home;
    ASSERT_TRUE(home.IsValid());
    const QString temp = GetTempDir();
    ASSERT_FALSE(temp.isEmpty());
    TmMailer mailer;
    EXPECT_EQ(mailer.Logname, temp + u"SmtpLog.txt"_s);
    Prepare(mailer);
    // Has to follow Prepare(), which switches the log on.
    mailer.WriteLogFile = false;
    const QString victim = FTmp.filePath(u"victim.txt"_s);
    WriteFile(victim, "keep me");
    // The link carries the name SendMail.tmp and points at the victim, so a write through that
    // name would change the victim's content, which is compared after the send.
    ASSERT_TRUE(QFile::link(victim, temp + u"SendMail.tmp"_s));
    ASSERT_TRUE(Start({}));
    mailer.Port = FMailer.Port;
    qint64 total = -1;
    mailer.OnBeginSend = [&](TMailWorkMode, qint64 size) { total = size; };
    ASSERT_TRUE(mailer.Send()) << Str(ErrorText(mailer));
    EXPECT_EQ(total, ReadAll(FServer.MessageFile(1)).size());
    EXPECT_EQ(ReadAll(victim), "keep me");
    // The planted link must still be the one entry listed. QDir::System is needed to list a link
    // whose target is gone, so that case would not pass for an empty folder.
    EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList {u"SendMail.tmp"_s});
}

// Line breaks in the fields write no further headers and no further commands.
TEST_F(MailerTest, LineBreaksInFieldsStayInTheirField)
{
    ASSERT_TRUE(Start({}));
    FMailer.From = {u"Quillon\r\nBcc: evil@example.org"_s, u"sender@example.org"_s};
    // The second address tries to close its own angle bracket and start another RCPT command on a
    // new line.
    FMailer.Recipients = {{QString(), u"to@example.org"_s},
                          {QString(), u"x@example.org>\r\nRCPT TO:<evil@example.org"_s}};
    FMailer.HeloName = u"Quillon\r\nRCPT TO:<evil@example.org>"_s;
    FMailer.AddExtraHeader(u"User-Agent"_s, u"Quillon\r\nBcc: evil@example.org"_s);
    // Here the name itself is the forbidden one, with no line break involved; the next line hides
    // it behind a break in the header name.
    FMailer.AddExtraHeader(u"Bcc"_s, u"evil@example.org"_s);
    FMailer.AddExtraHeader(u"X-Evil\r\nBcc"_s, u"evil@example.org"_s);
    // A malformed recipient may be refused, and without this the send would stop there and leave
    // no message to examine.
    FMailer.ContinueOnFailedRecipient = true;
    // The result is left unchecked, because a refused recipient would make it false. What counts
    // is what reached the server.
    FMailer.Send();
    const QString wire = FServer.WireLog();
    // The wire log shows lines as python bytes, b'...', so this pattern matches only a line that
    // begins with the command. The same text inside another command's argument is harmless and not
    // counted.
    EXPECT_FALSE(wire.contains(u"b'RCPT TO:<evil"_s)) << Str(wire);
    EXPECT_FALSE(wire.contains(u"b'Bcc"_s, Qt::CaseInsensitive)) << Str(wire);
    const TReceivedMail m = FServer.Mail();
    EXPECT_FALSE(m.EnvelopeTo.contains(u"evil@example.org"_s));
    EXPECT_FALSE(m.Has(u"Bcc"_s)) << Str(m.RawHeaders);
    EXPECT_FALSE(m.RawHeaders.contains(u"\r\nBcc"_s, Qt::CaseInsensitive)) << Str(m.RawHeaders);
    // The line break turned into one space and the rest stayed within the header's value.
    EXPECT_EQ(m.Header(u"User-Agent"_s), u"Quillon Bcc: evil@example.org"_s);
}

// --- The server's certificate ----------------------------------------------------------

TEST_F(MailerTest, ASelfSignedServerFailsWithoutPinAndGetsNoCredentials)
{
    for (const auto& [tls, mode] :
         {std::pair {smtpStartTls, stExplicit}, std::pair {smtpStartTls, stRequired},
          std::pair {smtpImplicit, stImplicit}}) {
        SCOPED_TRACE(int(mode));
        FServer.Stop();
        TSmtpServerOptions o;
        o.Tls = tls;
        ASSERT_TRUE(Start(o, mode));
        // Built without certificate settings and without a pin, so nothing vouches for the
        // self-signed certificate.
        TmMailer mailer;
        Prepare(mailer);
        mailer.Port = FMailer.Port;
        mailer.SecureTransfer = mode;
        Login(mailer);
        EXPECT_FALSE(mailer.Send());
        ASSERT_EQ(mailer.ErrorList().size(), 1) << Str(ErrorText(mailer));
        EXPECT_EQ(mailer.ErrorList()[0].ErrType, seSmtp);
        EXPECT_TRUE(mailer.ErrorList()[0].ErrMsg.startsWith(MailCertNotTrusted + u": "_s))
            << Str(ErrorText(mailer));
        EXPECT_TRUE(mailer.CertificateRefused());
        // The certificate offered, for the user to look at and accept.
        EXPECT_EQ(mailer.PeerCertificate().Sha256Fingerprint, FServer.Cert.Sha256());
        // The scheme follows the mode: smtps for implicit TLS, smtp for the two modes that start
        // in clear and use STARTTLS.
        EXPECT_EQ(mailer.PeerCertificate().Server,
                  u"%1://127.0.0.1:%2"_s.arg(mode == stImplicit ? u"smtps"_s : u"smtp"_s)
                      .arg(mailer.Port));
        EXPECT_TRUE(FServer.MessageFiles().isEmpty());
        EXPECT_TRUE(FServer.AuthEvents().isEmpty());
        // Not even a fall-back to a plain connection.
        EXPECT_FALSE(FServer.WireLog().contains(u"AUTH"_s)) << Str(FServer.WireLog());
        EXPECT_FALSE(FServer.WireLog().contains(u"MAIL"_s)) << Str(FServer.WireLog());
    }
}

TEST_F(MailerTest, APinnedFingerprintAcceptsThatCertificateAlone)
{
    const QString dir = FTmp.filePath(u"other"_s);
    QDir().mkpath(dir);
    const TTestCertificate other = MakeCertificate(dir, u"other"_s, u"/CN=127.0.0.1"_s);
    const struct
    {
        const char* Name;
        QStringList CertExtra;
        bool OtherPin;
        bool LowerCase;
        bool Sent;
    } cases[] = {
        {"pinned", {u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s}, false, false, true},
        {"pinned, lower case", {u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s}, false, true, true},
        // The pin is the user's judgement of that certificate, whatever names it holds.
        {"pinned, other name",
         {u"-addext"_s, u"subjectAltName=DNS:mail.example.org"_s},
         false,
         false,
         true},
        {"another pin", {u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s}, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FServer.Stop();
        TSmtpServerOptions o;
        o.Tls = smtpStartTls;
        o.CertExtra = c.CertExtra;
        ASSERT_TRUE(Start(o, stRequired));
        // FMailer has no root certificate set, so a successful send in this test rests on the pin.
        Login(FMailer);
        const QString pin = c.OtherPin ? other.Sha256() : FServer.Cert.Sha256();
        // A fingerprint may be written in either case, so the comparison must not depend on it.
        FMailer.PinnedFingerprint = c.LowerCase ? pin.toLower() : pin;
        EXPECT_EQ(FMailer.Send(), c.Sent) << Str(ErrorText(FMailer));
        EXPECT_EQ(FMailer.CertificateRefused(), !c.Sent);
        // The certificate is reported after a successful send as well as after a refused one.
        EXPECT_EQ(FMailer.PeerCertificate().Sha256Fingerprint, FServer.Cert.Sha256());
        // The count starts afresh with each server start; otherwise the second round would find
        // two messages.
        EXPECT_EQ(FServer.MessageFiles().size(), c.Sent ? 1 : 0);
        if (!c.Sent) {
            EXPECT_TRUE(FServer.AuthEvents().isEmpty());
        }
    }
}

TEST_F(MailerTest, TrustedCertificatesMustNameTheServer)
{
    TSmtpServerOptions o;
    o.Tls = smtpImplicit;
    // The certificate is trusted as a root but names mail.example.org, while the mailer connects
    // to 127.0.0.1. Trust in the issuer alone must not be enough.
    o.CertSubject = u"/CN=mail.example.org"_s;
    o.CertExtra = {u"-addext"_s, u"subjectAltName=DNS:mail.example.org"_s};
    ASSERT_TRUE(Start(o, stImplicit));
    auto mailer = TrustingMailer();
    Login(*mailer);
    EXPECT_FALSE(mailer->Send());
    EXPECT_TRUE(mailer->CertificateRefused());
    ASSERT_EQ(mailer->ErrorList().size(), 1);
    EXPECT_TRUE(mailer->ErrorList()[0].ErrMsg.startsWith(MailCertNotTrusted))
        << Str(ErrorText(*mailer));
    EXPECT_TRUE(FServer.AuthEvents().isEmpty());
    EXPECT_TRUE(FServer.MessageFiles().isEmpty());
}

TEST_F(MailerTest, OldTlsVersionsAreRefused)
{
    TSmtpServerOptions o;
    o.Tls = smtpImplicit;
    // The server speaks TLS 1.1 at most. Its certificate is trusted, so the failure has to come
    // from the version. The error's wording is left open and only the number of errors is checked.
    o.TlsMax = u"1.1"_s;
    ASSERT_TRUE(Start(o, stImplicit));
    auto mailer = TrustingMailer();
    Login(*mailer);
    EXPECT_FALSE(mailer->Send());
    EXPECT_EQ(mailer->ErrorList().size(), 1) << Str(ErrorText(*mailer));
    EXPECT_TRUE(FServer.MessageFiles().isEmpty());
    EXPECT_TRUE(FServer.AuthEvents().isEmpty());
}

// The client certificate is the user's own and goes only where all its files exist.
TEST_F(MailerTest, ClientCertificateOnlyWhenInstalled)
{
    const QString dir = FTmp.filePath(u"client"_s);
    QDir().mkpath(dir);
    const TTestCertificate client = MakeCertificate(dir, u"client"_s, u"/CN=Quillon Client"_s);
    // The same key under a pass phrase.
    RunTool(u"openssl"_s,
            {u"pkey"_s, u"-in"_s, dir + u"/client.key"_s, u"-aes256"_s, u"-passout"_s,
             u"pass:key-phrase"_s, u"-out"_s, dir + u"/locked.key"_s});
    TSmtpServerOptions o;
    o.Tls = smtpImplicit;
    // The client's certificate is self-signed, so it serves as its own authority on the server's
    // side.
    o.ClientCa = client.PemFile;
    // Started once for all cases, which is why the messages are counted with n and fetched by
    // number.
    ASSERT_TRUE(Start(o, stImplicit));
    const struct
    {
        const char* Name;
        QString Key;
        // The phrase stored in the settings, which may be out of date, as in the "pass phrase
        // asked for" case.
        QString Phrase;
        QString Asked; // the pass phrase OnSSLPassword gives; empty: no handler
        // The name the server saw in the client's certificate. Empty means none was presented, and
        // the mail must still go out: the server asks for a certificate but does not insist.
        QString Presented;
    } cases[] = {
        {"installed", u"client.key"_s, QString(), QString(), u"Quillon Client"_s},
        {"key under a pass phrase", u"locked.key"_s, u"key-phrase"_s, QString(),
         u"Quillon Client"_s},
        {"pass phrase asked for", u"locked.key"_s, u"stale"_s, u"key-phrase"_s,
         u"Quillon Client"_s},
        {"key missing", u"missing.key"_s, QString(), QString(), QString()},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCertInfos certs;
        // The settings know a single folder for all files, so the server's certificate is copied
        // in beside the client's.
        certs.CertDir = dir;
        certs.RootCertFile = u"server-root.pem"_s;
        certs.CertFile = u"client.pem"_s;
        certs.KeyFile = c.Key;
        certs.Password = TSecretText(c.Phrase);
        // QFile::copy does not overwrite an existing file, so the copy of the round before has to
        // go first.
        QFile::remove(dir + u"/server-root.pem"_s);
        QFile::copy(FServer.Cert.PemFile, dir + u"/server-root.pem"_s);
        TmMailer mailer(certs);
        Prepare(mailer);
        mailer.Port = FMailer.Port;
        mailer.SecureTransfer = stImplicit;
        QString offered;
        if (!c.Asked.isEmpty())
            mailer.OnSSLPassword = [&](QString& phrase) {
                offered = phrase;
                phrase = c.Asked;
            };
        ASSERT_TRUE(mailer.Send()) << Str(ErrorText(mailer));
        // Without a handler the variable stays empty; with one it must hold the phrase from the
        // settings.
        EXPECT_EQ(offered, c.Asked.isEmpty() ? QString() : c.Phrase);
        const TReceivedMail m = FServer.Mail(++n);
        EXPECT_TRUE(m.Tls);
        EXPECT_EQ(m.ClientCert, c.Presented);
    }
}

// --- The protocol log --------------------------------------------------------------------

TEST_F(MailerTest, TheProtocolLogMasksLogins)
{
    const struct
    {
        QString Mechanism;
        TSmtpTls Tls;
        TSecTransfer Mode;
    } cases[] = {
        {u"PLAIN"_s, smtpImplicit, stImplicit},
        {u"LOGIN"_s, smtpStartTls, stRequired},
        {u"CRAM-MD5"_s, smtpPlain, stNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.Mechanism));
        FServer.Stop();
        // All rounds share one log file, so it is removed to keep the lines of an earlier login
        // out of this round's checks.
        QFile::remove(FLog);
        TSmtpServerOptions o;
        o.Tls = c.Tls;
        o.Mechanisms = {c.Mechanism};
        ASSERT_TRUE(Start(o, c.Mode));
        auto mailer = TrustingMailer();
        Login(*mailer);
        ASSERT_TRUE(mailer->Send()) << Str(ErrorText(*mailer));
        const QString log = ProtocolLog();
        // The log must stay useful: the command with its mechanism, the sender and the server's
        // 235, SMTP's reply to a successful login, are all still there. Only the secrets are
        // masked.
        EXPECT_TRUE(log.contains(u"> AUTH "_s + c.Mechanism)) << Str(log);
        EXPECT_TRUE(log.contains(u"> MAIL FROM:<sender@example.org>"_s)) << Str(log);
        EXPECT_TRUE(log.contains(u"< 235 "_s)) << Str(log);
        EXPECT_FALSE(log.contains(Password)) << Str(log);
        // Nothing the client answered during the login reaches the log.
        const QStringList wire = FServer.WireLog().split(u'\n');
        // True from the AUTH command until MAIL. What the client sends in between are its answers
        // to the login, whatever the mechanism.
        bool inAuth = false;
        for (const QString& line : wire) {
            // Takes the text between the first two quotes and drops the line end, which the wire
            // log spells out as backslash sequences: b'AUTH LOGIN\r\n' becomes AUTH LOGIN.
            const QString payload = line.section(u'\'', 1, 1).remove(u"\\r\\n"_s);
            if (payload.startsWith(u"AUTH "_s)) {
                inAuth = true;
                const QStringList words = payload.split(u' ');
                // A third word is the first answer sent along with the command, as in "AUTH PLAIN
                // answer". With two words the answers follow on lines of their own and are handled
                // below.
                if (words.size() > 2) {
                    EXPECT_FALSE(log.contains(words[2])) << Str(log);
                }
            } else if (payload.startsWith(u"MAIL"_s)) {
                inAuth = false;
            } else if (inAuth && !payload.isEmpty()) {
                EXPECT_FALSE(log.contains(payload)) << Str(payload) << Str(log);
            }
        }
    }
}

// --- Faults ------------------------------------------------------------------------------

TEST_F(MailerTest, ADroppedConnectionNamesWhereItEnded)
{
    const struct
    {
        // The step at which the server hangs up. The rows follow the order of an SMTP session,
        // from the greeting to the end of the message.
        QString Drop;
        QString Error;
    } cases[] = {
        {u"GREETING"_s, u"The mail server closed the connection before its greeting."_s},
        {u"EHLO"_s, u"The mail server closed the connection after \"EHLO\"."_s},
        {u"AUTH"_s, u"The mail server closed the connection after \"AUTH\"."_s},
        {u"MAIL"_s, u"The mail server closed the connection after \"MAIL FROM\"."_s},
        {u"RCPT"_s, u"The mail server closed the connection after \"RCPT TO\"."_s},
        {u"DATA"_s, u"The mail server closed the connection after \"DATA\"."_s},
        {u"MESSAGE"_s, u"The mail server closed the connection after the message."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.Drop));
        FServer.Stop();
        TSmtpServerOptions o;
        o.Drop = c.Drop;
        ASSERT_TRUE(Start(o));
        // Without credentials the mailer would skip AUTH, and that round would not reach its drop.
        Login(FMailer);
        EXPECT_FALSE(FMailer.Send());
        EXPECT_EQ(FMailer.ErrorList(), (TSendErrors {{seSmtp, c.Error}}));
        // Holds for the last row too: the whole message was transferred but not confirmed, and the
        // mailer must report a failure.
        EXPECT_TRUE(FServer.MessageFiles().isEmpty());
    }
}

TEST_F(MailerTest, AnUnreachableServerGivesTheConnectError)
{
    // No server is started in this test, and the refusal expected below depends on nothing
    // listening at this port.
    const int port = ClosedPort();
    FMailer.Port = port;
    int connected = 0;
    FMailer.OnConnected = [&] { ++connected; };
    EXPECT_FALSE(FMailer.Send());
    EXPECT_EQ(FMailer.ErrorList(),
              (TSendErrors {{seSmtp,
                             u"Could not connect to the mail server 127.0.0.1:%1: "
                             u"Connection refused."_s.arg(port)}}));
    EXPECT_EQ(connected, 0);
    // A failure before any SMTP line is exchanged must still leave a trace in the protocol log.
    EXPECT_TRUE(ProtocolLog().contains(u"Error: Could not connect"_s)) << Str(ProtocolLog());
}

TEST_F(MailerTest, ServerNamesAreHostNamesAlone)
{
    // Must come before the table, which copies the running server's port. With a reachable server,
    // the empty event list at the end shows that bad settings are caught before connecting.
    ASSERT_TRUE(Start({}));
    const struct
    {
        QString Host;
        int Port;
        QString Error;
    } cases[] = {
        {u"127.0.0.1/other"_s, FMailer.Port,
         u"The mail server name \"127.0.0.1/other\" is not valid."_s},
        {u"user@127.0.0.1"_s, FMailer.Port,
         u"The mail server name \"user@127.0.0.1\" is not valid."_s},
        {u"127.0.0.1"_s, 0, u"The mail server port 0 is not valid."_s},
        {QString(), FMailer.Port, u"No mail server is set."_s},
    };
    for (const auto& c : cases) {
        FMailer.Host = c.Host;
        // Overwrites the port the table was filled from, which does no harm because the rows hold
        // their own copies.
        FMailer.Port = c.Port;
        EXPECT_FALSE(FMailer.Send());
        EXPECT_EQ(FMailer.ErrorList(), (TSendErrors {{seSmtp, c.Error}}));
    }
    EXPECT_TRUE(FServer.Events().isEmpty());
}

TEST_F(MailerTest, ARefusedRecipient)
{
    // The refused address stands between two good ones, so the rounds show both what happens to
    // the recipients after it and whether the message goes out.
    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn);
        FServer.Stop();
        TSmtpServerOptions o;
        o.Refuse = {u"refused@example.org"_s};
        ASSERT_TRUE(Start(o));
        FMailer.Recipients
            = MailAddressList(u"a@example.org, refused@example.org, c@example.org"_s);
        FMailer.ContinueOnFailedRecipient = goOn;
        // False in both rounds. When the send goes on, the message reaches a and c, yet the result
        // still reports that one recipient was missed.
        EXPECT_FALSE(FMailer.Send());
        if (goOn) {
            EXPECT_EQ(FMailer.ErrorList(),
                      (TSendErrors {{seFailedRecipient, u"refused@example.org"_s}}));
            EXPECT_EQ(FServer.Mail().EnvelopeTo,
                      (QStringList {u"a@example.org"_s, u"c@example.org"_s}));
        } else {
            // When the send stops, the list holds two entries: the address refused and then the
            // server's reply that ended the session.
            EXPECT_EQ(FMailer.ErrorList(),
                      (TSendErrors {{seFailedRecipient, u"refused@example.org"_s},
                                    {seSmtp,
                                     u"550 5.1.1 <refused@example.org>: Recipient address "
                                     u"rejected"_s}}));
            EXPECT_TRUE(FServer.MessageFiles().isEmpty());
        }
    }
}

// With every recipient refused nothing is delivered, however far the send goes on.
TEST_F(MailerTest, EveryRecipientRefused)
{
    TSmtpServerOptions o;
    o.Refuse = {u"refused@example.org"_s};
    ASSERT_TRUE(Start(o));
    FMailer.Recipients = MailAddressList(u"refused@example.org"_s);
    FMailer.ContinueOnFailedRecipient = true;
    EXPECT_FALSE(FMailer.Send());
    // The same pair of errors as when a send stops at the first refusal, although
    // ContinueOnFailedRecipient is set.
    EXPECT_EQ(FMailer.ErrorList(),
              (TSendErrors {{seFailedRecipient, u"refused@example.org"_s},
                            {seSmtp,
                             u"550 5.1.1 <refused@example.org>: Recipient address "
                             u"rejected"_s}}));
    EXPECT_TRUE(FServer.MessageFiles().isEmpty());
}

TEST(MailAddressListTest, Entries)
{
    // Spaces around entries are trimmed, empty entries are dropped, and an address in angle
    // brackets without a name gets an empty name, just like a bare address.
    EXPECT_EQ(MailAddressList(u" a@example.org ,,Bea B <b@example.org>, <c@example.org> ,"_s),
              (QList<TMailAddress> {{QString(), u"a@example.org"_s},
                                    {u"Bea B"_s, u"b@example.org"_s},
                                    {QString(), u"c@example.org"_s}}));
    // A list of nothing but blanks and commas gives no recipients, not one with an empty address.
    EXPECT_TRUE(MailAddressList(u" , "_s).isEmpty());
}

} // namespace
