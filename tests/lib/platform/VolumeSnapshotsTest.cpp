// Volume snapshots: the btrfs provider on a btrfs image mounted in the test's own mount
// namespace, the LVM provider's command lines against recording stand-ins of the LVM tools, and
// the records through which a snapshot left by a crashed run is found.
#include "platform/VolumeSnapshots.h"

#include "FakeMounts.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::ReadAll;
using test::Str;

// Makes a btrfs file system in Image and mounts it at MountPoint; False (with the reason) when
// that cannot be done here.
bool MountBtrfsImage(const QString& image, const QString& mountPoint, QString& reason)
{
    // With a list of folders given, findExecutable searches only those and not PATH; sbin is often
    // absent from an ordinary user's PATH.
    const QString mkfs = QStandardPaths::findExecutable(
        u"mkfs.btrfs"_s, {u"/usr/sbin"_s, u"/sbin"_s, u"/usr/bin"_s});
    if (mkfs.isEmpty()) {
        reason = u"mkfs.btrfs is missing (tools/setup installs btrfs-progs)"_s;
        return false;
    }
    QFile f(image);
    // 128 << 20 is 134217728 bytes, 128 MiB. The file is only set to that length, nothing is
    // written to it, and it is closed before mkfs opens it by name.
    if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(128) << 20)) {
        reason = u"cannot make the image"_s;
        return false;
    }
    f.close();
    // QProcess::execute gives the exit code, or a negative number when the program could not be
    // started or crashed, so one test against 0 covers all of these.
    if (QProcess::execute(mkfs, {u"-q"_s, image}) != 0) {
        reason = u"mkfs.btrfs failed"_s;
        return false;
    }
    QDir().mkpath(mountPoint);
    // With "-o loop" mount sets up the loop device itself, and the later umount releases it again,
    // so no separate losetup is needed here.
    if (QProcess::execute(u"mount"_s, {u"-o"_s, u"loop"_s, image, mountPoint}) != 0) {
        reason = u"no loop device or no btrfs in the kernel"_s;
        return false;
    }
    return true;
}

// Each test starts with Mounted() and returns when it is false. From then on Mnt is a real btrfs
// file system that TearDown unmounts.
class BtrfsSnapshotsTest : public ::testing::Test
{
protected:
    // True when the test goes on here, with a btrfs file system mounted at Mnt.
    bool Mounted()
    {
        // True means the test body must not go on in this process. Nothing has been mounted yet
        // and Mnt is still empty, so TearDown has nothing to undo.
        if (test::RanInMountNamespace())
            return false;
        EXPECT_TRUE(FDir.isValid());
        // The provider's paths are compared with Mnt as strings, so links in the temporary path
        // are resolved first. The parent is resolved and "/mnt" appended, because
        // canonicalFilePath is empty for a folder that does not exist yet.
        Mnt = QFileInfo(FDir.path()).canonicalFilePath() + u"/mnt"_s;
        QString reason;
        if (!MountBtrfsImage(FDir.path() + u"/btrfs.img"_s, Mnt, reason)) {
            // GTEST_SKIP contains a return without a value, which a function returning bool cannot
            // have. The lambda takes that return; the skip is still recorded for the test, and the
            // false below makes the test body leave.
            [&] { GTEST_SKIP() << Str(reason); }();
            return false;
        }
        return true;
    }
    void TearDown() override
    {
        // Runs before FDir is destroyed, so the image is unmounted before its folder is deleted.
        // If mounting failed, Mnt is set all the same and the failing umount is ignored.
        if (!Mnt.isEmpty())
            QProcess::execute(u"umount"_s, {Mnt});
    }

    QTemporaryDir FDir;
    QString Mnt;
};

TEST_F(BtrfsSnapshotsTest, SnapshotKeepsTheStateOfItsTimeAndGoesAgain)
{
    if (!Mounted())
        return;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Mnt + u"/docs/a.txt"_s, "before"));
    TBtrfsSnapshots btrfs;
    EXPECT_TRUE(btrfs.Supports(Mnt));
    // The volume may be given with or without a slash at its end; Create below gets it with one
    // and still reports Volume without it.
    EXPECT_TRUE(btrfs.Supports(Mnt + u'/'));
    EXPECT_FALSE(btrfs.Supports(Mnt + u"/docs"_s)) << "a folder is no subvolume";
    EXPECT_FALSE(btrfs.Supports(FDir.path())) << "not btrfs";

    TVolumeSnapshot snap;
    QString error;
    ASSERT_EQ(btrfs.Create(Mnt + u'/', u"qv-snap-1-2-3"_s, snap, error), S_OK) << Str(error);
    EXPECT_EQ(Str(snap.Volume), Str(Mnt));
    EXPECT_EQ(Str(snap.Device), Str(Mnt + u"/.qv-snapshots/qv-snap-1-2-3"_s));
    // Both changes come after the snapshot: one overwrites a file with longer text, the other adds
    // a file. Neither may show below snap.Device.
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Mnt + u"/docs/a.txt"_s, "after, and longer"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Mnt + u"/docs/new.txt"_s, "new"));
    EXPECT_EQ(ReadAll(snap.Device + u"/docs/a.txt"_s), QByteArray("before"));
    EXPECT_FALSE(QFileInfo::exists(snap.Device + u"/docs/new.txt"_s));
    // Creating a file is the probe for read-only: O_CREAT has to fail even though the folder docs
    // exists in the snapshot.
    const int fd = ::open(QFile::encodeName(snap.Device + u"/docs/x"_s).constData(),
                          O_WRONLY | O_CREAT, 0600);
    EXPECT_LT(fd, 0) << "the snapshot is read-only";
    if (fd >= 0)
        ::close(fd);

    ASSERT_EQ(btrfs.Remove(snap, error), S_OK) << Str(error);
    EXPECT_FALSE(QFileInfo::exists(snap.Device));
    EXPECT_FALSE(QFileInfo::exists(Mnt + u"/.qv-snapshots"_s)) << "the empty folder goes too";
    EXPECT_EQ(btrfs.Remove(snap, error), S_OK) << "gone already counts as removed";

    // Nothing but a snapshot of ours is removed.
    TVolumeSnapshot other = snap;
    // The copy keeps the real volume but points at an ordinary folder with user data, which Remove
    // has to refuse without touching its files.
    other.Snapshot = Mnt + u"/docs"_s;
    other.Name = u"docs"_s;
    EXPECT_EQ(btrfs.Remove(other, error), VSS_E_OBJECT_NOT_FOUND);
    EXPECT_TRUE(QFileInfo::exists(Mnt + u"/docs/a.txt"_s));
}

// The subvolumes of the file system at Mnt, as "btrfs subvolume list" names them.
QStringList Subvolumes(const QString& mnt)
{
    // A line such as "ID 256 gen 9 top level 5 path data/vol" yields "data/vol": " path " is six
    // characters long, so the name starts at + 6. Lines without it, like the empty one after the
    // last newline, are passed over.
    QStringList paths;
    for (const QByteArray& line :
         test::RunTool(u"btrfs"_s, {u"subvolume"_s, u"list"_s, mnt}).split('\n'))
        if (const qsizetype at = line.indexOf(" path "); at >= 0)
            paths << QString::fromUtf8(line.mid(at + 6));
    // Sorted, so that lists taken before and after a snapshot can be compared whatever order btrfs
    // prints them in.
    paths.sort();
    return paths;
}

// ASSERT macros return from the function they stand in, which must be void. Callers wrap the call
// in ASSERT_NO_FATAL_FAILURE, or the test would go on without the subvolume.
void CreateSubvolume(const QString& path)
{
    ASSERT_EQ(QProcess::execute(u"btrfs"_s, {u"-q"_s, u"subvolume"_s, u"create"_s, path}), 0)
        << Str(path);
}

// A snapshot holds nested subvolumes as empty folders: the ones a folder of the reach lies in, or
// that lie below one, are snapshotted into their places, read-only, and go with the snapshot.
TEST_F(BtrfsSnapshotsTest, NestedSubvolumesInReachAreSnapshottedInPlace)
{
    if (!Mounted())
        return;
    // The layout: data is a plain folder, data/vol a subvolume in it, data/vol/inner a subvolume
    // in that one, and other a subvolume beside data. Each holds a file by which its content is
    // recognised.
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Mnt + u"/data/top.txt"_s, "top"));
    ASSERT_NO_FATAL_FAILURE(CreateSubvolume(Mnt + u"/data/vol"_s));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Mnt + u"/data/vol/docs/a.txt"_s, "in vol"));
    ASSERT_NO_FATAL_FAILURE(CreateSubvolume(Mnt + u"/data/vol/inner"_s));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Mnt + u"/data/vol/inner/b.txt"_s, "in inner"));
    ASSERT_NO_FATAL_FAILURE(CreateSubvolume(Mnt + u"/other"_s));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Mnt + u"/other/c.txt"_s, "out of reach"));
    // Holds data/vol, data/vol/inner and other. After each Remove the list must be the same again,
    // which shows that no nested snapshot was left behind.
    const QStringList before = Subvolumes(Mnt);

    struct TCase
    {
        const char* What;
        QString Reach;
        QStringList Held; // files the snapshot holds
        QStringList Empty; // stand-ins left empty: no folder of the reach touches them
    };
    // For the reach data/vol/docs, vol is needed because docs lies in it, while inner lies beside
    // docs and stays empty. For data, both vol and inner lie below. For data/vol/inner/, the path
    // leads through vol into inner, so both are needed; other is outside in every case.
    const TCase cases[] = {
        {"a folder inside a nested subvolume",
         Mnt + u"/data/vol/docs"_s,
         {u"data/vol/docs/a.txt"_s},
         {u"data/vol/inner"_s, u"other"_s}},
        {"the parent of nested subvolumes",
         Mnt + u"/data"_s,
         {u"data/top.txt"_s, u"data/vol/docs/a.txt"_s, u"data/vol/inner/b.txt"_s},
         {u"other"_s}},
        {"a nested subvolume itself",
         Mnt + u"/data/vol/inner/"_s,
         {u"data/vol/inner/b.txt"_s},
         {u"other"_s}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TBtrfsSnapshots btrfs;
        // The reach has to be set before Create, which decides by it which nested subvolumes to
        // snapshot.
        btrfs.SetReach({c.Reach});
        TVolumeSnapshot snap;
        QString error;
        // Every case uses the same snapshot name, which works because the case before has removed
        // its snapshot.
        ASSERT_EQ(btrfs.Create(Mnt, u"qv-snap-1-2-4"_s, snap, error), S_OK) << Str(error);
        // Changed after the snapshot: the snapshot keeps the state of its time.
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Mnt + u"/data/vol/docs/a.txt"_s, "changed"));
        for (const QString& file : c.Held) {
            EXPECT_TRUE(QFileInfo::exists(snap.Device + u'/' + file)) << Str(file);
            // The probe file x goes into the folder of the held file, so for files in vol or inner
            // it tests the nested snapshot itself and not just the outer one.
            const int fd
                = ::open(QFile::encodeName(QFileInfo(snap.Device + u'/' + file).path() + u"/x"_s)
                             .constData(),
                         O_WRONLY | O_CREAT, 0600);
            EXPECT_LT(fd, 0) << "read-only: " << Str(file);
            if (fd >= 0)
                ::close(fd);
        }
        if (c.Held.contains(u"data/vol/docs/a.txt"_s)) {
            EXPECT_EQ(ReadAll(snap.Device + u"/data/vol/docs/a.txt"_s), QByteArray("in vol"));
        }
        for (const QString& folder : c.Empty)
            EXPECT_TRUE(QDir(snap.Device + u'/' + folder).isEmpty()) << Str(folder);
        // Puts the live file back, because the next case takes a new snapshot and expects "in vol"
        // in it.
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Mnt + u"/data/vol/docs/a.txt"_s, "in vol"));

        ASSERT_EQ(btrfs.Remove(snap, error), S_OK) << Str(error);
        EXPECT_FALSE(QFileInfo::exists(snap.Device));
        EXPECT_EQ(Subvolumes(Mnt), before) << "the snapshots inside it went with it";
    }
}

// The pid of a process that has ended.
qint64 EndedPid()
{
    QProcess p;
    p.start(u"true"_s, {});
    EXPECT_TRUE(p.waitForFinished());
    // QProcess reports 0 as the pid when no process is running, and 0 cannot serve as the pid in a
    // record, so a fixed high number takes its place.
    return p.processId() > 0 ? p.processId() : 999999;
}

// Makes a record look as if another process had written it. Only the text from "Pid=" up to the
// newline is replaced: "Pid=4242" becomes "Pid=999999" and the lines around it stay.
void SetRecordPid(const QString& file, qint64 pid)
{
    QByteArray text = ReadAll(file);
    const qsizetype at = text.indexOf("Pid=");
    ASSERT_GE(at, 0);
    const qsizetype end = text.indexOf('\n', at);
    text.replace(at, end - at, "Pid=" + QByteArray::number(pid));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(file, text));
}

// Three snapshots are recorded: one crashed, one in use, and one whose record was written before
// its place was known. Only the pid in the record tells the leftovers from the one in use.
TEST_F(BtrfsSnapshotsTest, LeftoverOfAnEndedProcessIsRemoved)
{
    if (!Mounted())
        return;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Mnt + u"/a.txt"_s, "a"));
    TSnapshotRecords records(FDir.path() + u"/records"_s);
    TBtrfsSnapshots btrfs;
    TVolumeSnapshot crashed, running;
    QString error;
    ASSERT_EQ(btrfs.Create(Mnt, u"qv-snap-7-7-1"_s, crashed, error), S_OK) << Str(error);
    ASSERT_EQ(btrfs.Create(Mnt, u"qv-snap-7-7-2"_s, running, error), S_OK) << Str(error);
    ASSERT_TRUE(records.Add(crashed));
    ASSERT_TRUE(records.Add(running));
    // A run that crashed after the snapshot was made but before its record said where.
    TVolumeSnapshot halfway, planned;
    ASSERT_EQ(btrfs.Create(Mnt, u"qv-snap-7-7-3"_s, halfway, error), S_OK) << Str(error);
    // The record gets provider, volume and name but neither Snapshot nor Device, so the removal
    // has to find the snapshot from the volume and the name alone.
    planned.Provider = u"btrfs"_s;
    planned.Volume = Mnt;
    planned.Name = halfway.Name;
    ASSERT_TRUE(records.Add(planned));
    EXPECT_TRUE(records.Leftovers().isEmpty()) << "this process still runs";
    // Record files are named after the snapshot with ".snap" added. Records 1 and 3 get an ended
    // pid; record 2 keeps the pid of this process and so counts as in use.
    ASSERT_NO_FATAL_FAILURE(SetRecordPid(records.Folder() + u"/qv-snap-7-7-1.snap"_s, EndedPid()));
    ASSERT_NO_FATAL_FAILURE(SetRecordPid(records.Folder() + u"/qv-snap-7-7-3.snap"_s, EndedPid()));

    QStringList log;
    // The count of 2 stands for crashed and halfway, and the callback is called once for each of
    // them.
    EXPECT_EQ(records.RemoveLeftovers([&log](const QString& s) { log << s; }), 2);
    EXPECT_FALSE(QFileInfo::exists(crashed.Device));
    EXPECT_FALSE(QFileInfo::exists(halfway.Device));
    EXPECT_TRUE(QFileInfo::exists(running.Device)) << "a snapshot in use stays";
    EXPECT_FALSE(QFileInfo::exists(records.Folder() + u"/qv-snap-7-7-1.snap"_s));
    EXPECT_TRUE(QFileInfo::exists(records.Folder() + u"/qv-snap-7-7-2.snap"_s));
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log.join(u' ').contains(u"qv-snap-7-7-1"_s)) << Str(log.join(u' '));
    // Its record still names a running process, so RemoveLeftovers passed it over and the test
    // removes the snapshot itself.
    ASSERT_EQ(btrfs.Remove(running, error), S_OK);
}

// ---- LVM through recording stand-ins

class LvmSnapshotsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Bin = FDir.path() + u"/bin"_s;
        Record = FDir.path() + u"/commands.txt"_s;
        ASSERT_TRUE(QDir().mkpath(Bin));
        // lvs names the logical volume of the mapped device and lists one snapshot volume; it
        // knows no other.
        Script(u"lvs"_s,
               u"case \"$*\" in *vg0-home*) echo '  vg0/home';;\n"_s
               u"'--noheadings --separator / -o vg_name,lv_name') echo '  vg0/home';"_s
               u" echo '  vg0/qv-snap-9-9-9';;\n*) exit 5;; esac"_s);
        // The shell reads the variable when the script runs, so a test can make lvcreate fail by
        // setting it in its own environment; unset or empty means exit code 0. The mount script
        // works the same way.
        Script(u"lvcreate"_s, u"exit ${QV_FAIL_LVCREATE:-0}"_s);
        Script(u"lvremove"_s, u"exit 0"_s);
        Script(u"mount"_s, u"exit ${QV_FAIL_MOUNT:-0}"_s);
        Script(u"umount"_s, u"exit 0"_s);
        // Logs itself and then runs the given command with its arguments unchanged, so a call
        // through pkexec leaves two lines in the record.
        Script(u"pkexec"_s, u"exec \"$@\""_s);
        // Vol and Xfs are on the same mapped device and differ only in the file system type; Plain
        // is on an ordinary partition, so the provider must not support it.
        Vol = Mounts.Folder(u"home"_s);
        Mounts.Mount(u"/"_s, u"ext4"_s, u"/dev/sda2"_s, 8, 2);
        Mounts.Mount(Vol, u"ext4"_s, u"/dev/mapper/vg0-home"_s, 253, 0);
        Xfs = Mounts.Folder(u"xfs"_s);
        Mounts.Mount(Xfs, u"xfs"_s, u"/dev/mapper/vg0-home"_s, 253, 0);
        Plain = Mounts.Folder(u"plain"_s);
        Mounts.Mount(Plain, u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
        // The tools are given by full path, so the scripts are run whatever PATH holds.
        Tools.Lvs = Bin + u"/lvs"_s;
        Tools.Lvcreate = Bin + u"/lvcreate"_s;
        Tools.Lvremove = Bin + u"/lvremove"_s;
        Tools.Mount = Bin + u"/mount"_s;
        Tools.Umount = Bin + u"/umount"_s;
        Tools.Pkexec = Bin + u"/pkexec"_s;
        Tools.MountBase = FDir.path() + u"/snapshots"_s;
        Tools.AsRoot = true;
        SetSnapshotTools(Tools);
    }
    // The tools are set for the whole process and not for one provider, so the defaults have to
    // return before other tests run.
    void TearDown() override { SetSnapshotTools(TSnapshotTools()); }

    // Each script appends its name and arguments to Record before its body runs, so calls that
    // fail are recorded too. "$*" joins the arguments with blanks, so the record does not show
    // where one argument ends and the next begins.
    void Script(const QString& name, const QString& body)
    {
        const QString file = Bin + u'/' + name;
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(
            file,
            (u"#!/bin/sh\necho \""_s + name + u" $*\" >> '"_s + Record + u"'\n"_s + body + u'\n')
                .toUtf8()));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Reading also deletes the record, so each call returns only the commands run since the call
    // before. A test that wants to check two things about the same commands has to keep the list.
    QStringList Commands()
    {
        QStringList lines
            = QString::fromUtf8(test::ReadIfExists(Record)).split(u'\n', Qt::SkipEmptyParts);
        QFile::remove(Record);
        return lines;
    }

    QTemporaryDir FDir;
    test::TFakeMounts Mounts;
    QString Bin, Record, Vol, Xfs, Plain;
    // Kept as a member so that a test can change one setting and pass the whole set to
    // SetSnapshotTools again.
    TSnapshotTools Tools;
};

TEST_F(LvmSnapshotsTest, CommandLines)
{
    const QString name = u"qv-snap-12-34-5"_s;
    const QString dir = Tools.MountBase + u'/' + name;
    struct Case
    {
        const char* What;
        bool AsRoot;
        QString Volume;
        QString MountOptions;
    } cases[] = {
        {"as root", true, Vol, u"ro"_s},
        {"through pkexec", false, Vol, u"ro"_s},
        {"xfs keeps its origin's UUID", true, Xfs, u"ro,nouuid"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Tools.AsRoot = c.AsRoot;
        SetSnapshotTools(Tools);
        // The lines one tool call leaves in the record. As root, lvs gives "lvs ..." alone;
        // otherwise "pkexec <Bin>/lvs ..." comes first and "lvs ..." second.
        const auto run = [&](const QString& tool, const QString& args) {
            QStringList r;
            if (!c.AsRoot)
                r << u"pkexec "_s + Bin + u'/' + tool + u' ' + args;
            r << tool + u' ' + args;
            return r;
        };
        TLvmSnapshots lvm;
        TVolumeSnapshot snap;
        QString error;
        ASSERT_EQ(lvm.Create(c.Volume + u'/', name, snap, error), S_OK) << Str(error);
        EXPECT_EQ(Str(snap.Device), Str(dir));
        // The group vg0 comes from the answer of lvs, "vg0/home"; only the last part is the name
        // passed to Create.
        EXPECT_EQ(Str(snap.Snapshot), "vg0/" + Str(name));
        QStringList expected;
        // lvs turns the mapped device into vg0/home, lvcreate makes the snapshot of that volume,
        // and mount attaches it. 20%ORIGIN reserves a fifth of the origin's size for blocks that
        // change while the snapshot exists.
        expected << run(u"lvs"_s,
                        u"--noheadings --separator / -o vg_name,lv_name "
                        u"/dev/mapper/vg0-home"_s)
                 << run(u"lvcreate"_s,
                        u"--snapshot --permission r --extents 20%ORIGIN --name "_s + name
                            + u" vg0/home"_s)
                 << run(u"mount"_s,
                        u"-o "_s + c.MountOptions + u" /dev/vg0/"_s + name + u' ' + dir);
        // Comparing whole lists also checks the order and that no other command was run.
        EXPECT_EQ(Commands(), expected);
        // The mount script creates nothing, so this folder was made by Create itself.
        EXPECT_TRUE(QFileInfo(dir).isDir());

        ASSERT_EQ(lvm.Remove(snap, error), S_OK) << Str(error);
        expected.clear();
        // Unmounting has to come first, since LVM does not remove a volume that is in use; --yes
        // answers its question, as nobody is there to do so.
        expected << run(u"umount"_s, dir) << run(u"lvremove"_s, u"--yes vg0/"_s + name);
        EXPECT_EQ(Commands(), expected);
        EXPECT_FALSE(QFileInfo::exists(dir));
    }
}

TEST_F(LvmSnapshotsTest, FailuresLeaveNoSnapshotVolume)
{
    TLvmSnapshots lvm;
    TVolumeSnapshot snap;
    QString error;
    EXPECT_FALSE(lvm.Supports(Plain)) << "not on a logical volume";
    EXPECT_TRUE(lvm.Supports(Vol));
    // An unsupported volume is refused before lvcreate. The Commands() call below also empties the
    // record for the blocks that follow.
    EXPECT_EQ(lvm.Create(Plain, u"qv-snap-1-1-1"_s, snap, error), VSS_E_VOLUME_NOT_SUPPORTED);
    EXPECT_EQ(Commands().filter(u"lvcreate"_s).size(), 0);

    {
        // The variable must be gone again after this block: in the next one lvcreate has to
        // succeed, or mount would not be reached.
        test::TEnvVar fail("QV_FAIL_LVCREATE", u"5"_s);
        EXPECT_EQ(lvm.Create(Vol, u"qv-snap-1-1-2"_s, snap, error), VSS_E_PROVIDER_VETO);
        EXPECT_TRUE(error.startsWith(u"lvcreate (5)"_s)) << Str(error);
        // filter looks for part of a line, so a umount would be found here as well.
        EXPECT_EQ(Commands().filter(u"mount"_s).size(), 0);
    }
    {
        test::TEnvVar fail("QV_FAIL_MOUNT", u"32"_s);
        // Here lvcreate has succeeded and mount fails with 32, so a snapshot volume already exists
        // and has to be taken away again.
        EXPECT_EQ(lvm.Create(Vol, u"qv-snap-1-1-3"_s, snap, error), VSS_E_PROVIDER_VETO);
        EXPECT_TRUE(Commands().contains(u"lvremove --yes vg0/qv-snap-1-1-3"_s))
            << "a snapshot that cannot be mounted is removed again";
    }
    // Only the provider's own volumes are removed.
    TVolumeSnapshot foreign;
    // This is the origin volume with the live data. It must be refused by its name before any tool
    // is run, which the empty record shows.
    foreign.Snapshot = u"vg0/home"_s;
    EXPECT_EQ(lvm.Remove(foreign, error), VSS_E_OBJECT_NOT_FOUND);
    EXPECT_TRUE(Commands().isEmpty());
}

// Where device-mapper exists: a volume group of the test's own on a loop device, a file changed
// after the snapshot, read as it was from the snapshot, and nothing left afterwards.
// A record written before its snapshot was made has no volume group: the snapshot is looked
// up by its name, and one that was never made counts as removed.
TEST_F(LvmSnapshotsTest, RecordWrittenBeforeTheSnapshot)
{
    TLvmSnapshots lvm;
    TVolumeSnapshot planned;
    planned.Provider = u"lvm"_s;
    planned.Volume = Vol;
    planned.Name = u"qv-snap-9-9-9"_s;
    QString error;
    // Without a Snapshot, Remove searches the list of lvs, finds vg0/qv-snap-9-9-9 and so learns
    // the group. Device is empty too, so no umount appears among the commands.
    EXPECT_EQ(lvm.Remove(planned, error), S_OK) << Str(error);
    EXPECT_EQ(Commands(),
              (QStringList {u"lvs --noheadings --separator / -o vg_name,lv_name"_s,
                            u"lvremove --yes vg0/qv-snap-9-9-9"_s}));
    // This name is not in the list that lvs gives, so the search is the only command and no
    // lvremove follows.
    planned.Name = u"qv-snap-8-8-8"_s;
    EXPECT_EQ(lvm.Remove(planned, error), S_OK) << Str(error);
    EXPECT_EQ(Commands(), QStringList {u"lvs --noheadings --separator / -o vg_name,lv_name"_s});
}

TEST(LvmSnapshotsRealTest, OnALoopDevice)
{
    if (!QFileInfo::exists(u"/dev/mapper/control"_s))
        GTEST_SKIP() << "no device-mapper on this machine: LVM snapshots cannot be made here";
    const QStringList sbin {u"/usr/sbin"_s, u"/sbin"_s};
    for (const QString& tool : {u"lvcreate"_s, u"vgcreate"_s, u"pvcreate"_s, u"losetup"_s})
        if (QStandardPaths::findExecutable(tool, sbin).isEmpty()
            && QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << Str(tool) << " is not installed";
    if (test::RanInMountNamespace())
        return;
    QTemporaryDir dir;
    const QString image = dir.path() + u"/lvm.img"_s;
    QFile f(image);
    // 64 MiB leaves room for the 24 MiB volume made below and for the snapshot's space beside it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(qint64(64) << 20));
    f.close();
    QProcess losetup;
    // --find takes the first free loop device and --show prints its name, which is the only way
    // the test learns it.
    losetup.start(u"losetup"_s, {u"--find"_s, u"--show"_s, image});
    ASSERT_TRUE(losetup.waitForFinished());
    const QString loop = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
    if (loop.isEmpty())
        GTEST_SKIP() << "no loop device";
    // Volume groups belong to the whole machine and not to the mount namespace; the pid keeps test
    // runs at the same time from using one name.
    const QString vg = u"qvtest"_s + QString::number(::getpid());
    const QString mnt = dir.path() + u"/mnt"_s;
    QDir().mkpath(mnt);
    // The chain stops at the first step that fails. The result is kept and checked only at the
    // end, so that the clean-up runs for whatever part was made.
    const bool made = QProcess::execute(u"pvcreate"_s, {u"-qq"_s, loop}) == 0
        && QProcess::execute(u"vgcreate"_s, {u"-qq"_s, vg, loop}) == 0
        && QProcess::execute(u"lvcreate"_s, {u"-qq"_s, u"-L"_s, u"24M"_s, u"-n"_s, u"data"_s, vg})
            == 0
        && QProcess::execute(u"mkfs.ext4"_s, {u"-q"_s, u"/dev/"_s + vg + u"/data"_s}) == 0
        && QProcess::execute(u"mount"_s, {u"/dev/"_s + vg + u"/data"_s, mnt}) == 0;
    if (made) {
        // Only the mount folder differs from the defaults, so the snapshot is mounted inside the
        // test's temporary folder.
        TSnapshotTools tools;
        tools.MountBase = dir.path() + u"/snapshots"_s;
        SetSnapshotTools(tools);
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(mnt + u"/a.txt"_s, "before"));
        TLvmSnapshots lvm;
        TVolumeSnapshot snap;
        QString error;
        EXPECT_EQ(lvm.Create(mnt, u"qv-snap-1-2-3"_s, snap, error), S_OK) << Str(error);
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(mnt + u"/a.txt"_s, "after"));
        EXPECT_EQ(ReadAll(snap.Device + u"/a.txt"_s), QByteArray("before"));
        EXPECT_EQ(lvm.Remove(snap, error), S_OK) << Str(error);
        // lvs exits with an error for a volume it does not know, which shows that the snapshot is
        // really gone.
        EXPECT_NE(QProcess::execute(u"lvs"_s, {vg + u"/qv-snap-1-2-3"_s}), 0);
        // There is no fixture here whose TearDown would bring the defaults back.
        SetSnapshotTools(TSnapshotTools());
    }
    // Undone in the reverse order: a mounted volume keeps its group in use, and the group keeps
    // the loop device in use. -f also removes the volumes in the group without asking.
    QProcess::execute(u"umount"_s, {mnt});
    QProcess::execute(u"vgremove"_s, {u"-qq"_s, u"-f"_s, vg});
    QProcess::execute(u"losetup"_s, {u"-d"_s, loop});
    EXPECT_TRUE(made) << "the volume group could not be made";
}

TEST(SnapshotProvidersTest, NoneSupportsNothing)
{
    TNoSnapshots none;
    TVolumeSnapshot snap;
    QString error;
    EXPECT_FALSE(none.Supports(u"/"_s));
    EXPECT_EQ(none.Create(u"/"_s, u"qv-snap-1-1-1"_s, snap, error), VSS_E_VOLUME_NOT_SUPPORTED);
    const QTemporaryDir dir;
    EXPECT_EQ(SnapshotProviderFor(dir.path())->Name(), u"none"_s)
        << "a folder on no snapshot volume";
    // Names serve as folder, volume and record file names, so two calls in a row must already
    // differ.
    EXPECT_NE(NewSnapshotName(), NewSnapshotName());
    EXPECT_TRUE(NewSnapshotName().startsWith(u"qv-snap-"_s));
}

} // namespace
} // namespace qv
