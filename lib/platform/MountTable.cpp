/*
 * Reads the kernel's mount table, finds the mount and block device behind a path, and collects
 * volume labels and UUIDs from udev's links, blkid or an ext superblock. A caller normalises a
 * path with MountLookupPath, picks an entry of ReadMountTable's list with FindMount, and gives
 * that entry to MountDeviceName for the name under which sysfs facts and labels are found. GMutex
 * guards the sources and the cached table; it is not recursive, so code that holds it must not
 * call MountSources or anything that does. A change of sources discards the cache.
 */
#include "platform/MountTable.h"

#include "platform/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// Tells the system's table from a redirected one: ReadMountTable uses GCache only while
// GSources.MountInfo equals the name in here.
const TMountSources DefaultSources;

QMutex GMutex;
TMountSources GSources;

// The system's table, kept open: the kernel flags the descriptor when the table changes.
struct TTableCache
{
    int Fd = -1;
    // Cleared to force a re-read through the same descriptor; Table may be handed out only while
    // this is set.
    bool Valid = false;
    QList<TMountEntry> Table;
    // What blkid said of the devices of this table, by device name (an empty Device: nothing
    // found); asked again once the table changes, as a medium is swapped only by unmounting it.
    QMap<QString, TVolumeLabel> Probed;
    // Rises with each re-read and each reset, so that answers gathered without the lock can be
    // matched to the table they were gathered for.
    quint64 Generation = 0;
} GCache;

// The caller holds GMutex.
void ResetCache()
{
    if (GCache.Fd >= 0)
        ::close(GCache.Fd);
    // The counter outlives the reset: if it began at 0 again, a probe started before the reset
    // could match a later table by number.
    const quint64 generation = GCache.Generation;
    GCache = TTableCache();
    GCache.Generation = generation + 1;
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
            // Three octal digits make one byte: "\040" gives 4 * 8 = 32, a blank. Together with
            // the loop's own step, i then moves past all four characters.
            out.append(char(field.mid(i + 1, 3).toInt(nullptr, 8)));
            i += 3;
            continue;
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

// Rewinds first, because the kept descriptor stands at the end after the previous read. On failure
// text may hold part of a table, so the caller must not parse it.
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
    // Decoding works on bytes, as one character may be spread over several escapes: "\xc3\xa4"
    // becomes two bytes that only together are the UTF-8 form of "ä".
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

// A missing or unreadable file gives an empty string, which DeviceInfoAt counts as "not
// removable".
QString ReadSysValue(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.read(256)).trimmed();
}

// Collects the facts of one device and, through its "slaves" folder, of the devices it is built
// on; each flag is set when the device or one below it has it. An encrypted volume on a USB stick
// is therefore reported as USB, though its own sysfs path is a virtual one.
TBlockDeviceInfo DeviceInfoAt(const QString& sysDir, int depth)
{
    TBlockDeviceInfo info;
    const QString real = QFileInfo(sysDir).canonicalFilePath();
    if (real.isEmpty())
        return info;
    info.Exists = true;
    // Matched against the resolved path, which names the USB bus the device hangs on, as in
    // "/usb1/"; the link in the class folder does not show it.
    static const QRegularExpression usbNode(QStringLiteral("/usb\\d+/"));
    info.Usb = usbNode.match(real).hasMatch();
    // A partition has no flag of its own: its disk is the folder above it.
    QString disk = real;
    if (QFileInfo::exists(real + QStringLiteral("/partition")))
        disk = QFileInfo(real).path();
    info.Removable = ReadSysValue(disk + QStringLiteral("/removable")) == u"1";
    info.Optical = QFileInfo(disk).fileName().startsWith(u"sr");
    // Bounds the recursion: the device asked about has depth 0, and the last level looked at is 4.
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
    // Done under the same lock as the assignment, so that no reader gets the old table for the new
    // sources.
    ResetCache();
}

QList<TMountEntry> ParseMountInfo(const QByteArray& text)
{
    // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
    QList<TMountEntry> list;
    for (const QByteArray& line : text.split('\n')) {
        // Fields are split before they are unescaped; the other way round, a blank in a mount
        // point would shift all later fields.
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype sep = fields.indexOf("-");
        // Six fixed fields come first, then any number of optional ones, then "-". In the line
        // above "-" has index 7, so type and source are fields 8 and 9. Without optional fields
        // the index is 6, the smallest accepted. The empty piece after the last newline has no "-"
        // and drops out here.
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

// Holds GMutex throughout, and table receives a list of its own, so callers may keep it after the
// cache changes. On failure table is left empty.
bool ReadMountTable(QList<TMountEntry>& table)
{
    QMutexLocker lock(&GMutex);
    const QString name = GSources.MountInfo;
    // A redirected table is read anew on each call: a regular file does not signal changes through
    // poll as the kernel's table does.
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
        // With a timeout of 0 this only asks. A flagged change gives 1 and an error −1; both lead
        // to a re-read, so a failing poll costs time but never leaves a stale table.
        if (::poll(&p, 1, 0) != 0)
            GCache.Valid = false;
    }
    if (!GCache.Valid) {
        QByteArray text;
        if (!ReadAllFrom(GCache.Fd, text)) {
            // Closes the descriptor, so the next call opens the table afresh instead of failing on
            // the same one again.
            ResetCache();
            table.clear();
            return false;
        }
        GCache.Table = ParseMountInfo(text);
        GCache.Probed.clear();
        ++GCache.Generation;
        GCache.Valid = true;
    }
    table = GCache.Table;
    return true;
}

// Walks up from the full path to the deepest entry that exists, resolves that, and appends the
// rest unchanged. If "/mnt/link" points to "/data" and has no "a" in it, "/mnt/link/a/b" leaves
// the tail "a/b" and gives "/data/a/b".
QString MountLookupPath(const QString& path)
{
    if (!path.startsWith(u'/'))
        return QString();
    const QString clean = QDir::cleanPath(path);
    // The links of the part that exists decide where the path really lies.
    QString head = clean;
    QString tail;
    // QFileInfo::exists follows links, so a dangling link counts as missing and goes into the tail
    // unresolved.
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
    // The entry can vanish between the two checks; the unresolved path is then the best answer.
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
    // The character after the prefix must be a slash: "/mnt/usb2" starts with "/mnt/usb" but does
    // not lie below it.
    return path == dir
        || (path.startsWith(dir) && path.size() > dir.size() && path[dir.size()] == u'/');
}

int FindMount(const QList<TMountEntry>& table, const QString& path)
{
    int best = -1;
    for (int i = 0; i < table.size(); ++i) {
        const QString& mp = table[i].MountPoint;
        // The comparison is >= rather than >, so that of two mounts on one point the later entry
        // wins, which is the one that is visible.
        if (IsPathAtOrBelow(mp, path) && (best < 0 || mp.size() >= table[best].MountPoint.size()))
            best = i;
    }
    return best;
}

// Takes GMutex through MountSources, so it must not be called with the lock held.
QString MountDeviceName(const TMountEntry& mount)
{
    const TMountSources src = MountSources();
    if (mount.Major != 0) {
        // For 8:17 this is the link "8:17" in SysDevBlock, whose resolved path ends in the kernel
        // name, such as "sdb1".
        const QString link = src.SysDevBlock + u'/' + QString::number(mount.Major) + u':'
            + QString::number(mount.Minor);
        const QString real = QFileInfo(link).canonicalFilePath();
        if (!real.isEmpty())
            return QFileInfo(real).fileName();
    }
    // btrfs reports a device number of its own; the source names the device.
    if (!mount.Source.startsWith(QStringLiteral("/dev/")))
        return QString();
    // Names such as "/dev/mapper/home" are links to the kernel's node, such as "/dev/dm-0"; sysfs
    // and the label lists know only the latter.
    QString dev = QFileInfo(mount.Source).canonicalFilePath();
    if (dev.isEmpty())
        dev = mount.Source;
    return QFileInfo(dev).fileName();
}

TBlockDeviceInfo BlockDeviceInfo(const QString& deviceName)
{
    // The name becomes one path component below SysClassBlock; a slash would lead to some other
    // folder.
    if (deviceName.isEmpty() || deviceName.contains(u'/'))
        return TBlockDeviceInfo();
    return DeviceInfoAt(MountSources().SysClassBlock + u'/' + deviceName, 0);
}

namespace {

// Device name → link name of every link in Dir.
QMap<QString, QString> LinksByDevice(const QString& dirName)
{
    QMap<QString, QString> links;
    const QDir dir(dirName);
    // Sorted by name, so when several links point to one device the same one is chosen on each
    // call, namely the first.
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& fi : entries) {
        if (!fi.isSymLink())
            continue;
        const QString target = QFileInfo(fi.symLinkTarget()).fileName();
        if (!target.isEmpty() && !links.contains(target))
            links.insert(target, DecodeUdevName(fi.fileName()));
    }
    return links;
}

bool IsBlockDevice(const QString& node)
{
    struct stat st;
    return ::stat(QFile::encodeName(node).constData(), &st) == 0 && S_ISBLK(st.st_mode);
}

} // namespace

// Accepts image files as well, unlike ProbeVolume. Device is filled in only on success, which is
// how ReadVolumeLabels tells an answer from a failure.
bool ReadExtSuperblock(const QString& node, TVolumeLabel& volume)
{
    volume = TVolumeLabel();
    // The superblock: 1024 bytes from offset 1024, little endian.
    constexpr off_t superblockOffset = 1024;
    constexpr int magicAt = 0x38;
    constexpr int incompatAt = 0x60;
    constexpr int uuidAt = 0x68;
    constexpr int labelAt = 0x78;
    constexpr int labelSize = 16;
    constexpr quint32 journalDevice = 0x0008; // an external journal holds no files
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    unsigned char sb[1024];
    ssize_t got = -1;
    do {
        got = ::pread(fd, sb, sizeof(sb), superblockOffset);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    // A file or device shorter than 2048 bytes ends inside the superblock and is refused, so the
    // offsets below stay within what was read.
    if (got != ssize_t(sizeof(sb)))
        return false;
    // Built byte by byte, so the result does not depend on the machine's byte order: the magic is
    // stored as 0x53, 0xEF and reads as 0xEF53.
    const auto le16 = [&](int at) { return quint32(sb[at]) | (quint32(sb[at + 1]) << 8); };
    const auto le32 = [&](int at) { return le16(at) | (le16(at + 2) << 16); };
    if (le16(magicAt) != 0xEF53 || (le32(incompatAt) & journalDevice) != 0)
        return false;
    int n = 0;
    // A label that fills all 16 bytes has no terminating zero, so the length is bounded here.
    while (n < labelSize && sb[labelAt + n] != 0)
        ++n;
    volume.Label = QString::fromUtf8(reinterpret_cast<const char*>(sb + labelAt), n);
    const QByteArray uuid = QByteArray(reinterpret_cast<const char*>(sb + uuidAt), 16);
    // A UUID of nothing but zero bytes means that none was set; Uuid then stays empty.
    if (uuid.count('\0') != uuid.size()) {
        const QByteArray hex = uuid.toHex();
        // The 32 hex digits are grouped 8-4-4-4-12, the form in which udev names its links, so
        // values from either way compare equal.
        volume.Uuid = QString::fromLatin1(hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4)
                                          + '-' + hex.mid(16, 4) + '-' + hex.mid(20));
    }
    volume.Device = QFileInfo(node).fileName();
    return true;
}

// Volume is blanked first and stays blank on failure; a set Device marks success. Takes GMutex
// through MountSources and may wait long for a slow device, so it must be called without the lock.
bool ProbeVolume(const QString& node, TVolumeLabel& volume)
{
    volume = TVolumeLabel();
    if (!IsBlockDevice(node))
        return false;
    // blkid lives in the folders of the system programs, which an ordinary user's PATH may lack.
    QString blkid;
    const QString given = MountSources().Blkid;
    const QStringList candidates = given.isEmpty()
        ? QStringList {QStringLiteral("blkid"), QStringLiteral("/usr/sbin/blkid"),
                       QStringLiteral("/sbin/blkid")}
        : QStringList {given};
    for (const QString& name : candidates) {
        if (FindProgram(name, QString(), blkid) == 0)
            break;
    }
    // A minimal system without util-linux: the ext file systems are read directly.
    if (blkid.isEmpty())
        return ReadExtSuperblock(node, volume);
    TChildProcess child;
    if (!child.CapturePipe(false))
        return false;
    // The cache file could describe a medium that was in the drive before; only the device
    // itself answers.
    if (child.Start({blkid, QStringLiteral("-c"), QStringLiteral("/dev/null"), QStringLiteral("-o"),
                     QStringLiteral("udev"), QStringLiteral("-s"), QStringLiteral("LABEL"),
                     QStringLiteral("-s"), QStringLiteral("UUID"), node},
                    QString())
        != 0)
        return false;
    // A device that does not answer (a drive without a medium that keeps trying) is given up.
    if (!child.WaitForEnd(20000)) {
        child.Kill();
        child.WaitForEnd(-1);
        return false;
    }
    const QByteArray out = child.TakeOutput();
    // blkid also ends with a nonzero status when it finds nothing on the device.
    if (child.ExitCode() != 0)
        return false;
    for (const QByteArray& line : out.split('\n')) {
        // The first "=" divides key and value.
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        // The encoded values hold every byte, written as udev writes the names of its links.
        const QByteArray key = line.left(eq);
        const QString value = DecodeUdevName(QFile::decodeName(line.mid(eq + 1)));
        if (key == "ID_FS_LABEL_ENC")
            volume.Label = value;
        else if (key == "ID_FS_UUID_ENC")
            volume.Uuid = value;
    }
    volume.Device = QFileInfo(node).fileName();
    return true;
}

// Merges three sources by device name: label links, UUID links, and probes of mounted devices that
// have neither. A link therefore takes precedence over a probe, and each device appears once.
QList<TVolumeLabel> ReadVolumeLabels()
{
    const TMountSources src = MountSources();
    const QMap<QString, QString> labels = LinksByDevice(src.ByLabelDir);
    const QMap<QString, QString> uuids = LinksByDevice(src.ByUuidDir);
    QMap<QString, TVolumeLabel> byDevice;
    for (auto it = labels.begin(); it != labels.end(); ++it)
        byDevice[it.key()] = {it.value(), it.key(), uuids.value(it.key())};
    // Adds the volumes without a label link; the others got their UUID in the loop above.
    for (auto it = uuids.begin(); it != uuids.end(); ++it) {
        if (!byDevice.contains(it.key()))
            byDevice[it.key()] = {QString(), it.key(), it.value()};
    }

    // Mounted devices without any link: udev does not run here, or has not seen them.
    QList<TMountEntry> table;
    if (!ReadMountTable(table))
        return byDevice.values();
    QMap<QString, TVolumeLabel> probed;
    quint64 generation = 0;
    bool cached = false;
    {
        // Takes a snapshot and lets go of the lock, because the calls below lock GMutex themselves
        // and a probe can be slow.
        QMutexLocker lock(&GMutex);
        cached = GSources.MountInfo == DefaultSources.MountInfo && GCache.Valid;
        if (cached)
            probed = GCache.Probed;
        generation = GCache.Generation;
    }
    bool asked = false;
    for (const TMountEntry& m : table) {
        const QString dev = MountDeviceName(m);
        if (dev.isEmpty() || byDevice.contains(dev))
            continue;
        // A failed probe is stored too, with an empty Device, so a device that does not answer is
        // not asked again for each mount or on each call.
        if (!probed.contains(dev)) {
            TVolumeLabel v;
            ProbeVolume(src.DevDir + u'/' + dev, v);
            probed.insert(dev, v);
            asked = true;
        }
        if (!probed[dev].Device.isEmpty())
            byDevice.insert(dev, probed[dev]);
    }
    if (asked && cached) {
        QMutexLocker lock(&GMutex);
        // Kept only for the table the answers belong to.
        if (GCache.Valid && GCache.Generation == generation)
            GCache.Probed.insert(probed);
    }
    return byDevice.values();
}

namespace {

// The pointer leads into labels and is valid only as long as that list exists unchanged.
const TVolumeLabel* VolumeOfMount(const TMountEntry& mount, const QList<TVolumeLabel>& labels)
{
    const QString dev = MountDeviceName(mount);
    if (dev.isEmpty())
        return nullptr;
    const auto it = std::find_if(labels.begin(), labels.end(),
                                 [&](const TVolumeLabel& l) { return l.Device == dev; });
    return it == labels.end() ? nullptr : &*it;
}

} // namespace

QString MountVolumeLabel(const TMountEntry& mount, const QList<TVolumeLabel>& labels)
{
    const TVolumeLabel* v = VolumeOfMount(mount, labels);
    return v ? v->Label : QString();
}

QString MountVolumeUuid(const TMountEntry& mount, const QList<TVolumeLabel>& labels)
{
    const TVolumeLabel* v = VolumeOfMount(mount, labels);
    return v ? v->Uuid : QString();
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
