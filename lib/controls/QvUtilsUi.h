// Suite helpers that work on widgets: history lists, recent tasks, window positions kept in the ini
// file.
#pragma once

#include "base/QvUtils.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class QListWidget;
class QWidget;

namespace qv {

// The task list boxes and window positions of base/QvUtils.h on the controls themselves.

// --- Task files and lists

// Clears the history list and adds the items of Source from the last to the first, so that the
// order stays, leaving out every item that carries an object (ListObjectRole).
template<typename THistory> void CopyToHistoryList(const QListWidget& source, THistory& list);
// The name relative to the task folder: a name not in the list (ignoring case) is inserted with
// Data at Index (0 when negative); a listed name moves to the top with Data only when Index is
// negative and it is not first already; otherwise nothing changes.
void AddRecentTask(QListWidget& list, const QString& fileName, int index, const QVariant& data);
// The texts of the items without an object, in list order (for CopyToHistoryList).
QStringList ItemsWithoutObject(const QListWidget& source);

template<typename THistory> void CopyToHistoryList(const QListWidget& source, THistory& list)
{
    const QStringList items = ItemsWithoutObject(source);
    list.ClearAll();
    for (qsizetype i = items.size() - 1; i >= 0; --i)
        list.AddString(items[i]);
}

// --- Window positions

// Places and sizes the window from the record; wdiff := its client width - w.
void RestoreForm(TFormPos& pos, QWidget* form);
// Only for a visible window: its position and client size into the record.
void StoreForm(TFormPos& pos, const QWidget* form);

} // namespace qv
