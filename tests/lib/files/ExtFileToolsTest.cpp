/*
 * Checks the time conversions, file streams, timestamp setters and entry queries of ExtFileTools
 * against real files on a POSIX system, with Windows conventions for times, attributes and error
 * codes. Expected values come from literal tables, from Qt's calendar or from a Python process
 * reading the raw file times, so a mistake in the library is not repeated on the expected side.
 * The conversion tests need no files, while the fixture tests work inside a temporary folder of
 * their own. The time zone is set during static initialization, because the expected local and DOS
 * times are Berlin readings.
 */
#include "files/ExtFileTools.h"

#include "platform/WinError.h"

#include "TestUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <mutex>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

// Every conversion below runs in a zone with daylight-saving time, so a local time stored as
// UTC shows as an error of one or two hours.
const bool BerlinTime = [] {
    qputenv("TZ", "Europe/Berlin");
    // The C library keeps its zone data until tzset reads TZ again, so this has to follow qputenv.
    tzset();
    return true;
}();

QDateTime Iso(const char* text)
{
    // Text without an offset is parsed as local time; a caller that means UTC has to change the
    // time spec afterwards.
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

// The day count of a wall-clock reading, computed independently of the library.
TDateTime Wall(const QDateTime& dt)
{
    // Uses just the date and time fields, so the zone of dt has no effect. 1970-01-01 12:00 gives
    // 25569 days plus 43200000 / 86400000, which is 25569.5.
    return double(QDate(1899, 12, 30).daysTo(dt.date()))
        + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

FILETIME FileTimeOf(const QDateTime& utc)
{
    // Moves the origin from 1970 back to 1601 in milliseconds, then scales to ticks of 100 ns,
    // 10000 to the millisecond. The Unix epoch itself becomes 116444736000000000.
    return FILETIME(utc.toMSecsSinceEpoch() + 11644473600000LL) * 10000;
}

FILETIME NowUtc()
{
    return FileTimeOf(QDateTime::currentDateTimeUtc());
}

// This is 2^63, the first value that no longer fits a signed 64-bit integer.
constexpr FILETIME Unconvertible = 0x8000000000000000ULL;
// One second has 10^7 ticks, so an hour has 3600 times that.
constexpr FILETIME TicksPerHour = 36000000000ULL;

// st_mtime_ns and st_atime_ns of the entry itself, as Python sees them.
QList<qint64> StatNs(const QString& path)
{
    // A separate process reads the times, so a setter and a getter with the same mistake cannot
    // confirm each other. Not following links lets the tests tell a link's times from those of its
    // target.
    const QByteArray out
        = RunTool(Python,
                  {QStringLiteral("-c"),
                   QStringLiteral("import os,sys; s=os.stat(sys.argv[1], follow_symlinks=False); "
                                  "print(s.st_mtime_ns, s.st_atime_ns)"),
                   path});
    // Index 0 is the last-write time and index 1 the access time, in the order the script prints
    // them.
    QList<qint64> values;
    for (const QByteArray& part : out.trimmed().split(' '))
        values.append(part.toLongLong());
    return values;
}

qint64 NsOf(FILETIME ft)
{
    // The subtraction is done on signed values, so a time before 1970 comes out negative instead
    // of wrapping. A tick is 100 ns: 1234567 ticks after the epoch are 123456700 ns.
    return (qint64(ft) - qint64(UnixEpochFileTime)) * 100;
}

// Google Test builds a new fixture object for every test, so tests share no files, and the folder
// is deleted with the object.
class ExtFileToolsTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    QString Path(const QString& name) const { return tmp.path() + u'/' + name; }
    QString MakeFile(const QString& name, const QByteArray& data = "data") const
    {
        // An existing file is truncated. The QFile is closed when the function returns, so the
        // content is written out before the caller uses the name.
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    }
};

} // namespace

TEST(TimeConversions, UtcLocalDosAndUnixAcrossDaylightSavingTime)
{
    // As a qint32 these bits are −1, the value FileTimeToDosTime returns for a time it cannot
    // express.
    const quint32 none = 0xFFFFFFFF;
    const struct
    {
        const char* utc;
        const char* local; // Berlin wall-clock reading
        // The high word holds year − 1980, month and day in 7, 4 and 5 bits, the low word hour,
        // minute and second / 2 in 5, 6 and 5 bits. In 0x587f0f7d, 0x587f gives 44, 3, 31 and
        // 0x0f7d gives 1, 59, 29: 2024-03-31 01:59:58.
        quint32 dosLocal; // FileTimeToDosTime, none for −1
        // A time outside the DOS years gives 0 here, not −1 as in the local form.
        quint32 dosUtc; // FileTimeToDosTimeNoZone
        bool unique; // the local reading occurs once
    } cases[] = {
        // Spring: 02:00 CET becomes 03:00 CEST.
        {"2024-03-31T00:59:58.000", "2024-03-31T01:59:58.000", 0x587f0f7d, 0x587f077d, true},
        {"2024-03-31T01:00:00.000", "2024-03-31T03:00:00.000", 0x587f1800, 0x587f0800, true},
        // Autumn: the hour from 02:00 to 03:00 local occurs twice.
        {"2024-10-27T00:59:58.000", "2024-10-27T02:59:58.000", 0x595b177d, 0x595b077d, false},
        {"2024-10-27T01:00:00.000", "2024-10-27T02:00:00.000", 0x595b1000, 0x595b0800, false},
        {"2024-10-27T02:00:00.000", "2024-10-27T03:00:00.000", 0x595b1800, 0x595b1000, true},
        // DOS keeps even seconds only; the milliseconds survive the other forms.
        {"2024-07-01T12:00:01.999", "2024-07-01T14:00:01.999", 0x58e17000, 0x58e16000, true},
        // DOS years 1980 to 2107, in local time or without zone.
        {"1979-12-31T23:00:00.000", "1980-01-01T00:00:00.000", 0x00210000, 0, true},
        {"1979-12-31T22:59:58.000", "1979-12-31T23:59:58.000", none, 0, true},
        {"2107-12-31T22:59:58.000", "2107-12-31T23:59:58.000", 0xff9fbf7d, 0xff9fb77d, true},
        {"2107-12-31T23:00:00.000", "2108-01-01T00:00:00.000", none, 0xff9fb800, true},
        {"1970-01-01T00:00:00.000", "1970-01-01T01:00:00.000", none, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utc);
        QDateTime utc = Iso(c.utc);
        // Keeps the digits and changes just their meaning, from Berlin time to UTC; toUTC would
        // shift them by the offset.
        utc.setTimeSpec(Qt::UTC);
        const QDateTime local = Iso(c.local);
        const FILETIME ft = FileTimeOf(utc);

        EXPECT_DOUBLE_EQ(FileTimeToDateTime(ft), Wall(utc));
        // Near day 45000 a double moves in steps of about 0.6 µs, or six ticks. Getting the exact
        // tick back therefore needs rounding in DateTimeToFileTime; plain truncation could miss by
        // a few ticks.
        EXPECT_EQ(DateTimeToFileTime(Wall(utc)), ft);
        TDateTime value = 0;
        ASSERT_TRUE(TryFileTimeToLocalDateTime(ft, value));
        EXPECT_DOUBLE_EQ(value, Wall(local));
        EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime(ft), Wall(local));
        // A repeated reading has two valid answers: 02:59:58 on 2024-10-27 is both 00:59:58 and
        // 01:59:58 UTC. The way back is therefore tested for unique readings alone.
        if (c.unique) {
            EXPECT_EQ(LocalDateTimeToFileTime(Wall(local)), ft);
        }

        EXPECT_EQ(FileTimeToDosTime(ft), qint32(c.dosLocal));
        EXPECT_EQ(FileTimeToDosTimeNoZone(ft), qint32(c.dosUtc));
        if (c.dosLocal != none) {
            const QTime t = local.time();
            // Clearing the lowest bit rounds down to an even second, and leaving out the
            // milliseconds drops them: 14:00:01.999 becomes 14:00:00.
            const QDateTime even(local.date(), QTime(t.hour(), t.minute(), t.second() & ~1));
            EXPECT_DOUBLE_EQ(DosTimeToDateTime(qint32(c.dosLocal)), Wall(even));
            if (c.unique) {
                EXPECT_EQ(DosTimeToUnixSeconds(qint32(c.dosLocal)),
                          utc.toSecsSinceEpoch() & ~qint64(1));
            }
        }
        // Unix seconds are rounded to the nearest, not cut off, so 12:00:01.999 counts as
        // 12:00:02, whereas the DOS form above goes down to 12:00:00.
        EXPECT_EQ(FileTimeToUnixSeconds(ft), qRound64(utc.toMSecsSinceEpoch() / 1000.0));
    }
}

TEST(TimeConversions, FallbacksAndFixedPoints)
{
    const TDateTime date1980 = 29221.0;
    TDateTime value = 0;
    EXPECT_TRUE(TryFileTimeToDateTime(ZeroFileTime(), value));
    EXPECT_DOUBLE_EQ(value, -109205.0); // 1601-01-01
    // The Try forms report the failure, while the plain forms below each return a fixed fallback
    // that callers must recognise: the 1980 date, −1, 0 or question marks.
    EXPECT_FALSE(TryFileTimeToDateTime(Unconvertible, value));
    EXPECT_FALSE(TryFileTimeToLocalDateTime(Unconvertible, value));
    EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime(Unconvertible), date1980);
    EXPECT_EQ(FileTimeToDosTime(Unconvertible), -1);
    EXPECT_EQ(FileTimeToDosTimeNoZone(Unconvertible), 0);
    EXPECT_EQ(FileTimeToStr(Unconvertible), QStringLiteral("???"));
    // Zero is a real time, the start of 1601, and must not be shown as unconvertible.
    EXPECT_NE(FileTimeToStr(ZeroFileTime()), QStringLiteral("???"));
    // The current Unix time, not the local wall clock read as UTC.
    EXPECT_LE(std::abs(FileTimeToUnixSeconds(Unconvertible) - QDateTime::currentSecsSinceEpoch()),
              60);

    // Date 0 has month and day 0; seconds field 30 would be second 60.
    EXPECT_DOUBLE_EQ(DosTimeToDateTime(0), date1980);
    EXPECT_DOUBLE_EQ(DosTimeToDateTime(0x0021001E), date1980);
    // The seconds form falls back to 0, the Unix epoch, and not to the 1980 date used by
    // DosTimeToDateTime.
    EXPECT_EQ(DosTimeToUnixSeconds(0), 0);

    // A local reading in the spring gap counts with the offset before the change.
    const QDateTime gapUtc(QDate(2024, 3, 31), QTime(1, 30), Qt::UTC);
    // 02:30 does not exist on this day. Taken with the winter offset of one hour it is 01:30 UTC,
    // the instant clocks show as 03:30 summer time.
    EXPECT_EQ(LocalDateTimeToFileTime(Wall(QDateTime(QDate(2024, 3, 31), QTime(2, 30)))),
              FileTimeOf(gapUtc));
    // The low word 0x13c0 is 02:30:00, so the DOS path must resolve the gap in the same way.
    EXPECT_EQ(DosTimeToUnixSeconds(0x587f13c0), gapUtc.toSecsSinceEpoch());

    EXPECT_EQ(DateTimeToUnixSeconds(25569.0), 0);
    EXPECT_DOUBLE_EQ(UnixSecondsToDateTime(86400), 25570.0);
    // The seconds are unsigned: 0xFFFFFFFF is a time in 2106, not one second before 1970.
    EXPECT_EQ(UnixSecondsToFileTime(0xFFFFFFFF), UnixEpochFileTime + 0xFFFFFFFFULL * 10000000);
    EXPECT_EQ(FileTimeToUnixSeconds(UnixSecondsToFileTime(1700000000)), 1700000000);
}

TEST(TimeConversions, UnixSecondsOfValuesBeyondTheIntegerRange)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    // Converting a double outside the qint64 range is undefined in C++, so the limits have to be
    // applied before the cast. 2e14 days are 1.728e19 seconds, above the maximum of about 9.22e18,
    // and saturate; 1e14 days are 8.64e18 and still fit. NaN compares false with every limit and
    // needs its own result, 0.
    const struct
    {
        TDateTime value;
        qint64 seconds;
    } cases[] = {
        {std::nan(""), 0},
        {1e300, max},
        {-1e300, min},
        {HUGE_VAL, max},
        {-HUGE_VAL, min},
        {25569.0 + 2e14, max},
        {25569.0 + 1e14, 8640000000000000000LL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateTimeToUnixSeconds(c.value), c.seconds) << c.value;
}

TEST(FileAttrToStr, LettersForLogs)
{
    // Archive 0x20 plus read-only 0x01 fill two of the four fixed places, and an absent attribute
    // leaves a dash.
    EXPECT_EQ(FileAttrToStr(0x21), QStringLiteral("ra--"));
    // 0x400, the reparse point bit, appends an L as a fifth character; without it the text stays
    // at four.
    EXPECT_EQ(FileAttrToStr(0x427), QStringLiteral("rahsL"));
    EXPECT_EQ(FileAttrToStr(0), QStringLiteral("----"));
}

TEST_F(ExtFileToolsTest, StreamOpenFailuresCarryWindowsCodes)
{
    MakeFile(QStringLiteral("plain"));
    QDir(tmp.path()).mkdir(QStringLiteral("dir"));
    const struct
    {
        const char* name;
        quint16 mode;
        // A missing name gives 2, a missing folder on the way 3, a regular file used as a folder
        // 267, and a folder opened as a file 5.
        int code;
    } cases[] = {
        {"missing", fmOpenRead, 2},
        {"nodir/file", fmOpenRead, 3},
        {"nodir/file", fmCreate, 3},
        {"plain/file", fmOpenReadWrite | fmShareDenyWrite, 267},
        {"plain/file", fmCreate | fmShareExclusive, 267},
        {"dir", fmOpenRead, 5},
        {"dir", fmCreate, 5},
    };
    for (const auto& c : cases) {
        const QString name = Path(QString::fromLatin1(c.name));
        SCOPED_TRACE(Str(name));
        try {
            TExtFileStream stream(name, c.mode);
            ADD_FAILURE() << "opened";
        } catch (const EExtFileStreamError& e) {
            EXPECT_EQ(e.ErrorCode(), c.code);
            // The comparison works because fmCreate is numerically above the open modes, even with
            // share flags added to them.
            const QString verb = c.mode >= fmCreate ? QStringLiteral("Cannot create file \"")
                                                    : QStringLiteral("Cannot open file \"");
            EXPECT_TRUE(e.Message().startsWith(verb + name + u'"')) << Str(e.Message());
        }
    }
}

TEST_F(ExtFileToolsTest, StreamsOpenRegularFilesOnly)
{
    // A FIFO without a writer: a blocking open would wait for one. Should it ever block, the
    // test opens the writer end itself and fails instead of hanging.
    const QString fifo = Path(QStringLiteral("fifo"));
    // The POSIX calls need the name as bytes in the file system encoding.
    const QByteArray fifoName = QFile::encodeName(fifo);
    ASSERT_EQ(::mkfifo(fifoName.constData(), 0600), 0);
    for (const quint16 mode : {quint16(fmOpenRead), quint16(fmOpenReadWrite), quint16(fmCreate)}) {
        SCOPED_TRACE(mode);
        // The mutex guards done. The variable code is written before done is set and read after
        // the join, so it needs no lock of its own.
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        int code = -1;
        // The open runs in its own thread so that the test can stop waiting for it after a time
        // limit.
        std::thread opener([&] {
            try {
                TExtFileStream stream(fifo, mode);
                code = 0;
            } catch (const EExtFileStreamError& e) {
                code = e.ErrorCode();
            }
            const std::lock_guard lock(m);
            done = true;
            cv.notify_one();
        });
        {
            std::unique_lock lock(m);
            // The predicate covers a thread that finished before the wait began, and also spurious
            // wakeups.
            if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) {
                ADD_FAILURE() << "the open blocked";
                // Opening the write end releases a reader blocked in open. O_NONBLOCK keeps this
                // call from waiting in turn: if no reader is there, it fails and returns a
                // negative value.
                const int writer = ::open(fifoName.constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            }
        }
        // The join must come before code is read and before the variables captured by reference go
        // out of scope.
        opener.join();
        EXPECT_EQ(code, 5);
    }

    // Writing into a character device is harmless and stays possible.
    EXPECT_NO_THROW(TExtFileStream(QStringLiteral("/dev/null"), fmOpenWrite));

    // With a writer present the open would not block, and is still refused; devices too.
    const int holder = ::open(fifoName.constData(), O_RDWR | O_CLOEXEC);
    // On Linux, O_RDWR opens a FIFO without waiting, and this descriptor then counts as both
    // reader and writer until it is closed after the loop.
    ASSERT_GE(holder, 0);
    for (const QString& name : {fifo, QStringLiteral("/dev/null"), QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(Str(name));
        try {
            TExtFileStream stream(name, fmOpenRead | fmShareDenyNone);
            ADD_FAILURE() << "opened";
        } catch (const EExtFileStreamError& e) {
            EXPECT_EQ(e.ErrorCode(), 5);
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot open file \"")));
        }
    }
    ::close(holder);

    // A regular file opens in blocking mode.
    TExtFileStream stream(MakeFile(QStringLiteral("plain")), fmOpenReadWrite);
    EXPECT_FALSE(::fcntl(stream.Handle(), F_GETFL) & O_NONBLOCK);
}

TEST_F(ExtFileToolsTest, NewFilesAreNeverCreatedThroughALink)
{
    // The link targets lie in a second folder, so a write through a link would show up outside the
    // one being worked in.
    QTemporaryDir outside;
    const QString victim = outside.path() + QStringLiteral("/victim");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    const QString link = Path(QStringLiteral("link"));
    const QString dangling = Path(QStringLiteral("dangling"));
    const QString created = outside.path() + QStringLiteral("/created");
    ASSERT_TRUE(QFile::link(victim, link));
    ASSERT_TRUE(QFile::link(created, dangling));
    // The two links test different damage: following the first would truncate an existing file,
    // following the second would create a new one at its target.
    for (const QString& name : {link, dangling}) {
        SCOPED_TRACE(Str(name));
        try {
            TExtFileStream stream(name, fmCreate, 0600);
            ADD_FAILURE() << "created";
        } catch (const EExtFileStreamError& e) {
            EXPECT_EQ(e.ErrorCode(), 5);
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot create file \"")));
        }
        // The text file helper must refuse links too, but it returns the code instead of throwing.
        EXPECT_EQ(CreateUtf8TextFile(name), 5);
    }
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo::exists(created));
    // The link itself must also survive; replacing it with a regular file would leave the victim
    // intact and still be wrong.
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // Opening an existing file still follows the link.
    TExtFileStream in(link, fmOpenRead);
    EXPECT_EQ(in.size(), 4);
}

TEST_F(ExtFileToolsTest, StreamReadsAndWritesWith64BitPositions)
{
    const QString name = Path(QStringLiteral("big"));
    const qint64 far = 5LL << 30; // beyond every 32-bit offset; the file stays sparse
    {
        TExtFileStream out(name, fmCreate, 0600);
        // With this flag the descriptor is closed on exec, so programs started meanwhile do not
        // inherit it.
        EXPECT_TRUE(fcntl(out.Handle(), F_GETFD) & FD_CLOEXEC);
        QByteArray block(1 << 20, 'x');
        qint64 n = 0;
        // Write returns an error code and hands back the count through n, unlike the
        // QIODevice-style write used below.
        EXPECT_EQ(out.Write(block.constData(), block.size(), n), 0);
        EXPECT_EQ(n, block.size());
        ASSERT_TRUE(out.seek(far));
        EXPECT_EQ(out.write("Z", 1), 1);
        EXPECT_EQ(out.size(), far + 1);
        EXPECT_EQ(out.pos(), far + 1);
    }
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(GetFileSize64(name), far + 1);

    TExtFileStream in(name, fmOpenRead | fmShareDenyNone);
    char buffer[4] = {};
    qint64 n = 0;
    EXPECT_EQ(in.Read(buffer, 2, n), 0);
    EXPECT_EQ(QByteArray(buffer, int(n)), QByteArray("xx"));
    // The byte before the Z was never written and reads as zero. Four bytes are requested and two
    // remain, so the short read succeeds with n = 2.
    ASSERT_TRUE(in.seek(far - 1));
    EXPECT_EQ(in.Read(buffer, 4, n), 0);
    EXPECT_EQ(QByteArray(buffer, int(n)), QByteArray("\0Z", 2));
    // At the end of the file a read is still a success, code 0 with n = 0; callers must look at n
    // to notice the end.
    EXPECT_EQ(in.Read(buffer, 4, n), 0);
    EXPECT_EQ(n, 0);
    // Writing to a stream opened for reading gives code 5 and sets n to −1, which keeps a failure
    // distinct from zero bytes written.
    EXPECT_EQ(in.Write(buffer, 1, n), 5);
    EXPECT_EQ(n, -1);

    TExtFileStream rw(name, fmOpenReadWrite);
    EXPECT_EQ(rw.SetSize(3), 0);
    EXPECT_EQ(rw.size(), 3);
}

TEST_F(ExtFileToolsTest, Utf8TextFileStartsWithTheByteOrderMark)
{
    const QString name = MakeFile(QStringLiteral("log.txt"), "old content");
    EXPECT_EQ(CreateUtf8TextFile(name), 0);
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // An exact comparison also proves that the old content was cut off, not merely overwritten at
    // the start.
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF"));
    EXPECT_EQ(CreateUtf8TextFile(Path(QStringLiteral("nodir/log.txt"))), 3);
}

TEST_F(ExtFileToolsTest, TimesRoundTripWithNanoseconds)
{
    const QString name = MakeFile(QStringLiteral("f"));
    TFileTimestamps ts;
    ts.Valid = true;
    // The odd ticks test the full resolution: 1234567 ticks are 0.1234567 s, a fraction that
    // storage in seconds or microseconds would lose.
    ts.LastWriteTime = UnixEpochFileTime + 1700000000ULL * 10000000 + 1234567;
    ts.LastAccessTime = UnixEpochFileTime + 1600000000ULL * 10000000 + 7654321;
    ts.CreationTime = 1; // cannot be set, and must not disturb the others
    // The three flags are, in order, the check for implausible times, setting all times instead of
    // the last-write time alone, and following a link.
    ASSERT_EQ(SetFileTimestamps(name, ts, false, true, false), 0);
    EXPECT_EQ(StatNs(name), (QList<qint64> {NsOf(ts.LastWriteTime), NsOf(ts.LastAccessTime)}));

    TFileAttributeData data;
    ASSERT_EQ(GetFileAttributesData(name, data, false), 0);
    EXPECT_EQ(data.LastWriteTime, ts.LastWriteTime);
    EXPECT_EQ(data.LastAccessTime, ts.LastAccessTime);
    struct statx sx;
    ASSERT_EQ(::statx(AT_FDCWD, QFile::encodeName(name).constData(), 0, STATX_BTIME, &sx), 0);
    // Not every file system records a birth time, and the mask returned by statx tells whether
    // this one did. Without it the creation time has to equal the last-write time.
    if (sx.stx_mask & STATX_BTIME) {
        EXPECT_GT(data.CreationTime, ts.LastWriteTime); // the birth time: now
        EXPECT_LE(data.CreationTime, NowUtc() + TicksPerHour);
    } else {
        EXPECT_EQ(data.CreationTime, ts.LastWriteTime); // no birth time recorded
    }
    EXPECT_EQ(GetFileLastWriteTime(name), ts.LastWriteTime);
    EXPECT_DOUBLE_EQ(GetFileDateTimeUtc(name), FileTimeToDateTime(ts.LastWriteTime));

    // Without AllTimes only the last-write time changes; a zero time changes nothing.
    TFileTimestamps next = ts;
    next.LastWriteTime += 10;
    next.LastAccessTime = 0;
    ASSERT_EQ(SetFileTimestamps(name, next, false, false, false), 0);
    EXPECT_EQ(StatNs(name), (QList<qint64> {NsOf(next.LastWriteTime), NsOf(ts.LastAccessTime)}));
    next.LastWriteTime = 0;
    ASSERT_EQ(SetFileTimestamps(name, next, false, true, false), 0);
    // The ten ticks from the previous call are still there, so the zero was skipped and not
    // written as the year 1601.
    EXPECT_EQ(GetFileLastWriteTime(name), ts.LastWriteTime + 10);

    EXPECT_EQ(SetFileTimestamps(Path(QStringLiteral("missing")), ts, false, true, false), 2);
    EXPECT_EQ(SetFileTimestamps(Path(QStringLiteral("no/such")), ts, false, true, false), 3);
}

TEST_F(ExtFileToolsTest, TimesBeyondTheSignedRangeAreInvalidParameters)
{
    const QString name = MakeFile(QStringLiteral("f"));
    const FILETIME before = GetFileLastWriteTime(name);
    // The smallest and the largest value with the top bit set.
    for (const FILETIME huge : {FILETIME(0x8000000000000000ULL), ~FILETIME(0)}) {
        SCOPED_TRACE(huge);
        TFileTimestamps ts;
        ts.Valid = true;
        ts.LastWriteTime = ts.LastAccessTime = huge;
        EXPECT_EQ(SetFileTimestamps(name, ts, false, true, false), 87);
        // Now the access time alone is out of range, and the call still has to fail as a whole.
        ts.LastWriteTime = before;
        EXPECT_EQ(SetFileTimestamps(name, ts, false, true, false), 87);
        EXPECT_EQ(SetFileWriteTimeUtc(name, huge, false), 87);
        EXPECT_EQ(GetFileLastWriteTime(name), before);
    }
}

TEST_F(ExtFileToolsTest, CheckedTimesAreReplacedByTheCurrentUtcTime)
{
    const QString name = MakeFile(QStringLiteral("f"));
    const FILETIME now = NowUtc();
    const FILETIME past = now - 1000 * TicksPerHour;
    const struct
    {
        bool valid;
        FILETIME time;
        // With the check on, one hour ahead is accepted and 48 hours ahead is replaced. An
        // unconvertible time is replaced too, where the unchecked call fails with 87. Valid =
        // false leads to the current time even with the check off.
        bool checkTime;
        bool replaced;
    } cases[] = {
        {true, now + 48 * TicksPerHour, true, true},
        {true, now + TicksPerHour, true, false},
        {true, Unconvertible, true, true},
        {true, now + 48 * TicksPerHour, false, false},
        {true, past, true, false},
        {false, past, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.valid << ' ' << c.time << ' ' << c.checkTime);
        TFileTimestamps ts;
        ts.Valid = c.valid;
        ts.LastWriteTime = ts.LastAccessTime = c.time;
        ASSERT_EQ(SetFileTimestamps(name, ts, c.checkTime, true, false), 0);
        const FILETIME stored = GetFileLastWriteTime(name);
        if (c.replaced) {
            // FILETIME is unsigned, so the smaller value is subtracted from the larger; a stored
            // time slightly before now would otherwise wrap to a huge number.
            EXPECT_LE(std::max(stored, now) - std::min(stored, now), 600000000ULL); // 60 s
        } else {
            EXPECT_EQ(stored, c.time);
        }
    }
    EXPECT_EQ(SetFileWriteTimeUtc(name, now + 48 * TicksPerHour, true), 0);
    EXPECT_LE(GetFileLastWriteTime(name) - now, 600000000ULL);
    EXPECT_EQ(SetFileWriteTimeUtc(name, past, true), 0);
    EXPECT_EQ(GetFileLastWriteTime(name), past);
    // The file setter refuses a folder with 5; SetDirWriteTime is the call for folders.
    EXPECT_EQ(SetFileWriteTimeUtc(tmp.path(), past, false), 5);
}

TEST_F(ExtFileToolsTest, LinkTimesAreSetOnTheLinkOrItsTarget)
{
    const QString target = MakeFile(QStringLiteral("target"));
    const QString link = Path(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(target, link));
    const FILETIME before = GetFileLastWriteTime(target);
    TFileTimestamps ts;
    ts.Valid = true;
    ts.LastWriteTime = ts.LastAccessTime = UnixEpochFileTime + 1500000000ULL * 10000000 + 42;

    // Without following, the link gets the new time and its target keeps the old one.
    ASSERT_EQ(SetFileTimestamps(link, ts, false, true, false), 0);
    EXPECT_EQ(StatNs(link)[0], NsOf(ts.LastWriteTime));
    EXPECT_EQ(GetFileLastWriteTime(target), before);
    TFileAttributeData data;
    ASSERT_EQ(GetFileAttributesData(link, data, false), 0);
    EXPECT_EQ(data.LastWriteTime, ts.LastWriteTime);

    // Another 1000 ticks, or 100 µs, make the two settings distinguishable: afterwards the target
    // has the new time and the link still the earlier one.
    ts.LastWriteTime += 1000;
    ASSERT_EQ(SetFileTimestamps(link, ts, false, false, true), 0);
    EXPECT_EQ(GetFileLastWriteTime(target), ts.LastWriteTime);
    EXPECT_EQ(StatNs(link)[0], NsOf(ts.LastWriteTime - 1000));
}

TEST_F(ExtFileToolsTest, LocalAndDosWriteTimes)
{
    const QString name = MakeFile(QStringLiteral("f"));
    // 2024-07-01 14:00:00 in Berlin is 12:00:00 UTC, in January 13:00 is 12:00 UTC.
    const QDateTime summerUtc(QDate(2024, 7, 1), QTime(12, 0), Qt::UTC);
    ASSERT_EQ(SetFileDosTime(name, 0x58e17000, false), 0);
    EXPECT_EQ(StatNs(name)[0], summerUtc.toSecsSinceEpoch() * 1000000000LL);

    // Declared as UTC so that the ticks carry the digits 13:00 unshifted, which is how a local
    // FILETIME stores a wall-clock reading. The setter must take off the winter offset of one
    // hour; the 5 extra ticks must survive.
    const FILETIME winterLocal = FileTimeOf(QDateTime(QDate(2024, 1, 15), QTime(13, 0), Qt::UTC));
    ASSERT_EQ(SetFileWriteTimeLocal(name, winterLocal + 5, false), 0);
    EXPECT_EQ(GetFileLastWriteTime(name),
              FileTimeOf(QDateTime(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC)) + 5);

    // DOS value 0 has month 0 and day 0. Here it is an error, not a reason to store the 1980
    // fallback date.
    EXPECT_EQ(SetFileDosTime(name, 0, false), 87);
    ASSERT_EQ(SetDirWriteTime(tmp.path(), winterLocal, false), 0);
    // The folder's UTC time comes back as local DOS time: 0x582f is 2024-01-15 and 0x6800 is
    // 13:00:00.
    EXPECT_EQ(GetDirectoryDosTime(tmp.path(), false), 0x582f6800);
}

TEST_F(ExtFileToolsTest, RootsKeepTheirWriteTimes)
{
    if (geteuid() == 0) {
        // Root could change the time of the real "/" should the root test ever fail: run this
        // case as an ordinary user, who cannot.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            GTEST_SKIP() << "running as root and there is no setpriv";
        // Starts this same executable for this one test under an unprivileged account. The child's
        // user ID is not 0, so it skips this branch and does not start another child.
        const QByteArray out
            = RunTool(setpriv,
                      {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                       QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                       QStringLiteral("--gtest_filter=ExtFileToolsTest.RootsKeepTheirWriteTimes")});
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
        return;
    }
    const FILETIME winterLocal = FileTimeOf(QDateTime(QDate(2024, 1, 15), QTime(13, 0), Qt::UTC));
    const FILETIME rootTime = GetFileLastWriteTime(QStringLiteral("/"));
    // Code 0 means success to the caller although nothing is written; the unchanged time on the
    // next line shows it.
    EXPECT_EQ(SetDirWriteTime(QStringLiteral("/"), winterLocal, false), 0);
    EXPECT_EQ(GetFileLastWriteTime(QStringLiteral("/")), rootTime);
    // The root of a network share is treated like "/" and also reports success.
    EXPECT_EQ(SetDirWriteTime(QStringLiteral("//server/share"), winterLocal, false), 0);
}

TEST_F(ExtFileToolsTest, QueriesOfFilesFoldersAndLinks)
{
    const QString file = MakeFile(QStringLiteral(".hidden"), "12345");
    const QString dirLink = Path(QStringLiteral("dirlink"));
    const QString dangling = Path(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(tmp.path(), dirLink));
    ASSERT_TRUE(QFile::link(Path(QStringLiteral("gone")), dangling));

    TFileInfo info;
    ASSERT_TRUE(GetFileInfo(file, info, false));
    EXPECT_EQ(info.Name, QStringLiteral(".hidden"));
    EXPECT_EQ(info.Size, 5);
    // The leading dot in the name is what makes the file hidden.
    EXPECT_EQ(info.Attr, faHidden | faArchive);
    EXPECT_EQ(info.FileTime, GetFileLastWriteTime(file));
    EXPECT_DOUBLE_EQ(info.DateTime, FileTimeToLocalDateTime(info.FileTime));
    EXPECT_FALSE(GetFileInfo(tmp.path(), info, false));
    EXPECT_EQ(info.Attr, 0xFFFFFFFF);
    for (const QString& gone : {Path(QStringLiteral("missing")), Path(QStringLiteral("no/such"))}) {
        // Cleared first, so that the value checked below must come from this call and not from the
        // failed one before.
        info.Attr = 0;
        EXPECT_FALSE(GetFileInfo(gone, info, true)) << Str(gone);
        EXPECT_EQ(info.Attr, 0xFFFFFFFF);
        EXPECT_TRUE(info.Name.isEmpty());
    }
    // After a failure FileTime holds the current time, here within 60 seconds, and not zero.
    EXPECT_LE(std::max(info.FileTime, NowUtc()) - std::min(info.FileTime, NowUtc()), 600000000ULL);
    ASSERT_TRUE(GetFileInfo(dirLink, info, true));
    EXPECT_EQ(info.Attr & (faDirectory | faReparsePoint), faDirectory | faReparsePoint);
    // A link to a folder is reported with the Windows tag for mount points.
    EXPECT_EQ(info.Res, IO_REPARSE_TAG_MOUNT_POINT);

    TFileData data;
    ASSERT_TRUE(FindFileData(file, data));
    EXPECT_EQ(data.FileName, QStringLiteral(".hidden"));
    EXPECT_TRUE(data.FullPath.isEmpty());
    EXPECT_EQ(data.FileSize, 5);
    EXPECT_TRUE(data.TimeStamps.Valid);
    EXPECT_FALSE(FindFileData(Path(QStringLiteral("missing")), data));
    // A failed search still leaves a defined attribute value in the record.
    EXPECT_EQ(data.FileAttr, faArchive);

    QString target;
    EXPECT_TRUE(ResolveLinkTarget(dirLink, target));
    // The temporary path may itself lead through links, so the resolved target is compared with
    // the canonical path.
    EXPECT_EQ(target, QDir(tmp.path()).canonicalPath());
    EXPECT_FALSE(ResolveLinkTarget(dangling, target));
    EXPECT_TRUE(GetLinkTarget(file).isEmpty());
    // A target whose name is not UTF-8 cannot be given as text without naming another entry.
    const QByteArray badDir = QFile::encodeName(tmp.path()) + "/bad\xff";
    // Made from raw bytes: 0xFF cannot occur in UTF-8, and a QString would not carry it back
    // unchanged.
    ASSERT_EQ(::mkdir(badDir.constData(), 0700), 0);
    const QString badLink = Path(QStringLiteral("badlink"));
    ASSERT_EQ(::symlink(badDir.constData(), QFile::encodeName(badLink).constData()), 0);
    // A recognisable old value shows that a failed call leaves its output argument alone.
    target = QStringLiteral("stale");
    EXPECT_FALSE(ResolveLinkTarget(badLink, target));
    EXPECT_EQ(target, QStringLiteral("stale"));
    EXPECT_TRUE(GetLinkTarget(badLink).isEmpty());
    // Removed through its raw bytes, because the automatic cleanup works with QString names.
    ASSERT_EQ(::rmdir(badDir.constData()), 0);

    // A dangling link followed gives its own data.
    TFileAttributeData attrs;
    EXPECT_EQ(GetFileAttributesData(dangling, attrs, true), 0);
    EXPECT_EQ(attrs.FileAttributes, faReparsePoint | faArchive);
    EXPECT_TRUE(GetEntryTimestamps(dirLink, true, true).Valid);
    // For an entry that is not a folder, each of these queries has its own mark for no answer:
    // Valid = false here, then an age of 0 and a DOS time of −1.
    EXPECT_FALSE(GetEntryTimestamps(file, true, false).Valid);
    EXPECT_TRUE(GetDirTimestamps(tmp.path(), false).Valid);
    EXPECT_NE(GetDirectoryAge(tmp.path(), false), 0.0);
    EXPECT_EQ(GetDirectoryAge(file, false), 0.0);
    EXPECT_EQ(GetDirectoryDosTime(file, false), -1);

    EXPECT_TRUE(IsDirectoryName(dirLink));
    EXPECT_FALSE(IsDirectoryName(file));
    const struct
    {
        QString path;
        // Codes 2 and 3 count as missing. A dangling link does not, since the link itself exists.
        bool missing;
    } missing[] = {
        {file, false},
        {dangling, false},
        {Path(QStringLiteral("missing")), true},
        {Path(QStringLiteral("no/such")), true},
        {file + QStringLiteral("/below"), false}, // 267, not a missing name
    };
    for (const auto& c : missing)
        EXPECT_EQ(PathMissing(c.path), c.missing) << Str(c.path);
}

TEST(ExtFileTools, SystemErrorTexts)
{
    EXPECT_EQ(SysErrorText(5),
              QStringLiteral("System error: ") + WinErrorMessage(5)
                  + QStringLiteral(" (0x00000005)"));
    // A code without a known text is shown as a number alone, in eight hexadecimal digits.
    EXPECT_EQ(SysErrorText(0xBEEF), QStringLiteral("System error: Error code = 0x0000BEEF"));
    // LastSysErrorText reads errno, so no other call may come between this assignment and its use.
    // ENOSPC corresponds to Windows code 112, disk full.
    errno = ENOSPC;
    EXPECT_EQ(LastSysErrorText(), SysErrorText(112));

    // The exception builds its message from the code alone, in the same wording as SysErrorText.
    const EWriteFileStreamError e(112);
    EXPECT_EQ(e.ErrorCode(), 112u);
    EXPECT_EQ(e.Message(), SysErrorText(112));
}
