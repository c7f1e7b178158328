#include "ShellDoubles.h"
#include <gtest/gtest.h>
namespace qv {
TEST(MainProgramSeam, Builds)
{
    test::TRecordingView view;
    test::TRecordingServices services;
    test::TScriptedJobRunner jobs;
    TMainProgram program({&view, &services, &jobs, {}, {}, 0, false});
    EXPECT_EQ(program.AutoTasks.size(), 16u);
}
}
