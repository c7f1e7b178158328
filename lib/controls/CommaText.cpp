#include "controls/CommaText.h"

#include "base/StringUtils.h"

namespace qv {

namespace {

bool NeedsQuotes(const QString& item)
{
    for (QChar c : item)
        if (c.unicode() <= 32 || c == u'"' || c == u',')
            return true;
    return false;
}

} // namespace

QStringList CommaTextToList(const QString& s)
{
    return ReadCommaText(s);
}

QString ListToCommaText(const QStringList& items)
{
    // A single empty entry must not read back as no entry at all.
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    QString r;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            r += u',';
        const QString& item = items[i];
        if (NeedsQuotes(item)) {
            r += u'"';
            r += QString(item).replace(u'"', QStringLiteral("\"\""));
            r += u'"';
        } else {
            r += item;
        }
    }
    return r;
}

} // namespace qv
