#include "engine/FtpSync.h"

#include "base/BuConsts.h"
#include "task/TaskData.h"

#include "CopyWorkerDoubles.h"
#include "EngineDoubles.h"
#include "RunFtpDouble.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

const QString Root = u"/backup/data"_s;

// The message loop of the walk, with the test's script run on each round (as the user's cancel
// arrives through it).
class TScriptedClock : public test::TFakeClock
{
public:
    std::function<void()> OnRound;
    void ProcessMessages() override
    {
        TFakeClock::ProcessMessages();
        if (OnRound)
            OnRound();
    }
};

// A local source tree and the remote folder of its copies, with the run's objects around the
// walk.
class TFtpSyncFixture
{
public:
    TFtpSyncFixture()
    {
        EXPECT_TRUE(FDir.isValid());
        Src = QFileInfo(FDir.path()).canonicalFilePath() + u"/src"_s;
        EXPECT_TRUE(QDir().mkpath(Src));
        task.SyncMode = 1;
        task.SyncSec.DirPrefix = u"_"_s;
        task.SyncSec.FileSuffix = u"sync"_s;
        task.BakSec.DirPrefix = u"~"_s;
        task.BakSec.DirSuffix = u"bak"_s;
        task.BakSec.FileSuffix = u"bak"_s;
        ProgramSettings.SecCopySettings.SyncPrefix = u"_"_s;
        ProgramSettings.SecCopySettings.SyncSuffix = u"sync"_s;
        entry = std::make_unique<TExtensionList>(TTimePeriod {}, sdmNormal);
        entry->SPath = Src;
        ftp.Dirs = {u"/"_s, u"/backup"_s, Root};
        ftp.Current = Root;
        state.StartTime = clock.Now();
    }

    // Local entries below the source: a name ending in "/" is a folder, any other a file.
    void Local(const QStringList& entries)
    {
        for (const QString& e : entries) {
            if (e.endsWith(u'/'))
                ASSERT_TRUE(QDir().mkpath(Src + u'/' + e)) << Str(e);
            else
                ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u'/' + e, e.toUtf8()));
        }
    }
    // The same on the server below Root, with every folder on the way.
    void Remote(const QStringList& entries)
    {
        for (const QString& e : entries) {
            const QString path = Root + u'/' + e;
            const QString dir = e.endsWith(u'/') ? path.chopped(1) : ftp.Parent(path);
            for (QString d = dir; d.size() > Root.size(); d = ftp.Parent(d))
                if (!ftp.Dirs.contains(d))
                    ftp.Dirs << d;
            if (!e.endsWith(u'/'))
                ftp.Files[path] = e.toUtf8();
        }
    }
    // Everything below Root, folders with a trailing "/", sorted.
    QStringList Tree() const
    {
        QStringList all;
        for (const QString& d : ftp.Dirs)
            if (d.startsWith(Root + u'/'))
                all << d.mid(Root.size() + 1) + u'/';
        for (auto it = ftp.Files.cbegin(); it != ftp.Files.cend(); ++it)
            if (it.key().startsWith(Root + u'/'))
                all << it.key().mid(Root.size() + 1);
        all.sort();
        return all;
    }

    bool Run()
    {
        TFtpDestSync sync(task, state, log, progress, selection, ftp, clock);
        delCount = fileCount = 0;
        return sync.SyncFtpDir(Src, Root + u'/', *entry, delCount, fileCount);
    }
    QString Lines() const { return log.Lines().join(u'\n'); }

    QTemporaryDir FDir;
    QString Src;
    TTaskData task;
    TRunState state;
    TSelectionRun selection;
    std::unique_ptr<TExtensionList> entry;
    test::TRecordingLog log;
    test::TFakeProgress progress;
    test::TFakeRunFtp ftp;
    TScriptedClock clock;
    int delCount = 0;
    int fileCount = 0;
};

// ---- The modes on a fixture tree

// The source, with the folder "tagged" in the subdirectory list and the type DOC excluded.
const QStringList SourceTree = {
    u"keep.txt"_s,
    u"keep.doc"_s,
    u"tagged/t.txt"_s,
    u"plain/p.txt"_s,
};
// The server: what the backup made of it, files and folders whose source is gone, and the
// files the backup writes itself.
const QStringList RemoteTree = {
    u"keep.txt"_s,     u"gone.txt"_s,         u"gone.doc"_s,         u"keep.doc"_s,
    u"tagged/t.txt"_s, u"tagged/tgone.txt"_s, u"plain/p.txt"_s,      u"plain/pgone.txt"_s,
    u"olddir/o.txt"_s, u"$TimeStamp.qvu"_s,   u"VssBackupDoc.xml"_s, u"plain/link.qvlink"_s,
};

enum TAction { taDelete, taSecNone, taSecSubDir };

QString InsertSync(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return name.left(dot) + u".sync"_s + name.mid(dot);
}

// The server's tree after the walk removed Removed (files, and folders without extension) with
// Action: a removed folder is renamed in its place in both security modes, a removed file gets
// the suffix, in the security folder of its own folder for the folder mode.
QStringList Expected(const QStringList& removed, TAction action)
{
    QStringList files = RemoteTree;
    QStringList added;
    for (const QString& r : removed) {
        const bool isDir = !r.contains(u'.');
        for (const QString& e : RemoteTree) {
            if (e != r && !(isDir && e.startsWith(r + u'/')))
                continue;
            if (action == taDelete)
                continue;
            const qsizetype cut = e.lastIndexOf(u'/');
            const QString dir = cut < 0 ? QString() : e.left(cut + 1);
            if (isDir)
                added << u"_"_s + e;
            else
                added << dir + (action == taSecSubDir ? u"_sync/"_s : QString())
                        + InsertSync(e.mid(cut + 1));
        }
        files.removeIf(
            [&](const QString& e) { return e == r || (isDir && e.startsWith(r + u'/')); });
    }
    files << added;
    QStringList all;
    for (const QString& f : files) {
        all << f;
        for (qsizetype cut = f.indexOf(u'/'); cut >= 0; cut = f.indexOf(u'/', cut + 1))
            all << f.left(cut + 1);
    }
    all.removeDuplicates();
    all.sort();
    return all;
}

TEST(FtpSync, ModesByIncludeDirsAndActionLeaveTheRightFiles)
{
    const struct
    {
        int mode;
        bool includeDirs;
        QStringList removed;
    } cases[] = {
        // Mode 1 takes no selection into account.
        {1,
         false,
         {u"gone.txt"_s, u"gone.doc"_s, u"tagged/tgone.txt"_s, u"plain/pgone.txt"_s, u"olddir"_s}},
        {1,
         true,
         {u"gone.txt"_s, u"gone.doc"_s, u"tagged/tgone.txt"_s, u"plain/pgone.txt"_s, u"olddir"_s}},
        // Mode 2: the selected files whose source is gone; the excluded folder and the files of
        // an excluded type stay.
        {2, false, {u"gone.txt"_s, u"plain/pgone.txt"_s, u"olddir"_s}},
        // With IncludeDirs the top's files and untagged folders are no part of the selection.
        {2, true, {u"tagged/tgone.txt"_s}},
        // Mode 3: also what is not selected, the excluded folder with it.
        {3,
         false,
         {u"gone.txt"_s, u"gone.doc"_s, u"keep.doc"_s, u"tagged"_s, u"plain/pgone.txt"_s,
          u"olddir"_s}},
        {3,
         true,
         {u"keep.txt"_s, u"gone.txt"_s, u"gone.doc"_s, u"keep.doc"_s, u"tagged/tgone.txt"_s,
          u"plain"_s, u"olddir"_s}},
    };
    for (const auto& c : cases) {
        for (TAction action : {taDelete, taSecNone, taSecSubDir}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " includeDirs " << c.includeDirs
                                            << " action " << int(action));
            TFtpSyncFixture f;
            ASSERT_NO_FATAL_FAILURE(f.Local(SourceTree));
            ASSERT_NO_FATAL_FAILURE(f.Remote(RemoteTree));
            f.task.SyncMode = c.mode;
            f.entry->IncludeDirs = c.includeDirs;
            f.entry->Exclude.Add(u"DOC"_s);
            f.entry->SubDirList.Add(f.Src + u"/tagged/"_s);
            f.task.SyncFiles = action != taDelete;
            f.task.SyncSec.DirMode = action == taSecSubDir ? sdSubDir : sdNone;

            EXPECT_TRUE(f.Run()) << Str(f.Lines());
            EXPECT_EQ(f.Tree(), Expected(c.removed, action));
            int files = 0;
            for (const QString& r : c.removed)
                files += r.contains(u'.')
                    ? 1
                    : int(std::count_if(RemoteTree.begin(), RemoteTree.end(),
                                        [&](const QString& e) { return e.startsWith(r + u'/'); }));
            EXPECT_EQ(f.delCount, files);
            EXPECT_EQ(f.log.ErrorLines(), 0) << Str(f.Lines());
            EXPECT_EQ(f.progress.Status[2], SyncDeletedText(files));
            // A walk that succeeds leaves the client where it found it.
            EXPECT_EQ(f.ftp.Current, Root);
        }
    }
}

TEST(FtpSync, EveryFileButTheBackupsOwnCountsAsExamined)
{
    TFtpSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(f.Local(SourceTree));
    ASSERT_NO_FATAL_FAILURE(f.Remote(RemoteTree));
    f.entry->SyncCount = 18;
    EXPECT_TRUE(f.Run());
    // The file in the removed folder too.
    EXPECT_EQ(f.fileCount, 9);
    EXPECT_EQ(f.progress.StepPercent, 50) << "of the count the previous run stored";
}

TEST(FtpSync, AnUntaggedFolderAboveATaggedOneStaysInModeThree)
{
    TFtpSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(f.Local(
        {u"outer/inner/i.txt"_s, u"outer/inner/deeper/"_s, u"outer/o.txt"_s, u"bare/b.txt"_s}));
    ASSERT_NO_FATAL_FAILURE(
        f.Remote({u"outer/inner/i.txt"_s, u"outer/inner/gone.txt"_s, u"outer/inner/deeper/d.txt"_s,
                  u"outer/o.txt"_s, u"bare/b.txt"_s}));
    f.task.SyncMode = 3;
    f.entry->IncludeDirs = true;
    f.entry->SubDirList.Add(f.Src + u"/outer/inner/"_s);
    EXPECT_TRUE(f.Run()) << Str(f.Lines());
    // The backup walks "outer" for the tagged folder below it: the copies of that folder stay,
    // and a folder below the tagged one is selected with it; "outer" keeps its own files,
    // "bare" holds no tagged folder and goes.
    EXPECT_EQ(
        f.Tree(),
        QStringList({u"outer/"_s, u"outer/inner/"_s, u"outer/inner/i.txt"_s, u"outer/o.txt"_s}));
    EXPECT_EQ(f.delCount, 3);
}

TEST(FtpSync, RemoteNamesStandForTheirSourcesByExtensionAndBackupSuffix)
{
    TFtpSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(f.Local({u"report.txt"_s, u"photo.jpg"_s}));
    ASSERT_NO_FATAL_FAILURE(f.Remote({
        u"report.txt.gz"_s,
        // Backup security copies of every kind are judged by their source.
        u"report.bak.txt.gz"_s,
        u"gone.bak.txt.gz"_s,
        u"photo.bak.jpg"_s,
        // A plain copy in a compressing task is a leftover; a type never compressed is not.
        u"report.txt"_s,
        u"photo.jpg"_s,
    }));
    f.task.Compress = true;
    f.task.AktNoComp = {u"JPG"_s};
    f.task.BakFiles = true;
    EXPECT_TRUE(f.Run()) << Str(f.Lines());
    EXPECT_EQ(f.Tree(),
              QStringList({u"photo.bak.jpg"_s, u"photo.jpg"_s, u"report.bak.txt.gz"_s,
                           u"report.txt.gz"_s}));
}

// ---- Security copies

TEST(FtpSync, SecurityCopiesAreNamedFromTheSourceNameAndNotRenamedAgain)
{
    const struct
    {
        TSecDirMode mode;
        bool compress, zip;
        int encrypt;
        const char16_t* file;
        const char16_t* copy;
    } cases[] = {
        {sdNone, true, false, 0, u"gone.txt.gz", u"gone.sync.txt.gz"},
        {sdNone, true, false, 1, u"gone.txt.gze", u"gone.sync.txt.gze"},
        {sdNone, true, true, 0, u"gone.txt.zip", u"gone.sync.txt.zip"},
        {sdNone, false, false, 1, u"gone.txt.enc", u"gone.sync.txt.enc"},
        {sdNone, false, false, 0, u"gone.txt", u"gone.sync.txt"},
        // In the security folder the name carries the suffix all the same.
        {sdSubDir, true, false, 0, u"gone.txt.gz", u"_sync/gone.sync.txt.gz"},
        {sdSubDir, false, false, 1, u"gone.txt.enc", u"_sync/gone.sync.txt.enc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(QString::fromUtf16(c.file)) + " mode " + std::to_string(int(c.mode)));
        TFtpSyncFixture f;
        ASSERT_NO_FATAL_FAILURE(f.Local({u"sub/"_s}));
        ASSERT_NO_FATAL_FAILURE(f.Remote({u"sub/"_s + QString::fromUtf16(c.file)}));
        f.task.Compress = c.compress;
        f.task.CompressAsZip = c.zip;
        f.task.Encrypt = c.encrypt;
        f.task.SyncFiles = true;
        f.task.SyncSec.DirMode = c.mode;
        EXPECT_TRUE(f.Run()) << Str(f.Lines());
        const QStringList copy = {u"sub/"_s + QString::fromUtf16(c.copy)};
        QStringList expected = {u"sub/"_s, copy[0]};
        if (c.mode == sdSubDir)
            expected << u"sub/_sync/"_s;
        expected.sort();
        EXPECT_EQ(f.Tree(), expected);
        EXPECT_EQ(f.delCount, 1);

        // The next run finds the copy and leaves it as it is.
        EXPECT_TRUE(f.Run()) << Str(f.Lines());
        EXPECT_EQ(f.Tree(), expected);
        EXPECT_EQ(f.delCount, 0);
    }
}

TEST(FtpSync, ASuffixThatAddsNothingKeepsTheFileInPlace)
{
    TFtpSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(f.Remote({u"gone.txt"_s, u"gone.txt.gz"_s}));
    f.task.Compress = true;
    f.task.AktNoComp = {u"TXT"_s};
    f.task.SyncFiles = true;
    f.task.SyncSec.FileSuffix = u"+"_s;
    EXPECT_TRUE(f.Run()) << Str(f.Lines());
    // Its copy would have its own name: it is neither deleted for it nor renamed.
    EXPECT_EQ(f.Tree(), QStringList({u"gone.txt"_s, u"gone.txt.gz"_s}));
    EXPECT_EQ(f.delCount, 0);
    EXPECT_EQ(f.log.ErrorLines(), 0) << Str(f.Lines());
}

TEST(FtpSync, TheSecurityFolderIsMadeOnceAndAnOldCopyInItReplaced)
{
    TFtpSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(f.Local({u"sub/c.txt"_s}));
    ASSERT_NO_FATAL_FAILURE(f.Remote({u"sub/a.txt"_s, u"sub/b.txt"_s, u"sub/c.txt"_s}));
    f.task.SyncFiles = true;
    f.task.SyncSec.DirMode = sdSubDir;
    EXPECT_TRUE(f.Run()) << Str(f.Lines());
    EXPECT_EQ(f.Tree(),
              QStringList({u"sub/"_s, u"sub/_sync/"_s, u"sub/_sync/a.sync.txt"_s,
                           u"sub/_sync/b.sync.txt"_s, u"sub/c.txt"_s}));
    EXPECT_EQ(f.ftp.Calls.filter(u"mkd "_s), QStringList {u"mkd _sync"_s});

    // A folder the listing shows is not made again; a copy of the same name in it goes first.
    f.ftp.Calls.clear();
    ASSERT_NO_FATAL_FAILURE(f.Remote({u"sub/a.txt"_s}));
    f.ftp.Files[Root + u"/sub/a.txt"_s] = "newer";
    EXPECT_TRUE(f.Run()) << Str(f.Lines());
    EXPECT_TRUE(f.ftp.Calls.filter(u"mkd "_s).isEmpty()) << Str(f.ftp.Calls.join(u' '));
    EXPECT_EQ(f.ftp.Files.value(Root + u"/sub/_sync/a.sync.txt"_s), "newer");
    EXPECT_EQ(f.delCount, 1);
    EXPECT_EQ(f.log.ErrorLines(), 0) << Str(f.Lines());

    // A folder that cannot be made is a failed rename; the file stays.
    TFtpSyncFixture g;
    ASSERT_NO_FATAL_FAILURE(g.Remote({u"a.txt"_s}));
    g.task.SyncFiles = true;
    g.task.SyncSec.DirMode = sdSubDir;
    g.ftp.FailMakeDir << Root + u"/_sync"_s;
    EXPECT_TRUE(g.Run()) << "a single file's failure leaves the result";
    EXPECT_EQ(g.Tree(), QStringList {u"a.txt"_s});
    EXPECT_TRUE(g.log.Contains(u"S: Error renaming File: \"a.txt\" to \"_sync/a.sync.txt\""_s))
        << Str(g.Lines());
}

TEST(FtpSync, SecurityFoldersAreNeverRenamedOrDeletedWhileCopiesAreKept)
{
    for (TSecDirMode mode : {sdNone, sdSubDir}) {
        SCOPED_TRACE(int(mode));
        TFtpSyncFixture f;
        ASSERT_NO_FATAL_FAILURE(f.Local({u"sub/"_s}));
        ASSERT_NO_FATAL_FAILURE(f.Remote({u"_sync/x.sync.txt"_s, u"_olddir/o.txt"_s,
                                          u"sub/_sync/y.sync.txt"_s, u"~bak/b.bak.txt"_s}));
        f.task.SyncFiles = true;
        f.task.BakFiles = true;
        f.task.SyncSec.DirMode = mode;
        const QStringList before = f.Tree();
        EXPECT_TRUE(f.Run()) << Str(f.Lines());
        EXPECT_EQ(f.Tree(), before);
        EXPECT_EQ(f.delCount, 0);
        EXPECT_TRUE(f.ftp.Calls.filter(u"rename"_s).isEmpty()) << Str(f.ftp.Calls.join(u' '));
        for (const QString& dir : {u"_sync"_s, u"_olddir"_s, u"sub/_sync"_s, u"~bak"_s})
            EXPECT_TRUE(f.log.Contains(u"      Directory \""_s + dir
                                       + u"\" contains security copies and was not deleted"_s))
                << Str(dir);
        // The files in them count as examined.
        EXPECT_EQ(f.fileCount, 4);
    }

    // Without keeping copies such a folder is a folder like any other; backup folders stay.
    TFtpSyncFixture g;
    ASSERT_NO_FATAL_FAILURE(g.Remote({u"_sync/x.sync.txt"_s, u"~bak/b.bak.txt"_s}));
    g.task.BakFiles = true;
    EXPECT_TRUE(g.Run());
    EXPECT_EQ(g.Tree(), QStringList({u"~bak/"_s, u"~bak/b.bak.txt"_s}));
}

TEST(FtpSync, ARemovedFolderIsRenamedInPlaceOverAnOlderCopy)
{
    TFtpSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(f.Remote({u"old/a.txt"_s, u"old/deep/b.txt"_s, u"_old-x/stale.txt"_s}));
    f.task.SyncFiles = true;
    f.task.SyncSec.DirSuffix = u"x"_s;
    EXPECT_TRUE(f.Run()) << Str(f.Lines());
    EXPECT_EQ(
        f.Tree(),
        QStringList({u"_old-x/"_s, u"_old-x/a.txt"_s, u"_old-x/deep/"_s, u"_old-x/deep/b.txt"_s}));
    EXPECT_EQ(f.delCount, 2);
    EXPECT_TRUE(f.log.Contains(u"Directory was renamed: \"old\" to \"_old-x\" (2 files)"_s))
        << Str(f.Lines());
}

// ---- Empty folders

TEST(FtpSync, EmptiedFoldersGoWithoutTheOptionButNeverTheTop)
{
    TFtpSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(
        f.Local({u"empty/"_s, u"emptied/"_s, u"linked/"_s, u"kept/k.txt"_s, u"parent/child/"_s}));
    ASSERT_NO_FATAL_FAILURE(f.Remote({u"empty/"_s, u"emptied/gone.txt"_s, u"linked/x.qvlink"_s,
                                      u"kept/k.txt"_s, u"parent/child/"_s, u"top.txt"_s}));
    f.task.EmptyDirs = false;
    EXPECT_TRUE(f.Run()) << Str(f.Lines());
    // A folder that keeps a link description is not empty; a folder emptied below goes too.
    EXPECT_EQ(f.Tree(),
              QStringList({u"kept/"_s, u"kept/k.txt"_s, u"linked/"_s, u"linked/x.qvlink"_s}));
    EXPECT_TRUE(f.log.Contains(u"      Empty directory was deleted: \"empty\""_s))
        << Str(f.Lines());
    EXPECT_EQ(f.log.ErrorLines(), 0) << Str(f.Lines());

    TFtpSyncFixture top;
    ASSERT_NO_FATAL_FAILURE(top.Remote({u"gone.txt"_s}));
    EXPECT_TRUE(top.Run());
    EXPECT_TRUE(top.ftp.Dirs.contains(Root));
    EXPECT_TRUE(top.ftp.Calls.filter(u"rmd"_s).isEmpty()) << Str(top.ftp.Calls.join(u' '));
}

// ---- Connection and folders

TEST(FtpSync, ALostConnectionStopsTheRun)
{
    // The file list of a folder fails: the walk stops there, nothing after it is removed.
    TFtpSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(f.Local({u"a/"_s, u"b/"_s}));
    ASSERT_NO_FATAL_FAILURE(f.Remote({u"a/gone.txt"_s, u"b/gone.txt"_s, u"gone.txt"_s}));
    f.ftp.FailFileList << Root + u"/a"_s;
    f.ftp.ErrorText = u"Connection closed"_s;
    EXPECT_FALSE(f.Run());
    EXPECT_TRUE(f.progress.FStopped);
    EXPECT_EQ(f.Tree(),
              QStringList({u"a/"_s, u"a/gone.txt"_s, u"b/"_s, u"b/gone.txt"_s, u"gone.txt"_s}));
    ASSERT_EQ(f.log.ErrorLines(), 1) << Str(f.Lines());
    EXPECT_TRUE(f.log.Contains(u"B: FTP connection lost!"_s)) << Str(f.Lines());
    EXPECT_TRUE(f.log.Contains(u"Connection closed"_s));
    EXPECT_EQ(f.log.Entries.back().Mode, 1);

    // No connection to be had at the start.
    TFtpSyncFixture g;
    ASSERT_NO_FATAL_FAILURE(g.Remote({u"gone.txt"_s}));
    g.ftp.ReConnectAnswer = false;
    EXPECT_FALSE(g.Run());
    EXPECT_TRUE(g.progress.FStopped);
    EXPECT_EQ(g.Tree(), QStringList {u"gone.txt"_s});
    EXPECT_TRUE(g.log.Contains(u"S: FTP connection lost!"_s)) << Str(g.Lines());
}

TEST(FtpSync, AFolderThatCannotBeEnteredOrListedFailsAloneAndTheWalkGoesOnFromItsOwnFolder)
{
    TFtpSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(f.Local({u"a/b/y.txt"_s, u"b/"_s, u"c/"_s, u"locked/"_s}));
    ASSERT_NO_FATAL_FAILURE(
        f.Remote({u"a/b/y.txt"_s, u"b/"_s, u"c/gone.txt"_s, u"locked/x.txt"_s, u"gone.txt"_s}));
    // "a" is entered but not listed; "locked" cannot be entered.
    f.ftp.FailDirList << Root + u"/a"_s;
    f.ftp.FailChangeDir << Root + u"/locked"_s;
    f.ftp.ErrorText = u"550 No access"_s;
    EXPECT_FALSE(f.Run());
    // "b" of the top, not "a/b", is the next folder walked: the copy in "a/b" stays. The
    // empty "b" and the emptied "c" go; the top's files wait for a walk without errors.
    EXPECT_EQ(f.Tree(),
              QStringList({u"a/"_s, u"a/b/"_s, u"a/b/y.txt"_s, u"gone.txt"_s, u"locked/"_s,
                           u"locked/x.txt"_s}));
    EXPECT_FALSE(f.progress.FStopped);
    EXPECT_TRUE(f.log.Contains(
        u"S: Error reading directory list from FTP server - directory: /backup/data/a"_s))
        << Str(f.Lines());
    EXPECT_TRUE(
        f.log.Contains(u"S: Error changing to subdirectory on FTP server: /backup/data/locked"_s))
        << Str(f.Lines());
    EXPECT_EQ(f.log.ErrorLines(), 2) << Str(f.Lines());
    EXPECT_EQ(f.ftp.Current, Root);

    // The same when the next entry is a folder to remove: the top's "b" goes, not "a/b".
    TFtpSyncFixture g;
    ASSERT_NO_FATAL_FAILURE(g.Local({u"a/b/y.txt"_s}));
    ASSERT_NO_FATAL_FAILURE(g.Remote({u"a/b/y.txt"_s, u"b/old.txt"_s}));
    g.ftp.FailDirList << Root + u"/a"_s;
    EXPECT_FALSE(g.Run());
    EXPECT_EQ(g.Tree(), QStringList({u"a/"_s, u"a/b/"_s, u"a/b/y.txt"_s}));
}

TEST(FtpSync, AFailedChangeBackIsAnErrorWithTheServersReply)
{
    TFtpSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(f.Local({u"sub/keep/k.txt"_s}));
    ASSERT_NO_FATAL_FAILURE(f.Remote({u"sub/gone.txt"_s, u"sub/keep/k.txt"_s, u"top.txt"_s}));
    f.ftp.FailChangeDir << Root;
    f.ftp.DirResponse = u"550 Gone away"_s;
    EXPECT_FALSE(f.Run());
    ASSERT_GE(f.log.ErrorLines(), 1) << Str(f.Lines());
    const auto& e = *std::find_if(f.log.Entries.begin(), f.log.Entries.end(),
                                  [](const auto& x) { return x.IsError; });
    EXPECT_EQ(e.Mode, 1);
    EXPECT_EQ(e.Text, u"S: Error changing to subdirectory on FTP server: /backup/data"_s);
    EXPECT_EQ(e.Details, QStringList {u"Last FTP response: 550 Gone away"_s});
    // The file of "sub" went before; the top's files wait for a walk without errors.
    EXPECT_EQ(f.Tree(),
              QStringList({u"sub/"_s, u"sub/keep/"_s, u"sub/keep/k.txt"_s, u"top.txt"_s}));
}

TEST(FtpSync, FailuresOfSingleFilesAreLoggedAndLeaveTheResult)
{
    TFtpSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(f.Remote({u"a.txt"_s, u"b.txt"_s, u"old/o.txt"_s}));
    f.ftp.FailDelete << Root + u"/a.txt"_s;
    f.ftp.ErrorText = u"550 Permission denied"_s;
    EXPECT_TRUE(f.Run());
    EXPECT_EQ(f.Tree(), QStringList {u"a.txt"_s});
    ASSERT_EQ(f.log.ErrorLines(), 1) << Str(f.Lines());
    EXPECT_TRUE(f.log.Contains(u"S: Error deleting file: \"a.txt\""_s)) << Str(f.Lines());
    EXPECT_TRUE(f.log.Contains(u"550 Permission denied"_s));

    // A folder that cannot be removed makes the result false.
    TFtpSyncFixture g;
    ASSERT_NO_FATAL_FAILURE(g.Remote({u"old/o.txt"_s, u"z.txt"_s}));
    g.ftp.FailDelete << Root + u"/old"_s;
    EXPECT_FALSE(g.Run());
    // The top's files wait for a walk without errors.
    EXPECT_EQ(g.Tree(), QStringList({u"old/"_s, u"old/o.txt"_s, u"z.txt"_s}));
    EXPECT_TRUE(g.log.Contains(u"S: Error deleting directory: \"old\""_s)) << Str(g.Lines());

    TFtpSyncFixture h;
    ASSERT_NO_FATAL_FAILURE(h.Remote({u"old/o.txt"_s}));
    h.task.SyncFiles = true;
    h.ftp.FailRename << Root + u"/old"_s;
    EXPECT_FALSE(h.Run());
    EXPECT_TRUE(h.log.Contains(u"S: Error renaming Directory: \"old\" to \"_old\""_s))
        << Str(h.Lines());
}

// ---- A source that cannot be read or goes away

TEST(FtpSync, AMissingSourceRemovesNothing)
{
    TFtpSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(f.Remote({u"a.txt"_s, u"old/o.txt"_s}));
    ASSERT_TRUE(QDir(f.Src).removeRecursively());
    EXPECT_FALSE(f.Run());
    EXPECT_EQ(f.Tree(), QStringList({u"a.txt"_s, u"old/"_s, u"old/o.txt"_s}));
    ASSERT_EQ(f.log.ErrorLines(), 1) << Str(f.Lines());
    EXPECT_TRUE(f.log.Contains(u"S: "_s) && f.log.Contains(f.Src)) << Str(f.Lines());
}

TEST(FtpSync, AnInaccessibleSourceRemovesNothing)
{
    if (test::RanAsNobody())
        return;
    TFtpSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(f.Local({u"a.txt"_s}));
    ASSERT_NO_FATAL_FAILURE(f.Remote({u"a.txt"_s, u"gone.txt"_s, u"old/o.txt"_s}));
    ASSERT_TRUE(QFile::setPermissions(f.Src, QFile::ReadOwner | QFile::WriteOwner));
    const bool ok = f.Run();
    ASSERT_TRUE(
        QFile::setPermissions(f.Src, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_FALSE(ok);
    EXPECT_EQ(f.Tree(), QStringList({u"a.txt"_s, u"gone.txt"_s, u"old/"_s, u"old/o.txt"_s}));
    EXPECT_EQ(f.fileCount, 0);
}

TEST(FtpSync, ASourceThatVanishesDuringTheWalkStopsTheRemovals)
{
    TFtpSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(f.Local({u"a/x.txt"_s}));
    ASSERT_NO_FATAL_FAILURE(f.Remote({u"a/x.txt"_s, u"a/y.txt"_s, u"b/z.txt"_s, u"top.txt"_s}));
    // The source's drive goes away once the walk is in the first folder.
    f.ftp.OnDirList = [&](const QString& dir) {
        if (dir == Root + u"/a"_s)
            QDir(f.Src).removeRecursively();
    };
    EXPECT_FALSE(f.Run());
    EXPECT_EQ(
        f.Tree(),
        QStringList({u"a/"_s, u"a/x.txt"_s, u"a/y.txt"_s, u"b/"_s, u"b/z.txt"_s, u"top.txt"_s}));
    EXPECT_EQ(f.delCount, 0);
    ASSERT_EQ(f.log.ErrorLines(), 1) << Str(f.Lines());
    EXPECT_TRUE(f.log.Contains(f.Src)) << Str(f.Lines());
}

// ---- Progress, cancel and log

TEST(FtpSync, TheUserStopsTheWalkBetweenFiles)
{
    TFtpSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(f.Remote({u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}));
    f.clock.OnRound = [&] {
        if (f.delCount == 1)
            f.progress.FStopped = true;
    };
    EXPECT_FALSE(f.Run());
    EXPECT_EQ(f.Tree(), QStringList({u"b.txt"_s, u"c.txt"_s}));
    EXPECT_EQ(f.progress.Status[2], u"1 file deleted"_s);
}

TEST(FtpSync, ProgressShowsThePromptTheShareOfTheStoredCountAndTheTime)
{
    TFtpSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(f.Local({u"sub/a.txt"_s}));
    ASSERT_NO_FATAL_FAILURE(f.Remote({u"sub/a.txt"_s, u"sub/b.txt"_s}));
    f.entry->SyncCount = 4;
    f.state.StartTime = f.clock.Now() - 30; // more milliseconds than 32 bits hold
    EXPECT_TRUE(f.Run());
    EXPECT_EQ(f.progress.StepPercent, 50);
    EXPECT_EQ(f.progress.ElapsedMsecs, 30LL * 86400000);
    EXPECT_EQ(f.progress.Prompt, Root + u'/') << "the top's file pass comes last";
    EXPECT_GT(f.clock.MessageRounds, 0);
}

TEST(FtpSync, LogLinesOfKeptDeletedAndRenamedEntries)
{
    const auto levelLines = [](const test::TRecordingLog& log, int level) {
        QStringList lines;
        for (const auto& e : log.Entries)
            if (e.Mode == level && !e.IsError)
                lines << e.Text;
        return lines;
    };
    {
        TFtpSyncFixture f;
        ASSERT_NO_FATAL_FAILURE(f.Local({u"sub/keep.txt"_s}));
        ASSERT_NO_FATAL_FAILURE(
            f.Remote({u"sub/keep.txt"_s, u"sub/gone.txt"_s, u"old/o.txt"_s, u"old/p.txt"_s}));
        f.log.Level = 2;
        EXPECT_TRUE(f.Run());
        EXPECT_EQ(levelLines(f.log, 2),
                  QStringList({u"      File was deleted: \"sub/gone.txt\""_s,
                               u"      Directory was deleted: \"old\" (2 files)"_s}));
        EXPECT_EQ(levelLines(f.log, 3),
                  QStringList({u"      Scanning FTP subdirectory: \"/backup/data/sub\""_s,
                               u"      File at FTP destination is being examined: \"gone.txt\""_s,
                               u"      File at FTP destination is being examined: \"keep.txt\""_s,
                               u"        Existing source file: \""_s + f.Src + u"/sub/keep.txt\""_s,
                               u"      Scanning FTP subdirectory: \"/backup/data\""_s}));
    }
    {
        // Verbose logs show the arrow.
        TFtpSyncFixture f;
        ASSERT_NO_FATAL_FAILURE(f.Local({u"sub/"_s}));
        ASSERT_NO_FATAL_FAILURE(f.Remote({u"sub/gone.txt"_s, u"sub/k.txt"_s, u"old/o.txt"_s}));
        ASSERT_NO_FATAL_FAILURE(f.Local({u"sub/k.txt"_s}));
        f.log.Level = 3;
        f.task.SyncFiles = true;
        EXPECT_TRUE(f.Run());
        EXPECT_EQ(
            levelLines(f.log, 2),
            QStringList({u"     -> File was renamed: \"sub/gone.txt\" to \"sub/gone.sync.txt\""_s,
                         u"     -> Directory was renamed: \"old\" to \"_old\" (1 file)"_s}));
    }
}

} // namespace
} // namespace qv
