/*
 * Forwards dialog literals to TranslateIn with the dialogs' own text domain.
 */
#include "controls/DialogDomain.h"

#include "platform/Gettext.h"

namespace qv {

QString DlgText(const char* text)
{
    return TranslateIn(DialogsDomain, text);
}

} // namespace qv
