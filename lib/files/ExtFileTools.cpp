#include "files/ExtFileTools.h"

#include "base/ExtSysUtils.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"

namespace qv {

QString SysErrorText(quint32 code)
{
    return SafeFormat(_("System error: %s"), {SystemErrorText(code)});
}

QString LastSysErrorText()
{
    return SysErrorText(LastWinError());
}

} // namespace qv
