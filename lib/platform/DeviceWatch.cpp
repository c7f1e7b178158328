/*
 * Turns UDisks2's D-Bus signals, or differences between two readings of the mount table, into one
 * DevicesChanged signal for a burst of changes. ServiceChanged switches between the two sources as
 * the service comes and goes, and the poll timer runs only while the service is absent. Both
 * sources end in starting FSettle, whose timeout is the signal itself. Each start begins the
 * interval anew, so the signal comes once the changes have paused for that long.
 */
#include "platform/DeviceWatch.h"

#include "platform/MountTable.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>

namespace qv {

namespace {

const QString UDisksName = QStringLiteral("org.freedesktop.UDisks2");
const QString UDisksPath = QStringLiteral("/org/freedesktop/UDisks2");
const QString ObjectManagerIface = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString PropsIface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString FilesystemIface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");

constexpr int DefaultSettleMs = 500;

// Drives and block devices stand for the media; the jobs UDisks2 adds and removes for every
// mount and check change nothing that a window shows.
bool IsDeviceObject(const QString& path)
{
    // The slash at the end keeps out the parent objects and any path that merely begins with the
    // same letters.
    return path.startsWith(UDisksPath + QStringLiteral("/block_devices/"))
        || path.startsWith(UDisksPath + QStringLiteral("/drives/"));
}

} // namespace

TDeviceWatch::TDeviceWatch(const QDBusConnection& bus, int pollMs, QObject* parent)
    : QObject(parent)
    , FBus(bus)
{
    FSettle.setSingleShot(true);
    FSettle.setInterval(DefaultSettleMs);
    connect(&FSettle, &QTimer::timeout, this, &TDeviceWatch::DevicesChanged);
    FPoll.setInterval(pollMs);
    connect(&FPoll, &QTimer::timeout, this, &TDeviceWatch::PollMountTable);
    bool running = false;
    if (FBus.isConnected()) {
        // Matched by the service's name: the signals arrive also from a UDisks2 started later.
        FBus.connect(UDisksName, UDisksPath, ObjectManagerIface, QStringLiteral("InterfacesAdded"),
                     this, SLOT(ObjectsChanged(QDBusMessage)));
        FBus.connect(UDisksName, UDisksPath, ObjectManagerIface,
                     QStringLiteral("InterfacesRemoved"), this, SLOT(ObjectsChanged(QDBusMessage)));
        // The empty path matches every object, since each block device has its own; the argument
        // match lets through only changes of the Filesystem interface.
        FBus.connect(UDisksName, QString(), PropsIface, QStringLiteral("PropertiesChanged"),
                     {FilesystemIface}, QString(), this, SLOT(PropertiesChanged(QDBusMessage)));
        FWatcher = new QDBusServiceWatcher(UDisksName, FBus,
                                           QDBusServiceWatcher::WatchForRegistration
                                               | QDBusServiceWatcher::WatchForUnregistration,
                                           this);
        connect(FWatcher, &QDBusServiceWatcher::serviceRegistered, this,
                [this] { ServiceChanged(true); });
        connect(FWatcher, &QDBusServiceWatcher::serviceUnregistered, this,
                [this] { ServiceChanged(false); });
        // The watcher reports changes of ownership only, so a service that already runs has to be
        // asked for here.
        running = FBus.interface() && FBus.interface()->isServiceRegistered(UDisksName).value();
    }
    // Without a bus Running is still false, so the watch begins by polling.
    ServiceChanged(running);
}

TDeviceWatch::~TDeviceWatch()
{
    if (!FBus.isConnected())
        return;
    // A D-Bus match is found again by its arguments, so these calls must stay the same as the
    // connects in the constructor.
    FBus.disconnect(UDisksName, UDisksPath, ObjectManagerIface, QStringLiteral("InterfacesAdded"),
                    this, SLOT(ObjectsChanged(QDBusMessage)));
    FBus.disconnect(UDisksName, UDisksPath, ObjectManagerIface, QStringLiteral("InterfacesRemoved"),
                    this, SLOT(ObjectsChanged(QDBusMessage)));
    FBus.disconnect(UDisksName, QString(), PropsIface, QStringLiteral("PropertiesChanged"),
                    {FilesystemIface}, QString(), this, SLOT(PropertiesChanged(QDBusMessage)));
}

// Stopping the poll leaves FSettle alone, so a change already seen is still reported after the
// switch.
void TDeviceWatch::ServiceChanged(bool running)
{
    FUDisks = running;
    if (running) {
        FPoll.stop();
        return;
    }
    // The table as it is now is the one later changes are told against.
    FHaveTable = MountSignature(FTable);
    FPoll.start();
}

void TDeviceWatch::ObjectsChanged(const QDBusMessage& msg)
{
    // Both signals carry the object path as their first argument; a missing one gives an invalid
    // QVariant, which fails the conversion test.
    const QVariant path = msg.arguments().value(0);
    if (path.canConvert<QDBusObjectPath>() && IsDeviceObject(path.value<QDBusObjectPath>().path()))
        FSettle.start();
}

void TDeviceWatch::PropertiesChanged(const QDBusMessage& msg)
{
    // Only the mount points of a file system tell that a medium became reachable or went.
    if (msg.arguments().value(0).toString() != FilesystemIface)
        return;
    // The arguments are the interface, the changed values and the names of properties sent without
    // a value. MountPoints may come in either of the last two.
    const QVariantMap changed = qdbus_cast<QVariantMap>(msg.arguments().value(1));
    const QStringList invalidated = msg.arguments().value(2).toStringList();
    if (changed.contains(QStringLiteral("MountPoints"))
        || invalidated.contains(QStringLiteral("MountPoints")))
        FSettle.start();
}

void TDeviceWatch::PollMountTable()
{
    QStringList table;
    // A failed reading keeps the last good table, so the next good one is still compared with it.
    if (!MountSignature(table))
        return;
    // When no table could be read as polling began, the first good reading only becomes the base
    // for comparison and gives no signal.
    const bool changed = FHaveTable && table != FTable;
    FTable = table;
    FHaveTable = true;
    if (changed)
        FSettle.start();
}

// Lines is left untouched on failure. The mount id is part of each line, so a medium mounted again
// at the same place shows as a change when its id differs.
bool TDeviceWatch::MountSignature(QStringList& lines)
{
    QList<TMountEntry> mounts;
    if (!ReadMountTable(mounts))
        return false;
    lines.clear();
    for (const TMountEntry& m : mounts)
        lines.append(QString::number(m.Id) + u' ' + m.MountPoint + u' ' + m.FsType + u' '
                     + m.Source);
    return true;
}

} // namespace qv
