/*
 * Drives the confirm model without a window and checks what it does to the tree, the rows and the
 * caller's list. A test builds a listing in scan order, passes it to Start, lets Fill create the
 * nodes and rows, then clicks, sorts or searches and reads the results back. The model works on
 * the list it was given, so changes made through either side show in the other, and list, view and
 * model have to live together for the whole test. A recording view and scripted prompts catch what
 * would otherwise reach the screen.
 */
#include "restore/ConfirmModel.h"

#include "base/DestUtils.h"
#include "restore/FileTransferList.h"

#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;
using test::TScriptedPromptService;

// Records what the model tells its window.
class TRecordingView : public TConfirmView
{
public:
    // The callbacks only count or store their last argument, so a test can ask whether something
    // was reported and with which value.
    void TreeRebuilt() override { ++Rebuilt; }
    void NodeStatesChanged() override { ++StatesChanged; }
    void CurrentNodeChanged(TConfirmNode* node) override { Current = node; }
    void RowsReset() override { ++Resets; }
    void RowsChanged() override { ++Changes; }
    void SortIndicatorChanged(int column, bool up) override
    {
        ArrowColumn = column;
        ArrowUp = up;
    }
    void SelectionInfoChanged() override { ++InfoChanges; }
    void ShowRow(int row) override { Shown = row; }
    void ProcessMessages() override { ++Processed; }

    int Rebuilt = 0;
    int StatesChanged = 0;
    // Points into the tree the model owns, so it is good only as long as that tree exists.
    TConfirmNode* Current = nullptr;
    int Resets = 0;
    int Changes = 0;
    // Starts at -1 because 0 is a real column; a test can tell "never reported" from "the first
    // column".
    int ArrowColumn = -1;
    bool ArrowUp = false;
    int InfoChanges = 0;
    // Keeps the row of the last hit between searches, so it does not tell by itself whether the
    // latest search found anything; the search tests look at the prompts first.
    int Shown = -1;
    int Processed = 0;
};

// A listing as the scans write it: a root heading, each directory with its files after it.
struct TListing
{
    TFileTransferList List;
    QString Root = u"/b"_s;

    // The heading takes list index 0, so the first directory added gets index 1 and its node the
    // number 2.
    TListing() { List.AddItem(Root, ftRoot, Root, QString(), 0, 0); }
    // Returns the list index of the directory entry. Its files follow directly, so with index 5
    // and two files these are entries 6 and 7; many tests reach files by this arithmetic, and
    // inserting entries in between would break it.
    int Dir(const QString& rel, int files = 0, TFileType type = ftDir)
    {
        // An empty relative name stands for the root folder itself, which has a directory entry of
        // its own besides the heading.
        const QString path = rel.isEmpty() ? Root : Root + u'/' + rel;
        const int index = List.AddAndSelectItem(rel, type, path, u"/t/"_s + rel, 0, 0);
        for (int i = 0; i < files; ++i)
            File(path, u"f"_s + QString::number(i));
        return index;
    }
    // Adds a selected file at the end of the list. The model assigns files to the directory listed
    // before them, so call this right after the Dir the file belongs to.
    int File(const QString& dir, const QString& name, qint64 size = 10, TDateTime time = 45000,
             TFileType type = ftFile)
    {
        // The two sizes differ by one so that a test can see which one a mode shows: 2048 gives
        // 2048 for a restore and 2049 for a cleanup.
        return List.AddItem(name, type, dir + u'/' + name, u"/t"_s + dir + u'/' + name, time, 0, 0,
                            size, size + 1, false, false, false, true);
    }
};

TConfirmRequest Request(TConfMode mode = cmRestore, bool showEmpty = false, int anzahl = 1)
{
    TConfirmRequest request;
    request.CMode = mode;
    request.ShowEmpty = showEmpty;
    request.Anzahl = anzahl;
    return request;
}

// The tree as "depth:text" lines in tree order.
QStringList TreeLines(const TConfirmModel& model)
{
    QStringList lines;
    // The depth comes from the parent links and the order from the model, so a node hung under the
    // wrong parent shows up as well as one in the wrong place.
    for (const TConfirmNode* node : model.TreeOrder()) {
        int depth = 0;
        for (const TConfirmNode* p = node->Parent; p; p = p->Parent)
            ++depth;
        lines << QString::number(depth) + u':' + node->Text();
    }
    return lines;
}

// Compares the bare name without the count suffix, exactly and with case, and returns the first
// match in tree order or null. Where a name could occur twice, NodeOfEntry with the list index is
// the precise way.
TConfirmNode* NodeNamed(const TConfirmModel& model, const QString& name)
{
    for (TConfirmNode* node : model.TreeOrder())
        if (node->Name == name)
            return node;
    return nullptr;
}

QStringList RowCaptions(const TConfirmModel& model)
{
    QStringList rows;
    for (int row = 0; row < model.RowCount(); ++row)
        rows << model.Caption(row);
    return rows;
}

// A text holds the node's own files and, if it has children, the sum of everything below. For
// "docs" that is 3 own and 5+7+2+1+1 = 16 below; for the root 1 own and 3+5+7+2+1+4+2+1+1 = 26
// below.
TEST(ConfirmTree, CountsBelongToTheNodesWhateverTheNamesHold)
{
    TListing l;
    l.Dir(QString(), 1);
    l.Dir(u"docs"_s, 3);
    l.Dir(u"docs/2024"_s, 5);
    l.Dir(u"docs/2024/q1"_s, 7);
    l.Dir(u"docs/a (1)"_s, 2); // reached by climbing from q1
    l.Dir(u"docs/a (1)/b"_s, 1);
    l.Dir(u"pics"_s, 4);
    l.Dir(u"deep/er"_s, 2); // "deep" has no entry of its own
    l.Dir(u"Docs"_s, 1); // another directory than "docs" on this file system
    l.Dir(u"docs/late"_s, 1); // listed out of depth-first order
    TRecordingView view;
    TConfirmModel model(view);
    model.Start(Request(), l.List);
    model.Fill();
    EXPECT_TRUE(model.ShowCounts());
    EXPECT_EQ(TreeLines(model),
              (QStringList {u"0:/b (1+26)"_s, u"1:docs (3+16)"_s, u"2:2024 (5+7)"_s, u"3:q1 (7)"_s,
                            u"2:a (1) (2+1)"_s, u"3:b (1)"_s, u"2:late (1)"_s, u"1:pics (4)"_s,
                            u"1:deep (0+2)"_s, u"2:er (2)"_s, u"1:Docs (1)"_s}));
    // Numbers are list index + 1; an intermediate node has none.
    const TConfirmNode* q1 = NodeNamed(model, u"q1"_s);
    ASSERT_NE(q1, nullptr);
    // The number is one more than the list index, which leaves 0 free for nodes without an entry
    // such as "deep".
    EXPECT_EQ(l.List.GetFileTransferInfo(q1->Number - 1).FSource, u"/b/docs/2024/q1"_s);
    EXPECT_EQ(model.NodeOfEntry(q1->Number - 1), q1);
    EXPECT_EQ(NodeNamed(model, u"deep"_s)->Number, 0);
    EXPECT_EQ(model.RootNode(), model.Roots().front().get());
    EXPECT_EQ(model.Roots().front()->Number, 2) << "the root folder's own directory entry";
    EXPECT_GE(view.Processed, l.List.Count()) << "the message loop runs after every entry";
    // The first node is selected and shows the root folder's own file.
    EXPECT_EQ(view.Current, model.RootNode());
    EXPECT_EQ(RowCaptions(model), QStringList {u"f0"_s});

    // Only the last bracket group goes, so "a (1) (2+1)" keeps its own "(1)". The character before
    // the bracket goes with it, as "ab(1)" shows, and a text that would end up empty stays as it
    // is.
    const struct
    {
        QString text, name;
    } strip[] = {
        {u"docs (3+15)"_s, u"docs"_s}, {u"a (1) (2+1)"_s, u"a (1)"_s}, {u"q1 (7)"_s, u"q1"_s},
        {u"(x)"_s, u"(x)"_s},          {u"a(1)"_s, u"a(1)"_s},         {u"ab(1)"_s, u"a"_s},
        {u"plain"_s, u"plain"_s},
    };
    for (const auto& c : strip)
        EXPECT_EQ(StripCountSuffix(c.text), c.name) << Str(c.text);
}

// The second number depends on having children, not on having files below: with the empty
// directory shown, "full" reads (2+0), without it just (2).
TEST(ConfirmTree, EmptyDirectoriesAreNodesOnlyWhenShown)
{
    for (const bool showEmpty : {false, true}) {
        TListing l;
        l.Dir(QString(), 0);
        l.Dir(u"full"_s, 2);
        l.Dir(u"full/void"_s, 0, ftEmpty);
        TRecordingView view;
        TConfirmModel model(view);
        model.Start(Request(cmRestore, showEmpty), l.List);
        model.Fill();
        EXPECT_EQ(TreeLines(model),
                  showEmpty ? (QStringList {u"0:/b (0+2)"_s, u"1:full (2+0)"_s, u"2:void (0)"_s})
                            : (QStringList {u"0:/b (0+2)"_s, u"1:full (2)"_s}))
            << showEmpty;

        // Deselecting every file of a directory leaves its entry selected (grey) only while
        // empty directories are restored as well.
        TConfirmNode* full = NodeNamed(model, u"full"_s);
        // A click beside the icon makes this node current, which fills the rows that the following
        // toggles address by number.
        model.TreeClick(full, false);
        ASSERT_EQ(model.RowCount(), 2);
        model.ToggleRow(0);
        model.ToggleRow(1);
        const int state = showEmpty ? nsGrayed : nsUnchecked;
        // With empty directories shown, "full" has the checked child "void" and must be grey for
        // that reason too; without them it is a leaf and its own two files alone decide.
        EXPECT_EQ(full->ImageIndex, full->Children.empty() ? state : nsGrayed) << showEmpty;
        EXPECT_EQ(l.List.GetSelected(full->Number - 1), full->ImageIndex != nsUnchecked);
        EXPECT_EQ(model.SelectCount(), 0);
    }
}

TEST(ConfirmTree, NodeStateFollowsChildrenAndOwnFiles)
{
    // P has two files and the children C1 and C2; L has two files and no children; E has none.
    enum TChild { none = -1 };
    // Each case gives the children's images and the number of selected own files, and expects one
    // of three states. Checked needs all children and all files; unchecked needs none of either
    // and no restoring of empty directories; everything between is grey.
    const struct
    {
        const char16_t* node;
        int c1, c2; // images of P's children; none for L and E
        int ownSelected; // of two files
        bool emptyDirs;
        int expected;
    } cases[] = {
        {u"L", none, none, 2, false, nsChecked},
        {u"L", none, none, 1, false, nsGrayed},
        {u"L", none, none, 0, false, nsUnchecked},
        {u"L", none, none, 0, true, nsGrayed},
        {u"E", none, none, 0, false, nsChecked}, // no files count as all selected
        {u"P", nsChecked, nsChecked, 2, false, nsChecked},
        {u"P", nsChecked, nsChecked, 1, false, nsGrayed},
        {u"P", nsChecked, nsChecked, 0, false, nsGrayed},
        {u"P", nsUnchecked, nsUnchecked, 0, false, nsUnchecked},
        {u"P", nsUnchecked, nsUnchecked, 0, true, nsGrayed},
        {u"P", nsUnchecked, nsUnchecked, 2, false, nsGrayed},
        {u"P", nsUnchecked, nsUnchecked, 1, false, nsGrayed},
        {u"P", nsChecked, nsUnchecked, 2, false, nsGrayed},
        {u"P", nsGrayed, nsChecked, 2, true, nsGrayed},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.node);
        TListing l;
        l.Dir(QString(), 0);
        l.Dir(u"P"_s, 2);
        l.Dir(u"P/C1"_s, 1);
        l.Dir(u"P/C2"_s, 1);
        l.Dir(u"L"_s, 2);
        l.Dir(u"E"_s, 0);
        TRecordingView view;
        TConfirmModel model(view);
        model.Start(Request(cmRestore, c.emptyDirs), l.List);
        model.Fill();
        TConfirmNode* node = NodeNamed(model, name);
        ASSERT_NE(node, nullptr);
        if (c.c1 != none) {
            // The images are set by hand, bypassing the clicks, so that the state is computed from
            // exactly this combination even where the children's own files would say otherwise.
            node->Children[0]->ImageIndex = c.c1;
            node->Children[1]->ImageIndex = c.c2;
        }
        // "E" is the last directory and has no files, so the index after its entry would lie
        // beyond the end of the list.
        if (name != u"E"_s) {
            // The number is the entry's index plus one and therefore the index of the first own
            // file; the next index is the second file. One selected file means the first.
            l.List.SetSelected(node->Number, c.ownSelected >= 1);
            l.List.SetSelected(node->Number + 1, c.ownSelected >= 2);
        }
        model.UpdateNodeState(node);
        const QString label = name + u' ' + QString::number(c.c1) + u'/' + QString::number(c.c2)
            + u" own "_s + QString::number(c.ownSelected) + (c.emptyDirs ? u" empty"_s : u""_s);
        EXPECT_EQ(node->ImageIndex, c.expected) << Str(label);
        EXPECT_EQ(l.List.GetSelected(node->Number - 1), c.expected != nsUnchecked) << Str(label);
        // The ancestors follow: the root has the other children checked.
        EXPECT_EQ(model.RootNode()->ImageIndex, c.expected == nsChecked ? nsChecked : nsGrayed)
            << Str(label);
    }
}

// The viewer's only change to the caller's list is the selection.
struct TEntryShape
{
    QString Name, Source, Dest;
    TFileType Type;
    qint64 USize, FSize;
    TDateTime Time;
    bool operator==(const TEntryShape&) const = default;
};

// Copies everything that must survive a session, in list order. The selection is left out on
// purpose, since it is the part that may change; a reordered list makes the comparison fail just
// like a changed field.
std::vector<TEntryShape> Shape(const TFileTransferList& list)
{
    std::vector<TEntryShape> shape;
    for (int i = 0; i < list.Count(); ++i) {
        const TFileTransferInfo& e = list.GetFileTransferInfo(i);
        shape.push_back(
            {list.Strings(i), e.FSource, e.FDest, e.FType, e.USize, e.FSize, e.FTimeStamp});
    }
    return shape;
}

// The steps build on each other: the selection and the current node left by one are the starting
// point of the next, so moving a step changes the expected counts after it.
TEST(ConfirmSelection, TreeClicksRowsAndSelectAllKeepListAndTreeInStep)
{
    TScriptedPromptService prompts;
    TListing l;
    l.Dir(QString(), 0);
    const int p = l.Dir(u"P"_s, 2);
    const int c1 = l.Dir(u"P/C1"_s, 1);
    l.Dir(u"L"_s, 2);
    const auto before = Shape(l.List);
    TRecordingView view;
    TConfirmModel model(view);
    model.Start(Request(), l.List);
    model.Fill();
    model.UpdateSelectionInfo();
    EXPECT_EQ(model.SelectCount(), 5);
    EXPECT_EQ(model.CountText(), u"5 files selected"_s);
    // Five files of 10 bytes each give 50.
    EXPECT_EQ(model.SizeTotalText(), u"Total: "_s + SizeToStr(50, false));

    // Clicking P's icon deselects P, everything below it and their entries.
    TConfirmNode* nodeP = model.NodeOfEntry(p);
    model.TreeClick(nodeP, true);
    EXPECT_EQ(nodeP->ImageIndex, nsUnchecked);
    EXPECT_EQ(model.NodeOfEntry(c1)->ImageIndex, nsUnchecked);
    // The range covers five entries: P, its two files, C1 and the file of C1. Directory entries
    // carry a selection of their own and have to follow as well.
    for (int i = p; i < c1 + 2; ++i)
        EXPECT_FALSE(l.List.GetSelected(i)) << i;
    EXPECT_EQ(model.RootNode()->ImageIndex, nsGrayed);
    EXPECT_EQ(model.CurrentNode(), nodeP);
    EXPECT_EQ(RowCaptions(model), (QStringList {u"f0"_s, u"f1"_s}));
    EXPECT_EQ(model.CountText(), u"2 files selected"_s);
    // A click beside the icon only shows the node.
    model.TreeClick(model.NodeOfEntry(c1), false);
    EXPECT_EQ(model.NodeOfEntry(c1)->ImageIndex, nsUnchecked);
    EXPECT_EQ(model.CurrentNode(), model.NodeOfEntry(c1));

    // A row selects its file; the node and its ancestors follow.
    model.ToggleRow(0);
    // The entry after C1 is its single file; selecting it brings back the entries of C1 and P too,
    // since a directory's entry is selected unless its node is unchecked.
    EXPECT_TRUE(l.List.GetSelected(c1 + 1));
    EXPECT_EQ(model.NodeOfEntry(c1)->ImageIndex, nsChecked);
    EXPECT_TRUE(l.List.GetSelected(c1));
    EXPECT_EQ(nodeP->ImageIndex, nsGrayed) << "own files none, child checked";
    EXPECT_TRUE(l.List.GetSelected(p));
    EXPECT_EQ(model.CountText(), u"3 files selected"_s);

    model.SelectAll(false);
    EXPECT_EQ(model.SelectCount(), 0);
    EXPECT_EQ(model.CountText(), QString());
    for (const TConfirmNode* node : model.TreeOrder())
        EXPECT_EQ(node->ImageIndex, nsUnchecked);
    // With nothing selected the question is refused with a message; after the next toggle the same
    // call succeeds.
    EXPECT_FALSE(model.ConfirmYes());
    EXPECT_EQ(prompts.Asked, QStringList {u"No files selected!"_s});
    // SelectAll does not move the current node, so row 0 is still the file of C1.
    model.ToggleRow(0);
    EXPECT_EQ(model.CountText(), u"1 file selected"_s);
    EXPECT_TRUE(model.ConfirmYes());
    model.SelectAll(true);
    EXPECT_EQ(model.SelectCount(), 5);
    for (const TConfirmNode* node : model.TreeOrder())
        EXPECT_EQ(node->ImageIndex, nsChecked);
    // Sorting and searching run before the comparison to prove that they work on the row order and
    // leave the caller's list as it was.
    model.SortByColumn(1);
    model.Find(u"f1"_s, false);
    EXPECT_EQ(Shape(l.List), before);
    // Ending lets go of both the list and the nodes, so node pointers taken earlier, such as
    // nodeP, must not be used after it.
    model.End();
    EXPECT_EQ(model.FileList(), nullptr);
    EXPECT_TRUE(model.Roots().empty());
}

TEST(ConfirmSelection, ScanSelectionShowsInTheTreeFromTheStart)
{
    TListing l;
    l.Dir(QString(), 0);
    const int a = l.Dir(u"a"_s, 2);
    l.Dir(u"a/b"_s, 1);
    // Entry a + 2 is the second file of "a". Deselecting it before Start stands for a scan that
    // left it out, and Fill has to derive the grey nodes from the list without any click.
    l.List.SetSelected(a + 2, false);
    TRecordingView view;
    TConfirmModel model(view);
    model.Start(Request(), l.List);
    model.Fill();
    EXPECT_EQ(model.NodeOfEntry(a)->ImageIndex, nsGrayed);
    EXPECT_EQ(model.RootNode()->ImageIndex, nsGrayed);
    EXPECT_EQ(NodeNamed(model, u"b"_s)->ImageIndex, nsChecked);
}

TEST(ConfirmTree, AboveFiveThousandDirectoriesCountsAndSubtreeTogglesStop)
{
    // Runs exactly at the limit and one directory above it, where the behaviour changes.
    for (const int dirs : {MaxCountedDirs, MaxCountedDirs + 1}) {
        TScriptedPromptService prompts;
        TListing l;
        const int parent = l.Dir(u"p"_s, 1);
        // Starts at 1 because the parent counts as a directory too. At the limit this makes 4999
        // subdirectories with one file each, hence the text "p (1+4999)".
        for (int i = 1; i < dirs; ++i)
            l.Dir(u"p/d"_s + QString::number(i), 1);
        TRecordingView view;
        TConfirmModel model(view);
        model.Start(Request(), l.List);
        model.Fill();
        const bool counted = dirs <= MaxCountedDirs;
        EXPECT_EQ(model.ShowCounts(), counted) << dirs;
        TConfirmNode* p = model.NodeOfEntry(parent);
        EXPECT_EQ(p->Text(), counted ? u"p (1+4999)"_s : u"p"_s) << dirs;
        model.TreeClick(p, true);
        if (counted) {
            EXPECT_TRUE(prompts.Asked.isEmpty());
            EXPECT_EQ(p->ImageIndex, nsUnchecked);
            // The last entry is the file of the last subdirectory, so this shows that the click
            // reached the far end of the branch.
            EXPECT_FALSE(l.List.GetSelected(l.List.Count() - 1));
        } else {
            EXPECT_EQ(prompts.Asked,
                      QStringList {u"Since there are too many subdirectories\r\n"
                                   u"only selection of the lowest branch is "
                                   u"possible!"_s});
            EXPECT_EQ(p->ImageIndex, nsChecked);
            EXPECT_TRUE(l.List.GetSelected(parent + 1));
            // A leaf still toggles.
            TConfirmNode* leaf = p->Children.back().get();
            model.TreeClick(leaf, true);
            EXPECT_EQ(leaf->ImageIndex, nsUnchecked);
            EXPECT_FALSE(l.List.GetSelected(l.List.Count() - 1));
            // One leaf is off and the rest are still on, so the parent turns grey: states keep
            // moving upwards even where toggling a whole branch is refused.
            EXPECT_EQ(p->ImageIndex, nsGrayed);
        }
    }
}

// The error line is a list entry behind its directory and gets a row, but it is no file: it has no
// date or hint, cannot be toggled and is not counted.
TEST(ConfirmRows, AFailedDirectoryShowsItsErrorLineOnly)
{
    TListing l;
    l.Dir(QString(), 0);
    const int bad = l.Dir(u"bad"_s, 0);
    l.List.AddError(u"Directory not readable: /b/bad"_s);
    l.Dir(u"good"_s, 1);
    TRecordingView view;
    TConfirmModel model(view);
    model.Start(Request(), l.List);
    model.Fill();
    model.UpdateSelectionInfo();
    TConfirmNode* node = model.NodeOfEntry(bad);
    model.TreeClick(node, false);
    ASSERT_EQ(model.RowCount(), 1);
    EXPECT_TRUE(model.IsErrorRow(0));
    EXPECT_EQ(model.Caption(0), u"Directory not readable: /b/bad"_s);
    EXPECT_EQ(model.ImageIndex(0), 12);
    EXPECT_EQ(model.DateText(0), QString());
    EXPECT_EQ(model.RowHint(0), QString());
    // Taken before the toggle, since filling the rows may already have reported changes; the
    // toggle must add none.
    const int changes = view.Changes;
    model.ToggleRow(0);
    EXPECT_FALSE(l.List.GetSelected(bad + 1));
    // An error line does not count as a file, so the node has no files to miss and stays checked.
    // The selected total of 1 below is the file in "good".
    EXPECT_EQ(node->ImageIndex, nsChecked);
    EXPECT_EQ(view.Changes, changes);
    EXPECT_EQ(model.SelectCount(), 1);
}

TEST(ConfirmRows, ContentsOfARow)
{
    TListing l;
    const QString dir = u"/b"_s;
    l.Dir(QString(), 0);
    // An even image is unselected and the odd one after it selected. Links use 2 and 3 even when
    // compressed and encrypted; for files, compression gives 4, encryption with selection 7, and
    // both together 8 or 9.
    const struct
    {
        TFileType type;
        bool comp, enc, selected;
        int image;
    } images[] = {
        {ftFile, false, false, false, 0}, {ftFile, false, false, true, 1},
        {ftLink, false, false, false, 2}, {ftLink, true, true, true, 3},
        {ftFile, true, false, false, 4},  {ftFile, false, true, true, 7},
        {ftFile, true, true, false, 8},   {ftFile, true, true, true, 9},
    };
    for (const auto& c : images) {
        const int i = l.File(dir, u"n"_s, 10, 45000, c.type);
        // Needs a reference to the list's own entry, as a copy would leave the list unchanged. The
        // flags are set before Start, so the images come from the list.
        TFileTransferInfo& e = l.List.GetFileTransferInfo(i);
        e.Compressed = c.comp;
        e.Encrypted = c.enc;
        e.IsSelected = c.selected;
    }
    // A midnight time shows no time; a value that is no date shows "???".
    const int midnight = l.File(dir, u"m"_s, 2048, 45000);
    const int noDate = l.File(dir, u"x"_s, 1, std::numeric_limits<double>::quiet_NaN());
    // The fraction is the time of day, so 45000.5 is noon of the day whose midnight is 45000.
    const int timed = l.File(dir, u"t"_s, 1, 45000.5);
    TRecordingView view;
    TConfirmModel model(view);
    model.Start(Request(), l.List);
    model.Fill();
    ASSERT_EQ(model.RowCount(), int(std::size(images)) + 3);
    for (int row = 0; row < int(std::size(images)); ++row)
        EXPECT_EQ(model.ImageIndex(row), images[row].image) << row;
    // FileIndex holds a list index per row, so searching it for an entry's index gives that
    // entry's row.
    const int m = int(model.FileIndex().indexOf(midnight));
    EXPECT_FALSE(model.DateText(m).contains(u':')) << Str(model.DateText(m));
    EXPECT_FALSE(model.DateText(m).isEmpty());
    EXPECT_EQ(model.DateText(int(model.FileIndex().indexOf(noDate))), u"???"_s);
    EXPECT_TRUE(model.DateText(int(model.FileIndex().indexOf(timed))).contains(u"12:00"_s));
    // Restores show the restored size and where a file goes; cleanups the stored size.
    EXPECT_EQ(model.SizeText(m), SizeToStr(2048, false));
    EXPECT_EQ(model.RowHint(m), u"Restore to: /t/b/m"_s);
    EXPECT_EQ(model.RowHint(2), QString()) << "links have no hint";
    // The same model is started again on the same list. The rows come out in the same order, so
    // the row number found for the restore still fits.
    model.Start(Request(cmCleanupFiles), l.List);
    model.Fill();
    EXPECT_EQ(model.SizeText(m), SizeToStr(2049, false));
    EXPECT_EQ(model.RowHint(m), QString());
}

TEST(ConfirmRows, SortingByColumns)
{
    TListing l;
    l.Dir(QString(), 0);
    l.File(u"/b"_s, u"b"_s, 30, 45003);
    l.File(u"/b"_s, u"_x"_s, 10, 45001);
    l.File(u"/b"_s, u"a"_s, 20, 45002);
    l.File(u"/b"_s, u"C"_s, 40, 45000);
    TRecordingView view;
    TConfirmModel model(view);
    model.Start(Request(), l.List);
    model.Fill();
    EXPECT_EQ(view.ArrowColumn, 0);
    EXPECT_FALSE(view.ArrowUp);
    // Only A to Z fold: "_" sorts after the letters, as its code is above "Z".
    const struct
    {
        int column;
        QStringList rows;
        bool up;
    } clicks[] = {
        {0, {u"_x"_s, u"C"_s, u"b"_s, u"a"_s}, true}, // the list shows ascending already
        {0, {u"a"_s, u"b"_s, u"C"_s, u"_x"_s}, false},
        {1, {u"C"_s, u"_x"_s, u"a"_s, u"b"_s}, false},
        {1, {u"b"_s, u"a"_s, u"_x"_s, u"C"_s}, true},
        {2, {u"_x"_s, u"a"_s, u"b"_s, u"C"_s}, false},
    };
    for (const auto& c : clicks) {
        model.SortByColumn(c.column);
        EXPECT_EQ(RowCaptions(model), c.rows) << c.column;
        EXPECT_EQ(view.ArrowColumn, c.column);
        EXPECT_EQ(view.ArrowUp, c.up) << c.column;
    }
    EXPECT_EQ(model.UFileIndex().size(), 4);
    // Refilling the rows resets the order: the next click on "Name" sorts descending again.
    model.TreeClick(model.RootNode(), false);
    // Clicking the node restores the order of the listing, which is not sorted by name.
    EXPECT_EQ(RowCaptions(model), (QStringList {u"b"_s, u"_x"_s, u"a"_s, u"C"_s}));
    model.SortByColumn(0);
    EXPECT_EQ(RowCaptions(model), (QStringList {u"_x"_s, u"C"_s, u"b"_s, u"a"_s}));
}

TEST(ConfirmSearch, FilesByContainedTextOrWholeMask)
{
    TListing l;
    l.Dir(QString(), 0);
    l.File(u"/b"_s, u"readme"_s);
    l.Dir(u"docs"_s, 0);
    const int report = l.File(u"/b/docs"_s, u"Report.DOC"_s);
    l.File(u"/b/docs"_s, u"export.txt"_s);
    l.Dir(u"docs/old"_s, 0);
    l.File(u"/b/docs/old"_s, u"report-2019.doc"_s);
    // After a hit on the last entry the next search starts at the top without a box.
    l.Dir(u"zz"_s, 0);
    l.File(u"/b/zz"_s, u"zz.bin"_s);
    // Text without a wildcard may stand anywhere in the name, while a mask has to cover the whole
    // name: "*.do" misses "Report.DOC" although ".do" occurs in it. Case does not matter in either
    // form.
    const struct
    {
        QString text;
        QStringList hits;
    } cases[] = {
        {u"port"_s, {u"Report.DOC"_s, u"export.txt"_s, u"report-2019.doc"_s}},
        {u"REPORT"_s, {u"Report.DOC"_s, u"report-2019.doc"_s}},
        {u"*.doc"_s, {u"Report.DOC"_s, u"report-2019.doc"_s}},
        {u"*.do"_s, {}},
        {u"re*"_s, {u"readme"_s, u"Report.DOC"_s, u"report-2019.doc"_s}},
        {u"?xport.txt"_s, {u"export.txt"_s}},
        {u"docs"_s, {}}, // directories are not files
    };
    for (const auto& c : cases) {
        TScriptedPromptService prompts;
        TRecordingView view;
        TConfirmModel model(view);
        model.Start(Request(), l.List);
        model.Fill();
        QStringList hits;
        // Makes one round more than there are hits expected. That extra round must end in the
        // message box, which leaves the loop; with no hits expected the very first search does so.
        for (int round = 0; round <= c.hits.size(); ++round) {
            if (round == 0)
                model.Find(c.text, false);
            else
                model.FindNext(c.text, false);
            // Comes before the shown row is read, because a failed search leaves the row of the
            // previous hit in the view.
            if (!prompts.Asked.isEmpty())
                break;
            const int row = view.Shown;
            ASSERT_GE(row, 0);
            EXPECT_TRUE(model.IsHighlighted(row));
            hits << model.Caption(row);
            // The hit's directory is selected in the tree and shows its rows.
            EXPECT_EQ(view.Current, model.CurrentNode());
        }
        EXPECT_EQ(hits, c.hits) << Str(c.text);
        EXPECT_EQ(prompts.Asked, QStringList {u"No matching files found!"_s}) << Str(c.text);
    }
    // A hit shows in the rows of its own directory.
    TScriptedPromptService prompts;
    TRecordingView view;
    TConfirmModel model(view);
    model.Start(Request(), l.List);
    model.Fill();
    model.Find(u"*.DOC"_s, false);
    // The report is the first file of "docs", so the entry before it is the directory itself.
    EXPECT_EQ(model.CurrentNode(), model.NodeOfEntry(report - 1));
    EXPECT_EQ(model.RowItem(view.Shown), report);
}

TEST(ConfirmSearch, DirectoriesByTheirWholeTextAndTheSearchWraps)
{
    TScriptedPromptService prompts;
    TListing l;
    l.Dir(QString(), 0);
    l.Dir(u"docs"_s, 3);
    l.Dir(u"docs/2024"_s, 7);
    l.Dir(u"pics"_s, 7);
    l.Dir(u"zz"_s, 1);
    TRecordingView view;
    TConfirmModel model(view);
    model.Start(Request(), l.List);
    model.Fill();
    // The count suffix is part of what is searched.
    model.Find(u"*(7)"_s, true);
    ASSERT_NE(model.FindNode(), nullptr);
    EXPECT_EQ(model.FindNode()->Name, u"2024"_s);
    EXPECT_EQ(view.Current, model.FindNode());
    EXPECT_EQ(model.RowCount(), 7);
    model.FindNext(u"*(7)"_s, true);
    EXPECT_EQ(model.FindNode()->Name, u"pics"_s);
    EXPECT_TRUE(prompts.Asked.isEmpty());
    // "pics" was the last match but "zz" still follows it, so the search runs to the end and
    // reports. The next call then begins again at the top.
    model.FindNext(u"*(7)"_s, true);
    EXPECT_EQ(prompts.Asked, QStringList {u"No matching directories found!"_s});
    model.FindNext(u"*(7)"_s, true);
    EXPECT_EQ(model.FindNode()->Name, u"2024"_s) << "the next search starts at the top";
    // A hit on the last node wraps without a box.
    model.Find(u"zz*"_s, true);
    model.FindNext(u"zz*"_s, true);
    EXPECT_EQ(model.FindNode()->Name, u"zz"_s);
    // Still the one message from before: "zz" is the last node, so the search went round and found
    // it again without asking.
    EXPECT_EQ(prompts.Asked.size(), 1);
    model.Find(u"OC"_s, true);
    EXPECT_EQ(model.FindNode()->Name, u"docs"_s);
}

TEST(ConfirmTexts, EachModeHasItsTitleLabelsAndColumns)
{
    // Stays empty, since the texts depend on the request alone and are ready after Start without a
    // Fill.
    TFileTransferList list;
    const struct
    {
        TConfMode mode;
        QString task, dest;
        QString title, dirLabel, destLabel, confirm, size, noMatch;
    } cases[] = {
        {cmRestore, u"nightly"_s, u"/home/ann"_s, u"Restore files [nightly ]"_s,
         u"From directory:"_s, u"/home/ann"_s, u"Should all selected files be restored?"_s,
         u"Size"_s, u"No matching files found!"_s},
        {cmRestoreZip, QString(), u"/home/ann"_s, u"Restore files"_s, u"From zip archive:"_s,
         u"/home/ann"_s, u"Should all selected files be restored?"_s, u"Size"_s,
         u"No matching files found!"_s},
        {cmCleanupFiles, u"c.qvc"_s, QString(), u"Delete files [c.qvc ]"_s, u"Root directory:"_s,
         u"Select files:"_s, u"Should all selected files be deleted?"_s, u"Size"_s,
         u"No matching files found!"_s},
        {cmCleanupFiles, QString(), u"/x"_s, u"Delete files"_s, u"Root directory:"_s, u"/x"_s,
         u"Should all selected files be deleted?"_s, u"Size"_s, u"No matching files found!"_s},
        {cmCleanUpDirs, QString(), u"/x"_s, u"Delete directories"_s, u"Root directory:"_s,
         u"Select directories:"_s, u"Should all selected directories be deleted?"_s, QString(),
         u"No matching directories found!"_s},
        // After a cleanup of directories a restore shows its size column again.
        {cmRestore, QString(), QString(), u"Restore files"_s, u"From directory:"_s, QString(),
         u"Should all selected files be restored?"_s, u"Size"_s, u"No matching files found!"_s},
    };
    TRecordingView view;
    // One model serves all cases so that a text left over from the mode before would be noticed.
    TConfirmModel model(view);
    for (const auto& c : cases) {
        TConfirmRequest request = Request(c.mode);
        request.Taskname = c.task;
        request.sDest = c.dest;
        request.Source = u"/srv/backup/"_s;
        model.Start(request, list);
        // The task name is followed by a space inside the brackets, and without a name the
        // brackets are dropped altogether.
        EXPECT_EQ(model.Title(), c.title);
        EXPECT_EQ(model.DirLabel(), c.dirLabel);
        // A file cleanup falls back to "Select files:" when no destination is given; a directory
        // cleanup shows its own label even with one.
        EXPECT_EQ(model.DestLabel(), c.destLabel);
        EXPECT_EQ(model.ConfirmText(), c.confirm);
        EXPECT_EQ(model.SizeCaption(), c.size);
        EXPECT_EQ(model.NoMatchText(), c.noMatch);
        // The source was given with a slash at the end, which the shown text drops.
        EXPECT_EQ(model.BaseText(), u"/srv/backup"_s);
    }
    TConfirmRequest request = Request();
    request.sAlter = u"Mode: a"_s;
    request.sFilter = u"Filter: *.txt"_s;
    model.Start(request, list);
    EXPECT_EQ(model.NoteText(), u"Mode: a\nFilter: *.txt"_s);
}

// In this mode there is no tree: the directory entries themselves are the rows and the things
// counted. The root heading gets no row.
TEST(ConfirmSelection, TheDirectoryLayoutListsAndCountsDirectories)
{
    TScriptedPromptService prompts;
    TListing l;
    const int d1 = l.Dir(u"2024-01"_s, 0);
    l.Dir(u"2024-02"_s, 0);
    l.Dir(u"2024-03"_s, 0, ftEmpty); // no directory entry where empty ones are not shown
    TRecordingView view;
    TConfirmModel model(view);
    model.Start(Request(cmCleanUpDirs), l.List);
    model.Fill();
    EXPECT_TRUE(model.Roots().empty());
    EXPECT_EQ(RowCaptions(model), (QStringList {u"2024-01"_s, u"2024-02"_s}));
    EXPECT_EQ(model.ImageIndex(0), 11);
    model.UpdateSelectionInfo();
    EXPECT_EQ(model.CountText(), u"2 directories selected"_s);
    EXPECT_EQ(model.SizeTotalText(), QString());
    model.ToggleRow(0);
    // The row toggles the directory's own entry, as there are no files beneath that could decide
    // its state.
    EXPECT_FALSE(l.List.GetSelected(d1));
    EXPECT_EQ(model.CountText(), u"1 directory selected"_s);
    model.SelectAll(false);
    EXPECT_FALSE(model.ConfirmYes());
    EXPECT_EQ(prompts.Asked, QStringList {u"No directories selected!"_s});
}

} // namespace
} // namespace qv
