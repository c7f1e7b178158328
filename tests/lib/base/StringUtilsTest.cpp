/*
 * Pins down the exact results of the text helpers: searching, escaping, editing, number and field
 * parsing, count texts and the generic array sort. Most tests run a table of inputs through one
 * routine and print the input on failure, since all rows share the same check. The field readers
 * work on a variable that they shorten at each call, so their tables also state the text left
 * over. Positions count from 1 and 0 means not found. The tests for digit grouping and environment
 * variables touch process-wide state.
 */
#include "base/StringUtils.h"

#include "base/ExtSysUtils.h"

#include "TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// Holds plain literals to keep the tables short; S() turns them into QString when a row is
// checked.
struct TextCase
{
    const char16_t *s, *expected;
};

// A table of one-argument text routines: each input and the text it must give.
template<class F> void CheckTexts(F f, std::initializer_list<TextCase> cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(f(S(c.s)), S(c.expected)) << Str(S(c.s));
}

} // namespace

TEST(StringUtils, SearchAndTests)
{
    EXPECT_EQ(TextPos(u"B"_s, u"abc"_s), 2);
    EXPECT_EQ(TextPos(u"x"_s, u"abc"_s), 0);
    EXPECT_EQ(TextPos(QString(), u"abc"_s), 0);
    EXPECT_EQ(TextPos(u"Ä"_s, u"xä"_s), 2);
    // Positions stay those of S where upper-casing would lengthen it (ß -> SS).
    EXPECT_EQ(TextPos(u"X"_s, u"ßx"_s), 2);
    // The search starts at position 2, so the "a" at 1 is passed over and the "A" at 4 is found. A
    // start of 0, or one past the end such as 4 in a text of 3, gives 0.
    EXPECT_EQ(TextPosEx(u"a"_s, u"abcA"_s, 2), 4);
    EXPECT_EQ(TextPosEx(u"a"_s, u"abc"_s, 0), 0);
    EXPECT_EQ(TextPosEx(u"a"_s, u"abc"_s, 4), 0);

    // The case of the listed characters does not matter: "L" matches the "l" in "Hello". An empty
    // list matches nothing.
    EXPECT_TRUE(ContainsAnyChar(u"Hello"_s, u"xL"));
    EXPECT_FALSE(ContainsAnyChar(u"Hello"_s, u"xz"));
    EXPECT_FALSE(ContainsAnyChar(u"Hello"_s, u""));

    // A match at the very first character is not counted, so "/a/b/c" has 2 slashes and ".x" has
    // no dot. Matches may overlap: "aa" occurs in "xaaa" at positions 2 and 3, which makes 2. An
    // empty search text counts 0.
    const struct
    {
        const char16_t *sub, *s;
        int count;
    } counts[] = {
        {u"/", u"/a/b/c", 2}, {u".", u".x", 0}, {u"aa", u"xaaa", 2}, {u"a", u"aaa", 2},
        {u".", u"a.b", 1},    {u"", u"abc", 0}, {u"x", u"", 0},
    };
    for (const auto& c : counts)
        EXPECT_EQ(CountSubStr(S(c.sub), S(c.s)), c.count) << Str(S(c.sub)) << " in " << Str(S(c.s));

    // The second argument is the position to start from. From 5 only the digit "5" is left, so the
    // result is 0; a start past the end also gives 0, and a start of 0 acts like 1.
    EXPECT_EQ(FirstNonDigit(u"123a5"_s, 1), 4);
    EXPECT_EQ(FirstNonDigit(u"123a5"_s, 5), 0);
    EXPECT_EQ(FirstNonDigit(u"12a"_s, 9), 0);
    EXPECT_EQ(FirstNonDigit(u"a1"_s, 0), 1);
}

// A name in a log line can neither end the line nor forge the next one, nor reach a terminal
// as a command; everything else stays as it was.
TEST(StringUtils, EscapeControlCharsKeepsANameOnOneLine)
{
    const struct
    {
        // QString instead of a literal pointer, because one row contains a NUL character, and a
        // pointer carries no length to reach past it.
        QString In;
        QString Out;
    } cases[] = {
        {u"plain name.txt"_s, u"plain name.txt"_s},
        {u"new\nline  *** forged"_s, u"new\\nline  *** forged"_s},
        {u"a\r\nb"_s, u"a\\r\\nb"_s},
        {u"tab\there"_s, u"tab\\there"_s},
        {u"\x1b[31mred\x1b[0m"_s, u"\\x1b[31mred\\x1b[0m"_s},
        {QString(u'a') + QChar(0) + u'b', u"a\\x00b"_s},
        {u"del\x7f"_s, u"del\\x7f"_s},
        {u"nel"_s + QChar(0x85) + QChar(0x9B), u"nel\\x85\\x9b"_s},
        {u"ls"_s + QChar(0x2028) + u"ps"_s + QChar(0x2029), u"ls\\u2028ps\\u2029"_s},
        // Backslashes and characters beyond the controls are names' own.
        {u"back\\slash ÄΩ€"_s, u"back\\slash ÄΩ€"_s},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeControlChars(c.In), c.Out) << qPrintable(c.Out);
        // Escaping twice changes nothing more: a line escaped by two writers reads the same.
        EXPECT_EQ(EscapeControlChars(c.Out), c.Out);
    }
}

TEST(StringUtils, Editing)
{
    EXPECT_EQ(ChangeTextCase(u"AbÄ"_s, tcLower), u"abä"_s);
    EXPECT_EQ(ChangeTextCase(u"AbÄ"_s, tcUpper), u"ABÄ"_s);
    EXPECT_EQ(ChangeTextCase(u"AbÄ"_s, tcNone), u"AbÄ"_s);
    EXPECT_EQ(UpperFirstChar(u"abc"_s), u"Abc"_s);
    // Only ChangeTextCase converts "Ä" and "ä"; here a leading "ä" stays small.
    EXPECT_EQ(UpperFirstChar(u"äbc"_s), u"äbc"_s);
    EXPECT_EQ(UpperFirstChar(QString()), QString());
    EXPECT_EQ(ReplaceChar(u"a/b/c"_s, u'/', u'\\'), u"a\\b\\c"_s);
    EXPECT_EQ(RemoveChar(u"a-b-c"_s, u'-'), u"abc"_s);
    // Matching is exact, so "a" in the list removes the "a" but leaves the "A".
    EXPECT_EQ(RemoveChars(u"a-b_cA"_s, u"-_a"), u"bcA"_s);
    // Removes spaces only; the tab stays. RemoveControlChars does the opposite and keeps the
    // space.
    EXPECT_EQ(RemoveSpaces(u" 1 234\t5 "_s), u"1234\t5"_s);
    EXPECT_EQ(RemoveControlChars(u"a\tb\r\nc "_s), u"abc "_s);
    // A CR LF pair becomes a single separator, while the tab is dropped without a replacement.
    EXPECT_EQ(OneLineText(u"220 ready\r\n230 ok\t!"_s, u' '), u"220 ready 230 ok!"_s);
    EXPECT_EQ(OneLineText(u"a\r\nb"_s, u'|'), u"a|b"_s);
    EXPECT_EQ(TrimLeftChar(u"//a/"_s, u'/'), u"a/"_s);
    EXPECT_EQ(TrimRightChar(u"/a//"_s, u'/'), u"/a"_s);
    EXPECT_EQ(TrimRightChar(u"///"_s, u'/'), QString());
    EXPECT_EQ(SpaceStr(3), u"   "_s);
    // A negative count gives an empty text, and PadSpaces likewise never shortens a text that is
    // already longer than the width.
    EXPECT_EQ(SpaceStr(-1), QString());
    EXPECT_EQ(PadSpaces(u"ab"_s, 4), u"ab  "_s);
    EXPECT_EQ(PadSpaces(u"abcdef"_s, 3), u"abcdef"_s);
    EXPECT_EQ(CharString(u'=', 0), QString());
    EXPECT_EQ(CharString(QChar(0x25CF), 255), QString(255, QChar(0x25CF)));

    // An empty list means "always quote", except that an empty text stays empty. Otherwise quotes
    // appear only if a listed character occurs, and here case counts, unlike in ContainsAnyChar:
    // "b" does not match "B".
    EXPECT_EQ(QuoteIfContains(QString(), u""), QString());
    EXPECT_EQ(QuoteIfContains(u"ab"_s, u""), u"\"ab\""_s);
    EXPECT_EQ(QuoteIfContains(u"ab"_s, u" ,"), u"ab"_s);
    EXPECT_EQ(QuoteIfContains(u"a,b"_s, u" ,"), u"\"a,b\""_s);
    EXPECT_EQ(QuoteIfContains(u"aB"_s, u"b"), u"aB"_s);
    // Quotes inside the text are doubled, which is the form ReadNextQuotedField turns back into
    // single ones.
    EXPECT_EQ(QuoteIfSpace(u"say \"hi\" now"_s), u"\"say \"\"hi\"\" now\""_s);
    EXPECT_EQ(QuoteIfSpace(u"/home/u/x"_s), u"/home/u/x"_s);
}

// Whole digits are grouped in threes leftwards from the decimal separator and decimals rightwards
// from it, so 1234567.1234 becomes "1 234 567.123 4". A sign, an exponent and a following unit
// stay outside the groups. With decimalsOnly the whole part is left alone, and a null separator
// only trims the text.
TEST(StringUtils, GroupDigits)
{
    const struct
    {
        const char16_t* s;
        QChar sep;
        bool decimalsOnly;
        const char16_t* expected;
    } cases[] = {
        {u"1234567.1234", u' ', false, u"1 234 567.123 4"},
        {u"-1234", u' ', false, u"-1 234"},
        {u"123.456", u' ', false, u"123.456"},
        {u"1.5E+10", u' ', false, u"1.5E+10"},
        {u"1.234", u' ', false, u"1.234"},
        {u"1.2345678901", u' ', false, u"1.234 567 890 1"},
        {u"-1234567", u' ', true, u"-1234567"},
        {u"1234567.1234", u' ', true, u"1234567.123 4"},
        {u" 12345 ", u',', false, u"12,345"},
        {u"12345 MB", u' ', false, u"12 345 MB"},
        {u"1234567E5", u' ', false, u"1 234 567E5"},
        {u"123456", u' ', false, u"123 456"},
        {u" 12345 ", QChar(), false, u"12345"},
        {u"", u' ', false, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GroupDigits(S(c.s), c.sep, c.decimalsOnly), S(c.expected)) << Str(S(c.s));

    // The decimal separator is the one of the process settings.
    const TFormatSettings saved = FormatSettings();
    TFormatSettings fs;
    fs.DecimalSeparator = u',';
    SetFormatSettings(fs);
    const QString grouped = GroupDigits(u"1234,56789"_s, u'.', false);
    SetFormatSettings(saved);
    EXPECT_EQ(grouped, u"1.234,567.89"_s);
}

TEST(StringUtils, EscapeAndUnescape)
{
    // Each listed character becomes "%" and its code as four uppercase hex digits; "/" is U+002F
    // and gives "%002F".
    EXPECT_EQ(EscapeChars(u"a/b"_s, u"/"_s), u"a%002Fb"_s);
    EXPECT_EQ(EscapeChars(u"a:b"_s, QString()), u"a:b"_s);
    EXPECT_EQ(EscapeChars(u"ä?"_s, u"?ä"_s), u"%00E4%003F"_s);
    // "%" listed after "/" escapes the signs produced for "/" too.
    EXPECT_EQ(EscapeChars(u"a/b%"_s, u"/%"_s), u"a%0025002Fb%0025"_s);

    // Lowercase hex digits are accepted too. A "%" without four hex digits after it is kept as it
    // stands.
    EXPECT_EQ(UnescapeChars(u"a%002fb%zz"_s), u"a/b%zz"_s);
    EXPECT_EQ(UnescapeChars(u"50%"_s), u"50%"_s);
    EXPECT_EQ(UnescapeChars(u"%002"_s), u"%002"_s);
    EXPECT_EQ(UnescapeChars(u"%00E4%0025x"_s), u"ä%x"_s);
    // The first "%" is followed by "%002", which is not a hex number, so it is kept, and the scan
    // still finds "%002F" right behind it.
    EXPECT_EQ(UnescapeChars(u"%%002F"_s), u"%/"_s);

    // For a round trip "%" must be listed first. Then the signs already in the name are escaped
    // before "/" and ":" add new ones: "50% a/b: c" becomes "50%0025 a%002Fb%003A c".
    const QString name = u"50% a/b: c"_s;
    EXPECT_EQ(UnescapeChars(EscapeChars(name, u"%/:"_s)), name);
}

TEST(StringUtils, ExpandEnvVars)
{
    qputenv("QV_TEST_A", "alpha");
    qputenv("QV_TEST_B", "%QV_TEST_A%");
    qputenv("QV_TEST_EMPTY", "");
    qunsetenv("QV_TEST_UNSET");
    // A token whose variable is unset or empty stays in the text. Values are not expanded again,
    // so QV_TEST_B yields the literal "%QV_TEST_A%". In "50% %QV_TEST_A%" the stray sign pairs
    // with the next one, which leaves the real token without its opening sign.
    CheckTexts([](const QString& s) { return ExpandEnvVars(s); },
               {
                   {u"x%QV_TEST_A%y", u"xalphay"},
                   {u"%QV_TEST_A%%QV_TEST_A%", u"alphaalpha"},
                   // The token is replaced ignoring case; the lookup itself keeps the name's case.
                   {u"%QV_TEST_A%/%qv_test_a%", u"alpha/alpha"},
                   {u"%qv_test_a%", u"%qv_test_a%"},
                   {u"%QV_TEST_EMPTY%-%QV_TEST_UNSET%", u"%QV_TEST_EMPTY%-%QV_TEST_UNSET%"},
                   {u"100% of 50%", u"100% of 50%"},
                   {u"%QV_TEST_B%", u"%QV_TEST_A%"},
                   {u"50% %QV_TEST_A%", u"50% %QV_TEST_A%"},
                   {u"%%", u"%%"},
                   {u"", u""},
               });
}

TEST(StringUtils, CopyAndIntBeforeChar)
{
    EXPECT_EQ(CopyToChar(u"abc"_s, u','), u"abc"_s);
    EXPECT_EQ(CopyToChar(u"a,b,c"_s, u','), u"a"_s);
    EXPECT_EQ(CopyToChar(QString(), u','), QString());
    EXPECT_EQ(TrimCopyToChar(u" \ta ,b"_s, u','), u"a"_s);
    // The separator itself is part of the result. Without one the result is empty, whereas
    // CopyToChar returns the whole text.
    EXPECT_EQ(CopyFromChar(u"a,b,c"_s, u','), u",b,c"_s);
    EXPECT_EQ(CopyFromChar(u"abc"_s, u','), QString());

    EXPECT_EQ(IntBeforeChar(u" 12 x"_s, u'x', -1), 12);
    // "$" marks a hex number, so "$ff" is 255. The last argument is returned when the text before
    // the separator is no number or is empty.
    EXPECT_EQ(IntBeforeChar(u"$ff;1"_s, u';', -1), 255);
    EXPECT_EQ(IntBeforeChar(u"-7"_s, u';', -1), -7);
    EXPECT_EQ(IntBeforeChar(u"abc:"_s, u':', -1), -1);
    EXPECT_EQ(IntBeforeChar(u":5"_s, u':', 9), 9);
}

TEST(StringUtils, ReadNextField)
{
    const struct
    {
        const char16_t *s, *field, *rest;
    } cases[] = {
        {u"abc", u"abc", u""}, {u",x", u"", u"x"}, {u"a,b,c", u"a", u"b,c"},
        {u"", u"", u""},       {u"a,", u"a", u""}, {u" a ,b", u" a ", u"b"},
    };
    for (const auto& c : cases) {
        // The reader cuts the field and its separator off the variable, so each row needs its own
        // copy. Spaces are kept, and "a," leaves nothing behind, just as "a" would.
        QString s = S(c.s);
        EXPECT_EQ(ReadNextField(s, u','), S(c.field)) << Str(S(c.s));
        EXPECT_EQ(s, S(c.rest)) << Str(S(c.s));
    }
}

TEST(StringUtils, ReadNextQuotedField)
{
    const struct
    {
        QChar sep, quote;
        const char16_t *s, *field, *rest;
    } cases[] = {
        // Volume paths: the label between ":" signs.
        {u'/', u':', u":my label:/dir", u"my label", u"dir"},
        {u'/', u':', u"::/dir", u"", u"dir"},
        {u'/', u':', u":a::b:/x", u"a:b", u"x"},
        {u'/', u':', u":ab:cd/ef", u"ab", u"ef"},
        {u'/', u':', u"dir/sub", u"dir", u"sub"},
        {u'/', u':', u":a/b", u":a/b", u""},
        // Command lines.
        {u' ', u'"', u"  one two", u"one", u"two"},
        {u' ', u'"', u"\"a b\"  c", u"a b", u" c"},
        {u' ', u'"', u"\"a \"\"q\"\" b\"", u"a \"q\" b", u""},
        {u' ', u'"', u"\"open end", u"\"open end", u""},
        {u' ', u'"', u"\"\" x", u"", u"x"},
        // Lists in task and settings files.
        {u',', u'"', u"a, b", u"a", u" b"},
        {u',', u'"', u",x", u"", u"x"},
        {u',', u'"', u"\"x,y\",z", u"x,y", u"z"},
        {u',', u'"', u"\"a\"  ,z", u"a", u"z"},
        {u',', u'"', u"\"a\"junk,z", u"a", u"z"},
        {u',', u'"', u"a b ,c", u"a b ", u"c"},
        {u',', u'"', u"   ", u"", u""},
    };
    // A doubled quote inside a quoted field stands for one: ":a::b:/x" gives "a:b" and leaves "x".
    // Text between the closing quote and the separator is dropped. If the closing quote is
    // missing, the whole text is the field, separators included. With a space as separator,
    // leading spaces are skipped, but only one is removed after a quoted field.
    for (const auto& c : cases) {
        QString s = S(c.s);
        EXPECT_EQ(ReadNextQuotedField(s, c.sep, c.quote), S(c.field)) << Str(S(c.s));
        EXPECT_EQ(s, S(c.rest)) << Str(S(c.s));
    }
}

TEST(StringUtils, ReadNextInt)
{
    // The lowest value needs care in a parser that builds the digits first and applies the sign
    // later, since its magnitude is one above the maximum.
    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    const struct
    {
        const char16_t* s;
        QChar sep;
        qint64 value;
        const char16_t* rest;
    } cases[] = {
        {u" 12,7", u',', 12, u"7"},
        {u"12 ,7", u',', -1, u"7"},
        {u"$1F;x", u';', 31, u"x"},
        {u"0x1f,", u',', 31, u""},
        {u"X10,", u',', 16, u""},
        {u"+3", u',', 3, u""},
        {u"-5 ", u' ', -5, u""},
        {u"", u',', -1, u""},
        {u"  ", u',', -1, u""},
        {u"9223372036854775807,", u',', max, u""},
        {u"-9223372036854775808,", u',', min, u""},
        {u"9223372036854775808,", u',', -1, u""},
        {u"$FFFFFFFFFFFFFFFF", u',', -1, u""},
        {u"$1FFFFFFFFFFFFFFFF,2", u',', -1, u"2"},
        {u"1.5,2", u',', -1, u"2"},
        {u"$,2", u',', -1, u"2"},
        {u"-,2", u',', -1, u"2"},
        {u"abc,2", u',', -1, u"2"},
        {u"5 wait", u' ', 5, u"wait"},
    };
    for (const auto& c : cases) {
        // Spaces before the number are fine, but one between number and separator makes it
        // invalid, as in "12 ,7". An invalid or too large number gives the default, yet its field
        // is still consumed: "abc,2" leaves "2", so a caller can read on.
        QString s = S(c.s);
        EXPECT_EQ(ReadNextInt(s, c.sep, -1), c.value) << Str(S(c.s));
        EXPECT_EQ(s, S(c.rest)) << Str(S(c.s));
    }

    QString s = u"12;7, 3,x;"_s;
    // Starts as true so that the check after the first call proves that a good number clears the
    // flag.
    bool error = true;
    // Any character of the set ends a field. The calls take 12, 7 and 3 in turn, then "x" fails
    // and leaves the text empty.
    EXPECT_EQ(ReadNextInt(s, u",;", -1, error), 12);
    EXPECT_FALSE(error);
    EXPECT_EQ(ReadNextInt(s, u",;", -1, error), 7);
    EXPECT_EQ(s, u" 3,x;"_s);
    EXPECT_EQ(ReadNextInt(s, u",;", -1, error), 3);
    EXPECT_EQ(ReadNextInt(s, u",;", -1, error), -1);
    EXPECT_TRUE(error);
    EXPECT_EQ(s, QString());
    EXPECT_EQ(ReadNextInt(s, u",;", -1, error), -1);
    EXPECT_FALSE(error) << "an empty text is no error";
    s = u"q"_s;
    // This overload has no default argument and gives 0 on failure.
    EXPECT_EQ(ReadNextInt(s, u",", error), 0);
    EXPECT_TRUE(error);
}

TEST(StringUtils, FieldsToLines)
{
    const struct
    {
        const char16_t* s;
        QChar sep;
        const char16_t* lines;
        int count;
    } cases[] = {
        {u"a,\"b,c\", d", u',', u"a\r\nb,c\r\nd", 3},
        {u",b", u',', u"\r\nb", 1},
        {u"a,,c", u',', u"a\r\n\r\nc", 3},
        {u"a,", u',', u"a", 1},
        {u"", u',', u"", 0},
        {u"prog \"a b\"  c", u' ', u"prog\r\na b\r\nc", 3},
    };
    for (const auto& c : cases) {
        // Starts at -1 so that the row with an empty text shows that 0 is really stored. An empty
        // first field gets its line but is not counted: ",b" gives 1, while "a,,c" gives 3 with
        // its empty middle field.
        int count = -1;
        EXPECT_EQ(FieldsToLines(S(c.s), c.sep, u'"', count), S(c.lines)) << Str(S(c.s));
        EXPECT_EQ(count, c.count) << Str(S(c.s));
    }
    int count = -1;
    EXPECT_EQ(CommaFieldsToLines(u"x,\"y z\""_s, count), u"x\r\ny z"_s);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(CommaTextToLines(u"x,y"_s), u"x\r\ny"_s);
}

TEST(StringUtils, UniqueCommaText)
{
    // Sorts the entries and removes duplicates without regard to case, keeping the first spelling:
    // of "A" and "a" the "A" stays. Spaces separate entries as commas do, and entries with spaces
    // or quotes are quoted again. Empty entries are kept and sort first, so "a," becomes ",a".
    CheckTexts(UniqueCommaText,
               {
                   {u"b,A,a,\"c d\",B", u"A,b,\"c d\""},
                   {u"zip rar,7z, ZIP", u"7z,rar,zip"},
                   {u"\"x\"\"y\",a", u"a,\"x\"\"y\""},
                   {u"b,,a", u",a,b"},
                   {u"a,", u",a"},
                   {u"", u""},
               });
}

TEST(StringUtils, SwitchWords)
{
    const struct
    {
        const char16_t *arg, *option;
        bool match;
    } cases[] = {
        {u"", u"portable", true},           {u"PORT", u"portable", true},
        {u"por", u"portable", true},        {u"portable", u"portable", true},
        {u"portables", u"portable", false}, {u"px", u"portable", false},
    };
    // An option may be shortened to any leading part, even to nothing, and case is ignored. Extra
    // letters do not match.
    for (const auto& c : cases)
        EXPECT_EQ(MatchesOption(S(c.arg), S(c.option)), c.match) << Str(S(c.arg));

    const struct
    {
        const char16_t *arg, *option;
        bool ok;
        const char16_t* rest;
    } values[] = {
        {u"ini:C:\\x.ini", u"ini", true, u"C:\\x.ini"},
        {u"INI:/home/u/x.ini", u"ini", true, u"/home/u/x.ini"},
        {u"wait:", u"wait", true, u""},
        {u"ini", u"ini", false, u"ini"},
        {u"int:x", u"ini", false, u"int:x"},
    };
    // On a match the variable is cut down to the text after the first colon, so the colon in
    // "C:\x.ini" survives. Without a match, or without a colon, it must stay untouched so that
    // other options can be tried on it.
    for (const auto& v : values) {
        QString arg = S(v.arg);
        EXPECT_EQ(ReadOptionValue(arg, S(v.option)), v.ok) << Str(S(v.arg));
        EXPECT_EQ(arg, S(v.rest)) << Str(S(v.arg));
    }
}

TEST(StringUtils, CountTexts)
{
    const QString none = u"No files"_s, one = u"1 file"_s, many = u"%u files"_s;
    EXPECT_EQ(CountText(none, one, many, 12345, true), u"12,345 files"_s);
    // Four digits stay ungrouped even when grouping is asked for; 12345 gets its separator.
    EXPECT_EQ(CountText(none, one, many, 9999, true), u"9999 files"_s);
    EXPECT_EQ(CountText(none, one, many, 12345, false), u"12345 files"_s);
    EXPECT_EQ(CountText(none, one, many, 1, true), u"1 file"_s);
    EXPECT_EQ(CountText(none, one, many, 0, true), u"No files"_s);
    // With no zero text, 0 falls back to the text for many.
    EXPECT_EQ(CountText(QString(), one, many, 0, true), u"0 files"_s);
    // "%%" yields a plain percent sign, and the "u" after it must not be taken for a second
    // placeholder.
    EXPECT_EQ(CountText(none, one, u"%u of 100%%u"_s, 12345, true), u"12,345 of 100%u"_s);

    const QString total0 = u"No files"_s, total1 = u"1 file totaling %s"_s,
                  totalN = u"%u files totaling %s"_s;
    EXPECT_EQ(CountTextWithStr(total0, total1, totalN, 12345, u"3 MB"_s, true),
              u"12,345 files totaling 3 MB"_s);
    EXPECT_EQ(CountTextWithStr(total0, total1, totalN, 1, u"3 MB"_s, true),
              u"1 file totaling 3 MB"_s);
    EXPECT_EQ(CountTextWithStr(total0, total1, totalN, 0, u"3 MB"_s, true), u"No files"_s);
    EXPECT_EQ(CountTextWithStr(total0, total1, totalN, 2, u"3 MB"_s, true),
              u"2 files totaling 3 MB"_s);

    // Count first, name second, and a zero text that takes the name.
    const QString sched0 = u"%s: No schedule"_s, sched1 = u"%s: 1 schedule"_s,
                  schedN = u"%1:s: %0:u schedules"_s;
    // The text for many names its arguments by index, 0 for the count and 1 for the name, so the
    // name can stand before the count. The other two texts receive only the name.
    EXPECT_EQ(CountTextWithStr(sched0, sched1, schedN, 0, u"Daily"_s, true),
              u"Daily: No schedule"_s);
    EXPECT_EQ(CountTextWithStr(sched0, sched1, schedN, 3, u"Daily"_s, true),
              u"Daily: 3 schedules"_s);
    EXPECT_EQ(CountTextWithStr(sched0, sched1, schedN, 20000, u"Daily"_s, true),
              u"Daily: 20,000 schedules"_s);

    // The singular is used for exactly 1; zero and negative numbers take the plural.
    EXPECT_EQ(CountWithUnit(u"day"_s, u"days"_s, 0, true), u"0 days"_s);
    EXPECT_EQ(CountWithUnit(u"day"_s, u"days"_s, 1, true), u"1 day"_s);
    EXPECT_EQ(CountWithUnit(u"day"_s, u"days"_s, 9999, true), u"9999 days"_s);
    EXPECT_EQ(CountWithUnit(u"day"_s, u"days"_s, 12345, true), u"12,345 days"_s);
    EXPECT_EQ(CountWithUnit(u"day"_s, u"days"_s, 12345, false), u"12345 days"_s);
    EXPECT_EQ(CountWithUnit(u"day"_s, u"days"_s, -2, true), u"-2 days"_s);
}

TEST(StringUtils, QuickSortArray)
{
    // Counts comparisons: with no element or just one there is nothing to compare, so a null array
    // with length 0 is fine.
    int calls = 0;
    const TLessFunc counting = [&](const void*, const void*) {
        ++calls;
        return false;
    };
    int one = 5;
    QuickSortArray(nullptr, 0, sizeof(int), counting);
    QuickSortArray(&one, 1, sizeof(int), counting);
    EXPECT_EQ(calls, 0);

    const TLessFunc intLess = [](const void* a, const void* b) {
        return *static_cast<const int*>(a) < *static_cast<const int*>(b);
    };
    // A fixed seed gives the same numbers on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int n : {2, 3, 10, 1000}) {
        std::vector<int> v(static_cast<size_t>(n));
        for (int& x : v)
            x = int(rng() % 50); // many equal keys
        std::vector<int> expected = v;
        std::sort(expected.begin(), expected.end());
        QuickSortArray(v.data(), n, sizeof(int), intLess);
        EXPECT_EQ(v, expected) << n;
    }

    // Elements larger than a machine word move whole.
    struct Rec
    {
        int key;
        char name[13];
    };
    std::vector<Rec> recs = {{3, "three"}, {1, "one"}, {2, "two"}, {0, "zero"}};
    QuickSortArray(recs.data(), int(recs.size()), sizeof(Rec), [](const void* a, const void* b) {
        return static_cast<const Rec*>(a)->key < static_cast<const Rec*>(b)->key;
    });
    const char* names[] = {"zero", "one", "two", "three"};
    for (size_t i = 0; i < recs.size(); ++i)
        EXPECT_STREQ(recs[i].name, names[i]);

    // An inconsistent order must not lead the sort outside the array.
    std::vector<int> w(200, 1);
    // "Less" is always true here, even for an element and itself, so a scan that relies on the
    // comparison to stop would run past the end. Since every element is 1, a foreign value moved
    // in would lower the count below 200.
    QuickSortArray(w.data(), int(w.size()), sizeof(int),
                   [](const void*, const void*) { return true; });
    EXPECT_EQ(std::count(w.begin(), w.end(), 1), 200);
}
