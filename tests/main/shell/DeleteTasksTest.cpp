// Deleting task files: the file dialog scripted, the questions answered by the scripted prompts,
// the files deleted for real in a task folder of the test's own.

#include "shell/DeleteTasks.h"

#include "ScriptedPrompts.h"
#include "ShellDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include "base/AutoTask.h"
#include "base/ExtSysUtils.h"
#include "base/QvUtils.h"
#include "platform/WinError.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::Str;

// Plays the file dialog: Chosen is handed back as the selection, and an empty Chosen stands for
// Cancel, with the caller's list left untouched.
class TScriptedDeleteDialogs : public TDeleteTaskDialogs
{
public:
    bool SelectFiles(const TFilesRequest& request, QStringList& files) override
    {
        // Recorded before the cancel test, so a cancelled dialog can be examined too.
        Requests.push_back(request);
        if (Chosen.isEmpty())
            return false;
        files = Chosen;
        return true;
    }
    std::vector<TFilesRequest> Requests;
    QStringList Chosen;
};

class DeleteTasks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Both folders are globals of the program. They are kept in this order because TearDown
        // puts them back by index.
        FSaved = {SettingsDir, ActiveTaskDir};
        SettingsDir = Path(u"settings"_s);
        // The trailing slash is needed: Task() appends the file name directly. SettingsDir has
        // none, so tests add it themselves.
        ActiveTaskDir = Path(u"tasks/"_s);
        QDir().mkpath(SettingsDir);
        QDir().mkpath(ActiveTaskDir);
        TMainProgramEnvironment env;
        env.View = &FView;
        env.Services = &FServices;
        env.Jobs = &FJobs;
        FProgram = std::make_unique<TMainProgram>(env);
    }
    void TearDown() override
    {
        // The program goes first, while the globals still name the folders it was created with.
        FProgram.reset();
        SettingsDir = FSaved[0];
        ActiveTaskDir = FSaved[1];
    }

    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }
    QString Task(const QString& name) const { return ActiveTaskDir + name; }
    // A name that starts with a slash is a full path; other names land in the task folder. The
    // content is the same whatever the extension, so the tests tell task types apart by file name
    // alone.
    QString MakeFile(const QString& name)
    {
        const QString path = name.startsWith(u'/') ? name : Task(name);
        test::WriteFile(path, "[Global]\n");
        return path;
    }
    // Runs the command under test and counts its refresh callbacks in FRefreshes.
    void Delete(bool backupPageShown = true)
    {
        DeleteTaskFiles(*FProgram, FDialogs, backupPageShown, [this] { ++FRefreshes; });
    }
    QStringList Messages() const
    {
        QStringList messages;
        for (const TMessageRequest& m : FPrompts.Messages)
            messages << m.Msg;
        return messages;
    }
    // Builds a task list in which a leading "&" marks a comment line: "&cur.buj" becomes the text
    // "cur.buj" with the flag true, "no.buj" keeps its text with the flag false.
    static TTaskList Lines(const QStringList& names)
    {
        TTaskList list;
        for (const QString& name : names)
            list.append({name.startsWith(u'&') ? name.mid(1) : name, name.startsWith(u'&')});
        return list;
    }

    QTemporaryDir FDir;
    test::TRecordingView FView;
    test::TRecordingServices FServices;
    test::TScriptedJobRunner FJobs;
    test::TScriptedPromptService FPrompts;
    TScriptedDeleteDialogs FDialogs;
    // Declared after the view, services and jobs it gets pointers to, so these outlive it.
    std::unique_ptr<TMainProgram> FProgram;
    int FRefreshes = 0;

private:
    QStringList FSaved;
};

TEST_F(DeleteTasks, NothingIsOfferedWhileTheLockFileOfABackupExists)
{
    const QString a = MakeFile(u"a.buj"_s);
    // Held by a run or left by an interrupted one: either blocks.
    test::WriteFile(SettingsDir + u"/Qarvon.lock"_s, "a");
    // A file is ready to be chosen, so a lock check made only after the dialog would show up in
    // Requests.
    FDialogs.Chosen = {a};
    FPrompts.Answers = {mrYes};
    Delete();
    EXPECT_TRUE(FDialogs.Requests.empty());
    EXPECT_EQ(Messages(),
              QStringList {u"A backup is currently running.\nDeleting a task is not possible!"_s});
    EXPECT_TRUE(QFileInfo::exists(a));
}

TEST_F(DeleteTasks, TheDialogOpensAtTheCurrentTaskWithTheTypeOfTheToolsSubPage)
{
    QDir().mkpath(Path(u"other"_s));
    struct TRow
    {
        QString Current;
        TMainPage SubPage;
        QString Dir;
        int Index;
    };
    // The first row's folder exists and is used. The second row's is gone, so the dialog falls
    // back to the task folder, as it does without a current task. Index counts the filter's pairs
    // from 1, in the order backup, restore, cleanup, verify.
    const TRow rows[] = {
        {Path(u"other/x.buj"_s), mpBackup, Path(u"other"_s), 1},
        {Path(u"gone/x.buj"_s), mpRestore, ActiveTaskDir, 2},
        {QString(), mpCleanup, ActiveTaskDir, 3},
        {QString(), mpVerify, ActiveTaskDir, 4},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(Str(row.Current) + " " + std::to_string(row.SubPage));
        // The dialog double lives for the whole test, so the previous row's request has to go.
        // Chosen stays empty, which cancels the dialog in every row.
        FDialogs.Requests.clear();
        FProgram->CurrentTask = row.Current;
        FServices.ToolsPage = row.SubPage;
        Delete();
        ASSERT_EQ(FDialogs.Requests.size(), 1u);
        const TDeleteTaskDialogs::TFilesRequest& request = FDialogs.Requests.front();
        EXPECT_EQ(request.Title, u"Delete selected tasks"_s);
        EXPECT_EQ(request.InitialDir, row.Dir);
        EXPECT_EQ(request.Filter,
                  u"Backup tasks|*.buj|Restore tasks|*.rsj|Cleanup tasks|*.cuj|"
                  u"Verify tasks|*.vfj|all|*.*"_s);
        EXPECT_EQ(request.FilterIndex, row.Index);
    }
    // Cancelled: nothing asked.
    EXPECT_TRUE(FPrompts.Messages.empty());
}

TEST_F(DeleteTasks, SlotTasksAreKeptAndDeletedTasksLeaveTheirLists)
{
    const QString slot = MakeFile(u"slot.buj"_s);
    // Another spelling is another file: not protected by the slot.
    const QString slotCase = MakeFile(u"Slot.buj"_s);
    const QString current = MakeFile(u"cur.buj"_s);
    const QString kept = MakeFile(u"no.buj"_s);
    const QString rest = MakeFile(u"r.rsj"_s);
    // The upper-case extension must still be recognised as a cleanup task, in the question as well
    // as in the list.
    const QString clean = MakeFile(u"c.CUJ"_s);
    const QString verify = MakeFile(u"v.vfj"_s);
    const QString text = MakeFile(u"note.txt"_s);
    const QString outside = MakeFile(Path(u"elsewhere/o.buj"_s));
    // An entry in AutoTasks is what protects slot.buj; its place in MyBackups does not.
    FProgram->AutoTasks[2] = std::make_unique<TAutoTask>(slot);
    FProgram->CurrentTask = current;
    FProgram->CurrentRest = rest;
    // Covers the ways a line can name a file: with extension, without it, as a comment, and by
    // full path for a task outside the task folder.
    FProgram->MyBackups = Lines({u"slot.buj"_s, u"&cur.buj"_s, u"cur"_s, u"Slot.buj"_s, u"no.buj"_s,
                                 outside, u"keep.buj"_s});
    FProgram->MyRestores = Lines({u"r.rsj"_s, u"other.rsj"_s});
    FProgram->MyCleanup = Lines({u"c.CUJ"_s});
    FProgram->MyVerify = Lines({u"v.vfj"_s});
    FDialogs.Chosen = {slot, slotCase, current, kept, rest, clean, verify, text, outside};
    // One answer per prompt, in order: OK for the schedule message, which comes before the
    // questions, then one for each of the eight remaining files. The only No belongs to no.buj.
    FPrompts.Answers = {mrOk, mrYes, mrYes, mrNo, mrYes, mrYes, mrYes, mrYes, mrYes};

    Delete();

    EXPECT_EQ(Messages(),
              (QStringList {u"The following selected backup tasks have associated time "
                            u"schedules\nand cannot be deleted:\n"_s
                                + slot,
                            u"Delete Backup task\n\""_s + slotCase + u"\"?"_s,
                            u"Delete currently opened Backup task:\n\""_s + current + u"\"?"_s,
                            u"Delete Backup task\n\""_s + kept + u"\"?"_s,
                            u"Delete currently opened Restore task:\n\""_s + rest + u"\"?"_s,
                            u"Delete Cleanup task\n\""_s + clean + u"\"?"_s,
                            u"Delete Verify task\n\""_s + verify + u"\"?"_s,
                            u"Delete File\n\""_s + text + u"\"?"_s,
                            u"Delete Backup task\n\""_s + outside + u"\"?"_s}));
    for (const QString& gone : {slotCase, current, rest, clean, verify, text, outside})
        EXPECT_FALSE(QFileInfo::exists(gone)) << Str(gone);
    EXPECT_TRUE(QFileInfo::exists(slot));
    EXPECT_TRUE(QFileInfo::exists(kept));

    // Comment lines stay; a line naming the file without its extension goes too.
    EXPECT_EQ(FProgram->MyBackups,
              Lines({u"slot.buj"_s, u"&cur.buj"_s, u"no.buj"_s, u"keep.buj"_s}));
    EXPECT_EQ(FProgram->MyRestores, Lines({u"other.rsj"_s}));
    EXPECT_TRUE(FProgram->MyCleanup.isEmpty());
    EXPECT_TRUE(FProgram->MyVerify.isEmpty());
    // Tasks in the task folder are removed by their relative name, the one outside by its full
    // path. Dropping both cur.buj and cur takes a single call.
    EXPECT_EQ(FServices.EditorList.Calls,
              (QStringList {u"rem Slot.buj"_s, u"rem cur.buj"_s, u"rem "_s + outside}));
    // Restore, cleanup and verify tasks are reported to the services instead of the editor list.
    // The text file belongs to no list and causes neither call.
    EXPECT_EQ(FServices.Calls,
              (QStringList {u"tool deleted 3 r.rsj"_s, u"tool deleted 5 c.CUJ"_s,
                            u"tool deleted 4 v.vfj"_s}));
    // Matches the three deleted backup tasks: Slot.buj, cur.buj and o.buj.
    EXPECT_EQ(FRefreshes, 3);
}

TEST_F(DeleteTasks, AFileThatCannotBeDeletedIsReportedAndChangesNoList)
{
    // Permission bits do not hold root back, so the refusals below can only be seen as an ordinary
    // user.
    if (test::RanAsNobody())
        return;
    const QString locked = MakeFile(u"locked/a.buj"_s);
    // Removing a file needs write permission on its folder, so this makes the deletion of a.buj
    // fail. The execute bit stays, because without it the file could not even be looked up.
    ASSERT_TRUE(
        QFile::setPermissions(Task(u"locked"_s), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Where a read-only file cannot be deleted, the user protected the task so.
    const QString readOnly = MakeFile(u"ro.buj"_s);
    // The task folder itself stays writable, so the file system would allow this deletion; the
    // refusal has to come from the program's regard for the file's own mode.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner));
    const QString other = MakeFile(u"b.buj"_s);
    FProgram->MyBackups = Lines({u"locked/a.buj"_s, u"ro.buj"_s, u"b.buj"_s});
    FDialogs.Chosen = {locked, readOnly, other};
    // A Yes to a question is followed by an OK to the error box for the two refused files, hence
    // the errors at indexes 1 and 3. The fifth answer deletes b.buj, which shows that a refusal
    // does not end the loop.
    FPrompts.Answers = {mrYes, mrOk, mrYes, mrOk, mrYes};

    Delete(false);

    const QString denied = SystemErrorText(ERROR_ACCESS_DENIED);
    const QStringList messages = Messages();
    ASSERT_EQ(messages.size(), 5) << Str(messages.join(u"|"_s));
    EXPECT_EQ(messages[1], denied);
    EXPECT_EQ(messages[3], denied);
    EXPECT_EQ(FPrompts.Messages[1].Type, mdtError);
    EXPECT_TRUE(QFileInfo::exists(locked));
    EXPECT_TRUE(QFileInfo::exists(readOnly));
    // The attempt must not leave the file writable.
    EXPECT_EQ(QFileInfo(readOnly).permissions() & QFileDevice::WriteOwner, 0);
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_EQ(FProgram->MyBackups, Lines({u"locked/a.buj"_s, u"ro.buj"_s}));
    EXPECT_EQ(FServices.EditorList.Calls, QStringList {u"rem b.buj"_s});
    // The backup page is not the page shown: nothing to refresh.
    EXPECT_EQ(FRefreshes, 0);
    // Gives the write permission back, or the temporary folder could not be removed with its
    // content.
    ASSERT_TRUE(QFile::setPermissions(Task(u"locked"_s),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ExeOwner));
}

} // namespace
} // namespace qv
