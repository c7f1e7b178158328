/*
 * Sets up the record of an external program and converts command lines between a command field and
 * its history. CommandForHistory takes the enclosing quotes off, and the two FromHistory functions
 * put them back where a blank belongs to the path and not to arguments.
 */
#include "task/ExternalProg.h"

#include "base/PathUtils.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace qv {

void InitExternalProg(TExternalProg& aProg, int aErrorLevel)
{
    aProg.Command.clear();
    aProg.ErrorLevel = aErrorLevel;
    aProg.Wait = 0;
}

QString ExternalProgramFilter()
{
    return u"Programs|*|Shell scripts|*.sh;*.bash|Desktop entries|*.desktop|all|*.*"_s;
}

QString PreCommandFromHistory(const QString& entry)
{
    // "/" is the path delimiter here: only a word beginning with "-" is a switch.
    if (entry.contains(u'"') || !entry.contains(u' ') || entry.count(u'.') != 1)
        return entry;
    // "/opt/my tool/run.sh" gets quotes, "/opt/run.sh -x" stays as it is.
    for (const QString& word : entry.split(u' ', Qt::SkipEmptyParts))
        if (word.startsWith(u'-'))
            return entry;
    return u'"' + entry + u'"';
}

QString PostCommandFromHistory(const QString& entry)
{
    if (!entry.contains(u'"') && entry.contains(u' ')) {
        const QString ext = GetExt(entry);
        if (!ext.isEmpty() && !ext.contains(u' '))
            return u'"' + entry + u'"';
    }
    return entry;
}

QString CommandForHistory(const QString& command)
{
    const QString s = command.trimmed();
    // The count keeps a text such as "a b" "c d" whole, whose outer quotes belong to different
    // words.
    if (s.size() >= 2 && s.startsWith(u'"') && s.endsWith(u'"') && s.count(u'"') == 2)
        return s.mid(1, s.size() - 2);
    return s;
}

} // namespace qv
