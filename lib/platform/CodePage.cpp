/*
 * Converts between UTF-16 text and Windows-1252 bytes, and picks UTF-8 or Windows-1252 for bytes
 * whose encoding is not stated. Both directions share one table for 80..9F: decoding indexes it,
 * encoding searches it. No function here keeps state between calls.
 */
#include "platform/CodePage.h"

#include <array>

namespace qv {

namespace {

// Code points of the bytes 80..9F; the rest of the page equals Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Gives the byte for C, or -1 when there is none. U+20AC is found at index 0 and gives 80; U+0080
// is not in the table and gives -1, while U+0081 stands there for itself.
int EncodeChar(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == c)
            return int(0x80 + i);
    return -1;
}

} // namespace

QString DecodeCp1252(QByteArrayView bytes)
{
    QString result(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(result.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char16_t(b);
    }
    return result;
}

QByteArray EncodeCp1252(QStringView text, bool* lossless)
{
    QByteArray result(text.size(), Qt::Uninitialized);
    bool all = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = EncodeChar(text[i].unicode());
        if (b < 0) {
            all = false;
            result[i] = '?';
        } else {
            result[i] = char(b);
        }
    }
    if (lossless)
        *lossless = all;
    return result;
}

bool FitsCp1252(QStringView text)
{
    for (QChar c : text)
        if (EncodeChar(c.unicode()) < 0)
            return false;
    return true;
}

bool IsValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        unsigned int min;
        unsigned int cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        // Must come before the loop below, which reads up to p[i + len - 1].
        if (i + len > n)
            return false;
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Min rejects overlong forms: C0 80 decodes to 0, below 80. E2 82 AC gives 20AC and
        // passes.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Pure ASCII and empty input count as UTF-8.
QString DecodeAnsiOrUtf8(QByteArrayView bytes, bool* wasUtf8)
{
    const bool utf8 = IsValidUtf8(bytes);
    if (wasUtf8)
        *wasUtf8 = utf8;
    return utf8 ? QString::fromUtf8(bytes) : DecodeCp1252(bytes);
}

} // namespace qv
