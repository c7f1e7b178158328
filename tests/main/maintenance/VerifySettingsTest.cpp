// Verify task files and the verify keys of the program settings: what we write as python's
// configparser reads it, files that python writes as older versions and other programs did, a
// save that cannot be made, the options set aside while a task file is shown, the age selection
// in two time zones, and what a new verify task takes over from a backup task file.

#include "maintenance/VerifySettings.h"

#include "FakeMounts.h"
#include "TestUtils.h"
#include "ZoneScope.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "platform/DateTime.h"
#include "restore/AgeFilter.h"
#include "task/Crypt.h"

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

TDateTime DayOf(int y, int m, int d)
{
    return std::floor(DateTimeFromQDateTime(QDate(y, m, d).startOfDay()));
}

TDateTime Today()
{
    return std::floor(Now());
}

QStringList Strings(const QJsonValue& v)
{
    QStringList l;
    for (const QJsonValue& e : v.toArray())
        l << e.toString();
    return l;
}

class VerifySettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FOldSettings = ProgramSettings;
        FOldDate = DispDateFormat;
        ProgramSettings.SecCopySettings = {u"bak~"_s, u"sync~"_s, u"$bak"_s, u"$sync"_s};
        ProgramSettings.OtherSettings.DefDriveId = u"Drive-?"_s;
    }
    void TearDown() override
    {
        ProgramSettings = FOldSettings;
        DispDateFormat = FOldDate;
        QLocale::setDefault(QLocale::c());
        InitLocaleFormats(QLocale::c());
    }

    QString Path(const QString& name) const { return FDir.filePath(name); }

    // A file as another program writes it, CRLF lines, UTF-16 with its mark.
    void WritePython(const QString& file, const QString& text) const
    {
        test::RunTool(test::Python,
                      {u"-c"_s,
                       u"import sys\n"
                       "text = sys.stdin.buffer.read().decode('utf-8').replace('\\n', '\\r\\n')\n"
                       "open(sys.argv[1], 'wb').write(text.encode('utf-16'))\n"_s,
                       file},
                      text.toUtf8());
    }

    // The file as configparser reads it: every section with its keys in file order.
    QJsonObject PythonReads(const QString& file) const
    {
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
        return QJsonDocument::fromJson(out).object();
    }

    static QByteArray FileBytes(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Options with every value off its default, passwords included.
    static TVerifyOptions FullOptions()
    {
        TVerifyOptions o;
        o.VerifyMode = vmZip;
        o.Source = u"/backups/Alles.zip"_s;
        o.ZipBase = u"/backups/base"_s; // not written outside the per-folder layout
        o.Dest = u"/home/u/Vergleich ü"_s;
        o.Origin = false;
        o.DriveIdent = u"Laufwerk-?"_s;
        o.AgeMode = 7;
        o.TimeCount = 12;
        o.Date = DayOf(2023, 2, 28);
        o.FilterRegular = true;
        o.FilterMode = fmExclude;
        o.Filter = u"^tmp.*"_s;
        o.UnpackCB = false;
        o.NoDecrypt = true;
        o.BakSec.DirPrefix = u"alt~"_s;
        o.BakSec.FileSuffix = u"_%bdate%-x"_s;
        o.SyncSec.DirPrefix = u"sy~"_s;
        o.SyncSec.FileSuffix = u"$s"_s;
        o.DefPwd = u"Fixed-Secret-1"_s;
        o.UserAccount = u"backup"_s;
        o.UserPwd = u"Account-Secret-2"_s;
        o.ProtMode = 0x86;
        o.TaskLogName = u"verify-%date%.log"_s;
        o.VfFtp = true;
        o.FtpPar.Host = u"127.0.0.1"_s;
        o.FtpPar.Username = u"ftpuser"_s;
        o.FtpPar.Password = u"Ftp-Secret-3"_s;
        o.FtpPar.Directory = u"/bu"_s;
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

// --- task files

// Ours, read by configparser: UTF-16 with mark, the marker section with program and version,
// the keys in their order, no password in the clear, an empty "Directory" outside the
// per-folder layout; written over a file of another program, whose unknown section stays while
// its unknown keys of "Verify" and its "Global" go; readable by the owner only.
TEST_F(VerifySettingsTest, TaskFileAsConfigparserReadsIt)
{
    const QString file = Path(u"job.vfj"_s);
    WritePython(file, u"[Global]\nOld=1\n[Verify]\nSource=/x\nStale=1\n[Extra]\nKeep=yes\n"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);

    QString error;
    ASSERT_TRUE(WriteVerifyTaskFile(file, FullOptions(), error)) << Str(error);
    EXPECT_TRUE(error.isEmpty());

    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const QJsonObject py = PythonReads(file);
    EXPECT_TRUE(py[u"bom"_s].toBool());
    const QStringList sections = Strings(py[u"sections"_s]);
    EXPECT_FALSE(sections.contains(u"Global"_s)) << Str(sections.join(u','));
    for (const QString& s : {u"Unicode"_s, u"Verify"_s, u"Extra"_s, u"Ftp"_s, u"Mail"_s, u"User"_s})
        EXPECT_TRUE(sections.contains(s)) << Str(s);
    const QJsonObject values = py[u"values"_s].toObject();
    EXPECT_EQ(values[u"Extra"_s].toObject()[u"Keep"_s].toString(), u"yes"_s);
    const QJsonObject unicode = values[u"Unicode"_s].toObject();
    EXPECT_EQ(unicode[u"Encoding"_s].toString(), u"UTF-16LE"_s);
    EXPECT_EQ(unicode[u"Program"_s].toString(), u"Quillon"_s);
    EXPECT_FALSE(unicode[u"Version"_s].toString().isEmpty());

    const QStringList want
        = {u"VerifyMode"_s, u"Source"_s,     u"Directory"_s, u"DestDir"_s,    u"Origin"_s,
           u"Mode"_s,       u"TimeCount"_s,  u"Date"_s,      u"LogFile"_s,    u"LogName"_s,
           u"UnCompress"_s, u"NoDecrypt"_s,  u"Password"_s,  u"BakPrefix"_s,  u"BakSuffix"_s,
           u"SyncPrefix"_s, u"SyncSuffix"_s, u"Regular"_s,   u"FilterMode"_s, u"Filter"_s,
           u"DriveId"_s,    u"FtpBackup"_s,  u"SendMail"_s};
    EXPECT_EQ(Strings(py[u"keys"_s].toObject()[u"Verify"_s]), want);

    const QJsonObject v = values[u"Verify"_s].toObject();
    const std::pair<QString, QString> keys[] = {
        {u"VerifyMode"_s, u"2"_s},   {u"Source"_s, u"/backups/Alles.zip"_s},
        {u"Directory"_s, QString()}, {u"DestDir"_s, u"/home/u/Vergleich ü"_s},
        {u"Origin"_s, u"0"_s},       {u"Mode"_s, u"7"_s},
        {u"TimeCount"_s, u"12"_s},   {u"Date"_s, u"2023-02-28"_s},
        {u"LogFile"_s, u"134"_s},    {u"LogName"_s, u"verify-%date%.log"_s},
        {u"UnCompress"_s, u"0"_s},   {u"NoDecrypt"_s, u"1"_s},
        {u"BakPrefix"_s, u"alt~"_s}, {u"BakSuffix"_s, u"_%bdate%-x"_s},
        {u"SyncPrefix"_s, u"sy~"_s}, {u"SyncSuffix"_s, u"$s"_s},
        {u"Regular"_s, u"1"_s},      {u"FilterMode"_s, u"2"_s},
        {u"Filter"_s, u"^tmp.*"_s},  {u"DriveId"_s, u"Laufwerk-?"_s},
        {u"FtpBackup"_s, u"1"_s},    {u"SendMail"_s, u"2"_s},
    };
    for (const auto& [key, value] : keys)
        EXPECT_EQ(v[key].toString(), value) << Str(key);
    EXPECT_FALSE(v[u"Password"_s].toString().isEmpty());
    EXPECT_EQ(values[u"Ftp"_s].toObject()[u"Host"_s].toString(), u"127.0.0.1"_s);
    EXPECT_EQ(values[u"Mail"_s].toObject()[u"Recipients"_s].toString(), u"a@example.invalid"_s);
    EXPECT_EQ(values[u"User"_s].toObject()[u"Username"_s].toString(), u"backup"_s);
    EXPECT_FALSE(values[u"User"_s].toObject()[u"Password"_s].toString().isEmpty());

    const QString text = py[u"text"_s].toString();
    for (const QString& secret :
         {u"Fixed-Secret-1"_s, u"Account-Secret-2"_s, u"Ftp-Secret-3"_s, u"Mail-Secret-4"_s})
        EXPECT_FALSE(text.contains(secret)) << Str(secret);

    // The per-folder layout keeps its root folder.
    TVerifyOptions perFolder = FullOptions();
    perFolder.VerifyMode = vmFolderZip;
    ASSERT_TRUE(WriteVerifyTaskFile(file, perFolder, error)) << Str(error);
    EXPECT_EQ(PythonReads(file)[u"values"_s][u"Verify"_s][u"Directory"_s].toString(),
              u"/backups/base"_s);
}

// Everything written reads back, passwords deciphered; without a fixed password no "Password"
// is written, and without an account or its password an empty account password.
TEST_F(VerifySettingsTest, TaskFileRoundTrip)
{
    const QString file = Path(u"round.vfj"_s);
    TVerifyOptions written = FullOptions();
    written.VerifyMode = vmFolderZip;
    QString error;
    ASSERT_TRUE(WriteVerifyTaskFile(file, written, error)) << Str(error);

    TVerifyOptions o;
    QString filterError, readError;
    ASSERT_TRUE(ReadVerifyTaskFile(file, o, filterError, readError)) << Str(readError);
    EXPECT_TRUE(filterError.isEmpty()) << Str(filterError);
    EXPECT_EQ(o.VerifyMode, vmFolderZip);
    EXPECT_EQ(o.Source, written.Source);
    EXPECT_EQ(o.SourceHistory, QStringList {written.Source});
    EXPECT_EQ(o.ZipBase, written.ZipBase);
    EXPECT_EQ(o.Dest, written.Dest);
    EXPECT_EQ(o.DestHistory, QStringList {written.Dest});
    EXPECT_FALSE(o.Origin);
    EXPECT_EQ(o.DriveIdent, written.DriveIdent);
    EXPECT_EQ(o.AgeMode, 7);
    EXPECT_EQ(o.TimeCount, 12);
    EXPECT_EQ(o.Date, written.Date);
    EXPECT_TRUE(o.FilterRegular);
    EXPECT_EQ(o.FilterMode, fmExclude);
    EXPECT_EQ(o.Filter, written.Filter);
    EXPECT_FALSE(o.UnpackCB);
    EXPECT_TRUE(o.NoDecrypt);
    for (const auto& [got, want] :
         {std::pair {&o.BakSec, &written.BakSec}, {&o.SyncSec, &written.SyncSec}}) {
        EXPECT_EQ(got->DirPrefix, want->DirPrefix);
        EXPECT_EQ(got->FileSuffix, want->FileSuffix);
        EXPECT_TRUE(got->Selection.Contains(ssDirs));
        EXPECT_TRUE(got->Selection.Contains(ssFiles));
    }
    EXPECT_EQ(o.DefPwd, written.DefPwd);
    EXPECT_EQ(o.UserAccount, written.UserAccount);
    EXPECT_EQ(o.UserPwd, written.UserPwd);
    EXPECT_EQ(o.ProtMode, 0x86);
    EXPECT_EQ(o.TaskLogName, written.TaskLogName);
    EXPECT_TRUE(o.VfFtp);
    EXPECT_EQ(o.FtpPar.Host, written.FtpPar.Host);
    EXPECT_EQ(o.FtpPar.Password, written.FtpPar.Password);
    EXPECT_EQ(o.FtpPar.Directory, written.FtpPar.Directory);
    EXPECT_EQ(o.MailMode, mmError);
    EXPECT_EQ(o.MailData.Password, written.MailData.Password);

    TVerifyOptions bare = written;
    bare.DefPwd.clear();
    bare.UserPwd.clear();
    ASSERT_TRUE(WriteVerifyTaskFile(file, bare, error)) << Str(error);
    QJsonObject values = PythonReads(file)[u"values"_s].toObject();
    EXPECT_FALSE(values[u"Verify"_s].toObject().contains(u"Password"_s));
    EXPECT_TRUE(values[u"User"_s].toObject().contains(u"Password"_s));
    EXPECT_EQ(values[u"User"_s].toObject()[u"Password"_s].toString(), QString());

    bare.UserPwd = u"Account-Secret-2"_s;
    bare.UserAccount.clear();
    ASSERT_TRUE(WriteVerifyTaskFile(file, bare, error)) << Str(error);
    values = PythonReads(file)[u"values"_s].toObject();
    EXPECT_EQ(values[u"User"_s].toObject()[u"Password"_s].toString(), QString());
}

// Files as older versions and other programs wrote them, each read over the same options.
TEST_F(VerifySettingsTest, WrittenByOthers)
{
    const TDateTime today = Today();
    struct TCase
    {
        const char* name;
        QString text;
        std::function<void(const TVerifyOptions&, const QString& filterError)> check;
    };
    const TCase cases[] = {
        {"per-folder layout without a zip file", u"[Verify]\nSource=/bu/folder\nVerifyMode=1\n"_s,
         [](const TVerifyOptions& o, const QString&) { EXPECT_EQ(o.VerifyMode, vmSingle); }},
        {"one-archive layout without a zip file",
         u"[Verify]\nSource=/bu/a.zip.old\nVerifyMode=2\n"_s,
         [](const TVerifyOptions& o, const QString&) { EXPECT_EQ(o.VerifyMode, vmSingle); }},
        {"one-archive layout with a zip file in capitals",
         u"[Verify]\nSource=/bu/ALL.ZIP\nVerifyMode=2\n"_s,
         [](const TVerifyOptions& o, const QString&) { EXPECT_EQ(o.VerifyMode, vmZip); }},
        {"a layout that does not exist", u"[Verify]\nSource=/bu/ALL.zip\nVerifyMode=7\n"_s,
         [](const TVerifyOptions& o, const QString&) { EXPECT_EQ(o.VerifyMode, vmSingle); }},
        {"mail without recipients", u"[Verify]\nSource=/b\nSendMail=1\n[Mail]\nSMTP=127.0.0.1\n"_s,
         [](const TVerifyOptions& o, const QString&) { EXPECT_EQ(o.MailMode, mmNone); }},
        {"mail without server",
         u"[Verify]\nSource=/b\nSendMail=2\n[Mail]\nRecipients=a@example.invalid\n"_s,
         [](const TVerifyOptions& o, const QString&) { EXPECT_EQ(o.MailMode, mmNone); }},
        {"mail with server and recipients",
         u"[Verify]\nSource=/b\nSendMail=1\n[Mail]\nSMTP=127.0.0.1\n"
         "Recipients=a@example.invalid\n"_s,
         [](const TVerifyOptions& o, const QString&) { EXPECT_EQ(o.MailMode, mmAlways); }},
        {"an account password without an account",
         u"[Verify]\nSource=/b\n[User]\nUsername=\nPassword="_s + EncryptStoredPassword(u"orphan"_s)
             + u"\n"_s,
         [](const TVerifyOptions& o, const QString&) {
             EXPECT_TRUE(o.UserAccount.isEmpty());
             EXPECT_TRUE(o.UserPwd.isEmpty());
         }},
        {"a date that is none, a count 0, an age mode out of range",
         u"[Verify]\nSource=/b\nDate=31.02.x\nTimeCount=0\nMode=12\n"_s,
         [today](const TVerifyOptions& o, const QString&) {
             // Read just now: today, or tomorrow when midnight passed meanwhile.
             EXPECT_TRUE(o.Date == today || o.Date == today + 1) << o.Date;
             EXPECT_EQ(o.TimeCount, 1);
             EXPECT_EQ(o.AgeMode, 0);
         }},
        {"a count above 999, a day after today",
         u"[Verify]\nSource=/b\nTimeCount=5000\nDate=2999-01-01\n"_s,
         [today](const TVerifyOptions& o, const QString&) {
             EXPECT_EQ(o.TimeCount, 999);
             EXPECT_TRUE(o.Date == today || o.Date == today + 1) << o.Date;
         }},
        {"a regular expression the filter refuses",
         u"[Verify]\nSource=/b\nRegular=1\nFilterMode=2\nFilter=(unclosed\n"_s,
         [](const TVerifyOptions& o, const QString& filterError) {
             EXPECT_FALSE(filterError.isEmpty());
             EXPECT_TRUE(o.FilterRegular);
             EXPECT_EQ(o.FilterMode, fmExclude);
             EXPECT_EQ(o.Filter, u"."_s);
         }},
        {"no keys at all", u"[Verify]\nSource=/b\n"_s,
         [](const TVerifyOptions& o, const QString& filterError) {
             EXPECT_TRUE(filterError.isEmpty());
             EXPECT_EQ(o.Source, u"/b"_s);
             EXPECT_EQ(o.SourceHistory, (QStringList {u"/b"_s, u"/recent"_s, u"/older"_s}));
             // No "DestDir": the comparison folder stays.
             EXPECT_EQ(o.Dest, u"/current-target"_s);
             EXPECT_TRUE(o.Origin);
             EXPECT_TRUE(o.ZipBase.isEmpty());
             EXPECT_TRUE(o.UnpackCB);
             EXPECT_FALSE(o.NoDecrypt);
             EXPECT_FALSE(o.FilterRegular);
             EXPECT_EQ(o.FilterMode, fmOff);
             EXPECT_EQ(o.Filter, u"*"_s);
             // The current log mode (its low three bits) and drive identifier stay.
             EXPECT_EQ(o.ProtMode, 0x05);
             EXPECT_TRUE(o.TaskLogName.isEmpty());
             EXPECT_EQ(o.DriveIdent, u"Now-?"_s);
             // No "Password": the fixed password set before does not stay.
             EXPECT_TRUE(o.DefPwd.isEmpty());
             EXPECT_FALSE(o.VfFtp);
             EXPECT_EQ(o.MailMode, mmNone);
             EXPECT_TRUE(o.UserPwd.isEmpty());
             EXPECT_EQ(o.BakSec.DirPrefix, u"bak~"_s);
             EXPECT_EQ(o.BakSec.FileSuffix, u"$bak"_s);
             EXPECT_EQ(o.SyncSec.DirPrefix, u"sync~"_s);
             EXPECT_EQ(o.SyncSec.FileSuffix, u"$sync"_s);
             EXPECT_TRUE(o.BakSec.Selection.Contains(ssDirs));
             EXPECT_TRUE(o.SyncSec.Selection.Contains(ssFiles));
         }},
        {"an empty password key", u"[Verify]\nSource=/b\nPassword=\n"_s,
         [](const TVerifyOptions& o, const QString&) { EXPECT_TRUE(o.DefPwd.isEmpty()); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Path(u"legacy.vfj"_s);
        WritePython(file, c.text);
        TVerifyOptions o;
        o.SourceHistory = {u"/recent"_s, u"/older"_s};
        o.Dest = u"/current-target"_s;
        o.ProtMode = 0x85;
        o.DriveIdent = u"Now-?"_s;
        o.DefPwd = u"left over"_s;
        o.UserAccount = u"someone"_s;
        o.UserPwd = u"left over too"_s;
        o.VfFtp = true;
        o.ZipBase = u"/stale"_s;
        o.MailMode = mmAlways;
        QString filterError, readError;
        ASSERT_TRUE(ReadVerifyTaskFile(file, o, filterError, readError)) << Str(readError);
        c.check(o, filterError);
    }
}

// A file that is not there reads as an empty one; one that cannot be read leaves the options
// alone and says so.
TEST_F(VerifySettingsTest, MissingAndUnreadableTaskFiles)
{
    if (test::RanAsNobody())
        return;
    TVerifyOptions o;
    o.DefPwd = u"gone"_s;
    o.VfFtp = true;
    QString filterError, readError;
    ASSERT_TRUE(ReadVerifyTaskFile(Path(u"none.vfj"_s), o, filterError, readError));
    EXPECT_TRUE(o.DefPwd.isEmpty());
    EXPECT_FALSE(o.VfFtp);
    EXPECT_TRUE(o.Source.isEmpty());

    const QString file = Path(u"locked.vfj"_s);
    WritePython(file, u"[Verify]\nSource=/other\n"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0), 0);
    o.Source = u"/kept"_s;
    o.VfFtp = true;
    EXPECT_FALSE(ReadVerifyTaskFile(file, o, filterError, readError));
    EXPECT_TRUE(readError.contains(file)) << Str(readError);
    EXPECT_EQ(o.Source, u"/kept"_s);
    EXPECT_TRUE(o.VfFtp);
}

// A save that cannot be made answers false with the reason and leaves the file on disk as it
// was: a folder the user may not write in, and a value that would break the file's lines.
TEST_F(VerifySettingsTest, FailedSaveKeepsTheOldFile)
{
    if (test::RanAsNobody())
        return;
    const QString folder = Path(u"ro"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + u"/job.vfj"_s;
    QString error;
    ASSERT_TRUE(WriteVerifyTaskFile(file, FullOptions(), error)) << Str(error);
    const QByteArray before = FileBytes(file);
    ASSERT_FALSE(before.isEmpty());

    TVerifyOptions changed = FullOptions();
    changed.Source = u"/changed"_s;
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const bool saved = WriteVerifyTaskFile(file, changed, error);
    QString newError;
    const bool savedNew = WriteVerifyTaskFile(folder + u"/new.vfj"_s, changed, newError);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(error.contains(file)) << Str(error);
    EXPECT_FALSE(savedNew);
    EXPECT_FALSE(newError.isEmpty());
    EXPECT_FALSE(QFile::exists(folder + u"/new.vfj"_s));
    EXPECT_EQ(FileBytes(file), before);

    changed.Dest = u"/a\n[Evil]\nx=1"_s;
    EXPECT_FALSE(WriteVerifyTaskFile(file, changed, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(FileBytes(file), before);
}

// --- the program settings

// Histories of at most 50 entries rewritten whole, "Verify" emptied and rewritten, other
// sections kept; read back with the start values that every program start has.
TEST_F(VerifySettingsTest, SettingsFileRoundTrip)
{
    const QString file = Path(u"Qarvon.ini"_s);
    WritePython(file,
                u"[Verify]\nLogFile=3\nUnknown=1\n[VSource]\nHistory70=/stale\n"
                "[Backup]\nLastDir=/keep\n"_s);
    TVerifyOptions o = FullOptions();
    o.SourceHistory.clear();
    for (int i = 0; i < 60; ++i)
        o.SourceHistory << u"/bu/%1"_s.arg(i);
    o.DestHistory = {u"/t/Case"_s, u"/t/case"_s};
    o.Source = u"/bu/Archiv.zip"_s;
    o.Dest = u"/t/case"_s;
    {
        const auto ini = TUnicodeIniFile::CreateForWrite(file, false);
        WriteVerifySettings(*ini, o);
        ini->Close();
    }
    const QJsonObject py = PythonReads(file);
    EXPECT_TRUE(py[u"bom"_s].toBool());
    const QJsonObject keys = py[u"keys"_s].toObject();
    const QStringList sources = Strings(keys[u"VSource"_s]);
    ASSERT_EQ(sources.size(), 50);
    EXPECT_EQ(sources.first(), u"History0"_s);
    EXPECT_EQ(sources.last(), u"History49"_s);
    EXPECT_EQ(Strings(keys[u"VDestination"_s]).size(), 2);
    const QJsonObject values = py[u"values"_s].toObject();
    EXPECT_EQ(values[u"Backup"_s].toObject()[u"LastDir"_s].toString(), u"/keep"_s);
    const QStringList verify = Strings(keys[u"Verify"_s]);
    EXPECT_EQ(verify,
              (QStringList {u"Source"_s, u"DestDir"_s, u"Mode"_s, u"TimeCount"_s, u"Date"_s,
                            u"VerifyMode"_s, u"UnCompress"_s, u"NoDecrypt"_s, u"BakPrefix"_s,
                            u"BakSuffix"_s, u"SyncPrefix"_s, u"SyncSuffix"_s, u"DriveId"_s}));
    EXPECT_EQ(values[u"Verify"_s][u"Mode"_s].toString(), u"7"_s);
    EXPECT_EQ(values[u"Verify"_s][u"DriveId"_s].toString(), u"Laufwerk-?"_s);

    TVerifyOptions r;
    r.ZipBase = u"/left"_s;
    r.Origin = false;
    r.ProtMode = 3;
    QString lastSource;
    ReadVerifySettings(*TUnicodeIniFile::CreateForRead(file), r, lastSource);
    EXPECT_EQ(lastSource, u"/bu/Archiv.zip"_s);
    EXPECT_EQ(r.Source, lastSource);
    EXPECT_EQ(r.SourceHistory.size(), 50);
    EXPECT_EQ(r.SourceHistory.first(), lastSource);
    EXPECT_EQ(r.SourceHistory.value(1), u"/bu/0"_s);
    // Two folders whose names differ in case are two folders.
    EXPECT_EQ(r.DestHistory, (QStringList {u"/t/case"_s, u"/t/Case"_s}));
    EXPECT_EQ(r.Dest, u"/t/case"_s);
    EXPECT_EQ(r.VerifyMode, vmZip);
    EXPECT_EQ(r.TimeCount, 12);
    EXPECT_EQ(r.Date, o.Date);
    EXPECT_FALSE(r.UnpackCB);
    EXPECT_TRUE(r.NoDecrypt);
    EXPECT_EQ(r.BakSec.DirPrefix, u"alt~"_s);
    EXPECT_EQ(r.SyncSec.FileSuffix, u"$s"_s);
    EXPECT_TRUE(r.BakSec.Selection.Contains(ssDirs));
    EXPECT_TRUE(r.BakSec.Selection.Contains(ssFiles));
    // Written but not taken over: every start begins with all files and the default drive
    // identifier; and always compares with the source folders, with no zip base.
    EXPECT_EQ(r.AgeMode, 0);
    EXPECT_EQ(r.DriveIdent, u"Drive-?"_s);
    EXPECT_EQ(r.ProtMode, 0);
    EXPECT_TRUE(r.Origin);
    EXPECT_TRUE(r.ZipBase.isEmpty());

    // A zip layout whose remembered location is a folder starts as separate files.
    {
        const auto ini = TUnicodeIniFile::CreateForWrite(file, false);
        TVerifyOptions folder = o;
        folder.Source = u"/bu/folder"_s;
        WriteVerifySettings(*ini, folder);
        ini->Close();
    }
    ReadVerifySettings(*TUnicodeIniFile::CreateForRead(file), r, lastSource);
    EXPECT_EQ(r.VerifyMode, vmSingle);

    // A comparison folder with a line break is refused before anything changed: saving the
    // object then keeps the earlier histories and keys.
    TVerifyOptions bad = o;
    bad.SourceHistory = {u"/only"_s};
    bad.DestHistory = {u"/t/x\n[Evil]"_s};
    {
        const auto ini = TUnicodeIniFile::CreateForWrite(file, false);
        EXPECT_THROW(WriteVerifySettings(*ini, bad), EWriteError);
        ini->Close();
    }
    const QJsonObject after = PythonReads(file)[u"keys"_s].toObject();
    EXPECT_EQ(Strings(after[u"VSource"_s]).size(), 50);
    EXPECT_EQ(Strings(after[u"Verify"_s]), verify);
}

// --- the snapshot

// The options shown when a task is loaded are set aside; a second task loaded over the first
// sets the first one's aside; putting them back switches off what only a task sets.
TEST_F(VerifySettingsTest, OptionsSetAsideWhileATaskIsShown)
{
    const QString first = Path(u"first.vfj"_s);
    const QString second = Path(u"second.vfj"_s);
    QString error, filterError, readError;
    ASSERT_TRUE(WriteVerifyTaskFile(first, FullOptions(), error)) << Str(error);
    WritePython(second, u"[Verify]\nSource=/second\nMode=3\nTimeCount=4\n"_s);

    TVerifyOptions o;
    o.Source = u"/mine"_s;
    o.Dest = u"/my-target"_s;
    o.AgeMode = 4;
    o.Date = DayOf(2021, 5, 1);
    o.Filter = u"*.txt"_s;
    o.FilterMode = fmInclude;
    o.DriveIdent = u"Mine-?"_s;
    o.ProtMode = 2;
    const TVOptions mine = SaveOptions(o);

    ASSERT_TRUE(ReadVerifyTaskFile(first, o, filterError, readError)) << Str(readError);
    const TVOptions firstTask = SaveOptions(o);
    ASSERT_TRUE(ReadVerifyTaskFile(second, o, filterError, readError)) << Str(readError);
    ASSERT_EQ(o.Source, u"/second"_s);
    EXPECT_TRUE(o.DefPwd.isEmpty());
    EXPECT_TRUE(o.UserPwd.isEmpty());
    EXPECT_EQ(o.MailMode, mmNone);

    RestoreOptions(firstTask, o);
    EXPECT_EQ(o.Source, u"/backups/Alles.zip"_s);
    EXPECT_EQ(o.VerifyMode, vmZip);
    EXPECT_EQ(o.AgeMode, 7);
    EXPECT_EQ(o.Filter, u"^tmp.*"_s);
    EXPECT_EQ(o.DriveIdent, u"Laufwerk-?"_s);
    EXPECT_EQ(o.FtpPar.Host, u"127.0.0.1"_s);

    // A fixed password, mail and the security-copy selections never outlive the task.
    ASSERT_TRUE(ReadVerifyTaskFile(first, o, filterError, readError)) << Str(readError);
    ASSERT_FALSE(o.DefPwd.isEmpty());
    o.BakSec.Selection = {};
    o.Date = Today() + 400; // beyond what the date field allows
    RestoreOptions(mine, o);
    EXPECT_EQ(o.Source, u"/mine"_s);
    EXPECT_EQ(o.Dest, u"/my-target"_s);
    EXPECT_TRUE(o.Origin);
    EXPECT_EQ(o.VerifyMode, vmSingle);
    EXPECT_EQ(o.AgeMode, 4);
    EXPECT_EQ(o.Date, DayOf(2021, 5, 1));
    EXPECT_EQ(o.Filter, u"*.txt"_s);
    EXPECT_EQ(o.FilterMode, fmInclude);
    EXPECT_FALSE(o.FilterRegular);
    EXPECT_EQ(o.DriveIdent, u"Mine-?"_s);
    EXPECT_EQ(o.ProtMode, 2);
    EXPECT_TRUE(o.UnpackCB);
    EXPECT_FALSE(o.NoDecrypt);
    EXPECT_TRUE(o.FtpPar.Host.isEmpty());
    EXPECT_TRUE(o.DefPwd.isEmpty());
    EXPECT_EQ(o.MailMode, mmNone);
    EXPECT_TRUE(o.BakSec.Selection.Contains(ssDirs));
    EXPECT_TRUE(o.BakSec.Selection.Contains(ssFiles));
    // Not part of the snapshot: the task's own.
    EXPECT_TRUE(o.VfFtp);
    EXPECT_EQ(o.UserAccount, u"backup"_s);
    EXPECT_EQ(o.TaskLogName, u"verify-%date%.log"_s);

    // A day that the date field refuses is not put back.
    TVOptions far = mine;
    far.Date = Today() + 400;
    RestoreOptions(far, o);
    EXPECT_EQ(o.Date, DayOf(2021, 5, 1));
}

// --- the age selection

// The local midnights of Days in Zone as seconds since 1970, computed by python.
QList<qint64> PythonMidnights(const char* zone, const QStringList& days)
{
    const QString script = uR"(
import datetime, sys, zoneinfo
tz = zoneinfo.ZoneInfo(sys.argv[1])
for d in sys.argv[2:]:
    print(int(datetime.datetime.fromisoformat(d).replace(tzinfo=tz).timestamp()))
)"_s;
    const QByteArray out = test::RunTool(
        test::Python, QStringList {u"-c"_s, script, QString::fromLatin1(zone)} + days);
    QList<qint64> l;
    for (const QByteArray& line : out.trimmed().split('\n'))
        l << line.toLongLong();
    return l;
}

// The texts, reference moments and comparison kinds of every age mode, in a zone east and one
// far east of UTC (both away from UTC, so that a reference taken as UTC shows): calendar months
// end at the month's last day, and "only this date" takes the day up to its last second.
TEST_F(VerifySettingsTest, AgeSelectionInTwoZones)
{
    const QLocale german(u"de_DE"_s);
    QLocale::setDefault(german);
    InitLocaleFormats(german);
    struct TCase
    {
        int mode;
        int count;
        QDate today;
        QString text; // after "Only files "; empty: "All files"
        QString reference; // ISO day; empty: not checked
        int kind;
    };
    const QDate march31(2024, 3, 31);
    const TCase cases[] = {
        {0, 5, march31, QString(), QString(), atAll},
        {1, 1, march31, u"older than 15.03.2024"_s, u"2024-03-15"_s, atOlder},
        {2, 1, march31, u"since 15.03.2024"_s, u"2024-03-15"_s, atSince},
        {3, 1, march31, u"older than 1 day"_s, u"2024-03-30"_s, atOlder},
        {4, 3, march31, u"not older than 3 days"_s, u"2024-03-28"_s, atSince},
        {5, 2, march31, u"older than 2 weeks"_s, u"2024-03-17"_s, atOlder},
        {6, 1, march31, u"not older than 1 week"_s, u"2024-03-24"_s, atSince},
        {7, 1, march31, u"older than 1 month"_s, u"2024-02-29"_s, atOlder},
        {7, 1, QDate(2023, 3, 31), u"older than 1 month"_s, u"2023-02-28"_s, atOlder},
        {8, 13, march31, u"not older than 13 months"_s, u"2023-02-28"_s, atSince},
        {9, 1, QDate(2024, 2, 29), u"older than 1 year"_s, u"2023-02-28"_s, atOlder},
        {10, 2, march31, u"not older than 2 years"_s, u"2022-03-31"_s, atSince},
        {11, 1, march31, u"only this date 15.03.2024"_s, u"2024-03-15"_s, atDay},
        {12, 1, march31, QString(), QString(), atAll},
    };
    for (const char* zone : {"Europe/Berlin", "Pacific/Auckland"}) {
        SCOPED_TRACE(zone);
        test::TZoneScope scope(zone);
        QStringList days;
        for (const TCase& c : cases)
            if (!c.reference.isEmpty())
                days << c.reference + u"T00:00:00"_s;
        days << u"2024-03-15T23:59:59"_s << u"2024-03-16T00:00:00"_s;
        const QList<qint64> midnights = PythonMidnights(zone, days);
        ASSERT_EQ(midnights.size(), days.size());
        int next = 0;
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.mode);
            TVerifyOptions o;
            o.AgeMode = c.mode;
            o.TimeCount = c.count;
            o.Date = DayOf(2024, 3, 15);
            const TVerifyAge age
                = GetAgeFilter(o, DayOf(c.today.year(), c.today.month(), c.today.day()));
            EXPECT_EQ(age.Text, c.text.isEmpty() ? u"All files"_s : u"Only files "_s + c.text);
            EXPECT_EQ(age.Kind, c.kind);
            if (!c.reference.isEmpty()) {
                EXPECT_EQ(qint64(age.RefTime), midnights[next++]) << Str(c.reference);
            }
        }

        TVerifyOptions day;
        day.AgeMode = 11;
        day.Date = DayOf(2024, 3, 15);
        const TVerifyAge only = GetAgeFilter(day, DayOf(2024, 3, 31));
        const quint32 lastSecond = quint32(midnights[next]);
        const quint32 nextDay = quint32(midnights[next + 1]);
        EXPECT_TRUE(MatchesAge(only.Kind, lastSecond, only.RefTime));
        EXPECT_FALSE(MatchesAge(only.Kind, nextDay, only.RefTime));
        EXPECT_FALSE(MatchesAge(only.Kind, only.RefTime - 1, only.RefTime));
    }
}

// --- a new task for a backup task

class VerifyTakeOverTest : public VerifySettingsTest
{
protected:
    void SetUp() override
    {
        VerifySettingsTest::SetUp();
        ProgramSettings.OtherSettings.DefDriveId = u"Drv?"_s;
        M.AddStandardDisks();
        M.AddLabel(u"USBDISK"_s, u"sdc1"_s);
        Vol = M.Folder(u"vol"_s);
        M.Mount(Vol, u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
        Src = Vol + u"/docs/work"_s;
        ASSERT_TRUE(QDir().mkpath(Src));
        Bak = M.Path(u"bak"_s);
        ASSERT_TRUE(QDir().mkpath(Bak));
    }

    // A backup task file as another program writes it: Sections maps each section to its
    // keys, written in that order after the marker section, UTF-16 with mark and CRLF lines.
    static void WriteBuj(const QString& file, const QJsonObject& sections)
    {
        test::RunTool(test::Python,
                      {u"-c"_s, uR"(
import json, sys
sections = json.loads(sys.stdin.read(), object_pairs_hook=lambda p: p)
lines = ['[Unicode]', 'Program=Quillon', 'Version=6.0', '']
for name, keys in sections:
    lines.append('[%s]' % name)
    text = lambda v: ('1' if v else '0') if isinstance(v, bool) else str(v)
    lines += ['%s=%s' % (k, text(v)) for k, v in keys]
    lines.append('')
open(sys.argv[1], 'wb').write(('\r\n'.join(lines) + '\r\n').encode('utf-16'))
)"_s,
                       file},
                      QJsonDocument(sections).toJson(QJsonDocument::Compact));
    }
    QString Task(const QJsonObject& global, const QJsonObject& more = {}) const
    {
        QJsonObject sections = more;
        sections[u"Global"_s] = global;
        if (!sections.contains(u"Dir000"_s))
            sections[u"Dir000"_s] = QJsonObject {{u"Source"_s, Src}};
        const QString file = M.Path(u"backup.buj"_s);
        WriteBuj(file, sections);
        return file;
    }

    test::TFakeMounts M;
    QString Vol;
    QString Src;
    QString Bak;
};

// Each destination layout gives the location and layout of its backup and what it is compared
// with; the drive folder is named after the source's volume.
TEST_F(VerifyTakeOverTest, DestinationLayouts)
{
    const struct
    {
        int layout;
        QString zipName;
        QString location; // below Bak
        int mode;
        QString dest; // "" the source folders, "src", "parent", "drive"
        bool zipBase;
    } cases[] = {
        {0, QString(), QString(), vmSingle, QString(), false},
        {1, QString(), u"/docs/work"_s, vmSingle, u"src"_s, false},
        {2, QString(), QString(), vmSingle, u"src"_s, false},
        {3, QString(), QString(), vmSingle, u"parent"_s, false},
        {4, u"QV-Zip-%date%"_s, u"/QV-Zip-*.zip"_s, vmZip, u"drive"_s, false},
        {4, u"Alles"_s, u"/Alles.zip"_s, vmZip, u"drive"_s, false},
        {5, u"-%volume%"_s, u"/work-VOL1.zip"_s, vmZip, u"src"_s, false},
        {6, u"QV-Zip-%date%"_s, u"/DrvUSBDISK/docs/work/QV-Zip-*.zip"_s, vmFolderZip, QString(),
         true},
        {7, u"backup.zip"_s, u"/docs/work/backup.zip"_s, vmFolderZip, u"src"_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        QJsonObject g {{u"FtpBackup"_s, false},   {u"Destination"_s, Bak},
                       {u"DestMode"_s, c.layout}, {u"DriveId"_s, u"Drv?"_s},
                       {u"Compress"_s, true},     {u"BackupCount"_s, 3}};
        if (!c.zipName.isEmpty())
            g[u"ZipName"_s] = c.zipName;
        const TVerifyTakeOver t = ReadVerifyTakeOver(
            Task(g, {{u"Dir000"_s, QJsonObject {{u"Source"_s, Src}, {u"Volume"_s, u"VOL1"_s}}}}));
        EXPECT_TRUE(t.Found);
        EXPECT_TRUE(t.Error.isEmpty());
        EXPECT_FALSE(t.Ftp);
        EXPECT_EQ(t.Source, Bak + c.location);
        EXPECT_EQ(t.VerifyMode, c.mode);
        const QString dest = c.dest == u"src"_s ? Src
            : c.dest == u"parent"_s             ? Vol + u"/docs"_s
            : c.dest == u"drive"_s              ? Vol
                                                : QString();
        EXPECT_EQ(t.Dest, dest);
        EXPECT_EQ(t.ZipBase, c.zipBase ? Bak : QString());
        EXPECT_TRUE(t.UnComp);
        EXPECT_EQ(t.DriveIdent, u"Drv?"_s);
    }
}

// Credentials, security copies, the drive identifier and a location with placeholders.
TEST_F(VerifyTakeOverTest, FurtherValues)
{
    const QJsonObject g {
        {u"Destination"_s, Bak + u"/%date%/more"_s},
        {u"DestMode"_s, 0},
        {u"DriveId"_s, u"Disk-"_s},
        {u"BakPrefix"_s, u"alt~"_s},
        {u"BakSuffix"_s, u"old"_s},
        {u"SyncPrefix"_s, u"sy~"_s},
        {u"SyncSuffix"_s, u"$s"_s},
    };
    const QJsonObject user {{u"Username"_s, u"backup"_s},
                            {u"Password"_s, EncryptStoredPassword(u"Acct-Secret"_s)}};
    const TVerifyTakeOver t = ReadVerifyTakeOver(Task(g, {{u"User"_s, user}}));
    ASSERT_TRUE(t.Found);
    EXPECT_EQ(t.Source, Bak + u"/"_s);
    EXPECT_EQ(t.DriveIdent, u"Disk-?"_s);
    EXPECT_FALSE(t.UnComp);
    EXPECT_EQ(t.UserAccount, u"backup"_s);
    EXPECT_EQ(t.UserPwd, u"Acct-Secret"_s);
    EXPECT_TRUE(t.BakSec.DirPrefix.startsWith(u"alt~"_s)) << Str(t.BakSec.DirPrefix);
    EXPECT_EQ(t.BakSec.FileSuffix, u"old"_s);
    EXPECT_TRUE(t.SyncSec.DirPrefix.startsWith(u"sy~"_s)) << Str(t.SyncSec.DirPrefix);
    EXPECT_EQ(t.SyncSec.FileSuffix, u"$s"_s);
    for (const TSecSettings* sec : {&t.BakSec, &t.SyncSec}) {
        EXPECT_TRUE(sec->Selection.Contains(ssDirs));
        EXPECT_TRUE(sec->Selection.Contains(ssFiles));
    }

    // A password without a user name is not taken.
    const QJsonObject noUser {{u"Username"_s, QString()},
                              {u"Password"_s, EncryptStoredPassword(u"Acct-Secret"_s)}};
    const TVerifyTakeOver u
        = ReadVerifyTakeOver(Task({{u"Destination"_s, Bak}}, {{u"User"_s, noUser}}));
    EXPECT_TRUE(u.UserAccount.isEmpty());
    EXPECT_TRUE(u.UserPwd.isEmpty());
}

// An FTP backup gives the server, names as the server keeps them, the folder before its first
// placeholder and separate files; the comparison follows the layout.
TEST_F(VerifyTakeOverTest, FtpBackup)
{
    const QJsonObject g {
        {u"FtpBackup"_s, true}, {u"Destination"_s, Bak},    {u"DestMode"_s, 4},
        {u"Compress"_s, true},  {u"CompressAsZip"_s, true},
    };
    const QJsonObject ftp {
        {u"Host"_s, u"127.0.0.1"_s},      {u"Port"_s, 2121},
        {u"Username"_s, u"ftpuser"_s},    {u"Password"_s, EncryptStoredPassword(u"Ftp-Secret"_s)},
        {u"SubDir"_s, u"/bu/%date%/x"_s}, {u"ChangeNames"_s, 1}};
    const TVerifyTakeOver t = ReadVerifyTakeOver(Task(g, {{u"Ftp"_s, ftp}}));
    ASSERT_TRUE(t.Found);
    EXPECT_TRUE(t.Ftp);
    EXPECT_TRUE(t.Source.isEmpty());
    EXPECT_TRUE(t.ZipBase.isEmpty());
    EXPECT_EQ(t.VerifyMode, vmSingle);
    EXPECT_EQ(t.Dest, Vol);
    EXPECT_TRUE(t.UnComp);
    EXPECT_EQ(t.FtpPar.Host, u"127.0.0.1"_s);
    EXPECT_EQ(t.FtpPar.Port, 2121);
    EXPECT_EQ(t.FtpPar.Username, u"ftpuser"_s);
    EXPECT_EQ(t.FtpPar.Password, u"Ftp-Secret"_s);
    EXPECT_EQ(t.FtpPar.Directory, u"/bu/"_s);
    EXPECT_EQ(t.FtpPar.CaseMode, tcNone);
}

// Without a backup task file: the documents folder to compare with, the default FTP settings,
// separate files, the default drive identifier; an unreadable one gives the same and says why.
TEST_F(VerifyTakeOverTest, WithoutABackupTaskFile)
{
    if (test::RanAsNobody())
        return;
    ProgramSettings.OtherSettings.DefDriveId = u"Drv"_s;
    TFtpParams defaults;
    InitFtpParams(defaults);
    for (const QString& name : {QString(), M.Path(u"none.buj"_s), M.Path(u"locked.buj"_s)}) {
        SCOPED_TRACE(Str(name));
        const bool locked = name.endsWith(u"locked.buj"_s);
        if (locked) {
            WriteBuj(name,
                     {{u"Global"_s, QJsonObject {{u"Destination"_s, Bak}, {u"DestMode"_s, 2}}}});
            ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0), 0);
        }
        const TVerifyTakeOver t = ReadVerifyTakeOver(name);
        EXPECT_FALSE(t.Found);
        EXPECT_EQ(t.Error.isEmpty(), !locked) << Str(t.Error);
        EXPECT_FALSE(t.Ftp);
        EXPECT_TRUE(t.Source.isEmpty());
        EXPECT_EQ(t.Dest, GetDocumentsDir());
        EXPECT_EQ(t.VerifyMode, vmSingle);
        EXPECT_FALSE(t.UnComp);
        EXPECT_EQ(t.DriveIdent, u"Drv?"_s);
        EXPECT_EQ(t.FtpPar, defaults);
        EXPECT_TRUE(t.UserAccount.isEmpty());
        EXPECT_EQ(t.BakSec.DirPrefix, u"bak~"_s);
        EXPECT_EQ(t.SyncSec.FileSuffix, u"$sync"_s);
    }
}

TEST_F(VerifySettingsTest, ZipNamePatterns)
{
    EXPECT_EQ(ZipNamePattern(u"QV-Zip-%date%"_s), u"QV-Zip-*"_s);
    EXPECT_EQ(ZipNamePattern(u"%date%-bu"_s), u"*"_s);
    EXPECT_EQ(ZipNamePattern(u"QV-Zip"_s), u"QV-Zip"_s);
}

} // namespace
} // namespace qv
