/*
 * Runs the workers that write, verify, read and compare one zip entry, each on its own thread, and
 * judges them by the error code left at the end. Small archives are put together from an entry
 * header, the data of a write worker and a directory; other tests feed the workers from memory
 * buffers or from archives made by zip, python and 7-Zip. A worker starts at the current position
 * of the stream it is given, so the tests seek to the header or the data before each run. Streams
 * and encryption objects passed as plain pointers stay with the test and must outlive the worker.
 */
#include "files/ZipThreads.h"

#include "files/LongPaths.h"
#include "files/ZipBase.h"

#include "TestData.h"
#include "TestUtils.h"
#include "ZipTestUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int Buf = 65536;
// Marks a code as a zip error and is combined with its number, so Zip | 260 is 16644. Success is
// plain 0, without this bit.
constexpr int Zip = 0x4000;
constexpr quint32 kDosTime = 0x52CF528F;
const QByteArray Password = "Secret-42";

// Reference value from zlib, computed apart from the workers under test. Empty data give 0.
quint32 Crc(const QByteArray& data)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

// Lines repeat after 17, which lets deflate shrink them well. The same count gives the same bytes,
// so tests call it again for the expected content instead of keeping a copy.
QByteArray Text(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += "line " + QByteArray::number(i % 17) + " of a text that compresses well\n";
    return text;
}

// Overwrites in place, little-endian as zip fields are. The type of the value sets the number of
// bytes, so callers cast to the width of the field. The stream is left behind the patched field,
// and a caller that goes on writing must seek back.
template<class T> void Patch(QIODevice* d, qint64 pos, T value)
{
    QByteArray b(int(sizeof(T)), Qt::Uninitialized);
    qToLittleEndian(value, b.data());
    d->seek(pos);
    d->write(b);
}

// A deflate stream of Blocks stored blocks: 5 bytes of header each around Data.
QByteArray StoredDeflate(const QByteArray& data, int blocks)
{
    QByteArray out;
    // Rounds up so that no rest is left over: 10 bytes in 3 blocks give 4, 4 and 2. A stored block
    // has a 16-bit length, so a step must not exceed 65535.
    const qsizetype step = (data.size() + blocks - 1) / blocks;
    for (int i = 0; i < blocks; ++i) {
        const QByteArray part = data.mid(i * step, step);
        // The lowest bit marks the last block; without it a decoder would look for another one.
        // The zero bits above it mean "stored".
        out += char(i == blocks - 1 ? 1 : 0);
        // The length goes out low byte first, followed by its complement, which decoders check. A
        // block of 61675 bytes, 0xF0EB, gets EB F0 14 0F. The masks are needed because ~ works on
        // an int and sets the high bits.
        const quint16 len = quint16(part.size());
        out += char(len & 0xFF);
        out += char(len >> 8);
        out += char(~len & 0xFF);
        out += char((~len >> 8) & 0xFF);
        out += part;
    }
    return out;
}

// The data of an unencrypted deflated entry in Source, and its local-header facts.
TZipFileInfo DeflatedEntry(const QByteArray& data, QBuffer& source)
{
    // QBuffer does not take new data while it is open, so callers must pass a closed buffer. It
    // ends up open at position 0, where the entry's data begin.
    source.setData(RawDeflate(data));
    source.open(QIODevice::ReadOnly);
    TZipFileInfo info;
    info.Method = zmDeflated;
    info.CSize = source.size();
    info.USize = data.size();
    info.Crc = Crc(data);
    return info;
}

// Runs the worker on its own thread as the archive classes do and waits for it.
int RunThreaded(TWorkerThread& worker)
{
    worker.Start();
    EXPECT_TRUE(WaitUntilDone(worker));
    // Read only after the wait, when the run has ended and the code is final.
    return worker.ErrorCode();
}

class ZipThreads : public TZipFileTest
{
protected:
    // An archive Name of one entry made of Data; the entry's header.
    TPkHeader OneEntryArchive(const QString& name, TEncryption* crypt, const QByteArray& data,
                              bool compress);
};

// An archive put together the way the writer does it: the entry values, a local header with
// CRC and sizes 0, the data from a TZipWriteThread, the header completed; then the directory.
class TTestArchive
{
public:
    // The AES field gets its key mode once here and serves all entries. Without an encryption
    // object it stays unused and the entries are plain.
    TTestArchive(const QString& name, TEncryption* crypt)
        : FStream(name, fmCreate)
        , FCrypt(crypt)
    {
        if (crypt)
            FAes.Mode = quint8(crypt->KeyMode());
    }

    // The worker's code; the entry is listed when it is 0.
    int Add(const QString& name, const QString& source, bool compress)
    {
        const qint64 size = QFileInfo(source).size();
        TZipEntryHeader e;
        bool utf8 = false;
        e.Name = EncodeZipName(name, utf8);
        // The flag tells readers that the name bytes are UTF-8; without it they would decode them
        // in the OEM code page and show other characters.
        e.Flags = utf8 ? zfUtf8Name : 0;
        e.TimeStamp = kDosTime;
        SetZipEntryValues(e, zkFile, size, compress, FCrypt ? &FAes : nullptr);
        // Taken before the header is written, because both the patches below and the directory
        // entry refer to this place.
        const qint64 offset = FStream.pos();
        FStream.write(BuildZipLocalHeader(e));
        TZipWriteThread w(source, FCrypt, &FStream, compress, false, true, Buf);
        // The worker writes to the same stream right behind the header. Nothing here may touch the
        // stream until this call returns.
        const int code = RunThreaded(w);
        if (code != 0)
            return code;
        // Patching moves the position back into the header. The end is kept so that the next
        // entry, or the directory, follows the data instead of overwriting them.
        const qint64 end = FStream.pos();
        // For an entry whose format leaves the CRC out, the zero written with the header has to
        // stay.
        if (ZipStoresCrc(e))
            Patch(&FStream, offset + ZipLocalCrcOffset, w.Crc());
        // The compressed size comes first and the original size 4 bytes after it. Both fields have
        // 32 bits, so this helper is for entries below 4 GiB only.
        Patch(&FStream, offset + ZipLocalSizesOffset, quint32(w.BytesWritten()));
        Patch(&FStream, offset + ZipLocalSizesOffset + 4, quint32(w.BytesRead()));
        FStream.seek(end);
        FEntries.push_back(std::make_unique<TPkHeader>(
            e.Name, TByteBuffer(), 0, 0, e.TimeStamp, w.Crc(), 0x20, e.Version, e.Flags, e.Method,
            e.Aes ? e.Aes->Version : 0, e.Aes ? e.Aes->Mode : 0, e.Aes ? e.Aes->Method : 0, 0,
            offset, w.BytesWritten(), w.BytesRead()));
        return 0;
    }
    void Finish()
    {
        // Order matters: the offset is taken before the first directory record and the size after
        // the last, and the end records, which hold both, come last. Closing the stream lets the
        // tests open the finished file.
        TZipDirInfo info;
        info.DirOffset = FStream.pos();
        for (const auto& h : FEntries)
            FStream.write(BuildZipCentralHeader(h->CentralEntry()));
        info.DirSize = FStream.pos() - info.DirOffset;
        info.EntryCount = info.DiskEntries = qint64(FEntries.size());
        info.EndOffset = FStream.pos();
        FStream.write(BuildZipEndRecords(info));
        FStream.close();
    }
    const TPkHeader& Entry(int i) const { return *FEntries[size_t(i)]; }

private:
    TZipStream FStream;
    // Not owned: the object must live as long as the archive. Null means plain entries.
    TEncryption* FCrypt;
    TPKExtraEncField FAes;
    // The headers are held by pointer, so a reference obtained from Entry stays valid when a later
    // entry makes the vector grow.
    std::vector<std::unique_ptr<TPkHeader>> FEntries;
};

// The entries of an archive file as its central directory lists them.
QList<TZipEntryHeader> Directory(QIODevice* archive)
{
    QList<TZipEntryHeader> list;
    TZipDirInfo info;
    // EXPECT is used since the ASSERT macros return without a value and do not compile in a
    // function that returns one. Callers check the number of entries themselves.
    EXPECT_EQ(ReadZipDirInfo(archive, info), rcOK);
    archive->seek(info.DirOffset);
    for (qint64 i = 0; i < info.EntryCount; ++i) {
        TZipEntryHeader e;
        EXPECT_EQ(ReadZipCentralHeader(archive, e), rcOK);
        list << e;
    }
    return list;
}

// Replaces an archive of the same name, as loops over plain and encrypted call it repeatedly. The
// header is returned as a copy because the archive object ends here. The source stays in the
// folder as "src", which the compare test uses later.
TPkHeader ZipThreads::OneEntryArchive(const QString& name, TEncryption* crypt,
                                      const QByteArray& data, bool compress)
{
    QFile::remove(P(name));
    TTestArchive archive(P(name), crypt);
    EXPECT_EQ(archive.Add(u"a.txt"_s, Write(u"src"_s, data), compress), 0);
    archive.Finish();
    return archive.Entry(0);
}

// ---- Writing ----

TEST_F(ZipThreads, EntriesWrittenPassTheArchiveTools)
{
    // The checks below go by index, so new items belong at the end. 19 and 20 bytes lie on both
    // sides of the size at which the AES version changes.
    const struct
    {
        QString Name;
        QByteArray Data;
        bool Compress;
    } items[] = {
        {u"text.txt"_s, Text(3000), true},
        {u"Ordner/Grüße.bin"_s, RandomBytes(200000, 5), true},
        {u"stored.txt"_s, Text(500), false},
        {u"19 bytes.txt"_s, QByteArray(19, 'x'), true},
        {u"20 bytes.txt"_s, QByteArray(20, 'y'), true},
        {u"empty"_s, QByteArray(), true},
    };
    TEncryption crypt(Password, 3, Buf);
    for (TEncryption* c : {static_cast<TEncryption*>(nullptr), &crypt}) {
        const QString arc = P(c ? u"aes.zip"_s : u"plain.zip"_s);
        {
            TTestArchive archive(arc, c);
            int i = 0;
            for (const auto& item : items)
                ASSERT_EQ(
                    archive.Add(item.Name, Write(u"src%1"_s.arg(i++), item.Data), item.Compress),
                    0);
            archive.Finish();
            // AE-2 below 20 bytes, with no CRC; every non-empty encrypted entry deflated.
            if (c) {
                EXPECT_EQ(archive.Entry(3).EncVers, 2);
                EXPECT_EQ(archive.Entry(4).EncVers, 1);
                EXPECT_EQ(archive.Entry(2).EncMeth, zmDeflated);
                // An empty entry is nothing but the AES frame: 16 bytes of salt, 2 of password
                // verifier and 10 of authentication code, 28 in all.
                EXPECT_EQ(archive.Entry(5).CSize, 16 + 2 + 10);
            } else {
                EXPECT_EQ(archive.Entry(2).CSize, items[2].Data.size());
                EXPECT_LT(archive.Entry(0).CSize, items[0].Data.size() / 5);
            }
        }
        if (!c) {
            EXPECT_EQ(ExitCode(u"unzip"_s, {u"-tq"_s, arc}), 0);
            // testzip returns None when every CRC fits. The bar after each entry makes bytes that
            // slipped into a neighbour visible, and the empty entry too.
            const char* script = "import sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "assert z.testzip() is None\n"
                                 "for i in z.infolist():\n"
                                 "    sys.stdout.buffer.write(z.read(i) + b'|')\n";
            QByteArray expected;
            for (const auto& item : items)
                expected += item.Data + '|';
            EXPECT_TRUE(RunTool(Python, {u"-c"_s, QString::fromLatin1(script), arc}) == expected);
        } else {
            EXPECT_EQ(ExitCode(u"7zz"_s, {u"t"_s, u"-p"_s + QString::fromLatin1(Password), arc}),
                      0);
            // The wrong password must fail, otherwise the success above would not show that the
            // data are really encrypted.
            EXPECT_NE(ExitCode(u"7zz"_s, {u"t"_s, u"-pWrong"_s, arc}), 0);
            QByteArray all;
            for (const auto& item : items)
                all += item.Data;
            // 7-Zip writes the entries to its output one after another in archive order, without
            // separators, so the plain concatenation is expected.
            EXPECT_TRUE(
                RunTool(u"7zz"_s, {u"x"_s, u"-so"_s, u"-p"_s + QString::fromLatin1(Password), arc})
                == all);
        }
    }
}

// Without a destination nothing is compressed although that is requested: bytes written equal
// bytes read, 10 each. The first report announces the work with a negative size, -10.
TEST_F(ZipThreads, WithoutDestinationOnlyCrcAndSize)
{
    const QByteArray data = "0123456789";
    QList<std::pair<TFileAction, qint64>> reports;
    TZipWriteThread w(Write(u"ten"_s, data), nullptr, nullptr, true, false, true, Buf,
                      QThread::NormalPriority, [&](TFileAction a, qint64 n, bool) {
                          reports.append({a, n});
                      });
    EXPECT_EQ(RunThreaded(w), 0);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.first(), std::pair(acPrepare, qint64(-10)));
    EXPECT_EQ(w.Crc(), Crc(data));
    EXPECT_EQ(w.BytesRead(), 10);
    EXPECT_EQ(w.BytesWritten(), 10);
}

// A stream source is handed over: the worker frees it when its run ends.
TEST_F(ZipThreads, StreamSourceIsDeflatedAndFreed)
{
    class TWatched : public QBuffer
    {
    public:
        explicit TWatched(bool& gone)
            : FGone(gone)
        {
        }
        ~TWatched() override { FGone = true; }

    private:
        bool& FGone;
    };
    bool gone = false;
    auto source = std::make_unique<TWatched>(gone);
    source->setData(Text(100));
    source->open(QIODevice::ReadOnly);
    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    TZipWriteThread w(std::move(source), nullptr, &dest, true, false, true, Buf);
    EXPECT_EQ(RunThreaded(w), 0);
    // The worker still exists at this point, so the source was freed by the end of the run and not
    // by the worker's destructor.
    EXPECT_TRUE(gone);
    QBuffer in;
    in.setData(dest.data());
    in.open(QIODevice::ReadOnly);
    // Negative window bits tell zlib to expect raw deflate data without a zlib header, which is
    // the form a zip entry holds.
    TZDecompressionStream z(&in, 0, -15);
    EXPECT_EQ(z.readAll(), Text(100));
    EXPECT_EQ(w.BytesWritten(), dest.size());
}

// A source that cannot be opened and a source that is null are told apart by their codes, and the
// first also carries the system's message. Both show up as the result of the run, not as an
// exception from the constructor.
TEST_F(ZipThreads, WriteFailures)
{
    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    TZipWriteThread missing(P(u"missing"_s), nullptr, &dest, true, false, true, Buf);
    EXPECT_EQ(RunThreaded(missing), Zip | 258);
    EXPECT_FALSE(missing.SysErrorMsg().isEmpty());
    TZipWriteThread none(std::unique_ptr<QIODevice>(), nullptr, &dest, true, false, true, Buf);
    EXPECT_EQ(RunThreaded(none), Zip | 274);
}

// ---- Verifying ----

TEST_F(ZipThreads, VerifyFindsAlteredData)
{
    const QByteArray data = Text(2000);
    TEncryption crypt(Password, 3, Buf);
    for (TEncryption* c : {static_cast<TEncryption*>(nullptr), &crypt}) {
        // Stored without encryption, so that an altered byte reaches the CRC.
        const TPkHeader h = OneEntryArchive(u"v.zip"_s, c, data, c != nullptr);
        const QByteArray bytes = Read(u"v.zip"_s);
        // The data follow the fixed header, the 5 bytes of "a.txt" and, with encryption, the AES
        // field. A wrong start would make even the unaltered archive fail.
        const qint64 start = ZipLocalHeaderSize + h.FName.size() + (c ? ZipAesFieldSize : 0);
        const auto verify = [&](const QByteArray& archiveBytes, quint32 crc) {
            QBuffer b;
            b.setData(archiveBytes);
            b.open(QIODevice::ReadOnly);
            b.seek(start);
            TZipVerifyThread w(c, crc, &b, h.CSize, h.USize, h.CompMethod != zmStored, false, true,
                               Buf);
            return RunThreaded(w);
        };
        EXPECT_EQ(verify(bytes, h.CRC), 0);
        // The authentication code, or the CRC without encryption, tells.
        QByteArray altered = bytes;
        // Flips one bit of the entry's last byte. With encryption that byte belongs to the
        // authentication code, without it to the content. Assigning through the copy leaves the
        // original bytes as they were for the next check.
        altered[start + h.CSize - 1] = char(altered[start + h.CSize - 1] ^ 1);
        EXPECT_EQ(verify(altered, h.CRC), Zip | 268);
        if (!c) {
            EXPECT_EQ(verify(bytes, h.CRC ^ 1), Zip | 268);
        }
    }
}

// ---- Reading ----

// Every entry of archives made by the zip tool and by python comes out as it went in, read
// from its local header.
TEST_F(ZipThreads, EntriesOfOtherWritersAreRead)
{
    const QByteArray text = Text(4000), random = RandomBytes(150000, 9);
    Write(u"text.txt"_s, text);
    Write(u"random.bin"_s, random);
    Write(u"empty"_s, QByteArray());
    // The j option drops the folders from the names, so each entry has the bare name under which
    // the expected content and the source file are found.
    RunTool(u"zip"_s,
            {u"-qj"_s, P(u"deflated.zip"_s), P(u"text.txt"_s), P(u"random.bin"_s), P(u"empty"_s)});
    RunTool(u"zip"_s,
            {u"-qj0"_s, P(u"stored.zip"_s), P(u"text.txt"_s), P(u"random.bin"_s), P(u"empty"_s)});
    RunTool(Python,
            {u"-c"_s,
             u"import sys, zipfile\n"
             "for name, kind in (('py8.zip', zipfile.ZIP_DEFLATED),"
             " ('py0.zip', zipfile.ZIP_STORED)):\n"
             "    with zipfile.ZipFile(sys.argv[1] + '/' + name, 'w', kind) as z:\n"
             "        for f in ('text.txt', 'random.bin', 'empty'):\n"
             "            z.write(sys.argv[1] + '/' + f, f)\n"_s,
             dir.path()});
    const QMap<QString, QByteArray> expected {
        {u"text.txt"_s, text}, {u"random.bin"_s, random}, {u"empty"_s, QByteArray()}};
    for (const QString& arc : {u"deflated.zip"_s, u"stored.zip"_s, u"py8.zip"_s, u"py0.zip"_s}) {
        TExtFileStream zip(P(arc), fmOpenRead);
        const QList<TZipEntryHeader> entries = Directory(&zip);
        ASSERT_EQ(entries.size(), 3) << Str(arc);
        for (const TZipEntryHeader& e : entries) {
            const QString name = DecodeZipName(e.Name, e.Flags & zfUtf8Name);
            // This worker gets no entry facts and reads the local header itself, so the stream
            // must stand at the header, not at the data.
            zip.seek(e.Offset);
            QBuffer out;
            out.open(QIODevice::ReadWrite);
            TZipReadThread w(&zip, &out, false, true, Buf);
            EXPECT_EQ(RunThreaded(w), 0) << Str(arc) << " " << Str(name);
            EXPECT_TRUE(out.data() == expected[name]) << Str(arc) << " " << Str(name);
            EXPECT_EQ(w.ZipInfo().Crc, e.Crc);
            // And compared with the file it was made from.
            zip.seek(e.Offset);
            TZipFileInfo info;
            // Reading the header moves the stream on to the data, which is where the compare
            // worker begins. The seek before it is needed because the first worker has used up the
            // entry.
            ASSERT_TRUE(ReadZipLocalHeader(&zip, info));
            TZipCompareThread cmp(&zip, P(name), nullptr, info, false, true, Buf);
            EXPECT_EQ(RunThreaded(cmp), 0) << Str(arc) << " " << Str(name);
        }
    }
}

// A zip written to a pipe leaves CRC and sizes to a data descriptor: the local header alone
// cannot tell them.
TEST_F(ZipThreads, LocalHeaderWithDataDescriptorIsRefused)
{
    Write(u"text.txt"_s, Text(100));
    // Output to a pipe cannot be rewound to complete the header, so zip sets the descriptor flag,
    // as checked below before the refusal is tested.
    Write(u"piped.zip"_s, RunTool(u"zip"_s, {u"-qj"_s, u"-"_s, P(u"text.txt"_s)}));
    TExtFileStream zip(P(u"piped.zip"_s), fmOpenRead);
    TZipFileInfo info;
    ASSERT_TRUE(ReadZipLocalHeader(&zip, info));
    ASSERT_TRUE(info.Flag & zfDataDescriptor);
    zip.seek(0);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    TZipReadThread w(&zip, &out, false, true, Buf);
    EXPECT_EQ(RunThreaded(w), Zip | 260);
    // Nor at a place that holds no local header.
    zip.seek(5);
    TZipReadThread at5(&zip, &out, false, true, Buf);
    EXPECT_EQ(RunThreaded(at5), Zip | 260);
}

TEST_F(ZipThreads, EncryptedEntriesOf7zipAreDecoded)
{
    const QByteArray text = Text(3000);
    Write(u"a.txt"_s, text);
    Write(u"small.txt"_s, "tiny");
    RunTool(u"7zz"_s,
            {u"a"_s, u"-tzip"_s, u"-mem=AES128"_s, u"-p"_s + QString::fromLatin1(Password),
             P(u"aes.zip"_s), P(u"a.txt"_s), P(u"small.txt"_s)});
    TExtFileStream zip(P(u"aes.zip"_s), fmOpenRead);
    const QList<TZipEntryHeader> entries = Directory(&zip);
    ASSERT_EQ(entries.size(), 2);
    for (const QByteArray& password : {Password, QByteArray("wrong")}) {
        // The object is made for key mode 3 while the entries say 1. Decoding must follow the
        // entry, or archives of other writers could not be opened.
        TEncryption crypt(password, 3, Buf);
        for (const TZipEntryHeader& e : entries) {
            const QString name = DecodeZipName(e.Name, false);
            zip.seek(e.Offset);
            TZipFileInfo info;
            ASSERT_TRUE(ReadZipLocalHeader(&zip, info));
            EXPECT_EQ(info.KeyMode, 1);
            // 7-Zip stores what does not shrink inside the AES layer.
            EXPECT_EQ(info.AesMethod, name.endsWith(u"small.txt"_s) ? zmStored : zmDeflated);
            QBuffer out;
            out.open(QIODevice::ReadWrite);
            TZipReadThread w(&zip, &out, &crypt, info, false, true, Buf);
            if (password == Password) {
                EXPECT_EQ(RunThreaded(w), 0) << Str(name);
                EXPECT_EQ(out.data(), Read(name));
            } else {
                EXPECT_EQ(RunThreaded(w), Zip | 267) << Str(name);
            }
        }
    }
    // Without an encryption object the entry cannot be read.
    zip.seek(entries[0].Offset);
    TZipFileInfo info;
    ASSERT_TRUE(ReadZipLocalHeader(&zip, info));
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    TZipReadThread w(&zip, &out, nullptr, info, false, true, Buf);
    EXPECT_EQ(RunThreaded(w), Zip | 267);
}

// Decrypted data up to 1 MiB stay in memory; larger ones go to a staging file in the temporary
// folder, which is gone afterwards.
TEST_F(ZipThreads, LargeEncryptedEntryIsStagedInAFile)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"tmp"_s));
    // The first size is the largest that stays in memory, the second is one byte over it.
    for (const qint64 stored : {qint64(1048576), qint64(1048577)}) {
        // Salt 16, verifier 2 and code 10 around the deflate data.
        const qint64 deflateSize = stored - 28;
        const int blocks = 17;
        // Each of the 17 blocks costs 5 bytes of header, 85 in all. For 1048576 stored bytes the
        // payload is 1048576 - 28 - 85 = 1048463, so the entry comes out at exactly the size under
        // test.
        const QByteArray payload = RandomBytes(deflateSize - 5 * blocks, 4);
        const QByteArray entry
            = Encrypt(StoredDeflate(payload, blocks), QString::fromLatin1(Password), 3);
        ASSERT_EQ(entry.size(), stored);
        QBuffer source;
        source.setData(entry);
        source.open(QIODevice::ReadOnly);
        TZipFileInfo info;
        info.Flag = zfEncrypted;
        info.Method = zmAes;
        info.CSize = stored;
        info.USize = payload.size();
        info.KeyMode = 3;
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        TEncryption crypt(Password, 3, Buf);
        QStringList staged;
        TZipReadThread w(&source, &out, &crypt, info, false, true, Buf, QThread::NormalPriority,
                         [&](TFileAction a, qint64 n, bool) {
                             // A negative count marks the start of unpacking, when the decrypted
                             // data are already staged. The folder has to be listed at this
                             // moment, because the file is gone once the run ends.
                             if (a == acUnCompress && n < 0)
                                 staged = Files(u"tmp"_s);
                         });
        w.SetTempDir(P(u"tmp"_s));
        EXPECT_EQ(RunThreaded(w), 0);
        EXPECT_TRUE(out.data() == payload);
        if (stored <= 1048576) {
            EXPECT_TRUE(staged.isEmpty()) << Str(staged.join(u' '));
        } else {
            ASSERT_EQ(staged.size(), 1);
            EXPECT_TRUE(staged[0].startsWith(u"encrypt-"_s) && staged[0].endsWith(u".tmp"_s));
        }
        EXPECT_TRUE(Files(u"tmp"_s).isEmpty());
    }
}

// Into a named file: the old file goes only when the entry decoded completely.
TEST_F(ZipThreads, NamedDestinationIsReplacedOnlyOnSuccess)
{
    const QByteArray data = Text(1000);
    QBuffer source;
    TZipFileInfo info = DeflatedEntry(data, source);
    // One wrong bit in the expected CRC lets the entry decode to its end and fail only there, the
    // latest point at which the old file could already have been lost.
    info.Crc ^= 1;
    Write(u"target"_s, "the old file");
    TZipReadThread bad(&source, P(u"target"_s), nullptr, info, false, true, Buf);
    EXPECT_EQ(RunThreaded(bad), Zip | 260);
    EXPECT_EQ(Read(u"target"_s), "the old file");
    // The target is the only file in the folder, so no partly written output was left beside it.
    EXPECT_EQ(Files(), QStringList {u"target"_s});

    info.Crc = Crc(data);
    // The failed run has read the source to its end; without the rewind the next worker would find
    // no data.
    source.seek(0);
    TZipReadThread good(&source, P(u"target"_s), nullptr, info, false, true, Buf);
    EXPECT_EQ(RunThreaded(good), 0);
    EXPECT_TRUE(Read(u"target"_s) == data);
    EXPECT_EQ(Files(), QStringList {u"target"_s});

    // A folder that is a file.
    source.seek(0);
    TZipReadThread none(&source, P(u"target/x"_s), nullptr, info, false, true, Buf);
    EXPECT_EQ(RunThreaded(none), Zip | 257);
    // The cast picks the constructor that takes a stream, here with no stream given.
    TZipReadThread noDest(&source, static_cast<QIODevice*>(nullptr), nullptr, info, false, true,
                          Buf);
    EXPECT_EQ(RunThreaded(noDest), Zip | 274);
}

// Counts what is written to it and keeps nothing.
class TCountingSink : public QIODevice
{
public:
    // Unbuffered, so each write reaches writeData at once and the count is exact. Every write is
    // reported as fully taken, which keeps the worker from seeing an error of the destination.
    TCountingSink() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    qint64 Written = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override
    {
        Written += size;
        return size;
    }
};

// An entry decodes to the size it declares or fails with the size error, whatever its CRC
// says; data that decode to more are not written past the declared size.
TEST_F(ZipThreads, DeclaredSizeBoundsTheDecodedData)
{
    // 16 MiB of one letter deflate to some 16 KB, so a declaration of 1000 bytes meets data that
    // decode to far more.
    const QByteArray data(16 * 1024 * 1024, 'z');
    const QByteArray deflated = RawDeflate(data);
    const QByteArray aes = Encrypt(deflated, QString::fromLatin1(Password), 3);
    TEncryption crypt(Password, 3, Buf);
    const struct
    {
        const char* Name;
        QByteArray Stored;
        quint16 Method;
        qint64 Declared;
        int Code;
    } cases[] = {
        {"as declared", deflated, zmDeflated, data.size(), 0},
        {"declares 1000 bytes", deflated, zmDeflated, 1000, Zip | 277},
        {"declares a byte less", deflated, zmDeflated, data.size() - 1, Zip | 277},
        {"declares a byte more", deflated, zmDeflated, data.size() + 1, Zip | 277},
        {"stored, declares a byte less", data.left(4096), zmStored, 4095, Zip | 277},
        {"encrypted, as declared", aes, zmAes, data.size(), 0},
        {"encrypted, declares 1000 bytes", aes, zmAes, 1000, Zip | 277},
        {"encrypted, declares a byte more", aes, zmAes, data.size() + 1, Zip | 277},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QBuffer source;
        source.setData(c.Stored);
        source.open(QIODevice::ReadOnly);
        TZipFileInfo info;
        info.Method = c.Method;
        info.Flag = c.Method == zmAes ? zfEncrypted : 0;
        info.KeyMode = c.Method == zmAes ? 3 : 0;
        info.CSize = c.Stored.size();
        info.USize = c.Declared;
        // The CRC belongs to the data really stored, also where the declared size is wrong. Code
        // 277 must therefore come from the size and not from a CRC that fails to match.
        info.Crc = Crc(c.Method == zmStored ? c.Stored : data);
        TCountingSink out;
        TZipReadThread w(&source, &out, c.Method == zmAes ? &crypt : nullptr, info, false, true,
                         Buf);
        EXPECT_EQ(RunThreaded(w), c.Code);
        // The bound is the smaller of the declared and the real size: 1000 when 1000 is declared,
        // 16777216 when one byte more than that is.
        EXPECT_LE(out.Written, std::min<qint64>(c.Declared, data.size()));
    }
}

// A reader freed while it runs is stopped before its own parts go: the file that was there
// stays, and nothing is left beside it.
TEST_F(ZipThreads, FreeingARunningReaderStopsItFirst)
{
    // 4 MiB of random data give the worker several blocks to report, so the first report comes
    // well before the end of the entry.
    const QByteArray data = RandomBytes(64 * Buf, 3);
    QBuffer source;
    const TZipFileInfo info = DeflatedEntry(data, source);
    Write(u"target"_s, "the old file");
    bool reported = false;
    auto w = std::make_unique<TZipReadThread>(&source, P(u"target"_s), nullptr, info, false, true,
                                              Buf, QThread::NormalPriority,
                                              [&](TFileAction, qint64 n, bool) {
                                                  if (n > 0)
                                                      reported = true;
                                              });
    w->Start();
    // The flag is a plain bool, so the loop relies on the reports being delivered through this
    // thread's events. It sleeps until the next event and leaves after the first real progress.
    while (!reported)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Destroys the worker while its thread may still be unpacking. The destructor has to stop the
    // run before the partly written output and other members go.
    w.reset();
    EXPECT_EQ(Read(u"target"_s), "the old file");
    EXPECT_EQ(Files(), QStringList {u"target"_s});
}

// ---- Comparing ----

TEST_F(ZipThreads, CompareTellsSizeAndContent)
{
    const QByteArray data = Text(2000);
    TEncryption crypt(Password, 3, Buf);
    for (TEncryption* c : {static_cast<TEncryption*>(nullptr), &crypt}) {
        OneEntryArchive(u"c.zip"_s, c, data, true);
        TExtFileStream zip(P(u"c.zip"_s), fmOpenRead);
        TZipFileInfo info;
        ASSERT_TRUE(ReadZipLocalHeader(&zip, info));
        // The header is read once; each run then starts from this position with the same facts.
        const qint64 start = zip.pos();
        QByteArray changed = data;
        // The text holds no '#', so this is a real change with the length kept, and only the
        // content check can find it.
        changed[1500] = '#';
        const struct
        {
            QByteArray Ref;
            int Code;
        } cases[] = {
            {data, 0},
            {data + 'x', Zip | 277},
            {data.left(data.size() - 1), Zip | 277},
            {changed, Zip | 286},
        };
        for (const auto& k : cases) {
            zip.seek(start);
            auto ref = std::make_unique<QBuffer>();
            ref->setData(k.Ref);
            ref->open(QIODevice::ReadOnly);
            TZipCompareThread w(&zip, std::move(ref), c, info, false, true, Buf);
            EXPECT_EQ(RunThreaded(w), k.Code) << k.Ref.size();
        }
        zip.seek(start);
        // A reference file that does not exist has a code of its own, so it is not mistaken for a
        // difference in size or content.
        TZipCompareThread missing(&zip, P(u"missing"_s), c, info, false, true, Buf);
        EXPECT_EQ(RunThreaded(missing), Zip | 270);
        zip.seek(start);
        // "src" is the file OneEntryArchive made the entry from, so comparing by name must
        // succeed.
        TZipCompareThread named(&zip, P(u"src"_s), c, info, false, true, Buf);
        EXPECT_EQ(RunThreaded(named), 0);
    }
}

// ---- Cancelling ----

TEST_F(ZipThreads, CancelEndsWith128)
{
    const QByteArray data = RandomBytes(4 * Buf, 2) + QByteArray(40 * Buf, 'a');
    const QString source = Write(u"big"_s, data);
    TEncryption crypt(Password, 3, Buf);
    for (TEncryption* c : {static_cast<TEncryption*>(nullptr), &crypt}) {
        QBuffer zip;
        zip.open(QIODevice::ReadWrite);
        // The handler needs the worker, which does not exist yet when the handler is made. The
        // pointer is filled in after construction and before the start, so it is set when the
        // first report arrives.
        TZipWriteThread* current = nullptr;
        TZipWriteThread w(source, c, &zip, true, false, true, Buf, QThread::NormalPriority,
                          [&](TFileAction, qint64 n, bool) {
                              if (n > 0)
                                  current->CancelThread();
                          });
        current = &w;
        EXPECT_EQ(RunThreaded(w), Zip | 128);
    }

    QBuffer zip;
    const TZipFileInfo info = DeflatedEntry(data, zip);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    TZipReadThread* current = nullptr;
    TZipReadThread r(&zip, &out, nullptr, info, false, true, Buf, QThread::NormalPriority,
                     [&](TFileAction, qint64 n, bool) {
                         if (n > 0)
                             current->CancelThread();
                     });
    current = &r;
    EXPECT_EQ(RunThreaded(r), Zip | 128);
    // 2883584 bytes would be the whole entry. Fewer in the output show that the run really stopped
    // early instead of only returning the cancel code at the end.
    EXPECT_LT(out.size(), data.size());
}

} // namespace
