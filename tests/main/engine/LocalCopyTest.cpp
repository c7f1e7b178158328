#include "engine/LocalCopy.h"

#include "base/BuConsts.h"
#include "base/QvUtils.h"
#include "engine/CopyResult.h"
#include "files/AesLib.h"
#include "files/FileAttributes.h"
#include "files/FileErrors.h"
#include "files/LongPaths.h"
#include "files/RestoreThread.h"
#include "platform/FileModes.h"
#include "task/TaskData.h"

#include "CopyWorkerDoubles.h"
#include "EngineDoubles.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::ReadAll;
using test::ReadIfExists;
using test::RunTool;
using test::WriteFile;

// The real calls without the pauses between attempts.
class TNoWaitFs : public TDestFileSystem
{
public:
    void Sleep(qint64 /*msecs*/) override { }
};

class LocalCopyTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Src = FDir.filePath(u"src"_s);
        Dst = FDir.filePath(u"dst"_s);
        ASSERT_TRUE(QDir().mkpath(Src));
        ASSERT_TRUE(QDir().mkpath(Dst));
        Task.CreationTime = false;
        Task.TargetType = fsExt4;
        State.SourceType = fsExt4;
        State.BaseDir = Dst;
        Run.CurDir = Dst;
        Dir.Root = Src;
        Dir.DestRoot = Dst;
    }

    TSelectedFile Source(const QString& rel) { return test::SelectedFile(Src, rel); }

    // Made at first use, so that a test can set the task and the run's values first.
    TLocalCopyLauncher& Launcher()
    {
        if (!FLauncher)
            FLauncher = std::make_unique<TLocalCopyLauncher>(Task, CopyRun, State, Log, Progress,
                                                             Supervisor, Ops, Volume, Services);
        return *FLauncher;
    }

    // The decision for the file Rel of the source; a copy it starts stays pending.
    TFileDecision Decide(const QString& rel, const QString& destDir = QString())
    {
        TCopyDecision decision(Task, Log, Progress, Ops, Fs, Volume, Launcher());
        return decision.DecideFile(Source(rel), destDir.isEmpty() ? Dst : destDir, Run, Dir);
    }

    // The decision, then the finishing and evaluation of the copy it started.
    TEvalOutcome Copy(const QString& rel, const QString& destDir = QString())
    {
        const TFileDecision r = Decide(rel, destDir);
        EXPECT_EQ(r.Result, coCopied) << rel.toStdString();
        EXPECT_TRUE(Launcher().CopyPending());
        const TEvalOutcome outcome = Launcher().FinishPendingCopy();
        EXPECT_FALSE(Launcher().CopyPending());
        return outcome;
    }

    // What stat shows of Path in Format.
    static QString Stat(const QString& format, const QString& path)
    {
        return QString::fromUtf8(RunTool(u"stat"_s, {u"-c"_s, format, path})).trimmed();
    }

    // The names in Dst.
    QStringList DestFiles() const
    {
        return QDir(Dst).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir FDir;
    QString Src, Dst;
    TTaskData Task;
    TRunState State;
    test::TRecordingLog Log;
    test::TFakeProgress Progress;
    TNoWaitFs Fs;
    TDestFileOps Ops {TDestOptions(), Log, Progress, Fs};
    TDestinationVolume Volume;
    TLocalResultServices Services {Ops};
    TSystemCopyClock Clock;
    TCopySupervisor Supervisor {Task, State, Progress, Clock};
    TLocalCopyRun CopyRun;
    TDecisionRun Run;
    TScanCounters Counters;
    TScanDirContext Dir {Counters, QString(), QString(), QString()};
    std::unique_ptr<TLocalCopyLauncher> FLauncher;
};

// A new file: written under its temporary name by the engine's worker, then put in place with
// the source's last-write time.
TEST_F(LocalCopyTest, PlainCopyOfNewFile)
{
    const QByteArray data = QByteArray(300000, 'x') + "end";
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/a.txt"_s, data));
    ASSERT_EQ(
        QProcess::execute(u"touch"_s, {u"-d"_s, u"2021-03-04 05:06:07.5"_s, Src + u"/a.txt"_s}), 0);
    EXPECT_EQ(Copy(u"a.txt"_s), eoContinue);
    EXPECT_EQ(DestFiles(), QStringList {u"a.txt"_s});
    RunTool(u"cmp"_s, {Src + u"/a.txt"_s, Dst + u"/a.txt"_s});
    EXPECT_EQ(Stat(u"%Y"_s, Dst + u"/a.txt"_s), Stat(u"%Y"_s, Src + u"/a.txt"_s));
    EXPECT_EQ(Counters.CopyCount, 1);
    EXPECT_EQ(Counters.ErrorCount, 0);
    EXPECT_EQ(Counters.CopiedBytes, data.size());
    EXPECT_TRUE(Log.Contains(u"Copied: \"a.txt\""_s)) << Log.Lines().join(u'\n').toStdString();
    EXPECT_FALSE(Launcher().PendingCopy().Valid);
    // The worker reported to the supervision, which drove the display.
    EXPECT_EQ(Progress.Action, acCopy);
    EXPECT_EQ(Progress.StepPercent, 100);
}

// The run's values for the workers: the private temporary folder unless one is configured,
// the task's priority where it is one.
TEST(LocalCopyRun, ValuesOfTask)
{
    TTaskData task;
    TQvSettings settings;
    settings.OtherSettings.MaxWaitTime = 7;
    task.TaskPriority = 5;
    const QString savedTemp = ActiveTempDir;
    ActiveTempDir.clear();
    TLocalCopyRun run = LocalCopyRunOf(task, settings);
    EXPECT_EQ(run.MaxWaitTime, 7);
    EXPECT_EQ(run.CopyPriority, QThread::HighestPriority);
    ASSERT_FALSE(run.TempDir.isEmpty());
    EXPECT_EQ(run.TempDir, GetProgramTempDir());
    EXPECT_EQ(QFileInfo(run.TempDir).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());
    task.TaskPriority = 9;
    QTemporaryDir configured;
    ActiveTempDir = configured.filePath(u"tmp"_s);
    run = LocalCopyRunOf(task, settings);
    EXPECT_EQ(run.CopyPriority, QThread::NormalPriority);
    EXPECT_EQ(run.TempDir, ActiveTempDir);
    EXPECT_TRUE(QFileInfo(ActiveTempDir).isDir());
    ActiveTempDir = savedTemp;
}

// Text that compresses, with a stretch that does not.
QByteArray SampleData()
{
    QByteArray data;
    for (int i = 0; i < 4000; ++i)
        data += "line " + QByteArray::number(i) + " of the sample\n";
    quint32 x = 12345;
    for (int i = 0; i < 70000; ++i) {
        x = x * 1103515245u + 12345u;
        data += char(x >> 24);
    }
    return data;
}

struct TFormCase
{
    const char* Name;
    bool Compress;
    bool AsZip;
    bool Encrypt;
    bool Verify;
    const char16_t* Ext;
};

// Every form of a copy, read back by an independent tool or, where none exists, by our own
// reader; each gets the source's last-write time.
TEST_F(LocalCopyTest, EveryFormReadsBack)
{
    const QByteArray data = SampleData();
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/data.bin"_s, data));
    ASSERT_EQ(
        QProcess::execute(u"touch"_s, {u"-d"_s, u"2022-07-08 09:10:11"_s, Src + u"/data.bin"_s}),
        0);
    const QByteArray password = "Secret pass";
    TLentObject<TEncryption> lender(
        [password] { return std::make_shared<TEncryption>(password, 3, 65536); });
    const TFormCase cases[] = {
        {"plain", false, false, false, false, u""},
        {"plain verified", false, false, false, true, u""},
        {"gzip", true, false, false, true, u".gz"},
        {"encrypted", false, false, true, false, u".enc"},
        {"gzip encrypted", true, false, true, true, u".gze"},
        {"zip", true, true, false, true, u".zip"},
        {"zip stored", false, true, false, false, u".zip"},
    };
    for (const TFormCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString destDir = Dst + u'/' + QString::fromUtf8(c.Name).replace(u' ', u'_');
        Task.Compress = c.Compress;
        Task.CompressAsZip = c.AsZip;
        Task.Verify = c.Verify;
        Log.Entries.clear();
        CopyRun.Encryption = c.Encrypt ? &lender : nullptr;
        Run.Encryption = c.Encrypt ? lender.Get().get() : nullptr;
        FLauncher.reset();
        EXPECT_EQ(Copy(u"data.bin"_s, destDir), eoContinue);
        const QString eName = destDir + u"/data.bin"_s + QString::fromUtf16(c.Ext);
        EXPECT_EQ(QDir(destDir).entryList(QDir::Files | QDir::Hidden),
                  QStringList {QFileInfo(eName).fileName()});
        EXPECT_EQ(Stat(u"%Y"_s, eName), Stat(u"%Y"_s, Src + u"/data.bin"_s));

        const QString back = FDir.filePath(u"back"_s);
        QFile::remove(back);
        if (c.AsZip) {
            RunTool(u"unzip"_s, {u"-tq"_s, eName});
            const QByteArray read = RunTool(test::Python,
                                            {u"-c"_s,
                                             u"import sys, zipfile\n"
                                             "z = zipfile.ZipFile(sys.argv[1])\n"
                                             "names = z.namelist()\n"
                                             "assert names == ['data.bin'], names\n"
                                             "sys.stdout.buffer.write(z.read(names[0]))\n"_s,
                                             eName});
            EXPECT_TRUE(read == data);
        } else if (c.Compress && !c.Encrypt) {
            RunTool(u"gzip"_s, {u"-t"_s, eName});
            EXPECT_TRUE(RunTool(u"gzip"_s, {u"-dc"_s, eName}) == data);
        } else if (c.Encrypt) {
            TEncryption reader(password, 3, 65536);
            std::unique_ptr<TCopyThread> restore;
            if (c.Compress)
                restore = std::make_unique<TGUnZipThread>(eName, back, &reader, true, 0);
            else
                restore = std::make_unique<TDecryptThread>(eName, back, &reader, true, 0);
            restore->Execute();
            EXPECT_EQ(restore->ErrorCode(), 0) << restore->SysErrorMsg().toStdString();
            EXPECT_TRUE(ReadIfExists(back) == data);
        } else {
            RunTool(u"cmp"_s, {Src + u"/data.bin"_s, eName});
        }
        EXPECT_EQ(Counters.ErrorCount, 0) << Log.Lines().join(u'\n').toStdString();
        EXPECT_EQ(Log.Contains(u"Copied and verified: \"data.bin\""_s), c.Verify);
    }
    EXPECT_EQ(Counters.CopyCount, int(std::size(cases)));
}

// Mode, extended attributes and the access list go with the file when the task asks for them;
// an ordinary user's own file carries them over too.
TEST_F(LocalCopyTest, ModeXattrsAndAclCarriedOver)
{
    if (test::RanAsNobody())
        return;
    const QString source = Src + u"/doc.txt"_s;
    ASSERT_NO_FATAL_FAILURE(WriteFile(source, "document", mode_t(0640)));
    if (QProcess::execute(u"setfattr"_s, {u"-n"_s, u"user.note"_s, u"-v"_s, u"hello"_s, source})
            != 0
        || QProcess::execute(u"setfacl"_s, {u"-m"_s, u"u:root:r"_s, source}) != 0)
        GTEST_SKIP() << "the temporary folder keeps no user xattrs or ACLs";
    ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2020-01-02 03:04:05.1234567"_s, source}),
              0);
    Task.CopyPermissions = true;
    Task.CopyAltStreams = true;
    EXPECT_EQ(Copy(u"doc.txt"_s), eoContinue);
    const QString dest = Dst + u"/doc.txt"_s;
    EXPECT_EQ(Stat(u"%a"_s, dest), u"640"_s);
    EXPECT_EQ(Stat(u"%y"_s, dest), Stat(u"%y"_s, source));
    EXPECT_EQ(RunTool(u"getfattr"_s, {u"--only-values"_s, u"-n"_s, u"user.note"_s, dest}),
              QByteArray("hello"));
    EXPECT_TRUE(RunTool(u"getfacl"_s, {u"-cp"_s, dest}).contains("user:root:r--"))
        << RunTool(u"getfacl"_s, {u"-cp"_s, dest}).toStdString();
    EXPECT_EQ(Counters.WarningCount, 0) << Log.Lines().join(u'\n').toStdString();
    EXPECT_TRUE(Log.Contains(u"Copy alternate data streams, Copy file permissions"_s));
}

// A changed file replaces the old one only once its copy is complete; the old one becomes its
// security copy.
TEST_F(LocalCopyTest, ReplacedFileKeptAsSecurityCopy)
{
    ASSERT_NO_FATAL_FAILURE(WriteFile(Dst + u"/a.txt"_s, "old data"));
    ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2020-01-01"_s, Dst + u"/a.txt"_s}), 0);
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/a.txt"_s, "new data"));
    Task.BakFiles = true;
    Task.BakSec.DirMode = sdNone;
    Task.BakSec.FileSuffix = u"bak"_s;
    Task.BakSec.MaxHist = 1;
    EXPECT_EQ(Copy(u"a.txt"_s), eoContinue);
    EXPECT_EQ(DestFiles(), (QStringList {u"a.bak.txt"_s, u"a.txt"_s}));
    EXPECT_EQ(ReadAll(Dst + u"/a.txt"_s), QByteArray("new data"));
    EXPECT_EQ(ReadAll(Dst + u"/a.bak.txt"_s), QByteArray("old data"));
    EXPECT_TRUE(Log.Contains(u"Copied: \"a.txt\" (U)"_s)) << Log.Lines().join(u'\n').toStdString();
}

// The aged security copies of an unchanged file go by the finishing's own names (with the
// method's extension); the first MinHist versions stay whatever their age, fresh ones too.
TEST_F(LocalCopyTest, AgedVersionsOfUnchangedFile)
{
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/a.txt"_s, "same"));
    Task.Compress = true;
    EXPECT_EQ(Copy(u"a.txt"_s), eoContinue);
    Task.BakFiles = true;
    Task.BakSec.DirMode = sdNone;
    Task.BakSec.FileSuffix = u"bak-#"_s;
    Task.BakSec.MaxHist = 5;
    Task.BakSec.MinHist = 2;
    Task.BakSec.AgeInWeeks = 2;
    CopyRun.Now = [] { return DateTimeFromQDateTime(QDateTime(QDate(2026, 6, 15), QTime(12, 0))); };
    FLauncher.reset();
    for (const char* name : {"a.bak-1.txt.gz", "a.bak-2.txt.gz", "a.bak-3.txt.gz", "a.bak-4.txt.gz",
                             "a.bak-5.txt.gz"}) {
        const QString path = Dst + u'/' + QString::fromUtf8(name);
        ASSERT_NO_FATAL_FAILURE(WriteFile(path, name));
        ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2026-05-01 12:00"_s, path}), 0);
    }
    // Within the age limit.
    ASSERT_EQ(
        QProcess::execute(u"touch"_s, {u"-d"_s, u"2026-06-10 12:00"_s, Dst + u"/a.bak-4.txt.gz"_s}),
        0);
    EXPECT_EQ(Decide(u"a.txt"_s).Result, coUnchanged);
    EXPECT_EQ(DestFiles(),
              (QStringList {u"a.bak-1.txt.gz"_s, u"a.bak-2.txt.gz"_s, u"a.bak-4.txt.gz"_s,
                            u"a.txt.gz"_s}));

    // One copy without numbers: the mask of its suffix finds it.
    Task.BakSec.FileSuffix = u"old"_s;
    Task.BakSec.MaxHist = 1;
    FLauncher.reset();
    for (const char* name : {"a.old.txt.gz", "b.old.txt.gz"}) {
        const QString path = Dst + u'/' + QString::fromUtf8(name);
        ASSERT_NO_FATAL_FAILURE(WriteFile(path, name));
        ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2026-05-01 12:00"_s, path}), 0);
    }
    EXPECT_EQ(Decide(u"a.txt"_s).Result, coUnchanged);
    EXPECT_FALSE(QFile::exists(Dst + u"/a.old.txt.gz"_s));
    EXPECT_TRUE(QFile::exists(Dst + u"/b.old.txt.gz"_s)) << "another file's copy";
}

// The scan stops while a copy is pending: the worker is cancelled and waited for, and neither
// its temporary file nor a new file is left; the old file stays. A copy that had completed
// before the stop is given up the same way.
TEST_F(LocalCopyTest, PendingCopyGivenUpAtStop)
{
    Task.TaskBufferSize = 4096;
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/big.bin"_s, QByteArray(4 << 20, 'b')));
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/old.bin"_s, QByteArray(4 << 20, 'n')));
    ASSERT_NO_FATAL_FAILURE(WriteFile(Dst + u"/old.bin"_s, "old"));
    ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2020-01-01"_s, Dst + u"/old.bin"_s}), 0);
    for (const QString& name : {u"big.bin"_s, u"old.bin"_s}) {
        SCOPED_TRACE(test::Str(name));
        // The worker waits at its first report until the main thread takes it: it cannot end
        // before the cancel.
        ASSERT_EQ(Decide(name).Result, coCopied);
        ASSERT_TRUE(Launcher().CopyPending());
        Progress.FStopped = true;
        Supervisor.WMCancelCopy(0);
        Launcher().FinishFailedCopy();
        EXPECT_FALSE(Launcher().CopyPending());
        EXPECT_EQ(Supervisor.CopyThread(), nullptr);
        EXPECT_TRUE(Log.Contains(u"big.bin"_s)) << Log.Lines().join(u'\n').toStdString();
        Progress.FStopped = false;
    }
    EXPECT_EQ(DestFiles(), QStringList {u"old.bin"_s});
    EXPECT_EQ(ReadAll(Dst + u"/old.bin"_s), QByteArray("old"));

    // Complete before the stop: the temporary file goes all the same.
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/small.txt"_s, "small"));
    ASSERT_EQ(Decide(u"small.txt"_s).Result, coCopied);
    while (!Supervisor.CopyThread()->Done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(QFile::exists(Dst + u"/small.txt.tmp"_s));
    Progress.FStopped = true;
    Launcher().FinishFailedCopy();
    EXPECT_EQ(DestFiles(), QStringList {u"old.bin"_s});
    EXPECT_EQ(Counters.CopyCount, 0);
    EXPECT_EQ(Counters.ErrorCount, 0) << "a copy given up at a stop is not evaluated";
}

// A cancel that reaches the worker while it writes ends that copy only: the old copy stays as
// it was and no security copy is made of it, in every stored form.
TEST_F(LocalCopyTest, CancelWhileCopyingKeepsTheOldCopy)
{
    const struct
    {
        const char* Form;
        bool Compress;
        bool AsZip;
        const char* Stored;
    } forms[] = {
        {"plain", false, false, "doc.txt"},
        {"gzip", true, false, "doc.txt.gz"},
        {"zip", true, true, "doc.txt.zip"},
    };
    Task.TaskBufferSize = 4096;
    // A speed limit makes every report wait for the run: the cancel comes before the next
    // buffer.
    Supervisor.MaxRate = 1 << 30;
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/doc.txt"_s, SampleData()));
    for (const auto& form : forms)
        for (const bool bakFiles : {false, true}) {
            SCOPED_TRACE(testing::Message() << form.Form << (bakFiles ? ", security copies" : ""));
            for (const QString& name : DestFiles())
                ASSERT_TRUE(QFile::remove(Dst + u'/' + name));
            const QString stored = Dst + u'/' + QString::fromUtf8(form.Stored);
            ASSERT_NO_FATAL_FAILURE(WriteFile(stored, "old copy"));
            ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2020-01-01"_s, stored}), 0);
            Task.Compress = form.Compress;
            Task.CompressAsZip = form.AsZip;
            Task.BakFiles = bakFiles;
            Task.BakSec.DirMode = sdNone;
            Task.BakSec.FileSuffix = u"bak-#"_s;
            Task.BakSec.MaxHist = 3;
            FLauncher.reset();
            int cancels = 0;
            // As the progress window does: stopped, then the worker is told.
            Progress.OnStepProgress = [&](int percent) {
                if (percent > 0 && percent < 100 && cancels++ == 0) {
                    Progress.FStopped = true;
                    Supervisor.WMCancelCopy(0);
                }
            };
            ASSERT_EQ(Decide(u"doc.txt"_s).Result, coCopied);
            EXPECT_EQ(Launcher().FinishPendingCopy(), eoStop);
            Progress.OnStepProgress = nullptr;
            Progress.FStopped = false;
            EXPECT_EQ(cancels, 1) << "the copy ended before the cancel";
            EXPECT_EQ(DestFiles(), QStringList {QString::fromUtf8(form.Stored)});
            EXPECT_EQ(ReadAll(stored), QByteArray("old copy"));
            EXPECT_TRUE(Log.Contains(u"Terminated by user"_s))
                << Log.Lines().join(u'\n').toStdString();
            EXPECT_EQ(Counters.CopyCount, 0);
        }
}

// Without "Copy permissions" a copy and the folders the run makes for it let others do no more
// than their sources do (the source's mode less the umask, as cp makes it); the run keeps
// every right of the owner of the folders it writes into.
TEST_F(LocalCopyTest, CopiesGetNoMoreRightsThanTheirSources)
{
    if (test::RanAsNobody())
        return;
    const mode_t umask = ProcessUmask();
    const struct
    {
        const char* Folder;
        mode_t FolderMode;
        mode_t FileMode;
    } cases[] = {
        {"private", 0700, 0600},
        {"group", 0750, 0640},
        {"shared", 0755, 0644},
        {"read-only", 0555, 0444},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Folder);
        const QString folder = Src + u'/' + QString::fromUtf8(c.Folder);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_NO_FATAL_FAILURE(WriteFile(folder + u"/a.txt"_s, "data", c.FileMode));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.FolderMode), 0);
        const QString destDir = Dst + u'/' + QString::fromUtf8(c.Folder);
        EXPECT_EQ(Copy(QString::fromUtf8(c.Folder) + u"/a.txt"_s, destDir), eoContinue);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        EXPECT_EQ(Stat(u"%a"_s, destDir).toUInt(nullptr, 8), (c.FolderMode & ~umask) | 0700);
        EXPECT_EQ(Stat(u"%a"_s, destDir + u"/a.txt"_s).toUInt(nullptr, 8), c.FileMode & ~umask);
    }
    EXPECT_EQ(Counters.WarningCount, 0) << Log.Lines().join(u'\n').toStdString();
    EXPECT_EQ(Counters.ErrorCount, 0);
}

// A source rewritten in place while it is copied would give a copy of parts of two versions:
// it is copied once more; when that copy is torn as well, it stays under its temporary name
// beside the old copy, and the file is an error of the run.
TEST_F(LocalCopyTest, SourceWrittenWhileItIsCopied)
{
    Task.TaskBufferSize = 4096;
    // Every report waits for the run: the source is written between two buffers.
    Supervisor.MaxRate = 1 << 30;
    const QByteArray before = SampleData();
    QByteArray after = before;
    after.fill('w');
    for (const int writes : {1, 2}) {
        SCOPED_TRACE(writes);
        for (const QString& name : DestFiles())
            ASSERT_TRUE(QFile::remove(Dst + u'/' + name));
        Counters = TScanCounters();
        ASSERT_NO_FATAL_FAILURE(WriteFile(Dst + u"/doc.txt"_s, "old copy"));
        ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2020-01-01"_s, Dst + u"/doc.txt"_s}),
                  0);
        ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/doc.txt"_s, before));
        // Older than the clock's step: a write during the copy moves the time.
        ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2021-01-01"_s, Src + u"/doc.txt"_s}),
                  0);
        FLauncher.reset();
        int left = writes;
        bool inCopy = false;
        Progress.OnStepProgress = [&](int percent) {
            // Once in each copy, in place: the size stays.
            if (percent == 0) {
                inCopy = false;
            } else if (percent < 100 && !inCopy && left > 0) {
                inCopy = true;
                --left;
                QFile f(Src + u"/doc.txt"_s);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                after[0] = char('0' + left);
                ASSERT_EQ(f.write(after), after.size());
            }
        };
        EXPECT_EQ(Copy(u"doc.txt"_s), eoContinue);
        Progress.OnStepProgress = nullptr;
        EXPECT_EQ(left, 0);
        EXPECT_TRUE(
            Log.Contains(u"Copied once more, as it changed while it was copied: \"doc.txt\""_s))
            << Log.Lines().join(u'\n').toStdString();
        if (writes == 1) {
            EXPECT_EQ(DestFiles(), QStringList {u"doc.txt"_s});
            EXPECT_TRUE(ReadAll(Dst + u"/doc.txt"_s) == after);
            EXPECT_EQ(Counters.CopyCount, 1);
            EXPECT_EQ(Counters.ErrorCount, 0);
        } else {
            EXPECT_EQ(DestFiles(), (QStringList {u"doc.txt"_s, u"doc.txt.tmp"_s}));
            EXPECT_EQ(ReadAll(Dst + u"/doc.txt"_s), QByteArray("old copy"));
            EXPECT_EQ(Counters.CopyCount, 0);
            EXPECT_EQ(Counters.ErrorCount, 1);
            EXPECT_TRUE(Log.Contains(u"Error - File changed while it was copied: \"doc.txt\""_s))
                << Log.Lines().join(u'\n').toStdString();
            EXPECT_TRUE(Log.Contains(u"The copy is kept as \""_s + Dst + u"/doc.txt.tmp\""_s));
        }
    }
}

// A copy started while another is pending gives that one up first: one worker at a time, and
// no temporary file of the first is left.
TEST_F(LocalCopyTest, SecondStartGivesUpPendingCopy)
{
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/a.txt"_s, QByteArray(1 << 20, 'a')));
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/b.txt"_s, "b"));
    ASSERT_EQ(Decide(u"a.txt"_s).Result, coCopied);
    TCopyProps b = Launcher().PendingCopy();
    b.SName = b.RName = Src + u"/b.txt"_s;
    b.DName = b.EName = Dst + u"/b.txt"_s;
    b.TName = Dst + u"/b.txt.tmp"_s;
    ASSERT_TRUE(XlGetFileInfo(b.SName, b.SInfo));
    Launcher().StartCopy(b, TCopyOptions(), Dir);
    EXPECT_EQ(Launcher().FinishPendingCopy(), eoContinue);
    EXPECT_EQ(DestFiles(), QStringList {u"b.txt"_s});
    EXPECT_EQ(Counters.CopyCount, 1);
}

// In a destination folder the run made, a name is free unless the run put something there. A
// file that came behind the run's back loses nothing: under the final name the copy takes the
// replacement name, under the temporary name the other one, and another stored form stays.
TEST_F(LocalCopyTest, FreshFolderKeepsFilesThatCameLater)
{
    struct TCase
    {
        const char* Label;
        QString Foreign;
        QStringList After;
        QString Copy; // where the new data are
    };
    const std::vector<TCase> cases {
        {"final name", u"a.txt"_s, {u"a-dup.txt"_s, u"a.txt"_s}, u"a-dup.txt"_s},
        {"temporary name", u"a.txt.tmp"_s, {u"a.txt"_s, u"a.txt.tmp"_s}, u"a.txt"_s},
        {"stored form", u"a.txt.gz"_s, {u"a.txt"_s, u"a.txt.gz"_s}, u"a.txt"_s},
    };
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/a.txt"_s, "new"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        for (const QString& n : DestFiles())
            ASSERT_TRUE(QFile::remove(Dst + u'/' + n));
        Run.FreshDir = Dst;
        Run.FreshNames.clear();
        ASSERT_NO_FATAL_FAILURE(WriteFile(Dst + u'/' + c.Foreign, "foreign"));
        EXPECT_EQ(Copy(u"a.txt"_s), eoContinue);
        EXPECT_EQ(DestFiles(), c.After);
        EXPECT_EQ(ReadAll(Dst + u'/' + c.Foreign), QByteArray("foreign"));
        EXPECT_EQ(ReadAll(Dst + u'/' + c.Copy), QByteArray("new"));
    }
    EXPECT_EQ(Counters.ErrorCount, 0);
}

// What the run itself put into a folder it made is looked at again: a second copy to the same
// name replaces the first and keeps it as the security copy.
TEST_F(LocalCopyTest, FreshFolderSeesTheRunsOwnCopies)
{
    Task.BakFiles = true;
    Task.BakSec.DirMode = sdNone;
    Task.BakSec.FileSuffix = u"bak"_s;
    Task.BakSec.MaxHist = 1;
    Run.FreshDir = Dst;
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/a.txt"_s, "first"));
    ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2020-01-01"_s, Src + u"/a.txt"_s}), 0);
    EXPECT_EQ(Copy(u"a.txt"_s), eoContinue);
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/a.txt"_s, "second"));
    EXPECT_EQ(Copy(u"a.txt"_s), eoContinue);
    EXPECT_EQ(DestFiles(), (QStringList {u"a.bak.txt"_s, u"a.txt"_s}));
    EXPECT_EQ(ReadAll(Dst + u"/a.txt"_s), QByteArray("second"));
    EXPECT_EQ(ReadAll(Dst + u"/a.bak.txt"_s), QByteArray("first"));
    EXPECT_TRUE(Run.FreshDir.isEmpty()) << "no shortcut once an old file is replaced";
}

// The data come from the read path (a snapshot of the source), the name and times from the
// source's listing.
TEST_F(LocalCopyTest, ReadsFromSnapshotPath)
{
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/a.txt"_s, "live"));
    ASSERT_NO_FATAL_FAILURE(WriteFile(FDir.filePath(u"snap/a.txt"_s), "frozen"));
    TSelectedFile f = Source(u"a.txt"_s);
    f.RName = FDir.filePath(u"snap/a.txt"_s);
    TCopyDecision decision(Task, Log, Progress, Ops, Fs, Volume, Launcher());
    ASSERT_EQ(decision.DecideFile(f, Dst, Run, Dir).Result, coCopied);
    EXPECT_EQ(Launcher().FinishPendingCopy(), eoContinue);
    EXPECT_EQ(ReadAll(Dst + u"/a.txt"_s), QByteArray("frozen"));
    EXPECT_EQ(Stat(u"%Y"_s, Dst + u"/a.txt"_s), Stat(u"%Y"_s, Src + u"/a.txt"_s));
}

// A read-only file is copied read-only, and its next version replaces it; also for an
// ordinary user, whom the missing write right holds back.
TEST_F(LocalCopyTest, ReadOnlyFileReplacedNextTime)
{
    if (test::RanAsNobody())
        return;
    const QString source = Src + u"/ro.txt"_s;
    ASSERT_NO_FATAL_FAILURE(WriteFile(source, "first", mode_t(0444)));
    ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2020-01-01"_s, source}), 0);
    EXPECT_EQ(Copy(u"ro.txt"_s), eoContinue);
    EXPECT_FALSE(QFileInfo(Dst + u"/ro.txt"_s).isWritable());
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0644), 0);
    ASSERT_NO_FATAL_FAILURE(WriteFile(source, "second", mode_t(0444)));
    EXPECT_EQ(Copy(u"ro.txt"_s), eoContinue);
    EXPECT_EQ(ReadAll(Dst + u"/ro.txt"_s), QByteArray("second"));
    EXPECT_FALSE(QFileInfo(Dst + u"/ro.txt"_s).isWritable());
    EXPECT_EQ(DestFiles(), QStringList {u"ro.txt"_s});
    EXPECT_EQ(Counters.CopyCount, 2);
    EXPECT_EQ(Counters.ErrorCount + Counters.WarningCount, 0)
        << Log.Lines().join(u'\n').toStdString();
}

// An ordinary user's copy into a folder it may not write to fails: one error, the old file and
// the folder as they were.
TEST_F(LocalCopyTest, DestinationWithoutWriteRight)
{
    if (test::RanAsNobody())
        return;
    ASSERT_NO_FATAL_FAILURE(WriteFile(Dst + u"/a.txt"_s, "old"));
    ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2020-01-01"_s, Dst + u"/a.txt"_s}), 0);
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/a.txt"_s, "new"));
    ASSERT_EQ(::chmod(QFile::encodeName(Dst).constData(), 0555), 0);
    EXPECT_EQ(Copy(u"a.txt"_s), eoContinue);
    ASSERT_EQ(::chmod(QFile::encodeName(Dst).constData(), 0755), 0);
    EXPECT_EQ(DestFiles(), QStringList {u"a.txt"_s});
    EXPECT_EQ(ReadAll(Dst + u"/a.txt"_s), QByteArray("old"));
    EXPECT_EQ(Counters.ErrorCount, 1);
    EXPECT_EQ(Counters.CopyCount, 0);
    EXPECT_EQ(Counters.FailedBytes, 3);
}

// A process that dies after the data were written and before the rename leaves the old file
// and no file under a new file's final name; the next run puts both in place.
TEST_F(LocalCopyTest, CrashBeforeRenameKeepsOldFile)
{
    const QByteArray crashDir = qgetenv("QV_COPY_CRASH_DIR");
    if (!crashDir.isEmpty()) {
        // The child: copy both files, then die before either is finished. Its own folder
        // would outlive it.
        FDir.remove();
        Src = QString::fromUtf8(crashDir) + u"/src"_s;
        Dst = QString::fromUtf8(crashDir) + u"/dst"_s;
        Dir.Root = Src;
        Dir.DestRoot = Dst;
        Run.CurDir = Dst;
        int rc = 0;
        for (const QString& name : {u"a.txt"_s, u"b.txt"_s}) {
            if (Decide(name).Result != coCopied)
                ::_exit(40);
            QString errMsg;
            int ratio = 0;
            rc |= Launcher().WaitForCopy(errMsg, ratio);
        }
        ::_exit(rc == 0 ? 42 : 41);
    }
    const QByteArray data = SampleData();
    ASSERT_NO_FATAL_FAILURE(WriteFile(Dst + u"/a.txt"_s, "old"));
    ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2020-01-01"_s, Dst + u"/a.txt"_s}), 0);
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/a.txt"_s, data));
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/b.txt"_s, data));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QV_COPY_CRASH_DIR"_s, FDir.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=LocalCopyTest.CrashBeforeRenameKeepsOldFile"_s});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitCode(), 42) << child.readAll().toStdString();

    EXPECT_EQ(ReadAll(Dst + u"/a.txt"_s), QByteArray("old"));
    EXPECT_FALSE(QFile::exists(Dst + u"/b.txt"_s));
    EXPECT_TRUE(ReadIfExists(Dst + u"/b.txt.tmp"_s) == data) << "the copy was complete";

    EXPECT_EQ(Copy(u"a.txt"_s), eoContinue);
    EXPECT_EQ(Copy(u"b.txt"_s), eoContinue);
    EXPECT_TRUE(ReadAll(Dst + u"/a.txt"_s) == data);
    EXPECT_TRUE(ReadAll(Dst + u"/b.txt"_s) == data);
    EXPECT_EQ(Counters.ErrorCount, 0) << Log.Lines().join(u'\n').toStdString();
}

// A worker given up for its silence keeps the encryption object it was lent until its thread
// has ended; the next copy is lent a fresh object and is sound.
TEST_F(LocalCopyTest, SilentWorkerKeepsItsEncryption)
{
    const QByteArray data = SampleData();
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/a.bin"_s, data));
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/b.bin"_s, data));
    const QByteArray password = "pass";
    TLentObject<TEncryption> lender(
        [password] { return std::make_shared<TEncryption>(password, 3, 65536); });
    CopyRun.Encryption = &lender;
    const std::shared_ptr<TEncryption> first = lender.Get();
    Run.Encryption = first.get();
    test::TFakeClock clock;
    Task.CopyTimeout = 1;
    TCopySupervisor supervisor(Task, State, Progress, clock);
    TLocalCopyLauncher launcher(Task, CopyRun, State, Log, Progress, supervisor, Ops, Volume,
                                Services);
    TCopyDecision decision(Task, Log, Progress, Ops, Fs, Volume, launcher);

    // Nobody takes the worker's first report: it stays silent until it is given up.
    ASSERT_EQ(decision.DecideFile(Source(u"a.bin"_s), Dst, Run, Dir).Result, coCopied);
    EXPECT_EQ(launcher.FinishPendingCopy(), eoContinue);
    EXPECT_EQ(State.TimeOutCount, 4);
    EXPECT_EQ(Counters.ErrorCount, 1);
    EXPECT_TRUE(Log.Contains(u"Timeout"_s)) << Log.Lines().join(u'\n').toStdString();
    EXPECT_EQ(lender.Current(), nullptr) << "the next loan is a fresh object";

    // From here on the worker's reports are taken; the fake clock runs faster than any real
    // worker, so no time-out.
    clock.RunEvents = true;
    supervisor.CopyTimeout = 0;
    ASSERT_EQ(decision.DecideFile(Source(u"b.bin"_s), Dst, Run, Dir).Result, coCopied);
    EXPECT_NE(lender.Current(), first.get());
    EXPECT_EQ(launcher.FinishPendingCopy(), eoContinue);
    EXPECT_EQ(Counters.CopyCount, 1) << Log.Lines().join(u'\n').toStdString();
    TEncryption reader(password, 3, 65536);
    TDecryptThread restore(Dst + u"/b.bin.enc"_s, FDir.filePath(u"back"_s), &reader, true, 0);
    restore.Execute();
    EXPECT_EQ(restore.ErrorCode(), 0) << restore.SysErrorMsg().toStdString();
    EXPECT_TRUE(ReadIfExists(FDir.filePath(u"back"_s)) == data);

    // The given-up thread lets go of its object once it has ended, and leaves no file.
    for (int i = 0; i < 3000 && first.use_count() > 1; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(DestFiles(), QStringList {u"b.bin.enc"_s});
}

class LocalCopyFullTest : public LocalCopyTest
{
protected:
    // A small file system of its own at Dst, with Filler bytes taken.
    bool MountSmallVolume(qint64 filler)
    {
        if (::mount("qvtest", QFile::encodeName(Dst).constData(), "tmpfs", 0, "size=1m") != 0)
            return false;
        FMounted = true;
        WriteFile(Dst + u"/filler"_s, QByteArray(filler, 'f'));
        return true;
    }
    // The mount goes first, so that the temporary folder can go.
    void TearDown() override
    {
        if (FMounted) {
            EXPECT_EQ(::umount2(QFile::encodeName(Dst).constData(), MNT_DETACH), 0);
        }
    }

    bool FMounted = false;
};

// A destination that fills up while a file is copied keeps its old version; unattended, the
// scan stops with a full destination.
TEST_F(LocalCopyFullTest, FullDestinationKeepsOldFile)
{
    if (test::RanInMountNamespace())
        return;
    if (!MountSmallVolume(600000))
        GTEST_SKIP() << "cannot mount a tmpfs";
    Task.TaskBufferSize = 65536;
    ASSERT_NO_FATAL_FAILURE(WriteFile(Dst + u"/big.bin"_s, "old"));
    ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2020-01-01"_s, Dst + u"/big.bin"_s}), 0);
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/big.bin"_s, QByteArray(600000, 'n')));
    EXPECT_EQ(Copy(u"big.bin"_s), eoStop);
    EXPECT_EQ(State.BuStatus, bsFull);
    EXPECT_TRUE(Progress.FStopped);
    EXPECT_EQ(DestFiles(), (QStringList {u"big.bin"_s, u"filler"_s}));
    EXPECT_EQ(ReadAll(Dst + u"/big.bin"_s), QByteArray("old"));
    EXPECT_TRUE(Log.Contains(u"remaining on drive"_s)) << Log.Lines().join(u'\n').toStdString();
    EXPECT_TRUE(Log.Contains(u"  *** Canceled because of full destination volume"_s));
    EXPECT_EQ(Counters.CopyCount, 0);
}

// Asked for a new medium, the user puts in one without the old version: the same file is
// copied again by a new worker and put in place as a new file.
TEST_F(LocalCopyFullTest, CopiedAgainOnNewMedium)
{
    if (test::RanInMountNamespace())
        return;
    if (!MountSmallVolume(700000))
        GTEST_SKIP() << "cannot mount a tmpfs";
    Task.TaskBufferSize = 65536;
    const QByteArray data(500000, 'n');
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/big.bin"_s, data));
    ASSERT_NO_FATAL_FAILURE(WriteFile(Dst + u"/big.bin"_s, "old"));
    ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, u"2020-01-01"_s, Dst + u"/big.bin"_s}), 0);
    Dir.AskUser = true;
    test::TScriptedPromptService prompts;
    prompts.Answers = {mrYes};
    prompts.WhileAsked = [this] {
        QFile::remove(Dst + u"/filler"_s);
        QFile::remove(Dst + u"/big.bin"_s);
    };
    EXPECT_EQ(Copy(u"big.bin"_s), eoContinue);
    EXPECT_TRUE(Log.Contains(u"Copied: \"big.bin\" "_s));
    EXPECT_FALSE(Log.Contains(u"(U)"_s)) << "not replaced on the new medium";
    EXPECT_EQ(prompts.Asked.size(), 1);
    EXPECT_EQ(DestFiles(), QStringList {u"big.bin"_s});
    EXPECT_TRUE(ReadAll(Dst + u"/big.bin"_s) == data);
    EXPECT_TRUE(Log.Contains(u"Storage medium changed at: big.bin"_s))
        << Log.Lines().join(u'\n').toStdString();
    EXPECT_EQ(Launcher().MediumChanges(), 1) << "what the run knew of its folders is gone";
    EXPECT_EQ(Counters.CopyCount, 1);
    EXPECT_EQ(Counters.ErrorCount, 0);
    EXPECT_EQ(State.BuStatus, bsOK);
    EXPECT_EQ(Progress.FLockStatus, 0);
}

// The medium put in is full as well: the question comes again, and a cancel stops the scan
// with nothing left of the copy.
TEST_F(LocalCopyFullTest, NewMediumStillFull)
{
    if (test::RanInMountNamespace())
        return;
    if (!MountSmallVolume(700000))
        GTEST_SKIP() << "cannot mount a tmpfs";
    Task.TaskBufferSize = 65536;
    ASSERT_NO_FATAL_FAILURE(WriteFile(Src + u"/big.bin"_s, QByteArray(500000, 'n')));
    Dir.AskUser = true;
    test::TScriptedPromptService prompts;
    prompts.Answers = {mrYes, mrCancel};
    EXPECT_EQ(Copy(u"big.bin"_s), eoStop);
    EXPECT_EQ(prompts.Asked.size(), 2);
    EXPECT_EQ(State.BuStatus, bsFull);
    EXPECT_EQ(DestFiles(), QStringList {u"filler"_s});
    EXPECT_EQ(Counters.CopyCount, 0);
    EXPECT_EQ(Progress.FLockStatus, 0);
}

} // namespace
} // namespace qv
