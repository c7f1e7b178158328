#include "platform/XAttrs.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <gtest/gtest.h>

using namespace qv;

namespace {

// The listing of Name in Dir the short way, as a list of names; the errno when it fails.
int ListedAt(int dirFd, const QByteArray& dir, const QByteArray& name, QList<QByteArray>& names)
{
    names.clear();
    char buffer[1024];
    const QByteArray path = dir + '/' + name;
    const long n = ListXAttrNamesAt(dirFd, name.constData(), path.constData(), buffer, sizeof buffer);
    if (n < 0)
        return errno;
    for (const QByteArray& entry : QByteArray(buffer, n).split('\0'))
        if (!entry.isEmpty())
            names << entry;
    return 0;
}

} // namespace

// Listing relative to a folder answers what listing by the full name answers: the names of a
// file, none for a link (never followed), and the error of an entry that is not there.
TEST(XAttrs, ListingInAFolderAnswersAsTheFullName)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray dir = QFile::encodeName(tmp.path());
    const QByteArray file = dir + "/file";
    {
        QFile f(tmp.filePath(QStringLiteral("file")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    if (::lsetxattr(file.constData(), XAttrStoredAttr, "0x2", 3, 0) != 0)
        GTEST_SKIP() << "no user attributes here";
    ASSERT_EQ(::symlink("file", (dir + "/link").constData()), 0);
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);

    QList<QByteArray> names;
    QList<QByteArray> expected;
    ASSERT_EQ(ListedAt(dirFd, dir, "file", names), 0);
    ASSERT_EQ(ListXAttrs(file, false, expected), 0);
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(names.contains(XAttrStoredAttr));

    ASSERT_EQ(ListedAt(dirFd, dir, "link", names), 0);
    EXPECT_TRUE(names.isEmpty());

    EXPECT_EQ(ListedAt(dirFd, dir, "missing", names), ENOENT);
    // Without a folder the full name is listed.
    EXPECT_EQ(ListedAt(AT_FDCWD, dir, "file", names), 0);
    EXPECT_EQ(names, expected);
    ::close(dirFd);
}
