#include "files/ExtFileTools.h"

#include "platform/WinError.h"

#include "TestUtils.h"

#include <cerrno>
#include <gtest/gtest.h>

using namespace qv;

TEST(ExtFileTools, SystemErrorTexts)
{
    EXPECT_EQ(SysErrorText(5),
              QStringLiteral("System error: ") + WinErrorMessage(5)
                  + QStringLiteral(" (0x00000005)"));
    EXPECT_EQ(SysErrorText(0xBEEF), QStringLiteral("System error: Error code = 0x0000BEEF"));
    errno = ENOSPC;
    EXPECT_EQ(LastSysErrorText(), SysErrorText(112));

    const EWriteFileStreamError e(112);
    EXPECT_EQ(e.ErrorCode(), 112u);
    EXPECT_EQ(e.Message(), SysErrorText(112));
}
