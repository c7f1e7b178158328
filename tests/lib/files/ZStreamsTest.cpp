/*
 * Tests the compressing and decompressing streams by letting Python's zlib do the opposite half of
 * each round trip, so that a mistake made the same way in both classes cannot cancel out. Samples
 * supplies the inputs, Deflate and Inflate push them through the streams over a QBuffer, and
 * ReadAllFrom drains a decompressor until a read comes back short. The later tests cover where the
 * source device stands after the end of the data, cut or corrupt input, a device that refuses
 * writes, and seeking. Window bits of -15 mean raw deflate without header or checksum, while 15
 * expects the zlib wrapper.
 */
#include "files/ZStreams.h"

#include "files/ExtFileTools.h"

#include "TestUtils.h"
#include "lib/files/TestData.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// Python runs this with -c, so sys.argv[1] is the first argument after the script, here the level.
// The -15 gives raw deflate, matching the window bits used for the streams.
const char* const PyDeflate
    = "import sys,zlib\n"
      "c=zlib.compressobj(int(sys.argv[1]),zlib.DEFLATED,-15)\n"
      "sys.stdout.buffer.write(c.compress(sys.stdin.buffer.read())+c.flush())";
// Fails unless the input is exactly one complete raw deflate stream.
const char* const PyInflate = "import sys,zlib\n"
                              "d=zlib.decompressobj(-15)\n"
                              "out=d.decompress(sys.stdin.buffer.read())\n"
                              "assert d.eof and not d.unused_data\n"
                              "sys.stdout.buffer.write(out)";

QByteArray PythonDeflate(const QByteArray& data, int level = 6)
{
    // The data goes to the script's standard input and the compressed bytes come back from its
    // standard output, so binary content needs no quoting.
    return RunTool(Python,
                   {QStringLiteral("-c"), QString::fromLatin1(PyDeflate), QString::number(level)},
                   data);
}

// Test inputs: empty, tiny, compressible text, incompressible data over several buffers.
QList<QByteArray> Samples()
{
    // Each line is 31 or 32 bytes, so 9000 of them give at least 279,000 bytes and
    // text.left(70000) below really has 70,000.
    QByteArray text;
    for (int i = 0; i < 9000; ++i)
        text += "line " + QByteArray::number(i % 97) + " of some repetitive text\n";
    // Tests pick samples by index: 2 is the plain text and 4 the mix of 70,000 text and 150,000
    // random bytes, 220,000 in all. New samples belong at the end of the list.
    return {QByteArray(), QByteArray("x"), text, RandomBytes(1 << 20, 1),
            text.left(70000) + RandomBytes(150000, 2)};
}

// Returns the raw deflate form of data. Empty input makes no Write call at all, so Finish alone
// has to produce a valid stream.
QByteArray Deflate(const QByteArray& data, TZCompressionLevel level = zcDefault)
{
    QBuffer dest;
    dest.open(QIODevice::WriteOnly);
    TZCompressionStream z(&dest, level, -15);
    // Uneven pieces, so input does not line up with the stream's buffer.
    for (qsizetype pos = 0; pos < data.size(); pos += 7001)
        EXPECT_EQ(z.Write(data.constData() + pos, std::min<qsizetype>(7001, data.size() - pos)),
                  std::min<qsizetype>(7001, data.size() - pos));
    // Has to come before dest.data() is taken, because the end of the deflate stream is written
    // only here.
    z.Finish();
    // The position counts uncompressed bytes taken in, not the bytes that reached dest.
    EXPECT_EQ(z.Seek(0, soCurrent), data.size());
    return dest.data();
}

// Stops at the first read that returns less than a full chunk. The 220,000 bytes of sample 4 take
// 22 full reads and a 23rd that returns 0. Exceptions from Read pass through to the caller.
QByteArray ReadAllFrom(TZDecompressionStream& z)
{
    QByteArray out;
    char chunk[10000];
    for (;;) {
        const qint64 n = z.Read(chunk, sizeof chunk);
        out.append(chunk, n);
        if (n < qint64(sizeof chunk))
            return out;
    }
}

QByteArray Inflate(const QByteArray& compressed)
{
    QBuffer source;
    source.setData(compressed);
    source.open(QIODevice::ReadOnly);
    // A bound of 0 sets no limit on the compressed bytes that may be read from the source.
    TZDecompressionStream z(&source, 0, -15);
    return ReadAllFrom(z);
}

// A pipe-like device: reads only forward, cannot seek back.
class TPipe : public QIODevice
{
public:
    explicit TPipe(const QByteArray& data)
        : FData(data)
    {
        open(QIODevice::ReadOnly);
    }
    // QIODevice refuses seek on a sequential device, so a decompressor cannot hand back bytes by
    // moving the position.
    bool isSequential() const override { return true; }

protected:
    // Returns 0 at the end of the data. QIODevice may buffer what it gets here, so FPos can run
    // ahead of what the caller has read.
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>(maxSize, FData.size() - FPos);
        if (n > 0)
            memcpy(data, FData.constData() + FPos, size_t(n));
        FPos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FData;
    qint64 FPos = 0;
};

} // namespace

TEST(ZStreams, RawDeflateAgreesWithPython)
{
    for (const QByteArray& data : Samples()) {
        for (TZCompressionLevel level : {zcNone, zcFastest, zcDefault, zcMax}) {
            const QByteArray ours = Deflate(data, level);
            // The compressed bytes are not compared with Python's, since two correct encoders may
            // differ. Only the data they decode to must agree.
            EXPECT_EQ(RunTool(Python, {QStringLiteral("-c"), QString::fromLatin1(PyInflate)}, ours),
                      data)
                << data.size() << " level " << level;
        }
        for (int level : {0, 6, 9})
            EXPECT_EQ(Inflate(PythonDeflate(data, level)), data)
                << data.size() << " level " << level;
    }
}

TEST(ZStreams, EmptyStreamIsTwoBytes)
{
    // The final-block bit, the block type and the end code need 10 bits, which round up to two
    // bytes. The explicit length keeps the zero byte, where a plain C string would end.
    EXPECT_EQ(Deflate(QByteArray()), QByteArray("\x03\x00", 2));
    EXPECT_EQ(Inflate(QByteArray("\x03\x00", 2)), QByteArray());
}

TEST(ZStreams, DeviceInterface)
{
    // Uses write and readAll inherited from QIODevice, which reach the streams by another way than
    // the Write and Read used elsewhere.
    const QByteArray data = Samples()[2];
    QBuffer dest;
    dest.open(QIODevice::WriteOnly);
    {
        TZCompressionStream z(&dest, zcMax, -15);
        EXPECT_EQ(z.write(data), data.size());
        z.Finish();
        EXPECT_GT(z.CompressionRate(), 90);
    }
    QBuffer source;
    source.setData(dest.data());
    source.open(QIODevice::ReadOnly);
    TZDecompressionStream z(&source, 0, -15);
    EXPECT_EQ(z.readAll(), data);
}

TEST(ZStreams, BoundStopsAtTheEndOfTheDeflateStream)
{
    const QByteArray data = Samples()[4];
    const QByteArray compressed = PythonDeflate(data);
    const QByteArray prefix("HEAD!"), trailer("8 bytes.");
    const QByteArray file = prefix + compressed + trailer + RandomBytes(100000, 3);
    // The three bounds are the exact compressed size, that size plus the 8 trailer bytes, and no
    // bound, where 100,000 random bytes follow as well.
    for (qint64 bound :
         {qint64(compressed.size()), qint64(compressed.size() + trailer.size()), qint64(0)}) {
        QBuffer source;
        source.setData(file);
        source.open(QIODevice::ReadOnly);
        // The decompressor starts at the source's current position, so the 5 prefix bytes must be
        // passed first.
        source.seek(prefix.size());
        TZDecompressionStream z(&source, bound, -15);
        EXPECT_EQ(ReadAllFrom(z), data) << bound;
        // Input is fetched in buffers and may reach past the deflate end. The surplus must be
        // given back, so that the next reader of the source finds the trailer.
        EXPECT_EQ(source.pos(), prefix.size() + compressed.size()) << bound;
        if (bound > 0) {
            // SLength is what remains of the bound: 0 for the exact size and 8 when the trailer is
            // included.
            EXPECT_EQ(z.SLength, bound - compressed.size()) << bound;
        }
        EXPECT_EQ(source.read(trailer.size()), trailer) << bound;
    }
    // A device that cannot seek back gives up only what inflate consumed.
    TPipe pipe(compressed + trailer);
    TZDecompressionStream z(&pipe, compressed.size() + trailer.size(), -15);
    EXPECT_EQ(ReadAllFrom(z), data);
    EXPECT_EQ(z.SLength, trailer.size());
    EXPECT_EQ(pipe.readAll(), trailer);
}

TEST(ZStreams, TruncatedOrCorruptInputRaises)
{
    const QByteArray data = Samples()[4];
    const QByteArray compressed = PythonDeflate(data);
    const QByteArray withTrailer = compressed + "8 bytes.";
    // Cut data, or a bound that ends inside the stream: never a quiet short read.
    for (qsizetype cut : {qsizetype(1), compressed.size() / 2, compressed.size() - 1})
        EXPECT_THROW(Inflate(compressed.left(cut)), EZDecompressionError) << cut;
    // No compressed byte at all is an empty stream (an empty file stored without deflate data).
    EXPECT_EQ(Inflate(QByteArray()), QByteArray());
    {
        QBuffer source;
        source.setData(withTrailer);
        source.open(QIODevice::ReadOnly);
        // The missing last byte is present in the source, directly behind the bound. The stream
        // must report the cut and not read over its limit.
        TZDecompressionStream z(&source, compressed.size() - 1, -15);
        EXPECT_THROW(ReadAllFrom(z), EZDecompressionError);
    }
    // With zdict the stream records that a preset dictionary is needed, and the decompressor is
    // given none.
    const QByteArray zdictScript
        = QStringLiteral("import sys,zlib\n"
                         "c=zlib.compressobj(zdict=b'dictionary words')\n"
                         "sys.stdout.buffer.write(c.compress(b'words words')+c.flush())")
              .toLatin1();
    const QByteArray needsDictionary
        = RunTool(Python, {QStringLiteral("-c"), QString::fromLatin1(zdictScript)});
    struct Case
    {
        QByteArray bytes;
        int windowBits;
    };
    // The checksum and the dictionary flag belong to the zlib wrapper, so those cases use 15,
    // while the block errors use raw -15. Explicit lengths keep the embedded zero bytes.
    const Case corrupt[] = {
        {QByteArray("\x07\x00\x00\x00", 4), -15}, // reserved block type
        {QByteArray("\x01\x05\x00\x00\x00hello", 10), -15}, // stored length check fails
        {QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x02", 8), 15}, // wrong zlib checksum
        {needsDictionary, 15}, // preset dictionary
    };
    for (const Case& c : corrupt) {
        QBuffer source;
        source.setData(c.bytes);
        source.open(QIODevice::ReadOnly);
        TZDecompressionStream z(&source, 0, c.windowBits);
        EXPECT_THROW(ReadAllFrom(z), EZDecompressionError) << c.bytes.toHex().constData();
    }
    // Through the device interface a failure is -1 with the reason.
    QBuffer source;
    source.setData(compressed.left(100));
    source.open(QIODevice::ReadOnly);
    TZDecompressionStream z(&source, 0, -15);
    char buffer[4096];
    // No exception may leave read(), unlike Read. One that did would fail this test, as nothing
    // here catches it.
    EXPECT_EQ(z.read(buffer, sizeof buffer), -1);
    EXPECT_FALSE(z.errorString().isEmpty());

    // Garbage either ends or raises; it never hangs or reads out of bounds.
    for (unsigned seed = 10; seed < 60; ++seed) {
        // The result is ignored, because random bytes can happen to form a short valid stream. An
        // exception of another type still fails the test.
        try {
            Inflate(RandomBytes(3000, seed));
        } catch (const EZDecompressionError&) {
        }
    }
}

TEST(ZStreams, WriteFailureCarriesTheSystemCode)
{
    QFile full(QStringLiteral("/dev/full"));
    if (!full.open(QIODevice::WriteOnly))
        GTEST_SKIP() << "no /dev/full";
    // Random data does not shrink, so 1 MiB forces output to the device during Write, before
    // Finish is reached.
    const QByteArray data = RandomBytes(1 << 20, 4);
    try {
        TZCompressionStream z(&full, zcDefault, -15);
        z.Write(data.constData(), data.size());
        FAIL() << "no write error";
    } catch (const EWriteFileStreamError& e) {
        EXPECT_EQ(e.ErrorCode(), 112u);
    }
    // The last, small buffer of the stream must fail as loudly.
    try {
        TZCompressionStream z(&full, zcDefault, -15);
        // Nothing was written, so only the few bytes of an empty stream are pending. QFile buffers
        // such small writes, so the error shows only if Finish brings them to the device.
        z.Finish();
        FAIL() << "no write error on finish";
    } catch (const EWriteFileStreamError& e) {
        EXPECT_EQ(e.ErrorCode(), 112u);
    }
}

TEST(ZStreams, Seek)
{
    const QByteArray data = Samples()[4];
    QBuffer dest;
    dest.open(QIODevice::WriteOnly);
    TZCompressionStream zc(&dest, zcDefault, -15);
    zc.Write(data.constData(), 1234);
    // Asking for the position is the one seek that the compressor accepts here. Moving raises,
    // even back to 0.
    EXPECT_EQ(zc.Seek(0, soCurrent), 1234);
    EXPECT_THROW(zc.Seek(1, soCurrent), EZCompressionError);
    EXPECT_THROW(zc.Seek(0, soBeginning), EZCompressionError);
    EXPECT_THROW(zc.Seek(0, soEnd), EZCompressionError);

    const QByteArray compressed = PythonDeflate(data);
    QBuffer source;
    source.setData(QByteArray("ab") + compressed + "tail");
    source.open(QIODevice::ReadOnly);
    source.seek(2);
    TZDecompressionStream z(&source, compressed.size(), -15);
    char b[16];
    // A forward seek decodes and drops data, and positions count uncompressed bytes. The 16 bytes
    // read next move the position to 1016.
    EXPECT_EQ(z.Seek(1000, soCurrent), 1000);
    ASSERT_EQ(z.Read(b, 16), 16);
    EXPECT_EQ(QByteArray(b, 16), data.mid(1000, 16));
    EXPECT_EQ(z.Seek(100000, soBeginning), 100000);
    ASSERT_EQ(z.Read(b, 16), 16);
    EXPECT_EQ(QByteArray(b, 16), data.mid(100000, 16));
    // The position is now 100,016, so 10 lies behind it. Going back works only to 0, and soEnd
    // only with offset 0. The refused seeks must leave the stream usable for the next calls.
    EXPECT_THROW(z.Seek(10, soBeginning), EZDecompressionError);
    EXPECT_THROW(z.Seek(-1, soCurrent), EZDecompressionError);
    EXPECT_THROW(z.Seek(5, soEnd), EZDecompressionError);
    EXPECT_EQ(z.Seek(0, soEnd), data.size());
    // Starting again reads the whole stream once more within the same bound.
    EXPECT_EQ(z.Seek(0, soBeginning), 0);
    EXPECT_EQ(ReadAllFrom(z), data);
    // Also after the second pass the source stands right behind the compressed data, with "tail"
    // unread.
    EXPECT_EQ(source.pos(), 2 + compressed.size());
}
