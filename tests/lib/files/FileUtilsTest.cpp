#include "files/FileUtils.h"

#include "files/ExtFileTools.h"
#include "files/FileAttributes.h"
#include "files/FileCopy.h"
#include "files/LongPaths.h"

#include "TestUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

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
    static mode_t Mode(const QString& path)
    {
        struct stat st;
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << Str(path);
        return st.st_mode & 07777;
    }
    static void SetMode(const QString& path, mode_t mode)
    {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << Str(path);
    }
    // Runs the current test again in a child: as nobody through setpriv, or in a private
    // mount namespace through unshare. False when the child cannot be started that way.
    static bool RunAgain(const QString& program, QStringList args)
    {
        const QString test
            = QString::fromLatin1(testing::UnitTest::GetInstance()->current_test_info()->name());
        args << QCoreApplication::applicationFilePath()
             << QStringLiteral("--gtest_filter=FileUtilsTest.") + test;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QV_TEST_CHILD"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(120000));
        const QByteArray out = p.readAllStandardOutput();
        if (!out.contains("[==========]") || out.contains("[  SKIPPED ] 1 test"))
            return false;
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test"))
            << out.toStdString() << p.readAllStandardError().toStdString();
        return true;
    }
    static bool IsChild() { return qEnvironmentVariableIsSet("QV_TEST_CHILD"); }
    enum TWhere { wHere, wRanAsNobody, wCannot };
    // Root ignores permissions and hides faults: as root the current case runs again as
    // nobody, in a child. wHere when this process is to run the case itself.
    static TWhere AsOrdinaryUser()
    {
        if (geteuid() != 0)
            return wHere;
        if (IsChild())
            return wCannot;
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        return !setpriv.isEmpty()
                && RunAgain(setpriv,
                            {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                             QStringLiteral("--clear-groups")})
            ? wRanAsNobody
            : wCannot;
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
        // The link text ends with the delimiter: the link can only lead to a folder.
        {"full", Path("target"), 145, QString()},
        {"empty", Path("target"), 0, Path("target/")},
        {"new/parents/link", Path("target/"), 0, Path("target/")},
        // A target that is missing still gives a link, dangling until it appears.
        {"dangling", Path("notyet"), 0, Path("notyet/")},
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
    EXPECT_EQ(GetReparseKind(Path("dangling")), lkJunction);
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

TEST_F(FileUtilsTest, DeleteDirTreeFailsOnFoldersItCannotList)
{
    if (geteuid() == 0 && !IsChild()) {
        // Root lists every folder: run this case again as an ordinary user.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty()
            || !RunAgain(setpriv,
                         {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                          QStringLiteral("--clear-groups")}))
            GTEST_SKIP() << "root lists every folder and cannot run as nobody";
        return;
    }
    if (geteuid() == 0)
        GTEST_SKIP() << "still root";
    Make({"locked/f", "noexec/f", "tree/a", "tree/sub/locked/f", "tree/sub/b"});
    // No permissions at all: the folder cannot be opened. Read without search: the names can
    // be listed, but no entry can be examined.
    SetMode(Path("locked"), 0);
    SetMode(Path("tree/sub/locked"), 0);
    SetMode(Path("noexec"), 0400);

    EXPECT_FALSE(DeleteDirTree(Path("locked"), false));
    EXPECT_FALSE(DeleteDirTree(Path("noexec"), false));
    EXPECT_EQ(Mode(Path("noexec")), 0400u);
    EXPECT_FALSE(DeleteDirTree(Path("tree"), true));
    EXPECT_TRUE(QFileInfo(Path("tree/sub/locked")).isDir());
    for (const char* gone : {"tree/a", "tree/sub/b"})
        EXPECT_FALSE(QFileInfo::exists(Path(gone))) << gone;

    for (const char* dir : {"locked", "noexec", "tree/sub/locked"})
        SetMode(Path(dir), 0700);
    for (const char* kept : {"locked/f", "noexec/f", "tree/sub/locked/f"})
        EXPECT_TRUE(QFileInfo::exists(Path(kept))) << kept;
}

TEST_F(FileUtilsTest, FoldersThatStayKeepTheirMode)
{
    // The name that is not UTF-8 stays, so its read-only folder stays too.
    Make({"tree/ro/a", "kept/b"});
    const QByteArray bad = QFile::encodeName(Path("tree/ro")) + "/bad\xff";
    const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    SetMode(Path("tree/ro"), 0555);
    SetMode(Path("kept"), 0500);

    EXPECT_FALSE(DeleteDirTree(Path("tree"), true));
    EXPECT_FALSE(QFileInfo::exists(Path("tree/ro/a")));
    EXPECT_EQ(Mode(Path("tree/ro")), 0555u);
    EXPECT_TRUE(DeleteDirTree(Path("kept"), false));
    EXPECT_TRUE(IsEmptyDirectory(Path("kept")));
    EXPECT_EQ(Mode(Path("kept")), 0500u);

    SetMode(Path("tree/ro"), 0755);
    ASSERT_EQ(::unlink(bad.constData()), 0);
}

namespace {

QString SwapRoot;

// Replaces the subfolder "sub" by a link to "outside" once the walk has listed the top folder.
void SwapSubFolderForLink(const QByteArray& relative)
{
    if (!relative.isEmpty())
        return;
    const QByteArray sub = QFile::encodeName(SwapRoot + QStringLiteral("/tree/sub"));
    ASSERT_EQ(::rename(sub.constData(),
                       QFile::encodeName(SwapRoot + QStringLiteral("/moved")).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(SwapRoot + QStringLiteral("/outside")).constData(),
                        sub.constData()),
              0);
}

} // namespace

TEST_F(FileUtilsTest, AFolderSwappedForALinkDuringTheWalkIsNotEntered)
{
    Make({"outside/keep", "outside/deep/keep2", "tree/sub/own", "tree/file"});
    SwapRoot = tmp.path();
    DeleteTreeListedHook = SwapSubFolderForLink;
    const bool deleted = DeleteDirTree(Path("tree"), true);
    DeleteTreeListedHook = nullptr;

    EXPECT_FALSE(deleted);
    EXPECT_TRUE(QFile::exists(Path("outside/keep")));
    EXPECT_TRUE(QFile::exists(Path("outside/deep/keep2")));
    EXPECT_TRUE(QFileInfo(Path("tree/sub")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(Path("tree/file")));
    EXPECT_TRUE(QFile::exists(Path("moved/own")));
}

TEST_F(FileUtilsTest, WalksStopAtMountPoints)
{
    if (!IsChild()) {
        // Mounting needs root; a private mount namespace keeps the mounts from the machine.
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (geteuid() != 0 || unshare.isEmpty()
            || !RunAgain(unshare,
                         {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                          QStringLiteral("private")}))
            GTEST_SKIP() << "no private mount namespace to mount in";
        return;
    }
    Make({"outside/keep1", "tree/own", "tree/vol/", "tree/bound/", "tree/sub/own2"});
    const QByteArray vol = QFile::encodeName(Path("tree/vol"));
    const QByteArray bound = QFile::encodeName(Path("tree/bound"));
    // Another file system, and a bind mount of a folder of the same one.
    if (::mount("qvtest", vol.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs";
    Make({"tree/vol/keep2"});
    ASSERT_EQ(::mount(QFile::encodeName(Path("outside")).constData(), bound.constData(), nullptr,
                      MS_BIND, nullptr),
              0);

    EXPECT_EQ(CountFilesInDir(Path("tree"), true, QString()), 2);
    EXPECT_FALSE(DeleteDirTree(Path("tree"), true));
    EXPECT_TRUE(QFile::exists(Path("tree/vol/keep2")));
    EXPECT_TRUE(QFile::exists(Path("outside/keep1")));
    EXPECT_TRUE(QFile::exists(Path("tree/bound/keep1")));
    EXPECT_FALSE(QFileInfo::exists(Path("tree/own")));
    EXPECT_FALSE(QFileInfo::exists(Path("tree/sub")));

    ASSERT_EQ(::umount2(bound.constData(), MNT_DETACH), 0);
    ASSERT_EQ(::umount2(vol.constData(), MNT_DETACH), 0);
    EXPECT_TRUE(DeleteDirTree(Path("tree"), true));
    EXPECT_FALSE(QFileInfo::exists(Path("tree")));
}

TEST_F(FileUtilsTest, ALinkToSomethingMissingKeepsItsKindAndTarget)
{
    Make({"dir/"});
    ASSERT_EQ(CreateJunction(Path("junction"), Path("notyet")), 0);
    // Texts as other programs write them: relative, and with ".." in them.
    ASSERT_EQ(::symlink("missingfile", QFile::encodeName(Path("dir/filelink")).constData()), 0);
    ASSERT_EQ(::symlink("../gone/", QFile::encodeName(Path("dir/dirlink")).constData()), 0);
    const struct
    {
        const char* name;
        int kind;
        QString target;
    } cases[] = {
        {"junction", lkJunction, Path("notyet")},
        {"dir/filelink", lkSymbolicLink, Path("dir/missingfile")},
        {"dir/dirlink", lkJunction, Path("gone")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(c.name);
        const int attr = FileGetAttr(path, false);
        EXPECT_EQ(bool(attr & faDirectory), c.kind == lkJunction);
        QString target;
        quint8 kind = 9;
        EXPECT_TRUE(GetReparseInfo(path, attr, target, kind));
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(target, c.target);
        EXPECT_EQ(GetReparseKind(path), c.kind);
    }

    // Once the folder is there the junction leads to it, and it stays a junction when the
    // folder goes again.
    Make({"notyet/"});
    QString target;
    quint8 kind = 9;
    EXPECT_TRUE(
        GetReparseInfo(Path("junction"), FileGetAttr(Path("junction"), false), target, kind));
    EXPECT_EQ(kind, lkJunction);
    EXPECT_EQ(target, QFileInfo(Path("notyet")).canonicalFilePath());
    ASSERT_TRUE(QDir().rmdir(Path("notyet")));
    EXPECT_EQ(GetReparseKind(Path("junction")), lkJunction);
}

namespace {

QString SwapTarget;

// Puts a link to SwapTarget in the place of the entry whose attributes are about to change.
void SwapEntryForLink(const QByteArray& path)
{
    SetAttrHeldHook = nullptr;
    const QByteArray link = path + ".link";
    ASSERT_EQ(::symlink(QFile::encodeName(SwapTarget).constData(), link.constData()), 0);
    ASSERT_EQ(::rename(link.constData(), path.constData()), 0);
}

} // namespace

TEST_F(FileUtilsTest, AttributeChangesAndDeletionsNeverReachALinkSwappedIn)
{
    switch (AsOrdinaryUser()) {
    case wRanAsNobody:
        return;
    case wCannot:
        GTEST_SKIP() << "root ignores the modes and cannot run as nobody";
    case wHere:
        break;
    }
    // Each operation meets a read-only file that is replaced by a link to a file outside once
    // its attributes have been read: what the operation does must never reach the link's
    // target. The deletions change no attributes at all.
    const struct
    {
        const char* name;
        bool changesAttributes;
        std::function<void(const QString& dir, const QString& entry)> run;
    } operations[] = {
        {"FileSetAttr", true,
         [](const QString&, const QString& e) { (void)FileSetAttr(e, faArchive, false); }},
        {"ChangeFileAttr", true,
         [](const QString&, const QString& e) {
             (void)ChangeFileAttr(e, faReadOnly, true, false);
         }},
        {"XlRemoveFile", false,
         [](const QString&, const QString& e) { (void)XlRemoveFile(e, true); }},
        {"DeleteFileForced", false,
         [](const QString&, const QString& e) { (void)DeleteFileForced(e); }},
        {"DeleteFilesByMask", false,
         [](const QString& d, const QString&) {
             (void)DeleteFilesByMask(d, QStringLiteral("v*m"));
         }},
        {"XlDeleteOlderFiles", false,
         [](const QString& d, const QString&) {
             (void)XlDeleteOlderFiles(d, QStringLiteral("v*m"), 1e6);
         }},
    };
    Make({"outside/secret"});
    SwapTarget = Path("outside/secret");
    SetMode(SwapTarget, 0400);
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        Make({"dir/victim"});
        SetMode(Path("dir/victim"), 0444);
        SetAttrHeldHook = SwapEntryForLink;
        op.run(Path("dir"), Path("dir/victim"));
        // The link came (and the change went to the file held), or no change was made.
        EXPECT_EQ(SetAttrHeldHook == nullptr, op.changesAttributes);
        SetAttrHeldHook = nullptr;
        EXPECT_EQ(Mode(SwapTarget), 0400u);
        SetMode(SwapTarget, 0400);
        ASSERT_TRUE(DeleteDirTree(Path("dir"), true));
    }
    SetMode(SwapTarget, 0600);
    QFile f(SwapTarget);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "x");
}

TEST_F(FileUtilsTest, DeleteDirTreeRemovesATreeDeeperThanTheDescriptorLimit)
{
    // Every level holds a file and a folder; the walk may hold only a few descriptors at once.
    constexpr int depth = 300;
    Make({"deep/"});
    int fd
        = ::open(QFile::encodeName(Path("deep")).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
        const int file = ::openat(fd, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0444);
        ASSERT_GE(file, 0);
        ::close(file);
        const int sub = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = sub;
        ASSERT_GE(fd, 0);
    }
    ::close(fd);

    int open = 0;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (::readdir(fds))
            ++open;
        ::closedir(fds);
    }
    ASSERT_GT(open, 0);
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit low = old;
    low.rlim_cur = rlim_t(open + 16);
    ASSERT_LT(low.rlim_cur, rlim_t(depth));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const bool deleted = DeleteDirTree(Path("deep"), true);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);

    EXPECT_TRUE(deleted);
    EXPECT_FALSE(QFileInfo::exists(Path("deep")));
}

namespace {

// Moves the subfolder "sub" out of the tree into "outside" once the walk has listed it.
void MoveSubFolderOut(const QByteArray& relative)
{
    if (relative != "sub")
        return;
    ASSERT_EQ(::rename(QFile::encodeName(SwapRoot + QStringLiteral("/tree/sub")).constData(),
                       QFile::encodeName(SwapRoot + QStringLiteral("/outside/sub")).constData()),
              0);
}

} // namespace

TEST_F(FileUtilsTest, AFolderMovedOutOfTheTreeDuringTheWalkDoesNotLeadOutOfIt)
{
    // The walk comes back from "sub" through its "..", which is now "outside": nothing there
    // may be taken for what the tree held.
    Make({"tree/sub/own", "tree/file", "outside/file"});
    SwapRoot = tmp.path();
    DeleteTreeListedHook = MoveSubFolderOut;
    const bool deleted = DeleteDirTree(Path("tree"), true);
    DeleteTreeListedHook = nullptr;

    EXPECT_FALSE(deleted);
    EXPECT_TRUE(QFile::exists(Path("outside/file")));
    EXPECT_TRUE(QFileInfo(Path("outside/sub")).isDir());
}
