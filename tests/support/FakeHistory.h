#pragma once

#include <QString>
#include <QStringList>

namespace qv::test {

// A most-recently-used list as the history lists of the suite keep it.
struct TFakeHistory
{
    QStringList Items;
    void AddString(const QString& s)
    {
        RemString(s);
        Items.prepend(s);
    }
    void RemString(const QString& s)
    {
        for (qsizetype i = 0; i < Items.size(); ++i)
            if (Items[i].compare(s, Qt::CaseInsensitive) == 0) {
                Items.removeAt(i);
                return;
            }
    }
    void ClearAll() { Items.clear(); }
};

} // namespace qv::test
