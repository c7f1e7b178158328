#include "files/OemNames.h"

#include "platform/CodePage.h"

#include "TestUtils.h"

#include <QMap>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

QByteArray Byte(int b)
{
    return QByteArray(1, char(b));
}

// For each byte 80..FF: its CP437 byte as Python encodes the Latin-1 character (-1: none),
// and the Latin-1 value of the CP437 byte as Python decodes it (-1: above U+00FF).
const char* const PyCp437 = "for b in range(0x80, 0x100):\n"
                            "    try: o = chr(b).encode('cp437')[0]\n"
                            "    except UnicodeEncodeError: o = -1\n"
                            "    a = ord(bytes([b]).decode('cp437'))\n"
                            "    print(o, a if a <= 0xFF else -1)\n";

} // namespace

// Both tables against an independent CP437 codec. Where they differ, the tables are the
// suite's own choice and must stay, since stored archives were written with them.
TEST(OemNamesTest, TablesAgreeWithCp437BesidesTheirOwnChoices)
{
    const QMap<int, int> ansiToOemOwn
        = {{0xA0, 0x20}, {0xAA, 0x20}, {0xB7, 0x20}, {0xBA, 0x20}, {0xE1, 0x20}};
    const QMap<int, int> oemToAnsiOwn
        = {{0xA6, 0xD7}, {0xA7, 0xD7}, {0xB3, 0xA6}, {0xF4, 0xB6}, {0xF5, 0xA7}};
    const QList<QByteArray> lines
        = RunTool(Python, {QStringLiteral("-c"), QString::fromLatin1(PyCp437)}).split('\n');
    ASSERT_GE(lines.size(), 128);
    for (int b = 0x80; b <= 0xFF; ++b) {
        const QList<QByteArray> v = lines[b - 0x80].split(' ');
        const int oem = uchar(AnsiToOemName(Byte(b))[0]);
        const int pyOem = v[0].toInt();
        // Entries below 0x21 stand for "no OEM form".
        const int expectedOem = ansiToOemOwn.value(b, pyOem < 0 ? -1 : pyOem);
        EXPECT_EQ(oem < 0x21 ? -1 : oem, expectedOem < 0x21 ? -1 : expectedOem) << b;
        const int pyAnsi = v[1].toInt();
        EXPECT_EQ(uchar(OemToAnsiName(Byte(b))[0]),
                  oemToAnsiOwn.value(b, pyAnsi < 0 ? 0xD7 : pyAnsi))
            << b;
    }
}

TEST(OemNamesTest, LowBytesAndTheTwoSymbols)
{
    QByteArray low;
    for (int b = 0; b < 0x80; ++b)
        low += char(b);
    EXPECT_EQ(AnsiToOemName(low), low);
    QByteArray expected = low;
    expected[0x14] = char(0xB6);
    expected[0x15] = char(0xA7);
    EXPECT_EQ(OemToAnsiName(low), expected);
    // "§" and "¶" have OEM bytes below 0x21 that read back as themselves.
    EXPECT_EQ(AnsiToOemName("\xA7\xB6"), QByteArray("\x15\x14"));
    EXPECT_EQ(OemToAnsiName("\x15\x14"), QByteArray("\xA7\xB6"));
}

// Every character that IsOemName admits comes back unchanged through both tables.
TEST(OemNamesTest, EveryOemCharacterRoundTrips)
{
    int admitted = 0;
    for (char16_t c = 0; c <= 0xFF; ++c) {
        const QString s(1, QChar(c));
        if (!IsOemName(s))
            continue;
        ++admitted;
        const QByteArray ansi = EncodeCp1252(s);
        EXPECT_EQ(DecodeCp1252(OemToAnsiName(AnsiToOemName(ansi))), s) << int(c);
    }
    // 128 ASCII characters less 0x14 and 0x15, and the 48 Latin-1 characters with an OEM form.
    EXPECT_EQ(admitted, 126 + 48);
}

TEST(OemNamesTest, IsOemName)
{
    const struct
    {
        QString name;
        bool oem;
    } cases[] = {
        {QString(), true},
        {QStringLiteral("Docs/readme.txt"), true},
        {S(u"Müller Ärger ß ñ ½ «»"), true},
        {S(u"ÿ"), true},
        {S(u"§ 1"), false},
        {S(u"¶"), false},
        {S(u"a\u0014b"), false}, // would read back as "¶"
        {S(u"\u0015"), false},
        {S(u"á"), false}, // no OEM form in the suite's table
        {S(u"×"), false},
        {S(u"\u0080"), false},
        {S(u"€"), false},
        {S(u"日本"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOemName(c.name), c.oem) << Str(c.name);
}

// Straight to text, as other writers' names are read: Python's CP437 for every byte from 0x80
// up, the low bytes as they are but the two symbols, and for every character our writer
// stores in OEM the same text as the way through the ANSI table, so our archives read as
// before.
TEST(OemNamesTest, OemBytesDecodeOneCharacterEach)
{
    QByteArray high;
    for (int b = 0x80; b <= 0xFF; ++b)
        high += char(b);
    const QString script = QStringLiteral("import sys; sys.stdout.buffer.write(bytes(range(0x80, "
                                          "0x100)).decode('cp437').encode('utf-8'))");
    EXPECT_EQ(DecodeOemName(high),
              QString::fromUtf8(RunTool(Python, {QStringLiteral("-c"), script})));

    QByteArray low;
    for (int b = 0; b < 0x80; ++b)
        low += char(b);
    QString expected = QString::fromLatin1(low);
    expected[0x14] = QChar(0xB6);
    expected[0x15] = QChar(0xA7);
    EXPECT_EQ(DecodeOemName(low), expected);

    for (char16_t c = 0; c <= 0xFF; ++c) {
        const QString s(1, QChar(c));
        if (IsOemName(s)) {
            EXPECT_EQ(DecodeOemName(AnsiToOemName(EncodeCp1252(s))), s) << int(c);
        }
    }
}
