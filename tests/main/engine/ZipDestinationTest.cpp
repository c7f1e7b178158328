/*
 * Drives the zip destination the way a scan does and judges the resulting archives with
 * independent tools: Python's zipfile, unzip and 7zz. The fixture builds a source tree, walks it
 * depth first and hands each file to the archive that is open. An archive is written under a
 * temporary name and is placed, or sent to an FTP server faked in memory, once it is finished. The
 * fixture's objects share the run's state, log, progress and counters, and the tests read the
 * outcome there. The failure tests look at what is left behind: the older archive, the temporary
 * one and the source files.
 */
#include "engine/ZipDestination.h"

#include "base/DestUtils.h"
#include "base/PathUtils.h"
#include "engine/CopyResult.h"
#include "engine/CopySupervisor.h"
#include "engine/DestFileOps.h"
#include "files/FileErrors.h"
#include "files/LongPaths.h"
#include "files/ZipBase.h"
#include "files/ZipRead.h"
#include "files/ZipWrite.h"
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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/mount.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::ExitCode;
using test::ReadAll;
using test::ReadIfExists;
using test::WriteFile;

const QByteArray Password = "an archive password";

// Equal seeds give equal bytes, so content can be compared later. Random bytes do not shrink under
// compression, which makes the size of an archive, and with it the number of its parts,
// predictable.
QByteArray Random(qsizetype size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(gen.bounded(256));
    return bytes;
}

// The lines repeat after 17, so the text deflates well. Nothing in it is random: a second call
// with the same count gives equal bytes, and the encryption test relies on that.
QByteArray Text(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += "line " + QByteArray::number(i % 17) + " of a text that compresses\n";
    return text;
}

int UnzipTest(const QString& arc)
{
    return ExitCode(u"unzip"_s, {u"-tq"_s, arc});
}

int SevenZipTest(const QString& arc, const QByteArray& password = {})
{
    return ExitCode(u"7zz"_s, {u"t"_s, u"-p"_s + QString::fromUtf8(password), arc});
}

// Python's view of an archive: every name in order, and the content of every file.
struct TPyView
{
    QStringList Names;
    // Keyed by entry name, so two entries of one name would fall together here while Names would
    // still list both. Folder entries show up in Names and Dates but have no content in this map.
    std::map<QString, QByteArray> Data;
    std::map<QString, QDateTime> Dates; // local times
    QString Bad; // what testzip found
};

// Runs zipfile in a child process and gets the result back as JSON. JSON cannot carry raw bytes,
// so contents travel as hex and are decoded into Data. testzip gives the name of the first damaged
// entry or None, which the script turns into an empty string; Bad is therefore empty when no entry
// is damaged.
TPyView PyZip(const QString& arc)
{
    const char* script = R"(
import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps({"names": z.namelist(), "bad": z.testzip() or "",
                  "dates": {i.filename: list(i.date_time) for i in z.infolist()},
                  "data": {i.filename: z.read(i).hex() for i in z.infolist() if not i.is_dir()}}))
)";
    const QJsonObject o
        = QJsonDocument::fromJson(
              test::RunTool(test::Python, {u"-c"_s, QString::fromLatin1(script), arc}))
              .object();
    TPyView view;
    for (const auto& v : o[u"names"_s].toArray())
        view.Names << v.toString();
    const QJsonObject data = o[u"data"_s].toObject();
    for (auto it = data.begin(); it != data.end(); ++it)
        view.Data[it.key()] = QByteArray::fromHex(it.value().toString().toLatin1());
    const QJsonObject dates = o[u"dates"_s].toObject();
    for (auto it = dates.begin(); it != dates.end(); ++it) {
        const QJsonArray t = it.value().toArray();
        view.Dates[it.key()] = QDateTime(QDate(t[0].toInt(), t[1].toInt(), t[2].toInt()),
                                         QTime(t[3].toInt(), t[4].toInt(), t[5].toInt()));
    }
    view.Bad = o[u"bad"_s].toString();
    return view;
}

// The FTP server as the transfers reach it: remote files in memory, every call recorded.
class TFakeFtpTransfers : public TZipFtpTransfers
{
public:
    std::map<QString, QByteArray> Files; // remote folder + "/" + name
    QStringList Calls;
    QString FailingUpload; // remote name whose upload fails

    // Answers true for a name that does not exist as well, so a leftover can be cleared before an
    // upload without asking first whether there is one.
    bool DeleteRemoteFile(const QString& remoteDir, const QString& name, QString&) override
    {
        Calls << u"delete "_s + name;
        Files.erase(remoteDir + u'/' + name);
        return true;
    }
    // Failures are chosen by remote name. The refused upload is still recorded in Calls, but
    // leaves Files and size as they were and returns the error text with the result code.
    int Upload(const QString& localName, const QString& remoteDir, const QString& remoteName,
               QString& errText, qint64& size) override
    {
        Calls << u"upload "_s + remoteName;
        if (remoteName == FailingUpload) {
            errText = u"552 Quota exceeded"_s;
            return FileResult(fsError, feFtpWrite);
        }
        const QByteArray bytes = ReadAll(localName);
        Files[remoteDir + u'/' + remoteName] = bytes;
        size = bytes.size();
        return 0;
    }
    int VerifyUpload(const QString& localName, const QString& remoteDir, const QString& remoteName,
                     QString&) override
    {
        Calls << u"verify "_s + remoteName;
        return Files[remoteDir + u'/' + remoteName] == ReadAll(localName) ? 0 : rcDiffers;
    }
    // Refuses when the old name is missing or the new one is taken. A caller that wants to replace
    // a remote file must delete it first, and the expected call list of the split upload holds
    // exactly that order.
    bool RenameRemoteFile(const QString& remoteDir, const QString& oldName, const QString& newName,
                          QString&) override
    {
        Calls << u"rename "_s + oldName + u' ' + newName;
        auto from = Files.find(remoteDir + u'/' + oldName);
        if (from == Files.end() || Files.count(remoteDir + u'/' + newName) != 0)
            return false;
        Files[remoteDir + u'/' + newName] = from->second;
        Files.erase(from);
        return true;
    }
    // Lists the direct children of a folder, not what lies deeper. The map keeps its keys sorted,
    // so the result can be compared with a fixed list.
    QStringList Names(const QString& remoteDir) const
    {
        QStringList names;
        for (const auto& [path, bytes] : Files)
            if (QFileInfo(path).path() == remoteDir)
                names << QFileInfo(path).fileName();
        return names;
    }
};

// The display of a run, with the test's hand on the step bar: what a user does while a file is
// being added.
class TProgressWithHand : public test::TFakeProgress
{
public:
    // Runs at the next step report. It is taken out of the member before it is called, so it fires
    // once per assignment, and a step reported from inside it cannot call it again.
    std::function<void()> OnStep;
    void SetStepProgress(int percent) override
    {
        TFakeProgress::SetStepProgress(percent);
        if (OnStep)
            std::exchange(OnStep, nullptr)();
    }
};

// The members are declared in the order in which they need each other: the paths are built from
// tmp, then eval, ops and supervisor are given the run's objects. zip comes last and is therefore
// destroyed first, while everything it was given still exists.
class ZipDestinationTest : public ::testing::Test
{
protected:
    // Below the private home, where the trash of its file system is.
    QTemporaryDir tmp {QDir::homePath() + u"/zipdest-XXXXXX"_s};
    QString Src = tmp.path() + u"/src"_s;
    QString Dst = tmp.path() + u"/dest"_s;
    QString Temp = tmp.path() + u"/private-tmp"_s;
    TTaskData task;
    TRunState state;
    test::TRecordingLog log;
    TProgressWithHand progress;
    test::TFakeCopyResultServices services;
    test::TFakeClock clock;
    TFakeFtpTransfers ftp;
    TScanCounters counters;
    TZipRunValues values;
    TCopyResult eval {task, state, log, progress, services};
    TDestFileOps ops {TDestOptions(), log, progress};
    TCopySupervisor supervisor {task, state, progress, clock};
    std::unique_ptr<TZipDestination> zip;

    // Dst is not created here, so a plain walk also covers a destination that does not exist yet.
    // The default is DestMode 6, one archive per directory; tests of the run's single archive
    // switch to 4 or 5.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(QDir().mkpath(Src));
        ASSERT_TRUE(QDir().mkpath(Temp));
        log.Level = 3;
        task.DestMode = 6;
        values.ZipName = u"backup.zip"_s;
        values.TempDir = Temp;
        values.TaskBufferSize = 65536;
        Make();
    }
    // Called again after a test has changed values, so that the destination is built from the new
    // settings. The new object is complete before the assignment deletes the former one.
    void Make()
    {
        zip = std::make_unique<TZipDestination>(task, values, state, log, progress, eval, ops,
                                                supervisor, &ftp);
    }

    void File(const QString& rel, const QByteArray& bytes) { WriteFile(Src + u'/' + rel, bytes); }
    void Folder(const QString& rel) { ASSERT_TRUE(QDir().mkpath(Src + u'/' + rel)); }

    // SrcDir gets a trailing delimiter, DestDir does not. For "sub" the three fields are Src/sub/,
    // Dst/sub and /backup/sub; an empty subDir stands for the root of the tree.
    TArchiveDir DirOf(const QString& subDir) const
    {
        TArchiveDir dir;
        dir.SrcDir = AddTrailingDelimiter(subDir.isEmpty() ? Src : Src + u'/' + subDir);
        dir.DestDir = subDir.isEmpty() ? Dst : Dst + u'/' + subDir;
        dir.RemoteDir = subDir.isEmpty() ? u"/backup"_s : u"/backup/"_s + subDir;
        return dir;
    }
    // Each context is built on the fixture's one counters object, so the counts of all directories
    // in a walk add up.
    TScanDirContext ContextOf(const QString& subDir)
    {
        return TScanDirContext {counters, Src, Dst, subDir, false};
    }
    // DestName drops the folder part: "sub/b.bin" gives "b.bin", and the folder reaches the
    // archive through dir and context. The check is an EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    TSelectedFile Selected(const QString& rel) const
    {
        TSelectedFile f;
        f.SName = Src + u'/' + rel;
        f.RName = f.SName;
        f.DestName = QFileInfo(rel).fileName();
        EXPECT_TRUE(XlGetFileInfo(f.SName, f.SInfo)) << test::Str(rel);
        return f;
    }

    // The archive branch as the scan calls it, depth first, subdirectories before the files,
    // names in order. False when the walk stopped.
    bool Walk(const QString& subDir = QString())
    {
        // In modes 4 and 5 one archive takes the whole tree, so folder entries are added on the
        // way down. In the other layouts a directory opens its own archive after its
        // subdirectories have finished theirs, since a destination object works on one archive at
        // a time.
        const bool runArchive = task.DestMode == 4 || task.DestMode == 5;
        TArchiveDir dir = DirOf(subDir);
        TScanDirContext context = ContextOf(subDir);
        // A subdirectory is offered as an entry under either setting of EmptyDirs, the root only
        // when EmptyDirs is off. A refused entry skips the directory with everything below it, but
        // returns true so that its siblings are still walked.
        if (runArchive && (!subDir.isEmpty() || !task.EmptyDirs))
            if (!zip->AddDirEntry(dir, context))
                return true;
        const QDir here(dir.SrcDir);
        for (const QString& name : here.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (!Walk(subDir.isEmpty() ? name : subDir + u'/' + name))
                return false;
        if (!runArchive && !zip->OpenDirArchive(dir, context))
            return true;
        for (const QString& name : here.entryList(QDir::Files, QDir::Name)) {
            // eoStop ends the whole walk: the directory is abandoned instead of finished, and the
            // false result passes up through the callers, which then open no archive and add no
            // files of their own.
            if (zip->AddFile(Selected(subDir.isEmpty() ? name : subDir + u'/' + name), dir, context)
                == eoStop) {
                zip->AbandonDirectory(dir);
                return false;
            }
        }
        zip->FinishDirectory(dir, context);
        return true;
    }

    // Layouts 4 and 5: the run's archive at Dst/backup.zip around a walk.
    bool RunArchive()
    {
        // The order matters: the destination folder must exist before the writer creates its file,
        // the archive must be begun before the walk adds entries, and finishing it clears
        // state.ZipArchive. InsertSuffix turns backup.zip into backup.tmp.zip, the name used while
        // writing. The result tells whether the archive was placed.
        TArchivePlace place;
        place.FinalName = Dst + u"/backup.zip"_s;
        place.TempName = InsertSuffix(place.FinalName, u".tmp"_s);
        place.ShownName = u"backup.zip"_s;
        EXPECT_TRUE(QDir().mkpath(Dst));
        zip->BeginRunArchive(zip->CreateWriter(place.TempName, Src), place);
        EXPECT_EQ(state.ZipArchive, zip.get());
        Walk();
        const bool placed = zip->FinishRunArchive(counters, false);
        EXPECT_EQ(state.ZipArchive, nullptr);
        return placed;
    }

    // Every file below Dst, relative.
    QStringList DestFiles() const
    {
        QStringList files;
        QDirIterator it(Dst, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(Dst).relativeFilePath(it.next());
        files.sort();
        return files;
    }
};

// ---- Layouts 6 and 7: one archive per directory

TEST_F(ZipDestinationTest, EachDirectoryGetsItsArchiveReadByEveryTool)
{
    // Two kinds of content: 300 lines that compress well, and 70000 random bytes that do not and
    // that exceed the 65536 of TaskBufferSize.
    const QByteArray text = Text(300);
    const QByteArray raw = Random(70000, 1);
    task.Compress = true;
    File(u"a.txt"_s, text);
    File(u"sub/b.bin"_s, raw);
    File(u"sub/deeper/c.txt"_s, "c");
    Folder(u"empty"_s);
    File(u"onlysub/inner/d.txt"_s, "d");
    // Entries carry the time the listing gave.
    const QDateTime written(QDate(2020, 5, 17), QTime(10, 20, 30));
    {
        // The inner block closes the file before the walk reads it. ReadWrite opens it without
        // truncating, so a.txt keeps its text while its time is changed.
        QFile f(Src + u"/a.txt"_s);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    }

    EXPECT_TRUE(Walk());
    // The time field of a zip entry counts in steps of two seconds. The 30 seconds chosen above
    // are even and come back unchanged; an odd number could not.
    EXPECT_EQ(PyZip(Dst + u"/backup.zip"_s).Dates.at(u"a.txt"_s), written);
    EXPECT_EQ(DestFiles(),
              (QStringList {u"backup.zip"_s, u"onlysub/inner/backup.zip"_s, u"sub/backup.zip"_s,
                            u"sub/deeper/backup.zip"_s}));
    const std::map<QString, std::map<QString, QByteArray>> expected {
        {u"backup.zip"_s, {{u"a.txt"_s, text}}},
        {u"sub/backup.zip"_s, {{u"b.bin"_s, raw}}},
        {u"sub/deeper/backup.zip"_s, {{u"c.txt"_s, "c"}}},
        {u"onlysub/inner/backup.zip"_s, {{u"d.txt"_s, "d"}}},
    };
    for (const auto& [arc, files] : expected) {
        SCOPED_TRACE(test::Str(arc));
        const QString path = Dst + u'/' + arc;
        const TPyView view = PyZip(path);
        EXPECT_EQ(view.Bad, QString());
        EXPECT_EQ(view.Data, files);
        EXPECT_EQ(UnzipTest(path), 0);
        EXPECT_EQ(SevenZipTest(path), 0);
    }
    // Four files in four directories: the counts run across the archives. The 2 added to the byte
    // count stands for c.txt and d.txt with one byte each.
    EXPECT_EQ(counters.FileCount, 4);
    EXPECT_EQ(counters.CopyCount, 4);
    EXPECT_EQ(counters.ErrorCount, 0);
    EXPECT_EQ(counters.ByteCount, text.size() + raw.size() + 2);
    EXPECT_EQ(state.ZipArchive, nullptr);
    // The directories without files of their own leave no archive, and say so.
    EXPECT_TRUE(log.Contains(u"   => Delete empty zip archive: empty/backup.zip"_s));
    EXPECT_TRUE(log.Contains(u"   => Delete empty zip archive: onlysub/backup.zip"_s));
    EXPECT_TRUE(log.Contains(u"   => Write to zip archive: sub/deeper/backup.zip"_s));
    EXPECT_TRUE(log.Contains(u"      Add to zip archive: b.bin"_s));
    EXPECT_TRUE(log.Contains(u"Copied: \"sub/b.bin\" "_s));
    EXPECT_EQ(log.ErrorLines(), 0);
}

TEST_F(ZipDestinationTest, TheRootsArchiveIsKeptEvenEmpty)
{
    // Neither the root nor the two folders below it hold a file. The archives of nothing and
    // nothing/here are dropped, while the root's is placed without a single entry and still passes
    // 7zz.
    Folder(u"nothing/here"_s);
    EXPECT_TRUE(Walk());
    EXPECT_EQ(DestFiles(), QStringList {u"backup.zip"_s});
    EXPECT_EQ(PyZip(Dst + u"/backup.zip"_s).Names, QStringList());
    EXPECT_EQ(SevenZipTest(Dst + u"/backup.zip"_s), 0);
    EXPECT_TRUE(log.Contains(u"Delete empty zip archive: nothing/here/backup.zip"_s));
    EXPECT_FALSE(log.Contains(u"Delete empty zip archive: backup.zip"_s));
}

// Two runs (tasks of one archive name and one destination) write their archives at the same
// time: each writes a temporary archive of its own, so that each archive placed holds the
// entries of its run and every reader accepts it; nothing else is left.
TEST_F(ZipDestinationTest, RunsOfOneArchiveNameWriteTemporaryArchivesOfTheirOwn)
{
    File(u"first.txt"_s, Text(200));
    File(u"second.bin"_s, Random(90000, 12));
    File(u"third.txt"_s, "third");
    // The second run has a state, log, evaluation and supervisor of its own and shares the task,
    // the values, the file operations and the destination folder. Separate logs tell which of the
    // two runs reported an error.
    TRunState otherState;
    test::TRecordingLog otherLog;
    TCopyResult otherEval {task, otherState, otherLog, progress, services};
    TCopySupervisor otherSupervisor {task, otherState, progress, clock};
    TZipDestination other(task, values, otherState, otherLog, progress, otherEval, ops,
                          otherSupervisor, &ftp);
    const QString arc = Dst + u"/backup.zip"_s;
    // Both orders of finishing are tried. With otherFirst the fixture's archive is placed last and
    // holds first.txt and third.txt; otherwise the other run's archive wins with second.bin. The
    // second round also starts with a finished backup.zip already in the folder.
    for (const bool otherFirst : {true, false}) {
        SCOPED_TRACE(otherFirst);
        TArchiveDir dir = DirOf(QString());
        TArchiveDir otherDir = DirOf(QString());
        TScanDirContext context = ContextOf(QString());
        TScanDirContext otherContext = ContextOf(QString());
        ASSERT_TRUE(zip->OpenDirArchive(dir, context));
        EXPECT_EQ(zip->AddFile(Selected(u"first.txt"_s), dir, context), eoContinue);
        ASSERT_TRUE(other.OpenDirArchive(otherDir, otherContext));
        EXPECT_NE(other.Place().TempName, zip->Place().TempName);
        EXPECT_EQ(other.AddFile(Selected(u"second.bin"_s), otherDir, otherContext), eoContinue);
        EXPECT_EQ(zip->AddFile(Selected(u"third.txt"_s), dir, context), eoContinue);
        // The one placed last is the archive.
        if (otherFirst) {
            other.FinishDirectory(otherDir, otherContext);
            zip->FinishDirectory(dir, context);
        } else {
            zip->FinishDirectory(dir, context);
            other.FinishDirectory(otherDir, otherContext);
        }
        EXPECT_EQ(log.ErrorLines(), 0);
        EXPECT_EQ(otherLog.ErrorLines(), 0);
        EXPECT_EQ(DestFiles(), QStringList {u"backup.zip"_s});
        EXPECT_EQ(UnzipTest(arc), 0);
        EXPECT_EQ(SevenZipTest(arc), 0);
        const TPyView view = PyZip(arc);
        EXPECT_EQ(view.Bad, QString());
        if (otherFirst)
            EXPECT_EQ(view.Names, (QStringList {u"first.txt"_s, u"third.txt"_s}));
        else
            EXPECT_EQ(view.Names, QStringList {u"second.bin"_s});
    }

    // A name taken by something else (a folder here) is never written into; the archive is
    // written under another name beside it and placed as usual.
    ASSERT_TRUE(QDir().mkpath(Dst + u"/backup.tmp.zip"_s));
    TArchiveDir dir = DirOf(QString());
    TScanDirContext context = ContextOf(QString());
    ASSERT_TRUE(zip->OpenDirArchive(dir, context));
    EXPECT_TRUE(zip->Place().TempName.startsWith(Dst + u"/backup.tmp-"_s))
        << test::Str(zip->Place().TempName);
    EXPECT_TRUE(zip->Place().TempName.endsWith(u".zip"_s)) << test::Str(zip->Place().TempName);
    EXPECT_EQ(zip->AddFile(Selected(u"third.txt"_s), dir, context), eoContinue);
    zip->FinishDirectory(dir, context);
    EXPECT_EQ(DestFiles(), QStringList {u"backup.zip"_s});
    EXPECT_EQ(PyZip(arc).Names, QStringList {u"third.txt"_s});
    EXPECT_TRUE(QFileInfo(Dst + u"/backup.tmp.zip"_s).isDir());
}

// ---- Layouts 4 and 5: the run's archive

TEST_F(ZipDestinationTest, FolderEntriesOfTheRunsArchiveFollowEmptyDirs)
{
    task.DestMode = 4;
    File(u"a.txt"_s, "a");
    File(u"keep/k.txt"_s, "k");
    Folder(u"keep/emptyleaf"_s);
    Folder(u"emptytree/x/y"_s);
    File(u"outer/mid/inner/deep.txt"_s, "deep");
    struct Case
    {
        bool emptyDirs;
        QStringList names;
    };
    // The order follows from Walk: names sorted, a folder's entry before its content, subfolders
    // before files. So keep/emptyleaf/ stands before keep/k.txt, and a.txt from the root comes
    // last.
    const Case cases[] = {
        // Every entry of an empty subtree is taken back, its root's last.
        {true,
         {u"keep/"_s, u"keep/k.txt"_s, u"outer/"_s, u"outer/mid/"_s, u"outer/mid/inner/"_s,
          u"outer/mid/inner/deep.txt"_s, u"a.txt"_s}},
        {false,
         {u"emptytree/"_s, u"emptytree/x/"_s, u"emptytree/x/y/"_s, u"keep/"_s, u"keep/emptyleaf/"_s,
          u"keep/k.txt"_s, u"outer/"_s, u"outer/mid/"_s, u"outer/mid/inner/"_s,
          u"outer/mid/inner/deep.txt"_s, u"a.txt"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emptyDirs);
        task.EmptyDirs = c.emptyDirs;
        log.Entries.clear();
        Make();
        ASSERT_TRUE(RunArchive());
        const QString arc = Dst + u"/backup.zip"_s;
        const TPyView view = PyZip(arc);
        // With EmptyDirs on, each of the four folders must be named in the log as deleted; with it
        // off, none of them may be. keep/ loses emptyleaf/ but stays because of k.txt.
        for (const QString& gone :
             {u"emptytree/x/y/"_s, u"emptytree/x/"_s, u"emptytree/"_s, u"keep/emptyleaf/"_s})
            EXPECT_EQ(log.Contains(u"      Empty directory was deleted: \""_s + gone + u'"'),
                      c.emptyDirs)
                << test::Str(gone);
        EXPECT_EQ(view.Names, c.names);
        EXPECT_EQ(view.Bad, QString());
        EXPECT_EQ(view.Data.at(u"outer/mid/inner/deep.txt"_s), "deep");
        EXPECT_EQ(UnzipTest(arc), 0);
        EXPECT_EQ(SevenZipTest(arc), 0);
        EXPECT_FALSE(QFile::exists(Dst + u"/backup.tmp.zip"_s));
    }
}

TEST_F(ZipDestinationTest, AStoppedRunDiscardsItsArchiveAndKeepsTheOlderOne)
{
    task.DestMode = 4;
    File(u"a.txt"_s, "a");
    WriteFile(Dst + u"/backup.zip"_s, "the older archive");
    TArchivePlace place;
    place.FinalName = Dst + u"/backup.zip"_s;
    place.TempName = InsertSuffix(place.FinalName, u".tmp"_s);
    zip->BeginRunArchive(zip->CreateWriter(place.TempName, Src), place);
    EXPECT_TRUE(Walk());
    // The status changes after the whole walk has succeeded, so it is FinishRunArchive itself that
    // has to look at it before it replaces the older archive.
    state.BuStatus = bsCanceled;
    EXPECT_FALSE(zip->FinishRunArchive(counters, false));
    EXPECT_EQ(DestFiles(), QStringList {u"backup.zip"_s});
    EXPECT_EQ(ReadAll(Dst + u"/backup.zip"_s), "the older archive");
    EXPECT_EQ(state.ZipArchive, nullptr);
}

// ---- Encryption, parts, verification

TEST_F(ZipDestinationTest, EncryptedArchivesHideTheirNames)
{
    values.CryptPwd = Password;
    values.KeyMode = 3;
    task.EncryptFilenames = true;
    Make();
    File(u"secret plan.txt"_s, Text(50));
    File(u"sub/other.txt"_s, "other");
    EXPECT_TRUE(Walk());
    // The raw bytes are searched because a name stored in plain form would be visible in the
    // archive without a password. 7zz must accept the right password and refuse a wrong one, so
    // the protection covers more than the names.
    for (const QString& arc : {Dst + u"/backup.zip"_s, Dst + u"/sub/backup.zip"_s}) {
        SCOPED_TRACE(test::Str(arc));
        EXPECT_EQ(SevenZipTest(arc, Password), 0);
        EXPECT_NE(SevenZipTest(arc, "not the password"), 0);
        EXPECT_FALSE(ReadAll(arc).contains("secret"));
        EXPECT_FALSE(ReadAll(arc).contains("other"));
    }
    TZipRead reader(Dst + u"/backup.zip"_s, Password);
    reader.ReadDirectory();
    ASSERT_EQ(reader.Directory().Count(), 1);
    EXPECT_EQ(reader.Filename(0), u"secret plan.txt"_s);
    const QString out = tmp.path() + u"/out.txt"_s;
    reader.ExtractToFile(0, out, false);
    EXPECT_EQ(ReadAll(out), Text(50));
}

TEST_F(ZipDestinationTest, SplitArchivesReplaceAnOlderOneWithMoreParts)
{
    values.MaxZipSize = 65536;
    Make();
    const QByteArray raw = Random(300000, 2);
    File(u"big.bin"_s, raw);
    EXPECT_TRUE(Walk());
    const QString arc = Dst + u"/backup.zip"_s;
    // 300000 bytes at 65536 per part fill four parts and begin a fifth file. That last one is
    // called backup.zip and is not included in the count, so the result is 4, for .z01 to .z04.
    const int parts = GetZipSegmentCount(arc);
    EXPECT_EQ(parts, 4);
    EXPECT_EQ(SevenZipTest(arc), 0);
    EXPECT_FALSE(log.Contains(u"***"_s));

    // The next run writes fewer parts: the older archive goes whole, with every part, but only
    // after the new one is complete.
    const QByteArray smaller = Random(100000, 3);
    File(u"big.bin"_s, smaller);
    Make();
    EXPECT_TRUE(Walk());
    // 100000 bytes need two files, one full part and the rest. The older archive's .z02 to .z04
    // have no successor that would overwrite them, so they must be deleted on their own account.
    EXPECT_EQ(GetZipSegmentCount(arc), 1);
    EXPECT_EQ(DestFiles(), (QStringList {u"backup.z01"_s, u"backup.zip"_s}));
    EXPECT_EQ(SevenZipTest(arc), 0);
    const QString out = tmp.path() + u"/out"_s;
    ASSERT_EQ(ExitCode(u"7zz"_s, {u"x"_s, u"-o"_s + out, arc}), 0);
    EXPECT_EQ(ReadAll(out + u"/big.bin"_s), smaller);
}

TEST_F(ZipDestinationTest, AFailedPlacingKeepsTheOlderArchiveReadable)
{
    File(u"small.txt"_s, "the older content");
    EXPECT_TRUE(Walk());
    const QString arc = Dst + u"/backup.zip"_s;
    const QByteArray olderBytes = ReadAll(arc);
    ASSERT_EQ(UnzipTest(arc), 0);

    // The next archive has parts, and a folder stands where its first part would go: the new
    // archive cannot be put in place, and the older one must still be there.
    values.MaxZipSize = 65536;
    Make();
    File(u"big.bin"_s, Random(200000, 6));
    ASSERT_TRUE(QDir().mkpath(Dst + u"/backup.z01"_s));
    log.Entries.clear();
    // The walk still returns true: an archive that cannot be placed counts as one error and does
    // not stop the run.
    EXPECT_TRUE(Walk());
    EXPECT_EQ(ReadAll(arc), olderBytes);
    EXPECT_EQ(UnzipTest(arc), 0);
    EXPECT_EQ(counters.ErrorCount, 1);
    EXPECT_EQ(log.ErrorLines(), 1);
    EXPECT_TRUE(QFileInfo(Dst + u"/backup.z01"_s).isDir());
    EXPECT_TRUE(QFile::exists(Dst + u"/backup.tmp.zip"_s)) << "the new archive stays aside";
}

TEST_F(ZipDestinationTest, TheRunsArchiveWithSecurityCopiesKeepsTheOlderOne)
{
    task.DestMode = 4;
    task.BakFiles = true;
    task.BakSec.FileSuffix = u"bak"_s;
    task.BakSec.MaxHist = 1;
    File(u"a.txt"_s, "a");
    WriteFile(Dst + u"/backup.zip"_s, "the older archive");
    Make();
    // With room for one copy, the archive found at the destination is kept as backup.bak.zip, and
    // the new one then takes the name backup.zip.
    EXPECT_TRUE(RunArchive());
    EXPECT_EQ(DestFiles(), (QStringList {u"backup.bak.zip"_s, u"backup.zip"_s}));
    EXPECT_EQ(ReadAll(Dst + u"/backup.bak.zip"_s), "the older archive");
    EXPECT_EQ(UnzipTest(Dst + u"/backup.zip"_s), 0);

    // Numbered copies move up.
    task.BakSec.FileSuffix = u"v#"_s;
    task.BakSec.MaxHist = 3;
    WriteFile(Dst + u"/backup.v01.zip"_s, "copy 1");
    // Read before the next run, so that the same bytes can be found again under v01. The numbered
    // copies have to move from the top, v01 to v02 and then the archive to v01, or "copy 1" would
    // be overwritten.
    const QByteArray previous = ReadAll(Dst + u"/backup.zip"_s);
    Make();
    EXPECT_TRUE(RunArchive());
    EXPECT_EQ(ReadAll(Dst + u"/backup.v02.zip"_s), "copy 1");
    EXPECT_EQ(ReadAll(Dst + u"/backup.v01.zip"_s), previous);
    EXPECT_EQ(counters.ErrorCount, 0);

    // The copies' folder cannot be made: the older archive stays where it is and the new one
    // does not take its place.
    task.BakSec.DirMode = sdSubDir;
    task.BakSec.DirPrefix = u"~"_s;
    task.BakSec.DirSuffix = u"bak"_s;
    WriteFile(Dst + u"/~bak"_s, "a file where the folder would be");
    const QByteArray current = ReadAll(Dst + u"/backup.zip"_s);
    Make();
    // DirPrefix and DirSuffix together name the folder ~bak, and a plain file blocks that name.
    // With no place for the security copy the run reports that nothing was placed, and the new
    // archive is left under backup.tmp.zip.
    EXPECT_FALSE(RunArchive());
    EXPECT_EQ(ReadAll(Dst + u"/backup.zip"_s), current);
    EXPECT_TRUE(QFile::exists(Dst + u"/backup.tmp.zip"_s));
    EXPECT_GE(counters.ErrorCount, 1);
}

TEST_F(ZipDestinationTest, VerifiedArchivesArePlacedAndDamagedOnesNot)
{
    task.Verify = true;
    File(u"sub/data.bin"_s, Random(50000, 4));
    EXPECT_TRUE(Walk());
    EXPECT_TRUE(log.Contains(u"      Zip archive \"sub/backup.zip\" was verified"_s));
    EXPECT_TRUE(log.Contains(u"      Zip archive \"backup.zip\" was verified"_s));
    const QString older = Dst + u"/sub/backup.zip"_s;
    const QByteArray olderBytes = ReadAll(older);
    EXPECT_EQ(UnzipTest(older), 0);

    // The data go bad on the disk before the archive is verified: it is not placed, the older
    // archive stays, nothing of the new one is left.
    File(u"sub/data.bin"_s, Random(50000, 5));
    Make();
    log.Entries.clear();
    TArchiveDir dir = DirOf(u"sub"_s);
    TScanDirContext context = ContextOf(u"sub"_s);
    ASSERT_TRUE(zip->OpenDirArchive(dir, context));
    const QString temp = zip->Place().TempName;
    EXPECT_EQ(temp, Dst + u"/sub/backup.tmp.zip"_s);
    EXPECT_EQ(zip->AddFile(Selected(u"sub/data.bin"_s), dir, context), eoContinue);
    {
        // The ten bytes replace existing ones 1000 bytes before the present end of the file, so
        // its length does not change and the damage shows when the content is checked. Leaving the
        // block closes the file, which puts the bytes in place before FinishDirectory verifies the
        // archive.
        QFile damage(temp);
        ASSERT_TRUE(damage.open(QIODevice::ReadWrite));
        ASSERT_TRUE(damage.seek(damage.size() - 1000));
        damage.write(QByteArray(10, 'X'));
    }
    zip->FinishDirectory(dir, context);
    EXPECT_FALSE(QFile::exists(temp));
    EXPECT_EQ(ReadAll(older), olderBytes);
    EXPECT_TRUE(log.Contains(u"B: Zip archive \"sub/backup.zip\" was not created!"_s));
    EXPECT_FALSE(log.Contains(u"was verified"_s));
    EXPECT_EQ(counters.ErrorCount, 1);
    EXPECT_EQ(state.ZipArchive, nullptr);
}

// ---- Pause, cancel and time-outs reach the archive being written

TEST_F(ZipDestinationTest, ACancelWhileAddingDiscardsTheDirectorysArchive)
{
    File(u"sub/a.txt"_s, "a");
    // Three million bytes are about 46 buffers of 65536, so the step bar moves while the file is
    // still being added and the callback below gets its turn in the middle of it.
    File(u"sub/b.bin"_s, Random(3000000, 9));
    WriteFile(Dst + u"/sub/backup.zip"_s, "the older archive");
    TArchiveDir dir = DirOf(u"sub"_s);
    TScanDirContext context = ContextOf(u"sub"_s);
    ASSERT_TRUE(zip->OpenDirArchive(dir, context));
    EXPECT_EQ(state.ZipArchive, zip.get());
    const QString temp = zip->Place().TempName;

    // The writer asks the run whether its worker has been silent too long.
    supervisor.CopyTimeout = 1;
    supervisor.WatchdogCount = 21;
    // OnTimeout() gives a function, and the second pair of brackets calls it. It must answer from
    // the supervisor's present values: a count of 21 against a CopyTimeout of 1 is too long, a
    // count of 0 is not.
    EXPECT_TRUE(zip->Archive()->OnTimeout()());
    supervisor.WatchdogCount = 0;
    EXPECT_FALSE(zip->Archive()->OnTimeout()());

    EXPECT_EQ(zip->AddFile(Selected(u"sub/a.txt"_s), dir, context), eoContinue);
    int pauses = 0;
    progress.OnStep = [&] {
        // Pause and go on, then cancel, as the display's buttons do.
        supervisor.WMPauseCopy(1);
        supervisor.WMPauseCopy(0);
        ++pauses;
        progress.SetStopped(true);
        supervisor.WMCancelCopy(0);
    };
    // The stop happens inside AddFile. When it returns, the temporary file is deleted and the
    // state no longer points to the archive, so the AbandonDirectory that a walk calls next has to
    // cope with an archive that is already gone.
    EXPECT_EQ(zip->AddFile(Selected(u"sub/b.bin"_s), dir, context), eoStop);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(state.BuStatus, bsCanceled);
    EXPECT_EQ(state.ZipArchive, nullptr);
    EXPECT_FALSE(QFile::exists(temp));
    zip->AbandonDirectory(dir);
    EXPECT_EQ(ReadAll(Dst + u"/sub/backup.zip"_s), "the older archive");
    EXPECT_EQ(counters.CopyCount, 1);
}

// ---- A full destination

TEST_F(ZipDestinationTest, AFullDestinationStopsTheRunAndLeavesNoTemporaryArchive)
{
    if (test::RanInMountNamespace())
        return;
    ASSERT_TRUE(QDir().mkpath(Dst));
    // A tmpfs of 64 KB over Dst runs full without touching the real disk. Dst is created first
    // because a mount point must exist. Mounting needs privileges, and where it is refused the
    // test is skipped rather than failed.
    if (::mount("qvtest", QFile::encodeName(Dst).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs";
    WriteFile(Dst + u"/sub/backup.zip"_s, "the older archive");
    // Files are taken in the order of their names, so big.bin comes first and does not fit.
    // small.txt is not tried any more although it is tiny, which the FileCount of 1 shows.
    File(u"sub/big.bin"_s, Random(400000, 6));
    File(u"sub/small.txt"_s, "small");
    EXPECT_FALSE(Walk());
    EXPECT_EQ(state.BuStatus, bsFull);
    EXPECT_TRUE(progress.Stopped());
    EXPECT_TRUE(log.Contains(u"  *** Canceled because of full destination volume"_s));
    EXPECT_FALSE(QFile::exists(Dst + u"/sub/backup.tmp.zip"_s));
    EXPECT_EQ(ReadAll(Dst + u"/sub/backup.zip"_s), "the older archive");
    EXPECT_EQ(state.ZipArchive, nullptr);
    EXPECT_EQ(zip->Archive(), nullptr);
    // The file that did not fit is the only one handled.
    EXPECT_EQ(counters.FileCount, 1);
    EXPECT_EQ(counters.CopyCount, 0);

    // The run's archive is flagged and not finished as a good one.
    task.DestMode = 4;
    // A fresh value is assigned into the same object, because eval and supervisor were built with
    // it and go on using it. The stop flag of the first half sits in progress and has to be
    // cleared separately.
    state = TRunState();
    progress.SetStopped(false);
    log.Entries.clear();
    Make();
    WriteFile(Dst + u"/backup.zip"_s, "the older run archive");
    TArchivePlace place;
    place.FinalName = Dst + u"/backup.zip"_s;
    place.TempName = InsertSuffix(place.FinalName, u".tmp"_s);
    zip->BeginRunArchive(zip->CreateWriter(place.TempName, Src), place);
    EXPECT_FALSE(Walk());
    EXPECT_EQ(state.BuStatus, bsFull);
    // Unlike a directory's archive, which is gone right after the stop, the run's archive still
    // exists at this point with its error flag set. FinishRunArchive then discards it.
    ASSERT_NE(zip->Archive(), nullptr);
    EXPECT_TRUE(zip->Archive()->ErrorFlag());
    EXPECT_FALSE(zip->FinishRunArchive(counters, false));
    EXPECT_FALSE(QFile::exists(place.TempName));
    EXPECT_EQ(ReadAll(place.FinalName), "the older run archive");
    EXPECT_TRUE(log.Contains(u"  *** Canceled because of full destination volume"_s));
    // A mount point cannot be removed, so the tmpfs has to go before the destructor of tmp deletes
    // the folders.
    ASSERT_EQ(::umount2(QFile::encodeName(Dst).constData(), MNT_DETACH), 0);
}

// ---- FTP destinations

TEST_F(ZipDestinationTest, ASplitArchiveGoesToTheServerPartByPart)
{
    state.BuFtp = true;
    task.Verify = true;
    values.MaxZipSize = 65536;
    Make();
    File(u"sub/big.bin"_s, Random(150000, 7));
    ftp.Calls.clear();
    EXPECT_TRUE(Walk());
    EXPECT_EQ(ftp.Names(u"/backup/sub"_s),
              (QStringList {u"backup.z01"_s, u"backup.z02"_s, u"backup.zip"_s}));
    // The 150000 bytes make two full parts and a third file with the rest. Each goes up under a
    // temporary name and is verified there before the file with the final name is deleted and
    // replaced, so a failed transfer leaves the older part alone. backup.zip, the name by which
    // the archive is opened, comes last.
    const QStringList expectedCalls {
        u"delete backup.tmp.z01"_s,
        u"upload backup.tmp.z01"_s,
        u"verify backup.tmp.z01"_s,
        u"delete backup.z01"_s,
        u"rename backup.tmp.z01 backup.z01"_s,
        u"delete backup.tmp.z02"_s,
        u"upload backup.tmp.z02"_s,
        u"verify backup.tmp.z02"_s,
        u"delete backup.z02"_s,
        u"rename backup.tmp.z02 backup.z02"_s,
        u"delete backup.tmp.zip"_s,
        u"upload backup.tmp.zip"_s,
        u"verify backup.tmp.zip"_s,
        u"delete backup.zip"_s,
        u"rename backup.tmp.zip backup.zip"_s,
    };
    // The root's archive (empty) comes after the subdirectory's.
    ASSERT_GE(ftp.Calls.size(), expectedCalls.size());
    EXPECT_EQ(ftp.Calls.mid(0, expectedCalls.size()), expectedCalls);

    // What arrived is the archive: 7-Zip reads the parts put side by side.
    const QString arrived = tmp.path() + u"/arrived"_s;
    qint64 total = 0;
    for (const QString& name : ftp.Names(u"/backup/sub"_s)) {
        const QByteArray& bytes = ftp.Files.at(u"/backup/sub/"_s + name);
        WriteFile(arrived + u'/' + name, bytes);
        total += bytes.size();
    }
    EXPECT_EQ(SevenZipTest(arrived + u"/backup.zip"_s), 0);
    // The size in the message is the sum over the three files. It tells this line from the one for
    // the root's archive, whose shown name is the same.
    EXPECT_TRUE(
        log.Contains(u"   => Zip archive \"backup.zip\" was copied to FTP server and verified"_s
                     + ZipUploadInfo(3, total)));
    EXPECT_TRUE(ZipUploadInfo(3, total).endsWith(u" - 3 segments)"_s));
    EXPECT_EQ(ZipUploadInfo(1, 2048), u" ("_s + SizeToStr(2048, false) + u')');
    // Nothing stays behind in the private temporary folder.
    EXPECT_EQ(QDir(Temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
    EXPECT_EQ(counters.ErrorCount, 0);
}

TEST_F(ZipDestinationTest, AFailedPartEndsTheUploadAndEveryLocalPartGoes)
{
    state.BuFtp = true;
    values.MaxZipSize = 65536;
    Make();
    File(u"big.bin"_s, Random(150000, 8));
    ftp.FailingUpload = u"backup.tmp.z02"_s;
    TArchiveDir dir = DirOf(QString());
    TScanDirContext context = ContextOf(QString());
    ASSERT_TRUE(zip->OpenDirArchive(dir, context));
    const QString temp = zip->Place().TempName;
    ASSERT_EQ(zip->AddFile(Selected(u"big.bin"_s), dir, context), eoContinue);
    zip->FinishDirectory(dir, context);

    // The upload ends at the first failure. backup.z01 already had its final name and stays on the
    // server, while the closing backup.zip is not sent. The local files all go, whether they were
    // sent or not.
    EXPECT_FALSE(ftp.Calls.contains(u"upload backup.tmp.zip"_s));
    EXPECT_TRUE(ftp.Calls.contains(u"upload backup.tmp.z02"_s));
    // The failed part's temporary name is cleared away on the server.
    EXPECT_EQ(ftp.Names(u"/backup"_s), QStringList {u"backup.z01"_s});
    EXPECT_FALSE(QFile::exists(temp));
    EXPECT_FALSE(QFile::exists(ZipSegmentName(temp, 0)));
    EXPECT_FALSE(QFile::exists(ZipSegmentName(temp, 1)));
    EXPECT_EQ(QDir(Temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
    EXPECT_EQ(counters.ErrorCount, 1);
    // The message names the archive as a whole with its three files; the further texts give the
    // server's reply and the one part that failed.
    EXPECT_TRUE(log.Contains(u"  *** Error writing to FTP server: backup.zip ("_s));
    EXPECT_TRUE(log.Contains(u" - 3 segments)"_s));
    EXPECT_TRUE(log.Contains(u"552 Quota exceeded"_s));
    EXPECT_TRUE(log.Contains(FileErrorText(FileResult(fsError, feFtpWrite), u"backup.tmp.z02"_s)));
}

TEST_F(ZipDestinationTest, TheRunsArchiveIsUploadedFromAFolderOfItsOwn)
{
    task.DestMode = 5;
    state.BuFtp = true;
    Make();
    File(u"sub/a.txt"_s, "a");
    TArchivePlace place;
    // The archive gets a folder of its own below Temp, whose name begins with QvTemp-, and keeps
    // the wanted file name inside it. FinalName stays unset, since RemoteDir and RemoteName
    // describe where this archive goes.
    place.TempName = zip->NewUploadTempName(u"src-1.zip"_s);
    place.RemoteDir = u"/backup"_s;
    place.RemoteName = u"src-1.zip"_s;
    place.ShownName = place.RemoteName;
    ASSERT_TRUE(place.TempName.startsWith(Temp + u"/QvTemp-"_s)) << test::Str(place.TempName);
    EXPECT_TRUE(place.TempName.endsWith(u"/src-1.zip"_s));
    zip->BeginRunArchive(zip->CreateWriter(place.TempName, Src), place);
    EXPECT_TRUE(Walk());
    EXPECT_TRUE(zip->FinishRunArchive(counters, false));
    EXPECT_EQ(ftp.Names(u"/backup"_s), QStringList {u"src-1.zip"_s});
    const QString arrived = tmp.path() + u"/arrived.zip"_s;
    WriteFile(arrived, ftp.Files[u"/backup/src-1.zip"_s]);
    EXPECT_EQ(PyZip(arrived).Names, (QStringList {u"sub/"_s, u"sub/a.txt"_s}));
    EXPECT_EQ(UnzipTest(arrived), 0);
    EXPECT_TRUE(log.Contains(u"   => Zip archive \"src-1.zip\" was copied to FTP server ("_s));
    EXPECT_EQ(QDir(Temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

// The folder dialog as the user answers it.
class TChosenFolder : public TZipSaveFolder
{
public:
    QString Answer;
    QStringList Asked;
    QString ChooseFolder(const QString& title, const QString& startDir) override
    {
        Asked << title + u'|' + startDir;
        return Answer;
    }
};

TEST_F(ZipDestinationTest, TheRunsArchiveThatDidNotReachTheServerMayBeKept)
{
    task.DestMode = 4;
    state.BuFtp = true;
    ftp.FailingUpload = u"backup.tmp.zip"_s;
    File(u"a.txt"_s, "a");
    const QString kept = tmp.path() + u"/kept"_s;
    ASSERT_TRUE(QDir().mkpath(kept));
    TChosenFolder chooser;
    // One complete run whose upload fails. FinishRunArchive returns false even if the user saves
    // the archive, because it did not reach its destination, and FLockStatus has to be back at 0
    // whatever was answered. The temporary name is returned so that the caller can check whether
    // the file is still there.
    const auto upload = [&](bool askUser) {
        Make();
        zip->SetSaveFolder(&chooser);
        TArchivePlace place;
        place.TempName = zip->NewUploadTempName(u"backup.zip"_s);
        place.RemoteDir = u"/backup"_s;
        place.RemoteName = u"backup.zip"_s;
        place.ShownName = place.RemoteName;
        zip->BeginRunArchive(zip->CreateWriter(place.TempName, Src), place);
        EXPECT_TRUE(Walk());
        EXPECT_FALSE(zip->FinishRunArchive(counters, askUser));
        EXPECT_EQ(progress.FLockStatus, 0);
        return place.TempName;
    };
    const auto tempLeft = [&] {
        return QDir(Temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };

    // Kept in a folder of the user's: a checked copy, then the temporary archive goes.
    progress.ConfirmAnswers = {true};
    chooser.Answer = kept;
    upload(true);
    EXPECT_EQ(
        progress.Questions,
        QStringList {u"Error copying zip archive to FTP server!\nSave temporary zip archive?"_s});
    EXPECT_EQ(chooser.Asked, QStringList {u"Copy temporary zip archive file to|"_s + Temp});
    EXPECT_EQ(UnzipTest(kept + u"/backup.zip"_s), 0);
    EXPECT_TRUE(
        log.Contains(u"      => Temporary zip archive saved as \""_s + kept + u"/backup.zip\""_s));
    EXPECT_EQ(tempLeft(), QStringList());

    // The copy fails: the temporary archive is the only one, and it stays.
    progress.ConfirmAnswers = {true};
    chooser.Answer = tmp.path() + u"/no such folder"_s;
    log.Entries.clear();
    const int errorsBefore = counters.ErrorCount;
    const QString temp = upload(true);
    EXPECT_EQ(UnzipTest(temp), 0);
    EXPECT_EQ(counters.ErrorCount, errorsBefore + 2) << "the upload and the copy";
    EXPECT_TRUE(log.Contains(u"      => Temporary zip archive saved as \""_s + temp + u'"'));
    ASSERT_TRUE(QDir(QFileInfo(temp).path()).removeRecursively());

    // Kept in the temporary folder itself: moved out of its upload folder.
    progress.ConfirmAnswers = {true};
    chooser.Answer = Temp;
    upload(true);
    // Answer and temporary archive lie below the same folder here. The file ends up one level
    // higher and its QvTemp- folder is gone, so backup.zip is the sole entry left.
    EXPECT_EQ(tempLeft(), QStringList {u"backup.zip"_s});
    EXPECT_EQ(UnzipTest(Temp + u"/backup.zip"_s), 0);
    ASSERT_TRUE(QFile::remove(Temp + u"/backup.zip"_s));

    // Not kept, or not asked: nothing stays.
    progress.Questions.clear();
    for (const bool askUser : {true, false}) {
        SCOPED_TRACE(askUser);
        // The answer is prepared in both rounds but needed in the first alone: the single question
        // counted after the loop shows that askUser false asks nothing.
        progress.ConfirmAnswers = {false};
        upload(askUser);
        EXPECT_EQ(tempLeft(), QStringList());
    }
    EXPECT_EQ(progress.Questions.size(), 1);
}

// Two runs at once upload each their own archive: the temporary archives never share a name.
TEST_F(ZipDestinationTest, TemporaryArchivesForTheServerAreUnique)
{
    state.BuFtp = true;
    Make();
    File(u"a.txt"_s, "first run");
    TRunState otherState;
    otherState.BuFtp = true;
    TZipDestination other(task, values, otherState, log, progress, eval, ops, supervisor, &ftp);

    TArchiveDir dir = DirOf(QString());
    TArchiveDir otherDir = DirOf(QString());
    TScanDirContext context = ContextOf(QString());
    ASSERT_TRUE(zip->OpenDirArchive(dir, context));
    // Both archives are now open at the same time with the same task, values and remote name,
    // which is when a common temporary name would make one run write into the file of the other.
    ASSERT_TRUE(other.OpenDirArchive(otherDir, context));
    const QString first = zip->Place().TempName;
    const QString second = other.Place().TempName;
    EXPECT_NE(first, second);
    EXPECT_NE(QFileInfo(first).path(), QFileInfo(second).path());
    for (const QString& name : {first, second}) {
        EXPECT_TRUE(name.startsWith(Temp + u'/')) << test::Str(name);
        EXPECT_NE(QFileInfo(name).fileName(), u"QvTemp.zip"_s);
        EXPECT_TRUE(QFile::exists(name));
        // In Qt's permission flags 0x70 holds the read, write and execute bits of the group and
        // 0x07 those of others, so the folder must be closed to everyone but its owner.
        EXPECT_EQ(int(QFileInfo(QFileInfo(name).path()).permissions()) & 0x77, 0);
    }
    EXPECT_EQ(zip->AddFile(Selected(u"a.txt"_s), dir, context), eoContinue);
    zip->FinishDirectory(dir, context);
    other.AbandonDirectory(otherDir);
    const QString arrived = tmp.path() + u"/arrived.zip"_s;
    WriteFile(arrived, ftp.Files[u"/backup/backup.zip"_s]);
    EXPECT_EQ(PyZip(arrived).Data,
              (std::map<QString, QByteArray> {{u"a.txt"_s, QByteArray("first run")}}));
    EXPECT_EQ(QDir(Temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

// ---- Sources deleted after the backup

TEST_F(ZipDestinationTest, SourcesGoOnlyOnceTheirArchiveIsInPlace)
{
    task.DeleteFile = true;
    File(u"sub/x.txt"_s, "x");
    File(u"sub/y.txt"_s, "y");
    TArchiveDir dir = DirOf(u"sub"_s);
    TScanDirContext context = ContextOf(u"sub"_s);
    ASSERT_TRUE(zip->OpenDirArchive(dir, context));
    EXPECT_EQ(zip->AddFile(Selected(u"sub/x.txt"_s), dir, context), eoContinue);
    EXPECT_EQ(zip->AddFile(Selected(u"sub/y.txt"_s), dir, context), eoContinue);
    // Written into the archive, which is not complete yet: the sources are still there.
    EXPECT_TRUE(QFile::exists(Src + u"/sub/x.txt"_s));
    EXPECT_TRUE(QFile::exists(Src + u"/sub/y.txt"_s));
    // The full source paths wait in this list, in the order of adding, until the archive is in
    // place. FinishDirectory then deletes the files and empties the list.
    EXPECT_EQ(state.ArchivedSources, (QStringList {Src + u"/sub/x.txt"_s, Src + u"/sub/y.txt"_s}));
    zip->FinishDirectory(dir, context);
    EXPECT_FALSE(QFile::exists(Src + u"/sub/x.txt"_s));
    EXPECT_FALSE(QFile::exists(Src + u"/sub/y.txt"_s));
    EXPECT_TRUE(
        log.Contains(u"      File was moved to Recycle Bin: \""_s + Src + u"/sub/x.txt\""_s));
    EXPECT_TRUE(state.ArchivedSources.isEmpty());
    EXPECT_EQ(PyZip(Dst + u"/sub/backup.zip"_s).Data,
              (std::map<QString, QByteArray> {{u"x.txt"_s, "x"}, {u"y.txt"_s, "y"}}));
    EXPECT_EQ(counters.ErrorCount, 0);
}

TEST_F(ZipDestinationTest, AnArchiveThatIsNotInPlaceKeepsItsSources)
{
    task.DeleteFile = true;
    File(u"sub/x.txt"_s, "x");
    // The older archive cannot be deleted, so the new one cannot take its place.
    WriteFile(Dst + u"/sub/backup.zip"_s, "older", QFileDevice::ReadOwner);
    EXPECT_TRUE(Walk());
    EXPECT_TRUE(QFile::exists(Src + u"/sub/x.txt"_s));
    // The list has to be emptied after the failure too: the walk goes on to the root's archive,
    // and once that one is placed a path left here would be deleted although its own archive never
    // arrived.
    EXPECT_TRUE(state.ArchivedSources.isEmpty());
    EXPECT_TRUE(log.Contains(u"B: Error deleting file: \""_s + Dst + u"/sub/backup.zip\""_s));
    EXPECT_EQ(counters.ErrorCount, 1);
    // The new archive stays under its temporary name; the older one as it was.
    EXPECT_EQ(ReadAll(Dst + u"/sub/backup.zip"_s), "older");
    EXPECT_EQ(PyZip(Dst + u"/sub/backup.tmp.zip"_s).Data,
              (std::map<QString, QByteArray> {{u"x.txt"_s, "x"}}));
    EXPECT_FALSE(log.Contains(u"Recycle Bin"_s));

    // The run's archive: a stopped run keeps every source it had queued; a finished one
    // deletes them once the archive is in place.
    task.DestMode = 4;
    // The stopped round comes first because it leaves x.txt in place; the second round needs that
    // file and ends with it deleted.
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped);
        QFile::remove(Dst + u"/backup.zip"_s);
        Make();
        TArchivePlace place;
        place.FinalName = Dst + u"/backup.zip"_s;
        place.TempName = InsertSuffix(place.FinalName, u".tmp"_s);
        zip->BeginRunArchive(zip->CreateWriter(place.TempName, Src), place);
        EXPECT_TRUE(Walk());
        EXPECT_TRUE(QFile::exists(Src + u"/sub/x.txt"_s));
        EXPECT_EQ(state.ArchivedSources, QStringList {Src + u"/sub/x.txt"_s});
        // Set between the walk and the finish, so both rounds have queued the source in the same
        // way and differ in the status that FinishRunArchive finds.
        state.BuStatus = stopped ? bsCanceled : bsOK;
        EXPECT_EQ(zip->FinishRunArchive(counters, false), !stopped);
        EXPECT_TRUE(state.ArchivedSources.isEmpty());
        EXPECT_EQ(QFile::exists(Src + u"/sub/x.txt"_s), stopped);
        EXPECT_EQ(QFile::exists(Dst + u"/backup.zip"_s), !stopped);
    }
}

} // namespace
} // namespace qv
