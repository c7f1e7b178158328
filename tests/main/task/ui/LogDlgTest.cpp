/*
 * Checks the log settings dialog from both sides: what a mode word and a file name show in it, and
 * what it gives back. A test either fills a TLogDialog with Prepare(), works its controls without
 * showing it and reads the result with TakeValues(), or opens it modally through EditLogSettings()
 * or EditLogMode(). The modal calls block until the window closes, so the action that works and
 * closes the window is registered with WhenShown before the call. The fixture points the global
 * log folder at a fixed path, because file names are stored relative to it, and restores the old
 * settings afterwards.
 */
#include "task/ui/LogDlg.h"

#include "base/BuConsts.h"
#include "base/QvUtils.h"
#include "controls/PlaceholderDlg.h"
#include "controls/RadioGroup.h"
#include "controls/ShowMessageDlg.h"

#include "TestUtils.h"
#include "lib/controls/DialogTestUtils.h"

#include <QCheckBox>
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

using namespace Qt::StringLiterals;
using qv::test::Str;
using qv::test::WhenShown;

namespace qv {
namespace {

constexpr QPoint Pos {40, 30};

// The log folder is a setting of its own here, and the windows open on the offscreen platform.
class LogDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ProgramSettings outlives the test, so the two values that tests here change are saved
        // first and put back in TearDown(). Without that a later test would run with this folder
        // or mode.
        FOldDir = ProgramSettings.Directories.LogDir;
        FOldMode = ProgramSettings.LogSettings.LogMode;
        ProgramSettings.Directories.LogDir = u"/home/u/.config/Qarvon/logs"_s;
        AllowOffscreenPrompts(true);
    }
    void TearDown() override
    {
        AllowOffscreenPrompts(false);
        ProgramSettings.Directories.LogDir = FOldDir;
        ProgramSettings.LogSettings.LogMode = FOldMode;
    }
    QString FOldDir;
    int FOldMode = 0;
};

// What the dialog shows of a mode word.
struct TShown
{
    // Index of the chosen mode button, 0 to 3. The case table fills this struct by position, so
    // the order of the fields has to match the table's columns.
    int Level;
    bool Options;
    bool Warnings;
    bool WarningsChecked;
    bool Summary;
    bool SummaryChecked;
    bool Print;
};

TShown Shown(const TLogDialog& d)
{
    // isVisibleTo() tells whether a control would be seen if the given ancestor were shown, so no
    // window has to open. The two boxes are measured against their group, not the dialog: with
    // mode 0x00 for a backup the group is hidden, yet the warnings box still counts as visible in
    // it.
    return {d.rgMode->ItemIndex(),
            d.gbOptions->isVisibleTo(&d),
            d.cbWarnings->isVisibleTo(d.gbOptions),
            d.cbWarnings->isChecked(),
            d.cbSummary->isVisibleTo(d.gbOptions),
            d.cbSummary->isChecked(),
            d.cbPrint->isChecked()};
}

int ModeAfterOk(const TLogDialog& d)
{
    // No expected mode is -1, so a TakeValues() that left the value alone would fail the
    // comparison.
    int mode = -1;
    QString name;
    d.TakeValues(mode, name);
    return mode;
}

TEST_F(LogDlgTest, ModeBitsShownByKindAndReadBack)
{
    struct Case
    {
        int mode;
        TLogKind kind;
        TShown shown;
        int back;
    };
    // The low two bits are the level, 0x04 is the warnings box, 0x40 print and 0x80 summary. A
    // flag without a visible box at that level and kind is dropped. For example, 0x45 for a
    // cleanup is level 1 with warnings and print, but a cleanup shows no warnings box, so 0x41
    // comes back. 0xC7 for a backup is level 3, which has no warnings box either, and gives 0xC3.
    const Case cases[] = {
        // mode     kind        level opts  warn  wchk  sum   schk  print   back
        {0x00, lkBackup, {0, false, true, false, false, false, false}, 0x00},
        {0x40, lkBackup, {0, false, true, false, false, false, true}, 0x40},
        {0x05, lkBackup, {1, true, true, true, false, false, false}, 0x05},
        {0x85, lkVerify, {1, true, true, true, false, false, false}, 0x05},
        {0x45, lkCleanup, {1, true, false, false, false, false, true}, 0x41},
        {0x86, lkBackup, {2, true, true, true, true, true, false}, 0x86},
        {0x86, lkFtpBackup, {2, true, false, false, true, true, false}, 0x82},
        {0x86, lkVerify, {2, true, false, false, true, true, false}, 0x82},
        {0x06, lkRestore, {2, true, false, false, true, false, false}, 0x02},
        {0xC7, lkBackup, {3, true, false, false, true, true, true}, 0xC3},
        // Bits the dialog does not own do not come back.
        {0x702, lkBackup, {2, true, true, false, true, false, false}, 0x02},
        {0x282, lkRestore, {2, true, false, false, true, true, false}, 0x82},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mode << " kind " << c.kind);
        TLogDialog d;
        d.Prepare(c.kind, false, c.mode, QString());
        const TShown s = Shown(d);
        EXPECT_EQ(s.Level, c.shown.Level);
        EXPECT_EQ(s.Options, c.shown.Options);
        EXPECT_EQ(s.Warnings, c.shown.Warnings);
        EXPECT_EQ(s.WarningsChecked, c.shown.WarningsChecked);
        EXPECT_EQ(s.Summary, c.shown.Summary);
        EXPECT_EQ(s.SummaryChecked, c.shown.SummaryChecked);
        EXPECT_EQ(s.Print, c.shown.Print);
        EXPECT_EQ(ModeAfterOk(d), c.back);
    }
}

TEST_F(LogDlgTest, WarningsCaptionFollowsTheMode)
{
    TLogDialog d;
    d.Prepare(lkBackup, true, 0x05, QString());
    EXPECT_EQ(d.cbWarnings->text(), u"Show warnings and detailed error messages"_s);
    // One box has two meanings, warnings at level 1 and skipped files at level 2. A tick made for
    // the one must not carry over to the other, so changing the level clears it.
    d.rgMode->Button(2)->click();
    EXPECT_EQ(d.cbWarnings->text(), u"Show skipped files in log"_s);
    EXPECT_FALSE(d.cbWarnings->isChecked()) << "a new mode starts without the flag";
    EXPECT_TRUE(d.cbWarnings->isVisibleTo(d.gbOptions));
    // A second Prepare() on the used dialog replaces its kind and mode. The box is now there at
    // level 1 but goes away at level 2, where a verify run has nothing to put into it.
    d.Prepare(lkVerify, true, 0x05, QString());
    d.rgMode->Button(2)->click();
    EXPECT_FALSE(d.cbWarnings->isVisibleTo(d.gbOptions)) << "skipped files are backup lines";
}

TEST_F(LogDlgTest, ChoosingAModeShowsAndClearsItsOptions)
{
    TLogDialog d;
    // 0xC6 is level 2 with warnings (0x04), print (0x40) and summary (0x80). The dialog is not
    // prepared again below, so each expected mode depends on the clicks before it.
    d.Prepare(lkBackup, true, 0xC6, QString());
    // Verbose keeps the summary and the print flag, drops the warnings box.
    d.rgMode->Button(3)->click();
    EXPECT_EQ(ModeAfterOk(d), 0xC3);
    EXPECT_FALSE(d.cbWarnings->isVisibleTo(d.gbOptions));
    // Short has no summary: it is hidden and cleared, and back at long it stays cleared.
    d.rgMode->Button(1)->click();
    EXPECT_FALSE(d.cbSummary->isVisibleTo(d.gbOptions));
    EXPECT_EQ(ModeAfterOk(d), 0x41);
    d.rgMode->Button(2)->click();
    EXPECT_TRUE(d.cbSummary->isVisibleTo(d.gbOptions));
    EXPECT_EQ(ModeAfterOk(d), 0x42);
    // Off hides the options; printing is still asked for (the run prints a short copy).
    d.rgMode->Button(0)->click();
    EXPECT_FALSE(d.gbOptions->isVisibleTo(&d));
    EXPECT_EQ(ModeAfterOk(d), 0x40);
    // Ticking the warnings box with the log off switches it to short.
    d.cbWarnings->click();
    EXPECT_EQ(d.rgMode->ItemIndex(), 1);
    EXPECT_TRUE(d.gbOptions->isVisibleTo(&d));
    EXPECT_TRUE(d.cbWarnings->isChecked());
    EXPECT_EQ(ModeAfterOk(d), 0x45);
}

TEST_F(LogDlgTest, LogFileChoiceAndDirectoryLine)
{
    struct Case
    {
        TLogKind kind;
        const char16_t* proposal;
    };
    for (const Case& c : {Case {lkBackup, u"%taskname%.log"}, Case {lkFtpBackup, u"%taskname%.log"},
                          Case {lkVerify, u"V-%taskname%.log"},
                          Case {lkRestore, u"R-%taskname%.log"},
                          Case {lkCleanup, u"C-%taskname%.log"}}) {
        TLogDialog d;
        // 0x102 is level 2 with the delete flag 0x100. As no name is given, the default log is
        // selected and the flag is not taken over.
        d.Prepare(c.kind, true, 0x102, QString());
        EXPECT_TRUE(d.rbDefault->isChecked());
        EXPECT_FALSE(d.edLogName->isEnabled());
        EXPECT_FALSE(d.cbDelete->isEnabled());
        EXPECT_FALSE(d.cbDelete->isChecked()) << "no deleting of the default log";
        EXPECT_TRUE(d.laDir->isVisibleTo(&d));
        d.rbTaskLog->click();
        EXPECT_EQ(d.edLogName->text(), QString::fromUtf16(c.proposal));
        EXPECT_TRUE(d.edLogName->isEnabled());
        EXPECT_TRUE(d.btnPlaceholder->isEnabled());
        EXPECT_TRUE(d.cbDelete->isEnabled());
        d.cbDelete->click();
        int mode = 0;
        QString name;
        d.TakeValues(mode, name);
        EXPECT_EQ(name, QString::fromUtf16(c.proposal));
        EXPECT_EQ(mode, 0x102);
        // Going back to the default log empties the name and removes the tick, so 0x102 turns into
        // 0x02. An empty name is how the default log is stored.
        d.rbDefault->click();
        EXPECT_TRUE(d.edLogName->text().isEmpty());
        EXPECT_FALSE(d.cbDelete->isChecked());
        d.TakeValues(mode, name);
        EXPECT_TRUE(name.isEmpty());
        EXPECT_EQ(mode, 0x02);
        // setText() fills the box although the default log is selected. The task name button then
        // has to select the task's own log and replace this text by the proposal for the kind.
        d.edLogName->setText(u"Kept.log"_s);
        d.btnTaskName->click();
        EXPECT_TRUE(d.rbTaskLog->isChecked());
        EXPECT_EQ(d.edLogName->text(), QString::fromUtf16(c.proposal));
    }

    TLogDialog d;
    d.Prepare(lkBackup, true, 0x102, u"Daily.log"_s);
    EXPECT_EQ(d.windowTitle(), u"Settings for Backup log"_s);
    EXPECT_TRUE(d.rbTaskLog->isChecked());
    EXPECT_TRUE(d.cbDelete->isChecked());
    EXPECT_TRUE(d.laDir->isVisibleTo(&d));
    // A name that starts with %dest%, in upper or lower case, or with a slash does not lead into
    // the log folder, so the line naming that folder is hidden.
    for (const QString& elsewhere : {u"%dest%/qv.log"_s, u"%DEST%/qv.log"_s, u"/var/log/qv.log"_s,
                                     u"//nas/logs/qv.log"_s}) {
        d.Prepare(lkBackup, true, 0x02, elsewhere);
        EXPECT_FALSE(d.laDir->isVisibleTo(&d)) << Str(elsewhere);
    }
    // setText() emits textChanged but not textEdited, and no Prepare() runs here, so the line has
    // to react to the text itself.
    d.edLogName->setText(u"%date%.log"_s);
    EXPECT_TRUE(d.laDir->isVisibleTo(&d)) << "the line follows the typed name";
}

TEST_F(LogDlgTest, NamesAreStoredWithExtensionAndRelativeToTheLogFolder)
{
    struct Case
    {
        const char16_t* typed;
        const char16_t* stored;
    };
    // The extension is compared without regard to case, and any other one stays in front of the
    // added .log. An absolute path becomes relative to the log folder: from logs up over Qarvon
    // and .config to u takes three steps, hence "../../../Daily.log". Network paths and names
    // starting with a placeholder stay as they are.
    const Case cases[] = {
        {u"Daily", u"Daily.log"},
        {u"Daily.LOG", u"Daily.LOG"},
        {u"Daily.txt", u"Daily.txt.log"},
        {u"%taskname%-%date%", u"%taskname%-%date%.log"},
        {u"%dest%/logs/qv", u"%dest%/logs/qv.log"},
        {u"/home/u/.config/Qarvon/logs/sub/Daily.log", u"sub/Daily.log"},
        {u"/home/u/Daily.log", u"../../../Daily.log"},
        {u"//nas/logs/Daily.log", u"//nas/logs/Daily.log"},
        {u"   ", u""},
    };
    for (const Case& c : cases) {
        TLogDialog d;
        d.Prepare(lkRestore, true, 0x102, u"x.log"_s);
        d.edLogName->setText(QString::fromUtf16(c.typed));
        int mode = 0;
        // Preset so that the blank case proves the name was really emptied and not just left
        // alone.
        QString name = u"unchanged"_s;
        d.TakeValues(mode, name);
        EXPECT_EQ(name, QString::fromUtf16(c.stored)) << Str(QString::fromUtf16(c.typed));
        // Deleting needs a log of the task's own.
        EXPECT_EQ(mode, name.isEmpty() ? 0x02 : 0x102) << Str(QString::fromUtf16(c.typed));
    }
}

// A log folder reached through a link: ".." climbs from where the folder really lies, so the
// stored name must still name the typed file when the run joins it to the log folder.
TEST_F(LogDlgTest, NamesOutsideALinkedLogFolderNameTheTypedFile)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path();
    ASSERT_TRUE(QDir(root).mkpath(u"real/logs/sub"_s));
    ASSERT_TRUE(QDir(root).mkpath(u"other"_s));
    ASSERT_TRUE(QDir(root).mkpath(u"a/b"_s));
    ASSERT_TRUE(QFile::link(root + u"/real"_s, root + u"/a/b/link"_s));
    // The folder is written as a/b/link/logs but lies in real/logs. Counting ".." by the written
    // path would give "../../../../other/Daily.log" for the first case, and opened from real/logs
    // that climbs past the root. From the real place "../../other/Daily.log" is right.
    ProgramSettings.Directories.LogDir = root + u"/a/b/link/logs"_s;

    struct Case
    {
        QString typed;
        QString stored; // empty: only where it leads counts
    };
    const Case cases[] = {
        {root + u"/other/Daily.log"_s, QString()},
        {root + u"/a/Up.log"_s, QString()},
        {root + u"/a/b/link/logs/sub/In.log"_s, u"sub/In.log"_s},
        {root + u"/real/logs/sub/Real.log"_s, u"sub/Real.log"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.typed));
        TLogDialog d;
        d.Prepare(lkBackup, true, 0x02, u"x.log"_s);
        d.edLogName->setText(c.typed);
        int mode = 0;
        QString name;
        d.TakeValues(mode, name);
        if (!c.stored.isEmpty()) {
            EXPECT_EQ(name, c.stored);
        }
        // Name and folder are joined as plain text, which relies on GetLogDir() ending in a slash.
        // Opening the joined path lets the file system resolve link and "..", and the file must
        // then turn up under the typed path.
        QFile written(GetLogDir() + name);
        ASSERT_TRUE(written.open(QIODevice::WriteOnly)) << Str(name);
        written.close();
        EXPECT_TRUE(QFileInfo::exists(c.typed)) << Str(name);
        EXPECT_TRUE(QFile::remove(c.typed));
    }
}

TEST_F(LogDlgTest, GlobalPreferencesReplaceWhatIsShown)
{
    // 0x200 in the global mode makes the button choose a log named after the task. It is not part
    // of the dialog's own result, so 0x82 comes back, and the name has no "V-" in front although
    // this is a verify log.
    ProgramSettings.LogSettings.LogMode = 0x200 | 0x80 | 0x02;
    TLogDialog d;
    d.Prepare(lkVerify, true, 0x45, u"Mine.log"_s);
    d.btnDefaults->click();
    int mode = 0;
    QString name;
    d.TakeValues(mode, name);
    EXPECT_EQ(mode, 0x82);
    EXPECT_EQ(name, u"%taskname%.log"_s);
    // Without 0x200 the same button returns to the default log and empties the name set by the
    // first click.
    ProgramSettings.LogSettings.LogMode = 0x01;
    d.btnDefaults->click();
    d.TakeValues(mode, name);
    EXPECT_EQ(mode, 0x01);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_TRUE(d.rbDefault->isChecked());
}

TEST_F(LogDlgTest, OkWritesCancelKeepsAndModeOnlyNeverTouchesTheName)
{
    int mode = 0x86;
    QString name = u"Daily.log"_s;
    WhenShown<TLogDialog>([](TLogDialog* d) {
        EXPECT_LE((d->frameGeometry().topLeft() - Pos).manhattanLength(), 4);
        // The folder fits here; a longer one is shortened and named whole by the line's hint.
        EXPECT_EQ(d->laDir->text(), u"/home/u/.config/Qarvon/logs/"_s);
        EXPECT_TRUE(d->laDir->toolTip().isEmpty());
        // The folder is read in Prepare(), so the dialog is prepared again after the change. The
        // long path stays set for the rest of this test, until TearDown() restores the old one.
        ProgramSettings.Directories.LogDir = u"/home/u/"_s + QString(200, u'x');
        d->Prepare(lkBackup, true, 0x86, u"Daily.log"_s);
        EXPECT_TRUE(d->laDir->text().contains(u'\u2026')) << Str(d->laDir->text());
        EXPECT_LE(d->laDir->fontMetrics().horizontalAdvance(d->laDir->text()), d->laDir->width());
        EXPECT_EQ(d->laDir->toolTip(), GetLogDir());
        // Both a new level and another log file are chosen before Cancel, so a value written too
        // early would be noticed in mode or name.
        d->rgMode->Button(3)->click();
        d->rbDefault->click();
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(EditLogSettings(Pos, lkBackup, mode, name));
    EXPECT_EQ(mode, 0x86);
    EXPECT_EQ(name, u"Daily.log"_s);

    WhenShown<TLogDialog>([](TLogDialog* d) {
        d->rgMode->Button(3)->click();
        d->edLogName->setText(u"Weekly"_s);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    });
    EXPECT_TRUE(EditLogSettings(Pos, lkBackup, mode, name));
    // Verbose has no warnings box, so 0x86 loses 0x04, keeps the summary 0x80 and gets level 3.
    EXPECT_EQ(mode, 0x83);
    EXPECT_EQ(name, u"Weekly.log"_s);

    int fullHeight = 0;
    int groupHeight = 0;
    WhenShown<TLogDialog>([&fullHeight, &groupHeight](TLogDialog* d) {
        fullHeight = d->height();
        groupHeight = d->gbLogFile->height();
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    });
    // Opened only to measure: the same kind is used as for the mode dialog below. The next action
    // copies both heights, so it may be created only after this call has returned.
    EditLogSettings(Pos, lkVerify, mode, name);
    WhenShown<TLogDialog>([fullHeight, groupHeight](TLogDialog* d) {
        EXPECT_EQ(d->windowTitle(), u"Settings for Verify log"_s);
        EXPECT_FALSE(d->gbLogFile->isVisible());
        EXPECT_GE(fullHeight - d->height(), groupHeight);
        d->rgMode->Button(1)->click();
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    });
    // 0x182 is delete (0x100), summary (0x80) and level 2.
    mode = 0x182;
    EXPECT_TRUE(EditLogMode(Pos, lkVerify, mode));
    // Short drops the summary; the delete flag is not the mode dialog's to keep.
    EXPECT_EQ(mode, 0x01);
    EXPECT_EQ(name, u"Weekly.log"_s);
}

TEST_F(LogDlgTest, PlaceholderPickerByKindInsertsAtTheCursor)
{
    for (TLogKind kind : {lkBackup, lkFtpBackup, lkCleanup}) {
        int mode = 0x02;
        QString name = u"Daily.log"_s;
        bool backupPage = false;
        WhenShown<TLogDialog>([&backupPage](TLogDialog* d) {
            // Position 5 is right behind "Daily", so the placeholder lands in front of ".log".
            d->edLogName->setCursorPosition(5);
            // The picker opens inside the button's click and blocks there, so its action has to be
            // registered before btnPlaceholder is clicked.
            WhenShown<TPlaceHolderDialog>([&backupPage](TPlaceHolderDialog* p) {
                backupPage = p->pcPlaceholders->currentWidget() == p->tsBuLog;
                TPlaceholderGroup* group = backupPage ? p->BuLogPlaceholderRG : p->LogPlaceholderRG;
                group->SetItemIndex(0);
                p->done(mrOk);
            });
            d->btnPlaceholder->click();
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
        });
        EXPECT_TRUE(EditLogSettings(Pos, kind, mode, name));
        EXPECT_EQ(backupPage, kind == lkBackup) << kind;
        EXPECT_EQ(name, u"Daily%date%.log"_s) << kind;
    }
}

} // namespace
} // namespace qv
