// Archives of our writer read back by our reader: encrypted names, AES and split parts together.
#include "files/FileAttributes.h"
#include "files/LongPaths.h"
#include "files/ZipBase.h"
#include "files/ZipRead.h"
#include "files/ZipWrite.h"

#include "TestData.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace qv;
using namespace qv::test;

namespace {

// Writes a split, encrypted set in an inner block, so that the writer is destroyed before a reader
// opens the same files, then extracts and compares each entry. Afterwards it checks the two
// refusals: a changed original and a wrong password.
TEST(ZipRoundTrip, EncryptedNamesAesAndSplitPartsComeBackWhole)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    // The map sorts by name, so entries are added in that order. The contents cover data that do
    // not shrink and need several parts, a name with a non-ASCII letter, and an entry of zero
    // bytes.
    const std::map<QString, QByteArray> files = {
        {QStringLiteral("big.bin"), RandomBytes(300 * 1024, 7)},
        {QStringLiteral("docs/Über uns.txt"), QByteArray(5000, 'u')},
        {QStringLiteral("docs/tiny.txt"), QByteArrayLiteral("tiny")},
        {QStringLiteral("empty.txt"), QByteArray()},
    };
    for (const auto& [name, data] : files)
        WriteFile(src + u'/' + name, data);

    const QByteArray password = QByteArrayLiteral("correct horse");
    const QString arc = dir.filePath(QStringLiteral("set.zip"));
    {
        TZipWrite zip(arc, src, 64 * 1024, password, 3, 64 * 1024);
        zip.SetEncryptNames(true);
        for (const auto& [name, data] : files)
            zip.AddFile(src + u'/' + name, true);
        zip.WriteDirectory();
        ASSERT_FALSE(zip.ErrorFlag());
        // The random file alone has 307200 bytes and hardly compresses. In parts of 65536 bytes it
        // needs at least 5, so the limit of 4 leaves room and still proves the split.
        EXPECT_GE(zip.NumberOfSegments(), 4);
    }

    int keyMode = 0;
    // The key mode is found without the password and handed to both readers below, so a wrong
    // answer here would also spoil the later steps.
    ASSERT_TRUE(ZipHasEncryptedNames(arc, keyMode));
    EXPECT_EQ(keyMode, 3);

    TZipRead reader(arc, password, keyMode);
    reader.ReadDirectory();
    // Only AddFile was called, so the folder "docs" has no entry of its own and the count equals
    // the number of files.
    ASSERT_EQ(reader.Directory().Count(), int(files.size()));
    const QString out = dir.filePath(QStringLiteral("out"));
    for (int i = 0; i < reader.Directory().Count(); ++i) {
        const QString name = reader.Directory().Name(i);
        // Checked before the lookup below, because at() throws on a name the map does not hold.
        ASSERT_TRUE(files.count(name)) << name.toStdString();
        QString target;
        ASSERT_TRUE(ZipEntryTarget(out, name, target));
        QDir().mkpath(QFileInfo(target).path());
        reader.ExtractToFile(i, target, false);
        // The fallback text keeps a file that was never extracted apart from "empty.txt", whose
        // right content is no bytes at all.
        EXPECT_EQ(ReadIfExists(target, "<missing>"), files.at(name)) << name.toStdString();
        // There is no result to check: a difference is reported by throwing EZipError, which would
        // fail the test here and is expected after the change below.
        reader.CompareToFile(i, src + u'/' + name);
    }

    // A changed original is told apart.
    WriteFile(src + QStringLiteral("/docs/tiny.txt"), QByteArrayLiteral("tinY"));
    // "tinY" has the same 4 bytes of length as "tiny", so the size cannot tell them apart and the
    // content must be compared.
    const int tiny = reader.Directory().IndexOf(QStringLiteral("docs/tiny.txt"));
    ASSERT_GE(tiny, 0);
    EXPECT_THROW(reader.CompareToFile(tiny, src + QStringLiteral("/docs/tiny.txt")), EZipError);

    // Without the password the names stay hidden and nothing is extracted.
    TZipRead stranger(arc, QByteArrayLiteral("wrong"), keyMode);
    try {
        stranger.ReadDirectory();
        ADD_FAILURE() << "names decrypted with a wrong password";
    } catch (const EZipError& e) {
        // The mask takes off the 0x4000 bit that zip errors carry: 0x410B & 0xFFF is 0x10B, which
        // is 267.
        EXPECT_EQ(e.ZipError() & 0xFFF, 267);
    }
    EXPECT_EQ(stranger.Directory().IndexOf(QStringLiteral("big.bin")), -1);
}

// The reader is often opened with the password alone (a restore program, a password asked
// later): the names must come back although its key mode is not the writer's.
TEST(ZipRoundTrip, EncryptedNamesComeBackWithoutTheWritersKeyMode)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    WriteFile(src + QStringLiteral("/a/note.txt"), QByteArrayLiteral("note"));
    const QByteArray password = QByteArrayLiteral("short");
    const QString arc = dir.filePath(QStringLiteral("names.zip"));
    {
        TZipWrite zip(arc, src, 0, password, 3, 64 * 1024);
        zip.SetEncryptNames(true);
        // The folder gets its own entry, listed with a trailing slash. With the file after it the
        // directory holds two entries, in the order they were added.
        zip.AddDir(src + QStringLiteral("/a"));
        zip.AddFile(src + QStringLiteral("/a/note.txt"), true);
        zip.WriteDirectory();
    }
    // The first pass gives the password to the constructor, the second calls InitEncryption
    // afterwards with key mode 0, although the writer used 3. Either way it must be set before
    // ReadDirectory, which has to decrypt the names.
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later);
        TZipRead reader(arc, later ? QByteArray() : password);
        if (later)
            reader.InitEncryption(password, 0);
        reader.ReadDirectory();
        ASSERT_EQ(reader.Directory().Count(), 2);
        EXPECT_EQ(reader.Directory().Name(0), QStringLiteral("a/"));
        EXPECT_EQ(reader.Directory().Name(1), QStringLiteral("a/note.txt"));
        const QString out = dir.filePath(QStringLiteral("note%1.txt").arg(later));
        reader.ExtractToFile(1, out, false);
        EXPECT_EQ(ReadIfExists(out, "<missing>"), QByteArrayLiteral("note"));
    }
}

// Every character that may be stored in the OEM code page, and some that may not, plain and
// encrypted: the listed names are the names given.
TEST(ZipRoundTrip, NamesOfEveryStoredFormComeBack)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    QStringList names;
    QString latin;
    // 224 characters less slash, backslash and 0x7F leave 221. In UTF-8 they take 93 + 2 * 128 =
    // 349 bytes, more than the 255 that common file systems allow in a name. Cut at 100 they make
    // names of 107 and 242 bytes.
    for (char16_t c = 0x20; c <= 0xFF; ++c)
        if (c != u'/' && c != u'\\' && c != 0x7F)
            latin += QChar(c);
    names << latin.left(100) << latin.mid(100) << S(u"Ελληνικά € ☃") << S(u"日本語/ファイル");
    for (const QString& n : names)
        WriteFile(src + u'/' + n, n.toUtf8());
    for (const bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt);
        const QByteArray password = encrypt ? QByteArrayLiteral("pw") : QByteArray();
        const QString arc = dir.filePath(QStringLiteral("names%1.zip").arg(encrypt));
        {
            TZipWrite zip(arc, src, 0, password, 0, 64 * 1024);
            zip.SetEncryptNames(encrypt);
            for (const QString& n : names)
                zip.AddFile(src + u'/' + n, true);
            zip.WriteDirectory();
        }
        TZipRead reader(arc, password);
        reader.ReadDirectory();
        QStringList listed;
        for (int i = 0; i < reader.Directory().Count(); ++i)
            listed << reader.Directory().Name(i);
        // Comparing the lists as a whole checks the order of the entries as well as their names.
        EXPECT_EQ(listed, names);
    }
}

// Entries of all kinds in a split, encrypted archive whose directory is larger than a part:
// the reader lists, extracts and compares them, and the writer verifies them.
TEST(ZipRoundTrip, SplitArchiveWithADirectoryOverSeveralParts)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    std::map<QString, QByteArray> files;
    // The sizes run from 0 for the first file to 39 * 97 = 3783 bytes for the last, so there is an
    // empty entry and there are entries longer than a part of 1500 bytes.
    for (int i = 0; i < 40; ++i)
        files[QStringLiteral("d%1/file with a long name %1.bin").arg(i)] = RandomBytes(i * 97, i);
    for (const auto& [name, data] : files)
        WriteFile(src + u'/' + name, data);
    const QByteArray password = QByteArrayLiteral("secret");
    const QString arc = dir.filePath(QStringLiteral("split.zip"));
    constexpr qint64 MaxSize = 1500;
    {
        TZipWrite zip(arc, src, MaxSize, password, 2, 64 * 1024);
        zip.SetEncryptNames(true);
        for (const auto& [name, data] : files) {
            zip.AddDir(QFileInfo(src + u'/' + name).path());
            zip.AddFile(src + u'/' + name, true);
        }
        auto stream = std::make_unique<QBuffer>();
        stream->setData(QByteArrayLiteral("a stream, never encrypted"));
        stream->open(QIODevice::ReadOnly);
        // The writer takes over the stream; the local pointer is empty after this call.
        zip.AddStream(std::move(stream), QStringLiteral("stream.txt"), true);
        zip.WriteDirectory();
        ASSERT_FALSE(zip.ErrorFlag());
        zip.Verify();
    }
    TZipRead reader(arc, password);
    reader.ReadDirectory();
    // 40 folders, 40 files and the stream make 81 entries.
    ASSERT_EQ(reader.Directory().Count(), 81);
    // The random data alone come to 97 * 780 = 75660 bytes, about 50 parts of 1500, so the bound
    // of 10 is far below what the content needs.
    ASSERT_GT(GetZipSegmentCount(arc), 10);
    const QString out = dir.filePath(QStringLiteral("out"));
    int extracted = 0;
    for (int i = 0; i < reader.Directory().Count(); ++i) {
        const QString name = reader.Directory().Name(i);
        const TPkHeader& h = reader.Directory().Header(i);
        // Folder entries carry no data, so they must not be marked as encrypted although the
        // archive has a password, and there is nothing to extract.
        if (h.Attr & faDirectory) {
            EXPECT_FALSE(reader.IsEncrypted(i)) << Str(name);
            continue;
        }
        QString target;
        ASSERT_TRUE(ZipEntryTarget(out, name, target));
        QDir().mkpath(QFileInfo(target).path());
        reader.ExtractToFile(i, target, false);
        if (name == QStringLiteral("stream.txt")) {
            EXPECT_FALSE(reader.IsEncrypted(i));
            EXPECT_EQ(ReadIfExists(target, "<missing>"),
                      QByteArrayLiteral("a stream, never encrypted"));
            continue;
        }
        ASSERT_TRUE(files.count(name)) << Str(name);
        EXPECT_EQ(ReadIfExists(target, "<missing>"), files.at(name)) << Str(name);
        reader.CompareToFile(i, src + u'/' + name);
        ++extracted;
    }
    // Guards the branches above: if files were wrongly taken for folders, the loop would skip them
    // without a failure and only this count would show it.
    EXPECT_EQ(extracted, 40);
}

// A cancelled entry that had started new parts is cut off, and so is every later add; the
// directory written afterwards holds the entries before it, and they are read back.
TEST(ZipRoundTrip, ArchiveIsFinishedAfterACancelledEntry)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    WriteFile(src + QStringLiteral("/before.bin"), RandomBytes(1500, 1));
    WriteFile(src + QStringLiteral("/big.bin"), RandomBytes(5000, 2));
    const QString arc = dir.filePath(QStringLiteral("cancel.zip"));
    {
        TZipWrite zip(arc, src, 1000, QByteArray(), 0, 64 * 1024);
        // 1500 random bytes in parts of 1000 already reach a second part, so the cut after the
        // cancel has to go back into a set of several parts and not to an empty first one.
        zip.AddFile(src + QStringLiteral("/before.bin"), false);
        int copies = 0;
        // Counting starts after "before.bin" is finished. A negative number announces a step, so
        // the cancel comes at the start of the second part copy made for "big.bin".
        zip.SetOnProgress([&](TFileAction a, qint64 n, bool) {
            if (a == acSegmentCopy && n < 0 && ++copies == 2)
                zip.Cancel();
        });
        EXPECT_THROW(zip.AddFile(src + QStringLiteral("/big.bin"), false), EZipError);
        // The handler refers to the counter, which is declared after the writer and therefore
        // destroyed before it. Clearing the handler keeps later calls from reaching a dead
        // variable.
        zip.SetOnProgress({});
        // A cancel is not a failure of the archive: the flag stays clear and the directory can
        // still be written.
        ASSERT_FALSE(zip.ErrorFlag());
        try {
            zip.AddFile(src + QStringLiteral("/big.bin"), QStringLiteral("again.bin"), false);
            ADD_FAILURE() << "added after the cancel";
        } catch (const EZipError& e) {
            EXPECT_EQ(e.ZipError(), 0x4000 | 384);
        }
        zip.WriteDirectory();
    }
    TZipRead reader(arc);
    reader.ReadDirectory();
    ASSERT_EQ(reader.Directory().Count(), 1);
    const QString out = dir.filePath(QStringLiteral("out.bin"));
    reader.ExtractToFile(0, out, false);
    EXPECT_EQ(ReadIfExists(out, "<missing>"),
              ReadIfExists(src + QStringLiteral("/before.bin"), "<missing>"));
}

// Time and attributes of a file come back with it; the settings import reads its entries into
// streams.
TEST(ZipRoundTrip, TimesAttributesAndStreams)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    const QString file = src + QStringLiteral("/ro.txt");
    WriteFile(file, QByteArrayLiteral("read only"));
    // The second is even because DOS time counts in steps of two seconds; an odd one could not be
    // held exactly in that form.
    const QDateTime when(QDate(2021, 3, 14), QTime(15, 9, 26));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    // Comes after the time is set, since a read-only file could no longer be opened for writing
    // above.
    ASSERT_EQ(XlFileSetAttr(file, faReadOnly | faArchive, true), 0);
    const QString arc = dir.filePath(QStringLiteral("attr.zip"));
    {
        TZipWrite zip(arc, src, 0, QByteArray(), 0, 64 * 1024);
        zip.AddFile(file, true);
        zip.WriteDirectory();
    }
    TZipRead reader(arc);
    reader.ReadDirectory();
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    reader.ExtractToFile(0, out, true);
    EXPECT_EQ(QFileInfo(out).lastModified(), when);
    // Read-only must come back, while the archive bit must be clear on the extracted file although
    // it was requested for the source.
    EXPECT_EQ(XlFileGetAttr(out, false) & int(faReadOnly | faArchive), int(faReadOnly));
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    EXPECT_TRUE(reader.ExtractToStream(QStringLiteral("ro.txt"), &buffer));
    // data() gives the whole content; reading from the buffer would start at its position, which
    // stands behind the bytes just written.
    EXPECT_EQ(buffer.data(), QByteArrayLiteral("read only"));
}

// Run with QV_SLOW_TESTS=1: a sparse source just above the zip64 limit of local headers, plain
// and encrypted, compared by our reader with the source (about a minute).
TEST(ZipRoundTrip, SourceAboveTheZip64LimitIsReadBack)
{
    if (qEnvironmentVariableIntValue("QV_SLOW_TESTS") != 1)
        GTEST_SKIP() << "QV_SLOW_TESTS=1 runs it";
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    const QString huge = src + QStringLiteral("/huge.bin");
    // 4278190081 bytes, 16777215 below 4 GiB. The literal does not fit an int but does fit an
    // unsigned int, so it widens to a positive qint64.
    constexpr qint64 Size = 0xFF000001;
    WriteFile(huge, QByteArray());
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Resizing leaves a hole instead of written data. The four bytes at the very end make a
        // lost or shifted ending show up in the comparison.
        ASSERT_TRUE(f.resize(Size));
        f.seek(Size - 4);
        f.write("tail");
    }
    // An empty password gives the plain archive. Its length goes into the name, so the passes
    // write "huge0.zip" and "huge2.zip".
    for (const QByteArray& password : {QByteArray(), QByteArrayLiteral("pw")}) {
        SCOPED_TRACE(password.toStdString());
        const QString arc = dir.filePath(QStringLiteral("huge%1.zip").arg(password.size()));
        {
            TZipWrite zip(arc, src, 0, password, 1, 1024 * 1024);
            zip.SetTempDir(dir.path());
            zip.AddFile(huge, true);
            zip.WriteDirectory();
            ASSERT_TRUE(zip.Entries().Header(0).USize == Size);
        }
        TZipRead reader(arc, password);
        reader.ReadDirectory();
        ASSERT_EQ(reader.Directory().Count(), 1);
        EXPECT_EQ(reader.Directory().Header(0).USize, Size);
        reader.CompareToFile(0, huge);
    }
}

} // namespace
