// Restore task files and the restore keys of the program settings: what we write as python's
// configparser reads it, files that python writes as older versions and other programs did,
// a save that cannot be made, and the options set aside while a task file is open.

#include "restore/RestoreSettings.h"

#include "TestUtils.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "platform/DateTime.h"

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

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// Days are the whole part of a TDateTime and the time of day its fraction, so floor leaves a value
// that compares exactly with ==. startOfDay is used because in some time zones a day does not
// begin at 00:00 when the clocks change.
TDateTime DayOf(int y, int m, int d)
{
    return std::floor(DateTimeFromQDateTime(QDate(y, m, d).startOfDay()));
}

// The day at the moment of the call; a test that calls this and reads a file afterwards has to
// allow for midnight in between.
TDateTime Today()
{
    return std::floor(Now());
}

// Every test works in a temporary folder of its own, which goes with the fixture, and with known
// program settings. The settings and the date format are process-wide, so they are held here
// during the test and put back afterwards.
class RestoreSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FOldSettings = ProgramSettings;
        FOldDate = DispDateFormat;
        // Four distinct texts, so that a test can tell which setting filled a gap: a task file
        // without BakPrefix, BakSuffix or SyncSuffix must come back with bak~, $bak and $sync.
        ProgramSettings.SecCopySettings = {u"bak~"_s, u"sync~"_s, u"$bak"_s, u"$sync"_s};
        // The drive identifier that reading the program settings has to yield, whatever DriveId
        // their file holds.
        ProgramSettings.OtherSettings.DefDriveId = u"Drive-?"_s;
    }
    void TearDown() override
    {
        ProgramSettings = FOldSettings;
        DispDateFormat = FOldDate;
        // DateTextsAcrossLocales changes the default locale of the whole process; this keeps it
        // from reaching the tests that run later.
        QLocale::setDefault(QLocale::c());
    }

    QString Path(const QString& name) const { return FDir.filePath(name); }

    // A file as another program writes it, CRLF lines: "utf-16" with its mark, or any other
    // python codec ("utf-8-sig" puts the UTF-8 mark in front).
    void WritePython(const QString& file, const QString& text,
                     const QString& encoding = u"utf-16"_s) const
    {
        // The text goes through standard input as UTF-8 bytes, so the console encoding of python
        // plays no part. The script turns each line feed into CRLF itself and writes in binary
        // mode, which keeps the line ends from being converted a second time.
        test::RunTool(test::Python,
                      {u"-c"_s,
                       u"import sys\n"
                       "text = sys.stdin.buffer.read().decode('utf-8').replace('\\n', '\\r\\n')\n"
                       "open(sys.argv[1], 'wb').write(text.encode(sys.argv[2]))\n"_s,
                       file, encoding},
                      text.toUtf8());
    }

    // The file as configparser reads it: every section with its keys in file order.
    QJsonObject PythonReads(const QString& file) const
    {
        // Interpolation is off because values such as restore-%date%.log hold percent signs that
        // configparser would try to expand. optionxform = str keeps the case of the keys, which
        // are otherwise lowered. The crlf flag needs at least one CRLF and no single line feed
        // left once all the pairs are taken out.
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
    'crlf': b'\r\x00\n\x00' in raw and raw.replace(b'\r\x00\n\x00', b'').find(b'\n\x00') < 0,
    'sections': p.sections(),
    'keys': {s: list(p[s].keys()) for s in p.sections()},
    'values': {s: dict(p[s]) for s in p.sections()},
}))
)"_s,
                                              file});
        // Output that is no JSON gives an empty object; its lookups then yield false, empty texts
        // and empty lists, so the tests that expect a value fail instead of crashing.
        return QJsonDocument::fromJson(out).object();
    }

    // A value that is no array, such as a missing key, gives an empty list.
    static QStringList Strings(const QJsonValue& v)
    {
        QStringList l;
        for (const QJsonValue& e : v.toArray())
            l << e.toString();
        return l;
    }

    // Options with every value off its default, passwords included.
    static TRestoreOptions FullOptions()
    {
        // The source of the expected values in several tests: a change here has to be followed in
        // the key table of TaskFileAsConfigparserReadsIt and in the literals of the round trips.
        TRestoreOptions o;
        // The name must end in .zip, because zip mode with another source is read back as
        // rmSingle.
        o.Source = u"/backups/Archiv.zip"_s;
        o.RestMode = rmZip;
        o.Dest = u"/home/u/Zurück"_s;
        o.Origin = true;
        o.DriveIdent = u"Laufwerk-?"_s;
        o.Overwrite = orAll;
        // Different from 2, the tolerance that reading puts in when the file has none or one that
        // is not positive.
        o.DeltaTime = 5;
        o.DstIgnore = true;
        o.AgeMode = 7;
        o.TimeCount = 12;
        // Written as a day without a time, so only a whole-day value can come back equal.
        o.Date = DayOf(2023, 2, 28);
        o.FilterRegular = true;
        o.FilterMode = fmExclude;
        o.Filter = u"^tmp.*"_s;
        o.SecurityCopies = true;
        // Folders are chosen for one kind of security copy and files for the other, so that mixing
        // up the two kinds, or folders with files, shows in the tests.
        o.BakSec.Selection.Include(ssDirs);
        o.BakSec.DirPrefix = u"alt~"_s;
        o.BakSec.FileSuffix = u"_%bdate%-x"_s;
        o.SyncSec.Selection.Include(ssFiles);
        o.SyncSec.DirPrefix = u"sy~"_s;
        o.SyncSec.FileSuffix = u"$s"_s;
        // This pair is the reverse of what a file without keys yields, gz on and zip off.
        o.GzUnpack = false;
        o.ZipUnpack = true;
        o.NoDecrypt = true;
        o.EmptyDirs = true;
        o.ResArchive = true;
        o.Sync = true;
        // Off, since a task file without this key reads as on.
        o.CreationTime = false;
        o.Perms = true;
        o.Summary = true;
        o.Junctions = true;
        o.AltStreams = true;
        // The four passwords differ from each other, so the search through the raw file can name
        // the one that leaked and the round trip notices if two are swapped.
        o.DefPwd = u"Fixed-Secret-1"_s;
        o.UserAccount = u"backup"_s;
        o.UserPwd = u"Account-Secret-2"_s;
        // Both parts are filled: the high bit 0x80 and the low bits 0x06. In the file it is the
        // decimal 134.
        o.ProtMode = 0x86;
        o.TaskLogName = u"restore-%date%.log"_s;
        o.RsFtp = true;
        o.FtpPar.Host = u"127.0.0.1"_s;
        o.FtpPar.Username = u"ftpuser"_s;
        o.FtpPar.Password = u"Ftp-Secret-3"_s;
        o.FtpPar.Directory = u"/bu"_s;
        // Mail stays on after reading only if server and recipients are both there, so SMTP and
        // Recipients below are needed for mmError to come back.
        o.MailMode = mmError;
        o.MailData.SMTP = u"127.0.0.1"_s;
        o.MailData.Recipients = u"a@example.invalid"_s;
        o.MailData.Password = u"Mail-Secret-4"_s;
        return o;
    }

    QTemporaryDir FDir;
    TQvSettings FOldSettings;
    QString FOldDate;
};

// Ours, read by configparser: UTF-16 with mark, CRLF, the keys in their order, no password in
// the clear; written over a file of another program, whose unknown section stays while its
// unknown keys of "Restore" and its "Global" go; readable by the owner only.
TEST_F(RestoreSettingsTest, TaskFileAsConfigparserReadsIt)
{
    const QString file = Path(u"job.rsj"_s);
    // A file of another program to write over. ClearDest, BakSecMode and SyncSecMode are keys we
    // do not write, and Extra is a section we do not know.
    WritePython(file,
                u"[Global]\nOld=1\n[Restore]\nSource=/x\nClearDest=1\nBakSecMode=0\n"
                "SyncSecMode=0\n[Extra]\nKeep=yes\n"_s);
    // Readable by everybody beforehand, so the 0600 found later must come from the save and not
    // from the mode the file already had.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);

    QString error;
    ASSERT_TRUE(WriteRestoreTaskFile(file, FullOptions(), error)) << Str(error);
    EXPECT_TRUE(error.isEmpty());

    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask cuts off the file type, which st_mode holds beside the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const QJsonObject py = PythonReads(file);
    EXPECT_TRUE(py[u"bom"_s].toBool());
    EXPECT_TRUE(py[u"crlf"_s].toBool());
    const QStringList sections = Strings(py[u"sections"_s]);
    EXPECT_FALSE(sections.contains(u"Global"_s)) << Str(sections.join(u','));
    for (const QString& s :
         {u"Unicode"_s, u"Restore"_s, u"Extra"_s, u"Ftp"_s, u"Mail"_s, u"User"_s})
        EXPECT_TRUE(sections.contains(s)) << Str(s);
    const QJsonObject values = py[u"values"_s].toObject();
    EXPECT_EQ(values[u"Extra"_s].toObject()[u"Keep"_s].toString(), u"yes"_s);
    EXPECT_EQ(values[u"Unicode"_s].toObject()[u"Encoding"_s].toString(), u"UTF-16LE"_s);
    EXPECT_EQ(values[u"Unicode"_s].toObject()[u"Program"_s].toString(), u"Quillon"_s);
    EXPECT_FALSE(values[u"Unicode"_s].toObject()[u"Version"_s].toString().isEmpty());

    // The whole list is compared, so it checks the order and also that nothing else is in the
    // section: a leftover ClearDest would fail here.
    const QStringList want
        = {u"Source"_s,         u"DestDir"_s,        u"Origin"_s,         u"Overwrite"_s,
           u"Mode"_s,           u"TimeCount"_s,      u"Date"_s,           u"RestoreMode"_s,
           u"LogFile"_s,        u"LogName"_s,        u"CreationTime"_s,   u"CopyPermissions"_s,
           u"AllowJunctions"_s, u"CopySummary"_s,    u"CopyAltStreams"_s, u"EmptyDirs"_s,
           u"ArchBit"_s,        u"SyncMode"_s,       u"UnCompress"_s,     u"NoDecrypt"_s,
           u"Password"_s,       u"SecurityCopies"_s, u"BakDirs"_s,        u"BakFiles"_s,
           u"BakPrefix"_s,      u"BakSuffix"_s,      u"SyncDirs"_s,       u"SyncFiles"_s,
           u"SyncPrefix"_s,     u"SyncSuffix"_s,     u"Regular"_s,        u"FilterMode"_s,
           u"Filter"_s,         u"DriveId"_s,        u"Timespan"_s,       u"IgnoreDst"_s,
           u"FtpBackup"_s,      u"SendMail"_s};
    EXPECT_EQ(Strings(py[u"keys"_s].toObject()[u"Restore"_s]), want);

    const QJsonObject r = values[u"Restore"_s].toObject();
    // Numbers as the options become them: ProtMode 0x86 is LogFile 134, gz off with zip on is
    // UnCompress 2, rmZip is RestoreMode 2, orAll is Overwrite 0 and mmError is SendMail 2.
    const std::pair<QString, QString> keys[] = {
        {u"Source"_s, u"/backups/Archiv.zip"_s},
        {u"DestDir"_s, u"/home/u/Zurück"_s},
        {u"Overwrite"_s, u"0"_s},
        {u"Mode"_s, u"7"_s},
        {u"TimeCount"_s, u"12"_s},
        {u"Date"_s, u"2023-02-28"_s},
        {u"RestoreMode"_s, u"2"_s},
        {u"LogFile"_s, u"134"_s},
        {u"CreationTime"_s, u"0"_s},
        {u"UnCompress"_s, u"2"_s},
        // True keys mean "ignored": the selection holds the security copies taken into account.
        {u"BakDirs"_s, u"0"_s},
        {u"BakFiles"_s, u"1"_s},
        {u"SyncDirs"_s, u"1"_s},
        {u"SyncFiles"_s, u"0"_s},
        {u"BakSuffix"_s, u"_%bdate%-x"_s},
        {u"FilterMode"_s, u"2"_s},
        {u"Filter"_s, u"^tmp.*"_s},
        {u"DriveId"_s, u"Laufwerk-?"_s},
        {u"Timespan"_s, u"5"_s},
        {u"SendMail"_s, u"2"_s},
    };
    for (const auto& [key, value] : keys)
        EXPECT_EQ(r[key].toString(), value) << Str(key);
    EXPECT_EQ(values[u"User"_s].toObject()[u"Username"_s].toString(), u"backup"_s);
    // Only that something is stored can be checked here; that it is not the clear text follows
    // from the search below, and that it can be deciphered from TaskFileRoundTrip.
    EXPECT_FALSE(values[u"User"_s].toObject()[u"Password"_s].toString().isEmpty());

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The 2 bytes of the mark are skipped, and the rest is counted in units of 2 bytes: a file of
    // 102 bytes gives 50 units. fromUtf16 copies them, so the temporary byte array may go at the
    // end of the statement.
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(f.readAll().constData() + 2), (f.size() - 2) / 2);
    // The search covers the whole text and not single keys, so a password is found under whatever
    // key or section it might land.
    for (const QString& secret :
         {u"Fixed-Secret-1"_s, u"Account-Secret-2"_s, u"Ftp-Secret-3"_s, u"Mail-Secret-4"_s})
        EXPECT_FALSE(text.contains(secret)) << Str(secret);
}

// Everything written reads back, passwords deciphered; without an account no account password
// is stored, and none is written without a fixed password.
TEST_F(RestoreSettingsTest, TaskFileRoundTrip)
{
    const QString file = Path(u"round.rsj"_s);
    const TRestoreOptions written = FullOptions();
    QString error;
    ASSERT_TRUE(WriteRestoreTaskFile(file, written, error)) << Str(error);

    TRestoreOptions o;
    QString filterError, readError;
    // Two separate error texts: a filter that is refused still counts as a successful read, while
    // readError belongs to a read that failed.
    ASSERT_TRUE(ReadRestoreTaskFile(file, o, filterError, readError)) << Str(readError);
    EXPECT_TRUE(filterError.isEmpty()) << Str(filterError);
    EXPECT_EQ(o.Source, written.Source);
    // The options started with an empty history, so the location read from the file is its only
    // entry.
    EXPECT_EQ(o.SourceHistory, QStringList {written.Source});
    EXPECT_EQ(o.Dest, written.Dest);
    EXPECT_EQ(o.DestHistory, QStringList {written.Dest});
    EXPECT_EQ(o.RestMode, rmZip);
    EXPECT_TRUE(o.Origin);
    EXPECT_EQ(o.DriveIdent, written.DriveIdent);
    EXPECT_EQ(o.Overwrite, orAll);
    EXPECT_EQ(o.DeltaTime, 5);
    EXPECT_TRUE(o.DstIgnore);
    EXPECT_EQ(o.AgeMode, 7);
    EXPECT_EQ(o.TimeCount, 12);
    EXPECT_EQ(o.Date, written.Date);
    EXPECT_TRUE(o.FilterRegular);
    EXPECT_EQ(o.FilterMode, fmExclude);
    EXPECT_EQ(o.Filter, written.Filter);
    EXPECT_TRUE(o.SecurityCopies);
    EXPECT_EQ(o.BakSec.Selection, written.BakSec.Selection);
    EXPECT_EQ(o.BakSec.DirPrefix, written.BakSec.DirPrefix);
    EXPECT_EQ(o.BakSec.FileSuffix, written.BakSec.FileSuffix);
    // FullOptions does not set the separator; in its suffix _%bdate%-x the hyphen stands right
    // behind the placeholder.
    EXPECT_EQ(o.BakSec.BDateSeparator, u'-');
    EXPECT_EQ(o.SyncSec.Selection, written.SyncSec.Selection);
    EXPECT_EQ(o.SyncSec.DirPrefix, written.SyncSec.DirPrefix);
    EXPECT_EQ(o.SyncSec.FileSuffix, written.SyncSec.FileSuffix);
    // The first entry names the pair type and the braces after it are converted to that type.
    // ClearDest has no key in the file and must come back off.
    for (const auto& [got, want] : {std::pair {o.GzUnpack, false},
                                    {o.ZipUnpack, true},
                                    {o.NoDecrypt, true},
                                    {o.EmptyDirs, true},
                                    {o.ResArchive, true},
                                    {o.Sync, true},
                                    {o.CreationTime, false},
                                    {o.Perms, true},
                                    {o.Summary, true},
                                    {o.Junctions, true},
                                    {o.AltStreams, true},
                                    {o.RsFtp, true},
                                    {o.ClearDest, false}})
        EXPECT_EQ(got, want);
    EXPECT_EQ(o.DefPwd, written.DefPwd);
    EXPECT_EQ(o.UserAccount, written.UserAccount);
    EXPECT_EQ(o.UserPwd, written.UserPwd);
    EXPECT_EQ(o.ProtMode, 0x86);
    EXPECT_EQ(o.TaskLogName, written.TaskLogName);
    EXPECT_EQ(o.FtpPar.Host, written.FtpPar.Host);
    EXPECT_EQ(o.FtpPar.Password, written.FtpPar.Password);
    EXPECT_EQ(o.MailMode, mmError);
    EXPECT_EQ(o.MailData.Password, written.MailData.Password);

    // UserPwd stays filled here, so an account password in the file would show that it had been
    // stored without its account. Writing over the same file also shows that the earlier Password
    // key of Restore does not survive.
    TRestoreOptions bare = written;
    bare.DefPwd.clear();
    bare.UserAccount.clear();
    ASSERT_TRUE(WriteRestoreTaskFile(file, bare, error)) << Str(error);
    const QJsonObject values = PythonReads(file)[u"values"_s].toObject();
    EXPECT_FALSE(values[u"Restore"_s].toObject().contains(u"Password"_s));
    // A missing key and an empty value both pass, since either gives an empty text here.
    EXPECT_EQ(values[u"User"_s].toObject()[u"Password"_s].toString(), QString());
}

// Files as older versions and other programs wrote them, each read over the same options.
TEST_F(RestoreSettingsTest, WrittenByOthers)
{
    // Taken before any file is read, so a date replaced by the current day is this one or, past
    // midnight, the next.
    const TDateTime today = Today();
    // One file and what must come out of it; the name appears in the message of a failing check.
    struct TCase
    {
        const char* name;
        QString encoding;
        QString text;
        std::function<void(const TRestoreOptions&, const QString& filterError)> check;
    };
    // The two zip cases belong together: mode 2 with a plain folder falls back to rmSingle, while
    // ALL.ZIP with mode 1 stays rmFolderZip, so the ending is compared without regard to case. The
    // mail cases likewise show that one of server and recipients alone gives mmNone.
    const TCase cases[] = {
        {"only the older key SourceDir", u"utf-16"_s,
         u"[Restore]\nSourceDir=/bu/alt\nDestDir=/ziel\n"_s,
         [](const TRestoreOptions& o, const QString&) {
             // Without a Source key the older SourceDir supplies the location, and the target is
             // then read as usual.
             EXPECT_EQ(o.Source, u"/bu/alt"_s);
             EXPECT_EQ(o.SourceHistory.value(0), u"/bu/alt"_s);
             EXPECT_EQ(o.Dest, u"/ziel"_s);
         }},
        {"zip mode without a zip file", u"utf-16"_s,
         u"[Restore]\nSource=/bu/folder\nRestoreMode=2\n"_s,
         [](const TRestoreOptions& o, const QString&) { EXPECT_EQ(o.RestMode, rmSingle); }},
        {"zip mode with a zip file in capitals", u"utf-16"_s,
         u"[Restore]\nSource=/bu/ALL.ZIP\nRestoreMode=1\n"_s,
         [](const TRestoreOptions& o, const QString&) { EXPECT_EQ(o.RestMode, rmFolderZip); }},
        {"a date that is none, a tolerance 0, a count 0", u"utf-16"_s,
         u"[Restore]\nSource=/b\nDate=31.02.x\nTimespan=0\nTimeCount=0\n"_s,
         [today](const TRestoreOptions& o, const QString&) {
             // Read just now: today, or tomorrow when midnight passed meanwhile.
             EXPECT_TRUE(o.Date == today || o.Date == today + 1) << o.Date;
             // A tolerance of 0 is not kept as 0 but replaced by the default of 2; the count is
             // raised to its lower limit of 1.
             EXPECT_EQ(o.DeltaTime, 2);
             EXPECT_EQ(o.TimeCount, 1);
         }},
        {"a negative tolerance, a count above 999, a day after today", u"utf-16"_s,
         u"[Restore]\nSource=/b\nTimespan=-4\nTimeCount=5000\nDate=2999-01-01\n"_s,
         [today](const TRestoreOptions& o, const QString&) {
             // A negative tolerance gets the same default as 0. The count is cut to its upper
             // limit, 5000 to 999, and a day in the future becomes today.
             EXPECT_EQ(o.DeltaTime, 2);
             EXPECT_EQ(o.TimeCount, 999);
             EXPECT_TRUE(o.Date == today || o.Date == today + 1) << o.Date;
         }},
        {"UTF-8 with mark", u"utf-8-sig"_s,
         u"[Restore]\nSource=/bu/Größe ñ\nDestDir=/zü\nDate=2020-01-31\n"_s,
         [](const TRestoreOptions& o, const QString&) {
             // The letters outside ASCII come out right only if the UTF-8 mark is recognised and
             // the file is not taken for UTF-16 or a local code page.
             EXPECT_EQ(o.Source, u"/bu/Größe ñ"_s);
             EXPECT_EQ(o.Dest, u"/zü"_s);
             EXPECT_EQ(o.Date, DayOf(2020, 1, 31));
         }},
        {"mail without recipients", u"utf-16"_s,
         u"[Restore]\nSource=/b\nSendMail=1\n[Mail]\nSMTP=127.0.0.1\n"_s,
         [](const TRestoreOptions& o, const QString&) { EXPECT_EQ(o.MailMode, mmNone); }},
        {"mail without server", u"utf-16"_s,
         u"[Restore]\nSource=/b\nSendMail=1\n[Mail]\nRecipients=a@example.invalid\n"_s,
         [](const TRestoreOptions& o, const QString&) { EXPECT_EQ(o.MailMode, mmNone); }},
        {"mail with server and recipients", u"utf-16"_s,
         u"[Restore]\nSource=/b\nSendMail=1\n[Mail]\nSMTP=127.0.0.1\n"
         "Recipients=a@example.invalid\n"_s,
         [](const TRestoreOptions& o, const QString&) { EXPECT_EQ(o.MailMode, mmAlways); }},
        {"an account password without an account", u"utf-16"_s,
         u"[Restore]\nSource=/b\n[User]\nUsername=\nPassword=ABCDEFGHIJ\n"_s,
         [](const TRestoreOptions& o, const QString&) { EXPECT_TRUE(o.UserPwd.isEmpty()); }},
        {"security-copy keys False take the copies into account", u"utf-16"_s,
         u"[Restore]\nSource=/b\nBakFiles=0\nSyncDirs=0\nSyncPrefix=s-\n"_s,
         [](const TRestoreOptions& o, const QString&) {
             // BakDirs is missing and counts as ignored, so folders are not in the selection;
             // BakFiles=0 means not ignored, so files are. For the other kind it is the reverse,
             // with SyncDirs given and SyncFiles missing.
             EXPECT_FALSE(o.BakSec.Selection.Contains(ssDirs));
             EXPECT_TRUE(o.BakSec.Selection.Contains(ssFiles));
             EXPECT_TRUE(o.SyncSec.Selection.Contains(ssDirs));
             EXPECT_FALSE(o.SyncSec.Selection.Contains(ssFiles));
             // Prefixes and suffixes without a key come from the program settings made in SetUp;
             // only s- is from the file.
             EXPECT_EQ(o.BakSec.DirPrefix, u"bak~"_s);
             EXPECT_EQ(o.BakSec.FileSuffix, u"$bak"_s);
             EXPECT_EQ(o.SyncSec.DirPrefix, u"s-"_s);
             EXPECT_EQ(o.SyncSec.FileSuffix, u"$sync"_s);
             EXPECT_EQ(o.BakSec.DirMode, sdNone);
         }},
        {"a regular expression the filter refuses", u"utf-16"_s,
         u"[Restore]\nSource=/b\nRegular=1\nFilterMode=1\nFilter=(unclosed\n"_s,
         [](const TRestoreOptions& o, const QString& filterError) {
             // The read itself succeeds and the refusal is told through filterError. The pattern
             // is replaced by a dot, which as a regular expression matches every name that is not
             // empty, while the include mode stays.
             EXPECT_FALSE(filterError.isEmpty());
             EXPECT_TRUE(o.FilterRegular);
             EXPECT_EQ(o.FilterMode, fmInclude);
             EXPECT_EQ(o.Filter, u"."_s);
         }},
        {"no keys at all", u"utf-16"_s, u"[Restore]\nSource=/b\n"_s,
         [](const TRestoreOptions& o, const QString& filterError) {
             EXPECT_TRUE(filterError.isEmpty());
             // A task file without the key means orNone, unlike the program settings, which start
             // with orOlder.
             EXPECT_EQ(o.Overwrite, orNone);
             EXPECT_TRUE(o.CreationTime);
             EXPECT_TRUE(o.GzUnpack);
             EXPECT_FALSE(o.ZipUnpack);
             EXPECT_EQ(o.Filter, u"*"_s);
             EXPECT_EQ(o.DeltaTime, 2);
             // The current log mode (its low bits) and drive identifier stay.
             EXPECT_EQ(o.ProtMode, 0x05);
             EXPECT_EQ(o.DriveIdent, u"Now-?"_s);
             // The options held a password and an FTP location before the read; neither may slip
             // into a task that does not name them.
             EXPECT_TRUE(o.DefPwd.isEmpty());
             EXPECT_FALSE(o.RsFtp);
         }},
        {"no location: no target read, the latest location shown", u"utf-16"_s,
         u"[Restore]\nDestDir=/elsewhere\n"_s,
         [](const TRestoreOptions& o, const QString&) {
             // With no location in the file its DestDir is passed over too: the source is taken
             // from the head of the history and the target stays as it was.
             EXPECT_EQ(o.Source, u"/recent"_s);
             EXPECT_EQ(o.Dest, u"/current-target"_s);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Path(u"legacy.rsj"_s);
        WritePython(file, c.text, c.encoding);
        TRestoreOptions o;
        // These values stand for what an earlier use left behind. They let the checks tell a value
        // that is kept, such as Now-?, from one that is reset, such as the password.
        o.SourceHistory = {u"/recent"_s, u"/older"_s};
        o.Dest = u"/current-target"_s;
        o.ProtMode = 0x85;
        o.DriveIdent = u"Now-?"_s;
        o.DefPwd = u"left over"_s;
        o.RsFtp = true;
        QString filterError, readError;
        ASSERT_TRUE(ReadRestoreTaskFile(file, o, filterError, readError)) << Str(readError);
        c.check(o, filterError);
    }
}

// A file that is not there reads as an empty one; one that cannot be read leaves the options
// alone and says so.
TEST_F(RestoreSettingsTest, MissingAndUnreadableTaskFiles)
{
    // The test depends on permission bits, which root is not bound by, so the body goes on only if
    // the helper answers false.
    if (test::RanAsNobody())
        return;
    TRestoreOptions o;
    o.Source = u"/kept"_s;
    QString filterError, readError;
    // The answer is true although there is no file. The history is empty here, so no earlier
    // location can fill Source and it ends up empty.
    ASSERT_TRUE(ReadRestoreTaskFile(Path(u"none.rsj"_s), o, filterError, readError));
    EXPECT_EQ(o.Overwrite, orNone);
    EXPECT_TRUE(o.Source.isEmpty());

    const QString file = Path(u"locked.rsj"_s);
    WritePython(file, u"[Restore]\nSource=/other\n"_s);
    // Mode 0 shuts out the owner as well. The file can still be deleted with the temporary folder,
    // since that depends on the rights of the folder and not of the file.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0), 0);
    // Filled again because the read above has emptied Source; both values must outlast the failed
    // read.
    o.Source = u"/kept"_s;
    o.Overwrite = orAll;
    EXPECT_FALSE(ReadRestoreTaskFile(file, o, filterError, readError));
    EXPECT_TRUE(readError.contains(file)) << Str(readError);
    EXPECT_EQ(o.Source, u"/kept"_s);
    EXPECT_EQ(o.Overwrite, orAll);
}

// A save that cannot be made answers false with the reason and leaves the file on disk as it
// was: a folder the user may not write in, and a value that would break the file's lines.
TEST_F(RestoreSettingsTest, FailedSaveKeepsTheOldFile)
{
    if (test::RanAsNobody())
        return;
    const QString folder = Path(u"ro"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + u"/job.rsj"_s;
    QString error;
    // The first save has to come while the folder is still writable; it supplies the content that
    // must survive.
    ASSERT_TRUE(WriteRestoreTaskFile(file, FullOptions(), error)) << Str(error);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    TRestoreOptions changed = FullOptions();
    changed.Source = u"/changed"_s;
    // Only the folder is locked. The job file keeps its owner's write permission, so a refused
    // save is due to the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    // The answers are kept and checked later, after the folder is writable again, as the temporary
    // folder could not be removed otherwise.
    const bool saved = WriteRestoreTaskFile(file, changed, error);
    QString newError;
    const bool savedNew = WriteRestoreTaskFile(folder + u"/new.rsj"_s, changed, newError);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(error.contains(file)) << Str(error);
    EXPECT_FALSE(savedNew);
    EXPECT_FALSE(QFile::exists(folder + u"/new.rsj"_s));

    // Written as it is, this value would end the Source line and start a section Evil with a key
    // of its own. The folder is writable again by now, so the value alone is the reason for the
    // refusal.
    changed.Source = u"/a\n[Evil]\nx=1"_s;
    EXPECT_FALSE(WriteRestoreTaskFile(file, changed, error));
    EXPECT_FALSE(error.isEmpty());
    // Opening by name again would also show a file that had been put in place of the old one. The
    // bytes are compared after all the failed saves on it.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

// The date survives locales whose short form has two year digits: it is written with four and
// the locale's own form is read too, with the century nearest to today; ISO dates always read.
TEST_F(RestoreSettingsTest, DateTextsAcrossLocales)
{
    // One case lies in the year before the current one, so that the choice of century is also
    // tried close to today.
    const int year = QDate::currentDate().year();
    // Each day has the text we write and a second one that must read as the same day. For 3/4/99
    // the candidates are 1999 and 2099; seen from 2030 they are 31 and 69 years away, so 1999 is
    // taken.
    const struct
    {
        const char* locale;
        TDateTime date;
        QString written;
        QString other; // another text of the same day
    } cases[] = {
        {"en_US", DayOf(1999, 3, 4), u"03/04/1999"_s, u"3/4/99"_s},
        {"en_US", DayOf(2005, 1, 2), u"01/02/2005"_s, u"1/2/05"_s},
        {"de_DE", DayOf(2023, 12, 31), u"31.12.2023"_s, u"31.12.23"_s},
        {"de_DE", DayOf(year - 1, 6, 30), QDate(year - 1, 6, 30).toString(u"dd.MM.yyyy"_s),
         QDate(year - 1, 6, 30).toString(u"yyyy-MM-dd"_s)},
        {"sv_SE", DayOf(2010, 7, 9), u"2010-07-09"_s, u"2010-07-09"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const QLocale locale(QString::fromLatin1(c.locale));
        QLocale::setDefault(locale);
        // This sets the formats that RestoreDateText and ReadRestoreDate work with, so it has to
        // come before both.
        InitLocaleFormats(locale);
        EXPECT_EQ(RestoreDateText(c.date), c.written);
        // Our own text is read back as well, so what is written under a locale can be read under
        // it.
        for (const QString& text : {c.written, c.other}) {
            TDateTime read = 0;
            EXPECT_TRUE(ReadRestoreDate(text, read)) << Str(text);
            EXPECT_EQ(read, c.date) << Str(text);
        }
        TDateTime read = 0;
        EXPECT_FALSE(ReadRestoreDate(u"not a day"_s, read));
    }
    // TearDown puts back DispDateFormat and the default QLocale; this call resets the formats as a
    // whole to those of the C locale.
    InitLocaleFormats(QLocale::c());
}

// The program settings: histories of at most 50 entries rewritten whole, "Restore" emptied and
// rewritten, other sections kept; read back with the start values that a new start always has.
TEST_F(RestoreSettingsTest, SettingsFileRoundTrip)
{
    const QString file = Path(u"Qarvon.ini"_s);
    // LogFile and Unknown must go with the old content of Restore. History70 lies beyond the 50
    // entries we write, so it would stay behind if the histories were only written over and not
    // emptied first.
    WritePython(file,
                u"[Restore]\nLogFile=3\nUnknown=1\n[RSource]\nHistory70=/stale\n"
                "[Backup]\nLastDir=/keep\n"_s);
    TRestoreOptions o = FullOptions();
    // Sixty entries, /bu/0 to /bu/59, ten more than are stored.
    o.SourceHistory.clear();
    for (int i = 0; i < 60; ++i)
        o.SourceHistory << u"/bu/%1"_s.arg(i);
    o.DestHistory = {u"/t/Case"_s, u"/t/case"_s};
    o.Source = u"/bu/Archiv.zip"_s;
    o.Dest = u"/t/case"_s;
    {
        // The block ends the life of the object before python opens the file, and Close makes the
        // save explicit.
        const auto ini = TUnicodeIniFile::CreateForWrite(file, false);
        WriteRestoreSettings(*ini, o);
        ini->Close();
    }
    const QJsonObject py = PythonReads(file);
    EXPECT_TRUE(py[u"bom"_s].toBool());
    const QJsonObject keys = py[u"keys"_s].toObject();
    const QStringList sources = Strings(keys[u"RSource"_s]);
    // Fatal on purpose, because first and last below need a list that is not empty.
    ASSERT_EQ(sources.size(), 50);
    EXPECT_EQ(sources.first(), u"History0"_s);
    EXPECT_EQ(sources.last(), u"History49"_s);
    const QJsonObject values = py[u"values"_s].toObject();
    EXPECT_EQ(values[u"Backup"_s].toObject()[u"LastDir"_s].toString(), u"/keep"_s);
    const QStringList restore = Strings(keys[u"Restore"_s]);
    EXPECT_FALSE(restore.contains(u"LogFile"_s));
    EXPECT_FALSE(restore.contains(u"Unknown"_s));
    // FullOptions has a fixed password, but it belongs to task files and is not stored with the
    // program settings.
    EXPECT_FALSE(restore.contains(u"Password"_s));
    for (const QString& k : {u"Overwrite"_s, u"Mode"_s, u"DriveId"_s, u"Filter"_s})
        EXPECT_TRUE(restore.contains(k)) << Str(k);

    TRestoreOptions r;
    // Switched on beforehand, so finding them off at the end proves that reading resets them.
    r.Perms = r.EmptyDirs = r.Sync = r.ResArchive = r.CreationTime = true;
    QString lastSource, filterError;
    ReadRestoreSettings(*TUnicodeIniFile::CreateForRead(file), r, lastSource, filterError);
    EXPECT_TRUE(filterError.isEmpty());
    EXPECT_EQ(lastSource, u"/bu/Archiv.zip"_s);
    EXPECT_EQ(r.Source, lastSource);
    // The last location leads the list and the limit still holds, which leaves 49 places for the
    // others, beginning with /bu/0.
    EXPECT_EQ(r.SourceHistory.size(), 50);
    EXPECT_EQ(r.SourceHistory.first(), lastSource);
    EXPECT_EQ(r.SourceHistory.value(1), u"/bu/0"_s);
    // Two targets whose names differ in case are two folders.
    EXPECT_EQ(r.DestHistory, (QStringList {u"/t/case"_s, u"/t/Case"_s}));
    EXPECT_EQ(r.Dest, u"/t/case"_s);
    EXPECT_EQ(r.RestMode, rmZip);
    EXPECT_EQ(r.TimeCount, 12);
    EXPECT_EQ(r.Date, o.Date);
    EXPECT_TRUE(r.Origin);
    EXPECT_TRUE(r.ZipUnpack);
    EXPECT_FALSE(r.GzUnpack);
    EXPECT_EQ(r.BakSec.Selection, o.BakSec.Selection);
    EXPECT_EQ(r.SyncSec.FileSuffix, o.SyncSec.FileSuffix);
    EXPECT_EQ(r.Filter, o.Filter);
    EXPECT_EQ(r.DeltaTime, 5);
    // Not taken over from the file: the start values.
    EXPECT_EQ(r.Overwrite, orOlder);
    EXPECT_EQ(r.AgeMode, 0);
    EXPECT_EQ(r.DriveIdent, u"Drive-?"_s);
    for (bool b : {r.Perms, r.EmptyDirs, r.Sync, r.ResArchive, r.CreationTime})
        EXPECT_FALSE(b);

    // A target with a line break is refused before anything changed: saving the object then
    // keeps the earlier histories and keys.
    TRestoreOptions bad = o;
    // A valid list of one entry goes with the bad target list. If the sources were written before
    // the targets are checked, the file would end up with one source instead of 50.
    bad.SourceHistory = {u"/only"_s};
    bad.DestHistory = {u"/t/x\n[Evil]"_s};
    {
        const auto ini = TUnicodeIniFile::CreateForWrite(file, false);
        EXPECT_THROW(WriteRestoreSettings(*ini, bad), EWriteError);
        // Saving after the exception is the point here: any change made before the refusal would
        // reach the file and show in the two checks below.
        ini->Close();
    }
    const QJsonObject after = PythonReads(file)[u"keys"_s].toObject();
    EXPECT_EQ(Strings(after[u"RSource"_s]).size(), 50);
    EXPECT_EQ(Strings(after[u"Restore"_s]), restore);
}

// Reading a task sets the window's options aside; closing puts them back and switches off what
// only a task sets, while the account, the log name and the location kind stay the task's.
TEST_F(RestoreSettingsTest, OptionsSetAsideWhileATaskIsOpen)
{
    // Own values that differ from those of FullOptions, so each check can tell what was put back
    // from what the task left.
    TRestoreOptions o;
    o.Source = u"/mine"_s;
    o.Dest = u"/my-target"_s;
    o.AgeMode = 4;
    o.TimeCount = 3;
    o.Date = DayOf(2021, 5, 1);
    o.Filter = u"*.txt"_s;
    o.FilterMode = fmInclude;
    o.DriveIdent = u"Mine-?"_s;
    o.ProtMode = 2;
    // Has to come before the task is read, since reading overwrites the same object.
    const TROptions saved = SaveOptions(o);

    const QString file = Path(u"task.rsj"_s);
    QString error, filterError;
    ASSERT_TRUE(WriteRestoreTaskFile(file, FullOptions(), error)) << Str(error);
    ReadRestoreTaskFile(file, o, filterError);
    // This overload is called without a result to check, so the source shows that the task really
    // was read; otherwise the checks below would pass without proving anything.
    ASSERT_EQ(o.Source, u"/backups/Archiv.zip"_s);

    // Takes the saved options first and the object to fill second. Values outside the saved set
    // are reset or left as the task had them.
    RestoreOptions(saved, o);
    EXPECT_EQ(o.Source, u"/mine"_s);
    EXPECT_EQ(o.Dest, u"/my-target"_s);
    EXPECT_EQ(o.RestMode, rmSingle);
    EXPECT_EQ(o.Overwrite, orOlder);
    EXPECT_EQ(o.AgeMode, 4);
    EXPECT_EQ(o.TimeCount, 3);
    EXPECT_EQ(o.Date, DayOf(2021, 5, 1));
    EXPECT_EQ(o.Filter, u"*.txt"_s);
    EXPECT_EQ(o.FilterMode, fmInclude);
    EXPECT_FALSE(o.FilterRegular);
    EXPECT_EQ(o.DriveIdent, u"Mine-?"_s);
    // The whole log mode returns, including the low bits that the task had changed to 0x86.
    EXPECT_EQ(o.ProtMode, 2);
    // The task had a tolerance of 5, gz unpacking off and the archive bit on; all three go back to
    // their start values.
    EXPECT_EQ(o.DeltaTime, 2);
    EXPECT_TRUE(o.GzUnpack);
    EXPECT_FALSE(o.ResArchive);
    EXPECT_TRUE(o.FtpPar.Host.isEmpty());
    for (bool b : {o.CreationTime, o.Perms, o.Summary, o.AltStreams, o.Junctions, o.EmptyDirs,
                   o.Sync, o.ClearDest})
        EXPECT_FALSE(b);
    EXPECT_EQ(o.MailMode, mmNone);
    EXPECT_TRUE(o.DefPwd.isEmpty());
    // Still on from the task although its FTP host has been emptied above.
    EXPECT_TRUE(o.RsFtp);
    EXPECT_EQ(o.UserAccount, u"backup"_s);
    EXPECT_EQ(o.TaskLogName, u"restore-%date%.log"_s);
}

} // namespace
} // namespace qv
