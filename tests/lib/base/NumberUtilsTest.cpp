/*
 * Pins down how numbers become text and how text becomes numbers: padded and grouped integers,
 * hex, octal and binary, engineering and prefix notation, byte sizes and powers of two. Most tests
 * run a table of inputs and exact results through one loop. Output variables of the non-raising
 * parsers start with a junk value, so a failing parser must also store the zero given in the
 * table. Separators are passed in or taken from FormatSettings, which keeps the expected texts
 * independent of the regional settings. One test feeds formatted byte sizes back into their
 * parser.
 */
#include "base/NumberUtils.h"

#include "base/ExtSysUtils.h"
#include "platform/QvErrors.h"

#include "TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qv;
using namespace qv::test;

namespace {

// The edge case for signs: its magnitude is one more than Int64Max, so it can't be negated within
// qint64.
constexpr qint64 Int64Min = std::numeric_limits<qint64>::min();
constexpr qint64 Int64Max = std::numeric_limits<qint64>::max();

} // namespace

TEST(NumberUtils, DecimalTexts)
{
    EXPECT_EQ(IntToStrZero(7, 3), u"007");
    // The width counts digits only, and the sign comes on top: -7 with width 3 has four
    // characters.
    EXPECT_EQ(IntToStrZero(-7, 3), u"-007");
    EXPECT_EQ(IntToStrZero(1234, 2), u"1234");
    EXPECT_EQ(IntToStrZero(0, 0), u"0");
    // The value has 19 digits, so width 20 adds a single zero after the sign.
    EXPECT_EQ(IntToStrZero(Int64Min, 20), u"-09223372036854775808");
    EXPECT_EQ(FormatIntWidth(7, 2), u" 7");
    EXPECT_EQ(FormatIntWidth(1234, 2), u"1234");
    // Unlike the zero padding above, this width includes the sign: "-5" takes two of the four
    // places and gets two blanks.
    EXPECT_EQ(FormatIntWidth(-5, 4), u"  -5");
    EXPECT_EQ(FormatIntWidth(42, 0), u"42");
    EXPECT_EQ(FormatIntWidth(Int64Min, 0), u"-9223372036854775808");
    const QChar th = FormatSettings().ThousandSeparator;
    // A negative width turns on thousand separators, and its absolute value is the total width.
    // "-1,234,567" has 10 characters, so width 12 puts two blanks in front.
    EXPECT_EQ(FormatIntWidth(-1234567, -12), QStringLiteral("  -1,234,567").replace(u',', th));
    EXPECT_EQ(FormatIntWidth(123, -1), u"123");
}

TEST(NumberUtils, GroupedTexts)
{
    struct Case
    {
        // Holds the finished text rather than the arguments, so that functions with different
        // parameter lists share one table.
        QString got;
        const char16_t* want;
    };
    // The arguments are the value, the least number of digits and the group size; for decimals a
    // flag selects zeros instead of blanks as padding. Groups are counted from the right, so 0xABC
    // in pairs gives "A BC", and a group size of 0 or -1 leaves the digits together. The
    // separators come on top of the width: 5 with width 6 in groups of three takes seven
    // characters.
    const Case cases[] = {
        {IntToHexGrouped(255, 8, 4), u"0000 00FF"},
        {IntToHexGrouped(0xDEADBEEF, 0, 0), u"DEADBEEF"},
        {IntToHexGrouped(0xFFFFFFFF, 8, 2), u"FF FF FF FF"},
        {IntToHexGrouped(0xABC, 0, 2), u"A BC"},
        {IntToHexGrouped(0, 0, 4), u"0"},
        {IntToHexGrouped(0x1234, 2, 0), u"1234"},
        {IntToBinGrouped(5, 8, 4), u"0000 0101"},
        {IntToBinGrouped(5, 8, -1), u"00000101"},
        {IntToOctGrouped(8, 0, 0), u"10"},
        {IntToOctGrouped(0xFFFFFFFF, 12, 3), u"037 777 777 777"},
        {IntToDecGrouped(1234567, 0, 3, false), u"1 234 567"},
        {IntToDecGrouped(5, 6, 3, true), u"000 005"},
        // Padding blanks are grouped too, so columns of grouped numbers stay aligned.
        {IntToDecGrouped(5, 6, 3, false), u"      5"},
        {IntToDecGrouped(123456, 7, 3, false), u"  123 456"},
        // The sign stays with its digits.
        {IntToDecGrouped(-123456, 0, 3, false), u"-123 456"},
        {IntToDecGrouped(-5, 6, 3, true), u"-000 005"},
        {IntToDecGrouped(-12345, 0, 3, true), u"-12 345"},
        {IntToDecGrouped(192, 3, 0, false), u"192"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, QString::fromUtf16(c.want));
}

TEST(NumberUtils, BaseParsers)
{
    using TParser = bool (*)(const QString&, qint64&);
    struct Case
    {
        TParser parse;
        const char* text;
        bool ok;
        qint64 value;
    };
    // The minus sign stands before the base prefix, and blanks between digits are skipped. Hex
    // needs at least one digit, while octal and binary read a lone prefix as 0. The digits fill an
    // unsigned 64-bit pattern: sixteen F give -1, and one more significant digit is an overflow.
    // Leading zeros don't count towards that limit. Octal reaches it at 22 digits, where a leading
    // 1 still fits and a leading 2 doesn't.
    const Case cases[] = {
        {TryHexStrToInt, "-$1F", true, -31},
        {TryHexStrToInt, "1f", true, 31},
        {TryHexStrToInt, "1 F", true, 31},
        {TryHexStrToInt, "$ 1F", true, 31},
        {TryHexStrToInt, "$aBcD", true, 0xABCD},
        {TryHexStrToInt, "0x1F", false, 0},
        {TryHexStrToInt, "$1G", false, 0},
        {TryHexStrToInt, "$$1", false, 0},
        {TryHexStrToInt, "", false, 0},
        {TryHexStrToInt, "$", false, 0},
        {TryHexStrToInt, "-", false, 0},
        {TryHexStrToInt, " ", false, 0},
        {TryHexStrToInt, "$7FFFFFFFFFFFFFFF", true, Int64Max},
        {TryHexStrToInt, "$FFFFFFFFFFFFFFFF", true, -1},
        {TryHexStrToInt, "-$8000000000000000", true, Int64Min},
        {TryHexStrToInt, "$0000000000000000001", true, 1},
        {TryHexStrToInt, "$10000000000000000", false, 0},
        {TryOctStrToInt, "%17", true, 15},
        {TryOctStrToInt, "-%17", true, -15},
        {TryOctStrToInt, "%1 7", true, 15},
        {TryOctStrToInt, "17", true, 15},
        {TryOctStrToInt, "18", false, 0},
        {TryOctStrToInt, "$17", false, 0},
        {TryOctStrToInt, "%", true, 0},
        {TryOctStrToInt, "-", true, 0},
        {TryOctStrToInt, "", false, 0},
        {TryOctStrToInt, "1777777777777777777777", true, -1},
        {TryOctStrToInt, "2000000000000000000000", false, 0},
        {TryBinStrToInt, "!1010", true, 10},
        {TryBinStrToInt, "-!1010", true, -10},
        {TryBinStrToInt, "1111 0000", true, 0xF0},
        {TryBinStrToInt, "!", true, 0},
        {TryBinStrToInt, "102", false, 0},
        {TryBinStrToInt, "", false, 0},
        {TryBinStrToInt, "1111111111111111111111111111111111111111111111111111111111111111", true,
         -1},
        {TryBinStrToInt, "10000000000000000000000000000000000000000000000000000000000000000", false,
         0},
    };
    for (const auto& c : cases) {
        // Differs from every expected value, so a parser that fails without writing its result is
        // noticed.
        qint64 v = 12345;
        EXPECT_EQ(c.parse(QString::fromLatin1(c.text), v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(NumberUtils, RaisingParsers)
{
    EXPECT_EQ(HexStrToInt(QStringLiteral("-$10")), -16);
    EXPECT_EQ(OctStrToInt(QStringLiteral("%777")), 511);
    EXPECT_EQ(BinStrToInt(QStringLiteral("!11")), 3);
    struct Case
    {
        qint64 (*parse)(const QString&);
        const char* text;
        const char* message;
    };
    // The message quotes the input unchanged, which is why the one for an empty text begins with a
    // blank.
    const Case cases[] = {
        {HexStrToInt, "zz", "zz is not a valid hex value"},
        {OctStrToInt, "9", "9 is not a valid octal value"},
        {BinStrToInt, "2", "2 is not a valid binary value"},
        {HexStrToInt, "", " is not a valid hex value"},
    };
    for (const auto& c : cases) {
        try {
            c.parse(QString::fromLatin1(c.text));
            // Reached only when the parser returns instead of raising the error.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.message));
        }
    }
}

TEST(NumberUtils, EngineeringNotation)
{
    struct Case
    {
        double value;
        int digits;
        const char16_t* want;
    };
    // The digits are significant digits, and 0 means as many as the value needs. A count of 1 is a
    // mode of its own: a whole number without exponent, with halves going to the even neighbour,
    // so 1234.5 gives "1234" and 1235.5 gives "1236". The step to the next exponent comes at 999,
    // not 1000: 998 stays "998.0" while 999 becomes "0.9990E3". A value that is zero or rounds to
    // zero loses its minus sign.
    const Case cases[] = {
        {12300, 0, u"12.3E3"},
        {12300, 4, u"12.30E3"},
        {0.5, 4, u"0.5000"},
        {0.5, 0, u"0.5"},
        {0, 4, u"0.0000"},
        {0, 0, u"0"},
        {-0.0, 3, u"0.000"},
        {1234.5, 1, u"1234"},
        {1235.5, 1, u"1236"},
        {-0.4, 1, u"0"},
        {998, 4, u"998.0"},
        {999, 4, u"0.9990E3"},
        {1000, 0, u"1E3"},
        {-0.000047, 3, u"-47.0E-6"},
        {1e-15, 4, u"1.000E-15"},
        {5e-14, 4, u"50.00E-15"},
        {1e15, 4, u"1000E12"},
        {1, 9, u"1.0000000"}, // limited to 8 digits
        {1, -3, u"1.0"}, // and to at least 2
        {998000, 2, u"1000E3"}, // fewer digits than integer digits
        // Values below 0.1 keep their leading zeros after the separator.
        {0.0999, 4, u"0.0999"},
        {0.0000999, 5, u"0.09990E-3"},
        // Rounding up to the next power of ten gains an integer digit.
        {0.9996, 3, u"1.00"},
        {0.99996, 4, u"1.000"},
        {9.99999, 8, u"9.9999900"},
        {99.9996, 6, u"99.9996"},
        {99.99996, 6, u"100.000"},
        // Beyond the prefixes: engineering exponents of their own.
        {2.5e18, 4, u"2.500E18"},
        {1.23e-17, 3, u"12.3E-18"},
        {-1.23e20, 0, u"-123E18"},
        {5e-324, 3, u"4.94E-324"},
        {1.7976931348623157e308, 3, u"180E306"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToEngStr(c.value, c.digits, u'.'), QString::fromUtf16(c.want))
            << c.value << " / " << c.digits;
    EXPECT_EQ(FloatToEngStr(12300, 4, u','), u"12,30E3");
    EXPECT_EQ(FloatToEngStr(std::nan(""), 4, u'.'), u"NAN");
    EXPECT_EQ(FloatToEngStr(-INFINITY, 4, u'.'), u"-INF");
    // With one digit there is no exponent even here, so 1e300 is written out in 301 digits. They
    // are those of the nearest double, which is why the text doesn't go on with zeros only.
    const QString huge = FloatToEngStr(1e300, 1, u'.');
    EXPECT_EQ(huge.size(), 301);
    EXPECT_TRUE(
        huge.startsWith(u"1000000000000000052504760255204420248704468581108159154915854115"));
}

TEST(NumberUtils, PrefixNotation)
{
    struct Case
    {
        double value;
        int digits;
        const char16_t* separator;
        QChar decSep;
        const char16_t* want;
    };
    // The separator goes between number and prefix and is left out when there is no prefix: 0.5
    // gives "0.500" without a trailing blank. Values too large for the prefixes fall back to the
    // exponent form, as 3e20 does. Digit count 0 gives "12k" here, whereas FloatToEngStr keeps the
    // full "12.3E3".
    const Case cases[] = {
        {0.000047, 3, u" ", u'.', u"47.0 µ"}, {999, 3, u" ", u'.', u"0.999 k"},
        {12300, 3, u" ", u'.', u"12.3 k"},    {12300, 0, u"", u'.', u"12k"},
        {0.5, 3, u" ", u'.', u"0.500"},       {1.5e6, 3, u"", u',', u"1,50M"},
        {5e-10, 3, u" ", u'.', u"0.500 n"},   {2e-3, 3, u" ", u'.', u"2.00 m"},
        {-1e13, 3, u" ", u'.', u"-10.0 T"},   {2e-12, 2, u" ", u'.', u"2.0 p"},
        {3e-15, 2, u" ", u'.', u"3.0 f"},     {1234.5, 1, u" ", u'.', u"1234"},
        {3e20, 3, u" ", u'.', u"300E18"},     {0, 3, u" ", u'.', u"0.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToPrefixStr(c.value, c.digits, QString::fromUtf16(c.separator), c.decSep),
                  QString::fromUtf16(c.want))
            << c.value << " / " << c.digits;
}

TEST(NumberUtils, PrefixParser)
{
    struct Case
    {
        const char16_t* text;
        QChar decSep;
        bool ok;
        double value;
    };
    // Case decides between prefixes: "5m" is 0.005 and "5M" is 5e6. An exponent and a prefix add
    // up, so "4.7E3k" is 4.7e6. Blank text counts as 0, but a prefix without a number, a blank
    // between digits, the wrong decimal separator or a value beyond the range of double is
    // refused.
    const Case cases[] = {
        {u"4.7k", u'.', true, 4700},      {u"10 µ", u'.', true, 1e-5},
        {u"10 μ", u'.', true, 1e-5}, // Greek mu, as typed on many keyboards
        {u"  5m ", u'.', true, 0.005},    {u"5M", u'.', true, 5e6},
        {u"-2.5 n", u'.', true, -2.5e-9}, {u"2 f", u'.', true, 2e-15},
        {u"3p", u'.', true, 3e-12},       {u"1T", u'.', true, 1e12},
        {u"7 G", u'.', true, 7e9},        {u"4.7E3k", u'.', true, 4.7e6},
        {u"1e3", u'.', true, 1000},       {u"+7", u'.', true, 7},
        {u"12", u'.', true, 12},          {u".5", u'.', true, 0.5},
        {u"1,5k", u',', true, 1500},      {u"", u'.', true, 0},
        {u"   ", u'.', true, 0},          {u"3 X", u'.', false, 0},
        {u"1.5k", u',', false, 0},        {u"k", u'.', false, 0},
        {u"4.7 kk", u'.', false, 0},      {u"1.2.3", u'.', false, 0},
        {u"1e", u'.', false, 0},          {u"1e999", u'.', false, 0},
        {u"5K", u'.', false, 0}, // upper-case K is no prefix
        {u"1 000", u'.', false, 0},       {u"٣", u'.', false, 0},
    };
    for (const auto& c : cases) {
        double v = 99;
        EXPECT_EQ(TryPrefixStrToFloat(QString::fromUtf16(c.text), v, c.decSep), c.ok)
            << Str(QString::fromUtf16(c.text));
        EXPECT_DOUBLE_EQ(v, c.value) << Str(QString::fromUtf16(c.text));
    }
    // The prefix is applied in the decimal exponent, not by a second rounding.
    double v = 0;
    ASSERT_TRUE(TryPrefixStrToFloat(QStringLiteral("0.3µ"), v, u'.'));
    // Compared exactly, while EXPECT_DOUBLE_EQ in the loop above would let a difference of up to
    // four units in the last place pass.
    EXPECT_EQ(v, 0.3e-6);
}

TEST(NumberUtils, ByteSizeTexts)
{
    struct Case
    {
        qint64 size;
        bool decimal;
        bool wholeRound;
        const char* want;
    };
    const qint64 KiB = 1024, GiB = KiB * KiB * KiB;
    // Three significant digits are shown below GiB or GB, the largest units, where two decimals
    // stay however large the number gets. The unit is chosen before rounding, so 1023 KiB and 1000
    // bytes give "1024 KiB", not "1.00 MiB". With wholeRound, decimals go when the number is close
    // to a whole one: 2058 bytes are 2.0098 KiB and give "2 KiB", while 2068 bytes are 2.0195 KiB
    // and keep "2.02 KiB".
    const Case cases[] = {
        {1023, false, false, "1023 B"},
        {0, false, true, "0 B"},
        {-5, false, false, "-5 B"},
        {999, true, false, "999 B"},
        {1000, true, false, "1.00 kB"},
        {1536, false, false, "1.50 KiB"},
        {10 * KiB, false, false, "10.0 KiB"},
        {100 * KiB, false, false, "100 KiB"},
        {1023 * KiB + 1000, false, false, "1024 KiB"},
        {1536000, true, false, "1.54 MB"},
        {5 * GiB * KiB, false, false, "5120.00 GiB"},
        {2048, false, true, "2 KiB"},
        {2058, false, true, "2 KiB"},
        {2068, false, true, "2.02 KiB"},
        {20531, false, true, "20 KiB"},
        {20582, false, true, "20 KiB"},
        {20582 + 100, false, true, "20.2 KiB"},
        {GiB + GiB / 2, false, true, "1.50 GiB"},
        {5 * GiB * KiB, false, true, "5120 GiB"},
        {Int64Max, false, false, "8589934592.00 GiB"},
        {Int64Max, true, false, "9223372036.85 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatByteSize(c.size, c.decimal, c.wholeRound, u'.'),
                  QString::fromLatin1(c.want))
            << c.size;
    EXPECT_EQ(FormatByteSize(1536, false, false, u','), u"1,50 KiB");
    // A null separator character selects the one from FormatSettings.
    EXPECT_EQ(FormatByteSize(1536, false, false, QChar()),
              QStringLiteral("1.50 KiB").replace(u'.', FormatSettings().DecimalSeparator));
}

TEST(NumberUtils, ByteSizeParser)
{
    struct Case
    {
        const char* text;
        QChar decSep;
        bool ok;
        qint64 size;
    };
    // Units ignore case, the final B is optional, and only an "i" makes them binary: "-1 K" is
    // -1000, "3 Gi" is 3 times 2^30. "8 EB" fails because of its unit, as 8e18 would still fit
    // into qint64. The TiB pair marks the upper limit: 8388608 TiB is exactly 2^63, one more than
    // Int64Max.
    const Case cases[] = {
        {"1.5 GB", u'.', true, 1500000000},
        {"10KiB", u'.', true, 10240},
        {"2 TiB", u'.', true, 2199023255552},
        {"12", u'.', true, 12},
        {"1023 B", u'.', true, 1023},
        {"1.50 KiB", u'.', true, 1536},
        {"1,5 MB", u',', true, 1500000},
        {"5 mb", u'.', true, 5000000},
        {"7 kib", u'.', true, 7168},
        {"3 Gi", u'.', true, 3221225472},
        {"-1 K", u'.', true, -1000},
        {"0.5", u'.', true, 0}, // halves to the even neighbour
        {"1.5", u'.', true, 2},
        {"", u'.', true, 0},
        {"  ", u'.', true, 0},
        {"5 X", u'.', false, 0},
        {"B", u'.', false, 0},
        {"iB", u'.', false, 0},
        {"KB", u'.', false, 0},
        {"8 EB", u'.', false, 0},
        {"1.5 GB", u',', false, 0},
        {"9000000 TB", u'.', true, 9000000000000000000},
        {"8388607 TiB", u'.', true, 8388607LL << 40},
        {"8388608 TiB", u'.', false, 0},
        {"10000000 TB", u'.', false, 0},
        {"1e30", u'.', false, 0},
    };
    for (const auto& c : cases) {
        qint64 size = 77;
        EXPECT_EQ(TryStrToByteSize(QString::fromLatin1(c.text), size, c.decSep), c.ok) << c.text;
        EXPECT_EQ(size, c.size) << c.text;
    }
}

// Size texts of logs and dialogs must be read back by the size filters.
TEST(NumberUtils, ByteSizeTextsReadBack)
{
    // Includes both sides of the unit changes at 1000 and 1024, where rounding and the choice of
    // unit meet.
    const qint64 sizes[]
        = {0,     1,       999,       1000,       1023,      1024,         1536,
           99999, 1048575, 123456789, 5000000000, 1LL << 40, 987654321098, Int64Max / 2};
    for (bool decimal : {false, true}) {
        for (bool wholeRound : {false, true}) {
            for (qint64 size : sizes) {
                const QString text = FormatByteSize(size, decimal, wholeRound, u',');
                qint64 back = -1;
                ASSERT_TRUE(TryStrToByteSize(text, back, u',')) << Str(text);
                // Rounding to three digits loses at most half a unit of the last one, 0.005 in
                // 1.00 or 0.5 percent. For example, 1023 bytes become "1.02 kB" and read back as
                // 1020. The bound is relative, so 0 must come back exactly.
                EXPECT_LE(std::abs(double(back) - double(size)), double(size) * 0.0051)
                    << Str(text);
            }
        }
    }
}

TEST(NumberUtils, IntPower2)
{
    // Exponents outside 0 to 63 are clamped, since shifting a 64-bit value by a negative count or
    // by 64 and more is undefined in C++. From 63 on the result is the sign bit alone, which makes
    // it negative.
    const std::pair<int, qint64> cases[] = {
        {-5, 1},         {0, 1},         {1, 2},         {10, 1024},
        {62, 1LL << 62}, {63, Int64Min}, {64, Int64Min}, {1000, Int64Min},
    };
    for (const auto& [n, want] : cases)
        EXPECT_EQ(IntPower2(n), want) << n;
}
