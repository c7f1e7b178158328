#include "platform/MountTable.h"

#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using namespace Qt::StringLiterals;

TEST(MountTable, ParsesFieldsEscapesAndSkipsBrokenLines)
{
    const QByteArray text
        = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
          "40 22 8:17 /sub /media/u/My\\040Disk rw shared:5 master:2 - vfat /dev/sdb1 rw,fmask=22\n"
          "41 22 0:51 / /mnt/a\\134b rw - cifs //nas/data rw\n"
          "garbage line\n"
          "42 22 x:1 / /bad rw - ext4 /dev/sdz rw\n"
          "43 22 0:52 / relative rw - tmpfs tmpfs rw\n"
          "\n";
    const QList<TMountEntry> t = ParseMountInfo(text);
    ASSERT_EQ(t.size(), 3);
    EXPECT_EQ(t[0].MountPoint, u"/"_s);
    EXPECT_EQ(t[1].Id, 40);
    EXPECT_EQ(t[1].ParentId, 22);
    EXPECT_EQ(t[1].Major, 8u);
    EXPECT_EQ(t[1].Minor, 17u);
    EXPECT_EQ(t[1].Root, u"/sub"_s);
    EXPECT_EQ(t[1].MountPoint, u"/media/u/My Disk"_s);
    EXPECT_EQ(t[1].FsType, u"vfat"_s);
    EXPECT_EQ(t[1].Source, u"/dev/sdb1"_s);
    EXPECT_EQ(t[2].MountPoint, u"/mnt/a\\b"_s);
    EXPECT_EQ(t[2].Source, u"//nas/data"_s);
}

TEST(MountTable, FindsTheMountThatHoldsAPath)
{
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
    const QString real = QFileInfo(dir.path()).canonicalFilePath();
    QDir().mkpath(real + u"/target/sub"_s);
    ASSERT_TRUE(QFile::link(real + u"/target"_s, real + u"/link"_s));
    EXPECT_EQ(MountLookupPath(real + u"/link/sub/../sub/new/file"_s),
              real + u"/target/sub/new/file"_s);
    EXPECT_EQ(MountLookupPath(u"//x/../a/"_s), u"/a"_s);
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
