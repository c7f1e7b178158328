/*
 * Drives local restore runs over real files and checks what they leave on disk, in the log, in the
 * mail report and in the host's exit code. The shared fixture wires a restore setup to recording
 * doubles; a test writes a backup, sets options, starts the run through the fixture's helper and
 * compares trees and messages afterwards. Four results have to be told apart: the returned value,
 * the status number the run writes, the exit codes the host was given and the status line of the
 * mail. A derived fixture adds a labelled, mounted volume for restores to the source location.
 * Options stay set between runs of one test, while the helper clears the recorders before it
 * starts a run.
 */
#include "restore/LocalRun.h"

#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "files/GzFormat.h"
#include "restore/RestoreEngine.h"
#include "restore/RestoreRuns.h"

#include "EngineDoubles.h"
#include "FakeMounts.h"
#include "LocalRunFixtures.h"
#include "RestoreFixtures.h"
#include "RunFolders.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;
using test::TreeOf;
using test::WriteFixture;

// 2024-03-01 12:00:00 UTC, and later times of the same files.
constexpr qint64 T0 = 1709294400;

// Holds the source tree, the doubles and the setup that ties them together. Members are destroyed
// in reverse order of declaration, so Setup goes before the Log, Mail and Host it was given
// pointers to, and Window goes before the Progress it registered with. Keep that order when adding
// members.
class LocalRunTest : public ::testing::Test
{
protected:
    // The order matters: Progress needs the host's services, and the window's constructor
    // registers itself with Progress, so both must exist before the host lends the display and the
    // setup gets its host.
    void SetUp() override
    {
        M.AddStandardDisks();
        Folders = std::make_unique<test::TRunFolders>(M.Folder(u"run"_s));
        Progress = std::make_unique<TRunProgress>(Host.RunServices());
        Window = std::make_unique<test::TAnsweringWindow>(*Progress);
        Host.Display = Progress.get();
        Setup.SetHost(&Host);
        Setup.Engine().SetLog(&Log);
        Setup.Engine().SetMail(&Mail);
        TRestoreOptions& o = Setup.Options();
        // The same pattern is the default drive id of OurBackup, so drive folders written by the
        // test backups match what the restore looks for.
        o.DriveIdent = u"Drv?"_s;
        o.Overwrite = orAll;
        Src = M.Folder(u"src"_s);
        // Three files at three depths with times one minute apart: a flattened path, swapped
        // content or a mixed-up time each changes a row of TreeOf.
        WriteFixture(Src + u"/a.txt"_s, "alpha", T0);
        WriteFixture(Src + u"/sub/b.txt"_s, "beta beta", T0 + 60);
        WriteFixture(Src + u"/sub/deep/c.bin"_s, QByteArray(5000, 'c'), T0 + 120);
    }
    void TearDown() override
    {
        // Progress outlives Window by the order of the members, so the window is taken out first;
        // otherwise Progress would be left with a pointer to a destroyed window. The setup's
        // pointers to the doubles are cleared for the same reason.
        Progress->SetWindow(nullptr);
        Setup.Engine().SetLog(nullptr);
        Setup.Engine().SetMail(nullptr);
        Setup.SetHost(nullptr);
    }

    // Restores from Source to Dest (to the source location for an empty Dest) unattended and
    // quiet, unless told otherwise.
    TBuResult Run(const QString& source, const QString& dest, bool interactive = false)
    {
        // Sets just the source and target options; mode, overwrite rule, Sync and the rest keep
        // what the test or an earlier run set. An empty Dest turns Origin on, so the helper cannot
        // express "no target chosen".
        TRestoreOptions& o = Setup.Options();
        o.Source = source;
        o.Dest = dest;
        o.Origin = dest.isEmpty();
        Host.Codes.clear();
        // Written directly instead of through SetExitCode, so that Codes stays empty. An empty
        // Codes after the run then means that the run set no exit code, which Code alone could not
        // show.
        Host.Code = exOK;
        Log.Entries.clear();
        Mail = test::TRecordingRunMail();
        // No expected value in these tests is -1, so a run that returns without writing Status is
        // noticed.
        Status = -1;
        // Interactive and quiet are passed as opposites. A new run object is made per call, so
        // nothing but Setup and the doubles carries over from one run to the next.
        return TLocalRestoreRun(Setup).RunLocalRestore(interactive, !interactive, 0, Status);
    }
    QString LogText() const { return Log.Lines().join(u'\n'); }
    // Used as the message of failing checks; gtest evaluates the streamed part only on failure, so
    // the log is not joined for checks that pass.
    std::string Dump() const { return Str(LogText()); }

    test::TFakeMounts M;
    std::unique_ptr<test::TRunFolders> Folders;
    test::TScriptedPromptService Prompts;
    test::TRecordingRestoreHost Host;
    std::unique_ptr<TRunProgress> Progress;
    std::unique_ptr<test::TAnsweringWindow> Window;
    test::TRecordingLog Log;
    test::TRecordingRunMail Mail;
    TRestoreSetup Setup;
    QString Src;
    int Status = -1;
};

// --- Backups of our own backup run and of other tools

TEST_F(LocalRunTest, OurBackupsComeBackWithTheirContentsAndTimes)
{
    // Taken with times before the first backup, so both passes are compared with the untouched
    // source.
    const QStringList original = TreeOf(Src);
    for (const bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "gzip" : "plain");
        const QString bak = M.Path(compress ? u"bak-gz"_s : u"bak-plain"_s);
        test::OurBackup(Src, bak, 3, compress);
        // Guards the setup of the pass: the .gz name must exist exactly when gzip was asked for.
        // Otherwise both passes could test plain files without anyone noticing. It also fixes
        // where layout 3 puts the tree, under bak/src.
        ASSERT_EQ(QFileInfo::exists(bak + u"/src/sub/b.txt.gz"_s), compress);
        const QString out = M.Path(compress ? u"out-gz"_s : u"out-plain"_s);
        EXPECT_EQ(Run(bak + u"/src"_s, out), brOK) << Dump();
        EXPECT_EQ(Status, 0);
        EXPECT_EQ(TreeOf(out), original) << Dump();
        // A clean run sets no exit code at all, not even exOK.
        EXPECT_TRUE(Host.Codes.empty());
        EXPECT_TRUE(Log.Contains(u"  Restore from Separate files"_s)) << Dump();
        // The source is logged with a slash added at its end, the target as it was given. The same
        // line is looked for in the mail below.
        const QString from = u"  From: "_s + bak + u"/src/ to: "_s + out;
        EXPECT_TRUE(Log.Contains(from)) << Dump();
        EXPECT_TRUE(Log.Contains(u"  Selection: All files"_s)) << Dump();
        EXPECT_TRUE(Log.Contains(u"  Status: OK (3 files restored)"_s)) << Dump();
        EXPECT_EQ(Mail.Header, u"Restoring"_s);
        EXPECT_EQ(Mail.Sent, 1);
        EXPECT_EQ(Mail.Prefix, u"Restore on "_s);
        EXPECT_EQ(Mail.Status, u"  Status: OK"_s);
        EXPECT_EQ(Mail.Summary, u"  Status: OK (3 files restored)"_s);
        EXPECT_FALSE(Mail.Error);
        EXPECT_TRUE(Mail.Lines.contains(from)) << Str(Mail.Lines.join(u'\n'));
    }
}

TEST_F(LocalRunTest, ArchivesOfOtherToolsComeBack)
{
    // Compares names and contents without times; the gzip part at the end checks a time taken from
    // a header.
    const QStringList original = TreeOf(Src, false);
    // One zip archive of the whole tree, by zip and by 7zz.
    struct
    {
        QString Tool;
        QStringList Args;
    } tools[] = {
        {u"zip"_s, {u"-r"_s, u"-q"_s, M.Path(u"bak/all-zip.zip"_s), u"."_s}},
        {u"7zz"_s, {u"a"_s, u"-tzip"_s, u"-bd"_s, M.Path(u"bak/all-7z.zip"_s), u"."_s}},
    };
    QDir().mkpath(M.Path(u"bak"_s));
    Setup.Options().RestMode = rmZip;
    for (const auto& t : tools) {
        SCOPED_TRACE(Str(t.Tool));
        // A missing tool fails the test but does not end it, so the other tool's archive is still
        // tried.
        if (QStandardPaths::findExecutable(t.Tool).isEmpty()) {
            ADD_FAILURE() << t.Tool.toStdString() << " is missing (tools/setup installs it)";
            continue;
        }
        QProcess p;
        // Packing "." from inside the source makes the entry names relative to it, such as
        // sub/b.txt. The restored tree then has the same relative paths as the original.
        p.setWorkingDirectory(Src);
        p.start(t.Tool, t.Args);
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QString out = M.Path(u"out-"_s + t.Tool);
        // Picks the archive's path out of the tool's own arguments: index 2 after "-r" and "-q"
        // for zip, index 3 after "a", "-tzip" and "-bd" for 7zz. Changing the switches above means
        // changing these indexes.
        EXPECT_EQ(Run(t.Args[t.Tool == u"zip"_s ? 2 : 3], out), brOK) << Dump();
        EXPECT_EQ(TreeOf(out, false), original) << Dump();
        EXPECT_TRUE(Log.Contains(u"  Restore from Zip archive(s)"_s)) << Dump();
    }

    // A file of gzip -N keeps its name and time in the header.
    Setup.Options().RestMode = rmSingle;
    Setup.Options().GzUnpack = true;
    // The backup file is called stored.gz and dated T0 + 999, both unlike the original. A restored
    // a.txt dated T0 can therefore come only from the gzip header.
    WriteFixture(M.Path(u"bak/gz/stored.gz"_s),
                 test::RunTool(u"gzip"_s, {u"-N"_s, u"-c"_s, Src + u"/a.txt"_s}), T0 + 999);
    EXPECT_EQ(Run(M.Path(u"bak/gz"_s), M.Path(u"out-gz"_s)), brOK) << Dump();
    // The rows are sorted, so the first one of the source is a.txt, ahead of those starting with
    // sub/.
    EXPECT_EQ(TreeOf(M.Path(u"out-gz"_s)), (QStringList {TreeOf(Src).first()}));
}

// --- Exit statuses

TEST_F(LocalRunTest, ExitStatusesOfTheRun)
{
    WriteFixture(M.Path(u"b-ok/a.txt"_s), "alpha", T0);
    // A gzip file cut off after its header and a little of its data.
    const QByteArray gz = test::RunTool(
        u"gzip"_s,
        {u"-N"_s, u"-c"_s, WriteFixture(M.Path(u"w/bad.txt"_s), QByteArray(20000, 'q'))});
    // The gzip header takes 10 bytes and the stored name "bad.txt" with its final zero 8 more, so
    // 30 bytes leave 12 of compressed data and no checksum. The file is recognised as gzip and
    // fails while it is unpacked.
    WriteFixture(M.Path(u"b-gz/bad.txt.gz"_s), gz.left(30), T0);
    // An encrypted file whose password prompt is cancelled.
    QByteArray enc = EncFileHeader(3, quint32(T0), 0);
    // Filler is enough, since the case ends at the password prompt before any content is needed.
    enc += QByteArray(64, 'x');
    WriteFixture(M.Path(u"b-enc/s.txt.enc"_s), enc, T0);

    // Result and Exit are independent. A run that gets as far as its report returns brOK even when
    // it restored nothing or met errors, and the trouble shows in the exit code and the mail.
    // brError stands for a cancelled run, or for one refused at the start with neither exit code
    // nor mail.
    const struct
    {
        const char* Name;
        QString Source;
        QString Dest; // empty: to the source location
        int Mode;
        int Exit; // -1: no exit status set
        // 0 once the run was accepted, also when it is cancelled later; 1 for a source location
        // that does not exist; 2 for a target left empty without a restore to the source location.
        int Status;
        TBuResult Result;
        QString MailStatus; // empty: no mail
        bool Error;
    } cases[] = {
        {"ok", M.Path(u"b-ok"_s), M.Path(u"o1"_s), rmSingle, -1, 0, brOK, u"  Status: OK"_s, false},
        {"no archive", M.Path(u"b-ok/none*.zip"_s), M.Path(u"o2"_s), rmFolderZip, exSourceNotFound,
         0, brOK, u"  Status: Zip archive not found: \""_s + M.Path(u"b-ok/none*.zip\""_s), true},
        {"no drive folder", M.Path(u"b-ok"_s), QString(), rmSingle, exSourceNotFound, 0, brOK,
         u"  Status: No information found to which source the files are to be restored!"_s, true},
        {"target under a file", M.Path(u"b-ok"_s), M.Path(u"b-ok/a.txt/sub"_s), rmSingle,
         exDestNotAvailable, 0, brOK,
         u"  Status: Could not create directory: \""_s + M.Path(u"b-ok/a.txt/sub\""_s), true},
        {"damaged gz", M.Path(u"b-gz"_s), M.Path(u"o3"_s), rmSingle, exRunErrors, 0, brOK,
         u"  Status: 1 error(s) during restore"_s, true},
        {"cancel", M.Path(u"b-enc"_s), M.Path(u"o4"_s), rmSingle, exCancelled, 0, brError,
         u"  Status: Canceled by user"_s, true},
        {"no location", M.Path(u"gone"_s), M.Path(u"o5"_s), rmSingle, -1, 1, brError, QString(),
         false},
        {"no target", M.Path(u"b-ok"_s), QString(), rmSingle, -1, 2, brError, QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Setup.Options().RestMode = c.Mode;
        TBuResult result;
        // Run would turn the empty Dest into a restore to the source location, which is the "no
        // drive folder" case. Here Origin has to stay false, so the options and recorders are set
        // by hand. Status still holds 1 from the case before, so the expected 2 must come from
        // this run.
        if (QString(QLatin1String(c.Name)) == u"no target"_s) {
            // The selected folder left empty.
            Setup.Options().Source = c.Source;
            Setup.Options().Dest.clear();
            Setup.Options().Origin = false;
            Log.Entries.clear();
            Mail = test::TRecordingRunMail();
            Host.Codes.clear();
            result = TLocalRestoreRun(Setup).RunLocalRestore(false, true, 0, Status);
        } else {
            result = Run(c.Source, c.Dest);
        }
        EXPECT_EQ(result, c.Result) << Dump();
        EXPECT_EQ(Status, c.Status);
        // The last code counts, as a run may set more than one; -1 stands for none set.
        EXPECT_EQ(Host.Codes.empty() ? -1 : Host.Codes.back(), c.Exit) << Dump();
        if (c.MailStatus.isEmpty()) {
            EXPECT_EQ(Mail.Sent, 0);
            // A refused run leaves the log untouched too, so no start line appears without an end.
            EXPECT_TRUE(Log.Entries.empty()) << Dump();
        } else {
            EXPECT_EQ(Mail.Sent, 1);
            EXPECT_EQ(Mail.Status, c.MailStatus);
            EXPECT_EQ(Mail.Error, c.Error);
        }
    }
}

// A good file lies next to the damaged one to show that the error costs one file and not the run.
TEST_F(LocalRunTest, ADamagedFileIsAnErrorLineOfTheRestoreAndLeavesNothing)
{
    const QByteArray gz = test::RunTool(
        u"gzip"_s,
        {u"-N"_s, u"-c"_s, WriteFixture(M.Path(u"w/bad.txt"_s), QByteArray(20000, 'q'))});
    WriteFixture(M.Path(u"b/bad.txt.gz"_s), gz.left(30), T0);
    WriteFixture(M.Path(u"b/good.txt"_s), "good", T0);
    EXPECT_EQ(Run(M.Path(u"b"_s), M.Path(u"out"_s)), brOK);
    // The data breaks off in the middle of unpacking, so this checks that no partly written file
    // is left under the final name.
    EXPECT_FALSE(QFileInfo::exists(M.Path(u"out/bad.txt"_s)));
    EXPECT_EQ(test::ReadAll(M.Path(u"out/good.txt"_s)), "good");
    ASSERT_EQ(Log.ErrorLines(), 1) << Dump();
    for (const auto& e : Log.Entries) {
        // Exactly one entry gets here, as asserted above; its "R: " marks it as an error of the
        // restore.
        if (e.IsError) {
            EXPECT_TRUE(e.Text.startsWith(u"R: "_s)) << Str(e.Text);
        }
    }
    EXPECT_TRUE(Log.Contains(u"  Status: 1 error(s) during restore (1 file restored)"_s)) << Dump();
}

// An archive that is no zip archive restores nothing, with an error.
TEST_F(LocalRunTest, AnArchiveThatCannotBeReadRestoresNothing)
{
    WriteFixture(M.Path(u"b/all.zip"_s), QByteArray(3000, 'z'), T0);
    Setup.Options().RestMode = rmZip;
    Run(M.Path(u"b/all.zip"_s), M.Path(u"out"_s));
    // Compares the whole list, so a second code set later in the run would fail as well.
    EXPECT_EQ(Host.Codes, std::vector<int> {exRunErrors}) << Dump();
    EXPECT_EQ(Mail.Status, u"  Status: 1 error(s) during restore"_s);
    EXPECT_TRUE(Mail.Error);
    // QDir::isEmpty is also true for a folder that does not exist, so it does not matter whether
    // the run created the target before the archive failed.
    EXPECT_TRUE(QDir(M.Path(u"out"_s)).isEmpty()) << Dump();
}

// The status window's Cancel during the scan ends the run before its report; the window opens
// only for a run that is not quiet and is closed again.
TEST_F(LocalRunTest, ACancelDuringTheScanWritesNoReport)
{
    // Reports a stop from the first query on, so the run is cancelled in the scan without any
    // timing. Calls keeps the order in which the window was opened and closed.
    class TStoppedStatus : public TRestoreStatusView
    {
    public:
        QStringList Calls;
        void Show(const QString& title) override { Calls << u"show "_s + title; }
        void Close() override { Calls << u"close"_s; }
        bool Stopped() const override { return true; }
        void ProcessMessages() override { }
    } status;
    WriteFixture(M.Path(u"b/a.txt"_s), "a", T0);
    Setup.Engine().SetStatusView(&status);
    for (const bool interactive : {false, true}) {
        SCOPED_TRACE(interactive ? "interactive" : "quiet");
        status.Calls.clear();
        EXPECT_EQ(Run(M.Path(u"b"_s), M.Path(u"out"_s), interactive), brError);
        EXPECT_EQ(Host.Codes, std::vector<int> {exCancelled});
        EXPECT_TRUE(Log.Entries.empty()) << Dump();
        EXPECT_EQ(Mail.Sent, 0);
        EXPECT_FALSE(QFileInfo::exists(M.Path(u"out/a.txt"_s)));
        ASSERT_FALSE(status.Calls.isEmpty());
        // Both sides are booleans: the first call must be the opening in the interactive pass and
        // must not be in the quiet one. Close is expected last in both, so a quiet run closes a
        // window it never opened.
        EXPECT_EQ(status.Calls.first() == u"show Scanning directories"_s, interactive)
            << Str(status.Calls.join(u'|'));
        EXPECT_EQ(status.Calls.last(), u"close"_s);
    }
    // The view is a local of this test and TearDown does not clear it, so the engine's pointer
    // must go before the object does.
    Setup.Engine().SetStatusView(nullptr);
}

// A scan that raises ends the run as failed with a report of its own: the start line, the
// error and the mail with the error flag.
TEST_F(LocalRunTest, AScanThatRaisesIsReportedAndMailed)
{
    class TRaisingStatus : public TRestoreStatusView
    {
    public:
        // Throws from inside the scan when it reports its progress. The text has to turn up again
        // in the log's error line below.
        void SetStatus(const QString& /*text*/) override { throw std::runtime_error("scan broke"); }
    } status;
    WriteFixture(M.Path(u"b/a.txt"_s), "a", T0);
    // A real log replaces the recording one here, because the check is about the start line in
    // LogBegin and about what reaches the file.
    TTaskLog taskLog(Host.RunServices());
    const QString logFile = M.Path(u"logs/restore.log"_s);
    ASSERT_EQ(taskLog.OpenLogFile(2, logFile, false), 0);
    Setup.Engine().SetLog(&taskLog);
    Setup.Engine().SetStatusView(&status);
    const TBuResult result = Run(M.Path(u"b"_s), M.Path(u"out"_s));
    Setup.Engine().SetStatusView(nullptr);
    Setup.Engine().SetLog(&Log);
    // Closed before the file is read back, and after the engine has been given the fixture's log
    // again.
    taskLog.CloseLogFile(false);
    EXPECT_EQ(result, brError);
    EXPECT_EQ(Host.Codes, std::vector<int> {exRunErrors});
    EXPECT_TRUE(taskLog.LogBegin.contains(u"Restoring"_s)) << Str(taskLog.LogBegin);
    const QString text = QString::fromUtf8(test::ReadAll(logFile));
    EXPECT_TRUE(text.contains(u"Restoring"_s)) << Str(text);
    EXPECT_TRUE(text.contains(u"  *** Unexpected error (scan broke)"_s)) << Str(text);
    EXPECT_EQ(Mail.Header, u"Restoring"_s);
    EXPECT_EQ(Mail.Sent, 1);
    EXPECT_EQ(Mail.Status, u"  Status: Unexpected error"_s);
    EXPECT_TRUE(Mail.Error);
    EXPECT_FALSE(QFileInfo::exists(M.Path(u"out/a.txt"_s)));
}

// An orphan that may not be deleted stays, with an error line and exit status 4.
TEST_F(LocalRunTest, AnOrphanThatCannotBeDeletedIsAnError)
{
    // Root is not held back by permission bits, so the locked folder below would not stop a
    // deletion made as root.
    if (test::RanAsNobody())
        return;
    WriteFixture(M.Path(u"b/keep.txt"_s), "keep", T0);
    const QString out = M.Path(u"out"_s);
    WriteFixture(out + u"/locked/orphan.txt"_s, "stays");
    // Deleting a file needs write permission on its folder, not on the file. The folder keeps read
    // and execute, so the scan still finds the orphan and only the deletion fails.
    ASSERT_TRUE(QFile::setPermissions(
        out + u"/locked"_s, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser | QFile::ExeUser));
    Setup.Options().Sync = true;
    // The failed deletion is an error of the run, not a file that was not restored: the
    // second run finds keep.txt up to date and restores none.
    const struct
    {
        TOverwriteRule Overwrite;
        QString Status;
    } cases[] = {
        {orAll, u"  Status: 1 error(s) during restore (1 file restored)"_s},
        {orNone, u"  Status: 1 error(s) during restore (No files restored)"_s},
    };
    // The order of the cases matters: with orNone the second run restores nothing only because the
    // first has left keep.txt in the target. The locked orphan gives one error in both.
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.Status));
        Setup.Options().Overwrite = c.Overwrite;
        Run(M.Path(u"b"_s), out);
        EXPECT_TRUE(QFileInfo::exists(out + u"/locked/orphan.txt"_s));
        EXPECT_EQ(Host.Codes, std::vector<int> {exRunErrors});
        EXPECT_TRUE(Log.Contains(u"R: Error deleting file: \"locked/orphan.txt\""_s)) << Dump();
        EXPECT_TRUE(Log.Contains(c.Status)) << Dump();
    }
    // Gives the write permission back so that the folder and its file can be removed after the
    // test.
    QFile::setPermissions(out + u"/locked"_s,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                              | QFile::WriteUser | QFile::ExeUser);
}

// A target on a FAT volume cannot carry permissions, streams or links: the run says so and
// goes on.
TEST_F(LocalRunTest, OptionsTheTargetsFileSystemCannotCarryAreReported)
{
    WriteFixture(M.Path(u"b/a.txt"_s), "a", T0);
    // The target is made on the volume of the folder above it.
    const QString out = M.Folder(u"fat"_s);
    // Decides by path prefix, so the answer is FAT for the target's subfolder even before it
    // exists, and ext4 for the backup. The real lookup is put back after the run.
    Setup.FileSystem = [out](const QString& path) { return path.startsWith(out) ? fsFat : fsExt4; };
    TRestoreOptions& o = Setup.Options();
    o.Perms = o.AltStreams = o.Junctions = true;
    EXPECT_EQ(Run(M.Path(u"b"_s), out + u"/sub"_s), brOK);
    Setup.FileSystem = GetFileSystem;
    for (const QString& what :
         {u"file permissions"_s, u"alternate data streams"_s, u"creating of symbolic links"_s})
        EXPECT_TRUE(Log.Contains(u"  *** The file system at the destination does not support "_s
                                 + what + u'!'))
            << Dump();
    // No option for document summaries was switched on above, so their lack is not reported.
    EXPECT_FALSE(Log.Contains(u"document summaries"_s));
    EXPECT_EQ(test::ReadAll(out + u"/sub/a.txt"_s), "a");
}

// --- Drive folders

class LocalRunDrives : public LocalRunTest
{
protected:
    // Sets up a volume labelled USBDISK, backs up its docs folder and then deletes that folder. A
    // restore to the source location has to find the volume again by its label.
    void SetUp() override
    {
        LocalRunTest::SetUp();
        M.AddLabel(u"USBDISK"_s, u"sdc1"_s);
        Vol = M.Folder(u"vol"_s);
        // 8 and 33 are the device numbers of sdc1: sd disks have major 8 and 16 minors each, so
        // sdc starts at 32 and its first partition is 33. They have to agree with the device name
        // that the label was given.
        M.Mount(Vol, u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
        WriteFixture(Vol + u"/docs/a.txt"_s, "alpha", T0);
        WriteFixture(Vol + u"/docs/sub/b.txt"_s, "beta", T0 + 60);
        // Must be read before the folder is removed below.
        Original = TreeOf(Vol + u"/docs"_s);
        test::OurBackup(Vol + u"/docs"_s, M.Path(u"bak"_s), 0, false);
        // Layout 0 puts the tree under the drive id with "?" replaced by the label, here
        // DrvUSBDISK. A fatal failure in SetUp keeps the test body from running, so no test starts
        // on a backup of another shape.
        ASSERT_TRUE(QFileInfo::exists(M.Path(u"bak/DrvUSBDISK/docs/sub/b.txt"_s)));
        // With the source gone, files found in docs later can only have been restored.
        ASSERT_TRUE(QDir(Vol + u"/docs"_s).removeRecursively());
    }
    QString Vol;
    QStringList Original;
};

TEST_F(LocalRunDrives, FromInsideADriveFolderToItsVolume)
{
    // The empty target asks for the source location: DrvUSBDISK gives the volume, the rest of the
    // path gives docs on it.
    EXPECT_EQ(Run(M.Path(u"bak/DrvUSBDISK/docs"_s), QString()), brOK) << Dump();
    EXPECT_EQ(TreeOf(Vol + u"/docs"_s), Original) << Dump();
    EXPECT_TRUE(Log.Contains(u"to source directory ("_s + Vol + u"/docs/)"_s)) << Dump();
    EXPECT_TRUE(Host.Codes.empty()) << Dump();
}

TEST_F(LocalRunDrives, FromTheBackupRootToEveryDriveButNeverSynchronisedWithIt)
{
    // Lies in the volume's root and not in the backup, so a synchronisation of the whole drive
    // would delete it as an orphan.
    WriteFixture(Vol + u"/other.txt"_s, "not in the backup");
    Setup.Options().Sync = true;
    // The viewer shows the drive's heading first.
    test::TScriptedConfirm confirm;
    QStringList firstRows;
    confirm.OnRequest = [&](const TConfirmRequest& r, TFileTransferList& list) {
        // Takes the first row at most and copes with an empty list; in that case the comparison
        // below fails instead of the access.
        if (r.CMode == cmRestore)
            for (int i = 0; i < list.Count() && i < 1; ++i)
                firstRows << list.Strings(i);
    };
    EXPECT_EQ(Run(M.Path(u"bak"_s), QString(), true), brOK) << Dump();
    EXPECT_EQ(firstRows, QStringList {u"=> "_s + Vol + u'/'});
    EXPECT_EQ(TreeOf(Vol + u"/docs"_s), Original) << Dump();
    EXPECT_TRUE(QFileInfo::exists(Vol + u"/other.txt"_s));
    EXPECT_TRUE(Log.Contains(u"is the root of a drive"_s)) << Dump();
    // One request, for the restore itself. A second one for files to delete would mean that the
    // synchronisation had gone ahead.
    EXPECT_EQ(confirm.Requests.size(), 1u);

    // The drive folder restored whole is the drive root as well.
    EXPECT_EQ(Run(M.Path(u"bak/DrvUSBDISK"_s), QString()), brOK) << Dump();
    EXPECT_TRUE(QFileInfo::exists(Vol + u"/other.txt"_s));
    EXPECT_TRUE(Log.Contains(u"is the root of a drive"_s)) << Dump();
}

TEST_F(LocalRunDrives, AVolumeThatIsNotMountedGivesNoTarget)
{
    // No volume carries the label ELSEWHERE, while USBDISK stays mounted. A run that fell back to
    // another volume would bring docs back there, which the last check rules out.
    ASSERT_TRUE(QDir().rename(M.Path(u"bak/DrvUSBDISK"_s), M.Path(u"bak/DrvELSEWHERE"_s)));
    EXPECT_EQ(Run(M.Path(u"bak"_s), QString()), brOK) << Dump();
    EXPECT_EQ(Host.Codes, std::vector<int> {exSourceNotFound});
    EXPECT_TRUE(Log.Contains(u"The volume \"ELSEWHERE\" is not mounted"_s)) << Dump();
    EXPECT_FALSE(QFileInfo::exists(Vol + u"/docs"_s));

    // A drive folder of a volume that is not mounted ends the search: a deeper folder of the
    // same name pattern is only a folder of that drive.
    WriteFixture(M.Path(u"bak/DrvELSEWHERE/DrvUSBDISK/docs/a.txt"_s), "alpha", T0);
    // Were the inner DrvUSBDISK taken as the drive folder, its volume would be found and docs
    // restored.
    EXPECT_EQ(Run(M.Path(u"bak/DrvELSEWHERE/DrvUSBDISK/docs"_s), QString()), brOK) << Dump();
    EXPECT_EQ(Host.Codes, std::vector<int> {exSourceNotFound});
    EXPECT_TRUE(Log.Contains(u"The volume \"ELSEWHERE\" is not mounted"_s)) << Dump();
    EXPECT_FALSE(QFileInfo::exists(Vol + u"/docs"_s));
}

// --- Versions

TEST_F(LocalRunTest, AnUnattendedRunTakesTheNewestVersionOfEachFile)
{
    // Two archives of one folder hold the same file; the later one is newer.
    test::PyZip(M.Path(u"z/a1.zip"_s),
                {{u"f.txt"_s, "old", true, {2024, 1, 1, 10, 0, 0}},
                 {u"g.txt"_s, "only here", true, {2024, 1, 1, 10, 0, 0}}});
    test::PyZip(M.Path(u"z/a2.zip"_s), {{u"f.txt"_s, "newest", true, {2024, 2, 1, 10, 0, 0}}});
    // The newest copy, of 1 February, sits in the second of three archives, before one of 15
    // January. Neither the first nor the last archive by name gives the right result; the times
    // must decide.
    test::PyZip(M.Path(u"z/a3.zip"_s), {{u"f.txt"_s, "middle", true, {2024, 1, 15, 10, 0, 0}}});
    Setup.Options().RestMode = rmFolderZip;
    EXPECT_EQ(Run(M.Path(u"z/a*.zip"_s), M.Path(u"out"_s)), brOK) << Dump();
    EXPECT_EQ(test::ReadAll(M.Path(u"out/f.txt"_s)), "newest");
    EXPECT_EQ(test::ReadAll(M.Path(u"out/g.txt"_s)), "only here");
    // Three archives hold f.txt but it counts once, which with g.txt makes 2.
    EXPECT_TRUE(Log.Contains(u"  Status: OK (2 files restored)"_s)) << Dump();
}

// Without the program's display the run restores and reports all the same.
TEST_F(LocalRunTest, WithoutADisplayTheRunStillRestoresAndReports)
{
    Host.Display = nullptr;
    EXPECT_EQ(Run(Src, M.Path(u"out"_s)), brOK) << Dump();
    EXPECT_EQ(TreeOf(M.Path(u"out"_s)), TreeOf(Src));
    EXPECT_TRUE(Log.Contains(u"  Status: OK (3 files restored)"_s)) << Dump();
    EXPECT_EQ(Mail.Status, u"  Status: OK"_s);
    // The window is still attached to Progress, so a single drawing would show that the run had
    // reached the display by another way than the host.
    EXPECT_EQ(Window->Renders, 0);
}

// --- Synchronisation

TEST_F(LocalRunTest, SynchronisationDeletesOrphansAndTheFoldersTheyLeaveEmpty)
{
    WriteFixture(M.Path(u"b/keep.txt"_s), "keep", T0);
    const QString out = M.Path(u"out"_s);
    WriteFixture(out + u"/orphan.txt"_s, "gone from the backup");
    WriteFixture(out + u"/old/deeper/orphan2.txt"_s, "gone as well");
    // A link in the target is an entry of its own: what it leads to stays.
    WriteFixture(M.Path(u"outside/precious.txt"_s), "not the target's");
    // The link leads to a folder with a file in it, so following it during the clean-up would
    // delete precious.txt.
    ASSERT_TRUE(QFile::link(M.Path(u"outside"_s), out + u"/link"_s));
    Setup.Options().Sync = true;
    EXPECT_EQ(Run(M.Path(u"b"_s), out), brOK) << Dump();
    // The iterator lists files and does not follow links to folders, so the link gives no row and
    // one file must be left. The expected row is keep.txt with the MD5 cut from the backup's row,
    // the part after the first "|".
    EXPECT_EQ(
        TreeOf(out, false),
        (QStringList {u"keep.txt|"_s + TreeOf(M.Path(u"b"_s), false).first().section(u'|', 1)}));
    EXPECT_FALSE(QFileInfo::exists(out + u"/old"_s));
    EXPECT_TRUE(QFileInfo(out + u"/link"_s).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(M.Path(u"outside/precious.txt"_s)));
    EXPECT_TRUE(Log.Contains(u"  ->  Synchronize: "_s + out)) << Dump();
    // The 2 are the orphan files; the emptied folders old and old/deeper are not counted.
    EXPECT_TRUE(Log.Contains(u"  Status: OK (1 file restored - 2 files deleted)"_s)) << Dump();
    EXPECT_TRUE(Host.Codes.empty()) << Dump();
}

TEST_F(LocalRunTest, NothingIsDeletedAfterTheBackupWent)
{
    WriteFixture(M.Path(u"b/keep.txt"_s), "keep", T0);
    const QString out = M.Path(u"out"_s);
    WriteFixture(out + u"/orphan.txt"_s, "not in the backup");
    Setup.Options().Sync = true;
    // The backup disappears while the user looks at the files to delete.
    test::TScriptedConfirm confirm;
    confirm.OnRequest = [&](const TConfirmRequest& r, TFileTransferList&) {
        if (r.CMode == cmCleanupFiles) {
            // Waits for the second question: the restore is finished and the list of orphans is
            // made, but nothing has been deleted yet.
            ASSERT_TRUE(QDir().rename(M.Path(u"b"_s), M.Path(u"b-moved"_s)));
        }
    };
    Run(M.Path(u"b"_s), out, true);
    // First the restore, then the clean-up. The viewer's empty script says Yes to both, so it is
    // the run and not the user that keeps the orphan.
    ASSERT_EQ(confirm.Requests.size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(out + u"/orphan.txt"_s));
    EXPECT_EQ(Host.Codes, std::vector<int> {exRunErrors});
    EXPECT_TRUE(Log.Contains(u"R: Error reading backup directory, nothing deleted in \""_s + out))
        << Dump();
    EXPECT_TRUE(Log.Contains(u"  Status: 1 error(s) during restore (1 file restored)"_s)) << Dump();
}

// After errors of the scan or of the restore the target is not compared with the backup, and
// the log says so.
TEST_F(LocalRunTest, NoSynchronisationAfterErrorsAndTheLogSaysSo)
{
    // A name that is no text cannot be restored: an error of the scan.
    WriteFixture(M.Path(u"bscan/keep.txt"_s), "keep", T0);
    // The byte 0xff never occurs in UTF-8, so the name is built from raw bytes and the file made
    // with open(); a QString could not carry it unchanged.
    const QByteArray raw = QFile::encodeName(M.Path(u"bscan/"_s)) + "raw\xff.txt";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // A damaged gzip file: an error of the restore.
    WriteFixture(M.Path(u"bpass/keep.txt"_s), "keep", T0);
    const QByteArray gz = test::RunTool(
        u"gzip"_s,
        {u"-N"_s, u"-c"_s, WriteFixture(M.Path(u"w/bad.txt"_s), QByteArray(20000, 'q'))});
    WriteFixture(M.Path(u"bpass/bad.txt.gz"_s), gz.left(30), T0);
    Setup.Options().Sync = true;
    // Each backup gets a target of its own, out-bscan and out-bpass, with an orphan in it. The
    // sound file next to the faulty one is still restored; only the deletion is left out.
    for (const QString& bak : {M.Path(u"bscan"_s), M.Path(u"bpass"_s)}) {
        SCOPED_TRACE(Str(bak));
        const QString out = M.Path(u"out-"_s + QFileInfo(bak).fileName());
        WriteFixture(out + u"/orphan.txt"_s, "not in the backup");
        Run(bak, out);
        EXPECT_TRUE(QFileInfo::exists(out + u"/orphan.txt"_s));
        EXPECT_EQ(test::ReadAll(out + u"/keep.txt"_s), "keep");
        EXPECT_EQ(Host.Codes, std::vector<int> {exRunErrors});
        EXPECT_TRUE(
            Log.Contains(u"  ->  Synchronize: "_s + out + u" (not carried out after errors)"_s))
            << Dump();
    }
    // Qt cannot name it to remove it.
    ::unlink(raw.constData());
}

// The return value says whether the folder named is gone afterwards. Empty folders go from the
// bottom up, and a file or a link, even one to an empty tree, keeps the folders above it.
TEST_F(LocalRunTest, RemoveEmptyDirsKeepsWhatHoldsAFileOrALink)
{
    const QString t = M.Path(u"t"_s);
    QDir().mkpath(t + u"/e1/e2"_s);
    WriteFixture(t + u"/full/x.txt"_s, "x");
    QDir().mkpath(M.Path(u"elsewhere/empty"_s));
    QDir().mkpath(t + u"/l"_s);
    ASSERT_TRUE(QFile::link(M.Path(u"elsewhere"_s), t + u"/l/lnk"_s));
    TLocalRestoreRun run(Setup);
    // False because t itself stays: full holds a file and l a link. e1 goes nevertheless, once e2
    // inside it has been removed.
    EXPECT_FALSE(run.RemoveEmptyDirs(t, QString()));
    EXPECT_FALSE(QFileInfo::exists(t + u"/e1"_s));
    EXPECT_TRUE(QFileInfo::exists(t + u"/full/x.txt"_s));
    EXPECT_TRUE(QFileInfo(t + u"/l/lnk"_s).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(M.Path(u"elsewhere/empty"_s)));
    // A folder that ends up empty goes itself; a missing one is no failure.
    EXPECT_TRUE(run.RemoveEmptyDirs(t, u"e0"_s));
    QDir().mkpath(M.Path(u"t2/a/b"_s));
    EXPECT_TRUE(run.RemoveEmptyDirs(M.Path(u"t2"_s), QString()));
    EXPECT_FALSE(QFileInfo::exists(M.Path(u"t2"_s)));
    // A folder of the target swapped for a link since the scan leads nowhere: the empty
    // folders it points to stay, and so does the link.
    QDir().mkpath(M.Path(u"elsewhere/a/b"_s));
    QDir().mkpath(M.Path(u"t3"_s));
    ASSERT_TRUE(QFile::link(M.Path(u"elsewhere"_s), M.Path(u"t3/swapped"_s)));
    // The link itself is tried as the starting folder and then a path leading through it. The tree
    // behind it holds a/b, which is empty and would be removed if either were followed.
    for (const QString& rel : {u"swapped"_s, u"swapped/a"_s}) {
        SCOPED_TRACE(Str(rel));
        run.RemoveEmptyDirs(M.Path(u"t3"_s), rel);
        EXPECT_TRUE(QFileInfo::exists(M.Path(u"elsewhere/a/b"_s)));
        EXPECT_TRUE(QFileInfo(M.Path(u"t3/swapped"_s)).isSymLink());
    }
}

// --- Through the program's runs and the window's start

TEST_F(LocalRunTest, TheWindowsStartRunsItThroughTheProgramsRuns)
{
    // Uses StartClick instead of the fixture's helper, so the options are set by hand and the run
    // is reached through the runs object registered here.
    TProgramRestoreRuns runs;
    Setup.SetRuns(&runs);
    test::TScriptedConfirm confirm;
    Setup.Options().Source = Src;
    Setup.Options().Dest = M.Path(u"out"_s);
    Setup.Options().Origin = false;
    Host.Codes.clear();
    EXPECT_EQ(Setup.StartClick(), brOK);
    // runs is a local, so the setup must let go of it before the test ends.
    Setup.SetRuns(nullptr);
    EXPECT_EQ(TreeOf(M.Path(u"out"_s)), TreeOf(Src));
    // The start from the window asks before it restores; the viewer's empty script answers Yes.
    ASSERT_EQ(confirm.Requests.size(), 1u);
    EXPECT_EQ(confirm.Requests[0].sDest, u"to: "_s + M.Path(u"out"_s));
    EXPECT_EQ(confirm.Requests[0].sAlter, u"Mode: overwrite all files"_s);
    EXPECT_EQ(Host.Code, exOK);
}

} // namespace
} // namespace qv
