/*
 * Checks the dialog that edits a text filter: how the mode, the kind of text and the AND/OR choice
 * change what is shown, how the entry is checked and written to the filter, and how the history is
 * stored. A test typically builds a filter with Filter, opens it through TOpened, works the
 * widgets directly and ends with TakeValues or done, without a modal loop. The dialog writes to
 * the caller's own filter, so results are read from that object, and it has to outlive the dialog.
 * Tests that open the modal list of masks must first allow windows on the offscreen platform and
 * register the answer with WhenShown.
 */
#include "task/ui/FilterDlg.h"

#include "base/IniFileUtils.h"
#include "base/TextFilter.h"
#include "controls/ListDialogs.h"
#include "controls/RadioGroup.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StyledCombo.h"

#include "TestUtils.h"
#include "lib/controls/DialogTestUtils.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using qv::test::Str;

namespace qv {
namespace {

// A file filter unless told otherwise: masks without extension get ".*".
TTextFilter Filter(const QString& text, TFilterMode mode, bool regular = false,
                   bool fileFilter = true)
{
    TTextFilter f(fileFilter, true);
    // The kind is set before the text, so that the text is taken as the kind it was written for.
    f.SetRegular(regular);
    f.SetFilter(text);
    f.SetMode(mode);
    return f;
}

// A dialog prepared for a filter but not shown. Visibility is therefore tested with isVisibleTo,
// which tells whether a widget would appear with the dialog; isVisible is false until show() is
// called. The filter must be declared before this object, so that it is destroyed after it.
struct TOpened
{
    explicit TOpened(TTextFilter& filter)
    {
        // The two flags offer the choice of regular expressions and the button for the list of
        // masks; HiddenChoicesGiveMasks turns both off.
        dialog.Prepare(u"Filter for filenames"_s, u"Backup files"_s, true, true, filter);
    }
    QString Text() const { return dialog.cbFilter->currentText(); }
    TFilterDialog dialog;
};

TEST(FilterDialog, OpensWithTheFiltersModeTextAndEvaluation)
{
    // The second mask has no extension, so the file filter turns "!~*" into "!~*.*", and that is
    // the text the dialog shows.
    TTextFilter f = Filter(u"+*.doc|!~*"_s, fmExclude);
    TOpened o(f);
    EXPECT_EQ(o.dialog.windowTitle(), u"Filter for filenames"_s);
    EXPECT_EQ(o.dialog.gbFilter->title(), u"Backup files"_s);
    EXPECT_TRUE(o.dialog.ExcMaskBtn->isChecked());
    EXPECT_EQ(o.Text(), u"+*.doc|!~*.*"_s);
    EXPECT_EQ(o.dialog.rgEval->ItemIndex(), 1) << "AND for a leading +";
    EXPECT_TRUE(o.dialog.cbFilter->isEnabled());
    // Preparing the dialog already puts the filter's text into the history.
    EXPECT_EQ(o.dialog.History(), QStringList {u"+*.doc|!~*.*"_s});
}

TEST(FilterDialog, AllSetsTheTextToAnythingAndKeepsTheFiltersOwnText)
{
    TTextFilter f = Filter(u"*.doc"_s, fmInclude, false);
    TOpened o(f);
    // Checked first, so that the click on All has something to uncheck.
    o.dialog.RegExpCB->setChecked(true);
    o.dialog.NoMaskBtn->click();
    EXPECT_EQ(o.Text(), u"*"_s);
    EXPECT_FALSE(o.dialog.cbFilter->isEnabled());
    EXPECT_FALSE(o.dialog.RegExpCB->isEnabled());
    EXPECT_FALSE(o.dialog.RegExpCB->isChecked()) << "unchecked when disabled";
    EXPECT_FALSE(o.dialog.lbMask->isEnabled());
    // Include makes the fields usable again; the second click on All then leaves "*" in the field,
    // while the filter keeps "*.doc".
    o.dialog.IncMaskBtn->click();
    EXPECT_TRUE(o.dialog.RegExpCB->isEnabled());
    EXPECT_TRUE(o.dialog.btnEditMask->isEnabled());
    o.dialog.NoMaskBtn->click();
    EXPECT_TRUE(o.dialog.TakeValues());
    EXPECT_EQ(f.Mode(), fmOff);
    EXPECT_EQ(f.Filter(), u"*.doc"_s) << "the text is not written with All";
}

TEST(FilterDialog, RegularExpressionsSwitchTheMatchAllText)
{
    // Not a file filter, so the mask that matches anything is "*" and not "*.*".
    TTextFilter f = Filter(u"*"_s, fmInclude, false, false);
    TOpened o(f);
    // "*" and "." both match anything in their own kind, so the switch replaces one by the other.
    // The mask list and the evaluation apply to masks only.
    o.dialog.RegExpCB->click();
    EXPECT_EQ(o.Text(), u"."_s);
    EXPECT_FALSE(o.dialog.btnEditMask->isEnabled());
    EXPECT_FALSE(o.dialog.rgEval->isVisibleTo(&o.dialog));
    o.dialog.RegExpCB->click();
    EXPECT_EQ(o.Text(), u"*"_s);
    EXPECT_TRUE(o.dialog.btnEditMask->isEnabled());
    EXPECT_TRUE(o.dialog.rgEval->isVisibleTo(&o.dialog));
    // Other texts stay as they are.
    o.dialog.cbFilter->setEditText(u"*.txt"_s);
    o.dialog.RegExpCB->click();
    EXPECT_EQ(o.Text(), u"*.txt"_s);
    // The box is still checked from the click above, so this is taken as an expression.
    o.dialog.cbFilter->setEditText(u"\\.txt$"_s);
    EXPECT_TRUE(o.dialog.TakeValues());
    EXPECT_TRUE(f.Regular());
    EXPECT_EQ(f.Filter(), u"\\.txt$"_s);
    // Matching ignores case, and the "$" keeps "a.txt.gz" out.
    EXPECT_TRUE(f.MatchesFilter(u"a.TXT"_s));
    EXPECT_FALSE(f.MatchesFilter(u"a.txt.gz"_s));
}

TEST(FilterDialog, TheEvaluationPutsAndTakesTheLeadingPlus)
{
    TTextFilter f = Filter(u"*.doc|*.txt"_s, fmInclude);
    TOpened o(f);
    EXPECT_EQ(o.dialog.rgEval->ItemIndex(), 0);
    // The point lies near the left edge, at the button's indicator. The default is the centre,
    // which may be outside the clickable part when a button is wider than its label.
    QTest::mouseClick(o.dialog.rgEval->Button(1), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
    EXPECT_EQ(o.Text(), u"+*.doc|*.txt"_s);
    // A second AND does not double it.
    emit o.dialog.rgEval->Click();
    EXPECT_EQ(o.Text(), u"+*.doc|*.txt"_s);
    QTest::mouseClick(o.dialog.rgEval->Button(0), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
    EXPECT_EQ(o.Text(), u"*.doc|*.txt"_s);
    QTest::mouseClick(o.dialog.rgEval->Button(1), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
    ASSERT_TRUE(o.dialog.TakeValues());
    EXPECT_EQ(f.Filter(), u"+*.doc|*.txt"_s);
    // Every mask must match now.
    EXPECT_FALSE(f.MatchesFilter(u"a.doc"_s));
}

TEST(FilterDialog, AHistoryEntryBringsItsEvaluation)
{
    TTextFilter f = Filter(u"*.doc"_s, fmInclude);
    TFilterDialog dialog;
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"Qarvon.ini"_s);
    // Two stored entries, one with the leading plus and one without it.
    SaveHistoryToFile(ini, u"FileFilter"_s, QString(), true, {u"+a*|*b"_s, u"*.txt"_s}, false);
    // Loaded before Prepare, which then puts the filter's text on top: 1 + 2 gives the 3 entries
    // below.
    dialog.LoadFromIni(ini, u"FileFilter"_s);
    dialog.Prepare(u"T"_s, u"D"_s, true, true, f);
    ASSERT_EQ(dialog.cbFilter->count(), 3);
    EXPECT_EQ(dialog.cbFilter->itemText(0), u"*.doc"_s) << "the filter's text on top";
    EXPECT_EQ(dialog.cbFilter->Style(), csDropDown);
    dialog.cbFilter->setCurrentIndex(1);
    // Qt sends activated only when a user picks an entry, not for setCurrentIndex, so the test
    // sends it by hand.
    emit dialog.cbFilter->activated(1);
    EXPECT_EQ(dialog.rgEval->ItemIndex(), 1);
    dialog.cbFilter->setCurrentIndex(2);
    emit dialog.cbFilter->activated(2);
    // "*.txt" has no plus, so the evaluation goes back from AND to OR.
    EXPECT_EQ(dialog.rgEval->ItemIndex(), 0);
}

TEST(FilterDialog, AnEmptyTextIncludesEverything)
{
    TTextFilter f = Filter(u"\\.doc$"_s, fmExclude, true);
    TOpened o(f);
    EXPECT_TRUE(o.dialog.RegExpCB->isChecked());
    o.dialog.IncMaskBtn->click();
    o.dialog.cbFilter->setEditText(QString());
    // The box for expressions is still checked here, yet an empty text is taken as a mask, as the
    // checks below show.
    ASSERT_TRUE(o.dialog.TakeValues());
    EXPECT_EQ(f.Mode(), fmInclude);
    EXPECT_FALSE(f.Regular());
    // The match-all text "*", which a file filter writes as "*.*".
    EXPECT_EQ(f.Filter(), u"*.*"_s);
    // "*.*" also matches names without a dot and names that begin with one.
    for (const QString& name : {u"README"_s, u"a.txt"_s, u".profile"_s})
        EXPECT_TRUE(f.MatchesFilter(name)) << Str(name);
}

TEST(FilterDialog, AnInvalidMaskOrExpressionKeepsTheWindowOpen)
{
    const struct
    {
        bool regular;
        const char16_t* text;
        const char16_t* message;
    } cases[] = {
        {false, u"[ab", u"Invalid filter mask!\r\nShould resemble * or [ab]*"},
        {true, u"(ab", u"Invalid filter mask!\r\nShould resemble \\D or A+[bc]."},
    };
    // Each text is broken in its own kind: an unclosed bracket for masks, an unclosed group for
    // expressions.
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(QString::fromUtf16(c.text)));
        TTextFilter f = Filter(u"*.doc"_s, fmOff);
        TOpened o(f);
        o.dialog.ExcMaskBtn->click();
        o.dialog.RegExpCB->setChecked(c.regular);
        o.dialog.cbFilter->setEditText(QString::fromUtf16(c.text));
        // Must exist before done is called, so that the message is recorded and not shown.
        test::TRecordingPrompts prompts;
        // A known value other than mrOk; if it is unchanged after done, the dialog did not close.
        o.dialog.setResult(0);
        o.dialog.done(mrOk);
        ASSERT_EQ(prompts.Messages.size(), 1u);
        EXPECT_EQ(prompts.Messages[0].Msg, QString::fromUtf16(c.message));
        EXPECT_EQ(prompts.Messages[0].Type, mdtError);
        EXPECT_EQ(o.dialog.result(), 0) << "not closed";
        // Mode and kind are taken; the text is the filter's match-all text.
        EXPECT_EQ(f.Mode(), fmExclude);
        EXPECT_EQ(f.Regular(), c.regular);
        EXPECT_EQ(f.Filter(), f.MatchAll());
        EXPECT_EQ(o.dialog.History(), QStringList {u"*.doc"_s}) << "nothing invalid kept";
        // A valid text closes it.
        o.dialog.cbFilter->setEditText(c.regular ? u"a+"_s : u"[ab]*"_s);
        o.dialog.done(mrOk);
        EXPECT_EQ(o.dialog.result(), int(mrOk));
        EXPECT_EQ(prompts.Messages.size(), 1u);
    }
}

TEST(FilterDialog, CancelAfterAFailedCheckGivesTheFilterBackUnchanged)
{
    const struct
    {
        bool regular;
        const char16_t* text;
        const char16_t* invalid;
    } cases[] = {
        // Each is switched to the other kind, where the text does not pass.
        {false, u"*.doc|*.txt", u"(ab"},
        {true, u"\\.docx?$", u"[ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(QString::fromUtf16(c.text)));
        TTextFilter f = Filter(QString::fromUtf16(c.text), fmInclude, c.regular);
        TOpened o(f);
        // Mode, kind and text are all changed, so Cancel has three things to bring back.
        o.dialog.ExcMaskBtn->click();
        o.dialog.RegExpCB->setChecked(!c.regular);
        o.dialog.cbFilter->setEditText(QString::fromUtf16(c.invalid));
        test::TRecordingPrompts prompts;
        o.dialog.setResult(0);
        o.dialog.done(mrOk);
        ASSERT_EQ(o.dialog.result(), 0) << "the check failed";
        // The failed check has already written to the filter, so Cancel must restore it and not
        // just leave it alone.
        o.dialog.done(mrCancel);
        EXPECT_EQ(o.dialog.result(), int(mrCancel));
        EXPECT_EQ(f.Mode(), fmInclude);
        EXPECT_EQ(f.Regular(), c.regular);
        EXPECT_EQ(f.Filter(), QString::fromUtf16(c.text));
        // Checks the behaviour and not only the stored values: both the masks and the expression
        // accept "letter.doc" and refuse "letter.pdf".
        EXPECT_TRUE(f.MatchesFilter(u"letter.doc"_s));
        EXPECT_FALSE(f.MatchesFilter(u"letter.pdf"_s));
    }
}

TEST(FilterDialog, AllAfterAFailedCheckKeepsTheFiltersText)
{
    TTextFilter f = Filter(u"*.doc"_s, fmInclude);
    TOpened o(f);
    o.dialog.cbFilter->setEditText(u"[ab"_s);
    test::TRecordingPrompts prompts;
    ASSERT_FALSE(o.dialog.TakeValues());
    EXPECT_EQ(f.Filter(), u"*"_s) << "the failed check left the match-all text";
    // With All the text in the field is not taken. The filter gets back the text it was opened
    // with, not the match-all text that the failed check left.
    o.dialog.NoMaskBtn->click();
    ASSERT_TRUE(o.dialog.TakeValues());
    EXPECT_EQ(f.Mode(), fmOff);
    EXPECT_EQ(f.Filter(), u"*.doc"_s);
}

TEST(FilterDialog, BackFromAllTheMasksHaveTheirEvaluation)
{
    TTextFilter f = Filter(u"\\.doc$"_s, fmInclude, true);
    TOpened o(f);
    // Shown for real, because isVisible is tested below.
    o.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&o.dialog));
    EXPECT_FALSE(o.dialog.rgEval->isVisible()) << "no evaluation for an expression";
    // All unchecks the box for expressions and Include does not check it again, so the dialog is
    // back to masks and needs the evaluation.
    o.dialog.NoMaskBtn->click();
    o.dialog.IncMaskBtn->click();
    EXPECT_FALSE(o.dialog.RegExpCB->isChecked());
    EXPECT_TRUE(o.dialog.btnEditMask->isEnabled());
    EXPECT_TRUE(o.dialog.rgEval->isVisible()) << "masks again";
    o.dialog.hide();
}

TEST(FilterDialog, TheHistoryIsKeptInTheSettingsFile)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"Qarvon.ini"_s);
    QStringList old;
    // Twenty entries, from "*.e0" to "*.e19"; with the two new texts on top the list has to be cut
    // to HistoryLines.
    for (int i = 0; i < 20; ++i)
        old << u"*.e%1"_s.arg(i);
    // Double quotes are stored as they are.
    old[3] = u"\"x y\"*"_s;
    SaveHistoryToFile(ini, u"FileFilter"_s, QString(), true, old, false);
    // Remembers the file and section for EditTextFilter, which is not given them as arguments.
    SetFilterHistoryIni(ini, u"FileFilter"_s);
    TTextFilter f = Filter(u"*.doc"_s, fmInclude);
    {
        // Lives only in this block, so the dialog is gone before the file is read back.
        TFilterDialog dialog;
        dialog.LoadFromIni(ini, u"FileFilter"_s);
        dialog.Prepare(u"T"_s, u"D"_s, true, true, f);
        dialog.cbFilter->setEditText(u"report"_s);
        ASSERT_TRUE(dialog.TakeValues());
    }
    QStringList stored;
    LoadHistoryFromFile(ini, u"FileFilter"_s, QString(), stored, false);
    ASSERT_EQ(stored.size(), TFilterDialog::HistoryLines);
    // The text the filter made of the entry goes on top, the one it was opened with next.
    EXPECT_EQ(stored[0], u"report.*"_s);
    EXPECT_EQ(stored[1], u"*.doc"_s);
    // Entry 3 of the old list has moved down by the two texts on top: 3 + 2 = 5. The key
    // "History5" below shows that the numbering in the file starts at 0.
    EXPECT_EQ(stored[5], u"\"x y\"*"_s);
    EXPECT_EQ(ReadIniString(ini, u"FileFilter"_s, u"History5"_s, QString()), u"\"x y\"*"_s);
    // Without a display the dialog answers Cancel and changes nothing, but loads and keeps the
    // history of the remembered file.
    f.SetMode(fmExclude);
    EXPECT_FALSE(EditTextFilter(u"T"_s, u"D"_s, true, true, f));
    EXPECT_EQ(f.Mode(), fmExclude);
    EXPECT_EQ(f.Filter(), u"report.*"_s);
    stored.clear();
    LoadHistoryFromFile(ini, u"FileFilter"_s, QString(), stored, false);
    EXPECT_EQ(stored.value(0), u"report.*"_s);
    // The remembered file is shared by later calls and its directory is deleted with this test, so
    // it is cleared here.
    SetFilterHistoryIni(QString(), QString());
}

TEST(FilterDialog, HiddenChoicesGiveMasks)
{
    TTextFilter f = Filter(QString(), fmInclude);
    TFilterDialog dialog;
    dialog.Prepare(u"T"_s, u"D"_s, false, false, f);
    // No history yet: only the filter's own text.
    EXPECT_EQ(dialog.cbFilter->count(), 1);
    EXPECT_FALSE(dialog.RegExpCB->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.btnEditMask->isVisibleTo(&dialog));
    // A hidden check box gives masks even when it was checked.
    dialog.RegExpCB->setChecked(true);
    dialog.cbFilter->setEditText(u"a*"_s);
    ASSERT_TRUE(dialog.TakeValues());
    EXPECT_FALSE(f.Regular());
}

// Allows modal windows for the lifetime of the object. The destructor also runs when a failed
// ASSERT leaves the test early, so the setting does not stay on for other tests.
struct TModalWindowsAllowed
{
    TModalWindowsAllowed() { AllowOffscreenPrompts(true); }
    ~TModalWindowsAllowed() { AllowOffscreenPrompts(false); }
};

TEST(FilterDialog, EditExpressionsEditsTheMasksAsAList)
{
    TModalWindowsAllowed allowed;
    TTextFilter f = Filter(u"+*.DOC|*.txt"_s, fmInclude);
    TOpened o(f);
    o.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&o.dialog));
    QStringList rows;
    QString title, desc;
    // Registered before the click on the button, which returns only after the list has been
    // closed.
    test::WhenShown<TSelectFromListDialog>([&](TSelectFromListDialog* d) {
        title = d->windowTitle();
        desc = d->lbDesc->text();
        for (int i = 0; i < d->lbxStringList->count(); ++i)
            rows << d->lbxStringList->item(i)->text();
        // takeItem hands the item over to the caller, so it is deleted here. Row 1 is "*.txt";
        // "*.DOC" stays and "*.Pdf" is added behind it.
        delete d->lbxStringList->takeItem(1);
        d->lbxStringList->addItem(u"*.Pdf"_s);
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    QTest::mouseClick(o.dialog.btnEditMask, Qt::LeftButton);
    EXPECT_EQ(title, u"Filter expressions:"_s);
    EXPECT_EQ(desc, u"Filter for filenames:"_s);
    // The leading plus is not part of the first row; it belongs to the evaluation and is put back
    // when the list is accepted.
    EXPECT_EQ(rows, (QStringList {u"*.DOC"_s, u"*.txt"_s}));
    // Lower case, joined, with the AND sign of the evaluation.
    EXPECT_EQ(o.Text(), u"+*.doc|*.pdf"_s);
    o.dialog.hide();
}

TEST(FilterDialog, TheListResetsToTheMasksItOpenedWith)
{
    TModalWindowsAllowed allowed;
    // Not a file filter, so "my file*" gets no ".*" added.
    TTextFilter f = Filter(u"+*.DOC|my file*"_s, fmInclude, false, false);
    TOpened o(f);
    o.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&o.dialog));
    QStringList rows;
    test::WhenShown<TSelectFromListDialog>([&](TSelectFromListDialog* d) {
        // Emptied first, so that rows found after the reset can only come from the button.
        d->lbxStringList->clear();
        QTest::mouseClick(d->btnDefault, Qt::LeftButton);
        for (int i = 0; i < d->lbxStringList->count(); ++i)
            rows << d->lbxStringList->item(i)->text();
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    QTest::mouseClick(o.dialog.btnEditMask, Qt::LeftButton);
    // The reset brings the masks back as they were written, with "*.DOC" in capitals; the lower
    // case comes with OK.
    EXPECT_EQ(rows, (QStringList {u"*.DOC"_s, u"my file*"_s}));
    EXPECT_EQ(o.Text(), u"+*.doc|my file*"_s);
    o.dialog.hide();
}

} // namespace
} // namespace qv
