/*
 * Tests a most-recently-used list from its core rules outward: order and length, the numbered menu
 * items it keeps in step, storage in ini files, the combo box built on it and the dialog that
 * edits such lists. Entries go in through Fill or AddString, and the results are read back as
 * whole lists, menu captions or ini sections, so a wrong order fails as well as a wrong entry.
 * Dialog tests queue their clicks with WhenShown before the blocking call. Combo tests rely on two
 * events that store data: losing the focus adds the text, and destruction saves the section.
 */
#include "controls/HistoryList.h"
#include "controls/EditHistListDlg.h"
#include "controls/InputTextDlg.h"
#include "controls/StyleUtils.h"

#include "base/IniFileUtils.h"

#include "DialogTestUtils.h"
#include "TestUtils.h"
#include "WindowTestFixture.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace qv {
namespace {

using test::S;
using test::WhenShown;

const QPoint Pos(200, 150);

// Counts from 1, so index i holds number i + 1: Numbered(15) runs from "entry 1" at index 0 to
// "entry 15" at index 14.
QStringList Numbered(int count, const QString& pattern = QStringLiteral("entry %1"))
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list.append(pattern.arg(i));
    return list;
}

// Fills the list so that index 0 is the first of Items.
void Fill(THistoryList& list, const QStringList& items)
{
    // Goes backwards because AddString puts its text at index 0. For {a, b} it adds b and then a,
    // which leaves a in front.
    for (auto it = items.crbegin(); it != items.crend(); ++it)
        list.AddString(*it);
}

// Writes a separator as "-", so that one comparison covers texts, order and separators of a menu.
QStringList Captions(const QMenu& menu)
{
    QStringList captions;
    for (const QAction* a : menu.actions())
        captions.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    return captions;
}

// --- The list itself

TEST(HistoryListTest, MostRecentlyUsedRules)
{
    struct TCase
    {
        const char* Name;
        QStringList Before;
        QString Added;
        QStringList After;
    };
    // "new" in front of entries 1 to 14: adding to 15 entries pushes out "entry 15", the one at
    // the end.
    QStringList fullNew = Numbered(14);
    fullNew.prepend(QStringLiteral("new"));
    QStringList fullMoved = Numbered(15);
    // Index 9 is "entry 10". It leaves its place and returns in front with the new spelling, so
    // the length stays 15 and "entry 15" survives.
    fullMoved.removeAt(9);
    fullMoved.prepend(QStringLiteral("ENTRY 10"));
    const TCase cases[] = {
        {"new spelling moves up",
         {S(u"a"), S(u"b"), S(u"c"), S(u"c:\\data"), S(u"e")},
         S(u"C:\\Data"),
         {S(u"C:\\Data"), S(u"a"), S(u"b"), S(u"c"), S(u"e")}},
        {"full list drops its oldest", Numbered(15), S(u"new"), fullNew},
        {"present entry drops nothing", Numbered(15), S(u"ENTRY 10"), fullMoved},
        {"empty text changes nothing", {S(u"a")}, QString(), {S(u"a")}},
    };
    for (const TCase& c : cases) {
        THistoryList list;
        Fill(list, c.Before);
        list.AddString(c.Added);
        EXPECT_EQ(list.Items(), c.After) << c.Name;
    }

    THistoryList list;
    Fill(list, {S(u"one"), S(u"Two"), S(u"three")});
    // Removal ignores case too, and a text that is not in the list changes nothing.
    list.RemString(QStringLiteral("TWO"));
    list.RemString(QStringLiteral("absent"));
    EXPECT_EQ(list.Items(), (QStringList {S(u"one"), S(u"three")}));
    list.AddStringObject(QStringLiteral("four"), 4);
    // The new entry carries its object to index 0, while an entry added without one returns an
    // invalid QVariant.
    EXPECT_EQ(list.Objects(0), QVariant(4));
    EXPECT_FALSE(list.Objects(1).isValid());
    EXPECT_EQ(list.IndexOf(QStringLiteral("THREE")), 2);

    // Neither 0, 101 nor -5 is taken as a length; the limit stays at 15.
    for (int bad : {0, 101, -5}) {
        list.SetMaxLen(bad);
        EXPECT_EQ(list.MaxLen(), 15);
    }
    // A smaller limit cuts the end at once: of four, one, three the last goes.
    list.SetMaxLen(2);
    EXPECT_EQ(list.Items(), (QStringList {S(u"four"), S(u"one")}));
    // AssignList keeps the given order, unlike repeated AddString calls, and obeys the limit of 2
    // by leaving out "z".
    list.AssignList({S(u"x"), S(u"y"), S(u"z")});
    EXPECT_EQ(list.Items(), (QStringList {S(u"x"), S(u"y")}));
}

// --- Menu items

class HistoryMenuTest : public ::testing::Test
{
protected:
    // The two actions stand for a program's own menu items, which the list must leave alone. The
    // limit of 20 makes room for the 16 entries of the numbering test.
    void SetUp() override
    {
        Menu.addAction(QStringLiteral("Open..."));
        Menu.addAction(QStringLiteral("Save"));
        List.SetMaxLen(20);
        List.OnAutoItemClick = [this](QObject* sender, const QString& text) {
            Senders.append(sender);
            Clicked.append(text);
        };
    }

    // Skips "Open...", "Save" and the separator, so Item(0) is action 3. It fits only Menu, and
    // only while the list has its separator there. Fetch the action again after a change to the
    // list, since a rebuild may replace it.
    QAction* Item(int index) const { return Menu.actions().at(3 + index); }

    // Declared before List and therefore destroyed after it, so the menu still exists when the
    // list takes its items out.
    QMenu Menu;
    THistoryList List;
    QList<QObject*> Senders;
    QStringList Clicked;
};

TEST_F(HistoryMenuTest, NumberedItemsAfterASeparator)
{
    List.SetMenu(&Menu);
    // The separator is there as soon as the menu is set, even with an empty list.
    EXPECT_EQ(Captions(Menu), (QStringList {S(u"Open..."), S(u"Save"), S(u"-")}));
    Fill(List, Numbered(16, QStringLiteral("task%1.buj")));
    const QStringList captions = Captions(Menu);
    // Two own items, the separator and 16 entries make 19.
    ASSERT_EQ(captions.size(), 19);
    // The prefix is the position in hexadecimal: entry 10 gets A, entry 15 gets F and entry 16
    // gets 10. With three actions in front, entry n is found at captions[n + 2].
    EXPECT_EQ(captions[3], u"1 task1.buj");
    EXPECT_EQ(captions[12], u"A task10.buj");
    EXPECT_EQ(captions[17], u"F task15.buj");
    EXPECT_EQ(captions[18], u"10 task16.buj");
    // Indexes 9 and 15 are the entries with prefixes A and 10. The handler must get the bare text
    // without the prefix, and the menu as sender.
    for (int i : {9, 15}) {
        Item(i)->trigger();
        EXPECT_EQ(Clicked.last(), QStringLiteral("task%1.buj").arg(i + 1));
        EXPECT_EQ(Senders.last(), &Menu);
    }

    // Without a text handler the index handler reports.
    List.OnAutoItemClick = nullptr;
    int index = -1;
    List.OnAutoItemClickIndex = [&](QObject*, int i) { index = i; };
    Item(2)->trigger();
    EXPECT_EQ(index, 2);

    // Takes out the separator along with the entries.
    List.ClearAll();
    EXPECT_EQ(Captions(Menu), (QStringList {S(u"Open..."), S(u"Save")}));
}

TEST_F(HistoryMenuTest, RealClickOnAnOpenMenu)
{
    List.SetMenu(&Menu);
    Fill(List, {S(u"first.buj"), S(u"second.buj")});
    Menu.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Menu));
    // Clicks at the item's place on the screen instead of calling trigger(), so Qt's own mouse
    // handling is part of the test. The menu must be exposed first.
    QTest::mouseClick(&Menu, Qt::LeftButton, Qt::NoModifier, Menu.actionGeometry(Item(1)).center());
    EXPECT_EQ(Clicked, QStringList {S(u"second.buj")});
}

TEST_F(HistoryMenuTest, AnEmptyMenuGetsNoSeparator)
{
    QMenu empty;
    // This menu has no items to set apart from the history, so the entries start at action 0 and
    // Item() would not fit here.
    List.SetMenu(&empty);
    Fill(List, {S(u"a"), S(u"b")});
    EXPECT_EQ(Captions(empty), (QStringList {S(u"1 a"), S(u"2 b")}));
    EXPECT_EQ(List.SeparatorCount, 0);
}

TEST_F(HistoryMenuTest, AmpersandsWithoutHotKeys)
{
    List.SetMenu(&Menu);
    Fill(List, {S(u"Tom & Jerry"), S(u"b")});
    EXPECT_EQ(Item(0)->text(), u"1 Tom & Jerry");
    // Qt shows a doubled ampersand as a plain one. With hot keys off the caption is therefore
    // escaped, and the change reaches the existing items at once.
    List.SetShowHotKeys(false);
    EXPECT_EQ(Item(0)->text(), u"1 Tom && Jerry");
    Item(0)->trigger();
    // The click reports the stored text, not the escaped caption.
    EXPECT_EQ(Clicked, QStringList {S(u"Tom & Jerry")});
}

TEST_F(HistoryMenuTest, RadioItemKeepsItsCheckAcrossRebuilds)
{
    List.SetMenu(&Menu);
    List.SetRadioMenu(true);
    Fill(List, {S(u"a"), S(u"b"), S(u"c")});
    EXPECT_TRUE(Item(0)->isCheckable());
    // The search ignores case: "B" checks "b". A text that is not found returns false and leaves
    // the check where it was.
    EXPECT_TRUE(List.SelectMenuItem(QStringLiteral("B")));
    EXPECT_FALSE(List.SelectMenuItem(QStringLiteral("absent")));
    List.AddString(QStringLiteral("d"));
    // "b" is now the third entry, still checked.
    EXPECT_EQ(Item(2)->text(), u"3 b");
    EXPECT_TRUE(Item(2)->isChecked());
    // A click moves the check, so the items exclude each other.
    Item(0)->trigger();
    EXPECT_TRUE(Item(0)->isChecked());
    EXPECT_FALSE(Item(2)->isChecked());
}

TEST_F(HistoryMenuTest, SecondMenuAndListCopy)
{
    QMenu second;
    QStringList copy = {S(u"own 1"), S(u"own 2")};
    List.SetMenu(&Menu);
    List.SetMenu2(&second);
    List.SetStrList(&copy);
    // Remembers how many strings the copy held before. These first two stay untouched, and the
    // history is kept behind them.
    EXPECT_EQ(List.ListSizeBefore, 2);
    Fill(List, {S(u"a"), S(u"b")});
    // The second menu had no items either, yet here a separator comes first, which puts "2 b" at
    // action 2.
    EXPECT_EQ(Captions(second), (QStringList {S(u"-"), S(u"1 a"), S(u"2 b")}));
    EXPECT_EQ(copy, (QStringList {S(u"own 1"), S(u"own 2"), S(u"a"), S(u"b")}));
    second.actions().at(2)->trigger();
    EXPECT_EQ(Clicked, QStringList {S(u"b")});
    List.RemString(QStringLiteral("a"));
    EXPECT_EQ(copy, (QStringList {S(u"own 1"), S(u"own 2"), S(u"b")}));
    // Cuts the copy back to its own two strings and empties the second menu, separator included.
    List.ClearAll();
    EXPECT_EQ(copy, (QStringList {S(u"own 1"), S(u"own 2")}));
    EXPECT_TRUE(second.actions().isEmpty());
}

TEST_F(HistoryMenuTest, DestroyingTheListRemovesItsItems)
{
    {
        // The inner block ends the list's life while the menu lives on. Its separator and entry
        // must go with it, or the menu would keep items whose list is gone.
        THistoryList local;
        local.SetMenu(&Menu);
        Fill(local, {S(u"a")});
        EXPECT_EQ(Menu.actions().size(), 4);
    }
    EXPECT_EQ(Captions(Menu), (QStringList {S(u"Open..."), S(u"Save")}));
}

// --- Ini files

class HistoryIniTest : public ::testing::Test
{
protected:
    // Lies in the test's own temporary folder, and the file does not exist until something writes
    // it.
    QString Ini() const { return Dir.filePath(QStringLiteral("Qarvon.ini")); }

    // The section as Python's own ini reader sees the file.
    QString PythonSection(const QString& section) const
    {
        // A reader independent of the tested code, so a mistake made alike in saving and loading
        // still shows. It joins key=value pairs with "|" in file order. Setting optionxform to str
        // keeps the case of the keys, which configparser would otherwise lower, and the raw parser
        // leaves percent signs alone.
        const QString script
            = QStringLiteral("import configparser,sys\n"
                             "c=configparser.RawConfigParser()\n"
                             "c.optionxform=str\n"
                             "c.read(sys.argv[1],encoding='utf-8')\n"
                             "print('|'.join(k+'='+v for k,v in c.items(sys.argv[2])))\n");
        return QString::fromUtf8(
                   test::RunTool(test::Python, {QStringLiteral("-c"), script, Ini(), section}))
            .trimmed();
    }

    QTemporaryDir Dir;
};

TEST_F(HistoryIniTest, RoundTripThroughAFile)
{
    THistoryList list;
    Fill(list, {S(u"/home/u/Daily.buj"), S(u" "), S(u"Caf\u00e9 & Bar"), S(u"last")});
    list.SaveToIni(Ini(), QStringLiteral("Recent"), false);
    // The blank entry is stored as "?", in the list as well.
    EXPECT_EQ(list.Strings(1), u"?");
    EXPECT_EQ(PythonSection(QStringLiteral("Recent")),
              S(u"History0=/home/u/Daily.buj|History1=?|History2=Caf\u00e9 & Bar|History3=last"));

    THistoryList loaded;
    // The section was saved as "Recent" and is found as "recent". The stored "?" comes back as a
    // blank entry.
    loaded.LoadFromIni(Ini(), QStringLiteral("recent"));
    EXPECT_EQ(loaded.Items(),
              (QStringList {S(u"/home/u/Daily.buj"), S(u" "), S(u"Caf\u00e9 & Bar"), S(u"last")}));

    // Empty and missing keys leave no gap; only MaxLen keys are read.
    WriteIniString(Ini(), QStringLiteral("Gaps"), QStringLiteral("History0"), QStringLiteral("a"));
    WriteIniString(Ini(), QStringLiteral("Gaps"), QStringLiteral("History1"), QString());
    WriteIniString(Ini(), QStringLiteral("Gaps"), QStringLiteral("History3"), QStringLiteral("d"));
    WriteIniString(Ini(), QStringLiteral("Gaps"), QStringLiteral("History4"), QStringLiteral("e"));
    // A limit of 4 reads History0 to History3, so "e" under History4 stays out. History1 is empty
    // and History2 is missing, and both are passed over, leaving a and d.
    loaded.SetMaxLen(4);
    loaded.LoadFromIni(Ini(), QStringLiteral("Gaps"));
    EXPECT_EQ(loaded.Items(), (QStringList {S(u"a"), S(u"d")}));
    // A section that does not exist empties the list instead of keeping the entries loaded before.
    loaded.LoadFromIni(Ini(), QStringLiteral("NoSuchSection"));
    EXPECT_EQ(loaded.Count(), 0);
}

TEST_F(HistoryIniTest, ShrunkListWithAndWithoutErase)
{
    THistoryList list;
    Fill(list, {S(u"a"), S(u"b"), S(u"c"), S(u"d")});
    list.SaveToIni(Ini(), QStringLiteral("H"), false);
    list.RemString(QStringLiteral("b"));
    list.RemString(QStringLiteral("c"));
    // Without erasing, only History0=a and History1=d are rewritten. History2=c and History3=d
    // remain from the first save, so loading gives a, d, c, d; the repeated d is not merged.
    list.SaveToIni(Ini(), QStringLiteral("H"), false);
    THistoryList loaded;
    loaded.LoadFromIni(Ini(), QStringLiteral("H"));
    EXPECT_EQ(loaded.Items(), (QStringList {S(u"a"), S(u"d"), S(u"c"), S(u"d")}));

    // Erasing first drops the leftover keys, so the file matches the list again.
    list.SaveToIni(Ini(), QStringLiteral("H"), true);
    EXPECT_EQ(PythonSection(QStringLiteral("H")), u"History0=a|History1=d");
}

TEST_F(HistoryIniTest, KeepsTheEncodingAndTheOtherKeysOfAProgramIni)
{
    {
        // Creates the file the way a program would, in the encoding this class chooses. It is
        // closed before the list opens the same file.
        auto ini = TUnicodeIniFile::CreateForWrite(Ini(), false);
        ini->WriteString(QStringLiteral("Options"), QStringLiteral("Lang"), QStringLiteral("de"));
        ini->WriteString(QStringLiteral("Recent"), QStringLiteral("Other"), QStringLiteral("x"));
        ini->Close();
    }
    THistoryList list;
    Fill(list, {S(u"\u20ac.buj")});
    list.SaveToIni(Ini(), QStringLiteral("Recent"), false);
    QFile f(Ini());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // FF FE is the byte order mark of little-endian UTF-16. It must survive the save, since a
    // rewrite in another encoding would change how the rest of the file is read.
    EXPECT_TRUE(bytes.startsWith("\xff\xfe"));
    TMemIniFile check(Ini());
    EXPECT_EQ(check.ReadString(QStringLiteral("Options"), QStringLiteral("Lang"), QString()),
              u"de");
    EXPECT_EQ(check.ReadString(QStringLiteral("Recent"), QStringLiteral("Other"), QString()), u"x");
    EXPECT_EQ(check.ReadString(QStringLiteral("Recent"), QStringLiteral("History0"), QString()),
              S(u"\u20ac.buj"));
}

TEST_F(HistoryIniTest, ALineBreakIsRefusedAndTheSectionStays)
{
    WriteIniString(Ini(), QStringLiteral("H"), QStringLiteral("History0"), QStringLiteral("old"));
    THistoryList list;
    Fill(list, {S(u"two\nlines")});
    // A line break would split the value into a second ini line. The save asks for erasing as
    // well, so the refusal has to come before the old section is touched.
    EXPECT_THROW(list.SaveToIni(Ini(), QStringLiteral("H"), true), EWriteError);
    EXPECT_EQ(ReadIniString(Ini(), QStringLiteral("H"), QStringLiteral("History0"), QString()),
              u"old");
}

// --- History combo

class HistoryComboTest : public HistoryIniTest
{
protected:
    // Widgets get the keyboard focus only in an active window, so the setup waits for that.
    // Without it, leaving the combo would not produce the focus change these tests depend on.
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&Form);
        Combo = new THistoryCombo(&Form);
        Other = new QLineEdit(&Form);
        layout->addWidget(Combo);
        layout->addWidget(Other);
        Form.show();
        Form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
    }

    // The combo takes the focus first, so that moving on to the other field is a real departure;
    // this is the step that adds the text.
    void EnterAndLeave(const QString& text)
    {
        Combo->setFocus();
        Combo->setEditText(text);
        Other->setFocus();
    }

    // Owns Combo and Other as its children. It is destroyed before the base class's Dir, so a
    // combo still bound to an ini file can save while the folder exists.
    QWidget Form;
    THistoryCombo* Combo = nullptr;
    QLineEdit* Other = nullptr;
};

TEST_F(HistoryComboTest, LeavingTheFieldAddsItsText)
{
    // The style follows the content: simple while there is nothing to drop down, drop-down once
    // there are entries.
    EXPECT_EQ(Combo->Style(), csSimple);
    EnterAndLeave(QStringLiteral("ftp.example.org"));
    EXPECT_TRUE(Combo->Modified());
    EnterAndLeave(QStringLiteral("backup.example.org"));
    EXPECT_EQ(Combo->HistoryList()->Items(),
              (QStringList {S(u"backup.example.org"), S(u"ftp.example.org")}));
    EXPECT_EQ(Combo->count(), 2);
    EXPECT_EQ(Combo->currentText(), u"backup.example.org");
    EXPECT_EQ(Combo->Style(), csDropDown);
    // The start of an entry in other case is enough: "FTP" finds "ftp.example.org" at index 1.
    EXPECT_EQ(Combo->FindItem(QStringLiteral("FTP")), 1);
    EXPECT_EQ(Combo->FindItem(QStringLiteral("none")), -1);

    // Changed and changed back in other case: not modified.
    Combo->SetModified(false);
    Combo->setFocus();
    Combo->setEditText(QStringLiteral("something else"));
    Combo->setEditText(QStringLiteral("BACKUP.example.org"));
    Other->setFocus();
    EXPECT_FALSE(Combo->Modified());

    // Read-only hides the drop-down although two entries exist, and lifting it brings the
    // drop-down back.
    Combo->SetReadOnly(true);
    EXPECT_EQ(Combo->Style(), csSimple);
    EXPECT_TRUE(Combo->lineEdit()->isReadOnly());
    Combo->SetReadOnly(false);
    EXPECT_EQ(Combo->Style(), csDropDown);

    // With automatic updating off, leaving the field no longer adds its text, so the count stays
    // at 2.
    Combo->SetAutoUpdate(false);
    EnterAndLeave(QStringLiteral("not kept"));
    EXPECT_EQ(Combo->count(), 2);
}

TEST_F(HistoryComboTest, LoadsAndSavesItsSection)
{
    // A missing file still binds the names.
    Combo->LoadFromIni(Ini(), QStringLiteral("FtpServer"));
    EXPECT_EQ(Combo->IniFileName(), Ini());
    EXPECT_EQ(Combo->count(), 0);

    for (int i = 0; i < 5; ++i)
        WriteIniString(Ini(), QStringLiteral("FtpServer"), QStringLiteral("History%1").arg(i),
                       QStringLiteral("host%1").arg(i));
    // Binds file and section one by one and then calls Loaded(), the other way to the result that
    // LoadFromIni gives in one call.
    auto combo = std::make_unique<THistoryCombo>();
    combo->SetIniFileName(Ini());
    combo->SetIniSection(QStringLiteral("FtpServer"));
    combo->Loaded();
    EXPECT_EQ(combo->count(), 5);
    EXPECT_EQ(combo->Style(), csDropDown);
    // Pruned entries stay pruned: the section is rewritten whole.
    combo->DeleteItem(QStringLiteral("HOST1"));
    combo->DeleteItem(QStringLiteral("host3"));
    // There is no explicit save: destroying the combo writes the section. Of five hosts, host1 and
    // host3 are gone and the other three are numbered anew from 0.
    combo.reset();
    EXPECT_EQ(PythonSection(QStringLiteral("FtpServer")),
              u"History0=host0|History1=host2|History2=host4");

    THistoryCombo again;
    again.LoadFromIni(Ini(), QStringLiteral("FtpServer"));
    EXPECT_EQ(again.HistoryList()->Items(), (QStringList {S(u"host0"), S(u"host2"), S(u"host4")}));
    again.SetIniFileName(QString());
}

TEST_F(HistoryComboTest, SavingKeepsTheOtherKeysOfItsSectionUnlessToldToErase)
{
    for (const bool erase : {false, true}) {
        SCOPED_TRACE(erase);
        WriteIniString(Ini(), QStringLiteral("Ftp"), QStringLiteral("Port"), QStringLiteral("21"));
        for (int i = 0; i < 4; ++i)
            WriteIniString(Ini(), QStringLiteral("Ftp"), QStringLiteral("History%1").arg(i),
                           QStringLiteral("host%1").arg(i));
        // Starts like a history key but has no number after it, so it must count as one of the
        // other keys.
        WriteIniString(Ini(), QStringLiteral("Ftp"), QStringLiteral("HistoryNote"),
                       QStringLiteral("x"));
        auto combo = std::make_unique<THistoryCombo>();
        // Without erasing, the combo still removes its own surplus key: four hosts shrink to three
        // and History3 disappears, while Port and HistoryNote stay. THistoryList::SaveToIni with
        // false leaves such a key behind, as ShrunkListWithAndWithoutErase shows.
        combo->SetEraseSection(erase);
        combo->LoadFromIni(Ini(), QStringLiteral("Ftp"));
        combo->DeleteItem(QStringLiteral("host1"));
        combo.reset();
        // No key left from the longer list brings a removed entry back.
        EXPECT_EQ(PythonSection(QStringLiteral("Ftp")),
                  erase ? S(u"History0=host0|History1=host2|History2=host3")
                        : S(u"Port=21|History0=host0|History1=host2|History2=host3|HistoryNote=x"));
        // The second round must start without a file, or keys from the first would mix into its
        // result.
        QFile::remove(Ini());
    }
}

TEST_F(HistoryComboTest, AFailedSaveAtDestructionIsOnlyLogged)
{
    // A file where the folder should be: the save cannot succeed.
    QFile blocker(Dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto combo = std::make_unique<THistoryCombo>();
    combo->SetIniFileName(Dir.filePath(QStringLiteral("file/Qarvon.ini")));
    combo->SetIniSection(QStringLiteral("S"));
    combo->AddItem(QStringLiteral("x"));
    // The save runs in the destructor, which is noexcept by default. An exception leaving it would
    // end the whole test program, so the error has to be caught inside.
    EXPECT_NO_THROW(combo.reset());
}

// --- List editor

// The list editor waits for a person: these tests let it open on the offscreen platform.
class EditHistListTest : public test::TWindowTest
{
protected:
    // Goes through the rows in order, so the result is ascending whatever order they were selected
    // in.
    static QList<int> Selected(const TEditHistListDialog* d)
    {
        QList<int> rows;
        for (int i = 0; i < d->lbxStringList->count(); ++i)
            if (d->lbxStringList->item(i)->isSelected())
                rows.append(i);
        return rows;
    }
    static QStringList Rows(const TEditHistListDialog* d)
    {
        QStringList rows;
        for (int i = 0; i < d->lbxStringList->count(); ++i)
            rows.append(d->lbxStringList->item(i)->text());
        return rows;
    }
    // Clears first because the dialog may open with a preselected row. Selecting items this way
    // does not move the current row, which is a separate state.
    static void Select(TEditHistListDialog* d, const QList<int>& rows)
    {
        d->lbxStringList->clearSelection();
        for (int r : rows)
            d->lbxStringList->item(r)->setSelected(true);
    }
};

TEST_F(EditHistListTest, MovesRows)
{
    struct TCase
    {
        bool Up;
        QList<int> Rows;
        QStringList After;
        QList<int> SelectedAfter;
        // The current row expected after the move, or -1 to skip that check.
        int Focus;
    };
    // Selected rows move one place but do not pass a selected row stuck at the edge. Up with {0,
    // 2}: a stays and c passes b, giving a, c, b, d. With {0, 1} nothing moves. Afterwards the
    // current row is the first selected one after Up and the last after Down.
    const TCase cases[] = {
        {true, {0, 2}, {S(u"a"), S(u"c"), S(u"b"), S(u"d")}, {0, 1}, 0},
        {true, {0, 1}, {S(u"a"), S(u"b"), S(u"c"), S(u"d")}, {0, 1}, 0},
        {true, {1, 3}, {S(u"b"), S(u"a"), S(u"d"), S(u"c")}, {0, 2}, 0},
        {false, {1, 3}, {S(u"a"), S(u"c"), S(u"b"), S(u"d")}, {2, 3}, 3},
        {false, {0, 2}, {S(u"b"), S(u"a"), S(u"d"), S(u"c")}, {1, 3}, 3},
        {false, {}, {S(u"a"), S(u"b"), S(u"c"), S(u"d")}, {}, -1},
    };
    for (const TCase& c : cases) {
        TEditHistListDialog d;
        WhenShown<TEditHistListDialog>([&](TEditHistListDialog* dlg) {
            Select(dlg, c.Rows);
            if (c.Up)
                QTest::mouseClick(dlg->UpBtn, Qt::LeftButton);
            else
                QTest::mouseClick(dlg->DownBtn, Qt::LeftButton);
            EXPECT_EQ(Rows(dlg), c.After);
            EXPECT_EQ(Selected(dlg), c.SelectedAfter);
            if (c.Focus >= 0) {
                EXPECT_EQ(dlg->lbxStringList->currentRow(), c.Focus);
            }
            QTest::mouseClick(dlg->OKBtn, Qt::LeftButton);
        });
        QStringList list = {S(u"a"), S(u"b"), S(u"c"), S(u"d")};
        int index = -1;
        // The -1 in index means that no row is preselected.
        ASSERT_TRUE(d.Execute(Pos, QString(), QString(), list, true, true, index));
        EXPECT_EQ(list, c.After);
    }
}

TEST_F(EditHistListTest, RemovesRowsAndCancelKeepsTheList)
{
    QStringList list = {S(u"a"), S(u"b"), S(u"c")};
    QVariantList objects = {1, 2, 3};
    QString caption;
    WhenShown<TEditHistListDialog>([&](TEditHistListDialog* d) {
        caption = d->windowTitle();
        EXPECT_TRUE(d->btnDelete->isVisible());
        EXPECT_FALSE(d->btnEdit->isVisible());
        // Deleting the last row moves both the current row and the selection to the new last one,
        // row 1.
        d->lbxStringList->setCurrentRow(2);
        QTest::mouseClick(d->btnDelete, Qt::LeftButton);
        EXPECT_EQ(Rows(d), (QStringList {S(u"a"), S(u"b")}));
        EXPECT_EQ(d->lbxStringList->currentRow(), 1);
        EXPECT_EQ(Selected(d), QList<int> {1});
        QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
    });
    // Cancel must leave the caller's strings and objects alone although a row was deleted in the
    // window. The title was not given, so the default one appears.
    EXPECT_FALSE(PruneStringList(Pos, QString(), QStringLiteral("Servers:"), list, &objects));
    EXPECT_EQ(caption, u"Edit list entries");
    EXPECT_EQ(list, (QStringList {S(u"a"), S(u"b"), S(u"c")}));
    EXPECT_EQ(objects, (QVariantList {1, 2, 3}));

    // On OK the objects follow their rows; the preselected entry reports its new row.
    WhenShown<TEditHistListDialog>([&](TEditHistListDialog* d) {
        EXPECT_EQ(Selected(d), QList<int> {2});
        Select(d, {0});
        // NoUpdate moves the current row without touching the selection made just before.
        d->lbxStringList->setCurrentRow(0, QItemSelectionModel::NoUpdate);
        QTest::mouseClick(d->btnDelete, Qt::LeftButton);
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    // Preselects "c". With "a" deleted it moves from row 2 to row 1, and that is what index
    // returns.
    int index = 2;
    ASSERT_TRUE(EditStringList(Pos, QString(), QString(), list, true, false, index, &objects));
    EXPECT_EQ(list, (QStringList {S(u"b"), S(u"c")}));
    EXPECT_EQ(objects, (QVariantList {2, 3}));
    EXPECT_EQ(index, 1);

    WhenShown<TEditHistListDialog>([&](TEditHistListDialog* d) {
        QTest::mouseClick(d->btnDelete, Qt::LeftButton);
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    // Now the preselected entry itself, "b", is deleted, so no row is left to report and index
    // becomes -1.
    index = 0;
    ASSERT_TRUE(EditStringList(Pos, QString(), QString(), list, true, false, index, &objects));
    EXPECT_EQ(list, QStringList {S(u"c")});
    EXPECT_EQ(index, -1);
}

TEST_F(EditHistListTest, WithoutADisplayTheListStaysAsItIsAtOnce)
{
    // Withdraws the permission to open windows on the offscreen platform, so both calls must
    // return false without waiting for an answer.
    AllowOffscreenPrompts(false);
    int shown = 0;
    // A window that opens anyway is closed, so the test ends either way.
    const auto closeWhenShown = [&shown] {
        // A zero timer fires in the next event loop to run: inside the dialog if one opens after
        // all, otherwise in the processEvents call after the edit function has returned.
        QTimer::singleShot(0, qApp, [&shown] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++shown;
                modal->close();
            }
        });
    };
    QStringList list = {S(u"a"), S(u"b")};
    int index = 1;
    closeWhenShown();
    EXPECT_FALSE(EditStringList(Pos, QString(), QString(), list, true, true, index));
    // Lets the pending timer fire now, while the local counter it refers to still exists.
    QCoreApplication::processEvents();
    closeWhenShown();
    EXPECT_FALSE(PruneStringList(Pos, QString(), QString(), list));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(list, (QStringList {S(u"a"), S(u"b")}));
    EXPECT_EQ(index, 1);
}

TEST_F(EditHistListTest, EditsARow)
{
    // Takes the place of the message boxes while it lives: it records each request and answers at
    // once, so the refusal does not wait for a user.
    test::TRecordingPrompts prompts;
    QStringList list = {S(u"/home/u/Documents"), S(u"/home/u/Pictures"), S(u"/srv/backup")};
    // Renaming to another row's text in other case is refused; the dialog stays open.
    WhenShown<TEditHistListDialog>([&](TEditHistListDialog* d) {
        EXPECT_FALSE(d->btnDelete->isVisible());
        EXPECT_TRUE(d->btnEdit->isVisible());
        d->lbxStringList->setCurrentRow(0);
        // Queued inside the outer action and before the click, because clicking Edit does not
        // return until the input dialog has closed.
        WhenShown<TInputTextDialog>([](TInputTextDialog* in) {
            EXPECT_EQ(in->windowTitle(), u"Edit item");
            EXPECT_EQ(in->Descriptor->text(), u"Folders:");
            EXPECT_EQ(in->TextFeld->currentText(), u"/home/u/Documents");
            // Equals row 2, "/srv/backup", except for case, and so counts as a duplicate.
            in->TextFeld->setEditText(QStringLiteral("/SRV/backup"));
            QTest::mouseClick(in->btnOk, Qt::LeftButton);
        });
        QTest::mouseClick(d->btnEdit, Qt::LeftButton);
        EXPECT_EQ(Rows(d)[0], u"/home/u/Documents");
        EXPECT_TRUE(d->isVisible());
        // Only the case of its own text changes: accepted.
        WhenShown<TInputTextDialog>([](TInputTextDialog* in) {
            in->TextFeld->setEditText(QStringLiteral("/home/u/DOCUMENTS"));
            QTest::mouseClick(in->btnOk, Qt::LeftButton);
        });
        QTest::mouseClick(d->btnEdit, Qt::LeftButton);
        d->lbxStringList->setCurrentRow(1);
        WhenShown<TInputTextDialog>([](TInputTextDialog* in) {
            in->TextFeld->setEditText(QStringLiteral("/home/u/Music"));
            QTest::mouseClick(in->btnOk, Qt::LeftButton);
        });
        QTest::mouseClick(d->btnEdit, Qt::LeftButton);
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    int index = -1;
    ASSERT_TRUE(
        EditStringList(Pos, QString(), QStringLiteral("Folders:"), list, false, true, index));
    EXPECT_EQ(list,
              (QStringList {S(u"/home/u/DOCUMENTS"), S(u"/home/u/Music"), S(u"/srv/backup")}));
    // Nothing was preselected, and index returns 1, the row that was current when OK was clicked.
    EXPECT_EQ(index, 1);
    // Three edits but one message: only the first was refused.
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Msg, u"Item \"/SRV/backup\" already exists!");
    EXPECT_EQ(prompts.Messages[0].Type, mdtError);
    // Objects released with deleteLater wait for an event loop. This destroys them now, so that
    // none outlives the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(EditHistListTest, HintsOnF11)
{
    test::TRecordingPrompts prompts;
    QStringList list = {S(u"a")};
    WhenShown<TEditHistListDialog>([&](TEditHistListDialog* d) {
        d->activateWindow();
        // The button can take the focus only once the window is active, and F11 explains the
        // control that has it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        d->UpBtn->setFocus();
        QTest::keyClick(d->UpBtn, Qt::Key_F11);
        d->done(mrCancel);
    });
    PruneStringList(Pos, QString(), QString(), list);
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Msg, u"Move item up");
    // A hint is sent through the same message service as the errors, but with the custom type.
    EXPECT_EQ(prompts.Messages[0].Type, mdtCustom);
}

} // namespace
} // namespace qv
