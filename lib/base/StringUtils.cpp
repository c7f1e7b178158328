/*
 * Searches, edits, splits and joins texts, and sorts raw arrays in memory. The local helpers set
 * the shared rules: what counts as white space, how quotes are doubled and which digits form an
 * integer. The field readers take their text by reference and cut off what they have read, so a
 * caller repeats the call until the text is empty. FieldsToLines is such a loop, built on
 * ReadNextQuotedField. The comma-text functions work on whole lists instead. Positions are 0-based
 * inside the functions and become 1-based where the search functions return them.
 */
#include "base/StringUtils.h"

#include "base/ExtSysUtils.h"
#include "platform/Gettext.h"

#include <QCollator>
#include <QList>
#include <QLocale>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace qv {

size_t CaseFoldedHash(QStringView text, size_t seed) noexcept
{
    size_t h = seed ^ 0x9E3779B97F4A7C15u;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A surrogate pair is joined into one code point before folding, because its halves have
        // no case of their own. A lone surrogate is hashed as it stands, and the size check keeps
        // a high surrogate at the end from reading past the text.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        h = (h ^ QChar::toCaseFolded(c)) * 0x100000001B3u;
    }
    return h;
}

namespace {

bool IsWhite(QChar c)
{
    // Tabs, line ends and other control characters count as white, but a no-break space (code 160)
    // does not.
    return c.unicode() <= 32;
}

QString TrimWhite(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && IsWhite(s[b]))
        ++b;
    // For a text of white space alone b has already reached e, so this loop does not run and the
    // result is empty.
    while (e > b && IsWhite(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

void TrimWhiteLeft(QString& s)
{
    qsizetype b = 0;
    while (b < s.size() && IsWhite(s[b]))
        ++b;
    s.remove(0, b);
}

QString TrimWhiteRight(QStringView s)
{
    qsizetype e = s.size();
    while (e > 0 && IsWhite(s[e - 1]))
        --e;
    return s.left(e).toString();
}

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The standard integer conversion: leading blanks, an optional sign, then decimal digits or
// hexadecimal digits after "$", "x" or "0x". Hexadecimal takes up to 64 bits as written (so
// "$FFFFFFFFFFFFFFFF" is -1); anything else, trailing blanks and overflow included, fails.
bool StrToInt64(QStringView t, qint64& value)
{
    qsizetype i = 0;
    const qsizetype n = t.size();
    // Only the blank is skipped here, so a leading tab makes the conversion fail unless the caller
    // has trimmed the text.
    while (i < n && t[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && (t[i] == u'$' || t[i] == u'x' || t[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Catches a text with no digits at all: empty, only blanks, a bare sign, or a bare prefix such
    // as "$" or "0x". On each failure value keeps what it held.
    if (i >= n)
        return false;
    quint64 acc = 0;
    if (hex) {
        for (; i < n; ++i) {
            const int d = HexValue(t[i]);
            // The shift below would push out the top four bits, so acc must fit in 60 bits before
            // it. That allows 16 significant digits, and leading zeros cost nothing.
            if (d < 0 || acc > (std::numeric_limits<quint64>::max() >> 4))
                return false;
            acc = (acc << 4) | quint64(d);
        }
        // The subtraction is done unsigned, where wrapping is defined. "-$1" gives -1, and
        // "-$FFFFFFFFFFFFFFFF" gives 1.
        value = negative ? qint64(0 - acc) : qint64(acc);
        return true;
    }
    // The negative range reaches one further than the positive one, so "-9223372036854775808" is
    // accepted while the same digits without the sign fail.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    for (; i < n; ++i) {
        if (t[i] < u'0' || t[i] > u'9')
            return false;
        const quint64 d = t[i].unicode() - u'0';
        // Tests acc * 10 + d against limit without computing it, as the product could overflow.
        // With the positive limit and acc at 922337203685477580, d = 7 passes because (limit - 7)
        // / 10 equals acc; d = 8 gives a quotient one lower and fails.
        if (acc > (limit - d) / 10)
            return false;
        acc = acc * 10 + d;
    }
    value = negative ? qint64(0 - acc) : qint64(acc);
    return true;
}

// Dequoted reverses this. With a double quote, a"b becomes "a""b".
QString Quoted(const QString& s, QChar quote)
{
    QString r;
    r.reserve(s.size() + 2);
    r += quote;
    for (QChar c : s) {
        r += c;
        if (c == quote)
            r += quote;
    }
    r += quote;
    return r;
}

// The text between the opening Quote and its closing partner, doubled Quotes reduced to one;
// unchanged when the closing Quote is missing.
QString Dequoted(const QString& s, QChar quote)
{
    // Reading starts at index 1, so the caller must make sure that s begins with the quote; it is
    // not checked here. Text after the closing quote is dropped.
    QString r;
    for (qsizetype i = 1; i < s.size(); ++i) {
        if (s[i] == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote) {
                r += quote;
                ++i;
            } else {
                return r;
            }
        } else {
            r += s[i];
        }
    }
    return s;
}

// The many-pattern of a grouped count: its "%u" (also with the explicit index "%0:u") shows the
// number as "%.0n", which takes the count as a floating-point value.
QString GroupedCountPattern(const QString& p)
{
    QString r;
    r.reserve(p.size() + 8);
    for (qsizetype i = 0; i < p.size(); ++i) {
        const QStringView rest = QStringView(p).mid(i);
        // An escaped percent sign is copied as a pair before the other tests, otherwise the second
        // half of "%%u" would be taken for a number placeholder.
        if (rest.startsWith(u"%%")) {
            r += u"%%";
            ++i;
        } else if (rest.startsWith(u"%u")) {
            r += u"%.0n";
            ++i;
        } else if (rest.startsWith(u"%0:u")) {
            r += u"%0:.0n";
            // Together with the step of the loop this passes all four characters of "%0:u".
            i += 3;
        } else {
            r += p[i];
        }
    }
    return r;
}

bool GroupedCount(int n, bool grouped)
{
    // Numbers of four digits stay ungrouped: 9999 is shown as "9999", and grouping starts with
    // 10000. A caller that gets true must pass the count as a double, which "%.0n" needs.
    return grouped && n >= 10000;
}


// Uses the quoting rule of ListToCommaText but has no special case for a list with one empty item,
// which gives an empty text here.
QString WriteCommaText(const QStringList& items)
{
    QString r;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString& item = items[i];
        if (i > 0)
            r += u',';
        bool quote = false;
        for (QChar c : item)
            if (c.unicode() <= 32 || c == u'"' || c == u',') {
                quote = true;
                break;
            }
        r += quote ? Quoted(item, u'"') : item;
    }
    return r;
}

} // namespace

namespace {

bool NeedsQuotes(const QString& item)
{
    // These are the characters ReadCommaText treats as separators or quotes. An empty item needs
    // no quotes here, since the commas around it mark its place.
    for (QChar c : item)
        if (c.unicode() <= 32 || c == u'"' || c == u',')
            return true;
    return false;
}

} // namespace

QString ListToCommaText(const QStringList& items)
{
    // A single empty entry must not read back as no entry at all.
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    QString r;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            r += u',';
        const QString& item = items[i];
        if (NeedsQuotes(item)) {
            r += u'"';
            // Works on a copy, because replace changes the text it is called on and item belongs
            // to the caller's list.
            r += QString(item).replace(u'"', QStringLiteral("\"\""));
            r += u'"';
        } else {
            r += item;
        }
    }
    return r;
}

// The comma-text items as the class library's string list reads them: separated by commas or
// white space, optionally enclosed in double quotes with doubled quotes inside.
QStringList ReadCommaText(const QString& s)
{
    QStringList items;
    const qsizetype n = s.size();
    qsizetype i = 0;
    auto skipWhite = [&] {
        while (i < n && IsWhite(s[i]))
            ++i;
    };
    skipWhite();
    // Each round moves i forward: an unquoted item is empty only when it stands at a comma, and
    // that comma is consumed below. So ",a" gives an empty item and then "a".
    while (i < n) {
        QString item;
        if (s[i] == u'"') {
            ++i;
            while (i < n) {
                if (s[i] == u'"') {
                    // A doubled quote adds one quote and the item goes on; a single one ends it.
                    // When the closing quote is missing, the item runs to the end of the text.
                    if (i + 1 < n && s[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += s[i++];
            }
        } else {
            const qsizetype b = i;
            while (i < n && !IsWhite(s[i]) && s[i] != u',')
                ++i;
            item = s.mid(b, i - b);
        }
        items.append(item);
        skipWhite();
        if (i < n && s[i] == u',') {
            // A comma as the very last character stands for one more, empty item, which the loop
            // would not reach. "a," therefore reads as "a" and an empty item, matching what
            // ListToCommaText writes for that list.
            if (i + 1 == n)
                items.append(QString());
            ++i;
            skipWhite();
        }
    }
    return items;
}

// --- Search and tests

int TextPos(const QString& subStr, const QString& s)
{
    return TextPosEx(subStr, s, 1);
}

// Case-insensitive matching compares character by character, so positions stay those of S even
// where upper-casing a whole text would change its length.
int TextPosEx(const QString& subStr, const QString& s, int offset)
{
    if (subStr.isEmpty() || offset < 1 || offset > s.size())
        return 0;
    // The result counts from the start of s, not from offset, and the -1 of a miss becomes 0.
    // Looking for "ab" in "xxAB" from offset 2 gives 3.
    return int(s.indexOf(subStr, offset - 1, Qt::CaseInsensitive) + 1);
}

bool ContainsAnyChar(const QString& s, QStringView chars)
{
    for (QChar c : chars)
        if (s.contains(c, Qt::CaseInsensitive))
            return true;
    return false;
}

int CountSubStr(const QString& subStr, const QString& s)
{
    if (subStr.isEmpty())
        return 0;
    int count = 0;
    qsizetype p = 0; // 0-based position of the previous hit, initially the first character
    while (true) {
        // Starting one past the previous hit lets hits overlap and leaves out one at the very
        // first character. "aa" in "aaaa" is found at the indexes 1 and 2, so the count is 2.
        p = s.indexOf(subStr, p + 1);
        if (p < 0)
            return count;
        ++count;
    }
}

int FirstNonDigit(const QString& s, int start)
{
    // A start below 1 is treated as 1, and a start beyond the end gives 0.
    for (qsizetype i = std::max(start, 1) - 1; i < s.size(); ++i)
        if (s[i] < u'0' || s[i] > u'9')
            return int(i + 1);
    return 0;
}

// --- Editing

QString ChangeTextCase(const QString& s, TTextChange change)
{
    switch (change) {
    case tcLower:
        // Uses the default locale of the program, so the result for some letters can depend on it,
        // such as the Turkish dotted and dotless i.
        return QLocale().toLower(s);
    case tcUpper:
        return QLocale().toUpper(s);
    default:
        return s;
    }
}

QString UpperFirstChar(const QString& s)
{
    if (s.isEmpty() || s[0] < u'a' || s[0] > u'z')
        return s;
    QString r = s;
    r[0] = QChar(s[0].unicode() - (u'a' - u'A'));
    return r;
}

QString ReplaceChar(const QString& s, QChar oldCh, QChar newCh)
{
    QString r = s;
    return r.replace(oldCh, newCh);
}

QString RemoveChar(const QString& s, QChar ch)
{
    QString r = s;
    return r.remove(ch);
}

QString RemoveChars(const QString& s, QStringView chars)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s)
        if (!chars.contains(c))
            r += c;
    return r;
}

QString RemoveSpaces(const QString& s)
{
    return RemoveChar(s, u' ');
}

QString RemoveControlChars(const QString& s)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s)
        if (c.unicode() >= 32)
            r += c;
    return r;
}

QString EscapeControlChars(const QString& s)
{
    const auto needsEscape = [](char16_t c) {
        return c < 32 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    };
    // The usual text without such characters is returned as it is, with no new text built.
    if (std::none_of(s.cbegin(), s.cend(), [&](QChar c) { return needsEscape(c.unicode()); }))
        return s;
    QString r;
    r.reserve(s.size() + 8);
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (!needsEscape(u)) {
            r += c;
            continue;
        }
        switch (u) {
        case u'\n':
            r += u"\\n"_s;
            break;
        case u'\r':
            r += u"\\r"_s;
            break;
        case u'\t':
            r += u"\\t"_s;
            break;
        default:
            // Codes up to 0xFF get two digits and the two separators four, so code 7 becomes
            // "\x07". The fixed width keeps a digit that follows in the text from being read as
            // part of the code.
            r += (u > 0xFF ? u"\\u"_s : u"\\x"_s)
                + QString::number(uint(u), 16).rightJustified(u > 0xFF ? 4 : 2, u'0');
        }
    }
    return r;
}

QString OneLineText(const QString& s, QChar ch)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s) {
        // The replacement goes through the same test as the other characters, so a ch below code
        // 32 is deleted too. With a blank as ch, a CR LF pair gives one blank, while a lone LF
        // vanishes and joins its neighbours.
        const QChar out = c == u'\r' ? ch : c;
        if (out.unicode() >= 32)
            r += out;
    }
    return r;
}

QString TrimLeftChar(const QString& s, QChar ch)
{
    qsizetype b = 0;
    while (b < s.size() && s[b] == ch)
        ++b;
    return s.mid(b);
}

QString TrimRightChar(const QString& s, QChar ch)
{
    qsizetype e = s.size();
    while (e > 0 && s[e - 1] == ch)
        --e;
    return s.left(e);
}

QString SpaceStr(int count)
{
    return count > 0 ? QString(count, u' ') : QString();
}

QString PadSpaces(const QString& s, int len)
{
    return s.size() >= len ? s : s + SpaceStr(int(len - s.size()));
}

QString CharString(QChar ch, quint8 count)
{
    return QString(count, ch);
}

QString QuoteIfContains(const QString& s, QStringView chars)
{
    if (s.isEmpty())
        return s;
    // An empty set means "always quote", and the loop is then skipped.
    bool quote = chars.isEmpty();
    for (qsizetype i = 0; !quote && i < chars.size(); ++i)
        quote = s.contains(chars[i]);
    return quote ? Quoted(s, u'"') : s;
}

QString QuoteIfSpace(const QString& s)
{
    return QuoteIfContains(s, u" ");
}

QString GroupDigits(const QString& s, QChar sep, bool decimalsOnly)
{
    QString t = TrimWhite(s);
    if (t.isEmpty() || sep.isNull())
        return t;
    const bool negative = t.startsWith(u'-');
    // The sign is set aside so that it does not count as a place in the first group; otherwise
    // "-123" would be grouped as four characters.
    if (negative)
        t.remove(0, 1);
    const QString sign = negative ? QStringLiteral("-") : QString();
    const int len = int(t.size());
    // From here d is the 1-based position of the decimal separator and e that of the first
    // character after the number. With "." as separator, "1234567.8912" has d = 8 and e = 13, one
    // past the end, and becomes "1,234,567.891,2" with a comma as sep.
    int d = int(t.indexOf(FormatSettings().DecimalSeparator) + 1);
    if (d == 0 && decimalsOnly)
        return sign + t;
    const bool hasDecimalSep = d > 0;
    int e = FirstNonDigit(t, d + 1);
    if (e == 0) {
        e = len + 1;
        if (d == 0)
            d = len + 1;
    } else if (d == 0) {
        // Without a decimal separator the integer part ends at the first non-digit. For "1234 KB"
        // both d and e are 5, giving "1,234" and then " KB" unchanged.
        d = e;
    }

    QString r = sign;
    const QStringView intPart = QStringView(t).left(d - 1);
    if (decimalsOnly) {
        r += intPart;
    } else {
        // The first group takes the odd digits, or three when the length divides evenly, so that
        // no separator is written in front: 1234567 starts with "1", 123456 with "123".
        const qsizetype first = intPart.size() % 3 == 0 ? 3 : intPart.size() % 3;
        r += intPart.left(first);
        for (qsizetype i = first; i < intPart.size(); i += 3) {
            r += sep;
            r += intPart.mid(i, 3);
        }
    }
    if (hasDecimalSep) {
        r += t[d - 1];
        const QStringView frac = QStringView(t).mid(d, std::max(e - 1 - d, 0));
        for (qsizetype i = 0; i < frac.size(); i += 3) {
            if (i > 0)
                r += sep;
            r += frac.mid(i, 3);
        }
    }
    r += QStringView(t).mid(e - 1);
    return r;
}

QString EscapeChars(const QString& s, const QString& chars)
{
    QString r = s;
    // A later character also hits the codes written for earlier ones. A set that holds "%" must
    // therefore name it first, or the "%" of "%002C" would be escaped again and UnescapeChars
    // would not restore the text.
    for (QChar c : chars) {
        if (!r.contains(c))
            continue;
        const QString code
            = u'%' + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
        r.replace(c, code);
    }
    return r;
}

QString UnescapeChars(const QString& s)
{
    QString r;
    r.reserve(s.size());
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Four characters must follow the percent sign; a shorter tail is copied as it is. A
        // decoded character is not looked at again, so "%0025002C" gives "%002C".
        if (s[i] == u'%' && i + 4 < n) {
            int code = 0;
            bool ok = true;
            for (qsizetype k = 1; k <= 4 && ok; ++k) {
                const int v = HexValue(s[i + k]);
                ok = v >= 0;
                code = code * 16 + v;
            }
            if (ok) {
                r += QChar(char16_t(code));
                i += 4;
                continue;
            }
        }
        r += s[i];
    }
    return r;
}

QString ExpandEnvVars(const QString& s, TUnknownEnvVar unknown)
{
    const bool remove = unknown == evRemove;
    QString result = s;
    qsizetype start = 0;
    while (true) {
        // Tokens are looked up in s while the values go into result, so the positions stay valid
        // whatever the length of a value. Percent signs are paired from left to right, and each
        // belongs to one token only.
        const qsizetype p1 = s.indexOf(u'%', start);
        if (p1 < 0)
            break;
        const qsizetype p2 = s.indexOf(u'%', p1 + 1);
        if (p2 < 0)
            break;
        start = p2 + 1;
        const QString name = s.mid(p1 + 1, p2 - p1 - 1);
        if (name.isEmpty() && !remove)
            continue;
        const QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
        if (value.isEmpty() && !remove)
            continue;
        result.replace(s.mid(p1, p2 - p1 + 1), value,
                       remove ? Qt::CaseSensitive : Qt::CaseInsensitive);
    }
    return result;
}

// --- Fields and lists

QString CopyToChar(const QString& s, QChar ch)
{
    const qsizetype p = s.indexOf(ch);
    return p < 0 ? s : s.left(p);
}

QString TrimCopyToChar(const QString& s, QChar ch)
{
    return TrimWhite(CopyToChar(s, ch));
}

QString CopyFromChar(const QString& s, QChar ch)
{
    const qsizetype p = s.indexOf(ch);
    return p < 0 ? QString() : s.mid(p);
}

qint64 IntBeforeChar(const QString& s, QChar ch, qint64 def)
{
    qint64 v = 0;
    // Trimming both ends matters because StrToInt64 rejects trailing blanks: " 12 ;x" with ";"
    // gives 12.
    return StrToInt64(TrimCopyToChar(s, ch), v) ? v : def;
}

QString ReadNextField(QString& s, QChar sep)
{
    const qsizetype p = s.indexOf(sep);
    QString field;
    if (p < 0) {
        // The swap hands over the whole text and leaves s empty, which ends a caller's loop.
        field.swap(s);
    } else {
        field = s.left(p);
        s.remove(0, p + 1);
    }
    return field;
}

QString ReadNextQuotedField(QString& s, QChar sep, QChar quote)
{
    TrimWhiteLeft(s);
    if (s.isEmpty())
        return QString();
    // An unquoted field keeps white space in front of its separator; only a quoted one is trimmed
    // on the right.
    if (s[0] != quote)
        return ReadNextField(s, sep);
    bool inside = true;
    qsizetype i = 1;
    for (; i < s.size(); ++i) {
        // A doubled quote flips the state twice and so stays inside the field. With ";" as sep,
        // "a;""b" ; c yields a;"b and leaves " c" in s.
        if (s[i] == quote)
            inside = !inside;
        else if (s[i] == sep && !inside)
            break;
    }
    // i is the 0-based position of the separator, or the length.
    QString field;
    // An empty quoted field, just the two quotes, ends at i = 2 and leaves field empty.
    if (i > 2)
        field = Dequoted(TrimWhiteRight(QStringView(s).left(i)), quote);
    s.remove(0, i + 1);
    return field;
}

qint64 ReadNextInt(QString& s, QStringView seps, qint64 def, bool& error)
{
    error = false;
    TrimWhiteLeft(s);
    if (s.isEmpty())
        return def;
    qsizetype p = 0;
    while (p < s.size() && !seps.contains(s[p]))
        ++p;
    qint64 v = 0;
    // The field is not trimmed on the right, so "12 ," counts as an error, as does an empty field
    // before a separator. An empty s has returned the default above with error false.
    if (!StrToInt64(QStringView(s).left(p), v)) {
        error = true;
        v = def;
    }
    // The field is removed even after an error, so a caller can go on with the next one.
    s.remove(0, p + 1);
    return v;
}

qint64 ReadNextInt(QString& s, QStringView seps, bool& error)
{
    return ReadNextInt(s, seps, 0, error);
}

qint64 ReadNextInt(QString& s, QChar sep, qint64 def)
{
    bool error = false;
    // The one-element view points at the parameter sep, which lives until the call returns. The
    // error flag is dropped, so the caller cannot tell a bad field from one that holds the
    // default.
    return ReadNextInt(s, QStringView(&sep, 1), def, error);
}

QString FieldsToLines(const QString& s, QChar sep, QChar quote, int& count)
{
    count = 0;
    QString rest = s;
    QString lines;
    bool first = true;
    while (!rest.isEmpty()) {
        const QString field = ReadNextQuotedField(rest, sep, quote);
        if (!first)
            lines += u"\r\n";
        lines += field;
        // An empty first field is not counted but still gets its line: ",a" gives an empty line
        // and "a" with a count of 1.
        if (!first || !field.isEmpty())
            ++count;
        first = false;
    }
    return lines;
}

QString CommaFieldsToLines(const QString& s, int& count)
{
    // Only commas separate here, so "a b" stays one field, while ReadCommaText would make two
    // items of it.
    return FieldsToLines(s, u',', u'"', count);
}

QString CommaTextToLines(const QString& s)
{
    int count = 0;
    return CommaFieldsToLines(s, count);
}

QString UniqueCommaText(const QString& s)
{
    QCollator collator {QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QStringList sorted;
    for (const QString& item : ReadCommaText(s)) {
        qsizetype lo = 0;
        qsizetype hi = sorted.size();
        bool duplicate = false;
        // A binary search in the list built so far: lo ends at the place that keeps it sorted, and
        // a match means the item is skipped. The spelling met first stays, so "b,A,a" gives "A,b".
        while (lo < hi) {
            const qsizetype mid = (lo + hi) / 2;
            const int c = collator.compare(sorted[mid], item);
            if (c == 0) {
                duplicate = true;
                break;
            }
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (!duplicate)
            sorted.insert(lo, item);
    }
    return WriteCommaText(sorted);
}

// --- Command-line switch words

bool MatchesOption(const QString& arg, const QString& option)
{
    // An empty arg matches every option, as it is the beginning of each.
    return arg.size() <= option.size() && arg.toLower() == QStringView(option).left(arg.size());
}

bool ReadOptionValue(QString& arg, const QString& option)
{
    const qsizetype p = arg.indexOf(u':');
    // The name ends at the first colon, so later colons stay in the value. On false arg is
    // unchanged, and the caller can try the next option with it.
    if (p < 0 || !MatchesOption(arg.left(p), option))
        return false;
    arg.remove(0, p + 1);
    return true;
}

// --- Count texts

QString CountText(const QString& zeroText, const QString& oneText, const QString& manyPattern,
                  int n, bool grouped)
{
    if (n == 1)
        return oneText;
    // Without a zero text, a count of 0 falls through to the pattern for many.
    if (n == 0 && !zeroText.isEmpty())
        return zeroText;
    if (GroupedCount(n, grouped))
        return SafeFormat(GroupedCountPattern(manyPattern), {double(n)});
    return SafeFormat(manyPattern, {n});
}

// The zero text is formatted with S as well: callers pass "%s: No schedule".
QString CountTextWithStr(const QString& zeroText, const QString& onePattern,
                         const QString& manyPattern, int n, const QString& s, bool grouped)
{
    // The pattern for one item gets s as its only argument, while the pattern for many gets the
    // number first and then s. A number placeholder in onePattern would have no matching argument.
    if (n == 1)
        return SafeFormat(onePattern, {s});
    if (n == 0 && !zeroText.isEmpty())
        return SafeFormat(zeroText, {s});
    if (GroupedCount(n, grouped))
        return SafeFormat(GroupedCountPattern(manyPattern), {double(n), s});
    return SafeFormat(manyPattern, {n, s});
}

QString CountWithUnit(const QString& singular, const QString& plural, int n, bool grouped)
{
    if (n == 1)
        return QStringLiteral("1 ") + singular;
    const QString number = GroupedCount(n, grouped)
        ? SafeFormat(QStringLiteral("%.0n"), {double(n)})
        : QString::number(n);
    return number + u' ' + plural;
}

QString PeriodText(int unit, int count)
{
    switch (unit) {
    case 0:
        return CountWithUnit(_("day"), _("days"), count, true);
    case 1:
        return CountWithUnit(_("week"), _("weeks"), count, true);
    case 2:
        return CountWithUnit(_("month"), _("months"), count, true);
    default:
        return CountWithUnit(_("year"), _("years"), count, true);
    }
}

// --- Sorting

namespace {

// Quicksort over elements of a size known only at run time. They are moved with memcpy, so they
// must be of a type that may be copied byte by byte. FLess is a reference and must outlive the
// sorter.
class TArraySorter
{
public:
    TArraySorter(char* data, qsizetype elemSize, const TLessFunc& less)
        : FData(data)
        , FSize(elemSize)
        , FLess(less)
        , FPivot(size_t(elemSize))
        , FSwap(size_t(elemSize))
    {
    }

    // Recurses into the smaller part and loops over the larger one, so the stack stays
    // logarithmic; the parts are disjoint, so the order of the work does not change the result.
    void Sort(qsizetype l, qsizetype r)
    {
        while (l < r) {
            // The pivot is copied out because the swaps below may move the element it came from.
            // The comparison therefore also gets an address outside the array and must not work
            // out an index from it.
            std::memcpy(FPivot.data(), At((l + r) / 2), size_t(FSize));
            qsizetype i = l;
            qsizetype j = r;
            do {
                // The bounds only matter for an inconsistent Less; they keep it inside the array.
                while (i < r && FLess(At(i), FPivot.data()))
                    ++i;
                while (j > l && FLess(FPivot.data(), At(j)))
                    --j;
                if (i <= j) {
                    // When both indexes meet, the swap is skipped, as memcpy must not get the same
                    // block twice, but both still step on so that the loop ends.
                    if (i != j) {
                        std::memcpy(FSwap.data(), At(i), size_t(FSize));
                        std::memcpy(At(i), At(j), size_t(FSize));
                        std::memcpy(At(j), FSwap.data(), size_t(FSize));
                    }
                    ++i;
                    --j;
                }
            } while (i <= j);
            // The parts left to sort are l to j and i to r; an element between them is already in
            // place. For 3, 1, 2 the first pass gives 1, 3, 2 with i = 1 and j = 0, so only the
            // right part remains.
            if (j - l < r - i) {
                if (l < j)
                    Sort(l, j);
                l = i;
            } else {
                if (i < r)
                    Sort(i, r);
                r = j;
            }
        }
    }

private:
    char* At(qsizetype i) { return FData + i * FSize; }

    char* FData;
    qsizetype FSize;
    const TLessFunc& FLess;
    std::vector<char> FPivot;
    std::vector<char> FSwap;
};

} // namespace

void QuickSortArray(void* data, int count, int elemSize, const TLessFunc& less)
{
    // Fewer than two elements need no sorting, and calling an empty std::function would throw. The
    // bounds of Sort are both inclusive, hence count - 1 below.
    if (count < 2 || elemSize <= 0 || !data || !less)
        return;
    TArraySorter(static_cast<char*>(data), elemSize, less).Sort(0, count - 1);
}

} // namespace qv
