/*
 * Checks the tools page against a real TMainProgram, with doubles for the window, the job runner,
 * the prompts and the tool runs. Task files are written to a temporary ActiveTaskDir, the
 * program's lists name them, and clicks or service calls then drive the page. Results are read
 * from the page's widgets, from CurrentRest and from the calls the doubles recorded. The page
 * handles some list changes only after the signal that caused them, so the tests have to run the
 * event loop before they look at those results.
 */
#include "shell/ui/ToolsPage.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "controls/NvButtons.h"
#include "shell/MainProgram.h"

#include "MainPageDoubles.h"
#include "ScriptedPrompts.h"
#include "ShellDoubles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace qv;
using namespace Qt::StringLiterals;
using test::Str;

namespace {

// Takes the place of the real tool runs: it notes the page kind as a number and the task file, and
// starts nothing. RunTask reports brOK at once, so a click on Start returns without a task having
// run.
class TRecordingEntries : public TToolEntries
{
public:
    TBuResult RunTask(TMainPage kind, const QString& taskFile, int /*wait*/, int /*selAction*/,
                      TInteraction /*iaMode*/) override
    {
        Calls << u"run %1 %2"_s.arg(int(kind)).arg(taskFile);
        return brOK;
    }
    QString EditTask(TMainPage kind, const QString& taskFile) override
    {
        Calls << u"edit %1 %2"_s.arg(int(kind)).arg(taskFile);
        return QString();
    }
    QStringList Calls;
};

// The program keeps plain pointers to the doubles, so they are declared before it and outlive it.
// Page, Host and Program depend on each other in that order and are built in reverse.
class ToolsPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FTaskDir = ActiveTaskDir;
        // The slash at the end is needed: WriteTask and the tests append bare file names to this
        // folder.
        ActiveTaskDir = FDir.path() + u"/tasks/"_s;
        QDir().mkpath(ActiveTaskDir);
        TMainProgramEnvironment env;
        env.View = &FWindow;
        env.Jobs = &FJobs;
        Program = std::make_unique<TMainProgram>(env);
        Program->SetToolEntries(&Entries);
        Host = std::make_unique<test::TRecordingPageHost>(*Program);
        Page = std::make_unique<TToolTasksPage>(*Host);
        Page->resize(700, 450);
        Page->show();
    }
    void TearDown() override
    {
        // The page goes first, then the host it was built on, then the program the host refers to.
        Page.reset();
        Host.reset();
        Program.reset();
        ActiveTaskDir = FTaskDir;
    }

    // Gives back the full path, the form in which CurrentRest and the recorded calls name a task;
    // the lists hold the bare name. The file is closed, and so written out, when f goes out of
    // scope.
    QString WriteTask(const QString& name, const QByteArray& lines) const
    {
        const QString file = ActiveTaskDir + name;
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(lines);
        return file;
    }

    QTemporaryDir FDir;
    test::TRecordingView FWindow;
    test::TScriptedJobRunner FJobs;
    TRecordingEntries Entries;
    test::TScriptedPromptService Prompts;
    std::unique_ptr<TMainProgram> Program;
    std::unique_ptr<test::TRecordingPageHost> Host;
    std::unique_ptr<TToolTasksPage> Page;

private:
    // The global ActiveTaskDir as it was before the test, put back in TearDown so that later tests
    // don't see the temporary folder.
    QString FTaskDir;
};

} // namespace

TEST_F(ToolsPageTest, ToolButtonsSwitchTheSubPageAndTheWindowFollows)
{
    Page->sbVerify->click();
    // The sub-page index and the page number differ: verify is index 1 here and 4 in the host's
    // calls.
    EXPECT_EQ(Page->pcTools->currentIndex(), 1);
    EXPECT_TRUE(Host->Calls.contains(u"page 4"_s)) << Str(Host->Calls.join(u'|'));
    EXPECT_TRUE(Host->Calls.contains(u"title Verify files"_s));
    EXPECT_TRUE(Host->Calls.contains(u"help Verify files 4"_s));
    EXPECT_EQ(Program->Services().ToolsSubPage(), mpVerify);
    // The other direction: the program asks for a sub-page, and the page has to move its checked
    // button along.
    Program->Services().ShowTools(2);
    EXPECT_EQ(Page->pcTools->currentIndex(), 2);
    EXPECT_TRUE(Page->sbCleanup->isChecked());
    // Another page of the window: no tools sub-page is shown.
    Host->ShownPage = mpBackup;
    // pcTools still stands at index 2, so the answer has to come from the page the host shows.
    EXPECT_EQ(Program->Services().ToolsSubPage(), mpBackup);
}

TEST_F(ToolsPageTest, ListClicksShowTheSummaryAndButtonsReachTheRuns)
{
    const QString a
        = WriteTask(u"a.rsj"_s, "[Restore]\nSource=/backups/set.zip\nRestoreMode=1\nOrigin=1\n");
    const QString b = WriteTask(u"b.rsj"_s, "[Restore]\nSource=/backups/b\nDestDir=/target\n");
    Program->MyRestores = {{u"a.rsj"_s, false}, {u"b.rsj"_s, false}};
    // Set before the page is shown, so that the list opens on b in row 1 and not on its first
    // line.
    Program->CurrentRest = b;
    Program->Services().ShowTools(0);
    const TToolSubPage& p = Page->SubPage(mpRestore);
    ASSERT_EQ(Page->lbMyRestores->count(), 2);
    EXPECT_EQ(Page->lbMyRestores->currentRow(), 1);
    EXPECT_EQ(p.TaskName->text(), u"b"_s);
    EXPECT_EQ(p.From->text(), u"/backups/b"_s);
    EXPECT_EQ(p.To->text(), u"/target"_s);
    EXPECT_EQ(p.Heading->text(), u"Restore separated files from:"_s);
    // Without a date the task counts a year back from today.
    EXPECT_EQ(p.Info->text(),
              u"All files since "_s + QDate::currentDate().addMonths(-12).toString(DispDateFormat)
                  + u"\noverwrite no files"_s);

    // The user's choice of a line (a keyboard move) shows its task once the list's signal is
    // over.
    Page->lbMyRestores->setCurrentRow(0);
    // Still b directly after the move: the change waits for the event loop, so the summary may be
    // read only after the events below have run.
    EXPECT_EQ(Program->CurrentRest, b);
    EXPECT_TRUE(test::RunEventsUntil([&] { return Program->CurrentRest == a; }));
    EXPECT_EQ(Program->CurrentRest, a);
    EXPECT_EQ(p.Heading->text(), u"Restore from single zip archive:"_s);
    EXPECT_EQ(p.To->text(), u"Orginal source"_s);
    EXPECT_TRUE(Page->sbViewLog->toolTip().startsWith(u"Show log file:\n"_s));
    EXPECT_TRUE(p.Start->isEnabled());
    EXPECT_FALSE(p.Schedule->isEnabled());
    p.Start->click();
    p.Edit->click();
    // The kind is 3 for restore, and the list's bare a.rsj arrives as a full path.
    EXPECT_EQ(Entries.Calls, (QStringList {u"run 3 "_s + a, u"edit 3 "_s + a}));

    // Remove asks first; Yes leaves one entry and shows it.
    Prompts.Answers = {mrYes};
    // Row 0, a, is the selected one. With it gone b moves up to row 0 and becomes the task shown.
    p.Remove->click();
    EXPECT_EQ(Prompts.Asked, QStringList {u"Remove selected items from list?"_s});
    ASSERT_EQ(Page->lbMyRestores->count(), 1);
    EXPECT_EQ(Page->lbMyRestores->item(0)->text(), u"b.rsj"_s);
    EXPECT_EQ(p.TaskName->text(), u"b"_s);
    Prompts.Answers = {mrYes};
    p.RemAll->click();
    EXPECT_EQ(Page->lbMyRestores->count(), 0);
    EXPECT_TRUE(p.TaskName->text().isEmpty());
    // With an empty list there is no task to act on, so both buttons have to be off.
    EXPECT_FALSE(p.Start->isEnabled() || p.Shortcut->isEnabled());
}

TEST_F(ToolsPageTest, AClickOnTheSelectedLineFindsItsTaskFileGone)
{
    WriteTask(u"a.rsj"_s, "[Restore]\nSource=/backups/a\n");
    const QString b = WriteTask(u"b.rsj"_s, "[Restore]\nSource=/backups/b\n");
    const QString c = WriteTask(u"c.rsj"_s, "[Restore]\nSource=/backups/c\n");
    Program->MyRestores = {{u"a.rsj"_s, false}, {u"b.rsj"_s, false}, {u"c.rsj"_s, false}};
    Program->CurrentRest = b;
    Program->Services().ShowTools(0);
    QListWidget* list = Page->lbMyRestores;
    ASSERT_EQ(list->currentRow(), 1);
    // The viewport gets the click because the list's mouse events arrive there and visualItemRect
    // counts in its coordinates. The events are run afterwards so that the page's delayed answer
    // is in before the checks.
    auto click = [list](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
        QCoreApplication::processEvents();
    };
    // The file of the line shown was deleted: a click on it says so and drops it.
    ASSERT_TRUE(QFile::remove(b));
    // Row 1 is already the current one, so no change of row is signalled; the click itself has to
    // lead to the check of the file.
    click(1);
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_TRUE(Prompts.Messages[0].Msg.contains(b)) << Str(Prompts.Messages[0].Msg);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), u"c.rsj"_s);
    // A click on another line is one click: the line of a missing file, one box.
    ASSERT_TRUE(QFile::remove(c));
    list->setCurrentRow(0);
    QCoreApplication::processEvents();
    // This click both changes the row and counts as a click on it. The total of 2 boxes, one from
    // b and one from c, shows that the two are not reported separately.
    click(1);
    EXPECT_EQ(Prompts.Messages.size(), 2u);
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(Program->CurrentRest, ActiveTaskDir + u"a.rsj"_s);
}
