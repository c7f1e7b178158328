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

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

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

    // Runs Action once the editor shows, then closes it by its Close button; the entry's result.
    QString Edit(TBackupForm& form, const QString& task, const std::function<void()>& action)
    {
        QTimer::singleShot(0, &form, [&form, action] {
            action();
            form.bbBack->click();
            // A close that was refused leaves the editor open: the test ends it.
            if (form.isVisible()) {
                FStillOpen = true;
                form.Editor().EditStatus = esSaved;
                form.bbBack->click();
            }
        });
        return form.EditBackupTask(task, 0);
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
    const QString synced
        = WriteTask(u"Synced.buj"_s, {{u"sync"_s, QJsonObject {{u"mode"_s, 1}}}});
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
    const QString result = Edit(form, QString(), [&] { form.Editor().ChangeEditStatus(esChanged); });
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

} // namespace
} // namespace qv::test
