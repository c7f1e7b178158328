#include "engine/PreviewList.h"

#include "base/DestUtils.h"
#include "files/FileAttributes.h"

#include "EngineDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using qv::test::Str;

namespace qv {
namespace {

// A source tree with files that the selection takes and files it leaves out:
//   a.txt (archive bit), b.log (type excluded), Qarvon.lock (never listed)
//   docs/x.txt (no archive bit), docs/y.tmp (name filter), docs/sub/w.txt (archive bit)
//   old/z.txt (old is tagged), link -> docs, docs/sub/up -> the source itself
class PreviewListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FRoot = FDir.path() + u"/src"_s;
        struct TFile
        {
            const char16_t* name;
            int size;
            quint32 attr;
        };
        for (const TFile& f :
             {TFile {u"a.txt", 10, faArchive}, TFile {u"b.log", 20, faArchive},
              TFile {u"Qarvon.lock", 1, faArchive}, TFile {u"docs/x.txt", 30, faNormal},
              TFile {u"docs/y.tmp", 40, faArchive}, TFile {u"docs/sub/w.txt", 50, faArchive},
              TFile {u"old/z.txt", 60, faArchive}}) {
            const QString path = FRoot + u'/' + QString::fromUtf16(f.name);
            ASSERT_NO_FATAL_FAILURE(test::WriteFile(path, QByteArray(f.size, 'x')));
            ASSERT_EQ(FileSetAttr(path, f.attr, false), 0) << Str(path);
        }
        ASSERT_TRUE(QFile::link(FRoot + u"/docs"_s, FRoot + u"/link"_s));
        ASSERT_TRUE(QFile::link(FRoot, FRoot + u"/docs/sub/up"_s));
        FEntry.Exclude.Add(u"LOG"_s);
        FEntry.FFilter->SetFilter(u"*.tmp"_s);
        FEntry.FFilter->SetMode(fmExclude);
        FEntry.SubDirList.Add(FRoot + u"/old/"_s);
    }

    // Each folder line with its count and the sorted names of the files listed under it, the
    // folders sorted: the order of a folder's entries is the file system's own.
    QStringList Walk(const TPreviewWalk& walk, const TSelectionRun& run = {})
    {
        test::TRecordingLog log;
        TFileSelection selection(run, log);
        Lines.clear();
        Count = 0;
        Size = 0;
        ListBackupFiles(selection, walk, FRoot, QString(), QString(), false, Count, Size, Lines,
                        FEntry);
        QStringList folders;
        for (qsizetype i = 0; i < Lines.size(); ++i) {
            const TPreviewEntry& e = Lines[i];
            EXPECT_NE(e.Text.at(0), u' ') << "a file line before any folder line";
            QStringList files;
            qsizetype j = i + 1;
            for (; j < Lines.size() && Lines[j].Text.startsWith(u' '); ++j)
                files << Lines[j].Text.mid(1).section(u'|', 0, 0);
            EXPECT_EQ(e.Count, int(files.size())) << Str(e.Text);
            files.sort();
            folders << e.Text + u'=' + files.join(u',');
            i = j - 1;
        }
        folders.sort();
        return folders;
    }

    QTemporaryDir FDir;
    QString FRoot;
    TExtensionList FEntry {TTimePeriod {}, sdmNormal};
    TPreviewList Lines;
    int Count = 0;
    qint64 Size = 0;
};

TEST_F(PreviewListTest, AllExceptTaggedTakesWhatTheRunTakes)
{
    EXPECT_EQ(
        Walk({}),
        (QStringList {u"#./old="_s, u"*./=a.txt"_s, u"*./docs/sub=w.txt"_s, u"*./docs=x.txt"_s}));
    EXPECT_EQ(Count, 3);
    EXPECT_EQ(Size, 10 + 30 + 50);
    // The file line carries the time and the size as the preview shows them.
    const auto a = std::find_if(Lines.cbegin(), Lines.cend(), [](const TPreviewEntry& e) {
        return e.Text.startsWith(u" a.txt|");
    });
    ASSERT_NE(a, Lines.cend());
    EXPECT_TRUE(a->Text.endsWith(u'|' + SizeToStr(10, false))) << Str(a->Text);
    EXPECT_EQ(a->Text.count(u'|'), 2);
}

TEST_F(PreviewListTest, TheExcludedPreviewShowsWhatTheRunLeavesOut)
{
    TPreviewWalk walk;
    walk.Invert = true;
    // The tagged folder and everything below it are left out; the lock file is never listed.
    EXPECT_EQ(Walk(walk),
              (QStringList {u"#./old="_s, u"*./=b.log"_s, u"*./docs/sub="_s, u"*./docs=y.tmp"_s}));
    EXPECT_EQ(Count, 2);
}

TEST_F(PreviewListTest, TaggedOnlyWalksUntaggedFoldersForTheTagsBelowThem)
{
    FEntry.IncludeDirs = true;
    FEntry.SubDirList.Clear();
    FEntry.SubDirList.Add(FRoot + u"/docs/"_s);
    // No file of the source root itself, everything below the tagged folder.
    EXPECT_EQ(Walk({}),
              (QStringList {u"#./="_s, u"#./old="_s, u"*./docs/sub=w.txt"_s, u"*./docs=x.txt"_s}));
    TPreviewWalk walk;
    walk.Invert = true;
    walk.FullPath = true;
    // Left out: what the filters leave out of the untagged folders; the tagged folder is not
    // entered.
    EXPECT_EQ(Walk(walk),
              (QStringList {u"#"_s + FRoot + u"/docs="_s, u"*"_s + FRoot + u"/old="_s,
                            u"*"_s + FRoot + u"=b.log"_s}));
}

TEST_F(PreviewListTest, TheArchiveBitDecidesWhereTheRunsFileRulesApplyIt)
{
    TSelectionRun run;
    run.UseArch = true;
    run.OnlyArch = true;
    TPreviewWalk walk;
    walk.CheckArchive = true;
    EXPECT_EQ(Walk(walk, run),
              (QStringList {u"#./old="_s, u"*./=a.txt"_s, u"*./docs/sub=w.txt"_s, u"*./docs="_s}));
    walk.Invert = true;
    // Selected files without the archive bit.
    EXPECT_EQ(Walk(walk, run),
              (QStringList {u"#./old="_s, u"*./="_s, u"*./docs/sub="_s, u"*./docs=x.txt"_s}));
    // Where the run compares the bit with the destination instead, it selects nothing here.
    run.OnlyArch = false;
    walk.Invert = false;
    EXPECT_EQ(
        Walk(walk, run),
        (QStringList {u"#./old="_s, u"*./=a.txt"_s, u"*./docs/sub=w.txt"_s, u"*./docs=x.txt"_s}));
}

TEST_F(PreviewListTest, LinksAreWalkedOnlyWhenAskedAndNeverInACircle)
{
    TPreviewWalk walk;
    walk.UseJunctions = true;
    EXPECT_EQ(Walk(walk),
              (QStringList {u"#./old="_s, u"*./=a.txt"_s, u"*./docs/sub=w.txt"_s,
                            u"*./docs=x.txt"_s, u"*./link/sub=w.txt"_s, u"*./link=x.txt"_s}));
}

// As in the run: a link to a file is no file of the tree, and links that lead from one folder
// to another and back show each folder once below the other.
TEST_F(PreviewListTest, FileLinksAreLeftOutAndALoopOfLinksEndsAtAFolderOnTheWay)
{
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(FRoot + u"/p/p.txt"_s, "p"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(FRoot + u"/q/q.txt"_s, "q"));
    ASSERT_TRUE(QFile::link(FRoot + u"/q"_s, FRoot + u"/p/next"_s));
    ASSERT_TRUE(QFile::link(FRoot + u"/p"_s, FRoot + u"/q/next"_s));
    ASSERT_TRUE(QFile::link(FRoot + u"/a.txt"_s, FRoot + u"/alias.txt"_s));
    TPreviewWalk walk;
    walk.UseJunctions = true;
    const QStringList lines = Walk(walk);
    for (const QString& line : {u"*./=a.txt"_s, u"*./p=p.txt"_s, u"*./p/next=q.txt"_s,
                                u"*./q=q.txt"_s, u"*./q/next=p.txt"_s})
        EXPECT_TRUE(lines.contains(line)) << Str(line) << '\n' << Str(lines.join(u'\n'));
    EXPECT_TRUE(lines.filter(u"next/next"_s).isEmpty()) << Str(lines.join(u'\n'));
}

TEST_F(PreviewListTest, AFolderThatCannotBeReadGetsItsLineAndNothingBelowIt)
{
    FRoot += u"/gone"_s;
    EXPECT_EQ(Walk({}), QStringList {u"*./="_s});
    EXPECT_EQ(Count, 0);
}

TEST_F(PreviewListTest, AFolderWithoutReadPermissionShowsNoFilesAndNoFoldersBelowIt)
{
    if (test::RanAsNobody())
        return;
    ASSERT_TRUE(QFile::setPermissions(FRoot + u"/docs"_s, QFile::ExeOwner));
    const QStringList folders = Walk({});
    ASSERT_TRUE(QFile::setPermissions(FRoot + u"/docs"_s,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_EQ(folders, (QStringList {u"#./old="_s, u"*./=a.txt"_s, u"*./docs="_s}));
}

// The lines of the walk in the preview's model: what each directory choice shows.
TEST_F(PreviewListTest, ThePreviewShowsTheWalkByTheDirectoryChoice)
{
    ASSERT_TRUE(QDir().mkpath(FRoot + u"/docs/empty"_s));
    FEntry.IncludeDirs = true;
    FEntry.SubDirList.Clear();
    FEntry.SubDirList.Add(FRoot + u"/docs/"_s);
    FEntry.FFilter->SetMode(fmOff);
    test::TRecordingLog log;
    TFileSelection selection({}, log);
    ListBackupFiles(selection, {}, FRoot, QString(), QString(), false, Count, Size, Lines, FEntry);
    TSelectionPreview preview;
    preview.SetList(&Lines, false, false);
    const auto shown = [&preview](TPreviewDirs dirs) {
        preview.UpdateList(dirs);
        QStringList names;
        for (int row = 0; row < preview.rowCount(); ++row)
            names << preview.Cell(row, 0) + u'|' + preview.Cell(row, 1);
        names.sort();
        return names;
    };
    const QStringList selected
        = {u"./docs/empty|No files"_s, u"./docs/sub|1 file"_s, u"./docs|2 files"_s};
    QStringList files;
    for (const TPreviewEntry& e : std::as_const(Lines))
        if (e.Text.startsWith(u' '))
            files << e.Text.mid(1).section(u'|', 0, 0) + u'|' + e.Text.section(u'|', 1, 1);
    files.sort();
    ASSERT_EQ(files.size(), 3) << "x.txt, y.tmp and w.txt";
    EXPECT_EQ(shown(pdAll),
              (QStringList {u"./docs/empty|No files"_s, u"./docs/sub|1 file"_s, u"./docs|2 files"_s,
                            u"./old|excluded"_s, u"./|excluded"_s}
               + files));
    EXPECT_EQ(shown(pdSelected), selected + files);
    // The folder without files goes, the folders with files stay.
    EXPECT_EQ(shown(pdNotEmpty), QStringList(selected.mid(1) + files));
}

} // namespace
} // namespace qv
