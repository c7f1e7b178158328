/*
 * Turns numbers into text and back: padded and grouped integers in several bases, floating-point
 * values with unit prefixes or exponents, and byte sizes. Formatting of fractions scales the
 * value, rounds it to the wanted digits and then puts in the separator; parsing them builds a
 * plain ASCII number and converts that once. A null DecSep stands for the separator of
 * FormatSettings. The Try functions report bad input by returning false with the result at 0,
 * while HexStrToInt and its siblings throw EConvertError.
 */
#include "base/NumberUtils.h"

#include "base/ExtSysUtils.h"
#include "platform/Gettext.h"
#include "platform/QvErrors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace qv {

namespace {

constexpr QChar MicroSign(0x00B5);
constexpr QChar GreekMu(0x03BC);

QChar EffectiveSep(QChar decSep)
{
    return decSep.isNull() ? FormatSettings().DecimalSeparator : decSep;
}

bool IsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Negating as unsigned keeps the lowest value valid: -2^63 gives 2^63, which qint64 cannot hold.
quint64 Magnitude(qint64 v)
{
    return v < 0 ? 0 - quint64(v) : quint64(v);
}

// Powers of ten up to 1e22 are exact doubles.
double Pow10(int k)
{
    static constexpr double table[]
        = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    return k >= 0 && k <= 22 ? table[k] : std::pow(10.0, k);
}

// Inserts Sep every GroupLen characters counted from the right. No separator goes directly after
// a minus sign, so a sign never stands apart from its digits.
QString InsertGroups(const QString& text, int groupLen, QChar sep)
{
    if (groupLen <= 0 || sep.isNull())
        return text;
    // Built from the right and reversed at the end: "-123456" in groups of 3 with "," gives
    // "-123,456". Padding blanks and zeros count as characters too, so grouping can make a padded
    // text wider than its width.
    QString r;
    r.reserve(text.size() + text.size() / groupLen);
    qsizetype right = 0;
    for (qsizetype i = text.size() - 1; i >= 0; --i, ++right) {
        if (right > 0 && right % groupLen == 0 && text[i] != u'-')
            r += sep;
        r += text[i];
    }
    std::reverse(r.begin(), r.end());
    return r;
}

QString AsciiText(const char* first, const char* last, QChar sep)
{
    QString r = QString::fromLatin1(first, last - first);
    if (sep != u'.')
        r.replace(u'.', sep);
    return r;
}

// Fixed-point text with Decimals decimals, correctly rounded and independent of the C locale.
QString FixedText(double v, int decimals, QChar sep)
{
    // The largest double has 309 digits before the point; the sign, the point and the at most two
    // decimals asked for here fit as well.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return AsciiText(buf, res.ptr, sep);
}

// A decimal number: optional sign, digits with at most one Sep, optional exponent; blanks around
// it are allowed. Shift is added to the exponent so that unit factors do not round twice.
bool ParseDecimal(QStringView s, QChar sep, int shift, double& value)
{
    s = s.trimmed();
    std::string a;
    a.reserve(s.size() + 8);
    qsizetype i = 0;
    const qsizetype n = s.size();
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        // from_chars takes no leading "+", so only a minus is copied.
        if (s[i] == u'-')
            a += '-';
        ++i;
    }
    int digits = 0;
    bool seenSep = false;
    for (; i < n; ++i) {
        if (IsAsciiDigit(s[i])) {
            a += char(s[i].unicode());
            ++digits;
        } else if (s[i] == sep && !seenSep) {
            a += '.';
            seenSep = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return false;
    long exponent = 0;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        bool negExp = false;
        if (i < n && (s[i] == u'+' || s[i] == u'-'))
            negExp = s[i++] == u'-';
        if (i == n || !IsAsciiDigit(s[i]))
            return false;
        // The cap keeps a long run of exponent digits from overflowing; a million is already far
        // outside the range of a double.
        for (; i < n && IsAsciiDigit(s[i]); ++i)
            exponent = std::min(exponent * 10 + (s[i].unicode() - u'0'), 1000000L);
        if (negExp)
            exponent = -exponent;
    }
    if (i != n)
        return false;
    // "4.7" with shift 3 becomes "4.7e3" and is rounded once. A result too large or too small for
    // a double fails below and leaves value untouched.
    a += 'e';
    a += std::to_string(exponent + shift);
    double v = 0;
    const auto res = std::from_chars(a.data(), a.data() + a.size(), v);
    if (res.ec != std::errc() || res.ptr != a.data() + a.size())
        return false;
    value = v;
    return true;
}

struct TPrefix
{
    QChar Ch; // null: no prefix
    int Exponent;
    double From; // smallest magnitude shown with this prefix
};

// Sorted by rising From, because MantissaAndPrefix keeps the last entry that matches; NoPrefix has
// to follow when entries are added before the one without a letter. Except for "f" the limits lie
// below the unit itself: 999 is shown as 0.999 k, 0.05 as 50 m, and 0.1 still has no letter.
const TPrefix Prefixes[] = {
    {u'f', -15, 1e-15},  {u'p', -12, 9.99e-14}, {u'n', -9, 9.99e-11}, {MicroSign, -6, 9.99e-8},
    {u'm', -3, 9.99e-5}, {QChar(), 0, 0.0999},  {u'k', 3, 999},       {u'M', 6, 999000},
    {u'G', 9, 9.99e8},   {u'T', 12, 9.99e11},
};

constexpr int NoPrefix = 5; // index of the entry without a prefix letter

bool PrefixExponent(QChar c, int& exponent)
{
    // Both code points for mu are accepted. Case matters: "m" is 10^-3 and "M" is 10^6.
    if (c == GreekMu)
        c = MicroSign;
    for (const auto& p : Prefixes) {
        if (!p.Ch.isNull() && p.Ch == c) {
            exponent = p.Exponent;
            return true;
        }
    }
    return false;
}

// D significant digits of r >= 0. The integer-digit count is taken from the rounded result, so
// values just below a power of ten (0.9996, 9.99999) and below 0.1 keep their magnitude.
QString ScaledMantissa(double r, int d, QChar sep)
{
    int e = 0;
    while (e < 22 && r >= Pow10(e))
        ++e;
    // When fewer digits are wanted than stand before the separator, the rest become zeros: 456
    // with d = 2 gives 460.
    const auto rounded = [&](int intDigits) {
        return d >= intDigits ? std::nearbyint(r * Pow10(d - intDigits))
                              : std::nearbyint(r / Pow10(intDigits - d)) * Pow10(intDigits - d);
    };
    double n = rounded(e);
    // Rounding can add a digit: 0.9996 with d = 3 gives 1000 at e = 0, so e becomes 1 and n is
    // taken again as 100, shown as "1.00".
    if (n >= Pow10(std::max(d, e))) {
        ++e;
        n = rounded(e);
    }
    if (n == 0)
        return QStringLiteral("0") + sep + QString(d, u'0');
    QString digits = QString::number(qint64(n));
    // The integer has lost its leading zeros: 0.05 with d = 3 gives 50, which is padded to
    // "0.050".
    if (e == 0)
        return QStringLiteral("0") + sep + digits.rightJustified(d, u'0');
    if (e < d)
        digits.insert(e, sep);
    return digits;
}

// Magnitudes without a prefix letter: D significant digits and an exponent that is a multiple
// of three, as in engineering notation.
QString UnscaledMantissa(double a, int d, QChar sep, int& exponent)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, d - 1);
    const std::string_view text(buf, res.ptr - buf);
    const size_t ePos = text.find('e');
    std::string digits;
    for (char c : text.substr(0, ePos))
        if (c != '.')
            digits += c;
    int e10 = 0;
    const auto expText = text.substr(ePos + 1);
    std::from_chars(expText.data() + (expText[0] == '+'), expText.data() + expText.size(), e10);
    // Rounds down to a multiple of three below zero as well: -16 and -17 both give -18. That
    // leaves one to three integer digits; 1.234e16 with d = 4 gets exponent 15 and the text
    // "12.34".
    exponent = e10 >= 0 ? e10 / 3 * 3 : -((2 - e10) / 3) * 3;
    const size_t intDigits = size_t(e10 - exponent + 1);
    // With d = 2 and three integer digits, "12" is filled up to "120".
    if (intDigits >= digits.size())
        return QString::fromLatin1(digits) + QString(qsizetype(intDigits - digits.size()), u'0');
    return QString::fromLatin1(digits.substr(0, intDigits)) + sep
        + QString::fromLatin1(digits.substr(intDigits));
}

struct TMantissa
{
    QString Text; // with sign
    int Exponent = 0; // 0: none
    QChar Prefix; // null: none
};

TMantissa MantissaAndPrefix(double value, int d, QChar sep)
{
    TMantissa m;
    const double a = std::fabs(value);
    // Magnitudes outside the prefix table; 1e15 itself still counts as 1000 T.
    if (a != 0 && (a < 1e-15 || a > 1e15)) {
        m.Text = UnscaledMantissa(a, d, sep, m.Exponent);
    } else {
        const TPrefix* p = &Prefixes[NoPrefix]; // zero shows without a prefix
        if (a != 0)
            for (const auto& q : Prefixes)
                if (a >= q.From)
                    p = &q;
        // Positive powers up to 1e22 are exact doubles and negative ones are not, so small values
        // are multiplied and large ones divided.
        const double r = p->Exponent < 0 ? a * Pow10(-p->Exponent) : a / Pow10(p->Exponent);
        m.Text = ScaledMantissa(r, d, sep);
        m.Exponent = p->Exponent;
        m.Prefix = p->Ch;
    }
    if (value < 0)
        m.Text.prepend(u'-');
    return m;
}

QString SpecialFloatText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

QString WholeText(double value)
{
    // Adding 0 turns -0 into 0.
    return FixedText(std::nearbyint(value) + 0.0, 0, u'.');
}

// Digits of S in a base of 2^Bits after an optional "-" and the base's prefix; blanks are
// ignored. The result must fit 64 bits.
bool TryBaseStrToInt(const QString& s, qint64& value, QChar prefix, int bits, bool emptyIsZero)
{
    value = 0;
    if (s.isEmpty())
        return false;
    QStringView t(s);
    // Sign and prefix are both optional but have to come first and in this order, as in "-$1F"; a
    // blank before them makes the text invalid.
    const bool negative = t.startsWith(u'-');
    if (negative)
        t = t.mid(1);
    if (t.startsWith(prefix))
        t = t.mid(1);
    quint64 u = 0;
    bool any = false;
    // With u above this, the next shift would push set bits out of the 64.
    const quint64 limit = std::numeric_limits<quint64>::max() >> bits;
    for (QChar c : t) {
        if (c == u' ')
            continue;
        int digit = -1;
        if (IsAsciiDigit(c))
            digit = c.unicode() - u'0';
        else if (c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        else if (c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        if (digit < 0 || digit >= (1 << bits) || u > limit)
            return false;
        u = (u << bits) | quint64(digit);
        any = true;
    }
    if (!any && !emptyIsZero)
        return false;
    // All 64 bits may be used, so sixteen hex digits F give -1. The minus is applied as unsigned,
    // where it cannot overflow.
    value = qint64(negative ? 0 - u : u);
    return true;
}

} // namespace

// Digits does not count the sign: -5 with 3 digits gives "-005".
QString IntToStrZero(qint64 Value, int Digits)
{
    QString r = QString::number(Magnitude(Value)).rightJustified(Digits, u'0');
    if (Value < 0)
        r.prepend(u'-');
    return r;
}

// A negative Width asks for thousands separators, and its absolute value is the width: -1234567
// with -12 and "," gives "-1,234,567" behind two blanks.
QString FormatIntWidth(qint64 Value, int Width)
{
    if (Width >= 0)
        return QString::number(Value).rightJustified(Width, u' ');
    QString r
        = InsertGroups(QString::number(Magnitude(Value)), 3, FormatSettings().ThousandSeparator);
    if (Value < 0)
        r.prepend(u'-');
    return r.rightJustified(-qsizetype(Width), u' ');
}

QString IntToHexGrouped(quint32 Value, int Digits, int GroupLen)
{
    return InsertGroups(QString::number(Value, 16).toUpper().rightJustified(Digits, u'0'), GroupLen,
                        u' ');
}

QString IntToOctGrouped(quint32 Value, int Digits, int GroupLen)
{
    return InsertGroups(QString::number(Value, 8).rightJustified(Digits, u'0'), GroupLen, u' ');
}

QString IntToBinGrouped(quint32 Value, int Digits, int GroupLen)
{
    return InsertGroups(QString::number(Value, 2).rightJustified(Digits, u'0'), GroupLen, u' ');
}

QString IntToDecGrouped(qint64 Value, int Width, int GroupLen, bool ZeroPad)
{
    return InsertGroups(ZeroPad ? IntToStrZero(Value, Width) : FormatIntWidth(Value, Width),
                        GroupLen, u' ');
}

bool TryHexStrToInt(const QString& S, qint64& Value)
{
    return TryBaseStrToInt(S, Value, u'$', 4, false);
}

// Unlike in hex, a text without digits, such as "%" or "-", counts as 0 here and in
// TryBinStrToInt; an entirely empty text fails in all three.
bool TryOctStrToInt(const QString& S, qint64& Value)
{
    return TryBaseStrToInt(S, Value, u'%', 3, true);
}

bool TryBinStrToInt(const QString& S, qint64& Value)
{
    return TryBaseStrToInt(S, Value, u'!', 1, true);
}

qint64 HexStrToInt(const QString& S)
{
    qint64 v = 0;
    if (!TryHexStrToInt(S, v))
        throw EConvertError(SafeFormat(_("%s is not a valid hex value"), {S}));
    return v;
}

qint64 OctStrToInt(const QString& S)
{
    qint64 v = 0;
    if (!TryOctStrToInt(S, v))
        throw EConvertError(SafeFormat(_("%s is not a valid octal value"), {S}));
    return v;
}

qint64 BinStrToInt(const QString& S)
{
    qint64 v = 0;
    if (!TryBinStrToInt(S, v))
        throw EConvertError(SafeFormat(_("%s is not a valid binary value"), {S}));
    return v;
}

// Blank text is a valid 0. A prefix letter has to come last: "4.7k" is parsed as "4.7" with shift
// 3, while "4k7" ends in a digit and fails in ParseDecimal.
bool TryPrefixStrToFloat(const QString& S, double& Value, QChar DecSep)
{
    Value = 0;
    QStringView t = QStringView(S).trimmed();
    if (t.isEmpty())
        return true;
    int shift = 0;
    if (!IsAsciiDigit(t.back())) {
        if (!PrefixExponent(t.back(), shift))
            return false;
        t.chop(1);
    }
    return ParseDecimal(t, EffectiveSep(DecSep), shift, Value);
}

// Digits 1 gives a whole number without exponent, 0 gives up to four digits without trailing
// zeros, and other values are clamped to the range 2 to 8. Example: 1500 with 0 is first "1.500",
// then "1.5E3".
QString FloatToEngStr(double Value, int Digits, QChar DecSep)
{
    if (!std::isfinite(Value))
        return SpecialFloatText(Value);
    if (Digits == 1)
        return WholeText(Value);
    const QChar sep = EffectiveSep(DecSep);
    TMantissa m = MantissaAndPrefix(Value, Digits == 0 ? 4 : std::clamp(Digits, 2, 8), sep);
    // Only zeros behind a separator may go: 1e15 has the mantissa "1000", and cutting its zeros
    // would change the value.
    if (Digits == 0 && m.Text.contains(sep)) {
        while (m.Text.endsWith(u'0'))
            m.Text.chop(1);
        if (m.Text.endsWith(sep))
            m.Text.chop(1);
    }
    if (m.Exponent != 0)
        m.Text += u'E' + QString::number(m.Exponent);
    return m.Text;
}

QString FloatToPrefixStr(double Value, int Digits, const QString& Separator, QChar DecSep)
{
    if (!std::isfinite(Value))
        return SpecialFloatText(Value);
    if (Digits == 1)
        return WholeText(Value);
    TMantissa m = MantissaAndPrefix(Value, std::clamp(Digits, 2, 8), EffectiveSep(DecSep));
    // Separator is put before a prefix letter only. An exponent without a letter comes from a
    // magnitude outside the prefix table and follows the digits directly.
    if (!m.Prefix.isNull())
        m.Text += Separator + m.Prefix;
    else if (m.Exponent != 0)
        m.Text += u'E' + QString::number(m.Exponent);
    return m.Text;
}

QString FormatByteSize(qint64 Size, bool Decimal, bool WholeRound, QChar DecSep)
{
    static const char* const binaryUnits[] = {"KiB", "MiB", "GiB"};
    static const char* const decimalUnits[] = {"kB", "MB", "GB"};
    const int base = Decimal ? 1000 : 1024;
    if (Size < base)
        return QString::number(Size) + QStringLiteral(" B");
    double c = double(Size) / base;
    int unit = 0;
    // Stops at index 2, the last unit, however large c still is. 1536 bytes in binary units give c
    // = 1.5 and the text "1.50 KiB".
    while (unit < 2 && c >= base) {
        c /= base;
        ++unit;
    }
    int decimals = unit == 2 ? 2 : c < 10 ? 2 : c < 100 ? 1 : 0;
    const QChar sep = EffectiveSep(DecSep);
    QString text = FixedText(c, decimals, sep);
    // WholeRound drops the decimals when c is close to a whole number: 2097152 gives "2 MiB"
    // instead of "2.00 MiB".
    if (WholeRound && decimals > 0
        && std::fabs(c - std::nearbyint(c)) < (decimals == 1 ? 0.1 : 0.01))
        text = FixedText(c, 0, sep);
    return text + u' ' + QLatin1String((Decimal ? decimalUnits : binaryUnits)[unit]);
}

bool TryStrToByteSize(const QString& S, qint64& Size, QChar DecSep)
{
    Size = 0;
    QString s = S.trimmed();
    if (s.isEmpty())
        s = QStringLiteral("0");
    // Example: "1.5 KiB" loses its "B" and then its "i", which sets base 1024; "K" gives power 1
    // and the result is 1536. "1.5k" stays at base 1000 and gives 1500.
    if (s.endsWith(u'B', Qt::CaseInsensitive))
        s.chop(1);
    double base = 1000;
    if (s.endsWith(u'I', Qt::CaseInsensitive)) {
        s.chop(1);
        base = 1024;
    }
    s = s.trimmed();
    if (s.isEmpty())
        return false;
    const QChar last = s.back().toUpper();
    int power = 0;
    QStringView number(s);
    if (!IsAsciiDigit(last)) {
        power = QStringView(u"KMGT").indexOf(last) + 1;
        if (power == 0)
            return false;
        const qsizetype blank = s.indexOf(u' ');
        number = blank >= 0 ? number.left(blank) : number.chopped(1);
    }
    double value = 0;
    if (!ParseDecimal(number, EffectiveSep(DecSep), 0, value))
        return false;
    const double r = std::nearbyint(value * std::pow(base, power));
    // 2^63 is exact as a double; anything from there up does not fit.
    if (!(r >= -0x1p63 && r < 0x1p63))
        return false;
    Size = qint64(r);
    return true;
}

qint64 IntPower2(int N)
{
    if (N <= 0)
        return 1;
    // Shifting by 64 or more is undefined, hence the cap. N = 63 sets the sign bit, so the result
    // is the lowest qint64.
    return qint64(quint64(1) << std::min(N, 63));
}

} // namespace qv
