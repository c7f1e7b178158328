// The ini history forms of combo and list boxes (the list forms are in base/IniFileUtils).
#pragma once

#include <QString>

class QComboBox;
class QListWidget;

namespace qv {

// The history lists of base/IniFileUtils.h on combo boxes and list boxes: the list forms stay
// in the base library, these fill and read the controls.

// Combo-box forms; a negative MaxCount means the combo box's visible-item count.
void LoadHistoryCombo(const QString& fileName, const QString& section, QComboBox& combo,
                      int maxCount, bool swapQuotes);
void SaveHistoryCombo(const QString& fileName, const QString& section, bool eraseSection,
                      const QComboBox& combo, int maxCount, bool swapQuotes);
void AddComboHistory(QComboBox& combo, const QString& s);

// The text of the selected item, empty when nothing is selected.
QString GetSelectedListItem(const QListWidget& listBox);

} // namespace qv
