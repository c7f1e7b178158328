// Single files of a folder as a source names them: the comma list of chosen or dropped files,
// and the masks of a name filter that select exactly those files, read back to their names.
#pragma once

#include <QString>
#include <QStringList>

namespace qv {

class TTextFilter;

// The names as one comma list; a name is enclosed in double quotes (a double quote inside it
// doubled) when it holds a comma, a double quote or white space, so that ReadFileList gives it
// back exactly.
QString QuotedFileList(const QStringList& names);
// The names of a comma list as QuotedFileList writes it; empty fields are dropped.
QStringList ReadFileList(const QString& list);

// The mask of a mask list (separator "|") that matches the file Name and no other name (letter
// case aside, which masks ignore): "*", "?" and "[" become one-character sets; in a filter that
// widens masks without extension (WidensMasks) a name without extension gets a "." and a
// trailing "." becomes a set; such a filter still reads "a" and "a." alike, which no mask tells
// apart. Empty for a name no mask list can hold: one with a "|", or one that begins with "!" (a
// negated mask) or "+" (a list of required masks).
QString SingleFileMask(const QString& name, bool widens);
// The masks of Names joined by "|"; the names that cannot be held go to Refused.
QString SingleFileMasks(const QStringList& names, bool widens, QStringList& refused);
// The name a mask of SingleFileMask stands for; a mask of any other form (a wildcard typed by
// the user) stays as it is.
QString SingleFileName(const QString& mask, bool widens);
// The message for names that were left out because no mask list can hold them.
QString RefusedFileNamesText(const QStringList& refused);

// Whether Filter is a file filter, which widens a mask without extension to every extension.
// The filter does not say so itself: a mask is tried and the filter is then put back exactly
// (kind, mode, masks, separator, expression).
bool WidensMasks(TTextFilter& filter);

} // namespace qv
