/*
 * Drives the destination part of a real TBackupEditor over a real TTaskData, with the panel, the
 * dialogs and the prompts replaced by doubles that record and answer as scripted. A case presets
 * the doubles, calls the handler of a click or key, and compares the task's fields, what the view
 * was told and what was asked. The doubles keep their state between calls, so cases reset the edit
 * status and the recorded lists before a step they check. The free-space query is captured instead
 * of run, which lets a case decide when and in what order answers arrive. Volume labels come from
 * fake mounts, and the last test repeats the volume-name form on a real loop mount.
 */
#include "editor/DestinationEdit.h"

#include "EditorDoubles.h"
#include "FakeMounts.h"
#include "LoopVolume.h"
#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include "base/BuConsts.h"
#include "base/Prompts.h"
#include "editor/BackupEditor.h"
#include "editor/EditorSettings.h"
#include "platform/MountTable.h"
#include "task/TaskData.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// The panel as the logic sees it: what it was told to show.
class TRecordingDestView : public TDestinationView
{
public:
    TDestPage DestPage() const override { return Page; }
    // Stored without a call back into the logic, so DestPage returns either what a case preset or
    // what the logic showed last.
    void ShowDestPage(TDestPage page) override { Page = page; }
    // Kept as a call and not as a state, so a case can see that the button was set again even if
    // its value did not change.
    void CheckDestKind(bool ftp) override { Calls << (ftp ? u"check ftp"_s : u"check win"_s); }
    void ShowFtpText(const QString& text) override { FtpText = text; }
    QString DestText() const override { return Text; }
    void SetDestText(const QString& text) override { Text = text; }
    void SetDestCaret(int pos) override { Caret = pos; }
    void FocusDest() override { Calls << u"focus"_s; }
    void ShowDestHistory(const QStringList& items, int selected) override
    {
        Items = items;
        // A negative index replaces the items and leaves the edit text alone. An index past the
        // end would give an empty text, since QStringList::value does not fail.
        if (selected >= 0)
            Text = items.value(selected);
    }
    QStringList DestHistory() const override { return Items; }
    void SetDestHint(const QString& hint) override { Hint = hint; }
    void ShowLocalDestItems(bool local) override { Local = local; }
    void ShowLogSummary(const QString& text) override { LogSummary = text; }
    // The anchor's number becomes the x coordinate, so different anchors give different points.
    QPoint DestAnchorPos(TDestAnchor anchor) const override { return QPoint(int(anchor), 1); }

    TDestPage Page = dpWin;
    QString Text;
    QString FtpText;
    QString Hint;
    QString LogSummary;
    QStringList Items;
    QStringList Calls;
    // -1 means that no caret was set, which differs from a caret set to 0.
    int Caret = -1;
    // Empty until the logic says something, so "not told" is not mistaken for "told false".
    std::optional<bool> Local;
};

// Dialogs that answer as scripted and keep what they were asked.
class TScriptedDestDialogs : public TDestinationDialogs
{
public:
    bool EditFtpSettings(TFtpParams& aFtpPar, int aPage) override
    {
        // Recorded before the answer is decided, so a cancelled dialog counts as asked too.
        Asked << u"ftp %1"_s.arg(aPage);
        if (!FtpOk)
            return false;
        // Accepting fills in just the host and the user name, which the cases below use as a
        // complete connection. A refusal leaves the parameters untouched.
        aFtpPar.Host = u"127.0.0.1"_s;
        aFtpPar.Username = u"qv"_s;
        return true;
    }
    bool BrowseDirectory(const QString& title, bool hidden, bool /*fileView*/,
                         const QString& /*homeDir*/, QString& dir) override
    {
        // dir holds the start folder on entry and the chosen one on return, so it has to be noted
        // before it is overwritten.
        Asked << u"browse %1|%2|%3"_s.arg(title, hidden ? u"hidden"_s : QString(), dir);
        if (!Chosen)
            return false;
        dir = *Chosen;
        return true;
    }
    QString SelectPlaceholder(QPoint /*pos*/, bool pathPlaceholders) override
    {
        Asked << (pathPlaceholders ? u"placeholder path"_s : u"placeholder time"_s);
        // An empty string stands for a menu closed without a choice.
        return Placeholder;
    }
    bool EnterText(QPoint /*pos*/, const QString& title, const QString& desc,
                   QString& text) override
    {
        Asked << u"text %1|%2|%3"_s.arg(title, desc, text);
        if (!Entered)
            return false;
        text = *Entered;
        return true;
    }
    bool PruneList(QPoint /*pos*/, const QString& /*title*/, const QString& desc,
                   QStringList& list) override
    {
        Asked << u"list %1"_s.arg(desc);
        // The list is replaced only when an answer is scripted. Without one the caller gets false
        // and its list back as it was.
        if (Pruned)
            list = *Pruned;
        return Pruned.has_value();
    }

    // By default the FTP dialog accepts, while the other dialogs act as cancelled until a case
    // gives them an answer.
    bool FtpOk = true;
    std::optional<QString> Chosen;
    QString Placeholder;
    std::optional<QString> Entered;
    std::optional<QStringList> Pruned;
    QStringList Asked;
};

// Wires the doubles to the editor's destination part and keeps the program settings from leaking
// between cases.
class DestinationEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ProgramSettings is global, so the copy settings are saved here and put back in TearDown.
        FSaved = ProgramSettings.CopySettings;
        // The two default sizes differ, so a buffer that follows the kind of destination can be
        // told from one that stays.
        ProgramSettings.CopySettings.BufferSize = 256;
        ProgramSettings.CopySettings.FTPBufferSize = 32;
        Dest().SetView(&View);
        Dest().SetDialogs(&Dialogs);
        // No thread of its own: the tests answer the free-space query themselves.
        Dest().StartFreeSpaceQuery = [this](const QString& path, TDestSpaceEnd onEnd) {
            Queries << path;
            // Only the newest callback is kept. A case that wants to deliver an older answer must
            // copy FOnEnd before the next query starts.
            FOnEnd = std::move(onEnd);
            // Abandoning is only counted and FOnEnd stays callable, so a case can still deliver an
            // answer that comes too late.
            return std::function<void()>([this] { ++Abandoned; });
        };
    }
    void TearDown() override { ProgramSettings.CopySettings = FSaved; }

    TDestinationEdit& Dest() { return Editor.Destination(); }
    void ResetStatus() { Editor.ChangeEditStatus(esSaved); }
    bool Changed() const { return Editor.EditStatus == esChanged; }
    void AddSource(const QString& path)
    {
        // The entry goes straight into the task, past the editor, so adding a source does not
        // itself touch the edit status.
        auto entry = std::make_unique<TExtensionList>(Task.DefaultPeriod(), sdmNormal);
        entry->VPath = entry->SPath = path;
        Task.SourceDirs.push_back(std::move(entry));
    }

    // Before the editor: its query may be abandoned while it goes.
    QStringList Queries;
    int Abandoned = 0;
    TDestSpaceEnd FOnEnd;
    test::TScriptedPromptService Prompts;
    TTaskData Task;
    test::TRecordingEditorView EditorView;
    TRecordingDestView View;
    TScriptedDestDialogs Dialogs;
    // Declared after the task, the views and the dialogs, so it is destroyed before them and does
    // not outlive what it points to.
    TBackupEditor Editor {Task, EditorView};

private:
    TQvCopySettings FSaved;
};

// --- the kind of destination

// Only a buffer the program chose follows the kind of destination; every other size stays.
TEST_F(DestinationEditTest, BufferFollowsTheKindOnlyWhenItIsTheProgramsOwn)
{
    Task.FtpPar.Host = u"127.0.0.1"_s;
    Task.FtpPar.Username = u"qv"_s;
    struct Case
    {
        bool ToFtp;
        int Before, After;
    };
    // Going to FTP, 256 equals the folder default and becomes 32, while 100 matches no default and
    // stays. 32 is kept as it is already the FTP size, and 0 is kept in both directions.
    const Case cases[] = {
        {true, 256, 32},  {true, 32, 32},    {true, 100, 100},  {true, 0, 0},
        {false, 32, 256}, {false, 256, 256}, {false, 100, 100}, {false, 0, 0},
    };
    for (const Case& c : cases) {
        // Each round starts on the opposite page with the matching BuFtp, because a page that is
        // already shown would skip the switch.
        View.Page = c.ToFtp ? dpWin : dpFtp;
        Task.BuFtp = !c.ToFtp;
        Task.TaskBufferSize = c.Before;
        EXPECT_TRUE(Dest().SwitchDestinationPage(c.ToFtp, false));
        EXPECT_EQ(Task.TaskBufferSize, c.After) << c.ToFtp << " " << c.Before;
        EXPECT_EQ(Task.BuFtp, c.ToFtp);
        EXPECT_EQ(View.Page, c.ToFtp ? dpFtp : dpWin);
    }
    // Nothing asked: the connection was complete and nobody asked for the dialog.
    EXPECT_TRUE(Dialogs.Asked.isEmpty()) << Str(Dialogs.Asked.join(u'\n'));
    // A page already shown changes nothing of the task.
    Task.TaskBufferSize = 256;
    // The task is deliberately at odds with the page shown. A switch that did its work here would
    // turn BuFtp on and 256 into 32.
    Task.BuFtp = false;
    View.Page = dpFtp;
    EXPECT_TRUE(Dest().SwitchDestinationPage(true, true));
    EXPECT_EQ(Task.TaskBufferSize, 256);
    EXPECT_FALSE(Task.BuFtp);
}

// A complete connection asks again when the user picks "FTP server", not while the editor
// fills its controls; an incomplete one always asks.
TEST_F(DestinationEditTest, FtpSettingsAreAskedUnlessTheEditorFillsItsControls)
{
    struct Case
    {
        bool Complete, Busy, Asked;
    };
    for (const Case c : {Case {true, false, true}, Case {true, true, false},
                         Case {false, true, true}, Case {false, false, true}}) {
        // Set again in each round, since an accepted dialog writes a host and would make the next
        // incomplete case complete.
        Task.FtpPar.Host = c.Complete ? u"127.0.0.1"_s : QString();
        Task.FtpPar.Username = u"qv"_s;
        Task.BuFtp = false;
        View.Page = dpWin;
        Dialogs.Asked.clear();
        ResetStatus();
        Editor.UpdateBusy = c.Busy;
        Dest().rbFtpClick();
        // Taken back before the checks, so that the busy state does not reach the next round.
        Editor.UpdateBusy = false;
        EXPECT_EQ(Dialogs.Asked, c.Asked ? QStringList {u"ftp 0"_s} : QStringList())
            << c.Complete << c.Busy;
        EXPECT_TRUE(Task.BuFtp);
        EXPECT_EQ(View.Page, dpFtp);
        // Only an answered dialog counts as a change by the user. Switching while the editor fills
        // its controls must not mark the task as changed.
        EXPECT_EQ(Changed(), c.Asked);
        EXPECT_EQ(View.FtpText.isEmpty(), !c.Asked);
        EXPECT_EQ(View.Local, std::optional<bool>(false));
        View.FtpText.clear();
    }
}

TEST_F(DestinationEditTest, CancelledFtpDialogLeavesTheFolderPage)
{
    Task.FtpPar.Host = u"127.0.0.1"_s;
    Task.FtpPar.Username = u"qv"_s;
    Task.TaskBufferSize = 256;
    Dialogs.FtpOk = false;
    // Called directly first: the refusal has to come back as false, with neither the kind nor the
    // buffer size touched.
    EXPECT_FALSE(Dest().SwitchDestinationPage(true, true));
    EXPECT_FALSE(Task.BuFtp);
    EXPECT_EQ(Task.TaskBufferSize, 256);

    View.Page = dpWin;
    ResetStatus();
    Dest().rbFtpClick();
    EXPECT_FALSE(Task.BuFtp);
    EXPECT_EQ(View.Page, dpWin);
    // After a click the panel has to be put back as well, so the folder button is checked again
    // and the local menu items return.
    EXPECT_TRUE(View.Calls.contains(u"check win"_s));
    EXPECT_EQ(View.Local, std::optional<bool>(true));
    EXPECT_EQ(Task.TaskBufferSize, 256);
    EXPECT_FALSE(Changed());
}

// --- the drive identifier

TEST_F(DestinationEditTest, DriveIdentifierGetsItsQuestionMark)
{
    struct Case
    {
        const char16_t* Typed;
        const char16_t* Stored;
    };
    // A question mark is appended only when the text has none: "Drv" becomes "Drv?" and an empty
    // text becomes "?", while "a?b" keeps its mark in the middle.
    for (const Case c :
         {Case {u"Drv", u"Drv?"}, Case {u"", u"?"}, Case {u"?", u"?"}, Case {u"Lw?", u"Lw?"},
          Case {u"?-disk", u"?-disk"}, Case {u"a?b", u"a?b"}, Case {u"a b", u"a b?"}}) {
        // Reset in each round, because the dialog is offered the current identifier and the
        // expected question ends with it.
        Task.DriveId = u"Old?"_s;
        Dialogs.Entered = QString::fromUtf16(c.Typed);
        Dialogs.Asked.clear();
        ResetStatus();
        Dest().paDriveIdClick();
        EXPECT_EQ(Task.DriveId, QString::fromUtf16(c.Stored));
        EXPECT_TRUE(Changed());
        EXPECT_EQ(
            Dialogs.Asked,
            QStringList {u"text Drive identifier|Use ? as placeholder for the volume name|Old?"_s});
    }
    // With the dialog cancelled, the identifier stored by the last round, "a b?", has to stay and
    // the task counts as unchanged.
    Dialogs.Entered.reset();
    ResetStatus();
    Dest().paDriveIdClick();
    EXPECT_EQ(Task.DriveId, u"a b?"_s);
    EXPECT_FALSE(Changed());
}

// --- placeholders

TEST_F(DestinationEditTest, PlaceholderGoesToTheRememberedCaretOrTheEnd)
{
    Dialogs.Placeholder = u"%date%"_s;
    // The text has 9 characters and the placeholder 6, so an insertion at the end leaves the caret
    // at 15.
    View.Text = u"/backup/x"_s;
    // Left with the caret at 0: Tag stays 0, the end is taken.
    Dest().BuZielEnter();
    Dest().BuZielExit(0);
    ResetStatus();
    Dest().pmiPlaceholderClick();
    EXPECT_EQ(View.Text, u"/backup/x%date%"_s);
    EXPECT_EQ(Task.Destination, View.Text);
    EXPECT_EQ(View.Caret, int(View.Text.size()));
    EXPECT_EQ(Dest().Tag, 0);
    EXPECT_TRUE(Changed());
    EXPECT_EQ(Dialogs.Asked, QStringList {u"placeholder time"_s});

    // A key release wins over the caret at leaving.
    View.Text = u"/backup/x"_s;
    Dest().BuZielEnter();
    // Position 7 lies just behind "/backup". The later exit with 2 must not replace it, or the
    // placeholder would split the folder name.
    Dest().BuZielKeyUp(7);
    Dest().BuZielExit(2);
    Dest().pmiPlaceholderClick();
    EXPECT_EQ(View.Text, u"/backup%date%/x"_s);
    // The caret goes behind the inserted text, 7 plus the 6 characters of the placeholder, so
    // typing can go on there.
    EXPECT_EQ(View.Caret, 7 + 6);

    // Nothing chosen: only the focus.
    Dialogs.Placeholder.clear();
    View.Calls.clear();
    ResetStatus();
    Dest().pmiPlaceholderClick();
    EXPECT_EQ(View.Text, u"/backup%date%/x"_s);
    EXPECT_EQ(View.Calls, QStringList {u"focus"_s});
    EXPECT_FALSE(Changed());
}

TEST_F(DestinationEditTest, VolumePlaceholderNeedsOneLabelledSourceDrive)
{
    test::TFakeMounts mounts;
    mounts.AddStandardDisks();
    mounts.AddLabel(u"STICK"_s, u"sdc1"_s);
    // docs and work lie on this labelled mount, while the folder "other" is outside it and serves
    // as the second drive.
    const QString usb = mounts.Folder(u"usb"_s);
    mounts.Mount(usb, u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
    QDir().mkpath(usb + u"/docs"_s);
    QDir().mkpath(usb + u"/work"_s);
    const QString other = mounts.Folder(u"other"_s);

    Dialogs.Placeholder = u"%VOLUME%"_s;
    View.Text = u"/backup/"_s;
    // No sources, then sources on two drives: refused with the message.
    for (const bool twoDrives : {false, true}) {
        if (twoDrives) {
            AddSource(usb + u"/docs"_s);
            AddSource(other);
        }
        Prompts.Messages.clear();
        ResetStatus();
        Dest().pmiPlaceholderClick();
        EXPECT_EQ(View.Text, u"/backup/"_s);
        EXPECT_FALSE(Changed());
        // Stops the test if the message is absent, because the next check reads element 0.
        ASSERT_EQ(Prompts.Messages.size(), 1u) << twoDrives;
        EXPECT_TRUE(Prompts.Messages[0].Msg.contains(
            u"Placeholder for volume name is only available for source directories on same drive!"_s))
            << Str(Prompts.Messages[0].Msg);
    }
    // Every source on the labelled stick: inserted.
    Task.SourceDirs.pop_back();
    // The foreign folder has just been removed, so docs and work are left, two sources on one
    // volume.
    AddSource(usb + u"/work"_s);
    Prompts.Messages.clear();
    Dest().pmiPlaceholderClick();
    EXPECT_EQ(View.Text, u"/backup/%VOLUME%"_s);
    EXPECT_TRUE(Prompts.Messages.empty());
    EXPECT_TRUE(Changed());
}

// --- the history and its text menu

TEST_F(DestinationEditTest, HistoryKeepsFiftyNewestFirst)
{
    // Adds /d/0 to /d/54, which is 55 entries. The five oldest, /d/0 to /d/4, fall out, so /d/5 is
    // the last one left.
    for (int i = 0; i < MaxDestHistory + 5; ++i)
        Dest().AddDestinationHistory(u"/d/%1"_s.arg(i));
    ASSERT_EQ(View.Items.size(), MaxDestHistory);
    EXPECT_EQ(View.Items.first(), u"/d/54"_s);
    EXPECT_EQ(View.Items.last(), u"/d/5"_s);
    // An entry already there moves up and nothing drops out.
    Dest().AddDestinationHistory(u"/d/20"_s);
    EXPECT_EQ(View.Items.size(), MaxDestHistory);
    EXPECT_EQ(View.Items.first(), u"/d/20"_s);
    EXPECT_EQ(View.Items.count(u"/d/20"_s), 1);
    EXPECT_EQ(View.Text, u"/d/20"_s);
    // A task without a local destination (an FTP one) adds nothing and shows no other task's.
    Dest().AddDestinationHistory(QString());
    // The empty destination clears the edit text but must not become an entry of the list.
    EXPECT_EQ(View.Items.size(), MaxDestHistory);
    EXPECT_TRUE(View.Text.isEmpty());
    // Choosing from the list marks the task changed and takes the entry's file system.
    ResetStatus();
    // Preset to a type that a local folder does not have, so the check below shows that it was
    // determined anew.
    Task.TargetType = fsRemote;
    // Index 1 is /d/54, because /d/20 was moved to the top above.
    Dest().BuZielCloseUp(1);
    EXPECT_TRUE(Changed());
    EXPECT_EQ(Task.Destination, u"/d/54"_s);
    EXPECT_NE(Task.TargetType, fsRemote);
}

TEST_F(DestinationEditTest, ClearWholeListLeavesTheCurrentText)
{
    Dest().SetHistory({u"/a"_s, u"/b"_s, u"/c"_s, u"/d"_s, u"/e"_s});
    View.Text = u"/typed"_s;
    // Answering No must leave all five entries. The same click with Yes then clears them.
    Prompts.Answers = {mrNo};
    Dest().itmClearListClick();
    EXPECT_EQ(View.Items.size(), 5);
    Prompts.Answers = {mrYes};
    Dest().itmClearListClick();
    // The text in the edit field was not in the list before, yet it becomes the single entry that
    // remains.
    EXPECT_EQ(View.Items, QStringList {u"/typed"_s});
    EXPECT_EQ(View.Text, u"/typed"_s);
    ASSERT_EQ(Prompts.Messages.size(), 2u);
    EXPECT_TRUE(Prompts.Messages[1].Msg.contains(u"Remove all items from list?"_s));

    // "Edit list ...": the pruned list, nothing when cancelled.
    Dest().SetHistory({u"/a"_s, u"/b"_s, u"/c"_s});
    // Pruned is still unset here, so this first call is the cancelled one.
    Dest().itmEditItemClick();
    EXPECT_EQ(View.Items.size(), 3);
    Dialogs.Pruned = QStringList {u"/c"_s};
    Dest().itmEditItemClick();
    EXPECT_EQ(View.Items, QStringList {u"/c"_s});
    EXPECT_EQ(Dialogs.Asked.last(), u"list Recent used directories"_s);
}

// --- the folder picker and the volume-name form

class DestinationFolderTest : public DestinationEditTest
{
protected:
    void SetUp() override
    {
        // The base class wires the view and the dialogs first, and the mounts are added on top of
        // that.
        DestinationEditTest::SetUp();
        Mounts.emplace();
        Mounts->AddStandardDisks();
        Mounts->AddLabel(u"USB"_s, u"sdc1"_s);
        Usb = Mounts->Folder(u"usb"_s);
        Mounts->Mount(Usb, u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
        // A second mount inside the first: its path begins with the USB folder, but it is a
        // different volume without a label of its own.
        Inner = Mounts->Folder(u"usb/inner"_s);
        Mounts->Mount(Inner, u"ext4"_s, u"/dev/sdc2"_s, 8, 34);
    }
    std::optional<test::TFakeMounts> Mounts;
    QString Usb, Inner;
};

// The label form is used only when the old text already had it and the chosen folder is on that
// very mount.
TEST_F(DestinationFolderTest, VolumeNameFormOnlyOnTheSameMount)
{
    QDir().mkpath(Usb + u"/Old"_s);
    struct Case
    {
        QString Chosen, Stored;
    };
    // The mount point is replaced by the label, so the volume's root itself becomes ":USB:/".
    // Inner begins with the same path but is another mount, so comparing path beginnings alone
    // would give a wrong label form.
    const Case cases[] = {
        {Usb + u"/Backup"_s, u":USB:/Backup"_s},
        {Usb, u":USB:/"_s},
        {Inner + u"/x"_s, Inner + u"/x"_s},
        {Mounts->Path(u"elsewhere"_s), Mounts->Path(u"elsewhere"_s)},
    };
    for (const Case& c : cases) {
        // Set again in each round, since the click replaces the text with the stored form and the
        // next case must start from the label form.
        View.Text = u":USB:/Old/%date%"_s;
        Task.BuFtp = false;
        Dialogs.Chosen = c.Chosen;
        Dialogs.Asked.clear();
        ResetStatus();
        Dest().btnDestDirClick();
        // The picker starts at the folder before the placeholder, on the volume.
        ASSERT_EQ(Dialogs.Asked.size(), 1);
        EXPECT_EQ(Dialogs.Asked[0],
                  u"browse Select destination directory|hidden|"_s + Usb + u"/Old/"_s);
        EXPECT_EQ(Task.Destination, c.Stored) << Str(c.Chosen);
        EXPECT_EQ(View.Text, c.Stored);
        // The chosen folder also enters the history, in the same form in which the task stores it.
        EXPECT_EQ(View.Items.first(), c.Stored);
        EXPECT_TRUE(Changed());
        EXPECT_EQ(EditorView.MainPage, epDirectories);
    }
    // A plain path stays plain even on the labelled volume.
    View.Text = Usb + u"/Old"_s;
    // The folder is on the labelled volume, but the old text had no label, so the user's plain
    // form is kept.
    Dialogs.Chosen = Usb + u"/New"_s;
    Dest().btnDestDirClick();
    EXPECT_EQ(Task.Destination, Usb + u"/New"_s);
    // A label that is not there: the picker starts in the documents folder.
    View.Text = u":GONE:/x"_s;
    Prompts.Answers = {mrCancel};
    // Without a choice the click must leave the task unchanged. Only the start folder offered to
    // the picker is of interest here.
    Dialogs.Chosen.reset();
    ResetStatus();
    Dest().btnDestDirClick();
    EXPECT_FALSE(Changed());
    EXPECT_FALSE(Dialogs.Asked.last().endsWith(u"/x"_s)) << Str(Dialogs.Asked.last());
}

// The hint: the label of the volume and its state; a server's free space is asked on the side
// and comes later, a query that was overtaken is abandoned and its answer dropped.
TEST_F(DestinationFolderTest, HintShowsTheVolumeAndAsksAServerOnTheSide)
{
    QDir().mkpath(Usb + u"/b"_s);
    View.Text = u":USB:/b"_s;
    // The type is set by hand, because this case writes the text directly and not through the
    // picker or the history.
    Task.TargetType = fsExt4;
    Dest().UpdateDestInfo();
    EXPECT_TRUE(View.Hint.startsWith(u"Destination volume: USB\n"_s)) << Str(View.Hint);
    EXPECT_TRUE(View.Hint.contains(u"Backup destination on local drive"_s)) << Str(View.Hint);
    EXPECT_EQ(View.Local, std::optional<bool>(true));
    // A local volume is answered at once, so no query may be started for it.
    EXPECT_TRUE(Queries.isEmpty());

    const QString share = Mounts->Folder(u"share"_s);
    Mounts->Mount(share, u"cifs"_s, u"//nas/pub"_s, 0, 60);
    View.Text = share;
    Task.TargetType = fsRemote;
    Dest().UpdateDestInfo();
    // Until the answer arrives, the hint is just this line without any sizes.
    EXPECT_EQ(View.Hint, u"Backup destination on server"_s);
    ASSERT_EQ(Queries, QStringList {share});
    // Copied now, because the next update starts a second query that overwrites FOnEnd.
    TDestSpaceEnd first = FOnEnd;
    Dest().UpdateDestInfo();
    EXPECT_EQ(Abandoned, 1);
    // The overtaken query answers after all, and the hint must not take its numbers.
    first(true, 1, 2);
    EXPECT_EQ(View.Hint, u"Backup destination on server"_s);
    // The cast comes before the shift, since 5 << 30 is 5368709120 and does not fit into a 32-bit
    // int.
    FOnEnd(true, qint64(5) << 30, qint64(10) << 30);
    EXPECT_NE(View.Hint, u"Backup destination on server"_s);
    EXPECT_FALSE(View.Hint.isEmpty());
    // A panel that goes drops the answer it was waiting for.
    Dest().UpdateDestInfo();
    Dest().SetView(nullptr);
    // The first query was abandoned when the second began, the second when the third began
    // although it had already answered, and the third when the view went.
    EXPECT_EQ(Abandoned, 3);
    View.Hint.clear();
    // The answer arrives while no view is set, so it must neither write a hint nor use the old
    // pointer.
    FOnEnd(true, 1, 2);
    EXPECT_TRUE(View.Hint.isEmpty());
    Dest().SetView(&View);

    // For an FTP task the update itself turns the panel to the FTP page and hides the local items,
    // whatever folder is in the text.
    Task.BuFtp = true;
    Dest().UpdateDestInfo();
    EXPECT_EQ(View.Local, std::optional<bool>(false));
    EXPECT_EQ(View.Page, dpFtp);
}

// The same on a real labelled ext4 volume (as root, in a mount namespace of its own).
TEST(DestinationLoopVolume, VolumeNameFormOnARealLabelledVolume)
{
    if (test::RanInMountNamespace())
        return;
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString root = QFileInfo(base.path()).canonicalFilePath();
    TMountSources sources;
    // Both link folders point to one empty folder, so the label cannot be found through links
    // there.
    sources.ByLabelDir = sources.ByUuidDir = root + u"/no-links"_s;
    ASSERT_TRUE(QDir().mkpath(sources.ByLabelDir));
    SetMountSources(sources);
    const QString mountPoint = root + u"/mnt"_s;
    if (!test::MountLabelledImage(root + u"/volume.img"_s, u"QVDEST"_s, mountPoint)) {
        // The mount sources are global, so they are put back on this early way out as well as at
        // the end.
        SetMountSources(TMountSources());
        // A failure already reported by the helper must stay a failure. Only a machine without a
        // usable loop device counts as skipped.
        if (!::testing::Test::HasFailure())
            GTEST_SKIP() << "no loop device to mount on";
        return;
    }
    {
        // The inner block ends before the volume is unmounted, so the editor and its doubles are
        // gone by then.
        test::TScriptedPromptService prompts;
        TTaskData task;
        test::TRecordingEditorView editorView;
        TBackupEditor editor(task, editorView);
        TRecordingDestView view;
        TScriptedDestDialogs dialogs;
        editor.Destination().SetView(&view);
        editor.Destination().SetDialogs(&dialogs);
        // No query function is set, so this test leaves the free space out.
        editor.Destination().StartFreeSpaceQuery = nullptr;
        for (const auto& [chosen, stored] :
             {std::pair {mountPoint + u"/Backup"_s, u":QVDEST:/Backup"_s},
              std::pair {root + u"/plain"_s, root + u"/plain"_s}}) {
            // Both rounds begin with the label form, so it is the chosen folder alone that decides
            // whether the result keeps it.
            view.Text = u":QVDEST:/old"_s;
            dialogs.Chosen = chosen;
            editor.Destination().btnDestDirClick();
            EXPECT_EQ(task.Destination, stored);
        }
        // The folder "old" was not created on the volume, and the picker starts at the mount point
        // instead.
        EXPECT_EQ(dialogs.Asked.first(),
                  u"browse Select destination directory|hidden|"_s + mountPoint);
        editor.Destination().UpdateDestInfo();
        // The last round left the plain folder outside the volume in the text, so the label must
        // not show up in its hint.
        EXPECT_TRUE(view.Hint.isEmpty() || !view.Hint.contains(u"QVDEST"_s));
        view.Text = u":QVDEST:/Backup"_s;
        task.TargetType = fsExt4;
        editor.Destination().UpdateDestInfo();
        EXPECT_TRUE(view.Hint.startsWith(u"Destination volume: QVDEST\n"_s)) << Str(view.Hint);
    }
    // Unmounted before the temporary folder is removed, as a mount inside it would stand in the
    // way of deleting the tree.
    EXPECT_EQ(QProcess::execute(u"umount"_s, {mountPoint}), 0);
    SetMountSources(TMountSources());
}

} // namespace
} // namespace qv
