#pragma once

#include "controls/ShowMessageDlg.h"

#include "DialogTestUtils.h"

namespace qv::test {

// Modal windows allowed on the offscreen platform, the light look before and after.
class TWindowTest : public TLookTest
{
protected:
    void SetUp() override
    {
        TLookTest::SetUp();
        AllowOffscreenPrompts(true);
    }
    void TearDown() override
    {
        AllowOffscreenPrompts(false);
        TLookTest::TearDown();
    }
};

} // namespace qv::test
