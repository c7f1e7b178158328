// The named type lists and the types not to compress: ".but" files as python reads and writes
// them, loading over an existing name, the choice after a removal, "Apply" on a scanned source
// and under its extension filter, a type-list file the user may not write.

#include "editor/TypeLists.h"

#include "base/BuConsts.h"
#include "base/PathUtils.h"
#include "base/TextFilter.h"
#include "editor/BackupEditor.h"
#include "editor/SourceList.h"
#include "task/TaskData.h"

#include "EditorDoubles.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// Stands in for the lists page: it keeps the last state pushed to it and hands Chosen back through
// ChosenList(). Because the same field is written by ShowListNames() and read as the user's
// choice, a test plays a click by setting Chosen and then calling the change handler.
class TRecordingTypeListsView : public TTypeListsView
{
public:
    void ShowListNames(const QStringList& names, int chosen) override
    {
        Names = names;
        Chosen = chosen;
    }
    int ChosenList() const override { return Chosen; }
    void ShowListTypes(const QString& caption, const QStringList& types) override
    {
        Caption = caption;
        Types = types;
    }
    void EnableApply(bool enabled) override { ApplyEnabled = enabled; }
    QString EditorCaption() const override { return u"Editor"_s; }
    // The anchor is coded into x, so a recorded position tells which control a dialog was placed
    // at: the anchor with value 0 gives 100,0, the delete button gives 100 + tlaDeleteButton.
    QPoint AnchorPos(TTypeListAnchor anchor) const override { return QPoint(100 + anchor, 0); }

    QStringList Names;
    int Chosen = -1;
    QString Caption;
    QStringList Types;
    // Starts as true so that a false seen later can only come from a call of EnableApply().
    bool ApplyEnabled = true;
};

// Answers the dialogs from queues filled by the test. An empty queue, or an unset Edited, counts
// as Cancel: the method returns false and leaves the caller's output argument untouched.
class TScriptedTypeListDialogs : public TTypeListDialogs
{
public:
    bool EnterText(QPoint pos, const QString& titel, const QString& desc, QString& text) override
    {
        // Logged before the queue is looked at, so a cancelled dialog leaves its trace too. An
        // empty Asked therefore proves that no dialog was opened.
        Asked << u"text %1,%2|%3|%4"_s.arg(pos.x()).arg(pos.y()).arg(titel, desc);
        if (Texts.empty())
            return false;
        text = Texts.front();
        Texts.pop_front();
        return true;
    }
    bool OpenFile(const TTaskFileDialogs::TFileRequest& request, QString& fileName) override
    {
        return File(request, u"open"_s, fileName);
    }
    bool SaveFile(const TTaskFileDialogs::TFileRequest& request, QString& fileName) override
    {
        return File(request, u"save"_s, fileName);
    }
    bool SelectTypes(QPoint /*pos*/, const QString& titel, const QString& desc,
                     const QString& defaults, QStringList& list) override
    {
        Asked << u"types %1|%2"_s.arg(titel, desc);
        Defaults = defaults;
        // Unlike the queues, Edited is not used up: once set, it answers each later call as well.
        if (!Edited)
            return false;
        list = *Edited;
        return true;
    }

    std::deque<QString> Texts;
    std::deque<QString> Files;
    // Optional, to keep Cancel (no value) apart from a confirmed but empty list.
    std::optional<QStringList> Edited;
    QString Defaults;
    QStringList Asked;
    // Holds the last file request only, whether it was for opening or saving; Asked tells the two
    // apart.
    TTaskFileDialogs::TFileRequest Request;

private:
    // Common part of OpenFile() and SaveFile(). It takes one name from Files per call, so a test
    // has to queue the file again for each dialog it wants confirmed.
    bool File(const TTaskFileDialogs::TFileRequest& request, const QString& kind, QString& fileName)
    {
        Asked << u"%1 %2"_s.arg(kind, request.Title);
        Request = request;
        if (Files.empty())
            return false;
        fileName = Files.front();
        Files.pop_front();
        return true;
    }
};

// What python makes of a ".but" file: its mark, its line ends and the keys of its sections,
// the type list through the csv module.
QJsonObject PythonReads(const QString& fileName)
{
    // The script decodes by the byte order mark, keeps the case of the keys (optionxform) and
    // takes "%" literally (no interpolation). "crlf" is true only if there is at least one CRLF
    // and no lone LF remains once the pairs are cut out. If both type keys are present, Exclude is
    // the one read.
    const QByteArray out = test::RunTool(test::Python,
                                         {u"-c"_s, uR"(
import configparser, csv, json, sys
raw = open(sys.argv[1], 'rb').read()
text = raw.decode('utf-16')
p = configparser.ConfigParser(interpolation=None)
p.optionxform = str
p.read_string(text)
f = p['Filter']
key = 'Exclude' if 'Exclude' in f else 'Include'
print(json.dumps({
    'bom': raw[:2] == b'\xff\xfe',
    'crlf': b'\r\x00\n\x00' in raw and raw.replace(b'\r\x00\n\x00', b'').find(b'\n\x00') < 0,
    'program': p['Unicode'].get('Program'),
    'encoding': p['Unicode'].get('Encoding'),
    'name': f.get('Name'),
    'mode': f.get('Mode'),
    'keys': sorted(f.keys()),
    'types': next(csv.reader([f[key]])),
}))
)"_s,
                                          fileName});
    // Output that is not valid JSON gives an empty object here, so a failed script shows up as
    // failing expectations in the caller, with false and empty strings as the values seen.
    return QJsonDocument::fromJson(out).object();
}

// A ".but" file as another installation writes it: UTF-16LE with mark, CRLF lines.
void PythonWrites(const QString& fileName, const QString& text)
{
    // The text is passed with bare "\n" line ends, which the script widens to CRLF; a "\r\n" in
    // the argument would end up as "\r\r\n". The mark is written by hand because python's
    // utf-16-le codec adds none.
    test::RunTool(test::Python,
                  {u"-c"_s,
                   u"import sys\nopen(sys.argv[1], 'wb').write(b'\\xff\\xfe' + "
                   u"sys.argv[2].replace('\\n', '\\r\\n').encode('utf-16-le'))"_s,
                   fileName, text});
}

// Sets up an editor with one selected source and recording doubles for the page, the dialogs and
// the prompts. FTask and FView have to stay declared before FEditor, since members are built in
// the order of their declaration and the editor is constructed from both.
class TypeListsTest : public ::testing::Test
{
protected:
    TypeListsTest()
        : FEditor(FTask, FView)
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Lists().SetView(&FListsView);
        Lists().SetDialogs(&FDialogs);
        // The sizes matter: 5 bytes of DOC and 1 byte of TXT let the Apply test tell from the
        // totals which of the two files was counted.
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(FDir.path() + u"/src/a.doc"_s, "12345"));
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(FDir.path() + u"/src/b.txt"_s, "1"));
        auto entry = std::make_unique<TExtensionList>(FTask.DefaultPeriod(), sdmNormal);
        entry->VPath = entry->SPath = AddTrailingDelimiter(FDir.path() + u"/src"_s);
        entry->IsAvailable = true;
        entry->InclMode = buExclude;
        // The blank and the quote are there for the file format: both must survive the quoting of
        // the comma-separated type list on the way out and back in.
        for (const QString& t : {u"DOC"_s, u"A B"_s, u"X\"Y"_s})
            entry->Exclude.Add(t);
        FTask.SourceDirs.push_back(std::move(entry));
        // The entry is already in FTask.SourceDirs at this point, and index 0 refers to it there.
        // Selecting it makes it the source that "New", "Update" and "Apply" work on.
        FEditor.Sources().InsertEntry(0);
        FEditor.Sources().SetSelectedIndex(0);
        // Comes last so that each test starts from esSaved, whatever the steps above did to the
        // state; an esChanged seen later is then the work of the handler under test.
        FEditor.ChangeEditStatus(esSaved);
    }

    TTypeLists& Lists() { return FEditor.TypeLists(); }
    TExtensionList& Entry() { return *FTask.SourceDirs[0]; }
    // Goes through the object under test and not through FLists, so a test attaches a set with
    // SetTypeLists() before using it. The index is the position at the time of the call and shifts
    // when lists are added or removed.
    const TExtensionList& List(int i) { return *Lists().Lists()[size_t(i)].List; }
    QStringList ListNames()
    {
        QStringList names;
        for (const TNamedTypeList& item : Lists().Lists())
            names << item.Name;
        return names;
    }
    // A list of that name with these types in its mode's list.
    void AddList(const QString& name, TIncludeMode mode, const QStringList& types)
    {
        auto list = std::make_unique<TExtensionList>(FTask.DefaultPeriod(), sdmNormal);
        list->InclMode = mode;
        for (const QString& t : types)
            (mode == buInclude ? list->Include : list->Exclude).Add(t);
        // An ASSERT leaves only the function it stands in: if adding fails, the test is marked as
        // failed but the calling test body runs on.
        ASSERT_GE(AddTypeList(FLists, name, std::move(list)), 0);
    }
    QString Path(const QString& name) const { return FDir.path() + u'/' + name; }

    QTemporaryDir FDir;
    TTaskData FTask;
    test::TRecordingEditorView FView;
    TBackupEditor FEditor;
    TRecordingTypeListsView FListsView;
    TScriptedTypeListDialogs FDialogs;
    test::TScriptedPromptService FPrompts;
    TNamedTypeLists FLists;
};

// Takes one list the whole way: made from the selected source, saved, read by an independent
// parser, then loaded into a second set. The python step matters because a writer and a reader
// sharing the same mistake would still agree with each other.
TEST_F(TypeListsTest, AllExceptListSavedReadByPythonAndLoadedBack)
{
    Lists().SetTypeLists(&FLists);
    // The blanks around the name must be gone in the stored list, as the next expectations show.
    FDialogs.Texts = {u" Office "_s};
    Lists().NeuFilterBtnClick();
    EXPECT_EQ(FDialogs.Asked.value(0), u"text 100,0|Editor|Name of type list:"_s);
    ASSERT_EQ(ListNames(), QStringList {u"Office"_s});
    EXPECT_EQ(FListsView.Names, QStringList {u"Office"_s});
    EXPECT_EQ(Lists().Chosen(), 0);
    EXPECT_EQ(FListsView.Caption, u"all except these file types"_s);
    EXPECT_EQ(FListsView.Types, (QStringList {u"DOC"_s, u"A B"_s, u"X\"Y"_s}));
    // The lists are the program's, not the task's.
    EXPECT_EQ(FEditor.EditStatus, esSaved);

    const QString file = Path(u"office.but"_s);
    FDialogs.Files = {file};
    Lists().SaveFilterBtnClick();
    EXPECT_EQ(FDialogs.Request.Title, u"Save type list to file"_s);
    // The list's name is proposed without an extension; "but" is handed over separately as
    // DefaultExt.
    EXPECT_EQ(FDialogs.Request.FileName, u"Office"_s);
    EXPECT_EQ(FDialogs.Request.DefaultExt, u"but"_s);
    EXPECT_EQ(FDialogs.Request.Filter, u"Type lists|*.but|all|*.*"_s);
    EXPECT_EQ(FDialogs.Request.InitialDir, ActiveTaskDir);
    const QJsonObject seen = PythonReads(file);
    EXPECT_TRUE(seen[u"bom"_s].toBool());
    EXPECT_TRUE(seen[u"crlf"_s].toBool());
    EXPECT_EQ(seen[u"program"_s].toString(), u"Quillon"_s);
    EXPECT_EQ(seen[u"encoding"_s].toString(), u"UTF-16LE"_s);
    EXPECT_EQ(seen[u"name"_s].toString(), u"Office"_s);
    EXPECT_EQ(seen[u"mode"_s].toString(), u"1"_s);
    // Only the key of the list's own mode is written: an "all except" list has Mode 1 and Exclude,
    // and no Include key, not even an empty one.
    EXPECT_EQ(seen[u"keys"_s].toArray(), (QJsonArray {u"Exclude"_s, u"Mode"_s, u"Name"_s}));
    EXPECT_EQ(seen[u"types"_s].toArray(), (QJsonArray {u"DOC"_s, u"A B"_s, u"X\"Y"_s}));

    // Into an editor that has no list of that name: "all except" with the three.
    TNamedTypeLists other;
    // This goes into FLists, which is about to be detached. The later count of 1 in "other" shows
    // that loading fills the attached set and leaves "Media" out of it.
    AddList(u"Media"_s, buInclude, {u"MP3"_s});
    Lists().SetTypeLists(&other);
    FDialogs.Files = {file};
    Lists().LoadFilterBtnClick();
    EXPECT_EQ(FDialogs.Request.Title, u"Load type list from file"_s);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].Name, u"Office"_s);
    EXPECT_EQ(other[0].List->InclMode, buExclude);
    EXPECT_EQ(other[0].List->Exclude.Names(), (QStringList {u"DOC"_s, u"A B"_s, u"X\"Y"_s}));
    EXPECT_EQ(other[0].List->Include.Count(), 0);
    EXPECT_EQ(Lists().Chosen(), 0);
    EXPECT_TRUE(FPrompts.Asked.isEmpty());
}

TEST_F(TypeListsTest, FilesOfOtherInstallationsLoad)
{
    // Each case gives the text of a file and the full state expected after loading it. Both lists
    // are compared, so types landing on the wrong side are noticed as well.
    struct TCase
    {
        QString Text;
        QString Name;
        TIncludeMode Mode;
        QStringList Include;
        QStringList Exclude;
    } cases[] = {
        // Mode 0 takes Include only.
        {u"[Unicode]\nEncoding=UTF-16LE\nProgram=Quillon\n[Filter]\nName=Media\nMode=0\n"
         u"Include=MP3,\"OGG X\",<ohne>\nExclude=ZZZ\n"_s,
         u"Media"_s,
         buInclude,
         {u"MP3"_s, u"OGG X"_s, u"<ohne>"_s},
         {}},
        // Without a mode a new list excludes.
        {u"[Filter]\nName=Big\nExclude=ISO,VDI\n"_s, u"Big"_s, buExclude, {}, {u"ISO"_s, u"VDI"_s}},
        // Without a name it is added under the empty name; without its key the list is empty.
        {u"[Filter]\nMode=0\nExclude=ISO\n"_s, QString(), buInclude, {}, {}},
    };
    // All cases load into the same set, one after the other. Their names differ, so none of them
    // runs into the question about overwriting.
    Lists().SetTypeLists(&FLists);
    int n = 0;
    for (const TCase& c : cases) {
        const QString file = Path(u"in%1.but"_s.arg(n++));
        PythonWrites(file, c.Text);
        FDialogs.Files = {file};
        Lists().LoadFilterBtnClick();
        // Looked up by name because the position moves: "Media" is loaded first at 0, "Big" then
        // goes in front of it, and the empty name in front of both.
        const int i = FindTypeList(FLists, c.Name);
        ASSERT_GE(i, 0) << Str(c.Name);
        EXPECT_EQ(Lists().Chosen(), i);
        EXPECT_EQ(List(i).InclMode, c.Mode) << Str(c.Name);
        EXPECT_EQ(List(i).Include.Names(), c.Include) << Str(c.Name);
        EXPECT_EQ(List(i).Exclude.Names(), c.Exclude) << Str(c.Name);
        // Each loaded type must carry its data object, on both sides, since the counts of a type
        // are read through it.
        for (const TTypeList* types : {&List(i).Include, &List(i).Exclude})
            for (int k = 0; k < types->Count(); ++k)
                EXPECT_NE(types->Data(k), nullptr);
    }
    // The order is by name, not by loading: Media, Big and the empty name were loaded in just the
    // opposite order.
    EXPECT_EQ(ListNames(), (QStringList {QString(), u"Big"_s, u"Media"_s}));
    // "<ohne>" is shown as the types page shows it.
    Lists().ShowLists(FindTypeList(FLists, u"Media"_s));
    EXPECT_EQ(FListsView.Caption, u"only these file types"_s);
    EXPECT_EQ(FListsView.Types, (QStringList {u"MP3"_s, u"OGG X"_s, u"<none>"_s}));

    // Cancel in the open dialog, and a file that cannot be read, add nothing.
    Lists().LoadFilterBtnClick();
    // Permission bits do not keep root from reading a file, so as root this part would load
    // "Locked" instead of failing.
    if (::geteuid() != 0) {
        const QString locked = Path(u"locked.but"_s);
        PythonWrites(locked, u"[Filter]\nName=Locked\n"_s);
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
        FDialogs.Files = {locked};
        Lists().LoadFilterBtnClick();
        // Messages collects over the whole test, so a size of 1 also shows that the three good
        // files and the cancelled dialog raised no message.
        EXPECT_EQ(FPrompts.Messages.size(), 1u);
        EXPECT_TRUE(FPrompts.Asked.value(0).contains(locked)) << Str(FPrompts.Asked.value(0));
    }
    EXPECT_EQ(FLists.size(), 3u);
}

TEST_F(TypeListsTest, LoadingAnExistingNameAsksFirst)
{
    AddList(u"Office"_s, buExclude, {u"DOC"_s});
    // A type on the side the mode does not use, so that both sides are filled and it can be seen
    // which of them loading replaces.
    FLists[0].List->Include.Add(u"TXT"_s);
    Lists().SetTypeLists(&FLists);
    const QString file = Path(u"office.but"_s);
    // The name differs from the existing one only in case. It must still count as the same list,
    // and after the overwrite the old spelling "Office" stays.
    PythonWrites(file, u"[Filter]\nName=OFFICE\nMode=0\nInclude=PDF,ODT\n"_s);

    FPrompts.Answers = {mrNo};
    FDialogs.Files = {file};
    Lists().LoadFilterBtnClick();
    EXPECT_EQ(FPrompts.Asked, QStringList {u"Overwrite existing type list?"_s});
    EXPECT_EQ(FPrompts.Messages[0].DefaultButton, mbYes);
    ASSERT_EQ(FLists.size(), 1u);
    EXPECT_EQ(List(0).InclMode, buExclude);
    EXPECT_EQ(List(0).Exclude.Names(), QStringList {u"DOC"_s});
    EXPECT_EQ(List(0).Include.Names(), QStringList {u"TXT"_s});

    // Yes: the file's mode and the list of that mode; the other list stays.
    FPrompts.Answers = {mrYes};
    // Queued again, since the refused attempt already took the name from the queue.
    FDialogs.Files = {file};
    Lists().LoadFilterBtnClick();
    ASSERT_EQ(FLists.size(), 1u);
    EXPECT_EQ(FLists[0].Name, u"Office"_s);
    EXPECT_EQ(List(0).InclMode, buInclude);
    EXPECT_EQ(List(0).Include.Names(), (QStringList {u"PDF"_s, u"ODT"_s}));
    EXPECT_EQ(List(0).Exclude.Names(), QStringList {u"DOC"_s});
}

// Walks through the three outcomes: removing A at 0 leaves 0 chosen, which is now B; removing C at
// 1, the last, falls back to 0; removing B, the only one left, gives -1 and an empty type display.
TEST_F(TypeListsTest, RemovingChoosesTheListThatMovedUpOrTheNewLast)
{
    // Each list holds its own doubled name as its type, so the types shown reveal which list the
    // page really displays, independent of the chosen index.
    for (const QString& name : {u"A"_s, u"B"_s, u"C"_s})
        AddList(name, buExclude, {name + name});
    Lists().SetTypeLists(&FLists);
    EXPECT_EQ(Lists().Chosen(), -1);
    EXPECT_TRUE(FListsView.Types.isEmpty());

    // Nothing chosen: no question.
    Lists().DelFilterClick();
    EXPECT_TRUE(FPrompts.Asked.isEmpty());

    // Plays the user's click: the view's choice is set first, then the handler reads it through
    // ChosenList().
    FListsView.Chosen = 0;
    Lists().FilterListeChange();
    EXPECT_EQ(FListsView.Types, QStringList {u"AA"_s});
    FPrompts.Answers = {mrNo};
    Lists().DelFilterClick();
    EXPECT_EQ(FPrompts.Asked.value(0), u"Delete file type list:\r\n\"A\"?"_s);
    EXPECT_EQ(FPrompts.Messages[0].Pos, QPoint(100 + tlaDeleteButton, 0));
    EXPECT_EQ(ListNames(), (QStringList {u"A"_s, u"B"_s, u"C"_s}));

    FPrompts.Answers = {mrYes};
    Lists().DelFilterClick();
    EXPECT_EQ(ListNames(), (QStringList {u"B"_s, u"C"_s}));
    EXPECT_EQ(Lists().Chosen(), 0);
    EXPECT_EQ(FListsView.Names, (QStringList {u"B"_s, u"C"_s}));
    EXPECT_EQ(FListsView.Types, QStringList {u"BB"_s});

    FListsView.Chosen = 1;
    Lists().FilterListeChange();
    FPrompts.Answers = {mrYes};
    Lists().DelFilterClick();
    EXPECT_EQ(ListNames(), QStringList {u"B"_s});
    EXPECT_EQ(Lists().Chosen(), 0);
    EXPECT_EQ(FListsView.Types, QStringList {u"BB"_s});

    FPrompts.Answers = {mrYes};
    Lists().DelFilterClick();
    EXPECT_TRUE(FLists.empty());
    EXPECT_EQ(Lists().Chosen(), -1);
    EXPECT_TRUE(FListsView.Types.isEmpty());
}

TEST_F(TypeListsTest, NewUpdateAndApplyOnTheSelectedSource)
{
    AddList(u"Text"_s, buInclude, {u"TXT"_s});
    Lists().SetTypeLists(&FLists);

    // "Update" with nothing chosen is "New"; an existing name is overwritten without a question.
    FDialogs.Texts = {u"text"_s};
    // "text" finds "Text" regardless of case. The source's lists replace the old content instead
    // of being merged with it, so the TXT of the Include side is gone and the three excluded types
    // are there.
    Lists().UpdateFilterBtnClick();
    ASSERT_EQ(ListNames(), QStringList {u"Text"_s});
    EXPECT_EQ(List(0).InclMode, buExclude);
    EXPECT_EQ(List(0).Exclude.Count(), 3);
    EXPECT_EQ(List(0).Include.Count(), 0);
    EXPECT_TRUE(FPrompts.Asked.isEmpty());
    // An empty name makes no list.
    FDialogs.Texts = {u"  "_s};
    Lists().NeuFilterBtnClick();
    EXPECT_EQ(FLists.size(), 1u);

    // Apply: the entry takes the mode and types, its name filter goes off, it is rescanned.
    AddList(u"Docs"_s, buInclude, {u"DOC"_s});
    // Switched on beforehand so that fmOff after Apply is a visible change.
    Entry().FFilter->SetMode(fmInclude);
    Lists().ShowLists(FindTypeList(FLists, u"Docs"_s));
    Lists().UseFilterClick();
    EXPECT_EQ(Entry().InclMode, buInclude);
    EXPECT_EQ(Entry().Include.Names(), QStringList {u"DOC"_s});
    // TXT was in neither list of "Docs"; the rescan found b.txt and put its type on the excluded
    // side. The source's earlier DOC, "A B" and X"Y exclusions are gone. Only a.doc counts as
    // included: 1 file, 5 bytes.
    EXPECT_EQ(Entry().Exclude.Names(), QStringList {u"TXT"_s});
    EXPECT_EQ(Entry().FFilter->Mode(), fmOff);
    EXPECT_EQ(Entry().ICount, 1);
    EXPECT_EQ(Entry().IBytes, 5);
    EXPECT_EQ(FEditor.EditStatus, esChanged);

    // "Update" takes the selection back into the chosen list, its counts zeroed.
    Lists().UpdateFilterBtnClick();
    // Index 0 is "Docs", which sorts before "Text" and was chosen above by ShowLists().
    EXPECT_EQ(List(0).InclMode, buInclude);
    EXPECT_EQ(List(0).Include.Names(), QStringList {u"DOC"_s});
    ASSERT_NE(List(0).Include.Data(0), nullptr);
    // The source's own DOC count is 1 after the scan, so the 0 shows that the list took over the
    // type without its count.
    EXPECT_EQ(List(0).Include.Data(0)->FileCount, 0);

    // Under the extension filter "Apply" is off and does nothing.
    FEditor.ChangeEditStatus(esSaved);
    Entry().EFilter->SetMode(fmExclude);
    Lists().ShowLists(FindTypeList(FLists, u"Text"_s));
    EXPECT_FALSE(FListsView.ApplyEnabled);
    // Asking for enabled controls must not override the extension filter; while that is on, Apply
    // stays off.
    Lists().TypeControlsEnabled(true);
    EXPECT_FALSE(FListsView.ApplyEnabled);
    Lists().UseFilterClick();
    // Had "Text" been applied, DOC would have moved from Include to the excluded side. The handler
    // has to refuse by itself and not rely on the disabled button.
    EXPECT_EQ(Entry().Include.Names(), QStringList {u"DOC"_s});
    EXPECT_EQ(FEditor.EditStatus, esSaved);
    Entry().EFilter->SetMode(fmOff);
    // The filter's mode was set directly on the entry, so this call is what brings the Apply state
    // up to date.
    Lists().TypeControlsEnabled(true);
    EXPECT_TRUE(FListsView.ApplyEnabled);

    // Without a selected source: "New" asks nothing, "Apply" only marks and refreshes.
    FEditor.Sources().SetSelectedIndex(-1);
    FDialogs.Asked.clear();
    Lists().NeuFilterBtnClick();
    EXPECT_TRUE(FDialogs.Asked.isEmpty());
    Lists().UseFilterClick();
    EXPECT_EQ(FEditor.EditStatus, esChanged);
}

TEST_F(TypeListsTest, AnEmptyTypeNotToCompressBecomesOhne)
{
    // Lower case on purpose: the "ZIP" entered further down has to be recognised as the same type.
    FTask.AktNoComp = {u"zip"_s};
    // Cancel changes nothing.
    Lists().TypBtnClick(QPoint(5, 5));
    EXPECT_EQ(FDialogs.Asked, QStringList {u"types File types not to be compressed|Type"_s});
    EXPECT_EQ(FDialogs.Defaults, ProgramSettings.CopySettings.NoCompress);
    EXPECT_EQ(FTask.AktNoComp, QStringList {u"zip"_s});
    EXPECT_EQ(FEditor.EditStatus, esSaved);

    // Four entries become three: "zip" stays, the empty one turns into "<ohne>", "7z" is new, and
    // "ZIP" falls away as a duplicate of "zip".
    FDialogs.Edited = QStringList {u"zip"_s, u""_s, u"7z"_s, u"ZIP"_s};
    Lists().TypBtnClick();
    EXPECT_EQ(FTask.AktNoComp.size(), 3);
    EXPECT_TRUE(FTask.AktNoComp.contains(u"<ohne>"_s));
    EXPECT_TRUE(FTask.AktNoComp.contains(u"7z"_s));
    // An empty and a null QString compare equal, so this rules out both kinds of blank entry.
    EXPECT_FALSE(FTask.AktNoComp.contains(QString()));
    EXPECT_EQ(FEditor.EditStatus, esChanged);
}

TEST_F(TypeListsTest, AWriteErrorShowsTheSystemsMessageAndKeepsTheList)
{
    if (test::RanAsNobody())
        return;
    AddList(u"Office"_s, buExclude, {u"DOC"_s});
    Lists().SetTypeLists(&FLists);
    Lists().ShowLists(0);
    const QString locked = Path(u"locked"_s);
    ASSERT_TRUE(QDir().mkdir(locked));
    // Without the write bit the directory can still be entered, but no file can be created in it.
    // Saving then fails with EACCES, whose text is looked for in the message.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString file = locked + u"/office.but"_s;
    FDialogs.Files = {file};
    Lists().SaveFilterBtnClick();
    ASSERT_EQ(FPrompts.Messages.size(), 1u);
    EXPECT_EQ(FPrompts.Messages[0].Type, mdtError);
    const QString msg = FPrompts.Messages[0].Msg;
    EXPECT_TRUE(msg.contains(file)) << Str(msg);
    // The expected text is fetched from the system rather than spelled out, because its wording
    // depends on platform and locale.
    EXPECT_TRUE(msg.contains(QString::fromLocal8Bit(std::strerror(EACCES)))) << Str(msg);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(ListNames(), QStringList {u"Office"_s});
    EXPECT_EQ(Lists().Chosen(), 0);
    // Gives the owner full access again before the destructor of FDir removes the tree.
    QFile::setPermissions(locked,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
} // namespace qv
