/*
 * Matches and reorders task entries in a list widget, extracts its plain items, and carries window
 * placement between a form and its stored record.
 */
#include "controls/QvUtilsUi.h"

#include "base/PathUtils.h"
#include "base/WinUtils.h"

#include <QListWidget>
#include <QWidget>

namespace qv {

// --- Task files and lists

void AddRecentTask(QListWidget& list, const QString& fileName, int index, const QVariant& data)
{
    const QString name = MakeRelativePath(ActiveTaskDir, fileName);
    int found = -1;
    for (int i = 0; i < list.count() && found < 0; ++i)
        if (list.item(i)->text().compare(name, Qt::CaseInsensitive) == 0)
            found = i;
    // A listed name stays put when the caller asks for a position or it is already on top; only a
    // lower entry with a negative index goes on to the move.
    if (found >= 0 && (index >= 0 || found == 0))
        return;
    if (found > 0)
        delete list.takeItem(found);
    auto* item = new QListWidgetItem(name);
    if (data.isValid())
        item->setData(ListObjectRole, data);
    // A moved entry goes to row 0; a new one is clamped, so -1 gives row 0 and 9 in a list of 3
    // gives row 3.
    list.insertItem(found > 0 ? 0 : qBound(0, index, list.count()), item);
}

QStringList ItemsWithoutObject(const QListWidget& source)
{
    QStringList items;
    for (int i = 0; i < source.count(); ++i)
        if (!source.item(i)->data(ListObjectRole).isValid())
            items.append(source.item(i)->text());
    return items;
}

// --- Window positions

void RestoreForm(TFormPos& pos, QWidget* form)
{
    if (!form)
        return;
    QSize client;
    const QPoint topLeft = RestoredFormPos(pos, DesktopMonitors(), form->size(), client);
    form->move(topLeft);
    if (client != form->size())
        form->resize(client);
    pos.wdiff = form->width() - pos.w;
}

void StoreForm(TFormPos& pos, const QWidget* form)
{
    if (!form || !form->isVisible())
        return;
    StoreFormPos(pos, int(DesktopMonitors().size()), form->pos(), form->size());
}

} // namespace qv
