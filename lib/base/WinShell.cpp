#include "base/WinShell.h"

#include "platform/ChildProcess.h"
#include "platform/MountRoot.h"
#include "platform/RegularFile.h"
#include "platform/VersionRecord.h"

#include "base/DesktopEntry.h"
#include "base/ProcessUtils.h"
#include "platform/ReplacingFile.h"
#include "platform/WinError.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// ---- Folders

using SP = QStandardPaths;

// Where a folder of the shell lies here: a user location of Qt with a sub-folder, the first
// existing sub-folder of the system-wide locations of that kind, or a fixed path.
struct TFolderRule
{
    enum TKind { fkUser, fkSystem, fkFixed } Kind;
    SP::StandardLocation Location;
    const char16_t* Path;
    // Desktops create it on first use; on the other system it always exists.
    bool Create = false;
};

constexpr TFolderRule Desktop {TFolderRule::fkUser, SP::DesktopLocation, u""};
constexpr TFolderRule Documents {TFolderRule::fkUser, SP::DocumentsLocation, u""};
constexpr TFolderRule Downloads {TFolderRule::fkUser, SP::DownloadLocation, u""};
constexpr TFolderRule Music {TFolderRule::fkUser, SP::MusicLocation, u""};
constexpr TFolderRule Pictures {TFolderRule::fkUser, SP::PicturesLocation, u""};
constexpr TFolderRule Videos {TFolderRule::fkUser, SP::MoviesLocation, u""};
constexpr TFolderRule Templates {TFolderRule::fkUser, SP::TemplatesLocation, u""};
constexpr TFolderRule Fonts {TFolderRule::fkUser, SP::GenericDataLocation, u"/fonts"};
constexpr TFolderRule Home {TFolderRule::fkUser, SP::HomeLocation, u""};
constexpr TFolderRule Config {TFolderRule::fkUser, SP::GenericConfigLocation, u""};
constexpr TFolderRule Data {TFolderRule::fkUser, SP::GenericDataLocation, u""};
constexpr TFolderRule Cache {TFolderRule::fkUser, SP::GenericCacheLocation, u""};
constexpr TFolderRule Autostart {TFolderRule::fkUser, SP::GenericConfigLocation, u"/autostart",
                                 true};
constexpr TFolderRule Menu {TFolderRule::fkUser, SP::GenericDataLocation, u"/applications", true};
constexpr TFolderRule SystemMenu {TFolderRule::fkSystem, SP::GenericDataLocation, u"/applications"};
constexpr TFolderRule SystemAutostart {TFolderRule::fkSystem, SP::GenericConfigLocation,
                                       u"/autostart"};
constexpr TFolderRule MachineData {TFolderRule::fkFixed, SP::HomeLocation, u"/var/lib"};
constexpr TFolderRule Programs {TFolderRule::fkFixed, SP::HomeLocation, u"/usr/bin"};
constexpr TFolderRule ProgramsCommon {TFolderRule::fkFixed, SP::HomeLocation, u"/usr/lib"};

QString FolderPath(const TFolderRule& rule)
{
    const QString sub = QString::fromUtf16(rule.Path);
    switch (rule.Kind) {
    case TFolderRule::fkUser:
        return SP::writableLocation(rule.Location) + sub;
    case TFolderRule::fkSystem: {
        QStringList dirs = SP::standardLocations(rule.Location);
        if (!dirs.isEmpty())
            dirs.removeFirst(); // the user's own
        for (const QString& dir : dirs) {
            if (QFileInfo(dir + sub).isDir())
                return dir + sub;
        }
        return QString();
    }
    case TFolderRule::fkFixed:
        return sub;
    }
    return QString();
}

QString ExistingFolder(const TFolderRule& rule)
{
    const QString path = FolderPath(rule);
    if (path.isEmpty())
        return path;
    if (rule.Create)
        QDir().mkpath(path);
    return QFileInfo(path).isDir() ? QDir::cleanPath(path) : QString();
}

struct TCsidlFolder
{
    int Csidl;
    const TFolderRule& Folder;
};
const TCsidlFolder CsidlFolders[] = {
    {CSIDL_DESKTOP, Desktop},
    {CSIDL_PROGRAMS, Menu},
    {CSIDL_PERSONAL, Documents},
    {CSIDL_STARTUP, Autostart},
    {CSIDL_STARTMENU, Menu},
    {CSIDL_MYMUSIC, Music},
    {CSIDL_MYVIDEO, Videos},
    {CSIDL_DESKTOPDIRECTORY, Desktop},
    {CSIDL_FONTS, Fonts},
    {CSIDL_TEMPLATES, Templates},
    {CSIDL_COMMON_STARTMENU, SystemMenu},
    {CSIDL_COMMON_PROGRAMS, SystemMenu},
    {CSIDL_COMMON_STARTUP, SystemAutostart},
    {CSIDL_APPDATA, Config},
    {CSIDL_LOCAL_APPDATA, Data},
    {CSIDL_INTERNET_CACHE, Cache},
    {CSIDL_COMMON_APPDATA, MachineData},
    {CSIDL_PROGRAM_FILES, Programs},
    {CSIDL_MYPICTURES, Pictures},
    {CSIDL_PROFILE, Home},
    {CSIDL_PROGRAM_FILESX86, Programs},
    {CSIDL_PROGRAM_FILES_COMMON, ProgramsCommon},
    {CSIDL_PROGRAM_FILES_COMMONX86, ProgramsCommon},
};

struct TKnownFolder
{
    const QUuid& Id;
    const TFolderRule& Folder;
};
const TKnownFolder KnownFolders[] = {
    {FOLDERID_Desktop, Desktop},
    {FOLDERID_Startup, Autostart},
    {FOLDERID_Documents, Documents},
    {FOLDERID_Downloads, Downloads},
    {FOLDERID_Music, Music},
    {FOLDERID_Pictures, Pictures},
    {FOLDERID_Videos, Videos},
    {FOLDERID_Templates, Templates},
    {FOLDERID_Fonts, Fonts},
    {FOLDERID_Profile, Home},
    {FOLDERID_RoamingAppData, Config},
    {FOLDERID_LocalAppData, Data},
    {FOLDERID_InternetCache, Cache},
    {FOLDERID_ProgramData, MachineData},
    {FOLDERID_Programs, Menu},
    {FOLDERID_StartMenu, Menu},
    {FOLDERID_CommonPrograms, SystemMenu},
    {FOLDERID_CommonStartMenu, SystemMenu},
    {FOLDERID_CommonStartup, SystemAutostart},
    {FOLDERID_ProgramFiles, Programs},
    {FOLDERID_ProgramFilesX64, Programs},
    {FOLDERID_ProgramFilesX86, Programs},
    {FOLDERID_ProgramFilesCommon, ProgramsCommon},
};

// ---- Command lines of shortcuts

// The command line of arguments that CommandLineArgs splits back into them.
QString JoinCommandLine(const QStringList& args)
{
    QString line;
    for (const QString& arg : args) {
        if (!line.isEmpty())
            line += u' ';
        if (arg.isEmpty() || arg.contains(u' ') || arg.contains(u'\t') || arg.contains(u'"')) {
            QString inner = arg;
            line += u'"' + inner.replace(u'"', QStringLiteral("\"\"")) + u'"';
        } else {
            line += arg;
        }
    }
    return line;
}

const QString EntryGroup = QStringLiteral("Desktop Entry");
const QString AdminLauncher = QStringLiteral("pkexec");

// The Icon value: a picture file by its path, anything else (an executable, an icon library)
// by the name the icon theme knows it under.
QString DesktopIcon(const QString& iconFile)
{
    const QFileInfo info(iconFile);
    static const QStringList pictures = {u"png"_s, u"svg"_s, u"svgz"_s, u"xpm"_s};
    if (pictures.contains(info.suffix(), Qt::CaseInsensitive))
        return info.absoluteFilePath();
    return info.completeBaseName();
}

// ---- File operations

quint32 CopyFileContents(const QString& source, const QString& dest)
{
    struct stat st;
    quint32 code = ERROR_SUCCESS;
    const int in = OpenRegularFile(source, code, &st);
    if (in < 0)
        return code;
    TReplacingFile out(dest);
    code = out.Open(0600);
    QByteArray buf(1 << 20, Qt::Uninitialized);
    while (code == ERROR_SUCCESS) {
        const ssize_t n = ::read(in, buf.data(), size_t(buf.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            code = LastWinError(source);
        else if (n == 0)
            break;
        else
            code = out.Write(buf.constData(), n);
    }
    if (code == ERROR_SUCCESS) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::fchmod(out.Handle(), st.st_mode & 0777) != 0 || ::futimens(out.Handle(), times) != 0)
            code = LastWinError(dest);
    }
    ::close(in);
    return code == ERROR_SUCCESS ? out.Commit() : code;
}

// Creates Dir and its missing parents.
quint32 MakePath(const QString& dir, mode_t mode = 0777)
{
    if (dir.isEmpty() || QFileInfo(dir).isDir())
        return ERROR_SUCCESS;
    if (const quint32 code = MakePath(QFileInfo(dir).absolutePath(), mode))
        return code;
    if (::mkdir(QFile::encodeName(dir).constData(), mode) != 0 && errno != EEXIST)
        return LastWinError(dir, true);
    return QFileInfo(dir).isDir() ? ERROR_SUCCESS : ERROR_DIRECTORY;
}

quint32 CopyFileTo(const QString& source, const QString& dest)
{
    const QFileInfo info(dest);
    if (info.fileName().isEmpty())
        return ERROR_INVALID_NAME;
    if (const quint32 code = MakePath(info.absolutePath()))
        return code;
    return CopyFileContents(source, dest);
}

// Whether the entry Name of the folder DirFd is a folder that is the root of a mount (a file
// system or a bind mount placed there); Stx is filled in either way. Kernels that cannot tell
// leave the device comparison as the only guard.
bool StatEntry(int dirFd, const char* name, struct statx& stx, bool& mountRoot)
{
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO, &stx)
        != 0)
        return false;
    mountRoot = IsMountRoot(stx);
    return true;
}

// Removes the entry Name of the folder ParentFd (Path for the error code), a folder with
// everything in it. Links are removed as themselves; nothing outside the tree is touched,
// however the tree changes meanwhile, because every step goes through the open folder. A folder
// on another device than TreeDev, or where something is mounted, is refused: deleting the
// folder must never empty a volume mounted inside it.
quint32 RemoveEntry(int parentFd, const QByteArray& name, const QString& path, dev_t treeDev)
{
    struct statx stx;
    bool mountRoot = false;
    if (!StatEntry(parentFd, name.constData(), stx, mountRoot))
        return LastWinError(path);
    const bool isDir = S_ISDIR(stx.stx_mode);
    if (isDir) {
        if (mountRoot || makedev(stx.stx_dev_major, stx.stx_dev_minor) != treeDev)
            return ERROR_ACCESS_DENIED;
        const int fd
            = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return LastWinError(path);
        // Something swapped in between the look and the opening is not what was checked.
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || opened.st_dev != treeDev || opened.st_ino != stx.stx_ino) {
            ::close(fd);
            return ERROR_ACCESS_DENIED;
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            const quint32 code = LastWinError(path);
            ::close(fd);
            return code;
        }
        QList<QByteArray> children;
        errno = 0;
        while (const dirent* e = ::readdir(dir)) {
            if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
                children += QByteArray(e->d_name);
        }
        quint32 code = errno != 0 ? LastWinError(path) : ERROR_SUCCESS;
        for (qsizetype i = 0; code == ERROR_SUCCESS && i < children.size(); ++i)
            code = RemoveEntry(::dirfd(dir), children[i],
                               path + u'/' + QFile::decodeName(children[i]), treeDev);
        ::closedir(dir);
        if (code != ERROR_SUCCESS)
            return code;
    }
    if (::unlinkat(parentFd, name.constData(), isDir ? AT_REMOVEDIR : 0) != 0)
        return LastWinError(path);
    return ERROR_SUCCESS;
}

// ---- Trash

// A descriptor that closes with its holder.
class TFd
{
public:
    explicit TFd(int fd = -1)
        : FFd(fd)
    {
    }
    ~TFd() { Reset(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const { return FFd; }
    void Reset(int fd = -1)
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = fd;
    }

private:
    int FFd = -1;
};

// The folder Name of DirFd, never through a link, made (for this user alone) when missing with
// Create; -1 with errno.
int OpenTrashFolder(int dirFd, const char* name, bool create)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dirFd, name, flags);
    if (fd < 0 && errno == ENOENT && create) {
        if (::mkdirat(dirFd, name, 0700) != 0 && errno != EEXIST)
            return -1;
        fd = ::openat(dirFd, name, flags);
    }
    return fd;
}

// A trash's two folders: the entries and their records.
struct TTrashDirs
{
    TFd Files;
    TFd Info;
};

// Files and Info of the open trash folder Trash, which must belong to this user; 0 or the errno.
int OpenTrashDirs(int trash, TTrashDirs& dirs)
{
    struct stat st;
    if (::fstat(trash, &st) != 0)
        return errno;
    if (st.st_uid != ::geteuid())
        return EACCES;
    dirs.Files.Reset(OpenTrashFolder(trash, "files", true));
    if (dirs.Files.Get() < 0)
        return errno;
    dirs.Info.Reset(OpenTrashFolder(trash, "info", true));
    return dirs.Info.Get() < 0 ? errno : 0;
}

// The user's own trash, made when missing, when it lies on the device Dev; 0 or the Windows
// error (ERROR_NOT_SAME_DEVICE for another device).
quint32 HomeTrash(dev_t dev, TTrashDirs& dirs)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without a home to put it in there is no trash of the user's: never one in a folder that
    // happens to be the current one.
    if (data.isEmpty() || !QFileInfo(data).isAbsolute())
        return ERROR_PATH_NOT_FOUND;
    const QString trash = data + u"/Trash"_s;
    if (const quint32 code = MakePath(trash, 0700))
        return code;
    const TFd fd(::open(QFile::encodeName(trash).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0)
        return LastWinError(trash);
    if (st.st_dev != dev)
        return ERROR_NOT_SAME_DEVICE;
    if (const int err = OpenTrashDirs(fd.Get(), dirs))
        return WinErrorFromErrno(err, trash);
    return ERROR_SUCCESS;
}

// The top folder of the file system that holds the folder DirFd; -1 with errno.
int VolumeTop(int dirFd)
{
    int fd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    for (int level = 0; fd >= 0 && level < 4096; ++level) {
        struct statx self;
        if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO, &self) != 0)
            break;
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat parent;
        if (up < 0 || ::fstat(up, &parent) != 0) {
            if (up >= 0)
                ::close(up);
            break;
        }
        if (IsMountRoot(self) || parent.st_dev != makedev(self.stx_dev_major, self.stx_dev_minor)
            || parent.st_ino == self.stx_ino) {
            ::close(up);
            return fd;
        }
        ::close(fd);
        fd = up;
    }
    const int err = fd >= 0 ? errno : ELOOP;
    if (fd >= 0)
        ::close(fd);
    errno = err;
    return -1;
}

// The trash of the volume that holds the folder DirFd: "<top>/.Trash/<uid>" where the
// volume's administrator keeps a shared trash (a sticky folder, no link), else
// "<top>/.Trash-<uid>", made when missing; 0 or the Windows error.
quint32 VolumeTrash(int dirFd, const QString& path, TTrashDirs& dirs)
{
    const TFd top(VolumeTop(dirFd));
    if (top.Get() < 0)
        return LastWinError(path);
    const QByteArray uid = QByteArray::number(::geteuid());
    const TFd shared(OpenTrashFolder(top.Get(), ".Trash", false));
    struct stat st;
    if (shared.Get() >= 0 && ::fstat(shared.Get(), &st) == 0 && (st.st_mode & S_ISVTX)) {
        const TFd own(OpenTrashFolder(shared.Get(), uid.constData(), true));
        if (own.Get() >= 0 && OpenTrashDirs(own.Get(), dirs) == 0)
            return ERROR_SUCCESS;
    }
    const TFd own(OpenTrashFolder(top.Get(), (".Trash-" + uid).constData(), true));
    const int err = own.Get() < 0 ? errno : OpenTrashDirs(own.Get(), dirs);
    return err == 0 ? ERROR_SUCCESS : WinErrorFromErrno(err, path);
}

// Moves the entry Name of the folder DirFd into a trash: the user's own when it is on the
// entry's file system, else the volume's. Path names the entry in the trash's record.
quint32 TrashEntryAt(int dirFd, const QByteArray& name, const QString& path)
{
    struct stat folder;
    if (::fstat(dirFd, &folder) != 0)
        return LastWinError(path);
    struct statx stx;
    bool mountRoot = false;
    if (!StatEntry(dirFd, name.constData(), stx, mountRoot))
        return LastWinError(path);
    // What is mounted inside the folder stands for another volume.
    if (S_ISDIR(stx.stx_mode)
        && (mountRoot || makedev(stx.stx_dev_major, stx.stx_dev_minor) != folder.st_dev))
        return ERROR_ACCESS_DENIED;
    TTrashDirs dirs;
    if (HomeTrash(folder.st_dev, dirs) != ERROR_SUCCESS)
        if (const quint32 code = VolumeTrash(dirFd, path, dirs))
            return code;

    const QString original = QFileInfo(path).absoluteFilePath();
    const QByteArray content = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(original, "/")
        + "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + '\n';
    const QString baseName = QFile::decodeName(name);
    for (int n = 1; n < 10000; ++n) {
        const QByteArray trashName
            = QFile::encodeName(n == 1 ? baseName : baseName + u'.' + QString::number(n));
        const QByteArray infoName = trashName + ".trashinfo";
        // The record is claimed first: it reserves the name against other deleting programs.
        const int fd = ::openat(dirs.Info.Get(), infoName.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return WinErrorFromErrno(errno, path);
        const ssize_t w = ::write(fd, content.constData(), size_t(content.size()));
        int err = w < 0 ? errno : w < content.size() ? ENOSPC : 0;
        if (::close(fd) != 0 && err == 0)
            err = errno;
        if (err == 0
            && ::renameat2(dirFd, name.constData(), dirs.Files.Get(), trashName.constData(),
                           RENAME_NOREPLACE)
                == 0)
            return ERROR_SUCCESS;
        if (err == 0)
            err = errno;
        ::unlinkat(dirs.Info.Get(), infoName.constData(), 0);
        if (err != EEXIST)
            return WinErrorFromErrno(err, path);
    }
    return ERROR_FILE_EXISTS;
}

// Moves Path (a link itself, never its target) into a trash as TrashEntryAt does.
quint32 TrashEntry(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString parent = slash < 0 ? u"."_s : slash == 0 ? u"/"_s : path.left(slash);
    const TFd fd(::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0)
        return LastWinError(path);
    return TrashEntryAt(fd.Get(), QFile::encodeName(path.mid(slash + 1)), path);
}

// FilesOnly refuses a folder, as the file variants of the shell operations do.
quint32 DeleteItem(QString path, bool toRecycleBin, bool filesOnly)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path.isEmpty())
        return ERROR_INVALID_PARAMETER;
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return LastWinError(path);
    if (S_ISDIR(st.st_mode)) {
        if (filesOnly)
            return ERROR_ACCESS_DENIED;
        // The root of a file system is its drive, and a folder where something is mounted
        // stands for that volume: neither is deleted, nor what it holds.
        struct stat parent;
        if (::stat(QFile::encodeName(path + u"/.."_s).constData(), &parent) != 0)
            return LastWinError(path);
        if (parent.st_dev != st.st_dev || parent.st_ino == st.st_ino)
            return ERROR_ACCESS_DENIED;
        struct statx stx;
        bool mountRoot = false;
        if (!StatEntry(AT_FDCWD, native.constData(), stx, mountRoot))
            return LastWinError(path);
        if (mountRoot)
            return ERROR_ACCESS_DENIED;
    }
    if (toRecycleBin)
        return TrashEntry(path);
    return RemoveEntry(AT_FDCWD, native, path, st.st_dev);
}

// ---- Executable kind

struct TElfId
{
    quint16 Machine = EM_NONE;
    quint8 Data = ELFDATANONE;
};

quint16 ElfHalf(const uchar* p, quint8 data)
{
    return data == ELFDATA2MSB ? quint16(p[0] << 8 | p[1]) : quint16(p[1] << 8 | p[0]);
}

// Machine and byte order of an ELF executable or shared object; Machine EM_NONE otherwise.
TElfId ReadElfId(const QByteArray& head)
{
    const auto* p = reinterpret_cast<const uchar*>(head.constData());
    if (head.size() < 20 || memcmp(p, ELFMAG, SELFMAG) != 0
        || (p[EI_CLASS] != ELFCLASS32 && p[EI_CLASS] != ELFCLASS64)
        || (p[EI_DATA] != ELFDATA2LSB && p[EI_DATA] != ELFDATA2MSB) || p[EI_VERSION] != EV_CURRENT)
        return {};
    const quint16 type = ElfHalf(p + 16, p[EI_DATA]);
    if (type != ET_EXEC && type != ET_DYN)
        return {};
    return {ElfHalf(p + 18, p[EI_DATA]), p[EI_DATA]};
}

QByteArray ReadHead(const QString& fileName, qint64 size)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.read(size) : QByteArray();
}

// True when this machine runs programs of Id: its own kind, or the 32-bit kind of its family.
bool RunsHere(const TElfId& id)
{
    static const TElfId self = ReadElfId(ReadHead(QStringLiteral("/proc/self/exe"), 64));
    if (id.Machine == EM_NONE || self.Machine == EM_NONE)
        return id.Machine != EM_NONE;
    if (id.Data != self.Data)
        return false;
    static const std::pair<quint16, quint16> families[]
        = {{EM_X86_64, EM_386}, {EM_AARCH64, EM_ARM}, {EM_PPC64, EM_PPC}, {EM_SPARCV9, EM_SPARC}};
    if (id.Machine == self.Machine)
        return true;
    for (auto [wide, narrow] : families) {
        if (self.Machine == wide && id.Machine == narrow)
            return true;
    }
    return false;
}

} // namespace

// ---- Folders

QString GetSpecialFolder(int csidl)
{
    for (const auto& f : CsidlFolders) {
        if (f.Csidl == csidl)
            return ExistingFolder(f.Folder);
    }
    return QString();
}

QString GetKnownFolder(const QUuid& folderId)
{
    for (const auto& f : KnownFolders) {
        if (f.Id == folderId)
            return ExistingFolder(f.Folder);
    }
    return QString();
}

QString GetMyDocumentsFolder()
{
    return GetSpecialFolder(CSIDL_PERSONAL);
}

QString GetDesktopFolder()
{
    return GetKnownFolder(FOLDERID_Desktop);
}

QString GetStartupFolder()
{
    return GetKnownFolder(FOLDERID_Startup);
}

QString GetProgramFilesFolder(int kind)
{
    static const char* const vars[]
        = {"ProgramFiles(x86)", "CommonProgramFiles(x86)", "ProgramW6432", "CommonProgramW6432"};
    if (kind >= 2 && kind <= 5) {
        const QString value = qEnvironmentVariable(vars[kind - 2]);
        if (!value.isEmpty())
            return value;
    }
    const bool common = kind == 1 || kind == 3 || kind == 5;
    return GetSpecialFolder(common ? CSIDL_PROGRAM_FILES_COMMON : CSIDL_PROGRAM_FILES);
}

void RefreshDesktop() { }

// ---- Shortcuts

QString ShellLinkFileName(const QString& linkName)
{
    if (linkName.endsWith(u".lnk", Qt::CaseInsensitive))
        return linkName.left(linkName.size() - 4) + u".desktop"_s;
    return linkName;
}

HRESULT CreateShellLink(const QString& linkName, const QString& target, const QString& iconFile,
                        const QString& arguments, const QString& workDir,
                        const QString& description, int /*iconIndex*/, bool runAsAdmin)
{
    if (target.isEmpty())
        return E_INVALIDARG;
    const QString fileName = ShellLinkFileName(linkName);
    QStringList exec;
    if (runAsAdmin)
        exec += AdminLauncher;
    exec += target;
    exec += CommandLineArgs(arguments);
    QString name = QFileInfo(fileName).completeBaseName();
    if (name.isEmpty())
        name = QFileInfo(target).fileName();

    TDesktopKeys keys = {{u"Type"_s, u"Application"_s}, {u"Name"_s, name}};
    if (!description.isEmpty())
        keys.append({u"Comment"_s, description});
    keys.append({u"Exec"_s, DesktopExecFromArgs(exec)});
    if (!workDir.isEmpty())
        keys.append({u"Path"_s, workDir});
    if (!iconFile.isEmpty())
        keys.append({u"Icon"_s, DesktopIcon(iconFile)});
    return HResultFromWin32(WriteDesktopFile(fileName, EntryGroup, keys));
}

HRESULT WriteShortcut(const QString& linkName, const QString& target, const QString& arguments,
                      const QString& workDir, const QString& description, bool runAsAdmin)
{
    return CreateShellLink(linkName, target, target, arguments, workDir, description, 0,
                           runAsAdmin);
}

HRESULT ReadShellLink(const QString& linkName, QString& target, QString& arguments,
                      QString& workDir, QString& description, bool& runAsAdmin)
{
    target.clear();
    arguments.clear();
    workDir.clear();
    description.clear();
    runAsAdmin = false;
    const QString fileName = ShellLinkFileName(linkName);
    if (!QFileInfo::exists(fileName))
        return ERROR_FILE_NOT_FOUND;
    QMap<QString, QString> keys;
    if (const quint32 code = ReadDesktopFile(fileName, EntryGroup, keys))
        return HResultFromWin32(code);
    workDir = keys.value(u"Path"_s);
    description = keys.value(u"Comment"_s);
    if (keys.value(u"Type"_s) == u"Link") {
        const QUrl url(keys.value(u"URL"_s));
        target = url.isLocalFile() ? url.toLocalFile() : url.toString();
        return target.isEmpty() ? S_FALSE : S_OK;
    }
    QStringList args;
    if (!DesktopExecToArgs(keys.value(u"Exec"_s), args))
        return HResultFromWin32(ERROR_INVALID_DATA);
    args = ExpandDesktopFieldCodes(args, keys.value(u"Name"_s), keys.value(u"Icon"_s), fileName);
    if (args.size() > 1 && QFileInfo(args.first()).fileName() == AdminLauncher) {
        runAsAdmin = true;
        args.removeFirst();
    }
    if (args.isEmpty())
        return S_FALSE;
    target = args.takeFirst();
    arguments = JoinCommandLine(args);
    return S_OK;
}

bool ReadShortcut(const QString& linkName, QString& target, QString& arguments, QString& workDir,
                  QString& description)
{
    bool runAsAdmin;
    const HRESULT hr = ReadShellLink(linkName, target, arguments, workDir, description, runAsAdmin);
    return hr >= 0 && hr != HRESULT(ERROR_FILE_NOT_FOUND);
}

// ---- Taskbar

TTaskbarPos GetTaskbarPos()
{
    return TTaskbarPos();
}

// ---- File operations

HRESULT ShellCopyFile(QWidget* /*wnd*/, const QString& source, const QString& dest, bool /*quiet*/)
{
    return HResultFromWin32(CopyFileTo(source, dest));
}

HRESULT ShellDeleteFile(QWidget* /*wnd*/, const QString& fileName, bool toRecycleBin,
                        bool /*quiet*/)
{
    return HResultFromWin32(DeleteItem(fileName, toRecycleBin, true));
}

HRESULT ShellDeleteDir(QWidget* /*wnd*/, const QString& dir, bool toRecycleBin, bool /*quiet*/)
{
    return HResultFromWin32(DeleteItem(dir, toRecycleBin, false));
}

int ShellCopyFileLegacy(QWidget* /*wnd*/, const QString& source, const QString& dest,
                        const QString& /*progressTitle*/, bool /*quiet*/)
{
    return int(CopyFileTo(source, dest));
}

int ShellDeleteFileLegacy(QWidget* /*wnd*/, const QString& fileName,
                          const QString& /*progressTitle*/, bool toRecycleBin, bool /*quiet*/)
{
    return int(DeleteItem(fileName, toRecycleBin, true));
}

int ShellDeleteDirLegacy(QWidget* /*wnd*/, const QString& dir, const QString& /*progressTitle*/,
                         bool toRecycleBin, bool /*quiet*/)
{
    return int(DeleteItem(dir, toRecycleBin, false));
}

int ShellTrashEntryAt(int dirFd, const QByteArray& name, const QString& path)
{
    return int(TrashEntryAt(dirFd, name, path));
}

// ---- Executable kind

namespace {

// A program that links one of these opens windows: the display protocols and the toolkits over
// them.
bool IsGuiLibrary(const QString& name)
{
    static const QStringList prefixes = {
        u"libX11.so"_s,      u"libxcb.so"_s,    u"libwayland-client.so"_s,
        u"libgtk-"_s,        u"libgtk4.so"_s,   u"libgdk-"_s,
        u"libQt5Gui.so"_s,   u"libQt6Gui.so"_s, u"libQtGui.so"_s,
        u"libSDL2-2.0.so"_s, u"libSDL3.so"_s,   u"libglfw.so"_s,
        u"libfltk.so"_s,     u"libwx_gtk"_s,    u"libXm.so"_s,
        u"libXt.so"_s,       u"libtk8"_s,       u"libelementary.so"_s,
    };
    for (const QString& p : prefixes) {
        if (name.startsWith(p))
            return true;
    }
    return false;
}

// How the desktop starts the program File when one of its launchers names it: etGui with
// Terminal=false (or without the key), etConsole with Terminal=true; etUnknown when no launcher
// of the applications folders names it.
int LauncherKind(const QString& file)
{
    const QString real = QFileInfo(file).canonicalFilePath();
    for (const QString& dir :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        QDirIterator it(dir, {u"*.desktop"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QMap<QString, QString> keys;
            if (ReadDesktopFile(it.next(), EntryGroup, keys) != 0
                || keys.value(u"Type"_s) != u"Application")
                continue;
            QStringList args;
            QString program;
            if (!DesktopExecToArgs(keys.value(u"Exec"_s), args) || args.isEmpty()
                || FindProgram(args.first(), QString(), program) != 0
                || QFileInfo(program).canonicalFilePath() != real)
                continue;
            return keys.value(u"Terminal"_s).trimmed().compare(u"true"_s, Qt::CaseInsensitive) == 0
                ? etConsole
                : etGui;
        }
    }
    return etUnknown;
}

} // namespace

int GetExeType(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.isFile())
        return etUnknown;
    const bool executable = ::access(QFile::encodeName(fileName).constData(), X_OK) == 0;
    if (executable) {
        const QByteArray head = ReadHead(fileName, 64);
        if (RunsHere(ReadElfId(head))) {
            // The libraries it names itself decide; those of its libraries are not looked at.
            QStringList needed;
            ReadElfNeeded(fileName, needed);
            return std::any_of(needed.begin(), needed.end(), IsGuiLibrary) ? etGui : etConsole;
        }
        if (head.startsWith("#!")) {
            // A script tells nothing of itself; its launcher does, if it has one.
            return LauncherKind(fileName) == etGui ? etGui : etConsole;
        }
    }
    return info.suffix() == u"desktop" ? etShortcut : etUnknown;
}

bool IsConsoleProgram(const QString& fileName)
{
    return GetExeType(fileName) == etConsole;
}

// ---- Libraries

bool GetLibraryFolders(const QString& /*libraryName*/, QStringList& /*list*/)
{
    return false;
}

} // namespace qv
