#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// Comma text: entries separated by commas; an entry holding a blank (or any character up to
// the blank), a comma or a double quote is enclosed in double quotes with its quotes doubled.
// Reading also takes blanks outside quotes as separators and removes the quotes.
QStringList CommaTextToList(const QString& s);
QString ListToCommaText(const QStringList& items);

} // namespace qv
