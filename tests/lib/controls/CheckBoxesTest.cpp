/*
 * Checks a combo box whose items carry check marks, and a group box whose caption check box
 * enables its contents. Tests that click or type in the list share a fixture with a shown window
 * and a filled box; most others build a box of their own and drive it through its setters. The
 * checked state is read back as a bit mask, an index set, a query per item, the closed field's
 * text and the tool tip, so these views are held against one another. The popup tests open the
 * list, act on it and then close it, since closing brings back a default item and emits CloseUp.
 */
#include "controls/CheckBoxes.h"

#include "base/WinUtils.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtilsUi.h"

#include "TestUtils.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// Each entry is a long name, a bar and a short name: "Monday|Mo" gives Monday to the tool tip and
// Mo to the closed field. The order fixes the rows and bits used below: Monday is item 0 and bit
// 0x1, Sunday item 6 and bit 0x40.
const QStringList Weekdays
    = {QStringLiteral("Monday|Mo"),   QStringLiteral("Tuesday|Tu"), QStringLiteral("Wednesday|We"),
       QStringLiteral("Thursday|Th"), QStringLiteral("Friday|Fr"),  QStringLiteral("Saturday|Sa"),
       QStringLiteral("Sunday|Su")};

// Adds the items unchecked, so a test starts from an empty choice.
void AddItems(TCheckComboBox& combo, const QStringList& items)
{
    for (const QString& item : items)
        combo.AddChecked(item, false);
}

// Asks the box about each index in turn, so the result is in ascending order and not bound to the
// 32 bits of Selected(): item 40 shows up here.
QList<int> CheckedItems(const TCheckComboBox& combo)
{
    QList<int> items;
    for (int i = 0; i < combo.count(); ++i)
        if (combo.IsChecked(i))
            items.append(i);
    return items;
}

// A shown window with a weekday box, as the schedule pages place it.
class CheckComboTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&Form);
        Combo = new TCheckComboBox(&Form);
        layout->addWidget(Combo);
        layout->addWidget(new QLineEdit(&Form));
        AddItems(*Combo, Weekdays);
        Combo->SetHintPrefix(QStringLiteral("Days: "));
        Form.resize(240, 80);
        Form.show();
        // A fatal failure in SetUp skips the test body, which could not click or open a list
        // without an exposed window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    }
    // Closes a list that a test left open before Form is destroyed together with the box.
    void TearDown() override { Combo->hidePopup(); }

    // Opens the list and waits for its popup, a window of its own apart from Form, so the caller
    // can click at once. A failed wait is recorded but not fatal, because ASSERT macros need a
    // function that returns void.
    QAbstractItemView* OpenList()
    {
        Combo->showPopup();
        QAbstractItemView* list = Combo->view();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(list->window()));
        return list;
    }
    // Clicks 4 pixels in from the row's left edge, at half its height. visualRect answers in
    // viewport coordinates, so the click has to go to the viewport and not to the view; a row
    // scrolled out of sight would give a point outside it.
    void Click(QAbstractItemView* list, int row)
    {
        const QRect r = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(4 + r.x(), r.center().y()));
    }

    QWidget Form;
    // Not owned here: the box is a child of Form, which deletes it.
    TCheckComboBox* Combo = nullptr;
};

} // namespace

TEST_F(CheckComboTest, ClosedControlShowsShortNamesAndHintLongNames)
{
    for (int i : {0, 2, 4})
        Combo->SetChecked(i, true);
    EXPECT_EQ(Combo->DisplayText(), QStringLiteral("Mo,We,Fr"));
    EXPECT_EQ(Combo->toolTip(), QStringLiteral("Days: Monday,Wednesday,Friday"));
    EXPECT_EQ(Combo->CheckedCount(), 3);
    // The long name is available for an item that is not checked, too.
    EXPECT_EQ(Combo->GetLongString(6), QStringLiteral("Sunday"));
    // The box selects no item, whatever the user checks.
    EXPECT_EQ(Combo->currentIndex(), -1);

    // A caption that is not empty takes the place of the joined names; clearing it shows them
    // again, so the checks underneath are untouched.
    Combo->SetCaption(QStringLiteral("Weekdays"));
    EXPECT_EQ(Combo->DisplayText(), QStringLiteral("Weekdays"));
    Combo->SetCaption(QString());
    EXPECT_EQ(Combo->DisplayText(), QStringLiteral("Mo,We,Fr"));

    // Items without a bar use their whole text for both names.
    TCheckComboBox days;
    // No hint prefix is set on this box, so its tool tip starts with the names themselves.
    days.AddChecked(QStringLiteral("1"), true);
    days.AddChecked(QStringLiteral("15"), false);
    days.AddChecked(QStringLiteral("31|last"), true);
    EXPECT_EQ(days.DisplayText(), QStringLiteral("1,last"));
    EXPECT_EQ(days.toolTip(), QStringLiteral("1,31"));
    EXPECT_EQ(days.GetLongString(1), QStringLiteral("15"));
    // Without hints the names stay out of the tool tip.
    days.SetShowHint(false);
    // Checking one more item after hints are off shows that a later change updates the field
    // without bringing the tool tip back.
    days.SetChecked(1, true);
    EXPECT_EQ(days.DisplayText(), QStringLiteral("1,15,last"));
    EXPECT_TRUE(days.toolTip().isEmpty());
}

TEST(CheckComboBox, SelectedMaskRoundTrip)
{
    struct TCase
    {
        // Items is how many items the box gets, Written the mask passed to SetSelected and Read
        // the mask expected back.
        int Items;
        quint32 Written;
        quint32 Read;
    };
    // Bit i stands for item i: 0x15 is binary 10101, so items 0, 2 and 4. The row with 31 items
    // uses bit 30, its last item; the rows with 40 items reach bit 31, the top of the mask.
    const TCase cases[] = {
        {7, 127, 127},
        {7, 0x15, 0x15},
        {7, 0x40, 0x40},
        {7, 0, 0},
        // Bits without an item are dropped.
        {7, 0xFFFFFFFF, 0x7F},
        {31, 0x40000001, 0x40000001},
        {40, 0x80000001, 0x80000001},
        {40, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const TCase& c : cases) {
        TCheckComboBox combo;
        for (int i = 0; i < c.Items; ++i)
            combo.AddChecked(QString::number(i), false);
        combo.SetSelected(c.Written);
        EXPECT_EQ(combo.Selected(), c.Read) << c.Items << " " << c.Written;
        int bits = 0;
        // Counts the set bits of the expected mask, so 0x15 gives 3. For 40 items with every bit
        // written it gives 32, which shows that items 32 to 39 stay unchecked.
        for (quint32 v = c.Read; v; v >>= 1)
            bits += v & 1;
        EXPECT_EQ(combo.CheckedCount(), bits) << c.Written;
    }

    // Items beyond the mask keep their state; the index set reaches them.
    TCheckComboBox combo;
    // 300 items go past both limits met here: 31, the last item in the mask, and 255, the last one
    // the index set checks below.
    for (int i = 0; i < 300; ++i)
        combo.AddChecked(QString::number(i), i == 35);
    // 0x3 names items 0 and 1 and cannot speak for item 35, which therefore stays checked.
    combo.SetSelected(0x3);
    EXPECT_TRUE(combo.IsChecked(35));
    EXPECT_EQ(combo.SelectedIndexes(), (TCheckComboBox::TIndexSet {0, 1, 35}));
    // Unlike the mask, the index set replaces the whole choice, so 35 goes off as well. Item 260
    // exists but is left out, and of the rest only item 2 fits the mask, as 0x4.
    combo.SetSelectedIndexes({2, 40, 255, 260});
    EXPECT_EQ(CheckedItems(combo), (QList<int> {2, 40, 255}));
    EXPECT_EQ(combo.Selected(), 0x4u);
    EXPECT_EQ(combo.DisplayText(), QStringLiteral("2,40,255"));
}

TEST(CheckComboBox, DefaultItemComesBackWhenNothingIsChecked)
{
    TCheckComboBox combo;
    AddItems(combo, Weekdays);
    combo.SetDefaultIndex(0);
    // Asks for an empty choice, but the default, item 0, steps in, so the mask reads 1 and not 0.
    combo.SetSelected(0);
    EXPECT_EQ(combo.CheckedCount(), 1);
    EXPECT_EQ(combo.Selected(), 1u);
    EXPECT_EQ(combo.DisplayText(), QStringLiteral("Mo"));

    // 0x60 is bits 5 and 6. The default does not join a choice that has items of its own.
    combo.SetSelected(0x60);
    EXPECT_EQ(combo.DisplayText(), QStringLiteral("Sa,Su"));

    // A new default unchecks the old one and is checked itself.
    combo.SetSelected(0x1);
    combo.SetDefaultIndex(4);
    EXPECT_FALSE(combo.IsChecked(0));
    EXPECT_EQ(combo.DisplayText(), QStringLiteral("Fr"));

    // An index without an item is no default.
    combo.SetDefaultIndex(9);
    // Index 9 has also displaced the earlier default 4, or Friday would come back here.
    combo.SetSelected(0);
    EXPECT_EQ(combo.CheckedCount(), 0);
    EXPECT_EQ(combo.DisplayText(), QString());
}

TEST(CheckComboBox, CheckEventsAndRange)
{
    TCheckComboBox combo;
    AddItems(combo, Weekdays);
    QSignalSpy clicks(&combo, &TCheckComboBox::CheckClick);
    // The items run from 0 to 6, so 7 and -1 are the nearest indexes outside. Writing them changes
    // nothing and emits nothing; reading them gives false.
    combo.SetChecked(7, true);
    combo.SetChecked(-1, true);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(combo.Selected(), 0u);
    EXPECT_FALSE(combo.IsChecked(7));
    EXPECT_FALSE(combo.IsChecked(-1));

    combo.SetChecked(3, true);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(combo.IsChecked(3));
    // SetChecked emitted CheckClick for its change, but CheckAll is silent: six more items go on
    // and the count stays at 1. A listener that relies on the signal will not hear of it.
    combo.CheckAll(true);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(combo.Selected(), 127u);
    EXPECT_EQ(combo.DisplayText(), QStringLiteral("Mo,Tu,We,Th,Fr,Sa,Su"));
    combo.CheckAll(false);
    EXPECT_EQ(combo.CheckedCount(), 0);
}

TEST_F(CheckComboTest, ClicksToggleItemsAndKeepTheListOpen)
{
    QSignalSpy clicks(Combo, &TCheckComboBox::CheckClick);
    QSignalSpy closed(Combo, &TCheckComboBox::CloseUp);
    QAbstractItemView* list = OpenList();
    // Rows 1 and 3 go on, then row 1 goes off again: three clicks, three signals, and Thursday
    // alone is left.
    Click(list, 1);
    Click(list, 3);
    EXPECT_TRUE(list->window()->isVisible());
    EXPECT_EQ(CheckedItems(*Combo), (QList<int> {1, 3}));
    Click(list, 1);
    EXPECT_EQ(CheckedItems(*Combo), (QList<int> {3}));
    EXPECT_EQ(clicks.count(), 3);
    EXPECT_EQ(closed.count(), 0);

    Combo->hidePopup();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(Combo->currentIndex(), -1);
    EXPECT_EQ(Combo->DisplayText(), QStringLiteral("Th"));
}

TEST_F(CheckComboTest, KeyboardTogglesAndClosesWithoutSelecting)
{
    Combo->setFocus();
    // Space on the closed box opens the list.
    QTest::keyClick(Combo, Qt::Key_Space);
    // OpenList is not used, because the key itself must open the list here.
    QAbstractItemView* list = Combo->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    // The keys count from row 0: one Down reaches row 1, two more reach row 3, and the last Space
    // takes row 3 off again.
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Space);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_TRUE(list->window()->isVisible());
    EXPECT_EQ(CheckedItems(*Combo), (QList<int> {1, 3}));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(CheckedItems(*Combo), (QList<int> {1}));

    // Return only closes the list: the current row 3 is neither toggled nor selected.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(list->window()->isVisible());
    EXPECT_EQ(Combo->currentIndex(), -1);
    EXPECT_EQ(Combo->DisplayText(), QStringLiteral("Tu"));

    // Esc closes too, and keeps what was toggled.
    list = OpenList();
    // Row 6 is Sunday. It joins Tuesday from the first round, so the choice outlasts closing and
    // reopening the list.
    list->setCurrentIndex(list->model()->index(6, 0));
    QTest::keyClick(list, Qt::Key_Space);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(list->window()->isVisible());
    EXPECT_EQ(Combo->DisplayText(), QStringLiteral("Tu,Su"));
}

TEST_F(CheckComboTest, ClosingWithNothingCheckedChecksTheDefault)
{
    Combo->SetDefaultIndex(0);
    Combo->SetSelected(0x1);
    QSignalSpy closed(Combo, &TCheckComboBox::CloseUp);
    QAbstractItemView* list = OpenList();
    // Takes off Monday, the only checked item and also the default. The repaint that follows must
    // not restore it while the list is open, or the click on row 2 would end with items 0 and 2.
    Click(list, 0);
    // While the list is open the user may pass through an empty choice.
    Combo->repaint();
    EXPECT_EQ(CheckedItems(*Combo), QList<int> {});
    Click(list, 2);
    Combo->repaint();
    EXPECT_EQ(CheckedItems(*Combo), QList<int> {2});
    Combo->hidePopup();
    EXPECT_EQ(CheckedItems(*Combo), QList<int> {2});

    // In this round the list closes with nothing checked: the count is still 0 before hidePopup,
    // and item 0 is back after it.
    list = OpenList();
    Click(list, 2);
    Combo->repaint();
    EXPECT_EQ(Combo->CheckedCount(), 0);
    Combo->hidePopup();
    EXPECT_EQ(CheckedItems(*Combo), QList<int> {0});
    EXPECT_EQ(Combo->DisplayText(), QStringLiteral("Mo"));
    EXPECT_EQ(closed.count(), 2);
}

// Opening a box without items opens no list: the box must not stay "open".
TEST(CheckComboBox, OpeningAnEmptyBoxLeavesItClosed)
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* combo = new TCheckComboBox(&form);
    auto* other = new QLineEdit(&form);
    layout->addWidget(combo);
    layout->addWidget(other);
    // Red with the focus, green without: one pixel at the end tells which state the box paints.
    // The edit takes the focus below, so green is due.
    combo->SetColorFocus(RGBColor(255, 0, 0));
    combo->SetColorNotFocus(RGBColor(0, 255, 0));
    form.resize(240, 80);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    other->setFocus();
    // An open list holds back the default item, so a box that took itself for open after this call
    // would fail the checks for Wednesday below.
    combo->showPopup();
    EXPECT_FALSE(combo->view()->window()->isVisible());

    // The default item of items added later comes back when none is checked.
    AddItems(*combo, Weekdays);
    combo->SetDefaultIndex(2);
    EXPECT_EQ(combo->DisplayText(), QStringLiteral("We"));
    EXPECT_EQ(CheckedItems(*combo), QList<int> {2});

    // The field without the focus shows the colour of a field without the focus.
    const QImage field = combo->grab().toImage();
    // A quarter of the way in, the point should hit plain background between the short text "We"
    // and the arrow. A longer text could cover it and change the colour.
    const QColor middle = field.pixelColor(field.width() / 4, field.height() / 2);
    EXPECT_EQ(middle, QColor(0, 255, 0)) << Str(middle.name());
}

TEST(CheckComboBox, ItemHeightFollowsTheWindowScaling)
{
    QWidget form;
    auto* combo = new TCheckComboBox(&form);
    AddItems(*combo, Weekdays);
    combo->SetItemHeight(20);
    // From 96 to 144 dpi is a factor of 1.5, so 20 becomes 30. Only the form is passed, so the box
    // has to be found among its children.
    ScaleComboItemHeights(&form, 96, 144);
    EXPECT_EQ(combo->ItemHeight(), 30);
    QStyleOptionViewItem option;
    option.initFrom(combo->view());
    // The list takes its row size from the delegate, so the scaled height must arrive there too.
    // Row 2 is Wednesday, the longest of the names.
    const QSize hint = combo->view()->itemDelegate()->sizeHint(option, combo->model()->index(2, 0));
    EXPECT_EQ(hint.height(), 30);
    // Room for the check box and the whole long name.
    EXPECT_GE(hint.width(),
              combo->CheckWidth()
                  + option.fontMetrics.horizontalAdvance(QStringLiteral(" Wednesday")));
}

TEST(CheckGroupBox, CaptionCheckBoxEnablesTheContents)
{
    QWidget form;
    auto* outer = new QVBoxLayout(&form);
    auto* box = new TCheckGroupBox(QStringLiteral("Run a program before the backup"), &form);
    outer->addWidget(box);
    auto* layout = new QVBoxLayout(box);
    auto* edit = new QLineEdit(box);
    // Puts a check box one level deeper, to show that the state reaches more than direct children.
    auto* inner = new QWidget(box);
    auto* nested = new QCheckBox(QStringLiteral("Wait"), inner);
    auto* keptOff = new QCheckBox(QStringLiteral("Hidden"), box);
    // Disabled by the window and not by the group box, which has to keep the two apart when it
    // enables its contents.
    keptOff->setEnabled(false);
    layout->addWidget(edit);
    layout->addWidget(inner);
    layout->addWidget(keptOff);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // The box starts unchecked with its contents off, yet stays enabled itself, as its caption
    // must still take clicks.
    EXPECT_FALSE(box->Checked());
    EXPECT_EQ(box->Caption(), QStringLiteral("Run a program before the backup"));
    EXPECT_TRUE(box->isEnabled());
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(nested->isEnabled());

    QSignalSpy clicks(box, &TCheckGroupBox::CheckClick);
    // A change by code emits no CheckClick here, unlike SetChecked of the combo box; the click and
    // the Space key below do.
    box->SetChecked(true);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(nested->isEnabled());
    // The window's own choice outlasts the box.
    EXPECT_FALSE(keptOff->isEnabled());
    EXPECT_EQ(clicks.count(), 0);

    // A control added later follows the box's state.
    box->SetChecked(false);
    // Created while the box is unchecked and with no further call to it, so the box has to notice
    // the new child by itself.
    auto* late = new QLineEdit(box);
    layout->addWidget(late);
    late->show();
    EXPECT_FALSE(late->isEnabled());

    // The user's click on the caption's check box.
    QStyleOptionGroupBox option;
    // The style decides where the caption's check box lies, so the test asks it instead of fixing
    // pixels. The option has to describe the box as it is drawn, with check box and title, for the
    // rectangle to match.
    option.initFrom(box);
    option.subControls = QStyle::SC_GroupBoxCheckBox | QStyle::SC_GroupBoxLabel;
    option.text = box->title();
    option.features = QStyleOptionFrame::None;
    const QRect check = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                     QStyle::SC_GroupBoxCheckBox, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, check.center());
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(late->isEnabled());

    // Space toggles it from the keyboard.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_FALSE(box->Checked());
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(nested->isEnabled());
}
