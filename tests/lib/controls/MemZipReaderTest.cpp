/*
 * Checks a zip reader that works on bytes in memory against archives made by two independent
 * tools, Python's zipfile and the zip command. SetUp writes the source files, PythonZip or InfoZip
 * packs them and returns the archive's bytes, and ExpectContents compares what the reader delivers
 * with the originals. Further tests take such archives and encrypt, alter or cut them, to see that
 * Open or Read reports failure. Both tools must be installed for the tests to pass.
 */
#include "controls/MemZipReader.h"

#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace qv;
using namespace qv::test;

namespace {

// Compressible and incompressible contents, an empty file and a name in a sub-folder.
class MemZipReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The text is 16 bytes repeated 500 times, 8000 bytes that shrink well. The noise hardly
        // shrinks, and its 70000 bytes are more than the 65535 that one stored deflate block can
        // hold, so it needs several blocks or real coding.
        Text = QByteArray("<svg>icon</svg>\n").repeated(500);
        Noise.resize(70000);
        auto* rng = QRandomGenerator::global();
        for (char& c : Noise)
            c = char(rng->bounded(256));
        WriteFile(Dir.filePath(QStringLiteral("src/ok.svg")), Text);
        WriteFile(Dir.filePath(QStringLiteral("src/noise.bin")), Noise);
        WriteFile(Dir.filePath(QStringLiteral("src/empty.svg")), QByteArray());
        WriteFile(Dir.filePath(QStringLiteral("src/sub/cancel.svg")), "<svg/>");
    }

    // python's zipfile with the given options ("compression=...", "force_zip64").
    QByteArray PythonZip(const QString& options, const QByteArray& comment = QByteArray())
    {
        const QString zip = Dir.filePath(QStringLiteral("py.zip"));
        QFile::remove(zip);
        // Options are matched as words: without stored the entries are deflated, and zip64 forces
        // the large-file fields even on small entries. The fifth entry has no source file; its
        // name ends in rger.svg, so it gets the contents of ok.svg. Its umlaut is passed as a
        // Python escape, which keeps the script plain ASCII.
        const QString script
            = QStringLiteral(
                  "import sys, zipfile\n"
                  "z = zipfile.ZipFile(sys.argv[1], 'w', %1)\n"
                  "for name in ['ok.svg', 'noise.bin', 'empty.svg', 'sub/cancel.svg', "
                  "'\\u00e4rger.svg']:\n"
                  "    src = 'ok.svg' if name.endswith('rger.svg') else name\n"
                  "    with open(sys.argv[2] + '/' + src, 'rb') as f:\n"
                  "        with z.open(name, 'w', force_zip64=%2) as e: e.write(f.read())\n"
                  "z.comment = sys.argv[3].encode()\n"
                  "z.close()\n")
                  .arg(options.contains(u"stored") ? QStringLiteral("zipfile.ZIP_STORED")
                                                   : QStringLiteral("zipfile.ZIP_DEFLATED"),
                       options.contains(u"zip64") ? QStringLiteral("True")
                                                  : QStringLiteral("False"));
        RunTool(Python,
                {QStringLiteral("-c"), script, zip, Dir.filePath(QStringLiteral("src")),
                 QString::fromLatin1(comment)});
        return ReadAll(zip);
    }

    QByteArray InfoZip(const QStringList& options)
    {
        const QString zip = Dir.filePath(QStringLiteral("info.zip"));
        // The zip command updates an archive that exists, so entries from an earlier call with
        // other options would remain.
        QFile::remove(zip);
        QProcess p;
        // Run inside src so that the entries get names relative to it, such as sub/cancel.svg.
        p.setWorkingDirectory(Dir.filePath(QStringLiteral("src")));
        p.start(QStringLiteral("zip"),
                QStringList {QStringLiteral("-q"), QStringLiteral("-r")} + options
                    + QStringList {zip, QStringLiteral("ok.svg"), QStringLiteral("noise.bin"),
                                   QStringLiteral("empty.svg"), QStringLiteral("sub/cancel.svg")});
        EXPECT_TRUE(p.waitForFinished());
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return ReadAll(zip);
    }

    // One buffer serves all reads, so the empty entry also proves that Read replaces the 70000
    // bytes left by the one before. An empty entry succeeds with no bytes, whereas a missing name
    // returns false.
    void ExpectContents(const TMemZipReader& zip, const char* what)
    {
        QByteArray bytes;
        EXPECT_TRUE(zip.Read(QStringLiteral("ok.svg"), bytes)) << what;
        EXPECT_EQ(bytes, Text) << what;
        EXPECT_TRUE(zip.Read(QStringLiteral("noise.bin"), bytes)) << what;
        EXPECT_EQ(bytes, Noise) << what;
        EXPECT_TRUE(zip.Read(QStringLiteral("empty.svg"), bytes)) << what;
        EXPECT_TRUE(bytes.isEmpty()) << what;
        EXPECT_TRUE(zip.Read(QStringLiteral("sub/cancel.svg"), bytes)) << what;
        EXPECT_EQ(bytes, QByteArray("<svg/>")) << what;
        // Names are exact.
        EXPECT_EQ(zip.IndexOf(QStringLiteral("OK.svg")), -1) << what;
        EXPECT_EQ(zip.IndexOf(QStringLiteral("cancel.svg")), -1) << what;
        EXPECT_FALSE(zip.Read(QStringLiteral("missing.svg"), bytes)) << what;
    }

    QTemporaryDir Dir;
    QByteArray Text;
    QByteArray Noise;
};

TEST_F(MemZipReaderTest, ArchivesOfPythonsZipfile)
{
    for (const char* options : {"deflated", "stored", "deflated zip64", "stored zip64"}) {
        TMemZipReader zip;
        ASSERT_TRUE(zip.Open(PythonZip(QString::fromLatin1(options)))) << options;
        // The four source files and the entry with the umlaut.
        EXPECT_EQ(zip.Count(), 5) << options;
        ExpectContents(zip, options);
        QByteArray bytes;
        EXPECT_TRUE(zip.Read(S(u"ärger.svg"), bytes)) << options;
        EXPECT_EQ(bytes, Text) << options;
    }
}

TEST_F(MemZipReaderTest, ArchivesOfInfoZip)
{
    const struct
    {
        const char* what;
        QStringList options;
    } cases[] = {
        {"deflated", {QStringLiteral("-9")}},
        {"stored", {QStringLiteral("-0")}},
        // Without the extra fields of time stamps and owners.
        {"plain", {QStringLiteral("-X")}},
    };
    for (const auto& c : cases) {
        TMemZipReader zip;
        ASSERT_TRUE(zip.Open(InfoZip(c.options))) << c.what;
        // Four, because files are named on the command line and no folder gets an entry of its
        // own.
        EXPECT_EQ(zip.Count(), 4) << c.what;
        ExpectContents(zip, c.what);
    }
}

TEST_F(MemZipReaderTest, ArchiveComment)
{
    TMemZipReader zip;
    // The comment follows the 22-byte end record, so with 24 characters the record starts 46 bytes
    // before the end and has to be searched for.
    ASSERT_TRUE(zip.Open(PythonZip(QStringLiteral("deflated"), "icons of the plain style")));
    ExpectContents(zip, "with comment");
}

TEST_F(MemZipReaderTest, EncryptedEntriesAreRefused)
{
    TMemZipReader zip;
    // Opening succeeds because this encryption covers the contents and leaves the directory
    // readable; the refusal comes from Read.
    ASSERT_TRUE(zip.Open(InfoZip({QStringLiteral("-P"), QStringLiteral("secret")})));
    QByteArray bytes;
    EXPECT_FALSE(zip.Read(QStringLiteral("ok.svg"), bytes));
    EXPECT_TRUE(bytes.isEmpty());
}

TEST_F(MemZipReaderTest, DamagedArchives)
{
    const QByteArray good = PythonZip(QStringLiteral("deflated"));
    TMemZipReader zip;
    ASSERT_TRUE(zip.Open(good));
    // The first match is the local header, since the central directory with its second copy of the
    // name comes at the end. 9 is the length of the name.
    const qsizetype data = good.indexOf("noise.bin") + 9; // the data follow the local name
    QByteArray bytes;

    // A changed byte inside the compressed data: inflate or CRC check fails.
    QByteArray flipped = good;
    // XOR with a value other than zero is certain to change the byte, and 1000 lies well inside
    // the roughly 70000 bytes of this entry. The damage must stay confined to it: ok.svg is still
    // readable.
    flipped[data + 1000] = char(flipped[data + 1000] ^ 0x55);
    ASSERT_TRUE(zip.Open(flipped));
    EXPECT_FALSE(zip.Read(QStringLiteral("noise.bin"), bytes));
    EXPECT_TRUE(zip.Read(QStringLiteral("ok.svg"), bytes));

    // A stored entry with a changed byte fails its CRC.
    QByteArray stored = PythonZip(QStringLiteral("stored"));
    // Stored contents appear unpacked in the archive. The first match belongs to ok.svg, the first
    // entry written.
    const qsizetype text = stored.indexOf("<svg>icon");
    stored[text] = 'X';
    ASSERT_TRUE(zip.Open(stored));
    EXPECT_FALSE(zip.Read(QStringLiteral("ok.svg"), bytes));

    // Each cut removes the 22-byte end record; even the last one takes 30 bytes. The reader held a
    // good archive before, so a count of 0 shows that a failed Open drops the old entries.
    for (const qsizetype cut : {qsizetype(10), good.size() / 2, good.size() - 30}) {
        EXPECT_FALSE(zip.Open(good.left(cut))) << cut;
        EXPECT_EQ(zip.Count(), 0) << cut;
    }
    EXPECT_FALSE(zip.Open(QByteArray()));
    EXPECT_FALSE(zip.Open(QByteArray("<svg/>")));

    // The limit of an entry's size holds whatever the archive says.
    ASSERT_TRUE(zip.Open(good));
    // The entry is intact and has 70000 bytes, so the limit of 1000 alone makes this fail.
    EXPECT_FALSE(zip.Read(QStringLiteral("noise.bin"), bytes, 1000));
}

} // namespace
