/*
 * Checks small engine helpers without running a backup: a flag test over two values, the detail
 * line an error gets in the log, and the services used when there is no main window. The log test
 * records into a double, while the services test writes to process-wide variables and has to put
 * them back.
 */
#include "engine/EngineServices.h"
#include "engine/EngineTypes.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"

#include "EngineDoubles.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

TEST(EngineTypes, ExtActiveNeedsTheSwitchOfEitherProgram)
{
    EXPECT_TRUE(ExtActive(0x2000 + 30, 0));
    EXPECT_TRUE(ExtActive(0, 0x2000));
    // Bit 0x2000 decides alone: 30 in the low bits and the neighbours 0x1000 and 0x4000 leave the
    // result false.
    EXPECT_FALSE(ExtActive(30, 0x1000 | 0x4000));
}

TEST(RunLog, ErrorWithSystemCodeGetsOneDetailLineAndNoneForZero)
{
    test::TRecordingLog log;
    log.WriteErrorToLog(u"B"_s, u"Error copying file"_s, ENOENT);
    log.WriteErrorToLog(2, u"B"_s, u"Error copying file"_s, 0);
    ASSERT_EQ(log.Entries.size(), 2u);
    ASSERT_EQ(log.Entries[0].Details.size(), 1);
    EXPECT_TRUE(log.Entries[0].Details[0].startsWith(u"System error: "_s));
    EXPECT_EQ(log.Entries[0].Mode, 1);
    EXPECT_TRUE(log.Entries[1].Details.isEmpty());
    EXPECT_EQ(log.Entries[1].Mode, 2);
}

// A run without a main window still leaves its exit status for the process, and writes no
// event-log entry unless the program's setting allows it.
TEST(MainWindowServices, WithoutAWindowTheProcessWideValuesServe)
{
    // These globals outlive the test, so they are saved here and restored at the end; a failed
    // EXPECT does not return early, so the restore is still reached.
    const int status = LastExitStatus;
    const int failed = FailedTask;
    const bool registered = EventSourceRegistered;
    TMainWindowServices services;
    services.SetExitCode(exDestNotAvailable, 7);
    EXPECT_EQ(LastExitStatus, exDestNotAvailable);
    EXPECT_EQ(FailedTask, 7);
    EventSourceRegistered = false;
    EXPECT_FALSE(services.EventLogEnabled());
    EventSourceRegistered = true;
    EXPECT_TRUE(services.EventLogEnabled());
    LastExitStatus = status;
    FailedTask = failed;
    EventSourceRegistered = registered;
}

} // namespace
} // namespace qv
