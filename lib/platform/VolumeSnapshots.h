// Read-only snapshots of a mounted volume, what stands for shadow copies on Linux: a provider
// makes, checks and removes them (a btrfs read-only subvolume snapshot, an LVM snapshot volume
// mounted read-only, or none), and a record folder keeps every snapshot made until it is
// removed, so that one left by a run that crashed is found and removed by the next.
#pragma once

#include "platform/HResult.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace qv {

// Failures of the snapshot services, in the shadow-copy service's own layout and values.
inline constexpr HRESULT VSS_E_PROVIDER_VETO = HRESULT(0x80042306u);
inline constexpr HRESULT VSS_E_OBJECT_NOT_FOUND = HRESULT(0x80042308u);
inline constexpr HRESULT VSS_E_VOLUME_NOT_SUPPORTED = HRESULT(0x8004230Cu);
inline constexpr HRESULT VSS_E_UNEXPECTED_PROVIDER_ERROR = HRESULT(0x8004230Fu);

// One snapshot of one volume.
struct TVolumeSnapshot
{
    QString Provider; // "btrfs" or "lvm"
    QString Volume; // the mount point snapshotted, without trailing delimiter
    QString Name; // unique: "qv-snap-…"
    QString Device; // the folder whose content is the volume's at the time of the snapshot
    QString Origin; // btrfs: the subvolume; LVM: "vg/lv" of the volume
    QString Snapshot; // btrfs: the snapshot subvolume; LVM: "vg/name" of the snapshot volume
};

// The programs the providers run; empty entries are looked for in PATH and the system's
// program folders. Tests point them at recording stand-ins.
struct TSnapshotTools
{
    QString Lvs;
    QString Lvcreate;
    QString Lvremove;
    QString Mount;
    QString Umount;
    QString Pkexec;
    // The privileged commands run directly (root) or through pkexec (anyone else).
    bool AsRoot = true;
    // Where LVM snapshots are mounted for reading; each gets a folder of its name below it.
    QString MountBase = QStringLiteral("/run/qarvon-snapshots");
};

TSnapshotTools SnapshotTools();
// Redirects the providers (tests); the default-constructed record returns to the system's
// programs.
void SetSnapshotTools(const TSnapshotTools& tools);

class TSnapshotProvider
{
public:
    virtual ~TSnapshotProvider() = default;
    virtual QString Name() const = 0;
    // True when the volume mounted at Volume (a mount point) can be snapshotted here.
    virtual bool Supports(const QString& volume) = 0;
    // Makes the snapshot Name of Volume: S_OK with Snap filled, else a failure with Error.
    virtual HRESULT Create(const QString& volume, const QString& name, TVolumeSnapshot& snap,
                           QString& error)
        = 0;
    // Removes a snapshot this provider made; one that is gone already counts as removed.
    virtual HRESULT Remove(const TVolumeSnapshot& snap, QString& error) = 0;

    // The folders the next snapshot is read for. Where the snapshot would hold a part of them
    // as an empty stand-in (btrfs: a nested subvolume), that part is snapshotted too, or the
    // snapshot fails.
    void SetReach(QStringList folders) { FReach = std::move(folders); }

protected:
    QStringList FReach;
};

// A read-only snapshot of the subvolume mounted at the volume, placed in the folder
// ".qv-snapshots" of that subvolume (a snapshot must stay on its file system). Each nested
// subvolume that holds a folder of the reach, or lies below one, is snapshotted read-only into
// its place in the snapshot, so the snapshot reads as the live tree; removing the snapshot
// removes them with it.
class TBtrfsSnapshots : public TSnapshotProvider
{
public:
    QString Name() const override { return QStringLiteral("btrfs"); }
    bool Supports(const QString& volume) override;
    HRESULT Create(const QString& volume, const QString& name, TVolumeSnapshot& snap,
                   QString& error) override;
    HRESULT Remove(const TVolumeSnapshot& snap, QString& error) override;
};

// An LVM snapshot volume of the logical volume mounted at the volume, mounted read-only below
// TSnapshotTools::MountBase.
class TLvmSnapshots : public TSnapshotProvider
{
public:
    QString Name() const override { return QStringLiteral("lvm"); }
    bool Supports(const QString& volume) override;
    HRESULT Create(const QString& volume, const QString& name, TVolumeSnapshot& snap,
                   QString& error) override;
    HRESULT Remove(const TVolumeSnapshot& snap, QString& error) override;

private:
    // "vg/lv" of the logical volume holding the file system mounted at Volume, empty for none.
    QString LogicalVolume(const QString& volume, QString& fsType);
};

// Where no provider applies: nothing is supported.
class TNoSnapshots : public TSnapshotProvider
{
public:
    QString Name() const override { return QStringLiteral("none"); }
    bool Supports(const QString&) override { return false; }
    HRESULT Create(const QString& volume, const QString& name, TVolumeSnapshot& snap,
                   QString& error) override;
    HRESULT Remove(const TVolumeSnapshot& snap, QString& error) override;
};

// The provider that can snapshot the volume mounted at Volume (btrfs first, then LVM), else
// the one that supports nothing.
std::unique_ptr<TSnapshotProvider> SnapshotProviderFor(const QString& volume);
// The provider of that name ("btrfs", "lvm"), else the one that supports nothing.
std::unique_ptr<TSnapshotProvider> SnapshotProviderNamed(const QString& name);
// True when snapshots can be made on this machine at all: btrfs is known to the kernel, or the
// LVM tools and device-mapper are present.
bool SnapshotsAvailable();

// The snapshots made and not yet removed, one file each in Folder, written before the snapshot
// is made and deleted after it is removed. A record names the process that made it (its id, its
// start time and the boot), so that a record of a process that has ended marks a left-over.
class TSnapshotRecords
{
public:
    explicit TSnapshotRecords(QString folder)
        : FFolder(std::move(folder))
    {
    }
    const QString& Folder() const { return FFolder; }
    bool Add(const TVolumeSnapshot& snap);
    void Remove(const QString& name);
    // The snapshots whose making process is no longer running.
    QList<TVolumeSnapshot> Leftovers() const;
    // Removes every left-over snapshot through its provider and, once it is gone, its record.
    // Log gets one line per snapshot. The number of snapshots removed.
    int RemoveLeftovers(const std::function<void(const QString&)>& log);

private:
    QString FFolder;
};

// A name no other snapshot of this machine has: "qv-snap-<pid>-<time>-<counter>".
QString NewSnapshotName();

} // namespace qv
