/*
 * Checks that a stored file (gzip, encrypted or single-file zip) restores to its exact bytes and
 * that a failed or cancelled restore leaves the earlier target as it was. Each test makes its
 * inputs in a temporary folder, with outside tools or the test helpers, runs a worker over them
 * and then looks at the error code, the target's bytes and mostly the folder's file list. That
 * folder is also the workers' place for staging files, so a file left behind shows up in the list.
 * Compare workers read the same kinds of stored files but check them against a reference file
 * instead of writing a target. Most workers run directly on the test's own thread; one test starts
 * a real thread and waits for it.
 */
#include "files/RestoreThread.h"

#include "files/FileAttributes.h"
#include "files/FileErrors.h"
#include "files/GzFormat.h"
#include "files/LongPaths.h"
#include "files/ZStreams.h"
#include "platform/XAttrs.h"

#include "TestData.h"
#include "TestUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// Buffer size handed to the workers and to TEncryption. The 350000 bytes of Payload fill it more
// than five times, so loops over several blocks are exercised.
constexpr int Buf = 65536;
// Stage bits, combined by OR with an error number in the low 12 bits: Gunzip | 265 is 0x3000 |
// 0x109 = 0x3109. A code masked with 0xFFF gives the bare number back.
constexpr int Gunzip = 0x3000, Decrypt = 0x6000, Zip = 0x4000;
// Put in the target before a run that is expected to fail; finding it there afterwards proves that
// the target was not touched.
const QByteArray Good = "the user's good file";

// Builds an encrypted file as header plus cipher text; both get the same 3. The time 1588336496 in
// the header is the one EncryptedFile expects on the restored file.
QByteArray MakeEnc(const QByteArray& data, const QString& password, quint16 attr = 0x21)
{
    return EncFileHeader(3, 1588336496, attr) + Encrypt(data, password, 3);
}

// Each test gets a new fixture and so a new empty folder, which QTemporaryDir removes at the end.
// Tests can therefore use the same short names without disturbing one another.
class RestoreTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString P(const QString& name) const { return dir.filePath(name); }
    // Replaces a file that is already there, since WriteOnly truncates. The file is closed on
    // return, so a worker or tool started next sees all the data. A failed ASSERT leaves only this
    // helper, not the calling test.
    void Write(const QString& name, const QByteArray& data)
    {
        QFile f(P(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // A file that cannot be opened gives "<missing>" and not an empty array, so a restored empty
    // file and an absent one stay distinguishable.
    QByteArray Read(const QString& name)
    {
        QFile f(P(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Nothing but the named files is left in the folder (no temporary names).
    QStringList Files() const
    {
        // Hidden and system entries are included so that a temporary file with a leading dot is
        // noticed too. The result is sorted by name, so expected lists must be written in that
        // order; folders are not listed.
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    // Runs the worker to its end on the calling thread by calling Execute directly, so results can
    // be read as soon as it returns. The options have to be set before that call. A template
    // because copy and compare workers are both passed in.
    template<class T> int Run(T& worker)
    {
        worker.Overwrite = true;
        worker.SetTempDir(dir.path());
        worker.Execute();
        return worker.ErrorCode();
    }
};

// 150000 random bytes that hardly compress, then 200000 equal ones that compress to almost
// nothing, so one input covers both extremes of deflate.
const QByteArray Payload = RandomBytes(150000, 7) + QByteArray(200000, 'a');

// ---- gzip

TEST_F(RestoreTest, GzipFilesOfTheToolRestoreByteExact)
{
    Write("src", Payload);
    // Without -n gzip stores the file's name and time in the header, with -n it leaves them out,
    // so both an extended and a minimal header are read.
    for (const QStringList& args :
         {QStringList {"-c", P("src")}, QStringList {"-c", "-n", P("src")}}) {
        Write("in.gz", RunTool("gzip", args));
        Write("out", Good);
        TGUnZipThread w(P("in.gz"), P("out"), nullptr, true, Buf);
        EXPECT_EQ(Run(w), 0) << Str(args.join(' '));
        EXPECT_TRUE(Read("out") == Payload);
        // Crc() is that of the restored data, not of the compressed file.
        EXPECT_EQ(w.Crc(),
                  quint32(crc32(0, reinterpret_cast<const Bytef*>(Payload.constData()),
                                uInt(Payload.size()))));
    }
    EXPECT_EQ(Files(), (QStringList {"in.gz", "out", "src"}));
}

TEST_F(RestoreTest, OwnGzipFilesRestoreAndEmptyOnes)
{
    // The empty case must replace Good by a file of zero bytes; Read would give "<missing>" if the
    // target had merely vanished.
    for (const QByteArray& data : {Payload, QByteArray()}) {
        Write("in.gz", MakeGz(data));
        Write("out", Good);
        TGUnZipThread w(P("in.gz"), P("out"), nullptr, true, Buf);
        EXPECT_EQ(Run(w), 0);
        EXPECT_TRUE(Read("out") == data);
    }
}

// A restore that runs out of space keeps the file it was to replace and leaves nothing behind.
TEST_F(RestoreTest, FullDiskKeepsTheExistingTarget)
{
    Write("src", Payload);
    Write("in.gz", RunTool("gzip", {"-c", "-n", P("src")}));
    const QByteArray old("the good old file");
    Write("target", old);
    // Taken before the run, so that the comparison at the end shows a partial output file as an
    // extra name.
    const QStringList before = Files();
    TGUnZipThread w(P("in.gz"), P("target"), nullptr, true, Buf);
    struct rlimit saved = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, which is how a full disk looks to the worker.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes. The hard limit stays as it was, so the old value can be set
    // again without privileges.
    struct rlimit small = saved;
    // 175000 bytes of the 350000 to be restored: the first blocks are written and a later one
    // fails.
    small.rlim_cur = Payload.size() / 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int code = Run(w);
    // The limit and the signal handler hold for the whole process, so both are put back before the
    // checks run and perhaps print.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(code, 0);
    EXPECT_EQ(Read("target"), old);
    EXPECT_EQ(Files(), before);
}

TEST_F(RestoreTest, DamagedGzipKeepsTheExistingTarget)
{
    Write("src", Payload);
    const QByteArray gz = RunTool("gzip", {"-c", "-n", P("src")});
    struct TCase
    {
        const char* what;
        QByteArray data;
        int code;
    };
    QByteArray zeroCrc = gz, wrongSize = gz, flipped = gz, notGz = gz;
    // A gzip member ends with 8 bytes, the CRC and then the size, each 4 bytes with the lowest
    // first. The CRC therefore starts 8 bytes before the end.
    zeroCrc.replace(gz.size() - 8, 4, QByteArray(4, 0));
    // The last byte is the highest of the size, so this turns 350000 into 350000 + 2^24 = 17127216
    // while the CRC remains right.
    wrongSize[gz.size() - 1] = char(wrongSize[gz.size() - 1] ^ 1);
    flipped[gz.size() / 2] = char(flipped[gz.size() / 2] ^ 0x55);
    notGz[0] = 'X';
    // Damage in the trailer is found only after all data have been expanded, yet the target must
    // still be the old one. The cut header has 5 of the 10 bytes that a gzip header has at least.
    const TCase cases[] = {
        {"zeroed CRC", zeroCrc, Gunzip | 265},
        {"wrong ISIZE", wrongSize, Gunzip | 265},
        {"not gzip", notGz, Gunzip | 8},
        {"cut header", gz.left(5), Gunzip | 4},
    };
    for (const TCase& c : cases) {
        Write("in.gz", c.data);
        Write("out", Good);
        TGUnZipThread w(P("in.gz"), P("out"), nullptr, true, Buf);
        EXPECT_EQ(Run(w), c.code) << c.what;
        EXPECT_EQ(Read("out"), Good) << c.what;
        EXPECT_EQ(Files(), (QStringList {"in.gz", "out", "src"})) << c.what;
    }
    // Damaged deflate data fail one way or another, never as success.
    Write("in.gz", flipped);
    Write("out", Good);
    TGUnZipThread w(P("in.gz"), P("out"), nullptr, true, Buf);
    // No exact code is expected, because a changed byte can break the deflate stream itself or
    // only the checksum at its end.
    EXPECT_NE(Run(w), 0);
    EXPECT_EQ(Read("out"), Good);
}

// Members written one after the other (as "cat a.gz b.gz" makes) restore to all their data, as
// gzip gives them; each member's own trailer is checked.
TEST_F(RestoreTest, EveryMemberOfAGzipFileIsRestored)
{
    // Both parts are random and differ in length and content, so a lost, repeated or swapped
    // member changes the result.
    const QByteArray first = Payload.left(100000), second = RandomBytes(70000, 8);
    Write("src", first);
    const QByteArray a = RunTool("gzip", {"-c", P("src")});
    Write("src", second);
    const QByteArray b = RunTool("gzip", {"-c", "-n", "-9", P("src")});
    // A complete member with header and trailer but no data. Placed between two others, it catches
    // a reader that takes zero bytes of output for the end of the file.
    const QByteArray empty = RunTool("gzip", {"-c", "-n"}, QByteArray());
    const struct
    {
        const char* Case;
        QByteArray Gz;
    } rows[] = {
        {"two members of gzip", a + b},
        {"our own member first", MakeGz(first) + b},
        {"an empty member between", a + empty + b},
        {"an empty member last", a + empty},
        {"three members", b + a + b},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        // gzip's own output is the measure here, not the joined inputs.
        const QByteArray expected = RunTool("gzip", {"-dc"}, row.Gz);
        Write("in.gz", row.Gz);
        Write("out", Good);
        TGUnZipThread w(P("in.gz"), P("out"), nullptr, true, Buf);
        EXPECT_EQ(Run(w), 0) << Str(w.SysErrorMsg());
        EXPECT_TRUE(Read("out") == expected);
        // The CRC runs on over all members: for a + b it covers 170000 bytes, not just the last
        // 70000.
        EXPECT_EQ(w.Crc(),
                  quint32(crc32(0, reinterpret_cast<const Bytef*>(expected.constData()),
                                uInt(expected.size()))));
        Write("ref", expected);
        // The two flags after the encryption object tell the compare worker how the file is
        // stored: gzip, then zip. With both false it is read as plain or encrypted data.
        TCompareThread c(P("in.gz"), P("ref"), nullptr, true, false, true, Buf);
        EXPECT_EQ(Run(c), 0) << Str(c.SysErrorMsg());
        QFile::remove(P("ref"));
        QFile::remove(P("out"));
    }
}

// A verify of a ".gz" fails wherever its restore fails, with the same code: a damaged trailer,
// data after the last member, a header with another method, an encrypted header over plain data.
TEST_F(RestoreTest, CompareOfGzipFailsWhereRestoreFails)
{
    Write("src", Payload);
    const QByteArray gz = RunTool("gzip", {"-c", "-n", P("src")});
    const QByteArray own = MakeGz(Payload);
    // A negative position counts from the end, so -8 is the CRC and -4 the lowest byte of the
    // size. As many bytes are replaced as are given, so the length stays the same, and the array
    // is passed by value, so the original is unchanged.
    const auto changed = [](QByteArray bytes, qsizetype at, const QByteArray& with) {
        return bytes.replace(at < 0 ? bytes.size() + at : at, with.size(), with);
    };
    QByteArray flaggedEncrypted = own;
    // Byte 3 of a gzip header holds the flags. The data behind it stay plain, so this gives the
    // same 267 as a missing password.
    flaggedEncrypted[3] = char(flaggedEncrypted[3] | 0x20);
    const QByteArray half = RunTool("gzip", {"-c", "-n"}, Payload.left(1000));
    // The place of the damage decides the code. A method byte of 9 instead of 8 in the first
    // header gives 8, because the file is not taken as gzip at all; in a second header it gives
    // 265, like any other bytes after a valid member.
    const struct
    {
        const char* Case;
        QByteArray Gz;
        QByteArray Ref; // the data the stored file was made from
        int Code;
    } rows[] = {
        {"intact", gz, Payload, 0},
        {"zeroed CRC", changed(gz, -8, QByteArray(4, 0)), Payload, Gunzip | 265},
        {"ISIZE off by one", changed(gz, -4, QByteArray(1, char(gz[gz.size() - 4] ^ 1))), Payload,
         Gunzip | 265},
        {"own file, zeroed CRC", changed(own, -8, QByteArray(4, 0)), Payload, Gunzip | 265},
        {"bytes after the last trailer", gz + "junk", Payload, Gunzip | 265},
        {"zero bytes after the last trailer", gz + QByteArray(16, 0), Payload, Gunzip | 265},
        {"second member damaged", half + changed(half, -8, QByteArray(4, 0)),
         Payload.left(1000) + Payload.left(1000), Gunzip | 265},
        {"second member of another method", half + changed(half, 2, "\x09"),
         Payload.left(1000) + Payload.left(1000), Gunzip | 265},
        {"method other than deflate", changed(gz, 2, "\x09"), Payload, Gunzip | 8},
        {"encrypted flag over plain data", flaggedEncrypted, Payload, Gunzip | 267},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        Write("in.gz", row.Gz);
        Write("ref", row.Ref);
        Write("out", Good);
        TGUnZipThread restore(P("in.gz"), P("out"), nullptr, true, Buf);
        EXPECT_EQ(Run(restore), row.Code);
        // On failure the target must still hold Good, on success the reference data.
        EXPECT_TRUE(Read("out") == (row.Code ? Good : row.Ref));
        TCompareThread verify(P("in.gz"), P("ref"), nullptr, true, false, true, Buf);
        EXPECT_EQ(Run(verify), row.Code);
        EXPECT_EQ(Files(), (QStringList {"in.gz", "out", "ref", "src"}));
    }
}

// Run with QV_SLOW_TESTS=1: a gzip file of another program holding 4 GiB and a bit, whose
// trailer has the size modulo 2^32 only (a minute or two, and 4 GiB on disk).
TEST_F(RestoreTest, ForeignGzipAboveFourGigabytesRestores)
{
    if (qEnvironmentVariableIntValue("QV_SLOW_TESTS") != 1)
        GTEST_SKIP() << "QV_SLOW_TESTS=1 runs it";
    // Taken modulo 2^32 this is 5, the size in the trailer, although more than 4 GiB come out.
    constexpr qint64 Size = 0x100000000LL + 5;
    {
        // The block closes the file before gzip reads it. Resizing fills it with zeros, and only
        // the last 4 bytes are written, so finding "tail" at the end proves that the output was
        // restored up to there.
        QFile f(P("huge"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(Size));
        ASSERT_TRUE(f.seek(Size - 4));
        f.write("tail");
    }
    Write("huge.gz", RunTool("gzip", {"-c", "-1", P("huge")}));
    QFile::remove(P("huge"));
    TGUnZipThread w(P("huge.gz"), P("out"), nullptr, true, Buf);
    EXPECT_EQ(Run(w), 0) << Str(w.SysErrorMsg());
    QFile out(P("out"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.size(), Size);
    ASSERT_TRUE(out.seek(Size - 4));
    EXPECT_EQ(out.read(4), QByteArray("tail"));
}

TEST_F(RestoreTest, EncryptedGzip)
{
    Write("in.gze", MakeGz(Payload, 2, "secret"));
    struct TCase
    {
        const char* what;
        const char* password; // nullptr: no encryption object
        int code;
    };
    // A wrong password and no encryption object at all give the same code, so callers cannot tell
    // the two apart by it.
    const TCase cases[] = {
        {"right password", "secret", 0},
        {"wrong password", "wrong", Gunzip | 267},
        {"no encryption object", nullptr, Gunzip | 267},
    };
    for (const TCase& c : cases) {
        Write("out", Good);
        std::unique_ptr<TEncryption> crypt;
        if (c.password)
            crypt = std::make_unique<TEncryption>(PasswordBytes(c.password), 1, Buf);
        TGUnZipThread w(P("in.gze"), P("out"), crypt.get(), true, Buf);
        EXPECT_EQ(Run(w), c.code) << c.what;
        EXPECT_TRUE(Read("out") == (c.code ? Good : Payload)) << c.what;
        EXPECT_EQ(Files(), (QStringList {"in.gze", "out"})) << c.what;
    }
    // A flipped byte of the cipher text fails the authentication code.
    QByteArray gze = MakeGz(Payload, 2, "secret");
    // The password is right in this case, so the failure comes from the data alone.
    gze[gze.size() / 2] = char(gze[gze.size() / 2] ^ 1);
    Write("in.gze", gze);
    Write("out", Good);
    TEncryption crypt(PasswordBytes("secret"), 1, Buf);
    TGUnZipThread w(P("in.gze"), P("out"), &crypt, true, Buf);
    EXPECT_EQ(Run(w), Gunzip | 267);
    EXPECT_EQ(Read("out"), Good);
}

// ---- .enc

TEST_F(RestoreTest, EncryptedFile)
{
    QByteArray flipped = MakeEnc(Payload, "secret");
    // Changes one byte close to the end, so the error can show up only after nearly all the data
    // have been read.
    flipped[flipped.size() - 3] = char(flipped[flipped.size() - 3] ^ 1);
    struct TCase
    {
        const char* what;
        QByteArray data;
        const char* password;
        int code;
    };
    const TCase cases[] = {
        {"right password", MakeEnc(Payload, "secret"), "secret", 0},
        {"wrong password", MakeEnc(Payload, "secret"), "wrong", Decrypt | 267},
        {"flipped byte", flipped, "secret", Decrypt | 267},
        {"cut header", EncFileHeader(3, 1, 0x20).left(7), "secret", Decrypt | 4},
    };
    for (const TCase& c : cases) {
        Write("in.enc", c.data);
        Write("out", Good);
        TEncryption crypt(PasswordBytes(c.password), 1, Buf);
        TDecryptThread w(P("in.enc"), P("out"), &crypt, true, Buf);
        EXPECT_EQ(Run(w), c.code) << c.what;
        EXPECT_TRUE(Read("out") == (c.code ? Good : Payload)) << c.what;
        EXPECT_EQ(Files(), (QStringList {"in.enc", "out"})) << c.what;
        if (c.code == 0) {
            // The modification time comes from the header made by MakeEnc, not from the time of
            // the restore.
            EXPECT_EQ(QFileInfo(P("out")).lastModified().toSecsSinceEpoch(), 1588336496);
        }
    }
}

// The header's attributes, or those of the ".enc" file when it has none.
TEST_F(RestoreTest, EncryptedFileAttributes)
{
    // The ".enc" file itself is made read-only each time. 0x21 gives a read-only target from the
    // header, 0x20 a writable one in spite of the source, and 0xFFFF means that the header has no
    // attributes, so the source's read-only one is taken.
    for (const quint16 stored : {quint16(0x21), quint16(0x20), quint16(0xFFFF)}) {
        // Starts without a target, so its attributes cannot come from an older file.
        QFile::remove(P("out"));
        Write("in.enc", MakeEnc(Payload, "secret", stored));
        ASSERT_EQ(XlFileSetAttr(P("in.enc"), faArchive | faReadOnly, false), 0);
        TEncryption crypt(PasswordBytes("secret"), 1, Buf);
        TDecryptThread w(P("in.enc"), P("out"), &crypt, true, Buf);
        EXPECT_EQ(Run(w), 0) << stored;
        const bool readOnly = stored != 0x20;
        EXPECT_EQ((XlFileGetAttr(P("out"), false) & faReadOnly) != 0, readOnly) << stored;
        // Makes both files writable again; otherwise an ordinary user could not rewrite in.enc in
        // the next round.
        EXPECT_EQ(XlFileSetAttr(P("in.enc"), faArchive, false), 0);
        EXPECT_EQ(XlFileSetAttr(P("out"), faArchive, false), 0);
    }
}

// ---- single-file zip

QByteArray SevenZipAes(const QString& dir, const QString& src, const QString& password)
{
    const QString zip = dir + "/aes.zip";
    // 7zz adds to an archive that exists already, so an old one has to go first. The new one stays
    // in the folder, and a caller that checks the file list must remove it.
    QFile::remove(zip);
    RunTool("7zz", {"a", "-tzip", "-mem=AES256", "-p" + password, zip, src});
    QFile f(zip);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(RestoreTest, SingleFileZipsOfOtherTools)
{
    Write("src", Payload);
    const QByteArray byZip = RunTool("zip", {"-j", "-q", "-", P("src")});
    const QByteArray stored = RunTool("zip", {"-j", "-q", "-0", "-", P("src")});
    // Python writes the final sizes into the local header, which lets the cases below change them
    // at fixed offsets.
    RunTool(
        Python,
        {"-c",
         "import zipfile,sys\n"
         "for name, kind in (('py.zip', zipfile.ZIP_DEFLATED), ('py0.zip', zipfile.ZIP_STORED)):\n"
         "    with zipfile.ZipFile(sys.argv[2] + '/' + name,'w',kind) as z: "
         "z.write(sys.argv[1],'src')",
         P("src"), dir.path()});
    const QByteArray byPython = Read("py.zip");
    const QByteArray aes = SevenZipAes(dir.path(), P("src"), "secret");
    QByteArray tooLong = byPython;
    // Offset 18 of the local header is the compressed size, here set to 0x7FFFFFFF, about 2 GiB,
    // far beyond the end of the file.
    tooLong.replace(18, 4, QByteArray("\xff\xff\xff\x7f", 4));
    // The local header's uncompressed size, with the CRC of the data still right.
    const auto declaring = [](QByteArray zip, qint64 size) {
        // Offset 22 is the uncompressed size, lowest byte first. The lambda works on its own copy,
        // and the central directory keeps the true size.
        qToLittleEndian(quint32(size), zip.data() + 22);
        return zip;
    };
    const QByteArray byPython0 = Read("py0.zip");
    struct TCase
    {
        const char* what;
        QByteArray data;
        const char* password;
        int code;
    };
    // Restoring a zip reports its errors with the Gunzip bits too. A declared size that differs
    // from the real one gives 277 in either direction, for deflated and for stored entries.
    const TCase cases[] = {
        {"zip", byZip, nullptr, 0},
        {"zip -0", stored, nullptr, 0},
        {"python", byPython, nullptr, 0},
        {"7zz AES", aes, "secret", 0},
        {"7zz AES wrong password", aes, "wrong", Gunzip | 267},
        {"7zz AES without password", aes, nullptr, Gunzip | 267},
        {"not a zip", Payload, nullptr, Gunzip | 8},
        {"size past the end", tooLong, nullptr, Gunzip | 8},
        {"declares a byte less", declaring(byPython, Payload.size() - 1), nullptr, Gunzip | 277},
        {"declares a byte more", declaring(byPython, Payload.size() + 1), nullptr, Gunzip | 277},
        {"declares 1000 bytes", declaring(byPython, 1000), nullptr, Gunzip | 277},
        {"stored, declares a byte less", declaring(byPython0, Payload.size() - 1), nullptr,
         Gunzip | 277},
    };
    for (const TCase& c : cases) {
        Write("in.zip", c.data);
        Write("out", Good);
        std::unique_ptr<TEncryption> crypt;
        if (c.password)
            crypt = std::make_unique<TEncryption>(PasswordBytes(c.password), 1, Buf);
        TUnZipThread w(P("in.zip"), P("out"), crypt.get(), true, Buf);
        EXPECT_EQ(Run(w), c.code) << c.what;
        EXPECT_TRUE(Read("out") == (c.code ? Good : Payload)) << c.what;
    }
    // A stored entry is copied, and its CRC is checked.
    QByteArray bad = stored;
    // A stored entry holds the data unchanged, so searching for their first 64 bytes finds where
    // they begin, and 100 bytes further on is surely data and not header.
    bad[bad.indexOf(Payload.left(64)) + 100] ^= 1;
    Write("in.zip", bad);
    Write("out", Good);
    TUnZipThread w(P("in.zip"), P("out"), nullptr, true, Buf);
    EXPECT_EQ(Run(w), Gunzip | 260);
    EXPECT_EQ(Read("out"), Good);
}

// An ordinary user who restores over a read-only file of theirs keeps the extended attributes:
// they are written before the file takes the old file's mode.
TEST_F(RestoreTest, RestoreOverAReadOnlyFileKeepsTheXattrs)
{
    // Permission bits do not stop root, so the order of writing attributes and mode matters only
    // for an ordinary user.
    if (RanAsNobody())
        return;
    Write("plain", Payload);
    Write("in.enc", MakeEnc(Payload, "secret", 0x20));
    for (const char* source : {"plain", "in.enc"})
        if (SetXAttr(QFile::encodeName(P(source)), "user.note", "kept", false) != 0)
            GTEST_SKIP() << "the file system keeps no user xattrs";
    TEncryption crypt(PasswordBytes("secret"), 1, Buf);
    // TDecryptThread without an encryption object copies a plain file, so both ways through the
    // same worker are covered.
    const struct
    {
        const char* what;
        const char* source;
        TEncryption* crypt;
    } cases[] = {
        {"plain", "plain", nullptr},
        {"decrypted", "in.enc", &crypt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("out", Good);
        // Set after the content is written, since the owner could not open the file for writing
        // afterwards.
        ASSERT_EQ(::chmod(QFile::encodeName(P("out")).constData(), 0444), 0);
        TDecryptThread w(P(c.source), P("out"), c.crypt, true, Buf);
        w.CopyAltStreams = true;
        EXPECT_EQ(Run(w), 0) << Str(w.SysErrorMsg());
        EXPECT_TRUE(Read("out") == Payload);
        QByteArray note;
        EXPECT_EQ(GetXAttr(QFile::encodeName(P("out")), "user.note", false, note), 0);
        EXPECT_EQ(note, "kept");
        EXPECT_EQ(Files(), (QStringList {"in.enc", "out", "plain"}));
        // A read-only target could not be rewritten by the next round. Removing it needs write
        // permission on the folder only.
        QFile::remove(P("out"));
    }
}

// ---- cancel

TEST_F(RestoreTest, CancelKeepsTheTarget)
{
    Write("in.gz", MakeGz(Payload));
    Write("in.enc", MakeEnc(Payload, "secret"));
    Write("out", Good);
    {
        TGUnZipThread w(P("in.gz"), P("out"), nullptr, true, Buf);
        // Cancelled before it starts, so the outcome does not depend on timing; Execute must
        // respect a request made earlier. The code is 128 with the bits of the stage.
        w.CancelThread();
        EXPECT_EQ(Run(w), Gunzip | 128);
    }
    {
        TEncryption crypt(PasswordBytes("secret"), 1, Buf);
        TDecryptThread w(P("in.enc"), P("out"), &crypt, true, Buf);
        w.CancelThread();
        EXPECT_EQ(Run(w), Decrypt | 128);
    }
    {
        Write("ref", Payload);
        TCompareThread w(P("in.gz"), P("ref"), nullptr, true, false, true, Buf);
        w.CancelThread();
        EXPECT_EQ(Run(w), Gunzip | 128);
    }
    EXPECT_EQ(Read("out"), Good);
    EXPECT_EQ(Files(), (QStringList {"in.enc", "in.gz", "out", "ref"}));
}

// On its own thread, with the decryption's reports reaching the owner.
TEST_F(RestoreTest, RunsAsThread)
{
    Write("in.gze", MakeGz(Payload, 1, "secret"));
    TEncryption crypt(PasswordBytes("secret"), 3, Buf);
    auto w = std::make_unique<TGUnZipThread>(P("in.gze"), P("out"), &crypt, true, Buf);
    std::vector<TFileAction> actions;
    // Consecutive reports of the same action are kept once, so acDecrypt, acDecrypt, acUnCompress
    // becomes two entries and the check does not depend on how many reports arrive.
    w->SetOnProgress([&](TFileAction a, qint64, bool) {
        if (actions.empty() || actions.back() != a)
            actions.push_back(a);
    });
    w->Start();
    // The results and the list of actions may be read only once the worker has ended.
    ASSERT_TRUE(WaitForWorker(w));
    EXPECT_EQ(w->ErrorCode(), 0);
    EXPECT_TRUE(Read("out") == Payload);
    // Each action appears in one unbroken run, so decryption is finished before decompression
    // begins.
    EXPECT_EQ(actions, (std::vector<TFileAction> {acDecrypt, acUnCompress}));
}

// ---- compare

TEST_F(RestoreTest, CompareAllForms)
{
    QByteArray other = Payload;
    // A single changed byte with the length unchanged must give 286; the 1000-byte file "short"
    // gives 277 for the differing length.
    other[1000] = char(other[1000] ^ 1);
    Write("ref", Payload);
    Write("plain", Payload);
    Write("plain.bad", other);
    Write("a.gz", MakeGz(Payload));
    Write("a.bad.gz", MakeGz(other));
    Write("a.gze", MakeGz(Payload, 3, "secret"));
    Write("a.bad.gze", MakeGz(other, 3, "secret"));
    Write("a.enc", MakeEnc(Payload, "secret"));
    Write("a.bad.enc", MakeEnc(other, "secret"));
    // zip reads src from disk, so src holds the changed data for the bad archive and is then
    // rewritten for the good one.
    Write("src", other);
    Write("a.bad.zip", RunTool("zip", {"-j", "-q", "-", P("src")}));
    Write("src", Payload);
    Write("a.zip", RunTool("zip", {"-j", "-q", "-", P("src")}));
    Write("short", Payload.left(1000));
    struct TCase
    {
        const char* stored;
        bool gz, zip, crypt;
        int code;
    };
    // Plain files report the bare number, other forms add the bits of their stage. A missing
    // stored file gives 782, while a missing reference, checked after the loop, gives 270.
    const TCase cases[] = {
        {"plain", false, false, false, 0},
        {"plain.bad", false, false, false, 286},
        {"short", false, false, false, 277},
        {"a.gz", true, false, false, 0},
        {"a.bad.gz", true, false, false, Gunzip | 286},
        {"a.gze", true, false, true, 0},
        {"a.bad.gze", true, false, true, Gunzip | 286},
        {"a.enc", false, false, true, 0},
        {"a.bad.enc", false, false, true, Decrypt | 286},
        {"a.zip", false, true, false, 0},
        {"a.bad.zip", false, true, false, Zip | 286},
        {"missing", false, false, false, 782},
    };
    for (const TCase& c : cases) {
        std::unique_ptr<TEncryption> crypt;
        if (c.crypt)
            crypt = std::make_unique<TEncryption>(PasswordBytes("secret"), 1, Buf);
        TCompareThread w(P(c.stored), P("ref"), crypt.get(), c.gz, c.zip, true, Buf);
        EXPECT_EQ(Run(w), c.code) << c.stored;
    }
    TCompareThread w(P("plain"), P("nothing"), nullptr, false, false, true, Buf);
    EXPECT_EQ(Run(w), 270);
    EXPECT_EQ(FileErrorText(782).left(11), "Error(2) - ");
}

// A stream that inflates far beyond the reference stops one byte past it.
TEST_F(RestoreTest, CompareStopsExpandingPastTheReference)
{
    const QByteArray ref(1000, 'z');
    Write("ref", ref);
    // 64 MiB, some 67000 times the size of the reference.
    const QByteArray huge(64 << 20, 'z'); // deflates to some 64 KB
    Write("bomb.gz", MakeGz(huge));
    Write("src", huge);
    Write("bomb.zip", RunTool("zip", {"-j", "-q", "-", P("src")}));
    QFile::remove(P("src"));
    for (const auto& [name, zip] : {std::pair {"bomb.gz", false}, std::pair {"bomb.zip", true}}) {
        TCompareThread w(P(name), P("ref"), nullptr, !zip, zip, true, Buf);
        // The stage bits differ between gzip and zip, so only the error number is compared.
        EXPECT_EQ(Run(w) & 0xFFF, 277) << name;
        // 1001 bytes are enough to know that the stream is longer than the 1000 of the reference.
        EXPECT_EQ(w.StagedBytes(), qint64(ref.size()) + 1) << name;
    }
    // Staging goes to a file above the memory limit; it is removed afterwards.
    const QByteArray big = RandomBytes(52428801, 3);
    Write("ref", big);
    Write("big.gz", MakeGz(big));
    TCompareThread w(P("big.gz"), P("ref"), nullptr, true, false, true, Buf);
    EXPECT_EQ(Run(w), 0);
    EXPECT_EQ(Files(), (QStringList {"big.gz", "bomb.gz", "bomb.zip", "ref"}));
}

// The decryption stage of a large ".gze" goes to a file even when the reference is small.
TEST_F(RestoreTest, LargeEncryptedStreamIsNotStagedInMemory)
{
    Write("ref", "small");
    // The reference has just 5 bytes, so a choice made by its size would keep over 50 MiB in
    // memory.
    Write("big.gze", MakeGz(RandomBytes(52428801, 5), 1, "secret"));
    TEncryption crypt(PasswordBytes("secret"), 1, Buf);
    TCompareThread w(P("big.gze"), P("ref"), &crypt, true, false, true, Buf);
    bool stagedInFile = false;
    // The folder is listed from inside the callback, because the staging file exists only during
    // the run. Reports of acUnCompress are used since the decrypted data are being read back by
    // then.
    w.SetOnProgress([&](TFileAction a, qint64, bool) {
        if (a == acUnCompress)
            for (const QString& f : Files())
                stagedInFile = stagedInFile || f.startsWith("encrypt-");
    });
    EXPECT_EQ(Run(w) & 0xFFF, 277);
    EXPECT_TRUE(stagedInFile);
    EXPECT_EQ(Files(), (QStringList {"big.gze", "ref"}));
}

} // namespace

namespace {

// Encrypted data above 1 MB are staged in a file of the temporary folder, which goes again.
TEST_F(RestoreTest, LargeEncryptedDataStageInFiles)
{
    // Above 1 MB but far below the 50 MiB used in the compare tests.
    const QByteArray big = RandomBytes(1500000, 11);
    Write("src", big);
    Write("in.gze", MakeGz(big, 3, "secret"));
    Write("in.zip", SevenZipAes(dir.path(), P("src"), "secret"));
    // Left over from SevenZipAes; it would otherwise appear in the file list checked below.
    QFile::remove(P("aes.zip"));
    for (const char* name : {"in.gze", "in.zip"}) {
        QFile::remove(P("out"));
        TEncryption crypt(PasswordBytes("secret"), 1, Buf);
        std::unique_ptr<TCopyThread> w;
        if (QString(name).endsWith(".zip"))
            w = std::make_unique<TUnZipThread>(P(name), P("out"), &crypt, true, Buf);
        else
            w = std::make_unique<TGUnZipThread>(P(name), P("out"), &crypt, true, Buf);
        // Run sees only the base class TCopyThread here, so the call of Execute has to reach the
        // derived worker.
        EXPECT_EQ(Run(*w), 0) << name;
        EXPECT_TRUE(Read("out") == big) << name;
        EXPECT_EQ(Files(), (QStringList {"in.gze", "in.zip", "out", "src"})) << name;
    }
}

} // namespace
