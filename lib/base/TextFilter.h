// Include and exclude filters by wildcard masks or regular expressions.
#pragma once

#include "base/PerlRegEx.h"
#include "platform/QvErrors.h"

#include <QChar>
#include <QString>

namespace qv {

enum TFilterMode : int { fmOff, fmInclude, fmExclude };

// Raised when a filter text is written that does not compile or holds a malformed mask.
class EFilterError : public EQvError
{
public:
    using EQvError::EQvError;
};

// Decides whether a text (mostly a file or folder name) passes a user-defined filter: either a
// list of wildcard masks or one regular expression, switched off, including or excluding what
// matches.
//
// Mask lists: items separated by Separator(); a leading "+" makes every item required (otherwise
// one matching item is enough); a leading "!" negates an item; masks ignore case. In a file
// filter an item without extension gets ".*" appended when written, and an item ending in "."
// matches names without extension.
class TTextFilter : public TPerlRegEx
{
public:
    TTextFilter(bool AIsFileFilter, bool AIgnoreCase);

    // Copies kind, mode, mask list, separator and (for a regular-expression filter) the
    // expression; the file-filter flag and the case option stay this filter's own.
    void Assign(const TTextFilter& AFilter);
    // Mask filter "*", switched off; the stored expression stays.
    void Reset();
    bool MatchesFilter(const QString& AText);

    QString Filter() const;
    // Raises EFilterError for an expression that does not compile or a malformed mask, and then
    // leaves the filter usable with "." or "*".
    void SetFilter(const QString& value);
    // The filter text that lets everything pass.
    QString MatchAll() const;
    bool Regular() const { return FRegExp; }
    void SetRegular(bool value) { FRegExp = value; }
    TFilterMode Mode() const { return FMode; }
    void SetMode(TFilterMode value) { FMode = value; }
    QChar Separator() const { return FSep; }
    void SetSeparator(QChar value) { FSep = value; }

private:
    QString CutNextMask(QString& List) const;
    bool MatchRegEx(const QString& AText);

    bool FRegExp = false;
    bool FIsFileFilter = false;
    TFilterMode FMode = fmOff;
    QString FMask;
    QChar FSep = u'|';
};

} // namespace qv
