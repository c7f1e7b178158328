#include "engine/EngineServices.h"

#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "platform/Gettext.h"

namespace qv {

void TRunLog::WriteErrorToLog(int mode, const QString& gMsg, const QString& aMsg, int errCode)
{
    QString detail;
    if (errCode != 0)
        detail = SafeFormat(_("System error: %s"), {SystemErrorText(quint32(errCode))});
    AddError(mode, gMsg, aMsg, detail, QString());
}

void TMainWindowServices::SetExitCode(int code, int nr)
{
    ::qv::SetExitCode(code, nr);
}

bool TMainWindowServices::EventLogEnabled() const
{
    return EventSourceRegistered;
}

} // namespace qv
