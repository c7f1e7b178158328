/*
 * Exercises the restore window by clicking its controls and reading back widget states, Setup's
 * options and the recorded dialog titles. Sub-dialogs are replaced by TScriptedDialogs and message
 * boxes by a scripted prompt service, so a test loads the answers first and then clicks. The file
 * system type is also injected, which lets a test change the kind of volume without mounting one.
 * The last two tests go without the fixture: one runs the window through TRestoreEntries with a
 * real task and settings file, the other renders it to a picture and measures its buttons.
 */
#include "restore/ui/RestoreWindow.h"

#include "base/Prompts.h"
#include "controls/CheckBoxes.h"
#include "controls/NvButtons.h"
#include "controls/RadioGroup.h"
#include "controls/StyledCombo.h"

#include "ScriptedPrompts.h"
#include "WhenShown.h"
#include "restore/RestoreEntries.h"
#include "restore/RestoreSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

// Answers the dialogs from a script (an empty script cancels) and keeps what was asked.
class TScriptedDialogs : public TRestoreDialogs
{
public:
    QStringList Calls;
    std::deque<QString> Files;
    std::deque<bool> Confirm;

    bool EditFtpSettings(TFtpParams& ftpPar) override
    {
        // The call is noted before the answer is taken, so a cancelled dialog also appears in
        // Calls.
        Calls << u"ftp"_s;
        if (!Next())
            return false;
        ftpPar.Host = u"127.0.0.1"_s;
        return true;
    }
    bool SelectZipFile(const QString& title, const QString&, QString& fileName) override
    {
        Calls << u"zip:"_s + title;
        return File(fileName);
    }
    bool BrowseDirectory(const QString& title, const QString&, QString& dir) override
    {
        Calls << u"dir:"_s + title;
        return File(dir);
    }
    bool OpenTaskFile(const QString& title, const QString&, QString& fileName) override
    {
        Calls << u"open:"_s + title;
        return File(fileName);
    }
    bool SaveTaskFile(const QString& title, const QString&, QString& fileName) override
    {
        Calls << u"save:"_s + title;
        return File(fileName);
    }
    bool EditAccount(const QString&, const QString&, QString&, QString&) override { return Next(); }
    bool EditTextFilter(const QString&, const QString&, TTextFilter&) override { return Next(); }
    bool EditRestBakSettings(const QString&, TSecSettings&, TSecSettings&, const QString&) override
    {
        return Next();
    }
    bool EditTimeTolerance(QPoint, int&, bool&) override { return Next(); }
    bool EditLogSettings(QPoint, int&, QString&) override { return Next(); }
    bool EditLogMode(QPoint, int&) override { return Next(); }
    bool EditMailSettings(const QString&, TMailData&, TMailMode&) override { return Next(); }
    bool NewPassword(const QString&, QString& pwd, int) override
    {
        pwd = u"fixed"_s;
        return Next();
    }
    bool EnterText(QPoint, const QString&, const QString&, QString& text) override
    {
        return File(text);
    }

private:
    // Takes one yes/no answer from the front of Confirm. With none left it returns false, which
    // the window sees as a cancelled dialog, so a test has to queue an answer for each dialog it
    // wants accepted.
    bool Next()
    {
        if (Confirm.empty())
            return false;
        const bool answer = Confirm.front();
        Confirm.pop_front();
        return answer;
    }
    // Takes one text from the front of Files. When the queue is empty it returns false and leaves
    // the caller's value as it was, as a cancelled picker does.
    bool File(QString& value)
    {
        if (Files.empty())
            return false;
        value = Files.front();
        Files.pop_front();
        return true;
    }
};

class RestoreWindowTest : public ::testing::Test
{
protected:
    RestoreWindowTest()
    {
        // The scripted dialogs go in before the window is shown or clicked. The FileSystem
        // function reads Fs at each call, so a test changes the volume type simply by assigning
        // Fs. The esSaved status gives each test an unchanged task to start from, and the window
        // is shown because some tests check visibility.
        Window.Setup.SetDialogs(&Dialogs);
        Window.Setup.FileSystem = [this](const QString&) { return Fs; };
        Window.Setup.EditStatus = esSaved;
        Window.show();
    }

    // Members are destroyed in reverse order, so Window goes first while Prompts, Dialogs and Fs,
    // which it can still reach, are alive. Keep Window last.
    TFileSystem Fs = fsExt4;
    test::TScriptedPromptService Prompts;
    TScriptedDialogs Dialogs;
    TRestoreDialog Window;
};

TEST_F(RestoreWindowTest, RestoreOfBoxesFollowTheLocationsFileSystem)
{
    struct TCase
    {
        const char* Name;
        TFileSystem Fs;
        bool Perms, Streams;
    };
    const TCase cases[] {{"FAT", fsFat, false, false},
                         {"exFAT", fsExtFat, false, false},
                         {"ext4 with xattrs", fsExt4, true, true},
                         {"network share", fsRemote, true, false}};
    // The counter makes each location text new: the first case uses /media/ext/0 and
    // /media/other/1, the second /media/ext/2 and /media/other/3. A repeated text would be no
    // change for the combo box, and the rules might not be applied again.
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts on ext4, where all three boxes are enabled. A click on a disabled box
        // does nothing, so without this step the boxes left off by the FAT case would stay
        // unticked for the next one.
        Fs = fsExt4;
        Window.cbSource->setEditText(u"/media/ext/"_s + QString::number(n++));
        for (QCheckBox* box : {Window.cbPerms, Window.cbAltStreams, Window.cbSummary})
            if (!box->isChecked())
                box->click();
        Fs = c.Fs;
        // Typing the location of another volume applies the rules anew.
        Window.cbSource->setEditText(u"/media/other/"_s + QString::number(n++));
        EXPECT_EQ(Window.cbPerms->isEnabled(), c.Perms);
        // The boxes were ticked on ext4, so an unticked box here shows that the change of volume
        // cleared it as well as disabling it. The network share is the mixed case: permissions
        // stay, streams go.
        EXPECT_EQ(Window.cbPerms->isChecked(), c.Perms);
        EXPECT_EQ(Window.cbAltStreams->isEnabled(), c.Streams);
        EXPECT_EQ(Window.cbAltStreams->isChecked(), c.Streams);
        EXPECT_EQ(Window.cbSummary->isEnabled(), c.Streams);
        EXPECT_EQ(Window.Setup.Options().Perms, c.Perms);
        EXPECT_TRUE(Window.cbCreationTime->isEnabled());
        EXPECT_TRUE(Window.cbJunctions->isEnabled());
    }
    EXPECT_TRUE(Window.SaveBtn->isEnabled());
}

TEST_F(RestoreWindowTest, FtpSwitchHidesLocalOptionsAndCancelFallsBack)
{
    // Confirm is empty, so the FTP settings dialog counts as cancelled. The dialog was still
    // asked, but the local choice, the first source page and the unchanged status all come back.
    Window.rbFtp->click();
    EXPECT_EQ(Dialogs.Calls, QStringList {u"ftp"_s});
    EXPECT_TRUE(Window.rbLocal->isChecked());
    EXPECT_FALSE(Window.cbResArchive->isChecked());
    EXPECT_FALSE(Window.SaveBtn->isEnabled()) << "a cancelled switch changes nothing";
    EXPECT_EQ(Window.pcSource->currentIndex(), 0);

    // One queued yes lets the same click succeed. EditFtpSettings then fills in the host, which
    // the FTP field has to show.
    Dialogs.Confirm = {true};
    Window.rbFtp->click();
    EXPECT_TRUE(Window.rbFtp->isChecked());
    EXPECT_EQ(Window.pcSource->currentIndex(), 1);
    EXPECT_TRUE(Window.edtFtp->text().contains(u"127.0.0.1"_s));
    EXPECT_TRUE(Window.cbResArchive->isChecked());
    EXPECT_FALSE(Window.rbZip->isEnabled());
    EXPECT_FALSE(Window.rbFolderZip->isEnabled());
    EXPECT_TRUE(Window.gbBakFiles->isHidden());
    EXPECT_TRUE(Window.cbDecrypt->isHidden());
    EXPECT_TRUE(Window.cbSync->isHidden());
    EXPECT_TRUE(Window.SaveBtn->isEnabled());

    // Going back to local undoes what the switch did: the archive box is unticked again, zip can
    // be chosen and the group of backup files returns.
    Window.rbLocal->click();
    EXPECT_FALSE(Window.cbResArchive->isChecked());
    EXPECT_TRUE(Window.rbZip->isEnabled());
    EXPECT_FALSE(Window.gbBakFiles->isHidden());
}

TEST_F(RestoreWindowTest, ZipModeWithFolderOpensPickerAndDisablesFtp)
{
    Window.cbSource->setEditText(u"/media/backup/"_s);
    // The source is a folder, not an archive, so choosing zip opens the picker at once. No file is
    // queued, the picker is cancelled, and the source is left empty instead of keeping a folder
    // that does not fit the mode.
    Window.rbZip->click();
    EXPECT_EQ(Dialogs.Calls, QStringList {u"zip:Select zip archive for restore"_s});
    EXPECT_TRUE(Window.cbSource->currentText().isEmpty());
    EXPECT_FALSE(Window.rbFtp->isEnabled());
    EXPECT_TRUE(Window.pnUncompress->isHidden());
    EXPECT_TRUE(Window.rbtOrigin->isHidden());
    EXPECT_TRUE(Window.rbtSelect->isChecked());

    Dialogs.Files = {u"/media/backup/Daily.zip"_s};
    Window.btSource->click();
    EXPECT_EQ(Window.cbSource->currentText(), u"/media/backup/Daily.zip"_s);
    // Leaving zip mode turns the archive's path into its folder: "/media/backup/Daily.zip" becomes
    // "/media/backup/".
    Window.rbSingle->click();
    EXPECT_EQ(Window.cbSource->currentText(), u"/media/backup/"_s);
    EXPECT_TRUE(Window.rbFtp->isEnabled());
}

TEST_F(RestoreWindowTest, ScheduledTasksNeedTheUsersTimers)
{
    EXPECT_FALSE(Window.btnSchedTask->isEnabled());

    // The fixture's window has no host and keeps the button disabled. This host only reports a
    // scheduler; it is declared before the window that points to it and so outlives it.
    struct THost : TRestoreHost
    {
        bool SchedulerAvailable() const override { return true; }
    } host;
    TRestoreDialog window(&host);
    window.show();
    EXPECT_TRUE(window.btnSchedTask->isEnabled());
}

TEST_F(RestoreWindowTest, AgeRadioShowsItsPage)
{
    Window.rbOlder->click();
    EXPECT_EQ(Window.Setup.Options().AgeMode, 3);
    EXPECT_TRUE(Window.pcDate->isVisible());
    EXPECT_EQ(Window.pcDate->currentIndex(), 0);
    // The unit is part of the stored mode: "older" gives 3 with the first unit and 7 with the one
    // at index 2. Both have to map back to the same radio button, which therefore stays checked.
    Window.cbTimeUnits->setCurrentIndex(2);
    EXPECT_EQ(Window.Setup.Options().AgeMode, 7);
    EXPECT_TRUE(Window.rbOlder->isChecked());
    Window.rbSince->click();
    EXPECT_EQ(Window.pcDate->currentIndex(), 1);
    Window.rbAll->click();
    EXPECT_FALSE(Window.pcDate->isVisible());
    EXPECT_EQ(Window.Setup.Options().AgeMode, 0);
}

TEST_F(RestoreWindowTest, CloseAsksForChangedTask)
{
    // Clicking a box is what marks the task as changed. The fixture set esSaved, and without a
    // change there would be nothing to ask about.
    Window.cbEmptyDirs->click();
    ASSERT_EQ(Window.Setup.EditStatus, esChanged);
    Prompts.Answers = {mrCancel};
    Window.bbtBack->click();
    EXPECT_TRUE(Window.isVisible());
    EXPECT_EQ(Prompts.Asked, QStringList {u"Save restore task?"_s});

    // Declining to save still closes the window, and with Accepted: only mrCancel keeps it open.
    Prompts.Answers = {mrNo};
    Window.bbtBack->click();
    EXPECT_FALSE(Window.isVisible());
    EXPECT_EQ(Window.result(), QDialog::Accepted);
}

// The entries make the window on first use, show it modally for a task, put it back in its
// place, and write its settings once: its own end writes nothing after that.
TEST(RestoreWindowEntriesTest, EntriesUseTheWindowAndWriteSettingsOnce)
{
    test::TScriptedPromptService prompts;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(u"Qarvon.ini"_s);
    const QString task = dir.filePath(u"t.rsj"_s);
    TRestoreOptions o;
    o.Source = dir.filePath(u"backup"_s);
    o.Dest = dir.filePath(u"target"_s);
    QString error;
    ASSERT_TRUE(WriteRestoreTaskFile(task, o, error));

    // Registers the window for the entries to use, and is paired with UninstallRestoreWindow at
    // the end so that later tests do not inherit it.
    InstallRestoreWindow();
    TRestoreHost host;
    TRestoreRuns runs;
    {
        // The inner block ends the life of the entries before the last checks, which look at what
        // their destruction leaves behind.
        TRestoreEntries entries(host, runs);
        entries.SettingsFile = ini;
        // Showing the task: the window is modal with the task's name in its caption.
        bool shown = false;
        // EditRestoreTask runs the window modally and returns only after it closes, so the handler
        // that clicks Back is armed beforehand.
        test::WhenShown<TRestoreDialog>(
            [&shown](TRestoreDialog* w) {
                shown = true;
                EXPECT_TRUE(w->windowTitle().endsWith(u"[t]"_s)) << w->windowTitle().toStdString();
                EXPECT_EQ(w->cbSource->currentText(), w->Setup.Options().Source);
                // With the status set to saved, Back closes without the save question, for which
                // no answer is queued here.
                w->Setup.EditStatus = esSaved;
                // A position other than (50, 50), so the reset checked further down has something
                // to change.
                w->move(300, 200);
                w->bbtBack->click();
            },
            [] { ADD_FAILURE() << "the window was not shown"; });
        EXPECT_EQ(entries.EditRestoreTask(task), task);
        EXPECT_TRUE(shown);
        TRestoreDialog* w = nullptr;
        // The window was closed by Back but still exists, hidden, because the entries keep it for
        // the next use. It is found among the top-level widgets, and its Setup must be the very
        // object the entries hand out.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TRestoreDialog*>(top))
                w = d;
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(&w->Setup, entries.Setup());
        entries.ResetRestoreDialogPosition();
        EXPECT_EQ(w->pos(), QPoint(50, 50));

        entries.SaveRestoreDialogSettings();
        ASSERT_TRUE(QFileInfo::exists(ini));
        // Removing the file makes a late write visible: if the window saved its settings again
        // while being destroyed, the file would reappear.
        ASSERT_TRUE(QFile::remove(ini));
    }
    // The window went with the entries and wrote nothing.
    EXPECT_FALSE(QFileInfo::exists(ini));
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TRestoreDialog*>(top), nullptr);
    UninstallRestoreWindow();
}

TEST(RestoreWindowShotTest, LooksRight)
{
    test::TScriptedPromptService prompts;
    auto window = TRestoreDialog::ForScreenshot();
    window->show();
    window->resize(window->sizeHint());
    // Lets the pending show, resize and layout events run, so the widths measured below are the
    // final ones.
    QCoreApplication::processEvents();
    // Every text of a button fits its button.
    for (TNvButton* b : window->findChildren<TNvButton*>()) {
        if (b->text().isEmpty() || !b->isVisible())
            continue;
        // Only the text before the first line break is measured, because the advance of a whole
        // two-line caption would count both lines as one.
        const int textWidth = b->fontMetrics().horizontalAdvance(b->text().section(u'\n', 0, 0));
        EXPECT_GE(b->width(), textWidth) << b->text().toStdString();
    }
    QDir().mkpath(u"/tmp/qv/shots"_s);
    EXPECT_TRUE(window->grab().save(u"/tmp/qv/shots/restore.png"_s));
    window->Setup.EditStatus = esSaved;
}

} // namespace
