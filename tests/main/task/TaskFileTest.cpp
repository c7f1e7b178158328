/*
 * Checks how TTaskData turns a task file into settings and back again. Input files are written by
 * Python, read with ReadTaskFile and flattened by Describe into a map from field name to text, so
 * that a table of expected strings can cover defaults, older keys and corrections. The other
 * direction saves a task with WriteTaskFile and inspects the result by reading it back, by parsing
 * its bytes in Python or by looking up single INI keys. WriteRunStatus is tested as a separate,
 * partial update of an existing file. Defaults come from the global ProgramSettings, which the
 * fixture replaces and restores, and small recording classes stand in for the prompts, the log and
 * the source locator.
 */
#include "task/TaskData.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "base/Prompts.h"
#include "files/FileAttributes.h"
#include "platform/WinError.h"
#include "task/Crypt.h"

#include "TaskTestUtils.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Describe;
using test::Python;
using test::RunTool;
using test::Str;
using test::WriteWithPython;

// Gives each test its own temporary folder and known program settings. GoogleTest builds a new
// fixture object per test, so files of the same name in two tests never meet.
class TaskFileTest : public ::testing::Test
{
protected:
    // The reader falls back on ProgramSettings for keys a file lacks, so expected defaults depend
    // on the values set here. Changing one of them means changing the expectations too: 0x41 comes
    // back as TaskProtMode 65, for example, and "Drv" as DriveId.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FOldSettings = ProgramSettings;
        ProgramSettings.CopySettings.NoCompress = u"zip,gz,7z"_s;
        ProgramSettings.CopySettings.CompMode = 0;
        ProgramSettings.CopySettings.BufferSize = 65536;
        ProgramSettings.CopySettings.FTPBufferSize = 32768;
        // In order: the prefix for backups, the prefix for synchronisation, the backup suffix and
        // the synchronisation suffix. They reappear in the default BakSec text "0|~|bak|bak|1|1|0"
        // and in SyncSec as "_" and "sync".
        ProgramSettings.SecCopySettings = {u"~"_s, u"_"_s, u"bak"_s, u"sync"_s};
        ProgramSettings.OtherSettings.DefDriveId = u"Drv"_s;
        ProgramSettings.LogSettings.LogMode = 0x41;
    }
    // ProgramSettings is global to the process, so without this step the changed values would leak
    // into later tests.
    void TearDown() override { ProgramSettings = FOldSettings; }

    QString Path(const QString& name) const { return FDir.filePath(name); }
    // Creates missing parents as well and accepts a folder that already exists. Tests need real
    // folders because the writer leaves out subfolders that are gone.
    QString MakeDir(const QString& rel) const
    {
        QDir().mkpath(Path(rel));
        return Path(rel);
    }

    // The task of a file python wrote.
    QMap<QString, QString> ReadPython(const QString& text, const QString& encoding = u"utf-16"_s)
    {
        // The same name is used for every call, so a test that loops over cases overwrites the
        // previous file and must take what it needs from the returned map.
        const QString file = Path(u"py.buj"_s);
        WriteWithPython(file, text, encoding);
        TTaskData t;
        // ASSERT_TRUE cannot be used here because it returns without a value, which a function
        // with a result does not allow. After a failed read the map is still built, from whatever
        // the task then holds.
        EXPECT_TRUE(t.ReadTaskFile(file, true, iaNone));
        return Describe(t);
    }

    // Deletes the folder and its content when the fixture is destroyed.
    QTemporaryDir FDir;
    TQvSettings FOldSettings;
};

TEST_F(TaskFileTest, AFileWithoutKeysGivesTheDefaults)
{
    // The section exists but holds only the count, so the other values must come from
    // ProgramSettings or from fixed defaults of the reader. The buffer size 65536 is
    // CopySettings.BufferSize, for instance, while the copy timeout of 60 is set nowhere in the
    // fixture.
    const auto m = ReadPython(u"[Global]\nDirCount=0\n"_s);
    const std::pair<const char16_t*, QString> want[] = {
        {u"DirCount", u"0"_s},
        {u"DriveId", u"Drv"_s},
        {u"Compress", u"0"_s},
        {u"AktNoComp", u"zip,gz,7z"_s},
        {u"UserZipName", u"QV-Zip-%date%"_s},
        {u"ZipName", u"QV-Zip-%date%"_s},
        {u"TaskBufferSize", u"65536"_s},
        {u"CopyTimeout", u"60"_s},
        {u"TimeOutMax", u"5"_s},
        {u"FullSpeed", u"1"_s},
        {u"TaskPriority", u"3"_s},
        {u"DeltaTime", u"2"_s},
        {u"DstIgnore", u"2"_s},
        {u"CreationTime", u"1"_s},
        {u"IgnoreJunctions", u"1"_s},
        {u"ReplChar", u"~"_s},
        {u"TaskProtMode", u"65"_s},
        {u"BackupCount", u"1"_s},
        {u"LastBackupTime", u"0.000000"_s},
        {u"BakSec", u"0|~|bak|bak|1|1|0"_s},
        // A task without the key gets the synchronisation prefix as its folder suffix.
        {u"SyncSec", u"0|_|_|sync|1|1|0"_s},
        {u"BuPreCmd", u"|1|0"_s},
        {u"BuPostCmd", u"|1|0"_s},
        {u"MailMode", u"0"_s},
        {u"Mail", u"|||||||||25|0|0|0"_s},
    };
    // A name missing from the map yields an empty string, which fails here because none of the
    // expected texts is empty.
    for (const auto& [field, value] : want)
        EXPECT_EQ(m.value(QString::fromUtf16(field)), value) << Str(QString::fromUtf16(field));
    // The FTP record is one text with "|" between its parts: index 6 is the port and the last part
    // is the case mode.
    const QStringList ftp = m.value(u"Ftp"_s).split(u'|');
    EXPECT_EQ(ftp[6], u"21"_s);
    EXPECT_EQ(ftp.last(), u"1"_s) << "a missing ChangeNames reads as lower case";
}

// Keys, legacy forms and the corrections of the reader, one file each.
TEST_F(TaskFileTest, KeysAndOlderFormsReadAsTheyAlwaysDid)
{
    // One row checks one field. A file text that influences several fields is repeated, as with
    // the ArchBit and OnlyArch rows.
    struct Case
    {
        const char16_t* file;
        // Name of the field in the map made by Describe, which can differ from the key in the
        // file: NoCompTypes arrives as AktNoComp and Speed as MaxRate.
        const char16_t* field;
        const char16_t* value;
    };
    // The rows fix precedence and fallbacks. An empty NoCompTypes means the program default, while
    // "#" means an empty list. Speed in [Global] wins over [Ftp] unless it is 0. "bak-#3/4/2"
    // splits into the suffix "bak-#", 3 versions at most, an age of 4 weeks and 2 versions at
    // least, which Describe prints as 3|2|4. An unparsable LastBackup keeps its text but gives
    // time 0. Attachments are read from number 0 to 9 with empty ones skipped, so number 10 is
    // ignored.
    const Case cases[] = {
        {u"[Global]\nNoCompTypes=#\n", u"AktNoComp", u""},
        {u"[Global]\nNoCompTypes=\n", u"AktNoComp", u"zip,gz,7z"},
        {u"[Global]\nNoCompTypes=mp3,JPG\n", u"AktNoComp", u"mp3,JPG"},
        {u"[Global]\nCompareExact=1\nCompareSize=1\n", u"CompareMode", u"2"},
        {u"[Global]\nCompareExact=1\n", u"CompareMode", u"1"},
        {u"[Global]\nCompareSize=1\n", u"CompareMode", u"0"},
        {u"[Global]\nCompareMode=0\nCompareExact=1\nCompareSize=1\n", u"CompareMode", u"0"},
        {u"[Global]\n[Ftp]\nSpeed=500\n", u"MaxRate", u"500"},
        {u"[Global]\nSpeed=0\n[Ftp]\nSpeed=500\n", u"MaxRate", u"500"},
        {u"[Global]\nSpeed=100\n[Ftp]\nSpeed=500\n", u"MaxRate", u"100"},
        {u"[Global]\nEncrypt=1\nDestMode=4\nEncrypFilenames=1\nEncryptFilenames=0\n",
         u"EncryptFilenames", u"1"},
        {u"[Global]\nEncrypt=0\nDestMode=4\nEncrypFilenames=1\n", u"EncryptFilenames", u"0"},
        {u"[Global]\nEncrypt=1\nDestMode=2\nEncrypFilenames=1\n", u"EncryptFilenames", u"0"},
        {u"[Global]\nEncrypt=1\nFixPassword=1\nPassword=\n", u"FixPassword", u"0"},
        {u"[Global]\nFixPassword=1\n", u"FixPassword", u"0"},
        {u"[Global]\nSendMail=1\n[Mail]\nSMTP=mail.example\n", u"MailMode", u"0"},
        {u"[Global]\nSendMail=2\n[Mail]\nSMTP=mail.example\nRecipients=a@b\n", u"MailMode", u"2"},
        {u"[Global]\nClearDest=1\nDestMode=4\n", u"ClearDest", u"0"},
        {u"[Global]\nClearDest=1\nDestMode=2\nDirCount=2\n", u"ClearDest", u"0"},
        {u"[Global]\nClearDest=1\nDestMode=2\nDirCount=1\n", u"ClearDest", u"1"},
        {u"[Global]\nDestMode=1\nUseArch=0\nClearDest=0\nArchBit=1\nOnlyArch=1\n", u"ArchBit",
         u"0"},
        {u"[Global]\nDestMode=1\nUseArch=0\nClearDest=0\nArchBit=1\nOnlyArch=1\n", u"OnlyArch",
         u"0"},
        {u"[Global]\nDestMode=4\nUseArch=0\nClearDest=0\nArchBit=1\nOnlyArch=1\n", u"ArchBit",
         u"1"},
        {u"[Global]\nNote=say #hello#\n", u"TaskNote", u"say \"hello\""},
        {u"[Global]\nPreCommand=#/opt/my tool# -x\n", u"BuPreCmd", u"\"/opt/my tool\" -x|1|0"},
        {u"[Global]\nPostCommand=run\nPostWait=8282\nPostConditions=3\n", u"BuPostCmd",
         u"run|3|8282"},
        {u"[Global]\nCompress=1\nCompressAsZip=1\n", u"CompressAsZip", u"1"},
        {u"[Global]\nCompress=0\nCompressAsZip=1\n", u"CompressAsZip", u"0"},
        {u"[Global]\nIgnoreJunctions=1\nAllowJunctions=1\nFollowJunctions=1\n", u"UseJunctions",
         u"0"},
        {u"[Global]\nIgnoreJunctions=0\nAllowJunctions=1\nFollowJunctions=1\n", u"FollowJunctions",
         u"1"},
        {u"[Global]\nLogFile=1025\n", u"ShowErrors", u"1"},
        {u"[Global]\nLogFile=1\n", u"ShowErrors", u"0"},
        {u"[Global]\nZipSize=0x100000000\n", u"MaxZipSize", u"4294967296"},
        {u"[Global]\nZipSize=5000000000\n", u"MaxZipSize", u"5000000000"},
        {u"[Global]\nDestMode=5\nZipName=-%date%\n", u"ZipName", u"-%date%"},
        {u"[Global]\nDestMode=1\nZipDefault=Mine\n", u"ZipName", u"Mine"},
        {u"[Global]\nBakSuffix=bak-#3/4/2\nBakSecMode=4\n", u"BakSec", u"4|~|bak|bak-#|3|2|4"},
        {u"[Global]\nBakSuffix=old/8/1\nBakPrefix=$\n", u"BakSec", u"0|$|bak|old|1|1|8"},
        {u"[Global]\nSyncSecMode=0\nSyncSuffix=\nDirSuffix=d\n", u"SyncSec", u"0|_|d|sync|1|1|0"},
        {u"[Global]\nSyncSecMode=1\nSyncSuffix=\nDirSuffix=\n", u"SyncSec", u"1|_|||1|1|0"},
        {u"[Global]\nLastBackup=12/31/2023 10:00 PM\n", u"LastBackupTime", u"0.000000"},
        {u"[Global]\nLastBackup=12/31/2023 10:00 PM\n", u"LastBackupText", u"12/31/2023 10:00 PM"},
        {u"[Global]\nLastBackup=2024-01-02 12:00:00\n", u"LastBackupTime", u"45293.500000"},
        {u"[DirFilter]\nCount=3\nMask000=\"tmp dir\"\nMask001=old|cache\nMask002=#^x$\n",
         u"MaskExprs", u"tmp dir\ncache\n#^x$"},
        {u"[Mail]\nAttachLog=0\nSendLog=1\n", u"Mail", u"|||||||||25|0|1|0"},
        {u"[Mail]\nAsZip=2\n", u"Mail", u"|||||||||25|0|0|1"},
        {u"[Mail]\nAttachment0=a\nAttachment1=\nAttachment2=c\nAttachment9=j\nAttachment10=k\n",
         u"Mail", u"|||||||a,c,j||25|0|0|0"},
        {u"[User]\nUsername=\nPassword=x\n", u"UserAccount", u""},
    };
    // Many rows share a field name, so the trace prints the whole file text to identify the one
    // that failed.
    for (const Case& c : cases) {
        const QString file = QString::fromUtf16(c.file);
        SCOPED_TRACE(Str(file));
        // An absent field also reads as an empty string, so a row that expects "" cannot tell an
        // empty value from a misspelt field name.
        EXPECT_EQ(ReadPython(file).value(QString::fromUtf16(c.field)), QString::fromUtf16(c.value));
    }
}

TEST_F(TaskFileTest, FtpRecordKeys)
{
    struct Case
    {
        const char16_t* file;
        // Counted from 0 after splitting at "|". Inserting a part into the Describe text shifts
        // these numbers.
        int field; // position in the Describe text
        const char16_t* value;
    };
    // TimeOffset packs a flag and a shifted value into one number: 4096 marks the offset as used
    // and 720 is added to keep the rest positive. So 4876 - 4096 - 720 gives 60 minutes in use,
    // and 840 - 720 gives 120 not in use. A Timeout alone leaves the connection timeout at 60000,
    // while ConnTimeout sets it.
    const Case cases[] = {
        {u"[Ftp]\nTimeOffset=4876\n", 8, u"60"},
        {u"[Ftp]\nTimeOffset=4876\n", 9, u"1"},
        {u"[Ftp]\nTimeOffset=840\n", 9, u"0"},
        {u"[Ftp]\nTimeOffset=840\n", 8, u"120"},
        {u"[Ftp]\nChangeNames=2\n", 23, u"2"},
        {u"[Ftp]\nChangeNames=0\n", 23, u"0"},
        {u"[Ftp]\nReplChar=\"a b\"\n", 4, u"a b"},
        {u"[Ftp]\nTimeout=5000\n", 10, u"60000"},
        {u"[Ftp]\nTimeout=5000\n", 12, u"5000"},
        {u"[Ftp]\nTimeout=5000\nConnTimeout=7\n", 10, u"7"},
        {u"[Ftp]\nPassive=0\n", 16, u"0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(QString::fromUtf16(c.file)));
        // Calling value() with an index beyond the end returns an empty string instead of
        // crashing, so a shortened record shows up as a failed comparison.
        const QStringList f = ReadPython(QString::fromUtf16(c.file)).value(u"Ftp"_s).split(u'|');
        EXPECT_EQ(f.value(c.field), QString::fromUtf16(c.value));
    }
}

// Covers what the reader drops or replaces in source sections. [Dir001] has an empty source and is
// skipped, so Dir1 in the result stems from [Dir002] and Dir2 from [Dir003].
TEST_F(TaskFileTest, SourceSectionsReadWithTheirCorrections)
{
    const QString src = MakeDir(u"src"_s);
    MakeDir(u"src/with blank"_s);
    MakeDir(u"src/plain"_s);
    // Attributes=137 holds four two-bit values, lowest first: 137 = 1 + 2*4 + 0*16 + 2*64 gives
    // 1|2|0|2. The byte count is split into 32-bit halves: 1 * 4294967296 + 705032704 =
    // 5000000000. Of the five subfolders, the absolute path, the drive path and the one with ".."
    // are dropped, and the remaining two come back in sorted order.
    const QString text = uR"([Global]
DirCount=4
[Dir000]
Source=%1
Filter=*.*
FilterMode=-1
TimeMode=9
Days=3
SizeMode=3
MinSize=10
MaxSize=x
Attributes=137
BackupMode=1
Exclude=TMP,"A B",<ohne>
FileCount=5
ByteCountH=1
ByteCountL=705032704
SyncCount=4
DirFilter=tmp,"old dir"
IncludeDirs=1
SubCount=5
SubDir000="with blank"
SubDir001=plain
SubDir002=/etc
SubDir003=c:x
SubDir004=../escape
[Dir001]
Source=
[Dir002]
Source=%1/plain
Enabled=0
Regular=1
Filter=^a.*
FilterMode=2
TimeMode=3
DateFrom=2024-01-01
DayTime=07:30
[Dir003]
Source=%1/with blank
Volume=STICK
TimeMode=3
DateFrom=2024-01-01
DateTo=2024-02-01
DayTime=07:30
FileCount=1
ByteCountH=0
ByteCountL=-1
)"_s.arg(src);
    const auto m = ReadPython(text);
    // The low half of a byte count is taken as unsigned, so ByteCountL=-1 with a high half of 0
    // becomes 4294967295. An unreadable MaxSize falls back to 17179869184. Dates are day numbers,
    // with the time as a fraction: 2024-01-01 is 45292 and 07:30 is 0.3125. For Dir1.TmPeriod the
    // tail of the expected text is copied from the result, so only its leading mode is really
    // checked.
    const std::pair<const char16_t*, QString> want[] = {
        {u"DirCount", u"3"_s},
        {u"Dir0.VPath", src},
        {u"Dir0.IsAvailable", u"1"_s},
        {u"Dir0.Selected", u"1"_s},
        // "*.*" is the match-all text, and a match-all mask filter is off.
        {u"Dir0.FFilter", u"0|0|*.*"_s},
        {u"Dir0.SizeLimits", u"3|10|17179869184"_s},
        {u"Dir0.Attributes", u"1|2|0|2"_s},
        {u"Dir0.InclMode", u"1"_s},
        {u"Dir0.Exclude", u"TMP,A B,<ohne>"_s},
        {u"Dir0.ICount", u"5"_s},
        {u"Dir0.IBytes", u"5000000000"_s},
        {u"Dir0.SyncCount", u"4"_s},
        {u"Dir0.DoUpdate", u"0"_s},
        {u"Dir0.DirMask", u"tmp\nold dir"_s},
        {u"Dir0.IncludeDirs", u"1"_s},
        {u"Dir0.SubDirList", src + u"/plain/\n"_s + src + u"/with blank/"_s},
        {u"Dir1.VPath", src + u"/plain"_s},
        {u"Dir1.Selected", u"0"_s},
        {u"Dir1.FFilter", u"1|2|^a.*"_s},
        // No FileCount: statistics unknown, and every later entry is rebuilt too.
        {u"Dir1.ICount", u"-1"_s},
        {u"Dir1.IBytes", u"-1"_s},
        {u"Dir1.DoUpdate", u"1"_s},
        // A span without its end date is no filter.
        {u"Dir1.TmPeriod", u"0|"_s + m.value(u"Dir1.TmPeriod"_s).section(u'|', 1)},
        {u"Dir2.DoUpdate", u"1"_s},
        {u"Dir2.IBytes", u"4294967295"_s},
        {u"Dir2.TmPeriod", u"3|0|1|0.312500|45292.000000|45323.000000"_s},
        // The volume name of a folder on a fixed drive is dropped.
        {u"Dir2.VName", u""_s},
    };
    for (const auto& [field, value] : want)
        EXPECT_EQ(m.value(QString::fromUtf16(field)), value) << Str(QString::fromUtf16(field));
    EXPECT_TRUE(m.value(u"Dir0.TmPeriod"_s).startsWith(u"0|0|3|"_s)) << "TimeMode 9 reads as 0";
}

// A damaged file with huge counts reads what its sections hold, without walking or storing
// billions of missing entries.
TEST_F(TaskFileTest, HugeCountsReadOnlyWhatIsThere)
{
    const QString src = MakeDir(u"src"_s);
    // Numbers are padded to three digits, so [Dir1000] counts as a source while [Dir01] does not.
    // Gaps between sections close up, which makes [Dir1000] the second source. A gap between masks
    // stays instead: the missing Mask001 becomes an empty entry between "a" and "c".
    const auto m
        = ReadPython(u"[Global]\nDirCount=2147483647\n[DirFilter]\nCount=2147483647\n"
                     "Mask000=a\nMask002=c\n[Dir000]\nSource=%1\nSubCount=2147483647\n"
                     "SubDir000=x\n[Dir1000]\nSource=%1\n[Dir01]\nSource=/no\n"_s.arg(src));
    EXPECT_EQ(m.value(u"DirCount"_s), u"2"_s);
    EXPECT_EQ(m.value(u"MaskExprs"_s), u"a\n\nc"_s);
    EXPECT_EQ(m.value(u"Dir0.SubDirList"_s), src + u"/x/"_s);
    EXPECT_EQ(m.value(u"Dir1.VPath"_s), src);
}

TEST_F(TaskFileTest, OlderEncodingsReadTheSame)
{
    // The umlaut and the accent have different bytes in the encodings tried: "ü" is two bytes in
    // UTF-8 but the single byte FC in cp1252. Plain ASCII text would not show a wrong choice
    // between those two.
    const QString text
        = u"[Global]\nDestination=/srv/Sicherung für Müller\nNote=Café\nDirCount=0\n"_s;
    for (const QString& encoding : {u"utf-16"_s, u"utf-8"_s, u"cp1252"_s}) {
        SCOPED_TRACE(Str(encoding));
        const auto m = ReadPython(text, encoding);
        EXPECT_EQ(m.value(u"Destination"_s), u"/srv/Sicherung für Müller"_s);
        EXPECT_EQ(m.value(u"TaskNote"_s), u"Café"_s);
    }
}

TEST_F(TaskFileTest, MissingFileReadsAsFalseAndChangesNothing)
{
    TTaskData t;
    // The value is set beforehand so that a reader which resets the task before it notices the
    // missing file would be caught.
    t.Destination = u"/kept"_s;
    EXPECT_FALSE(t.ReadTaskFile(Path(u"none.buj"_s), true, iaNone));
    EXPECT_EQ(t.Destination, u"/kept"_s);
}

// A rich task with every kind of value.
void FillRichTask(TTaskData& t, const QString& src)
{
    // Holds a line break, quotes, a backslash and "#" together, which only the marked form of a
    // stored note can carry unchanged.
    t.TaskNote = u"first line\r\nsecond \"quoted\" C:\\new # end"_s;
    t.TaskPwd = u"task-pw"_s;
    t.BuFtp = true;
    t.Destination = u"/backup/dest"_s;
    t.DriveId = u"Drive?"_s;
    t.FtpPar.Host = u"::1"_s;
    t.FtpPar.Username = u"ftpuser"_s;
    t.FtpPar.Password = u"ftp pass ü"_s;
    t.FtpPar.Directory = u"/up/%date%"_s;
    t.FtpPar.InvalidChars = u"a b"_s;
    t.FtpPar.Port = 2121;
    t.FtpPar.SecureMode = 2;
    // Stored as 4096 + 720 - 120 = 4696, the value expected in the written file.
    t.FtpPar.TimeOffset = -120;
    t.FtpPar.UseTimeOffset = true;
    t.FtpPar.UseIPv6 = true;
    t.FtpPar.CaseMode = tcUpper;
    t.FtpPar.Proxy = {u"proxy"_s, u"puser"_s, u"ppw"_s, 8021, 3};
    t.DestMode = 1;
    t.UserZipName = u"Zip-%date%"_s;
    t.ZipName = u"Name-%time%"_s;
    // Larger than 32 bits can hold, so a narrower type on the way to the file or back would change
    // it.
    t.MaxZipSize = 5000000000;
    t.UseArch = true;
    t.ArchBit = true;
    t.OnlyArch = true;
    t.Compress = true;
    t.CompressAsZip = true;
    t.AktNoComp = {u"ZIP"_s, u"MP3"_s};
    t.Encrypt = 3;
    t.LastCrypt = 3;
    t.EncryptFilenames = false;
    t.FixPassword = true;
    t.CryptPwd = u"crypt-pw"_s;
    t.DeleteFile = true;
    t.DelSourceDelDir = 2;
    t.Verify = t.UseVss = t.CopySummary = t.CopyAltStreams = t.CopyPermissions = true;
    t.CreationTime = false;
    t.CopyNoAttributes = t.EmptyDirs = true;
    t.FnMode = tcLower;
    t.ReplMode = cpSimple;
    t.ReplChar = u'_';
    t.TaskBufferSize = 1 << 20;
    t.CopyTimeout = 30;
    t.TimeOutMax = 9;
    t.MaxRate = 777;
    t.FullSpeed = false;
    t.TaskPriority = 1;
    t.DeltaTime = 10;
    t.DstIgnore = 1;
    t.CompareMode = 3;
    t.IgnoreJunctions = false;
    t.UseJunctions = t.FollowJunctions = true;
    t.ScanDirs = t.NoWriteCache = t.WriteTsFile = t.SkipDir = t.DisplayOff = t.NoVolCheck = true;
    // The bit 0x400 has to agree with ShowErrors in the next line: the file keeps both in LogFile,
    // here 0x443 = 1091, and the reader derives ShowErrors from that bit.
    t.TaskProtMode = 0x443;
    t.ShowErrors = true;
    t.TaskLogName = u"%taskname%-%date%.log"_s;
    t.MailMode = mmError;
    t.MailData = {u"smtp.example"_s,
                  u"muser"_s,
                  u"mpw"_s,
                  u"Backup"_s,
                  u"me@example"_s,
                  u"a@example,#b@example"_s,
                  u"Report %taskname%"_s,
                  u"/tmp/a.txt,/tmp/b.log"_s,
                  u"zip-pw"_s,
                  587,
                  stExplicit,
                  mmError,
                  zmEncrypt,
                  QString()};
    t.SyncMode = 2;
    t.SyncBefore = t.UseRecycler = true;
    t.BakFiles = true;
    // The suffix and the three history values share one key and are written as "old-#12/5/3", in
    // the order most versions, age in weeks, fewest versions.
    t.BakSec.DirMode = sdRootDir;
    t.BakSec.DirPrefix = u"$"_s;
    t.BakSec.FileSuffix = u"old-#"_s;
    t.BakSec.MaxHist = 12;
    t.BakSec.MinHist = 3;
    t.BakSec.AgeInWeeks = 5;
    t.SyncFiles = true;
    t.SyncSec.DirMode = sdSubDir;
    t.SyncSec.DirPrefix = u"="_s;
    t.SyncSec.DirSuffix = u"%bdate%"_s;
    t.SyncSec.FileSuffix = u"+gone"_s;
    // Leaves the commands in plain form. Neither of them contains "#" or a line break, so the
    // writer has no need to switch to the enciphered form.
    t.CmdEnc = 0;
    // The wait time and the flags are added into one number. The two flags make up 24576, so the
    // file holds 24576 + 90 = 24666 for PreWait.
    t.BuPreCmd = {u"\"/opt/pre tool\" --x"_s, 4, 90 + ExtProgEnabled + ExtProgIgnoreTimeout};
    t.BuPostCmd = {u"/usr/bin/post"_s, PostNotIfCanceled | PostNotIfIdle, ExtProgEnabled};
    t.BackupCount = 42;
    // The text and the time below must name the same moment, since the reader works out the time
    // from the stored text: 45293.5 is noon on 2024-01-02.
    t.LastBackupText = u"2024-01-02 12:00:00"_s;
    t.LastBackupTime = 45293.5;
    t.UserAccount = u"netuser"_s;
    t.UserPwd = u"net-pw"_s;
    t.MaskExprs = {u"tmp"_s, u"old dir"_s, u"#^cache$"_s};
    // Two entries are enough to reach both sides of the paired options: include and exclude,
    // selected and not, with and without subfolders.
    for (int i = 0; i < 2; ++i) {
        auto e = std::make_unique<TExtensionList>(t.DefaultPeriod(), i == 0 ? sdmNormal : sdmFiles);
        e->VPath = i == 0 ? src : src + u"/sub dir"_s;
        e->SPath = e->VPath;
        e->IsAvailable = true;
        e->Selected = i == 0;
        e->FFilter->SetMode(fmExclude);
        e->FFilter->SetFilter(i == 0 ? u"*.tmp|*.bak"_s : u"one.txt|two"_s);
        e->EFilter->SetRegular(true);
        e->EFilter->SetMode(fmInclude);
        e->EFilter->SetFilter(u"^(doc|txt)$"_s);
        e->TmPeriod = {tmSpan, trBoth, 7, 0.75, 45000, 45100};
        e->SizeLimits = {szBetween, 100, 5000000000};
        // Packs into two bits per value, lowest first: 1 + 2*4 + 0*16 + 1*64 = 73 in the file.
        e->Attributes = {amInclude, amExclude, amIgnore, amInclude};
        e->InclMode = i == 0 ? buInclude : buExclude;
        e->Include.Add(u"DOC"_s);
        e->Include.Add(u"A B"_s);
        e->Exclude.Add(u"<ohne>"_s);
        // Gives the list entries their data object, with the position as Index. The list takes
        // over ownership through the move.
        for (TTypeList* l : {&e->Include, &e->Exclude})
            for (int k = 0; k < l->Count(); ++k) {
                auto data = std::make_unique<TExtListData>();
                data->Index = k;
                l->SetData(k, std::move(data));
            }
        // Only the list that matches InclMode is kept. The first source therefore has no Exclude
        // key in the file and the second no Include key.
        if (i == 1)
            e->Include.Clear();
        else
            e->Exclude.Clear();
        e->ICount = 12 + i;
        e->IBytes = 5000000000 + i;
        e->SyncCount = 3;
        e->DirMask = {u"old dir"_s};
        e->IncludeDirs = true;
        if (i == 0) {
            // Added against the sort order on purpose of the check: the file lists "plain/" as
            // SubDir000 and "sub dir/" as SubDir001.
            e->SubDirList.Add(src + u"/sub dir/"_s);
            e->SubDirList.Add(src + u"/plain/"_s);
        }
        t.SourceDirs.push_back(std::move(e));
    }
}

// Writes a full task, reads it into a fresh object and compares the two as text, field by field.
TEST_F(TaskFileTest, ARichTaskSurvivesWriteAndRead)
{
    const QString src = MakeDir(u"src"_s);
    MakeDir(u"src/sub dir"_s);
    MakeDir(u"src/plain"_s);
    TTaskData t;
    FillRichTask(t, src);
    const QString file = Path(u"rich.buj"_s);
    ASSERT_TRUE(t.WriteTaskFile(file));
    // Saving also makes the written path the current name of the task.
    EXPECT_EQ(t.ActTaskName, file);
    TTaskData r;
    ASSERT_TRUE(r.ReadTaskFile(file, true, iaNone));
    auto want = Describe(t);
    auto got = Describe(r);
    // Saving writes the change of encryption that the next run sees; reading sets the
    // derived values.
    want[u"EncChg"_s] = u"0"_s;
    for (auto it = want.cbegin(); it != want.cend(); ++it)
        EXPECT_EQ(got.value(it.key()), it.value()) << Str(it.key());
    // The loop sees only the expected keys, and an absent key passes there when its expected value
    // is empty. Comparing the sizes catches missing and surplus fields.
    EXPECT_EQ(got.size(), want.size());
}

// A mistake shared by the writer and its own reader would cancel out in a round trip, so here an
// independent INI parser judges the bytes.
TEST_F(TaskFileTest, WrittenBytesReadByPythonConfigparser)
{
    const QString src = MakeDir(u"src"_s);
    MakeDir(u"src/sub dir"_s);
    MakeDir(u"src/plain"_s);
    TTaskData t;
    FillRichTask(t, src);
    const QString file = Path(u"py-read.buj"_s);
    ASSERT_TRUE(t.WriteTaskFile(file));
    // The script insists on a UTF-16 little-endian byte-order mark and on CR LF at every line end.
    // strict=True rejects duplicate sections and keys, optionxform=str keeps the case of key
    // names, and interpolation must be off because values such as "%date%" contain percent signs.
    // The result is a flat JSON object with names like "Global.DirCount".
    const QByteArray out = RunTool(Python,
                                   {u"-c"_s, uR"(import sys, json, configparser
raw = open(sys.argv[1], 'rb').read()
assert raw[:2] == b'\xff\xfe', 'no byte-order mark'
text = raw[2:].decode('utf-16-le')
assert '\r\n' in text and '\n' not in text.replace('\r\n', '')
cp = configparser.ConfigParser(interpolation=None, strict=True)
cp.optionxform = str
cp.read_string(text)
out = {s + '.' + k: v for s in cp.sections() for k, v in cp[s].items()}
out['sections'] = ','.join(cp.sections())
print(json.dumps(out))
)"_s,
                                    file});
    const QJsonObject o = QJsonDocument::fromJson(out).object();
    // The section list is compared as a whole, so an added or moved section fails as well. Numbers
    // that do not fit 32 bits are written in two ways: ZipSize as one decimal number, byte counts
    // as a high and a low half.
    const std::pair<const char16_t*, QString> want[] = {
        {u"sections", u"Unicode,Global,Ftp,Proxy,Mail,User,DirFilter,Dir000,Dir001"_s},
        {u"Unicode.Program", u"Quillon"_s},
        {u"Global.Destination", u"/backup/dest"_s},
        {u"Global.DirCount", u"2"_s},
        {u"Global.FtpBackup", u"1"_s},
        {u"Global.NoCompTypes", u"ZIP,MP3"_s},
        {u"Global.ZipSize", u"5000000000"_s},
        {u"Global.LogFile", u"1091"_s},
        {u"Global.BakSuffix", u"old-#12/5/3"_s},
        {u"Global.PreCommand", u"#/opt/pre tool# --x"_s},
        {u"Global.PreWait", u"24666"_s},
        {u"Global.EncryptCommands", u"0"_s},
        {u"Global.ChangedEnc", u"0"_s},
        {u"Global.LastBackup", u"2024-01-02 12:00:00"_s},
        {u"Ftp.TimeOffset", u"4696"_s},
        {u"Ftp.ReplChar", u"\"a b\""_s},
        {u"Proxy.ProxyType", u"3"_s},
        {u"Mail.Attachment1", u"/tmp/b.log"_s},
        {u"DirFilter.Count", u"3"_s},
        {u"DirFilter.Mask001", u"\"old dir\""_s},
        {u"Dir000.Source", src},
        {u"Dir000.ByteCountH", u"1"_s},
        {u"Dir000.ByteCountL", u"705032704"_s},
        {u"Dir000.Attributes", u"73"_s},
        {u"Dir000.Include", u"DOC,\"A B\""_s},
        {u"Dir000.SubCount", u"2"_s},
        {u"Dir000.SubDir000", u"plain/"_s},
        {u"Dir000.SubDir001", u"\"sub dir/\""_s},
        {u"Dir000.DirFilter", u"\"old dir\""_s},
        {u"Dir001.Exclude", u"<ohne>"_s},
        {u"Dir001.Enabled", u"0"_s},
    };
    for (const auto& [key, value] : want)
        EXPECT_EQ(o.value(QString::fromUtf16(key)).toString(), value)
            << Str(QString::fromUtf16(key));
    // Empty lists and the switched-off encryption of file names leave no key behind at all, rather
    // than an empty one.
    EXPECT_FALSE(o.contains(u"Dir000.Exclude"_s));
    EXPECT_FALSE(o.contains(u"Dir001.Include"_s));
    EXPECT_FALSE(o.contains(u"Global.EncrypFilenames"_s));
    // No secret is in clear text.
    for (const QString& secret : {u"task-pw"_s, u"crypt-pw"_s, u"net-pw"_s, u"mpw"_s, u"zip-pw"_s})
        EXPECT_FALSE(out.contains(secret.toUtf8())) << Str(secret);
    // Absence of the clear text alone would also hold if the passwords were lost, so two of them
    // are deciphered again.
    EXPECT_EQ(DecryptStoredPassword(o.value(u"Global.TaskPwd"_s).toString()), u"task-pw"_s);
    EXPECT_EQ(DecryptStoredPassword(o.value(u"Ftp.Password"_s).toString()), u"ftp pass ü"_s);
}

TEST_F(TaskFileTest, WriterRules)
{
    const QString src = MakeDir(u"src"_s);
    MakeDir(u"src/a"_s);
    const QString file = Path(u"rules.buj"_s);
    const auto written = [&](const QString& section, const QString& key) {
        const auto ini = TUnicodeIniFile::CreateForRead(file);
        return ini->ValueExists(section, key) ? ini->ReadString(section, key, QString())
                                              : u"<none>"_s;
    };
    // Adds a source with default filters. The path does not have to exist: a missing source folder
    // is still written, unlike a missing subfolder.
    const auto addSource = [&](TTaskData& t, const QString& path) {
        auto e = std::make_unique<TExtensionList>(t.DefaultPeriod(), sdmNormal);
        e->VPath = e->SPath = path;
        t.SourceDirs.push_back(std::move(e));
    };
    {
        TTaskData t;
        t.AktNoComp.clear();
        t.ClearDest = true;
        t.SyncMode = 3;
        t.DestMode = 5;
        t.ZipName = u"<root>-%date%-x"_s;
        t.ShowErrors = false;
        t.TaskProtMode = 0x401;
        addSource(t, src);
        addSource(t, src + u"/a"_s);
        addSource(t, src + u"/missing"_s);
        t.SourceDirs[0]->SubDirList.Add(src + u"/a/"_s, true);
        t.SourceDirs[0]->SubDirList.Add(src + u"/gone/"_s);
        // The vector selects sources and sets their order. Index 2 becomes Dir000, index 0 becomes
        // Dir001, and index 1 is left out, which gives a DirCount of 2.
        ASSERT_TRUE(t.WriteTaskFile(file, std::vector<int> {2, 0}));
        // Clearing the destination and synchronising exclude each other, and saving corrects this
        // in the task object too, not just in the file.
        EXPECT_EQ(t.SyncMode, 0);
        EXPECT_EQ(written(u"Global"_s, u"NoCompTypes"_s), u"#"_s);
        EXPECT_EQ(written(u"Global"_s, u"SyncMode"_s), u"0"_s);
        // With DestMode 5 only the part from the first dash on is stored, so the "<root>" in front
        // is cut off.
        EXPECT_EQ(written(u"Global"_s, u"ZipName"_s), u"-%date%-x"_s);
        // ShowErrors is false, so the bit 0x400 is taken out of 0x401 and 1 remains.
        EXPECT_EQ(written(u"Global"_s, u"LogFile"_s), u"1"_s);
        EXPECT_EQ(written(u"Global"_s, u"DirCount"_s), u"2"_s);
        EXPECT_EQ(written(u"Dir000"_s, u"Source"_s), src + u"/missing"_s);
        EXPECT_EQ(written(u"Dir001"_s, u"Source"_s), src);
        // Tagged by a filter, or gone: not written, and the numbers stay consecutive.
        EXPECT_EQ(written(u"Dir001"_s, u"SubCount"_s), u"0"_s);
        EXPECT_EQ(written(u"Dir002"_s, u"Source"_s), u"<none>"_s);
        TTaskData r;
        ASSERT_TRUE(r.ReadTaskFile(file, true, iaNone));
        // Completes the "#" rule: an empty list must not come back as the program default
        // "zip,gz,7z".
        EXPECT_TRUE(r.AktNoComp.isEmpty());
    }
    {
        TTaskData t;
        t.DestMode = 5;
        // Without a dash nothing is left to store in this mode, yet the key is still written with
        // an empty value.
        t.ZipName = u"nodash"_s;
        addSource(t, src);
        ASSERT_TRUE(t.WriteTaskFile(file));
        EXPECT_EQ(written(u"Global"_s, u"ZipName"_s), u""_s);
    }
    {
        // Without sources only the reduced task is written.
        TTaskData t;
        t.Destination = u"/d"_s;
        t.FtpPar.Host = u"h"_s;
        t.TaskPwd = u"x"_s;
        ASSERT_TRUE(t.WriteTaskFile(file));
        const auto ini = TUnicodeIniFile::CreateForRead(file);
        // Both lists are compared in full and in order. The host and the task password set above
        // must leave no trace in the reduced file.
        EXPECT_EQ(ini->ReadSections(), (QStringList {u"Unicode"_s, u"Global"_s}));
        EXPECT_EQ(ini->ReadSection(u"Global"_s),
                  (QStringList {u"Destination"_s, u"Compress"_s, u"CompressAsZip"_s,
                                u"NoCompTypes"_s, u"DestMode"_s, u"ZipDefault"_s, u"ZipName"_s,
                                u"LastBackup"_s, u"DirCount"_s}));
    }
    // The same name is tried with two modes: mode 5 cuts "root-bk" down to "-bk", mode 4 keeps it
    // whole.
    for (const auto& [mode, stored] : {std::pair {5, u"-bk"_s}, std::pair {4, u"root-bk"_s}}) {
        // The reduced task stores the zip name as the whole task does.
        TTaskData t;
        t.DestMode = mode;
        t.ZipName = u"root-bk"_s;
        ASSERT_TRUE(t.WriteTaskFile(file));
        EXPECT_EQ(written(u"Global"_s, u"ZipName"_s), stored) << mode;
    }
}

// A plain command line cannot carry "#" or a line break; such a task stores both commands
// enciphered, which reads back unchanged.
TEST_F(TaskFileTest, CommandsThePlainFormWouldChangeAreStoredEnciphered)
{
    const QString src = MakeDir(u"src"_s);
    const QString file = Path(u"cmd.buj"_s);
    // The plain form writes quotes as "#", so a command that has both could not be told apart when
    // read back.
    const QString pre = u"/bin/sh -c 'echo #1 \"x\"'"_s;
    const QString post = u"/bin/true"_s;
    TTaskData t;
    auto e = std::make_unique<TExtensionList>(t.DefaultPeriod(), sdmNormal);
    e->VPath = e->SPath = src;
    t.SourceDirs.push_back(std::move(e));
    t.BuPreCmd.Command = pre;
    t.BuPostCmd.Command = post;
    ASSERT_TRUE(t.WriteTaskFile(file));
    const auto ini = TUnicodeIniFile::CreateForRead(file);
    // One flag covers both commands, so the harmless "/bin/true" is enciphered along with the
    // other. CmdEnc was not set by the test, and it is 1 after reading.
    EXPECT_EQ(ini->ReadInteger(u"Global"_s, u"EncryptCommands"_s, 0), 1);
    EXPECT_FALSE(ini->ReadString(u"Global"_s, u"PreCommand"_s, QString()).contains(u"sh"_s));
    TTaskData r;
    ASSERT_TRUE(r.ReadTaskFile(file, true, iaNone));
    EXPECT_EQ(r.BuPreCmd.Command, pre);
    EXPECT_EQ(r.BuPostCmd.Command, post);
    EXPECT_EQ(r.CmdEnc, 1);
}

TEST_F(TaskFileTest, NoteForms)
{
    const struct
    {
        const char16_t* note;
        const char16_t* stored;
        const char16_t* readBack;
    } cases[] = {
        {u"plain C:\\new", u"plain C:\\new", u"plain C:\\new"},
        {u"say \"hi\"", u"say #hi#", u"say \"hi\""},
        // "#" has no plain form; the editor warns about it.
        {u"no #1", u"no #1", u"no \"1"},
        {u"two\r\nlines \\n \"q\" #", u"\"two\\r\\nlines \\\\n \\qq\\q #",
         u"two\r\nlines \\n \"q\" #"},
    };
    for (const auto& c : cases) {
        const QString note = QString::fromUtf16(c.note);
        EXPECT_EQ(NoteToStored(note), QString::fromUtf16(c.stored)) << Str(note);
        EXPECT_EQ(NoteFromStored(NoteToStored(note)), QString::fromUtf16(c.readBack)) << Str(note);
        // The warning must agree with what really happens: it is expected exactly when the text
        // read back differs from the original.
        EXPECT_EQ(NoteChangesWhenStored(note), note != QString::fromUtf16(c.readBack));
    }
    // A value written before the marked form existed reads as it did.
    EXPECT_EQ(NoteFromStored(u"C:\\new\\rest"_s), u"C:\\new\\rest"_s);
}

// Answers prompts without a user and keeps their texts. Messages are confirmed, and a request for
// a password is cancelled.
class RecordingPrompts : public TPromptService
{
public:
    int Message(const TMessageRequest& request) override
    {
        Messages.append(request.Msg);
        return mrOk;
    }
    int TimedMessage(const TTimedMessageRequest& request) override
    {
        Messages.append(request.Msg);
        return mrOk;
    }
    int Password(const TPasswordRequest&, QString&) override { return mrCancel; }
    QStringList Messages;
};

TEST_F(TaskFileTest, ACommandTooLongForTheCipherIsRefusedAndTheFileKept)
{
    RecordingPrompts prompts;
    SetPromptService(&prompts);
    const QString src = MakeDir(u"src"_s);
    const QString file = Path(u"long.buj"_s);
    TTaskData t;
    auto e = std::make_unique<TExtensionList>(t.DefaultPeriod(), sdmNormal);
    e->VPath = e->SPath = src;
    t.SourceDirs.push_back(std::move(e));
    ASSERT_TRUE(t.WriteTaskFile(file));
    // Keeps the bytes of the good file, so the later comparison shows that the failed save did not
    // touch it.
    const QByteArray before = [&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // The long command consists of plain letters and would not need the cipher by itself, so the
    // enciphered form is demanded here.
    t.CmdEnc = 1;
    // One character above the limit, the shortest command that must be refused.
    t.BuPreCmd.Command = QString(MaxCipherTextLength + 1, u'x');
    EXPECT_FALSE(t.WriteTaskFile(file));
    SetPromptService(nullptr);
    ASSERT_EQ(prompts.Messages.size(), 1);
    EXPECT_TRUE(prompts.Messages[0].contains(u"Error saving task"_s));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

// Collects the lines written during a status update. The tests take an empty list to mean that the
// update reported no problem.
class RecordingLog : public TTaskLogSink
{
public:
    void WriteLine(const QString& line) override { Lines.append(line); }
    QStringList Lines;
};

TEST_F(TaskFileTest, FilesWithStoredSecretsAreReadableByTheOwnerOnly)
{
    const QString src = MakeDir(u"src"_s);
    // With this mask a newly created file normally ends up with mode 0644. Fixing it makes the
    // expected modes independent of the environment, and the old mask is set back at the end.
    const mode_t oldMask = umask(022);
    for (bool secret : {false, true}) {
        const QString file = Path(secret ? u"secret.buj"_s : u"open.buj"_s);
        TTaskData t;
        auto e = std::make_unique<TExtensionList>(t.DefaultPeriod(), sdmNormal);
        e->VPath = e->SPath = src;
        t.SourceDirs.push_back(std::move(e));
        if (secret)
            t.UserPwd = u"pw"_s;
        ASSERT_TRUE(t.WriteTaskFile(file));
        // Reads the permission bits from the disk at each call. The mask 0777 removes the file
        // type, which st_mode holds as well.
        const auto mode = [&file] {
            struct stat st
            {
            };
            EXPECT_EQ(stat(QFile::encodeName(file).constData(), &st), 0);
            return st.st_mode & 0777;
        };
        EXPECT_EQ(mode(), secret ? 0600u : 0644u) << secret;
        // The update after a run closes a file with secrets that others could read, and keeps
        // the mode of one without.
        ASSERT_EQ(chmod(QFile::encodeName(file).constData(), 0644), 0);
        RecordingLog log;
        t.WriteRunStatus(file, log);
        EXPECT_TRUE(log.Lines.isEmpty()) << Str(log.Lines.join(u'\n'));
        EXPECT_EQ(mode(), secret ? 0600u : 0644u) << secret;
    }
    umask(oldMask);
}

// The status update has to change single keys in a file that may contain entries unknown to the
// program. Custom and the section [Other] stand for those and must survive.
TEST_F(TaskFileTest, RunStatusUpdatesOnlyItsKeysAndKeepsReadOnly)
{
    const QString src = MakeDir(u"src"_s);
    const QString file = Path(u"run.buj"_s);
    WriteWithPython(file,
                    u"[Global]\nProgram=Old\nVersion=1\nDestination=/d\nBackupCount=7\n"
                    "ChangedEnc=1\nEncrypt=2\nCustom=kept\nDirCount=1\n[Other]\nX=1\n"
                    "[Dir000]\nSource=%1\nFileCount=1\n"_s.arg(src),
                    u"utf-16"_s);
    TTaskData t;
    ASSERT_TRUE(t.ReadTaskFile(file, true, iaNone));
    t.SourceDirs[0]->ICount = 9;
    t.SourceDirs[0]->IBytes = 5000000000;
    t.SourceDirs[0]->SyncCount = 2;
    t.RunStartTime = 45293.5;
    // The update has to lift the read-only attribute for writing and set it again, which is
    // checked after the call.
    ASSERT_EQ(FileSetAttr(file, faReadOnly, true), 0);
    RecordingLog log;
    t.WriteRunStatus(file, log);
    EXPECT_TRUE(log.Lines.isEmpty()) << Str(log.Lines.join(u'\n'));
    EXPECT_NE(FileGetAttr(file, true) & faReadOnly, 0) << "read-only again afterwards";
    // The count of 7 from the file is raised in the task object as well as in the file, so a
    // second update continues from 8.
    EXPECT_EQ(t.BackupCount, 8);
    const auto ini = TUnicodeIniFile::CreateForRead(file);
    EXPECT_EQ(ini->ReadString(u"Global"_s, u"BackupCount"_s, QString()), u"8"_s);
    EXPECT_EQ(ini->ReadString(u"Global"_s, u"ChangedEnc"_s, QString()), u"0"_s);
    EXPECT_EQ(ini->ReadString(u"Global"_s, u"LastBackup"_s, QString()), u"2024-01-02 12:00:00"_s);
    EXPECT_EQ(ini->ReadString(u"Global"_s, u"Custom"_s, QString()), u"kept"_s);
    // The old Program entry in [Global] is removed, and the name now stands in the [Unicode]
    // section.
    EXPECT_FALSE(ini->ValueExists(u"Global"_s, u"Program"_s));
    EXPECT_EQ(ini->ReadString(u"Unicode"_s, u"Program"_s, QString()), u"Quillon"_s);
    EXPECT_EQ(ini->ReadString(u"Other"_s, u"X"_s, QString()), u"1"_s);
    EXPECT_EQ(ini->ReadString(u"Dir000"_s, u"FileCount"_s, QString()), u"9"_s);
    EXPECT_EQ(ini->ReadString(u"Dir000"_s, u"ByteCountH"_s, QString()), u"1"_s);
    EXPECT_EQ(ini->ReadString(u"Dir000"_s, u"ByteCountL"_s, QString()), u"705032704"_s);
    EXPECT_EQ(ini->ReadString(u"Dir000"_s, u"SyncCount"_s, QString()), u"2"_s);
    EXPECT_EQ(t.LastCrypt, 1);
    EXPECT_FALSE(t.EncChg);

    // The counter stops at its largest value instead of running over.
    for (const auto& [before, after] :
         {std::pair {2147483646, 2147483647}, std::pair {2147483647, 2147483647}}) {
        t.BackupCount = before;
        t.WriteRunStatus(file, log);
        EXPECT_EQ(t.BackupCount, after) << before;
        EXPECT_EQ(ReadIniInteger(file, u"Global"_s, u"BackupCount"_s, 0), after) << before;
    }
    EXPECT_TRUE(log.Lines.isEmpty()) << Str(log.Lines.join(u'\n'));

    // A file that is gone must not end the run with an error. The problem is reported as a single
    // line in the log.
    RecordingLog missing;
    t.WriteRunStatus(Path(u"gone.buj"_s), missing);
    ASSERT_EQ(missing.Lines.size(), 1);
    EXPECT_TRUE(missing.Lines[0].startsWith(u"  *** Could not update task file: "_s));
}

// Replaces the search for a source folder. Paths ending in "stick" get the chosen answer, and
// other paths are found at once with result 0.
class MediumLocator : public TSourceLocator
{
public:
    int LocateSourceDir(const QString& path, const QString&, bool prompt, QString& dir) override
    {
        Prompts.append(prompt);
        dir = path;
        return path.endsWith(u"stick"_s) ? Answer : 0;
    }
    int Answer = 0;
    // Records for each lookup whether the reader allowed a question to the user.
    QList<bool> Prompts;
};

TEST_F(TaskFileTest, AClosedMediumPromptStopsReading)
{
    const QString src = MakeDir(u"src"_s);
    const QString file = Path(u"medium.buj"_s);
    WriteWithPython(file,
                    u"[Global]\nDirCount=3\n[Dir000]\nSource=%1\n[Dir001]\nSource=/media/stick\n"
                    "FileCount=4\n[Dir002]\nSource=%1\n"_s.arg(src),
                    u"utf-16"_s);
    // The first two answers end the reading and make ReadTaskFile return false.
    // ERROR_INVALID_DRIVE marks only this source as unavailable, and the third one is still read.
    for (int answer : {int(ERROR_CANCELLED), int(ERROR_CONTINUE), int(ERROR_INVALID_DRIVE)}) {
        MediumLocator locator;
        locator.Answer = answer;
        TTaskData t;
        t.SetLocator(&locator);
        const bool stops = answer != int(ERROR_INVALID_DRIVE);
        EXPECT_EQ(t.ReadTaskFile(file, true, iaPrompt), !stops) << answer;
        // The entry that caused the stop remains in the list, so two sources are present then and
        // three otherwise.
        ASSERT_EQ(t.SourceDirs.size(), stops ? 2u : 3u) << answer;
        EXPECT_FALSE(t.SourceDirs[1]->IsAvailable);
        // The entry where reading stopped keeps its defaults.
        EXPECT_EQ(t.SourceDirs[1]->ICount, stops ? 0 : 4);
        EXPECT_TRUE(locator.Prompts[0]);
    }
    MediumLocator quiet;
    TTaskData t;
    t.SetLocator(&quiet);
    t.ReadTaskFile(file, true, iaNone);
    EXPECT_FALSE(quiet.Prompts[0]) << "asking for a medium needs a mode that shows errors";
}

TEST_F(TaskFileTest, AFileThatCannotBeReadIsNotRunWithDefaults)
{
    if (test::RanAsNobody())
        return;
    const QString file = Path(u"locked.buj"_s);
    WriteWithPython(file, u"[Global]\nDestination=/d\nDirCount=0\n"_s, u"utf-16"_s);
    // Mode 0 takes away the read permission. This has no effect on root, who may read the file
    // regardless.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0), 0);
    RecordingPrompts prompts;
    SetPromptService(&prompts);
    TTaskData t;
    EXPECT_FALSE(t.ReadTaskFile(file, true, iaPrompt));
    // The object lives on the stack of this test, and a failing ASSERT below returns at once, so
    // the global pointer is cleared first.
    SetPromptService(nullptr);
    ASSERT_EQ(prompts.Messages.size(), 1);
    EXPECT_EQ(prompts.Messages[0], u"Could not read from file:\r\n"_s + file);
}

// The second argument of ReadTaskFile decides between loading the whole task and only adding the
// sources of a file to those already present.
TEST_F(TaskFileTest, SourcesOnlyAreAppended)
{
    const QString src = MakeDir(u"src"_s);
    const QString file = Path(u"import.buj"_s);
    WriteWithPython(file,
                    u"[Global]\nDestination=/other\nDirCount=1\n[Dir000]\nSource=%1\n"_s.arg(src),
                    u"utf-16"_s);
    TTaskData t;
    t.Destination = u"/mine"_s;
    ASSERT_TRUE(t.ReadTaskFile(file, true, iaNone));
    ASSERT_TRUE(t.ReadTaskFile(file, false, iaNone));
    EXPECT_EQ(t.SourceDirs.size(), 2u);
    EXPECT_EQ(t.Destination, u"/other"_s);
    // After the full read the destination equals the one in the file, so the check above could not
    // reveal an overwrite. Setting a different value first makes the next import a real test.
    t.Destination = u"/mine"_s;
    ASSERT_TRUE(t.ReadTaskFile(file, false, iaNone));
    EXPECT_EQ(t.Destination, u"/mine"_s);
    // One source from the full read and one from each of the two imports. The same folder is added
    // again without a check for duplicates.
    EXPECT_EQ(t.SourceDirs.size(), 3u);
}

} // namespace
} // namespace qv
