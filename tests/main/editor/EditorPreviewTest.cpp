// The editor's previews over real folder trees: the lines each command lists (tags in both
// modes, inverted, the archive rule on the emulated archive bit, the program's lock file), what
// the preview window is given, and, for a task file written by python, the preview against what
// a real run of that task copies.

#include "editor/EditorPreview.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "base/TextFilter.h"
#include "editor/BackupEditor.h"
#include "editor/SourceList.h"
#include "engine/BackupJob.h"
#include "engine/EngineServices.h"
#include "files/FileAttributes.h"
#include "task/TaskData.h"

#include "EditorDoubles.h"
#include "FakeMounts.h"
#include "RunFiles.h"
#include "RunFolders.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestUtils.h"

// The python writer of task files lies in the tests' support folder.
#ifndef QV_TEST_SUPPORT_DIR
#define QV_TEST_SUPPORT_DIR QT_TESTCASE_SOURCEDIR "/../../support"
#endif
#include "TaskFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

class TRecordingPreviewDialogs : public TEditorPreviewDialogs
{
public:
    void ShowSelectionPreview(const QString& title, const QString& base, const QString& hint,
                              TPreviewOptions options, const TPreviewList& list) override
    {
        ++Shown;
        Title = title;
        Base = base;
        Hint = hint;
        Options = options;
        List = list;
    }
    int Shown = 0;
    QString Title, Base, Hint;
    TPreviewOptions Options = 0;
    TPreviewList List;
};

// The list as one line per folder: its line, and for a listed folder ":" and its files sorted
// (the walk lists a folder's entries in the order the folder gives them). A folder line whose
// count is not the number of its files is marked.
QStringList Groups(const TPreviewList& list)
{
    QStringList groups;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const TPreviewEntry& e = list[i];
        if (e.Text.startsWith(u'#')) {
            groups << e.Text;
            continue;
        }
        EXPECT_TRUE(e.Text.startsWith(u'*')) << Str(e.Text);
        QStringList files;
        while (i + 1 < list.size() && list[i + 1].Text.startsWith(u' ')) {
            ++i;
            files << list[i].Text.mid(1).section(u'|', 0, 0);
        }
        files.sort();
        QString g = e.Text + u':' + files.join(u' ');
        if (e.Count != files.size())
            g += u" (count %1)"_s.arg(e.Count);
        groups << g;
    }
    groups.sort();
    return groups;
}

// The files of a list with relative folder lines, by their path below the source.
QStringList Files(const TPreviewList& list)
{
    QStringList files;
    QString folder;
    for (const TPreviewEntry& e : list) {
        if (e.Text.startsWith(u'*') || e.Text.startsWith(u'#'))
            folder = e.Text.mid(3);
        else
            files << (folder.isEmpty() ? QString() : folder + u'/')
                    + e.Text.mid(1).section(u'|', 0, 0);
    }
    files.sort();
    return files;
}

class EditorPreviewTest : public ::testing::Test
{
protected:
    EditorPreviewTest()
        : FEditor(FTask, FView)
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Root = FDir.path() + u"/src"_s;
        FEditor.Preview().SetDialogs(&Dialogs);
    }

    void File(const QString& rel, const QByteArray& bytes = "data")
    {
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Root + u'/' + rel, bytes));
    }
    // The tree of most cases: text files and ".tmp" files (which the filter leaves out), the
    // lock file in two spellings, a folder "tag" with a subfolder.
    void MakeTree()
    {
        for (const char* rel : {"a.txt", "a.tmp", "Qarvon.lock", "QARVON.LOCK", "sub/s.txt",
                                "sub/s.tmp", "tag/t.txt", "tag/deep/d.txt"})
            ASSERT_NO_FATAL_FAILURE(File(QString::fromLatin1(rel)));
    }
    // A source for Path (Root) at the end of the list, selected; without ".tmp" files.
    TExtensionList& Add(const QString& path = QString(), bool checked = true)
    {
        auto entry = std::make_unique<TExtensionList>(FTask.DefaultPeriod(), sdmNormal);
        entry->VPath = entry->SPath = AddTrailingDelimiter(path.isEmpty() ? Root : path);
        entry->IsAvailable = true;
        entry->Selected = checked;
        entry->FFilter->SetFilter(u"*.tmp"_s);
        entry->FFilter->SetMode(fmExclude);
        TExtensionList& e = *entry;
        FTask.SourceDirs.push_back(std::move(entry));
        FEditor.Sources().InsertEntry(int(FTask.SourceDirs.size()) - 1);
        FEditor.Sources().SetSelectedIndex(int(FTask.SourceDirs.size()) - 1);
        return e;
    }
    void Tag(TExtensionList& e, const QString& rel)
    {
        e.SubDirList.Add(AddTrailingDelimiter(Root + u'/' + rel));
    }
    void ClearArchive(const QString& rel)
    {
        const QString path = Root + u'/' + rel;
        const int attr = FileGetAttr(path, false);
        ASSERT_NE(attr, -1);
        ASSERT_EQ(FileSetAttr(path, quint32(attr) & ~faArchive, false), 0) << Str(rel);
        ASSERT_EQ(FileGetAttr(path, false) & faArchive, 0) << "no xattrs here";
    }

    using TCommand = void (TEditorPreview::*)();
    QStringList Run(TCommand command)
    {
        Dialogs = TRecordingPreviewDialogs();
        (FEditor.Preview().*command)();
        EXPECT_EQ(Dialogs.Shown, 1);
        return Groups(Dialogs.List);
    }

    QTemporaryDir FDir;
    QString Root;
    TTaskData FTask;
    test::TRecordingEditorView FView;
    TBackupEditor FEditor;
    TRecordingPreviewDialogs Dialogs;
};

const auto Plain = &TEditorPreview::PreviewBtnClick;
const auto Excluded = &TEditorPreview::pmiExludePreviewClick;
const auto ToBackUp = &TEditorPreview::pmiBackupPreviewClick;
const auto NotToBackUp = &TEditorPreview::pmiNoBackupPreviewClick;

// Tags in both modes, the plain and the excluded preview; the lock file is never listed.
TEST_F(EditorPreviewTest, TagsDecideWhichFoldersAreListed)
{
    ASSERT_NO_FATAL_FAILURE(MakeTree());
    TExtensionList& e = Add();
    struct TCase
    {
        const char* Name;
        bool TaggedOnly;
        bool Tagged; // "tag" is tagged
        QStringList Plain, Excluded;
    } cases[] = {
        {"all, no tags",
         false,
         false,
         {u"*./:a.txt"_s, u"*./sub:s.txt"_s, u"*./tag/deep:d.txt"_s, u"*./tag:t.txt"_s},
         {u"*./:a.tmp"_s, u"*./sub:s.tmp"_s, u"*./tag/deep:"_s, u"*./tag:"_s}},
        {"all except tagged",
         false,
         true,
         {u"#./tag"_s, u"*./:a.txt"_s, u"*./sub:s.txt"_s},
         {u"#./tag"_s, u"#./tag/deep"_s, u"*./:a.tmp"_s, u"*./sub:s.tmp"_s}},
        {"tagged only",
         true,
         true,
         {u"#./"_s, u"#./sub"_s, u"*./tag/deep:d.txt"_s, u"*./tag:t.txt"_s},
         {u"#./tag"_s, u"*./:a.tmp"_s, u"*./sub:s.tmp"_s}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        e.IncludeDirs = c.TaggedOnly;
        e.SubDirList.Clear();
        if (c.Tagged)
            Tag(e, u"tag"_s);
        EXPECT_EQ(Run(Plain), c.Plain);
        EXPECT_EQ(Dialogs.Options, 0u);
        EXPECT_EQ(Run(Excluded), c.Excluded);
        EXPECT_EQ(Dialogs.Options, c.TaggedOnly ? TPreviewOptions(poExclude) : 0u);
    }
}

// Folder links are walked only where the task includes files from junctions, and a link back
// to a folder above it never.
TEST_F(EditorPreviewTest, LinksAreWalkedOnceAndOnlyWhenAllowed)
{
    ASSERT_NO_FATAL_FAILURE(File(u"a.txt"_s));
    const QString outside = FDir.path() + u"/outside"_s;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(outside + u"/e.txt"_s, "e"));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(Root + u"/ext"_s).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(Root).constData(),
                        QFile::encodeName(Root + u"/loop"_s).constData()),
              0);
    Add();
    FTask.UseJunctions = false;
    EXPECT_EQ(Run(Plain), QStringList {u"*./:a.txt"_s});
    FTask.UseJunctions = true;
    EXPECT_EQ(Run(Plain), (QStringList {u"*./:a.txt"_s, u"*./ext:e.txt"_s}));
}

// "Use" archive bit with "Only files with archive bit set": the files to be backed up are the
// selected ones with the bit, the others the selected ones without it; the plain previews do
// not look at it, nor do zip layouts that do not use it.
TEST_F(EditorPreviewTest, ArchiveRuleOnTheEmulatedArchiveBit)
{
    ASSERT_NO_FATAL_FAILURE(MakeTree());
    ASSERT_NO_FATAL_FAILURE(ClearArchive(u"a.txt"_s));
    ASSERT_NO_FATAL_FAILURE(ClearArchive(u"sub/s.txt"_s));
    ASSERT_NO_FATAL_FAILURE(ClearArchive(u"a.tmp"_s));
    Add();
    const QStringList all {u"*./:a.txt"_s, u"*./sub:s.txt"_s, u"*./tag/deep:d.txt"_s,
                           u"*./tag:t.txt"_s};
    const QStringList withBit {u"*./:"_s, u"*./sub:"_s, u"*./tag/deep:d.txt"_s, u"*./tag:t.txt"_s};
    const QStringList withoutBit {u"*./:a.txt"_s, u"*./sub:s.txt"_s, u"*./tag/deep:"_s,
                                  u"*./tag:"_s};
    // Inverted without the rule: what the filter leaves out.
    const QStringList unselected {u"*./:a.tmp"_s, u"*./sub:s.tmp"_s, u"*./tag/deep:"_s,
                                  u"*./tag:"_s};
    struct TCase
    {
        const char* Name;
        bool UseArch, OnlyArch, ClearDest;
        int DestMode;
        QStringList ToBackUp, NotToBackUp;
    } cases[] = {
        {"only archived files", true, true, false, 1, withBit, withoutBit},
        {"a clearing run", true, false, true, 1, withBit, withoutBit},
        {"zip archives using the bit", true, false, false, 4, withBit, withoutBit},
        {"the bit used in the comparison only", true, false, false, 1, all, unselected},
        {"zip archives without the bit", false, true, true, 4, all, unselected},
        {"folders without the bit", false, true, true, 1, all, unselected},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FTask.UseArch = c.UseArch;
        FTask.OnlyArch = c.OnlyArch;
        FTask.ClearDest = c.ClearDest;
        FTask.DestMode = c.DestMode;
        EXPECT_EQ(Run(ToBackUp), c.ToBackUp);
        EXPECT_EQ(Dialogs.Title, u"Preview of files to be backed up"_s);
        EXPECT_EQ(Dialogs.Options, TPreviewOptions(poNotEmpty));
        EXPECT_EQ(Run(NotToBackUp), c.NotToBackUp);
        EXPECT_EQ(Dialogs.Title, u"Preview of files not to be backed up"_s);
        EXPECT_EQ(Dialogs.Options, TPreviewOptions(poNotEmpty));
        EXPECT_EQ(Run(Plain), all);
    }
}

// What the window is given: title, the source as base, the summary, the options; the busy
// window around the walk; nothing without a selected source.
TEST_F(EditorPreviewTest, PreviewWindowGetsTitleBaseSummaryAndOptions)
{
    FEditor.Preview().PreviewBtnClick();
    EXPECT_EQ(Dialogs.Shown, 0);
    EXPECT_TRUE(FView.Calls.isEmpty()) << Str(FView.Calls.join(u'|'));

    ASSERT_NO_FATAL_FAILURE(File(u"one.txt"_s, QByteArray(1500, 'x')));
    ASSERT_NO_FATAL_FAILURE(File(u"sub/two.txt"_s, QByteArray(2500, 'y')));
    TExtensionList& e = Add();
    Run(Plain);
    EXPECT_EQ(Dialogs.Title, u"Preview of backup selection"_s);
    EXPECT_EQ(Dialogs.Base, e.SPath);
    EXPECT_EQ(Dialogs.Hint, SafeFormat(u"%u files totaling %s"_s, {2, SizeToStr(4000, false)}));
    EXPECT_EQ(
        FView.Calls,
        (QStringList {u"busy "_s + ProgramTitle() + u" - Scanning directories||"_s, u"unbusy"_s}));
    EXPECT_FALSE(FView.Busy);

    Run(Excluded);
    EXPECT_EQ(Dialogs.Title, u"Preview of excluded files"_s);
    EXPECT_EQ(Dialogs.Hint, u"No files"_s);
    // Creation times where the source's dates are creation dates.
    e.TmPeriod.TmRef = trCreate;
    Run(Plain);
    EXPECT_EQ(Dialogs.Options, TPreviewOptions(poShowCrTm));

    EXPECT_EQ(TEditorPreview::SummaryText(1, 1500),
              SafeFormat(u"1 file totaling %s"_s, {SizeToStr(1500, false)}));
    EXPECT_FALSE(TEditorPreview::SummaryText(12345, 1).contains(u"12345"_s)) << "digits grouped";
}

// Backup information: every ticked source with its own rules and full folder paths, one total.
TEST_F(EditorPreviewTest, BackupInformationCoversTheTickedSources)
{
    FEditor.Preview().pmiBackupInfoClick();
    EXPECT_EQ(Dialogs.Shown, 0) << "no sources";

    const QString rootA = Root + u"/a"_s, rootB = Root + u"/b"_s, rootC = Root + u"/c"_s;
    ASSERT_NO_FATAL_FAILURE(File(u"a/1.txt"_s));
    ASSERT_NO_FATAL_FAILURE(File(u"a/skip/2.txt"_s));
    ASSERT_NO_FATAL_FAILURE(File(u"b/3.txt"_s, "three"));
    ASSERT_NO_FATAL_FAILURE(File(u"b/3.tmp"_s));
    ASSERT_NO_FATAL_FAILURE(File(u"c/4.txt"_s));
    TExtensionList& a = Add(rootA);
    a.SubDirList.Add(AddTrailingDelimiter(rootA + u"/skip"_s));
    Add(rootB);
    Add(rootC, false);
    Dialogs = TRecordingPreviewDialogs();
    FEditor.Preview().pmiBackupInfoClick();
    ASSERT_EQ(Dialogs.Shown, 1);
    EXPECT_EQ(
        Groups(Dialogs.List),
        (QStringList {u"#"_s + AddPath(a.SPath, u"skip"_s),
                      u"*"_s + AddPath(a.SPath, QString()) + u":1.txt"_s,
                      u"*"_s + AddPath(FTask.SourceDirs[1]->SPath, QString()) + u":3.txt"_s}));
    EXPECT_EQ(Dialogs.Title, u"Preview of files to be backed up"_s);
    EXPECT_EQ(Dialogs.Base, u"All selected directories"_s);
    EXPECT_EQ(Dialogs.Options, TPreviewOptions(poNotEmpty | poNoDirSel));
    EXPECT_EQ(Dialogs.Hint, SafeFormat(u"%u files totaling %s"_s, {2, SizeToStr(9, false)}));
}

// --- against a real run

// The task's tree backed up by real runs of a task file that python wrote.
class EditorPreviewRunTest : public EditorPreviewTest
{
protected:
    void SetUp() override
    {
        EditorPreviewTest::SetUp();
        Mounts = std::make_unique<test::TFakeMounts>();
        Mounts->AddStandardDisks();
        Folders = std::make_unique<test::TRunFolders>(FDir.path());
        ProgramSettings.OtherSettings.DefDriveId = u"Drv?"_s;
        Dest = FDir.path() + u"/dest"_s;
        TaskFile = FDir.path() + u"/tasks/preview.buj"_s;
    }
    // The change time of every file at the destination, by its source path below Root.
    QMap<QString, qint64> DestFiles() const
    {
        const QString below = Root.mid(1) + u'/';
        QMap<QString, qint64> files;
        for (const QString& rel : test::Tree(Dest)) {
            if (!rel.startsWith(below))
                continue;
            struct stat st
            {
            };
            if (::stat(QFile::encodeName(Dest + u'/' + rel).constData(), &st) == 0)
                files[rel.mid(below.size())]
                    = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        }
        return files;
    }
    QStringList RunTask()
    {
        const auto before = DestFiles();
        BeginExitPass();
        {
            TBackupJob job(Main);
            EXPECT_EQ(job.RunTaskFile(0, iaQuiet, TaskFile), brOK);
        }
        QStringList written;
        const auto after = DestFiles();
        for (auto it = after.begin(); it != after.end(); ++it)
            if (before.value(it.key(), -1) != it.value())
                written << it.key();
        written.sort();
        return written;
    }

    std::unique_ptr<test::TFakeMounts> Mounts;
    std::unique_ptr<test::TRunFolders> Folders;
    test::TScriptedPromptService Prompts;
    TMainWindowServices Main;
    QString Dest, TaskFile;
};

// The plain preview lists what a first run copies; after two files were touched, "Show all
// files to be backed up" lists what the incremental run copies.
TEST_F(EditorPreviewRunTest, PreviewsListWhatTheRunsCopy)
{
    if (test::RanAsNobody())
        return;
    for (const char* rel : {"a.txt", "b.txt", "skip.tmp", "Qarvon.lock", "sub/c.txt", "sub/d.txt",
                            "sub/e.tmp", "sub/deeper/f.txt", "tagged/x.txt", "tagged/in/y.txt"})
        ASSERT_NO_FATAL_FAILURE(File(QString::fromLatin1(rel), QByteArray(rel) + "\n"));
    const QJsonObject source = test::SourceFixture(
        Root, {{u"exclude"_s, QJsonArray {u"TMP"_s}}, {u"sub_dirs"_s, QJsonArray {u"tagged"_s}}});
    test::WriteTaskFixture(TaskFile,
                           {{u"destination"_s, Dest},
                            {u"layout"_s, 1},
                            {u"method"_s, u"incremental"_s},
                            {u"sources"_s, QJsonArray {source}}});
    FEditor.Sources().ClearDirList();
    ASSERT_TRUE(FTask.ReadTaskFile(TaskFile, true, iaNone));
    ASSERT_EQ(FTask.SourceDirs.size(), 1u);
    // Without a window the reader shows no lines: the entry gets its line here.
    FEditor.Sources().InsertEntry(0);
    FEditor.Sources().SetSelectedIndex(0);
    ASSERT_EQ(FEditor.SelectedIndex(), 0);
    FEditor.Preview().SetDialogs(&Dialogs);

    Run(Plain);
    const QStringList plain = Files(Dialogs.List);
    EXPECT_EQ(plain,
              (QStringList {u"a.txt"_s, u"b.txt"_s, u"sub/c.txt"_s, u"sub/d.txt"_s,
                            u"sub/deeper/f.txt"_s}));
    EXPECT_EQ(RunTask(), plain);

    // Every file's archive bit was reset by the run: nothing is due.
    Run(ToBackUp);
    EXPECT_EQ(Files(Dialogs.List), QStringList());

    for (const char* rel : {"a.txt", "sub/deeper/f.txt", "sub/e.tmp", "tagged/x.txt"})
        ASSERT_NO_FATAL_FAILURE(File(QString::fromLatin1(rel), "touched, and longer\n"));
    Run(ToBackUp);
    const QStringList due = Files(Dialogs.List);
    EXPECT_EQ(due, (QStringList {u"a.txt"_s, u"sub/deeper/f.txt"_s}));
    EXPECT_EQ(RunTask(), due);
}

} // namespace
} // namespace qv
