/*
 * Turns passwords and command lines into printable text and back. Encrypting puts a length prefix
 * before the text and random padding after it, enciphers the whole and writes it as Ascii85 or
 * hexadecimal digits; decrypting goes the same way backwards and uses the prefix to drop the
 * padding. The functions for stored secrets make the key from BuiltinKeySettings at each call, so
 * a text must be read under the settings it was written with.
 */
#include "task/Crypt.h"

#include "files/AesLib.h"
#include "platform/Gettext.h"

#include <QBuffer>

#include <openssl/rand.h>

namespace qv {

namespace {

constexpr int CipherBufferSize = 4096;
constexpr int TextPadLength = 32;

// Empty when the random generator fails; Padded passes that on, so nothing is stored without its
// padding.
QByteArray PadCharacters(int count)
{
    QByteArray pad(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<uchar*>(pad.data()), count) != 1)
        return {};
    // 256 is a multiple of 64, so every one of the codes 33 ... 96 is equally likely.
    for (char& c : pad)
        c = char(33 + (uchar(c) & 63));
    return pad;
}

// Up to 222 bytes take one prefix byte, 33 to 255; longer texts take two, high byte first, and
// that one is at most 31. The first byte thus tells DecryptPassword which form it has: length 10
// gives 43, length 300 gives 1 and 44.
QByteArray LengthPrefix(int length)
{
    if (length <= 222)
        return QByteArray(1, char(length + 33));
    QByteArray p(2, '\0');
    p[0] = char((length >> 8) & 0x1F);
    p[1] = char(length & 0xFF);
    return p;
}

// The stream enciphered (or deciphered and checked) under Key; without a key it stays as it is.
bool Cipher(const QByteArray& key, const QByteArray& in, QByteArray& out, bool encipher)
{
    out.clear();
    if (key.isEmpty()) {
        out = in;
        return true;
    }
    TEncryption crypt(key, 0, CipherBufferSize);
    QBuffer src;
    src.setData(in);
    src.open(QIODevice::ReadOnly);
    QBuffer dst(&out);
    dst.open(QIODevice::WriteOnly);
    return encipher ? crypt.EncryptStream(&src, &dst, false)
                    : crypt.DecryptStream(&src, &dst, in.size(), false);
}

QByteArray Encipher(const QByteArray& key, const QByteArray& payload, bool hex)
{
    QByteArray stream;
    if (!Cipher(key, payload, stream, true))
        return {};
    return hex ? EncodeHexUpper(stream) : EncodeAscii85(stream);
}

// The padding follows the text, so only the prefix marks where the text ends; a count of zero or
// less adds none.
QByteArray Padded(const QByteArray& text, int padCount)
{
    QByteArray payload = LengthPrefix(int(text.size()));
    payload += text;
    if (padCount > 0) {
        const QByteArray pad = PadCharacters(padCount);
        // Without random padding the length of a short secret would show.
        if (pad.isEmpty())
            return {};
        payload += pad;
    }
    return payload;
}

// The cut of S to at most MaxBytes bytes of UTF-8 that ends on a whole character.
QString CutToUtf8Length(const QString& s, int maxBytes)
{
    QString r;
    int bytes = 0;
    // Surrogate pairs are measured and taken as one. After 63 one-byte letters, a two-byte letter
    // no longer fits a limit of 64 and is left out whole.
    for (qsizetype i = 0; i < s.size();) {
        const qsizetype n = s[i].isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
        const int size = int(s.mid(i, n).toUtf8().size());
        if (bytes + size > maxBytes)
            break;
        r += s.mid(i, n);
        bytes += size;
        i += n;
    }
    return r;
}

} // namespace

QString StoredSecretNotice()
{
    return _("The stored password is hidden in the file, but not protected: anyone who can "
             "read the program can recover it. The file is readable by you only.");
}

TBuiltinKeySettings DefaultBuiltinKeySettings()
{
    return {QStringLiteral("2AEE1D814D386E4D6868201ABF4B2002C97510F6DC826F83"), 0x5A};
}

TBuiltinKeySettings BuiltinKeySettings = DefaultBuiltinKeySettings();

// Two unmasked bytes yield one picked byte: even pairs join the low nibble of the first to the
// high nibble of the second, odd pairs the high nibble of the first to the low one of the second.
// The bytes 12 34 give 23 as an even pair and 14 as an odd one.
QByteArray MakeBuiltinKey(const QString& keyText, quint8 mask)
{
    QList<quint8> bytes;
    for (qsizetype i = 0; i + 1 < keyText.size(); i += 2) {
        bool ok = false;
        const uint b = keyText.mid(i, 2).toUInt(&ok, 16);
        // An unreadable pair counts as 0 before masking, so that later pairs keep their positions.
        bytes.append(quint8((ok ? b : 0) ^ mask));
    }
    QByteArray picked;
    for (qsizetype k = 0; 2 * k + 1 < bytes.size(); ++k) {
        const quint8 b0 = bytes[2 * k];
        const quint8 b1 = bytes[2 * k + 1];
        picked.append(k % 2 == 0 ? char(((b0 & 0x0F) << 4) | (b1 >> 4))
                                 : char((b0 & 0xF0) | (b1 & 0x0F)));
    }
    if (picked.isEmpty())
        return {};
    const int n = std::min<int>(uchar(picked[0]), int(picked.size()) - 1);
    return picked.mid(1, n);
}

QByteArray MakeBuiltinKey()
{
    return MakeBuiltinKey(BuiltinKeySettings.KeyText, BuiltinKeySettings.Mask);
}

QByteArray EncryptPassword(const QByteArray& key, const QByteArray& password, int maxLength,
                           bool hex)
{
    if (password.isEmpty() || maxLength <= 0)
        return {};
    const QByteArray text = password.left(std::min(maxLength, MaxCipherTextLength));
    // With a maximum of 64, a 10-byte password gets 53 bytes of padding and makes 64 with its
    // prefix; one of the full 64 bytes gets none and makes 65.
    const QByteArray payload = Padded(text, maxLength - int(text.size()) - 1);
    return payload.isEmpty() ? QByteArray() : Encipher(key, payload, hex);
}

QByteArray EncryptText(const QByteArray& key, const QByteArray& text, bool hex)
{
    if (text.isEmpty())
        return {};
    if (text.size() > MaxCipherTextLength)
        throw ECipherLengthError(
            QStringLiteral("The text is too long to be stored enciphered (%1 of at most %2 "
                           "characters).")
                .arg(text.size())
                .arg(MaxCipherTextLength));
    // A 20-byte text gets 12 bytes of padding and makes 33 with its prefix.
    const QByteArray payload = Padded(text, TextPadLength - int(text.size()));
    return payload.isEmpty() ? QByteArray() : Encipher(key, payload, hex);
}

QByteArray DecryptPassword(const QByteArray& key, const QByteArray& cipherText, bool hex)
{
    if (cipherText.isEmpty())
        return {};
    const QByteArray stream = hex ? DecodeHexLenient(cipherText) : DecodeAscii85(cipherText);
    QByteArray payload;
    if (!Cipher(key, stream, payload, false) || payload.isEmpty())
        return {};
    const uchar first = uchar(payload[0]);
    int length;
    qsizetype start;
    if (first > 32) {
        length = first - 33;
        start = 1;
    } else {
        if (payload.size() < 2)
            return {};
        length = first * 256 + uchar(payload[1]);
        start = 2;
    }
    // A length beyond the payload points to another key or damaged text; mid would quietly return
    // a shortened text instead.
    if (start + length > payload.size())
        return {};
    return payload.mid(start, length);
}

QByteArray DecryptText(const QByteArray& key, const QByteArray& cipherText, bool hex)
{
    return DecryptPassword(key, cipherText, hex);
}

QString EncryptStoredPassword(const QString& password)
{
    // Cut on whole characters here, because the cut by bytes in EncryptPassword could split one.
    const QByteArray bytes = CutToUtf8Length(password, StoredPasswordLength).toUtf8();
    return QString::fromLatin1(
        EncryptPassword(MakeBuiltinKey(), bytes, StoredPasswordLength, false));
}

QString DecryptStoredPassword(const QString& stored)
{
    return QString::fromUtf8(DecryptPassword(MakeBuiltinKey(), stored.toLatin1(), false));
}

QString EncryptStoredText(const QString& text)
{
    return QString::fromLatin1(EncryptText(MakeBuiltinKey(), text.toUtf8(), true));
}

QString DecryptStoredText(const QString& stored)
{
    return QString::fromUtf8(DecryptText(MakeBuiltinKey(), stored.toLatin1(), true));
}

QByteArray EncodeAscii85(const QByteArray& bytes)
{
    QByteArray r;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; i += 4) {
        const qsizetype count = std::min<qsizetype>(4, n - i);
        quint32 v = 0;
        for (qsizetype j = 0; j < 4; ++j)
            v = (v << 8) | (j < count ? uchar(bytes[i + j]) : 0);
        // Only a full group of zeros becomes 'z'. A shorter one keeps its digits, since their
        // number tells the decoder how many bytes to restore: a single zero byte is written as two
        // '!'.
        if (count == 4 && v == 0) {
            r += 'z';
            continue;
        }
        char digits[5];
        for (int j = 4; j >= 0; --j) {
            digits[j] = char(33 + v % 85);
            v /= 85;
        }
        r.append(digits, count + 1);
    }
    return r;
}

QByteArray DecodeAscii85(const QByteArray& text)
{
    QByteArray r;
    char group[5];
    int filled = 0;
    // Missing digits count as 'u', the highest one, which makes up for the digits cut off in
    // encoding, so the count - 1 bytes kept come out right.
    auto flush = [&](int count) {
        quint64 v = 0;
        for (int j = 0; j < 5; ++j)
            v = v * 85 + quint64(uchar(j < count ? group[j] : 'u') - 33);
        // A group above 2^32 - 1 is no Ascii85; it decodes to bytes that fail the cipher.
        const quint32 w = quint32(v);
        const char out[4] = {char(w >> 24), char(w >> 16), char(w >> 8), char(w)};
        r.append(out, count - 1);
    };
    for (char c : text) {
        // Inside a group a 'z' falls through to the range check, which refuses the whole text.
        if (c == 'z' && filled == 0) {
            r.append(4, '\0');
            continue;
        }
        if (uchar(c) < 33 || uchar(c) > 117)
            return {};
        group[filled++] = c;
        if (filled == 5) {
            flush(5);
            filled = 0;
        }
    }
    // A single leftover digit cannot hold a byte and is dropped.
    if (filled >= 2)
        flush(filled);
    return r;
}

QByteArray EncodeHexUpper(const QByteArray& bytes)
{
    return bytes.toHex().toUpper();
}

// An unreadable pair becomes a zero byte, so the bytes after it stay in place; an odd last digit
// is read alone, so 4A7 gives 4A and 07.
QByteArray DecodeHexLenient(const QByteArray& text)
{
    QByteArray r;
    for (qsizetype i = 0; i < text.size(); i += 2) {
        bool ok = false;
        const uint b = QString::fromLatin1(text.mid(i, 2)).toUInt(&ok, 16);
        r.append(char(ok ? b : 0));
    }
    return r;
}

} // namespace qv
