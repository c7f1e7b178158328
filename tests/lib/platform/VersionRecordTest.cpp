#include "platform/VersionRecord.h"

#include "TestUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <elf.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

// A named pipe in the place of a program is refused at once instead of waiting for a writer.
TEST(VersionRecord, PipeIsNoProgram)
{
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("prog")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // Should the reader wait on the pipe after all, a writer ends the wait, so that the test
    // fails instead of hanging.
    std::atomic<bool> done {false}, released {false};
    std::thread guard([&] {
        for (int i = 0; i < 2000 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done)
            return;
        released = true;
        const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    });
    QByteArray content = "old";
    EXPECT_FALSE(ReadElfSection(QFile::decodeName(fifo), ".qvversion", content));
    QStringList needed;
    EXPECT_FALSE(ReadElfNeeded(QFile::decodeName(fifo), needed));
    done = true;
    guard.join();
    EXPECT_FALSE(released) << "the reader waited for a writer";
    EXPECT_TRUE(content.isEmpty());
    EXPECT_FALSE(ReadElfSection(QStringLiteral("/dev/zero"), ".qvversion", content));
}

namespace {

// What binutils' readelf lists as needed; nullopt without readelf.
std::optional<QStringList> ReadelfNeeded(const QString& file)
{
    const QString readelf = QStandardPaths::findExecutable(u"readelf"_s);
    if (readelf.isEmpty())
        return std::nullopt;
    QProcess p;
    p.start(readelf, {u"-d"_s, u"-W"_s, file});
    EXPECT_TRUE(p.waitForFinished(60000));
    static const QRegularExpression needed(u"\\(NEEDED\\)\\s+Shared library: \\[(.*)\\]"_s);
    QStringList list;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch m = needed.match(line);
        if (m.hasMatch())
            list << m.captured(1);
    }
    return list;
}

QByteArray ReadAllOf(const QString& fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The libraries of real programs and libraries, as readelf reads them.
TEST(VersionRecord, NeededLibrariesAsReadelfListsThem)
{
    const QString files[]
        = {QCoreApplication::applicationFilePath(), QFileInfo(u"/bin/sh"_s).canonicalFilePath()};
    for (const QString& file : files) {
        const auto expected = ReadelfNeeded(file);
        if (!expected)
            GTEST_SKIP() << "no readelf";
        QStringList needed;
        EXPECT_TRUE(ReadElfNeeded(file, needed)) << Str(file);
        EXPECT_EQ(needed, *expected) << Str(file);
        EXPECT_FALSE(needed.isEmpty()) << Str(file);
    }
}

// Cut or damaged files give False or a list, never a read outside the file (the sanitizers
// watch), and files that are no ELF file give False.
TEST(VersionRecord, DamagedFilesAreRefused)
{
    QTemporaryDir dir;
    const QByteArray self = ReadAllOf(u"/proc/self/exe"_s);
    ASSERT_GT(self.size(), 4096);
    const QString name = dir.filePath(u"f"_s);
    auto check = [&](const QByteArray& data) {
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        f.close();
        QStringList needed;
        return ReadElfNeeded(name, needed);
    };
    for (qsizetype size : {0, 4, 16, 52, 63, 64, 200, 1000, 4096})
        EXPECT_FALSE(check(self.left(size))) << size;
    EXPECT_FALSE(check("#!/bin/sh\necho hi\n"));
    // The program headers moved beyond the end, or claimed in huge numbers.
    if (self[EI_CLASS] != ELFCLASS64 || self[EI_DATA] != ELFDATA2LSB)
        return;
    QByteArray far = self;
    for (int i = 0; i < 8; ++i)
        far[32 + i] = char(0x7F);
    EXPECT_FALSE(check(far));
    QByteArray many = self;
    many[56] = char(0xFF);
    many[57] = char(0xFF);
    EXPECT_FALSE(check(many.left(8192)));
    QStringList needed;
    EXPECT_FALSE(ReadElfNeeded(dir.filePath(u"missing"_s), needed));
    EXPECT_FALSE(ReadElfNeeded(dir.path(), needed));
    EXPECT_TRUE(needed.isEmpty());
}
