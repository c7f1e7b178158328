// Archives of our writer read back by our reader: encrypted names, AES and split parts together.
#include "files/ZipBase.h"
#include "files/ZipRead.h"
#include "files/ZipWrite.h"

#include "TestData.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace qv;
using namespace qv::test;

namespace {

void WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(ZipRoundTrip, EncryptedNamesAesAndSplitPartsComeBackWhole)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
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
        EXPECT_GE(zip.NumberOfSegments(), 4);
    }

    int keyMode = 0;
    ASSERT_TRUE(ZipHasEncryptedNames(arc, keyMode));
    EXPECT_EQ(keyMode, 3);

    TZipRead reader(arc, password, keyMode);
    reader.ReadDirectory();
    ASSERT_EQ(reader.Directory().Count(), int(files.size()));
    const QString out = dir.filePath(QStringLiteral("out"));
    for (int i = 0; i < reader.Directory().Count(); ++i) {
        const QString name = reader.Directory().Name(i);
        ASSERT_TRUE(files.count(name)) << name.toStdString();
        QString target;
        ASSERT_TRUE(ZipEntryTarget(out, name, target));
        QDir().mkpath(QFileInfo(target).path());
        reader.ExtractToFile(i, target, false);
        EXPECT_EQ(ReadFile(target), files.at(name)) << name.toStdString();
        reader.CompareToFile(i, src + u'/' + name);
    }

    // A changed original is told apart.
    WriteFile(src + QStringLiteral("/docs/tiny.txt"), QByteArrayLiteral("tinY"));
    const int tiny = reader.Directory().IndexOf(QStringLiteral("docs/tiny.txt"));
    ASSERT_GE(tiny, 0);
    EXPECT_THROW(reader.CompareToFile(tiny, src + QStringLiteral("/docs/tiny.txt")), EZipError);

    // Without the password the names stay hidden and nothing is extracted.
    TZipRead stranger(arc, QByteArrayLiteral("wrong"), keyMode);
    try {
        stranger.ReadDirectory();
        ADD_FAILURE() << "names decrypted with a wrong password";
    } catch (const EZipError& e) {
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
        zip.AddDir(src + QStringLiteral("/a"));
        zip.AddFile(src + QStringLiteral("/a/note.txt"), true);
        zip.WriteDirectory();
    }
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later);
        TZipRead reader(arc, later ? QByteArray() : password);
        if (later)
            reader.InitEncryption(password, 0);
        reader.ReadDirectory();
        ASSERT_EQ(reader.Directory().Count(), 2);
        EXPECT_EQ(reader.Directory().Name(0), QStringLiteral("a"));
        EXPECT_EQ(reader.Directory().Name(1), QStringLiteral("a/note.txt"));
        const QString out = dir.filePath(QStringLiteral("note%1.txt").arg(later));
        reader.ExtractToFile(1, out, false);
        EXPECT_EQ(ReadFile(out), QByteArrayLiteral("note"));
    }
}

} // namespace
