#include "files/OwnTree.h"

#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// The name of the file "marker" in the folder open as Fd: where the walk ended up.
QByteArray MarkerIn(int fd)
{
    const int file = ::openat(fd, "marker", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return QByteArray();
    char text[32] = {};
    const ssize_t n = ::read(file, text, sizeof text - 1);
    ::close(file);
    return n > 0 ? QByteArray(text, qsizetype(n)) : QByteArray();
}

// A tree whose root is a link the user made, with a folder "inside" of its own and a link
// "alpha" that somebody put where a folder was, leading outside.
class OwnTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        Disk = tmp.path() + u"/disk"_s;
        Root = tmp.path() + u"/root"_s;
        Outside = tmp.path() + u"/outside"_s;
        ASSERT_TRUE(QDir().mkpath(Disk + u"/inside/sub"_s));
        ASSERT_TRUE(QDir().mkpath(Outside + u"/sub"_s));
        test::WriteFile(Disk + u"/inside/sub/marker"_s, "inside");
        test::WriteFile(Outside + u"/sub/marker"_s, "outside");
        test::WriteFile(Disk + u"/file"_s, "a file");
        ASSERT_TRUE(QFile::link(Disk, Root));
        ASSERT_TRUE(QFile::link(Outside, Disk + u"/alpha"_s));
    }

    QTemporaryDir tmp;
    QString Disk, Root, Outside;
};

TEST_F(OwnTreeTest, LevelsBelowTheRootAreNeverFollowed)
{
    if (test::RanAsNobody())
        return;
    const TOwnTree tree(Root + u'/');
    struct TCase
    {
        QString Path;
        int Errno; // 0: opened
        QByteArray Marker;
    };
    const TCase cases[] = {
        {Root + u"/inside/sub"_s, 0, "inside"},
        {Root + u"/inside//./sub/"_s, 0, "inside"},
        {Root + u"/alpha"_s, ELOOP, {}},
        {Root + u"/alpha/sub"_s, ELOOP, {}},
        {Root + u"/file/sub"_s, ENOTDIR, {}},
        {Root + u"/missing/sub"_s, ENOENT, {}},
        {Root + u"/inside/../alpha/sub"_s, EINVAL, {}},
        {Outside + u"/sub"_s, EXDEV, {}},
        {Root + u"x/inside"_s, EXDEV, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        for (int flags : {O_PATH, O_RDONLY}) {
            const TOwnFd fd(tree.OpenFolder(c.Path, flags));
            EXPECT_EQ(fd.IsOpen() ? 0 : errno, c.Errno);
            if (fd.IsOpen() && flags == O_RDONLY) {
                EXPECT_EQ(MarkerIn(fd.Get()), c.Marker);
            }
        }
    }
    // The root as the user named it, a link included.
    EXPECT_TRUE(tree.Holds(Root));
    const TOwnFd root(tree.OpenFolder(Root, O_RDONLY));
    EXPECT_TRUE(root.IsOpen());
    QByteArray name;
    const TOwnFd parent(tree.OpenParent(Root + u"/inside/sub/marker"_s, name, O_RDONLY));
    ASSERT_TRUE(parent.IsOpen());
    EXPECT_EQ(name, "marker");
    EXPECT_EQ(MarkerIn(parent.Get()), "inside");
    EXPECT_FALSE(TOwnFd(tree.OpenParent(Root + u"/alpha/sub/marker"_s, name, O_PATH)).IsOpen());
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(TOwnFd(tree.OpenParent(Root, name, O_PATH)).IsOpen()) << "the root has no parent";
}

// Somebody who can write the tree swaps a folder of it for a link to an outside folder and back
// again while the walk runs: the walk ends in the tree's own folder or refuses, and never
// reaches the outside one.
TEST_F(OwnTreeTest, ARacingSwapNeverLeadsOutside)
{
    if (test::RanAsNobody())
        return;
    const QByteArray inside = QFile::encodeName(Disk + u"/inside"_s);
    const QByteArray link = QFile::encodeName(Disk + u"/alpha"_s);
    const TOwnTree tree(Root);
    std::atomic<bool> stop {false};
    std::thread swapper([&] {
        while (!stop)
            ::renameat2(AT_FDCWD, inside.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE);
    });
    int own = 0, refused = 0, outside = 0;
    for (int i = 0; i < 20000; ++i) {
        for (const QString& path : {Root + u"/inside/sub"_s, Root + u"/alpha/sub"_s}) {
            const TOwnFd fd(tree.OpenFolder(path, O_RDONLY));
            if (!fd.IsOpen()) {
                ++refused;
                continue;
            }
            const QByteArray marker = MarkerIn(fd.Get());
            if (marker == "outside")
                ++outside;
            else if (marker == "inside")
                ++own;
        }
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(outside, 0);
    EXPECT_GT(own, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
} // namespace qv
