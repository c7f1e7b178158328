#include "engine/LocalCopy.h"

#include "base/BuConsts.h"
#include "engine/CopyResult.h"
#include "files/AesLib.h"
#include "files/FileAttributes.h"
#include "files/FileErrors.h"
#include "files/LongPaths.h"
#include "files/RestoreThread.h"
#include "task/TaskData.h"

#include "EngineDoubles.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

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

    TSelectedFile Source(const QString& rel)
    {
        TSelectedFile f;
        f.SName = Src + u'/' + rel;
        f.RName = f.SName;
        f.DestName = QFileInfo(rel).fileName();
        EXPECT_TRUE(XlGetFileInfo(f.SName, f.SInfo)) << rel.toStdString();
        f.Timestamps = GetEntryTimestamps(f.SName, false, false);
        return f;
    }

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
}

} // namespace
} // namespace qv
