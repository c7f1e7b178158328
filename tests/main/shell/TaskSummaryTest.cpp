/*
 * Checks the summary that the program reads from a backup task file, and the notes and log
 * settings it writes back. The fixture points the global ActiveTaskDir at a temporary folder, so a
 * short entry such as "Daily" leads to a file there. Read writes a task file from a JSON
 * description and then reads its summary, while Summary reads whatever is there, which suits tests
 * that change the file or the timer slots in between. An outside reader, Python's configparser,
 * confirms what a write left in the file.
 */
#include "shell/TaskSummary.h"

#include "base/AutoTask.h"
#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/IniFileUtils.h"
#include "base/LogNames.h"
#include "base/QvUtils.h"
#include "platform/QvErrors.h"
#include "task/TaskData.h"

#include "FakeMounts.h"
#include "TaskFixture.h"
#include "TestUtils.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using namespace Qt::StringLiterals;
using test::Str;

namespace {

// Members are initialised in the order they stand: TaskFile is built from Dir, so Dir has to come
// first. Dir also removes the folder with its task files when the test object goes.
class TaskSummaryTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    // Taken when the test object is built, before SetUp changes the global, so TearDown can put
    // the old folder back for the tests that follow in this process.
    QString SavedTaskDir = ActiveTaskDir;
    QString TaskFile = Dir.filePath(u"Daily.buj"_s);
    // Passed to ReadTaskSummary on every call. The tests replace single slots between calls to
    // change the schedule lines.
    TAutoTaskList AutoTasks;
    // The timers asked, by task file.
    QStringList SchedAsked;
    // What the callback in Summary returns for a task file. A test that wants another SchedIndex
    // sets it before it calls Read or Summary.
    int SchedAnswer = -1;

    void SetUp() override
    {
        // Dir.path() has no slash at its end, so one is added here.
        ActiveTaskDir = Dir.path() + u'/';
        // Every slot gets an object with an empty path, so the list holds no null pointers and a
        // test can replace any slot by its index.
        for (int i = 0; i < AutoTaskSlots; ++i)
            AutoTasks.push_back(std::make_unique<TAutoTask>(QString()));
    }
    void TearDown() override { ActiveTaskDir = SavedTaskDir; }

    TTaskSummary Summary(const QString& entry)
    {
        // The callback stands in for the timer query: it notes the file it was asked about and
        // gives the prepared answer, so no timer of the system is involved.
        return ReadTaskSummary(entry, AutoTasks, [this](const QString& file) {
            SchedAsked << file;
            return SchedAnswer;
        });
    }
    // The description replaces the task file of an earlier call, so table rows can be read one
    // after another without keys of the row before.
    TTaskSummary Read(const QJsonObject& desc)
    {
        test::WriteTaskFixture(TaskFile, desc);
        return Summary(u"Daily.buj"_s);
    }

    // [Global] Key of the task file as python's configparser reads it (UTF-16 with BOM).
    static QString PythonReads(const QString& file, const QString& key)
    {
        // RawConfigParser leaves "%" alone, which a value such as "%taskname%.log" needs. Setting
        // optionxform to str keeps the case of the keys, and strict=False accepts repeated ones.
        // The value goes out as UTF-8 bytes, so the locale of the child has no influence.
        return QString::fromUtf8(test::RunTool(test::Python,
                                               {u"-c"_s,
                                                u"import configparser, sys\n"
                                                u"c = configparser.RawConfigParser(strict=False)\n"
                                                u"c.optionxform = str\n"
                                                u"c.read(sys.argv[1], encoding='utf-16')\n"
                                                u"sys.stdout.buffer.write(c['Global'][sys.argv[2]]"
                                                u".encode('utf-8'))"_s,
                                                file, key}));
    }
};

} // namespace

TEST_F(TaskSummaryTest, MethodIconsByCompressionAndEncryption)
{
    const struct
    {
        const char* Form;
        int Encrypt;
        int Icon;
        const char* Hint;
    } rows[] = {
        {"plain", 0, miNone, ""},
        {"plain", 3, miCrypt, "Encrypt files"},
        {"gzip", 0, miCompress, "Compress files"},
        {"zip", 1, miCompCrypt, "Encrypt and compress files"},
        {"zip", 2, miCompCrypt, "Encrypt and compress files"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.Form) + " " + std::to_string(row.Encrypt));
        const TTaskSummary s
            = Read({{u"form"_s, QString::fromLatin1(row.Form)}, {u"encrypt"_s, row.Encrypt}});
        // A task that could not be read would make the checks below meaningless, so the test stops
        // here in that case.
        ASSERT_EQ(s.State, ssRead);
        EXPECT_EQ(s.MethodIcon, row.Icon);
        EXPECT_EQ(Str(s.MethodHint), row.Hint);
    }
    // Negative encryption values (none) with compression: compression only.
    const TTaskSummary s
        = Read({{u"form"_s, u"gzip"_s}, {u"keys"_s, QJsonObject {{u"Encrypt"_s, -1}}}});
    // Any value but zero would give miCompCrypt if the sign were ignored; -1 has to count as no
    // encryption.
    EXPECT_EQ(s.MethodIcon, miCompress);
}

TEST_F(TaskSummaryTest, IndicatorsCaptionsAndLastBackup)
{
    // Has to be set before Read, since the callback is asked while the summary is being made.
    SchedAnswer = 3;
    const QJsonObject desc {
        {u"destination"_s, Dir.path()},
        {u"layout"_s, 2},
        {u"method"_s, u"differential"_s},
        {u"user"_s, QJsonObject {{u"name"_s, u"anna"_s}}},
        {u"post"_s, QJsonObject {{u"command"_s, u"/bin/true"_s}, {u"wait"_s, 0x2000}}},
        {u"security"_s, QJsonObject {{u"files"_s, true}}},
        {u"log"_s, QJsonObject {{u"mode"_s, 2}, {u"name"_s, u"daily.log"_s}}},
        {u"sources"_s, QJsonArray {test::SourceFixture(u"/home/anna/Documents/"_s)}},
        {u"keys"_s, QJsonObject {{u"SendMail"_s, 1}, {u"LastBackup"_s, u"2026-12-01 10:00"_s}}}};
    const TTaskSummary s = Read(desc);
    ASSERT_EQ(s.State, ssRead);
    EXPECT_EQ(s.TaskFile, TaskFile);
    EXPECT_EQ(s.TaskName, u"Daily"_s);
    EXPECT_TRUE(s.ShowUser);
    EXPECT_TRUE(s.ShowExec);
    EXPECT_TRUE(s.ShowMail);
    EXPECT_TRUE(s.ShowSec);
    EXPECT_EQ(s.SchedIndex, 3);
    // Comparing the whole list shows that the timer was asked exactly once, and with the full path
    // although the entry was just "Daily.buj".
    EXPECT_EQ(SchedAsked, QStringList {TaskFile});
    EXPECT_EQ(s.Destination, Dir.path());
    EXPECT_EQ(s.DestKind, sdFolder);
    EXPECT_EQ(s.DestPlaceholder, u"Destination: "_s + Dir.path());
    // The states seen in these tests are 0 for a local folder that is there, 1 for a server or FTP
    // destination and 2 for one that is not available.
    EXPECT_EQ(s.DestState, 0);
    EXPECT_FALSE(s.QueryFreeSpace);
    EXPECT_TRUE(s.HintText.startsWith(u"Backup destination on local drive"_s)) << Str(s.HintText);
    EXPECT_EQ(s.LogMode, 2);
    EXPECT_EQ(s.LogCaption, u"Log: "_s + LogModeText(2));
    EXPECT_EQ(s.MethodCaption, u"Method: "_s + DestModeText(2, 0));
    EXPECT_EQ(Str(s.SyncCaption), "Backup mode: Differential");
    EXPECT_EQ(Str(s.LastBackup), "Last backed up: 2026-12-01 10:00");
    EXPECT_EQ(s.LogHint, u"Show log file:\n"_s + GetTaskLogName(TaskFile));
    EXPECT_TRUE(s.SourceHint.startsWith(u"Directories to be backed up:\n  /home/anna/Documents"_s))
        << Str(s.SourceHint);

    // Nothing of that in a bare task.
    const TTaskSummary bare = Read({});
    // The flags are joined with "or", so a single one left on fails the check.
    EXPECT_FALSE(bare.ShowUser || bare.ShowExec || bare.ShowMail || bare.ShowSec);
    // A task without log settings has mode 1. This differs from the -1 of a task that could not be
    // read.
    EXPECT_EQ(bare.LogMode, 1);
    EXPECT_TRUE(bare.LastBackup.isEmpty());
}

TEST_F(TaskSummaryTest, DestinationKindStateAndFreeSpaceQuery)
{
    const QJsonObject ftp {{u"Host"_s, u"127.0.0.1"_s}, {u"Port"_s, 2121}, {u"SubDir"_s, u"bu"_s}};
    const struct
    {
        QJsonObject Desc;
        QString Destination;
        TSummaryDest Kind;
        int State;
        bool Query;
        const char* Hint;
    } rows[] = {
        // A share with a zip layout: the zip name behind the folder; a network path, whose free
        // space is asked separately.
        {{{u"destination"_s, u"//server/share"_s}, {u"layout"_s, 5}, {u"zip_name"_s, u"Arc"_s}},
         u"//server/share/Arc.zip"_s,
         sdZip,
         1,
         true,
         "Backup destination on server"},
        {{{u"destination"_s, u"//server/share/bu"_s}, {u"layout"_s, 1}},
         u"//server/share/bu"_s,
         sdFolder,
         1,
         true,
         "Backup destination on server"},
        // FTP: the server's address and the zip name; nothing to ask.
        {{{u"ftp"_s, true},
          {u"destination"_s, u"/not/used"_s},
          {u"layout"_s, 4},
          {u"zip_name"_s, u"Daily"_s},
          {u"sections"_s, QJsonObject {{u"Ftp"_s, ftp}}}},
         u"ftp://127.0.0.1:2121/bu/Daily.zip"_s,
         sdFtp,
         1,
         false,
         "Backup destination on FTP server"},
        {{{u"ftp"_s, true}, {u"sections"_s, QJsonObject {{u"Ftp"_s, ftp}}}},
         u"ftp://127.0.0.1:2121/bu"_s,
         sdFtp,
         1,
         false,
         "Backup destination on FTP server"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Str(row.Destination));
        const TTaskSummary s = Read(row.Desc);
        EXPECT_EQ(s.Destination, row.Destination);
        // An FTP destination stays sdFtp even with a zip layout, while a share with a zip layout
        // becomes sdZip.
        EXPECT_EQ(s.DestKind, row.Kind);
        EXPECT_EQ(s.DestState, row.State);
        // State 1 alone does not decide this: shares and FTP servers both have it, but the free
        // space is asked for shares.
        EXPECT_EQ(s.QueryFreeSpace, row.Query);
        EXPECT_EQ(Str(s.HintText), row.Hint);
        EXPECT_EQ(s.FtpBackup, row.Kind == sdFtp);
    }
}

TEST_F(TaskSummaryTest, ALogOnADestinationThatIsNotThereIsNotAvailable)
{
    // No volume of that label: the destination is not available.
    test::TFakeMounts mounts;
    // The first name lies on the missing destination, the second does not depend on it, so the
    // same task gives two different hints.
    for (const QString& logName : {u"%DEST%/logs/daily.log"_s, u"daily.log"_s}) {
        SCOPED_TRACE(Str(logName));
        const TTaskSummary s
            = Read({{u"destination"_s, u":NoSuchDisk:/backup"_s},
                    {u"log"_s, QJsonObject {{u"mode"_s, 1}, {u"name"_s, logName}}}});
        EXPECT_EQ(s.DestState, 2);
        EXPECT_FALSE(s.QueryFreeSpace);
        // A log on the missing destination is shown as it was typed, with "%DEST%" left in, as
        // there is no folder to put in its place.
        if (logName.startsWith(u'%'))
            EXPECT_EQ(s.LogHint, u"Log not available:\n"_s + logName);
        else
            EXPECT_EQ(s.LogHint, u"Show log file:\n"_s + GetTaskLogName(TaskFile));
    }
}

TEST_F(TaskSummaryTest, NotesComeBackAsTypedExceptAHash)
{
    // The note's comma text: entries with a comma and with double quotes are quoted.
    const QString note = u"first line,\"with, comma\",\"say \"\"hi\"\"\",C# code"_s;
    // A "#" in the file stands for a double quote, so the typed "C# code" comes back as "C\"
    // code".
    const TTaskSummary s = Read({{u"note"_s, note}});
    EXPECT_EQ(TaskNoteLines(s.TaskNote),
              (QStringList {u"first line"_s, u"with, comma"_s, u"say \"hi\""_s, u"C\" code"_s}));

    // Written back: double quotes stored as "#", and read so again.
    const QString typed = u"one,\"two, three\",\"a \"\"b\"\"\""_s;
    WriteTaskNote(TaskFile, typed);
    // In the last entry the opening quote gives "#", the doubled quote before b gives "##", and
    // the doubled quote after b together with the closing one gives "###".
    EXPECT_EQ(PythonReads(TaskFile, u"Note"_s), u"one,#two, three#,#a ##b###"_s);
    EXPECT_EQ(Summary(u"Daily"_s).TaskNote, typed);
    // Tells beforehand whether a note would come back different. Double quotes survive the way to
    // "#" and back, a typed "#" does not.
    EXPECT_TRUE(NoteChangesWhenStored(u"C# code"_s));
    EXPECT_FALSE(NoteChangesWhenStored(typed));

    // The other keys stay.
    WriteTaskLogSettings(TaskFile, 3, u"%taskname%.log"_s);
    EXPECT_EQ(PythonReads(TaskFile, u"LogFile"_s), u"3"_s);
    // The placeholder is stored unexpanded.
    EXPECT_EQ(PythonReads(TaskFile, u"LogName"_s), u"%taskname%.log"_s);
    EXPECT_EQ(Summary(u"Daily"_s).TaskNote, typed);

    // A task file that is gone is not made anew by a write.
    const QString gone = Dir.filePath(u"Gone.buj"_s);
    // Both writers have to report the missing file with an exception, and the check after them
    // shows that neither left a new file behind.
    EXPECT_THROW(WriteTaskNote(gone, typed), EWriteError);
    EXPECT_THROW(WriteTaskLogSettings(gone, 1, QString()), EWriteError);
    EXPECT_FALSE(QFile::exists(gone));
}

TEST_F(TaskSummaryTest, NoteLines)
{
    // An empty note is one empty line, not an empty list, and "a,,b" keeps its empty middle line.
    // Quotes around an entry are dropped, and a doubled quote inside it becomes a single one.
    const struct
    {
        const char16_t* Note;
        QStringList Lines;
    } rows[] = {
        {u"", {u""_s}},
        {u"one", {u"one"_s}},
        {u"one,\"two, and more\",three", {u"one"_s, u"two, and more"_s, u"three"_s}},
        {u"\"say \"\"hi\"\"\"", {u"say \"hi\""_s}},
        {u"a,,b", {u"a"_s, u""_s, u"b"_s}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Str(QString::fromUtf16(row.Note)));
        EXPECT_EQ(TaskNoteLines(QString::fromUtf16(row.Note)), row.Lines);
    }
}

TEST_F(TaskSummaryTest, MissingAndUnreadableTasks)
{
    // Root may read a file whatever its permissions, so the unreadable case needs an ordinary
    // user. When the helper returns true, nothing more is done here.
    if (test::RanAsNobody())
        return;
    EXPECT_EQ(Summary(QString()).State, ssNotFound);
    const TTaskSummary missing = Summary(u"Gone"_s);
    EXPECT_EQ(missing.State, ssNotFound);
    // A task that is not found leaves the path empty, while an unreadable one further down keeps
    // it.
    EXPECT_TRUE(missing.TaskFile.isEmpty());
    EXPECT_EQ(missing.LogMode, -1);

    test::WriteTaskFixture(TaskFile, {{u"note"_s, u"secret"_s}, {u"destination"_s, Dir.path()}});
    // Writing stays allowed, so the write refused below fails because the old content cannot be
    // read, not because the file is closed to writing.
    ASSERT_TRUE(QFile::setPermissions(TaskFile, QFileDevice::WriteOwner));
    const TTaskSummary s = Summary(u"Daily.buj"_s);
    EXPECT_EQ(s.State, ssUnreadable);
    EXPECT_EQ(s.TaskFile, TaskFile);
    EXPECT_EQ(Str(s.TaskName), "Error reading backup task!");
    EXPECT_TRUE(s.TaskNote.isEmpty());
    EXPECT_TRUE(s.Destination.isEmpty());
    EXPECT_EQ(s.LogMode, -1);
    EXPECT_TRUE(s.Schedules.isEmpty());
    // Nor is anything written over it.
    EXPECT_THROW(WriteTaskNote(TaskFile, u"other"_s), EWriteError);
    // Reading is allowed again to prove that the refused write left the old note in place.
    ASSERT_TRUE(QFile::setPermissions(TaskFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(Summary(u"Daily.buj"_s).TaskNote, u"secret"_s);
}

TEST_F(TaskSummaryTest, TimeSchedulesOfTheSlotsThatRunTheTask)
{
    test::WriteTaskFixture(TaskFile, {});
    EXPECT_TRUE(Summary(u"Daily"_s).Schedules.isEmpty());

    const TDateTime at1430 = DateTimeFromQDateTime(QDateTime(QDate(2026, 12, 7), QTime(14, 30)));
    // Replaces slot i completely. All slots share the time 14:30 and the day bits 1 | 16 = 17,
    // which is why the expected texts use WeekDaysToStr(17).
    auto slot = [&](int i, const QString& path, TAutoStart start) {
        AutoTasks[size_t(i)] = std::make_unique<TAutoTask>(path);
        AutoTasks[size_t(i)]->BuProcess = start;
        AutoTasks[size_t(i)]->NextTime = at1430;
        AutoTasks[size_t(i)]->WeekDay = 1 | 16;
    };
    slot(2, TaskFile, asDailyAt);
    slot(5, TaskFile, asLogon);
    slot(7, Dir.filePath(u"Other.buj"_s), asLogon);
    // Paths are exact; a slot without a task name is empty.
    slot(9, TaskFile.toUpper(), asLogon);
    // The path matches, so the cleared name alone is what keeps this slot out of the list.
    slot(11, TaskFile, asLogoff);
    AutoTasks[11]->TaskName.clear();
    slot(15, TaskFile, asNone);
    // The number in front counts the lines shown, the one in brackets is the slot index plus one:
    // indexes 2, 5 and 15 give 3, 6 and 16. A deactivated slot is still listed.
    EXPECT_EQ(Summary(u"Daily"_s).Schedules,
              (QList<TScheduleLine> {{u"1: At 14:30 on "_s + WeekDaysToStr(17) + u" (3)"_s, 3},
                                     {u"2: Always on logon (6)"_s, 6},
                                     {u"3: Deactivated (16)"_s, 16}}));

    const struct
    {
        TAutoStart Start;
        QString Text;
    } texts[] = {
        {asLogon, u"Always on logon"_s},
        {asDaily, u"Once per day on logon"_s},
        {asDailyAt, u"At 14:30 on "_s + WeekDaysToStr(17)},
        {asLogoff, u"On logoff not before 14:30"_s},
        {asWeekly, u"On first logon on "_s + WeekDaysToStr(17)},
        {asWeekDay, u"On first logoff on "_s + WeekDaysToStr(17)},
        {asByRequest, u"By request"_s},
        {asNone, u"Deactivated"_s},
        {TAutoStart(42), u"Deactivated"_s},
    };
    for (const auto& row : texts) {
        // Slot 0 is made anew for each rule. The value 42 is no known rule and has to read like
        // asNone.
        slot(0, TaskFile, row.Start);
        EXPECT_EQ(AutoTasks[0]->GetStartRuleText(u"HH:mm"_s), row.Text) << int(row.Start);
    }
}

TEST(FreeSpaceText, SizesOrNotConnected)
{
    // The sizes are formatted with SizeToStr here too, so the check covers their order, free
    // before total, and the words around them.
    EXPECT_EQ(FreeSpaceText(true, 1536, 4096),
              u"Backup destination on server ("_s + SizeToStr(1536, false) + u" free of "_s
                  + SizeToStr(4096, false) + u')');
    EXPECT_EQ(Str(FreeSpaceText(false, 0, 0)), "Backup destination on server (not connected)");
}
