#include "engine/DestSync.h"

#include "base/BuConsts.h"
#include "base/PathUtils.h"
#include "files/FileAttributes.h"
#include "files/LongPaths.h"
#include "platform/WinError.h"
#include "task/TaskData.h"

#include "EngineDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// Creates the entries below Root: a name ending in "/" is a folder, any other a file holding
// its own name.
void Make(const QString& root, const QStringList& entries)
{
    for (const QString& e : entries) {
        if (e.endsWith(u'/'))
            ASSERT_TRUE(QDir().mkpath(root + u'/' + e)) << Str(e);
        else
            ASSERT_NO_FATAL_FAILURE(test::WriteFile(root + u'/' + e, e.toUtf8()));
    }
}

// Every entry below Root, folders with a trailing "/", sorted; with Contents each file followed
// by a blank and what it holds, each link by " -> " and its target.
QStringList Tree(const QString& root, bool contents = false)
{
    QStringList all;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo& info = it.fileInfo();
        const QString rel = QDir(root).relativeFilePath(it.filePath());
        if (info.isSymLink())
            all << (contents ? rel + u" -> "_s + info.symLinkTarget() : rel);
        else if (info.isDir())
            all << rel + u'/';
        else
            all << (contents ? rel + u' ' + QString::fromUtf8(test::ReadAll(it.filePath())) : rel);
    }
    all.sort();
    return all;
}

QStringList Sorted(QStringList l)
{
    l.sort();
    return l;
}

// The file system of the walk with hooks a test sets.
class THookedFs : public TDestFileSystem
{
public:
    std::function<void(const QString&)> OnList;
    std::function<int(const QString&)> OnRemoveFile;
    int Lists = 0;

    // OnList sees the folder's own path (with a trailing delimiter), also where the walk names
    // a folder it holds open by its descriptor.
    int ListDirectory(const QString& dir, std::vector<TWin32FindData>& entries) override
    {
        ++Lists;
        if (OnList) {
            const QString held = WithoutTrailingDelimiter(dir);
            OnList(held.startsWith(u"/proc/self/fd/"_s)
                       ? AddTrailingDelimiter(QFile::symLinkTarget(held))
                       : dir);
        }
        return TDestFileSystem::ListDirectory(dir, entries);
    }
    int RemoveFile(const QString& path, bool clearReadOnly) override
    {
        if (OnRemoveFile)
            if (const int rc = OnRemoveFile(path))
                return rc;
        return TDestFileSystem::RemoveFile(path, clearReadOnly);
    }
};

const TDateTime RunStart = 45458.5; // 2024-06-15 12:00

// A source tree and its destination, with the run's objects around the walk. The destination
// of the source lies in the drive folder "data" below the task's destination.
class TSyncFixture
{
public:
    TSyncFixture()
    {
        EXPECT_TRUE(FDir.isValid());
        Base = QFileInfo(FDir.path()).canonicalFilePath();
        Src = Base + u"/src"_s;
        BaseDir = Base + u"/dest"_s;
        Dst = BaseDir + u"/data"_s;
        EXPECT_TRUE(QDir().mkpath(Src));
        EXPECT_TRUE(QDir().mkpath(Dst));
        state.BaseDir = BaseDir;
        state.StartTime = RunStart;
        task.SyncMode = 1;
        task.TargetType = fsExt4;
        task.SyncSec.DirPrefix = u"_"_s;
        task.SyncSec.FileSuffix = u"sync"_s;
        task.BakSec.DirPrefix = u"~"_s;
        task.BakSec.DirSuffix = u"bak"_s;
        task.BakSec.FileSuffix = u"bak"_s;
        entry = std::make_unique<TExtensionList>(TTimePeriod {}, sdmNormal);
        entry->SPath = Src;
        ProgramSettings.SecCopySettings.SyncPrefix = u"_"_s;
        ProgramSettings.SecCopySettings.SyncSuffix = u"sync"_s;
        ProgramSettings.SecCopySettings.BakPrefix = u"~"_s;
        ProgramSettings.SecCopySettings.BakSuffix = u"bak"_s;
    }

    bool Run(bool count = false)
    {
        TDestFileOps ops(TDestOptions(), log, progress, fs);
        TFileSelection selection({}, log, [this] { return clock; });
        TDestSync sync(task, state, log, progress, selection, ops, fs, SystemSyncTrash(),
                       [this] { return clock; });
        if (count)
            sync.CountSyncFiles(Src, Dst, QString(), *entry);
        delCount = fileCount = 0;
        return sync.SyncDestinationDir(Src, Dst, QString(), false, delCount, fileCount, *entry);
    }

    QTemporaryDir FDir;
    QString Base, Src, BaseDir, Dst;
    TTaskData task;
    TRunState state;
    std::unique_ptr<TExtensionList> entry;
    test::TRecordingLog log;
    test::TFakeProgress progress;
    THookedFs fs;
    TDateTime clock = RunStart + 1.0 / 24;
    int delCount = 0;
    int fileCount = 0;
};

// The trash of the test program's private home, emptied.
QString EmptiedTrash()
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // Never the machine's own trash: the test program runs with its home in a temporary folder.
    EXPECT_TRUE(!data.isEmpty() && data.startsWith(QDir::tempPath())) << Str(data);
    if (data.isEmpty() || !data.startsWith(QDir::tempPath()))
        return QString();
    const QString trash = data + u"/Trash"_s;
    QDir(trash).removeRecursively();
    return trash;
}

// ---- The modes on a fixture tree

// The source, with the folder "tagged" in the subdirectory list and the type DOC excluded.
const QStringList SourceTree = {
    u"keep.txt"_s,
    u"keep.doc"_s,
    u"tagged/t.txt"_s,
    u"plain/p.txt"_s,
};
// The destination: what the backup made of it, files and folders whose source is gone, and the
// files the backup writes itself.
const QStringList DestTree = {
    u"keep.txt"_s,     u"gone.txt"_s,         u"gone.doc"_s,         u"keep.doc"_s,
    u"tagged/t.txt"_s, u"tagged/tgone.txt"_s, u"plain/p.txt"_s,      u"plain/pgone.txt"_s,
    u"olddir/o.txt"_s, u"$TimeStamp.qvu"_s,   u"VssBackupDoc.xml"_s, u"plain/link.qvlink"_s,
};

enum TAction { taDelete, taTrash, taSecNone, taSecSubDir };

// Where a removed entry is found afterwards in the destination (empty: nowhere).
QStringList KeptAs(const QString& removed, TAction action, const QStringList& before)
{
    QStringList after;
    const bool isDir = !removed.contains(u'.');
    for (const QString& e : before) {
        if (e != removed && !(isDir && e.startsWith(removed + u'/')))
            continue;
        if (action == taSecNone) {
            if (isDir)
                after << u"_"_s + e;
            else
                after << InsertSuffix(e, u".sync"_s);
        } else if (action == taSecSubDir) {
            if (isDir) {
                after << u"_sync/"_s + e;
            } else {
                const qsizetype cut = e.lastIndexOf(u'/');
                const QString dir = cut < 0 ? QString() : e.left(cut + 1);
                after << dir + u"_sync/"_s + InsertSuffix(e.mid(cut + 1), u".sync"_s);
            }
        }
    }
    return after;
}

// The destination tree with Removed taken out (their folders stay unless removed themselves)
// and what Action keeps of them put in.
QStringList Expected(const QStringList& removed, TAction action)
{
    QStringList files = DestTree;
    QStringList added;
    for (const QString& r : removed) {
        added << KeptAs(r, action, DestTree);
        const bool isDir = !r.contains(u'.');
        files.removeIf(
            [&](const QString& e) { return e == r || (isDir && e.startsWith(r + u'/')); });
    }
    files << added;
    // Every folder of a file that is left.
    QStringList all;
    for (const QString& f : files) {
        all << f;
        for (qsizetype cut = f.indexOf(u'/'); cut >= 0; cut = f.indexOf(u'/', cut + 1))
            all << f.left(cut + 1);
    }
    // Folders whose source is there stay even when emptied.
    for (const QString& d : {u"tagged/"_s, u"plain/"_s})
        if (!removed.contains(d.chopped(1)))
            all << d;
    all.removeDuplicates();
    all.sort();
    return all;
}

TEST(DestSync, ModesByIncludeDirsAndActionLeaveTheRightFiles)
{
    const struct
    {
        int mode;
        bool includeDirs;
        QStringList removed; // files, and folders without extension
    } cases[] = {
        // Mode 1 takes no selection into account.
        {1,
         false,
         {u"gone.txt"_s, u"gone.doc"_s, u"tagged/tgone.txt"_s, u"plain/pgone.txt"_s, u"olddir"_s}},
        {1,
         true,
         {u"gone.txt"_s, u"gone.doc"_s, u"tagged/tgone.txt"_s, u"plain/pgone.txt"_s, u"olddir"_s}},
        // Mode 2: only selected files whose source is gone; the excluded folder stays.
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
        for (TAction action : {taDelete, taTrash, taSecNone, taSecSubDir}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " includeDirs " << c.includeDirs
                                            << " action " << int(action));
            TSyncFixture f;
            ASSERT_NO_FATAL_FAILURE(Make(f.Src, SourceTree));
            ASSERT_NO_FATAL_FAILURE(Make(f.Dst, DestTree));
            f.task.SyncMode = c.mode;
            f.entry->IncludeDirs = c.includeDirs;
            f.entry->Exclude.Add(u"DOC"_s);
            f.entry->SubDirList.Add(f.Src + u"/tagged/"_s);
            f.task.UseRecycler = action == taTrash;
            f.task.SyncFiles = action == taSecNone || action == taSecSubDir;
            f.task.SyncSec.DirMode = action == taSecSubDir ? sdSubDir : sdNone;
            const QString trash = action == taTrash ? EmptiedTrash() : QString();

            EXPECT_TRUE(f.Run());
            EXPECT_EQ(Tree(f.Dst), Expected(c.removed, action));
            int files = 0;
            for (const QString& r : c.removed)
                files += r.contains(u'.')
                    ? 1
                    : int(std::count_if(DestTree.begin(), DestTree.end(),
                                        [&](const QString& e) { return e.startsWith(r + u'/'); }));
            EXPECT_EQ(f.delCount, files);
            EXPECT_EQ(f.log.ErrorLines(), 0) << Str(f.log.Lines().join(u'\n'));
            if (action == taTrash) {
                QStringList trashed;
                for (const QString& r : c.removed)
                    trashed << r.mid(r.lastIndexOf(u'/') + 1);
                EXPECT_EQ(Sorted(QDir(trash + u"/files"_s)
                                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)),
                          Sorted(trashed));
            }
        }
    }
}

TEST(DestSync, FoldersGoToTheTrashOnlyWhereTheFileSystemKeepsOne)
{
    for (TFileSystem fs : {fsExt4, fsFat}) {
        SCOPED_TRACE(int(fs));
        TSyncFixture f;
        ASSERT_NO_FATAL_FAILURE(Make(f.Dst, {u"gone.txt"_s, u"old/o.txt"_s}));
        f.task.UseRecycler = true;
        f.task.TargetType = fs;
        const QString trash = EmptiedTrash();
        EXPECT_TRUE(f.Run());
        EXPECT_EQ(Tree(f.Dst), QStringList());
        EXPECT_EQ(f.delCount, 2);
        // A single file always goes to the trash.
        EXPECT_EQ(
            Sorted(QDir(trash + u"/files"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)),
            fs == fsFat ? QStringList({u"gone.txt"_s}) : QStringList({u"gone.txt"_s, u"old"_s}));
        EXPECT_TRUE(f.log.Contains(fs == fsFat
                                       ? u"Directory was deleted: \"old\" (1 file)"_s
                                       : u"Directory was moved to Recycle Bin: \"old\" (1 file)"_s))
            << Str(f.log.Lines().join(u'\n'));
    }
}

TEST(DestSync, CountGivesTheFilesTheWalkExamines)
{
    TSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(Make(f.Src, SourceTree));
    ASSERT_NO_FATAL_FAILURE(Make(f.Dst, DestTree));
    EXPECT_TRUE(f.Run(true));
    // Every file but the backup's own and the link description; the one in the removed folder
    // too.
    EXPECT_EQ(f.entry->SyncCount, 9u);
    EXPECT_EQ(f.fileCount, 9);
    EXPECT_EQ(f.progress.StepPercent, 100);
}

TEST(DestSync, CountFollowsTheSelectionOfModesTwoAndThree)
{
    TSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(Make(f.Src, SourceTree));
    ASSERT_NO_FATAL_FAILURE(Make(f.Dst, DestTree));
    f.task.SyncMode = 3;
    f.entry->Exclude.Add(u"DOC"_s);
    f.entry->SubDirList.Add(f.Src + u"/tagged/"_s);
    TDestFileOps ops(TDestOptions(), f.log, f.progress, f.fs);
    TFileSelection selection({}, f.log);
    TDestSync sync(f.task, f.state, f.log, f.progress, selection, ops, f.fs);
    sync.CountSyncFiles(f.Src, f.Dst, QString(), *f.entry);
    // keep.txt, gone.txt, plain/p.txt, plain/pgone.txt, olddir/o.txt: no DOC, nothing tagged.
    EXPECT_EQ(f.entry->SyncCount, 5u);
    EXPECT_EQ(f.progress.Prompt, f.Dst + u" - Found: 5 files"_s);
}

// ---- Names

TEST(DestSync, DestinationNamesMapToTheirSources)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path();
    // A gzip file whose header names its source, as the backup writes a security copy of it.
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(d + u"/report.txt"_s, "report"));
    test::RunTool(u"gzip"_s, {u"-N"_s, d + u"/report.txt"_s});
    ASSERT_TRUE(QFile::rename(d + u"/report.txt.gz"_s, d + u"/report.bak.txt.gz"_s));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(d + u"/junk.gz"_s, "no gzip at all"));
    // Zip archives of one entry flagged as a single file, of two entries, and of an entry whose
    // stored name leads out of its folder.
    const QString script = uR"(
import sys, zipfile
# The flag of a single-file archive, in the local and the central header.
def single(path, name, flagged=True):
    with zipfile.ZipFile(path, 'w') as z:
        z.writestr(name, b'data')
    if flagged:
        data = bytearray(open(path, 'rb').read())
        data[6] |= 0x80
        data[data.find(b'PK\x01\x02') + 8] |= 0x80
        open(path, 'wb').write(data)
single(sys.argv[1] + '/report.bak.txt.zip', 'report.txt')
single(sys.argv[1] + '/evil.zip', '../../evil.txt')
single(sys.argv[1] + '/unflagged.zip', 'unflagged.txt', False)
with zipfile.ZipFile(sys.argv[1] + '/two.zip', 'w') as z:
    z.writestr('a.txt', b'a')
    z.writestr('b.txt', b'b')
)"_s;
    test::RunTool(test::Python, {u"-c"_s, script, d});

    TSyncNameSettings none;
    TSyncNameSettings gz;
    gz.Compress = true;
    TSyncNameSettings zip = gz;
    zip.CompressAsZip = true;
    TSyncNameSettings enc;
    enc.Encrypt = true;
    TSyncNameSettings bak;
    bak.BakFiles = true;
    bak.BakFileSuffix = u"bak"_s;
    TSyncNameSettings bakGz = gz;
    bakGz.BakFiles = true;
    bakGz.BakFileSuffix = u"bak"_s;
    TSyncNameSettings bakZip = zip;
    bakZip.BakFiles = true;
    bakZip.BakFileSuffix = u"bak"_s;
    TSyncNameSettings bakEnc = enc;
    bakEnc.BakFiles = true;
    bakEnc.BakFileSuffix = u"bak-%bdate%"_s;

    const struct
    {
        const char16_t* file;
        const TSyncNameSettings& settings;
        bool readHeaders;
        const char16_t* name;
        bool zip, gz, enc;
    } cases[] = {
        {u"a.txt.gz", gz, true, u"a.txt", false, true, false},
        {u"a.txt.gze", gz, true, u"a.txt", false, true, true},
        {u"A.TXT.GZ", gz, true, u"A.TXT", false, true, false},
        {u"a.txt.gz", none, true, u"a.txt.gz", false, false, false},
        {u"a.txt.zip", zip, true, u"a.txt", true, false, false},
        {u"a.txt.zip", gz, true, u"a.txt.zip", false, false, false},
        {u"a.txt.enc", enc, true, u"a.txt", false, false, true},
        // Without encryption the name stays, the kind is still seen.
        {u"a.txt.enc", none, true, u"a.txt.enc", false, false, true},
        {u"a.txt", gz, true, u"a.txt", false, false, false},
        // A backup security copy is judged by its source.
        {u"report.bak.txt", bak, true, u"report.txt", false, false, false},
        {u"report.bak.txt", bak, false, u"report.bak.txt", false, false, false},
        {u"report.txt", bak, true, u"report.txt", false, false, false},
        {u"report.bak-2024-05-01.txt.enc", bakEnc, true, u"report.txt", false, false, true},
        // The gzip header's name, the one zip entry's name.
        {u"report.bak.txt.gz", bakGz, true, u"report.txt", false, true, false},
        {u"report.bak.txt.gz", bakGz, false, u"report.bak.txt", false, true, false},
        {u"junk.gz", bakGz, true, u"junk.gz", false, false, false},
        {u"report.bak.txt.zip", bakZip, true, u"report.txt", true, false, false},
        {u"two.zip", bakZip, true, u"two.zip", false, false, false},
        {u"unflagged.zip", bakZip, true, u"unflagged.zip", false, false, false},
        {u"evil.zip", bakZip, true, u"evil.txt", true, false, false},
        {u"missing.zip", bakZip, true, u"missing.zip", false, false, false},
    };
    for (const auto& c : cases) {
        const QString file = QString::fromUtf16(c.file);
        SCOPED_TRACE(Str(file));
        const TSyncName sn = SyncSourceName(d, file, c.settings, c.readHeaders);
        EXPECT_EQ(sn.Name, QString::fromUtf16(c.name));
        EXPECT_EQ(sn.Zip, c.zip);
        EXPECT_EQ(sn.Gz, c.gz);
        EXPECT_EQ(sn.Enc, c.enc);
    }
}

// ---- Edge cases

TEST(DestSync, CompressionRemovesPlainCopiesOfTypesItCompresses)
{
    TSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(Make(f.Src, {u"a.txt"_s, u"b.jpg"_s, u"c.txt"_s, u"e.gz"_s}));
    ASSERT_NO_FATAL_FAILURE(
        Make(f.Dst, {u"a.txt"_s, u"b.jpg"_s, u"c.txt.gz"_s, u"d.txt.gz"_s, u"e.gz"_s}));
    f.task.Compress = true;
    f.task.AktNoComp = {u"JPG"_s, u"GZ"_s};
    EXPECT_TRUE(f.Run());
    // a.txt would have been stored as a.txt.gz; a jpg and a gz are stored as they are.
    EXPECT_EQ(Tree(f.Dst), QStringList({u"b.jpg"_s, u"c.txt.gz"_s, u"e.gz"_s}));
}

TEST(DestSync, SecurityFoldersStay)
{
    TSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(Make(f.Dst, {u"~bak/a.bak.txt"_s, u"_sync/b.sync.txt"_s}));
    f.task.BakFiles = true;
    EXPECT_TRUE(f.Run());
    // Without synchronisation security copies "_sync" is a folder like any other.
    EXPECT_EQ(Tree(f.Dst), QStringList({u"~bak/"_s, u"~bak/a.bak.txt"_s}));
    EXPECT_TRUE(
        f.log.Contains(u"Directory \"~bak\" contains security copies and was not deleted"_s));

    TSyncFixture g;
    ASSERT_NO_FATAL_FAILURE(Make(g.Dst, {u"_sync/b.sync.txt"_s, u"_olddir/o.txt"_s}));
    g.task.SyncFiles = true;
    g.task.SyncSec.DirMode = sdSubDir;
    EXPECT_TRUE(g.Run());
    // "_olddir" is no security folder of this mode: it goes into the security folder.
    EXPECT_EQ(Tree(g.Dst),
              QStringList({u"_sync/"_s, u"_sync/_olddir/"_s, u"_sync/_olddir/o.txt"_s,
                           u"_sync/b.sync.txt"_s}));
}

TEST(DestSync, SecurityCopiesInPlaceAreNotRenamedAgain)
{
    TSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(Make(f.Dst, {u"old.sync.txt"_s, u"old.txt.sync"_s, u"new.txt"_s}));
    f.task.SyncFiles = true;
    EXPECT_TRUE(f.Run());
    EXPECT_EQ(Tree(f.Dst), QStringList({u"new.sync.txt"_s, u"old.sync.txt"_s, u"old.txt.sync"_s}));
    EXPECT_EQ(f.delCount, 1);
}

TEST(DestSync, ASuffixThatAddsNothingKeepsTheFileInPlace)
{
    TSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(Make(f.Dst, {u"gone.txt"_s}));
    f.task.SyncFiles = true;
    f.task.SyncSec.FileSuffix = u"+"_s;
    EXPECT_TRUE(f.Run()) << Str(f.log.Lines().join(u'\n'));
    // Its copy would have its own name: it is neither deleted for it nor renamed.
    EXPECT_EQ(Tree(f.Dst), QStringList {u"gone.txt"_s});
    EXPECT_EQ(f.delCount, 0);
    EXPECT_EQ(f.log.ErrorLines(), 0) << Str(f.log.Lines().join(u'\n'));
}

TEST(DestSync, SecurityCopiesGoToTheFolderOfTheirMode)
{
    const struct
    {
        TSecDirMode mode;
        const char16_t* file; // relative to the task's destination
        const char16_t* dir;
    } cases[] = {
        {sdSubDir, u"data/sub/_sync/f.sync.txt", u"data/sub/_sync/old"},
        {sdSepDir, u"data/_sync/sub/f.sync.txt", u"data/_sync/sub/old"},
        {sdRootDir, u"_sync/data/sub/f.sync.txt", u"_sync/data/sub/old"},
        {sdRootDrive, u"data/_sync/sub/f.sync.txt", u"_sync/data/sub/old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        TSyncFixture f;
        ASSERT_NO_FATAL_FAILURE(Make(f.Src, {u"sub/"_s}));
        ASSERT_NO_FATAL_FAILURE(Make(f.Dst, {u"sub/f.txt"_s, u"sub/old/o.txt"_s}));
        f.task.SyncFiles = true;
        f.task.SyncSec.DirMode = c.mode;
        EXPECT_TRUE(f.Run());
        EXPECT_TRUE(QFileInfo::exists(f.BaseDir + u'/' + QString::fromUtf16(c.file)))
            << Str(Tree(f.BaseDir).join(u' '));
        EXPECT_TRUE(QFileInfo::exists(f.BaseDir + u'/' + QString::fromUtf16(c.dir) + u"/o.txt"_s))
            << Str(Tree(f.BaseDir).join(u' '));
        EXPECT_EQ(f.delCount, 2);
    }
}

TEST(DestSync, BackupSecurityCopiesOfARemovedFileGoWithIt)
{
    TSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(Make(f.Src, {u"sub/keep.txt"_s, u"other/"_s}));
    ASSERT_NO_FATAL_FAILURE(Make(f.Dst,
                                 {u"sub/gone.txt"_s, u"sub/keep.txt"_s, u"sub/~bak/gone.bak.txt"_s,
                                  u"sub/~bak/keep.bak.txt"_s, u"other/~bak/"_s}));
    f.task.BakFiles = true;
    f.task.BakSec.DirMode = sdSubDir;
    EXPECT_TRUE(f.Run());
    // An emptied security folder goes; one that still holds copies stays.
    EXPECT_EQ(Tree(f.Dst),
              QStringList({u"other/"_s, u"sub/"_s, u"sub/keep.txt"_s, u"sub/~bak/"_s,
                           u"sub/~bak/keep.bak.txt"_s}));
    EXPECT_EQ(f.log.ErrorLines(), 0) << Str(f.log.Lines().join(u'\n'));
}

TEST(DestSync, BackupSecurityCopiesInDatedFoldersGoWithTheirFile)
{
    TSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(Make(f.Src, {u"sub/"_s}));
    ASSERT_NO_FATAL_FAILURE(Make(f.Dst, {u"sub/gone.txt.gz"_s}));
    ASSERT_NO_FATAL_FAILURE(
        Make(f.Dst,
             {u"~bak-2024-05-01/sub/gone.txt.gz"_s, u"~bak-2024-05-02/sub/gone.txt.gz"_s,
              u"~bak-2024-05-02/sub/other.txt.gz"_s}));
    f.task.Compress = true;
    f.task.BakFiles = true;
    f.task.BakSec.DirMode = sdRootDate;
    f.task.BakSec.FileSuffix = QString();
    EXPECT_TRUE(f.Run());
    // Dated folders emptied by it go as well.
    EXPECT_EQ(Tree(f.Dst),
              QStringList({u"sub/"_s, u"~bak-2024-05-02/"_s, u"~bak-2024-05-02/sub/"_s,
                           u"~bak-2024-05-02/sub/other.txt.gz"_s}));
}

TEST(DestSync, EmptyFoldersGoOnlyWithEmptyDirsAndNeverTheTop)
{
    for (bool emptyDirs : {false, true}) {
        SCOPED_TRACE(emptyDirs);
        TSyncFixture f;
        ASSERT_NO_FATAL_FAILURE(Make(f.Src, {u"empty/"_s, u"linked/"_s, u"emptied/"_s}));
        ASSERT_NO_FATAL_FAILURE(
            Make(f.Dst, {u"empty/"_s, u"linked/x.qvlink"_s, u"emptied/gone.txt"_s}));
        f.task.EmptyDirs = emptyDirs;
        EXPECT_TRUE(f.Run());
        // A folder that keeps a link description is not empty.
        EXPECT_EQ(Tree(f.Dst),
                  emptyDirs ? QStringList({u"linked/"_s, u"linked/x.qvlink"_s})
                            : QStringList(
                                {u"emptied/"_s, u"empty/"_s, u"linked/"_s, u"linked/x.qvlink"_s}));
        EXPECT_EQ(f.log.ErrorLines(), 0) << Str(f.log.Lines().join(u'\n'));

        TSyncFixture top;
        top.task.EmptyDirs = emptyDirs;
        EXPECT_TRUE(top.Run());
        EXPECT_TRUE(QFileInfo(top.Dst).isDir());
    }
}

TEST(DestSync, AFolderWhoseFilesAreNotExaminedIsNotEmpty)
{
    TSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(Make(f.Src, {u"untagged/u.txt"_s}));
    ASSERT_NO_FATAL_FAILURE(Make(f.Dst, {u"untagged/u.txt"_s, u"untagged/gone.txt"_s}));
    f.task.SyncMode = 2;
    f.task.EmptyDirs = true;
    f.entry->IncludeDirs = true;
    EXPECT_TRUE(f.Run());
    EXPECT_EQ(Tree(f.Dst),
              QStringList({u"untagged/"_s, u"untagged/gone.txt"_s, u"untagged/u.txt"_s}));
    EXPECT_EQ(f.log.ErrorLines(), 0) << Str(f.log.Lines().join(u'\n'));
}

TEST(DestSync, TheBackupsOwnFilesAndLinkDescriptionsStay)
{
    TSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(Make(f.Src, {u"sub/"_s}));
    ASSERT_NO_FATAL_FAILURE(Make(f.Dst,
                                 {u"$TimeStamp.qvu"_s, u"VssBackupDoc.xml"_s, u"top.QVLINK"_s,
                                  u"sub/deep.qvlink"_s, u"sub/$TimeStamp.qvu"_s}));
    const std::pair<int, bool> runs[] = {{1, false}, {3, false}, {3, true}, {2, true}};
    for (auto [mode, includeDirs] : runs) {
        f.task.SyncMode = mode;
        f.entry->IncludeDirs = includeDirs;
        // Tagged to be included, so that its files are walked.
        f.entry->SubDirList.Clear();
        if (includeDirs)
            f.entry->SubDirList.Add(f.Src + u"/sub/"_s);
        EXPECT_TRUE(f.Run());
    }
    // Below the top a time-stamp file is an ordinary leftover.
    EXPECT_EQ(Tree(f.Dst),
              QStringList({u"$TimeStamp.qvu"_s, u"VssBackupDoc.xml"_s, u"sub/"_s,
                           u"sub/deep.qvlink"_s, u"top.QVLINK"_s}));
}

TEST(DestSync, LostAndFoundIsKeptOnlyAtAVolumeRoot)
{
    TSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(Make(f.Src, {u"sub/"_s}));
    ASSERT_NO_FATAL_FAILURE(Make(f.Dst, {u"sub/lost+found/x"_s}));
    EXPECT_TRUE(f.Run());
    EXPECT_EQ(Tree(f.Dst), QStringList({u"sub/"_s}));
}

TEST(DestSync, LostAndFoundAtAMountRootIsNeverTouched)
{
    if (test::RanInMountNamespace())
        return;
    TSyncFixture f;
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(f.Dst).constData(), "tmpfs", 0, "size=1m"), 0);
    ASSERT_NO_FATAL_FAILURE(Make(f.Dst, {u"lost+found/x"_s, u"gone.txt"_s, u"sys/y"_s}));
    // The stored attributes of a hidden system folder, as a restore from another system sets
    // them; where the volume keeps no extended attributes only lost+found is looked at.
    const bool attrs
        = XlFileSetAttr(f.Dst + u"/sys"_s, faHidden | faSysFile | faDirectory, false) == 0;
    f.task.EmptyDirs = true;
    EXPECT_TRUE(f.Run());
    QStringList expected = {u"lost+found/"_s, u"lost+found/x"_s};
    if (attrs)
        expected << u"sys/"_s << u"sys/y"_s;
    EXPECT_EQ(Tree(f.Dst), expected);
    ::umount(QFile::encodeName(f.Dst).constData());
}

// ---- A source that cannot be read or goes away

TEST(DestSync, AnInaccessibleSourceDeletesNothing)
{
    if (test::RanAsNobody())
        return;
    TSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(Make(f.Src, SourceTree));
    ASSERT_NO_FATAL_FAILURE(Make(f.Dst, DestTree));
    ASSERT_TRUE(QFile::setPermissions(f.Src, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_FALSE(f.Run());
    ASSERT_TRUE(
        QFile::setPermissions(f.Src, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_EQ(Tree(f.Dst), Expected({}, taDelete));
    EXPECT_EQ(f.fileCount, 0);
    EXPECT_TRUE(f.log.Contains(u"S: Error accessing directory: \""_s + f.Src + u'"'))
        << Str(f.log.Lines().join(u'\n'));
}

TEST(DestSync, AFolderOfTheSourceThatCannotBeSearchedDeletesNothingBelowIt)
{
    if (test::RanAsNobody())
        return;
    TSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(Make(f.Src, {u"plain/p.txt"_s, u"plain/deep/d.txt"_s}));
    ASSERT_NO_FATAL_FAILURE(
        Make(f.Dst, {u"plain/p.txt"_s, u"plain/pgone.txt"_s, u"plain/deep/d.txt"_s}));
    ASSERT_TRUE(QFile::setPermissions(f.Src + u"/plain"_s, QFile::ReadOwner | QFile::WriteOwner));
    const bool ok = f.Run();
    ASSERT_TRUE(QFile::setPermissions(f.Src + u"/plain"_s,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_TRUE(ok);
    EXPECT_EQ(Tree(f.Dst),
              QStringList({u"plain/"_s, u"plain/deep/"_s, u"plain/deep/d.txt"_s, u"plain/p.txt"_s,
                           u"plain/pgone.txt"_s}));
}

TEST(DestSync, ASourceThatVanishesDuringTheWalkDeletesNothingMore)
{
    TSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(Make(f.Src, {u"a/x.txt"_s}));
    ASSERT_NO_FATAL_FAILURE(Make(f.Dst, {u"a/x.txt"_s, u"a/y.txt"_s, u"b/z.txt"_s, u"top.txt"_s}));
    // The source's drive goes away once the walk is in the first folder.
    f.fs.OnList = [&](const QString& dir) {
        if (dir.endsWith(u"/a/"_s))
            QDir(f.Src).removeRecursively();
    };
    EXPECT_FALSE(f.Run());
    EXPECT_EQ(
        Tree(f.Dst),
        QStringList({u"a/"_s, u"a/x.txt"_s, u"a/y.txt"_s, u"b/"_s, u"b/z.txt"_s, u"top.txt"_s}));
    EXPECT_EQ(f.delCount, 0);
    EXPECT_EQ(f.log.ErrorLines(), 1) << Str(f.log.Lines().join(u'\n'));
    EXPECT_TRUE(f.log.Contains(f.Src)) << Str(f.log.Lines().join(u'\n'));
}

TEST(DestSync, ASourceReplacedByAnEmptyFolderOfTheSameNameDeletesNothing)
{
    TSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(Make(f.Src, {u"a/x.txt"_s}));
    ASSERT_NO_FATAL_FAILURE(Make(f.Dst, {u"a/x.txt"_s, u"b/z.txt"_s, u"top.txt"_s}));
    // As when a drive goes away and leaves the folder it was mounted at.
    f.fs.OnList = [&](const QString& dir) {
        if (dir.endsWith(u"/a/"_s)) {
            QDir().rename(f.Src, f.Src + u".moved"_s);
            QDir().mkpath(f.Src + u"/a"_s);
        }
    };
    EXPECT_FALSE(f.Run());
    EXPECT_EQ(Tree(f.Dst),
              QStringList({u"a/"_s, u"a/x.txt"_s, u"b/"_s, u"b/z.txt"_s, u"top.txt"_s}));
}

TEST(DestSync, ASourceDriveUnmountedDuringTheWalkDeletesNothing)
{
    if (test::RanInMountNamespace())
        return;
    TSyncFixture f;
    const QByteArray src = QFile::encodeName(f.Src);
    ASSERT_EQ(::mount("tmpfs", src.constData(), "tmpfs", 0, "size=1m"), 0);
    ASSERT_NO_FATAL_FAILURE(Make(f.Src, {u"a/x.txt"_s, u"top.txt"_s}));
    ASSERT_NO_FATAL_FAILURE(Make(f.Dst, {u"a/x.txt"_s, u"top.txt"_s}));
    f.fs.OnList = [&](const QString& dir) {
        if (dir.endsWith(u"/a/"_s))
            ::umount2(src.constData(), MNT_DETACH);
    };
    EXPECT_FALSE(f.Run());
    EXPECT_EQ(Tree(f.Dst), QStringList({u"a/"_s, u"a/x.txt"_s, u"top.txt"_s}));
}

// ---- Links in the destination

// A destination folder that someone replaced by a link to a folder outside, between two runs:
// nothing outside changes, whether the files go, to the trash or as security copies.
TEST(DestSync, AFolderReplacedByALinkIsNeverEntered)
{
    const struct
    {
        const char* Name;
        QString Link; // below the task's destination
        bool SourceHasIt; // the source has a folder of the link's name
    } cases[] = {
        {"the source's destination folder", u"data"_s, true},
        {"a folder whose source is there", u"data/sub"_s, true},
        {"a folder whose source is gone", u"data/sub"_s, false},
    };
    for (const auto& c : cases) {
        for (const TAction action : {taDelete, taTrash, taSecSubDir}) {
            SCOPED_TRACE(testing::Message() << c.Name << ", action " << int(action));
            TSyncFixture f;
            const QString outside = f.Base + u"/outside"_s;
            ASSERT_NO_FATAL_FAILURE(Make(outside, {u"o.txt"_s, u"osub/o2.txt"_s}));
            if (c.SourceHasIt) {
                ASSERT_NO_FATAL_FAILURE(Make(f.Src, {u"sub/"_s}));
            }
            const QString link = f.BaseDir + u'/' + c.Link;
            ASSERT_TRUE(QDir(link).removeRecursively());
            ASSERT_TRUE(QFile::link(outside, link));
            f.task.UseRecycler = action == taTrash;
            f.task.SyncFiles = action == taSecSubDir;
            f.task.SyncSec.DirMode = sdSubDir;
            const QString trash = EmptiedTrash();
            const bool ok = f.Run();
            EXPECT_EQ(Tree(outside, true),
                      QStringList({u"o.txt o.txt"_s, u"osub/"_s, u"osub/o2.txt osub/o2.txt"_s}));
            EXPECT_FALSE(QFileInfo::exists(trash + u"/files/o.txt"_s));
            if (c.Link == u"data"_s) {
                // The walk does not start: its folder is no folder of the destination's.
                EXPECT_FALSE(ok);
                EXPECT_TRUE(f.log.Contains(u"S: Error accessing directory: \""_s + f.Dst))
                    << Str(f.log.Lines().join(u'\n'));
            }
        }
    }
}

// With rotation the run's folder is a step folder below the destination the file operations
// hold: a link put in the step folder's place is never entered either.
TEST(DestSync, AStepFolderReplacedByALinkIsNeverEntered)
{
    TSyncFixture f;
    const QString outside = f.Base + u"/outside"_s;
    ASSERT_NO_FATAL_FAILURE(Make(outside + u"/data"_s, {u"o.txt"_s}));
    const QString step = f.BaseDir + u"/BD01"_s;
    ASSERT_TRUE(QFile::link(outside, step));
    f.state.BaseDir = step;
    f.Dst = step + u"/data"_s;
    const TOwnRootScope own(f.fs, f.BaseDir);
    EXPECT_FALSE(f.Run());
    EXPECT_EQ(Tree(outside + u"/data"_s, true), QStringList({u"o.txt o.txt"_s}));
}

// A folder swapped for a link to an outside folder over and over while the walk deletes in it,
// by a user who may write the destination: the walk deletes in the folder it listed or in
// none, never in the one the link leads to.
TEST(DestSync, AFolderSwappedForALinkDuringTheWalkLeadsNowhere)
{
    if (test::RanAsNobody())
        return;
    constexpr int Files = 300;
    QStringList names;
    for (int i = 0; i < Files; ++i)
        names << u"sub/f%1.txt"_s.arg(i, 3, 10, QChar(u'0'));
    const struct
    {
        const char* Name;
        bool SourceHasSub; // the files go one by one; else the folder goes whole
        bool Trash;
    } cases[] = {
        {"files", true, false},
        {"files to the trash", true, true},
        {"the folder", false, false},
        {"the folder to the trash", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSyncFixture f;
        const QString outside = f.Base + u"/outside"_s;
        QStringList outsideNames;
        for (const QString& n : names) {
            outsideNames << n.mid(4);
            ASSERT_NO_FATAL_FAILURE(test::WriteFile(outside + u'/' + n.mid(4), "outside"));
        }
        ASSERT_NO_FATAL_FAILURE(Make(f.Dst, names));
        if (c.SourceHasSub) {
            ASSERT_NO_FATAL_FAILURE(Make(f.Src, {u"sub/"_s}));
        }
        f.task.UseRecycler = c.Trash;
        const QString trash = EmptiedTrash();

        const QByteArray sub = QFile::encodeName(f.Dst + u"/sub"_s);
        const QByteArray parked = QFile::encodeName(f.Base + u"/parked"_s);
        const QByteArray target = QFile::encodeName(outside);
        std::atomic<bool> stop = false;
        std::thread swapper([&] {
            while (!stop) {
                if (::rename(sub.constData(), parked.constData()) != 0)
                    continue;
                (void)::symlink(target.constData(), sub.constData());
                std::this_thread::yield();
                (void)::unlink(sub.constData());
                (void)::rename(parked.constData(), sub.constData());
            }
        });
        for (int round = 0; round < 3; ++round)
            f.Run();
        stop = true;
        swapper.join();

        int left = 0;
        for (const QString& n : outsideNames)
            left += QFileInfo::exists(outside + u'/' + n) ? 1 : 0;
        EXPECT_EQ(left, Files);
        for (const QString& e : QDir(trash + u"/files"_s).entryList(QDir::Files))
            EXPECT_NE(test::ReadAll(trash + u"/files/"_s + e), "outside") << Str(e);
    }
}

// ---- Progress and log

TEST(DestSync, ProgressShowsDeletionsPercentageAndElapsedTimeInSixtyFourBits)
{
    TSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(Make(f.Src, {u"a.txt"_s}));
    ASSERT_NO_FATAL_FAILURE(Make(f.Dst, {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s, u"d.txt"_s}));
    f.entry->SyncCount = 8;
    // A run that has gone on for 30 days: more milliseconds than 32 bits hold.
    f.clock = RunStart + 30;
    EXPECT_TRUE(f.Run());
    EXPECT_EQ(f.progress.ElapsedMsecs, 30LL * 86400000);
    EXPECT_EQ(f.progress.StepPercent, 50);
    EXPECT_EQ(f.progress.Status[2], u"3 files deleted"_s);
}

TEST(DestSync, LogLinesOfDeletionsRenamesAndFailures)
{
    {
        TSyncFixture f;
        ASSERT_NO_FATAL_FAILURE(Make(f.Src, {u"keep.txt"_s}));
        ASSERT_NO_FATAL_FAILURE(Make(f.Dst, {u"keep.txt"_s, u"gone.txt"_s, u"old/o.txt"_s}));
        f.log.Level = 2;
        EXPECT_TRUE(f.Run());
        QStringList level2;
        for (const auto& e : f.log.Entries)
            if (e.Mode == 2)
                level2 << e.Text;
        EXPECT_EQ(level2,
                  QStringList({u"      Directory was deleted: \"old\" (1 file)"_s,
                               u"      File was deleted: \"gone.txt\""_s}));
    }
    {
        TSyncFixture f;
        ASSERT_NO_FATAL_FAILURE(Make(f.Src, {u"keep.txt"_s}));
        ASSERT_NO_FATAL_FAILURE(Make(f.Dst, {u"keep.txt"_s, u"sub/gone.txt"_s}));
        f.log.Level = 3;
        f.task.SyncFiles = true;
        f.task.SyncSec.DirMode = sdNone;
        f.task.SyncSec.DirSuffix = QString();
        ASSERT_NO_FATAL_FAILURE(Make(f.Src, {u"sub/"_s}));
        EXPECT_TRUE(f.Run());
        EXPECT_TRUE(
            f.log.Contains(u"        Existing source file: \""_s + f.Src + u"/keep.txt\""_s));
        EXPECT_TRUE(f.log.Contains(
            u"     -> File was renamed: \"sub/gone.txt\" to \"sub/gone.sync.txt\""_s))
            << Str(f.log.Lines().join(u'\n'));
    }
    {
        TSyncFixture f;
        ASSERT_NO_FATAL_FAILURE(Make(f.Dst, {u"a.txt"_s, u"b.txt"_s}));
        f.fs.OnRemoveFile = [](const QString& path) {
            return path.endsWith(u"/a.txt"_s) ? int(ERROR_ACCESS_DENIED) : 0;
        };
        EXPECT_FALSE(f.Run());
        // The failure is logged and the walk goes on.
        EXPECT_EQ(Tree(f.Dst), QStringList({u"a.txt"_s}));
        ASSERT_EQ(f.log.ErrorLines(), 1);
        EXPECT_TRUE(f.log.Contains(u"S: Error deleting file: \"a.txt\""_s))
            << Str(f.log.Lines().join(u'\n'));
    }
}

TEST(DestSync, TheUserStopsTheWalk)
{
    TSyncFixture f;
    ASSERT_NO_FATAL_FAILURE(Make(f.Dst, {u"a.txt"_s, u"b.txt"_s}));
    f.fs.OnList = [&](const QString&) { f.progress.FStopped = true; };
    f.Run();
    EXPECT_EQ(Tree(f.Dst), QStringList({u"a.txt"_s, u"b.txt"_s}));
}

} // namespace
} // namespace qv
