/*
 * Checks what the start dialog shows for a backup task and which number it returns for each
 * answer. Every test but the one for a missing file first writes a task file into a temporary
 * folder. The display tests then call Prepare on a dialog of their own and read its widgets. The
 * others go through ShowStartDialog, which waits for an answer, so the reaction is registered with
 * WhenShown beforehand and prompts must be allowed on the offscreen platform.
 */
#include "shell/ui/StartDlg.h"

#include "base/AutoTask.h"
#include "base/Prompts.h"
#include "controls/ShowMessageDlg.h"

#include "ScriptedPrompts.h"
#include "TaskFixture.h"
#include "TestUtils.h"
#include "WhenShown.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace qv;
using namespace Qt::StringLiterals;
using test::Str;

namespace {

// Windows that a person answers may open on the offscreen platform while it lives.
struct TModalWindowsAllowed
{
    // The destructor also runs when a failed ASSERT leaves the test early, so the permission does
    // not leak into the next test. It sets false rather than the earlier value, so two of these
    // must not be nested.
    TModalWindowsAllowed() { AllowOffscreenPrompts(true); }
    ~TModalWindowsAllowed() { AllowOffscreenPrompts(false); }
};

// Compressed and encrypted into one zip file on an FTP server, with a comment of three parts, a
// mail report and a program before the backup.
QJsonObject FtpZipTask()
{
    // The note is a comma-separated list with quoted parts, where a doubled quote stands for one
    // quote character. Host, port, subfolder and zip name together make up the destination that
    // ShowsTheTask expects.
    return {{u"ftp"_s, true},
            {u"layout"_s, 4},
            {u"form"_s, u"zip"_s},
            {u"encrypt"_s, 1},
            {u"zip_name"_s, u"Daily"_s},
            {u"note"_s, u"\"Office documents\",\"Photos of 2026\",\"Kept for \"\"ever\"\"\""_s},
            {u"pre"_s, QJsonObject {{u"command"_s, u"/usr/bin/true"_s}, {u"wait"_s, 0x2000}}},
            {u"sources"_s, QJsonArray {test::SourceFixture(u"/home/anna/Documents/"_s)}},
            {u"keys"_s, QJsonObject {{u"SendMail"_s, 1}, {u"LastBackup"_s, u"2026-12-01 10:00"_s}}},
            {u"sections"_s,
             QJsonObject {{u"Ftp"_s,
                           QJsonObject {{u"Host"_s, u"127.0.0.1"_s},
                                        {u"Port"_s, 2121},
                                        {u"SubDir"_s, u"backup"_s}}}}}};
}

class StartDlgTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    // Built from Dir, so it has to be declared after it.
    QString TaskFile = Dir.filePath(u"Daily.buj"_s);
    TAutoTaskList AutoTasks;

    void SetUp() override
    {
        // Every slot gets a task without a file, so a test can replace one by its index and the
        // list holds no null pointers.
        for (int i = 0; i < AutoTaskSlots; ++i)
            AutoTasks.push_back(std::make_unique<TAutoTask>(QString()));
    }
};

TEST_F(StartDlgTest, ShowsTheTask)
{
    test::WriteTaskFixture(TaskFile, FtpZipTask());
    // The slot's task has the same path that is given to Prepare. With only empty slots, as in
    // CommentMakesTheDialogTaller, the schedule icon stays hidden.
    AutoTasks[3] = std::make_unique<TAutoTask>(TaskFile);
    AutoTasks[3]->BuProcess = asByRequest;
    TStartDialog dialog;
    ASSERT_TRUE(dialog.Prepare(u"Qarvon"_s, TaskFile, &AutoTasks));
    dialog.show();
    // Lets the pending show and layout events run before sizes such as the height of the comment
    // box are read.
    QCoreApplication::processEvents();

    EXPECT_EQ(Str(dialog.windowTitle()), "Qarvon");
    EXPECT_EQ(dialog.lblTaskName->toolTip(), TaskFile);
    EXPECT_TRUE(dialog.imgMode->isVisibleTo(&dialog));
    EXPECT_EQ(Str(dialog.imgMode->toolTip()), "Encrypt and compress files");
    EXPECT_FALSE(dialog.imgMode->pixmap().isNull());
    EXPECT_TRUE(dialog.imgAuto->isVisibleTo(&dialog));
    EXPECT_EQ(Str(dialog.imgAuto->toolTip()), "Time schedule for backup: By request");
    EXPECT_TRUE(dialog.imgMail->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.imgExec->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.imgSec->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.imgSched->isVisibleTo(&dialog));

    EXPECT_TRUE(dialog.memNote->isVisibleTo(&dialog));
    // Each part of the note becomes a line of its own, without its outer quotes.
    EXPECT_EQ(Str(dialog.memNote->toPlainText()),
              "Office documents\nPhotos of 2026\nKept for \"ever\"");
    EXPECT_EQ(Str(dialog.edBuDest->text()), "ftp://127.0.0.1:2121/backup/Daily.zip");
    EXPECT_TRUE(dialog.edBuDest->toolTip().contains(u"/home/anna/Documents"_s))
        << Str(dialog.edBuDest->toolTip());
    EXPECT_TRUE(dialog.laBuMethod->text().startsWith(u"Method: "_s));
    EXPECT_EQ(Str(dialog.laBuSync->text()), "Backup mode: Update");
    EXPECT_EQ(Str(dialog.laLastBuTime->text()), "Last backed up: 2026-12-01 10:00");
    // The whole comment fits into its box.
    const QFontMetrics metrics(dialog.memNote->font());
    // Three parts need at least three lines of text, so a lower box would cut the comment off.
    EXPECT_GE(dialog.memNote->height(), 3 * metrics.lineSpacing());
    dialog.hide();
}

TEST_F(StartDlgTest, CommentMakesTheDialogTaller)
{
    QJsonObject desc {{u"destination"_s, u"/media/backup"_s}};
    test::WriteTaskFixture(TaskFile, desc);
    TStartDialog plain;
    ASSERT_TRUE(plain.Prepare(u"Qarvon"_s, TaskFile, &AutoTasks));
    // This dialog is never shown, so isVisible would be false for every widget. isVisibleTo tells
    // whether the widget would appear along with the dialog.
    EXPECT_FALSE(plain.memNote->isVisibleTo(&plain));
    EXPECT_FALSE(plain.imgMode->isVisibleTo(&plain));
    EXPECT_FALSE(plain.imgAuto->isVisibleTo(&plain));
    EXPECT_EQ(Str(plain.edBuDest->text()), "/media/backup");
    EXPECT_TRUE(plain.laLastBuTime->text().isEmpty());

    int previous = plain.height();
    // The dialog without a note sets the starting height; one line must exceed it, and three lines
    // must exceed the one-line dialog.
    for (const QString& note : {u"One"_s, u"One,Two,Three"_s}) {
        desc[u"note"_s] = note;
        test::WriteTaskFixture(TaskFile, desc);
        TStartDialog dialog;
        ASSERT_TRUE(dialog.Prepare(u"Qarvon"_s, TaskFile, &AutoTasks));
        EXPECT_GT(dialog.height(), previous) << Str(note);
        previous = dialog.height();
    }
}

TEST_F(StartDlgTest, ButtonsGiveTheirResults)
{
    TModalWindowsAllowed allowed;
    test::WriteTaskFixture(TaskFile, FtpZipTask());
    struct TRow
    {
        // A pointer to member, because ShowStartDialog creates the dialog itself and the button
        // can be picked only once that object exists.
        TNvButton* TStartDialog::*Button;
        int Result;
    };
    const TRow rows[] = {{&TStartDialog::btnStart, 1},
                         {&TStartDialog::btnEdit, 6},
                         {&TStartDialog::btnCancel, 2},
                         {&TStartDialog::btnPanel, 7}};
    for (const TRow& row : rows) {
        bool shown = false;
        // Registered anew for each row, before the call that waits for the click.
        test::WhenShown<TStartDialog>(
            [&](TStartDialog* d) {
                shown = true;
                QTest::mouseClick(d->*row.Button, Qt::LeftButton);
            },
            [] { ADD_FAILURE() << "start dialog not shown"; });
        EXPECT_EQ(ShowStartDialog(u"Qarvon"_s, TaskFile, &AutoTasks), row.Result);
        EXPECT_TRUE(shown);
    }
    // Esc cancels, Enter starts.
    test::WhenShown<TStartDialog>([](TStartDialog* d) { QTest::keyClick(d, Qt::Key_Escape); },
                                  [] { ADD_FAILURE() << "start dialog not shown"; });
    // The keys must give the same numbers as the buttons: 2 as for Cancel, and 1 below as for
    // Start.
    EXPECT_EQ(ShowStartDialog(u"Qarvon"_s, TaskFile, &AutoTasks), 2);
    test::WhenShown<TStartDialog>([](TStartDialog* d) { QTest::keyClick(d, Qt::Key_Return); },
                                  [] { ADD_FAILURE() << "start dialog not shown"; });
    EXPECT_EQ(ShowStartDialog(u"Qarvon"_s, TaskFile, &AutoTasks), 1);
}

TEST_F(StartDlgTest, MissingFileShowsTheErrorAndCancels)
{
    TModalWindowsAllowed allowed;
    test::TScriptedPromptService prompts;
    const QString missing = Dir.filePath(u"gone.buj"_s);
    bool shown = false;
    // Here the dialog is not expected. Should it open all the same, it is closed at once, so the
    // test fails instead of hanging; the second function is empty because not being shown is the
    // right outcome.
    test::WhenShown<TStartDialog>(
        [&](TStartDialog* d) {
            shown = true;
            d->done(mrOk);
        },
        [] {});
    // A missing file gives the same result as Cancel, so a caller cannot tell the two apart by the
    // number.
    EXPECT_EQ(ShowStartDialog(u"Qarvon"_s, missing, &AutoTasks), 2);
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Type, mdtError);
    EXPECT_EQ(Str(prompts.Messages[0].Msg), "Quillon\nFile\n\"" + Str(missing) + "\"\nnot found!");
    // Runs what is still queued, so that a dialog opening late would be noticed before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
}

} // namespace
