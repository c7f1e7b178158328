/*
 * Checks how mount table text is parsed, how the mount holding a path is found, how paths are
 * prepared for that lookup, and how the label and UUID of an ext file system are read. The parsing
 * and lookup tests use fixed text, so they do not depend on the machine. The system table test
 * reads the real mounts, and the superblock test builds images with mke2fs and takes blkid's
 * answers as the reference.
 */
#include "platform/MountTable.h"

#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using namespace Qt::StringLiterals;

TEST(MountTable, ParsesFieldsEscapesAndSkipsBrokenLines)
{
    // The number of optional fields before the lone dash varies: one in the first line, two in the
    // second, none in the third. Type and source can therefore be found only from the dash, not by
    // a fixed position.
    const QByteArray text
        = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
          "40 22 8:17 /sub /media/u/My\\040Disk rw shared:5 master:2 - vfat /dev/sdb1 rw,fmask=22\n"
          "41 22 0:51 / /mnt/a\\134b rw - cifs //nas/data rw\n"
          "garbage line\n"
          "42 22 x:1 / /bad rw - ext4 /dev/sdz rw\n"
          "43 22 0:52 / relative rw - tmpfs tmpfs rw\n"
          "\n";
    const QList<TMountEntry> t = ParseMountInfo(text);
    // The garbage line, the device number x:1, the relative mount point and the empty line are
    // dropped, which leaves the mounts 22, 40 and 41.
    ASSERT_EQ(t.size(), 3);
    EXPECT_EQ(t[0].MountPoint, u"/"_s);
    EXPECT_EQ(t[1].Id, 40);
    EXPECT_EQ(t[1].ParentId, 22);
    EXPECT_EQ(t[1].Major, 8u);
    EXPECT_EQ(t[1].Minor, 17u);
    EXPECT_EQ(t[1].Root, u"/sub"_s);
    // Escapes are three octal digits: \040 is 32, a blank, and \134 is 92, a backslash.
    EXPECT_EQ(t[1].MountPoint, u"/media/u/My Disk"_s);
    EXPECT_EQ(t[1].FsType, u"vfat"_s);
    EXPECT_EQ(t[1].Source, u"/dev/sdb1"_s);
    EXPECT_EQ(t[2].MountPoint, u"/mnt/a\\b"_s);
    EXPECT_EQ(t[2].Source, u"//nas/data"_s);
}

TEST(MountTable, FindsTheMountThatHoldsAPath)
{
    // FindMount returns a position in this list and not a mount id: /home/u gives 3, the entry
    // whose id is 4.
    const QList<TMountEntry> t = ParseMountInfo("1 0 8:2 / / rw - ext4 /dev/sda2 rw\n"
                                                "2 1 8:17 / /media/u/USB rw - vfat /dev/sdb1 rw\n"
                                                "3 1 8:3 / /home rw - ext4 /dev/sda3 rw\n"
                                                "4 3 8:33 / /home rw - xfs /dev/sdc1 rw\n");
    struct
    {
        const char16_t* Path;
        int Index;
    } cases[] = {
        {u"/", 0},
        {u"/etc/fstab", 0},
        {u"/media/u/USB", 1},
        {u"/media/u/USB/Daily", 1},
        {u"/media/u/USBX", 0}, // a name that merely begins like the mount point
        {u"/home/u", 3}, // the later mount covers the earlier at the same place
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindMount(t, QString::fromUtf16(c.Path)), c.Index)
            << qv::test::Str(QString::fromUtf16(c.Path));
    EXPECT_EQ(FindMount({}, u"/x"_s), -1);
}

TEST(MountTable, LookupPathIsCleanAndFollowsLinks)
{
    QTemporaryDir dir;
    // The temporary folder may itself be reached through a link. Without its canonical path the
    // expected result could differ from the resolved one.
    const QString real = QFileInfo(dir.path()).canonicalFilePath();
    QDir().mkpath(real + u"/target/sub"_s);
    ASSERT_TRUE(QFile::link(real + u"/target"_s, real + u"/link"_s));
    // The file does not exist yet: the link in the existing part is resolved to target, and
    // new/file is kept behind it.
    EXPECT_EQ(MountLookupPath(real + u"/link/sub/../sub/new/file"_s),
              real + u"/target/sub/new/file"_s);
    EXPECT_EQ(MountLookupPath(u"//x/../a/"_s), u"/a"_s);
    // A relative path has no place in the mount table, so the result is empty.
    EXPECT_EQ(MountLookupPath(u"relative/dir"_s), QString());
    EXPECT_TRUE(IsPathAtOrBelow(u"/"_s, u"/a"_s));
    EXPECT_TRUE(IsPathAtOrBelow(u"/a"_s, u"/a"_s));
    EXPECT_FALSE(IsPathAtOrBelow(u"/a"_s, u"/ab"_s));
}

TEST(MountTable, SystemTableHasTheRoot)
{
    QList<TMountEntry> t;
    ASSERT_TRUE(ReadMountTable(t));
    EXPECT_GE(FindMount(t, u"/"_s), 0);
    // A second read comes from the kept table and says the same.
    QList<TMountEntry> again;
    ASSERT_TRUE(ReadMountTable(again));
    EXPECT_EQ(again.size(), t.size());
}

// Without blkid the label and UUID of an ext file system come from its superblock; they must
// be what blkid reads from the same image.
TEST(MountTable, ExtSuperblockAgreesWithBlkid)
{
    // Only these folders are searched, as the sbin ones are often absent from an ordinary user's
    // PATH.
    const QStringList sbin = {u"/usr/sbin"_s, u"/sbin"_s, u"/usr/bin"_s};
    const QString mke2fs = QStandardPaths::findExecutable(u"mke2fs"_s, sbin);
    const QString blkid = QStandardPaths::findExecutable(u"blkid"_s, sbin);
    ASSERT_FALSE(mke2fs.isEmpty() || blkid.isEmpty())
        << "tools/setup installs e2fsprogs and util-linux";
    QTemporaryDir dir;
    const struct
    {
        const char* Type;
        QString Label;
        QString Uuid;
    } cases[] = {
        {"ext4", u"QVTESTLBL"_s, u"3f6c0a7e-5b1d-4c2e-9a8f-1d2e3f4a5b6c"_s},
        // The longest label ext holds, with a blank and a character beyond ASCII.
        {"ext2", u"Qv B\u00e4ck 0123456"_s, u"0d3f0000-0000-4000-8000-00000000abcd"_s},
        {"ext3", QString(), u"11111111-2222-4333-8444-555555555555"_s},
    };
    for (const auto& c : cases) {
        const QString image = dir.filePath(QString::fromLatin1(c.Type) + u".img"_s);
        QStringList args
            = {u"-q"_s, u"-F"_s, u"-t"_s, QString::fromLatin1(c.Type), u"-U"_s, c.Uuid};
        // Without a label the option is left out, and both readers must then give an empty text.
        if (!c.Label.isEmpty())
            args << u"-L"_s << c.Label;
        {
            QFile f(image);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The image has 4 MiB, and the block closes it before mke2fs opens it by name.
            ASSERT_TRUE(f.resize(4 << 20));
        }
        ASSERT_EQ(QProcess::execute(mke2fs, args << image), 0) << c.Type;
        TVolumeLabel v;
        ASSERT_TRUE(ReadExtSuperblock(image, v)) << c.Type;
        // With /dev/null as its cache file blkid has no remembered answers to give. It prints the
        // bare value with a line end, which trimmed removes.
        const auto tag = [&](const QString& name) {
            return QString::fromUtf8(test::RunTool(blkid,
                                                   {u"-c"_s, u"/dev/null"_s, u"-o"_s, u"value"_s,
                                                    u"-s"_s, name, image}))
                .trimmed();
        };
        // An ext label has room for 16 bytes. The ext2 case has 15 characters, one of them two
        // bytes long in UTF-8, and so fills it with no ending zero.
        EXPECT_EQ(v.Label, c.Label) << c.Type;
        EXPECT_EQ(v.Label, tag(u"LABEL"_s)) << c.Type;
        EXPECT_EQ(v.Uuid, c.Uuid) << c.Type;
        EXPECT_EQ(v.Uuid, tag(u"UUID"_s)) << c.Type;
        // Device holds the image's file name without its folder.
        EXPECT_EQ(v.Device, QString::fromLatin1(c.Type) + u".img"_s);
    }

    // No file system, too short, missing, and an external journal (which holds no files).
    const QString zeros = dir.filePath(u"zeros.img"_s);
    const QString shortFile = dir.filePath(u"short.img"_s);
    {
        QFile f(zeros);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(1 << 20));
        QFile g(shortFile);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        // The superblock starts at byte 1024 and is 1024 bytes long, so a file of 1500 bytes ends
        // in the middle of it.
        g.write(QByteArray(1500, '\0'));
    }
    const QString journal = dir.filePath(u"journal.img"_s);
    {
        QFile f(journal);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(4 << 20));
    }
    // The journal gets a label too, so that accepting it by mistake would show in the result.
    ASSERT_EQ(
        QProcess::execute(
            mke2fs, {u"-q"_s, u"-F"_s, u"-O"_s, u"journal_dev"_s, u"-L"_s, u"JOURNAL"_s, journal}),
        0);
    for (const QString& file : {zeros, shortFile, dir.filePath(u"missing.img"_s), journal}) {
        TVolumeLabel v;
        // A failed read must clear what the caller's variable held before, or an old label could
        // pass for this file's.
        v.Label = u"stale"_s;
        EXPECT_FALSE(ReadExtSuperblock(file, v)) << test::Str(file);
        EXPECT_TRUE(v.Label.isEmpty());
    }
}
