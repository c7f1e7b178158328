/*
 * Checks how a task file is condensed into the texts and icons of TStartDialogInfo. The fixture
 * writes a task file from a JSON description into a temporary folder and reads it back through
 * ReadStartDialogInfo, so a table row names just the settings that matter to it. The schedule icon
 * has two sources, a slot list handed in or a settings file, and the list takes precedence when
 * both are given. The height calculation at the end works on plain numbers and needs no files.
 */
#include "shell/StartDialogInfo.h"

#include "base/AutoTask.h"
#include "base/DestUtils.h"
#include "base/IniFileUtils.h"

#include "TaskFixture.h"
#include "TestUtils.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using namespace Qt::StringLiterals;
using test::Str;

namespace {

class StartDialogInfoTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    // Built from Dir by its initializer, so it has to stay declared after Dir.
    QString TaskFile = Dir.filePath(u"Daily.buj"_s);

    // Writes the task and reads it at once. Each call uses the same path, so a table loop relies
    // on the new description replacing that of the row before. With the default arguments there is
    // neither a slot list nor a settings file to take a schedule from.
    TStartDialogInfo Read(const QJsonObject& desc, const TAutoTaskList* autoTasks = nullptr,
                          const QString& iniName = QString())
    {
        test::WriteTaskFixture(TaskFile, desc);
        return ReadStartDialogInfo(TaskFile, autoTasks, iniName);
    }

    // Fills the list with real objects that have an empty path, not with null pointers, so a test
    // can replace or change a slot by its index and leave the rest as they are.
    static TAutoTaskList EmptySlots()
    {
        TAutoTaskList list;
        for (int i = 0; i < AutoTaskSlots; ++i)
            list.push_back(std::make_unique<TAutoTask>(QString()));
        return list;
    }

    // A program settings file with TaskCount and the given slot sections (name, start mode).
    QString WriteProgramIni(int taskCount, const QList<std::pair<QString, int>>& sections)
    {
        // The count is passed separately from the sections, so a test can write more sections than
        // TaskCount admits. The file name is fixed: a second call in a test is meant to replace
        // the first file.
        const QString name = Dir.filePath(u"Qarvon.ini"_s);
        auto ini = TUnicodeIniFile::CreateForWrite(name, true);
        ini->WriteInteger(u"Config"_s, u"TaskCount"_s, taskCount);
        for (int i = 0; i < sections.size(); ++i) {
            // Sections are numbered from 0, so a TaskCount of 1 covers AutoTask0 alone.
            const QString section = u"AutoTask"_s + QString::number(i);
            ini->WriteString(section, u"Name"_s, sections[i].first);
            ini->WriteInteger(section, u"Mode"_s, sections[i].second);
        }
        // Closed before the name is returned, because the callers read the file straight away.
        ini->Close();
        return name;
    }
};

TEST_F(StartDialogInfoTest, MissingTaskFileIsNotFound)
{
    const TStartDialogInfo info = ReadStartDialogInfo(Dir.filePath(u"none.buj"_s), nullptr, {});
    EXPECT_FALSE(info.Found);
    EXPECT_TRUE(info.Destination.isEmpty());
}

// Two settings combine into one icon, and the meaning of Encrypt depends on the form: -1 counts as
// encryption for "plain" but not for "gzip", where the icon stays sdiCompress. The values 1 and 3
// give the combined icon with a compressed form.
TEST_F(StartDialogInfoTest, ModeIconByCompressionAndEncryption)
{
    struct TRow
    {
        const char* Form;
        int Encrypt;
        int Icon;
        const char* Hint;
    };
    const TRow rows[] = {
        {"plain", 0, sdiNone, ""},
        {"plain", 3, sdiCrypt, "Encrypt files"},
        // Any value but 0 means encryption when nothing is compressed.
        {"plain", -1, sdiCrypt, "Encrypt files"},
        {"zip", 0, sdiCompress, "Compress files"},
        {"gzip", -1, sdiCompress, "Compress files"},
        {"zip", 1, sdiCompCrypt, "Encrypt and compress files"},
        {"gzip", 3, sdiCompCrypt, "Encrypt and compress files"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(std::string(row.Form) + " " + std::to_string(row.Encrypt));
        QJsonObject desc {{u"form"_s, QString::fromLatin1(row.Form)}};
        desc[u"keys"_s] = QJsonObject {{u"Encrypt"_s, row.Encrypt}};
        const TStartDialogInfo info = Read(desc);
        ASSERT_TRUE(info.Found);
        EXPECT_EQ(info.ModeIcon, row.Icon);
        EXPECT_EQ(Str(info.ModeHint), row.Hint);
    }
}

// The note is a comma-separated list with quoted entries, and each entry becomes one line. In the
// last row the doubled quotes inside the first entry turn into single ones, giving the two lines
// He said "yes" and Two.
TEST_F(StartDialogInfoTest, CommentLinesFromTheNote)
{
    struct TRow
    {
        QString Note;
        QStringList Lines;
    };
    const TRow rows[] = {
        {QString(), {}},
        {u"\"Monthly archive\",Office,\"Photos 2026\""_s,
         {u"Monthly archive"_s, u"Office"_s, u"Photos 2026"_s}},
        // The file stores every double quote as "#": the comment shows the quotes again.
        {u"\"He said \"\"yes\"\"\",Two"_s, {u"He said \"yes\""_s, u"Two"_s}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(Str(row.Note));
        QJsonObject desc;
        // For the empty row the key is left out altogether, so this row covers a task without a
        // note.
        if (!row.Note.isEmpty())
            desc[u"note"_s] = row.Note;
        EXPECT_EQ(Read(desc).Comment, row.Lines);
    }
}

// Layout 3 yields no zip name even though one is set; layouts 4 and 5 append it to the
// destination. "Daily" gains ".zip" while "Daily.ZIP" stays as it is, and a destination with or
// without a final "/" ends up with one separator. On FTP the folder setting is ignored, and a
// missing port becomes 21.
TEST_F(StartDialogInfoTest, DestinationWithZipName)
{
    struct TRow
    {
        QJsonObject Desc;
        QString ZipName;
        QString Destination;
    };
    const QJsonObject ftp {
        {u"Host"_s, u"127.0.0.1"_s}, {u"Port"_s, 2121}, {u"SubDir"_s, u"backup/daily"_s}};
    const TRow rows[] = {
        // Separate files: no zip name.
        {{{u"destination"_s, u"/media/backup"_s}, {u"layout"_s, 3}, {u"zip_name"_s, u"X"_s}},
         QString(),
         u"/media/backup"_s},
        // A zip layout without a name takes the default name.
        {{{u"destination"_s, u"/media/backup/"_s}, {u"layout"_s, 4}},
         u"QV-Zip-%date%.zip"_s,
         u"/media/backup/QV-Zip-%date%.zip"_s},
        // An extension of the right kind is kept.
        {{{u"destination"_s, u"/media/backup"_s},
          {u"layout"_s, 5},
          {u"zip_name"_s, u"Daily.ZIP"_s}},
         u"Daily.ZIP"_s,
         u"/media/backup/Daily.ZIP"_s},
        // A zip on FTP: the address of the task's FTP section, "/" and the zip name.
        {{{u"ftp"_s, true},
          {u"destination"_s, u"/not/used"_s},
          {u"layout"_s, 4},
          {u"zip_name"_s, u"Daily"_s},
          {u"sections"_s, QJsonObject {{u"Ftp"_s, ftp}}}},
         u"Daily.zip"_s,
         u"ftp://127.0.0.1:2121/backup/daily/Daily.zip"_s},
        // The server's root folder gives no doubled "/".
        {{{u"ftp"_s, true},
          {u"layout"_s, 4},
          {u"zip_name"_s, u"Daily"_s},
          {u"sections"_s, QJsonObject {{u"Ftp"_s, QJsonObject {{u"Host"_s, u"localhost"_s}}}}}},
         u"Daily.zip"_s,
         u"ftp://localhost:21/Daily.zip"_s},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(Str(row.Destination));
        const TStartDialogInfo info = Read(row.Desc);
        EXPECT_EQ(info.ZipName, row.ZipName);
        EXPECT_EQ(info.Destination, row.Destination);
        EXPECT_EQ(info.DestPlaceholder, u"Destination: "_s + row.Destination);
    }
}

// Covers the text lines together. The source folder is given with a final "/", and the hint is
// compared by its beginning, so the test does not fix what follows the folder name.
TEST_F(StartDialogInfoTest, InformationLines)
{
    const QJsonObject desc {
        {u"destination"_s, u"/media/backup"_s},
        {u"layout"_s, 4},
        {u"zip_size"_s, 1024 * 1024 * 100},
        {u"method"_s, u"incremental"_s},
        {u"sources"_s,
         QJsonArray {test::SourceFixture(u"/home/anna/Documents/"_s, {{u"file_count"_s, 2}})}},
        {u"keys"_s, QJsonObject {{u"LastBackup"_s, u"2026-12-01 10:00"_s}}}};
    const TStartDialogInfo info = Read(desc);
    // The expected wording comes from DestModeText itself, called with the task's layout and zip
    // size (104857600 bytes). The check is therefore that these two values reach it, not how it
    // words them.
    EXPECT_EQ(info.Method, u"Method: "_s + DestModeText(4, 1024 * 1024 * 100));
    EXPECT_EQ(Str(info.ModeSummary), "Backup mode: Incremental");
    EXPECT_EQ(Str(info.LastBackup), "Last backed up: 2026-12-01 10:00");
    EXPECT_TRUE(info.DestHint.startsWith(u"Directories to be backed up:\n  /home/anna/Documents"_s))
        << Str(info.DestHint);

    // A task without a recorded backup gives an empty text, not the label with nothing behind it.
    EXPECT_TRUE(Read({}).LastBackup.isEmpty());
}

// The program icon depends on bit 0x2000 of "wait", not on the command being present. 0x2005 has
// the bit along with lower ones and shows the icon; 0x1FFF has all the lower bits but not this one
// and does not. Either of the two security sections is enough for the security icon.
TEST_F(StartDialogInfoTest, ExecMailAndSecurityIcons)
{
    struct TRow
    {
        QJsonObject Desc;
        bool Exec, Mail, Sec;
    };
    const TRow rows[] = {
        {{}, false, false, false},
        // The bit of the switched-on program, before or after the backup.
        {{{u"pre"_s, QJsonObject {{u"command"_s, u"/bin/true"_s}, {u"wait"_s, 0x2000}}}},
         true,
         false,
         false},
        {{{u"post"_s, QJsonObject {{u"command"_s, u"/bin/true"_s}, {u"wait"_s, 0x2005}}}},
         true,
         false,
         false},
        {{{u"pre"_s, QJsonObject {{u"command"_s, u"/bin/true"_s}, {u"wait"_s, 0x1FFF}}}},
         false,
         false,
         false},
        {{{u"keys"_s, QJsonObject {{u"SendMail"_s, 1}}}}, false, true, false},
        {{{u"security"_s, QJsonObject {{u"files"_s, true}}}}, false, false, true},
        {{{u"sync_security"_s, QJsonObject {{u"files"_s, true}}}}, false, false, true},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(QJsonDocument(row.Desc).toJson(QJsonDocument::Compact).toStdString());
        const TStartDialogInfo info = Read(row.Desc);
        EXPECT_EQ(info.ShowExec, row.Exec);
        EXPECT_EQ(info.ShowMail, row.Mail);
        EXPECT_EQ(info.ShowSec, row.Sec);
    }
}

TEST_F(StartDialogInfoTest, ScheduleIconFromTheProgramsSlots)
{
    test::WriteTaskFixture(TaskFile, {});
    TAutoTaskList autoTasks = EmptySlots();
    EXPECT_EQ(ReadStartDialogInfo(TaskFile, &autoTasks, {}).AutoIcon, sdiNone);

    // The path is compared without regard to case.
    autoTasks[2] = std::make_unique<TAutoTask>(TaskFile.toUpper());
    // The slot was made from a path alone, without a start mode, which counts as found but
    // inactive. That differs from sdiNone, which means no slot belongs to the task.
    TStartDialogInfo info = ReadStartDialogInfo(TaskFile, &autoTasks, {});
    EXPECT_EQ(info.AutoIcon, sdiAppInactive);
    EXPECT_EQ(Str(info.AutoHint), "Time schedule for backup: Deactivated");

    autoTasks[2]->BuProcess = asByRequest;
    info = ReadStartDialogInfo(TaskFile, &autoTasks, {});
    EXPECT_EQ(info.AutoIcon, sdiAppActive);
    EXPECT_EQ(Str(info.AutoHint), "Time schedule for backup: By request");

    // The autoTasks of the program win over a settings file.
    const QString ini = WriteProgramIni(1, {{TaskFile, asLogon}});
    autoTasks[2] = std::make_unique<TAutoTask>(QString());
    EXPECT_EQ(ReadStartDialogInfo(TaskFile, &autoTasks, ini).AutoIcon, sdiNone);
}

// The third argument is the index where the search starts. From 0 the match is slot 1, from 2 it
// is slot 4, and from 5 nothing is found, because slot 5 has the right path but its name was
// cleared. An empty path gives -1 although all the slots have empty paths at that point.
TEST_F(StartDialogInfoTest, AutoTaskIndexOfSkipsSlotsWithoutTask)
{
    TAutoTaskList autoTasks = EmptySlots();
    EXPECT_EQ(AutoTaskIndexOf(autoTasks, QString()), -1);
    autoTasks[1] = std::make_unique<TAutoTask>(u"/t/a.buj"_s);
    autoTasks[4] = std::make_unique<TAutoTask>(u"/t/A.buj"_s);
    autoTasks[5] = std::make_unique<TAutoTask>(u"/t/a.buj"_s);
    autoTasks[5]->TaskName.clear();
    EXPECT_EQ(AutoTaskIndexOf(autoTasks, u"/T/a.BUJ"_s), 1);
    EXPECT_EQ(AutoTaskIndexOf(autoTasks, u"/t/a.buj"_s, 2), 4);
    EXPECT_EQ(AutoTaskIndexOf(autoTasks, u"/t/a.buj"_s, 5), -1);
}

TEST_F(StartDialogInfoTest, SlotOfTaskFromTheSettingsFile)
{
    test::WriteTaskFixture(TaskFile, {});
    // No settings file: no schedule icon.
    EXPECT_EQ(ReadStartDialogInfo(TaskFile, nullptr, Dir.filePath(u"none.ini"_s)).AutoIcon,
              sdiNone);
    // A missing file yields a null pointer, so callers have to test the result before using it.
    EXPECT_EQ(ReadSlotOfTask(Dir.filePath(u"none.ini"_s), TaskFile), nullptr);

    // The first section whose name matches without regard to case.
    QString ini = WriteProgramIni(
        3, {{u"/other.buj"_s, asLogon}, {QString(), asLogon}, {TaskFile.toUpper(), asNone}});
    // The match is in the third section, behind another task and an empty name, so neither may end
    // the search. Its mode is asNone, hence the inactive icon.
    TStartDialogInfo info = ReadStartDialogInfo(TaskFile, nullptr, ini);
    EXPECT_EQ(info.AutoIcon, sdiAppInactive);
    EXPECT_EQ(Str(info.AutoHint), "Time schedule for backup: Deactivated");

    ini = WriteProgramIni(
        4, {{u"/other.buj"_s, asLogon}, {TaskFile, asByRequest}, {TaskFile, asNone}});
    // The task stands in two sections with different modes; asByRequest shows that the first of
    // them was taken.
    const auto slot = ReadSlotOfTask(ini, TaskFile);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->BuProcess, asByRequest);
    EXPECT_EQ(ReadStartDialogInfo(TaskFile, nullptr, ini).AutoIcon, sdiAppActive);

    // Sections beyond TaskCount are not autoTasks.
    ini = WriteProgramIni(1, {{u"/other.buj"_s, asLogon}, {TaskFile, asLogon}});
    // The second section matches, but TaskCount is 1, so the search has to stop before it.
    EXPECT_EQ(ReadSlotOfTask(ini, TaskFile), nullptr);
    EXPECT_EQ(ReadStartDialogInfo(TaskFile, nullptr, ini).AutoIcon, sdiNone);
}

// At 96 ppi a line of 13 takes 15 pixels and an empty comment adds 5. Three lines give 200 + 45 +
// 4 + 15 = 264. At 144 ppi the extra 2 becomes 3, so a line of 20 takes 23, and the 5 becomes 7.5,
// rounded to 8: 308 without lines and 300 + 69 + 6 + 23 = 398 with three.
TEST(StartDialogHeight, GrowsWithTheCommentLines)
{
    struct TRow
    {
        int Panels, Lines, LineHeight, Ppi, Height;
    };
    const TRow rows[] = {
        {200, 0, 13, 96, 205},
        {200, 1, 13, 96, 200 + 15 + 4 + 15},
        {200, 3, 13, 96, 200 + 3 * 15 + 4 + 15},
        // At 144 ppi every design pixel counts 1.5 (rounded).
        {300, 0, 20, 144, 308},
        {300, 3, 20, 144, 300 + 3 * 23 + 2 * 3 + 23},
    };
    for (const TRow& row : rows)
        EXPECT_EQ(StartDialogClientHeight(row.Panels, row.Lines, row.LineHeight, row.Ppi),
                  row.Height)
            << row.Lines << " lines at " << row.Ppi;
}

} // namespace
