/*
 * Exercises opening, saving, importing, exporting and creating backup task files against real
 * files in a temporary folder, with scripted answers in place of the user. The fixture points the
 * global settings, task folder and ini path at that folder, builds sixteen slots and a task-file
 * object around one shared in-memory task, and restores the globals afterwards. A test writes task
 * files, queues dialog and prompt answers in the order the code will ask for them, calls a menu
 * handler, then checks the task in memory, the bytes on disk and what was asked. Files are read
 * back through the program's own reader or, where the raw keys matter, through python. The last
 * tests add a mail profile tree and check the task made from it.
 */
#include "task/TaskFiles.h"

#include "base/AutoTask.h"
#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "base/StringUtils.h"
#include "files/FileAttributes.h"
#include "task/Crypt.h"

#include "ScriptedPrompts.h"
#include "TaskFileDoubles.h"
#include "TaskFixture.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Python;
using test::RunTool;
using test::SourceFixture;
using test::Str;
using test::WriteTaskFixture;

// Every section of a task file as python's ini reader sees it: section -> key -> value.
QJsonObject ReadWithPython(const QString& file)
{
    // RawConfigParser does no interpolation, so a value such as %taskname%.log comes back as
    // written; the plain parser would fail on its percent signs. Setting optionxform to str keeps
    // the case of the keys, which would otherwise be lowered, and strict=False accepts repeated
    // sections and keys. The utf-16 codec takes the byte order from the mark at the start of the
    // file.
    const QString script = uR"(
import configparser, json, sys
p = configparser.RawConfigParser(strict=False)
p.optionxform = str
with open(sys.argv[1], encoding='utf-16') as f:
    p.read_file(f)
print(json.dumps({s: dict(p.items(s)) for s in p.sections()}))
)"_s;
    // Every value arrives as a string, so a count is compared with "2" and not with 2. If the
    // script prints no valid JSON the result is an empty object, and the comparisons in the test
    // then fail instead of crashing.
    return QJsonDocument::fromJson(RunTool(Python, {u"-c"_s, script, file})).object();
}

// Googletest builds a new fixture object for each test, so the task, the slots and the scripted
// answers start fresh. The settings, task folder and ini name are globals that outlive the object,
// which is why they are saved and put back by hand.
class TaskFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp and keeps the test body from running, so no test works
        // on paths without a valid temporary folder.
        ASSERT_TRUE(FDir.isValid());
        FOldSettings = ProgramSettings;
        FOldTaskDir = ActiveTaskDir;
        FOldIniName = IniName;
        // Fixed values make the expected results independent of whatever the globals held before.
        // The two buffer sizes differ on purpose: 65536 in a wizard task shows that the local size
        // was taken, 32768 that the FTP size was.
        ProgramSettings.CopySettings.NoCompress = u"zip,gz"_s;
        ProgramSettings.CopySettings.CompMode = 0;
        ProgramSettings.CopySettings.BufferSize = 65536;
        ProgramSettings.CopySettings.FTPBufferSize = 32768;
        ProgramSettings.OtherSettings.DefDriveId = u"Drv"_s;
        ProgramSettings.OtherSettings.UseWizard = false;
        ProgramSettings.LogSettings.LogMode = 0x41;
        // The trailing slash is needed, because TaskPath joins folder and name without adding a
        // separator.
        ActiveTaskDir = MakeDir(u"tasks"_s) + u'/';
        IniName = Path(u"Qarvon.ini"_s);
        Dest = MakeDir(u"dest"_s);
        // Sixteen empty slots. Their number shows up again as TaskCount in the ini file once slots
        // are saved, and tests address them from zero.
        for (int i = 0; i < 16; ++i)
            Slots.push_back(std::make_unique<TAutoTask>(QString()));
        // The callback only collects the names it is given, so a test can tell a save that reports
        // its task from an operation that does not, such as an export.
        Host = std::make_unique<TAutoSlotTaskHost>(
            Slots, [this](const QString& name) { BackupTasks << name; }, nullptr);
        Files = std::make_unique<TTaskFiles>(Task, Editor, Dialogs, *Host, Recent);
    }
    void TearDown() override
    {
        // Files goes first, while the globals still have the values it was used with and the
        // objects it was built from still exist.
        Files.reset();
        ProgramSettings = FOldSettings;
        ActiveTaskDir = FOldTaskDir;
        IniName = FOldIniName;
    }

    QString Path(const QString& name) const { return FDir.filePath(name); }
    QString MakeDir(const QString& rel) const
    {
        // Creates missing parent folders too and succeeds if the folder is already there, so tests
        // may ask for the same folder twice.
        QDir().mkpath(Path(rel));
        return Path(rel);
    }
    QString TaskPath(const QString& name) const { return ActiveTaskDir + name; }

    // A task file with the sources src/<name> (each made), written by the fixture script.
    QString MakeTask(const QString& name, const QStringList& sources, QJsonObject more = {})
    {
        QJsonArray list;
        for (const QString& s : sources)
            list.append(SourceFixture(MakeDir(u"src/"_s + s)));
        // Set after the caller's extra keys, so a destination or sources key passed in more is
        // replaced by these.
        more[u"destination"_s] = Dest;
        more[u"sources"_s] = list;
        const QString file = TaskPath(name);
        WriteTaskFixture(file, more);
        return file;
    }

    // Reads the file into a separate task, so the result shows what is on disk and not what the
    // open task holds in memory. Only the last part of each path is kept: dest/src/one gives
    // "one". The order of the sources is preserved.
    QStringList SourcesOf(const QString& file)
    {
        TTaskData t;
        // A non-fatal check, since the ASSERT macros can only be used in functions that return
        // void. After a failed read the list is still returned and the caller's comparison fails
        // as well.
        EXPECT_TRUE(t.ReadTaskFile(file, true, iaNone)) << Str(file);
        QStringList r;
        for (const auto& e : t.SourceDirs)
            r << QDir(e->VPath).dirName();
        return r;
    }

    // The counterpart of SourcesOf for the open task in memory. Comparing the two shows whether a
    // change has reached the file.
    QStringList SourceNames() const
    {
        QStringList r;
        for (const auto& e : Task.SourceDirs)
            r << QDir(e->VPath).dirName();
        return r;
    }

    // Members are destroyed in reverse order, so Files and then Host go before the slots, dialogs,
    // editor and task they were built from. Keep Files last when adding a member it uses.
    QTemporaryDir FDir;
    TQvSettings FOldSettings;
    QString FOldTaskDir, FOldIniName;
    QString Dest;
    test::TScriptedPromptService Prompts;
    TTaskData Task;
    test::TRecordingTaskFileEditor Editor;
    test::TScriptedTaskFileDialogs Dialogs;
    test::TRecordingRecentTasks Recent;
    std::vector<std::unique_ptr<TAutoTask>> Slots;
    QStringList BackupTasks;
    std::unique_ptr<TAutoSlotTaskHost> Host;
    std::unique_ptr<TTaskFiles> Files;
};

// Defaults overwrite most of the task but keep the destination and the user's zip name, which is
// also copied to ZipName. The fixed encryption password is dropped. CompMode 1 gives zip
// compression and 2 gives compression without the single zip.
TEST_F(TaskFilesTest, NewTaskDefaultsFollowTheProgramSettings)
{
    Task.Destination = u"/media/backup"_s;
    Task.UserZipName = u"Mine-%date%"_s;
    Task.CryptPwd = u"x"_s;
    ProgramSettings.CopySettings.CompMode = 1;
    // The combined value is 0x602. With it the task gets protocol mode 2, shows no errors and has
    // a log name; with LogMode 1 further down the log name stays empty.
    ProgramSettings.LogSettings.LogMode = 0x200 | 0x402;
    Files->SetTaskDefaults();
    EXPECT_EQ(Task.Destination, u"/media/backup"_s);
    EXPECT_EQ(Task.UserZipName, u"Mine-%date%"_s);
    EXPECT_EQ(Task.ZipName, u"Mine-%date%"_s);
    EXPECT_TRUE(Task.Compress);
    EXPECT_TRUE(Task.CompressAsZip);
    EXPECT_EQ(Task.TaskProtMode, 2);
    EXPECT_FALSE(Task.ShowErrors);
    EXPECT_EQ(Task.TaskLogName, u"%taskname%.log"_s);
    EXPECT_TRUE(Task.CryptPwd.isEmpty());
    EXPECT_EQ(Editor.LastStatus(), esNew);

    // An empty user zip name is the case in which the built-in pattern is filled in, so it has to
    // be cleared before the second run.
    Task.UserZipName.clear();
    ProgramSettings.CopySettings.CompMode = 2;
    ProgramSettings.LogSettings.LogMode = 1;
    Files->SetTaskDefaults();
    EXPECT_EQ(Task.UserZipName, u"QV-Zip-%date%"_s);
    EXPECT_TRUE(Task.Compress);
    EXPECT_FALSE(Task.CompressAsZip);
    EXPECT_TRUE(Task.TaskLogName.isEmpty());
}

// Walks one open task through each way of opening: dialog, recent list, refused change, missing
// file and cancelled dialog. The steps build on each other, as each expects the task and the
// recent list left by the one before.
TEST_F(TaskFilesTest, OpenReadsTheTaskAndPutsItOnTheRecentList)
{
    const QString a = MakeTask(u"A.buj"_s, {u"one"_s, u"two"_s});
    const QString b = MakeTask(u"B.buj"_s, {u"three"_s});
    Dialogs.Files = {a};
    Files->OpenTaskItemClick();
    EXPECT_EQ(Task.ActTaskName, a);
    EXPECT_EQ(SourceNames(), (QStringList {u"one"_s, u"two"_s}));
    EXPECT_EQ(Dialogs.Requests.at(0).Title, u"Select backup task"_s);
    EXPECT_EQ(Dialogs.Requests.at(0).Filter, u"Backup tasks|*.buj|all|*.*"_s);
    EXPECT_EQ(Dialogs.Requests.at(0).DefaultExt, u"buj"_s);
    EXPECT_EQ(Editor.LastStatus(), esSaved);

    // A recent entry without extension, relative to the task folder.
    Files->LoadFromListClick(u"B"_s);
    EXPECT_EQ(Task.ActTaskName, b);
    EXPECT_EQ(SourceNames(), QStringList {u"three"_s});
    // The newest entry comes first, and files in the task folder are listed by bare name with
    // extension, even though B was asked for without one.
    EXPECT_EQ(Recent.Items, (QStringList {u"B.buj"_s, u"A.buj"_s}));

    // The editor's question to save changes can stop it.
    Editor.SaveChangesAnswers = {2};
    Files->LoadFromListClick(u"A.buj"_s);
    EXPECT_EQ(Task.ActTaskName, b);

    // A missing file is reported and leaves the list.
    QFile::remove(a);
    Prompts.Answers = {mrOk};
    Files->LoadFromListClick(u"A.buj"_s);
    EXPECT_EQ(Task.ActTaskName, b);
    ASSERT_EQ(Prompts.Asked.size(), 1);
    EXPECT_TRUE(Prompts.Asked[0].contains(a)) << Str(Prompts.Asked[0]);
    EXPECT_EQ(Recent.Items, QStringList {u"B.buj"_s});

    // Cancelled: the task stays.
    Files->OpenDefaultItemClick();
    EXPECT_EQ(Task.ActTaskName, b);
    EXPECT_EQ(Dialogs.Requests.back().InitialDir, ActiveTaskDir);
}

// The file exists but cannot be read, unlike the missing file in the next test. A failed open must
// empty the task completely: keeping A's name with no sources would let the next save destroy A.
TEST_F(TaskFilesTest, AFileThatCannotBeReadLeavesANewTaskWithoutName)
{
    if (test::RanAsNobody())
        return;
    const QString a = MakeTask(u"A.buj"_s, {u"one"_s});
    ASSERT_TRUE(Files->OpenTaskFile(a, false));
    const QString broken = MakeTask(u"broken.buj"_s, {u"two"_s});
    // Leaves the owner only the right to write, so opening for reading fails. This holds for an
    // ordinary user; root reads the file regardless of its permission bits.
    ASSERT_TRUE(QFile::setPermissions(broken, QFileDevice::WriteOwner));
    Prompts.Answers = {mrOk};
    EXPECT_FALSE(Files->OpenTaskFile(broken, false));
    EXPECT_TRUE(Task.SourceDirs.empty());
    // A save now cannot overwrite the task opened before.
    EXPECT_TRUE(Task.ActTaskName.isEmpty());
}

// The open task is given up even when the new file does not exist. Both sources and name must be
// empty, because the save at the end runs while A is still on disk and is compared byte by byte.
TEST_F(TaskFilesTest, AFileGoneBeforeItIsReadLeavesTheOpenTaskFileAlone)
{
    const QString a = MakeTask(u"A.buj"_s, {u"one"_s});
    ASSERT_TRUE(Files->OpenTaskFile(a, false));
    const QByteArray before = test::ReadAll(a);
    EXPECT_FALSE(Files->OpenTaskFile(TaskPath(u"gone.buj"_s), false));
    EXPECT_TRUE(Task.SourceDirs.empty());
    EXPECT_TRUE(Task.ActTaskName.isEmpty());
    // The question whether to save changes saves without the checks: it must not write the
    // task without its sources over A.
    Prompts.Answers = {mrOk};
    Files->SaveCurrentTask();
    EXPECT_EQ(test::ReadAll(a), before);
}

// The password kept in the file is asked for again before the file is overwritten, even though the
// task is already open. A refusal leaves the file unchanged and keeps the edited note in memory,
// so the second save can still write it.
TEST_F(TaskFilesTest, SaveWritesTheOpenFileOnlyWithItsPassword)
{
    const QString a = MakeTask(u"A.buj"_s, {u"one"_s},
                               {{u"task_password"_s, EncryptStoredPassword(u"secret"_s)}});
    ASSERT_TRUE(Files->OpenTaskFile(a, false));
    ASSERT_EQ(Task.TaskPwd, u"secret"_s);
    const QByteArray before = test::ReadAll(a);
    Task.TaskNote = u"changed"_s;

    // A wrong password: refused, the file stays.
    Prompts.Answers = {mrOk, mrOk};
    Prompts.Passwords = {u"Secret"_s};
    Files->SaveTaskItemClick();
    EXPECT_EQ(test::ReadAll(a), before);
    EXPECT_EQ(Prompts.Asked.back(), u"Unauthorized attempt to overwrite the taskfile!"_s);

    // A single answer is enough now: with the right password no message follows the prompt.
    Prompts.Answers = {mrOk};
    Prompts.Passwords = {u"secret"_s};
    Files->SaveTaskItemClick();
    TTaskData back;
    ASSERT_TRUE(back.ReadTaskFile(a, true, iaNone));
    EXPECT_EQ(back.TaskNote, u"changed"_s);
    EXPECT_EQ(back.TaskPwd, u"secret"_s);
    EXPECT_EQ(Editor.LastStatus(), esSaved);
}

// The ordinary save turns into a save under another name: first the message, then the file dialog.
// A keeps its bytes, and the open task carries on as B.
TEST_F(TaskFilesTest, AReadOnlyTaskIsSavedUnderAnotherName)
{
    const QString a = MakeTask(u"A.buj"_s, {u"one"_s});
    ASSERT_TRUE(Files->OpenTaskFile(a, false));
    // Zero means success. Without this check a failed attribute change would turn the test into
    // one of an ordinary save.
    ASSERT_EQ(FileSetAttr(a, faReadOnly, true), 0);
    const QByteArray before = test::ReadAll(a);
    const QString b = TaskPath(u"B.buj"_s);
    Dialogs.Files = {b};
    Prompts.Answers = {mrOk};
    Files->SaveTaskItemClick();
    EXPECT_EQ(Prompts.Asked.value(0),
              u"The loaded task file is read only, save task using another name!"_s);
    EXPECT_EQ(test::ReadAll(a), before);
    EXPECT_EQ(Task.ActTaskName, b);
    EXPECT_EQ(SourcesOf(b), QStringList {u"one"_s});
}

// A copy under a new name is a task of its own: it loses the task password, its version count goes
// from 7 back to 1, and the callback is told its path. The password is checked both in memory and
// in the new file. A is left as it was.
TEST_F(TaskFilesTest, SaveAsClearsThePasswordAndTheCounter)
{
    const QString a = MakeTask(
        u"A.buj"_s, {u"one"_s, u"two"_s},
        {{u"task_password"_s, EncryptStoredPassword(u"secret"_s)}, {u"backup_count"_s, 7}});
    ASSERT_TRUE(Files->OpenTaskFile(a, false));
    const QByteArray before = test::ReadAll(a);
    const QString b = TaskPath(u"B.buj"_s);
    Dialogs.Files = {b};
    Files->SaveTaskAsItemClick();
    EXPECT_EQ(Task.ActTaskName, b);
    EXPECT_TRUE(Task.TaskPwd.isEmpty());
    EXPECT_EQ(test::ReadAll(a), before);
    TTaskData back;
    ASSERT_TRUE(back.ReadTaskFile(b, true, iaNone));
    EXPECT_TRUE(back.TaskPwd.isEmpty());
    EXPECT_EQ(back.BackupCount, 1);
    EXPECT_EQ(SourcesOf(b), (QStringList {u"one"_s, u"two"_s}));
    EXPECT_EQ(BackupTasks, QStringList {b});
    EXPECT_EQ(Recent.Items.value(0), u"B.buj"_s);
    EXPECT_EQ(Dialogs.Requests.back().Title, u"Save current task"_s);
    EXPECT_EQ(Dialogs.Requests.back().FileName, u"A.buj"_s);
    // No question about the password: the task has no fixed encryption password.
    EXPECT_TRUE(Prompts.Choices.empty());
}

// The password that counts is that of the file to be overwritten, not that of the open task, which
// has none here. After a refusal the open task keeps its old name, and the same dialog choice
// succeeds once the right password is given.
TEST_F(TaskFilesTest, SaveAsOverAnotherProtectedTaskNeedsItsPassword)
{
    const QString a = MakeTask(u"A.buj"_s, {u"one"_s});
    const QString b = MakeTask(u"B.buj"_s, {u"two"_s},
                               {{u"task_password"_s, EncryptStoredPassword(u"other"_s)}});
    ASSERT_TRUE(Files->OpenTaskFile(a, false));
    const QByteArray before = test::ReadAll(b);
    // One entry for each of the two saves in this test. In the answers, Cancel closes the password
    // prompt and OK the refusal message.
    Dialogs.Files = {b, b};
    Prompts.Answers = {mrCancel, mrOk};
    Files->SaveTaskAsItemClick();
    EXPECT_EQ(test::ReadAll(b), before);
    EXPECT_EQ(Task.ActTaskName, a);
    EXPECT_TRUE(Prompts.Asked.value(0).contains(b));
    EXPECT_EQ(Prompts.Asked.value(1), u"Unauthorized attempt to overwrite the taskfile!"_s);

    Prompts.Answers = {mrOk};
    Prompts.Passwords = {u"other"_s};
    Files->SaveTaskAsItemClick();
    EXPECT_EQ(Task.ActTaskName, b);
    EXPECT_EQ(SourcesOf(b), QStringList {u"one"_s});
}

// All slots that run the old task are covered by one question. The answer decides only about the
// slots: with No the new file is still written, with Yes every matching slot moves to it.
TEST_F(TaskFilesTest, SaveAsAsksOnceForTheSlotsOfTheOldTask)
{
    const QString a = MakeTask(u"A.buj"_s, {u"one"_s});
    for (int i : {1, 4}) {
        Slots[size_t(i)]->TaskPath = a;
        Slots[size_t(i)]->TaskName = u"A"_s;
    }
    ASSERT_TRUE(Files->OpenTaskFile(a, false));
    const QString b = TaskPath(u"B.buj"_s), c = TaskPath(u"C.buj"_s);
    Dialogs.Files = {b};
    Prompts.Answers = {mrNo};
    Files->SaveTaskAsItemClick();
    ASSERT_EQ(Prompts.Asked.size(), 1);
    // The text counts slots from one, while the array and the ini sections count from zero:
    // indexes 1 and 4 appear as 2 and 5.
    EXPECT_EQ(Prompts.Asked[0],
              u"The task \"A.buj\" is used for automatic backup 2,5.\nDo you "
              u"want to replace it by the new task \"B.buj\"?"_s);
    EXPECT_TRUE(QFileInfo::exists(b));
    EXPECT_EQ(Slots[1]->TaskPath, a);
    EXPECT_EQ(Slots[4]->TaskPath, a);

    // The open task is B after the first save, so the slots must point to B to match the task that
    // the second save replaces.
    Slots[1]->TaskPath = Slots[4]->TaskPath = b;
    Dialogs.Files = {c};
    Prompts.Answers = {mrYes};
    Files->SaveTaskAsItemClick();
    for (int i : {1, 4}) {
        EXPECT_EQ(Slots[size_t(i)]->TaskPath, c);
        EXPECT_EQ(Slots[size_t(i)]->TaskName, u"C"_s);
        // The section number is the zero-based index, so slot 4 is found in AutoTask4. The caption
        // is the file name without its extension.
        const QString section = u"AutoTask"_s + QString::number(i);
        EXPECT_EQ(ReadIniString(IniName, section, u"Name"_s, QString()), c);
        EXPECT_EQ(ReadIniString(IniName, section, u"Caption"_s, QString()), u"C"_s);
    }
    EXPECT_EQ(ReadIniInteger(IniName, u"Config"_s, u"TaskCount"_s, 0), 16);
}

// The question about the slots comes before the password check on the target, so a Yes may only
// take effect once the file has been written. Otherwise slot 1 would point at B, which still holds
// somebody else's task.
TEST_F(TaskFilesTest, ARefusedSaveAsLeavesTheSlotsOnTheOldTask)
{
    const QString a = MakeTask(u"A.buj"_s, {u"one"_s});
    const QString b = MakeTask(u"B.buj"_s, {u"two"_s},
                               {{u"task_password"_s, EncryptStoredPassword(u"other"_s)}});
    Slots[1]->TaskPath = a;
    Slots[1]->TaskName = u"A"_s;
    ASSERT_TRUE(Files->OpenTaskFile(a, false));
    const QByteArray before = test::ReadAll(b);
    Dialogs.Files = {b};
    // Yes to the slots, Cancel to the password of B, OK to the refusal.
    Prompts.Answers = {mrYes, mrCancel, mrOk};
    Files->SaveTaskAsItemClick();
    ASSERT_EQ(Prompts.Asked.size(), 3);
    EXPECT_EQ(Prompts.Asked[2], u"Unauthorized attempt to overwrite the taskfile!"_s);
    EXPECT_EQ(test::ReadAll(b), before);
    EXPECT_EQ(Task.ActTaskName, a);
    EXPECT_EQ(Slots[1]->TaskPath, a);
    EXPECT_EQ(Slots[1]->TaskName, u"A"_s);
}

// Task names differ by case as the files do.
TEST_F(TaskFilesTest, ANameThatDiffersOnlyInCaseIsAnotherTask)
{
    const QString lower = MakeTask(u"a.buj"_s, {u"one"_s});
    const QString upper = TaskPath(u"A.buj"_s);
    ASSERT_TRUE(Files->OpenTaskFile(lower, false));
    // This file does not exist yet, so nothing is asked. The test needs a file system that keeps
    // a.buj and A.buj apart.
    Dialogs.Files = {upper};
    Files->SaveTaskAsItemClick();
    EXPECT_EQ(Task.ActTaskName, upper);
    EXPECT_EQ(SourcesOf(upper), QStringList {u"one"_s});

    // An export over a protected task whose name differs from the open one only in case asks
    // for that task's password, not for the open one's.
    const QString other
        = MakeTask(u"B.buj"_s, {u"two"_s}, {{u"task_password"_s, EncryptStoredPassword(u"pw"_s)}});
    const QString open = MakeTask(u"b.buj"_s, {u"three"_s});
    ASSERT_TRUE(Files->OpenTaskFile(open, false));
    const QByteArray before = test::ReadAll(other);
    // One tick, matching the single source of the open task.
    Dialogs.Ticks = QList<bool> {true};
    Dialogs.Files = {other};
    // Clears earlier prompts so that the indexes count from this export: 0 is the password prompt
    // and 1 the refusal.
    Prompts.Asked.clear();
    Prompts.Answers = {mrCancel, mrOk};
    Files->ExportItemClick();
    EXPECT_EQ(test::ReadAll(other), before);
    EXPECT_EQ(Prompts.Asked.value(1), u"Unauthorized attempt to overwrite the taskfile!"_s);
}

// Saving under a new name asks first what to do with a fixed encryption password, before the file
// dialog opens. Closing that question therefore stops the save with no file request at all. The
// later answers are button positions: 0 Retain, 1 Edit, 2 Clear.
TEST_F(TaskFilesTest, TheFixedPasswordCanBeKeptChangedOrCleared)
{
    const QString a
        = MakeTask(u"A.buj"_s, {u"one"_s},
                   {{u"encrypt"_s, 1}, {u"password"_s, EncryptStoredPassword(u"k1"_s)}});
    ASSERT_TRUE(Files->OpenTaskFile(a, false));
    ASSERT_TRUE(Task.FixPassword);
    // Closed: nothing happens.
    Files->SaveTaskAsItemClick();
    EXPECT_TRUE(Dialogs.Requests.empty());
    ASSERT_EQ(Prompts.Choices.size(), 1u);
    EXPECT_EQ(Prompts.Choices[0].Title, u"Backup task: A.buj"_s);
    EXPECT_EQ(Prompts.Choices[0].Buttons, (QStringList {u"Retain"_s, u"Edit"_s, u"Clear"_s}));

    const QString b = TaskPath(u"B.buj"_s), c = TaskPath(u"C.buj"_s);
    // Edit leads on to the password dialog, and k2 replaces k1 in the new file. From here on the
    // open task is B with k2.
    Prompts.ChoiceAnswers = {1};
    Dialogs.Files = {b};
    Dialogs.NewPasswords = {u"k2"_s};
    Files->SaveTaskAsItemClick();
    EXPECT_EQ(Dialogs.PasswordTitles, QStringList {u"File encryption"_s});
    TTaskData back;
    ASSERT_TRUE(back.ReadTaskFile(b, true, iaNone));
    EXPECT_EQ(back.CryptPwd, u"k2"_s);

    Prompts.ChoiceAnswers = {2};
    Dialogs.Files = {c};
    Files->SaveTaskAsItemClick();
    ASSERT_TRUE(back.ReadTaskFile(c, true, iaNone));
    // Clear has to remove both the flag and the password itself, so that the file does not keep a
    // key that is no longer used.
    EXPECT_FALSE(back.FixPassword);
    EXPECT_TRUE(back.CryptPwd.isEmpty());
}

// An import takes over only the sources. They are appended in file order without a check for
// duplicates, so 2 + 3 + 3 gives eight entries. Note, file name and loaded name stay those of the
// open task, and the task counts as changed.
TEST_F(TaskFilesTest, ImportTwiceAppendsTheSourcesTwice)
{
    const QString a = MakeTask(u"A.buj"_s, {u"one"_s, u"two"_s}, {{u"note"_s, u"mine"_s}});
    const QString b = MakeTask(u"B.buj"_s, {u"x"_s, u"y"_s, u"z"_s}, {{u"note"_s, u"theirs"_s}});
    ASSERT_TRUE(Files->OpenTaskFile(a, false));
    Dialogs.Files = {b, b};
    Files->ImportItemClick();
    Files->ImportItemClick();
    EXPECT_EQ(Dialogs.Requests.at(0).Title, u"Import directories from other task"_s);
    const QStringList want = {u"one"_s, u"two"_s, u"x"_s, u"y"_s, u"z"_s, u"x"_s, u"y"_s, u"z"_s};
    EXPECT_EQ(SourceNames(), want);
    EXPECT_EQ(Task.TaskNote, u"mine"_s);
    EXPECT_EQ(Task.ActTaskName, a);
    EXPECT_EQ(Task.LoadedTaskName, a);
    EXPECT_EQ(Editor.LastStatus(), esChanged);
    EXPECT_EQ(Recent.Items.value(0), u"B.buj"_s);

    // The next save goes to the open task's own file.
    const QByteArray other = test::ReadAll(b);
    Files->SaveTaskItemClick();
    EXPECT_EQ(SourcesOf(a), want);
    EXPECT_EQ(test::ReadAll(b), other);
}

// An export writes a new file beside the open task without switching to it. The ticks correspond
// to the sources by position; with none set the user gets a message and the file dialog never
// opens.
TEST_F(TaskFilesTest, ExportWritesTheTickedSourcesAsANewTask)
{
    const QString a = MakeTask(u"A.buj"_s, {u"s0"_s, u"s1"_s, u"s2"_s, u"s3"_s, u"s4"_s});
    ASSERT_TRUE(Files->OpenTaskFile(a, false));
    const QString e = TaskPath(u"E.buj"_s);

    Dialogs.Ticks = QList<bool> {false, false, false, false, false};
    Prompts.Answers = {mrOk};
    Files->ExportItemClick();
    EXPECT_EQ(Prompts.Asked.value(0), u"No directories selected!"_s);
    EXPECT_TRUE(Dialogs.Requests.empty());

    Dialogs.Ticks = QList<bool> {false, true, false, true, false};
    // The path is taken from this dialog, and no name is proposed, unlike in a save under another
    // name.
    Dialogs.Files = {e};
    Files->ExportItemClick();
    EXPECT_EQ(Dialogs.ListItems.size(), 5);
    EXPECT_EQ(Dialogs.Requests.back().Title, u"Save as new task for selected directories"_s);
    EXPECT_TRUE(Dialogs.Requests.back().FileName.isEmpty());
    const QJsonObject ini = ReadWithPython(e);
    // The written sources are numbered afresh without gaps: positions 1 and 3 become Dir000 and
    // Dir001. There must be no Dir002, and DirCount must agree.
    EXPECT_EQ(ini[u"Global"_s][u"DirCount"_s].toString(), u"2"_s);
    EXPECT_EQ(QDir(ini[u"Dir000"_s][u"Source"_s].toString()).dirName(), u"s1"_s);
    EXPECT_EQ(QDir(ini[u"Dir001"_s][u"Source"_s].toString()).dirName(), u"s3"_s);
    EXPECT_FALSE(ini.contains(u"Dir002"_s));
    EXPECT_EQ(Task.ActTaskName, a);
    EXPECT_EQ(Task.LoadedTaskName, a);
    EXPECT_EQ(Task.SourceDirs.size(), 5u);
    // An export does not report its file to the callback, which a save under another name does.
    EXPECT_TRUE(BackupTasks.isEmpty());

    // A later save still writes the open task's file.
    Files->SaveTaskItemClick();
    EXPECT_EQ(SourcesOf(a).size(), 5);
    EXPECT_EQ(SourcesOf(e), (QStringList {u"s1"_s, u"s3"_s}));
}

// The protection of an existing file also holds for exports. Here the prompt is confirmed with a
// wrong password instead of being cancelled, and the outcome is the same: refused, with the file
// unchanged.
TEST_F(TaskFilesTest, ExportOverAProtectedTaskNeedsItsPassword)
{
    const QString a = MakeTask(u"A.buj"_s, {u"s0"_s, u"s1"_s});
    const QString p
        = MakeTask(u"P.buj"_s, {u"p"_s}, {{u"task_password"_s, EncryptStoredPassword(u"pw"_s)}});
    ASSERT_TRUE(Files->OpenTaskFile(a, false));
    const QByteArray before = test::ReadAll(p);
    Dialogs.Ticks = QList<bool> {true, false};
    Dialogs.Files = {p};
    Prompts.Answers = {mrOk, mrOk};
    Prompts.Passwords = {u"wrong"_s};
    Files->ExportItemClick();
    EXPECT_EQ(test::ReadAll(p), before);
    EXPECT_EQ(Prompts.Asked.value(1), u"Unauthorized attempt to overwrite the taskfile!"_s);
}

// No leaves the count at 9, Yes sets it to 1 and not to 0. No editor status is reported by either
// call, so a reset does not mark the task as changed.
TEST_F(TaskFilesTest, ResetCountAsksFirst)
{
    Task.BackupCount = 9;
    Prompts.Answers = {mrNo, mrYes};
    Files->ResetCountItemClick();
    EXPECT_EQ(Task.BackupCount, 9);
    Files->ResetCountItemClick();
    EXPECT_EQ(Task.BackupCount, 1);
    EXPECT_EQ(Prompts.Asked.value(0), u"Reset backup version count?"_s);
    EXPECT_EQ(Editor.LastStatus(), -1);
}

TEST_F(TaskFilesTest, WithoutTheWizardNewGivesAnEmptyTask)
{
    const QString a = MakeTask(u"A.buj"_s, {u"one"_s});
    ASSERT_TRUE(Files->OpenTaskFile(a, false));
    int wizardRuns = 0;
    // Counts its calls and would report a finished wizard, so a run by mistake would show in the
    // counter.
    Files->RunWizard = [&](TBackupTask&) { return ++wizardRuns, WizardFinished; };
    Files->NewTaskItemClick();
    EXPECT_EQ(wizardRuns, 0);
    EXPECT_TRUE(Task.SourceDirs.empty());
    EXPECT_TRUE(Task.ActTaskName.isEmpty());
    // The destination is carried over into the empty task, while sources and name are gone. No
    // file is written, so A.buj remains the only one in the folder.
    EXPECT_EQ(Task.Destination, Dest);
    EXPECT_TRUE(Editor.Calls.contains(u"caption:0"_s));
    EXPECT_EQ(QDir(ActiveTaskDir).entryList(QDir::Files), QStringList {u"A.buj"_s});
}

// The wizard callback fills in a TBackupTask, and ApplyWizardTask turns it into the open task, a
// file on disk and an automatic slot. Each field set here has its check below, in the file read
// back or in slot 3.
TEST_F(TaskFilesTest, AFinishedWizardWritesItsTaskAndSlot)
{
    ProgramSettings.OtherSettings.UseWizard = true;
    const QString one = MakeDir(u"src/one"_s), two = MakeDir(u"src/two two"_s);
    TBackupTask seen;
    Files->RunWizard = [&](TBackupTask& t) {
        // Copied before anything is changed, so the test sees what the wizard was given to start
        // with.
        seen = t;
        t.NewTaskName = TaskPath(u"W.buj"_s);
        // The list is comma text. The second folder is quoted because of the blank in its name;
        // the third does not exist and is left out after a message, so two sources remain.
        t.DirList = one + u",\""_s + two + u"\","_s + Path(u"src/missing"_s);
        t.TargetMode = 4;
        t.ZipName = u"Arch-%date%"_s;
        t.Options.Include(boZipComp);
        t.Options.Include(boEncrypt);
        t.EncPwd = u"fixed"_s;
        // A zero-based index: the task lands in Slots[3] and in the section AutoTask3.
        t.AutoNr = 3;
        t.AutoMode = asDailyAt;
        t.AutoTime = 0.75;
        t.AutoDays = 0x1F;
        t.Resume = false;
        return WizardFinished;
    };
    Prompts.Answers = {mrOk};
    EXPECT_EQ(Files->ApplyWizardTask(Dest, false, TFtpParams()), WizardFinished);
    EXPECT_EQ(seen.TargetDir, Dest);
    EXPECT_FALSE(seen.FtpTarget);
    // The missing folder is refused with a message.
    EXPECT_TRUE(Prompts.Asked.value(0).contains(u"missing"_s));

    const QString w = TaskPath(u"W.buj"_s);
    TTaskData back;
    ASSERT_TRUE(back.ReadTaskFile(w, true, iaNone));
    EXPECT_EQ(SourcesOf(w), (QStringList {u"one"_s, u"two two"_s}));
    EXPECT_EQ(back.Destination, Dest);
    EXPECT_EQ(back.DestMode, 4);
    EXPECT_EQ(back.ZipName, u"Arch-%date%"_s);
    EXPECT_TRUE(back.Compress);
    EXPECT_TRUE(back.CompressAsZip);
    EXPECT_EQ(back.Encrypt, 1);
    EXPECT_TRUE(back.FixPassword);
    EXPECT_EQ(back.CryptPwd, u"fixed"_s);
    // The local buffer size from SetUp, as the target is a folder and not an FTP server.
    EXPECT_EQ(back.TaskBufferSize, 65536);
    EXPECT_EQ(Task.ActTaskName, w);
    EXPECT_EQ(Editor.LastStatus(), esNew);

    EXPECT_EQ(Slots[3]->TaskPath, w);
    EXPECT_EQ(Slots[3]->TaskName, u"W"_s);
    EXPECT_EQ(Slots[3]->BuProcess, asDailyAt);
    EXPECT_EQ(Slots[3]->WeekDay, 0x1Fu);
    EXPECT_FALSE(Slots[3]->RunIfMissed);
    EXPECT_EQ(ReadIniString(IniName, u"AutoTask3"_s, u"Name"_s, QString()), w);
    // Slot 0 is still empty and therefore the first free one. The search for a task starts at the
    // given index, so it finds slot 3 from 0 but nothing from 4.
    EXPECT_EQ(Host->GetFreeAutoTask(), 0);
    EXPECT_EQ(Host->AutoTaskIndexOf(w, 0), 3);
    // Another file, though its name differs only in case.
    EXPECT_EQ(Host->AutoTaskIndexOf(w.toUpper(), 0), -1);
    EXPECT_EQ(Host->AutoTaskIndexOf(w, 4), -1);
}

// The wizard lists folders as comma text: a name that ends in a blank or holds a double quote
// or a comma names that folder and no other.
TEST_F(TaskFilesTest, AWizardTaskKeepsItsFolderNamesExactly)
{
    ProgramSettings.OtherSettings.UseWizard = true;
    // Each name tests one danger of comma text: a blank at the end that could be trimmed, quotes
    // that have to be escaped, and a comma that could split the entry in two.
    const QStringList names = {u"notes "_s, u"say \"hi\""_s, u"a, b"_s};
    QStringList dirs;
    for (const QString& name : names)
        dirs << MakeDir(u"src/"_s + name);
    // The near names a trimmed or badly unquoted entry would land on.
    MakeDir(u"src/notes"_s);
    MakeDir(u"src/say hi"_s);
    Files->RunWizard = [&](TBackupTask& t) {
        t.NewTaskName = TaskPath(u"Q.buj"_s);
        t.DirList = ListToCommaText(dirs);
        return WizardFinished;
    };
    ASSERT_EQ(Files->ApplyWizardTask(Dest, false, TFtpParams()), WizardFinished);
    // A folder that could not be found would cause a message, so an empty list shows that all
    // three were accepted.
    EXPECT_TRUE(Prompts.Asked.isEmpty()) << Str(Prompts.Asked.join(u'|'));
    EXPECT_EQ(SourceNames(), names);
}

// The FTP flag decides which target applies: server and directory reach the file, and the buffer
// size is the FTP one, 32768. The local path passed along is only there to show that it does not
// get in the way.
TEST_F(TaskFilesTest, AWizardTaskToAnFtpServerKeepsItsSettings)
{
    ProgramSettings.OtherSettings.UseWizard = true;
    const QString one = MakeDir(u"src/one"_s);
    TFtpParams ftp;
    ftp.Host = u"ftp.example.test"_s;
    ftp.Username = u"me"_s;
    ftp.Directory = u"/up"_s;
    Files->RunWizard = [&](TBackupTask& t) {
        EXPECT_TRUE(t.FtpTarget);
        EXPECT_EQ(t.FtpSettings.Host, ftp.Host);
        t.NewTaskName = TaskPath(u"F.buj"_s);
        t.DirList = one;
        return WizardFinished;
    };
    Task.Destination = u"/not/used"_s;
    ASSERT_EQ(Files->ApplyWizardTask(u"/not/used"_s, true, ftp), WizardFinished);
    TTaskData back;
    ASSERT_TRUE(back.ReadTaskFile(TaskPath(u"F.buj"_s), true, iaNone));
    EXPECT_TRUE(back.BuFtp);
    EXPECT_EQ(back.FtpPar.Host, ftp.Host);
    EXPECT_EQ(back.FtpPar.Directory, u"/up"_s);
    EXPECT_EQ(back.TaskBufferSize, 32768);
    // No slot was asked for.
    EXPECT_EQ(Host->GetFreeAutoTask(), 0);
    // The ini file is created only when a slot is saved, so its absence shows that no slot was
    // touched.
    EXPECT_FALSE(QFileInfo::exists(IniName));
}

// The callback's result is passed through to the caller, and any result of this kind must leave
// the open task with its name and sources.
TEST_F(TaskFilesTest, ACancelledWizardChangesNothing)
{
    ProgramSettings.OtherSettings.UseWizard = true;
    const QString a = MakeTask(u"A.buj"_s, {u"one"_s});
    ASSERT_TRUE(Files->OpenTaskFile(a, false));
    Files->RunWizard = [](TBackupTask&) { return int(mrCancel); };
    EXPECT_EQ(Files->ApplyWizardTask(Dest, false, TFtpParams()), mrCancel);
    EXPECT_EQ(Task.ActTaskName, a);
    EXPECT_EQ(SourceNames(), QStringList {u"one"_s});
}

// Names from elsewhere are cut down to their last part, with both slash and backslash as
// separators, although a backslash is an ordinary character in a Linux file name. When nothing
// usable is left, as with "." or "dir/..", the result is empty, which callers treat as an invalid
// name.
TEST_F(TaskFilesTest, NamesFromOutsideStayInTheTaskFolder)
{
    const std::pair<QString, QString> cases[] = {
        {u"task.buj"_s, u"task.buj"_s},
        {u"../../etc/evil.buj"_s, u"evil.buj"_s},
        {u"..\\..\\evil.buj"_s, u"evil.buj"_s},
        {u"a/b\\c"_s, u"c"_s},
        {u""_s, u""_s},
        {u"."_s, u""_s},
        {u".."_s, u""_s},
        {u"dir/.."_s, u""_s},
        {u"dir\\"_s, u""_s},
    };
    for (const auto& [name, bare] : cases)
        EXPECT_EQ(BareTaskFileName(name), bare) << Str(name);
    // A missing extension is added, so ..\x becomes x.buj in the task folder. An absolute path is
    // a deliberate choice of place and is kept as it is.
    EXPECT_EQ(TaskFileInFolder(u"..\\x"_s), TaskPath(u"x.buj"_s));
    EXPECT_EQ(TaskFileInFolder(u"/abs/x.buj"_s), u"/abs/x.buj"_s);
    EXPECT_TRUE(TaskFileInFolder(u"sub/.."_s).isEmpty());

    // A proposal from outside is offered by its bare name, in the task folder.
    QString name = u"../../outside.buj"_s;
    // Makes the dialog return the proposed name, so the test follows the proposal itself and not a
    // file chosen by the script.
    Dialogs.AcceptProposal = true;
    ASSERT_TRUE(Files->SelectSaveName(name));
    EXPECT_EQ(Dialogs.Requests.back().FileName, u"outside.buj"_s);
    EXPECT_EQ(Dialogs.Requests.back().InitialDir, ActiveTaskDir);

    // The wizard's name of a new task likewise.
    ProgramSettings.OtherSettings.UseWizard = true;
    const QString one = MakeDir(u"src/one"_s);
    Files->RunWizard = [&](TBackupTask& t) {
        t.NewTaskName = u"..\\..\\escaped"_s;
        t.DirList = one;
        return WizardFinished;
    };
    Files->ApplyWizardTask(Dest, false, TFtpParams());
    EXPECT_EQ(Task.ActTaskName, TaskPath(u"escaped.buj"_s));
    EXPECT_TRUE(QFileInfo::exists(TaskPath(u"escaped.buj"_s)));
    EXPECT_FALSE(QFileInfo::exists(Path(u"escaped.buj"_s)));

    Files->RunWizard = [&](TBackupTask& t) {
        // The last part is "..", which reduces to an empty name. The user gets a message and the
        // task is left without a file name.
        t.NewTaskName = u"tasks/.."_s;
        t.DirList = one;
        return WizardFinished;
    };
    Prompts.Answers = {mrOk};
    Files->ApplyWizardTask(Dest, false, TFtpParams());
    EXPECT_EQ(Prompts.Asked.value(0), u"Invalid file name!"_s);
    EXPECT_TRUE(Task.ActTaskName.isEmpty());
}

// A profile tree as Thunderbird leaves it in the user's home: two profiles, the second the
// default of the installation.
class MailProfileTaskTest : public TaskFilesTest
{
protected:
    void SetUp() override
    {
        // The base comes first, because it prepares the temporary folder, the globals and Files
        // that these tests use as well.
        TaskFilesTest::SetUp();
        Tb = QDir::homePath() + u"/.thunderbird"_s;
        QDir(Tb).removeRecursively();
        QDir().mkpath(Tb + u"/abc.default"_s);
        QDir().mkpath(Tb + u"/xyz.default-release/calendar-data"_s);
        // The two hints disagree on purpose: Default=1 marks abc.default, while the installation
        // section names xyz.default-release. Only so can a test tell which of them was followed.
        test::WriteFile(Tb + u"/profiles.ini"_s,
                        "[Profile1]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n\n"
                        "[Profile0]\nName=default-release\nIsRelative=1\n"
                        "Path=xyz.default-release\n\n"
                        "[General]\nStartWithLastProfile=1\nVersion=2\n\n"
                        "[Install4F96D1932A9F858E]\nDefault=xyz.default-release\nLocked=1\n");
        test::WriteFile(Tb + u"/installs.ini"_s,
                        "[4F96D1932A9F858E]\nDefault=xyz.default-release\nLocked=1\n");
    }
    void TearDown() override
    {
        QDir(Tb).removeRecursively();
        TaskFilesTest::TearDown();
    }
    QString Tb;
};

// The files are removed one by one to show the order of the lookup: installs.ini decides first,
// then the profile marked Default=1 in profiles.ini, and with neither file the result is empty.
TEST_F(MailProfileTaskTest, TheDefaultProfileIsTheOneOfTheInstallation)
{
    EXPECT_EQ(MailClientFolder(), Tb);
    EXPECT_EQ(DefaultMailProfileDir(Tb), Tb + u"/xyz.default-release"_s);
    QFile::remove(Tb + u"/installs.ini"_s);
    EXPECT_EQ(DefaultMailProfileDir(Tb), Tb + u"/abc.default"_s);
    QFile::remove(Tb + u"/profiles.ini"_s);
    EXPECT_TRUE(DefaultMailProfileDir(Tb).isEmpty());
}

// Compares whole sections as python reads them, so a missing, extra or renamed key fails the test
// just as a wrong value does. Anyone who adds a key to the task file has to add it here too.
TEST_F(MailProfileTaskTest, TheTaskHoldsTheKeysOfAMailBackup)
{
    const QString profile = Tb + u"/xyz.default-release"_s;
    const QString file = TaskPath(u"tb-default.buj"_s);
    Task.DriveId = u"MyDrive"_s;
    // Answers to the two folder questions in order, profile and then destination. The slash at the
    // end of the profile must not reach the file: the Source value below has none.
    Editor.Folders = {profile + u'/', Dest};
    Dialogs.Files = {file};
    QString name;
    ASSERT_TRUE(Files->NewTbTask(name));
    EXPECT_EQ(name, file);
    EXPECT_EQ(Editor.BrowseTitles,
              (QStringList {u"Select Thunderbird profile folder to be backed up"_s,
                            u"Select destination directory"_s}));
    // Browsing starts at the default profile, found as in the test above, so the user normally
    // only has to confirm it.
    EXPECT_EQ(Editor.BrowseStarts.value(0), profile);
    // The name proposed is the profile folder's own, in the task folder.
    EXPECT_EQ(Dialogs.Requests.back().FileName, u"xyz.default-release"_s);

    const QJsonObject ini = ReadWithPython(file);
    const auto section = [](std::initializer_list<std::pair<const char*, QString>> keys) {
        QJsonObject o;
        for (const auto& [k, v] : keys)
            o[QString::fromLatin1(k)] = v;
        return o;
    };
    const QString zero = u"0"_s, one = u"1"_s;
    const QString masks = u"*cache*,log*,crash*,calendar-data,backup,datareporting"_s;
    const QJsonObject global = section({
        {"FtpBackup", zero},
        {"Destination", Dest},
        {"Note", u"#Thunderbird mail backup#"_s},
        {"DriveId", u"MyDrive"_s},
        {"SendMail", zero},
        {"DeleteFile", zero},
        {"DeleteDirs", zero},
        {"Verify", zero},
        {"UseVss", zero},
        {"Compress", one},
        {"CompressAsZip", one},
        {"NoCompTypes",
         u"7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,"
         u"odt,otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx"_s},
        {"Encrypt", zero},
        {"FixPassword", zero},
        {"LogFile", one},
        {"LogName", u"%taskname%.log"_s},
        {"Timespan", u"2"_s},
        {"IgnoreDst", one},
        {"AllowJunctions", zero},
        {"FollowJunctions", zero},
        {"ScanDirectories", zero},
        {"NoWriteCache", zero},
        {"TimestampFile", zero},
        {"SkipUnavailDir", zero},
        {"DestMode", zero},
        {"SyncMode", zero},
        {"UseRecycler", zero},
        {"CopySummary", zero},
        {"CopyPermissions", zero},
        {"CreationTime", one},
        {"EmptyDirs", one},
        {"ClearDest", zero},
        {"ArchBit", zero},
        {"UseArch", zero},
        {"OnlyArch", zero},
        {"DirCount", u"2"_s},
    });
    QJsonObject dirFilter;
    const QStringList parts = masks.split(u',');
    // Six masks give Mask000 to Mask005, with Count 6. The fixed "Mask00" prefix gives three
    // digits only for indexes below ten.
    for (int i = 0; i < parts.size(); ++i)
        dirFilter[u"Mask00"_s + QString::number(i)] = parts[i];
    dirFilter[u"Count"_s] = u"6"_s;
    const QJsonObject dir0 = section({
        {"Enabled", one},
        {"Source", profile},
        {"Volume", QString()},
        {"Regular", zero},
        {"FilterMode", u"2"_s},
        {"Filter", u"parent.lock|global-messages-db.sqlite"_s},
        {"ExtRegular", zero},
        {"ExtFilterMode", zero},
        {"ExtFilter", u"*"_s},
        {"Attributes", zero},
        {"SyncCount", zero},
        {"BackupMode", one},
        {"Exclude", u"SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK"_s},
        {"DirFilter", masks},
        {"IncludeDirs", zero},
        {"SubCount", zero},
    });
    // The calendar-data folder is in the mask list of the profile entry and gets this entry of its
    // own, with different filters. It has no Filter key at all, whereas Exclude is present but
    // empty, and the comparison tells the two cases apart.
    const QJsonObject dir1 = section({
        {"Enabled", one},
        {"Source", profile + u"/calendar-data"_s},
        {"Volume", QString()},
        {"Regular", zero},
        {"FilterMode", zero},
        {"ExtRegular", zero},
        {"ExtFilterMode", zero},
        {"ExtFilter", u"*"_s},
        {"Attributes", zero},
        {"SyncCount", zero},
        {"BackupMode", one},
        {"Exclude", QString()},
        {"DirFilter", u"backup"_s},
        {"IncludeDirs", zero},
        {"SubCount", zero},
    });
    EXPECT_EQ(ini[u"Global"_s].toObject(), global);
    EXPECT_EQ(ini[u"DirFilter"_s].toObject(), dirFilter);
    EXPECT_EQ(ini[u"Dir000"_s].toObject(), dir0);
    EXPECT_EQ(ini[u"Dir001"_s].toObject(), dir1);
    QStringList sections = ini.keys();
    sections.sort();
    // No section may appear besides these five, so two sources must not leave a Dir002 behind.
    EXPECT_EQ(sections,
              (QStringList {u"Dir000"_s, u"Dir001"_s, u"DirFilter"_s, u"Global"_s, u"Unicode"_s}));
    EXPECT_EQ(ini[u"Unicode"_s][u"Program"_s].toString(), u"Quillon"_s);

    // Read back as a task: the note in double quotes, two sources, zip compression.
    TTaskData back;
    ASSERT_TRUE(back.ReadTaskFile(file, true, iaNone));
    EXPECT_EQ(back.TaskNote, u"\"Thunderbird mail backup\""_s);
    EXPECT_EQ(back.SourceDirs.size(), 2u);
    EXPECT_EQ(back.MaskExprs, parts);
    EXPECT_TRUE(back.CompressAsZip);
}

// The menu item goes one step further than NewTbTask: it opens the file just written and puts it
// on the recent list. The two sources are the profile and its calendar-data folder, in that order.
TEST_F(MailProfileTaskTest, TheMenuItemOpensTheNewTask)
{
    const QString profile = Tb + u"/xyz.default-release"_s;
    const QString file = TaskPath(u"mail.buj"_s);
    Editor.Folders = {profile, Dest};
    Dialogs.Files = {file};
    Files->TbTaskItemClick();
    EXPECT_EQ(Task.ActTaskName, file);
    EXPECT_EQ(SourceNames(), (QStringList {u"xyz.default-release"_s, u"calendar-data"_s}));
    EXPECT_EQ(Recent.Items.value(0), u"mail.buj"_s);

    // Cancelled at the destination: nothing is written.
    Editor.Folders = {profile, std::nullopt};
    QString name;
    EXPECT_FALSE(Files->NewTbTask(name));
    EXPECT_EQ(QDir(ActiveTaskDir).entryList(QDir::Files), QStringList {u"mail.buj"_s});
}

// A new mail task may not replace a protected file without its password either. The name must stay
// empty after the refusal, so that the caller has no file to open.
TEST_F(MailProfileTaskTest, AProtectedTargetIsNotOverwritten)
{
    const QString p
        = MakeTask(u"P.buj"_s, {u"p"_s}, {{u"task_password"_s, EncryptStoredPassword(u"pw"_s)}});
    const QByteArray before = test::ReadAll(p);
    Editor.Folders = {Tb + u"/abc.default"_s, Dest};
    Dialogs.Files = {p};
    Prompts.Answers = {mrCancel, mrOk};
    QString name;
    EXPECT_FALSE(Files->NewTbTask(name));
    EXPECT_EQ(test::ReadAll(p), before);
    EXPECT_TRUE(name.isEmpty());
}

} // namespace
} // namespace qv
