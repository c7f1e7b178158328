/*
 * Feeds patterns and arguments to SafeFormat and compares the result with tables of exact text,
 * first with explicit settings, then with settings taken from a locale and from the process.
 * Floating-point output is also checked in bulk: a file of cases is written and a Python script
 * computes the same text independently. The remaining tests cover the messages built from system
 * error numbers, the tests on such numbers and the path conversions. Locale and format settings
 * are process-wide, so the tests that change them set them back before they compare.
 */
#include "base/ExtSysUtils.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

// One row of a format table. The failure table leaves the expected text null, because there it is
// derived from the pattern itself.
struct FormatCase
{
    const char16_t* pattern;
    std::vector<TFormatArg> args;
    const char16_t* expected;
};

// The settings are handed over with each call, so the rows do not depend on what the process has
// set. The pattern is printed on failure because rows have no other label.
void CheckTable(const std::vector<FormatCase>& cases, const TFormatSettings& fs)
{
    for (const auto& c : cases)
        EXPECT_EQ(SafeFormat(QString::fromUtf16(c.pattern), c.args, fs),
                  QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.pattern).toStdString();
}

// A failed format gives the whole pattern behind a fixed prefix and no partly filled text: "%d %d"
// with one argument becomes "Format error: %d %d".
QString FormatError(const char16_t* pattern)
{
    return QStringLiteral("Format error: ") + QString::fromUtf16(pattern);
}

const qint64 Int64Min = std::numeric_limits<qint64>::min();
const quint64 UInt64Max = std::numeric_limits<quint64>::max();

} // namespace

TEST(SafeFormat, DirectiveTable)
{
    const TFormatSettings fs; // "." and ","
    // Indexes count from 0, so %6:s picks the seventh argument, "2024", and leaves "x64" unused.
    // In "%1:s %0:s %s" the last directive goes on after index 0 and gives "b" again. A star takes
    // the width, precision or index from the argument list: "%*:s" with 2 picks the argument at
    // index 2. A width never cuts text, and a negative width from a star gives no padding, while a
    // precision on %s does cut.
    const std::vector<FormatCase> cases = {
        {u"%d files", {5}, u"5 files"},
        {u"no directives", {}, u"no directives"},
        {u"%s%s (Version %d.%d, Build %d, %6:s)",
         {"Qarvon", " 6", 6, 0, 12, "x64", "2024"},
         u"Qarvon 6 (Version 6.0, Build 12, 2024)"},
        // An index moves the argument pointer: the next directive continues after it.
        {u"%1:s %0:s %s", {"a", "b", "c"}, u"b a b"},
        {u"%d %d", {1, 2, 3}, u"1 2"},
        {u"100%% %s%%", {"x"}, u"100% x%"},
        {u"%D|%S", {7, "up"}, u"7|up"},
        // Width, left justification and "*".
        {u"[%5s|%-5s]", {"ab", "cd"}, u"[   ab|cd   ]"},
        {u"[%*d|%-*d]", {4, 42, 4, 7}, u"[  42|7   ]"},
        {u"%*:s", {2, "a", "b"}, u"b"},
        {u"[%2s]", {"abcdef"}, u"[abcdef]"},
        {u"[%*d]", {-3, 5}, u"[5]"},
        {u"%.2s|%5.2s|%.0s|", {"abcdef", "xyz", "gone"}, u"ab|   xy||"},
        {u"%s%s", {QChar(u'x'), u'y'}, u"xy"},
        {u"%s", {'z'}, u"z"},
        // Precision of integers: minimum digits, the sign in front of the zeros.
        {u"%.5d|%5d|%.3u|%.8x", {-42, -42, 7, 5u}, u"-00042|  -42|007|00000005"},
        {u"%.0d|%.1d", {0, 0}, u"0|0"},
        {u"%x|%x|%X", {-1, qint64(-1), 255}, u"FFFFFFFF|FFFFFFFFFFFFFFFF|FF"},
        {u"%u|%u|%u", {-1, qint64(-1), 3000000000u}, u"4294967295|18446744073709551615|3000000000"},
        {u"%d|%d|%d",
         {Int64Min, UInt64Max, 0xFFFFFFFFu},
         u"-9223372036854775808|18446744073709551615|4294967295"},
        {u"%.*d", {4, 12}, u"0012"},
        // Floating point.
        {u"%e|%.3e|%e",
         {1234.5, -0.000123456, 0.0},
         u"1.23450000000000E+003|-1.23E-004|0.00000000000000E+000"},
        {u"%.2e|%.1e|%.0e|%e",
         {9.96, 1234.0, 1234.0, 1e-300},
         u"1.0E+001|1E+003|1E+003|1.00000000000000E-300"},
        {u"%f|%.0f|%.2f|%.2f|%.2f", {2.5, 2.5, 2.675, -0.001, -0.005}, u"2.50|3|2.68|0.00|-0.01"},
        {u"%f|%.3f", {1e20, 1.0 / 3}, u"100000000000000000000.00|0.333"},
        {u"%g|%g|%g|%g|%g",
         {0.1 + 0.2, 1e20, 0.00001, 0.0001, 123456.0},
         u"0.3|1E20|1E-5|0.0001|123456"},
        {u"%.3g|%g|%g|%.2g", {1234.5, 0.0, -2.5e-10, 99.9}, u"1.23E3|0|-2.5E-10|1E2"},
        {u"%g", {123456789012345678.0}, u"1.23456789012346E17"},
        {u"%n|%.0n|%n|%.1n",
         {1234567.891, 12345.0, -1234.5, 999.96},
         u"1,234,567.89|12,345|-1,234.50|1,000.0"},
        {u"[%8.2f|%-8.1n]", {3.14159, 1234.5}, u"[    3.14|1,234.5 ]"},
        {u"%f|%e|%g", {INFINITY, -INFINITY, NAN}, u"INF|-INF|NAN"},
        {u"%p", {reinterpret_cast<const void*>(quintptr(0xABC123))}, u"0000000000ABC123"},
        {u"[%20p]", {static_cast<const void*>(nullptr)}, u"[    0000000000000000]"},
    };
    // Rounding works on the shortest decimal text of the double, half away from zero: 2.675 gives
    // 2.68 although the stored value lies slightly below it. A result that rounds to zero loses
    // its sign, so -0.001 gives 0.00 but -0.005 gives -0.01. For %e the precision counts all
    // digits, not those after the point: three digits of -0.000123456 are -1.23E-004. For %x and
    // %u the size of the argument decides how -1 looks, 8 or 16 hex digits.
    CheckTable(cases, fs);
}

TEST(SafeFormat, FailuresGiveThePatternAfterFormatError)
{
    // Types are not converted, so an integer is refused for %f and a double for %d. Widths and
    // precisions have an upper limit, also when they come from a star, and an index too large for
    // an integer must fail instead of wrapping round to a valid one. A negative index fails too,
    // unlike a negative width.
    const std::vector<FormatCase> cases = {
        {u"%d files", {"x"}, nullptr},
        {u"%f", {1}, nullptr},
        {u"%s", {1}, nullptr},
        {u"%d", {1.5}, nullptr},
        {u"%x", {2.0}, nullptr},
        {u"%u", {"7"}, nullptr},
        {u"%p", {1}, nullptr},
        {u"%s", {}, nullptr},
        {u"%d %d", {1}, nullptr},
        {u"%7:s", {1, 2, 3, 4, 5, 6, "x"}, nullptr},
        {u"50%", {}, nullptr},
        {u"%q", {1}, nullptr},
        {u"%5%", {}, nullptr},
        {u"%-5:d", {1}, nullptr},
        {u"%*d", {"x", 1}, nullptr},
        {u"%*d", {1}, nullptr},
        {u"%.*f", {1.0, 1.0}, nullptr},
        {u"%100000d", {1}, nullptr},
        {u"%.5000f", {1.0}, nullptr},
        {u"%*s", {1000000000, "x"}, nullptr},
        {u"%99999999999999999999:s", {"x"}, nullptr},
        {u"%*:s", {-1, "x"}, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeFormat(QString::fromUtf16(c.pattern), c.args), FormatError(c.pattern))
            << QString::fromUtf16(c.pattern).toStdString();
}

TEST(SafeFormat, SeparatorsAndCurrencyFromSettings)
{
    TFormatSettings de;
    de.DecimalSeparator = u',';
    de.ThousandSeparator = u'.';
    de.CurrencyString = QStringLiteral("€");
    // Layout 3 puts the number first, then a blank and the currency string; negative layout 8 is
    // the same with a leading minus. So -1234.5 gives "-1.234,50 €", while -0.001 rounds to zero
    // and takes the positive layout.
    de.CurrencyFormat = 3;
    de.NegCurrFormat = 8;
    de.CurrencyDecimals = 2;
    CheckTable(
        {
            {u"%n|%f|%e|%g",
             {1234567.5, 1234.5, 1.5, 1.5},
             u"1.234.567,50|1234,50|1,50000000000000E+000|1,5"},
            {u"%m|%m|%.0m|%m",
             {1234.5, -1234.5, 5.0, -0.001},
             u"1.234,50 €|-1.234,50 €|5 €|0,00 €"},
            {u"%d|%.3u", {1234567, 5}, u"1234567|005"},
        },
        de);

    TFormatSettings us;
    us.CurrencyFormat = 0;
    us.NegCurrFormat = 0;
    // "$12,345.68" is exactly 10 characters long, so the width of 10 adds no blanks.
    CheckTable({{u"%m|%m|[%10m]", {1.5, -1.5, 12345.678}, u"$1.50|($1.50)|[$12,345.68]"}}, us);

    // Each negative layout once: "$" stands for the currency string, "1" for the number.
    const char16_t* neg[]
        = {u"($1.00)", u"-$1.00",  u"$-1.00",   u"$1.00-",  u"(1.00$)", u"-1.00$",
           u"1.00-$",  u"1.00$-",  u"-1.00 $",  u"-$ 1.00", u"1.00 $-", u"$ 1.00-",
           u"$ -1.00", u"1.00- $", u"($ 1.00)", u"(1.00 $)"};
    // The position in the table is the value of NegCurrFormat, so the order of the texts must not
    // change: index 5, for example, means "-1.00$".
    for (int i = 0; i < 16; ++i) {
        us.NegCurrFormat = i;
        EXPECT_EQ(SafeFormat(QStringLiteral("%m"), {-1.0}, us), QString::fromUtf16(neg[i])) << i;
    }
    const char16_t* pos[] = {u"$1.00", u"1.00$", u"$ 1.00", u"1.00 $"};
    // The positive layouts are indexed the same way. The negative layout left over from the loop
    // above has no effect on a positive amount.
    for (int i = 0; i < 4; ++i) {
        us.CurrencyFormat = i;
        EXPECT_EQ(SafeFormat(QStringLiteral("%m"), {1.0}, us), QString::fromUtf16(pos[i])) << i;
    }

    TFormatSettings plain;
    // A null character switches grouping off. The currency decimals apply to %m only: 1.5 becomes
    // "$2", while %n still shows two decimals.
    plain.ThousandSeparator = QChar();
    plain.CurrencyDecimals = 0;
    CheckTable({{u"%n|%m", {1234.0, 1.5}, u"1234.00|$2"}}, plain);
}

TEST(SafeFormat, FromLocaleReadsSeparatorsAndCurrencyLayout)
{
    struct Case
    {
        const char* locale;
        QChar dec, thousand;
        const char16_t* currency;
        int format, negFormat, decimals;
    };
    const Case cases[] = {
        {"de_DE", u',', u'.', u"€", 3, 8, 2},
        {"en_US", u'.', u',', u"$", 0, 0, 2},
        {"ja_JP", u'.', u',', u"￥", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // FromLocale takes the default locale of the process. It is changed just for this call and
        // set to the C locale before the checks.
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        const TFormatSettings fs = TFormatSettings::FromLocale();
        QLocale::setDefault(QLocale::c());
        EXPECT_EQ(fs.DecimalSeparator, c.dec) << c.locale;
        EXPECT_EQ(fs.ThousandSeparator, c.thousand) << c.locale;
        EXPECT_EQ(fs.CurrencyString, QString::fromUtf16(c.currency)) << c.locale;
        EXPECT_EQ(fs.CurrencyFormat, c.format) << c.locale;
        EXPECT_EQ(fs.NegCurrFormat, c.negFormat) << c.locale;
        EXPECT_EQ(fs.CurrencyDecimals, c.decimals) << c.locale;
    }
}

TEST(SafeFormat, ProcessSettingsApplyByDefault)
{
    const TFormatSettings saved = FormatSettings();
    TFormatSettings fs;
    fs.DecimalSeparator = u',';
    fs.ThousandSeparator = u' ';
    SetFormatSettings(fs);
    // No settings are passed, so the process-wide ones must be used: 12345.25 with one decimal
    // rounds up to 12 345,3. The saved settings return before the check, so a failure cannot leave
    // the changed ones behind.
    const QString text = SafeFormat(QStringLiteral("%.1n"), {12345.25});
    SetFormatSettings(saved);
    EXPECT_EQ(text, QStringLiteral("12 345,3"));
}

// Floating-point directives against Python's decimal module: the digits of the shortest text
// that reads back as the double, rounded half away from zero.
TEST(SafeFormat, FloatsMatchPythonDecimal)
{
    // Hand-picked values come first: ties such as 2.675 and 0.045, sizes around the switch of %g
    // to an exponent, both zeros and a very large number.
    std::vector<double> values
        = {0.125, 2.675, 1.005, 0.5, 1.5,     2.5,  999.995, 0.045, 1e15, 1e16,  1e17,
           1e22,  5e-5,  1e-4,  0.1, 123.456, 99.5, 9.995,   0.0,   -0.0, 1e-10, 1.5e300};
    // A fixed seed keeps the random numbers the same from run to run, so a mismatch can be
    // reproduced.
    std::mt19937_64 rng(20240601);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-12, 22);
    std::uniform_int_distribution<int> cents(-2000000, 2000000);
    // Each round adds two values. With the 22 fixed ones this makes 822 values, and with 11
    // patterns 9042 lines for the script.
    for (int i = 0; i < 400; ++i) {
        values.push_back((i % 2 ? -1 : 1) * mantissa(rng) * std::pow(10.0, exponent(rng)));
        // Dividing whole numbers by 1000 gives values with at most three decimals, many of them
        // ending in 5. These are the ties that matter when %f rounds to two decimals; 2675 gives
        // 2.675.
        values.push_back(cents(rng) / 1000.0);
    }
    const char16_t* patterns[] = {u"%e", u"%.3e", u"%.1e", u"%f", u"%.0f", u"%.3f",
                                  u"%g", u"%.4g", u"%.1g", u"%n", u"%.1n"};

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("cases.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (double v : values) {
        quint64 bits = 0;
        // The double travels as its bit pattern in hex, so the script gets exactly the same value
        // and no decimal conversion on the way can hide or cause a difference.
        std::memcpy(&bits, &v, sizeof bits);
        for (const char16_t* p : patterns) {
            const QString pattern = QString::fromUtf16(p);
            file.write(QString::number(bits, 16).rightJustified(16, u'0').toLatin1() + '\t'
                       + pattern.toLatin1() + '\t' + SafeFormat(pattern, {v}).toLatin1() + '\n');
        }
    }
    // The file must be closed before the script starts, or lines still in the write buffer would
    // be missing from what it reads.
    file.close();

    // Decimal(repr(x)) starts from the shortest text that reads back as the double, which is the
    // rule being tested. The precision of 2000 is needed because quantize fails when the result
    // has more digits than the context allows, and 1.5e300 has 301 before the point. The script
    // prints the first 20 mismatches at most, but counts them all in its last line.
    const char* script = R"PY(
import struct, sys
from decimal import Decimal, getcontext, ROUND_HALF_UP
getcontext().prec = 2000
getcontext().rounding = ROUND_HALF_UP
def expected(x, pat):
    t = pat[-1]
    prec = int(pat[2:-1]) if pat.startswith('%.') else None
    d = Decimal(repr(x))
    neg = x < 0 or (x == 0 and str(x).startswith('-'))
    a = abs(d)
    if t == 'e':
        n = prec if prec is not None else 15
        mant, exp = format(a, '.%dE' % (n - 1)).split('E')
        exp = int(exp) if a != 0 else 0
        s = mant + 'E' + ('-' if exp < 0 else '+') + '%03d' % abs(exp)
        return ('-' if neg and a != 0 else '') + s
    if t in 'fn':
        q = a.quantize(Decimal(1).scaleb(-(prec if prec is not None else 2)))
        s = format(q, ',f' if t == 'n' else 'f')
        return ('-' if neg and q != 0 else '') + s
    if t == 'g':
        n = prec if prec is not None else 15
        if a == 0:
            return '0'
        q = a.quantize(Decimal(1).scaleb(a.adjusted() - n + 1))
        e = q.adjusted()
        digs = ''.join(map(str, q.as_tuple().digits)).lstrip('0').rstrip('0') or '0'
        if e < -4 or e >= n:
            s = digs[0] + ('.' + digs[1:] if len(digs) > 1 else '') + 'E' + str(e)
        elif e < 0:
            s = '0.' + '0' * (-e - 1) + digs
        else:
            ip = (digs + '0' * (e + 1))[:e + 1]
            fp = digs[e + 1:]
            s = ip + ('.' + fp if fp else '')
        return ('-' if neg else '') + s
bad = 0
for line in open(sys.argv[1]):
    bits, pat, got = line.rstrip('\n').split('\t')
    x = struct.unpack('<d', struct.pack('<Q', int(bits, 16)))[0]
    want = expected(x, pat)
    if want != got:
        bad += 1
        if bad <= 20:
            print(repr(x), pat, 'got', got, 'want', want)
print('mismatches', bad)
)PY";
    const QString out = QString::fromUtf8(
        RunTool(Python, {QStringLiteral("-c"), QString::fromUtf8(script), file.fileName()}));
    // Only the end of the output is compared, so a script that stopped early fails as well, and
    // the mismatches listed before the last line appear in the message.
    EXPECT_TRUE(out.endsWith(QStringLiteral("mismatches 0\n"))) << out.toStdString();
}

TEST(SystemErrorText, MessageWithCodeOrErrorCode)
{
    EXPECT_EQ(SystemErrorText(5), QStringLiteral("Access denied (0x00000005)"));
    // In 0x80070002 the facility is 7 and the code 2, so the text is the one of plain error 2. The
    // number shown stays the full one.
    EXPECT_EQ(SystemErrorText(0x80070002), QStringLiteral("File not found (0x80070002)"));
    // No text: unknown numbers and facilities other than 0 and 7.
    EXPECT_EQ(SystemErrorText(0xFFFE), QStringLiteral("Error code = 0x0000FFFE"));
    // The low part is 5, which has a text of its own, but facility 4 does not share those numbers,
    // so just the code is given.
    EXPECT_EQ(SystemErrorText(0x80040005), QStringLiteral("Error code = 0x80040005"));
}

TEST(SystemErrorText, FacilityTable)
{
    // Facilities 0 and 7 lead to the text of the code itself. The other listed facilities have one
    // general text whatever the code is, and facility 10 in 0x800A0001 falls through to the
    // unknown one.
    const std::pair<quint32, const char*> cases[] = {
        {0x80070005, "Access denied (0x80070005)"},
        {0x00000002, "File not found (0x00000002)"},
        {0x800100AB, "Remote procedure call error (0x800100AB)"},
        {0x80020009, "Dispatch error (0x80020009)"},
        {0x80030002, "Storage error (0x80030002)"},
        {0x80080005, "Windows error (0x80080005)"},
        {0x80800001, "Error in SHFileOperation (0x80800001)"},
        {0x80810002, "ShellExecute error (0x80810002)"},
        {0x800A0001, "Unknown system error code (0x800A0001)"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(FacilityErrorText(code), QString::fromUtf8(text)) << code;
}

TEST(ExtSysUtils, ErrorNumberTests)
{
    // The upper half is set here, but the low 16 bits are 0 and this counts as no error. The
    // comparison below also looks at the low half: 0x00010003 holds 3 and does not match 2.
    EXPECT_TRUE(IsNoError(0x80070000));
    EXPECT_TRUE(IsError(0x80070005));
    EXPECT_TRUE(IsErrorCode(0x80070002, 2));
    EXPECT_FALSE(IsErrorCode(0x00010003, 2));
}

TEST(ExtSysUtils, PathSwapKeepsBackslashesOfLinuxNames)
{
    // A backslash is an ordinary character in a Linux file name. Swapping it for a slash would
    // name a different file, so both directions must return the text unchanged.
    const QString name = QStringLiteral("dir/odd\\name.txt");
    EXPECT_EQ(UnixToDosPath(name), name);
    EXPECT_EQ(DosToUnixPath(name), name);
}
