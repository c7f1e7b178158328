// Drives that come and go: UDisks2's D-Bus signals while the service runs, else changes of the
// mount table looked for every few seconds. What stands for the device arrival and removal
// messages.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QTimer>

class QDBusMessage;
class QDBusServiceWatcher;

namespace qv {

// While it lives, DevicesChanged comes from the event loop of the thread that made it when a
// drive, a partition or a file system appears or goes (UDisks2's InterfacesAdded and
// InterfacesRemoved) or a file system is mounted or unmounted (the MountPoints of its
// Filesystem object). While UDisks2 is not on Bus, the mount table (ReadMountTable) is compared
// every PollMs instead. A burst of changes (a disk with its partitions, then their mounts) is
// collected for SettleMs and gives one signal.
class TDeviceWatch : public QObject
{
    Q_OBJECT

public:
    explicit TDeviceWatch(const QDBusConnection& bus = QDBusConnection::systemBus(),
                          int pollMs = 3000, QObject* parent = nullptr);
    ~TDeviceWatch() override;

    // UDisks2 tells the changes; false while the mount table is polled.
    bool UsesUDisks() const { return FUDisks; }
    // How long a burst is collected; 500 ms unless set.
    void SetSettleMs(int ms) { FSettle.setInterval(ms); }

signals:
    void DevicesChanged();

private slots:
    void ObjectsChanged(const QDBusMessage& msg);
    void PropertiesChanged(const QDBusMessage& msg);

private:
    void ServiceChanged(bool running);
    void PollMountTable();
    // The mount table as one text a line a mount; false when it cannot be read.
    static bool MountSignature(QStringList& lines);

    QDBusConnection FBus;
    QDBusServiceWatcher* FWatcher = nullptr;
    QTimer FPoll;
    QTimer FSettle;
    QStringList FTable;
    bool FHaveTable = false;
    bool FUDisks = false;
};

} // namespace qv
