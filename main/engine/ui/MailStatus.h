// The status window of the mail reports: the program's shared status window with the caption,
// "Sending mail" and a bar that follows the upload.
#pragma once

#include "engine/MailReport.h"

namespace qv {

class TMailStatusWindow : public TMailStatusView
{
public:
    void ShowBusyStatus(const QString& caption, const QString& text) override;
    void HideBusyStatus() override;
    bool StatusVisible() const override;
    void SetStatusProgress(int percent) override;
};

} // namespace qv
