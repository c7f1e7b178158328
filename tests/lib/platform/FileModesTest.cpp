#include "platform/FileModes.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace qv;

// A mask other than the usual one is read as it is, and reading it leaves it in force.
TEST(FileModes, TheUmaskIsReadWithoutChangingIt)
{
    const mode_t before = ::umask(027);
    EXPECT_EQ(ProcessUmask(), mode_t(027));
    EXPECT_EQ(NewFileMode(), mode_t(0640));
    EXPECT_EQ(::umask(before), mode_t(027));
}
