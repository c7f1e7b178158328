#include "engine/ui/MailStatus.h"

#include "base/Prompts.h"
#include "controls/StatWind.h"

namespace qv {

void TMailStatusWindow::ShowBusyStatus(const QString& caption, const QString& text)
{
    // No Cancel: the mailer cannot be interrupted; a bar at 0 for the upload.
    StatusWindow().ShowStatus(CenterOnMainForm, caption, text, false, -1);
}

void TMailStatusWindow::HideBusyStatus()
{
    StatusWindow().close();
}

bool TMailStatusWindow::StatusVisible() const
{
    return StatusWindow().isVisible();
}

void TMailStatusWindow::SetStatusProgress(int percent)
{
    StatusWindow().SetProgress(percent);
}

} // namespace qv
