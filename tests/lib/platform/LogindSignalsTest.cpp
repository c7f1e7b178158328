/*
 * Has a mock send logind's sleep and shutdown announcements over a test bus and checks what
 * TLogindSignals passes on as Qt signals. The mock is started once for the suite, while each test
 * builds its own TLogindSignals. Spies are attached before anything is announced, because a signal
 * emitted earlier would not be recorded.
 */
#include "platform/LogindSignals.h"

#include "PrivateBus.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

using namespace qv;
using namespace qv::test;

namespace {

class LogindSignals : public TLogindMockSuite
{
protected:
    static void SetUpTestSuite() { StartLogind(); }

    // logind's own announcement, sent by the mock as logind sends it.
    static void Announce(const char* name, bool start)
    {
        // The signal's values travel as one list next to their signature. The QVariant around the
        // list keeps it a single argument.
        Mock(QStringLiteral("EmitSignal"),
             {QStringLiteral("org.freedesktop.login1.Manager"), QString::fromLatin1(name),
              QStringLiteral("b"), QVariant(QVariantList {start})});
    }
};

} // namespace

TEST_F(LogindSignals, BothAnnouncementsArriveWithTheirFlag)
{
    TLogindSignals logind(*Bus->Bus);
    ASSERT_TRUE(logind.Connected());
    QSignalSpy sleep(&logind, &TLogindSignals::PrepareForSleep);
    QSignalSpy shutdown(&logind, &TLogindSignals::PrepareForShutdown);

    Announce("PrepareForSleep", true);
    ASSERT_TRUE(sleep.wait(10000));
    Announce("PrepareForSleep", false);
    // The second signal may already be in. QSignalSpy::wait returns true only for a new one, so
    // waiting without looking at the count first could time out.
    ASSERT_TRUE(sleep.count() == 2 || sleep.wait(10000));
    Announce("PrepareForShutdown", true);
    ASSERT_TRUE(shutdown.wait(10000));

    ASSERT_EQ(sleep.count(), 2);
    EXPECT_TRUE(sleep.at(0).at(0).toBool());
    EXPECT_FALSE(sleep.at(1).at(0).toBool());
    ASSERT_EQ(shutdown.count(), 1);
    EXPECT_TRUE(shutdown.at(0).at(0).toBool());
}

TEST_F(LogindSignals, OtherSendersAndTheObjectsEndAreIgnored)
{
    {
        TLogindSignals logind(*Bus->Bus);
        QSignalSpy shutdown(&logind, &TLogindSignals::PrepareForShutdown);
        // The same signal from a program that is not logind changes nothing.
        QDBusMessage forged = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForShutdown"));
        // The forged signal carries true and logind's own carries false, so the flag checked below
        // shows which of them got through.
        forged << true;
        ASSERT_TRUE(Bus->Bus->send(forged));
        // logind's own one after it arrives alone.
        Announce("PrepareForShutdown", false);
        ASSERT_TRUE(shutdown.wait(10000));
        // Leaves time for a second signal to arrive before the count is checked.
        QTest::qWait(200);
        ASSERT_EQ(shutdown.count(), 1);
        EXPECT_FALSE(shutdown.at(0).at(0).toBool());
    }
    // An announcement after the object is gone reaches nothing that was freed.
    Announce("PrepareForSleep", true);
    // Runs the event loop, so that a delivery still under way happens within this test.
    QTest::qWait(200);
}

TEST(LogindSignalsWithoutBus, NotConnected)
{
    // No connection was registered under this name, so the QDBusConnection is a disconnected one.
    const QDBusConnection none(QStringLiteral("qv-no-such-bus"));
    TLogindSignals logind(none);
    EXPECT_FALSE(logind.Connected());
}
