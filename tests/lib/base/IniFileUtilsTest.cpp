/*
 * Checks how INI files are parsed, changed in memory and written back, mostly by comparing the
 * exact bytes on disk. Three ways in are covered: the TUnicodeIniFile object, which saves on Close
 * or on release, the plain TMemIniFile, which the tests save with UpdateFile, and the one-shot
 * functions that open, change and save a file in one call. A good part deals with failure:
 * whatever goes wrong while reading or saving, the previous file must stay as it was. Each test
 * works in its own temporary folder, and iconv and Python serve as independent readers and
 * writers.
 */
#include "base/IniFileUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "TestFiles.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// Builds input and expected bytes with Qt's own encoder, so they do not depend on the code under
// test. The byte order mark is written only on request.
QByteArray Encode(QStringConverter::Encoding encoding, const QString& text, bool bom)
{
    QStringEncoder encoder(
        encoding, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder.encode(text);
}

QByteArray Utf16LeBom(const QString& text)
{
    return Encode(QStringConverter::Utf16LE, text, true);
}

// UTF-16 text is full of zero bytes that would garble a failure message, so bytes are shown in
// hex.
std::string Hex(const QByteArray& b)
{
    return b.toHex(' ').toStdString();
}

// The temporary folder belongs to the fixture and outlives the objects local to a test, so an
// object that saves on release still finds its folder.
class IniFile : public ::testing::Test
{
protected:
    QString Path(const QString& name) const { return FDir.filePath(name); }
    QTemporaryDir FDir;
};

} // namespace

TEST_F(IniFile, WrittenFileIsByteExactAndReadByIndependentReaders)
{
    const QString name = Path(u"Daily.buj"_s);
    {
        // The inner scope ends the object before the file is examined. Starting with true gives an
        // empty content, into which the marker section goes first.
        auto ini = TUnicodeIniFile::CreateForWrite(name, true);
        ini->WriteProgramInfo(u"Program"_s, u"Quillon"_s);
        ini->WriteProgramInfo(u"Version"_s, u"6.0.0"_s);
        ini->WriteString(u"Global"_s, u"Note"_s, u"first"_s);
        ini->WriteString(u"Global"_s, u"Cmd"_s, u"\"/opt/a b/run\" x=1;y #z"_s);
        ini->WriteInteger(u"Global"_s, u"Count"_s, -12);
        ini->WriteBool(u"Global"_s, u"Zip"_s, true);
        ini->WriteBool(u"Global"_s, u"Vss"_s, false);
        // This value does not fit 32 bits, so it shows that the 64-bit writer does not cut it.
        ini->WriteInt64(u"Global"_s, u"Size"_s, -5000000000LL);
        ini->WriteString(u"Dir000"_s, u"Path"_s, u"/home/u/Dokumente"_s);
        // Replaced in place, with the new spelling of the name.
        ini->WriteString(u"global"_s, u"NOTE"_s, u"Grüße € 𝄞 Ω"_s);
        ini->Close();
    }
    // The note written again as "global" and "NOTE" stays first in its section, but the key takes
    // the new spelling while the section keeps its old one. Each section ends with a blank line.
    const QString expected = u"[Unicode]\r\nEncoding=UTF-16LE\r\nProgram=Quillon\r\n"
                             u"Version=6.0.0\r\n\r\n"
                             u"[Global]\r\nNOTE=Grüße € 𝄞 Ω\r\nCmd=\"/opt/a b/run\" x=1;y #z\r\n"
                             u"Count=-12\r\nZip=1\r\nVss=0\r\nSize=-5000000000\r\n\r\n"
                             u"[Dir000]\r\nPath=/home/u/Dokumente\r\n\r\n"_s;
    const QByteArray bytes = ReadIfExists(name, "<unreadable>");
    EXPECT_EQ(bytes, Utf16LeBom(expected)) << Hex(bytes);
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    // The length is given because the literal contains zero bytes and would otherwise end at the
    // first one. Two line ends in UTF-16LE take 8 bytes.
    EXPECT_TRUE(bytes.endsWith(QByteArray("\r\0\n\0\r\0\n\0", 8)));

    // No byte order is named, so iconv has to take it from the mark at the start of the file.
    EXPECT_EQ(
        QString::fromUtf8(RunTool(u"iconv"_s, {u"-f"_s, u"UTF-16"_s, u"-t"_s, u"UTF-8"_s, name})),
        expected);

    // Strict mode makes the parser raise an error on a repeated section or key, and optionxform =
    // str keeps the letter case that it would otherwise lower.
    const QString script = uR"(
import configparser, sys
cp = configparser.ConfigParser(interpolation=None, strict=True)
cp.optionxform = str
with open(sys.argv[1], encoding='utf-16') as f:
    cp.read_file(f)
out = ''
for s in cp.sections():
    out += '[' + s + ']\n' + ''.join(k + '=' + v + '\n' for k, v in cp[s].items())
sys.stdout.buffer.write(out.encode('utf-8'))
)"_s;
    QString flat = expected;
    // The double line end must be replaced first. After the single ones were changed there would
    // be no pair left to find, and the blank lines between sections would remain.
    flat.replace(u"\r\n\r\n"_s, u"\n"_s).replace(u"\r\n"_s, u"\n"_s);
    EXPECT_EQ(QString::fromUtf8(RunTool(Python, {u"-c"_s, script, name})), flat);
}

TEST_F(IniFile, ReleaseRewritesAnsiFileAsUtf16WithMarkerLast)
{
    const QString name = Path(u"old.buj"_s);
    // One file mixes all three line ends, comments, blanks around names, a line before the first
    // section and a line without "=". The bytes E9 and 80 are é and € in windows-1252.
    WriteFile(name,
              "; comment\r\nstray=before\r\n[Global]\r\n  Note =  Caf\xE9 \x80 \t\r\n\r\n"
              "flag\r\n;x=1\r\n[ Dir000 ]\nPath=/a b/\rEmpty=\r\n");
    {
        auto ini = TUnicodeIniFile::CreateForWrite(name, false);
        EXPECT_EQ(ini->ReadString(u"GLOBAL"_s, u"note"_s, {}), u"Café €"_s);
        // A line without "=" is no key, so "flag" is not listed. It is kept all the same and
        // appears in the rewritten file, unlike the comments and the line before the first
        // section.
        EXPECT_EQ(ini->ReadSection(u"Global"_s), QStringList {u"Note"_s});
        EXPECT_EQ(ini->ReadSectionValues(u"Dir000"_s),
                  (QStringList {u"Path=/a b/"_s, u"Empty="_s}));
        EXPECT_TRUE(ini->ValueExists(u"dir000"_s, u"empty"_s));
        EXPECT_FALSE(ini->ValueExists(u"Global"_s, u"flag"_s));
        EXPECT_FALSE(ini->ValueExists(u"Global"_s, u"stray"_s));
        // Released without Close() and without any change.
    }
    // Releasing the object saves even though nothing was written to it. The marker section was
    // missing in the file and is added on opening, which puts it behind the sections already
    // there.
    const QString expected = u"[Global]\r\nNote=Café €\r\nflag\r\n\r\n"
                             u"[Dir000]\r\nPath=/a b/\r\nEmpty=\r\n\r\n"
                             u"[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"_s;
    EXPECT_EQ(ReadIfExists(name, "<unreadable>"), Utf16LeBom(expected))
        << Hex(ReadIfExists(name, "<unreadable>"));
}

TEST_F(IniFile, ReadOnlyObjectNeverWrites)
{
    const QString name = Path(u"task.buj"_s);
    const QByteArray original("[Global]\nA=1\n");
    WriteFile(name, original);
    {
        auto ini = TUnicodeIniFile::CreateForRead(name);
        EXPECT_TRUE(ini->ReadOnly());
        // Writing to a read-only object is not an error. The change lives in memory, so the next
        // read gives 2, and is lost with the object.
        ini->WriteString(u"Global"_s, u"A"_s, u"2"_s);
        EXPECT_EQ(ini->ReadInteger(u"Global"_s, u"A"_s, 0), 2);
    }
    EXPECT_EQ(ReadIfExists(name, "<unreadable>"), original);
    // A missing file reads as an empty one, and closing the object must not create it.
    auto missing = TUnicodeIniFile::CreateForRead(Path(u"none.ini"_s));
    EXPECT_TRUE(missing->ReadSections().isEmpty());
    missing->Close();
    EXPECT_FALSE(QFile::exists(Path(u"none.ini"_s)));
}

TEST_F(IniFile, MarkerSectionOnCreateForWrite)
{
    struct Case
    {
        const char* original;
        bool clear;
        QString expected;
    };
    // With clear set, the old content goes, including the old marker, and a new marker comes
    // first. Otherwise an existing Encoding entry stays as it is, even UTF-8 in a file now saved
    // as UTF-16LE, and only a missing one is added. In the third row it is added behind Program,
    // which is then replaced in its place.
    const Case cases[] = {
        {"[Global]\r\nA=1\r\n[Unicode]\r\nEncoding=UTF-8\r\n", true,
         u"[Unicode]\r\nEncoding=UTF-16LE\r\nProgram=Quillon\r\n\r\n[Global]\r\nB=2\r\n\r\n"_s},
        {"[Global]\r\nA=1\r\n[Unicode]\r\nEncoding=UTF-8\r\n", false,
         u"[Global]\r\nA=1\r\nB=2\r\n\r\n[Unicode]\r\nEncoding=UTF-8\r\nProgram=Quillon\r\n\r\n"_s},
        {"[Unicode]\r\nProgram=Old\r\n[Global]\r\nA=1\r\n", false,
         u"[Unicode]\r\nProgram=Quillon\r\nEncoding=UTF-16LE\r\n\r\n"
         u"[Global]\r\nA=1\r\nB=2\r\n\r\n"_s},
        {"[Unicode]\r\n[Global]\r\nA=1\r\n", false,
         u"[Unicode]\r\nEncoding=UTF-16LE\r\nProgram=Quillon\r\n\r\n"
         u"[Global]\r\nA=1\r\nB=2\r\n\r\n"_s},
        {"", false,
         u"[Unicode]\r\nEncoding=UTF-16LE\r\nProgram=Quillon\r\n\r\n[Global]\r\nB=2\r\n\r\n"_s},
    };
    for (const Case& c : cases) {
        const QString name = Path(u"m.ini"_s);
        WriteFile(name, c.original);
        auto ini = TUnicodeIniFile::CreateForWrite(name, c.clear);
        ini->WriteProgramInfo(u"Program"_s, u"Quillon"_s);
        ini->WriteString(u"Global"_s, u"B"_s, u"2"_s);
        ini->Close();
        EXPECT_EQ(ReadIfExists(name, "<unreadable>"), Utf16LeBom(c.expected))
            << c.original << " clear=" << c.clear;
    }
}

TEST_F(IniFile, ReadsEveryEncodingAndLineEnd)
{
    const QString text = u"[Sect]\nKey=Grüße € \u00FF\n"_s;
    // Works on a copy of the text, because replace changes the string it is called on.
    auto withBreaks = [&](const QString& lb) { return QString(text).replace(u'\n', lb); };
    struct Case
    {
        const char* label;
        QByteArray bytes;
        TIniEncoding encoding;
    };
    // The last row has no mark and its bytes are not valid UTF-8, which is what tells it from the
    // row above. Its literal is split because a hex escape takes in every hex digit that follows,
    // and the "e" after DF would become part of it.
    const Case cases[] = {
        {"utf-8 bom, LF", Encode(QStringConverter::Utf8, text, true), ieUtf8Bom},
        {"utf-16le, CRLF", Encode(QStringConverter::Utf16LE, withBreaks(u"\r\n"_s), true),
         ieUtf16LE},
        {"utf-16be, CR", Encode(QStringConverter::Utf16BE, withBreaks(u"\r"_s), true), ieUtf16BE},
        {"utf-8, CRLF", withBreaks(u"\r\n"_s).toUtf8(), ieUtf8},
        {"windows-1252, LF",
         QByteArray("[Sect]\nKey=Gr\xFC\xDF"
                    "e \x80 \xFF\n"),
         ieAnsi},
    };
    for (const Case& c : cases) {
        const QString name = Path(u"enc.ini"_s);
        WriteFile(name, c.bytes);
        // A new object for each row, as the encoding is found while loading. Section and key are
        // asked for in another letter case than the file has.
        TMemIniFile ini(name);
        EXPECT_EQ(ini.ReadString(u"sect"_s, u"KEY"_s, {}), u"Grüße € \u00FF"_s) << c.label;
        EXPECT_EQ(ini.Encoding(), c.encoding) << c.label;
        EXPECT_EQ(ini.ReadSections(), QStringList {u"Sect"_s}) << c.label;
    }

    // A file written by an independent writer, with blanks around "=".
    const QString name = Path(u"py.ini"_s);
    RunTool(Python,
            {u"-c"_s, uR"(
import configparser, sys
cp = configparser.ConfigParser(interpolation=None)
cp.optionxform = str
cp['Global'] = {'Note': 'Grüße €', 'Count': '7'}
with open(sys.argv[1], 'w', encoding='utf-16') as f:
    cp.write(f)
)"_s,
             name});
    TMemIniFile ini(name);
    EXPECT_EQ(ini.ReadString(u"Global"_s, u"Note"_s, {}), u"Grüße €"_s);
    EXPECT_EQ(ini.ReadInteger(u"Global"_s, u"Count"_s, 0), 7);
}

TEST_F(IniFile, LookupRulesAndDuplicateSections)
{
    const QString name = Path(u"dup.ini"_s);
    // Section A appears twice in different letter case, key x twice within the first, one section
    // holds just a comment and one has an empty name.
    WriteFile(name,
              "[A]\nx=1\nx=9\nk = v = w \n[B]\n; only a comment\n[]\nn=empty name\n"
              "[a]\nx=2\ny=3\n");
    TMemIniFile ini(name);
    EXPECT_EQ(ini.ReadString(u"A"_s, u"x"_s, {}), u"1"_s);
    // Only the first "=" separates key and value; later ones belong to the value, and blanks at
    // both ends are removed.
    EXPECT_EQ(ini.ReadString(u"a"_s, u"K"_s, {}), u"v = w"_s);
    // Equal sections are not merged. Lookups stop at the first one, so y in the later [a] is not
    // seen yet.
    EXPECT_FALSE(ini.ValueExists(u"A"_s, u"y"_s));
    EXPECT_EQ(ini.ReadSections(), (QStringList {u"A"_s, u"B"_s, u""_s, u"a"_s}));
    // A section without any key does not count as existing, although ReadSections above lists it.
    EXPECT_FALSE(ini.SectionExists(u"B"_s));
    EXPECT_FALSE(ini.SectionExists(u"missing"_s));
    EXPECT_TRUE(ini.SectionExists(u""_s));
    EXPECT_EQ(ini.ReadSection(u"A"_s), (QStringList {u"x"_s, u"x"_s, u"k"_s}));

    // Removes just the first x, which uncovers the second one with the value 9.
    ini.DeleteKey(u"A"_s, u"X"_s);
    EXPECT_EQ(ini.ReadString(u"A"_s, u"x"_s, {}), u"9"_s);
    // Removes just the first matching section. The later [a] then answers for the name A, so x is
    // 2 and y can be found.
    ini.EraseSection(u"a"_s);
    EXPECT_EQ(ini.ReadString(u"A"_s, u"x"_s, {}), u"2"_s);
    EXPECT_EQ(ini.ReadString(u"A"_s, u"y"_s, {}), u"3"_s);
    EXPECT_EQ(ini.ReadSections(), (QStringList {u"B"_s, u""_s, u"a"_s}));

    // Leading blanks of a value live only until the file is saved and read again.
    ini.WriteString(u"B"_s, u"Pad"_s, u"  padded  "_s);
    EXPECT_EQ(ini.ReadString(u"B"_s, u"Pad"_s, {}), u"  padded  "_s);
    ini.UpdateFile();
    // A second object reads the saved file and trims the value, so "  padded  " comes back without
    // its blanks.
    EXPECT_EQ(TMemIniFile(name).ReadString(u"B"_s, u"pad"_s, {}), u"padded"_s);
}

// A section of a few keys is searched, a large one looked up in a table: the rules are the same
// (the first of two equal keys, any letter case, a deleted key uncovering the next), and what
// the object hands out stays valid after it is gone.
TEST_F(IniFile, SmallAndLargeSectionsFollowTheSameRules)
{
    for (const int fill : {0, 5, 40, 3000}) {
        SCOPED_TRACE(fill);
        const QString name = Path(u"size.ini"_s);
        QByteArray text = "[S]\n";
        for (int i = 0; i < fill; ++i)
            text += "Key" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
        // The two spellings of Dup are equal keys, and the key with an umlaut checks that letter
        // case is ignored beyond ASCII as well. These lines come after the filler, so they sit at
        // the end of the section.
        text += "Dup = first\nDUP=second\n\u00c4rger=\xc3\xa4\n[s]\nOther=1\n";
        WriteFile(name, text);
        QStringList sections, values;
        {
            TMemIniFile ini(name);
            EXPECT_EQ(ini.ReadString(u"s"_s, u"dup"_s, {}), u"first"_s);
            EXPECT_EQ(ini.ReadString(u"S"_s, u"\u00e4RGER"_s, {}), u"\u00e4"_s);
            EXPECT_FALSE(ini.ValueExists(u"S"_s, u"Other"_s)) << "the first [S] is the section";
            if (fill > 0) {
                EXPECT_EQ(ini.ReadString(u"S"_s, u"KEY%1"_s.arg(fill - 1), {}),
                          QString::number(fill - 1));
            }
            ini.DeleteKey(u"S"_s, u"Dup"_s);
            EXPECT_EQ(ini.ReadString(u"S"_s, u"dup"_s, {}), u"second"_s);
            // After the first Dup is gone this replaces the remaining DUP in its place and does
            // not add a key.
            ini.WriteString(u"S"_s, u"dup"_s, u"third"_s);
            ini.WriteString(u"S"_s, u"New"_s, u"4"_s);
            EXPECT_EQ(ini.ReadString(u"S"_s, u"DUP"_s, {}), u"third"_s);
            EXPECT_EQ(ini.ReadString(u"S"_s, u"new"_s, {}), u"4"_s);
            // The filler plus three: the remaining dup, the key with the umlaut and New.
            EXPECT_EQ(ini.ReadSection(u"S"_s).size(), fill + 3);
            sections = ini.ReadSections();
            values = ini.ReadSectionValues(u"S"_s);
            ini.UpdateFile();
        }
        EXPECT_EQ(sections, (QStringList {u"S"_s, u"s"_s}));
        ASSERT_EQ(values.size(), fill + 3);
        // The filler keys fill positions 0 to fill - 1, so the entry at fill is the duplicate that
        // was written over. It is read after the object has gone.
        EXPECT_EQ(values[fill], u"dup=third"_s) << "a written key takes the new spelling";
        const TMemIniFile back(name);
        EXPECT_EQ(back.ReadString(u"S"_s, u"Dup"_s, {}), u"third"_s);
        // The second section was saved too, but the first [S] still answers for its name after
        // loading, so the default comes back.
        EXPECT_EQ(back.ReadString(u"s"_s, u"Other"_s, {}), QString());
    }
}

TEST_F(IniFile, NumberAndBooleanReads)
{
    struct Case
    {
        const char16_t* text;
        int asInt;
        qint64 asInt64;
    };
    const int d = 99;
    // A row with the default d means that the text is refused as a whole; "12abc" does not become
    // 12. Each width has its own range: 2147483648 is too large for an int but fine as 64 bits.
    // Hex with up to 32 bits fills an int completely, so $FFFFFFFF is -1 there and 4294967295 as
    // 64 bits.
    const Case cases[] = {
        {u"0x1F", 31, 31},
        {u"0X", d, d},
        {u"0x", d, d},
        {u"-12", -12, -12},
        {u"12abc", d, d},
        {u"$ff", 255, 255},
        {u"+7", 7, 7},
        {u"", d, d},
        {u"-", d, d},
        {u"1.5", d, d},
        {u"2147483647", 2147483647, 2147483647},
        {u"2147483648", d, 2147483648LL},
        {u"-2147483648", int(-2147483648LL), -2147483648LL},
        {u"$FFFFFFFF", -1, 0xFFFFFFFFLL},
        {u"9223372036854775807", d, 9223372036854775807LL},
        {u"-9223372036854775808", d, qint64(0x8000000000000000ULL)},
        {u"9223372036854775808", d, d},
        {u"0x7fffffffffffffff", d, 0x7FFFFFFFFFFFFFFFLL},
        {u"0x1FFFFFFFFFFFFFFFF", d, d},
    };
    auto ini = TUnicodeIniFile::CreateForWrite(Path(u"n.ini"_s), true);
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        ini->WriteString(u"N"_s, u"v"_s, text);
        EXPECT_EQ(ini->ReadInteger(u"N"_s, u"v"_s, d), c.asInt) << Str(text);
        EXPECT_EQ(ini->ReadInt64(u"N"_s, u"v"_s, d), c.asInt64) << Str(text);
    }
    // The smallest value is written as a subtraction because 9223372036854775808 without its minus
    // is too large for a signed literal.
    ini->WriteInt64(u"N"_s, u"big"_s, -9223372036854775807LL - 1);
    EXPECT_EQ(ini->ReadString(u"N"_s, u"big"_s, {}), u"-9223372036854775808"_s);

    struct BoolCase
    {
        const char16_t* text;
        bool def;
        bool expected;
    };
    // Any number other than 0 counts as true, also 2 and -1. The word "true" is not a number, so
    // the default decides, as the two rows with opposite defaults show.
    const BoolCase bools[] = {{u"1", false, true},     {u"0", true, false},   {u"2", false, true},
                              {u"true", false, false}, {u"true", true, true}, {u"-1", false, true}};
    for (const BoolCase& b : bools) {
        ini->WriteString(u"B"_s, u"v"_s, QString::fromUtf16(b.text));
        EXPECT_EQ(ini->ReadBool(u"B"_s, u"v"_s, b.def), b.expected)
            << Str(QString::fromUtf16(b.text));
    }
    EXPECT_TRUE(ini->ReadBool(u"B"_s, u"missing"_s, true));
    ini->Close();
}

TEST_F(IniFile, EraseSectionValuesKeepsSectionInPlace)
{
    const QString name = Path(u"Qarvon.ini"_s);
    {
        auto ini = TUnicodeIniFile::CreateForWrite(name, true);
        for (int i = 0; i < 3; ++i)
            ini->WriteString(u"AutoTask"_s + QString::number(i), u"Task"_s, QString::number(i));
        ini->EraseSectionValues(u"autotask1"_s);
        // Emptying an unknown section does nothing; in particular it does not create one, as the
        // list below shows.
        ini->EraseSectionValues(u"NoSuchSection"_s);
        // The emptied section counts as missing, yet it keeps its place in the list and in the
        // file. That place is what a later write uses.
        EXPECT_FALSE(ini->SectionExists(u"AutoTask1"_s));
        EXPECT_EQ(ini->ReadSections(),
                  (QStringList {u"Unicode"_s, u"AutoTask0"_s, u"AutoTask1"_s, u"AutoTask2"_s}));
        ini->Close();
    }
    EXPECT_EQ(ReadIfExists(name, "<unreadable>"),
              Utf16LeBom(u"[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n"
                         u"[AutoTask0]\r\nTask=0\r\n\r\n[AutoTask1]\r\n\r\n"
                         u"[AutoTask2]\r\nTask=2\r\n\r\n"_s));
    auto ini = TUnicodeIniFile::CreateForWrite(name, false);
    EXPECT_FALSE(ini->SectionExists(u"AutoTask1"_s));
    ini->WriteString(u"AutoTask1"_s, u"Task"_s, u"new"_s);
    // Index 2 comes after Unicode and AutoTask0: writing to the emptied section after loading
    // fills the old place instead of adding a section at the end.
    EXPECT_EQ(ini->ReadSections().indexOf(u"AutoTask1"_s), 2);
}

TEST_F(IniFile, LineBreaksAreRefusedAndChangeNothing)
{
    const QString name = Path(u"task.buj"_s);
    const QString message = u"Error writing to \""_s + name + u'"';
    struct Case
    {
        const char16_t* section;
        const char16_t* ident;
        const char16_t* value;
    };
    // A break in a section, key or value would end the line early. The first value would come back
    // from the file as a section [Evil] with a key of its own. A lone CR counts too, since it is
    // accepted as a line end when reading.
    const Case cases[] = {
        {u"Global", u"Note", u"a\r\n[Evil]\r\nx=1"},
        {u"Global", u"Note", u"a\nb"},
        {u"Global", u"Note", u"a\rb"},
        {u"Global", u"No\nte", u"v"},
        {u"Glo\rbal", u"Note", u"v"},
        {u"New\n[x]", u"Note", u"v"},
    };
    auto ini = TUnicodeIniFile::CreateForWrite(name, true);
    ini->WriteString(u"Global"_s, u"Note"_s, u"keep"_s);
    for (const Case& c : cases) {
        try {
            ini->WriteString(QString::fromUtf16(c.section), QString::fromUtf16(c.ident),
                             QString::fromUtf16(c.value));
            // Reached only if nothing was thrown, so a break that is let through fails the test
            // instead of passing unnoticed.
            ADD_FAILURE() << "accepted " << Str(QString::fromUtf16(c.value));
        } catch (const EWriteError& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
    EXPECT_THROW(ini->WriteInteger(u"x\n"_s, u"i"_s, 1), EWriteError);
    EXPECT_THROW(ini->WriteInt64(u"Global"_s, u"i\r"_s, 1), EWriteError);
    // The refused section names must not remain as empty sections either, so just the two real
    // ones are listed.
    EXPECT_EQ(ini->ReadSections(), (QStringList {u"Unicode"_s, u"Global"_s}));
    EXPECT_EQ(ini->ReadSectionValues(u"Global"_s), QStringList {u"Note=keep"_s});
    ini->Close();
    const QByteArray saved = ReadIfExists(name, "<unreadable>");

    EXPECT_THROW(WriteIniString(name, u"Global"_s, u"Note"_s, u"a\nb"_s), EWriteError);
    // The first entry is fine and only the second has a break. The file must still not change at
    // all, so a partly written history is not allowed.
    EXPECT_THROW(SaveHistoryToFile(name, u"Global"_s, {}, true, {u"ok"_s, u"x\ny"_s}, false),
                 EWriteError);
    EXPECT_EQ(ReadIfExists(name, "<unreadable>"), saved);

    TMemIniFile plain(name);
    // The section is to be erased before writing, yet the old note survives and History0 is not
    // there. The entries must therefore be checked before anything is erased or written.
    EXPECT_THROW(SaveHistory(plain, u"Global"_s, {}, true, {u"ok"_s, u"x\ry"_s}, false),
                 EWriteError);
    EXPECT_EQ(plain.ReadString(u"Global"_s, u"Note"_s, {}), u"keep"_s);
    EXPECT_FALSE(plain.ValueExists(u"Global"_s, u"History0"_s));
}

// The crash-safe save puts a new file in place of the old one: the mode of the old file stays,
// and a private file is made readable by its owner only whatever the old one allowed.
TEST_F(IniFile, TheSaveKeepsTheModeOrMakesThePrivateOne)
{
    // The mask decides the mode of a new file: 0666 without the bits of 022 gives the 0644
    // expected in the first row. It belongs to the whole process and is put back at the end.
    const mode_t oldMask = umask(022);
    const struct
    {
        int Before; // -1: no file yet
        bool Private;
        mode_t After;
    } cases[] = {
        {-1, false, 0644},   {-1, true, 0600},   {0600, false, 0600},
        {0640, false, 0640}, {0644, true, 0600}, {0664, true, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Before << " " << c.Private);
        const QString name = Path(u"mode.ini"_s);
        // All rows share one name, so the file of the row before has to go; the rows with -1 need
        // to start without any.
        QFile::remove(name);
        if (c.Before >= 0) {
            WriteFile(name, "[A]\nB=1\n");
            // The mode is set by chmod because the mask limits the mode at creation, and 0664
            // would lose its group write bit there.
            ASSERT_EQ(chmod(QFile::encodeName(name).constData(), mode_t(c.Before)), 0);
        }
        // The order matters: the object saves first, and the one-key writer then works on the file
        // that it left, without being told that the file is private.
        for (const bool oneShot : {false, true}) {
            if (oneShot) {
                // A one-key writer afterwards keeps what the save gave.
                WriteIniString(name, u"A"_s, u"C"_s, u"2"_s);
            } else {
                auto ini = TUnicodeIniFile::CreateForWrite(name, false);
                ini->SetPrivate(c.Private);
                ini->WriteString(u"A"_s, u"B"_s, u"2"_s);
                ini->Close();
            }
            struct stat st
            {
            };
            ASSERT_EQ(stat(QFile::encodeName(name).constData(), &st), 0);
            // st_mode also holds the type of the file, so the mask keeps just the permission bits.
            EXPECT_EQ(st.st_mode & 0777, c.After) << oneShot;
        }
    }
    umask(oldMask);
}

// A pipe or device in the place of the file would hang the reader: it is not read, and never
// replaced.
TEST_F(IniFile, APipeInPlaceOfTheFileIsNotRead)
{
    const QString pipe = Path(u"pipe.ini"_s);
    // Opening a pipe for reading normally waits until someone opens it for writing, which never
    // happens here. The device in the list does open, but its data has no end.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString& name : {pipe, u"/dev/zero"_s}) {
        SCOPED_TRACE(Str(name));
        TMemIniFile ini(name);
        EXPECT_TRUE(ini.LoadFailed());
        EXPECT_EQ(ini.ReadString(u"A"_s, u"B"_s, u"def"_s), u"def"_s);
        // An object whose load failed refuses to save, so its empty content cannot take the place
        // of something it could not read.
        EXPECT_THROW(ini.UpdateFile(), EWriteError);
    }
    // A save that put a new file in place would have turned the pipe into a regular file.
    EXPECT_FALSE(QFileInfo(pipe).isFile());
}

TEST_F(IniFile, FailedSaveRaisesWriteError)
{
    // A plain file stands where the path needs a folder. This fails for every user, even root,
    // which missing permissions would not.
    const QString blocker = Path(u"plain"_s);
    WriteFile(blocker, "not a folder");
    const QString name = blocker + u"/task.buj"_s;

    auto ini = TUnicodeIniFile::CreateForWrite(name, true);
    // Writing still works, as it touches memory only. The failure shows up first in Close.
    ini->WriteString(u"Global"_s, u"A"_s, u"1"_s);
    try {
        ini->Close();
        ADD_FAILURE() << "save succeeded";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), u"Error writing to \""_s + name + u'"');
    }
    // The release comes after a Close that failed. It must not throw, because an exception that
    // leaves a destructor ends the program.
    ini.reset(); // no second attempt, nothing thrown

    // Without Close() the destructor can only log the failure.
    EXPECT_NO_THROW(TUnicodeIniFile::CreateForWrite(name, false).reset());
    EXPECT_THROW(WriteIniString(name, u"Config"_s, u"DarkMode"_s, u"1"_s), EWriteError);
    EXPECT_THROW(SaveHistoryToFile(name, u"H"_s, {}, true, {u"x"_s}, false), EWriteError);
    EXPECT_EQ(ReadIfExists(blocker, "<unreadable>"), QByteArray("not a folder"));
}

TEST_F(IniFile, DiskFullDuringSaveKeepsPreviousFile)
{
    const QString name = Path(u"Qarvon.ini"_s);
    {
        auto ini = TUnicodeIniFile::CreateForWrite(name, true);
        ini->WriteString(u"Global"_s, u"A"_s, u"1"_s);
        ini->Close();
    }
    const QByteArray previous = ReadIfExists(name, "<unreadable>");

    // A file-size limit makes writes fail part-way, as on a full disk.
    struct rlimit saved
    {
    };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Crossing the limit sends SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error that the code under test can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again afterwards without special rights.
    // The 4000 characters take 8000 bytes in UTF-16 and go far beyond 512.
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool raised = false;
    try {
        auto ini = TUnicodeIniFile::CreateForWrite(name, false);
        ini->WriteString(u"Global"_s, u"Big"_s, QString(4000, u'x'));
        ini->Close();
    } catch (const EWriteError&) {
        raised = true;
    }
    bool oneShotRaised = false;
    try {
        WriteIniString(name, u"Global"_s, u"Big"_s, QString(4000, u'y'));
    } catch (const EWriteError&) {
        oneShotRaised = true;
    }
    // Limit and signal handling apply to the whole process, so both are put back before the
    // checks, which may write output of their own.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(raised);
    EXPECT_TRUE(oneShotRaised);
    EXPECT_EQ(ReadIfExists(name, "<unreadable>"), previous);
    // Hidden files are listed too, so a temporary file left behind by either failed save would be
    // found.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList {u"Qarvon.ini"_s});
}

TEST_F(IniFile, UnreadableFileIsNeverOverwritten)
{
    // Permission bits do not stop root from reading, so the condition of this test cannot be set
    // up for it. The program starts itself again under another user with a filter for just this
    // test, and the outer run only checks the reported result.
    if (geteuid() == 0) {
        // Root reads every file: run this case again as an ordinary user.
        const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
        if (setpriv.isEmpty())
            GTEST_SKIP() << "root reads every file and there is no setpriv";
        const QByteArray out
            = RunTool(setpriv,
                      {u"--reuid=nobody"_s, u"--regid=nogroup"_s, u"--clear-groups"_s,
                       QCoreApplication::applicationFilePath(),
                       u"--gtest_filter=IniFile.UnreadableFileIsNeverOverwritten"_s});
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }
    const QString name = Path(u"locked.buj"_s);
    const QByteArray original("[Global]\nA=1\n");
    WriteFile(name, original);
    // The file can be written but not read. A save that looked at write permission alone would
    // replace content it has never seen.
    ASSERT_TRUE(QFile::setPermissions(name, QFile::WriteOwner));
    auto ini = TUnicodeIniFile::CreateForWrite(name, false);
    EXPECT_EQ(ini->ReadString(u"Global"_s, u"A"_s, u"def"_s), u"def"_s);
    // The read above only gave its default, so Close is where the caller learns of the trouble.
    // The one-shot writers below throw for the same reason.
    EXPECT_THROW(ini->Close(), EWriteError);
    EXPECT_THROW(WriteIniString(name, u"Global"_s, u"B"_s, u"2"_s), EWriteError);
    EXPECT_THROW(SaveHistoryToFile(name, u"H"_s, {}, true, {u"x"_s}, false), EWriteError);
    // Reading is allowed again only to compare the content with the original.
    QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(ReadIfExists(name, "<unreadable>"), original);
}

TEST_F(IniFile, ErrorWhileRebuildingLeavesFileUntouched)
{
    const QString name = Path(u"task.buj"_s);
    {
        auto ini = TUnicodeIniFile::CreateForWrite(name, true);
        for (int i = 0; i < 5; ++i)
            ini->WriteString(u"Dir00"_s + QString::number(i), u"Dir"_s,
                             u"/data/"_s + QString::number(i));
        ini->Close();
    }
    const QByteArray saved = ReadIfExists(name, "<unreadable>");
    try {
        // The old tasks are dropped from memory here and the new content is still incomplete when
        // the exception leaves the block. The release during an exception must not save, unlike a
        // normal release without Close, or the five sections would be lost.
        auto ini = TUnicodeIniFile::CreateForWrite(name, true);
        ini->WriteString(u"Global"_s, u"Note"_s, u"multi\nline"_s);
        ADD_FAILURE() << "line break accepted";
    } catch (const EWriteError&) {
    }
    EXPECT_EQ(ReadIfExists(name, "<unreadable>"), saved);
}

TEST_F(IniFile, OneShotWritersKeepTheEncoding)
{
    const QString before = u"[Config]\r\nName=Café\r\n"_s;
    // The expected text ends with a blank line that the input lacks, since saving writes one after
    // each section.
    auto after = [](const QString& value) {
        return u"[Config]\r\nName=Café\r\nIconStyle="_s + value + u"\r\n\r\n"_s;
    };
    struct Case
    {
        const char* label;
        QByteArray original; // empty: no file
        QString value;
        QByteArray expected;
    };
    const QString omega = u"Ωmega"_s;
    // The encoding found in the file is used again as long as it can hold the new value: "Noël €"
    // fits windows-1252. Omega does not, so that file becomes UTF-8 without a mark, the old "Café"
    // included. A new file starts as UTF-8 without a mark.
    const Case cases[] = {
        {"utf-16le", Utf16LeBom(before), omega, Utf16LeBom(after(omega))},
        {"utf-16be", Encode(QStringConverter::Utf16BE, before, true), omega,
         Encode(QStringConverter::Utf16BE, after(omega), true)},
        {"utf-8 bom", Encode(QStringConverter::Utf8, before, true), omega,
         Encode(QStringConverter::Utf8, after(omega), true)},
        {"utf-8", before.toUtf8(), omega, after(omega).toUtf8()},
        {"windows-1252", QByteArray("[Config]\r\nName=Caf\xE9\r\n"), u"Noël €"_s,
         QByteArray("[Config]\r\nName=Caf\xE9\r\nIconStyle=No\xEBl \x80\r\n\r\n")},
        {"windows-1252 beyond its range", QByteArray("[Config]\r\nName=Caf\xE9\r\n"), omega,
         after(omega).toUtf8()},
        {"new file", QByteArray(), u"Noël"_s, u"[Config]\r\nIconStyle=Noël\r\n\r\n"_s.toUtf8()},
    };
    for (const Case& c : cases) {
        const QString name = Path(u"one.cfg"_s);
        QFile::remove(name);
        if (!c.original.isEmpty())
            WriteFile(name, c.original);
        WriteIniString(name, u"Config"_s, u"IconStyle"_s, c.value);
        EXPECT_EQ(ReadIfExists(name, "<unreadable>"), c.expected)
            << c.label << ": " << Hex(ReadIfExists(name, "<unreadable>"));
        EXPECT_EQ(ReadIniString(name, u"config"_s, u"iconstyle"_s, {}), c.value) << c.label;
        // The other key must still read correctly, which shows that the old content was converted
        // along with the new value.
        if (!c.original.isEmpty()) {
            EXPECT_EQ(ReadIniString(name, u"Config"_s, u"Name"_s, {}), u"Café"_s) << c.label;
        }
    }
}

TEST_F(IniFile, OneShotValuesAndKeyDeletion)
{
    const QString name = Path(u"Qarvon.cfg"_s);
    // Deleting a key from a missing file must not create that file.
    DeleteIniKey(name, u"Config"_s, u"DarkMode"_s);
    EXPECT_FALSE(QFile::exists(name));
    EXPECT_EQ(ReadIniInteger(name, u"Config"_s, u"DarkMode"_s, 5), 5);

    WriteIniBool(name, u"Config"_s, u"DarkMode"_s, true);
    WriteIniInteger(name, u"Updates"_s, u"WeekDay"_s, -3);
    EXPECT_TRUE(ReadIniBool(name, u"Config"_s, u"DarkMode"_s, false));
    EXPECT_EQ(ReadIniInteger(name, u"Updates"_s, u"WeekDay"_s, 0), -3);
    DeleteIniKey(name, u"config"_s, u"darkmode"_s);
    // The one-shot writers add no marker section, and the section that lost its last key stays as
    // an empty one.
    EXPECT_EQ(ReadIfExists(name, "<unreadable>"),
              QByteArray("[Config]\r\n\r\n[Updates]\r\nWeekDay=-3\r\n\r\n"));
}

TEST_F(IniFile, HistoryLoadAndSave)
{
    const QString name = Path(u"hist.ini"_s);
    WriteFile(name,
              "[Dlg]\nHistory0=first\nHistory1=\nHistory2=third\nHistory3=fourth\n"
              "[Cmds]\nCmd0=a\nCmd1=b\n[Empty]\njust text\n");
    QStringList list {u"old"_s};
    // The limit of 3 covers the numbers 0 to 2. The empty History1 is skipped, so two entries are
    // left, History3 is not reached and the old content of the list is replaced.
    LoadHistoryFromFile(name, u"Dlg"_s, {}, list, false, 3);
    EXPECT_EQ(list, (QStringList {u"first"_s, u"third"_s}));
    LoadHistoryFromFile(name, u"cmds"_s, u"Cmd"_s, list, false);
    EXPECT_EQ(list, (QStringList {u"a"_s, u"b"_s}));
    // When a section yields no entry, the list keeps what it had, so a caller can fill in defaults
    // beforehand.
    for (const QString& section : {u"Empty"_s, u"Missing"_s}) {
        list = QStringList {u"untouched"_s};
        LoadHistoryFromFile(name, section, {}, list, false);
        EXPECT_EQ(list, QStringList {u"untouched"_s}) << Str(section);
    }

    // Command lines with quoted program paths survive as "#"; a "#" of its own comes back as a
    // quote.
    const QStringList commands {u"\"/opt/my app/run\" -x"_s, u""_s, u"a#b"_s};
    SaveHistoryToFile(name, u"PreCommands"_s, {}, true, commands, true);
    EXPECT_EQ(ReadIniString(name, u"PreCommands"_s, u"History0"_s, {}), u"#/opt/my app/run# -x"_s);
    TMemIniFile ini(name);
    // The empty command is written as a key of its own and dropped only on loading, which is why
    // three commands come back as two.
    EXPECT_TRUE(ini.ValueExists(u"PreCommands"_s, u"History1"_s));
    LoadHistory(ini, u"PreCommands"_s, {}, list, true);
    EXPECT_EQ(list, (QStringList {u"\"/opt/my app/run\" -x"_s, u"a\"b"_s}));

    // A shorter list leaves stale keys only when the section is not erased.
    SaveHistory(ini, u"Dlg"_s, {}, false, {u"new"_s}, false);
    // Without erasing, the save overwrites History0 only, and the higher numbers of the longer old
    // list remain.
    EXPECT_EQ(ini.ReadString(u"Dlg"_s, u"History3"_s, {}), u"fourth"_s);
    // The limit also applies to saving: n2 is left out, and with the section erased first no old
    // number survives.
    SaveHistory(ini, u"Dlg"_s, {}, true, {u"n0"_s, u"n1"_s, u"n2"_s}, false, 2);
    EXPECT_EQ(ini.ReadSectionValues(u"Dlg"_s), (QStringList {u"History0=n0"_s, u"History1=n1"_s}));
}

TEST(IniHistory, AddToHistoryAndRemove)
{
    QStringList list;
    for (int i = 0; i < 50; ++i)
        list.append(u"e"_s + QString::number(i));
    // The list is already at the default limit of 50, so the new entry at the front pushes out e49
    // at the end.
    AddToHistory(list, u"new"_s);
    ASSERT_EQ(list.size(), 50);
    EXPECT_EQ(list.first(), u"new"_s);
    EXPECT_EQ(list.last(), u"e48"_s);

    // Matches the existing e10 without regard to letter case, so the entry moves to the front in
    // its new spelling and the size stays 50.
    AddToHistory(list, u"E10"_s);
    EXPECT_EQ(list.size(), 50);
    EXPECT_EQ(list.mid(0, 3), (QStringList {u"E10"_s, u"new"_s, u"e0"_s}));
    // indexOf does tell letter case apart, so -1 shows that the old spelling is gone and no second
    // copy remains.
    EXPECT_EQ(list.indexOf(u"e10"_s), -1);
    AddToHistory(list, u"E10"_s.toLower());
    EXPECT_EQ(list.first(), u"e10"_s);
    // An empty text is ignored; otherwise it would push out a real entry.
    AddToHistory(list, QString());
    EXPECT_EQ(list.size(), 50);

    QStringList small {u"a"_s, u"b"_s};
    // Here the limit is 2, so adding c to a and b drops b.
    AddToHistory(small, u"c"_s, 2);
    EXPECT_EQ(small, (QStringList {u"c"_s, u"a"_s}));

    // Removing ignores letter case as well. An unknown or empty text leaves the list as it is.
    RemoveFromList(small, u"A"_s);
    RemoveFromList(small, u"zz"_s);
    RemoveFromList(small, QString());
    EXPECT_EQ(small, QStringList {u"c"_s});
}
