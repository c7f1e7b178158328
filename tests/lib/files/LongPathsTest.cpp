/*
 * Runs the file, folder, rename, attribute and time functions declared by LongPaths against a real
 * POSIX file system and checks that they answer with Windows error codes and Windows rules. Each
 * test builds a small tree through the fixture's Make and Link, calls the functions on it, then
 * looks at the disk with Exists, so a right code with a wrong effect still fails. Several tests
 * walk a table of cases over one shared tree, and there the order of the rows matters because
 * earlier rows change what later ones find.
 */
#include "files/LongPaths.h"

#include "files/FileUtils.h"

#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// GoogleTest constructs a new fixture for each test, so each starts with its own empty temporary
// folder, which QTemporaryDir deletes with its contents when the fixture is destroyed.
class LongPathsTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;

    QString Path(const QString& name) const { return tmp.path() + u'/' + name; }
    // Creates the files and folders (names ending in "/") below the temporary folder.
    void Make(std::initializer_list<QString> names) const
    {
        for (const QString& name : names) {
            const QString path = Path(name);
            // A folder name is created whole, a file name only up to its parent. "full/keep" thus
            // makes "full" here and "keep" below. A failed ASSERT leaves only this helper, not the
            // calling test.
            ASSERT_TRUE(QDir().mkpath(name.endsWith(u'/') ? path : QFileInfo(path).path()));
            if (!name.endsWith(u'/')) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                // The content is the file's own name as passed in, so a test can tell which file
                // it holds: "b" still reads "b" unless replaced, and "file" has a size of 4.
                f.write(name.toUtf8());
            }
        }
    }
    // Both names are taken below the temporary folder. The target need not exist, which is how the
    // tests make dangling links.
    void Link(const QString& target, const QString& name) const
    {
        ASSERT_TRUE(QFile::link(Path(target), Path(name)));
    }
    static bool Exists(const QString& path)
    {
        struct stat st;
        // lstat looks at the link itself, so a dangling link counts as existing. Any failure
        // counts as absent, also for a name below a plain file.
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    }
};

} // namespace

TEST_F(LongPathsTest, ExtendedPathKeepsEveryName)
{
    for (const QString& name : {QString(), u"a"_s, QString(300, u'r'), u"/"_s + QString(300, u'x'),
                                u"//server/share"_s, u"\\\\?\\C:\\dir"_s, u"C:\\dir\\*.*"_s})
        EXPECT_EQ(ExtendedPath(name), name);
}

TEST_F(LongPathsTest, NetworkNamesAreNeverLocalPaths)
{
    // The system would read "//qvtest-server/share/..." as "/qvtest-server/share/...".
    const QString net = u"//qvtest-server/share/dir/file"_s;
    // This file really exists, so in the calls that pair it with the network name an error cannot
    // come from a missing local side.
    const QString local = Path(u"local"_s);
    Make({u"local"_s});
    // Wrapping each call in a lambda that returns int lets functions with different parameters
    // share one expected code. The text is only the label shown on failure.
    const std::pair<const char*, std::function<int()>> codes[] = {
        {"RemoveDir", [&] { return XlRemoveDir(net); }},
        {"RemoveDirForced", [&] { return XlRemoveDirForced(net, true); }},
        {"RemoveFile", [&] { return XlRemoveFile(net, false); }},
        {"RenameFrom", [&] { return XlRenameFile(net, local + u'2'); }},
        {"RenameTo", [&] { return XlRenameFile(local, net); }},
        {"RenameAndSetAttr", [&] { return XlRenameAndSetAttr(local, net, 0); }},
        {"FileSetAttr", [&] { return XlFileSetAttr(net, faArchive, true); }},
        {"SetFileDosTime", [&] { return XlSetFileDosTime(net, 0x21210000, true); }},
        {"SetDirTimestamps",
         [&] { return XlSetDirTimestamps(net, TFileTimestamps(), false, false); }},
        {"CreateJunction", [&] { return XlCreateJunction(net, tmp.path()); }},
        {"CopyFileAcl", [&] { return XlCopyFileAcl(local, net); }},
        {"CopyAltDataStreams", [&] { return XlCopyAltDataStreams(net, local); }},
        {"FindFirst",
         [&] {
             TSearchRec sr;
             return XlFindFirst(net + u"/*.*"_s, faAnyFile, sr);
         }},
        {"CanReadDirectory",
         [&] {
             int code = 0;
             // The result is a bool here and the code comes back through the second argument, so
             // the lambda hands that on.
             EXPECT_FALSE(XlCanReadDirectory(net, code));
             return code;
         }},
    };
    for (const auto& [name, call] : codes)
        EXPECT_EQ(call(), 53) << name;
    EXPECT_FALSE(XlForceDirectories(net));
    EXPECT_FALSE(XlDirectoryExists(u"//qvtest-server/share"_s));
    EXPECT_FALSE(XlFileExists(net));
    // XlFileExists is false for this name too: a network file is neither present nor reported as
    // missing.
    EXPECT_FALSE(XlPathMissing(net));
    EXPECT_EQ(XlFileGetAttr(net, false), -1);
    EXPECT_EQ(XlFileAgeOr(net, 42.0), 42.0);
    EXPECT_EQ(XlDeleteOlderFiles(net, u"*.*"_s, 99999.0), 0);
    // The root of a share gives 0, while the deeper path in the table above gives 53. Roots are
    // skipped before anything is attempted, as with "/" in FoldersAndTheirTimes.
    EXPECT_EQ(XlSetDirTimestamps(u"//qvtest-server/share/"_s, TFileTimestamps(), false, false), 0);
    try {
        XlCopyFileBuffered(local, net, -1, 4096);
        ADD_FAILURE() << "no exception";
    } catch (const ECopyError& e) {
        EXPECT_EQ(e.ErrorCode(), 53);
    }
    // A rename in the table that took the network name for a local path could have moved this file
    // away.
    EXPECT_TRUE(Exists(local));
    // Whatever a fault made of the local reading goes again.
    EXPECT_FALSE(Exists(u"/qvtest-server"_s));
    (void)DeleteDirTree(u"/qvtest-server"_s, true);
}

TEST_F(LongPathsTest, RemovalsGiveWindowsCodes)
{
    Make({u"afile"_s, u"full/keep"_s, u"empty/"_s, u"outside/keep"_s, u"readonly"_s});
    Link(u"outside"_s, u"dirlink"_s);
    Link(u"afile"_s, u"filelink"_s);
    // Both removals run on the same path, folder first, so fileCode describes what XlRemoveDir
    // left behind. "empty" gives 0 and then 2 because it is already gone; "full" gives 145 and
    // then 5 and stays; "filelink" is refused as a folder with 267 and then removed as a file.
    const struct
    {
        const char16_t* name;
        int dirCode; // XlRemoveDir
        int fileCode; // XlRemoveFile without clearing
        bool stays; // after both
    } cases[] = {
        {u"missing", 2, 2, false},         {u"nofolder/x", 3, 3, false},
        {u"afile/below", 267, 267, false}, {u"full", 145, 5, true},
        {u"empty", 0, 2, false},           {u"dirlink", 0, 2, false},
        {u"filelink", 267, 0, false},
    };
    for (const auto& c : cases) {
        const QString path = Path(QString::fromUtf16(c.name));
        SCOPED_TRACE(Str(path));
        EXPECT_EQ(XlRemoveDir(path), c.dirCode);
        EXPECT_EQ(XlRemoveFile(path, false), c.fileCode);
        EXPECT_EQ(Exists(path), c.stays);
    }
    // The links went as themselves.
    EXPECT_TRUE(Exists(Path(u"outside/keep"_s)));
    EXPECT_TRUE(Exists(Path(u"afile"_s)));

    EXPECT_EQ(XlRemoveFile(Path(u"missing"_s), true), 2);
    // A missing file counts as success here, where XlRemoveFile just above reports 2.
    EXPECT_EQ(XlRemoveFileIfExists(Path(u"missing"_s), true), 0);
    ASSERT_EQ(XlFileSetAttr(Path(u"readonly"_s), faReadOnly, false), 0);
    EXPECT_TRUE(XlDeleteFile(Path(u"readonly"_s), true));
    EXPECT_FALSE(Exists(Path(u"readonly"_s)));
    Link(u"nothing"_s, u"dangling"_s);
    // A missing name would also give 0, so only the Exists check below shows that the link was
    // really removed and not taken for absent because its target is.
    EXPECT_EQ(XlRemoveFileIfExists(Path(u"dangling"_s), false), 0);
    EXPECT_FALSE(Exists(Path(u"dangling"_s)));
    // The folder is marked read-only while it still holds "keep", which is then deleted through
    // Qt. That leaves an empty read-only folder for the forced removal.
    ASSERT_EQ(XlFileSetAttr(Path(u"full"_s), faReadOnly, false), 0);
    ASSERT_TRUE(QFile::remove(Path(u"full/keep"_s)));
    EXPECT_EQ(XlRemoveDirForced(Path(u"full"_s), true), 0);
    EXPECT_FALSE(Exists(Path(u"full"_s)));
    EXPECT_EQ(XlRemoveDirForced(Path(u"missing"_s), true), 2);
}

TEST_F(LongPathsTest, RenameNeverReplaces)
{
    Make({u"a"_s, u"b"_s, u"dir/inner"_s, u"emptydir/"_s});
    // Rows share one tree. The refused renames come first and must leave it unchanged; the two
    // that succeed come last because they use up "a" and "dir". A plain POSIX rename would
    // silently replace the file "b", or the empty folder "emptydir" when given a folder, so 183
    // has to come from a check of its own. Moving "dir" below itself gives 87.
    const struct
    {
        const char16_t* from;
        const char16_t* to;
        int code;
    } cases[] = {
        {u"a", u"b", 183},
        {u"dir", u"emptydir", 183},
        {u"a", u"emptydir", 183},
        {u"missing", u"x", 2},
        {u"a", u"nofolder/x", 3},
        {u"a", u"b/x", 267},
        {u"dir", u"dir/inner2", 87},
        {u"a", u"c", 0},
        {u"dir", u"emptydir/moved", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(QString::fromUtf16(c.from) + u" -> "_s + QString::fromUtf16(c.to)));
        EXPECT_EQ(XlRenameFile(Path(QString::fromUtf16(c.from)), Path(QString::fromUtf16(c.to))),
                  c.code);
    }
    QFile b(Path(u"b"_s));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    // Make wrote the name as content, so this proves that "a" never overwrote "b".
    EXPECT_EQ(b.readAll(), "b");
    EXPECT_TRUE(Exists(Path(u"c"_s)));
    EXPECT_TRUE(Exists(Path(u"emptydir/moved/inner"_s)));
}

TEST_F(LongPathsTest, RenameAndSetAttrNegatesTheAttributeError)
{
    Make({u"file"_s});
    // One result carries two kinds of error: a failed rename is positive, as the 2 below, and a
    // failed attribute change after a successful rename is negative, as the -50 for the pipe.
    EXPECT_EQ(XlRenameAndSetAttr(Path(u"file"_s), Path(u"renamed"_s), faReadOnly | faArchive), 0);
    // The cast matches the unsigned attribute constants. A failed query returns -1, which becomes
    // 0xFFFFFFFF and cannot equal them.
    EXPECT_EQ(quint32(XlFileGetAttr(Path(u"renamed"_s), false)), faReadOnly | faArchive);
    EXPECT_EQ(XlRenameAndSetAttr(Path(u"file"_s), Path(u"other"_s), 0), 2);

    // A pipe keeps no stored attribute bits.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path(u"fifo"_s)).constData(), 0600), 0);
    EXPECT_EQ(XlRenameAndSetAttr(Path(u"fifo"_s), Path(u"pipe"_s), faHidden), -50);
    // The rename is not undone when setting the attribute fails.
    EXPECT_TRUE(Exists(Path(u"pipe"_s)));
    EXPECT_FALSE(Exists(Path(u"fifo"_s)));
}

TEST_F(LongPathsTest, QueriesTellFilesFoldersAndLinksApart)
{
    Make({u"file"_s, u"dir/"_s});
    Link(u"file"_s, u"filelink"_s);
    Link(u"dir"_s, u"dirlink"_s);
    Link(u"nothing"_s, u"dangling"_s);
    RunTool(u"touch"_s, {u"-d"_s, u"2010-06-07 08:09:10"_s, Path(u"file"_s)});
    // The -h option stamps the link itself; without it touch would follow the link to its absent
    // target.
    RunTool(u"touch"_s, {u"-h"_s, u"-d"_s, u"2011-06-07 08:09:10"_s, Path(u"dangling"_s)});
    const TDateTime fileTime
        = DateTimeFromQDateTime(QDateTime(QDate(2010, 6, 7), QTime(8, 9, 10), Qt::LocalTime));
    const TDateTime linkTime
        = DateTimeFromQDateTime(QDateTime(QDate(2011, 6, 7), QTime(8, 9, 10), Qt::LocalTime));
    // An age of 0 means no file was found, which includes folders. The -1 for "filelink" marks a
    // value that is not compared, since the link's own time is whenever the test made it. A link
    // to a folder counts as a folder with or without following, while a dangling link is a file
    // only when not followed.
    const struct
    {
        const char16_t* name;
        bool file, fileNoFollow, dir, dirNoFollow;
        TDateTime age, ageNoFollow;
    } cases[] = {
        {u"file", true, true, false, false, fileTime, fileTime},
        {u"filelink", true, true, false, false, fileTime, -1},
        {u"dir", false, false, true, true, 0, 0},
        {u"dirlink", false, false, true, true, 0, 0},
        {u"dangling", false, true, false, false, 0, linkTime},
        {u"missing", false, false, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        const QString path = Path(QString::fromUtf16(c.name));
        SCOPED_TRACE(Str(path));
        EXPECT_EQ(XlFileExists(path, true), c.file);
        EXPECT_EQ(XlFileExists(path, false), c.fileNoFollow);
        EXPECT_EQ(XlDirectoryExists(path, true), c.dir);
        EXPECT_EQ(XlDirectoryExists(path, false), c.dirNoFollow);
        EXPECT_DOUBLE_EQ(XlFileAge(path, true), c.age);
        if (c.ageNoFollow >= 0) {
            EXPECT_DOUBLE_EQ(XlFileAge(path, false), c.ageNoFollow);
        }
        // The fallback replaces exactly the ages that would be 0: "dir" gives -7, "dangling" gives
        // its own link time.
        EXPECT_DOUBLE_EQ(XlFileAgeOr(path, -7), c.ageNoFollow == 0 ? -7 : XlFileAge(path, false));
        TWin32FindData data;
        // Find data follows the same rule as XlFileExists without following: folders give none, a
        // dangling link does.
        EXPECT_EQ(XlGetFindData(path, data), c.fileNoFollow);
    }
    TWin32FindData data;
    ASSERT_TRUE(XlGetFindData(Path(u"file"_s), data));
    EXPECT_EQ(data.FileName, u"file"_s);
    EXPECT_EQ(data.FileSize, 4);
}

TEST_F(LongPathsTest, FoldersAndTheirTimes)
{
    Make({u"afile"_s});
    EXPECT_TRUE(XlForceDirectories(Path(u"a/b/c"_s)));
    // Folders that already exist are a success, and a trailing slash changes nothing.
    EXPECT_TRUE(XlForceDirectories(Path(u"a/b/c/"_s)));
    EXPECT_FALSE(XlForceDirectories(Path(u"afile/x"_s)));
    EXPECT_FALSE(XlForceDirectories(QString()));

    TFileTimestamps stamps;
    stamps.Valid = true;
    stamps.LastWriteTime = stamps.LastAccessTime = UnixSecondsToFileTime(1000000000);
    EXPECT_EQ(XlSetDirTimestamps(Path(u"a/b"_s), stamps, true, true), 0);
    EXPECT_EQ(XlGetDirTimestamps(Path(u"a/b"_s), false).LastWriteTime, stamps.LastWriteTime);
    EXPECT_FALSE(XlGetDirTimestamps(Path(u"afile"_s), false).Valid);
    // A root is left alone.
    const FILETIME rootTime = XlGetDirTimestamps(u"/"_s, false).LastWriteTime;
    // Success is reported although nothing is written. The comparison below catches a write that
    // went through, which can happen when the tests run with enough rights.
    EXPECT_EQ(XlSetDirTimestamps(u"/"_s, stamps, true, true), 0);
    EXPECT_EQ(XlGetDirTimestamps(u"/"_s, false).LastWriteTime, rootTime);
}
