// The task files that python writes for the run tests (make_task.py) read as the task they
// describe, and hold the same values our writer stores for that task.

#include "task/TaskData.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "task/Crypt.h"

#include "TaskFixture.h"
#include "TaskTestUtils.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Describe;
using test::ReadAll;
using test::SourceFixture;
using test::WriteTaskFixture;

// Gives each test its own temporary folder and a known set of global settings. GoogleTest builds a
// new fixture object per test, so file names such as "t.buj" can be reused between tests without
// clashing.
class TaskFixtureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The copy has to be taken before the assignments below, because TearDown puts this whole
        // object back. ProgramSettings is global, so without the restore the values set here would
        // reach later tests in the same process.
        FOldSettings = ProgramSettings;
        ProgramSettings.SecCopySettings = {u"~"_s, u"_"_s, u"bak"_s, u"sync"_s};
        ProgramSettings.OtherSettings.DefDriveId = u"Drv"_s;
    }
    void TearDown() override { ProgramSettings = FOldSettings; }

    // Only joins the name to the temporary folder; nothing is created on disk.
    QString Path(const QString& name) const { return FDir.filePath(name); }
    // mkpath also creates missing parents and accepts a folder that already exists, so "src
    // one/sub a" may be made after "src one". The full path is returned for direct use as a
    // source.
    QString MakeDir(const QString& rel) const
    {
        QDir().mkpath(Path(rel));
        return Path(rel);
    }

    // Removes the folder and everything in it when the fixture object is destroyed, so tests don't
    // delete their files.
    QTemporaryDir FDir;
    TQvSettings FOldSettings;
};

// Looks at the raw bytes instead of going through the ini reader, which could accept a different
// encoding or line ending without the test noticing.
TEST_F(TaskFixtureTest, FileIsUtf16WithMarkerSectionAndCrLf)
{
    const QString file = Path(u"t.buj"_s);
    WriteTaskFixture(file, {{u"destination"_s, u"/dest"_s}});
    const QByteArray bytes = ReadAll(file);
    // Must stop the test on failure, since the decoding below skips two bytes and subtracts them
    // from the size.
    ASSERT_GE(bytes.size(), 2);
    // FF FE is the byte order mark of little-endian UTF-16.
    EXPECT_EQ(bytes.left(2), QByteArray("\xff\xfe"));
    // The length is passed in 16-bit units, not bytes: a file of 102 bytes has 100 after the mark,
    // which makes 50 units. With the mark skipped, fromUtf16 takes the units in the host's byte
    // order, so the check expects a little-endian host.
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.startsWith(u"[Unicode]\r\nProgram=Quillon\r\n"_s)) << test::Str(text);
    EXPECT_TRUE(text.contains(u"[Global]\r\n"_s));
    EXPECT_TRUE(text.contains(u"Destination=/dest\r\n"_s));
    // Matches a line feed that follows anything but a carriage return, so a single bare line feed
    // anywhere after the first character fails the test.
    EXPECT_FALSE(text.contains(QRegularExpression(u"[^\r]\n"_s)));
}

// Every member of the description arrives in the task the reader fills.
TEST_F(TaskFixtureTest, DescriptionReadsAsTheTaskItDescribes)
{
    const QString src1 = MakeDir(u"src one"_s);
    const QString src2 = MakeDir(u"src2"_s);
    MakeDir(u"src one/sub a"_s);
    const QString file = Path(u"t.buj"_s);
    // The values are picked to strain the stored forms: spaces, quotes, a non-ASCII password and
    // lists with several entries. The byte count is 5 * 2^32 + 0x80000001 = 23622320129; the top
    // bit of its low half is set, so reading that half as a signed 32-bit number would give a
    // wrong total. The two sources differ on purpose: one has an include list and a plain filter,
    // the other is disabled and has an exclude list and a regular expression.
    const QJsonObject desc {
        {u"destination"_s, u"/backup/%date%"_s},
        {u"layout"_s, 3},
        {u"method"_s, u"incremental"_s},
        {u"form"_s, u"zip"_s},
        {u"no_compress"_s, QJsonArray {u"jpg"_s, u"png"_s}},
        {u"encrypt"_s, 3},
        {u"password"_s, EncryptStoredPassword(u"pä ss"_s)},
        {u"sync"_s, QJsonObject {{u"mode"_s, 2}, {u"before"_s, true}}},
        {u"security"_s,
         QJsonObject {{u"files"_s, true},
                      {u"mode"_s, 1},
                      {u"prefix"_s, u"old-"_s},
                      {u"suffix"_s, u"bak3/4/2"_s}}},
        {u"timestamp_file"_s, true},
        {u"skip_unavailable"_s, true},
        {u"log"_s, QJsonObject {{u"mode"_s, 0x402}, {u"name"_s, u"%taskname%.log"_s}}},
        {u"note"_s, u"say \"hi\""_s},
        {u"user"_s,
         QJsonObject {{u"name"_s, u"alice"_s}, {u"password"_s, EncryptStoredPassword(u"pw"_s)}}},
        {u"pre"_s,
         QJsonObject {
             {u"command"_s, u"/bin/echo \"before\""_s}, {u"wait"_s, 0x2000 + 30}, {u"level"_s, 2}}},
        {u"post"_s, QJsonObject {{u"command"_s, u"/bin/true"_s}, {u"level"_s, 3}}},
        {u"backup_count"_s, 7},
        {u"dir_filters"_s, QJsonArray {u"tmp*"_s, u"#^cache$"_s}},
        {u"sources"_s,
         QJsonArray {
             SourceFixture(src1,
                           {{u"filter"_s, u"*.txt|*.doc"_s},
                            {u"include"_s, QJsonArray {u"txt"_s, u"a b"_s}},
                            {u"dir_filter"_s, QJsonArray {u"tmp*"_s}},
                            {u"include_dirs"_s, true},
                            {u"sub_dirs"_s, QJsonArray {u"sub a"_s}},
                            {u"file_count"_s, 12},
                            {u"byte_count"_s, (qint64(5) << 32) + 0x80000001LL}}),
             SourceFixture(src2,
                           {{u"enabled"_s, false},
                            {u"regular"_s, true},
                            {u"filter"_s, u"^x.*"_s},
                            {u"filter_mode"_s, 2},
                            {u"exclude"_s, QJsonArray {u"o"_s}}}),
         }},
    };
    WriteTaskFixture(file, desc);
    TTaskData t;
    ASSERT_TRUE(t.ReadTaskFile(file, true, iaNone));
    EXPECT_EQ(t.Destination, u"/backup/%date%"_s);
    EXPECT_EQ(t.DestMode, 3);
    // The single word "incremental" has to come back as three flags, all of them set;
    // MethodsAndLayouts covers the other combinations.
    EXPECT_TRUE(t.ClearDest);
    EXPECT_TRUE(t.UseArch);
    EXPECT_TRUE(t.ArchBit);
    EXPECT_TRUE(t.Compress);
    EXPECT_TRUE(t.CompressAsZip);
    EXPECT_EQ(t.AktNoComp, (QStringList {u"jpg"_s, u"png"_s}));
    EXPECT_EQ(t.Encrypt, 3);
    EXPECT_TRUE(t.FixPassword);
    // The description holds the enciphered text, while the task holds the plain one, so this also
    // covers deciphering during the read.
    EXPECT_EQ(t.CryptPwd, u"pä ss"_s);
    EXPECT_EQ(t.SyncMode, 2);
    EXPECT_TRUE(t.SyncBefore);
    EXPECT_TRUE(t.BakFiles);
    EXPECT_EQ(t.BakSec.DirMode, 1);
    EXPECT_EQ(t.BakSec.DirPrefix, u"old-"_s);
    // The one suffix text "bak3/4/2" is taken apart at the slashes: "bak3" becomes the file suffix
    // and 4 the age in weeks.
    EXPECT_EQ(t.BakSec.FileSuffix, u"bak3"_s);
    EXPECT_EQ(t.BakSec.AgeInWeeks, 4);
    EXPECT_TRUE(t.WriteTsFile);
    EXPECT_TRUE(t.SkipDir);
    EXPECT_EQ(t.TaskLogName, u"%taskname%.log"_s);
    EXPECT_TRUE(t.ShowErrors);
    EXPECT_EQ(t.TaskNote, u"say \"hi\""_s);
    EXPECT_EQ(t.UserAccount, u"alice"_s);
    EXPECT_EQ(t.UserPwd, u"pw"_s);
    EXPECT_EQ(t.BuPreCmd.Command, u"/bin/echo \"before\""_s);
    // 0x2000 + 30 is 8222, and the task keeps the number whole, with the high bit still in it.
    EXPECT_EQ(t.BuPreCmd.Wait, 0x2000 + 30);
    EXPECT_EQ(t.BuPreCmd.ErrorLevel, 2);
    EXPECT_EQ(t.BuPostCmd.Command, u"/bin/true"_s);
    EXPECT_EQ(t.BuPostCmd.ErrorLevel, 3);
    EXPECT_EQ(t.BackupCount, 7);
    EXPECT_EQ(t.MaskExprs, (QStringList {u"tmp*"_s, u"#^cache$"_s}));
    // Stops the test if the count is wrong, because both elements are dereferenced below.
    ASSERT_EQ(t.SourceDirs.size(), 2u);
    const TExtensionList& a = *t.SourceDirs[0];
    EXPECT_EQ(a.VPath, src1);
    EXPECT_TRUE(a.Selected);
    EXPECT_TRUE(a.IsAvailable);
    EXPECT_EQ(a.FFilter->Filter(), u"*.txt|*.doc"_s);
    // No filter mode was given for this source, so this pins the value that results without one;
    // the second source sets 2 and gets fmExclude.
    EXPECT_EQ(a.FFilter->Mode(), fmInclude);
    // The mode isn't a member of the description: giving an "include" list leads to buInclude, and
    // the "exclude" list of the second source to buExclude.
    EXPECT_EQ(a.InclMode, buInclude);
    EXPECT_EQ(a.Include.Names(), (QStringList {u"txt"_s, u"a b"_s}));
    EXPECT_EQ(a.DirMask, QStringList {u"tmp*"_s});
    EXPECT_TRUE(a.IncludeDirs);
    EXPECT_EQ(a.SubDirList.Paths().size(), 1);
    EXPECT_EQ(a.ICount, 12);
    EXPECT_EQ(a.IBytes, (qint64(5) << 32) + 0x80000001LL);
    EXPECT_FALSE(a.DoUpdate);
    const TExtensionList& b = *t.SourceDirs[1];
    EXPECT_FALSE(b.Selected);
    EXPECT_TRUE(b.FFilter->Regular());
    EXPECT_EQ(b.FFilter->Mode(), fmExclude);
    EXPECT_EQ(b.FFilter->Filter(), u"^x.*"_s);
    EXPECT_EQ(b.InclMode, buExclude);
    EXPECT_EQ(b.Exclude.Names(), QStringList {u"o"_s});
}

// Our writer stores the task that was read with the same values the script wrote: the
// script keeps to the stored forms (comma texts, quoted subfolders, "#" for quotes, the split
// byte count). The enciphered values are salted and differ; they are compared deciphered.
TEST_F(TaskFixtureTest, ScriptAndWriterStoreTheSameValues)
{
    // The space in this name and in the subfolder's brings the quoted forms into the comparison.
    const QString src = MakeDir(u"a src"_s);
    MakeDir(u"a src/x y"_s);
    const QString pyFile = Path(u"py.buj"_s);
    const QString ourFile = Path(u"our.buj"_s);
    // Sets many members at once so that many keys get compared. "a,b" contains the separator of a
    // comma text and must stay one entry, and 0xFFFFFFFF is the largest byte count that fits in
    // the low 32 bits, leaving the high part zero.
    WriteTaskFixture(
        pyFile,
        {{u"destination"_s, u"/d"_s},
         {u"layout"_s, 1},
         {u"method"_s, u"differential"_s},
         {u"form"_s, u"gzip"_s},
         {u"no_compress"_s, QJsonArray {}},
         {u"encrypt"_s, 2},
         {u"password"_s, EncryptStoredPassword(u"secret"_s)},
         {u"security"_s, QJsonObject {{u"files"_s, true}, {u"suffix"_s, u"bak"_s}}},
         {u"note"_s, u"a \"quoted\" note"_s},
         {u"pre"_s, QJsonObject {{u"command"_s, u"/bin/echo \"x\""_s}, {u"wait"_s, 5}}},
         {u"post"_s, QJsonObject {{u"command"_s, u"/bin/true"_s}}},
         {u"sync_security"_s,
          QJsonObject {{u"files"_s, true},
                       {u"mode"_s, 2},
                       {u"prefix"_s, u"s-"_s},
                       {u"dir_suffix"_s, u"-d"_s},
                       {u"suffix"_s, u"old"_s}}},
         {u"verify"_s, true},
         {u"empty_dirs"_s, true},
         {u"timestamp_file"_s, true},
         {u"skip_unavailable"_s, true},
         {u"display_off"_s, true},
         {u"no_volume_check"_s, true},
         {u"copy_permissions"_s, true},
         {u"creation_time"_s, false},
         {u"no_attributes"_s, true},
         {u"delete_source"_s, true},
         {u"scan_dirs"_s, true},
         {u"log"_s, QJsonObject {{u"mode"_s, 0x83}, {u"name"_s, u"x.log"_s}}},
         {u"user"_s,
          QJsonObject {{u"name"_s, u"bob"_s}, {u"password"_s, EncryptStoredPassword(u"u"_s)}}},
         {u"task_password"_s, EncryptStoredPassword(u"t"_s)},
         {u"zip_name"_s, u"z-%date%"_s},
         {u"zip_default"_s, u"d-%date%"_s},
         {u"zip_size"_s, 1048576},
         {u"backup_count"_s, 12},
         {u"dir_filters"_s, QJsonArray {u"a b*"_s, u"c"_s}},
         {u"sources"_s,
          QJsonArray {SourceFixture(src,
                                    {{u"include"_s, QJsonArray {u"a,b"_s, u"c"_s}},
                                     {u"sub_dirs"_s, QJsonArray {u"x y"_s}},
                                     {u"file_count"_s, 3},
                                     {u"byte_count"_s, 0xFFFFFFFFLL},
                                     {u"dir_filter"_s, QJsonArray {u"a b*"_s}},
                                     {u"filter"_s, u"*.txt"_s},
                                     {u"ext_filter"_s, u"x*"_s},
                                     {u"size_mode"_s, 1},
                                     {u"min_size"_s, 10},
                                     {u"attributes"_s, 5}})}}});
    TTaskData t;
    ASSERT_TRUE(t.ReadTaskFile(pyFile, true, iaNone));
    // Our file is produced only from what the reader put into the task, so a value lost in reading
    // shows up as a difference just like one written wrongly.
    ASSERT_TRUE(t.WriteTaskFile(ourFile));

    const auto py = TUnicodeIniFile::CreateForRead(pyFile);
    const auto our = TUnicodeIniFile::CreateForRead(ourFile);
    ASSERT_TRUE(py && our);
    // Names are in the "section/key" form built in the loop below; a new enciphered key in the
    // description must be added here, or its salted texts would be compared directly.
    const QStringList salted {u"Global/Password"_s, u"Global/TaskPwd"_s, u"User/Password"_s};
    int compared = 0;
    for (const QString& section : py->ReadSections()) {
        // This section holds the file's marker, not values of the task.
        if (section == u"Unicode"_s)
            continue;
        // The script's keys lead the walk, so keys that only our writer stores are not compared
        // here.
        for (const QString& key : py->ReadSection(section)) {
            const QString name = section + u'/' + key;
            // The default is a text that no value uses, so a key missing from our file differs
            // from a key stored empty.
            const QString a = py->ReadString(section, key, u"<none>"_s);
            const QString b = our->ReadString(section, key, u"<none>"_s);
            if (salted.contains(name)) {
                EXPECT_EQ(DecryptStoredPassword(a), DecryptStoredPassword(b)) << test::Str(name);
                continue;
            }
            EXPECT_EQ(a, b) << test::Str(name);
            ++compared;
        }
    }
    // Keeps the test from passing on an empty or nearly empty file, where the loop would find
    // nothing to compare. Deciphered keys are not counted.
    EXPECT_GT(compared, 50);
    // The task read back from our file is the task read from the script's.
    TTaskData back;
    ASSERT_TRUE(back.ReadTaskFile(ourFile, true, iaNone));
    EXPECT_EQ(Describe(back), Describe(t));
}

// The four methods are the stored triple of flags, and the reader's corrections of it hold for
// the script's files as for the program's own.
TEST_F(TaskFixtureTest, MethodsAndLayouts)
{
    // One row gives the method and layout to write, how many sources to list, and the three flags
    // expected after reading.
    struct Case
    {
        const char16_t* method;
        int layout;
        int sources;
        bool clear, useArch, archBit;
    };
    // Without a correction, "update" sets no flag, "full" sets clear and archBit, "differential"
    // sets clear and useArch, and "incremental" sets all three. The last three rows show that a
    // correction touches only clear: "incremental" with layout 4 keeps its other two flags, and
    // "full" with layout 2 loses clear with two sources but keeps it with one.
    const Case cases[] = {
        {u"update", 1, 1, false, false, false},
        {u"full", 1, 1, true, false, true},
        {u"differential", 0, 1, true, true, false},
        {u"incremental", 3, 1, true, true, true},
        // Zip layouts never clear; layout 2 does not with more than one source.
        {u"incremental", 4, 1, false, true, true},
        {u"full", 2, 2, false, false, true},
        {u"full", 2, 1, true, false, true},
    };
    // Rows with two sources list this same folder twice, as only the number of sources matters to
    // them.
    const QString src = MakeDir(u"s"_s);
    for (const Case& c : cases) {
        // Adds the method and layout to each failure message, since all rows share the same
        // assertions.
        SCOPED_TRACE(test::Str(QString::fromUtf16(c.method)) + " layout "
                     + std::to_string(c.layout));
        QJsonArray sources;
        for (int i = 0; i < c.sources; ++i)
            sources.append(SourceFixture(src));
        // Every round writes to the same path, but reads into a fresh task, so no flag carries
        // over from the row before.
        const QString file = Path(u"m.buj"_s);
        WriteTaskFixture(file,
                         {{u"destination"_s, u"/d"_s},
                          {u"layout"_s, c.layout},
                          {u"method"_s, QString::fromUtf16(c.method)},
                          {u"sources"_s, sources}});
        TTaskData t;
        ASSERT_TRUE(t.ReadTaskFile(file, true, iaNone));
        EXPECT_EQ(t.ClearDest, c.clear);
        EXPECT_EQ(t.UseArch, c.useArch);
        EXPECT_EQ(t.ArchBit, c.archBit);
    }
}

// Commands of a task that enciphers them are given as stored; raw keys and sections reach the
// file as they stand, and a null value removes a key the script would write.
TEST_F(TaskFixtureTest, StoredCommandsAndRawKeys)
{
    const QString src = MakeDir(u"s"_s);
    const QString file = Path(u"c.buj"_s);
    // The command contains both "#" and quotes, so it shows that enciphered text keeps the two
    // apart. "sources" lists one folder while the count is given as 2; the second source comes
    // entirely from the raw "Dir001" section.
    WriteTaskFixture(
        file,
        {{u"destination"_s, u"/d"_s},
         {u"encrypt_commands"_s, true},
         {u"pre"_s, QJsonObject {{u"command"_s, EncryptStoredText(u"/bin/echo \"#1\""_s)}}},
         {u"keys"_s, QJsonObject {{u"Timeout"_s, 17}, {u"DestMode"_s, QJsonValue::Null}}},
         {u"sources"_s,
          QJsonArray {SourceFixture(src, {{u"keys"_s, QJsonObject {{u"SyncCount"_s, 9}}}})}},
         {u"dir_count"_s, 2},
         {u"sections"_s, QJsonObject {{u"Dir001"_s, QJsonObject {{u"Source"_s, src}}}}}});
    TTaskData t;
    ASSERT_TRUE(t.ReadTaskFile(file, true, iaNone));
    EXPECT_EQ(t.CmdEnc, 1);
    EXPECT_EQ(t.BuPreCmd.Command, u"/bin/echo \"#1\""_s);
    EXPECT_EQ(t.CopyTimeout, 17);
    // With the key removed by the null value, the reader finds no DestMode and the task ends up
    // with 0.
    EXPECT_EQ(t.DestMode, 0);
    ASSERT_EQ(t.SourceDirs.size(), 2u);
    // Raw keys given inside a source go to that source's own section, unlike the task-wide "keys"
    // above.
    EXPECT_EQ(t.SourceDirs[0]->SyncCount, 9u);
    EXPECT_EQ(t.SourceDirs[1]->VPath, src);
}

} // namespace
} // namespace qv
