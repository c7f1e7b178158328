#include "shell/VersionInfo.h"

#include "base/InitProg.h"
#include "base/QvUtils.h"

using namespace Qt::StringLiterals;

namespace qv {

QString VersionInfoText()
{
    // Four groups: the whole version, as a report of a fault needs it.
    QString text = ProgramTitleText(4);
    if (!PrgVersDate.isEmpty())
        text += u" - "_s + PrgVersDate;
    return text + u"\r\n"_s + CopyrightAddressText();
}

void ShowVersionInfo(TDefaultMonitor monitor)
{
    InfoDialogAt(CenterOnMainForm, VersionInfoText(), monitor);
}

} // namespace qv
