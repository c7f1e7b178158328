/*
 * Runs the copy worker on real files in a temporary folder and checks what it leaves behind: plain
 * copies, gzip, zip and encrypted forms, error codes, modes and time stamps. A test typically
 * writes a source through the fixture, builds a worker for a destination, runs it and reads the
 * result with an outside tool or the library's own decryption. Where something has to happen in
 * mid-run, a progress callback does it. An encryption object is lent to one worker after another,
 * so the tests declare it before the workers that use it.
 */
#include "files/WinCopyThread.h"

#include "files/ExtFileTools.h"
#include "files/GzFormat.h"
#include "files/RestoreThread.h"
#include "files/ZStreams.h"
#include "platform/FileModes.h"

#include "TestData.h"
#include "TestUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <fcntl.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <memory>
#include <vector>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int Buf = 65536;
// The 7zz calls below spell this password out in their arguments, so both have to change together.
const QByteArray Password = PasswordBytes(u"Secret-42"_s);

// 2020-05-01 12:34:56 UTC.
constexpr qint64 OldSeconds = 1588336496;

// A program that crashed gives -1, so it cannot pass for the 0 of success.
int ExitCode(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

class WinCopy : public ::testing::Test
{
protected:
    QTemporaryDir FDir;

    QString Path(const QString& name) const { return FDir.filePath(name); }

    // Opening for writing empties an existing file, so a test can reuse a name. The file is closed
    // before its times are set, as data flushed later would move the modification time on again.
    QString Write(const QString& name, const QByteArray& data)
    {
        const QString path = Path(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.close();
        // An old time stamp shows whether the worker copies it.
        const timespec times[2] = {{OldSeconds, 0}, {OldSeconds, 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
        return path;
    }

    // A file that cannot be opened gives empty data here and no test failure.
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Only builds the worker; the caller runs it. The encryption object stays the test's own, and
    // whatever the worker stages goes to the fixture's folder, which is removed with the fixture.
    std::unique_ptr<TWinCopyThread> Worker(const QString& source, const QString& dest,
                                           TCopyOptions options, TEncryption* crypt = nullptr)
    {
        auto w = std::make_unique<TWinCopyThread>(source, dest, crypt, options, true, Buf);
        w->SetTempDir(FDir.path());
        return w;
    }

    // The plain data of a ".gze" file.
    static QByteArray DecryptGze(const QString& path, const QByteArray& password, int* keyMode)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QString name;
        quint32 time = 0;
        qint64 cSize = 0, uSize = 0;
        EXPECT_EQ(ReadGzHeader(&f, name, time, *keyMode, cSize, uSize), 0);
        // The key mode comes from the file's header, so the file itself has to say how it was
        // encrypted; the caller gets the value back through keyMode to compare it.
        TEncryption crypt(password, *keyMode, Buf);
        QBuffer deflated;
        deflated.open(QIODevice::ReadWrite);
        // cSize limits the input to the encrypted part, so the eight trailer bytes behind it are
        // not taken for cipher data. Failure is returned as a marker text, because the tests with
        // a wrong password expect it.
        if (!crypt.DecryptStream(&f, &deflated, cSize, false))
            return "<decryption failed>";
        // Decryption left the position behind the data it wrote, and the inflater has to start at
        // the front.
        deflated.seek(0);
        TZDecompressionStream unzip(&deflated, 0, -15);
        QByteArray out;
        char chunk[Buf];
        qint64 got;
        // Zero or less ends the loop, whatever the cause; data that is missing then shows in the
        // caller's comparison.
        while ((got = unzip.Read(chunk, sizeof chunk)) > 0)
            out.append(chunk, got);
        return out;
    }

    // Expects the source's time in the header, so it suits only files whose source was made by
    // Write, which sets that time.
    static QByteArray DecryptEnc(const QString& path, const QByteArray& password)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        quint8 keyMode = 0;
        TEncFileHeader header;
        EXPECT_TRUE(ReadEncFileHeader(&f, keyMode, header));
        EXPECT_EQ(header.UnixTime, quint32(OldSeconds));
        TEncryption crypt(password, keyMode, Buf);
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        // Reading the header leaves the position right behind it. All the rest of the file is
        // cipher data, as this form has no trailer to leave out.
        if (!crypt.DecryptStream(&f, &out, f.size() - f.pos(), false))
            return "<decryption failed>";
        return out.data();
    }
};

// Nothing is run here, so the files named need not exist. The error type is the high part of an
// error code: tests below combine it with a reason, as in 0x1000 | 261 = 0x1105. The cases also
// fix which option wins: zip gives 0x4000 with or without coCompress and encryption, while
// encryption has a type of its own, 0x5000, only if nothing is compressed.
TEST_F(WinCopy, OptionsChooseTheActionOfTheResult)
{
    TEncryption crypt(Password, 3, Buf);
    const struct
    {
        TCopyOptions Options;
        bool Encrypt;
        int ErrorType;
    } cases[] = {
        {{}, false, 0x1000},
        {{coVerify}, true, 0x5000},
        {{coCompress}, true, 0x2000},
        {{coZipCompress}, false, 0x4000},
        {{coZipCompress, coCompress}, true, 0x4000},
    };
    for (const auto& c : cases) {
        auto w = Worker(u"a"_s, u"b"_s, c.Options, c.Encrypt ? &crypt : nullptr);
        EXPECT_EQ(w->ErrorType(), c.ErrorType) << c.Options.Bits;
        // Options that are absent are off, also those a plain worker has on.
        EXPECT_FALSE(w->CopyTimeStamp);
        EXPECT_FALSE(w->CopyAttr);
        EXPECT_FALSE(w->CheckTime);
    }
    // This worker stores the bare file name, not the path, and counts as compressing without being
    // given an option.
    TGZipThread gz(u"/some/dir/data.txt"_s, u"x.gz"_s, nullptr, true, Buf);
    EXPECT_EQ(gz.Filename(), u"data.txt"_s);
    EXPECT_EQ(gz.ErrorType(), 0x2000);
}

// The sources are empty, a single byte, random bytes a little over three buffers long, and text of
// more than ten buffers, so that the end of the data falls at different places in the copy loop.
TEST_F(WinCopy, GzipIsReadByGzip)
{
    for (const QByteArray& data :
         {QByteArray(), QByteArray("x"), RandomBytes(3 * Buf + 17, 5), Compressible(700000)}) {
        const QString source = Write(u"data file.txt"_s, data);
        const QString dest = Path(u"out.gz"_s);
        // Each round uses the same name; with the old file gone, a result of the round before
        // cannot pass for this one.
        QFile::remove(dest);
        auto w = Worker(source, dest, {coCompress, coVerify, coTimeStamp});
        w->Execute();
        ASSERT_EQ(w->ErrorCode(), 0) << Str(w->SysErrorMsg());
        EXPECT_EQ(ExitCode(u"gzip"_s, {u"-t"_s, dest}), 0) << data.size();
        EXPECT_EQ(RunTool(u"gzip"_s, {u"-dc"_s, dest}), data);
        // The checksum is that of the plain data, not of the compressed bytes.
        EXPECT_EQ(
            w->Crc(),
            quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()))));
        // gzip -N restores the stored name and time.
        const QByteArray listing = RunTool(u"gzip"_s, {u"-lvN"_s, dest});
        EXPECT_TRUE(listing.contains("data file.txt")) << listing.toStdString();
        EXPECT_EQ(QFileInfo(dest).lastModified().toSecsSinceEpoch(), OldSeconds);
        // For tiny sources the gzip header and trailer outweigh the data, so they are left out.
        // The limit has to hold for the random bytes too, which deflate cannot shrink.
        if (data.size() > 1000) {
            EXPECT_LT(w->Ratio(), 1010);
        }
    }
}

// Two independent readers check the archive: unzip tests it, and python reports name, method and
// flags along with the data. An empty source has to be stored with method 0 even when compression
// is asked for.
TEST_F(WinCopy, SingleFileZipIsReadByUnzipAndPython)
{
    const struct
    {
        QByteArray Data;
        bool Compress;
        int Method;
    } cases[] = {
        {QByteArray(), true, 0},
        {QByteArray(), false, 0},
        {QByteArray("nineteen bytes long"), true, 8},
        {Compressible(300000), true, 8},
        {RandomBytes(2 * Buf + 3, 9), false, 0},
    };
    const QString name = u"Grüße €uro.txt"_s; // the euro sign has no OEM form: UTF-8 name
    for (const auto& c : cases) {
        const QString source = Write(name, c.Data);
        const QString dest = Path(u"out.zip"_s);
        QFile::remove(dest);
        TCopyOptions options {coZipCompress, coVerify};
        // An option's value is its bit number, so it has to be shifted before it is added to Bits.
        if (c.Compress)
            options.Bits |= 1u << coCompress;
        auto w = Worker(source, dest, options);
        w->Execute();
        ASSERT_EQ(w->ErrorCode(), 0) << Str(w->SysErrorMsg());
        EXPECT_EQ(ExitCode(u"unzip"_s, {u"-tq"_s, dest}), 0) << c.Data.size();
        const QByteArray out
            = RunTool(Python,
                      {u"-c"_s,
                       u"import sys,zipfile\n"
                       "z=zipfile.ZipFile(sys.argv[1])\n"
                       "i=z.infolist()\n"
                       "assert len(i)==1\n"
                       "sys.stdout.buffer.write(('%s|%d|%d|' % (i[0].filename, i[0].compress_type,"
                       " i[0].flag_bits)).encode())\n"
                       "sys.stdout.buffer.write(z.read(i[0]))\n"_s,
                       dest});
        // The flags are compared as one decimal number: 0x0800 | 0x0080 is 2176 for a stored
        // entry, and a deflated one adds 2 for 2178. In the zip format 0x0800 marks the name as
        // UTF-8.
        const QByteArray expected = name.toUtf8() + "|" + QByteArray::number(c.Method) + "|"
            + QByteArray::number(0x0800 | 0x0080 | (c.Method == 8 ? 2 : 0)) + "|" + c.Data;
        EXPECT_EQ(out, expected);
    }
}

// The texts of 19 and 20 bytes lie on either side of the size where the worker goes from AES
// version 2 to version 1. Compression is not among the options, yet data that is not empty must
// come out deflated inside the encryption.
TEST_F(WinCopy, AesZipIsReadBy7zip)
{
    TEncryption crypt(Password, 3, Buf);
    const struct
    {
        QByteArray Data;
        int AesVersion;
    } cases[] = {
        {QByteArray(), 2},
        {QByteArray("nineteen bytes long"), 2},
        {QByteArray("twenty bytes long..."), 1},
        {Compressible(400000), 1},
    };
    for (const auto& c : cases) {
        const QString source = Write(u"plain.txt"_s, c.Data);
        const QString dest = Path(u"out.zip"_s);
        QFile::remove(dest);
        auto w = Worker(source, dest, {coZipCompress, coVerify}, &crypt);
        w->Execute();
        ASSERT_EQ(w->ErrorCode(), 0) << Str(w->SysErrorMsg());
        EXPECT_EQ(ExitCode(u"7zz"_s, {u"t"_s, u"-pSecret-42"_s, dest}), 0) << c.Data.size();
        EXPECT_EQ(RunTool(u"7zz"_s, {u"x"_s, u"-so"_s, u"-pSecret-42"_s, dest}), c.Data);
        EXPECT_NE(ExitCode(u"7zz"_s, {u"t"_s, u"-pWrong"_s, dest}), 0);
        // Method 99 with the AES field; AE-2 stores no CRC.
        const QByteArray zip = Read(dest);
        // Offsets in the zip local header: the method is at 8, the CRC at 14 and the compressed
        // size at 18.
        EXPECT_EQ(qFromLittleEndian<quint16>(zip.constData() + 8), 99);
        const quint32 crc = qFromLittleEndian<quint32>(zip.constData() + 14);
        EXPECT_EQ(crc == 0, c.AesVersion == 2 || c.Data.isEmpty());
        // Looks for field id 0x9901 with a length of 7, both little-endian. The explicit 4 is
        // needed because the pattern ends in a zero byte, which would otherwise be dropped as the
        // end of the string. Counted from the start of the field, the version is at 4, the key
        // strength at 8 and the method used beneath the encryption at 9.
        const qsizetype field = zip.indexOf(QByteArray("\x01\x99\x07\x00", 4));
        ASSERT_GT(field, 0);
        EXPECT_EQ(zip.at(field + 4), char(c.AesVersion));
        EXPECT_EQ(zip.at(field + 8), char(3));
        EXPECT_EQ(qFromLittleEndian<quint16>(zip.constData() + field + 9),
                  c.Data.isEmpty() ? 0 : 8);
        if (c.Data.isEmpty()) { // salt, verifier and code only
            EXPECT_EQ(qFromLittleEndian<quint32>(zip.constData() + 18), 16u + 2 + 10);
        }
    }
}

// Each source goes through both encrypted forms with key modes 1 and 3. The random source fills
// exactly one buffer, the case where the end of the data coincides with the end of a block.
TEST_F(WinCopy, EncryptedFormsDecryptWithThePasswordOnly)
{
    for (const QByteArray& data : {QByteArray(), Compressible(250000), RandomBytes(Buf, 3)}) {
        for (int mode : {1, 3}) {
            TEncryption crypt(Password, mode, Buf);
            const QString source = Write(u"s.bin"_s, data);
            const QString gze = Path(u"out.gze"_s), enc = Path(u"out.enc"_s);
            QFile::remove(gze);
            QFile::remove(enc);
            auto w = Worker(source, gze, {coCompress, coVerify}, &crypt);
            w->Execute();
            ASSERT_EQ(w->ErrorCode(), 0) << Str(w->SysErrorMsg());
            int keyMode = -1;
            EXPECT_EQ(DecryptGze(gze, Password, &keyMode), data);
            EXPECT_EQ(keyMode, mode);
            EXPECT_EQ(Read(gze).right(8).left(4), QByteArray(4, '\0')); // no CRC
            EXPECT_EQ(DecryptGze(gze, "wrong", &keyMode), QByteArray("<decryption failed>"));

            // The new worker is built before the assignment frees the old one, so for a moment
            // both hold crypt; freeing the first must not disturb the second.
            w = Worker(source, enc, {coVerify}, &crypt);
            w->Execute();
            ASSERT_EQ(w->ErrorCode(), 0) << Str(w->SysErrorMsg());
            EXPECT_EQ(DecryptEnc(enc, Password), data);
            EXPECT_EQ(DecryptEnc(enc, "wrong"), QByteArray("<decryption failed>"));
        }
    }
}

// The data is random, so it does not shrink in any form and the middle of the file is sure to lie
// in the data, not in a header or trailer.
TEST_F(WinCopy, VerificationFindsAChangedByte)
{
    TEncryption crypt(Password, 1, Buf);
    const QByteArray data = RandomBytes(3 * Buf, 11);
    const struct
    {
        TCopyOptions Options;
        bool Encrypt;
        const char* Dest;
    } cases[] = {
        {{coVerify}, false, "plain"},
        {{coVerify}, true, "out.enc"},
        {{coVerify, coCompress}, true, "out.gze"},
        {{coVerify, coZipCompress}, false, "out.zip"},
        {{coVerify, coZipCompress}, true, "aes.zip"},
    };
    for (const auto& c : cases) {
        const QString source = Write(u"src"_s, data);
        const QString dest = Path(QString::fromLatin1(c.Dest));
        auto w = Worker(source, dest, c.Options, c.Encrypt ? &crypt : nullptr);
        // Between writing and re-reading: one byte in the middle of the data changes.
        w->SetOnProgress([&](TFileAction action, qint64 count, bool) {
            // A negative count announces the step: the file is written and not yet read back.
            // Later calls must do nothing, since flipping the same bit twice would restore the
            // byte.
            if (action != acVerify || count >= 0)
                return;
            QFile f(dest);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.seek(f.size() / 2);
            char b;
            f.getChar(&b);
            // getChar moved the position on by one, so without this seek the next byte would be
            // overwritten.
            f.seek(f.size() / 2);
            f.putChar(char(b ^ 0x10));
        });
        w->Execute();
        // For the plain copy this is 0x1000 | 268 = 0x110C; the low part is the same for all
        // forms.
        EXPECT_EQ(w->ErrorCode(), w->ErrorType() | 268) << c.Dest;
    }
}

// A limit on the file size stands in for a full disk. The source is random, so the compressed
// forms hit the limit as well.
TEST_F(WinCopy, FullDestinationLeavesNothing)
{
    TEncryption crypt(Password, 2, Buf);
    const QByteArray data = RandomBytes(6 * Buf, 21);
    const struct
    {
        TCopyOptions Options;
        bool Encrypt;
        int Code;
    } cases[] = {
        // The medium refused the write: encrypted or not, a write error, never a failed
        // encryption.
        {{}, false, 0x1000 | 261},
        {{coCompress}, false, 0x2000 | 261},
        {{coCompress}, true, 0x2000 | 261},
        {{}, true, 0x5000 | 261},
        {{coZipCompress}, false, 0x4000 | 261},
        {{coZipCompress}, true, 0x4000 | 261},
    };
    const QString source = Write(u"src"_s, data);
    for (const auto& c : cases) {
        const QString dest = Path(u"dest"_s);
        auto w = Worker(source, dest, c.Options, c.Encrypt ? &crypt : nullptr);
        struct rlimit saved
        {
        };
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Writing past the limit raises SIGXFSZ, which by default ends the process. When it is
        // ignored, the write fails with an error that the worker can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // 131172 bytes, against 393216 in the source, so the write fails after some data has gone
        // out and there is a partial file to remove. Only the soft limit is lowered, so it can be
        // raised again without special rights.
        small.rlim_cur = 2 * Buf + 100;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        w->Execute();
        // The limit and the handler apply to the whole process, so both are put back before any
        // check can fail or another file is written.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(w->ErrorCode(), c.Code) << c.Options.Bits << " " << c.Encrypt;
        EXPECT_FALSE(w->SysErrorMsg().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(dest));
    }
}

TEST_F(WinCopy, PauseThenCancelEndsWith128)
{
    TEncryption crypt(Password, 1, Buf);
    const QString source = Write(u"src"_s, RandomBytes(8 * Buf, 2));
    for (const TCopyOptions& options :
         {TCopyOptions {}, TCopyOptions {coCompress}, TCopyOptions {coZipCompress}}) {
        for (bool encrypt : {false, true}) {
            const QString dest = Path(u"dest"_s);
            auto w = Worker(source, dest, options, encrypt ? &crypt : nullptr);
            // Pausing before the start keeps the worker from finishing ahead of the cancel. It is
            // resumed last, so that it finds the cancel already set when it wakes; the plain copy
            // then ends with 0x1000 | 128 = 0x1080.
            w->SetPaused(true);
            w->Start();
            w->CancelThread();
            w->SetPaused(false);
            ASSERT_TRUE(WaitForWorker(w));
            EXPECT_EQ(w->ErrorCode(), w->ErrorType() | 128);
            EXPECT_FALSE(QFileInfo::exists(dest));
        }
    }
}

TEST_F(WinCopy, LargeEncryptedSourceIsStagedInAFileThatGoes)
{
    TEncryption crypt(Password, 3, 1 << 20);
    const QByteArray data = Compressible(60 * 1024 * 1024);
    const QString source = Write(u"big"_s, data);
    // The staging folder is separate from the one holding source and destination, so its listing
    // shows nothing but what the worker puts there.
    QDir staging(FDir.filePath(u"tmp"_s));
    ASSERT_TRUE(staging.mkpath(u"."_s));
    const QString dest = Path(u"big.gze"_s);
    auto w = std::make_unique<TWinCopyThread>(source, dest, &crypt, TCopyOptions {coCompress}, true,
                                              1 << 20);
    w->SetTempDir(staging.path());
    QStringList seen;
    w->SetOnProgress([&](TFileAction action, qint64 count, bool) {
        // The negative count marks the start of encryption, when the staged file has to be there.
        // Once Execute has returned, the folder must be empty, even though the worker object still
        // exists.
        if (action == acEncrypt && count < 0)
            seen = staging.entryList(QDir::Files);
    });
    w->Execute();
    ASSERT_EQ(w->ErrorCode(), 0) << Str(w->SysErrorMsg());
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].startsWith(u"encrypt-"_s) && seen[0].endsWith(u".tmp"_s)) << Str(seen[0]);
    EXPECT_TRUE(staging.entryList(QDir::Files).isEmpty());
    int keyMode = -1;
    // Compared inside EXPECT_TRUE, so that a mismatch does not print 60 MiB of data.
    EXPECT_TRUE(DecryptGze(dest, Password, &keyMode) == data);
}

// One way of storing a source: the worker's options, whether it gets an encryption object, and a
// name for failure messages.
struct TStoredForm
{
    const char* Name;
    TCopyOptions Options;
    bool Encrypt;
};

const TStoredForm StoredForms[] = {
    {"plain", {}, false},
    {"gzip", {coCompress}, false},
    {"encrypted", {}, true},
    {"encrypted gzip", {coCompress}, true},
    {"zip", {coZipCompress, coCompress}, false},
    {"encrypted zip", {coZipCompress, coCompress}, true},
};

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type that
// st_mode also carries.
mode_t ModeOf(const QString& path)
{
    struct stat st = {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << Str(path);
    return st.st_mode & 07777;
}

// A copy lets others do no more than its source does, as cp makes it (the source's mode less
// the umask), in every form; its owner, the run, can read and write it until it is finished.
TEST_F(WinCopy, CopyGetsNoMoreRightsThanItsSource)
{
    if (RanAsNobody())
        return;
    TEncryption crypt(Password, 3, Buf);
    const mode_t umask = ProcessUmask();
    // Written once, ahead of the loops: after a round with mode 0444 an ordinary user could not
    // open it for writing again, while its owner can still change the mode.
    const QString source = Write(u"src"_s, RandomBytes(2 * Buf, 9));
    for (const TStoredForm& form : StoredForms)
        for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0750), mode_t(0444)}) {
            SCOPED_TRACE(testing::Message() << form.Name << " " << std::oct << mode);
            ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), mode), 0);
            const QString dest = Path(u"dest"_s);
            QFile::remove(dest);
            auto w = Worker(source, dest, form.Options, form.Encrypt ? &crypt : nullptr);
            w->Execute();
            ASSERT_EQ(w->ErrorCode(), 0) << Str(w->SysErrorMsg());
            // With a umask of 022, a source of 0444 gives 0444 | 0600 = 0644: the owner gains the
            // right to write and nobody else gains anything. A source of 0600 stays 0600.
            EXPECT_EQ(ModeOf(dest), (mode | 0600) & ~umask);
        }
}

// A source written in place while it is read is told from one that is not, in every form; the
// result alone does not show it.
TEST_F(WinCopy, SourceWrittenWhileItIsCopied)
{
    TEncryption crypt(Password, 3, Buf);
    const QByteArray data = RandomBytes(4 * Buf, 5);
    for (const TStoredForm& form : StoredForms)
        for (const bool written : {false, true}) {
            SCOPED_TRACE(testing::Message() << form.Name << (written ? ", written" : ""));
            // Written anew in each round, which brings back both the data and the old time stamp,
            // so a write during the copy moves the modification time by years.
            const QString source = Write(u"src"_s, data);
            const QString dest = Path(u"dest"_s);
            QFile::remove(dest);
            auto w = Worker(source, dest, form.Options, form.Encrypt ? &crypt : nullptr);
            bool wrote = false;
            w->SetOnProgress([&](TFileAction, qint64 count, bool) {
                // The first positive count shows that the copy is under way; wrote keeps the
                // change to a single one.
                if (!written || wrote || count <= 0)
                    return;
                QFile f(source);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                // Overwrites the last of the four buffers, bytes 196608 to 262143. The length
                // stays the same, so the size alone cannot give the change away.
                ASSERT_TRUE(f.seek(3 * Buf));
                ASSERT_EQ(f.write(QByteArray(Buf, 'x')), Buf);
                wrote = true;
            });
            w->Execute();
            // The copy still ends without an error; the change is reported only through
            // SourceChanged. Checking wrote first makes sure that the callback really did its
            // part.
            EXPECT_EQ(w->ErrorCode(), 0) << Str(w->SysErrorMsg());
            EXPECT_EQ(wrote, written);
            EXPECT_EQ(w->SourceChanged(), written);
        }
}

// A plain copy of a file with holes keeps them, also when it is verified: it reads the same and
// takes the storage of the data only.
TEST_F(WinCopy, PlainCopyKeepsHoles)
{
    constexpr qint64 Size = 16 << 20;
    const struct
    {
        const char* Name;
        std::vector<qint64> Data; // offsets of one buffer of data each
    } layouts[] = {
        {"holes around data", {Buf, 8 << 20}},
        {"data at both ends", {0, Size - Buf}},
        {"nothing but a hole", {}},
    };
    for (const auto& layout : layouts)
        for (const bool verify : {false, true}) {
            SCOPED_TRACE(testing::Message() << layout.Name << (verify ? ", verified" : ""));
            const QString source = Path(u"sparse"_s);
            QFile::remove(source);
            {
                QFile f(source);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                // Growing the file without writing makes it one single hole of 16 MiB; the loop
                // then fills in buffers of data at the offsets given.
                ASSERT_TRUE(f.resize(Size));
                for (const qint64 at : layout.Data) {
                    ASSERT_TRUE(f.seek(at));
                    // The seed follows from the offset, for example 128 for 8 MiB, so the blocks
                    // of a layout differ and one copied to the wrong place is found by cmp.
                    ASSERT_EQ(f.write(RandomBytes(Buf, unsigned(at / Buf))), Buf);
                }
            }
            TFileState state;
            ASSERT_TRUE(TExtFileStream(source, fmOpenRead).CurrentState(state));
            // The layouts hold at most two buffers, 128 KiB, of data. If half of the size or more
            // is allocated, the file system has filled the holes and the test could show nothing.
            if (state.Allocated >= Size / 2)
                GTEST_SKIP() << "the temporary folder keeps no holes";
            const QString dest = Path(u"dest"_s);
            QFile::remove(dest);
            auto w = Worker(source, dest, verify ? TCopyOptions {coVerify} : TCopyOptions {});
            w->Execute();
            ASSERT_EQ(w->ErrorCode(), 0) << Str(w->SysErrorMsg());
            EXPECT_EQ(ExitCode(u"cmp"_s, {source, dest}), 0);
            TFileState copy;
            ASSERT_TRUE(TExtFileStream(dest, fmOpenRead).CurrentState(copy));
            EXPECT_EQ(copy.Size, Size);
            // Two buffers of slack allow for a different block layout; a copy with its holes
            // filled would exceed this by far.
            EXPECT_LE(copy.Allocated, state.Allocated + 2 * Buf);
        }
}

TEST_F(WinCopy, TimeStampsOnlyWhenAsked)
{
    const QString source = Write(u"src"_s, "some data");
    for (bool stamp : {false, true}) {
        const QString dest = Path(stamp ? u"with"_s : u"without"_s);
        auto w = Worker(source, dest, stamp ? TCopyOptions {coTimeStamp} : TCopyOptions {});
        w->Execute();
        ASSERT_EQ(w->ErrorCode(), 0);
        // Without the option the copy carries the time it was made, which cannot equal the old
        // stamp.
        EXPECT_EQ(QFileInfo(dest).lastModified().toSecsSinceEpoch() == OldSeconds, stamp);
        EXPECT_EQ(Read(dest), QByteArray("some data"));
    }
}

// Run with QV_SLOW_TESTS=1: sparse sources of 4 GiB and a bit, zipped, checked by python and
// 7-Zip and restored (some minutes, and twice 4 GiB on disk while the stored case runs).
TEST_F(WinCopy, SingleFileZipAboveFourGigabytesRestores)
{
    if (qEnvironmentVariableIntValue("QV_SLOW_TESTS") != 1)
        GTEST_SKIP() << "QV_SLOW_TESTS=1 runs it";
    // This is 4295163909 bytes, 196613 more than 4 GiB, so the size does not fit a 32-bit field.
    constexpr qint64 Size = 0x100000000LL + 3 * Buf + 5;
    // Marks at the start, across the 4 GiB line and at the end catch data put in the wrong place.
    const struct
    {
        qint64 Offset;
        // The middle mark starts two bytes below the 4 GiB line, so its first half lies before the
        // line and its second half behind it.
        QByteArray Bytes;
    } marks[] = {{0, "head"}, {0xFFFFFFFELL, "edge"}, {Size - 4, "tail"}};
    const QString source = Path(u"huge.bin"_s);
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(Size));
        for (const auto& m : marks) {
            ASSERT_TRUE(f.seek(m.Offset));
            ASSERT_EQ(f.write(m.Bytes), 4);
        }
    }
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "deflated" : "stored");
        const QString zip = Path(u"huge.zip"_s);
        const QString restored = Path(u"restored.bin"_s);
        TCopyOptions options {coZipCompress};
        if (compress)
            options.Bits |= 1u << coCompress;
        auto w = Worker(source, zip, options);
        w->Start();
        ASSERT_TRUE(WaitUntilDone(*w));
        ASSERT_EQ(w->ErrorCode(), 0) << Str(w->SysErrorMsg());
        w.reset();

        // Local header: version 45, sizes in the zip64 field (uncompressed first). An archive
        // that passed 4 GiB ends with the zip64 end record and its locator.
        QFile f(zip);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // 30 bytes of fixed header, the 8 of the name huge.bin and 20 of the zip64 field. The
        // field therefore starts at 38, with the uncompressed size at 42 and the compressed size
        // at 50.
        const QByteArray local = f.read(30 + 8 + 20);
        const qint64 zipSize = f.size();
        // The end record takes 22 bytes when the archive has no comment, and a zip64 locator takes
        // the 20 right before it.
        ASSERT_TRUE(f.seek(zipSize - 22 - 20));
        const quint32 locator = qFromLittleEndian<quint32>(f.read(4).constData());
        f.close();
        EXPECT_EQ(qFromLittleEndian<quint16>(local.constData() + 4), 45);
        EXPECT_EQ(local.mid(18, 8), QByteArray::fromHex("ffffffffffffffff"));
        EXPECT_EQ(local.mid(38, 4), QByteArray::fromHex("01001000"));
        EXPECT_EQ(qFromLittleEndian<qint64>(local.constData() + 42), Size);
        const qint64 cSize = qFromLittleEndian<qint64>(local.constData() + 50);
        EXPECT_EQ(cSize == Size, !compress);
        // The source is nearly all zeros, so the deflated archive stays far below 4 GiB and must
        // do without the locator, although its entry still needs the zip64 sizes.
        EXPECT_EQ(zipSize > 0xFFFFFFFFLL, !compress);
        EXPECT_EQ(locator == 0x07064B50, !compress);

        // The central entry, found through the end records, agrees.
        const QByteArray out = RunTool(
            Python,
            {u"-c"_s,
             u"import sys,zipfile\n"
             "z=zipfile.ZipFile(sys.argv[1])\n"
             "i=z.getinfo('huge.bin')\n"
             "print(z.testzip(), i.file_size, i.compress_size, i.compress_type, i.header_offset)\n"
             "h=z.open(i)\n"
             "h.seek(int(sys.argv[2]))\n"
             "print(h.read(4).decode())\n"_s,
             zip, QString::number(marks[1].Offset)});
        // testzip gives None when no entry is damaged. The method is 8 or 0, the entry starts at
        // offset 0, and the last line is the mark read across the 4 GiB line.
        EXPECT_EQ(out,
                  "None " + QByteArray::number(Size) + " " + QByteArray::number(cSize)
                      + (compress ? " 8 0\n" : " 0 0\n") + "edge\n");
        EXPECT_EQ(ExitCode(u"7zz"_s, {u"t"_s, zip}), 0);

        TUnZipThread unzip(zip, restored, nullptr, true, Buf);
        unzip.Start();
        ASSERT_TRUE(WaitUntilDone(unzip));
        EXPECT_EQ(unzip.ErrorCode(), 0) << Str(unzip.SysErrorMsg());
        QFile r(restored);
        ASSERT_TRUE(r.open(QIODevice::ReadOnly));
        EXPECT_EQ(r.size(), Size);
        for (const auto& m : marks) {
            ASSERT_TRUE(r.seek(m.Offset));
            EXPECT_EQ(r.read(4), m.Bytes) << m.Offset;
        }
        r.close();
        // Both files go before the next round, so the disk never has to hold the results of two
        // rounds at once.
        QFile::remove(restored);
        QFile::remove(zip);
    }
}

} // namespace
