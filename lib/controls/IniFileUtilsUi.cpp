/*
 * Moves history lists between combo boxes and the string-list functions of the base library. A
 * box's texts are copied out, the list function works on the copy, and the result is written back
 * with the first entry selected; saving only reads the box.
 */
#include "controls/IniFileUtilsUi.h"

#include "base/IniFileUtils.h"

#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>

namespace qv {

namespace {

// Zero passes through as a limit of its own; only a negative count is replaced, so -1 on a box
// showing 15 items gives 15.
int ComboMaxCount(const QComboBox& combo, int maxCount)
{
    return maxCount < 0 ? combo.maxVisibleItems() : maxCount;
}

QStringList ComboItems(const QComboBox& combo)
{
    QStringList items;
    items.reserve(combo.count());
    for (int i = 0; i < combo.count(); ++i)
        items.append(combo.itemText(i));
    return items;
}

// Fills the items without change notifications (filling is no user choice), selects the first
// and leaves the box editable: Qt has no simple style, so one editable box serves both styles.
void SetComboItems(QComboBox& combo, const QStringList& items)
{
    const QSignalBlocker blocker(combo);
    // An unchanged list is left in place, so the items are not rebuilt for nothing; the selection
    // below is reset either way.
    if (items != ComboItems(combo)) {
        combo.clear();
        combo.addItems(items);
    }
    combo.setEditable(true);
    if (combo.count() > 0)
        combo.setCurrentIndex(0);
}

} // namespace

void LoadHistoryCombo(const QString& fileName, const QString& section, QComboBox& combo,
                      int maxCount, bool swapQuotes)
{
    QStringList items = ComboItems(combo);
    LoadHistoryFromFile(fileName, section, QString(), items, swapQuotes,
                        ComboMaxCount(combo, maxCount));
    SetComboItems(combo, items);
}

void SaveHistoryCombo(const QString& fileName, const QString& section, bool eraseSection,
                      const QComboBox& combo, int maxCount, bool swapQuotes)
{
    SaveHistoryToFile(fileName, section, QString(), eraseSection, ComboItems(combo), swapQuotes,
                      ComboMaxCount(combo, maxCount));
}

void AddComboHistory(QComboBox& combo, const QString& s)
{
    QStringList items = ComboItems(combo);
    AddToHistory(items, s, combo.maxVisibleItems());
    SetComboItems(combo, items);
}

QString GetSelectedListItem(const QListWidget& listBox)
{
    // The current item can be unselected, as in a multi-selection list, so it counts only while
    // selected; otherwise the first of the selected items is taken.
    if (const QListWidgetItem* item = listBox.currentItem(); item && item->isSelected())
        return item->text();
    const QList<QListWidgetItem*> selected = listBox.selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

} // namespace qv
