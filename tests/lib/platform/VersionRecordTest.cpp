#include "platform/VersionRecord.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qv;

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
    done = true;
    guard.join();
    EXPECT_FALSE(released) << "the reader waited for a writer";
    EXPECT_TRUE(content.isEmpty());
    EXPECT_FALSE(ReadElfSection(QStringLiteral("/dev/zero"), ".qvversion", content));
}
