#include "platform/DeviceWatch.h"

#include "FakeMounts.h"
#include "PrivateBus.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace qv;
using namespace qv::test;

namespace {

const QString UDisksName = QStringLiteral("org.freedesktop.UDisks2");
const QString UDisksPath = QStringLiteral("/org/freedesktop/UDisks2");
const QString ManagerIface = QStringLiteral("org.freedesktop.UDisks2.Manager");
const QString FilesystemIface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");

// UDisks2 as python-dbusmock's object manager on a bus of the test's own: objects added and
// removed there announce themselves with InterfacesAdded and InterfacesRemoved, as UDisks2's do.
// The mock runs in a process of the test's own, so that UDisks2 can also go away.
class DeviceWatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!FBus.Running())
            GTEST_SKIP() << "dbus-daemon is missing";
    }
    void TearDown() override { StopUDisks(); }

    bool StartUDisks()
    {
        FMock = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FBus.Address);
        FMock->setProcessEnvironment(env);
        FMock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FMock->start(Python,
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--session"),
                      QStringLiteral("-m"), UDisksName, UDisksPath, ManagerIface});
        if (!FMock->waitForStarted())
            return false;
        const QDeadlineTimer deadline(20000);
        while (!FBus.Bus->interface()->isServiceRegistered(UDisksName)) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
        // What a plugged stick and its mount do to UDisks2's objects.
        AddMethod(QStringLiteral("Plug"), QStringLiteral("ss"),
                  QStringLiteral("self.AddObject(args[0], args[1], {}, [])\n"
                                 "self.object_manager_emit_added(args[0])"));
        AddMethod(QStringLiteral("Unplug"), QStringLiteral("s"),
                  QStringLiteral("self.object_manager_emit_removed(args[0])\n"
                                 "self.RemoveObject(args[0])"));
        AddMethod(QStringLiteral("Changed"), QStringLiteral("ss"),
                  QStringLiteral("objects[args[0]].EmitSignal('org.freedesktop.DBus.Properties', "
                                 "'PropertiesChanged', 'sa{sv}as', [args[1], {}, "
                                 "['MountPoints']])"));
        return true;
    }
    void StopUDisks()
    {
        if (!FMock)
            return;
        FMock->kill();
        FMock->waitForFinished();
        FMock.reset();
    }
    void AddMethod(const QString& name, const QString& in, const QString& code)
    {
        FBus.Call(UDisksName, UDisksPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                  QStringLiteral("AddMethod"), {ManagerIface, name, in, QString(), code});
    }
    void Call(const QString& method, const QVariantList& args)
    {
        FBus.Call(UDisksName, UDisksPath, ManagerIface, method, args);
    }
    // DevicesChanged came (once or more) within a few seconds; the spy is emptied.
    static bool Told(QSignalSpy& spy)
    {
        const bool told = !spy.isEmpty() || spy.wait(10000);
        spy.clear();
        return told;
    }
    // Nothing came for a while.
    static bool Quiet(QSignalSpy& spy)
    {
        QTest::qWait(300);
        return spy.isEmpty();
    }

    TPrivateBus FBus;
    std::unique_ptr<QProcess> FMock;
};

} // namespace

TEST_F(DeviceWatch, UDisksDevicesAndMountsAreTold)
{
    ASSERT_TRUE(StartUDisks());
    TDeviceWatch watch(*FBus.Bus, 50);
    watch.SetSettleMs(50);
    EXPECT_TRUE(watch.UsesUDisks());
    QSignalSpy changed(&watch, &TDeviceWatch::DevicesChanged);

    const QString drive = UDisksPath + QStringLiteral("/drives/Stick");
    const QString part = UDisksPath + QStringLiteral("/block_devices/sdx1");
    // A stick with its partition comes: one signal for the burst.
    Call(QStringLiteral("Plug"), {drive, QStringLiteral("org.freedesktop.UDisks2.Drive")});
    Call(QStringLiteral("Plug"), {part, FilesystemIface});
    ASSERT_TRUE(Told(changed));
    EXPECT_TRUE(Quiet(changed)) << "a burst gives one signal";
    // Its file system is mounted.
    Call(QStringLiteral("Changed"), {part, FilesystemIface});
    EXPECT_TRUE(Told(changed));
    // The stick goes.
    Call(QStringLiteral("Unplug"), {part});
    EXPECT_TRUE(Told(changed));

    // A job for a mount, and a change of another property set, tell nothing.
    Call(QStringLiteral("Plug"),
         {UDisksPath + QStringLiteral("/jobs/7"), QStringLiteral("org.freedesktop.UDisks2.Job")});
    Call(QStringLiteral("Plug"), {part, QStringLiteral("org.freedesktop.UDisks2.Block")});
    ASSERT_TRUE(Told(changed));
    Call(QStringLiteral("Changed"), {part, QStringLiteral("org.freedesktop.UDisks2.Block")});
    EXPECT_TRUE(Quiet(changed));
}

TEST_F(DeviceWatch, WithoutUDisksTheMountTableIsPolled)
{
    TFakeMounts mounts;
    mounts.AddStandardDisks();
    // No UDisks2 on this bus.
    TDeviceWatch watch(*FBus.Bus, 50);
    watch.SetSettleMs(10);
    EXPECT_FALSE(watch.UsesUDisks());
    QSignalSpy changed(&watch, &TDeviceWatch::DevicesChanged);
    EXPECT_TRUE(Quiet(changed)) << "an unchanged table tells nothing";

    mounts.Mount(mounts.Folder(QStringLiteral("stick")), QStringLiteral("vfat"),
                 QStringLiteral("/dev/sdc1"), 8, 33);
    EXPECT_TRUE(Told(changed));
    EXPECT_TRUE(Quiet(changed));

    // UDisks2 starts: it tells from then on, and the table is no longer looked at.
    ASSERT_TRUE(StartUDisks());
    const QDeadlineTimer deadline(10000);
    while (!watch.UsesUDisks() && !deadline.hasExpired())
        QTest::qWait(20);
    EXPECT_TRUE(watch.UsesUDisks());
    mounts.Mount(mounts.Folder(QStringLiteral("card")), QStringLiteral("vfat"),
                 QStringLiteral("/dev/sdb1"), 8, 17);
    EXPECT_TRUE(Quiet(changed));

    // It goes away: the table is polled again, from the table as it is then.
    StopUDisks();
    const QDeadlineTimer gone(10000);
    while (watch.UsesUDisks() && !gone.hasExpired())
        QTest::qWait(20);
    EXPECT_FALSE(watch.UsesUDisks());
    EXPECT_TRUE(Quiet(changed));
    mounts.Mount(mounts.Folder(QStringLiteral("disk")), QStringLiteral("ext4"),
                 QStringLiteral("/dev/sdc2"), 8, 34);
    EXPECT_TRUE(Told(changed));
}

TEST(DeviceWatchWithoutBus, PollsTheMountTable)
{
    TFakeMounts mounts;
    mounts.AddStandardDisks();
    TDeviceWatch watch(QDBusConnection(QStringLiteral("qv-no-such-bus")), 50);
    watch.SetSettleMs(10);
    EXPECT_FALSE(watch.UsesUDisks());
    QSignalSpy changed(&watch, &TDeviceWatch::DevicesChanged);
    mounts.Mount(mounts.Folder(QStringLiteral("stick")), QStringLiteral("vfat"),
                 QStringLiteral("/dev/sdc1"), 8, 33);
    EXPECT_TRUE(changed.wait(10000));
}
