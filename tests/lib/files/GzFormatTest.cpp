/*
 * Tests how gzip files, encrypted gzip files and encrypted files with their own short header are
 * written, read and refused. The helpers build such files in memory in the order the writers need:
 * header, data stream, then trailer, whose writer goes back and fills the sizes into the header.
 * Reading starts with the header call, which leaves the device at the data; the stream is then
 * decrypted or inflated up to the trailer, and for plain gzip the trailer is compared with the
 * result. Expected bytes are spelled out by hand, and gzip and Python serve as independent
 * readers.
 */
#include "files/GzFormat.h"

#include "files/AesLib.h"
#include "files/ExtFileTools.h"
#include "files/FileAttributes.h"
#include "files/ZStreams.h"

#include "TestUtils.h"
#include "ZoneScope.h"
#include "lib/files/TestData.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace qv;
using namespace qv::test;

namespace {

quint32 Crc32(const QByteArray& data)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

// Gives the low size bytes of value, lowest first, for a size up to 8. Le(0x100000005, 4) gives 05
// 00 00 00, which is how a length is cut to 32 bits.
QByteArray Le(quint64 value, int size)
{
    QByteArray b(8, '\0');
    qToLittleEndian(value, b.data());
    return b.left(size);
}

QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

void Deflate(const QByteArray& data, QIODevice* dest)
{
    // Negative window bits make zlib write a raw deflate stream without its own header and
    // checksum, as gzip wraps the data itself. An empty input still gives the two bytes 03 00.
    TZCompressionStream z(dest, zcDefault, -15);
    z.Write(data.constData(), data.size());
    z.Finish();
}

// A stored ".gz", or ".gze" when Crypt is given, made the way the backup worker makes it.
QByteArray MakeGz(const QByteArray& data, const QString& name, quint32 time,
                  TEncryption* crypt = nullptr)
{
    // The buffer must allow seeking, because the trailer call returns to the header to fill in the
    // sizes.
    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    QString msg;
    // Key mode -1 marks a file that is not encrypted, while 0 is what the reader reports for an
    // encrypted file that names no mode.
    EXPECT_EQ(WriteGzHeader(&dest, name, time, crypt ? crypt->KeyMode() : -1, msg), 0);
    const qint64 start = dest.pos();
    if (crypt) {
        QBuffer deflated;
        deflated.open(QIODevice::ReadWrite);
        // Compression comes before encryption, since encrypted bytes no longer compress. The
        // compressed size therefore counts the AES stream, and the source size the original data.
        Deflate(data, &deflated);
        deflated.seek(0);
        EXPECT_EQ(crypt->EncryptStreamEx(&deflated, &dest, false), orOk);
    } else {
        Deflate(data, &dest);
    }
    // The trailer of an encrypted file carries CRC 0, so its contents are checked by the
    // decryption and not by this checksum.
    EXPECT_EQ(WriteGzTrailer(&dest, crypt ? 0 : Crc32(data), dest.pos() - start, data.size(), msg),
              0);
    // The sizes occupy offsets 16 to 31 and are written last, so the device ends at 32 and not at
    // the end of the file. Code that wants to append has to seek first.
    EXPECT_EQ(dest.pos(), 32);
    return dest.data();
}

QByteArray MakeEnc(const QByteArray& data, TEncryption& crypt, quint32 time, quint16 attr)
{
    QBuffer source, dest;
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    dest.open(QIODevice::WriteOnly);
    // The header takes 10 bytes and the encrypted data follows directly, neither compressed nor
    // closed by a trailer.
    dest.write(EncFileHeader(crypt.KeyMode(), time, attr));
    EXPECT_EQ(crypt.EncryptStreamEx(&source, &dest, false), orOk);
    return dest.data();
}

// The negative presets are values that a successful read does not produce, so an output left unset
// shows up in a comparison. -1 would not do for KeyMode, where it means unencrypted. DataPos is
// where the header call left the device.
struct TGzRead
{
    int Result = -99;
    QString Name;
    quint32 UnixTime = 0;
    int KeyMode = -99;
    qint64 CSize = -1, USize = -1, DataPos = -1;
};

TGzRead ReadHeaderOf(QIODevice& in)
{
    TGzRead r;
    r.Result = ReadGzHeader(&in, r.Name, r.UnixTime, r.KeyMode, r.CSize, r.USize);
    r.DataPos = in.pos();
    return r;
}

TGzRead ReadHeaderOf(const QByteArray& gz)
{
    QBuffer in;
    in.setData(gz);
    in.open(QIODevice::ReadOnly);
    return ReadHeaderOf(in);
}

// Restores a plain gzip file as the restore worker does: header, inflate, trailer check.
int Gunzip(const QByteArray& gz, QByteArray& out)
{
    QBuffer in;
    in.setData(gz);
    in.open(QIODevice::ReadOnly);
    const TGzRead h = ReadHeaderOf(in);
    if (h.Result != 0)
        return h.Result;
    // The limit leaves out the trailer, which CheckGzTrailer then reads from the device. It is
    // taken from the buffer's length and not from the header's CSize.
    TZDecompressionStream z(&in, in.size() - in.pos() - GzTrailerSize, -15);
    out.clear();
    char buf[65536];
    for (qint64 n; (n = z.Read(buf, sizeof buf)) > 0;)
        out.append(buf, n);
    QString msg;
    return CheckGzTrailer(&in, h.USize, Crc32(out), out.size(), msg);
}

// Decrypts and inflates a ".gze".
TOpResult Gunzip(const QByteArray& gze, TEncryption& crypt, QByteArray& out)
{
    QBuffer in, deflated;
    in.setData(gze);
    in.open(QIODevice::ReadOnly);
    deflated.open(QIODevice::ReadWrite);
    const TGzRead h = ReadHeaderOf(in);
    EXPECT_EQ(h.Result, 0);
    // The mode comes from the header, so the caller may build crypt with another mode as long as
    // the password fits.
    crypt.SetKeyMode(h.KeyMode);
    const TOpResult r = crypt.DecryptStreamEx(&in, &deflated, in.size() - in.pos() - 8, false);
    // After a failed decryption out keeps its old content, and nothing is inflated from the bytes
    // that failed.
    if (r == orOk) {
        deflated.seek(0);
        TZDecompressionStream z(&deflated, deflated.size(), -15);
        out = z.readAll();
    }
    return r;
}

QByteArray WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << Str(path);
    f.write(bytes);
    return bytes;
}

QByteArray TextSample()
{
    QByteArray text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + QByteArray::number(i % 37) + " of a text\n";
    return text;
}

} // namespace

// Every field of the three forms, at its offset.
TEST(GzFormat, ByteLayouts)
{
    const QByteArray text = TextSample();
    const QByteArray empty = MakeGz({}, QStringLiteral("a.txt"), 0x11223344);
    const QByteArray noName = MakeGz("hello", QString(), 5);
    const QByteArray utf8 = MakeGz({}, S(u"Ωx"), 1);
    TEncryption crypt2("pw", 2, 4096), crypt3("pw", 3, 4096);
    const QByteArray gze = MakeGz(text, QStringLiteral("b"), 7, &crypt2);
    const QByteArray enc = MakeEnc(RandomBytes(100, 1), crypt3, 0x01020304, 0x21);
    // The header of gze is 40 bytes long: 32 up to the end of the sizes, 6 for the key-mode
    // subfield and 2 for the name b with its 0 byte. The trailer takes the other 8.
    const qint64 gzeData = gze.size() - 40 - 8;

    // XLEN 0x14 is 20: a 4-byte subfield head and two 8-byte sizes. It puts the name at 10 + 2 +
    // 20 = 32. The key-mode subfield adds 6, giving 0x1a and a name at 38. In the flags, 4 stands
    // for the extra field, 8 for the name and 0x20 for encryption.
    const struct
    {
        const char* Field;
        QByteArray File;
        qint64 Offset; // negative: from the end
        QByteArray Bytes;
    } rows[] = {
        {"ID1 ID2", empty, 0, Hex("1f8b")},
        {"CM", empty, 2, Hex("08")},
        {"FLG extra and name", empty, 3, Hex("0c")},
        {"MTIME", empty, 4, Hex("44332211")},
        {"XFL", empty, 8, Hex("00")},
        {"OS for a Windows-1252 name", empty, 9, Hex("00")},
        {"XLEN", empty, 10, Hex("1400")},
        {"sizes subfield id", empty, 12, Hex("0100")},
        {"sizes subfield LEN", empty, 14, Hex("1000")},
        {"compressed size of the empty stream", empty, 16, Le(2, 8)},
        {"source size", empty, 24, Le(0, 8)},
        {"FNAME", empty, 32, QByteArray("a.txt", 6)},
        {"empty deflate stream", empty, 38, Hex("0300")},
        {"CRC of nothing", empty, 40, Hex("00000000")},
        {"ISIZE", empty, 44, Hex("00000000")},
        {"FLG extra only", noName, 3, Hex("04")},
        {"CRC of hello", noName, -8, Hex("86a61036")},
        {"ISIZE of hello", noName, -4, Le(5, 4)},
        {"compressed size", noName, 16, Le(noName.size() - 40, 8)},
        {"OS for a UTF-8 name", utf8, 9, Hex("0b")},
        {"UTF-8 FNAME", utf8, 32, Hex("cea97800")},
        {"FLG extra, name, encrypted", gze, 3, Hex("2c")},
        {"XLEN with key mode", gze, 10, Hex("1a00")},
        {"AES stream size", gze, 16, Le(gzeData, 8)},
        {"source size of gze", gze, 24, Le(text.size(), 8)},
        {"key-mode subfield", gze, 32, Hex("4e5602000200")},
        {"FNAME after the key mode", gze, 38, Hex("6200")},
        {"CRC of gze is 0", gze, -8, Hex("00000000")},
        {"ISIZE of gze", gze, -4, Le(text.size(), 4)},
        {"enc magic, mode 3", enc, 0, QByteArray("NVE[")},
        {"enc time", enc, 4, Hex("04030201")},
        {"enc attributes", enc, 8, Hex("2100")},
        {"enc mode 1", EncFileHeader(1, 0, 0), 3, Hex("4b")},
        {"enc mode 2", EncFileHeader(2, 0, 0), 3, Hex("53")},
    };
    for (const auto& row : rows) {
        const qint64 at = row.Offset < 0 ? row.File.size() + row.Offset : row.Offset;
        EXPECT_EQ(row.File.mid(at, row.Bytes.size()), row.Bytes) << row.Field;
    }
    // 32 bytes of header, 2 of deflate data and 8 of trailer make 42; the name a.txt with its 0
    // byte adds 6.
    EXPECT_EQ(empty.size(), 42 + 6);
    // 10 bytes of header and 128 of AES stream for 100 bytes of data.
    EXPECT_EQ(enc.size(), 138);
}

// Our ".gz" read by gzip(1) and python; the name in both code-page forms.
TEST(GzFormat, OurGzipFilesReadByOtherPrograms)
{
    QTemporaryDir tmp;
    const QList<QByteArray> samples = {QByteArray(), TextSample(), RandomBytes(300000, 7)};
    // OS 0 goes with a one-byte code page for the name and 11 with UTF-8. The euro sign is in
    // Windows-1252 but is stored as UTF-8 all the same, so a name must not be converted merely
    // because that code page could hold it.
    const struct
    {
        QString Name;
        int Os;
        QByteArray Stored;
    } rows[] = {
        {QStringLiteral("plain.txt"), 0, "plain.txt"},
        {S(u"café.txt"), 0, "caf\xe9.txt"},
        // U+0085 is no Windows-1252 character: the name goes as UTF-8 so nothing is lost.
        {S(u"\u0085x.txt"), 11, "\xc2\x85x.txt"},
        {S(u"Ωmega.txt"), 11, "\xce\xa9mega.txt"},
        {S(u"€.txt"), 11, "\xe2\x82\xac.txt"},
    };
    int i = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(Str(row.Name));
        // The five rows share three samples in turn. The sample is picked before i++, so the first
        // row uses sample 0 and time 1600000000 but the file f1.gz.
        const QByteArray& data = samples[i % samples.size()];
        const quint32 time = 1600000000 + i++;
        const QString path = tmp.filePath(QStringLiteral("f%1.gz").arg(i));
        const QByteArray gz = WriteFile(path, MakeGz(data, row.Name, time));
        EXPECT_EQ(int(gz[9]), row.Os);
        EXPECT_EQ(gz.mid(32, row.Stored.size() + 1), row.Stored + '\0');

        RunTool(QStringLiteral("gzip"), {QStringLiteral("-t"), path});
        EXPECT_EQ(RunTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), path}), data);
        const QByteArray listing
            = RunTool(QStringLiteral("gzip"), {QStringLiteral("-lNq"), path}).trimmed();
        // With -N gzip lists the stored name behind the folder of the file, so the name is what
        // follows the last slash.
        EXPECT_EQ(listing.mid(listing.lastIndexOf('/') + 1), row.Stored);
        // Python learns the time while reading the header, hence f.read() comes before f.mtime.
        // The time goes out on a line of its own, and the split is at the first line break because
        // the data can contain more of them.
        const QByteArray py
            = RunTool(Python,
                      {QStringLiteral("-c"),
                       QStringLiteral("import gzip,sys\nf=gzip.open(sys.argv[1]);d=f.read()\n"
                                      "sys.stdout.buffer.write(b'%d\\n'%f.mtime+d)"),
                       path});
        EXPECT_EQ(py.left(py.indexOf('\n')).toLongLong(), time);
        EXPECT_EQ(py.mid(py.indexOf('\n') + 1), data);

        const TGzRead h = ReadHeaderOf(gz);
        EXPECT_EQ(h.Result, 0);
        EXPECT_EQ(h.Name, row.Name);
        EXPECT_EQ(h.UnixTime, time);
        EXPECT_EQ(h.USize, data.size());
    }
}

// Files of gzip(1), with and without the stored name, through the info and the restore path.
TEST(GzFormat, ReadsFilesOfGzip)
{
    QTemporaryDir tmp;
    const QByteArray data = TextSample() + RandomBytes(5000, 3);
    const QString source = tmp.filePath(QStringLiteral("src.txt"));
    WriteFile(source, data);
    RunTool(QStringLiteral("touch"), {QStringLiteral("-d"), QStringLiteral("@1600000000"), source});
    // -c keeps the source for the next row. -n leaves out name and time: the name then comes from
    // the file name without .gz, the time is 0, and the header shrinks from 18 bytes, 8 of them
    // for src.txt and its 0 byte, to 10.
    const struct
    {
        const char* Args;
        QString GzName;
        QString Name;
        quint32 Time;
        qint64 HeaderSize;
    } rows[] = {
        {"-c", QStringLiteral("named.gz"), QStringLiteral("src.txt"), 1600000000, 10 + 8},
        {"-cn", QStringLiteral("made-by-gzip.gz"), QStringLiteral("made-by-gzip"), 0, 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Args);
        const QString path = tmp.filePath(row.GzName);
        const QByteArray gz = WriteFile(
            path, RunTool(QStringLiteral("gzip"), {QString::fromLatin1(row.Args), source}));
        TGzFileInfo info;
        ASSERT_TRUE(GetGzFileInfo(path, info));
        EXPECT_EQ(info.Filename, row.Name);
        EXPECT_EQ(info.UnixTime, row.Time);
        EXPECT_EQ(info.CSize, gz.size() - row.HeaderSize - 8);
        EXPECT_EQ(info.USize, data.size());
        EXPECT_EQ(info.EncMode, -1);
        EXPECT_FALSE(info.Encrypted);
        EXPECT_EQ(info.Count, 1);
        QByteArray out;
        EXPECT_EQ(Gunzip(gz, out), 0);
        EXPECT_EQ(out, data);
    }
}

// A damaged trailer is found by the check after inflating.
TEST(GzFormat, TrailerCheck)
{
    const QByteArray data = TextSample();
    const QByteArray gz = MakeGz(data, QStringLiteral("t.txt"), 1);
    // Adding 2^32 to the source size leaves its low 32 bits equal to ISIZE, so that row is caught
    // only when whole sizes are compared. In the last row the header itself is refused with 4, and
    // Gunzip returns before inflating anything.
    const struct
    {
        const char* Damage;
        qint64 Offset; // negative: from the end
        QByteArray Bytes;
        int Result;
    } rows[] = {
        {"none", 0, {}, 0},
        {"zeroed CRC", -8, Hex("00000000"), 265},
        {"wrong ISIZE", -4, Le(data.size() + 1, 4), 265},
        {"source size differs from the data", 24, Le(data.size() + 0x100000000, 8), 265},
        {"size subfield claims more than there is", 16, Le(gz.size(), 8), 4},
    };
    for (const auto& row : rows) {
        QByteArray damaged = gz;
        damaged.replace(row.Offset < 0 ? gz.size() + row.Offset : row.Offset, row.Bytes.size(),
                        row.Bytes);
        QByteArray out;
        EXPECT_EQ(Gunzip(damaged, out), row.Result) << row.Damage;
    }

    QBuffer cut;
    cut.setData(Hex("01020304"));
    cut.open(QIODevice::ReadOnly);
    QString msg;
    EXPECT_EQ(CheckGzTrailer(&cut, 0, 0, 0, msg), 260);
    EXPECT_FALSE(msg.isEmpty());
}

// ISIZE holds the size modulo 2^32. A header with the sizes subfield gives the whole size, which
// must match; without it (the files of other programs) the check is modulo 2^32, so that files
// of 4 GiB and more restore.
TEST(GzFormat, TrailerSizeModuloFourGigabytes)
{
    constexpr qint64 Big = 0x100000000LL + 5;
    // Big is 2^32 + 5, whose low 32 bits are 5. With -1 the inflated size is compared by those
    // bits, so 5 and Big both pass. With a size of 5 from the header, Big fails although ISIZE
    // agrees.
    const struct
    {
        const char* Case;
        qint64 USize; // the header's source size, −1 without the sizes subfield
        quint32 ISize;
        qint64 Inflated;
        int Result;
    } rows[] = {
        {"no sizes, above 4 GiB", -1, 5, Big, 0},
        {"no sizes, below 4 GiB", -1, 5, 5, 0},
        {"no sizes, ISIZE off by one", -1, 6, Big, 265},
        {"sizes, above 4 GiB", Big, 5, Big, 0},
        {"sizes, a multiple of 4 GiB less", 5, 5, Big, 265},
        {"sizes, 4 GiB more than inflated", Big, 5, 5, 265},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        QBuffer trailer;
        // No data is inflated; the sizes are simply passed in. The CRC is the same on both sides,
        // so the size alone decides.
        trailer.setData(Le(0xCAFEF00D, 4) + Le(row.ISize, 4));
        trailer.open(QIODevice::ReadOnly);
        QString msg;
        EXPECT_EQ(CheckGzTrailer(&trailer, row.USize, 0xCAFEF00D, row.Inflated, msg), row.Result);
    }

    // The header tells which of the two it is.
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    QString msg;
    ASSERT_EQ(WriteGzHeader(&out, QStringLiteral("a"), 0, -1, msg), 0);
    out.write(Hex("0300"));
    ASSERT_EQ(WriteGzTrailer(&out, 0, 2, 0, msg), 0);
    const QByteArray sizesZero = out.data();
    QByteArray sizesSet = sizesZero;
    // The 16 bytes at offset 16 are the compressed size, 2, and the source size. ISIZE stays 0 and
    // does not match Big, which ReadGzSizes lets pass: comparing them is left to the trailer
    // check.
    sizesSet.replace(16, 16, Le(2, 8) + Le(Big, 8));
    // A source size of 0 in the subfield counts as not stored, the same as a missing subfield,
    // where the size comes from ISIZE.
    const struct
    {
        const char* Case;
        QByteArray Gz;
        bool Stored;
        qint64 USize;
    } headers[] = {
        {"other program", Hex("1f8b0800000000000003") + Hex("0300") + Le(0, 4) + Le(5, 4), false,
         5},
        {"sizes subfield", sizesSet, true, Big},
        {"sizes subfield left at 0", sizesZero, false, 0},
    };
    for (const auto& h : headers) {
        SCOPED_TRACE(h.Case);
        QBuffer in;
        in.setData(h.Gz);
        in.open(QIODevice::ReadOnly);
        int keyMode = 0;
        qint64 cSize = 0, uSize = 0;
        // Starts as the opposite of the expected value, so a call that leaves it alone fails the
        // check.
        bool stored = !h.Stored;
        ASSERT_EQ(ReadGzSizes(&in, keyMode, cSize, uSize, &stored), 0);
        EXPECT_EQ(stored, h.Stored);
        EXPECT_EQ(uSize, h.USize);
    }
}

TEST(GzFormat, EncryptedGzipRoundTrip)
{
    QTemporaryDir tmp;
    const QByteArray data = TextSample() + RandomBytes(70000, 4);
    for (int mode = 1; mode <= 3; ++mode) {
        SCOPED_TRACE(mode);
        TEncryption crypt("secret", mode, 65536);
        const QString path = tmp.filePath(QStringLiteral("x%1.txt.gze").arg(mode));
        const QByteArray gze = WriteFile(path, MakeGz(data, QStringLiteral("x.txt"), 99, &crypt));

        TGzFileInfo info;
        ASSERT_TRUE(GetGzFileInfo(path, info));
        EXPECT_TRUE(info.Encrypted);
        EXPECT_EQ(info.EncMode, mode);
        // 44 is the 38 bytes up to the name plus x.txt with its 0 byte.
        EXPECT_EQ(info.CSize, gze.size() - 44 - 8);
        EXPECT_EQ(info.USize, data.size());
        EXPECT_EQ(info.Filename, QStringLiteral("x.txt"));

        // reader is built with mode 1 for every file, and Gunzip sets the mode found in the
        // header. wrong differs from the password in one capital letter.
        TEncryption reader("secret", 1, 65536), wrong("Secret", 1, 65536);
        QByteArray out;
        EXPECT_EQ(Gunzip(gze, reader, out), orOk);
        EXPECT_EQ(out, data);
        EXPECT_EQ(Gunzip(gze, wrong, out), orError);
        QByteArray flipped = gze;
        // The middle of the file lies within the encrypted stream, so one changed bit has to make
        // the decryption itself fail.
        flipped[gze.size() / 2] = char(flipped[gze.size() / 2] ^ 0x10);
        EXPECT_EQ(Gunzip(flipped, reader, out), orError);
    }
}

TEST(GzFormat, EncryptedFiles)
{
    QTemporaryDir tmp;
    const QByteArray data = RandomBytes(100, 5);
    TEncryption crypt("secret", 3, 4096);
    QBuffer plainStream;
    plainStream.setData(data);
    plainStream.open(QIODevice::ReadOnly);
    QBuffer aes;
    aes.open(QIODevice::WriteOnly);
    ASSERT_EQ(crypt.EncryptStreamEx(&plainStream, &aes, false), orOk);
    const QByteArray stream = aes.data();

    // A last magic byte of 0x5B announces time and attributes, with the stream at 10; 0x5A is mode
    // 3 without them, with the stream at 4. Without the magic the position goes back to 0, so that
    // the whole file counts as stream. Attributes that are not stored read as 0xFFFF. Info needs a
    // known mode as well as a stream, hence false for mode 0 and for a bare header.
    const struct
    {
        const char* Form;
        QByteArray File;
        bool Read;
        int KeyMode;
        qint64 StreamPos;
        quint32 Time;
        quint16 Attr;
        bool Info;
    } rows[] = {
        {"full header", EncFileHeader(3, 1234567, 0x27) + stream, true, 3, 10, 1234567, 0x27, true},
        {"magic alone", "NVE\x5A" + stream, true, 3, 4, 0, 0xFFFF, true},
        {"no header", stream, true, 0, 0, 0, 0xFFFF, false},
        {"key mode 0", "NVE\x42" + stream, true, 0, 4, 0, 0xFFFF, false},
        {"header cut short", Hex("4e56455b010203"), false, 3, -1, 0, 0xFFFF, false},
        {"header without stream", EncFileHeader(3, 1, 2), true, 3, 10, 1, 2, false},
        {"too short for the magic", "NV", true, 0, 0, 0, 0xFFFF, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Form);
        QBuffer in;
        in.setData(row.File);
        in.open(QIODevice::ReadOnly);
        quint8 keyMode = 99;
        TEncFileHeader header;
        ASSERT_EQ(ReadEncFileHeader(&in, keyMode, header), row.Read);
        if (row.Read) {
            EXPECT_EQ(keyMode, row.KeyMode);
            EXPECT_EQ(in.pos(), row.StreamPos);
            EXPECT_EQ(header.UnixTime, row.Time);
            EXPECT_EQ(header.Attr, row.Attr);
        }
        // crypt already has mode 3, so a file whose header names no mode can be decrypted too. The
        // suffix test skips rows without a stream.
        if (row.Read && row.File.endsWith(stream)) {
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            EXPECT_EQ(crypt.DecryptStreamEx(&in, &out, in.size() - in.pos(), false), orOk);
            EXPECT_EQ(out.data(), data);
        }

        const QString path = tmp.filePath(QString::fromLatin1(row.Form) + QStringLiteral(".enc"));
        WriteFile(path, row.File);
        TGzFileInfo info;
        // -7 is no possible size; it must survive a call that returns false.
        info.USize = -7;
        EXPECT_EQ(GetEncFileInfo(path, info), row.Info);
        EXPECT_EQ(info.USize, row.Info ? data.size() : -7);
        if (row.Info) {
            EXPECT_EQ(info.UnixTime, row.Time);
            EXPECT_EQ(info.Attr, row.Attr);
        }
    }

    const QByteArray enc = rows[0].File;
    TEncryption wrong("secreT", 3, 4096);
    QByteArray flipped = enc;
    flipped[60] = char(flipped[60] ^ 1);
    for (const auto& [crypter, file] : {std::pair {&wrong, enc}, std::pair {&crypt, flipped}}) {
        QBuffer in;
        in.setData(file);
        in.open(QIODevice::ReadOnly);
        quint8 keyMode;
        TEncFileHeader header;
        ASSERT_TRUE(ReadEncFileHeader(&in, keyMode, header));
        // No output device is given: a wrong password or a changed bit must be reported also when
        // the data is only checked.
        EXPECT_EQ(crypter->DecryptStreamEx(&in, nullptr, in.size() - in.pos(), false), orError);
    }
}

// A stored name never leads out of the restore folder.
TEST(GzFormat, StoredNamesAreReducedToAFileName)
{
    QTemporaryDir tmp;
    // Backslashes separate folders just as slashes do. The parts . and .. are passed over, so a/..
    // gives a, and /./ gives nothing. If nothing is left, the name of the gzip file without its
    // extension is used; for .gz that would be empty, so it stays whole.
    const struct
    {
        QString Stored;
        QString GzFile;
        QString Component;
        QString Safe;
    } rows[] = {
        {QStringLiteral("../../etc/passwd"), QStringLiteral("p.gz"), QStringLiteral("passwd"),
         QStringLiteral("passwd")},
        {QStringLiteral("a/b/c.txt"), QStringLiteral("c.gz"), QStringLiteral("c.txt"),
         QStringLiteral("c.txt")},
        {QStringLiteral(".."), QStringLiteral("up.txt.gz"), QString(), QStringLiteral("up.txt")},
        {QString(), QStringLiteral("none.txt.gz"), QString(), QStringLiteral("none.txt")},
        {QStringLiteral("dir\\x.txt"), QStringLiteral("x.gz"), QStringLiteral("x.txt"),
         QStringLiteral("x.txt")},
        {QStringLiteral("C:\\Users\\u\\doc.txt"), QStringLiteral("d.gz"), QStringLiteral("doc.txt"),
         QStringLiteral("doc.txt")},
        {QStringLiteral("a/.."), QStringLiteral("a.gz"), QStringLiteral("a"), QStringLiteral("a")},
        {QStringLiteral("/./"), QStringLiteral("root.gze"), QString(), QStringLiteral("root")},
        {QString(), QStringLiteral(".gz"), QString(), QStringLiteral(".gz")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Str(row.Stored));
        EXPECT_EQ(GzNameComponent(row.Stored), row.Component);
        const QString path = tmp.filePath(row.GzFile);
        const QByteArray gz = WriteFile(path, MakeGz("x", row.Stored, 1));
        EXPECT_EQ(ReadHeaderOf(gz).Name, row.Component);
        TGzFileInfo info;
        ASSERT_TRUE(GetGzFileInfo(path, info));
        EXPECT_EQ(info.Filename, row.Safe);
        EXPECT_EQ(SafeGzName(row.Stored, path), row.Safe);
    }
}

// Headers that are cut short or whose lengths lie end with 4 (8 without the magic), never with
// a read past the data; valid unusual headers are read.
TEST(GzFormat, HeaderCases)
{
    // Builds the fixed 10 bytes: magic and method, flags at 3, the time 0x12345678 with the lowest
    // byte first, a 0, and the OS byte at 9.
    const auto gz = [](uchar flags, const QByteArray& rest, uchar os = 0) {
        return Hex("1f8b08") + char(flags) + Hex("7856341200") + char(os) + rest;
    };
    const auto sizes = [](qint64 cSize, qint64 uSize) {
        return Hex("140001001000") + Le(quint64(cSize), 8) + Le(quint64(uSize), 8);
    };
    const QByteArray data = Hex("0300") + Hex("0000000000000000"); // empty stream and trailer
    // The presets describe a bare header with the 2-byte stream 03 00 right behind its 10 bytes.
    // An extra field moves DataPos by 2 plus its length, so 6 bytes give 18. Flags 0x1A mean name,
    // comment and header CRC: 10 + 6 + 2 + 2 = 20. A key-mode subfield with a length other than 2
    // is skipped like a foreign one, and the mode stays 0.
    const struct
    {
        const char* Case;
        QByteArray Bytes;
        int Result;
        int KeyMode = -1;
        qint64 CSize = 2, USize = 0;
        QString Name = {};
        qint64 DataPos = 10;
    } rows[] = {
        {"no extra field", gz(0, data), 0},
        {"two spare bytes in the extra field", gz(4, Hex("0200abcd") + data), 0, -1, 2, 0, {}, 14},
        {"foreign subfield skipped", gz(4, Hex("06005a5a0200eeee") + data), 0, -1, 2, 0, {}, 18},
        {"sizes subfield", gz(4, sizes(2, 9) + data), 0, -1, 2, 9, {}, 32},
        {"ISIZE for a missing size", gz(0, Hex("03000000000005000000")), 0, -1, 2, 5},
        {"encrypted flag without key mode", gz(0x20, data), 0, 0},
        {"key mode of another length is foreign",
         gz(0x24, Hex("07004e560300030000") + data),
         0,
         0,
         2,
         0,
         {},
         19},
        {"key mode", gz(0x24, Hex("06004e5602000300") + data), 0, 3, 2, 0, {}, 18},
        {"name, comment and header CRC", gz(0x1A, QByteArray("n.txt\0c\0\xff\xff", 10) + data), 0,
         -1, 2, 0, QStringLiteral("n.txt"), 20},
        {"UTF-8 name of another system", gz(8, QByteArray("\xc3\xa9\0", 3) + data, 3), 0, -1, 2, 0,
         S(u"é"), 13},
        {"empty stream", {}, 4},
        {"fixed part cut short", gz(0, {}).left(9), 4},
        {"no gzip magic", Hex("1f8c08000000000000000300") + data, 8},
        {"method other than deflate", Hex("1f8b09000000000000000300") + data, 8},
        {"method 0", Hex("1f8b00000000000000000300") + data, 8},
        {"XLEN beyond the file", gz(4, Hex("ff000100") + data), 4},
        {"subfield longer than XLEN", gz(4, Hex("06005a5a0300eeee") + data), 4},
        {"three bytes left in XLEN", gz(4, Hex("03005a5a5a") + data), 4},
        {"name without its 0 byte", gz(8, "n.txt"), 4},
        {"comment without its 0 byte", gz(0x10, "c"), 4},
        {"header CRC cut short", gz(2, Hex("ff")), 4},
        {"no room for the trailer", gz(0, Hex("0300000000")), 4},
        {"compressed size beyond the data", gz(4, sizes(3, 0) + data), 4},
        {"negative compressed size", gz(4, sizes(-2, 0) + data), 4},
        {"negative source size", gz(4, sizes(2, -1) + data), 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        const TGzRead h = ReadHeaderOf(row.Bytes);
        EXPECT_EQ(h.Result, row.Result);
        if (row.Result == 0) {
            EXPECT_EQ(h.KeyMode, row.KeyMode);
            EXPECT_EQ(h.CSize, row.CSize);
            EXPECT_EQ(h.USize, row.USize);
            EXPECT_EQ(h.Name, row.Name);
            EXPECT_EQ(h.DataPos, row.DataPos);
            EXPECT_EQ(h.UnixTime, 0x12345678u);
        }
    }

    // Every cut of a complete file inside its header or trailer fails cleanly.
    TEncryption crypt("pw", 1, 4096);
    const QByteArray full = MakeGz("abc", QStringLiteral("name.txt"), 1, &crypt);
    // A cut inside the stream fails as well, because the compressed size in the header then
    // exceeds what is left. The file has a sizes field, a key mode and a name, so the cuts pass
    // through each of them.
    for (qsizetype n = 0; n < full.size(); ++n) {
        QBuffer in;
        in.setData(full.left(n));
        in.open(QIODevice::ReadOnly);
        int keyMode;
        qint64 cSize, uSize;
        EXPECT_EQ(ReadGzSizes(&in, keyMode, cSize, uSize), 4) << n;
        // The position shows that no length field led the reader past the cut.
        EXPECT_LE(in.pos(), n);
    }
}

namespace {

// A destination whose writes raise, as the workers' file stream does.
class TRaisingDevice : public QIODevice
{
public:
    explicit TRaisingDevice(quint32 code)
        : FCode(code)
    {
        // The device opens itself, since QIODevice::write refuses a closed device and would not
        // reach writeData.
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override { throw EWriteFileStreamError(FCode); }

private:
    quint32 FCode;
};

} // namespace

TEST(GzFormat, WriteFailures)
{
    TExtFileStream full(QStringLiteral("/dev/full"), fmOpenWrite);
    TRaisingDevice diskFull(112), denied(5);
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    // Bytes that are refused give 263. An exception gives 261, except that the header call turns
    // code 112, disk full, into 263; the trailer call does not make that difference.
    const struct
    {
        const char* Device;
        QIODevice* Dest;
        int Header, Trailer;
    } rows[] = {
        {"full file system", &full, 263, 263},
        {"raises disk full", &diskFull, 263, 261},
        {"raises another error", &denied, 261, 261},
        {"refuses the bytes", &readOnly, 263, 263},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Device);
        QString msg;
        EXPECT_EQ(WriteGzHeader(row.Dest, QStringLiteral("n"), 0, 1, msg), row.Header);
        EXPECT_FALSE(msg.isEmpty());
        // Cleared so that the message of the header call cannot pass for one of the trailer call.
        msg.clear();
        EXPECT_EQ(WriteGzTrailer(row.Dest, 0, 0, 0, msg), row.Trailer);
        EXPECT_FALSE(msg.isEmpty());
    }
}

TEST(GzFormat, InfoOfFilesThatAreNoGzip)
{
    QTemporaryDir tmp;
    TGzFileInfo info;
    info.Filename = QStringLiteral("kept");
    const QString text = tmp.filePath(QStringLiteral("text.gz"));
    WriteFile(text, "just some text, no gzip");
    {
        // The time preset for a file without header is now, in UTC seconds as a header's time
        // is, also where local time is not UTC.
        test::TZoneScope zone("Pacific/Kiritimati");
        // This zone is 14 hours ahead of UTC. Local time taken for UTC would lie 50400 seconds
        // beyond the upper bound.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        EXPECT_FALSE(GetGzFileInfo(text, info));
        EXPECT_GE(qint64(info.UnixTime), before);
        EXPECT_LE(qint64(info.UnixTime), QDateTime::currentSecsSinceEpoch());
    }
    EXPECT_EQ(info.Filename, QStringLiteral("kept"));
    EXPECT_EQ(info.Attr, 0xFFFF);
    EXPECT_EQ(info.Count, 1);
    EXPECT_FALSE(GetEncFileInfo(text, info));

    const QString missing = tmp.filePath(QStringLiteral("missing.gz"));
    // A file that does not exist raises, while one with the wrong content only returns false.
    EXPECT_THROW(GetGzFileInfo(missing, info), EExtFileStreamError);
    EXPECT_THROW(GetEncFileInfo(missing, info), EExtFileStreamError);

    // The attributes come from the stored file itself.
    const QString gz = tmp.filePath(QStringLiteral("ro.gz"));
    WriteFile(gz, MakeGz("x", QStringLiteral("x"), 1));
    QFile::setPermissions(gz, QFile::ReadOwner | QFile::ReadGroup);
    ASSERT_TRUE(GetGzFileInfo(gz, info));
    EXPECT_TRUE(info.Attr & faReadOnly);
}

TEST(GzFormat, NamesAndExtensions)
{
    // Case does not matter, and only the last extension of the last path part counts, so
    // dir.gz/file and gz match nothing. Ansi is independent of the extension: ÿ still fits, while
    // Ā and € do not, in line with the euro name that is stored as UTF-8.
    const struct
    {
        const char16_t* Name;
        bool Gz, Gze, Enc, Zip, Ansi;
    } rows[] = {
        {u"backup.GZ", true, false, false, false, true},
        {u"backup.tar.gz", true, false, false, false, true},
        {u"file.gze", false, true, false, false, true},
        {u"file.Enc", false, false, true, false, true},
        {u"archive.ZIP", false, false, false, true, true},
        {u"dir.gz/file", false, false, false, false, true},
        {u"gz", false, false, false, false, true},
        {u"café-ÿ.gz", true, false, false, false, true},
        {u"Ā.gz", true, false, false, false, false},
        {u"€.enc", false, false, true, false, false},
        {u"😀.zip", false, false, false, true, false},
    };
    for (const auto& row : rows) {
        const QString name = S(row.Name);
        SCOPED_TRACE(Str(name));
        EXPECT_EQ(IsGzFile(name), row.Gz);
        EXPECT_EQ(IsGzeFile(name), row.Gze);
        EXPECT_EQ(IsEncFile(name), row.Enc);
        EXPECT_EQ(IsZipFile(name), row.Zip);
        EXPECT_EQ(IsAnsiName(name), row.Ansi);
    }
}
