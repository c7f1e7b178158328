/*
 * Exercises the tree in which the user marks subfolders of a source as excluded or included, and
 * the patterns that tag folders by name. Real folders are made below a temporary "src", while a
 * recording view supplies selections and dialog answers and keeps what it is told to show. The
 * tests call the handlers of the page and then compare the source's SubDirList, the images of the
 * nodes and the edit status, which have to agree. A source must be shown before there is a tree to
 * click on. Folders are listed only when their node is expanded, so the helper Node expands the
 * parents on its way down.
 */
#include "editor/SubDirTree.h"

#include "editor/BackupEditor.h"
#include "editor/SourceList.h"
#include "task/TaskData.h"

#include "EditorDoubles.h"
#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// Root ignores permissions: as root the current case runs again as nobody, in a child. True
// when this process is to run the case itself.
bool RunsAsOrdinaryUser(bool& ranInChild)
{
    // There are three outcomes: true means run the case here, false with ranInChild set means the
    // child has run it, and false without it means it cannot be run as an ordinary user, so the
    // caller skips.
    ranInChild = false;
    if (geteuid() != 0)
        return true;
    // The child should no longer be root. If it still is, stopping here keeps each process from
    // starting another one without end.
    if (qEnvironmentVariableIsSet("QV_TEST_CHILD"))
        return false;
    const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
    if (setpriv.isEmpty())
        return false;
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QV_TEST_CHILD"_s, u"1"_s);
    p.setProcessEnvironment(env);
    // The filter names just the case that is running, so that the child does not repeat the whole
    // program.
    p.start(setpriv,
            {u"--reuid=nobody"_s, u"--regid=nogroup"_s, u"--clear-groups"_s,
             QCoreApplication::applicationFilePath(),
             u"--gtest_filter=%1.%2"_s.arg(QString::fromLatin1(info->test_suite_name()),
                                           QString::fromLatin1(info->name()))});
    EXPECT_TRUE(p.waitForFinished(120000));
    const QByteArray out = p.readAllStandardOutput();
    // Without the runner's banner the child did not get as far as running tests, for example
    // because nobody may not execute the program. A case skipped in the child is treated alike,
    // and the caller then skips too.
    if (!out.contains("[==========]") || out.contains("[  SKIPPED ] 1 test"))
        return false;
    // From here on the child did run the case, so a failure there becomes a failure here, with the
    // child's output attached.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test"))
        << out.toStdString() << p.readAllStandardError().toStdString();
    ranInChild = true;
    return false;
}

// The page as the logic sees it: the shown root, the selected filter rows, scripted dialogs.
class TRecordingTreeView : public TSubDirTreeView
{
public:
    // Keeps the pointer without owning the node; null stands for an emptied tree.
    void ShowTree(TDirNode* root) override
    {
        Root = root;
        ++Fills;
    }
    void SelectNode(TDirNode& node) override { Selected = &node; }
    TDirNode* SelectedNode() const override { return Selected; }
    void ShowDirMode(bool visible, bool includeDirs) override
    {
        ModeVisible = visible;
        ModeInclude = includeDirs;
    }
    void ShowDirFilterList(const QStringList& lines) override { Lines = lines; }
    // Rows serves both directions: a test sets it as the user's selection, and the logic may
    // overwrite it here. It therefore has to be set anew before a button press that depends on it.
    void SelectDirFilterLines(const QList<int>& rows) override { Rows = rows; }
    QList<int> SelectedDirFilterLines() const override { return Rows; }
    bool SubDirPageShown() const override { return PageShown; }
    bool EditDirFilterList(QStringList& list, QString& current) override
    {
        // Recorded before the answer is looked at, so a test can check what the dialog was opened
        // with even when it is cancelled. A ListAnswer without a value stands for cancelling and
        // leaves both arguments alone.
        AskedCurrent = current;
        if (!ListAnswer)
            return false;
        list = *ListAnswer;
        current = CurrentAnswer;
        return true;
    }
    bool EditDirFilterLine(QString& line) override
    {
        AskedLine = line;
        // A null answer, which is also the initial state, stands for a cancelled dialog and leaves
        // the line as it was.
        if (LineAnswer.isNull())
            return false;
        line = LineAnswer;
        return true;
    }

    TDirNode* Root = nullptr;
    TDirNode* Selected = nullptr;
    int Fills = 0;
    bool ModeVisible = false;
    bool ModeInclude = false;
    bool PageShown = true;
    QStringList Lines;
    QList<int> Rows;
    std::optional<QStringList> ListAnswer;
    QString CurrentAnswer;
    QString AskedCurrent;
    QString LineAnswer;
    QString AskedLine;
};

// A source folder with two levels, the editor with that source selected.
class SubDirTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FTree.SetView(&FView);
    }
    // FView is declared last and so destroyed first. Taking it out of the tree here keeps the
    // editor's tree from holding a pointer to a view that is gone.
    void TearDown() override { FTree.SetView(nullptr); }

    void MakeDirs(std::initializer_list<const char*> rels)
    {
        // mkpath also makes the parents, so "a/a1" is enough to get both "a" and "a/a1".
        for (const char* rel : rels)
            ASSERT_TRUE(QDir().mkpath(Src(QString::fromUtf8(rel)))) << rel;
    }
    QString Src(const QString& rel = QString()) const
    {
        // The result ends with a delimiter, the form in which tags and node folders are compared:
        // no argument gives ".../src/", "a/a1" gives ".../src/a/a1/".
        return FDir.filePath(u"src"_s) + u'/' + (rel.isEmpty() ? QString() : rel + u'/');
    }
    // A source of the task, selected and shown as the editor shows a selected source.
    TExtensionList& AddSource(TSubDirMode mode = sdmNormal)
    {
        FTask.SourceDirs.push_back(std::make_unique<TExtensionList>(TTimePeriod {}, mode));
        // The entry lives on the heap, so this reference stays good when a second source makes the
        // vector grow.
        TExtensionList& e = *FTask.SourceDirs.back();
        e.SPath = FDir.filePath(u"src"_s);
        e.IsAvailable = true;
        // Selects the index that InsertEntry returns, because that, and not necessarily the last
        // one, is where the entry ended up.
        const int index = FEditor.Sources().InsertEntry(int(FTask.SourceDirs.size()) - 1);
        FEditor.Sources().SetSelectedIndex(index);
        return e;
    }
    void Show(TExtensionList& e) { FTree.ShowDirFilters(e, true); }

    // The node at Rel below the root ("" for the root), its parents expanded on the way.
    TDirNode* Node(const QString& rel)
    {
        TDirNode* node = FTree.Root();
        if (!node || rel.isEmpty())
            return node;
        for (const QString& name : rel.split(u'/')) {
            // Children exist only once their parent was expanded, so a closed node goes through
            // the page's own handler before its children are searched.
            if (!node->Expanded)
                FTree.DirTreeViewExpanding(node);
            // Names must match exactly, including case. A level that is not found ends the search
            // with null, which Images prints as "missing".
            TDirNode* next = nullptr;
            for (auto& child : node->Children)
                if (child->Text == name)
                    next = child.get();
            if (!next)
                return nullptr;
            node = next;
        }
        return node;
    }
    // The tags below src, relative and without the trailing delimiter.
    QStringList Tagged(const TExtensionList& e) const
    {
        QStringList r;
        // Cuts the common beginning and the last delimiter, so ".../src/a/a1/" becomes "a/a1". The
        // order is that of the list itself and is compared as well.
        for (const QString& path : e.SubDirList.Paths())
            r << path.mid(Src().size()).chopped(1);
        return r;
    }
    // "rel=image" of the named nodes.
    QString Images(const QStringList& rels)
    {
        QStringList r;
        // The root has an empty relative path and is printed as "/", as in "/=2 a=1". Asking for
        // "a/a1" expands "a" as a side effect.
        for (const QString& rel : rels) {
            const TDirNode* node = Node(rel);
            r << (rel.isEmpty() ? u"/"_s : rel) + u'='
                    + (node ? QString::number(node->Image) : u"missing"_s);
        }
        return r.join(u' ');
    }
    // Runs steps: "tag a/b" or "untag a/b" clicks the node's icon, "text a" clicks its text,
    // "stored a/b" fills the tree for a source that has that tag, "include" and "exclude" click
    // the radio buttons.
    void Run(const QStringList& steps)
    {
        for (const QString& step : steps) {
            // Everything behind the first space is the path, so "tag " with nothing after it means
            // the root.
            const QString arg = step.section(u' ', 1);
            // Both words make the same click on the icon. Whether it sets or takes the tag depends
            // on the state of the node; the two words only make the cases readable.
            if (step.startsWith(u"tag"_s) || step.startsWith(u"untag"_s))
                FTree.DirTreeViewMouseDown(Node(arg), true, true);
            else if (step.startsWith(u"text"_s))
                FTree.DirTreeViewMouseDown(Node(arg), false, true);
            else if (step.startsWith(u"stored"_s)) {
                // A tag read from the task file: the tree is filled with it, nothing expanded.
                FEditor.ExtList()->SubDirList.Add(Src(arg));
                Show(*FEditor.ExtList());
            } else if (step == u"include"_s)
                FTree.rbExcludeDirsClick(true);
            else if (step == u"exclude"_s)
                FTree.rbExcludeDirsClick(false);
            else
                ADD_FAILURE() << "unknown step " << Str(step);
        }
    }

    QTemporaryDir FDir;
    TTaskData FTask;
    test::TRecordingEditorView FEditorView;
    // The editor is given the task and the view, and FTree refers to a part of the editor, so
    // these members must stay declared in this order.
    TBackupEditor FEditor {FTask, FEditorView};
    TSubDirTree& FTree = FEditor.SubDirs();
    TRecordingTreeView FView;
};

TEST_F(SubDirTreeTest, TaggingKeepsImagesAndTagsConsistent)
{
    MakeDirs({"a/a1", "a/a2", "b", "c/c1/deep"});
    // With "tag a, untag a/a1" the list first holds a. As a is then no longer tagged as a whole,
    // it gives way to a/a2, the sibling that stays tagged, and a and the root are shown as partly
    // tagged. Tagging the root works alike: the list holds a, b and c, not the root itself.
    const struct
    {
        const char* What;
        QStringList Steps;
        QStringList Tagged;
        // In these cases 0 is a folder without a tag, 1 a tagged one and 2 one with a tag
        // somewhere below it. In include mode 3 and 4 take the place of 1 and 2. A folder below a
        // tagged one shows the same image as that one.
        QString Images; // of the root, a, a/a1, a/a2, b, c
    } cases[] = {
        {"tagging the untagged root tags each child as a whole",
         {u"tag "_s},
         {u"a"_s, u"b"_s, u"c"_s},
         u"/=2 a=1 a/a1=1 a/a2=1 b=1 c=1"_s},
        {"untagging one child of the tagged root",
         {u"tag "_s, u"untag b"_s},
         {u"a"_s, u"c"_s},
         u"/=2 a=1 a/a1=1 a/a2=1 b=0 c=1"_s},
        {"untagging a folder whose parent was tagged as a whole tags its siblings",
         {u"tag a"_s, u"untag a/a1"_s},
         {u"a/a2"_s},
         u"/=2 a=2 a/a1=0 a/a2=1 b=0 c=0"_s},
        {"the same two levels down",
         {u"tag "_s, u"untag a/a1"_s},
         {u"a/a2"_s, u"b"_s, u"c"_s},
         u"/=2 a=2 a/a1=0 a/a2=1 b=1 c=1"_s},
        {"untagging the last tag below a folder clears its parents",
         {u"tag a/a1"_s, u"untag a/a1"_s},
         {},
         u"/=0 a=0 a/a1=0 a/a2=0 b=0 c=0"_s},
        {"untagging a partly tagged folder takes every tag below it",
         {u"tag a/a1"_s, u"tag a/a2"_s, u"tag b"_s, u"untag a"_s},
         {u"b"_s},
         u"/=2 a=0 a/a1=0 a/a2=0 b=1 c=0"_s},
        {"untagging a folder whose tags below were never listed takes them too",
         {u"stored c/c1/deep"_s, u"untag c"_s},
         {},
         u"/=0 a=0 a/a1=0 a/a2=0 b=0 c=0"_s},
        {"a click on the text changes nothing",
         {u"text a"_s},
         {},
         u"/=0 a=0 a/a1=0 a/a2=0 b=0 c=0"_s},
        {"the mode shows the same tags as included",
         {u"tag a/a1"_s, u"tag b"_s, u"include"_s},
         {u"a/a1"_s, u"b"_s},
         u"/=4 a=4 a/a1=3 a/a2=0 b=3 c=0"_s},
        {"and back",
         {u"tag b"_s, u"include"_s, u"exclude"_s},
         {u"b"_s},
         u"/=2 a=0 a/a1=0 a/a2=0 b=1 c=0"_s},
        {"tags made in mode included",
         {u"include"_s, u"tag "_s, u"untag c"_s},
         {u"a"_s, u"b"_s},
         u"/=4 a=3 a/a1=3 a/a2=3 b=3 c=0"_s},
    };
    for (const auto& c : cases) {
        FTask.SourceDirs.clear();
        FEditor.Sources().ClearDirList();
        TExtensionList& e = AddSource();
        Show(e);
        // Showing the source belongs to the preparation, so the status is set back here and only
        // the steps count.
        FEditor.ChangeEditStatus(esSaved);
        Run(c.Steps);
        EXPECT_EQ(Tagged(e), c.Tagged) << c.What;
        EXPECT_EQ(Images({QString(), u"a"_s, u"a/a1"_s, u"a/a2"_s, u"b"_s, u"c"_s}), c.Images)
            << c.What;
        // What the list says must be what a new tree shows: fill it again from the tags.
        const QString shown = Images({u"a"_s, u"b"_s, u"c"_s});
        // The new tree knows nothing but the stored tags. With only a/a2 tagged, a must be shown
        // as partly tagged although nobody has expanded it yet.
        Show(e);
        EXPECT_EQ(Images({u"a"_s, u"b"_s, u"c"_s}), shown) << c.What << ": refilled";
        EXPECT_EQ(e.IncludeDirs, c.Images.startsWith(u"/=4"_s)) << c.What;
        // A case with several steps changed something on the way, even if no tag is left at the
        // end. The one case with a single step and no tags is the click on the text, which must
        // leave the status alone.
        EXPECT_EQ(FEditor.EditStatus == esChanged, !c.Tagged.isEmpty() || c.Steps.size() > 1)
            << c.What;
    }
}

TEST_F(SubDirTreeTest, NodesWithoutTagsOrOutsideThePageChangeNothing)
{
    MakeDirs({"a", "b"});
    // A source of single files shows its root locked, without subfolders and mode buttons.
    TExtensionList& files = AddSource(sdmFiles);
    Show(files);
    EXPECT_FALSE(FView.ModeVisible);
    ASSERT_TRUE(FTree.Root());
    EXPECT_TRUE(FTree.Root()->Data.Locked);
    EXPECT_TRUE(FTree.Root()->Children.empty());
    FEditor.ChangeEditStatus(esSaved);
    // The click on the locked root must neither add a tag nor mark the task as changed.
    Run({u"tag "_s});
    EXPECT_EQ(files.SubDirList.Count(), 0);
    EXPECT_EQ(FEditor.EditStatus, esSaved);

    // The radio buttons act only on the shown page, and not while the editor fills it.
    TExtensionList& tree = AddSource();
    Show(tree);
    EXPECT_TRUE(FView.ModeVisible);
    FView.PageShown = false;
    Run({u"include"_s});
    EXPECT_FALSE(tree.IncludeDirs);
    FView.PageShown = true;
    FEditor.UpdateBusy = true;
    // Imitates the radio button, which has already moved when its handler runs. A refused click
    // therefore has to set the view back to the mode of the source.
    FView.ModeInclude = true;
    Run({u"include"_s});
    FEditor.UpdateBusy = false;
    EXPECT_FALSE(tree.IncludeDirs);
    EXPECT_FALSE(FView.ModeInclude) << "the buttons are set back";
    EXPECT_EQ(FEditor.EditStatus, esSaved);

    // An emptied tree keeps no reference to the source's tags.
    FTree.RefreshDirTree();
    EXPECT_EQ(FView.Root, nullptr);
    EXPECT_EQ(FTree.MarkedDirs(), nullptr);
}

TEST_F(SubDirTreeTest, LinksAreListedOnlyWithJunctionsAndNeverBackIntoTheTree)
{
    MakeDirs({"a/a1", "b"});
    // This folder lies beside src, so a link to it leaves the source without leading back into it.
    ASSERT_TRUE(QDir().mkpath(FDir.filePath(u"outside/o1"_s)));
    // Six links follow, and with junctions just "out" and "tob" are listed. "up", "top" and "self"
    // lead to a folder that contains the link itself, so following them would go round without
    // end; "dangling" has no target.
    ASSERT_TRUE(QFile::link(FDir.filePath(u"outside"_s), Src() + u"out"_s));
    ASSERT_TRUE(QFile::link(FDir.filePath(u"src"_s), Src() + u"up"_s));
    ASSERT_TRUE(QFile::link(FDir.path(), Src(u"a"_s) + u"top"_s));
    ASSERT_TRUE(QFile::link(Src(u"a"_s), Src(u"a"_s) + u"self"_s));
    ASSERT_TRUE(QFile::link(Src(u"b"_s), Src(u"a"_s) + u"tob"_s));
    ASSERT_TRUE(QFile::link(FDir.filePath(u"missing"_s), Src() + u"dangling"_s));
    const auto childNames = [this](const QString& rel) {
        QStringList names;
        TDirNode* node = Node(rel);
        if (!node)
            return names;
        if (!node->Expanded)
            FTree.DirTreeViewExpanding(node);
        for (const auto& child : node->Children)
            names << child->Text;
        return names;
    };
    TExtensionList& e = AddSource();
    for (bool junctions : {false, true}) {
        FTask.UseJunctions = junctions;
        // Fills the tree again after the switch, so that no children listed under the other
        // setting remain.
        Show(e);
        if (!junctions) {
            EXPECT_EQ(childNames(QString()), (QStringList {u"a"_s, u"b"_s}));
            EXPECT_EQ(childNames(u"a"_s), QStringList {u"a1"_s});
            continue;
        }
        EXPECT_EQ(childNames(QString()), (QStringList {u"a"_s, u"b"_s, u"out"_s}));
        EXPECT_EQ(childNames(u"a"_s), (QStringList {u"a1"_s, u"tob"_s}));
        // A link lists its target; its node keeps the path through the link.
        const TDirNode* out = Node(u"out"_s);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->Data.Directory, Src(u"out"_s));
        // Compared with the canonical path, because the temporary folder may itself be reached
        // through a link while LinkName holds the resolved target.
        EXPECT_EQ(out->Data.LinkName, QDir(FDir.filePath(u"outside"_s)).canonicalPath() + u'/');
        EXPECT_EQ(childNames(u"out"_s), QStringList {u"o1"_s});
        EXPECT_EQ(Node(u"out/o1"_s)->Data.Directory, Src(u"out/o1"_s));
    }
}

TEST_F(SubDirTreeTest, FilterButtonsApplyAndRemoveThePatterns)
{
    // Each folder serves a pattern: x/TEMP/temp lies inside a folder that is tagged already,
    // y/temporary only begins with the word, and "plain" must stay untagged throughout.
    MakeDirs({"temp", "x/TEMP/temp", "y/z/Temp", "y/temporary", "#tag", "plain"});
    // Rows in the cases are indexes into this list. The last pattern is an expression with two
    // groups left open, so it cannot be compiled.
    FTask.MaskExprs = {u"temp"_s, u"#^te"_s, u"##tag"_s, u"*/z/Temp/"_s, u"#(("_s};
    const struct
    {
        const char* What;
        QList<int> Rows;
        QStringList Tagged;
    } cases[] = {
        {"a word tags that name in any case at any depth, not inside a tagged folder",
         {0},
         {u"temp"_s, u"x/TEMP"_s, u"y/z/Temp"_s}},
        {"# and an expression", {1}, {u"temp"_s, u"x/TEMP"_s, u"y/temporary"_s, u"y/z/Temp"_s}},
        {"## is a mask beginning with #", {2}, {u"#tag"_s}},
        {"a pattern with a delimiter is tested on the full path", {3}, {u"y/z/Temp"_s}},
        {"a pattern the filter refuses tags nothing", {4}, {}},
        {"two patterns", {2, 3}, {u"#tag"_s, u"y/z/Temp"_s}},
    };
    for (const auto& c : cases) {
        FTask.SourceDirs.clear();
        FEditor.Sources().ClearDirList();
        TExtensionList& e = AddSource();
        Show(e);
        // Emptied after the source was shown, so that the first recorded call is the one with
        // which the button starts its work.
        FEditorView.Calls.clear();
        FView.Rows = c.Rows;
        FTree.ApplyDirFilterBtnClick();
        EXPECT_EQ(Tagged(e), c.Tagged) << c.What;
        // DirMask takes the chosen lines whether or not they tagged a folder, so the refused
        // pattern counts as well.
        EXPECT_EQ(e.DirMask.size(), c.Rows.size()) << c.What;
        for (int i = 0; i < e.SubDirList.Count(); ++i)
            EXPECT_TRUE(e.SubDirList.ByFilter(i)) << c.What;
        // The tree shows them as tagged.
        for (const QString& rel : c.Tagged)
            EXPECT_EQ(Node(rel)->Image, diExcluded) << c.What << " " << Str(rel);
        ASSERT_GE(FEditorView.Calls.size(), 2) << c.What;
        // Only the beginning and the end of the message are compared; the part in between is left
        // open.
        EXPECT_TRUE(FEditorView.Calls.first().startsWith(u"busy "_s));
        EXPECT_TRUE(
            FEditorView.Calls.first().endsWith(u" - New backup task|Applying directory filters|"_s))
            << Str(FEditorView.Calls.first());
        // The busy state must also be ended when the pattern was refused, since this runs for
        // every case.
        EXPECT_TRUE(FEditorView.Calls.contains(u"unbusy"_s));
        EXPECT_FALSE(FEditorView.Busy);
        EXPECT_EQ(FEditor.EditStatus, esChanged);
    }

    // Applying again first takes the tags of the lines applied before.
    TExtensionList& e = *FTask.SourceDirs.back();
    FView.Rows = {0};
    FTree.ApplyDirFilterBtnClick();
    // The last case left #tag and y/z/Temp behind. Applying row 0 takes both away first; #tag
    // stays gone, while y/z/Temp returns because the new pattern matches it too.
    EXPECT_EQ(Tagged(e), (QStringList {u"temp"_s, u"x/TEMP"_s, u"y/z/Temp"_s}));
    // Nothing selected applies them all.
    FView.Rows = {};
    FTree.ApplyDirFilterBtnClick();
    // Even the pattern that tags nothing is listed as applied, so the whole predefined list is
    // expected.
    EXPECT_EQ(e.DirMask, FTask.MaskExprs);
}

TEST_F(SubDirTreeTest, RemovingPatternsKeepsTheOthersAndNeverTheUsersTags)
{
    MakeDirs({"temp", "x/temp", "#tag", "plain"});
    FTask.MaskExprs = {u"temp"_s, u"##tag"_s};
    TExtensionList& e = AddSource();
    Show(e);
    FView.Rows = {};
    FTree.ApplyDirFilterBtnClick();
    ASSERT_EQ(Tagged(e), (QStringList {u"#tag"_s, u"temp"_s, u"x/temp"_s}));

    // Removing one of two applied patterns keeps the tags of the other.
    FView.Rows = {0};
    FTree.RemDirFilterBtnClick();
    // Row 0 is "temp", so both folders of that name lose their tag while the one made by "##tag"
    // stays.
    EXPECT_EQ(Tagged(e), QStringList {u"#tag"_s});
    EXPECT_EQ(e.DirMask, QStringList {u"##tag"_s});
    EXPECT_EQ(FView.Rows, QList<int> {1}) << "the remaining line is shown selected";

    // After a change by hand no pattern is applied any more: Remove takes away no tag, also
    // none that a pattern made.
    Run({u"tag plain"_s});
    EXPECT_TRUE(e.DirMask.isEmpty());
    EXPECT_TRUE(FTree.ExDirChanged());
    // The click by hand also turns the tag that "##tag" had made into an ordinary one; otherwise
    // it would still count as made by a filter.
    for (int i = 0; i < e.SubDirList.Count(); ++i)
        EXPECT_FALSE(e.SubDirList.ByFilter(i)) << Str(e.SubDirList[i]);
    // With nothing selected and no pattern applied, the button has nothing to take away, so both
    // tags must survive it.
    FView.Rows = {};
    FTree.RemDirFilterBtnClick();
    EXPECT_EQ(Tagged(e), (QStringList {u"#tag"_s, u"plain"_s}));

    // Lines that are no longer predefined leave the source when it is shown.
    e.DirMask = {u"gone"_s, u"temp"_s};
    Show(e);
    EXPECT_EQ(e.DirMask, QStringList {u"temp"_s});
    EXPECT_EQ(FView.Rows, QList<int> {0});
}

TEST_F(SubDirTreeTest, PredefinedPatternsAreEditedInTheDialogs)
{
    FTask.MaskExprs = {u"temp"_s, u"cache"_s};
    TExtensionList& e = AddSource();
    MakeDirs({"a"});
    Show(e);
    FEditor.ChangeEditStatus(esSaved);

    FView.Rows = {1};
    // ListAnswer has no value yet, so this first call is a cancelled dialog. It is opened on
    // "cache", the selected row 1, and must change nothing.
    FTree.EditDirFilterBtnClick();
    EXPECT_EQ(FView.AskedCurrent, u"cache"_s);
    EXPECT_EQ(FEditor.EditStatus, esSaved) << "cancelled";
    FView.ListAnswer = QStringList {u"cache"_s, u"logs"_s, u"temp"_s};
    FView.CurrentAnswer = u"logs"_s;
    FTree.EditDirFilterBtnClick();
    EXPECT_EQ(FTask.MaskExprs, *FView.ListAnswer);
    EXPECT_EQ(FView.Lines, *FView.ListAnswer);
    // The selection goes to the line that the dialog returned as current: "logs" is at index 1 of
    // the new list.
    EXPECT_EQ(FView.Rows, QList<int> {1});
    EXPECT_EQ(FEditor.EditStatus, esChanged);

    FEditor.ChangeEditStatus(esSaved);
    // Row 2 now means "temp", since the dialog above has put the list in another order.
    FView.Rows = {2};
    FView.LineAnswer = u"tmp*"_s;
    FTree.DirFilterListDblClick();
    EXPECT_EQ(FView.AskedLine, u"temp"_s);
    // The edited line is replaced where it stands, so it keeps row 2 and stays selected.
    EXPECT_EQ(FTask.MaskExprs, (QStringList {u"cache"_s, u"logs"_s, u"tmp*"_s}));
    EXPECT_EQ(FView.Rows, QList<int> {2});
    EXPECT_EQ(FEditor.EditStatus, esChanged);
    // An empty answer is no pattern.
    FEditor.ChangeEditStatus(esSaved);
    FView.LineAnswer = u""_s;
    FTree.DirFilterListDblClick();
    EXPECT_EQ(FTask.MaskExprs.size(), 3);
    EXPECT_EQ(FEditor.EditStatus, esSaved);
}

TEST_F(SubDirTreeTest, KeysToggleAndExplainTheSelectedNode)
{
    MakeDirs({"a", "b"});
    TExtensionList& e = AddSource();
    Show(e);
    // Has to exist before F11 is pressed, since it records the messages that the key brings up.
    test::TScriptedPromptService prompts;
    // The key handler acts on the node that the view reports as selected, so a test chooses it
    // here instead of clicking.
    FView.Selected = Node(u"a"_s);
    FTree.DirTreeViewKeyDown(Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(e.SubDirList.Count(), 0) << "Shift+Space is no toggle";
    FTree.DirTreeViewKeyDown(Qt::Key_Space, Qt::NoModifier);
    EXPECT_EQ(Tagged(e), QStringList {u"a"_s});
    FTree.DirTreeViewKeyDown(Qt::Key_F11, Qt::NoModifier);
    FView.Selected = Node(u"b"_s);
    FTree.DirTreeViewKeyDown(Qt::Key_F11, Qt::NoModifier);
    ASSERT_EQ(prompts.Messages.size(), 2u);
    EXPECT_EQ(prompts.Messages[0].Msg, u"Select subdirectories\nSubdirectory: a - excluded"_s);
    // Folder b has no tag, so nothing follows the dash; for the tagged a it is "excluded".
    EXPECT_EQ(prompts.Messages[1].Msg, u"Select subdirectories\nSubdirectory: b - "_s);
    EXPECT_EQ(prompts.Messages[1].Type, mdtCustom);
}

TEST_F(SubDirTreeTest, UnreadableFoldersYieldNoChildrenAndStopNoWalk)
{
    bool ranInChild = false;
    if (!RunsAsOrdinaryUser(ranInChild)) {
        // A case that ran in the child is finished for this process too, since its result was
        // already checked there. Only when no child could run it is the case skipped.
        if (ranInChild)
            return;
        GTEST_SKIP() << "root ignores the modes and cannot run as nobody";
    }
    MakeDirs({"locked/temp", "open/temp"});
    // The mode is taken away after the folders were made, because nothing could be created below
    // "locked" afterwards.
    ASSERT_EQ(::chmod(QFile::encodeName(Src(u"locked"_s)).constData(), 0), 0);
    FTask.MaskExprs = {u"temp"_s};
    TExtensionList& e = AddSource();
    Show(e);
    // Expanding a folder that cannot be listed must leave an empty node and not end the test with
    // an error.
    FTree.DirTreeViewExpanding(Node(u"locked"_s));
    EXPECT_TRUE(Node(u"locked"_s)->Children.empty());
    FView.Rows = {0};
    FTree.ApplyDirFilterBtnClick();
    // locked/temp exists and has a matching name, but the walk cannot see it. It must go on to
    // "open" and not stop at the folder it could not read.
    EXPECT_EQ(Tagged(e), QStringList {u"open/temp"_s});
    EXPECT_EQ(Node(u"open/temp"_s)->Image, diExcluded);
    ::chmod(QFile::encodeName(Src(u"locked"_s)).constData(), 0700);
}

TEST_F(SubDirTreeTest, AMissingSourceFolderShowsNoTreeOfAnotherSource)
{
    MakeDirs({"a"});
    TExtensionList& shown = AddSource();
    Show(shown);
    ASSERT_TRUE(FTree.Root());
    // This second source is selected as well, but its folder is one that was not created.
    TExtensionList& gone = AddSource();
    gone.SPath = FDir.filePath(u"gone"_s);
    Show(gone);
    EXPECT_EQ(FTree.Root(), nullptr);
    // The tags already belong to the new source although it has no tree, so a later action cannot
    // change those of the source shown before.
    EXPECT_EQ(FTree.MarkedDirs(), &gone.SubDirList);
}

} // namespace
} // namespace qv
