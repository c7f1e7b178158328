// Comma text of the controls (lists in one ini value).
#pragma once

#include "base/StringUtils.h"

#include <QString>
#include <QStringList>

namespace qv {

// Comma text (written by ListToCommaText of the base library): entries separated by commas; an
// entry holding a blank (or any character up to the blank), a comma or a double quote is enclosed
// in double quotes with its quotes doubled. Reading also takes blanks outside quotes as separators
// and removes the quotes.
QStringList CommaTextToList(const QString& s);

} // namespace qv
