// Workers facing sources that change after they were listed, targets that are replaced, and
// encryption objects lent to one worker after another.

#include "files/GzFormat.h"
#include "files/RestoreThread.h"
#include "files/WinCopyThread.h"
#include "files/ZStreams.h"

#include "TestData.h"
#include "TestUtils.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int Buf = 65536;

void WriteFile(const QString& name, const QByteArray& data)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

mode_t ModeOf(const QString& name)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(name).constData(), &st);
    return st.st_mode & 07777;
}

TEST(SourceChanges, RestoreOverAPrivateFileKeepsItsMode)
{
    QTemporaryDir dir;
    const QString gz = dir.filePath(QStringLiteral("s.gz"));
    const QString target = dir.filePath(QStringLiteral("id_key"));
    WriteFile(gz, MakeGz("secret data"));
    WriteFile(target, "old secret");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(gz).constData(), 0644), 0);
    TGUnZipThread worker(gz, target, nullptr, true, Buf);
    worker.Overwrite = true;
    worker.SetTempDir(dir.path());
    worker.Execute();
    EXPECT_EQ(worker.ErrorCode(), 0);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("secret data"));
    EXPECT_EQ(ModeOf(target), mode_t(0600));
}

TEST(SourceChanges, FreeingOneWorkerLeavesTheNextOnesEncryptionHooks)
{
    TEncryption crypt(PasswordBytes(QStringLiteral("pw")), 3, Buf);
    auto first = std::make_unique<TDecryptThread>(QStringLiteral("/x/a.enc"),
                                                  QStringLiteral("/x/a"), &crypt, true, Buf);
    auto next = std::make_unique<TDecryptThread>(QStringLiteral("/x/b.enc"), QStringLiteral("/x/b"),
                                                 &crypt, true, Buf);
    first.reset();
    EXPECT_NE(crypt.Event, nullptr);
    EXPECT_TRUE(bool(crypt.OnProgress));
    next.reset();
    EXPECT_EQ(crypt.Event, nullptr);
}

// Appends to the source between opening and writing, as a growing log file does.
class TGrowingZip : public TWinCopyThread
{
public:
    using TWinCopyThread::TWinCopyThread;
    int Run()
    {
        int r = OpenStreams();
        if (r != 0)
            return r;
        QFile f(SourceName);
        if (f.open(QIODevice::Append))
            f.write(QByteArray(5000, 'x'));
        f.close();
        r = WriteSingleZip(FCompress);
        if (r != 0)
            ReleaseStreams();
        return r;
    }
};

TEST(SourceChanges, ZipOfASourceThatGrewIsAnError)
{
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("log.txt"));
        WriteFile(source, "");
        TEncryption crypt(PasswordBytes(QStringLiteral("pw")), 3, Buf);
        TGrowingZip worker(source, dir.filePath(QStringLiteral("log.zip")),
                           encrypted ? &crypt : nullptr, TCopyOptions {coZipCompress, coCompress},
                           true, Buf);
        EXPECT_EQ(worker.Run() & 0xFF, 260 & 0xFF);
    }
}

} // namespace
