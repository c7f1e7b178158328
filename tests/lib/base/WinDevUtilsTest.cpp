#include "base/WinDevUtils.h"

#include "base/DestUtils.h"

#include "platform/MountTable.h"
#include "platform/NetShares.h"

#include "FakeMounts.h"
#include "NetSharesDouble.h"
#include "TestUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// One machine: a fixed system disk with several file systems, a card reader, a USB disk with
// an encrypted volume, an optical drive, a btrfs pool with a subvolume, network and RAM mounts.
class WinDevUtilsTest : public ::testing::Test
{
protected:
    TFakeMounts M;
    TRecordingNetShares FNet;
    QString Data, Backup, Usb, Vault, Cdrom, Pool, PoolSub, Share, Nfs, Ssh, Ram;

    void SetUp() override
    {
        SetNetShares(&FNet);
        M.AddStandardDisks();
        M.AddMapped(u"dm-0"_s, 254, 0, u"sdc2"_s);
        M.AddDisk(u"sr0"_s, 11, 0, true, false);
        M.AddDisk(u"sdd"_s, 8, 48, false, false);
        M.AddPartition(u"sdd"_s, u"sdd1"_s, 8, 49);
        M.AddLabel(u"BACKUP"_s, u"sdb1"_s);
        M.AddLabel(u"My\\x20Disk"_s, u"sdc1"_s);
        M.AddLabel(u"POOL"_s, u"sdd1"_s);

        M.Mount(Data = M.Folder(u"data"_s), u"ext4"_s, u"/dev/sda3"_s, 8, 3);
        M.Mount(Backup = M.Folder(u"backup"_s), u"vfat"_s, u"/dev/sdb1"_s, 8, 17);
        M.Mount(Usb = M.Folder(u"usb disk"_s), u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
        M.Mount(Vault = M.Folder(u"vault"_s), u"ext4"_s, u"/dev/mapper/qvtest-vault"_s, 254, 0);
        M.Mount(Cdrom = M.Folder(u"cdrom"_s), u"iso9660"_s, u"/dev/sr0"_s, 11, 0);
        // A folder of the pool mounted before the pool itself.
        M.Mount(PoolSub = M.Folder(u"snaps"_s), u"btrfs"_s, u"/dev/sdd1"_s, 0, 45, u"/@snaps"_s);
        M.Mount(Pool = M.Folder(u"pool"_s), u"btrfs"_s, u"/dev/sdd1"_s, 0, 45);
        M.Mount(Share = M.Folder(u"share"_s), u"cifs"_s, u"//nas/data"_s, 0, 60);
        M.Mount(Nfs = M.Folder(u"nfs"_s), u"nfs4"_s, u"srv:/export"_s, 0, 61);
        M.Mount(Ssh = M.Folder(u"ssh"_s), u"fuse.sshfs"_s, u"u@host:"_s, 0, 62);
        M.Mount(Ram = M.Folder(u"ram"_s), u"tmpfs"_s, u"tmpfs"_s, 0, 63);
    }
    void TearDown() override { SetNetShares(nullptr); }

    static QString GvfsRoot() { return TGioNetShares::DefaultGvfsRoot(); }
};

} // namespace

TEST_F(WinDevUtilsTest, PathAndDriveKinds)
{
    const QString gvfsShare = GvfsRoot() + u"/smb-share:server=nas,share=pub"_s;
    QDir().mkpath(gvfsShare + u"/dir"_s);
    QDir().mkpath(M.Path(u"links"_s));
    ASSERT_TRUE(QFile::link(Usb, M.Path(u"links/usb"_s)));
    FNet.Connect(u"//nas/data"_s, u"bob"_s, false);
    FNet.Shares.insert(u"//nas/data"_s, {Data, QString(), QString()});

    struct
    {
        QString Path;
        int PathKind;
        int DriveKind;
    } cases[] = {
        {QString(), pkNoDrive, -1},
        {u"relative/dir"_s, pkNoDrive, -1},
        {u"/etc"_s, pkLocal, dkFixed},
        {Data + u"/Daily/new"_s, pkLocal, dkFixed},
        {Pool + u"/x"_s, pkLocal, dkFixed},
        {Ram, pkLocal, dkRamDisk},
        {Backup + u"/Daily"_s, pkRemovable, dkRemovable}, // removable flag of the disk
        {Usb + u"/Daily"_s, pkRemovable, dkRemovable}, // fixed disk on the USB bus
        {M.Path(u"links/usb/Daily"_s), pkRemovable, dkRemovable}, // reached through a link
        {Vault, pkRemovable, dkRemovable}, // encrypted volume on that disk
        {Cdrom, pkRemovable, dkCdRom},
        {u"//nas/data/dir"_s, pkNetwork, dkRemote},
        {u"//nas/other"_s, pkNetwork, dkNoRootDir},
        {Share + u"/dir"_s, pkNetwork, dkRemote},
        {Nfs, pkNetwork, dkRemote},
        {Ssh + u"/x"_s, pkNetwork, dkRemote},
        {gvfsShare + u"/dir"_s, pkNetwork, dkRemote},
        {GvfsRoot() + u"/smb-share:server=nas,share=gone/dir"_s, pkNotAvailable, dkNoRootDir},
        {u"/media/qvtest-user/ABSENT/Backup"_s, pkNotAvailable, dkNoRootDir},
        {u"/run/media/qvtest-user/ABSENT"_s, pkNotAvailable, dkNoRootDir},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetPathKind(c.Path), c.PathKind) << Str(c.Path);
        if (c.DriveKind >= 0) {
            EXPECT_EQ(GetDriveKind(c.Path), c.DriveKind) << Str(c.Path);
        }
    }
    EXPECT_TRUE(IsFixedDrivePath(Data));
    EXPECT_FALSE(IsFixedDrivePath(Backup));
    EXPECT_TRUE(IsLocalDrivePath(Backup));
    EXPECT_FALSE(IsLocalDrivePath(Share));
    EXPECT_TRUE(IsRemovableDrive(Usb));
    EXPECT_TRUE(IsRemovableDrive(u"/media/qvtest-user/ABSENT"_s)); // the medium is out
    EXPECT_FALSE(IsRemovableDrive(Data));
    EXPECT_TRUE(IsUsbDrive(Usb + u"/x"_s));
    EXPECT_TRUE(IsUsbDrive(Vault));
    EXPECT_FALSE(IsUsbDrive(Backup));
    EXPECT_FALSE(IsUsbDrive(Share));
}

TEST_F(WinDevUtilsTest, UnreadableTableMeansUnknown)
{
    TMountSources src = MountSources();
    src.MountInfo = M.Path(u"missing"_s);
    SetMountSources(src);
    EXPECT_EQ(GetDriveKind(u"/etc"_s), dkUnknown);
    EXPECT_EQ(GetPathKind(u"/etc"_s), pkNotAvailable);
    EXPECT_EQ(FindDriveByLabel(u"BACKUP"_s, 0), QString());
    EXPECT_EQ(PathDiskSize(u"/"_s), 0);
}

TEST_F(WinDevUtilsTest, DrivesOfPaths)
{
    QString drive, rest;
    ASSERT_TRUE(SplitDrivePath(Usb + u"/Data/Sub/"_s, drive, rest));
    EXPECT_EQ(drive, Usb);
    EXPECT_EQ(rest, u"Data/Sub/"_s);
    ASSERT_TRUE(SplitDrivePath(u"/etc/fstab"_s, drive, rest));
    EXPECT_EQ(drive, u"/"_s);
    EXPECT_EQ(rest, u"etc/fstab"_s);
    ASSERT_TRUE(SplitDrivePath(u"//nas/data/a/b"_s, drive, rest));
    EXPECT_EQ(drive, u"//nas/data"_s);
    EXPECT_EQ(rest, u"a/b"_s);
    EXPECT_FALSE(SplitDrivePath(u"a/b"_s, drive, rest));
    EXPECT_TRUE(drive.isEmpty() && rest.isEmpty());
    EXPECT_EQ(ExtractFileDrive(Backup), Backup);
    EXPECT_EQ(ExtractFileDrive(GvfsRoot() + u"/smb-share:server=nas,share=pub/x/y"_s),
              GvfsRoot() + u"/smb-share:server=nas,share=pub"_s);
}

TEST_F(WinDevUtilsTest, VolumeLabels)
{
    QString label;
    EXPECT_TRUE(GetDriveLabel(Backup + u"/Daily/file"_s, label));
    EXPECT_EQ(label, u"BACKUP"_s);
    EXPECT_TRUE(GetDriveLabel(Usb, label));
    EXPECT_EQ(label, u"My Disk"_s); // udev's escape decoded
    EXPECT_TRUE(GetDriveLabel(Data, label));
    EXPECT_EQ(label, QString());
    EXPECT_TRUE(GetDriveLabel(Pool, label)); // btrfs: found through the source device
    EXPECT_EQ(label, u"POOL"_s);
    EXPECT_FALSE(GetDriveLabel(u"/media/qvtest-user/ABSENT"_s, label));
    EXPECT_EQ(label, u"not available"_s);
    EXPECT_FALSE(IsDriveReady(u"//nas/nowhere"_s));
    EXPECT_TRUE(IsDriveReady(Backup));
    EXPECT_EQ(GetVolumeLabel(Backup), u"BACKUP"_s);
    EXPECT_EQ(GetVolumeLabel(u"/media/qvtest-user/ABSENT"_s), QString());

    EXPECT_EQ(FindDriveByLabel(u"backup"_s, 0), Backup + u'/');
    EXPECT_EQ(FindDriveByLabel(u"MY DISK"_s, 0), Usb + u'/');
    EXPECT_EQ(FindDriveByLabel(u"POOL"_s, 0), Pool + u'/'); // its own root, not the subvolume
    EXPECT_EQ(FindDriveByLabel(u"NONE"_s, 0), QString());
    EXPECT_EQ(FindDriveByLabel(QString(), 0), QString());
    EXPECT_EQ(FindDriveByLabel(u"BACKUP"_s, 100), QString()); // beyond the table

    // FirstDrive counts entries of the mount table, but "/" is never passed over: callers
    // that skip the floppy drives of other systems with 2 must still find the system volume.
    M.AddLabel(u"SYSTEM"_s, u"sda2"_s);
    EXPECT_EQ(FindDriveByLabel(u"SYSTEM"_s, 2), u"/"_s);
    EXPECT_EQ(FindDriveByLabel(u"BACKUP"_s, 2), Backup + u'/'); // the third entry
    EXPECT_EQ(FindDriveByLabel(u"BACKUP"_s, 3), QString());
}

TEST_F(WinDevUtilsTest, CoveredMountIsNotFound)
{
    // Another file system mounted over the card hides it.
    M.Mount(Backup, u"ext4"_s, u"/dev/sda9"_s, 8, 9);
    EXPECT_EQ(FindDriveByLabel(u"BACKUP"_s, 0), QString());
    QString label;
    EXPECT_TRUE(GetDriveLabel(Backup, label));
    EXPECT_EQ(label, QString());
    EXPECT_EQ(GetPathKind(Backup), pkLocal);
}

TEST_F(WinDevUtilsTest, DriveNamesAndTheirReverse)
{
    M.AddLabel(u"a:b"_s, u"sda4"_s);
    M.AddLabel(u".."_s, u"sda5"_s);
    const QString colon = M.Folder(u"colon"_s);
    const QString dots = M.Folder(u"dots"_s);
    M.Mount(colon, u"ext4"_s, u"/dev/sda4"_s, 8, 4);
    M.Mount(dots, u"ext4"_s, u"/dev/sda5"_s, 8, 5);

    struct
    {
        QString Drive;
        QString Name;
        QString Found;
    } cases[] = {
        {Backup, u"BACKUP"_s, Backup + u'/'},
        {Usb, u"My Disk"_s, Usb + u'/'},
        {Data, u"data"_s, Data + u'/'},
        {u"/"_s, u"root"_s, u"/"_s},
        {colon, u"a_b"_s, colon + u'/'}, // no ':' in a folder name
        {dots, u"dots"_s, dots + u'/'}, // a label ".." never names a folder
        {u"/media/qvtest-user/ABSENT"_s, u"ABSENT"_s, QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DriveName(c.Drive), c.Name) << Str(c.Drive);
        EXPECT_EQ(FindDriveByName(c.Name), c.Found) << Str(c.Name);
    }
    EXPECT_EQ(DriveName(Data + u"/sub/dir"_s), u"data"_s);
    EXPECT_EQ(FindDriveByName(u"backup"_s), Backup + u'/');
    EXPECT_EQ(FindDriveByName(QString()), QString());
}

// Volumes that would get one name (two sticks with one label, three folders named "data") each
// get a name of their own, which names the same volume again while it stays mounted, and also
// once the others are gone.
TEST_F(WinDevUtilsTest, VolumesThatShareANameGetNamesOfTheirOwn)
{
    M.AddLabel(u"STICK"_s, u"sda6"_s);
    M.AddUuid(u"0D3F-A1B2"_s, u"sda6"_s);
    M.AddLabel(u"stick"_s, u"sda7"_s); // names are compared without regard to case
    M.AddUuid(u"9e1c77aa-0000-4000-8000-000000000001"_s, u"sda7"_s);
    M.AddUuid(u"5511aa00-0000-4000-8000-000000000002"_s, u"sda8"_s);
    M.AddUuid(u"5511aa00-0000-4000-8000-000000000003"_s, u"sda9"_s); // first digits alike
    const QString stick1 = M.Folder(u"s1"_s), stick2 = M.Folder(u"s2"_s);
    const QString x = M.Folder(u"x/data"_s), y = M.Folder(u"y/data"_s);
    M.Mount(stick1, u"vfat"_s, u"/dev/sda6"_s, 8, 6);
    M.Mount(stick2, u"ext4"_s, u"/dev/sda7"_s, 8, 7);
    M.Mount(x, u"ext4"_s, u"/dev/sda8"_s, 8, 8);
    M.Mount(y, u"ext4"_s, u"/dev/sda9"_s, 8, 9);

    const QString drives[] = {stick1, stick2, x, y, Data};
    QStringList names;
    for (const QString& d : drives) {
        const QString name = DriveName(d + u"/sub"_s);
        EXPECT_EQ(FindDriveByName(name), d + u'/') << Str(name);
        EXPECT_EQ(DriveName(d), name) << "the same again";
        names << name.toLower();
    }
    EXPECT_EQ(names[0], u"stick-0d3fa1b2"_s);
    EXPECT_EQ(names[1], u"stick-9e1c77aa"_s);
    // The UUIDs begin alike, so the mount points tell these apart; Data has no UUID at all.
    for (int i : {2, 3, 4}) {
        EXPECT_TRUE(names[i].startsWith(u"data-"_s)) << Str(names[i]);
        EXPECT_EQ(names[i].size(), 13) << Str(names[i]);
    }
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 5);
    // A name that stands for more than one volume finds none.
    EXPECT_EQ(FindDriveByName(u"data"_s), QString());
    EXPECT_EQ(FindDriveByName(u"STICK"_s), QString());
    EXPECT_EQ(FindDriveByName(u"data-5511aa00"_s), QString());
    // Mounts of one volume are no clash: the pool and its subvolume keep their label.
    EXPECT_EQ(DriveName(Pool), u"POOL"_s);
    EXPECT_EQ(DriveName(PoolSub), u"POOL"_s);

    // Alone, a volume has its plain name again, and the names it had still find it.
    TFakeMounts alone;
    alone.AddStandardDisks();
    alone.AddLabel(u"STICK"_s, u"sda6"_s);
    alone.AddUuid(u"0D3F-A1B2"_s, u"sda6"_s);
    alone.Mount(stick1, u"vfat"_s, u"/dev/sda6"_s, 8, 6);
    alone.Mount(x, u"ext4"_s, u"/dev/sda8"_s, 8, 8);
    EXPECT_EQ(DriveName(stick1), u"STICK"_s);
    EXPECT_EQ(DriveName(x), u"data"_s);
    EXPECT_EQ(FindDriveByName(u"STICK-0D3FA1B2"_s), stick1 + u'/');
    EXPECT_EQ(FindDriveByName(names[2]), x + u'/');
    EXPECT_EQ(FindDriveByName(names[1]), QString());
}

TEST_F(WinDevUtilsTest, FileSystemNames)
{
    const std::pair<QString, QString> types[] = {
        {u"ntfs3"_s, u"NTFS"_s}, {u"ntfs"_s, u"NTFS"_s}, {u"fuseblk"_s, u"NTFS"_s},
        {u"vfat"_s, u"FAT32"_s}, {u"msdos"_s, u"FAT"_s}, {u"exfat"_s, u"exFAT"_s},
        {u"xfs"_s, u"xfs"_s},
    };
    int n = 0;
    for (const auto& [type, name] : types) {
        const QString dir = M.Folder(u"fs"_s + QString::number(n));
        M.Mount(dir, type, u"/dev/sda6"_s, 8, 6);
        EXPECT_EQ(GetVolumeFileSystem(dir + u"/sub"_s), name) << Str(type);
        ++n;
    }
    EXPECT_EQ(GetVolumeFileSystem(Data), u"ext4"_s);
    EXPECT_EQ(GetVolumeFileSystem(Pool), u"btrfs"_s);
    EXPECT_EQ(GetVolumeFileSystem(Share), u"cifs"_s);
    EXPECT_EQ(GetVolumeFileSystem(u"/media/qvtest-user/ABSENT"_s), QString());
    EXPECT_EQ(GetVolumeFileSystem(u"//nas/nowhere"_s), QString());
}

TEST_F(WinDevUtilsTest, FreeSpaceOfARealFolder)
{
    // The fixture's mount points are real folders: statvfs answers for them, and Python's
    // os.statvfs says what it must be.
    const QByteArray out = RunTool(Python,
                                   {u"-c"_s,
                                    u"import os,sys; s=os.statvfs(sys.argv[1]); "
                                    "print(s.f_bavail*s.f_frsize, s.f_blocks*s.f_frsize)"_s,
                                    Data});
    const QList<QByteArray> v = out.trimmed().split(' ');
    ASSERT_EQ(v.size(), 2);
    const qint64 free = v[0].toLongLong();
    const qint64 size = v[1].toLongLong();
    EXPECT_EQ(PathDiskSize(Data), size);
    // Other programs write meanwhile; the free space stays close.
    EXPECT_NEAR(double(PathDiskFree(Data)), double(free), 512.0 * 1024 * 1024);
    // A folder that is still to be created is asked through its existing parent.
    EXPECT_EQ(PathDiskSize(Data + u"/not/yet"_s), size);
    EXPECT_GT(size, 0);
    EXPECT_EQ(PathDiskFree(u"/media/qvtest-user/ABSENT"_s), 0);
    EXPECT_EQ(PathDiskSize(u"//nas/nowhere"_s), 0);
}

TEST_F(WinDevUtilsTest, BlockDeviceOfAMountPoint)
{
    EXPECT_EQ(MountPointVolumeName(Backup + u'/'), u"/dev/sdb1"_s);
    EXPECT_EQ(MountPointVolumeName(Backup), u"/dev/sdb1"_s);
    EXPECT_EQ(MountPointVolumeName(Backup + u"/sub/"_s), QString());
    EXPECT_EQ(MountPointVolumeName(Ram + u'/'), QString());
    EXPECT_EQ(MountPointVolumeName(QString()), QString());
}

TEST(WinDevUtilsSystem, RootResolves)
{
    EXPECT_EQ(ExtractFileDrive(u"/"_s), u"/"_s);
    const int kind = GetPathKind(u"/"_s);
    EXPECT_TRUE(kind == pkLocal || kind == pkRemovable) << kind;
    EXPECT_GT(PathDiskSize(u"/"_s), 0);
}

// Without udev (containers, minimal systems) there are no by-label links: the label of a real
// labelled ext4 volume still comes, read by blkid, for every lookup by label or by name.
TEST(WinDevUtilsLoop, LabelsWithoutUdevComeFromTheVolume)
{
    if (!qEnvironmentVariableIsSet("QV_TEST_CHILD")) {
        // Mounting needs root; a private mount namespace keeps the mount from the machine.
        const QString unshare = QStandardPaths::findExecutable(u"unshare"_s);
        if (geteuid() != 0 || unshare.isEmpty())
            GTEST_SKIP() << "needs root and unshare";
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QV_TEST_CHILD"_s, u"1"_s);
        p.setProcessEnvironment(env);
        p.start(unshare,
                {u"--mount"_s, u"--propagation"_s, u"private"_s,
                 QCoreApplication::applicationFilePath(),
                 u"--gtest_filter=WinDevUtilsLoop.LabelsWithoutUdevComeFromTheVolume"_s});
        ASSERT_TRUE(p.waitForFinished(120000));
        const QByteArray out = p.readAllStandardOutput();
        if (!out.contains("[==========]") || out.contains("[  SKIPPED ] 1 test"))
            GTEST_SKIP() << "no private mount namespace or loop device: " << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test"))
            << out.toStdString() << p.readAllStandardError().toStdString();
        return;
    }
    const QString mkfs = QStandardPaths::findExecutable(
        u"mkfs.ext4"_s, {u"/usr/sbin"_s, u"/sbin"_s, u"/usr/bin"_s});
    if (mkfs.isEmpty())
        GTEST_SKIP() << "no mkfs.ext4";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = dir.filePath(u"volume.img"_s);
    const QString mountPoint = QFileInfo(dir.path()).canonicalFilePath() + u"/mnt"_s;
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"links"_s)));
    {
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(8 << 20));
    }
    // A blank and a character beyond ASCII: blkid writes both escaped or as UTF-8.
    const QString label = S(u"Qv B\u00e4ck$"); // 9 bytes of the 16 ext4 holds
    const QString uuid = u"3f6c0a7e-5b1d-4c2e-9a8f-1d2e3f4a5b6c"_s;
    ASSERT_EQ(QProcess::execute(mkfs, {u"-q"_s, u"-F"_s, u"-L"_s, label, u"-U"_s, uuid, image}), 0);
    if (QProcess::execute(u"mount"_s, {u"-o"_s, u"loop"_s, image, mountPoint}) != 0)
        GTEST_SKIP() << "no loop device";

    // The system's mount table, and link folders as a machine without udev has them: empty.
    TMountSources src;
    src.ByLabelDir = dir.filePath(u"links"_s);
    src.ByUuidDir = dir.filePath(u"links"_s);
    SetMountSources(src);
    QString found;
    EXPECT_TRUE(GetDriveLabel(mountPoint + u"/Daily"_s, found));
    EXPECT_EQ(found, label);
    EXPECT_EQ(GetVolumeLabel(mountPoint), label);
    EXPECT_EQ(FindDriveByLabel(label.toUpper(), 0), mountPoint + u'/');
    EXPECT_EQ(FindDriveByLabel(label, 2), mountPoint + u'/');
    EXPECT_EQ(ResolvedVolumePath(u':' + label + u":/Daily/"_s, false), mountPoint + u"/Daily/"_s);
    EXPECT_EQ(DriveName(mountPoint), label);
    EXPECT_EQ(FindDriveByName(label), mountPoint + u'/');
    bool hasUuid = false;
    for (const TVolumeLabel& v : ReadVolumeLabels())
        hasUuid = hasUuid || (v.Uuid == uuid && v.Label == label);
    EXPECT_TRUE(hasUuid);
    // Asked again with the table unchanged, the answer is the same.
    EXPECT_EQ(FindDriveByLabel(label, 0), mountPoint + u'/');
    SetMountSources(TMountSources());
    EXPECT_EQ(::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH), 0);
}
