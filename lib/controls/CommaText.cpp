#include "controls/CommaText.h"

namespace qv {

namespace {

bool IsSeparatorBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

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
    QStringList items;
    const qsizetype n = s.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && IsSeparatorBlank(s[i]))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (s[i] == u'"') {
            ++i;
            while (i < n) {
                if (s[i] == u'"') {
                    if (i + 1 < n && s[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += s[i++];
            }
        } else {
            const qsizetype b = i;
            while (i < n && !IsSeparatorBlank(s[i]) && s[i] != u',')
                ++i;
            item = s.mid(b, i - b);
        }
        items.append(item);
        skipBlanks();
        if (i < n && s[i] == u',') {
            ++i;
            // A comma at the very end still closes an (empty) entry.
            if (i == n)
                items.append(QString());
            skipBlanks();
        }
    }
    return items;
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
