// Cleanup task files and the cleanup keys of the program settings: what we write as python's
// configparser reads it, files that python writes as older versions and other programs did, the
// space to free as text and number, files that cannot be read or written, the options set aside
// while a task file is shown, and what a new cleanup task takes over from a backup task file.

#include "maintenance/CleanupSettings.h"

#include "TestUtils.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "platform/DateTime.h"
#include "task/Crypt.h"
#include "task/ExtList.h"
#include "task/TaskData.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// Gives a day as a whole number of days, the form in which the cleanup dates are compared below.
// The start of a day need not be midnight where the clocks change at that hour, so the fraction is
// cut off; otherwise equality checks on dates could fail in such a time zone.
TDateTime DayOf(int y, int m, int d)
{
    return std::floor(DateTimeFromQDateTime(QDate(y, m, d).startOfDay()));
}

// A missing key or a value that is no array gives an empty list, as QJsonValue::toArray does. A
// lookup that finds nothing therefore fails in the comparison that uses the list, not here.
QStringList Strings(const QJsonValue& v)
{
    QStringList l;
    for (const QJsonValue& e : v.toArray())
        l << e.toString();
    return l;
}

// Lets tests compare sizes by the number they stand for and not by their wording, since a size
// that was read back may be spelled in another way. The check does not stop the test; the -1 set
// beforehand is no valid size, so a result the parser never filled in stands out.
qint64 Bytes(const QString& text)
{
    qint64 bytes = -1;
    EXPECT_TRUE(ParseCleanupSpace(text, bytes)) << Str(text);
    return bytes;
}

// Each test gets its own object and so its own temporary folder, while ProgramSettings is shared
// by the whole process: SetUp saves and changes it, TearDown puts it back. Python serves as the
// second party, so that our reader and writer are not checked against each other alone.
class CleanupSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FOldSettings = ProgramSettings;
        // These names are what the readers fall back on when a file has no prefix or suffix keys.
        // The tests on files without such keys expect exactly these texts, as well as the drive
        // identifier below, so a change here has to be made there too.
        ProgramSettings.SecCopySettings.BakPrefix = u"bak~"_s;
        ProgramSettings.SecCopySettings.SyncPrefix = u"sync~"_s;
        ProgramSettings.SecCopySettings.BakSuffix = u"$bak"_s;
        ProgramSettings.SecCopySettings.SyncSuffix = u"$sync"_s;
        ProgramSettings.OtherSettings.DefDriveId = u"Drive-?"_s;
    }
    void TearDown() override { ProgramSettings = FOldSettings; }

    QString Path(const QString& name) const { return FDir.filePath(name); }

    // A file as another program writes it, CRLF lines, UTF-16 with its mark.
    static void WritePython(const QString& file, const QString& text)
    {
        // The text goes through standard input as UTF-8, so umlauts and line breaks need no
        // quoting on a command line. Python's "utf-16" codec puts the byte order mark in front by
        // itself, and the binary mode keeps Python from translating the line ends a second time.
        test::RunTool(test::Python,
                      {u"-c"_s,
                       u"import sys\n"
                       "text = sys.stdin.buffer.read().decode('utf-8').replace('\\n', '\\r\\n')\n"
                       "open(sys.argv[1], 'wb').write(text.encode('utf-16'))\n"_s,
                       file},
                      text.toUtf8());
    }

    // The file as configparser reads it: every section with its keys in file order.
    static QJsonObject PythonReads(const QString& file)
    {
        // Interpolation is off because values such as "cleanup-%date%.log" hold percent signs that
        // configparser would try to expand, and optionxform is replaced because it would turn key
        // names into lower case. By default configparser also refuses a section or key that occurs
        // twice, so a file with duplicates gives no result. The "utf-16" codec takes the byte
        // order from the mark and leaves the mark out of the text.
        const QByteArray out = test::RunTool(test::Python,
                                             {u"-c"_s, uR"(
import configparser, json, sys
raw = open(sys.argv[1], 'rb').read()
text = raw.decode('utf-16')
p = configparser.ConfigParser(interpolation=None)
p.optionxform = str
p.read_string(text)
print(json.dumps({
    'bom': raw[:2] == b'\xff\xfe',
    'text': text,
    'sections': p.sections(),
    'keys': {s: list(p[s].keys()) for s in p.sections()},
    'values': {s: dict(p[s]) for s in p.sections()},
}))
)"_s,
                                              file});
        // Output that is not JSON, for instance none because the script stopped with an error,
        // gives an empty object. Lookups in it yield empty values and do not crash.
        return QJsonDocument::fromJson(out).object();
    }

    static QByteArray FileBytes(const QString& file)
    {
        QFile f(file);
        // A file that cannot be opened looks the same as an empty one here, so a caller that
        // compares contents before and after has to make sure first that the earlier bytes are not
        // empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The mask keeps the permissions for owner, group and others and drops the file type that stat
    // returns in the same field; a plain file with mode 0600 gives 0600 and nothing else. If stat
    // fails, the zeroed structure gives 0.
    static mode_t FileMode(const QString& file)
    {
        struct stat st
        {
        };
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << Str(file);
        return st.st_mode & 0777;
    }

    // Options with every value off its start value, passwords included.
    static TCleanupOptions FullOptions()
    {
        // Because no field keeps its start value, a key that is not written or not read shows up
        // as a difference after a round trip. A field added to the options needs a value here as
        // well, or the round trip says nothing about it.
        TCleanupOptions o;
        o.Dir = u"/backups/Täglich"_s;
        o.CuFtp = true;
        o.FtpPar.Host = u"127.0.0.1"_s;
        o.FtpPar.Username = u"ftpuser"_s;
        o.FtpPar.Password = u"Ftp-Secret-3"_s;
        o.FtpPar.Directory = u"/bu"_s;
        o.UserAccount = u"backup"_s;
        o.UserPwd = u"Account-Secret-2"_s;
        o.Subject = coBakFiles;
        o.AgeMode = 5;
        // Count and date are both set although an age mode may need just one of them: both are
        // stored whatever the mode is, and the tests expect 12 and 2023-02-28 together with mode
        // 5.
        o.TimeCount = 12;
        o.Date = DayOf(2023, 2, 28);
        o.FilterRegular = true;
        o.FilterMode = fmExclude;
        o.Filter = u"^tmp.*"_s;
        o.Types = ctExclude;
        o.TypeList = u"tmp,bak"_s;
        o.Unpack = false;
        o.HasCrypt = false;
        o.Sync = csSelect;
        o.SyncDir = u"/home/u/Quelle ü"_s;
        o.DriveIdent = u"Laufwerk-?"_s;
        o.DelVol = true;
        o.VolSize = u"2 GiB"_s;
        o.Recycle = true;
        // True means that empty folders are kept. The stored keys say the opposite, so these two
        // turn into "0" in the file and back into true when it is read.
        o.EmptyDirs = true;
        o.EmptyRoot = true;
        o.BakSec.DirPrefix = u"alt~"_s;
        o.BakSec.FileSuffix = u"_%bdate%_x"_s;
        // The backup copies select files and the synchronisation copies below select folders. With
        // opposite choices, swapped keys of the two kinds, or of folders and files, cannot go
        // unnoticed.
        o.BakSec.Selection.Include(ssFiles);
        o.SyncSec.DirPrefix = u"sy~"_s;
        o.SyncSec.FileSuffix = u"$s"_s;
        o.SyncSec.Selection.Include(ssDirs);
        // The three values share one number in the file: 0x10000 for the age switch, the unit
        // times 0x1000, and the count in the low bits. With years as unit 2 and a count of 18 that
        // is 65536 + 8192 + 18 = 73746.
        o.SecAge = true;
        o.SecCount = 18;
        o.SecUnit = suYears;
        // The value is 134 in decimal, which is how "LogFile" stores it: the low three bits hold 6
        // and a higher bit, 0x80, is set too. Both parts have to come back.
        o.ProtMode = 0x86;
        o.TaskLogName = u"cleanup-%date%.log"_s;
        o.MailMode = mmError;
        o.MailData.SMTP = u"127.0.0.1"_s;
        o.MailData.Recipients = u"a@example.invalid"_s;
        o.MailData.Password = u"Mail-Secret-4"_s;
        return o;
    }

    QTemporaryDir FDir;
    TQvSettings FOldSettings;
};

// --- task files

// Ours, read by configparser: UTF-16 with mark, the marker section, the keys of "Cleanup" in
// their order with "SendMail" last, the stored booleans of the empty-folder boxes the other way
// round, the space and the security-copy age as numbers, no password in the clear; written over
// an older file of another program, whose unknown section stays while its "Global" and its
// unknown keys of "Cleanup" go, and which is then readable by its owner only.
TEST_F(CleanupSettingsTest, TaskFileAsConfigparserReadsIt)
{
    const QString file = Path(u"job.cuj"_s);
    WritePython(file, u"[Global]\nOld=1\n[Cleanup]\nStale=1\n[Extra]\nKeep=yes\n"_s);
    // The wide permissions are set on purpose before the save: the 0600 checked afterwards then
    // comes from the writer and not from the umask of the process that made the file.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);

    QString error;
    ASSERT_TRUE(WriteCleanupTaskFile(file, FullOptions(), error)) << Str(error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(FileMode(file), 0600u);

    const QJsonObject py = PythonReads(file);
    EXPECT_TRUE(py[u"bom"_s].toBool());
    const QStringList sections = Strings(py[u"sections"_s]);
    EXPECT_FALSE(sections.contains(u"Global"_s)) << Str(sections.join(u','));
    for (const QString& s :
         {u"Unicode"_s, u"Cleanup"_s, u"Extra"_s, u"Ftp"_s, u"Mail"_s, u"User"_s})
        EXPECT_TRUE(sections.contains(s)) << Str(s);
    const QJsonObject values = py[u"values"_s].toObject();
    EXPECT_EQ(values[u"Extra"_s][u"Keep"_s].toString(), u"yes"_s);
    EXPECT_EQ(values[u"Unicode"_s][u"Program"_s].toString(), u"Quillon"_s);
    EXPECT_FALSE(values[u"Unicode"_s][u"Version"_s].toString().isEmpty());

    const QStringList want
        = {u"Directory"_s,  u"Mode"_s,       u"TimeCount"_s,  u"Date"_s,       u"Types"_s,
           u"Subject"_s,    u"Compressed"_s, u"IgnoreEnc"_s,  u"FreeSpace"_s,  u"SpaceSize"_s,
           u"TypeList"_s,   u"DriveId"_s,    u"Sync"_s,       u"SyncDir"_s,    u"UseRecycler"_s,
           u"EmptyDirs"_s,  u"EmptyRoot"_s,  u"BakDirs"_s,    u"BakFiles"_s,   u"BakPrefix"_s,
           u"BakSuffix"_s,  u"SyncDirs"_s,   u"SyncFiles"_s,  u"SyncPrefix"_s, u"SyncSuffix"_s,
           u"SecOptions"_s, u"Regular"_s,    u"FilterMode"_s, u"Filter"_s,     u"LogFile"_s,
           u"LogName"_s,    u"FtpBackup"_s,  u"SendMail"_s};
    // Comparing whole lists checks order and completeness at once. The leftover "Stale" key would
    // make the list longer and fail here, as would a key that is written twice or forgotten.
    EXPECT_EQ(Strings(py[u"keys"_s][u"Cleanup"_s]), want);

    const QJsonObject c = values[u"Cleanup"_s].toObject();
    // Choices are stored as the number of their enum value, for example 2 for ctExclude, csSelect
    // and fmExclude, so reordering one of those enums would change the meaning of existing files.
    // The size is stored in bytes: "2 GiB" is 2 * 1024 * 1024 * 1024 = 2147483648, one more than a
    // signed 32-bit number can hold.
    const std::pair<QString, QString> keys[] = {
        {u"Directory"_s, u"/backups/Täglich"_s},
        {u"Mode"_s, u"5"_s},
        {u"TimeCount"_s, u"12"_s},
        {u"Date"_s, u"2023-02-28"_s},
        {u"Types"_s, u"2"_s},
        {u"Subject"_s, u"2"_s},
        {u"Compressed"_s, u"0"_s},
        {u"IgnoreEnc"_s, u"0"_s},
        {u"FreeSpace"_s, u"1"_s},
        {u"SpaceSize"_s, u"2147483648"_s},
        {u"TypeList"_s, u"tmp,bak"_s},
        {u"DriveId"_s, u"Laufwerk-?"_s},
        {u"Sync"_s, u"2"_s},
        {u"SyncDir"_s, u"/home/u/Quelle ü"_s},
        {u"UseRecycler"_s, u"1"_s},
        // Both boxes checked: empty folders are kept, so none are removed.
        {u"EmptyDirs"_s, u"0"_s},
        {u"EmptyRoot"_s, u"0"_s},
        {u"BakDirs"_s, u"0"_s},
        {u"BakFiles"_s, u"1"_s},
        {u"BakPrefix"_s, u"alt~"_s},
        {u"BakSuffix"_s, u"_%bdate%_x"_s},
        {u"SyncDirs"_s, u"1"_s},
        {u"SyncFiles"_s, u"0"_s},
        {u"SyncPrefix"_s, u"sy~"_s},
        {u"SyncSuffix"_s, u"$s"_s},
        {u"SecOptions"_s, u"73746"_s},
        {u"Regular"_s, u"1"_s},
        {u"FilterMode"_s, u"2"_s},
        {u"Filter"_s, u"^tmp.*"_s},
        {u"LogFile"_s, u"134"_s},
        {u"LogName"_s, u"cleanup-%date%.log"_s},
        {u"FtpBackup"_s, u"1"_s},
        {u"SendMail"_s, u"2"_s},
    };
    for (const auto& [key, value] : keys)
        EXPECT_EQ(c[key].toString(), value) << Str(key);
    EXPECT_EQ(values[u"Ftp"_s][u"Host"_s].toString(), u"127.0.0.1"_s);
    EXPECT_EQ(values[u"Mail"_s][u"Recipients"_s].toString(), u"a@example.invalid"_s);
    EXPECT_EQ(values[u"User"_s][u"Username"_s].toString(), u"backup"_s);
    // The password has to be present, since an empty value would also pass the search for clear
    // text below. Whether it can be deciphered again is checked by the round trip.
    EXPECT_FALSE(values[u"User"_s][u"Password"_s].toString().isEmpty());

    // The search covers the whole decoded text and not just the password keys, so a secret that
    // slipped into another key or section would be found as well.
    const QString text = py[u"text"_s].toString();
    for (const QString& secret : {u"Account-Secret-2"_s, u"Ftp-Secret-3"_s, u"Mail-Secret-4"_s})
        EXPECT_FALSE(text.contains(secret)) << Str(secret);

    // A new file: the connection and report sections follow the task's own.
    const QString fresh = Path(u"fresh.cuj"_s);
    // Section order is checked on a file that did not exist before, because in the rewritten one
    // the sections that were already there influence the positions.
    ASSERT_TRUE(WriteCleanupTaskFile(fresh, FullOptions(), error)) << Str(error);
    EXPECT_EQ(FileMode(fresh), 0600u);
    const QStringList order = Strings(PythonReads(fresh)[u"sections"_s]);
    EXPECT_EQ(order.value(0), u"Unicode"_s);
    EXPECT_EQ(order.value(1), u"Cleanup"_s);
    EXPECT_LT(order.indexOf(u"Ftp"_s), order.indexOf(u"Mail"_s));
    EXPECT_LT(order.indexOf(u"Mail"_s), order.indexOf(u"User"_s));
}

// Everything written reads back, passwords deciphered, the selections of both kinds of
// security copies as they were, each date separator following from its suffix.
TEST_F(CleanupSettingsTest, TaskFileRoundTrip)
{
    const QString file = Path(u"round.cuj"_s);
    const TCleanupOptions written = FullOptions();
    QString error;
    ASSERT_TRUE(WriteCleanupTaskFile(file, written, error)) << Str(error);

    TCleanupOptions o;
    // The folder of the task stands second in the list beforehand. Reading has to move it to the
    // front without entering it twice, so two entries remain and not three.
    o.DirHistory = {u"/older"_s, written.Dir};
    QString filterError, readError;
    // The date passed in stands for today. It replaces a stored date that is unreadable or too far
    // ahead; the date written here lies before it and is kept.
    ASSERT_TRUE(ReadCleanupTaskFile(file, o, DayOf(2024, 3, 31), filterError, readError))
        << Str(readError);
    EXPECT_TRUE(filterError.isEmpty()) << Str(filterError);
    EXPECT_EQ(o.Dir, written.Dir);
    EXPECT_EQ(o.DirHistory, (QStringList {written.Dir, u"/older"_s}));
    EXPECT_TRUE(o.CuFtp);
    EXPECT_EQ(o.FtpPar.Host, written.FtpPar.Host);
    EXPECT_EQ(o.FtpPar.Username, written.FtpPar.Username);
    EXPECT_EQ(o.FtpPar.Password, written.FtpPar.Password);
    EXPECT_EQ(o.FtpPar.Directory, written.FtpPar.Directory);
    EXPECT_EQ(o.UserAccount, written.UserAccount);
    EXPECT_EQ(o.UserPwd, written.UserPwd);
    EXPECT_EQ(o.Subject, coBakFiles);
    EXPECT_EQ(o.AgeMode, 5);
    EXPECT_EQ(o.TimeCount, 12);
    EXPECT_EQ(o.Date, written.Date);
    EXPECT_TRUE(o.FilterRegular);
    EXPECT_EQ(o.FilterMode, fmExclude);
    EXPECT_EQ(o.Filter, written.Filter);
    EXPECT_EQ(o.Types, ctExclude);
    EXPECT_EQ(o.TypeList, written.TypeList);
    EXPECT_FALSE(o.Unpack);
    EXPECT_FALSE(o.HasCrypt);
    EXPECT_EQ(o.Sync, csSelect);
    EXPECT_EQ(o.SyncDir, written.SyncDir);
    // This history was empty before the read, so the comparison folder of the task is its sole
    // entry.
    EXPECT_EQ(o.SyncDirHistory, QStringList {written.SyncDir});
    EXPECT_EQ(o.DriveIdent, written.DriveIdent);
    EXPECT_TRUE(o.DelVol);
    EXPECT_EQ(Bytes(o.VolSize), 2147483648);
    EXPECT_TRUE(o.Recycle);
    EXPECT_TRUE(o.EmptyDirs);
    EXPECT_TRUE(o.EmptyRoot);
    EXPECT_EQ(o.BakSec.DirPrefix, u"alt~"_s);
    EXPECT_EQ(o.BakSec.FileSuffix, u"_%bdate%_x"_s);
    EXPECT_FALSE(o.BakSec.Selection.Contains(ssDirs));
    EXPECT_TRUE(o.BakSec.Selection.Contains(ssFiles));
    // The separator is the character that follows %bdate% in the suffix: in "_%bdate%_x" that is
    // the second underscore. It is not stored in the file but worked out again on reading. The
    // suffix "$s" of the synchronisation copies has no placeholder and so gives a null character
    // below.
    EXPECT_EQ(o.BakSec.BDateSeparator, u'_');
    EXPECT_EQ(o.SyncSec.DirPrefix, u"sy~"_s);
    EXPECT_EQ(o.SyncSec.FileSuffix, u"$s"_s);
    EXPECT_TRUE(o.SyncSec.Selection.Contains(ssDirs));
    EXPECT_FALSE(o.SyncSec.Selection.Contains(ssFiles));
    EXPECT_TRUE(o.SyncSec.BDateSeparator.isNull());
    EXPECT_TRUE(o.SecAge);
    EXPECT_EQ(o.SecCount, 18);
    EXPECT_EQ(o.SecUnit, suYears);
    EXPECT_EQ(o.ProtMode, 0x86);
    EXPECT_EQ(o.TaskLogName, written.TaskLogName);
    EXPECT_EQ(o.MailMode, mmError);
    EXPECT_EQ(o.MailData.SMTP, written.MailData.SMTP);
    EXPECT_EQ(o.MailData.Password, written.MailData.Password);

    // Read back and written again, the task gives the same keys.
    const QString again = Path(u"again.cuj"_s);
    ASSERT_TRUE(WriteCleanupTaskFile(again, o, error)) << Str(error);
    // JSON objects compare by key and value without regard to order. What matters here is that a
    // task that is loaded and saved does not drift, for example by turning the empty-folder boxes
    // round once more or by rounding the size.
    EXPECT_EQ(PythonReads(again)[u"values"_s][u"Cleanup"_s],
              PythonReads(file)[u"values"_s][u"Cleanup"_s]);

    // A count of 0 is never written: it would give "Mode" its older meaning.
    TCleanupOptions zero = written;
    zero.AgeMode = 3;
    zero.TimeCount = 0;
    ASSERT_TRUE(WriteCleanupTaskFile(file, zero, error)) << Str(error);
    ASSERT_TRUE(ReadCleanupTaskFile(file, o, DayOf(2024, 3, 31), filterError, readError));
    // If the 0 had been stored, mode 3 would have been read as the fixed age of six months and the
    // count would be 6. A result of 1 shows that the writer raised the count before saving it.
    EXPECT_EQ(o.AgeMode, 3);
    EXPECT_EQ(o.TimeCount, 1);
}

// Files as older versions and other programs wrote them, each read over the same options.
TEST_F(CleanupSettingsTest, WrittenByOthers)
{
    // The fixed day makes the date cases independent of the clock. The latest day accepted is one
    // year later, 2025-03-31; the next day, 2025-04-01, is replaced by this date.
    const TDateTime today = DayOf(2024, 3, 31);
    using TCheck = std::function<void(const TCleanupOptions&, const QString& filterError)>;
    // Builds the check for one expected age. The returned function captures mode and count by
    // value because it runs much later, in the loop at the end of the test, when the arguments of
    // this call are gone.
    const auto age = [](int mode, int count) -> TCheck {
        return [mode, count](const TCleanupOptions& o, const QString&) {
            EXPECT_EQ(o.AgeMode, mode);
            EXPECT_EQ(o.TimeCount, count);
        };
    };
    // The size is compared in bytes after parsing the text that the reader put into the options.
    // An odd size such as 123456789 passes only if that text stands for the exact number.
    const auto space = [](qint64 bytes) -> TCheck {
        return [bytes](const TCleanupOptions& o, const QString&) {
            EXPECT_EQ(Bytes(o.VolSize), bytes) << Str(o.VolSize);
        };
    };
    const auto date = [](TDateTime day) -> TCheck {
        return [day](const TCleanupOptions& o, const QString&) { EXPECT_EQ(o.Date, day); };
    };
    struct TCase
    {
        const char* name;
        QString text;
        TCheck check;
    };
    // Modes 1 to 4 with a count mean days, weeks, months and years. Without a count, or with a
    // count of 0, they are translated: mode 1 becomes one week (2, 1), mode 2 four weeks (2, 4),
    // mode 3 six months (3, 6) and mode 4 one year (4, 1). With a count the mode is taken as it
    // stands, a mode out of range becomes 0 and the count is cut to 999.
    const TCase cases[] = {
        // Without a count "Mode" chose one of a few fixed ages.
        {"old one week", u"[Cleanup]\nMode=1\n"_s, age(2, 1)},
        {"old four weeks", u"[Cleanup]\nMode=2\n"_s, age(2, 4)},
        {"old six months", u"[Cleanup]\nMode=3\n"_s, age(3, 6)},
        {"old one year", u"[Cleanup]\nMode=4\n"_s, age(4, 1)},
        {"old before a date", u"[Cleanup]\nMode=5\n"_s, age(5, 1)},
        {"old all", u"[Cleanup]\nMode=0\n"_s, age(0, 1)},
        {"old with a count of 0", u"[Cleanup]\nMode=3\nTimeCount=0\n"_s, age(3, 6)},
        {"no age at all", u"[Cleanup]\nDirectory=/b\n"_s, age(2, 4)},
        {"two days", u"[Cleanup]\nMode=1\nTimeCount=2\n"_s, age(1, 2)},
        {"an age mode out of range", u"[Cleanup]\nMode=9\nTimeCount=3\n"_s, age(0, 3)},
        {"a count above 999", u"[Cleanup]\nMode=3\nTimeCount=5000\n"_s, age(3, 999)},
        {"empty folders removed", u"[Cleanup]\nEmptyDirs=1\nEmptyRoot=1\n"_s,
         [](const TCleanupOptions& o, const QString&) {
             // The stored 1 means that empty folders are removed, so the box that keeps them is
             // cleared. The next case is the reverse.
             EXPECT_FALSE(o.EmptyDirs);
             EXPECT_FALSE(o.EmptyRoot);
         }},
        {"empty folders kept", u"[Cleanup]\nEmptyDirs=0\nEmptyRoot=0\n"_s,
         [](const TCleanupOptions& o, const QString&) {
             EXPECT_TRUE(o.EmptyDirs);
             EXPECT_TRUE(o.EmptyRoot);
         }},
        {"security copies older than 18 years", u"[Cleanup]\nSecOptions=73746\n"_s,
         [](const TCleanupOptions& o, const QString&) {
             // 73746 is 0x12012: the bit 0x10000 switches the age on, the digit 2 above the low
             // twelve bits is the unit years, and the low part 0x012 is 18.
             EXPECT_TRUE(o.SecAge);
             EXPECT_EQ(o.SecCount, 18);
             EXPECT_EQ(o.SecUnit, suYears);
         }},
        {"a security-copy unit that does not exist", u"[Cleanup]\nSecOptions=20483\n"_s,
         [](const TCleanupOptions& o, const QString&) {
             // 20483 is 0x5003: no 0x10000 bit, unit 5 and count 3. There is no such unit, so
             // weeks are taken, while the count next to it is still used.
             EXPECT_FALSE(o.SecAge);
             EXPECT_EQ(o.SecCount, 3);
             EXPECT_EQ(o.SecUnit, suWeeks);
         }},
        {"a security-copy count of 0", u"[Cleanup]\nSecOptions=65536\n"_s,
         [](const TCleanupOptions& o, const QString&) {
             // 65536 is 0x10000, the age switch with unit 0 and count 0. The unit is valid and
             // means weeks; the count is raised to 1.
             EXPECT_TRUE(o.SecAge);
             EXPECT_EQ(o.SecCount, 1);
             EXPECT_EQ(o.SecUnit, suWeeks);
         }},
        {"a hexadecimal size", u"[Cleanup]\nSpaceSize=0x40000000\n"_s, space(1073741824)},
        {"an odd size", u"[Cleanup]\nSpaceSize=123456789\n"_s, space(123456789)},
        {"a size beyond 4 GiB", u"[Cleanup]\nSpaceSize=5000000000\n"_s, space(5000000000)},
        {"a negative size", u"[Cleanup]\nSpaceSize=-1\n"_s, space(104857600)},
        {"a size that is none", u"[Cleanup]\nSpaceSize=lots\n"_s, space(104857600)},
        {"objects and synchronisation out of range", u"[Cleanup]\nSubject=3\nSync=5\n"_s,
         [](const TCleanupOptions& o, const QString&) {
             // A choice that does not exist falls back to its first, harmless meaning instead of
             // making the read fail: plain files, and no comparison with a source.
             EXPECT_EQ(o.Subject, coFiles);
             EXPECT_EQ(o.Sync, csNoSync);
         }},
        {"types without a list", u"[Cleanup]\nTypes=1\n"_s,
         [](const TCleanupOptions& o, const QString&) { EXPECT_EQ(o.Types, ctInclude); }},
        {"types out of range", u"[Cleanup]\nTypes=7\nTypeList=tmp\n"_s,
         [](const TCleanupOptions& o, const QString&) {
             // Just the invalid choice is replaced; the type list itself stays available. In the
             // case before, a valid choice is kept although its list is missing, which differs
             // from how the program settings are read.
             EXPECT_EQ(o.Types, ctAll);
             EXPECT_EQ(o.TypeList, u"tmp"_s);
         }},
        {"security copies of the backup as files only",
         u"[Cleanup]\nBakDirs=0\nBakFiles=1\nBakSuffix=_%bdate%_old\nSyncSuffix=%bdate%\n"_s,
         [](const TCleanupOptions& o, const QString&) {
             // The two selection keys are read one by one. For the synchronisation copies neither
             // is given, so their selection stays empty.
             EXPECT_FALSE(o.BakSec.Selection.Contains(ssDirs));
             EXPECT_TRUE(o.BakSec.Selection.Contains(ssFiles));
             EXPECT_EQ(o.BakSec.BDateSeparator, u'_');
             // Nothing follows the date: no separator to look for.
             EXPECT_TRUE(o.SyncSec.BDateSeparator.isNull());
             EXPECT_EQ(o.SyncSec.Selection, TSecSelections {});
         }},
        {"a regular expression the filter refuses",
         u"[Cleanup]\nRegular=1\nFilterMode=1\nFilter=(unclosed\n"_s,
         [](const TCleanupOptions& o, const QString& filterError) {
             // A refused expression is reported through its own text and does not fail the read,
             // as the loop requires success for this case too. The switch and the filter mode stay
             // as stored, and "." takes the place of the expression, as "*" would not be a valid
             // one.
             EXPECT_FALSE(filterError.isEmpty());
             EXPECT_TRUE(o.FilterRegular);
             EXPECT_EQ(o.FilterMode, fmInclude);
             EXPECT_EQ(o.Filter, u"."_s);
         }},
        {"a date that is none", u"[Cleanup]\nDate=31.02.x\n"_s, date(today)},
        {"the latest day allowed", u"[Cleanup]\nDate=2025-03-31\n"_s, date(DayOf(2025, 3, 31))},
        {"a day after the latest allowed", u"[Cleanup]\nDate=2025-04-01\n"_s, date(today)},
        {"mail without recipients", u"[Cleanup]\nSendMail=1\n[Mail]\nSMTP=127.0.0.1\n"_s,
         [](const TCleanupOptions& o, const QString&) { EXPECT_EQ(o.MailMode, mmNone); }},
        {"mail with server and recipients",
         u"[Cleanup]\nSendMail=1\n[Mail]\nSMTP=127.0.0.1\nRecipients=a@example.invalid\n"_s,
         [](const TCleanupOptions& o, const QString&) { EXPECT_EQ(o.MailMode, mmAlways); }},
        {"an account password without an account",
         u"[Cleanup]\nDirectory=/b\n[User]\nUsername=\nPassword="_s
             + EncryptStoredPassword(u"orphan"_s) + u"\n"_s,
         [](const TCleanupOptions& o, const QString&) {
             // The stored password can be deciphered, so it is the empty account name alone that
             // makes the reader drop it, together with the account left over in the options.
             EXPECT_TRUE(o.UserAccount.isEmpty());
             EXPECT_TRUE(o.UserPwd.isEmpty());
         }},
        {"no keys at all", u"[Cleanup]\nDirectory=/b\n"_s,
         [](const TCleanupOptions& o, const QString& filterError) {
             EXPECT_TRUE(filterError.isEmpty());
             EXPECT_EQ(o.Dir, u"/b"_s);
             // The folder of the file goes to the front and the recent one moves behind it, so
             // loading a task does not lose the history.
             EXPECT_EQ(o.DirHistory, (QStringList {u"/b"_s, u"/recent"_s}));
             // No "SyncDir": the comparison folder stays.
             EXPECT_EQ(o.SyncDir, u"/current-sync"_s);
             // The options hold true and a host name before the read. A missing key has to reset
             // them; otherwise settings of the task loaded before would leak into this one.
             EXPECT_FALSE(o.CuFtp);
             EXPECT_EQ(o.Subject, coFiles);
             EXPECT_EQ(o.Sync, csNoSync);
             EXPECT_EQ(o.Types, ctAll);
             EXPECT_TRUE(o.TypeList.isEmpty());
             EXPECT_TRUE(o.Unpack);
             EXPECT_TRUE(o.HasCrypt);
             EXPECT_FALSE(o.DelVol);
             // The default is 100 MiB: 100 * 1024 * 1024 = 104857600 bytes.
             EXPECT_EQ(Bytes(o.VolSize), 104857600);
             EXPECT_FALSE(o.Recycle);
             EXPECT_FALSE(o.EmptyDirs);
             EXPECT_FALSE(o.EmptyRoot);
             EXPECT_FALSE(o.SecAge);
             // Without "SecOptions" the age is off but has a starting point of six months, which
             // differs from the weeks used for an invalid unit.
             EXPECT_EQ(o.SecCount, 6);
             EXPECT_EQ(o.SecUnit, suMonths);
             EXPECT_EQ(o.BakSec.DirPrefix, u"bak~"_s);
             EXPECT_EQ(o.BakSec.FileSuffix, u"$bak"_s);
             EXPECT_EQ(o.SyncSec.DirPrefix, u"sync~"_s);
             EXPECT_EQ(o.SyncSec.FileSuffix, u"$sync"_s);
             EXPECT_EQ(o.BakSec.Selection, TSecSelections {});
             EXPECT_FALSE(o.FilterRegular);
             EXPECT_EQ(o.FilterMode, fmOff);
             EXPECT_EQ(o.Filter, u"*"_s);
             // The current log mode (its low three bits) and drive identifier stay.
             EXPECT_EQ(o.ProtMode, 0x05);
             EXPECT_TRUE(o.TaskLogName.isEmpty());
             EXPECT_EQ(o.DriveIdent, u"Now-?"_s);
             EXPECT_EQ(o.MailMode, mmNone);
             EXPECT_TRUE(o.UserAccount.isEmpty());
             EXPECT_TRUE(o.UserPwd.isEmpty());
             // Not the FTP settings of before.
             EXPECT_TRUE(o.FtpPar.Host.isEmpty());
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Path(u"legacy.cuj"_s);
        WritePython(file, c.text);
        // Every case starts from the same options, filled with values that differ from the
        // defaults. That separates what the reader resets, such as the account, the mail mode and
        // the security-copy age, from what it leaves alone when a key is missing, such as the
        // comparison folder and the drive identifier. Without these values both would look the
        // same.
        TCleanupOptions o;
        o.DirHistory = {u"/recent"_s};
        o.SyncDir = u"/current-sync"_s;
        o.CuFtp = true;
        o.FtpPar.Host = u"left.over"_s;
        o.ProtMode = 0x85;
        o.DriveIdent = u"Now-?"_s;
        o.UserAccount = u"someone"_s;
        o.UserPwd = u"left over"_s;
        o.MailMode = mmAlways;
        o.SecAge = true;
        o.EmptyRoot = true;
        QString filterError, readError;
        ASSERT_TRUE(ReadCleanupTaskFile(file, o, today, filterError, readError)) << Str(readError);
        c.check(o, filterError);
    }
}

// The space to free as written: the number the size text stands for, and 104857600 for a text
// the size parser refuses; the text shown for a number reads back as that number in either kind
// of units.
TEST_F(CleanupSettingsTest, SpaceToFree)
{
    // A refused text and an empty one differ: the first gives the default, the second 0. The
    // stored number for "100MiB" equals the default but is a real result, 100 * 1048576. Units
    // with an "i" count in steps of 1024, the others in steps of 1000, so "1.5 GB" is 1500000000,
    // and a plain number is taken as bytes.
    const struct
    {
        QString text;
        QString stored;
    } cases[] = {
        {u"abc"_s, u"104857600"_s},     {u"12 XB"_s, u"104857600"_s},
        {u"-5 MB"_s, u"104857600"_s},   {u"2 GiB"_s, u"2147483648"_s},
        {u"1.5 GB"_s, u"1500000000"_s}, {u"100MiB"_s, u"104857600"_s},
        {u"4096"_s, u"4096"_s},         {QString(), u"0"_s},
    };
    const QString file = Path(u"space.cuj"_s);
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.text));
        TCleanupOptions o;
        o.VolSize = c.text;
        QString error;
        ASSERT_TRUE(WriteCleanupTaskFile(file, o, error)) << Str(error);
        EXPECT_EQ(PythonReads(file)[u"values"_s][u"Cleanup"_s][u"SpaceSize"_s].toString(),
                  c.stored);
    }

    // The setting decides which units the text is shown in. The sizes include ones that fit no
    // unit evenly, such as 1023 and 123456789, and large ones up to 5 * 2^40, so a text that is
    // rounded for display would not come back as the same number.
    for (const bool decimal : {false, true}) {
        ProgramSettings.LogSettings.DecimalSizes = decimal;
        for (const qint64 bytes :
             {qint64(0), qint64(1023), qint64(104857600), qint64(1073741824), qint64(1500000000),
              qint64(123456789), qint64(5) << 40, qint64(999999999999)}) {
            SCOPED_TRACE(bytes);
            const QString text = CleanupSpaceText(bytes);
            EXPECT_EQ(Bytes(text), bytes) << Str(text);
        }
    }
    // The expected text below needs binary units, while the loop has left the setting on decimal
    // ones.
    ProgramSettings.LogSettings.DecimalSizes = false;
    EXPECT_EQ(CleanupSpaceText(104857600), u"100 MiB"_s);
    EXPECT_EQ(CleanupSpaceOrDefault(u"nonsense"_s), 104857600);
    qint64 bytes = 1;
    // The parser itself reports a bad text as false; the default comes from CleanupSpaceOrDefault
    // one line earlier. Callers that need to tell a typing error from a size of 100 MiB have to
    // use the parser.
    EXPECT_FALSE(ParseCleanupSpace(u"nonsense"_s, bytes));
}

// A file that is not there reads as an empty one; one that cannot be read leaves the options
// alone and says so; a save that cannot be made answers false and leaves the file as it was;
// a backup task that cannot be read gives the defaults and says why.
TEST_F(CleanupSettingsTest, FilesThatCannotBeReadOrWritten)
{
    // Permission bits do not stop root, so the locked file and folder below would be read and
    // written all the same and the checks would fail. If the helper answers true, nothing is left
    // to do in this process.
    if (test::RanAsNobody())
        return;
    TCleanupOptions o;
    o.CuFtp = true;
    o.UserAccount = u"gone"_s;
    QString filterError, readError;
    ASSERT_TRUE(
        ReadCleanupTaskFile(Path(u"none.cuj"_s), o, DayOf(2024, 3, 31), filterError, readError));
    // The missing file counts as a success with defaults, so values from an earlier task are
    // cleared just as with a file that lacks the keys.
    EXPECT_FALSE(o.CuFtp);
    EXPECT_TRUE(o.UserAccount.isEmpty());

    const QString locked = Path(u"locked.cuj"_s);
    WritePython(locked, u"[Cleanup]\nDirectory=/other\nMode=4\nTimeCount=9\n"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    // The options are filled again because the read above has reset them. The locked file holds
    // another folder, mode 4 and count 9, so a reader that got hold of any of it would show in the
    // checks that follow.
    o = FullOptions();
    EXPECT_FALSE(ReadCleanupTaskFile(locked, o, DayOf(2024, 3, 31), filterError, readError));
    EXPECT_TRUE(readError.contains(locked)) << Str(readError);
    EXPECT_EQ(o.Dir, FullOptions().Dir);
    EXPECT_EQ(o.AgeMode, 5);
    EXPECT_TRUE(o.CuFtp);
    EXPECT_EQ(o.UserPwd, FullOptions().UserPwd);

    const QString folder = Path(u"ro"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + u"/job.cuj"_s;
    QString error;
    ASSERT_TRUE(WriteCleanupTaskFile(file, FullOptions(), error)) << Str(error);
    const QByteArray before = FileBytes(file);
    // An empty result would also come from a file that cannot be opened, and the comparisons
    // further down would then prove nothing.
    ASSERT_FALSE(before.isEmpty());
    TCleanupOptions changed = FullOptions();
    changed.Dir = u"/changed"_s;
    // The folder is locked but the file in it stays writable for its owner. Writing straight into
    // the file would still work, so the expected refusal depends on the save needing a new entry
    // in the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    // The result is kept and checked after the permissions are back. The folder has to be writable
    // again for the next save, so that its refusal comes from the line break in the value, and for
    // the temporary folder to be removed.
    const bool saved = WriteCleanupTaskFile(file, changed, error);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(error.contains(file)) << Str(error);
    EXPECT_EQ(FileBytes(file), before);
    // A value that would break the file's lines is refused as well.
    changed.SyncDir = u"/a\n[Evil]\nx=1"_s;
    EXPECT_FALSE(WriteCleanupTaskFile(file, changed, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(FileBytes(file), before);

    const QString buj = Path(u"locked.buj"_s);
    WritePython(buj, u"[Global]\nDestination=/bak\nDriveId=Disk-\n"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(buj).constData(), 0), 0);
    const TCleanupTakeOver t = ReadCleanupTakeOver(buj);
    // Unreadable and missing both give Found as false and the same defaults; the error text is
    // what tells them apart. Neither "/bak" nor "Disk-" from the file may show up in the result.
    EXPECT_FALSE(t.Found);
    EXPECT_TRUE(t.Error.contains(buj)) << Str(t.Error);
    EXPECT_EQ(t.Dir, GetDocumentsDir());
    EXPECT_EQ(t.DriveIdent, u"Drive-?"_s);
}

// --- the program settings

// Histories of at most 50 entries rewritten whole, "Cleanup" emptied and rewritten in its
// order, other sections kept; read back without the drive identifier, which only others read.
TEST_F(CleanupSettingsTest, SettingsFileRoundTrip)
{
    const QString file = Path(u"Qarvon.ini"_s);
    // "History70" lies beyond the 50 entries that are written, so overwriting the numbers 0 to 49
    // one by one would leave it in place. It goes only if the section is emptied first.
    WritePython(file,
                u"[Cleanup]\nUnknown=1\n[CSource]\nHistory70=/stale\n"
                "[Backup]\nLastDir=/keep\n"_s);
    TCleanupOptions o = FullOptions();
    // With 60 folders the limit is exceeded by ten. The first entries are kept, so "History49" is
    // the last key and "/bu/50" to "/bu/59" are dropped.
    for (int i = 0; i < 60; ++i)
        o.DirHistory << u"/bu/%1"_s.arg(i);
    o.SyncDirHistory = {u"/s/Case"_s, u"/s/case"_s};
    {
        const auto ini = TUnicodeIniFile::CreateForWrite(file, false);
        WriteCleanupSettings(*ini, o);
        // The file is closed at the end of this block, before Python opens it.
        ini->Close();
    }
    const QJsonObject py = PythonReads(file);
    EXPECT_TRUE(py[u"bom"_s].toBool());
    const QJsonObject keys = py[u"keys"_s].toObject();
    const QStringList sources = Strings(keys[u"CSource"_s]);
    ASSERT_EQ(sources.size(), 50);
    EXPECT_EQ(sources.first(), u"History0"_s);
    EXPECT_EQ(sources.last(), u"History49"_s);
    EXPECT_EQ(Strings(keys[u"CSyncDir"_s]), (QStringList {u"History0"_s, u"History1"_s}));
    const QJsonObject values = py[u"values"_s].toObject();
    EXPECT_EQ(values[u"CSource"_s][u"History0"_s].toString(), u"/bu/0"_s);
    EXPECT_EQ(values[u"Backup"_s][u"LastDir"_s].toString(), u"/keep"_s);
    const QStringList cleanup = Strings(keys[u"Cleanup"_s]);
    // The program settings hold fewer keys than a task file. Folders are kept in the history
    // sections instead, and the size to free, the log, the mail and the server settings are
    // missing here.
    EXPECT_EQ(cleanup,
              (QStringList {u"Subject"_s,    u"Mode"_s,        u"TimeCount"_s,  u"Date"_s,
                            u"Types"_s,      u"UseRecycler"_s, u"EmptyDirs"_s,  u"Compressed"_s,
                            u"IgnoreEnc"_s,  u"TypeList"_s,    u"BakDirs"_s,    u"BakFiles"_s,
                            u"BakPrefix"_s,  u"BakSuffix"_s,   u"SyncDirs"_s,   u"SyncFiles"_s,
                            u"SyncPrefix"_s, u"SyncSuffix"_s,  u"SecOptions"_s, u"Regular"_s,
                            u"FilterMode"_s, u"Filter"_s,      u"DriveId"_s}));
    const QJsonObject c = values[u"Cleanup"_s].toObject();
    EXPECT_EQ(c[u"EmptyDirs"_s].toString(), u"0"_s);
    EXPECT_EQ(c[u"SecOptions"_s].toString(), u"73746"_s);
    EXPECT_EQ(c[u"DriveId"_s].toString(), u"Laufwerk-?"_s);

    TCleanupOptions r;
    r.DriveIdent = u"Now-?"_s;
    ReadCleanupSettings(*TUnicodeIniFile::CreateForRead(file), r, DayOf(2024, 3, 31));
    EXPECT_EQ(r.DirHistory.size(), 50);
    EXPECT_EQ(r.DirHistory.first(), u"/bu/0"_s);
    // There is no key for the folder itself: the first history entry becomes the current folder.
    // The Dir of the written options, which was not in the history, is therefore not what comes
    // back.
    EXPECT_EQ(r.Dir, u"/bu/0"_s);
    // Two folders whose names differ in case are two folders.
    EXPECT_EQ(r.SyncDirHistory, (QStringList {u"/s/Case"_s, u"/s/case"_s}));
    EXPECT_EQ(r.SyncDir, u"/s/Case"_s);
    EXPECT_EQ(r.Subject, coBakFiles);
    EXPECT_EQ(r.AgeMode, 5);
    EXPECT_EQ(r.TimeCount, 12);
    EXPECT_EQ(r.Date, o.Date);
    EXPECT_EQ(r.Types, ctExclude);
    EXPECT_EQ(r.TypeList, o.TypeList);
    EXPECT_TRUE(r.Recycle);
    EXPECT_TRUE(r.EmptyDirs);
    EXPECT_FALSE(r.Unpack);
    EXPECT_FALSE(r.HasCrypt);
    EXPECT_EQ(r.BakSec.DirPrefix, u"alt~"_s);
    EXPECT_TRUE(r.BakSec.Selection.Contains(ssFiles));
    EXPECT_EQ(r.BakSec.BDateSeparator, u'_');
    EXPECT_TRUE(r.SyncSec.Selection.Contains(ssDirs));
    EXPECT_TRUE(r.SecAge);
    EXPECT_EQ(r.SecCount, 18);
    EXPECT_EQ(r.SecUnit, suYears);
    EXPECT_TRUE(r.FilterRegular);
    EXPECT_EQ(r.FilterMode, fmExclude);
    EXPECT_EQ(r.Filter, o.Filter);
    // The key was written, as checked above, with "Laufwerk-?", yet the reader leaves the value
    // that the options already had.
    EXPECT_EQ(r.DriveIdent, u"Now-?"_s);

    // A history entry with a line break is refused before anything changed: saving the object
    // then keeps the earlier histories and keys.
    TCleanupOptions bad = o;
    // The first history is valid and the second is not. A writer that checked each section just
    // before writing it would already have replaced the folder history by this single entry when
    // it reached the bad one.
    bad.DirHistory = {u"/only"_s};
    bad.SyncDirHistory = {u"/s/x\n[Evil]"_s};
    {
        const auto ini = TUnicodeIniFile::CreateForWrite(file, false);
        EXPECT_THROW(WriteCleanupSettings(*ini, bad), EWriteError);
        // Closing saves what the object holds after the exception. The 50 sources counted below,
        // and not one, show that nothing in it had been changed.
        ini->Close();
    }
    const QJsonObject after = PythonReads(file)[u"keys"_s].toObject();
    EXPECT_EQ(Strings(after[u"CSource"_s]).size(), 50);
    EXPECT_EQ(Strings(after[u"Cleanup"_s]), cleanup);
}

// Settings as other programs left them: a type choice without types is all types, and "Mode"
// keeps its meaning without a count; without histories the fields keep their texts.
TEST_F(CleanupSettingsTest, SettingsWrittenByOthers)
{
    const QString file = Path(u"other.ini"_s);
    WritePython(file,
                u"[Cleanup]\nTypes=1\nMode=3\nEmptyDirs=0\nDate=x\nSubject=4\n"
                "SecOptions=8204\n"_s);
    TCleanupOptions o;
    o.Dir = u"/kept"_s;
    ReadCleanupSettings(*TUnicodeIniFile::CreateForRead(file), o, DayOf(2024, 3, 31));
    // Here the choice falls back to all types because no list comes with it; a task file with the
    // same key keeps ctInclude.
    EXPECT_EQ(o.Types, ctAll);
    // In a task file the same "Mode=3" without a count would mean six months. In the program
    // settings it stays mode 3, and the missing count becomes 1.
    EXPECT_EQ(o.AgeMode, 3);
    EXPECT_EQ(o.TimeCount, 1);
    EXPECT_TRUE(o.EmptyDirs);
    EXPECT_EQ(o.Date, DayOf(2024, 3, 31));
    EXPECT_EQ(o.Subject, coFiles);
    // 8204 is 0x200C: unit 2 is years and the low part is 12. The bit 0x10000 is not set, so unit
    // and count are kept while the age is off.
    EXPECT_EQ(o.SecUnit, suYears);
    EXPECT_EQ(o.SecCount, 12);
    EXPECT_FALSE(o.SecAge);
    EXPECT_EQ(o.Dir, u"/kept"_s);
    EXPECT_TRUE(o.DirHistory.isEmpty());

    WritePython(file, u"[Cleanup]\nTypes=2\nTypeList=tmp,log\n"_s);
    ReadCleanupSettings(*TUnicodeIniFile::CreateForRead(file), o, DayOf(2024, 3, 31));
    EXPECT_EQ(o.Types, ctExclude);
    // The same options are read a second time, now without "Mode". The 3 from the first read does
    // not stay: the missing key gives the default mode 2.
    EXPECT_EQ(o.AgeMode, 2);
}

// --- the snapshot

// The options shown before a task is loaded come back whole, while the task's location,
// account, mail settings and log name stay; the root folders are no longer kept and no mail is
// sent.
TEST_F(CleanupSettingsTest, OptionsSetAsideWhileATaskIsShown)
{
    TCleanupOptions o;
    o.AgeMode = 6;
    o.TimeCount = 9;
    o.Date = DayOf(2021, 5, 1);
    o.Types = ctInclude;
    o.TypeList = u"log"_s;
    o.DelVol = true;
    // The snapshot holds the size as a number and not as text, so this text cannot come back: it
    // becomes the default of 104857600 bytes when the options are saved.
    o.VolSize = u"not a size"_s;
    o.Sync = csOrigin;
    o.SyncDir = u"/mine"_s;
    o.Subject = coDirs;
    o.ProtMode = 2;
    o.Recycle = true;
    o.EmptyDirs = true;
    o.BakSec.DirPrefix = u"mine~"_s;
    o.BakSec.Selection.Include(ssDirs);
    o.SecAge = true;
    o.SecCount = 3;
    o.SecUnit = suWeeks;
    o.Filter = u"*.txt"_s;
    o.FilterMode = fmInclude;
    o.DriveIdent = u"Mine-?"_s;
    o.FtpPar.Host = u"mine.invalid"_s;
    const TDOptions mine = SaveCleanupOptions(o);
    EXPECT_EQ(mine.VolSize, 104857600);
    // The age takes the same packed form as "SecOptions" in the files: 0x10000 for the switch,
    // unit 0 for weeks and a count of 3.
    EXPECT_EQ(mine.SecMode, 0x10003);
    // The type choice is split into two flags in the snapshot; ctInclude sets the first one and
    // clears the second, and restoring has to turn them into one value again.
    EXPECT_TRUE(mine.Incl);
    EXPECT_FALSE(mine.Excl);

    const QString task = Path(u"task.cuj"_s);
    QString error, filterError, readError;
    ASSERT_TRUE(WriteCleanupTaskFile(task, FullOptions(), error)) << Str(error);
    ASSERT_TRUE(ReadCleanupTaskFile(task, o, DayOf(2024, 3, 31), filterError, readError));
    // These two make sure that the task has really replaced the options. Without that, the checks
    // after the restore would also pass if restoring did nothing.
    ASSERT_EQ(o.AgeMode, 5);
    ASSERT_TRUE(o.EmptyRoot);

    RestoreCleanupOptions(mine, o);
    EXPECT_EQ(o.AgeMode, 6);
    EXPECT_EQ(o.TimeCount, 9);
    EXPECT_EQ(o.Date, DayOf(2021, 5, 1));
    EXPECT_EQ(o.Types, ctInclude);
    EXPECT_EQ(o.TypeList, u"log"_s);
    EXPECT_TRUE(o.DelVol);
    EXPECT_EQ(Bytes(o.VolSize), 104857600);
    EXPECT_EQ(o.Sync, csOrigin);
    EXPECT_EQ(o.SyncDir, u"/mine"_s);
    EXPECT_EQ(o.Subject, coDirs);
    EXPECT_EQ(o.ProtMode, 2);
    // The test never set these two, so they had their start value true when the snapshot was
    // taken. The task turned them off, and the snapshot brings them back.
    EXPECT_TRUE(o.Unpack);
    EXPECT_TRUE(o.HasCrypt);
    EXPECT_TRUE(o.Recycle);
    EXPECT_TRUE(o.EmptyDirs);
    EXPECT_EQ(o.BakSec.DirPrefix, u"mine~"_s);
    EXPECT_TRUE(o.BakSec.Selection.Contains(ssDirs));
    EXPECT_FALSE(o.BakSec.Selection.Contains(ssFiles));
    EXPECT_TRUE(o.SecAge);
    EXPECT_EQ(o.SecCount, 3);
    EXPECT_EQ(o.SecUnit, suWeeks);
    EXPECT_FALSE(o.FilterRegular);
    EXPECT_EQ(o.FilterMode, fmInclude);
    EXPECT_EQ(o.Filter, u"*.txt"_s);
    EXPECT_EQ(o.DriveIdent, u"Mine-?"_s);
    // The server settings belong to the snapshot, but the switch that says whether the folder is
    // on a server does not: it is still the task's true a few lines below.
    EXPECT_EQ(o.FtpPar.Host, u"mine.invalid"_s);
    // The task had set this box and a report on errors. The snapshot carries neither, so both are
    // cleared and not restored to an earlier value.
    EXPECT_FALSE(o.EmptyRoot);
    EXPECT_EQ(o.MailMode, mmNone);
    // The task's own.
    EXPECT_EQ(o.Dir, FullOptions().Dir);
    EXPECT_TRUE(o.CuFtp);
    EXPECT_EQ(o.UserAccount, u"backup"_s);
    EXPECT_EQ(o.MailData.SMTP, u"127.0.0.1"_s);
    EXPECT_EQ(o.TaskLogName, FullOptions().TaskLogName);
}

// --- a new task for a backup task

class CleanupTakeOverTest : public CleanupSettingsTest
{
protected:
    // A backup task as the task writer saves it.
    QString WriteBackupTask(const std::function<void(TTaskData&)>& fill) const
    {
        // Sets up a backup task with values that differ from the program's defaults, writes it
        // with the real task writer and returns its path. A second call in the same test
        // overwrites the first file, so a result has to be read before the next task is written.
        TTaskData task;
        task.DriveId = u"Disk-"_s;
        task.BakSec.DirPrefix = u"alt~"_s;
        task.BakSec.FileSuffix = u"_%bdate%_x"_s;
        task.SyncSec.DirPrefix = u"sy~"_s;
        task.SyncSec.FileSuffix = u"$s"_s;
        task.UserAccount = u"backup"_s;
        task.UserPwd = u"Acct-Secret"_s;
        // A task file is written whole only with a source folder.
        auto source = std::make_unique<TExtensionList>(task.DefaultPeriod(), sdmNormal);
        source->VPath = source->SPath = Path(u"src/"_s);
        task.SourceDirs.push_back(std::move(source));
        // The caller's changes come last, so a test can replace or clear what was set above, such
        // as the account name.
        fill(task);
        const QString file = Path(u"backup.buj"_s);
        EXPECT_TRUE(task.WriteTaskFile(file));
        return file;
    }
};

// A local backup: its destination before the first component with a placeholder, the drive
// identifier with its '?', the security-copy names without selections and with their date
// separators, the account with its password, the default FTP settings.
TEST_F(CleanupTakeOverTest, LocalBackup)
{
    // The destination "/bak/%date%/more" is cut before "%date%", since that folder has a different
    // name for each backup. What remains is "/bak/" with its closing slash.
    const TCleanupTakeOver t = ReadCleanupTakeOver(WriteBackupTask([](TTaskData& task) {
        task.BuFtp = false;
        task.Destination = u"/bak/%date%/more"_s;
    }));
    EXPECT_TRUE(t.Found);
    EXPECT_TRUE(t.Error.isEmpty());
    EXPECT_FALSE(t.Ftp);
    EXPECT_EQ(t.Dir, u"/bak/"_s);
    // The task holds "Disk-" without a question mark, and one is added at the end. In the second
    // task below, "?-Drive" already has one, at the front, and is not changed.
    EXPECT_EQ(t.DriveIdent, u"Disk-?"_s);
    EXPECT_TRUE(t.BakSec.DirPrefix.startsWith(u"alt~"_s)) << Str(t.BakSec.DirPrefix);
    EXPECT_EQ(t.BakSec.FileSuffix, u"_%bdate%_x"_s);
    EXPECT_EQ(t.BakSec.BDateSeparator, u'_');
    EXPECT_TRUE(t.SyncSec.DirPrefix.startsWith(u"sy~"_s)) << Str(t.SyncSec.DirPrefix);
    EXPECT_EQ(t.SyncSec.FileSuffix, u"$s"_s);
    // The task has prefixes and suffixes but the choice of what to clean up is left to the user,
    // so both selections start empty.
    EXPECT_EQ(t.BakSec.Selection, TSecSelections {});
    EXPECT_EQ(t.SyncSec.Selection, TSecSelections {});
    EXPECT_EQ(t.UserAccount, u"backup"_s);
    EXPECT_EQ(t.UserPwd, u"Acct-Secret"_s);
    TFtpParams defaults;
    InitFtpParams(defaults);
    // With a local backup the server settings are not left blank: they equal what InitFtpParams
    // fills in.
    EXPECT_EQ(t.FtpPar, defaults);

    // A destination without placeholders is taken as it is; an identifier with its '?' too.
    const TCleanupTakeOver plain = ReadCleanupTakeOver(WriteBackupTask([](TTaskData& task) {
        task.Destination = u"/bak/daily"_s;
        task.DriveId = u"?-Drive"_s;
        // The helper has already set the password, so the file is written from a task with a
        // password and no user name.
        task.UserAccount.clear();
    }));
    EXPECT_EQ(plain.Dir, u"/bak/daily"_s);
    EXPECT_EQ(plain.DriveIdent, u"?-Drive"_s);
    // A password without a user name is not taken.
    EXPECT_TRUE(plain.UserAccount.isEmpty());
    EXPECT_TRUE(plain.UserPwd.isEmpty());
}

// An FTP backup: the server with its password, names as the server keeps them, the folder
// before its first placeholder; no local folder.
TEST_F(CleanupTakeOverTest, FtpBackup)
{
    const TCleanupTakeOver t = ReadCleanupTakeOver(WriteBackupTask([](TTaskData& task) {
        task.BuFtp = true;
        // The local destination is filled in although the backup goes to a server. The empty
        // folder expected below shows that it is ignored and does not appear next to the server
        // folder.
        task.Destination = u"/local/unused"_s;
        task.FtpPar.Host = u"127.0.0.1"_s;
        task.FtpPar.Port = 2121;
        task.FtpPar.Username = u"ftpuser"_s;
        task.FtpPar.Password = u"Ftp-Secret"_s;
        task.FtpPar.Directory = u"/bu/%date%/x"_s;
        task.FtpPar.CaseMode = tcUpper;
    }));
    ASSERT_TRUE(t.Found);
    EXPECT_TRUE(t.Ftp);
    EXPECT_TRUE(t.Dir.isEmpty());
    EXPECT_EQ(t.FtpPar.Host, u"127.0.0.1"_s);
    EXPECT_EQ(t.FtpPar.Port, 2121);
    EXPECT_EQ(t.FtpPar.Username, u"ftpuser"_s);
    EXPECT_EQ(t.FtpPar.Password, u"Ftp-Secret"_s);
    EXPECT_EQ(t.FtpPar.Directory, u"/bu/"_s);
    // The task asked for upper case. Cleaning up works with names that are already on the server,
    // and converting them would make them miss the files there, so the conversion is switched off.
    EXPECT_EQ(t.FtpPar.CaseMode, tcNone);
    EXPECT_EQ(t.DriveIdent, u"Disk-?"_s);
    EXPECT_EQ(t.UserPwd, u"Acct-Secret"_s);
}

// Without a backup task file: the documents folder, the program's drive identifier (with its
// '?', also when the program's has none), the default FTP settings and security-copy names.
TEST_F(CleanupTakeOverTest, WithoutABackupTaskFile)
{
    TFtpParams defaults;
    InitFtpParams(defaults);
    // An empty name, a file that does not exist and a folder in place of a file count as having no
    // backup task. None of them is an error, unlike a file that is there but cannot be read.
    for (const QString& name : {QString(), Path(u"none.buj"_s), FDir.path()}) {
        SCOPED_TRACE(Str(name));
        // This replaces the "Drive-?" from the fixture by one without a question mark, so "Drv?"
        // shows that the mark is added to the program's identifier as well. TearDown undoes the
        // change.
        ProgramSettings.OtherSettings.DefDriveId = u"Drv"_s;
        const TCleanupTakeOver t = ReadCleanupTakeOver(name);
        EXPECT_FALSE(t.Found);
        EXPECT_TRUE(t.Error.isEmpty()) << Str(t.Error);
        EXPECT_FALSE(t.Ftp);
        EXPECT_EQ(t.Dir, GetDocumentsDir());
        EXPECT_EQ(t.DriveIdent, u"Drv?"_s);
        EXPECT_EQ(t.FtpPar, defaults);
        EXPECT_TRUE(t.UserAccount.isEmpty());
        EXPECT_EQ(t.BakSec.DirPrefix, u"bak~"_s);
        EXPECT_EQ(t.SyncSec.FileSuffix, u"$sync"_s);
        EXPECT_EQ(t.BakSec.Selection, TSecSelections {});
    }
}

} // namespace
} // namespace qv
