/*
 * Tests the zip record builders and readers from both sides. Archives are assembled in memory from
 * the builders' records, then handed to python, unzip and 7zz as well as to the readers; archives
 * made by other tools go the opposite way and are compared with python's listing. Expected bytes,
 * forged records and names from other hosts cover what whole archives do not reach. The helpers
 * work in a fixed order: local headers and data first, then the directory, then the end records,
 * because each later record stores offsets and sizes of the earlier ones.
 */
#include "files/ZipFormat.h"

#include "files/AesLib.h"
#include "files/ZStreams.h"

#include "TestUtils.h"
#include "lib/files/TestData.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <zlib.h>

using namespace qv;
using namespace qv::test;

namespace {

// Strips the spaces that group the fields of an expected record. The result is compared with
// toHex(), which gives lower-case digits, so the literals must be lower case too.
QByteArray Hex(const char* spaced)
{
    return QByteArray(spaced).replace(' ', "");
}

// The CRC-32 that zip stores, computed by zlib from the start value 0. Empty data therefore gives
// 0.
quint32 Crc(const QByteArray& data)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

// Unpacks a raw deflate stream, the form in which zip stores deflated data. Negative window bits
// are zlib's way of asking for data without its own header and checksum.
QByteArray Inflate(const QByteArray& data)
{
    QBuffer source;
    // QBuffer ignores setData() while it is open, so the data have to be set before open().
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    TZDecompressionStream z(&source, 0, -15);
    return z.readAll();
}

// Overwrites sizeof(T) bytes at pos in little-endian order, the byte order of zip fields. The
// array does not grow and no bounds are checked: pos + sizeof(T) must not exceed its size. The
// width comes from T, so callers name the type explicitly.
template<typename T> void Put(QByteArray& b, qsizetype pos, T v)
{
    qToLittleEndian(v, b.data() + pos);
}

// Text that repeats after 13 lines, so deflate shrinks it well, while its size and CRC are the
// same in each run.
QByteArray TextData(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += "line " + QByteArray::number(i % 13) + " of a compressible text\n";
    return text;
}

// 2021-06-15 10:20:30 as a DOS date-time.
constexpr quint32 kDosTime = 0x52CF528F;

// One file for BuildParts. Compress is only a wish: SetZipEntryValues picks the method, and an
// empty file is stored even when Compress is true.
struct TItem
{
    QString Name;
    QByteArray Data;
    bool Compress = true;
    bool ForceZip64 = false; // the zip64 local field on a small entry
};

// An archive the way the writers build it: local header with CRC and sizes 0, the data,
// the header completed at the patch offsets; then directory and end records.
struct TParts
{
    // Locals, Centrals and Entries run in step: index i is the same item in all three. Tests patch
    // single elements here before Assemble joins them.
    QList<QByteArray> Locals; // header and data
    QList<QByteArray> Centrals;
    QList<TZipEntryHeader> Entries;
    // Filled in by Assemble; until then it holds default values.
    TZipDirInfo Dir;
};

// Builds the local and central records of the items without joining them, so that a test can
// damage one record first. The offsets assume that the locals are laid end to end from position 0,
// as Assemble does.
TParts BuildParts(const QList<TItem>& items)
{
    TParts p;
    qint64 pos = 0;
    for (const TItem& item : items) {
        TZipEntryHeader e;
        bool utf8 = false;
        e.Name = EncodeZipName(item.Name, utf8);
        if (utf8)
            e.Flags |= zfUtf8Name;
        // The UTF-8 flag is set before this call, which adds its own flags and keeps those of the
        // name.
        SetZipEntryValues(e, zkFile, item.Data.size(), item.Compress, nullptr);
        // Must come before the local header is built: the zip64 field takes 20 bytes there and
        // cannot be patched in afterwards.
        if (item.ForceZip64) {
            e.Zip64 = true;
            e.Version = 45;
        }
        // The upper half 0x52CF is the date: 41 years after 1980, month 6, day 15. The lower half
        // 0x528F is the time: 10 h, 20 min and 15 units of two seconds.
        e.TimeStamp = kDosTime;
        e.ExternalAttr = 0x20;
        e.Offset = pos;
        // The CRC and sizes are still 0 in e at this point. They are patched into the finished
        // bytes below, at the offsets the format module offers for it, which puts those offsets
        // under test as well.
        QByteArray local = BuildZipLocalHeader(e);
        // Follows the method that was chosen, not item.Compress, so the data match the header also
        // for an empty item.
        const QByteArray data = e.Method == zmDeflated ? RawDeflate(item.Data) : item.Data;
        e.Crc = Crc(item.Data);
        e.CSize = data.size();
        e.USize = item.Data.size();
        Put<quint32>(local, ZipLocalCrcOffset, e.Crc);
        if (e.Zip64) {
            // In the zip64 field the unpacked size comes first and the packed size 8 bytes later,
            // the reverse of the 32-bit pair below. The 32-bit fields are left as built, since
            // they hold the marks 0xFFFFFFFF.
            Put<quint64>(local, ZipLocalZip64Offset(int(e.Name.size())), quint64(e.USize));
            Put<quint64>(local, ZipLocalZip64Offset(int(e.Name.size())) + 8, quint64(e.CSize));
        } else {
            Put<quint32>(local, ZipLocalSizesOffset, quint32(e.CSize));
            Put<quint32>(local, ZipLocalSizesOffset + 4, quint32(e.USize));
        }
        local += data;
        // Header and data together give the next entry's offset: after a first local of 50 bytes
        // the second entry begins at 50.
        pos += local.size();
        p.Locals << local;
        p.Entries << e;
    }
    // Central headers are built from the completed entries, so they need no patching: CRC, sizes
    // and offset are final by now.
    for (const TZipEntryHeader& e : p.Entries)
        p.Centrals << BuildZipCentralHeader(e);
    return p;
}

// The zip64 end record and locator of the directory Dir describes, beginning at At, and the
// end record that marks them (with a comment of CommentLength bytes to follow).
QByteArray MarkedZip64End(const TZipDirInfo& dir, qint64 at, quint16 commentLength = 0)
{
    // The tail built here is 56 + 20 + 22 = 98 bytes plus the comment: zip64 end record, locator,
    // end record. The patches in DamagedRecordsEndWithTheirCode count back from the archive's end
    // by these lengths.
    TZip64EndRecord z;
    z.DiskEntries = z.TotalEntries = quint64(dir.EntryCount);
    z.DirSize = quint64(dir.DirSize);
    z.DirOffset = quint64(dir.DirOffset);
    TZip64Locator l;
    // The locator holds the position of the zip64 end record, so At must be the place where the
    // returned bytes are appended.
    l.Offset = quint64(at);
    TZipEndRecord e;
    // 0xFFFF in the disk fields and 0xFFFFFFFF in the directory offset are the marks that send a
    // reader to the zip64 record. Counts and directory size keep their real values, so they must
    // fit 16 and 32 bits.
    e.ThisDisk = e.DirDisk = 0xFFFF;
    e.DiskEntries = e.TotalEntries = quint16(dir.EntryCount);
    e.DirSize = quint32(dir.DirSize);
    e.DirOffset = 0xFFFFFFFF;
    e.CommentLength = commentLength;
    return BuildZip64EndRecord(z) + BuildZip64Locator(l) + BuildZipEndRecord(e);
}

// Zip64End writes the zip64 records whatever the sizes, with the end record's marks.
QByteArray Assemble(TParts& p, bool zip64End = false)
{
    QByteArray out;
    for (const QByteArray& l : p.Locals)
        out += l;
    // Starts from an empty description, so the same parts can be assembled more than once, as
    // EntryCountAndSpanSignature does with and without zip64 records.
    p.Dir = TZipDirInfo();
    p.Dir.DirOffset = out.size();
    for (const QByteArray& c : p.Centrals)
        out += c;
    // Everything after the locals is directory, so the difference gives its size. It is measured
    // from the records as they are now, after a test may have lengthened or shortened them.
    p.Dir.DirSize = out.size() - p.Dir.DirOffset;
    p.Dir.EntryCount = p.Dir.DiskEntries = p.Centrals.size();
    // The end of the directory is also where the end records begin; the zip64 locator points
    // there.
    p.Dir.EndOffset = out.size();
    // BuildZipEndRecords decides from the values whether zip64 records are needed, and writes only
    // the 22-byte end record for a small archive.
    if (!zip64End)
        return out + BuildZipEndRecords(p.Dir);
    return out + MarkedZip64End(p.Dir, out.size());
}

// Writes data below the temporary folder and returns the full path. Folders within the name must
// exist already. The file is closed on return, so another program can read all of it at once.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot stand in a function that returns one.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return path;
}

// What the readers make of a whole archive: the directory, every central entry and every
// local header, as the archive reader walks them.
struct TReadBack
{
    int Code = 0; // first failure; −1: a local header was refused
    TZipDirInfo Dir;
    QList<TZipEntryHeader> Entries;
    QList<TZipFileInfo> Locals;
};

// Reads in three steps: end records, directory, local headers. It stops at the first failure,
// leaving the lists as far as they were filled, so callers check Code before they index them. A
// fault in the directory is reported ahead of one in a local header.
TReadBack ReadBack(const QByteArray& archive)
{
    TReadBack r;
    QBuffer b;
    b.setData(archive);
    b.open(QIODevice::ReadOnly);
    if ((r.Code = ReadZipDirInfo(&b, r.Dir)) != 0)
        return r;
    b.seek(r.Dir.DirOffset);
    // The records are read one after another without seeking. This works only if each read ends
    // exactly behind its record, extra fields and comment included; one byte off and the next
    // signature does not match.
    for (qint64 i = 0; i < r.Dir.EntryCount; ++i) {
        TZipEntryHeader e;
        if ((r.Code = ReadZipCentralHeader(&b, e)) != 0)
            return r;
        r.Entries << e;
    }
    // A second pass, because seeking to the local headers would lose the place in the directory.
    for (const TZipEntryHeader& e : r.Entries) {
        TZipFileInfo info;
        if (!b.seek(e.Offset) || !ReadZipLocalHeader(&b, info)) {
            // ReadZipLocalHeader gives only true or false, so −1 stands for its refusal and stays
            // apart from the rc codes.
            r.Code = -1;
            return r;
        }
        r.Locals << info;
    }
    return r;
}

// Python's view of an archive: name, sizes, CRC, flags, method, offset, time, attributes.
QJsonArray PythonList(const QString& path)
{
    // testzip() reads each entry and checks its CRC, so the list is printed only for an archive
    // whose contents python can unpack. The callers index the columns by number, 0 for the name up
    // to 8 for the external attributes.
    const char* script
        = "import sys, json, zipfile\n"
          "z = zipfile.ZipFile(sys.argv[1])\n"
          "assert z.testzip() is None\n"
          "print(json.dumps([[i.filename, i.file_size, i.compress_size, i.CRC, i.flag_bits,\n"
          "  i.compress_type, i.header_offset, list(i.date_time), i.external_attr]\n"
          "  for i in z.infolist()]))\n";
    // If the script fails before it prints, there is no JSON to parse and the array is empty. The
    // callers notice by comparing its size with the number of entries.
    return QJsonDocument::fromJson(
               RunTool(Python, {QStringLiteral("-c"), QString::fromLatin1(script), path}))
        .array();
}

} // namespace

// Compares the builders' output byte by byte with hex written out by field. A reader and a writer
// that share one mistake would still agree with each other; this comparison would show it.
TEST(ZipFormatTest, ByteLayouts)
{
    // Version and method are left at their defaults, and the expected bytes pin these down:
    // version 2 and method 8.
    const TPKExtraEncField aes {.Mode = 3};
    const TZipEntryHeader plain {.Flags = zfDeflated,
                                 .Method = zmDeflated,
                                 .TimeStamp = 0x5A2B1C3D,
                                 .Crc = 0x11223344,
                                 .CSize = 0x10,
                                 .USize = 0x20,
                                 .Name = "a"};
    // Zip64 local field, AE-2 field (an AE-2 entry stores no CRC) and encrypted name.
    const TZipEntryHeader sealed {.Version = 51,
                                  .Flags = zfEncrypted | zfEncryptedName,
                                  .Method = zmAes,
                                  .Crc = 0x55,
                                  .Name = ZipNumberName(1),
                                  .Aes = TPKExtraEncField(),
                                  .NameRecord = "XY",
                                  .Zip64 = true};
    // A central entry with two values above 4 GiB.
    const TZipEntryHeader big {.Version = 45,
                               .TimeStamp = 0x00210000,
                               .Crc = 0xDEADBEEF,
                               .CSize = 5,
                               .USize = 0x100000000,
                               .Name = "b",
                               .DiskStart = 3,
                               .ExternalAttr = 0x20,
                               .Offset = 0x200000000};
    // The same kind of entry for the directory. Its extra block is 11 bytes of AES field plus 6 of
    // name field, 0x11 in the record. The CRC 0x55 taken over from sealed must come out as 0, as
    // the AES field is of version 2.
    TZipEntryHeader ae2 = sealed;
    ae2.Zip64 = false;
    ae2.Name = "c";
    ae2.Aes = TPKExtraEncField {.Mode = 3, .Method = zmStored};
    ae2.NameRecord = "QR";
    ae2.Offset = 0x1234;

    // The values agree with each other: the directory begins at 0x100, is 0x5C long and so ends at
    // 0x15C. No zip64 records are expected.
    const TZipDirInfo single {
        .DiskEntries = 2, .EntryCount = 2, .DirSize = 0x5C, .DirOffset = 0x100, .EndOffset = 0x15C};
    // The directory begins at 0x40 in part 1 and ends at 0x50 in part 2. Offsets count within a
    // part, so DirOffset + DirSize is not EndOffset here.
    const TZipDirInfo split {.LastDisk = 2,
                             .DirDisk = 1,
                             .DiskEntries = 1,
                             .EntryCount = 3,
                             .DirSize = 0x90,
                             .DirOffset = 0x40,
                             .EndOffset = 0x50};
    // 65535 is 0xFFFF, the mark itself, so this count already needs zip64 records although every
    // other value is small.
    const TZipDirInfo many {.DiskEntries = 65535,
                            .EntryCount = 65535,
                            .DirSize = 0x300000,
                            .DirOffset = 0x1000,
                            .EndOffset = 0x301000};
    // Used twice: as a single-file archive the disk fields of the end record stay 0, otherwise
    // they are marked with 0xFFFF. For the second case only the last 22 bytes are compared.
    const TZipDirInfo huge {.DiskEntries = 1,
                            .EntryCount = 1,
                            .DirSize = 0x50,
                            .DirOffset = 0x100000010,
                            .EndOffset = 0x100000060};
    // The end of the last part is small, but the directory's offset needs zip64.
    const TZipDirInfo farDir {.LastDisk = 1,
                              .DiskEntries = 1,
                              .EntryCount = 2,
                              .DirSize = 0x80,
                              .DirOffset = 0x100000000,
                              .EndOffset = 0x40};

    const struct
    {
        const char* what;
        QByteArray bytes;
        QByteArray hex;
    } cases[] = {
        {"AES field", BuildZipAesField(aes), Hex("0199 0700 0200 4145 03 0800")},
        {"local header", BuildZipLocalHeader(plain),
         Hex("504b0304 1400 0200 0800 3d1c2b5a 44332211 10000000 20000000 0100 0000 61")},
        {"local header: zip64, AES, encrypted name", BuildZipLocalHeader(sealed),
         Hex("504b0304 3300 0101 6300 00000000 00000000 ffffffff ffffffff 0800 2500"
             " 3030303030303031"
             " 0100 1000 0000000000000000 0000000000000000"
             " 0199 0700 0200 4145 01 0800"
             " 0999 0200 5859")},
        {"central entry: zip64 values above 4 GiB only", BuildZipCentralHeader(big),
         Hex("504b0102 2d00 2d00 0000 0000 00002100 efbeadde 05000000 ffffffff 0100 1400"
             " 0000 0300 0000 20000000 ffffffff 62"
             " 0100 1000 0000000001000000 0000000002000000")},
        {"central entry: AE-2 without CRC, encrypted name", BuildZipCentralHeader(ae2),
         Hex("504b0102 3300 3300 0101 6300 00000000 00000000 00000000 00000000 0100 1100"
             " 0000 0000 0000 00000000 34120000 63"
             " 0199 0700 0200 4145 03 0000"
             " 0999 0200 5152")},
        {"end record", BuildZipEndRecords(single),
         Hex("504b0506 0000 0000 0200 0200 5c000000 00010000 0000")},
        {"end record of a split archive", BuildZipEndRecords(split),
         Hex("504b0506 0200 0100 0100 0300 90000000 40000000 0000")},
        {"65535 entries", BuildZipEndRecords(many),
         Hex("504b0606 2c00000000000000 2d00 2d00 00000000 00000000 ffff000000000000"
             " ffff000000000000 0000300000000000 0010000000000000"
             " 504b0607 00000000 0010300000000000 01000000"
             " 504b0506 ffff ffff ffff ffff 00003000 ffffffff 0000")},
        {"single-file archive past 4 GiB", BuildZipEndRecords(huge, true),
         Hex("504b0606 2c00000000000000 2d00 2d00 00000000 00000000 0100000000000000"
             " 0100000000000000 5000000000000000 1000000001000000"
             " 504b0607 00000000 6000000001000000 01000000"
             " 504b0506 0000 0000 0100 0100 50000000 ffffffff 0000")},
        {"archive past 4 GiB", BuildZipEndRecords(huge).right(ZipEndRecordSize),
         Hex("504b0506 ffff ffff 0100 0100 50000000 ffffffff 0000")},
        {"directory past 4 GiB in an earlier part", BuildZipEndRecords(farDir),
         Hex("504b0606 2c00000000000000 2d00 2d00 01000000 00000000 0100000000000000"
             " 0200000000000000 8000000000000000 0000000001000000"
             " 504b0607 01000000 4000000000000000 02000000"
             " 504b0506 ffff ffff 0100 0200 80000000 ffffffff 0000")},
        {"spanning signature", BuildZipSpanSignature(), Hex("504b0708")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bytes.toHex(), c.hex) << c.what;
}

// Checks what SetZipEntryValues derives from kind, size, compression wish and encryption. The
// table sits on the limits: 0xFF000000 bytes still go without zip64 and one byte more brings it,
// 16 MiB before the 32-bit fields are full, which leaves room for data that grow when packed.
TEST(ZipFormatTest, EntryValuesByKind)
{
    // Only the mode is taken over from the archive's settings. Version and method are set for each
    // entry: version 2, without CRC, below 20 bytes and version 1 from 20 bytes on.
    TPKExtraEncField archiveAes;
    archiveAes.Mode = 3;
    const TPKExtraEncField* none = nullptr;
    const struct
    {
        // An encrypted file is deflated even where compress is false, unless it is empty. A folder
        // gets an AES field only if its name is encrypted, and a stream entry ignores the
        // encryption settings altogether.
        TZipEntryKind kind;
        qint64 size;
        bool compress;
        const TPKExtraEncField* aes;
        quint16 nameFlags; // set before, kept
        quint16 version, flags, method;
        bool zip64;
        int aesVersion; // 0: no AES field
        quint16 aesMethod;
    } cases[] = {
        {zkFile, 1000, true, none, 0, 20, 0x0002, 8, false, 0, 0},
        {zkFile, 1000, false, none, zfUtf8Name, 20, 0x0800, 0, false, 0, 0},
        {zkFile, 0, true, none, 0, 20, 0, 0, false, 0, 0},
        {zkFile, 0xFF000000, true, none, 0, 20, 0x0002, 8, false, 0, 0},
        {zkFile, 0xFF000001, true, none, 0, 45, 0x0002, 8, true, 0, 0},
        {zkFile, 0xFF000001, false, none, 0, 45, 0, 0, true, 0, 0},
        {zkFile, 19, true, &archiveAes, 0, 51, 0x0001, 99, false, 2, 8},
        {zkFile, 20, false, &archiveAes, zfUtf8Name, 51, 0x0801, 99, false, 1, 8},
        {zkFile, 0, true, &archiveAes, 0, 51, 0x0001, 99, false, 2, 0},
        {zkFile, 0xFF000001, true, &archiveAes, 0, 51, 0x0001, 99, true, 1, 8},
        {zkDirectory, 0, true, none, 0, 20, 0, 0, false, 0, 0},
        {zkDirectory, 0, true, &archiveAes, 0, 51, 0, 0, false, 0, 0},
        {zkDirectory, 0, true, &archiveAes, zfEncryptedName, 51, 0x0100, 0, false, 2, 0},
        {zkStream, 100, true, &archiveAes, 0, 20, 0x0002, 8, false, 0, 0},
        {zkStream, 0, true, none, 0, 20, 0, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        TZipEntryHeader e;
        // Stands for the flags that EncodeZipName and the name encryption bring; the call below
        // has to add to them and not replace them.
        e.Flags = c.nameFlags;
        SetZipEntryValues(e, c.kind, c.size, c.compress, c.aes);
        const std::string what
            = std::to_string(c.kind) + "/" + std::to_string(c.size) + (c.aes ? " encrypted" : "");
        EXPECT_EQ(e.Version, c.version) << what;
        EXPECT_EQ(e.Flags, c.flags) << what;
        EXPECT_EQ(e.Method, c.method) << what;
        EXPECT_EQ(e.Zip64, c.zip64) << what;
        // ASSERT, so that the block below is not entered with a field the table does not expect.
        ASSERT_EQ(e.Aes.has_value(), c.aesVersion != 0) << what;
        if (e.Aes) {
            EXPECT_EQ(e.Aes->Version, c.aesVersion) << what;
            EXPECT_EQ(e.Aes->Method, c.aesMethod) << what;
            EXPECT_EQ(e.Aes->Mode, 3) << what;
            // The CRC is kept for version 1 only; for version 2 the authentication code takes its
            // place.
            EXPECT_EQ(ZipStoresCrc(e), c.aesVersion == 1) << what;
        }
    }
}

TEST(ZipFormatTest, RecordsReadBackAsWritten)
{
    // A zip64 field with a size of exactly the mark (carried in it as well) and an offset.
    const TZipEntryHeader a {.Version = 51,
                             .Flags = zfEncrypted | zfEncryptedName | zfUtf8Name,
                             .Method = zmAes,
                             .TimeStamp = kDosTime,
                             .Crc = 0xCAFEF00D,
                             .CSize = 0x1FFFFFFFF,
                             .USize = 0xFFFFFFFF,
                             .Name = ZipNumberName(12),
                             .Aes = TPKExtraEncField {.Version = 1, .Mode = 2},
                             .NameRecord = QByteArray(60, 'n'),
                             .DiskStart = 4,
                             .ExternalAttr = 0x21,
                             .Offset = 77};
    // The counterpart of a: no extra data but the zip64 field, which is needed for the offset
    // alone.
    const TZipEntryHeader b {
        .Crc = 9, .CSize = 12, .USize = 34, .Name = "Docs/a.txt", .Offset = 0x300000000};

    for (const TZipEntryHeader& e : {a, b}) {
        QBuffer buf;
        // The bytes behind the record show that the reader stops at its end and takes nothing of
        // what follows.
        buf.setData(BuildZipCentralHeader(e) + "next");
        buf.open(QIODevice::ReadOnly);
        TZipEntryHeader r;
        ASSERT_EQ(ReadZipCentralHeader(&buf, r), 0) << e.Name.toStdString();
        // Holds because the record begins at position 0; RecordLength covers the fixed part, the
        // name and the extra block.
        EXPECT_EQ(buf.pos(), r.RecordLength);
        EXPECT_EQ(buf.read(4), "next");
        EXPECT_EQ(r.Version, e.Version);
        EXPECT_EQ(r.Flags, e.Flags);
        EXPECT_EQ(r.Method, e.Method);
        EXPECT_EQ(r.TimeStamp, e.TimeStamp);
        EXPECT_EQ(r.Crc, e.Crc);
        EXPECT_EQ(r.CSize, e.CSize);
        EXPECT_EQ(r.USize, e.USize);
        EXPECT_EQ(r.Offset, e.Offset);
        EXPECT_EQ(r.DiskStart, e.DiskStart);
        EXPECT_EQ(r.ExternalAttr, e.ExternalAttr);
        EXPECT_EQ(r.Name, e.Name);
        EXPECT_EQ(r.NameRecord, e.NameRecord);
        ASSERT_EQ(r.Aes.has_value(), e.Aes.has_value());
        if (e.Aes) {
            EXPECT_EQ(r.Aes->Version, e.Aes->Version);
            // The letters "AE" read as a little-endian number: 0x41 is the low byte and 0x45 the
            // high one.
            EXPECT_EQ(r.Aes->Vendor, 0x4541);
            EXPECT_EQ(r.Aes->Mode, e.Aes->Mode);
            EXPECT_EQ(r.Aes->Method, e.Aes->Method);
        }
    }

    // A local header: zip64 sizes, the AES strength as key mode, stream left at the data.
    TZipEntryHeader l = a;
    // Makes the builder reserve the zip64 field, so that the two sizes can be put in below. The
    // local header does not derive this from the sizes.
    l.Zip64 = true;
    // UTF-8 to match zfUtf8Name, which l takes over from a. The name has 8 characters but 9 bytes,
    // and the zip64 offset below counts the stored bytes.
    l.Name = S(u"Müller/x").toUtf8();
    QByteArray local = BuildZipLocalHeader(l);
    Put<quint64>(local, ZipLocalZip64Offset(int(l.Name.size())), 0x123456789);
    Put<quint64>(local, ZipLocalZip64Offset(int(l.Name.size())) + 8, 0x23456789A);
    QBuffer buf;
    buf.setData(local + "DATA");
    buf.open(QIODevice::ReadOnly);
    TZipFileInfo info;
    ASSERT_TRUE(ReadZipLocalHeader(&buf, info));
    EXPECT_EQ(buf.read(4), "DATA");
    EXPECT_EQ(info.Filename, S(u"Müller/x"));
    EXPECT_EQ(info.Flag, l.Flags);
    EXPECT_EQ(info.Method, zmAes);
    EXPECT_EQ(info.TimeStamp, kDosTime);
    // The CRC survives because a's AES field is of version 1; with version 2 the header would hold
    // 0.
    EXPECT_EQ(info.Crc, l.Crc);
    EXPECT_EQ(info.USize, 0x123456789);
    EXPECT_EQ(info.CSize, 0x23456789A);
    EXPECT_EQ(info.KeyMode, 2);
}

// Follows names in both directions. Writing prefers the OEM bytes and turns to UTF-8 with its flag
// when a character does not fit; "§" is such a case, although the OEM byte 0x15 is read as "§".
TEST(ZipFormatTest, Names)
{
    const struct
    {
        QString name;
        QByteArray stored;
        bool utf8;
    } encoded[] = {
        {QStringLiteral("Docs/a.txt"), "Docs/a.txt", false},
        {S(u"Müller/Ärger ½.txt"), "M\x81ller/\x8Erger \xAB.txt", false},
        {S(u"§ 3.txt"), "\xC2\xA7 3.txt", true},
        {S(u"日本.txt"), "\xE6\x97\xA5\xE6\x9C\xAC.txt", true},
    };
    for (const auto& c : encoded) {
        // Starts with the wrong value, so the check fails if EncodeZipName leaves the variable
        // untouched in either case.
        bool utf8 = !c.utf8;
        EXPECT_EQ(EncodeZipName(c.name, utf8), c.stored) << Str(c.name);
        EXPECT_EQ(utf8, c.utf8) << Str(c.name);
        EXPECT_EQ(DecodeZipName(c.stored, c.utf8), c.name) << Str(c.name);
    }
    // Stream names are OEM whatever they hold.
    EXPECT_EQ(EncodeZipOemName(S(u"日本 á ü")), QByteArray("?? \x20 \x81"));

    // Both functions turn "\" into "/". The listed name also loses a drive and a leading slash, so
    // "C:\Data\a.txt" becomes "Data/a.txt". Parts with ".." stay, so a listed name may still lead
    // out of a folder it is joined to.
    const struct
    {
        QByteArray stored;
        bool utf8;
        QString decoded, listed;
    } decoded[] = {
        {"Docs\\Sub\\a.txt", false, "Docs/Sub/a.txt", "Docs/Sub/a.txt"},
        {"C:\\Data\\a.txt", false, "C:/Data/a.txt", "Data/a.txt"},
        {"/etc/passwd", false, "/etc/passwd", "etc/passwd"},
        {"../../.bashrc", false, "../../.bashrc", "../../.bashrc"},
        {"a\\..\\..\\b", true, "a/../../b", "a/../../b"},
        {"x..y/..z", false, "x..y/..z", "x..y/..z"},
        {"Empty dir/", false, "Empty dir/", "Empty dir/"},
        {"\x15 \x14 \xE1", false, S(u"§ ¶ ß"), S(u"§ ¶ ß")},
        {"\xE6\x97\xA5", true, S(u"日"), S(u"日")},
    };
    for (const auto& c : decoded) {
        EXPECT_EQ(DecodeZipName(c.stored, c.utf8), c.decoded) << c.stored.toStdString();
        EXPECT_EQ(ZipListName(c.stored, c.utf8), c.listed) << c.stored.toStdString();
    }
}

TEST(ZipFormatTest, EncryptedNames)
{
    // Eight upper-case hex digits with leading zeros. Such a number stands in the plain name field
    // while the real name is kept encrypted.
    EXPECT_EQ(ZipNumberName(3), "00000003");
    EXPECT_EQ(ZipNumberName(0xABCDEF12), "ABCDEF12");

    // Length, name, and filler up to 33 bytes below 32 name bytes.
    for (const int length : {0, 1, 30, 31, 32, 200}) {
        const QByteArray name(length, 'n');
        const QByteArray plain = BuildZipNameRecord(name);
        // Two length bytes plus the name, padded to 33: lengths 0 to 30 get filler, 31 gives
        // exactly 33 without any, and 32 gives 34.
        EXPECT_EQ(plain.size(), std::max(33, 2 + length)) << length;
        EXPECT_EQ(qFromLittleEndian<quint16>(plain.constData()), length);
        EXPECT_EQ(plain.mid(2, length), name);
        // For names of 31 bytes and more nothing is left behind the name, and the loop does not
        // run.
        for (const char f : plain.mid(2 + length))
            EXPECT_TRUE(uchar(f) >= 33 && uchar(f) <= 96) << length;
        QByteArray back;
        EXPECT_TRUE(ParseZipNameRecord(plain, back));
        EXPECT_EQ(back, name);
    }
    QByteArray back;
    // The record claims 5 name bytes but has 4. The size 6 is passed because the text holds a zero
    // byte, and the literal is split because "\x00abcd" would be read as one long hex escape.
    EXPECT_FALSE(ParseZipNameRecord(QByteArray("\x05\x00"
                                               "abcd",
                                               6),
                                    back));
    // One byte is too short even for the length field.
    EXPECT_FALSE(ParseZipNameRecord("\x01", back));

    // The field's data: salt, verifier, the encrypted record, authentication code.
    const QByteArray name = EncodeZipOemName(S(u"Geheim/Bericht ü.txt"));
    TEncryption enc(PasswordBytes(QStringLiteral("pass word")), 3, 4096);
    QByteArray field;
    ASSERT_TRUE(EncryptZipName(enc, name, field));
    // The name has 20 OEM bytes, so its record is padded to 33: 16 + 2 + 33 + 10 = 61 bytes in
    // all. The size of the field thus tells nothing about names of up to 31 bytes.
    EXPECT_EQ(field.size(), 16 + 2 + 33 + 10);
    EXPECT_FALSE(field.contains(name));
    QByteArray other;
    ASSERT_TRUE(EncryptZipName(enc, name, other));
    EXPECT_NE(field, other); // fresh salt and filler

    TEncryption right(PasswordBytes(QStringLiteral("pass word")), 3, 4096);
    QByteArray plainName;
    ASSERT_TRUE(DecryptZipName(right, field, plainName));
    EXPECT_EQ(plainName, name);
    TEncryption wrong(PasswordBytes(QStringLiteral("pass wort")), 3, 4096);
    EXPECT_FALSE(DecryptZipName(wrong, field, plainName));
    QByteArray damaged = field;
    // Bytes 0 to 15 are the salt and 16 to 17 the verifier, so byte 20 lies in the encrypted
    // record. The password still matches its verifier, and it is the authentication code that has
    // to show the change.
    damaged[20] = char(damaged[20] ^ 1);
    EXPECT_FALSE(DecryptZipName(right, damaged, plainName));
    // 20 bytes are fewer than the 28 that salt, verifier and authentication code take by
    // themselves.
    EXPECT_FALSE(DecryptZipName(right, field.left(20), plainName));
}

// Archives built from our records, checked by three independent readers.
TEST(ZipFormatTest, OurArchivesPassIndependentReaders)
{
    // Each item stands for one path through the builders: stored, deflated, zip64 local field,
    // UTF-8 name, OEM name and an empty file. The checks on Entries[1] and Entries[2] below depend
    // on this order.
    const QList<TItem> items = {
        {QStringLiteral("stored.txt"), "plain stored bytes\n", false},
        {QStringLiteral("Docs/deflated.txt"), TextData(400)},
        {QStringLiteral("big/zip64.bin"), RandomBytes(3000, 7), true, true},
        {S(u"日本/naïve €.txt"), "utf-8 name\n"},
        {S(u"Müller/Ärger ½.txt"), "cp437 name\n"},
        {QStringLiteral("empty.txt"), QByteArray()},
    };
    TParts parts = BuildParts(items);
    const QByteArray archive = Assemble(parts);
    QTemporaryDir dir;
    const QString path = WriteFile(dir, QStringLiteral("ours.zip"), archive);

    const QJsonArray list = PythonList(path);
    // ASSERT, because the loop below indexes the list by item. An empty list also means that
    // python refused the archive.
    ASSERT_EQ(list.size(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        const QJsonArray v = list[i].toArray();
        const TZipEntryHeader& e = parts.Entries[i];
        EXPECT_EQ(v[0].toString(), items[i].Name);
        EXPECT_EQ(v[1].toInteger(), items[i].Data.size());
        EXPECT_EQ(v[2].toInteger(), e.CSize);
        EXPECT_EQ(v[3].toInteger(), Crc(items[i].Data));
        EXPECT_EQ(v[4].toInt(), e.Flags);
        EXPECT_EQ(v[5].toInt(), e.Method);
        EXPECT_EQ(v[6].toInteger(), e.Offset);
        EXPECT_EQ(v[7].toArray(), QJsonArray({2021, 6, 15, 10, 20, 30}));
    }
    // Guards the test itself: these make sure that the archive really held a deflated entry and
    // one with the zip64 version, 45.
    EXPECT_EQ(parts.Entries[1].Method, zmDeflated);
    EXPECT_EQ(parts.Entries[2].Version, 45);

    // Programs started from here on inherit this. It is not reset, so it also holds for tests that
    // run later in the same process.
    qputenv("LC_ALL", "C.UTF-8");
    EXPECT_TRUE(RunTool(QStringLiteral("unzip"), {QStringLiteral("-t"), path})
                    .contains("No errors detected"));
    // unzip turns the names of entries made on DOS hosts from OEM into Latin-1, also those
    // flagged as UTF-8, so only its reading of OEM names tells something.
    const QString names
        = QString::fromLatin1(RunTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), path}));
    // 7zz shows the stored bytes of names that are not UTF-8.
    const QByteArray sevenZip
        = RunTool(QStringLiteral("7zz"), {QStringLiteral("l"), QStringLiteral("-slt"), path});
    for (int i = 0; i < items.size(); ++i) {
        const TZipEntryHeader& e = parts.Entries[i];
        if (!(e.Flags & zfUtf8Name)) {
            // The line end is part of the search, so a name that merely begins like this one does
            // not count.
            EXPECT_TRUE(names.contains(items[i].Name + u'\n')) << Str(items[i].Name);
        }
        // The stored bytes are searched, not items[i].Name: for the OEM name they are "\x81" and
        // the like, which the UTF-8 form would miss.
        EXPECT_TRUE(sevenZip.contains("Path = " + e.Name + '\n')) << Str(items[i].Name);
    }
    EXPECT_TRUE(
        RunTool(QStringLiteral("7zz"), {QStringLiteral("t"), path}).contains("Everything is Ok"));

    const TReadBack r = ReadBack(archive);
    ASSERT_EQ(r.Code, 0);
    ASSERT_EQ(r.Locals.size(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        // The overload that takes only the name and the flag, with no host system to consider.
        EXPECT_EQ(ZipListName(r.Entries[i].Name, r.Entries[i].Flags & zfUtf8Name), items[i].Name);
        EXPECT_EQ(r.Locals[i].Filename, items[i].Name);
        EXPECT_EQ(r.Locals[i].CSize, parts.Entries[i].CSize);
        EXPECT_EQ(r.Locals[i].USize, items[i].Data.size());
        EXPECT_EQ(r.Locals[i].Crc, Crc(items[i].Data));
    }
}

// 65535 entries bring the zip64 end record and locator.
TEST(ZipFormatTest, Zip64EndRecordsPassIndependentReaders)
{
    QList<TItem> items;
    // Stored single digits keep the archive small. The names run from "0" to "65534", so the last
    // one differs from the count by one.
    for (int i = 0; i < 65535; ++i)
        items << TItem {QString::number(i), QByteArray::number(i % 10), false};
    TParts parts = BuildParts(items);
    const QByteArray archive = Assemble(parts);
    // Has to follow Assemble, which fills in Dir. It confirms that the count alone brings the
    // zip64 records, since every size and offset here is small.
    ASSERT_TRUE(ZipNeedsZip64End(parts.Dir));
    QTemporaryDir dir;
    const QString path = WriteFile(dir, QStringLiteral("many.zip"), archive);

    const char* script = "import sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1])\n"
                         "assert z.testzip() is None\n"
                         "l = z.infolist()\n"
                         "print(len(l), l[-1].filename, l[-1].header_offset)\n";
    // The last entry's offset is checked as well: python would arrive at another one if the
    // directory's position or size in the end records were wrong.
    EXPECT_EQ(RunTool(Python, {QStringLiteral("-c"), QString::fromLatin1(script), path}),
              "65535 65534 " + QByteArray::number(parts.Entries.last().Offset) + "\n");
    EXPECT_TRUE(RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), path})
                    .contains("No errors detected"));
    EXPECT_TRUE(
        RunTool(QStringLiteral("7zz"), {QStringLiteral("t"), path}).contains("Files: 65535"));

    QBuffer b;
    b.setData(archive);
    b.open(QIODevice::ReadOnly);
    TZipDirInfo info;
    ASSERT_EQ(ReadZipDirInfo(&b, info), 0);
    EXPECT_TRUE(info.Zip64);
    EXPECT_EQ(info.EntryCount, 65535);
    EXPECT_EQ(info.DirOffset, parts.Dir.DirOffset);
    EXPECT_EQ(info.EndOffset, parts.Dir.EndOffset);
    EXPECT_EQ(ZipEntryCount(&b), 65535);
    // The count leaves the stream at the start, ready for reading the archive from its beginning.
    EXPECT_EQ(b.pos(), 0);
}

namespace {

// Each entry of a python listing against what our readers read from the same archive.
void ExpectSameEntries(const TReadBack& r, const QJsonArray& list, const QByteArray& archive)
{
    // An ASSERT leaves only this function; the calling test goes on and is marked as failed.
    // r.Locals must be as long as r.Entries, which ReadBack ensures when its code is 0.
    ASSERT_EQ(r.Entries.size(), list.size());
    for (int i = 0; i < list.size(); ++i) {
        const QJsonArray v = list[i].toArray();
        const TZipEntryHeader& e = r.Entries[i];
        const QString name = v[0].toString();
        // The overload for a whole entry, which can also consider the host system and a
        // Unicode-path field.
        EXPECT_EQ(ZipListName(e), name);
        EXPECT_EQ(e.USize, v[1].toInteger()) << Str(name);
        EXPECT_EQ(e.CSize, v[2].toInteger()) << Str(name);
        EXPECT_EQ(e.Crc, v[3].toInteger()) << Str(name);
        EXPECT_EQ(e.Flags, v[4].toInt()) << Str(name);
        EXPECT_EQ(e.Method, v[5].toInt()) << Str(name);
        EXPECT_EQ(e.Offset, v[6].toInteger()) << Str(name);
        EXPECT_EQ(e.ExternalAttr, quint32(v[8].toInteger())) << Str(name);
        EXPECT_EQ(r.Locals[i].Filename, name);
        // With a data descriptor the writer learns CRC and sizes only after the data, and the
        // local header may hold zeros. The central entry's values count then.
        if (!(e.Flags & zfDataDescriptor)) {
            EXPECT_EQ(r.Locals[i].CSize, e.CSize) << Str(name);
            EXPECT_EQ(r.Locals[i].USize, e.USize) << Str(name);
            EXPECT_EQ(r.Locals[i].Crc, e.Crc) << Str(name);
        }
        // The data lie where the local header ends and are as long as the sizes say.
        QBuffer b;
        b.setData(archive);
        b.open(QIODevice::ReadOnly);
        TZipFileInfo info;
        ASSERT_TRUE(b.seek(e.Offset) && ReadZipLocalHeader(&b, info));
        // Relies on the header reader having left the stream at the first data byte. If the data
        // were cut short, read() would return less and the size check below would fail.
        const QByteArray stored = b.read(e.CSize);
        // Any method but deflate is taken as stored, so this function suits only archives without
        // encryption.
        const QByteArray data = e.Method == zmDeflated ? Inflate(stored) : stored;
        EXPECT_EQ(data.size(), e.USize) << Str(name);
        EXPECT_EQ(Crc(data), e.Crc) << Str(name);
    }
}

} // namespace

TEST(ZipFormatTest, ReadsArchivesOfOtherWriters)
{
    QTemporaryDir dir;
    // The zip tool: deflated and stored files, folders, its own extra fields.
    const QString src = dir.filePath(QStringLiteral("src"));
    // Creates src and both folders below it in one go, before WriteFile needs them. The innermost
    // one stays empty and gives the archive a pure folder entry.
    QDir().mkpath(src + QStringLiteral("/sub/folder"));
    WriteFile(dir, QStringLiteral("src/sub/text.txt"), TextData(300));
    WriteFile(dir, QStringLiteral("src/sub/noise.bin"), RandomBytes(5000, 3));
    WriteFile(dir, QStringLiteral("src/top.txt"), "top\n");
    const QString byZip = dir.filePath(QStringLiteral("zip.zip"));
    QProcess zip;
    // Running inside src and packing "." keeps the temporary path out of the stored names. The -n
    // option makes zip store the .bin file without compressing it.
    zip.setWorkingDirectory(src);
    zip.start(QStringLiteral("zip"),
              {QStringLiteral("-qr"), QStringLiteral("-n"), QStringLiteral(".bin"), byZip,
               QStringLiteral(".")});
    ASSERT_TRUE(zip.waitForFinished());
    ASSERT_EQ(zip.exitCode(), 0);

    // Python: stored, deflated, forced zip64 local field, UTF-8 name, empty folder.
    const char* writer = "import sys, zipfile\n"
                         "Z = zipfile.ZipInfo\n"
                         "t = (2020, 5, 17, 13, 45, 30)\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                         "    z.writestr(Z('stored.txt', t), b'stored data')\n"
                         "    z.writestr(Z('dir/deflated.txt', t), b'text ' * 999,\n"
                         "               compress_type=zipfile.ZIP_DEFLATED)\n"
                         "    i = Z('forced64.bin', t)\n"
                         "    i.compress_type = zipfile.ZIP_DEFLATED\n"
                         "    with z.open(i, 'w', force_zip64=True) as f:\n"
                         "        f.write(bytes(range(256)) * 40)\n"
                         "    z.writestr(Z('日本/naïve.txt', t), b'utf8 name')\n"
                         "    z.writestr(Z('empty/', t), b'')\n";
    const QString byPython = dir.filePath(QStringLiteral("python.zip"));
    RunTool(Python, {QStringLiteral("-c"), QString::fromLatin1(writer), byPython});

    for (const QString& path : {byZip, byPython}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray archive = f.readAll();
        const TReadBack r = ReadBack(archive);
        ASSERT_EQ(r.Code, 0) << Str(path);
        // A zip64 field in a single local header, as python's forced one, does not bring zip64 end
        // records.
        EXPECT_FALSE(r.Dir.Zip64);
        ExpectSameEntries(r, PythonList(path), archive);
        if (path == byPython) {
            // Entry 3 is the fourth one written, whose Japanese name python can store only as
            // UTF-8.
            EXPECT_TRUE(r.Entries[3].Flags & zfUtf8Name);
            // 0x50B1 is 40 years after 1980, month 5, day 17; 0x6DAF is 13 h, 45 min and 15 units
            // of two seconds.
            EXPECT_EQ(r.Entries[0].TimeStamp, 0x50B16DAFu); // 2020-05-17 13:45:30
        }
    }
}

// Zip64 values in central entries and zip64 end records written by an independent writer
// whose 4 GiB limit is lowered, so that small entries carry them.
TEST(ZipFormatTest, ReadsZip64RecordsOfAnotherWriter)
{
    // Replacing the module's limit works because zipfile looks it up by name whenever it writes.
    // 1024 bytes of content then count as too large for the 32-bit fields.
    const char* writer = "import sys, zipfile\n"
                         "zipfile.ZIP64_LIMIT = 100\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                         "    z.writestr('small.txt', b'tiny')\n"
                         "    z.writestr('large.bin', bytes(range(256)) * 4)\n"
                         "    z.writestr('third.txt', b'after the limit')\n";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("z64.zip"));
    RunTool(Python, {QStringLiteral("-c"), QString::fromLatin1(writer), path});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray archive = f.readAll();

    QBuffer b;
    b.setData(archive);
    b.open(QIODevice::ReadOnly);
    TZipEndRecord end;
    TZip64Locator locator;
    TZip64EndRecord z;
    ASSERT_TRUE(ReadZipEndRecord(&b, end));
    EXPECT_EQ(end.Position, archive.size() - ZipEndRecordSize);
    ASSERT_TRUE(ReadZip64Locator(&b, end.Position, locator));
    // The record is looked for where the locator points, and has to lie before the end record,
    // whose position bounds the search.
    ASSERT_TRUE(ReadZip64EndRecord(&b, locator.Offset, end.Position, z));
    EXPECT_EQ(locator.TotalDisks, 1u);
    EXPECT_EQ(z.TotalEntries, 3u);
    // The directory ends exactly where the zip64 end record begins, so nothing lies between the
    // two.
    EXPECT_EQ(z.DirOffset + z.DirSize, locator.Offset);

    // Filled by hand instead of by ReadBack, as the directory's place is taken straight from the
    // zip64 record. Dir and Code keep their defaults; ExpectSameEntries uses neither.
    TReadBack r;
    b.seek(qint64(z.DirOffset));
    for (int i = 0; i < 3; ++i) {
        TZipEntryHeader e;
        ASSERT_EQ(ReadZipCentralHeader(&b, e), 0);
        r.Entries << e;
        // Reading the local header moves the stream, so the place of the next central record is
        // kept and restored at the end of the round.
        const qint64 next = b.pos();
        TZipFileInfo info;
        ASSERT_TRUE(b.seek(e.Offset) && ReadZipLocalHeader(&b, info));
        r.Locals << info;
        b.seek(next);
    }
    // The large entry's sizes and the later offsets come from zip64 fields.
    EXPECT_EQ(r.Entries[1].USize, 1024);
    EXPECT_GT(r.Entries[2].Offset, 100);
    ExpectSameEntries(r, PythonList(path), archive);
}

TEST(ZipFormatTest, AesFieldOfAnotherWriter)
{
    QTemporaryDir dir;
    const QByteArray text = TextData(200);
    WriteFile(dir, QStringLiteral("text.txt"), text);
    const QString path = dir.filePath(QStringLiteral("aes.zip"));
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral("7zz"),
            {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mem=AES256"),
             QStringLiteral("-pSecret 1"), path, QStringLiteral("text.txt")});
    ASSERT_TRUE(p.waitForFinished());
    ASSERT_EQ(p.exitCode(), 0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray archive = f.readAll();

    const TReadBack r = ReadBack(archive);
    ASSERT_EQ(r.Code, 0);
    ASSERT_EQ(r.Entries.size(), 1);
    const TZipEntryHeader& e = r.Entries[0];
    EXPECT_EQ(e.Method, zmAes);
    EXPECT_TRUE(e.Flags & zfEncrypted);
    ASSERT_TRUE(e.Aes.has_value());
    EXPECT_EQ(e.Aes->Vendor, 0x4541);
    EXPECT_EQ(e.Aes->Mode, 3);
    EXPECT_EQ(e.Aes->Method, zmDeflated);
    // Both versions of the AES field are accepted, as the choice is the other writer's: version 2
    // must leave the CRC at 0, version 1 must store that of the plain text.
    EXPECT_EQ(e.Crc, e.Aes->Version == 2 ? 0 : Crc(text));
    EXPECT_EQ(r.Locals[0].KeyMode, 3);

    // The entry's data are the AES stream over the deflated text.
    QBuffer b;
    b.setData(archive);
    b.open(QIODevice::ReadOnly);
    TZipFileInfo info;
    // Leaves the stream at the salt, with which the entry's data begin.
    ASSERT_TRUE(b.seek(e.Offset) && ReadZipLocalHeader(&b, info));
    QBuffer plain;
    plain.open(QIODevice::WriteOnly);
    TEncryption enc(PasswordBytes(QStringLiteral("Secret 1")), e.Aes->Mode, 4096);
    // CSize counts the salt, the verifier and the authentication code along with the encrypted
    // bytes, so it is the length of the whole stream. What comes out is still deflated.
    ASSERT_TRUE(enc.DecryptStream(&b, &plain, e.CSize, false));
    EXPECT_EQ(Inflate(plain.data()), text);
}

// Damaged and forged records end with their code, never with a read past the data.
TEST(ZipFormatTest, DamagedRecordsEndWithTheirCode)
{
    // Entry 1 carries a zip64 field (its size claims 4 GiB), entry 2 an AES field and an
    // encrypted-name field.
    const auto base = [] {
        // Built anew for each case, so that no patch reaches the next one. The second item forces
        // a zip64 field into its local header too, which the last cases of the table damage.
        TParts p = BuildParts({{QStringLiteral("a.txt"), "hello"},
                               {QStringLiteral("b.bin"), "zip64", false, true},
                               {QStringLiteral("c"), "sealed", false}});
        TZipEntryHeader& b = p.Entries[1];
        // A central entry gets a zip64 field only for a value that needs one. The local header
        // keeps the true size, and the intact case passes because ReadBack does not compare the
        // two.
        b.USize = 0x100000000;
        p.Centrals[1] = BuildZipCentralHeader(b);
        TZipEntryHeader& c = p.Entries[2];
        // Only the central record is rebuilt with these fields; the local header of "c" stays
        // plain.
        c.Flags |= zfEncryptedName;
        c.Aes = TPKExtraEncField();
        c.NameRecord = "record";
        p.Centrals[2] = BuildZipCentralHeader(c);
        return p;
    };
    using TPatch = std::function<void(TParts&)>;
    using TEndPatch = std::function<void(QByteArray&)>;
    // Makes a patch for two bytes at pos in central record i. Writing 0x4B51 at 0, for example,
    // turns "PK" into "QK". The values are captured by copy, because the patch runs after this
    // call has returned.
    const auto central = [](int i, qsizetype pos, quint16 v) {
        return [=](TParts& p) { Put<quint16>(p.Centrals[i], pos, v); };
    };
    // The same for a local header. In entry 1 the extra block begins at 30 + 5, behind the name
    // "b.bin", and the size of its zip64 field, 16, stands two bytes further on.
    const auto local = [](int i, qsizetype pos, quint16 v) {
        return [=](TParts& p) { Put<quint16>(p.Locals[i], pos, v); };
    };
    // Removes bytes from the end of a central entry's extra block: the last field shrinks.
    const auto shrinkLastField = [](int i, qsizetype fieldSizePos, int by) {
        // Lowers the field's size, the block's size at 30 and the record itself by the same
        // amount, so only the value is too short and no field runs past its block. For entry 1 the
        // field goes from 8 to 4 bytes. It works only while the record has no comment, as the
        // bytes are cut off its end.
        return [=](TParts& p) {
            QByteArray& c = p.Centrals[i];
            Put<quint16>(c, fieldSizePos,
                         quint16(qFromLittleEndian<quint16>(c.constData() + fieldSizePos) - by));
            Put<quint16>(c, 30, quint16(qFromLittleEndian<quint16>(c.constData() + 30) - by));
            c.chop(by);
        };
    };
    // Positions count back from the archive's end, where the 22-byte end record lies: 2 is the
    // comment length, 6 the directory offset, 10 its size, 12 and 14 the entry counts, 16 the
    // directory's disk.
    const auto end = [](qsizetype fromEnd, quint32 v, int width) {
        return [=](QByteArray& a) {
            if (width == 2)
                Put<quint16>(a, a.size() - fromEnd, quint16(v));
            else
                Put<quint32>(a, a.size() - fromEnd, v);
        };
    };
    // Central entry 1: name "b.bin" at 46, zip64 field at 51 (size at 53, values at 55).
    // Central entry 2: name "c" at 46, AES field at 47 (size at 49), name field at 58.
    const struct
    {
        const char* what;
        // Runs before Assemble, so the directory's size and place fit the damaged records and only
        // the damage itself can cause the code.
        TPatch patch;
        // With true the last 98 bytes are the zip64 end record, the locator and the end record.
        // The record's size field then lies 98 − 4 bytes before the end, its total entry count 66,
        // its directory size 58, and the locator's offset field 34.
        bool zip64End;
        // Runs on the finished archive, for faults in the end records that Assemble would
        // otherwise compute correctly.
        TEndPatch endPatch;
        int code;
    } cases[] = {
        {"intact", {}, false, {}, 0},
        {"intact with zip64 end records", {}, true, {}, 0},
        {"central signature", central(0, 0, 0x4B51), false, {}, rcZipSignature},
        {"method 12", central(0, 10, 12), false, {}, rcUnsupported},
        {"name runs past the file", central(2, 28, 0xFFFF), false, {}, rcRead},
        {"extra block runs past the file", central(2, 30, 0xFFFF), false, {}, rcRead},
        {"extra field runs past its block", central(1, 53, 9), false, {}, rcZipSignature},
        {"zip64 value cut short", shrinkLastField(1, 53, 4), false, {}, rcZipSignature},
        {"zip64 value above 2^63",
         [](TParts& p) { Put<quint64>(p.Centrals[1], 55, ~0ull); },
         false,
         {},
         rcZipSignature},
        {"AES field shorter than 7 bytes",
         [](TParts& p) {
             // The AES field begins at 47 with 4 bytes of id and size, then version, vendor and
             // mode in 5 bytes. The two method bytes behind them are removed, and both sizes
             // follow, so the field is whole but too short.
             QByteArray& c = p.Centrals[2];
             c.remove(47 + 4 + 5, 2);
             Put<quint16>(c, 49, 5);
             Put<quint16>(c, 30, quint16(qFromLittleEndian<quint16>(c.constData() + 30) - 2));
         },
         false,
         {},
         rcZipSignature},
        {"entry comment, which is read past",
         [](TParts& p) {
             // The length alone is not enough: without the four bytes the reader would skip into
             // the next record and miss its signature.
             Put<quint16>(p.Centrals[0], 32, 4);
             p.Centrals[0] += "note";
         },
         false,
         {},
         0},
        {"no end record", {}, false, [](QByteArray& a) { a.chop(1); }, rcZipSignature},
        {"shorter than an end record", {}, false, [](QByteArray& a) { a = a.right(21); }, rcZipSignature},
        {"archive comment",
         {},
         false,
         [](QByteArray& a) {
             // Has to come before the text is appended, as the position counts from the end of an
             // archive without a comment.
             Put<quint16>(a, a.size() - 2, 2);
             a += "hi";
         },
         0},
        {"archive comment longer than the rest of the file",
         {},
         false,
         [](QByteArray& a) {
             Put<quint16>(a, a.size() - 2, 3);
             a += "hi";
         },
         rcZipSignature},
        {"comment length without comment", {}, false, end(2, 2, 2), rcZipSignature},
        {"directory one byte longer",
         {},
         false,
         [](QByteArray& a) {
             // Offset plus size then ends one byte past the place where the end record begins.
             Put<quint32>(a, a.size() - 10,
                          qFromLittleEndian<quint32>(a.constData() + a.size() - 10) + 1);
         },
         rcZipFormat},
        {"directory offset beyond the file", {}, false, end(6, 0x7FFFFFF0, 4), rcZipFormat},
        {"more entries than the directory holds",
         {},
         false,
         [](QByteArray& a) {
             // Both counts are raised alike, so they still agree, and 60000 stays below the mark
             // 0xFFFF. At 46 bytes or more for each entry such a directory would need over 2.7
             // million bytes.
             Put<quint16>(a, a.size() - 14, 60000);
             Put<quint16>(a, a.size() - 12, 60000);
         },
         rcZipSignature},
        {"directory in a part after the last", {}, false, end(16, 1, 2), rcZipSignature},
        {"zip64 mark without locator", {}, false, end(6, 0xFFFFFFFF, 4), rcZipSignature},
        {"locator points past the file",
         {},
         true,
         [](QByteArray& a) { Put<quint64>(a, a.size() - 22 - 12, 1u << 30); },
         rcZipSignature},
        {"locator points at the directory",
         {},
         true,
         [](QByteArray& a) { Put<quint64>(a, a.size() - 22 - 12, 0); },
         rcZipSignature},
        {"zip64 end record of 20 bytes",
         {},
         true,
         [](QByteArray& a) { Put<quint64>(a, a.size() - 22 - 20 - 56 + 4, 20); },
         rcZipSignature},
        {"zip64 end record larger than the room before the locator",
         {},
         true,
         [](QByteArray& a) { Put<quint64>(a, a.size() - 22 - 20 - 56 + 4, 45); },
         rcZipSignature},
        {"zip64 directory runs into its end record",
         {},
         true,
         [](QByteArray& a) { Put<quint64>(a, a.size() - 22 - 20 - 16, 0x1000); },
         rcZipFormat},
        {"zip64 entry count beyond the directory",
         {},
         true,
         [](QByteArray& a) { Put<quint64>(a, a.size() - 22 - 20 - 24, 1000); },
         rcZipSignature},
        {"local signature", local(0, 0, 0x4B51), false, {}, -1},
        {"local name runs past the file", local(2, 26, 0xFFFF), false, {}, -1},
        {"local extra field runs past its block", local(1, 30 + 5 + 2, 17), false, {}, -1},
        {"local zip64 value cut short", local(1, 30 + 5 + 2, 4), false, {}, -1},
    };
    for (const auto& c : cases) {
        TParts p = base();
        if (c.patch)
            c.patch(p);
        QByteArray archive = Assemble(p, c.zip64End);
        if (c.endPatch)
            c.endPatch(archive);
        EXPECT_EQ(ReadBack(archive).Code, c.code) << c.what;
    }
}

// ZipEntryCount gives −1 where the end records cannot be read. The last 22 bytes of the zip64
// archive are a marked end record with no room before it for a locator.
TEST(ZipFormatTest, EntryCountAndSpanSignature)
{
    TParts p = BuildParts({{QStringLiteral("a"), "1"}, {QStringLiteral("b"), "2"}});
    const QByteArray plain = Assemble(p);
    const QByteArray zip64 = Assemble(p, true);
    const struct
    {
        const char* what;
        QByteArray archive;
        qint64 count;
    } cases[] = {
        {"end record", plain, 2},
        {"zip64 end record", zip64, 2},
        {"no end record", plain.chopped(1), -1},
        {"zip64 mark without locator", zip64.right(22), -1},
        {"nothing", QByteArray(), -1},
    };
    for (const auto& c : cases) {
        QBuffer b;
        b.setData(c.archive);
        b.open(QIODevice::ReadOnly);
        // Starts in the middle, so that the result cannot depend on where the stream stood. The
        // position must be 0 afterwards, on failure as well.
        b.seek(b.size() / 2);
        EXPECT_EQ(ZipEntryCount(&b), c.count) << c.what;
        EXPECT_EQ(b.pos(), 0) << c.what;
    }

    QBuffer b;
    b.setData(BuildZipSpanSignature() + plain);
    b.open(QIODevice::ReadOnly);
    // The signature is 4 bytes long and is passed over once. The second call finds a local header
    // instead and must leave the stream where it is, so that the header can be read.
    EXPECT_TRUE(SkipZipSpanSignature(&b));
    EXPECT_EQ(b.pos(), 4);
    EXPECT_FALSE(SkipZipSpanSignature(&b));
    EXPECT_EQ(b.pos(), 4);
    TZipFileInfo info;
    EXPECT_TRUE(ReadZipLocalHeader(&b, info));
    EXPECT_EQ(info.Filename, QStringLiteral("a"));
}

// Entry comments and an archive comment (as other writers and code-hosting sites add them),
// also in an archive with zip64 end records, and a comment that itself holds the signature of
// an end record: every entry is read where it begins.
TEST(ZipFormatTest, CommentsAreReadPast)
{
    // Entry n has a comment of n × 40 repeats, so entry 0 has none and entry 2 has 80 × 16 = 1280
    // bytes. The "fake" comment holds a whole end record that claims 16 comment bytes where only 6
    // follow. 65535 is the longest comment the 16-bit length allows.
    const char* writer
        = "import sys, zipfile\n"
          "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
          "    for n in range(3):\n"
          "        i = zipfile.ZipInfo('f%d.txt' % n)\n"
          "        i.comment = b'entry comment %d ' % n * (n * 40)\n"
          "        z.writestr(i, b'data %d ' % n * 50)\n"
          "    z.comment = {'plain': b'archive comment',\n"
          "                 'fake': b'PK\\x05\\x06' + bytes(16) + b'\\x10\\x00 after',\n"
          "                 'long': b'c' * 65535, '64': b''}[sys.argv[2]]\n";
    QTemporaryDir dir;
    // "plain" has to come before "fake", which is compared with python's listing of plain.zip.
    for (const char* kind : {"plain", "fake", "long", "64"}) {
        SCOPED_TRACE(kind);
        const QString path = dir.filePath(QString::fromLatin1(kind) + QStringLiteral(".zip"));
        RunTool(
            Python,
            {QStringLiteral("-c"), QString::fromLatin1(writer), path, QString::fromLatin1(kind)});
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray archive = f.readAll();
        if (QByteArray(kind) == "64") {
            // Zip64 end records, as another writer marks them in the end record, and a comment.
            TReadBack plain = ReadBack(archive);
            ASSERT_EQ(plain.Code, 0);
            // Cuts off python's end record, so that the marked records take its place directly
            // behind the directory.
            archive.truncate(plain.Dir.EndOffset);
            // Once the old end record is gone, the archive's size is the position of the zip64
            // record. 13 is the length of the comment that follows.
            archive += MarkedZip64End(plain.Dir, archive.size(), 13) + "zip64 comment";
            f.resize(0);
            f.write(archive);
            // Python opens the file by its path while f is still open, so the bytes must leave
            // Qt's buffer first.
            f.flush();
        }
        const TReadBack r = ReadBack(archive);
        ASSERT_EQ(r.Code, 0);
        EXPECT_EQ(r.Dir.Zip64, QByteArray(kind) == "64");
        // Python takes the signature in the comment for the end record: the list of the same
        // entries without it stands in.
        const QString listed
            = QByteArray(kind) == "fake" ? dir.filePath(QStringLiteral("plain.zip")) : path;
        ExpectSameEntries(r, PythonList(listed), archive);
        EXPECT_EQ(r.Entries[2].CommentLength, 16 * 80);
        QBuffer b;
        b.setData(archive);
        b.open(QIODevice::ReadOnly);
        EXPECT_EQ(ZipEntryCount(&b), 3);

        // A comment that does not reach the end of the file is no end record's.
        b.close();
        // The buffer was closed just before because QBuffer ignores setData() while open; the old
        // archive would be read again.
        b.setData(archive + "x");
        b.open(QIODevice::ReadOnly);
        TZipDirInfo info;
        EXPECT_EQ(ReadZipDirInfo(&b, info), rcZipSignature);
    }
}

namespace {

// A central entry as another writer makes it: the host system in the version made by, the
// flags, the stored name and, when given, a Unicode-path field for the name with the given
// CRC.
QByteArray ForeignCentral(int host, quint16 flags, const QByteArray& name,
                          const QByteArray& unicodePath = QByteArray(), bool rightCrc = true)
{
    TZipEntryHeader e;
    e.Flags = flags;
    e.Name = name;
    QByteArray record = BuildZipCentralHeader(e);
    // Version made by lies at 4: the high byte is the host system, the low byte the version. Unix,
    // 3, gives 0x0314.
    qToLittleEndian<quint16>(quint16(host << 8 | 20), record.data() + 4);
    // Null means no field at all, which is not the same as a field with an empty name.
    if (!unicodePath.isNull()) {
        QByteArray field(9, Qt::Uninitialized);
        qToLittleEndian<quint16>(0x7075, field.data());
        // The size counts what follows it: one version byte, four CRC bytes and the UTF-8 name.
        // The 9 bytes above also include the id and the size itself.
        qToLittleEndian<quint16>(quint16(5 + unicodePath.size()), field.data() + 2);
        field[4] = 1;
        // The CRC is taken over the stored name and ties the field to it. Flipping one bit
        // imitates a field left behind when the stored name was changed.
        qToLittleEndian<quint32>(Crc(name) ^ (rightCrc ? 0 : 1), field.data() + 5);
        field += unicodePath;
        // Replaces the length outright, which is right only because the built record has no extra
        // block of its own; the field can simply be appended to the name.
        qToLittleEndian<quint16>(quint16(field.size()), record.data() + 30);
        record += field;
    }
    return record;
}

} // namespace

// Names without the UTF-8 flag as other writers store them: the Unicode-path field that belongs
// to the stored name, UTF-8 from a host whose writers store it so, and OEM (each byte a
// character of its own) from DOS and Windows hosts, ours included.
TEST(ZipFormatTest, NamesOfOtherWriters)
{
    constexpr int Dos = 0, Unix = 3, Ntfs = 11, Mac = 19;
    const struct
    {
        QByteArray record;
        QString listed;
    } cases[] = {
        {ForeignCentral(Unix, 0, "\xE6\x97\xA5/\xC3\xA9.txt"), S(u"日/é.txt")},
        {ForeignCentral(Mac, 0, "caf\xC3\xA9"), S(u"café")},
        {ForeignCentral(Unix, 0, "plain\\name"), S(u"plain/name")},
        // OEM bytes that happen to form UTF-8: "ßÇü" as our writer stores it.
        {ForeignCentral(Dos, 0, "\xE1\x80\x81"), S(u"ßÇü")},
        {ForeignCentral(Unix, 0, "\xE1\x80\x81"), S(u"\u1001")},
        {ForeignCentral(Ntfs, 0, "\xE6\x97\xA5"), S(u"µùÑ")},
        {ForeignCentral(Unix, 0, "\xB0\xB1 \xC3"), S(u"░▒ ├")},
        {ForeignCentral(Dos, 0, "\x15 \x14 \xF4\xF5"), S(u"§ ¶ ⌠⌡")},
        {ForeignCentral(Dos, zfUtf8Name, "\xC3\xA9"), S(u"é")},
        {ForeignCentral(Dos, 0, "C:\\Data\\\x81"), S(u"Data/ü")},
        {ForeignCentral(Dos, 0, "a\xB0", "a\xC3\xA9"), S(u"aé")},
        {ForeignCentral(Unix, zfUtf8Name, "a?", "a\xE2\x82\xAC"), S(u"a€")},
        // A field written for another name (the stored one was changed later), or without
        // valid UTF-8, is passed over.
        {ForeignCentral(Dos, 0, "a\xB0", "a\xC3\xA9", false), S(u"a░")},
        {ForeignCentral(Dos, 0, "a\xB0", "a\xFF"), S(u"a░")},
    };
    for (const auto& c : cases) {
        QBuffer b;
        b.setData(c.record);
        b.open(QIODevice::ReadOnly);
        TZipEntryHeader e;
        ASSERT_EQ(ReadZipCentralHeader(&b, e), rcOK) << c.record.toHex().toStdString();
        // The host decides in the absence of the flag: the bytes E1 80 81 are "ßÇü" from Dos but a
        // single character from Unix. Bytes that are no valid UTF-8 are read as OEM from Unix too.
        EXPECT_EQ(ZipListName(e), c.listed) << c.record.toHex().toStdString();
    }

    // No two OEM names read as one: every byte is a character of its own.
    QSet<QString> seen;
    for (int byte = 0; byte < 256; ++byte) {
        // It would read as the same name as the byte of "/" and so take one from the set. The
        // other 255 bytes must give 255 different names.
        if (byte == '\\')
            continue; // the separator, read as "/"
        QBuffer b;
        b.setData(ForeignCentral(Dos, 0, "n" + QByteArray(1, char(byte))));
        b.open(QIODevice::ReadOnly);
        TZipEntryHeader e;
        ASSERT_EQ(ReadZipCentralHeader(&b, e), rcOK);
        seen.insert(DecodeZipName(e));
    }
    EXPECT_EQ(seen.size(), 255);

    // A local header tells no host: UTF-8 is taken as such, except in our single-file
    // archives, which store OEM; the Unicode-path field counts there too.
    const struct
    {
        // The Unicode-path field in the last row is cut out of a central record: behind the 46
        // header bytes and the one-byte name only the extra block is left.
        quint16 flags;
        QByteArray name, extra;
        QString read;
    } locals[] = {
        {0, "\xE1\x80\x81", {}, S(u"\u1001")},
        {zfSingleFile, "\xE1\x80\x81", {}, S(u"ßÇü")},
        {0, "\xB0", {}, S(u"░")},
        {0, "\xB0", ForeignCentral(Dos, 0, "\xB0", "\xC3\xA9").mid(ZipCentralHeaderSize + 1),
         S(u"é")},
    };
    for (const auto& c : locals) {
        TZipEntryHeader e;
        e.Flags = c.flags;
        e.Name = c.name;
        QByteArray local = BuildZipLocalHeader(e);
        // The length of the extra block lies at 28 in a local header, not at 30 as in a central
        // one. The built header ends with the name, so the field can be appended as it is.
        qToLittleEndian<quint16>(quint16(c.extra.size()), local.data() + 28);
        local += c.extra;
        QBuffer b;
        b.setData(local);
        b.open(QIODevice::ReadOnly);
        TZipFileInfo info;
        ASSERT_TRUE(ReadZipLocalHeader(&b, info));
        EXPECT_EQ(info.Filename, c.read) << c.name.toHex().toStdString();
    }
}
