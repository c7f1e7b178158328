/*
 * Checks copying of data, attributes, ACLs and user xattrs, and the deletion of files by name,
 * mask and age, on a real file system. The tests build a small tree in a temporary folder, call
 * the library, and compare content, mode, times and the listings of tools such as getfacl and
 * getfattr. Failures are expected as Windows error codes, returned by most functions and carried
 * by ECopyError for the buffered copy. Tests that need xattrs, ACLs or root probe for them and
 * otherwise skip or check less. The last test uses a hook to change the folder between listing and
 * deleting.
 */
#include "files/FileCopy.h"

#include "files/ExtFileTools.h"
#include "files/FileAttributes.h"
#include "files/FileUtils.h"

#include "TestData.h"
#include "TestUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// The helpers use lstat where they ask about an entry, so that links are judged as themselves,
// while Read and Chmod follow them.
class FileCopyTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;

    QString Path(const QString& name) const { return tmp.path() + u'/' + name; }
    // Creates the parent folders too, so a test can name a whole tree by its files. An existing
    // file is emptied first, which fails for a read-only one unless the test runs as root.
    QString Write(const QString& name, const QByteArray& data = "data") const
    {
        const QString path = Path(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << Str(path);
        f.write(data);
        return path;
    }
    // The marker text keeps a file that cannot be opened apart from an empty one, which a copy of
    // 0 bytes rightly gives.
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static struct stat Stat(const QString& path)
    {
        struct stat st = {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << Str(path);
        return st;
    }
    static void Chmod(const QString& path, mode_t mode)
    {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    }
    // A plain existence check follows links and would report a dangling link as absent; lstat sees
    // it.
    static bool Exists(const QString& path)
    {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    }
    // Whether a tool accepts its request here (the file system may refuse xattrs or ACLs).
    static bool Runs(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        return p.waitForFinished() && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // The file "probe" stays in the top folder until the fixture goes, so a test that lists a
    // folder should use a subfolder.
    bool XAttrsWork() const
    {
        return Runs(u"setfattr"_s, {u"-n"_s, u"user.probe"_s, u"-v"_s, u"1"_s, Write(u"probe"_s)});
    }
    // The probe names the user nobody, so a system without that user counts as one without ACLs.
    bool AclsWork() const
    {
        return Runs(u"setfacl"_s, {u"-m"_s, u"u:nobody:r"_s, Write(u"probe"_s)});
    }
    static QByteArray Acl(const QString& path)
    {
        return RunTool(u"getfacl"_s, {u"--omit-header"_s, u"--absolute-names"_s, path});
    }
    // The user xattrs as getfattr lists them, without its "# file:" line.
    static QByteArray XAttrs(const QString& path)
    {
        const QByteArray out = RunTool(
            u"getfattr"_s,
            {u"-d"_s, u"-m"_s, u"^user\\."_s, u"-e"_s, u"hex"_s, u"--absolute-names"_s, path});
        // With no xattrs the output is empty, indexOf gives -1 and mid(0) returns the empty text.
        // Hex output keeps binary values on one line each, which lets a test compare and filter by
        // line.
        return out.mid(out.indexOf('\n') + 1);
    }
    // A fixed time in the past differs from that of any file just written, so a copied time can be
    // told from a new one. The milliseconds show whether fractions survive, and -h sets the time
    // of a link itself.
    static void SetOld(const QString& path)
    {
        RunTool(u"touch"_s, {u"-h"_s, u"-d"_s, u"2001-02-03 04:05:06.789"_s, path});
    }
};

} // namespace

TEST_F(FileCopyTest, CopyFileSimpleCopiesTheDataOnly)
{
    // The sizes are chosen around the 4096 given to the copy: nothing, a single byte, exactly
    // 4096, and 10000, which is twice 4096 and 1808 more. In the last case 0444 gains the owner's
    // write bit, 0200, and becomes 0644.
    const struct
    {
        qsizetype size;
        mode_t mode;
        mode_t expected;
    } cases[] = {
        {0, 0644, 0644},
        {1, 0600, 0600},
        {4096, 0640, 0640},
        {10000, 0755, 0755},
        // Read-only is an attribute, which this copy leaves behind.
        {100, 0444, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The size is also the seed, so a failing case gives the same bytes again on the next run.
        const QByteArray data = RandomBytes(c.size, unsigned(c.size));
        const QString source = Write(u"source"_s, data);
        Chmod(source, c.mode);
        SetOld(source);
        const QString dest = Path(u"out/dest"_s);
        QDir().mkpath(Path(u"out"_s));
        // An old destination would bring its own mode into the result; without it the mode has to
        // come from the copy.
        QFile::remove(dest);

        EXPECT_EQ(CopyFileSimple(source, dest, 4096), 0);
        EXPECT_EQ(Read(dest), data);
        EXPECT_EQ(Stat(dest).st_mode & 07777, c.expected);
        EXPECT_NE(GetFileLastWriteTime(dest), GetFileLastWriteTime(source));
        // Write opens the same source again for the next case, which needs the owner's write bit.
        Chmod(source, 0644);
    }
}

TEST_F(FileCopyTest, CopyOntoTheSameFileDoesNothing)
{
    const QByteArray data = RandomBytes(5000, 7);
    const QString source = Write(u"Name.dat"_s, data);
    // The destinations reach one file in different ways: the same path, a second name for the
    // inode, a symlink and a path spelled otherwise. Comparing path strings would miss most of
    // them, and opening such a destination for writing would empty the source before it is read.
    ASSERT_EQ(::link(QFile::encodeName(source).constData(),
                     QFile::encodeName(Path(u"hardlink.dat"_s)).constData()),
              0);
    ASSERT_TRUE(QFile::link(source, Path(u"symlink.dat"_s)));
    for (const QString& dest :
         {source, Path(u"hardlink.dat"_s), Path(u"symlink.dat"_s), Path(u"./Name.dat"_s)}) {
        SCOPED_TRACE(Str(dest));
        EXPECT_EQ(CopyFileSimple(source, dest, 1024), 0);
        EXPECT_NO_THROW(CopyFileBuffered(source, dest, -1, 1024));
        EXPECT_EQ(Read(source), data);
    }
    // Names that differ in case are two files.
    EXPECT_EQ(CopyFileSimple(source, Path(u"name.dat"_s), 1024), 0);
    EXPECT_NO_THROW(CopyFileBuffered(source, Path(u"NAME.DAT"_s), -1, 1024));
    for (const char16_t* name : {u"name.dat", u"NAME.DAT", u"Name.dat"})
        EXPECT_EQ(Read(Path(QString::fromUtf16(name))), data) << Str(QString::fromUtf16(name));
}

TEST_F(FileCopyTest, CopyFileBufferedReplacesAReadOnlyDestWithTimeAndAttributes)
{
    // With blocks of 4096 bytes this makes 17 full ones and a rest of 368, so the end of the data
    // does not fall on a block boundary.
    const QByteArray data = RandomBytes(70000, 3);
    const QString source = Write(u"source"_s, data);
    SetOld(source);
    // On a name without a leading dot, hidden and system need an xattr. Where none can be stored,
    // only read-only, which lives in the mode, is asked for.
    const bool stored = XAttrsWork();
    ASSERT_EQ(FileSetAttr(source, faReadOnly | (stored ? faHidden | faSysFile : 0), false), 0);
    const QString dest = Write(u"dest"_s, "older and longer content than it will have");
    ASSERT_EQ(FileSetAttr(dest, faReadOnly, false), 0);

    // The -1 stands for "take the attributes of the source". They include read-only, so they can
    // only take effect once the data is written, and the destination's own read-only bit must not
    // stop the copy.
    EXPECT_NO_THROW(CopyFileBuffered(source, dest, -1, 4096));
    EXPECT_EQ(Read(dest), data);
    EXPECT_EQ(FileGetAttr(dest, false), FileGetAttr(source, false));
    EXPECT_EQ(GetFileLastWriteTime(dest), GetFileLastWriteTime(source));

    // Given attributes win over those of the source; a buffer size below 1 still copies.
    EXPECT_NO_THROW(CopyFileBuffered(source, dest, faArchive, 0));
    EXPECT_EQ(quint32(FileGetAttr(dest, false)), faArchive);
    EXPECT_EQ(Read(dest), data);
}

TEST_F(FileCopyTest, CopyFailuresGiveWindowsCodes)
{
    const QString source = Write(u"source"_s);
    Write(u"afile"_s);
    QDir().mkpath(Path(u"folder"_s));
    const char* notFound = "File not found: \"%1\"";
    const char* creating = "Error creating \"%1\"";
    // The codes are Windows ones: 2 file not found, 3 path not found, 5 access denied, 267 not a
    // folder. The two copies differ for a folder as source, where the simple one gives 5 and the
    // buffered one 2. An empty destination is reported by the buffered copy as a source that was
    // not found.
    const struct
    {
        QString source;
        QString dest;
        int simpleCode;
        int code; // of the buffered copy
        const char* message;
        QString named;
    } cases[] = {
        {Path(u"missing"_s), Path(u"d"_s), 2, 2, notFound, Path(u"missing"_s)},
        {source, QString(), 2, 2, notFound, source},
        {Path(u"folder"_s), Path(u"d"_s), 5, 2, notFound, Path(u"folder"_s)},
        {source, Path(u"nofolder/d"_s), 3, 3, creating, Path(u"nofolder/d"_s)},
        {source, Path(u"afile/d"_s), 267, 267, creating, Path(u"afile/d"_s)},
        {source, Path(u"folder"_s), 5, 5, creating, Path(u"folder"_s)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.source + u" -> "_s + c.dest));
        EXPECT_EQ(CopyFileSimple(c.source, c.dest, 4096), c.simpleCode);
        try {
            CopyFileBuffered(c.source, c.dest, -1, 4096);
            ADD_FAILURE() << "no exception";
        } catch (const ECopyError& e) {
            EXPECT_EQ(e.ErrorCode(), c.code);
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.message).arg(c.named));
        }
    }
    // The cases with a bad source name "d" as destination; it must not be left behind as an empty
    // file.
    EXPECT_FALSE(Exists(Path(u"d"_s)));
}

TEST_F(FileCopyTest, AFullDestinationLeavesNoPartialCopy)
{
    const QByteArray data = RandomBytes(256 * 1024, 11);
    const QString source = Write(u"source"_s, data);
    const QString simple = Write(u"simple"_s, "an older copy");
    const QString buffered = Path(u"buffered"_s);

    // A file-size limit makes writes fail part-way, as on a full disk.
    struct rlimit saved = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
    // copy can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
    // again. The source has 262144 bytes, so with blocks of 65536 the first fits below 100000 and
    // the second crosses the limit, which makes the copy fail after data has been written.
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int simpleCode = CopyFileSimple(source, simple, 65536);
    int bufferedCode = 0;
    QString message;
    try {
        CopyFileBuffered(source, buffered, -1, 65536);
    } catch (const ECopyError& e) {
        bufferedCode = e.ErrorCode();
        message = e.Message();
    }
    // The limit holds for the whole process, including any file the test output goes to, so
    // results are only collected above and checked after it is lifted.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // The system's own code for an exceeded size; a full disk gives 112.
    EXPECT_EQ(simpleCode, 223);
    EXPECT_EQ(bufferedCode, 223);
    EXPECT_EQ(message, u"Error writing to \"%1\""_s.arg(buffered));
    // The older copy at this path is gone as well: a failed copy removes the destination and does
    // not bring back what it replaced.
    EXPECT_FALSE(Exists(simple));
    EXPECT_FALSE(Exists(buffered));
    EXPECT_EQ(Read(source), data);
}

TEST_F(FileCopyTest, CopyFileBufferedNeverWritesIntoAPipe)
{
    const QString source = Write(u"source"_s);
    const QString fifo = Path(u"fifo"_s);
    // Opening a pipe for writing normally waits until there is a reader. None exists here, so a
    // copy that simply opened it would hang the test; it has to refuse with 5 and leave the pipe
    // in place.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    try {
        CopyFileBuffered(source, fifo, -1, 4096);
        ADD_FAILURE() << "no exception";
    } catch (const ECopyError& e) {
        EXPECT_EQ(e.ErrorCode(), 5);
        EXPECT_EQ(e.Message(), u"Error creating \"%1\""_s.arg(fifo));
    }
    EXPECT_TRUE(S_ISFIFO(Stat(fifo).st_mode));
}

TEST_F(FileCopyTest, CopyFileAclCopiesOwnerModeAndAcls)
{
    if (!AclsWork())
        GTEST_SKIP() << "the file system keeps no ACLs";
    const bool root = geteuid() == 0;
    const struct passwd* nobody = ::getpwnam("nobody");
    const auto setfacl = [](const QStringList& args) { RunTool(u"setfacl"_s, args); };

    const QString file = Write(u"src/file"_s);
    // The mode is set before the ACL because chmod on a file with an ACL changes the mask, not the
    // owning group's entry. setfacl then sets the mask to the union of the group's r-x, nobody's
    // rw- and nogroup's r--, which is rwx and shows up as the group bits of the mode.
    Chmod(file, 04750);
    setfacl({u"-m"_s, u"u:nobody:rw-,g:nogroup:r--"_s, file});
    const QString dir = Path(u"src/dir"_s);
    QDir().mkpath(dir);
    // The entry before -d goes to the folder's own ACL, the one after it to the default ACL that
    // new entries inherit. The different rights show up a copy that mixes the two.
    setfacl({u"-m"_s, u"u:nobody:rwx"_s, u"-d"_s, u"-m"_s, u"u:nobody:r-x"_s, dir});
    const QString plain = Write(u"src/plain"_s);
    Chmod(plain, 0604);
    const QString plainDir = Path(u"src/plaindir"_s);
    QDir().mkpath(plainDir);
    // Only root may give files away, so other users compare equal owners from the start.
    if (root && nobody) {
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }

    // Destinations that carry an ACL of their own lose it.
    const QString fileDest = Write(u"dst/file"_s);
    const QString dirDest = Path(u"dst/dir"_s);
    QDir().mkpath(dirDest);
    const QString plainDest = Write(u"dst/plain"_s);
    setfacl({u"-m"_s, u"u:nobody:rwx"_s, plainDest});
    const QString plainDirDest = Path(u"dst/plaindir"_s);
    QDir().mkpath(plainDirDest);
    setfacl({u"-d"_s, u"-m"_s, u"u:nobody:rwx"_s, plainDirDest});

    for (const auto& [source, dest] :
         {std::pair {file, fileDest}, std::pair {dir, dirDest}, std::pair {plain, plainDest},
          std::pair {plainDir, plainDirDest}}) {
        SCOPED_TRACE(Str(source));
        EXPECT_EQ(CopyFileAcl(source, dest), 0);
        EXPECT_EQ(Acl(dest), Acl(source));
        // st_mode is compared whole, so setuid and the file type count too, beyond what getfacl
        // prints for the entries.
        EXPECT_EQ(Stat(dest).st_mode, Stat(source).st_mode);
        EXPECT_EQ(Stat(dest).st_uid, Stat(source).st_uid);
        EXPECT_EQ(Stat(dest).st_gid, Stat(source).st_gid);
    }

    EXPECT_EQ(CopyFileAcl(Path(u"missing"_s), fileDest), 2);
    EXPECT_EQ(CopyFileAcl(file, Path(u"missing"_s)), 2);
    // The path goes through a regular file as if it were a folder, which is 267 and not the 2 of a
    // name that does not exist.
    EXPECT_EQ(CopyFileAcl(file, Path(u"src/file/below"_s)), 267);
}

TEST_F(FileCopyTest, CopyFileAclWithoutOwnerRightsSetsTheRest)
{
    // The test runs its own program again as another user, and this variable marks that second
    // run. It has to be looked at before the checks below, since the child is not root and would
    // skip.
    const QByteArray shared = qgetenv("QV_ACL_CHILD");
    if (!shared.isEmpty()) {
        // The unprivileged half: the source belongs to root, the destination to us.
        const QString dir = QFile::decodeName(shared);
        // Code 1314 is the Windows one for a privilege not held: nobody cannot make root the
        // owner. The call still has to apply the mode and ACL, which the parent checks after the
        // child has ended.
        EXPECT_EQ(CopyFileAcl(dir + u"/source"_s, dir + u"/dest"_s), 1314);
        return;
    }
    const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
    const struct passwd* nobody = ::getpwnam("nobody");
    if (geteuid() != 0 || setpriv.isEmpty() || !nobody)
        GTEST_SKIP() << "needs root, setpriv and the user nobody to give the files two owners";
    if (!AclsWork())
        GTEST_SKIP() << "the file system keeps no ACLs";
    // QTemporaryDir makes its folder for the owner alone, so nobody could not reach anything below
    // it without this.
    Chmod(tmp.path(), 0755);
    const QString dir = Path(u"shared"_s);
    QDir().mkpath(dir);
    Chmod(dir, 0777);
    const QString source = Write(u"shared/source"_s);
    Chmod(source, 0640);
    RunTool(u"setfacl"_s, {u"-m"_s, u"u:nobody:rw-"_s, source});
    const QString dest = Write(u"shared/dest"_s);
    // Setting mode and ACL takes ownership of the file, so the destination must belong to the
    // child's user while the source stays with root.
    ASSERT_EQ(::chown(QFile::encodeName(dest).constData(), nobody->pw_uid, nobody->pw_gid), 0);

    qputenv("QV_ACL_CHILD", QFile::encodeName(dir));
    const QByteArray out
        = RunTool(setpriv,
                  {u"--reuid=nobody"_s, u"--regid=nogroup"_s, u"--clear-groups"_s,
                   QCoreApplication::applicationFilePath(),
                   u"--gtest_filter=FileCopyTest.CopyFileAclWithoutOwnerRightsSetsTheRest"_s});
    // Left set, the variable would send a repeated run of this test in the same process down the
    // child's branch.
    qunsetenv("QV_ACL_CHILD");
    // A child that failed, skipped or never started does not print this line, so its presence
    // shows that the check in the child really ran.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    EXPECT_EQ(Acl(dest), Acl(source));
    EXPECT_EQ(Stat(dest).st_uid, nobody->pw_uid);
}

TEST_F(FileCopyTest, CopyAltDataStreamsCopiesUserXAttrs)
{
    if (!XAttrsWork())
        GTEST_SKIP() << "the file system keeps no user xattrs";
    const QString source = Write(u"source"_s);
    const auto setfattr = [&](const char* name, const char* value) {
        RunTool(u"setfattr"_s,
                {u"-n"_s, QString::fromLatin1(name), u"-v"_s, QString::fromLatin1(value), source});
    };
    // The values and names cover plain text, binary data that begins with a zero byte, and a name
    // with characters that need care in a pattern or a shell.
    setfattr("user.title", "Report");
    setfattr("user.bin", "0x00ff0102");
    setfattr("user.a$b:c", "odd name");
    // Going from archive set to archive clear makes the library write user.qv.archive, while
    // hidden is kept in user.qv.attr. The source then has both of the library's own xattrs besides
    // the foreign ones.
    ASSERT_EQ(FileSetAttr(source, faHidden | faArchive, false), 0);
    ASSERT_EQ(FileSetAttr(source, faHidden, false), 0); // records the archive state
    const QByteArray all = XAttrs(source);
    ASSERT_TRUE(all.contains("user.qv.archive"));
    ASSERT_TRUE(all.contains("user.qv.attr"));

    const QString dest = Write(u"dest"_s);
    EXPECT_EQ(CopyAltDataStreams(source, dest), 0);
    QList<QByteArray> expected = all.split('\n');
    // The archive record describes the source file itself, so it is the one xattr the copy must
    // leave out. The stored attributes in user.qv.attr go along.
    expected.removeIf([](const QByteArray& line) { return line.startsWith("user.qv.archive"); });
    EXPECT_EQ(XAttrs(dest), expected.join('\n'));

    const QString plain = Write(u"plain"_s);
    const QString plainDest = Write(u"plaindest"_s);
    EXPECT_EQ(CopyAltDataStreams(plain, plainDest), 0);
    EXPECT_EQ(XAttrs(plainDest), QByteArray());

    // A destination that cannot keep user xattrs: a pipe, as on a file system without them.
    const QString fifo = Path(u"fifo"_s);
    // Linux allows user xattrs on regular files and folders only, so a pipe refuses them on any
    // file system. Code 50 is the Windows one for an unsupported request.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(CopyAltDataStreams(source, fifo), 50);
    EXPECT_EQ(CopyAltDataStreams(Path(u"missing"_s), dest), 2);
    EXPECT_EQ(CopyAltDataStreams(source, Path(u"missing"_s)), 2);
}

TEST_F(FileCopyTest, DeletionsRemoveLinksAsThemselves)
{
    const QString outside = Write(u"outside/keep"_s);
    const QString outsideDir = Path(u"outside"_s);
    enum TKind { kReadOnly, kMissing, kFileLink, kDangling, kFolder, kFolderLink };
    // Links to files go even when dangling, while folders and links to folders stay. A missing
    // entry counts as gone from the start.
    const struct
    {
        TKind kind;
        bool gone;
    } cases[] = {
        {kReadOnly, true}, {kMissing, true}, {kFileLink, true},
        {kDangling, true}, {kFolder, false}, {kFolderLink, false},
    };
    const bool stored = XAttrsWork();
    for (const bool forced : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "forced " << forced << " kind " << c.kind);
            const QString entry = Path(u".entry"_s);
            switch (c.kind) {
            case kReadOnly:
                Write(u".entry"_s);
                ASSERT_EQ(FileSetAttr(entry, faReadOnly | (stored ? faSysFile : 0), false), 0);
                break;
            case kMissing:
                break;
            case kFileLink:
                ASSERT_TRUE(QFile::link(outside, entry));
                break;
            case kDangling:
                ASSERT_TRUE(QFile::link(Path(u"nothing"_s), entry));
                break;
            case kFolder:
                ASSERT_TRUE(QDir().mkdir(entry));
                break;
            case kFolderLink:
                ASSERT_TRUE(QFile::link(outsideDir, entry));
                break;
            }
            // Both functions return true for each kind, also when a folder was left in place or
            // nothing was there, so the result does not tell whether something was removed.
            EXPECT_TRUE(forced ? DeleteFileForced(entry) : DeleteFileIfExists(entry));
            EXPECT_EQ(Exists(entry), !c.gone);
            EXPECT_EQ(Read(outside), "data");
            // Clears the name for the next case: remove takes the link to the folder, and only a
            // real folder is left for rmdir.
            if (Exists(entry) && !QFile::remove(entry)) {
                ASSERT_TRUE(QDir().rmdir(entry));
            }
        }
    }
}

TEST_F(FileCopyTest, DeleteFilesByMaskTakesFilesOnly)
{
    const QString outside = Write(u"outside/keep.tmp"_s);
    for (const char16_t* name :
         {u"dir/a.tmp", u"dir/.h.tmp", u"dir/ro.TMP", u"dir/b.txt", u"dir/sub.tmp/inner.tmp"})
        Write(QString::fromUtf16(name));
    ASSERT_EQ(FileSetAttr(Path(u"dir/ro.TMP"_s), faReadOnly, false), 0);
    ASSERT_TRUE(QFile::link(outside, Path(u"dir/flink.tmp"_s)));
    ASSERT_TRUE(QFile::link(Path(u"outside"_s), Path(u"dir/dlink.tmp"_s)));

    // The 4 are a.tmp, .h.tmp, ro.TMP and the link flink.tmp. So the mask ignores case, a leading
    // dot does not hide a file from it, read-only is no obstacle, and sub.tmp and dlink.tmp stay
    // although their names match.
    EXPECT_EQ(DeleteFilesByMask(Path(u"dir"_s), u"*.tmp"_s), 4);
    EXPECT_EQ(QDir(Path(u"dir"_s))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDir::Name),
              QStringList({u"b.txt"_s, u"dlink.tmp"_s, u"sub.tmp"_s}));
    EXPECT_TRUE(Exists(Path(u"dir/sub.tmp/inner.tmp"_s)));
    EXPECT_EQ(Read(outside), "data");
    // A mask may name a subfolder.
    EXPECT_EQ(DeleteFilesByMask(Path(u"dir"_s), u"sub.tmp/*.tmp"_s), 1);
    EXPECT_FALSE(Exists(Path(u"dir/sub.tmp/inner.tmp"_s)));
    EXPECT_EQ(DeleteFilesByMask(Path(u"missing"_s), u"*.tmp"_s), 0);
}

TEST_F(FileCopyTest, DeleteOlderFilesTakesOnlyStrictlyOlderOnes)
{
    // "edge.bak" has exactly the limit's time and stays, one second later stays too. "old.txt" is
    // old enough but does not fit the mask, so the count is 2.
    const struct
    {
        const char16_t* name;
        const char* time;
        bool gone;
    } cases[] = {
        {u"old.bak", "2001-02-03 10:00:00", true},   {u"older.bak", "1999-12-31 23:59:59", true},
        {u"edge.bak", "2001-02-03 12:00:00", false}, {u"new.bak", "2001-02-03 12:00:01", false},
        {u"old.txt", "2001-02-03 10:00:00", false},
    };
    for (const auto& c : cases) {
        const QString path = Write(u"dir/"_s + QString::fromUtf16(c.name));
        RunTool(u"touch"_s, {u"-d"_s, QString::fromLatin1(c.time), path});
    }
    // touch reads its times as local time, so the limit is built as local time as well; in UTC the
    // edge would shift with the time zone.
    const TDateTime before
        = DateTimeFromQDateTime(QDateTime(QDate(2001, 2, 3), QTime(12, 0), Qt::LocalTime));
    EXPECT_EQ(DeleteOlderFiles(Path(u"dir/"_s), u"*.bak"_s, before), 2);
    for (const auto& c : cases)
        EXPECT_EQ(Exists(Path(u"dir/"_s + QString::fromUtf16(c.name))), !c.gone)
            << Str(QString::fromUtf16(c.name));
}

namespace {

// The hook is set to a plain function, which cannot capture a test's variables. The test stores
// its lambda here and RunListedAction calls it.
std::function<void()> ListedAction;

void RunListedAction()
{
    ListedAction();
}

} // namespace

TEST_F(FileCopyTest, DeletionsByMaskStayInTheFolderTheyListed)
{
    // Between the listing and the deletions the folder is renamed away and a link to another
    // folder with the same names takes its place, or a listed file goes by other hands.
    enum TChange { kFolderSwapped, kFileVanished };
    // By mask, by age, and by age leaving the files whose lock a writer holds.
    enum TDeletion { kByMask, kByAge, kByAgeUnlocked };
    // A swapped folder still gives 2, since the listed files are deleted where they now are, under
    // "moved". A file that vanished is not counted, which leaves 1 for b.tmp.
    const struct
    {
        TDeletion deletion;
        TChange change;
        int count;
    } cases[] = {
        {kByMask, kFolderSwapped, 2},        {kByAge, kFolderSwapped, 2},
        {kByAgeUnlocked, kFolderSwapped, 2}, {kByMask, kFileVanished, 1},
        {kByAge, kFileVanished, 1},          {kByAgeUnlocked, kFileVanished, 1},
    };
    const QString dir = Path(u"dir"_s);
    const QString moved = Path(u"moved"_s);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "deletion " << c.deletion << " change " << c.change);
        for (const QString& folder : {u"dir"_s, u"outside"_s})
            for (const QString& name : {u"a.tmp"_s, u"b.tmp"_s})
                Write(folder + u'/' + name);
        // The lambda refers to the locals of this iteration, so it may run only while the deletion
        // below is under way. Its assertions leave just the lambda, and a failed swap then shows
        // in the counts and checks that follow.
        ListedAction = [&] {
            if (c.change == kFileVanished) {
                ASSERT_TRUE(QFile::remove(Path(u"dir/a.tmp"_s)));
                return;
            }
            ASSERT_EQ(
                ::rename(QFile::encodeName(dir).constData(), QFile::encodeName(moved).constData()),
                0);
            ASSERT_TRUE(QFile::link(Path(u"outside"_s), dir));
        };
        DeleteListedHook = RunListedAction;
        // Starts at a value the call would not give as a count, so the 0 checked below shows that
        // it was set, with no file left over for a held lock.
        int held = -1;
        // The limit 1e6 lies beyond the times of the files just written, so age rules none of them
        // out and both deletions by age see the same files as the one by mask.
        const int count = c.deletion == kByAgeUnlocked
            ? DeleteOlderUnlockedFiles(dir, u"*.tmp"_s, 1e6, held)
            : c.deletion == kByAge ? DeleteOlderFiles(dir, u"*.tmp"_s, 1e6)
                                   : DeleteFilesByMask(dir, u"*.tmp"_s);
        // The hook is global and would otherwise run the stale lambda in a later deletion.
        DeleteListedHook = nullptr;

        EXPECT_EQ(count, c.count);
        if (c.deletion == kByAgeUnlocked) {
            EXPECT_EQ(held, 0);
        }
        // These have the same names as the listed files and are what a deletion by full path would
        // hit once the link has taken the folder's place.
        EXPECT_TRUE(Exists(Path(u"outside/a.tmp"_s)));
        EXPECT_TRUE(Exists(Path(u"outside/b.tmp"_s)));
        if (c.change == kFileVanished) {
            EXPECT_FALSE(Exists(Path(u"dir/b.tmp"_s)));
        }
        if (c.change == kFolderSwapped) {
            EXPECT_FALSE(Exists(moved + u"/a.tmp"_s));
            EXPECT_FALSE(Exists(moved + u"/b.tmp"_s));
            // At this point dir is the link, so it is removed as a link before the real folder is
            // deleted under its new name.
            ASSERT_TRUE(QFile::remove(dir));
            ASSERT_TRUE(QDir(moved).removeRecursively());
        }
        ASSERT_TRUE(QDir(Path(u"outside"_s)).removeRecursively());
        // After a swap nothing is left at this path, and removeRecursively returns true for a
        // folder that does not exist. The next case builds both folders anew through Write.
        ASSERT_TRUE(QDir(dir).removeRecursively());
    }
}
