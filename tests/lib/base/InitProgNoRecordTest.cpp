/*
 * Checks that InitProgramVersion fills the shared PrgVersion, the caption and the date from the
 * caller's arguments when the executable has no version record.
 */
#include "base/InitProg.h"

#include "TestUtils.h"

using namespace qv;

namespace {

// This program carries no version record: the defaults of the caller stand in.
TEST(InitProgNoRecord, DefaultsStandIn)
{
    QString caption, date;
    InitProgramVersion(QStringLiteral("QvLauncher"), QStringLiteral("4.5.1.2"),
                       QStringLiteral("(c) someone"), 3, caption, date);
    EXPECT_EQ(PrgVersion.InternalName, QStringLiteral("QvLauncher"));
    EXPECT_EQ(PrgVersion.Copyright, QStringLiteral("(c) someone"));
    EXPECT_EQ(caption, QStringLiteral("QvLauncher (Version 4.5.1)"));
    EXPECT_FALSE(date.isEmpty());

    // An empty default version counts as zeros, so the three parts asked for give "Version 0.0.0".
    InitProgramVersion(QStringLiteral("QvLauncher"), QString(), QString(), 3, caption, date);
    EXPECT_EQ(PrgVersion.Comments, QStringLiteral("Version 0.0.0"));
}

} // namespace
