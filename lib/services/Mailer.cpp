/*
 * Builds an Internet mail message with text, HTML and attachments and sends it over SMTP with
 * libcurl. Send builds the message first, then makes one transfer, or two when STARTTLS is wanted
 * but not offered, and turns a failure into error entries. A TSession on Send's stack is the state
 * that the callbacks share: the debug callback follows the dialogue in it, the read callback feeds
 * the message, the progress callback can stop the transfer, and the OpenSSL callback judges the
 * certificate. The helpers at the top clean and encode header values and choose transfer encodings
 * for the parts.
 */
#include "services/Mailer.h"

#include "files/CertUtils.h"
#include "platform/WinApiUtils.h"
#include "services/CurlUtils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace qv {

const QString MailCertNotTrusted = u"The mail server's certificate is not trusted"_s;

namespace {

const QString UnknownError = u"Unknown or other error: Can not determine owner, other error, or "
                             u"the error can not be revealed."_s;
const QString NoSslError = u"Error creating SSL session."_s;
const QString AuthFailed = u"Authentication Failed"_s;

constexpr int TimeOutMs = 30000;
// RFC 5322: a line holds at most 998 characters; 78 is the length that folding aims at.
constexpr int MaxLine = 998;
constexpr int FoldAt = 78;
// Encoded words carry at most 42 bytes of UTF-8: 56 base64 characters, 68 with their frame.
constexpr int WordBytes = 42;

// Header values and envelope addresses never carry line breaks or other control characters:
// they would end the line and let the text write further headers or commands.
QString OneLine(const QString& text)
{
    QString s = text;
    // A control character becomes a blank and is not dropped, so the words around it stay apart:
    // "a\r\nb" becomes "a" and "b" with two blanks between them, on one line.
    for (QChar& c : s)
        if (c.unicode() < 32 || c.unicode() == 127)
            c = u' ';
    return s;
}

// An address as it goes into the envelope and the headers: no blanks, controls or brackets.
QString CleanAddress(const QString& address)
{
    QString s;
    for (QChar c : address.trimmed())
        if (c.unicode() > 32 && c.unicode() != 127 && c != u'<' && c != u'>')
            s += c;
    return s;
}

// Reply texts: characters below code 32 removed.
QString CleanReply(const QString& text)
{
    QString s;
    for (QChar c : text)
        if (c.unicode() >= 32)
            s += c;
    return s.trimmed();
}

bool IsAscii(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() > 126)
            return false;
    return true;
}

// Latin-1 is the first 256 code points, so a code unit up to 255 survives toLatin1 unchanged.
bool IsLatin1(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() > 255)
            return false;
    return true;
}

// RFC 2047 "B" words in UTF-8, split between characters, joined by folding white space.
QByteArray EncodedWords(const QString& text)
{
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype n = 1;
        // A surrogate pair is taken as one unit: converted half by half it would give replacement
        // characters, and RFC 2047 wants whole characters within a word.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            n = 2;
        const QByteArray bytes = text.mid(i, n).toUtf8();
        i += n - 1;
        // With 20 characters of 3 bytes, the first word takes 14 of them (42 bytes, 56 base64
        // characters) and the second the remaining 6.
        if (chunk.size() + bytes.size() > WordBytes) {
            words << chunk;
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty() || words.isEmpty())
        words << chunk;
    QByteArray out;
    for (const QByteArray& w : words) {
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + w.toBase64() + "?=";
    }
    return out;
}

// Text that could be taken for an encoded word must be encoded itself.
bool NeedsEncoding(const QString& text)
{
    return !IsAscii(text) || text.contains(u"=?"_s);
}

// An unstructured value (Subject, X-… headers): encoded words when needed, else the text.
QByteArray UnstructuredValue(const QString& value)
{
    const QString text = OneLine(value);
    return NeedsEncoding(text) ? EncodedWords(text) : text.toLatin1();
}

// The display name of a mailbox: as it is, in quotes when it holds specials, or encoded.
QByteArray Phrase(const QString& name)
{
    const QString text = OneLine(name).trimmed();
    if (NeedsEncoding(text))
        return EncodedWords(text);
    // Commas, dots and "@" are missing from this set, so "Doe, John" goes into quotes; bare, its
    // comma would split the mailbox in two.
    static const QRegularExpression atomText(u"^[A-Za-z0-9!#$%&'*+/=?^_`{|}~ -]*$"_s);
    if (atomText.match(text).hasMatch())
        return text.toLatin1();
    QByteArray quoted = "\"";
    for (QChar c : text) {
        if (c == u'"' || c == u'\\')
            quoted += '\\';
        quoted += char(c.unicode());
    }
    return quoted + '"';
}

QByteArray Mailbox(const TMailAddress& address)
{
    const QByteArray addr = CleanAddress(address.Address).toUtf8();
    if (address.Name.trimmed().isEmpty())
        return addr;
    return Phrase(address.Name) + " <" + addr + '>';
}

// The length of the last line of a header text.
qsizetype LastLineLength(const QByteArray& text)
{
    const qsizetype at = text.lastIndexOf('\n');
    return at < 0 ? text.size() : text.size() - at - 1;
}

// "Name: value" with the value's words folded onto continuation lines near 78 characters.
QByteArray HeaderLine(const QByteArray& name, const QByteArray& value)
{
    QByteArray line = name + ':';
    // Encoded words arrive joined by CR LF and a blank. Splitting at blanks leaves the break at
    // the end of a word, and the blank added below restores the continuation line.
    for (const QByteArray& word : value.split(' ')) {
        if (word.isEmpty() && !line.endsWith(':'))
            continue;
        const qsizetype first = word.indexOf('\r');
        const qsizetype length = first < 0 ? word.size() : first;
        // For "Subject:" and two encoded words of 68 characters, the first makes 8 + 1 + 68 = 77.
        // The second follows the break that came with the first, so it counts from 0 and needs no
        // further one. Nothing folds directly after the name, so a long first word may pass 78.
        if (LastLineLength(line) + 1 + length > FoldAt && !line.endsWith(':'))
            line += "\r\n";
        line += ' ' + word;
    }
    return line + "\r\n";
}

// An address list: mailboxes joined by ", ", folded between them.
QByteArray AddressHeader(const QByteArray& name, const QList<TMailAddress>& list)
{
    QByteArray line = name + ':';
    bool first = true;
    for (const TMailAddress& a : list) {
        if (CleanAddress(a.Address).isEmpty())
            continue;
        const QByteArray box = Mailbox(a);
        if (!first)
            line += ',';
        const qsizetype firstBreak = box.indexOf('\r');
        // The comma stays on the line before the fold. The mailbox is measured up to its first
        // break, since an encoded name can hold breaks of its own.
        if (!first
            && LastLineLength(line) + 1 + (firstBreak < 0 ? box.size() : firstBreak) > FoldAt)
            line += "\r\n";
        line += ' ' + box;
        first = false;
    }
    return line + "\r\n";
}

// One entry of an address text: "Name <address>" or a bare address.
TMailAddress ParseMailbox(const QString& entry)
{
    const QString text = entry.trimmed();
    const qsizetype open = text.lastIndexOf(u'<');
    if (open >= 0 && text.endsWith(u'>')) {
        QString name = text.left(open).trimmed();
        // The outer quotes go and an escaped quote becomes a plain one, because Phrase adds its
        // own quoting when the name is written again.
        if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
            name = name.mid(1, name.size() - 2).replace(u"\\\""_s, u"\""_s);
        return {name, text.mid(open + 1, text.size() - open - 2).trimmed()};
    }
    return {QString(), text};
}

bool IsAddressHeader(const QString& name)
{
    static const QStringList names {u"from"_s, u"sender"_s, u"reply-to"_s, u"to"_s, u"cc"_s};
    return names.contains(name.toLower());
}

// A header name: printable ASCII without ":" and blanks.
bool IsHeaderName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name)
        if (c.unicode() <= 32 || c.unicode() >= 127 || c == u':')
            return false;
    return true;
}

// Works line by line: line ends in the text stay line ends, and long lines get soft breaks, a "="
// at the end, which the reader removes again.
QByteArray QuotedPrintable(const QByteArray& text)
{
    QByteArray out;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype l = 0; l < lines.size(); ++l) {
        QByteArray line = lines[l];
        if (line.endsWith('\r'))
            line.chop(1);
        int column = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            const bool last = i + 1 == line.size();
            QByteArray piece;
            // Blanks and tabs pass except at the end of a line, where a mail server may strip
            // them: "a " becomes "a=20".
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
                piece = QByteArray(1, char(c));
            else
                piece = '=' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
            // 75 leaves room for the "=" of a soft break within the 76 characters allowed. At
            // column 74 an escape such as "=3D" would reach 77, so the line ends there with "="
            // and the escape moves to the next line uncut.
            if (column + piece.size() > 75) {
                out += "=\r\n";
                column = 0;
            }
            out += piece;
            column += int(piece.size());
        }
        if (l + 1 < lines.size())
            out += "\r\n";
    }
    return out;
}

// Text in canonical form: every line ends with CRLF.
QByteArray CanonicalLines(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 32 + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // A CR LF pair is one line end, so its LF is skipped: "a\r\nb" stays as it is, and
            // "a\rb" and "a\nb" become the same.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    if (!out.isEmpty() && !out.endsWith("\r\n"))
        out += "\r\n";
    return out;
}

// Expects the form CanonicalLines gives, where lines end with CR LF. NUL bytes and lines above 998
// bytes cannot travel as 8bit; the caller then takes another encoding.
bool FitsEightBit(const QByteArray& canonical)
{
    if (canonical.contains('\0'))
        return false;
    qsizetype start = 0;
    while (start < canonical.size()) {
        qsizetype end = canonical.indexOf("\r\n", start);
        if (end < 0)
            end = canonical.size();
        if (end - start > MaxLine)
            return false;
        start = end + 2;
    }
    return true;
}

// A line of 76 characters stands for 57 bytes: 100 bytes become 136 characters, in lines of 76 and
// 60. The reserve adds 1/38 because a line end costs 2 bytes for 76. Empty data gives no line at
// all.
QByteArray Base64Lines(const QByteArray& data)
{
    const QByteArray all = data.toBase64();
    QByteArray out;
    out.reserve(all.size() + all.size() / 38 + 2);
    for (qsizetype i = 0; i < all.size(); i += 76)
        out += all.mid(i, 76) + "\r\n";
    return out;
}

struct TPart
{
    QByteArray Headers; // complete header lines
    QByteArray Content;
};

// A text body: 8bit as the mail's form asks, quoted-printable when a line would be too long
// for 8bit transport.
TPart TextPart(const QString& subtype, const QStringList& lines, bool utf8)
{
    const QString text = lines.join(u"\r\n"_s);
    // Latin-1 cannot carry every character: UTF-8 then, so that none is lost.
    const bool asUtf8 = utf8 || !IsLatin1(text);
    QByteArray bytes = CanonicalLines(asUtf8 ? text.toUtf8() : text.toLatin1());
    if (bytes.isEmpty())
        bytes = "\r\n";
    TPart part;
    part.Headers = "Content-Type: text/" + subtype.toLatin1()
        + "; charset=" + (asUtf8 ? "utf-8" : "iso-8859-1") + "\r\n";
    if (FitsEightBit(bytes)) {
        part.Headers += "Content-Transfer-Encoding: 8bit\r\n";
        part.Content = bytes;
    } else {
        part.Headers += "Content-Transfer-Encoding: quoted-printable\r\n";
        part.Content = QuotedPrintable(bytes);
        if (!part.Content.endsWith("\r\n"))
            part.Content += "\r\n";
    }
    return part;
}

QByteArray NewBoundary()
{
    QByteArray random(12, Qt::Uninitialized);
    QRandomGenerator::system()->generate(random.begin(), random.end());
    // "=" and "_" never occur in base64 lines, and "=_" starts no quoted-printable escape.
    return "=_qv" + random.toHex();
}

TPart Multipart(const QByteArray& subtype, const QList<TPart>& parts)
{
    QByteArray boundary;
    bool clash;
    // Draws again in the unlikely case that a part already contains the boundary. Nested
    // multiparts are covered as well, since their boundary lines lie in Content and Headers.
    do {
        boundary = NewBoundary();
        clash = false;
        for (const TPart& p : parts)
            clash = clash || p.Content.contains(boundary) || p.Headers.contains(boundary);
    } while (clash);
    TPart part;
    part.Headers = "Content-Type: multipart/" + subtype + ";\r\n boundary=\"" + boundary + "\"\r\n";
    part.Content = "This is a multi-part message in MIME format.\r\n";
    // The line break before the "--" belongs to the boundary, so a part's own last line end is
    // kept. The empty line after Headers is what ends them.
    for (const TPart& p : parts)
        part.Content += "\r\n--" + boundary + "\r\n" + p.Headers + "\r\n" + p.Content;
    part.Content += "\r\n--" + boundary + "--\r\n";
    return part;
}

// A MIME parameter: quoted ASCII, or RFC 2231 UTF-8 with percent escapes.
QByteArray Parameter(const QByteArray& name, const QString& value)
{
    const QString text = OneLine(value);
    if (IsAscii(text)) {
        QByteArray quoted;
        for (QChar c : text) {
            if (c == u'"' || c == u'\\')
                quoted += '\\';
            quoted += char(c.unicode());
        }
        return name + "=\"" + quoted + '"';
    }
    QByteArray encoded;
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes outside this set become percent escapes: "ü" gives "%C3%BC". strchr would also
        // match a NUL byte, with its own terminator, but OneLine has turned NUL into a blank
        // before.
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
            || std::strchr("!#$&+-.^_`|~", c))
            encoded += c;
        else
            encoded += '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
    }
    return name + "*=UTF-8''" + encoded;
}

// The type of an attachment line's MIME part: a full type, a word under "application/", or,
// when empty, the type of the file name's extension.
QString AttachmentType(const QString& path, const QString& mime)
{
    const QString given = OneLine(mime).trimmed();
    if (given.contains(u'/'))
        return given;
    if (!given.isEmpty())
        return u"application/"_s + given;
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() ? type.name() : u"application/octet-stream"_s;
}

bool Attachment(const QString& line, TPart& part, QString& error)
{
    // The first bar separates the path from the type: "a.bin|zip" gives the path "a.bin" and the
    // type "application/zip". Without a bar the type comes from the extension.
    const qsizetype bar = line.indexOf(u'|');
    const QString path = (bar < 0 ? line : line.left(bar)).trimmed();
    const QString type = AttachmentType(path, bar < 0 ? QString() : line.mid(bar + 1));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = u"The attachment \"%1\" cannot be read: %2"_s.arg(path, file.errorString());
        return false;
    }
    // readAll returns what it got before an error, so the error state is asked afterwards;
    // otherwise a file cut short would be sent as if it were complete. The whole file is held in
    // memory.
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = u"The attachment \"%1\" cannot be read: %2"_s.arg(path, file.errorString());
        return false;
    }
    const QString name = QFileInfo(path).fileName();
    part.Headers = "Content-Type: " + type.toUtf8() + ";\r\n " + Parameter("name", name) + "\r\n";
    // Plain text travels as it is, unless its lines do not fit 8bit transport.
    const QByteArray canonical = type.startsWith(u"text/plain"_s, Qt::CaseInsensitive)
        ? CanonicalLines(data)
        : QByteArray();
    // A null canonical marks a type other than text/plain, which goes as base64. The 8bit form
    // unifies line ends, so a text file may arrive with other line ends than it had.
    if (!canonical.isNull() && FitsEightBit(canonical)) {
        part.Headers += "Content-Transfer-Encoding: 8bit\r\n";
        part.Content = canonical;
    } else {
        part.Headers += "Content-Transfer-Encoding: base64\r\n";
        part.Content = Base64Lines(data);
    }
    part.Headers += "Content-Disposition: attachment;\r\n " + Parameter("filename", name) + "\r\n";
    return true;
}

// The empty result for the remaining priorities tells Build to write no X-Priority header.
QByteArray PriorityValue(TMailPriority priority)
{
    switch (priority) {
    case mpHighest:
        return "1 (Highest)";
    case mpHigh:
        return "2 (High)";
    case mpLow:
        return "4 (Low)";
    case mpLowest:
        return "5 (Lowest)";
    default:
        return QByteArray();
    }
}

// The domain after the sender's last "@" is preferred, then the greeting name. A name with
// characters other than letters, digits, dots and hyphens is passed over, as it could break the
// syntax of the Message-ID; "localhost" remains when neither fits.
QByteArray MessageIdDomain(const QString& from, const QString& helo)
{
    static const QRegularExpression domain(u"^[A-Za-z0-9.-]+$"_s);
    const QString fromDomain = from.mid(from.lastIndexOf(u'@') + 1);
    if (from.contains(u'@') && domain.match(fromDomain).hasMatch())
        return fromDomain.toLatin1();
    if (domain.match(helo).hasMatch())
        return helo.toLatin1();
    return "localhost";
}

// The SASL exchange in a protocol log line: the mechanism stays, what follows does not.
QString MaskAuthCommand(const QString& line)
{
    // "AUTH PLAIN abcd" becomes "AUTH PLAIN ****", while "AUTH LOGIN" has nothing to hide and
    // stays.
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    QString masked = u"AUTH"_s;
    if (words.size() > 1)
        masked += u' ' + words[1];
    if (words.size() > 2)
        masked += u" ****"_s;
    return masked;
}

} // namespace

QList<TMailAddress> MailAddressList(const QString& commaText)
{
    QList<TMailAddress> list;
    for (const QString& part : commaText.split(u',')) {
        const TMailAddress address = ParseMailbox(part);
        if (!address.Address.isEmpty())
            list << address;
    }
    return list;
}

// What one send keeps between libcurl's callbacks.
struct TmMailer::TSession
{
    TmMailer* Mailer = nullptr;
    QByteArray Message;
    qint64 Offset = 0;
    // Set by the first read of the message, which libcurl makes after the server has accepted
    // DATA.
    bool Began = false;
    qint64 Reported = -1;
    bool Connected = false;
    QString Host;
    int Port = 0;
    bool Credentials = false;
    QString Password;
    // The TLS mode of the attempt: 0 none, 1 STARTTLS, 2 implicit; TlsUp once it is set up.
    int Tls = 0;
    bool TlsUp = false;
    // Set for a transfer without TLS: CRAM-MD5 is then the sole login allowed.
    bool ChallengeOnly = false;
    // The reply being read and the last complete one.
    QStringList ReplyLines;
    QString LastReply;
    // The command last sent, by its verb, and the address of a pending RCPT.
    QString LastVerb;
    QString PendingRcpt;
    // True from the AUTH command to the first final reply other than 334, which asks for more;
    // lines sent meanwhile are masked.
    bool InAuth = false;
    bool Quitting = false;
    // The last refusal of a command other than QUIT, cleared by the next reply that accepts.
    int FailCode = 0;
    QString FailReply;
    // What the server's EHLO reply offered.
    bool AuthOffered = false;
    QStringList Mechanisms;
    bool Greeting = false;
    // An error found by the mailer itself that ends the transfer.
    QString Abort;
    // The certificate check: the pinned fingerprint, whether the leaf was judged and why not.
    QString Pinned;
    QString RootFile;
    bool CertJudged = false;
    bool CertRefused = false;
    QString CertReason;
    int OsErrno = 0;
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
};

namespace {

int SessionIndex()
{
    // The index is registered once per process, on first use. It names the slot of an SSL_CTX
    // through which Verify finds the session that SslContext put there.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

} // namespace

TmMailer::TmMailer()
    : TmMailer(TCertInfos())
{
}

TmMailer::TmMailer(TCertInfos certs)
    : FCerts(std::move(certs))
{
    // The file name is appended directly, so the path from GetTempDir has to end with a separator.
    // Without a temporary directory Logname stays empty, and Send writes no log.
    const QString temp = GetTempDir();
    if (!temp.isEmpty())
        Logname = temp + u"SmtpLog.txt"_s;
}

TmMailer::~TmMailer() = default;

QString TmMailer::About()
{
    return u"Mailer 1.0"_s;
}

void TmMailer::AddExtraHeader(const QString& name, const QString& contents)
{
    // Names are compared without case, and a second call for a name replaces its contents instead
    // of adding another header.
    for (auto& header : FExtraHeaders) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = contents;
            return;
        }
    }
    FExtraHeaders.append({name, contents});
}

void TmMailer::AddError(TSendErrorType type, const QString& text)
{
    FErrors << TSendError {type, text};
}

// Fails when an attachment cannot be read, with the reason in error; message is empty then.
bool TmMailer::Build(QByteArray& message, QString& error)
{
    message.clear();
    TPart body;
    switch (ContentType) {
    case ctUtf8:
        body = TextPart(u"plain"_s, Body, true);
        break;
    case ctHtml:
        // With both texts the plain one comes first: in multipart/alternative the richer form
        // follows the simpler one, and readers show the last they understand.
        if (Body.isEmpty())
            body = TextPart(u"html"_s, HTMLBody, false);
        else
            body = Multipart(
                "alternative",
                {TextPart(u"plain"_s, Body, false), TextPart(u"html"_s, HTMLBody, false)});
        break;
    default:
        body = TextPart(u"plain"_s, Body, false);
        break;
    }
    QList<TPart> parts {body};
    for (const QString& line : Attachments) {
        if (line.trimmed().isEmpty())
            continue;
        TPart part;
        if (!Attachment(line, part, error))
            return false;
        parts << part;
    }
    // With attachments the body, itself perhaps an alternative pair, becomes the first part of a
    // mixed one. Without them its headers and content go directly into the message.
    const TPart top = parts.size() > 1 ? Multipart("mixed", parts) : body;

    // The generated headers; an extra header of the same name takes the place of one.
    QByteArray headers;
    auto extra = [this](const char* name) {
        for (const auto& h : FExtraHeaders)
            if (h.first.compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    if (!extra("From") && !CleanAddress(From.Address).isEmpty())
        headers += AddressHeader("From", {From});
    if (!Recipients.isEmpty() && !extra("To"))
        headers += AddressHeader("To", Recipients);
    // BCCList gets no header; Transfer puts its addresses into the envelope.
    if (!CCList.isEmpty() && !extra("Cc"))
        headers += AddressHeader("Cc", CCList);
    if (!extra("Subject"))
        headers += HeaderLine("Subject", UnstructuredValue(Subject));
    if (!extra("Date"))
        headers += HeaderLine("Date",
                              QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1());
    if (!extra("Message-ID")) {
        QByteArray random(16, Qt::Uninitialized);
        QRandomGenerator::system()->generate(random.begin(), random.end());
        headers += HeaderLine("Message-ID",
                              '<' + random.toHex() + '@'
                                  + MessageIdDomain(CleanAddress(From.Address), HeloName) + '>');
    }
    headers += "MIME-Version: 1.0\r\n";
    const QByteArray priority = PriorityValue(Priority);
    if (!priority.isEmpty() && !extra("X-Priority"))
        headers += HeaderLine("X-Priority", priority);
    for (const auto& [name, value] : FExtraHeaders) {
        static const QStringList structural {u"bcc"_s, u"mime-version"_s, u"content-type"_s,
                                             u"content-transfer-encoding"_s};
        // Blind copies stay blind, and the message's form is the builder's.
        if (!IsHeaderName(name) || structural.contains(name.toLower()))
            continue;
        const QByteArray key = name.toLatin1();
        // Address values are parsed and written again mailbox by mailbox, so that names are
        // encoded as needed and the addresses themselves stay as they are.
        if (IsAddressHeader(name))
            headers += AddressHeader(key, MailAddressList(OneLine(value)));
        else
            headers += HeaderLine(key, UnstructuredValue(value));
    }
    message = headers + top.Headers + "\r\n" + top.Content;
    return true;
}

QByteArray TmMailer::BuildMessage()
{
    QByteArray message;
    QString error;
    return Build(message, error) ? message : QByteArray();
}

bool TmMailer::SaveToFile(const QString& fileName)
{
    QByteArray message;
    QString error;
    // The message is complete before the file is opened, so a failed build leaves an existing file
    // untouched.
    if (!Build(message, error))
        return false;
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(message) == message.size() && file.flush();
}

void TmMailer::LogLine(const QString& line)
{
    if (!FLog)
        return;
    FLog->write(QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss.zzz "_s).toUtf8()
                + line.toUtf8() + '\n');
}

// libcurl's callbacks reach the session through their user pointer.
struct TMailerCallbacks
{
    // The session lives on Send's stack, and the callbacks run inside curl_easy_perform in
    // Transfer, so the reference stays valid for them.
    static TmMailer::TSession& Of(void* p) { return *static_cast<TmMailer::TSession*>(p); }

    // Logging is only half of the work: Reply and Command derive the protocol state from these
    // lines, and Capabilities, Failure and the recipient errors depend on it.
    static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* user)
    {
        TmMailer::TSession& s = Of(user);
        const QByteArray bytes(data, qsizetype(size));
        switch (type) {
        case CURLINFO_TEXT: {
            const QString text = QString::fromUtf8(bytes).trimmed();
            // Rests on the wording of libcurl's own messages; if that changed, Connected and TlsUp
            // would stay false. The test of Connected makes OnConnected fire once for an attempt.
            if (text.startsWith(u"Connected to "_s) && !s.Connected) {
                s.Connected = true;
                if (s.Mailer->OnConnected)
                    s.Mailer->OnConnected();
            }
            if (text.startsWith(u"SSL connection using"_s))
                s.TlsUp = true;
            s.Mailer->LogLine(u"* "_s + text);
            break;
        }
        case CURLINFO_HEADER_IN:
            for (const QByteArray& raw : bytes.split('\n')) {
                const QString line = QString::fromUtf8(raw).trimmed();
                if (line.isEmpty())
                    continue;
                s.Mailer->LogLine(u"< "_s + line);
                Reply(s, line);
            }
            break;
        case CURLINFO_HEADER_OUT:
            for (const QByteArray& raw : bytes.split('\n')) {
                const QString line = QString::fromUtf8(raw).trimmed();
                if (line.isEmpty())
                    continue;
                // Command runs even when no log is open, since it also records the verb and the
                // recipient; LogLine itself drops the text then.
                s.Mailer->LogLine(u"> "_s + Command(s, line));
            }
            break;
        default:
            break;
        }
        return 0;
    }

    // Notes the command and gives the text the log may show.
    static QString Command(TmMailer::TSession& s, const QString& line)
    {
        // Lines after AUTH are answers to the server's challenges. They are masked whole and leave
        // LastVerb alone, so a lost connection is still reported as after AUTH.
        if (s.InAuth)
            return u"****"_s;
        const QString verb = line.section(u' ', 0, 0).section(u':', 0, 0).toUpper();
        // The goodbye after a failure is no step of the mail: what failed stays the last.
        s.Quitting = verb == u"QUIT"_s;
        if (s.Quitting)
            return line;
        s.LastVerb = verb;
        if (verb == u"MAIL"_s)
            s.LastVerb = u"MAIL FROM"_s;
        if (verb == u"RCPT"_s) {
            s.LastVerb = u"RCPT TO"_s;
            const qsizetype open = line.indexOf(u'<');
            const qsizetype close = line.indexOf(u'>', open + 1);
            s.PendingRcpt = open >= 0 && close > open ? line.mid(open + 1, close - open - 1)
                                                      : line.section(u':', 1).trimmed();
        }
        if (verb == u"EHLO"_s || verb == u"HELO"_s) {
            // After STARTTLS the greeting is sent again, and the earlier offer must not count:
            // servers often offer login only under TLS.
            s.AuthOffered = false;
            s.Mechanisms.clear();
        }
        if (verb == u"AUTH"_s) {
            s.InAuth = true;
            return MaskAuthCommand(line);
        }
        QString shown = line;
        if (!s.Password.isEmpty()) {
            shown.replace(s.Password, u"****"_s);
            shown.replace(QString::fromLatin1(s.Password.toUtf8().toBase64()), u"****"_s);
        }
        return shown;
    }

    static void Reply(TmMailer::TSession& s, const QString& line)
    {
        const int code = line.left(3).toInt();
        // "250-SIZE 1000" has a "-" after the code, so more lines follow; "250 OK" or a bare "250"
        // ends the reply. Until then the texts gather in ReplyLines.
        const bool final = line.size() <= 3 || line[3] != u'-';
        s.ReplyLines << line.mid(4).trimmed();
        if (!final)
            return;
        const QStringList lines = s.ReplyLines;
        s.ReplyLines.clear();
        s.LastReply = QString::number(code) + u' ' + lines.join(u' ');
        if (s.LastVerb.isEmpty())
            s.Greeting = true;
        // 334 is the server's challenge and keeps the exchange open; another code, such as 235 or
        // 535, ends it.
        if (s.InAuth && code != 334)
            s.InAuth = false;
        // The reply to QUIT, usually 221, must not clear the refusal that Failure is to report.
        if (!s.Quitting) {
            s.FailCode = code >= 400 ? code : 0;
            s.FailReply = code >= 400 ? s.LastReply : QString();
        }
        // A refused recipient is recorded at once, since with ContinueOnFailedRecipient the
        // transfer can go on and succeed. Send returns false then as well, because the error list
        // is not empty.
        if (s.LastVerb == u"RCPT TO"_s) {
            if (code >= 400)
                s.Mailer->AddError(seFailedRecipient,
                                   s.PendingRcpt.isEmpty() ? CleanReply(s.LastReply)
                                                           : s.PendingRcpt);
            s.PendingRcpt.clear();
        }
        if ((s.LastVerb == u"EHLO"_s || s.LastVerb == u"HELO"_s) && code / 100 == 2) {
            // "AUTH CRAM-MD5 PLAIN", or "AUTH=…" as older servers write it.
            for (const QString& l : lines) {
                const QString upper = l.toUpper();
                if (upper.startsWith(u"AUTH "_s) || upper.startsWith(u"AUTH="_s)) {
                    s.AuthOffered = true;
                    // "AUTH " and "AUTH=" are both five characters long, so "AUTH PLAIN LOGIN"
                    // gives PLAIN and LOGIN. A server that writes both forms lists its mechanisms
                    // twice, which does no harm to contains.
                    s.Mechanisms << upper.mid(5).split(u' ', Qt::SkipEmptyParts);
                }
            }
            Capabilities(s);
        }
    }

    // At the greeting that precedes the login: credentials are given only to a server that
    // offers a way to take them, and never in clear.
    static void Capabilities(TmMailer::TSession& s)
    {
        if (s.Tls > 0 && !s.TlsUp)
            return; // STARTTLS comes first; the server's offer is read again after it
        if (!s.Credentials || !s.Abort.isEmpty())
            return;
        // The debug callback cannot end a transfer, so the reason is only noted here. Progress or
        // Read sees it at its next call and stops, and Failure reports the text.
        if (!s.AuthOffered)
            s.Abort = u"The mail server offers no authentication, but a user name and password "
                      u"are set."_s;
        else if (s.ChallengeOnly && !s.Mechanisms.contains(u"CRAM-MD5"_s))
            s.Abort = u"The mail server offers no challenge authentication (CRAM-MD5) on an "
                      u"unencrypted connection, and the password is not sent in clear: use "
                      u"TLS."_s;
    }

    static size_t Read(char* buffer, size_t size, size_t count, void* user)
    {
        TmMailer::TSession& s = Of(user);
        if (!s.Abort.isEmpty())
            return CURL_READFUNC_ABORT;
        if (!s.Began) {
            s.Began = true;
            if (s.Mailer->OnBeginSend)
                s.Mailer->OnBeginSend(mwmWrite, s.Message.size());
        }
        // The last block is what remains, and after it n is 0, which tells libcurl that the upload
        // is complete. With a buffer of 16384 bytes, a message of 20000 is read as 16384, 3616 and
        // 0.
        const qint64 n = qMin<qint64>(qint64(size * count), s.Message.size() - s.Offset);
        std::memcpy(buffer, s.Message.constData() + s.Offset, size_t(n));
        s.Offset += n;
        return size_t(n);
    }

    static int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
    {
        TmMailer::TSession& s = Of(user);
        if (!s.Abort.isEmpty())
            return 1;
        // libcurl calls this often without any change, so a count is reported once, and not before
        // the message has begun. The cap keeps it within the size given to OnBeginSend.
        if (s.Began && ulnow != s.Reported) {
            s.Reported = ulnow;
            if (s.Mailer->OnSending)
                s.Mailer->OnSending(mwmWrite, qMin<qint64>(ulnow, s.Message.size()));
        }
        // Without a handler the pending events are run here, so that a window stays alive during
        // the send. Slots can therefore run in the middle of Send, and they must not destroy the
        // mailer or change its settings.
        if (!s.Mailer->OnSending && QCoreApplication::instance())
            QCoreApplication::processEvents();
        return 0;
    }

    static CURLcode SslContext(CURL*, void* context, void* user)
    {
        TmMailer::TSession& s = Of(user);
        auto* ctx = static_cast<SSL_CTX*>(context);
        // OpenSSL gives Verify no user pointer, so the session is attached to the context.
        SSL_CTX_set_ex_data(ctx, SessionIndex(), &s);
        if (!s.RootFile.isEmpty())
            SSL_CTX_load_verify_locations(ctx, QFile::encodeName(s.RootFile).constData(), nullptr);
        // Comes after libcurl's own settings: with a pinned certificate Transfer turns libcurl's
        // check off, and a client handshake ends on a refusal only in SSL_VERIFY_PEER mode.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &Verify);
        return CURLE_OK;
    }

    // OpenSSL may call this several times while it checks a chain, and a result of 0 ends the
    // handshake. With a pinned fingerprint that fingerprint decides; otherwise OpenSSL's verdict
    // passes through and its reason is recorded.
    static int Verify(int preverifyOk, X509_STORE_CTX* store)
    {
        SSL* ssl = static_cast<SSL*>(
            X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* s = static_cast<TmMailer::TSession*>(
            SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), SessionIndex()));
        if (!s)
            return preverifyOk;
        X509* leaf = X509_STORE_CTX_get0_cert(store);
        // The leaf is known in the first call, whichever certificate that call is about. Its data
        // is stored before the verdict, so that a refused certificate can still be shown.
        if (!s->CertJudged && leaf) {
            s->CertJudged = true;
            TCerticateInfo info;
            unsigned char* der = nullptr;
            const int length = i2d_X509(leaf, &der);
            if (length > 0) {
                ReadCertificateInfo(QByteArray(reinterpret_cast<const char*>(der), length), info);
                OPENSSL_free(der);
            }
            const QString host = s->Host.contains(u':') ? u'[' + s->Host + u']' : s->Host;
            info.Server
                = u"%1://%2:%3"_s.arg(s->Tls == 2 ? u"smtps"_s : u"smtp"_s, host).arg(s->Port);
            s->Mailer->FPeerCert = info;
        }
        if (!s->Pinned.isEmpty()) {
            // The certificate the user accepted, whoever signed it and whatever it names.
            if (X509_STORE_CTX_get_error_depth(store) > 0)
                return 1;
            // The leaf, at depth 0, is what remains here. An empty fingerprint, as when the
            // certificate could not be read, counts as a mismatch.
            const QString fingerprint = s->Mailer->FPeerCert.Sha256Fingerprint;
            if (fingerprint.isEmpty()
                || fingerprint.compare(s->Pinned.trimmed(), Qt::CaseInsensitive) != 0) {
                s->CertRefused = true;
                s->CertReason = u"it is not the certificate that was accepted"_s;
                X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
                return 0;
            }
            // Clears an error such as an unknown issuer, which would otherwise stay as the result
            // of the verification.
            X509_STORE_CTX_set_error(store, X509_V_OK);
            return 1;
        }
        if (!preverifyOk && !s->CertRefused) {
            s->CertRefused = true;
            s->CertReason = QString::fromLatin1(
                X509_verify_cert_error_string(X509_STORE_CTX_get_error(store)));
        }
        return preverifyOk;
    }
};

// Makes one attempt on a connection of its own. The state of an attempt is reset first because
// stExplicit may run a second one with the same session; Abort, Message and the credentials keep
// their values.
int TmMailer::Transfer(TSession& s, int tls, bool challengeOnly)
{
    s.Tls = tls;
    s.TlsUp = false;
    s.ChallengeOnly = challengeOnly;
    s.Offset = 0;
    s.Began = false;
    s.Reported = -1;
    s.Connected = false;
    s.ReplyLines.clear();
    s.LastReply.clear();
    s.LastVerb.clear();
    s.InAuth = false;
    s.Quitting = false;
    s.FailCode = 0;
    s.FailReply.clear();
    s.Greeting = false;
    s.CertJudged = false;
    s.CertRefused = false;
    s.CertReason.clear();
    s.ErrorBuffer[0] = 0;

    CURL* curl = curl_easy_init();
    if (!curl)
        return CURLE_OUT_OF_MEMORY;
    CURLU* url = curl_url();
    QString host = s.Host;
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    // The greeting name is the URL's path; it holds no blanks or controls.
    QString helo;
    for (QChar c : HeloName)
        if (c.unicode() > 32 && c.unicode() < 127)
            helo += c;
    CURLcode rc = CURLE_OK;
    // The server's name goes through libcurl's URL parser as a host alone: a "/", "@" or
    // blank in it cannot make it another URL.
    QString invalid;
    if (curl_url_set(url, CURLUPART_HOST, host.toUtf8().constData(), 0) != CURLUE_OK)
        invalid = u"The mail server name \"%1\" is not valid."_s.arg(s.Host);
    else if (curl_url_set(url, CURLUPART_PORT, QByteArray::number(s.Port).constData(), 0)
             != CURLUE_OK)
        invalid = u"The mail server port %1 is not valid."_s.arg(s.Port);
    else if (curl_url_set(url, CURLUPART_SCHEME, tls == 2 ? "smtps" : "smtp", 0) != CURLUE_OK
             || curl_url_set(url, CURLUPART_PATH, ('/' + helo.toUtf8()).constData(),
                             CURLU_URLENCODE)
                 != CURLUE_OK)
        invalid = u"The greeting name \"%1\" is not valid."_s.arg(HeloName);
    // Nothing has been sent yet. Abort carries the text to Failure, which looks at it before the
    // code.
    if (!invalid.isEmpty()) {
        curl_url_cleanup(url);
        curl_easy_cleanup(curl);
        s.Abort = invalid;
        return CURLE_URL_MALFORMAT;
    }
    // libcurl works with this handle during the transfer, so it is freed after the easy handle,
    // not here.
    curl_easy_setopt(curl, CURLOPT_CURLU, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, s.ErrorBuffer);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(TimeOutMs));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(TimeOutMs / 1000));
    // Less than 1 byte per second for 30 seconds counts as stalled, so a slow upload of a large
    // message that still moves is not cut off.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(TimeOutMs / 1000));
    // Needed for the debug callback, which follows the protocol even without a log file.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &TMailerCallbacks::Debug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &s);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &TMailerCallbacks::Read);
    curl_easy_setopt(curl, CURLOPT_READDATA, &s);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(s.Message.size()));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TMailerCallbacks::Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &s);

    const QByteArray from = '<' + CleanAddress(From.Address).toUtf8() + '>';
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_slist* rcpt = nullptr;
    QStringList seen;
    for (const QList<TMailAddress>* list : {&Recipients, &CCList, &BCCList})
        for (const TMailAddress& a : *list) {
            const QString address = CleanAddress(a.Address);
            // Addresses are compared across the three lists without case, so someone in both To
            // and Bcc is named once in the envelope.
            if (address.isEmpty() || seen.contains(address, Qt::CaseInsensitive))
                continue;
            seen << address;
            rcpt = curl_slist_append(rcpt, ('<' + address.toUtf8() + '>').constData());
        }
    // libcurl does not copy this list, so it is freed after the transfer.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT_ALLLOWFAILS, ContinueOnFailedRecipient ? 1L : 0L);

    const QByteArray user = UserId.toUtf8();
    QByteArray password = Password.toUtf8();
    if (s.Credentials) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        // CRAM-SHA1 is no mechanism libcurl knows.
        curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS,
                         challengeOnly ? "AUTH=CRAM-MD5" : "AUTH=LOGIN;AUTH=PLAIN;AUTH=CRAM-MD5");
    }

    TCurlClientCertificate clientCert;
    if (tls > 0) {
        // CURLUSESSL_ALL makes the transfer fail with CURLE_USE_SSL_FAILED when STARTTLS is not
        // possible, and Send relies on that code for its second attempt.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
        if (!s.Pinned.isEmpty()) {
            // The pinned certificate is judged by the fingerprint alone, in the handshake.
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        } else {
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        }
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &TMailerCallbacks::SslContext);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &s);
        // The client certificate is the user's own: offered only when its files exist.
        const QString dir = FCerts.CertDir.isEmpty() || FCerts.CertDir.endsWith(u'/')
            ? FCerts.CertDir
            : FCerts.CertDir + u'/';
        const QString certFile = FCerts.CertFile.isEmpty() ? QString() : dir + FCerts.CertFile;
        const QString keyFile = FCerts.KeyFile.isEmpty() ? QString() : dir + FCerts.KeyFile;
        if (!certFile.isEmpty() && !keyFile.isEmpty() && QFileInfo::exists(certFile)
            && QFileInfo::exists(keyFile)) {
            QString phrase = FCerts.Password.Reveal();
            if (OnSSLPassword)
                OnSSLPassword(phrase);
            clientCert.Set(curl, certFile, keyFile, phrase);
            phrase.fill(QChar(0));
        }
    }

    rc = curl_easy_perform(curl);
    long osErrno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    curl_easy_cleanup(curl);
    curl_url_cleanup(url);
    curl_slist_free_all(rcpt);
    password.fill('\0');
    if (s.Connected && OnDisconnected)
        OnDisconnected();
    if (s.Began && OnEndSend)
        OnEndSend(mwmWrite);
    s.OsErrno = int(osErrno);
    return rc;
}

// Blocks until the transfer has ended. The result is true when no error was recorded, and a
// refused recipient counts as one.
bool TmMailer::Send()
{
    FErrors.clear();
    FPeerCert = TCerticateInfo();
    FCertRefused = false;
    QFile log(Logname);
    if (WriteLogFile && !Logname.isEmpty() && log.open(QIODevice::Append | QIODevice::Text))
        FLog = &log;
    // FLog points to the local file, so it must be null again on every way out. closeLog is
    // declared after log and is therefore destroyed before it.
    struct TCloseLog
    {
        QFile*& Log;
        ~TCloseLog() { Log = nullptr; }
    } closeLog {FLog};

    const bool secure = SecureTransfer == stExplicit || SecureTransfer == stRequired
        || SecureTransfer == stImplicit;
    if (secure && !CurlTlsAvailable()) {
        AddError(seNoSecure, NoSslError);
        LogLine(u"Error "_s + QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s) + u' '
                + NoSslError);
        return false;
    }
    TSession s;
    s.Mailer = this;
    QString error;
    if (!Build(s.Message, error)) {
        AddError(seUnknown, error);
        LogLine(u"Error: "_s + error);
        return false;
    }
    s.Host = Host.trimmed();
    s.Port = Port;
    // Addresses are counted after cleaning, as Transfer does, so entries that hold nothing but
    // blanks do not lead to an envelope without recipients.
    bool anyRecipient = false;
    for (const QList<TMailAddress>* list : {&Recipients, &CCList, &BCCList})
        for (const TMailAddress& a : *list)
            anyRecipient = anyRecipient || !CleanAddress(a.Address).isEmpty();
    if (s.Host.isEmpty())
        AddError(seSmtp, u"No mail server is set."_s);
    else if (!anyRecipient)
        AddError(seSmtp, u"No recipient is set."_s);
    if (!FErrors.isEmpty()) {
        LogLine(u"Error: "_s + FErrors.last().ErrMsg);
        return false;
    }
    // A user name without a password, or the reverse, sends without logging in.
    s.Credentials = !UserId.isEmpty() && !Password.isEmpty();
    if (s.Credentials)
        s.Password = Password;
    s.Pinned = PinnedFingerprint.trimmed();
    const QString dir = FCerts.CertDir.isEmpty() || FCerts.CertDir.endsWith(u'/')
        ? FCerts.CertDir
        : FCerts.CertDir + u'/';
    if (!FCerts.RootCertFile.isEmpty() && QFileInfo::exists(dir + FCerts.RootCertFile))
        s.RootFile = dir + FCerts.RootCertFile;

    int rc;
    switch (SecureTransfer) {
    case stImplicit:
        rc = Transfer(s, 2, false);
        break;
    case stRequired:
        rc = Transfer(s, 1, false);
        break;
    case stExplicit:
        rc = Transfer(s, 1, false);
        // Without STARTTLS the mail goes in clear, and the password only as a challenge's
        // answer. A certificate that fails is no reason to go without TLS.
        if (rc == CURLE_USE_SSL_FAILED && s.Abort.isEmpty() && !s.CertRefused) {
            LogLine(u"* The server offers no STARTTLS: the mail is sent without TLS"_s);
            rc = Transfer(s, 0, true);
        }
        break;
    default:
        rc = Transfer(s, 0, true);
        break;
    }
    if (rc != CURLE_OK)
        Failure(s, rc);
    for (const TSendError& e : FErrors)
        LogLine(u"Error: "_s + e.ErrMsg);
    s.Password.fill(QChar(0));
    return FErrors.isEmpty();
}

// Adds one error, and the order decides which: the mailer's own reason first, then the
// certificate, then libcurl codes with a text of their own, then the server's last refusal, then a
// lost connection, and libcurl's text when nothing else fits. An earlier case tells the user more
// than the ones after it.
void TmMailer::Failure(TSession& s, int code)
{
    const auto rc = CURLcode(code);
    const QString curlText = s.ErrorBuffer[0] ? QString::fromUtf8(s.ErrorBuffer)
                                              : QString::fromUtf8(curl_easy_strerror(rc));
    if (!s.Abort.isEmpty()) {
        AddError(seSmtp, s.Abort);
        return;
    }
    // CertReason is empty when OpenSSL accepted the chain but libcurl refused it afterwards, for
    // instance for a wrong host name; libcurl's text is used then.
    if (s.CertRefused || rc == CURLE_PEER_FAILED_VERIFICATION) {
        FCertRefused = true;
        AddError(seSmtp,
                 MailCertNotTrusted + u": "_s + (s.CertReason.isEmpty() ? curlText : s.CertReason));
        return;
    }
    switch (rc) {
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
        AddError(seUnknown, UnknownError);
        return;
    case CURLE_LOGIN_DENIED:
        AddError(seSmtp, AuthFailed);
        return;
    case CURLE_USE_SSL_FAILED:
        AddError(seNoSecure, u"The mail server offers no STARTTLS, which the settings require."_s);
        return;
    case CURLE_COULDNT_CONNECT:
        AddError(seSmtp,
                 u"Could not connect to the mail server %1:%2: %3."_s.arg(s.Host).arg(s.Port).arg(
                     s.OsErrno ? QString::fromLocal8Bit(std::strerror(s.OsErrno)) : curlText));
        return;
    default:
        break;
    }
    // The server's own words, such as a 550 reply. For a refused recipient this comes beside the
    // entry with the address that Reply has already added.
    if (s.FailCode >= 400) {
        AddError(seSmtp, CleanReply(s.FailReply));
        return;
    }
    // Without a refusal, these codes on an established connection mean that the server went away,
    // and the text names the last step. "after the message" needs the whole message to have been
    // read; a loss in the middle of it is reported with the last verb, such as DATA.
    if (s.Connected
        && (rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR || rc == CURLE_GOT_NOTHING
            || rc == CURLE_WEIRD_SERVER_REPLY)) {
        QString after;
        if (!s.Greeting)
            after = u"before its greeting"_s;
        else if (s.Began && s.Offset >= s.Message.size())
            after = u"after the message"_s;
        else
            after = u"after \"%1\""_s.arg(s.LastVerb);
        AddError(seSmtp, u"The mail server closed the connection %1."_s.arg(after));
        return;
    }
    AddError(seSmtp, curlText);
}

} // namespace qv
