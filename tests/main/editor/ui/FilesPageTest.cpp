/*
 * Works the files page with clicks, typed values and the filter dialog, and compares the task's
 * entry with what the page shows. The task holds the entries, the editor knows which one is
 * selected, and the page is connected to the editor's filters, through which input reaches that
 * entry. SetFileFilters has to come before ShowFileFilters fills the page; the status is set to
 * saved last, so a later esChanged comes from the test's own input. Some values are stored at
 * once, others only when an edit is left or the time slot is applied.
 */
#include "editor/ui/FilesPage.h"

#include "base/TextFilter.h"
#include "controls/RadioGroup.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StyledCombo.h"
#include "editor/BackupEditor.h"
#include "editor/SourceList.h"
#include "platform/DateTime.h"
#include "task/TaskData.h"
#include "task/ui/FilterDlg.h"

#include "EditorDoubles.h"
#include "ScriptedPrompts.h"
#include "TestUtils.h"
#include "WhenShown.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// Allows dialogs without a display while the object lives; the destructor withdraws this even when
// an assertion leaves the test early. It sets false and not the former value, so two of these must
// not be nested.
struct TModalWindowsAllowed
{
    TModalWindowsAllowed() { AllowOffscreenPrompts(true); }
    ~TModalWindowsAllowed() { AllowOffscreenPrompts(false); }
};

// The page over the editor with two sources, the second selected, shown.
class FilesPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        for (int i = 0; i < 2; ++i) {
            // Entry and row are added in step, the entry first, so that row i of the list stands
            // for SourceDirs[i].
            FTask.SourceDirs.push_back(std::make_unique<TExtensionList>(TTimePeriod {}, sdmNormal));
            FTask.SourceDirs.back()->SPath = FDir.path();
            FTask.SourceDirs.back()->IsAvailable = true;
            FEditor.Sources().InsertEntry(i);
        }
        // Borrowed from the task, which owns the entry. It is the one at index 1, selected on the
        // next line, and stays valid as long as no test removes it.
        FEntry = FTask.SourceDirs.back().get();
        FEditor.Sources().SetSelectedIndex(1);
        FEditor.NoAutoUpdate = true;
        FPage.SetFileFilters(&FEditor.Filters());
        FPage.resize(800, 500);
        FPage.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&FPage));
        FEditor.ShowFileFilters();
        FEditor.ChangeEditStatus(esSaved);
    }
    void Choose(int timeMode)
    {
        FPage.cbTimeSlot->setCurrentIndex(timeMode);
        // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so
        // the signal is sent by hand.
        emit FPage.cbTimeSlot->activated(timeMode);
    }
    // A radio button reacts only on its indicator and text.
    static void Click(QRadioButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
    void Leave(QLineEdit* edit)
    {
        // An edit must have the focus before it can lose it, and losing it is what makes the page
        // read the text. rbSzAll only receives the focus and is not clicked, so the size mode
        // stays.
        edit->setFocus(Qt::TabFocusReason);
        FPage.rbSzAll->setFocus(Qt::TabFocusReason);
    }

    QTemporaryDir FDir;
    // The order of these members matters: the editor is built on a task and a view that already
    // exist, and the page is destroyed before the editor whose filters it uses.
    TTaskData FTask;
    test::TRecordingEditorView FEditorView;
    TBackupEditor FEditor {FTask, FEditorView};
    TExtensionList* FEntry = nullptr;
    TFilesPage FPage;
};

TEST_F(FilesPageTest, AttributeBoxesOfARowExcludeEachOther)
{
    QTest::mouseClick(FPage.cbHidExclude, Qt::LeftButton);
    EXPECT_EQ(FEntry->Attributes.Hidden, amExclude);
    QTest::mouseClick(FPage.cbHidInclude, Qt::LeftButton);
    EXPECT_TRUE(FPage.cbHidInclude->isChecked());
    EXPECT_FALSE(FPage.cbHidExclude->isChecked());
    EXPECT_EQ(FEntry->Attributes.Hidden, amInclude);
    QTest::mouseClick(FPage.cbHidInclude, Qt::LeftButton);
    // The second click on the same box clears it; with neither box of the row checked, the
    // attribute is ignored again.
    EXPECT_EQ(FEntry->Attributes.Hidden, amIgnore);
    QTest::mouseClick(FPage.cbSysExclude, Qt::LeftButton);
    // Comparing all four attributes also catches a box that writes to the wrong one.
    EXPECT_EQ(FEntry->Attributes, (TAttributes {amIgnore, amIgnore, amIgnore, amExclude}));
    EXPECT_EQ(FEditor.EditStatus, esChanged);

    // Showing another source shows its values and leaves the task as it was.
    FEditor.ChangeEditStatus(esSaved);
    FEditor.Sources().SetSelectedIndex(0);
    FTask.SourceDirs[0]->Attributes.Archive = amInclude;
    FEditor.ShowFileFilters();
    EXPECT_TRUE(FPage.cbArcInclude->isChecked());
    EXPECT_FALSE(FPage.cbSysExclude->isChecked());
    EXPECT_EQ(FEditor.EditStatus, esSaved);
}

TEST_F(FilesPageTest, SizeEditsFollowTheModeAndAreReadWhenLeft)
{
    EXPECT_FALSE(FPage.edMin->isVisible());
    EXPECT_FALSE(FPage.edMax->isVisible());

    // "Smaller than" with an empty maximum stores 0.
    FPage.edMax->clear();
    Click(FPage.rbSzSmaller);
    EXPECT_EQ(FEntry->SizeLimits.Mode, szSmaller);
    EXPECT_EQ(FEntry->SizeLimits.MaxSize, 0);
    EXPECT_TRUE(FPage.edMax->isVisible());
    EXPECT_FALSE(FPage.edMin->isVisible());

    // "Between" with an invalid maximum: the error, and the edits stay where they were.
    test::TScriptedPromptService prompts;
    FPage.edMax->setText(u"lots"_s);
    Click(FPage.rbSzBetween);
    // The mode is stored in spite of the unreadable maximum; only the display waits for a valid
    // one.
    EXPECT_EQ(FEntry->SizeLimits.Mode, szBetween);
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Msg, u"Invalid size value!"_s);
    EXPECT_FALSE(FPage.edMin->isVisible());
    EXPECT_FALSE(FPage.lbAnd->isVisible());
    // A valid maximum, once its edit is left, puts them in place.
    FPage.edMax->setText(u"2 MiB"_s);
    Leave(FPage.edMax);
    // "2 MiB" is 2 * 1024 * 1024 = 2097152 bytes. A number without a unit, like the 100 below, is
    // taken as bytes.
    EXPECT_EQ(FEntry->SizeLimits.MaxSize, 2097152);
    EXPECT_TRUE(FPage.edMin->isVisible());
    EXPECT_TRUE(FPage.lbAnd->isVisible());
    FPage.edMin->setText(u"100"_s);
    Leave(FPage.edMin);
    EXPECT_EQ(FEntry->SizeLimits, (TSizeLimits {szBetween, 100, 2097152}));
    EXPECT_EQ(prompts.Messages.size(), 1u);

    Click(FPage.rbSzAll);
    EXPECT_EQ(FEntry->SizeLimits.Mode, szAll);
    EXPECT_FALSE(FPage.edMin->isVisible());
    EXPECT_FALSE(FPage.edMax->isVisible());
}

TEST_F(FilesPageTest, TheTimeSlotIsAWorkingCopyUntilApplied)
{
    EXPECT_FALSE(FPage.rgTimeSelect->isVisible());
    Choose(tmSpan);
    EXPECT_EQ(FEntry->TmPeriod.Mode, tmSpan);
    EXPECT_TRUE(FPage.rgTimeSelect->isVisible());
    EXPECT_TRUE(FPage.FromDate->isVisible());
    EXPECT_TRUE(FPage.ToDate->isVisible());
    EXPECT_TRUE(FPage.lbFrom->isVisible());
    EXPECT_TRUE(FPage.bbApplyTimeslot->isVisible());
    EXPECT_FALSE(FPage.reDays->isVisible());
    // A copy made after the mode was stored, so the comparison below shows whether moving the
    // dates alone touches the entry.
    const TTimePeriod stored = FEntry->TmPeriod;

    // A from-date after the to-date moves the to-date; nothing is stored yet.
    FPage.ToDate->setDate(QDate(2026, 3, 1));
    FPage.FromDate->setDate(QDate(2026, 3, 10));
    EXPECT_EQ(FPage.ToDate->date(), QDate(2026, 3, 10));
    EXPECT_EQ(FEntry->TmPeriod, stored);
    FPage.rgTimeSelect->Button(1)->click();
    EXPECT_EQ(FEntry->TmPeriod.TmRef, trCreate) << "the timestamp is stored at once";
    QTest::mouseClick(FPage.bbApplyTimeslot, Qt::LeftButton);
    // With an invalid QTime, QDateTime takes midnight, so the stored date has no time of day. Dat2
    // is the same because the from-date had pulled the to-date along to 10 March.
    EXPECT_EQ(FEntry->TmPeriod.Dat1, DateTimeFromQDateTime(QDateTime(QDate(2026, 3, 10), QTime())));
    EXPECT_EQ(FEntry->TmPeriod.Dat2, FEntry->TmPeriod.Dat1);
    EXPECT_EQ(FEntry->TmPeriod.TmRef, trCreate);

    // "Today from" is a time picker that stores hours and minutes at once.
    Choose(tmToday);
    EXPECT_EQ(FPage.FromDate->displayFormat(), u"HH:mm"_s);
    EXPECT_FALSE(FPage.ToDate->isVisible());
    FPage.FromDate->setTime(QTime(7, 45, 33));
    // The time is kept as a fraction of a day: 7:45 is 465 minutes, and 465 / 1440 is about 0.323.
    // The 33 seconds are dropped.
    EXPECT_EQ(FEntry->TmPeriod.DayTime, (7 * 60 + 45) / 1440.0);

    Choose(tmLastDays);
    EXPECT_TRUE(FPage.reDays->isVisible());
    EXPECT_FALSE(FPage.FromDate->isVisible());
    FPage.reDays->setValue(14);
    // The 14 is so far only in the spin box; the entry keeps its 1 until the apply button is
    // clicked.
    EXPECT_EQ(FEntry->TmPeriod.Days, 1);
    QTest::mouseClick(FPage.bbApplyTimeslot, Qt::LeftButton);
    EXPECT_EQ(FEntry->TmPeriod.Days, 14);
    EXPECT_EQ(FEditor.EditStatus, esChanged);

    // The copy button takes the previous entry's whole time slot.
    FTask.SourceDirs[0]->TmPeriod = {tmOlder, trBoth, 3, 0, 0, 45000};
    QTest::mouseClick(FPage.CopyTimeBtn, Qt::LeftButton);
    EXPECT_EQ(FEntry->TmPeriod, FTask.SourceDirs[0]->TmPeriod);
    // The copied slot must reach the controls as well as the entry. Combo and radio group
    // positions equal the enum values, hence the casts.
    EXPECT_EQ(FPage.cbTimeSlot->currentIndex(), int(tmOlder));
    EXPECT_TRUE(FPage.ToDate->isVisible());
    EXPECT_EQ(FPage.rgTimeSelect->ItemIndex(), int(trBoth));
}

TEST_F(FilesPageTest, TheFilterDialogEditsTheNameFilter)
{
    EXPECT_EQ(FPage.paFilterMask->text(), u"All files"_s);
    EXPECT_EQ(FPage.FilterBtn->text(), u"Settings"_s);
    EXPECT_TRUE(FPage.CopyBtn->isEnabled());
    TModalWindowsAllowed allowed;
    QString title;
    // Set up before the click because the title and the filter are checked directly after it. The
    // OK click inside the callback closes the dialog and lets the test go on.
    test::WhenShown<TFilterDialog>(
        [&](TFilterDialog* d) {
            title = d->windowTitle();
            d->IncMaskBtn->click();
            d->cbFilter->setEditText(u"*.doc|*.odt"_s);
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
        },
        [] { ADD_FAILURE() << "no filter dialog"; });
    QTest::mouseClick(FPage.FilterBtn, Qt::LeftButton);
    EXPECT_EQ(title, u"Filter for filenames"_s);
    EXPECT_EQ(FEntry->FFilter->Mode(), fmInclude);
    // One filter in two forms: the panel puts "only" before an including filter and keeps the "|"
    // between the masks, while the tool tip gives each mask a line of its own.
    EXPECT_EQ(FPage.paFilterMask->text(), u"only *.doc|*.odt"_s);
    EXPECT_EQ(FPage.paFilterMask->toolTip(), u"*.doc\n*.odt"_s);
    EXPECT_FALSE(FPage.lbRegular->isVisible());
    EXPECT_EQ(FEditor.EditStatus, esChanged);

    // The first entry has no previous one to copy from.
    FEditor.Sources().SetSelectedIndex(0);
    FEditor.ShowFileFilters();
    EXPECT_FALSE(FPage.CopyBtn->isEnabled());
    EXPECT_FALSE(FPage.CopyTimeBtn->isEnabled());
}

} // namespace
} // namespace qv
