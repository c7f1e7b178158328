/*
 * Converts between FILETIME ticks, TDateTime day counts, packed DOS dates and Unix seconds, and
 * reads or changes file entries through Linux calls while reporting Windows-style error codes. A
 * wall-clock reading travels in a QDateTime marked UTC so that Qt applies no zone to it; mktime
 * does the local-to-UTC step. The time setters end in one helper where a time of 0 leaves that
 * stamp alone. Queries read an entry once and copy its fields into the caller's record. The stream
 * class runs QIODevice on a descriptor it owns and keeps the last failure in FLastError, which its
 * Read and Write clear first.
 */
#include "files/ExtFileTools.h"

#include "base/PathUtils.h"
#include "platform/CodePage.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"
#include "platform/WinError.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace qv {

QString SysErrorText(quint32 code)
{
    return SafeFormat(_("System error: %s"), {SystemErrorText(code)});
}

QString LastSysErrorText()
{
    return SysErrorText(LastWinError());
}

namespace {

// A FILETIME tick is 100 ns, so 10000 of them make a millisecond.
constexpr qint64 TicksPerMs = 10000;
constexpr qint64 MsPerDay = 86400000;
constexpr qint64 TicksPerDay = MsPerDay * TicksPerMs;
// Days from 1601-01-01 to 1899-12-30, and to the end of 9999-12-31.
constexpr qint64 DaysTo1899 = 109205;
constexpr qint64 DaysTo10000 = 3067671;
// The last tick of 9999-12-31. It is far below the qint64 maximum, so a value that passed
// Convertible can be cast to qint64 without changing sign.
constexpr FILETIME MaxFileTime = FILETIME(DaysTo10000 * TicksPerDay - 1);
constexpr qint64 UnixEpochMs = qint64(UnixEpochFileTime) / TicksPerMs;
// 1980-01-01 as days since 1899-12-30, the first day a DOS date can hold; it stands in where a
// conversion to TDateTime fails.
constexpr TDateTime Date1980 = 29221.0;

bool Convertible(FILETIME fileTime)
{
    return fileTime <= MaxFileTime;
}

QDateTime UtcOf(FILETIME fileTime)
{
    // Needs a fileTime that passed Convertible. The division drops the ticks below a millisecond.
    return QDateTime::fromMSecsSinceEpoch(qint64(fileTime) / TicksPerMs - UnixEpochMs, Qt::UTC);
}

// The wall-clock reading of a date-time value, held as a UTC QDateTime.
QDateTime WallOf(TDateTime value)
{
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // Days count linearly, also below zero: 1.5 is 1899-12-31 12:00 and -0.25 is 1899-12-29 18:00.
    // Rounding to whole milliseconds absorbs the error of the binary fraction, which could
    // otherwise show as one millisecond less.
    return epoch.addMSecs(std::llround(value * MSecsPerDay));
}

// The inverse of WallOf: whole days from 1899-12-30 plus the part of the day, so 1899-12-29 18:00
// gives -1 + 0.75 = -0.25.
TDateTime ValueOfWall(const QDateTime& wall)
{
    return double(QDate(1899, 12, 30).daysTo(wall.date()))
        + double(wall.time().msecsSinceStartOfDay()) / MSecsPerDay;
}

// The UTC milliseconds of a local wall-clock reading, by the zone rules of its date; a reading
// in the gap of a clock change counts with the offset before the change. False when the
// system cannot place it.
bool LocalWallToUtcMs(const QDateTime& wall, qint64& utcMs)
{
    tm t = {};
    t.tm_year = wall.date().year() - 1900;
    t.tm_mon = wall.date().month() - 1;
    t.tm_mday = wall.date().day();
    t.tm_hour = wall.time().hour();
    t.tm_min = wall.time().minute();
    t.tm_sec = wall.time().second();
    // A negative value makes mktime find out by itself whether summer time applies on that date.
    t.tm_isdst = -1;
    t.tm_wday = -1; // mktime sets it on success; −1 is also a valid result
    const time_t seconds = std::mktime(&t);
    if (t.tm_wday < 0)
        return false;
    // tm holds whole seconds only, so the milliseconds are added afterwards. This also holds
    // before 1970: -1 s and 500 ms give -500.
    utcMs = qint64(seconds) * 1000 + wall.time().msec();
    return true;
}

// Clamps instead of failing: a moment at or before the start of 1601 gives 0, one past the year
// 9999 gives MaxFileTime.
FILETIME FileTimeOfUtcMs(qint64 utcMs)
{
    const qint64 ms = utcMs + UnixEpochMs;
    return ms <= 0 ? 0 : std::min(FILETIME(ms) * TicksPerMs, MaxFileTime);
}

// DOS date-time of a wall-clock reading; −1 outside 1980 to 2107.
qint32 PackDos(const QDateTime& wall)
{
    const QDate d = wall.date();
    const QTime t = wall.time();
    if (d.year() < 1980 || d.year() > 2107)
        return -1;
    // Seven bits of year since 1980, four of month, five of day, then five of hour, six of minute
    // and five of seconds halved. 2024-03-05 10:20:31 packs to 0x5865528F and loses its odd
    // second. From 2044 on the top bit is set and the result is negative, so callers must compare
    // with -1 and not test for less than 0; -1 itself would need month 15 and cannot be a real
    // date.
    return qint32((quint32(d.year() - 1980) << 25) | (quint32(d.month()) << 21)
                  | (quint32(d.day()) << 16) | (quint32(t.hour()) << 11)
                  | (quint32(t.minute()) << 5) | (quint32(t.second()) >> 1));
}

bool UnpackDos(qint32 dosTime, QDate& date, QTime& time)
{
    const quint32 d = quint32(dosTime) >> 16;
    const quint32 t = quint32(dosTime) & 0xFFFF;
    // The five bits reach 31, which would be 62 seconds; 30 and 31 are refused below, as are hours
    // above 23 and minutes above 59.
    const int second = int(t & 31) * 2;
    if (second > 59 || !QTime::isValid(int(t >> 11), int((t >> 5) & 63), second, 0))
        return false;
    date = QDate(1980 + int(d >> 9), int((d >> 5) & 15), int(d & 31));
    time = QTime(int(t >> 11), int((t >> 5) & 63), second);
    // Month 0, day 0 or a day such as 31 February fails only here, after both outputs were
    // written, so they count only when the result is true. A dosTime of 0 ends here as well, with
    // month and day both 0.
    return date.isValid();
}

FILETIME CurrentFileTimeUtc()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return UnixEpochFileTime + FILETIME(ts.tv_sec) * FileTimeTicksPerSecond
        + FILETIME(ts.tv_nsec / 100);
}

// The current UTC time in place of a time that does not convert or lies more than a day ahead.
FILETIME CheckedTime(FILETIME fileTime, FILETIME now)
{
    // Exactly one day ahead is still accepted. A zero time passes unchanged and keeps its special
    // meaning for TimespecOf.
    return !Convertible(fileTime) || fileTime > now + FILETIME(TicksPerDay) ? now : fileTime;
}

// False for a time beyond what the signed tick count of the system call can take.
bool TimespecOf(FILETIME fileTime, timespec& ts)
{
    // A zero time leaves the stamp as it is, as on Windows.
    if (fileTime == 0) {
        ts = {0, UTIME_OMIT};
        return true;
    }
    if (fileTime > FILETIME(std::numeric_limits<qint64>::max()))
        return false;
    const qint64 rel = qint64(fileTime) - qint64(UnixEpochFileTime);
    qint64 sec = rel / qint64(FileTimeTicksPerSecond);
    qint64 rest = rel % qint64(FileTimeTicksPerSecond);
    // C++ division truncates toward zero, but the nanoseconds of a timespec must not be negative.
    // One tick before 1970 gives sec 0 and rest -1, which becomes sec -1 and rest 9999999, that is
    // 999999900 ns.
    if (rest < 0) {
        --sec;
        rest += qint64(FileTimeTicksPerSecond);
    }
    ts = {time_t(sec), long(rest * 100)};
    return true;
}

// Sets the access and modification times of the entry itself (a link is not followed).
int SetEntryTimes(const QString& path, FILETIME accessTime, FILETIME writeTime)
{
    const QByteArray p = QFile::encodeName(path);
    timespec times[2];
    // The order is fixed by utimensat: access time first, modification time second. If the first
    // conversion fails the second is skipped and its slot stays unset, so times may be used only
    // when valid is true.
    const bool valid = TimespecOf(accessTime, times[0]) && TimespecOf(writeTime, times[1]);
    // With both times omitted the system would not even look for the entry; a missing entry
    // goes before invalid times.
    if (!valid || (accessTime == 0 && writeTime == 0)) {
        struct stat st;
        if (::lstat(p.constData(), &st) != 0)
            return int(LastWinError(path));
        if (!valid)
            return ERROR_INVALID_PARAMETER;
    }
    if (::utimensat(AT_FDCWD, p.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return int(LastWinError(path));
    return 0;
}

// Falls back to path itself when it is no link or its target cannot be resolved; the caller then
// works on the link entry.
QString TargetOrSelf(const QString& path, bool followLink)
{
    QString target;
    return followLink && ResolveLinkTarget(path, target) ? target : path;
}

QString ExpandedName(const QString& fileName)
{
    return MakeCanonicalPath(QDir::currentPath(), fileName);
}

TFileState StateOf(const struct stat& st)
{
    TFileState state;
    state.Size = qint64(st.st_size);
    // st_blocks counts units of 512 bytes whatever block size the file system uses.
    state.Allocated = qint64(st.st_blocks) * 512;
    state.Mode = quint32(st.st_mode);
    state.MTimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    state.CTimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return state;
}

} // namespace

// ---- TExtFileStream ----

TExtFileStream::TExtFileStream(const QString& fileName, quint16 mode, quint32 rights)
    : FFileName(fileName)
{
    // Creating counts as writing only for the device check further down; the descriptor itself is
    // opened for reading and writing, so a new file can be read back through the same stream.
    const bool create = mode >= fmCreate;
    const bool writeOnly = create || (mode & 3) == fmOpenWrite;
    // Non-blocking until the entry is known to be a regular file: opening a FIFO would wait for
    // a writer. A new file is never created through a link at its name.
    int flags = O_CLOEXEC | O_NONBLOCK;
    // Without a QIODevice buffer each transfer goes straight to the descriptor, and there is no
    // buffered data that SetSize or a seek would have to discard.
    OpenMode openMode = Unbuffered;
    if (create) {
        flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW;
        openMode |= ReadWrite;
    } else {
        if (mode & fmNoFollow)
            flags |= O_NOFOLLOW;
        switch (mode & 3) {
        case fmOpenRead:
            flags |= O_RDONLY;
            openMode |= ReadOnly;
            break;
        case fmOpenWrite:
            flags |= O_WRONLY;
            openMode |= WriteOnly;
            break;
        default:
            flags |= O_RDWR;
            openMode |= ReadWrite;
            break;
        }
    }
    const QByteArray name = QFile::encodeName(fileName);
    int fd;
    // A signal can interrupt open before it has done anything, so the call is repeated. The
    // permission bits matter only when a file is created, and the process umask still reduces
    // them; rights of 0 selects 0666.
    do
        fd = ::open(name.constData(), flags, rights ? mode_t(rights & 07777) : mode_t(0666));
    while (fd < 0 && errno == EINTR);
    int code = 0;
    if (fd < 0) {
        // ELOOP: the name is a link.
        code = create && errno == ELOOP ? int(ERROR_ACCESS_DENIED) : int(LastWinError(fileName));
    } else {
        // The check looks at the opened descriptor and not at the name again, so it describes the
        // very entry that will be read or written even if the name is changed meanwhile.
        struct stat st;
        if (::fstat(fd, &st) != 0)
            code = int(LastWinError(fileName));
        else if (!S_ISREG(st.st_mode) && !(writeOnly && S_ISCHR(st.st_mode)))
            // Folders, FIFOs, sockets and devices open on Linux, but they are no files to stream;
            // only writing into a character device (/dev/null, /dev/full) is harmless.
            code = ERROR_ACCESS_DENIED;
        else if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            // The status flags are the ones opened with: no need to ask for them first.
            code = int(LastWinError(fileName));
        else
            FOpened = StateOf(st);
        // The descriptor must be closed by hand: FHandle is not set yet, and the destructor does
        // not run for an object whose constructor throws. The error code was taken before this
        // close, which may change errno.
        if (code != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        const QString pattern
            = create ? _("Cannot create file \"%s\". %s") : _("Cannot open file \"%s\". %s");
        throw EExtFileStreamError(pattern, {ExpandedName(fileName), SystemErrorText(quint32(code))},
                                  code);
    }
    FHandle = fd;
    // Calls the base version, which only records the mode and sets the position to 0; the system
    // file is open already.
    QIODevice::open(openMode);
}

// Takes over an open descriptor, which close() or the destructor will close, so the caller must
// not close it too. None of the entry checks of the other constructor are made and FOpened is not
// filled here. QIODevice starts at position 0, so the descriptor should stand there as well.
TExtFileStream::TExtFileStream(int handle, const QString& fileName, OpenMode openMode)
    : FFileName(fileName)
    , FHandle(handle)
{
    QIODevice::open(openMode | Unbuffered);
}

TExtFileStream::~TExtFileStream()
{
    close();
}

// Returns 0 or an error code; readCount is -1 on failure. End of file is no error but success with
// readCount 0.
int TExtFileStream::Read(void* buffer, qint64 count, qint64& readCount)
{
    readCount = -1;
    if (!(openMode() & ReadOnly))
        return ERROR_ACCESS_DENIED;
    // Cleared so that an old failure is not taken for this one. If it is still 0 after a negative
    // result, QIODevice refused the call before readData ran, and ERROR_INVALID_HANDLE is
    // reported.
    FLastError = 0;
    const qint64 n = QIODevice::read(static_cast<char*>(buffer), count);
    if (n < 0)
        return FLastError ? FLastError : int(ERROR_INVALID_HANDLE);
    readCount = n;
    return 0;
}

int TExtFileStream::Write(const void* buffer, qint64 count, qint64& writeCount)
{
    writeCount = -1;
    if (!(openMode() & WriteOnly))
        return ERROR_ACCESS_DENIED;
    FLastError = 0;
    const qint64 n = QIODevice::write(static_cast<const char*>(buffer), count);
    if (n < 0)
        return FLastError ? FLastError : int(ERROR_INVALID_HANDLE);
    writeCount = n;
    // A partial write gives both a count and an error: if 400 of 1000 bytes fit, writeCount is 400
    // and the result is the code that writeData left in FLastError.
    return n < count ? FLastError : 0;
}

int TExtFileStream::SetSize(qint64 newSize)
{
    if (::ftruncate(FHandle, newSize) != 0)
        return int(LastWinError());
    // ftruncate does not move the file position. Cut to 200 with the position at 500, the file
    // would get a gap of zeros at the next write, so the position is brought back to 200; growing
    // the file leaves it where it is.
    if (pos() > newSize)
        seek(newSize);
    return 0;
}

bool TExtFileStream::CurrentState(TFileState& state) const
{
    struct stat st;
    if (FHandle < 0 || ::fstat(FHandle, &st) != 0)
        return false;
    state = StateOf(st);
    return true;
}

// Asks the system each time, so growth through this or another descriptor shows at once. A closed
// stream or a failed fstat gives 0.
qint64 TExtFileStream::size() const
{
    struct stat st;
    return FHandle >= 0 && ::fstat(FHandle, &st) == 0 ? qint64(st.st_size) : 0;
}

// The descriptor moves first. If lseek fails, QIODevice keeps its old position, so the two do not
// drift apart.
bool TExtFileStream::seek(qint64 pos)
{
    if (FHandle < 0 || ::lseek(FHandle, pos, SEEK_SET) < 0) {
        FLastError = int(LastWinError());
        return false;
    }
    return QIODevice::seek(pos);
}

// May be called repeatedly; a second call, including the one from the destructor, finds FHandle at
// -1 and does nothing.
void TExtFileStream::close()
{
    if (FHandle < 0)
        return;
    QIODevice::close();
    // A delayed write error can surface only here, so it is kept for LastError(). Linux has
    // released the descriptor even when close reports EINTR; a retry could close a descriptor that
    // another thread has just received. Success does not clear an earlier FLastError.
    if (::close(FHandle) != 0 && errno != EINTR)
        FLastError = int(LastWinError());
    FHandle = -1;
}

// Returns what a single successful read delivers, which may be less than maxSize; 0 means end of
// file. Only an interrupted call is repeated.
qint64 TExtFileStream::readData(char* data, qint64 maxSize)
{
    for (;;) {
        const ssize_t n = ::read(FHandle, data, size_t(maxSize));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            FLastError = int(LastWinError());
            setErrorString(SystemErrorText(quint32(FLastError)));
            return -1;
        }
    }
}

// Unlike readData, goes on until all bytes are written or an error stops it, because one write
// call may take only a part.
qint64 TExtFileStream::writeData(const char* data, qint64 maxSize)
{
    qint64 done = 0;
    while (done < maxSize) {
        const ssize_t n = ::write(FHandle, data + done, size_t(maxSize - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A write that returns 0 sets no errno, so it is treated as a full disk; looping on it
            // might never end.
            FLastError = n < 0 ? int(LastWinError()) : int(ERROR_DISK_FULL);
            setErrorString(SystemErrorText(quint32(FLastError)));
            // Bytes already written are reported as a count, not as -1; the cause stays in
            // FLastError, where Write picks it up.
            return done > 0 ? done : -1;
        }
    }
    return done;
}

// Creates or empties the file and leaves only the three-byte UTF-8 mark in it. Failures come back
// in two ways: a file that cannot be created gives a returned error code, while a failure to write
// or close throws, so callers must handle both.
int CreateUtf8TextFile(const QString& fileName)
{
    std::unique_ptr<TExtFileStream> stream;
    try {
        stream = std::make_unique<TExtFileStream>(fileName, quint16(fmCreate));
    } catch (const EExtFileStreamError& e) {
        return e.ErrorCode();
    }
    static const char bom[] = "\xEF\xBB\xBF";
    qint64 written = 0;
    int code = stream->Write(bom, 3, written);
    if (code == 0 && written != 3)
        code = ERROR_DISK_FULL;
    if (code == 0) {
        // Closed explicitly because the destructor would swallow an error from close. Write has
        // reset FLastError, so a code found here comes from the close.
        stream->close();
        code = stream->LastError();
    }
    if (code != 0)
        throw EExtFileStreamError(_("Cannot write to file \"%s\". %s"),
                                  {ExpandedName(fileName), SystemErrorText(quint32(code))}, code);
    return 0;
}

// ---- Records ----

void TFileTimestamps::SetTimeStamps(TDateTime cTime, TDateTime mTime)
{
    Valid = true;
    CreationTime = LocalDateTimeToFileTime(cTime);
    // There is no separate access time among the inputs, so it takes the modification time.
    LastAccessTime = LastWriteTime = LocalDateTimeToFileTime(mTime);
}

void TFileData::Reset()
{
    FileName.clear();
    FullPath.clear();
    FileSize = 0;
    FileAttr = faArchive;
    TimeStamps.Reset();
    StreamData.Reset();
}

// ---- Time conversions ----

bool TryFileTimeToDateTime(FILETIME fileTime, TDateTime& value)
{
    if (!Convertible(fileTime)) {
        // value is set even on failure, and FileTimeToDateTime relies on this, as it ignores the
        // result. TryFileTimeToLocalDateTime instead leaves value untouched.
        value = Now();
        return false;
    }
    // Moves the origin from 1601 to 1899-12-30 in whole milliseconds before dividing. The start of
    // 1970 is 134774 days after 1601 and gives 134774 - 109205 = 25569. No zone is applied.
    value = double(qint64(fileTime) / TicksPerMs - DaysTo1899 * MsPerDay) / MSecsPerDay;
    return true;
}

TDateTime FileTimeToDateTime(FILETIME fileTime)
{
    TDateTime value;
    TryFileTimeToDateTime(fileTime, value);
    return value;
}

bool TryFileTimeToLocalDateTime(FILETIME fileTime, TDateTime& value)
{
    if (!Convertible(fileTime))
        return false;
    const QDateTime local = UtcOf(fileTime).toLocalTime();
    // The zone offset can carry the last hours of 9999 into the year 10000: 23:00 UTC on
    // 9999-12-31 is already there two hours east.
    if (!local.isValid() || local.date().year() > 9999)
        return false;
    value = DateTimeFromQDateTime(local);
    return true;
}

TDateTime FileTimeToLocalDateTime(FILETIME fileTime)
{
    TDateTime value;
    return TryFileTimeToLocalDateTime(fileTime, value) ? value : Date1980;
}

FILETIME DateTimeToFileTime(TDateTime value)
{
    const double ms = std::round(value * MSecsPerDay) + double(DaysTo1899 * MsPerDay);
    // Written as a negated comparison so that NaN also gives 0. Together with the upper check it
    // keeps the cast to qint64 within range, as converting a double that does not fit is
    // undefined.
    if (!(ms > 0))
        return 0;
    if (ms >= double(MaxFileTime / TicksPerMs))
        return MaxFileTime;
    return FILETIME(qint64(ms)) * TicksPerMs;
}

FILETIME LocalDateTimeToFileTime(TDateTime value)
{
    qint64 utcMs = 0;
    // When the system cannot place the local reading, it is taken as if it were UTC rather than
    // lost.
    if (!LocalWallToUtcMs(WallOf(value), utcMs))
        return DateTimeToFileTime(value);
    return FileTimeOfUtcMs(utcMs);
}

TDateTime DosTimeToDateTime(qint32 dosTime)
{
    QDate date;
    QTime time;
    if (!UnpackDos(dosTime, date, time))
        return Date1980;
    return ValueOfWall(QDateTime(date, time, Qt::UTC));
}

qint32 FileTimeToDosTime(FILETIME fileTime)
{
    if (!Convertible(fileTime))
        return -1;
    const QDateTime local = UtcOf(fileTime).toLocalTime();
    // The local date and time are labelled UTC so that PackDos receives the clock reading as it
    // stands.
    return PackDos(QDateTime(local.date(), local.time(), Qt::UTC));
}

// Packs the UTC reading without a zone shift. A time that cannot be packed gives 0 here, where
// FileTimeToDosTime gives -1.
qint32 FileTimeToDosTimeNoZone(FILETIME fileTime)
{
    if (!Convertible(fileTime))
        return 0;
    const qint32 dos = PackDos(UtcOf(fileTime));
    return dos == -1 ? 0 : dos;
}

qint64 DosTimeToUnixSeconds(qint32 dosTime)
{
    QDate date;
    QTime time;
    qint64 utcMs = 0;
    if (!UnpackDos(dosTime, date, time) || !LocalWallToUtcMs(QDateTime(date, time, Qt::UTC), utcMs))
        return 0;
    return utcMs / 1000;
}

qint64 DateTimeToUnixSeconds(TDateTime value)
{
    const double seconds = std::nearbyint((value - UnixDateDelta) * 86400.0);
    // A damaged header may hold anything; only values the integer can take are converted.
    if (std::isnan(seconds))
        return 0;
    // 2^63 is exact as a double, while the qint64 maximum, 2^63 - 1, is not and would round up to
    // it. Hence >= above and a strict < below, where -2^63 itself still fits.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (seconds >= limit)
        return std::numeric_limits<qint64>::max();
    if (seconds < -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(seconds);
}

TDateTime UnixSecondsToDateTime(quint32 value)
{
    return double(value) / 86400.0 + UnixDateDelta;
}

qint64 FileTimeToUnixSeconds(FILETIME fileTime)
{
    TDateTime value;
    if (!TryFileTimeToDateTime(fileTime, value))
        return QDateTime::currentSecsSinceEpoch();
    // Goes through the day count and so rounds to the nearest second: a stamp 0.7 s past a second
    // becomes the next one.
    return DateTimeToUnixSeconds(value);
}

FILETIME UnixSecondsToFileTime(quint32 value)
{
    return UnixEpochFileTime + FILETIME(value) * FileTimeTicksPerSecond;
}

QString FileTimeToStr(FILETIME fileTime)
{
    TDateTime value;
    if (!TryFileTimeToDateTime(fileTime, value))
        return QStringLiteral("???");
    const QDateTime wall = WallOf(value);
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // In Qt time formats t stands for the time zone, which would be misleading beside a reading
    // that was not converted to local time; trimming removes the space it leaves behind.
    timeFormat.remove(u't');
    return locale.toString(wall.date(), QLocale::ShortFormat) + u' '
        + locale.toString(wall.time(), timeFormat.trimmed());
}

// ---- Queries ----

int GetFileAttributesData(const QString& fileName, TFileAttributeData& data, bool followLink)
{
    TWin32FindData entry;
    const int rc = ReadEntryData(fileName, followLink, entry);
    if (rc == ERROR_SHARING_VIOLATION || rc == ERROR_LOCK_VIOLATION) {
        // A locked entry still shows in its folder's listing.
        TSearchRec sr;
        const bool found = FindEntry(fileName, faAnyFile, sr) == 0 && !(sr.Attr & faDirectory);
        // Copied before FindClose, which runs whether or not the entry was found. data stays
        // untouched if it was not found or is a folder.
        if (found)
            data = sr.FindData;
        FindClose(sr);
        return found ? 0 : int(ERROR_SHARING_VIOLATION);
    }
    if (rc == 0)
        data = entry;
    return rc;
}

FILETIME GetFileLastWriteTime(const QString& fileName)
{
    TFileAttributeData data;
    // A result of 0 covers a missing or unreadable entry as well as a stamp of 0.
    return GetFileAttributesData(fileName, data, true) == 0 ? data.LastWriteTime : 0;
}

TDateTime GetFileDateTimeUtc(const QString& fileName)
{
    TFileAttributeData data;
    TDateTime value;
    if (GetFileAttributesData(fileName, data, true) != 0
        || !TryFileTimeToDateTime(data.LastWriteTime, value))
        return 0;
    return value;
}

qint64 GetFileSize64(const QString& fileName)
{
    TFileAttributeData data;
    return GetFileAttributesData(fileName, data, true) == 0 ? data.FileSize : 0;
}

qint64 GetFileDataSize(const QString& fileName)
{
    struct stat st;
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return -1;
    // The smaller of allocated and logical size. A sparse file of 1 GB with 8 blocks gives 4096; a
    // file of 100 bytes in 8 blocks gives 100. Failure gives -1, unlike the 0 of GetFileSize64.
    return std::min(qint64(st.st_blocks) * 512, qint64(st.st_size));
}

namespace {

// The entry Path as Read reads it (0 or the error).
template <class TRead>
bool FileInfoOf(const QString& path, TFileInfo& info, bool acceptDir, TRead&& read)
{
    // Only whether the entry is there counts, not why it is not; the defaults, which cost a
    // local-time conversion, only for an entry that is not found.
    info = TFileInfo();
    // Without a delimiter lastIndexOf gives -1 and the whole path is the name. A path that ends in
    // a delimiter has an empty name and counts as not found, without a read.
    const QString name = path.mid(path.lastIndexOf(PathDelim) + 1);
    TWin32FindData data;
    const bool found = !name.isEmpty() && read(data) == 0
        && (!(data.FileAttributes & faDirectory) || acceptDir);
    if (!found) {
        SetMissingFileInfo(info);
        return false;
    }
    info.Name = name;
    info.Attr = data.FileAttributes;
    info.Size = data.FileSize;
    info.CreationTime = FileTimeToLocalDateTime(data.CreationTime);
    info.DateTime = FileTimeToLocalDateTime(data.LastWriteTime);
    info.FileTime = data.LastWriteTime;
    info.Res = data.Reserved0;
    return true;
}

} // namespace

bool GetFileInfo(const QString& path, TFileInfo& info, bool acceptDir)
{
    return FileInfoOf(path, info, acceptDir, [&path](TWin32FindData& data) {
        return ReadEntryDataIfThere(path, false, data);
    });
}

bool GetFileInfoAt(int dirFd, const QString& path, TFileInfo& info, bool acceptDir)
{
    return FileInfoOf(path, info, acceptDir, [&](TWin32FindData& data) {
        const QByteArray full = QFile::encodeName(path);
        // Only the last component goes with dirFd, so dirFd has to be open on the folder that
        // holds the entry; the full path is passed alongside.
        return ReadEntryDataAt(dirFd, full.mid(full.lastIndexOf('/') + 1), full, data);
    });
}

void SetMissingFileInfo(TFileInfo& info)
{
    info = TFileInfo();
    info.CreationTime = info.DateTime = Now();
    info.FileTime = CurrentFileTimeUtc();
    // All bits set, so every attribute test on it succeeds, the one for a folder too. Check the
    // result of the query before looking at single flags.
    info.Attr = 0xFFFFFFFF;
}

bool GetFileInfoParts(const QString& path, qint64& size, FILETIME& fileTime, quint32& attr,
                      quint32& res, bool acceptDir)
{
    TFileInfo info;
    const bool found = GetFileInfo(path, info, acceptDir);
    // The outputs are filled even when the entry is not found; they then hold the values from
    // SetMissingFileInfo, with the current time and all attribute bits set.
    size = info.Size;
    fileTime = info.FileTime;
    attr = info.Attr;
    res = info.Res;
    return found;
}

void FileInfoFromSearchRec(TFileInfo& info, const TSearchRec& searchRec)
{
    info.Name = searchRec.Name;
    info.Attr = searchRec.Attr;
    info.Size = searchRec.Size;
    info.CreationTime = FileTimeToLocalDateTime(searchRec.FindData.CreationTime);
    // Takes the local time the search record already carries, which saves a second zone
    // conversion.
    info.DateTime = searchRec.TimeStamp;
    info.FileTime = searchRec.FindData.LastWriteTime;
    info.Res = searchRec.FindData.Reserved0;
}

void FileTimestampsOf(TFileTimestamps& timestamps, const TFileAttributeData& data)
{
    timestamps.Valid = true;
    timestamps.CreationTime = data.CreationTime;
    timestamps.LastAccessTime = data.LastAccessTime;
    timestamps.LastWriteTime = data.LastWriteTime;
}

TFileTimestamps GetEntryTimestamps(const QString& path, bool isDir, bool followLink)
{
    TFileTimestamps timestamps;
    TFileAttributeData data;
    // An entry of the wrong kind is treated like a missing one: the record is returned as
    // constructed.
    if (GetFileAttributesData(path, data, followLink) == 0
        && bool(data.FileAttributes & faDirectory) == isDir)
        FileTimestampsOf(timestamps, data);
    return timestamps;
}

TFileTimestamps GetDirTimestamps(const QString& path, bool followLink)
{
    return GetEntryTimestamps(path, true, followLink);
}

bool TryGetDirectoryTime(const QString& path, TDateTime& value, bool followLink)
{
    TFileAttributeData data;
    return GetFileAttributesData(path, data, followLink) == 0 && (data.FileAttributes & faDirectory)
        && TryFileTimeToLocalDateTime(data.LastWriteTime, value);
}

TDateTime GetDirectoryAge(const QString& path, bool followLink)
{
    TDateTime value;
    return TryGetDirectoryTime(path, value, followLink) ? value : 0;
}

qint32 GetDirectoryDosTime(const QString& path, bool followLink)
{
    TDateTime value;
    if (!TryGetDirectoryTime(path, value, followLink))
        return -1;
    // Dates the DOS form cannot hold give 0, as the platform's conversion does.
    const qint32 dos = PackDos(WallOf(value));
    return dos == -1 ? 0 : dos;
}

bool FindFileData(const QString& fileName, TFileData& data)
{
    // Reset comes first, so after a failure the record holds the name and default values, nothing
    // from an earlier use.
    data.Reset();
    data.FileName = fileName.mid(fileName.lastIndexOf(PathDelim) + 1);
    // The entry alone, without the search record's local time, which costs a time-zone lookup.
    TWin32FindData entry;
    const bool found = !data.FileName.isEmpty() && ReadEntryData(fileName, false, entry) == 0;
    if (found) {
        FileTimestampsOf(data.TimeStamps, entry);
        data.FileSize = entry.FileSize;
        data.FileAttr = entry.FileAttributes;
    }
    return found;
}

bool PathMissing(const QString& path)
{
    // Whether the entry is there needs neither its attributes nor, for a missing one, the look
    // at its folder that tells error 2 from 3.
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as present.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
        return false;
    const int err = errno;
    const quint32 rc = err == ENOENT ? quint32(ERROR_FILE_NOT_FOUND) : WinErrorFromErrno(err, path);
    // Other failures, such as a folder that may not be searched, give false: the entry is not
    // known to be missing.
    return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND || rc == ERROR_INVALID_NAME;
}

bool IsDirectoryName(const QString& path)
{
    const int attr = FileGetAttr(path, false);
    // -1 has every bit set, including faDirectory, so the failure must be ruled out first.
    return attr != -1 && (attr & faDirectory);
}

// Four fixed places, with a fifth only for links: read-only plus archive gives "ra--", a link
// without other flags "----L".
QString FileAttrToStr(quint32 attr)
{
    QString s;
    s += attr & faReadOnly ? u'r' : u'-';
    s += attr & faArchive ? u'a' : u'-';
    s += attr & faHidden ? u'h' : u'-';
    s += attr & faSysFile ? u's' : u'-';
    if (attr & faReparsePoint)
        s += u'L';
    return s;
}

bool ResolveLinkTarget(const QString& path, QString& target)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (::lstat(p.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    // Follows the whole chain of links and fails if it ends nowhere, so a dangling link gives
    // false. The buffer is allocated by realpath and must be freed here, after its bytes are
    // copied.
    char* real = ::realpath(p.constData(), nullptr);
    if (!real)
        return false;
    const QByteArray bytes(real);
    std::free(real);
    // A name that is not UTF-8 would come back as a different name.
    if (!IsValidUtf8(bytes))
        return false;
    target = QFile::decodeName(bytes);
    return true;
}

QString GetLinkTarget(const QString& path)
{
    QString target;
    return ResolveLinkTarget(path, target) ? target : QString();
}

// ---- Setters ----

int SetFileTimestamps(const QString& fileName, const TFileTimestamps& timestamps, bool checkTime,
                      bool allTimes, bool followLink)
{
    const FILETIME now = CurrentFileTimeUtc();
    FILETIME accessTime = now;
    FILETIME writeTime = now;
    // Without valid timestamps both times become the current time, so the entry is stamped as just
    // written.
    if (timestamps.Valid) {
        accessTime
            = checkTime ? CheckedTime(timestamps.LastAccessTime, now) : timestamps.LastAccessTime;
        writeTime
            = checkTime ? CheckedTime(timestamps.LastWriteTime, now) : timestamps.LastWriteTime;
    }
    return SetEntryTimes(TargetOrSelf(fileName, followLink), allTimes ? accessTime : 0, writeTime);
}

int SetFileWriteTimeUtc(const QString& fileName, FILETIME fileTime, bool checkTime)
{
    if (checkTime)
        fileTime = CheckedTime(fileTime, CurrentFileTimeUtc());
    const QString target = TargetOrSelf(fileName, true);
    // Uses stat, so a dangling link, which TargetOrSelf returns unchanged, ends in an error
    // instead of having its own stamp set.
    struct stat st;
    if (::stat(QFile::encodeName(target).constData(), &st) != 0)
        return int(LastWinError(target));
    if (S_ISDIR(st.st_mode))
        return ERROR_ACCESS_DENIED;
    return SetEntryTimes(target, 0, fileTime);
}

int SetFileWriteTimeLocal(const QString& fileName, FILETIME localFileTime, bool followLink)
{
    // localFileTime is a local clock reading counted in ticks. This conversion applies no zone, so
    // local holds that same reading, and LocalDateTimeToFileTime then does the only shift to UTC.
    TDateTime local;
    if (!TryFileTimeToDateTime(localFileTime, local))
        return ERROR_INVALID_PARAMETER;
    // The ticks below a millisecond do not pass through the day count.
    const FILETIME fileTime = LocalDateTimeToFileTime(local) + localFileTime % FILETIME(TicksPerMs);
    return SetEntryTimes(TargetOrSelf(fileName, followLink), 0, fileTime);
}

int SetFileDosTime(const QString& fileName, qint32 dosTime, bool followLink)
{
    QDate date;
    QTime time;
    if (!UnpackDos(dosTime, date, time))
        return ERROR_INVALID_PARAMETER;
    // Recasts the DOS reading as a local tick count so that the zone is applied in
    // SetFileWriteTimeLocal alone.
    return SetFileWriteTimeLocal(
        fileName, DateTimeToFileTime(ValueOfWall(QDateTime(date, time, Qt::UTC))), followLink);
}

int SetDirWriteTime(const QString& path, FILETIME localFileTime, bool followLink)
{
    // A root folder is skipped and reported as success.
    if (IsRootDir(path))
        return 0;
    return SetFileWriteTimeLocal(path, localFileTime, followLink);
}

int ChangeFileAttr(const QString& fileName, quint32 attr, bool clear, bool followLink)
{
    const int old = FileGetAttr(fileName, followLink);
    // Any failure to read the attributes is reported as a missing file.
    if (old == -1)
        return ERROR_FILE_NOT_FOUND;
    const quint32 value = clear ? quint32(old) & ~attr : quint32(old) | attr;
    // Avoids a needless write: with old 0x21 and attr 0x01, setting leaves 0x21 and returns here,
    // while clearing gives 0x20 and goes on.
    if (value == quint32(old))
        return 0;
    return FileSetAttr(fileName, value, followLink);
}

} // namespace qv
