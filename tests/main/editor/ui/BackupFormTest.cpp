// The task editor window through its entries: opening a task, the save prompt on closing, the
// captions, the result after the task file went away meanwhile.

#include "editor/ui/BackupForm.h"

#include "ScriptedPrompts.h"
#include "TaskFileDoubles.h"
#include "TaskFixture.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "WhenShown.h"
#include "base/BuConsts.h"
#include "base/Prompts.h"
#include "editor/MethodSettings.h"
#include "editor/SourceList.h"
#include "editor/ui/SourceListBox.h"
#include "editor/ui/TypesPage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace qv::test {
namespace {

class BackupFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FSource = FDir.filePath(u"source"_s);
        ASSERT_TRUE(QDir().mkpath(FSource));
        FDest = FDir.filePath(u"dest"_s);
        ASSERT_TRUE(QDir().mkpath(FDest));
    }

    QString WriteTask(const QString& name, const QJsonObject& more = {})
    {
        QJsonObject d = more;
        d[u"destination"_s] = FDest;
        d[u"sources"_s] = QJsonArray {SourceFixture(FSource)};
        const QString path = FDir.filePath(name);
        WriteTaskFixture(path, d);
        return path;
    }

    // Runs Action once the editor shows (and its opening, which may scan, is over), then
    // closes it by its Close button; the entry's result.
    QString Edit(TBackupForm& form, const QString& task, const std::function<void()>& action)
    {
        WhenOpened(form, action);
        return form.EditBackupTask(task, 0);
    }
    static void WhenOpened(TBackupForm& form, const std::function<void()>& action)
    {
        QTimer::singleShot(0, &form, [&form, action] {
            if (form.IsOpening() || !form.isEnabled()) {
                WhenOpened(form, action);
                return;
            }
            action();
            form.bbBack->click();
            // A close that was refused leaves the editor open: the test ends it.
            if (form.isVisible()) {
                FStillOpen = true;
                form.Editor().EditStatus = esSaved;
                form.bbBack->click();
            }
        });
    }

    QTemporaryDir FDir;
    QString FSource;
    QString FDest;
    TScriptedPromptService FPrompts;
    static inline bool FStillOpen = false;
};

TEST_F(BackupFormTest, CaptionsNameTheTaskAndMarkSynchronisation)
{
    const QString plain = WriteTask(u"Plain.buj"_s, {{u"note"_s, u"first,\"second line\""_s}});
    const QString synced = WriteTask(u"Synced.buj"_s, {{u"sync"_s, QJsonObject {{u"mode"_s, 1}}}});
    TBackupForm form;
    QString label, hint;
    EXPECT_EQ(Edit(form, plain,
                   [&] {
                       label = form.laTaskName->text();
                       hint = form.paTop->toolTip();
                   }),
              plain);
    EXPECT_EQ(label, u"Backup task: Plain"_s);
    EXPECT_EQ(hint, u"Backup task: "_s + plain + u"\nfirst\nsecond line"_s);
    Edit(form, synced, [&] { label = form.laTaskName->text(); });
    EXPECT_EQ(label, u"Backup task: Synced (S)"_s);

    const QString missing = FDir.filePath(u"Missing.buj"_s);
    Edit(form, missing, [&] { label = form.laTaskName->text(); });
    EXPECT_EQ(label, u"New task: Missing"_s);
    Edit(form, QString(), [&] { label = form.laTaskName->text(); });
    EXPECT_EQ(label, u"New backup task"_s);
}

// The save prompt when a changed task is closed: Cancel keeps the editor open, No closes it (a
// named task counts as saved), Yes saves first; a new task without a name answered No returns
// nothing.
TEST_F(BackupFormTest, SavePromptOnClosingAChangedTask)
{
    struct TCase
    {
        const char* name;
        int answer;
        bool stillOpen;
        bool written;
    };
    const TCase cases[] = {
        {"cancel", mrCancel, true, false},
        {"no", mrNo, false, false},
        {"yes", mrYes, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString task = WriteTask(u"Task.buj"_s);
        const QByteArray before = ReadAll(task);
        TBackupForm form;
        FStillOpen = false;
        FPrompts.Answers = {c.answer};
        FPrompts.Asked.clear();
        const QString result = Edit(form, task, [&] {
            form.Task().TaskNote = u"changed"_s;
            form.Editor().ChangeEditStatus(esChanged);
            EXPECT_TRUE(form.sbSaveTask->isEnabled());
        });
        EXPECT_EQ(FStillOpen, c.stillOpen);
        ASSERT_FALSE(FPrompts.Asked.isEmpty());
        EXPECT_EQ(FPrompts.Asked.front(), u"Save changed task to \"Task.buj\"?"_s);
        EXPECT_EQ(result, task);
        EXPECT_EQ(ReadAll(task) != before, c.written);
        QFile::remove(task);
    }
}

TEST_F(BackupFormTest, ANewTaskDiscardedWithNoGivesNothing)
{
    TBackupForm form;
    FStillOpen = false;
    FPrompts.Answers = {mrNo};
    const QString result
        = Edit(form, QString(), [&] { form.Editor().ChangeEditStatus(esChanged); });
    EXPECT_FALSE(FStillOpen);
    EXPECT_EQ(FPrompts.Asked.value(0), u"Save new backup task?"_s);
    EXPECT_TRUE(result.isEmpty());
}

// "Yes" on a task whose checks fail (no source) keeps the editor open: closing would lose the
// changes.
TEST_F(BackupFormTest, FailingChecksKeepTheEditorOpen)
{
    const QString task = WriteTask(u"Task.buj"_s);
    TBackupForm form;
    FStillOpen = false;
    FPrompts.Answers = {mrYes};
    Edit(form, task, [&] {
        form.Task().SourceDirs.clear();
        form.Editor().ChangeEditStatus(esChanged);
    });
    EXPECT_TRUE(FStillOpen);
}

TEST_F(BackupFormTest, ATaskFileDeletedMeanwhileGivesNothing)
{
    const QString task = WriteTask(u"Task.buj"_s);
    TBackupForm form;
    const QString result = Edit(form, task, [&] { QFile::remove(task); });
    EXPECT_TRUE(result.isEmpty());
}

TEST_F(BackupFormTest, AnUnchangedTaskClosesWithoutAQuestion)
{
    const QString task = WriteTask(u"Task.buj"_s);
    TBackupForm form;
    FStillOpen = false;
    bool saveEnabled = true;
    EXPECT_EQ(Edit(form, task, [&] { saveEnabled = form.sbSaveTask->isEnabled(); }), task);
    EXPECT_FALSE(saveEnabled);
    EXPECT_FALSE(FStillOpen);
    EXPECT_TRUE(FPrompts.Asked.isEmpty());
}

class BackupFormEdgesTest : public BackupFormTest
{
protected:
    void SetUp() override
    {
        BackupFormTest::SetUp();
        FOldSettings = ProgramSettings;
        WriteFile(FSource + u"/a.txt"_s, "12345");
    }
    void TearDown() override { ProgramSettings = FOldSettings; }

    QListWidget& Lines(TBackupForm& form) { return *form.SourceList->SelectedDirBox; }

    TQvSettings FOldSettings;
};

// As the program wires the window (the main window's slots as host, dialogs of its own), a task
// opened shows its sources, greys a missing one and offers to replace it.
TEST_F(BackupFormEdgesTest, TheWiredWindowShowsTheSourcesOfTheTask)
{
    QJsonObject d;
    d[u"destination"_s] = FDest;
    d[u"sources"_s] = QJsonArray {SourceFixture(FSource), SourceFixture(FDir.filePath(u"gone"_s))};
    const QString task = FDir.filePath(u"Two.buj"_s);
    WriteTaskFixture(task, d);
    TNoTaskFileHost host;
    TScriptedTaskFileDialogs dialogs;
    TBackupForm form;
    form.SetHost(&host);
    form.SetDialogs(&dialogs);
    int lines = -1;
    bool secondEnabled = true, replaceMissing = false, replace = false;
    Edit(form, task, [&] {
        lines = Lines(form).count();
        if (QListWidgetItem* item = Lines(form).item(1))
            secondEnabled = item->data(TDirCheckList::AvailableRole).toBool();
        replaceMissing = form.SourceList->pmiReplDir->isEnabled();
        replace = form.SourceList->pmiReplace->isEnabled();
    });
    EXPECT_EQ(lines, 2);
    EXPECT_FALSE(secondEnabled);
    EXPECT_TRUE(replaceMissing);
    EXPECT_TRUE(replace);
}

// The previews by the archive bit, in the source list's menu and the task menu, are offered only
// where the archive bit or the zip layout decides what a run takes.
TEST_F(BackupFormEdgesTest, ArchivePreviewsOnlyWhereTheyDecide)
{
    QJsonObject d;
    d[u"destination"_s] = FDest;
    d[u"layout"_s] = 1;
    d[u"sources"_s] = QJsonArray {SourceFixture(FSource)};
    const QString task = FDir.filePath(u"Previews.buj"_s);
    WriteTaskFixture(task, d);
    TNoTaskFileHost host;
    TScriptedTaskFileDialogs dialogs;
    TBackupForm form;
    form.SetHost(&host);
    form.SetDialogs(&dialogs);
    const auto visible = [&form](const QString& menu, const QString& text) {
        for (QAction* action : form.findChild<QMenu*>(menu)->actions())
            if (action->text() == text)
                return action->isVisible();
        return false;
    };
    const QString toBackUp = u"Show all files to be backed up ..."_s;
    bool before = true, beforeTask = true, zip = false, zipTask = false;
    Edit(form, task, [&] {
        before = visible(u"pmFolder"_s, toBackUp);
        beforeTask = visible(u"pmTask"_s, toBackUp);
        form.Editor().Method().MethodRadioClick(4);
        zip = visible(u"pmFolder"_s, toBackUp);
        zipTask = visible(u"pmTask"_s, toBackUp);
    });
    EXPECT_FALSE(before);
    EXPECT_FALSE(beforeTask);
    EXPECT_TRUE(zip);
    EXPECT_TRUE(zipTask);
}

// "New" and "Open" while the editor is open: the list, the shown entry and the type page never
// keep anything of the task before, also when the file to open cannot be read.
TEST_F(BackupFormEdgesTest, NewAndOpenWhileOpenLeaveNothingOfTheTaskBefore)
{
    const QString other = FDir.filePath(u"other"_s);
    ASSERT_TRUE(QDir().mkpath(other));
    QJsonObject d;
    d[u"destination"_s] = FDest;
    d[u"sources"_s] = QJsonArray {SourceFixture(other), SourceFixture(FSource)};
    const QString two = FDir.filePath(u"Two.buj"_s);
    WriteTaskFixture(two, d);
    const QString one = WriteTask(u"One.buj"_s);
    ProgramSettings.OtherSettings.UseWizard = false;
    TBackupForm form;
    struct TSeen
    {
        int Lines = -1;
        int LastIndex = -2;
        int IncludeRows = -1;
        QString Sum;
    };
    TSeen opened, afterNew, reopened, afterMissing;
    const auto seen = [&form, this] {
        return TSeen {Lines(form).count(), form.Editor().LastIndex,
                      form.TypesPage->lvInclude->topLevelItemCount(),
                      form.TypesPage->IncludeSumme->text()};
    };
    Edit(form, two, [&] {
        // The second source shown, with its one type.
        Lines(form).setCurrentRow(1);
        form.Editor().Sources().SelectedDirBoxClick();
        QCoreApplication::processEvents();
        opened = seen();
        form.Files().NewTaskItemClick();
        afterNew = seen();
        ProgramSettings.StartSettings.ScanOnStart = true;
        ASSERT_TRUE(form.Files().OpenTaskFile(one, false));
        reopened = seen();
        EXPECT_FALSE(form.Files().OpenTaskFile(FDir.filePath(u"Missing.buj"_s), false));
        afterMissing = seen();
    });
    EXPECT_EQ(opened.Lines, 2);
    EXPECT_EQ(opened.LastIndex, 1);
    EXPECT_EQ(opened.IncludeRows, 1);
    EXPECT_EQ(afterNew.Lines, 0);
    EXPECT_EQ(afterNew.LastIndex, -1);
    EXPECT_EQ(afterNew.IncludeRows, 0);
    EXPECT_TRUE(afterNew.Sum.isEmpty());
    EXPECT_EQ(reopened.Lines, 1);
    EXPECT_EQ(reopened.LastIndex, -1);
    EXPECT_EQ(reopened.IncludeRows, 1);
    EXPECT_EQ(afterMissing.Lines, 0);
    EXPECT_EQ(afterMissing.IncludeRows, 0);

    // The next opening on a file that is not there any more: a new task, nothing of the last.
    Edit(form, two, [&] {
        Lines(form).setCurrentRow(1);
        form.Editor().Sources().SelectedDirBoxClick();
        QCoreApplication::processEvents();
        opened = seen();
    });
    ASSERT_EQ(opened.IncludeRows, 1);
    QFile::remove(two);
    QString sum;
    Edit(form, two, [&] {
        afterMissing = seen();
        sum = form.lblSum->text();
    });
    EXPECT_EQ(afterMissing.Lines, 0);
    EXPECT_EQ(afterMissing.IncludeRows, 0);
    EXPECT_TRUE(afterMissing.Sum.isEmpty());
    EXPECT_EQ(sum, u"No files"_s);
}

// "Always scan directories on opening the task editor" counts the selected source anew when the
// editor opens; without it the counts stored in the task are shown.
TEST_F(BackupFormEdgesTest, OpeningScansTheSelectedSourceOnlyWhenTheSettingSaysSo)
{
    QJsonObject d;
    d[u"destination"_s] = FDest;
    d[u"sources"_s]
        = QJsonArray {SourceFixture(FSource, {{u"file_count"_s, 7}, {u"byte_count"_s, 700}})};
    const QString task = FDir.filePath(u"Counted.buj"_s);
    WriteTaskFixture(task, d);
    for (const bool scanOnStart : {false, true}) {
        SCOPED_TRACE(scanOnStart);
        ProgramSettings.StartSettings.ScanOnStart = scanOnStart;
        TBackupForm form;
        int count = -1;
        Edit(form, task, [&] { count = form.Task().SourceDirs.at(0)->ICount; });
        EXPECT_EQ(count, scanOnStart ? 1 : 7);
    }
}

// Another task handed to the editor while it is open with a changed task: Cancel in the save
// prompt keeps the open task under its own name, and the entry gives nothing.
TEST_F(BackupFormEdgesTest, AnotherTaskWhileOpenAndCancelKeepsTheOpenTask)
{
    const QString first = WriteTask(u"First.buj"_s);
    const QString second = WriteTask(u"Second.buj"_s);
    TBackupForm form;
    QString result = u"unset"_s, nameAfter;
    Edit(form, first, [&] {
        form.Editor().ChangeEditStatus(esChanged);
        FPrompts.Answers = {mrCancel};
        result = form.EditBackupTask(second, 0);
        nameAfter = form.Task().ActTaskName;
    });
    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(nameAfter, first);
}

// A close asked for while the opening scans (the window is served meanwhile) is refused: closing
// then would leave the modal loop running for a hidden window, and the scan half done.
TEST_F(BackupFormEdgesTest, ACloseDuringTheOpeningScanIsRefused)
{
    const QString task = WriteTask(u"Task.buj"_s);
    ProgramSettings.StartSettings.ScanOnStart = true;
    TBackupForm form;
    bool duringOpening = false, visibleAfterClose = false;
    QTimer::singleShot(0, &form, [&] {
        duringOpening = form.IsOpening();
        form.close();
        visibleAfterClose = form.isVisible();
    });
    int count = -1;
    Edit(form, task, [&] { count = form.Task().SourceDirs.at(0)->ICount; });
    EXPECT_TRUE(duringOpening);
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_EQ(count, 1);
}

} // namespace
} // namespace qv::test
