// Backup runs that read their sources from a snapshot: a btrfs image mounted in the test's own
// mount namespace holds the sources; a file changed after the snapshot is backed up as it was,
// and no snapshot is left after the run, whether it ends well, is cancelled, or finds one left
// by a crashed run. Where no snapshot can be made the run reads the live files.
#include "engine/RunSnapshots.h"

#include "RunFiles.h"
#include "TaskFixture.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "base/WinDevUtils.h"
#include "engine/BackupJob.h"
#include "engine/RunProgress.h"
#include "platform/VolumeSnapshots.h"
#include "services/VssUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Lines;
using test::ReadAll;
using test::ReadIfExists;
using test::SourceFixture;
using test::Str;

// The run's snapshot, with what happens to the live volume right after it was made.
class TWatchedSnapshots : public TVssRunSnapshots
{
public:
    using TVssRunSnapshots::TVssRunSnapshots;
    std::function<void()> AfterCreate;
    QString Device;
    bool Made = false;

    bool CreateSnapshot(const QString& drive, const QStringList& folders,
                        const std::function<void(const QString&)>& status, QString& device,
                        QString& docFile) override
    {
        Made = TVssRunSnapshots::CreateSnapshot(drive, folders, status, device, docFile);
        Device = device;
        if (AfterCreate)
            AfterCreate();
        return Made;
    }
};

// The run's display, keeping every prompt it was given.
class TPromptsProgress : public TRunProgress
{
public:
    using TRunProgress::TRunProgress;
    QStringList Prompts;
    void SetPrompt(const QString& text) override
    {
        Prompts << text;
        TRunProgress::SetPrompt(text);
    }
};

class RunSnapshotsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Base = QFileInfo(FDir.path()).canonicalFilePath();
        Dest = Base + u"/dest"_s;
        TaskFile = Base + u"/tasks/job.buj"_s;
        LogFile = Base + u"/logs/job.log"_s;
        for (const char* sub : {"logs", "tmp", "settings", "tasks", "state"})
            ASSERT_TRUE(QDir().mkpath(Base + u'/' + QString::fromLatin1(sub)));
        FOldSettings = ProgramSettings;
        FOldSettingsDir = SettingsDir;
        FOldTempDir = ActiveTempDir;
        FOldDefaultTempDir = DefaultTempDir;
        ProgramSettings.Directories.LogDir = Base + u"/logs"_s;
        ProgramSettings.Directories.TempDir = Base + u"/tmp"_s;
        ProgramSettings.OtherSettings.DefDriveId = u"Drv?"_s;
        ProgramSettings.OtherSettings.VssLog = true;
        SettingsDir = Base + u"/settings/"_s;
        ActiveTempDir = DefaultTempDir = Base + u"/tmp/"_s;
        State = std::make_unique<test::TEnvVar>("XDG_STATE_HOME", Base + u"/state"_s);
    }
    void TearDown() override
    {
        ProgramSettings = FOldSettings;
        SettingsDir = FOldSettingsDir;
        ActiveTempDir = FOldTempDir;
        DefaultTempDir = FOldDefaultTempDir;
        if (!Mnt.isEmpty())
            QProcess::execute(u"umount"_s, {Mnt});
    }

    // Mounts a btrfs image at Mnt; False when the test does not go on here.
    bool MountedBtrfs()
    {
        if (test::RanInMountNamespace())
            return false;
        const QString mkfs = QStandardPaths::findExecutable(
            u"mkfs.btrfs"_s, {u"/usr/sbin"_s, u"/sbin"_s, u"/usr/bin"_s});
        if (mkfs.isEmpty()) {
            ADD_FAILURE() << "tools/setup installs btrfs-progs";
            return false;
        }
        const QString image = Base + u"/btrfs.img"_s;
        QFile f(image);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(qint64(128) << 20));
        f.close();
        EXPECT_EQ(QProcess::execute(mkfs, {u"-q"_s, image}), 0);
        const QString mnt = Base + u"/mnt"_s;
        QDir().mkpath(mnt);
        if (QProcess::execute(u"mount"_s, {u"-o"_s, u"loop"_s, image, mnt}) != 0) {
            [] { GTEST_SKIP() << "no loop device or no btrfs in the kernel"; }();
            return false;
        }
        Mnt = mnt;
        return true;
    }

    void MakeSources(const QString& root)
    {
        Src = root + u"/data"_s;
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/a.txt"_s, "as at the snapshot"));
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/sub/b.txt"_s, "bee"));
    }

    QJsonObject Desc() const
    {
        return QJsonObject {
            {u"destination"_s, Dest},
            {u"layout"_s, 2},
            {u"method"_s, u"update"_s},
            {u"form"_s, u"plain"_s},
            {u"log"_s, QJsonObject {{u"mode"_s, 3 | 0x100}, {u"name"_s, LogFile}}},
            {u"sources"_s, QJsonArray {SourceFixture(Src)}},
            {u"keys"_s, Keys},
        };
    }

    TBuResult Run(TWatchedSnapshots& snapshots)
    {
        test::WriteTaskFixture(TaskFile, Desc());
        TJobInputs inputs;
        inputs.Snapshots = &snapshots;
        TPromptsProgress progress(Main);
        Progress = &progress;
        TBuResult result = brError;
        {
            TBackupJob job(Main, inputs, &progress);
            result = job.RunTaskFile(0, iaQuiet, TaskFile);
        }
        Progress = nullptr;
        Prompts = progress.Prompts;
        Log = Lines(LogFile);
        return result;
    }

    // The snapshots left on the btrfs volume, and the records of snapshots in use.
    QStringList SnapshotsLeft() const
    {
        QStringList left
            = QDir(Mnt + u"/.qv-snapshots"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        left << QDir(VssRecordFolder()).entryList(QDir::Files);
        return left;
    }
    bool HasLine(const QString& start) const
    {
        return std::any_of(Log.begin(), Log.end(),
                           [&start](const QString& l) { return l.startsWith(start); });
    }
    QString LogText() const { return Log.join(u'\n'); }

    QTemporaryDir FDir;
    QString Base, Mnt, Src, Dest, TaskFile, LogFile;
    TMainWindowServices Main;
    TRunProgress* Progress = nullptr;
    QStringList Log;
    QStringList Prompts; // what the display of the last run showed as its prompt
    QJsonObject Keys {{u"UseVss"_s, 1}}; // the task's further settings
    std::unique_ptr<test::TEnvVar> State;

private:
    TQvSettings FOldSettings;
    QString FOldSettingsDir, FOldTempDir, FOldDefaultTempDir;
};

TEST_F(RunSnapshotsTest, ChangedFileIsBackedUpAsAtTheSnapshot)
{
    if (!MountedBtrfs())
        return;
    ASSERT_NO_FATAL_FAILURE(MakeSources(Mnt));
    TWatchedSnapshots snapshots(ProgramSettings);
    snapshots.AfterCreate = [this, &snapshots] {
        EXPECT_EQ(SnapshotsLeft().size(), 2) << "the snapshot and its record";
        test::WriteFile(Src + u"/a.txt"_s, "changed after the snapshot");
        test::WriteFile(Src + u"/new.txt"_s, "new");
        EXPECT_EQ(ReadAll(snapshots.Device + u"/data/a.txt"_s), QByteArray("as at the snapshot"));
    };
    const TBuResult result = Run(snapshots);
    EXPECT_EQ(result, brOK) << Str(LogText());
    ASSERT_TRUE(snapshots.Made) << Str(
        LogText()) << Str(QString::fromUtf8(ReadIfExists(Base + u"/logs/QvVss.log"_s)));
    EXPECT_EQ(ReadAll(Dest + u"/a.txt"_s), QByteArray("as at the snapshot"));
    EXPECT_EQ(ReadAll(Dest + u"/sub/b.txt"_s), QByteArray("bee"));
    EXPECT_FALSE(QFileInfo::exists(Dest + u"/new.txt"_s)) << "not in the snapshot";
    EXPECT_TRUE(QFileInfo::exists(Dest + u"/VssBackupDoc.xml"_s))
        << Str(test::Tree(Dest).join(u' '));
    EXPECT_TRUE(HasLine(u"  ### Creating a Volume Shadow Copy for drive "_s + Mnt))
        << Str(LogText());
    EXPECT_TRUE(HasLine(u"  ### Volume Shadow Copy was created: "_s + snapshots.Device));
    EXPECT_TRUE(HasLine(u"  ### Deleting Volume Shadow Copy for drive "_s + Mnt));
    EXPECT_FALSE(HasLine(u"  *** "_s)) << Str(LogText());
    EXPECT_TRUE(SnapshotsLeft().isEmpty()) << Str(SnapshotsLeft().join(u' '));
    EXPECT_FALSE(QFileInfo::exists(snapshots.Device));
    EXPECT_FALSE(snapshots.HoldsSnapshot());
    const QString vssLog = QString::fromUtf8(ReadIfExists(Base + u"/logs/QvVss.log"_s));
    EXPECT_TRUE(vssLog.contains(u"Quillon is creating a Volume Shadow Copy: "_s)) << Str(vssLog);
    EXPECT_TRUE(vssLog.contains(u"Starting snapshot creation for \""_s + Mnt + u"/\""_s));
}

// Without the side log no file is written, yet the steps still reach the display.
TEST_F(RunSnapshotsTest, StatusTextsReachTheDisplayWithoutSideLog)
{
    if (!MountedBtrfs())
        return;
    ASSERT_NO_FATAL_FAILURE(MakeSources(Mnt));
    ProgramSettings.OtherSettings.VssLog = false;
    TWatchedSnapshots snapshots(ProgramSettings);
    EXPECT_EQ(Run(snapshots), brOK) << Str(LogText());
    EXPECT_TRUE(snapshots.Made);
    EXPECT_FALSE(QFileInfo::exists(Base + u"/logs/QvVss.log"_s));
    EXPECT_TRUE(Prompts.contains(u"Creating a Volume Shadow Copy for drive "_s + Mnt))
        << Str(Prompts.join(u'\n'));
    for (const QString& step :
         {u"Initializing IVssBackupComponents Interface ..."_s,
          u"Add volumes to snapshot set ..."_s, u"Creating the shadow copy ..."_s,
          u"Shadow copy set successfully created"_s})
        EXPECT_TRUE(Prompts.contains(step)) << Str(step) << "\n" << Str(Prompts.join(u'\n'));
}

// However the run ends after its snapshot was made, the snapshot goes.
TEST_F(RunSnapshotsTest, SnapshotIsReleasedWhateverTheRunsEnd)
{
    if (!MountedBtrfs())
        return;
    ASSERT_NO_FATAL_FAILURE(MakeSources(Mnt));
    struct Case
    {
        const char* What;
        bool Cancel;
        bool DestIsFile;
    } cases[] = {
        {"cancelled", true, false},
        {"destination fails", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        QFile::remove(Dest);
        QDir(Dest).removeRecursively();
        if (c.DestIsFile) {
            ASSERT_NO_FATAL_FAILURE(test::WriteFile(Dest, "a file where the folder must be"));
        }
        TWatchedSnapshots snapshots(ProgramSettings);
        if (c.Cancel)
            snapshots.AfterCreate = [this] { emit Progress->CancelRequested(false); };
        EXPECT_EQ(Run(snapshots), brError) << Str(LogText());
        ASSERT_TRUE(snapshots.Made) << Str(LogText());
        EXPECT_TRUE(HasLine(u"  ### Deleting Volume Shadow Copy for drive "_s + Mnt))
            << Str(LogText());
        EXPECT_TRUE(SnapshotsLeft().isEmpty()) << Str(SnapshotsLeft().join(u' '));
        EXPECT_FALSE(QFileInfo::exists(snapshots.Device));
    }
    // A snapshot whose run never reached its end part goes with the object that holds it.
    {
        TVssRunSnapshots snapshots(ProgramSettings);
        QString device, doc;
        ASSERT_TRUE(snapshots.CreateSnapshot(Mnt, {Src}, nullptr, device, doc));
        EXPECT_TRUE(QFileInfo::exists(device + u"/data/a.txt"_s));
    }
    EXPECT_TRUE(SnapshotsLeft().isEmpty()) << Str(SnapshotsLeft().join(u' '));
}

// A source at the volume's root holds the folder of the snapshots themselves: nothing of it is
// in the snapshot, and the walk does not enter it.
TEST_F(RunSnapshotsTest, SnapshotFolderIsNotWalked)
{
    if (!MountedBtrfs())
        return;
    ASSERT_NO_FATAL_FAILURE(MakeSources(Mnt));
    Src = Mnt;
    TWatchedSnapshots snapshots(ProgramSettings);
    snapshots.AfterCreate = [this] {
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/later/x.txt"_s, "made after"));
    };
    EXPECT_EQ(Run(snapshots), brOK) << Str(LogText());
    ASSERT_TRUE(snapshots.Made);
    EXPECT_EQ(test::Tree(Dest),
              (QStringList {u"VssBackupDoc.xml"_s, u"data/a.txt"_s, u"data/sub/b.txt"_s}));
    EXPECT_FALSE(LogText().contains(u"Current directory: \""_s + snapshots.Device))
        << Str(LogText());
    EXPECT_FALSE(LogText().contains(u"later"_s)) << "a folder made after the snapshot";
    EXPECT_FALSE(QFileInfo::exists(Dest + u"/later"_s));
    EXPECT_TRUE(SnapshotsLeft().isEmpty());
}

// A source inside a nested subvolume, or above one, is read from a snapshot that holds the
// nested subvolume as the live tree does: its files are backed up as they were when the
// snapshot was made, and above it the walk meets it as the live walk does (a folder on a device
// of its own), never as an empty folder. No snapshot of it is left after the run.
TEST_F(RunSnapshotsTest, NestedSubvolumesAreReadAsAtTheSnapshot)
{
    if (!MountedBtrfs())
        return;
    ASSERT_NO_FATAL_FAILURE(MakeSources(Mnt));
    ASSERT_EQ(
        QProcess::execute(u"btrfs"_s, {u"-q"_s, u"subvolume"_s, u"create"_s, Mnt + u"/data/vol"_s}),
        0);
    const QString nested = Mnt + u"/data/vol/docs/c.txt"_s;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(nested, "as at the snapshot"));
    struct TCase
    {
        const char* What;
        QString Source;
        bool FollowJunctions;
        QStringList Tree; // the destination after the run
        QString Line; // a line of the log
    };
    const TCase cases[] = {
        {"source in the nested subvolume",
         Mnt + u"/data/vol/docs"_s,
         false,
         {u"VssBackupDoc.xml"_s, u"c.txt"_s},
         u"-> Copied: \"c.txt\""_s},
        {"source above it",
         Mnt + u"/data"_s,
         false,
         {u"VssBackupDoc.xml"_s, u"a.txt"_s, u"sub/b.txt"_s},
         u"Directory junction: \""_s + Mnt + u"/data/vol/\" => \""_s + Mnt
             + u"/data/vol\" - ignored"_s},
        {"source above it, junctions followed",
         Mnt + u"/data"_s,
         true,
         {u"VssBackupDoc.xml"_s, u"a.txt"_s, u"sub/b.txt"_s, u"vol/docs/c.txt"_s},
         u"-> Copied: \"vol/docs/c.txt\""_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QDir(Dest).removeRecursively();
        Src = c.Source;
        Keys = QJsonObject {{u"UseVss"_s, 1}};
        if (c.FollowJunctions) {
            Keys.insert(u"IgnoreJunctions"_s, 0);
            Keys.insert(u"AllowJunctions"_s, 1);
        }
        TWatchedSnapshots snapshots(ProgramSettings);
        snapshots.AfterCreate
            = [&nested] { test::WriteFile(nested, "changed after the snapshot"); };
        EXPECT_EQ(Run(snapshots), brOK) << Str(LogText());
        ASSERT_TRUE(snapshots.Made) << Str(LogText());
        EXPECT_EQ(test::Tree(Dest), c.Tree) << Str(LogText());
        EXPECT_TRUE(LogText().contains(c.Line)) << Str(c.Line) << "\n" << Str(LogText());
        const QString copy = c.Tree.contains(u"c.txt"_s) ? u"/c.txt"_s : u"/vol/docs/c.txt"_s;
        if (c.Tree.contains(copy.mid(1))) {
            EXPECT_EQ(ReadIfExists(Dest + copy), QByteArray("as at the snapshot"));
        }
        EXPECT_TRUE(SnapshotsLeft().isEmpty()) << Str(SnapshotsLeft().join(u' '));
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(nested, "as at the snapshot"));
    }
    const QByteArray subvolumes = test::RunTool(u"btrfs"_s, {u"subvolume"_s, u"list"_s, Mnt});
    EXPECT_EQ(subvolumes.count('\n'), 1)
        << "only the nested subvolume itself: " << subvolumes.toStdString();
}

// A run that crashed left its snapshot and record; the next run removes both before it makes
// its own.
TEST_F(RunSnapshotsTest, LeftoverOfACrashedRunIsRemovedByTheNext)
{
    if (!MountedBtrfs())
        return;
    ASSERT_NO_FATAL_FAILURE(MakeSources(Mnt));
    TBtrfsSnapshots btrfs;
    TVolumeSnapshot crashed;
    QString error;
    ASSERT_EQ(btrfs.Create(Mnt, u"qv-snap-1-1-1"_s, crashed, error), S_OK) << Str(error);
    TSnapshotRecords records(VssRecordFolder());
    ASSERT_TRUE(records.Add(crashed));
    // The process that made it has ended.
    QProcess ended;
    ended.start(u"true"_s, {});
    ASSERT_TRUE(ended.waitForFinished());
    const QString record = VssRecordFolder() + u"/qv-snap-1-1-1.snap"_s;
    QByteArray text = ReadAll(record);
    const qsizetype at = text.indexOf("Pid=");
    text.replace(at, text.indexOf('\n', at) - at, "Pid=" + QByteArray::number(ended.processId()));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(record, text));

    TWatchedSnapshots snapshots(ProgramSettings);
    snapshots.AfterCreate = [this, &crashed] {
        EXPECT_FALSE(QFileInfo::exists(crashed.Device)) << "removed before the new snapshot";
        EXPECT_EQ(SnapshotsLeft().size(), 2) << Str(SnapshotsLeft().join(u' '));
    };
    EXPECT_EQ(Run(snapshots), brOK) << Str(LogText());
    EXPECT_TRUE(snapshots.Made);
    EXPECT_TRUE(SnapshotsLeft().isEmpty()) << Str(SnapshotsLeft().join(u' '));
    EXPECT_TRUE(
        QString::fromUtf8(ReadIfExists(Base + u"/logs/QvVss.log"_s))
            .contains(u"- Removed the snapshot \"qv-snap-1-1-1\" left by an earlier run"_s));
}

// On a volume no provider can snapshot the run says so and copies the live files.
TEST_F(RunSnapshotsTest, WithoutSnapshotTheLiveFilesAreRead)
{
    ASSERT_NO_FATAL_FAILURE(MakeSources(Base));
    const TSnapshotTools tools = SnapshotTools();
    TSnapshotTools none = tools;
    none.Lvs = Base + u"/no-lvs"_s; // no LVM tools: the volume is on no logical volume
    SetSnapshotTools(none);
    // The machine's own volumes are never snapshotted by a test.
    if (TBtrfsSnapshots().Supports(ExtractFileDrive(Src))) {
        SetSnapshotTools(tools);
        GTEST_SKIP() << "the test's folder lies on a btrfs subvolume of the machine";
    }
    TWatchedSnapshots snapshots(ProgramSettings);
    const TBuResult result = Run(snapshots);
    SetSnapshotTools(tools);
    EXPECT_EQ(result, brOK) << Str(LogText());
    EXPECT_FALSE(snapshots.Made);
    EXPECT_TRUE(HasLine(u"  *** Creating of Volume Shadow Copy for drive "_s)) << Str(LogText());
    EXPECT_EQ(ReadAll(Dest + u"/a.txt"_s), QByteArray("as at the snapshot"));
    EXPECT_FALSE(QFileInfo::exists(Dest + u"/VssBackupDoc.xml"_s));
    EXPECT_TRUE(QString::fromUtf8(ReadIfExists(Base + u"/logs/QvVss.log"_s))
                    .contains(u"Snapshot creation failed"_s));
}

} // namespace
} // namespace qv
