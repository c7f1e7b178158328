#pragma once

#include "platform/QvErrors.h"

#include <QString>
#include <QtGlobal>

namespace qv {

// "System error: " and the text of a Windows error code.
QString SysErrorText(quint32 code);

// SysErrorText of the calling thread's last system error (errno).
QString LastSysErrorText();

// A failed write to a file: carries the Windows error code (112 for a full disk).
class EWriteFileStreamError : public EQvError
{
public:
    explicit EWriteFileStreamError(quint32 ECode)
        : EQvError(SysErrorText(ECode))
        , FErrorCode(ECode)
    {
    }
    quint32 ErrorCode() const noexcept { return FErrorCode; }

private:
    quint32 FErrorCode;
};

} // namespace qv
