/*
 * Formats text from a pattern and typed arguments, and turns system error codes into messages. The
 * pattern is walked once; each directive takes its argument through a running index, which an
 * explicit index or a "*" also moves, and passes it to a helper for its type. Floating-point
 * values become a string of decimal digits with an exponent first, so rounding works on those
 * digits and not on the binary value. Separators and currency layouts come from process-wide
 * settings, read from the locale on first use, unless the caller passes its own.
 */
#include "base/ExtSysUtils.h"

#include "platform/Gettext.h"
#include "platform/WinError.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace qv {

namespace {

// Widths and precisions above this are treated as malformed: no real pattern needs them, and a
// translation that asks for millions of blanks must not exhaust memory.
constexpr int MaxFormatSize = 4096;

// Significant digits for "e" and "g" without a precision. A decimal text of up to 15 digits
// survives the way through a double unchanged.
constexpr int DefaultFloatDigits = 15;
constexpr int DefaultFixedDecimals = 2;

// Currency layouts, "$" standing for the currency string and "1" for the number.
constexpr const char16_t* PosCurrLayouts[] = {u"$1", u"1$", u"$ 1", u"1 $"};
// The position in the table is the value of NegCurrFormat. CurrencyText and FromLocale use the
// table sizes 16 and 4 as plain numbers, so a change of length has to be made there as well.
constexpr const char16_t* NegCurrLayouts[]
    = {u"($1)", u"-$1",  u"$-1",  u"$1-",  u"(1$)", u"-1$",  u"1-$",   u"1$-",
       u"-1 $", u"-$ 1", u"1 $-", u"$ 1-", u"$ -1", u"1- $", u"($ 1)", u"(1 $)"};

QString ApplyCurrencyLayout(const char16_t* layout, const QString& symbol, const QString& number)
{
    // The symbol and the number are inserted whole and not scanned again, so a "1" or "$" inside
    // them does no harm. Layout "1 $" with "5.00" and "kr" gives "5.00 kr".
    QString r;
    for (const char16_t* p = layout; *p; ++p) {
        if (*p == u'$')
            r += symbol;
        else if (*p == u'1')
            r += number;
        else
            r += QChar(*p);
    }
    return r;
}

// A finite double as decimal digits: value = d.ddd... * 10^Exp. Digits come from the shortest
// text that reads back as the same double, so 2.675 rounds like the 2.675 the user typed.
struct TDecimal
{
    std::string Digits; // no leading zeros; "0" for zero
    // Power of ten of the first digit, so a value of 1 or more has Exp + 1 integer digits: 1234.5
    // is "12345" with Exp 3, and 0.05 is "5" with Exp -2.
    int Exp = 0;
    bool Negative = false;
    bool Zero() const { return Digits == "0"; }
};

TDecimal ToDecimal(double value)
{
    TDecimal d;
    // signbit also sees the sign of -0.0, so Negative can be set for a zero. Code that prints a
    // sign has to test Zero() too.
    d.Negative = std::signbit(value);
    value = std::fabs(value);
    if (value == 0) {
        d.Digits.assign(1, '0');
        return d;
    }
    char buf[64];
    // Without a precision argument to_chars writes the shortest form that reads back as the same
    // value, such as "1.2345e+03". That is at most 17 digits plus the exponent, so the buffer
    // cannot run out.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    while (p < res.ptr && *p != 'e') {
        if (*p != '.')
            d.Digits += *p;
        ++p;
    }
    // from_chars takes a "-" but no "+", so a plus sign is stepped over.
    if (p < res.ptr)
        std::from_chars(*(p + 1) == '+' ? p + 2 : p + 1, res.ptr, d.Exp);
    return d;
}

// Keeps Keep leading digits, rounding half away from zero.
void RoundDigits(TDecimal& d, int keep)
{
    // With no digit to cut there is nothing to round. The digits are not filled up to keep;
    // readers get the missing ones as "0" from DigitAt.
    if (d.Zero() || keep >= int(d.Digits.size()))
        return;
    // The first digit lies at least two places below the last one shown, so the value cannot round
    // up: 0.0004 with two decimals gives keep -1 and becomes zero.
    if (keep < 0) {
        d.Digits.assign(1, '0');
        d.Exp = 0;
        return;
    }
    // keep may be 0 here, and then the first digit alone decides: 0.006 with two decimals has Exp
    // -3 and keep 0, and the 6 rounds it up to 0.01.
    const bool up = d.Digits[size_t(keep)] >= '5';
    d.Digits.resize(size_t(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.Digits[size_t(i)] == '9')
            d.Digits[size_t(i--)] = '0';
        // The carry ran out of the front: 9.99 cut to two digits goes from "99" to "00" and then
        // to "100" with Exp 1. The string is now one digit longer than keep.
        if (i < 0) {
            d.Digits.insert(d.Digits.begin(), '1');
            ++d.Exp;
        } else {
            ++d.Digits[size_t(i)];
        }
    }
    // Rounding down with keep 0 leaves no digits at all. Zero() knows only the form "0", and the
    // callers read Digits[0], so that form is restored.
    if (d.Digits.empty() || d.Digits.find_first_not_of('0') == std::string::npos) {
        d.Digits.assign(1, '0');
        d.Exp = 0;
    }
}

void StripTrailingZeros(TDecimal& d)
{
    // Exp belongs to the first digit, so dropping zeros at the end does not change the value. One
    // digit always stays.
    while (d.Digits.size() > 1 && d.Digits.back() == '0')
        d.Digits.pop_back();
}

char DigitAt(const TDecimal& d, int index)
{
    // Positions on either side of the stored digits read as "0". For 0.05 with Exp -2 the first
    // decimal asks for index -1 and gets "0", the second asks for index 0 and gets "5".
    return index >= 0 && index < int(d.Digits.size()) ? d.Digits[size_t(index)] : '0';
}

QString GroupThousands(const QString& digits, QChar sep)
{
    // A null separator switches grouping off. The text must be digits only, because a sign would
    // be counted as one of them.
    if (sep.isNull() || digits.size() <= 3)
        return digits;
    QString r;
    r.reserve(digits.size() + digits.size() / 3);
    // The first group takes the 1 to 3 digits left over, and a full 3 when the length divides
    // evenly, so no separator ends up in front: "1234567" starts with "1" and becomes "1,234,567".
    const qsizetype first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    r += QStringView(digits).left(first);
    for (qsizetype i = first; i < digits.size(); i += 3) {
        r += sep;
        r += QStringView(digits).mid(i, 3);
    }
    return r;
}

// Fixed notation without sign; Negative tells whether a "-" belongs in front (never for a value
// that shows as zero).
QString FixedText(double value, int decimals, QChar decSep, QChar thousandSep, bool& negative)
{
    TDecimal d = ToDecimal(value);
    // The digits kept are the Exp + 1 integer digits plus the decimals. For 1234.567 with two
    // decimals that is 6 of 7 digits, which gives "123457" and so "1234.57".
    RoundDigits(d, d.Exp + 1 + decimals);
    // Decided only after rounding: -0.004 with two decimals has become zero by now and shows as
    // "0.00" without a sign.
    negative = d.Negative && !d.Zero();
    QString intPart;
    if (d.Zero() || d.Exp < 0) {
        intPart = QStringLiteral("0");
    } else {
        intPart.reserve(d.Exp + 1);
        for (int i = 0; i <= d.Exp; ++i)
            intPart += QLatin1Char(DigitAt(d, i));
    }
    QString r = GroupThousands(intPart, thousandSep);
    if (decimals > 0) {
        r += decSep;
        for (int j = 1; j <= decimals; ++j)
            r += QLatin1Char(d.Zero() ? '0' : DigitAt(d, d.Exp + j));
    }
    return r;
}

QString ExponentText(int exp, bool plusSign, int minDigits)
{
    QString r = QStringLiteral("E");
    if (exp < 0)
        r += u'-';
    else if (plusSign)
        r += u'+';
    // The padding is a minimum and cuts nothing: ScientificText asks for three digits and gets
    // "E+005", GeneralText asks for one and gets "E-5".
    r += QString::number(std::abs(exp)).rightJustified(minDigits, u'0');
    return r;
}

QString ScientificText(double value, int digits, QChar decSep)
{
    TDecimal d = ToDecimal(value);
    // The precision counts all digits shown and not the decimals: 1234.5 with four digits gives
    // "1.235E+003".
    RoundDigits(d, digits);
    QString r;
    if (d.Negative && !d.Zero())
        r += u'-';
    r += QLatin1Char(d.Digits[0]);
    if (digits > 1) {
        r += decSep;
        for (int i = 1; i < digits; ++i)
            r += QLatin1Char(DigitAt(d, i));
    }
    return r + ExponentText(d.Exp, true, 3);
}

QString GeneralText(double value, int digits, QChar decSep)
{
    TDecimal d = ToDecimal(value);
    // Rounding comes before the choice of notation because a carry can raise Exp: 999.9 with three
    // digits becomes 1000 with Exp 3 and shows as "1E3".
    RoundDigits(d, digits);
    StripTrailingZeros(d);
    if (d.Zero())
        return QStringLiteral("0");
    QString r;
    if (d.Negative)
        r += u'-';
    const int count = int(d.Digits.size());
    // Plain notation serves exponents from -4 to digits - 1. With 15 digits, 0.0001 stays as it
    // is, 0.00001 becomes "1E-5" and 1000000000000000 becomes "1E15".
    if (d.Exp < -4 || d.Exp >= digits) {
        r += QLatin1Char(d.Digits[0]);
        if (count > 1) {
            r += decSep;
            r += QLatin1String(d.Digits.data() + 1, count - 1);
        }
        return r + ExponentText(d.Exp, false, 1);
    }
    if (d.Exp < 0) {
        r += u'0';
        r += decSep;
        // Zeros between the separator and the first digit: 0.0012 has Exp -3 and gets two.
        r += QString(-d.Exp - 1, u'0');
        r += QLatin1String(d.Digits.data(), count);
        return r;
    }
    // Integer places beyond the stored digits are filled with "0": 1200 is held as "12" with Exp
    // 3.
    for (int i = 0; i <= d.Exp; ++i)
        r += QLatin1Char(DigitAt(d, i));
    if (count > d.Exp + 1) {
        r += decSep;
        r += QLatin1String(d.Digits.data() + d.Exp + 1, count - d.Exp - 1);
    }
    return r;
}

QString NonFiniteText(double value)
{
    // NaN has to be tested first, since it compares false with everything and would come out as
    // "INF".
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Minimum digit count of d, u and x: zeros after the sign.
QString WithMinDigits(QString digits, int prec, bool negative)
{
    // The digits arrive without a sign, so the zeros go between sign and number: -5 with precision
    // 3 is "-005".
    if (prec > digits.size())
        digits = digits.rightJustified(prec, u'0');
    return negative ? u'-' + digits : digits;
}

bool IntegerText(QChar type, const TFormatArg& arg, int prec, QString& out)
{
    const int base = type == u'x' ? 16 : 10;
    quint64 magnitude = 0;
    bool negative = false;
    switch (arg.Kind()) {
    case TFormatArg::fkInt:
    case TFormatArg::fkInt64: {
        const qint64 v = arg.Int();
        if (type == u'd') {
            negative = v < 0;
            // Negated as an unsigned number, because the lowest 64-bit value has no positive
            // counterpart and negating it as a signed one would overflow.
            magnitude = negative ? 0 - quint64(v) : quint64(v);
        } else if (arg.Kind() == TFormatArg::fkInt) {
            // A 32-bit argument shows as its 32-bit two's complement.
            magnitude = quint32(qint32(v));
        } else {
            // A 64-bit argument shows all its bits: -1 gives 16 "F" under "x", while a 32-bit -1
            // gives 8.
            magnitude = quint64(v);
        }
        break;
    }
    case TFormatArg::fkUInt64:
        magnitude = arg.UInt();
        break;
    default:
        return false;
    }
    QString digits = QString::number(magnitude, base);
    if (base == 16)
        digits = digits.toUpper();
    out = WithMinDigits(digits, prec, negative);
    return true;
}

QString CurrencyText(double value, int decimals, const TFormatSettings& fs, QChar decSep)
{
    bool negative = false;
    const QString number = FixedText(value, decimals, decSep, fs.ThousandSeparator, negative);
    // A value that rounds to zero counts as positive and takes the positive layout. The sign comes
    // from the layout alone, which is why number carries none. A setting outside its table falls
    // back to "$1" or "-$1".
    if (!negative) {
        const int i = fs.CurrencyFormat >= 0 && fs.CurrencyFormat < 4 ? fs.CurrencyFormat : 0;
        return ApplyCurrencyLayout(PosCurrLayouts[i], fs.CurrencyString, number);
    }
    const int i = fs.NegCurrFormat >= 0 && fs.NegCurrFormat < 16 ? fs.NegCurrFormat : 1;
    return ApplyCurrencyLayout(NegCurrLayouts[i], fs.CurrencyString, number);
}

bool FloatText(QChar type, const TFormatArg& arg, int prec, const TFormatSettings& fs, QString& out)
{
    // Integers are not converted: an int passed to "%f" is a format error.
    if (arg.Kind() != TFormatArg::fkFloat)
        return false;
    const double v = arg.Float();
    // Has to come before ToDecimal, which would collect the letters of "inf" or "nan" as digits.
    if (!std::isfinite(v)) {
        out = NonFiniteText(v);
        return true;
    }
    // A null decimal separator is replaced by a point, whereas a null thousands separator is a
    // valid setting that means no grouping.
    const QChar decSep = fs.DecimalSeparator.isNull() ? QChar(u'.') : fs.DecimalSeparator;
    bool negative = false;
    switch (type.unicode()) {
    case u'e':
        out = ScientificText(v, prec < 0 ? DefaultFloatDigits : std::max(prec, 1), decSep);
        break;
    case u'g':
        out = GeneralText(v, prec < 0 ? DefaultFloatDigits : std::max(prec, 1), decSep);
        break;
    case u'f':
        out = FixedText(v, prec < 0 ? DefaultFixedDecimals : prec, decSep, QChar(), negative);
        if (negative)
            out.prepend(u'-');
        break;
    case u'n':
        out = FixedText(v, prec < 0 ? DefaultFixedDecimals : prec, decSep, fs.ThousandSeparator,
                        negative);
        if (negative)
            out.prepend(u'-');
        break;
    case u'm': {
        int decimals = prec;
        // A precision from the pattern has been checked against MaxFormatSize in Directive; the
        // value from the settings has not, so it is bounded here.
        if (decimals < 0)
            decimals = std::clamp(fs.CurrencyDecimals, 0, MaxFormatSize);
        out = CurrencyText(v, decimals, fs, decSep);
        break;
    }
    default:
        return false;
    }
    return true;
}

// One pass over the pattern; false on any directive that does not fit.
class TFormatter
{
public:
    // Only a view, a span and a reference are stored, so the pattern, arguments and settings must
    // outlive the formatter. SafeFormat uses it within a single expression.
    TFormatter(QStringView pattern, std::span<const TFormatArg> args, const TFormatSettings& fs)
        : FPattern(pattern)
        , FArgs(args)
        , FSettings(fs)
    {
    }

    // After false, out may hold the text formatted so far, and the caller has to discard it.
    bool Run(QString& out)
    {
        out.reserve(FPattern.size() + 16 * qsizetype(FArgs.size()));
        const qsizetype n = FPattern.size();
        while (FPos < n) {
            const qsizetype pc = FPattern.indexOf(u'%', FPos);
            if (pc < 0) {
                out += FPattern.mid(FPos);
                break;
            }
            out += FPattern.mid(FPos, pc - FPos);
            FPos = pc + 1;
            if (FPos >= n)
                return false;
            if (FPattern[FPos] == u'%') {
                out += u'%';
                ++FPos;
                continue;
            }
            if (!Directive(out))
                return false;
        }
        return true;
    }

private:
    // nrNone means that no number stands here, which is fine for an optional part and leaves value
    // untouched. nrError ends the whole formatting.
    enum TNumRead { nrNone, nrOk, nrError };

    // A number of digits or "*" (taken from the argument list as an integer).
    TNumRead ReadNumber(int& value)
    {
        if (FPos < FPattern.size() && FPattern[FPos] == u'*') {
            ++FPos;
            // A "*" uses up an argument of its own ahead of the value: "%*d" with 5 and 42 takes
            // the width 5 first and then prints 42 after three blanks.
            if (FNext >= FArgs.size())
                return nrError;
            const TFormatArg& a = FArgs[FNext++];
            qint64 v = 0;
            if (a.Kind() == TFormatArg::fkInt || a.Kind() == TFormatArg::fkInt64)
                v = a.Int();
            else if (a.Kind() == TFormatArg::fkUInt64 && a.UInt() <= quint64(MaxFormatSize))
                v = qint64(a.UInt());
            else
                return nrError;
            // Checked in 64 bits, because narrowing first could turn a huge number into a small
            // valid one.
            if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
                return nrError;
            value = int(v);
            return nrOk;
        }
        if (FPos >= FPattern.size() || FPattern[FPos] < u'0' || FPattern[FPos] > u'9')
            return nrNone;
        int v = 0;
        while (FPos < FPattern.size() && FPattern[FPos] >= u'0' && FPattern[FPos] <= u'9') {
            if (v <= MaxFormatSize) // saturates beyond the limit, which then fails
                v = v * 10 + (FPattern[FPos].unicode() - u'0');
            ++FPos;
        }
        value = v;
        return nrOk;
    }

    bool Directive(QString& out)
    {
        const qsizetype n = FPattern.size();
        int width = -1;
        int prec = -1;
        bool left = false;
        int v = 0;
        // The first number may be an index or a width, and only the character behind it tells. In
        // "%1:d" the colon makes it an index, counted from 0, so the second argument is printed
        // and later directives go on from there.
        TNumRead r = ReadNumber(v);
        if (r == nrError)
            return false;
        bool haveWidth = false;
        if (r == nrOk) {
            if (FPos < n && FPattern[FPos] == u':') {
                if (v < 0)
                    return false;
                FNext = size_t(v);
                ++FPos;
            } else {
                width = v;
                haveWidth = true;
            }
        }
        // A "-" is accepted only in front of the width, so "%5-d" fails at the "-" as an unknown
        // type.
        if (!haveWidth) {
            if (FPos < n && FPattern[FPos] == u'-') {
                left = true;
                ++FPos;
            }
            r = ReadNumber(v);
            if (r == nrError)
                return false;
            if (r == nrOk)
                width = v;
        }
        if (FPos < n && FPattern[FPos] == u'.') {
            ++FPos;
            r = ReadNumber(v);
            if (r == nrError)
                return false;
            // A point without digits means precision 0: "%.f" prints 2.5 as "3". A negative
            // number, which only "*" can supply, counts as no precision.
            prec = r == nrOk ? v : 0;
            if (prec < 0)
                prec = -1;
        }
        // Only the upper end is checked. A negative width from "*" passes and pads nothing, since
        // Pad finds it smaller than the text.
        if (FPos >= n || width > MaxFormatSize || prec > MaxFormatSize)
            return false;
        QChar type = FPattern[FPos++];
        if (type >= u'A' && type <= u'Z')
            type = QChar(type.unicode() + (u'a' - u'A'));
        // An explicit index is stored unchecked, so this test also catches one beyond the last
        // argument.
        if (FNext >= FArgs.size())
            return false;
        const TFormatArg& arg = FArgs[FNext++];

        QString text;
        switch (type.unicode()) {
        case u'd':
        case u'u':
        case u'x':
            if (!IntegerText(type, arg, prec, text))
                return false;
            break;
        case u'e':
        case u'f':
        case u'g':
        case u'n':
        case u'm':
            if (!FloatText(type, arg, prec, FSettings, text))
                return false;
            break;
        case u'p':
            if (arg.Kind() != TFormatArg::fkPointer)
                return false;
            text = QString::number(arg.UInt(), 16).toUpper().rightJustified(16, u'0');
            break;
        case u's':
            if (arg.Kind() != TFormatArg::fkString && arg.Kind() != TFormatArg::fkChar)
                return false;
            // The precision of "s" is a maximum length, counted in UTF-16 units. Pad then gets the
            // shortened length.
            if (prec >= 0 && arg.String().size() > prec) {
                out += QStringView(arg.String()).left(prec);
                Pad(out, prec, width, left);
            } else {
                out += arg.String();
                Pad(out, arg.String().size(), width, left);
            }
            return true;
        default:
            return false;
        }
        out += text;
        Pad(out, text.size(), width, left);
        return true;
    }

    // Pads the text just appended (Len characters) to Width.
    static void Pad(QString& out, qsizetype len, int width, bool left)
    {
        if (width <= len)
            return;
        // For right alignment the blanks go in before the last len characters of out, so len must
        // be exactly the length just appended.
        const qsizetype fill = width - len;
        if (left)
            out.append(QString(fill, u' '));
        else
            out.insert(out.size() - len, QString(fill, u' '));
    }

    QStringView FPattern;
    std::span<const TFormatArg> FArgs;
    const TFormatSettings& FSettings;
    qsizetype FPos = 0;
    size_t FNext = 0;
};

// Normalises a locale's rendering for comparison with our layouts.
QString NormalisedCurrency(const QString& s)
{
    QString r;
    for (QChar c : s) {
        // Invisible marks for the writing direction, which some locales put around the sign or
        // symbol and no layout contains.
        if (c == QChar(0x200E) || c == QChar(0x200F) || c == QChar(0x061C))
            continue;
        // The typographic minus sign; the layouts use the plain hyphen. Blanks are unified as
        // well, since locales often use no-break ones.
        if (c == QChar(0x2212))
            r += u'-';
        else if (c.isSpace())
            r += u' ';
        else
            r += c;
    }
    return r;
}

QChar SingleChar(const QString& s, QChar fallback)
{
    // A separator that is not exactly one UTF-16 unit cannot be held in a QChar.
    return s.size() == 1 ? s[0] : fallback;
}

TFormatSettings& GlobalSettings()
{
    // Built at the first call, and C++ guarantees that this happens once even with several
    // threads. Later changes of the default locale are not picked up.
    static TFormatSettings settings = TFormatSettings::FromLocale();
    return settings;
}

} // namespace

TFormatSettings TFormatSettings::FromLocale()
{
    const QLocale loc;
    TFormatSettings fs;
    fs.DecimalSeparator = SingleChar(loc.decimalPoint(), u'.');
    fs.ThousandSeparator = SingleChar(loc.groupSeparator(), QChar());
    fs.CurrencyString = loc.currencySymbol(QLocale::CurrencySymbol);

    const QString one = loc.toCurrencyString(1.0);
    const QString dp = loc.decimalPoint();
    // The number of currency decimals is counted from a sample amount: "$1.00" has two digits
    // behind the point, "¥1" has no point and gives 0.
    const qsizetype d = dp.isEmpty() ? -1 : one.indexOf(dp);
    int decimals = 0;
    if (d >= 0)
        for (qsizetype i = d + dp.size(); i < one.size() && one[i].isDigit(); ++i)
            ++decimals;
    fs.CurrencyDecimals = decimals;

    // The layout whose rendering matches the locale's own; the defaults when none does.
    const QString sym = NormalisedCurrency(fs.CurrencyString);
    // Rendered by the locale too, so that its own digits and decimal point compare equal to those
    // in the sample amounts.
    const QString num = NormalisedCurrency(loc.toString(1.0, 'f', decimals));
    const QString pos = NormalisedCurrency(one);
    const QString neg = NormalisedCurrency(loc.toCurrencyString(-1.0));
    for (int i = 0; i < 4; ++i)
        if (ApplyCurrencyLayout(PosCurrLayouts[i], sym, num) == pos) {
            fs.CurrencyFormat = i;
            break;
        }
    for (int i = 0; i < 16; ++i)
        if (ApplyCurrencyLayout(NegCurrLayouts[i], sym, num) == neg) {
            fs.NegCurrFormat = i;
            break;
        }
    return fs;
}

const TFormatSettings& FormatSettings()
{
    return GlobalSettings();
}

void SetFormatSettings(const TFormatSettings& settings)
{
    // Overwrites the object that FormatSettings returns, so references already held see the new
    // values.
    GlobalSettings() = settings;
}

QString SafeFormat(const QString& pattern, std::span<const TFormatArg> args,
                   const TFormatSettings& settings)
{
    try {
        QString out;
        if (TFormatter(pattern, args, settings).Run(out))
            return out;
    } catch (...) {
        // Out of memory on a huge argument: report it as a format error like any other.
    }
    return _("Format error: ") + pattern;
}

QString SafeFormat(const QString& pattern, std::span<const TFormatArg> args)
{
    return SafeFormat(pattern, args, FormatSettings());
}

QString SafeFormat(const QString& pattern, std::initializer_list<TFormatArg> args)
{
    // The list's array lives until the end of the caller's full expression, so a span over it
    // stays valid during the call.
    return SafeFormat(pattern, std::span<const TFormatArg>(args.begin(), args.size()),
                      FormatSettings());
}

QString SafeFormat(const QString& pattern, std::initializer_list<TFormatArg> args,
                   const TFormatSettings& settings)
{
    return SafeFormat(pattern, std::span<const TFormatArg>(args.begin(), args.size()), settings);
}

QString SystemErrorText(quint32 code)
{
    QString text = WinErrorMessage(code);
    qsizetype len = text.size();
    // Line ends, blanks and full stops are cut so that the code can follow in the same sentence:
    // "Access denied.\r\n" with code 5 becomes "Access denied (0x00000005)". A message made of
    // nothing else counts as missing.
    while (len > 0
           && (text[len - 1] == u' ' || text[len - 1] == u'\r' || text[len - 1] == u'\n'
               || text[len - 1] == u'.'))
        --len;
    text.truncate(len);
    if (!text.isEmpty())
        return text + SafeFormat(QStringLiteral(" (0x%.8x)"), {code});
    return _("Error code") + SafeFormat(QStringLiteral(" = 0x%.8x"), {code});
}

QString FacilityErrorText(quint32 code)
{
    QString text;
    // The mask drops the bits above the facility: 0x80070005 gives facility 7, and its low 16 bits
    // give message number 5.
    switch ((code >> 16) & 0x7FF) {
    case 0:
    case 7:
        text = WinErrorMessage(code & 0xFFFF);
        break;
    case 1:
        text = _("Remote procedure call error");
        break;
    case 2:
        text = _("Dispatch error");
        break;
    case 3:
        text = _("Storage error");
        break;
    case 8:
        text = _("Windows error");
        break;
    case 128:
        text = _("Error in SHFileOperation");
        break;
    case 129:
        text = _("ShellExecute error");
        break;
    default:
        text = _("Unknown system error code");
        break;
    }
    return text + SafeFormat(QStringLiteral(" (0x%.8x)"), {code});
}

// Local paths use the same delimiter as zip entry names and FTP paths. A "\" is an ordinary
// character of a Linux file name and must stay one.
QString UnixToDosPath(const QString& s)
{
    return s;
}

QString DosToUnixPath(const QString& s)
{
    return s;
}

} // namespace qv
