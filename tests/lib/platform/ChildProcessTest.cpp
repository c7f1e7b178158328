#include "platform/ChildProcess.h"

#include "TestUtils.h"

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>

using namespace qv;
using namespace Qt::StringLiterals;

// Signals that we block or ignore (Qt and other libraries do so on their threads) reach a child
// in their default state, so that it can still be ended by them.
TEST(ChildProcess, SignalsStartInTheirDefaultState)
{
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &old), 0);
    struct sigaction ignore
    {
    }, oldInt {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGINT, &ignore, &oldInt), 0);

    const int tried[] = {SIGTERM, SIGINT};
    for (int sig : tried) {
        TChildProcess child;
        ASSERT_EQ(child.Start({u"sh"_s, u"-c"_s, u"kill -%1 $$; exit 9"_s.arg(sig)}, QString()),
                  0u);
        ASSERT_TRUE(child.WaitForEnd(60000));
        EXPECT_TRUE(child.Signalled()) << sig;
        EXPECT_EQ(child.ExitCode(), 128 + sig);
    }
    sigaction(SIGINT, &oldInt, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// What the caller gives the child to read arrives on its standard input and ends there; without
// it the child reads nothing.
TEST(ChildProcess, StandardInputHoldsWhatTheCallerGave)
{
    for (const QByteArray& input : {QByteArray("s3cret pw\n"), QByteArray()}) {
        TChildProcess child;
        ASSERT_TRUE(child.CapturePipe(false));
        child.SetInput(input);
        ASSERT_EQ(child.Start({u"cat"_s}, QString()), 0u);
        ASSERT_TRUE(child.WaitForEnd(60000));
        EXPECT_EQ(child.ExitCode(), 0);
        EXPECT_EQ(child.TakeOutput(), input);
    }
}
