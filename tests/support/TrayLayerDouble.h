// A notification area that records what the icon was asked to do: adds, changes, balloons and
// removals, with the icon's presence kept as the system's tray would keep it. Header-only: link
// qv_shell to use it.
#pragma once

#include "shell/NotifyIcon.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace qv::test {

class TRecordingTrayLayer : public TTrayLayer
{
public:
    TRecordingTrayLayer()
    {
        for (const char* name : {"BIC", "BICC", "BICB", "BICA", "RIC", "VIC", "CIC"})
            Icons.insert(QString::fromLatin1(name));
        for (const QChar series : QStringLiteral("BRVC"))
            for (int frame = 0; frame < 6; ++frame)
                Icons.insert(QString(series) + u'M' + QString::number(frame));
    }

    // "add NAME|TIP|TITLE|TEXT"; false, and no icon, while Available is off.
    bool Add(const QString& iconName, const QString& tip, const QString& title,
             const QString& text) override
    {
        Calls << QStringLiteral("add %1|%2|%3|%4").arg(iconName, tip, title, text);
        Present = Available;
        if (Present && !title.isEmpty())
            Shown << title + u'|' + text;
        return Available;
    }
    // "modify NAME|TIP"
    bool Modify(const QString& iconName, const QString& tip) override
    {
        Calls << QStringLiteral("modify %1|%2").arg(iconName, tip);
        return Present && Available;
    }
    // "balloon TITLE|TEXT"; shown only with a title on an icon that is there.
    bool Balloon(const QString& title, const QString& text) override
    {
        Calls << QStringLiteral("balloon %1|%2").arg(title, text);
        if (!Present)
            return false;
        if (!title.isEmpty())
            Shown << title + u'|' + text;
        return Available;
    }
    bool Remove() override
    {
        Calls << QStringLiteral("remove");
        const bool was = Present;
        Present = false;
        return was;
    }
    bool HasIcon(const QString& iconName) const override { return Icons.contains(iconName); }

    // The pictures the program has.
    QSet<QString> Icons;
    // A notification area is there.
    bool Available = true;
    bool Present = false;
    QStringList Calls;
    // The balloons the desktop would have shown: "TITLE|TEXT".
    QStringList Shown;
};

} // namespace qv::test
