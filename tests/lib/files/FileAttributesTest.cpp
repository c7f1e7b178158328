/*
 * Checks how Linux file state is presented and changed as Windows attributes, archive tracking and
 * file times. The tests build entries in a temporary folder, act on them through the library, and
 * often read the outcome by a second route such as lstat, statx or getfattr, so that an error
 * shared by the library's reader and writer still shows. Read-only on a file comes from its mode,
 * hidden also from a leading dot, and further bits from user xattrs. Tests that rest on those
 * xattrs probe for them first, because not every file system keeps them.
 */
#include "files/FileAttributes.h"

#include "files/ExtFileTools.h"

#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

using namespace qv;
using namespace qv::test;

namespace {

// gtest builds a new fixture for every test, so each one has its own folder and can reuse names
// such as "file" without meeting another test's entries.
class FileAttributesTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;

    QString Path(const QString& name) const { return tmp.path() + u'/' + name; }
    // The destructor of f closes the file on return, so its content is written out before the
    // caller looks at it. The default content is 4 bytes long, the size that
    // LinuxEntriesReadAsWindowsAttributes expects of plain files.
    QString MakeFile(const char* name, const QByteArray& data = "data") const
    {
        QFile f(Path(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    }
    // lstat looks at the entry itself, not at a link's target. The mask 07777 drops the file type
    // and keeps the permissions with setuid, setgid and sticky.
    static mode_t Mode(const QString& path)
    {
        struct stat st;
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        return st.st_mode & 07777;
    }
    // ASSERT_EQ leaves only this helper, so the calling test goes on after a failed chmod.
    static void SetMode(const QString& path, mode_t mode)
    {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    }
    // The value of one xattr as getfattr reads it; empty when the file has none.
    static QByteArray GetFattr(const QString& path, const char* name)
    {
        QProcess p;
        p.start(QStringLiteral("getfattr"),
                {QStringLiteral("--only-values"), QStringLiteral("-n"), QString::fromLatin1(name),
                 path});
        p.waitForFinished();
        return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
    }
    // Tries a real write, since support depends on where the temporary folder lies. A setfattr
    // that cannot be started also gives false, so the tests that need it are skipped and do not
    // fail. The probe is removed again to leave the folder as it was.
    bool UserXAttrsWork() const
    {
        const QString probe = MakeFile("probe");
        QProcess p;
        p.start(QStringLiteral("setfattr"),
                {QStringLiteral("-n"), QStringLiteral("user.probe"), QStringLiteral("-v"),
                 QStringLiteral("1"), probe});
        const bool ok = p.waitForFinished() && p.exitCode() == 0;
        QFile::remove(probe);
        return ok;
    }
    // The inode number as Python reads it.
    static QByteArray Inode(const QString& path)
    {
        return RunTool(Python,
                       {QStringLiteral("-c"),
                        QStringLiteral("import os,sys; print(os.lstat(sys.argv[1]).st_ino)"), path})
            .trimmed();
    }
    // The cast lets the result compare with unsigned masks. A failed read returns -1, which
    // becomes 0xFFFFFFFF here.
    static quint32 Attr(const QString& path, bool followLink = false)
    {
        return quint32(FileGetAttr(path, followLink));
    }
};

} // namespace

TEST_F(FileAttributesTest, LinuxEntriesReadAsWindowsAttributes)
{
    const QString file = MakeFile("file");
    const QString readOnly = MakeFile("readonly");
    SetMode(readOnly, 0444);
    const QString dot = MakeFile(".dot");
    const QString dir = Path(QStringLiteral("dir"));
    ASSERT_TRUE(QDir().mkdir(dir));
    const QString fileLink = Path(QStringLiteral("filelink"));
    const QString dirLink = Path(QStringLiteral("dirlink"));
    const QString dangling = Path(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(file, fileLink));
    ASSERT_TRUE(QFile::link(dir, dirLink));
    // The target is never created, so nothing tells whether this link means a file or a folder;
    // the table expects it to read as a file link.
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("gone")), dangling));

    // The tag depends on what a link points to: a link to a folder reads as a mount point and
    // carries faDirectory, any other link as a symlink. When the link is followed, the target's
    // attributes appear with tag 0, as if there were no link.
    const struct
    {
        QString path;
        bool follow;
        quint32 attr;
        quint32 tag;
    } cases[] = {
        {file, false, faArchive, 0},
        {readOnly, false, faReadOnly | faArchive, 0},
        {dot, false, faHidden | faArchive, 0},
        {dir, false, faDirectory | faArchive, 0},
        {fileLink, false, faReparsePoint | faArchive, IO_REPARSE_TAG_SYMLINK},
        {dirLink, false, faReparsePoint | faDirectory | faArchive, IO_REPARSE_TAG_MOUNT_POINT},
        {dangling, false, faReparsePoint | faArchive, IO_REPARSE_TAG_SYMLINK},
        {fileLink, true, faArchive, 0},
        {dirLink, true, faDirectory | faArchive, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.path));
        TWin32FindData data;
        ASSERT_EQ(ReadEntryData(c.path, c.follow, data), 0);
        EXPECT_EQ(data.FileAttributes, c.attr);
        EXPECT_EQ(data.Reserved0, c.tag);
        // Folders and unfollowed links report size 0, although lstat gives them a size of their
        // own; the remaining entries hold the 4 bytes of "data".
        EXPECT_EQ(data.FileSize, c.attr & (faDirectory | faReparsePoint) ? 0 : 4);
    }
    EXPECT_EQ(FileGetAttr(Path(QStringLiteral("missing")), false), -1);
}

TEST_F(FileAttributesTest, ReadOnlyIsTheOwnerWriteBit)
{
    const QString file = MakeFile("file");
    SetMode(file, 0666);
    // The third argument chooses between setting (false) and clearing (true) the bits, the fourth
    // whether a link is followed. Setting read-only takes all write bits away, 0666 to 0444, while
    // clearing gives back only the owner's, 0444 to 0644, so the pair does not restore the first
    // mode.
    EXPECT_EQ(ChangeFileAttr(file, faReadOnly, false, false), 0);
    EXPECT_EQ(Mode(file), 0444u);
    EXPECT_EQ(Attr(file) & faReadOnly, faReadOnly);
    EXPECT_EQ(ChangeFileAttr(file, faReadOnly, true, false), 0);
    EXPECT_EQ(Mode(file), 0644u);

    // Through a link the target changes; the link itself keeps no mode.
    const QString link = Path(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(file, link));
    EXPECT_EQ(ChangeFileAttr(link, faReadOnly, false, true), 0);
    EXPECT_EQ(Mode(file), 0444u);
    // Asking for read-only on the link itself is refused with 50, the Windows code for an
    // unsupported request. Attributes that need nothing stored on the link succeed.
    EXPECT_EQ(FileSetAttr(link, faReadOnly | faArchive, false), 50);
    EXPECT_EQ(FileSetAttr(link, faArchive, false), 0);

    // A folder's read-only bit never stops writing into it.
    if (UserXAttrsWork()) {
        // The mode must stay as it is, because a folder without write bits would refuse new
        // entries. The bit is still reported afterwards, so it has to be kept outside the mode,
        // which is why this part needs xattrs.
        const QString dir = Path(QStringLiteral("dir"));
        ASSERT_TRUE(QDir().mkdir(dir));
        const mode_t dirMode = Mode(dir);
        EXPECT_EQ(ChangeFileAttr(dir, faReadOnly, false, false), 0);
        EXPECT_EQ(Mode(dir), dirMode);
        EXPECT_EQ(Attr(dir), faDirectory | faReadOnly | faArchive);
    }
    EXPECT_EQ(ChangeFileAttr(Path(QStringLiteral("missing")), faReadOnly, false, false), 2);
}

TEST_F(FileAttributesTest, StoredBitsRoundTripThroughTheXAttr)
{
    if (!UserXAttrsWork())
        GTEST_SKIP() << "the file system keeps no user xattrs";
    const QString file = MakeFile("file");
    // These bits have no counterpart in a file's mode. Together they make 0x3106, the text
    // expected below; faArchive is passed as well but is not part of the stored number.
    const quint32 kept = faHidden | faSysFile | faTemporary | faOffline | faNotContentIndexed;
    ASSERT_EQ(FileSetAttr(file, kept | faArchive, false), 0);
    EXPECT_EQ(Attr(file), kept | faArchive);
    EXPECT_EQ(GetFattr(file, "user.qv.attr"), QByteArray("0x3106"));
    // Clearing one bit must leave the others stored: 0x3106 without faSysFile, 0x4, is 0x3102.
    ASSERT_EQ(ChangeFileAttr(file, faSysFile, true, false), 0);
    EXPECT_EQ(GetFattr(file, "user.qv.attr"), QByteArray("0x3102"));
    ASSERT_EQ(FileSetAttr(file, faArchive, false), 0);
    // With no bit left to store the xattr is removed, not written as zero.
    EXPECT_TRUE(GetFattr(file, "user.qv.attr").isEmpty());
    EXPECT_EQ(Attr(file), faArchive);

    // A leading dot already says hidden: nothing to store, and the dot cannot be cleared.
    const QString dot = MakeFile(".dot");
    ASSERT_EQ(FileSetAttr(dot, faHidden | faArchive, false), 0);
    EXPECT_TRUE(GetFattr(dot, "user.qv.attr").isEmpty());
    ASSERT_EQ(FileSetAttr(dot, faArchive, false), 0);
    EXPECT_EQ(Attr(dot), faHidden | faArchive);
}

TEST_F(FileAttributesTest, UnchangedAttributesAreNotWritten)
{
    const QString file = MakeFile("file");
    // The kernel moves ctime on every chmod or xattr change, and programs cannot set it back. An
    // equal ctime to the nanosecond therefore shows that nothing was written. Both calls ask for a
    // state the new file already has: archive set and read-only clear.
    struct statx before, after;
    ASSERT_EQ(::statx(AT_FDCWD, QFile::encodeName(file).constData(), 0, STATX_CTIME, &before), 0);
    EXPECT_EQ(ChangeFileAttr(file, faArchive, false, false), 0);
    EXPECT_EQ(ChangeFileAttr(file, faReadOnly, true, false), 0);
    ASSERT_EQ(::statx(AT_FDCWD, QFile::encodeName(file).constData(), 0, STATX_CTIME, &after), 0);
    EXPECT_EQ(after.stx_ctime.tv_sec, before.stx_ctime.tv_sec);
    EXPECT_EQ(after.stx_ctime.tv_nsec, before.stx_ctime.tv_nsec);
}

TEST_F(FileAttributesTest, ArchiveBitIsSetAgainByEveryChange)
{
    if (!UserXAttrsWork())
        GTEST_SKIP() << "the file system keeps no user xattrs: the archive bit is always set";
    const QString file = MakeFile("file", "12345");
    const auto archived = [&] { return (Attr(file) & faArchive) != 0; };
    const auto clear = [&] { ASSERT_EQ(ChangeFileAttr(file, faArchive, true, false), 0); };
    TFileTimestamps ts;
    ts.Valid = true;
    // File times count units of 100 ns, so a second is 10000000 of them. The extra 1230 units are
    // 123000 ns, which gives the fraction .000123000 in the record and shows that precision below
    // a microsecond boundary is carried through.
    ts.LastWriteTime = ts.LastAccessTime = UnixEpochFileTime + 1700000000ULL * 10000000 + 1230;
    ASSERT_EQ(SetFileTimestamps(file, ts, false, true, false), 0);

    EXPECT_TRUE(archived());
    clear();
    EXPECT_FALSE(archived());
    // The cleared state is stored as modification time, size and inode. The bit reads as clear
    // only while the file still matches this record, so no writer has to set it.
    EXPECT_EQ(GetFattr(file, "user.qv.archive"),
              QByteArray("1700000000.000123000 5 ") + Inode(file));
    // Attribute changes and reading leave the content alone.
    ASSERT_EQ(ChangeFileAttr(file, faReadOnly, false, false), 0);
    ASSERT_EQ(ChangeFileAttr(file, faReadOnly, true, false), 0);
    EXPECT_FALSE(archived());

    // One second more with the same size: the time alone must break the match.
    ts.LastWriteTime += 10000000;
    ASSERT_EQ(SetFileTimestamps(file, ts, false, false, false), 0);
    EXPECT_TRUE(archived());

    // Clearing again makes a new record for the present time and size, so that the next step
    // starts from a match.
    clear();
    EXPECT_FALSE(archived());
    {
        // The inner scope closes the file before the time is set back; a later flush would move
        // the time again, and the size would no longer be the only difference.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("6");
    }
    ASSERT_EQ(SetFileTimestamps(file, ts, false, false, false), 0); // same time, new size
    EXPECT_TRUE(archived());

    clear();
    // Setting the bit outright drops the record, and a file without a record reads as archived.
    ASSERT_EQ(ChangeFileAttr(file, faArchive, false, false), 0);
    EXPECT_TRUE(archived());
    EXPECT_TRUE(GetFattr(file, "user.qv.archive").isEmpty());
}

TEST_F(FileAttributesTest, ACopyCarryingTheArchiveRecordCountsAsChanged)
{
    if (!UserXAttrsWork())
        GTEST_SKIP() << "the file system keeps no user xattrs: the archive bit is always set";
    const QString file = MakeFile("file", "12345");
    ASSERT_EQ(ChangeFileAttr(file, faArchive, true, false), 0);
    ASSERT_EQ(Attr(file) & faArchive, 0u);

    // The copying tools bring the xattr along with time and size.
    const QString cp = Path(QStringLiteral("cp-a"));
    RunTool(QStringLiteral("cp"), {QStringLiteral("-a"), file, cp});
    QStringList copies {cp};
    if (!QStandardPaths::findExecutable(QStringLiteral("tar")).isEmpty()) {
        const QString into = Path(QStringLiteral("untarred"));
        ASSERT_TRUE(QDir().mkdir(into));
        QProcess tar;
        tar.setWorkingDirectory(tmp.path());
        // The shell is needed for the pipe. Both tar calls name the user xattrs, since the archive
        // must store them and the extraction must restore them.
        tar.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("tar --xattrs --xattrs-include='user.*' -cf - file | "
                                  "tar --xattrs --xattrs-include='user.*' -xf - -C untarred")});
        ASSERT_TRUE(tar.waitForFinished());
        ASSERT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
        copies.append(into + QStringLiteral("/file"));
    }
    for (const QString& copy : copies) {
        SCOPED_TRACE(Str(copy));
        // Makes sure the record really came along. Without it the copy would read as archived
        // anyway, and the next check would prove nothing about the inode.
        ASSERT_FALSE(GetFattr(copy, "user.qv.archive").isEmpty());
        EXPECT_EQ(Attr(copy) & faArchive, faArchive);
    }
    EXPECT_EQ(Attr(file) & faArchive, 0u);

    // A record without the inode, as earlier versions wrote it, counts as set.
    const QByteArray record = GetFattr(file, "user.qv.archive");
    // Cuts the text at its last space, so "seconds.nanoseconds size inode" loses the inode and
    // keeps the rest. Time and size still match the file, so only the absent inode can make the
    // bit read as set.
    const QByteArray oldForm = record.left(record.lastIndexOf(' '));
    QProcess p;
    p.start(QStringLiteral("setfattr"),
            {QStringLiteral("-n"), QStringLiteral("user.qv.archive"), QStringLiteral("-v"),
             QString::fromLatin1('"' + oldForm + '"'), file});
    ASSERT_TRUE(p.waitForFinished());
    ASSERT_EQ(p.exitCode(), 0);
    EXPECT_EQ(Attr(file) & faArchive, faArchive);
}

TEST_F(FileAttributesTest, TimesBeyondTheFileTimeRangeSaturate)
{
    // tmpfs keeps 64-bit seconds; most disk file systems clamp them.
    struct statfs fs;
    if (::statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC)
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    // A folder of its own on tmpfs, because the fixture's folder may lie on a disk file system
    // that would clamp these times.
    QTemporaryDir dir(QStringLiteral("/dev/shm/qv-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.path() + QStringLiteral("/far");
    QFile(name).open(QIODevice::WriteOnly);
    // The first entry is the access time, far before 1601, the second the modification time, far
    // in the future. They must end at the two ends of the range, 0 and OutOfRangeFileTime.
    const timespec times[2] = {{-99999999999999LL, 0}, {99999999999999LL, 999999999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, 0), 0);

    TFileAttributeData data;
    ASSERT_EQ(GetFileAttributesData(name, data, false), 0);
    EXPECT_EQ(data.LastWriteTime, OutOfRangeFileTime);
    // Below 2^63 the value stays positive when it is handled as a signed 64-bit number, as the
    // computation of lastSecond does.
    EXPECT_LT(data.LastWriteTime, 0x8000000000000000ULL);
    EXPECT_EQ(data.LastAccessTime, 0u);
    TDateTime value;
    EXPECT_FALSE(TryFileTimeToDateTime(data.LastWriteTime, value));
    EXPECT_EQ(GetFileDateTimeUtc(name), 0.0);
    EXPECT_EQ(FileTimeToStr(GetFileLastWriteTime(name)), QStringLiteral("???"));

    // The limits themselves: the last second that converts, the first before 1601.
    const qint64 lastSecond = (qint64(OutOfRangeFileTime) - qint64(UnixEpochFileTime)) / 10000000;
    const struct
    {
        qint64 seconds;
        FILETIME fileTime;
    } cases[] = {
        {lastSecond, OutOfRangeFileTime},
        {lastSecond - 1, UnixEpochFileTime + FILETIME(lastSecond - 1) * 10000000},
        {-11644473600LL, 0},
        {-11644473601LL, 0},
        {-11644473599LL, 10000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const timespec t[2] = {{c.seconds, 0}, {c.seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), t, 0), 0);
        ASSERT_EQ(GetFileAttributesData(name, data, false), 0);
        EXPECT_EQ(data.LastWriteTime, c.fileTime);
    }
}
