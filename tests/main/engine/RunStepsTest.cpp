/*
 * Runs single steps of a backup run on real files in a temporary directory and compares what they
 * write, count and leave on disk. A typical test fills Task, Run, Log and Clock, builds a
 * TRunSteps on Context(), calls one step and then reads Log, Mail, Progress, Run.Counters and the
 * folder tree. The steps work on the fixture's own members, so a test can change Task between two
 * calls of the same TRunSteps. Log and mail lines pile up within a test, so they are cleared
 * before a further call is judged by them. The archive rotation, the command text and the method
 * placeholder are free functions and are called without a TRunSteps.
 */
#include "engine/RunSteps.h"

#include "base/BuConsts.h"
#include "engine/CopySupervisor.h"
#include "engine/DestFileOps.h"
#include "engine/ExtPrograms.h"
#include "engine/SourceLocator.h"
#include "files/FileUtils.h"
#include "files/ZipBase.h"
#include "task/ExtList.h"
#include "task/TaskData.h"

#include "CopyWorkerDoubles.h"
#include "EngineDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "lib/files/ZipTestUtils.h"

#include "platform/DateTime.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::ReadIfExists;
using test::WriteFile;

// The destination's file system as the synchronisation walks it: the folders it lists.
class TListingFs : public TDestFileSystem
{
public:
    // Grows by one entry per listing, so a folder walked twice appears twice; the synchronisation
    // tests count on that to tell a counting pass from the deleting one.
    QStringList Listed;
    int ListDirectory(const QString& dir, std::vector<TWin32FindData>& entries) override
    {
        // Noted before the real listing runs, so a folder that can't be read is recorded as well.
        Listed << dir;
        return TDestFileSystem::ListDirectory(dir, entries);
    }
};

// The run's context with recording doubles for the log, the mail and the progress display.
class TStepsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // empty Base.
        ASSERT_TRUE(FDir.isValid());
        // The temporary path may itself lead through a link. The resolved form makes the paths
        // built here comparable with those found on disk. It has no slash at the end, so the tests
        // add one before a name.
        Base = QFileInfo(FDir.path()).canonicalFilePath();
    }

    // Every file below Dir, relative, in order.
    static QStringList FilesBelow(const QString& dir)
    {
        QStringList files;
        // Only files are reported, so an empty folder left behind doesn't show in the result.
        // Hidden lets names with a leading dot through, and links to folders are not followed.
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(dir).relativeFilePath(it.next());
        // The file system returns entries in no fixed order; sorting lets the tests compare whole
        // lists.
        files.sort();
        return files;
    }

    // Appends a source, so the order of the calls gives the positions that the overlap test refers
    // to. The returned reference stays valid after further calls, because the list holds pointers
    // and the entry itself doesn't move when the list grows.
    TExtensionList& AddSource(const QString& path, bool selected = true)
    {
        Task.SourceDirs.push_back(std::make_unique<TExtensionList>(TTimePeriod {}, sdmNormal));
        TExtensionList& entry = *Task.SourceDirs.back();
        entry.SPath = path;
        entry.Selected = selected;
        return entry;
    }

    TRunContext& Context()
    {
        // Built on the first call and then kept, so repeated calls in one test, as in the loop
        // over the vanished source, give each new TRunSteps the same context.
        if (!FContext)
            FContext.reset(new TRunContext {.Task = Task,
                                            .State = State,
                                            .Run = Run,
                                            .Log = Log,
                                            .Mail = Mail,
                                            .Progress = Progress,
                                            .MainWindow = MainWindow,
                                            .Settings = ProgramSettings,
                                            .Clock = Clock,
                                            .Supervisor = Supervisor,
                                            .DestOps = Ops,
                                            .Locator = Locator,
                                            .Selection = {}});
        return *FContext;
    }

    // Declared first and so destroyed last: the folder tree is removed only after the objects that
    // work on it are gone.
    QTemporaryDir FDir;
    QString Base;
    TTaskData Task;
    TRunState State;
    TRunValues Run;
    test::TRecordingLog Log;
    test::TRecordingMail Mail;
    test::TFakeProgress Progress;
    TMainWindowServices MainWindow;
    test::TFakeClock Clock;
    // Members are initialised in the order of declaration, so Task, State, Progress and Clock have
    // to stay above this line. The same holds for Options, Log, Progress and Fs above Ops.
    TCopySupervisor Supervisor {Task, State, Progress, Clock};
    TDestOptions Options {.MaxWaitTime = 0};
    TListingFs Fs;
    TDestFileOps Ops {Options, Log, Progress, Fs};
    TBackupSourceLocator Locator {Task};
    std::unique_ptr<TRunContext> FContext;
};

// ---- The lines that open a source directory

using RunStepsHeaderTest = TStepsFixture;
using RunStepsTest = TStepsFixture;

TEST_F(RunStepsHeaderTest, SelectedDirectoryGetsOrdinalAndSourceLinesWithoutTime)
{
    Log.Level = 3;
    // Times are switched on so that untimed header lines prove that the step suppresses them
    // itself. With times off from the start, the check of Timed would show nothing.
    Log.SetLogTime(true);
    TRunSteps steps(Context());
    steps.WriteSourceHeader(2, u"/data/photos/"_s, QString());
    // Stops the test before the entries are read by index.
    ASSERT_EQ(Log.Entries.size(), 3u);
    EXPECT_EQ(Log.Entries[0].Text, QString()) << "the verbose log sets the directory apart";
    EXPECT_EQ(Log.Entries[1].Text, u"  2nd Directory: "_s);
    EXPECT_EQ(Log.Entries[2].Text, u"    Source: /data/photos/"_s);
    for (const auto& e : Log.Entries)
        EXPECT_FALSE(e.Timed) << e.Text.toStdString();
    // The mail gets the source line with two spaces less than the log, and neither the empty line
    // nor the ordinal.
    EXPECT_EQ(Mail.Lines, QStringList {u"  Source: /data/photos/"_s});

    steps.WriteDestLine(u"/backup/photos/"_s);
    EXPECT_EQ(Log.Lines().last(), u"    Dest.: /backup/photos/"_s);
    EXPECT_FALSE(Log.Entries.back().Timed);
    EXPECT_EQ(Mail.Lines.last(), u"  Dest.: /backup/photos/"_s);
    EXPECT_TRUE(Log.LogTime) << "the lines of the files carry their time again";
}

TEST_F(RunStepsHeaderTest, OrdinalsAndUnselectedDirectory)
{
    Log.Level = 2;
    TRunSteps steps(Context());
    // A negative number marks the directory as not selected, and its absolute value is the
    // ordinal: -3 gives "3rd". The label "Disk" doesn't appear in that line.
    steps.WriteSourceHeader(-3, u"/data/old/"_s, u"Disk"_s);
    // 11 ends in 1 but takes "th", while 22 and 103 follow their last digit with "nd" and "rd".
    steps.WriteSourceHeader(11, u"/a/"_s, QString());
    steps.WriteSourceHeader(22, u"/b/"_s, QString());
    steps.WriteSourceHeader(103, u"/c/"_s, QString());
    const QStringList lines = Log.Lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], u"  3rd Directory: Not selected: \"/data/old/\""_s)
        << "no empty line below the verbose mode, and no source line";
    // The second line already belongs to the next directory, which shows that the unselected one
    // wrote a single line.
    EXPECT_EQ(lines[1], u"  11th Directory: "_s);
    EXPECT_TRUE(lines.contains(u"  22nd Directory: "_s));
    EXPECT_TRUE(lines.contains(u"  103rd Directory: "_s));
    EXPECT_FALSE(Mail.Lines.join(u'\n').contains(u"/data/old/"_s))
        << "a directory that is not selected stays out of the mail";
}

TEST_F(RunStepsHeaderTest, VolumeBoundSourceShowsLabelPathAndFolder)
{
    const QString folder = Base + u"/photos/"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    TRunSteps steps(Context());
    steps.WriteSourceHeader(1, folder, u"Archive"_s);
    ASSERT_EQ(Mail.Lines.size(), 1);
    const QString line = Mail.Lines[0];
    // The path between the label and "photos/" depends on where the temporary directory lies, so
    // only the two ends of the line are compared.
    EXPECT_TRUE(line.startsWith(u"  Source: :Archive:/"_s)) << line.toStdString();
    EXPECT_TRUE(line.endsWith(u"photos/ ("_s + folder + u')')) << line.toStdString();
    EXPECT_EQ(Log.Lines().last(), u"  "_s + line);
}

TEST_F(RunStepsHeaderTest, SnapshotShowsTheFolderReadBelowTheSourceLine)
{
    Run.ReplSourceDrv = u"/data=/snap/7"_s;
    TRunSteps steps(Context());
    // The last argument is the folder really read: with /data replaced by /snap/7, /data/photos/
    // becomes /snap/7/photos/. The twelve spaces are the width of "    Source: ", so it stands
    // exactly below the path of the source line.
    steps.WriteSourceHeader(1, u"/data/photos/"_s, QString(), u"/snap/7/photos/"_s);
    EXPECT_EQ(Log.Lines().last(), QString(12, u' ') + u"(/snap/7/photos/)"_s);
}

// ---- The overlap test before a destination is cleared

TEST_F(RunStepsTest, OverlapWithEarlierDirectoriesCheckedOrNot)
{
    // The first source is unselected on purpose, because directories that are not selected still
    // take part in the overlap test.
    AddSource(u"/data/photos/2020"_s, false);
    AddSource(u"/data/music"_s);
    AddSource(u"/data"_s);
    AddSource(u"/data/musicals"_s);
    AddSource(u"/data/music"_s);
    TRunSteps steps(Context());
    // Position is the number of earlier entries to compare with; the entry at that index is not
    // compared, so /data/music at 1 doesn't collide with itself. The test works in one direction:
    // /data/musicals at 3 is free although /data at index 2 contains it, since only an equal or
    // deeper earlier folder counts. At 5 the whole list is compared.
    struct TCase
    {
        const char16_t* Folder;
        int Position;
        bool Free;
    } cases[] = {
        {u"/data/photos/2020", 0, true}, // the first is always free
        {u"/data", 0, true},
        {u"/data/music", 1, true}, // /data/photos/2020 is neither this folder nor below it
        {u"/data", 2, false}, // both earlier ones lie below /data; the unchecked one counts too
        {u"/data/photos", 1, false},
        {u"/data/musicals", 3, true}, // "/data/music" is no folder of "/data/musicals"
        {u"/data/music", 4, false}, // the same folder listed earlier
        {u"/data/music/", 4, false},
        {u"/other", 5, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(steps.IsOverlapFree(QString::fromUtf16(c.Folder), c.Position), c.Free)
            << QString::fromUtf16(c.Folder).toStdString() << " at " << c.Position;
}

// ---- Synchronisation of one source's destination

TEST_F(RunStepsTest, VanishedSourceIsOneErrorAndNoWalk)
{
    const QString gone = Base + u"/gone/"_s;
    const QString dest = Base + u"/dest/"_s;
    ASSERT_TRUE(QDir().mkpath(dest));
    WriteFile(dest + u"keep.txt"_s, "kept");
    Task.SyncMode = 1;
    TExtensionList& entry = AddSource(gone);
    const QString msg = u"Synchronize - Directory \""_s + gone + u"\" not found!"_s;
    // Box tells whether the error is shown on screen, which takes both a prompting run and SkipDir
    // off. The log line, the mail line and the error count are expected in each of the three
    // cases.
    struct TCase
    {
        bool Prompting;
        bool SkipDir;
        bool Box;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Prompting << c.SkipDir);
        // The cases share the fixture, so records and counters start anew each time. Fs.Listed is
        // left alone, since it has to stay empty through the whole loop.
        Log.Entries.clear();
        Mail.Lines.clear();
        Progress.Errors.clear();
        Run.Counters = {};
        Run.Prompting = c.Prompting;
        Task.SkipDir = c.SkipDir;
        TRunSteps steps(Context(), Fs);
        EXPECT_FALSE(steps.SyncLocalDestination(entry, gone, dest));
        EXPECT_EQ(Run.Counters.Scan.ErrorCount, 1);
        EXPECT_EQ(Mail.Lines, QStringList {u"  *** "_s + msg});
        ASSERT_EQ(Log.ErrorLines(), 1);
        EXPECT_EQ(Log.Entries[0].Text, u"S: "_s + msg);
        EXPECT_EQ(Log.Entries[0].Details.size(), 1) << "the system's text of the error";
        EXPECT_EQ(Progress.Errors, c.Box ? QStringList {msg} : QStringList());
        EXPECT_FALSE(Log.Contains(u"Synchronize: "_s));
        EXPECT_TRUE(Fs.Listed.isEmpty()) << "the destination is never walked";
    }
    EXPECT_EQ(ReadIfExists(dest + u"keep.txt"_s), "kept");

    // The remote step the same, without asking the walk.
    struct TNoWalk : TFtpSyncWalk
    {
        int Calls = 0;
        bool SyncFtpDir(const QString&, const QString&, TExtensionList&, int&, int&) override
        {
            ++Calls;
            return true;
        }
    } walk;
    // Cleared so that the single error expected below comes from the remote step and not from the
    // last local case.
    Run.Counters = {};
    TRunSteps steps(Context(), Fs);
    EXPECT_FALSE(steps.SyncFtpDestination(entry, gone, u"data/"_s, u"/backup/data/"_s, walk));
    EXPECT_EQ(walk.Calls, 0);
    EXPECT_EQ(Run.Counters.Scan.ErrorCount, 1);
}

// A SyncCount of 0 means that nothing is known from an earlier run, so the step first walks the
// destination to count the files and then walks it again to delete. With a stored count the first
// walk is left out.
TEST_F(RunStepsTest, LocalStepCountsFirstOnlyWithoutAStoredCount)
{
    const QString src = Base + u"/src/"_s;
    const QString dest = Base + u"/dest/"_s;
    WriteFile(src + u"a.txt"_s, "a");
    WriteFile(dest + u"a.txt"_s, "a");
    WriteFile(dest + u"gone.txt"_s, "source deleted");
    WriteFile(dest + u"also gone.txt"_s, "source deleted");
    Task.SyncMode = 1;
    Task.TargetType = fsExt4;
    State.BaseDir = dest;
    TExtensionList& entry = AddSource(src);
    // Shows that the step adds to the total of the run: 5 + 2 gives 7, while its own status line
    // reports just the 2 files of this directory.
    Run.Counters.SyncDeleted = 5; // from the directories before
    TRunSteps steps(Context(), Fs);

    entry.SyncCount = 0;
    EXPECT_TRUE(steps.SyncLocalDestination(entry, src, dest));
    EXPECT_EQ(FilesBelow(dest), QStringList {u"a.txt"_s});
    // The destination is a single folder, so two listings mean two walks.
    EXPECT_EQ(Fs.Listed.size(), 2)
        << "counted, then walked: " << test::Str(Fs.Listed.join(u' '));
    // The deleted files are included: a.txt, gone.txt and also gone.txt make 3. The second run
    // finds only a.txt and stores 1.
    EXPECT_EQ(entry.SyncCount, 3u) << "the files the walk looked at";
    EXPECT_EQ(Run.Counters.SyncDeleted, 7);
    EXPECT_EQ(Mail.Lines,
              (QStringList {u"  ->  Synchronize: "_s + dest, u"    => Status: 2 files deleted"_s}));
    EXPECT_TRUE(Log.Contains(u"  ->  Synchronize: "_s + dest));
    EXPECT_TRUE(Log.Contains(u"    => Status: 2 files deleted"_s));
    EXPECT_TRUE(Progress.PauseEnabled);

    // The next run knows what to expect and walks at once.
    Fs.Listed.clear();
    Mail.Lines.clear();
    EXPECT_TRUE(steps.SyncLocalDestination(entry, src, dest));
    EXPECT_EQ(Fs.Listed.size(), 1) << test::Str(Fs.Listed.join(u' '));
    EXPECT_EQ(entry.SyncCount, 1u);
    EXPECT_EQ(Mail.Lines.last(), u"    => Status: No files deleted"_s);
}

TEST_F(RunStepsTest, RemoteStepTakesTheWalksCountsAndWarnsOfItsErrors)
{
    const QString src = Base + u"/src/"_s;
    ASSERT_TRUE(QDir().mkpath(src));
    TExtensionList& entry = AddSource(src);
    // A stored count that the walk has to replace: 12 becomes 9 and is not added to.
    entry.SyncCount = 12;
    struct TWalk : TFtpSyncWalk
    {
        QString Remote;
        // Adds to delCount but sets fileCount outright, and returns false to report errors of its
        // own.
        bool SyncFtpDir(const QString&, const QString& remoteFolder, TExtensionList&, int& delCount,
                        int& fileCount) override
        {
            Remote = remoteFolder;
            delCount += 1;
            fileCount = 9;
            return false;
        }
    } walk;
    TRunSteps steps(Context(), Fs);
    // The walk's false is passed on and adds the warning to the mail, but the step raises no error
    // count, as that would count the walk's errors twice.
    EXPECT_FALSE(steps.SyncFtpDestination(entry, src, u"data/"_s, u"/backup/data/"_s, walk));
    EXPECT_EQ(walk.Remote, u"/backup/data/"_s);
    EXPECT_EQ(entry.SyncCount, 9u);
    EXPECT_EQ(Run.Counters.SyncDeleted, 1);
    EXPECT_EQ(Run.Counters.Scan.ErrorCount, 0) << "the walk counts its own errors";
    EXPECT_EQ(Mail.Lines,
              (QStringList {u"  ->  Synchronize: data/"_s, u"    => Status: 1 file deleted"_s,
                            u"  *** Warning: There were errors during synchronization!"_s}));
}

// ---- Dated security-copy folders

TEST_F(RunStepsTest, DatedFoldersGoByAgeAndOnlyWithADateAfterTheFirstDash)
{
    Task.BakFiles = true;
    Task.BakSec.DirMode = sdRootDate;
    // Four weeks are 28 days, so a folder dated 28 days back stays and one dated 29 days back
    // goes.
    Task.BakSec.AgeInWeeks = 4;
    Task.BakSec.DirPrefix = u"~"_s;
    Task.BakSec.DirSuffix = u"bak"_s;
    // The quarter of a day matters: measured from 6 o'clock, a folder dated 28 days back would be
    // 28.25 days old and would go. It stays because whole days are compared.
    Clock.Start = 46000.25; // 6 in the morning
    // Builds a folder name as prefix, dash and date, counted back in whole days from the day of
    // Clock.Start.
    const auto dated = [](const QString& prefix, int daysBack) {
        return prefix + u'-'
            + QDateTimeFromDateTime(46000.0 - daysBack).date().toString(u"yyyy-MM-dd"_s);
    };
    const QString stays = dated(u"~bak"_s, 28);
    const QString goes = dated(u"~bak"_s, 29);
    const QString old = dated(u"~bak"_s, 400);
    for (const QString& name : {stays, goes, old})
        WriteFile(Base + u'/' + name + u"/data.txt"_s, "copy");
    WriteFile(Base + u'/' + dated(u"~bak"_s, 90), "a file of that name"); // no folder
    // Old enough, but its name starts with another prefix and suffix than the settings give, so it
    // has to stay.
    ASSERT_TRUE(QDir().mkpath(Base + u'/' + dated(u"~other"_s, 90)));
    TRunSteps steps(Context());
    steps.DeleteOldSecurityDirs(Base);

    EXPECT_TRUE(QFile::exists(Base + u'/' + stays + u"/data.txt"_s)) << "28 days is not older";
    EXPECT_FALSE(QFile::exists(Base + u'/' + goes));
    EXPECT_FALSE(QFile::exists(Base + u'/' + old));
    EXPECT_TRUE(QFile::exists(Base + u'/' + dated(u"~bak"_s, 90)));
    EXPECT_TRUE(QFile::exists(Base + u'/' + dated(u"~other"_s, 90)));
    EXPECT_TRUE(Log.Contains(u"    Delete directories with security backups older than 4 weeks"_s));
    EXPECT_TRUE(Log.Contains(u"  ->  Directory was deleted: \""_s + Base + u'/' + goes + u'"'));
    EXPECT_FALSE(Log.Contains(u"No matching"_s));
    EXPECT_FALSE(Log.Contains(u"directories deleted"_s)) << "only the short log counts them";

    Log.Entries.clear();
    Log.Level = 1;
    // The aged folders of the first call are gone by now, so these two are the only ones to delete
    // and the short log has to count exactly 2.
    WriteFile(Base + u'/' + dated(u"~bak"_s, 50) + u"/x"_s, "x");
    WriteFile(Base + u'/' + dated(u"~bak"_s, 51) + u"/x"_s, "x");
    steps.DeleteOldSecurityDirs(Base);
    EXPECT_TRUE(Log.Contains(u"  ->  2 directories deleted"_s));

    // A prefix with a dash of its own puts no date after the first dash: nothing is deleted.
    Log.Entries.clear();
    // The name becomes "~old-bak-" and the date. What follows its first dash is "bak-" and not a
    // date, so even a folder 400 days old is passed over.
    Task.BakSec.DirPrefix = u"~old-"_s;
    const QString dashed = dated(u"~old-bak"_s, 400);
    ASSERT_TRUE(QDir().mkpath(Base + u'/' + dashed));
    steps.DeleteOldSecurityDirs(Base);
    EXPECT_TRUE(QFile::exists(Base + u'/' + dashed));
    EXPECT_TRUE(Log.Contains(u"  ->  No matching directories found"_s));

    // Other folder modes and no age limit leave everything.
    Log.Entries.clear();
    Task.BakSec.DirPrefix = u"~"_s;
    Task.BakSec.DirMode = sdRootDir;
    steps.DeleteOldSecurityDirs(Base);
    Task.BakSec.DirMode = sdRootDate;
    Task.BakSec.AgeInWeeks = 0;
    steps.DeleteOldSecurityDirs(Base);
    // Neither call writes even the heading, so both end before they look for folders.
    EXPECT_TRUE(Log.Entries.empty());
    EXPECT_TRUE(QFile::exists(Base + u'/' + stays));
}

// The finishing of copies puts a dated folder into the first folder level below the
// destination on a file's way; the removal looks there in every layout, and never through a
// link: neither a dated folder nor a folder of that level that is a link is entered.
TEST_F(RunStepsTest, DatedFoldersWhereTheFinishingPutsThemNeverThroughALink)
{
    if (test::RanAsNobody())
        return;
    Task.BakFiles = true;
    Task.BakSec.DirMode = sdRootDate;
    Task.BakSec.AgeInWeeks = 1;
    Task.BakSec.DirPrefix = u"~"_s;
    Task.BakSec.DirSuffix = u"bak"_s;
    Clock.Start = 46000.25;
    const QString aged
        = u"~bak-"_s + QDateTimeFromDateTime(46000.0 - 30).date().toString(u"yyyy-MM-dd"_s);
    const QString dest = Base + u"/dest"_s;
    const QString outside = Base + u"/outside"_s;
    // Stands for data outside the destination. It carries an aged dated name, so a step that
    // followed a link would delete it.
    WriteFile(outside + u'/' + aged + u"/keep.txt"_s, "outside");
    for (const char16_t* folder : {u"Drvroot", u"docs", u"home"})
        WriteFile(dest + u'/' + QString::fromUtf16(folder) + u'/' + aged + u"/old.txt"_s, "old");
    // Two ways out of the destination: a link in place of a first-level folder, and a link that
    // itself bears an old dated name inside a real folder. Both lead to the outside folder.
    ASSERT_TRUE(QFile::link(outside, dest + u"/linked"_s));
    ASSERT_TRUE(QFile::link(outside + u'/' + aged, dest + u"/docs/~bak-2001-01-01"_s));
    // A dated folder directly in the destination. It has to be deleted, yet it must not be listed
    // as a place to look for further dated folders.
    ASSERT_TRUE(QDir().mkpath(dest + u'/' + aged));
    TRunSteps steps(Context(), Fs);
    Fs.SetOwnRoot(dest);

    // DestFolder is where a layout puts a source's files, and Roots are the folders searched for
    // dated ones. For dest/home/user/ that is dest/home, the first level below the destination,
    // although home/user doesn't exist. If DestFolder is the destination itself, the result is the
    // destination and its real folders, without the link and without the dated folder.
    struct TCase
    {
        const char* Layouts;
        QString DestFolder;
        QStringList Roots;
    };
    const TCase cases[] = {
        {"0 and 6: the drive folder", dest + u"/Drvroot/home/user/"_s, {dest + u"/Drvroot"_s}},
        {"1 and 7: the path's first folder", dest + u"/home/user/"_s, {dest + u"/home"_s}},
        {"3: the source's last folder", dest + u"/docs/"_s, {dest + u"/docs"_s}},
        // The folders of the source's subfolders lie in the destination itself.
        {"2: the destination and its folders",
         dest + u'/',
         {dest, dest + u"/Drvroot"_s, dest + u"/docs"_s, dest + u"/home"_s}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Layouts);
        EXPECT_EQ(steps.DatedFolderRoots(dest, c.DestFolder), c.Roots);
    }

    // The destination without a closing slash has to give the full list too, or the three
    // subfolders would keep their dated folders.
    steps.DeleteOldSecurityDirs(steps.DatedFolderRoots(dest, dest));
    for (const char16_t* folder : {u"Drvroot", u"docs", u"home"})
        EXPECT_FALSE(QFileInfo::exists(dest + u'/' + QString::fromUtf16(folder) + u'/' + aged))
            << QString::fromUtf16(folder).toStdString();
    EXPECT_FALSE(QFileInfo::exists(dest + u'/' + aged));
    EXPECT_TRUE(QFileInfo(dest + u"/docs/~bak-2001-01-01"_s).isSymLink());
    EXPECT_EQ(test::ReadAll(outside + u'/' + aged + u"/keep.txt"_s), "outside");
    // Several roots are searched in one call, but the heading is written once.
    EXPECT_EQ(
        Log.Lines().count(u"    Delete directories with security backups older than 1 weeks"_s), 1);

    // A dated folder that became a link between the listing and its deletion is not entered.
    ASSERT_TRUE(QDir().mkpath(dest + u"/home/"_s + aged));
    // The folder is opened before its dated subfolder is swapped for a link, as if the exchange
    // happened during a running deletion. DeleteDirTreeAt takes the name relative to this
    // descriptor and has to refuse: both the link and the file behind it remain.
    int rootFd = -1;
    ASSERT_EQ(Fs.OpenFolder(dest + u"/home"_s, rootFd), 0);
    ASSERT_TRUE(QDir(dest + u"/home/"_s + aged).removeRecursively());
    ASSERT_TRUE(QFile::link(outside + u'/' + aged, dest + u"/home/"_s + aged));
    EXPECT_FALSE(DeleteDirTreeAt(rootFd, QFile::encodeName(aged)));
    ::close(rootFd);
    EXPECT_TRUE(QFileInfo(dest + u"/home/"_s + aged).isSymLink());
    EXPECT_EQ(test::ReadAll(outside + u'/' + aged + u"/keep.txt"_s), "outside");
}

// ---- Security copies of an archive

class RunStepsRotationTest : public TStepsFixture
{
protected:
    void SetUp() override
    {
        // Has to come first, because Archive is built from Base.
        TStepsFixture::SetUp();
        // The # is replaced by a two-digit number placed before the extension: backup.zip gives
        // backup.bak01.zip.
        Sec.FileSuffix = u"bak#"_s;
        Sec.MaxHist = 3;
        Sec.MinHist = 1;
        Archive = Base + u"/backup.zip"_s;
    }
    QString Copy(const QString& number) const
    {
        return Base + u"/backup.bak"_s + number + u".zip"_s;
    }
    // Passes the fixture's own Counters and a fixed time, so the result doesn't depend on the day
    // of the test.
    void Rotate() { RotateArchiveSecurityCopies(Archive, Sec, Ops, Log, Counters, 46000.0); }

    TSecSettings Sec;
    QString Archive;
    TScanCounters Counters;
};

TEST_F(RunStepsRotationTest, CopiesMoveUpAndThoseAboveTheLimitGo)
{
    WriteFile(Archive, "archive");
    WriteFile(Copy(u"01"_s), "copy 1");
    WriteFile(Copy(u"02"_s), "copy 2");
    // Numbers above MaxHist with gaps between them: the clean-up can't stop at the first number
    // missing.
    for (const char16_t* n : {u"04", u"07", u"99"})
        WriteFile(Copy(QString::fromUtf16(n)), "too many");
    Rotate();
    EXPECT_EQ(FilesBelow(Base),
              (QStringList {u"backup.bak01.zip"_s, u"backup.bak02.zip"_s, u"backup.bak03.zip"_s}));
    // With room for three, 02 moves to 03, then 01 to 02, then the archive to 01. The highest has
    // to move first, or copy 1 would overwrite copy 2. The archive is moved and not copied, so
    // backup.zip is no longer in the folder.
    EXPECT_EQ(ReadIfExists(Copy(u"03"_s)), "copy 2");
    EXPECT_EQ(ReadIfExists(Copy(u"02"_s)), "copy 1");
    EXPECT_EQ(ReadIfExists(Copy(u"01"_s)), "archive");
    EXPECT_EQ(Counters.ErrorCount, 0);
}

TEST_F(RunStepsRotationTest, FewerThanTwoVersionsKeepOneCopy)
{
    // A limit of 0 doesn't mean no copy: like 1 it leaves the newest as 01, and the older 01 and
    // 02 are lost.
    for (const int maxHist : {1, 0}) {
        SCOPED_TRACE(maxHist);
        Sec.MaxHist = maxHist;
        WriteFile(Archive, "archive");
        WriteFile(Copy(u"01"_s), "older copy");
        WriteFile(Copy(u"02"_s), "older still");
        Rotate();
        EXPECT_EQ(FilesBelow(Base), QStringList {u"backup.bak01.zip"_s});
        EXPECT_EQ(ReadIfExists(Copy(u"01"_s)), "archive");
        // Only the rotated copy is left at this point; removing it gives the next round an empty
        // folder.
        QFile::remove(Copy(u"01"_s));
    }

    // A suffix without a number has room for one copy.
    Sec.FileSuffix = u"bak"_s;
    Sec.MaxHist = 5;
    WriteFile(Archive, "archive");
    WriteFile(Base + u"/backup.bak.zip"_s, "older copy");
    Rotate();
    EXPECT_EQ(FilesBelow(Base), QStringList {u"backup.bak.zip"_s});
    EXPECT_EQ(ReadIfExists(Base + u"/backup.bak.zip"_s), "archive");
}

TEST_F(RunStepsRotationTest, CopiesInTheirFolderAndASplitArchiveWithItsParts)
{
    // The copies go to a subfolder named by prefix and suffix, here "~bak", next to the archive.
    Sec.DirMode = sdSubDir;
    Sec.DirPrefix = u"~"_s;
    Sec.DirSuffix = u"bak"_s;
    const QString data = Base + u"/data.bin"_s;
    {
        QFile f(data);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes(200000, Qt::Uninitialized);
        // A fixed seed gives the same bytes in each run. They look random, so zip can hardly
        // shrink them, and 200000 bytes exceed three pieces of 65536; compressible data might fit
        // into one piece and leave nothing to split.
        quint32 x = 7;
        for (auto& b : bytes) {
            x = x * 1103515245u + 12345u;
            b = char(x >> 24);
        }
        f.write(bytes);
    }
    ASSERT_EQ(test::ExitCode(u"zip"_s, {u"-q"_s, u"-j"_s, u"-s"_s, u"64k"_s, Archive, data}), 0);
    // Removed so that the list of files below holds nothing but the result of the rotation.
    QFile::remove(data);
    // Read before the rotation, which moves the archive away. The count covers the numbered pieces
    // and not the closing .zip, so the copy is expected as .z01 up to that number plus one .zip.
    const int parts = GetZipSegmentCount(Archive);
    ASSERT_GE(parts, 2);
    Rotate();
    const QString copy = Base + u"/~bak/backup.bak01.zip"_s;
    QStringList expected {u"~bak/backup.bak01.zip"_s};
    for (int i = 1; i <= parts; ++i)
        expected << u"~bak/backup.bak01.z%1"_s.arg(i, 2, 10, QChar(u'0'));
    expected.sort();
    EXPECT_EQ(FilesBelow(Base), expected);
    // The unpacker finds the pieces by their names beside the .zip, so the test passes only if
    // they were renamed and moved together with it.
    EXPECT_EQ(test::ExitCode(u"7zz"_s, {u"t"_s, copy}), 0);
}

// ---- The command line of an external program in the log

TEST_F(RunStepsTest, CommandLogTextHiddenUnchangedOrExpanded)
{
    TExtProgContext ctx;
    ctx.ActTaskName = u"/tasks/daily.qvj"_s;
    ctx.BaseDest = u"/backup"_s;
    TExternalPrograms programs(ctx, Log, Progress);
    const QString command = u"notify %taskname% %status% %password%"_s;

    // The third argument hides the command whatever the second one holds, so -2 doesn't uncover
    // it.
    EXPECT_EQ(CommandLogText(command, 0, 1, programs), u"Hidden command line"_s);
    EXPECT_EQ(CommandLogText(command, -2, 1, programs), u"Hidden command line"_s);
    // With -2 the text stays as written, placeholders included. Other values expand it: 3 is
    // inserted for %status%, and -1 gives an empty pair of quotes. The password is shown as a
    // fixed text in both cases and doesn't reach the log.
    EXPECT_EQ(CommandLogText(command, -2, 0, programs), command);
    EXPECT_EQ(CommandLogText(command, 3, 0, programs),
              u"notify /tasks/daily.qvj 3 \"<password prompt>\""_s);
    EXPECT_EQ(CommandLogText(command, -1, 0, programs),
              u"notify /tasks/daily.qvj \"\" \"<password prompt>\""_s);
}

// ---- The method placeholder of the destination

TEST(RunStepsModeTest, EveryCaseOfThePlaceholderTakesTheMethod)
{
    // The numbers 0 to 3 give Updt, Full, Diff and Incr. Upper and lower case don't matter, and
    // each occurrence in the path is replaced.
    EXPECT_EQ(ExpandModePlaceholder(u"/bak/%mode%/x"_s, 0), u"/bak/Updt/x"_s);
    EXPECT_EQ(ExpandModePlaceholder(u"/bak/%MODE%-%Mode%"_s, 1), u"/bak/Full-Full"_s);
    EXPECT_EQ(ExpandModePlaceholder(u"%mode%"_s, 2), u"Diff"_s);
    EXPECT_EQ(ExpandModePlaceholder(u"%mOdE%"_s, 3), u"Incr"_s);
    // A name that is only similar and placeholders of another kind pass through unchanged, so they
    // are left for other steps to expand.
    EXPECT_EQ(ExpandModePlaceholder(u"/bak/%mod%/%date%"_s, 1), u"/bak/%mod%/%date%"_s);
}

} // namespace
} // namespace qv
