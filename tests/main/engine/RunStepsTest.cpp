#include "engine/RunSteps.h"

#include "base/BuConsts.h"
#include "engine/CopySupervisor.h"
#include "engine/DestFileOps.h"
#include "engine/ExtPrograms.h"
#include "engine/SourceLocator.h"
#include "task/ExtList.h"
#include "task/TaskData.h"

#include "EngineDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// The run's context with recording doubles for the log, the mail and the progress display.
class TStepsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Base = FDir.path();
    }

    TExtensionList& AddSource(const QString& path, bool selected = true)
    {
        Task.SourceDirs.push_back(std::make_unique<TExtensionList>(TTimePeriod {}, sdmNormal));
        TExtensionList& entry = *Task.SourceDirs.back();
        entry.SPath = path;
        entry.Selected = selected;
        return entry;
    }

    TRunContext& Context()
    {
        if (!FContext)
            FContext.reset(new TRunContext {.Task = Task,
                                            .State = State,
                                            .Run = Run,
                                            .Log = Log,
                                            .Mail = Mail,
                                            .Progress = Progress,
                                            .MainWindow = MainWindow,
                                            .Settings = ProgramSettings,
                                            .Clock = Clock,
                                            .Supervisor = Supervisor,
                                            .DestOps = Ops,
                                            .Locator = Locator,
                                            .Selection = {}});
        return *FContext;
    }

    QTemporaryDir FDir;
    QString Base;
    TTaskData Task;
    TRunState State;
    TRunValues Run;
    test::TRecordingLog Log;
    test::TRecordingMail Mail;
    test::TFakeProgress Progress;
    TMainWindowServices MainWindow;
    TSystemCopyClock Clock;
    TCopySupervisor Supervisor {Task, State, Progress, Clock};
    TDestOptions Options {.MaxWaitTime = 0};
    TDestFileOps Ops {Options, Log, Progress};
    TBackupSourceLocator Locator {Task};
    std::unique_ptr<TRunContext> FContext;
};

// ---- The lines that open a source directory

using RunStepsHeaderTest = TStepsFixture;
using RunStepsTest = TStepsFixture;

TEST_F(RunStepsHeaderTest, SelectedDirectoryGetsOrdinalAndSourceLinesWithoutTime)
{
    Log.Level = 3;
    Log.SetLogTime(true);
    TRunSteps steps(Context());
    steps.WriteSourceHeader(2, u"/data/photos/"_s, QString());
    ASSERT_EQ(Log.Entries.size(), 3u);
    EXPECT_EQ(Log.Entries[0].Text, QString()) << "the verbose log sets the directory apart";
    EXPECT_EQ(Log.Entries[1].Text, u"  2nd Directory: "_s);
    EXPECT_EQ(Log.Entries[2].Text, u"    Source: /data/photos/"_s);
    for (const auto& e : Log.Entries)
        EXPECT_FALSE(e.Timed) << e.Text.toStdString();
    EXPECT_EQ(Mail.Lines, QStringList {u"  Source: /data/photos/"_s});

    steps.WriteDestLine(u"/backup/photos/"_s);
    EXPECT_EQ(Log.Lines().last(), u"    Dest.: /backup/photos/"_s);
    EXPECT_FALSE(Log.Entries.back().Timed);
    EXPECT_EQ(Mail.Lines.last(), u"  Dest.: /backup/photos/"_s);
    EXPECT_TRUE(Log.LogTime) << "the lines of the files carry their time again";
}

TEST_F(RunStepsHeaderTest, OrdinalsAndUnselectedDirectory)
{
    Log.Level = 2;
    TRunSteps steps(Context());
    steps.WriteSourceHeader(-3, u"/data/old/"_s, u"Disk"_s);
    steps.WriteSourceHeader(11, u"/a/"_s, QString());
    steps.WriteSourceHeader(22, u"/b/"_s, QString());
    steps.WriteSourceHeader(103, u"/c/"_s, QString());
    const QStringList lines = Log.Lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], u"  3rd Directory: Not selected: \"/data/old/\""_s)
        << "no empty line below the verbose mode, and no source line";
    EXPECT_EQ(lines[1], u"  11th Directory: "_s);
    EXPECT_TRUE(lines.contains(u"  22nd Directory: "_s));
    EXPECT_TRUE(lines.contains(u"  103rd Directory: "_s));
    EXPECT_FALSE(Mail.Lines.join(u'\n').contains(u"/data/old/"_s))
        << "a directory that is not selected stays out of the mail";
}

TEST_F(RunStepsHeaderTest, VolumeBoundSourceShowsLabelPathAndFolder)
{
    const QString folder = Base + u"/photos/"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    TRunSteps steps(Context());
    steps.WriteSourceHeader(1, folder, u"Archive"_s);
    ASSERT_EQ(Mail.Lines.size(), 1);
    const QString line = Mail.Lines[0];
    EXPECT_TRUE(line.startsWith(u"  Source: :Archive:/"_s)) << line.toStdString();
    EXPECT_TRUE(line.endsWith(u"photos/ ("_s + folder + u')')) << line.toStdString();
    EXPECT_EQ(Log.Lines().last(), u"  "_s + line);
}

TEST_F(RunStepsHeaderTest, SnapshotShowsTheFolderReadBelowTheSourceLine)
{
    Run.ReplSourceDrv = u"/data=/snap/7"_s;
    TRunSteps steps(Context());
    steps.WriteSourceHeader(1, u"/data/photos/"_s, QString(), u"/snap/7/photos/"_s);
    EXPECT_EQ(Log.Lines().last(), QString(12, u' ') + u"(/snap/7/photos/)"_s);
}

// ---- The overlap test before a destination is cleared

TEST_F(RunStepsTest, OverlapWithEarlierDirectoriesCheckedOrNot)
{
    AddSource(u"/data/photos/2020"_s, false);
    AddSource(u"/data/music"_s);
    AddSource(u"/data"_s);
    AddSource(u"/data/musicals"_s);
    AddSource(u"/data/music"_s);
    TRunSteps steps(Context());
    struct TCase
    {
        const char16_t* Folder;
        int Position;
        bool Free;
    } cases[] = {
        {u"/data/photos/2020", 0, true}, // the first is always free
        {u"/data", 0, true},
        {u"/data/music", 1, true}, // /data/photos/2020 is neither this folder nor below it
        {u"/data", 2, false}, // both earlier ones lie below /data; the unchecked one counts too
        {u"/data/photos", 1, false},
        {u"/data/musicals", 3, true}, // "/data/music" is no folder of "/data/musicals"
        {u"/data/music", 4, false}, // the same folder listed earlier
        {u"/data/music/", 4, false},
        {u"/other", 5, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(steps.IsOverlapFree(QString::fromUtf16(c.Folder), c.Position), c.Free)
            << QString::fromUtf16(c.Folder).toStdString() << " at " << c.Position;
}

// ---- The command line of an external program in the log

TEST_F(RunStepsTest, CommandLogTextHiddenUnchangedOrExpanded)
{
    TExtProgContext ctx;
    ctx.ActTaskName = u"/tasks/daily.qvj"_s;
    ctx.BaseDest = u"/backup"_s;
    TExternalPrograms programs(ctx, Log, Progress);
    const QString command = u"notify %taskname% %status% %password%"_s;

    EXPECT_EQ(CommandLogText(command, 0, 1, programs), u"Hidden command line"_s);
    EXPECT_EQ(CommandLogText(command, -2, 1, programs), u"Hidden command line"_s);
    EXPECT_EQ(CommandLogText(command, -2, 0, programs), command);
    EXPECT_EQ(CommandLogText(command, 3, 0, programs),
              u"notify /tasks/daily.qvj 3 \"<password prompt>\""_s);
    EXPECT_EQ(CommandLogText(command, -1, 0, programs),
              u"notify /tasks/daily.qvj \"\" \"<password prompt>\""_s);
}

// ---- The method placeholder of the destination

TEST(RunStepsModeTest, EveryCaseOfThePlaceholderTakesTheMethod)
{
    EXPECT_EQ(ExpandModePlaceholder(u"/bak/%mode%/x"_s, 0), u"/bak/Updt/x"_s);
    EXPECT_EQ(ExpandModePlaceholder(u"/bak/%MODE%-%Mode%"_s, 1), u"/bak/Full-Full"_s);
    EXPECT_EQ(ExpandModePlaceholder(u"%mode%"_s, 2), u"Diff"_s);
    EXPECT_EQ(ExpandModePlaceholder(u"%mOdE%"_s, 3), u"Incr"_s);
    EXPECT_EQ(ExpandModePlaceholder(u"/bak/%mod%/%date%"_s, 1), u"/bak/%mod%/%date%"_s);
}

} // namespace
} // namespace qv
