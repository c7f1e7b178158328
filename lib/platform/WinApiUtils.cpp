/*
 * Answers Windows-style questions about versions, folders, users, sessions, file streams and power
 * by Linux means: the environment, the user and group databases, /proc, extended attributes,
 * syslog and logind. Questions without a counterpart here get a constant answer. Session, suspend
 * and shutdown calls go through LoginService(), and a granted inhibitor lock lives as an open
 * descriptor in a file-level variable until it is closed. A stream search starts with
 * FindFirstStream, which collects the whole list and gives out a handle; FindNextStream walks that
 * list, and FindStreamClose has to be called to free it. Mutexes guard the event log target, the
 * stream table and the shutdown lock.
 */
#include "platform/WinApiUtils.h"

#include "platform/XAttrs.h"

#include "platform/LoginService.h"
#include "platform/VersionRecord.h"
#include "platform/WinError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/xattr.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace qv {

// --- Loading and version tests

void* LoadLibraryQuiet(const QString& libName, quint32 errorMode)
{
    Q_UNUSED(errorMode);
    // An empty name would give the program itself.
    if (libName.isEmpty())
        return nullptr;
    // RTLD_NOW resolves all symbols here, so a library with a missing one fails to load instead of
    // failing at a later call. RTLD_LOCAL keeps its symbols from being used by libraries loaded
    // afterwards.
    return dlopen(QFile::encodeName(libName).constData(), RTLD_NOW | RTLD_LOCAL);
}

bool IsNT4OrLater()
{
    return true;
}

bool IsWin2000OrLater()
{
    return true;
}

bool IsVistaOrLater()
{
    return true;
}

bool IsMachine64Bit(const QString& machine)
{
    // x86_64, aarch64, ppc64(le), riscv64, mips64, sparc64, loongarch64, ia64 - and two without
    // the number.
    return machine.contains(QLatin1String("64")) || machine == QLatin1String("s390x")
        || machine == QLatin1String("alpha");
}

// Asks the running kernel, not the build: a 32-bit program on an x86_64 kernel gets true here,
// while IsWin64Native also tests the pointer size and gives false.
bool Is64BitSystem()
{
    utsname u;
    return uname(&u) == 0 && IsMachine64Bit(QString::fromLatin1(u.machine));
}

bool IsWin64Native()
{
    return sizeof(void*) == 8 && Is64BitSystem();
}

// --- Folders and names

namespace {

// The password-file entry of a user: name and home folder.
bool UserEntry(uid_t uid, QString* name, QString* home = nullptr)
{
    passwd pw;
    passwd* result = nullptr;
    std::vector<char> buf(16384);
    // getpwuid_r returns 0 with a null result when the user has no entry, so both tests are
    // needed. The strings of pw point into buf and must be copied before this function returns.
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &result) != 0 || !result)
        return false;
    if (name)
        *name = QFile::decodeName(pw.pw_name);
    if (home)
        *home = QFile::decodeName(pw.pw_dir);
    return true;
}

QString AbsoluteEnv(const char* name)
{
    // Relative values of the XDG variables are invalid and must be ignored.
    const QString value = qEnvironmentVariable(name);
    // An unset variable and a relative value such as "cache" both come back empty, so callers need
    // only one test.
    return value.startsWith(u'/') ? value : QString();
}

// A folder only we may enter: created when missing, refused when it is not our own folder
// (a link or another user's folder planted there), narrowed to 0700 when it is wider.
bool EnsurePrivateDir(const QString& dir)
{
    const QByteArray path = QFile::encodeName(dir);
    // The folder is made first and judged afterwards, so one that was there already passes through
    // the same tests as a new one.
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    // lstat looks at the name itself, so a link is refused even when it leads to a folder of ours.
    if (lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    // The mask covers the setuid, setgid and sticky bits too: both 0755 and 02700 differ from 0700
    // and are reset.
    return (st.st_mode & 07777) == 0700 || chmod(path.constData(), 0700) == 0;
}

// A folder we may keep private folders in: ours or root's, and no one else may replace what is
// in it (not writable by others, or sticky as /tmp is).
bool IsSafeBaseDir(const QString& dir)
{
    struct stat st;
    // Unlike EnsurePrivateDir this follows links, so a base folder reached through a link is
    // judged by its target.
    if (stat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return false;
    // A folder of mode 0755 passes, 0775 fails for its group write bit, and 01777 passes because
    // in a sticky folder other users cannot rename or delete entries they don't own.
    return !(st.st_mode & (S_IWGRP | S_IWOTH)) || (st.st_mode & S_ISVTX);
}

// Creates the missing folders of Dir private (0700), as for the user's own base folders.
bool MakePrivatePath(const QString& dir)
{
    // Walks up to the nearest existing folder, then creates downwards as the recursion returns.
    // With /home/a present, "/home/a/.cache" takes one mkdir. The root is its own parent, which
    // ends the climb.
    if (QFileInfo(dir).isDir())
        return true;
    const QString parent = QFileInfo(dir).path();
    if (parent == dir || !MakePrivatePath(parent))
        return false;
    // EEXIST covers a folder that another process made since the test above. Whether the name
    // really is a usable folder is left to IsSafeBaseDir, which GetTempDir reaches next through
    // PrivateDirBelow.
    return mkdir(QFile::encodeName(dir).constData(), 0700) == 0 || errno == EEXIST;
}

// Base/Sub1/Sub2… with a trailing delimiter, every folder below Base private; empty when Base
// or one of them is not safe.
QString PrivateDirBelow(const QString& base, const QStringList& subs)
{
    if (!IsSafeBaseDir(base))
        return QString();
    QString dir = base;
    // The order matters: once the upper folder is 0700 and ours, no other ordinary user can
    // exchange the one below it. "/run/user/1000" with "x" and "y" gives "/run/user/1000/x/y/".
    for (const QString& sub : subs) {
        dir += u'/' + sub;
        if (!EnsurePrivateDir(dir))
            return QString();
    }
    return dir + u'/';
}

} // namespace

QString GetWindowsDir()
{
    return QStringLiteral("/");
}

QString GetSystemDir()
{
    return QStringLiteral("/usr/bin");
}

QString GetTempDir()
{
    // The cache first: staging files of large backups go here, and the runtime folder is a
    // small memory file system.
    QString cache = AbsoluteEnv("XDG_CACHE_HOME");
    // Without a valid XDG_CACHE_HOME the default of the XDG standard applies, .cache in the home
    // folder.
    if (cache.isEmpty()) {
        const QString home = AbsoluteEnv("HOME");
        if (!home.isEmpty())
            cache = home + QStringLiteral("/.cache");
    }
    if (!cache.isEmpty() && MakePrivatePath(cache)) {
        const QString dir
            = PrivateDirBelow(cache, {QStringLiteral("Qarvon"), QStringLiteral("tmp")});
        if (!dir.isEmpty())
            return dir;
    }
    // Reached when no cache folder is known or one of its folders was refused. The result may be
    // empty here too, so callers must be ready to get no folder at all.
    const QString runtime = AbsoluteEnv("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QString() : PrivateDirBelow(runtime, {QStringLiteral("Qarvon")});
}

// Uses the real user id, not the effective one, so a set-user-id start still names the user who
// started the program. Empty when that id has no entry.
QString GetCurrentUserName()
{
    QString name;
    UserEntry(getuid(), &name);
    return name;
}

bool GetUserNameByFormat(int format, QString& name)
{
    constexpr int nameSamCompatible = 2;
    name.clear();
    if (format != nameSamCompatible)
        return false;
    const QString host = GetLocalComputerName(), user = GetCurrentUserName();
    if (host.isEmpty() || user.isEmpty())
        return false;
    name = host + u'\\' + user;
    return true;
}

QString GetSamUserName()
{
    QString name;
    return GetUserNameByFormat(2, name) ? name : GetCurrentUserName();
}

QString GetLocalComputerName()
{
    char buf[256] = {};
    // One byte less than the zeroed buffer is offered, so the text stays terminated even if a long
    // name is cut.
    if (gethostname(buf, sizeof buf - 1) != 0)
        return QString();
    const QString host = QString::fromUtf8(buf);
    // "pc.example.org" becomes "pc". Without a dot indexOf gives -1, and left(-1) returns the
    // whole name.
    return host.left(host.indexOf(u'.'));
}

QString GetUserProfileDir()
{
    const QString home = AbsoluteEnv("HOME");
    return home.isEmpty() ? GetWindowsDir() : home;
}

QString GetAllUsersDir()
{
    // The first absolute entry wins. An unset variable splits into a single empty entry, which
    // fails the test and leads to the default below.
    for (const QString& dir : qEnvironmentVariable("XDG_DATA_DIRS").split(u':')) {
        if (dir.startsWith(u'/'))
            return QDir::cleanPath(dir);
    }
    return QStringLiteral("/usr/local/share");
}

QString GetPublicDir()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0)
    // The user's folder for sharing files with others (XDG_PUBLICSHARE_DIR).
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::PublicShareLocation);
    return dir.isEmpty() ? dir : QDir::cleanPath(dir);
#else
    return QString();
#endif
}

// --- Version record

bool ReadFileVersionInfo(const QString& fileName, TFileVersionInfo& info)
{
    // Info is reset before anything can fail, so no values of an earlier file remain in it after a
    // false result.
    info = TFileVersionInfo();
    QByteArray record;
    if (!ReadElfSection(fileName, QV_VERSION_SECTION, record))
        return false;
    const std::pair<const char*, QString TFileVersionInfo::*> fields[] = {
        {"CompanyName", &TFileVersionInfo::Company},
        {"FileDescription", &TFileVersionInfo::Description},
        {"FileVersion", &TFileVersionInfo::Version},
        {"InternalName", &TFileVersionInfo::InternalName},
        {"LegalCopyright", &TFileVersionInfo::Copyright},
        {"Comments", &TFileVersionInfo::Comments},
    };
    // The section is read as "key=value" entries separated by zero bytes. Unknown keys are passed
    // over, and of a repeated key the last value stays.
    for (const QByteArray& entry : record.split('\0')) {
        // Skips entries without "=" (-1) or with an empty key (0). Only the first "=" separates,
        // so a value may contain more of them.
        const qsizetype eq = entry.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = entry.left(eq);
        for (const auto& [name, field] : fields) {
            if (key == name) {
                QString value = QString::fromUtf8(entry.mid(eq + 1));
                while (!value.isEmpty() && value.back() <= u' ')
                    value.chop(1);
                info.*field = value;
            }
        }
    }
    // True means that the section was read, not that any field was found. GetFileVersionText
    // therefore tests Version for itself.
    return true;
}

QString GetFileVersionText(const QString& fileName, const QString& def)
{
    TFileVersionInfo info;
    if (!ReadFileVersionInfo(fileName, info) || info.Version.isEmpty())
        return def;
    const qsizetype dot = info.Version.lastIndexOf(u'.');
    return dot > 0 ? info.Version.left(dot) : info.Version;
}

// --- Event log

namespace {

// Guards EventLogFile and also the openlog to closelog sequence, whose state belongs to the whole
// process. EventSourceEnabled is atomic and needs no lock.
QMutex EventLogLock;
QString EventLogFile;
std::atomic<bool> EventSourceEnabled {false};

} // namespace

quint32 WriteEventLog(const QString& source, quint16 eventType, quint16 category, quint32 eventId,
                      const QStringList& strings)
{
    Q_UNUSED(category);
    // Only the low 16 bits of the id are shown: 0xC0000007 is written as "[7]".
    QString text = QStringLiteral("[%1]").arg(eventId & 0xFFFF);
    if (!strings.isEmpty())
        text += u' ' + strings.join(QStringLiteral("; "));
    // One entry is one line, whatever the strings hold.
    for (QChar& c : text) {
        if (c < u' ')
            c = u' ';
    }
    // Type 1 is an error and type 2 a warning; any other value is logged as information.
    const int priority = eventType == 1 ? LOG_ERR : eventType == 2 ? LOG_WARNING : LOG_INFO;

    QMutexLocker lock(&EventLogLock);
    if (EventLogFile.isEmpty()) {
        // openlog keeps the pointer: the identity must outlive the entry.
        const QByteArray ident = source.toUtf8();
        openlog(ident.constData(), LOG_PID, LOG_USER);
        // The text goes in as an argument, not as the format, so a percent sign in a string is
        // logged as it stands.
        syslog(priority, "%s", text.toUtf8().constData());
        closelog();
        return ERROR_SUCCESS;
    }
    const char* level = priority == LOG_ERR ? "error"
        : priority == LOG_WARNING           ? "warning"
                                            : "information";
    const QByteArray line
        = (source + QStringLiteral(": ") + QLatin1String(level) + u' ' + text + u'\n').toUtf8();
    const QByteArray name = QFile::encodeName(EventLogFile);
    // The file is opened anew for each entry, so a changed or deleted log file is noticed at once.
    // O_APPEND places each write at the current end, and 0600 applies only when the file is
    // created here.
    const int fd = open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return LastWinError(EventLogFile);
    const ssize_t n = write(fd, line.constData(), size_t(line.size()));
    // A short write means the disk is full.
    const quint32 error = n == line.size() ? ERROR_SUCCESS
        : n < 0                            ? LastWinError(EventLogFile)
                                           : quint32(ERROR_DISK_FULL);
    // Closed only after the error was worked out, since close may change the errno that
    // LastWinError depends on.
    close(fd);
    return error;
}

bool EventSourceExists(const QString& source)
{
    Q_UNUSED(source);
    // One switch serves all sources. WriteEventLog does not look at it, so callers must ask before
    // they write.
    return EventSourceEnabled.load();
}

void SetEventSourceEnabled(bool enabled)
{
    EventSourceEnabled.store(enabled);
}

void SetEventLogFile(const QString& fileName)
{
    QMutexLocker lock(&EventLogLock);
    EventLogFile = fileName;
}

// --- Security

namespace {

bool InAdminGroup()
{
    // With a size of 0 getgroups only reports the number of groups, which then sizes the list.
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> gids(size_t(qMax(count, 0)) + 1);
    const int n = count > 0 ? getgroups(count, gids.data()) : 0;
    gids.resize(size_t(qMax(n, 0)));
    // POSIX leaves open whether getgroups includes the effective group, so it is added; a
    // duplicate costs just one more lookup.
    gids.push_back(getegid());
    for (gid_t gid : gids) {
        group gr;
        group* result = nullptr;
        std::vector<char> buf(65536);
        if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &result) != 0 || !result)
            continue;
        const QByteArray name(gr.gr_name);
        if (name == "sudo" || name == "wheel" || name == "admin")
            return true;
    }
    return false;
}

} // namespace

// 544 is true for root, by real or effective id, and for members of the groups tested in
// InAdminGroup. Everyone counts as a member of 545, and any other number gives false.
bool IsGroupMember(quint32 rid)
{
    constexpr quint32 administrators = 544, users = 545;
    if (rid == administrators)
        return getuid() == 0 || geteuid() == 0 || InAdminGroup();
    return rid == users;
}

bool IsAdminUser()
{
    return IsGroupMember(544);
}

// Narrower than IsAdminUser: a member of "sudo" who isn't running as root is an administrator but
// not elevated.
bool IsElevated()
{
    return geteuid() == 0;
}

QString SidText(quint8 revision, quint64 authority, const QList<quint32>& subAuthorities)
{
    QString s = QStringLiteral("S-%1-%2").arg(revision).arg(authority & 0xFF);
    for (quint32 sub : subAuthorities)
        s += u'-' + QString::number(sub);
    // SidText(1, 5, {32, 544}) gives "S-1-5-32-544"; for user id 1000 GetUserSidText gives
    // "S-1-22-1-1000".
    return s;
}

QString GetUserSidText()
{
    // The Unix-user authority 22 with the class 1 (users).
    return SidText(1, 22, {1, quint32(getuid())});
}

// Reads the hexadecimal mask after "CapEff:", at most 16 digits for 64 bits. The first such line
// decides, and Caps is left unchanged on failure.
bool ParseCapEff(const QByteArray& status, quint64& caps)
{
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("CapEff:"))
            continue;
        const QByteArray hex = line.mid(7).trimmed();
        bool ok = false;
        const quint64 value = hex.toULongLong(&ok, 16);
        if (ok && !hex.isEmpty() && hex.size() <= 16) {
            caps = value;
            return true;
        }
        return false;
    }
    return false;
}

// Changes nothing in the process: for a known name it reports whether the capabilities behind it
// are in effect. Unknown names give false.
bool EnablePrivilege(const QString& privilegeName, bool enable)
{
    // Capability numbers of linux/capability.h.
    constexpr quint64 capChown = 1ull << 0, capDacOverride = 1ull << 1,
                      capDacReadSearch = 1ull << 2, capFowner = 1ull << 3;
    const std::pair<const char*, quint64> privileges[] = {
        {"SeBackupPrivilege", capDacReadSearch},
        {"SeRestorePrivilege", capDacOverride | capChown | capFowner},
        {"SeCreateSymbolicLinkPrivilege", 0},
    };
    for (const auto& [name, needed] : privileges) {
        if (privilegeName.compare(QLatin1String(name), Qt::CaseInsensitive) != 0)
            continue;
        // Giving up a privilege succeeds without any action, and creating symbolic links needs no
        // capability.
        if (!enable || needed == 0)
            return true;
        QFile status(QStringLiteral("/proc/self/status"));
        quint64 caps = 0;
        // All needed bits must be present. Restoring needs 1 + 2 + 8 = 11; a process with only the
        // bits 1 and 2 gets 3 from the mask and is refused.
        return status.open(QIODevice::ReadOnly) && ParseCapEff(status.readAll(), caps)
            && (caps & needed) == needed;
    }
    return false;
}

// --- Windows and sessions

bool IsAppWindow(WId wnd)
{
    Q_UNUSED(wnd);
    return false;
}

bool ListTopWindows(QList<TTopWindow>& list)
{
    Q_UNUSED(list);
    return false;
}

WId GetTopAppWindow()
{
    return 0;
}

WId GetNextAppWindow()
{
    return 0;
}

// A "user" session of type "x11" is Interactive, or RemoteInteractive when remote. With a type
// that isn't in the list it is Network when remote and otherwise seltError, as are classes
// matching none of the prefixes.
SECURITY_LOGON_TYPE LogonTypeOf(const QString& sessionClass, const QString& type, bool remote)
{
    // Newer logind has variants such as "user-early" and "background-light".
    if (sessionClass.startsWith(QLatin1String("user"))) {
        static const QStringList onScreen {QStringLiteral("x11"), QStringLiteral("wayland"),
                                           QStringLiteral("mir"), QStringLiteral("tty")};
        if (onScreen.contains(type))
            return remote ? RemoteInteractive : Interactive;
        return remote ? Network : seltError;
    }
    if (sessionClass.startsWith(QLatin1String("background")))
        return Batch;
    if (sessionClass.startsWith(QLatin1String("manager")))
        return Service;
    return seltError;
}

namespace {

std::atomic<bool> ScheduledStart {false};

// Turns a logind session into the suite's record, with this machine as the domain. The timestamp
// is in microseconds and is divided by 1000 for Qt: 1700000000000000 becomes 1700000000000.
TSessionData SessionData(const TLoginSession& s)
{
    TSessionData d;
    d.UserLuid = s.Id;
    d.UserName = s.UserName;
    d.Domain = GetLocalComputerName();
    d.LogonType = LogonTypeOf(s.Class, s.Type, s.Remote);
    // The date the suite gives a time that cannot be converted.
    if (s.Timestamp != 0)
        d.LogonTime = DateTimeFromQDateTime(
            QDateTime::fromMSecsSinceEpoch(qint64(s.Timestamp / 1000), Qt::UTC));
    return d;
}

bool IsInteractive(SECURITY_LOGON_TYPE type)
{
    return type == Interactive || type == RemoteInteractive;
}

bool GetOwnSessionData(TSessionData& data)
{
    TLoginService& service = LoginService();
    // The variable is set at login and spares a query; a process started without it is looked up
    // by its process id.
    QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (id.isEmpty())
        id = service.SessionOfProcess(quint32(getpid()));
    QList<TLoginSession> sessions;
    if (id.isEmpty() || !service.ListSessions(sessions))
        return false;
    for (const TLoginSession& s : sessions) {
        if (s.Id != id)
            continue;
        data = SessionData(s);
        // Data is filled even when the result is false because the session isn't interactive or
        // active, so callers must go by the result.
        return IsInteractive(data.LogonType) && s.State == QLatin1String("active");
    }
    return false;
}

bool ListUserSessions(TSessionList& list)
{
    list.clear();
    TLoginService& service = LoginService();
    QSet<QString> inUse;
    QList<TLoginSession> sessions;
    if (!service.ListProcessSessions(inUse) || !service.ListSessions(sessions))
        return false;
    for (const TLoginSession& s : sessions) {
        const TSessionData d = SessionData(s);
        const bool present
            = s.State == QLatin1String("active") || s.State == QLatin1String("online");
        // A session counts only if it is interactive, logged in and found among those that
        // processes belong to, which leaves out sessions that are closing or have no process left.
        if (IsInteractive(d.LogonType) && present && inUse.contains(s.Id))
            list.append(d);
    }
    return true;
}

} // namespace

TDateTime GetSessionLogonTime()
{
    TSessionData data;
    return GetOwnSessionData(data) ? data.LogonTime : Now();
}

bool IsBatchLogon(const QString& userName)
{
    Q_UNUSED(userName);
    // Without a mark set by SetScheduledStart, the lack of both an X11 and a Wayland display
    // counts as a batch start.
    return ScheduledStart.load()
        || (qEnvironmentVariableIsEmpty("DISPLAY")
            && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

void SetScheduledStart(bool scheduled)
{
    ScheduledStart.store(scheduled);
}

int CountUserSessions()
{
    TSessionList list;
    // -1 tells a failed query from 0, which means that nobody is logged on.
    return ListUserSessions(list) ? int(list.size()) : -1;
}

// --- Alternate data streams

namespace {

// A list taken once by FindFirstStream, with the index of the entry to give out next. Streams
// added or removed later don't alter a running search.
struct TStreamSearch
{
    QList<QPair<QString, qint64>> Streams;
    int Next = 0;
};

QMutex StreamLock;
QHash<quintptr, TStreamSearch> StreamSearches;
quintptr NextStreamHandle = 1;

const QByteArray UserPrefix = QByteArrayLiteral("user.");

// Hands out one entry and moves on. At the end it leaves Info as it is and gives the same answer
// on each further call. For a search in the table the caller must hold StreamLock.
int TakeStream(TStreamSearch& search, TWin32FindStream& info)
{
    if (search.Next >= search.Streams.size())
        return ERROR_HANDLE_EOF;
    const auto& [name, size] = search.Streams.at(search.Next++);
    info.Name = name;
    info.Size = size;
    return ERROR_SUCCESS;
}

} // namespace

int FindFirstStream(const QString& path, TWin32FindStream& info)
{
    info = TWin32FindStream();
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (lstat(native.constData(), &st) != 0)
        return int(LastWinError(path));
    TStreamSearch search;
    // Only regular files have the unnamed main stream; a folder or link can show named ones at
    // most.
    if (S_ISREG(st.st_mode))
        search.Streams.append({QStringLiteral("::$DATA"), qint64(st.st_size)});
    QList<QByteArray> names;
    if (const int err = ListXAttrs(native, false, names))
        return int(WinErrorFromErrno(err, path));
    for (const QByteArray& name : names) {
        // Keeps attributes of the "user." namespace, except the suite's own and a bare "user."
        // that would give a stream without a name.
        if (!name.startsWith(UserPrefix) || name.startsWith(XAttrOwnPrefix) || name == UserPrefix)
            continue;
        // A size of 0 asks for the length of the value without reading it. An attribute
        // "user.note" of 5 bytes is listed as ":note:$DATA" with size 5.
        const ssize_t size = lgetxattr(native.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            continue; // removed meanwhile
        search.Streams.append(
            {u':' + QFile::decodeName(name.mid(UserPrefix.size())) + QStringLiteral(":$DATA"),
             qint64(size)});
    }
    // Returns before a handle is given out, so after this result there is nothing to close.
    if (search.Streams.isEmpty())
        return ERROR_HANDLE_EOF;
    // The first entry is taken before the search is stored, so the stored copy already points to
    // the second one for FindNextStream.
    TakeStream(search, info);
    QMutexLocker lock(&StreamLock);
    info.FindHandle = NextStreamHandle++;
    StreamSearches.insert(info.FindHandle, search);
    return ERROR_SUCCESS;
}

int FindNextStream(TWin32FindStream& info)
{
    QMutexLocker lock(&StreamLock);
    const auto it = StreamSearches.find(info.FindHandle);
    if (it == StreamSearches.end())
        return ERROR_INVALID_HANDLE;
    // Works on the entry in the table, so its position advances for the next call. The entry stays
    // there after the last stream too, until FindStreamClose.
    return TakeStream(*it, info);
}

bool FindStreamClose(quintptr findHandle)
{
    QMutexLocker lock(&StreamLock);
    return StreamSearches.remove(findHandle) > 0;
}

// --- Power and shutdown

namespace {

QMutex BlockLock;
// Descriptor of the logind lock, -1 for none. The lock lasts as long as the descriptor is open.
int BlockInhibitor = -1;

bool Capable(const QString& answer)
{
    // "challenge": allowed once the user authorises it.
    return answer == QLatin1String("yes") || answer == QLatin1String("challenge");
}

} // namespace

bool SuspendSystem(bool hibernate, bool forceCritical, bool disableWakeEvent)
{
    Q_UNUSED(forceCritical);
    Q_UNUSED(disableWakeEvent);
    return LoginService().Sleep(hibernate);
}

bool GetPowerCapabilities(TPowerCapabilities& caps)
{
    caps = TPowerCapabilities();
    TLoginService& service = LoginService();
    const QString suspend = service.CanSleep(false);
    if (suspend.isEmpty())
        return false;
    caps.SystemS3 = Capable(suspend);
    // An empty answer for hibernation counts as not capable, whereas an empty answer for suspend
    // above fails the whole query.
    caps.SystemS4 = caps.HiberFilePresent = Capable(service.CanSleep(true));
    return true;
}

bool SetShutdownBlockReason(WId wnd, const QString& reason)
{
    Q_UNUSED(wnd);
    // The new lock is taken before the old one is closed, so a changed reason leaves no gap, and a
    // failure keeps the earlier lock. "delay" only postpones a shutdown or sleep for the time
    // logind allows.
    const int fd
        = LoginService().Inhibit(QStringLiteral("shutdown:sleep"), QStringLiteral("Qarvon"), reason,
                                 QStringLiteral("delay"));
    if (fd < 0)
        return false;
    QMutexLocker lock(&BlockLock);
    if (BlockInhibitor >= 0)
        close(BlockInhibitor);
    BlockInhibitor = fd;
    return true;
}

bool ClearShutdownBlockReason(WId wnd)
{
    Q_UNUSED(wnd);
    QMutexLocker lock(&BlockLock);
    if (BlockInhibitor < 0)
        return false;
    close(BlockInhibitor);
    BlockInhibitor = -1;
    return true;
}

namespace {
EXECUTION_STATE ExecutionState = ES_CONTINUOUS;
// Open exactly while ExecutionState holds one of the awake flags, otherwise -1.
int AwakeInhibitor = -1;
} // namespace

// ES_CONTINUOUS with ES_SYSTEM_REQUIRED takes the lock, a further call with other awake flags
// keeps the same one, and ES_CONTINUOUS alone releases it. The result is the previous state; it
// always contains ES_CONTINUOUS, so 0 clearly means failure.
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags)
{
    const EXECUTION_STATE previous = ExecutionState;
    if (!(flags & ES_CONTINUOUS))
        return previous; // a one-time reset of the idle timer: logind has none
    const EXECUTION_STATE awake = ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED | ES_AWAYMODE_REQUIRED;
    if (flags & awake) {
        if (AwakeInhibitor < 0) {
            const int fd
                = LoginService().Inhibit(QStringLiteral("sleep:idle"), QStringLiteral("Qarvon"),
                                         QStringLiteral("backup running"), QStringLiteral("block"));
            // Leaves before the state is stored, so a refused lock is not remembered as granted
            // and the next call tries again.
            if (fd < 0)
                return 0;
            AwakeInhibitor = fd;
        }
    } else if (AwakeInhibitor >= 0) {
        close(AwakeInhibitor);
        AwakeInhibitor = -1;
    }
    ExecutionState = flags;
    return previous;
}

// --- Other account

bool StartProcessWithLogon(const QString& user, const QString& domain, const QString& password,
                           const QStringList& command, const QStringList& environment,
                           const QString& currentDir, TProcessInformation& processInfo)
{
    Q_UNUSED(domain);
    processInfo = TProcessInformation();
    try {
        // Only the system's own programs, never one found through PATH, get the password.
        const bool root = geteuid() == 0;
        // Root can start runuser without a password, so none is handed on in that case; su needs
        // the password of the other user.
        const QString name = root ? QStringLiteral("runuser") : QStringLiteral("su");
        // The first folder that holds the program decides. Its result is returned as it is, and a
        // failed start is not tried again with the next folder.
        for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
            const QString program = QLatin1String(dir) + name;
            if (access(QFile::encodeName(program).constData(), X_OK) == 0)
                return StartProcessViaSu(program, user, root ? QString() : password, command,
                                         environment, currentDir, processInfo);
        }
        processInfo.ErrorCode = ERROR_CALL_NOT_IMPLEMENTED;
    } catch (const std::exception&) {
        processInfo.ErrorCode = ERROR_NOT_ENOUGH_MEMORY;
    }
    return false;
}

} // namespace qv
