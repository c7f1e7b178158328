/*
 * Hands the reading of comma text over to the base library's ReadCommaText.
 */
#include "controls/CommaText.h"

#include "base/StringUtils.h"

namespace qv {

QStringList CommaTextToList(const QString& s)
{
    return ReadCommaText(s);
}

} // namespace qv
