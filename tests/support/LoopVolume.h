#pragma once

// A labelled ext4 file system on a loop device, for tests that run as root in a mount
// namespace of their own (RanInMountNamespace), so the mount never reaches the machine.

#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace qv::test {

// Makes Image, an 8 MiB ext4 file system labelled Label, and mounts it at MountPoint (made
// when missing). False when it could not be mounted: with a failure recorded when the image
// could not be made, else because there is no loop device (the caller skips the test).
inline bool MountLabelledImage(const QString& image, const QString& label,
                               const QString& mountPoint)
{
    const QString mkfs = QStandardPaths::findExecutable(
        QStringLiteral("mkfs.ext4"),
        {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
    EXPECT_FALSE(mkfs.isEmpty()) << "tools/setup installs e2fsprogs";
    EXPECT_TRUE(QDir().mkpath(mountPoint)) << Str(mountPoint);
    QFile f(image);
    const bool made = f.open(QIODevice::WriteOnly) && f.resize(8 << 20);
    f.close();
    EXPECT_TRUE(made) << Str(image);
    if (mkfs.isEmpty() || !made)
        return false;
    const int rc = QProcess::execute(
        mkfs, {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-L"), label, image});
    EXPECT_EQ(rc, 0) << "mkfs.ext4 " << Str(image);
    return rc == 0
        && QProcess::execute(QStringLiteral("mount"),
                             {QStringLiteral("-o"), QStringLiteral("loop"), image, mountPoint})
        == 0;
}

} // namespace qv::test
