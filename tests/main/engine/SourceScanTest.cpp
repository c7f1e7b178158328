#include "engine/SourceScan.h"

#include "base/DestUtils.h"
#include "base/PathUtils.h"
#include "engine/CopyResult.h"
#include "engine/CopySupervisor.h"
#include "engine/FileSelection.h"
#include "engine/ZipDestination.h"
#include "files/AesLib.h"
#include "files/FileAttributes.h"
#include "files/FileErrors.h"
#include "files/FileUtils.h"
#include "files/LongPaths.h"
#include "files/RestoreThread.h"
#include "files/ZipWrite.h"
#include "platform/DateTime.h"
#include "platform/WinError.h"
#include "task/ExtList.h"
#include "task/TaskData.h"

#include "CopyWorkerDoubles.h"
#include "EngineDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "lib/files/ZipTestUtils.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// Stands in for the worker and the finishing of local copies: a started copy writes its
// temporary file at once; finishing it renames that file to its final name, or removes it for
// a copy that fails (its name is in FailNames) or is given up at a stop. The real evaluation
// counts it.
class TScanLauncher : public TCopyLauncher
{
public:
    explicit TScanLauncher(TRunProgressView& progress)
        : FProgress(progress)
    {
    }

    TCopyResult* Result = nullptr;
    TScanDirContext* Dir = nullptr;
    std::optional<TCopyProps> Pending;
    QStringList Calls;
    QStringList FailNames;
    int StopAtStart = 0; // the user cancels while this copy (1-based) runs
    int Starts = 0;

    bool CopyPending() const override { return Pending.has_value(); }
    void StartCopy(const TCopyProps& props, TCopyOptions /*options*/, TScanDirContext& dir) override
    {
        EXPECT_FALSE(Pending) << "a second copy started while one is pending";
        EXPECT_TRUE(QFile::copy(props.RName, props.TName)) << test::Str(props.TName);
        Pending = props;
        Dir = &dir;
        Calls << u"start "_s + QFileInfo(props.SName).fileName();
        if (++Starts == StopAtStart)
            FProgress.SetStopped(true);
    }
    TEvalOutcome FinishPendingCopy() override
    {
        EXPECT_TRUE(Pending);
        if (!Pending || !Dir || !Result)
            return eoStop;
        TCopyProps props = *Pending;
        Pending.reset();
        const QString name = QFileInfo(props.SName).fileName();
        const bool fails = FailNames.contains(name);
        if (fails) {
            QFile::remove(props.TName);
        } else {
            QFile::remove(props.EName);
            EXPECT_TRUE(QFile::rename(props.TName, props.EName));
        }
        Calls << u"finish "_s + name + (fails ? u" failed"_s : u" copied"_s);
        return Result->EvaluateCopyResult(fails ? rcRead : int(coCopied), props, *Dir);
    }
    void FinishFailedCopy() override
    {
        EXPECT_TRUE(Pending);
        if (!Pending)
            return;
        QFile::remove(Pending->TName);
        Calls << u"give up "_s + QFileInfo(Pending->SName).fileName();
        Pending.reset();
    }
    void DeleteAgedVersions(const QString& /*destDir*/, const QString& /*destName*/,
                            const QString& /*eName*/, TScanDirContext& /*dir*/) override
    {
    }

private:
    TRunProgressView& FProgress;
};

class TFakeVolume : public TDestinationVolume
{
public:
    QString Type = u"ext4"_s;
    QStringList Asked;
    QString FileSystemName(const QString& path) override
    {
        Asked << path;
        return Type;
    }
    qint64 FreeSpace(const QString& /*path*/) override { return qint64(1) << 40; }
};

class TRecordingMainWindow : public TMainWindowServices
{
public:
    std::vector<std::pair<QString, int>> ProgressInfos;
    void SetProgressInfo(const QString& taskName, int percentage) override
    {
        ProgressInfos.emplace_back(taskName, percentage);
    }
};

// A clock whose sleeps end the pause of the display after Unpause ms.
class TPauseClock : public test::TFakeClock
{
public:
    test::TFakeProgress* Progress = nullptr;
    qint64 Unpause = 0;
    void Sleep(int msecs) override
    {
        TFakeClock::Sleep(msecs);
        if (Progress && Slept >= Unpause)
            Progress->FPaused = false;
    }
};

// The directory of a source as a short name: "." for the root.
QString RelName(const QString& root, const QString& dir)
{
    const QString rel = MakeRelativePath(AddTrailingDelimiter(root), AddTrailingDelimiter(dir));
    QString r = rel;
    while (r.endsWith(u'/'))
        r.chop(1);
    return r.isEmpty() ? u"."_s : r;
}

class TRecordingArchive : public TArchiveScanPath
{
public:
    QString Root;
    QStringList Calls;
    QString StopAt; // AddFile of this name stops the walk
    TRunProgressView* Progress = nullptr;

    bool AddDirEntry(TArchiveDir& dir, TScanDirContext& /*context*/) override
    {
        Calls << u"entry "_s + RelName(Root, dir.SrcDir);
        dir.DirEntryAdded = true;
        return true;
    }
    bool OpenDirArchive(TArchiveDir& dir, TScanDirContext& /*context*/) override
    {
        Calls << u"open "_s + RelName(Root, dir.SrcDir);
        dir.ArchiveOpen = true;
        return true;
    }
    TEvalOutcome AddFile(const TSelectedFile& file, TArchiveDir& dir,
                         TScanDirContext& context) override
    {
        Calls << u"add "_s + file.DestName;
        ++dir.Added;
        ++context.Counters.FileCount;
        context.Counters.ByteCount += file.SInfo.Size;
        if (file.DestName == StopAt && Progress) {
            Progress->SetStopped(true);
            return eoStop;
        }
        return eoContinue;
    }
    void FinishDirectory(TArchiveDir& dir, TScanDirContext& /*context*/) override
    {
        Calls << u"finish "_s + RelName(Root, dir.SrcDir);
    }
    void AbandonDirectory(TArchiveDir& dir) override
    {
        Calls << u"abandon "_s + RelName(Root, dir.SrcDir);
    }
};

class TRecordingFtp : public TFtpScanPath
{
public:
    QStringList Calls;
    bool ListAnswer = true;
    TRunProgressView* Progress = nullptr;

    bool EnterDirectory(const QString& ftpRoot, const QString& subDir,
                        TScanDirContext& /*dir*/) override
    {
        Calls << u"enter "_s + ftpRoot + u'|' + subDir;
        return true;
    }
    bool ListDirectory(TScanDirContext& dir) override
    {
        Calls << u"list "_s + (dir.SubDir.isEmpty() ? u"."_s : dir.SubDir);
        if (!ListAnswer && Progress)
            Progress->SetStopped(true);
        return ListAnswer;
    }
    TEvalOutcome CopyFile(const TSelectedFile& file, TScanDirContext& dir) override
    {
        Calls << u"copy "_s + file.DestName;
        ++dir.Counters.FileCount;
        return eoContinue;
    }
    void InvalidateListing() override { Calls << u"invalidate"_s; }
    void LeaveDirectory(TScanDirContext& dir) override { Calls << u"leave "_s + dir.SubDir; }
    void ChangeOneDirUp(TScanDirContext& dir) override { Calls << u"up "_s + dir.SubDir; }
};

qint64 MTime(const QString& path)
{
    return test::RunTool(u"stat"_s, {u"-c"_s, u"%Y"_s, path}).trimmed().toLongLong();
}

void Touch(const QString& path, const QString& when)
{
    ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-h"_s, u"-d"_s, when, path}), 0) << test::Str(path);
}

QStringList TemporaryFiles(const QString& dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (f.endsWith(u".tmp"_s) || f.endsWith(u".~tmp"_s))
            found << f;
    }
    return found;
}

// True when files here keep the emulated archive attribute (user xattrs work).
bool ArchiveBitWorks(const QString& dir)
{
    const QString probe = dir + u"/.probe"_s;
    QFile f(probe);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.close();
    const bool works = XlChangeFileAttr(probe, faArchive, true, false) == 0
        && !(quint32(FileGetAttr(probe, false)) & faArchive);
    QFile::remove(probe);
    return works;
}

// The source and destination folders of a test, and what every scan of it reads.
class TScanFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Base = QFileInfo(FDir.path()).canonicalFilePath();
        Src = Base + u"/src"_s;
        Dst = Base + u"/dst"_s;
        ASSERT_TRUE(QDir().mkpath(Src));
        ASSERT_TRUE(QDir().mkpath(Dst));
        Task.CreationTime = false;
        Entry = std::make_unique<TExtensionList>(TTimePeriod {}, sdmNormal);
    }

    QTemporaryDir FDir;
    QString Base, Src, Dst;
    TTaskData Task;
    std::unique_ptr<TExtensionList> Entry;
    TRunState State;
    test::TRecordingLog Log;
    TRecordingMainWindow MainWindow;
};

class SourceScanTest : public TScanFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TScanFixture::SetUp());
        Launcher.Result = nullptr;
        Archive.Root = Src;
        Archive.Progress = &Progress;
        Ftp.Progress = &Progress;
    }

    void File(const QString& rel, const QByteArray& bytes = "data")
    {
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u'/' + rel, bytes));
    }
    void Dir(const QString& rel) { ASSERT_TRUE(QDir().mkpath(Src + u'/' + rel)); }

    // One run of the scan over Src with the task as set; the decision, the selection, the
    // links and the evaluation are the real ones.
    void Scan(bool withArchive = false, bool withFtp = false)
    {
        State.DestMode = Task.DestMode;
        State.BuFtp = Task.BuFtp = withFtp;
        TSelectionRun selRun;
        selRun.UseArch = Task.UseArch;
        selRun.OnlyArch = Task.OnlyArch;
        selRun.ClearDest = Task.ClearDest;
        selRun.DestMode = Task.DestMode;
        TFileSelection selection(selRun, Log, [] { return 46000.0; });
        TDestOptions destOptions;
        destOptions.MaxWaitTime = 0;
        TDestFileOps ops(destOptions, Log, Progress);
        TLinkHandling links(Task, State, Log, ops);
        TCopyResult result(Task, State, Log, Progress, ResultServices);
        Launcher.Result = &result;
        TCopyDecision decision(Task, Log, Progress, ops, SystemDestFileSystem(), Volume, Launcher);
        DecisionRun.CurDir = Dst;
        TSourceScan scan({.Task = Task,
                          .State = State,
                          .Log = Log,
                          .Progress = Progress,
                          .MainWindow = MainWindow,
                          .Clock = Clock,
                          .Selection = selection,
                          .Links = links,
                          .Decision = decision,
                          .DecisionRun = DecisionRun,
                          .Launcher = Launcher,
                          .DestOps = ops,
                          .DestFs = DestFs ? *DestFs : SystemDestFileSystem(),
                          .Volume = Volume,
                          .Archive = withArchive ? &Archive : nullptr,
                          .Ftp = withFtp ? &Ftp : nullptr,
                          .SizeProgress = SizeProgress});
        TFileTimestamps ts = GetDirTimestamps(Src, true);
        scan.BackupDirectory(Src, Dst, withFtp ? u"/remote"_s : QString(), QString(), QString(), ts,
                             quint32(FileGetAttr(Src, true)), false, true, Counters, *Entry);
        Launcher.Result = nullptr;
        EXPECT_FALSE(Launcher.Pending) << "a copy outlived the scan";
    }

    int IndexOf(const QString& call) const { return int(Launcher.Calls.indexOf(call)); }

    test::TFakeProgress Progress;
    TPauseClock Clock;
    test::TFakeCopyResultServices ResultServices;
    TFakeVolume Volume;
    TDecisionRun DecisionRun;
    TScanLauncher Launcher {Progress};
    TRecordingArchive Archive;
    TRecordingFtp Ftp;
    TScanCounters Counters;
    bool SizeProgress = false;
    TDestFileSystem* DestFs = nullptr; // for the scan's own steps at the destination
};

// Each directory's subdirectories are walked before its own files; every file arrives.
TEST_F(SourceScanTest, SubdirectoriesBeforeFiles)
{
    File(u"f1.txt"_s);
    File(u"a/f2.txt"_s);
    File(u"a/b/f3.txt"_s);
    File(u"c/f4.txt"_s);
    Scan();
    for (const QString& f : {u"f1"_s, u"f2"_s, u"f3"_s, u"f4"_s})
        ASSERT_GE(IndexOf(u"start "_s + f + u".txt"_s), 0) << test::Str(f);
    EXPECT_LT(IndexOf(u"start f3.txt"_s), IndexOf(u"start f2.txt"_s));
    EXPECT_LT(IndexOf(u"start f2.txt"_s), IndexOf(u"start f1.txt"_s));
    EXPECT_LT(IndexOf(u"start f4.txt"_s), IndexOf(u"start f1.txt"_s));
    // The pending copy of a directory is finished before its parent goes on.
    EXPECT_LT(IndexOf(u"finish f3.txt copied"_s), IndexOf(u"start f2.txt"_s));
    EXPECT_EQ(test::ReadAll(Dst + u"/a/b/f3.txt"_s), "data");
    EXPECT_EQ(test::ReadAll(Dst + u"/f1.txt"_s), "data");
    EXPECT_EQ(Counters.FileCount, 4);
    EXPECT_EQ(Counters.CopyCount, 4);
    EXPECT_EQ(Counters.ErrorCount, 0);
    EXPECT_TRUE(TemporaryFiles(Dst).isEmpty());
    EXPECT_EQ(Volume.Asked, QStringList {Dst}) << "the destination's file system, once a source";
    EXPECT_TRUE(Log.Contains(u"Current directory: \""_s + Src + u"/a/b/\""_s));
    EXPECT_TRUE(Log.Contains(u"Scan for files in \""_s + Src + u"/a/\""_s));
}

// Without EmptyDirs every source directory has its destination directory, stamped with the
// source's time and attributes; with EmptyDirs directories without copied files leave none,
// and an empty one from an earlier run goes.
TEST_F(SourceScanTest, EmptyDirectories)
{
    for (const bool emptyDirs : {false, true}) {
        SCOPED_TRACE(emptyDirs ? "EmptyDirs" : "no EmptyDirs");
        ASSERT_TRUE(QDir(Src).removeRecursively() && QDir(Dst).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Dst));
        Dir(u"empty"_s);
        File(u"skipped/note.bak"_s);
        File(u"full/a.txt"_s);
        Dir(u"stale"_s);
        ASSERT_TRUE(QDir().mkpath(Dst + u"/stale"_s));
        Entry->InclMode = buExclude;
        Entry->Exclude.Add(u"BAK"_s);
        ASSERT_EQ(FileSetAttr(Src + u"/empty"_s, faHidden, false), 0);
        Touch(Src + u"/empty"_s, u"2010-05-06 07:08:09"_s);
        Touch(Src + u"/full"_s, u"2011-05-06 07:08:09"_s);
        Task.EmptyDirs = emptyDirs;
        Log.Entries.clear();
        Scan();
        EXPECT_EQ(Log.ErrorLines(), 0) << test::Str(Log.Lines().join(u'\n'));
        EXPECT_EQ(QFileInfo(Dst + u"/full/a.txt"_s).size(), 4);
        EXPECT_EQ(MTime(Dst + u"/full"_s), MTime(Src + u"/full"_s));
        if (emptyDirs) {
            EXPECT_FALSE(QFileInfo::exists(Dst + u"/empty"_s));
            EXPECT_FALSE(QFileInfo::exists(Dst + u"/skipped"_s));
            EXPECT_FALSE(QFileInfo::exists(Dst + u"/stale"_s));
            EXPECT_TRUE(Log.Contains(u"Empty directory was deleted: \""_s + Dst + u"/stale\""_s));
        } else {
            ASSERT_TRUE(QFileInfo(Dst + u"/empty"_s).isDir());
            EXPECT_TRUE(QFileInfo(Dst + u"/skipped"_s).isDir());
            EXPECT_TRUE(QFileInfo(Dst + u"/stale"_s).isDir());
            EXPECT_EQ(MTime(Dst + u"/empty"_s), MTime(Src + u"/empty"_s));
            EXPECT_TRUE(quint32(FileGetAttr(Dst + u"/empty"_s, false)) & faHidden);
        }
    }
}

// With EmptyDirs a destination root that is not there yet is made for its first file.
TEST_F(SourceScanTest, NewDestinationRootWithEmptyDirs)
{
    File(u"f.txt"_s);
    const QString oldDst = Dst;
    Dst = Base + u"/new/dst"_s;
    Task.EmptyDirs = true;
    Scan();
    EXPECT_EQ(test::ReadAll(Dst + u"/f.txt"_s), "data");
    EXPECT_EQ(Counters.CopyCount, 1);
    EXPECT_TRUE(QDir(oldDst).isEmpty());
}

// An empty destination directory that cannot be removed: one error line, and the directory
// gets its source's attributes back.
TEST_F(SourceScanTest, EmptyDestinationDirectoryThatCannotBeRemoved)
{
    class TStuckDirs : public TDestFileSystem
    {
    public:
        QStringList Calls;
        int RemoveDir(const QString& dir) override
        {
            Calls << u"remove "_s + dir;
            return ERROR_ACCESS_DENIED;
        }
        int SetAttr(const QString& path, quint32 attr, bool followLink) override
        {
            Calls << u"attr "_s + path + u' ' + FileAttrToStr(attr);
            return TDestFileSystem::SetAttr(path, attr, followLink);
        }
    } fs;
    Dir(u"gone"_s);
    ASSERT_TRUE(QDir().mkpath(Dst + u"/gone"_s));
    const quint32 attr = quint32(FileGetAttr(Src + u"/gone"_s, false));
    DestFs = &fs;
    Task.EmptyDirs = true;
    Scan();
    const QString dest = Dst + u"/gone"_s;
    EXPECT_EQ(fs.Calls,
              (QStringList {u"attr "_s + dest + u" -a--"_s, u"remove "_s + dest,
                            u"attr "_s + dest + u' ' + FileAttrToStr(attr)}));
    EXPECT_EQ(Log.ErrorLines(), 1);
    EXPECT_TRUE(Log.Contains(u"Error deleting directory: \""_s + dest + u"\" ("_s
                             + FileAttrToStr(attr) + u')'));
    EXPECT_TRUE(QFileInfo(dest).isDir());
}

// A subdirectory that cannot be listed: one error line, its files stay out, its siblings are
// backed up.
TEST_F(SourceScanTest, AccessDeniedSubdirectory)
{
    if (test::RanAsNobody())
        return;
    File(u"a/f1.txt"_s);
    File(u"locked/secret.txt"_s);
    File(u"z/f2.txt"_s);
    const QString locked = Src + u"/locked"_s;
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    Scan();
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0755), 0);
    EXPECT_EQ(Log.ErrorLines(), 1) << test::Str(Log.Lines().join(u'\n'));
    EXPECT_TRUE(Log.Contains(u"Error accessing directory: \""_s + locked + u"/\""_s));
    EXPECT_EQ(Counters.ErrorCount, 1);
    EXPECT_GE(IndexOf(u"start f1.txt"_s), 0);
    EXPECT_GE(IndexOf(u"start f2.txt"_s), 0);
    EXPECT_LT(IndexOf(u"start secret.txt"_s), 0);
    EXPECT_FALSE(Log.Contains(u"Scan for files in \""_s + locked));
    EXPECT_FALSE(Progress.Stopped());
}

// A followed link whose target is gone: the directory is not found, once, and the walk goes
// on.
TEST_F(SourceScanTest, DirectoryNotFound)
{
    File(u"a.txt"_s);
    ASSERT_TRUE(QFile::link(Base + u"/gone/"_s, Src + u"/dangling"_s));
    Task.UseJunctions = true;
    Scan();
    EXPECT_EQ(Log.ErrorLines(), 1) << test::Str(Log.Lines().join(u'\n'));
    EXPECT_TRUE(Log.Contains(u"Directory \""_s + Src + u"/dangling/\" not found! ()"_s))
        << test::Str(Log.Lines().join(u'\n'));
    EXPECT_EQ(Counters.ErrorCount, 1);
    EXPECT_GE(IndexOf(u"start a.txt"_s), 0);
}

// The same with an FTP destination: the remote walk goes one level up from the directory it
// could not list, and on.
TEST_F(SourceScanTest, AccessDeniedSubdirectoryOnFtp)
{
    if (test::RanAsNobody())
        return;
    File(u"locked/secret.txt"_s);
    const QString locked = Src + u"/locked"_s;
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    Scan(false, true);
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0755), 0);
    EXPECT_EQ(Ftp.Calls,
              (QStringList {u"enter /remote|"_s, u"enter /remote|locked"_s, u"up locked"_s,
                            u"list ."_s, u"invalidate"_s}));
    EXPECT_EQ(Counters.ErrorCount, 1);
}

// A cancel while a directory is scanned: the walk ends after the current file, its pending
// copy ends as a failed copy without a temporary file, and no directory is finished.
TEST_F(SourceScanTest, CancelDuringDirectory)
{
    for (int i = 1; i <= 6; ++i)
        File(u"big/f%1.txt"_s.arg(i));
    File(u"top.txt"_s);
    Touch(Src + u"/big"_s, u"2010-05-06 07:08:09"_s);
    Task.EmptyDirs = false;
    Launcher.StopAtStart = 3;
    Scan();
    ASSERT_EQ(Launcher.Calls.size(), 6) << test::Str(Launcher.Calls.join(u'|'));
    const QString third = Launcher.Calls[4].mid(6);
    EXPECT_EQ(Launcher.Calls[5], u"give up "_s + third);
    EXPECT_FALSE(QFileInfo::exists(Dst + u"/big/"_s + third));
    EXPECT_TRUE(TemporaryFiles(Dst).isEmpty()) << test::Str(TemporaryFiles(Dst).join(u' '));
    EXPECT_EQ(Counters.CopyCount, 2);
    EXPECT_LT(IndexOf(u"start top.txt"_s), 0);
    EXPECT_NE(MTime(Dst + u"/big"_s), MTime(Src + u"/big"_s)) << "the directory was finished";
}

// Emptied source directories go with DeleteFile, bottom up, but never the source root.
TEST_F(SourceScanTest, SourceDeletionNeverRemovesTheRoot)
{
    Dir(u"e1"_s);
    Dir(u"e2/e3"_s);
    File(u"keep/x.txt"_s);
    Entry->InclMode = buInclude;
    Entry->Include.Add(u"DAT"_s);
    Task.DeleteFile = true;
    Task.DelSourceDelDir = 1;
    Scan();
    EXPECT_FALSE(QFileInfo::exists(Src + u"/e1"_s));
    EXPECT_FALSE(QFileInfo::exists(Src + u"/e2"_s));
    EXPECT_TRUE(QFileInfo::exists(Src + u"/keep/x.txt"_s));
    EXPECT_TRUE(Log.Contains(u"Empty directory was deleted: \""_s + Src + u"/e2/e3\""_s));

    ASSERT_TRUE(QDir(Src + u"/keep"_s).removeRecursively());
    Scan();
    EXPECT_TRUE(QFileInfo(Src).isDir()) << "the root itself";
    EXPECT_TRUE(QDir(Src).isEmpty());
    EXPECT_EQ(Log.ErrorLines(), 0);

    // Without the directory bit nothing goes.
    Dir(u"e4"_s);
    Task.DelSourceDelDir = 2;
    Scan();
    EXPECT_TRUE(QFileInfo::exists(Src + u"/e4"_s));
}

// With ArchBit a directory loses its archive attribute once all its files were copied and
// reset; one failed copy keeps it.
TEST_F(SourceScanTest, DirectoryArchiveAttributeKeptWhenACopyFailed)
{
    if (!ArchiveBitWorks(Src))
        GTEST_SKIP() << "no user xattrs here for the archive attribute";
    File(u"good/a.txt"_s);
    File(u"good/b.txt"_s);
    File(u"mixed/c.txt"_s);
    File(u"mixed/d.txt"_s);
    for (const QString& d : {u"good"_s, u"mixed"_s})
        ASSERT_TRUE(quint32(FileGetAttr(Src + u'/' + d, false)) & faArchive);
    Task.ArchBit = true;
    Launcher.FailNames = {u"d.txt"_s};
    Scan();
    EXPECT_FALSE(quint32(FileGetAttr(Src + u"/good"_s, false)) & faArchive);
    EXPECT_TRUE(quint32(FileGetAttr(Src + u"/mixed"_s, false)) & faArchive);
    EXPECT_FALSE(quint32(FileGetAttr(Src + u"/mixed/c.txt"_s, false)) & faArchive);
    EXPECT_TRUE(quint32(FileGetAttr(Src + u"/mixed/d.txt"_s, false)) & faArchive);
    EXPECT_TRUE(quint32(FileGetAttr(Src, false)) & faArchive) << "the root keeps its own";
    EXPECT_EQ(Counters.ErrorCount, 1);
}

// The expected total grows with what the scan finds: the percentage never passes 100, and the
// total shown is what was found.
TEST_F(SourceScanTest, TotalSizeGrows)
{
    File(u"f1.txt"_s);
    File(u"f2.txt"_s);
    File(u"f3.txt"_s);
    File(u"sub/f4.txt"_s);
    File(u"sub/f5.txt"_s);
    Task.LoadedTaskName = u"/tasks/Daily.buj"_s;
    State.TotalSize = 2;
    Scan();
    EXPECT_EQ(State.TotalSize, 5);
    EXPECT_EQ(Progress.TotalAmountText, u"5 files"_s);
    ASSERT_FALSE(MainWindow.ProgressInfos.empty());
    for (const auto& [name, percent] : MainWindow.ProgressInfos) {
        EXPECT_EQ(name, u"Daily"_s);
        EXPECT_LE(percent, 100);
    }
    EXPECT_EQ(MainWindow.ProgressInfos.back().second, 100);

    // By bytes.
    Counters = TScanCounters();
    MainWindow.ProgressInfos.clear();
    SizeProgress = true;
    State.TotalSize = 10;
    ASSERT_TRUE(QDir(Dst).removeRecursively() && QDir().mkpath(Dst));
    Scan();
    EXPECT_EQ(State.TotalSize, 20);
    EXPECT_EQ(Progress.TotalAmountText, SizeToStr(20, false));
    for (const auto& info : MainWindow.ProgressInfos)
        EXPECT_LE(info.second, 100);
}

struct TArchiveCase
{
    int Mode;
    bool EmptyDirs;
    QStringList Calls;
};

// The archive branch gets its calls in the order of the walk: directory entries before the
// subdirectories (one archive of the run), a directory's own archive after them (one archive
// per directory).
TEST_F(SourceScanTest, ArchiveBranchOrder)
{
    File(u"f1.txt"_s);
    File(u"sub/f2.txt"_s);
    const QStringList perDir = {u"open sub"_s, u"add f2.txt"_s, u"finish sub"_s,
                                u"open ."_s,   u"add f1.txt"_s, u"finish ."_s};
    const TArchiveCase cases[] = {
        {4,
         false,
         {u"entry ."_s, u"entry sub"_s, u"add f2.txt"_s, u"finish sub"_s, u"add f1.txt"_s,
          u"finish ."_s}},
        {5,
         true,
         {u"entry sub"_s, u"add f2.txt"_s, u"finish sub"_s, u"add f1.txt"_s, u"finish ."_s}},
        {6, false, perDir},
        {7, true, perDir},
    };
    for (const TArchiveCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " EmptyDirs " << c.EmptyDirs);
        Archive.Calls.clear();
        Task.DestMode = c.Mode;
        Task.EmptyDirs = c.EmptyDirs;
        Scan(true);
        EXPECT_EQ(Archive.Calls, c.Calls);
        EXPECT_TRUE(Launcher.Calls.isEmpty());
        EXPECT_EQ(QFileInfo(Dst + u"/sub"_s).isDir(), c.Mode >= 6 && !c.EmptyDirs)
            << "made in advance only for a per-directory archive without EmptyDirs";
        ASSERT_TRUE(QDir(Dst).removeRecursively() && QDir().mkpath(Dst));
    }

    // A stop while the directory's archive is open discards it; nothing else is finished.
    Archive.Calls.clear();
    Archive.StopAt = u"f2.txt"_s;
    Task.DestMode = 6;
    Scan(true);
    EXPECT_EQ(Archive.Calls, (QStringList {u"open sub"_s, u"add f2.txt"_s, u"abandon sub"_s}));

    // Only tagged directories: the root's archive is written, without the root's files.
    Progress.FStopped = false;
    Archive.Calls.clear();
    Archive.StopAt.clear();
    Entry->IncludeDirs = true;
    Entry->SubDirList.Add(Src + u"/sub/"_s);
    Scan(true);
    EXPECT_EQ(Archive.Calls,
              (QStringList {u"open sub"_s, u"add f2.txt"_s, u"finish sub"_s, u"open ."_s,
                            u"finish ."_s}));
}

// The FTP branch: a directory is entered before its subdirectories, listed before its files,
// and left after them (the root is never left).
TEST_F(SourceScanTest, FtpBranchOrder)
{
    File(u"f1.txt"_s);
    File(u"sub/f2.txt"_s);
    Scan(false, true);
    EXPECT_EQ(Ftp.Calls,
              (QStringList {u"enter /remote|"_s, u"enter /remote|sub"_s, u"list sub"_s,
                            u"copy f2.txt"_s, u"invalidate"_s, u"leave sub"_s, u"list ."_s,
                            u"copy f1.txt"_s, u"invalidate"_s}));
    EXPECT_TRUE(Launcher.Calls.isEmpty());

    // A listing that cannot be read stops the run.
    Ftp.Calls.clear();
    Ftp.ListAnswer = false;
    Scan(false, true);
    EXPECT_EQ(Ftp.Calls,
              (QStringList {u"enter /remote|"_s, u"enter /remote|sub"_s, u"list sub"_s}));
    EXPECT_TRUE(Progress.Stopped());
}

// Links through the real link handling: a link back to the root is recursive and skipped, a
// followed link to another tree is walked.
TEST_F(SourceScanTest, LinkLoop)
{
    File(u"a/f.txt"_s);
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Base + u"/other/o.txt"_s, "other"));
    ASSERT_TRUE(QFile::link(u".."_s, Src + u"/a/up"_s));
    ASSERT_TRUE(QFile::link(Src, Src + u"/a/root"_s));
    ASSERT_TRUE(QFile::link(Base + u"/other"_s, Src + u"/ext"_s));
    Task.UseJunctions = true;
    Task.IgnoreJunctions = false;
    Scan();
    EXPECT_TRUE(Log.Contains(u"recursive (skipped)"_s));
    EXPECT_EQ(Launcher.Calls.filter(u"start f.txt"_s).size(), 1)
        << test::Str(Launcher.Calls.join(u'|'));
    EXPECT_EQ(test::ReadAll(Dst + u"/ext/o.txt"_s), "other");
    EXPECT_EQ(Counters.FileCount, 2);

    // Not followed: the links are described, nothing below them is copied.
    Counters = TScanCounters();
    Launcher.Calls.clear();
    Task.UseJunctions = false;
    Scan();
    QString target;
    int kind = 0;
    EXPECT_TRUE(ReadLinkFile(Dst + u"/ext"_s, target, kind));
    EXPECT_EQ(target, Base + u"/other"_s);
    EXPECT_EQ(Counters.FileCount, 1);
}

// A link to a file is never read through, whoever owns what it leads to, for every kind of
// destination: it is logged as skipped and counted as handled, never as copied.
TEST_F(SourceScanTest, FileLinksAreNotFollowed)
{
    File(u"own.txt"_s, "own");
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Base + u"/private/secret"_s, "secret"));
    ASSERT_TRUE(QFile::setPermissions(Base + u"/private/secret"_s, QFile::ReadOwner));
    const struct
    {
        QString Name;
        QString Target;
    } links[] = {
        {u"innocent.txt"_s, Base + u"/private/secret"_s}, // outside the tree
        {u"again.txt"_s, u"own.txt"_s}, // inside it
        {u"gone.txt"_s, Base + u"/nothing"_s}, // dangling
    };
    for (const auto& l : links)
        ASSERT_TRUE(QFile::link(l.Target, Src + u'/' + l.Name)) << test::Str(l.Name);
    for (const int kind : {0, 1, 2}) { // folder, archive, FTP
        SCOPED_TRACE(kind);
        Counters = TScanCounters();
        Launcher.Calls.clear();
        Archive.Calls.clear();
        Ftp.Calls.clear();
        Log.Entries.clear();
        Task.DestMode = kind == 1 ? 4 : 0;
        Scan(kind == 1, kind == 2);
        const QStringList calls = Launcher.Calls + Archive.Calls + Ftp.Calls;
        EXPECT_EQ(calls.filter(u".txt"_s),
                  kind == 0       ? QStringList({u"start own.txt"_s, u"finish own.txt copied"_s})
                      : kind == 1 ? QStringList({u"add own.txt"_s})
                                  : QStringList({u"copy own.txt"_s}));
        EXPECT_EQ(Counters.FileCount, 4);
        EXPECT_EQ(Counters.ErrorCount, 0) << test::Str(Log.Lines().join(u'\n'));
        for (const auto& l : links) {
            const QString line = u"      Skipped - symbolic link: \"%1\" => \"%2\""_s.arg(
                l.Name, l.Name == u"again.txt"_s ? Src + u"/own.txt"_s : l.Target);
            EXPECT_TRUE(std::any_of(Log.Entries.begin(), Log.Entries.end(),
                                    [&](const auto& e) { return e.Mode == 2 && e.Text == line; }))
                << test::Str(line) << '\n'
                << test::Str(Log.Lines().join(u'\n'));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(Dst + u"/innocent.txt"_s));
    EXPECT_EQ(test::ReadAll(Dst + u"/own.txt"_s), "own");
}

// Links that lead from one folder to another and back form a loop no path test sees: each
// folder is walked once more through each link, and a link to a folder the walk is in is
// skipped.
TEST_F(SourceScanTest, LoopOfFolderLinks)
{
    const struct
    {
        QStringList Folders; // each holds the file "<name>.txt" and the link "next" to the next
        int Files;
    } cases[] = {
        // a, a/next(b), b, b/next(a)
        {{u"a"_s, u"b"_s}, 4},
        // from each folder the other two once
        {{u"a"_s, u"b"_s, u"c"_s}, 9},
    };
    Task.UseJunctions = true;
    Task.IgnoreJunctions = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(test::Str(c.Folders.join(u',')));
        ASSERT_TRUE(QDir(Src).removeRecursively() && QDir(Dst).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Dst));
        for (qsizetype i = 0; i < c.Folders.size(); ++i) {
            const QString& name = c.Folders[i];
            File(name + u'/' + name + u".txt"_s);
            const QString next = c.Folders[(i + 1) % c.Folders.size()];
            ASSERT_TRUE(QFile::link(Src + u'/' + next, Src + u'/' + name + u"/next"_s));
        }
        Counters = TScanCounters();
        Launcher.Calls.clear();
        Log.Entries.clear();
        Scan();
        EXPECT_EQ(Counters.FileCount, c.Files) << test::Str(Launcher.Calls.join(u'|'));
        EXPECT_EQ(Counters.ErrorCount, 0) << test::Str(Log.Lines().join(u'\n'));
        EXPECT_EQ(Log.Lines().filter(u"recursive (skipped)"_s).size(), c.Folders.size());
    }
}

// Only tagged directories: the root's own files stay out, an untagged directory is searched for
// tags below it without its own files, and everything below a tagged one goes.
TEST_F(SourceScanTest, TaggedDirectoriesOnly)
{
    File(u"root.txt"_s);
    File(u"x/x.txt"_s);
    File(u"x/Work/w.txt"_s);
    File(u"x/Work/deep/d.txt"_s);
    File(u"y/y.txt"_s);
    Entry->IncludeDirs = true;
    Entry->SubDirList.Add(Src + u"/x/Work/"_s);
    Task.EmptyDirs = true;
    Scan();
    EXPECT_EQ(Launcher.Calls.filter(u"start "_s),
              (QStringList {u"start d.txt"_s, u"start w.txt"_s}));
    EXPECT_TRUE(Log.Contains(u"Not selected: \""_s + Src + u"/x/\""_s));
    EXPECT_EQ(test::ReadAll(Dst + u"/x/Work/deep/d.txt"_s), "data");
    EXPECT_FALSE(QFileInfo::exists(Dst + u"/y"_s));
    EXPECT_EQ(Counters.FileCount, 2);
}

// A followed link with FollowJunctions goes on as a source of its own drive: its files land in
// the drive folder of the target, and the link's place is described.
TEST_F(SourceScanTest, FollowedLinkMovesToItsDriveFolder)
{
    File(u"a.txt"_s);
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Base + u"/other/sub/o.txt"_s, "other"));
    ASSERT_TRUE(QFile::link(Base + u"/other"_s, Src + u"/ext"_s));
    Task.UseJunctions = true;
    Task.FollowJunctions = true;
    Task.IgnoreJunctions = false;
    Task.DriveId = GetDefaultDriveId();
    State.BaseDir = Dst;
    Scan();
    const QString moved = GetDestDir(0, Task.DriveId, Dst, Base + u"/other"_s);
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(test::ReadIfExists(AddPath(moved, u"sub/o.txt"_s)), QByteArray("other"))
        << test::Str(moved);
    EXPECT_FALSE(QFileInfo::exists(Dst + u"/ext/sub/o.txt"_s));
    QString target;
    int kind = 0;
    EXPECT_TRUE(ReadLinkFile(Dst + u"/ext"_s, target, kind));
    EXPECT_EQ(target, Base + u"/other"_s);
    EXPECT_EQ(test::ReadAll(Dst + u"/a.txt"_s), "data");
    EXPECT_EQ(Counters.ErrorCount, 0) << test::Str(Log.Lines().join(u'\n'));
}

// The scan waits while the display is paused, and names the destination by the task's rules.
TEST_F(SourceScanTest, PauseAndDestinationNames)
{
    File(u"a:b.txt"_s);
    Progress.FPaused = true;
    Clock.Progress = &Progress;
    Clock.Unpause = 300;
    Task.FnMode = tcUpper;
    Task.ReplMode = cpSimple;
    Task.ReplChar = u'~';
    Scan();
    EXPECT_EQ(Clock.Slept, 300);
    EXPECT_GT(Clock.MessageRounds, 2);
    EXPECT_EQ(test::ReadAll(Dst + u"/A~B.TXT"_s), "data");
}

// A name that is no valid text is reported, and the rest goes on.
TEST_F(SourceScanTest, InvalidFileName)
{
    File(u"ok.txt"_s);
    const QByteArray raw = QFile::encodeName(Src) + "/bad\xff.txt";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    Scan();
    EXPECT_EQ(Log.ErrorLines(), 1);
    EXPECT_TRUE(Log.Contains(u"Invalid file name: \""_s));
    EXPECT_EQ(Counters.ErrorCount, 1);
    EXPECT_GE(IndexOf(u"start ok.txt"_s), 0);
    EXPECT_EQ(::unlink(raw.constData()), 0);
}

// A destination directory that cannot be made: one error, the directory's files and, without
// tagged directories, its subdirectories stay out; its siblings go on.
TEST_F(SourceScanTest, DestinationDirectoryCannotBeMade)
{
    File(u"sub/f.txt"_s);
    File(u"sub/deeper/g.txt"_s);
    File(u"next/h.txt"_s);
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Dst + u"/sub"_s, "a file in the way"));
    Scan();
    EXPECT_EQ(Counters.ErrorCount, 1);
    EXPECT_TRUE(Log.Contains(u"Could not create directory: \""_s + Dst + u"/sub\""_s));
    EXPECT_LT(IndexOf(u"start f.txt"_s), 0);
    EXPECT_LT(IndexOf(u"start g.txt"_s), 0);
    EXPECT_GE(IndexOf(u"start h.txt"_s), 0);
}

// With CopyPermissions a directory gets its source's ACL where the source carries them.
TEST_F(SourceScanTest, DirectoryPermissions)
{
    File(u"acl/f.txt"_s);
    if (QProcess::execute(u"setfacl"_s, {u"-m"_s, u"u:nobody:r-x"_s, Src + u"/acl"_s}) != 0)
        GTEST_SKIP() << "no ACLs here";
    Task.CopyPermissions = true;
    for (const bool carries : {false, true}) {
        SCOPED_TRACE(carries);
        ASSERT_TRUE(QDir(Dst).removeRecursively() && QDir().mkpath(Dst));
        State.SourceType = carries ? fsExt4 : fsFat;
        Scan();
        const QByteArray acl = test::RunTool(u"getfacl"_s, {u"-cp"_s, Dst + u"/acl"_s});
        EXPECT_EQ(acl.contains("user:nobody:r-x"), carries) << acl.toStdString();
    }
}

// ---- The whole walk with the real local copies

// Sets Stopped when the display is about to show the copy of file number StopAt: the user's
// cancel during a directory.
class TStoppingProgress : public test::TFakeProgress
{
public:
    int StopAt = 0;
    int Files = 0;
    void UpdatePrompt(TSourceSelection source, const QString& hint, const QString& prompt,
                      qint64 fileSize) override
    {
        TFakeProgress::UpdatePrompt(source, hint, prompt, fileSize);
        if (source == ssFile && ++Files == StopAt)
            SetStopped(true);
    }
};

class TNoWaitFs : public TDestFileSystem
{
public:
    void Sleep(qint64 /*msecs*/) override { }
};

QByteArray Sample(int seed)
{
    QByteArray data;
    for (int i = 0; i < 2000; ++i)
        data += "line " + QByteArray::number(i) + " of sample " + QByteArray::number(seed) + "\n";
    quint32 x = quint32(seed);
    for (int i = 0; i < 50000; ++i) {
        x = x * 1103515245u + 12345u;
        data += char(x >> 24);
    }
    return data;
}

class SourceScanRealCopy : public TScanFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TScanFixture::SetUp());
        ASSERT_TRUE(QDir().mkpath(Base + u"/tmp"_s));
        Task.TargetType = fsExt4;
        CopyRun.TempDir = Base + u"/tmp"_s;
        CopyRun.MaxWaitTime = 0;
        Settings.OtherSettings.MaxWaitTime = 0;
    }

    // The fixture tree: files in the root and two levels below it, an empty directory, a file
    // with its own mode, an xattr and an access list, and old times everywhere.
    void MakeTree()
    {
        using test::WriteFile;
        ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/top.txt"_s, Sample(1)));
        ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/docs/a.txt"_s, Sample(2), mode_t(0640)));
        ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/docs/deep/b.bin"_s, Sample(3)));
        ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/docs/deep/empty.dat"_s, QByteArray()));
        ASSERT_TRUE(QDir().mkpath(Src + u"/empty"_s));
        const QString note = Src + u"/docs/note.txt"_s;
        ASSERT_NO_FATAL_FAILURE(WriteFile(note, "a note"));
        HasXattrs
            = QProcess::execute(u"setfattr"_s, {u"-n"_s, u"user.note"_s, u"-v"_s, u"hello"_s, note})
                == 0
            && QProcess::execute(u"setfacl"_s, {u"-m"_s, u"u:root:r"_s, note}) == 0
            && QProcess::execute(u"setfacl"_s, {u"-m"_s, u"u:root:rx"_s, Src + u"/docs/deep"_s})
                == 0;
        const char* stamps[][2] = {{"top.txt", "2021-01-02 03:04:05"},
                                   {"docs/a.txt", "2020-01-02 03:04:05"},
                                   {"docs/note.txt", "2020-02-02 03:04:05"},
                                   {"docs/deep/b.bin", "2019-01-02 03:04:05"},
                                   {"docs/deep/empty.dat", "2019-03-02 03:04:05"},
                                   {"docs/deep", "2018-01-02 03:04:05"},
                                   {"docs", "2017-01-02 03:04:05"},
                                   {"empty", "2016-01-02 03:04:05"}};
        for (const auto& [rel, when] : stamps)
            Touch(Src + u'/' + QString::fromUtf8(rel), QString::fromUtf8(when));
    }

    // The run's values for the real parts of a source; Archive for the zip layouts.
    TSourceRun Run(TRunProgressView& progress, TCopyClock& clock, TCopySupervisor& supervisor,
                   TArchiveScanPath* archive = nullptr)
    {
        return {.Task = Task,
                .State = State,
                .Log = Log,
                .Progress = progress,
                .MainWindow = MainWindow,
                .Clock = clock,
                .Supervisor = supervisor,
                .Settings = Settings,
                .Selection = {},
                .CopyRun = CopyRun,
                .Decision = Decision,
                .Archive = archive};
    }

    // One run over the tree with the real parts of a source.
    void Scan(TRunProgressView& progress, TScanCounters& counters)
    {
        State.DestMode = Task.DestMode;
        State.BaseDir = Dst;
        TSystemCopyClock clock;
        TCopySupervisor supervisor(Task, State, progress, clock);
        TSourceBackup backup(Run(progress, clock, supervisor), Fs);
        backup.BackupSource(Src, Dst, QString(), false, counters, *Entry);
        EXPECT_FALSE(backup.Launcher().CopyPending());
        EXPECT_EQ(supervisor.CopyThread(), nullptr) << "a worker outlived the scan";
    }

    static QString Stat(const QString& format, const QString& path)
    {
        return QString::fromUtf8(test::RunTool(u"stat"_s, {u"-c"_s, format, path})).trimmed();
    }

    // Each file of the tree (relative) with the bytes it holds.
    QStringList SourceFiles() const
    {
        QStringList files;
        QDirIterator it(Src, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << MakeRelativePath(AddTrailingDelimiter(Src), it.next());
        files.sort();
        return files;
    }

    void ExpectSameTimes(const QString& ext)
    {
        for (const QString& rel : SourceFiles())
            EXPECT_EQ(Stat(u"%Y"_s, Dst + u'/' + rel + ext), Stat(u"%Y"_s, Src + u'/' + rel))
                << test::Str(rel);
        for (const QString& rel : {u"docs"_s, u"docs/deep"_s, u"empty"_s})
            EXPECT_EQ(Stat(u"%Y"_s, Dst + u'/' + rel), Stat(u"%Y"_s, Src + u'/' + rel))
                << test::Str(rel);
    }

    // The first run over the tree copies every file, without an error or a warning.
    void FirstRun()
    {
        TScanCounters counters;
        test::TFakeProgress progress;
        Scan(progress, counters);
        EXPECT_EQ(counters.CopyCount, int(SourceFiles().size()));
        EXPECT_EQ(counters.ErrorCount + counters.WarningCount, 0)
            << test::Str(Log.Lines().join(u'\n'));
    }

    // A second run over the unchanged tree copies nothing and changes nothing.
    void ExpectSecondRunCopiesNothing()
    {
        const QString before = Stat(u"%Y %n"_s, Dst + u"/docs/deep"_s);
        TScanCounters second;
        test::TFakeProgress progress;
        Scan(progress, second);
        EXPECT_EQ(second.FileCount, int(SourceFiles().size()));
        EXPECT_EQ(second.CopyCount, 0);
        EXPECT_EQ(second.ErrorCount, 0) << test::Str(Log.Lines().join(u'\n'));
        EXPECT_EQ(Stat(u"%Y %n"_s, Dst + u"/docs/deep"_s), before);
    }

    TQvSettings Settings;
    TNoWaitFs Fs;
    TLocalCopyRun CopyRun;
    TDecisionRun Decision;
    bool HasXattrs = false;
};

// Plain copies: the destination tree is the source tree, with the times of files and
// directories, the mode, the xattr and the access lists; a second run copies nothing.
TEST_F(SourceScanRealCopy, PlainTree)
{
    if (test::RanAsNobody())
        return;
    ASSERT_NO_FATAL_FAILURE(MakeTree());
    Task.CopyPermissions = true;
    Task.CopyAltStreams = true;
    ASSERT_NO_FATAL_FAILURE(FirstRun());
    test::RunTool(u"diff"_s, {u"-r"_s, Src, Dst});
    for (const QString& rel : SourceFiles())
        test::RunTool(u"cmp"_s, {Src + u'/' + rel, Dst + u'/' + rel});
    ExpectSameTimes(QString());
    EXPECT_EQ(Stat(u"%a"_s, Dst + u"/docs/a.txt"_s), u"640"_s);
    if (HasXattrs) {
        const QString note = Dst + u"/docs/note.txt"_s;
        EXPECT_EQ(test::RunTool(u"getfattr"_s, {u"--only-values"_s, u"-n"_s, u"user.note"_s, note}),
                  QByteArray("hello"));
        EXPECT_TRUE(test::RunTool(u"getfacl"_s, {u"-cp"_s, note}).contains("user:root:r--"));
        EXPECT_TRUE(test::RunTool(u"getfacl"_s, {u"-cp"_s, Dst + u"/docs/deep"_s})
                        .contains("user:root:r-x"))
            << "the directory's own access list";
    }
    ExpectSecondRunCopiesNothing();
}

// Gzip copies: one ".gz" per file, each a valid gzip stream of the source's bytes, with the
// source's time; a second run copies nothing.
TEST_F(SourceScanRealCopy, GzipTree)
{
    ASSERT_NO_FATAL_FAILURE(MakeTree());
    Task.Compress = true;
    ASSERT_NO_FATAL_FAILURE(FirstRun());
    for (const QString& rel : SourceFiles()) {
        SCOPED_TRACE(test::Str(rel));
        const QString gz = Dst + u'/' + rel + u".gz"_s;
        test::RunTool(u"gzip"_s, {u"-t"_s, gz});
        test::RunTool(u"bash"_s,
                      {u"-c"_s, u"gzip -dc \"$1\" | cmp - \"$2\""_s, u"-"_s, gz, Src + u'/' + rel});
        EXPECT_FALSE(QFileInfo::exists(Dst + u'/' + rel));
    }
    ExpectSameTimes(u".gz"_s);
    ExpectSecondRunCopiesNothing();
}

// Encrypted copies: one ".enc" per file that our own reader turns back into the source's bytes;
// a second run copies nothing.
TEST_F(SourceScanRealCopy, EncryptedTree)
{
    ASSERT_NO_FATAL_FAILURE(MakeTree());
    const QByteArray password = "Secret pass";
    TLentObject<TEncryption> lender(
        [password] { return std::make_shared<TEncryption>(password, 3, 65536); });
    CopyRun.Encryption = &lender;
    Decision.Encryption = lender.Get().get();
    ASSERT_NO_FATAL_FAILURE(FirstRun());
    for (const QString& rel : SourceFiles()) {
        SCOPED_TRACE(test::Str(rel));
        const QString enc = Dst + u'/' + rel + u".enc"_s;
        const QString back = Base + u"/back"_s;
        QFile::remove(back);
        TEncryption reader(password, 3, 65536);
        TDecryptThread restore(enc, back, &reader, true, 0);
        restore.Execute();
        EXPECT_EQ(restore.ErrorCode(), 0) << test::Str(restore.SysErrorMsg());
        EXPECT_TRUE(test::ReadIfExists(back) == test::ReadAll(Src + u'/' + rel));
    }
    ExpectSameTimes(u".enc"_s);
    ExpectSecondRunCopiesNothing();
}

// With ArchBit and the engine's own worker: a directory whose files were all copied loses its
// archive attribute, one with a file that could not be read keeps it.
TEST_F(SourceScanRealCopy, DirectoryArchiveAttributeAfterRealCopies)
{
    if (test::RanAsNobody())
        return;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/good/a.txt"_s, Sample(1)));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/bad/b.txt"_s, Sample(2)));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/bad/locked.txt"_s, Sample(3), mode_t(0)));
    if (!ArchiveBitWorks(Src))
        GTEST_SKIP() << "no user xattrs here for the archive attribute";
    Task.ArchBit = true;
    TScanCounters counters;
    test::TFakeProgress progress;
    Scan(progress, counters);
    ASSERT_EQ(::chmod(QFile::encodeName(Src + u"/bad/locked.txt"_s).constData(), 0644), 0);
    EXPECT_EQ(counters.CopyCount, 2);
    EXPECT_EQ(counters.ErrorCount, 1) << test::Str(Log.Lines().join(u'\n'));
    EXPECT_FALSE(quint32(FileGetAttr(Src + u"/good"_s, false)) & faArchive);
    EXPECT_TRUE(quint32(FileGetAttr(Src + u"/bad"_s, false)) & faArchive);
    EXPECT_FALSE(quint32(FileGetAttr(Src + u"/bad/b.txt"_s, false)) & faArchive);
    EXPECT_TRUE(TemporaryFiles(Dst).isEmpty());
}

// The date filters count from the day the run started, not from the day a source is scanned.
TEST_F(SourceScanRealCopy, DateFilterFromTheRunsStart)
{
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/then.txt"_s, "then"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/later.txt"_s, "later"));
    Touch(Src + u"/then.txt"_s, u"2024-01-14 10:00:00"_s);
    // Before the day a scan might run on, after the day the run started.
    Touch(Src + u"/later.txt"_s, u"2025-06-01 10:00:00"_s);
    State.StartTime = DateTimeFromQDateTime(QDateTime(QDate(2024, 1, 15), QTime(23, 0)));
    // Files written before the day of the run.
    Entry->TmPeriod.Mode = tmPrevDays;
    Entry->TmPeriod.Days = 0;
    TScanCounters counters;
    test::TFakeProgress progress;
    Scan(progress, counters);
    EXPECT_EQ(test::ReadIfExists(Dst + u"/then.txt"_s), QByteArray("then"));
    EXPECT_FALSE(QFileInfo::exists(Dst + u"/later.txt"_s));
}

// A cancel while a directory is scanned, with the engine's own worker: the copy under way is
// given up without its temporary file, the old destination file stays, and nothing after it is
// copied or finished.
TEST_F(SourceScanRealCopy, CancelGivesUpThePendingCopy)
{
    for (int i = 1; i <= 5; ++i)
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/big/f%1.bin"_s.arg(i), Sample(i)));
    Touch(Src + u"/big"_s, u"2015-01-02 03:04:05"_s);
    TStoppingProgress progress;
    progress.StopAt = 3;
    TScanCounters counters;
    Scan(progress, counters);
    EXPECT_TRUE(progress.Stopped());
    EXPECT_EQ(counters.CopyCount, 2);
    EXPECT_TRUE(TemporaryFiles(Dst).isEmpty()) << test::Str(TemporaryFiles(Dst).join(u' '));
    EXPECT_EQ(QDir(Dst + u"/big"_s).entryList(QDir::Files).size(), 2);
    EXPECT_NE(Stat(u"%Y"_s, Dst + u"/big"_s), Stat(u"%Y"_s, Src + u"/big"_s))
        << "the directory was finished after the stop";
}

// The zip layouts through the real walk: the archives hold the tree, as unzip, 7-Zip and
// python's zipfile read them; unpacked, they give the source tree back.
class SourceScanZipTree : public SourceScanRealCopy
{
protected:
    // One run in layout Mode with the real archive branch; the run's own archive of layouts 4
    // and 5 is made and finished around the walk, as the run does.
    void ZipScan(int mode)
    {
        Task.DestMode = mode;
        State.DestMode = mode;
        State.BaseDir = Dst;
        test::TFakeProgress progress;
        TSystemCopyClock clock;
        TCopySupervisor supervisor(Task, State, progress, clock);
        test::TFakeCopyResultServices services;
        TCopyResult result(Task, State, Log, progress, services);
        TDestOptions destOptions;
        destOptions.MaxWaitTime = 0;
        TDestFileOps ops(destOptions, Log, progress);
        TZipRunValues values;
        values.ZipName = u"backup.zip"_s;
        values.TempDir = Base + u"/tmp"_s;
        values.MaxWaitTime = 0;
        TZipDestination zip(Task, values, State, Log, progress, result, ops, supervisor);
        TSourceBackup backup(Run(progress, clock, supervisor, &zip), Fs);
        TScanCounters counters;
        if (mode < 6) {
            TArchivePlace place;
            place.FinalName = Dst + u"/backup.zip"_s;
            place.TempName = InsertSuffix(place.FinalName, u".tmp"_s);
            place.ShownName = u"backup.zip"_s;
            zip.BeginRunArchive(zip.CreateWriter(place.TempName, Src), place);
            backup.BackupSource(Src, Dst, QString(), false, counters, *Entry);
            EXPECT_TRUE(zip.FinishRunArchive(counters, false));
        } else {
            backup.BackupSource(Src, Dst, QString(), false, counters, *Entry);
        }
        EXPECT_EQ(State.ZipArchive, nullptr);
        EXPECT_EQ(counters.CopyCount, int(SourceFiles().size()));
        EXPECT_EQ(counters.ErrorCount, 0) << test::Str(Log.Lines().join(u'\n'));
    }

    // Checks Arc with every reader and unpacks it into Out.
    static void CheckAndUnpack(const QString& arc, const QString& out)
    {
        EXPECT_EQ(test::ExitCode(u"unzip"_s, {u"-tq"_s, arc}), 0) << test::Str(arc);
        EXPECT_EQ(test::ExitCode(u"7zz"_s, {u"t"_s, arc}), 0) << test::Str(arc);
        EXPECT_EQ(test::RunTool(test::Python,
                                {u"-c"_s,
                                 u"import sys, zipfile; print(zipfile.ZipFile(sys.argv[1])"
                                 ".testzip() or 'ok')"_s,
                                 arc})
                      .trimmed(),
                  QByteArray("ok"))
            << test::Str(arc);
        ASSERT_TRUE(QDir().mkpath(out));
        test::RunTool(u"unzip"_s, {u"-q"_s, arc, u"-d"_s, out});
    }
};

// One archive for the whole task: folders come out as folders (the empty one too), every file
// with its bytes.
TEST_F(SourceScanZipTree, OneArchive)
{
    if (test::RanAsNobody())
        return;
    ASSERT_NO_FATAL_FAILURE(MakeTree());
    Task.CompressAsZip = true;
    ASSERT_NO_FATAL_FAILURE(ZipScan(4));
    const QString out = Base + u"/out"_s;
    ASSERT_NO_FATAL_FAILURE(CheckAndUnpack(Dst + u"/backup.zip"_s, out));
    test::RunTool(u"diff"_s, {u"-r"_s, Src, out});
    EXPECT_FALSE(QFileInfo::exists(Dst + u"/backup.tmp.zip"_s));
}

// One archive per folder, each in the folder's place at the destination; a folder without
// files gets none.
TEST_F(SourceScanZipTree, ArchivePerFolder)
{
    if (test::RanAsNobody())
        return;
    ASSERT_NO_FATAL_FAILURE(MakeTree());
    Task.CompressAsZip = true;
    ASSERT_NO_FATAL_FAILURE(ZipScan(7));
    const QString out = Base + u"/out"_s;
    for (const QString& rel : {QString(), u"/docs"_s, u"/docs/deep"_s})
        ASSERT_NO_FATAL_FAILURE(CheckAndUnpack(Dst + rel + u"/backup.zip"_s, out + rel));
    EXPECT_FALSE(QFileInfo::exists(Dst + u"/empty/backup.zip"_s));
    ASSERT_TRUE(QDir().mkpath(out + u"/empty"_s));
    test::RunTool(u"diff"_s, {u"-r"_s, Src, out});
}

} // namespace
} // namespace qv
