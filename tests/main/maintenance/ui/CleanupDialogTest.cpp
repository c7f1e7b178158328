// The cleanup dialog offscreen: what its controls do to the task and how the other controls
// follow the object deleted, the location and the options, the save button, the keys, the
// entries and the look.
#include "maintenance/ui/CleanupDialog.h"

#include "base/InitProg.h"
#include "base/Prompts.h"
#include "controls/NumberEd.h"
#include "controls/NvButtons.h"
#include "controls/StyledCombo.h"

#include "DesktopOpenerDouble.h"
#include "ScriptedPrompts.h"
#include "WhenShown.h"
#include "maintenance/CleanupEntries.h"
#include "maintenance/CleanupRuns.h"
#include "maintenance/CleanupSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

// Answers the dialogs from a script (an empty script cancels) and keeps what was asked.
class TScriptedDialogs : public TRestoreDialogs
{
public:
    // Each entry is a tag plus the dialog's title, written before the answer is looked up, so a
    // cancelled dialog is recorded too. The dialogs that only return Next() leave no entry, except
    // the FTP and filter ones, which record first.
    QStringList Calls;
    // One queue for every dialog that yields a path or a text. Answers are taken from the front,
    // so they must be queued in the order in which the dialogs will open.
    std::deque<QString> Files;
    // Answers for the dialogs that only say yes or no. A queued false cancels just as an empty
    // queue does, but is used up by it.
    std::deque<bool> Confirm;

    // The parameters are written only after a yes, so a cancelled call hands them back untouched.
    // Host and directory are fixed values that a test can look for in the window.
    bool EditFtpSettings(TFtpParams& ftpPar) override
    {
        Calls << u"ftp"_s;
        if (!Next())
            return false;
        ftpPar.Host = u"127.0.0.1"_s;
        ftpPar.Directory = u"/backup"_s;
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
    // A yes leaves the filter itself as it was; what can be checked afterwards is the title.
    bool EditTextFilter(const QString& title, const QString&, TTextFilter&) override
    {
        Calls << u"filter:"_s + title;
        return Next();
    }
    bool EditRestBakSettings(const QString&, TSecSettings&, TSecSettings&, const QString&) override
    {
        return Next();
    }
    bool EditTimeTolerance(QPoint, int&, bool&) override { return Next(); }
    bool EditLogSettings(QPoint, int&, QString&) override { return Next(); }
    bool EditLogMode(QPoint, int&) override { return Next(); }
    bool EditMailSettings(const QString&, TMailData&, TMailMode&) override { return Next(); }
    bool NewPassword(const QString&, QString&, int) override { return Next(); }
    // The text proposed by the caller is recorded before File() overwrites it, so the entry reads
    // "text:", the title, a colon and the old text.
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
    // With nothing queued the caller's value stays as it was, as after a real cancel.
    bool File(QString& value)
    {
        if (Files.empty())
            return false;
        value = Files.front();
        Files.pop_front();
        return true;
    }
};

// The type picker and the security-copy dialog: answers from a script, keeps where the picker
// opened and what it was given.
class TScriptedCleanupDialogs : public TCleanupDialogs
{
public:
    std::deque<QStringList> Types; // what the picker gives; empty: cancelled
    // Grows by one at each opening, cancelled or not, so its size is the number of times the
    // picker opened.
    QList<QPoint> TypePos;
    // Holds the defaults of the latest opening only, unlike the positions, which pile up.
    QStringList TypeDefaults;
    QStringList BakTitles;

    // Position and defaults are kept before the cancel check, so that a test can examine them even
    // when the picker gives nothing.
    bool EditTypeList(QPoint pos, QStringList& types, const QStringList& defaults) override
    {
        TypePos << pos;
        TypeDefaults = defaults;
        if (Types.empty())
            return false;
        types = Types.front();
        Types.pop_front();
        return true;
    }
    // Accepts every time and changes only the first of the two settings. The prefix "$Old_" is the
    // mark that a test later finds in the window's label.
    bool EditCleanupBakSettings(const QString& title, TSecSettings& bakSec, TSecSettings&,
                                const QString&) override
    {
        BakTitles << title;
        bakSec.DirPrefix = u"$Old_"_s;
        bakSec.Selection = {ssDirs};
        return true;
    }
};

class CleanupDialogTest : public ::testing::Test
{
protected:
    // The scripted dialogs go in before the window is shown, so that a click in a test reaches
    // them. The window has to be really shown because isVisible() is false for every child of a
    // hidden window, and the events are processed so that the layout is settled.
    CleanupDialogTest()
    {
        Window.Setup.SetDialogs(&Dialogs);
        Window.Setup.SetCleanupDialogs(&CleanDialogs);
        Window.show();
        QCoreApplication::processEvents();
    }
    // This body runs before the members are destroyed. It marks the task as saved because most
    // tests leave it changed, the state in which closing asks a question.
    ~CleanupDialogTest() override { Window.Setup.SetEditStatus(esSaved); }

    // A reference to the live options, not a copy: read it after a click to see the new value. A
    // test that needs the old value must save it first.
    const TCleanupOptions& O() const { return Window.Setup.Options(); }

    test::TScriptedPromptService Prompts;
    TScriptedDialogs Dialogs;
    TScriptedCleanupDialogs CleanDialogs;
    // Declared last and therefore destroyed first, while the prompt service and both dialog
    // scripts that it works with still exist. Keep it below them.
    TCleanupDialog Window;
};

// The object deleted decides the captions, the start button's two lines and the groups shown.
TEST_F(CleanupDialogTest, ObjectKindDecidesCaptionsAndGroups)
{
    struct TCase
    {
        // A pointer to member, so the table names a control without being bound to a window; the
        // loop applies it to the fixture's window.
        QRadioButton* TCleanupDialog::* Radio;
        int Subject;
        const char* Age;
        const char* Filter;
        const char* Start;
        bool Types, Options, EmptyDirs, BakFiles;
        int OptionsPage; // pcOptions: 0 synchronisation, 1 security copies
        const char* BakCaption; // empty: hidden
    };
    // The root directories come first and last. The second time proves that the groups shown for
    // files and security copies are hidden again, not merely absent at the start.
    const TCase cases[] {
        {&TCleanupDialog::rbDirs, coDirs, "Age of root directories", "Filter for directories",
         "Show and delete\nselected directories", false, false, false, false, -1, ""},
        {&TCleanupDialog::rbFiles, coFiles, "Age of files", "Filter for filenames",
         "Show and delete\nselected files", true, true, true, true, 0,
         "Preserve security copies"},
        {&TCleanupDialog::rbBakFiles, coBakFiles, "Age of files", "Filter for filenames",
         "Show and delete\nselected files", true, true, true, true, 1,
         "Delete security copies"},
        {&TCleanupDialog::rbDirs, coDirs, "Age of root directories", "Filter for directories",
         "Show and delete\nselected directories", false, false, false, false, -1, ""},
    };
    for (const TCase& c : cases) {
        // The trace adds the subject to each failure message, as the same checks run for every
        // row.
        SCOPED_TRACE(c.Subject);
        (Window.*c.Radio)->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(O().Subject, c.Subject);
        EXPECT_EQ(Window.gbTimeSlot->title(), QString::fromLatin1(c.Age));
        EXPECT_EQ(Window.gbFilter->title(), QString::fromLatin1(c.Filter));
        EXPECT_EQ(Window.StartBtn->text(), QString::fromLatin1(c.Start));
        EXPECT_TRUE(Window.gbTimeSlot->isVisible());
        EXPECT_EQ(Window.gbTypes->isVisible(), c.Types);
        EXPECT_EQ(Window.pcOptions->isVisible(), c.Options);
        EXPECT_EQ(Window.cbEmptyDirs->isVisible(), c.EmptyDirs);
        EXPECT_EQ(Window.gbBakFiles->isVisible(), c.BakFiles);
        // A page of -1 belongs to a row whose option pages are hidden, where the current page does
        // not matter.
        if (c.OptionsPage >= 0) {
            EXPECT_EQ(Window.pcOptions->currentIndex(), c.OptionsPage);
        }
        if (c.BakFiles) {
            EXPECT_EQ(Window.gbBakFiles->title(), QString::fromLatin1(c.BakCaption));
        }
        // Both lines of the start caption are inside the button.
        const QFontMetrics fm = Window.StartBtn->fontMetrics();
        // With a font 16 pixels high, for example, the button must be at least 32 high. The width
        // is then checked for each line alone, because the caption is broken at the newline.
        EXPECT_GE(Window.StartBtn->height(), 2 * fm.height());
        for (const QString& line : Window.StartBtn->text().split(u'\n'))
            EXPECT_GE(Window.StartBtn->width(), fm.horizontalAdvance(line)) << line.toStdString();
        EXPECT_TRUE(Window.SaveBtn->isEnabled());
    }
    // The two hints of the security-copy button.
    Window.rbFiles->click();
    EXPECT_EQ(Window.btnBakCopies->toolTip(),
              u"Settings to exclude security copies created at backup and/or synchronization"_s);
    Window.rbBakFiles->click();
    EXPECT_EQ(Window.btnBakCopies->toolTip(),
              u"Settings to select security copies created at backup and/or synchronization"_s);
}

// Security copies aged by the date in their names need no file age: the age group goes and
// "All" is chosen; choosing files again unchecks the box and brings the group back. The count
// stands in the row of the unit chosen.
TEST_F(CleanupDialogTest, SecurityCopyAgeHidesTheFileAge)
{
    // Gives the age mode a value other than 0 first; otherwise the later check for 0 would pass
    // even if nothing had reset it.
    Window.rbOlder->click();
    ASSERT_NE(O().AgeMode, 0);
    Window.rbBakFiles->click();
    ASSERT_TRUE(Window.gbSecOptions->isVisible());
    Window.cxSecOptions->click();
    EXPECT_TRUE(O().SecAge);
    EXPECT_FALSE(Window.gbTimeSlot->isVisible());
    EXPECT_EQ(O().AgeMode, 0);
    EXPECT_TRUE(Window.rbAll->isChecked());

    // Gives the height of a widget's centre in the coordinates of the group box. Both widgets are
    // mapped to the same ancestor, so the results can be compared whatever their direct parents
    // are.
    const auto rowOf = [this](QWidget* w) {
        return w->mapTo(Window.gbSecOptions, w->rect().center()).y();
    };
    // The units are not clicked in a steady direction, so the count field has to jump between
    // rows. The events are processed before measuring, to let the move take effect.
    for (QRadioButton* unit : {Window.rbSecYears, Window.rbSecWeeks, Window.rbSecMonths}) {
        unit->click();
        QCoreApplication::processEvents();
        // Four pixels of difference are allowed since the two widgets may differ in height:
        // centres at 60 and 63 count as one row, 60 and 65 do not.
        EXPECT_LE(std::abs(rowOf(Window.reSecCount) - rowOf(unit)), 4)
            << unit->text().toStdString();
    }
    Window.rbSecYears->click();
    EXPECT_EQ(O().SecUnit, suYears);
    Window.reSecCount->setText(u"18"_s);
    EXPECT_EQ(O().SecCount, 18);

    Window.cxSecOptions->click();
    EXPECT_FALSE(O().SecAge);
    EXPECT_TRUE(Window.gbTimeSlot->isVisible());

    // Hides the age group once more, so that the click on files below has something to undo.
    Window.cxSecOptions->click();
    ASSERT_FALSE(Window.gbTimeSlot->isVisible());
    Window.rbFiles->click();
    EXPECT_FALSE(Window.cxSecOptions->isChecked());
    EXPECT_FALSE(O().SecAge);
    EXPECT_TRUE(Window.gbTimeSlot->isVisible());
}

// "Retain empty directories" takes the root folders with it; unchecking frees the box but
// leaves it checked.
TEST_F(CleanupDialogTest, RetainEmptyDirectoriesRulesTheRootBox)
{
    // click() toggles, so the steps below hold only if the box starts unchecked.
    ASSERT_FALSE(Window.cbEmptyDirs->isChecked());
    EXPECT_TRUE(Window.cbEmptyRoot->isEnabled());
    Window.cbEmptyDirs->click();
    EXPECT_TRUE(O().EmptyDirs);
    EXPECT_TRUE(Window.cbEmptyRoot->isChecked());
    EXPECT_TRUE(O().EmptyRoot);
    EXPECT_FALSE(Window.cbEmptyRoot->isEnabled());
    EXPECT_TRUE(Window.SaveBtn->isEnabled());

    Window.cbEmptyDirs->click();
    EXPECT_FALSE(O().EmptyDirs);
    EXPECT_TRUE(Window.cbEmptyRoot->isEnabled());
    EXPECT_TRUE(Window.cbEmptyRoot->isChecked());
    // This click works only because the box was enabled again: click() on a disabled button does
    // nothing. It turns the value that was left checked into false.
    Window.cbEmptyRoot->click();
    EXPECT_FALSE(O().EmptyRoot);
}

// An FTP location has no trash and no free disk space to reach; a cancelled FTP dialog keeps
// the local kind.
TEST_F(CleanupDialogTest, FtpHidesTrashAndFreeSpace)
{
    // The free-space controls are checked as visible with this choice, so it is made first.
    // Without these three preconditions, finding them hidden on FTP would prove nothing.
    Window.rbNoSync->click();
    ASSERT_TRUE(Window.RecycleCB->isVisible());
    ASSERT_TRUE(Window.cbDelVol->isVisible());
    ASSERT_TRUE(Window.edVolSize->isVisible());

    // Nothing is queued in Confirm, so the dialog is cancelled. The click has already checked the
    // FTP button by itself, and the window must put the check back on the local one.
    Window.rbFtp->click();
    EXPECT_EQ(Dialogs.Calls, QStringList {u"ftp"_s});
    EXPECT_TRUE(Window.rbDir->isChecked()) << "a cancelled FTP dialog keeps the local kind";
    EXPECT_FALSE(O().CuFtp);
    EXPECT_EQ(Window.pcBuDir->currentIndex(), 0);
    EXPECT_TRUE(Window.RecycleCB->isVisible());

    // One yes for the next opening; the host looked for below is the one the scripted dialog fills
    // in.
    Dialogs.Confirm = {true};
    Window.rbFtp->click();
    EXPECT_TRUE(O().CuFtp);
    EXPECT_TRUE(Window.rbFtp->isChecked());
    EXPECT_EQ(Window.pcBuDir->currentIndex(), 1);
    EXPECT_TRUE(Window.edtFtp->text().contains(u"127.0.0.1"_s))
        << Window.edtFtp->text().toStdString();
    EXPECT_FALSE(Window.RecycleCB->isVisible());
    EXPECT_FALSE(Window.cbDelVol->isVisible());
    EXPECT_FALSE(Window.edVolSize->isVisible());
    EXPECT_FALSE(Window.gbBakFiles->isVisible()) << "files on FTP keep no security copies apart";
    EXPECT_EQ(Window.btnCleanDir->toolTip(), u"Select FTP server directory to be cleaned up"_s);
    // Only security copies: the group says which are deleted, on FTP too.
    Window.rbBakFiles->click();
    EXPECT_TRUE(Window.rbBakFiles->isVisible());
    EXPECT_TRUE(Window.gbBakFiles->isVisible());
    EXPECT_FALSE(Window.RecycleCB->isVisible());

    Window.rbDir->click();
    EXPECT_FALSE(O().CuFtp);
    EXPECT_EQ(Window.pcBuDir->currentIndex(), 0);
    EXPECT_TRUE(Window.RecycleCB->isVisible());
    // The object is still security copies at this point. Files and no synchronisation are chosen
    // again to return to the conditions of the start, where the free-space controls were visible.
    Window.rbFiles->click();
    Window.rbNoSync->click();
    EXPECT_TRUE(Window.cbDelVol->isVisible());
    EXPECT_TRUE(Window.edVolSize->isVisible());
    EXPECT_EQ(Window.btnCleanDir->toolTip(), u"Select directory to be cleaned up"_s);
}

// Every field and box reaches the task, and the task is changed.
TEST_F(CleanupDialogTest, ControlsReachTheTask)
{
    struct TStep
    {
        const char* What;
        std::function<void()> Do;
        // Gets the options as an argument, so the condition is judged on their state after the
        // action.
        std::function<bool(const TCleanupOptions&)> Holds;
    };
    TCleanupDialog& w = Window;
    // The two boxes are toggled from whatever state they start in, so the steps check for a
    // difference from these values and not for a fixed one.
    const bool unpack = O().Unpack;
    const bool crypt = O().HasCrypt;
    // The order matters, as steps build on the ones before. Unit index 3 gives age mode 4 only
    // while "older" is chosen, the date is set after "before", the comparison directory after
    // "select", and the volume size after "no synchronisation". Modes 1 to 4 are the units, 5 is
    // before, 6 is since and 0 is all.
    const TStep steps[] {
        {"cbDir", [&] { w.cbDir->setEditText(u"/media/usb/Backup"_s); },
         [](const TCleanupOptions& o) { return o.Dir == u"/media/usb/Backup"; }},
        {"UnPackCB", [&] { w.UnPackCB->click(); },
         [&](const TCleanupOptions& o) { return o.Unpack != unpack; }},
        {"cbHasCrypt", [&] { w.cbHasCrypt->click(); },
         [&](const TCleanupOptions& o) { return o.HasCrypt != crypt; }},
        {"rbOlder", [&] { w.rbOlder->click(); },
         [](const TCleanupOptions& o) { return o.AgeMode >= 1 && o.AgeMode <= 4; }},
        {"cbTimeUnits", [&] { w.cbTimeUnits->setCurrentIndex(3); },
         [](const TCleanupOptions& o) { return o.AgeMode == 4; }},
        {"reCount", [&] { w.reCount->setText(u"17"_s); },
         [](const TCleanupOptions& o) { return o.TimeCount == 17; }},
        {"rbBefore", [&] { w.rbBefore->click(); },
         [](const TCleanupOptions& o) { return o.AgeMode == 5; }},
        {"dpDate", [&] { w.dpDate->setDate(QDate(2023, 5, 17)); },
         [](const TCleanupOptions& o) {
             // The task keeps the date in another form, so it is converted back, and only the day
             // is compared, not the time of day.
             return QDateTimeFromDateTime(o.Date).date() == QDate(2023, 5, 17);
         }},
        {"rbSince", [&] { w.rbSince->click(); },
         [](const TCleanupOptions& o) { return o.AgeMode == 6; }},
        {"rbAll", [&] { w.rbAll->click(); },
         [](const TCleanupOptions& o) { return o.AgeMode == 0; }},
        {"rbSyncSelect", [&] { w.rbSyncSelect->click(); },
         [](const TCleanupOptions& o) { return o.Sync == csSelect; }},
        {"cbSyncDir", [&] { w.cbSyncDir->setEditText(u"/home/anna/Documents"_s); },
         [](const TCleanupOptions& o) { return o.SyncDir == u"/home/anna/Documents"; }},
        {"rbSyncOrigin", [&] { w.rbSyncOrigin->click(); },
         [](const TCleanupOptions& o) { return o.Sync == csOrigin; }},
        {"rbNoSync", [&] { w.rbNoSync->click(); },
         [](const TCleanupOptions& o) { return o.Sync == csNoSync; }},
        {"cbDelVol", [&] { w.cbDelVol->click(); },
         [](const TCleanupOptions& o) { return o.DelVol; }},
        {"edVolSize", [&] { w.edVolSize->setText(u"3 GB"_s); },
         [](const TCleanupOptions& o) { return o.VolSize == u"3 GB"; }},
        {"RecycleCB", [&] { w.RecycleCB->click(); },
         [](const TCleanupOptions& o) { return o.Recycle; }},
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.What);
        // Every step starts from a saved task with the save button off. A button that is on
        // afterwards was therefore switched on by this step and not by an earlier one.
        Window.Setup.SetEditStatus(esSaved);
        ASSERT_FALSE(Window.SaveBtn->isEnabled());
        s.Do();
        QCoreApplication::processEvents();
        EXPECT_TRUE(s.Holds(O()));
        EXPECT_EQ(Window.Setup.EditStatus, esChanged);
        EXPECT_TRUE(Window.SaveBtn->isEnabled());
    }
    // The pages follow their radio buttons.
    struct TPage
    {
        QRadioButton* Radio;
        QStackedWidget* Pages;
        int Index;
        // False only for "all", which hides the date pages; the index of -1 is then not compared.
        bool Shown;
    };
    for (const TPage& p : {TPage {w.rbOlder, w.pcDate, 0, true}, TPage {w.rbSince, w.pcDate, 1, true},
                           TPage {w.rbAll, w.pcDate, -1, false},
                           TPage {w.rbSyncOrigin, w.pcDest, 0, true},
                           TPage {w.rbSyncSelect, w.pcDest, 1, true},
                           TPage {w.rbNoSync, w.pcDest, 2, true}}) {
        SCOPED_TRACE(p.Radio->objectName().toStdString());
        p.Radio->click();
        EXPECT_EQ(p.Pages->isVisible(), p.Shown);
        if (p.Shown) {
            EXPECT_EQ(p.Pages->currentIndex(), p.Index);
        }
    }
    Window.rbOlder->click();
    // The mode is the index plus one: index 2 gives 3, as index 3 gave 4 above. This holds only
    // with "older" chosen, hence the click before it.
    Window.cbTimeUnits->setCurrentIndex(2);
    EXPECT_EQ(O().AgeMode, 3);
    EXPECT_TRUE(Window.reCount->toolTip().startsWith(u"Enter number of "_s))
        << Window.reCount->toolTip().toStdString();
}

// "Only these" or "All except" with no types asks for them at the picker's place; a cancel
// goes back to all types, a list given is shown; with types already there nothing opens.
TEST_F(CleanupDialogTest, TypeChoiceOpensThePickerOnlyForAnEmptyList)
{
    // The test relies on starting with all types and an empty list; otherwise the first click
    // would open no picker.
    ASSERT_TRUE(Window.rbAllTypes->isChecked());
    EXPECT_FALSE(Window.TypenEdit->isEnabled());
    EXPECT_FALSE(Window.TypenBtn->isEnabled());

    // The picker's default button restores the program's types that are not compressed.
    const QString noCompress = ProgramSettings.CopySettings.NoCompress;
    // This setting belongs to the whole program. It is changed for the one click and put back
    // before the next ASSERT, which could leave the test early and pass the changed value on to
    // others.
    ProgramSettings.CopySettings.NoCompress = u"zip,jpg"_s;
    Window.cbIncludeTypes->click();
    ProgramSettings.CopySettings.NoCompress = noCompress;
    ASSERT_EQ(CleanDialogs.TypePos.size(), 1);
    // The picker opens 100 pixels to the right of the type button's top right corner and 100 above
    // it: a corner at 400, 300 gives 500, 200.
    EXPECT_EQ(CleanDialogs.TypePos[0],
              Window.Corner(cpTypesBtnTopRight) + QPoint(100, -100));
    EXPECT_EQ(CleanDialogs.TypeDefaults, (QStringList {u"zip"_s, u"jpg"_s}));
    EXPECT_TRUE(Window.rbAllTypes->isChecked()) << "a cancelled picker leaves all types";
    EXPECT_EQ(O().Types, ctAll);
    EXPECT_FALSE(Window.TypenEdit->isEnabled());

    // A single answer with two types. The window joins them with a comma, in the order given, for
    // both the field and the task.
    CleanDialogs.Types = {{u"tmp"_s, u"bak"_s}};
    Window.cbExcludeTypes->click();
    // The count includes the cancelled opening, so 2 means that this click opened the picker once.
    EXPECT_EQ(CleanDialogs.TypePos.size(), 2);
    EXPECT_TRUE(Window.cbExcludeTypes->isChecked());
    EXPECT_EQ(O().Types, ctExclude);
    EXPECT_EQ(Window.TypenEdit->text(), u"tmp,bak"_s);
    EXPECT_EQ(O().TypeList, u"tmp,bak"_s);
    EXPECT_TRUE(Window.TypenEdit->isEnabled());
    EXPECT_TRUE(Window.TypenBtn->isEnabled());

    Window.cbIncludeTypes->click();
    EXPECT_EQ(CleanDialogs.TypePos.size(), 2) << "a list there opens no picker";
    EXPECT_EQ(O().Types, ctInclude);

    // Typed types reach the task; the button edits them.
    Window.TypenEdit->setText(u"log"_s);
    EXPECT_EQ(O().TypeList, u"log"_s);
    // Unlike the radio buttons, the button opens the picker with a list already there, and the
    // answer replaces the typed "log" as a whole.
    CleanDialogs.Types = {{u"log"_s, u"old"_s}};
    Window.TypenBtn->click();
    EXPECT_EQ(Window.TypenEdit->text(), u"log,old"_s);

    Window.rbAllTypes->click();
    EXPECT_EQ(O().Types, ctAll);
    EXPECT_FALSE(Window.TypenEdit->isEnabled());
}

// The filter and security-copy dialogs are titled by the object; what they give is shown.
TEST_F(CleanupDialogTest, FilterAndSecurityCopyDialogsFollowTheObject)
{
    // Confirm is empty, so both filter dialogs are cancelled; their titles are recorded all the
    // same. The first click tests the window's starting object, which is files.
    Window.FilterBtn->click();
    Window.rbDirs->click();
    Window.FilterBtn->click();
    EXPECT_EQ(Dialogs.Calls,
              (QStringList {u"filter:Filter for filenames"_s, u"filter:Filter for directories"_s}));

    Window.rbBakFiles->click();
    // Choosing the object has changed the task. The status is set back so that the save button at
    // the end can only have been enabled by the accepted dialog.
    Window.Setup.SetEditStatus(esSaved);
    Window.btnBakCopies->click();
    EXPECT_EQ(CleanDialogs.BakTitles, QStringList {u"Delete security copies"_s});
    EXPECT_TRUE(Window.laBakSec->text().contains(u"$Old_"_s)) << Window.laBakSec->text().toStdString();
    EXPECT_TRUE(Window.SaveBtn->isEnabled());
}

// Opening the window always disables the save button; saving disables it; the drive
// identifier leaves it as it was.
TEST_F(CleanupDialogTest, SaveButtonFollowsTheEditStatus)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Window.hide();
    // Set while the window is hidden, so that it is the showing that has to switch the button off
    // in spite of a changed status.
    Window.Setup.SetEditStatus(esChanged);
    Window.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(Window.SaveBtn->isEnabled()) << "enabled when the window opened";

    Window.rbSyncOrigin->click();
    // Comes after the click on the synchronisation choice, which changes the task itself and would
    // hide whether the drive identifier does.
    Window.Setup.SetEditStatus(esSaved);
    Dialogs.Files = {u"Drive-"_s};
    Window.bbtDriveId->click();
    // The question mark is added to the text entered: "Drive-" becomes "Drive-?".
    EXPECT_EQ(O().DriveIdent, u"Drive-?"_s);
    EXPECT_EQ(Window.bbtDriveId->toolTip(), u"Drive identifier = Drive-?"_s);
    EXPECT_FALSE(Window.SaveBtn->isEnabled()) << "the drive identifier changed the task";

    // A real change to the task, needed to enable the save button: click() on a disabled button
    // would do nothing and no file would be written.
    Window.RecycleCB->click();
    ASSERT_TRUE(Window.SaveBtn->isEnabled());
    const QString task = dir.filePath(u"Weekly.cuj"_s);
    Dialogs.Files = {task};
    Window.SaveBtn->click();
    // Only the last entry is compared, because the question for the drive identifier left one as
    // well.
    EXPECT_EQ(Dialogs.Calls.last(), u"save:Save cleanup task"_s);
    EXPECT_TRUE(QFileInfo::exists(task));
    EXPECT_EQ(Window.Setup.EditStatus, esSaved);
    EXPECT_FALSE(Window.SaveBtn->isEnabled());
    EXPECT_TRUE(Window.windowTitle().contains(u"Weekly"_s)) << Window.windowTitle().toStdString();

    // Closing asks for a changed task; Cancel keeps the window.
    Window.RecycleCB->click();
    // The save above cleared the changed state, so the box is clicked again to make the window
    // ask. The question must name the file the task was saved to.
    Prompts.Answers = {mrCancel};
    Window.btnBack->click();
    EXPECT_TRUE(Window.isVisible());
    ASSERT_EQ(Prompts.Asked.size(), 1);
    EXPECT_TRUE(Prompts.Asked[0].contains(u"Weekly.cuj"_s)) << Prompts.Asked[0].toStdString();
    // No gives up the change and closes the window, and the result is still Accepted, not
    // Rejected.
    Prompts.Answers = {mrNo};
    Window.btnBack->click();
    EXPECT_FALSE(Window.isVisible());
    EXPECT_EQ(Window.result(), QDialog::Accepted);
}

// F1 in a field opens the help page of the dialog, and F11 shows the hint of the control that has
// the focus.
TEST_F(CleanupDialogTest, HelpAndHintKeys)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"qve-help"_s));
    // An empty file is enough, as only the address handed to the opener is checked and no browser
    // is started.
    QFile page(dir.filePath(u"qve-help/qv-clean.html"_s));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    const QString saved = PrgPath;
    // The path is global and is pointed at the temporary directory, with a slash at its end. The
    // old value is put back below.
    PrgPath = dir.path() + u'/';
    test::TRecordingOpener opener;
    SetDesktopOpener(&opener);
    Window.cbDir->setFocus();
    QTest::keyClick(Window.cbDir, Qt::Key_F1);
    // The opener is a local object, so it is taken out again before the first check that could
    // leave the test; otherwise a global pointer to a dead object would remain.
    SetDesktopOpener(nullptr);
    PrgPath = saved;
    ASSERT_EQ(opener.Urls.size(), 1);
    EXPECT_EQ(opener.Urls[0].fileName(), u"qv-clean.html"_s);

    // F11 is the window's shortcut: the window must be the active one.
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    Window.FilterBtn->setFocus();
    QTest::keyClick(Window.FilterBtn, Qt::Key_F11);
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    // Only the end of the message is compared. The hint is the one for filenames because the
    // object is still files.
    EXPECT_TRUE(Prompts.Messages[0].Msg.endsWith(u"Edit filename filter"_s))
        << Prompts.Messages[0].Msg.toStdString();
}

// A run's wait loops deliver the window's clicks: while the run works they change nothing of
// the task it reads, and the window does not close under it.
TEST_F(CleanupDialogTest, ClicksDuringARunChangeNothing)
{
    struct TClickingRuns : public TCleanupRuns
    {
        TCleanupDialog* W = nullptr;
        bool Unchanged = false;
        bool VisibleDuring = false;
        bool StartDisabled = false;
        // Stands in for the real run and is called from inside the click on the start button. It
        // plays the user who clicks during the run, notes what happened and reports success
        // without deleting anything.
        TBuResult RunLocalCleanup(TCleanupEngine&, TRestoreHost&, bool, bool, int,
                                  QString& missing) override
        {
            missing.clear();
            // A copy on purpose: a reference would change along with the task and the comparison
            // below would hold in every case.
            const TCleanupOptions before = W->Setup.Options();
            // Both ways out are tried, the window's own button and close(), as they need not take
            // the same path.
            W->btnBack->click();
            W->close();
            VisibleDuring = W->isVisible();
            StartDisabled = !W->StartBtn->isEnabled();
            // These two clicks would change exactly the two fields compared next if they got
            // through: the trash option, and the object, which starts as files.
            W->RecycleCB->click();
            W->rbDirs->click();
            Unchanged = W->Setup.Options().Recycle == before.Recycle
                && W->Setup.Options().Subject == before.Subject;
            return brOK;
        }
    } runs;
    runs.W = &Window;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Window.Setup.SetRuns(&runs);
    Window.cbDir->setEditText(dir.path());
    Window.rbNoSync->click();
    // With the task saved, no question about changes can hold the window open, so its staying
    // visible during the run is due to the run alone.
    Window.Setup.SetEditStatus(esSaved);
    // Returns only when the run is over, so the results can be read right after it.
    Window.StartBtn->click();
    // The window is a member of the fixture and outlives this local object, so it must let go of
    // it before the test ends.
    Window.Setup.SetRuns(nullptr);
    EXPECT_TRUE(runs.Unchanged) << "the task changed while it ran";
    EXPECT_TRUE(runs.VisibleDuring) << "the window closed while the run worked";
    EXPECT_TRUE(runs.StartDisabled);
    EXPECT_TRUE(Window.isVisible());
    EXPECT_TRUE(Window.StartBtn->isEnabled());
    // Lets the last click close the window without a question, which shows that the lock ended
    // with the run.
    Window.Setup.SetEditStatus(esSaved);
    Window.btnBack->click();
    EXPECT_FALSE(Window.isVisible());
}

// The entries make the dialog on first use and show it modally: a saved task with its name in
// the caption, a new task for a backup task with the save button off; the position resets.
TEST(CleanupDialogEntriesTest, EntriesShowTheTaskInTheDialog)
{
    test::TScriptedPromptService prompts;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString task = dir.filePath(u"nightly.cuj"_s);
    TCleanupOptions o;
    // This directory is not created here; the dialog only has to show its path.
    o.Dir = dir.filePath(u"backup"_s);
    o.Subject = coDirs;
    o.AgeMode = 5;
    o.Date = DateTimeFromQDateTime(QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    QString error;
    ASSERT_TRUE(WriteCleanupTaskFile(task, o, error)) << error.toStdString();

    // Comes before the entries are used, since they can show a dialog only once the window is
    // installed. It is undone at the end, after the entries are gone.
    InstallCleanupWindow();
    TRestoreHost host;
    TCleanupRuns runs;
    {
        // The inner block ends the life of the entries before the test does, so that the check
        // after it can see whether their dialog went with them.
        TCleanupEntries entries(host, runs);
        // Keeps the settings inside the temporary directory, away from those of the user running
        // the tests.
        entries.SettingsFile = dir.filePath(u"Qarvon.ini"_s);
        bool shown = false;
        // Must be set up before the entry is called, because that call blocks until the dialog
        // closes. The checks therefore run inside the callback, which has to close the dialog at
        // its end or the test would hang there.
        test::WhenShown<TCleanupDialog>(
            [&](TCleanupDialog* w) {
                shown = true;
                EXPECT_TRUE(w->windowTitle().contains(u"nightly"_s))
                    << w->windowTitle().toStdString();
                EXPECT_EQ(w->cbDir->currentText(), o.Dir);
                EXPECT_TRUE(w->rbDirs->isChecked());
                EXPECT_FALSE(w->gbTypes->isVisible());
                // Age mode 5 from the file appears as the "before" button, with the date written
                // above.
                EXPECT_TRUE(w->rbBefore->isChecked());
                EXPECT_EQ(w->dpDate->date(), QDate(2024, 3, 1));
                EXPECT_FALSE(w->SaveBtn->isEnabled());
                // Moves the window away from 50, 50, so that the reset at the end has something to
                // do.
                w->move(300, 200);
                w->btnBack->click();
            },
            [] { ADD_FAILURE() << "the dialog was not shown"; });
        EXPECT_EQ(entries.EditCleanupTask(task), task);
        EXPECT_TRUE(shown);

        // Cleared because the first dialog set it to true, which would hide a second one that
        // never opened.
        shown = false;
        test::WhenShown<TCleanupDialog>(
            [&](TCleanupDialog* w) {
                shown = true;
                EXPECT_FALSE(w->SaveBtn->isEnabled()) << "a new task opened with save on";
                w->btnBack->click();
            },
            [] { ADD_FAILURE() << "the dialog was not shown"; });
        (void)entries.NewCleanupTask(dir.filePath(u"missing.buj"_s));
        EXPECT_TRUE(shown);

        // The dialog is closed but still exists after both uses, so it is found among the
        // top-level widgets. Its setup must be the very object the entries hold, not a second one.
        TCleanupDialog* w = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TCleanupDialog*>(top))
                w = d;
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(&w->Setup, entries.Setup());
        entries.ResetCleanupDialogPosition();
        EXPECT_EQ(w->pos(), QPoint(50, 50));
    }
    // With the entries gone no cleanup dialog may be left, hidden or not.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TCleanupDialog*>(top), nullptr);
    UninstallCleanupWindow();
}

// In every presentation the texts fit and the groups lie beside or below each other.
TEST(CleanupDialogShotTest, TextsFitAndNothingOverlaps)
{
    test::TScriptedPromptService prompts;
    auto window = TCleanupDialog::ForScreenshot();
    window->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    // Equal minimum and maximum mean that the user cannot resize the window, so texts that do not
    // fit could not be uncovered by enlarging it.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    // The window's own controls, not the parts Qt builds them of.
    const auto own = [](const QWidget* w) {
        // Qt gives the inner parts of its composite widgets no name or one that begins with "qt_".
        // These may overlap by design and are left out.
        return !w->objectName().isEmpty() && !w->objectName().startsWith(u"qt_"_s);
    };
    // Runs all the checks on the window as it stands; the name of the state appears in each
    // failure message. Call it after every change of presentation.
    const auto check = [&window, &own](const char* state) {
        SCOPED_TRACE(state);
        QCoreApplication::processEvents();
        for (TNvButton* b : window->findChildren<TNvButton*>()) {
            if (b->text().isEmpty() || !b->isVisible())
                continue;
            // Captions may have several lines, so each is measured alone; the width of the whole
            // text would say nothing.
            for (const QString& line : b->text().split(u'\n'))
                EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(line))
                    << line.toStdString();
        }
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
            // The other buttons are measured by their size hint, which also counts the box or
            // circle beside the text. The kind checked above is skipped here.
            if (b->text().isEmpty() || !b->isVisible() || qobject_cast<TNvButton*>(b))
                continue;
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        }
        // Widgets of one layout level never cover each other.
        const QList<QWidget*> all = window->findChildren<QWidget*>();
        // Comparing the pointers takes each pair once and never a widget with itself. Only widgets
        // with the same parent are compared, since their geometries share one coordinate system.
        // Edges may touch: one covering x 0 to 9 and a neighbour starting at 10 do not intersect.
        for (QWidget* a : all)
            for (QWidget* b : all)
                if (a < b && a->parentWidget() == b->parentWidget() && own(a) && own(b)
                    && a->isVisible() && b->isVisible() && !a->isWindow() && !b->isWindow()
                    && a->geometry().intersects(b->geometry())) {
                    ADD_FAILURE() << a->objectName().toStdString() << " / "
                                  << b->objectName().toStdString() << " in "
                                  << a->parentWidget()->objectName().toStdString();
                }
    };
    // The states are set through the setup object and not by clicks, so no dialog has to be
    // answered on the way.
    TCleanupSetup& s = window->Setup;
    check("files");
    s.ObjectClick(coDirs);
    check("root directories");
    s.ObjectClick(coBakFiles);
    // Needs security copies as the object, chosen just before; it brings the layout in which the
    // age group is hidden.
    s.SecAgeClick(true);
    check("security copies");
    s.ObjectClick(coFiles);
    // Written straight into the options, which skips the FTP dialog but also the update of the
    // controls; Refresh() must follow to bring the window in line.
    s.Options().CuFtp = true;
    s.Options().Sync = csSelect;
    s.Refresh();
    check("ftp");
    s.SetEditStatus(esSaved);
}

} // namespace
