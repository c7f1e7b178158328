/*
 * Tests texts against a list of wildcard masks or one regular expression, and checks a filter text
 * when it is written. SetFilter treats the text according to the kind and separator set at that
 * moment, so both have to be chosen first; changing them later converts nothing already stored.
 * MatchesFilter takes a copy of the mask list apart or hands the text to the regular-expression
 * base class, and applies the mode last.
 */
#include "base/TextFilter.h"

#include "base/Masks.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"

#include <QStringList>

namespace qv {

namespace {

const QString AnyText = QStringLiteral(".");
const QString AnyName = QStringLiteral("*");

// No "." in the last path component. A hidden name such as ".profile" has the extension
// "profile", as everywhere else in the suite.
bool HasNoExt(const QString& name)
{
    // Without a delimiter lastIndexOf() gives -1 and the search starts at 0. In "lib.d/readme" it
    // starts after the delimiter, so the folder's dot does not count.
    return name.indexOf(u'.', name.lastIndexOf(PathDelim) + 1) < 0;
}

} // namespace

TTextFilter::TTextFilter(bool AIsFileFilter, bool AIgnoreCase)
    : FIsFileFilter(AIsFileFilter)
{
    SetOptions(AIgnoreCase ? TPerlRegExOptions(preCaseLess) : 0);
    Reset();
}

void TTextFilter::Assign(const TTextFilter& AFilter)
{
    if (&AFilter == this)
        return;
    FRegExp = AFilter.FRegExp;
    FMode = AFilter.FMode;
    FMask = AFilter.FMask;
    FSep = AFilter.FSep;
    // Only the text is taken over: this filter compiles it with its own options.
    if (FRegExp)
        SetRegEx(AFilter.RegEx());
}

void TTextFilter::Reset()
{
    FRegExp = false;
    FMode = fmOff;
    FMask = AnyName;
}

QString TTextFilter::Filter() const
{
    return FRegExp ? RegEx() : FMask;
}

QString TTextFilter::MatchAll() const
{
    return FRegExp ? AnyText : AnyName;
}

QString TTextFilter::CutNextMask(QString& List) const
{
    const qsizetype pos = List.indexOf(FSep);
    QString item;
    if (pos < 0) {
        item = List;
        List.clear();
    } else {
        item = List.left(pos);
        List.remove(0, pos + 1);
    }
    return item;
}

void TTextFilter::SetFilter(const QString& value)
{
    if (FRegExp) {
        if (value.isEmpty()) {
            SetRegEx(AnyText);
            return;
        }
        SetRegEx(value);
        if (!Compile()) {
            // Replaced before the throw, so that the rejected expression does not stay in the
            // filter.
            SetRegEx(AnyText);
            throw EFilterError(_("Illegal regular expression!"));
        }
        return;
    }

    if (value.isEmpty()) {
        FMask = AnyName;
        return;
    }
    // The "+" belongs to the list, not to its first mask, so it is cut off before splitting. A
    // file filter puts it back: "+doc|*.txt" is stored as "+doc.*|*.txt".
    const bool all = value.startsWith(u'+');
    QStringList items = value.mid(all ? 1 : 0).split(FSep);
    if (FIsFileFilter) {
        // Empty items are no masks and stay empty, so that they change nothing here either.
        for (QString& item : items) {
            if (!item.isEmpty() && HasNoExt(item))
                item += QStringLiteral(".*");
        }
        FMask = (all ? QStringLiteral("+") : QString()) + items.join(FSep);
    } else {
        FMask = value;
    }

    for (const QString& item : std::as_const(items)) {
        // The "!" is not part of the mask and is left out of the check. One malformed item rejects
        // the whole list.
        if (!IsValidMask(item.startsWith(u'!') ? QStringView(item).mid(1) : QStringView(item))) {
            FMask = AnyName;
            throw EFilterError(_("Illegal mask!"));
        }
    }
}

bool TTextFilter::MatchRegEx(const QString& AText)
{
    SetSubject(AText);
    return Match();
}

bool TTextFilter::MatchesFilter(const QString& AText)
{
    if (FMode == fmOff)
        return true;
    bool r = true;
    if (FRegExp) {
        r = MatchRegEx(AText);
    } else if (!FMask.isEmpty()) {
        QString list = FMask;
        const bool all = list.startsWith(u'+');
        if (all)
            list.remove(0, 1);
        do {
            QString item = CutNextMask(list);
            if (item.isEmpty())
                continue;
            const bool negate = item.startsWith(u'!');
            if (negate)
                item.remove(0, 1);
            // Lets "*." find names without extension: "README" is tested as "README.", while
            // "a.txt" stays as it is and does not end in a dot.
            const QString name
                = FIsFileFilter && item.endsWith(u'.') && HasNoExt(AText) ? AText + u'.' : AText;
            bool valid = true;
            const bool found = MatchesMask(name, item, &valid);
            // A malformed mask counts as a miss even when negated. For a valid one, "!*.tmp"
            // accepts "a.txt" because negate is true and found is false.
            const bool m = valid && negate != found;
            // With "+*.txt|!a*" the text "abc.txt" passes the first item and fails the second, so
            // r ends as false.
            r = all ? r && m : m;
        } while (!list.isEmpty() && r == all); // all-mode stops at a miss, any-mode at a hit
    }
    return FMode == fmExclude ? !r : r;
}

} // namespace qv
