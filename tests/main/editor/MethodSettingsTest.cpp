/*
 * Checks which backup-method options are enabled, ticked and shown, first in the function
 * MethodControls, which turns a TMethodState into a TMethodControls, and then in TMethodSettings
 * on a real TBackupEditor. The editor tests set up FTask and call a click handler. They compare
 * the task with the last controls sent to the recording view, because a rule may change either
 * one. Questions are answered from lists in FPrompts and FDialogs, which have to be filled before
 * the handler runs. The current page in FView.MainPage also matters, as it decides whether
 * switching on synchronisation asks first.
 */
#include "editor/MethodSettings.h"

#include "EditorDoubles.h"
#include "FakeMounts.h"
#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include "editor/BackupEditor.h"
#include "task/TaskData.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// --- the enabling function over its whole input space

TMethodState StateFromResult(TMethodState s, const TMethodControls& c)
{
    // Works on a copy of the input, so fields that no control gives back, such as DestMode,
    // TargetType and SourceCount, keep their values for the second evaluation.
    s.BackupMode = c.BackupMode;
    s.UseArch = c[mcUseArchivCB].Checked;
    s.ArchBit = c[mcResArchivCB].Checked;
    s.OnlyArch = c[mcArchFile].Checked;
    s.Compress = c[mcCompress].Checked;
    s.CompressAsZip = c[mcZipCompress].Checked;
    s.Encrypt = c[mcEncrypt].Checked;
    s.FixPassword = c[mcFixPwd].Checked;
    s.EncryptFilenames = c[mcEncNames].Checked;
    s.CreationTime = c[mcCreationTime].Checked;
    s.CopyAltStreams = c[mcAltStreams].Checked;
    s.CopySummary = c[mcCopySummary].Checked;
    s.CopyPermissions = c[mcCopyPerms].Checked;
    s.UseVss = c[mcUseVss].Checked;
    s.DeleteFile = c[mcSourceDelete].Checked;
    s.BakFiles = c[mcKeepBak].Checked;
    s.SyncFiles = c[mcKeepSync].Checked;
    s.UseRecycler = c[mcSyncRecycle].Checked;
    s.FollowJunctions = c[mcFollowJunction].Checked;
    // The sync mode is a number, not a tick. Where its list is disabled the mode falls back to 0,
    // otherwise the old number is kept.
    if (!c[mcSync].Enabled)
        s.SyncMode = 0;
    return s;
}

// Every combination of layout, destination kind and file system, processing boxes and backup
// mode, with every other box on: the invariants of the rules hold, and the result taken back as
// input gives the same result (what the page shows is stable).
TEST(MethodControls, TheRulesHoldOverEveryCombination)
{
    // The four kinds differ in what they can keep: ext4 takes permissions and alternate streams, a
    // remote one permissions but no streams, FAT neither, and for fsNotAvail it is not known at
    // present.
    const TFileSystem kinds[] = {fsExt4, fsFat, fsRemote, fsNotAvail};
    int rows = 0;
    for (int mode = 0; mode <= 7; ++mode)
        for (const bool ftp : {false, true})
            for (const TFileSystem fs : kinds)
                for (int bits = 0; bits < 16; ++bits)
                    for (int buMode = 0; buMode <= 3; ++buMode)
                        for (const int sources : {1, 2}) {
                            TMethodState s;
                            s.DestMode = mode;
                            s.Ftp = ftp;
                            s.TargetType = fs;
                            s.SourceCount = sources;
                            // The four low bits of the counter are the processing boxes. A value
                            // of 5 (binary 0101) means Compress and Encrypt are on, and the zip
                            // and summary boxes are off.
                            s.Compress = bits & 1;
                            s.CompressAsZip = bits & 2;
                            s.Encrypt = bits & 4;
                            s.CopySummary = bits & 8;
                            s.BackupMode = buMode;
                            s.UseArch = s.ArchBit = s.OnlyArch = true;
                            s.SyncMode = 2;
                            s.FixPassword = s.EncryptFilenames = s.CreationTime = true;
                            s.CopyAltStreams = s.CopyPermissions = s.Verify = true;
                            s.DeleteFile = s.UseRecycler = s.BakFiles = true;
                            s.FollowJunctions = true;
                            // Tied to the inverse of the Compress bit, so rows with and without
                            // snapshots both occur without doubling the loops. The source-deletion
                            // check further down needs both.
                            s.UseVss = s.SnapshotPossible = (bits & 1) == 0;
                            const TMethodControls c = MethodControls(s);
                            // Names the combination in every failure text, so the failing state
                            // can be rebuilt by hand.
                            const std::string row = "mode " + std::to_string(mode)
                                + (ftp ? " ftp" : " local") + " fs " + std::to_string(int(fs))
                                + " bits " + std::to_string(bits) + " bu " + std::to_string(buMode)
                                + " n " + std::to_string(sources);
                            ++rows;
                            // Layouts 0 to 3 write separate files, 4 to 7 archives. Several
                            // file-bound options below need separate files on a destination that
                            // is not FTP, which is localSingle.
                            const bool zip = mode > 3;
                            const bool localSingle = !ftp && !zip;
                            // Zip layouts write new archives; mode 2 of several sources stays
                            // "Update"; both fix the list.
                            if (zip) {
                                EXPECT_EQ(c.BackupMode, 1) << row;
                            }
                            if (mode == 2 && sources > 1) {
                                EXPECT_EQ(c.BackupMode, 0) << row;
                            }
                            EXPECT_EQ(c[mcBuModeCB].Enabled, !zip && !(mode == 2 && sources > 1))
                                << row;
                            // Uses the resulting backup mode, not buMode, since the rules may
                            // replace it. Layout 2 with two sources and buMode 3 comes back as 0,
                            // and the last condition still keeps synchronisation disabled there.
                            const bool syncGroup
                                = !zip && c.BackupMode == 0 && !(mode == 2 && sources > 1);
                            EXPECT_EQ(c[mcSync].Enabled, syncGroup) << row;
                            EXPECT_EQ(c[mcSyncWhen].Enabled, syncGroup) << row;
                            // A disabled box shows no tick.
                            for (const TMethodControl b :
                                 {mcFixPwd, mcCopySummary, mcAltStreams, mcCopyPerms, mcUseVss,
                                  mcSourceDelete, mcKeepBak, mcKeepSync, mcFollowJunction})
                                if (!c[b].Enabled
                                    && !(fs == fsNotAvail && localSingle
                                         && (b == mcCopySummary || b == mcAltStreams
                                             || b == mcCopyPerms))) {
                                    // The condition above exempts three file-system options for a
                                    // destination that is not available: they may be disabled and
                                    // still ticked, so the user's choice lasts until the file
                                    // system is known.
                                    EXPECT_FALSE(c[b].Checked) << row << " box " << int(b);
                                }
                            // The options that need xattrs and ACLs, or owners and modes.
                            const bool xattrs = fs == fsExt4;
                            EXPECT_EQ(c[mcCopyPerms].Enabled,
                                      localSingle && (fs == fsExt4 || fs == fsRemote))
                                << row;
                            // Streams need one condition more than permissions: the file must not
                            // be compressed.
                            EXPECT_EQ(c[mcAltStreams].Enabled,
                                      localSingle && xattrs && !c[mcCompress].Checked)
                                << row;
                            // Checked in one direction: a ticked summary box implies these
                            // conditions, but meeting them need not tick it. An unavailable
                            // destination is allowed here, because it keeps the choice.
                            if (c[mcCopySummary].Checked) {
                                EXPECT_TRUE(localSingle && (xattrs || fs == fsNotAvail)
                                            && !c[mcEncrypt].Checked && !c[mcCompress].Checked)
                                    << row;
                            }
                            EXPECT_EQ(c[mcCreationTime].Enabled, localSingle) << row;
                            if (zip) {
                                EXPECT_FALSE(c[mcCreationTime].Checked) << row;
                            }
                            // Also for FTP.
                            EXPECT_TRUE(c[mcVerify].Enabled && c[mcDelDir].Enabled
                                        && c[mcDriveId].Enabled)
                                << row;
                            EXPECT_EQ(c[mcDriveId].Shown, mode == 0 || mode == 6) << row;
                            // Encrypted archives are compressed.
                            if (zip && c[mcEncrypt].Checked) {
                                // With archives, encryption drags compression along and locks its
                                // box, so the user can't untick it while Encrypt is on.
                                EXPECT_TRUE(c[mcCompress].Checked && !c[mcCompress].Enabled) << row;
                            }
                            // For separate files the zip choice appears once compression is on.
                            // Archive layouts hide it and must not leave it ticked either, as a
                            // hidden tick would still reach the state.
                            EXPECT_EQ(c[mcZipCompress].Shown, !zip && c[mcCompress].Checked) << row;
                            if (zip) {
                                EXPECT_FALSE(c[mcZipCompress].Checked) << row;
                            }
                            EXPECT_EQ(c[mcZipName].Shown, zip) << row;
                            // Layout 5 is the one whose name can't be edited; the editor shows a
                            // fixed text there.
                            EXPECT_EQ(c[mcZipName].Enabled, mode != 5) << row;
                            EXPECT_EQ(c[mcZipPanel].Shown, zip) << row;
                            EXPECT_EQ(c[mcZipEncPanel].Shown, c[mcEncrypt].Checked) << row;
                            EXPECT_EQ(c[mcCryptPassword].Enabled,
                                      c[mcEncrypt].Checked && c[mcFixPwd].Checked)
                                << row;
                            // The trash only on a local file system, never for a server.
                            if (c[mcSyncRecycle].Enabled) {
                                // An implication again: if the trash is offered, the destination
                                // is local and reachable and no security copies are kept instead.
                                EXPECT_TRUE(!ftp && fs != fsRemote && fs != fsNotAvail
                                            && !c[mcKeepSync].Checked)
                                    << row;
                            }
                            // A ticked trash box must be enabled, except for an unreachable
                            // destination, where the tick is kept while the box is disabled.
                            if (c[mcSyncRecycle].Checked && fs != fsNotAvail) {
                                EXPECT_TRUE(c[mcSyncRecycle].Enabled) << row;
                            }
                            // Files can't be deleted at the source while a snapshot is used, so
                            // the two boxes exclude each other.
                            EXPECT_EQ(c[mcSourceDelete].Enabled, !c[mcUseVss].Checked) << row;
                            EXPECT_EQ(c[mcBakName].Enabled, c[mcKeepBak].Checked) << row;
                            EXPECT_EQ(c[mcSyncName].Enabled, c[mcKeepSync].Checked) << row;
                            EXPECT_EQ(c[mcFollowJunction].Enabled, !ftp && (mode == 0 || mode == 6))
                                << row;
                            EXPECT_EQ(c[mcNoAttributes].Shown, localSingle) << row;
                            EXPECT_EQ(c[mcReplMode].Shown, !ftp) << row;
                            // Archive bit in the clearing modes of separate files.
                            if (!zip && c.BackupMode != 0) {
                                EXPECT_FALSE(c[mcUseArchivCB].Enabled) << row;
                                // The backup mode is a bit pair in the clearing modes: 2 stands
                                // for using the archive bit, 1 for resetting it. Mode 3 ticks both
                                // boxes, mode 1 just the reset box, mode 2 just the use box.
                                EXPECT_EQ(c[mcUseArchivCB].Checked, (c.BackupMode & 2) != 0) << row;
                                EXPECT_EQ(c[mcResArchivCB].Checked, (c.BackupMode & 1) != 0) << row;
                                EXPECT_FALSE(c[mcArchFile].Shown || c[mcCompareBtn].Shown) << row;
                            } else {
                                EXPECT_TRUE(c[mcUseArchivCB].Enabled && c[mcResArchivCB].Enabled)
                                    << row;
                                EXPECT_EQ(c[mcArchFile].Shown, !zip) << row;
                                EXPECT_EQ(c[mcCompareBtn].Shown, !zip && !c[mcUseArchivCB].Checked)
                                    << row;
                            }
                            const bool use = c[mcUseArchivCB].Checked;
                            // Archive layouts have the preview in either branch. Separate files
                            // need the archive bit in use, and with it the filter box or a
                            // clearing mode.
                            EXPECT_EQ(c[mcPreview].Shown,
                                      use ? (c[mcArchFile].Checked || c.BackupMode != 0 || zip)
                                          : zip)
                                << row;
                            // Stable: shown again, it shows the same.
                            const TMethodControls again = MethodControls(StateFromResult(s, c));
                            for (int i = 0; i < mcCount; ++i) {
                                EXPECT_EQ(again.C[size_t(i)].Enabled, c.C[size_t(i)].Enabled)
                                    << row << " control " << i;
                                EXPECT_EQ(again.C[size_t(i)].Checked, c.C[size_t(i)].Checked)
                                    << row << " control " << i;
                                EXPECT_EQ(again.C[size_t(i)].Shown, c.C[size_t(i)].Shown)
                                    << row << " control " << i;
                            }
                            // Stops at the first failing combination. A broken rule would
                            // otherwise repeat its message over thousands of rows.
                            if (HasFailure())
                                return;
                        }
    // The product is 8192. It fails if a loop range is cut or a row is skipped, which would leave
    // the invariants unchecked without notice.
    EXPECT_EQ(rows, 8 * 2 * 4 * 16 * 4 * 2);
}

// A few rows spelled out.
TEST(MethodControls, RowsOfTheRules)
{
    TMethodState s;
    s.TargetType = fsExt4;
    s.SourceCount = 1;
    s.CopySummary = s.CopyAltStreams = s.CopyPermissions = true;
    TMethodControls c = MethodControls(s);
    EXPECT_TRUE(c[mcCopySummary].Checked && c[mcAltStreams].Checked && c[mcCopyPerms].Checked);
    // The archive bit is not in use here, so files are compared with the destination: the compare
    // button is there and the preview is not.
    EXPECT_TRUE(c[mcCompareBtn].Shown);
    EXPECT_FALSE(c[mcPreview].Shown);

    // A FAT stick keeps neither xattrs nor owners.
    s.TargetType = fsFat;
    c = MethodControls(s);
    EXPECT_FALSE(c[mcCopySummary].Checked || c[mcAltStreams].Checked || c[mcCopyPerms].Checked);

    // Incremental: both archive boxes checked and fixed, the preview offered.
    s.TargetType = fsExt4;
    // 3 is 1 + 2, so both archive boxes follow from the mode and are locked. The sync list goes
    // too, as it belongs to mode 0.
    s.BackupMode = 3;
    c = MethodControls(s);
    EXPECT_TRUE(c[mcUseArchivCB].Checked && c[mcResArchivCB].Checked);
    EXPECT_FALSE(c[mcUseArchivCB].Enabled || c[mcResArchivCB].Enabled);
    EXPECT_TRUE(c[mcPreview].Shown);
    EXPECT_FALSE(c[mcSync].Enabled);

    // Encrypted one-archive backup: compressed, key length shown, the name editable.
    s = {};
    s.DestMode = 4;
    s.Encrypt = true;
    c = MethodControls(s);
    EXPECT_TRUE(c[mcCompress].Checked);
    EXPECT_FALSE(c[mcCompress].Enabled);
    EXPECT_TRUE(c[mcZipEncPanel].Shown && c[mcEncNames].Enabled && c[mcZipName].Enabled);
    EXPECT_FALSE(c[mcNoCompTypes].Shown);

    // Security copies of a single unlimited archive on a local drive.
    s.BakFiles = true;
    EXPECT_TRUE(MethodControls(s)[mcKeepBak].Checked);
    // 100 << 20 is 104857600 bytes, or 100 MiB. Any limit other than 0 means the archive may be
    // split, and the security copy box is disabled.
    s.MaxZipSize = 100 << 20;
    EXPECT_FALSE(MethodControls(s)[mcKeepBak].Enabled);

    // The trash of a destination not reachable now keeps the user's choice.
    s = {};
    s.SyncMode = 1;
    s.UseRecycler = true;
    s.TargetType = fsNotAvail;
    c = MethodControls(s);
    EXPECT_FALSE(c[mcSyncRecycle].Enabled);
    EXPECT_TRUE(c[mcSyncRecycle].Checked);
    // A remote destination is known to have no trash, so here the tick itself is dropped, unlike
    // for fsNotAvail.
    s.TargetType = fsRemote;
    EXPECT_FALSE(MethodControls(s)[mcSyncRecycle].Checked);
}

// --- the part on an editor

class TRecordingMethodView : public TMethodSettingsView
{
public:
    // Keeps the last set of controls and counts the calls. A test therefore sees the final state
    // after a click, not the steps between.
    void ApplyMethodControls(const TMethodControls& controls, const TTaskData& /*task*/) override
    {
        Controls = controls;
        ++Applied;
    }
    void ShowDestMode(int mode) override { Mode = mode; }
    void ShowZipName(const QString& name) override { ZipName = name; }
    void ShowZipSize(const QString& text) override { ZipSize = text; }
    void ShowNoCompTypes(const QString& text) override { NoComp = text; }
    void ShowDriveIdTexts(const QString& methodHint, const QString& panelText) override
    {
        Hint = methodHint;
        Panel = panelText;
    }
    QString EditorCaption() const override { return u"Task"_s; }
    // Gives every anchor a point of its own, so the position of a message tells which control it
    // was attached to.
    QPoint AnchorPos(TMethodAnchor anchor) const override { return QPoint(100 + int(anchor), 0); }

    TMethodControls Controls;
    int Applied = 0;
    int Mode = -1;
    QString ZipName;
    QString ZipSize;
    QString NoComp;
    QString Hint;
    QString Panel;
};

// Stands in for the dialogs: a call is logged with the arguments that matter and answered with
// fixed values. Tests compare Calls to check that a dialog was opened, with which arguments and in
// what order.
class TRecordingMethodDialogs : public TMethodDialogs
{
public:
    bool EditBakSecSettings(TBakOptions options, bool sepDrives, TSecSettings&) override
    {
        Calls << u"bak %1 %2"_s.arg(int(options)).arg(sepDrives);
        return true;
    }
    bool EditSyncSecSettings(bool isFtp, bool sepDrives, TSecSettings&) override
    {
        Calls << u"sync %1 %2"_s.arg(isFtp).arg(sepDrives);
        return true;
    }
    // Sets delDirs to 2 whatever the answer is. A test can therefore see whether the value reaches
    // the task when the user backs out afterwards.
    bool ConfirmSourceDelete(const QString& title, qint32& delDirs) override
    {
        Calls << u"delete "_s + title;
        delDirs = 2;
        return DeleteAnswer;
    }
    // Logs dlSt as it came in, which shows what the settings worked out before the dialog opened.
    // It returns mode 1 and leaves dlSt alone.
    bool EditCompareSettings(QPoint, bool noSzComp, int& mode, int&, bool& dlSt) override
    {
        Calls << u"compare %1 %2"_s.arg(noSzComp).arg(dlSt);
        mode = 1;
        return true;
    }
    // Logs title and hint with a bar between them and fills in the user name. The password
    // argument is left as it came.
    bool EditAccount(const QString& title, const QString& hint, QString& user, QString&) override
    {
        Calls << title + u'|' + hint;
        user = u"me"_s;
        return true;
    }
    // Takes the next password from the queue. An empty queue plays Cancel and leaves pwd
    // untouched.
    bool NewPassword(QPoint, const QString& title, QString& pwd, int) override
    {
        Calls << u"new "_s + title;
        if (NewPasswords.empty())
            return false;
        pwd = NewPasswords.front();
        NewPasswords.pop_front();
        return true;
    }
    QString SelectTimePlaceholder(QPoint) override { return Placeholder; }

    QStringList Calls;
    bool DeleteAnswer = true;
    std::deque<QString> NewPasswords;
    QString Placeholder;
};

// Builds an editor on a task with an ext4 destination and replaces the system queries and dialogs
// by fixed answers. Tests change FTask directly to prepare a state and then call a handler.
class MethodSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTmp.isValid());
        // Resolves links in the temporary path once, so that paths built with P() have the same
        // form throughout.
        FBase = QDir(FTmp.path()).canonicalPath();
        FTask.SetTaskDefaults();
        FTask.TargetType = fsExt4;
        FTask.CreationTime = true;
        FView.MainPage = epSettings;
        TMethodEnvironment env;
        // Reads FSnapshots at the time of the call, not at setup, so a test can switch snapshots
        // off later.
        env.SnapshotPossible = [this](const QString&) { return FSnapshots; };
        env.IsAdmin = [] { return true; };
        env.FileSystem = [](const QString&) { return fsBTRFS; };
        Method().SetEnvironment(env);
        Method().SetView(&FMethodView);
        Method().SetDialogs(&FDialogs);
        // Comes last, so that nothing done during setup counts as a change. Tests that expect
        // esSaved after a refused question rely on it.
        FEditor.ChangeEditStatus(esSaved);
    }
    void TearDown() override
    {
        // FMethodView and FDialogs are declared after FEditor and are destroyed before it, so the
        // settings have to let go of them first.
        Method().SetView(nullptr);
        Method().SetDialogs(nullptr);
    }
    TMethodSettings& Method() { return FEditor.Method(); }
    QString P(const QString& rel) const { return FBase + u'/' + rel; }
    // Creates the folder on disk and puts an entry straight into the task. The editor is not told,
    // so a test that needs the controls to follow calls an update itself.
    void AddSource(const QString& path, const QString& label = QString())
    {
        QDir().mkpath(path);
        auto entry = std::make_unique<TExtensionList>(FTask.DefaultPeriod(), sdmNormal);
        entry->VPath = entry->SPath = path;
        entry->VName = label;
        entry->IsAvailable = true;
        FTask.SourceDirs.push_back(std::move(entry));
    }
    QStringList Messages() const
    {
        QStringList texts;
        for (const TMessageRequest& m : FPrompts.Messages)
            texts << m.Msg;
        return texts;
    }

    QTemporaryDir FTmp;
    QString FBase;
    // Declared before FEditor, so the prompt service exists for the editor's whole life, including
    // its destruction.
    test::TScriptedPromptService FPrompts;
    TTaskData FTask;
    test::TRecordingEditorView FView;
    TBackupEditor FEditor {FTask, FView};
    TRecordingMethodView FMethodView;
    TRecordingMethodDialogs FDialogs;
    bool FSnapshots = true;
};

TEST_F(MethodSettingsTest, ZipLayoutsWriteNewArchivesAndSeparateFilesUpdateAgain)
{
    AddSource(P(u"a/Docs"_s));
    Method().BuModeCBCloseUp(2);
    // Mode 2 is the use bit without the reset bit, which the task holds as UseArch without
    // ArchBit. ClearDest is set for any mode but 0.
    EXPECT_TRUE(FTask.ClearDest && FTask.UseArch && !FTask.ArchBit);
    for (const int mode : {4, 5, 6, 7}) {
        Method().MethodRadioClick(mode);
        // The page shows mode 1 for archives although ClearDest is off in the task, so the two
        // must not be derived from each other in these layouts.
        EXPECT_EQ(FMethodView.Controls.BackupMode, 1) << mode;
        EXPECT_FALSE(FMethodView.Controls[mcBuModeCB].Enabled) << mode;
        EXPECT_FALSE(FTask.ClearDest) << mode;
    }
    // Coming back from an archive layout starts with "Update", not with the mode 2 chosen at the
    // beginning.
    Method().MethodRadioClick(1);
    EXPECT_EQ(FMethodView.Controls.BackupMode, 0);
    EXPECT_TRUE(FMethodView.Controls[mcBuModeCB].Enabled);
    EXPECT_EQ(FEditor.EditStatus, esChanged);
}

// A source added or removed applies the same layout again: a full backup stays one (only
// another layout starts with "Update").
TEST_F(MethodSettingsTest, TheSameLayoutAgainKeepsTheBackupMode)
{
    AddSource(P(u"a/Docs"_s));
    FTask.DestMode = 1;
    // The layout was written into the task directly; this call brings the page and the settings to
    // it before the backup mode is chosen.
    Method().ShowDestMode();
    Method().BuModeCBCloseUp(1);
    AddSource(P(u"a/Mail"_s));
    Method().UpdateMethodControls();
    EXPECT_TRUE(FTask.ClearDest && FTask.ArchBit);
    EXPECT_EQ(FMethodView.Controls.BackupMode, 1);
    // Layout 0 differs from the current 1, so here the mode is reset, in contrast to the refresh
    // above.
    Method().MethodRadioClick(0);
    EXPECT_FALSE(FTask.ClearDest || FTask.ArchBit);
    EXPECT_EQ(FMethodView.Controls.BackupMode, 0);
}

TEST_F(MethodSettingsTest, LayoutFiveShowsTheRootDirectoryAndGivesTheNameBack)
{
    AddSource(P(u"a/Docs"_s));
    FTask.ZipName = FTask.UserZipName = u"Mine-%date%"_s;
    Method().MethodRadioClick(4);
    EXPECT_EQ(FMethodView.ZipName, u"Mine-%date%"_s);
    Method().MethodRadioClick(5);
    // The fixed text replaces the name just in this layout. Layout 7 then shows the user's own
    // name again, so it must not be overwritten while 5 is active.
    EXPECT_EQ(FMethodView.ZipName, u"<root directory>"_s);
    EXPECT_FALSE(FMethodView.Controls[mcZipName].Enabled);
    Method().MethodRadioClick(7);
    EXPECT_EQ(FMethodView.ZipName, u"Mine-%date%"_s);
    EXPECT_EQ(FTask.ZipName, u"Mine-%date%"_s);
    EXPECT_TRUE(FMethodView.Controls[mcZipName].Enabled);
}

TEST_F(MethodSettingsTest, TheSummaryBoxOnTheZipPageSwitchesToSeparateFiles)
{
    AddSource(P(u"a/Docs"_s));
    Method().MethodRadioClick(4);
    // The summary needs separate files, so ticking the box leaves layout 4 for 0. The tick has to
    // survive the change of layout.
    Method().cbCopySummaryClick(true);
    EXPECT_EQ(FTask.DestMode, 0);
    EXPECT_EQ(FMethodView.Mode, 0);
    EXPECT_TRUE(FTask.CopySummary);
    EXPECT_TRUE(FMethodView.Controls[mcCopySummary].Checked);
    // Encryption is not offered with it.
    EXPECT_FALSE(FMethodView.Controls[mcEncrypt].Enabled);
}

TEST_F(MethodSettingsTest, AFailingCheckFallsBackToTheLayoutThatSeparatesDrives)
{
    AddSource(P(u"a/Docs"_s));
    // Both paths end in "Docs", which layouts 3 and 5 can't tell apart. The fallback depends on
    // the group: 3 goes to 0, and 5 goes to 6, so archives stay archives.
    AddSource(P(u"b/Docs"_s));
    Method().MethodRadioClick(3);
    EXPECT_EQ(FTask.DestMode, 0);
    EXPECT_EQ(FMethodView.Mode, 0);
    ASSERT_EQ(FPrompts.Messages.size(), 1u);
    EXPECT_EQ(FPrompts.Messages[0].Msg,
              u"The selected method \"Separated by root directory\" requires\nunique names of "
              "the last subdirectory of each selected path!"_s);
    EXPECT_EQ(FPrompts.Messages[0].Pos, FView.AnchorPos(eaProcessGroup));
    Method().MethodRadioClick(5);
    EXPECT_EQ(FTask.DestMode, 6);
    EXPECT_EQ(FMethodView.Mode, 6);
    EXPECT_FALSE(FMethodView.Controls[mcZipCompress].Shown);
}

// The lower bound is 65536 bytes, or 64 KiB: 65535 is refused and 65536 is taken. A stored 0 means
// unlimited, and the word is accepted in capitals as well.
TEST_F(MethodSettingsTest, ZipSizes)
{
    struct TRow
    {
        QString Text;
        qint64 Size;
        bool Refused;
    };
    const TRow rows[] = {
        {u"65536"_s, 65536, false},     {u"64 KiB"_s, 65536, false},
        {u"65535"_s, 0, true},          {u"64000"_s, 0, true},
        {u"UNLIMITED"_s, 0, false},     {u"650 MiB"_s, 650ll << 20, false},
        {u"2 GiB"_s, 2ll << 30, false}, {u"lots"_s, 0, true},
    };
    for (const TRow& row : rows) {
        // Starts from a size that no row expects, so a stored 0 must come from the call.
        FTask.MaxZipSize = 12345678;
        FPrompts.Messages.clear();
        FMethodView.ZipSize.clear();
        Method().SetZipSize(row.Text);
        EXPECT_EQ(FTask.MaxZipSize, row.Size) << Str(row.Text);
        // A refused text and "UNLIMITED" both end with 0 in the task; just the message tells them
        // apart.
        EXPECT_EQ(Messages(), row.Refused ? QStringList {u"Invalid size value!"_s} : QStringList())
            << Str(row.Text);
        if (row.Refused) {
            EXPECT_EQ(FMethodView.ZipSize, u"unlimited"_s);
        }
    }
    // The same size again changes nothing.
    Method().SetZipSize(u"2 GiB"_s);
    FEditor.ChangeEditStatus(esSaved);
    Method().SetZipSize(u"2 GiB"_s);
    EXPECT_EQ(FEditor.EditStatus, esSaved);
}

// Layouts against sources on two mounts and with shared labels.
TEST_F(MethodSettingsTest, TheLayoutCheckAgainstTheSources)
{
    test::TFakeMounts mounts;
    mounts.AddStandardDisks();
    const QString one = mounts.Folder(u"one"_s);
    const QString two = mounts.Folder(u"two"_s);
    // Two partitions mounted at two folders, with different device numbers, count as two volumes.
    mounts.Mount(one, u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
    mounts.Mount(two, u"ext4"_s, u"/dev/sdc2"_s, 8, 34);
    struct TRow
    {
        QStringList Paths;
        QStringList Labels;
        // The layouts that must refuse these sources. Layouts 0 and 6 appear in no row, which is
        // why they can serve as fallbacks.
        QList<int> Fails;
    };
    const TRow rows[] = {
        // last names repeat: 3 and 5 fail
        {{one + u"/x/Docs"_s, one + u"/y/Docs"_s}, {}, {3, 5}},
        // two mounts: 1, 2, 4, 7 fail
        {{one + u"/Docs"_s, two + u"/Work"_s}, {}, {1, 2, 4, 7}},
        // both: every layout but 0 and 6
        {{one + u"/Docs"_s, two + u"/Docs"_s}, {}, {1, 2, 3, 4, 5, 7}},
        // two mounts with the label of the first: one volume
        {{one + u"/Docs"_s, two + u"/Work"_s}, {u"USB"_s, u"usb"_s}, {}},
        // one mount, distinct names
        {{one + u"/Docs"_s, one + u"/Work"_s}, {}, {}},
    };
    for (const TRow& row : rows) {
        FTask.SourceDirs.clear();
        for (int i = 0; i < row.Paths.size(); ++i)
            AddSource(row.Paths[i], row.Labels.value(i));
        for (int mode = 0; mode <= 7; ++mode) {
            // Sets the layout in the task without the click handler, whose fallback would move a
            // failing layout to another one before it could be checked.
            FTask.DestMode = mode;
            FPrompts.Messages.clear();
            EXPECT_EQ(Method().CheckMethodForSources(QString(), QString(), -1),
                      !row.Fails.contains(mode))
                << Str(row.Paths.join(u' ')) << " mode " << mode;
            EXPECT_EQ(FPrompts.Messages.size(), row.Fails.contains(mode) ? 1u : 0u);
        }
        // Layout 1 fails in exactly those rows whose sources lie on more than one volume, so it
        // gives the expected answer here.
        EXPECT_EQ(Method().SourcesOnOneDrive(), !row.Fails.contains(1))
            << Str(row.Paths.join(u' '));
    }
    // A folder about to replace entry 1, and one about to be added.
    FTask.SourceDirs.clear();
    AddSource(one + u"/Docs"_s);
    AddSource(two + u"/Work"_s);
    FTask.DestMode = 3;
    // Index -1 adds the folder to the existing ones: one/Docs and two/Docs then share their last
    // name, which layout 3 refuses.
    EXPECT_FALSE(Method().CheckMethodForSources(two + u"/Docs"_s, QString(), -1));
    // Replacing entry 0 leaves "Work" twice. Replacing entry 1 with the same folder is fine,
    // because the entry being replaced is left out of the comparison.
    EXPECT_FALSE(Method().CheckMethodForSources(two + u"/Work"_s, QString(), 0));
    EXPECT_TRUE(Method().CheckMethodForSources(two + u"/Work"_s, QString(), 1));
    FTask.DestMode = 1;
    // Added, one/New stands beside the source on the second mount and layout 1 fails. In place of
    // entry 1 it leaves both sources on the first mount.
    EXPECT_FALSE(Method().CheckMethodForSources(one + u"/New"_s, QString(), -1));
    EXPECT_TRUE(Method().CheckMethodForSources(one + u"/New"_s, QString(), 1));
}

TEST_F(MethodSettingsTest, BackupModeAndArchiveBoxes)
{
    AddSource(P(u"a/Docs"_s));
    struct TRow
    {
        int Index;
        bool Use, Reset, Clear;
    };
    // Use is bit 2 of the index, Reset is bit 1, and Clear is set for any index but 0. The row for
    // 0 comes last because the steps after the loop need "Update" and its unlocked boxes.
    for (const TRow& row : {TRow {3, true, true, true}, TRow {1, false, true, true},
                            TRow {2, true, false, true}, TRow {0, false, false, false}}) {
        Method().BuModeCBCloseUp(row.Index);
        EXPECT_EQ(FTask.UseArch, row.Use) << row.Index;
        EXPECT_EQ(FTask.ArchBit, row.Reset) << row.Index;
        EXPECT_EQ(FTask.ClearDest, row.Clear) << row.Index;
        EXPECT_EQ(FMethodView.Controls[mcUseArchivCB].Enabled, row.Index == 0) << row.Index;
        EXPECT_EQ(FMethodView.Controls[mcResArchivCB].Enabled, row.Index == 0) << row.Index;
        EXPECT_EQ(FMethodView.Controls[mcArchFile].Shown, row.Index == 0) << row.Index;
        // Reads the mode back from the task's three flags, so both directions of the mapping are
        // held together.
        EXPECT_EQ(BackupModeOfTask(FTask), row.Index);
    }
    // "Update" with the archive bit: "Reset" and the filter box appear; unchecking "Use"
    // unchecks both.
    Method().UseArchivCBClick(true);
    EXPECT_TRUE(FMethodView.Controls[mcResArchivCB].Shown);
    EXPECT_FALSE(FMethodView.Controls[mcCompareBtn].Shown);
    Method().ResArchivCBClick(true);
    Method().cbArchFileClick(true);
    EXPECT_TRUE(FMethodView.Controls[mcPreview].Shown);
    Method().UseArchivCBClick(false);
    EXPECT_FALSE(FTask.ArchBit || FTask.OnlyArch);
    EXPECT_FALSE(FMethodView.Controls[mcResArchivCB].Shown);
    EXPECT_TRUE(FMethodView.Controls[mcCompareBtn].Shown);

    // A task read with a clearing mode shows it, and synchronisation goes off.
    FTask.ClearDest = FTask.ArchBit = true;
    FTask.SyncMode = 1;
    // The flags were set behind the settings' back. The call derives mode 1 from them and switches
    // the sync mode to 0, since a clearing mode excludes synchronisation.
    Method().ShowBackupMode();
    EXPECT_EQ(FMethodView.Controls.BackupMode, 1);
    EXPECT_EQ(FTask.SyncMode, 0);
    // ClearDest without either box is "Update".
    FTask.ClearDest = true;
    FTask.UseArch = FTask.ArchBit = false;
    Method().ShowBackupMode();
    // Without a use or reset bit there is no clearing mode to show, so the flag is cleared in the
    // task too and both agree on 0.
    EXPECT_FALSE(FTask.ClearDest);
    EXPECT_EQ(FMethodView.Controls.BackupMode, 0);
}

// --- the questions

TEST_F(MethodSettingsTest, NoToDisablingEncryptionKeepsThePassword)
{
    AddSource(P(u"a/Docs"_s));
    FTask.Encrypt = 1;
    FTask.FixPassword = true;
    FTask.CryptPwd = u"secret-1"_s;
    FPrompts.Answers = {mrNo};
    Method().cbEncryptClick(false);
    EXPECT_EQ(FTask.Encrypt, 1);
    EXPECT_EQ(FTask.CryptPwd, u"secret-1"_s);
    // The user has already unticked the box on the page, so after No the controls must show it
    // ticked again.
    EXPECT_TRUE(FMethodView.Controls[mcEncrypt].Checked);
    EXPECT_EQ(Messages(), QStringList {u"Do you really want to disable the encryption?"_s});
    EXPECT_EQ(FPrompts.Messages[0].Pos, FMethodView.AnchorPos(maPasswordButton));
    EXPECT_EQ(FEditor.EditStatus, esSaved);

    FPrompts.Answers = {mrYes};
    Method().cbEncryptClick(false);
    EXPECT_EQ(FTask.Encrypt, 0);
    EXPECT_TRUE(FTask.CryptPwd.isEmpty());
    EXPECT_FALSE(FTask.FixPassword);
    EXPECT_EQ(FEditor.EditStatus, esChanged);
    // On again: the key length chosen before.
    Method().rbEncClick(3);
    Method().cbEncryptClick(true);
    EXPECT_EQ(FTask.Encrypt, 3);
}

TEST_F(MethodSettingsTest, AWrongCurrentPasswordChangesNothing)
{
    AddSource(P(u"a/Docs"_s));
    FTask.Encrypt = 1;
    FTask.FixPassword = true;
    FTask.CryptPwd = u"secret-1"_s;
    FDialogs.NewPasswords = {u"other"_s};
    // Two answers are needed: one confirms the password prompt, the other closes the message that
    // the password is invalid.
    FPrompts.Answers = {mrOk, mrOk};
    // Differs from the stored password in the case of one letter, so the comparison must be
    // case-sensitive.
    FPrompts.Passwords = {u"Secret-1"_s};
    Method().btnCryptPasswordClick();
    EXPECT_EQ(FTask.CryptPwd, u"secret-1"_s);
    EXPECT_EQ(FPrompts.Asked.value(1), u"The entered password is invalid!"_s);
    // The dialog for the new password is not opened before the current one has been accepted, so
    // "other" stays in its queue for the successful attempt below.
    EXPECT_TRUE(FDialogs.Calls.isEmpty());
    // Removing it with a wrong one leaves the box checked.
    FPrompts.Answers = {mrOk, mrOk};
    FPrompts.Passwords = {u"nope"_s};
    Method().cbFixPwdClick(false);
    EXPECT_TRUE(FTask.FixPassword);
    EXPECT_TRUE(FMethodView.Controls[mcFixPwd].Checked);
    EXPECT_EQ(FTask.CryptPwd, u"secret-1"_s);
    // A cancelled prompt too.
    FPrompts.Answers = {};
    Method().cbFixPwdClick(false);
    EXPECT_EQ(FTask.CryptPwd, u"secret-1"_s);
    EXPECT_EQ(FEditor.EditStatus, esSaved);

    // The right one: changed.
    FPrompts.Answers = {mrOk};
    FPrompts.Passwords = {u"secret-1"_s};
    Method().btnCryptPasswordClick();
    EXPECT_EQ(FTask.CryptPwd, u"other"_s);
    EXPECT_EQ(FDialogs.Calls, QStringList {u"new File encryption"_s});
    EXPECT_EQ(FPrompts.Asked.last(),
              u"Do you really want to change the password?\nType the current password to confirm "
              "the change!"_s);
    // Removed with the right one.
    FPrompts.Answers = {mrOk};
    FPrompts.Passwords = {u"other"_s};
    Method().cbFixPwdClick(false);
    EXPECT_FALSE(FTask.FixPassword);
    EXPECT_TRUE(FTask.CryptPwd.isEmpty());
    EXPECT_FALSE(FMethodView.Controls[mcCryptPassword].Enabled);
    // Checked anew: a cancelled new password leaves the box unchecked.
    Method().cbFixPwdClick(true);
    EXPECT_FALSE(FTask.FixPassword);
    FDialogs.NewPasswords = {u"third"_s};
    Method().cbFixPwdClick(true);
    EXPECT_TRUE(FTask.FixPassword);
    EXPECT_EQ(FTask.CryptPwd, u"third"_s);
    EXPECT_TRUE(FMethodView.Controls[mcCryptPassword].Enabled);
    // No text ever names the password.
    for (const QString& text : FPrompts.Asked)
        for (const QString& pwd : {u"secret-1"_s, u"other"_s, u"third"_s})
            EXPECT_FALSE(text.contains(pwd)) << Str(text);
    EXPECT_FALSE(TMethodSettings::FixedPasswordNote().isEmpty());
}

// With Encrypt 1 the mode changes from 1 to 3 at 16 characters. Fifteen "ä" take 30 bytes in UTF-8
// and still give 1, while sixteen "a" take 16 bytes and give 3, so the byte count does not decide.
// Encrypt 2 stays at 1 even with 20 characters, and 3 gives 3 for a single one.
TEST_F(MethodSettingsTest, KeyModesByTheLengthOfThePassword)
{
    struct TRow
    {
        int Encrypt;
        QString Pwd;
        int Mode;
    };
    const TRow rows[] = {
        {1, QString(15, u'a'), 1},
        {1, QString(16, u'a'), 3},
        {1, QString(15, u'\u00e4'), 1},
        {1, QString(16, u'\u00e4'), 3},
        {1, QString(8, u'\u20ac'), 1},
        {2, QString(20, u'a'), 1},
        {3, u"a"_s, 3},
    };
    for (const TRow& row : rows) {
        FTask.Encrypt = row.Encrypt;
        EXPECT_EQ(Method().GetCryptKeyMode(row.Pwd.toUtf8()), row.Mode)
            << row.Encrypt << " " << row.Pwd.size();
    }
}

TEST_F(MethodSettingsTest, TheSyncQuestionComesOnlyOnTheOptionsPage)
{
    AddSource(P(u"a/Docs"_s));
    FView.MainPage = epDirectories;
    // SetSyncMode returns the mode that is in force afterwards, here the requested one, as the
    // directories page asks no question.
    EXPECT_EQ(Method().SetSyncMode(2), 2);
    EXPECT_TRUE(FPrompts.Asked.isEmpty());
    EXPECT_TRUE(FMethodView.Controls[mcKeepSync].Enabled);
    EXPECT_EQ(Method().SetSyncMode(0), 0);

    FView.MainPage = epOptions;
    FPrompts.Answers = {mrNo};
    Method().cbSyncCloseUp(1);
    // The list on the page already stands at 1 when the answer is No. The task must remain at 0
    // and the controls tied to synchronisation stay disabled.
    EXPECT_EQ(FTask.SyncMode, 0);
    ASSERT_EQ(FPrompts.Asked.size(), 1);
    EXPECT_TRUE(FPrompts.Asked[0].startsWith(u"Enabling synchronization will delete files"_s));
    EXPECT_EQ(FPrompts.Messages[0].Pos, FMethodView.AnchorPos(maSyncBox));
    EXPECT_FALSE(FMethodView.Controls[mcSyncWhen].Enabled);
    FPrompts.Answers = {mrYes};
    Method().cbSyncCloseUp(3);
    EXPECT_EQ(FTask.SyncMode, 3);
    EXPECT_TRUE(FMethodView.Controls[mcSyncWhen].Enabled);
    EXPECT_TRUE(FView.Caption.contains(u" (S)"_s)) << Str(FView.Caption);
    // Already on: no question.
    Method().cbSyncCloseUp(1);
    EXPECT_EQ(FTask.SyncMode, 1);
    // The two questions are the refused one and the accepted one. Going from mode 3 to 1 adds
    // none, because synchronisation was already on.
    EXPECT_EQ(FPrompts.Asked.size(), 2);
    // Security copies in place of the trash.
    FTask.UseRecycler = true;
    Method().KeepSyncCBClick(true);
    // Replaced files go either to the trash or into security copies, so ticking the copies clears
    // the trash choice in the task and locks its box.
    EXPECT_FALSE(FTask.UseRecycler);
    EXPECT_FALSE(FMethodView.Controls[mcSyncRecycle].Enabled);
    EXPECT_TRUE(FMethodView.Controls[mcSyncName].Enabled);
    Method().SyncNameBtnClick();
    Method().BakNameBtnClick();
    EXPECT_EQ(FDialogs.Calls, (QStringList {u"sync 0 1"_s, u"bak 0 1"_s}));
}

TEST_F(MethodSettingsTest, SourceDeletionAndSynchronisationExcludeEachOther)
{
    AddSource(P(u"a/Docs"_s));
    FView.MainPage = epSettings;
    FTask.SyncMode = 1;
    // Deleting the sources: No to the second question leaves the box unchecked.
    FPrompts.Answers = {mrNo};
    Method().cbSourceDeleteClick(true);
    EXPECT_FALSE(FTask.DeleteFile);
    // The dialog returned 2 for the directories, but a declined follow-up must not leave a part of
    // the answer in the task.
    EXPECT_EQ(FTask.DelSourceDelDir, 0);
    EXPECT_EQ(FTask.SyncMode, 1);
    EXPECT_EQ(FPrompts.Asked.value(0),
              u"Deleting of files at source and synchronization are incompatible!\n"
              "Synchronization will be disabled by the program - continue?"_s);
    FPrompts.Answers = {mrYes};
    Method().cbSourceDeleteClick(true);
    // Deleting sources switches verification on as well, and synchronisation is turned off in
    // exchange.
    EXPECT_TRUE(FTask.DeleteFile && FTask.Verify);
    EXPECT_EQ(FTask.DelSourceDelDir, 2);
    EXPECT_EQ(FTask.SyncMode, 0);
    EXPECT_EQ(FDialogs.Calls.value(0), u"delete Task"_s);

    // Choosing a sync mode now: No keeps "Off" and the box.
    FView.MainPage = epOptions;
    FPrompts.Asked.clear();
    FPrompts.Answers = {mrNo};
    Method().cbSyncCloseUp(2);
    EXPECT_EQ(FTask.SyncMode, 0);
    EXPECT_TRUE(FTask.DeleteFile);
    EXPECT_EQ(FPrompts.Asked,
              QStringList {u"Deleting of files at source and synchronization are incompatible!\n"
                           "Deleting of files at source will be disabled by the program - "
                           "continue?"_s});
    // Yes, then Yes to enabling synchronisation.
    FPrompts.Answers = {mrYes, mrYes};
    Method().cbSyncCloseUp(2);
    EXPECT_EQ(FTask.SyncMode, 2);
    EXPECT_FALSE(FTask.DeleteFile);

    // The confirmation dialog refused.
    FView.MainPage = epSettings;
    // Synchronisation goes off first, so that no incompatibility question comes up and the
    // dialog's refusal alone decides.
    Method().SetSyncMode(0);
    FDialogs.DeleteAnswer = false;
    Method().cbSourceDeleteClick(true);
    EXPECT_FALSE(FTask.DeleteFile);
}

TEST_F(MethodSettingsTest, EncryptionOffAndOnKeepsTheKeyLength)
{
    AddSource(P(u"a/Docs"_s));
    FTask.Encrypt = 3;
    // No password is fixed and no answer is scripted, yet encryption goes off. The length 3 comes
    // from the task here, not from a click on the key-length buttons.
    Method().cbEncryptClick(false);
    EXPECT_EQ(FTask.Encrypt, 0);
    Method().cbEncryptClick(true);
    EXPECT_EQ(FTask.Encrypt, 3);
}

TEST_F(MethodSettingsTest, TheSnapshotBoxTurnsSourceDeletionOff)
{
    AddSource(P(u"a/Docs"_s));
    FTask.DeleteFile = true;
    // Both options exclude each other, and the box clicked last wins: the task's DeleteFile is
    // cleared, not just the display.
    Method().cbUseVssClick(true);
    EXPECT_TRUE(FTask.UseVss);
    EXPECT_FALSE(FTask.DeleteFile);
    EXPECT_FALSE(FMethodView.Controls[mcSourceDelete].Enabled);
    EXPECT_FALSE(FMethodView.Controls[mcSourceDelete].Checked);
    Method().cbUseVssClick(false);
    EXPECT_TRUE(FMethodView.Controls[mcSourceDelete].Enabled);
    // Where no snapshot can be made now (the source not mounted, another user) the box is off,
    // but the task keeps its choice for the machine it runs on.
    FTask.UseVss = true;
    FSnapshots = false;
    Method().UpdateOptionControls();
    // A disabled box is normally shown without a tick, but this display state must not be written
    // back to the task.
    EXPECT_TRUE(FTask.UseVss);
    EXPECT_FALSE(FMethodView.Controls[mcUseVss].Enabled);
}

TEST_F(MethodSettingsTest, AccountComparisonAndPlaceholder)
{
    AddSource(P(u"a/Docs"_s));
    FTask.Destination = u"/srv/backup"_s;
    Method().btnAccountClick();
    EXPECT_EQ(FTask.UserAccount, u"me"_s);
    EXPECT_EQ(FDialogs.Calls.value(0),
              u"Data backup|User account for connection to\n/srv/backup"_s);
    // The automatic daylight-saving rule: a FAT destination of a btrfs source differs.
    FTask.DstIgnore = 2;
    FTask.TargetType = fsFat;
    Method().DstBtnClick();
    EXPECT_EQ(FDialogs.Calls.value(1), u"compare 0 1"_s);
    EXPECT_EQ(FTask.DstIgnore, 1);
    EXPECT_EQ(FTask.CompareMode, 1);

    FTask.DestMode = 4;
    FTask.ZipName = u"Zip-"_s;
    FDialogs.Placeholder = u"%date%"_s;
    // Position 4 is the end of "Zip-", where the placeholder is inserted.
    Method().PhZipBtnClick(4, 0);
    EXPECT_EQ(FTask.ZipName, u"Zip-%date%"_s);
    FTask.DestMode = 5;
    // In layout 5 the position 0 is not taken literally: the placeholder goes behind the fixed
    // text and a hyphen.
    Method().PhZipBtnClick(0, 0);
    EXPECT_EQ(FTask.ZipName, u"<root directory>-%date%"_s);
}

// The task reader sets the synchronisation mode halfway through the task: nothing read before
// or after it is lost to the rules of a task not complete yet.
TEST_F(MethodSettingsTest, ReadingATaskKeepsItsOptions)
{
    AddSource(P(u"a/Docs"_s));
    FTask.Destination = P(u"dest"_s);
    FTask.UseVss = true;
    FTask.CopyPermissions = FTask.CopyAltStreams = true;
    FTask.SyncMode = 1;
    FTask.UseRecycler = true;
    const QString path = P(u"task.buj"_s);
    ASSERT_TRUE(FTask.WriteTaskFile(path));
    // With the editor attached, reading the file runs the editor's rules too, which is the
    // situation under test.
    FTask.SetEditor(&FEditor);
    // On this page switching on synchronisation asks nothing; reading a task must not stop for a
    // question.
    FView.MainPage = epDirectories;
    ASSERT_TRUE(FTask.ReadTaskFile(path, true, iaNone));
    // FTask is declared before FEditor and outlives it, so it must not keep a pointer to the
    // editor.
    FTask.SetEditor(nullptr);
    EXPECT_TRUE(FPrompts.Asked.isEmpty());
    EXPECT_TRUE(FTask.UseVss);
    EXPECT_TRUE(FTask.CopyPermissions && FTask.CopyAltStreams);
    EXPECT_EQ(FTask.SyncMode, 1);
    EXPECT_TRUE(FTask.UseRecycler);

    // A destination not reachable now keeps the choices that depend on its file system.
    FTask.TargetType = fsNotAvail;
    Method().UpdateOptionControls();
    // The box is disabled but the task keeps its three choices, since an unreachable destination
    // says nothing about its file system.
    EXPECT_TRUE(FTask.CopyPermissions && FTask.CopyAltStreams && FTask.UseRecycler);
    EXPECT_FALSE(FMethodView.Controls[mcCopyPerms].Enabled);
    // A FAT one does not.
    FTask.TargetType = fsFat;
    Method().UpdateOptionControls();
    // FAT is known to hold neither permissions nor streams, so here the choices are cleared in the
    // task as well.
    EXPECT_FALSE(FTask.CopyPermissions || FTask.CopyAltStreams);
}

} // namespace
} // namespace qv
