/*
 * Translates between the ways a backup place can be written and the path that reaches it now. Most
 * functions that take a path first go through ResolveVolumePath, whose result 0, 1 or 2 decides
 * whether they go on with the given path, the resolved one, or give up. From there GetPathKind
 * separates local, removable, network and missing places, and ReconnectNetPath gets one try before
 * a place counts as missing. A second group builds the folder names below a destination and reads
 * them back, so DriveDirName and DriveLetterFromId must keep to the same naming scheme. Apart from
 * the settings and the interface language, nothing is remembered between calls.
 */
#include "base/DestUtils.h"

#include "base/ExtSysUtils.h"
#include "base/LangUtils.h"
#include "base/NumberUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/StringUtils.h"
#include "base/WinDevUtils.h"
#include "base/WinNet.h"
#include "base/WinUtils.h"
#include "platform/Gettext.h"
#include "platform/MountTable.h"
#include "platform/NetShares.h"
#include "platform/PlatformDefs.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

namespace qv {

namespace {

// One character opens the label, closes it and, as the first character of a path, marks the whole
// path as a volume-label path.
const QChar VolumeQuote = u':';

bool IsNetworkPath(const QString& path)
{
    // The length test comes first so that path[2] exists; a delimiter at that place means no
    // server name follows the prefix.
    return path.size() > 2 && path.startsWith(UncPrefix) && path[2] != PathDelim;
}

// The label of a volume-label path; Rest gets what follows it.
QString SplitVolumeLabel(const QString& path, QString& rest)
{
    // The reader works on the copy in rest and leaves there what follows the label, so path itself
    // stays whole for the caller.
    rest = path;
    return ReadNextQuotedField(rest, PathDelim, VolumeQuote);
}

// ":label:/rest"; a ":" of the label is doubled so that the label reads back whole.
QString VolumeLabelPath(const QString& label, const QString& rest)
{
    QString quoted = label;
    // A label "a:b" with the rest "dir" becomes ":a::b:/dir"; without the doubling the label would
    // end after "a".
    quoted.replace(VolumeQuote, QStringLiteral("::"));
    return VolumeQuote + quoted + VolumeQuote + PathDelim + rest;
}

QString SizesText(const QString& root)
{
    return QStringLiteral(" (") + SizeToStr(PathDiskFree(root), false) + _(" free of ")
        + SizeToStr(PathDiskSize(root), false) + u')';
}

// The folder of a share that GVfs mounted: "server/share" of its name.
bool GvfsShareDirName(const QString& drive, QString& name)
{
    // Both sides go through MountLookupPath so that they can be compared as text. Only a direct
    // child of the GVfs root counts; a folder deeper inside a share fails here, and name is then
    // left untouched.
    const QString lookup = MountLookupPath(drive);
    const QString root = MountLookupPath(TGioNetShares::DefaultGvfsRoot());
    if (lookup.isEmpty() || GetParentDir(lookup) != root)
        return false;
    TGvfsShare share;
    if (!ParseGvfsShareName(ExtractLastDir(lookup), share))
        return false;
    name = share.Server + PathDelim + share.Share;
    return true;
}

} // namespace

int ResolveVolumePath(QString& path, QString& volume, bool prompt)
{
    // volume is emptied on every call, but path is written only on the way to result 1. Callers
    // may therefore go on using their original text after 0 or 2.
    volume.clear();
    if (path.isEmpty())
        return 2;
    if (!path.startsWith(VolumeQuote))
        return 0;
    QString rest;
    const QString label = SplitVolumeLabel(path, rest);
    // The first search is silent. With prompt set, each "retry" of the user leads to one more
    // search, and the loop ends when the volume turns up or the user declines.
    QString drive = FindDriveByLabel(label, 0);
    if (drive.isEmpty() && prompt) {
        const QString msg
            = SafeFormat(_("Volume %s not found!\r\nPlease insert medium!"), {u'"' + label + u'"'});
        while (drive.isEmpty() && RetryDialog(msg))
            drive = FindDriveByLabel(label, 0);
    }
    if (drive.isEmpty())
        return 2;
    // No delimiter is added here: rest comes without a leading one, so the drive text has to end
    // in its own.
    path = drive + rest;
    volume = label;
    return 1;
}

bool SplitVolumePath(const QString& path, QString& label, QString& rest)
{
    label.clear();
    rest.clear();
    if (!path.startsWith(VolumeQuote))
        return false;
    label = SplitVolumeLabel(path, rest);
    return true;
}

QString ResolvedVolumePath(const QString& path, bool prompt)
{
    QString p = path;
    QString volume;
    // Works on a copy, because results 0 and 2 must both hand back the text as it was given.
    return ResolveVolumePath(p, volume, prompt) == 1 ? p : path;
}

bool VolumePathAvailable(const QString& path)
{
    QString p = path;
    QString volume;
    return ResolveVolumePath(p, volume, false) != 2;
}

QString PathWithVolumeLabel(const QString& path, const QString& label)
{
    // The reverse of ResolveVolumePath. If the drive is "/media/usb/" and the label "Data",
    // "/media/usb/a/b" becomes ":Data:/a/b".
    if (label.isEmpty() || !IsLocalDrivePath(path))
        return path;
    QString drive;
    QString rest;
    SplitDrivePath(path, drive, rest);
    return VolumeLabelPath(label, rest);
}

QString ToggleVolumePath(const QString& path)
{
    QString p = path;
    QString volume;
    // The result picks the direction: 1 means the path had a label and is now resolved, 0 means it
    // had none and gets one below. An empty path gives 2 as well and so returns empty without the
    // error box.
    switch (ResolveVolumePath(p, volume, true)) {
    case 1:
        return p;
    case 2:
        return QString();
    default:
        break;
    }
    QString label;
    // The label is tested for being empty here because PathWithVolumeLabel would return the path
    // unchanged, and the user would see no reason why nothing happened.
    if (IsLocalDrivePath(path) && GetDriveLabel(path, label) && !label.isEmpty())
        return PathWithVolumeLabel(path, label);
    ErrorDialogAt(MousePos(), _("No volume name available for ") + ExtractFileDrive(path),
                  dmActiveForm);
    return QString();
}

bool CheckPathAvailable(const QString& path)
{
    if (GetPathKind(path) != pkNotAvailable)
        return true;
    // A successful reconnection is not enough by itself; the kind is asked again to see that the
    // path can now be reached.
    return ReconnectNetPath(path) && GetPathKind(path) != pkNotAvailable;
}

QString SizeToStr(qint64 size, bool wholeRound)
{
    return FormatByteSize(size, ProgramSettings.LogSettings.DecimalSizes, wholeRound, QChar());
}

QString DestModeText(int mode, qint64 splitSize)
{
    QString sub;
    // The bounds are open on both sides: a mode below 0 yields just "Separate files", one above 7
    // just "Zip archive(s)", each without a detail.
    if (mode <= 3) {
        switch (mode) {
        case 0:
            sub = _("Separate directories for drives");
            break;
        case 1:
            sub = _("Full original directory structure");
            break;
        case 2:
            sub = _("One directory without full path");
            break;
        case 3:
            sub = _("Separated by root directory");
            break;
        default:
            break;
        }
        const QString head = _("Separate files");
        return sub.isEmpty() ? head : head + QStringLiteral(" - ") + sub;
    }
    switch (mode) {
    case 4:
        sub = _("All files into one zip archive");
        break;
    case 5:
        sub = _("Separated by root directory");
        break;
    case 6:
        sub = _("Separated by drive and subdirectory");
        break;
    case 7:
        sub = _("Separated by subdirectory");
        break;
    default:
        break;
    }
    QString s = _("Zip archive(s)");
    if (!sub.isEmpty())
        s += QStringLiteral(" - ") + sub;
    // The limit is shown for zip modes only, since the separate-file modes have returned already;
    // 0 or less means no splitting and adds nothing.
    if (splitSize > 0)
        s += QStringLiteral(" (<= ") + SizeToStr(splitSize, true) + u')';
    return s;
}

QString GetDefaultDriveId()
{
    // Both texts hold a "?", which DriveLetterFromId needs to read the drive name back.
    return CurrentLangCode == u"de" ? QStringLiteral("Lw?") : QStringLiteral("Drv?");
}

QString DriveDirName(const QString& driveId, const QString& drive)
{
    // The order matters: network paths are picked out by their prefix before the test for a
    // leading delimiter, and a GVfs share before it would be named like an ordinary mount.
    if (IsNetworkPath(drive))
        return AddTrailingDelimiter(drive.mid(UncPrefix.size()));
    if (!drive.startsWith(PathDelim))
        return AddTrailingDelimiter(drive);
    QString share;
    if (GvfsShareDirName(drive, share))
        return share + PathDelim;
    const QString name = DriveName(drive);
    QString dir = driveId;
    // For a drive named "usb", both "Drv?" and "Drv" give "Drvusb/". Every "?" is replaced, so
    // "?-?" gives "usb-usb/".
    if (dir.contains(u'?'))
        dir.replace(u'?', name);
    else
        dir += name;
    return dir + PathDelim;
}

QString DriveLetterFromId(const QString& dirName, const QString& driveId)
{
    if (!driveId.contains(u'?'))
        return QString();
    // Every "?" stands for the same name.
    const QStringList parts = driveId.split(u'?');
    // "Drv?" splits into "Drv" and "" and gives "^Drv(.+)$", so "Drvusb" yields "usb", while "Drv"
    // alone does not match. The fixed parts are escaped because an identifier may hold characters
    // with a meaning in patterns.
    QString pattern = u'^' + QRegularExpression::escape(parts[0]) + QStringLiteral("(.+)");
    for (qsizetype i = 1; i < parts.size(); ++i) {
        // The first gap is the capturing group itself; each later gap must repeat its text, so
        // "a?b?" becomes "^a(.+)b\1$".
        if (i > 1)
            pattern += QStringLiteral("\\1");
        pattern += QRegularExpression::escape(parts[i]);
    }
    pattern += u'$';
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
    // DriveDirName ends its names with a delimiter, which has to go before the match against "$".
    const QRegularExpressionMatch m = re.match(WithoutTrailingDelimiter(dirName));
    return m.hasMatch() ? m.captured(1) : QString();
}

QString GetDestDir(int mode, const QString& driveId, const QString& dest, const QString& sourceDir)
{
    QString drive;
    QString rel;
    if (!SplitDrivePath(sourceDir, drive, rel))
        rel = sourceDir;
    const QString base = AddTrailingDelimiter(dest);
    // With the rest "docs/work", a drive named "usb", the identifier "Drv?" and the destination
    // "/bak", mode 2 gives "/bak/", mode 3 "/bak/work", modes 1 and 7 "/bak/docs/work", and the
    // others "/bak/Drvusb/docs/work".
    switch (mode) {
    case 2:
        return base;
    case 3:
        return base + ExtractLastDir(rel);
    case 1:
    case 7:
        return base + rel;
    default:
        return base + DriveDirName(driveId, drive) + rel;
    }
}

QString ReplaceDriveByMap(const QString& path, const QString& map)
{
    // The first "=" separates, so a replacement may contain further ones but a drive may not.
    const qsizetype eq = map.indexOf(u'=');
    if (eq < 0)
        return path;
    const QString key = WithoutTrailingDelimiter(map.left(eq));
    const QString replacement = WithoutTrailingDelimiter(map.mid(eq + 1));
    if (key.isEmpty() || replacement.isEmpty() || !IsPathAtOrBelow(key, path))
        return path;
    // The key must be the drive of Path, not merely a folder above it: a snapshot of one
    // volume holds nothing of the volumes mounted inside it.
    const QString keyDrive = IsNetworkPath(key) ? key : MountLookupPath(key);
    if (ExtractFileDrive(path) != keyDrive)
        return path;
    // The root key is itself the delimiter, so one character is cut; any other key goes together
    // with the delimiter after it. With "/data=/snap", "/data/a/b" loses six characters and
    // becomes "/snap/a/b". For "/data" alone the cut lies past the end and rest is empty.
    const QString rest = key == PathDelimStr ? path.mid(1) : path.mid(key.size() + 1);
    if (rest.isEmpty())
        return path.endsWith(PathDelim) ? AddTrailingDelimiter(replacement) : replacement;
    return AddPath(replacement, rest);
}

TFileSystem GetFileSystem(const QString& path)
{
    QString p = path;
    if (p.startsWith(VolumeQuote)) {
        QString rest;
        // Only the drive is kept, as the file system belongs to the volume. The user is not asked
        // for a medium; an unmounted label leaves p empty and ends in fsNotAvail.
        p = FindDriveByLabel(SplitVolumeLabel(p, rest), 0);
    }
    if (p.isEmpty())
        return fsNotAvail;
    switch (GetPathKind(p)) {
    case pkNetwork:
        return fsRemote;
    case pkNotAvailable:
        return fsNotAvail;
    default:
        break;
    }
    const QString name = GetVolumeFileSystem(p).trimmed();
    struct TName
    {
        const char16_t* Name;
        TFileSystem Fs;
    };
    static constexpr TName names[] = {
        {u"NTFS", fsNtfs},
        {u"exFAT", fsExtFat},
        {u"CryptomatorFS", fsCryptomat},
        {u"ext4", fsExt4},
        {u"ReFS", fsReFS},
        {u"BTRFS", fsBTRFS},
        {u"LTFS", fsLtfs},
        // The native file systems of this system keep owners, permissions, exact times and
        // large files as ext4 does; none of them is FAT.
        {u"ext2", fsExt4},
        {u"ext3", fsExt4},
        {u"xfs", fsExt4},
        {u"f2fs", fsExt4},
        {u"zfs", fsExt4},
        {u"jfs", fsExt4},
        {u"reiserfs", fsExt4},
        {u"bcachefs", fsExt4},
        {u"nilfs2", fsExt4},
        {u"tmpfs", fsExt4},
        {u"ramfs", fsExt4},
    };
    if (name.isEmpty())
        return fsLtfs;
    // Case is ignored in the comparison. A name that the table lacks, such as "vfat", falls
    // through to fsFat.
    for (const TName& n : names) {
        if (name.compare(QString::fromUtf16(n.Name), Qt::CaseInsensitive) == 0)
            return n.Fs;
    }
    return fsFat;
}

QString FileSystemName(TFileSystem fs)
{
    switch (fs) {
    case fsNotAvail:
        return QStringLiteral("n/a");
    case fsNtfs:
        return QStringLiteral("NTFS");
    case fsExtFat:
        return QStringLiteral("exFAT");
    case fsLtfs:
        return QStringLiteral("LTFS");
    case fsRemote:
        return QStringLiteral("Remote");
    case fsReFS:
        return QStringLiteral("ReFS");
    case fsBTRFS:
        return QStringLiteral("BTRFS");
    case fsCryptomat:
        return QStringLiteral("CryptomatorFS");
    case fsExt4:
        return QStringLiteral("Ext4");
    default:
        return QStringLiteral("FAT/FAT32");
    }
}

QString FileSystemLogName(const QString& path, TFileSystem fs)
{
    // Only these two values gather several systems, so the mount table is asked for them alone. A
    // volume of type "xfs" arrives as fsExt4 and is logged as "xfs"; "ext4" keeps the spelling of
    // FileSystemName.
    if (fs != fsExt4 && fs != fsFat)
        return FileSystemName(fs);
    const QString name = GetVolumeFileSystem(path).trimmed();
    if (name.isEmpty() || name.compare(QStringLiteral("ext4"), Qt::CaseInsensitive) == 0)
        return FileSystemName(fs);
    return name;
}

QString DestStatusTextEx(const QString& dest, int& state)
{
    state = 0;
    QString path = dest;
    QString label;
    const int r = ResolveVolumePath(path, label, false);
    if (r == 2) {
        state = 2;
        return _("Backup destination not available");
    }
    if (r == 1)
        return _("Backup destination on local drive") + u' ' + path + SizesText(path);
    // Result 0 is certain here, so dest is an ordinary path and equals path.
    int kind = GetPathKind(dest);
    if (kind == pkNotAvailable && ReconnectNetPath(dest))
        kind = GetPathKind(dest);
    if (kind == pkNetwork) {
        state = 1;
        return _("Backup destination on server");
    }
    if (kind == pkNotAvailable) {
        state = 2;
        return _("Backup destination not available");
    }
    // A path without a drive is taken relative to the current folder, so the sizes are those of
    // the volume holding it.
    const QString root
        = AddTrailingDelimiter(kind == pkNoDrive ? QDir::currentPath() : ExtractFileDrive(dest));
    return _("Backup destination on local drive") + SizesText(root);
}

QString DestStatusText(const QString& dest)
{
    int state = 0;
    return DestStatusTextEx(dest, state);
}

bool ConnectDestinationAs(const QString& title, const QString& user, const QString& password,
                          QString& path, bool quiet)
{
    QString label;
    // The caller's path is already replaced when a later step fails, so it may hold the resolved
    // form even if the function returns false.
    if (ResolveVolumePath(path, label, !quiet) == 2)
        return false;
    int kind = GetPathKind(path);
    if (kind == pkNotAvailable && ReconnectNetPath(path))
        kind = GetPathKind(path);
    switch (kind) {
    case pkNotAvailable:
        return false;
    case pkNetwork: {
        QString pwd = password;
        // An empty user never leads to a question; ConnectDestination relies on this by passing
        // both texts empty.
        if (!user.isEmpty() && pwd.isEmpty()) {
            const QString prompt
                = SafeFormat(_("Network connection to \"%s\" for user \"%s\" requires a password!"),
                             {path, user});
            if (!AskUnicodePassword(CenterOnMainForm, title, prompt, pwd))
                return false;
        }
        // ConnectNetPath reports success as 0, which is turned into true here.
        return ConnectNetPath(path, CurrentUserName, MakeUserAccount(user, pwd), true, !quiet) == 0;
    }
    case pkRemovable:
        return IsDriveReady(path);
    // Other kinds, among them a path without a drive, are accepted without a further test.
    default:
        return true;
    }
}

bool ConnectDestination(const QString& title, QString& path, bool quiet)
{
    return ConnectDestinationAs(title, QString(), QString(), path, quiet);
}

} // namespace qv
