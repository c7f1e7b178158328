#include "maintenance/CleanupLocal.h"

#include "base/ExitStatus.h"
#include "base/PathUtils.h"
#include "engine/RunProgress.h"
#include "maintenance/CleanupEngine.h"
#include "maintenance/CleanupOptions.h"
#include "maintenance/CleanupRules.h"
#include "maintenance/CleanupScan.h"
#include "platform/DateTime.h"
#include "restore/FileTransferList.h"
#include "restore/RestoreEngine.h"

#include "EngineDoubles.h"
#include "FakeMounts.h"
#include "RunFolders.h"
#include "ScriptedPrompts.h"
#include "TestUtils.h"
#include "main/restore/LocalRunFixtures.h"
#include "main/restore/RestoreFixtures.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;
using test::WriteFixture;

// Read once at start-up, so file times and expectations share one reference however long the tests
// take. Old and Recent are computed from it and have to stay below it, because globals in one
// source file are initialised in the order they are written.
const qint64 NowSecs = QDateTime::currentSecsSinceEpoch();
const qint64 Old = NowSecs - 60 * 86400; // older than the 30 days of the tests
// One hour ago: far inside the 30 days, so a file of this age is kept by the age rule.
const qint64 Recent = NowSecs - 3600;

// Every file and folder below Root by relative path, folders with a trailing '/', sorted.
QStringList TreeOf(const QString& root)
{
    // Paths are cut after the root and its slash: for root "/t/bak" the entry
    // "/t/bak/olddir/c.txt" loses 8 characters and becomes "olddir/c.txt". The root must therefore
    // be passed without a trailing slash, or the first letter of each row is lost.
    QStringList rows;
    // Hidden and system entries are included so that a leftover of that kind shows up in a
    // comparison. Without the FollowSymlinks flag the iterator lists a linked folder but does not
    // descend into it.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        rows << path.mid(root.size() + 1) + (it.fileInfo().isDir() ? u"/"_s : QString());
    }
    // The iterator gives no fixed order; sorting lets the tests compare with literal lists. A
    // folder sorts before its content because its row is a prefix of theirs.
    rows.sort();
    return rows;
}

// A status window that records what the scan shows and can stand for a user who cancelled.
class TRecordingStatus : public TRestoreStatusView
{
public:
    QStringList Calls;
    bool Cancelled = false;
    // Called from SetStatus after the text has been recorded. It lets a test act in the middle of
    // a scan, for instance by setting Cancelled or by throwing; the call that triggered it is then
    // already in Calls.
    std::function<void()> OnStatus;
    void Show(const QString& title) override { Calls << u"show "_s + title; }
    void Close() override { Calls << u"close"_s; }
    void SetStatus(const QString& text) override
    {
        Calls << u"status "_s + text;
        if (OnStatus)
            OnStatus();
    }
    void SetInfo(const QString& text) override { Calls << u"info "_s + text; }
    // Returns the flag as it is at that moment, so a callback that sets it during the scan takes
    // effect at the next query.
    bool Stopped() const override { return Cancelled; }
    void ProcessMessages() override { }
};

// Common ground for the tests: a cleaned folder Root, options that select files older than 30
// days, and an engine wired to recorders. Engine works on O itself and not on a copy, so a test
// may change O after SetUp and can also see what a run changes in it.
class CleanupLocalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        M.AddStandardDisks();
        Folders = std::make_unique<test::TRunFolders>(M.Folder(u"run"_s));
        Progress = std::make_unique<TRunProgress>(Host.RunServices());
        Window = std::make_unique<test::TAnsweringWindow>(*Progress);
        // The display is copied at the moment the run starts to wait for the user, since that is
        // the state the user would see. Waits counts these moments; a run that ends without a
        // final status leaves it at 0.
        QObject::connect(Progress.get(), &TRunProgress::WaitStarted, Progress.get(), [this] {
            ++Waits;
            StatusShown = Progress->Display().Status1;
            ColorShown = Progress->Display().StatusColor;
        });
        Host.Display = Progress.get();
        Engine.SetLog(&Log);
        Engine.SetMail(&Mail);
        Engine.SetStatusView(&Status);
        Engine.FilterText = u"*"_s;
        // Together with the next line this is the age rule that the log words as "older than 30
        // days". Tests that want the age out of play set AgeMode to 0.
        O.AgeMode = 1;
        O.TimeCount = 30;
        // The question mark takes the volume's label: the folder DrvUSBDISK belongs to the volume
        // labelled USBDISK.
        O.DriveIdent = u"Drv?"_s;
        // With this suffix a name such as report.txt.2024-03-01 counts as a security copy, which a
        // files cleanup spares and a security copy cleanup takes.
        O.BakSec.FileSuffix = u"%bdate%"_s;
        O.BakSec.Selection.Include(ssFiles);
        Root = M.Folder(u"bak"_s);
    }
    void TearDown() override
    {
        // The engine and the progress object hold plain pointers to other members. They are
        // cleared here, before the members are destroyed in reverse order of declaration; Window,
        // for one, goes before Progress.
        Engine.SetLog(nullptr);
        Engine.SetMail(nullptr);
        Engine.SetStatusView(nullptr);
        Progress->SetWindow(nullptr);
    }

    // The tree most tests clean: old and recent files, a dated security copy at the top and
    // in an old folder, and a recent folder.
    void WriteTree()
    {
        WriteFixture(Root + u"/a.txt"_s, "alpha", Old);
        WriteFixture(Root + u"/b.txt"_s, "beta", Recent);
        WriteFixture(Root + u"/report.txt.2024-03-01"_s, "copy", Old);
        WriteFixture(Root + u"/olddir/c.txt"_s, "gamma", Old);
        WriteFixture(Root + u"/olddir/d.txt.2024-03-01"_s, "delta copy", Old);
        WriteFixture(Root + u"/newdir/e.txt"_s, "epsilon", Recent);
        // Folder times are set last, because creating a file in a folder sets that folder's
        // modification time to now. Done earlier, olddir would look recent and the root directory
        // tests would find nothing to delete.
        test::SetUnixTime(Root + u"/olddir"_s, Old);
        test::SetUnixTime(Root + u"/newdir"_s, Recent);
    }

    // Cleans Dir (the tree's root unless given): unattended and quiet, or interactive.
    TBuResult Run(bool prompt = false, const QString& dir = QString(), bool quiet = true)
    {
        // Dir is written on every call, so a test that sets O.Dir itself has no effect. The other
        // options stay as the test left them, also from one Run to the next.
        O.Dir = dir.isEmpty() ? Root : dir;
        // From here the recordings of an earlier run are dropped, which allows several runs in one
        // test. Prompts.Asked, Status.Cancelled and Status.OnStatus are not reset; a test that
        // loops over runs has to do that itself where it matters.
        Host.Codes.clear();
        Host.Code = exOK;
        Log.Entries.clear();
        // Assigned in place, so the pointer given to the engine in SetUp stays valid.
        Mail = test::TRecordingRunMail();
        Status.Calls.clear();
        Waits = 0;
        StatusShown.clear();
        // A marker that is no expected value: a test that finds Missing empty or holding a path
        // knows that the run wrote it.
        Missing = u"unset"_s;
        // Quiet is dropped for an interactive run. That leaves three kinds: Run() is unattended
        // and quiet, Run(true) is interactive, and Run(false, dir, false) is unattended with its
        // windows shown.
        return CleanLocal(Engine, Host, prompt, quiet && !prompt, 0, Missing);
    }
    std::string Dump() const { return Str(Log.Lines().join(u'\n')); }
    QStringList LinesStartingWith(const QString& head) const
    {
        QStringList found;
        for (const QString& line : Log.Lines())
            if (line.startsWith(head))
                found << line;
        return found;
    }
    QString StatusLine() const
    {
        const QStringList lines = LinesStartingWith(u"  Status: "_s);
        // The last match is the final status. An empty string means that the run logged no status
        // line, which would otherwise be an out of range access on the empty list.
        return lines.isEmpty() ? QString() : lines.last();
    }
    // The run ended before its report: nothing logged, mailed or deleted.
    void ExpectNothingDone(const QStringList& tree)
    {
        // Works on the recordings of the latest Run, so it has to be called before another one.
        // The tree to pass in is the one taken before that run.
        EXPECT_TRUE(Log.Entries.empty()) << Dump();
        EXPECT_EQ(Mail.Sent, 0);
        EXPECT_EQ(TreeOf(Root), tree);
    }

    test::TFakeMounts M;
    std::unique_ptr<test::TRunFolders> Folders;
    test::TScriptedPromptService Prompts;
    test::TRecordingRestoreHost Host;
    std::unique_ptr<TRunProgress> Progress;
    std::unique_ptr<test::TAnsweringWindow> Window;
    test::TRecordingLog Log;
    test::TRecordingRunMail Mail;
    TRecordingStatus Status;
    TCleanupOptions O;
    // Declared after O, which it refers to, so that O is constructed first and destroyed last.
    TCleanupEngine Engine {O};
    QString Root;
    QString Missing;
    int Waits = 0;
    QString StatusShown;
    qint32 ColorShown = 0;
};

// --- what each object mode deletes

TEST_F(CleanupLocalTest, EachObjectModeDeletesWhatItSelects)
{
    struct TCase
    {
        const char* Name;
        int Subject;
        QStringList Remaining;
        QString ModeLine;
        QString Selection;
        QString StatusLine;
    };
    // All three cases start from the tree of WriteTree. Files takes a.txt and olddir/c.txt, and
    // olddir survives because its dated copy stays in it. Root directories takes olddir whole,
    // dated copy included, hence 1 directory and 2 files. Security copies takes the two dated
    // names and leaves the old a.txt and c.txt.
    const std::vector<TCase> cases {
        {"files: old ones, security copies preserved",
         coFiles,
         {u"b.txt"_s, u"newdir/"_s, u"newdir/e.txt"_s, u"olddir/"_s, u"olddir/d.txt.2024-03-01"_s,
          u"report.txt.2024-03-01"_s},
         u"  Mode: Delete files"_s,
         u"  Selection: Only files older than 30 days"_s,
         u"  Status: OK (2 files deleted)"_s},
        {"root directories: the old folder with all it holds",
         coDirs,
         {u"a.txt"_s, u"b.txt"_s, u"newdir/"_s, u"newdir/e.txt"_s, u"report.txt.2024-03-01"_s},
         u"  Mode: Delete root directories"_s,
         u"  Selection: Only root directories older than 30 days"_s,
         u"  Status: OK (1 directory deleted - 2 files deleted)"_s},
        {"security copies: only those",
         coBakFiles,
         {u"a.txt"_s, u"b.txt"_s, u"newdir/"_s, u"newdir/e.txt"_s, u"olddir/"_s, u"olddir/c.txt"_s},
         u"  Mode: Delete security backups"_s,
         u"  Selection: Only files older than 30 days"_s,
         u"  Status: OK (2 files deleted)"_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case deletes part of the tree, so it is rebuilt from nothing; otherwise the second
        // case would start from what the first one left.
        QDir(Root).removeRecursively();
        QDir().mkpath(Root);
        WriteTree();
        O.Subject = c.Subject;
        EXPECT_EQ(Run(), brOK) << Dump();
        EXPECT_EQ(TreeOf(Root), c.Remaining) << Dump();
        // An untroubled run sets no exit code at the host at all, not even exOK.
        EXPECT_TRUE(Host.Codes.empty()) << Dump();
        EXPECT_EQ(LinesStartingWith(u"  Mode: "_s), QStringList {c.ModeLine}) << Dump();
        EXPECT_EQ(LinesStartingWith(u"  Selection: "_s), QStringList {c.Selection});
        EXPECT_EQ(LinesStartingWith(u"  Directory: "_s),
                  QStringList {u"  Directory: "_s + Root + u'/'});
        EXPECT_EQ(LinesStartingWith(u"  ==> End: "_s).size(), 1) << Dump();
        EXPECT_EQ(StatusLine(), c.StatusLine) << Dump();
        // The report: its start, the folder, the summary, sent once without error.
        EXPECT_EQ(Mail.Sent, 1);
        EXPECT_EQ(Mail.Header, u"Cleanup"_s);
        EXPECT_EQ(Mail.Prefix, u"Cleanup on "_s);
        EXPECT_EQ(Mail.Summary, c.StatusLine);
        EXPECT_EQ(Mail.Status, u"  Status: OK"_s);
        EXPECT_FALSE(Mail.Error);
        EXPECT_TRUE(Mail.Lines.contains(u"  Directory: "_s + Root + u'/'))
            << Str(Mail.Lines.join(u'\n'));
        // The status window was not shown to a quiet run, but told where the scan was.
        EXPECT_FALSE(Status.Calls.contains(u"show Scanning directories"_s));
        // The window is closed even though it was never shown, as the scan had been reporting to
        // it.
        EXPECT_EQ(Status.Calls.last(), u"close"_s);
    }
}

TEST_F(CleanupLocalTest, NothingMatchingIsReportedAndDeletesNothing)
{
    WriteFixture(Root + u"/b.txt"_s, "beta", Recent);
    WriteFixture(Root + u"/sub/c.txt"_s, "gamma", Recent);
    test::SetUnixTime(Root + u"/sub"_s, Recent);
    const QStringList tree = TreeOf(Root);
    struct TCase
    {
        const char* Name;
        int Subject;
        bool Prompt;
        QString Text;
        // The first four cases leave this out and run without synchronisation. The last two ask
        // for the source directory, but the tree has no folder named after DriveIdent, so there is
        // nothing to compare with and another message is due.
        int Sync = csNoSync;
    };
    const QString noDrives = u"No info found for synchronizing with origin!"_s;
    const std::vector<TCase> cases {
        {"files, unattended", coFiles, false, u"No matching files for Cleanup found!"_s},
        {"files, interactive", coFiles, true, u"No matching files for Cleanup found!"_s},
        {"root directories, interactive", coDirs, true, u"No matching directories found!"_s},
        {"root directories, unattended", coDirs, false, u"No matching directories found!"_s},
        {"the source directory without drive folders, interactive", coFiles, true, noDrives,
         csOrigin},
        {"the source directory without drive folders, unattended", coFiles, false, noDrives,
         csOrigin},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        O.Subject = c.Subject;
        O.Sync = c.Sync;
        // Run does not clear the questions asked, and a text left from an interactive case would
        // make the following unattended one fail.
        Prompts.Asked.clear();
        EXPECT_EQ(Run(c.Prompt), brOK) << Dump();
        EXPECT_EQ(TreeOf(Root), tree);
        EXPECT_TRUE(Log.Contains(u"  ==> "_s + c.Text)) << Dump();
        EXPECT_TRUE(Mail.Lines.contains(u"  ==> "_s + c.Text));
        // Finding nothing is not an error, yet it gets no final status either: the message takes
        // its place in log and mail, the summary is empty and the mail still says OK.
        EXPECT_TRUE(LinesStartingWith(u"  Status: "_s).isEmpty()) << Dump();
        EXPECT_EQ(Mail.Summary, QString());
        EXPECT_EQ(Mail.Status, u"  Status: OK"_s);
        EXPECT_FALSE(Mail.Error);
        EXPECT_EQ(Mail.Sent, 1);
        // The same text is shown as a prompt exactly when the run is interactive.
        EXPECT_EQ(Prompts.Asked.contains(c.Text), c.Prompt) << Str(Prompts.Asked.join(u'|'));
        EXPECT_TRUE(Host.Codes.empty());
        EXPECT_EQ(Waits, 0);
    }
}

// --- a task that cannot run

TEST_F(CleanupLocalTest, AnInvalidTaskEndsBeforeTheScan)
{
    WriteTree();
    const QStringList tree = TreeOf(Root);
    struct TCase
    {
        const char* Name;
        std::function<void()> Change;
        // Text expected in the prompt. Empty means that the wording is not checked, as for the
        // regular expression, while the number of prompts still is.
        QString Box;
    };
    const std::vector<TCase> cases {
        {"a size that does not parse",
         [this] {
             O.DelVol = true;
             O.VolSize = u"abc"_s;
         },
         u"Invalid size value!"_s},
        {"a refused regular expression",
         [this] {
             O.FilterMode = fmInclude;
             O.FilterRegular = true;
             O.Filter = u"(unclosed"_s;
         },
         QString()},
    };
    for (const TCase& c : cases) {
        for (const bool prompt : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (prompt ? ", interactive" : ", unattended"));
            // Starts from default options each time, so the bad size of the first case cannot also
            // be the reason the second one is refused. Change has to come after it. The fixture's
            // own settings are lost too, which does no harm as the run ends before it uses them.
            O = TCleanupOptions();
            O.AgeMode = 0;
            c.Change();
            Prompts.Asked.clear();
            EXPECT_EQ(Run(prompt), brError);
            EXPECT_EQ(Host.Codes, std::vector<int> {exInvalidTask});
            // The run emptied the marker: the task is at fault and not a location, so the caller
            // has nothing to name.
            EXPECT_TRUE(Missing.isEmpty());
            EXPECT_TRUE(Status.Calls.isEmpty()) << Str(Status.Calls.join(u'|'));
            ExpectNothingDone(tree);
            // Only an interactive run shows why.
            EXPECT_EQ(Prompts.Asked.size(), prompt ? 1 : 0) << Str(Prompts.Asked.join(u'|'));
            if (prompt && !c.Box.isEmpty()) {
                EXPECT_EQ(Prompts.Asked.value(0), c.Box);
            }
        }
    }
}

TEST_F(CleanupLocalTest, AMissingLocationIsNamedToTheCaller)
{
    EXPECT_EQ(Run(false, Root + u"/nowhere"_s), brError);
    EXPECT_EQ(Missing, Root + u"/nowhere"_s);
    // No code, log entry or mail comes from the run itself here; the caller gets brError together
    // with the path and has to report it.
    EXPECT_TRUE(Host.Codes.empty());
    EXPECT_TRUE(Log.Entries.empty());
    EXPECT_EQ(Mail.Sent, 0);
}

// --- free space

TEST_F(CleanupLocalTest, FreeingSpaceDeletesOnlyTheOldestFiles)
{
    WriteFixture(Root + u"/oldest.txt"_s, QByteArray(100, 'a'), Old - 300);
    WriteFixture(Root + u"/older.txt"_s, QByteArray(100, 'b'), Old - 200);
    WriteFixture(Root + u"/old.txt"_s, QByteArray(100, 'c'), Old - 100);
    WriteFixture(Root + u"/recent.txt"_s, QByteArray(100, 'd'), Recent);
    O.DelVol = true;
    // Each file has 100 bytes. The oldest alone frees 100, less than the 150 wanted; with the next
    // one it is 200 and the run stops. So old.txt stays although it is past the 30 days as well.
    O.VolSize = u"150"_s;
    EXPECT_EQ(Run(), brOK) << Dump();
    EXPECT_EQ(TreeOf(Root), (QStringList {u"old.txt"_s, u"recent.txt"_s})) << Dump();
    EXPECT_EQ(StatusLine(), u"  Status: OK (2 files deleted)"_s);
}

TEST_F(CleanupLocalTest, FreeingSpaceLeavesRootFoldersToTheirAge)
{
    WriteTree();
    O.Subject = coDirs;
    O.DelVol = true;
    // The two files in olddir hold 5 and 10 bytes, far from the 150 asked for. That no further
    // folder or file goes, and that the result equals a plain cleanup of root directories, shows
    // that the size plays no part in this mode.
    O.VolSize = u"150"_s;
    EXPECT_EQ(Run(), brOK) << Dump();
    EXPECT_EQ(TreeOf(Root),
              (QStringList {u"a.txt"_s, u"b.txt"_s, u"newdir/"_s, u"newdir/e.txt"_s,
                            u"report.txt.2024-03-01"_s}))
        << Dump();
    EXPECT_EQ(StatusLine(), u"  Status: OK (1 directory deleted - 2 files deleted)"_s);
}

TEST_F(CleanupLocalTest, FreeingSpaceIsSwitchedOffWithSynchronisation)
{
    const QString sync = M.Folder(u"source"_s);
    WriteFixture(sync + u"/kept.txt"_s, "source", Recent);
    // As old as the others, so it is the source of the same name that keeps it and not its age.
    WriteFixture(Root + u"/kept.txt"_s, "copy", Old);
    WriteFixture(Root + u"/gone1.txt"_s, "copy", Old - 100);
    WriteFixture(Root + u"/gone2.txt"_s, "copy", Old);
    O.DelVol = true;
    O.VolSize = u"abc"_s; // would be refused, were the option on
    O.Sync = csSelect;
    O.SyncDir = sync;
    EXPECT_EQ(Run(), brOK) << Dump();
    // The run clears the option in the caller's own options; whoever uses them afterwards finds it
    // off.
    EXPECT_FALSE(O.DelVol);
    EXPECT_TRUE(Host.Codes.empty());
    // Both files without a source go, not only the oldest.
    EXPECT_EQ(TreeOf(Root), QStringList {u"kept.txt"_s}) << Dump();
}

// --- synchronisation

TEST_F(CleanupLocalTest, SynchronisationWithAFolderDeletesWhatLostItsSource)
{
    const QString sync = M.Folder(u"source"_s);
    WriteFixture(sync + u"/a.txt"_s, "source", Recent);
    WriteFixture(sync + u"/sub/b.txt"_s, "source", Recent);
    WriteFixture(Root + u"/a.txt"_s, "copy", Old);
    WriteFixture(Root + u"/gone.txt"_s, "copy", Old);
    WriteFixture(Root + u"/sub/b.txt"_s, "copy", Old);
    WriteFixture(Root + u"/sub/gone.txt"_s, "copy", Old);
    WriteFixture(Root + u"/onlyhere/c.txt"_s, "copy", Old);
    // Without an age rule the comparison with the source folder alone decides.
    O.AgeMode = 0;
    O.Sync = csSelect;
    O.SyncDir = sync;
    EXPECT_EQ(Run(), brOK) << Dump();
    // Besides the three files the folder onlyhere is gone: a folder emptied by the cleanup is
    // removed too, but the status line counts files only. The folder sub stays because b.txt is
    // still in it.
    EXPECT_EQ(TreeOf(Root), (QStringList {u"a.txt"_s, u"sub/"_s, u"sub/b.txt"_s})) << Dump();
    EXPECT_EQ(LinesStartingWith(u"    will be synchronized"_s),
              QStringList {u"    will be synchronized with \""_s + ShortenPath(sync, 40) + u'"'})
        << Dump();
    EXPECT_EQ(StatusLine(), u"  Status: OK (3 files deleted)"_s);
}

TEST_F(CleanupLocalTest, AMissingSynchronisationFolderDeletesNothing)
{
    WriteFixture(Root + u"/a.txt"_s, "copy", Old);
    const QStringList tree = TreeOf(Root);
    O.AgeMode = 0;
    // Once a path that does not exist and once no path at all. If either were taken for an empty
    // source, every copy would seem to have lost its original and would be deleted.
    for (const QString& sync : {M.Path(u"not-there"_s), QString()}) {
        SCOPED_TRACE(Str(sync));
        O.Sync = csSelect;
        O.SyncDir = sync;
        EXPECT_EQ(Run(), brError);
        EXPECT_EQ(Missing, sync);
        EXPECT_TRUE(Host.Codes.empty());
        ExpectNothingDone(tree);
    }
    // Root folders are chosen without a source.
    WriteFixture(Root + u"/olddir/x.txt"_s, "x", Old);
    test::SetUnixTime(Root + u"/olddir"_s, Old);
    O.Subject = coDirs;
    // Sync is still csSelect with the empty folder from the loop, yet the run goes through. The
    // folder olddir is deleted, which brings the tree back to the lone a.txt.
    EXPECT_EQ(Run(), brOK) << Dump();
    EXPECT_EQ(TreeOf(Root), tree);
}

// The folder a task names for synchronisation counts only while that is its choice.
TEST_F(CleanupLocalTest, SecurityCopiesAreComparedOnlyWithAChosenFolder)
{
    const QString unrelated = M.Folder(u"unrelated"_s);
    WriteFixture(Root + u"/report.txt.2024-03-01"_s, "copy", Old);
    WriteFixture(Root + u"/a.txt"_s, "file", Old);
    const QStringList tree = TreeOf(Root);
    O.Subject = coBakFiles;

    // With the source folders, which only a files cleanup finds: the folder left in the task
    // from an earlier choice is not where the copies' sources are.
    O.Sync = csOrigin;
    // The unrelated folder has no report.txt, so if the run did compare with it, the copy would
    // count as orphaned and be deleted. That it stays proves the folder was ignored.
    O.SyncDir = unrelated;
    EXPECT_EQ(Run(), brOK) << Dump();
    EXPECT_EQ(TreeOf(Root), tree) << Dump();
    EXPECT_TRUE(Log.Contains(u"  ==> No matching files for Cleanup found!"_s)) << Dump();

    // Copies judged by the dates in their names need no folder, so one that is gone stops
    // nothing.
    O.Sync = csSelect;
    O.SyncDir = M.Path(u"not-there"_s);
    // The copy's name carries 2024-03-01, more than one month back, so it is deleted; a.txt
    // carries no date and is no security copy, so it stays.
    O.SecAge = true;
    O.SecUnit = suMonths;
    O.SecCount = 1;
    EXPECT_EQ(Run(), brOK) << Dump();
    EXPECT_TRUE(Missing.isEmpty());
    EXPECT_TRUE(Host.Codes.empty());
    EXPECT_EQ(TreeOf(Root), QStringList {u"a.txt"_s}) << Dump();
}

TEST_F(CleanupLocalTest, AnUnreadableSourceKeepsItsCopies)
{
    // Mode 0 does not keep root from reading a folder, so the steps below show something only
    // under an ordinary user.
    if (test::RanAsNobody())
        return;
    const QString sync = M.Folder(u"source"_s);
    WriteFixture(sync + u"/closed/x.txt"_s, "source", Recent);
    WriteFixture(Root + u"/closed/x.txt"_s, "copy", Old);
    WriteFixture(Root + u"/closed/y.txt"_s, "copy", Old);
    WriteFixture(Root + u"/gone.txt"_s, "copy", Old);
    O.AgeMode = 0;
    O.Sync = csSelect;
    O.SyncDir = sync;
    // Taken from the cleaned folder and not from the source, so the permissions changed below do
    // not affect it.
    const QStringList tree = TreeOf(Root);

    // The synchronisation folder itself cannot be read: the run does not start.
    ASSERT_EQ(::chmod(QFile::encodeName(sync).constData(), 0), 0);
    EXPECT_EQ(Run(), brError);
    EXPECT_EQ(Missing, sync);
    ExpectNothingDone(tree);

    // A folder below it cannot be searched: its files may well be there, so their copies stay.
    ASSERT_EQ(::chmod(QFile::encodeName(sync).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(sync + u"/closed"_s).constData(), 0), 0);
    EXPECT_EQ(Run(), brOK) << Dump();
    ::chmod(QFile::encodeName(sync + u"/closed"_s).constData(), 0755);
    // y.txt has no source at all but stays like x.txt, since nobody can tell while the folder is
    // closed. Only gone.txt goes, because its place, the readable top folder, was seen not to hold
    // it.
    EXPECT_EQ(TreeOf(Root), (QStringList {u"closed/"_s, u"closed/x.txt"_s, u"closed/y.txt"_s}))
        << Dump();
}

// Adds a mounted volume and a backup of it under DrvUSBDISK. The volume holds docs/a.txt and
// top.txt; the backup also has docs/gone.txt and gonetop.txt, the two files a synchronisation with
// the source should delete.
class CleanupLocalDrives : public CleanupLocalTest
{
protected:
    void SetUp() override
    {
        CleanupLocalTest::SetUp();
        // The label and the mount below name the same device, sdc1. That link leads from the
        // folder name DrvUSBDISK to the label USBDISK and on to the folder Vol.
        M.AddLabel(u"USBDISK"_s, u"sdc1"_s);
        Vol = M.Folder(u"vol"_s);
        M.Mount(Vol, u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
        WriteFixture(Vol + u"/docs/a.txt"_s, "source", Recent);
        WriteFixture(Vol + u"/top.txt"_s, "source", Recent);
        WriteFixture(Root + u"/DrvUSBDISK/docs/a.txt"_s, "copy", Old);
        WriteFixture(Root + u"/DrvUSBDISK/docs/gone.txt"_s, "copy", Old);
        WriteFixture(Root + u"/DrvUSBDISK/top.txt"_s, "copy", Old);
        WriteFixture(Root + u"/DrvUSBDISK/gonetop.txt"_s, "copy", Old);
        // Not a drive folder: never compared, never touched.
        WriteFixture(Root + u"/other/z.txt"_s, "copy", Old);
        // With the age rule off, a file of the drive folder goes only if it is missing on the
        // volume.
        O.AgeMode = 0;
        O.Sync = csOrigin;
    }
    // The headings the viewer was shown: the drive and the list's scan roots.
    QStringList Headings(const TFileTransferList& list) const
    {
        QStringList rows;
        for (int i = 0; i < list.Count(); ++i)
            if (list.GetFileType(i) == ftTarget || list.GetFileType(i) == ftRoot)
                rows << list.Strings(i);
        return rows;
    }
    QString Vol;
};

TEST_F(CleanupLocalDrives, TheBackupRootIsComparedDriveFolderByDriveFolder)
{
    // Stands in for the viewer during the run. No answer is scripted, and the deletions below show
    // that this counts as consent.
    test::TScriptedConfirm confirm;
    QStringList headings;
    confirm.OnRequest = [&](const TConfirmRequest& request, TFileTransferList& list) {
        // Copied inside the callback, because the list belongs to the run and should not be used
        // after it has returned.
        headings = Headings(list);
        EXPECT_EQ(request.sDest, u"will be synchronized with source directory"_s);
        // The two are docs/gone.txt and gonetop.txt; other/z.txt has no source either but lies
        // outside the drive folder and is not counted.
        EXPECT_EQ(request.Anzahl, 2);
    };
    EXPECT_EQ(Run(true), brOK) << Dump();
    EXPECT_EQ(headings,
              (QStringList {Vol + u"/ <=>"_s, ShortenPath(Root + u"/DrvUSBDISK/"_s, 50)}));
    EXPECT_EQ(TreeOf(Root),
              (QStringList {u"DrvUSBDISK/"_s, u"DrvUSBDISK/docs/"_s, u"DrvUSBDISK/docs/a.txt"_s,
                            u"DrvUSBDISK/top.txt"_s, u"other/"_s, u"other/z.txt"_s}))
        << Dump();
    EXPECT_EQ(LinesStartingWith(u"    will be synchronized"_s),
              QStringList {u"    will be synchronized with source directory"_s});
}

TEST_F(CleanupLocalDrives, InsideADriveFolderTheSameFolderOnTheVolumeIsTheSource)
{
    test::TScriptedConfirm confirm;
    QStringList headings;
    confirm.OnRequest
        = [&](const TConfirmRequest&, TFileTransferList& list) { headings = Headings(list); };
    EXPECT_EQ(Run(true, Root + u"/DrvUSBDISK/docs"_s), brOK) << Dump();
    // The folder below the drive folder is carried over to the volume: DrvUSBDISK/docs is compared
    // with docs on Vol. Using value(0) gives an empty string if the viewer was never called, so
    // the test fails instead of crashing.
    EXPECT_EQ(headings.value(0), Vol + u"/docs/ <=>"_s);
    // gonetop.txt has no source but survives, because it lies above the folder being cleaned.
    EXPECT_EQ(TreeOf(Root + u"/DrvUSBDISK"_s),
              (QStringList {u"docs/"_s, u"docs/a.txt"_s, u"gonetop.txt"_s, u"top.txt"_s}))
        << Dump();
}

TEST_F(CleanupLocalDrives, AVolumeThatCannotBeSeenDeletesNothing)
{
    struct TCase
    {
        const char* Name;
        std::function<void()> Change;
        QString Dir;
        // What the caller should be told. The last two cases expect the label of the volume that
        // is not mounted; an empty entry stands for the folder expected on Vol.
        QString Missing;
    };
    // The order matters: the first case needs DrvUSBDISK, the second renames it to DrvELSEWHERE,
    // and the third changes nothing and relies on that rename.
    const std::vector<TCase> cases {
        {"the folder is missing on the volume", [] {}, u"/DrvUSBDISK/nosuch"_s, QString()},
        {"the drive folder's volume is not mounted, inside",
         [this] { QDir().rename(Root + u"/DrvUSBDISK"_s, Root + u"/DrvELSEWHERE"_s); },
         u"/DrvELSEWHERE/docs"_s, u"ELSEWHERE"_s},
        {"the drive folder's volume is not mounted, at the root", [] {}, QString(), u"ELSEWHERE"_s},
    };
    // Present in the backup but not on the volume. A comparison with a folder that is not there
    // would otherwise make its whole content look orphaned.
    QDir().mkpath(Root + u"/DrvUSBDISK/nosuch"_s);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Change();
        // Taken after Change, which may itself rename a folder, and before the run.
        const QStringList before = TreeOf(Root);
        EXPECT_EQ(Run(false, c.Dir.isEmpty() ? Root : Root + c.Dir), brError);
        EXPECT_EQ(Missing, c.Missing.isEmpty() ? Vol + u"/nosuch/"_s : c.Missing);
        EXPECT_TRUE(Host.Codes.empty());
        EXPECT_TRUE(Log.Entries.empty()) << Dump();
        EXPECT_EQ(Mail.Sent, 0);
        EXPECT_EQ(TreeOf(Root), before);
    }
}

// --- the scan

// Another volume mounted in the cleaned folder is no part of the backup: neither its files nor
// its folders go, nor those of a folder bound there.
TEST_F(CleanupLocalTest, AMountInsideTheFolderIsNotEntered)
{
    if (test::RanInMountNamespace())
        return;
    const QString volume = Root + u"/volume"_s;
    const QString bound = Root + u"/bound"_s;
    const QString elsewhere = M.Folder(u"elsewhere"_s);
    ASSERT_TRUE(QDir().mkpath(volume));
    ASSERT_TRUE(QDir().mkpath(bound));
    // Mounting may be refused by the system the tests run on; that is a reason to skip, not a
    // failure of the cleanup.
    if (::mount("qvtest", QFile::encodeName(volume).constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs";
    // The second kind of mount. A bind mount can have the same device number as the folder around
    // it, so comparing device numbers is not enough to notice it.
    ASSERT_EQ(::mount(QFile::encodeName(elsewhere).constData(),
                      QFile::encodeName(bound).constData(), nullptr, MS_BIND, nullptr),
              0);
    // Written after mounting, so the files land on the mounted file system; written before, they
    // would be hidden under it. All are old enough to be deleted, so it is their place alone that
    // saves them.
    WriteFixture(volume + u"/old.txt"_s, "on the volume", Old);
    WriteFixture(volume + u"/empty/old.txt"_s, "on the volume", Old);
    WriteFixture(elsewhere + u"/old.txt"_s, "elsewhere", Old);
    // An empty folder behind the bind mount, there to show that the removal of empty folders does
    // not reach through it.
    ASSERT_TRUE(QDir().mkpath(elsewhere + u"/empty"_s));
    WriteFixture(Root + u"/old.txt"_s, "in the backup", Old);
    const QStringList volumeTree = TreeOf(volume);
    const QStringList elsewhereTree = TreeOf(elsewhere);

    EXPECT_EQ(Run(), brOK) << Dump();
    // The one file is old.txt directly in Root.
    EXPECT_EQ(StatusLine(), u"  Status: OK (1 file deleted)"_s) << Dump();
    EXPECT_EQ(TreeOf(volume), volumeTree);
    EXPECT_EQ(TreeOf(elsewhere), elsewhereTree);
    EXPECT_FALSE(QFileInfo::exists(Root + u"/old.txt"_s));
    EXPECT_FALSE(Status.Calls.contains(u"status "_s + volume + u'/'))
        << Str(Status.Calls.join(u'|'));
    (void)::umount(QFile::encodeName(bound).constData());
    (void)::umount(QFile::encodeName(volume).constData());
}

TEST_F(CleanupLocalTest, TheScanListsOnlyFoldersWithFilesTakenAndNeverFollowsALink)
{
    WriteFixture(Root + u"/recent.txt"_s, "recent", Recent);
    // A folder whose only file is too new. It is walked but gets no row in the list expected
    // below.
    WriteFixture(Root + u"/quiet/recent.txt"_s, "recent", Recent);
    WriteFixture(Root + u"/sub/old.txt"_s, "old old", Old);
    test::RawGzip(Root + u"/sub/packed.gz"_s, "inner.txt", "packed data", Old);
    // The time of the packed file itself is set after writing, so that it passes the age rule like
    // old.txt.
    test::SetUnixTime(Root + u"/sub/packed.gz"_s, Old);
    const QString outside = M.Folder(u"outside"_s);
    WriteFixture(outside + u"/far.txt"_s, "far", Old);
    ASSERT_TRUE(QFile::link(outside, Root + u"/linked"_s));
    // Links to a folder and to a file, both with old targets. Followed, they would bring far.txt
    // into the list and old.txt in a second time, and Count would be above 2.
    ASSERT_TRUE(QFile::link(Root + u"/sub/old.txt"_s, Root + u"/sub/alias.txt"_s));
    // The link's own time is old too.
    const struct timespec times[2] = {{time_t(Old), 0}, {time_t(Old), 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(Root + u"/sub/alias.txt"_s).constData(), times,
                AT_SYMLINK_NOFOLLOW);

    O.Unpack = true;
    // The rules are built from the options here, so options such as Unpack have to be set before
    // this line.
    const TCleanupRules rules(O, false, Engine.Today());
    TFileTransferList list;
    TLocalCleanupScan scan(Engine, rules, list);
    EXPECT_EQ(scan.ScanRoots(Root + u'/'), 1);
    EXPECT_EQ(scan.Count, 2);

    struct TRow
    {
        TFileType Type;
        QString Name;
        QString Source;
        bool Selected;
    };
    // A header for the scan root comes first, then the folder, then its files. The folder's name
    // is relative to the root while its source is the full path. With Unpack the packed file is
    // listed under the name stored in it, inner.txt, but its source is still packed.gz, the file
    // to delete.
    std::vector<TRow> expected {
        {ftRoot, ShortenPath(Root + u'/', 50), Root + u'/', false},
        {ftDir, u"./sub"_s, Root + u"/sub"_s, true},
        {ftFile, u"old.txt"_s, Root + u"/sub/old.txt"_s, true},
        {ftFile, u"inner.txt"_s, Root + u"/sub/packed.gz"_s, true},
    };
    // An assertion that ends the test, because the lines below use fixed row numbers.
    ASSERT_EQ(list.Count(), int(expected.size()));
    // The files of a folder come in the order the system lists them.
    if (list.Strings(2) != u"old.txt"_s) {
        // If old.txt is not the first of the two files it must be the second; swapping the
        // expected rows then fits either order without weakening the check.
        EXPECT_EQ(list.Strings(3), u"old.txt"_s);
        std::swap(expected[2], expected[3]);
    }
    for (int i = 0; i < list.Count(); ++i) {
        SCOPED_TRACE(i);
        const TFileTransferInfo& e = list.GetFileTransferInfo(i);
        EXPECT_EQ(e.FType, expected[i].Type);
        EXPECT_EQ(list.Strings(i), expected[i].Name);
        EXPECT_EQ(e.FSource, expected[i].Source);
        EXPECT_EQ(e.IsSelected, expected[i].Selected);
        EXPECT_TRUE(e.FDest.isEmpty());
        EXPECT_FALSE(e.Encrypted);
    }
    for (int i = 2; i < 4; ++i) {
        const TFileTransferInfo& e = list.GetFileTransferInfo(i);
        // Both sizes are those of the file on disk, also for the packed one: what counts for a
        // cleanup is the space it takes, so the unpacked size is not filled in.
        const qint64 size = QFileInfo(e.FSource).size();
        EXPECT_EQ(e.FSize, size);
        EXPECT_EQ(e.USize, size);
        EXPECT_EQ(e.DirIndex, 0);
        // The time is a floating-point number, hence a tolerance instead of equality.
        EXPECT_NEAR(e.FTimeStamp, DateTimeFromQDateTime(QDateTime::fromSecsSinceEpoch(Old)), 1e-6);
        EXPECT_EQ(e.Compressed, list.Strings(i) == u"inner.txt"_s);
        EXPECT_FALSE(e.ZipCompressed);
    }
    // What the status window was told: every folder walked, the count after each.
    EXPECT_TRUE(Status.Calls.contains(u"status "_s + Root + u"/sub/"_s))
        << Str(Status.Calls.join(u'|'));
    EXPECT_FALSE(Status.Calls.contains(u"status "_s + Root + u"/linked/"_s));
    EXPECT_EQ(Status.Calls.filter(u"info "_s).last(), u"info Found: 2 files"_s);

    // A top folder with a file taken keeps its own entry after the header.
    list.Clear();
    WriteFixture(Root + u"/old-top.txt"_s, "old", Old);
    TLocalCleanupScan again(Engine, rules, list);
    EXPECT_EQ(again.ScanRoots(Root + u'/'), 1);
    EXPECT_EQ(list.GetFileType(1), ftDir);
    EXPECT_EQ(list.Strings(1), Root);
    // The entry of the top folder keeps the trailing slash in its source, unlike that of a folder
    // below it, such as sub above.
    EXPECT_EQ(list.GetFileTransferInfo(1).FSource, Root + u'/');
}

TEST_F(CleanupLocalTest, RootDirectoriesAreTheFoldersDirectlyInside)
{
    WriteTree();
    const QString outside = M.Folder(u"outside"_s);
    // The link's target is old, so a scan that took links for folders would list it and find 2.
    test::SetUnixTime(outside, Old);
    ASSERT_TRUE(QFile::link(outside, Root + u"/linked"_s));
    O.Subject = coDirs;
    const TCleanupRules rules(O, false, Engine.Today());
    TFileTransferList list;
    TLocalCleanupScan scan(Engine, rules, list);
    EXPECT_EQ(scan.ScanRoots(Root + u'/'), 1);
    EXPECT_EQ(scan.Count, 1);
    // One row and no header, unlike the scan for files: newdir is too recent, the link is left out
    // and the content of olddir is not listed.
    ASSERT_EQ(list.Count(), 1);
    const TFileTransferInfo& e = list.GetFileTransferInfo(0);
    EXPECT_EQ(e.FType, ftDir);
    EXPECT_EQ(list.Strings(0), u"olddir"_s);
    EXPECT_EQ(e.FSource, Root + u"/olddir"_s);
    EXPECT_TRUE(e.IsSelected);
    EXPECT_NEAR(e.FTimeStamp, DateTimeFromQDateTime(QDateTime::fromSecsSinceEpoch(Old)), 1e-6);
}

// --- the user

TEST_F(CleanupLocalTest, CancelInTheStatusWindowEndsTheRunBeforeItsReport)
{
    WriteTree();
    const QStringList tree = TreeOf(Root);
    // The user presses Cancel while the scan is in its first folder.
    Status.OnStatus = [this] { Status.Cancelled = true; };
    for (const bool prompt : {false, true}) {
        SCOPED_TRACE(prompt ? "interactive" : "unattended, shown");
        // The callback sets the flag during each run and Run does not reset it; left on, the
        // second run would start out cancelled.
        Status.Cancelled = false;
        // Not quiet, so that the status window is shown in the unattended case too.
        EXPECT_EQ(Run(prompt, QString(), false), brError);
        EXPECT_EQ(Host.Codes, std::vector<int> {exCancelled});
        EXPECT_TRUE(Missing.isEmpty());
        ExpectNothingDone(tree);
        ASSERT_FALSE(Status.Calls.isEmpty());
        EXPECT_EQ(Status.Calls.first(), u"show Scanning directories"_s);
        EXPECT_EQ(Status.Calls.last(), u"close"_s);
        // No folder after the first was walked.
        EXPECT_EQ(Status.Calls.filter(u"status "_s).size(), 1) << Str(Status.Calls.join(u'|'));
    }
}

TEST_F(CleanupLocalTest, TheViewerShowsTheSelectionAndItsAnswerCounts)
{
    WriteTree();
    test::TScriptedConfirm confirm;
    Engine.CJobName = M.Path(u"tasks/weekly.cuj"_s);
    // The tree has no file of type bin, so the exclusion changes the texts shown but not the two
    // files selected.
    O.Types = ctExclude;
    O.TypeList = u"bin"_s;

    // Declined: nothing goes.
    confirm.Answers = {false};
    const QStringList tree = TreeOf(Root);
    EXPECT_EQ(Run(true), brOK) << Dump();
    EXPECT_EQ(TreeOf(Root), tree);
    EXPECT_TRUE(Log.Contains(u"  ==> Canceled by user"_s)) << Dump();
    EXPECT_EQ(Mail.Status, u"  Status: OK"_s);
    ASSERT_EQ(confirm.Requests.size(), 1u);
    const TConfirmRequest& r = confirm.Requests[0];
    EXPECT_EQ(r.CMode, cmCleanupFiles);
    EXPECT_EQ(r.Taskname, u"weekly.cuj"_s);
    EXPECT_EQ(r.Source, Root);
    EXPECT_EQ(r.sDest, QString());
    // The texts do not follow the field names: sAlter carries the mode with the types, sTypen
    // carries the age. In the log both are joined into the single selection line.
    EXPECT_EQ(r.sAlter, u"Mode: except for types \"bin\""_s);
    EXPECT_EQ(r.sTypen, u"Age: Only files older than 30 days"_s);
    EXPECT_EQ(r.sFilter, u"Filter: *"_s);
    EXPECT_FALSE(r.ShowEmpty);
    EXPECT_EQ(r.Anzahl, 2);
    EXPECT_EQ(
        LinesStartingWith(u"  Selection: "_s),
        QStringList {u"  Selection: Only files older than 30 days except for types \"bin\""_s});

    // Confirmed with one file taken out of the selection: that one stays.
    confirm.Answers = {true};
    confirm.OnRequest = [](const TConfirmRequest&, TFileTransferList& list) {
        // The row is looked up by name because its position in the list is not fixed. Of the two
        // files selected only olddir/c.txt is left, hence the 1 in the status line.
        for (int i = 0; i < list.Count(); ++i)
            if (list.Strings(i) == u"a.txt"_s)
                list.SetSelected(i, false);
    };
    EXPECT_EQ(Run(true), brOK) << Dump();
    EXPECT_TRUE(QFileInfo::exists(Root + u"/a.txt"_s));
    EXPECT_FALSE(QFileInfo::exists(Root + u"/olddir/c.txt"_s));
    EXPECT_EQ(StatusLine(), u"  Status: OK (1 file deleted)"_s) << Dump();
    // An interactive final status waits for the user, in the OK colour.
    EXPECT_EQ(Waits, 1);
    EXPECT_EQ(StatusShown, u"1 file deleted"_s);
    EXPECT_EQ(ColorShown, StatusBlue);

    // Root directories have their own viewer mode and lines.
    test::SetUnixTime(Root + u"/olddir"_s, Old);
    O.Subject = coDirs;
    confirm.Answers = {false};
    // The earlier callback is taken out and the earlier requests are dropped, so that the first
    // request is the one of this run.
    confirm.OnRequest = nullptr;
    confirm.Requests.clear();
    EXPECT_EQ(Run(true), brOK);
    ASSERT_EQ(confirm.Requests.size(), 1u);
    EXPECT_EQ(confirm.Requests[0].CMode, cmCleanUpDirs);
    EXPECT_EQ(confirm.Requests[0].sAlter, u"Directories only"_s);
    EXPECT_EQ(confirm.Requests[0].sTypen, u"Age: Only root directories older than 30 days"_s);
}

// The selection belongs to the folder scanned: a link put in its place while the user looks at
// the selection deletes nothing, neither where the link leads nor in the folder moved away.
TEST_F(CleanupLocalTest, AFolderSwappedWhileTheSelectionIsShownDeletesNothing)
{
    WriteTree();
    const QString copy = M.Folder(u"copy"_s);
    const QString moved = M.Path(u"moved"_s);
    // The folder put in place has files with the same relative names as those selected. Had the
    // run deleted by path alone, it would have hit exactly these.
    WriteFixture(copy + u"/a.txt"_s, "copy", Old);
    WriteFixture(copy + u"/olddir/c.txt"_s, "copy", Old);
    const QStringList tree = TreeOf(Root);
    const QStringList copyTree = TreeOf(copy);
    test::TScriptedConfirm confirm;
    confirm.OnRequest = [&](const TConfirmRequest&, TFileTransferList&) {
        // Runs after the scan and before the deletion. A failed assertion in here leaves only the
        // callback, not the test, and the checks below would then fail as well.
        ASSERT_TRUE(QDir().rename(Root, moved));
        ASSERT_TRUE(QFile::link(copy, Root));
    };
    EXPECT_EQ(Run(true), brOK) << Dump();
    EXPECT_EQ(TreeOf(copy), copyTree);
    EXPECT_EQ(TreeOf(moved), tree);
    const QString text = u"Could not find directory: \""_s + Root + u'"';
    // The run returns brOK although nothing could be done; the failure is carried by the exit
    // code, the log and the error flag of the mail.
    EXPECT_EQ(Host.Codes, std::vector<int> {exSourceNotFound});
    EXPECT_TRUE(Log.Contains(u"  *** "_s + text)) << Dump();
    EXPECT_EQ(StatusLine(), u"  Status: "_s + text + u" (No files deleted)"_s) << Dump();
    EXPECT_TRUE(Prompts.Asked.contains(text)) << Str(Prompts.Asked.join(u'|'));
    EXPECT_EQ(Mail.Sent, 1);
    EXPECT_TRUE(Mail.Error);
    // The user has already been told by the prompt, so there is no wait on a final status.
    EXPECT_EQ(Waits, 0);
}

TEST_F(CleanupLocalTest, ALoadedTaskIsDescribedByItsFile)
{
    WriteTree();
    Engine.CJobName = M.Path(u"tasks/weekly.cuj"_s);
    Engine.LoadedTask = true;
    Engine.CuAction = 2;
    // The action chosen in the display is the run's result.
    EXPECT_EQ(Run(false, QString(), false), StatusResultToBuResult(ActionIndexToResult(2)))
        << Dump();
    EXPECT_EQ(Mail.Header, u"Cleanup task: weekly.cuj"_s);
    EXPECT_EQ(Progress->TaskDescription(), u"Cleanup task: weekly.cuj"_s);
    // Only the after-run action is offered, preset to the caller's.
    EXPECT_EQ(Progress->SelectedAction(), 2);
    EXPECT_TRUE(Progress->Display().ActionVisible);
    EXPECT_FALSE(Progress->Display().PauseVisible);

    Engine.LoadedTask = false;
    // CuAction is still 2, but a quiet run has no display to choose in and returns plain brOK. The
    // job name is also still set, so it is LoadedTask alone that decides on the header.
    EXPECT_EQ(Run(), brOK) << Dump();
    EXPECT_EQ(Mail.Header, u"Cleanup"_s);
}

// --- errors

TEST_F(CleanupLocalTest, FilesThatCannotBeDeletedAreErrorsOfTheRun)
{
    WriteTree();
    test::TScriptedConfirm confirm;
    // While the user looks at the list, a folder takes the place of a listed file.
    confirm.OnRequest = [this](const TConfirmRequest&, TFileTransferList&) {
        // The path is still in the list but now names a folder that is not empty, so deleting it
        // as a file fails. Its content is old as well, which rules out the age as the reason it
        // survives.
        ASSERT_TRUE(QFile::remove(Root + u"/olddir/c.txt"_s));
        WriteFixture(Root + u"/olddir/c.txt/inner.txt"_s, "inner", Old);
    };
    EXPECT_EQ(Run(true), brOK) << Dump();
    EXPECT_TRUE(QFileInfo::exists(Root + u"/olddir/c.txt/inner.txt"_s));
    EXPECT_FALSE(QFileInfo::exists(Root + u"/a.txt"_s));
    ASSERT_FALSE(Host.Codes.empty());
    // The last code set is the one that counts here. One failed file does not stop the run, since
    // a.txt is deleted all the same.
    EXPECT_EQ(Host.Codes.back(), exRunErrors);
    EXPECT_EQ(StatusLine(), u"  Status: 1 error(s) on deleting (1 file deleted)"_s) << Dump();
    // The window and the log word the same result differently: here the deleted files come first,
    // in the log line the errors do.
    EXPECT_EQ(StatusShown, u"1 file deleted - 1 error"_s);
    EXPECT_EQ(ColorShown, StatusRed);
    EXPECT_EQ(Mail.Status, u"  Status: 1 error(s) on deleting"_s);
    EXPECT_TRUE(Mail.Error);
}

TEST_F(CleanupLocalTest, AnUnexpectedErrorEndsTheRunAsFailed)
{
    WriteTree();
    const QStringList tree = TreeOf(Root);
    // Thrown out of SetStatus, in the middle of the scan and before anything is deleted. The
    // exception must not leave CleanLocal, or the call to Run would end the test.
    Status.OnStatus = [] { throw std::runtime_error("scan broke"); };
    EXPECT_EQ(Run(), brOK) << Dump();
    EXPECT_EQ(Host.Codes, std::vector<int> {exRunErrors});
    EXPECT_TRUE(Log.Contains(u"  *** Unexpected error (scan broke)"_s)) << Dump();
    // Unlike a cancelled scan, a failed one is reported by mail, and the call returns brOK with
    // the failure in the exit code.
    EXPECT_EQ(Mail.Sent, 1);
    EXPECT_EQ(Mail.Status, u"  Status: Unexpected error"_s);
    EXPECT_TRUE(Mail.Error);
    EXPECT_EQ(TreeOf(Root), tree);
}

} // namespace
} // namespace qv
