/*
 * Turns file names into two text forms and back: a comma list with quoted fields, and filter masks
 * joined by "|". SingleFileMasks builds each mask with SingleFileMask, whose empty result marks a
 * name that cannot be expressed and sends it to the refused list. The widens flag tells how the
 * target filter treats a mask without a dot, which WidensMasks finds out by a trial. Writing and
 * reading masks need the same flag, or a name can gain or lose its final dot.
 */
#include "task/SingleFiles.h"

#include "base/ExtSysUtils.h"
#include "base/StringUtils.h"
#include "base/TextFilter.h"
#include "platform/Gettext.h"

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr QChar ListSep = u',';
constexpr QChar Quote = u'"';
constexpr QChar MaskSep = u'|';

bool NeedsQuotes(const QString& name)
{
    for (const QChar c : name)
        if (c == ListSep || c == Quote || c.isSpace())
            return true;
    return false;
}

// The characters a set stands for in a mask of SingleFileMask.
bool IsSetChar(QChar c)
{
    // The dot is here because SingleFileMask writes a trailing one as "[.]".
    return c == u'*' || c == u'?' || c == u'[' || c == u'.';
}

} // namespace

QString QuotedFileList(const QStringList& names)
{
    QStringList fields;
    fields.reserve(names.size());
    for (const QString& name : names) {
        // The name a,b"c becomes "a,b""c". An empty name is written as an empty field, which
        // ReadFileList drops.
        if (NeedsQuotes(name)) {
            QString doubled = name;
            doubled.replace(Quote, u"\"\""_s);
            fields << Quote + doubled + Quote;
        } else {
            fields << name;
        }
    }
    return fields.join(ListSep);
}

QStringList ReadFileList(const QString& list)
{
    QStringList names;
    QString rest = list;
    while (!rest.isEmpty()) {
        // Each call takes one field off the front of rest, which is what ends the loop.
        const QString name = ReadNextQuotedField(rest, ListSep, Quote);
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

QString SingleFileMask(const QString& name, bool widens)
{
    if (name.isEmpty() || name.contains(MaskSep) || name.startsWith(u'!') || name.startsWith(u'+'))
        return QString();
    QString mask;
    mask.reserve(name.size() + 8);
    for (const QChar c : name) {
        if (c == u'*' || c == u'?' || c == u'[')
            mask += u'[' + c + u']';
        else
            mask += c;
    }
    if (widens) {
        // A file filter reads a mask without "." as "name.*", and one ending in "." as a name
        // without extension: the dot that ends a name is put in a set, a name without one gets
        // the "." that keeps it from being widened.
        if (!name.contains(u'.'))
            mask += u'.';
        else if (name.endsWith(u'.'))
            mask = mask.chopped(1) + u"[.]"_s;
    }
    return mask;
}

QString SingleFileMasks(const QStringList& names, bool widens, QStringList& refused)
{
    QStringList masks;
    for (const QString& name : names) {
        const QString mask = SingleFileMask(name, widens);
        if (mask.isEmpty())
            refused << name;
        else
            masks << mask;
    }
    return masks.join(MaskSep);
}

QString SingleFileName(const QString& mask, bool widens)
{
    QString name;
    name.reserve(mask.size());
    bool plainDotLast = false;
    for (qsizetype i = 0; i < mask.size();) {
        const QChar c = mask[i];
        // Only a complete one-character set is undone: "a[*]b" gives "a*b". Any other "[" reaches
        // the test below and returns the mask unchanged.
        if (c == u'[' && i + 2 < mask.size() && mask[i + 2] == u']' && IsSetChar(mask[i + 1])) {
            name += mask[i + 1];
            plainDotLast = false;
            i += 3;
            continue;
        }
        if (c == u'*' || c == u'?' || c == u'[')
            return mask;
        name += c;
        plainDotLast = c == u'.';
        ++i;
    }
    // With widens, "README." gives back "README", as its only dot is plain and last. "notes[.]"
    // keeps its dot because it came from a set, and "a.b." keeps it because an earlier dot exists.
    if (widens && plainDotLast && name.indexOf(u'.') == name.size() - 1)
        name.chop(1);
    return name;
}

QString RefusedFileNamesText(const QStringList& refused)
{
    return SafeFormat(_("These files cannot be selected by a file filter (a name with \"|\" or "
                        "beginning with \"!\" or \"+\"):\r\n%s"),
                      {refused.join(u"\r\n"_s)});
}

bool WidensMasks(TTextFilter& filter)
{
    TTextFilter kept(false, true);
    kept.Assign(filter);
    const bool regular = filter.Regular();
    filter.SetRegular(false);
    filter.SetSeparator(MaskSep);
    bool widens = false;
    try {
        // A widening filter reads the trial mask back as something other than "a". Catching the
        // error lets control reach the restoring calls below.
        filter.SetFilter(u"a"_s);
        widens = filter.Filter() != u"a"_s;
    } catch (const EFilterError&) {
        // "a" is a valid mask.
    }
    filter.Assign(kept);
    filter.SetRegular(regular);
    return widens;
}

} // namespace qv
