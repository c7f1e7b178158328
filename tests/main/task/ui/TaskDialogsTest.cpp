/*
 * Drives the settings windows of a backup task through their controls and checks what they write
 * back. Prepare() loads a settings record into the controls, the test changes them, and
 * TakeValues() writes them to the record; Execute() also puts the window up and comes back as
 * cancelled on the offscreen platform. The fixture swaps the prefixes and suffixes in the global
 * ProgramSettings for known ones, and many expected strings depend on them. Some tests show real
 * windows to check the editing of command histories kept in an ini file, the tool tips and the
 * panel heights.
 */
#include "task/ui/ExtProgDlg.h"
#include "task/ui/LogDlg.h"
#include "task/ui/RestBakDlg.h"
#include "task/ui/SuffixDlg.h"
#include "task/ui/TimeCompareDlg.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "controls/CheckBoxes.h"
#include "controls/EditHistListDlg.h"
#include "controls/RadioGroup.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtilsUi.h"

#include "TestUtils.h"
#include "lib/controls/DialogTestUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using qv::test::Str;

namespace qv {
namespace {

// Gives the dialogs fixed program defaults: "~" and "bak" turn up in the backup windows, "_" and
// "sync" in the synchronisation ones. The settings are global, so the old value is put back after
// the test; otherwise later tests in the same process would see these.
class SuffixDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FOld = ProgramSettings.SecCopySettings;
        ProgramSettings.SecCopySettings = {u"~"_s, u"_"_s, u"bak"_s, u"sync"_s};
    }
    void TearDown() override { ProgramSettings.SecCopySettings = FOld; }
    // Starts from InitBakSecSettings() so that the fields a test does not name also have their
    // initial values. Callers that want a history pass a maxHist above 1 together with a suffix
    // that holds the counter mark "#".
    static TSecSettings Bak(TSecDirMode mode, const QString& suffix, int maxHist = 1)
    {
        TSecSettings s;
        InitBakSecSettings(s);
        s.DirMode = mode;
        s.FileSuffix = suffix;
        s.MaxHist = maxHist;
        return s;
    }
    TQvSecCopySettings FOld;
};

TEST_F(SuffixDialogTest, CorrectionsOnOpenStayAlsoOnCancel)
{
    struct Case
    {
        TBakOptions options;
        bool sepDrives;
        TSecDirMode stored;
        TSecDirMode corrected;
        const char* checked;
    };
    // The first three rows hold a location that the options rule out and show its replacement:
    // with boFTP, sdRootDir turns into sdSubDir, and sdRootDrive without separate drives turns
    // into sdRootDir. The other rows must come back unchanged.
    const Case cases[] = {
        {boFTP, true, sdRootDir, sdSubDir, "rbDir"},
        {boFTP, true, sdRootDate, sdSubDir, "rbDir"},
        {boDefault, false, sdRootDrive, sdRootDir, "rbRoot"},
        {boDefault, true, sdRootDrive, sdRootDrive, "rbRoot"},
        {boDefault, true, sdSepDir, sdSepDir, "rbSepDir"},
        {boZip, true, sdNone, sdNone, "rbOrg"},
    };
    for (const Case& c : cases) {
        TSecSettings s = Bak(c.stored, u"bak"_s);
        TSuffixDialog dialog;
        // Without a display the window answers Cancel at once.
        EXPECT_FALSE(dialog.Execute(c.options, c.sepDrives, s));
        // The record is changed although Execute() returned false, so a caller must not take a
        // cancelled dialog to mean an untouched DirMode.
        EXPECT_EQ(s.DirMode, c.corrected) << c.stored;
        EXPECT_TRUE(dialog.findChild<QRadioButton*>(QLatin1String(c.checked))->isChecked())
            << c.checked;
        // isVisibleTo() tells whether the control would show if the dialog did. isVisible() would
        // be false for all controls here, because the dialog itself is not on the screen.
        EXPECT_EQ(dialog.gbAge->isVisibleTo(&dialog), c.options != boFTP);
        EXPECT_EQ(dialog.rbRoot->isVisibleTo(&dialog), c.options == boDefault);
        EXPECT_EQ(dialog.btnBuDate->isVisibleTo(&dialog), c.options != boZip);
    }
}

TEST_F(SuffixDialogTest, HistoryAndLocationsConvertOnOk)
{
    {
        // The stored form carries the counter, the field does not: "bak-#" is shown as "bak", and
        // TakeValues() appends "-#" again because the history count is still 3.
        TSecSettings s = Bak(sdNone, u"bak-#"_s, 3);
        TSuffixDialog dialog;
        dialog.Prepare(boDefault, true, s);
        EXPECT_EQ(dialog.edtSuffix->text(), u"bak"_s) << "the counter is not shown";
        EXPECT_FALSE(dialog.btnBuDate->isEnabled());
        // Leading dots are dropped on the way back, so "..old" with a history of 3 is stored as
        // "old-#".
        dialog.edtSuffix->setText(u"..old"_s);
        dialog.TakeValues(s);
        EXPECT_EQ(s.FileSuffix, u"old-#"_s);
        EXPECT_EQ(s.MaxHist, 3);
    }
    {
        TSecSettings s = Bak(sdNone, u"bak"_s);
        TSuffixDialog dialog;
        dialog.Prepare(boDefault, true, s);
        dialog.edtSuffix->clear();
        // Raising the count to 3 asks for a history, which needs a suffix to carry the counter.
        // The field is empty, so "bak" from the fixture's settings is taken and becomes "bak-#".
        dialog.udMaxCounter->setValue(3);
        dialog.TakeValues(s);
        // An empty suffix with a history gets the program's suffix on the way.
        EXPECT_EQ(s.FileSuffix, u"bak-#"_s);
    }
    {
        TSecSettings s = Bak(sdNone, u"bak-%bdate%"_s);
        TSuffixDialog dialog;
        dialog.Prepare(boDefault, true, s);
        EXPECT_FALSE(dialog.udMaxCounter->isEnabled()) << "no history with date placeholders";
        dialog.rbRoot->click();
        EXPECT_TRUE(dialog.cbUseBuDate->isVisibleTo(&dialog));
        // A folder by date implies separate drives, so the box for them is ticked and locked.
        // Together the two choices give sdRootDate, and the file suffix, "bak-%bdate%" before,
        // ends up empty.
        dialog.cbUseBuDate->setChecked(true);
        EXPECT_TRUE(dialog.cbSepDrives->isChecked());
        EXPECT_FALSE(dialog.cbSepDrives->isEnabled());
        EXPECT_EQ(dialog.gbAge->title(), u"Maximum age of backup"_s);
        dialog.edPrefix->setText(u"$"_s);
        dialog.TakeValues(s);
        EXPECT_EQ(s.DirMode, sdRootDate);
        EXPECT_EQ(s.FileSuffix, QString());
        EXPECT_EQ(s.DirPrefix, u"$"_s);
    }
    {
        // sdRootDrive has no radio button of its own: it is the root choice plus the ticked box
        // for separate drives. Switching to rbOrg must give plain sdNone even though the record
        // started with the drive variant.
        TSecSettings s = Bak(sdRootDrive, u"bak"_s);
        s.DirPrefix.clear();
        TSuffixDialog dialog;
        dialog.Prepare(boDefault, true, s);
        EXPECT_TRUE(dialog.cbSepDrives->isChecked());
        dialog.rbOrg->click();
        dialog.TakeValues(s);
        EXPECT_EQ(s.DirMode, sdNone);
        EXPECT_EQ(s.DirPrefix, u"~"_s) << "an empty prefix becomes the program's";
    }
}

TEST_F(SuffixDialogTest, AnUnusableSuffixKeepsTheWindowOpen)
{
    TSecSettings s = Bak(sdNone, u"bak"_s);
    TSuffixDialog dialog;
    dialog.Prepare(boDefault, true, s);
    // With copies kept beside the originals an empty suffix is refused, and so are a slash and a
    // colon inside it.
    for (const QString& bad : {QString(), u"a/b"_s, u"a:b"_s}) {
        dialog.edtSuffix->setText(bad);
        EXPECT_FALSE(dialog.Validate()) << Str(bad);
    }
    dialog.edtSuffix->clear();
    dialog.rbDir->click();
    // Cleared once more after the click, so that Validate() sees an empty field whatever choosing
    // rbDir has put into it.
    dialog.edtSuffix->clear();
    EXPECT_TRUE(dialog.Validate()) << "an empty suffix is allowed when copies are moved";
}

TEST_F(SuffixDialogTest, SynchronisationDialog)
{
    {
        TSecSettings s;
        InitSyncSecSettings(s);
        // sdSepDir is not offered for synchronisation here, so opening the window turns it into
        // sdSubDir, and the record keeps that after the cancel as in the backup dialog.
        s.DirMode = sdSepDir;
        TSyncSuffixDialog dialog;
        EXPECT_FALSE(dialog.Execute(true, true, s));
        EXPECT_EQ(s.DirMode, sdSubDir);
        EXPECT_TRUE(dialog.rbDir->isChecked());
        EXPECT_FALSE(dialog.btnFileDate->isEnabled());
    }
    {
        TSecSettings s;
        InitSyncSecSettings(s);
        s.DirMode = sdRootDrive;
        TSyncSuffixDialog dialog;
        dialog.Prepare(false, true, s);
        EXPECT_TRUE(dialog.cbSepDrives->isChecked());
        dialog.rbRoot->click();
        EXPECT_FALSE(dialog.cbSepDrives->isChecked()) << "a location click clears it";
        dialog.rbOrg->click();
        // Only the leading dot goes: ".+gone" is stored as "+gone". The emptied prefix is replaced
        // by "_", the synchronisation prefix set by the fixture.
        dialog.edtSuffix->setText(u".+gone"_s);
        dialog.edPrefix1->setText(QString());
        dialog.TakeValues(s);
        EXPECT_EQ(s.DirMode, sdNone);
        EXPECT_EQ(s.FileSuffix, u"+gone"_s);
        EXPECT_EQ(s.DirPrefix, u"_"_s);
    }
}

TEST_F(SuffixDialogTest, RestoreDialogAndImport)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"t.buj"_s);
    {
        // The task file is closed before the dialog reads it. It holds a backup prefix and suffix
        // but nothing for synchronisation, so "_sync" further down cannot come from the file.
        auto ini = TUnicodeIniFile::CreateForWrite(file, true);
        ini->WriteString(u"Global"_s, u"BakPrefix"_s, u"~"_s);
        ini->WriteString(u"Global"_s, u"BakSuffix"_s, u"bak-#3/4/2"_s);
        ini->Close();
    }
    TSecSettings bak, sync;
    bak.Selection.Include(ssFiles);
    TRestBakDialog dialog;
    dialog.Prepare(taVerify, u"Verify"_s, bak, sync, file);
    EXPECT_FALSE(dialog.rgBakDir->isVisibleTo(&dialog));
    dialog.ImportFrom(file);
    EXPECT_EQ(dialog.edtBakPrefix->text(), u"~bak"_s);
    // Of the stored "bak-#3/4/2" only the part before the first slash belongs in the suffix field.
    EXPECT_EQ(dialog.edtBakSuffix->text(), u"bak-#3"_s);
    EXPECT_EQ(dialog.edtSyncPrefix->text(), u"_sync"_s);
    dialog.TakeValues(bak, sync);
    EXPECT_TRUE(bak.Selection.Contains(ssFiles)) << "hidden groups still give their values";
    EXPECT_FALSE(bak.Selection.Contains(ssDirs));
    EXPECT_EQ(bak.FileSuffix, u"bak-#3"_s);
}

TEST_F(SuffixDialogTest, ComparisonDialog)
{
    // Mode 3 is the comparison by size, whose button Prepare() hides when its second argument is
    // true. The button must stay checked all the same, otherwise TakeValues() would silently
    // return another mode.
    int mode = 3;
    int diff = 2;
    bool dst = true;
    TTimeCompareDialog dialog;
    dialog.Prepare(true, true, mode, diff, dst);
    EXPECT_FALSE(dialog.rbSizeOnly->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.rbSizeOnly->isChecked()) << "the hidden choice stays selected";
    dialog.reTimeDiff->setValue(60);
    dialog.TakeValues(mode, diff, dst);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(diff, 60);
    int kept = 2;
    // Both helpers open a window that is answered with Cancel here, so they return false and must
    // leave the caller's values alone.
    EXPECT_FALSE(EditTimeTolerance(QPoint(-1, 0), diff, dst));
    EXPECT_FALSE(EditCompareSettings(QPoint(-1, 0), true, true, false, kept, diff, dst));
    EXPECT_EQ(kept, 2);
}

TEST_F(SuffixDialogTest, ExternalProgramsDialog)
{
    TExternalProg pre, post;
    InitExternalProg(pre, 1);
    InitExternalProg(post, 1);
    // With -1 the encryption box is hidden and TakeValues() hands the -1 back. With 0, as in the
    // second dialog below, the box counts and ticking it gives 1.
    int encrypt = -1;
    {
        TAddProgramsDialog dialog;
        // Set before Prepare() so that the list holds these two commands when the test picks them
        // by index.
        dialog.PreHistory = {u"/opt/My Tools/run.sh"_s, u"/opt/My Tools/run.sh -x"_s};
        dialog.Prepare(u"/tasks"_s, pre, post, encrypt);
        EXPECT_FALSE(dialog.cbEncrypt->isVisibleTo(&dialog));
        EXPECT_TRUE(dialog.cbCancel->isChecked()) << "a new task skips it after a cancel";
        // A bare path with a blank is quoted when taken from the history, one with a switch
        // is not.
        emit dialog.edPreCmdList->activated(0);
        EXPECT_EQ(dialog.edPreCommand->text(), u"\"/opt/My Tools/run.sh\""_s);
        emit dialog.edPreCmdList->activated(1);
        EXPECT_EQ(dialog.edPreCommand->text(), u"/opt/My Tools/run.sh -x"_s);
        // Switches the first program on with a wait of 90, a timeout that is ignored and no
        // console; the second group is switched on too, but without a command.
        dialog.gbPre->SetChecked(true);
        dialog.rbPreWt->setChecked(true);
        dialog.rePreTm->setValue(90);
        dialog.cbPreIgnore->setChecked(true);
        dialog.cbPreConsole->setChecked(false);
        dialog.gbPost->SetChecked(true);
        dialog.edPostCommand->clear();
        dialog.cbError->setChecked(true);
        dialog.TakeValues(pre, post, encrypt);
    }
    // Wait packs the time and the flags into one number: 90 from the field, plus one flag for
    // ignoring the timeout and one for being enabled. The unticked console box adds nothing.
    EXPECT_EQ(pre.Wait, 90 + ExtProgIgnoreTimeout + ExtProgEnabled);
    EXPECT_EQ(pre.Command, u"/opt/My Tools/run.sh -x"_s);
    EXPECT_EQ(post.Wait & ExtProgEnabled, 0) << "a group without a command is stored off";
    // Two conditions are combined: the one for a cancel was already ticked for a new task, the one
    // for errors was ticked above.
    EXPECT_EQ(post.ErrorLevel, PostNotIfCanceled | PostNotIfErrors);
    EXPECT_EQ(encrypt, -1);
    {
        // The way back: a new dialog must split the packed Wait value into the chosen radio button
        // and the 90 in its field.
        TAddProgramsDialog dialog;
        int enc = 0;
        dialog.Prepare(QString(), pre, post, enc);
        EXPECT_TRUE(dialog.rbPreWt->isChecked());
        EXPECT_EQ(dialog.rePreTm->value(), 90);
        dialog.cbEncrypt->setChecked(true);
        dialog.TakeValues(pre, post, enc);
        EXPECT_EQ(enc, 1);
    }
}

TEST_F(SuffixDialogTest, HistoriesOfCommandsAreKeptInTheSettingsFile)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"Qarvon.ini"_s);
    TExternalProg pre, post;
    InitExternalProg(pre, 1);
    InitExternalProg(post, 1);
    int encrypt = 0;
    {
        // The first dialog ends with this block, before the second one reads the file, so the
        // history has to travel through the ini file. The command is full of quotes to show that
        // they survive writing and reading.
        TAddProgramsDialog dialog;
        dialog.Init(ini);
        dialog.Prepare(QString(), pre, post, encrypt);
        dialog.edPreCommand->setText(u"\"/opt/a b/x\" \"q\""_s);
        dialog.TakeValues(pre, post, encrypt);
    }
    TAddProgramsDialog again;
    again.Init(ini);
    EXPECT_EQ(again.PreHistory, (QStringList {u"\"/opt/a b/x\" \"q\""_s}));
}

// The entries in display order, for comparing a drop-down list with the history behind it.
QStringList Items(const QComboBox* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items.append(list->itemText(i));
    return items;
}

// Windows that a person answers may open on the offscreen platform while it lives.
struct TModalWindowsAllowed
{
    // Tied to an object's lifetime, so that the switch is also reset when a failed ASSERT leaves
    // the test early.
    TModalWindowsAllowed() { AllowOffscreenPrompts(true); }
    ~TModalWindowsAllowed() { AllowOffscreenPrompts(false); }
};

// What the list editor showed.
struct TEditorView
{
    QString Desc;
    QStringList Rows;
};

// Opens the pop-up menu of a history list, clicks "Edit list ..." and in the list editor removes
// the entry in Row, then answers OK or Cancel.
TEditorView RemoveByEditList(TAddProgramsDialog& dialog, QComboBox* list, int row, bool ok)
{
    TEditorView view;
    emit list->customContextMenuRequested(QPoint(4, 4));
    if (!QTest::qWaitForWindowExposed(dialog.pmCmdList)) {
        ADD_FAILURE() << "no pop-up menu";
        return view;
    }
    EXPECT_EQ(dialog.pmCmdList->actions(), (QList<QAction*> {dialog.itEditList, dialog.itCancel}));
    // Prepared before the click below, because that click opens the list editor and returns after
    // it has closed. This is also why the handler may fill view by reference and view is complete
    // when it is returned.
    test::WhenShown<TEditHistListDialog>([&view, row, ok](TEditHistListDialog* d) {
        view.Desc = d->lbDesc->text();
        for (int i = 0; i < d->lbxStringList->count(); ++i)
            view.Rows.append(d->lbxStringList->item(i)->text());
        d->lbxStringList->setCurrentRow(row);
        QTest::mouseClick(d->btnDelete, Qt::LeftButton);
        QTest::mouseClick(ok ? d->OKBtn : d->CancelBtn, Qt::LeftButton);
    });
    // The menu is one widget that draws its entries itself, so the click is aimed at the middle of
    // the entry's rectangle.
    QTest::mouseClick(dialog.pmCmdList, Qt::LeftButton, Qt::NoModifier,
                      dialog.pmCmdList->actionGeometry(dialog.itEditList).center());
    return view;
}

TEST_F(SuffixDialogTest, EditListPrunesTheCommandHistoryKeptInTheSettingsFile)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"Qarvon.ini"_s);
    const QStringList pre = {u"/opt/a/pre.sh"_s, u"\"/opt/a b/x\" -q"_s, u"/usr/bin/true"_s};
    const QStringList post = {u"/opt/a/post.sh"_s, u"/usr/bin/false"_s};
    SaveHistoryToFile(ini, u"PreCommands"_s, QString(), true, pre, true);
    SaveHistoryToFile(ini, u"PostCommands"_s, QString(), true, post, true);
    TModalWindowsAllowed allowed;
    TExternalProg preCmd, postCmd;
    InitExternalProg(preCmd, 1);
    InitExternalProg(postCmd, 1);
    int encrypt = 0;
    // What must be left of the three commands when row 1, the one with quotes and a switch, is
    // removed.
    const QStringList pruned = {pre[0], pre[2]};
    {
        TAddProgramsDialog dialog;
        dialog.Init(ini);
        dialog.Prepare(QString(), preCmd, postCmd, encrypt);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

        // The list's hint describes it; what is left on OK becomes the history.
        const TEditorView view = RemoveByEditList(dialog, dialog.edPreCmdList, 1, true);
        EXPECT_EQ(view.Desc, dialog.edPreCmdList->toolTip());
        EXPECT_EQ(view.Rows, pre);
        EXPECT_EQ(dialog.PreHistory, pruned);
        EXPECT_EQ(Items(dialog.edPreCmdList), pruned);

        // Cancel in the list editor changes nothing.
        RemoveByEditList(dialog, dialog.edPostCmdList, 0, false);
        EXPECT_EQ(dialog.PostHistory, post);
        EXPECT_EQ(Items(dialog.edPostCmdList), post);

        // The menu edits the list it was opened on.
        EXPECT_EQ(RemoveByEditList(dialog, dialog.edPostCmdList, 0, true).Rows, post);
        EXPECT_EQ(dialog.PostHistory, QStringList {post[1]});
        EXPECT_EQ(dialog.PreHistory, pruned);
        dialog.hide();
    }
    // Closing the window stores the edited histories, also without OK.
    QStringList stored;
    LoadHistoryFromFile(ini, u"PreCommands"_s, QString(), stored, true);
    EXPECT_EQ(stored, pruned);
    // Emptied so that the second check cannot pass or fail because of entries from the first load.
    stored.clear();
    LoadHistoryFromFile(ini, u"PostCommands"_s, QString(), stored, true);
    EXPECT_EQ(stored, QStringList {post[1]});
}

// Swallows the tool-tip requests that reach it, counting them. Installed before the window is
// shown, it sees only what the filters installed later let through.
class TTipCounter : public QObject
{
public:
    // Qt asks the filter installed last first, and true ends the chain. A request counted here has
    // therefore passed the dialog's own filter, and no real tip window opens. Other events get
    // false and go on as usual.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        ++Tips;
        return true;
    }
    int Tips = 0;
};

TEST(TaskDialogHints, ShowAsToolTipsOnlyWithTheProgramSetting)
{
    const bool old = ProgramSettings.ViewSettings.ShowToolTips;
    const std::function<std::unique_ptr<QDialog>()> dialogs[] = {
        [] { return std::make_unique<TSuffixDialog>(); },
        [] { return std::make_unique<TSyncSuffixDialog>(); },
        [] { return std::make_unique<TRestBakDialog>(); },
        [] { return std::make_unique<TAddProgramsDialog>(); },
        [] { return std::make_unique<TTimeCompareDialog>(); },
        [] { return std::make_unique<TLogDialog>(); },
    };
    for (const auto& make : dialogs) {
        std::unique_ptr<QDialog> dialog = make();
        SCOPED_TRACE(dialog->metaObject()->className());
        TTipCounter counter;
        QList<QWidget*> hinted;
        for (QWidget* w : dialog->findChildren<QWidget*>())
            if (!w->toolTip().isEmpty()) {
                w->installEventFilter(&counter);
                hinted.append(w);
            }
        // Without a single hinted control, 0 would equal 0 below and the test would prove nothing.
        ASSERT_FALSE(hinted.isEmpty());
        // Sends a tool-tip request straight to each control with a hint, without waiting for the
        // mouse to rest there, and returns how many got through.
        const auto askAll = [&] {
            counter.Tips = 0;
            for (QWidget* w : hinted) {
                QHelpEvent e(QEvent::ToolTip, QPoint(1, 1), w->mapToGlobal(QPoint(1, 1)));
                QApplication::sendEvent(w, &e);
            }
            return counter.Tips;
        };
        // Off, on and off again shows that the setting takes effect both ways on a dialog that
        // already exists. It is changed while the dialog is hidden.
        for (bool on : {false, true, false}) {
            ProgramSettings.ViewSettings.ShowToolTips = on;
            dialog->show();
            EXPECT_EQ(askAll(), on ? hinted.size() : 0) << "tool tips " << on;
            dialog->hide();
        }
    }
    ProgramSettings.ViewSettings.ShowToolTips = old;
}

TEST_F(SuffixDialogTest, ComparisonDialogHeightsOfItsForms)
{
    TTimeCompareDialog dialog;
    // Heights are given in unscaled units and converted to the resolution of the form, so the test
    // does not depend on the display scaling. The size choice takes 42 of them, which is two rows
    // of 21.
    const int row = ScaleToFormPpi(21, &dialog);
    const int sizeRows = ScaleToFormPpi(42, &dialog);
    int mode = 2;
    dialog.Prepare(true, false, mode, 2, false);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The full backup form is measured once and serves as the reference; the heights of the other
    // forms are worked out from it.
    const int full = dialog.pnTop->height();
    const int centre = dialog.pnCenter->height();
    const int bottom = dialog.pnBottom->height();
    EXPECT_EQ(dialog.height(), full + centre + bottom);
    // One pixel less is accepted, to allow for rounding when heights are scaled.
    EXPECT_GE(dialog.rbSizeOnly->height(), row - 1);
    struct TCase
    {
        // Top is the expected height of the mode panel: full for the complete form, full less two
        // rows without the size choice, and 0 for synchronisation, where the panel is hidden and
        // the tolerance moves to the top edge.
        bool IsBackup, NoSzComp;
        int Top;
    };
    // Twice each, so that a form opened after another one gets its own heights.
    for (const TCase& c :
         {TCase {true, true, full - sizeRows}, TCase {false, false, 0}, TCase {true, false, full},
          TCase {true, true, full - sizeRows}, TCase {false, true, 0}, TCase {true, false, full}}) {
        SCOPED_TRACE(testing::Message() << c.IsBackup << c.NoSzComp);
        dialog.hide();
        mode = 2;
        dialog.Prepare(c.IsBackup, c.NoSzComp, mode, 2, false);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.pnTop->isVisible(), c.IsBackup);
        EXPECT_EQ(dialog.height(), c.Top + centre + bottom);
        EXPECT_EQ(dialog.pnCenter->y(), c.Top) << "the tolerance right below the mode";
        EXPECT_EQ(dialog.pnBottom->y(), c.Top + centre);
        // Prepare() takes mode by reference and sets it to 0 for synchronisation, where there is
        // no mode to choose. This is why mode is set to 2 again before each call.
        EXPECT_EQ(mode, c.IsBackup ? 2 : 0);
        if (!c.IsBackup)
            continue;
        EXPECT_EQ(dialog.pnTop->height(), c.Top);
        // Nothing shown is cut off.
        EXPECT_GE(dialog.pnTop->height(), dialog.pnTop->minimumSizeHint().height());
        // The lowest visible button depends on the form. Its bottom edge, in the dialog's
        // coordinates, must not reach below the top of the tolerance panel.
        const QRadioButton* last = c.NoSzComp ? dialog.rbExact : dialog.rbSizeOnly;
        EXPECT_LE(last->mapTo(&dialog, QPoint(0, last->height())).y(), dialog.pnCenter->y());
    }
}

} // namespace
} // namespace qv
