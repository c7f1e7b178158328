#include "platform/StopSignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using namespace qv;

namespace {

// Runs the event loop until Done holds, at most a while.
template<typename TDone> bool RunEventsUntil(TDone done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// A handler of the caller's that must be back afterwards.
extern "C" void CallersHandler(int) { }

} // namespace

// Each signal reaches the callback from the event loop, not from the handler; signals that
// come before the loop gets to them are one call. Afterwards the dispositions are as before.
TEST(StopSignals, SignalsArriveFromTheEventLoopAndTheOldHandlersReturn)
{
    struct sigaction before = {}, oldTerm = {}, oldInt = {};
    before.sa_handler = CallersHandler;
    sigemptyset(&before.sa_mask);
    ASSERT_EQ(::sigaction(SIGTERM, &before, &oldTerm), 0);
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &oldInt), 0);
    {
        std::vector<int> received;
        TStopSignals stop([&received](int signal) { received.push_back(signal); });
        ASSERT_TRUE(stop.Installed());
        for (const int signal : {SIGTERM, SIGINT}) {
            received.clear();
            ASSERT_EQ(::raise(signal), 0);
            EXPECT_TRUE(received.empty()) << "never from inside the handler";
            EXPECT_TRUE(RunEventsUntil([&] { return !received.empty(); }));
            EXPECT_EQ(received, std::vector<int> {signal});
        }
        received.clear();
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_TRUE(RunEventsUntil([&] { return !received.empty(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(received, std::vector<int> {SIGTERM});
    }
    struct sigaction after = {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, &CallersHandler);
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, oldInt.sa_handler);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
}
