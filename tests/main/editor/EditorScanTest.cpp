// The editor's scans of source folders, on real trees made in a temporary folder: how files
// are split by type and counted, which folders the tags and links let in, a cancel in the
// middle, the threshold of automatic updates, and the totals held against what a real backup
// run copies and what find lists.

#include "editor/EditorScan.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/PathUtils.h"
#include "editor/BackupEditor.h"
#include "editor/SourceList.h"
#include "engine/BackupJob.h"
#include "engine/EngineServices.h"
#include "engine/FileSelection.h"
#include "platform/DateTime.h"
#include "task/TaskData.h"

#include "EditorDoubles.h"
#include "EngineDoubles.h"
#include "FakeMounts.h"
#include "RunFiles.h"
#include "RunFolders.h"
#include "ScriptedPrompts.h"
#include "TaskFixture.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::ExpectConsistent;
using test::Str;

// Holds the latest texts and button state that ShowFileTotals hands to its view. Later calls
// overwrite earlier ones, so a test reads the fields right after the call it checks.
// ButtonsEnabled starts as false, which means a true there must have come from the editor.
class TRecordingTotals : public TTotalsView
{
public:
    void ShowSumTotals(const QString& text) override { Sum = text; }
    void ShowEntryTotals(const QString& included, const QString& excluded) override
    {
        Included = included;
        Excluded = excluded;
    }
    void EnableUpdateButtons(bool enabled) override { ButtonsEnabled = enabled; }
    QString Sum, Included, Excluded;
    bool ButtonsEnabled = false;
};

// Type -> "count/bytes" of one type list.
QMap<QString, QString> Stats(const TTypeList& list)
{
    // A QMap compares by key, so the order in which the file system yields the types does not
    // matter to the tests.
    QMap<QString, QString> r;
    for (int i = 0; i < list.Count(); ++i) {
        const TExtListData* d = list.Data(i);
        // The dash tells a type without a data record from one the scan met but took no file of,
        // which reads "0/0".
        r[list[i]] = d ? u"%1/%2"_s.arg(d->FileCount).arg(d->SizeCount) : u"-"_s;
    }
    return r;
}

class EditorScanTest : public ::testing::Test
{
protected:
    // FTask and FView are declared before FEditor, so they exist when the editor is constructed
    // from them and outlive it when the fixture is torn down.
    EditorScanTest()
        : FEditor(FTask, FView)
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Root = FDir.path() + u"/src"_s;
        FEditor.Scan().SetTotalsView(&FTotals);
    }

    // Writes size bytes of 'x', so expected byte counts are plain sums of the sizes given. Folders
    // on the way, such as sub in "sub/d.Txt", need no call of their own. A fatal failure in here
    // marks the test as failed but returns from this helper alone, not from the test body.
    void File(const QString& rel, qsizetype size)
    {
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Root + u'/' + rel, QByteArray(size, 'x')));
    }
    void Dir(const QString& rel) { ASSERT_TRUE(QDir().mkpath(Root + u'/' + rel)); }
    // A symbolic link at Rel (below Root) to Target (absolute, or below Root without "/").
    void Link(const QString& rel, const QString& target)
    {
        // The link text is made absolute because a relative one would be resolved from the folder
        // that holds the link: "a" stored in a/b/up would mean a/b/a instead of the folder a below
        // Root.
        const QString t = target.startsWith(u'/') ? target : Root + u'/' + target;
        // symlink does not ask whether the target exists, but it fails if the parent folder is
        // missing or the name is taken. The tests therefore write files into a folder before they
        // put a link there.
        ASSERT_EQ(::symlink(QFile::encodeName(t).constData(),
                            QFile::encodeName(Root + u'/' + rel).constData()),
                  0);
    }
    // Gives the form used for tagged folders, with the delimiter at the end: "out/deep" becomes
    // Root/out/deep/, and an empty name stands for the source root itself.
    QString Path(const QString& rel) const
    {
        return AddTrailingDelimiter(rel.isEmpty() ? Root : Root + u'/' + rel);
    }

    // A source entry for Root at the end of the list, with its line.
    TExtensionList& Add(const QString& path = QString())
    {
        auto entry = std::make_unique<TExtensionList>(FTask.DefaultPeriod(), sdmNormal);
        entry->VPath = entry->SPath = path.isEmpty() ? Root : path;
        entry->IsAvailable = true;
        // The reference is taken before the move. Moving the unique_ptr hands over ownership and
        // leaves the object where it is, so references from earlier calls stay valid while
        // SourceDirs grows.
        TExtensionList& e = *entry;
        FTask.SourceDirs.push_back(std::move(entry));
        // The entry must already be in SourceDirs, since the list line is made from its index.
        // Tests count on that order: the first Add is selected with index 0, the second with 1.
        FEditor.Sources().InsertEntry(int(FTask.SourceDirs.size()) - 1);
        return e;
    }
    // With showStatus the scan reports to FView through busy and status calls, which the tests of
    // cancelling and of nested scans depend on. The default keeps FView out of the other tests.
    bool Scan(TExtensionList& e, bool showStatus = false)
    {
        return FEditor.Scan().ScanSourceDir(e, showStatus);
    }

    QTemporaryDir FDir;
    QString Root;
    TTaskData FTask;
    test::TRecordingEditorView FView;
    TBackupEditor FEditor;
    TRecordingTotals FTotals;
};

// ---- Types and counts

TEST_F(EditorScanTest, SplitsFilesByTypeAsTheModeLeadsNewTypes)
{
    // Seven of these count. TXT collects a.txt, B.TXT and sub/d.Txt whatever their case, 10 + 20 +
    // 40 = 70 bytes, and README, having no extension, goes under "<ohne>". The link and the lock
    // file below appear in no type and not in TCount.
    File(u"a.txt"_s, 10);
    File(u"B.TXT"_s, 20);
    File(u"c.doc"_s, 30);
    File(u"README"_s, 5);
    File(u"sub/d.Txt"_s, 40);
    File(u"sub/e.log"_s, 50);
    File(u"sub/big.bin"_s, 5000);
    Link(u"flink.txt"_s, u"a.txt"_s); // a link to a file is never the run's
    File(u"Qarvon.lock"_s, 1); // the lock file of a running backup

    struct TCase
    {
        const char* Name;
        TIncludeMode Mode;
        QStringList Include, Exclude;
        // Types the scan finds itself are entered in upper case, while a type already listed keeps
        // its spelling. That is why the second case expects "txt" and the others "TXT".
        QMap<QString, QString> WantInclude, WantExclude;
        int ICount;
    } cases[] = {
        {"all except DOC: new types are backed up",
         buExclude,
         {},
         {u"DOC"_s},
         {{u"TXT"_s, u"3/70"_s},
          {u"<ohne>"_s, u"1/5"_s},
          {u"LOG"_s, u"1/50"_s},
          {u"BIN"_s, u"1/5000"_s}},
         {{u"DOC"_s, u"1/30"_s}},
         6},
        {"only TXT: new types are not",
         buInclude,
         {u"txt"_s},
         {},
         {{u"txt"_s, u"3/70"_s}},
         {{u"DOC"_s, u"1/30"_s},
          {u"<ohne>"_s, u"1/5"_s},
          {u"LOG"_s, u"1/50"_s},
          {u"BIN"_s, u"1/5000"_s}},
         3},
        {"only these, none named: nothing is backed up",
         buInclude,
         {},
         {},
         {},
         {{u"TXT"_s, u"3/70"_s},
          {u"DOC"_s, u"1/30"_s},
          {u"<ohne>"_s, u"1/5"_s},
          {u"LOG"_s, u"1/50"_s},
          {u"BIN"_s, u"1/5000"_s}},
         0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share one tree but add an entry each, so no counts carry over from one to the
        // next, and the entries end up at the indexes 0 to 2.
        TExtensionList& e = Add();
        e.InclMode = c.Mode;
        for (const QString& t : c.Include)
            e.Include.Add(t);
        for (const QString& t : c.Exclude)
            e.Exclude.Add(t);
        ASSERT_TRUE(Scan(e));
        EXPECT_EQ(Stats(e.Include), c.WantInclude);
        EXPECT_EQ(Stats(e.Exclude), c.WantExclude);
        EXPECT_EQ(e.ICount, c.ICount);
        // TCount takes in files of included and excluded types alike, so it is 7 in the three
        // cases while ICount goes from 6 to 3 to 0.
        EXPECT_EQ(e.TCount, 7);
        ExpectConsistent(e);
        // A rescan gives the same again: counts are zeroed, not added to.
        ASSERT_TRUE(Scan(e));
        EXPECT_EQ(Stats(e.Include), c.WantInclude);
        EXPECT_EQ(e.TCount, 7);
    }
    // Index 2 is the entry of the last case, whose include list stayed empty, so its included
    // total must read as no files.
    FEditor.Sources().SetSelectedIndex(2);
    FEditor.ShowFileTotals();
    EXPECT_EQ(FTotals.Included, u"No files"_s);
}

TEST_F(EditorScanTest, FilesTheFiltersRejectLeaveTheirTypeWithZeroCounts)
{
    File(u"a.txt"_s, 10);
    File(u"huge.iso"_s, 3000);
    File(u"old.log"_s, 10);
    File(u"sub/b.log"_s, 20);
    TExtensionList& e = Add();
    // The size limit rejects huge.iso with its 3000 bytes, and the name filter below rejects
    // old.log. Both types stay listed: ISO with 0/0, and LOG with just the 20 bytes of sub/b.log.
    e.SizeLimits = {szSmaller, 0, 1000};
    e.FFilter->SetMode(fmExclude);
    e.FFilter->SetFilter(u"old.*"_s);
    ASSERT_TRUE(Scan(e));
    EXPECT_EQ(Stats(e.Include),
              (QMap<QString, QString> {
                  {u"TXT"_s, u"1/10"_s}, {u"ISO"_s, u"0/0"_s}, {u"LOG"_s, u"1/20"_s}}));
    EXPECT_EQ(e.TCount, 4);
    EXPECT_EQ(e.ICount, 2);
    // A file rejected by size or name is not an excluded file. It raises TCount alone, so ICount
    // and ECount together can be less than TCount, here 2 + 0 against 4.
    EXPECT_EQ(e.ECount, 0);
    ExpectConsistent(e);
}

TEST_F(EditorScanTest, DateFiltersCountFromTheScansDay)
{
    File(u"a.txt"_s, 3);
    struct TCase
    {
        const char* Name;
        TTimeRef Ref;
        // An offset in days. The file was written a moment ago, so -1 puts the limit at the start
        // of yesterday and lets it in, while 1 puts it at the start of tomorrow and keeps it out.
        TDateTime Dat1; // from Heute
        int ICount;
    } cases[] = {
        {"written since yesterday", trModify, -1, 1}, {"written since tomorrow", trModify, 1, 0},
        {"made since yesterday", trCreate, -1, 1},    {"made since tomorrow", trCreate, 1, 0},
        {"either since yesterday", trBoth, -1, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TExtensionList& e = Add();
        e.TmPeriod.Mode = tmNewer;
        e.TmPeriod.TmRef = c.Ref;
        // A TDateTime counts days, with the time of day as its fraction. Cutting the fraction off
        // gives midnight, the same value the scan keeps in Heute.
        e.TmPeriod.Dat1 = std::trunc(Now()) + c.Dat1;
        ASSERT_TRUE(Scan(e));
        EXPECT_EQ(FEditor.Scan().Heute(), std::trunc(Now()));
        EXPECT_EQ(e.ICount, c.ICount);
        EXPECT_EQ(e.TCount, 1);
    }
}

TEST_F(EditorScanTest, ExtensionFilterSortsTypesAndGivesTheRunItsMode)
{
    File(u"a.txt"_s, 1);
    File(u"b.doc"_s, 2);
    File(u"c.log"_s, 4);
    File(u"d"_s, 8);
    struct TCase
    {
        TFilterMode Mode;
        TIncludeMode Want;
        QStringList Include, Exclude;
    } cases[] = {
        {fmInclude, buInclude, {u"TXT"_s, u"DOC"_s}, {u"LOG"_s, u"<ohne>"_s}},
        {fmExclude, buExclude, {u"LOG"_s, u"<ohne>"_s}, {u"TXT"_s, u"DOC"_s}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.Mode));
        TExtensionList& e = Add();
        // Left over from before the filter: the filter alone decides now.
        e.InclMode = buExclude;
        e.Exclude.Add(u"TXT"_s);
        e.EFilter->SetMode(c.Mode);
        // One filter with two alternatives, written in lower case on purpose: it has to match
        // types that the scan names TXT and DOC.
        e.EFilter->SetFilter(u"txt|doc"_s);
        ASSERT_TRUE(Scan(e));
        // The lists are filled in the order the folder is read, which the file system decides, so
        // both sides are sorted before they are compared.
        QStringList inc = e.Include.Names(), exc = e.Exclude.Names();
        inc.sort();
        exc.sort();
        QStringList wantInc = c.Include, wantExc = c.Exclude;
        wantInc.sort();
        wantExc.sort();
        EXPECT_EQ(inc, wantInc);
        EXPECT_EQ(exc, wantExc);
        // The mode follows the direction of the filter. In the first case buInclude must replace
        // the buExclude set above, otherwise the run would take types that the filter rejects.
        EXPECT_EQ(e.InclMode, c.Want);
        ExpectConsistent(e);
        // What the run then takes: never a type an including filter rejects, also one the
        // scan did not meet.
        test::TRecordingLog log;
        TFileSelection sel(TSelectionRun {}, log);
        QString key;
        // The scan never met the type of x.new, so neither list holds it and the mode alone
        // decides: an including filter leaves it out, an excluding one lets it in.
        for (const QString& name : {u"x.txt"_s, u"x.DOC"_s, u"x.log"_s, u"x"_s, u"x.new"_s}) {
            const bool matches = name.endsWith(u"txt"_s) || name.endsWith(u"DOC"_s);
            EXPECT_EQ(sel.IsTypeSelected(name, e, key), c.Mode == fmInclude ? matches : !matches)
                << Str(name);
        }
    }
}

// ---- Folders: tags and links

TEST_F(EditorScanTest, TagsDecideWhichFoldersCount)
{
    // Sizes are powers of two, so a byte sum tells exactly which files were counted. A result of 7
    // can only be r.txt, i.txt and j.txt, and 22 would be i.txt, j.txt and p.txt.
    File(u"r.txt"_s, 1);
    File(u"in/i.txt"_s, 2);
    File(u"in/deep/j.txt"_s, 4);
    File(u"out/o.txt"_s, 8);
    File(u"out/deep/p.txt"_s, 16);
    struct TCase
    {
        const char* Name;
        // Turns the meaning of the tags around: when false they name the folders to leave out,
        // when true the folders to take together with what lies below them.
        bool IncludeDirs;
        QStringList Tagged;
        qint64 Bytes;
        int Count;
    } cases[] = {
        {"an excluded folder is not entered", false, {u"out"_s}, 1 + 2 + 4, 3},
        {"an excluded subfolder alone", false, {u"in/deep"_s}, 1 + 2 + 8 + 16, 4},
        {"an included folder brings its subtree", true, {u"in"_s}, 2 + 4, 2},
        {"an included folder deep below untagged ones", true, {u"out/deep"_s}, 16, 1},
        // As the run: the root's own files stay out of a source of tagged folders.
        {"the tagged root brings the subfolders", true, {u""_s}, 2 + 4 + 8 + 16, 4},
        {"nothing tagged takes nothing", true, {}, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TExtensionList& e = Add();
        e.IncludeDirs = c.IncludeDirs;
        for (const QString& t : c.Tagged)
            e.SubDirList.Add(Path(t));
        ASSERT_TRUE(Scan(e));
        EXPECT_EQ(e.IBytes, c.Bytes);
        EXPECT_EQ(e.ICount, c.Count);
        // Files in folders left out are not met at all and so are missing from TCount too, unlike
        // files that a size or name filter rejects.
        EXPECT_EQ(e.TCount, c.Count);
    }
}

TEST_F(EditorScanTest, FolderLinksAreFollowedOnceAndLoopsEnd)
{
    const QString outside = FDir.path() + u"/outside"_s;
    File(u"a/b/x.txt"_s, 1);
    // Link comes after File because a/b must exist first. Followed blindly, this link would lead
    // through a/b/up/b/up without end.
    Link(u"a/b/up"_s, u"a"_s); // back to a folder of the walk
    Link(u"self"_s, Root); // the source itself
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(outside + u"/p/fp.txt"_s, "12"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(outside + u"/r/fr.txt"_s, "1234"));
    // A loop of links outside the source: p/q -> r, r/s -> p.
    ASSERT_EQ(::symlink(QFile::encodeName(outside + u"/r"_s).constData(),
                        QFile::encodeName(outside + u"/p/q"_s).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside + u"/p"_s).constData(),
                        QFile::encodeName(outside + u"/r/s"_s).constData()),
              0);
    // The way into the loop. Following it gives fp.txt in p, then fr.txt through q, and ends at s,
    // which leads back to p. With x.txt that makes three files and 1 + 2 + 4 = 7 bytes.
    Link(u"in"_s, outside + u"/p"_s);

    struct TCase
    {
        bool UseJunctions;
        qint64 Bytes;
    } cases[] = {{false, 1}, {true, 1 + 2 + 4}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.UseJunctions);
        // Following links is a setting of the task, not of the entry, so it has to be set before
        // the scan starts.
        FTask.UseJunctions = c.UseJunctions;
        TExtensionList& e = Add();
        ASSERT_TRUE(Scan(e));
        EXPECT_EQ(e.IBytes, c.Bytes);
        EXPECT_EQ(e.ICount, c.UseJunctions ? 3 : 1);
    }
}

TEST_F(EditorScanTest, UnreadableFoldersAreSkippedSilently)
{
    if (test::RanAsNobody())
        return;
    File(u"a.txt"_s, 1);
    File(u"locked/b.txt"_s, 2);
    File(u"locked/deeper/c.txt"_s, 4);
    File(u"open/d.txt"_s, 8);
    const QByteArray locked = QFile::encodeName(Root + u"/locked"_s);
    // Mode 0 takes away both listing and entering the folder, so deeper/c.txt is out of reach as
    // well. Permission bits do not hold back root.
    ASSERT_EQ(::chmod(locked.constData(), 0), 0);
    TExtensionList& e = Add();
    // The result is kept and checked after the mode is restored. An ASSERT around the scan itself
    // would return at once on failure and leave a folder that the temporary folder's cleanup could
    // not empty.
    const bool scanned = Scan(e);
    ::chmod(locked.constData(), 0755);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(e.IBytes, 1 + 8);
    EXPECT_EQ(e.TCount, 2);
}

// ---- Cancel, missing folders, rescans

TEST_F(EditorScanTest, CancelOrAMissingFolderLeavesTheEntryAsItWas)
{
    for (const char* d : {"d1", "d2", "d3"})
        for (const char* f : {"a.txt", "b.doc"})
            File(QString::fromLatin1(d) + u'/' + QString::fromLatin1(f), 10);
    TExtensionList& scanned = Add();
    ASSERT_TRUE(Scan(scanned));
    TExtensionList& fresh = Add();
    // Added after the first scan, so that a scan which handed over partial results would show: the
    // type XYZ would turn up in an entry that must not change.
    File(u"d2/new.xyz"_s, 100);

    for (TExtensionList* e : {&scanned, &fresh}) {
        // A copy is needed because the scan works on the entry itself. One entry already holds
        // counts and the other is still empty, and both must come out unchanged.
        const TExtensionList before(*e);
        FView.Calls.clear();
        FView.StatusLines = 0;
        // Cancel is pressed while the second folder is read.
        FView.StopAfterLines = 3;
        EXPECT_FALSE(Scan(*e, true));
        EXPECT_EQ(Stats(e->Include), Stats(before.Include));
        EXPECT_EQ(Stats(e->Exclude), Stats(before.Exclude));
        EXPECT_EQ(e->TCount, before.TCount);
        EXPECT_EQ(e->ICount, before.ICount);
        EXPECT_EQ(e->IBytes, before.IBytes);
        // One busy and one unbusy call, in that order, show that the cancelled scan closed what it
        // opened. Calls was emptied above, so nothing from the previous entry is mixed in.
        ASSERT_EQ(FView.Calls.size(), 2);
        EXPECT_TRUE(FView.Calls[0].startsWith(u"busy "_s)) << Str(FView.Calls[0]);
        EXPECT_TRUE(FView.Calls[0].endsWith(u"|cancel"_s)) << Str(FView.Calls[0]);
        EXPECT_EQ(FView.Calls[1], u"unbusy"_s);
        EXPECT_FALSE(FView.Busy);
    }
    EXPECT_EQ(fresh.Include.Count(), 0);

    // Switches the cancel off, so that the refusal below can only come from the missing folder.
    // The count of 7 is a marker that a scan zeroing the entry too early would wipe out.
    FView.StopAfterLines = -1;
    TExtensionList& missing = Add(FDir.path() + u"/gone"_s);
    missing.TCount = 7;
    EXPECT_FALSE(Scan(missing, true));
    EXPECT_EQ(missing.TCount, 7);
    EXPECT_FALSE(FView.Busy);
}

// A window whose status line breaks once a folder's files were counted.
class TBreakingView : public test::TRecordingEditorView
{
public:
    void BusyStatusText(int index, const QString& text) override
    {
        // The base class records the text before the throw. Clearing Break makes the same view
        // usable for the scan that follows the failed one.
        TRecordingEditorView::BusyStatusText(index, text);
        if (index == 2 && Break)
            throw std::runtime_error("broken");
    }
    bool Break = true;
};

// An error that breaks off a scan half way leaves the entry as it was and the editor no longer
// busy.
TEST_F(EditorScanTest, AnErrorInTheMiddleLeavesTheEntryAndEndsTheBusyState)
{
    File(u"a.txt"_s, 3);
    TTaskData task;
    // The fixture's editor is tied to its plain recording view, so the breaking view needs a task
    // and an editor of its own.
    TBreakingView view;
    TBackupEditor editor(task, view);
    auto entry = std::make_unique<TExtensionList>(task.DefaultPeriod(), sdmNormal);
    entry->VPath = entry->SPath = Root;
    entry->IsAvailable = true;
    // One file cannot give 42, so finding the value afterwards proves that the broken scan wrote
    // nothing into the entry.
    entry->ICount = 42;
    TExtensionList& e = *entry;
    task.SourceDirs.push_back(std::move(entry));
    editor.Sources().InsertEntry(0);

    EXPECT_THROW((void)editor.Scan().ScanSourceDir(e, true), std::runtime_error);
    EXPECT_FALSE(view.Busy);
    EXPECT_EQ(e.ICount, 42);
    EXPECT_EQ(e.TCount, 0);
    view.Break = false;
    // That a second scan is accepted shows the error also released the lock against nested scans,
    // not just the busy display.
    EXPECT_TRUE(editor.Scan().ScanSourceDir(e, true));
    EXPECT_EQ(e.ICount, 1);
}

TEST_F(EditorScanTest, AScanAskedForDuringAScanIsRefused)
{
    File(u"a.txt"_s, 3);
    File(u"sub/b.doc"_s, 4);
    TExtensionList& e = Add();
    TExtensionList& other = Add();
    int nested = 0;
    // Runs in the middle of the outer scan and tries both the entry being scanned and another one:
    // the refusal covers the whole editor, not a single entry.
    FView.OnPass = [&] {
        for (TExtensionList* x : {&e, &other}) {
            EXPECT_FALSE(Scan(*x, true));
            ++nested;
        }
    };
    ASSERT_TRUE(Scan(e, true));
    // The callback refers to local variables and expects a refusal, so it is removed before the
    // scan of other, which must succeed.
    FView.OnPass = nullptr;
    // Without this check the test would also pass if the callback had never run.
    EXPECT_GT(nested, 0);
    EXPECT_EQ(e.ICount, 2);
    EXPECT_EQ(e.IBytes, 7);
    EXPECT_EQ(other.TCount, 0);
    ExpectConsistent(e);
    EXPECT_TRUE(Scan(other));
}

TEST_F(EditorScanTest, RescanTakesTheDueEntriesAndStopsAtAFailure)
{
    File(u"a.txt"_s, 3);
    TExtensionList& due = Add();
    due.DoUpdate = true;
    due.SyncCount = 5;
    TExtensionList& notDue = Add();
    TExtensionList& gone = Add(FDir.path() + u"/gone"_s);
    gone.DoUpdate = true;
    TExtensionList& after = Add();
    after.DoUpdate = true;

    // Takes due, passes over notDue and fails at gone. A successful scan clears DoUpdate and
    // SyncCount, while a failed one leaves its mark set, so the entry remains due.
    FEditor.RescanSourceDirs(false, false);
    EXPECT_EQ(due.ICount, 1);
    EXPECT_FALSE(due.DoUpdate);
    EXPECT_EQ(due.SyncCount, 0u);
    EXPECT_EQ(notDue.TCount, 0);
    EXPECT_TRUE(gone.DoUpdate);
    EXPECT_TRUE(after.DoUpdate) << "the loop stops at the entry that failed";
    EXPECT_EQ(after.TCount, 0);

    // Takes gone out of the way, as it would otherwise fail again and stop the loop before it
    // reaches after.
    gone.DoUpdate = false;
    gone.Selected = false;
    notDue.Selected = false;
    FEditor.RescanSourceDirs(true, false);
    EXPECT_EQ(notDue.TCount, 0) << "an unticked entry is not due";
    EXPECT_EQ(after.ICount, 1);
    EXPECT_FALSE(after.DoUpdate);
}

// ---- Totals

TEST_F(EditorScanTest, TotalsTextCountsAndGroups)
{
    EXPECT_EQ(TotalsText(0, 0), u"No files"_s);
    EXPECT_EQ(TotalsText(1, 10), u"1 file totaling "_s + SizeToStr(10, false));
    EXPECT_EQ(TotalsText(2, 2048), u"2 files totaling "_s + SizeToStr(2048, false));
    // Digits are grouped from five places on: 9999 stays as it is, and 12345 gets its comma.
    EXPECT_EQ(TotalsText(9999, 1), u"9999 files totaling "_s + SizeToStr(1, false));
    EXPECT_EQ(TotalsText(12345, 1), u"12,345 files totaling "_s + SizeToStr(1, false));
}

TEST_F(EditorScanTest, MoreThan5000FilesHandUpdatesToTheUser)
{
    // Creates exactly as many files as the limit allows, one byte each, so the same number serves
    // below as file count and as byte count.
    for (int i = 0; i < AutoUpdateFileLimit; ++i)
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Root + u"/f%1.dat"_s.arg(i), "x"));
    TExtensionList& e = Add();
    TExtensionList& other = Add(FDir.path() + u"/other"_s);
    File(u"../other/o.txt"_s, 7);
    ASSERT_TRUE(Scan(other));
    other.Selected = false; // unticked: not in the sum

    struct TCase
    {
        int Files;
        bool Manual;
    } cases[] = {{5000, false}, {5001, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Files);
        if (c.Files > AutoUpdateFileLimit)
            File(u"extra.dat"_s, 1);
        ASSERT_TRUE(Scan(e));
        ASSERT_EQ(e.TCount, c.Files);
        FEditor.Sources().SetSelectedIndex(0);
        FEditor.ShowFileTotals();
        // The limit itself still counts as automatic: 5000 files leave NoAutoUpdate off, and the
        // one extra file turns it on along with the buttons.
        EXPECT_EQ(FEditor.NoAutoUpdate, c.Manual);
        EXPECT_EQ(FTotals.ButtonsEnabled, c.Manual);
        EXPECT_EQ(FTotals.Sum, TotalsText(c.Files, c.Files));
        EXPECT_EQ(FTotals.Included, TotalsText(c.Files, c.Files));
        EXPECT_EQ(FTotals.Excluded, u"No files"_s);
    }
    FEditor.Sources().SetSelectedIndex(1);
    FEditor.ShowFileTotals();
    // The selected entry decides, not the sum: other has one file, so updates are automatic again
    // although the large entry is still in the task. Its own totals are shown even though it is
    // unticked.
    EXPECT_FALSE(FEditor.NoAutoUpdate);
    EXPECT_EQ(FTotals.Included, TotalsText(1, 7));
}

// A source whose counts the task file did not hold (the reader leaves -1) and that was not
// scanned yet adds nothing to the sum; a task without sources shows no totals of one.
TEST_F(EditorScanTest, TotalsLeaveOutWhatWasNeverCounted)
{
    File(u"a.txt"_s, 4);
    File(u"b.txt"_s, 6);
    TExtensionList& counted = Add();
    ASSERT_TRUE(Scan(counted));
    TExtensionList& unknown = Add(FDir.path() + u"/later"_s);
    unknown.Selected = true;
    // Added up as they stand, the two -1 values would turn 2 files and 10 bytes into 1 file and 9
    // bytes.
    unknown.ICount = -1;
    unknown.IBytes = -1;
    FEditor.Sources().SetSelectedIndex(0);
    FEditor.ShowFileTotals();
    EXPECT_EQ(FTotals.Sum, TotalsText(2, 10));
    EXPECT_EQ(FTotals.Included, TotalsText(2, 10));

    FEditor.Sources().ClearDirList();
    FEditor.ShowFileTotals();
    EXPECT_EQ(FTotals.Sum, u"No files"_s);
    // With no entry to describe, the two entry texts are blank, whereas the sum still says that
    // there are no files.
    EXPECT_TRUE(FTotals.Included.isEmpty());
    EXPECT_TRUE(FTotals.Excluded.isEmpty());
}

// ---- The totals against a real backup run and find

// The task's source tree, backed up by a real run into an empty folder.
class EditorScanRunTest : public EditorScanTest
{
protected:
    void SetUp() override
    {
        EditorScanTest::SetUp();
        Mounts = std::make_unique<test::TFakeMounts>();
        Mounts->AddStandardDisks();
        Folders = std::make_unique<test::TRunFolders>(FDir.path());
        ProgramSettings.OtherSettings.DefDriveId = u"Drv?"_s;
        // Beside src rather than below it, so the copies can never be counted as source files by
        // the scan or by the run.
        Dest = FDir.path() + u"/dest"_s;
        TaskFile = FDir.path() + u"/tasks/scan.buj"_s;
    }

    // Files and bytes below Dir.
    static std::pair<int, qint64> Copied(const QString& dir)
    {
        int n = 0;
        qint64 bytes = 0;
        // Counts what is really on disk and takes the sizes from the copies, which keeps the
        // expected figures independent of the program's own counting.
        for (const QString& rel : test::Tree(dir)) {
            ++n;
            bytes += QFileInfo(dir + u'/' + rel).size();
        }
        return {n, bytes};
    }

    std::unique_ptr<test::TFakeMounts> Mounts;
    std::unique_ptr<test::TRunFolders> Folders;
    test::TScriptedPromptService Prompts;
    TMainWindowServices Main;
    QString Dest, TaskFile;
};

TEST_F(EditorScanRunTest, TotalsAreWhatAFirstRunCopiesAndWhatFindLists)
{
    const QString outside = FDir.path() + u"/outside"_s;
    File(u"a.txt"_s, 10);
    File(u"b.doc"_s, 200);
    File(u"noext"_s, 5);
    File(u".hidden.txt"_s, 7);
    File(u"big.bin"_s, 5000);
    File(u"sub/c.txt"_s, 30);
    File(u"sub/d.LOG"_s, 40);
    File(u"sub/deep/e.txt"_s, 50);
    File(u"skip/f.txt"_s, 60);
    File(u"skip/below/g.txt"_s, 70);
    Link(u"flink.txt"_s, u"a.txt"_s);
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(outside + u"/p/fp.txt"_s, QByteArray(11, 'p')));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(outside + u"/r/fr.txt"_s, QByteArray(13, 'r')));
    ASSERT_EQ(::symlink(QFile::encodeName(outside + u"/r"_s).constData(),
                        QFile::encodeName(outside + u"/p/q"_s).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside + u"/p"_s).constData(),
                        QFile::encodeName(outside + u"/r/s"_s).constData()),
              0);
    Link(u"in"_s, outside + u"/p"_s);
    Link(u"sub/deep/up"_s, u"sub"_s);

    struct TCase
    {
        const char* Name;
        bool Junctions;
    } cases[] = {{"links passed over", false}, {"links followed", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Files left by the first case would otherwise be counted again, and the second run would
        // no longer start with an empty destination.
        QDir(Dest).removeRecursively();
        QJsonObject source = test::SourceFixture(Root,
                                                 {{u"exclude"_s, QJsonArray {u"DOC"_s}},
                                                  {u"size_mode"_s, int(szSmaller)},
                                                  {u"max_size"_s, 4000},
                                                  {u"sub_dirs"_s, QJsonArray {u"skip"_s}}});
        QJsonObject desc {
            {u"destination"_s, Dest}, {u"layout"_s, 1}, {u"sources"_s, QJsonArray {source}}};
        // The two keys together make UseJunctions true once the task file is read, and without
        // them it is false. The assertion after ReadTaskFile checks this, so a case cannot
        // silently test the wrong setting.
        if (c.Junctions)
            desc[u"keys"_s]
                = QJsonObject {{u"IgnoreJunctions"_s, u"0"_s}, {u"AllowJunctions"_s, u"1"_s}};
        test::WriteTaskFixture(TaskFile, desc);

        BeginExitPass();
        {
            // The inner block destroys the job before its destination is counted.
            TBackupJob job(Main);
            ASSERT_EQ(job.RunTaskFile(0, iaQuiet, TaskFile), brOK);
        }
        const auto [files, bytes] = Copied(Dest);

        FEditor.Sources().ClearDirList();
        // The entry comes from the same task file the run used, so type list, size limit and tags
        // are the same on both sides of the comparison.
        ASSERT_TRUE(FTask.ReadTaskFile(TaskFile, true, iaNone));
        ASSERT_EQ(FTask.SourceDirs.size(), 1u);
        ASSERT_EQ(FTask.UseJunctions, c.Junctions);
        TExtensionList& e = *FTask.SourceDirs[0];
        ASSERT_TRUE(Scan(e));
        EXPECT_EQ(e.ICount, files);
        EXPECT_EQ(e.IBytes, bytes);
        // The six are a.txt, noext, .hidden.txt, c.txt, d.LOG and e.txt. b.doc falls to its type,
        // big.bin to its size and the two files below skip to the tag. Followed links add fp.txt
        // and fr.txt.
        EXPECT_EQ(e.ICount, c.Junctions ? 6 + 2 : 6);
        if (!c.Junctions) {
            // find does not enter folder links either.
            const QByteArray out = test::RunTool(u"find"_s,
                                                 {Root, u"-path"_s, Root + u"/skip"_s, u"-prune"_s,
                                                  u"-o"_s, u"-type"_s, u"f"_s, u"-print"_s});
            // Each path ends with a line feed, so counting those counts files. find sees eight, as
            // does TCount: the six taken plus b.doc and big.bin, which the filters reject.
            // flink.txt is a link and not of type f.
            EXPECT_EQ(e.TCount, out.count('\n')) << out.constData();
        }
    }
}

} // namespace
} // namespace qv
