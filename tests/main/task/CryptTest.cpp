/*
 * Checks that passwords and texts enciphered for storage read back unchanged, and that damaged,
 * misread or wrongly keyed input gives an empty result instead of a wrong one. The tests encipher
 * with the built-in key, then compare sizes, alphabet and the deciphered text. A stored text kept
 * as a literal ties today's key to data already written, which round trips alone cannot do. The
 * base-85 coder underneath is compared separately with Python's.
 */
#include "task/Crypt.h"

#include "TestUtils.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Python;
using test::RunTool;
using test::Str;

// Built on the first call and shared by the tests from then on. The reference stays valid because
// the array is static. Tests that need a different key make their own from changed settings.
const QByteArray& Key()
{
    static const QByteArray key = MakeBuiltinKey();
    return key;
}

bool InAscii85Alphabet(const QByteArray& text)
{
    // The range runs from '!' to 'u', the 85 digits of Ascii85. The 'z' outside it is the short
    // form of a group of four zero bytes.
    for (char c : text)
        if (!((uchar(c) >= 33 && uchar(c) <= 117) || c == 'z'))
            return false;
    return true;
}

TEST(BuiltinKey, KeyTextAndMaskGiveAShortKeyThatPicksTheAesModeOfShortPasswords)
{
    const QByteArray key = MakeBuiltinKey();
    EXPECT_GE(key.size(), 1);
    EXPECT_LE(key.size(), 11);
    // An empty key text gives an empty key whatever the mask is, and an empty key means storing
    // without enciphering.
    EXPECT_TRUE(MakeBuiltinKey(QString(), 0x5A).isEmpty());
    // Another mask or another key text is another key.
    const TBuiltinKeySettings d = DefaultBuiltinKeySettings();
    EXPECT_NE(MakeBuiltinKey(d.KeyText, quint8(d.Mask ^ 1)), key);
    QString other = d.KeyText;
    // Picks a digit that surely differs from the one there: '0' becomes '1', anything else becomes
    // '0'. The key text must have at least three characters for this.
    other[2] = other[2] == u'0' ? u'1' : u'0';
    EXPECT_NE(MakeBuiltinKey(other, d.Mask), key);
}

// A text written by an earlier build must still decipher: the default key text and mask are
// what every stored password depends on.
TEST(BuiltinKey, TextsWrittenEarlierStillDecipher)
{
    // Keep this literal as it is. Replacing it with the output of the current code would turn the
    // test into one more round trip, and a changed key would go unnoticed. It is a raw string
    // because the text holds quotes.
    const QByteArray stored
        = R"(ZE"7&=:C_XYSR,(,#JFD-jl.NM"+W`g<,aWojuF!K6D!-iZdspj!+:,Tu.P>U/Q&?%pmMBAR.An_%s!q%;EIST0VPk=eai3[W+4.T8sJJ)";
    EXPECT_EQ(DecryptStoredPassword(QString::fromLatin1(stored)), u"Known answer"_s);
}

TEST(StoredPassword, RoundTripsAndSizes)
{
    struct Case
    {
        int length;
        int textLength; // base-85 characters without zero groups
        int readBack;
    };
    // 105 characters are 21 groups of five, so 84 bytes; 107 are 85 bytes, since a single byte
    // left over takes two characters. Passwords up to 63 bytes thus share one size, which hides
    // their length, and whatever exceeds the limit of 64 is cut: 65 and 200 both read back as 64.
    const Case cases[]
        = {{1, 105, 1}, {10, 105, 10}, {63, 105, 63}, {64, 107, 64}, {65, 107, 64}, {200, 107, 64}};
    for (const Case& c : cases) {
        QByteArray pwd;
        for (int i = 0; i < c.length; ++i)
            pwd += char('a' + i % 26);
        const QByteArray text = EncryptPassword(Key(), pwd, 64, false);
        SCOPED_TRACE(c.length);
        EXPECT_TRUE(InAscii85Alphabet(text));
        // Four zero bytes shorten the text by four characters each.
        EXPECT_EQ((c.textLength - text.size()) % 4, 0);
        // The remainder check alone would also accept a text four characters too long, as -4 % 4
        // is 0 as well.
        EXPECT_LE(text.size(), c.textLength);
        EXPECT_EQ(DecryptPassword(Key(), text, false), pwd.left(c.readBack));
    }
    // Empty in, empty out, in both directions. A caller therefore cannot tell an empty stored
    // password from one that failed to decipher by the result alone.
    EXPECT_TRUE(EncryptPassword(Key(), QByteArray(), 64, false).isEmpty());
    EXPECT_TRUE(DecryptPassword(Key(), QByteArray(), false).isEmpty());
}

TEST(StoredPassword, TwoEncipheringsDifferInSaltAndBothReadBack)
{
    // In the hex form two digits are one byte, so the first 16 characters are the 8 salt bytes.
    // Equal passwords give different texts; to compare two of them, decipher both.
    const QByteArray a = EncryptPassword(Key(), "secret", 64, true);
    const QByteArray b = EncryptPassword(Key(), "secret", 64, true);
    EXPECT_NE(a.left(16), b.left(16)) << "the salt (first 8 bytes) repeats";
    EXPECT_EQ(DecryptPassword(Key(), a, true), "secret");
    EXPECT_EQ(DecryptPassword(Key(), b, true), "secret");
}

TEST(StoredPassword, EveryChangedCharacterGivesAnEmptyResult)
{
    const QByteArray text = EncryptPassword(Key(), "tamper me", 64, false);
    // Must hold first, or the empty results below would prove nothing about the changes.
    ASSERT_EQ(DecryptPassword(Key(), text, false), "tamper me");
    for (qsizetype i = 0; i < text.size(); ++i) {
        QByteArray t = text;
        // Moves to the neighbouring character, upwards only for '!', the lowest one. The result
        // stays in the alphabet except for 'z', which becomes 'y', so nearly every refusal has to
        // come from the content.
        t[i] = t[i] == '!' ? '"' : char(t[i] - 1);
        EXPECT_TRUE(DecryptPassword(Key(), t, false).isEmpty()) << "position " << i;
    }
    // Shortened, lengthened, outside the alphabet.
    EXPECT_TRUE(DecryptPassword(Key(), text.left(text.size() - 5), false).isEmpty());
    // Five '!' are a well-formed group that decodes to four zero bytes, so only the extra length
    // is wrong here.
    EXPECT_TRUE(DecryptPassword(Key(), text + "!!!!!", false).isEmpty());
    QByteArray bad = text;
    bad[10] = '~';
    EXPECT_TRUE(DecryptPassword(Key(), bad, false).isEmpty());
}

TEST(StoredPassword, WrongKeyOrWrongFormGivesAnEmptyResult)
{
    const TBuiltinKeySettings d = DefaultBuiltinKeySettings();
    const QByteArray text85 = EncryptPassword(Key(), "pw", 64, false);
    const QByteArray textHex = EncryptPassword(Key(), "pw", 64, true);
    EXPECT_TRUE(
        DecryptPassword(MakeBuiltinKey(d.KeyText, quint8(d.Mask ^ 0x10)), text85, false).isEmpty());
    EXPECT_TRUE(DecryptPassword("other", text85, false).isEmpty());
    // The form is not detected: the reader must pass the same flag as the writer. Hex digits all
    // belong to the base-85 alphabet, so the hex text below cannot be refused for its characters.
    EXPECT_TRUE(DecryptPassword(Key(), text85, true).isEmpty());
    EXPECT_TRUE(DecryptPassword(Key(), textHex, false).isEmpty());
    // Without a key the payload is stored as it is, and only a keyless reader reads it.
    const QByteArray plain = EncryptPassword(QByteArray(), "pw", 64, true);
    EXPECT_EQ(DecryptPassword(QByteArray(), plain, true), "pw");
    EXPECT_TRUE(DecryptPassword(Key(), plain, true).isEmpty());
}

TEST(StoredText, SizesPrefixesAndTheLengthLimit)
{
    const QByteArray ten = "0123456789";
    const QByteArray hex = EncryptText(Key(), ten, true);
    // Ten bytes are filled up to 32; with 20 bytes and a one-byte prefix in front that makes 53
    // bytes, or 106 hex digits.
    EXPECT_EQ(hex.size(), 2 * (20 + 1 + 32));
    EXPECT_EQ(hex, hex.toUpper());
    EXPECT_EQ(DecryptText(Key(), hex, true), ten);
    EXPECT_EQ(DecryptText(Key(), hex.toLower(), true), ten);
    // 222 and 223 lie on either side of the step from a one-byte to a two-byte prefix: 2 * (20 + 1
    // + 222) = 486 digits, then 2 * (20 + 2 + 223) = 490.
    for (int length : {222, 223, 300, MaxCipherTextLength}) {
        QByteArray t(length, 'x');
        // Marked ends show a text that comes back shifted or cut, which a row of equal characters
        // would not.
        t[0] = 'A';
        t[length - 1] = 'Z';
        const QByteArray c = EncryptText(Key(), t, true);
        EXPECT_EQ(c.size(), 2 * (20 + (length <= 222 ? 1 : 2) + length)) << length;
        EXPECT_EQ(DecryptText(Key(), c, true), t) << length;
    }
    // A longer text would be stored with a cut prefix and read back as another text.
    EXPECT_THROW(EncryptText(Key(), QByteArray(MaxCipherTextLength + 1, 'x'), true),
                 ECipherLengthError);
    EXPECT_THROW(EncryptStoredText(QString(MaxCipherTextLength + 1, u'x')), ECipherLengthError);
}

TEST(StoredPassword, TextOfThisSystemKeepsEveryCharacter)
{
    // Holds characters of one, two, three and four UTF-8 bytes; the last is a surrogate pair in
    // the QString.
    const QString pwd = u"pässwörd €\U0001F511"_s;
    EXPECT_EQ(DecryptStoredPassword(EncryptStoredPassword(pwd)), pwd);
    // Cut to 64 bytes on a whole character, never in the middle of one.
    const QString longPwd = QString(40, u'é');
    // Each 'é' takes two bytes in UTF-8, so 40 of them are 80 bytes and 32 fill the 64 that are
    // kept.
    const QString back = DecryptStoredPassword(EncryptStoredPassword(longPwd));
    EXPECT_EQ(back, QString(32, u'é'));
    const QString command = u"/usr/bin/tool --note \"a#b\"\nnext"_s;
    EXPECT_EQ(DecryptStoredText(EncryptStoredText(command)), command);
}

// Python's base64 module is an independent Ascii85 implementation.
TEST(Ascii85, AgreesWithPython)
{
    QList<QByteArray> samples = {QByteArray(),
                                 QByteArray(1, '\0'),
                                 QByteArray(4, '\0'),
                                 QByteArray(5, '\0'),
                                 QByteArray("\xff\xff\xff\xff", 4),
                                 QByteArray("Man is distinguished")};
    // The fixed seed gives the same samples on each run, so a failure can be repeated.
    QRandomGenerator rng(7);
    for (int n = 1; n <= 13; ++n) {
        QByteArray b(n, '\0');
        for (char& c : b)
            c = char(rng.bounded(256));
        // Zeroes the first group for lengths 3, 6, 9 and 12. With 3 the group is incomplete and
        // may not become 'z'; the others begin with a full zero group followed by more data.
        if (n % 3 == 0)
            b.replace(0, std::min(4, n), QByteArray(std::min(4, n), '\0'));
        samples.append(b);
    }
    // Hex lets zero bytes and line breaks pass through the pipe, one sample per line. The empty
    // sample is an empty line, so the script drops only the piece after the last newline.
    QByteArray input;
    for (const QByteArray& s : samples)
        input += s.toHex() + '\n';
    const QByteArray out = RunTool(Python,
                                   {u"-c"_s,
                                    u"import sys,base64\n"
                                    "for l in sys.stdin.read().split('\\n')[:-1]:\n"
                                    "    print(base64.a85encode(bytes.fromhex(l)).decode())\n"_s},
                                   input);
    const QList<QByteArray> lines = out.split('\n');
    // The output ends in a newline, so the split gives one element more than there are samples.
    // Stopping here also keeps the loop from indexing past the end if the tool printed too little.
    ASSERT_GE(lines.size(), samples.size());
    for (qsizetype i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(EncodeAscii85(samples[i]), lines[i]) << i;
        EXPECT_EQ(DecodeAscii85(lines[i]), samples[i]) << i;
    }
}

} // namespace
} // namespace qv
