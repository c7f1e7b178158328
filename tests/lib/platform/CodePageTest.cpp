/*
 * Checks the conversions between QString and bytes in Windows-1252 or UTF-8: bytes survive a round
 * trip, characters without a byte are replaced and reported, and text that is not valid UTF-8 is
 * read as ANSI.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(CodePage, Cp1252RoundTripsEveryByte)
{
    QByteArray all(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    const QString text = DecodeCp1252(all);
    EXPECT_EQ(text[0x80], QChar(0x20AC));
    // Windows-1252 assigns no character to 0x81. It decodes to the control character of the same
    // number, or the round trip below would lose the byte.
    EXPECT_EQ(text[0x81], QChar(0x0081));
    EXPECT_EQ(text[0x9F], QChar(0x0178));
    EXPECT_EQ(text[0xE4], QChar(0x00E4));
    bool lossless = false;
    EXPECT_EQ(EncodeCp1252(text, &lossless), all);
    EXPECT_TRUE(lossless);
}

TEST(CodePage, UnmappableCharactersBecomeQuestionMarks)
{
    // Set to the opposite of the expected result, so that a flag left unwritten fails the test.
    bool lossless = true;
    EXPECT_EQ(EncodeCp1252(u"a\u4E2Db\u20AC", &lossless), QByteArray("a?b\x80"));
    EXPECT_FALSE(lossless);
    EXPECT_FALSE(FitsCp1252(u"\u4E2D"));
    EXPECT_TRUE(FitsCp1252(u"Gr\u00FC\u00DFe \u20AC"));
}

TEST(CodePage, Utf8Validity)
{
    const std::pair<QByteArray, bool> cases[] = {
        {"plain", true},
        {"\xC3\xA4", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xE4", false}, // Latin-1 a-umlaut
        {"\xC0\xAF", false}, // overlong
        {"\xED\xA0\x80", false}, // surrogate
        {"\xE2\x82", false}, // truncated
        {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
    };
    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ(IsValidUtf8(bytes), valid) << bytes.toHex().toStdString();
    bool utf8 = true;
    // FC cannot begin a UTF-8 sequence, so each byte becomes one character; C3 BC below is valid
    // and gives a single one.
    EXPECT_EQ(DecodeAnsiOrUtf8("Gr\xFC\xDF", &utf8), QString::fromUtf16(u"Gr\u00FC\u00DF"));
    EXPECT_FALSE(utf8);
    EXPECT_EQ(DecodeAnsiOrUtf8("Gr\xC3\xBC", &utf8), QString::fromUtf16(u"Gr\u00FC"));
    EXPECT_TRUE(utf8);
}
