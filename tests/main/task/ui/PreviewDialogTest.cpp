/*
 * Drives the file preview dialog with hand-made lists and checks which rows, texts and colours it
 * shows, how its search moves through them and how its position and size are stored. A test fills
 * a list, hands it to Prepare together with the option flags, then operates the dialog's own
 * controls and reads the results from its model, labels or current index. Most checks need no
 * window on screen; those that depend on real clicks, key presses or scrolling show the dialog and
 * wait until it is exposed. Row numbers in the expectations count the rows left after the
 * directory choice, not positions in the list.
 */
#include "task/ui/PreviewDlg.h"

#include "base/IniFileUtils.h"
#include "controls/RadioGroup.h"
#include "controls/StyleUtils.h"

#include "TestUtils.h"
#include "lib/controls/DialogTestUtils.h"

#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using qv::test::Str;

namespace qv {
namespace {

// A source with a directory of files, an empty one, one the tags leave out and one with many.
TPreviewList Sample()
{
    // The first character marks the entry: "*" a directory, "#" a left-out directory, a blank a
    // file. Files follow their directory and carry name, time and size separated by "|". The
    // number is the directory's file count and is given, not derived: "./many" says 12345 but has
    // a single file row.
    return {
        {u"*./"_s, 2},
        {u" a.txt|2024-06-01 10:00:00|10 B"_s, 0},
        {u" Report.DOC|2024-06-02 11:00:00|1.5 KB"_s, 0},
        {u"*./empty"_s, 0},
        {u"#./old"_s, 0},
        {u"*./many"_s, 12345},
        {u" z.log|2024-06-03 12:00:00|3 MB"_s, 0},
    };
}

// Reads one column of the model from top to bottom, so it sees the filtered rows in display order
// and works on a dialog that was never shown.
QStringList Shown(const TShowFilePreview& preview, int column = 0)
{
    QStringList rows;
    for (int row = 0; row < preview.Model()->rowCount(); ++row)
        rows << preview.Model()->Cell(row, column);
    return rows;
}

TEST(SelectionPreview, TheDirectoryChoiceDecidesWhatIsShown)
{
    const TPreviewList list = Sample();
    TShowFilePreview preview;
    preview.Prepare(u"Preview of backup selection"_s, u"/data"_s, u"3 files"_s, 0, list);
    // With no option flags the choice starts at pdSelected, which hides "./old" but keeps
    // "./empty".
    EXPECT_EQ(preview.rgDirs->ItemIndex(), int(pdSelected));
    EXPECT_EQ(Shown(preview),
              (QStringList {u"./"_s, u"a.txt"_s, u"Report.DOC"_s, u"./empty"_s, u"./many"_s,
                            u"z.log"_s}));
    // The order matters: the dialog starts at pdSelected, so pdAll, pdNotEmpty and pdSelected in
    // turn make each click a real change of the choice.
    const struct
    {
        TPreviewDirs dirs;
        QStringList rows;
    } cases[] = {
        {pdAll,
         {u"./"_s, u"a.txt"_s, u"Report.DOC"_s, u"./empty"_s, u"./old"_s, u"./many"_s, u"z.log"_s}},
        {pdNotEmpty, {u"./"_s, u"a.txt"_s, u"Report.DOC"_s, u"./many"_s, u"z.log"_s}},
        {pdSelected, {u"./"_s, u"a.txt"_s, u"Report.DOC"_s, u"./empty"_s, u"./many"_s, u"z.log"_s}},
    };
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    for (const auto& c : cases) {
        // Clicks close to the left edge at half height, where the radio button's indicator sits,
        // because a click in blank space beside a short caption need not count.
        QTest::mouseClick(preview.rgDirs->Button(c.dirs), Qt::LeftButton, Qt::NoModifier,
                          QPoint(6, preview.rgDirs->Button(c.dirs)->height() / 2));
        EXPECT_EQ(Shown(preview), c.rows) << c.dirs;
        // The view must follow the model, so the row count is also checked through the list the
        // user sees.
        EXPECT_EQ(preview.lvwFiles->model()->rowCount(), c.rows.size());
    }
    preview.hide();
}

TEST(SelectionPreview, OptionsChooseTheStartAndTheTexts)
{
    const TPreviewList list = Sample();
    {
        TShowFilePreview preview;
        preview.Prepare(u"T"_s, u"/data"_s, u"H"_s, poNotEmpty, list);
        // The dialog is not shown here, so isVisible would be false in any case; isVisibleTo tells
        // whether the group would appear along with its parent.
        EXPECT_TRUE(preview.rgDirs->isVisibleTo(&preview));
        EXPECT_EQ(preview.rgDirs->ItemIndex(), int(pdNotEmpty));
        EXPECT_EQ(preview.Model()->headerData(1, Qt::Horizontal, Qt::DisplayRole), u"Modified"_s);
    }
    TShowFilePreview preview;
    preview.Prepare(u"Preview of files to be backed up"_s, u"All selected directories"_s,
                    u"3 files totaling 3 MB"_s, poNoDirSel | poShowCrTm | poExclude, list);
    EXPECT_EQ(preview.windowTitle(), u"Preview of files to be backed up"_s);
    EXPECT_EQ(preview.lblHinweis1->text(), u"3 files totaling 3 MB"_s);
    EXPECT_FALSE(preview.rgDirs->isVisibleTo(&preview));
    // With poNoDirSel the user cannot choose, and the list is fixed to directories with files.
    // That is why the columns below have five rows, without "./empty" and "./old".
    EXPECT_EQ(preview.rgDirs->ItemIndex(), int(pdNotEmpty));
    EXPECT_EQ(preview.Model()->headerData(1, Qt::Horizontal, Qt::DisplayRole), u"Created"_s);
    // Directories count their files (grouped from 10000 on), files show time and size.
    EXPECT_EQ(Shown(preview, 1),
              (QStringList {u"2 files"_s, u"2024-06-01 10:00:00"_s, u"2024-06-02 11:00:00"_s,
                            u"12,345 files"_s, u"2024-06-03 12:00:00"_s}));
    EXPECT_EQ(Shown(preview, 2),
              (QStringList {QString(), u"10 B"_s, u"1.5 KB"_s, QString(), u"3 MB"_s}));
    preview.rgDirs->SetItemIndex(pdAll);
    // The list is rebuilt explicitly after the index is set from code. All seven entries are then
    // shown, which puts "./empty" at row 3 and "./old" at row 4.
    preview.UpdateList(0);
    EXPECT_EQ(preview.Model()->Cell(3, 1), u"No files"_s);
    EXPECT_EQ(preview.Model()->Cell(4, 1), u"not excluded"_s);
    // The same dialog is prepared again without poExclude, so the wording for "./old" has to come
    // from the new flags and not from the earlier call.
    preview.Prepare(u"T"_s, u"/data"_s, u"H"_s, 0, list);
    preview.rgDirs->SetItemIndex(pdAll);
    preview.UpdateList(0);
    EXPECT_EQ(preview.Model()->Cell(4, 1), u"excluded"_s);
    // A name with "|" in it (Linux allows it) keeps it: time and size are the last two fields.
    const TPreviewList odd = {{u"*./"_s, 1}, {u" a|b.txt|2024-06-01 10:00:00|10 B"_s, 0}};
    preview.Prepare(u"T"_s, u"/data"_s, u"H"_s, 0, odd);
    EXPECT_EQ(Shown(preview, 0), (QStringList {u"./"_s, u"a|b.txt"_s}));
    EXPECT_EQ(Shown(preview, 1), (QStringList {u"1 file"_s, u"2024-06-01 10:00:00"_s}));
    EXPECT_EQ(Shown(preview, 2), (QStringList {QString(), u"10 B"_s}));
    // A long base is shortened.
    preview.Prepare(u"T"_s, u"/srv/backup/sources/projects/2024/customer-reports/final/data"_s,
                    u"H"_s, 0, list);
    // The path given has 61 characters; the label may use 45 at most and must keep the last
    // directory.
    EXPECT_LE(preview.lblBase->text().size(), 45);
    EXPECT_TRUE(preview.lblBase->text().endsWith(u"/data"_s)) << Str(preview.lblBase->text());
}

TEST(SelectionPreview, DirectoriesAndLeftOutEntriesHaveColoursOfTheirOwn)
{
    const TPreviewList list = Sample();
    TShowFilePreview preview;
    preview.Prepare(u"T"_s, u"/data"_s, u"H"_s, 0, list);
    preview.rgDirs->SetItemIndex(pdAll);
    preview.UpdateList(0);
    const auto colour = [&preview](int row) {
        return preview.Model()->data(preview.Model()->index(row, 0), Qt::ForegroundRole);
    };
    EXPECT_EQ(colour(0).value<QColor>(), QColor(0, 0x70, 0xA0));
    EXPECT_EQ(colour(4).value<QColor>(), QColor(Qt::red));
    // An invalid variant makes the view fall back to its palette colour.
    EXPECT_FALSE(colour(1).isValid()) << "files keep the normal colour";
    EXPECT_EQ(preview.Model()->data(preview.Model()->index(1, 2), Qt::TextAlignmentRole),
              QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter)));
}

TEST(SelectionPreview, FindAndFindNextGoThroughTheShownEntries)
{
    const TPreviewList list = Sample();
    TShowFilePreview preview;
    preview.Prepare(u"T"_s, u"/data"_s, u"H"_s, 0, list);
    test::TRecordingPrompts prompts;
    const auto current = [&preview] { return preview.lvwFiles->currentIndex().row(); };
    // Anywhere in the entry, name, time and size alike, without regard to case.
    preview.edSearch->setText(u"doc"_s);
    preview.btSearch->click();
    EXPECT_EQ(current(), 2);
    preview.edSearch->setText(u"2024-06"_s);
    // Row 2 is current from the search before, yet the result is row 1: the search button begins
    // at the top, not at the current row.
    preview.btSearch->click();
    EXPECT_EQ(current(), 1);
    preview.btSearchNext->click();
    EXPECT_EQ(current(), 2);
    // Goes from row 2 to row 5, since the directories at rows 3 and 4 have no time to match.
    preview.btSearchNext->click();
    EXPECT_EQ(current(), 5);
    EXPECT_TRUE(prompts.Messages.empty());
    preview.btSearchNext->click();
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Msg, u"No more matches found!"_s);
    EXPECT_EQ(prompts.Messages[0].Type, mdtInformation);
    EXPECT_EQ(current(), 5) << "the last match stays selected";
    // Find starts from the top again; a mask with wildcards is taken as it is.
    preview.edSearch->setText(u"*.log|*"_s);
    // A mask has to cover the entry to its end, so the closing "|*" takes in the time and size
    // after "z.log".
    preview.btSearch->click();
    EXPECT_EQ(current(), 5);
    // The whole entry is matched, its marker included.
    preview.edSearch->setText(u" a*"_s);
    preview.btSearch->click();
    EXPECT_EQ(current(), 1);
    // The brackets make the first star literal, matching the directory marker of "*./many"; the
    // second star is a wildcard and covers "./".
    preview.edSearch->setText(u"[*]*many"_s);
    preview.btSearch->click();
    EXPECT_EQ(current(), 4);
    // The left-out folder is not searched while it is not shown.
    preview.edSearch->setText(u"old"_s);
    preview.btSearch->click();
    // One message came from the exhausted search above, so this is the second; the searches in
    // between added none.
    EXPECT_EQ(prompts.Messages.size(), 2u);
}

TEST(SelectionPreview, AnEmptyListFindsNothing)
{
    const TPreviewList list;
    TShowFilePreview preview;
    preview.Prepare(u"T"_s, u"/data"_s, u"No files"_s, 0, list);
    EXPECT_EQ(preview.lvwFiles->model()->rowCount(), 0);
    test::TRecordingPrompts prompts;
    preview.btSearch->click();
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Msg, u"No more matches found!"_s);
}

TEST(SelectionPreview, AHundredThousandEntriesOpenAndAreSearched)
{
    TPreviewList list;
    list.reserve(100001);
    list.append({u"*./"_s, 100000});
    // Numbers are padded to six digits, so 5 gives "file000005.dat" and "file099999" fits the last
    // entry alone. The directory takes row 0, which puts file i at row i + 1.
    for (int i = 0; i < 100000; ++i)
        list.append({u" file%1.dat|2024-01-01 00:00:00|1 KB"_s.arg(i, 6, 10, QChar(u'0')), 0});
    TShowFilePreview preview;
    preview.Prepare(u"T"_s, u"/data"_s, u"H"_s, 0, list);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    EXPECT_EQ(preview.lvwFiles->model()->rowCount(), 100001);
    EXPECT_EQ(preview.Model()->Cell(0, 1), u"100,000 files"_s);
    preview.edSearch->setText(u"file099999"_s);
    preview.btSearch->click();
    EXPECT_EQ(preview.lvwFiles->currentIndex().row(), 100000);
    // Being current is not enough: the row's rectangle must overlap the visible area, which needs
    // the real layout of a shown window.
    EXPECT_TRUE(preview.lvwFiles->visualRect(preview.lvwFiles->currentIndex())
                    .intersects(preview.lvwFiles->viewport()->rect()))
        << "scrolled into view";
    preview.hide();
}

TEST(SelectionPreview, PositionAndSizeAreKeptInTheSettingsFile)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"Qarvon.ini"_s);
    {
        // The settings are written and closed in a scope of their own before the dialog reads
        // them.
        auto file = TUnicodeIniFile::CreateForWrite(ini, true);
        file->WriteInteger(u"Preview"_s, u"Left"_s, 40);
        file->WriteInteger(u"Preview"_s, u"Top"_s, 30);
        file->WriteInteger(u"Preview"_s, u"Width"_s, 600);
        file->WriteInteger(u"Preview"_s, u"Height"_s, 420);
        file->Close();
    }
    const TPreviewList list = Sample();
    {
        TShowFilePreview preview;
        preview.Init(ini);
        EXPECT_EQ(preview.size(), QSize(600, 420));
        EXPECT_EQ(preview.pos(), QPoint(40, 30));
        // Only the first name counts.
        preview.Init(dir.filePath(u"other.ini"_s));
        // Differs from the stored values in all four numbers, so the checks at the end cannot pass
        // on what was written at the start.
        preview.resize(640, 450);
        preview.move(50, 60);
        // Without a display the window is not shown.
        preview.Execute(u"T"_s, u"/data"_s, u"H"_s, 0, list);
    }
    // Read once the dialog is gone. The default of 0 matches none of the expected values, so a
    // missing key fails the test.
    EXPECT_EQ(ReadIniInteger(ini, u"Preview"_s, u"Width"_s, 0), 640);
    EXPECT_EQ(ReadIniInteger(ini, u"Preview"_s, u"Height"_s, 0), 450);
    EXPECT_EQ(ReadIniInteger(ini, u"Preview"_s, u"Left"_s, 0), 50);
    EXPECT_EQ(ReadIniInteger(ini, u"Preview"_s, u"Top"_s, 0), 60);
    EXPECT_FALSE(QFile::exists(dir.filePath(u"other.ini"_s)));
}

TEST(SelectionPreview, EnterInTheSearchFindsAndKeepsTheWindowOpen)
{
    const TPreviewList list = Sample();
    TShowFilePreview preview;
    preview.Prepare(u"T"_s, u"/data"_s, u"H"_s, 0, list);
    test::TRecordingPrompts prompts;
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    preview.edSearch->setFocus();
    QTest::keyClicks(preview.edSearch, u"doc"_s);
    // Return in a Qt dialog normally presses the default button, so the search field's handling
    // has to be tested with a real key press.
    QTest::keyClick(preview.edSearch, Qt::Key_Return);
    EXPECT_EQ(preview.lvwFiles->currentIndex().row(), 2);
    EXPECT_TRUE(preview.isVisible()) << "Enter searches, it does not close the window";
    preview.hide();
}

} // namespace
} // namespace qv
