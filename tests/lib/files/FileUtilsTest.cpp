#include "files/FileUtils.h"

#include "files/FileAttributes.h"

#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

class FileUtilsTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;

    QString Path(const char* name) const { return tmp.path() + u'/' + QString::fromUtf8(name); }
    // Creates the files and folders (names ending in "/") below the temporary folder.
    void Make(std::initializer_list<const char*> names) const
    {
        for (const char* name : names) {
            const QString path = Path(name);
            if (path.endsWith(u'/')) {
                ASSERT_TRUE(QDir().mkpath(path));
            } else {
                ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("x");
            }
        }
    }
    static QString LinkText(const QString& link)
    {
        char buffer[4096];
        const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buffer, sizeof buffer);
        return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, int(n)));
    }
};

} // namespace

TEST_F(FileUtilsTest, LinksAreDetectedWithKindAndTarget)
{
    Make({"target/", "target/f", "file"});
    ASSERT_EQ(CreateJunction(Path("junction"), Path("target")), 0);
    ASSERT_TRUE(QFile::link(Path("file"), Path("filelink")));
    ASSERT_TRUE(QFile::link(Path("target"), Path("dirlink")));
    const QString target = QFileInfo(Path("target")).canonicalFilePath();
    const QString file = QFileInfo(Path("file")).canonicalFilePath();

    const struct
    {
        const char* name;
        bool link;
        int kind;
        QString target;
    } cases[] = {
        {"junction", true, lkJunction, target},   {"junction/", true, lkJunction, target},
        {"filelink", true, lkSymbolicLink, file}, {"dirlink", true, lkJunction, target},
        {"target", false, lkNone, QString()},     {"file", false, lkNone, QString()},
        {"missing", false, lkNone, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(c.name);
        // The attributes come from the listing of the parent, which names the entry itself.
        QString entry = path;
        if (entry.endsWith(u'/'))
            entry.chop(1);
        const int attr = FileGetAttr(entry, false);
        EXPECT_EQ(IsReparsePoint(entry), c.link);
        QString found = QStringLiteral("stale");
        quint8 kind = 9;
        EXPECT_EQ(GetReparseInfo(path, attr, found, kind), c.link);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(found, c.target);
        EXPECT_EQ(GetReparseTarget(path, attr, found), c.link);
    }
    // The caller's attributes decide: without the reparse-point bit nothing is asked.
    QString found = QStringLiteral("stale");
    quint8 kind = 9;
    EXPECT_FALSE(GetReparseInfo(Path("junction"), -1, found, kind));
    EXPECT_TRUE(found.isEmpty());
    EXPECT_EQ(kind, 0);
    EXPECT_FALSE(GetReparseInfo(Path("junction"), faDirectory, found, kind));
    EXPECT_EQ(GetReparseKind(Path("junction")), lkJunction);
}

TEST_F(FileUtilsTest, CreateJunctionCases)
{
    Make({"target/", "full/", "full/keep", "empty/", "plain", "afile"});
    const struct
    {
        const char* link;
        QString target;
        int code;
        QString linkText; // empty: no link afterwards
    } cases[] = {
        {"full", Path("target"), 145, QString()},
        {"empty", Path("target"), 0, Path("target")},
        {"new/parents/link", Path("target/"), 0, Path("target")},
        // A target that is missing still gives a link, dangling until it appears.
        {"dangling", Path("notyet"), 0, Path("notyet")},
        {"tofile", Path("afile"), 267, QString()},
        {"plain", Path("target"), 183, QString()},
        {"raw", QStringLiteral("\\??\\") + Path("target"), 0, Path("target")},
        {"afile/below", Path("target"), 267, QString()},
        {"nameless", QString(), 87, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const QString link = Path(c.link);
        EXPECT_EQ(CreateJunction(link, c.target), c.code);
        EXPECT_EQ(LinkText(link), c.linkText);
    }
    EXPECT_TRUE(QFile::exists(Path("full/keep")));
    EXPECT_TRUE(QFileInfo(Path("dangling")).isSymLink());
    EXPECT_EQ(GetReparseKind(Path("dangling")), lkSymbolicLink);
    EXPECT_TRUE(QFileInfo(Path("plain")).isFile());
}

TEST_F(FileUtilsTest, DirectoryQuestions)
{
    Make({"empty/", "files/", "files/a.buj", "files/B.BUJ", "files/.h.buj", "files/c.txt",
          "files/sub/", "files/sub/d.buj", "files/sub/deep/e.txt", "onlyhidden/.x", "nested/",
          "nested/sub/"});
    ::chmod(QFile::encodeName(Path("files/a.buj")).constData(), 0444);

    const struct
    {
        const char* dir;
        bool empty;
        bool noSubDirs;
        bool readable;
    } dirs[] = {
        {"missing", true, true, false},    {"empty", true, true, true},
        {"onlyhidden", false, true, true}, {"nested", false, false, true},
        {"files", false, false, true},     {"files/a.buj", true, true, false},
    };
    for (const auto& c : dirs) {
        SCOPED_TRACE(c.dir);
        EXPECT_EQ(IsEmptyDirectory(Path(c.dir)), c.empty);
        EXPECT_EQ(HasNoSubDirs(Path(c.dir)), c.noSubDirs);
        int code = -1;
        EXPECT_EQ(TryReadDirectory(Path(c.dir), code), c.readable);
        EXPECT_EQ(code, c.readable ? 0 : 3);
        EXPECT_EQ(CanReadDirectory(Path(c.dir)), c.readable);
    }

    const struct
    {
        bool recursive;
        const char* ext;
        int count;
    } counts[] = {
        {false, "buj", 3}, {false, ".buj", 3}, {false, "", 4},
        {true, "buj", 4},  {true, "", 6},      {true, "doc", 0},
    };
    for (const auto& c : counts)
        EXPECT_EQ(CountFilesInDir(Path("files"), c.recursive, QString::fromLatin1(c.ext)), c.count)
            << c.recursive << ' ' << c.ext;
    EXPECT_EQ(CountFilesInDir(Path("missing"), true, QString()), 0);
}

TEST_F(FileUtilsTest, DeleteDirTreeEmptiesOrRemovesTheTree)
{
    Make({"tree/a", "tree/.hidden", "tree/sub/b", "tree/sub/deep/c", "tree/emptysub/"});
    ::chmod(QFile::encodeName(Path("tree/sub/b")).constData(), 0444);
    ::chmod(QFile::encodeName(Path("tree/sub/deep")).constData(), 0555);

    EXPECT_TRUE(DeleteDirTree(Path("tree"), false));
    EXPECT_TRUE(QFileInfo(Path("tree")).isDir());
    EXPECT_TRUE(IsEmptyDirectory(Path("tree")));

    Make({"tree/again/x"});
    EXPECT_TRUE(DeleteDirTree(Path("tree/"), true));
    EXPECT_FALSE(QFileInfo::exists(Path("tree")));
    EXPECT_TRUE(DeleteDirTree(Path("tree"), true)); // nothing there: nothing fails
}

TEST_F(FileUtilsTest, DeleteDirTreeKeepsTheFoldersAboveWhatItCannotDelete)
{
    // A name that is not UTF-8 cannot be named, so the walk leaves it and reports the failure.
    Make({"tree/a", "tree/sub/b", "tree/sub/deep/c", "tree/other/d"});
    const QByteArray bad = QFile::encodeName(Path("tree/sub/deep")) + "/bad\xff";
    const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);

    EXPECT_FALSE(DeleteDirTree(Path("tree"), true));
    EXPECT_TRUE(QFileInfo(Path("tree/sub/deep")).isDir());
    for (const char* gone : {"tree/a", "tree/sub/b", "tree/sub/deep/c", "tree/other"})
        EXPECT_FALSE(QFileInfo::exists(Path(gone))) << gone;
    EXPECT_EQ(CountFilesInDir(Path("tree"), true, QString()), 1);
    ASSERT_EQ(::unlink(bad.constData()), 0);
}

TEST_F(FileUtilsTest, WalksNeverFollowLinks)
{
    Make({"outside/keep1", "outside/keep2", "outside/sub/keep3", "tree/own", "tree/sub/own2"});
    ASSERT_EQ(CreateJunction(Path("tree/sub/out"), Path("outside")), 0);
    ASSERT_TRUE(QFile::link(Path("outside/keep1"), Path("tree/filelink")));
    ASSERT_EQ(CreateJunction(Path("tree/sub/loop"), Path("tree")), 0);

    // Only what lies in the tree counts: the file link as itself, folder links not at all.
    EXPECT_EQ(CountFilesInDir(Path("tree"), true, QString()), 3);
    EXPECT_FALSE(HasNoSubDirs(Path("tree/sub")));

    EXPECT_TRUE(DeleteDirTree(Path("tree"), true));
    EXPECT_FALSE(QFileInfo::exists(Path("tree")));
    EXPECT_EQ(CountFilesInDir(Path("outside"), true, QString()), 3);

    // A root that is itself a link: removed alone, or the folder it leads to emptied.
    ASSERT_EQ(CreateJunction(Path("rootlink"), Path("outside/sub")), 0);
    EXPECT_TRUE(DeleteDirTree(Path("rootlink"), true));
    EXPECT_FALSE(QFileInfo(Path("rootlink")).isSymLink());
    EXPECT_TRUE(QFile::exists(Path("outside/sub/keep3")));
    ASSERT_EQ(CreateJunction(Path("rootlink"), Path("outside/sub")), 0);
    EXPECT_TRUE(DeleteDirTree(Path("rootlink"), false));
    EXPECT_TRUE(QFileInfo(Path("rootlink")).isSymLink());
    EXPECT_TRUE(IsEmptyDirectory(Path("outside/sub")));
}
