// The editor's keys in the program settings file, read from UTF-16 files that python writes and
// written so that python's configparser reads them back; the layout ratios at and beyond their
// bounds.

#include "editor/EditorSettings.h"

#include "TestUtils.h"

#include "base/IniFileUtils.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::Str;

// Gives each test one settings file in a folder of its own. WritePython and Parsed go through
// python, so a mistake shared by the program's reader and writer cannot hide, while Load and Save
// use the program's own classes.
class EditorSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

    QString File() const { return FDir.filePath(u"Qarvon.ini"_s); }
    QString Path(const QString& name) const { return FDir.filePath(name); }

    // The settings file as another program writes it: UTF-16 with byte-order mark.
    void WritePython(const QString& text) const
    {
        // The text travels through standard input as UTF-8 and is decoded from raw bytes, so the
        // locale has no say in it. Python's utf-16 codec puts the byte-order mark in front by
        // itself.
        test::RunTool(test::Python,
                      {u"-c"_s,
                       u"import sys\n"
                       "open(sys.argv[1],'w',encoding='utf-16')"
                       ".write(sys.stdin.buffer.read().decode('utf-8'))\n"_s,
                       File()},
                      text.toUtf8() + "\n");
    }
    // Reads into the settings as they are, without clearing them first. Several tests rely on this
    // to see which held values survive a file that lacks the key.
    void Load(TEditorSettings& s, const QString& text, const TEditorIniDefaults& d = {}) const
    {
        WritePython(text);
        const auto ini = TUnicodeIniFile::CreateForRead(File());
        s.LoadFromIni(*ini, d);
    }
    bool Save(const TEditorSettings& s, int ppi = 96) const
    {
        const auto ini = TUnicodeIniFile::CreateForWrite(File(), false);
        const bool ok = s.SaveToIni(*ini, ppi);
        // Closed after a failed save too, so a test can read back which values had been written
        // before the failure.
        ini->Close();
        return ok;
    }
    // Lines printed by a python program that gets the file as configparser read it in "c".
    QStringList Parsed(const QString& program) const
    {
        // Makes python print UTF-8 whatever the locale is, as the per-mille sign would otherwise
        // be lost or raise an error.
        qputenv("PYTHONIOENCODING", "utf-8");
        // Interpolation is off so that a percent sign in a value stays plain text, and
        // optionxform=str keeps the case of the keys, which configparser would otherwise turn to
        // lower case.
        const QByteArray out = test::RunTool(test::Python,
                                             {u"-c"_s,
                                              u"import configparser,sys\n"
                                              "c=configparser.ConfigParser(interpolation=None)\n"
                                              "c.optionxform=str\n"
                                              "c.read(sys.argv[1],encoding='utf-16')\n"_s
                                                  + program,
                                              File()});
        return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir FDir;
};

std::unique_ptr<TExtensionList> TypeList(TIncludeMode mode, const QStringList& include,
                                         const QStringList& exclude)
{
    auto list = std::make_unique<TExtensionList>(TTimePeriod {}, sdmNormal);
    list->InclMode = mode;
    for (const QString& t : include)
        list->Include.Add(t);
    for (const QString& t : exclude)
        list->Exclude.Add(t);
    return list;
}

QStringList Names(const TNamedTypeLists& lists)
{
    QStringList names;
    for (const TNamedTypeList& l : lists)
        names << l.Name;
    return names;
}

TEST_F(EditorSettingsTest, TheWindowKeysAreReadWithTheirRulesAndDefaults)
{
    struct TCase
    {
        const char* Why;
        QString MainWindow;
        // Expected: w, h, xprim, xmult, yprim, ymult, dpi, CWidth, SHeight, ws.
        int W, H, Xprim, Xmult, Yprim, Ymult, Dpi, CWidth, SHeight, Ws;
    };
    // Held before reading: positions 50, ratios 300 and 400; the window's client size 900 × 620
    // on a monitor of 96 pixels per inch.
    const TCase cases[] = {
        {"nothing stored: the values held, the current size", u""_s, 900, 620, 50, 50, 50, 50, 96,
         300, 400, 0},
        {"80 % of the design width and a pixel below its height give the design size",
         u"Width=700\nHeight=590"_s, 876, 591, 50, 50, 50, 50, 96, 300, 400, 0},
        {"just under 90 % is too narrow; 90 % and the design height are kept",
         u"Width=788\nHeight=591"_s, 876, 591, 50, 50, 50, 50, 96, 300, 400, 0},
        {"90 % rounded up is enough", u"Width=789\nHeight=700"_s, 789, 700, 50, 50, 50, 50, 96, 300,
         400, 0},
        {"the design size of a denser monitor holds for a size stored there",
         u"PixelsPerInch=144\nWidth=1000\nHeight=880"_s, 1314, 887, 50, 50, 50, 50, 144, 300, 400,
         0},
        {"a density that is none takes the monitor's", u"PixelsPerInch=0\nWidth=1000"_s, 1000, 620,
         50, 50, 50, 50, 96, 300, 400, 0},
        {"the second-monitor position of an older file", u"Left=10\nTop=20\nDualMonPos=1900"_s, 900,
         620, 10, 1900, 20, 20, 96, 300, 400, 0},
        {"MultLeft wins over the older key", u"Left=10\nMultLeft=2500\nDualMonPos=1900"_s, 900, 620,
         10, 2500, 50, 50, 96, 300, 400, 0},
        {"neither key: the held value, not Left", u"Left=10\nMultTop=700"_s, 900, 620, 10, 50, 50,
         700, 96, 300, 400, 0},
        {"ratios with the sign, blanks inside the number",
         u"AutoWidth=2 50 \u2030\nSelectionsHeight=600\u2030"_s, 900, 620, 50, 50, 50, 50, 96, 250,
         600, 0},
        {"ratios without the sign are not taken", u"AutoWidth=250\nSelectionsHeight=600 %"_s, 900,
         620, 50, 50, 50, 50, 96, 300, 400, 0},
        {"no number before the sign reads as 0", u"AutoWidth=wide\u2030\nSelectionsHeight=\u2030"_s,
         900, 620, 50, 50, 50, 50, 96, 0, 0, 0},
        {"maximised is kept", u"WindowState=2"_s, 900, 620, 50, 50, 50, 50, 96, 300, 400, 2},
        {"minimised would open the editor out of sight", u"WindowState=1"_s, 900, 620, 50, 50, 50,
         50, 96, 300, 400, 0},
        {"no state of a window", u"WindowState=7"_s, 900, 620, 50, 50, 50, 50, 96, 300, 400, 0},
    };
    TEditorIniDefaults defaults;
    // Used where no width or height is stored, hence 900 and 620 in the cases without these keys.
    defaults.ClientSize = {900, 620};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        TEditorSettings s;
        s.UForm.CWidth = 300;
        s.UForm.SHeight = 400;
        ASSERT_NO_FATAL_FAILURE(Load(s, u"[MainWindow]\n"_s + c.MainWindow, defaults));
        const TFormPos& p = s.UForm.FormPos;
        // The design size at 96 pixels per inch is 876 × 591. Nine tenths of 876 are 788.4, so 788
        // falls back to 876 and 789 is kept. At 144 the design width is 1314, and a stored 1000 is
        // too narrow.
        EXPECT_EQ(p.w, c.W);
        EXPECT_EQ(p.h, c.H);
        EXPECT_EQ(p.xprim, c.Xprim);
        // MultLeft is taken first, then DualMonPos, and otherwise the held value stays: 2500, 1900
        // and 50 in the three cases about it. Left does not stand in for a missing second
        // position.
        EXPECT_EQ(p.xmult, c.Xmult);
        EXPECT_EQ(p.yprim, c.Yprim);
        EXPECT_EQ(p.ymult, c.Ymult);
        EXPECT_EQ(p.dpi, c.Dpi);
        // A ratio needs the per-mille sign, so a bare 250 leaves the held 300. The sign without a
        // number gives 0, which ToolsAreaWidth later treats as no ratio remembered.
        EXPECT_EQ(s.UForm.CWidth, c.CWidth);
        EXPECT_EQ(s.UForm.SHeight, c.SHeight);
        // Of the states stored here, just 2 survives. Both the minimised state 1 and the unknown 7
        // become 0.
        EXPECT_EQ(s.UForm.ws, c.Ws);
        EXPECT_FALSE(s.UForm.UseDefault);
    }
}

TEST_F(EditorSettingsTest, TypeListsAreReadUpToTheHundredthSectionAndNamelessOnesSkipped)
{
    // Neither the count of 250 nor the 120 sections written below is believed: reading ends with
    // Filter99.
    QString text = u"[Backup]\nFilterCount=250\nLastDir=/srv/data\nLastDest=/mnt/usb/\n"
                   "LastLog=/var/log/q.log\n"_s;
    for (int n = 0; n < 120; ++n) {
        text += u"[Filter%1]\n"_s.arg(n);
        if (n == 5)
            text += u"Mode=0\nInclude=DOC\n"_s; // no name: skipped
        else if (n == 7)
            text += u"Name=office\nMode=0\nInclude=DOC,\"MY TYPE\",ODT,doc\nExclude=TMP\n"_s;
        else if (n == 8)
            text += u"Name=Office\nMode=0\nInclude=XLS\n"_s; // the name again: the first stays
        else if (n == 9)
            text += u"Name=Bilder \u00e4\nExclude=JPG,PNG\n"_s; // Mode missing: all except
        else
            text += u"Name=List%1\nMode=1\nExclude=T%1\n"_s.arg(n, 3, 10, QChar(u'0'));
    }
    TEditorIniDefaults defaults;
    defaults.NewPeriod.Dat1 = 100;
    defaults.NewPeriod.Dat2 = 200;
    TEditorSettings s;
    // A list held before the load, which must be gone afterwards: type lists are replaced, not
    // merged.
    s.TypeLists.push_back({u"held"_s, TypeList(buInclude, {u"X"_s}, {})});
    ASSERT_NO_FATAL_FAILURE(Load(s, text, defaults));

    EXPECT_EQ(s.LastDir, u"/srv/data"_s);
    EXPECT_EQ(s.LastDest, u"/mnt/usb/"_s);
    EXPECT_EQ(s.LastLog, u"/var/log/q.log"_s);
    // Filter0 ... Filter99 less the nameless and the repeated one, sorted by name.
    const QStringList names = Names(s.TypeLists);
    // 100 sections are read. Filter5 has no name and Filter8 repeats the name of Filter7 in
    // another case, which leaves 98.
    ASSERT_EQ(names.size(), 98);
    EXPECT_EQ(names.first(), u"Bilder \u00e4"_s);
    EXPECT_EQ(names[1], u"List000"_s);
    EXPECT_EQ(names.last(), u"office"_s);
    EXPECT_TRUE(names.contains(u"List099"_s));
    EXPECT_FALSE(names.contains(u"List100"_s));
    EXPECT_FALSE(names.contains(u"held"_s));
    // Section 5 had no name, so there is no List005. The search ignores case, as the find of
    // OFFICE below shows, so the spelling is not what makes this one fail.
    EXPECT_EQ(FindTypeList(s.TypeLists, u"LIST005"_s), -1);

    const TExtensionList& office
        = *s.TypeLists[size_t(FindTypeList(s.TypeLists, u"OFFICE"_s))].List;
    EXPECT_EQ(office.InclMode, buInclude);
    // The trailing doc is dropped as a repeat of DOC, and the quotes around MY TYPE belong to the
    // file format, not to the name.
    EXPECT_EQ(office.Include.Names(), (QStringList {u"DOC"_s, u"MY TYPE"_s, u"ODT"_s}));
    EXPECT_EQ(office.Exclude.Names(), QStringList {u"TMP"_s});
    for (int k = 0; k < office.Include.Count(); ++k) {
        ASSERT_NE(office.Include.Data(k), nullptr);
        // Types read from the file get a data record whose Index matches their place in the list,
        // with the dropped repeat leaving no gap.
        EXPECT_EQ(office.Include.Data(k)->Index, k);
    }
    ASSERT_NE(office.Exclude.Data(0), nullptr);
    EXPECT_EQ(office.TmPeriod.Dat1, 100); // the dates of the new-list period
    EXPECT_EQ(office.TmPeriod.Dat2, 200);
    EXPECT_EQ(office.SubDirMode, sdmNormal);
    const TExtensionList& pictures = *s.TypeLists.front().List;
    // The section has no Mode key, and a missing mode reads as all except the listed types.
    EXPECT_EQ(pictures.InclMode, buExclude);
    EXPECT_EQ(pictures.Exclude.Names(), (QStringList {u"JPG"_s, u"PNG"_s}));
}

TEST_F(EditorSettingsTest, HistoriesAreReadWithinTheirLengths)
{
    QString text = u"[BDestination]\nHistory0=/mnt/a\nHistory1=\nHistory2=/mnt/b\n"_s;
    for (int i = 3; i < 60; ++i)
        text += u"History%1=/mnt/d%1\n"_s.arg(i);
    text += u"[RecentBuTasks]\n"_s;
    for (int i = 0; i < 30; ++i)
        text += u"History%1=task%1.buj\n"_s.arg(i);
    TEditorSettings s;
    ASSERT_NO_FATAL_FAILURE(Load(s, text));
    // The empty History1 is skipped and leaves no gap, so /mnt/b moves up to index 1. Entries
    // after History49 are not read, though the file goes on to History59.
    ASSERT_EQ(s.DestHistory.size(), 49); // History0 ... History49, the empty one skipped
    EXPECT_EQ(s.DestHistory[1], u"/mnt/b"_s);
    EXPECT_EQ(s.DestHistory.last(), u"/mnt/d49"_s);
    // The recent list has a shorter limit: 30 are stored, and task0 to task24 are taken.
    ASSERT_EQ(s.TaskList.size(), 25);
    EXPECT_EQ(s.TaskList.last(), u"task24.buj"_s);

    // Without the sections the destination box keeps its items; the recent list is emptied.
    ASSERT_NO_FATAL_FAILURE(Load(s, u"[Backup]\nLastDest=/x\n"_s));
    EXPECT_EQ(s.DestHistory.size(), 49);
    EXPECT_TRUE(s.TaskList.isEmpty());
}

TEST_F(EditorSettingsTest, WhatTheSaveWritesIsReadByConfigparserAndBackByTheEditor)
{
    // An older file: DualMonPos, more lists and a longer history than the new ones.
    QString old = u"[Backup]\nLastFile=main.buj\nLastDir=/old/folder\nFilterCount=12\n"
                  "[MainWindow]\nDualMonPos=1900\nAutoWidth=300\n"_s;
    for (int n = 0; n < 12; ++n)
        old += u"[Filter%1]\nName=old%1\nMode=1\nExclude=X\n"_s.arg(n);
    old += u"[BDestination]\n"_s;
    for (int i = 0; i < 70; ++i)
        old += u"History%1=/old/%1\n"_s.arg(i);
    old += u"[Restore]\nLast=keep me\n"_s;
    ASSERT_NO_FATAL_FAILURE(WritePython(old));

    TEditorSettings s;
    s.LastDir = Path(u"gone"_s); // not a folder: the old value stays
    s.LastDest = u"/mnt/nas/backup"_s;
    s.LastLog = u"/var/log/last.log"_s;
    // The seventh value, 4, is taken off the width on saving: 1000 becomes Width=996, while the
    // height of 700 is written unchanged.
    s.UForm.FormPos = {10, 2100, 20, 30, 1000, 700, 4, 96};
    s.UForm.CWidth = 333;
    s.UForm.SHeight = 667;
    s.UForm.ws = ewsMaximized;
    AddTypeList(s.TypeLists, u"Pictures"_s,
                TypeList(buExclude, {u"DOC"_s}, {u"JPG"_s, u"MY PNG"_s}));
    AddTypeList(s.TypeLists, u"docs"_s, TypeList(buInclude, {u"DOC"_s, u"ODT"_s}, {u"TMP"_s}));
    for (int i = 0; i < 60; ++i)
        s.DestHistory << u"/new/%1"_s.arg(i);
    s.TaskList = {u"a.buj"_s, u"sub/b.buj"_s};
    // The density written is the 120 passed here, not the 96 held in FormPos.
    ASSERT_TRUE(Save(s, 120));

    const QStringList lines
        = Parsed(u"b=c['Backup'];m=c['MainWindow']\n"
                 "print(b['LastDir'],b['LastDest'],b['LastLog'],b['FilterCount'],b['LastFile'])\n"
                 "print(*[k+'='+m[k] for k in m])\n"
                 "print(*[s for s in c.sections() if s.startswith('Filter')])\n"
                 "print(*[k+'='+c['Filter0'][k] for k in c['Filter0']])\n"
                 "print(*[k+'='+c['Filter1'][k] for k in c['Filter1']])\n"
                 "d=c['BDestination'];print(len(d),d['History0'],d['History49'],'History50' in d)\n"
                 "print(*[k+'='+c['RecentBuTasks'][k] for k in c['RecentBuTasks']])\n"
                 "print(c['Restore']['Last'])\n"_s);
    // DualMonPos, the surplus Filter sections and History50 onwards must be gone, while LastFile
    // and the Restore section, which the save does not own, stay. Of each type list just the side
    // its mode names is written, so TMP in docs and DOC in Pictures do not appear.
    const QStringList expected = {
        u"/old/folder /mnt/nas/backup /var/log/last.log 2 main.buj"_s,
        u"AutoWidth=333\u2030 WindowState=2 Left=10 Top=20 MultLeft=2100 MultTop=30 Width=996 "
        "Height=700 PixelsPerInch=120 SelectionsHeight=667\u2030"_s,
        u"Filter0 Filter1"_s,
        u"Name=docs Mode=0 Include=DOC,ODT"_s,
        u"Name=Pictures Mode=1 Exclude=JPG,\"MY PNG\""_s,
        u"50 /new/0 /new/49 False"_s,
        u"History0=a.buj History1=sub/b.buj"_s,
        u"keep me"_s,
    };
    EXPECT_EQ(lines, expected);

    // An existing folder is remembered, and the editor reads back what it wrote.
    s.LastDir = FDir.path();
    ASSERT_TRUE(Save(s));
    TEditorSettings back;
    const auto ini = TUnicodeIniFile::CreateForRead(File());
    back.LoadFromIni(*ini, {});
    EXPECT_EQ(back.LastDir, FDir.path());
    // The lists are kept in order regardless of case: by character code Pictures would come before
    // docs.
    EXPECT_EQ(Names(back.TypeLists), (QStringList {u"docs"_s, u"Pictures"_s}));
    EXPECT_EQ(back.TypeLists[1].List->Exclude.Names(), (QStringList {u"JPG"_s, u"MY PNG"_s}));
    EXPECT_EQ(back.UForm.CWidth, 333);
    EXPECT_EQ(back.UForm.SHeight, 667);
    EXPECT_EQ(back.UForm.FormPos.xmult, 2100);
    EXPECT_EQ(back.DestHistory, s.DestHistory.mid(0, 50));
    EXPECT_EQ(back.TaskList, s.TaskList);
}

TEST_F(EditorSettingsTest, AValueThatCannotBeStoredEndsTheSaveWithoutHalfAGroup)
{
    TEditorSettings before;
    AddTypeList(before.TypeLists, u"a"_s, TypeList(buExclude, {}, {u"A"_s}));
    AddTypeList(before.TypeLists, u"b"_s, TypeList(buExclude, {}, {u"B"_s}));
    AddTypeList(before.TypeLists, u"c"_s, TypeList(buExclude, {}, {u"C"_s}));
    before.DestHistory = {u"/d1"_s, u"/d2"_s};
    // Puts a complete, valid state into the file. Whatever is still there after a failed save was
    // left alone by it.
    ASSERT_TRUE(Save(before));

    struct TCase
    {
        const char* Why;
        // Adds one value that cannot be written. An INI value ends with its line, so a line feed
        // or a carriage return inside it could not be read back.
        std::function<void(TEditorSettings&)> Break;
        QStringList Lists, Dests;
    };
    const TCase cases[] = {
        {"a type list whose name holds a line break",
         [](TEditorSettings& s) {
             AddTypeList(s.TypeLists, u"x\ny"_s, TypeList(buInclude, {u"Z"_s}, {}));
         },
         {u"a"_s, u"b"_s, u"c"_s},
         {u"/d1"_s, u"/d2"_s}},
        {"a destination that holds a line break",
         [](TEditorSettings& s) {
             s.DestHistory = {u"/n1"_s, u"/n\r2"_s};
         },
         {u"new"_s},
         {u"/d1"_s, u"/d2"_s}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        // The previous case has already changed the file, so the starting state is written anew.
        ASSERT_TRUE(Save(before));
        TEditorSettings s;
        s.LastDest = u"/mnt/written"_s;
        AddTypeList(s.TypeLists, u"new"_s, TypeList(buExclude, {}, {u"N"_s}));
        c.Break(s);
        EXPECT_FALSE(Save(s));
        TEditorSettings back;
        const auto ini = TUnicodeIniFile::CreateForRead(File());
        back.LoadFromIni(*ini, {});
        EXPECT_EQ(back.LastDest, u"/mnt/written"_s); // written before the bad value
        // The good list named new comes before the bad one and still is not stored: a group is
        // written whole or not at all. In the second case the type lists are complete and saved,
        // and the old destinations remain, though /n1 alone would have been valid.
        EXPECT_EQ(Names(back.TypeLists), c.Lists);
        EXPECT_EQ(back.DestHistory, c.Dests);
    }
}

TEST_F(EditorSettingsTest, TheToolsAreaKeepsItsRatioWithinAFifthAndFourFifthsOfTheRest)
{
    struct TCase
    {
        int CWidth, ClientWidth, Expected;
    };
    // Design ratio 300.
    const TCase cases[] = {
        {250, 1000, 250}, // well inside
        {167, 1200, 200}, // 200 is a fifth of the rest: kept
        {166, 1200, 360}, // 199 is less
        {444, 900, 400}, // 400 is four fifths of the rest: kept
        {446, 900, 270}, // 401 is more
        {0, 1000, 300}, // none remembered
        {-50, 1000, 300},
        {2000, 1000, 300},
        {500, std::numeric_limits<int>::max(), 644245094}, // no overflow: the design ratio
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.CWidth);
        // The rest is the window less the tools area. 167 per mille of 1200 give 200, a fifth of
        // the remaining 1000, and are kept. 166 give 199, less than a fifth of 1001, so the design
        // ratio applies: 300 per mille of 1200, which is 360.
        EXPECT_EQ(ToolsAreaWidth(c.CWidth, 300, c.ClientWidth), c.Expected);
    }
}

TEST_F(EditorSettingsTest, TheSelectionsKeepTheirRatioWithinAQuarterAndThreeQuartersOfThePages)
{
    struct TCase
    {
        int SHeight, PagesHeight, Expected;
    };
    // Design ratio 500.
    const TCase cases[] = {
        {400, 400, 160}, {250, 400, 100}, // a quarter: kept
        {249, 400, 100}, // rounds to a quarter
        {248, 400, 200}, // 99 is less
        {750, 400, 300}, // three quarters: kept
        {752, 400, 200}, // 301 is more
        {0, 400, 200},   {-100, 400, 200},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.SHeight);
        // Here the bounds refer to the whole height of the pages, not to the rest: 100 and 300 of
        // 400. The ratio is rounded to pixels before the check, so 249 per mille, 99.6, passes as
        // 100, while 248 gives 99 and falls back to half, 200.
        EXPECT_EQ(SelectionsAreaHeight(c.SHeight, 500, c.PagesHeight), c.Expected);
    }
}

TEST_F(EditorSettingsTest, StoredRatiosAreRoundedWithoutOverflowAndNeverMinimised)
{
    TFormProps form;
    form.ws = ewsMaximized;
    StoreLayoutRatios(form, ewsMinimized, 1, 3, 2, 3);
    EXPECT_EQ(form.ws, ewsMaximized); // the state before it was minimised
    EXPECT_EQ(form.CWidth, 333);
    EXPECT_EQ(form.SHeight, 667);
    // 2000000000 times 1000 does not fit into 32 bits, so the product needs a wider type. The
    // exact ratio is 952.38 and is stored as 952.
    StoreLayoutRatios(form, ewsNormal, 2000000000, 2100000000, 5, 0);
    EXPECT_EQ(form.ws, ewsNormal);
    EXPECT_EQ(form.CWidth, 952);
    EXPECT_EQ(form.SHeight, 0); // no pages to measure against
    // Negative values are rounded to the nearest as well: -333.33 becomes -333.
    EXPECT_EQ(PerMille(-1, 3), -333);
    EXPECT_EQ(FromPerMille(500, 3), 2); // 1.5 rounds away from zero

    TEditorSettings s;
    EXPECT_EQ(s.DefaultClientSize(96), QSize(876, 591));
    // One and a half times the size at 96: 876 becomes 1314, and 591 becomes 886.5, rounded up to
    // 887.
    EXPECT_EQ(s.DefaultClientSize(144), QSize(1314, 887));
    s.UForm.ws = ewsMaximized;
    // Cleared by hand, so that the true expected at the end must come from the calls in between.
    s.UForm.UseDefault = false;
    s.UForm.FormPos.xmult = 3000;
    s.SetDefaultPos();
    EXPECT_EQ(s.UForm.FormPos.xmult, 50);
    EXPECT_EQ(s.UForm.ws, ewsNormal);
    s.SetDefaultSize();
    EXPECT_TRUE(s.UForm.UseDefault);
}

} // namespace
} // namespace qv
