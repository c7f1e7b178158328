#pragma once

#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv::test {

// A machine's volumes in a temporary folder: a mountinfo file, by-label and by-uuid folders, a
// sysfs tree with the links the kernel makes and an empty device folder (so that blkid is never
// asked about the machine's own disks). The mount layer reads them while the object lives.
class TFakeMounts
{
public:
    TFakeMounts()
    {
        EXPECT_TRUE(FDir.isValid());
        for (const char* sub :
             {"sys/class/block", "sys/dev/block", "by-label", "by-uuid", "dev", "mnt"})
            QDir().mkpath(Path(QString::fromLatin1(sub)));
        TMountSources src;
        src.MountInfo = Path(QStringLiteral("mountinfo"));
        src.ByLabelDir = Path(QStringLiteral("by-label"));
        src.ByUuidDir = Path(QStringLiteral("by-uuid"));
        src.DevDir = Path(QStringLiteral("dev"));
        src.SysClassBlock = Path(QStringLiteral("sys/class/block"));
        src.SysDevBlock = Path(QStringLiteral("sys/dev/block"));
        SetMountSources(src);
        Write();
    }
    ~TFakeMounts() { SetMountSources(TMountSources()); }

    QString Path(const QString& sub) const { return FDir.path() + u'/' + sub; }
    // An existing folder below the fixture to mount a volume at.
    QString Folder(const QString& name) const
    {
        const QString p = Path(QStringLiteral("mnt/") + name);
        QDir().mkpath(p);
        return p;
    }

    // The disks most tests need: the system disk sda (partitions 2 to 9, the root on sda2), a
    // card reader sdb with sdb1, and a USB disk sdc with sdc1 and sdc2.
    void AddStandardDisks()
    {
        AddDisk(QStringLiteral("sda"), 8, 0, false, false);
        for (int i = 2; i <= 9; ++i)
            AddPartition(QStringLiteral("sda"), QStringLiteral("sda") + QString::number(i), 8, i);
        AddDisk(QStringLiteral("sdb"), 8, 16, true, false);
        AddPartition(QStringLiteral("sdb"), QStringLiteral("sdb1"), 8, 17);
        AddDisk(QStringLiteral("sdc"), 8, 32, false, true);
        AddPartition(QStringLiteral("sdc"), QStringLiteral("sdc1"), 8, 33);
        AddPartition(QStringLiteral("sdc"), QStringLiteral("sdc2"), 8, 34);
        Mount(QStringLiteral("/"), QStringLiteral("ext4"), QStringLiteral("/dev/sda2"), 8, 2);
    }

    // A disk with its sysfs node, attached through USB or ATA.
    void AddDisk(const QString& disk, int major, int minor, bool removable, bool usb)
    {
        const QString node
            = Path(QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/")
                   + (usb ? QStringLiteral("usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/")
                          : QStringLiteral("ata1/host0/target0:0:0/0:0:0:0/block/"))
                   + disk);
        AddNode(disk, node, major, minor);
        WriteFile(node + QStringLiteral("/removable"), removable ? "1\n" : "0\n");
    }
    void AddPartition(const QString& disk, const QString& part, int major, int minor)
    {
        const QString node
            = QFileInfo(Path(QStringLiteral("sys/class/block/") + disk)).canonicalFilePath() + u'/'
            + part;
        AddNode(part, node, major, minor);
        WriteFile(node + QStringLiteral("/partition"), "1\n");
    }
    // A mapped device (an opened encrypted volume) over Below.
    void AddMapped(const QString& name, int major, int minor, const QString& below)
    {
        const QString node = Path(QStringLiteral("sys/devices/virtual/block/") + name);
        AddNode(name, node, major, minor);
        QDir().mkpath(node + QStringLiteral("/slaves"));
        QFile::link(QFileInfo(Path(QStringLiteral("sys/class/block/") + below)).canonicalFilePath(),
                    node + QStringLiteral("/slaves/") + below);
    }
    // LinkName as udev writes it ("My\x20Disk").
    void AddLabel(const QString& linkName, const QString& device)
    {
        QFile::link(QStringLiteral("../../") + device,
                    Path(QStringLiteral("by-label/") + linkName));
    }
    void AddUuid(const QString& uuid, const QString& device)
    {
        QFile::link(QStringLiteral("../../") + device, Path(QStringLiteral("by-uuid/") + uuid));
    }
    void Mount(const QString& mountPoint, const QString& fsType, const QString& source, int major,
               int minor, const QString& root = QStringLiteral("/"))
    {
        FLines << QStringLiteral("%1 1 %2:%3 %4 %5 rw,relatime shared:1 - %6 %7 rw")
                      .arg(FNextId++)
                      .arg(major)
                      .arg(minor)
                      .arg(Escaped(root), Escaped(mountPoint), fsType, Escaped(source));
        Write();
    }

private:
    static QString Escaped(const QString& s)
    {
        QString e = s;
        e.replace(u'\\', QStringLiteral("\\134"));
        e.replace(u' ', QStringLiteral("\\040"));
        return e;
    }
    static void WriteFile(const QString& name, const QByteArray& data)
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
    void AddNode(const QString& name, const QString& node, int major, int minor)
    {
        QDir().mkpath(node);
        const QByteArray dev = QByteArray::number(major) + ':' + QByteArray::number(minor);
        WriteFile(node + QStringLiteral("/dev"), dev + '\n');
        QFile::link(node, Path(QStringLiteral("sys/class/block/") + name));
        QFile::link(node, Path(QStringLiteral("sys/dev/block/") + QString::fromLatin1(dev)));
    }
    void Write()
    {
        WriteFile(Path(QStringLiteral("mountinfo")), FLines.join(u'\n').toUtf8() + '\n');
    }

    QTemporaryDir FDir;
    QStringList FLines;
    int FNextId = 20;
};

} // namespace qv::test
