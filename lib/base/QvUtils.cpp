/*
 * Supplies the program's folders, lock file, command-line switches, display texts and window
 * positions. The lock file is the part with state: CreateLockFile writes the task's text to a
 * temporary file, locks it, publishes it under the final name and keeps the descriptor until
 * ReleaseLockFile removes the file. ReadLockFile and RunningBackupTask test that lock to tell a
 * file left behind from one in use. No mutex guards LockPath and LockFd, so these calls must not
 * run on two threads at once; only the application title has a lock of its own.
 */
#include "base/QvUtils.h"

#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/Placeholders.h"
#include "base/ProcessUtils.h"
#include "base/Prompts.h"
#include "base/Registry.h"
#include "base/StringUtils.h"
#include "base/TextFilter.h"
#include "platform/Gettext.h"
#include "platform/WinApiUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMutex>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// --- Lock file state: one per program.

QString LockPath;
// -1 while we hold no lock. The lock lives as long as this descriptor is open, so closing it gives
// the lock up.
int LockFd = -1;

// The locked range: the first ten bytes, as every instance of the suite locks them.
constexpr off_t LockStart = 0;
// A range may reach past the end of a file, so a file that is still empty can be locked before its
// text is written.
constexpr off_t LockLength = 10;

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

// lstat does not follow links, so a link that leads nowhere counts as existing. Any failure of the
// call counts as absent.
bool PathExists(const QString& path)
{
    struct stat st;
    return ::lstat(Native(path).constData(), &st) == 0;
}

// An open-file lock: unlike a classic fcntl lock it belongs to the open file, so it also keeps
// out other parts of this process and survives the closing of other descriptors of the file.
// Held classic locks of other processes (python's fcntl.lockf) conflict with it all the same.
bool TryLockRange(int fd)
{
    // Zeroed because the open-file lock calls demand an l_pid of 0. F_OFD_SETLK does not wait but
    // fails at once on a conflict, and a write lock needs a descriptor opened for writing.
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = LockStart;
    fl.l_len = LockLength;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// A write may take only part of the data or be interrupted by a signal, so the loop goes on from
// the first byte not yet written.
bool WriteAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// Appends to Data from the current file position up to the end. On false, Data may hold the part
// read before the error.
bool ReadAll(int fd, QByteArray& data)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        data.append(buf, n);
    }
}

// Low byte first whatever the machine's own order, and without a byte order mark: U+20AC becomes
// AC 20.
QByteArray Utf16LE(const QString& text)
{
    QByteArray data;
    data.reserve(text.size() * 2);
    for (const QChar c : text) {
        data.append(char(c.unicode() & 0xFF));
        data.append(char(c.unicode() >> 8));
    }
    return data;
}

QString FromUtf16LE(const QByteArray& data)
{
    QString text;
    text.reserve(data.size() / 2);
    // The casts to quint8 keep bytes from 0x80 up from turning negative and spoiling the other
    // half. An odd last byte is dropped.
    for (qsizetype i = 0; i + 1 < data.size(); i += 2)
        text.append(QChar(char16_t(quint8(data[i]) | (quint8(data[i + 1]) << 8))));
    return text;
}

// The descriptor still names the file at Path: its holder has not removed it meanwhile.
bool IsFileAt(int fd, const QString& path)
{
    struct stat byFd, byPath;
    // Device and inode together identify a file. A link count of 0 shows that the open file has
    // been deleted, even if a new one now bears its name.
    return ::fstat(fd, &byFd) == 0 && byFd.st_nlink > 0
        && ::lstat(Native(path).constData(), &byPath) == 0 && byFd.st_dev == byPath.st_dev
        && byFd.st_ino == byPath.st_ino;
}

// Opens the lock file for the exclusive test; -1 when it cannot be opened or is no regular
// file (a pipe in its place never blocks us).
int OpenForTest(const QString& path)
{
    // Opened for writing because TryLockRange asks for a write lock. O_NOFOLLOW makes the open
    // fail when the name itself is a symbolic link.
    const int fd
        = ::open(Native(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes the lock file at Path unless a run holds it.
void DeleteUnlessHeld(const QString& path)
{
    const int fd = OpenForTest(path);
    if (fd < 0)
        return;
    // Lock first, then compare: between our open and the lock the holder may have removed its file
    // and another run may have published a new one under the same name. unlink goes by name and
    // would then delete that one.
    if (TryLockRange(fd) && IsFileAt(fd, path))
        ::unlink(Native(path).constData());
    ::close(fd);
}

// The lock file comes into being in one step, complete and locked, so that another instance
// testing it at that moment never takes a fresh file for one left behind. 1: published,
// 0: the name exists, -1: the file system cannot rename without replacing.
int PublishNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 1;
    if (errno == EEXIST)
        return 0;
    // A hard link also fails when the name is taken, so it serves as a second atomic way. It names
    // the same inode, so the lock on the descriptor stays valid when the temporary name goes.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 1;
    }
    return errno == EEXIST ? 0 : -1;
}

// Where the file system offers no atomic publication: the file is made under its own name and
// locked at once; the handle is recorded from its creation on.
bool CreateLockFileInPlace(const QString& text)
{
    const int fd = ::open(Native(LockPath).constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // Stored before locking and writing, so that ReleaseLockFile still finds and removes the file
    // when either step fails.
    LockFd = fd;
    return TryLockRange(fd) && WriteAll(fd, Utf16LE(text));
}

// The wall-clock reading of a day count, taken as UTC so that no zone rule moves it.
QDateTime WallClock(TDateTime value)
{
    // Day 0 is 1899-12-30, so 36526.5 reads as 2000-01-01 12:00.
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // Rounded, since most times of day are no exact binary fraction and cutting off could show the
    // second before.
    return epoch.addMSecs(qint64(std::llround(value * MSecsPerDay)));
}

constexpr TDateTime Date2000 = 36526; // 2000-01-01
constexpr TDateTime Date2500 = 219148; // 2500-01-01

QString TaskSection(int i)
{
    // At least three digits: 7 gives "Dir007", 1234 gives "Dir1234".
    return QStringLiteral("Dir") + QString::number(i).rightJustified(3, u'0');
}

const QString GlobalSection = QStringLiteral("Global");

} // namespace

// --- Folders

void GetStandardDirs(QString& appDataDir, QString& documentsDir, QString& programFilesDir)
{
    appDataDir = GetSettingsDir(QStringLiteral("Qarvon6/"), false);
    documentsDir = AddTrailingDelimiter(GetDocumentsDir());
    programFilesDir = AddTrailingDelimiter(GetProgramFilesDir());
}

// An empty entry counts as unset and gives Def.
QString GetIniPathOverride(const QString& def)
{
    QString value;
    if (!ReadRegistryString(rrCurrentUser, QStringLiteral("Software\\Quillon6"),
                            QStringLiteral("IniPath"), value)
        || value.isEmpty())
        return def;
    return value;
}

// An existing FileName is never replaced, so repeated calls do no harm. The old file stays where
// it is, and a failure is not reported: the caller must cope with FileName still missing.
void ImportOldVersionFile(const QString& baseDir, const QString& fileName)
{
    if (fileName.isEmpty() || PathExists(fileName))
        return;
    const QString old
        = AddPath(AddPath(baseDir, QStringLiteral("Qarvon5")), QFileInfo(fileName).fileName());
    const QFileInfo oldInfo(old);
    if (!oldInfo.isFile())
        return;
    // The copy is written under a temporary name and renamed, so it is whole or absent.
    if (!QFile::copy(old, fileName))
        return;
    QFile copy(fileName);
    // The time can be set only on an open file, and ReadWrite opens without emptying it, as
    // WriteOnly alone would.
    if (copy.open(QIODevice::ReadWrite))
        copy.setFileTime(oldInfo.lastModified(), QFileDevice::FileModificationTime);
}

// mkpath also succeeds for a folder that exists already. Def is returned as it is, without being
// created.
QString ForcedDirOrDefault(const QString& dir, const QString& def)
{
    if (dir.isEmpty())
        return def;
    return QDir().mkpath(dir) ? dir : def;
}

QString GetProgramTempDir()
{
    const QString temp = GetTempDir();
    if (temp.isEmpty())
        return temp;
    const QString dir = temp + QStringLiteral("Qv/");
    // Without its final slash, because with one lstat would follow a symbolic link and describe
    // the target instead of the link.
    const QByteArray native = Native(dir.chopped(1));
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return temp;
    struct stat st;
    // mkdir also ends here when the name was already taken. Such an entry is used only if it is a
    // real directory that belongs to us; otherwise the plain temporary folder serves.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return temp;
    return dir;
}

QString GetLogDir()
{
    QString dir = ProgramSettings.Directories.LogDir;
    if (dir.isEmpty())
        dir = SettingsDir;
    if (dir.isEmpty())
        dir = GetAppDataDir();
    return AddTrailingDelimiter(dir);
}

// --- Lock file

bool CreateLockFile(const QString& dir, const QString& text)
{
    // The name is appended directly, so Dir must end with a delimiter. The path is recorded even
    // when creation is refused, and ReleaseLockFile then works on it.
    LockPath = dir + QLatin1String(LockFileName);
    if (PathExists(LockPath))
        return false;
    // In the same folder as the final name, because neither a rename nor a hard link can cross
    // file systems. mkostemp writes the name it chose over the X characters.
    QByteArray temp = Native(LockPath + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!TryLockRange(fd) || !WriteAll(fd, Utf16LE(text))) {
        ::unlink(temp.constData());
        ::close(fd);
        return false;
    }
    const int published = PublishNoReplace(temp, Native(LockPath));
    if (published == 1) {
        // The lock belongs to the open file and not to its name, so it has survived the renaming
        // and the descriptor is simply kept.
        LockFd = fd;
        return true;
    }
    ::unlink(temp.constData());
    ::close(fd);
    // Only -1 leads to the second way; 0 means that another instance published its file first, and
    // that one must stand.
    return published < 0 && CreateLockFileInPlace(text);
}

// If the name by now leads to another file, that file is left alone and only our descriptor is
// closed. Without a lock of our own, the path recorded by ReadLockFile or by a refused
// CreateLockFile is deleted unless a run holds it.
void ReleaseLockFile()
{
    if (LockFd >= 0) {
        // Removed while still locked, so that no other instance can take the file meanwhile.
        if (IsFileAt(LockFd, LockPath))
            ::unlink(Native(LockPath).constData());
        ::close(LockFd);
        LockFd = -1;
    } else if (!LockPath.isEmpty()) {
        DeleteUnlessHeld(LockPath);
    }
}

// Takes over a file left behind: its text is returned and the file removed, even if reading fails.
// For a file in use the result is false and Text empty, but Stamp is the file's time; with no file
// at all Stamp is the current time.
bool ReadLockFile(const QString& dir, QString& text, TDateTime& stamp)
{
    text.clear();
    stamp = Now();
    const QString path = dir + QLatin1String(LockFileName);
    // A file this program holds stays recorded, so that its release still finds it.
    if (LockFd < 0)
        LockPath = path;
    struct stat st;
    if (::lstat(Native(path).constData(), &st) != 0)
        return false;
    stamp = DateTimeFromQDateTime(QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000
                                                                 + st.st_mtim.tv_nsec / 1000000));
    const int fd = OpenForTest(path);
    if (fd < 0)
        return false;
    // Tested in the same order as in DeleteUnlessHeld. The lock is kept until the file is read and
    // removed, so two instances cannot both take over the same file.
    if (!TryLockRange(fd) || !IsFileAt(fd, path)) {
        ::close(fd);
        return false;
    }
    QByteArray data;
    const bool ok = ReadAll(fd, data);
    if (ok)
        text = FromUtf16LE(data);
    ::unlink(Native(path).constData());
    ::close(fd);
    return ok;
}

// Tells only that the name exists; RunningBackupTask tells whether a run holds it.
bool LockFileExists(const QString& dir)
{
    return PathExists(dir + QLatin1String(LockFileName));
}

bool RunningBackupTask(const QString& dir, QString& text)
{
    text.clear();
    const QString path = dir + QLatin1String(LockFileName);
    const int fd = OpenForTest(path);
    if (fd < 0)
        return false;
    // Asked without taking it, so that the file stays exactly as its holder left it.
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = LockStart;
    fl.l_len = LockLength;
    QByteArray data;
    // The call asks whether our write lock would fit: the kernel sets l_type to F_UNLCK if so,
    // else describes the lock in the way. As this is a separate opening of the file, a lock held
    // by this very program also counts as held.
    const bool held
        = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK && ReadAll(fd, data);
    ::close(fd);
    if (held)
        text = FromUtf16LE(data);
    return held;
}

// --- Help

QString GetHelpFileName()
{
    // The folder name itself goes through translation, so a language can have its own help folder.
    // If that folder is missing, the standard one is used.
    const QString translated = _("qve-help");
    if (!translated.isEmpty() && QFileInfo(PrgPath + translated).isDir())
        return AddTrailingDelimiter(PrgPath + translated);
    return PrgPath + QStringLiteral("qve-help/");
}

void ShowHelpTopic(const QString& topic)
{
    const QString page = topic.isEmpty() ? QStringLiteral("index.html") : topic;
    // The anchor is cut off first, since fromLocalFile would take "#" as part of the file name:
    // "a.html#top" becomes file "a.html" with fragment "top".
    const qsizetype hash = page.indexOf(u'#');
    const QString file = GetHelpFileName() + (hash < 0 ? page : page.left(hash));
    QUrl url = QUrl::fromLocalFile(file);
    if (hash >= 0)
        url.setFragment(page.mid(hash + 1));
    if (!QFileInfo(file).isFile() || !DesktopOpener().OpenUrl(url))
        ErrorDialog(_("Help is not available on this system!"));
}

// --- Interaction modes

bool IsQuietMode(TInteraction mode)
{
    return mode == iaQuiet || mode == iaQuietError;
}

// iaQuietError passes this test and IsQuietMode as well: a quiet run that still shows its errors.
bool ShowsErrors(TInteraction mode)
{
    return mode == iaPrompt || mode == iaErrorPrompt || mode == iaQuietError;
}

// --- Switches

QString MakeSwitch(const QString& name)
{
    // The leading blank lets switches be joined straight onto a command line.
    return QStringLiteral(" /") + name;
}

QString MakeSwitchValue(const QString& name, const QString& value)
{
    // Quoted also for the other characters the command-line parser reads specially.
    return u' ' + QuoteIfContains(u'/' + name + u':' + value, u" \t\"");
}

QString MakeSwitchInt(const QString& name, int n)
{
    return MakeSwitchValue(name, QString::number(n));
}

// --- Task files and lists

QString CommaItemAt(const QString& s, int pos)
{
    pos = qBound(0, pos, int(s.size()));
    // In "ab,cd,ef" position 4 finds the comma at 2 and the next at 5, giving "cd". Position 2,
    // just before a comma, still belongs to "ab". Position 0 is handled apart because a start of
    // -1 would make lastIndexOf search from the end.
    const qsizetype start = pos > 0 ? s.lastIndexOf(u',', pos - 1) + 1 : 0;
    qsizetype end = s.indexOf(u',', start);
    if (end < 0)
        end = s.size();
    return s.mid(start, end - start);
}

// The comparison ignores case, and an unknown or missing extension counts as a backup task.
QString TaskTypeName(const QString& taskFiles)
{
    const QString ext = GetExt(CopyToChar(taskFiles, u',')).toLower();
    if (ext == u"vfj")
        return _("Verify task");
    if (ext == u"rsj")
        return _("Restore task");
    if (ext == u"cuj")
        return _("Cleanup task");
    return _("Backup task");
}

// Placeholders are expanded before the path is made absolute, so that the finished name is what
// gets judged. An empty name stays empty instead of turning into a folder with an extension.
QString ExpandTaskFileName(const QString& name, const QString& ext)
{
    if (name.isEmpty())
        return QString();
    return SetExt(MakeAbsolutePath(ActiveTaskDir, ExpandPathPlaceholders(name)), ext, 0);
}

QString DefaultZipName()
{
    return QStringLiteral("QV-Zip-%date%");
}

// --- Special names and values

bool IsOwnSpecialFile(bool check, const QString& fileName)
{
    return check
        && (fileName.compare(u"$TimeStamp.qvu", Qt::CaseInsensitive) == 0
            || fileName.compare(u"VssBackupDoc.xml", Qt::CaseInsensitive) == 0);
}

bool IsLinkFile(const QString& fileName)
{
    return GetExt(fileName).toLower() == u"qvlink";
}

// 0 without a password, 1 below 16 characters, 3 from 16 on. Fifteen letters "ä" take 30 bytes but
// count as 15 and give 1.
int KeyModeOfPassword(const QByteArray& password)
{
    if (password.isEmpty())
        return 0;
    // The bytes are the UTF-8 form of the typed text: the length is in characters.
    return QString::fromUtf8(password).toUcs4().size() < 16 ? 1 : 3;
}

// Encrypt values 2 and 3 fix the mode; with any other the password decides. The result is never 0
// here: an empty password gives 1.
int CryptKeyMode(int encrypt, const QByteArray& password)
{
    switch (encrypt) {
    case 2:
        return 1;
    case 3:
        return 3;
    default:
        return KeyModeOfPassword(password) == 3 ? 3 : 1;
    }
}

// Handlers run inside this wait, so the caller must expect its state to change meanwhile. Their
// running time comes on top of the seconds, and a count of 0 or less returns at once.
void WaitProcessingMessages(int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }
}

// --- Texts

QString TimeStampToStr(TDateTime dateTime)
{
    if (dateTime < 1 || dateTime >= Date2500)
        return _("Invalid timestamp");
    return WallClock(dateTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Dates before 2000 give an empty text, among them the 0 of a date that was never set.
QString DateTimeToShortStr(TDateTime dateTime)
{
    if (dateTime < Date2000)
        return QString();
    return QLocale().toString(WallClock(dateTime), DispDateFormat + u' ' + DispShortTimeFormat);
}

QString IniDateSuffix(TDateTime date)
{
    if (date <= 0)
        return QString();
    return QStringLiteral(" ; ") + WallClock(date).toString(QStringLiteral("yyyy-MM-dd"));
}

QString WeekDaysToStr(int days)
{
    QStringList names;
    // Bit 0 stands for day 1 of GetShortDayName: 5 has bits 0 and 2 and lists days 1 and 3.
    for (int bit = 0; bit < 7; ++bit)
        if (days & (1 << bit))
            names.append(GetShortDayName(bit + 1));
    return names.join(u',');
}

QString CopiedFilesText(int count, int total, qint64 bytes, qint64 totalBytes)
{
    QString pattern = _("%u of %u files copied (%s of %s)");
    const QString done = SizeToStr(bytes, false), all = SizeToStr(totalBytes, false);
    // One large count switches both to the other placeholder, which is given floating-point
    // values; that is why the two are converted to double.
    if (count > 9999 || total > 9999) {
        pattern.replace(QStringLiteral("%u"), QStringLiteral("%.0n"));
        return SafeFormat(pattern, {double(count), double(total), done, all});
    }
    return SafeFormat(pattern, {count, total, done, all});
}

QString OrdinalText(int n)
{
    if (n == 0)
        return _("no ");
    // The last two digits decide first: 111 leaves 11 and takes "th", while 121 leaves 21 and goes
    // on to "st". Widened before abs because the smallest int has no positive counterpart.
    const int a = int(std::abs(qint64(n)) % 100);
    if (a >= 11 && a <= 13)
        return SafeFormat(_("%dth "), {n});
    switch (a % 10) {
    case 1:
        return SafeFormat(_("%dst "), {n});
    case 2:
        return SafeFormat(_("%dnd "), {n});
    case 3:
        return SafeFormat(_("%drd "), {n});
    default:
        return SafeFormat(_("%dth "), {n});
    }
}

QString FileCountText(int count, bool inBrackets)
{
    const QString s = CountText(_("No files"), _("1 file"), _("%u files"), count, true);
    return inBrackets ? QStringLiteral(" (") + s + u')' : s;
}

QString FilterDescription(const TTextFilter& filter)
{
    if (filter.Mode() == fmOff)
        return _("All files");
    const QString what = SafeFormat(filter.Mode() == fmInclude ? _("only %s") : _("all except %s"),
                                    {filter.Filter()});
    return filter.Regular() ? _("RE: ") + what : what;
}

// The result is still a pattern, with three %s for the caller to fill. The first letter is raised
// only after joining, so the second verb stays as translated.
QString CopyActionText(bool restore, bool compressed, bool encrypted)
{
    const QString crypt = restore ? _("decrypting") : _("encrypting");
    const QString pack = restore ? _("uncompressing") : _("compressing");
    QString phrase;
    if (compressed && encrypted)
        phrase = pack + _(" and ") + crypt;
    else if (compressed)
        phrase = pack;
    else if (encrypted)
        phrase = crypt;
    else
        phrase = _("copying");
    return UpperFirstChar(phrase) + u' ' + _("of \"%s\" (%s) to \"%s\"");
}

QString DirErrorFormat(int errorCode)
{
    return errorCode == 2 || errorCode == 3 ? _("Directory \"%s\" not found!")
                                            : _("Error accessing directory: \"%s\"");
}

QString ExitCodeText(int code)
{
    QString s;
    switch (code) {
    case exTaskNotFound:
        s = _("Task not found");
        break;
    case exDestNotAvailable:
        s = _("Destination path not found");
        break;
    case exSourceNotFound:
        s = _("Source directory not found");
        break;
    case exRunErrors:
        s = _("Errors during backup");
        break;
    case exCancelled:
        s = _("The backup was aborted by the user or due to an error");
        break;
    case exInvalidTask:
        s = _("Invalid task configuration");
        break;
    default:
        s = _("Unexpected error");
    }
    return s + u'!';
}

QString ExtDisplayText(const QString& ext)
{
    if (ext.isEmpty() || ext == u".")
        return _("<ohne>");
    return ext.startsWith(u'.') ? ext.mid(1) : ext;
}

int TestLogMode(int flags)
{
    const int mode = ProgramSettings.LogSettings.LogMode;
    // Flags only decide whether anything is returned; the result is the mode reduced to bits 1, 2,
    // 4 and 64. Mode 195 tested with flag 1 gives 67, as bit 128 is dropped.
    return (mode & flags) != 0 ? mode & 0x47 : 0;
}

QString LogIndent(int logMode)
{
    return logMode == 3 ? QStringLiteral("     -> ") : QStringLiteral("      ");
}

// The two low bits are the level, the others add letters. Each later letter goes in front: 197 =
// 128 + 64 + 4 + 1 collects "P", "EP", "WEP" and gives "Short (WEP)" untranslated. Level 0 returns
// before any letter is looked at.
QString LogModeText(int logMode)
{
    const int mode = logMode & 3;
    QString name;
    switch (mode) {
    case 0:
        return _("Off");
    case 1:
        name = _("Short");
        break;
    case 2:
        name = _("Long");
        break;
    default:
        name = _("Verbose");
    }
    QString letters;
    if (logMode & 64)
        letters = _("P");
    if (logMode & 128)
        letters.prepend(_("E"));
    if (logMode & 4) {
        if (mode == 2)
            letters.prepend(_("S"));
        else if (mode == 1)
            letters.prepend(_("W"));
    }
    return letters.isEmpty() ? name : name + QStringLiteral(" (") + letters + u')';
}

// Lists the enabled folders and adds up their stored counts; nothing is read from the folders
// themselves. If none is enabled, only the line with the totals remains.
QString TaskSourceSummary(const TUnicodeIniFile& taskIni)
{
    const int dirCount = taskIni.ReadInteger(GlobalSection, QStringLiteral("DirCount"), 0);
    if (dirCount <= 0)
        return _("No directory specified!");
    QStringList lines;
    qint64 files = 0;
    quint64 bytes = 0;
    // Only the sections the file holds: a huge count costs nothing.
    for (const int i : taskIni.NumberedSections(u"Dir", 3, dirCount)) {
        const QString sec = TaskSection(i);
        if (!taskIni.ReadBool(sec, QStringLiteral("Enabled"), false))
            continue;
        QString path = PathWithVolumeLabel(taskIni.ReadString(sec, QStringLiteral("Source"), {}),
                                           taskIni.ReadString(sec, QStringLiteral("Volume"), {}));
        // The root keeps its only delimiter.
        if (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        lines.append(QStringLiteral("  ") + path);
        files += taskIni.ReadInteger(sec, QStringLiteral("FileCount"), 0);
        const quint64 high = quint64(taskIni.ReadInt64(sec, QStringLiteral("ByteCountH"), 0));
        const quint64 low = quint64(taskIni.ReadInt64(sec, QStringLiteral("ByteCountL"), 0));
        // The mask removes the sign bits of a low half stored as a negative number: high 1 and low
        // -1 give 4294967296 + 4294967295 = 8589934591.
        bytes += (high << 32) + (low & 0xFFFFFFFFu);
    }
    QString result = lines.join(u'\n');
    if (!lines.isEmpty())
        result += u'\n';
    return result + QStringLiteral("  ")
        + CountTextWithStr(_("No files"), _("1 file totaling %s"), _("%u files totaling %s"),
                           int(std::clamp<qint64>(files, INT_MIN, INT_MAX)),
                           SizeToStr(qint64(bytes), false), true);
}

QString BackupModeText(int mode)
{
    switch (mode) {
    case 1:
        return _("Full (new)");
    case 2:
        return _("Differential");
    case 3:
        return _("Incremental");
    default:
        return _("Update");
    }
}

QString SyncModeText(int mode)
{
    switch (mode) {
    case 1:
        return _("All files");
    case 2:
        return _("Selected files, retain other");
    case 3:
        return _("Selected files, delete other");
    default:
        return _("Off");
    }
}

QString TaskModeSummary(const TUnicodeIniFile& taskIni)
{
    const QString backupMode = _("Backup mode") + QStringLiteral(": ");
    if (taskIni.ReadBool(GlobalSection, QStringLiteral("ClearDest"), false)) {
        // The two switches form the number BackupModeText expects: ArchBit alone 1, UseArch alone
        // 2, both 3, neither 0 for "Update". With ClearDest set, SyncMode is not looked at.
        const int m = (taskIni.ReadBool(GlobalSection, QStringLiteral("ArchBit"), false) ? 1 : 0)
            + (taskIni.ReadBool(GlobalSection, QStringLiteral("UseArch"), false) ? 2 : 0);
        return backupMode + BackupModeText(m);
    }
    const int sync = taskIni.ReadInteger(GlobalSection, QStringLiteral("SyncMode"), 0);
    if (sync == 0)
        return backupMode + _("Update");
    return _("Update") + u'/' + _("Synchronize") + QStringLiteral(" - ") + SyncModeText(sync);
}

namespace {

QMutex TitleLock;
QString TitleText;

} // namespace

// The copy is made while the lock is held, so the caller's text does not change when another
// thread sets a new title.
QString ApplicationTitle()
{
    const QMutexLocker lock(&TitleLock);
    return TitleText;
}

void SetApplicationTitle(const QString& title)
{
    const QMutexLocker lock(&TitleLock);
    TitleText = title;
}

QString ProgramTitle()
{
    // Fetched once, so the title tested is also the one returned, even if it is changed in
    // between.
    const QString title = ApplicationTitle();
    return title.isEmpty() ? PrgName : title;
}

QString MakeCaption(const QString& text, const QString& fileName)
{
    QString caption = ProgramTitle();
    if (!text.isEmpty())
        caption += QStringLiteral(" - ") + text;
    // Only the part after the last slash is shown: "/tasks/daily.x" gives "[daily.x]". Without a
    // slash the search gives -1, and the whole name is kept.
    if (!fileName.isEmpty())
        caption += QStringLiteral(" [") + fileName.mid(fileName.lastIndexOf(u'/') + 1) + u']';
    return caption;
}

QString UserNameText()
{
    return _("User name: ") + CurrentUserName;
}

QString BitnessSuffix()
{
    return Is64BitProgram ? _(" - 64-bit") : _(" - 32-bit");
}

QString CopyrightAddressText()
{
    return QStringLiteral("Qarvon \u00A9 2026 Qarvon\r\n")
        + _("Backup, restore, verify and cleanup of files and folders");
}

QString ProgramTitleText(int versionParts)
{
    QString s = ProgramTitle() + BitnessSuffix();
    if (versionParts > 0)
        s += QStringLiteral(" (") + GetVersionText(versionParts, QStringLiteral("0.0.0.0")) + u')';
    return s;
}

// --- Window positions

int FindMonitor(const TFormPos& pos, const TMonitorList& monitors, int& x, int& y)
{
    // One position is kept for a single screen and another for several, so that changing between
    // the two setups loses neither. A point on none of several monitors is returned unchanged
    // along with the primary one; RestoredFormPos then moves it.
    if (monitors.size() <= 1) {
        x = pos.xprim;
        y = pos.yprim;
        return monitors.isEmpty() ? -1 : 0;
    }
    x = pos.xmult;
    y = pos.ymult;
    for (int i = 0; i < monitors.size(); ++i)
        if (monitors.at(i).Bounds.contains(x, y))
            return i;
    return PrimaryMonitor(monitors);
}

QPoint RestoredFormPos(TFormPos& pos, const TMonitorList& monitors, QSize clientSize,
                       QSize& newClientSize)
{
    int x = 0, y = 0;
    const int m = FindMonitor(pos, monitors, x, y);
    // Set before the early return, so the caller gets a usable size even without any monitor.
    newClientSize = clientSize;
    if (m < 0)
        return {x, y};
    const QRect& wa = monitors.at(m).WorkArea;
    // Right and bottom edges lie just outside the area, as left + width.
    const int right = wa.x() + wa.width(), bottom = wa.y() + wa.height();
    // Size first, then the right edge, then the left, so that the left edge wins. On an area from
    // 0 to 1920, width 1900 shrinks to 1870; with x = 100 the right edge is 1970, so x becomes
    // 1920 - 1870 - 50 = 0 and is then moved to 50.
    if (pos.w > wa.width() - 100)
        pos.w = wa.width() - 50;
    if (x + pos.w > right)
        x = right - pos.w - 50;
    if (x <= wa.x())
        x = wa.x() + 50;
    if (pos.h > wa.height() - 100)
        pos.h = wa.height() - 100;
    if (y + pos.h > bottom)
        y = bottom - pos.h - 50;
    if (y <= wa.y())
        y = wa.y() + 50;
    // A stored size in pixels fits only the resolution it was taken at. On a monitor with another
    // one the window keeps its present size, and Pos takes that size over.
    if (monitors.at(m).Ppi == pos.dpi) {
        newClientSize = QSize(pos.w, pos.h);
    } else {
        pos.w = clientSize.width();
        pos.h = clientSize.height();
    }
    return {x, y};
}

// Writes only the pair of coordinates that FindMonitor reads for this number of monitors. The dpi
// field is not touched here, though RestoredFormPos compares it before using the size.
void StoreFormPos(TFormPos& pos, int monitorCount, QPoint topLeft, QSize clientSize)
{
    if (monitorCount <= 1) {
        pos.xprim = topLeft.x();
        pos.yprim = topLeft.y();
    } else {
        pos.xmult = topLeft.x();
        pos.ymult = topLeft.y();
    }
    pos.w = clientSize.width();
    pos.h = clientSize.height();
}

} // namespace qv
