/*
 * Tests how source folders and single files enter a backup task, are replaced and leave it again,
 * along with the name masks that stand for single files. The mask tests call free functions
 * directly; the others drive TSourceEdit through a TBackupEditor over a real TTaskData, with
 * scripted dialogs, prompts and view that give prepared answers and record the questions. Files in
 * temporary folders are scanned for real, and TFileSelection tells what a run would take. The
 * removal tests build a backup where GetDestDir places it, then set the selected entry and the
 * dialog's answer before they click Remove, since the click depends on both. The FTP tests do the
 * same against a Python server that serves a local folder, so the result can be read from disk.
 */
#include "editor/SourceEdit.h"

#include "EditorDoubles.h"
#include "EngineDoubles.h"
#include "FakeMounts.h"
#include "FtpServers.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include "base/DestUtils.h"
#include "base/PathUtils.h"
#include "base/TextFilter.h"
#include "editor/BackupEditor.h"
#include "editor/SourceList.h"
#include "engine/FileSelection.h"
#include "task/SingleFiles.h"
#include "task/TaskData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// --- single files: the comma list and the masks

TEST(SingleFiles, EveryNameComesBackFromTheCommaList)
{
    // After the plain first name, the others hold something a comma list could lose: a space, the
    // comma itself, quotes inside or around the name, blanks at both ends, a tab.
    const QStringList names {u"/d/plain.txt"_s,      u"/d/my file.txt"_s,      u"/d/a,b.txt"_s,
                             u"/d/say \"hi\".txt"_s, u"/d/ lead and trail "_s, u"/d/\"quoted\""_s,
                             u"/d/tab\there"_s};
    EXPECT_EQ(ReadFileList(QuotedFileList(names)), names);
    // The written form is fixed as well as the round trip: the space puts quotes around "/d/x y",
    // while "/d/z" stays bare.
    EXPECT_EQ(QuotedFileList({u"/d/x y"_s, u"/d/z"_s}), u"\"/d/x y\",/d/z"_s);
}

// Each name's mask selects that name and no other name of the folder, in a filter that widens
// masks without extension and in one that does not, and reads back as the name.
TEST(SingleFiles, AMaskSelectsItsFileAlone)
{
    // Many names come with a neighbour that a carelessly written mask would catch as well:
    // "[draft].txt" read as a character set matches "d.txt", "x*y" matches "xay", "q?.txt" matches
    // "qq.txt", "t[a-c]" matches "tb", "e.*" matches "e.x", and "README" widened to "README.*"
    // takes "README.md". Add new special characters together with such a neighbour, or the test
    // proves little about them.
    const QStringList folder {u"a.txt"_s,     u"b.txt"_s,   u"a"_s,           u"a."_s,
                              u"a.b"_s,       u"d.txt"_s,   u"[draft].txt"_s, u"x*y"_s,
                              u"xay"_s,       u"q?.txt"_s,  u"qq.txt"_s,      u"README"_s,
                              u"README.md"_s, u"a,b.txt"_s, u".hidden"_s,     u"t[a-c]"_s,
                              u"tb"_s,        u"e.*"_s,     u"e"_s,           u"e.x"_s};
    for (const bool widens : {true, false}) {
        for (const QString& name : folder) {
            const QString mask = SingleFileMask(name, widens);
            ASSERT_FALSE(mask.isEmpty()) << Str(name);
            // The filter is built with the same widens value as the mask. A mask is written for
            // one kind of filter, so mixing the two values would test a pair that does not belong
            // together.
            TTextFilter filter(widens, true);
            filter.SetFilter(mask);
            filter.SetMode(fmInclude);
            QStringList selected;
            for (const QString& other : folder)
                if (filter.MatchesFilter(other))
                    selected << other;
            // The one name a widening filter cannot tell apart: a file filter reads "a" and
            // "a." alike.
            QStringList expected {name};
            // Of these names, "a" is the one that gets a second match: it has no dot and "a." is
            // in the folder, so {"a", "a."} is expected. "README" has no "README." beside it and
            // stays alone. The lists are compared in order, so "a." has to stand after "a" in the
            // folder list.
            if (widens && !name.contains(u'.') && folder.contains(name + u'.'))
                expected << name + u'.';
            EXPECT_EQ(selected, expected)
                << Str(name) << " as " << Str(mask) << (widens ? " (widening)" : "");
            EXPECT_EQ(SingleFileName(mask, widens), name) << Str(mask);
        }
    }
    // Masks the user typed are shown as they are.
    EXPECT_EQ(SingleFileName(u"*.doc"_s, true), u"*.doc"_s);
    EXPECT_EQ(SingleFileName(u"[a-c]x"_s, false), u"[a-c]x"_s);
}

TEST(SingleFiles, NamesAMaskListCannotHoldAreRefused)
{
    // The bar separates the masks of a list, so it cannot be part of a name; the exclamation mark
    // and the plus are refused at the front of one. The result is an empty mask, whichever way the
    // filter treats masks without extension.
    for (const QString& name : {u"a|b.txt"_s, u"!x.txt"_s, u"+x.txt"_s}) {
        EXPECT_TRUE(SingleFileMask(name, false).isEmpty()) << Str(name);
        EXPECT_TRUE(SingleFileMask(name, true).isEmpty()) << Str(name);
    }
    QStringList refused;
    // One refused name does not spoil the rest: the usable ones come back joined by the bar and
    // the refused one is handed out through the last argument. "x!.txt" passes because its
    // exclamation mark is not at the front.
    EXPECT_EQ(SingleFileMasks({u"ok.txt"_s, u"a|b.txt"_s, u"x!.txt"_s}, false, refused),
              u"ok.txt|x!.txt"_s);
    EXPECT_EQ(refused, QStringList {u"a|b.txt"_s});
}

// Asks two filters whether they widen masks and then checks that expression, mode and regular flag
// are as they were set. One filter excludes by plain masks, the other includes by a regular
// expression, so a probe that tried its own mask and did not put back the old settings would show
// up in one of them.
TEST(SingleFiles, TheProbeLeavesTheFilterAsItWas)
{
    TTextFilter file(true, true);
    file.SetFilter(u"x.doc|y"_s);
    file.SetMode(fmExclude);
    TTextFilter names(false, true);
    names.SetRegular(true);
    names.SetFilter(u"^a.*z$"_s);
    names.SetMode(fmInclude);

    EXPECT_TRUE(WidensMasks(file));
    EXPECT_FALSE(WidensMasks(names));
    // The added ".*" is the filter's own widening and no trace of the probe: "x.doc" has an
    // extension and stays, "y" has none and reads back as "y.*".
    EXPECT_EQ(file.Filter(), u"x.doc|y.*"_s);
    EXPECT_EQ(file.Mode(), fmExclude);
    EXPECT_FALSE(file.Regular());
    EXPECT_TRUE(names.Regular());
    EXPECT_EQ(names.Filter(), u"^a.*z$"_s);
    // Matching is tried too, because the right text in Filter() would not show whether the
    // expression is still the one being applied: "abcz" ends in z and passes, "abc" does not.
    EXPECT_TRUE(names.MatchesFilter(u"abcz"_s));
    EXPECT_FALSE(names.MatchesFilter(u"abc"_s));
}

// --- the editor's part

class TScriptedSourceDialogs : public TSourceEditDialogs
{
public:
    // Logs the caption together with the folder it was opened with, before the answer overwrites
    // that folder. On an empty queue it returns false, as a cancelled dialog does, and leaves dir
    // untouched.
    bool SelectPlaceholderDir(QPoint, const QString& caption, QString& dir) override
    {
        Calls << u"placeholder "_s + caption + u'|' + dir;
        if (Dirs.empty())
            return false;
        dir = Dirs.front();
        Dirs.pop_front();
        return true;
    }
    // The answer decides between three outcomes in the tests: mrYes removes the entry and deletes
    // its backup, mrOk removes the entry and keeps the backup, mrCancel keeps both.
    int ConfirmRemoveDir(QPoint, const QString& sDir, const QString& dDir) override
    {
        Calls << u"confirm "_s + sDir + u'|' + dDir;
        return RemoveAnswer;
    }
    bool SelectListEntries(QPoint, const QString& title, const QString&, const QString&,
                           const QStringList& items, QList<bool>& ticked) override
    {
        Calls << u"list "_s + title + u'|' + items.join(u',');
        // The ticks are saved before the scripted answer replaces them, so that a test can check
        // which items were offered ticked.
        Shown = ticked;
        if (!ListAnswer)
            return false;
        ticked = *ListAnswer;
        return true;
    }
    bool BrowseDirectory(const QString&, bool, bool, const QString&, QString& dir) override
    {
        Calls << u"browse "_s + dir;
        if (Dirs.empty())
            return false;
        dir = Dirs.front();
        Dirs.pop_front();
        return true;
    }
    // An empty Files list plays the cancelled dialog, so a test cannot script OK with no file
    // chosen.
    bool OpenFiles(const QString&, const QString& initialDir, QStringList& files) override
    {
        Calls << u"open "_s + initialDir;
        files = Files;
        return !Files.isEmpty();
    }

    // One queue serves both SelectPlaceholderDir and BrowseDirectory. Each call that succeeds uses
    // up the front path, so a test that opens several dialogs has to queue the paths in the order
    // of the calls.
    std::deque<QString> Dirs;
    QStringList Files;
    // Cancel is the default, so a test that forgets to script the removal dialog removes nothing
    // by accident.
    int RemoveAnswer = mrCancel;
    // Unset means Cancel, while a list that is set means OK even if its values are all false. Its
    // positions are those of the offered items and not the indexes in the task.
    std::optional<QList<bool>> ListAnswer;
    QList<bool> Shown;
    QStringList Calls;
};

// Keeps the state of the tools area in plain fields. ToolsShowDirs and EditorActive are fixed at
// true, so these tests cover just the case of a visible folder tree in an active editor. The
// filter, cleared and focused flags go from false to true and are not reset, so they tell that a
// call came at some point in the test but not when or how often.
class TRecordingSourceEditView : public TSourceEditView
{
public:
    QString FolderText() const override { return Folder; }
    void SetFolderText(const QString& text) override { Folder = text; }
    void EnableAddButton(bool enabled) override { AddEnabled = enabled; }
    void EnableFilterButton() override { FilterEnabled = true; }
    bool ToolsShowDirs() const override { return true; }
    bool EditorActive() const override { return true; }
    void ClearTreeSelection() override { TreeCleared = true; }
    void FocusTree() override { TreeFocused = true; }

    QString Folder;
    bool AddEnabled = false;
    bool FilterEnabled = false;
    bool TreeCleared = false;
    bool TreeFocused = false;
};

// Base for the tests with local sources. It owns a temporary folder, the task and an editor wired
// to the scripted doubles. Paths are written relative to that folder and made absolute by P(),
// which works only after SetUp has filled FBase.
class SourceEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTmp.isValid());
        // Links in the path of the temporary folder are resolved first, so that the tests can
        // compare paths as text against one spelling of the folder.
        FBase = QDir(FTmp.path()).canonicalPath();
        Edit().SetDialogs(&FDialogs);
        Edit().SetView(&FView);
    }
    // FDialogs and FView are declared after FEditor and so are destroyed before it. Taking them
    // out here keeps the editor from holding pointers to dead objects while it is itself
    // destroyed.
    void TearDown() override
    {
        Edit().SetDialogs(nullptr);
        Edit().SetView(nullptr);
    }

    TSourceEdit& Edit() { return FEditor.Edit(); }
    QString P(const QString& rel) const { return FBase + u'/' + rel; }
    // Creates the folder even for an empty name list, which some tests use for a source without
    // files. Each file holds the single byte "x".
    void MakeFiles(const QString& dir, const QStringList& names)
    {
        QDir().mkpath(P(dir));
        for (const QString& name : names)
            test::WriteFile(P(dir + u'/' + name), "x");
    }
    // An entry put into the task without a scan (for a folder no test may walk).
    int PutEntry(const QString& path)
    {
        auto entry = std::make_unique<TExtensionList>(FTask.DefaultPeriod(), sdmNormal);
        entry->VPath = entry->SPath = path;
        // No scan has run that could set this, so the entry is marked as present by hand.
        // Otherwise the test would depend on the default of a new entry.
        entry->IsAvailable = true;
        FTask.SourceDirs.push_back(std::move(entry));
        // The entry has to be in SourceDirs before this call, since InsertEntry is given its index
        // there: size minus one, which is 0 for the first entry.
        return FEditor.Sources().InsertEntry(int(FTask.SourceDirs.size()) - 1);
    }
    QStringList Sources() const
    {
        QStringList paths;
        for (const auto& e : FTask.SourceDirs)
            paths << e->SPath;
        return paths;
    }
    QStringList Messages() const
    {
        QStringList texts;
        for (const TMessageRequest& m : FPrompts.Messages)
            texts << m.Msg;
        return texts;
    }
    // The names of Dir's files that a backup run of the entry takes.
    QStringList TakenByRun(const TExtensionList& entry, const QString& dir) const
    {
        test::TRecordingLog log;
        TFileSelection selection(TSelectionRun {}, log);
        QStringList taken;
        // Lists one folder without its subfolders, hidden files included and sorted by name.
        // Expected lists must follow that order and not the order in which files were added: the
        // drop test drops "a,b.txt" first but expects "[draft].txt" first.
        for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
            TFileInfo info;
            info.Name = name;
            // The size is fixed and the date comes from the selection itself instead of the file
            // on disk, so that the entry's name filter is what decides in these tests.
            info.Size = 1;
            info.DateTime = selection.Heute();
            if (selection.IsFileSelected(info, entry))
                taken << name;
        }
        return taken;
    }

    QTemporaryDir FTmp;
    QString FBase;
    test::TScriptedPromptService FPrompts;
    TTaskData FTask;
    test::TRecordingEditorView FEditorView;
    // Built over FTask and FEditorView, so both have to stay declared above it; members are
    // constructed in the order of their declaration.
    TBackupEditor FEditor {FTask, FEditorView};
    TScriptedSourceDialogs FDialogs;
    TRecordingSourceEditView FView;
};

TEST_F(SourceEditTest, AddingScansAndSelectsTheNewEntry)
{
    MakeFiles(u"src/a"_s, {u"one.txt"_s, u"two.doc"_s});
    MakeFiles(u"src/b"_s, {u"three.txt"_s});
    ASSERT_EQ(Edit().AddSourceDir(P(u"src/a"_s), false), 0);
    ASSERT_EQ(Edit().AddSourceDir(P(u"src/b"_s), false), 1);
    EXPECT_EQ(Sources(), (QStringList {P(u"src/a"_s), P(u"src/b"_s)}));
    EXPECT_EQ(FEditor.Sources().SelectedIndex(), 1);
    EXPECT_EQ(FEditor.LastIndex, 1);
    EXPECT_EQ(FTask.SourceDirs[0]->ICount, 2);
    EXPECT_EQ(FTask.SourceDirs[0]->SubDirMode, sdmNormal);
    EXPECT_TRUE(FView.FilterEnabled);
    EXPECT_EQ(FEditor.EditStatus, esChanged) << "a new source is a change to save";
    EXPECT_TRUE(FPrompts.Messages.empty());

    // A new entry goes right after the selected one.
    MakeFiles(u"src/c"_s, {});
    // The second add left entry 1 selected. With the selection back on 0 the new folder goes to
    // index 1 and moves src/b to 2, which gives a, c, b. Without this line it would land at the
    // end, and the test could not tell inserting from appending.
    FEditor.Sources().SetSelectedIndex(0);
    ASSERT_EQ(Edit().AddSourceDir(P(u"src/c"_s), false), 1);
    EXPECT_EQ(Sources(), (QStringList {P(u"src/a"_s), P(u"src/c"_s), P(u"src/b"_s)}));
}

TEST_F(SourceEditTest, TheToolsAreaAddsTheTreeSelectionOrTheFolderField)
{
    for (const QString& d : {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s})
        MakeFiles(d, {u"x.txt"_s});

    Edit().ShellTreeViewChange({P(u"a"_s)});
    EXPECT_EQ(FView.Folder, P(u"a"_s));
    EXPECT_TRUE(FView.AddEnabled);
    // With two folders selected the field shows a count and no path. It is therefore no use as a
    // source in that case, and the add button has to take the folders from the tree selection it
    // is given.
    Edit().ShellTreeViewChange({P(u"a"_s), P(u"b"_s)});
    EXPECT_EQ(FView.Folder, u"2 directories selected!"_s);

    // One folder selected: the field wins, as the user may have edited the path there.
    FView.Folder = P(u"b"_s);
    Edit().AddBtnClick({P(u"a"_s)});
    EXPECT_EQ(Sources(), QStringList {P(u"b"_s)});

    // Several: all offered ticked, the ticked ones added in their order.
    FDialogs.ListAnswer = QList<bool> {false, true, true};
    // Four paths go in and three are offered, since the empty one is dropped. The answer {false,
    // true, true} then belongs to c, d and e, so d and e are added after b.
    Edit().AddBtnClick({P(u"c"_s), QString(), P(u"d"_s), P(u"e"_s)});
    EXPECT_EQ(FDialogs.Calls.value(0),
              u"list Add selected directories to task|"_s + P(u"c"_s) + u',' + P(u"d"_s) + u','
                  + P(u"e"_s));
    EXPECT_EQ(FDialogs.Shown, (QList<bool> {true, true, true}));
    EXPECT_EQ(Sources(), (QStringList {P(u"b"_s), P(u"d"_s), P(u"e"_s)}));
    EXPECT_TRUE(FView.TreeCleared);
    EXPECT_TRUE(FView.TreeFocused);

    // Nothing selected in the tree: the field.
    FView.Folder = P(u"c"_s);
    Edit().AddBtnClick({});
    EXPECT_EQ(Sources().size(), 4);
    EXPECT_TRUE(Sources().contains(P(u"c"_s)));

    // The folder picker starts at the nearest folder of the field that exists.
    FDialogs.Calls.clear();
    // Two levels of this path do not exist, "there" and "not", so the search climbs to "f", which
    // is what the picker is opened with.
    FView.Folder = P(u"f/not/there"_s);
    // The picked path ends in a slash on purpose: both the new source and the folder field are
    // expected without it.
    FDialogs.Dirs = {P(u"f"_s) + u'/'};
    Edit().AddDirBtnClick();
    EXPECT_EQ(FDialogs.Calls, QStringList {u"browse "_s + P(u"f"_s)});
    EXPECT_TRUE(Sources().contains(P(u"f"_s)));
    EXPECT_EQ(FView.Folder, P(u"f"_s));
}

TEST_F(SourceEditTest, SeveralMissingEntriesAreOfferedUnticked)
{
    for (const QString& d : {u"a"_s, u"b"_s, u"c"_s, u"new"_s})
        MakeFiles(d, {u"x.txt"_s});
    for (const QString& d : {u"a"_s, u"b"_s, u"c"_s})
        ASSERT_GE(Edit().AddSourceDir(P(d), false), 0);
    // Entries 0 and 2 are missing and the selected entry 1 is not, so the command has to find its
    // entries by their state and not by the selection.
    FTask.SourceDirs[0]->IsAvailable = false;
    FTask.SourceDirs[2]->IsAvailable = false;
    FEditor.Sources().SetSelectedIndex(1);
    // Two items are offered, a and c, and the second tick means c. That is index 2 in the task, so
    // the position in the offered list has to be mapped back to the entry.
    FDialogs.ListAnswer = QList<bool> {false, true};
    FDialogs.Dirs = {P(u"new"_s)};
    Edit().pmiReplDirClick();
    EXPECT_EQ(FDialogs.Shown, (QList<bool> {false, false}));
    // Call 0 was the list of missing entries, so the folder question is call 1. It concerns c
    // alone, because a was left unticked.
    EXPECT_EQ(FDialogs.Calls.value(1),
              u"placeholder Replacement for "_s + P(u"c"_s) + u'|' + P(u"c"_s));
    EXPECT_EQ(Sources(), (QStringList {P(u"a"_s), P(u"b"_s), P(u"new"_s)}));
    EXPECT_EQ(FEditor.Sources().SelectedIndex(), 1) << "the selection is put back";
}

TEST_F(SourceEditTest, OverlapIsAskedNamingTheExistingEntry)
{
    struct TCase
    {
        const char16_t* Path;
        bool AsFiles;
        bool Asked;
        int Answer;
    };
    // The entry already in the task is src/a, and the path of a row is added to it. Answer counts
    // only where Asked is true. The first two rows differ in the answer alone, to show that No
    // keeps the path out and Yes lets it in.
    const TCase cases[] = {
        {u"src/a/inner", false, true, mrNo}, // inside an entry
        {u"src/a/inner", false, true, mrYes},
        {u"src/a/inner", true, true, mrNo}, // files inside an entry
        {u"src", false, true, mrNo}, // a parent of an entry
        {u"src", true, false, mrCancel}, // files of a parent: nothing of the entry is taken
        {u"other", false, false, mrCancel},
    };
    MakeFiles(u"src/a/inner"_s, {u"f.txt"_s});
    MakeFiles(u"other"_s, {u"g.txt"_s});
    for (const TCase& c : cases) {
        SCOPED_TRACE(Str(QString::fromUtf16(c.Path)));
        // The task's entries and the editor's list of them are separate and have to be emptied
        // together; clearing one alone would leave the indexes of the next case pointing at the
        // wrong entries.
        FTask.SourceDirs.clear();
        FEditor.Sources().ClearDirList();
        ASSERT_EQ(Edit().AddSourceDir(P(u"src/a"_s), false), 0);
        // Cleared after src/a went in, so that the messages counted below come from the second add
        // alone. Assigning Answers also drops an answer left over from a case that asked nothing.
        FPrompts.Messages.clear();
        FPrompts.Answers = {c.Answer};
        const QString path = P(QString::fromUtf16(c.Path));
        const int index = Edit().AddSourceDir(path, c.AsFiles);
        if (c.Asked) {
            ASSERT_EQ(FPrompts.Messages.size(), 1u);
            // The message numbers entries from 1 for the user, so index 0 of the task appears as
            // "existing entry 1".
            EXPECT_EQ(FPrompts.Messages[0].Msg,
                      u"Overlapping directories:\r\n"_s + path
                          + u"\r\noverlaps existing entry 1:\r\n"_s + P(u"src/a"_s)
                          + u"\r\n=> Add directory anyway?"_s);
        } else {
            EXPECT_TRUE(FPrompts.Messages.empty());
        }
        const bool added = !c.Asked || c.Answer == mrYes;
        EXPECT_EQ(index >= 0, added);
        EXPECT_EQ(FTask.SourceDirs.size(), added ? 2u : 1u);
    }
}

TEST_F(SourceEditTest, AMissingFolderIsReportedAndACancelledScanIsNot)
{
    // A missing folder and a cancelled scan both return -1 and leave the task empty. A caller
    // cannot tell them apart by the result; the message is the difference, shown for the missing
    // folder and left out after a cancel.
    EXPECT_EQ(Edit().AddSourceDir(P(u"gone"_s), false), -1);
    EXPECT_EQ(Messages(), QStringList {u"Directory \""_s + P(u"gone"_s) + u"\" not found!"_s});
    EXPECT_TRUE(FTask.SourceDirs.empty());

    FPrompts.Messages.clear();
    MakeFiles(u"big"_s, {u"1"_s, u"2"_s, u"3"_s});
    FEditorView.StopAfterLines = 0; // Cancel pressed at once
    EXPECT_EQ(Edit().AddSourceDir(P(u"big"_s), false), -1);
    EXPECT_TRUE(FPrompts.Messages.empty()) << "the user cancelled; the folder is there";
    EXPECT_TRUE(FTask.SourceDirs.empty());
}

TEST_F(SourceEditTest, ADropAddsTheFolderAndExactlyTheDroppedFiles)
{
    MakeFiles(u"drop/folder"_s, {u"in.txt"_s});
    // "d.txt" is what "[draft].txt" would select as a mask, "a" and "b.txt" what the comma
    // would split "a,b.txt" into.
    MakeFiles(u"drop/files"_s,
              {u"a,b.txt"_s, u"[draft].txt"_s, u"d.txt"_s, u"a"_s, u"b.txt"_s, u"my file.txt"_s});
    // Four paths make two entries: the folder becomes one of its own, the two files of the same
    // folder share one, and the path that does not exist adds none.
    Edit().DropFiles({P(u"drop/folder"_s), P(u"drop/files/a,b.txt"_s),
                      P(u"drop/files/[draft].txt"_s), P(u"drop/missing.txt"_s)});

    ASSERT_EQ(Sources(), (QStringList {P(u"drop/folder"_s), P(u"drop/files"_s)}));
    const TExtensionList& folder = *FTask.SourceDirs[0];
    const TExtensionList& files = *FTask.SourceDirs[1];
    EXPECT_EQ(folder.SubDirMode, sdmNormal);
    EXPECT_EQ(files.SubDirMode, sdmFiles);
    EXPECT_EQ(files.DirMask, QStringList {u"*"_s});
    // The directory mask of the files entry also has to be found among the task's own mask
    // expressions, not just in the entry.
    EXPECT_TRUE(FTask.MaskExprs.contains(u"*"_s));
    EXPECT_EQ(files.FFilter->Mode(), fmInclude);
    EXPECT_FALSE(files.FFilter->Regular());
    // One bar means two masks, one for each dropped file. A count of 2 or more would mean that a
    // name was taken apart or that the missing file got in.
    EXPECT_EQ(files.FFilter->Filter().count(u'|'), 1) << Str(files.FFilter->Filter());
    // Asks the selection a backup run uses, not the filter's text, so the neighbours "d.txt", "a",
    // "b.txt" and "my file.txt" have to be left out in practice.
    EXPECT_EQ(TakenByRun(files, P(u"drop/files"_s)),
              (QStringList {u"[draft].txt"_s, u"a,b.txt"_s}));
    EXPECT_EQ(files.ICount, 2) << "the editor's own scan counts the same two";
    EXPECT_EQ(FEditor.EditStatus, esChanged);
}

TEST_F(SourceEditTest, FilesOfTwoFoldersMakeAnEntryEach)
{
    MakeFiles(u"x"_s, {u"one.txt"_s, u"two.txt"_s});
    MakeFiles(u"y"_s, {u"one.txt"_s, u"three.txt"_s});
    FDialogs.Files = {P(u"x/one.txt"_s), P(u"y/three.txt"_s)};
    Edit().btAddFileClick();
    ASSERT_EQ(Sources(), (QStringList {P(u"x"_s), P(u"y"_s)}));
    // Both folders hold a "one.txt", but it was chosen in x alone. Had the names been pooled over
    // the folders, the entry for y would take its "one.txt" too.
    EXPECT_EQ(TakenByRun(*FTask.SourceDirs[0], P(u"x"_s)), QStringList {u"one.txt"_s});
    EXPECT_EQ(TakenByRun(*FTask.SourceDirs[1], P(u"y"_s)), QStringList {u"three.txt"_s});
}

TEST_F(SourceEditTest, ANameNoFilterCanHoldIsRefused)
{
    // "a" and "b.txt" lie beside "a|b.txt" because a filter that split that name at the bar would
    // select exactly these two.
    MakeFiles(u"odd"_s, {u"a|b.txt"_s, u"!x.txt"_s, u"ok.txt"_s, u"a"_s, u"b.txt"_s});
    Edit().AddSelectedFiles(QuotedFileList({P(u"odd/a|b.txt"_s), P(u"odd/ok.txt"_s)}));
    ASSERT_EQ(FPrompts.Messages.size(), 1u);
    EXPECT_EQ(FPrompts.Messages[0].Msg, RefusedFileNamesText({u"a|b.txt"_s}));
    // The refused name costs neither the other file nor the entry: "ok.txt" from the same call is
    // still added.
    ASSERT_EQ(FTask.SourceDirs.size(), 1u);
    EXPECT_EQ(TakenByRun(*FTask.SourceDirs[0], P(u"odd"_s)), QStringList {u"ok.txt"_s});

    // Nothing left to select: no entry.
    FPrompts.Messages.clear();
    Edit().AddSelectedFiles(QuotedFileList({P(u"odd/!x.txt"_s)}));
    EXPECT_EQ(FPrompts.Messages.size(), 1u);
    EXPECT_EQ(FTask.SourceDirs.size(), 1u);
}

TEST_F(SourceEditTest, AFailedReplacementKeepsTheEntryExactly)
{
    MakeFiles(u"old"_s, {u"a.txt"_s, u"b.doc"_s, u"c.doc"_s});
    ASSERT_EQ(Edit().AddSourceDir(P(u"old"_s), false), 0);
    TExtensionList& entry = *FTask.SourceDirs[0];
    // These three fields are moved away from what adding the folder left in them. A replacement
    // that rebuilt the entry from scratch and then gave up would lose them, which the comparisons
    // below would catch.
    entry.InclMode = buInclude;
    entry.VName = u"LABEL"_s;
    entry.Selected = false;
    // A copy and not a reference, since the entry itself is what the failed replacement might
    // change.
    const TExtensionList before(entry);
    FEditor.ChangeEditStatus(esSaved);

    for (const bool cancelScan : {false, true}) {
        SCOPED_TRACE(cancelScan ? "cancelled scan" : "missing folder");
        FPrompts.Messages.clear();
        const QString target = cancelScan ? P(u"new"_s) : P(u"gone"_s);
        if (cancelScan)
            MakeFiles(u"new"_s, {u"n.txt"_s});
        // 0 stops the scan at once, so the replacement fails halfway although the folder exists.
        // The other pass needs no stop, as there the folder is missing.
        FEditorView.StopAfterLines = cancelScan ? 0 : -1;
        FDialogs.Dirs = {target};
        // The new folder comes from the placeholder dialog, which answers with target; the call
        // checked after the loop shows that the dialog was opened with the old path. Index 0 is
        // the entry to be replaced.
        Edit().ReplaceSourceDir(QString(), 0);
        EXPECT_EQ(entry.VPath, before.VPath);
        EXPECT_EQ(entry.SPath, before.SPath);
        EXPECT_EQ(entry.VName, before.VName);
        EXPECT_EQ(entry.IsAvailable, before.IsAvailable);
        EXPECT_EQ(entry.Selected, before.Selected);
        EXPECT_EQ(entry.InclMode, before.InclMode);
        EXPECT_EQ(entry.Include.Names(), before.Include.Names());
        EXPECT_EQ(entry.Exclude.Names(), before.Exclude.Names());
        EXPECT_EQ(entry.ICount, before.ICount);
        EXPECT_EQ(entry.ECount, before.ECount);
        EXPECT_EQ(entry.IBytes + entry.EBytes, before.IBytes + before.EBytes);
        EXPECT_EQ(entry.TCount, before.TCount);
        // A failed replacement must not mark the task as changed, or the user would be asked to
        // save a task that is the same as before.
        EXPECT_EQ(FEditor.EditStatus, esSaved);
        if (cancelScan)
            EXPECT_TRUE(FPrompts.Messages.empty());
        else
            EXPECT_EQ(Messages(), QStringList {u"Directory \""_s + target + u"\" not found!"_s});
    }
    EXPECT_EQ(FDialogs.Calls.value(0),
              u"placeholder Replacement for "_s + P(u"old"_s) + u'|' + P(u"old"_s));
}

TEST_F(SourceEditTest, AReplacementScansTheNewFolder)
{
    MakeFiles(u"old"_s, {u"a.txt"_s});
    MakeFiles(u"new"_s, {u"x.txt"_s, u"y.txt"_s});
    ASSERT_EQ(Edit().AddSourceDir(P(u"old"_s), false), 0);
    FTask.SourceDirs[0]->IsAvailable = false;
    FEditor.ChangeEditStatus(esSaved);
    FDialogs.Dirs = {P(u"new"_s)};
    Edit().pmiReplDirClick();
    // With a single missing entry the folder question comes first: no list is offered, unlike the
    // case with several missing entries.
    EXPECT_EQ(FDialogs.Calls.value(0),
              u"placeholder Replacement for "_s + P(u"old"_s) + u'|' + P(u"old"_s));
    EXPECT_EQ(Sources(), QStringList {P(u"new"_s)});
    EXPECT_TRUE(FTask.SourceDirs[0]->IsAvailable);
    // The old folder held one file and the new one holds two, so the count shows that the new
    // folder was really scanned.
    EXPECT_EQ(FTask.SourceDirs[0]->ICount, 2);
    EXPECT_EQ(FEditor.EditStatus, esChanged);
}

TEST_F(SourceEditTest, RemovingTheMissingEntries)
{
    MakeFiles(u"a"_s, {});
    MakeFiles(u"b"_s, {});
    MakeFiles(u"c"_s, {});
    for (const QString& d : {u"a"_s, u"b"_s, u"c"_s})
        ASSERT_GE(Edit().AddSourceDir(P(d), false), 0);
    // Adding the folders marked the task as changed. It is set back to saved so that the status
    // tells about the removal alone.
    FEditor.ChangeEditStatus(esSaved);
    Edit().pmiRemoveClick();
    EXPECT_EQ(FTask.SourceDirs.size(), 3u);
    EXPECT_EQ(FEditor.EditStatus, esSaved) << "nothing removed, nothing changed";

    FTask.SourceDirs[0]->IsAvailable = false;
    FTask.SourceDirs[2]->IsAvailable = false;
    // The selected entry is itself one of those that go. After 0 and 2 are removed only b is left,
    // so index 2 no longer exists and the selection has to come back to 0.
    FEditor.Sources().SetSelectedIndex(2);
    Edit().pmiRemoveClick();
    EXPECT_EQ(Sources(), QStringList {P(u"b"_s)});
    EXPECT_EQ(FEditor.Sources().SelectedIndex(), 0);
    EXPECT_EQ(FEditor.EditStatus, esChanged);
    EXPECT_TRUE(FPrompts.Messages.empty()) << "removed without a question";
}

// Adds sources with files and a destination folder to the base. DestMode 1 gives a source a backup
// folder of its own, which is what the offer to delete depends on; tests that need another layout
// change the mode themselves.
class LocalRemovalTest : public SourceEditTest
{
protected:
    void SetUp() override
    {
        // Has to come first: the lines below build their paths with P(), which needs the folder
        // found in the base's SetUp.
        SourceEditTest::SetUp();
        MakeFiles(u"src/a/sub"_s, {u"s.txt"_s});
        MakeFiles(u"src/a"_s, {u"f1.txt"_s, u"f2.txt"_s});
        MakeFiles(u"src/b"_s, {u"g.txt"_s});
        QDir().mkpath(P(u"dest"_s));
        FTask.Destination = P(u"dest"_s);
        FTask.DestMode = 1;
    }
    // The backup of Source as the run writes it, with its files.
    QString MakeBackup(const QString& source, const QStringList& names)
    {
        // The trailing delimiter is cut because the dialog and the messages name the folder
        // without it, and the tests compare with this return value. The folder is created even
        // when no names are given.
        const QString dDir = WithoutTrailingDelimiter(
            GetDestDir(FTask.DestMode, FTask.DriveId, P(u"dest"_s), P(source)));
        QDir().mkpath(dDir);
        for (const QString& name : names) {
            // A name may contain a subfolder, as in "sub/s.txt", so its parent folder is created
            // before the file is written.
            QDir().mkpath(QFileInfo(dDir + u'/' + name).path());
            test::WriteFile(dDir + u'/' + name, "backup");
        }
        return dDir;
    }
};

TEST_F(LocalRemovalTest, TheBackupOfTheRemovedSourceIsDeleted)
{
    ASSERT_EQ(Edit().AddSourceDir(P(u"src/a"_s), false), 0);
    ASSERT_EQ(Edit().AddSourceDir(P(u"src/b"_s), false), 1);
    const QString backupA = MakeBackup(u"src/a"_s, {u"f1.txt"_s, u"f2.txt"_s, u"sub/s.txt"_s});
    const QString backupB = MakeBackup(u"src/b"_s, {u"g.txt"_s});
    // A link in the backup to a folder outside it: removed as a link, its target left alone.
    MakeFiles(u"outside"_s, {u"keep.txt"_s});
    ASSERT_TRUE(QFile::link(P(u"outside"_s), backupA + u"/linked"_s));

    FEditor.Sources().SetSelectedIndex(0);
    FDialogs.RemoveAnswer = mrYes;
    Edit().RemBtnClick();
    EXPECT_EQ(FDialogs.Calls.value(0), u"confirm "_s + P(u"src/a"_s) + u'|' + backupA);
    EXPECT_FALSE(QFileInfo::exists(backupA));
    EXPECT_TRUE(QFileInfo::exists(backupB + u"/g.txt"_s));
    EXPECT_TRUE(QFileInfo::exists(P(u"outside/keep.txt"_s)));
    // The 4 is made up of f1.txt, f2.txt, sub/s.txt and the link, which counts as one file. Had
    // the deletion gone through the link, keep.txt would be gone.
    EXPECT_EQ(Messages(),
              QStringList {u"Directory was deleted: \""_s + backupA + u"\"\r\n4 files deleted"_s});
    EXPECT_EQ(Sources(), QStringList {P(u"src/b"_s)});
    EXPECT_EQ(FEditor.EditStatus, esChanged);
}

// A file that cannot be deleted is reported; the entry goes all the same.
TEST_F(LocalRemovalTest, AFailedDeletionIsReportedAndTheEntryGoes)
{
    // Folder permissions do not hold root back, so the locked folder below would be deleted after
    // all in a run as root.
    if (test::RanAsNobody())
        return;
    ASSERT_EQ(Edit().AddSourceDir(P(u"src/a"_s), false), 0);
    const QString backup = MakeBackup(u"src/a"_s, {u"f1.txt"_s, u"locked/f2.txt"_s});
    // The write permission is taken from the folder and not from the file, because on Unix
    // deleting a file changes the folder that holds it. Reading and entering stay allowed, so the
    // file can still be found.
    ASSERT_TRUE(QFile::setPermissions(backup + u"/locked"_s,
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    FEditor.Sources().SetSelectedIndex(0);
    FDialogs.RemoveAnswer = mrYes;
    Edit().RemBtnClick();
    EXPECT_EQ(Messages(), QStringList {u"Error deleting directory: \""_s + backup + u"\""_s});
    EXPECT_TRUE(QFileInfo::exists(backup + u"/locked/f2.txt"_s));
    EXPECT_TRUE(FTask.SourceDirs.empty());
    // Write permission is given back so that the temporary folder can be deleted at the end of the
    // test.
    QFile::setPermissions(backup + u"/locked"_s,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(LocalRemovalTest, ALinkSwappedInForTheBackupIsNotFollowed)
{
    ASSERT_EQ(Edit().AddSourceDir(P(u"src/a"_s), false), 0);
    // Creates the whole path and then removes the last folder again. Its parents stay, so the link
    // can take exactly the place where the backup is expected.
    const QString backupA = MakeBackup(u"src/a"_s, {});
    ASSERT_TRUE(QDir(backupA).removeRecursively());
    MakeFiles(u"elsewhere"_s, {u"precious.txt"_s});
    ASSERT_TRUE(QFile::link(P(u"elsewhere"_s), backupA));

    FEditor.Sources().SetSelectedIndex(0);
    FDialogs.RemoveAnswer = mrYes;
    Edit().RemBtnClick();
    EXPECT_TRUE(QFileInfo::exists(P(u"elsewhere/precious.txt"_s)));
    EXPECT_TRUE(FTask.SourceDirs.empty());
}

TEST_F(LocalRemovalTest, RemovingOnlyAskedWhereTheBackupIsNotTheSourcesOwn)
{
    // By position: the layout or option, or the sources, that make the backup a shared one.
    const char* const cases[] = {
        "one folder for all sources", "zip archives",
        "cleared before each run",    "a parent of another source",
        "a source inside another",    "the backup is the destination root",
    };
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i]);
        FTask.SourceDirs.clear();
        FEditor.Sources().ClearDirList();
        // The first two cases change the layout, to 2 and 4. The rest stay at 1, where a source
        // normally has its own folder, and spoil that by an option or by the choice of sources.
        FTask.DestMode = i == 0 ? 2 : i == 1 ? 4 : 1;
        // "Full (new)": the archive bit reset, the destination cleared.
        FTask.ClearDest = i == 2;
        FTask.ArchBit = i == 2;
        // As the task reader shows them.
        FEditor.ShowDestMode();
        FDialogs.Calls.clear();
        FPrompts.Messages.clear();
        int remove = 0;
        if (i == 5) {
            // Put in without a scan, since a scan of the root would walk the whole disk. With no
            // path of its own to add, its backup folder is the destination itself.
            remove = PutEntry(u"/"_s);
        } else {
            // Cases 3 and 4 add src/a/sub inside src/a, which raises the overlap question; Yes
            // lets both entries in. The message is cleared again further down, before the removal
            // is checked.
            FPrompts.Answers = {mrYes};
            ASSERT_EQ(Edit().AddSourceDir(P(u"src/a"_s), false), 0);
            ASSERT_GE(Edit().AddSourceDir(P(i == 3 || i == 4 ? u"src/a/sub"_s : u"src/b"_s), false),
                      0);
            // Cases 3 and 4 use the same two sources and differ in the one removed: index 0 is the
            // parent src/a, index 1 the inner src/a/sub.
            remove = i == 4 ? 1 : 0;
        }
        const QString marker = P(u"dest/marker.txt"_s);
        test::WriteFile(marker, "keep");
        const QString backup = MakeBackup(u"src/a"_s, {u"f1.txt"_s});
        FPrompts.Messages.clear();
        FPrompts.Answers = {mrYes};
        // Yes is scripted even though the dialog must not open: if it did open, the backup would
        // be deleted and the checks on the files would fail too.
        FDialogs.RemoveAnswer = mrYes;
        FEditor.Sources().SetSelectedIndex(remove);
        const size_t count = FTask.SourceDirs.size();
        Edit().RemBtnClick();
        EXPECT_TRUE(FDialogs.Calls.isEmpty()) << "no offer to delete";
        EXPECT_EQ(Messages(), QStringList {u"Remove selected directory from task?"_s});
        EXPECT_EQ(FTask.SourceDirs.size(), count - 1);
        EXPECT_TRUE(QFileInfo::exists(marker));
        EXPECT_TRUE(QFileInfo::exists(backup + u"/f1.txt"_s));
    }
}

// The folder the deletion would reach holds a source of the task: only the plain question.
TEST_F(LocalRemovalTest, NoDeletionThatReachesASource)
{
    const QString backupA = MakeBackup(u"src/a"_s, {u"f1.txt"_s});
    // MakeFiles puts FBase in front again, so the base and its slash are cut off first: with a
    // base "/t", "/t/dest/x" becomes "dest/x".
    MakeFiles(backupA.mid(FBase.size() + 1) + u"/inner"_s, {u"in.txt"_s});
    struct TCase
    {
        const char* Name;
        int Mode;
        QString Destination;
        QStringList Sources; // the first one is removed
        QString Kept;
    };
    // In the first case the link leads to src, so the backup path of src/a ends at the source
    // itself. In the second, deleting the backup of src/a would take the other source along. In
    // the third there is no destination to delete from. Kept is the file that such a deletion
    // would have reached or must leave alone.
    const TCase cases[] = {
        {"the destination a link to the folder above the source",
         3,
         P(u"lnk"_s),
         {P(u"src/a"_s)},
         P(u"src/a/f1.txt"_s)},
        {"another source inside the backup folder",
         1,
         P(u"dest"_s),
         {P(u"src/a"_s), backupA + u"/inner"_s},
         backupA + u"/inner/in.txt"_s},
        {"no destination", 1, QString(), {P(u"src/a"_s)}, P(u"src/a/f1.txt"_s)},
    };
    ASSERT_TRUE(QFile::link(P(u"src"_s), P(u"lnk"_s)));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FTask.SourceDirs.clear();
        FEditor.Sources().ClearDirList();
        FTask.DestMode = c.Mode;
        FTask.Destination = c.Destination;
        for (const QString& source : c.Sources)
            PutEntry(source);
        FDialogs.Calls.clear();
        FDialogs.RemoveAnswer = mrYes;
        FPrompts.Messages.clear();
        FPrompts.Answers = {mrYes};
        FEditor.Sources().SetSelectedIndex(0);
        Edit().RemBtnClick();
        EXPECT_TRUE(FDialogs.Calls.isEmpty()) << Str(FDialogs.Calls.join(u' '));
        EXPECT_EQ(Messages(), QStringList {u"Remove selected directory from task?"_s});
        EXPECT_EQ(FTask.SourceDirs.size(), size_t(c.Sources.size() - 1));
        EXPECT_TRUE(QFileInfo::exists(c.Kept));
    }
}

// A relative destination is the folder of that name in the current directory, as for the runs.
TEST_F(LocalRemovalTest, ARelativeDestinationIsTakenFromTheCurrentDirectory)
{
    ASSERT_EQ(Edit().AddSourceDir(P(u"src/a"_s), false), 0);
    const QString backup = MakeBackup(u"src/a"_s, {u"f1.txt"_s});
    // The current directory belongs to the whole process, so it is put back before the results are
    // checked. Keep assertions that return early out of the lines in between, or later tests would
    // run in a folder that is deleted.
    const QString kept = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(FBase));
    FTask.Destination = u"dest"_s;
    FEditor.Sources().SetSelectedIndex(0);
    FDialogs.RemoveAnswer = mrYes;
    Edit().RemBtnClick();
    QDir::setCurrent(kept);
    // The dialog names the full path although the destination was just "dest", so the user sees
    // which folder would go.
    EXPECT_EQ(FDialogs.Calls.value(0), u"confirm "_s + P(u"src/a"_s) + u'|' + backup);
    EXPECT_FALSE(QFileInfo::exists(backup));
    EXPECT_TRUE(QFileInfo::exists(P(u"src/a/f1.txt"_s)));
}

// A destination named by a volume's label: the backup is deleted where that volume is mounted;
// with the volume not there (the medium not inserted) nothing is deleted and the entry goes.
TEST_F(LocalRemovalTest, AVolumeLabelDestinationIsResolved)
{
    ASSERT_EQ(Edit().AddSourceDir(P(u"src/a"_s), false), 0);
    test::TFakeMounts mounts;
    mounts.AddStandardDisks();
    mounts.AddLabel(u"BACKUP"_s, u"sdb1"_s);
    const QString volume = mounts.Folder(u"backup"_s);
    mounts.Mount(volume, u"vfat"_s, u"/dev/sdb1"_s, 8, 17);
    // The expected folder is worked out from the place where the volume is mounted. A destination
    // ":BACKUP:/bk" has to lead to the same one, with the label replaced by the mount folder.
    const QString backup = WithoutTrailingDelimiter(
        GetDestDir(FTask.DestMode, FTask.DriveId, volume + u"/bk"_s, P(u"src/a"_s)));
    QDir().mkpath(backup);
    test::WriteFile(backup + u"/f1.txt"_s, "backup");

    FTask.Destination = u":GONE:/bk"_s;
    FEditor.Sources().SetSelectedIndex(0);
    FDialogs.RemoveAnswer = mrYes;
    FPrompts.Answers = {}; // the medium prompt cancelled
    Edit().RemBtnClick();
    // Two messages come in this order: the request to insert the medium and, after it is
    // cancelled, the report that the folder was not found.
    EXPECT_EQ(Messages(),
              (QStringList {u"Volume \"GONE\" not found!\r\nPlease insert medium!"_s,
                            u"Directory \":GONE:/bk\" not found!"_s}));
    EXPECT_TRUE(FTask.SourceDirs.empty());
    EXPECT_TRUE(QFileInfo::exists(backup + u"/f1.txt"_s));

    // The first removal took the entry out of the task, so it is put back for the second. The
    // scripted Yes of the dialog still holds.
    PutEntry(P(u"src/a"_s));
    FTask.Destination = u":BACKUP:/bk"_s;
    FPrompts.Messages.clear();
    FDialogs.Calls.clear();
    FEditor.Sources().SetSelectedIndex(0);
    Edit().RemBtnClick();
    EXPECT_EQ(FDialogs.Calls.value(0), u"confirm "_s + P(u"src/a"_s) + u'|' + backup);
    EXPECT_EQ(Messages(),
              QStringList {u"Directory was deleted: \""_s + backup + u"\"\r\n1 file deleted"_s});
    EXPECT_FALSE(QFileInfo::exists(backup));
}

TEST_F(LocalRemovalTest, NoIsNoRemoval)
{
    ASSERT_EQ(Edit().AddSourceDir(P(u"src/a"_s), false), 0);
    const QString backup = MakeBackup(u"src/a"_s, {u"f1.txt"_s});
    FEditor.ChangeEditStatus(esSaved);
    FEditor.Sources().SetSelectedIndex(0);
    FDialogs.RemoveAnswer = mrCancel;
    Edit().RemBtnClick();
    EXPECT_EQ(FTask.SourceDirs.size(), 1u);
    EXPECT_EQ(FEditor.EditStatus, esSaved);
    // Removed, the backup kept: the box was never ticked.
    FDialogs.RemoveAnswer = mrOk;
    // The cancelled click left entry 0 in place and selected, so the same entry can be removed now
    // without selecting it again.
    Edit().RemBtnClick();
    EXPECT_TRUE(FTask.SourceDirs.empty());
    EXPECT_TRUE(QFileInfo::exists(backup + u"/f1.txt"_s));
}

// The FTP counterpart of the local removal tests. Its base is the server fixture, so it carries
// its own task, editor and helpers instead of sharing those of SourceEditTest. Tests call
// StartServer first, then put sources into the task and their backups into the served folder.
class FtpRemovalTest : public test::TPyFtpTest
{
protected:
    void SetUp() override
    {
        TPyFtpTest::SetUp();
        // GTEST_SKIP in the base leaves only the base's SetUp, so without this check the rest of
        // the setup would still run.
        if (IsSkipped())
            return;
        FEditor.Edit().SetDialogs(&FDialogs);
        ASSERT_TRUE(FSrc.isValid());
        FSource = QDir(FSrc.path()).canonicalPath();
        // The source folders stay empty: no scan reads them, and the tests need them only for
        // their paths.
        QDir().mkpath(FSource + u"/a"_s);
        QDir().mkpath(FSource + u"/b"_s);
        FTask.BuFtp = true;
        FTask.DestMode = 1;
        FTask.FtpPar.Host = u"127.0.0.1"_s;
        FTask.FtpPar.Username = u"tester"_s;
        // Has to be the password StartServer hands to the server, otherwise the logins in these
        // tests fail.
        FTask.FtpPar.Password = u"rm-Pw1"_s;
        FTask.FtpPar.Directory = u"/bk"_s;
        FTask.FtpPar.ConnAttempts = 1;
        FTask.FtpPar.SecureMode = 0;
    }
    void TearDown() override { FEditor.Edit().SetDialogs(nullptr); }

    // The server, with Tls on explicit TLS with a certificate of its own.
    void StartServer(bool tls = false)
    {
        QStringList args = PyServerArgs(u"rm-Pw1"_s);
        if (tls) {
            // The skip returns from this helper and not from the test. A test that asks for TLS
            // has to check IsSkipped() after the call, or it would go on without a server.
            if (!test::HavePython("OpenSSL"))
                GTEST_SKIP() << "python3-openssl is not installed (tools/setup installs it)";
            FCert = test::MakeCertificate(FTmp.path(), u"server"_s, u"/CN=127.0.0.1"_s);
            args << u"--cert"_s << FCert.PemFile << u"--key"_s << FTmp.filePath(u"server.key"_s);
        }
        // The port is known only once the server runs, so it is written to the task here and not
        // in SetUp.
        FPort = FServer.Start(test::Python, args);
        ASSERT_GT(FPort, 0);
        FTask.FtpPar.Port = FPort;
    }

    int Put(const QString& path)
    {
        auto entry = std::make_unique<TExtensionList>(FTask.DefaultPeriod(), sdmNormal);
        entry->VPath = entry->SPath = path;
        entry->IsAvailable = true;
        FTask.SourceDirs.push_back(std::move(entry));
        return FEditor.Sources().InsertEntry(int(FTask.SourceDirs.size()) - 1);
    }
    // The server's copy of a source's backup with one file and one in a subfolder.
    QString ServerBackup(const QString& source)
    {
        // "/bk" has to match FtpPar.Directory from SetUp, since the removal works out the server
        // path from the task.
        const QString dDir = GetDestDir(FTask.DestMode, FTask.DriveId, u"/bk"_s, source);
        const QString local = FRoot + dDir;
        QDir().mkpath(local + u"/sub"_s);
        test::WriteFile(local + u"/one.txt"_s, "1");
        test::WriteFile(local + u"/sub/two.txt"_s, "2");
        // Returns the path as the server names it, which is how the messages show it. To look at
        // the files on disk a test puts FRoot in front.
        return WithoutTrailingDelimiter(dDir);
    }
    QStringList Messages() const
    {
        QStringList texts;
        for (const TMessageRequest& m : FPrompts.Messages)
            texts << m.Msg;
        return texts;
    }

    int FPort = 0;
    test::TTestCertificate FCert;
    QTemporaryDir FSrc;
    QString FSource;
    test::TScriptedPromptService FPrompts;
    TTaskData FTask;
    test::TRecordingEditorView FEditorView;
    TBackupEditor FEditor {FTask, FEditorView};
    TScriptedSourceDialogs FDialogs;
};

TEST_F(FtpRemovalTest, TheBackupIsDeletedOnTheServer)
{
    StartServer();
    Put(FSource + u"/a"_s);
    Put(FSource + u"/b"_s);
    const QString a = ServerBackup(FSource + u"/a"_s);
    const QString b = ServerBackup(FSource + u"/b"_s);
    FEditor.Sources().SetSelectedIndex(0);
    FDialogs.RemoveAnswer = mrYes;
    FEditor.Edit().RemBtnClick();
    // The two files are one.txt and sub/two.txt; the folders that go with them are not counted.
    EXPECT_EQ(Messages(),
              QStringList {u"Directory was deleted: \""_s + a + u"\"\r\n2 files deleted"_s});
    EXPECT_FALSE(QFileInfo::exists(FRoot + a));
    EXPECT_TRUE(QFileInfo::exists(FRoot + b + u"/sub/two.txt"_s));
    EXPECT_EQ(FTask.SourceDirs.size(), 1u);
}

TEST_F(FtpRemovalTest, ACancelledPasswordIsAFailedConnection)
{
    StartServer();
    // Without a stored password the connection has to ask for one, which opens the prompt that is
    // cancelled below.
    FTask.FtpPar.Password.clear();
    Put(FSource + u"/a"_s);
    const QString a = ServerBackup(FSource + u"/a"_s);
    FEditor.Sources().SetSelectedIndex(0);
    FDialogs.RemoveAnswer = mrYes;
    FPrompts.Answers = {mrCancel};
    FEditor.Edit().RemBtnClick();
    ASSERT_EQ(FPrompts.Asked.size(), 2);
    EXPECT_EQ(FPrompts.Asked[0],
              u"Connection to FTP server: 127.0.0.1:"_s + QString::number(FPort)
                  + u"\r\nfor user: tester\r\nrequires a password!"_s);
    EXPECT_EQ(FPrompts.Asked[1], u"Connection to FTP server failed"_s);
    EXPECT_TRUE(QFileInfo::exists(FRoot + a + u"/one.txt"_s));
    EXPECT_TRUE(FTask.SourceDirs.empty()) << "the entry goes all the same";
    // DELE is the FTP command that deletes a file. Its absence from the server's log shows that no
    // deletion was even tried, which the surviving file alone would not prove.
    EXPECT_FALSE(test::ReadIfExists(FCmdLog).contains("DELE"));

    // The password typed in the prompt logs in.
    Put(FSource + u"/a"_s);
    // The first removal took its entry along in spite of the failure, so the new entry has to be
    // selected for the second try.
    FEditor.Sources().SetSelectedIndex(0);
    FPrompts.Messages.clear();
    FPrompts.Answers = {mrOk};
    FPrompts.Passwords = {u"rm-Pw1"_s};
    FEditor.Edit().RemBtnClick();
    EXPECT_FALSE(QFileInfo::exists(FRoot + a));
    EXPECT_TRUE(FTask.FtpPar.Password.isEmpty()) << "the typed password is not stored";
}

// A server that has gone since the task was written: the removal says the connection failed,
// claims no deletion and leaves the local copy of the server's files alone.
TEST_F(FtpRemovalTest, AVanishedServerIsAFailedConnection)
{
    StartServer();
    // Started and then stopped, so that the task holds a real port on which the server no longer
    // listens.
    FServer.Stop();
    Put(FSource + u"/a"_s);
    const QString a = ServerBackup(FSource + u"/a"_s);
    FEditor.Sources().SetSelectedIndex(0);
    FDialogs.RemoveAnswer = mrYes;
    FEditor.Edit().RemBtnClick();
    EXPECT_TRUE(FPrompts.Asked.contains(u"Connection to FTP server failed"_s))
        << Str(FPrompts.Asked.join(u"|"_s));
    for (const QString& m : Messages())
        EXPECT_FALSE(m.startsWith(u"Directory was deleted"_s)) << Str(m);
    EXPECT_TRUE(QFileInfo::exists(FRoot + a + u"/sub/two.txt"_s));
    EXPECT_TRUE(FTask.SourceDirs.empty());
}

TEST_F(FtpRemovalTest, NoDeletionOfABackupShared)
{
    StartServer();
    for (const bool oneFolder : {true, false}) {
        SCOPED_TRACE(oneFolder ? "one folder for all sources" : "the backup is the FTP folder");
        FTask.SourceDirs.clear();
        FEditor.Sources().ClearDirList();
        FTask.DestMode = oneFolder ? 2 : 1;
        // Either choice makes the backup folder /bk itself: layout 2 puts the sources together
        // there, and the root as a source adds no folder of its own below it in layout 1.
        Put(oneFolder ? FSource + u"/a"_s : u"/"_s);
        Put(FSource + u"/b"_s);
        QDir().mkpath(FRoot + u"/bk"_s);
        test::WriteFile(FRoot + u"/bk/shared.txt"_s, "s");
        FEditor.Sources().SetSelectedIndex(0);
        FDialogs.Calls.clear();
        FDialogs.RemoveAnswer = mrYes;
        FPrompts.Messages.clear();
        FPrompts.Answers = {mrYes};
        FEditor.Edit().RemBtnClick();
        EXPECT_TRUE(FDialogs.Calls.isEmpty());
        EXPECT_EQ(Messages(), QStringList {u"Remove selected directory from task?"_s});
        EXPECT_TRUE(QFileInfo::exists(FRoot + u"/bk/shared.txt"_s));
        EXPECT_EQ(FTask.SourceDirs.size(), 1u);
    }
}

// The certificate is judged before the login: a server that fails the check never sees the
// user or the password, and nothing is deleted.
TEST_F(FtpRemovalTest, TheCertificateIsDecidedBeforeTheLogin)
{
    StartServer(true);
    // StartServer may have skipped the test for want of the Python module; its return alone does
    // not stop this function.
    if (IsSkipped())
        return;
    FTask.FtpPar.SecureMode = 2;
    FTask.FtpPar.CertVerify = pvFingerprint;
    for (const bool rightPin : {false, true}) {
        SCOPED_TRACE(rightPin ? "pinned certificate" : "another certificate");
        // The wrong fingerprint has the form of a real MD5 one, 16 pairs of hex digits, so it is
        // refused because it differs and not because it cannot be read.
        FTask.FtpPar.Fingerprint
            = rightPin ? FCert.Md5() : u"00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff"_s;
        // Both passes end with an empty task, so the entry and the files on the server are set up
        // anew each time.
        Put(FSource + u"/a"_s);
        const QString a = ServerBackup(FSource + u"/a"_s);
        // The old command log is removed so that the commands read below come from this pass
        // alone; a login of another pass would spoil the check for USER and PASS.
        QFile::remove(FCmdLog);
        FEditor.Sources().SetSelectedIndex(0);
        FDialogs.RemoveAnswer = mrYes;
        FPrompts.Messages.clear();
        FEditor.Edit().RemBtnClick();
        const QByteArray commands = test::ReadIfExists(FCmdLog);
        if (rightPin) {
            EXPECT_EQ(
                Messages(),
                QStringList {u"Directory was deleted: \""_s + a + u"\"\r\n2 files deleted"_s});
            EXPECT_FALSE(QFileInfo::exists(FRoot + a));
        } else {
            EXPECT_EQ(Messages(), QStringList {u"Connection to FTP server failed"_s});
            EXPECT_FALSE(commands.contains("USER")) << commands.toStdString();
            EXPECT_FALSE(commands.contains("PASS"));
            EXPECT_TRUE(QFileInfo::exists(FRoot + a + u"/one.txt"_s));
        }
        EXPECT_TRUE(FTask.SourceDirs.empty());
    }
}

} // namespace
} // namespace qv
