/*
 * Checks the helpers that move a history between an INI section and a combo box, and the one that
 * reads the selected line of a list.
 */
#include "controls/IniFileUtilsUi.h"

#include "base/IniFileUtils.h"

#include <QComboBox>
#include <QListWidget>
#include <QTemporaryDir>

#include "TestFiles.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

TEST(IniFile, ComboAndListHelpers)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(u"combo.ini"_s);
    WriteFile(name, "[Hist]\nHistory0=h0\nHistory1=h1\nHistory2=h2\nHistory3=h3\n");
    QComboBox combo;
    // This also limits the history: of the four stored entries h0 to h2 are loaded, and adding
    // "typed" later pushes h2 off the end.
    combo.setMaxVisibleItems(3);
    LoadHistoryCombo(name, u"Hist"_s, combo, -1, false);
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_TRUE(combo.isEditable());
    EXPECT_EQ(combo.currentText(), u"h0"_s);

    combo.setEditText(u"typed"_s);
    AddComboHistory(combo, combo.currentText());
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(0), u"typed"_s);
    EXPECT_EQ(combo.itemText(2), u"h1"_s);
    EXPECT_EQ(combo.currentText(), u"typed"_s);

    // Two of the three entries are written, and the old keys History2 and History3 are gone from
    // the section afterwards.
    SaveHistoryCombo(name, u"Hist"_s, true, combo, 2, false);
    EXPECT_EQ(TMemIniFile(name).ReadSectionValues(u"Hist"_s),
              (QStringList {u"History0=typed"_s, u"History1=h0"_s}));
    // A missing section leaves the entries of the combo box in place.
    LoadHistoryCombo(name, u"Missing"_s, combo, -1, false);
    EXPECT_EQ(combo.count(), 3);

    QListWidget listBox;
    listBox.addItems({u"one"_s, u"two"_s});
    EXPECT_EQ(GetSelectedListItem(listBox), QString());
    listBox.setCurrentRow(1);
    EXPECT_EQ(GetSelectedListItem(listBox), u"two"_s);
    // The current row stays at 1 here, so the empty result shows that the selection counts and not
    // the current row.
    listBox.clearSelection();
    EXPECT_EQ(GetSelectedListItem(listBox), QString());
}
