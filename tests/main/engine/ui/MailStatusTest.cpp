// The status window of the mail reports, offscreen: caption and text, no Cancel, the bar that
// follows the upload, and the window closed again.

#include "engine/ui/MailStatus.h"

#include "controls/NvButtons.h"
#include "controls/Prgrss.h"
#include "controls/StatWind.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

TEST(MailStatusTest, ShowsTheUploadWithoutCancelAndClosesAgain)
{
    TMailStatusWindow status;
    EXPECT_FALSE(status.StatusVisible());
    status.ShowBusyStatus(u"Quillon - Backup task [job]"_s, u"Sending mail"_s);
    TStatusWindow& w = StatusWindow();
    ASSERT_TRUE(status.StatusVisible());
    EXPECT_EQ(w.windowTitle(), u"Quillon - Backup task [job]"_s);
    EXPECT_EQ(w.StatusLabel->text(), u"Sending mail"_s);
    EXPECT_FALSE(w.btnCancel->isVisible());
    EXPECT_TRUE(w.pbStatus->isVisible());
    EXPECT_EQ(w.pbStatus->Position(), 0);
    status.SetStatusProgress(40);
    EXPECT_EQ(w.pbStatus->Position(), 40);
    status.HideBusyStatus();
    EXPECT_FALSE(status.StatusVisible());
    EXPECT_FALSE(w.isVisible());
}

} // namespace
} // namespace qv
