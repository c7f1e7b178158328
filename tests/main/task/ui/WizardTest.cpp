// The backup wizard: its steps and their checks, the record it fills, its layout.
#include "task/ui/Wizard.h"

#include "base/BuConsts.h"
#include "controls/CheckBoxes.h"
#include "controls/HistoryList.h"
#include "controls/NewPwdDlg.h"
#include "controls/PlaceholderDlg.h"
#include "controls/RadioGroup.h"
#include "controls/ShellDirDlg.h"
#include "task/ui/FtpDlg.h"

#include "FakeMounts.h"
#include "ScriptedPrompts.h"
#include "TestUtils.h"
#include "lib/controls/WindowTestFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QTimeEdit>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;
using test::WhenShown;

// The task window's save dialog and the main window's slots.
class TWizardServicesDouble : public TWizardServices
{
public:
    // Registers itself for its own lifetime. The destructor takes the global pointer back, so the
    // wizard cannot call a destroyed double.
    TWizardServicesDouble() { SetWizardServices(this); }
    ~TWizardServicesDouble() override { SetWizardServices(nullptr); }

    // Counts the call first, so a cancelled dialog counts as well. An answer is used up when
    // given; without one the result is false and AFilename stays as it was.
    bool SelectSaveName(QString& AFilename) override
    {
        ++SaveAsked;
        if (WhileSaving)
            WhileSaving();
        if (SaveNames.isEmpty())
            return false;
        AFilename = SaveNames.takeFirst();
        return true;
    }
    int GetFreeAutoTask() override { return FreeSlot; }

    // Answers of the save dialog, first to last; none left cancels it.
    QStringList SaveNames;
    int SaveAsked = 0;
    // The slot offered to a new schedule; -1 stands for none free.
    int FreeSlot = 0;
    std::function<void()> WhileSaving;
};

// Two volumes besides the root: D at Data and E at Usb, each with a folder "Docs".
class WizardTest : public test::TWindowTest
{
protected:
    void SetUp() override
    {
        // The base class is set up first, then the mounts. E gets the label STICK and D none,
        // which the test of the volume form relies on.
        test::TWindowTest::SetUp();
        M.AddStandardDisks();
        M.Mount(D = M.Folder(u"d"_s), u"ext4"_s, u"/dev/sda3"_s, 8, 3);
        M.AddLabel(u"STICK"_s, u"sdc1"_s);
        M.Mount(E = M.Folder(u"e"_s), u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
        // Database beside Data gives two folders where one path is the beginning of the other as
        // text, which the overlap check needs. The picker tests need Docs and Music as real
        // folders.
        for (const QString& sub :
             {u"d/Data/Docs"_s, u"d/Database"_s, u"e/Docs"_s, u"e/Music"_s, u"dest/backups/new"_s})
            QDir().mkpath(M.Path(u"mnt/"_s + sub));
        Dest = M.Path(u"mnt/dest/backups/new"_s);
        ProgramSettings.CopySettings.CompMode = 1;
        // No minimum length, so that the password step depends on the test's input and not on a
        // program setting.
        ProgramSettings.OtherSettings.MinPwdLength = 0;
    }

    // Runs the wizard on Task with Action on the shown window; the window is cancelled when the
    // action leaves it open.
    int Run(TBackupTask& task, const std::function<void(TWizardDialog*)>& action)
    {
        // The handler is prepared first because RunWizard() returns only after the window has
        // closed. A failed ASSERT in action leaves just the action, so the window is closed here
        // in that case too and the test does not hang.
        WhenShown<TWizardDialog>([&](TWizardDialog* d) {
            action(d);
            if (d->isVisible())
                d->done(mrCancel);
        });
        return RunWizard(task);
    }

    // Chooses Dir in the folder picker that Open opens.
    static void Pick(const QString& dir, const std::function<void()>& open)
    {
        // Registered before open() runs, because open() blocks while the picker is up. If the
        // picker refuses the folder it stays open, so the failure is reported and the picker
        // cancelled to let open() return.
        WhenShown<TShellDirDialog>([dir](TShellDirDialog* w) {
            w->cbxSelectedDir->setEditText(dir);
            w->btbOK->click();
            if (w->isVisible()) {
                ADD_FAILURE() << "folder not accepted: " << Str(dir);
                w->btbCancel->click();
            }
        });
        open();
    }

    // The wizard on the directory step with Dirs listed and Dest as destination.
    static void ToDirectories(TWizardDialog* d, const QStringList& dirs)
    {
        // Goes straight to the step, past the checks of the destination page, and fills the list
        // without the picker, so the folders need not exist.
        d->ShowStep(TWizardDialog::stDirectories);
        d->lbDirs->addItems(dirs);
    }

    // The texts of the messages in the order they came. Tests read them with value(), which gives
    // an empty string instead of a crash when fewer came.
    QStringList Asked() const
    {
        QStringList asked;
        for (const TMessageRequest& r : Prompts.Messages)
            asked << r.Msg;
        return asked;
    }

    test::TFakeMounts M;
    test::TScriptedPromptService Prompts;
    TWizardServicesDouble Services;
    QString D, E, Dest;
};

TEST_F(WizardTest, ConfigureAndCancelLeaveTheRecordAlone)
{
    // Filled with values that differ from one another, so that a field overwritten by the wizard
    // shows up in the comparisons below.
    TBackupTask proposal;
    proposal.NewTaskName = u"/old/name.buj"_s;
    proposal.TargetDir = u"/srv/backup"_s;
    proposal.FtpTarget = true;
    InitFtpParams(proposal.FtpSettings);
    proposal.FtpSettings.Host = u"ftp.example.org"_s;
    proposal.DirList = u"/home"_s;
    proposal.TargetMode = 5;
    proposal.AutoNr = 4;
    for (const int result : {TWizardDialog::mrConfigure, int(mrCancel)}) {
        SCOPED_TRACE(result);
        TBackupTask task = proposal;
        EXPECT_EQ(Run(task,
                      [&](TWizardDialog* d) {
                          EXPECT_EQ(d->windowTitle(), u"Backup wizard"_s);
                          EXPECT_EQ(d->Step(), TWizardDialog::stStart);
                          // The proposal is shown, the FTP destination with "Backup".
                          EXPECT_EQ(d->edDestDir->text(), u"/srv/backup"_s);
                          EXPECT_TRUE(d->rbFtp->isChecked());
                          // The proposal names no remote directory, so the wizard shows "/Backup"
                          // for it, after the host and the port 21.
                          EXPECT_EQ(d->edFtp->text(), u"ftp://ftp.example.org:21/Backup"_s);
                          d->ShowStep(TWizardDialog::stMethod);
                          // A real change in the window: without it, unchanged options in the
                          // record would not prove that the wizard's choices were dropped.
                          d->cbVerify->setChecked(true);
                          if (result == TWizardDialog::mrConfigure) {
                              // The Configure button belongs to the start page, so the test goes
                              // back there before clicking it.
                              d->ShowStep(TWizardDialog::stStart);
                              d->btnConfigure->click();
                          } else {
                              // Looked up inside the current page, so that the button clicked is
                              // the one a user would see on that step.
                              d->pcPages->currentWidget()
                                  ->findChild<QAbstractButton*>(u"btnCancel"_s)
                                  ->click();
                          }
                          EXPECT_FALSE(d->isVisible());
                      }),
                  result);
        // The one field that does change: the old name is cleared, so a caller cannot mistake it
        // for a name chosen in this run.
        EXPECT_TRUE(task.NewTaskName.isEmpty());
        EXPECT_EQ(task.TargetDir, proposal.TargetDir);
        EXPECT_EQ(task.FtpTarget, proposal.FtpTarget);
        EXPECT_EQ(task.FtpSettings, proposal.FtpSettings);
        EXPECT_EQ(task.DirList, proposal.DirList);
        EXPECT_EQ(task.TargetMode, proposal.TargetMode);
        EXPECT_EQ(task.Options, proposal.Options);
        EXPECT_EQ(task.AutoNr, proposal.AutoNr);
    }
    EXPECT_EQ(Services.SaveAsked, 0);
}

TEST_F(WizardTest, PickedDestinationRootGetsBackupAppended)
{
    // The root of a volume gets "/Backup" added, so E becomes E/Backup and "/" becomes "/Backup".
    // A folder below the root stays as picked, apart from a slash at its end.
    const struct
    {
        QString Picked;
        QString Field;
    } cases[] = {
        {E, E + u"/Backup"_s},
        {u"/"_s, u"/Backup"_s},
        {E + u"/Music"_s, E + u"/Music"_s},
        {Dest + u'/', Dest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.Picked));
        TBackupTask task;
        // A destination is already set because the wizard would otherwise open the picker by
        // itself on entering the step, before Pick() is ready for it.
        task.TargetDir = Dest;
        Run(task, [&](TWizardDialog* d) {
            d->btnStartWizard->click();
            ASSERT_EQ(d->Step(), TWizardDialog::stDestination);
            Pick(c.Picked, [d] { d->btnSelectDir->click(); });
            EXPECT_EQ(d->edDestDir->text(), c.Field);
        });
    }
}

TEST_F(WizardTest, EmptyDestinationOpensThePickerAtOnceAndIsRefused)
{
    TBackupTask task;
    Run(task, [&](TWizardDialog* d) {
        // Cancelled picker: the field stays empty and Next refuses it.
        WhenShown<TShellDirDialog>([](TShellDirDialog* w) { w->btbCancel->click(); });
        d->btnStartWizard->click();
        EXPECT_TRUE(d->edDestDir->text().isEmpty());
        // The page must have its Next button; the step itself is then tried through NextClick(),
        // whose result tells whether the wizard went on.
        ASSERT_TRUE(d->findChild<QAbstractButton*>(u"btnNext"_s));
        EXPECT_FALSE(d->NextClick());
        EXPECT_EQ(Asked().value(0), u"Please select a destination directory for your backup!"_s);
        EXPECT_EQ(d->Step(), TWizardDialog::stDestination);
        // The volume button asks for a folder first, then switches to the volume form.
        Pick(E, [d] { d->btnVolume->click(); });
        EXPECT_EQ(Asked().value(1), u"Please select a destination directory for your backup!"_s);
        EXPECT_EQ(d->edDestDir->text(), u":STICK:/Backup"_s);
        // A folder picked on that volume keeps the volume form.
        Pick(E + u"/Music"_s, [d] { d->btnSelectDir->click(); });
        EXPECT_EQ(d->edDestDir->text(), u":STICK:/Music"_s);
        // A folder on the volume without a label comes back as a plain path. Pressing the volume
        // button then changes nothing and gives the third message.
        Pick(D + u"/Data"_s, [d] { d->btnSelectDir->click(); });
        EXPECT_EQ(d->edDestDir->text(), D + u"/Data"_s);
        d->btnVolume->click();
        EXPECT_EQ(d->edDestDir->text(), D + u"/Data"_s);
        EXPECT_EQ(Prompts.Messages.size(), 3u); // D has no label
    });
}

TEST_F(WizardTest, PlaceholdersGoWhereTheCursorIs)
{
    const auto chooseDate
        = [] { WhenShown<TPlaceHolderDialog>([](TPlaceHolderDialog* p) { p->OKBtn->click(); }); };
    TBackupTask task;
    task.TargetDir = u"/srv/x"_s;
    Run(task, [&](TWizardDialog* d) {
        d->ShowStep(TWizardDialog::stDestination);
        // At the start it is appended, elsewhere inserted, and a selection is replaced.
        d->edDestDir->setCursorPosition(0);
        chooseDate();
        d->btnDestPlaceholder->click();
        EXPECT_EQ(d->edDestDir->text(), u"/srv/x%date%"_s);
        // Position 4 is right behind "/srv", so the placeholder lands between it and "/x".
        d->edDestDir->setCursorPosition(4);
        chooseDate();
        d->btnDestPlaceholder->click();
        EXPECT_EQ(d->edDestDir->text(), u"/srv%date%/x%date%"_s);
        // In "/srv%date%/x%date%" the second slash is character 10, so 7 characters from 11 on are
        // "x%date%". The new placeholder takes their place.
        d->edDestDir->setSelection(11, 7);
        chooseDate();
        d->btnDestPlaceholder->click();
        EXPECT_EQ(d->edDestDir->text(), u"/srv%date%/%date%"_s);
        // An empty field asks for a folder first.
        d->edDestDir->clear();
        // Two windows follow each other from one click, so the answer to the second is prepared
        // inside the handler of the first. Cancelling the second leaves the picked folder without
        // a placeholder.
        WhenShown<TShellDirDialog>([this](TShellDirDialog* w) {
            w->cbxSelectedDir->setEditText(Dest);
            w->btbOK->click();
            WhenShown<TPlaceHolderDialog>([](TPlaceHolderDialog* p) { p->CancelBtn->click(); });
        });
        d->btnDestPlaceholder->click();
        EXPECT_EQ(Asked().value(0), u"Please select a destination directory for your backup!"_s);
        EXPECT_EQ(d->edDestDir->text(), Dest);
        // The zip name takes it at the cursor.
        d->ShowStep(TWizardDialog::stMethod);
        d->rbZip->click();
        // setText() leaves the cursor at the end, behind "QV-", and that is where the placeholder
        // goes.
        d->edZipName->setText(u"QV-"_s);
        chooseDate();
        d->btnZipPlaceholder->click();
        EXPECT_EQ(d->edZipName->text(), u"QV-%date%"_s);
    });
}

TEST_F(WizardTest, RootDestinationNeedsAConfirmation)
{
    // A root is E, "/" or an FTP destination without a directory. The cases with a real folder
    // must pass without a question.
    const struct
    {
        bool Ftp;
        QString Dir; // local folder or remote directory
        bool Asked;
    } cases[] = {
        {false, E, true},        {false, u"/"_s, true},       {false, Dest, false},
        {true, QString(), true}, {true, u"/backup"_s, false},
    };
    for (const auto& c : cases) {
        // Both answers are tried on each case, also where no question is expected; there the
        // answer must make no difference.
        for (const int answer : {int(mrNo), int(mrYes)}) {
            SCOPED_TRACE(Str(c.Dir + u" answer "_s + QString::number(answer)));
            Prompts.Messages.clear();
            Prompts.Answers = {answer};
            TBackupTask task;
            task.TargetDir = c.Ftp ? Dest : c.Dir;
            task.FtpTarget = c.Ftp;
            InitFtpParams(task.FtpSettings);
            task.FtpSettings.Host = u"ftp.example.org"_s;
            task.FtpSettings.Username = u"me"_s;
            Run(task, [&](TWizardDialog* d) {
                d->ShowStep(TWizardDialog::stDestination);
                // The wizard shows "/Backup" when the record has no remote directory, so an FTP
                // root cannot be set through the record and has to be entered in the settings
                // window.
                if (c.Ftp) {
                    // The remote directory comes back from the FTP settings dialog.
                    WhenShown<TFtpDialog>([&](TFtpDialog* f) {
                        f->cbDirectory->setEditText(c.Dir);
                        f->btnOk->click();
                    });
                    d->btnFtpSettings->click();
                }
                const bool next = d->NextClick();
                EXPECT_EQ(Prompts.Messages.size(), c.Asked ? 1u : 0u);
                if (c.Asked) {
                    EXPECT_TRUE(Asked().value(0).startsWith(
                        u"Root folder selected as backup destination!\r\n"_s));
                }
                // The step goes on when nothing was asked or the answer was yes; after a no it
                // stays on the destination.
                EXPECT_EQ(next, !c.Asked || answer == mrYes);
                EXPECT_EQ(d->Step(),
                          next ? TWizardDialog::stDirectories : TWizardDialog::stDestination);
            });
        }
    }
}

TEST_F(WizardTest, EnterLeadsOnFromEachStep)
{
    TBackupTask task;
    task.TargetDir = Dest;
    Run(task, [&](TWizardDialog* d) {
        // Key presses are handled by way of focus and the default button, so the window has to be
        // active first.
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        QTest::keyClick(d, Qt::Key_Return);
        ASSERT_EQ(d->Step(), TWizardDialog::stDestination);
        d->edDestDir->setFocus();
        QTest::keyClick(d->edDestDir, Qt::Key_Return);
        EXPECT_EQ(d->Step(), TWizardDialog::stDirectories);
        // The list is empty, so Enter leads to the check of this step, which keeps the page. The
        // message proves that the key arrived.
        QTest::keyClick(d->lbDirs, Qt::Key_Return);
        EXPECT_EQ(d->Step(), TWizardDialog::stDirectories);
        EXPECT_EQ(Asked().value(0), u"You must select at least one directory for backup!"_s);
    });
}

TEST_F(WizardTest, CancelledFtpSettingsReturnToTheLocalDestination)
{
    TBackupTask task;
    task.TargetDir = Dest;
    Run(task, [&](TWizardDialog* d) {
        d->ShowStep(TWizardDialog::stDestination);
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        // An empty FTP field opens the settings at once.
        WhenShown<TFtpDialog>([](TFtpDialog* f) { f->btnCancel->click(); });
        // A real click near the left edge, on the round mark of the button, as the settings window
        // is expected to open on a user's click.
        QTest::mouseClick(d->rbFtp, Qt::LeftButton, {}, QPoint(6, d->rbFtp->height() / 2));
        EXPECT_TRUE(d->rbLocal->isChecked());
        EXPECT_EQ(d->pcDestKind->currentIndex(), 0);
        // The closed settings window had taken the activation, so the wizard is made active again
        // before the next click.
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        // This time the settings are confirmed, so FTP stays chosen. The directory was left alone,
        // and the field shows the usual port and "/Backup".
        WhenShown<TFtpDialog>([](TFtpDialog* f) {
            f->cbServer->setEditText(u"ftp.example.net"_s);
            f->cbUser->setEditText(u"me"_s);
            f->btnOk->click();
        });
        QTest::mouseClick(d->rbFtp, Qt::LeftButton, {}, QPoint(6, d->rbFtp->height() / 2));
        EXPECT_TRUE(d->rbFtp->isChecked());
        EXPECT_EQ(d->edFtp->text(), u"ftp://ftp.example.net:21/Backup"_s);
    });
}

TEST_F(WizardTest, DirectoryStepChecksAndLists)
{
    TBackupTask task;
    // D/Database begins with the same characters as the source D/Data added below, which is what
    // the overlap check reacts to. With only a folder from E left in the list the step passes.
    task.TargetDir = D + u"/Database"_s;
    Run(task, [&](TWizardDialog* d) {
        d->ShowStep(TWizardDialog::stDirectories);
        EXPECT_FALSE(d->NextClick());
        EXPECT_EQ(Asked().value(0), u"You must select at least one directory for backup!"_s);
        // Picked folders are added once, without their trailing delimiter.
        for (int i = 0; i < 2; ++i)
            Pick(D + u"/Data/"_s, [d] { d->btnAddDir->click(); });
        Pick(E + u"/Docs"_s, [d] { d->btnAddDir->click(); });
        // Three picks, two entries: the repeated Data folder was left out, and its slash at the
        // end is gone.
        ASSERT_EQ(d->lbDirs->count(), 2);
        EXPECT_EQ(d->lbDirs->item(0)->text(), D + u"/Data"_s);
        // The destination text begins with the source text.
        EXPECT_FALSE(d->NextClick());
        EXPECT_EQ(Asked().value(1),
                  u"Overlapping of source and destination directories is not allowed!"_s);
        EXPECT_EQ(d->Step(), TWizardDialog::stDirectories);
        // Removing asks first.
        d->lbDirs->item(0)->setSelected(true);
        // The answers are used in this order, so the first click on Remove keeps the entry and the
        // second deletes it. The two questions are messages 2 and 3, after the two refusals of the
        // step.
        Prompts.Answers = {mrNo, mrYes};
        d->btnRemove->click();
        EXPECT_EQ(d->lbDirs->count(), 2);
        d->btnRemove->click();
        ASSERT_EQ(d->lbDirs->count(), 1);
        EXPECT_EQ(Asked().value(3), u"Remove selected directories from list?"_s);
        EXPECT_TRUE(d->NextClick());
        EXPECT_EQ(d->DirListText(), E + u"/Docs"_s);
    });
}

TEST_F(WizardTest, OnlyEntriesWiderThanTheListShowAHint)
{
    TBackupTask task;
    task.TargetDir = Dest;
    // 5 + 12 * 22 + 3 = 272 characters, more than the width of the list can show, whereas
    // "/srv/short" fits.
    const QString wide = u"/srv/"_s + u"very long folder name/"_s.repeated(12) + u"end"_s;
    Run(task, [&](TWizardDialog* d) {
        ToDirectories(d, {u"/srv/short"_s, wide});
        // Lets the layout finish, since the row positions used below and the width of the list
        // depend on it.
        QCoreApplication::processEvents();
        for (int row = 0; row < 2; ++row) {
            SCOPED_TRACE(row);
            // Closes a tip left from before, so that the text read below belongs to this row.
            QToolTip::hideText();
            QWidget* viewport = d->lbDirs->viewport();
            const QPoint pos(20, d->lbDirs->visualItemRect(d->lbDirs->item(row)).center().y());
            // Sent to the viewport, because in Qt's item views that is the widget under the mouse.
            // The position is given in its coordinates, at the middle of the row's height.
            QHelpEvent help(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
            QCoreApplication::sendEvent(viewport, &help);
            EXPECT_EQ(QToolTip::text(), row == 0 ? QString() : wide);
        }
        QToolTip::hideText();
    });
}

TEST_F(WizardTest, UserFoldersAddedAndMissingOnesReported)
{
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(QDir().mkpath(music));
    ASSERT_TRUE(
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
    // The name holds a blank and a comma, the character that separates the entries of the
    // directory list, for the check of the quoting at the end.
    ASSERT_TRUE(QDir().mkpath(docs + u"/with blank, comma"_s));
    QDir(pictures).removeRecursively();
    QDir(videos).removeRecursively();
    TBackupTask task;
    task.TargetDir = Dest;
    Run(task, [&](TWizardDialog* d) {
        d->ShowStep(TWizardDialog::stDirectories);
        ASSERT_EQ(d->cbFolders.size(), UserFolderCount);
        QStringList ticked;
        for (QCheckBox* box : d->cbFolders)
            if (box->isChecked())
                ticked << box->text();
        // The boxes ticked on opening do not depend on the disk: Pictures and Videos are ticked as
        // well and are reported when they are added.
        EXPECT_EQ(ticked,
                  (QStringList {u"Documents"_s, u"Application Data"_s, u"Music"_s, u"Pictures"_s,
                                u"Videos"_s}));
        d->btnAddUserDirs->click();
        EXPECT_EQ(Asked(),
                  (QStringList {u"Directory for \"Pictures\" not found!"_s,
                                u"Directory for \"Videos\" not found!"_s}));
        QStringList listed;
        for (int i = 0; i < d->lbDirs->count(); ++i)
            listed << d->lbDirs->item(i)->text();
        // The folders come in the order of the boxes. One that is not found costs a message but
        // does not stop those after it: Music is listed although it stands behind nothing but
        // found ones, with Pictures and Videos left out.
        EXPECT_EQ(listed,
                  (QStringList {QDir::cleanPath(docs), UserFolderPath(ufAppData),
                                QDir::cleanPath(music)}));
        // Again: nothing twice.
        d->btnAddUserDirs->click();
        EXPECT_EQ(d->lbDirs->count(), 3);
        Pick(docs + u"/with blank, comma"_s, [d] { d->btnAddDir->click(); });
        // The three entries before have no comma, so section 3 onwards is the whole fourth entry
        // with its own comma. It must be in quotes, or reading the list would split it in two.
        EXPECT_EQ(d->DirListText().section(u',', 3), u"\""_s + docs + u"/with blank, comma\""_s);
    });
}

TEST_F(WizardTest, LayoutChecksOnTwoDrives)
{
    // D/Data/Docs and E/Docs: the same last name on two drives.
    const struct
    {
        // Zip chooses between the two groups of layouts, which share one numbering: files have the
        // modes 0 to 3, zip has 4 to 7, so index 1 is mode 1 or mode 5.
        bool Zip;
        int Index; // of the layout on its page
        int Mode;
        const char16_t* Error; // the start of the error, empty when the step passes
        // After a refusal the wizard selects the layout that works for two drives by itself, index
        // 0 for files and 2 for zip. These are also the two rows that pass.
        int IndexAfter;
    } cases[] = {
        {false, 3, 3, u"The selected method \"Separated by root directory\" requires", 0},
        {false, 1, 1, u"If a task contains more than one source drive", 0},
        {false, 2, 2, u"If a task contains more than one source drive", 0},
        {false, 0, 0, u"", 0},
        {true, 1, 5, u"The selected method \"Separated by root directory\" requires", 2},
        {true, 0, 4, u"If a task contains more than one source drive", 2},
        {true, 3, 7, u"If a task contains more than one source drive", 2},
        {true, 2, 6, u"", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        Prompts.Messages.clear();
        TBackupTask task;
        task.TargetDir = Dest;
        Run(task, [&](TWizardDialog* d) {
            ToDirectories(d, {D + u"/Data/Docs"_s, E + u"/Docs"_s});
            ASSERT_TRUE(d->NextClick());
            // A real click on the mark of the button, which must also bring up the page with the
            // matching layouts.
            QTest::mouseClick(c.Zip ? d->rbZip : d->rbFiles, Qt::LeftButton, {}, QPoint(6, 6));
            EXPECT_EQ(d->pcLayout->currentIndex(), c.Zip ? 1 : 0);
            TRadioGroup* group = c.Zip ? d->rgZipMode : d->rgFileMode;
            group->SetItemIndex(c.Index);
            // Filled in so that the check for an empty zip name cannot refuse the step before the
            // layout is checked.
            d->edZipName->setText(u"Z-%date%"_s);
            EXPECT_EQ(d->TargetMode(), c.Mode);
            const bool passed = d->NextClick();
            const QString error = QString::fromUtf16(c.Error);
            EXPECT_EQ(passed, error.isEmpty());
            if (!error.isEmpty()) {
                ASSERT_EQ(Prompts.Messages.size(), 1u);
                EXPECT_TRUE(Asked().value(0).startsWith(error)) << Str(Asked().value(0));
                EXPECT_EQ(d->Step(), TWizardDialog::stMethod);
            }
            EXPECT_EQ(group->ItemIndex(), c.IndexAfter);
        });
    }
}

TEST_F(WizardTest, DestinationInTheRootOfTheSourceDrive)
{
    // Refused are the source's own volume root and a folder directly below it, with file layouts 1
    // and 2 and zip layout 0. The same layouts pass when the destination lies on the other volume
    // or one level deeper, and D/Backup passes with file layout 0 and zip layouts 2 and 3.
    const struct
    {
        QString Dest;
        bool Zip;
        int Index;
        bool Refused;
    } cases[] = {
        {D + u"/Backup"_s, false, 1, true},  {D, false, 2, true},
        {D + u"/Backup"_s, false, 0, false}, {D + u"/Backup"_s, true, 2, false},
        {D + u"/Backup"_s, true, 3, false},  {D + u"/Backup"_s, true, 0, true},
        {E + u"/Backup"_s, false, 1, false}, {D + u"/Data/Backup"_s, false, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.Dest + u' ' + QString::number(c.Index)));
        Prompts.Messages.clear();
        TBackupTask task;
        task.TargetDir = c.Dest;
        Run(task, [&](TWizardDialog* d) {
            // A single source folder on D keeps the check for several drives out of this test.
            // Starting at this step also avoids the question about a root destination, so D itself
            // can be tried.
            ToDirectories(d, {D + u"/Data/Docs"_s});
            ASSERT_TRUE(d->NextClick());
            (c.Zip ? d->rbZip : d->rbFiles)->click();
            (c.Zip ? d->rgZipMode : d->rgFileMode)->SetItemIndex(c.Index);
            d->edZipName->setText(u"Z"_s);
            EXPECT_EQ(d->NextClick(), !c.Refused);
            if (c.Refused) {
                EXPECT_EQ(Asked().value(0),
                          u"Your destination is the root directory of the source drive!\r\nSelect "
                          "another destination path or the backup method \"Separate directories "
                          "for drives\"!"_s);
            }
        });
    }
}

TEST_F(WizardTest, ZipNameFollowsTheZipLayout)
{
    TBackupTask task;
    task.TargetDir = Dest;
    Run(task, [&](TWizardDialog* d) {
        ToDirectories(d, {E + u"/Docs"_s});
        ASSERT_TRUE(d->NextClick());
        d->rbZip->click();
        EXPECT_TRUE(d->edZipName->text().isEmpty());
        EXPECT_FALSE(d->NextClick());
        EXPECT_EQ(Asked().value(0), u"No name specified for zip archive!"_s);
        // With this layout the archives take their names from the root directories. The field is
        // locked and shows a text in place of a name.
        QTest::mouseClick(d->rgZipMode->Button(1), Qt::LeftButton, {}, QPoint(6, 6));
        EXPECT_FALSE(d->edZipName->isEnabled());
        EXPECT_EQ(d->edZipName->text(), u"<root directory>"_s);
        // Back on a layout with a name of its own, the text shown in the locked field must go, or
        // it would be taken as the name of the archive.
        QTest::mouseClick(d->rgZipMode->Button(3), Qt::LeftButton, {}, QPoint(6, 6));
        EXPECT_TRUE(d->edZipName->isEnabled());
        EXPECT_TRUE(d->edZipName->text().isEmpty());
        d->edZipName->setText(u"QV-%date%"_s);
        // Switching between two layouts that both use a name keeps what was typed.
        QTest::mouseClick(d->rgZipMode->Button(0), Qt::LeftButton, {}, QPoint(6, 6));
        EXPECT_EQ(d->edZipName->text(), u"QV-%date%"_s);
        EXPECT_TRUE(d->NextClick());
    });
}

TEST_F(WizardTest, ScheduleModesShowTheirFields)
{
    // One row for each entry of the mode list, with the fields it shows. The tick for resuming is
    // expected exactly where its box is shown.
    const struct
    {
        TAutoStart Mode;
        const char16_t* TimeLabel; // empty: no time field
        // One bit for each weekday: 0x7F has all seven set, 0x01 has one.
        int Days; // -1: no weekday box
        bool Resume;
    } cases[] = {
        {asNone, u"", -1, false},
        {asLogon, u"", -1, false},
        {asDaily, u"", -1, false},
        {asDailyAt, u"Start backup at", 0x7F, true},
        {asLogoff, u"Start backup not before", -1, false},
        {asWeekly, u"", 0x01, true},
        {asWeekDay, u"", 0x01, true},
        {asByRequest, u"", 0x7F, false},
    };
    TBackupTask task;
    task.TargetDir = Dest;
    // A free slot is needed, because choosing a schedule without one is refused, as the end of the
    // test shows.
    Services.FreeSlot = 5;
    Run(task, [&](TWizardDialog* d) {
        d->ShowStep(TWizardDialog::stSchedule);
        EXPECT_TRUE(d->rbNoSchedule->isChecked());
        EXPECT_FALSE(d->gbSchedule->isEnabled());
        ASSERT_EQ(d->cbAutoMode->count(), 8);
        EXPECT_EQ(d->cbAutoMode->itemText(asWeekDay), u" On first logoff"_s);
        d->rbSchedule->click();
        EXPECT_TRUE(d->gbSchedule->isEnabled());
        // Choosing a schedule preselects the daily start at a fixed time, so a user gets a usable
        // schedule without touching the list.
        EXPECT_EQ(d->cbAutoMode->currentIndex(), int(asDailyAt));
        for (const auto& c : cases) {
            SCOPED_TRACE(int(c.Mode));
            d->cbAutoMode->setCurrentIndex(c.Mode);
            // Setting the index in code does not emit the combo box's activated() signal, so the
            // fields are updated by a direct call.
            d->ShowAutoStartMode(c.Mode);
            const QString label = QString::fromUtf16(c.TimeLabel);
            EXPECT_EQ(d->tpTime->isVisibleTo(d), !label.isEmpty());
            if (!label.isEmpty()) {
                EXPECT_EQ(d->lblTime->text(), label);
            }
            if (c.Mode == asLogoff) {
                // The mode for logoff reuses the time field as an earliest time and starts it at
                // 8:00.
                EXPECT_EQ(d->tpTime->time(), QTime(8, 0));
            }
            EXPECT_EQ(d->cbWeekdays->isVisibleTo(d), c.Days >= 0);
            if (c.Days >= 0) {
                EXPECT_EQ(d->cbWeekdays->Selected(), quint32(c.Days));
            }
            EXPECT_EQ(d->cbResume->isVisibleTo(d), c.Resume);
            EXPECT_EQ(d->cbResume->isChecked(), c.Resume);
        }
        d->rbNoSchedule->click();
        EXPECT_FALSE(d->gbSchedule->isEnabled());
        // Choosing "No" also resets the mode, so no schedule chosen earlier stays behind in the
        // disabled group.
        EXPECT_EQ(d->cbAutoMode->currentIndex(), int(asNone));
        // All sixteen slots in use: back to "No".
        Services.FreeSlot = -1;
        d->rbSchedule->click();
        EXPECT_EQ(Asked().value(0), u"The maximum number of 16 backup schedules is exceeded!"_s);
        EXPECT_TRUE(d->rbNoSchedule->isChecked());
        EXPECT_FALSE(d->gbSchedule->isEnabled());
    });
}

// Through every step to "Done", as a user would: the record as the choices made it.
TEST_F(WizardTest, DoneFillsTheRecord)
{
    // Processing 2 sets the Gz option and 1 the Zip option for single files; with the zip layouts
    // it leaves no option behind. In the second row the password window is cancelled: boEncrypt
    // stays set and the password is empty.
    const struct
    {
        bool Zip;
        int Index;
        int Processing;
        bool Encrypt;
        bool PasswordGiven;
        bool Schedule;
        int Mode;
        uint32_t Options;
        const char16_t* ZipName;
    } cases[] = {
        {false, 1, 2, true, true, true, 1, 1u << boGzComp | 1u << boEncrypt | 1u << boVerify, u""},
        {false, 2, 1, true, false, false, 2, 1u << boZipComp | 1u << boEncrypt | 1u << boVerify,
         u""},
        {false, 0, 0, false, false, false, 0, 1u << boVerify, u""},
        {true, 0, 1, false, false, true, 4, 1u << boVerify, u"QV-%date%"},
        {true, 1, 1, false, false, false, 5, 1u << boVerify, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        TBackupTask task;
        task.TargetDir = Dest;
        InitFtpParams(task.FtpSettings);
        Services.FreeSlot = 9;
        Services.SaveNames = {u"/tasks/New task.buj"_s};
        // The double lives through all rows, so its counter starts again here; the save dialog
        // must be asked once per row.
        Services.SaveAsked = 0;
        const int result = Run(task, [&](TWizardDialog* d) {
            d->btnStartWizard->click();
            ASSERT_TRUE(d->NextClick());
            // Both folders lie on E and the destination on another volume, so none of the layouts
            // in the table is refused.
            d->lbDirs->addItems({E + u"/Docs"_s, E + u"/Music"_s});
            ASSERT_TRUE(d->NextClick());
            (c.Zip ? d->rbZip : d->rbFiles)->click();
            (c.Zip ? d->rgZipMode : d->rgFileMode)->SetItemIndex(c.Index);
            d->rgProcessing->SetItemIndex(c.Processing);
            d->edZipName->setText(QString::fromUtf16(c.ZipName));
            // The index was set in code and not by a click, so the handler is called directly to
            // lock the name field. The record must nevertheless get an empty name and not the text
            // shown there.
            if (c.Zip && c.Index == 1)
                d->ZipModeClick();
            d->cbVerify->setChecked(true);
            d->cbEncrypt->setChecked(c.Encrypt);
            // The password window opens during the NextClick() below, so its answer has to be
            // ready before that call.
            if (c.Encrypt)
                WhenShown<TNewPwdDialog>([&](TNewPwdDialog* p) {
                    EXPECT_EQ(p->windowTitle(), u"File encryption"_s);
                    EXPECT_TRUE(p->edtRepPwd->isVisible());
                    EXPECT_EQ(p->edtPwd->echoMode(), QLineEdit::Password);
                    if (!c.PasswordGiven) {
                        p->CancelBtn->click();
                        return;
                    }
                    p->edtPwd->setText(u"Fixed-Pw-7"_s);
                    p->edtRepPwd->setText(u"Fixed-Pw-7"_s);
                    p->OKBtn->click();
                });
            ASSERT_TRUE(d->NextClick());
            EXPECT_EQ(d->Step(), TWizardDialog::stSchedule);
            if (c.Schedule) {
                d->rbSchedule->click();
                // The time alone is set; the mode and the days checked at the end are those that
                // come with choosing a schedule.
                d->tpTime->setTime(QTime(21, 30));
            }
            d->btnDone->click();
        });
        EXPECT_EQ(result, TWizardDialog::mrDone);
        EXPECT_EQ(Services.SaveAsked, 1);
        EXPECT_EQ(task.NewTaskName, u"/tasks/New task.buj"_s);
        EXPECT_EQ(task.TargetDir, Dest);
        EXPECT_FALSE(task.FtpTarget);
        // The entries are joined by commas, without quotes here because neither path holds a
        // character that needs them.
        EXPECT_EQ(task.DirList, E + u"/Docs,"_s + E + u"/Music"_s);
        EXPECT_EQ(task.TargetMode, c.Mode);
        EXPECT_EQ(task.Options.Bits, c.Options);
        EXPECT_EQ(task.EncPwd, c.PasswordGiven ? u"Fixed-Pw-7"_s : QString());
        EXPECT_EQ(task.ZipName, QString::fromUtf16(c.ZipName));
        // The record gets the slot that the services offered, or -1 without a schedule.
        EXPECT_EQ(task.AutoNr, c.Schedule ? 9 : -1);
        EXPECT_EQ(task.AutoMode, c.Schedule ? asDailyAt : asNone);
        if (c.Schedule) {
            // The time is stored as a fraction of a day: 21:30 is minute 1290 of 1440, about
            // 0.896.
            EXPECT_DOUBLE_EQ(task.AutoTime, (21 * 60 + 30) / 1440.0);
            EXPECT_EQ(task.AutoDays, 0x7Fu);
            EXPECT_TRUE(task.Resume);
        } else {
            EXPECT_FALSE(task.Resume);
        }
    }
}

TEST_F(WizardTest, CancelledSaveDialogKeepsTheWizardOpen)
{
    TBackupTask task;
    task.TargetDir = Dest;
    // Without an answer the double cancels the save dialog. Done must then leave the window and
    // its step as they are, so that the user can try again.
    Services.SaveNames.clear();
    const int result = Run(task, [&](TWizardDialog* d) {
        d->ShowStep(TWizardDialog::stSchedule);
        d->btnDone->click();
        EXPECT_EQ(Services.SaveAsked, 1);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->Step(), TWizardDialog::stSchedule);
        // The same window gets a second try with a name, which must end it and put that name into
        // the record.
        Services.SaveNames = {u"/tasks/second.buj"_s};
        d->btnDone->click();
        EXPECT_FALSE(d->isVisible());
    });
    EXPECT_EQ(result, TWizardDialog::mrDone);
    EXPECT_EQ(task.NewTaskName, u"/tasks/second.buj"_s);
}

// The visible controls of Parent that could overlap each other, and their texts in full.
void ExpectTidy(QWidget* parent, const QString& page)
{
    // Takes one level at a time, since only controls with the same parent share coordinates.
    // Hidden ones, such as the other pages of a stack, and separate windows such as pop-ups cannot
    // overlap anything here.
    QList<QWidget*> shown;
    for (QWidget* w : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isVisibleTo(parent) && !w->isWindow())
            shown << w;
    }
    for (int i = 0; i < shown.size(); ++i) {
        QWidget* w = shown.at(i);
        // Starting behind i compares each pair once. Controls that merely touch do not count, as
        // intersects() needs a common pixel.
        for (int j = i + 1; j < shown.size(); ++j) {
            EXPECT_FALSE(w->geometry().intersects(shown.at(j)->geometry()))
                << Str(page) << ": " << Str(w->objectName()) << " / "
                << Str(shown.at(j)->objectName()) << " " << w->metaObject()->className();
        }
        // A label with word wrap may be narrower than its size hint because its text goes on in
        // the next line, so its width proves nothing.
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap()) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << Str(label->text());
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_GE(button->width(), button->sizeHint().width()) << Str(button->text());
        }
        // These are finished controls. Their inner parts, such as the viewport and scroll bars of
        // a list, are arranged by Qt, so the search goes on only inside containers.
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)
            || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w)
            || qobject_cast<QListWidget*>(w) || qobject_cast<QTimeEdit*>(w))
            continue;
        ExpectTidy(w, page);
    }
}

TEST_F(WizardTest, PagesFitTheirTexts)
{
    TBackupTask task;
    task.TargetDir = Dest;
    // With a slot free, the click on the schedule button below is accepted, and the fields of the
    // schedule are laid out as a user sees them.
    Services.FreeSlot = 1;
    Run(task, [&](TWizardDialog* d) {
        for (int step = TWizardDialog::stStart; step <= TWizardDialog::stSchedule; ++step) {
            d->ShowStep(step);
            if (step == TWizardDialog::stSchedule)
                d->rbSchedule->click();
            // The layout of a newly shown page is worked out with the pending events; before that
            // the sizes would not be the final ones.
            QCoreApplication::processEvents();
            ExpectTidy(d->pcPages->currentWidget(), QString::number(step));
        }
        // All seven days fit beside the arrow of the weekday box.
        EXPECT_GE(d->cbWeekdays->width(),
                  d->cbWeekdays->fontMetrics().horizontalAdvance(d->cbWeekdays->DisplayText())
                      + d->cbWeekdays->height());
        // The loop saw the method page with its file layouts. The zip choice brings up another
        // group of controls, so the page is measured a second time.
        d->rbZip->click();
        d->ShowStep(TWizardDialog::stMethod);
        QCoreApplication::processEvents();
        ExpectTidy(d->pcPages->currentWidget(), u"zip"_s);
        d->ShowStep(TWizardDialog::stDestination);
        // Set in code and not clicked, because a click with an empty FTP field would open the
        // settings window. The page that belongs to the choice is therefore switched by hand.
        d->rbFtp->setChecked(true);
        d->pcDestKind->setCurrentIndex(1);
        QCoreApplication::processEvents();
        ExpectTidy(d->pcPages->currentWidget(), u"ftp"_s);
    });
}

} // namespace
} // namespace qv
