#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace qv {

namespace {

const TMountSources DefaultSources;

QMutex GMutex;
TMountSources GSources;

// The system's table, kept open: the kernel flags the descriptor when the table changes.
struct TTableCache
{
    int Fd = -1;
    bool Valid = false;
    QList<TMountEntry> Table;
} GCache;

void ResetCache()
{
    if (GCache.Fd >= 0)
        ::close(GCache.Fd);
    GCache = TTableCache();
}

bool IsOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

// The kernel writes blanks, tabs, newlines and backslashes of names as octal escapes.
QString UnescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1])
            && IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
            out.append(char(field.mid(i + 1, 3).toInt(nullptr, 8)));
            i += 3;
            continue;
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

bool ReadAllFrom(int fd, QByteArray& text)
{
    text.clear();
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return false;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        text.append(buf, n);
    }
}

// udev encodes bytes of a label that are unsafe in a file name as "\\xHH".
QString DecodeUdevName(const QString& name)
{
    const QByteArray raw = QFile::encodeName(name);
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x'
            && std::isxdigit(uchar(raw[i + 2])) && std::isxdigit(uchar(raw[i + 3]))) {
            out.append(char(raw.mid(i + 2, 2).toInt(nullptr, 16)));
            i += 3;
            continue;
        }
        out.append(raw[i]);
    }
    return QString::fromUtf8(out);
}

QString ReadSysValue(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.read(256)).trimmed();
}

TBlockDeviceInfo DeviceInfoAt(const QString& sysDir, int depth)
{
    TBlockDeviceInfo info;
    const QString real = QFileInfo(sysDir).canonicalFilePath();
    if (real.isEmpty())
        return info;
    info.Exists = true;
    static const QRegularExpression usbNode(QStringLiteral("/usb\\d+/"));
    info.Usb = usbNode.match(real).hasMatch();
    // A partition has no flag of its own: its disk is the folder above it.
    QString disk = real;
    if (QFileInfo::exists(real + QStringLiteral("/partition")))
        disk = QFileInfo(real).path();
    info.Removable = ReadSysValue(disk + QStringLiteral("/removable")) == u"1";
    info.Optical = QFileInfo(disk).fileName().startsWith(u"sr");
    if (depth < 4) {
        const QDir slaves(real + QStringLiteral("/slaves"));
        const QStringList below
            = slaves.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : below) {
            const TBlockDeviceInfo s = DeviceInfoAt(slaves.filePath(name), depth + 1);
            info.Removable = info.Removable || s.Removable;
            info.Usb = info.Usb || s.Usb;
            info.Optical = info.Optical || s.Optical;
        }
    }
    return info;
}

} // namespace

TMountSources MountSources()
{
    QMutexLocker lock(&GMutex);
    return GSources;
}

void SetMountSources(const TMountSources& sources)
{
    QMutexLocker lock(&GMutex);
    GSources = sources;
    ResetCache();
}

QList<TMountEntry> ParseMountInfo(const QByteArray& text)
{
    // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
    QList<TMountEntry> list;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype sep = fields.indexOf("-");
        if (sep < 6 || sep + 2 >= fields.size())
            continue;
        TMountEntry e;
        bool okId = false;
        bool okParent = false;
        e.Id = fields[0].toInt(&okId);
        e.ParentId = fields[1].toInt(&okParent);
        const QList<QByteArray> dev = fields[2].split(':');
        bool okMajor = false;
        bool okMinor = false;
        if (dev.size() == 2) {
            e.Major = dev[0].toUInt(&okMajor);
            e.Minor = dev[1].toUInt(&okMinor);
        }
        if (!okId || !okParent || !okMajor || !okMinor)
            continue;
        e.Root = UnescapeMountField(fields[3]);
        e.MountPoint = UnescapeMountField(fields[4]);
        e.FsType = UnescapeMountField(fields[sep + 1]);
        e.Source = UnescapeMountField(fields[sep + 2]);
        if (!e.MountPoint.startsWith(u'/'))
            continue;
        list.append(e);
    }
    return list;
}

bool ReadMountTable(QList<TMountEntry>& table)
{
    QMutexLocker lock(&GMutex);
    const QString name = GSources.MountInfo;
    if (name != DefaultSources.MountInfo) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly)) {
            table.clear();
            return false;
        }
        table = ParseMountInfo(f.readAll());
        return true;
    }
    if (GCache.Fd < 0) {
        GCache.Fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
        GCache.Valid = false;
    }
    if (GCache.Fd < 0) {
        table.clear();
        return false;
    }
    if (GCache.Valid) {
        pollfd p {GCache.Fd, POLLPRI, 0};
        if (::poll(&p, 1, 0) != 0)
            GCache.Valid = false;
    }
    if (!GCache.Valid) {
        QByteArray text;
        if (!ReadAllFrom(GCache.Fd, text)) {
            ResetCache();
            table.clear();
            return false;
        }
        GCache.Table = ParseMountInfo(text);
        GCache.Valid = true;
    }
    table = GCache.Table;
    return true;
}

QString MountLookupPath(const QString& path)
{
    if (!path.startsWith(u'/'))
        return QString();
    const QString clean = QDir::cleanPath(path);
    // The links of the part that exists decide where the path really lies.
    QString head = clean;
    QString tail;
    while (!QFileInfo::exists(head)) {
        const qsizetype p = head.lastIndexOf(u'/');
        if (p <= 0) {
            head = QStringLiteral("/");
            tail = clean.mid(1);
            break;
        }
        tail = tail.isEmpty() ? head.mid(p + 1) : head.mid(p + 1) + u'/' + tail;
        head = head.left(p);
    }
    QString real = QFileInfo(head).canonicalFilePath();
    if (real.isEmpty())
        real = head;
    if (tail.isEmpty())
        return real;
    return real == u"/" ? real + tail : real + u'/' + tail;
}

bool IsPathAtOrBelow(const QString& dir, const QString& path)
{
    if (dir == u"/")
        return path.startsWith(u'/');
    return path == dir
        || (path.startsWith(dir) && path.size() > dir.size() && path[dir.size()] == u'/');
}

int FindMount(const QList<TMountEntry>& table, const QString& path)
{
    int best = -1;
    for (int i = 0; i < table.size(); ++i) {
        const QString& mp = table[i].MountPoint;
        if (IsPathAtOrBelow(mp, path) && (best < 0 || mp.size() >= table[best].MountPoint.size()))
            best = i;
    }
    return best;
}

QString MountDeviceName(const TMountEntry& mount)
{
    const TMountSources src = MountSources();
    if (mount.Major != 0) {
        const QString link = src.SysDevBlock + u'/' + QString::number(mount.Major) + u':'
            + QString::number(mount.Minor);
        const QString real = QFileInfo(link).canonicalFilePath();
        if (!real.isEmpty())
            return QFileInfo(real).fileName();
    }
    // btrfs reports a device number of its own; the source names the device.
    if (!mount.Source.startsWith(QStringLiteral("/dev/")))
        return QString();
    QString dev = QFileInfo(mount.Source).canonicalFilePath();
    if (dev.isEmpty())
        dev = mount.Source;
    return QFileInfo(dev).fileName();
}

TBlockDeviceInfo BlockDeviceInfo(const QString& deviceName)
{
    if (deviceName.isEmpty() || deviceName.contains(u'/'))
        return TBlockDeviceInfo();
    return DeviceInfoAt(MountSources().SysClassBlock + u'/' + deviceName, 0);
}

QList<TVolumeLabel> ReadVolumeLabels()
{
    QList<TVolumeLabel> list;
    const QDir dir(MountSources().ByLabelDir);
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : entries) {
        if (!fi.isSymLink())
            continue;
        const QString target = QFileInfo(fi.symLinkTarget()).fileName();
        if (!target.isEmpty())
            list.append({DecodeUdevName(fi.fileName()), target});
    }
    return list;
}

QString MountVolumeLabel(const TMountEntry& mount, const QList<TVolumeLabel>& labels)
{
    const QString dev = MountDeviceName(mount);
    if (dev.isEmpty())
        return QString();
    for (const TVolumeLabel& l : labels) {
        if (l.Device == dev)
            return l.Label;
    }
    return QString();
}

bool IsNetworkFsType(const QString& fsType)
{
    static const QStringList types
        = {QStringLiteral("cifs"),           QStringLiteral("smb3"),
           QStringLiteral("smbfs"),          QStringLiteral("nfs"),
           QStringLiteral("nfs4"),           QStringLiteral("fuse.sshfs"),
           QStringLiteral("fuse.gvfsd-fuse")};
    return types.contains(fsType);
}

} // namespace qv
