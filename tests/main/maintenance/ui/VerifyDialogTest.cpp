// The verify dialog offscreen: what its controls do to the task and how the other controls
// follow, the save button, the drive identifier, the keys, the entries and the look.
#include "maintenance/ui/VerifyDialog.h"

#include "base/InitProg.h"
#include "base/Prompts.h"
#include "controls/NumberEd.h"
#include "controls/NvButtons.h"
#include "controls/StyledCombo.h"

#include "DesktopOpenerDouble.h"
#include "ScriptedPrompts.h"
#include "WhenShown.h"
#include "maintenance/VerifyEntries.h"
#include "maintenance/VerifyRuns.h"
#include "maintenance/VerifySettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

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
    bool EnterText(QPoint, const QString& title, const QString&, QString& text) override
    {
        Calls << u"text:"_s + title + u':' + text;
        return File(text);
    }

private:
    bool Next()
    {
        if (Confirm.empty())
            return false;
        const bool answer = Confirm.front();
        Confirm.pop_front();
        return answer;
    }
    bool File(QString& value)
    {
        if (Files.empty())
            return false;
        value = Files.front();
        Files.pop_front();
        return true;
    }
};

class VerifyDialogTest : public ::testing::Test
{
protected:
    VerifyDialogTest()
    {
        Window.Setup.SetDialogs(&Dialogs);
        Window.Setup.SetEditStatus(esSaved);
        Window.show();
    }
    ~VerifyDialogTest() override { Window.Setup.SetEditStatus(esSaved); }

    test::TScriptedPromptService Prompts;
    TScriptedDialogs Dialogs;
    TVerifyDialog Window;
};

// The layouts and the FTP kind exclude each other: FTP only for separate files, and an FTP
// location disables both zip layouts; a cancelled FTP dialog leaves the local kind.
TEST_F(VerifyDialogTest, LayoutAndFtpSwitchesReachTheTaskAndTheControlsFollow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + u'/';
    const QString archive = dir.filePath(u"Daily.zip"_s);
    QFile zip(archive);
    ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
    zip.close();
    const TVerifyOptions& o = Window.Setup.Options();
    EXPECT_TRUE(Window.rbSingle->isChecked());
    EXPECT_TRUE(Window.rbFtp->isEnabled());
    EXPECT_TRUE(Window.UnpackCB->isVisible());
    EXPECT_TRUE(Window.gbBakFiles->isVisible());

    // A zip layout over a folder asks for the archive at once; a cancel empties the location.
    Window.cbSource->setEditText(folder);
    Window.rbZip->click();
    EXPECT_EQ(o.VerifyMode, vmZip);
    EXPECT_EQ(Dialogs.Calls, QStringList {u"zip:Select zip archive for verification"_s});
    EXPECT_TRUE(Window.cbSource->currentText().isEmpty());
    EXPECT_FALSE(Window.rbFtp->isEnabled());
    EXPECT_TRUE(Window.rbtOrigin->isHidden());
    EXPECT_TRUE(Window.rbtSelect->isChecked());
    EXPECT_TRUE(Window.UnpackCB->isHidden());
    EXPECT_TRUE(Window.cbDecrypt->isHidden());
    EXPECT_TRUE(Window.gbBakFiles->isHidden());
    EXPECT_TRUE(Window.SaveBtn->isEnabled());

    Dialogs.Files = {archive};
    Window.btSource->click();
    EXPECT_EQ(Window.cbSource->currentText(), archive);
    EXPECT_EQ(o.Source, archive);

    // Per-folder archives are compared with a chosen folder or the sources alike; an existing
    // archive asks for nothing.
    Dialogs.Calls.clear();
    Window.rbFolderZip->click();
    EXPECT_EQ(o.VerifyMode, vmFolderZip);
    EXPECT_TRUE(Dialogs.Calls.isEmpty()) << Dialogs.Calls.join(u' ').toStdString();
    EXPECT_FALSE(Window.rbtOrigin->isHidden());
    EXPECT_FALSE(Window.rbFtp->isEnabled());

    // Back to separate files: the archive's folder stays, FTP can be chosen again.
    Window.rbSingle->click();
    EXPECT_EQ(o.VerifyMode, vmSingle);
    EXPECT_EQ(Window.cbSource->currentText(), folder);
    EXPECT_TRUE(Window.rbFtp->isEnabled());
    EXPECT_FALSE(Window.UnpackCB->isHidden());
    EXPECT_FALSE(Window.gbBakFiles->isHidden());

    Dialogs.Calls.clear();
    Window.rbFtp->click();
    EXPECT_EQ(Dialogs.Calls, QStringList {u"ftp"_s});
    EXPECT_TRUE(Window.rbLocal->isChecked()) << "a cancelled FTP dialog keeps the local kind";
    EXPECT_FALSE(o.VfFtp);
    EXPECT_EQ(Window.pcSource->currentIndex(), 0);
    EXPECT_TRUE(Window.rbZip->isEnabled());

    Dialogs.Confirm = {true};
    Window.rbFtp->click();
    EXPECT_TRUE(o.VfFtp);
    EXPECT_TRUE(Window.rbFtp->isChecked());
    EXPECT_EQ(Window.pcSource->currentIndex(), 1);
    EXPECT_TRUE(Window.edtFtp->text().contains(u"127.0.0.1"_s))
        << Window.edtFtp->text().toStdString();
    EXPECT_FALSE(Window.rbZip->isEnabled());
    EXPECT_FALSE(Window.rbFolderZip->isEnabled());
    EXPECT_TRUE(Window.gbBakFiles->isHidden());
    EXPECT_EQ(Window.btSource->toolTip(), u"Select backup directory on FTP server"_s);

    Window.rbLocal->click();
    EXPECT_FALSE(o.VfFtp);
    EXPECT_EQ(Window.pcSource->currentIndex(), 0);
    EXPECT_TRUE(Window.rbZip->isEnabled());
    EXPECT_TRUE(Window.rbFolderZip->isEnabled());
    EXPECT_FALSE(Window.gbBakFiles->isHidden());
    EXPECT_EQ(Window.btSource->toolTip(), u"Select backup directory"_s);
}

// The radio buttons choose the kind of age; the unit box keeps it, older odd and newer even.
TEST_F(VerifyDialogTest, AgeRadiosAndUnitsGiveTheAgeMode)
{
    const TVerifyOptions& o = Window.Setup.Options();
    struct TStep
    {
        QRadioButton* Radio;
        int Unit; // -1: the unit box is left alone
        int AgeMode;
        int Page; // -1: no page shown
    };
    const TStep steps[] {
        {Window.rbNewer, -1, 4, 0}, {nullptr, 2, 8, 0},          {nullptr, 3, 10, 0},
        {Window.rbOlder, -1, 3, 0}, {nullptr, 1, 5, 0},          {Window.rbSince, -1, 2, 1},
        {Window.rbDate, -1, 11, 1}, {Window.rbBefore, -1, 1, 1}, {Window.rbAll, -1, 0, -1}};
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.AgeMode);
        if (s.Radio)
            s.Radio->click();
        else
            Window.cbTimeUnits->setCurrentIndex(s.Unit);
        EXPECT_EQ(o.AgeMode, s.AgeMode);
        EXPECT_EQ(Window.pcDate->isVisible(), s.Page >= 0);
        if (s.Page >= 0) {
            EXPECT_EQ(Window.pcDate->currentIndex(), s.Page);
        }
    }
    // The newer/older buttons follow the mode set from the unit box.
    Window.rbNewer->click();
    Window.cbTimeUnits->setCurrentIndex(2);
    EXPECT_EQ(o.AgeMode, 8);
    EXPECT_TRUE(Window.rbNewer->isChecked());
    EXPECT_TRUE(Window.reCount->toolTip().startsWith(u"Enter number of "_s))
        << Window.reCount->toolTip().toStdString();
    EXPECT_TRUE(Window.SaveBtn->isEnabled());
}

// The save button is enabled exactly while the task is changed; saving disables it.
TEST_F(VerifyDialogTest, SaveButtonFollowsTheEditStatus)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(Window.SaveBtn->isEnabled());
    Window.UnpackCB->click();
    EXPECT_EQ(Window.Setup.EditStatus, esChanged);
    EXPECT_TRUE(Window.SaveBtn->isEnabled());
    EXPECT_FALSE(Window.Setup.Options().UnpackCB);

    // An unsaved task asks for a file name; the file written, the button goes off.
    const QString task = dir.filePath(u"Check.vfj"_s);
    Dialogs.Files = {task};
    Window.SaveBtn->click();
    EXPECT_EQ(Dialogs.Calls, QStringList {u"save:Save verify task"_s});
    EXPECT_TRUE(QFileInfo::exists(task));
    EXPECT_EQ(Window.Setup.EditStatus, esSaved);
    EXPECT_FALSE(Window.SaveBtn->isEnabled());
    EXPECT_TRUE(Window.windowTitle().contains(u"Check"_s)) << Window.windowTitle().toStdString();

    Window.cbDecrypt->click();
    EXPECT_TRUE(Window.SaveBtn->isEnabled());
    Window.Setup.SetEditStatus(esSaved);
    EXPECT_FALSE(Window.SaveBtn->isEnabled());
    Window.Setup.SetEditStatus(esNew);
    EXPECT_FALSE(Window.SaveBtn->isEnabled());
}

// The drive identifier gets its "?", and the button's hint names it; F11 shows that hint.
TEST_F(VerifyDialogTest, DriveIdentifierButtonShowsItsHint)
{
    Window.rbtOrigin->click();
    EXPECT_EQ(Window.pcDest->currentIndex(), 0);
    // A pattern without its placeholder is offered with one.
    Window.Setup.Options().DriveIdent = u"Disk"_s;
    Window.Setup.Refresh();
    Dialogs.Files = {u"Drive-"_s};
    Window.bbtDriveId->click();
    EXPECT_EQ(Dialogs.Calls, QStringList {u"text:Drive identifier:Disk?"_s});
    EXPECT_EQ(Window.Setup.Options().DriveIdent, u"Drive-?"_s);
    EXPECT_EQ(Window.bbtDriveId->toolTip(), u"Drive identifier = Drive-?"_s);
    EXPECT_TRUE(Window.SaveBtn->isEnabled());

    // The key is the window's shortcut: the window must be the active one.
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    Window.bbtDriveId->setFocus();
    QTest::keyClick(Window.bbtDriveId, Qt::Key_F11);
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_TRUE(Prompts.Messages[0].Msg.endsWith(u"Drive identifier = Drive-?"_s))
        << Prompts.Messages[0].Msg.toStdString();
    EXPECT_EQ(Prompts.Messages[0].Type, mdtCustom);

    Window.rbtSelect->click();
    EXPECT_EQ(Window.pcDest->currentIndex(), 1);
    EXPECT_FALSE(Window.Setup.Options().Origin);
}

TEST_F(VerifyDialogTest, HelpKeyOpensTheVerifyTopic)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"qve-help"_s));
    QFile page(dir.filePath(u"qve-help/qv-verify.html"_s));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    const QString saved = PrgPath;
    PrgPath = dir.path() + u'/';
    test::TRecordingOpener opener;
    SetDesktopOpener(&opener);
    Window.cbSource->setFocus();
    QTest::keyClick(Window.cbSource, Qt::Key_F1);
    SetDesktopOpener(nullptr);
    PrgPath = saved;
    ASSERT_EQ(opener.Urls.size(), 1);
    EXPECT_EQ(opener.Urls[0].fileName(), u"qv-verify.html"_s);
}

TEST_F(VerifyDialogTest, CloseAsksForAChangedTask)
{
    Window.UnpackCB->click();
    ASSERT_EQ(Window.Setup.EditStatus, esChanged);
    Prompts.Answers = {mrCancel};
    Window.bbtBack->click();
    EXPECT_TRUE(Window.isVisible());
    EXPECT_EQ(Prompts.Asked, QStringList {u"Save verify task?"_s});

    Prompts.Answers = {mrNo};
    Window.bbtBack->click();
    EXPECT_FALSE(Window.isVisible());
    EXPECT_EQ(Window.result(), QDialog::Accepted);
}

// A run's wait loops deliver the window's clicks: while the run works they change nothing of
// the task it reads, and the window does not close under it.
TEST_F(VerifyDialogTest, ClicksDuringARunChangeNothing)
{
    struct TClickingRuns : public TVerifyRuns
    {
        TVerifyDialog* W = nullptr;
        bool UnpackDuring = false;
        bool VisibleDuring = false;
        TBuResult RunLocalVerify(TVerifyEngine&, TRestoreHost&, bool, bool, int, int,
                                 int& status) override
        {
            const bool unpack = W->Setup.Options().UnpackCB;
            // Closing first, while the task is unchanged and nothing would ask.
            W->bbtBack->click();
            W->close();
            VisibleDuring = W->isVisible();
            W->UnpackCB->click();
            W->rbZip->click();
            UnpackDuring = W->Setup.Options().UnpackCB == unpack
                && W->Setup.Options().VerifyMode == vmSingle;
            status = 0;
            return brOK;
        }
    } runs;
    runs.W = &Window;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Window.Setup.SetRuns(&runs);
    Window.Setup.Options().Source = dir.path();
    Window.Setup.Options().Origin = false;
    Window.Setup.Options().Dest = dir.path();
    Window.Setup.Options().VerifyMode = vmSingle;
    Window.Setup.Refresh();
    Window.Setup.SetEditStatus(esSaved);
    Window.bbtStart->click();
    Window.Setup.SetRuns(nullptr);
    EXPECT_TRUE(runs.UnpackDuring) << "the task changed while it ran";
    EXPECT_TRUE(runs.VisibleDuring) << "the window closed while the run worked";
    EXPECT_TRUE(Window.isVisible());
    EXPECT_TRUE(Window.bbtStart->isEnabled());
    // Afterwards the window answers again.
    Window.Setup.SetEditStatus(esSaved);
    Window.bbtBack->click();
    EXPECT_FALSE(Window.isVisible());
}

// The entries make the dialog on first use and show a saved task modally with its name in the
// caption, in the dialog's place.
TEST(VerifyDialogEntriesTest, EntriesShowTheTaskInTheDialog)
{
    test::TScriptedPromptService prompts;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString task = dir.filePath(u"nightly.vfj"_s);
    TVerifyOptions o;
    o.Source = dir.filePath(u"backup"_s);
    o.Origin = false;
    o.Dest = dir.filePath(u"sources"_s);
    QString error;
    ASSERT_TRUE(WriteVerifyTaskFile(task, o, error)) << error.toStdString();

    InstallVerifyWindow();
    TRestoreHost host;
    TVerifyRuns runs;
    {
        TVerifyEntries entries(host, runs);
        entries.SettingsFile = dir.filePath(u"Qarvon.ini"_s);
        bool shown = false;
        test::WhenShown<TVerifyDialog>(
            [&](TVerifyDialog* w) {
                shown = true;
                EXPECT_TRUE(w->windowTitle().contains(u"nightly"_s))
                    << w->windowTitle().toStdString();
                EXPECT_EQ(w->cbSource->currentText(), o.Source);
                EXPECT_TRUE(w->rbtSelect->isChecked());
                EXPECT_EQ(w->cbDest->currentText(), o.Dest);
                EXPECT_FALSE(w->SaveBtn->isEnabled());
                w->move(300, 200);
                w->bbtBack->click();
            },
            [] { ADD_FAILURE() << "the dialog was not shown"; });
        EXPECT_EQ(entries.EditVerifyTask(task), task);
        EXPECT_TRUE(shown);
        TVerifyDialog* w = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TVerifyDialog*>(top))
                w = d;
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(&w->Setup, entries.Setup());
        entries.ResetVerifyDialogPosition();
        EXPECT_EQ(w->pos(), QPoint(50, 50));
    }
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TVerifyDialog*>(top), nullptr);
    UninstallVerifyWindow();
}

TEST(VerifyDialogShotTest, TextsFitAndNothingOverlaps)
{
    test::TScriptedPromptService prompts;
    auto window = TVerifyDialog::ForScreenshot();
    window->show();
    QCoreApplication::processEvents();
    // No minimise button, and the size is the contents'.
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    for (TNvButton* b : window->findChildren<TNvButton*>()) {
        if (b->text().isEmpty() || !b->isVisible())
            continue;
        const int textWidth = b->fontMetrics().horizontalAdvance(b->text());
        EXPECT_GE(b->width(), textWidth) << b->text().toStdString();
    }
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (b->text().isEmpty() || !b->isVisible() || qobject_cast<TNvButton*>(b))
            continue;
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    }
    // The groups of the window lie side by side or one above the other, never over another.
    const QList<QGroupBox*> groups = window->findChildren<QGroupBox*>();
    for (QGroupBox* a : groups)
        for (QGroupBox* b : groups)
            if (a != b && a->parentWidget() == window.get() && b->parentWidget() == window.get()
                && a->isVisible() && b->isVisible()) {
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << a->title().toStdString() << " / " << b->title().toStdString();
            }
    window->Setup.SetEditStatus(esSaved);
}

} // namespace
