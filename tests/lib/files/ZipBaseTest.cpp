/*
 * Tests the base class for zip archives and the free functions that count, rename, copy, replace
 * and delete split archives. TTestZip opens the protected parts of TZip, and the fixtures build
 * real archives in a temporary folder with the zip tool, while 7zz, unzip and Python judge the
 * results independently. In a split set the parts .z01, .z02 and so on come first and the .zip
 * file is the last part, so part counts leave out the .zip and part indexes start at 0. Several
 * tests compare whole snapshots of the folder, because a failed operation must leave a definite
 * set of files behind.
 */
#include "files/ZipBase.h"

#include "files/LongPaths.h"
#include "files/WinCopyThread.h"
#include "platform/WinError.h"

#include "TestData.h"
#include "TestUtils.h"
#include "ZipTestUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// The high word 0x52CF holds the date as year 41 after 1980, month 6 and day 15. The low word
// 0x528F holds hour 10, minute 20 and 15 steps of two seconds.
constexpr quint32 kDosTime = 0x52CF528F; // 2021-06-15 10:20:30

// TZip is only ever a base; this one opens its protected parts to the tests.
class TTestZip : public TZip
{
public:
    // The fixed 3 is the AES mode that applies until InitEncryption is called with another one.
    TTestZip(const QString& name, const QByteArray& password, quint16 mode, int lastPart = 0)
        : TZip(name, password, 3, 65536, mode)
    {
        // Zero-based index of the .zip file within its set, so 2 for an archive with .z01 and .z02
        // before it.
        FCurSeg = lastPart;
    }
    using TZip::ArchiveSegment;
    using TZip::CopyStream;
    using TZip::DecryptName;
    using TZip::EncryptName;
    using TZip::OpenNextSegment;
    using TZip::OpenSegment;
    // The pointer stays owned by the TZip object and must not be deleted or kept beyond it.
    TZipStream* Stream() { return FStream.get(); }
    const TPKExtraEncField& AesTemplate() const { return PkExtraCrypt; }
};

class ZipBase : public TZipFileTest
{
protected:
    // A split archive of `zip` with parts of 64 KiB; the number of parts before arc.zip.
    int MakeSplit(const QString& name)
    {
        // Stored with -0, the 300,000 random bytes fill about four and a half parts of 65,536
        // bytes, so the set surely has several parts.
        for (int i = 0; i < 3; ++i)
            Write(u"f%1"_s.arg(i), RandomBytes(100000, unsigned(i)));
        QProcess p;
        // Lets zip take and store the bare names f0, f1 and f2, without the path of the temporary
        // folder.
        p.setWorkingDirectory(dir.path());
        p.start(u"zip"_s, {u"-q"_s, u"-0"_s, u"-s"_s, u"64k"_s, name, u"f0"_s, u"f1"_s, u"f2"_s});
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns int.
        EXPECT_TRUE(p.waitForFinished());
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        // Counts the numbered parts of all sets in the folder, not just those of this name. The
        // result is right only while no other split set is present.
        return int(Files().filter(QRegularExpression(u"\\.z\\d\\d$"_s)).size());
    }
};

// ---- Entry record and exception ----

TEST_F(ZipBase, HeaderFlagsComeFromOffsetAndSizes)
{
    // The name is "a.txt" in each case, so IsDir can only follow from both sizes being 0. Zip64
    // turns on when one of the three values reaches 0xFFFFFFFF; one less still fits the plain
    // field.
    const struct
    {
        qint64 Offset, CSize, USize;
        bool IsDir, Zip64;
    } cases[] = {
        {0, 0, 0, true, false},
        {100, 10, 20, false, false},
        {0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, false, false},
        // Exactly 0xFFFFFFFF reads as "see zip64" in a 32-bit field.
        {0xFFFFFFFF, 1, 1, false, true},
        {0, 0xFFFFFFFF, 1, false, true},
        {0, 1, 0xFFFFFFFF, false, true},
        {0x100000000, 0, 0, true, true},
    };
    for (const auto& c : cases) {
        const TPkHeader h("a.txt", {}, 0, 0, kDosTime, 7, 0x20, 20, 0, 0, 0, 0, 0, 0, c.Offset,
                          c.CSize, c.USize);
        EXPECT_EQ(h.IsDir, c.IsDir) << c.Offset << " " << c.CSize << " " << c.USize;
        EXPECT_EQ(h.Zip64, c.Zip64) << c.Offset << " " << c.CSize << " " << c.USize;
        // The central entry of such a header carries the values in its zip64 field.
        const QByteArray central = BuildZipCentralHeader(h.CentralEntry());
        QBuffer b;
        b.setData(central);
        b.open(QIODevice::ReadOnly);
        TZipEntryHeader back;
        ASSERT_EQ(ReadZipCentralHeader(&b, back), rcOK);
        EXPECT_EQ(back.Offset, c.Offset);
        EXPECT_EQ(back.CSize, c.CSize);
        EXPECT_EQ(back.USize, c.USize);
    }
}

TEST_F(ZipBase, HeaderCopiesAndCentralEntriesRoundTrip)
{
    // Neighbouring fields get different values, such as 1, 3 and 2 or 1234, 500 and 900, so that
    // two swapped fields show up in the comparison.
    const TPkHeader h("00000003", "record", 5, 77, kDosTime, 0xDEADBEEF, 0x21, 51,
                      zfEncrypted | zfEncryptedName, zmAes, 1, 3, zmDeflated, 2, 1234, 500, 900);
    EXPECT_EQ(h.Tag, 0);
    // Copies the record with a new offset. As 0x100000000 no longer fits in 32 bits, Zip64 must be
    // worked out again for the copy, while the source record stays as it was.
    const TPkHeader moved(h, 0x100000000);
    EXPECT_EQ(moved.Offset, 0x100000000);
    EXPECT_TRUE(moved.Zip64);
    EXPECT_FALSE(h.Zip64);
    EXPECT_EQ(moved.EBuffer, "record");
    EXPECT_EQ(moved.CRC, 0xDEADBEEF);
    EXPECT_EQ(moved.Segment, 2);

    // Written and read back, the entry is the same record (the reader keeps no name record).
    QBuffer b;
    b.setData(BuildZipCentralHeader(h.CentralEntry()));
    b.open(QIODevice::ReadOnly);
    TZipEntryHeader e;
    ASSERT_EQ(ReadZipCentralHeader(&b, e), rcOK);
    EXPECT_EQ(e.NameRecord, "record");
    // The name record is still present in the entry that was read. It is this conversion that
    // leaves it out.
    const TPkHeader r(e);
    EXPECT_EQ(r.FName, h.FName);
    EXPECT_TRUE(r.EBuffer.isEmpty());
    // DirLength becomes the full size of the central entry in bytes, here all that the buffer
    // holds.
    EXPECT_EQ(r.DirLength, quint32(b.size()));
    EXPECT_EQ(r.ErrCode, 0u);
    EXPECT_EQ(r.TimeStamp, h.TimeStamp);
    EXPECT_EQ(r.CRC, h.CRC);
    EXPECT_EQ(std::tuple(r.Attr, r.PkVersion, r.GpFlag, r.CompMethod, r.EncVers, r.EncMode,
                         r.EncMeth, r.Segment),
              std::tuple(h.Attr, h.PkVersion, h.GpFlag, h.CompMethod, h.EncVers, h.EncMode,
                         h.EncMeth, h.Segment));
    EXPECT_EQ(std::tuple(r.Offset, r.CSize, r.USize), std::tuple(h.Offset, h.CSize, h.USize));
}

TEST_F(ZipBase, ZipErrorCarriesTheZipActionBits)
{
    const EZipError e(u"Error opening \"%s\""_s, {u"a.zip"_s}, 258, u"System error"_s);
    // The two values share no bits: 258 is 0x102, so the result is 0x4102. SysError stays 0
    // although a system text was given.
    EXPECT_EQ(e.ZipError(), 0x4000 | 258);
    EXPECT_EQ(e.Message(), u"Error opening \"a.zip\""_s);
    EXPECT_EQ(e.SysErrorMsg(), u"System error"_s);
    EXPECT_EQ(e.SysError(), 0);
}

// ---- The base object ----

TEST_F(ZipBase, EncryptionAndItsStrength)
{
    // One byte is enough, as the constructor opens the file without needing a valid archive in it.
    // The entry list therefore starts empty.
    Write(u"a.zip"_s, "x");
    TTestZip plain(P(u"a.zip"_s), {}, fmOpenRead);
    EXPECT_EQ(plain.Encryption(), nullptr);
    EXPECT_EQ(plain.NumberOfSegments(), 1);
    EXPECT_TRUE(plain.IsEmpty());
    TByteBuffer buffer;
    // Without a password there is no encryption object, and EncryptName reports that by returning
    // false.
    EXPECT_FALSE(plain.EncryptName("name", buffer));

    TTestZip zip(P(u"a.zip"_s), "pw", fmOpenRead);
    ASSERT_NE(zip.Encryption(), nullptr);
    EXPECT_EQ(zip.AesTemplate().Mode, 3);
    // Replaces the encryption object made by the constructor, and the template for the extra field
    // must follow to the new strength.
    zip.InitEncryption("pw", 1);
    EXPECT_EQ(zip.AesTemplate().Mode, 1);
    // The handler reaches an encryption object made after it was set.
    int reports = 0;
    zip.SetOnProgress([&](TFileAction, qint64, bool) { ++reports; });
    zip.InitEncryption("pw", 2);
    ASSERT_TRUE(zip.Encryption()->OnProgress);
    // Called directly, as only the connection to the handler matters here and not a real
    // encryption run.
    zip.Encryption()->OnProgress(acEncrypt, 1, false);
    EXPECT_EQ(reports, 1);
    // An empty password removes the encryption object again.
    zip.InitEncryption({}, 2);
    EXPECT_EQ(zip.Encryption(), nullptr);
}

TEST_F(ZipBase, ArchiveThatCannotBeOpenedRaisesTheStreamError)
{
    EXPECT_THROW(TTestZip(P(u"missing.zip"_s), {}, fmOpenRead), EExtFileStreamError);
    // A plain file stands where a folder is needed, so creating an archive below it fails whatever
    // the permissions are.
    Write(u"file"_s, "x");
    EXPECT_THROW(TTestZip(P(u"file/a.zip"_s), {}, fmCreate), EExtFileStreamError);
}

// The name record decrypted by an independent AES implementation (python's cryptography and
// hashlib) gives the name back, padded to at least 33 bytes of plain text.
TEST_F(ZipBase, EncryptedNamesDecryptWithAnIndependentImplementation)
{
    // The record is salt, 2 verifier bytes, cipher text and a 10-byte code. Mode 3 gives a 32-byte
    // key, a 16-byte salt and 66 derived bytes: cipher key, authentication key and verifier. The
    // counter starts at 1 and is little-endian. The plain text is a 2-byte name length, the name
    // and filler from 33 to 96. The script prints the plain length and the name in hex.
    const char* script
        = "import sys, hashlib, hmac\n"
          "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
          "data = bytes.fromhex(sys.argv[1]); pw = bytes.fromhex(sys.argv[2])\n"
          "mode = int(sys.argv[3])\n"
          "k = 8 + 8 * mode; s = k // 2\n"
          "salt, ver, ct, code = data[:s], data[s:s+2], data[s+2:-10], data[-10:]\n"
          "dk = hashlib.pbkdf2_hmac('sha1', pw, salt, 1000, 2 * k + 2)\n"
          "assert dk[-2:] == ver, 'verifier'\n"
          "assert hmac.new(dk[k:2*k], ct, 'sha1').digest()[:10] == code, 'mac'\n"
          "enc = Cipher(algorithms.AES(dk[:k]), modes.ECB()).encryptor()\n"
          "out = bytearray()\n"
          "for i in range(0, len(ct), 16):\n"
          "    ks = enc.update((i // 16 + 1).to_bytes(16, 'little'))\n"
          "    out += bytes(a ^ b for a, b in zip(ct[i:i+16], ks))\n"
          "n = int.from_bytes(out[:2], 'little')\n"
          "assert all(33 <= c <= 96 for c in out[2+n:]), 'filler'\n"
          "print(len(out), out[2:2+n].hex())\n";
    Write(u"a.zip"_s, "x");
    for (const int mode : {1, 3}) {
        TTestZip zip(P(u"a.zip"_s), "Geheim-ß", fmOpenRead);
        zip.InitEncryption("Geheim-ß", mode);
        // The lengths lie around the padding limit. With its 2 length bytes "a" takes 3 and is
        // padded to 33, 31 bytes give exactly 33 without filler, and 32 bytes give 34.
        for (const QByteArray& name : {QByteArray("a"), QByteArray(31, 'n'), QByteArray(32, 'm'),
                                       S(u"Ordner/Grüße 日本.txt").toUtf8()}) {
            TByteBuffer buffer;
            ASSERT_TRUE(zip.EncryptName(name, buffer));
            const QList<QByteArray> out
                = RunTool(
                      Python,
                      {u"-c"_s, QString::fromLatin1(script), QString::fromLatin1(buffer.toHex()),
                       QString::fromLatin1(QByteArray("Geheim-ß").toHex()), QString::number(mode)})
                      .trimmed()
                      .split(' ');
            ASSERT_EQ(out.size(), 2);
            EXPECT_EQ(out[0].toInt(), std::max<qsizetype>(33, name.size() + 2));
            EXPECT_EQ(QByteArray::fromHex(out[1]), name);
            // And our own decryption.
            QByteArray back = "00000001";
            // The name passed in is a number name, which DecryptName replaces only when it
            // succeeds.
            EXPECT_TRUE(zip.DecryptName(buffer, back));
            EXPECT_EQ(back, name);
        }
    }
    TTestZip zip(P(u"a.zip"_s), "right", fmOpenRead);
    TByteBuffer buffer;
    // An empty name gives no record, even with a password set.
    EXPECT_FALSE(zip.EncryptName({}, buffer));
    ASSERT_TRUE(zip.EncryptName("secret name", buffer));
    zip.InitEncryption("wrong", 3);
    QByteArray name = "00000001";
    // The record was made with the other password. Failure must leave the number name in place, so
    // the caller still has a usable name.
    EXPECT_FALSE(zip.DecryptName(buffer, name));
    EXPECT_EQ(name, "00000001");
}

TEST_F(ZipBase, PartsAreReadInTurn)
{
    Write(u"arc.z01"_s, "AAAA");
    Write(u"arc.z02"_s, "BBBB");
    Write(u"arc.zip"_s, "CCCC");
    // The last argument says that arc.zip is part 2, after .z01 as part 0 and .z02 as part 1.
    TTestZip zip(P(u"arc.zip"_s), {}, fmOpenRead, 2);
    // This part borrows the stream of the archive itself, so it must not close or delete it. Parts
    // opened from .zNN files own theirs.
    TZipSegment part = zip.ArchiveSegment();
    EXPECT_EQ(part.Index(), 2);
    EXPECT_FALSE(part.OwnsStream());

    ASSERT_EQ(zip.OpenSegment(0, part), 0);
    EXPECT_TRUE(part.OwnsStream());
    EXPECT_EQ(part.Stream()->readAll(), "AAAA");
    ASSERT_EQ(zip.OpenNextSegment(part), 0);
    EXPECT_EQ(part.Index(), 1);
    EXPECT_EQ(part.Stream()->readAll(), "BBBB");
    // Moves the archive's shared stream off its start. OpenNextSegment has to rewind it, or the
    // read below would give "C" instead of "CCCC".
    zip.Stream()->seek(3);
    ASSERT_EQ(zip.OpenNextSegment(part), 0);
    EXPECT_EQ(part.Stream(), zip.Stream());
    EXPECT_EQ(part.Stream()->readAll(), "CCCC");
    // There is no part after the .zip file, and this gives the same code as a part file that is
    // missing.
    EXPECT_EQ(zip.OpenNextSegment(part), feNextSegment);

    // With the middle part gone, both ways of opening it must fail. OpenNextSegment may not skip
    // ahead to arc.zip, as data running across the parts would then be joined wrongly.
    QFile::remove(P(u"arc.z02"_s));
    EXPECT_EQ(zip.OpenSegment(1, part), feNextSegment);
    ASSERT_EQ(zip.OpenSegment(0, part), 0);
    EXPECT_EQ(zip.OpenNextSegment(part), feNextSegment);
}

TEST_F(ZipBase, StreamCopiesBetweenArchives)
{
    const QByteArray data = RandomBytes(300000, 3);
    Write(u"src.zip"_s, data);
    TTestZip source(P(u"src.zip"_s), {}, fmOpenRead);
    TTestZip dest(P(u"dest.zip"_s), {}, fmCreate);
    qint64 last = 0;
    source.SetOnProgress([&](TFileAction action, qint64 count, bool) {
        EXPECT_EQ(action, acCopy);
        last = count;
    });
    // Copying starts at the current position, so bytes 1000 to 200,999 of the source are expected
    // in dest.
    source.SetFilePosition(1000);
    EXPECT_EQ(source.CopyToZip(dest, 200000), 0);
    EXPECT_EQ(last, 200000);
    EXPECT_EQ(dest.FilePosition(), 200000);
    // A copy past the end of the source is a read failure, with its text.
    QString msg;
    // The source stands at 201,000 and has only 99,000 bytes left, so a request for 200,000 runs
    // dry and returns 4.
    EXPECT_EQ(source.CopyStream(source.Stream(), dest.Stream(), 200000, false, msg), 4);
    EXPECT_FALSE(msg.isEmpty());
    dest.Stream()->close();
    // Only the first 200,000 bytes are compared, because the failed copy may have added more
    // behind them. The stream was closed first so that nothing is still held in a buffer.
    EXPECT_TRUE(Read(u"dest.zip"_s).left(200000) == data.mid(1000, 200000));
}

// ---- Archives on disk ----

TEST_F(ZipBase, SegmentNames)
{
    // The part number is the index plus one, with at least two digits, so index 99 gives .z100.
    // Only the last extension of the file name is replaced, and a dot in a folder name does not
    // count as one.
    const struct
    {
        QString Zip;
        int Index;
        QString Part;
    } cases[] = {
        {u"/d/arc.zip"_s, 0, u"/d/arc.z01"_s},   {u"/d/arc.zip"_s, 8, u"/d/arc.z09"_s},
        {u"/d/arc.zip"_s, 99, u"/d/arc.z100"_s}, {u"/d.x/arc"_s, 1, u"/d.x/arc.z02"_s},
        {u"/d/a.b.zip"_s, 0, u"/d/a.b.z01"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZipSegmentName(c.Zip, c.Index), c.Part);
}

TEST_F(ZipBase, SplitArchivesOfTheZipToolAreCountedAndMeasured)
{
    const int parts = MakeSplit(u"arc.zip"_s);
    ASSERT_GE(parts, 3);
    // The count leaves out arc.zip itself, in line with what MakeSplit returns.
    EXPECT_EQ(GetZipSegmentCount(P(u"arc.zip"_s)), parts);
    qint64 total = 0;
    // The prefix keeps the input files f0 to f2, which lie in the same folder, out of the sum.
    for (const QString& f : Files())
        if (f.startsWith(u"arc."_s))
            total += QFileInfo(P(f)).size();
    EXPECT_EQ(GetZipTotalSize(P(u"arc.zip"_s)), total);
    for (int i = 0; i < parts; ++i)
        EXPECT_TRUE(QFileInfo::exists(ZipSegmentName(P(u"arc.zip"_s), i)));

    EXPECT_EQ(GetZipSegmentCount(P(u"missing.zip"_s)), 0);
    EXPECT_EQ(GetZipTotalSize(P(u"missing.zip"_s)), 0);
    // A file without zip end records gives 0 just as a missing one does, so 0 alone does not tell
    // the two apart.
    EXPECT_EQ(GetZipSegmentCount(P(u"f0"_s)), 0);
}

// The last part of a zip64 archive tells its part count in the locator.
TEST_F(ZipBase, SegmentCountFromTheZip64Locator)
{
    // Builds only the tail of an archive. The 0xFFFF and 0xFFFFFFFF fields send the reader to the
    // zip64 records, and offset 10 points just behind the filler. A total of 5 parts gives a count
    // of 4, because the last part is left out. The totals 0 and 0xFFFFFFFF must give 0 and not a
    // wrapped or huge number.
    const auto archive = [](quint32 totalDisks) {
        TZip64EndRecord z;
        z.ThisDisk = z.DirDisk = 4;
        TZip64Locator l;
        l.Disk = 4;
        l.Offset = 10;
        l.TotalDisks = totalDisks;
        TZipEndRecord e;
        e.ThisDisk = e.DirDisk = 0xFFFF;
        e.DirOffset = 0xFFFFFFFF;
        return QByteArray(10, 'x') + BuildZip64EndRecord(z) + BuildZip64Locator(l)
            + BuildZipEndRecord(e);
    };
    EXPECT_EQ(GetZipSegmentCount(Write(u"a.zip"_s, archive(5))), 4);
    // Counts that cannot be true.
    EXPECT_EQ(GetZipSegmentCount(Write(u"a.zip"_s, archive(0))), 0);
    EXPECT_EQ(GetZipSegmentCount(Write(u"a.zip"_s, archive(0xFFFFFFFF))), 0);
    TZipEndRecord e;
    e.ThisDisk = 4;
    // Without zip64 the zero-based number of the last part is already the count of parts before
    // it.
    EXPECT_EQ(GetZipSegmentCount(Write(u"a.zip"_s, BuildZipEndRecord(e))), 4);
}

TEST_F(ZipBase, SplitArchivesAreRenamedCopiedAndDeletedWhole)
{
    const int parts = MakeSplit(u"arc.zip"_s);
    const QString arc = P(u"arc.zip"_s), renamed = P(u"new.zip"_s);
    EXPECT_EQ(RenameSplitZip(arc, renamed, 0), 0);
    EXPECT_FALSE(QFileInfo::exists(arc));
    EXPECT_EQ(GetZipSegmentCount(renamed), parts);
    // 7-Zip still takes the renamed set as one archive ("zip -s 0" cannot join even the
    // sets it wrote itself).
    EXPECT_EQ(ExitCode(u"7zz"_s, {u"t"_s, renamed}), 0);
    // f1 starts near byte 100,000 and ends near 200,000 of the joined archive, so reading it back
    // crosses part borders and shows that the parts are in the right order.
    EXPECT_TRUE(RunTool(u"7zz"_s, {u"x"_s, u"-so"_s, renamed, u"f1"_s}) == Read(u"f1"_s));

    // The target folder is made beforehand, so that the copy only has to create files.
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"copy"_s));
    const QString copy = P(u"copy/c.zip"_s);
    EXPECT_EQ(CopySplitZip(renamed, copy), 0);
    EXPECT_EQ(GetZipTotalSize(copy), GetZipTotalSize(renamed));
    for (int i = 0; i < parts; ++i)
        EXPECT_EQ(Read(ZipSegmentName(u"copy/c.zip"_s, i)), Read(ZipSegmentName(u"new.zip"_s, i)));
    EXPECT_EQ(Read(u"copy/c.zip"_s), Read(u"new.zip"_s));
    // A folder that is a file: the first copy fails and nothing further is copied.
    Write(u"nofolder"_s, "x");
    EXPECT_NE(CopySplitZip(renamed, P(u"nofolder/c.zip"_s)), 0);
    // A missing source is reported as 2, and the good copy already at the target must survive for
    // the deletion below.
    EXPECT_EQ(CopySplitZip(P(u"missing.zip"_s), copy), 2);

    // With -1 the function finds the number of parts by itself from the archive.
    EXPECT_EQ(DeleteSplitZip(copy, -1), 0);
    EXPECT_TRUE(Files(u"copy"_s).isEmpty());
    EXPECT_EQ(RenameSplitZip(P(u"missing.zip"_s), renamed, 0), 2);
}

// A rename never replaces a file: the set stops at the first part in the way and the rest
// keeps its names.
TEST_F(ZipBase, RenameStopsAtTheFirstFailure)
{
    const int parts = MakeSplit(u"arc.zip"_s);
    ASSERT_GE(parts, 2);
    // Blocks the second of the renames. The parts go in order and the .zip file last, so new.z01
    // already has its new name and is not renamed back, while arc.z02 and arc.zip stay.
    Write(u"new.z02"_s, "in the way");
    EXPECT_NE(RenameSplitZip(P(u"arc.zip"_s), P(u"new.zip"_s), 0), 0);
    EXPECT_TRUE(QFileInfo::exists(P(u"new.z01"_s)));
    EXPECT_EQ(Read(u"new.z02"_s), "in the way");
    EXPECT_TRUE(QFileInfo::exists(P(u"arc.z02"_s)));
    EXPECT_TRUE(QFileInfo::exists(P(u"arc.zip"_s)));
    EXPECT_FALSE(QFileInfo::exists(P(u"new.zip"_s)));
}

// ---- Putting a finished archive over an older one ----

class ZipReplace : public ZipBase
{
protected:
    // An archive of one small file made by `zip`.
    void MakeSingle(const QString& name, const QString& file, const QByteArray& data)
    {
        Write(file, data);
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(u"zip"_s, {u"-q"_s, name, file});
        // A failed ASSERT leaves only this helper. The test that called it runs on.
        ASSERT_TRUE(p.waitForFinished());
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    // The files whose names start with Prefix, with their bytes.
    std::map<QString, QByteArray> Set(const QString& prefix) const
    {
        // Holds names and contents together, so comparing two such maps finds missing, added,
        // renamed and changed files at once. An empty prefix takes the whole folder.
        std::map<QString, QByteArray> set;
        for (const QString& f : Files())
            if (f.startsWith(prefix))
                set[f] = Read(f);
        return set;
    }
    static QStringList Names(const std::map<QString, QByteArray>& set)
    {
        QStringList names;
        for (const auto& [name, bytes] : set)
            names << name;
        return names;
    }
    // The hook is a static function without arguments, so the path it removes has to be handed
    // over in a static member.
    static inline QString HookRemoves;
    static void RemoveInHook() { QFile::remove(HookRemoves); }
};

TEST_F(ZipReplace, TheNewArchiveTakesThePlaceAndOnlyThenTheOldPartsGo)
{
    // The old set has more files than the single new archive, so the surplus numbered parts must
    // be deleted and not merely overwritten.
    const int oldParts = MakeSplit(u"old.zip"_s);
    ASSERT_GE(oldParts, 3);
    MakeSingle(u"new.zip"_s, u"g"_s, "the new content");
    // Starts as true, so the check below proves that the call itself sets it to false.
    bool blocked = true;
    EXPECT_EQ(ReplaceSplitZip(P(u"new.zip"_s), P(u"old.zip"_s), 0, &blocked), 0);
    EXPECT_FALSE(blocked);
    EXPECT_EQ(Names(Set(u"old."_s)), QStringList {u"old.zip"_s}) << "no surplus part stays";
    EXPECT_TRUE(Set(u"new."_s).empty());
    EXPECT_EQ(ExitCode(u"unzip"_s, {u"-tq"_s, P(u"old.zip"_s)}), 0);
    EXPECT_EQ(RunTool(u"unzip"_s, {u"-p"_s, P(u"old.zip"_s), u"g"_s}), "the new content");

    // A split archive over a single one, and over a split one with as many parts.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        MakeSplit(u"next.zip"_s);
        // Asked from the archive and not taken from MakeSplit, whose count would include the
        // old.zNN files in the second round.
        const int parts = GetZipSegmentCount(P(u"next.zip"_s));
        const auto next = Set(u"next."_s);
        ASSERT_EQ(int(next.size()), parts + 1);
        EXPECT_EQ(ReplaceSplitZip(P(u"next.zip"_s), P(u"old.zip"_s), 0), 0);
        EXPECT_TRUE(Set(u"next."_s).empty());
        const auto placed = Set(u"old."_s);
        ASSERT_EQ(placed.size(), next.size());
        // Cutting the four letters of "next" leaves the extension, so next.z01 is looked up as
        // old.z01.
        for (const auto& [name, bytes] : next)
            EXPECT_EQ(placed.at(u"old"_s + name.mid(4)), bytes) << Str(name);
        EXPECT_EQ(ExitCode(u"7zz"_s, {u"t"_s, P(u"old.zip"_s)}), 0);
    }
    // No file with ".old" inside its name may remain from the exchange. The archive old.zip itself
    // does not match, as no dot comes before its name.
    EXPECT_TRUE(Files().filter(u".old"_s).isEmpty());
    // Nothing to replace: a rename; nothing to put in place: 2.
    EXPECT_EQ(ReplaceSplitZip(P(u"old.zip"_s), P(u"other.zip"_s), 0), 0);
    EXPECT_EQ(ReplaceSplitZip(P(u"missing.zip"_s), P(u"other.zip"_s), 0), 2);
}

TEST_F(ZipReplace, AFailedFinalRenameKeepsTheOldArchiveWhole)
{
    MakeSplit(u"old.zip"_s);
    const auto old = Set(u"old."_s);
    MakeSplit(u"new.zip"_s);
    const auto fresh = Set(u"new."_s);
    // The new archive file goes just before it would replace the old one.
    HookRemoves = P(u"new.zip"_s);
    // The hook fires when the new parts have already been moved, so the missing new.zip makes the
    // last rename fail and forces everything before it to be undone.
    ReplaceSplitZipHook = RemoveInHook;
    bool blocked = true;
    const int rc = ReplaceSplitZip(P(u"new.zip"_s), P(u"old.zip"_s), 0, &blocked);
    // The hook is global. Left set, it would also run in later replacements and delete a file
    // there.
    ReplaceSplitZipHook = nullptr;
    EXPECT_NE(rc, 0);
    // The flag stands for a read-only part in the way, not for just any failure, so it must be
    // false here.
    EXPECT_FALSE(blocked);
    EXPECT_EQ(Set(u"old."_s), old);
    EXPECT_EQ(ExitCode(u"7zz"_s, {u"t"_s, P(u"old.zip"_s)}), 0);
    auto back = fresh;
    // The hook deleted new.zip, so it is taken out of the expected set. The numbered parts must
    // all be back with their old contents.
    back.erase(u"new.zip"_s);
    EXPECT_EQ(Set(u"new."_s), back) << "the new parts have their names again";
    EXPECT_TRUE(Files().filter(u".old"_s).isEmpty());
}

TEST_F(ZipReplace, AReadOnlyFolderOrPartKeepsTheOldArchive)
{
    // Permission bits do not stop a root user, so the checks below only mean something when run as
    // an ordinary user.
    if (RanAsNobody())
        return;
    MakeSingle(u"old.zip"_s, u"a"_s, "old content");
    MakeSplit(u"new.zip"_s);
    const auto before = Set(u""_s);
    // Without write permission on the folder its files can still be read, but not renamed, created
    // or deleted.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    const int rc = ReplaceSplitZip(P(u"new.zip"_s), P(u"old.zip"_s), 0);
    // Restored before the checks, so that a failing one cannot leave behind a folder that the
    // cleanup is unable to empty.
    ASSERT_TRUE(
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_NE(rc, 0);
    EXPECT_EQ(Set(u""_s), before);
    EXPECT_EQ(ExitCode(u"unzip"_s, {u"-tq"_s, P(u"old.zip"_s)}), 0);

    // A read-only part of the old archive is not replaced, as it would not be deleted.
    ASSERT_TRUE(QFile::setPermissions(P(u"old.zip"_s), QFile::ReadOwner));
    // On POSIX systems a rename depends on the folder's permissions and not on those of the
    // replaced file. The refusal must therefore come from a check of its own, made before a file
    // is moved, as the unchanged snapshot shows.
    bool blocked = false;
    EXPECT_EQ(ReplaceSplitZip(P(u"new.zip"_s), P(u"old.zip"_s), 0, &blocked),
              int(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(blocked);
    EXPECT_EQ(Set(u""_s), before);
}

TEST_F(ZipBase, DeleteTakesTheGivenPartCount)
{
    Write(u"a.z01"_s, "1");
    Write(u"a.z03"_s, "3");
    Write(u"a.z04"_s, "4");
    Write(u"a.zip"_s, "last");
    // The count of 3 covers .z01 to .z03. The gap at .z02 is no error, and .z04 lies beyond the
    // count and stays.
    EXPECT_EQ(DeleteSplitZip(P(u"a.zip"_s), 3), 0);
    EXPECT_EQ(Files(), QStringList {u"a.z04"_s});
    // Without the archive file nothing is touched.
    EXPECT_EQ(DeleteSplitZip(P(u"a.zip"_s), 5), 0);
    EXPECT_EQ(Files(), QStringList {u"a.z04"_s});
}

// A part without its write bit is read-only and is not deleted: the parts before it go, it
// and everything after it stay, and the result is "access denied". A link is never read-only.
TEST_F(ZipBase, DeleteStopsAtAReadOnlyPart)
{
    // The expected leftovers show the order of deletion: numbered parts first, the .zip file last.
    // While parts remain, the archive file is still there to find them by.
    const struct
    {
        QString readOnly;
        QStringList left;
    } cases[] = {
        {u"a.z02"_s, {u"a.z02"_s, u"a.z03"_s, u"a.zip"_s}},
        {u"a.zip"_s, {u"a.zip"_s}},
        {QString(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.readOnly));
        for (const QString& name : {u"a.z01"_s, u"a.z02"_s, u"a.z03"_s, u"a.zip"_s})
            Write(name, name.toUtf8());
        if (!c.readOnly.isEmpty()) {
            ASSERT_TRUE(QFile::setPermissions(P(c.readOnly), QFile::ReadOwner | QFile::ReadGroup));
        }
        EXPECT_EQ(DeleteSplitZip(P(u"a.zip"_s), 3),
                  c.readOnly.isEmpty() ? 0 : int(ERROR_ACCESS_DENIED));
        EXPECT_EQ(Files(), c.left);
        for (const QString& name : Files()) {
            // Gives the write permission back first, as a leftover read-only file would make Write
            // fail in the next round.
            QFile::setPermissions(P(name), QFile::ReadOwner | QFile::WriteOwner);
            QFile::remove(P(name));
        }
    }
    Write(u"target"_s, "kept");
    ASSERT_TRUE(QFile::setPermissions(P(u"target"_s), QFile::ReadOwner));
    ASSERT_TRUE(QFile::link(P(u"target"_s), P(u"b.zip"_s)));
    // Only the link is removed. Its target is read-only and must neither block the deletion nor
    // vanish with the link. The count 0 means that there are no numbered parts.
    EXPECT_EQ(DeleteSplitZip(P(u"b.zip"_s), 0), 0);
    EXPECT_EQ(Files(), QStringList {u"target"_s});
}

TEST_F(ZipBase, SingleFileArchiveFacts)
{
    // Half random and half constant, so the compressed size clearly differs from the original size
    // and a mix-up of the two would be noticed.
    const QByteArray data = RandomBytes(5000, 1) + QByteArray(5000, 'z');
    const QString source = Write(u"Grüße.txt"_s, data);
    // Gives the source a known time before it is packed, so that the time in the archive can be
    // compared.
    ASSERT_EQ(XlSetFileDosTime(source, qint32(kDosTime), true), 0);
    TEncryption crypt(PasswordBytes(u"pw"_s), 2, 65536);
    // Runs the same checks without encryption and with AES mode 2.
    for (TEncryption* c : {static_cast<TEncryption*>(nullptr), &crypt}) {
        const QString dest = P(u"single.txt.zip"_s);
        QFile::remove(dest);
        TWinCopyThread w(source, dest, c, {coZipCompress, coCompress}, true, 65536);
        // Execute is called directly, so the work is finished when it returns and no waiting is
        // needed.
        w.Execute();
        ASSERT_EQ(w.ErrorCode(), 0) << Str(w.SysErrorMsg());
        TGzFileInfo info;
        // The result is 0 for an archive flagged as holding a single file, 1 for other archives
        // with entries, and 2 for one that is empty, no zip file or missing.
        EXPECT_EQ(GetZipFileInfo(dest, info), 0);
        EXPECT_EQ(info.Filename, u"Grüße.txt"_s);
        EXPECT_EQ(info.UnixTime, quint32(DosTimeToUnixSeconds(qint32(kDosTime))));
        EXPECT_EQ(info.Count, 1);
        EXPECT_EQ(info.USize, data.size());
        // Python reads this size from the central directory, which needs no password, so the check
        // works for the encrypted round too.
        EXPECT_EQ(info.CSize,
                  RunTool(Python,
                          {u"-c"_s,
                           u"import zipfile,sys\n"
                           "print(zipfile.ZipFile(sys.argv[1]).infolist()[0].compress_size)"_s,
                           dest})
                      .trimmed()
                      .toLongLong());
        EXPECT_EQ(info.Encrypted, c != nullptr);
        // Without encryption the mode is -1, not 0.
        EXPECT_EQ(info.EncMode, c ? 2 : -1);
        EXPECT_EQ(info.Attr, quint16(XlFileGetAttr(dest, false)));
        // Takes the name without ".zip" and looks for the archive beside it, here single.txt.zip.
        EXPECT_TRUE(IsFlaggedSingleZip(P(u"single.txt"_s)));
    }

    // Archives of other writers carry no single-file flag.
    // (The zip tool stores UTF-8 names without their flag: a plain name here.)
    const QString plain = Write(u"plain.txt"_s, data);
    RunTool(u"zip"_s, {u"-qj"_s, P(u"one.zip"_s), plain});
    RunTool(u"zip"_s, {u"-qj"_s, P(u"two.zip"_s), plain, P(u"single.txt.zip"_s)});
    TGzFileInfo info;
    // With result 1 the details are filled in all the same, as the name and the count below show.
    EXPECT_EQ(GetZipFileInfo(P(u"one.zip"_s), info), 1);
    EXPECT_EQ(info.Filename, u"plain.txt"_s);
    EXPECT_EQ(GetZipFileInfo(P(u"two.zip"_s), info), 1);
    EXPECT_EQ(info.Count, 2);
    EXPECT_FALSE(IsFlaggedSingleZip(P(u"one"_s)));

    RunTool(Python,
            {u"-c"_s, u"import zipfile,sys; zipfile.ZipFile(sys.argv[1], 'w').close()"_s,
             P(u"empty.zip"_s)});
    for (const QString& name : {u"empty.zip"_s, u"Grüße.txt"_s, u"missing.zip"_s}) {
        TGzFileInfo none;
        EXPECT_EQ(GetZipFileInfo(P(name), none), 2) << Str(name);
    }
}

TEST_F(ZipBase, EncryptedNamesAreSeenInTheFirstEntry)
{
    int keyMode = 0;
    Write(u"plain.txt"_s, "some text some text some text some text");
    RunTool(u"7zz"_s,
            {u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-ppw"_s, P(u"aes.zip"_s), P(u"plain.txt"_s)});
    EXPECT_FALSE(ZipHasEncryptedNames(P(u"aes.zip"_s), keyMode));
    // The content is encrypted but the names are not, so the function returns false and still
    // reports the AES mode. It gives 0 for an archive without encryption and -1 for one that
    // cannot be read.
    EXPECT_EQ(keyMode, 3);
    RunTool(u"zip"_s, {u"-qj"_s, P(u"zip.zip"_s), P(u"plain.txt"_s)});
    EXPECT_FALSE(ZipHasEncryptedNames(P(u"zip.zip"_s), keyMode));
    EXPECT_EQ(keyMode, 0);
    EXPECT_FALSE(ZipHasEncryptedNames(P(u"missing.zip"_s), keyMode));
    EXPECT_EQ(keyMode, -1);

    // A directory with an encrypted name first, as a single part and split (the first part
    // beginning with the spanning signature).
    TEncryption crypt(PasswordBytes(u"pw"_s), 2, 65536);
    // Built by hand as a directory entry without data. Name holds only a number name, and the real
    // name "Docs" is present just in the encrypted record.
    TZipEntryHeader e;
    e.Flags = zfEncryptedName;
    TPKExtraEncField aes;
    aes.Mode = 2;
    SetZipEntryValues(e, zkDirectory, 0, false, &aes);
    e.Name = ZipNumberName(1);
    ASSERT_TRUE(EncryptZipName(crypt, "Docs", e.NameRecord));
    const QByteArray local = BuildZipLocalHeader(e);
    TZipDirInfo info;
    info.EntryCount = info.DiskEntries = 1;
    const QByteArray central = BuildZipCentralHeader(e);
    // The directory follows straight after the one local header, and the end records follow the
    // directory. Both offsets count from the start of the file.
    info.DirOffset = local.size();
    info.DirSize = central.size();
    info.EndOffset = local.size() + central.size();
    Write(u"names.zip"_s, local + central + BuildZipEndRecords(info));
    // Reset so that the 2 expected below can only come from this call.
    keyMode = 0;
    EXPECT_TRUE(ZipHasEncryptedNames(P(u"names.zip"_s), keyMode));
    EXPECT_EQ(keyMode, 2);

    // The central entry is the same as before although the local header now lies behind the
    // signature, so the reader has to pass over the signature to reach it.
    Write(u"split.z01"_s, BuildZipSpanSignature() + local);
    // Parts are numbered from 0, so 1 makes split.zip the second and last one. The directory now
    // opens that file, hence the offset 0.
    info.LastDisk = 1;
    info.DirOffset = 0;
    info.EndOffset = central.size();
    Write(u"split.zip"_s, central + BuildZipEndRecords(info));
    keyMode = 0;
    EXPECT_TRUE(ZipHasEncryptedNames(P(u"split.zip"_s), keyMode));
    EXPECT_EQ(keyMode, 2);
}

TEST_F(ZipBase, FreeSpaceOfTheArchiveFolder)
{
    // The archive does not exist yet; it is the folder that must. An unknown folder gives -1,
    // which stays distinct from a full disk with 0 bytes free.
    EXPECT_GT(ZipDiskFree(P(u"a.zip"_s)), 0);
    EXPECT_EQ(ZipDiskFree(P(u"no/such/folder/a.zip"_s)), -1);
    EXPECT_EQ(ZipDiskFree(u"//server/share/a.zip"_s), -1);
}

// ---- Extraction targets ----

TEST_F(ZipBase, ExtractionTargetsStayInsideTheFolder)
{
    // Names are split at both kinds of slash, and empty and "." components are dropped, so a
    // leading slash still ends up inside the folder. One ".." component rejects the name, even in
    // "a/../b" which would stay inside, but dots within a component such as "..z" are allowed. A
    // name with nothing left, a null character or an empty folder is refused too. The folder
    // itself may contain "..", which is resolved.
    const struct
    {
        QString Folder, Name;
        bool Ok;
        QString Target;
    } cases[] = {
        {u"/r/out"_s, u"a/b.txt"_s, true, u"/r/out/a/b.txt"_s},
        {u"/r/out/"_s, u"a.txt"_s, true, u"/r/out/a.txt"_s},
        {u"/r/out"_s, u"/abs/x"_s, true, u"/r/out/abs/x"_s},
        {u"/r/out"_s, u"//abs//x"_s, true, u"/r/out/abs/x"_s},
        {u"/r/out"_s, u"a/./b"_s, true, u"/r/out/a/b"_s},
        {u"/r/out"_s, u"a//b"_s, true, u"/r/out/a/b"_s},
        {u"/r/out"_s, u"a\\b\\c.txt"_s, true, u"/r/out/a/b/c.txt"_s},
        {u"/r/out"_s, u"\\abs\\x"_s, true, u"/r/out/abs/x"_s},
        {u"/r/out"_s, u"Empty dir/"_s, true, u"/r/out/Empty dir"_s},
        {u"/r/out"_s, u"x..y/..z"_s, true, u"/r/out/x..y/..z"_s},
        {u"/r/a/../out"_s, u"b"_s, true, u"/r/out/b"_s},
        {u"/"_s, u"etc/x"_s, true, u"/etc/x"_s},
        {u"rel"_s, u"x"_s, true, u"rel/x"_s},
        {u"/r/out"_s, u"../x"_s, false, QString()},
        {u"/r/out"_s, u"..\\x"_s, false, QString()},
        {u"/r/out"_s, u"a/../../x"_s, false, QString()},
        {u"/r/out"_s, u"a/../b"_s, false, QString()},
        {u"/r/out"_s, u"a\\..\\..\\x"_s, false, QString()},
        {u"/r/out"_s, u"/../x"_s, false, QString()},
        {u"/r/out"_s, u".."_s, false, QString()},
        {u"/r/out"_s, u"/"_s, false, QString()},
        {u"/r/out"_s, u"./."_s, false, QString()},
        {u"/r/out"_s, QString(), false, QString()},
        {u"/r/out"_s, u"a"_s + QChar(0) + u"/../../x"_s, false, QString()},
        {QString(), u"x"_s, false, QString()},
    };
    for (const auto& c : cases) {
        // Filled beforehand to show that a refused name clears the target and leaves no stale path
        // for a caller that overlooks the result.
        QString target = u"junk"_s;
        EXPECT_EQ(ZipEntryTarget(c.Folder, c.Name, target), c.Ok) << Str(c.Name);
        EXPECT_EQ(target, c.Target) << Str(c.Name);
    }
    // Names as the listing reads them from an archive.
    QString target;
    EXPECT_FALSE(ZipEntryTarget(u"/r"_s, ZipListName("..\\..\\.bashrc", false), target));
    // The drive prefix of a Windows path disappears, so C:\Data\a.txt ends up as Data/a.txt below
    // the chosen folder.
    EXPECT_TRUE(ZipEntryTarget(u"/r"_s, ZipListName("C:\\Data\\a.txt", false), target));
    EXPECT_EQ(target, u"/r/Data/a.txt"_s);
}

} // namespace
